/*
 * tlepedit.h -- the edit pane: pane 3 of the timeline editor window
 * (tlewind.h), where a timeline of the window's project is cut. Side by
 * side: the project's bins and items (a project element), the timeline (a
 * timeline element) with its routing (tlroute.h), a player for source
 * clips and a recorder that plays the timeline, each an AV monitor (through
 * the GUI entry table) with a transport pane. Below the player a function
 * area shows one of four sub-panes: the player monitor, the voice-over
 * recorder, the level tools, the effects.
 *
 * tlepedit.cpp: the pane's hook, its life, idle, timeline loading, drops,
 * the project element's items, the function sub-panes and the active device.
 * tlepctl.cpp: the numbered player and recorder commands, the marks and
 * their displays, the overwrite and insert edits (tlerec.h), match frame,
 * the player's clip loading, the device hooks and the follow modes of
 * trims and slips.
 * tlepmenu.cpp: the enable states (tlepmenu.h) and the menu commands.
 *
 * A mark's value lives in its time display (SMPTE_NO_TIME: not set).
 *
 * Invariants:
 *  (1) the state is the window record's `edit`, zero at the record's
 *      making; window is non-null from the pane's init to its kill.
 *  (2) a hook that outlives a call (clip browsers, the one-frame delay,
 *      the 'MORI' read, status hooks) is given `cookie` and finds the
 *      record by it (_KELD_GUI_TLE_EDIT_OF); the teardown aborts the
 *      delay and the read and removes the rest.
 *  (3) player is non-zero only while the player function is shown and its
 *      clip prepared; without the player monitor the recorder is active.
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>

#include "players/mprrec.h"

struct CPWIND;
struct CPPANE;
struct CPELEMENT;
struct CP_ASYNC_REC;
struct N_LC;
struct MPR_PANE;
struct KELDEVM_BROWSER;
struct KELD_GUI_TL_ROUTING_ELEMENT;
struct KELD_GUI_COM_PROJECT_ELEMENT;
struct KELD_GUI_TLE_WINDOW;

/* ---- codes ------------------------------------------------------------------------------ */

// Elements of the pane's item list (3368).
enum : uint16_t {
    KELD_GUI_TLE_E_PROJECT = 1,
    KELD_GUI_TLE_E_TIMELINE = 2,
    KELD_GUI_TLE_E_RECORDER_MONITOR = 3,
    KELD_GUI_TLE_E_FUNCTIONS = 4,
    KELD_GUI_TLE_E_RECORDER_PANE = 6,
    KELD_GUI_TLE_E_DIVIDER = 7,
    KELD_GUI_TLE_E_METER_LEFT = 10,
    KELD_GUI_TLE_E_METER_RIGHT = 11,
    KELD_GUI_TLE_E_OVERWRITE = 12,
    KELD_GUI_TLE_E_INSERT = 13,
    KELD_GUI_TLE_E_VOICE = 15,
    KELD_GUI_TLE_E_ROUTING = 16,
    KELD_GUI_TLE_E_LEVELS = 19,
    KELD_GUI_TLE_E_EFFECTS = 20,
    KELD_GUI_TLE_E_PLAYER = 21,
    KELD_GUI_TLE_E_PLAYER_IN = 22,
    KELD_GUI_TLE_E_PLAYER_OUT = 23,
    KELD_GUI_TLE_E_PLAYER_DURATION = 24,
    KELD_GUI_TLE_E_RECORDER_IN = 25,
    KELD_GUI_TLE_E_RECORDER_DURATION = 26,
    KELD_GUI_TLE_E_RECORDER_OUT = 27,
    KELD_GUI_TLE_E_COUNT = 27,
};
// The function sub-panes' item list and their elements.
constexpr uint16_t KELD_GUI_TLE_DITL_FUNCTION = 3490;
enum : uint16_t { KELD_GUI_TLE_FE_FIRST = 1, KELD_GUI_TLE_FE_SECOND = 2 };
enum : uint16_t {
    KELD_GUI_TLE_DITL_VOICE = 3376, KELD_GUI_TLE_DITL_AUDIO = 3363, KELD_GUI_TLE_DITL_AUDIO_TOOLS = 3359,
    KELD_GUI_TLE_DITL_VIDEO = 3375,
};
// Functions (the function sub-panes' ids).
enum : int16_t {
    KELD_GUI_TLE_F_NONE = 0, KELD_GUI_TLE_F_PLAYER = 1, KELD_GUI_TLE_F_VOICE = 2, KELD_GUI_TLE_F_LEVELS = 3,
    KELD_GUI_TLE_F_EFFECTS = 4,
};
// Containers: the function area, and the one of each sub-pane.
constexpr int32_t KELD_GUI_TLE_FUNCTIONS_OPTIONS = 46, KELD_GUI_TLE_INNER_OPTIONS = 14;
// Monitor options: the recorder's, the player's.
constexpr uint32_t KELD_GUI_TLE_RECORDER_MONITOR_OPTIONS = 6, KELD_GUI_TLE_PLAYER_MONITOR_OPTIONS = 0x106;
constexpr uint32_t KELD_GUI_TLE_TRANSPORT_FLAGS = 8;   // MPR_PANE_F_COMPACT
// The project element's options.
constexpr uint32_t KELD_GUI_TLE_PROJECT_OPTIONS = 0x2030;
// Help texts of 'STR#' 3429 (element, item).
enum : int16_t {
    KELD_GUI_TLE_STR_ABOUT = 6, KELD_GUI_TLE_STR_METER_LEFT = 7, KELD_GUI_TLE_STR_METER_RIGHT = 8,
};
// The about alert: item 6 cut to this, then the version.
constexpr uint32_t KELD_GUI_TLE_ABOUT_MAX = 50;
constexpr char KELD_GUI_TLE_VERSION[] = " 2.1.7";
// The window-option key that puts a player into edit mode.
constexpr uint32_t KELD_GUI_TLE_EDIT_KEY = 0x45444954;   // 'EDIT'
// The system message of a clip the event manager cannot prepare.
constexpr uint32_t KELD_GUI_TLE_SM_NOT_PREPARED = 42;
// The filing view's ingest-timeline page.
constexpr uint32_t KELD_GUI_TLE_FILING_PAGE = 9;

