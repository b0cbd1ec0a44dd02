/*
 * viewlayer.cpp -- the six layer tables, stacking, hiliting, suspend and
 * resume, docked toolbars, system events and the cursor.
 *
 * Invariants:
 *  (1) a view with a window and a layer flag is in exactly one table, the
 *      one its kind's precedence names; drawers and faceless views in none.
 *  (2) a table with entries has a block; the last entry's removal frees it.
 *  (3) after _CP_VIEW_LAYER_CHECK_Z_ORDER the window server's order of the
 *      views' windows is the walk order of the tables.
 */
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "core/core.h"
#include "core/desktop.h"
#include "core/input.h"
#include "core/message.h"
#include "core/resources.h"
#include "core/shell.h"
#include "core/tools.h"
#include "draw/draw.h"
#include "gui/view.h"
#include "gui/viewdraw.h"
#include "gui/wind.h"
#include "platform/display.h"

// Keeps the views' windows stacked in six layers, background at the bottom and front at the top,
// each a table whose last entry is its topmost view. Adding, removing and restacking change the
// tables first or alongside the window server, and the z-order check then replays the tables to
// the server and ends in a hilite check. Hiliting depends on the tables, on which views are shown,
// and on ap.foreground. Mouse-downs arrive with a window, are mapped back to a live view, and then
// end in an activation, a tracking loop or a call to the view's hook. The cursor calls at the end
// share nothing with the tables but gOLDCURS, the id last set.
CPVIEW **gVIEW_BCK, **gVIEW_DOC, **gVIEW_PAL, **gVIEW_TBR, **gVIEW_DLG, **gVIEW_FRT;
uint16_t gNUM_VIEW_BCK, gNUM_VIEW_DOC, gNUM_VIEW_PAL, gNUM_VIEW_TBR, gNUM_VIEW_DLG, gNUM_VIEW_FRT;
// The id now showing, with 0 for the arrow. CU_SET compares against it, so anything that changes
// the cursor without updating it would make the next CU_SET of the same id do nothing.
int16_t gOLDCURS;

namespace {

// Holds the addresses of the globals, not their values, because adding or deleting an entry can
// replace the block or change the count. Reading through the pair gives the current state.
struct Layer {
    CPVIEW ***table;
    uint16_t *count;
};
// Back to front.
const Layer kLayers[6] = {
    {&gVIEW_BCK, &gNUM_VIEW_BCK}, {&gVIEW_DOC, &gNUM_VIEW_DOC}, {&gVIEW_PAL, &gNUM_VIEW_PAL},
    {&gVIEW_TBR, &gNUM_VIEW_TBR}, {&gVIEW_DLG, &gNUM_VIEW_DLG}, {&gVIEW_FRT, &gNUM_VIEW_FRT},
};

// The layer of a kind by the precedence background, document, palette,
// toolbar, dialog, front; -1 for none.
int layerOf(uint32_t kind)
{
    // The order of these tests settles kinds with several layer flags: one with both the palette
    // and the front flag lands in layer 2, not 5. Add, delete and lookup all go through here, so a
    // view's layer flags must not change while it is in a table, or the delete would search the
    // wrong one.
    if (kind & CP_VIEW_K_BACKGROUND) return 0;
    if (kind & CP_VIEW_K_DOCUMENT) return 1;
    if (kind & CP_VIEW_K_PALETTE) return 2;
    if (kind & (CP_VIEW_K_TOOLBAR_T | CP_VIEW_K_TOOLBAR_B)) return 3;
    if (kind & CP_VIEW_K_DIALOG) return 4;
    if (kind & CP_VIEW_K_FRONT) return 5;
    return -1;
}

int32_t indexIn(CPVIEW **t, uint16_t n, const CPVIEW *v)
{
    // Plain search by address; -1 means absent, which the deletion relies on to stay harmless for
    // a view that was not added.
    for (uint16_t i = 0; i < n; i++)
        if (t[i] == v) return i;
    return -1;
}

CPVIEW *topShown(int layer)
{
    // Searches from the end because the end is the top. Hidden views keep their place in the table
    // and are passed over, so the result can be null although the table has entries.
    const Layer &l = kLayers[layer];
    for (int32_t i = int32_t(*l.count) - 1; i >= 0; i--)
        if ((*l.table)[i]->shown) return (*l.table)[i];
    return nullptr;
}

// A view without a hook answers 0, which callers read as not handled, so the default action
// follows.
uint32_t callHook(CPVIEW *v, uint16_t msg, void *p) { return v->hook ? v->hook(v, msg, p, v->hookData) : 0; }

bool faceless(void) { return ap.flags & CP_AP_F_FACELESS; }

uint32_t behaviourWindowFlags(void)
{
    // Without a behaviour record the flags read as 0, that is, with the options tested here off.
    const CP_APBE_BEHA *b = CP_CORE_GET_BEHAVIOR();
    return b ? b->windowFlags : 0;
}


// While the primary button is down, turns the event loop; the last mouse
// position seen (starting at `from`).
CP_POINT trackMouse(CP_POINT from)
{
    // Only a change seen across an event cycle replaces the starting point, so if the mouse never
    // moves the result is `from` and not an older ap.mouse. The loop also ends when the
    // application is quitting, even with the button held.
    CP_POINT m = from;
    while (gMACOS && gMACOS->buttons[0] && !gMACOS->quit) {
        const CP_POINT before = ap.mouse;
        _Mac_EventCycle(0);
        if (ap.mouse.v != before.v || ap.mouse.h != before.h) m = ap.mouse;
    }
    return m;
}

// TrackGoAway / TrackBox: released inside the part.
bool trackPart(CPVIEW *v, int16_t part, CP_POINT where)
{
    PLAT_RECT r;
    // The part's rectangle is taken once, before tracking. Only the release point counts: dragging
    // out and back in still triggers the part, while releasing outside cancels it.
    if (!PLAT_COMP_PART_RECT(v->window, part, &r)) return false;
    const CP_POINT up = trackMouse(where);
    return DRW_POINT_IN_RECT(CP_RECT{r.top, r.left, r.bottom, r.right}, up);
}

}  // namespace

