/*
 * rowedit.cpp -- the row view's type-ahead, column sizing, column pop-up,
 * record moves and reorder drag (see rowedit.h).
 *
 * Divisions: editing in place; type-ahead; column sizing; column pop-up;
 * moving records; the reorder drag.
 *
 * The in-place edit: one at a time, for all row views. It is open while
 * sEdit.element is set (the field's element, which exists only then); the
 * row view's flag 0x0100 is set for exactly that time.
 */
#include "controls/rowedit.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "controls/fieldvalue.h"
#include "controls/rowview.h"
#include "controls/textfield.h"
#include "core/core.h"
#include "core/input.h"
#include "core/memory.h"
#include "core/message.h"
#include "core/shell.h"
#include "core/strings.h"
#include "core/timers.h"
#include "draw/draw.h"
#include "draw/gdi.h"
#include "draw/pixels.h"
#include "gui/drag.h"
#include "gui/focus.h"
#include "gui/menu.h"
#include "gui/view.h"
#include "gui/viewdraw.h"
#include "gui/wind.h"
#include "platform/ticks.h"

static STR255 sKeyBuffer;
static uint32_t sKeyExpiry;

constexpr int16_t kWatchCursor = 4;

static uint32_t now(void) { return PLAT_TICKS(); }

// The cell of a slot position and a row, the row need not be visible.
static CP_RECT cellOf(N_RV *rv, uint32_t position, uint32_t row)
{
    CP_RECT r;
    N_RV_GETITEMRECT(&r, rv, 0, 0, position, row);
    return r;
}

static CP_RECT bandOf(N_RV *rv, uint32_t row)
{
    CP_RECT r;
    N_RV_GETITEMRECT(&r, rv, 1, 0, 0, row);
    return r;
}

/* ---------------------------------------------------------------- editing in place */

static struct {
    N_RV *rv;
    int16_t row, column, type;
    CPELEMENT *element;        // the field's element; null: no edit open
    uint16_t elementIndex;
    void *value;
    CPWIND *focusWindow;       // the focus before the edit
    uint16_t focusIndex;
} sEdit;
static N_TN sField;

static uint16_t kindOf(uint32_t type)
{
    switch (type) {
    case N_RV_EDIT_TEXT: case N_RV_EDIT_POPUP: case N_RV_EDIT_PASSWORD: case N_RV_EDIT_SMPTE:
    case N_RV_EDIT_SMPTE_HMS: case N_RV_EDIT_HEX: case N_RV_EDIT_FLOAT:
        return uint16_t(type);
    case N_RV_EDIT_INT: case N_RV_EDIT_INT16: return N_TN_K_INT;
    case N_RV_EDIT_DATE: case N_RV_EDIT_DAY: return N_TN_K_DATE;
    default: return 0;
    }
}

static void loadValue(uint32_t type, const void *v)
{
    switch (type) {
    case N_RV_EDIT_TEXT: case N_RV_EDIT_POPUP: case N_RV_EDIT_PASSWORD:
        N_TN_SETTEXT(&sField, static_cast<const uint8_t *>(v));
        break;
    case N_RV_EDIT_INT: N_TN_SETVAL(&sField, double(*static_cast<const int32_t *>(v))); break;
    case N_RV_EDIT_INT16: N_TN_SETVAL(&sField, double(*static_cast<const int16_t *>(v))); break;
    case N_RV_EDIT_FLOAT: N_TN_SETVAL(&sField, double(*static_cast<const float *>(v))); break;
    case N_RV_EDIT_SMPTE: case N_RV_EDIT_SMPTE_HMS:
        N_TN_SETVALSMPTE(&sField, *static_cast<const uint32_t *>(v));
        break;
    case N_RV_EDIT_HEX: N_TN_SETVALHEX(&sField, *static_cast<const uint32_t *>(v)); break;
    case N_RV_EDIT_DATE: N_TN_SETVALDATEMAC(&sField, *static_cast<const uint32_t *>(v)); break;
    case N_RV_EDIT_DAY:
        sField.day = *static_cast<const int32_t *>(v);
        _N_TN_VALTOTEXT(&sField);
        break;
    default: break;
    }
}

