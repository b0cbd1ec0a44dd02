/*
 * ioportprefs.h -- a GPI/GPO port's settings dialog "I/O Port Settings:"
 * (devices/ioport.h IOPORT_PREFS), three panels over a copy of the
 * settings and of the port's string table:
 *
 *   "Main"   the kind (menu 7065), the connection (kinds 2 and 6 to 10),
 *            In/Out of each of the six byte ports (kinds 3 and 5),
 *            "Dither Delay (Ticks)" 0..100 and "Board#" 1..8 (kinds 3 to 5);
 *   "Names"  columns Pin and Name, the eight output names, or for the
 *            string device Pin, Up and Down, the 48 channels' strings;
 *            a click in a text column edits the cell in place;
 *   "Invert" 48 check boxes, one a channel, on the invert bits.
 *
 * A panel stores into the copy when left or confirmed; OK keeps the copy
 * and writes the string table under the port's name, Cancel leaves the
 * settings and the file as they were.
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>

#include "devices/ioport.h"
#include "gui/wind.h"

struct N_RV;
struct PP_DIALOG;

constexpr int16_t IOPORT_PREFS_KIND_MENU = 7065;
constexpr int16_t IOPORT_PREFS_MAIN_DITL = 7066, IOPORT_PREFS_NAMES_DITL = 7067, IOPORT_PREFS_INVERT_DITL = 7068;
constexpr uint32_t IOPORT_PREFS_PANEL_MAIN = 0x494F504D;     // 'IOPM'
constexpr uint32_t IOPORT_PREFS_PANEL_NAMES = 0x494F504E;    // 'IOPN'
constexpr uint32_t IOPORT_PREFS_PANEL_INVERT = 0x494F5049;   // 'IOPI'

// "Main": In of byte port p is IOPORT_MAIN_E_IN + 2p, Out the next.
enum : int16_t {
    IOPORT_MAIN_E_KIND = 1, IOPORT_MAIN_E_CONNECTION = 2, IOPORT_MAIN_E_IN = 3,
    IOPORT_MAIN_E_DEBOUNCE = 15, IOPORT_MAIN_E_BOARD = 16,
};
enum : int16_t { IOPORT_NAMES_E_ROWS = 1, IOPORT_NAMES_E_BAR = 2 };
// "Invert": element n is channel n.

enum : uint16_t { IOPORT_NAMES_C_PIN = 0, IOPORT_NAMES_C_NAME = 1, IOPORT_NAMES_C_UP = 1, IOPORT_NAMES_C_DOWN = 2 };

// What the dialog edits.
struct IOPORT_PREFS_WORK {
    IOPORT_SETUP setup;
    uint8_t table[IOPORT_TABLE_SIZE];
    int32_t tableRead;   // the port had a string table file
};

// The dialog: 1 and the settings and string table kept on OK.
int32_t _IOPORT_PREFS_HOOK(IOPORT_SETUP *setup);
// The three panels over the work, in order.
void IOPORT_PREFS_APPEND(PP_DIALOG *d, IOPORT_PREFS_WORK *work);
uint32_t _IOPORT_PREFS_MAIN(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e, uintptr_t b, void *user);
uint32_t _IOPORT_PREFS_NAMES(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e, uintptr_t b, void *user);
uint32_t _IOPORT_PREFS_INVERT(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e, uintptr_t b,
                              void *user);
// The names panel's row view while it is shown, else null.
N_RV *_IOPORT_PREFS_NAMES_ROWS(void);