/* ---- tables ----------------------------------------------------------------- */

CPVIEW **_CP_VIEW_LAYER_GET_TABLE(uint32_t kind, uint16_t *count, CPVIEW **above)
{
    // The result and the count describe the view's own layer; `above` gets the bottom view of the
    // nearest layer over it that has entries. For a document with no palettes but two toolbars,
    // layer 2 is passed over and `above` is entry 0 of the toolbar table. It stays null when
    // nothing lies higher.
    if (above) *above = nullptr;
    const int l = layerOf(kind);
    if (l < 0) {
        CP_CORE_ERRORC("View not in table (should never happen)", 0, nullptr);
        if (count) *count = 0;
        return nullptr;
    }
    if (count) *count = *kLayers[l].count;
    if (above)
        for (int k = l + 1; k < 6; k++)
            if (*kLayers[k].count) {
                *above = (*kLayers[k].table)[0];
                break;
            }
    return *kLayers[l].table;
}

int32_t _CP_VIEW_LAYER_ADD(CPVIEW *view)
{
    const int l = view ? layerOf(view->kind) : -1;
    // The block grows before the count does, so a failed allocation leaves table and count
    // agreeing. The same error is raised for a null view or a kind without a layer.
    if (l < 0 || !MEM_DB_ADD_AT_END(kLayers[l].table, sizeof(CPVIEW *), 5)) {
        CP_CORE_ERRORC("View not in table (out of mem)", 0, nullptr);
        return 0;
    }
    uint16_t &n = *kLayers[l].count;
    (*kLayers[l].table)[n++] = view;
    return 1;
}

void _CP_VIEW_LAYER_DEL(CPVIEW *view)
{
    const int l = view ? layerOf(view->kind) : -1;
    if (l < 0) return;
    uint16_t &n = *kLayers[l].count;
    const int32_t i = indexIn(*kLayers[l].table, n, view);
    if (i < 0) return;
    // The count drops only when the entry has really been removed, which keeps it in step with the
    // block.
    if (MEM_DB_DELETE_BY_INDEX(kLayers[l].table, sizeof(CPVIEW *), uint32_t(i))) n--;
}