// Numbered commands (_KELD_GUI_TLE_PANE_EDIT_CONTROL).
enum : uint32_t {
    KELD_GUI_TLE_C_PLAYER_IN = 1, KELD_GUI_TLE_C_PLAYER_OUT, KELD_GUI_TLE_C_GOTO_PLAYER_IN,
    KELD_GUI_TLE_C_GOTO_PLAYER_OUT, KELD_GUI_TLE_C_PLAYER_ACTIVE, KELD_GUI_TLE_C_CLEAR_PLAYER_IN,
    KELD_GUI_TLE_C_CLEAR_PLAYER_OUT, KELD_GUI_TLE_C_RECORDER_IN, KELD_GUI_TLE_C_RECORDER_OUT,
    KELD_GUI_TLE_C_GOTO_RECORDER_IN, KELD_GUI_TLE_C_GOTO_RECORDER_OUT, KELD_GUI_TLE_C_RECORDER_ACTIVE,
    KELD_GUI_TLE_C_CLEAR_RECORDER_IN, KELD_GUI_TLE_C_CLEAR_RECORDER_OUT, KELD_GUI_TLE_C_OVERWRITE,
    KELD_GUI_TLE_C_MATCH_FRAME, KELD_GUI_TLE_C_FIND_FRAME, KELD_GUI_TLE_C_MARKS_FROM_SELECTION,
    KELD_GUI_TLE_C_SELECTION_FROM_MARKS, KELD_GUI_TLE_C_INSERT, KELD_GUI_TLE_C_LAST = KELD_GUI_TLE_C_INSERT,
};

// Follow flags of the player and the recorder.
enum : uint32_t {
    KELD_GUI_TLE_FOLLOW_TRIM = 0x1,      // a trim's earlier side (player) or later side (recorder)
    KELD_GUI_TLE_FOLLOW_SLIP = 0x2,
    KELD_GUI_TLE_FOLLOW_PREPARING = 0x4, // the follow clip is still being prepared
    KELD_GUI_TLE_FOLLOW_RESTORE = 0x8,   // saved marks and position back once prepared (recorder: at the end)
    KELD_GUI_TLE_FOLLOW_TARGET = 0x10,   // mark in at the target and go there once prepared
};

