/*
 * filepicker.cpp -- CP_FP_: the file picker and its hot list (see
 * filepicker.h).
 *
 * Divisions: strings and small helpers, the hot list's preference entry,
 * listing a folder, validity, the dialog's hook (initialisation, hits,
 * keys, pop-ups), the entry points, the hot-list panel, registration.
 *
 * Dialog 2099 items: 1 OK, 2 Cancel, 3 group box (the prompt), 4 path
 * pop-up, 5 row view, 6 its scroll bar, 7 its add button (new folder),
 * 8 name field, 9 hot-list pop-up, 10 volumes, 11 (volume selected),
 * 12 up, 13 open, 14 volume root, 15 new folder.
 */
#include "controls/filepicker.h"

#include <cstring>

#include "controls/rowedit.h"
#include "controls/stddlg.h"
#include "controls/textfield.h"
#include "core/core.h"
#include "core/dirs.h"
#include "core/files.h"
#include "core/fsobj.h"
#include "core/memory.h"
#include "core/message.h"
#include "core/prefs.h"
#include "core/shell.h"
#include "core/strings.h"
#include "draw/draw.h"
#include "gui/dialog.h"
#include "gui/elemvalue.h"
#include "gui/focus.h"
#include "gui/menu.h"
#include "gui/view.h"
#include "gui/viewdraw.h"

namespace {

constexpr int16_t kStrings = 2099;
enum : int16_t {
    S_VOLUMES = 1, S_ROOT = 4, S_UP = 5, S_OPEN = 6, S_VOLUME_ITEM = 7, S_NEW_FOLDER = 8, S_HOTLIST_KEY = 9,
    S_LABEL_FILE = 10, S_LABEL_FOLDER = 11, S_LABEL_STORE = 13, S_NEW_NAME = 14, S_NEW_PROMPT = 15,
    S_KIND_FOLDER = 16, S_KIND_VOLUME = 17, S_KIND_FILE = 18, S_HIDDEN_FOLDER = 19,
};
constexpr int16_t kPathMenu = 2099, kHotMenu = 2098;

enum : uint16_t {
    I_OK = 1, I_CANCEL, I_GROUP, I_PATH, I_LIST, I_SCROLL, I_ADD, I_NAME, I_HOT, I_VOLUMES, I_VOLUME_ITEM, I_UP,
    I_OPEN, I_ROOT, I_NEW_FOLDER,
};

CP_FSSPEC sLastFolder;   // empty until a picker ends with OK

void str(uint8_t *out, int16_t index) { STR_COPY(out, GETRESSTR(kStrings, index)); }

bool isFolder(const CP_FP_INFO &i) { return i.type == CP_FP_TYPE_FOLDER; }
bool isVolume(const CP_FP_INFO &i) { return i.type == CP_FP_TYPE_VOLUME; }

// The folder an entry of a folder or a volume opens.
CP_FSSPEC folderOf(const CP_FSSPEC &entry)
{
    CP_FSSPEC f = entry;
    f.name[0] = 0;
    return f;
}

void freeEntries(CP_FP_REC *fp)
{
    MEM_DISPOSE_PTR(&fp->entries);
    MEM_DISPOSE_PTR(&fp->infos);
    fp->count = 0;
}

// The selected row, when there is one that names an entry.
bool selectedRow(CP_FP_REC *fp, uint32_t *row)
{
    if (!fp->window || fp->count == 0) return false;
    uint32_t r = 0;
    if (!N_RV_GET_FIRST_SELECTED_X(&fp->rv, &r) || r >= fp->count) return false;
    *row = r;
    return true;
}

void enable(CP_FP_REC *fp, uint16_t item, bool on)
{
    if (fp->window) CP_ELEMENT_SETSTATE(fp->window, item, on ? 1 : 0);
}

void nameText(CP_FP_REC *fp, uint8_t *out)
{
    out[0] = 0;
    if (fp->window) CP_ELEMENT_GETVAL_BY_TYPE(fp->window, I_NAME, CP_VT_PSTR, out);
}

void setNameText(CP_FP_REC *fp, const uint8_t *text)
{
    if (fp->window) CP_ELEMENT_SETVAL_BY_TYPE(fp->window, I_NAME, CP_VT_PSTR, const_cast<uint8_t *>(text));
}

} // namespace

