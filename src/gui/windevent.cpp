/*
 * windevent.cpp -- window messages: the view hook of every window (view
 * events become window messages, with the whole path of a click to an
 * element), the standard handling window hooks fall back on, broadcasts,
 * the idle work of all windows and the Edit commands (see wind.h).
 *
 * The road of a click (view message 1): the element under the point that
 * takes clicks is offered to the window hook as the pre-hit message 29
 * (a veto drops the click); an enabled element's kind tracks the mouse
 * (element message 7), the focus moves to it or its linked element, and
 * the hook gets message 14; a disabled one gives message 15 and is never
 * tracked; no element gives message 1.
 *
 * Any hook may kill windows: every walk re-checks its next window with
 * CP_WIND_EXISTS and stops instead of touching a freed record.
 */
#include <vector>

#include "core/core.h"
#include "core/input.h"
#include "core/shell.h"
#include "core/timers.h"
#include "core/tools.h"
#include "draw/gdi.h"
#include "gui/ctxmenu.h"
#include "gui/dialog.h"
#include "gui/drag.h"
#include "gui/elemvalue.h"
#include "gui/focus.h"
#include "gui/texted.h"
#include "gui/view.h"
#include "gui/viewdraw.h"
#include "gui/wind.h"

// The view message CP_VIEW_M_WHEEL carries only the point, so _CP_WIND_MOUSE_WHEEL leaves the
// amount here first, and the wheel case of _CP_WIND_CLICKHOOK_WIND passes it on as argument a.
int16_t gMOUSE_WHEEL_DELTA;
uint8_t gMOUSE_WHEEL_HORIZ;
uint8_t gWIND_CLOSE_ALL;
uint8_t gWIND_BLINK;
uint32_t gWIND_BLINK_DEADLINE;

// The dialogs open when the close-all cascade began (address and creation
// number): only they are pressed.
static std::vector<std::pair<CPWIND *, uint32_t>> sCascade;
// Kept apart from sCascade because the list may be empty while this is true: a cascade begun with
// no dialog open has no members and ends at the next cascadeStep.
static bool sCascadeRunning;

// Answers 0 for a null window or one without a hook, which callers read as "not handled". A stale
// pointer is not caught here, and the hook may kill w, so w must be checked again before it is
// used after the call.
static uint32_t send(CPWIND *w, int16_t msg, int16_t a = 0, int16_t index = 0, CPELEMENT *e = nullptr,
                     uintptr_t b = 0)
{
    return w && w->hook ? w->hook(w, msg, a, index, e, b, w->userData) : 0;
}

static uintptr_t ptr(const void *p) { return reinterpret_cast<uintptr_t>(p); }

// In-place text entry ends in the window's elements (null: everywhere).
static void endEntry(CPWIND *w) { _CP_ELEMENT_KINDS_END_ENTRY(w); }

static void setFocus(CPWIND *w, uint16_t index) { CP_WIND_SETFOCUS(w, index); }

static bool modalRunning(const CPWIND *w) { return w->flags & CP_WIND_F_MODAL; }

static void dlgDone(CPWIND *w, int32_t result) { CP_DLG_DONE(w, result); }

// The element is still one of the window's (a hook may have killed it).
static bool stillThere(CPWIND *w, CPELEMENT *e, uint16_t index)
{
    // The window is checked first because w->elements is read next. The element pointer is only
    // compared, not followed, so e may already be freed; comparing it also catches a different
    // element now holding the same index.
    return CP_WIND_EXISTS(w) && CP_ELEMENT_FIND_BY_INDEX(w->elements, index) == e;
}

/* ---------------------------------------------------------------- view messages */

