/*
 * pane.cpp -- pane containers and pane windows (see pane.h).
 *
 * Divisions: helpers; making and removing pane windows; the interface;
 * the routing hooks.
 *
 * Invariants:
 *  (1) a container is in its host window's container list (the window's
 *      paneContainers field) from CP_PANE_NEW to CP_PANE_KILL; while the
 *      list is not empty the host window's hook is the container hook and
 *      its own hook is kept in savedHook.
 *  (2) panes[k].position == k; selected is a position or CP_PANE_NONE.
 *  (3) a created pane window is in gWINDLIST with flag CP_WIND_F_PANE, the
 *      host's view and its container as owningContainer; its elements sit
 *      in view coordinates (the item list's rectangles moved by the area's
 *      top-left corner).
 */
#include "gui/pane.h"

#include <algorithm>

#include "core/memory.h"
#include "core/message.h"
#include "core/shell.h"
#include "core/strings.h"
#include "draw/draw.h"
#include "draw/gdi.h"
#include "gui/dialog.h"
#include "gui/drag.h"
#include "gui/focus.h"
#include "gui/view.h"
#include "gui/viewdraw.h"
#include "gui/windmemory.h"

CP_PANE_HANDLERS gCP_PANE_HANDLERS;

namespace {

constexpr uint32_t kSuspended = CP_WIND_F_SUSPENDED;

CPPANE *&containersOf(CPWIND *w) { return reinterpret_cast<CPPANE *&>(w->paneContainers); }


void placeElement(CPWIND *w, CPELEMENT *e, const CP_RECT &r) { _CP_WIND_PLACE_ELEMENT(w, e, r); }

void setProperty(CPPANE *c, uint32_t id, uint32_t value, void *p)
{
    if (gCP_PANE_HANDLERS.setProperty) {
        gCP_PANE_HANDLERS.setProperty(c->hostWindow, c->hostIndex, id, value, p);
        return;
    }
    CPELEMENT *e = c->host;
    switch (id) {
    case 30: e->fontSize = uint16_t(value); break;
    case 31: e->fontStyle = uint16_t(value); break;
    case 32: if (p) STR_COPY_MAX(e->fontName, static_cast<const uint8_t *>(p), 63); break;
    default: break;
    }
}

void setTabState(CPPANE *c, uint16_t position, int32_t state)
{
    if (c->tabs && gCP_PANE_HANDLERS.tbSetTabState) gCP_PANE_HANDLERS.tbSetTabState(c->tabs, position, state);
}

CP_PANE_ENTRY *entryByID(CPPANE *c, uint32_t id)
{
    for (uint16_t k = 0; k < c->count; k++)
        if (c->panes[k].paneID == id) return &c->panes[k];
    return nullptr;
}

CPWIND *selectedWindow(const CPPANE *c)
{
    return c && c->selected < c->count ? c->panes[c->selected].window : nullptr;
}

CPGDI *viewGdi(CPPANE *c) { return c->hostWindow && c->hostWindow->view ? &c->hostWindow->view->gdi : nullptr; }

void drawLock(CPPANE *c, int32_t on) { GDI_SET_DRAW_LOCK(viewGdi(c), on); }

// Erases the pane area with the appearance background, sparing a
// one-pixel border unless option 8.
void eraseArea(CPPANE *c)
{
    CPVIEW *v = c->hostWindow ? c->hostWindow->view : nullptr;
    if (!v) return;
    CP_RECT r = c->area;
    if (!(c->options & CP_PANE_O_NOFRAME)) {
        r.top++, r.left++;
        r.bottom--, r.right--;
    }
    CPGDISAVE save;
    GDI_ENTER(&v->gdi, &save);
    CP_VIEW_APPEARANCE_ERASE_RECT_EXT(v, &r, &v->gdi);
    GDI_LEAVE(&v->gdi, &save);
}

void moveElements(CPWIND *w, int16_t dv, int16_t dh)
{
    for (CPELEMENT *e = w->elements; e; e = e->next) {
        const CP_RECT r{int16_t(e->rect.top + dv), int16_t(e->rect.left + dh), int16_t(e->rect.bottom + dv),
                        int16_t(e->rect.right + dh)};
        placeElement(w, e, r);
    }
}

void freeWindowRecord(CPWIND *p)
{
    CP_DRAG_REMOVE_ELEMENT_FLAVOR(p, 0, 0);
    while (p->elements) CP_ELEMENT_KILL(p, p->elements);
    MEM_DISPOSE_PTR(&p->tabList);
    if (gFOCUSWINDOW == p) gFOCUSWINDOW = nullptr, gFOCUSINDEX = 0;
    MEM_LLD_UNLINK(p, &gWINDLIST);
    MEM_DISPOSE_PTR(&p);
}

uint32_t callSaved(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e, uintptr_t b)
{
    return w && w->savedHook ? w->savedHook(w, msg, a, index, e, b, w->userData) : 0;
}

/* ---- making and removing pane windows ------------------------------------------ */

int32_t create(CPPANE *c, uint16_t k)
{
    if (c->panes[k].window) return 1;
    CPWIND *host = c->hostWindow;
    auto *p = static_cast<CPWIND *>(MEM_NEW_PTR(sizeof(CPWIND), MEM_F_ALLOC | MEM_F_CLEAR));
    if (!p) return 0;
    MEM_LLD_LINK_BEFORE(p, &gWINDLIST);
    p->flags = CP_WIND_F_PANE | CP_WIND_F_LIVE |
               (host->flags & (CP_WIND_F_MODAL | CP_WIND_F_OUTSIDE | CP_WIND_F_NOVISREM));
    p->view = host->view;
    p->classID = c->panes[k].paneID;
    p->ditlID = c->panes[k].ditlID;
    p->userData = c->panes[k].userData;
    p->owningContainer = c;
    p->hook = _CP_PANE_WIND_CHILD_EVENTS;
    c->panes[k].window = p;
    drawLock(c, 1);
    const uint16_t n = c->panes[k].ditlID ? CP_WIND_APPEND_DITL_EXTENDED(p, nullptr, c->panes[k].ditlID, 1) : 0;
    c->panes[k].elementCount = uint16_t(n + 1);
    moveElements(p, c->area.top, c->area.left);
    const uint16_t saved = c->selected;
    c->selected = k;
    const uint32_t refused = _CP_PANE_CALL_CHILD(c, p, CP_WM_INIT, 0, 0, nullptr, 0);
    c->selected = saved;
    if (refused) {
        CP_WIND_REMOVE_DITL_EXTENDED(p, 1, uint32_t(c->panes[k].elementCount) + 1, 0);
        freeWindowRecord(p);
        c->panes[k].window = nullptr;
        drawLock(c, 0);
        return 0;
    }
    _CP_WIND_AUTOROVI_APPLY(p);
    return 1;   // the drawing lock stays for the caller
}

int32_t show(CPPANE *c, uint16_t k, bool make)
{
    if (make && !create(c, k)) return 0;
    CPWIND *p = c->panes[k].window;
    if (!p) return 0;
    if ((c->options & CP_PANE_O_VIEW) && p->cleanup) {
        uint16_t right = uint16_t(c->area.right), bottom = uint16_t(c->area.bottom);
        p->cleanup(p, &right, &bottom);
    }
    _CP_PANE_CALL_CHILD(c, p, CP_WM_WILLSHOW, 0, 0, nullptr, 0);
    drawLock(c, 0);
    if (CP_WIND_EXISTS(p)) CP_WIND_UPDATE(p);
    if (CP_WIND_EXISTS(p)) _CP_PANE_CALL_CHILD(c, p, CP_WM_SHOWN, 0, 0, nullptr, 0);
    return 1;
}

void remove(CPPANE *c, uint16_t k, bool destroy)
{
    if (gFOCUSWINDOW == c->hostWindow) {
        CP_WIND_SETFOCUS(nullptr, 0);
        gFOCUSWINDOW = nullptr;
        gFOCUSINDEX = 0;
    }
    CPWIND *p = c->panes[k].window;
    if (!p) return;
    const int16_t result = CP_DLG_GETRESULT();
    _CP_PANE_CALL_CHILD(c, p, result ? CP_WM_PANEDONE : CP_WM_PANEGONE, 0, 0, nullptr, 0);
    drawLock(c, 1);
    _CP_PANE_CALL_CHILD(c, p, CP_WM_WILLHIDE, 0, 0, nullptr, 0);
    if (destroy) {
        _CP_WIND_AUTOROVI_SAVE(p);
        p->flags &= ~(CP_WIND_F_KILLED | CP_WIND_F_KILLING);
        _CP_PANE_CALL_CHILD(c, p, CP_WM_KILLBEGIN, 0, 0, nullptr, 0);
        CP_WIND_REMOVE_DITL_EXTENDED(p, 1, uint32_t(c->panes[k].elementCount) + 1, 1);
        _CP_PANE_CALL_CHILD(c, p, CP_WM_KILLED, 0, 0, nullptr, 0);
        freeWindowRecord(p);
        c->panes[k].window = nullptr;
        if (c->selected == k) c->selected = CP_PANE_NONE;
    }
    drawLock(c, 0);
    eraseArea(c);
}

void takeDown(CPPANE *c, uint32_t showInTabs)
{
    if (c->selected < c->count) {
        const uint16_t k = c->selected;
        remove(c, k, !(c->options & CP_PANE_O_KEEP));
        if (showInTabs) setTabState(c, k, 1);
    } else {
        eraseArea(c);
    }
    c->selected = CP_PANE_NONE;
}

void setRect(CPPANE *c, CP_RECT area)
{
    const int16_t dv = int16_t(area.top - c->area.top), dh = int16_t(area.left - c->area.left);
    if (dv || dh) {
        for (uint16_t k = 0; k < c->count; k++)
            if (CPWIND *p = c->panes[k].window) moveElements(p, dv, dh);
        eraseArea(c);
    }
    struct {
        uint16_t bottom, right;
    } size{uint16_t(area.bottom), uint16_t(area.right)};
    auto ask = [&](CPWIND *p) {
        size = {uint16_t(area.bottom), uint16_t(area.right)};
        _CP_PANE_CALL_CHILD(c, p, CP_WM_SIZE, 0, 0, nullptr, reinterpret_cast<uintptr_t>(&size));
        return std::pair<int32_t, int32_t>(std::max<int32_t>(0, int16_t(size.bottom)),
                                           std::max<int32_t>(0, int16_t(size.right)));
    };
    if (!(c->options & CP_PANE_O_KEEP)) {
        if (CPWIND *p = selectedWindow(c)) {
            const auto [b, r] = ask(p);
            area.bottom = int16_t(b), area.right = int16_t(r);
        }
    } else {
        int32_t b = 0, r = 0;
        bool any = false;
        for (uint16_t k = 0; k < c->count; k++)
            if (CPWIND *p = c->panes[k].window) {
                const auto [pb, pr] = ask(p);
                b = std::max(b, pb), r = std::max(r, pr);
                any = true;
            }
        if (any) area.bottom = int16_t(b), area.right = int16_t(r);
    }
    c->area = area;
    if (!c->tabs && c->host) {   // the fields only: telling the host would come back here
        CPELEMENT *e = c->host;
        e->rect = e->hitRect = area;
        e->frameRect = CP_ELEMENT_FRAME_RECT(area);
    }
}

// The selected pane of a nested container under a point, not suspended.
CPWIND *paneUnder(CPPANE *nc, const CP_POINT &pt)
{
    CPWIND *np = selectedWindow(nc);
    return np && !(np->flags & kSuspended) && DRW_POINT_IN_RECT(nc->area, pt) ? np : nullptr;
}

// Every pane of every container of w gets the message.
void toAllNested(CPWIND *w, int16_t m, int16_t a, int16_t index, CPELEMENT *e, uintptr_t b)
{
    for (CPPANE *nc = containersOf(w); nc; nc = nc->next)
        for (uint16_t k = 0; k < nc->count; k++)
            if (CPWIND *np = nc->panes[k].window) _CP_PANE_CALL_CHILD(nc, np, m, a, index, e, b);
}

void toSelectedNested(CPWIND *w, int16_t m, int16_t a, int16_t index, CPELEMENT *e, uintptr_t b)
{
    for (CPPANE *nc = containersOf(w); nc; nc = nc->next)
        if (CPWIND *np = selectedWindow(nc)) _CP_PANE_CALL_CHILD(nc, np, m, a, index, e, b);
}

// The elements of the shown panes nested in the pane window pw, each
// pane's before those nested in it, so an inner pane is drawn over its
// outer one (their hooks had the update with their outer pane's).
void drawNested(CPWIND *pw)
{
    for (CPPANE *nc = containersOf(pw); nc; nc = nc->next) {
        CPWIND *np = selectedWindow(nc);
        if (!np || (np->flags & kSuspended)) continue;
        _CP_ELEMENT_DRAW_ALL(np->elements);
        drawNested(np);
    }
}

// The click of a window hosting containers: the pane under it first.
uint32_t clickIn(CPWIND *w, CP_POINT *pt)
{
    for (CPPANE *c = containersOf(w); c; c = c->next) {
        CPWIND *p = paneUnder(c, *pt);
        if (!p) continue;
        if (containersOf(p))
            if (const uint32_t r = clickIn(p, pt)) return r;
        return _CP_WIND_CLICKHOOK_WIND(p, CP_VIEW_M_CLICK, pt);
    }
    return 0;
}

}  // namespace