const CP_FSSPEC *_CP_FP_LAST_FOLDER(void) { return &sLastFolder; }
void _CP_FP_FORGET_LAST_FOLDER(void) { sLastFolder = CP_FSSPEC{}; }

/* ---------------------------------------------------------------- the hot list's preference entry */

constexpr uint32_t kHotListMax = 1024;   // records read from the file at most

static const uint8_t *hotKey(uint8_t *key)
{
    str(key, S_HOTLIST_KEY);
    return key;
}

uint32_t _CP_FP_HOTLIST_READ(uint8_t **records)
{
    if (records) *records = nullptr;
    uint8_t key[256];
    void *block = nullptr;
    FT_PREFS_READ_EX(nullptr, uint64_t(kHotListMax) * CP_FP_HOTLIST_RECORD, hotKey(key), nullptr, 2, &block, nullptr);
    if (!block) return 0;
    const uint32_t count = MEM_GET_SIZE_PTR(block) / CP_FP_HOTLIST_RECORD;
    if (count == 0 || !records) {
        MEM_DISPOSE_PTR(&block);
        return count;
    }
    MEM_SET_SIZE_PTR(&block, count * CP_FP_HOTLIST_RECORD);   // a partial record at the end is dropped
    *records = static_cast<uint8_t *>(block);
    return count;
}

int32_t _CP_FP_HOTLIST_WRITE(const uint8_t *records, uint32_t count)
{
    uint8_t key[256];
    if (!FT_PREFS_WRITE(records, uint64_t(records ? count : 0) * CP_FP_HOTLIST_RECORD, hotKey(key), nullptr, 0,
                        nullptr)) {
        CP_CORE_ERRORC("[FP] hot list not written", -1, "_CP_FP_HOTLIST_WRITE");
        return 0;
    }
    return 1;
}

int32_t _CP_FP_HOTLIST_ADD(const CP_FSSPEC *folder)
{
    if (!folder) return 0;
    CP_FSSPEC f = folderOf(*folder);
    uint8_t path[256];
    // The record holds at most 255 characters: a path cut to fit would
    // name another folder, or none.
    CP_FSSPEC back{};
    if (FT_FSSpec2PATHNAME(&f, path) || !FT_PATHNAME2FSSpec(path, &back, 0) || !FT_DIR_EQUAL(&back, &f)) {
        char info[300];
        snprintf(info, sizeof info, "%.*s", int(path[0]), reinterpret_cast<const char *>(path + 1));
        CP_CORE_ERRORC("[FP] folder has no full path name", -1, info);
        return 0;
    }
    uint8_t *records = nullptr;
    const uint32_t count = _CP_FP_HOTLIST_READ(&records);
    if (!MEM_SET_SIZE_PTR(&records, (count + 1) * CP_FP_HOTLIST_RECORD)) {
        MEM_DISPOSE_PTR(&records);
        return 0;
    }
    uint8_t *rec = records + count * CP_FP_HOTLIST_RECORD;
    std::memset(rec, 0, CP_FP_HOTLIST_RECORD);
    std::memcpy(rec, path, size_t(path[0]) + 1);
    const int32_t ok = _CP_FP_HOTLIST_WRITE(records, count + 1);
    MEM_DISPOSE_PTR(&records);
    return ok;
}

int32_t _CP_FP_HOTLIST_REMOVE(uint32_t index)
{
    uint8_t *records = nullptr;
    const uint32_t count = _CP_FP_HOTLIST_READ(&records);
    if (index >= count) {
        MEM_DISPOSE_PTR(&records);
        return 0;
    }
    std::memmove(records + index * CP_FP_HOTLIST_RECORD, records + (index + 1) * CP_FP_HOTLIST_RECORD,
                 (count - index - 1) * CP_FP_HOTLIST_RECORD);
    const int32_t ok = _CP_FP_HOTLIST_WRITE(count > 1 ? records : nullptr, count - 1);
    MEM_DISPOSE_PTR(&records);
    return ok;
}

/* ---------------------------------------------------------------- listing a folder */

