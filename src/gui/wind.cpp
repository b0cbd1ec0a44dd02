/*
 * wind.cpp -- windows: creation from dialog resources, destruction,
 * showing and hiding, properties, the window list and its queries, and
 * the simulated hits (see wind.h).
 *
 * Order of a window's life: created hidden with flags NOTSHOWN and LIVE
 * (message 18 last); shown and hidden any number of times; killed:
 * hidden, message 20, elements killed, message 19, view killed, record
 * freed.
 */
#include "gui/wind.h"

#include <algorithm>
#include <cstring>

#include "core/core.h"
#include "core/memory.h"
#include "core/message.h"
#include "core/resources.h"
#include "core/shell.h"
#include "core/strings.h"
#include "core/tools.h"
#include "draw/draw.h"
#include "draw/gdi.h"
#include "gui/dialog.h"
#include "gui/drag.h"
#include "gui/elemvalue.h"
#include "gui/focus.h"
#include "gui/pane.h"
#include "gui/view.h"
#include "gui/viewdraw.h"
#include "gui/windmemory.h"
#include "gui/windowmenu.h"
#include "platform/compositor.h"

// Manages windows as records in one list, each tied to a view whose hook data points back to the
// record. Creation links the record, makes the view, loads the items and asks the window's hook to
// accept; killing runs the other way and frees the record last. A window flagged as a pane shares
// a view it does not own, so killing, searching and property reads treat it apart. Messages reach
// a window through its hook, which may itself kill windows, so several functions check the list
// again or restart their walk after calling it.
CPWIND *gWINDLIST;
CPWIND *gFOCUSWINDOW;
uint16_t gFOCUSINDEX;
CPWIND *gTOPWND, *gTOPPAL, *gTOPDLG;
// Zero only while _CP_WIND_KILL_ALL runs. CP_WIND_KILL then skips CP_ELEMENT_KILL and frees the
// remaining elements directly with the record.
uint8_t gKILLELEMS = 1;

// Marks views whose hookData is a CPWIND; windowOf relies on it before it casts.
static constexpr uint32_t kWindTag = CP_FOURCC("WIND");

static uint32_t send(CPWIND *w, int16_t msg, int16_t a = 0, int16_t index = 0, CPELEMENT *e = nullptr,
                     uintptr_t b = 0)
{
    // No hook gives 0, which means no refusal for CP_WM_INIT and no veto for CP_WM_MAYCLOSE.
    return w && w->hook ? w->hook(w, msg, a, index, e, b, w->userData) : 0;
}

static uint32_t behaviourWindowFlags(void)
{
    const CP_APBE_BEHA *b = CP_CORE_GET_BEHAVIOR();
    return b ? b->windowFlags : 0;
}

// Kind flags 0x20 and 4 with automatic arrangement on.
static void arrangeIfAuto(const CPVIEW *v)
{
    const uint32_t both = CP_VIEW_K_DOCUMENT | CP_VIEW_K_GROW;
    // Both bits must be set, so a document without a grow box does not trigger an arrangement.
    if (v && (v->kind & both) == both && (behaviourWindowFlags() & CP_APBE_WF_AUTO_ARRANGE))
        _CP_WIND_ARRANGE_AGAIN();
}

/* ---------------------------------------------------------------- item lists */

// One item of an item list as element `index`; a disabled item's element
// is disabled.
static void addItem(CPWIND *w, const CP_DITL_ITEM &it, uint16_t index)
{
    // Item kind 7 becomes element type 100. For the kinds that carry an id, the id replaces the 16
    // bits read from the title and no title is passed: kind 7 with id 1500 gives type 100,
    // reference 1500 and a null title.
    uint16_t type = uint16_t(it.kind == 7 ? 100 : it.kind);
    const bool carriesID = it.kind == 4 || it.kind == 6 || it.kind == 7 || it.kind == 100;
    uint16_t ref = 0;
    std::memcpy(&ref, it.title, sizeof ref);   // the first 16 bits of the item's data
    if (carriesID) ref = uint16_t(it.id);
    CPELEMENT *e = CP_ELEMENT_ADD(w, type, index, &it.bounds, ref, carriesID ? nullptr : it.title, w->userData);
    if (e && !it.enabled) CP_ELEMENT_SETSTATE(w, index, 0);
}