/* ---- the interface ---------------------------------------------------------------- */

CPPANE *CP_PANE_NEW(CPWIND *window, int32_t hostIndex, const CP_RECT *rect, int32_t options)
{
    if (!window || hostIndex <= 0) return nullptr;
    CPELEMENT *e = CP_ELEMENT_FIND_BY_INDEX(window->elements, uint32_t(hostIndex));
    if (!e) return nullptr;
    auto *c = static_cast<CPPANE *>(MEM_NEW_PTR(sizeof(CPPANE), MEM_F_ALLOC | MEM_F_CLEAR));
    if (!c) return nullptr;
    uint32_t opt = uint32_t(options);
    c->hostWindow = window;
    c->host = e;
    c->selected = CP_PANE_NONE;
    c->hostIndex = uint16_t(hostIndex);
    CP_RECT r{};
    if (opt & CP_PANE_O_ELEMENT) {
        r = e->rect;
    } else if (rect) {
        r = *rect;
        placeElement(window, e, r);
    } else {
        opt |= CP_PANE_O_VIEW;
    }
    c->options = opt;
    c->area = (opt & CP_PANE_O_VIEW) ? CP_VIEW_GET_GDI_RECT(window->view) : r;
    if (!(opt & CP_PANE_O_NOTABS)) {
        if (e->fontSize != ap.fontSize[0]) {
            setProperty(c, 30, ap.fontSize[1], nullptr);
            setProperty(c, 32, 0, ap.fontName[1]);
        } else {
            setProperty(c, 31, 1, nullptr);
        }
        if (gCP_PANE_HANDLERS.tbInit)
            c->tabs = gCP_PANE_HANDLERS.tbInit(nullptr, window, c->hostIndex, (opt & CP_PANE_O_TABS2) ? 4 : 0, 0);
        c->area.top = e->rect.bottom;
        if ((opt & CP_PANE_O_TABS2) && !(opt & CP_PANE_O_NOFRAME))
            setProperty(c, 37, uint32_t(c->area.bottom - c->area.top), nullptr);
        if (opt & CP_PANE_O_VIEW) c->area.bottom = 2000;
    }
    c->savedHook = e->hook;
    c->savedHookData = e->hookData;
    e->hook = _CP_PANE_ELEMENT_HOOK;
    e->hookData = c;
    if (!window->savedHook) window->savedHook = window->hook;
    if (window->view) window->view->hook = _CP_PANE_VIEW_EVENTS;
    window->hook = _CP_PANE_WIND_CONTAINER_EVENTS;
    MEM_LLD_LINK_END(c, &window->paneContainers);
    return c;
}

