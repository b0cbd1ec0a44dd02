/*
 * tlepedit.cpp -- the edit pane's hook, its life, idle, timeline loading,
 * drops, the project element's items, the function sub-panes and the
 * active device (tlepedit.h).
 */
#include <algorithm>
#include <cstring>

#include "app/applwm.h"
#include "app/matspec.h"
#include "content/binitems.h"
#include "content/binlist.h"
#include "content/comreq.h"
#include "content/projreq.h"
#include "controls/divider.h"
#include "controls/lcd.h"
#include "controls/vumeter.h"
#include "content/thingprop.h"
#include "core/async.h"
#include "core/byteorder.h"
#include "core/input.h"
#include "core/memory.h"
#include "core/msgqueue.h"
#include "core/resources.h"
#include "core/smpte.h"
#include "core/strings.h"
#include "core/tools.h"
#include "events/evmbrows.h"
#include "gui/drag.h"
#include "gui/element.h"
#include "gui/elemvalue.h"
#include "gui/menu.h"
#include "gui/pane.h"
#include "gui/wind.h"
#include "players/mprstat.h"
#include "ui/content/guicodes.h"
#include "ui/content/guidrop.h"
#include "ui/content/guihandlers.h"
#include "ui/content/projelem.h"
#include "ui/players/mprpane.h"
#include "ui/timeline/tl2qt.h"
#include "ui/timeline/tlelem.h"
#include "ui/timeline/tlepmenu.h"
#include "ui/timeline/tlerec.h"
#include "ui/timeline/tlroute.h"
#include "ui/timeline/tlewind.h"

