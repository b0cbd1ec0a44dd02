/*
 * cliptrim.h -- KELDGUI_CLIPTRIM_PANE: the working surface of a clip view.
 *
 * The pane lists clips (in list mode), shows one clip read from the
 * content server, asks the event manager for a player of the workstation's
 * AV monitor to play it on, and follows the server's change echoes and the
 * application's material events. The user trims the shown clip (its FROM
 * and TO fields, or the in and out points set at the player's position),
 * saves the trims to the server, and makes new clips from it (clipnew.cpp).
 * It lives on a host element of the clip
 * pane's window (clipview.h) and tells its owner through a callback when
 * the user picks a clip from its list.
 *
 * The list (KELDGUI_CLIPTRIM_LIST_ENTRY, one per listed clip):
 *  (1) is ordered by group, highest record id first; within a group the
 *      masters (no flag 0x200) come before the sub-clips; sub-clips by
 *      ascending FROM; equal entries keep no particular order;
 *  (2) its count is the row view's row count, and the current clip's row is
 *      the row view's selected row after every re-ordering;
 *  (3) an entry whose record has not arrived has an empty name and shows
 *      its id as 8 lower-case hexadecimal digits.
 *
 * The AV monitor is a pane of the ingest windows, reached through the GUI
 * entry table (guihandlers.h). Without it element 3 stays empty, the pane
 * has no destination and no player is asked for.
 *
 * The view state 'CtPr' in the client's preferences: tagged entries
 * {u32 tag, u32 size, size bytes}, packed, big-endian:
 *
 *   TAG  SIZE  DATA
 *     1     2  upper split (s16)
 *     2     2  lower split (s16)
 *     3     4  options (u32)
 *     4    64  first new name (length-prefixed)
 *     5    64  second new name (length-prefixed)
 *
 * The writer writes the five in this order (176 bytes). The reader walks
 * the entries by their sizes within the record: an unknown tag, or a known
 * one of another size, is skipped; an entry running past the record ends
 * the walk; a name over 63 characters is cut.
 *
 * Replies, player callbacks and events find the pane by its serial number
 * and do nothing once it is gone. Main thread only.
 */
#pragma once
#include <cstdint>
#include <vector>

#include "core/cpt.h"
#include "core/resources.h"
#include "core/types.h"
#include "gui/element.h"

struct CPWIND;
struct CPPANE;
struct N_RV;
struct N_SL;
struct CP_STDPANE_EDIT;
struct NTM_CURS;
struct KELDACM_CLIENT_INFO;
struct KELDEVM_BROWSER;
struct MPR_PANE;
struct MPR_STATUS;
struct MPR_DESCRIPTION;
struct KELDGUI_CLIP_MENU_ENTRY;
struct CPMENU;
struct KELD_GUI_MARKER_ELEMENT;

constexpr uint32_t KELDGUI_CLIPTRIM_PANE_ID = CP_FOURCC("CLIP");
constexpr int16_t KELDGUI_CLIPTRIM_DITL = 3489;
constexpr int16_t KELDGUI_CLIPTRIM_STR = 3438;      // 1, 2 column titles; 3 the delete question; 6 to 9 the trim fields' titles
constexpr int16_t KELDGUI_CLIPTRIM_CTX_MENU = 3348;
constexpr int16_t KELDGUI_CLIPTRIM_DIRTY_ICON = 3318, KELDGUI_CLIPTRIM_FLAG_ICON = 3360;
constexpr uint32_t KELDGUI_CLIPTRIM_PREFS_KEY = CP_FOURCC("CtPr");
constexpr uint32_t KELDGUI_CLIPTRIM_PREFS_SIZE = 176;
constexpr uint32_t KELDGUI_CLIPTRIM_NO_POSITION = 0xFFFFFFFFu;

// The clip's FLAG bits the list reads.
enum : uint32_t {
    KELDGUI_CLIP_F_FLAGGED = 0x100,   // drawn with the flag icon, not deletable from the list
    KELDGUI_CLIP_F_SUBCLIP = 0x200,
};

