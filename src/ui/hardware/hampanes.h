/*
 * hampanes.h -- the hardware engine's two panes of the server's monitor
 * window: the device pane 'mhan' (the device graph as a tree, a rebuild
 * button, the scouting trace switch, the purge counter and a kept switch)
 * and the transactions pane 'mhao' (a row per material move with a child
 * row per device action).
 *
 * Device pane elements (item list 3342): 1 the tree, 2 the rebuild button
 * (enabled only while no move exists), 3 the scouting trace (into the
 * application's error window), 4 the purge counter, 5 a switch the engine
 * keeps. Tree items by kind: 'devi' device, 'comp' component, 'tran'
 * transcoder track, 'rin ' and 'rout' router ports, 'tunc' tuner channel,
 * 'gpio' GPI pin, 'disk' mounted container.
 *
 * Main thread only; the engine reaches the panes through gKELDHAM_UI.
 */
#pragma once
#include <cstdint>
#include <string>

#include "gui/wind.h"

struct KELDHAM_ENGINE;
struct N_TV;

constexpr uint32_t KELDHAM_PANE_DEVICES = 0x6D68616E;        // 'mhan'
constexpr uint32_t KELDHAM_PANE_TRANSACTIONS = 0x6D68616F;   // 'mhao'
constexpr uint32_t KELDHAM_PANE_DEVICES_DITL = 3342;
constexpr uint32_t KELDHAM_PANE_TRANSACTIONS_DITL = 3343;
constexpr int16_t KELDHAM_PANE_STR = 3465;
enum : int16_t {
    KELDHAM_PANE_STR_DEVICES = 1,
    KELDHAM_PANE_STR_MOVES = 2,
    KELDHAM_PANE_STR_TREE = 3,
    KELDHAM_PANE_STR_PURGES = 4,
};
enum : uint16_t {
    KELDHAM_PANE_TREE = 1,
    KELDHAM_PANE_REBUILD = 2,
    KELDHAM_PANE_TRACE = 3,
    KELDHAM_PANE_PURGES = 4,
    KELDHAM_PANE_SWITCH = 5,
};

void KELDHAM_PANES_ADD(KELDHAM_ENGINE *engine);
void KELDHAM_PANES_REMOVE(KELDHAM_ENGINE *engine);
// Both do nothing while their tree is not there.
void _KELDHAM_MONITOR_TV_REBUILD(void);
void _KELDHAM_REFRESH_TRANSCACTION_LIST(void);
void _KELDHAM_MONITOR_TRANSACTIONS_REDRAW(void);

uint32_t _KELDHAM_MONITOR_DEVICE_PANE_HOOK(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e,
                                           uintptr_t b, void *user);
uint32_t _KELDHAM_MONITOR_TRANSACTIONS_PANE_HOOK(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e,
                                                 uintptr_t b, void *user);
// The trees, for tests (null while a pane is closed), and an item's text.
N_TV *_KELDHAM_MONITOR_DEVICE_TREE(void);
N_TV *_KELDHAM_MONITOR_TRANSACTIONS_TREE(void);
std::string _KELDHAM_MONITOR_ITEM_TEXT(N_TV *tree, uint32_t userWord);
