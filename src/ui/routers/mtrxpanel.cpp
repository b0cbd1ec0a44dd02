/*
 * mtrxpanel.cpp -- an older router's view window (see mtrxpanel.h).
 *
 * The private area is the window's user data, allocated before the window
 * and freed as it goes (message 19). The router's owner hook carries a
 * 32-bit refcon, so the link carries the area's number, looked up in
 * sAreas.
 *
 * Invariants:
 *  (1) sAreas holds the number of every area from MTRX_PANEL_ATTACH to its
 *      window's kill.
 *  (2) while the window lives, the router's hook is _MTRX_PANEL_EVENT with
 *      the area's number, unless someone replaced it since.
 */
#include "ui/routers/mtrxpanel.h"

#include <algorithm>
#include <map>

#include "core/strings.h"
#include "gui/element.h"
#include "gui/view.h"
#include "gui/wind.h"
#include "routers/mtrx.h"
#include "ui/routers/mtrxview.h"

namespace {

constexpr uint32_t kWindowKind = CP_VIEW_K_DOCUMENT | CP_VIEW_K_CLOSE;

struct Area {
    uint32_t number;
    CPWIND *window;
    MTRX_HOOK ownerHook;   // displaced
    uint32_t ownerRefcon;
    MTRX_ROUTER *router;
    MTRX_VIEW view;
    uint8_t redrawPending;
    uint8_t hookPutBack;
};

std::map<uint32_t, Area *> sAreas;
uint32_t sNextNumber = 1;

Area *areaOf(CPWIND *w)
{
    return w && CP_WIND_EXISTS(w) && w->classID == MTRX_PANEL_KIND ? static_cast<Area *>(w->userData) : nullptr;
}

Area *areaOfNumber(uint32_t number)
{
    const auto at = sAreas.find(number);
    return at == sAreas.end() ? nullptr : at->second;
}

void putHookBack(Area *x)
{
    if (x->hookPutBack) return;
    x->hookPutBack = 1;
    MTRX_ROUTER *r = x->router;
    if (r && r->hook == _MTRX_PANEL_EVENT && r->refcon == x->number) {   // (2)
        r->hook = x->ownerHook;
        r->refcon = x->ownerRefcon;
    }
}

// The view over the router, and the window sized to it.
void created(CPWIND *w, Area *x)
{
    MTRX_ROUTER *r = x->router;
    if (!r) return;
    MTRX_VIEW &v = x->view;
    v.table = r->table;
    v.names = r->names;
    v.inputs = r->settings.inputs;
    v.outputs = r->settings.outputs;
    v.layers = r->settings.layers;
    if (!MTRX_VIEW_NEW(&v, w, MTRX_PANEL_E_GRID, MTRX_PANEL_E_TABS, _MTRX_PANEL_TRACK_HOOK, x->number)) return;
    const int16_t right = std::max(v.grid.right, v.tabs.right);
    CP_VIEW_SET_SIZE(w->view, std::max<int16_t>(int16_t(right + MTRX_PANEL_EDGE), MTRX_PANEL_MIN_WIDTH),
                     int16_t(v.namesBottom + 1), 0);
}

}  // namespace

CPWIND *MTRX_PANEL_ATTACH(MTRX_ROUTER *router)
{
    if (!router) return nullptr;
    // 1. The area, the router, the link.
    auto *x = new Area{};
    x->number = sNextNumber++;
    x->router = router;
    sAreas[x->number] = x;
    x->ownerHook = router->hook;
    x->ownerRefcon = router->refcon;
    router->hook = _MTRX_PANEL_EVENT;
    router->refcon = x->number;
    // 2. The window, its kind, its title.
    CPWIND *w = CP_WIND_NEW_EXT(MTRX_PANEL_DLOG, kWindowKind, _MTRX_PANEL_HOOK, x, 0, nullptr, MTRX_PANEL_KIND);
    if (!w) {
        putHookBack(x);
        sAreas.erase(x->number);
        delete x;
        return nullptr;
    }
    x->window = w;
    CP_WIND_SET_PROPERTY(w, CP_WIND_P_TITLE, 0, router->settings.name);
    CP_WIND_SHOW_PREFERED(w);
    return w;
}

void MTRX_PANEL_DETTACH(MTRX_ROUTER *router)
{
    if (CPWIND *w = _MTRX_PANEL_OF(router)) CP_WIND_KILL(w);
}

CPWIND *_MTRX_PANEL_OF(const MTRX_ROUTER *router)
{
    if (!router) return nullptr;
    for (CPWIND *w = CP_WIND_GET_LIST_HEADER(); w; w = w->next)
        if (const Area *x = areaOf(w); x && x->router == router) return w;
    return nullptr;
}

MTRX_VIEW *_MTRX_PANEL_VIEW(CPWIND *window)
{
    Area *x = areaOf(window);
    return x ? &x->view : nullptr;
}

bool _MTRX_PANEL_REDRAW_PENDING(CPWIND *window)
{
    const Area *x = areaOf(window);
    return x && x->redrawPending;
}

uint32_t _MTRX_PANEL_HOOK(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e, uintptr_t b, void *)
{
    Area *x = areaOf(w);
    if (!x) return CP_WIND_STD_EVENT(w, msg, a, index, e, b);
    switch (msg) {
    case CP_WM_INIT: created(w, x); break;
    case CP_WM_UPDATE:
        MTRX_VIEW_DRAW(&x->view);
        MTRX_VIEW_DRAW_NAME(&x->view);
        break;
    case CP_WM_HIT:
        if (index != MTRX_PANEL_E_GRID && index != MTRX_PANEL_E_TABS) break;
        if (x->router && !(x->router->settings.packed & MTRX_PACKED_READ_ONLY))
            MTRX_VIEW_HANDLE(&x->view, uint16_t(index));
        return 1;
    case CP_WM_IDLE:
        if (x->redrawPending) {
            x->redrawPending = 0;
            MTRX_VIEW_DRAW(&x->view);
        }
        break;
    case CP_WM_KILLED: {
        MTRX_VIEW_KILL(&x->view);
        putHookBack(x);
        sAreas.erase(x->number);   // (1)
        w->userData = nullptr;
        delete x;
        return CP_WIND_STD_EVENT(w, msg, a, index, e, b);
    }
    default: break;
    }
    return CP_WIND_STD_EVENT(w, msg, a, index, e, b);
}

int32_t _MTRX_PANEL_EVENT(MTRX_ROUTER *router, int32_t code, int32_t a, int32_t b, int32_t c, int32_t d, int32_t e,
                          uint32_t refcon)
{
    Area *x = areaOfNumber(refcon);
    if (!x) return 0;
    if (code == MTRX_EVENT_CROSS) x->redrawPending = 1;
    return x->ownerHook ? x->ownerHook(router, code, a, b, c, d, e, x->ownerRefcon) : 0;
}

void _MTRX_PANEL_TRACK_HOOK(uint16_t output, uint16_t input, uint16_t layer, uintptr_t refcon)
{
    if (Area *x = areaOfNumber(uint32_t(refcon)); x && x->router) MTRX_SET_CROSS(x->router, output, input, layer);
}
