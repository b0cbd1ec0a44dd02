/*
 * srvprefs.h -- the client and server panels of the preference dialog.
 *
 * Client panel (DITL 4550): the address pane on element 1, editing the
 * panel's CLS_ADR; confirmed (message 38) the working copy goes back.
 *
 * Server panel (DITL 4560): a tab container on element 1 with the panes
 * TCP/IP (1, DITL 4563), serial (2, DITL 4565) and options (4, DITL 4561)
 * on a working copy of the panel's CLS_SERVER_SETTINGS; confirmed, the
 * copy goes back. Fields by offset of the stored settings:
 *   TCP/IP: 1 check box = transports bit 2; 2 TCP port (108); 3 pipes
 *     opened in advance (106); 4 check box = bit 0x8000 and 5 the upper
 *     half of the word at 296 (kept only).
 *   serial: 1 check box = transports bit 4; 2 the connection list, its
 *     selected rows stored as count (110) and ascending row numbers (112,
 *     at most 92: a larger selection is cut, with a message); 4 add,
 *     5 delete (the first two rows stay).
 *   options: 3 compress messages (306) with 10 run-length / 11 Huffman;
 *     4 encipher messages (308); 5 compress files (304) with 13
 *     run-length / 12 Huffman; 6 encipher files (302); 8 local delivery
 *     (300); 9 poll interval 0 to 255 (301).
 * The working record lives in the panel window's property 14 from
 * message 18 to 19; without it the panel ignores every other message.
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>

#include "comm/server.h"
#include "gui/pane.h"
#include "gui/wind.h"

constexpr int16_t CLS_CLIENT_PANEL = 4550, CLS_SERVER_PANEL = 4560;
constexpr int16_t CLS_SERVER_DITL_TCP = 4563, CLS_SERVER_DITL_SERIAL = 4565, CLS_SERVER_DITL_OPTIONS = 4561;
constexpr uint32_t CLS_PANEL_PROPERTY = 14;   // the window property holding the panel's record
constexpr uint32_t CLS_SERVER_OPT_EXTRA = 0x8000;   // check box 4 of the TCP/IP pane

struct CLS_SERVER_PREFS_DLG {
    CPPANE *tabs;
    CLS_SERVER_SETTINGS work;
};

uint32_t CLS_CLIENT_PREFS(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e, uintptr_t b, void *user);
uint32_t CLS_SERVER_PREFS(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e, uintptr_t b, void *user);

uint32_t _CLS_SERVER_PREFS_TCP_HOOK(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e, uintptr_t b,
                                    void *user);
uint32_t _CLS_SERVER_PREFS_SER_HOOK(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e, uintptr_t b,
                                    void *user);
uint32_t _CLS_SERVER_PREFS_OPTIONS_HOOK(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e, uintptr_t b,
                                        void *user);
// Stores selected rows (ascending) as the serial count and list; 0 when
// more than the record holds were given (the first 92 are kept).
int32_t _CLS_SERVER_PREFS_STORE_ROWS(CLS_SERVER_SETTINGS *s, const uint16_t *rows, uint32_t count);