namespace {

constexpr uint32_t kClipsBinFlag = KELD_GUI_TLE_BIN_CLIPS;
constexpr char kClipsBin[] = "Clips";
// The destination record's picture fields (u16, big-endian).
constexpr uint32_t kDestWidth = 6470, kDestHeight = 6472, kDestBackground = 6476;
// idle allocates one record of this size and reads three u16 fields from it. The last of them ends
// at byte 6478, well inside the 8368 bytes; an added field must stay below that size too.
constexpr uint32_t kDestRecordSize = 8368;
constexpr uint32_t kDividerOptions = 2;
// The master meters: style, zones.
constexpr uint32_t kMeterStyle = 3;
// The four limits are handed to N_VU_INIT one by one in this ascending order, for the left and the
// right meter alike.
constexpr uint32_t kMeterZones[4] = {0, 165, 239, 255};
constexpr uint16_t kMeterWord = 7;
// The time displays: cells and frame style; the marks' and the durations' colours.
constexpr uint8_t kDisplayCells = 8;
constexpr uint32_t kDisplayFrame = 2;
constexpr CP_RGB kMarkColour{0xFFFF, 0xCCCC, 0x0000}, kDurationColour{0x0000, 0xCCCC, 0xFFFF};

// Converts a C string into the caller's buffer and returns that buffer, so the conversion can
// stand inside an argument list. Callers here pass 64 bytes or more and reuse the buffer for the
// next title, so two conversions in one call would need two buffers.
const uint8_t *P(const char *text, uint8_t *room)
{
    STR_C2P(text, room);
    return room;
}

// The last cookie given out. construct draws from it and steps over 0, because
// _KELD_GUI_TLE_EDIT_OF takes 0 for no pane.
uint32_t gCookies = 0;

// Ties an element to its entry in the KELD_GUI_TLE_STRINGS list. construct reads each entry and
// sets it as the tooltip; an entry that comes back empty leaves the element without one.
struct HelpText {
    uint16_t element;
    int16_t item;
};
constexpr HelpText kHelp[] = {{KELD_GUI_TLE_E_OVERWRITE, 72},       {KELD_GUI_TLE_E_INSERT, 73},
                              {KELD_GUI_TLE_E_VOICE, 74},           {KELD_GUI_TLE_E_LEVELS, 75},
                              {KELD_GUI_TLE_E_PLAYER, 76},          {KELD_GUI_TLE_E_PLAYER_IN, 77},
                              {KELD_GUI_TLE_E_PLAYER_OUT, 78},      {KELD_GUI_TLE_E_RECORDER_IN, 79},
                              {KELD_GUI_TLE_E_RECORDER_OUT, 80},    {KELD_GUI_TLE_E_PLAYER_DURATION, 85},
                              {KELD_GUI_TLE_E_RECORDER_DURATION, 86}, {KELD_GUI_TLE_E_METER_LEFT, 7},
                              {KELD_GUI_TLE_E_METER_RIGHT, 8}};

// The function buttons by function (index 1..4).
constexpr uint16_t kFunctionButtons[5] = {0, KELD_GUI_TLE_E_PLAYER, KELD_GUI_TLE_E_VOICE, KELD_GUI_TLE_E_LEVELS,
                                          KELD_GUI_TLE_E_EFFECTS};

void timelineMenu(int32_t on)
{
    if (CPMENU *menu = CP_MENU_GET_REF(KELD_GUI_TLE_MENU_TIMELINE)) CP_MENU_SET_ITEM_ENABLE(menu, 0, on);
}

void checkItem(int16_t item, uint8_t on)
{
    if (CPMENU *menu = CP_MENU_GET_REF(KELD_GUI_TLE_MENU_TIMELINE)) CP_MENU_SET_ITEM_MARK(menu, item, on ? 1 : 0);
}

// Takes a null pane, which the hide message relies on: the player's transport pane is there only
// while the player function shows.
void stop(MPR_PANE *pane)
{
    if (pane) MPR_PANE_CONTROL(pane, MPR_PANE_C_STOP, nullptr, 0);
}

// The preference is written only when the pane exists and reports its mode, so a missing pane or a
// failed read keeps the stored value. Call it before the pane is killed.
void saveSlider(MPR_PANE *pane, int16_t &field)
{
    uint16_t mode = 0;
    if (pane && MPR_PANE_GET_PROPERTY(pane, MPR_PANE_P_SLIDER_MODE, &mode)) KELD_GUI_TLE_PREF_SET(field, int16_t(mode));
}

// Asks the monitor for its destination through the optional handler. Without a monitor or a
// handler the result is 0, and the option byte is then written as 0 as well, so a caller does not
// keep an old value. Of the two option bytes only the first is passed on.
uint32_t monitorDestination(uint32_t monitor, uint8_t *option)
{
    uint8_t options[2] = {0, 0};
    const uint32_t d = monitor && gKELDGUI_HANDLERS.avMonitorGetDestination
                           ? gKELDGUI_HANDLERS.avMonitorGetDestination(monitor, options)
                           : 0;
    if (option) *option = options[0];
    return d;
}

// Gives 0 when the program has set no monitor handler. The other helpers and the hooks read 0 as
// no monitor, so the pane still comes up without video.
uint32_t newMonitor(KELD_GUI_TLE_WINDOW *t, CPWIND *w, uint16_t element, uint32_t options)
{
    return gKELDGUI_HANDLERS.avMonitorNew ? gKELDGUI_HANDLERS.avMonitorNew(w, element, t->client, options) : 0;
}

// Clears the caller's variable even when there was nothing to kill, so a second call on the same
// monitor does nothing.
void killMonitor(uint32_t &monitor)
{
    if (monitor && gKELDGUI_HANDLERS.avMonitorKill) gKELDGUI_HANDLERS.avMonitorKill(monitor);
    monitor = 0;
}

// The display starts on SMPTE_NO_TIME rather than on a time of zero, so a mark that is not set
// cannot be taken for one at the start.
N_LC *display(CPWIND *w, uint16_t element, const CP_RGB &colour)
{
    N_LC *lc = N_LC_INIT(nullptr, w, element, N_LC_M_TIMECODE, kDisplayCells, &colour, kDisplayFrame);
    if (lc) N_LC_SETVAL_SMPTE(lc, SMPTE_NO_TIME);
    return lc;
}

/* ---- the function sub-panes ---------------------------------------------------------------- */

struct Inner {
    int16_t function;
    uint16_t host;
    uint32_t ditl;
    const char *title;
    CP_WIND_HOOK hook;
    // Slots follow the function numbers, except that the levels pane needs two: its audio pane
    // sits in its own function's slot and its tools pane in slot 0, which belongs to no function.
    int slot;   // inner[slot]
};

uint32_t innerHook(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e, uintptr_t b, void *)
{
    // The inner panes' behaviour comes with their own windows (voice-over,
    // levels); the effects' video pane has none.
    if (msg == CP_WM_INIT || msg == CP_WM_KILLED) return 0;
    return CP_WIND_STD_EVENT(w, msg, a, index, e, b);
}

uint32_t voiceHook(CPWIND *, int16_t, int16_t, int16_t, CPELEMENT *, uintptr_t, void *);
uint32_t levelsHook(CPWIND *, int16_t, int16_t, int16_t, CPELEMENT *, uintptr_t, void *);
uint32_t effectsHook(CPWIND *, int16_t, int16_t, int16_t, CPELEMENT *, uintptr_t, void *);

// Message 18 and 20 of a sub-pane that holds inner containers: made with
// inner pane 1 selected, killed.
uint32_t containerPane(KELD_GUI_TLE_WINDOW *t, CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e,
                       uintptr_t b, std::initializer_list<Inner> inners)
{
    if (!t) return CP_WIND_STD_EVENT(w, msg, a, index, e, b);
    uint8_t title[64];
    switch (msg) {
    case CP_WM_INIT:
        for (const Inner &i : inners) {
            // The reference writes straight into the window record. If the container cannot be
            // made, its slot stays null, the loop goes on with the next one, and the kill branch
            // below skips it.
            CPPANE *&c = t->edit.inner[i.slot];
            c = CP_PANE_NEW(w, i.host, nullptr, KELD_GUI_TLE_INNER_OPTIONS);
            if (!c) continue;
            CP_PANE_ADD(c, P(i.title, title), 1, i.ditl, 0, i.hook, t);
            CP_PANE_SELECT(c, 1, 0);
        }
        // The two window pointers are shortcuts into the containers just filled, so they can be
        // read only after the inner panes have been added and selected. The tools pane may be
        // absent while the audio pane exists; its pointer is then null.
        if (t->edit.inner[KELD_GUI_TLE_F_LEVELS]) {
            t->edit.audioWindow = CP_PANE_GET_SELECTED_WIND(t->edit.inner[KELD_GUI_TLE_F_LEVELS]);
            t->edit.audioToolsWindow = t->edit.inner[0] ? CP_PANE_GET_SELECTED_WIND(t->edit.inner[0]) : nullptr;
        }
        break;
    // The containers go at the start of the kill, while the window that holds them is still there.
    // Slots and shortcuts are cleared in the same step, so the record keeps no pointer to a dead
    // pane. The message then still goes on to the standard handling.
    case CP_WM_KILLBEGIN:
        for (const Inner &i : inners) {
            if (t->edit.inner[i.slot]) CP_PANE_KILL(t->edit.inner[i.slot]);
            t->edit.inner[i.slot] = nullptr;
        }
        t->edit.audioWindow = t->edit.audioToolsWindow = nullptr;
        break;
    default: break;
    }
    return CP_WIND_STD_EVENT(w, msg, a, index, e, b);
}

uint32_t voiceHook(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e, uintptr_t b, void *user)
{
    return containerPane(static_cast<KELD_GUI_TLE_WINDOW *>(user), w, msg, a, index, e, b,
                         {{KELD_GUI_TLE_F_VOICE, KELD_GUI_TLE_FE_FIRST, KELD_GUI_TLE_DITL_VOICE, "Voice", innerHook,
                           KELD_GUI_TLE_F_VOICE}});
}

uint32_t levelsHook(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e, uintptr_t b, void *user)
{
    return containerPane(static_cast<KELD_GUI_TLE_WINDOW *>(user), w, msg, a, index, e, b,
                         {{KELD_GUI_TLE_F_LEVELS, KELD_GUI_TLE_FE_FIRST, KELD_GUI_TLE_DITL_AUDIO, "Audio", innerHook,
                           KELD_GUI_TLE_F_LEVELS},
                          {KELD_GUI_TLE_F_LEVELS, KELD_GUI_TLE_FE_SECOND, KELD_GUI_TLE_DITL_AUDIO_TOOLS, "AudioFunc",
                           innerHook, 0}});
}

uint32_t effectsHook(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e, uintptr_t b, void *user)
{
    return containerPane(static_cast<KELD_GUI_TLE_WINDOW *>(user), w, msg, a, index, e, b,
                         {{KELD_GUI_TLE_F_EFFECTS, KELD_GUI_TLE_FE_FIRST, KELD_GUI_TLE_DITL_VIDEO, "Video", innerHook,
                           KELD_GUI_TLE_F_EFFECTS}});
}

// Two elements side by side over the sub-pane.
void layoutPair(CPWIND *w, uint16_t first, uint16_t second, int16_t secondHeight)
{
    CP_RECT r{};
    if (!CP_WIND_GET_PROPERTY(w, CP_WIND_P_RECT, &r)) return;
    // The second element keeps its given height at the bottom and the first takes the rest, with a
    // margin of 4 around and between them. For a pane 200 high and 300 wide with a second height
    // of 40, the first spans 4 to 152 and the second 156 to 196, both from 4 to 296 across.
    const int16_t height = int16_t(r.bottom - r.top), width = int16_t(r.right - r.left);
    const CP_RECT top{4, 4, int16_t(height - secondHeight - 8), int16_t(width - 4)};
    const CP_RECT bottom{int16_t(height - secondHeight - 4), 4, int16_t(height - 4), int16_t(width - 4)};
    CP_ELEMENT_SETPOS_EXTENDED(w, first, &top, 1);
    CP_ELEMENT_SETPOS_EXTENDED(w, second, &bottom, 1);
}

// The player's monitor and transport pane exist only while the player
// function shows (the function area keeps every sub-pane's window).
void playerMake(KELD_GUI_TLE_WINDOW *t, CPWIND *w)
{
    KELD_GUI_TLE_DEVICE &p = t->edit.player;
    // Both the sub-pane's init message and the function switch can lead here, so a call that finds
    // either part already made leaves things as they are. Without this test a second call would
    // overwrite a live monitor or pane.
    if (p.monitor || p.pane) return;
    p.monitor = newMonitor(t, w, KELD_GUI_TLE_FE_FIRST, KELD_GUI_TLE_PLAYER_MONITOR_OPTIONS);
    p.destination = monitorDestination(p.monitor, nullptr);
    uint8_t title[64];
    p.pane = MPR_PANE_NEW(w, int16_t(KELD_GUI_TLE_FE_SECOND), KELD_GUI_TLE_TRANSPORT_FLAGS, P("Media Player", title), 0);
    // A clip still held in the record from before is prepared again, since the monitor and pane it
    // was shown in went with the last release.
    if (t->edit.clip) _KELD_GUI_TLE_PANE_EDIT_PREPARE_PLAYER(t);
}

void playerRelease(KELD_GUI_TLE_WINDOW *t)
{
    KELD_GUI_TLE_DEVICE &p = t->edit.player;
    // The player is released first, while its monitor and pane still exist; then these are killed.
    // The function may run with nothing made, on each switch to another function and again when
    // the sub-pane dies, so each part is tested or cleared by reference.
    _KELD_GUI_TLE_PANE_EDIT_RELEASE_PLAYER(t);
    killMonitor(p.monitor);
    if (p.pane) MPR_PANE_KILL(&p.pane);
    p.destination = 0;
}

uint32_t playerHook(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e, uintptr_t b, void *user)
{
    auto *t = static_cast<KELD_GUI_TLE_WINDOW *>(user);
    if (!t) return CP_WIND_STD_EVENT(w, msg, a, index, e, b);
    switch (msg) {
    case CP_WM_INIT:
        // While construct adds the sub-panes no function is chosen yet, so nothing is made here
        // then; the later switch to the player makes the parts.
        if (t->edit.function == KELD_GUI_TLE_F_PLAYER) playerMake(t, w);
        break;
    case CP_WM_KILLBEGIN: playerRelease(t); break;
    case CP_WM_SIZE: layoutPair(w, KELD_GUI_TLE_FE_FIRST, KELD_GUI_TLE_FE_SECOND, 40); break;
    default: break;
    }
    return CP_WIND_STD_EVENT(w, msg, a, index, e, b);
}

/* ---- construction and teardown ----------------------------------------------------------- */

void construct(KELD_GUI_TLE_WINDOW *t, CPWIND *w)
{
    KELD_GUI_TLE_EDIT_PANE &ep = t->edit;
    // When the counter wraps, the first increment gives 0 and the second gives 1, so the cookie is
    // not 0. It has to be set before the project element is added below, which receives it as its
    // reference.
    ep.cookie = ++gCookies ? gCookies : ++gCookies;
    ep.pending = -1;
    // Set early on purpose of order: _KELD_GUI_TLE_PANE_EDIT_SWITCH_FUNC returns at once without
    // an edit pane, and the pane's hook handles messages other than the init only when this field
    // names its window.
    t->editPane = w;
    // Lets the function area accept dragged things; they arrive as CP_WM_DROP for this element and
    // are sorted out in dropped.
    CP_DRAG_ADD_ELEMENT_FLAVOR(w, KELD_GUI_TLE_E_FUNCTIONS, KELD_GUI_FLAVOR_THINGS);
    t->timelineElement = KELD_GUI_TIMELINE_ELEMENT_ADD(w, int16_t(KELD_GUI_TLE_E_TIMELINE), t->client,
                                                       KELD_GUI_TIMELINE_O_CONTROL);
    ep.routing = KELD_GUI_TL_ROUTING_ELEMENT_ADD(w, KELD_GUI_TLE_E_ROUTING, t->client, 1);
    ep.recorder.monitor = newMonitor(t, w, KELD_GUI_TLE_E_RECORDER_MONITOR, KELD_GUI_TLE_RECORDER_MONITOR_OPTIONS);
    ep.recorder.destination = monitorDestination(ep.recorder.monitor, &ep.recorderOptions);
    uint8_t title[64];
    ep.recorder.pane = MPR_PANE_NEW(w, int16_t(KELD_GUI_TLE_E_RECORDER_PANE), KELD_GUI_TLE_TRANSPORT_FLAGS,
                                    P("Media Recorder", title), 0);
    // The element gets the cookie and not the record's address. Its hook looks the window up by
    // that number, so a call that comes after teardown finds no window instead of a stale pointer.
    ep.project = KELD_GUI_COM_PROJECT_ELEMENT_ADD(w, KELD_GUI_TLE_E_PROJECT, t->project, t->client,
                                                  KELD_GUI_TLE_PROJECT_OPTIONS, _KELD_GUI_TLE_PANE_EDIT_PROJECT_HOOK, ep.cookie);
    if (ep.project) t->editProjectObject = ep.project->object;

    ep.player.in = display(w, KELD_GUI_TLE_E_PLAYER_IN, kMarkColour);
    ep.player.out = display(w, KELD_GUI_TLE_E_PLAYER_OUT, kMarkColour);
    ep.player.duration = display(w, KELD_GUI_TLE_E_PLAYER_DURATION, kDurationColour);
    ep.recorder.in = display(w, KELD_GUI_TLE_E_RECORDER_IN, kMarkColour);
    ep.recorder.out = display(w, KELD_GUI_TLE_E_RECORDER_OUT, kMarkColour);
    ep.recorder.duration = display(w, KELD_GUI_TLE_E_RECORDER_DURATION, kDurationColour);

    const struct {
        uint16_t element;
        const char *title;
    } buttons[] = {{KELD_GUI_TLE_E_OVERWRITE, "Overwrite"}, {KELD_GUI_TLE_E_INSERT, "Insert"},
                   {KELD_GUI_TLE_E_PLAYER, "Player"},       {KELD_GUI_TLE_E_VOICE, "Voice"},
                   {KELD_GUI_TLE_E_LEVELS, "Levels"},       {KELD_GUI_TLE_E_EFFECTS, "Effects"}};
    for (const auto &b : buttons) CP_ELEMENT_ADD(w, CP_ELEMENT_T_BUTTON2, b.element, nullptr, 0, P(b.title, title), nullptr);
    for (uint16_t button : {KELD_GUI_TLE_E_EFFECTS, KELD_GUI_TLE_E_OVERWRITE, KELD_GUI_TLE_E_INSERT})
        CP_ELEMENT_SETSTATE(w, button, 0);
    for (uint16_t meter : {KELD_GUI_TLE_E_METER_LEFT, KELD_GUI_TLE_E_METER_RIGHT}) {
        N_VU_INIT(nullptr, w, meter, kMeterStyle, kMeterZones[0], kMeterZones[1], kMeterZones[2], kMeterZones[3]);
        CP_ELEMENT_SET_PROPERTY_BY_VAL(w, meter, CP_ELEMENT_P_KIND_WORD, kMeterWord);
    }
    // The control-surface actions come with the pane's surface module.

    if (KELD_GUI_TLE_PREF_GET(t->prefs->editTab) == KELD_GUI_TLE_F_NONE)
        KELD_GUI_TLE_PREF_SET(t->prefs->editTab, int16_t(KELD_GUI_TLE_F_PLAYER));
    ep.functions = CP_PANE_NEW(w, KELD_GUI_TLE_E_FUNCTIONS, nullptr, KELD_GUI_TLE_FUNCTIONS_OPTIONS);
    if (ep.functions) {
        const struct {
            int16_t id;
            const char *title;
            CP_WIND_HOOK hook;
        } subs[] = {{KELD_GUI_TLE_F_PLAYER, "Player", playerHook},
                    {KELD_GUI_TLE_F_VOICE, "Voice", voiceHook},
                    {KELD_GUI_TLE_F_LEVELS, "Levels", levelsHook},
                    {KELD_GUI_TLE_F_EFFECTS, "Effects", effectsHook}};
        for (const auto &s : subs)
            CP_PANE_ADD(ep.functions, P(s.title, title), uint32_t(s.id), KELD_GUI_TLE_DITL_FUNCTION, 0, s.hook, t);
    }
    // The sub-panes must be in place by now, because the switch selects one of them and makes the
    // player's parts in the selected window. A stored tab of none was replaced by the player
    // above; otherwise the switch would return at once and no function would show.
    _KELD_GUI_TLE_PANE_EDIT_SWITCH_FUNC(t, KELD_GUI_TLE_PREF_GET(t->prefs->editTab));
    // The switch runs other code that may close the window, so the record is touched again only if
    // it is still alive.
    if (!_KELD_GUI_TLE_ALIVE(t)) return;
    _KELD_GUI_TLE_PANE_EDIT_SET_PR_SELECT(t, 1);

    for (const HelpText &h : kHelp) {
        uint8_t text[256];
        GET_IND_STRING(text, KELD_GUI_TLE_STRINGS, h.item);
        if (text[0]) CP_ELEMENT_SET_PROPERTY(w, h.element, CP_ELEMENT_P_TOOLTIP, text);
    }
    // Magnetism starts switched on, while the thumbnails keep what the record holds. The menu
    // marks and the timeline element are both set from the same two fields, so that they agree
    // from the start.
    ep.magnetism = 1;
    checkItem(KELD_GUI_TLE_I_MAGNETISM, ep.magnetism);
    checkItem(KELD_GUI_TLE_I_VIDEO_THUMBNAILS, ep.videoThumbnails);
    KELD_GUI_TIMELINE_SET_PROPERTY(t->timelineElement, KELD_GUI_TIMELINE_P_MAGNETISM, &ep.magnetism);
    KELD_GUI_TIMELINE_SET_PROPERTY(t->timelineElement, KELD_GUI_TIMELINE_P_VIDEO_THUMBNAILS, &ep.videoThumbnails);
    N_DIV_INIT(nullptr, w, KELD_GUI_TLE_E_DIVIDER, 0, kDividerOptions);
}

void teardown(KELD_GUI_TLE_WINDOW *t)
{
    KELD_GUI_TLE_EDIT_PANE &ep = t->edit;
    // The settings are saved while the timeline element still exists; it is removed further down.
    if (t->timelineElement) KELD_GUI_TIMELINE_SAVE_SETTINGS(t->timelineElement);
    // Switching to none releases the player and leaves the stored tab alone, since the switch
    // saves only a real function. The next editor thus opens on the last one used. It must come
    // before editPane is cleared, or the switch would return without doing anything.
    _KELD_GUI_TLE_PANE_EDIT_SWITCH_FUNC(t, KELD_GUI_TLE_F_NONE);
    if (ep.preview) KELD_GUI_TLE_TL2QT_CLOSE(ep.preview);
    ep.preview = 0;
    ep.levelSet = 0;   // the level track set comes with the level module
    KELD_GUI_TL_ROUTING_ELEMENT_REMOVE(&ep.routing);
    // Nothing may fire into the record once it is gone: the delay and the
    // origin read are dropped with the hooks.
    if (ep.delay) {
        // The pointer leaves the record before the abort, so code that the abort may run finds no
        // delay pending and cannot abort it a second time.
        CP_ASYNC_REC *d = ep.delay;
        ep.delay = nullptr;
        CP_ASYNC_ABORT(d, CP_ASYNC_ABORTED);
    }
    if (ep.originJob) KELD_COM_PROP_ABORT(ep.originJob, 0);
    ep.originJob = 0;
    if (ep.recorder.browser) KELDEVM_BROWSER_CLOSE(&ep.recorder.browser);
    _KELD_GUI_TLE_PANE_EDIT_DETACH(t, 1);
    // The slider mode can be read only while the recorder's pane lives, so it is saved before that
    // pane is killed below.
    saveSlider(ep.recorder.pane, t->prefs->recorderSlider);
    // The sub-panes' hooks were given this window record and clear their own parts in it when they
    // are killed, so the record must still be usable here.
    if (ep.functions) CP_PANE_KILL(ep.functions);
    ep.functions = nullptr;
    KELD_GUI_TIMELINE_ELEMENT_REMOVE(&t->timelineElement);
    KELD_GUI_COM_PROJECT_ELEMENT_REMOVE(&ep.project);
    t->editProjectObject = 0;
    killMonitor(ep.recorder.monitor);
    if (ep.recorder.pane) MPR_PANE_KILL(&ep.recorder.pane);
    ep.player.in = ep.player.out = ep.player.duration = nullptr;
    ep.recorder.in = ep.recorder.out = ep.recorder.duration = nullptr;
    // From here on the pane's hook passes its messages to the standard handling, and with the
    // cookie at 0 _KELD_GUI_TLE_EDIT_OF no longer finds this pane.
    t->editPane = nullptr;
    ep.cookie = 0;
}

/* ---- layout --------------------------------------------------------------------------------- */

// The divider splits the monitors above from the project and timeline
// below; a dragged place holds at later layouts, kept clear of both ends.
constexpr int16_t kControlsHigh = 52, kUpperLeast = 120, kLowerLeast = 80;

int16_t dividerPlace(const KELD_GUI_TLE_EDIT_PANE &ep, int16_t H)
{
    // The preset gives 45 percent of the height to the monitors and adds the row of controls: a
    // pane 800 high puts the divider at 360 + 52 = 412. A dividerTop of 0 means that it was not
    // dragged.
    const int16_t preset = int16_t(H * 45 / 100 + kControlsHigh);
    if (!ep.dividerTop) return preset;
    const int16_t least = kUpperLeast + kControlsHigh, most = int16_t(H - kLowerLeast);
    // At a height of 800 a dragged place is held between 172 and 720, so 50 becomes 172. At 240
    // the upper limit would be 160, below the lower one; std::clamp is undefined for such a pair,
    // so the preset is used instead, here 108 + 52 = 160.
    return most < least ? preset : std::clamp(ep.dividerTop, least, most);
}

void layout(CPWIND *w, const KELD_GUI_TLE_EDIT_PANE &ep)
{
    CP_RECT r{};
    if (!CP_WIND_GET_PROPERTY(w, CP_WIND_P_RECT, &r)) return;
    const int16_t W = int16_t(r.right - r.left), H = int16_t(r.bottom - r.top);
    // top is the lower edge of the monitor area, and the controls fill the 52 between it and the
    // divider. With the divider at 412, top is 360.
    const int16_t mid = int16_t(W / 2), top = int16_t(dividerPlace(ep, H) - kControlsHigh);
    const auto put = [w](uint16_t element, int16_t t0, int16_t l, int16_t b, int16_t rr) {
        const CP_RECT x{t0, l, b, rr};
        CP_ELEMENT_SETPOS_EXTENDED(w, element, &x, 1);
    };
    put(KELD_GUI_TLE_E_FUNCTIONS, 4, 4, top, int16_t(mid - 4));
    // The monitor ends 60 above the lower edge and the transport pane begins 56 above it, which
    // leaves a gap of 4. Both stop 32 short of the right edge, where the two meters of 10 each
    // stand.
    put(KELD_GUI_TLE_E_RECORDER_MONITOR, 4, int16_t(mid + 4), int16_t(top - 60), int16_t(W - 32));
    put(KELD_GUI_TLE_E_RECORDER_PANE, int16_t(top - 56), int16_t(mid + 4), top, int16_t(W - 32));
    put(KELD_GUI_TLE_E_METER_LEFT, 4, int16_t(W - 26), top, int16_t(W - 16));
    put(KELD_GUI_TLE_E_METER_RIGHT, 4, int16_t(W - 14), top, int16_t(W - 4));
    // With top at 360 the first row runs from 368 to 388 and the durations from 392 to 404, so
    // both end above the divider at 412. Taller rows need a larger kControlsHigh.
    const int16_t row = int16_t(top + 8), row2 = int16_t(top + 32);
    int16_t x = 14;
    // Four buttons of 90 at a step of 96: their left edges are 14, 110, 206 and 302, and the last
    // one ends at 392.
    for (uint16_t b : {KELD_GUI_TLE_E_PLAYER, KELD_GUI_TLE_E_VOICE, KELD_GUI_TLE_E_LEVELS, KELD_GUI_TLE_E_EFFECTS}) {
        put(b, row, x, int16_t(row + 20), int16_t(x + 90));
        x = int16_t(x + 96);
    }
    put(KELD_GUI_TLE_E_PLAYER_IN, row, int16_t(mid - 170), int16_t(row + 20), int16_t(mid - 90));
    put(KELD_GUI_TLE_E_PLAYER_OUT, row, int16_t(mid - 86), int16_t(row + 20), int16_t(mid - 6));
    put(KELD_GUI_TLE_E_PLAYER_DURATION, row2, int16_t(mid - 86), int16_t(row2 + 12), int16_t(mid - 6));
    put(KELD_GUI_TLE_E_RECORDER_IN, row, int16_t(mid + 6), int16_t(row + 20), int16_t(mid + 86));
    put(KELD_GUI_TLE_E_RECORDER_OUT, row, int16_t(mid + 90), int16_t(row + 20), int16_t(mid + 170));
    put(KELD_GUI_TLE_E_RECORDER_DURATION, row2, int16_t(mid + 90), int16_t(row2 + 12), int16_t(mid + 170));
    put(KELD_GUI_TLE_E_INSERT, row, int16_t(W - 216), int16_t(row + 20), int16_t(W - 112));
    put(KELD_GUI_TLE_E_OVERWRITE, row, int16_t(W - 108), int16_t(row + 20), int16_t(W - 4));
    const int16_t bottom = int16_t(top + kControlsHigh);
    put(KELD_GUI_TLE_E_DIVIDER, bottom, 4, int16_t(bottom + 5), int16_t(W - 4));
    // The project list takes 28 percent of the width, the routing a fixed 106 and the timeline the
    // rest. For a width of 1000 these are 4 to 280, 284 to 390 and 394 to 996.
    const int16_t left = int16_t(W * 28 / 100);
    put(KELD_GUI_TLE_E_PROJECT, int16_t(bottom + 8), 4, int16_t(H - 4), left);
    put(KELD_GUI_TLE_E_ROUTING, int16_t(bottom + 8), int16_t(left + 4), int16_t(H - 4), int16_t(left + 110));
    put(KELD_GUI_TLE_E_TIMELINE, int16_t(bottom + 8), int16_t(left + 114), int16_t(H - 4), int16_t(W - 4));
}

/* ---- idle, loading ----------------------------------------------------------------------------- */

void idle(KELD_GUI_TLE_WINDOW *t)
{
    KELD_GUI_TLE_EDIT_PANE &ep = t->edit;
    // The preview is opened here and not when the timeline arrives. loaded only marks it as
    // pending, and while the pane is hidden the mark stays set, so the work waits until the pane
    // is shown.
    if (!ep.shown || !ep.previewPending) return;
    // The options are read again just before they are used, since they may have changed after the
    // recorder's monitor was made.
    monitorDestination(ep.recorder.monitor, &ep.recorderOptions);
    uint16_t width = 0, height = 0, background = 0;
    const uint32_t destination = KELD_GUI_TLE_PREF_GET(t->prefs->destination);
    if (destination && destination != 0xFFFFFFFF) {
        // The record is cleared and lives only for this block. If there is no destination, no
        // memory or no record for it, width, height and background stay 0 and the preview is
        // opened with those.
        uint8_t *record = static_cast<uint8_t *>(MEM_NEW_PTR(kDestRecordSize, MEM_F_ALLOC | MEM_F_CLEAR));
        if (record && KELD_MATERIAL_DEST2MATERIALS(0, destination, nullptr, nullptr, record, nullptr)) {
            width = CORE_GET_BE16(record + kDestWidth);
            height = CORE_GET_BE16(record + kDestHeight);
            background = CORE_GET_BE16(record + kDestBackground);
        }
        MEM_DISPOSE_PTR(&record);
    }
    ep.preview = KELD_GUI_TLE_TL2QT_OPEN(ep.timelineObject, ep.recorder.device, ep.levelSet, ep.recorderOptions, width,
                                         height, background);
    // The mark is cleared whatever the open call returned, so a preview that cannot be opened is
    // not tried again at each idle; the next loaded timeline sets it anew.
    ep.previewPending = 0;
    if (t->timelineElement) KELD_GUI_TIMELINE_LOAD_SETTINGS(t->timelineElement);
}

// 3307: the recorder takes the timeline.
void loaded(KELD_GUI_TLE_WINDOW *t, const KELD_GUI_TIMELINE_BROADCAST *m)
{
    KELD_GUI_TLE_EDIT_PANE &ep = t->edit;
    _KELD_GUI_TLE_PANE_EDIT_CHECK_PLAYER_INOUT(t);
    // The old preview is closed before the recorder is attached and the new timeline object is
    // stored. The new one follows from idle, which is why the field is set to 0 here.
    if (ep.preview) KELD_GUI_TLE_TL2QT_CLOSE(ep.preview);
    ep.preview = 0;
    _KELD_GUI_TLE_PANE_EDIT_ATTACH_RECORDER(t);
    ep.timelineObject = m->p[1];
    ep.previewPending = 1;
    if (t->projectPane)
        for (uint16_t element : {KELD_GUI_TLE_PP_MAKE_FINAL, KELD_GUI_TLE_PP_FINAL_TOO})
            CP_ELEMENT_SETSTATE(t->projectPane, element, 1);
    // Ends the state that _KELD_GUI_TLE_PANE_EDIT_LOAD_TIMELINE began; from now on changed may
    // take over the timeline's name again.
    ep.loading = 0;
}

void changed(KELD_GUI_TLE_WINDOW *t, const KELD_GUI_TIMELINE_BROADCAST *m)
{
    // A renamed timeline retitles the window; not while another is being
    // loaded (the name is the leaving one's), nor once the project has no
    // default timeline to name.
    if (m->name[0] && t->timelineName[0] && !t->edit.loading) {
        STR_COPY_MAX(t->timelineName, m->name, 63);
        _KELD_GUI_TLE_VIEW_SET_TITLE(t);
    }
    if (m->p[1]) KELD_GUI_TLE_TL2QT_REBUILD(t->edit.preview, 1);
    // With 0 the levels are read again: the level module's.
}

// 3315: a clip from outside the project's bins is filed into "Clips".
void clipDropped(KELD_GUI_TLE_WINDOW *t, const KELD_GUI_TIMELINE_BROADCAST *m)
{
    const uint32_t clip = m->p[1], bin = m->p[2];
    if (!clip || !t->project || !t->projectObject) return;
    // A bin that the project knows means the clip is already filed there, so nothing is added.
    // With bin 0 or an unknown bin the clip goes on to the bin found by flag and name; if that
    // gives 0, it is not filed.
    if (bin && KELD_COM_PROJECT_BIN_GET_INFO(t->projectObject, bin, nullptr)) return;
    if (const uint32_t clips = _KELD_GUI_TLE_PROJECT_GET_BIN(t, kClipsBinFlag, kClipsBin))
        KELD_COM_PROJECT_QUICK_ITEM_ADD_EXT(t->project, clips, nullptr, clip, KELDCOM_THING_CLIP, 0, 0, 0);
}

// A broadcast of the shown timeline and this pane's element.
bool ours(const KELD_GUI_TLE_WINDOW *t, const KELD_GUI_TIMELINE_BROADCAST *m, uint32_t elementWord)
{
    // Broadcasts also reach editors they do not concern, so both the timeline and the element must
    // match. Callers compute the element word before this test of m runs, which is why they guard
    // against a null m themselves.
    return m && t->timelineElement && t->timeline && m->timelineId == t->timeline &&
           _KELD_GUI_TIMELINE_OF(elementWord) == t->timelineElement;
}

/* ---- drops and items ------------------------------------------------------------------------------ */

void load(KELD_GUI_TLE_WINDOW *t, const KELD_GUI_DROPPED_THING &thing, int32_t start)
{
    // A marker carries its clip in owner, while its id is its own. A thing without a clip loads
    // nothing.
    const uint32_t clip = thing.type == KELD_GUI_THING_MARKER ? thing.owner : thing.id;
    if (clip) _KELD_GUI_TLE_PANE_EDIT_LOAD_CLIP(t, clip, thing.name, 1, start);
}

void dropped(KELD_GUI_TLE_WINDOW *t, CPDD_FLAVOR *entries, int32_t count)
{
    if (t->edit.function != KELD_GUI_TLE_F_PLAYER) return;
    uint32_t n = 0;
    // The array belongs to this function and is disposed of at the end, whatever was found. Only
    // one clip is loaded: the first thing, or the second when a bin comes first and a clip follows
    // it. A marker also passes its position as the start; a plain clip passes -1.
    KELD_GUI_DROPPED_THING *things = KELDGUI_GET_DROPPED_THINGS(entries, count, &n);
    if (things && n) {
        const KELD_GUI_DROPPED_THING &first = things[0];
        if (first.type == KELD_GUI_THING_CLIP) load(t, first, -1);
        else if (first.type == KELD_GUI_THING_MARKER) load(t, first, int32_t(first.extra));
        else if (first.type == KELD_GUI_THING_BIN && n > 1 && things[1].type == KELD_GUI_THING_CLIP)
            load(t, things[1], -1);
    }
    MEM_DISPOSE_PTR(&things);
}

}  // namespace

