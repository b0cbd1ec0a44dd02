/*
 * freedbui.cpp -- the CD database client's dialog and panel (see freedbui.h).
 */
#include "ui/players/freedbui.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "comm/address.h"
#include "controls/fieldvalue.h"
#include "controls/rowview.h"
#include "controls/textfield.h"
#include "core/shell.h"
#include "core/strings.h"
#include "core/tools.h"
#include "draw/draw.h"
#include "gui/dialog.h"
#include "gui/element.h"
#include "gui/elemvalue.h"
#include "gui/focus.h"
#include "gui/prefpanels.h"

namespace {

// Runs two list windows on the CD database client's data: a modal choice among matches, and a
// preferences panel that edits the client's settings in place. The dialog's state is a Selection
// on the caller's stack, reached through the hook's user pointer and the list's userData. The
// panel's state is the static sPanel, filled on CP_WM_INIT and cleared on CP_WM_KILLBEGIN. The
// client calls in through the pointers that FREEDB_UI_REGISTER sets; the panel also needs gFREEDB
// to exist, as its hook compares the user pointer with it.
constexpr uint32_t kDialogKind = 16;
constexpr uint16_t kColumns = 2;
constexpr uint16_t kTitleWidth = 250, kGenreWidth = 150, kServerWidth = 140;
constexpr uint32_t kHostMax = 63;
constexpr int32_t kPortMax = 65535;   // every TCP port
constexpr int16_t kBeep = 1;

// The list callback and the dialog hook both work on this record, so it has to outlive the dialog.
// matches is borrowed, and chosen stays -1 until a row is confirmed.
struct Selection {
    const FREEDB_MATCH *matches;
    uint32_t count;
    N_RV *list;
    int32_t chosen;
};

// Returns buf itself, so a call can stand as an argument; the text lasts only as long as the
// caller's buffer.
const uint8_t *pstr(const char *c, uint8_t *buf)
{
    STR_C2P(c, buf);
    return buf;
}

// Insets the text by 3 at the left and bottom and passes a right limit 2 short of the edge: a cell
// from 0 to 250 starts its text at 3 and limits it at 248.
void drawText(N_RV *rv, CP_RECT cell, const uint8_t *text)
{
    CPGDI *g = N_RV_GET_GDI(rv);
    if (!g) return;
    DRW_MOVETO(g, int16_t(cell.left + 3), int16_t(cell.bottom - 3));
    N_RV_DRAW_TEXT(rv, text, int16_t(cell.right - 2));
}

void selectionCell(N_RV *rv, uint16_t code, uint16_t row, uint16_t column, CP_RECT cell, uint32_t)
{
    auto *s = reinterpret_cast<Selection *>(rv->userData);
    if (!s || column >= kColumns) return;
    uint8_t text[256];
    if (code == N_RV_CODE_HEADER) pstr(column == 0 ? "CD title" : "Genre", text);
    else if (code == N_RV_CODE_CELL && row < s->count) STR_COPY(text, column == 0 ? s->matches[row].title : s->matches[row].category);
    else return;
    drawText(rv, cell, text);
}

// OK (or a double-click): the selected row, or a beep without one.
bool confirm(CPWIND *w, Selection *s)
{
    uint32_t row = N_RV_NONE;
    if (!s->list || !N_RV_GET_FIRST_SELECTED_X(s->list, &row) || row >= s->count) {
        SYS_BEEP(kBeep);
        return false;
    }
    // Stored before the dialog ends, because FREEDB_SELECT_MATCH reads it once CP_DLG_DO returns
    // 1.
    s->chosen = int32_t(row);
    CP_DLG_DONE(w, 1);
    return true;
}

/* ---- the panel ------------------------------------------------------------------------------ */

struct Panel {
    N_RV *list;
    N_TN *host, *port;
    CPWIND *window;
};
// One static record, so one panel at a time; a null window means that none is open.
Panel sPanel;

// Reads the client's live server list on each draw, so a swap or a refresh needs only a redraw or
// a new row count. Rows past the vector's end stay blank.
void serverCell(N_RV *rv, uint16_t code, uint16_t row, uint16_t column, CP_RECT cell, uint32_t)
{
    if (column >= kColumns || !gFREEDB) return;
    uint8_t text[256];
    if (code == N_RV_CODE_HEADER) {
        pstr(column == 0 ? "Server" : "Location", text);
    } else if (code == N_RV_CODE_CELL && row < gFREEDB->servers.size()) {
        const FREEDB_SERVER &s = gFREEDB->servers[row];
        if (column == 0) {
            CLS_ADR a;
            // The address is kept in stored form; it is decoded here and only its host part is
            // shown.
            CLS_ADR_FROM_STORED(s.address, &a);
            STR_COPY(text, a.host);
        } else {
            STR_COPY(text, s.description);
        }
    } else {
        return;
    }
    drawText(rv, cell, text);
}

// Passed to N_RV_HANDLE as a callback. The new order goes straight into the client's vector, not
// held back until panelDone; both indexes are checked before use.
void swapServers(N_RV *rv, int16_t from, int16_t to)
{
    if (!gFREEDB || from < 0 || to < 0) return;
    std::vector<FREEDB_SERVER> &l = gFREEDB->servers;
    if (size_t(from) >= l.size() || size_t(to) >= l.size()) return;
    std::swap(l[size_t(from)], l[size_t(to)]);
    N_RV_REDRAW(rv);
}

// The list and the refresh button as the client's state has them.
void showServers(void)
{
    if (!sPanel.window || !gFREEDB) return;
    // A running refresh shows an empty list, whatever the vector still holds.
    if (sPanel.list) N_RV_SETMAX(sPanel.list, gFREEDB->refreshing ? 0 : gFREEDB->prefs.count);
    CP_ELEMENT_SETSTATE(sPanel.window, FREEDB_PNL_E_REFRESH, gFREEDB->refreshing ? 0 : 1);
}

void panelOpening(CPWIND *w)
{
    // Drops pointers from an earlier opening before the window is set, which is what lets
    // showServers work.
    sPanel = Panel{};
    sPanel.window = w;
    gFREEDB->panelOpen = 1;
    uint8_t t[64];
    CP_ELEMENT_SETVAL(w, FREEDB_PNL_E_FLAG, gFREEDB->prefs.flag ? 1 : 0);
    sPanel.host = N_TN_INIT(nullptr, w, FREEDB_PNL_E_HOST, pstr("Main FreeDB Server Hostname", t), N_TN_K_TEXT,
                            N_TN_O_SINGLE, nullptr, nullptr, 0, 0, kHostMax);
    if (sPanel.host) N_TN_SETTEXT(sPanel.host, gFREEDB->prefs.host);
    sPanel.port = N_TN_INIT(nullptr, w, FREEDB_PNL_E_PORT, pstr("Port", t), N_TN_K_INT, N_TN_O_SINGLE, nullptr, nullptr,
                            0, 0, kPortMax);
    if (sPanel.port) N_TN_SETVAL(sPanel.port, gFREEDB->prefs.port);
    sPanel.list = N_RV_INIT_NEW(w, FREEDB_PNL_E_LIST, FREEDB_PNL_E_LIST_BAR, 0, 0, 0, 0, 0, kColumns, 0, serverCell, 0);
    if (sPanel.list) {
        // The cast drops the fraction: a font size of 12 gives 12 * 1.3 + 1 = 16.6, so rows of 16.
        sPanel.list->rowHeight = uint16_t(double(ap.fontSize[0]) * 1.3 + 1.0);
        sPanel.list->slots[0].width = sPanel.list->slots[1].width = kServerWidth;
    }
    showServers();
}

// Copies the fields into the client's settings, then saves them. A field that could not be made
// leaves its setting as it was.
void panelDone(CPWIND *w)
{
    gFREEDB->prefs.flag = CP_ELEMENT_GETVAL(w, FREEDB_PNL_E_FLAG) ? 1 : 0;
    if (sPanel.host) {
        uint8_t host[256];
        N_TN_GETTEXT(sPanel.host, host);
        STR_COPY_MAX(gFREEDB->prefs.host, host, kHostMax);
    }
    if (sPanel.port) {
        uint8_t text[256];
        N_TN_GETTEXT(sPanel.port, text);
        const long port = strtol(STR_TEXT(text).c_str(), nullptr, 10);
        // Out-of-range or non-numeric input keeps the old port: an empty field parses as 0 and
        // 70000 exceeds 65535, so both are ignored.
        if (port > 0 && port <= kPortMax) gFREEDB->prefs.port = uint16_t(port);
    }
    FREEDB_SAVE_PREFS();
}

// Clearing sPanel makes a later serversChanged call return at showServers' first test instead of
// using a window that is gone.
void panelClosed(void)
{
    if (gFREEDB) gFREEDB->panelOpen = 0;
    sPanel = Panel{};
}

void addModule(PP_DIALOG *d) { FREEDB_ADD_PREFS(d); }

}  // namespace