// Elements of DITL 3489.
enum : uint16_t {
    KELDGUI_CLIPTRIM_E_CLIP = 1,
    KELDGUI_CLIPTRIM_E_LENGTH = 2,
    KELDGUI_CLIPTRIM_E_MONITOR = 3,
    KELDGUI_CLIPTRIM_E_VBAR = 4,
    KELDGUI_CLIPTRIM_E_LIST = 5,
    KELDGUI_CLIPTRIM_E_HBAR = 6,
    KELDGUI_CLIPTRIM_E_PLAYER = 7,
    KELDGUI_CLIPTRIM_E_SLIDER = 8,
    KELDGUI_CLIPTRIM_E_SPLIT = 9,         // 9, 10, 14: need right 8 and the content set-up
    KELDGUI_CLIPTRIM_E_NEW_SUBCLIP = 10,
    KELDGUI_CLIPTRIM_E_GOTO_IN = 11,      // 11, 19, 12, 13: need a player
    KELDGUI_CLIPTRIM_E_SET_IN = 12,       // at the player's position
    KELDGUI_CLIPTRIM_E_SET_OUT = 13,
    KELDGUI_CLIPTRIM_E_RANGE_CLIP = 14,
    KELDGUI_CLIPTRIM_E_IN_TIME = 15,      // time code of FROM, counted from 0
    KELDGUI_CLIPTRIM_E_OUT_TIME = 16,     // time code of L - TO
    KELDGUI_CLIPTRIM_E_FROM = 17,         // FROM in frames
    KELDGUI_CLIPTRIM_E_TO = 18,           // TO in frames
    KELDGUI_CLIPTRIM_E_GOTO_OUT = 19,
    KELDGUI_CLIPTRIM_E_DURATION = 20,
    KELDGUI_CLIPTRIM_E_PLAY_FROM_IN = 22,   // 22, 23: need a player
    KELDGUI_CLIPTRIM_E_PLAY_TO_OUT = 23,
    KELDGUI_CLIPTRIM_E_LABEL = 24,
    KELDGUI_CLIPTRIM_E_POSTER = 25,
    KELDGUI_CLIPTRIM_E_MARKERS = 26,        // the marker element
    KELDGUI_CLIPTRIM_E_MARKER_CHOOSER = 27,
    KELDGUI_CLIPTRIM_E_MARKER_FORM = 28,
    KELDGUI_CLIPTRIM_E_CLIP_CHOOSER = 29,   // its left edge is the right-hand column's
    KELDGUI_CLIPTRIM_E_CLIP_FORM = 30,
    KELDGUI_CLIPTRIM_E_UPPER_DIVIDER = 31,
    KELDGUI_CLIPTRIM_E_LOWER_DIVIDER = 32,
};

// Control-surface codes of the marker actions (the others are the elements they click).
enum : uint32_t {
    KELDGUI_CLIPTRIM_A_NEW_MARKER = 100,
    KELDGUI_CLIPTRIM_A_NEW_MARKER_STOP = 101,
    KELDGUI_CLIPTRIM_A_LOOP_IN = 102,
    KELDGUI_CLIPTRIM_A_LOOP_OUT = 103,
};
// The window message that makes a new sub-clip as a click on element 10 would.
constexpr int16_t KELDGUI_CLIPTRIM_WM_NEW_SUBCLIP = 61;
// The splits of the right-hand column.
constexpr int16_t KELDGUI_CLIPTRIM_UPPER_MIN = 130, KELDGUI_CLIPTRIM_UPPER_ROOM = 300,
                  KELDGUI_CLIPTRIM_LOWER_MIN = 170, KELDGUI_CLIPTRIM_SPLIT_ROOM = 130;

// Items of the list's context menu 3348.
enum : int16_t {
    KELDGUI_CLIPTRIM_CTX_OPEN = 1,
    KELDGUI_CLIPTRIM_CTX_DELETE = 3,
    KELDGUI_CLIPTRIM_CTX_SEND = 5,
};

// The user's clip rights (rights word 0) the pane reads.
enum : uint32_t {
    KELDGUI_CLIP_RIGHT_MAKE = 0x8,     // attach materials, make clips, trim
    KELDGUI_CLIP_RIGHT_REMOVE = 0x10,  // remove materials, delete clips
};

// Owner callback codes.
constexpr int32_t KELDGUI_CLIPTRIM_CB_CHOSEN = 1;

struct KELDGUI_CLIPTRIM_PANE;
// (pane, code, clip id, refcon) -> 1.
typedef int32_t (*KELDGUI_CLIPTRIM_OWNER)(KELDGUI_CLIPTRIM_PANE *pane, int32_t code, uint32_t clip, void *refcon);

