/*
 * windmemory.h -- remembered window positions and row-view column layouts.
 *
 * Where the user left each kind of window, and how the columns of each
 * list were arranged, kept for the next opening and across restarts in two
 * preference records (big-endian on disk, host order in memory):
 *
 * "Desktop Layout", CP_AUTOPOSI, 104 bytes per window kind:
 *    0 u32 class id (0 none)     4 u16 DLOG id          6  2 zero
 *    8 u32 view kind & 0x1e38   12 u8 restore visibility
 *   13 u8 was visible           14 u8 was minimized    15  u8 zero
 *   16 i16 top   18 i16 left    20 u16 height          22 u16 width
 *   24 64 bytes title, length-prefixed (63)            88 16 zero
 *
 * "Listview Layouts 2", CP_AUTOROVI, 136 bytes per row view:
 *    0 u32 class id   4 i16 element index   6 u16 version (4)
 *    8 u16 pane number (0 in an ordinary window)   10 u16 columns
 *   12 u16 slots (30)  14 30 x (u16 width, u16 column << 3 | hidden)
 *  134 2 zero
 *
 * A file whose first layout record is not version 4 with 30 slots is
 * dropped whole at start.
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>

#include "gui/element.h"

struct CPWIND;

struct CP_AUTOPOSI {
    uint32_t classID;
    uint16_t dlogID;
    uint8_t zero1[2];
    uint32_t kind;
    uint8_t restoreVisibility;
    uint8_t visible;
    uint8_t minimized;
    uint8_t zero2;
    int16_t top, left;
    uint16_t height, width;
    uint8_t title[64];
    uint8_t zero3[16];
};
static_assert(sizeof(CP_AUTOPOSI) == 104);

constexpr uint16_t CP_AUTOROVI_VERSION = 4;
constexpr uint16_t CP_AUTOROVI_SLOTS = 30;

struct CP_AUTOROVI {
    uint32_t classID;
    int16_t index;
    uint16_t version;
    uint16_t pane;
    uint16_t columns;
    uint16_t slotCount;
    uint16_t slots[2 * CP_AUTOROVI_SLOTS];
    uint8_t zero[2];
};
static_assert(sizeof(CP_AUTOROVI) == 136);

// Host <-> big-endian; each is its own inverse.
void CP_AUTOPOSI_SWAP(CP_AUTOPOSI *r);
void CP_AUTOROVI_SWAP(CP_AUTOROVI *r);


extern CP_AUTOPOSI *gAUTOPOSI;
extern uint16_t gNUMAUTOPOSI;
extern CP_AUTOROVI *gAUTOROVI;
extern uint16_t gNUMAUTOROVI;

void CP_WIND_AUTOPOSI_REMEMBER(CPWIND *window);
void CP_WIND_AUTOPOSI_REMEMBER_ALL(void);
int32_t CP_WIND_AUTOPOSI_RESTORE(CPWIND *window);
void CP_WIND_AUTOPOSI_RESTORE_ALL(void);
CP_AUTOPOSI *_CP_WIND_AUTOPOSI_FIND(CPWIND *window);
CP_AUTOPOSI *_CP_WIND_AUTOPOSI_ADD(CPWIND *window);
void _CP_WIND_AUTOROVI_SAVE(CPWIND *window);
void _CP_WIND_AUTOROVI_APPLY(CPWIND *window);
void _CP_WIND_AUTOROVI_SAVE_ONE(CPWIND *window, CPELEMENT *rowView);
void _CP_WIND_AUTOROVI_APPLY_ONE(CPWIND *window, CPELEMENT *rowView);

// Start: both records read from the preferences. Exit (the last window
// gone): both written back and freed.
void _CP_WIND_MEMORY_INIT(void);
void _CP_WIND_MEMORY_WRITE_ALL(void);
