/*
 * umd.h -- UMD_: under-monitor displays. A serial text display shows eight
 * characters ("ZD001", the text, CR); a TCP/IP time-code display shows a
 * time code ("U" HHMMSSFF CR, the first preceded by "g" CR). Displays with
 * the same address share one connection and its pipe; one core hook ("UMD")
 * idles the shared pipes. Main thread only.
 *
 * The settings record, 460 bytes big-endian where it is stored:
 *   0 u16 display type UMD_TYPE_*, 2 reserved, 4 the connection's CLS_ADR.
 */
#pragma once
#include <cstdint>

#include "comm/address.h"
#include "comm/pipe.h"

enum : uint16_t {
    UMD_TYPE_NONE = 0,
    UMD_TYPE_TEXT = 1,       // serial, eight characters
    UMD_TYPE_TIMECODE = 2,   // TCP/IP
};
// Properties.
enum : int32_t {
    UMD_P_TEXT = 7,          // a length-prefixed text
    UMD_P_TIMECODE = 8,      // a u32 SMPTE value
    UMD_P_TEXT_LENGTH = 9,   // u16: the characters a display shows
};
constexpr uint16_t UMD_TEXT_LENGTH = 8;
constexpr uint32_t UMD_SETTINGS_SIZE = 460;

struct UMD_SETTINGS {
    uint16_t type;
    uint16_t reserved;
    CLS_ADR adr;
};
static_assert(sizeof(UMD_SETTINGS) == UMD_SETTINGS_SIZE);

struct UMD_CONNECTION {
    UMD_CONNECTION *next, *prev;
    uint8_t text[256];   // the last text sent, length-prefixed
    CLS_ADR adr;
    CLS_PIPE *pipe;
};

struct UMD_DISPLAY {
    UMD_DISPLAY *next, *prev;
    UMD_CONNECTION *connection;   // may be null
    UMD_SETTINGS settings;
    uint8_t initialised;          // a time-code display was greeted
};

extern UMD_DISPLAY *gUMDRVRS;
extern UMD_CONNECTION *gUMDRVRSCONNEXION;

// Stored (big-endian) and back.
void UMD_SETTINGS_TO_STORED(const UMD_SETTINGS *s, uint8_t out[UMD_SETTINGS_SIZE]);
void UMD_SETTINGS_FROM_STORED(const uint8_t in[UMD_SETTINGS_SIZE], UMD_SETTINGS *s);

// Zero-filled, the address initialised, type none.
void UMD_INIT_PREFS(UMD_SETTINGS *settings);
// The host dialog "Select UMD Connection" (window storey): confirmed, the
// type becomes text, or time code for a TCP/IP address. 1.
int32_t UMD_EDIT_PREFS(UMD_SETTINGS *settings);
// A display; null when memory is short (said). A display whose connection
// could not be opened has none.
UMD_DISPLAY *UMD_NEW(const UMD_SETTINGS *settings);
// Unlinked and freed; the last display kills every shared pipe.
void UMD_KILL(UMD_DISPLAY **display);
// 1 for UMD_P_TEXT and UMD_P_TIMECODE (also when the type sends nothing);
// 0 for another property.
int32_t UMD_SET_PROPERTY(UMD_DISPLAY *display, int32_t property, const void *value);
// UMD_P_TEXT_LENGTH: 1; 0 for another property.
int32_t UMD_GET_PROPERTY(UMD_DISPLAY *display, int32_t property, void *value);
// The text written to the display's pipe without waiting: 0 without a
// connection or pipe, else 1.
int32_t UMD_TXD(UMD_DISPLAY *display, const uint8_t *text);

// Filled by the window storey: the host dialog on the address (0 cancelled).
struct UMD_HANDLERS {
    int32_t (*editAddress)(CLS_ADR *adr);
};
extern UMD_HANDLERS gUMD_HANDLERS;
