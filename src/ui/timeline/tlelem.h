/*
 * tlelem.h -- KELD_GUI_TIMELINE_ELEMENT: one timeline of the content base
 * shown in a timeline control inside a pane of a host window, its edits
 * sent as jobs of the content client's timeline object.
 *
 * The element keeps no copy of the contents: it reads them from the
 * timeline object whenever it draws or edits, and redraws when the object
 * reports a change. What the server does not store is the element's: the
 * locator and time selection (the control's), the content selection, the
 * marks, the markers, and per-job snapshots of that state for undo and redo.
 *
 * tlelem.cpp: the record, its life, the public operations, the object and
 * control hooks, job bookkeeping and the window broadcasts.
 * tlsel.cpp: selections, boundaries, the magnet, markers and the edit
 * commands the command bar, the keys and the context menu share.
 * tllevels.cpp: the hand-overs to the audio level curves.
 *
 * Invariants:
 *  (1) timelineObject is non-zero exactly while a timeline is shown.
 *  (2) pendingJobs falls only in the job completion hook.
 *  (3) markers[0..markerCount) is ascending with no two equal.
 *  (4) selected[0..selectedCount) holds no content id twice; order is the
 *      order of selection.
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>
#include <vector>

#include "content/tljobs.h"
#include "content/tlobj.h"
#include "controls/timeline.h"
#include "core/cpt.h"
#include "core/memory.h"
#include "core/resources.h"
#include "ui/content/guicodes.h"

struct CPWIND;
struct CPPANE;
struct CPVIEW;
struct KELDACM_CLIENT_INFO;
struct KELD_GUI_DROPPED_THING;

/* ---- codes ------------------------------------------------------------------------------ */

// The pane and its resources.
constexpr uint32_t KELD_GUI_TIMELINE_PANE_ID = CP_FOURCC("KTPI");
constexpr uint16_t KELD_GUI_TIMELINE_PANE_DITL = 3361;
constexpr uint32_t KELD_GUI_TIMELINE_PANE_SET_FLAGS = 14;
constexpr int16_t KELD_GUI_TIMELINE_STRINGS = 3427;
enum : int16_t {
    KELD_GUI_TIMELINE_STR_DUPLICATE_TITLE = 1,
    KELD_GUI_TIMELINE_STR_ASK_SELECTION_ONLY = 2,
    KELD_GUI_TIMELINE_STR_ASK_SOME_TRACKS = 3,
    KELD_GUI_TIMELINE_STR_ASK_DELETE_TRACKS = 4,
    KELD_GUI_TIMELINE_STR_TRACK_ON = 5,
    KELD_GUI_TIMELINE_STR_TRACK_OFF = 6,
    KELD_GUI_TIMELINE_STR_STEP_PROMPT = 7,
    KELD_GUI_TIMELINE_STR_INFO_TITLE = 8,
    KELD_GUI_TIMELINE_STR_UNDO = 9,
    KELD_GUI_TIMELINE_STR_REDO = 10,
    KELD_GUI_TIMELINE_STR_NEW_TRACKS = 19,
    KELD_GUI_TIMELINE_STR_DELETE_TRACKS = 20,
    KELD_GUI_TIMELINE_STR_ARROW_STEP = 21,
    KELD_GUI_TIMELINE_STR_PROPERTIES = 22,
};
// The element's context menu items, in menu order (their numbers in menuItems).
enum : int32_t {
    KELD_GUI_TIMELINE_MENU_UNDO, KELD_GUI_TIMELINE_MENU_REDO, KELD_GUI_TIMELINE_MENU_CUT,
    KELD_GUI_TIMELINE_MENU_RIPPLE_CUT, KELD_GUI_TIMELINE_MENU_COPY, KELD_GUI_TIMELINE_MENU_PASTE,
    KELD_GUI_TIMELINE_MENU_PASTE_AGAIN, KELD_GUI_TIMELINE_MENU_SPLIT, KELD_GUI_TIMELINE_MENU_DELETE,
    KELD_GUI_TIMELINE_MENU_RIPPLE_DELETE, KELD_GUI_TIMELINE_MENU_NEW_TRACKS, KELD_GUI_TIMELINE_MENU_DELETE_TRACKS,
    KELD_GUI_TIMELINE_MENU_ARROW_STEP, KELD_GUI_TIMELINE_MENU_PROPERTIES, KELD_GUI_TIMELINE_MENU_ITEMS,
};
constexpr uint16_t KELD_GUI_TIMELINE_ICON_COUNT = 7;
inline constexpr int16_t gcKELD_GUI_TIMELINE_ICONS[KELD_GUI_TIMELINE_ICON_COUNT] = {3328, 3300, 3301, 3329,
                                                                                    3343, 3345, 3346};

// The control as the pane makes it.
constexpr int16_t KELD_GUI_TIMELINE_CONTROL_HOST = 1;
constexpr uint16_t KELD_GUI_TIMELINE_CONTROL_TRACK_HEIGHT = 38;
constexpr uint32_t KELD_GUI_TIMELINE_CONTROL_FLAGS = 0x33DFF;
constexpr uint32_t KELD_GUI_TIMELINE_SCALE_BASE = 15000;
constexpr int16_t KELD_GUI_TIMELINE_ZOOM_MIN = -7;
constexpr int16_t KELD_GUI_TIMELINE_HEIGHT_MIN = 0, KELD_GUI_TIMELINE_HEIGHT_MAX = 4;
constexpr uint8_t KELD_GUI_TIMELINE_STEP_DIVISOR = 16;
inline constexpr uint16_t gcKELD_GUI_TIMELINE_LOCATOR_COLOUR[3] = {0xFFFF, 0x4444, 0x4444};
inline constexpr uint32_t gcKELD_GUI_TIMELINE_DROP_FLAVOURS[3] = {CP_FOURCC("fdrg"), CP_FOURCC("TLIN"),
                                                                  CP_FOURCC("CLIP")};
