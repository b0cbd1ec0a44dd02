/*
 * conndlg.h -- the connection list as a row view, shared by the
 * connection chooser (dialog 3002) and the server panel's serial pane.
 *
 * One row per connection in list order, five columns: 0 name, 1 modem
 * (list 2004 entries 10 on, 11 off), 2 initialisation string, 3 dial
 * prefix, 4 dial method (list 3000 entry 26 pulse, 25 tone); columns 2 to
 * 4 in the dimmed colour for a connection without a modem. Titles: list
 * 3000 entries 23, 28, 21, 22, 29. A double click on column 1 toggles the
 * modem flag, on column 4 the dial method, on columns 2 and 3 edits the
 * string in place (63 and 15 characters at most).
 *
 * Chooser items: 1 OK, 2 Cancel, 4 the list, 6 add, 7 group box (list 3000
 * entry 30), 8 delete.
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>

#include "comm/serial.h"
#include "gui/wind.h"

struct N_RV;

constexpr int16_t C_CHOOSER_DLOG = 3002;
constexpr uint16_t C_LIST_COLUMNS = 5;
enum : uint16_t { C_COL_NAME = 0, C_COL_MODEM, C_COL_INIT, C_COL_PREFIX, C_COL_DIAL };

// The text of one cell, and whether it is shown dimmed.
void _C_PORT_LIST_CELL(const C_CON *con, uint16_t column, uint8_t *text, int32_t *dimmed);
// The row view's draw procedure.
void _C_PORT_LIST_RV(N_RV *rv, uint16_t code, uint16_t row, uint16_t column, CP_RECT cell, uint32_t colour);
// Makes element `index` the connection list (multi: several rows selectable).
N_RV *_C_PORT_LIST_INIT(CPWIND *window, uint16_t index, int32_t multi);
// A double click on a cell; 1 when the row changed.
int32_t _C_PORT_LIST_OPEN(N_RV *rv, uint32_t row, uint16_t column);
// The string a started in-place edit writes into (kept until it ends).
extern uint8_t gC_PORT_LIST_EDIT[256];
// Writes an ended in-place edit into its connection.
void _C_PORT_LIST_EDIT_ENDED(N_RV *rv);

// The chooser starting at a connection's index: the chosen connection's
// index on OK, else the given index.
int16_t C_ASK_CONTYPE(int16_t index);

// The port set-up dialog 3001 on one serial connection: 1 when confirmed
// (the settings are then written into the connection), else 0. Items:
// 1 OK, 3 Cancel; 18 the name's group box, 2 and 26 group boxes; pop-ups
// 13 rate (menu 3001), 14 data bits (3002), 15 stop bits (3003), 4 parity
// (3004), 5 flow (3005); fields 7 XON, 8 XOFF (0 to 255), 9 custom rate
// (0 to 57600, enabled with rate 17), 10 buffer size (0 to 32000); output
// handshake 6 (bit 1) and radios 11, 20, 21 (bits 2, 4, 8); input handshake
// 22 (bit 1), radios 23, 24, 25 (bits 2, 4, 8), 12 (bit 16), 27 (bit 32);
// options 19 (bit 1), 16 (2), 17 (4), 28 (8), 29 (16). Items that depend
// on a capability of the port are enabled only with it.
constexpr int16_t C_SETUP_DLOG = 3001;
int32_t C_SER_PORT_SETUP(C_CON *con);
uint32_t _C_SER_PORT_SETUP_HOOK(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e, uintptr_t b,
                                void *user);
// The port set-up dialog for the connection at a row; 0 for another type.
int32_t C_PREF_EDIT_PORT(C_SYSTEM *sys, int32_t row);
