/*
 * hostsel.h -- where a connection goes: the address pane (transport kind
 * pop-up, the no-transport, TCP/IP and serial panes, the address book as
 * a context menu) and the host-selection dialog around it.
 *
 * Address pane (DITL 4554): 1 kind pop-up (menu 4550: 1 none, 2 TCP/IP,
 * 3 serial, 4 AppleTalk, which is not offered), 2 the inner container with
 * panes 1 none (DITL 4557), 2 TCP/IP (4555), 3 serial (4556).
 * TCP/IP pane: 1 host, 2 port (1 to 65534), 3 the result line
 * "canonical = dotted:port", 4 check box on byte 453 of the record (kept
 * only), 5 to 7 the second to fourth address as dotted text.
 * Serial pane: 1 serial port name, 2 connection name (what a modem dials).
 *
 * Every pane edits one working copy of the address; the caller sees it
 * only through CLS_GUI_ADDRESS_PANE_GET. The address book is read when
 * the pane opens and written back when it closes, confirmed or not.
 * Host-selection dialog 4552: 1 OK, 2 Cancel, 3 the prompt's group box,
 * 4 the pane's host.
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>

#include "comm/address.h"
#include "gui/pane.h"
#include "gui/wind.h"

struct N_PU;

constexpr int16_t CLS_HOST_DLOG = 4552;
constexpr int16_t CLS_PANE_DITL_MAIN = 4554, CLS_PANE_DITL_TCP = 4555, CLS_PANE_DITL_SERIAL = 4556,
                  CLS_PANE_DITL_NONE = 4557;
constexpr int16_t CLS_KIND_MENU = 4550, CLS_BOOK_MENU = 4551;
constexpr int16_t CLS_PANE_STRINGS = 4550, CLS_SERVER_STRINGS = 4560;
constexpr uint32_t CLS_ADR_KEEP_BYTE = 453;   // the check box of the TCP/IP pane

struct CLS_GUI_ADDRESS_PANE {
    CPPANE *outer;
    CPPANE *inner;
    CLS_ADR work;
    CLS_ADR *adr;                 // &work: every pane edits through it
    void *book;                   // growable array of CLS_ADR, or null
    CPWIND *window;               // the main part's pane window
    N_PU *kind;                   // the kind pop-up
};

int32_t CLS_SELECT_HOST(CLS_ADR *adr, const uint8_t *prompt);
CLS_GUI_ADDRESS_PANE *CLS_GUI_ADDRESS_PANE_ADD(CPWIND *window, uint16_t index, const CLS_ADR *adr);
void CLS_GUI_ADDRESS_PANE_GET(const CLS_GUI_ADDRESS_PANE *pane, CLS_ADR *adr);
void CLS_GUI_ADDRESS_PANE_REMOVE(CLS_GUI_ADDRESS_PANE **pane);

// The panes' window hooks.
uint32_t _CLS_GUI_ADDRESS_PANE_MAIN_HOOK(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e, uintptr_t b,
                                         void *user);
uint32_t _CLS_GUI_ADDRESS_PANE_TCP_HOOK(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e, uintptr_t b,
                                        void *user);
uint32_t _CLS_GUI_ADDRESS_PANE_SER_HOOK(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e, uintptr_t b,
                                        void *user);
uint32_t _CLS_GUI_ADDRESS_PANE_DUM_HOOK(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e, uintptr_t b,
                                        void *user);
// The TCP/IP pane's result line for an address ("" without a canonical name).
void _CLS_ADDRESS_RESULT_LINE(const CLS_ADR *adr, uint8_t *text);
