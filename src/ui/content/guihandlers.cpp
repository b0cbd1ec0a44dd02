/*
 * guihandlers.cpp -- the GUI entry table and its forwarders.
 */
#include "ui/content/guihandlers.h"

#include "core/msgqueue.h"

// Holds the one table of function pointers through which windows of different folders call each
// other, and the forwarders that call through it. KELDGUI_HANDLERS_REGISTER merges a folder's
// entries into the table, so folders can register in turn without wiping out each other's entries.
// As a global the table starts with null entries; a forwarder called before its entry is
// registered reports a message and returns the empty answer.
KELDGUI_HANDLERS gKELDGUI_HANDLERS;

namespace {

// The entry's answer, or the empty answer with one message naming the call.
template <typename Entry, typename... Args>
auto forward(Entry entry, const char *call, Args... args) -> decltype(entry(args...))
{
    if (!entry) {
        CP_CORE_ERRORC("The window of this call is not there", -1, call);
        // The return type is that of the entry, so the empty braces become 0 for a number and null
        // for a window pointer.
        return {};
    }
    return entry(args...);
}

template <typename Entry>
void take(Entry &to, Entry from)
{
    // A null entry means "not mine" and leaves what another folder registered; an entry can thus
    // be replaced but not withdrawn.
    if (from) to = from;
}

}  // namespace

void KELDGUI_HANDLERS_REGISTER(const KELDGUI_HANDLERS *entries)
{
    if (!entries) return;
    // The pointers are copied one by one, so the caller's structure need not outlive the call. A
    // new member of KELDGUI_HANDLERS needs its own line here, or registering it has no effect.
    take(gKELDGUI_HANDLERS.tleView, entries->tleView);
    take(gKELDGUI_HANDLERS.tleViewOpen, entries->tleViewOpen);
    take(gKELDGUI_HANDLERS.plstWindNew, entries->plstWindNew);
    take(gKELDGUI_HANDLERS.plstWindOpen, entries->plstWindOpen);
    take(gKELDGUI_HANDLERS.comNaviNew, entries->comNaviNew);
    take(gKELDGUI_HANDLERS.clipViewExt2, entries->clipViewExt2);
    take(gKELDGUI_HANDLERS.clipViewMenuItemsList, entries->clipViewMenuItemsList);
    take(gKELDGUI_HANDLERS.filingView, entries->filingView);
    take(gKELDGUI_HANDLERS.cisoWindNew, entries->cisoWindNew);
    take(gKELDGUI_HANDLERS.evmNaviNew, entries->evmNaviNew);
    take(gKELDGUI_HANDLERS.liveAssistWind, entries->liveAssistWind);
    take(gKELDGUI_HANDLERS.specialSpotter, entries->specialSpotter);
    take(gKELDGUI_HANDLERS.specialRouting, entries->specialRouting);
    take(gKELDGUI_HANDLERS.configNaviNew, entries->configNaviNew);
    take(gKELDGUI_HANDLERS.avMonitorNew, entries->avMonitorNew);
    take(gKELDGUI_HANDLERS.avMonitorKill, entries->avMonitorKill);
    take(gKELDGUI_HANDLERS.avMonitorGetDestination, entries->avMonitorGetDestination);
    take(gKELDGUI_HANDLERS.avMonitorSetTitle, entries->avMonitorSetTitle);
    take(gKELDGUI_HANDLERS.avMonitorClear, entries->avMonitorClear);
    take(gKELDGUI_HANDLERS.avMonitorPlayer, entries->avMonitorPlayer);
    take(gKELDGUI_HANDLERS.avMonitorSetSelect, entries->avMonitorSetSelect);
    take(gKELDGUI_HANDLERS.avMonitorOfEvent, entries->avMonitorOfEvent);
    take(gKELDGUI_HANDLERS.filingPaneAdd, entries->filingPaneAdd);
    take(gKELDGUI_HANDLERS.filingPaneRemove, entries->filingPaneRemove);
}

int32_t KELDGUI_HANDLERS_TLE_VIEW(uint32_t project, KELDACM_CLIENT_INFO *info)
{
    // The text in brackets appears only in the message for an empty entry, where it tells which
    // call was made.
    return forward(gKELDGUI_HANDLERS.tleView, "[TIMELINE EDITOR]", project, info);
}

int32_t KELDGUI_HANDLERS_TLE_VIEW_OPEN(uint32_t project, KELDACM_CLIENT_INFO *info)
{
    return forward(gKELDGUI_HANDLERS.tleViewOpen, "[TIMELINE EDITOR OPEN]", project, info);
}

CPWIND *KELDGUI_HANDLERS_PLST_WIND_NEW(CPWIND *host, uint32_t element)
{
    return forward(gKELDGUI_HANDLERS.plstWindNew, "[PLAYLIST WINDOW]", host, element);
}

int32_t KELDGUI_HANDLERS_PLST_WIND_OPEN(CPWIND *window, uint32_t playlist, uint32_t level)
{
    return forward(gKELDGUI_HANDLERS.plstWindOpen, "[PLAYLIST WINDOW OPEN]", window, playlist, level);
}

int32_t KELDGUI_HANDLERS_COM_NAVI_NEW(KELDACM_CLIENT_INFO *info)
{
    return forward(gKELDGUI_HANDLERS.comNaviNew, "[CONTENT NAVIGATOR]", info);
}

int32_t KELDGUI_HANDLERS_CLIP_VIEW_EXT2(const uint32_t *clips, uint32_t count, KELDACM_CLIENT_INFO *info,
                                        uint32_t flags, uint32_t position)
{
    return forward(gKELDGUI_HANDLERS.clipViewExt2, "[CLIP VIEW]", clips, count, info, flags, position);
}