int32_t CP_PANE_ADD(CPPANE *pane, const uint8_t *tabTitle, uint32_t paneID, uint32_t ditlID, int32_t tabOption,
                    CP_WIND_HOOK hook, void *userData)
{
    CPPANE *c = pane;
    if (!c || c->count == CP_PANE_NONE) return 0;
    if (!MEM_DB_ADD_AT_END(&c->panes, sizeof(CP_PANE_ENTRY), MEM_F_ALLOC | MEM_F_CLEAR)) return 0;
    const uint16_t k = c->count++;
    c->panes[k] = {uint16_t(ditlID), paneID, nullptr, hook, userData, 0, k};
    if (c->tabs && gCP_PANE_HANDLERS.tbAddTab) gCP_PANE_HANDLERS.tbAddTab(c->tabs, tabTitle, k, tabOption);
    setTabState(c, k, 1);
    if (c->options & CP_PANE_O_KEEP) {
        if (create(c, k)) {
            _CP_PANE_CALL_CHILD(c, c->panes[k].window, CP_WM_WILLHIDE, 0, 0, nullptr, 0);
            drawLock(c, 0);
        }
    }
    return 1;
}

int32_t CP_PANE_SELECT(CPPANE *pane, int32_t paneID, uint32_t showInTabs)
{
    CPPANE *c = pane;
    if (!c) return 0;
    if (c->selected < c->count && c->panes[c->selected].paneID == uint32_t(paneID)) return 1;
    if (c->selected < c->count && !CP_WIND_KILL_CHECK(c->hostWindow)) {
        for (uint16_t k = 0; k < c->count; k++) setTabState(c, k, k == c->selected ? 2 : 1);
        return 0;
    }
    CP_PANE_ENTRY *entry = entryByID(c, uint32_t(paneID));
    takeDown(c, showInTabs);
    if (!entry) return 0;
    const uint16_t k = entry->position;
    c->selected = k;
    if (!show(c, k, !(c->options & CP_PANE_O_KEEP))) {
        c->selected = CP_PANE_NONE;
        setTabState(c, k, 0);
        return 0;
    }
    if (showInTabs) setTabState(c, k, 2);
    CP_PANE_SEND_CONTAINER_MSG(c, CP_WM_VALUE, 0, int16_t(c->hostIndex), c->host, uint32_t(paneID));
    return 1;
}

