/*
 * dirs.cpp -- FT_ folders, volumes, ":" paths and tree copies over the
 * platform's file system (fsys.h).
 *
 * ":" paths are made and read component by component: a component of a
 * specification's path is the Latin-1 form of one POSIX component, so a
 * ":" path never holds "/" tricks or parent steps. Folders deeper than a
 * 255-character path lose their head, as the system's own walk does.
 */
#include "core/dirs.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/core.h"
#include "core/files.h"
#include "core/memory.h"
#include "core/message.h"
#include "core/prefs.h"
#include "core/strings.h"
#include "platform/fsys.h"

// Names compare as the system compares them, ignoring case.
static bool sameName(const std::string &a, const std::string &b)
{
    // A longer name would be cut to fit the length-prefixed buffers, and two names differing only
    // after byte 255 would then compare equal, so such names never match.
    if (a.size() > 255 || b.size() > 255) return false;
    uint8_t pa[256], pb[256];
    STR_SET_TEXT(pa, a, 255);
    STR_SET_TEXT(pb, b, 255);
    return STR_COMPARE(pa, pb) == 0;
}

// The allocator takes a 32-bit size. A larger request gives null here instead of wrapping:
// 4294967296 bytes would otherwise become a request for 0. Callers treat null as out of memory.
static void *newBlock(size_t bytes)
{
    return bytes > UINT32_MAX ? nullptr : MEM_NEW_PTR(uint32_t(bytes), MEM_F_ALLOC | MEM_F_CLEAR);
}

/* ---- folders ------------------------------------------------------------------ */

int32_t FT_DIR_EQUAL(const CP_FSSPEC *a, const CP_FSSPEC *b)
{
    // The name takes no part, so two files lying in one folder compare equal. A null on either
    // side gives 0.
    return a && b && a->vRefNum == b->vRefNum && a->parID == b->parID;
}

// Folder path of a specification's directory (the (0, 0, path) form too).
static int16_t folderPath(const CP_FSSPEC *spec, std::string &path)
{
    // Clearing the name in a copy makes a file's specification stand for the folder that holds it,
    // and leaves the caller's record as it was.
    CP_FSSPEC f = *spec;
    f.name[0] = 0;
    return FT_SPEC_TO_PATH(&f, path);
}

// The name is ignored: for a file's specification the answer concerns its folder. With a volume
// and directory number, being able to find the path is itself the answer.
int32_t FT_DIR_EXISTS(const CP_FSSPEC *spec)
{
    if (!spec) return 0;
    std::string path;
    if (spec->vRefNum == 0 && spec->parID == 0) {   // the path form: its folder, as another process stored it
        struct stat st;
        return folderPath(spec, path) == PFS_OK && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    }
    return PFS_DIR_PATH(spec->vRefNum, spec->parID, path) == PFS_OK;
}

// The name is the last component of the folder's path. The split also yields the parent's numbers,
// which are dropped here; FT_GET_PARENT_ID uses the same split for them.
int16_t FT_DIRNAME_FROM_DIRID(const CP_FSSPEC *spec, uint8_t *out)
{
    if (!spec || !out) return PFS_ERR_PARAM;
    std::string path;
    if (const int16_t err = folderPath(spec, path)) return err;
    int16_t v;
    int32_t d;
    return PFS_PATH_SPLIT(path, &v, &d, out);
}

// Directory number 2 is the root on every volume. The name in out is not touched, and the path is
// copied only between distinct records, since memcpy must not be given overlapping memory.
void FT_GET_ROOT_FROM_DIRID(const CP_FSSPEC *spec, CP_FSSPEC *out)
{
    if (!spec || !out) return;
    out->vRefNum = spec->vRefNum;
    out->parID = 2;
    if (out != spec) memcpy(out->path, spec->path, sizeof out->path);
}

// Returns 1 only when there is a real parent folder. A root gives (volume, 1) and 0, a failure
// gives (0, 0) and 0, so out is written in each of these cases. All reading of spec is finished
// before out is written, which lets both be the same record.
int32_t FT_GET_PARENT_ID(const CP_FSSPEC *spec, CP_FSSPEC *out)
{
    if (!spec || !out) return 0;
    const int16_t vol = spec->vRefNum;
    if (spec->parID == 1 || spec->parID == 2) {
        out->vRefNum = vol;
        out->parID = 1;
        return 0;
    }
    std::string path;
    int16_t v;
    int32_t d;
    uint8_t name[256];
    // A parent number of 1 means the path was a volume's root reached through another number, so
    // it ends the climb like a failed lookup.
    if (folderPath(spec, path) || PFS_PATH_SPLIT(path, &v, &d, name) || d == 1) {
        out->vRefNum = 0;
        out->parID = 0;
        return 0;
    }
    out->vRefNum = v;
    out->parID = d;
    return 1;
}

