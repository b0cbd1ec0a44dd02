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
 *   ui/ingest   the AV monitor pane and the filing pane
 *   ui/admin    the property form, its chooser and view
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>
#include <vector>

struct CPWIND;
struct KELDACM_CLIENT_INFO;
struct KELDGUI_CLIP_MENU_ENTRY;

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
    // ui/content, the content navigator and the clip view (windows of
    // their own): a new navigator (1 shown); a clip view on a list of
    // clips (flags 4 reuse the first view, 2 load the list; position in
    // frames, 0xFFFFFFFF none; 1 shown); the clips of a clip view as
    // Clips-menu entries (0 for another window or without memory).
    int32_t (*comNaviNew)(KELDACM_CLIENT_INFO *info) = nullptr;
    int32_t (*clipViewExt2)(const uint32_t *clips, uint32_t count, KELDACM_CLIENT_INFO *info, uint32_t flags,
                            uint32_t position) = nullptr;
    int32_t (*clipViewMenuItemsList)(CPWIND *window, std::vector<KELDGUI_CLIP_MENU_ENTRY> *entries) = nullptr;
    // ui/ingest, ui/events, ui/admin: the Specials menu's windows. The
    // filing view on a page by mode, a clip, a project and a timeline
    // (all 0: no clip); continuous ingest with an option; the event
    // navigator; live assist; the spotter; routing; the configuration
    // navigator. 1 opened.
    int32_t (*filingView)(KELDACM_CLIENT_INFO *info, uint32_t project, uint32_t bin, uint32_t mode, uint32_t clip,
                          uint32_t clipProject, uint32_t timeline) = nullptr;
    int32_t (*cisoWindNew)(KELDACM_CLIENT_INFO *info, uint32_t option) = nullptr;
    int32_t (*evmNaviNew)(KELDACM_CLIENT_INFO *info) = nullptr;
    int32_t (*liveAssistWind)(KELDACM_CLIENT_INFO *info) = nullptr;
    int32_t (*specialSpotter)(KELDACM_CLIENT_INFO *info) = nullptr;
    int32_t (*specialRouting)(KELDACM_CLIENT_INFO *info) = nullptr;
    int32_t (*configNaviNew)(KELDACM_CLIENT_INFO *info) = nullptr;
    // ui/ingest, the AV monitor pane (registered as a destination): a
    // monitor on a host element with its options (its id, 0 none); killed;
    // its destination id with its two browse option bytes (0: none yet);
    // its title; its picture cleared. Optional: a window without them has
    // no monitor, and so no destination (no forwarders, no message).
    uint32_t (*avMonitorNew)(CPWIND *host, uint16_t element, KELDACM_CLIENT_INFO *info, uint32_t options) = nullptr;
    void (*avMonitorKill)(uint32_t monitor) = nullptr;
    uint32_t (*avMonitorGetDestination)(uint32_t monitor, uint8_t *options) = nullptr;
    void (*avMonitorSetTitle)(uint32_t monitor, const uint8_t *title) = nullptr;
    void (*avMonitorClear)(uint32_t monitor) = nullptr;
    // The monitor's player (its device id, 0 none); its selection frame
    // drawn or not; the monitor and code of a 3327 event's data (0: none
    // of the table's monitors).
    uint32_t (*avMonitorPlayer)(uint32_t monitor) = nullptr;
    void (*avMonitorSetSelect)(uint32_t monitor, int32_t on) = nullptr;
    uint32_t (*avMonitorOfEvent)(const void *event, uint32_t *code) = nullptr;
    // ui/ingest: a filing pane on element `element` of a window with the
    // pages of the mask; its id (the creator of the 3319 it sends), 0 when
    // none was made. Removing takes the id.
    uint32_t (*filingPaneAdd)(CPWIND *window, uint16_t element, KELDACM_CLIENT_INFO *info, uint32_t pages) = nullptr;
    void (*filingPaneRemove)(uint32_t pane) = nullptr;
};
extern KELDGUI_HANDLERS gKELDGUI_HANDLERS;

// Every non-null entry of entries replaces the table's.
void KELDGUI_HANDLERS_REGISTER(const KELDGUI_HANDLERS *entries);

int32_t KELDGUI_HANDLERS_TLE_VIEW(uint32_t project, KELDACM_CLIENT_INFO *info);
int32_t KELDGUI_HANDLERS_TLE_VIEW_OPEN(uint32_t project, KELDACM_CLIENT_INFO *info);
CPWIND *KELDGUI_HANDLERS_PLST_WIND_NEW(CPWIND *host, uint32_t element);
int32_t KELDGUI_HANDLERS_PLST_WIND_OPEN(CPWIND *window, uint32_t playlist, uint32_t level);
int32_t KELDGUI_HANDLERS_COM_NAVI_NEW(KELDACM_CLIENT_INFO *info);
int32_t KELDGUI_HANDLERS_CLIP_VIEW_EXT2(const uint32_t *clips, uint32_t count, KELDACM_CLIENT_INFO *info,
                                        uint32_t flags, uint32_t position);
