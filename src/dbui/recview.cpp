/*
 * recview.cpp -- record views: binding, drawing, sorting by header, the
 * column menu, following the cursor's notices and the window messages of
 * a record list.
 *
 * Divisions: the link; drawing; sorting and the column menu; the cursor
 * hook; the buttons; the window messages.
 *
 * Invariants:
 *  (1) a bound view's user word holds its NTM_UI_RV_LINK, and the link's
 *      cursor carries _NTM_UI_PATCH_RV with the view as user word; both
 *      go together (attach, detach, or the cursor's notice 15).
 *  (2) the view's row count follows the cursor's record count after every
 *      notice that changes it (5, 8).
 */
#include "dbui/recview.h"

#include <cstring>
#include <vector>

#include "controls/rowedit.h"
#include "controls/stddlg.h"
#include "core/input.h"
#include "core/memory.h"
#include "core/message.h"
#include "core/resources.h"
#include "core/strings.h"
#include "core/tools.h"
#include "db/curshook.h"
#include "db/cursops.h"
#include "db/exchange.h"
#include "db/fieldtext.h"
#include "db/hooks.h"
#include "db/query.h"
#include "dbui/dialler.h"
#include "dbui/queryedit.h"
#include "dbui/recdrag.h"
#include "dbui/recedit.h"
#include "draw/draw.h"
#include "draw/gdi.h"
#include "gui/clipboard.h"
#include "gui/element.h"
#include "gui/elemvalue.h"
#include "gui/menu.h"
#include "gui/view.h"
#include "gui/wind.h"

namespace {

constexpr int16_t kWatchCursor = 4;   // the busy pointer, as the cursor operations show it
constexpr uint16_t kBold = 1;

NTM_UI_RV_LINK *linkOf(const N_RV *rv) { return rv ? reinterpret_cast<NTM_UI_RV_LINK *>(rv->userData) : nullptr; }

uint16_t columnsOf(const NTM_CURS *c)
{
    return uint16_t(c->desc.d.fieldCount < N_RV_MAX_COLUMNS ? c->desc.d.fieldCount : N_RV_MAX_COLUMNS);
}

void setMark(N_RV_SLOT &s, uint16_t mark) { s.column = uint16_t((s.column & ~6u) | (mark & 3u) << 1); }

bool isKey(NTM_CURS *c, uint32_t fieldIndex)
{
    return fieldIndex < c->desc.d.fieldCount &&
           NTM_CURS_SORT(c, 0, c->desc.fields[fieldIndex].fieldId, 0, NTM_CURS_SORT_IS_KEY) != 0;
}

CPELEMENT *elementOf(const N_RV *rv, uint16_t index)
{
    return rv && rv->window && index ? CP_ELEMENT_FIND_BY_INDEX(rv->window->elements, index) : nullptr;
}

void setState(const N_RV *rv, uint16_t index, int32_t on)
{
    if (elementOf(rv, index)) CP_ELEMENT_SETSTATE(rv->window, index, on);
}

void setValue(const N_RV *rv, uint16_t index, int32_t value)
{
    if (elementOf(rv, index)) CP_ELEMENT_SETVAL(rv->window, index, value);
}

// Every selected row, in row order.
std::vector<uint32_t> selectedRows(N_RV *rv)
{
    std::vector<uint32_t> out;
    for (uint32_t r = 0; r < rv->rowCount; r++)
        if (N_RV_GET_SELECTED(rv, r)) out.push_back(r);
    return out;
}

bool listHasFocus(const N_RV *rv)
{
    const CPELEMENT *e = elementOf(rv, rv->element);
    return e && (e->flags & CP_ELEMENT_F_FOCUS);
}

}  // namespace

/* ---- the link ------------------------------------------------------------------------ */

NTM_CURS *NTM_UI_RV_CURSOR(const N_RV *rv)
{
    const NTM_UI_RV_LINK *l = linkOf(rv);
    return l ? l->cursor : nullptr;
}