/*
 * Walks a name or ":" path from a folder: "a" and ":a:b" start in the
 * folder, "Vol:a" at the root of the volume named Vol. The last component
 * is made when missing and create is set. Out: the folder's path.
 */
static int16_t walkFolders(const CP_FSSPEC *folder, const uint8_t *name, bool create, std::string &out)
{
    // An empty name yields no components, and the result is then the start folder itself.
    const std::string text = STR_TEXT(name);
    std::vector<std::string> parts;
    size_t i = 0;
    std::string dir;
    // A volume is meant only when a ":" stands somewhere after the first character. "Vol:a:b"
    // gives the volume "Vol" and i = 4, leaving "a" and "b"; a plain "a" has no ":" and is looked
    // up in the folder.
    if (!text.empty() && text[0] != ':' && text.find(':') != std::string::npos) {
        const std::string vol = text.substr(0, text.find(':'));
        int16_t vRef;
        uint8_t v[256];
        STR_SET_TEXT(v, vol, 255);
        if (!FT_FIND_VOL(v, &vRef)) return PFS_ERR_NO_VOLUME;
        if (const int16_t err = PFS_DIR_PATH(vRef, 2, dir)) return err;
        i = vol.size() + 1;
    } else {
        if (const int16_t err = folderPath(folder, dir)) return err;
        if (!text.empty() && text[0] == ':') i = 1;
    }
    // A closing ":" adds no component: ":a:b:" starts at i = 1, takes "a" and "b", and stops with
    // i = 5, the length of the text.
    while (i < text.size()) {
        const size_t c = text.find(':', i);
        const size_t end = c == std::string::npos ? text.size() : c;
        if (end == i) return PFS_ERR_BAD_NAME;   // "::" would climb to the parent
        parts.push_back(text.substr(i, end - i));
        i = end + 1;
    }
    for (size_t k = 0; k < parts.size(); k++) {
        uint8_t n[256];
        STR_SET_TEXT(n, parts[k], 255);
        std::string component;
        if (const int16_t err = PFS_NAME_TO_UNIX(n, component)) return err;
        // The root already ends in "/", so it gets no second one.
        dir = dir == "/" ? "/" + component : dir + "/" + component;
        struct stat st;
        // stat follows symbolic links, so a link to a folder counts as that folder. Components
        // before the last must exist even when create is set, so a mistyped path cannot leave a
        // chain of new folders.
        if (stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) continue;
        if (!create || k + 1 != parts.size()) return PFS_ERR_DIR_NOT_FOUND;
        // Another process may make the same folder meanwhile: its folder is ours too.
        if (mkdir(dir.c_str(), PFS_CREATE_MODE(dir, true)) != 0 &&
            !(errno == EEXIST && stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode)))
            return PFS_ERRNO(errno);
    }
    out = dir;
    return PFS_OK;
}

int32_t FT_GET_DIR_ID(const CP_FSSPEC *folder, const uint8_t *name, CP_FSSPEC *out, int32_t create)
{
    if (!folder || !out) return 0;
    // out may be the same record as folder, so the start is copied first. With separate records
    // parID is zeroed in advance and a failure leaves no usable folder number; with a shared
    // record a failure leaves the folder as it was. The name and path fields of out are never set
    // here.
    const CP_FSSPEC from = *folder;
    if (out != folder) out->parID = 0;
    std::string path;
    int16_t v;
    int32_t d;
    if (walkFolders(&from, name, create != 0, path) || PFS_DIR_ID(path, &v, &d)) return 0;
    out->vRefNum = v;
    out->parID = d;
    return 1;
}

uint32_t FT_COUNT_FILES_IN_DIR(const CP_FSSPEC *folder)
{
    std::string path;
    std::vector<std::string> names;
    // A failure and an empty folder both give 0. The number comes from the same listing
    // FT_GETNTH_FILE indexes, so it is the highest valid index as long as the folder does not
    // change.
    if (!folder || folderPath(folder, path) || PFS_LIST(path, names)) return 0;
    return uint32_t(names.size());
}