// Element options.
enum : uint32_t {
    KELD_GUI_TIMELINE_O_CONTROL = 1,       // the pane's init makes the control
    KELD_GUI_TIMELINE_O_JOIN_CURVES = 2,   // successive level-curve drags join one undo step
};
constexpr uint16_t KELD_GUI_TIMELINE_UNDO_DEPTH = 10;
// The proxy requester of the thumbnails.
constexpr uint32_t KELD_GUI_TIMELINE_PROXY_ITEMS = 48, KELD_GUI_TIMELINE_PROXY_FLAG = 1;
// Track flag bit 0: the track is enabled; display bits of the track data.
constexpr uint32_t KELD_GUI_TIMELINE_TRACK_ENABLED = 1;
enum : uint32_t { KELD_GUI_TIMELINE_SHOW_PAN = 1, KELD_GUI_TIMELINE_SHOW_VOLUME = 2 };
// A track's pan curve is the level track of its destination component plus this; its volume curve the component's own.
constexpr uint32_t KELD_GUI_TIMELINE_PAN_TRACK_OFFSET = 100;
// Base flavours of the tracks; component numbers above this are audio's.
constexpr uint32_t KELD_GUI_TIMELINE_VIDEO = CP_FOURCC("VISO"), KELD_GUI_TIMELINE_AUDIO = CP_FOURCC("AUDI");
constexpr uint16_t KELD_GUI_TIMELINE_LAST_VIDEO_NUMBER = 999;

// The window broadcasts are KELD_GUI_WM_TL_* (ui/content/guicodes.h), their
// data a KELD_GUI_TIMELINE_BROADCAST.

// System messages of a level-data store that failed.
enum : uint32_t { KELD_GUI_TIMELINE_SM_TOO_LARGE = 37, KELD_GUI_TIMELINE_SM_STORE_FAILED = 38 };

// Properties of GET/SET_PROPERTY.
enum : uint32_t {
    KELD_GUI_TIMELINE_P_TOOL = 0,
    KELD_GUI_TIMELINE_P_LOCATOR = 1,
    KELD_GUI_TIMELINE_P_LOCATOR_WITH_POINT = 2,
    KELD_GUI_TIMELINE_P_MARK_IN = 3,
    KELD_GUI_TIMELINE_P_MARK_OUT = 4,
    KELD_GUI_TIMELINE_P_MAGNETISM = 5,
    KELD_GUI_TIMELINE_P_OBJECT = 6,
    KELD_GUI_TIMELINE_P_AUDIO_PROXIES = 7,
    KELD_GUI_TIMELINE_P_VIDEO_THUMBNAILS = 8,
    KELD_GUI_TIMELINE_P_LEVEL_EDITING = 9,
    KELD_GUI_TIMELINE_P_MARKERS_FROZEN = 10,
};

// Edit kinds of the range and content edits.
enum : uint32_t {
    KELD_GUI_TIMELINE_CUT = 1,
    KELD_GUI_TIMELINE_COPY = 2,
    KELD_GUI_TIMELINE_DELETE = 3,
    KELD_GUI_TIMELINE_SPLIT = 4,
};
// Boundary modes: which tracks take part.
enum : uint32_t {
    KELD_GUI_TIMELINE_B_ALL = 0,
    KELD_GUI_TIMELINE_B_SELECTED_TRACKS = 1,
    KELD_GUI_TIMELINE_B_SELECTED_CONTENTS = 2,
    KELD_GUI_TIMELINE_B_TRACK = 3,
};
// Locator modes and zoom modes.
enum : uint32_t {
    KELD_GUI_TIMELINE_L_START = 0, KELD_GUI_TIMELINE_L_END, KELD_GUI_TIMELINE_L_PREVIOUS, KELD_GUI_TIMELINE_L_NEXT,
    KELD_GUI_TIMELINE_L_SHOW, KELD_GUI_TIMELINE_L_CLIP_FRAME,
};
enum : uint32_t {
    KELD_GUI_TIMELINE_Z_OUT = 0, KELD_GUI_TIMELINE_Z_IN, KELD_GUI_TIMELINE_Z_LOWER, KELD_GUI_TIMELINE_Z_HIGHER,
    KELD_GUI_TIMELINE_Z_FIT,
};
// The command bar 'cuco' in the control's custom-controls area.
constexpr uint32_t KELD_GUI_TIMELINE_BAR_ID = CP_FOURCC("cuco");
constexpr uint16_t KELD_GUI_TIMELINE_BAR_DITL = 3362;
constexpr int16_t KELD_GUI_TIMELINE_BAR_IDLE_ICON = 3333, KELD_GUI_TIMELINE_BAR_BUSY_ICON = 3332;
enum : uint16_t {
    KELD_GUI_TIMELINE_BAR_PREVIOUS_EDGE = 1, KELD_GUI_TIMELINE_BAR_NEXT_EDGE, KELD_GUI_TIMELINE_BAR_BUSY,
    KELD_GUI_TIMELINE_BAR_CUT, KELD_GUI_TIMELINE_BAR_RIPPLE_CUT, KELD_GUI_TIMELINE_BAR_COPY,
    KELD_GUI_TIMELINE_BAR_PASTE, KELD_GUI_TIMELINE_BAR_PASTE_AGAIN, KELD_GUI_TIMELINE_BAR_SPLIT,
    KELD_GUI_TIMELINE_BAR_MARKER_ADD, KELD_GUI_TIMELINE_BAR_MARKER_DELETE, KELD_GUI_TIMELINE_BAR_MARKER_PREVIOUS,
    KELD_GUI_TIMELINE_BAR_MARKER_NEXT, KELD_GUI_TIMELINE_BAR_DELETE, KELD_GUI_TIMELINE_BAR_RIPPLE_DELETE,
    KELD_GUI_TIMELINE_BAR_ITEMS = KELD_GUI_TIMELINE_BAR_RIPPLE_DELETE,
};
// Each button: its item, its icon (and picture-button description) and its tooltip.
struct KELD_GUI_TIMELINE_BAR_BUTTON {
    uint16_t item;
    int16_t icon, tooltip;
};
inline constexpr KELD_GUI_TIMELINE_BAR_BUTTON gcKELD_GUI_TIMELINE_BAR_BUTTONS[14] = {
    {1, 3330, 23}, {2, 3331, 24}, {4, 3339, 11}, {5, 3334, 12}, {6, 3335, 13}, {7, 3336, 14}, {8, 3341, 15},
    {9, 3338, 16}, {10, 3340, 25}, {11, 3342, 26}, {12, 3351, 27}, {13, 3352, 28}, {14, 3337, 17}, {15, 3347, 18}};