// Collects and filters the entries (the iterator's order is kept).
static void collect(CP_FP_REC *fp)
{
    freeEntries(fp);
    CP_FSSPEC *specs = nullptr;
    CP_FS_OBJ_INFO *raw = nullptr;
    const bool volumes = fp->showVolumes != 0;
    const uint32_t n = volumes ? CP_FS_OBJ_ITERATOR_GET_ALL(nullptr, nullptr, &specs, &raw, 0, nullptr)
                               : CP_FS_OBJ_ITERATOR_GET_ALL(nullptr, &fp->folder, &specs, &raw, CP_FS_OBJ_IT_ALL,
                                                            nullptr);
    fp->showingVolumes = volumes ? 1 : 0;
    fp->showVolumes = 0;
    if (n == 0 || !specs || !raw) {
        MEM_DISPOSE_PTR(&specs);
        MEM_DISPOSE_PTR(&raw);
        return;
    }
    auto *infos = static_cast<CP_FP_INFO *>(MEM_NEW_PTR(n * uint32_t(sizeof(CP_FP_INFO)), MEM_F_ALLOC | MEM_F_CLEAR));
    if (!infos) {
        MEM_DISPOSE_PTR(&specs);
        MEM_DISPOSE_PTR(&raw);
        return;
    }
    uint8_t hidden[256];
    str(hidden, S_HIDDEN_FOLDER);
    const bool openMode = fp->mode == CP_FP_MODE_SELECT_FILE;
    const bool strict = fp->fileType != CP_FP_ANY_TYPE || fp->filter;
    uint32_t kept = 0;
    for (uint32_t i = 0; i < n; i++) {
        CP_FSSPEC s = specs[i];
        CP_FP_INFO info{};
        info.type = raw[i].fdType;
        // A folder is listed as itself: its name is its display name.
        if (isFolder(info) && s.name[0] == 0 && !CP_FS_OBJ_GET_PROPERTY(&s, CP_FS_OBJ_P_NAME, s.name)) s.name[0] = 0;
        // The volume list's desktop items carry Finder flags, not the
        // iterator's object flags; a leading "." hides a name either way.
        const bool invisible = (volumes ? (raw[i].fdFlags & CP_FP_F_INVISIBLE) != 0
                                        : (raw[i].fdFlags & CP_FS_OBJ_F_INVISIBLE) != 0) ||
                               (s.name[0] && s.name[1] == '.');
        if (invisible) info.finderFlags = CP_FP_F_INVISIBLE;
        if (invisible && (!openMode || strict)) continue;
        if (isFolder(info)) {
            if (hidden[0] && STR_COMPARE(s.name, hidden) == 0) continue;
        } else if (!isVolume(info)) {
            if (!openMode) continue;
            if (fp->fileType != CP_FP_ANY_TYPE && fp->fileType != info.type) continue;
            if (fp->filter && fp->filter(&s) != 0) continue;
        }
        specs[kept] = s;
        infos[kept] = info;
        kept++;
    }
    MEM_DISPOSE_PTR(&raw);
    if (kept == 0 || kept > 0xFFFF) {   // the row view counts rows in 16 bits here
        if (kept) CP_CORE_ERRORC("[FP] folder too large to list", int32_t(kept), "_CP_FP_DIR_CHANGED");
        MEM_DISPOSE_PTR(&specs);
        MEM_DISPOSE_PTR(&infos);
        return;
    }
    MEM_SET_SIZE_PTR(&specs, kept * uint32_t(sizeof(CP_FSSPEC)));
    MEM_SET_SIZE_PTR(&infos, kept * uint32_t(sizeof(CP_FP_INFO)));
    fp->entries = specs;
    fp->infos = infos;
    fp->count = uint16_t(kept);
}

// The path pop-up: the folder, its parents up to the volume's root, then
// the volumes.
static void rebuildPathMenu(CP_FP_REC *fp)
{
    CPMENU *m = N_PU_GET_MENU(&fp->pathPopup);
    if (!m) return;
    CP_MENU_DEL_ITEMS(m);
    uint8_t name[256];
    if (!fp->showingVolumes) {
        CP_FSSPEC cur = fp->folder, root{};
        FT_GET_ROOT_FROM_DIRID(&cur, &root);
        for (int guard = 0; guard < 256; guard++) {   // a chain longer than any path: stop
            if (FT_DIRNAME_FROM_DIRID(&cur, name) == 0) CP_MENU_APPEND_ITEM(m, name, 0, 0);
            CP_FSSPEC parent{};
            if (FT_DIR_EQUAL(&cur, &root) || !FT_GET_PARENT_ID(&cur, &parent)) break;
            cur = parent;
        }
    }
    str(name, S_VOLUMES);
    CP_MENU_APPEND_ITEM(m, name, 0, 0);
    N_PU_MENU_CHANGED(&fp->pathPopup, 1);
    N_PU_SETVAL(&fp->pathPopup, 1);
}

