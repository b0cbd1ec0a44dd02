/*
 * mtxpanel.h -- a router's status window (7030): a tree of its levels and
 * their destinations with the current source and the time of the last
 * change, the router's busy state on two indicators, and a crosspoint set
 * by hand from three number fields. It opens with the router (MTX_NEW)
 * and closes with it (MTX_DISPOSE), through gMTX_HANDLERS.
 *
 * While the window lives the router's owner hook is the window's, which
 * passes every call on to the hook it displaced; the window puts that
 * hook back whoever closes it.
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>
#include <string>

struct CPWIND;
struct CPELEMENT;
struct MTX_ROUTER;
struct N_TV;
struct N_TV_ITEM;

constexpr int16_t MTX_PANEL_DLOG = 7030;
constexpr uint32_t MTX_PANEL_CLASS = 7030;
constexpr int16_t MTX_PANEL_ICON_LEVEL = 7030, MTX_PANEL_ICON_DEST = 7031;
constexpr int16_t MTX_PANEL_MIN_WIDTH = 200, MTX_PANEL_MIN_HEIGHT = 250;
constexpr uint32_t MTX_PANEL_ITEM_LEVEL = 0x6C657665;   // 'leve'
constexpr uint32_t MTX_PANEL_ITEM_DEST = 0x64657374;    // 'dest'

enum : int16_t {
    MTX_PANEL_E_TREE = 1,
    MTX_PANEL_E_LEVEL = 2,
    MTX_PANEL_E_DEST = 3,
    MTX_PANEL_E_SOURCE = 4,
    MTX_PANEL_E_SET = 5,
    MTX_PANEL_E_BUSY_CROSS = 6,    // a command awaits its acknowledgement
    MTX_PANEL_E_BUSY_STATUS = 7,   // a status request is outstanding
};

// The window, or null (no router, no window).
CPWIND *MTX_PANEL_ATTACH(MTX_ROUTER *router);
void MTX_PANEL_DETTACH(MTX_ROUTER *router);

// The router's status window, or null.
CPWIND *_MTX_PANEL_OF(const MTX_ROUTER *router);
// Its tree (null while none).
N_TV *_MTX_PANEL_TREE(CPWIND *window);
// The text an item of the tree is drawn with.
std::string _MTX_PANEL_ITEM_TEXT(CPWIND *window, const N_TV_ITEM *item);

uint32_t _MTX_PANEL_HOOK(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e, uintptr_t b, void *user);
int32_t _MTX_PANEL_HOOK_CB(MTX_ROUTER *router, int32_t code, uintptr_t a1, uintptr_t a2, uintptr_t a3, uintptr_t a4,
                           uint32_t refcon);