const KELD_APPL_PREFS_MODULE gFREEDB_PREFS_MODULE = {.add = addModule, .apply = nullptr, .reload = nullptr};

uint32_t _FREEDB_SELECT_HOOK(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e, uintptr_t b, void *user)
{
    auto *s = static_cast<Selection *>(user);
    switch (msg) {
    case CP_WM_INIT:
        SYS_BEEP(kBeep);
        // The Selection's address travels as the list's user value, from which selectionCell takes
        // it back.
        s->list = N_RV_INIT_NEW(w, FREEDB_SEL_E_LIST, FREEDB_SEL_E_LIST_BAR, 0, 0, 0, 0, 0, kColumns, 0, selectionCell,
                                reinterpret_cast<uintptr_t>(s));
        if (s->list) {
            s->list->rowHeight = uint16_t(double(ap.fontSize[0]) * 1.3 + 1.0);
            s->list->slots[0].width = kTitleWidth;
            s->list->slots[1].width = kGenreWidth;
            N_RV_SETMAX(s->list, s->count);
            // Starts with no row selected, so OK beeps until the user picks one.
            N_RV_SELECT_NONE(s->list, 1);
            CP_WIND_ADD_FOCUS(w, FREEDB_SEL_E_LIST);
        }
        break;
    case CP_WM_HIT:
        if (index == FREEDB_SEL_E_OK) {
            // The hit counts as handled even when confirm only beeps; the dialog then stays open.
            confirm(w, s);
            return 1;
        }
        if (index == FREEDB_SEL_E_CANCEL) {
            CP_DLG_DONE(w, 0);
            return 1;
        }
        if (index == FREEDB_SEL_E_LIST && s->list) {
            uint16_t column = 0;
            if (N_RV_HANDLE_EXTENDED(s->list, nullptr, nullptr, &column) == N_RV_R_OPEN) confirm(w, s);
            return 1;
        }
        break;
    case CP_WM_CLOSE: CP_DLG_DONE(w, 0); return 1;
    // The list goes with its window, so the pointer is dropped as closing begins.
    case CP_WM_KILLBEGIN: s->list = nullptr; break;
    default: break;
    }
    return CP_WIND_HANDLE_STD_EVENT(w, msg, a, uint32_t(index), e, reinterpret_cast<void *>(b));
}