static void selectionChanged(CP_FP_REC *fp);

void _CP_FP_DIR_CHANGED(CP_FP_REC *fp)
{
    if (!fp) return;
    fp->folder.name[0] = 0;
    collect(fp);
    if (!fp->window) return;
    rebuildPathMenu(fp);
    // A new count keeps a row that still exists selected: nothing is.
    N_RV_SETMAX_NO_DRAW(&fp->rv, fp->count);
    N_RV_SELECT_NONE(&fp->rv, 0);
    N_RV_AUTO_SIZE_COLUMNS(&fp->rv, 0);
    N_RV_REDRAW(&fp->rv);
    const bool folders = !fp->showingVolumes;
    CP_FSSPEC parent{};
    enable(fp, I_VOLUMES, folders);
    enable(fp, I_ROOT, folders);
    enable(fp, I_UP, folders && FT_GET_PARENT_ID(&fp->folder, &parent));
    selectionChanged(fp);
}

/* ---------------------------------------------------------------- validity */

int32_t _CP_FP_IS_SELECTION_VALID(CP_FP_REC *fp, uint8_t *name, CP_FSSPEC *spec)
{
    if (!fp) return 0;
    if (name) name[0] = 0;
    if (fp->count == 0 && fp->mode != CP_FP_MODE_STORE_FILE) return 0;
    uint32_t row = 0;
    const bool selected = selectedRow(fp, &row);
    switch (fp->mode) {
    case CP_FP_MODE_STORE_FILE: {
        uint8_t typed[256];
        nameText(fp, typed);
        if (typed[0] == 0) return 0;   // made legal, an empty name would become "_"
        uint8_t fixed[256];
        STR_COPY(fixed, typed);
        FT_FIX_FILENAME(fixed);
        if (STR_COMPARE_CASE(fixed, typed) != 0) setNameText(fp, fixed);
        if (spec) *spec = fp->folder;
        if (name) STR_COPY(name, fixed);
        return 1;
    }
    case CP_FP_MODE_SELECT_DIRECTORY:
        if (!selected) {
            if (spec) *spec = folderOf(fp->folder);
            return 1;
        }
        if (!isFolder(fp->infos[row])) return 0;
        if (spec) *spec = folderOf(fp->entries[row]);
        if (name) STR_COPY(name, fp->entries[row].name);
        return 1;
    default:
        if (!selected) return 0;
        if (isFolder(fp->infos[row]) || isVolume(fp->infos[row]) || fp->infos[row].disabled) return 0;
        if (spec) *spec = fp->entries[row];
        if (name) STR_COPY(name, fp->entries[row].name);
        return 1;
    }
}

static void selectionChanged(CP_FP_REC *fp)
{
    uint32_t row = 0;
    const bool selected = selectedRow(fp, &row);
    const CP_FP_INFO *info = selected ? &fp->infos[row] : nullptr;
    enable(fp, I_OPEN, info && (isFolder(*info) || isVolume(*info)));
    enable(fp, I_VOLUME_ITEM, info && isVolume(*info));
    uint8_t name[256];
    const int32_t valid = _CP_FP_IS_SELECTION_VALID(fp, name, nullptr);
    enable(fp, I_OK, valid != 0);
    if (fp->mode != CP_FP_MODE_STORE_FILE) setNameText(fp, valid ? name : reinterpret_cast<const uint8_t *>(""));
}

/* ---------------------------------------------------------------- the dialog's hook */

static void relist(CP_FP_REC *fp) { _CP_FP_DIR_CHANGED(fp); }

static void showVolumes(CP_FP_REC *fp)
{
    fp->showVolumes = 1;
    relist(fp);
}

static void goUp(CP_FP_REC *fp)
{
    CP_FSSPEC parent{};
    if (!FT_GET_PARENT_ID(&fp->folder, &parent)) {   // at the volume's root
        showVolumes(fp);
        return;
    }
    fp->folder = folderOf(parent);
    relist(fp);
}

static void goRoot(CP_FP_REC *fp)
{
    CP_FSSPEC root{};
    FT_GET_ROOT_FROM_DIRID(&fp->folder, &root);
    fp->folder = folderOf(root);
    relist(fp);
}