struct KELDGUI_CLIPTRIM_LIST_ENTRY {
    uint32_t clip;
    uint8_t name[64];      // length-prefixed; empty until the record arrives
    uint32_t group;        // the master it is grouped under; 0 not known yet
    uint32_t flags;        // the clip's FLAG
    uint32_t from;         // the clip's FROM
};

struct KELDGUI_CLIPTRIM_PREFS {
    int16_t upperSplit, lowerSplit;
    uint32_t options;
    uint8_t firstName[64], secondName[64];
};

struct KELDGUI_CLIPTRIM_PANE {
    CPPANE *container;
    CPWIND *window;                 // the pane's window while it exists
    CPWIND *hostWindow;
    int16_t hostElement;
    uint8_t clipName[64];
    uint32_t currentClip;
    KELDACM_CLIENT_INFO *client;    // not owned
    NTM_CURS *clipCurs;
    uint32_t monitor;               // the AV monitor's id, 0 none
    uint32_t destination;
    uint32_t lostClip;
    uint32_t selectionCookie;
    uint32_t markerObject;
    uint32_t playerPosition, gotoPosition;   // packed time codes, 0xFFFFFFFF none
    uint32_t inTrim, outTrim;       // FROM and TO in frames (see KELDGUI_CLIPTRIM_TRIMS)
    uint32_t gotoDeadline, gotoPending;
    uint32_t reloadDeadline;
    CPD duration, length;           // DURA and OFFS
    uint32_t startPosition;
    uint8_t dirty;
    uint8_t listMode;
    N_SL *slider;                   // the position slider (element 8), owned by its element
    CP_STDPANE_EDIT *lengthEditor, *durationEditor;   // elements 2 and 20, while the window exists
    std::vector<KELDGUI_CLIPTRIM_LIST_ENTRY> list;
    N_RV *rv;                       // list mode only, while the window exists
    KELDEVM_BROWSER *playerRequest;
    uint32_t player;
    MPR_PANE *playerPane;
    KELDGUI_CLIPTRIM_OWNER owner;
    void *ownerRefcon;
    std::vector<uint32_t> relatedJobs;
    KELDGUI_CLIPTRIM_PREFS prefs;
    CP_CICON *dirtyIcon, *flagIcon;
    uint32_t setupCookie;           // 0 once answered
    uint32_t ingestList;
    uint8_t keepDates;
    uint8_t monitorOptionsSet;
    uint8_t positionKept;
    uint8_t showingTrims;           // the pane writes its own trim fields: their changes are not the user's
    KELD_GUI_MARKER_ELEMENT *markers;   // element 26, while the window exists
    uint32_t poster;                // the poster frame element's id (element 25), 0 none
    uint8_t newMarker;              // a new marker is being made: its selection does not move the player
    uint8_t markerSelect;           // the pane itself points the marker element at a clip
    uint32_t serial;                // what replies and callbacks carry
};

// The pane or null (all undone); it reads its preferences, opens its
// ingest list and marker object, asks for the content set-up.
KELDGUI_CLIPTRIM_PANE *KELDGUI_CLIPTRIM_PANE_ADD(CPWIND *host, int16_t hostElement, KELDACM_CLIENT_INFO *client,
                                                 uint8_t listMode, KELDGUI_CLIPTRIM_OWNER owner, void *ownerRefcon,
                                                 uint32_t startPosition);
void KELDGUI_CLIPTRIM_PANE_REMOVE(KELDGUI_CLIPTRIM_PANE **pane);
// 1 selected (or already current), 0 refused: the save question cancelled.
int32_t KELDGUI_CLIPTRIM_PANE_SELECT_ID(KELDGUI_CLIPTRIM_PANE *pane, uint32_t clip);
int32_t KELDGUI_CLIPTRIM_PANE_SELECT_ONE_FROM_LIST(KELDGUI_CLIPTRIM_PANE *pane, uint32_t clip);
void KELDGUI_CLIPTRIM_PANE_LOAD_LIST(KELDGUI_CLIPTRIM_PANE *pane, const uint32_t *clips, uint32_t count);
void KELDGUI_CLIPTRIM_PANE_ADD_LIST(KELDGUI_CLIPTRIM_PANE *pane, const uint32_t *clips, uint32_t count,
                                    uint32_t group, int32_t noFetch);