uint32_t _KELD_GUI_TLE_PANE_EDIT_PROJECT_HOOK(KELD_GUI_COM_PROJECT_ELEMENT *e, uint32_t message, void *data,
                                             void *extra, uintptr_t refcon)
{
    KELD_GUI_TLE_WINDOW *t = _KELD_GUI_TLE_EDIT_OF(uint32_t(refcon));
    if (!t || message != KELD_GUI_COM_PROJECT_OWNER_OPEN || !data || !extra) return 0;
    const auto *things = static_cast<const KELD_GUI_DROPPED_THING *>(data);
    const uint16_t count = *static_cast<const uint16_t *>(extra);
    // Goes from the last thing to the first and stops at the first kind it handles. For a clip, a
    // marker and a bin in this order, the bin is passed over, the marker is loaded and the clip is
    // not looked at.
    for (int32_t i = int32_t(count) - 1; i >= 0; i--) {
        const KELD_GUI_DROPPED_THING &r = things[i];
        switch (r.type) {
        case KELD_GUI_THING_MARKER: {
            uint32_t object = 0, clip = 0, code = 0;
            KELD_GUI_COM_PROJECT_ELEMENT_PROPERTY_GET(e, KELD_GUI_COM_PROJECT_P_OBJECT, &object);
            // Here extra names the project item, from which the clip and the time code are read;
            // in a drop the same field is used as the start itself. The code is turned into frames
            // before loading. If a read fails nothing is loaded, but the item still counts as
            // handled.
            if (KELD_COM_PROJECT_ITEM_FIELD_GET(object, KELD_ITEM_F_MARKER_CLIP, r.extra, &clip) &&
                KELD_COM_PROJECT_ITEM_FIELD_GET(object, KELD_ITEM_F_MARKER_DATE, r.extra, &code) && clip)
                _KELD_GUI_TLE_PANE_EDIT_LOAD_CLIP(t, clip, r.name, 1, SMPTE_WORD2FRAMES(code));
            return 1;
        }
        case KELD_GUI_THING_TIMELINE:
            // Until the project pane chooses timelines, the item's
            // timeline is shown here without becoming the default.
            if (r.id) {
                t->timeline = r.id;
                _KELD_GUI_TLE_PANE_EDIT_LOAD_TIMELINE(t, r.id);
            }
            return 1;
        case KELD_GUI_THING_CLIP:
            // With the tested modifier held the clip is not loaded and 0 is returned, which leaves
            // the opening to the caller.
            if (TEST_KEYMODIFIER(0)) return 0;
            _KELD_GUI_TLE_PANE_EDIT_LOAD_CLIP(t, r.id, r.name, 1, -1);
            return 1;
        default: break;
        }
    }
    return 0;
}