// One item of a folder listing, as FT_GETNTH_FILE describes it.
static int16_t nthItem(int16_t vol, int32_t dir, const std::string &dirPath, const std::string &component,
                       CP_FSSPEC *out, FT_FINFO *info, bool resolve)
{
    const std::string path = dirPath == "/" ? "/" + component : dirPath + "/" + component;
    uint8_t name[256];
    // An item whose name has no Latin-1 form cannot be put in a specification. It is reported and
    // refused, though FT_COUNT_FILES_IN_DIR still counts it.
    if (const int16_t err = PFS_NAME_FROM_UNIX(component, name)) {
        CP_CORE_ERRORC("[FILES] name not held in Latin-1", err, path.c_str());
        return err;
    }
    PFS_CATINFO c;
    if (const int16_t err = PFS_CATINFO_GET(path, &c)) return err;
    FT_FINFO fi{c.finfo.type, c.finfo.creator, c.finfo.flags, {c.finfo.v, c.finfo.h}, c.finfo.folder};
    CP_FSSPEC s{};
    // An alias to be resolved starts out as its own specification. FT_RESOLVE_ALIAS changes the
    // record only on success, so an alias whose target cannot be found stays listed under its own
    // name.
    if (c.alias && resolve) {
        s.vRefNum = vol;
        s.parID = dir;
        memcpy(s.name, name, size_t(name[0]) + 1);
        FT_RESOLVE_ALIAS(&s);
        fi.fdFlags &= uint16_t(~FT_FLAG_ALIAS);
        if (c.aliasToFolder) {
            fi.fdType = FT_TYPE_FOLDER;
            fi.fdCreator = 0;
            // a resolved folder is listed as its folder specification
            std::string target;
            // FT_RESOLVE_ALIAS describes a folder as parent and name. This second call, with
            // asFolder set, replaces that by the folder's own number and an empty name, the form
            // ordinary folders have in a listing.
            if (PFS_RESOLVE(path, target) == PFS_OK) FT_PATH_TO_SPEC(target.c_str(), &s, 1);
        } else {
            // By now s.name is the target's name, so a missing type comes from the target's
            // extension and not from the alias's.
            FT_FIX_FILETYPE(s.name, &fi.fdType);
        }
    } else if (c.folder) {
        fi.fdType = FT_TYPE_FOLDER;
        fi.fdCreator = 0;
        // A folder carries its own directory number and an empty name. copyTree relies on the
        // empty name to tell a folder from a file.
        s.vRefNum = c.vRefNum;
        s.parID = c.dirID;
    } else {
        s.vRefNum = vol;
        s.parID = dir;
        memcpy(s.name, name, size_t(name[0]) + 1);
        if (!c.alias) FT_FIX_FILETYPE(name, &fi.fdType);
    }
    // The results are written only here, so a failed item leaves the caller's records unchanged.
    if (out) *out = s;
    if (info) *info = fi;
    return PFS_OK;
}

int16_t FT_GETNTH_FILE(const CP_FSSPEC *folder, uint32_t index, CP_FSSPEC *out, FT_FINFO *info,
                       int32_t resolveAliases)
{
    // Each call lists the folder afresh, so an index holds only while the folder's contents stay
    // the same, and a loop over n items costs n listings. FT_GET_FILES does it with one.
    if (!folder) return PFS_ERR_PARAM;
    std::string path;
    std::vector<std::string> names;
    if (const int16_t err = folderPath(folder, path)) return err;
    if (const int16_t err = PFS_LIST(path, names)) return err;
    // Indices run from 1. Without the test for 0, index - 1 would wrap to the largest unsigned
    // number.
    if (index == 0 || index > names.size()) return PFS_ERR_NOT_FOUND;
    int16_t vol;
    int32_t dir;
    // The numbers are taken from the path, not from the caller's record, so a folder given in the
    // (0, 0, path) form still yields items with a volume and directory number.
    if (const int16_t err = PFS_DIR_ID(path, &vol, &dir)) return err;
    return nthItem(vol, dir, path, names[index - 1], out, info, resolveAliases != 0);
}