void KELDGUI_CLIPTRIM_PANE_SORT(KELDGUI_CLIPTRIM_PANE *pane);
uint8_t KELDGUI_CLIPTRIM_PANE_IS_DIRTY(const KELDGUI_CLIPTRIM_PANE *pane);
void KELDGUI_CLIPTRIM_PANE_SET_POS(KELDGUI_CLIPTRIM_PANE *pane, const CP_RECT *rect);
// The entry of a clip, or null.
KELDGUI_CLIPTRIM_LIST_ENTRY *KELDGUI_CLIPTRIM_PANE_ENTRY(KELDGUI_CLIPTRIM_PANE *pane, uint32_t clip);
// The list as Clips-menu entries: each master, its sub-clips as sub-entries;
// without a list the current clip. 1.
int32_t KELDGUI_CLIPTRIM_PANE_MENU_ITEMS_LIST(KELDGUI_CLIPTRIM_PANE *pane,
                                              std::vector<KELDGUI_CLIP_MENU_ENTRY> *entries);

// The trims of a clip of L frames (its length's frame count): the in point
// is FROM, the out point L - TO, the trimmed duration L - FROM - TO. Every
// change keeps at least one frame between them where L allows: an in point
// at or after the out point moves the out point to one frame after it (to
// the end when the in point is on the last frame), and the other way round.
struct KELDGUI_CLIPTRIM_TRIMS {
    uint32_t from, to;
};
// FROM typed (capped at L); TO typed (capped at L).
KELDGUI_CLIPTRIM_TRIMS KELDGUI_CLIPTRIM_TRIMS_FROM(uint32_t length, KELDGUI_CLIPTRIM_TRIMS trims, uint32_t from);
KELDGUI_CLIPTRIM_TRIMS KELDGUI_CLIPTRIM_TRIMS_TO(uint32_t length, KELDGUI_CLIPTRIM_TRIMS trims, uint32_t to);
// The in or the out point set at the player's frame.
KELDGUI_CLIPTRIM_TRIMS KELDGUI_CLIPTRIM_TRIMS_SET_IN(uint32_t length, KELDGUI_CLIPTRIM_TRIMS trims, uint32_t at);
KELDGUI_CLIPTRIM_TRIMS KELDGUI_CLIPTRIM_TRIMS_SET_OUT(uint32_t length, KELDGUI_CLIPTRIM_TRIMS trims, uint32_t at);
uint32_t KELDGUI_CLIPTRIM_TRIMS_DURATION(uint32_t length, KELDGUI_CLIPTRIM_TRIMS trims);
// The frames a review plays around a trim: from the in point at most
// KELDGUI_CLIPTRIM_REVIEW_FRAMES on, never past the out point (element
// 22), or the last of them before the out point, from 0 when the out
// point is that near the start (element 23).
constexpr uint32_t KELDGUI_CLIPTRIM_REVIEW_FRAMES = 125;
struct KELDGUI_CLIPTRIM_RANGE {
    uint32_t start, end;
};
KELDGUI_CLIPTRIM_RANGE KELDGUI_CLIPTRIM_REVIEW_RANGE(uint32_t length, KELDGUI_CLIPTRIM_TRIMS trims, uint16_t element);

// Saving: when dirty, the shown clip's FROM, TO, DURA and OFFS written to
// the server (window message 64 to the pane window); clean afterwards,
// also when the server refused the write (reported).
void KELDGUI_CLIPTRIM_PANE_SAVE(KELDGUI_CLIPTRIM_PANE *pane);
// The player (through the player pane) to the time code of a frame count
// of the clip; nothing without a player.
void KELDGUI_CLIPTRIM_PANE_GOTO(KELDGUI_CLIPTRIM_PANE *pane, uint32_t frames);
// The trim fields, slider and go-to position from the pane's trims.
void _KELDGUI_CLIPTRIM_PANE_SET_TRIM_ELEMENTS(KELDGUI_CLIPTRIM_PANE *pane);

/* ---- new clips from the shown one (clipnew.cpp) ---- */