static void openSelected(CP_FP_REC *fp)
{
    uint32_t row = 0;
    if (!selectedRow(fp, &row) || !(isFolder(fp->infos[row]) || isVolume(fp->infos[row]))) return;
    fp->folder = folderOf(fp->entries[row]);
    relist(fp);
}

static void confirm(CP_FP_REC *fp)
{
    CPWIND *w = fp->window;
    uint8_t name[256];
    CP_FSSPEC spec{};
    if (!_CP_FP_IS_SELECTION_VALID(fp, name, &spec)) {
        CP_DLG_DONE(w, 0);
        return;
    }
    sLastFolder = folderOf(fp->folder);
    if (fp->mode == CP_FP_MODE_STORE_FILE) {
        if (fp->showingVolumes) FT_GET_SYSTEM_PATH(7, &spec, nullptr);
        spec = folderOf(spec);
        STR_COPY(spec.name, name);
    } else if (fp->mode == CP_FP_MODE_SELECT_DIRECTORY) {
        spec = folderOf(spec);
    }
    if (fp->result) *fp->result = spec;
    CP_DLG_DONE(w, 1);
}

static void newFolder(CP_FP_REC *fp)
{
    uint8_t name[256], prompt[256];
    str(name, S_NEW_NAME);
    str(prompt, S_NEW_PROMPT);
    if (!CP_STDDLG_ASK_STRING(name, prompt)) return;
    CP_FSSPEC parent = fp->folder;
    if (fp->showingVolumes && !FT_GET_SYSTEM_PATH(7, &parent, nullptr)) return;
    FT_FIX_FILENAME(name);   // one component inside the parent
    CP_FSSPEC made{};
    if (!FT_GET_DIR_ID(&parent, name, &made, 1)) {
        char info[300];
        snprintf(info, sizeof info, "%.*s", int(name[0]), reinterpret_cast<const char *>(name + 1));
        CP_CORE_ERRORC("[FP] folder not made", -1, info);
        return;
    }
    fp->folder = folderOf(made);
    relist(fp);
}

static void hotListChoice(CP_FP_REC *fp)
{
    if (!fp->hotMenu || !fp->hotFolders) return;
    const int32_t n = N_PU_HANDLE(&fp->hotPopup);
    const uint32_t count = MEM_GET_SIZE_PTR(fp->hotFolders) / uint32_t(sizeof(CP_FSSPEC));
    if (n < 1 || uint32_t(n) > count) return;
    fp->folder = folderOf(fp->hotFolders[n - 1]);
    relist(fp);
}

// The hot-list pop-up: one item per record whose path names a folder.
static void makeHotMenu(CP_FP_REC *fp)
{
    uint8_t *records = nullptr;
    const uint32_t count = _CP_FP_HOTLIST_READ(&records);
    if (!records) return;
    CPMENU *m = CP_MENU_GET(kHotMenu, 0);
    if (!m) m = CP_MENU_NEW(kHotMenu, reinterpret_cast<const uint8_t *>(""));
    if (m) {
        CP_MENU_DEL_ITEMS(m);
        for (uint32_t i = 0; i < count; i++) {
            const uint8_t *path = records + i * CP_FP_HOTLIST_RECORD;
            CP_FSSPEC f{};
            uint8_t name[256];
            if (!FT_PATHNAME2FSSpec(path, &f, 0)) continue;
            f = folderOf(f);
            if (FT_DIRNAME_FROM_DIRID(&f, name)) continue;
            if (!MEM_DB_ADD_AT_END(&fp->hotFolders, sizeof(CP_FSSPEC), MEM_F_ALLOC | MEM_F_CLEAR)) break;
            fp->hotFolders[MEM_DB_OBJCOUNT(fp->hotFolders, sizeof(CP_FSSPEC)) - 1] = f;
            CP_MENU_APPEND_ITEM(m, name, 0, 0);
        }
        fp->hotPopup.menu = m;
        if (N_PU_INIT(&fp->hotPopup, 0, fp->window, I_HOT, 0)) fp->hotMenu = m;
        else CP_MENU_KILL(m);
    }
    MEM_DISPOSE_PTR(&records);
}