constexpr int16_t KELD_GUI_TIMELINE_BAR_INSET = 4;
// The settings block was too large for the timeline's user data: markers, then tracks, left out.
constexpr int32_t KELD_GUI_TIMELINE_SETTINGS_CUT = -30301;

// The command bar's items that EDIT and MARKER_HANDLE press.
inline constexpr uint16_t gcKELD_GUI_TIMELINE_EDIT_BUTTONS[10] = {4, 5, 6, 7, 8, 9, 14, 15, 1, 2};
inline constexpr uint16_t gcKELD_GUI_TIMELINE_MARKER_BUTTONS[4] = {10, 11, 13, 12};

/* ---- records ------------------------------------------------------------------------------ */

// The user data of each track of the control (track property 5).
struct KELD_GUI_TIMELINE_TRACK_DATA {
    TimelineTrackInfo info;
    uint32_t displayBits;      // KELD_GUI_TIMELINE_SHOW_*
};
static_assert(sizeof(TimelineTrackInfo) == 64);

// One entry of the proxy item cache (tlproxy.cpp): the key, then the item.
struct KELD_GUI_TIMELINE_PROXY_ENTRY {
    uint32_t clipId, component;
    int16_t level;                 // the zoom level of a waveform, 1000 for a picture
    uint32_t start, length;        // source frames (offset x rate), frames
    float rate;
    uint32_t item;
};

// The state of the element before or after a job.
struct KELD_GUI_TIMELINE_UNDO_DATA {
    uint8_t valid;
    CPT locator, markIn, markOut, selStart, selEnd, viewPosition;
    void *levels;              // the level curves' snapshot list (tllevels.cpp)
};

// The data of the window broadcasts, 324 bytes.
struct KELD_GUI_TIMELINE_BROADCAST {
    uint32_t timelineId;
    uint32_t p[10];            // P1 .. P10; a float as its bit pattern
    CPT timeA, timeB;
    uint8_t name[256];         // length-prefixed
    uint8_t reserved[8];
};
static_assert(sizeof(KELD_GUI_TIMELINE_BROADCAST) == 324 && offsetof(KELD_GUI_TIMELINE_BROADCAST, timeA) == 44 &&
              offsetof(KELD_GUI_TIMELINE_BROADCAST, name) == 60);

// One entry of the content selection.
struct KELD_GUI_TIMELINE_SELECTED {
    uint32_t contentId, trackId;
};

struct KELD_GUI_TIMELINE_ELEMENT {
    LLD links;                                 // gKELD_GUI_TIMELINE_ELEMENTS, newest first
    KELDACM_CLIENT_INFO *client;
    uint32_t options;                          // KELD_GUI_TIMELINE_O_*
    CPPANE *paneSet;
    CPWIND *hostWindow, *paneWindow, *commandBar;
    CPPANE *customControls;
    CP_CICON *icons[KELD_GUI_TIMELINE_ICON_COUNT];
    N_TIMELINE *control;
    uint32_t arrowStep;
    int16_t heightLevel;
    uint32_t levelTrackSet;
    uint32_t pendingJobs;
    CP_RECT busyRect;
    CP_CICON *idleIcon, *busyIcon;
    uint8_t markersFrozen;
    int16_t menuItems[KELD_GUI_TIMELINE_MENU_ITEMS];
    uint32_t markerCount;
    CPT *markers;                              // a pointer block of markerCount times
    CPT markIn, markOut;                       // first word all ones: not set
    uint8_t videoTrim, dragging, selecting, trimming, slipping, dragRight, magnetized, magnetism, levelEditing,
        curveDrag;
    uint32_t magnetDistance;
    uint32_t magnetThreshold;
    uint32_t *draggedContents;
    uint16_t slipCursor, trimModifiers, dragModifiers;
    CPT savedSelStart, savedSelEnd;
    CPT clickAnchor;
    CPT dragPosition;
    CPT keyAnchor;
    int16_t keyDirection;
    KELD_GUI_TIMELINE_SELECTED *selected;      // a pointer block
    uint32_t selectedCount;
    uint32_t proxyObject;
    KELD_GUI_TIMELINE_PROXY_ENTRY *proxyItems; // a pointer block, ascending by key
    uint32_t proxyItemCount;
    uint8_t audioProxies, videoThumbnails;
    uint32_t timelineObject;
    TimelineInfo record;
    // Bookkeeping of the job being sent: its blocks stay the sender's
    // when the object hands them back while the send fails.
    KELD_GUI_TIMELINE_UNDO_DATA *sending[2];
    uint8_t restoreOnDrop;                     // a failed job's blocks restore the levels when dropped
};

// Newest first.
extern KELD_GUI_TIMELINE_ELEMENT *gKELD_GUI_TIMELINE_ELEMENTS;
// Row heights in pixels by track height level.
extern const uint16_t gKELD_GUI_TIMELINE_TRACK_HEIGHTS[5];

/* ---- public operations: 0 on failure ----------------------------------------------------------- */

KELD_GUI_TIMELINE_ELEMENT *KELD_GUI_TIMELINE_ELEMENT_ADD(CPWIND *host, int16_t index, KELDACM_CLIENT_INFO *client,
                                                         uint32_t options);
void KELD_GUI_TIMELINE_ELEMENT_REMOVE(KELD_GUI_TIMELINE_ELEMENT **element);
int32_t KELD_GUI_TIMELINE_ELEMENT_SELECT_ID(KELD_GUI_TIMELINE_ELEMENT *e, uint32_t timelineId, uint32_t openOptions);
int32_t KELD_GUI_TIMELINE_ELEMENT_REDRAW(KELD_GUI_TIMELINE_ELEMENT *e);
int32_t KELD_GUI_TIMELINE_EDIT(KELD_GUI_TIMELINE_ELEMENT *e, uint32_t command);
int32_t KELD_GUI_TIMELINE_MARKER_HANDLE(KELD_GUI_TIMELINE_ELEMENT *e, uint32_t command);
int32_t KELD_GUI_TIMELINE_GET_SELECTION(KELD_GUI_TIMELINE_ELEMENT *e, CPT *start, CPT *end);
int32_t KELD_GUI_TIMELINE_GET_PROPERTY(KELD_GUI_TIMELINE_ELEMENT *e, uint32_t property, void *out);
int32_t KELD_GUI_TIMELINE_SET_PROPERTY(KELD_GUI_TIMELINE_ELEMENT *e, uint32_t property, const void *value);
int32_t KELD_GUI_TIMELINE_SET_SELECTION(KELD_GUI_TIMELINE_ELEMENT *e, const CPT *start, const CPT *end);
int32_t KELD_GUI_TIMELINE_SET_LOCATOR(KELD_GUI_TIMELINE_ELEMENT *e, uint32_t mode, uint32_t clipId,
                                      const CPD *clipPosition);