// The options of 'CtPr' the new clips follow.
enum : uint32_t {
    KELDGUI_CLIPTRIM_O_MARK_MASTERS = 0x1,     // a marker on each other listed master at the new in point
    KELDGUI_CLIPTRIM_O_MARK_CURRENT = 0x2,     // a marker on the shown clip at the new in point
    KELDGUI_CLIPTRIM_O_KEEP_NAMES = 0x400,     // keep the name proposals
    KELDGUI_CLIPTRIM_O_CONTINUE = 0x800,       // after a clip from the range, go on with the rest
    KELDGUI_CLIPTRIM_O_KEEP_RANGE = 0x1000,    // the shown clip keeps the range, the new clip the rest
};
constexpr int16_t KELDGUI_CLIPTRIM_NAME_DLOG = 3526;
constexpr uint32_t KELDGUI_CLIPTRIM_SUBCLIP_EVENT_SIZE = 324;
// Elements of the clip name dialog.
enum : uint16_t {
    KELDGUI_CLIPTRIM_NAME_OK = 1, KELDGUI_CLIPTRIM_NAME_CANCEL, KELDGUI_CLIPTRIM_NAME_FIRST,
    KELDGUI_CLIPTRIM_NAME_SECOND, KELDGUI_CLIPTRIM_NAME_MARK_MASTERS, KELDGUI_CLIPTRIM_NAME_MARK_CURRENT,
    KELDGUI_CLIPTRIM_NAME_KEEP_NAMES, KELDGUI_CLIPTRIM_NAME_CONTINUE, KELDGUI_CLIPTRIM_NAME_KEEP_RANGE,
};

// A name cut for a suffix: at most 53 characters, a longer one its first
// 50 and "...". The first proposal is that and " #001".
void KELDGUI_CLIPTRIM_NAME_CUT(const uint8_t *name, uint8_t *out);
void KELDGUI_CLIPTRIM_NAME_PROPOSE(const uint8_t *name, uint8_t *out);
// The first new name proposed from the clip's name, unless the user keeps
// the proposals and has one.
void _KELDGUI_CLIPTRIM_PANE_SET_NEW_CLIP_NAME(KELDGUI_CLIPTRIM_PANE *pane);
// In list mode: the shown clip is listed and not a sub-clip.
bool _KELDGUI_CLIPTRIM_PANE_CURRENT_IS_MASTER(const KELDGUI_CLIPTRIM_PANE *pane);
// The clip name dialog (second null: one name). Every name is the
// server's to accept: a taken one is offered as the server's other name.
// 1 confirmed (names and options written back), 0 cancelled.
int32_t _KELDGUI_CLIPTRIM_PANE_ASK_CLIP_NAME(uint8_t *first, uint8_t *second, uint32_t *options, int32_t currentIsMaster);
uint32_t _KELDGUI_CLIPTRIM_PANE_ASK_CLIP_NAME_DIALOG_HOOK(CPWIND *window, int16_t msg, int16_t a, int16_t index,
                                                         CPELEMENT *element, uintptr_t b, void *user);
// The question when the server answers another name than the one typed.
void _KELDGUI_CLIPTRIM_PANE_ASK_CLIP_NAME_CLIP_EXISTS_QUESTION_STRING(const uint8_t *typed, const uint8_t *server,
                                                                      uint8_t *out);
// In list mode, a marker at the time code on every listed master but the
// shown clip, named and linked to the new clip.
void _KELDGUI_CLIPTRIM_PANE_ADD_MARKER_TO_MASTER_CLIPS(KELDGUI_CLIPTRIM_PANE *pane, uint32_t timeCode,
                                                       const uint8_t *name, uint32_t newClip);
// The three commands (elements 9, 10, 14): each needs right 8 and a clip,
// asks for the names and makes the clips on the server; the new clips join
// the list. 1 when at least one clip was made.
int32_t _KELDGUI_CLIPTRIM_PANE_SPLIT(KELDGUI_CLIPTRIM_PANE *pane);
int32_t _KELDGUI_CLIPTRIM_PANE_NEW_SUBCLIP(KELDGUI_CLIPTRIM_PANE *pane);
int32_t _KELDGUI_CLIPTRIM_PANE_RANGE_CLIP(KELDGUI_CLIPTRIM_PANE *pane);
// The Clips menu: items 1 to 3 as elements 9, 10 and 14.
void KELDGUI_CLIPTRIM_PANE_MENU_SETUP(KELDGUI_CLIPTRIM_PANE *pane, CPMENU *menu);
int32_t KELDGUI_CLIPTRIM_PANE_MENU_HANDLE(KELDGUI_CLIPTRIM_PANE *pane, uint32_t item);

