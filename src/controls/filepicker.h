/*
 * filepicker.h -- CP_FP_: the toolkit's own modal file picker (dialog
 * 2099): choose a file to open, a folder and name to save under, or a
 * folder; and the hot list of favourite folders with its preference
 * panel.
 *
 * The picker browses one folder at a time in a two-column row view
 * (name, kind), walks up through the path pop-up (the folder, its parents
 * up to the volume's root, then "the volumes"), lists the mounted
 * volumes, makes folders and jumps to hot-list folders. OK is enabled
 * only while the choice is valid (_CP_FP_IS_SELECTION_VALID).
 *
 * Entries: a folder entry is listed as the folder's own specification
 * (its volume and directory id) with its display name in the name field;
 * a volume entry as (volume, 2, volume name). Either is opened by taking
 * (volume, directory) with an empty name: the folder itself.
 *
 * The hot list is the preference entry named by string 2099/9: n records
 * of 256 bytes, each a length byte and a full ":" path name of a folder;
 * n = the entry's size / 256 (a partial record at the end is ignored).
 * It is read at every picker start and after every change in its panel.
 *
 * The last folder confirmed with OK lives for the process (never on disk);
 * every picker starts there, or in the home folder before the first OK.
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>

#include "controls/popup.h"
#include "controls/rowview.h"
#include "core/fsspec.h"
#include "core/types.h"
#include "gui/wind.h"

struct CPMENU;

// Modes.
enum : uint32_t {
    CP_FP_MODE_SELECT_FILE = 0,
    CP_FP_MODE_STORE_FILE = 1,
    CP_FP_MODE_SELECT_DIRECTORY = 2,
};

constexpr uint32_t CP_FP_ANY_TYPE = CP_FOURCC("    ");
constexpr uint32_t CP_FP_TYPE_FOLDER = 0xFFFFFFFFu;
constexpr uint32_t CP_FP_TYPE_VOLUME = CP_FOURCC("disk");
constexpr uint16_t CP_FP_F_INVISIBLE = 0x4000;
constexpr uint32_t CP_FP_HOTLIST_RECORD = 256;

// (an entry's specification) -> non-zero rejects the file.
typedef int32_t (*CP_FP_FILTER_PROC)(const CP_FSSPEC *spec);

// One entry's information (16 bytes).
struct CP_FP_INFO {
    uint32_t type;          // CP_FP_TYPE_FOLDER, CP_FP_TYPE_VOLUME, else the file type
    uint32_t disabled;      // written by the picker: the entry is shown dimmed and not chosen
    uint16_t finderFlags;   // CP_FP_F_INVISIBLE
    uint8_t spare[6];
};
static_assert(sizeof(CP_FP_INFO) == 16);

// The dialog's user data; zero-filled by the entry points.
struct CP_FP_REC {
    uint32_t mode;
    CP_FSSPEC *result;            // the caller's
    uint8_t prompt[64];           // length-prefixed, at most 63 characters
    uint32_t extra;               // accepted, not used
    CP_FP_FILTER_PROC filter;     // optional
    uint32_t fileType;            // CP_FP_ANY_TYPE: any
    CPWIND *window;
    CP_FSSPEC folder;             // the current folder (empty name)
    CPMENU *pathMenu;             // owned by the path pop-up
    CPMENU *hotMenu;              // owned by the hot-list pop-up, null without a hot list
    N_PU pathPopup;
    N_PU hotPopup;
    CP_FSSPEC *entries;           // memory blocks, `count` long
    CP_FP_INFO *infos;
    uint16_t count;
    N_RV rv;
    uint8_t showVolumes;          // request: list the volumes next
    uint8_t showingVolumes;
    CP_FSSPEC *hotFolders;        // the folder of each hot-list menu item (memory block)
};

// The entry points: 1 with the choice in result, 0 on cancel or when the
// dialog cannot run (the result is then untouched).
int32_t CP_FP_SELECT_FILE(CP_FSSPEC *result, const uint8_t *prompt, uint32_t fileType, CP_FP_FILTER_PROC filter);
int32_t CP_FP_SELECT_FILE_EXTENDED(CP_FSSPEC *result, const uint8_t *prompt, uint32_t extra, uint32_t fileType,
                                   CP_FP_FILTER_PROC filter);
// The result's name on entry is proposed.
int32_t CP_FP_STORE_FILE(CP_FSSPEC *result, const uint8_t *prompt);
int32_t CP_FP_STORE_FILE_EXTENDED(CP_FSSPEC *result, const uint8_t *prompt, uint32_t extra);
// The chosen folder with an empty name.
int32_t CP_FP_SELECT_DIRECTORY(CP_FSSPEC *result, const uint8_t *prompt, uint32_t extra);

uint32_t _CP_FP_WIND_HOOK(CPWIND *window, int16_t msg, int16_t a, int16_t index, CPELEMENT *element, uintptr_t b,
                          void *userData);
// The hot-list panel (item list 2026): one at a time.
uint32_t _CP_FP_HOTLIST_PANEL(CPWIND *window, int16_t msg, int16_t a, int16_t index, CPELEMENT *element,
                              uintptr_t b, void *userData);

// Lists the current folder (or the volumes when asked) and brings the
// dialog's controls in line; without a window only the entries change.
void _CP_FP_DIR_CHANGED(CP_FP_REC *fp);
// 1 when the choice is valid; its name and specification when asked.
int32_t _CP_FP_IS_SELECTION_VALID(CP_FP_REC *fp, uint8_t *name, CP_FSSPEC *spec);
void _CP_FP_RVIEW_HOOK(N_RV *rv, uint16_t code, uint16_t row, uint16_t column, CP_RECT r, uint32_t colour);
void _CP_FP_HOTLIST_RVIEW_HOOK(N_RV *rv, uint16_t code, uint16_t row, uint16_t column, CP_RECT r,
                               uint32_t colour);

// The hot list's preference entry. READ: the number of records and a new
// memory block with them (null when there are none), the caller's to
// free. WRITE: replaces the entry (no records deletes it); 1/0. ADD: a
// folder's full path name appended; 0 when it cannot be named by a path
// that leads back to it. REMOVE: record `index` taken out.
uint32_t _CP_FP_HOTLIST_READ(uint8_t **records);
int32_t _CP_FP_HOTLIST_WRITE(const uint8_t *records, uint32_t count);
int32_t _CP_FP_HOTLIST_ADD(const CP_FSSPEC *folder);
int32_t _CP_FP_HOTLIST_REMOVE(uint32_t index);

// The last folder confirmed (empty: none yet); tests reset it.
const CP_FSSPEC *_CP_FP_LAST_FOLDER(void);
void _CP_FP_FORGET_LAST_FOLDER(void);

// Fills the core's file-panel handlers (gFT_HANDLERS).
// A file of any of `count` types (none: any type) through the file panel.
int32_t CP_FP_SELECT_FILE_OF_TYPES(CP_FSSPEC *spec, const uint8_t *prompt, const uint32_t *types, uint32_t count);