int32_t NTM_UI_RV_ATTACH(N_RV *rv, NTM_CURS *cursor, uint32_t)
{
    if (!rv || !_NTM_CURS_EXISTS(cursor)) return 0;
    auto *l = static_cast<NTM_UI_RV_LINK *>(MEM_NEW_PTR(sizeof(NTM_UI_RV_LINK), MEM_F_ALLOC | MEM_F_CLEAR));
    if (!l) {
        CP_CORE_ERRORC("[RV] no memory to bind a record list", int32_t(sizeof(NTM_UI_RV_LINK)), "NTM_UI_RV_ATTACH");
        return 0;
    }
    l->cursor = cursor;
    if (!NTM_CURS_ADD_HOOK(cursor, _NTM_UI_PATCH_RV, reinterpret_cast<uintptr_t>(rv))) {
        MEM_DISPOSE_PTR(&l);
        return 0;
    }
    rv->userData = reinterpret_cast<uintptr_t>(l);
    rv->columnCount = 0;
    for (uint16_t i = 0; i < columnsOf(cursor); i++) {
        rv->columnCount++;
        const bool hidden = cursor->desc.fields[i].flags & NTM_FIELD_F_HIDDEN;
        rv->slots[i].column = uint16_t(i << 3 | (isKey(cursor, i) ? 1u : 0u) << 1 | (hidden ? 1u : 0u));
    }
    N_RV_SETMAX(rv, cursor->recordCount);
    N_RV_AUTO_SIZE_COLUMNS(rv, 1);
    return 1;
}

void _NTM_UI_RV_DETTACH(N_RV *rv)
{
    NTM_UI_RV_LINK *l = linkOf(rv);
    if (!l) return;
    MEM_DISPOSE_PTR(&l);
    rv->userData = 0;
}

void NTM_UI_RV_DETTACH(N_RV *rv)
{
    NTM_CURS *c = NTM_UI_RV_CURSOR(rv);
    if (!linkOf(rv)) return;
    if (_NTM_CURS_EXISTS(c)) NTM_CURS_REM_HOOK(c, _NTM_UI_PATCH_RV, reinterpret_cast<uintptr_t>(rv));
    _NTM_UI_RV_DETTACH(rv);
}

uint32_t NTM_UI_RV_BUTTON_OPTIONS(const NTM_CURS *c)
{
    uint32_t o = 0;
    if (NTM_CURS_GET_ACTION_ACCESS(c, NTM_CURS_ACTION_CREATE)) o |= N_RV_O_ADD;
    if (NTM_CURS_GET_ACTION_ACCESS(c, NTM_CURS_ACTION_DELETE)) o |= N_RV_O_REMOVE;
    if (NTM_CURS_GET_ACTION_ACCESS(c, NTM_CURS_ACTION_MODIFY)) o |= N_RV_O_FOURTH;
    if (NTM_CURS_GET_ACTION_ACCESS(c, NTM_CURS_ACTION_BROWSE)) o |= N_RV_O_THIRD;
    return o;
}

/* ---- drawing --------------------------------------------------------------------------- */

