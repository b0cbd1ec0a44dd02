/*
 * rowedit.cpp -- the row view's type-ahead, column sizing, column pop-up,
 * record moves and reorder drag (see rowedit.h).
 *
 * Divisions: type-ahead; column sizing; column pop-up; moving records;
 * the reorder drag.
 */
#include "controls/rowedit.h"

#include <algorithm>
#include <cstring>

#include "controls/rowview.h"
#include "core/input.h"
#include "core/memory.h"
#include "core/message.h"
#include "core/shell.h"
#include "core/strings.h"
#include "core/timers.h"
#include "gui/drag.h"
#include "gui/draw.h"
#include "gui/gdi.h"
#include "gui/menu.h"
#include "gui/pixels.h"
#include "gui/view.h"
#include "gui/viewdraw.h"
#include "gui/wind.h"
#include "platform/ticks.h"

static STR255 sKeyBuffer;
static uint32_t sKeyExpiry;
static CPGDI sScratch;
static bool sScratchMade;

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
    if (!sScratchMade) {
        if (!GDI_NEW(&sScratch, 8, 8, 1, 0)) {
            CP_CORE_ERRORC("[RV] no scratch context for measuring", 0, "N_RV_AUTO_SIZE_COLUMNS");
            return;
        }
        sScratchMade = true;
    }
    CPGDISAVE save{};
    GDI_ENTER(&sScratch, &save);
    if (!GDI_SET_OVERRIDE(&sScratch)) {   // someone else measures or prints
        GDI_LEAVE(&sScratch, &save);
        return;
    }
    GDI_SET_TEXT_SPECS(&sScratch, ap.fontName[3], 0, ap.fontSize[3]);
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
            DRW_MOVETO(&sScratch, c.left, c.bottom);
            N_RV_CALLROWDRAW(rv, N_RV_CODE_HEADER, 0, N_RV_SLOT_NUMBER(s), c, 1, N_RV_SLOT_MARK(s) | N_RV_MODE_MEASURE);
            const int32_t pen = sScratch.penPos.h;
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
                if (rv->flags & N_RV_F_ROWSTART) N_RV_CALLROWDRAW(rv, N_RV_CODE_ROWSTART, row, 0, bandOf(rv, row), 1, 0);
                CP_RECT c = cellOf(rv, pos, row);
                c.right = int16_t(c.left + s.width);
                DRW_MOVETO(&sScratch, c.left, c.bottom);
                N_RV_CALLROWDRAW(rv, N_RV_CODE_CELL, row, N_RV_SLOT_NUMBER(s), c, 1, N_RV_SLOT_MARK(s) | N_RV_MODE_MEASURE);
                const int32_t pen = sScratch.penPos.h;
                if (pen != c.left && pen > c.left + s.width - 8) {
                    s.width = uint16_t(std::clamp(pen - c.left + 8, 8, 0xFFFF));
                    changed = true;
                }
            }
        }
    }
    if (watch) CU_RESET();
    GDI_SET_OVERRIDE(nullptr);
    GDI_LEAVE(&sScratch, &save);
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