uint32_t FT_GET_FILES(const CP_FSSPEC *folder, CP_FSSPEC **specs, FT_FINFO **infos, int32_t resolveAliases)
{
    // Both results are cleared first, so whenever 0 is returned the caller holds null and has
    // nothing to free.
    if (specs) *specs = nullptr;
    if (infos) *infos = nullptr;
    if (!specs && !infos) return 0;
    std::vector<CP_FSSPEC> s;
    std::vector<FT_FINFO> f;
    auto listFolder = [&](const CP_FSSPEC *dirSpec, bool resolve) {
        std::string path;
        std::vector<std::string> names;
        int16_t vol;
        int32_t dir;
        if (folderPath(dirSpec, path) || PFS_LIST(path, names) || PFS_DIR_ID(path, &vol, &dir)) return;
        for (const std::string &n : names) {
            CP_FSSPEC one;
            FT_FINFO fi;
            // Both vectors grow together, which keeps specs[i] and infos[i] about the same item.
            // An item that cannot be described is left out, so the result can be smaller than
            // FT_COUNT_FILES_IN_DIR.
            if (nthItem(vol, dir, path, n, &one, &fi, resolve) == PFS_OK) {
                s.push_back(one);
                f.push_back(fi);
            }
        }
    };
    if (folder) {
        listFolder(folder, resolveAliases != 0);
    } else {
        // Without a folder the list begins with one entry per volume, each pointing at its root
        // and typed 'disk', followed by the contents of one system folder.
        std::vector<PFS_VOLUME> vols;
        PFS_VOLUMES(vols);
        for (const PFS_VOLUME &v : vols) {
            CP_FSSPEC one{};
            one.vRefNum = v.vRefNum;
            one.parID = 2;
            STR_SET_TEXT(one.name, v.name, 255);
            snprintf(one.path, sizeof one.path, "%s:", v.name.c_str());
            s.push_back(one);
            f.push_back(FT_FINFO{CP_FOURCC("disk"), 0, 0, {0, 0}, 0});
        }
        CP_FSSPEC desk{};
        // Aliases in this folder are resolved whatever the caller passed in resolveAliases. If the
        // folder cannot be found, the volumes alone make up the list.
        if (FT_GET_SYSTEM_PATH(7, &desk, nullptr)) listFolder(&desk, true);
    }
    if (s.empty()) return 0;
    CP_FSSPEC *sa = specs ? static_cast<CP_FSSPEC *>(newBlock(s.size() * sizeof(CP_FSSPEC))) : nullptr;
    FT_FINFO *fa = static_cast<FT_FINFO *>(newBlock(f.size() * sizeof(FT_FINFO)));
    if ((specs && !sa) || !fa) {
        MEM_DISPOSE_PTR(&sa);
        MEM_DISPOSE_PTR(&fa);
        return 0;
    }
    if (sa) memcpy(sa, s.data(), s.size() * sizeof(CP_FSSPEC));
    memcpy(fa, f.data(), f.size() * sizeof(FT_FINFO));
    if (specs) *specs = sa;
    if (infos) *infos = fa;
    else MEM_DISPOSE_PTR(&fa);
    return uint32_t(s.size());
}

int32_t FT_GET_DIRECTORY(CP_FSSPEC *spec)
{
    const CP_APBE_BEHA *b = CP_CORE_GET_BEHAVIOR();
    // The chooser needs both the behavior's flag 2 and an installed handler. Without either the
    // result is 0, the same as when the handler itself returns 0.
    if (!spec || !b || !(b->fileFlags & 2) || !gFT_HANDLERS.selectDirectory) return 0;
    return gFT_HANDLERS.selectDirectory(spec, GETRESSTR(2052, 4), 0) != 0;
}

/* ---- volumes ---------------------------------------------------------------------- */

uint32_t FT_GET_VOLUMES(FT_VOLUME_ENTRY **out, uint32_t)
{
    if (out) *out = nullptr;
    std::vector<PFS_VOLUME> vols;
    PFS_VOLUMES(vols);
    // A null out asks only for the number of volumes and allocates nothing.
    if (!out || vols.empty()) return uint32_t(vols.size());
    auto *a = static_cast<FT_VOLUME_ENTRY *>(newBlock(vols.size() * sizeof(FT_VOLUME_ENTRY)));
    if (!a) return 0;
    for (size_t i = 0; i < vols.size(); i++) {
        a[i].vRefNum = vols[i].vRefNum;
        a[i].flags = vols[i].flags;
        // The 34-byte fields hold a length and 33 characters. The path takes at most 32 characters
        // of the name, so the ":" survives: a 40-character name is stored as its first 33, and its
        // path as the first 32 and ":".
        STR_SET_TEXT(a[i].name, vols[i].name, 33);
        STR_SET_TEXT(a[i].path, vols[i].name.substr(0, 32) + ":", 33);
    }
    *out = a;
    return uint32_t(vols.size());
}

