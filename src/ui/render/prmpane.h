/*
 * prmpane.h -- the render manager's pane 'mprm' of the server's monitor
 * window: three trees over the engine's lists and a reload button.
 *
 * Elements (item list 3382): 1 the render machines (upper left, a fifth
 * of the pane's height), 2 the proxy generations (lower left), 3 the
 * button that loads the machines' rows again, 4 the render jobs (the right
 * half). Removing a job's row ends the job as failed.
 *
 * Main thread only; the engine reaches the pane through gKELDPRM_UI.
 */
#pragma once
#include <cstdint>
#include <string>

#include "gui/wind.h"

struct KELDPRM_ENGINE;
struct N_TV;
struct N_TV_ITEM;

enum : uint16_t {
    KELDPRM_PANE_MACHINES = 1,
    KELDPRM_PANE_GENERATIONS = 2,
    KELDPRM_PANE_RELOAD = 3,
    KELDPRM_PANE_JOBS = 4,
};

void KELDPRM_PANE_ADD(KELDPRM_ENGINE *engine);
void KELDPRM_PANE_REMOVE(KELDPRM_ENGINE *engine);
// The trees filled again from the engine's lists (KELDPRM_LIST_* bits).
void KELDPRM_PANE_REDRAW(KELDPRM_ENGINE *engine, uint32_t lists);

uint32_t _KELDPRM_MONITOR_HOOK(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e, uintptr_t b,
                               void *user);
// A tree by its element (null while the pane is closed), and the text of
// an item by its user word.
N_TV *_KELDPRM_MONITOR_TREE(uint16_t element);
std::string _KELDPRM_MONITOR_ITEM_TEXT(N_TV *tree, uint32_t userWord);
// The text of a row of the generation list: a generation's or one of its chunks'.
std::string _KELDPRM_MONITOR_GENERATION_ROW_TEXT(const N_TV_ITEM *item);
