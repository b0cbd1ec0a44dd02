/*
 * tlespot.cpp -- pane 2 of the timeline editor (tlewind.h): a filing pane
 * of the ingest windows with its tape-logging and live-ingest pages, made
 * through the GUI entry table, and every clip it reports (3319) filed once
 * into the current project's "Ingested Clips" bin.
 */
#include "content/comreq.h"
#include "content/projreq.h"
#include "gui/menu.h"
#include "gui/wind.h"
#include "ui/content/guicodes.h"
#include "ui/content/guihandlers.h"
#include "ui/timeline/tlelem.h"
#include "ui/timeline/tlewind.h"

namespace {

constexpr char kBinName[] = "Ingested Clips";

// A clip the filing pane reports: filed unless it was the last one filed.
void ingested(KELD_GUI_TLE_WINDOW *t, const KELD_GUI_TIMELINE_BROADCAST *m)
{
    if (!m || !t->filingPane || m->p[0] != t->filingPane || !t->project) return;
    const uint32_t clip = m->timelineId;
    if (!clip || clip == t->lastFiled) return;
    t->lastFiled = clip;
    if (const uint32_t bin = _KELD_GUI_TLE_PROJECT_GET_BIN(t, KELD_GUI_TLE_BIN_INGESTED, kBinName))
        KELD_COM_PROJECT_QUICK_ITEM_ADD_EXT(t->project, bin, nullptr, clip, KELDCOM_THING_CLIP, 0, 0, 0);
}

}  // namespace

uint32_t _KELD_GUI_TLE_PANE_SPOT(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e, uintptr_t b,
                                 void *user)
{
    auto *t = static_cast<KELD_GUI_TLE_WINDOW *>(user);
    switch (msg) {
    case CP_WM_INIT:
        if (t && gKELDGUI_HANDLERS.filingPaneAdd)
            t->filingPane = gKELDGUI_HANDLERS.filingPaneAdd(w, KELD_GUI_TLE_SPOT_HOST, t->client, KELD_GUI_TLE_SPOT_PAGES);
        break;
    case CP_WM_SHOWN:
        if (CPMENU *menu = CP_MENU_GET_REF(KELD_GUI_TLE_TIMELINE_MENU)) CP_MENU_SET_ITEM_ENABLE(menu, 0, 0);
        break;
    case CP_WM_KILLBEGIN:
        if (t && t->filingPane && gKELDGUI_HANDLERS.filingPaneRemove) gKELDGUI_HANDLERS.filingPaneRemove(t->filingPane);
        if (t) t->filingPane = 0;
        break;
    case int16_t(KELD_GUI_WM_CLIP_CREATED):
        if (t) ingested(t, reinterpret_cast<const KELD_GUI_TIMELINE_BROADCAST *>(b));
        return 0;
    default: break;
    }
    return CP_WIND_STD_EVENT(w, msg, a, index, e, b);
}