void _CP_VIEW_SEND_FRONT(CPVIEW *view)
{
    if (view && view->window && !(view->kind & CP_VIEW_K_DRAWER)) PLAT_COMP_BRING_TO_FRONT(view->window);
}

void _CP_VIEW_SEND_AFTER(CPVIEW *view, CPVIEW *other)
{
    if (!view || !other || view == other || (view->kind & CP_VIEW_K_DRAWER)) return;
    // Puts the view's window behind the other's. Both windows must exist; drawers are left out
    // because they are not stacked through the tables.
    if (view->window && other->window) PLAT_COMP_SEND_BEHIND(view->window, other->window);
}

void _CP_VIEW_LAYER_VIEW_TO_FRONT(CPVIEW *view)
{
    if (!view) return;
    uint16_t n = 0;
    CPVIEW *above = nullptr;
    CPVIEW **t = _CP_VIEW_LAYER_GET_TABLE(view->kind, &n, &above);
    if (!t || n == 0) return;
    int32_t i = indexIn(t, n, view);
    if (i < 0) i = 0;
    // The top of a layer is directly behind the bottom view of the next layer in use; only when
    // nothing lies above may the window go to the very front.
    if (above)
        _CP_VIEW_SEND_AFTER(view, above);
    else
        _CP_VIEW_SEND_FRONT(view);
    if (n >= 2 && i != n - 1) {
        CPVIEW *moving = t[i];
        // Closes the gap and puts the view last. With entries A B C D and B moving, C and D slide
        // down one place and the table becomes A C D B.
        memmove(&t[i], &t[i + 1], sizeof(CPVIEW *) * size_t(n - 1 - i));
        t[n - 1] = moving;
    }
    _CP_VIEW_LAYER_CHECK_Z_ORDER();
}

void _CP_VIEW_LAYER_VIEW_TO_BACK(CPVIEW *view)
{
    if (!view) return;
    uint16_t n = 0;
    CPVIEW **t = _CP_VIEW_LAYER_GET_TABLE(view->kind, &n, nullptr);
    if (!t || n == 0) return;
    const int32_t i = indexIn(t, n, view);
    // Already at the bottom, or not in the table: nothing moves, but the hilites are still
    // checked.
    if (i <= 0) {
        _CP_VIEW_LAYER_CHECK_HILITE();
        return;
    }
    // Must come before the shift, while t[0] is still the old bottom view: the window goes behind
    // that one and so stays above the lower layers.
    _CP_VIEW_SEND_AFTER(view, t[0]);
    memmove(&t[1], &t[0], sizeof(CPVIEW *) * size_t(i));
    t[0] = view;
    _CP_VIEW_LAYER_CHECK_HILITE();
}

void _CP_VIEW_LAYER_CHECK_Z_ORDER(void)
{
    // Rebuilds the server's order from the tables: the topmost view goes to the front and each
    // following one behind its predecessor. Hidden views take part too, so they come back in the
    // right place when shown.
    CPVIEW *prev = nullptr;
    for (int l = 5; l >= 0; l--)
        for (int32_t i = int32_t(*kLayers[l].count) - 1; i >= 0; i--) {
            CPVIEW *v = (*kLayers[l].table)[i];
            if (!prev)
                _CP_VIEW_SEND_FRONT(v);
            else
                _CP_VIEW_SEND_AFTER(v, prev);
            prev = v;
        }
    _CP_VIEW_LAYER_CHECK_HILITE();
}

/* ---- hiliting ---------------------------------------------------------------- */

int32_t _CP_VIEW_SHOULD_BE_HILITED(const CPVIEW *view)
{
    if (!view) return 0;
    const CPVIEW *d = CP_VIEW_GET_TOP_DIALOG();
    // Nothing is hilited while the application is in the background. Otherwise front and
    // background views always are, and the top dialog too. A shown dialog takes the hilite from
    // documents, palettes, toolbars and any dialog below it; without one, only the top document
    // has it.
    const int32_t f = ap.foreground ? 1 : 0;
    if ((view->kind & (CP_VIEW_K_FRONT | CP_VIEW_K_BACKGROUND)) || view == d) return f;
    if ((view->kind & CP_VIEW_K_DOCUMENT) && view == CP_VIEW_GET_TOP_WINDOW() && !d) return f;
    if ((view->kind & (CP_VIEW_K_PALETTE | CP_VIEW_K_TOOLBAR_T | CP_VIEW_K_TOOLBAR_B)) && !d) return f;
    return 0;
}

