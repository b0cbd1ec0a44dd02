/*
 * mtxpanel.cpp -- a router's status window (see mtxpanel.h).
 *
 * The window's private area is its user data, freed as the window goes
 * (message 19). A router's owner
 * hook carries a 32-bit refcon, so the window's link carries the area's
 * number, looked up in sPanels, rather than the area's address.
 *
 * Tree items: a level's user word is the level's index, a destination's
 * the index of its entry in the router's crosspoint table.
 *
 * Invariants:
 *  (1) sPanels holds the number of every living window's area, from the
 *      window's start to its kill.
 *  (2) while a window lives, its router's hook is _MTX_PANEL_HOOK_CB with
 *      the area's number, unless someone replaced it since.
 */
#include "ui/routers/mtxpanel.h"

#include <algorithm>
#include <cstdio>
#include <map>

#include "controls/fieldvalue.h"
#include "controls/textfield.h"
#include "controls/treeview.h"
#include "core/datetext.h"
#include "core/strings.h"
#include "draw/draw.h"
#include "draw/gdi.h"
#include "gui/element.h"
#include "gui/elemvalue.h"
#include "gui/focus.h"
#include "gui/view.h"
#include "gui/wind.h"
#include "routers/mtx.h"

namespace {

// Shows one router's levels, destinations and busy state in a window and sends it crosspoints
// typed in by hand. MTX_PANEL_ATTACH registers a Panel in sPanels, makes the window, fills it and
// then puts _MTX_PANEL_HOOK_CB in front of the router's owner hook. Window messages find the Panel
// through panelOf, tree and router callbacks through its number. A router event only sets a flag;
// the drawing waits for the window's idle message. The kill messages undo everything in order:
// tree, hook, map entry, memory.
constexpr uint16_t kIndent = 16, kRowHeight = 18;
constexpr uint32_t kTreeOptions = N_TV_O_HBAR | N_TV_O_NOCONTEXT | N_TV_O_NOREORDER;
constexpr uint32_t kWindowKind = CP_VIEW_K_DOCUMENT | CP_VIEW_K_CLOSE | CP_VIEW_K_GROW;
constexpr CP_RGB kLedCross = {0xFFFF, 0x8000, 0};
constexpr CP_RGB kLedStatus = {0, 0xC000, 0};

// Icon slots, in the order they are added.
enum : uint16_t { kIconLevel, kIconDest };

// The window's private area.
struct Panel {
    uint32_t number;          // the owner hook's refcon
    MTX_ROUTER *router;
    // Set by the router's hook and cleared in idle, so several crosses between two idles cost one
    // redraw.
    uint8_t redrawPending;
    CPWIND *window;
    N_TV *tree;
    uint16_t destIcon, levelIcon;
    MTX_HOOK ownerHook;       // displaced
    uint32_t ownerRefcon;
    // The router's busy bits as last put on the indicators; idle acts only when the router's
    // differ.
    uint32_t busyShown;
    // Lets both kill messages call putHookBack while only the first call acts.
    uint8_t hookPutBack;
};

std::map<uint32_t, Panel *> sPanels;
// Counts up and is not handed back when a window closes, so a number left behind by a closed
// window does not find a newer one.
uint32_t sNextNumber = 1;

// The class is checked before the cast because another class's userData is not a Panel. The result
// is also null once the KILLED message has cleared userData.
Panel *panelOf(CPWIND *w)
{
    return w && CP_WIND_EXISTS(w) && w->classID == MTX_PANEL_CLASS ? static_cast<Panel *>(w->userData) : nullptr;
}

struct Field {
    int16_t element;
    const char *label;
};
constexpr Field kFields[] = {
    {MTX_PANEL_E_LEVEL, "Level"},
    {MTX_PANEL_E_DEST, "Destination"},
    {MTX_PANEL_E_SOURCE, "Source"},
};

// A missing field, zero and a negative value all read as 0.
int32_t fieldValue(CPWIND *w, int16_t element)
{
    const N_TN *tn = N_TN_OF(CP_ELEMENT_FIND_BY_INDEX(w->elements, uint32_t(element)));
    return tn && tn->value > 0 ? int32_t(tn->value) : 0;
}

// The two busy indicators: lit while their element's value is set.
uint32_t ledHook(CPELEMENT *e, int16_t msg, int16_t, void *, void *)
{
    // 1 is returned only when the indicator was really drawn; another message, or a missing view
    // or GDI, gives 0.
    if (msg != CP_EM_DRAW || !e->window || !e->window->view) return 0;
    CPGDI *g = CP_VIEW_GET_GDI(e->window->view);
    if (!g) return 0;
    DRW_DRAW_LED(g, e->index == MTX_PANEL_E_BUSY_CROSS ? &kLedCross : &kLedStatus, &e->rect, e->value != 0);
    return 1;
}

// Restores the displaced hook only while the router still holds ours with this window's number. A
// hook installed later by someone else stays, since overwriting it would cut its owner off.
void putHookBack(Panel *p)
{
    if (p->hookPutBack) return;
    p->hookPutBack = 1;
    MTX_ROUTER *r = p->router;
    if (r && r->hook == _MTX_PANEL_HOOK_CB && r->refcon == p->number) {   // (2)
        r->hook = p->ownerHook;
        r->refcon = p->ownerRefcon;
    }
}

// Clearing the pointer turns the second call, from KILLED, into a no-op and makes idle and cleanup
// pass the tree by.
void killTree(Panel *p)
{
    if (!p->tree) return;
    N_TV_KILL(p->tree);
    p->tree = nullptr;
}

int32_t treeProc(N_TV *tree, int32_t code, N_TV_ITEM *item, uint32_t, uintptr_t a, uintptr_t, uintptr_t c,
                 uint32_t data)
{
    // The number can be looked up after the window has gone, where an address could not. Comparing
    // the tree as well ignores calls made while N_TV_NEW is still running, when p->tree is null.
    const auto at = sPanels.find(data);
    Panel *p = at == sPanels.end() ? nullptr : at->second;
    if (!p || p->tree != tree || !item) return 0;
    // What the arguments mean depends on the code: for text, a is the CPGDI to draw in; for an
    // icon, c points to the 16-bit slot number to fill.
    switch (code) {
    case N_TV_C_TEXT: {
        uint8_t t[256];
        STR_SET_TEXT(t, _MTX_PANEL_ITEM_TEXT(p->window, item), 255);
        DRW_STRING(reinterpret_cast<CPGDI *>(a), t);
        return 0;
    }
    case N_TV_C_ICON:
        *reinterpret_cast<uint16_t *>(c) = item->kind == MTX_PANEL_ITEM_LEVEL ? p->levelIcon : p->destIcon;
        return 1;
    default: return 0;
    }
}

// Every level, and under it one item per destination of the level.
void refreshTree(Panel *p)
{
    MTX_ROUTER *r = p->router;
    if (!p->tree || !r) return;
    N_TV_DELETE_ALL(p->tree, 0);
    // The count comes from the preferences, so MTX_LEVELS_MAX also bounds the index into
    // prefs.level.
    for (uint16_t k = 0; k < r->prefs.levels && k < MTX_LEVELS_MAX; k++) {
        N_TV_ITEM *level = N_TV_ADD_ITEM(p->tree, nullptr, k, 0, MTX_PANEL_ITEM_LEVEL);
        if (!level) continue;
        // A level's row in the table has rowWidth entries; going past it would show the next
        // level's. With a rowWidth of 64, destination index 3 of level index 2 gets the user word
        // 2 * 64 + 3 = 131.
        const uint16_t count = std::min(r->prefs.level[k].destinations, r->rowWidth);
        for (uint16_t i = 0; i < count; i++)
            N_TV_ADD_ITEM(p->tree, level, uint32_t(k) * r->rowWidth + i, 0, MTX_PANEL_ITEM_DEST);
    }
    N_TV_BUILD_ARRAY(p->tree);
    N_TV_DRAW(p->tree);
}

// Answers INIT and must not use p->router, which MTX_PANEL_ATTACH sets only after CP_WIND_NEW_EXT
// returns. What needs the router, the tree's items and the number fields, is therefore made there.
void created(CPWIND *w, Panel *p)
{
    uint8_t title[64];
    STR_C2P("Router Status", title);
    p->tree = N_TV_NEW(w, MTX_PANEL_E_TREE, title, kIndent, kRowHeight, treeProc, kTreeOptions, p->number);
    if (p->tree) {
        // These slots hold only while the level icon is the first one added below and the
        // destination icon the second.
        p->levelIcon = kIconLevel;
        p->destIcon = kIconDest;
        N_TV_ADD_ICON(p->tree, MTX_PANEL_ICON_LEVEL, 16, 16, nullptr);
        N_TV_ADD_ICON(p->tree, MTX_PANEL_ICON_DEST, 16, 16, nullptr);
    }
    for (const Field &f : kFields) CP_WIND_ADD_FOCUS(w, uint32_t(f.element));
    for (int16_t led : {MTX_PANEL_E_BUSY_CROSS, MTX_PANEL_E_BUSY_STATUS})
        if (CPELEMENT *e = CP_ELEMENT_FIND_BY_INDEX(w->elements, uint32_t(led))) e->hook = ledHook;
}

// The maxima pair with kFields by position, so a new field needs an entry in both and a higher
// loop count. Level and destination are limited by the router's own sizes, the source only by the
// 16 bits MTX_SET_CROSS is given.
void numberFields(CPWIND *w, const MTX_ROUTER *r)
{
    const double maxima[] = {double(r->prefs.levels), double(r->rowWidth), 65535};
    for (size_t i = 0; i < 3; i++) {
        uint8_t label[32];
        STR_C2P(kFields[i].label, label);
        if (N_TN *tn = N_TN_INIT(nullptr, w, uint32_t(kFields[i].element), label, N_TN_K_INT,
                                 N_TN_O_LABELTOP | N_TN_O_SINGLE, nullptr, nullptr, 0, 0, maxima[i]))
            N_TN_SETVAL(tn, 0);
    }
}

void idle(CPWIND *w, Panel *p)
{
    if (p->redrawPending) {
        p->redrawPending = 0;
        if (p->tree) N_TV_DRAW(p->tree);
    }
    if (p->router && p->router->busy != p->busyShown) {
        // Copied first, so that both indicators show the same reading of the router's state.
        p->busyShown = p->router->busy;
        CP_ELEMENT_SETVAL(w, MTX_PANEL_E_BUSY_CROSS, (p->busyShown & MTX_BUSY_CROSS) ? 1 : 0);
        CP_ELEMENT_SETVAL(w, MTX_PANEL_E_BUSY_STATUS, (p->busyShown & MTX_BUSY_STATUS) ? 1 : 0);
        // ledHook draws from the element's value, so both values are set before either element is
        // drawn.
        for (int16_t led : {MTX_PANEL_E_BUSY_CROSS, MTX_PANEL_E_BUSY_STATUS})
            if (CPELEMENT *e = CP_ELEMENT_FIND_BY_INDEX(w->elements, uint32_t(led))) CP_ELEMENT_DRAW(e);
    }
}

// Raises the proposed window size to the minimum, then stretches the tree from its element's top
// left corner to the window's bottom right. Without a panel or a tree only the minimum applies.
uint32_t cleanup(CPWIND *w, uint16_t *width, uint16_t *height)
{
    *width = std::max<uint16_t>(*width, MTX_PANEL_MIN_WIDTH);
    *height = std::max<uint16_t>(*height, MTX_PANEL_MIN_HEIGHT);
    Panel *p = panelOf(w);
    const CPELEMENT *host = p && p->tree ? CP_ELEMENT_FIND_BY_INDEX(w->elements, MTX_PANEL_E_TREE) : nullptr;
    if (!host) return 1;
    // Height comes first. A window 300 wide and 400 high with the tree at left 10, top 50 gives
    // {350, 290}.
    int16_t size[2] = {int16_t(*height - host->rect.top), int16_t(*width - host->rect.left)};
    N_TV_SET_PROPERTY(p->tree, N_TV_P_SIZE, size, 0);
    return 1;
}

}  // namespace