static uint32_t click(CPWIND *w, CP_POINT *pt)
{
    CPELEMENT *e = CP_ELEMENT_FIND_BY_CLICK(w->elements, *pt);
    if (!e) {
        // The context menu is asked first, with index 0 for "no element". When it takes the click,
        // text entry and focus stay as they are.
        if (CP_CTXM_HANDLE(w, 0)) return 1;
        endEntry(nullptr);
        setFocus(w, 0);
        send(w, CP_WM_CLICK, 0, 0, nullptr, ptr(pt));
        return 0;
    }
    // Copied before any hook runs: stillThere needs the index even when the element itself is
    // gone.
    const uint16_t index = e->index;
    if (send(w, CP_WM_PREHIT, 0, int16_t(index), e, ptr(pt))) return 0;
    if (!stillThere(w, e, index)) return 0;
    if (e->flags & CP_ELEMENT_F_ENABLED) {
        if (CP_CTXM_HANDLE(w, index)) return 1;
        // The test is repeated after the context menu call. An element that still exists but has
        // become disabled drops through to CP_WM_DISABLEDHIT below.
        if (stillThere(w, e, index) && (e->flags & CP_ELEMENT_F_ENABLED)) {
            if (e->type != CP_ELEMENT_T_PLAIN) {
                // A zero answer from tracking ends the click: the focus does not move and the hook
                // gets no CP_WM_HIT.
                if (!_CP_ELEMENT_TRACK(e, pt)) return 0;
                if (!stillThere(w, e, index)) return 0;
                // An element may hand the focus to another one: index 5 with link 6 focuses 6,
                // while link 0 keeps 5. Moving the focus can run hooks, hence the check that
                // follows.
                setFocus(w, e->link ? e->link : index);
                if (!stillThere(w, e, index)) return 0;
            }
            // A kind that handles its own clicks gets its turn after tracking and focus; a
            // non-zero answer uses the click up, and the window hook sees no CP_WM_HIT.
            if (const CP_ELEMENT_KIND_DESC *d = CP_ELEMENT_KIND_GET(e->type); d && d->ownClick && d->ownClick(e))
                return 1;
            if (e->flags & CP_ELEMENT_F_ENABLED) {
                endEntry(nullptr);
                send(w, CP_WM_HIT, 0, int16_t(index), e, ptr(pt));
                return 1;
            }
        }
    }
    if (!stillThere(w, e, index)) return 0;
    endEntry(nullptr);
    send(w, CP_WM_DISABLEDHIT, 0, int16_t(index), e, ptr(pt));
    return 1;
}

// Option-close: every window of the class gets message 3 until one
// answers non-zero.
static void closeAll(CPWIND *w)
{
    const uint32_t cls = w->classID;
    // The windows are collected before the first message, since a hook that closes its window
    // changes gWINDLIST. Entries killed in the meantime are skipped by the CP_WIND_EXISTS test.
    std::vector<CPWIND *> all;
    for (CPWIND *x = gWINDLIST; x; x = x->next)
        if (!(x->flags & CP_WIND_F_PANE) && x->classID == cls) all.push_back(x);
    for (CPWIND *x : all) {
        if (!CP_WIND_EXISTS(x)) continue;
        // closeBox has dropped the focus only for the window that was clicked; another window of
        // the class may be the one holding it.
        if (gFOCUSWINDOW == x) setFocus(x, 0);
        if (send(x, CP_WM_CLOSE)) return;
    }
}

// Answers 1 when CP_WIND_KILL_CHECK refuses, before entry or focus is touched, and 0 once the
// close has been passed on, whatever the hook made of it.
static uint32_t closeBox(CPWIND *w)
{
    if (!CP_WIND_KILL_CHECK(w)) return 1;
    endEntry(nullptr);
    setFocus(w, 0);
    if (modalRunning(w)) {
        // A modal dialog closes through its cancel element, so the window hook sees an ordinary
        // hit. Without such an element the dialog ends directly with 0, the result hitByKind also
        // gives for cancel.
        if (CPELEMENT *c = CP_ELEMENT_FIND_CANCEL(w->elements)) CP_WIND_HIT_ELEMENT(w, c->index);
        else dlgDone(w, 0);
    } else if (TEST_KEYMODIFIER(0) && !(w->flags & CP_WIND_F_PANE)) {
        closeAll(w);
    } else {
        send(w, CP_WM_CLOSE);
    }
    return 0;
}