static uint16_t addItems(CPWIND *w, const CP_DITL_ITEM *items, uint16_t first)
{
    const uint32_t n = MEM_DB_OBJCOUNT(items, sizeof(CP_DITL_ITEM));
    uint16_t added = 0;
    // Indices are 16 bits wide, so adding stops at 65535 instead of wrapping to 0. Ten items
    // starting at 65530 give six elements, and the result is 6.
    for (uint32_t i = 0; i < n && uint32_t(first) + i <= 0xFFFF; i++, added++) addItem(w, items[i], uint16_t(first + i));
    return added;
}

uint16_t CP_WIND_APPEND_DITL_EXTENDED(CPWIND *window, const void *items, uint32_t ditlID, int32_t first)
{
    // Needs either a list in memory or a resource id; a list given by the caller wins. A first
    // index of 0 or less becomes 1.
    if (!window || (!items && ditlID == 0)) return 0;
    CP_DITL_ITEM *loaded = nullptr;
    if (!items) {
        loaded = static_cast<CP_DITL_ITEM *>(GET_RESOURCE(CP_FOURCC("DITL"), int16_t(ditlID)));
        items = loaded;
    }
    const uint16_t n = items ? addItems(window, static_cast<const CP_DITL_ITEM *>(items), uint16_t(first > 0 ? first : 1)) : 0;
    // Only a list loaded here is released; one passed in stays with the caller.
    if (loaded) DISPOSE_RESOURCE(loaded);
    _CP_WIND_ADD_FOCUS_BUTTONS(window);
    return n;
}

void CP_WIND_REMOVE_DITL_EXTENDED(CPWIND *window, uint32_t from, uint32_t below, int32_t erase)
{
    if (!window) return;
    for (CPELEMENT *e = window->elements; e;) {
        // Fetched before the element can be killed. The range excludes its end: from 5 and below 8
        // removes 5, 6 and 7.
        CPELEMENT *next = e->next;
        if (e->index >= from && e->index < below) {
            // Has to come before the kill, while the element still exists to be undrawn.
            if (erase) CP_ELEMENT_UNDRAW(e);
            CP_ELEMENT_KILL(window, e);
        }
        e = next;
    }
}

// Moves an element without redrawing it.
void _CP_WIND_PLACE_ELEMENT(CPWIND *w, CPELEMENT *e, const CP_RECT &r)
{
    CP_ELEMENT_SETPOS_EXTENDED(w, e->index, &r, 0);
}

void _CP_WIND_CLEANUP_BUTTONS(CPWIND *w)
{
    CPVIEW *v = w ? w->view : nullptr;
    // Evens out the default and cancel buttons of dialogs. It acts only if the default button's
    // title equals the standard string fetched below, so buttons with titles of their own keep
    // their layout.
    if (!v || !(v->kind & CP_VIEW_K_DIALOG)) return;
    CPELEMENT *def = nullptr, *can = nullptr;
    for (CPELEMENT *e = w->elements; e && !def; e = e->next)
        if (e->flags & CP_ELEMENT_F_DEFAULT) def = e;
    uint8_t ok[256];
    GET_IND_STRING(ok, 2004, 8);
    if (!def || STR_COMPARE(def->title, ok) != 0) return;
    for (CPELEMENT *e = w->elements; e && !can; e = e->next)
        if (e->flags & CP_ELEMENT_F_CANCEL) can = e;
    CPGDISAVE save{};
    GDI_ENTER(&v->gdi, &save);
    // The widths must be measured in the view's context with the font size set, hence between
    // GDI_ENTER and GDI_LEAVE.
    GDI_SET_TEXT_SPECS(&v->gdi, v->gdi.fontName, v->gdi.textFace, ap.fontSize[1]);
    int16_t width = GDI_GET_TEXT_WIDTH(&v->gdi, def->title);
    if (can) width = std::max(width, GDI_GET_TEXT_WIDTH(&v->gdi, can->title));
    GDI_LEAVE(&v->gdi, &save);
    // Both buttons get the wider text plus 20. With texts of 60 and 70 and the default button's
    // right edge at 400, it spans 310 to 400 and the cancel button 205 to 295.
    const int16_t b = int16_t(width + 20);
    CP_RECT r = def->rect;
    r.left = int16_t(r.right - b);
    _CP_WIND_PLACE_ELEMENT(w, def, r);
    if (!can) return;
    CP_RECT c = can->rect;
    // A cancel button at the left margin stays there and only its right edge moves: a text width
    // of 70 gives 10 to 100, the same 90 as the default button.
    if (c.left == 10) {
        c.right = int16_t(width + 30);
    } else {
        c.right = int16_t(r.left - 15);
        c.left = int16_t(c.right - b);
    }
    _CP_WIND_PLACE_ELEMENT(w, can, c);
}