static void initDialog(CP_FP_REC *fp, CPWIND *w)
{
    fp->window = w;
    uint8_t t[256];
    const struct {
        uint16_t item;
        int16_t s;
    } titles[] = {{I_ROOT, S_ROOT}, {I_UP, S_UP}, {I_OPEN, S_OPEN}, {I_VOLUME_ITEM, S_VOLUME_ITEM},
                  {I_NEW_FOLDER, S_NEW_FOLDER}};
    str(t, S_VOLUMES);
    STR_ADD(t, reinterpret_cast<const uint8_t *>("\001#"));
    _CP_ELEMENT_SETTEXT(w, I_VOLUMES, t);
    for (const auto &x : titles) {
        str(t, x.s);
        _CP_ELEMENT_SETTEXT(w, x.item, t);
    }
    fp->folder = folderOf(sLastFolder.vRefNum || sLastFolder.parID ? sLastFolder : *CP_CORE_GET_HOMEDIR());
    CP_ELEMENT_ADD(w, CP_ELEMENT_T_GROUP, I_GROUP, nullptr, 0, fp->prompt, w->userData);
    if (N_PU_INIT(&fp->pathPopup, kPathMenu, w, I_PATH, 0)) fp->pathMenu = N_PU_GET_MENU(&fp->pathPopup);
    makeHotMenu(fp);
    N_RV &rv = fp->rv;
    rv.element = I_LIST;
    rv.vBar = I_SCROLL;
    rv.addButton = I_ADD;
    rv.columnCount = 2;
    rv.rowHeight = uint16_t(ap.fontSize[3] + 4);
    rv.userData = reinterpret_cast<uintptr_t>(fp);
    N_RV_INIT_EXTENDED(&rv, w, _CP_FP_RVIEW_HOOK, 0x684);
    CP_WIND_ADD_FOCUS(w, I_LIST);
    switch (fp->mode) {
    case CP_FP_MODE_STORE_FILE:
        STR_COPY(t, fp->prompt[0] ? fp->prompt : GETRESSTR(kStrings, S_LABEL_STORE));
        break;
    case CP_FP_MODE_SELECT_DIRECTORY: str(t, S_LABEL_FOLDER); break;
    default: str(t, S_LABEL_FILE); break;
    }
    N_TN_INIT_EXTENDED(nullptr, w, I_NAME, t, N_TN_K_TEXT, 0x06, int16_t(ap.fontSize[3]), ap.fontName[3], 0, 0, 63);
    if (fp->mode == CP_FP_MODE_STORE_FILE) {
        CP_WIND_ADD_FOCUS(w, I_NAME);
        if (fp->result) {
            uint8_t proposed[64];
            STR_COPY_MAX(proposed, fp->result->name, 63);
            setNameText(fp, proposed);
        }
    }
    relist(fp);
}

// The path pop-up's choice v of count items.
static void pathChoice(CP_FP_REC *fp)
{
    const int32_t v = N_PU_GETVAL(&fp->pathPopup);
    const int32_t count = CP_MENU_COUNT_ITEMS(N_PU_GET_MENU(&fp->pathPopup));
    if (v == 1) {
        relist(fp);
    } else if (v == count) {
        showVolumes(fp);
    } else if (v == count - 1 && count > 1) {
        goRoot(fp);
    } else {
        for (int32_t i = 1; i < v; i++) {   // item v is v - 1 folders up
            CP_FSSPEC parent{};
            if (!FT_GET_PARENT_ID(&fp->folder, &parent)) break;
            fp->folder = folderOf(parent);
        }
        relist(fp);
    }
}