namespace {

// 3327 from one of the monitors.
void monitorEvent(KELD_GUI_TLE_WINDOW *t, uintptr_t data)
{
    uint32_t code = 0;
    const uint32_t monitor = gKELDGUI_HANDLERS.avMonitorOfEvent && data
                                 ? gKELDGUI_HANDLERS.avMonitorOfEvent(reinterpret_cast<const void *>(data), &code)
                                 : 0;
    KELD_GUI_TLE_EDIT_PANE &ep = t->edit;
    // An event of no known monitor ends here. This also keeps a 0 from matching the player's
    // monitor field, which is 0 while another function shows.
    if (!monitor) return;
    if (monitor == ep.player.monitor) {
        // Code 0 makes the device active and code 1 loads its content again, the clip for the
        // player and the shown timeline for the recorder. Other codes do nothing.
        if (code == 0) _KELD_GUI_TLE_PANE_EDIT_CONTROL(t, KELD_GUI_TLE_C_PLAYER_ACTIVE, nullptr, 1);
        else if (code == 1) _KELD_GUI_TLE_PANE_EDIT_LOAD_CLIP(t, ep.clip, nullptr, 1, -1);
    } else if (monitor == ep.recorder.monitor) {
        if (code == 0) _KELD_GUI_TLE_PANE_EDIT_CONTROL(t, KELD_GUI_TLE_C_RECORDER_ACTIVE, nullptr, 1);
        else if (code == 1) _KELD_GUI_TLE_PANE_EDIT_LOAD_TIMELINE(t, t->timeline);
    }
}

void hit(KELD_GUI_TLE_WINDOW *t, int16_t index)
{
    // The Command key turns a click on one of the four mark displays from going to the mark into
    // clearing it. The buttons ignore it.
    const bool command = (CP_CORE_GET_MODKEYS() & CP_MODKEY_CMD_ALONE) != 0;
    switch (index) {
    case KELD_GUI_TLE_E_OVERWRITE: _KELD_GUI_TLE_PANE_EDIT_CONTROL(t, KELD_GUI_TLE_C_OVERWRITE, nullptr, 0); return;
    case KELD_GUI_TLE_E_INSERT: _KELD_GUI_TLE_PANE_EDIT_CONTROL(t, KELD_GUI_TLE_C_INSERT, nullptr, 0); return;
    case KELD_GUI_TLE_E_PLAYER: _KELD_GUI_TLE_PANE_EDIT_SWITCH_FUNC(t, KELD_GUI_TLE_F_PLAYER); return;
    case KELD_GUI_TLE_E_VOICE: _KELD_GUI_TLE_PANE_EDIT_SWITCH_FUNC(t, KELD_GUI_TLE_F_VOICE); return;
    case KELD_GUI_TLE_E_LEVELS: _KELD_GUI_TLE_PANE_EDIT_SWITCH_FUNC(t, KELD_GUI_TLE_F_LEVELS); return;
    case KELD_GUI_TLE_E_EFFECTS: _KELD_GUI_TLE_PANE_EDIT_SWITCH_FUNC(t, KELD_GUI_TLE_F_EFFECTS); return;
    case KELD_GUI_TLE_E_PLAYER_IN:
        _KELD_GUI_TLE_PANE_EDIT_CONTROL(t, command ? KELD_GUI_TLE_C_CLEAR_PLAYER_IN : KELD_GUI_TLE_C_GOTO_PLAYER_IN,
                                        nullptr, 0);
        return;
    case KELD_GUI_TLE_E_PLAYER_OUT:
        _KELD_GUI_TLE_PANE_EDIT_CONTROL(t, command ? KELD_GUI_TLE_C_CLEAR_PLAYER_OUT : KELD_GUI_TLE_C_GOTO_PLAYER_OUT,
                                        nullptr, 0);
        return;
    case KELD_GUI_TLE_E_RECORDER_IN:
        _KELD_GUI_TLE_PANE_EDIT_CONTROL(
            t, command ? KELD_GUI_TLE_C_CLEAR_RECORDER_IN : KELD_GUI_TLE_C_GOTO_RECORDER_IN, nullptr, 0);
        return;
    case KELD_GUI_TLE_E_RECORDER_OUT:
        _KELD_GUI_TLE_PANE_EDIT_CONTROL(
            t, command ? KELD_GUI_TLE_C_CLEAR_RECORDER_OUT : KELD_GUI_TLE_C_GOTO_RECORDER_OUT, nullptr, 0);
        return;
    default: return;
    }
}

bool isHit(int16_t index)
{
    // Must name the same elements as hit. One missing here would get the standard handling and not
    // reach hit; one missing there would be reported as handled with nothing done.
    switch (index) {
    case KELD_GUI_TLE_E_OVERWRITE: case KELD_GUI_TLE_E_INSERT: case KELD_GUI_TLE_E_PLAYER: case KELD_GUI_TLE_E_VOICE:
    case KELD_GUI_TLE_E_LEVELS: case KELD_GUI_TLE_E_EFFECTS: case KELD_GUI_TLE_E_PLAYER_IN:
    case KELD_GUI_TLE_E_PLAYER_OUT: case KELD_GUI_TLE_E_RECORDER_IN: case KELD_GUI_TLE_E_RECORDER_OUT: return true;
    default: return false;
    }
}

// Where a broadcast of the timeline element names its element.
uint32_t elementWordAt(int16_t msg)
{
    // The word differs by message: a trim start has the element in word 9, the marks in word 0, a
    // locator in word 1. The casts bring the message constants to the type of msg, so that the
    // values compare equal.
    switch (msg) {
    case int16_t(KELD_GUI_WM_TL_MARKS): return 0;
    case int16_t(KELD_GUI_WM_TL_TRIM_START):
    case int16_t(KELD_GUI_WM_TL_SLIP_START): return 9;
    default: return 1;
    }
}

// Several editors can receive the same menu or file message; with this test only the front one
// acts on it.
bool editorOnTop(const KELD_GUI_TLE_WINDOW *t) { return t->window && CP_WIND_GET_TOP_WINDOW() == t->window; }

}  // namespace

