/*
 * applmon.cpp -- the monitor window and its panes.
 */
#include "ui/app/applmon.h"

#include "app/appl.h"
#include "core/resources.h"
#include "db/base.h"

// Keeps one window whose container holds the status panes. Adding a pane goes through
// monitorWindow, which reuses a live window or creates one; during creation the hook's init
// message builds the container, and the pane is then added to that. The window, container and
// selected flag are shared state that must be reset together, or a new window would inherit a dead
// container or skip its first selection.
CPWIND *gKELD_APPL_MONITOR;
CPPANE *gKELD_APPL_MONITOR_PANE;
uint8_t gKELD_APPL_MONITOR_PANE_SELECTED;

uint32_t _KELD_APPL_MONITOR_HOOK(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e, uintptr_t b,
                                 void *)
{
    switch (msg) {
    case CP_WM_INIT:
        gKELD_APPL_MONITOR_PANE = CP_PANE_NEW(w, KELD_APPL_MONITOR_HOST, nullptr, CP_PANE_O_VIEW | CP_PANE_O_FOLLOW);
        break;
    case CP_WM_KILLBEGIN:
        // The global is cleared before the kill so that code reached while the container goes
        // down, such as the cleanup hook, finds null instead of a dying pane.
        if (CPPANE *p = gKELD_APPL_MONITOR_PANE) {
            gKELD_APPL_MONITOR_PANE = nullptr;
            CP_PANE_KILL(p);
        }
        break;
    case CP_WM_KILLED:
        // A window killed inside monitorWindow for want of a container was never stored here, so
        // its message changes nothing.
        if (gKELD_APPL_MONITOR == w) {
            gKELD_APPL_MONITOR = nullptr;
            gKELD_APPL_MONITOR_PANE_SELECTED = 0;
        }
        break;
    case CP_WM_IDLE:
        return 0;
    default:
        break;
    }
    return CP_WIND_HANDLE_STD_EVENT(w, msg, a, uint32_t(index), e, reinterpret_cast<void *>(b));
}

uint32_t _KELD_APPL_MONITOR_CLEANUP_HOOK(CPWIND *, uint16_t *width, uint16_t *height)
{
    // The sizes are raised in place before the container is laid out: 600 by 500 becomes 650 by
    // 500, and the container gets the same.
    if (*width < KELD_APPL_MONITOR_MIN_WIDTH) *width = KELD_APPL_MONITOR_MIN_WIDTH;
    if (*height < KELD_APPL_MONITOR_MIN_HEIGHT) *height = KELD_APPL_MONITOR_MIN_HEIGHT;
    if (gKELD_APPL_MONITOR_PANE) CP_PANE_SET_POS(gKELD_APPL_MONITOR_PANE, 0, 0, *width, *height);
    return 1;
}

static CPWIND *monitorWindow(void)
{
    if (gKELD_APPL_MONITOR && CP_WIND_EXISTS(gKELD_APPL_MONITOR)) return gKELD_APPL_MONITOR;
    gKELD_APPL_MONITOR = nullptr;
    gKELD_APPL_MONITOR_PANE = nullptr;
    gKELD_APPL_MONITOR_PANE_SELECTED = 0;
    CPWIND *w = CP_WIND_NEW_EXT(KELD_APPL_MONITOR_DLOG, KELD_APPL_MONITOR_LAYER, _KELD_APPL_MONITOR_HOOK, nullptr, 0,
                                nullptr, KELD_APPL_MONITOR_CLASS);
    if (!w) return nullptr;
    // The container comes from the init message handled inside the call above; without it the
    // window could hold no panes.
    if (!gKELD_APPL_MONITOR_PANE) {
        CP_WIND_KILL(w);
        return nullptr;
    }
    gKELD_APPL_MONITOR = w;
    w->cleanup = _KELD_APPL_MONITOR_CLEANUP_HOOK;
    uint8_t title[256];
    GET_IND_STRING(title, KELD_APPL_STR_LIST, KELD_APPL_MONITOR_STR_TITLE);
    if (title[0]) CP_WIND_SET_PROPERTY(w, CP_WIND_P_TITLE, 0, title);
    return w;
}

int32_t KELD_APPL_ADD_MONITOR_PANE(const uint8_t *title, uint32_t paneId, uint32_t ditlId, CP_WIND_HOOK hook,
                                   void *userData)
{
    if (!monitorWindow()) return 0;
    if (!CP_PANE_ADD(gKELD_APPL_MONITOR_PANE, title, paneId, ditlId, 0, hook, userData)) return 0;
    // The flag lasts as long as the window, so only the first successful add selects its pane.
    if (!gKELD_APPL_MONITOR_PANE_SELECTED) {
        gKELD_APPL_MONITOR_PANE_SELECTED = 1;
        CP_PANE_SELECT(gKELD_APPL_MONITOR_PANE, int32_t(paneId), 1);
    }
    return 1;
}

void KELD_APPL_REM_MONITOR_PANE(uint32_t paneId)
{
    if (gKELD_APPL_MONITOR_PANE) CP_PANE_SET_TAB_STATE(gKELD_APPL_MONITOR_PANE, int32_t(paneId), 0);
}

void KELD_APPL_MONITOR_SHOW(void)
{
    if (gKELD_APPL_MONITOR && CP_WIND_EXISTS(gKELD_APPL_MONITOR)) CP_WIND_SHOW_PREFERED(gKELD_APPL_MONITOR);
}

void KELD_APPL_MONITOR_KILL(void)
{
    CPWIND *w = gKELD_APPL_MONITOR;
    if (w && CP_WIND_EXISTS(w)) CP_WIND_KILL(w);
    gKELD_APPL_MONITOR = nullptr;
    gKELD_APPL_MONITOR_PANE = nullptr;
    gKELD_APPL_MONITOR_PANE_SELECTED = 0;
}

void _KELD_APPL_BASE_MONITOR_UNTITLED_WIND(NTM_BASE *base)
{
    // Length byte 1, then the dash.
    uint8_t label[] = "\x01" "-";
    if (CPWIND *w = NTM_BASE_GET_WIND(base)) CP_WIND_SET_PROPERTY(w, CP_WIND_P_TITLE, 0, label);
}