void NTM_UI_RV(N_RV *rv, uint16_t code, uint16_t row, uint16_t column, CP_RECT cell, uint32_t colour)
{
    NTM_CURS *c = NTM_UI_RV_CURSOR(rv);
    if (!c || column >= c->desc.d.fieldCount) return;
    if (code != N_RV_CODE_HEADER && code != N_RV_CODE_CELL) return;
    CPGDI *g = N_RV_GET_GDI(rv);
    uint8_t font[64];
    STR_COPY(font, g->fontName);
    const uint16_t size = g->textSize;
    const NTM_FIELD *f = &c->desc.fields[column];
    if (code == N_RV_CODE_HEADER) {
        GDI_SET_TEXT_SPECS(g, font, isKey(c, column) ? kBold : 0, size);
        DRW_MOVETO(g, int16_t(cell.left + NTM_UI_RV_TEXT_INSET), int16_t(cell.bottom - NTM_UI_RV_TEXT_INSET));
        uint8_t text[256];
        STR_COPY(text, f->name);
        // The first shown column carries the record count.
        bool first = false;
        for (uint16_t i = 0; i < rv->columnCount; i++) {
            if (N_RV_SLOT_HIDDEN(rv->slots[i])) continue;
            first = N_RV_SLOT_NUMBER(rv->slots[i]) == column;
            break;
        }
        if (first) {
            uint8_t count[32];
            STR_C2P((" (" + std::to_string(c->recordCount) + ")").c_str(), count);
            STR_ADD(text, count);
        }
        DRW_STRING(g, text);
        GDI_SET_TEXT_SPECS(g, font, 0, size);
        return;
    }
    GDI_SET_TEXT_SPECS(g, font, 0, size);
    if (!(rv->flags & N_RV_F_BACKGROUNDS)) {
        const int32_t selected = N_RV_GET_SELECTED(rv, row);
        N_RV_SET_DRAW_COLOR(rv, selected, 0, 1, colour);
        DRW_PAINT_RECT(g, &cell);
        N_RV_SET_DRAW_COLOR(rv, selected, 1, 1, colour);
    }
    DRW_MOVETO(g, int16_t(cell.left + NTM_UI_RV_TEXT_INSET), int16_t(cell.bottom - NTM_UI_RV_TEXT_INSET));
    // The application may draw the cell itself: view is the cell, place the context.
    if (_NTM_CALL_CUSTOM_RV_DRAW(c, row, 0, f, &cell, g, column)) return;
    if (row >= c->recordCount) return;
    uint8_t text[256];
    if (NTM_CURS_DATA_TO_STRING(c, 0, f->fieldId, row, text)) DRW_STRING(g, text);
}

/* ---- sorting and the column menu ------------------------------------------------------- */

int32_t NTM_UI_RV_SORT(N_RV *rv, uint32_t column, int32_t descending)
{
    NTM_CURS *c = NTM_UI_RV_CURSOR(rv);
    if (!c || column >= c->desc.d.fieldCount) return 0;
    if (!(CP_CORE_GET_MODKEYS() & CP_MODKEY_SHIFT)) {
        for (uint16_t i = 0; i < rv->columnCount; i++) setMark(rv->slots[i], 0);
        NTM_CURS_UNSORT(c);
    }
    if (N_RV_SLOT *s = N_RV_GET_COL_BY_NUM(rv, column)) setMark(*s, descending ? 2 : 1);
    NTM_CURS_SORT(c, 0, c->desc.fields[column].fieldId, descending, NTM_CURS_SORT_ADD);
    if (!NTM_CURS_SORT(c, 0, 0, 0, NTM_CURS_SORT_NOW)) return 0;
    if (!_NTM_CURS_EXISTS(c) || NTM_UI_RV_CURSOR(rv) != c) return 0;
    _NTM_CALL_RECORD_SWAP(c, 0);
    return 1;
}

CPMENU *_NTM_UI_RV_COLMENU_BUILD(N_RV *rv)
{
    NTM_CURS *c = NTM_UI_RV_CURSOR(rv);
    if (!c) return nullptr;
    CPMENU *menu = CP_MENU_GET(NTM_UI_RV_COLUMN_MENU, 0);
    if (!menu) return nullptr;
    for (uint16_t i = 0; i < c->desc.d.fieldCount; i++) CP_MENU_APPEND_ITEM(menu, c->desc.fields[i].name, 0, 0);
    return menu;
}

void _NTM_UI_RV_COLMENU(N_RV *rv)
{
    CPMENU *menu = _NTM_UI_RV_COLMENU_BUILD(rv);
    if (!menu) return;
    N_RV_HANDLE_COLUMN_POPUP(rv, menu);
    N_RV_AUTO_SIZE_COLUMNS(rv, 1);
    CP_MENU_KILL(menu);
}

/* ---- the cursor hook ------------------------------------------------------------------- */

