/*
 * bamwind.cpp -- the batch manager's windows (bamwind.h).
 */
#include "ui/batch/bamwind.h"

#include <algorithm>
#include <cstring>

#include "app/acmlink.h"
#include "app/acmrec.h"
#include "app/clmsess.h"
#include "batch/bamcat.h"
#include "batch/bamexec.h"
#include "batch/bamprog.h"
#include "controls/rowview.h"
#include "controls/stddlg.h"
#include "controls/textfield.h"
#include "core/shell.h"
#include "core/strings.h"
#include "db/cursops.h"
#include "db/cursor.h"
#include "db/query.h"
#include "db/record.h"
#include "dbui/recselect.h"
#include "draw/draw.h"
#include "draw/gdi.h"
#include "gui/dialog.h"
#include "gui/elemvalue.h"
#include "gui/focus.h"
#include "gui/menu.h"
#include "gui/view.h"
#include "gui/wind.h"
#include "ui/batch/bamwatchw.h"
#include "ui/batch/uibatch.h"

namespace {

// Shows the progress window of a running script, and runs the dialog and pop-up menus with which
// objects, commands and events are edited. KELD_UI_BATCH_REGISTER hands these functions to the
// batch code as callbacks: progOpen makes the window, progChanged refreshes the parts named by its
// change bits, progClose takes it down. The window holds no pointer to its entry; entryOf searches
// gKELDBAM_SCRIPT_PROGS for the entry whose window field matches, so clearing that field cuts the
// link. The object dialog edits a copy of the caller's spec.
constexpr uint32_t kWindowKind = CP_VIEW_K_CLOSE | CP_VIEW_K_DOCUMENT;
constexpr uint16_t kFontSize = 12;
// Where the row view puts the pen in a cell.
constexpr int16_t kTextLeft = 3, kTextBottom = 3;
constexpr int16_t kKeyReturn = 13, kKeyEnter = 3;
constexpr uint32_t kBinProjectKey = 1, kBinKeyOption = 0x400000;
constexpr uint32_t kPbin = CP_FOURCC("pbin"), kFieldProj = CP_FOURCC("PROJ"), kFieldUser = CP_FOURCC("USER"),
                   kFieldName = CP_FOURCC("NAME");
// Pascal strings: the first byte is the length, here 1 and below 8, and must change with the text.
const uint8_t kDash[] = "\x01-";
const uint8_t kMessages[] = "\x08Messages";

// Null is refused first, because entries without a window hold null as well and would match.
KELDBAM_SCRIPT_PROG *entryOf(CPWIND *w)
{
    if (!w) return nullptr;
    for (KELDBAM_SCRIPT_PROG *p : gKELDBAM_SCRIPT_PROGS)
        if (p->window == w) return p;
    return nullptr;
}

uint16_t fontSize(void) { return ap.fontSize[0] ? ap.fontSize[0] : kFontSize; }

N_RV *listOf(CPWIND *w) { return w ? N_RV_OF(_CP_ELEMENT_GET(w, KELDBAM_PROG_E_LIST)) : nullptr; }

bool mouseDown(void)
{
    return gMACOS && (gMACOS->buttons[0] || gMACOS->buttons[1] || gMACOS->buttons[2] || gMACOS->buttons[3]);
}

/* ---- the progress window -------------------------------------------------------------------- */

void drawRow(N_RV *rv, uint16_t code, uint16_t row, uint16_t, CP_RECT cell, uint32_t colour)
{
    if (code == N_RV_CODE_HEADER) {
        N_RV_DRAW_TEXT(rv, kMessages, int16_t(cell.right - 2));
        return;
    }
    const KELDBAM_SCRIPT_PROG *p = entryOf(rv ? rv->window : nullptr);
    // A cell stays blank when its entry is gone or the view asks for a row beyond the entry's own
    // list.
    if (code != N_RV_CODE_CELL || !p || row >= p->rows.size()) return;
    const KELDBAM_PROG_ROW &r = p->rows[row];
    CPGDI *g = N_RV_GET_GDI(rv);
    const int16_t right = int16_t(cell.right - 2);
    // Every row starts in the list's text colour: an error's red stays in its row.
    N_RV_SET_DRAW_COLOR(rv, N_RV_GET_SELECTED(rv, row), 1, 1, colour);
    N_RV_DRAW_TEXT(rv, r.text, right);
    // Rows below the warning level are finished after one drawing. A measuring pass stops here
    // too, as the shifted copy is only for show.
    if (!g || r.level < KELDBAM_LEVEL_WARNING || rv->measuring) return;
    // Bold: the text again one pixel to the right, in dark red for an error.
    if (r.level >= KELDBAM_LEVEL_ERROR) GDI_SET_FORE_RGB(g, KELDBAM_PROG_RED, 0, 0);
    // For a cell with left 10 and bottom 40 this copy starts at 14, 37, one pixel right of the
    // first at 13, 37.
    DRW_MOVETO(g, int16_t(cell.left + kTextLeft + 1), int16_t(cell.bottom - kTextBottom));
    N_RV_DRAW_TEXT(rv, r.text, right);
    // The first copy was drawn in the list's colour, so an error draws it again in red; a warning
    // keeps both copies in the list's colour.
    if (r.level >= KELDBAM_LEVEL_ERROR) {
        DRW_MOVETO(g, int16_t(cell.left + kTextLeft), int16_t(cell.bottom - kTextBottom));
        N_RV_DRAW_TEXT(rv, r.text, right);
    }
}

void showTexts(CPWIND *w, KELDBAM_SCRIPT_PROG *p)
{
    // The element number doubles as the index into p->texts, and below into p->bars, so
    // renumbering the elements also changes which entry is shown.
    for (uint16_t e : {KELDBAM_PROG_E_SCRIPT, KELDBAM_PROG_E_COMMAND, KELDBAM_PROG_E_OBJECT, KELDBAM_PROG_E_PROGRESS}) {
        uint8_t t[256];
        STR_SET_TEXT(t, p->texts[e], 255);
        _CP_ELEMENT_SETTEXT(w, e, t);
    }
    for (uint16_t e : {KELDBAM_PROG_E_COMMAND_BAR, KELDBAM_PROG_E_OBJECT_BAR, KELDBAM_PROG_E_PROGRESS_BAR})
        CP_ELEMENT_SETBAR(w, e, p->bars[e], KELDBAM_PROG_BAR_MAX);
}

void showRows(CPWIND *w, const KELDBAM_SCRIPT_PROG *p)
{
    N_RV *rv = listOf(w);
    if (!rv) return;
    const uint32_t before = rv->rowCount;
    // Must be read before N_RV_SETMAX changes the count. The list follows new rows only if its
    // last row was in view or it was empty, so a user who has scrolled up to read is not pulled
    // away.
    const bool follow = !before || N_RV_IS_ROW_VISIBLE(rv, before - 1);
    CP_RECT r{};
    // The single column fills the element. The lower bound of 0 matters because a width of -5
    // would turn into 65531 as uint16_t.
    if (CP_ELEMENT_GETPOS(w, KELDBAM_PROG_E_LIST, &r)) rv->slots[0].width = uint16_t(std::max(0, r.right - r.left));
    N_RV_SETMAX(rv, uint32_t(p->rows.size()));
    // With 50 rows and 12 visible the list starts at 38 and shows rows 38 to 49. When everything
    // fits, the start is left alone.
    if (follow && rv->rowCount > rv->visibleRows) N_RV_SET_LIST_START(rv, rv->rowCount - rv->visibleRows);
}

void showClose(CPWIND *w, const KELDBAM_SCRIPT_PROG *p)
{
    CP_ELEMENT_SETSTATE(w, KELDBAM_PROG_E_CLOSE, p->closeEnabled ? 1 : 0);
    uint8_t t[256];
    STR_C2P(p->closeTitle.empty() ? "Close" : p->closeTitle.c_str(), t);
    _CP_ELEMENT_SETTEXT(w, KELDBAM_PROG_E_CLOSE, t);
}

void setUp(CPWIND *w)
{
    for (uint16_t e : {KELDBAM_PROG_E_COMMAND_BAR, KELDBAM_PROG_E_OBJECT_BAR, KELDBAM_PROG_E_PROGRESS_BAR}) {
        CP_ELEMENT_ADD(w, CP_ELEMENT_T_PROGRESS, e, nullptr, 0, nullptr, nullptr);
        CP_ELEMENT_SETBAR(w, e, 0, KELDBAM_PROG_BAR_MAX);
    }
    N_RV *rv = N_RV_INIT_NEW(w, KELDBAM_PROG_E_LIST, KELDBAM_PROG_E_LIST_VBAR, KELDBAM_PROG_E_LIST_HBAR, 0, 0, 0, 0,
                             1, N_RV_O_HBAR, drawRow, 0);
    if (rv) {
        // With the fallback font size of 12, rows and header are 16 high.
        rv->rowHeight = uint16_t(fontSize() + 4);
        rv->headerHeight = rv->rowHeight;
    }
    // Close starts disabled, which also blocks Return and Enter in progHook, until showClose
    // enables it.
    CP_ELEMENT_SETSTATE(w, KELDBAM_PROG_E_CLOSE, 0);
    CP_WIND_ADD_FOCUS(w, KELDBAM_PROG_E_CLOSE);
}

void closeWindow(CPWIND *w)
{
    KELDBAM_SCRIPT_PROG *p = entryOf(w);
    if (p) {
        // Cleared before the disposal and the kill: a progClose call made during disposal then
        // finds no window to kill, and CP_WM_KILLBEGIN finds no entry. p is not used after the
        // disposal.
        p->window = nullptr;
        KELD_BAM_SCRIPT_PROG_DISPOSE(p);
    }
    CP_WIND_KILL(w);
}

uint32_t progHook(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e, uintptr_t b, void *)
{
    switch (msg) {
    case CP_WM_INIT:
        setUp(w);
        break;
    case CP_WM_IDLE:
        // The window's idle messages drive the entry's idle work, which is also told whether a
        // mouse button is held down.
        if (KELDBAM_SCRIPT_PROG *p = entryOf(w)) KELD_BAM_SCRIPT_PROG_IDLE(p, mouseDown() ? 1 : 0);
        return 0;
    case CP_WM_HIT:
        if (index == KELDBAM_PROG_E_CLOSE) {
            closeWindow(w);
            return 1;
        }
        break;
    case CP_WM_KEY:
        if ((a == kKeyReturn || a == kKeyEnter) && CP_ELEMENT_GETSTATE(w, KELDBAM_PROG_E_CLOSE) > 0) {
            closeWindow(w);
            return 1;
        }
        break;
    case CP_WM_CLOSE:
        closeWindow(w);
        return 1;
    case CP_WM_KILLBEGIN:
        // For a kill that did not come through closeWindow or progClose: the entry lives on but
        // must not keep a pointer to the dead window.
        if (KELDBAM_SCRIPT_PROG *p = entryOf(w)) p->window = nullptr;
        break;
    default:
        break;
    }
    return CP_WIND_HANDLE_STD_EVENT(w, msg, a, uint32_t(index), e, reinterpret_cast<void *>(b));
}

int32_t progOpen(KELDBAM_SCRIPT_PROG *p)
{
    CPWIND *w = CP_WIND_NEW_EXT(KELDBAM_PROG_DLOG, kWindowKind, progHook, nullptr, 0, nullptr, KELDBAM_PROG_CLASS);
    if (!w) return 0;
    // The link is made only after creation, so messages sent while the window is being created
    // find no entry. setUp therefore works without one.
    p->window = w;
    return 1;
}

void progChanged(KELDBAM_SCRIPT_PROG *p, uint32_t what)
{
    auto *w = static_cast<CPWIND *>(p->window);
    // The window may have gone since the entry last used it. Then the change is dropped, while the
    // entry keeps its data.
    if (!CP_WIND_EXISTS(w)) return;
    if (what & KELDBAM_PROG_CH_TEXTS) showTexts(w, p);
    if (what & KELDBAM_PROG_CH_ROWS) showRows(w, p);
    if (what & KELDBAM_PROG_CH_CLOSE) showClose(w, p);
    // Shown last, so that texts, rows and button from the same call are in place before the window
    // appears.
    if (what & KELDBAM_PROG_CH_SHOW) {
        CP_WIND_SHOW(w);
        if (N_RV *rv = listOf(w)) N_RV_REDRAW(rv);   // rows that came while hidden
    }
}

void progClose(KELDBAM_SCRIPT_PROG *p)
{
    auto *w = static_cast<CPWIND *>(p->window);
    // Cleared before the kill, so that the hook finds no entry to update. Only the window goes;
    // the entry is left to the caller.
    p->window = nullptr;
    if (CP_WIND_EXISTS(w)) CP_WIND_KILL(w);
}

/* ---- pop-ups ------------------------------------------------------------------------------- */

// The menu at the mouse less the pop-up offset, the current item marked:
// the chosen item, 0 none.
int16_t popUp(CPMENU *menu, uint16_t current)
{
    CPWIND *front = CP_WIND_GET_TOP_DIALOG();
    if (!front) front = CP_WIND_GET_TOP_WINDOW();
    CP_POINT m{};
    // Without a front window or view the point stays 0, 0 and the menu opens relative to that.
    if (front && front->view) CP_VIEW_GET_GLOBAL_MOUSE(front->view, &m);
    const int16_t v = int16_t(m.v - KELDBAM_POPUP_OFFSET), h = int16_t(m.h - KELDBAM_POPUP_OFFSET);
    if (current) CP_MENU_SET_ITEM_CHECK(menu, current, 1);
    // The position is packed with v in the high and h in the low 16 bits. The uint16_t cast keeps
    // a negative h out of the high half: v 100 and h -4 give 0x0064FFFC.
    return CP_MENU_POPUP(menu, uint32_t(uint16_t(v)) << 16 | uint16_t(h), current, nullptr);
}

/* ---- the object dialog ---------------------------------------------------------------------- */

struct ObjectDlg {
    KELDBAM_OBJECT_SPEC spec;
    // Null when the field could not be made; the code that uses it tests for that.
    N_TN *name;
};

void showKind(CPWIND *w, const ObjectDlg *d)
{
    uint8_t t[256];
    STR_C2P(KELDBAM_OBJKIND_NAME(d->spec.kind), t);
    _CP_ELEMENT_SETTEXT(w, KELDBAM_OBJ_E_KIND, t);
}

// The record chooser on the kind's table; true with the spec's id and name set.
bool chooseRecord(ObjectDlg *d)
{
    const KELDACM_CLIENT_INFO *me = KELDCLM_GET_CURRENT_INFO();
    uint32_t base = 0, table = 0, connection = 0, id = 0;
    // A kind without a table has no records to choose from.
    if (!KELDBAM_KIND_TABLE(d->spec.kind, &base, &table, &connection)) return false;
    CLS_CLIENT *client = KELDACM_CLIENT_CONNECTION(nullptr, connection);
    NTM_CURS *c = nullptr;
    if (d->spec.kind == kPbin) {
        c = NTM_CURS_NEW(base, table, NTM_CURS_F_RAW, client, nullptr, 0);
        NTM_QUERY *q = c ? NTM_QUERY_NEW(&c->desc) : nullptr;
        // For this kind the list holds only records whose PROJ is 1 and whose USER is the current
        // user, or 0 when there is no client info.
        const uint32_t project = kBinProjectKey, user = me ? me->userId : 0;
        const bool ok = q && NTM_QUERY_SET_KEY_VALUE_EXT(q, kFieldProj, NTM_KEY_EQUAL, &project, nullptr, kBinKeyOption) &&
                        NTM_QUERY_SET_KEY_VALUE(q, kFieldUser, NTM_KEY_EQUAL, &user, nullptr) &&
                        NTM_CURS_QUERY(c, q, 1);
        // Disposed on every path, whether or not the query ran; the chooser below works from the
        // cursor alone.
        NTM_QUERY_DISPOSE(&q);
        if (!ok || NTM_UI_RECORD_SELECT_FIELD_FROM_CURSOR(c, &id, NTM_HEADER_ID, NTM_HEADER_ID, 0xFFFFFFFFu,
                                                          nullptr) != 1) {
            if (c) NTM_CURS_DISPOSE(&c);
            return false;
        }
    } else if (NTM_UI_RECORD_SELECT_BY_FIELD(&id, base, table, NTM_HEADER_ID, client, 0xFFFFFFFFu, 0, nullptr) != 1) {
        return false;
    }
    d->spec.id = id;
    uint8_t name[256] = {};
    // The pbin branch still has its cursor and uses it again; the other kinds have none yet and
    // open one just to read the name.
    if (!c) c = NTM_CURS_NEW(base, table, NTM_CURS_F_RAW, client, nullptr, 0);
    if (c && NTM_CURS_FETCH_BY_ID(c, &id, 1, 1, 0) && NTM_CURS_RECORD_COUNT(c, 0))
        NTM_CURS_FIELD_GET(c, 0, kFieldName, 0, name, 64);
    // The buffer starts zeroed, so a length byte of 0 means that no name could be read. The chosen
    // id is kept all the same.
    if (!name[0]) STR_C2P("???", name);
    if (c) NTM_CURS_DISPOSE(&c);
    // The name goes only into the text field; the spec takes it from there when OK is hit.
    if (d->name) N_TN_SETTEXT(d->name, name);
    return true;
}

uint32_t objectHook(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e, uintptr_t b, void *user)
{
    auto *d = static_cast<ObjectDlg *>(user);
    if (!d) return msg == CP_WM_INIT ? 1 : 0;
    switch (msg) {
    case CP_WM_INIT: {
        d->name = N_TN_INIT(nullptr, w, KELDBAM_OBJ_E_NAME, nullptr, N_TN_K_TEXT, N_TN_O_SINGLE, nullptr, nullptr, 0,
                            0, KELDBAM_OBJECT_NAME_MAX);
        uint8_t name[256] = {};
        STR_COPY_MAX(name, d->spec.name, KELDBAM_OBJECT_NAME_MAX);
        if (d->name) N_TN_SETTEXT(d->name, name);
        showKind(w, d);
        break;
    }
    case CP_WM_HIT:
        switch (index) {
        case KELDBAM_OBJ_E_KIND: {
            CPMENU *menu = CP_MENU_GET(KELDBAM_MENU_KINDS, 0);
            if (!menu) return 1;
            const int16_t item = popUp(menu, uint16_t(KELDBAM_KIND_TO_MENU_ITEM(d->spec.kind)));
            // The menu can go at once, since only the item number is needed. An item of 0 leaves
            // the kind unchanged.
            CP_MENU_KILL(menu);
            if (item > 0) {
                d->spec.kind = KELDBAM_KIND_MENU_ITEM_TO_KIND(uint32_t(item));
                showKind(w, d);
            }
            return 1;
        }
        case KELDBAM_OBJ_E_CHOOSE:
            chooseRecord(d);
            return 1;
        case KELDBAM_OBJ_E_OK:
            // Without a text field the copy keeps the name it came with.
            if (d->name) {
                uint8_t t[256] = {};
                N_TN_GETTEXT(d->name, t);
                STR_COPY_MAX(d->spec.name, t, KELDBAM_OBJECT_NAME_MAX);
            }
            CP_DLG_DONE(w, 1);
            return 1;
        case KELDBAM_OBJ_E_CANCEL:
            CP_DLG_DONE(w, 0);
            return 1;
        default:
            break;
        }
        break;
    default:
        break;
    }
    return CP_WIND_HANDLE_STD_EVENT(w, msg, a, uint32_t(index), e, reinterpret_cast<void *>(b));
}

int32_t askDuration(CPD *d, const uint8_t *title) { return CP_STDDLG_ASK_DURATION(d, 0, title); }

}  // namespace