void _CP_VIEW_LAYER_CHECK_HILITE(void)
{
    for (int l = 0; l < 6; l++)
        for (uint16_t i = 0; i < *kLayers[l].count; i++) {
            CPVIEW *v = (*kLayers[l].table)[i];
            const int32_t want = _CP_VIEW_SHOULD_BE_HILITED(v);
            // Calling only on a difference matters: _CP_VIEW_SET_HILITE invalidates the window
            // even when the state stays the same.
            if (CP_VIEW_IS_HILITED(v) != want) _CP_VIEW_SET_HILITE(v, want);
        }
}

void _CP_VIEW_SET_HILITE(CPVIEW *view, int32_t on)
{
    if (!view) return;
    // Reduced to 0 or 1 so that the comparisons with the stored state hold for any non-zero
    // argument.
    on = on ? 1 : 0;
    if (!(view->kind & CP_VIEW_K_DRAWER) && view->window) {
        PLAT_COMP_HILITE(view->window, on);
        PLAT_COMP_INVAL(view->window, nullptr);
    }
    if (view->hilited == on) return;
    // Stored before the drawing and the hook call, so both find the new state in the view. The
    // hook runs only on a real change.
    view->hilited = uint8_t(on);
    if (view->kind & CP_VIEW_K_GROW) {   // the grow box and the frame show the hilite
        CPGDISAVE save;
        GDI_ENTER(&view->gdi, &save);
        CP_VIEW_DRAW_GROW(view);
        _CP_VIEW_DRAW_FRAME(view);
        GDI_LEAVE(&view->gdi, &save);
    }
    callHook(view, on ? CP_VIEW_M_HILITE : CP_VIEW_M_UNHILITE, nullptr);
}

/* ---- queries ------------------------------------------------------------------ */

CPVIEW *CP_VIEW_GET_TOP_BACKMOST(void) { return topShown(0); }
CPVIEW *CP_VIEW_GET_TOP_WINDOW(void) { return topShown(1); }
CPVIEW *CP_VIEW_GET_TOP_PALETTE(void) { return topShown(2); }
CPVIEW *CP_VIEW_GET_TOP_DIALOG(void) { return topShown(4); }
CPVIEW *CP_VIEW_GET_TOP_FRONTMOST(void) { return topShown(5); }

int32_t CP_VIEW_IS_FRONT(const CPVIEW *view)
{
    // A hidden view is never front. Toolbars, and kinds none of the tests name, count as front as
    // soon as they are visible, so a click on them does not go through activation.
    if (!CP_VIEW_IS_VISIBLE(view)) return 0;
    const uint32_t k = view->kind;
    if (k & CP_VIEW_K_DOCUMENT) return view == CP_VIEW_GET_TOP_WINDOW();
    if (k & CP_VIEW_K_BACKGROUND) return view == CP_VIEW_GET_TOP_BACKMOST();
    if (k & CP_VIEW_K_DIALOG) return view == CP_VIEW_GET_TOP_DIALOG();
    if ((k & CP_VIEW_K_FRONT) && !(k & CP_VIEW_K_PALETTE)) return view == CP_VIEW_GET_TOP_FRONTMOST();
    if (k & CP_VIEW_K_PALETTE) return view == CP_VIEW_GET_TOP_PALETTE();
    return 1;
}

CPVIEW *CP_VIEW_WALK_TOP_DOWN(int16_t n, int32_t shownOnly)
{
    // Each call starts again from the top and counts n down over the matching views. Callers step
    // n from 0 until null comes back, so restacking between two calls shifts the numbering.
    if (faceless() || n < 0) return nullptr;
    for (int l = 5; l >= 0; l--)
        for (int32_t i = int32_t(*kLayers[l].count) - 1; i >= 0; i--) {
            CPVIEW *v = (*kLayers[l].table)[i];
            if (shownOnly && !v->shown) continue;
            if (n-- == 0) return v;
        }
    return nullptr;
}