uint32_t _CP_FP_WIND_HOOK(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e, uintptr_t b, void *user)
{
    auto *fp = static_cast<CP_FP_REC *>(user);
    if (!fp) return CP_WIND_HANDLE_STD_EVENT(w, msg, a, uint32_t(index), e, reinterpret_cast<void *>(b));
    switch (msg) {
    case CP_WM_INIT:
        initDialog(fp, w);
        return 0;
    case CP_WM_KILLED:
        freeEntries(fp);
        MEM_DISPOSE_PTR(&fp->hotFolders);
        fp->window = nullptr;
        return 0;
    case CP_WM_HIT:
        switch (index) {
        case I_OK: confirm(fp); return 1;
        case I_CANCEL: CP_DLG_DONE(w, 0); return 1;
        case I_LIST: {
            uint32_t row = 0;
            if (N_RV_HANDLE_EXTENDED(&fp->rv, nullptr, nullptr, nullptr) == N_RV_R_OPEN && selectedRow(fp, &row)) {
                if (isFolder(fp->infos[row]) || isVolume(fp->infos[row])) openSelected(fp);
                else if (_CP_FP_IS_SELECTION_VALID(fp, nullptr, nullptr)) confirm(fp);
            }
            return 1;
        }
        case I_ADD:
        case I_NEW_FOLDER: newFolder(fp); return 1;
        case I_HOT: hotListChoice(fp); return 1;
        case I_VOLUMES: showVolumes(fp); return 1;
        case I_VOLUME_ITEM: return 1;
        case I_UP: goUp(fp); return 1;
        case I_OPEN: openSelected(fp); return 1;
        case I_ROOT: goRoot(fp); return 1;
        default: break;
        }
        break;
    case CP_WM_KEY:
        if (a == 8 || a == 11) {
            if (!fp->showingVolumes) goUp(fp);
            return 1;
        }
        if (a == -5) {
            relist(fp);
            return 1;
        }
        break;
    case CP_WM_RVSELECT:
        if (index == I_LIST) {
            selectionChanged(fp);
            return 1;
        }
        break;
    case CP_WM_VALUE:
        if (index == I_PATH && a == 1) {
            pathChoice(fp);
            return 1;
        }
        if (index == I_NAME && a == 1 && fp->mode == CP_FP_MODE_STORE_FILE) {
            enable(fp, I_OK, _CP_FP_IS_SELECTION_VALID(fp, nullptr, nullptr) != 0);
            return 1;
        }
        break;
    default:
        break;
    }
    return CP_WIND_HANDLE_STD_EVENT(w, msg, a, uint32_t(index), e, reinterpret_cast<void *>(b));
}

void _CP_FP_RVIEW_HOOK(N_RV *rv, uint16_t code, uint16_t row, uint16_t column, CP_RECT, uint32_t colour)
{
    auto *fp = rv ? reinterpret_cast<CP_FP_REC *>(rv->userData) : nullptr;
    if (!fp || code != 2 || row >= fp->count) return;
    CPGDI *gdi = N_RV_GET_GDI(rv);
    if (column == 0) {
        if (fp->infos[row].disabled && fp->window)
            CP_VIEW_APPEARANCE_SET_PEN_EXT(fp->window->view, 6, int32_t(colour), 0, gdi);
        DRW_STRING(gdi, fp->entries[row].name);
    } else if (column == 1) {
        const CP_FP_INFO &i = fp->infos[row];
        DRW_STRING(gdi, GETRESSTR(kStrings, isFolder(i) ? S_KIND_FOLDER : isVolume(i) ? S_KIND_VOLUME : S_KIND_FILE));
    }
}

/* ---------------------------------------------------------------- the entry points */

static int32_t run(uint32_t mode, CP_FSSPEC *result, const uint8_t *prompt, uint32_t extra, uint32_t fileType,
                   CP_FP_FILTER_PROC filter)
{
    CP_FP_REC fp{};
    fp.mode = mode;
    fp.result = result;
    if (prompt) STR_COPY_MAX(fp.prompt, prompt, 63);
    fp.extra = extra;
    fp.fileType = fileType;
    fp.filter = filter;
    return CP_DLG_DO(2099, CP_VIEW_K_DIALOG, _CP_FP_WIND_HOOK, &fp) == 1 ? 1 : 0;
}

int32_t CP_FP_SELECT_FILE_EXTENDED(CP_FSSPEC *result, const uint8_t *prompt, uint32_t extra, uint32_t fileType,
                                   CP_FP_FILTER_PROC filter)
{
    return run(CP_FP_MODE_SELECT_FILE, result, prompt, extra, fileType, filter);
}

int32_t CP_FP_SELECT_FILE(CP_FSSPEC *result, const uint8_t *prompt, uint32_t fileType, CP_FP_FILTER_PROC filter)
{
    return CP_FP_SELECT_FILE_EXTENDED(result, prompt, 0, fileType, filter);
}

int32_t CP_FP_STORE_FILE_EXTENDED(CP_FSSPEC *result, const uint8_t *prompt, uint32_t extra)
{
    return run(CP_FP_MODE_STORE_FILE, result, prompt, extra, CP_FP_ANY_TYPE, nullptr);
}