void KELD_UI_BATCH_REGISTER(void)
{
    gKELDBAM_PROG_UI = {progOpen, progChanged, progClose};
    KELD_UI_BAM_WATCH_REGISTER();
    // The entries are positional, so their order has to follow the fields of the table.
    gKELDBAM_UI_EDITORS = {CP_STDDLG_ASK_TEXT, askDuration, _KELD_UI_BAM_OBJECT_DIALOG, _KELD_UI_BAM_COMMAND_POPUP,
                           _KELD_UI_BAM_EVENT_POPUP};
}

void KELDBAM_SET_COMMAND_TYPE_MENU(CPMENU *menu)
{
    if (!menu) return;
    CP_MENU_DEL_ITEMS(menu);
    // A negative entry ends the order list and 0 stands for a dash. An order of 5, 0, 7, -1 gives
    // three items, with the dash counted, so command 7 is item 3.
    for (uint32_t i = 0; gKELDBAM_CMD_ORDER[i] >= 0; i++) {
        uint8_t name[256] = {};
        if (gKELDBAM_CMD_ORDER[i]) KELDBAM_GET_CMD_NAME(uint32_t(gKELDBAM_CMD_ORDER[i]), name);
        CP_MENU_APPEND_ITEM(menu, gKELDBAM_CMD_ORDER[i] ? name : kDash, 0, 0);
    }
}

