/*
 * tlewind.h -- KELD_GUI_TLE_WINDOW: the timeline editor window, one project
 * of the content base at a time behind up to five tabbed panes, its title,
 * its preference blob, the project bins it files into and the making of a
 * final version.
 *
 * tlewind.cpp: opening, the window hook, the project cursor, the title,
 * the View menu, the Timeline menu and File item 1, the project bins.
 * tleproj.cpp: pane 1, the project pane (the project's bins and items, the
 * content navigator, the destination of final versions, the final version,
 * new timelines, the project sent to a drop target).
 * tlespot.cpp: pane 2, the ingested clips (a filing pane through the GUI
 * entry table; each clip it reports filed once into "Ingested Clips").
 * tlepedit.cpp, tlepctl.cpp, tlepmenu.cpp: pane 3, the edit pane
 * (tlepedit.h).
 * tlemfv.cpp: the final-version window and its flatten.
 *
 * Panes (id, tab title in KELD_GUI_TLE_STRINGS, item list, right):
 *   1 project           128  3364  always
 *   2 ingested clips    129  3360  rights word 3 bit 0x1
 *   3 edit              130  3368  always
 *   4 graphics          131  3383  bit 0x2
 *   5 live production   132  3420  bit 0x4
 * added in id order when the window is built; the rights are read then and
 * again at each View menu set-up. Panes 4 and 5 are empty until theirs
 * come.
 *
 * Invariants:
 *  (1) the window record lives from KELD_GUI_TLE_VIEW to the window's kill
 *      and is the user data of the window and of all its panes.
 *  (2) prefs points into the logon's blob 3315 (704 bytes), never freed
 *      here; it is handed back at the kill.
 *  (3) timeline is the id of the timeline the edit pane shows (0 none).
 *  (4) a hook that outlives a call (cursor, flatten) finds its window by
 *      its record, checked against the open windows first.
 *
 * Main thread only.
 */
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/byteorder.h"
#include "core/cpt.h"
#include "core/types.h"
#include "ui/timeline/tlepedit.h"

struct CPWIND;
struct CPPANE;
struct NTM_CURS;
struct KELDACM_CLIENT_INFO;
struct KELD_GUI_TIMELINE_ELEMENT;
struct KELD_GUI_COM_PROJECT_ELEMENT;
struct CPELEMENT;

/* ---- codes ------------------------------------------------------------------------------ */

constexpr uint32_t KELD_GUI_TLE_CLASS = 3315;   // also the preference blob's key
constexpr uint16_t KELD_GUI_TLE_DLOG = 3358;
constexpr uint32_t KELD_GUI_TLE_WINDOW_FLAGS = 0x47;
constexpr int16_t KELD_GUI_TLE_STRINGS = 3429;
enum : int16_t {
    KELD_GUI_TLE_STR_TITLE = 9,
    KELD_GUI_TLE_STR_MFV_TITLE = 126,
    KELD_GUI_TLE_STR_OPENING = 127,
    KELD_GUI_TLE_STR_PANE_FIRST = 128,   // 128 .. 132: the panes' titles
    KELD_GUI_TLE_STR_NEW_PROJECT = 133,
    KELD_GUI_TLE_STR_NEW_TIMELINE = 134,
    KELD_GUI_TLE_STR_NO_DESTINATION = 135,
    KELD_GUI_TLE_STR_MFV_DONE = 137,
    KELD_GUI_TLE_STR_MFV_FAILED = 138,
};
// The pane container on element 1.
constexpr uint16_t KELD_GUI_TLE_CONTAINER_HOST = 1;
constexpr uint32_t KELD_GUI_TLE_CONTAINER_OPTIONS = 58;
// The window's smallest size.
constexpr uint16_t KELD_GUI_TLE_MIN_WIDTH = 1024, KELD_GUI_TLE_MIN_HEIGHT = 740;
// Title lengths: the whole title, the project part at least.
constexpr uint32_t KELD_GUI_TLE_TITLE_MAX = 62, KELD_GUI_TLE_TITLE_PROJECT_MIN = 30;

