/*
 * ftmwind.h -- the file transfer manager's window (dialog 2470): three
 * tab panes, each a row view -- the transfers (item list 2472, context
 * menu 2471), the agents (2471, menu 2470; agents are added through the
 * host dialog and removed after a question) and the server's connections
 * (2473, menu 2472). The window keeps 500 to 1200 by 200 to 800 pixels;
 * its close box only hides it.
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>

#include "app/ftm.h"
#include "core/types.h"

struct N_RV;
struct CPPANE;

constexpr int16_t FTM_WIND_DLOG = 2470;
constexpr uint32_t FTM_WIND_CLASS = 0x46544D57;   // 'FTMW'
constexpr int16_t FTM_PANE_AGENTS_DITL = 2471, FTM_PANE_TRANSFERS_DITL = 2472, FTM_PANE_CXN_DITL = 2473;
constexpr int16_t FTM_MENU_AGENTS = 2470, FTM_MENU_TRANSFERS = 2471, FTM_MENU_CXN = 2472;
constexpr uint16_t FTM_WIND_MIN_WIDTH = 500, FTM_WIND_MAX_WIDTH = 1200;
constexpr uint16_t FTM_WIND_MIN_HEIGHT = 200, FTM_WIND_MAX_HEIGHT = 800;
constexpr int16_t FTM_WIND_MARGIN = 20;
constexpr uint16_t FTM_AGENT_DEFAULT_PORT = 3900;

// Panes, in tab order.
enum : uint32_t {
    FTM_PANE_TRANSFERS = 1,
    FTM_PANE_AGENTS = 2,
    FTM_PANE_CXN = 3,
};
// Items of the panes: the list, its bars, the agents' buttons.
enum : uint16_t {
    FTM_PANE_E_LIST = 1,
    FTM_PANE_E_VBAR = 2,
    FTM_PANE_E_HBAR = 3,
    FTM_PANE_E_ADD = 4,
    FTM_PANE_E_REMOVE = 5,
};

struct FTM_GUI {
    FTM_MOD *module;
    CPWIND *window;
    CPPANE *panes;
    CPWIND *paneWindow[3];         // by pane - 1
    N_RV *rows[3];
};
extern FTM_GUI gFTM_GUI;

// The text of a cell (row -1: the header) of a pane, length-prefixed.
void _FTM_GUI_CELL_TEXT(FTM_MOD *m, uint32_t pane, int32_t row, uint16_t column, uint8_t *text);
// The columns of a pane.
uint16_t _FTM_GUI_COLUMN_COUNT(uint32_t pane);

uint32_t _FTM_GUI_WIND_HOOK(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e, uintptr_t b, void *user);
uint32_t _FTM_GUI_WIND_CLEANUP_HOOK(CPWIND *w, uint16_t *width, uint16_t *height);
void _FTM_GUI_TRANSFERS_PANE_HOOK_UPDATE(FTM_MOD *m);
void _FTM_GUI_AGENTS_PANE_HOOK_UPDATE(FTM_MOD *m);
void _FTM_GUI_CXN_PANE_HOOK_UPDATE(FTM_MOD *m);
// The host dialog "Add Agent" (TCP/IP, port 3900); confirmed, the row is added.
void _FTM_GUI_AGENTS_PANE_HOOK_AGENT_ADD(FTM_MOD *m);
// After the question, the agent's row goes.
void _FTM_GUI_AGENTS_PANE_HOOK_AGENT_REMOVE(FTM_MOD *m, uint32_t agentId);
// The window at the module's start (1 when made), shown once it runs,
// gone at its end.
int32_t _FTM_GUI_WINDOW_NEW(FTM_MOD *m);
void _FTM_GUI_WINDOW_SHOW(FTM_MOD *m);
void _FTM_GUI_WINDOW_KILL(FTM_MOD *m);