/* ---------------------------------------------------------------- creation and destruction */

static void applyCleanup(CPWIND *w)
{
    if (!w->cleanup || !w->view) return;
    uint16_t width = 0, height = 0;
    CP_VIEW_GET_SIZE(w->view, &width, &height);
    // The hook receives the current size and may change it in place; the view is resized only when
    // it answers non-zero.
    if (w->cleanup(w, &width, &height)) CP_VIEW_SET_SIZE(w->view, int16_t(width), int16_t(height), 0);
}

CPWIND *CP_WIND_NEW_EXT(uint32_t dlogID, uint32_t kind, CP_WIND_HOOK hook, void *userData, uint32_t userSize,
                        void **inlineOut, uint32_t classID)
{
    if (!hook) return nullptr;
    // Keeps record plus user data within 0x7FFFFFFF bytes, so the sum cannot wrap round to a small
    // allocation.
    if (userSize > 0x7FFFFFFFu - sizeof(CPWIND)) return nullptr;
    auto *w = static_cast<CPWIND *>(MEM_NEW_PTR(uint32_t(sizeof(CPWIND) + userSize), MEM_F_ALLOC | MEM_F_CLEAR));
    if (!w) return nullptr;
    // Linked before the view is made, so CP_WIND_EXISTS already knows the window if something asks
    // during creation. The failure path below has to unlink it again.
    MEM_LLD_LINK_END(w, &gWINDLIST);
    static uint32_t sSerial;
    w->serial = ++sSerial;
    w->classID = classID;
    if (userSize && !userData) {
        // With a size and no pointer, the user data lies directly behind the record in the same
        // cleared block and goes away with it. inlineOut is written only in this case.
        w->userData = w + 1;
        if (inlineOut) *inlineOut = w->userData;
    } else {
        w->userData = userData;
    }
    w->hook = hook;
    w->flags |= CP_WIND_F_NOTSHOWN;
    w->view = CP_VIEW_NEW(uint16_t(dlogID), kind, _CP_WIND_CLICKHOOK, w);
    if (!w->view) {
        MEM_LLD_UNLINK(w, &gWINDLIST);
        MEM_DISPOSE_PTR(&w);
        return nullptr;
    }
    // Set after the view is made, so until here windowOf does not recognise the view as a
    // window's.
    w->view->ownerTag = kWindTag;
    bool loaded = false;
    if (dlogID) {
        if (auto *d = static_cast<CP_DLOG_REC *>(GET_RESOURCE(CP_FOURCC("DLOG"), int16_t(dlogID)))) {
            // Copied out before the dialog record is released; the item list is fetched by it
            // afterwards.
            w->ditlID = d->ditlID;
            DISPOSE_RESOURCE(d);
            // A dialog that names no item list has no items to look for.
            auto *items = w->ditlID ? static_cast<CP_DITL_ITEM *>(GET_RESOURCE(CP_FOURCC("DITL"), int16_t(w->ditlID)))
                                    : nullptr;
            if (items) {
                addItems(w, items, 1);
                DISPOSE_RESOURCE(items);
                loaded = true;
            }
        }
    }
    // Set before the hook's first message, so the window counts as live while it handles
    // CP_WM_INIT.
    w->flags |= CP_WIND_F_LIVE;
    // A non-zero answer refuses the window. It then goes through the full kill, so the hook also
    // gets messages 20 and 19.
    if (send(w, CP_WM_INIT)) {
        CP_WIND_KILL(w);
        return nullptr;
    }
    // Button layout, the cleanup hook and the first focus apply only to windows with a loaded item
    // list. They come after CP_WM_INIT, so titles and elements the hook has changed are taken into
    // account.
    if (loaded) {
        _CP_WIND_CLEANUP_BUTTONS(w);
        applyCleanup(w);
        if (w->tabCount && w->tabList) w->lastFocus = w->tabList[0];
    }
    _CP_WIND_AUTOROVI_APPLY(w);
    _CP_WIND_ADD_FOCUS_BUTTONS(w);
    return w;
}