KELD_GUI_TLE_WINDOW *_KELD_GUI_TLE_EDIT_OF(uint32_t cookie)
{
    // A pane that was torn down has cookie 0, so without this test a lookup of 0 could return its
    // window.
    if (!cookie) return nullptr;
    // Searches the live windows, so a cookie kept by a late callback is merely not found once its
    // editor is gone.
    for (CPWIND *w = CP_WIND_GET_LIST_HEADER(); w; w = w->next)
        if (KELD_GUI_TLE_WINDOW *t = _KELD_GUI_TLE_OF(w); t && t->edit.cookie == cookie) return t;
    return nullptr;
}

void _KELD_GUI_TLE_EDIT_SET_PROJECT(KELD_GUI_TLE_WINDOW *t)
{
    if (!t || !t->editPane) return;
    KELD_GUI_TLE_EDIT_PANE &ep = t->edit;
    // An element that already holds an object is told of the new project in place; otherwise it is
    // removed and made again. Either way the copy of its object in editProjectObject is refreshed
    // at the end.
    if (ep.project && ep.project->object) {
        KELD_GUI_COM_PROJECT_ELEMENT_PROPERTY_SET(ep.project, KELD_GUI_COM_PROJECT_P_PROJECT, &t->project);
    } else if (t->project) {
        // An element made before there was a project holds no object.
        KELD_GUI_COM_PROJECT_ELEMENT_REMOVE(&ep.project);
        ep.project = KELD_GUI_COM_PROJECT_ELEMENT_ADD(t->editPane, KELD_GUI_TLE_E_PROJECT, t->project, t->client,
                                                      KELD_GUI_TLE_PROJECT_OPTIONS, _KELD_GUI_TLE_PANE_EDIT_PROJECT_HOOK, ep.cookie);
    }
    t->editProjectObject = ep.project ? ep.project->object : 0;
}