int32_t _NTM_UI_PATCH_RV(NTM_CURS *c, int32_t code, void *param, uintptr_t user)
{
    auto *rv = reinterpret_cast<N_RV *>(user);
    if (!rv || NTM_UI_RV_CURSOR(rv) != c) return 0;
    const auto *p = static_cast<const NTM_CURS_HOOK_PARAM *>(param);
    switch (code) {
    case NTM_CURS_MSG_CHANGED:
        if (p && p->index < rv->rowCount) N_RV_REDRAW_ONE(rv, p->index);
        break;
    case NTM_CURS_MSG_LIST: {
        const uint32_t old = rv->rowCount;
        NTM_CURS_SORT(c, 0, 0, 0, NTM_CURS_SORT_NOW);
        if (NTM_UI_RV_CURSOR(rv) != c) break;
        N_RV_SETMAX(rv, c->recordCount);
        N_RV_REDRAWHEADERANDFOOTER(rv);
        if (c->recordCount > old) N_RV_AUTO_SIZE_COLUMNS(rv, 1);
        break;
    }
    case NTM_CURS_MSG_QUERY_START:
        setValue(rv, rv->thirdButton, 1);
        setState(rv, rv->fourthButton, 0);
        break;
    case NTM_CURS_MSG_RECEIVED: {
        const uint32_t old = rv->rowCount, now = c->recordCount;
        if (c->sortKeyCount) {
            NTM_CURS_SORT(c, 0, 0, 0, NTM_CURS_SORT_NOW);
            if (NTM_UI_RV_CURSOR(rv) != c) break;
            N_RV_SETMAX(rv, c->recordCount);
        } else if (now > old) {
            N_RV_SETMAX_MODRANGE(rv, now, old, now - 1);
        } else {
            N_RV_SETMAX(rv, now);
        }
        break;
    }
    case NTM_CURS_MSG_QUERY_DONE:
        setValue(rv, rv->thirdButton, 0);
        setState(rv, rv->thirdButton, 1);
        setState(rv, rv->fourthButton, 1);
        N_RV_AUTO_SIZE_COLUMNS(rv, 1);
        break;
    case NTM_CURS_MSG_ABORTED: setState(rv, rv->thirdButton, 0); break;
    case NTM_CURS_MSG_DELETED: setState(rv, rv->removeButton, 1); break;
    case NTM_CURS_MSG_DISPOSED: NTM_UI_RV_DETTACH(rv); break;   // no notice reaches it after this
    default: break;
    }
    return 0;
}

/* ---- the buttons ----------------------------------------------------------------------- */