static uint32_t sizeChange(CPWIND *w, CP_VIEW_SIZE_REC *size)
{
    endEntry(nullptr);
    if (!w->cleanup) return send(w, CP_WM_SIZE, 0, 0, nullptr, ptr(size));
    uint16_t width = uint16_t(size->width), height = uint16_t(size->height);
    CPGDI *g = &w->view->gdi;
    // Drawing is locked only while the cleanup hook runs; the lock is released before
    // CP_VIEW_SET_SIZE applies the result.
    GDI_SET_DRAW_LOCK(g, 1);
    const uint32_t apply = w->cleanup(w, &width, &height);
    GDI_SET_DRAW_LOCK(g, 0);
    // Offered 401 by 300, a hook that sets the width to 400 and answers 1 gets the view resized to
    // 400 by 300. The caller's record receives the hook's numbers whether or not they are applied
    // here.
    if (apply) CP_VIEW_SET_SIZE(w->view, int16_t(width), int16_t(height), 1);
    size->width = int16_t(width);
    size->height = int16_t(height);
    return 1;
}

uint32_t _CP_WIND_CLICKHOOK_WIND(CPWIND *w, uint16_t msg, void *p)
{
    // Existence comes first, because the flags may be read only from a record that is still in the
    // list.
    if (!CP_WIND_EXISTS(w) || !(w->flags & CP_WIND_F_LIVE)) return 0;
    CPVIEW *v = w->view;
    switch (msg) {
    case CP_VIEW_M_CLICK:
        return p ? click(w, static_cast<CP_POINT *>(p)) : 0;
    case CP_VIEW_M_DRAW:
        if (!(w->flags & CP_WIND_F_SUSPENDED) && CP_VIEW_IS_VISIBLE(v)) {
            // The hook is told before the elements draw, so whatever it paints lies beneath them.
            // It may also kill the window, hence the check before the element list is read.
            send(w, CP_WM_UPDATE);
            if (CP_WIND_EXISTS(w)) _CP_ELEMENT_DRAW_ALL(w->elements);
            return 0;
        }
        break;
    case CP_VIEW_M_TITLECLICK:
        endEntry(nullptr);
        return send(w, CP_WM_TITLECLICK, 0, 0, nullptr, ptr(p));
    case CP_VIEW_M_UNHILITE:
        // Deactivation ends text entry in this window only, while a click ends it everywhere.
        endEntry(w);
        send(w, CP_WM_DEACTIVATE);
        return 0;
    case CP_VIEW_M_HILITE:
        // The remembered focus is restored before CP_WM_ACTIVATE, so the hook already finds it in
        // place. Views that are neither dialog nor document do not get it back here.
        if (v && (v->kind & (CP_VIEW_K_DIALOG | CP_VIEW_K_DOCUMENT))) setFocus(w, w->lastFocus);
        send(w, CP_WM_ACTIVATE);
        return 0;
    case CP_VIEW_M_SIZE:
        return p ? sizeChange(w, static_cast<CP_VIEW_SIZE_REC *>(p)) : 0;
    case CP_VIEW_M_CLOSE:
        if (v && (v->kind & CP_VIEW_K_CLOSE)) return closeBox(w);
        break;
    case CP_VIEW_M_ZOOM:
        send(w, CP_WM_ZOOM, 4);
        return 0;
    case CP_VIEW_M_WHEEL: {
        CPELEMENT *e = p ? CP_ELEMENT_FIND_BY_POINT(w->elements, *static_cast<CP_POINT *>(p)) : nullptr;
        return send(w, CP_WM_WHEEL, gMOUSE_WHEEL_DELTA, e ? int16_t(e->index) : 0, e, ptr(p));
    }
    case CP_WM_KILLBEGIN:
    case CP_WM_KILLED: {
        const uint32_t flag = msg == CP_WM_KILLBEGIN ? CP_WIND_F_KILLING : CP_WIND_F_KILLED;
        if (w->flags & flag) return 0;
        // Set before the hook is called: if the hook starts the same kill step again, the nested
        // message finds the flag and returns 0.
        w->flags |= flag;
        break;
    }
    default:
        break;
    }
    // Messages without a case, and cases that break out (a draw of a suspended or invisible
    // window, a close without CP_VIEW_K_CLOSE), reach the hook under the number they came with.
    return send(w, int16_t(msg), 0, 0, nullptr, ptr(p));
}