int32_t KELD_GUI_TIMELINE_SET_ZOOM(KELD_GUI_TIMELINE_ELEMENT *e, uint32_t mode);
int32_t KELD_GUI_TIMELINE_GET_CONTENT_AT_LOCATOR(KELD_GUI_TIMELINE_ELEMENT *e, uint32_t trackId, uint8_t onlySelected,
                                                 ContentData **out, uint16_t *count, CPT *locator);
int32_t KELD_GUI_TIMELINE_RVP_DATA_GET(KELD_GUI_TIMELINE_ELEMENT *e, uint8_t **out);
int32_t KELD_GUI_TIMELINE_RVP_DATA_SET(KELD_GUI_TIMELINE_ELEMENT *e, const void *data, uint32_t size);
int32_t KELD_GUI_TIMELINE_TRACKS_NEW(KELD_GUI_TIMELINE_ELEMENT *e);
int32_t KELD_GUI_TIMELINE_TRACKS_DELETE(KELD_GUI_TIMELINE_ELEMENT *e);
// The new timeline's id (any 32 bits), 0 when none was made.
uint32_t KELD_GUI_TIMELINE_DUPLICATE(KELD_GUI_TIMELINE_ELEMENT *e);
int32_t KELD_GUI_TIMELINE_UNDO_REDO(KELD_GUI_TIMELINE_ELEMENT *e, uint8_t redo);
// The clip add's arguments; placement required.
struct KELD_GUI_TIMELINE_CLIP {
    uint32_t clipId;
    const CPT *placement;
    const CPT *in, *out;           // null: not given
    uint8_t mode;                  // the server's, passed on
    uint8_t inOut;                 // the duration is out minus in
    const KELD_COM_TL_ROUTING_DATA *pairs;
    uint16_t pairCount;
    uint8_t selectedTracks;        // only on the selected tracks
    double rate;
};
int32_t KELD_GUI_TIMELINE_CLIP_ADD(KELD_GUI_TIMELINE_ELEMENT *e, const KELD_GUI_TIMELINE_CLIP &clip);

/* ---- inside the folder: the hooks, bookkeeping and broadcasts -------------------------------------- */

uint32_t _KELD_GUI_TIMELINE_ELEMENT_PANE_HOOK(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *el,
                                             uintptr_t b, void *userData);
uint32_t _KELD_GUI_TIMELINE_MESSAGE_HOOK(N_TIMELINE *tl, uint32_t code, uintptr_t a1, uintptr_t a2, uintptr_t a3,
                                         uintptr_t a4, uintptr_t a5, uintptr_t a6, uint32_t ownerData);
uint32_t _KELD_GUI_TIMELINE_OBJECT_HOOK(uint32_t objectId, uint32_t event, void *data, void *extra, uintptr_t refcon);
void _KELD_GUI_TIMELINE_JOB_COMPLETION_HOOK(const CPD *result, int32_t code, uintptr_t refcon);
void _KELD_GUI_TIMELINE_PROXY_HOOK(uint32_t requester, uint32_t code, uint32_t item, uint32_t clip, uint32_t frame,
                                   void *data, uint32_t value, uintptr_t refcon);
// The element of a handle (the control's owner data, the hooks' reference
// values, the broadcasts' element word); null when it is gone.
KELD_GUI_TIMELINE_ELEMENT *_KELD_GUI_TIMELINE_OF(uint32_t ownerData);
// A track's data by its handle (the control's track user data).
KELD_GUI_TIMELINE_TRACK_DATA *_KELD_GUI_TIMELINE_TRACK_DATA_AT(uint32_t handle);

// Two zero-filled blocks; 0 when either cannot be had (none kept).
int32_t _KELD_GUI_TIMELINE_UNDO_NEW_PTRS(KELD_GUI_TIMELINE_UNDO_DATA **before, KELD_GUI_TIMELINE_UNDO_DATA **after);
void _KELD_GUI_TIMELINE_UNDO_DISPOSE(KELD_GUI_TIMELINE_UNDO_DATA **block);
void _KELD_GUI_TIMELINE_UNDO_GET_DATA(KELD_GUI_TIMELINE_ELEMENT *e, KELD_GUI_TIMELINE_UNDO_DATA *out);
void _KELD_GUI_TIMELINE_CUSTOM_JOB_LOCK(KELD_GUI_TIMELINE_ELEMENT *e);
// The owner of a job with these blocks; the blocks are held as being sent.
TimelineEditOwner _KELD_GUI_TIMELINE_OWNER(KELD_GUI_TIMELINE_ELEMENT *e, KELD_GUI_TIMELINE_UNDO_DATA *before,
                                           KELD_GUI_TIMELINE_UNDO_DATA *after);
// After the send: sent, the second block filled (withState) and the job
// counted; not sent, the levels restored and both blocks freed.
int32_t _KELD_GUI_TIMELINE_SENT(KELD_GUI_TIMELINE_ELEMENT *e, int32_t sent, KELD_GUI_TIMELINE_UNDO_DATA *before,
                                KELD_GUI_TIMELINE_UNDO_DATA *after, uint8_t withState);
/* ---- the command bar and the view settings (tlbar.cpp) -------------------------------------------- */

uint32_t _KELD_GUI_TIMELINE_CUSTOM_CONTROLS_PANE_HOOK(CPWIND *w, int16_t msg, int16_t a, int16_t index,
                                                     CPELEMENT *el, uintptr_t b, void *userData);