uint32_t CP_PANE_GET_SELECTED(const CPPANE *pane)
{
    return pane && pane->selected < pane->count ? pane->panes[pane->selected].paneID : 0;
}

CPWIND *CP_PANE_GET_SELECTED_WIND(const CPPANE *pane) { return selectedWindow(pane); }

int32_t CP_PANE_SET_TAB_STATE(CPPANE *pane, int32_t paneID, uint32_t state)
{
    CPPANE *c = pane;
    CP_PANE_ENTRY *entry = c ? entryByID(c, uint32_t(paneID)) : nullptr;
    if (!entry || !c->tabs) return 0;
    const uint16_t k = entry->position;
    setTabState(c, k, state ? 1 : 0);
    if (!state && c->selected == k && !(c->options & CP_PANE_O_KEEP)) {
        remove(c, k, true);
        c->selected = CP_PANE_NONE;
    }
    return 1;
}

int32_t CP_PANE_GET_POS(const CPPANE *pane, CP_RECT *out)
{
    if (!pane || !out) return 0;
    *out = pane->area;
    return 1;
}

int32_t CP_PANE_SET_POS(CPPANE *pane, int32_t left, int32_t top, int32_t width, int32_t height)
{
    CPPANE *c = pane;
    if (!c) return 0;
    if (c->tabs && width != 65535 && c->host && width > c->host->rect.right - c->host->rect.left) {
        CP_RECT r = c->host->rect;
        r.right = int16_t(r.left + width);
        placeElement(c->hostWindow, c->host, r);
    }
    if ((c->options & CP_PANE_O_TABS2) && !(c->options & CP_PANE_O_NOFRAME))
        setProperty(c, 37, uint32_t(height), nullptr);
    CP_RECT a = c->area;
    if (left != 65535) a.left = int16_t(left);
    if (top != 65535) a.top = int16_t(top);
    if (height != 65535) a.bottom = int16_t(a.top + height);
    if (width != 65535) a.right = int16_t(a.left + width);
    setRect(c, a);
    return 1;
}