int16_t FT_VOLNAME_FROM_VREF(const CP_FSSPEC *spec, uint8_t *out)
{
    if (!spec || !out) return PFS_ERR_PARAM;
    PFS_VOLUME v;
    if (const int16_t err = PFS_VOLUME_GET(spec->vRefNum, &v)) return err;
    STR_SET_TEXT(out, v.name, 255);
    return PFS_OK;
}

int16_t FT_VREF_FROM_VOLNAME(const uint8_t *name, CP_FSSPEC *spec)
{
    if (!name || !spec) return PFS_ERR_PARAM;
    int16_t v;
    if (!FT_FIND_VOL(name, &v)) return PFS_ERR_NO_VOLUME;
    // Only the volume number changes. FT_FSPEC_RESOLVE depends on this to keep the folder number
    // and name while it corrects the volume.
    spec->vRefNum = v;
    return PFS_OK;
}

int32_t FT_FIND_VOL(const uint8_t *name, int16_t *vRefNum)
{
    if (!name) return 0;
    std::string want = STR_TEXT(name);
    // One closing ":" is dropped, so "Disk:" and "Disk" find the same volume. Of several volumes
    // with one name the first listed wins, and vRefNum stays unchanged when none matches.
    if (!want.empty() && want.back() == ':') want.pop_back();
    std::vector<PFS_VOLUME> vols;
    PFS_VOLUMES(vols);
    for (const PFS_VOLUME &v : vols)
        if (sameName(v.name, want)) {
            if (vRefNum) *vRefNum = v.vRefNum;
            return 1;
        }
    return 0;
}

int32_t FT_GETV_SPACE_INFO(int16_t vRefNum, uint64_t *freeBytes, uint64_t *total, uint64_t *used, uint32_t *files,
                           uint32_t *folders)
{
    // Every result asked for is zeroed before the volume is queried, so a failure leaves zeros and
    // not old values.
    for (uint64_t *p : {freeBytes, total, used})
        if (p) *p = 0;
    if (files) *files = 0;
    if (folders) *folders = 0;
    uint64_t fr, to;
    uint32_t inodes;
    if (PFS_VOLUME_SPACE(vRefNum, &fr, &to, &inodes)) return 0;
    if (freeBytes) *freeBytes = fr;
    if (total) *total = to;
    // The numbers are unsigned. Should the free space be reported above the total, the difference
    // would wrap to a huge value, so 0 is given instead.
    if (used) *used = to >= fr ? to - fr : 0;
    if (files) *files = inodes;
    return 1;
}

uint64_t FT_GETV_FREESPACE(int16_t vRefNum)
{
    uint64_t fr = 0;
    // A full volume and a failed query both give 0.
    return FT_GETV_SPACE_INFO(vRefNum, &fr, nullptr, nullptr, nullptr, nullptr) ? fr : 0;
}

int32_t FT_GETV_INFO(int16_t vRefNum, uint8_t *serverCopy, uint8_t *serverVolume, uint8_t *catalogSearch)
{
    PFS_VOLUME v;
    if (PFS_VOLUME_GET(vRefNum, &v)) return 0;
    if (serverCopy) *serverCopy = 0;        // no copy on the server
    if (serverVolume) *serverVolume = v.remote;
    if (catalogSearch) *catalogSearch = 0;  // no catalog search
    return 1;
}

/* ---- paths ---------------------------------------------------------------------------- */