// The list order of the invariant: true when a goes before b.
bool KELDGUI_CLIPTRIM_LIST_BEFORE(const KELDGUI_CLIPTRIM_LIST_ENTRY &a, const KELDGUI_CLIPTRIM_LIST_ENTRY &b);
// The text column 0 shows for an entry (length-prefixed).
void KELDGUI_CLIPTRIM_ENTRY_TEXT(const KELDGUI_CLIPTRIM_LIST_ENTRY &entry, uint8_t *text);

// 'CtPr': the 176 bytes the writer writes; the reader's walk into *prefs
// (fields of tags not met left as they are).
void KELDGUI_CLIPTRIM_PREFS_WRITE(const KELDGUI_CLIPTRIM_PREFS *prefs, uint8_t *out);
void KELDGUI_CLIPTRIM_PREFS_READ(const uint8_t *data, uint32_t size, KELDGUI_CLIPTRIM_PREFS *prefs);
// The client's record saved from the pane's preferences.
void KELDGUI_CLIPTRIM_PREFS_SAVE(const KELDGUI_CLIPTRIM_PANE *pane);

// The pane window's hook and the player request's callback.
uint32_t _KELDGUI_CLIPTRIM_PANE(CPWIND *window, int16_t msg, int16_t a, int16_t index, CPELEMENT *element,
                                uintptr_t b, void *userData);
void _KELDGUI_CLIPTRIM_PANE_EVMHOOK(KELDEVM_BROWSER *browser, int32_t code, const uint32_t *data, uintptr_t refcon);
// The player's status (context: the pane's serial): the go-to of a loaded
// clip one tick later once the player stands, the slider at the player's
// frame, and the split enabled on a frame inside the clip for right 8.
void _KELDGUI_CLIPTRIM_MPR_STATUS_HOOK(uint32_t device, const MPR_STATUS *status, const MPR_DESCRIPTION *description,
                                       uint32_t serial);
// The control-surface actions of the pane window (refcon: the pane's
// serial; code: the element clicked), registered while the window lives;
// they act only on the pane of the front window and for a value not 0.
void _KELDGUI_CLIPTRIM_PANE_HIFD_HOOK(void *control, void *link, uint32_t code, uintptr_t refcon, double value);
constexpr int16_t KELDGUI_CLIPTRIM_STR_ACTION_GROUP = 13;
// A new marker on the shown clip at a frame (the player's position when
// none), named or with the default remark; stopFirst presses the player's
// stop first. The new record id, 0 when none was made.
uint32_t _KELDGUI_CLIPTRIM_PANE_NEW_MARKER(KELDGUI_CLIPTRIM_PANE *pane, int32_t stopFirst, const uint32_t *frames,
                                           const uint8_t *name, uint32_t type, uint32_t source, uint32_t flags);
// A loop-in (in true) or loop-out marker at the player's position, loop
// markers shown first.
uint32_t _KELDGUI_CLIPTRIM_PANE_ADD_LOOP_MARKER(KELDGUI_CLIPTRIM_PANE *pane, bool in);
// The right-hand column laid out for the pane window's height (splits
// clamped and kept in the preferences); a divider moved (its proposed top).
void _KELDGUI_CLIPTRIM_PANE_LAYOUT(KELDGUI_CLIPTRIM_PANE *pane);
void _KELDGUI_CLIPTRIM_PANE_DIVIDER_MOVED(KELDGUI_CLIPTRIM_PANE *pane, int16_t divider, int16_t top);
// The marker element's owner hook.
uint32_t _KELD_GUI_COM_PANE_CTRIM_MARKER_ELEMENT_HOOK(KELD_GUI_MARKER_ELEMENT *element, uint32_t message, void *data,
                                                     void *extra, uintptr_t serial);
// The poster frame element's owner hook: the frame to set is the player's,
// showing the poster moves the player there.
uint32_t _KELDGUI_CLIPTRIM_PANE_POSTER_ELEMENT_HOOK(uint32_t element, uint32_t message, uint32_t *clip,
                                                   uint32_t *frame, uintptr_t serial);
// The View menu of the clip view: the marker element's items and choices.
void KELDGUI_CLIP_CTRIM_MENU_VIEW_SETUP(KELDGUI_CLIPTRIM_PANE *pane);
int32_t KELDGUI_CLIP_CTRIM_MENU_VIEW_HANDLE(KELDGUI_CLIPTRIM_PANE *pane, uint32_t code);
// The pane of a serial number, or null.
KELDGUI_CLIPTRIM_PANE *_KELDGUI_CLIPTRIM_PANE_FIND(uint32_t serial);