int32_t CP_PANE_SET_RECT(CPPANE *pane, const CP_RECT *r)
{
    if (!r) return 0;
    return CP_PANE_SET_POS(pane, r->left, r->top, r->right - r->left, r->bottom - r->top);
}

CPPANE *CP_PANE_GET_PANE(const CPWIND *window)
{
    return window && (window->flags & CP_WIND_F_PANE) ? static_cast<CPPANE *>(window->owningContainer) : nullptr;
}

void CP_PANE_KILL(CPPANE *pane)
{
    CPPANE *c = pane;
    if (!c) return;
    CPWIND *w = c->hostWindow;
    if (c->host) {
        c->host->hook = c->savedHook;
        c->host->hookData = c->savedHookData;
    }
    if (c->options & CP_PANE_O_KEEP) {
        for (uint16_t k = 0; k < c->count; k++) remove(c, k, true);
    } else if (c->selected < c->count) {
        remove(c, c->selected, true);
    }
    if (c->tabs && c->host) CP_ELEMENT_UNUSE(c->host);
    if (CP_WIND_EXISTS(w)) {
        MEM_LLD_UNLINK(c, &w->paneContainers);
        if (!w->paneContainers) {
            w->hook = w->savedHook;
            w->savedHook = nullptr;
        }
    }
    MEM_DISPOSE_PTR(&c->panes);
    MEM_DISPOSE_PTR(&c);
}