int32_t CP_WIND_EXISTS(const void *p)
{
    if (!p) return 0;
    // Compares addresses without reading through p, so it can be asked about a pointer whose
    // window may already be freed.
    for (CPWIND *w = gWINDLIST; w; w = w->next)
        if (w == p) return 1;
    return 0;
}

// Messages 20 and 19 reach a window once each.
static void sendOnce(CPWIND *w, int16_t msg, uint32_t flag)
{
    if (w->flags & flag) return;
    // Set before sending, so a kill started from inside the hook does not send the same message
    // again.
    w->flags |= flag;
    send(w, msg);
}

void CP_WIND_KILL(CPWIND *window)
{
    if (!CP_WIND_EXISTS(window)) return;
    CPWIND *w = window;
    // The order matters from here on: focus, remembered visibility and position are dealt with
    // while the window still has its view and before hiding changes its state.
    if (gFOCUSWINDOW == w) CP_WIND_SETFOCUS(nullptr, 0);
    _CP_WIND_AUTOROVI_SAVE(w);
    if (!(behaviourWindowFlags() & CP_APBE_WF_NO_REMEMBER)) CP_WIND_AUTOPOSI_REMEMBER(w);
    CP_WIND_HIDE(w);
    sendOnce(w, CP_WM_KILLBEGIN, CP_WIND_F_KILLING);
    if (gKILLELEMS)
        while (w->elements) CP_ELEMENT_KILL(w, w->elements);
    sendOnce(w, CP_WM_KILLED, CP_WIND_F_KILLED);
    w->flags &= ~CP_WIND_F_LIVE;
    // A pane only borrows its view. For other windows the pointer is cleared first, so calls
    // reaching the window while its view is being killed find no view.
    if (!(w->flags & CP_WIND_F_PANE)) {
        CPVIEW *v = w->view;
        w->view = nullptr;
        CP_VIEW_KILL(v);
    }
    CP_DRAG_REMOVE_ELEMENT_FLAVOR(w, 0, 0);
    // Elements left at exit go with the record.
    while (w->elements) {
        CPELEMENT *e = w->elements;
        MEM_LLD_UNLINK(e, &w->elements);
        MEM_DISPOSE_PTR(&e->kindData);
        MEM_DISPOSE_PTR(&e);
    }
    MEM_DISPOSE_PTR(&w->tabList);
    // Checked a second time, since the hook messages and the element kills above may have given
    // this window the focus again.
    if (gFOCUSWINDOW == w) gFOCUSWINDOW = nullptr, gFOCUSINDEX = 0;
    // Taken off the list only now, so during the hook messages CP_WIND_EXISTS still finds the
    // window.
    MEM_LLD_UNLINK(w, &gWINDLIST);
    MEM_DISPOSE_PTR(&w);
}

void CP_WIND_KILL_ALL_BY_ID(uint32_t classID)
{
    // Starts again from the head after each kill, because a hook may have killed other windows,
    // and a saved next pointer could then be stale. Panes are left out.
    for (bool again = true; again;) {
        again = false;
        for (CPWIND *w = gWINDLIST; w; w = w->next)
            if (!(w->flags & CP_WIND_F_PANE) && w->classID == classID) {
                CP_WIND_KILL(w);
                again = true;
                break;
            }
    }
}

void _CP_WIND_KILL_ALL(void)
{
    // Panes are not killed directly here; the loop ends once the list holds nothing else.
    gKILLELEMS = 0;
    for (bool again = true; again;) {
        again = false;
        for (CPWIND *w = gWINDLIST; w; w = w->next)
            if (!(w->flags & CP_WIND_F_PANE)) {
                CP_WIND_KILL(w);
                again = true;
                break;
            }
    }
    gKILLELEMS = 1;
    // Written once at the end, after the kills have stored what is to be remembered.
    _CP_WIND_MEMORY_WRITE_ALL();
}