// The Panel goes into sPanels before the window is made, because the tree created on INIT is given
// its number. The router is changed only once the window exists, so a failed creation leaves its
// hook alone.
CPWIND *MTX_PANEL_ATTACH(MTX_ROUTER *router)
{
    if (!router) return nullptr;
    auto *p = new Panel{};
    p->number = sNextNumber++;
    sPanels[p->number] = p;
    CPWIND *w = CP_WIND_NEW_EXT(MTX_PANEL_DLOG, kWindowKind, _MTX_PANEL_HOOK, p, 0, nullptr, MTX_PANEL_CLASS);
    if (!w) {
        sPanels.erase(p->number);
        delete p;
        return nullptr;
    }
    // 1. The router, the window, the tree, the title.
    p->router = router;
    p->window = w;
    refreshTree(p);
    CP_WIND_SET_PROPERTY(w, CP_WIND_P_TITLE, 0, router->prefs.name);
    CP_WIND_SET_PROPERTY(w, CP_WIND_P_CLEANUP, 0, reinterpret_cast<void *>(cleanup));
    // 2. The owner hook displaced.
    p->ownerHook = router->hook;
    p->ownerRefcon = router->refcon;
    // The displaced pair has to be saved by now, since from here on the callback forwards to it.
    router->hook = _MTX_PANEL_HOOK_CB;
    router->refcon = p->number;
    // 3. The number fields.
    numberFields(w, router);
    CP_WIND_SHOW_PREFERED(w);
    return w;
}