// A double cut to an integer range (a field's value may lie anywhere).
template <class T> static T truncated(double d)
{
    if (!(d == d)) return 0;
    d = std::clamp(d, double(std::numeric_limits<T>::min()), double(std::numeric_limits<T>::max()));
    return T(d);
}

static void storeValue(uint32_t type, void *v)
{
    switch (type) {
    case N_RV_EDIT_TEXT: case N_RV_EDIT_POPUP: case N_RV_EDIT_PASSWORD:
        N_TN_GETTEXT(&sField, static_cast<uint8_t *>(v));
        break;
    case N_RV_EDIT_INT: *static_cast<int32_t *>(v) = truncated<int32_t>(sField.value); break;
    case N_RV_EDIT_INT16: *static_cast<int16_t *>(v) = truncated<int16_t>(sField.value); break;
    case N_RV_EDIT_FLOAT: *static_cast<float *>(v) = float(sField.value); break;
    case N_RV_EDIT_SMPTE: case N_RV_EDIT_SMPTE_HMS: *static_cast<uint32_t *>(v) = sField.timeCode; break;
    case N_RV_EDIT_HEX: *static_cast<uint32_t *>(v) = sField.hexValue; break;
    case N_RV_EDIT_DATE: *static_cast<uint32_t *>(v) = N_TN_GETVALDATEMAC(&sField); break;
    case N_RV_EDIT_DAY: *static_cast<int32_t *>(v) = sField.day; break;
    default: break;
    }
}

void N_RV_HANDLE_TEXT_INPUT_BEGIN_EXTENDED(N_RV *rv, uint32_t row, uint32_t column, uint32_t type, double minimum,
                                           double maximum, void *value, uint16_t options, CP_RECT *cell,
                                           uint16_t fontSize, const uint8_t *fontName)
{
    if (!CP_CORE_GET_APPEARANCE() || !rv || !rv->window || !value) return;
    const uint16_t kind = kindOf(type);
    if (!kind) {
        CP_CORE_ERRORC("[RV] unknown edit type", int32_t(type), "N_RV_HANDLE_TEXT_INPUT_BEGIN");
        return;
    }
    if (sEdit.element) {
        CP_CORE_ERRORC("[RV] an edit is already open", int32_t(row), "N_RV_HANDLE_TEXT_INPUT_BEGIN");
        return;
    }
    if (!N_RV_IS_ROW_VISIBLE(rv, row)) N_RV_SELECT_ITEM_SPECIAL(rv, row, 1);
    CPWIND *w = rv->window;
    sEdit.rv = rv;
    sEdit.row = int16_t(row);
    sEdit.column = int16_t(column);
    ap.lastKey = 0;
    sEdit.focusWindow = CP_WIND_GETFOCUS(&sEdit.focusIndex);

    const N_RV_SLOT *slot = N_RV_GET_COL_BY_NUM(rv, column);
    const uint32_t pos = slot ? uint32_t(slot - rv->slots) : column;
    CP_RECT band, r;
    N_RV_GETITEMRECT(&band, rv, 1, 0, 0, row);
    N_RV_GETNthCOL(&r, rv, rv->headerRect, pos);
    r.top = band.top;
    r.bottom = band.bottom;
    if (cell) {
        r.left = cell->left;
        r.right = cell->right;
        r.bottom = int16_t(r.top + rv->rowHeight - ((rv->flags & N_RV_F_HGRID) ? 1 : 0));
        cell->top = r.top;
        cell->bottom = r.bottom;
    }
    if (!(options & N_TN_O_NOFRAME)) {
        r.top = int16_t(r.top + 1);
        r.left = int16_t(r.left + 1);
    }
    CPELEMENT *e = CP_ELEMENT_ADD(w, 0, 0, &r, 0, nullptr, value);
    if (!e) {
        CP_CORE_ERRORC("[RV] no element for the edit", int32_t(row), "N_RV_HANDLE_TEXT_INPUT_BEGIN");
        return;
    }
    rv->flags |= N_RV_F_EDITING;
    N_RV_REDRAW_ONE(rv, row);
    sEdit.type = int16_t(type);
    sEdit.value = value;
    sEdit.element = e;
    sEdit.elementIndex = e->index;
    CP_WIND_ADD_FOCUS(w, e->index);
    std::memset(static_cast<void *>(&sField), 0, sizeof sField);
    const uint16_t opts = options ? uint16_t(options | N_TN_O_INPLACE | N_TN_O_NOARROWS)
                                  : uint16_t(N_TN_O_INPLACE | N_TN_O_NOFRAME | N_TN_O_NOARROWS);
    static const uint8_t kEmpty[1] = {0};
    if (!N_TN_INIT_EXTENDED(&sField, w, e->index, kEmpty, kind, opts, fontSize, fontName, 0, minimum, maximum)) {
        CP_CORE_ERRORC("[RV] no field for the edit", int32_t(row), "N_RV_HANDLE_TEXT_INPUT_BEGIN");
        N_RV_HANDLE_TEXT_INPUT_END();
        return;
    }
    loadValue(type, value);
    sField.state |= N_TN_S_INPLACE;
    _N_TN_HANDLE_FOCUS(&sField);
}