enum : uint32_t {
    KELD_GUI_TLE_PANE_PROJECT = 1,
    KELD_GUI_TLE_PANE_SPOT = 2,
    KELD_GUI_TLE_PANE_EDIT = 3,
    KELD_GUI_TLE_PANE_TITLES = 4,
    KELD_GUI_TLE_PANE_LIVEPROD = 5,
    KELD_GUI_TLE_PANE_COUNT = 5,
};
// Rights word 3 (settings.uiMasks[1]): the optional panes.
enum : uint32_t {
    KELD_GUI_TLE_RIGHT_SPOT = 0x1,
    KELD_GUI_TLE_RIGHT_TITLES = 0x2,
    KELD_GUI_TLE_RIGHT_LIVEPROD = 0x4,
};

// The project's bins by FLAG bit.
enum : uint32_t {
    KELD_GUI_TLE_BIN_CLIPS = 0x04000000,
    KELD_GUI_TLE_BIN_INGESTED = 0x08000000,
    KELD_GUI_TLE_BIN_VOICE = 0x10000000,
    KELD_GUI_TLE_BIN_GRAPHICS = 0x20000000,
    KELD_GUI_TLE_BIN_TIMELINES = 0x40000000,
};
// A bin made by _KELD_GUI_TLE_PROJECT_GET_BIN is of this kind.
constexpr uint32_t KELD_GUI_TLE_BIN_KIND = CP_FOURCC("bin1");

// The system message raised when there is no project to show.
constexpr uint32_t KELD_GUI_TLE_SM_NO_PROJECT = 41;
// The Timeline menu (whole menu: item 0).
constexpr int16_t KELD_GUI_TLE_TIMELINE_MENU = 3317;

// The panes' item lists and the elements the window reads in them.
enum : uint16_t {
    KELD_GUI_TLE_DITL_PROJECT = 3364,
    KELD_GUI_TLE_DITL_SPOT = 3360,
    KELD_GUI_TLE_DITL_EDIT = 3368,
    KELD_GUI_TLE_DITL_TITLES = 3383,
    KELD_GUI_TLE_DITL_LIVEPROD = 3420,
};
enum : uint16_t {   // the project pane's elements (item list 3364)
    KELD_GUI_TLE_PP_DESTINATION = 1, KELD_GUI_TLE_PP_CONTENTS_LABEL = 2, KELD_GUI_TLE_PP_NAVIGATOR_LABEL = 3,
    KELD_GUI_TLE_PP_NEW_PROJECT = 4, KELD_GUI_TLE_PP_NEW_TIMELINE = 5, KELD_GUI_TLE_PP_MAKE_FINAL = 6,
    KELD_GUI_TLE_PP_PROJECT = 7, KELD_GUI_TLE_PP_NAVIGATOR = 8, KELD_GUI_TLE_PP_FORM = 9,
    KELD_GUI_TLE_PP_DIVIDER_V = 10, KELD_GUI_TLE_PP_DIVIDER_H = 11, KELD_GUI_TLE_PP_FINAL = 12,
    KELD_GUI_TLE_PP_FINAL_DROP = 13, KELD_GUI_TLE_PP_FINAL_TOO = 14, KELD_GUI_TLE_PP_FROM_CLIPS = 15,
    KELD_GUI_TLE_PP_SEND = 16,
};
// The project pane's two project elements: the project's (element 7) and
// the navigator on project 1, the main project with the search bins (8).
constexpr uint32_t KELD_GUI_TLE_PP_PROJECT_OPTIONS = 0x803A, KELD_GUI_TLE_PP_NAVIGATOR_OPTIONS = 0x272;
constexpr uint32_t KELD_GUI_TLE_MAIN_PROJECT = 1;
// The filing pane of pane 2: its pages (tape logging, live ingest).
constexpr uint32_t KELD_GUI_TLE_SPOT_PAGES = 66;
constexpr uint16_t KELD_GUI_TLE_SPOT_HOST = 1;

/* ---- the preference blob ---------------------------------------------------------------- */

