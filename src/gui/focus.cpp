/*
 * focus.cpp -- focus state, Tab lists and the key path (see focus.h).
 *
 * Every walk over windows may run hooks that kill windows: the next
 * window is checked with CP_WIND_EXISTS before it is used.
 */
#include "gui/focus.h"

#include "core/core.h"
#include "core/memory.h"
#include "core/message.h"
#include "core/shell.h"
#include "core/tools.h"
#include "draw/gdi.h"
#include "gui/drag.h"
#include "gui/element.h"
#include "gui/pane.h"
#include "gui/texted.h"
#include "gui/view.h"
#include "gui/wind.h"
#include "platform/compositor.h"

// Keeps track of which element has the keyboard focus, moves it along each window's Tab list and
// carries keys to elements and window hooks. A Tab list holds element indexes, and the window's
// tabPos marks the current place in it. Focus changes go through CP_WIND_SETFOCUS, which first
// takes focus from elements in all windows and then gives it to one, updating the global focus
// window and index. Keys pass the filter with its text editor in one routine, and the focused
// element and then the window hooks in others.
static constexpr uint32_t kCandidate = CP_ELEMENT_F_ENABLED | CP_ELEMENT_F_VISIBLE | CP_ELEMENT_F_TABLIST;

// A missing window or hook answers 0, which callers take as "not handled".
static uint32_t send(CPWIND *w, int16_t msg, int16_t a = 0, int16_t index = 0, CPELEMENT *e = nullptr,
                     uintptr_t b = 0)
{
    return w && w->hook ? w->hook(w, msg, a, index, e, b, w->userData) : 0;
}

static int32_t tabPosOf(const CPWIND *w, uint32_t index)
{
    for (uint32_t i = 0; w->tabList && i < w->tabCount; i++)
        if (w->tabList[i] == index) return int32_t(i);
    return -1;
}

// Looked up anew each time, since the list holds indexes. The result is null when the element no
// longer exists, and pos must be below tabCount.
static CPELEMENT *entry(CPWIND *w, uint32_t pos) { return CP_ELEMENT_FIND_BY_INDEX(w->elements, w->tabList[pos]); }

static bool candidate(const CPELEMENT *e) { return e && (e->flags & kCandidate) == kCandidate; }

/* ---------------------------------------------------------------- the Tab list */

void CP_WIND_ADD_FOCUS(CPWIND *window, uint32_t index)
{
    if (!window || index == 0 || index > 0xFFFF) return;
    CPELEMENT *e = CP_ELEMENT_FIND_BY_INDEX(window->elements, index);
    if (!e || tabPosOf(window, index) >= 0) return;
    const CP_ELEMENT_KIND_DESC *d = CP_ELEMENT_KIND_GET(e->type);
    if (d && d->tabReady && !d->tabReady(e)) return;
    // The list grows before the flag or the count changes, so a failure leaves the window as it
    // was.
    if (!MEM_DB_ADD_AT_END(&window->tabList, sizeof(uint16_t), MEM_F_ALLOC | MEM_F_CLEAR)) {
        CP_CORE_ERRORC("Tab list cannot grow", -108, "CP_WIND_ADD_FOCUS");
        return;
    }
    e->flags |= CP_ELEMENT_F_TABLIST;
    window->tabList[window->tabCount++] = uint16_t(index);
    if (d && d->tabFlavor) CP_DRAG_ADD_ELEMENT_FLAVOR(window, index, d->tabFlavor);
    uint16_t fields[3] = {0, 0, 0};
    // The kind may name up to three further fields to follow this one. Slots left at 0 are refused
    // by the index check, and fields that name each other cannot recurse forever, because this
    // index is already listed.
    if (d && d->focusFields && d->focusFields(e, fields))
        for (uint16_t f : fields) CP_WIND_ADD_FOCUS(window, f);
}

// Cleans the list even when the element is already gone, as the index is enough to find its entry.
void CP_WIND_REMOVE_FOCUS(CPWIND *window, uint32_t index)
{
    if (!window) return;
    CPELEMENT *e = CP_ELEMENT_FIND_BY_INDEX(window->elements, index);
    if (e) e->flags &= ~CP_ELEMENT_F_TABLIST;
    for (int32_t pos; (pos = tabPosOf(window, index)) >= 0;) {
        MEM_DB_DELETE_BY_INDEX(&window->tabList, sizeof(uint16_t), uint32_t(pos));
        window->tabCount--;
        // Entries behind the deleted one move down, so the current place moves with them: tabPos 3
        // becomes 2 when entry 1 is removed, and still means the same element.
        if (window->tabPos > pos) window->tabPos--;
    }
    if (window->tabPos >= window->tabCount) window->tabPos = 0;
    const CP_ELEMENT_KIND_DESC *d = CP_ELEMENT_KIND_OF(e);
    if (d && d->tabFlavor) CP_DRAG_REMOVE_ELEMENT_FLAVOR(window, index, d->tabFlavor);
}

