/*
 * guihandlers.h -- the GUI entry table: how the content windows reach the
 * timeline editor, and how both reach the windows of the ingest, event and
 * administration folders, which sit beside them rather than below. A call
 * downward includes the callee's header instead.
 *
 * Each folder's register function hands its entries to
 * KELDGUI_HANDLERS_REGISTER: every entry it gives replaces the table's,
 * the others stay. A caller goes through the KELDGUI_HANDLERS_* forwarder
 * of its entry; an empty entry reports one message naming the call and
 * answers 0 (null).
 *
 * Entries listed beside the table, to come with their folders (until then
 * each caller does without, as its window says):
 *   ui/ingest   the AV monitor pane, the filing view and its pane, the
 *               continuous-ingest window, live assist
 *   ui/events   the event navigator
 *   ui/admin    the property form, its chooser and view, the configuration
 *               navigator, the spotter, routing
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>

struct CPWIND;
struct KELDACM_CLIENT_INFO;

struct KELDGUI_HANDLERS {
    // ui/timeline: a new timeline editor window on the project (0: the
    // project last shown); the first open editor brought to the front and
    // set to the project, or a new one. 1.
    int32_t (*tleView)(uint32_t project, KELDACM_CLIENT_INFO *info);
    int32_t (*tleViewOpen)(uint32_t project, KELDACM_CLIENT_INFO *info);
    // ui/events: a playlist window, or with a host window a pane of it on
    // the host's element; a playlist shown in it at a resolve level (1
    // when an object is shown).
    CPWIND *(*plstWindNew)(CPWIND *host, uint32_t element);
    int32_t (*plstWindOpen)(CPWIND *window, uint32_t playlist, uint32_t level);
};
extern KELDGUI_HANDLERS gKELDGUI_HANDLERS;

// Every non-null entry of entries replaces the table's.
void KELDGUI_HANDLERS_REGISTER(const KELDGUI_HANDLERS *entries);

int32_t KELDGUI_HANDLERS_TLE_VIEW(uint32_t project, KELDACM_CLIENT_INFO *info);
int32_t KELDGUI_HANDLERS_TLE_VIEW_OPEN(uint32_t project, KELDACM_CLIENT_INFO *info);
CPWIND *KELDGUI_HANDLERS_PLST_WIND_NEW(CPWIND *host, uint32_t element);
int32_t KELDGUI_HANDLERS_PLST_WIND_OPEN(CPWIND *window, uint32_t playlist, uint32_t level);