int32_t CP_FP_STORE_FILE(CP_FSSPEC *result, const uint8_t *prompt) { return CP_FP_STORE_FILE_EXTENDED(result, prompt, 0); }

int32_t CP_FP_SELECT_DIRECTORY(CP_FSSPEC *result, const uint8_t *prompt, uint32_t extra)
{
    return run(CP_FP_MODE_SELECT_DIRECTORY, result, prompt, extra, CP_FP_ANY_TYPE, nullptr);
}

/* ---------------------------------------------------------------- the hot-list panel */

namespace {

// One panel at a time: its list and row view.
uint8_t *sHotRecords;
uint32_t sHotCount;
N_RV sHotRV;

void hotReload(void)
{
    MEM_DISPOSE_PTR(&sHotRecords);
    sHotCount = _CP_FP_HOTLIST_READ(&sHotRecords);
}

void hotShow(void)
{
    N_RV_SETMAX(&sHotRV, sHotCount);
    N_RV_AUTO_SIZE_COLUMNS(&sHotRV, 0);
}

} // namespace

void _CP_FP_HOTLIST_RVIEW_HOOK(N_RV *, uint16_t code, uint16_t row, uint16_t column, CP_RECT, uint32_t)
{
    if (code != 2 || column != 0 || row >= sHotCount || !sHotRecords) return;
    DRW_STRING(N_RV_GET_GDI(&sHotRV), sHotRecords + row * CP_FP_HOTLIST_RECORD);
}

uint32_t _CP_FP_HOTLIST_PANEL(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e, uintptr_t b, void *)
{
    switch (msg) {
    case CP_WM_INIT:
        hotReload();
        sHotRV = N_RV{};
        sHotRV.element = 1;
        sHotRV.vBar = 2;
        sHotRV.hBar = 5;
        sHotRV.addButton = 3;
        sHotRV.removeButton = 4;
        sHotRV.columnCount = 1;
        N_RV_INIT_EXTENDED(&sHotRV, w, _CP_FP_HOTLIST_RVIEW_HOOK, 0x68D);
        hotShow();
        return 0;
    case CP_WM_HIT:
        if (index == 3) {
            CP_FSSPEC chosen{};
            const int32_t ok = FT_GET_DIRECTORY(&chosen);
            if (ok && _CP_FP_HOTLIST_ADD(&chosen)) {
                hotReload();
                hotShow();
            }
            return 1;
        }
        if (index == 4) {
            uint32_t row = 0;
            if (sHotRecords && N_RV_GET_FIRST_SELECTED_X(&sHotRV, &row) && row < sHotCount &&
                _CP_FP_HOTLIST_REMOVE(row)) {
                hotReload();
                hotShow();
            }
            return 1;
        }
        break;
    case CP_WM_KILLED:
        MEM_DISPOSE_PTR(&sHotRecords);
        sHotCount = 0;
        break;
    default:
        break;
    }
    return CP_WIND_HANDLE_STD_EVENT(w, msg, a, uint32_t(index), e, reinterpret_cast<void *>(b));
}

/* ---------------------------------------------------------------- registration */

namespace {

// The core's open panel hands a list of types; more than one is a filter.
const uint32_t *sTypes;
uint32_t sTypeCount;

int32_t typeListFilter(const CP_FSSPEC *spec)
{
    uint32_t type = 0;
    if (!CP_FS_OBJ_GET_PROPERTY(spec, CP_FS_OBJ_P_TYPE, &type)) return 1;
    for (uint32_t i = 0; i < sTypeCount; i++)
        if (sTypes[i] == type) return 0;
    return 1;
}

} // namespace

int32_t CP_FP_SELECT_FILE_OF_TYPES(CP_FSSPEC *spec, const uint8_t *prompt, const uint32_t *types, uint32_t count)
{
    if (!types || count == 0) return CP_FP_SELECT_FILE(spec, prompt, CP_FP_ANY_TYPE, nullptr);
    if (count == 1) return CP_FP_SELECT_FILE(spec, prompt, types[0], nullptr);
    const uint32_t *savedTypes = sTypes;
    const uint32_t savedCount = sTypeCount;
    sTypes = types;
    sTypeCount = count;
    const int32_t r = CP_FP_SELECT_FILE(spec, prompt, CP_FP_ANY_TYPE, typeListFilter);
    sTypes = savedTypes;
    sTypeCount = savedCount;
    return r;
}