void _KELD_GUI_TLE_PANE_EDIT_LOAD_TIMELINE(KELD_GUI_TLE_WINDOW *t, uint32_t timeline)
{
    if (!_KELD_GUI_TLE_ALIVE(t) || !t->editPane) return;
    KELD_GUI_TLE_EDIT_PANE &ep = t->edit;
    // Keeps changed from giving the window the name of the timeline that is being left. It holds
    // until loaded runs, or is ended below when there is no timeline to load.
    ep.loading = 1;
    // What belongs to the leaving timeline is dealt with before the id changes: its settings are
    // saved and its in and out marks cleared.
    if (t->timelineElement) KELD_GUI_TIMELINE_SAVE_SETTINGS(t->timelineElement);
    _KELD_GUI_TLE_PANE_EDIT_CONTROL(t, KELD_GUI_TLE_C_CLEAR_RECORDER_IN, nullptr, 1);
    _KELD_GUI_TLE_PANE_EDIT_CONTROL(t, KELD_GUI_TLE_C_CLEAR_RECORDER_OUT, nullptr, 1);
    if (ep.recorder.device) saveSlider(ep.recorder.pane, t->prefs->recorderSlider);
    // Has to be set before the element selects the timeline, because ours compares broadcasts with
    // this id; a loaded message sent during the selection would otherwise be dropped.
    t->timeline = timeline;
    if (ep.recorder.browser) KELDEVM_BROWSER_CLOSE(&ep.recorder.browser);
    if (!timeline) ep.timelineObject = 0;
    KELD_GUI_TIMELINE_ELEMENT_SELECT_ID(t->timelineElement, timeline, 1);
    // Selecting runs the element's code, which may end with the window gone, so the record is
    // checked before it is used again.
    if (!_KELD_GUI_TLE_ALIVE(t)) return;
    // A real timeline reports back through loaded. With 0 no such report is waited for, so the
    // loading state ends here.
    if (timeline) CP_PANE_SET_TAB_STATE(t->panes, int32_t(KELD_GUI_TLE_PANE_EDIT), 1);
    else ep.loading = 0;
    _KELD_GUI_TLE_PANE_EDIT_CHECK_RECORD_BUTTONS(t);
}

