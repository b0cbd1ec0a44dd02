/*
 * devmandlg.cpp -- the device chooser, dialog 6053 (devmandlg.h): a
 * server's devices by name and information text; OK needs a chosen row,
 * a double click on a row confirms it.
 *
 * Items: 1 OK, 2 Cancel, 3 the devices, 4 their scroll bar.
 */
#include "ui/devices/devmandlg.h"

#include <vector>

#include "controls/rowview.h"
#include "controls/stddlg.h"
#include "core/msgqueue.h"
#include "core/shell.h"
#include "core/strings.h"
#include "core/tools.h"
#include "gui/dialog.h"
#include "gui/element.h"
#include "gui/focus.h"
#include "gui/view.h"
#include "gui/wind.h"

namespace {

// Shows a caller's devices in a two-column list and returns the index of the confirmed row, or -1.
// The entry function keeps a Chooser on its stack, opening builds the list from it, and drawRow
// reads the devices afresh at each draw. OK and a double click both end in accept, the one place
// that sets the chosen index. The vector is borrowed, not copied, so it must stay unchanged while
// the dialog runs, or the index would mean another device.
constexpr uint32_t kDialogKind = 16;
constexpr uint32_t kListOptions = N_RV_O_HBAR | N_RV_O_BACKGROUNDS | N_RV_O_HGRID | N_RV_O_VGRID;
constexpr uint16_t kWidths[] = {100, 200};
constexpr const char *kHeaders[] = {"Name", "Info"};

struct Chooser {
    const std::vector<DEVMAN_CL_ENTRY> *devices;
    uint32_t selected;
    int32_t chosen;
    const uint8_t *title;   // null: the dialog's own
    N_RV rv;
};

// The test of the window covers a list that is not set up. With an empty vector no row passes the
// range test, so nothing can be confirmed.
uint32_t chosenRow(const Chooser *d)
{
    return d->rv.window && d->rv.currentRow < d->devices->size() ? d->rv.currentRow : N_RV_NONE;
}

void drawRow(N_RV *rv, uint16_t code, uint16_t row, uint16_t column, CP_RECT cell, uint32_t)
{
    const auto *d = reinterpret_cast<const Chooser *>(rv->userData);
    const int16_t right = int16_t(cell.right - 2);
    uint8_t text[256];
    if (code == N_RV_CODE_HEADER && column < 2) {
        // The headers are C strings and the list draws length-prefixed text, hence the conversion;
        // the entries' texts are passed on as they are.
        STR_C2P(kHeaders[column], text);
        N_RV_DRAW_TEXT(rv, text, right);
        return;
    }
    if (code != N_RV_CODE_CELL || row >= d->devices->size()) return;
    const DEVMAN_CL_ENTRY &e = (*d->devices)[row];
    N_RV_DRAW_TEXT(rv, column ? e.info : e.name, right);
}

void opening(CPWIND *w, Chooser *d)
{
    if (d->title) CP_WIND_SET_PROPERTY(w, CP_WIND_P_TITLE, 0, const_cast<uint8_t *>(d->title));
    N_RV &rv = d->rv;
    rv.element = DEVMAN_CL_CHOOSER_LIST;
    rv.vBar = DEVMAN_CL_CHOOSER_VBAR;
    rv.columnCount = 2;
    rv.headerHeight = uint16_t(ap.fontSize[3] + 4);
    rv.rowHeight = uint16_t(ap.fontSize[1] + 4);
    rv.userData = reinterpret_cast<uintptr_t>(d);
    if (!N_RV_INIT_EXTENDED(&rv, w, drawRow, kListOptions)) {
        CP_CORE_ERRORC("The device chooser's list cannot be made", -108, "[DEVMAN]");
        // Ends with 0, which the entry function turns into -1: a list that cannot be made looks
        // like a cancel to the caller.
        CP_DLG_DONE(w, 0);
        return;
    }
    for (uint16_t i = 0; i < 2; i++) rv.slots[i].width = kWidths[i];
    N_RV_SETMAX(&rv, uint32_t(d->devices->size()));
    // An index past the end asks for no preselection. With 3 devices and selected = 5 no row is
    // marked, and OK beeps until one is chosen.
    if (d->selected < d->devices->size()) N_RV_SELECT_ITEM(&rv, d->selected);
    else N_RV_SELECT_NONE(&rv, 1);
    for (uint16_t item : {DEVMAN_CL_CHOOSER_OK, DEVMAN_CL_CHOOSER_CANCEL, DEVMAN_CL_CHOOSER_LIST})
        CP_WIND_ADD_FOCUS(w, item);
}

void accept(CPWIND *w, Chooser *d)
{
    const uint32_t row = chosenRow(d);
    if (row == N_RV_NONE) {
        SYS_BEEP(1);
        return;
    }
    // Stored before the dialog ends, because the entry function reads it as soon as the result is
    // 1.
    d->chosen = int32_t(row);
    CP_DLG_DONE(w, 1);
}

}  // namespace

uint32_t _DEVMAN_CL_CHOOSER_HOOK(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e, uintptr_t b,
                                 void *user)
{
    auto *d = static_cast<Chooser *>(user);
    switch (msg) {
    case CP_WM_INIT: opening(w, d); break;
    case CP_WM_HIT:
        switch (index) {
        case DEVMAN_CL_CHOOSER_OK: accept(w, d); return 1;
        case DEVMAN_CL_CHOOSER_CANCEL: CP_DLG_DONE(w, 0); return 1;
        case DEVMAN_CL_CHOOSER_LIST:
            // The list handles the click first, so the current row is up to date when accept reads
            // it. A double click on a row comes back as N_RV_R_OPEN; other clicks leave the dialog
            // open.
            if (d->rv.window && N_RV_HANDLE_EXTENDED(&d->rv, nullptr, nullptr, nullptr) == N_RV_R_OPEN) accept(w, d);
            return 1;
        default: break;
        }
        break;
    case CP_WM_CLOSE: CP_DLG_DONE(w, 0); return 1;
    default: break;
    }
    return CP_WIND_STD_EVENT(w, msg, a, index, e, b);
}

int32_t DEVMAN_CL_CHOOSER(const std::vector<DEVMAN_CL_ENTRY> &devices, uint32_t selected, const uint8_t *title)
{
    Chooser d{&devices, selected, -1, title, {}};
    // The index counts only with the result 1; cancel, close and a failed opening give -1.
    return CP_DLG_DO(DEVMAN_CL_CHOOSER_DLOG, kDialogKind, _DEVMAN_CL_CHOOSER_HOOK, &d) == 1 ? d.chosen : -1;
}