uint32_t _CP_WIND_CLICKHOOK(CPVIEW *, uint16_t msg, void *p, void *window)
{
    return _CP_WIND_CLICKHOOK_WIND(static_cast<CPWIND *>(window), msg, p);
}

/* ---------------------------------------------------------------- standard handling */

// The standard handling of a hit: what the element's kind asks for.
static void hitByKind(CPWIND *w, uint16_t index, CPELEMENT *e)
{
    const CP_ELEMENT_KIND_DESC *d = CP_ELEMENT_KIND_GET(e->type);
    if (!d) return;
    switch (d->onHit) {
    case CP_ELEMENT_HIT_PRESS:
        if (modalRunning(w)) {
            // Cancel is tested first, so an element carrying both flags ends the dialog with 0. In
            // a window that is not modal a press does nothing at this point.
            if (e->flags & CP_ELEMENT_F_CANCEL) dlgDone(w, 0);
            else if (e->flags & CP_ELEMENT_F_DEFAULT) dlgDone(w, 1);
        }
        break;
    case CP_ELEMENT_HIT_FLIP:
        CP_ELEMENT_FLIP(w, index);
        break;
    default:
        break;
    }
    // The kind's own handler runs in addition to the action above, including for kinds whose onHit
    // is neither press nor flip.
    if (d->hit) d->hit(e, index);
}

static void enableDialogButtons(CPWIND *w, int32_t on)
{
    CPELEMENT *d = CP_ELEMENT_FIND_DEFAULT(w->elements), *c = CP_ELEMENT_FIND_CANCEL(w->elements);
    // Both indexes are taken before the first CP_ELEMENT_SETSTATE, so no element pointer is
    // followed after a call that may run hooks. Index 0 stands for "no such button".
    const uint16_t di = d ? d->index : 0, ci = c ? c->index : 0;
    if (ci) CP_ELEMENT_SETSTATE(w, ci, on);
    if (di && CP_WIND_EXISTS(w)) CP_ELEMENT_SETSTATE(w, di, on);
}