/* ---- application state and toolbars -------------------------------------------- */

void _CP_VIEW_SUSRES(uint32_t resume)
{
    if (faceless()) return;
    const uint32_t floating = CP_VIEW_K_PALETTE | CP_VIEW_K_TOOLBAR_T | CP_VIEW_K_TOOLBAR_B;
    // Without this bit the floating views stay up and only order and hilites are refreshed. The
    // hilite check reads ap.foreground, so that must already hold the new state when this is
    // called.
    if (!(behaviourWindowFlags() & 2)) {
        if (resume)
            _CP_VIEW_LAYER_CHECK_Z_ORDER();
        else
            _CP_VIEW_LAYER_CHECK_HILITE();
        return;
    }
    if (!resume) {
        for (CPVIEW *v = gVIEWLIST; v; v = v->next) {
            if (!(v->kind & floating)) continue;
            // Remembers which palettes and toolbars were up, so that resuming brings back those
            // and not the ones the user had hidden.
            v->shownBeforeSuspend = CP_VIEW_IS_VISIBLE(v) ? 1 : 0;
            if (v->shownBeforeSuspend) CP_VIEW_HIDE(v);
        }
        _CP_VIEW_LAYER_CHECK_HILITE();
        return;
    }
    for (CPVIEW *v = gVIEWLIST; v; v = v->next) {
        if (!(v->kind & floating) || !v->shownBeforeSuspend) continue;
        CP_VIEW_SHOW(v);
        // Cleared once used, so a second resume without a suspend between does not show a view
        // hidden since.
        v->shownBeforeSuspend = 0;
    }
    _CP_VIEW_LAYER_CHECK_Z_ORDER();
}

void _CP_VIEW_CLEANUP_STICKIES(void)
{
    // A reference, so ap.desktopRect itself shrinks toolbar by toolbar and ends as the area left
    // for other windows. With usable rows 20 to 600, a top toolbar 30 high goes to 20 and moves
    // the top to 50; a bottom one 25 high goes to 575, which becomes the new bottom. The order of
    // gVIEWLIST decides which toolbar lies outermost.
    CP_RECT &r = ap.desktopRect;
    r = gDESKTOP.mainUsable;
    for (CPVIEW *v = gVIEWLIST; v; v = v->next) {
        if (!v->shown) continue;
        const bool top = (v->kind & CP_VIEW_K_TOOLBAR_T) && !(v->kind & CP_VIEW_K_TOOLBAR_B);
        const bool bottom = v->kind & CP_VIEW_K_TOOLBAR_B;
        if (!top && !bottom) continue;
        int16_t h = 0, vv = 0;
        CP_VIEW_GET_POS(v, &h, &vv);
        const int16_t height = v->gdi.bounds.bottom;
        if (top) {
            if (h != r.left || vv != r.top) CP_VIEW_SET_POS_EXTENDED(v, r.left, r.top, 1);
            r.top = int16_t(r.top + height);
        } else {
            if (h != r.left || vv != r.bottom - height) CP_VIEW_SET_POS_EXTENDED(v, r.left, int16_t(r.bottom - height), 1);
            r.bottom = int16_t(r.bottom - height);
        }
        if (v->gdi.bounds.right != r.right - r.left) {
            CP_VIEW_SET_SIZE(v, int16_t(r.right - r.left), height, 1);
            // Sent with a null pointer after the size is set, as a notice; in _CP_VIEW_TRACK_GROW
            // the same message carries the wanted size and lets the hook take over.
            callHook(v, CP_VIEW_M_SIZE, nullptr);
        }
    }
}

/* ---- system events ------------------------------------------------------------ */

CPVIEW *_CP_VIEW_GET_VIEW(PLAT_SURFACE *window)
{
    if (!window) return nullptr;
    CPVIEW *v = static_cast<CPVIEW *>(PLAT_COMP_GET_REFCON(window));
    // The stored pointer is checked against the existing views before use, so an event for a
    // window whose view is gone is dropped.
    return CP_VIEW_EXISTS(&v) ? v : nullptr;
}