// Every element whose kind the access reaches, in element order.
static void addReached(CPWIND *w, uint8_t access)
{
    for (CPELEMENT *e = w->elements; e; e = e->next) {
        const CP_ELEMENT_KIND_DESC *d = CP_ELEMENT_KIND_GET(e->type);
        if (d && d->tabAccess == access && tabPosOf(w, e->index) < 0) CP_WIND_ADD_FOCUS(w, e->index);
    }
}

void _CP_WIND_ADD_FOCUS_BUTTONS(CPWIND *window)
{
    if (!window) return;
    const CP_APBE_BEHA *b = CP_CORE_GET_BEHAVIOR();
    const uint32_t keys = b ? b->keyFlags : 0;
    // Buttons are reached only in dialog views, controls in any view, and buttons are listed
    // first. With key flags 6, a dialog gets both and another window only the controls.
    if ((keys & 2) && window->view && (window->view->kind & CP_VIEW_K_DIALOG))
        addReached(window, CP_ELEMENT_TAB_BUTTONS);
    if (keys & 4) addReached(window, CP_ELEMENT_TAB_CONTROLS);
}

/* ---------------------------------------------------------------- focus changes */

static void drawFocusFrame(CPELEMENT *e)
{
    CPWIND *w = e->window;
    CPVIEW *v = w ? w->view : nullptr;
    if (!v || !CP_VIEW_IS_VISIBLE(v)) return;
    CPGDISAVE save{};
    // Enter and leave must stay paired, since leave needs what enter stored in save.
    GDI_ENTER(&v->gdi, &save);
    _CP_ELEMENT_DRAW_FOCUS(e);
    GDI_LEAVE(&v->gdi, &save);
    if (v->window) PLAT_COMP_INVAL(v->window, nullptr);
}

// Changes one element's focus flag, tells its kind and its window, and redraws the frame. Hidden
// elements, suspended windows and, except for the plain type, disabled elements are ignored.
void _CP_ELEMENT_SETFOCUS(CPELEMENT *e, int32_t on)
{
    if (!e || !(e->flags & CP_ELEMENT_F_VISIBLE)) return;
    CPWIND *w = e->window;
    if (!w || (w->flags & CP_WIND_F_SUSPENDED)) return;
    if (e->type != CP_ELEMENT_T_PLAIN && !(e->flags & CP_ELEMENT_F_ENABLED)) return;
    const bool own = e->flags & CP_ELEMENT_F_OWNFOCUS;
    const bool has = e->flags & CP_ELEMENT_F_FOCUS;
    // Elements in the Tab list go on only when the state really changes, so clearing every element
    // disturbs just the focused one. Those with their own focus pass each time, but the window
    // hook is not told about them.
    if (!own && !((e->flags & CP_ELEMENT_F_TABLIST) && has != bool(on))) return;
    if (on) e->flags |= CP_ELEMENT_F_FOCUS;
    else e->flags &= ~CP_ELEMENT_F_FOCUS;
    const uint16_t index = e->index;
    CP_ELEMENT_DISPATCH_MESSAGE(e, on ? CP_EM_FOCUSIN : CP_EM_FOCUSOUT, 0, nullptr, 0);
    if (!own) send(w, on ? CP_WM_FOCUSIN : CP_WM_FOCUSOUT, 0, int16_t(index), e);
    // Hooks have run by now, so the element is looked up by the index saved earlier and compared
    // by address before it is drawn.
    if (CP_WIND_EXISTS(w) && CP_ELEMENT_FIND_BY_INDEX(w->elements, index) == e) drawFocusFrame(e);
}