// Enables and disables the command bar's buttons (nothing while there is none).
void _KELD_GUI_TIMELINE_BUTTONS_SET_STATE(KELD_GUI_TIMELINE_ELEMENT *e);
// Draws the command bar again (its busy indicator).
void _KELD_GUI_TIMELINE_COMMAND_BAR_UPDATE(KELD_GUI_TIMELINE_ELEMENT *e);
// Whether t lies in the control's view; the view moved so that t is
// `tenths` tenths of the frames in view from its left edge.
bool _KELD_GUI_TIMELINE_IS_VISIBLE(KELD_GUI_TIMELINE_ELEMENT *e, const CPT &t);
void _KELD_GUI_TIMELINE_VIEW_TO(KELD_GUI_TIMELINE_ELEMENT *e, const CPT &t, uint32_t tenths);

// The view settings in the timeline's user data: entries of a tag (least
// significant byte first) and a payload, every number least significant
// byte first.
enum : uint32_t {
    KELD_GUI_TIMELINE_KGT_ZOOM = CP_FOURCC("kgt0"), KELD_GUI_TIMELINE_KGT_TOOL = CP_FOURCC("kgt1"),
    KELD_GUI_TIMELINE_KGT_BYTE = CP_FOURCC("kgt2"), KELD_GUI_TIMELINE_KGT_LOCATOR = CP_FOURCC("kgt3"),
    KELD_GUI_TIMELINE_KGT_SEL_START = CP_FOURCC("kgt4"), KELD_GUI_TIMELINE_KGT_SEL_END = CP_FOURCC("kgt5"),
    KELD_GUI_TIMELINE_KGT_MARKER = CP_FOURCC("kgt6"), KELD_GUI_TIMELINE_KGT_TRACK = CP_FOURCC("kgt7"),
    KELD_GUI_TIMELINE_KGT_VIEW = CP_FOURCC("kgt8"), KELD_GUI_TIMELINE_KGT_HEIGHT = CP_FOURCC("kgt9"),
    KELD_GUI_TIMELINE_KGT_KEY_ANCHOR = CP_FOURCC("kgt:"), KELD_GUI_TIMELINE_KGT_KEY_DIRECTION = CP_FOURCC("kgt;"),
    KELD_GUI_TIMELINE_KGT_MARK_IN = CP_FOURCC("kgt<"), KELD_GUI_TIMELINE_KGT_MARK_OUT = CP_FOURCC("kgt="),
};
// A track's payload: 12 bytes.
struct KELD_GUI_TIMELINE_TRACK_USER_DATA {
    uint32_t trackId;
    uint8_t selected, enabled, visible, reserved;
    uint32_t displayBits;
};
static_assert(sizeof(KELD_GUI_TIMELINE_TRACK_USER_DATA) == 12);
int32_t KELD_GUI_TIMELINE_SAVE_SETTINGS(KELD_GUI_TIMELINE_ELEMENT *e);
int32_t KELD_GUI_TIMELINE_LOAD_SETTINGS(KELD_GUI_TIMELINE_ELEMENT *e);
int32_t _KELD_GUI_TIMELINE_USER_DATA_SAVE(KELD_GUI_TIMELINE_ELEMENT *e);
int32_t _KELD_GUI_TIMELINE_USER_DATA_LOAD(KELD_GUI_TIMELINE_ELEMENT *e);
// Appends one entry (the payload already in the block's byte order).
int32_t _KELD_GUI_TIMELINE_USER_DATA_SAVE_ADD_DATA(std::vector<uint8_t> &block, uint32_t tag, const void *payload,
                                                   uint32_t size);
// Between host order and the block's (least significant byte first).
void _KELD_GUI_TIMELINE_SWIXEL_TRACK_USER_DATA(KELD_GUI_TIMELINE_TRACK_USER_DATA *d);
// A broadcast to every window: the first that answers non-zero ends it.
uint32_t _KELD_GUI_TIMELINE_BROADCAST(uint32_t message, KELD_GUI_TIMELINE_BROADCAST *data);
void _KELD_GUI_TIMELINE_BROADCAST_LOCATOR(KELD_GUI_TIMELINE_ELEMENT *e, uint32_t flags);
void _KELD_GUI_TIMELINE_BROADCAST_MARKS(KELD_GUI_TIMELINE_ELEMENT *e);
// Control shorthands: 0 without a control.
int32_t _KELD_GUI_TIMELINE_GET_TIME(KELD_GUI_TIMELINE_ELEMENT *e, uint32_t property, CPT *out);
int32_t _KELD_GUI_TIMELINE_SET_TIME(KELD_GUI_TIMELINE_ELEMENT *e, uint32_t property, const CPT &t, uint32_t redraw);
// Point selection and locator at t; the view brought to it when asked.
void _KELD_GUI_TIMELINE_POINT_AT(KELD_GUI_TIMELINE_ELEMENT *e, const CPT &t, uint32_t redraw);
void _KELD_GUI_TIMELINE_SHOW_LOCATOR(KELD_GUI_TIMELINE_ELEMENT *e);
// The end of the material: the previous boundary before the control's end
// time plus one frame, over all tracks.
CPT _KELD_GUI_TIMELINE_MATERIAL_END(KELD_GUI_TIMELINE_ELEMENT *e);

/* ---- selection, boundaries, magnet, markers, edit commands (tlsel.cpp) ----------------------------- */

int32_t _KELD_GUI_TIMELINE_CONTENT_SELECT(KELD_GUI_TIMELINE_ELEMENT *e, uint32_t contentId, uint32_t trackId,
                                          uint8_t add);
int32_t _KELD_GUI_TIMELINE_CONTENT_DESELECT(KELD_GUI_TIMELINE_ELEMENT *e, uint32_t contentId);
void _KELD_GUI_TIMELINE_CONTENT_DESELECT_ALL(KELD_GUI_TIMELINE_ELEMENT *e);
int32_t _KELD_GUI_TIMELINE_CONTENT_IS_SELECTED(const KELD_GUI_TIMELINE_ELEMENT *e, uint32_t contentId);
int32_t _KELD_GUI_TIMELINE_CONTENT_SELECT_ALL(KELD_GUI_TIMELINE_ELEMENT *e);
int32_t _KELD_GUI_TIMELINE_CONTENT_SELECT_BY_RANGE(KELD_GUI_TIMELINE_ELEMENT *e, uint32_t trackId, const CPT *from,
                                                   const CPT *to, uint8_t grouped);