int32_t CP_WIND_KILL_CHECK(CPWIND *window)
{
    // A window no longer in the list has nothing to object, so the answer is yes.
    if (!CP_WIND_EXISTS(window)) return 1;
    CPVIEW *v = window->view;
    for (CPWIND *w = gWINDLIST; w;) {
        CPWIND *next = w->next;
        // Asks each window on the same view, so a pane can veto the closing of the window it lies
        // in. The first non-zero answer beeps and returns 0.
        if (w->view == v && send(w, CP_WM_MAYCLOSE)) {
            SYS_BEEP(1);
            return 0;
        }
        // The hook may have killed the next window. The walk cannot go on from there, so it stops
        // and the close counts as allowed.
        if (next && !CP_WIND_EXISTS(next)) break;
        w = next;
    }
    return 1;
}

/* ---------------------------------------------------------------- showing */

void _CP_WIND_SHOW(CPWIND *window)
{
    if (!window) return;
    // Cleared even if the view turns out not to be visible, so the window then no longer counts as
    // never shown, and CP_WIND_SHOW will not place it again.
    window->flags &= ~CP_WIND_F_NOTSHOWN;
    CPVIEW *v = window->view;
    if (!CP_VIEW_IS_VISIBLE(v)) return;
    // Front views do not take the focus. Others focus the first entry of their tab list, or index
    // 0 without one; a window that already has the focus keeps its element.
    if (gFOCUSWINDOW != window && !(v->kind & CP_VIEW_K_FRONT))
        CP_WIND_SETFOCUS(window, window->tabCount && window->tabList ? window->tabList[0] : 0);
    arrangeIfAuto(v);
}

// A window shown the first time goes where it was last; with nothing
// remembered it takes the next free place among the windows shown since
// it was made (windows made together and shown later do not pile up).
static void restorePlace(CPWIND *w)
{
    // The existence test covers a restore that ended with the window gone; the view must not be
    // touched then.
    if (CP_WIND_AUTOPOSI_RESTORE(w) || !CP_WIND_EXISTS(w)) return;
    _CP_VIEW_PLACE_ON_SHOW(w->view);
    if (behaviourWindowFlags() & CP_APBE_WF_RESTORE_POS) CP_VIEW_SHOW(w->view);
}

void CP_WIND_SHOW(CPWIND *window)
{
    if (!window || !window->view) return;
    // Only before the first showing, and ahead of CP_VIEW_SHOW, so the window appears in its place
    // rather than jumping there.
    if (window->flags & CP_WIND_F_NOTSHOWN) {
        _CP_WIND_AUTOROVI_APPLY(window);
        restorePlace(window);
    }
    if (!CP_VIEW_IS_VISIBLE(window->view)) CP_VIEW_SHOW(window->view);
    else if (CP_VIEW_IS_MINIMIZED(window->view)) CP_VIEW_MINIMIZE(window->view, 0);
    _CP_WIND_SHOW(window);
}

void CP_WIND_SHOW_PREFERED(CPWIND *window)
{
    if (!window || !window->view) return;
    // Differs from CP_WIND_SHOW on a first showing: nothing here shows the view afterwards, so it
    // appears only if restorePlace has made it visible. Later calls go straight to CP_VIEW_SHOW.
    if (window->flags & CP_WIND_F_NOTSHOWN) {
        _CP_WIND_AUTOROVI_APPLY(window);
        restorePlace(window);
    } else {
        CP_VIEW_SHOW(window->view);
    }
    _CP_WIND_SHOW(window);
}

void CP_WIND_HIDE(CPWIND *window)
{
    if (!window || !window->view) return;
    CP_VIEW_HIDE(window->view);
    // Skipped when the application is not running, so closing windows outside that time does not
    // rearrange the others. NOTSHOWN is not set again, hence the next showing keeps the place.
    if (ap.running) arrangeIfAuto(window->view);
}

void CP_WIND_SELECT(CPWIND *window)
{
    if (window) CP_VIEW_ACTIVATE(window->view);
}

void CP_WIND_UPDATE(CPWIND *window)
{
    if (window) CP_VIEW_DRAW(window->view);
}

void CP_WIND_REFRESH(CPWIND *window)
{
    if (window) CP_VIEW_REFRESH(window->view);
}

CPGDI *CP_WIND_GET_GDI(CPWIND *window) { return window ? CP_VIEW_GET_GDI(window->view) : nullptr; }