/*
 * Blob 3315 of the user's client preferences, 704 bytes, big-endian; a
 * string is a length byte and at most 63 characters in 64 bytes. Bytes not
 * listed are reserved and zero.
 *   OFFSET SIZE DESCRIPTION
 *   0      4    project last shown
 *   12     4    pane last selected (1-5; 0 none yet)
 *   16     4    editor destination of final versions (DEST id; 0 or -1 none)
 *   84     2    selected function tab of the edit pane
 *   86     64   voice-over recording name
 *   150    64   voice-over source name
 *   214    64   voice-over destination name
 *   280    4    voice-over duration (time code)
 *   284    2    slider mode of the player transport pane
 *   286    2    slider mode of the recorder transport pane
 *   488    64   live production: programme recording name
 *   552    64   live production: recording source name
 *   616    64   live production: recording destination name
 *   680    4    live production: recording source (SORC id)
 *   684    4    live production: recording destination (DEST id)
 *   688    4    live production: playback destination of 'TITL'
 *   692    4    live production: playback destination of 'VISO'
 *   696    4    live production: playback destination of 'AUDI'
 *   700    1    live production: playback on
 *   701    1    live production: recording on
 *   702    1    live production: the programme into one clip
 *   703    1    live production: out-events left out
 * The record below holds the fields as they lie in the blob: read and
 * write them through KELD_GUI_TLE_PREF_GET / _SET (big-endian).
 */
struct KELD_GUI_TLE_PREFS {
    uint32_t lastProject;
    uint8_t reserved4[8];
    uint32_t lastPane;
    uint32_t destination;
    uint8_t reserved20[64];
    int16_t editTab;
    uint8_t voiceName[64], voiceSource[64], voiceDestination[64];
    uint8_t reserved278[2];
    uint32_t voiceDuration;
    int16_t playerSlider, recorderSlider;
    uint8_t reserved288[200];
    uint8_t liveName[64], liveSource[64], liveDestination[64];
    uint32_t liveSourceId, liveDestinationId, liveTitles, liveVideo, liveAudio;
    uint8_t livePlayback, liveRecording, liveOneClip, liveNoOutEvents;
};
static_assert(sizeof(KELD_GUI_TLE_PREFS) == 704 && offsetof(KELD_GUI_TLE_PREFS, lastPane) == 12 &&
              offsetof(KELD_GUI_TLE_PREFS, destination) == 16 && offsetof(KELD_GUI_TLE_PREFS, editTab) == 84 &&
              offsetof(KELD_GUI_TLE_PREFS, voiceName) == 86 && offsetof(KELD_GUI_TLE_PREFS, voiceDuration) == 280 &&
              offsetof(KELD_GUI_TLE_PREFS, playerSlider) == 284 && offsetof(KELD_GUI_TLE_PREFS, recorderSlider) == 286 &&
              offsetof(KELD_GUI_TLE_PREFS, liveName) == 488 && offsetof(KELD_GUI_TLE_PREFS, liveSourceId) == 680 &&
              offsetof(KELD_GUI_TLE_PREFS, liveAudio) == 696 && offsetof(KELD_GUI_TLE_PREFS, livePlayback) == 700 &&
              offsetof(KELD_GUI_TLE_PREFS, liveNoOutEvents) == 703);
constexpr uint32_t KELD_GUI_TLE_PREFS_SIZE = sizeof(KELD_GUI_TLE_PREFS);

template <class T> T KELD_GUI_TLE_PREF_GET(const T &field)
{
    T v;
    __builtin_memcpy(&v, &field, sizeof v);
    return CORE_BE(v);
}
template <class T> void KELD_GUI_TLE_PREF_SET(T &field, T value)
{
    value = CORE_BE(value);
    __builtin_memcpy(&field, &value, sizeof value);
}

/* ---- the window record ------------------------------------------------------------------ */