int32_t _KELD_GUI_TIMELINE_CONTENT_GET_SELECTION_TIME(KELD_GUI_TIMELINE_ELEMENT *e, uint32_t trackId, CPT *start,
                                                      CPT *end);
// *ids: a new block (the caller's, MEM_DISPOSE_PTR), null when none.
int32_t _KELD_GUI_TIMELINE_TRACKS_GET_SELECTED(KELD_GUI_TIMELINE_ELEMENT *e, uint32_t **ids, uint32_t *count);
int32_t _KELD_GUI_TIMELINE_TRACKS_GET_WITH_CONTENT_SELECTION(KELD_GUI_TIMELINE_ELEMENT *e, uint32_t **ids,
                                                             uint32_t *count, const CPT *time);
int32_t _KELD_GUI_TIMELINE_VALID_SELECTION_FOR_EDIT(KELD_GUI_TIMELINE_ELEMENT *e, uint8_t needRange);
uint32_t _KELD_GUI_TIMELINE_TRACKS_GET_BASE_FLAVOR(KELD_GUI_TIMELINE_ELEMENT *e, uint32_t trackId,
                                                   uint32_t *channels);
int32_t _KELD_GUI_TIMELINE_TRACKS_GET_SELECTED_BY_TRACK_MODIFIER(KELD_GUI_TIMELINE_ELEMENT *e, uint32_t mask,
                                                                 uint32_t **ids, uint32_t *count);
uint32_t _KELD_GUI_TIMELINE_TRACKS_GET_BY_DEST_COMPONENT_NAME(KELD_GUI_TIMELINE_ELEMENT *e, const uint8_t *name);
KELD_GUI_TIMELINE_TRACK_DATA *_KELD_GUI_TIMELINE_TRACK_DATA_OF(KELD_GUI_TIMELINE_ELEMENT *e, uint32_t trackId);

int32_t _KELD_GUI_TIMELINE_CONTENT_GET_PREVIOUS_BOUNDERY(KELD_GUI_TIMELINE_ELEMENT *e, const CPT *time, uint32_t mode,
                                                         CPT *out, uint32_t trackId, const uint32_t *skip,
                                                         uint32_t skipCount);
int32_t _KELD_GUI_TIMELINE_CONTENT_GET_NEXT_BOUNDERY(KELD_GUI_TIMELINE_ELEMENT *e, const CPT *time, uint32_t mode,
                                                     CPT *out, uint32_t trackId, const uint32_t *skip,
                                                     uint32_t skipCount);
int32_t _KELD_GUI_TIMELINE_CONTENT_GET_BOUNDERY_SKIP(uint32_t contentId, const uint32_t *skip, uint32_t count);
int32_t _KELD_GUI_TIMELINE_CONTENT_MAGNETIZE_TO_PREVIOUS(KELD_GUI_TIMELINE_ELEMENT *e, const CPD *offset,
                                                         uint8_t subtract, uint32_t *distance, const uint32_t *skip,
                                                         uint32_t skipCount, uint8_t oneFrame);
int32_t _KELD_GUI_TIMELINE_CONTENT_MAGNETIZE_TO_NEXT(KELD_GUI_TIMELINE_ELEMENT *e, const CPD *offset,
                                                     uint8_t subtract, uint32_t *distance, const uint32_t *skip,
                                                     uint32_t skipCount);

int32_t _KELD_GUI_TIMELINE_MARKER_FIND(KELD_GUI_TIMELINE_ELEMENT *e, const CPT *time, int32_t *index);
int32_t _KELD_GUI_TIMELINE_MARKER_FIND_BSEARCH_HOOK(const void *key, const void *element);
int32_t _KELD_GUI_TIMELINE_MARKER_ADD(KELD_GUI_TIMELINE_ELEMENT *e, const CPT *time);
int32_t _KELD_GUI_TIMELINE_MARKER_DELETE(KELD_GUI_TIMELINE_ELEMENT *e, const CPT *time);
int32_t _KELD_GUI_TIMELINE_MARKER_FIND_PREVIOUS(KELD_GUI_TIMELINE_ELEMENT *e, const CPT *time, CPT *out);
int32_t _KELD_GUI_TIMELINE_MARKER_FIND_NEXT(KELD_GUI_TIMELINE_ELEMENT *e, const CPT *time, CPT *out);
void _KELD_GUI_TIMELINE_MARKERS_DISPOSE(KELD_GUI_TIMELINE_ELEMENT *e);

int32_t _KELD_GUI_TIMELINE_CONTENT_SELECTION_MOVE(KELD_GUI_TIMELINE_ELEMENT *e, const CPD *offset, uint8_t backwards);
int32_t _KELD_GUI_TIMELINE_TRACKS_EDIT(KELD_GUI_TIMELINE_ELEMENT *e, uint32_t kind, uint8_t ripple);
int32_t _KELD_GUI_TIMELINE_CONTENT_EDIT(KELD_GUI_TIMELINE_ELEMENT *e, uint32_t kind, uint8_t ripple);
int32_t _KELD_GUI_TIMELINE_CLIPBOARD_ADD(KELD_GUI_TIMELINE_ELEMENT *e);

/* ---- trim and slip (tltrim.cpp) --------------------------------------------------------------------- */