CP_RECT CP_WIND_GET_GDI_RECT(CPWIND *window)
{
    return window && window->view ? CP_VIEW_GET_GDI_RECT(window->view) : CP_RECT{0, 0, 0, 0};
}

/* ---------------------------------------------------------------- the list and its queries */

CPWIND *CP_WIND_GET_LIST_HEADER(void) { return gWINDLIST; }

static CPWIND *windowOf(CPVIEW *v)
{
    // Other views keep something else in hookData, so the tag must match before the cast.
    return v && v->ownerTag == kWindTag ? static_cast<CPWIND *>(v->hookData) : nullptr;
}

// Looks at the top shown view only: if that one belongs to no window the result is null, even with
// a window's view below it.
CPWIND *CP_WIND_GET_TOP_WINDOW(void) { return windowOf(CP_VIEW_GET_TOP_WINDOW()); }
CPWIND *CP_WIND_GET_TOP_PALETTE(void) { return windowOf(CP_VIEW_GET_TOP_PALETTE()); }
CPWIND *CP_WIND_GET_TOP_DIALOG(void) { return windowOf(CP_VIEW_GET_TOP_DIALOG()); }

CPWIND *CP_WIND_GET_TOP_MOST_VISIBLE_BY_ID(uint32_t classID, uint32_t dlogID, uint32_t kindMask)
{
    // Walks the views twice, first documents only and then all kinds, so a matching document wins
    // over a matching palette stacked above it.
    for (int pass = 0; pass < 2; pass++)
        for (int16_t n = 0;; n++) {
            CPVIEW *v = CP_VIEW_WALK_TOP_DOWN(n, 1);
            if (!v) break;
            CPWIND *w = windowOf(v);
            if (!w || (pass == 0 && !(v->kind & CP_VIEW_K_DOCUMENT))) continue;
            bool match;
            if (classID == 0 && dlogID == 0) {
                // The mask works in two ways: with no ids given any shared bit is enough, while
                // with a class or dialog id the view's kind must equal it exactly.
                match = kindMask == 0 || (v->kind & kindMask);
            } else {
                match = (classID && w->classID == classID) || (dlogID && v->dialogID == dlogID);
                if (kindMask && v->kind != kindMask) match = false;
            }
            if (match) return w;
        }
    return nullptr;
}

// The view's window is the frontmost window under a global point; local
// gets the point in the view.
static bool underPoint(const CPVIEW *v, const CP_POINT &global, CP_POINT *local)
{
    if (!v || !v->window) return false;
    CP_VIEW_GLOBAL_TO_LOCAL_POINT(v, &global, local);
    PLAT_SURFACE *s = nullptr;
    // Comparing with the window found at the point rejects views covered there by another window.
    // `local` is filled in even when the result is false.
    return PLAT_COMP_FIND(global.v, global.h, &s) != PLAT_PART_DESK && s == v->window;
}


CPWIND *CP_WIND_GET_FROM_SCREEN_LOCATION(const CP_POINT *global, CPVIEW **view, CPELEMENT **element)
{
    if (view) *view = nullptr;
    if (element) *element = nullptr;
    if (!global) return nullptr;
    CP_POINT local{};
    // Panes are searched first, and only when an element is wanted, since they share the view of
    // the window they lie in. A pane counts only if one of its elements is under the point;
    // otherwise the second loop finds the window itself.
    if (element)
        for (CPWIND *w = gWINDLIST; w; w = w->next) {
            const uint32_t pane = CP_WIND_F_LIVE | CP_WIND_F_PANE;
            // Both bits are required: the window must be live and a pane. Suspended panes are
            // passed over.
            if ((w->flags & pane) != pane || (w->flags & CP_WIND_F_SUSPENDED)) continue;
            if (!CP_VIEW_IS_VISIBLE(w->view) || !underPoint(w->view, *global, &local)) continue;
            CP_RECT area;
            if (!_CP_PANE_AREA(w, &area) || !DRW_POINT_IN_RECT(area, local)) continue;
            if (CPELEMENT *e = CP_ELEMENT_FIND_BY_POINT(w->elements, local)) {
                if (view) *view = w->view;
                *element = e;
                return w;
            }
        }
    for (CPWIND *w = gWINDLIST; w; w = w->next) {
        if (!(w->flags & CP_WIND_F_LIVE) || (w->flags & CP_WIND_F_PANE)) continue;
        if (!CP_VIEW_IS_VISIBLE(w->view) || !underPoint(w->view, *global, &local)) continue;
        if (view) *view = w->view;
        // May be null when the point lies between elements; the window and view are still
        // returned.
        if (element) *element = CP_ELEMENT_FIND_BY_POINT(w->elements, local);
        return w;
    }
    return nullptr;
}