struct KELD_GUI_TLE_WINDOW {
    KELDACM_CLIENT_INFO *client;
    CPWIND *window;
    CPPANE *panes;                 // the container on element 1
    CPWIND *projectPane;           // pane 1's window
    KELD_GUI_COM_PROJECT_ELEMENT *projectElement;   // pane 1's element 7 on the current project
    KELD_GUI_COM_PROJECT_ELEMENT *navigator;        // pane 1's element 8 on the main project
    NTM_CURS *projectCursor;       // 'KLDC' 'PROJ', flags 128
    uint32_t project;              // 0 none
    uint32_t projectObject;        // the project element's object (pane 1's, else the edit pane's)
    uint8_t projectName[64];
    CPD projectDuration;
    uint8_t finalName[64];
    uint32_t finalClip;            // 0 none
    uint32_t lastFiled;            // the clip last filed into a bin from this window
    uint8_t timelineName[64];      // the project's default timeline
    uint32_t timeline;             // the one the edit pane shows (invariant 3)
    KELD_GUI_TLE_PREFS *prefs;     // invariant 2
    uint32_t rights;               // rights word 3 when the panes were added (and at View set-up)
    uint8_t building;              // the panes are being added: no pane remembered
    uint8_t timelineLeft;          // a project was selected while a timeline was shown
    KELD_GUI_TLE_PREFS spare;      // the blob while nobody is logged on
    // pane 2
    uint32_t filingPane;           // 0 none
    // pane 3
    CPWIND *editPane;
    KELD_GUI_TIMELINE_ELEMENT *timelineElement;
    uint32_t editProjectObject;    // the object of the edit pane's project element
    KELD_GUI_TLE_EDIT_PANE edit;
    uint8_t levelsUnsaved;         // the timeline's audio levels not yet saved
};

/* ---- the final version -------------------------------------------------------------------- */

constexpr uint32_t KELD_GUI_TLE_MFV_CLASS = 3322;
constexpr uint16_t KELD_GUI_TLE_MFV_DLOG = 3548;
constexpr uint32_t KELD_GUI_TLE_MFV_WINDOW_FLAGS = 0x49;
constexpr uint32_t KELD_GUI_TLE_MFV_FLATTEN_FLAGS = 0x80002;
enum : uint16_t {
    KELD_GUI_TLE_MFV_RADIO_DATED = 2, KELD_GUI_TLE_MFV_RADIO_PROJECT = 3, KELD_GUI_TLE_MFV_RADIO_FINAL = 4,
    KELD_GUI_TLE_MFV_NAME = 5, KELD_GUI_TLE_MFV_LAMP_FIRST = 7,   // lamps 7 .. 10
    KELD_GUI_TLE_MFV_STATUS = 11, KELD_GUI_TLE_MFV_MAKE = 12, KELD_GUI_TLE_MFV_CANCEL = 13,
    KELD_GUI_TLE_MFV_DESTINATION = 14, KELD_GUI_TLE_MFV_PROGRESS = 15,
};
constexpr uint32_t KELD_GUI_TLE_MFV_PROGRESS_MAX = 255;
constexpr uint32_t KELD_GUI_TLE_MFV_DATED_NAME_MAX = 38;
// The destinations an editor may pick: DEST rows of this kind.
constexpr uint16_t KELD_GUI_TLE_EDITOR_DESTINATION = 9;

struct KELD_GUI_TLE_MFV_REQUEST {
    uint32_t project, timeline;
    uint32_t clip;            // on entry the final version (0 new); after success the clip made
    uint32_t destination;
    uint32_t clipsBin;        // 0 none
    uint8_t timelineName[64], projectName[64], finalName[64];
    KELDACM_CLIENT_INFO *client;
    CPWIND *window;
    uint32_t job;             // non-zero while a flatten runs
};

/* ---- calls ------------------------------------------------------------------------------- */

// A new editor on the project (0: the one last shown); 1, or 0 with a
// message when no window could be made.
int32_t KELD_GUI_TLE_VIEW(uint32_t project, KELDACM_CLIENT_INFO *client);
// The first open editor to the front, set to the project; else a new one.
int32_t KELD_GUI_TLE_VIEW_OPEN(uint32_t project, KELDACM_CLIENT_INFO *client);
// File item 1's text for an editor on its project or edit pane; 0 otherwise.
int32_t KELD_GUI_TLE_FILE_MENU_NEW_GET_TEXT(CPWIND *window, uint8_t *text);
// File item 1 on: an editor showing its edit pane with a timeline.
int32_t KELD_GUI_TLE_FILE_NEW_FOR(CPWIND *top);
// Menu 3317 on for an editor in front showing its edit pane, else off.
void KELD_GUI_TLE_TIMELINE_MENU_ENABLE(CPWIND *front);