/* ---- the state ----------------------------------------------------------------------------- */

// One device's follow values of a trim or a slip.
struct KELD_GUI_TLE_FOLLOW {
    uint32_t flags;
    uint32_t base;            // frames from time zero
    float offset, rate;
    uint32_t savedIn, savedOut;   // time codes
};

struct KELD_GUI_TLE_DEVICE {
    uint32_t monitor;         // the AV monitor's id (GUI entry table), 0 none
    uint32_t destination;
    uint32_t device;          // 0: none attached
    MPR_PANE *pane;           // the transport pane
    KELDEVM_BROWSER *browser;
    N_LC *in, *out, *duration;   // the time displays (the pane's elements own them)
    MPR_STATUS status;        // the last status heard
    KELD_GUI_TLE_FOLLOW follow;
};

struct KELD_GUI_TLE_EDIT_PANE {
    uint32_t cookie;                         // invariant 2
    CPWIND *audioWindow, *audioToolsWindow;  // the level sub-panes' windows, null while hidden
    CPPANE *functions;                       // the function area
    CPPANE *inner[5];                        // by function: voice 2, levels 3 (and 0 its tools), effects 4
    KELD_GUI_TL_ROUTING_ELEMENT *routing;
    KELD_GUI_COM_PROJECT_ELEMENT *project;
    uint32_t timelineObject;                 // of the shown timeline (from 3307)
    uint32_t preview;                        // 0 none
    int16_t function;                        // KELD_GUI_TLE_F_*
    uint8_t locating, shown, previewPending, loading;
    uint8_t pauseAfterStep, magnetism, audioProxies, videoThumbnails, levelEditing;
    uint8_t recorderOptions;                 // the recorder monitor's option byte
    int16_t dividerTop;                      // where the divider was dragged to; 0 the default place
    uint32_t origin;                         // time-code origin of the loaded clip, frames
    KELD_GUI_TLE_DEVICE player, recorder;
    // The player's saved state of a follow, or a target.
    uint32_t savedClip;
    int16_t savedFunction;
    uint32_t savedPosition;                  // or the target position
    int32_t pending;                         // a position to go to once prepared, frames; -1 none
    uint8_t active;                          // 0 player, 1 recorder
    CP_ASYNC_REC *delay;                     // the pending one-frame delay
    float jog;
    uint32_t clip;                           // loaded in the player, 0 none
    uint32_t originJob;                      // the pending 'MORI' read, 0 none
    uint32_t levelSet;                       // the value-point track set, 0 none
};

/* ---- calls ------------------------------------------------------------------------------- */

uint32_t _KELD_GUI_TLE_PANE_EDIT(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e, uintptr_t b,
                                 void *user);
// The owner hook of the pane's project element: items opened there.
uint32_t _KELD_GUI_TLE_PANE_EDIT_PROJECT_HOOK(KELD_GUI_COM_PROJECT_ELEMENT *e, uint32_t message, void *data,
                                             void *extra, uintptr_t refcon);
// The record whose edit pane holds the cookie (null: gone).
KELD_GUI_TLE_WINDOW *_KELD_GUI_TLE_EDIT_OF(uint32_t cookie);
void _KELD_GUI_TLE_PANE_EDIT_LOAD_TIMELINE(KELD_GUI_TLE_WINDOW *t, uint32_t timeline);
void _KELD_GUI_TLE_PANE_EDIT_SWITCH_FUNC(KELD_GUI_TLE_WINDOW *t, int16_t function);
void _KELD_GUI_TLE_PANE_EDIT_SET_PR_SELECT(KELD_GUI_TLE_WINDOW *t, uint8_t device);
// The player's prepare request of the loaded clip on its monitor.
void _KELD_GUI_TLE_PANE_EDIT_PREPARE_PLAYER(KELD_GUI_TLE_WINDOW *t);
// The player released: slider mode saved, hook, pane, device and browser gone.
void _KELD_GUI_TLE_PANE_EDIT_RELEASE_PLAYER(KELD_GUI_TLE_WINDOW *t);