// Only asks for the kill; the Panel is freed and the hook put back by the window's own kill
// messages.
void MTX_PANEL_DETTACH(MTX_ROUTER *router)
{
    if (CPWIND *w = _MTX_PANEL_OF(router)) CP_WIND_KILL(w);
}

// Walks the list of windows rather than sPanels, and compares the router's address without
// following it. A window still being created has a null router and does not match.
CPWIND *_MTX_PANEL_OF(const MTX_ROUTER *router)
{
    if (!router) return nullptr;
    for (CPWIND *w = CP_WIND_GET_LIST_HEADER(); w; w = w->next)
        if (const Panel *p = panelOf(w); p && p->router == router) return w;
    return nullptr;
}

N_TV *_MTX_PANEL_TREE(CPWIND *window)
{
    const Panel *p = panelOf(window);
    return p ? p->tree : nullptr;
}

// Composed at each draw from the router's current table. The items hold only indexes, so redrawing
// the tree is enough to bring it up to date.
std::string _MTX_PANEL_ITEM_TEXT(CPWIND *window, const N_TV_ITEM *item)
{
    const Panel *p = panelOf(window);
    const MTX_ROUTER *r = p ? p->router : nullptr;
    if (!r || !item) return "";
    char t[64];
    if (item->kind == MTX_PANEL_ITEM_LEVEL) {
        // The item was made from an earlier count, so its index is checked against the present
        // one.
        if (item->userWord >= r->prefs.levels) return "";
        const MTX_LEVEL &l = r->prefs.level[item->userWord];
        std::string s = " Level " + std::to_string(l.number);
        // The first byte is the name's length; an empty name leaves the quotes out.
        if (l.name[0]) s += " \"" + STR_TEXT(l.name) + "\"";
        return s;
    }
    // The product is taken in 32 bits, as two 16-bit counts can multiply past 65535.
    if (!r->table || item->userWord >= uint32_t(r->prefs.levels) * r->rowWidth) return "";
    const MTX_XPT_STATE &e = r->table[item->userWord];
    // Destination 7 fed by source 12 reads " Output 007 = 012"; source 0 reads " = Off".
    snprintf(t, sizeof t, " Output %03u", unsigned(e.destination));
    std::string s = t;
    if (e.source) {
        snprintf(t, sizeof t, " = %03u", unsigned(e.source));
        s += t;
    } else {
        s += " = Off";
    }
    // A time whose parts are all zero counts as no change recorded.
    if (e.time.day || e.time.hours || e.time.minutes || e.time.seconds || e.time.frames) {
        uint8_t when[256];
        CPT_TO_STRING(&e.time, 0, 1, 1, 1, when);
        s += " - Last updated @ " + STR_TEXT(when);
    }
    return s;
}