void _KELD_GUI_TLE_PANE_EDIT_SWITCH_FUNC(KELD_GUI_TLE_WINDOW *t, int16_t f)
{
    // Choosing the function already shown does nothing, so its monitor and pane are not made anew.
    // Values outside the known range are turned away before they can index kFunctionButtons.
    if (!t || !t->editPane || f == t->edit.function || f < KELD_GUI_TLE_F_NONE || f > KELD_GUI_TLE_F_EFFECTS) return;
    KELD_GUI_TLE_EDIT_PANE &ep = t->edit;
    // Stored before anything is selected, since playerHook and dropped read it to decide whether
    // the player is showing.
    ep.function = f;
    if (f) KELD_GUI_TLE_PREF_SET(t->prefs->editTab, f);
    for (int16_t k = KELD_GUI_TLE_F_PLAYER; k <= KELD_GUI_TLE_F_EFFECTS; k++)
        CP_ELEMENT_SETVAL(t->editPane, kFunctionButtons[k], k == f ? 1 : 0);
    // The player's monitor and pane go with its function.
    if (f != KELD_GUI_TLE_F_PLAYER) playerRelease(t);
    // The player's monitor is gone now, so the recorder becomes the active device.
    if (f != KELD_GUI_TLE_F_PLAYER) _KELD_GUI_TLE_PANE_EDIT_SET_PR_SELECT(t, 1);
    if (ep.functions) CP_PANE_SELECT(ep.functions, f, 0);
    // Comes after the selection, because the player's parts are made in the window that the
    // function area now shows.
    if (f == KELD_GUI_TLE_F_PLAYER && ep.functions)
        if (CPWIND *player = CP_PANE_GET_SELECTED_WIND(ep.functions)) playerMake(t, player);
}

