#include "ui/ingest/uiingest.h"

#include "core/async.h"
#include "ui/content/guihandlers.h"
#include "ui/ingest/avmon.h"

namespace {

KELDGUI_AVMONITOR *monitorOf(uint32_t id)
{
    return id ? static_cast<KELDGUI_AVMONITOR *>(CP_ASYNC_FIND_COOKIE(id)) : nullptr;
}

uint32_t monitorNew(CPWIND *host, uint16_t element, KELDACM_CLIENT_INFO *info, uint32_t options)
{
    KELDGUI_AVMONITOR *p = KELDGUI_AVMONITOR_PANE_NEW(info, host, element, options, nullptr);
    return p ? p->self : 0;
}

void monitorKill(uint32_t id)
{
    KELDGUI_AVMONITOR *p = monitorOf(id);
    KELDGUI_AVMONITOR_PANE_KILL(&p);
}

// options: the quality byte, then the chosen flag.
uint32_t monitorDestination(uint32_t id, uint8_t *options)
{
    return KELDGUI_AVMONITOR_PANE_GET_DESTINATION(monitorOf(id), options, options ? options + 1 : nullptr);
}

void monitorTitle(uint32_t id, const uint8_t *title)
{
    if (KELDGUI_AVMONITOR *p = monitorOf(id)) KELDGUI_AVMONITOR_PANE_SET_TITLE(p, title);
}

void monitorClear(uint32_t id)
{
    if (KELDGUI_AVMONITOR *p = monitorOf(id)) KELDGUI_AVMONITOR_PANE_CLEAR(p);
}

}  // namespace

void KELD_UI_INGEST_REGISTER(void)
{
    KELDGUI_HANDLERS entries;
    entries.avMonitorNew = monitorNew;
    entries.avMonitorKill = monitorKill;
    entries.avMonitorGetDestination = monitorDestination;
    entries.avMonitorSetTitle = monitorTitle;
    entries.avMonitorClear = monitorClear;
    KELDGUI_HANDLERS_REGISTER(&entries);
}
