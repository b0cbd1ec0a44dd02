/*
 * comnavi.h -- the content navigator: a window of tabbed panes, each a
 * live list of the server's records with the actions that suit them.
 *
 * Panes, in the order they are added (a pane exists when its right, a bit
 * of the application context's word 5, is given):
 *   10 navigator     always   a project element on project 1
 *    5 clips         always   'KLDC' 'CLIP'
 *    6 materials     0x1      'KLDC' 'MEDI'
 *    2 projects      0x8      'KLDC' 'PROJ' without project 1
 *   11 playlists     0x20     'KLDE' 'PLST'
 *    8 removable     0x4      tapes, their schedule, libraries and machines
 *    7 containers    0x2      'KLDC' 'MCON'
 *    9 deletions     0x10     'KLDC' 'MADE'
 * Every list is a record view bound to a cursor over the client's link of
 * its base, the first time the cursor is mounted; the buttons a record
 * view shows follow the user's thing rights (words 0, 1, 2, 15, 16). What
 * the buttons ask is decided by the server: deletes, syncs and attaches
 * are the content manager's requests, mounts the hardware manager's, and
 * record deletes go through the cursor, which the server admits.
 *
 * The navigator record is the window's user data, owned by the window and
 * freed on its message 19; each pane makes its cursors on 18 and disposes
 * of them on 20.
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>
#include <vector>

#include "content/navvols.h"
#include "controls/rowview.h"

struct CPWIND;
struct CPPANE;
struct CPELEMENT;
struct N_TV;
struct NTM_CURS;
struct KELDACM_CLIENT_INFO;
struct KELD_GUI_COM_PROJECT_ELEMENT;

constexpr uint32_t KELDGUI_NAVI_CLASS = 3303;
constexpr uint32_t KELDGUI_NAVI_DLOG = 3305;
constexpr uint32_t KELDGUI_NAVI_FLAGS = 7;
constexpr int16_t KELDGUI_NAVI_STRINGS = 3432;
constexpr uint16_t KELDGUI_NAVI_MIN_WIDTH = 714, KELDGUI_NAVI_MIN_HEIGHT = 400;
constexpr uint16_t KELDGUI_NAVI_TAB_STRIP = 58;

// Pane ids.
enum : uint32_t {
    KELDGUI_NAVI_PANE_PROJECTS = 2,
    KELDGUI_NAVI_PANE_CLIPS = 5,
    KELDGUI_NAVI_PANE_MATERIALS = 6,
    KELDGUI_NAVI_PANE_CONTAINERS = 7,
    KELDGUI_NAVI_PANE_REMOVABLE = 8,
    KELDGUI_NAVI_PANE_DELETIONS = 9,
    KELDGUI_NAVI_PANE_NAVIGATOR = 10,
    KELDGUI_NAVI_PANE_PLAYLISTS = 11,
};

// Items of string list 3432.
enum : int16_t {
    KELDGUI_NAVI_STR_TITLE = 1,
    KELDGUI_NAVI_STR_GROUP_OPEN = 11,
    KELDGUI_NAVI_STR_FIND_PROGRESS = 12,
    KELDGUI_NAVI_STR_ASK_CLIPS = 13,
    KELDGUI_NAVI_STR_GROUP_SHOW = 15,
    KELDGUI_NAVI_STR_ASK_CONTAINERS = 16,
    KELDGUI_NAVI_STR_ASK_MEDIA = 17,
    KELDGUI_NAVI_STR_ASK_MEDIA_MORE = 18,
    KELDGUI_NAVI_STR_MOVE_NOT_ARCHIVE = 19,
    KELDGUI_NAVI_STR_DROP_LIBRARY = 20,
    KELDGUI_NAVI_STR_DROP_HOLDS = 21,
    KELDGUI_NAVI_STR_ROOT_ARCHIVES = 22,
    KELDGUI_NAVI_STR_ROOT_MACHINES = 23,
    KELDGUI_NAVI_STR_ROOT_LIBRARIES = 24,
    KELDGUI_NAVI_STR_TREE_TITLE = 25,
    KELDGUI_NAVI_STR_COLUMN_MOUNTED = 26,   // 27, 28 follow
    KELDGUI_NAVI_STR_UNMOUNT = 29,
    KELDGUI_NAVI_STR_ASK_DELETIONS = 30,
    KELDGUI_NAVI_STR_KEPT_CONTAINER = 36,
    KELDGUI_NAVI_STR_KEPT_CONTAINERS = 37,
    KELDGUI_NAVI_STR_KEPT_REASON = 38,
    KELDGUI_NAVI_STR_KEPT_CLIP = 39,
    KELDGUI_NAVI_STR_KEPT_CLIPS = 40,
};

// Elements of the list panes (the removable pane's tape list is 2 to 8,
// its schedule 9 to 11, its tree's host 1).
enum : uint16_t {
    KELDGUI_NAVI_E_LIST = 1, KELDGUI_NAVI_E_VBAR, KELDGUI_NAVI_E_HBAR, KELDGUI_NAVI_E_DELETE, KELDGUI_NAVI_E_NEW,
    KELDGUI_NAVI_E_EDIT, KELDGUI_NAVI_E_FIND,
    // clips
    KELDGUI_NAVI_E_CLIP_ONE_VIEW = 9, KELDGUI_NAVI_E_CLIP_PROPERTIES = 10, KELDGUI_NAVI_E_CLIP_GROUP_OPEN = 11,
    KELDGUI_NAVI_E_CLIP_VIEWS = 12, KELDGUI_NAVI_E_CLIP_DROPTARGET = 13, KELDGUI_NAVI_E_CLIP_NO_MATERIAL = 14,
    KELDGUI_NAVI_E_CLIP_YESTERDAY = 15, KELDGUI_NAVI_E_CLIP_TODAY = 16, KELDGUI_NAVI_E_CLIP_ALL = 18,
    KELDGUI_NAVI_E_CLIP_GROUP_SHOW = 19,
    // materials
    KELDGUI_NAVI_E_MEDIA_TRANSCODING = 8, KELDGUI_NAVI_E_MEDIA_ARCHIVED, KELDGUI_NAVI_E_MEDIA_MISSING,
    KELDGUI_NAVI_E_MEDIA_FLUSHED, KELDGUI_NAVI_E_MEDIA_ALL, KELDGUI_NAVI_E_MEDIA_DELETE_NOW,
    KELDGUI_NAVI_E_MEDIA_FLAGGED, KELDGUI_NAVI_E_MEDIA_SYNC, KELDGUI_NAVI_E_MEDIA_SYNC_FULL,
    KELDGUI_NAVI_E_MEDIA_ATTACH, KELDGUI_NAVI_E_MEDIA_GROUP_SHOW, KELDGUI_NAVI_E_MEDIA_GROUP_ACT,
    // containers, deletions
    KELDGUI_NAVI_E_CONTAINER_SYNC = 8,
    KELDGUI_NAVI_E_DELETIONS_COLLECT = 8,
    KELDGUI_NAVI_E_DELETIONS_SHOWN = 12,
    // removable
    KELDGUI_NAVI_E_TREE = 1,
    KELDGUI_NAVI_E_TAPES = 2,
    KELDGUI_NAVI_E_SCHEDULE = 9,
};

// Thing-rights bits, of the client information's words.
enum : uint32_t {
    KELDGUI_NAVI_R_MODIFY = 0x4,
    KELDGUI_NAVI_R_CREATE = 0x8,
    KELDGUI_NAVI_R_DELETE = 0x10,
};
constexpr uint32_t KELDGUI_NAVI_SUPER_USER = 1;

// Clip, container and material FLAG bits the navigator reads.
enum : uint32_t {
    KELDGUI_NAVI_CLIP_KEEP = 0x20,
    KELDGUI_NAVI_CLIP_KEEP2 = 0x100,
    KELDGUI_NAVI_CONTAINER_KEEP = 0x100,
    KELDGUI_NAVI_MEDIA_KEEP = 0x400,
    KELDGUI_NAVI_MEDIA_FLAGGED = 0x40,
    KELDGUI_NAVI_CLIP_NOT_ATTACHABLE = 0x4,
};

// Material deletion modes, passed on to the content manager.
enum : uint32_t {
    KELDGUI_NAVI_DEL_MEDIA_ONLY = 0x202,
    KELDGUI_NAVI_DEL_MEDIA_ALL = 0x102,
    KELDGUI_NAVI_DEL_MEDIA = 2,
    KELDGUI_NAVI_DEL_MEDIA_NOW = 0x402,
};

// The option word of the navigator pane's project element.
constexpr uint32_t KELDGUI_NAVI_ELEMENT_OPTIONS = 0x677;

// One record list of a pane.
struct KELDGUI_NAVI;
struct KELDGUI_NAVI_LIST {
    KELDGUI_NAVI *navi;
    uint32_t pane;
    NTM_CURS *cursor;
    N_RV rv;
    CPWIND *window;      // the pane's window
    uint8_t bound;       // the record view was attached
};

// The removable-volumes pane.
struct KELDGUI_NAVI_VOLUMES {
    KELDGUI_NAVI_LIST tapes, schedule;
    N_TV *tree;
    uint16_t loads;      // completions of the library and device cursors
    NTM_CURS *mounts, *devices, *libraries;
    KELDCOM_VOL_TREE model;
    uint16_t icons[4];   // libraries, machines, containers, archive libraries
    CPWIND *window;
    std::vector<KELDCOM_VOL_ITEM *> shown;   // the tree's items, by user word - 1
};

struct KELDGUI_NAVI {
    CPWIND *window;
    CPPANE *panes;
    KELDACM_CLIENT_INFO *info;
    KELDGUI_NAVI_LIST clips, projects, materials, containers, playlists;
    KELDGUI_NAVI_VOLUMES volumes;
    KELDGUI_NAVI_LIST deletions;
    KELD_GUI_COM_PROJECT_ELEMENT *element;   // the navigator pane's, on project 1
    CPWIND *navigatorPane;
};

// A new navigator for the client: 1 shown, 0 when it could not be made.
int32_t KELDGUI_COM_NAVI_NEW(KELDACM_CLIENT_INFO *info);
// At logon: a navigator when the settings' option word 1 has bit 0x1 and
// the first interface mask allows the navigator (0x8).
void KELDGUI_COM_NAVI_AT_LOGON(void);
// True when the selected pane is the navigator pane and its element is dirty.
int32_t KELDGUI_COM_NAVI_QUERY_DIRTY(CPWIND *window);
// Record filter of 'KLDR' 'DEST': the first word of DATA is not 12.
int32_t _KELDGUI_COM_NAVI_PANE_CLIP_HOOK(NTM_CURS *cursor, uint32_t row);

// The navigator record of a navigator window, or null.
KELDGUI_NAVI *KELDGUI_COM_NAVI_GET(CPWIND *window);
// The row-view options of a pane's list by the user's rights.
uint32_t KELDGUI_COM_NAVI_LIST_OPTIONS(uint32_t pane, const KELDACM_CLIENT_INFO *info, int32_t schedule);
// The panes a word-5 rights value gives, in order.
uint32_t KELDGUI_COM_NAVI_PANES(uint32_t rights, uint32_t *panes);

// The window's hook and size hook; the panes' hooks.
uint32_t _KELDGUI_COM_NAVI_HOOK(CPWIND *window, int16_t msg, int16_t a, int16_t index, CPELEMENT *element,
                                uintptr_t b, void *user);
uint32_t _KELDGUI_COM_NAVI_SIZE(CPWIND *window, uint16_t *width, uint16_t *height);
uint32_t _KELDGUI_COM_NAVI_LIST_HOOK(CPWIND *window, int16_t msg, int16_t a, int16_t index, CPELEMENT *element,
                                     uintptr_t b, void *user);
uint32_t _KELDGUI_COM_NAVI_VOLUMES_HOOK(CPWIND *window, int16_t msg, int16_t a, int16_t index, CPELEMENT *element,
                                        uintptr_t b, void *user);

// A list's record view on its elements (first: the list; then its bars and,
// without schedule, Delete, New, Edit and Find), bound to its cursor.
void _KELDGUI_COM_NAVI_LIST_BIND(KELDGUI_NAVI_LIST *list, uint16_t first, int32_t schedule);

// The removable pane's parts (comnavvol.cpp).
void _KELDGUI_COM_NAVI_VOLUMES_INIT(KELDGUI_NAVI *n, CPWIND *pane);
void _KELDGUI_COM_NAVI_VOLUMES_CLOSE(KELDGUI_NAVI *n);
// Rebuilds the tree view from the model.
void _KELDGUI_COM_NAVI_VOLUMES_SHOW(KELDGUI_NAVI *n);