// One numbered command; time: a time code or null (the device's position).
// noCheck 0 looks at the command's menu item first and beeps when it is
// off. Window message 3318 follows every call.
void _KELD_GUI_TLE_PANE_EDIT_CONTROL(KELD_GUI_TLE_WINDOW *t, uint32_t action, const uint32_t *time, uint8_t noCheck);
// 1 when the edit was sent.
int32_t _KELD_GUI_TLE_PANE_EDIT_CONTROL_RECORD(KELD_GUI_TLE_WINDOW *t, uint8_t insert);
void _KELD_GUI_TLE_PANE_EDIT_CHECK_RECORD_BUTTONS(KELD_GUI_TLE_WINDOW *t);
void _KELD_GUI_TLE_PANE_EDIT_CHECK_PLAYER_INOUT(KELD_GUI_TLE_WINDOW *t);
void _KELD_GUI_TLE_PANE_EDIT_CHECK_RECORDER_INOUT(KELD_GUI_TLE_WINDOW *t);
// The marks set, as KELD_GUI_TLE_MARK_* bits read from the displays.
uint32_t _KELD_GUI_TLE_PANE_EDIT_MARKS(const KELD_GUI_TLE_WINDOW *t);
// A clip into the player (0 unloads); title length-prefixed or null;
// start in frames or -1.
void _KELD_GUI_TLE_PANE_EDIT_LOAD_CLIP(KELD_GUI_TLE_WINDOW *t, uint32_t clip, const uint8_t *title, uint8_t routing,
                                       int32_t start);
void _KELD_GUI_TLE_PANE_EDIT_LOAD_CLIP_RECORDER(KELD_GUI_TLE_WINDOW *t, uint32_t clip);
void _KELD_GUI_TLE_PANE_EDIT_RELOAD_TIMELINE(KELD_GUI_TLE_WINDOW *t);
// The timeline element's broadcasts 3308 to 3313 and the transport panes'
// 4200; the answer of the window hook.
uint32_t _KELD_GUI_TLE_PANE_EDIT_FOLLOW(KELD_GUI_TLE_WINDOW *t, int16_t msg, uintptr_t data);
// The player's prepared-clip steps (browser: one was open).
void _KELD_GUI_TLE_PANE_EDIT_PLAYER_PREPARED(KELD_GUI_TLE_WINDOW *t, const uint32_t *data, bool browser);
// The recorder attached at a loaded timeline.
void _KELD_GUI_TLE_PANE_EDIT_ATTACH_RECORDER(KELD_GUI_TLE_WINDOW *t);
// The player's or recorder's device detached from its pane and its hook removed.
void _KELD_GUI_TLE_PANE_EDIT_DETACH(KELD_GUI_TLE_WINDOW *t, uint8_t recorder);

// Menus: the enable states (every call refreshes them), a menu command (1 taken).
void _KELD_GUI_TLE_PANE_EDIT_MENU_SETUP(KELD_GUI_TLE_WINDOW *t);
int32_t _KELD_GUI_TLE_PANE_EDIT_MENU(KELD_GUI_TLE_WINDOW *t, int16_t menu, int16_t item);
// Whether the command's menu item is on now (commands without one: on).
bool _KELD_GUI_TLE_PANE_EDIT_ITEM_ON(KELD_GUI_TLE_WINDOW *t, uint32_t action);

// The hooks.
void _KELD_GUI_TLE_PANE_EDIT_EVM_PLAYER_HOOK(KELDEVM_BROWSER *browser, int32_t code, const uint32_t *data,
                                             uintptr_t cookie);
void _KELD_GUI_TLE_PANE_EDIT_EVM_RECORDER_TRIM_HOOK(KELDEVM_BROWSER *browser, int32_t code, const uint32_t *data,
                                                    uintptr_t cookie);
int32_t _KELD_GUI_TLE_PANE_EDIT_EVM_PLAYER_QUEUE_DELAY_HOOK(int32_t status, uintptr_t cookie);
void _KELD_GUI_TLE_PANE_EDIT_MPR_PLAYER_STATUS_HOOK(uint32_t device, const MPR_STATUS *status,
                                                    const MPR_DESCRIPTION *description, uint32_t cookie);
void _KELD_GUI_TLE_PANE_EDIT_MPR_RECORDER_STATUS_HOOK(uint32_t device, const MPR_STATUS *status,
                                                      const MPR_DESCRIPTION *description, uint32_t cookie);