uint32_t CP_PANE_SEND_MSG_TO_PANES(CPWIND *window, int16_t msg, int16_t a, int16_t index, CPELEMENT *element,
                                   uintptr_t b)
{
    if (!window) return 0;
    for (CPPANE *c = containersOf(window); c; c = c->next)
        for (uint16_t k = 0; k < c->count; k++)
            if (CPWIND *p = c->panes[k].window)
                if (const uint32_t r = _CP_PANE_CALL_CHILD(c, p, msg, a, index, element, b)) return r;
    return 0;
}

uint32_t CP_PANE_SEND_CONTAINER_MSG(CPPANE *pane, int16_t msg, int16_t a, int16_t index, CPELEMENT *element,
                                    uintptr_t b)
{
    return pane ? callSaved(pane->hostWindow, msg, a, index, element, b) : 0;
}

/* ---- the routing hooks ------------------------------------------------------------ */

uint32_t _CP_PANE_CALL_CHILD(CPPANE *pane, CPWIND *p, int16_t m, int16_t a, int16_t index, CPELEMENT *element,
                             uintptr_t b)
{
    CPPANE *c = pane;
    if (!c || !p) return 0;
    const CP_PANE_ENTRY *entry = nullptr;
    for (uint16_t k = 0; k < c->count && !entry; k++)
        if (c->panes[k].window == p) entry = &c->panes[k];
    if (!entry) return 0;
    const CP_WIND_HOOK hook = entry->hook;
    auto call = [&](int16_t msg) { return hook ? hook(p, msg, a, index, element, b, p->userData) : 0u; };
    const CP_POINT *pt = reinterpret_cast<const CP_POINT *>(b);
    CP_POINT last{};
    switch (m) {
    case CP_WM_CLICK:
    case CP_WM_HIT: {
        if (!pt && m == CP_WM_HIT && p->view) {
            last = p->view->lastClick[0];
            pt = &last;
        }
        if (pt)
            for (CPPANE *nc = containersOf(p); nc; nc = nc->next)
                if (CPWIND *np = paneUnder(nc, *pt)) {
                    CP_POINT at = *pt;
                    if (const uint32_t r = _CP_PANE_CALL_CHILD(nc, np, CP_WM_CLICK, 0, 0, nullptr,
                                                               reinterpret_cast<uintptr_t>(&at)))
                        return r;
                }
        return call(m);
    }
    case CP_WM_WILLSHOW: {
        CPWIND *host = c->hostWindow;
        p->flags = (p->flags & ~kSuspended) | (host ? host->flags & kSuspended : 0);
        const uint32_t r = call(m);
        toSelectedNested(p, m, a, index, element, b);
        return r;
    }
    case CP_WM_SHOWN:
    case CP_WM_UPDATE: {
        const uint32_t r = call(m);
        toSelectedNested(p, m, a, index, element, b);
        return r;
    }
    case CP_WM_WILLHIDE: {
        p->flags |= kSuspended;
        const uint32_t r = call(m);
        toAllNested(p, m, a, index, element, b);
        return r;
    }
    case CP_WM_KILLED:
    case CP_WM_KILLBEGIN: {
        toAllNested(p, m, a, index, element, b);
        const uint32_t flag = m == CP_WM_KILLED ? CP_WIND_F_KILLED : CP_WIND_F_KILLING;
        if (p->flags & flag) return 0;
        p->flags |= flag;
        return call(m);
    }
    case CP_WM_CURSOR:
    case CP_WM_WHEEL:
        if (pt)
            for (CPPANE *nc = containersOf(p); nc; nc = nc->next)
                if (CPWIND *np = paneUnder(nc, *pt)) {
                    CPELEMENT *ne = m == CP_WM_WHEEL ? CP_ELEMENT_FIND_BY_POINT(np->elements, *pt) : element;
                    const int16_t ni = m == CP_WM_WHEEL ? (ne ? int16_t(ne->index) : int16_t(0)) : index;
                    if (const uint32_t r = _CP_PANE_CALL_CHILD(nc, np, m, a, ni, ne, b)) return r;
                }
        return call(m);
    // A pane's own making: a container it makes meanwhile makes its panes itself.
    case CP_WM_INIT:
    case CP_WM_SIZE:
    case CP_WM_KEYFILTER:
    case CP_WM_RVSELECT:
    case CP_WM_RVMOVED:
    case CP_WM_RVEMPTY:
    case CP_WM_DRAGHOVER:
    case CP_WM_CTXCHOSEN:
    case CP_WM_CTXOFFER:
        return call(m);
    case CP_WM_ENDENTRY:
    case CP_WM_DROP:
    case CP_WM_SHORTCUT: {
        const uint32_t r = call(m);
        if (!r) toAllNested(p, m, a, index, element, b);
        return r;
    }
    default: {
        const uint32_t r = call(m);
        toAllNested(p, m, a, index, element, b);
        return r;
    }
    }
}