namespace {

void queryButton(N_RV *rv, NTM_CURS *c)
{
    if (c->pendingCount) {
        NTM_CURS_QUERY_ABORT(c, 0);
        return;
    }
    if (!c->query) {
        NTM_QUERY *q = NTM_QUERY_NEW(&c->desc);
        if (!q) return;
        NTM_CURS_SET_QUERY(c, q);
    }
    const uint32_t seq = c->seqId;
    if (!NTM_UI_QUERY_EDIT(c, c->query)) return;   // cancelled
    if (!_NTM_CURS_EXISTS(c) || c->seqId != seq || !c->query) return;
    if (c->flags & NTM_CURS_F_DETACHED) {
        if (_NTM_CURS_CALL_HOOK(c, NTM_CURS_MSG_VIEW_QUERY, 0, 0)) return;
        if (!_NTM_CURS_EXISTS(c) || c->seqId != seq || !c->query) return;
    }
    if ((c->query->flags & NTM_QUERY_F_DELETE) && !NTM_CURS_GET_ACTION_ACCESS(c, NTM_CURS_ACTION_DELETE)) {
        c->query->flags &= ~NTM_QUERY_F_DELETE;
        SYS_BEEP(1);
        return;
    }
    (void)rv;
    NTM_CURS_QUERY(c, c->query, 0);
}

void newButton(NTM_CURS *c)
{
    if (!NTM_CURS_GET_ACTION_ACCESS(c, NTM_CURS_ACTION_CREATE)) return;
    NTM_UI_RECORD_EDIT(c, 0, 1, c->userAccess);
}

void editButton(N_RV *rv, NTM_CURS *c)
{
    if (!NTM_CURS_GET_ACTION_ACCESS(c, NTM_CURS_ACTION_MODIFY)) return;
    for (uint32_t r : selectedRows(rv)) {
        if (!_NTM_CURS_EXISTS(c) || NTM_UI_RV_CURSOR(rv) != c) return;
        if (!NTM_UI_RECORD_EDIT(c, r, 0, c->userAccess)) return;
    }
}

void deleteButton(N_RV *rv, NTM_CURS *c)
{
    if (!NTM_CURS_GET_ACTION_ACCESS(c, NTM_CURS_ACTION_DELETE)) return;
    if (!CP_STDDLG_ASK_QUESTION(GETRESSTR(NTM_UI_STR_LIST, NTM_UI_STR_ASK_DELETE), 0, 0)) return;
    if (!_NTM_CURS_EXISTS(c) || NTM_UI_RV_CURSOR(rv) != c) return;
    const uint32_t seq = c->seqId;
    const std::vector<uint32_t> rows = selectedRows(rv);
    if (!(c->flags & NTM_CURS_F_DETACHED)) {
        // Marking moves later records down: from the last row up.
        for (auto r = rows.rbegin(); r != rows.rend(); ++r) NTM_CURS_RECORD_DELETE(c, *r, 0);
    } else {
        CU_SET(kWatchCursor);
        for (auto r = rows.rbegin(); r != rows.rend(); ++r) {
            if (_NTM_CURS_CALL_HOOK(c, NTM_CURS_MSG_VIEW_DELETE, *r, 0)) {
                if (_NTM_CURS_EXISTS(c) && c->seqId == seq)
                    CP_STDDLG_ALERT(nullptr, NTM_UI_ALERT_LIST, NTM_UI_ALERT_DELETE_REFUSED, 0);
                break;
            }
            if (!_NTM_CURS_EXISTS(c) || c->seqId != seq) break;
            NTM_CURS_DATA_REMOVE_ONE(c, 0, *r);
        }
        if (_NTM_CURS_EXISTS(c) && c->seqId == seq) _NTM_CURS_CALL_HOOK(c, NTM_CURS_MSG_LIST, c->recordCount, 0);
        CU_RESET();
    }
    if (!_NTM_CURS_EXISTS(c) || c->seqId != seq) return;
    if (NTM_CURS_DELETED_DELETE(c, 0) && NTM_UI_RV_CURSOR(rv) == c) setState(rv, rv->removeButton, 0);
}

uint32_t hitIfPresent(N_RV *rv, uint16_t index)
{
    if (!elementOf(rv, index)) return 0;
    CP_WIND_HIT_ELEMENT(rv->window, index);
    return 1;
}

// Copy: the selected rows' flavours onto the clipboard.
void copyRows(N_RV *rv)
{
    int16_t count = 0;
    NTM_UI_DRAG_DATA *set = NTM_UI_RV_DRAG_CREATE(rv, nullptr, &count);
    if (!set) return;
    CP_CLIP_CLEAR();
    for (int16_t i = 0; i < count; i++) {
        const CPDD_FLAVOR &e = set->entries[i];
        CP_CLIP_SET(reinterpret_cast<const void *>(e.data), e.size, e.flavor);
    }
    NTM_UI_RV_DRAG_DISPOSE(set);
}

void insertDrop(NTM_CURS *c, CPDD_FLAVOR *entries, int32_t count)
{
    NTM_UI_INSERT_DROP(entries, count, c->baseId, c->desc.d.tableId, c->client);
}

}  // namespace

/* ---- the window messages ----------------------------------------------------------------- */

