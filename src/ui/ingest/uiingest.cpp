/*
 * uiingest.cpp -- see uiingest.h.
 */
#include "ui/ingest/uiingest.h"

#include "core/async.h"
#include "ui/content/guihandlers.h"
#include "ui/ingest/avmon.h"

namespace {

// Connects the AV monitor pane to the GUI entry table, so that code elsewhere can drive a pane
// without holding its pointer. Creation hands out the record's cookie as an id, and the later
// calls turn that id back into a record before passing it on. An id of 0 gives null without a
// lookup. The event adapter goes the other way, from a pane's event to its id.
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
    if (KELDGUI_AVMONITOR *p = monitorOf(id)) KELDGUI_AVMONITOR_PANE_KILL(&p);
}

// A non-null options must have room for two bytes: the quality flag goes to the first, the chosen
// flag to the second.
uint32_t monitorDestination(uint32_t id, uint8_t *options)
{
    return KELDGUI_AVMONITOR_PANE_GET_DESTINATION(monitorOf(id), options, options ? options + 1 : nullptr);
}

void monitorTitle(uint32_t id, const uint8_t *title) { KELDGUI_AVMONITOR_PANE_SET_TITLE(monitorOf(id), title); }
void monitorClear(uint32_t id) { KELDGUI_AVMONITOR_PANE_CLEAR(monitorOf(id)); }
uint32_t monitorPlayer(uint32_t id) { return KELDGUI_AVMONITOR_PANE_GET_INTERESTING_MPRID(monitorOf(id)); }
void monitorSelect(uint32_t id, int32_t on) { KELDGUI_AVMONITOR_PANE_SETSELECT(monitorOf(id), on); }

// Returns 0 and leaves *code unwritten when the event or its pane is null.
uint32_t monitorOfEvent(const void *data, uint32_t *code)
{
    const auto *ev = static_cast<const KELDGUI_AVMONITOR_EVENT *>(data);
    if (!ev || !ev->pane) return 0;
    if (code) *code = ev->code;
    return ev->pane->self;
}

}  // namespace

void KELD_UI_INGEST_REGISTER(void)
{
    KELDGUI_HANDLERS e{};
    e.avMonitorNew = monitorNew;
    e.avMonitorKill = monitorKill;
    e.avMonitorGetDestination = monitorDestination;
    e.avMonitorSetTitle = monitorTitle;
    e.avMonitorClear = monitorClear;
    e.avMonitorPlayer = monitorPlayer;
    e.avMonitorSetSelect = monitorSelect;
    e.avMonitorOfEvent = monitorOfEvent;
    KELDGUI_HANDLERS_REGISTER(&e);
}