void N_RV_HANDLE_TEXT_INPUT_BEGIN(N_RV *rv, uint32_t row, uint32_t column, uint32_t type, double minimum,
                                  double maximum, void *value, uint16_t options)
{
    N_RV_HANDLE_TEXT_INPUT_BEGIN_EXTENDED(rv, row, column, type, minimum, maximum, value, options, nullptr, 0,
                                          nullptr);
}

// The edit's element, when it is still the one the edit made.
static CPELEMENT *editElement(void)
{
    if (!sEdit.element || !sEdit.rv || !CP_WIND_EXISTS(sEdit.rv->window)) return nullptr;
    CPELEMENT *e = CP_ELEMENT_FIND_BY_INDEX(sEdit.rv->window->elements, sEdit.elementIndex);
    return e == sEdit.element ? e : nullptr;
}

uint16_t N_RV_HANDLE_TEXT_INPUT_END(void)
{
    CPELEMENT *e = editElement();
    if (!e) {
        sEdit = {};
        return 0;
    }
    N_RV *rv = sEdit.rv;
    CPWIND *w = rv->window;
    const int16_t row = sEdit.row, column = sEdit.column;
    if (ap.lastKey != 27 && sField.element) {
        _N_TN_TEXTTOVAL(&sField);
        storeValue(uint32_t(sEdit.type), sEdit.value);
    }
    rv->flags &= uint16_t(~N_RV_F_EDITING);
    CPWIND *fw = sEdit.focusWindow;
    const uint16_t fi = sEdit.focusIndex;
    sEdit.element = nullptr;
    if (fw && CP_WIND_EXISTS(fw)) CP_WIND_SETFOCUS(fw, fi);
    CP_ELEMENT_KILL(w, e);
    if (w->hook)
        w->hook(w, CP_WM_RVENTRYEND, column, int16_t(rv->element), nullptr, uintptr_t(uint16_t(row)), w->userData);
    sField.state &= uint16_t(~N_TN_S_INPLACE);
    if (CP_WIND_EXISTS(w)) N_RV_REDRAW_ONE(rv, uint32_t(uint16_t(row)));
    const uint16_t index = rv->element;
    sEdit = {};
    return index;
}

int32_t _N_RV_IN_TEXT_ENTRY(CPWIND *window)
{
    return editElement() && (!window || sEdit.rv->window == window) ? 1 : 0;
}

