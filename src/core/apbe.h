/*
 * apbe.h -- the appearance and behaviour records.
 *
 * Both are stored byte for byte as preference files ("Appearance", 440
 * bytes; "Behavior", 1416 bytes): big-endian on disk, reserved bytes zero.
 * In memory they are host order; CP_APBE_*_SWAP converts (its own inverse).
 * The core keeps one of each (CP_CORE_GET_APPEARANCE / _BEHAVIOR).
 */
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/log.h"
#include "core/types.h"


struct CP_APBE_APPE {
    uint32_t flags;          // 0 bit 0: system highlight; bit 5: new elements get flag 0x400
    uint16_t look;           // 4  1..6
    uint16_t fontSize[5];    // 6
    uint8_t fontName[5][64]; // 16 length-prefixed
    CP_RGB text;             // 336
    CP_RGB dimmedText;       // 342
    CP_RGB highlight;        // 348
    CP_RGB face;             // 354
    CP_RGB field;            // 360
    CP_RGB tooltip;          // 366
    CP_RGB altFace;          // 372
    uint8_t reserved[62];    // 378
};
static_assert(sizeof(CP_APBE_APPE) == 440 && offsetof(CP_APBE_APPE, text) == 336);

struct CP_APBE_BEHA {
    uint32_t generalFlags;     // 0
    uint32_t keyFlags;         // 4   bit 0: key dispatch and shortcuts off
    uint32_t windowFlags;      // 8   CP_APBE_WF_*
    uint32_t reserved1;        // 12
    uint32_t scrollFlags;      // 16
    uint32_t fileFlags;        // 20
    uint32_t logFlags;         // 24  bit 1 log everything, bit 2 error window on
    uint8_t reserved2[84];     // 28
    uint32_t beamSync;         // 112
    uint32_t nullCountdown;    // 116
    uint16_t windowArrange;    // 120
    int16_t smpteFormat;       // 122
    uint16_t idleSpeed;        // 124
    uint16_t extraYields;      // 126
    uint8_t reserved3[256];    // 128
    uint16_t fileBlockKB;      // 384
    uint16_t fileQuietSecs;    // 386
    CP_LOG_SETTINGS errorLog;  // 388
    // 1412: one float, two readers: the time-code scan's break tolerance
    // (frames) and the playback speed factor of the playback object's play
    // actions (0: none).
    float tcBreakThreshold;
};
static_assert(sizeof(CP_APBE_BEHA) == 1416 && offsetof(CP_APBE_BEHA, errorLog) == 388 &&
              offsetof(CP_APBE_BEHA, tcBreakThreshold) == 1412);


// Appearance flags (bit values).
enum : uint32_t {
    CP_APBE_AF_SYSTEM_HILITE = 1u << 0,
    CP_APBE_AF_ELEMENT_400   = 1u << 5,
};

// Log flags of the behaviour record (bit values).
enum : uint32_t {
    CP_APBE_LF_QT_THREAD = 1u << 4,   // playback objects run their movies on their task thread
    CP_APBE_LF_QT_DEBUG  = 1u << 5,   // playback objects' debug lines at level 2
};

// Window flags of the behaviour record (bit values).
enum : uint32_t {
    CP_APBE_WF_AUTO_ARRANGE   = 1u << 0,
    CP_APBE_WF_HIDE_FLOATERS  = 1u << 1,
    CP_APBE_WF_RESTORE_POS    = 1u << 2,
    CP_APBE_WF_NO_REMEMBER    = 1u << 3,
    CP_APBE_WF_BACKDROP       = 1u << 4,
    CP_APBE_WF_NO_DRAG        = 1u << 5,
    CP_APBE_WF_NO_TOOLTIPS    = 1u << 6,
    CP_APBE_WF_NO_TEXT_CONV   = 1u << 7,
    CP_APBE_WF_CLICK_THROUGH  = 1u << 8,
};

// Defaults of the table, then application hook code 13 / 14.
void CP_APBE_APPE_DEFAULT(CP_APBE_APPE *a);
void CP_APBE_BEHA_DEFAULT(CP_APBE_BEHA *b);
// Idle passes per second for a behaviour record: 40000 at speed 0,
// (countdown + 100)^2 with a countdown, else (101 - speed)^2.
uint32_t CP_APBE_IDLE_RATE(const CP_APBE_BEHA *b);
// Copies scroll flag 0, idle speed and countdown into ap and sets the
// shell's event-loop timer to the idle rate.
void CP_APBE_BEHA_APPLY(const CP_APBE_BEHA *b);

// Host <-> big-endian, in place.
void CP_APBE_APPE_SWAP(CP_APBE_APPE *a);
void CP_APBE_BEHA_SWAP(CP_APBE_BEHA *b);

// Reads "Appearance" and "Behavior" over the records (defaults stay where
// a file is missing or short).
void CP_APBE_READ(CP_APBE_APPE *a, CP_APBE_BEHA *b);
// The old 166-byte record (big-endian bytes) over both records.
void _CP_APBE_OLD2NEW(CP_APBE_APPE *a, CP_APBE_BEHA *b, const uint8_t *old);
// Writes both preference files; the result of the second write.
int32_t CP_APBE_STORE(const CP_APBE_APPE *a, const CP_APBE_BEHA *b);
// The appearance values of ap from the record: fonts, look, colours, the
// face shades and field colours derived from them; then the views are
// recoloured. Looks 5 and 6 become 1 before system 8.5.
// The dimmed-text colour shown on a face: the stored one, or one moved
// towards white or black until it stands out by a contrast of 3 to 1.
CP_RGB CP_APBE_READABLE_DIMMED(const CP_RGB &dimmed, const CP_RGB &face);
void CP_APBE_APPE_APPLY(const CP_APBE_APPE *a);
// Appearance services of the system: marks them present in ap and takes
// the system's proportional scroll-bar thumbs. Called before pens and views.
void _CP_APBE_INIT(void);
// Error window and error log from the behaviour's log flags.
void CP_APBE_BEHA_APPLY_LOG(const CP_APBE_BEHA *b);
// Overwrites look and colours (presets 8 and 9 also the flags) with preset
// 1..9; other numbers change nothing.
void CP_APBE_PRESET(CP_APBE_APPE *a, int32_t preset);