uint32_t CP_WIND_HANDLE_STD_EVENT(CPWIND *window, int32_t msg, int32_t a, uint32_t index, CPELEMENT *element,
                                  void *b)
{
    if (!window || msg < 3 || msg > 66) return 0;
    CPWIND *w = window;
    switch (msg) {
    case CP_WM_CLOSE:
        // A modal dialog ends with 0, like a cancel; any other window is hidden, not killed.
        if (modalRunning(w)) dlgDone(w, 0);
        else CP_WIND_HIDE(w);
        return 1;
    case CP_WM_ZOOM:
        CP_VIEW_ZOOM(w->view, int16_t(a));
        return 0;
    case CP_WM_ACTIVATE:
    case CP_WM_DEACTIVATE:
        if (modalRunning(w)) enableDialogButtons(w, msg == CP_WM_ACTIVATE);
        return 0;
    case CP_WM_HIT:
        if (element) hitByKind(w, uint16_t(index), element);
        return 0;
    case CP_WM_CURSOR:
        if (!b) return 0;
        // The list is newest first, so among overlapping elements the newest one that names a
        // cursor wins. Right and bottom edges are outside: a rectangle from 10 to 20 takes 10
        // through 19. An element answering 0 lets the search go on.
        for (CPELEMENT *e = w->elements; e; e = e->next) {
            const CP_POINT pt = *static_cast<const CP_POINT *>(b);
            const CP_RECT &r = e->rect;
            if (pt.v < r.top || pt.v >= r.bottom || pt.h < r.left || pt.h >= r.right) continue;
            if (const uint32_t cursor = _CP_ELEMENT_DETERMIN_CURSOR(e, pt)) return cursor;
        }
        return 0;
    case CP_WM_WHEEL: {
        if (!element) return 0;
        int16_t delta = int16_t(a);
        return CP_ELEMENT_DISPATCH_MESSAGE(element, CP_EM_WHEEL, 0, &delta, 0);
    }
    case CP_WM_ENDENTRY:
        endEntry(nullptr);
        return 0;
    case CP_WM_PRINT:
        // Only the focused element prints, and only when the focus is in this window.
        if (gFOCUSWINDOW == w && gFOCUSINDEX)
            if (CPELEMENT *f = CP_ELEMENT_FIND_BY_INDEX(w->elements, gFOCUSINDEX))
                CP_ELEMENT_DISPATCH_MESSAGE(f, CP_EM_PRINT, 0, nullptr, 0);
        return 0;
    default:
        return 0;
    }
}

uint32_t CP_WIND_STD_EVENT(CPWIND *window, int16_t msg, int16_t a, int16_t index, CPELEMENT *element, uintptr_t b)
{
    return CP_WIND_HANDLE_STD_EVENT(window, msg, a, uint32_t(index), element, reinterpret_cast<void *>(b));
}

/* ---------------------------------------------------------------- broadcasts */

uint32_t CP_WIND_SEND_EVENT(uint32_t msg, int32_t a, int32_t index, uintptr_t b, int32_t includeInactive,
                            uint32_t classID)
{
    // Page setup goes to the application's handler and never to a window; the answer is 1 even
    // when no handler is set.
    if (msg == CP_WM_PAGESETUP) {
        if (gCP_CONTROLS_HANDLERS.showPageSetup) gCP_CONTROLS_HANDLERS.showPageSetup();
        return 1;
    }
    // The first non-zero answer stops the broadcast and is returned. The next window is read
    // before the send because the hook may kill w; if next itself is gone the walk ends, and later
    // windows miss the message. A classID of 0 matches every class.
    for (CPWIND *w = gWINDLIST; w;) {
        CPWIND *next = w->next;
        if ((!classID || w->classID == classID) && (includeInactive || CP_VIEW_IS_ACTIVE(w->view)))
            if (const uint32_t answer = send(w, int16_t(msg), int16_t(a), int16_t(index), nullptr, b)) return answer;
        if (next && !CP_WIND_EXISTS(next)) break;
        w = next;
    }
    return 0;
}

/* ---------------------------------------------------------------- idle */

static bool isCascadeMember(const CPWIND *w)
{
    for (const auto &[x, serial] : sCascade)
        if (x == w && w->serial == serial) return true;
    return false;
}

// The cascade's members: the dialogs open now.
static void cascadeBegin(void)
{
    sCascadeRunning = true;
    sCascade.clear();
    for (CPWIND *w = gWINDLIST; w; w = w->next)
        if (w->view && (w->view->kind & CP_VIEW_K_DIALOG)) sCascade.emplace_back(w, w->serial);
}

void _CP_WIND_CLOSE_ALL_PRESS(int32_t on)
{
    gWIND_CLOSE_ALL = on ? 1 : 0;
    if (on && !sCascadeRunning) cascadeBegin();   // a press inside the cascade keeps its members
    else {
        sCascadeRunning = false;
        sCascade.clear();
    }
}