int16_t FT_FSSpec2PATHNAME(const CP_FSSPEC *spec, uint8_t *out)
{
    if (!spec || !out) return PFS_ERR_PARAM;
    out[0] = 0;
    std::string path;
    if (const int16_t err = folderPath(spec, path)) return err;
    // The path is built from the end. For f in folder b, in a, on Vol, the result goes from "f" to
    // "b:f", "a:b:f" and "Vol:a:b:f". A folder's specification starts with an empty name, so its
    // path ends in ":".
    std::string result = STR_TEXT(spec->name);
    // Walk up by folders, putting each in front while the path stays short.
    for (;;) {
        int16_t v;
        int32_t d;
        uint8_t n[256];
        if (const int16_t err = PFS_PATH_SPLIT(path, &v, &d, n)) return err;
        const std::string piece = STR_TEXT(n) + ":";
        // The loop stops before the text would reach 255 characters. The result then begins at
        // some inner folder and not at the volume, and PFS_OK is still returned.
        if (piece.size() + result.size() >= 255) break;
        result = piece + result;
        if (d == 1) break;   // the volume's name is in front
        const size_t slash = path.find_last_of('/');
        path = slash == 0 ? "/" : path.substr(0, slash);
    }
    STR_SET_TEXT(out, result, 255);
    return PFS_OK;
}

int32_t FT_PATHNAME2FSSpec(const uint8_t *path, CP_FSSPEC *spec, int16_t vRefNum)
{
    if (!path || !spec || path[0] == 0) return 0;
    const std::string text = STR_TEXT(path);
    CP_FSSPEC start{};
    std::string rest;   // the path from the start folder, ":" separated
    if (text[0] != ':') {
        const size_t c = text.find(':');
        uint8_t vol[256];
        STR_SET_TEXT(vol, text.substr(0, c), 255);
        if (!FT_FIND_VOL(vol, &start.vRefNum)) return 0;
        start.parID = 2;
        // The rest keeps its leading ":" so that walkFolders reads it from the start folder and
        // does not take its first component for a volume. A bare "Vol" becomes ":", the root
        // itself.
        rest = c == std::string::npos ? ":" : text.substr(c);
    } else {
        // relative to the root's parent: the first component is the volume
        uint8_t vname[256];
        start.vRefNum = vRefNum;
        if (FT_VOLNAME_FROM_VREF(&start, vname)) return 0;
        const size_t c = text.find(':', 1);
        const std::string first = text.substr(1, c == std::string::npos ? std::string::npos : c - 1);
        // The first component must name the volume of vRefNum. On Vol, ":Vol:a:f" leaves ":a:f",
        // while a path naming another volume is refused.
        if (!sameName(first, STR_TEXT(vname))) return 0;
        start.parID = 2;
        rest = c == std::string::npos ? ":" : text.substr(c);
    }
    CP_FSSPEC s{};
    // No closing ":" means the path ends in an object's name: ":a:f" splits into the folder ":a:"
    // and the name "f". The folder must exist; the object is not looked up.
    if (rest.back() != ':') {
        const size_t last = rest.find_last_of(':');
        const std::string name = rest.substr(last + 1);
        uint8_t folderPart[256], n[256];
        STR_SET_TEXT(folderPart, rest.substr(0, last + 1), 255);
        STR_SET_TEXT(n, name, 255);
        std::string component;
        if (PFS_NAME_TO_UNIX(n, component)) return 0;
        if (!FT_GET_DIR_ID(&start, folderPart, &s, 0)) return 0;
        memcpy(s.name, n, size_t(n[0]) + 1);
    } else {
        uint8_t folderPart[256];
        STR_SET_TEXT(folderPart, rest, 255);
        if (!FT_GET_DIR_ID(&start, folderPart, &s, 0)) return 0;
        if (FT_DIRNAME_FROM_DIRID(&s, s.name)) return 0;
    }
    // The caller's path field is carried over, since the assignment below replaces the whole
    // record. Until then spec is unchanged, so a failure leaves it intact.
    memcpy(s.path, spec->path, sizeof s.path);
    *spec = s;
    return 1;
}

int32_t FT_SUBSTRACT_PATH(const CP_FSSPEC *base, const CP_FSSPEC *spec, uint8_t *out)
{
    if (!base || !spec || !out) return 0;
    out[0] = 0;
    uint8_t a[256], b[256];
    if (FT_FSSpec2PATHNAME(base, a) || FT_FSSpec2PATHNAME(spec, b)) return 0;
    std::string pa = STR_TEXT(a), pb = STR_TEXT(b);
    // A path that ends in an object's name is cut back to its folder: "Vol:a:f" becomes "Vol:a:".
    for (std::string *p : {&pa, &pb})
        if (!p->empty() && p->back() != ':') p->erase(p->find_last_of(':') + 1);
    // The closing ":" makes this a comparison of whole components: "Vol:ab:" does not begin with
    // "Vol:a:". For the base "Vol:a:" and a file "Vol:a:b:f" the result is "b:"; two equal folders
    // leave nothing and give 0.
    if (pa.size() > pb.size() || !sameName(pb.substr(0, pa.size()), pa)) return 0;
    std::string rest = pb.substr(pa.size());
    if (rest.size() < 2) return 0;
    if (rest.back() != ':') rest += ':';
    STR_SET_TEXT(out, rest, 255);
    CP_CORE_ERRORC("Subpath = ", 0, rest.c_str());
    return 1;
}