int32_t FREEDB_SELECT_MATCH(const FREEDB_MATCH *matches, uint32_t count)
{
    // The record can live on the stack because CP_DLG_DO returns only when the dialog has ended.
    Selection s{matches, count, nullptr, -1};
    if (CP_DLG_DO(FREEDB_SELECT_DLOG, kDialogKind, _FREEDB_SELECT_HOOK, &s) != 1) return -1;
    return s.chosen;
}

int32_t FREEDB_ADD_PREFS(PP_DIALOG *d)
{
    if (!gFREEDB || !d) return 0;
    uint8_t name[16];
    // gFREEDB goes along as the user pointer, which the hook later compares to recognise its own
    // panel.
    PP_ADD_PANEL(d, pstr(FREEDB_PREFS_KEY, name), FREEDB_PANEL_DITL, FREEDB_PANEL_DITL, _FREEDB_PANEL_HOOK, gFREEDB,
                 FREEDB_PANEL_CODE);
    return 1;
}

uint32_t _FREEDB_PANEL_HOOK(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e, uintptr_t b, void *user)
{
    // Acts only when the user pointer is the current client and the window holds this panel's list
    // bar; other messages go to the standard handler untouched.
    const bool ours = user && user == gFREEDB && CP_ELEMENT_FIND_BY_INDEX(w->elements, FREEDB_PNL_E_LIST_BAR);
    if (!ours) return CP_WIND_STD_EVENT(w, msg, a, index, e, b);
    switch (msg) {
    case CP_WM_INIT: panelOpening(w); break;
    case CP_WM_PANEDONE: panelDone(w); break;
    case CP_WM_KILLBEGIN: panelClosed(); break;
    case CP_WM_HIT:
        if (index == FREEDB_PNL_E_REFRESH) {
            // Greyed and emptied while the request runs; at once back when it cannot start.
            FREEDB_FETCH_SERVERS();
            showServers();
            return 0;
        }
        if (index == FREEDB_PNL_E_LIST && sPanel.list) {
            N_RV_HANDLE(sPanel.list, 0, nullptr, swapServers, nullptr);
            return 0;
        }
        break;
    default: break;
    }
    return CP_WIND_STD_EVENT(w, msg, a, index, e, b);
}

void FREEDB_UI_REGISTER(void)
{
    gFREEDB_UI.chooseMatch = [](uint32_t lookup, const FREEDB_MATCH *matches, uint32_t count) -> int32_t {
        // Cancel's -1 is passed on as well, so the client gets an answer for each lookup it hands
        // up.
        FREEDB_CHOOSE(lookup, FREEDB_SELECT_MATCH(matches, count));
        return 1;
    };
    gFREEDB_UI.serversChanged = showServers;
}