// The trim flags word the start fills and the end gets back.
enum : uint32_t { KELD_GUI_TIMELINE_TRIM_HEAD = 1, KELD_GUI_TIMELINE_TRIM_ROLL = 2 };
// Cursors of a slip: plain, held at the left or the right limit, plain on a video track.
enum : uint16_t {
    KELD_GUI_TIMELINE_CURS_SLIP = 3305, KELD_GUI_TIMELINE_CURS_SLIP_LEFT = 3306,
    KELD_GUI_TIMELINE_CURS_SLIP_RIGHT = 3307, KELD_GUI_TIMELINE_CURS_SLIP_VIDEO = 3308,
};
// How far a content's edges may move, in whole timeline frames.
struct KELD_GUI_TIMELINE_LIMITS {
    uint32_t headExtend, headShrink, tailShrink, tailExtend;
};
KELD_GUI_TIMELINE_LIMITS _KELD_GUI_TIMELINE_CONTENT_LIMITS(const ContentData &c);
// The first content of a track at a time: 1, or 0 when there is none.
int32_t _KELD_GUI_TIMELINE_CONTENT_AT(KELD_GUI_TIMELINE_ELEMENT *e, uint32_t trackId, const CPT &t, ContentData *out);
// 1 when a content of the track touches c's tail (at its end) or its head
// (the frame before its start).
int32_t _KELD_GUI_TIMELINE_HANDLE_TRIM_CAN_TRIM_HEAD_AND_TAIL(KELD_GUI_TIMELINE_ELEMENT *e, uint32_t trackId,
                                                              const ContentData &c, uint8_t tail);
// 'nTLV': N_TIMELINE_A_TRIM to start (the edge moves between the two
// times), else N_TIMELINE_A_DEFAULT.
uint32_t _KELD_GUI_TIMELINE_HANDLE_TRIM_START(KELD_GUI_TIMELINE_ELEMENT *e, uint32_t trackId, const CPT *time,
                                              N_TIMELINE_TRIM_INFO *info, CPT *earliestTime, CPT *latestTime);
// 'nTLW' with the flags word and the new head and tail times.
uint32_t _KELD_GUI_TIMELINE_HANDLE_TRIM_END(KELD_GUI_TIMELINE_ELEMENT *e, uint32_t trackId, const CPT *time,
                                            uint32_t flags, const CPT *head, const CPT *tail);
uint32_t _KELD_GUI_TIMELINE_HANDLE_TRIM_ABORT(KELD_GUI_TIMELINE_ELEMENT *e);
// The slip's limits at a time in c (how far the source may go back, and
// on, in timeline frames): 1 when a slip is possible.
int32_t _KELD_GUI_TIMELINE_HANDLE_SLIP_CAN_SLIP(KELD_GUI_TIMELINE_ELEMENT *e, const ContentData &c, const CPT &time,
                                                uint32_t *left, uint32_t *right);
// 'nTL]' of kind 2: tracks the mouse until it is let go; N_TIMELINE_A_TAKEN
// when a slip ran, else N_TIMELINE_A_DEFAULT.
uint32_t _KELD_GUI_TIMELINE_HANDLE_SLIP(KELD_GUI_TIMELINE_ELEMENT *e, uint32_t trackId,
                                        const N_TIMELINE_CLICK_INFO *drag);

/* ---- clicks, cursors and keys (tlmouse.cpp) ------------------------------------------------------- */

// Cursors the element answers besides the slip's.
enum : uint16_t {
    KELD_GUI_TIMELINE_CURS_CONTENT = 2007, KELD_GUI_TIMELINE_CURS_TRIM_HEAD = 2017,
    KELD_GUI_TIMELINE_CURS_TRIM_TAIL = 2018, KELD_GUI_TIMELINE_CURS_ROLL = 2021,
    KELD_GUI_TIMELINE_CURS_SNAP_EARLIER = 3300, KELD_GUI_TIMELINE_CURS_SNAP_LATER = 3301,
};
// 'nTLE': N_TIMELINE_A_HANDLED after a time-selection click, else N_TIMELINE_A_DEFAULT.
uint32_t _KELD_GUI_TIMELINE_HANDLE_CLICK(KELD_GUI_TIMELINE_ELEMENT *e, uint32_t trackId, const CPT *time);
// 'nTLG': N_TIMELINE_A_HANDLED when handled; the content tool's runs the content edit dialog.
uint32_t _KELD_GUI_TIMELINE_HANDLE_DOUBLE_CLICK(KELD_GUI_TIMELINE_ELEMENT *e, uint32_t trackId, const CPT *time);
// 'nTLH': the enable button (the flag change sent to the server, put back
// when refused), the pan and volume buttons of an audio track, else the
// track's selection.
uint32_t _KELD_GUI_TIMELINE_HANDLE_CLICK_IN_TRACK_NAME_BOX(KELD_GUI_TIMELINE_ELEMENT *e, uint32_t trackId,
                                                           const CP_POINT *point, const CP_RECT *box);
// The server's answer to an enable button's change: refused, the bit goes back and the system beeps.
void _KELD_GUI_TIMELINE_TRACK_FLAGS_COMPLETION(int32_t ok, uintptr_t refcon);
// 'nTL9': N_TIMELINE_A_TAKEN with *cursor, else the control's own.
uint32_t _KELD_GUI_TIMELINE_HANDLE_CURSOR(KELD_GUI_TIMELINE_ELEMENT *e, uint32_t trackId, const CPT *time,
                                          uint16_t *cursor);
// The key message ('nTL' and a backslash): the arrow keys (28 to 31),
// with shift extending the selection from the key anchor.
uint32_t _KELD_GUI_TIMELINE_HANDLE_KEY(KELD_GUI_TIMELINE_ELEMENT *e, int16_t key);

// 'nTLL' drag start: the tracks of the selected contents into tracks (the
// control's slots, zero-ended) and their span; N_TIMELINE_A_DRAG to drag.
uint32_t _KELD_GUI_TIMELINE_HANDLE_DRAG_START(KELD_GUI_TIMELINE_ELEMENT *e, uint32_t trackId, const CPT *time,
                                              uint32_t *tracks, CPT *start, CPT *end);
// 'nTLO' whether the span's start may go from origin to position (snapped
// by the magnet when on): N_TIMELINE_A_ACCEPT, else N_TIMELINE_A_DEFAULT.
uint32_t _KELD_GUI_TIMELINE_HANDLE_DRAG_CAN_DROP(KELD_GUI_TIMELINE_ELEMENT *e, const CPT *origin, const CPT *position);
// 1 when every selected content moved by the offset overlaps nothing of
// its track but the skipped contents (touching allowed).
int32_t _KELD_GUI_TIMELINE_HANDLE_DRAG_CAN_DROP_TEST(KELD_GUI_TIMELINE_ELEMENT *e, const CPD *offset, uint8_t backwards,
                                                     const uint32_t *skip, uint32_t skipCount);