/* ---- tree copy ------------------------------------------------------------------------ */

static FT_COPY_TREE_PROC sTreeProc;
// Handed unchanged to the callback. It is kept here with the callback so that the recursion need
// not pass them down.
static uint32_t sTreeRefcon;
// Folders made or filled by the running copy: never copied themselves, so
// a copy into its own source ends.
static std::vector<std::pair<int16_t, int32_t>> sTreeTargets;

// Folders are recognized by number, so the way a folder was reached makes no difference.
static bool isTarget(const CP_FSSPEC *f)
{
    for (const auto &t : sTreeTargets)
        if (t.first == f->vRefNum && t.second == f->parID) return true;
    return false;
}

static void copyTree(const CP_FSSPEC *src, const CP_FSSPEC *dst, const uint8_t *newName, bool deleteEmpty)
{
    uint8_t own[256];
    if (!newName || !newName[0]) {
        if (FT_DIRNAME_FROM_DIRID(src, own)) return;
        newName = own;
    }
    CP_FSSPEC target{};
    // An existing folder of this name is used as it is and filled up. If it can be neither found
    // nor made, this branch of the tree is skipped and the rest of the copy goes on.
    if (!FT_GET_DIR_ID(dst, newName, &target, 1)) return;
    target.name[0] = 0;
    // Noted before the source is listed: when A is copied into itself, the new A inside A appears
    // in the listing and must already be known as a target.
    sTreeTargets.emplace_back(int16_t(target.vRefNum), int32_t(target.parID));
    const uint32_t count = FT_COUNT_FILES_IN_DIR(src);
    for (uint32_t i = 1; i <= count; i++) {
        CP_FSSPEC item;
        FT_FINFO info;
        // Aliases are not resolved, so an alias to a folder is handled as one item and never
        // entered. This keeps a link back up the tree from causing endless recursion.
        if (FT_GETNTH_FILE(src, i, &item, &info, 0)) continue;
        if (info.fdType == FT_TYPE_FOLDER && info.fdCreator == 0 && !item.name[0]) {
            if (isTarget(&item)) continue;
            // The callback gets the folder that will hold the copy, not the copy, which does not
            // exist yet. Refusing a folder skips everything below it. Without a callback no item
            // is copied.
            if (sTreeProc && sTreeProc(&item, &target, &info, 1, 0, sTreeRefcon)) copyTree(&item, &target, nullptr, deleteEmpty);
            continue;
        }
        CP_FSSPEC to = target;
        memcpy(to.name, item.name, size_t(item.name[0]) + 1);
        // A file that already matches is passed over without asking the callback. FT_COPY carries
        // the dates across, so a repeated copy finds its earlier results here.
        if (FT_FILE_DATA_EQUAL(&item, &to)) continue;
        if (sTreeProc && sTreeProc(&item, &to, &info, 0, (info.fdFlags & FT_FLAG_ALIAS) != 0, sTreeRefcon))
            FT_COPY(&item, &to, 1, 1);
    }
    // Subfolders have been dealt with by now, so a chain of folders that received no file
    // disappears from the innermost outwards.
    if (deleteEmpty && FT_COUNT_FILES_IN_DIR(&target) == 0) FT_DELETE(&target);
}

int32_t FT_COPY_TREE(const CP_FSSPEC *src, const CP_FSSPEC *dst, FT_COPY_TREE_PROC callback, uint32_t refcon,
                     const uint8_t *newName, int32_t deleteEmpty)
{
    // The result is 1 in every case and says nothing of success; FT_COPY files its own failures as
    // messages.
    if (!src || !dst) return 1;
    sTreeProc = callback;
    sTreeRefcon = refcon;
    sTreeTargets.clear();
    copyTree(src, dst, newName, deleteEmpty != 0);
    sTreeTargets.clear();
    sTreeProc = nullptr;
    sTreeRefcon = 0;
    return 1;
}