uint32_t _CP_PANE_WIND_CHILD_EVENTS(CPWIND *window, int16_t msg, int16_t a, int16_t index, CPELEMENT *element,
                                    uintptr_t b, void *)
{
    CPPANE *c = CP_PANE_GET_PANE(window);
    return c ? _CP_PANE_CALL_CHILD(c, window, msg, a, index, element, b) : 0;
}

uint32_t _CP_PANE_WIND_CONTAINER_EVENTS(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *element,
                                        uintptr_t b, void *)
{
    CPPANE *first = w ? containersOf(w) : nullptr;
    if (!first) {
        CP_CORE_ERRORC("Pane is nill", -1, "_CP_PANE_WIND_CONTAINER_EVENTS");
        return 0;
    }
    if (first->hostWindow != w) {
        CP_CORE_ERRORC("Container hook received message for pane window", -1, "_CP_PANE_WIND_CONTAINER_EVENTS");
        return 0;
    }
    switch (msg) {
    case CP_WM_KILLED:
    case CP_WM_KILLBEGIN:
        return callSaved(w, msg, a, index, element, b);
    case CP_WM_SIZE: {
        const auto *size = reinterpret_cast<const CP_VIEW_SIZE_REC *>(b);
        bool followed = false;
        for (CPPANE *c = first; c; c = c->next)
            if ((c->options & CP_PANE_O_VIEW) && (c->options & CP_PANE_O_FOLLOW) && size) {
                CP_PANE_SET_POS(c, 65535, 65535, size->width - c->area.left, size->height - c->area.top);
                followed = true;
            }
        if (followed) return 0;
        break;
    }
    case CP_WM_HIT:
        for (CPPANE *c = first; c; c = c->next) {
            if (c->host != element || !element || !c->tabs) continue;
            const int32_t tab = gCP_PANE_HANDLERS.tbHandle ? gCP_PANE_HANDLERS.tbHandle(c->tabs) : -1;
            if (tab >= 0 && tab < c->count && uint16_t(tab) != c->selected)
                CP_PANE_SELECT(c, int32_t(c->panes[tab].paneID), 0);
            return 0;
        }
        break;
    case CP_WM_UPDATE:
        for (CPPANE *c = first; c; c = c->next) {
            if (!c->host || (c->options & (CP_PANE_O_VIEW | CP_PANE_O_NOFRAME | CP_PANE_O_TABS2))) continue;
            CP_VIEW_SHADOWRECT(w->view, &c->host->rect, 1, 1, 1);
            CP_VIEW_SHADOWRECT(w->view, &c->area, 1, 0, 0);
        }
        break;
    default:
        break;
    }
    return callSaved(w, msg, a, index, element, b);
}