int32_t _KELD_GUI_TLE_VIEW_SELECT(KELD_GUI_TLE_WINDOW *t, uint32_t project);
void _KELD_GUI_TLE_VIEW_SET_TITLE(KELD_GUI_TLE_WINDOW *t);
// The title of the names (length-prefixed), without the window.
void _KELD_GUI_TLE_TITLE(const uint8_t *project, const uint8_t *timeline, uint8_t *out);
uint32_t _KELD_GUI_TLE_PROJECT_GET_BIN(KELD_GUI_TLE_WINDOW *t, uint32_t flag, const char *name);
int32_t _KELD_GUI_TLE_MAKE_FINAL_VERSION(KELD_GUI_TLE_WINDOW *t);
int32_t _KELD_GUI_TLE_DEST_FILTER(NTM_CURS *cursor, uint32_t row, uint32_t refcon);
// The rights word 3 of the logged-on user.
uint32_t _KELD_GUI_TLE_RIGHTS(void);
// The window record of an open editor window (null for any other window).
KELD_GUI_TLE_WINDOW *_KELD_GUI_TLE_OF(CPWIND *window);
// Whether the record is still an open window's.
bool _KELD_GUI_TLE_ALIVE(const KELD_GUI_TLE_WINDOW *t);

uint32_t _KELD_GUI_TLE_VIEW(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e, uintptr_t b, void *user);
int32_t _KELD_GUI_TLE_PROJECT_CURS(NTM_CURS *cursor, int32_t code, void *param, uintptr_t user);
uint32_t _KELD_GUI_TLE_PROJECT_PANE(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e, uintptr_t b,
                                    void *user);
// The project pane's element set to the window's project; its object (0 none).
uint32_t _KELD_GUI_TLE_PROJECT_PANE_SET_PROJECT(KELD_GUI_TLE_WINDOW *t);
// A new timeline of the current project (asking for its name; from the
// project's clips): filed into "Time Lines", the project's default and
// shown in the edit pane. Its id, 0 when none was made.
uint32_t _KELD_GUI_TLE_NEW_TIMELINE(KELD_GUI_TLE_WINDOW *t, int32_t ask, int32_t fromClips);
// The timeline shown in the edit pane and made the project's default
// (the project record's TLIN); 1 when the change went out.
int32_t _KELD_GUI_TLE_PROJECT_SET_TIMELINE(KELD_GUI_TLE_WINDOW *t, uint32_t timeline);
// The project's final version set (0 clears it); the request's result.
int32_t _KELD_GUI_TLE_PROJECT_SET_FINAL(KELD_GUI_TLE_WINDOW *t, uint32_t clip);
uint32_t _KELD_GUI_TLE_PANE_SPOT(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e, uintptr_t b,
                                 void *user);
uint32_t _KELD_GUI_TLE_MFV_WIND(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e, uintptr_t b,
                                void *user);
void _KELD_GUI_TLE_MFV_FLATTEN_HOOK(uint32_t code, void *data, uintptr_t refcon);
// The edit pane's project element set to the window's project.
void _KELD_GUI_TLE_EDIT_SET_PROJECT(KELD_GUI_TLE_WINDOW *t);
// The final-version name of radio 2: the timeline name cut to 38 and the
// time " - dd mmm yy HH:MM:SS" (t null: now).
void _KELD_GUI_TLE_MFV_DATED_NAME(const uint8_t *timeline, const CPT *t, uint8_t *out);
// Progress on the scale of 255: value x 255 / total in 64 bits.
uint32_t _KELD_GUI_TLE_MFV_PROGRESS(uint32_t value, uint32_t total);
