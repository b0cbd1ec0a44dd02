/*
 * freedbui.h -- the CD database client's windows: the choice among
 * inexact matches (dialog 6012, "Select CD"), run when the client hands
 * its matches up, and the "FreeDB" preferences panel (6011).
 *
 * Main thread only; the dialog runs modally.
 */
#pragma once
#include <cstdint>

#include "core/applrecs.h"
#include "gui/wind.h"
#include "players/freedb.h"

struct PP_DIALOG;

constexpr int32_t FREEDB_SELECT_DLOG = 6012;
constexpr int16_t FREEDB_PANEL_DITL = 6011;
constexpr uint32_t FREEDB_PANEL_CODE = 0x46444250;   // 'FDBP'
enum : uint16_t {
    FREEDB_SEL_E_OK = 1,
    FREEDB_SEL_E_CANCEL = 2,
    FREEDB_SEL_E_LIST = 3,
    FREEDB_SEL_E_LIST_BAR = 4,
    FREEDB_SEL_E_ICON = 6,
    FREEDB_SEL_E_TEXT = 7,
};
enum : uint16_t {
    FREEDB_PNL_E_FLAG = 1,
    FREEDB_PNL_E_REFRESH = 5,
    FREEDB_PNL_E_HOST = 6,
    FREEDB_PNL_E_PORT = 7,
    FREEDB_PNL_E_ICON = 8,
    FREEDB_PNL_E_LIST = 9,
    FREEDB_PNL_E_LIST_BAR = 10,
};

// The match the user chose (its index), or -1 for Cancel.
int32_t FREEDB_SELECT_MATCH(const FREEDB_MATCH *matches, uint32_t count);
uint32_t _FREEDB_SELECT_HOOK(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e, uintptr_t b, void *user);

// The "FreeDB" panel in the preferences dialog: 1, or 0 without a client.
int32_t FREEDB_ADD_PREFS(PP_DIALOG *dialog);
uint32_t _FREEDB_PANEL_HOOK(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e, uintptr_t b, void *user);
// The panel as a module of the application's preferences dialog.
extern const KELD_APPL_PREFS_MODULE gFREEDB_PREFS_MODULE;

// Fills gFREEDB_UI.
void FREEDB_UI_REGISTER(void);