uint32_t NTM_UI_RV_HANDLE_EVENT(N_RV *rv, CPWIND *window, int16_t msg, int16_t a, int16_t index, CPELEMENT *,
                                uintptr_t b)
{
    NTM_CURS *c = NTM_UI_RV_CURSOR(rv);
    if (!c || msg < CP_WM_HIT || msg > CP_WM_PRINT) return 0;
    if (msg >= CP_WM_COPY && !listHasFocus(rv)) return 0;
    const bool onList = index == int16_t(rv->element);
    switch (msg) {
    case CP_WM_HIT:
        if (index == 0) return 0;
        if (index == int16_t(rv->thirdButton)) {
            queryButton(rv, c);
            return 1;
        }
        if (index == int16_t(rv->addButton)) {
            newButton(c);
            return 1;
        }
        if (index == int16_t(rv->fourthButton)) {
            editButton(rv, c);
            return 1;
        }
        if (index == int16_t(rv->removeButton)) {
            deleteButton(rv, c);
            return 1;
        }
        if (onList) {
            const bool fixed = c->flags & NTM_CURS_F_NO_VIEW_SORT;
            uint16_t column = 0;
            const uint32_t r = N_RV_HANDLE_EXTENDED(rv, fixed ? nullptr : NTM_UI_RV_SORT,
                                                    fixed ? nullptr : NTM_UI_RV_DRAG, &column);
            if (r == N_RV_R_OPEN) {
                if ((window->flags & CP_WIND_F_MODAL) && window->classID == NTM_UI_CLASS)
                    CP_WIND_HIT_ELEMENT(window, 1);
                else hitIfPresent(rv, rv->fourthButton);
            } else if (r == N_RV_R_CONTEXT) {
                _NTM_UI_RV_COLMENU(rv);
            }
            return 1;
        }
        return 0;
    case CP_WM_RVSELECT: {
        uint32_t first = 0;
        NTM_DIALLER_FILL(c, 0, N_RV_GET_FIRST_SELECTED_X(rv, &first) ? first : UINT32_MAX);
        return 0;
    }
    case CP_WM_DROP:
        if (!onList) return 0;
        insertDrop(c, reinterpret_cast<CPDD_FLAVOR *>(b), a);
        return 1;
    case CP_WM_RVMOVED: {
        if (!onList) return 0;
        const uint32_t from = uint32_t(uint16_t(a)), to = uint32_t(b);
        if (from >= c->recordCount || to >= c->recordCount || !c->records) return 1;
        N_RV_HANDLE_SWAP_ITEMS(rv, MEM_BUF_GET_DATA(c->records), c->desc.d.recordSize, from, to);
        N_RV_REDRAW(rv);
        _NTM_CALL_RECORD_SWAP(c, 0);
        return 1;
    }
    case CP_WM_COPY: copyRows(rv); return 0;
    case CP_WM_PASTE: {
        if (!CP_CLIP_HAS_FLAVOR(NTM_UI_FLAVOR_CURSOR)) return 0;
        int16_t count = 0;
        NTM_UI_DRAG_DATA *set = NTM_UI_RV_DRAG_CREATE_FROM_CLIPBOARD(&count);
        if (!set) return 0;
        insertDrop(c, set->entries, count);
        NTM_UI_RV_DRAG_DISPOSE(set);
        return 0;
    }
    case CP_WM_CUT:
        copyRows(rv);
        return hitIfPresent(rv, rv->removeButton);
    case CP_WM_SELECTALL: N_RV_SELECT_ALL(rv, 1); return 1;
    case CP_WM_CLEAR:
        if (!elementOf(rv, rv->removeButton)) return 0;
        return hitIfPresent(rv, rv->removeButton);
    case NTM_UI_RV_MSG_FIND:
        if (!elementOf(rv, rv->thirdButton)) return 0;
        return hitIfPresent(rv, rv->thirdButton);
    case CP_WM_PRINT: {
        uint8_t title[256] = {0};
        if (window->view) STR_COPY(title, window->view->title);
        if (!_NTM_CALL_PRINT_INTERCEPT(c, title)) NTM_EXCHANGE_PRINT(c, 0, 0, title);
        return 1;
    }
    default: return 0;
    }
}