/* ---------------------------------------------------------------- properties */

static uint32_t valueOr(uint32_t value, const void *p) { return p ? *static_cast<const uint32_t *>(p) : value; }
// The callers use only the lowest bit, so a value of 2 or 256 switches a flag off.
static uint8_t byteOr(uint32_t value, const void *p) { return p ? *static_cast<const uint8_t *>(p) : uint8_t(value); }

static bool paneWithContainer(const CPWIND *w) { return (w->flags & CP_WIND_F_PANE) && w->owningContainer; }

static void setFlag(CPWIND *w, uint32_t flag, bool on)
{
    if (on) w->flags |= flag;
    else w->flags &= ~flag;
}

uint32_t CP_WIND_SET_PROPERTY(CPWIND *window, uint32_t id, uint32_t value, void *p)
{
    if (!window) return 0;
    CPWIND *w = window;
    switch (id) {
    case CP_WIND_P_CLASS: w->classID = valueOr(value, p); return 1;
    case CP_WIND_P_CLEANUP:
        // Here p is the hook itself, and null removes it. A new hook is applied to the window at
        // once, except for panes, whose view is not theirs to resize.
        w->cleanup = reinterpret_cast<CP_WIND_CLEANUP_HOOK>(p);
        if (w->cleanup && !(w->flags & CP_WIND_F_PANE)) applyCleanup(w);
        return 1;
    case CP_WIND_P_MODIFIED: setFlag(w, CP_WIND_F_MODIFIED, byteOr(value, p) & 1); return 1;
    case CP_WIND_P_NOVISREM: setFlag(w, CP_WIND_F_NOVISREM, byteOr(value, p) & 1); return 1;
    case CP_WIND_P_PLACEMENT: CP_VIEW_SET_PREF(w->view, static_cast<const CP_VIEW_PLACEMENT *>(p)); return 1;
    case CP_WIND_P_TITLE: CP_VIEW_SET_PROPERTY(w->view, CP_VIEW_P_TITLE, value, p); return 1;
    case CP_WIND_P_ZOOM: CP_VIEW_ZOOM(w->view, p ? *static_cast<const int16_t *>(p) : int16_t(value)); return 1;
    case CP_WIND_P_USERDATA: w->userData = p ? p : reinterpret_cast<void *>(uintptr_t(value)); return 1;
    // Stores p itself cut to 32 bits, not what it points to, unlike the class property above.
    case CP_WIND_P_EXTRA: w->extra = p ? uint32_t(reinterpret_cast<uintptr_t>(p)) : value; return 1;
    default: return 0;
    }
}