void _N_RV_FORGET_TEXT_INPUT(N_RV *rv)
{
    if (!rv || sEdit.rv != rv) return;
    if (CPELEMENT *e = editElement()) CP_ELEMENT_KILL(rv->window, e);
    rv->flags &= uint16_t(~N_RV_F_EDITING);
    sEdit = {};
}

/* ---------------------------------------------------------------- type-ahead */

// The slot searched: the shown slot of the key column, else the first
// shown slot with a sort mark, else the first shown slot; -1 none.
static int32_t searchedSlot(N_RV *rv)
{
    int32_t marked = -1, first = -1;
    for (uint32_t i = 0; i < rv->columnCount; i++) {
        const N_RV_SLOT &s = rv->slots[i];
        if (N_RV_SLOT_HIDDEN(s)) continue;
        if (N_RV_SLOT_NUMBER(s) == rv->keyColumn) return int32_t(i);
        if (marked < 0 && N_RV_SLOT_MARK(s)) marked = int32_t(i);
        if (first < 0) first = int32_t(i);
    }
    return marked >= 0 ? marked : first;
}

int32_t N_RV_AUTO_KEYFIND(N_RV *rv, uint32_t key)
{
    if (key < 32 || key > 126) {
        sKeyBuffer[0] = 0;
        return 0;
    }
    if (!rv || !rv->window) return 0;
    if ((rv->window->flags & CP_WIND_F_SUSPENDED) && !GDI_IS_OVERIDE()) return 0;
    CPGDI *g = N_RV_GET_GDI(rv);
    CPGDISAVE save{};
    GDI_ENTER(g, &save);
    GDI_SET_DRAW_LOCK(g, 1);
    const uint32_t t = now();
    if (sKeyBuffer[0] && t < sKeyExpiry) {
        if (sKeyBuffer[0] < 255) sKeyBuffer[++sKeyBuffer[0]] = uint8_t(key);
    } else {
        sKeyBuffer[0] = 1;
        sKeyBuffer[1] = uint8_t(key);
    }
    sKeyExpiry = t + N_RV_KEYFIND_TICKS;
    const int32_t slot = searchedSlot(rv);
    if (slot < 0) {
        GDI_SET_DRAW_LOCK(g, 0);
        GDI_LEAVE(g, &save);
        return 0;
    }
    const uint32_t column = N_RV_SLOT_NUMBER(rv->slots[slot]);
    const uint32_t colour = uint32_t(CP_VIEW_IS_COLOR(rv->window->view));
    int64_t found = -1;
    for (uint32_t row = 0; row < rv->rowCount && found < 0; row++) {
        if (rv->flags & N_RV_F_ROWSTART) N_RV_CALLROWDRAW(rv, N_RV_CODE_ROWSTART, row, 0, bandOf(rv, row), colour, 0);
        gSTRCAP[0] = 0;
        gSTRCAPSTATE = 1;
        N_RV_CALLROWDRAW(rv, N_RV_CODE_CELL, row, column, cellOf(rv, uint32_t(slot), row), colour, N_RV_MODE_CAPTURE);
        if (gSTRCAPSTATE || !gSTRCAP[0]) continue;
        if (gSTRCAP[0] > sKeyBuffer[0]) gSTRCAP[0] = sKeyBuffer[0];
        if (STR_COMPARE(gSTRCAP, sKeyBuffer) == 0) found = row;
    }
    gSTRCAPSTATE = 0;
    GDI_SET_DRAW_LOCK(g, 0);
    GDI_LEAVE(g, &save);
    if (found >= 0) N_RV_SELECT_ITEM_SPECIAL(rv, uint32_t(found), 2);
    return 1;
}

/* ---------------------------------------------------------------- column sizing */