void _CP_VIEW_UPDATE(CPVIEW *view)
{
    if (view) _CP_VIEW_ANSWER_UPDATE(view);
}

uint32_t _CP_VIEW_SYSTEM_EVENT_MAC(uint32_t kind, uint16_t part, PLAT_SURFACE *window, CP_POINT where, uint16_t)
{
    // Kind 2 is an update and kind 1 a mouse-down; others are ignored. The result is 1 only when a
    // close or zoom box was released inside and its hook called, and 0 otherwise.
    if (kind == 2) {
        if (CPVIEW *v = _CP_VIEW_GET_VIEW(window)) _CP_VIEW_UPDATE(v);
        return 0;
    }
    if (kind != 1) return 0;
    CPVIEW *v = _CP_VIEW_GET_VIEW(window);
    if (!v) return 0;
    CPVIEW *d = CP_VIEW_GET_TOP_DIALOG();
    // A shown dialog is modal: clicks on other views end it if it allows that, and otherwise beep
    // or move the clicked view.
    if (d && v != d) {
        if (_CP_WIND_END_OUTSIDE_CLICK_DIALOG(d)) return 0;
        if (part != CP_PART_CONTENT && part != CP_PART_DRAG) {
            SYS_BEEP(1);
            return 0;
        }
        // Moved, not activated, and shown see-through meanwhile.
        CU_SET(2007);
        // The previous value is read first and put back afterwards, so a view that was already
        // see-through keeps its own alpha.
        const float alpha = PLAT_COMP_GET_ALPHA(v->window);
        PLAT_COMP_SET_ALPHA(v->window, 0.75f);
        CP_VIEW_DRAG(v, &where);
        PLAT_COMP_SET_ALPHA(v->window, alpha);
        CU_RESET();
        return 0;
    }
    if (v->kind & CP_VIEW_K_PALETTE) {
        if (!CP_VIEW_IS_FRONT(v)) CP_VIEW_ACTIVATE(v);
    } else if (!CP_VIEW_IS_FRONT(v)) {
        CP_VIEW_ACTIVATE(v);
        // Unless flag 0x100 is set, the click that brings a document forward does nothing more,
        // except in the title bar, where the drag may start at once. Palettes skip this and handle
        // the same click.
        if (!(behaviourWindowFlags() & 0x100)) {
            ap.clickCount = 0;
            if ((v->kind & CP_VIEW_K_DOCUMENT) && part != CP_PART_DRAG) return 0;
        }
    }
    CP_POINT local{};
    CP_VIEW_GLOBAL_TO_LOCAL_POINT(v, &where, &local);
    // A click more than 6 away from the last one in either direction starts a new count. From
    // (100, 100) a click at (106, 100) may continue a double click, one at (107, 100) may not.
    if (abs(local.v - v->lastClick[0].v) > 6 || abs(local.h - v->lastClick[0].h) > 6) ap.clickCount = 1;
    v->lastClick[0] = v->lastClick[1] = local;
    switch (part) {
    case CP_PART_CONTENT: {
        const CP_RECT &b = v->gdi.bounds;
        // The lowest 15 by 15 corner of the content acts as the grow box. With bounds 200 high and
        // 300 wide it runs from (185, 285) to (200, 300).
        const CP_RECT grow{int16_t(b.bottom - 15), int16_t(b.right - 15), b.bottom, b.right};
        if ((v->kind & CP_VIEW_K_GROW) && DRW_POINT_IN_RECT(grow, local))
            _CP_VIEW_TRACK_GROW(v, where);
        else
            callHook(v, CP_VIEW_M_CLICK, &local);
        return 0;
    }
    case CP_PART_DRAG:
        // A non-zero answer means the hook has dealt with the title click, and the view is not
        // dragged.
        if (!callHook(v, CP_VIEW_M_TITLECLICK, &local)) CP_VIEW_DRAG(v, &where);
        return 0;
    case CP_PART_GROW:
        if (v->kind & CP_VIEW_K_GROW) _CP_VIEW_TRACK_GROW(v, where);
        return 0;
    case CP_PART_GOAWAY:
        if (!trackPart(v, PLAT_PART_GOAWAY, where)) return 0;
        // Only tells the hook, which decides whether the view goes away; `local` is where the
        // button went down, not where it came up.
        callHook(v, CP_VIEW_M_CLOSE, &local);
        return 1;
    case CP_PART_ZOOMIN:
    case CP_PART_ZOOMOUT:
        if (!trackPart(v, PLAT_PART_ZOOMIN, where)) return 0;
        callHook(v, CP_VIEW_M_ZOOM, &local);
        return 1;
    default:
        return 0;
    }
}