// One press of the close-all cascade; true when the idle pass ends here.
static bool cascadeStep(void)
{
    if (!gWIND_CLOSE_ALL) {
        sCascadeRunning = false;
        sCascade.clear();
        return false;
    }
    if (!sCascadeRunning) cascadeBegin();   // set without a press: the dialogs open now
    CPWIND *top = CP_WIND_GET_TOP_DIALOG();
    bool left = false;
    // The cascade ends when none of its members is left. With members A and B both closed, a later
    // dialog C on top does not keep it going.
    for (const auto &[w, serial] : sCascade) left = left || (CP_WIND_EXISTS(w) && w->serial == serial);
    if (!top || !left) {
        gWIND_CLOSE_ALL = 0;
        sCascadeRunning = false;
        sCascade.clear();
        return false;
    }
    // A dialog opened since (a question the press raised) is the user's
    // to answer: the cascade waits for it.
    if (!isCascadeMember(top)) return false;
    // One press per idle pass: true makes _CP_WIND_IDLE_ALL return at once, as the hit may have
    // changed the windows. With no enabled default element the cascade stays on and tries again at
    // the next idle.
    for (CPELEMENT *e = top->elements; e; e = e->next)
        if ((e->flags & CP_ELEMENT_F_ENABLED) && (e->flags & CP_ELEMENT_F_DEFAULT)) {
            CP_WIND_HIT_ELEMENT(top, e->index);
            return true;
        }
    return false;
}

static void reportTop(CPWIND *&last, CPWIND *now, uint16_t code, bool tellWindows)
{
    if (now == last) return;
    // The previous top window may have been killed since the last pass, so it is checked before
    // being told.
    if (tellWindows && CP_WIND_EXISTS(last)) send(last, CP_WM_NOTTOP);
    // Stored before the application hook is called, so a hook that reads the global sees the new
    // top, and a nested idle does not report the same change twice.
    last = now;
    CP_APP_HOOK_CALL(code, 0, 0, 0, 0, now);
    if (tellWindows && now) send(now, CP_WM_TOP);
}

void _CP_WIND_IDLE_ALL(void)
{
    if (TIMEOUT_IS_EXPIRED(gWIND_BLINK_DEADLINE)) {
        // However late the idle comes, the phase flips at most once per pass.
        gWIND_BLINK_DEADLINE = TIMEOUT_MARK(0, 1);
        gWIND_BLINK = uint8_t(!gWIND_BLINK);
    }
    if (cascadeStep()) return;
    // Without an application hook the three globals are not updated here, and windows get neither
    // CP_WM_TOP nor CP_WM_NOTTOP from this pass.
    if (ap.appHook) {
        reportTop(gTOPDLG, CP_WIND_GET_TOP_DIALOG(), CP_APP_HOOK_TOP_DIALOG, false);
        reportTop(gTOPPAL, CP_WIND_GET_TOP_PALETTE(), CP_APP_HOOK_TOP_PALETTE, true);
        reportTop(gTOPWND, CP_WIND_GET_TOP_WINDOW(), CP_APP_HOOK_TOP_WINDOW, true);
    }
    for (CPWIND *w = gWINDLIST; w;) {
        CPWIND *next = w->next;
        if ((w->flags & CP_WIND_F_LIVE) && w->view && w->view->window) {
            // By index: an idle may kill elements (or the window).
            std::vector<uint16_t> indexes;
            for (CPELEMENT *e = w->elements; e; e = e->next) indexes.push_back(e->index);
            for (uint16_t i : indexes) {
                if (!CP_WIND_EXISTS(w)) break;
                if (CPELEMENT *e = CP_ELEMENT_FIND_BY_INDEX(w->elements, i); e && e->hook)
                    e->hook(e, CP_EM_IDLE, 0, nullptr, e->hookData);
            }
            // A window killed by the idle of one of its elements ends the walk for this pass; the
            // windows after it get their turn at the next idle.
            if (!CP_WIND_EXISTS(w)) break;
            send(w, CP_WM_IDLE);
        }
        if (next && !CP_WIND_EXISTS(next)) break;
        w = next;
    }
    // The first view from the top that holds the mouse decides the cursor, and a view without a
    // hook gives 0. In the background or during a drag the cursor is left alone.
    if (ap.foreground && !CP_DRAG_DRAGGING()) {
        for (int16_t n = 0;; n++) {
            CPVIEW *v = CP_VIEW_WALK_TOP_DOWN(n, 1);
            if (!v) {
                CU_SET(0);
                break;
            }
            CP_POINT local{};
            if (!CP_VIEW_GET_LOCAL_MOUSE(v, &local, &ap.mouse)) continue;
            CU_SET(int16_t(v->hook ? v->hook(v, CP_VIEW_M_CURSOR, &local, v->hookData) : 0));
            break;
        }
    }
}