// Index 0, or a window that no longer exists, just clears the focus everywhere.
void CP_WIND_SETFOCUS(CPWIND *window, int32_t index)
{
    if (!CP_WIND_EXISTS(window)) window = nullptr, index = 0;
    gFOCUSWINDOW = window;
    // Stays 0 while hooks run and is set at the end only if the target is in the Tab list. Until
    // then, no element gets keys through the global index.
    gFOCUSINDEX = 0;
    const uint16_t target = uint16_t(index);
    CPELEMENT *focus = window && target ? CP_ELEMENT_FIND_BY_INDEX(window->elements, target) : nullptr;
    for (CPWIND *w = gWINDLIST; w;) {
        CPWIND *next = w->next;
        for (CPELEMENT *e = w->elements; e;) {
            CPELEMENT *following = e->next;
            // The target is skipped, so focusing the element that already has the focus does not
            // send it out and in again.
            if (e != focus) _CP_ELEMENT_SETFOCUS(e, 0);
            if (!CP_WIND_EXISTS(w)) break;
            e = following;
        }
        if (next && !CP_WIND_EXISTS(next)) break;
        w = next;
    }
    if (!window || !target || !CP_WIND_EXISTS(window)) return;
    // Looked up again, because hooks called while clearing may have destroyed the element.
    focus = CP_ELEMENT_FIND_BY_INDEX(window->elements, target);
    if (!focus) return;
    window->lastFocus = target;
    _CP_ELEMENT_SETFOCUS(focus, 1);
    if (!CP_WIND_EXISTS(window)) return;
    if (const int32_t pos = tabPosOf(window, target); pos >= 0) {
        window->tabPos = uint16_t(pos);
        gFOCUSINDEX = target;
    }
}

// Drops a focus window that has died since it was stored. The index may be 0 although a window is
// returned.
CPWIND *CP_WIND_GETFOCUS(uint16_t *index)
{
    if (gFOCUSWINDOW && !CP_WIND_EXISTS(gFOCUSWINDOW)) {
        gFOCUSWINDOW = nullptr;
        gFOCUSINDEX = 0;
    }
    if (index) *index = gFOCUSINDEX;
    return gFOCUSWINDOW;
}

/* ---------------------------------------------------------------- Tab and Shift-Tab */

static uint16_t focusAt(CPWIND *w, uint32_t pos)
{
    // Read before the focus changes, as hooks may alter the list.
    const uint16_t index = w->tabList[pos];
    CP_WIND_SETFOCUS(w, index);
    return index;
}

// The first candidate in [from, to) of w's list, scanning forward; -1 none.
static int32_t scanForward(CPWIND *w, uint32_t from, uint32_t to)
{
    for (uint32_t i = from; i < to && i < w->tabCount; i++)
        if (candidate(entry(w, i))) return int32_t(i);
    return -1;
}

uint16_t CP_WIND_NEXT_FOCUS(CPWIND *window)
{
    if (!window || !window->tabCount || !window->tabList) return 0;
    if (window->tabCount == 1) {
        CPELEMENT *only = entry(window, 0);
        // With a single entry, Tab switches the focus on and off.
        if (only && (only->flags & CP_ELEMENT_F_FOCUS)) {
            CP_WIND_SETFOCUS(window, 0);
            return 0;
        }
        return focusAt(window, 0);
    }
    CPWIND *w = window;
    uint32_t pos = uint32_t(window->tabPos) + 1;
    if (pos >= window->tabCount) {
        // At the end of the list Tab moves on to a later pane or the host window. When the walk
        // returns the same window, the search simply starts again at 0.
        CPWIND *following = CP_PANE_WALK_FWD(window);
        if (following && following->tabCount && following->tabList) {
            w = following;
            pos = 0;
        }
    }
    int32_t hit = scanForward(w, pos, w->tabCount);
    // Wraps round: with four entries and tabPos 2, entry 3 is tried first, then 0 and 1.
    if (hit < 0) hit = scanForward(w, 0, w->tabPos);
    return hit < 0 ? 0 : focusAt(w, uint32_t(hit));
}

// Goes backwards within this window only, never into another pane. With four entries and tabPos 2
// it tries 1, 0 and 3; from 0 it tries 3, 2, 1 and 0. A single entry is focused without the on and
// off switching of Tab.
uint16_t CP_WIND_PREV_FOCUS(CPWIND *window)
{
    if (!window || !window->tabCount || !window->tabList) return 0;
    if (window->tabCount == 1) return focusAt(window, 0);
    const int32_t count = window->tabCount, cur = window->tabPos;
    int32_t hit = -1;
    for (int32_t i = cur == 0 ? count - 1 : cur - 1; i >= 0 && hit < 0; i--)
        if (candidate(entry(window, uint32_t(i)))) hit = i;
    for (int32_t i = count - 1; i > cur && hit < 0; i--)
        if (candidate(entry(window, uint32_t(i)))) hit = i;
    return hit < 0 ? 0 : focusAt(window, uint32_t(hit));
}