// 'nTLM' drag end: the move job, or with option the move to a marker.
uint32_t _KELD_GUI_TIMELINE_HANDLE_DRAG_END(KELD_GUI_TIMELINE_ELEMENT *e, const CPT *origin, const CPT *dropStart,
                                            const CPT *dropEnd);
// 'nTLP' drag failed.
uint32_t _KELD_GUI_TIMELINE_HANDLE_DRAG_FAILED(KELD_GUI_TIMELINE_ELEMENT *e);
// 'nTLZ': the first clip of the dropped things added at the time (at the
// locator with command alone), then 3315 with the drag's source bin.
uint32_t _KELD_GUI_TIMELINE_HANDLE_DROP(KELD_GUI_TIMELINE_ELEMENT *e, const KELD_GUI_DROPPED_THING *things,
                                        uint32_t count, const CPT *time);
// 'nTL]' of kind 3: a drag on an audio track's level curves; N_TIMELINE_A_TAKEN when a curve took it.
uint32_t _KELD_GUI_TIMELINE_HANDLE_CUSTOM_DRAG(KELD_GUI_TIMELINE_ELEMENT *e, uint32_t trackId,
                                               const N_TIMELINE_CLICK_INFO *drag);

/* ---- the context menu (tlmenu.cpp) ----------------------------------------------------------------- */

void _KELD_GUI_TIMELINE_CONTEXT_MENU_BUILD(KELD_GUI_TIMELINE_ELEMENT *e);
// 'nTL7': the items enabled as their command bar buttons and the timeline allow.
uint32_t _KELD_GUI_TIMELINE_HANDLE_CONTEXT_SETUP(KELD_GUI_TIMELINE_ELEMENT *e);
// 'nTL8': the chosen item (its number), over a track and time (the first word all ones: none).
uint32_t _KELD_GUI_TIMELINE_HANDLE_CONTEXT_CHOICE(KELD_GUI_TIMELINE_ELEMENT *e, uint16_t chosen, uint32_t trackId,
                                                  const CPT *time);

/* ---- drawing (tldraw.cpp) ------------------------------------------------------------------------- */

// 'nTLA': the name box R of a track; N_TIMELINE_A_TAKEN when drawn.
uint32_t _KELD_GUI_TIMELINE_DRAW_TRACKNAME_BOX(KELD_GUI_TIMELINE_ELEMENT *e, uint32_t trackId, CPVIEW *view,
                                               const CP_RECT *rect, CPGDI *gdi);
// 'nTLB': the contents of a row overlapping the visible span, then its level curves.
uint32_t _KELD_GUI_TIMELINE_DRAW_TRACK(KELD_GUI_TIMELINE_ELEMENT *e, uint32_t trackId, CPVIEW *view,
                                       const CP_RECT *rect, CPGDI *gdi, const CPT *visibleStart,
                                       const CPT *visibleEnd);
// One content, at the place the control gives its span (nothing when it is not in view).
void _KELD_GUI_TIMELINE_DRAW_TRACK_CONTENT_BOX(KELD_GUI_TIMELINE_ELEMENT *e, CPVIEW *view, uint32_t trackId,
                                               const ContentData &c, uint8_t selected, CPGDI *gdi);
// 'nTLC': mark in, mark out and the markers in the header strip.
uint32_t _KELD_GUI_TIMELINE_MARKER_DRAW(KELD_GUI_TIMELINE_ELEMENT *e, CPGDI *gdi, const CP_RECT *rect,
                                        const CPT *visibleStart, const CPT *visibleEnd);
// The name box's buttons: the enable button (lower at height level 4) and the pan button (the volume
// button is 19 pixels to its left).
CP_RECT _KELD_GUI_TIMELINE_ENABLE_BUTTON_RECT(const CP_RECT &box, int16_t heightLevel);
CP_RECT _KELD_GUI_TIMELINE_PAN_BUTTON_RECT(const CP_RECT &box);
// The second and third lines of a content box (length-prefixed; either may be null): the duration
// with the rate when it is not 1, and the offsets of the group's other anchors (at most 63 characters).
void _KELD_GUI_TIMELINE_CONTENT_TEXT(KELD_GUI_TIMELINE_ELEMENT *e, const ContentData &c, uint8_t *duration,
                                     uint8_t *group);

/* ---- proxy thumbnails (tlproxy.cpp) ---------------------------------------------------------------- */

// Draws the content's picture stamp (video) or waveform (audio) for a box; the item is asked for
// when the cache has none. The drawing's result, 0 when nothing was drawn.
int32_t _KELD_GUI_TIMELINE_PROXY_DRAW(KELD_GUI_TIMELINE_ELEMENT *e, CPVIEW *view, const ContentData &c, CPGDI *gdi,
                                      const CP_RECT &rect, const CP_RECT &visible, int16_t width,
                                      const CP_RGB colours[2], uint32_t flavour);
// The cached item of a key, 0 when none; *index where it is or would go.
uint32_t _KELD_GUI_TIMELINE_PROXY_ITEM_GET_ID(KELD_GUI_TIMELINE_ELEMENT *e, uint32_t clip, uint32_t component,
                                              int16_t level, uint32_t start, uint32_t length, float rate,
                                              uint32_t *index);
// A new item for the key, cached; 0 when none was made or the key has one already.
uint32_t _KELD_GUI_TIMELINE_PROXY_ITEM_ADD(KELD_GUI_TIMELINE_ELEMENT *e, uint32_t clip, uint32_t component,
                                           int16_t level, const CP_RECT &visible, int16_t width, int16_t hidden,
                                           int16_t depth, uint32_t start, float rate, uint32_t length,
                                           uint32_t flavour, const CP_RGB colours[2]);
int32_t _KELD_GUI_TIMELINE_PROXY_ITEM_FIND_BY_ID(KELD_GUI_TIMELINE_ELEMENT *e, uint32_t item, uint32_t *index);
void _KELD_GUI_TIMELINE_PROXY_CACHE_DISPOSE(KELD_GUI_TIMELINE_ELEMENT *e);

// Frames from time zero to t; t from frames (the current time-code format).
uint32_t _KELD_GUI_TIMELINE_FRAMES(const CPT &t);
CPT _KELD_GUI_TIMELINE_AT_FRAMES(uint32_t frames);