uint32_t _CP_PANE_ELEMENT_HOOK(CPELEMENT *element, int16_t msg, int16_t a, void *data, void *hookData)
{
    auto *c = static_cast<CPPANE *>(hookData);
    if (!c) return 0;
    const CP_RECT before = element->rect;
    if (msg == CP_EM_GETPROP && a == 36 && data) {
        CP_RECT r = c->area;
        if (!(c->options & CP_PANE_O_NOTABS)) r.top = element->rect.top;
        *static_cast<CP_RECT *>(data) = r;
        return 1;
    }
    const uint32_t r = c->savedHook ? c->savedHook(element, msg, a, data, c->savedHookData)
                                    : _CP_ELEMENT_DUMMY_HOOK(element, msg, a, data, c->savedHookData);
    if (msg == CP_EM_RECT) {
        CP_RECT area = before;
        if (!(c->options & CP_PANE_O_NOTABS)) area.top = element->rect.bottom;
        setRect(c, area);
    }
    return r;
}

uint32_t _CP_PANE_VIEW_EVENTS(CPVIEW *view, uint16_t msg, void *p, void *window)
{
    auto *w = static_cast<CPWIND *>(window);
    if (!CP_WIND_EXISTS(w) || !containersOf(w)) return _CP_WIND_CLICKHOOK(view, msg, p, window);
    switch (msg) {
    case CP_VIEW_M_CLICK:
        if (p)
            if (const uint32_t r = clickIn(w, static_cast<CP_POINT *>(p))) return r;
        return _CP_WIND_CLICKHOOK(view, msg, p, window);
    case CP_VIEW_M_TITLECLICK:
    case CP_VIEW_M_CLOSE:
    case CP_VIEW_M_ZOOM:
    case CP_VIEW_M_SIZE:
        return _CP_WIND_CLICKHOOK(view, msg, p, window);
    default: {
        if (const uint32_t r = _CP_WIND_CLICKHOOK(view, msg, p, window)) return r;
        if (!CP_WIND_EXISTS(w)) return 0;
        for (CPPANE *c = containersOf(w); c; c = c->next)
            if (CPWIND *pw = selectedWindow(c))
                if (const uint32_t r = _CP_WIND_CLICKHOOK_WIND(pw, msg, p)) return r;
        if (msg == CP_VIEW_M_DRAW && CP_WIND_EXISTS(w) && CP_VIEW_IS_VISIBLE(view))
            for (CPPANE *c = containersOf(w); c; c = c->next)
                if (CPWIND *pw = selectedWindow(c); pw && !(pw->flags & kSuspended)) drawNested(pw);
        return 0;
    }
    }
}

int32_t _CP_PANE_AREA(CPWIND *pane, CP_RECT *area)
{
    CPPANE *c = CP_PANE_GET_PANE(pane);
    if (!c || !area) return 0;
    *area = c->area;
    return 1;
}