// Tries the container's host, then a window on the same view that is no pane. If neither is found
// the pane itself is returned, so the result is not null.
static CPWIND *hostOf(CPWIND *pane)
{
    CPPANE *c = static_cast<CPPANE *>(pane->owningContainer);
    if (c && CP_WIND_EXISTS(c->hostWindow)) return c->hostWindow;
    for (CPWIND *w = gWINDLIST; w; w = w->next)
        if (!(w->flags & CP_WIND_F_PANE) && w->view == pane->view) return w;
    return pane;
}

CPWIND *CP_PANE_WALK_FWD(CPWIND *window)
{
    if (!window) return nullptr;
    if (!(window->flags & CP_WIND_F_PANE)) {
        if (window->paneContainers) SYS_BEEP(1);
        return window;
    }
    const CPPANE *own = static_cast<const CPPANE *>(window->owningContainer);
    // The search starts after the pane's own container, so other panes beside it are not
    // considered.
    for (const CPPANE *c = own ? own->next : nullptr; c; c = c->next)
        for (uint32_t i = 0; c->panes && i < c->count; i++) {
            CPWIND *p = c->panes[i].window;
            if (p && p->tabCount && p->tabList) return p;
        }
    return hostOf(window);
}

/* ---------------------------------------------------------------- keys */

static bool takesKeys(const CPWIND *w)
{
    return (w->flags & CP_WIND_F_LIVE) && !(w->flags & CP_WIND_F_SUSPENDED) && CP_VIEW_IS_ACTIVE(w->view);
}

int32_t CP_WIND_DISPATCH_KEY_FILTER_MSG(uint16_t *key)
{
    if (!key) return 0;
    CPWIND *edWindow = nullptr;
    CP_TEXTED *ed = CP_TEXTED_GET_THE_ONE(&edWindow);
    CPELEMENT *edElement = ed ? ed->element : nullptr;
    for (CPWIND *w = gWINDLIST; w;) {
        CPWIND *next = w->next;
        if (takesKeys(w)) {
            // Only the window that holds the text being edited is told of the edited element;
            // others get index 0 and null.
            const bool mine = w == edWindow && edElement;
            const uint32_t answer = send(w, CP_WM_KEYFILTER, int16_t(*key), mine ? int16_t(edElement->index) : 0,
                                         mine ? edElement : nullptr, reinterpret_cast<uintptr_t>(key));
            // Answer 2 swallows the key before it is recorded or reaches the text editor. Answer 1
            // merely stops asking further windows, and the editor still gets the key.
            if (answer == 2) return 2;
            if (answer == 1) break;
        }
        if (next && !CP_WIND_EXISTS(next)) break;
        w = next;
    }
    // Hooks got a pointer to the key and may have replaced it, so the key recorded and passed on
    // is the one left after filtering.
    ap.lastKey = *key;
    return _CP_TEXTED_KEY(key) ? 1 : 0;
}

// Offers the key to the focused element only, and answers 1 if it took it. A focused element
// outside the Tab list gets nothing here, since the global index is then 0.
int32_t CP_WIND_HANDLE_AUTOKEY(CPWIND *window, uint32_t key)
{
    if (!window || window != gFOCUSWINDOW || !gFOCUSINDEX) return 0;
    CPELEMENT *e = CP_ELEMENT_FIND_BY_INDEX(window->elements, gFOCUSINDEX);
    return e && _CP_ELEMENT_KEY(e, uint16_t(key)) ? 1 : 0;
}

void CP_WIND_HANDLE_KEY_EVENT(CPWIND *window, uint32_t key)
{
    if (!window || CP_WIND_HANDLE_AUTOKEY(window, key)) return;
    // The hook gets only keys the element left alone, and the element's handler may have closed
    // the window.
    if (CP_WIND_EXISTS(window)) send(window, CP_WM_KEY, int16_t(key));
}

void _CP_WIND_KEY_ALL(uint32_t key)
{
    for (CPWIND *w = gWINDLIST; w;) {
        CPWIND *next = w->next;
        if (takesKeys(w)) {
            // Tab is special only in the focus window: it moves the focus, the hook is told
            // afterwards, and the walk ends. Windows earlier in the list have already had it as an
            // ordinary key.
            if (key == 9 && w == gFOCUSWINDOW) {
                if (TEST_KEYMODIFIER(3)) CP_WIND_PREV_FOCUS(w);
                else CP_WIND_NEXT_FOCUS(w);
                if (CP_WIND_EXISTS(w)) send(w, CP_WM_KEY, 9);
                return;
            }
            // The walk goes on whether or not this window used the key, so other keys are offered
            // to each window that takes keys.
            CP_WIND_HANDLE_KEY_EVENT(w, key);
        }
        if (next && !CP_WIND_EXISTS(next)) break;
        w = next;
    }
}