/* ---------------------------------------------------------------- Edit commands */

uint32_t CP_WIND_HANDLE_EDIT_MENU(uint32_t command)
{
    if (_CP_TEXTED_CMD(int16_t(command))) return 1;
    if (CPWIND *f = gFOCUSWINDOW; CP_WIND_EXISTS(f)) {
        // A focus window with no focused element gets its remembered focus back first, so the
        // command has an element to act on.
        if (!gFOCUSINDEX) setFocus(f, f->lastFocus);
        if (!CP_WIND_EXISTS(f)) return 1;
        CPELEMENT *e = gFOCUSINDEX ? CP_ELEMENT_FIND_BY_INDEX(f->elements, gFOCUSINDEX) : nullptr;
        // Select All is offered to the element itself, and the window hook gets it only when the
        // element answers 0. Other commands go straight to the hook with the element attached.
        if (!(command == CP_WM_SELECTALL && e && CP_ELEMENT_DISPATCH_MESSAGE(e, CP_EM_SELECTALL, 0, nullptr, 0)))
            send(f, int16_t(command), 0, e ? int16_t(e->index) : 0, e);
        return 1;
    }
    // With no focus window the top dialog is preferred to the top window. The hook's answer is
    // dropped: this function returns 1 on every path.
    if (CPWIND *d = CP_WIND_GET_TOP_DIALOG()) send(d, int16_t(command));
    else if (CPWIND *t = CP_WIND_GET_TOP_WINDOW()) send(t, int16_t(command));
    return 1;
}

/* ---------------------------------------------------------------- the core's calls */

int32_t _CP_WIND_DIALOG_KEY(uint16_t key)
{
    CPWIND *d = CP_WIND_GET_TOP_DIALOG();
    if (!d) return 0;
    // Any key other than Escape counts as the default press, so the caller must pass only the keys
    // meant for it.
    CPELEMENT *e = key == CP_KEY_ESCAPE ? CP_ELEMENT_FIND_CANCEL(d->elements) : CP_ELEMENT_FIND_DEFAULT(d->elements);
    if (!e) return 0;
    CP_WIND_HIT_ELEMENT(d, e->index);
    return 1;
}

void _CP_WIND_MOUSE_WHEEL(int16_t delta, CP_POINT where, int32_t horizontal)
{
    CPVIEW *v = nullptr;
    if (!CP_WIND_GET_FROM_SCREEN_LOCATION(&where, &v, nullptr) || !v) return;
    CP_POINT local{};
    CP_VIEW_GLOBAL_TO_LOCAL_POINT(v, &where, &local);
    // Both globals must be set before the view hook is called, because the wheel message is built
    // from them during that call. They keep their old values when no view lies under the point.
    gMOUSE_WHEEL_DELTA = delta;
    gMOUSE_WHEEL_HORIZ = horizontal ? 1 : 0;
    if (v->hook) v->hook(v, CP_VIEW_M_WHEEL, &local, v->hookData);
}

void _CP_WIND_INIT(void) { gWIND_BLINK_DEADLINE = TIMEOUT_MARK(0, 1); }