// Apart from a click on Set, which is consumed, each message goes on to the standard handler after
// its work here. A window without a Panel gets the standard handling alone.
uint32_t _MTX_PANEL_HOOK(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e, uintptr_t b, void *)
{
    Panel *p = panelOf(w);
    if (!p) return CP_WIND_STD_EVENT(w, msg, a, index, e, b);
    switch (msg) {
    case CP_WM_INIT: created(w, p); break;
    case CP_WM_HIT:
        if (index == MTX_PANEL_E_SET && p->router) {
            // An empty field counts as 0, and source 0 is what the tree shows as Off.
            MTX_SET_CROSS(p->router, uint16_t(fieldValue(w, MTX_PANEL_E_DEST)),
                          uint16_t(fieldValue(w, MTX_PANEL_E_SOURCE)), uint16_t(fieldValue(w, MTX_PANEL_E_LEVEL)), 0);
            return 1;
        }
        break;
    case CP_WM_IDLE: idle(w, p); break;
    case CP_WM_KILLBEGIN:
        killTree(p);
        putHookBack(p);
        break;
    case CP_WM_KILLED:
        // Repeats the work of KILLBEGIN for a kill that did not pass through it; otherwise both
        // calls do nothing.
        killTree(p);
        putHookBack(p);
        sPanels.erase(p->number);   // (1)
        // Cleared before the delete, so that panelOf gives null if the standard handling below
        // reaches this hook again.
        w->userData = nullptr;
        delete p;
        return CP_WIND_STD_EVENT(w, msg, a, index, e, b);
    default: break;
    }
    return CP_WIND_STD_EVENT(w, msg, a, index, e, b);
}

// A call carrying a closed window's number finds no entry and returns 0 instead of reaching freed
// memory.
int32_t _MTX_PANEL_HOOK_CB(MTX_ROUTER *router, int32_t code, uintptr_t a1, uintptr_t a2, uintptr_t a3, uintptr_t a4,
                           uint32_t refcon)
{
    const auto at = sPanels.find(refcon);
    if (at == sPanels.end()) return 0;
    Panel *p = at->second;
    if (code == MTX_EVENT_CROSS) p->redrawPending = 1;
    // The displaced hook gets its own refcon, not this window's; its answer becomes the router's
    // answer.
    return p->ownerHook ? p->ownerHook(router, code, a1, a2, a3, a4, p->ownerRefcon) : 0;
}