CPWIND *KELD_UI_BAM_PROG_WINDOW(const KELDBAM_SCRIPT_PROG *p)
{
    auto *w = p ? static_cast<CPWIND *>(p->window) : nullptr;
    // An entry can still point to a window that has gone; that reads as none.
    return CP_WIND_EXISTS(w) ? w : nullptr;
}

uint32_t _KELD_UI_BAM_PROG_ROW_LEVEL(CPWIND *w, uint32_t row)
{
    const KELDBAM_SCRIPT_PROG *p = entryOf(w);
    // 0 also answers for an unknown window or a row out of range, so it does not prove that the
    // row exists.
    return p && row < p->rows.size() ? p->rows[row].level : 0;
}

int32_t _KELD_UI_BAM_COMMAND_POPUP(uint32_t *type)
{
    if (!type) return 0;
    CPMENU *menu = CP_MENU_GET(KELDBAM_MENU_COMMANDS, 0);
    if (!menu) return 0;
    // Filled before popUp, which marks the current command by its position in the menu.
    KELDBAM_SET_COMMAND_TYPE_MENU(menu);
    const int16_t item = popUp(menu, uint16_t(KELDBAM_COMMAND_TYPE_TO_MENU_INDEX(*type)));
    CP_MENU_KILL(menu);
    // No item and an item that maps to type 0 both count as no choice, and *type keeps its value.
    const uint32_t chosen = item > 0 ? KELDBAM_MENU_INDEX_TO_COMMAND_TYPE(uint32_t(item)) : 0;
    if (!chosen) return 0;
    *type = chosen;
    return 1;
}

int32_t _KELD_UI_BAM_EVENT_POPUP(uint32_t *event)
{
    if (!event) return 0;
    CPMENU *menu = CP_MENU_GET(KELDBAM_MENU_EVENTS, 0);
    if (!menu) return 0;
    const int16_t item = popUp(menu, uint16_t(KELDBAM_EVENT_TO_MENU_ITEM(*event)));
    CP_MENU_KILL(menu);
    if (item <= 0) return 0;
    *event = KELDBAM_EVENT_MENU_ITEM_TO_EVENT(uint32_t(item));
    return 1;
}

int32_t _KELD_UI_BAM_OBJECT_DIALOG(KELDBAM_OBJECT_SPEC *spec)
{
    if (!spec) return 0;
    ObjectDlg d{*spec, nullptr};
    // Any end other than OK leaves the caller's spec untouched, even if a kind or record was
    // picked in the dialog.
    if (CP_DLG_DO(KELDBAM_OBJECT_DLOG, 0, objectHook, &d) != 1) return 0;
    *spec = d.spec;
    return 1;
}