void N_RV_AUTO_SIZE_COLUMNS(N_RV *rv, uint32_t visibleOnly)
{
    if (!rv || !rv->window) return;
    // Made for each measuring: its pen must not outlive the GUI's pens.
    CPGDI scratch{};
    if (!GDI_NEW(&scratch, 8, 8, 1, 0)) {
        CP_CORE_ERRORC("[RV] no scratch context for measuring", 0, "N_RV_AUTO_SIZE_COLUMNS");
        return;
    }
    CPGDISAVE save{};
    GDI_ENTER(&scratch, &save);
    if (!GDI_SET_OVERRIDE(&scratch)) {   // someone else measures or prints
        GDI_LEAVE(&scratch, &save);
        GDI_DISPOSE(&scratch);
        return;
    }
    GDI_SET_TEXT_SPECS(&scratch, ap.fontName[3], 0, ap.fontSize[3]);
    bool changed = false;

    if (rv->columnCount && rv->headerHeight) {
        for (uint32_t pos = 0; pos < rv->columnCount; pos++) {
            N_RV_SLOT &s = rv->slots[pos];
            if (N_RV_SLOT_HIDDEN(s)) continue;
            const uint16_t old = s.width;
            s.width = 8;
            CP_RECT c;
            N_RV_GETNthCOL(&c, rv, rv->headerRect, pos);
            c.right = int16_t(c.left + 8);
            DRW_MOVETO(&scratch, c.left, c.bottom);
            N_RV_CALLROWDRAW(rv, N_RV_CODE_HEADER, 0, N_RV_SLOT_NUMBER(s), c, 1, N_RV_SLOT_MARK(s) | N_RV_MODE_MEASURE);
            const int32_t pen = scratch.penPos.h;
            if (pen != c.left && pen > c.left - 7) s.width = uint16_t(std::clamp(pen - c.left + 15, 8, 0xFFFF));
            changed = changed || s.width != old;
        }
    }

    bool watch = false;
    if (rv->rowCount) {
        uint32_t timer = now() + 30;
        uint32_t from = 0, to = rv->rowCount;
        if (visibleOnly) {
            from = std::min(rv->firstVisible, rv->rowCount);
            to = std::min(rv->rowCount, rv->firstVisible + rv->visibleRows);
        }
        for (uint32_t pos = 0; pos < rv->columnCount; pos++) {
            N_RV_SLOT &s = rv->slots[pos];
            if (N_RV_SLOT_HIDDEN(s)) continue;
            for (uint32_t row = from; row < to; row++) {
                CP_TIMERS_IDLE();
                if (timer && now() > timer) {
                    CU_SET(kWatchCursor);
                    watch = true;
                    timer = 0;
                }
                if (rv->flags & N_RV_F_ROWSTART)
                    N_RV_CALLROWDRAW(rv, N_RV_CODE_ROWSTART, row, 0, bandOf(rv, row), 1, 0);
                CP_RECT c = cellOf(rv, pos, row);
                c.right = int16_t(c.left + s.width);
                DRW_MOVETO(&scratch, c.left, c.bottom);
                N_RV_CALLROWDRAW(rv, N_RV_CODE_CELL, row, N_RV_SLOT_NUMBER(s), c, 1,
                                 N_RV_SLOT_MARK(s) | N_RV_MODE_MEASURE);
                const int32_t pen = scratch.penPos.h;
                if (pen != c.left && pen > c.left + s.width - 8) {
                    s.width = uint16_t(std::clamp(pen - c.left + 8, 8, 0xFFFF));
                    changed = true;
                }
            }
        }
    }
    if (watch) CU_RESET();
    GDI_SET_OVERRIDE(nullptr);
    GDI_LEAVE(&scratch, &save);
    GDI_DISPOSE(&scratch);
    _N_RV_SETUP_HSCROLL(rv);
    if (changed) N_RV_REDRAW(rv);
}

/* ---------------------------------------------------------------- column pop-up */