void _CP_VIEW_TRACK_GROW(CPVIEW *view, CP_POINT where)
{
    if (!view || !view->window) return;
    CPGDISAVE save;
    GDI_ENTER(&view->gdi, &save);
    CP_RGB fore{}, back{};
    const bool port = view->gdi.port != nullptr;
    if (port) fore = view->gdi.port->fore, back = view->gdi.port->back;
    // The limits: the screen rectangle read as (min height, min width,
    // max height, max width).
    const CP_RECT &lim = ap.screenRect;
    const int32_t startW = view->gdi.bounds.right, startH = view->gdi.bounds.bottom;
    // No resizing happens during the drag; the size is worked out once from the release point. A
    // view 400 wide, pressed at h 500 and released at 540, asks for 440.
    const CP_POINT up = trackMouse(where);
    int32_t w = startW + (up.h - where.h), h = startH + (up.v - where.v);
    // std::clamp needs its upper limit not below the lower one, hence the inner max.
    w = std::clamp<int32_t>(w, lim.left, std::max<int32_t>(lim.left, lim.right));
    h = std::clamp<int32_t>(h, lim.top, std::max<int32_t>(lim.top, lim.bottom));
    if (port) view->gdi.port->fore = fore, view->gdi.port->back = back;
    GDI_LEAVE(&view->gdi, &save);
    if (w == startW && h == startH) return;
    CP_VIEW_SIZE_REC size{int16_t(h), int16_t(w)};
    // The hook sees the wanted size first; a non-zero answer means it has set the size itself.
    if (!callHook(view, CP_VIEW_M_SIZE, &size)) CP_VIEW_SET_SIZE(view, size.width, size.height, 1);
    // Slot 3 records the place and size the user chose. They are read back from the view, so they
    // also hold what a hook made of the request.
    view->zoomState = 3;
    CP_VIEW_GET_POS(view, &view->zoomPos[3].h, &view->zoomPos[3].v);
    view->zoomSize[3] = {view->gdi.bounds.bottom, view->gdi.bounds.right};
}

/* ---- cursor ------------------------------------------------------------------- */

uint16_t CU_GET(void) { return uint16_t(gOLDCURS); }

void CU_SET(int16_t id)
{
    if (id == gOLDCURS) return;
    gOLDCURS = id;
    if (id == 0 || id == 2001) {
        // Ids 0 and 2001 both end as the arrow, and CU_RESET stores 0, so CU_GET never reports
        // 2001.
        CU_RESET();
        return;
    }
    // The cursor's picture goes to the backend first (it keeps the first it
    // gets); an id without one shows as the arrow, 4 as the system's watch.
    if (gPLAT_DISPLAY->setCursorImage) {
        uint32_t size = 0;
        if (const void *png = CP_RES_GET_BYTES(CP_FOURCC("CURS"), id, &size)) {
            if (CP_PICTURE *pic = CP_PICTURE_FROM_PNG(png, size)) {
                // The hot spot is the picture's centre.
                gPLAT_DISPLAY->setCursorImage(id, pic->pixels, pic->width, pic->height, int16_t(pic->height / 2),
                                              int16_t(pic->width / 2));
                DISPOSEPICTURE(pic);
            }
        }
    }
    if (gPLAT_DISPLAY->setCursor) gPLAT_DISPLAY->setCursor(id);
}

void CU_RESET(void)
{
    // Calls the backend even if the arrow is already noted as showing, unlike CU_SET, which
    // returns early.
    if (gPLAT_DISPLAY->setCursor) gPLAT_DISPLAY->setCursor(0);
    gOLDCURS = 0;
}

void CU_BUTTON_STATE(int32_t) {}