void _KELD_GUI_TLE_PANE_EDIT_SET_PR_SELECT(KELD_GUI_TLE_WINDOW *t, uint8_t d)
{
    if (!t) return;
    KELD_GUI_TLE_EDIT_PANE &ep = t->edit;
    // 0 stands for the player and 1 for the recorder. Without a player monitor a request for the
    // player becomes one for the recorder, so the active device is one that can be seen.
    if (!ep.player.monitor) d = 1;
    ep.active = d;
    const uint32_t device = d ? ep.recorder.device : ep.player.device;
    if (device) MPR_DEVICE2PANE(device, nullptr);
    if (gKELDGUI_HANDLERS.avMonitorSetSelect) {
        // The two monitors get opposite answers: for 0 the player's is selected and the recorder's
        // not, for 1 the reverse.
        if (ep.player.monitor) gKELDGUI_HANDLERS.avMonitorSetSelect(ep.player.monitor, d == 0);
        if (ep.recorder.monitor) gKELDGUI_HANDLERS.avMonitorSetSelect(ep.recorder.monitor, d == 1);
    }
}

uint32_t _KELD_GUI_TLE_PANE_EDIT(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e, uintptr_t b,
                                 void *user)
{
    auto *t = static_cast<KELD_GUI_TLE_WINDOW *>(user);
    // Before the init and after teardown editPane does not name this window, so other messages get
    // the standard handling and do not touch half-made or cleared fields.
    if (!t || (msg != CP_WM_INIT && t->editPane != w)) return CP_WIND_STD_EVENT(w, msg, a, index, e, b);
    KELD_GUI_TLE_EDIT_PANE &ep = t->edit;
    // Only a cast at this point. b has other meanings for other messages, a rectangle or drag
    // entries for instance, so m may be read only in the timeline cases.
    const auto *m = reinterpret_cast<const KELD_GUI_TIMELINE_BROADCAST *>(b);
    switch (msg) {
    case CP_WM_SHOWN:
        timelineMenu(1);
        ep.shown = 1;
        break;
    case CP_WM_WILLHIDE:
        ep.shown = 0;
        timelineMenu(0);
        // Hiding stops both transports, so nothing goes on playing behind another pane.
        stop(ep.recorder.pane);
        stop(ep.player.pane);
        break;
    case CP_WM_UPDATE:
    case CP_WM_KILLED: return 0;
    case CP_WM_SIZE: layout(w, ep); break;
    case CP_WM_DIVIDER:
        // The least value stored is 1, because dividerPlace reads 0 as not dragged and would fall
        // back to the preset.
        if (index == KELD_GUI_TLE_E_DIVIDER && b) ep.dividerTop = std::max<int16_t>(1, reinterpret_cast<const CP_RECT *>(b)->top);
        layout(w, ep);
        break;
    case CP_WM_HIT:
        if (isHit(index)) {
            hit(t, index);
            return 1;
        }
        break;
    case CP_WM_INIT:
        construct(t, w);
        break;
    case CP_WM_KILLBEGIN:
        teardown(t);
        break;
    case CP_WM_IDLE: idle(t); break;
    case CP_WM_DROP:
        if (index == KELD_GUI_TLE_E_FUNCTIONS) {
            dropped(t, reinterpret_cast<CPDD_FLAVOR *>(b), a);
            return 1;
        }
        break;
    case CP_WM_MENUSETUP:
        if (editorOnTop(t)) _KELD_GUI_TLE_PANE_EDIT_MENU_SETUP(t);
        return 0;
    case CP_WM_MENU: return editorOnTop(t) ? uint32_t(_KELD_GUI_TLE_PANE_EDIT_MENU(t, a, index)) : 0;
    case int16_t(KELD_GUI_WM_TLE_TIMELINE):
        // Here timelineId is compared with the project, not with a timeline. A sender of 0 is
        // accepted; otherwise it must be this pane's project element or the window's other one, so
        // a choice made in a different editor does not load here.
        if (m && m->timelineId == t->project &&
            (!m->p[1] || (ep.project && m->p[1] == ep.project->id) ||
             (t->projectElement && m->p[1] == t->projectElement->id)))
            _KELD_GUI_TLE_PANE_EDIT_LOAD_TIMELINE(t, m->p[0]);
        return 0;
    case int16_t(KELD_GUI_WM_TL_LOADED):
        if (!ours(t, m, m ? m->p[0] : 0)) return 0;
        loaded(t, m);
        return 0;
    case int16_t(KELD_GUI_WM_TL_LOCATOR):
    case int16_t(KELD_GUI_WM_TL_MARKS):
    case int16_t(KELD_GUI_WM_TL_TRIM_START):
    case int16_t(KELD_GUI_WM_TL_TRIM_END):
    case int16_t(KELD_GUI_WM_TL_SLIP_START):
    case int16_t(KELD_GUI_WM_TL_SLIP_END):
        // m is tested first because the word to read depends on the message, and picking it
        // already reads through m.
        if (!m || !ours(t, m, m->p[elementWordAt(msg)])) return 0;
        return _KELD_GUI_TLE_PANE_EDIT_FOLLOW(t, msg, b);
    case int16_t(MPR_PANE_EVENT_MSG):
        _KELD_GUI_TLE_PANE_EDIT_FOLLOW(t, msg, b);
        return 0;
    case int16_t(KELD_GUI_WM_TL_LEVEL_SET):
    case int16_t(KELD_GUI_WM_TL_ROUTING_ROW):
    case int16_t(KELD_GUI_WM_TL_OWN_CHANGE_STORED): return 0;   // the level module's
    case int16_t(KELD_GUI_WM_TL_CLIP_DROPPED):
        if (ours(t, m, m ? m->p[0] : 0)) clipDropped(t, m);
        return 0;
    case int16_t(KELD_GUI_WM_TL_CHANGED):
        if (ours(t, m, m ? m->p[0] : 0)) changed(t, m);
        return 0;
    case int16_t(KELD_APPL_WM_FILE_NEW):
        // New tracks are made only when this editor is in front and its edit pane is the selected
        // one, so the command does not change a timeline that is out of sight.
        if (editorOnTop(t) && CP_PANE_GET_SELECTED(t->panes) == KELD_GUI_TLE_PANE_EDIT)
            return uint32_t(KELD_GUI_TIMELINE_TRACKS_NEW(t->timelineElement));
        return 0;
    case int16_t(KELD_GUI_WM_AV_MONITOR_CLICK): monitorEvent(t, b); return 0;
    default: break;
    }
    return CP_WIND_STD_EVENT(w, msg, a, index, e, b);
}