void N_RV_HANDLE_COLUMN_POPUP(N_RV *rv, CPMENU *menu)
{
    if (!rv || !rv->window || !rv->window->view || !menu) return;
    for (uint32_t i = 0; i < rv->columnCount; i++)
        CP_MENU_SET_ITEM_CHECK(menu, N_RV_SLOT_NUMBER(rv->slots[i]) + 1u, !N_RV_SLOT_HIDDEN(rv->slots[i]));
    CP_POINT local{}, global{};
    CP_VIEW_GET_LOCAL_MOUSE_FROM_CLICK(rv->window->view, &local);
    local.v = int16_t(local.v - 5);
    local.h = int16_t(local.h - 20);
    CP_VIEW_LOCAL_TO_GLOBAL_POINT(rv->window->view, &local, &global);
    const int16_t item = CP_MENU_POPUP(menu, (uint32_t(uint16_t(global.v)) << 16) | uint16_t(global.h), 0, nullptr);
    if (item < 1 || item > rv->columnCount) return;
    bool changed = false;
    for (uint32_t i = 0; i < rv->columnCount; i++) {
        if (N_RV_SLOT_NUMBER(rv->slots[i]) != uint32_t(item - 1)) continue;
        rv->slots[i].column ^= 1;
        changed = true;
    }
    if (!changed) return;
    _N_RV_SETUP_HSCROLL(rv);
    N_RV_REDRAW(rv);
}

/* ---------------------------------------------------------------- moving records */

int32_t N_RV_HANDLE_SWAP_ITEMS(N_RV *rv, void *records, uint32_t size, uint32_t from, uint32_t to)
{
    if (!rv || !records || !size) return 0;
    auto *tmp = static_cast<uint8_t *>(MEM_NEW_PTR(size, MEM_F_ALLOC));
    if (!tmp) {
        CP_CORE_ERRORC("[RV] no memory to move a record", int32_t(size), "N_RV_HANDLE_SWAP_ITEMS");
        return 0;
    }
    auto *base = static_cast<uint8_t *>(records);
    auto at = [&](uint32_t i) { return base + size_t(i) * size; };
    if (CP_CORE_GET_MODKEYS() & (CP_MODKEY_OPTION | CP_MODKEY_CMD)) {
        std::memcpy(tmp, at(from), size);
        std::memcpy(at(from), at(to), size);
        std::memcpy(at(to), tmp, size);
        N_RV_REDRAW_ONE(rv, from);
        N_RV_REDRAW_ONE(rv, to);
    } else if (from != to) {
        std::memcpy(tmp, at(from), size);
        if (from > to) {
            std::memmove(at(to + 1), at(to), size_t(from - to) * size);
            for (uint32_t r = to + 1; r <= from; r++) N_RV_REDRAW_ONE(rv, r);
        } else {
            std::memmove(at(from), at(from + 1), size_t(to - from) * size);
            for (uint32_t r = from; r < to; r++) N_RV_REDRAW_ONE(rv, r);
        }
        std::memcpy(at(to), tmp, size);
        N_RV_REDRAW_ONE(rv, to);
    }
    MEM_DISPOSE_PTR(&tmp);
    return 1;
}

/* ---------------------------------------------------------------- the reorder drag */

void _N_RV_HANDLE_EXTENDED_DRAG(N_RV *rv)
{
    if (!rv || !rv->window) return;
    CP_RECT bounds;
    if (N_RV_GET_MAX_SELECTED(rv, &bounds) != 1) return;
    uint32_t row = 0;
    if (!N_RV_GET_FIRST_SELECTED_X(rv, &row)) return;
    static const char kData[] = "Hoi";
    CPDD_FLAVOR f{};
    f.flavor = CPDD_FLAVOR_SWAP;
    f.data = reinterpret_cast<uintptr_t>(kData);
    f.size = 3;
    CP_RECT r;
    N_RV_GETITEMRECT(&r, rv, 1, 0, 0, row);
    CP_DRAG(rv->window, rv->element, &f, 1, &r, &r, CPDD_F_SELFDROP | CPDD_F_OUTLINE);
}