uint32_t CP_WIND_GET_PROPERTY(CPWIND *window, uint32_t id, void *out)
{
    if (!window || !out) return 0;
    CPWIND *w = window;
    CP_RECT r{};
    // Relies on the width, height and rectangle ids lying next to each other. The rectangle is
    // worked out once for them: a pane in a container gives its area, anything else the position
    // and size of its view.
    if (id >= CP_WIND_P_WIDTH && id <= CP_WIND_P_RECT) {
        if (!(paneWithContainer(w) && _CP_PANE_AREA(w, &r))) {
            int16_t h = 0, v = 0;
            uint16_t width = 0, height = 0;
            CP_VIEW_GET_POS(w->view, &h, &v);
            CP_VIEW_GET_SIZE(w->view, &width, &height);
            // Built as top, left, bottom, right: position h 100, v 50 with size 300 by 200 gives
            // {50, 100, 250, 400}.
            r = {v, h, int16_t(v + height), int16_t(h + width)};
        }
    }
    // `out` must have room for the type of the property asked for: one byte for the flags, 32 bits
    // for numbers, a pointer for owner and user data, a CP_RECT for the rectangle.
    switch (id) {
    case CP_WIND_P_CLASS: *static_cast<uint32_t *>(out) = w->classID; return 1;
    case CP_WIND_P_WIDTH: *static_cast<uint32_t *>(out) = uint32_t(r.right - r.left); return 1;
    case CP_WIND_P_HEIGHT: *static_cast<uint32_t *>(out) = uint32_t(r.bottom - r.top); return 1;
    case CP_WIND_P_RECT: std::memcpy(out, &r, sizeof r); return 1;
    case CP_WIND_P_MODIFIED: *static_cast<uint8_t *>(out) = (w->flags & CP_WIND_F_MODIFIED) ? 1 : 0; return 1;
    case CP_WIND_P_CONTAINER: *static_cast<uint8_t *>(out) = paneWithContainer(w) ? 1 : 0; return 1;
    case CP_WIND_P_NOVISREM: *static_cast<uint8_t *>(out) = (w->flags & CP_WIND_F_NOVISREM) ? 1 : 0; return 1;
    case CP_WIND_P_OWNER: *static_cast<void **>(out) = (w->flags & CP_WIND_F_PANE) ? w->owningContainer : nullptr; return 1;
    case CP_WIND_P_PLACEMENT: CP_VIEW_GET_PREF(w->view, static_cast<CP_VIEW_PLACEMENT *>(out)); return 1;
    case CP_WIND_P_TITLE: return uint32_t(CP_VIEW_GET_PROPERTY(w->view, CP_VIEW_P_TITLE, out));
    case CP_WIND_P_USERDATA: *static_cast<void **>(out) = w->userData; return 1;
    case CP_WIND_P_EXTRA: *static_cast<uint32_t *>(out) = w->extra; return 1;
    default: return 0;
    }
}

/* ---------------------------------------------------------------- simulated hits */

uint32_t CP_WIND_HIT_ELEMENT(CPWIND *window, uint32_t index)
{
    if (!window || !index) return 0;
    CPELEMENT *e = CP_ELEMENT_FIND_BY_INDEX(window->elements, index);
    const uint32_t live = CP_ELEMENT_F_ENABLED | CP_ELEMENT_F_VISIBLE;
    // An element must be both enabled and visible, as for a real click; otherwise nothing is sent
    // and the result is 0.
    if (!e || (e->flags & live) != live) return 0;
    CP_ELEMENT_HILITESHORT(window, index);
    // Checked again because the window or the element may have gone while it was hilited.
    if (!CP_WIND_EXISTS(window) || !CP_ELEMENT_FIND_BY_INDEX(window->elements, index)) return 0;
    // The hook is told of a click in the element's middle: rows 10 to 30 give 20. The point is a
    // local variable, so its address is valid only during the call.
    CP_POINT centre{int16_t(e->rect.top + (e->rect.bottom - e->rect.top) / 2),
                    int16_t(e->rect.left + (e->rect.right - e->rect.left) / 2)};
    return send(window, CP_WM_HIT, 0, int16_t(index), e, reinterpret_cast<uintptr_t>(&centre));
}

void CP_WIND_HIT_CLOSEBOX(CPWIND *window)
{
    if (!window || !window->view || !(window->view->kind & CP_VIEW_K_CLOSE)) return;
    // Sends the close message only; killing the window is left to its hook. Views without a close
    // box are ignored.
    if (CP_WIND_KILL_CHECK(window)) send(window, CP_WM_CLOSE);   // a veto has beeped
}

/* ---------------------------------------------------------------- the views' calls */

int32_t _CP_WIND_HAS_PANE_ON(CPVIEW *v)
{
    for (CPWIND *w = gWINDLIST; w; w = w->next)
        if ((w->flags & CP_WIND_F_PANE) && w->view == v) return 1;
    return 0;
}

int32_t _CP_WIND_END_OUTSIDE_CLICK_DIALOG(CPVIEW *d)
{
    CPWIND *w = windowOf(d);
    // Only windows with the OUTSIDE flag end this way, with result 0. Returning 1 makes the
    // mouse-down handler drop the click, so it does not also act on the view it hit.
    if (!w || !(w->flags & CP_WIND_F_OUTSIDE)) return 0;
    CP_DLG_DONE(w, 0);
    return 1;
}
