/*
 * fsys.cpp -- volumes, directory ids, names and catalog entries over POSIX.
 *
 * Invariants:
 *  (1) a mount point keeps the reference number it first got (-1, -2, ...),
 *      also across unmounting and mounting again;
 *  (2) a registered folder id maps to one (device, inode) and back; the
 *      stored path is only a hint, checked against (device, inode) on
 *      every use and renewed when the folder is met again elsewhere;
 *  (3) ids 0 to 15 are never handed out: 1 and 2 mean a volume's root's
 *      parent and the root on every volume.
 *
 * Threading: sLock guards the registry and the volume cache; no call made
 * under it calls back into this file's public functions.
 */
#include "platform/fsys.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <unordered_map>

#include "platform/adouble.h"
#include "platform/text1252.h"

// Translates between volume numbers, folder ids and length-prefixed names on one side and POSIX
// paths on the other, and reads and writes the catalog data of the files found there. Lookups go
// through loadVolumes, which rebuilds a cached volume list from the mount table, and through a
// registry that dirIdLocked fills and dirPathLocked checks against the disk. The static helpers
// that touch this state expect sLock to be held, and the public functions take it themselves; as
// it is not recursive, code holding it must call the helpers. The catalog functions work on plain
// paths and reach the registry only when a folder needs its id.
static constexpr const char *kFinfoAttr = "user.keld.finfo";
static constexpr const char *kCreatedAttr = "user.keld.created";

// Several errno values share one result, so the original cause cannot be recovered from it;
// whatever is not listed becomes PFS_ERR_IO.
int16_t PFS_ERRNO(int e)
{
    switch (e) {
    case 0: return PFS_OK;
    case ENOENT: return PFS_ERR_NOT_FOUND;
    case ENOTDIR: return PFS_ERR_DIR_NOT_FOUND;
    case EACCES:
    case EPERM: return PFS_ERR_PERM;
    case EROFS: return PFS_ERR_WRITE_PROTECT;
    case EEXIST: return PFS_ERR_EXISTS;
    case ENOSPC:
    case EDQUOT: return PFS_ERR_DISK_FULL;
    case EBUSY:
    case ENOTEMPTY:
    case ETXTBSY: return PFS_ERR_BUSY;
    case ENAMETOOLONG: return PFS_ERR_BAD_NAME;
    case EISDIR: return PFS_ERR_NOT_FILE;
    case EMFILE:
    case ENFILE: return PFS_ERR_TOO_MANY;
    case EXDEV: return PFS_ERR_DIFF_VOLUME;
    case EINVAL:
    case EBADF: return PFS_ERR_PARAM;
    default: return PFS_ERR_IO;
    }
}

int16_t PFS_KERNEL_COPY(int in, int out, uint64_t offset, uint64_t length, uint64_t *copied)
{
    *copied = 0;
    // Written as a subtraction so the test itself cannot overflow. It keeps offset + length within
    // INT64_MAX, which makes the casts to loff_t below exact.
    if (offset > uint64_t(INT64_MAX) || length > uint64_t(INT64_MAX) - offset) return PFS_ERR_PARAM;
    while (*copied < length) {
        // Both files use the same offset, advanced by what is already copied. Explicit offsets
        // also leave the descriptors' own file positions untouched.
        loff_t from = loff_t(offset + *copied), to = from;
        const ssize_t n = copy_file_range(in, &from, out, &to, size_t(length - *copied), 0);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            const bool refused = errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP;
            // A refusal is reported only while nothing has been copied, so the caller can start
            // over by other means. Once bytes have moved, the same errno is an ordinary error and
            // *copied tells how far it got.
            return refused && *copied == 0 ? PFS_KERNEL_COPY_REFUSED : PFS_ERRNO(errno);
        }
        // A source shorter than offset + length is no error: the result is PFS_OK with *copied
        // below length, so callers that need all of it must compare.
        if (n == 0) break;   // the end of `in`
        *copied += uint64_t(n);
    }
    return PFS_OK;
}

/* ---- names ------------------------------------------------------------ */

int16_t PFS_NAME_TO_UNIX(const uint8_t *name, std::string &component)
{
    // name[0] is the length and the characters follow without a terminator.
    if (!name || name[0] == 0) return PFS_ERR_BAD_NAME;
    std::string latin(reinterpret_cast<const char *>(name + 1), name[0]);
    // The dot names would lead to another folder, and a NUL would cut the path short in every
    // system call.
    if (latin == "." || latin == ".." || latin.find('\0') != std::string::npos) return PFS_ERR_BAD_NAME;
    // A slash is legal in these names but separates folders in a path, so "a/b" is stored as
    // "a:b". PFS_NAME_FROM_UNIX swaps it back.
    std::replace(latin.begin(), latin.end(), '/', ':');
    std::string out;
    // The limit applies to the converted bytes, not the characters: 128 accented letters of two
    // bytes each make 256 and exceed a NAME_MAX of 255.
    if (!PLAT_1252_TO_UTF8(reinterpret_cast<const uint8_t *>(latin.data()), latin.size(), out) ||
        out.size() > NAME_MAX)
        return PFS_ERR_BAD_NAME;
    component = out;
    return PFS_OK;
}

int16_t PFS_NAME_FROM_UNIX(const std::string &component, uint8_t *name)
{
    std::string latin;
    // The length must fit the single byte name[0], so the caller's buffer needs room for 256
    // bytes.
    if (component.empty() || !PLAT_UTF8_TO_1252(component.data(), component.size(), latin) ||
        latin.size() > 255)
        return PFS_ERR_BAD_NAME;
    std::replace(latin.begin(), latin.end(), ':', '/');
    name[0] = uint8_t(latin.size());
    memcpy(name + 1, latin.data(), latin.size());
    return PFS_OK;
}

/* ---- state ------------------------------------------------------------ */

namespace {
struct DirEntry {
    int16_t vRefNum;
    dev_t dev;
    ino_t ino;
    std::string path;
};
}  // namespace

static std::mutex sLock;
static std::string sMountTable = "/proc/self/mountinfo";
// Entries are added and not removed, which is how a mount point finds its old number when it
// returns.
static std::map<std::string, int16_t> sVolRefs;      // mount point -> reference number
static int16_t sNextVolRef = -1;
static std::vector<PFS_VOLUME> sVolumes;
static std::chrono::steady_clock::time_point sVolumesRead;
// Cleared to force the next loadVolumes to read again even within its one-second window.
static bool sVolumesValid;
static uint32_t sMountTableReads;
static std::vector<std::string> sUnlistedRoots;   // volumes found by device number alone
static std::unordered_map<int32_t, DirEntry> sDirs;
// The reverse of sDirs, so a folder met under a new path is recognised by its node. An id must be
// entered in both maps together.
static std::map<std::pair<dev_t, ino_t>, int32_t> sDirByNode;
static int32_t sNextDirID = 16;

/* ---- volumes ---------------------------------------------------------- */

// Mount-table fields escape blank, tab, newline and backslash as \ooo.
static std::string unescapeMount(const std::string &s)
{
    std::string o;
    for (size_t i = 0; i < s.size(); i++) {
        // Limiting the first digit to 3 keeps the value within a byte, \377 being 255. For example
        // \040 gives 4 * 8 = 32, a blank. Anything that is not a complete escape is copied as it
        // stands.
        if (s[i] == '\\' && i + 3 < s.size() && s[i + 1] >= '0' && s[i + 1] <= '3' && s[i + 2] >= '0' && s[i + 2] <= '7' && s[i + 3] >= '0' &&
            s[i + 3] <= '7') {
            o += char((s[i + 1] - '0') * 64 + (s[i + 2] - '0') * 8 + (s[i + 3] - '0'));
            i += 3;
        } else {
            o += s[i];
        }
    }
    return o;
}

static bool pseudoFs(const std::string &t)
{
    static const char *const kPseudo[] = {
        "proc", "sysfs", "devtmpfs", "devpts", "cgroup", "cgroup2", "mqueue", "securityfs", "debugfs",
        "tracefs", "pstore", "bpf", "hugetlbfs", "configfs", "fusectl", "binfmt_misc", "autofs",
        "efivarfs", "nsfs", "rpc_pipefs", "selinuxfs", "fuse.portal", "fuse.gvfsd-fuse",
    };
    for (const char *p : kPseudo)
        if (t == p) return true;
    return false;
}

static bool remoteFs(const std::string &t)
{
    static const char *const kRemote[] = {"nfs", "nfs4", "cifs", "smb3", "smbfs", "afpfs", "fuse.afpfs",
                                          "fuse.sshfs", "ceph", "glusterfs", "davfs", "9p"};
    for (const char *p : kRemote)
        if (t == p) return true;
    return false;
}

static bool removable(const std::string &majMin)
{
    // A partition's sysfs folder has no removable file of its own; the disk's folder above it
    // does. The first one that can be read decides.
    for (const char *rel : {"/removable", "/../removable"}) {
        std::ifstream f("/sys/dev/block/" + majMin + rel);
        int v = 0;
        if (f >> v) return v == 1;
    }
    return false;
}

// Compares whole items between commas, so "ro" is not found in "errors=remount-ro".
static bool hasOption(const std::string &opts, const char *opt)
{
    std::stringstream ss(opts);
    std::string o;
    while (std::getline(ss, o, ','))
        if (o == opt) return true;
    return false;
}

// Caller holds sLock. A volume at root, described by its own file system;
// false when root is no folder or the volume list is full.
static bool volumeAt(const std::string &root, const std::string &type, bool readOnly, PFS_VOLUME *v)
{
    struct stat st;
    if (stat(root.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    const size_t slash = root.find_last_of('/');
    const std::string last = root == "/" ? "Root" : root.substr(slash + 1);
    uint8_t name[256];
    // Checked before a reference number is drawn, so a mount that is refused here uses none up.
    if (PFS_NAME_FROM_UNIX(last, name) != PFS_OK) return false;   // not nameable in Latin-1
    v->name.assign(reinterpret_cast<const char *>(name + 1), name[0]);
    v->root = root;
    v->fsType = type;
    v->remote = remoteFs(type) ? 1 : 0;
    v->flags = readOnly ? uint16_t(PFS_VOL_LOCKED) : uint16_t(0);
    auto it = sVolRefs.find(root);
    if (it == sVolRefs.end()) {
        // Numbers run downwards from -1 to -32767; stopping at INT16_MIN keeps the decrement from
        // overflowing.
        if (sNextVolRef == INT16_MIN) return false;
        it = sVolRefs.emplace(root, sNextVolRef--).first;
    }
    v->vRefNum = it->second;
    return true;
}

// Caller holds sLock. Reads the mount table at most once a second; volumes
// found by device number, and the root, stay listed while their folder
// stands.
static void loadVolumes(void)
{
    const auto now = std::chrono::steady_clock::now();
    // The steady clock keeps this window right when the system time is set. Within it, a new mount
    // may go unseen for up to a second.
    if (sVolumesValid && now - sVolumesRead < std::chrono::seconds(1)) return;
    sMountTableReads++;
    std::ifstream f(sMountTable);
    std::vector<PFS_VOLUME> vols;
    std::string line;
    while (std::getline(f, line)) {
        std::stringstream ss(line);
        std::vector<std::string> fields;
        std::string w;
        while (ss >> w) fields.push_back(w);
        // id parent maj:min root mountpoint options [optional...] - type source superoptions
        const auto dash = std::find(fields.begin(), fields.end(), "-");
        // The number of optional fields varies, so everything after them is located from the dash.
        // At least the dash, the type and the source must be there; the super options may be
        // absent.
        if (fields.size() < 6 || dash == fields.end() || fields.end() - dash < 3) continue;
        const std::string root = unescapeMount(fields[4]);
        const std::string type = *(dash + 1);
        const std::string superOpts = dash + 2 < fields.end() - 1 ? *(dash + 3) : "";
        if (pseudoFs(type) || root.rfind("/proc/", 0) == 0 || root.rfind("/sys/", 0) == 0) continue;
        // Read-only can be set on the mount or on the file system beneath it, and either one locks
        // the volume.
        const bool readOnly = hasOption(fields[5], "ro") || hasOption(superOpts, "ro");
        PFS_VOLUME v;
        if (!volumeAt(root, type, readOnly, &v)) continue;
        if (readOnly && removable(fields[2])) v.flags |= PFS_VOL_EJECTABLE_LOCKED;
        // A mount stacked on the same point hides the one below it.
        auto same = std::find_if(vols.begin(), vols.end(), [&](const PFS_VOLUME &o) { return o.root == root; });
        // The table lists the upper mount later, so the earlier entry gives way to it.
        if (same != vols.end()) vols.erase(same);
        vols.push_back(v);
    }
    // A table that lists no root (a chroot's or a container's, or none read)
    // leaves "/" a volume all the same.
    std::vector<std::string> unlisted = sUnlistedRoots;
    if (std::find(unlisted.begin(), unlisted.end(), "/") == unlisted.end()) unlisted.insert(unlisted.begin(), "/");
    for (const std::string &root : unlisted) {
        PFS_VOLUME v;
        struct statvfs fs;
        const bool listed = std::any_of(vols.begin(), vols.end(), [&](const PFS_VOLUME &o) { return o.root == root; });
        // No table entry means no type name, so it stays empty and the volume counts as local; the
        // read-only state comes from statvfs instead.
        if (!listed && statvfs(root.c_str(), &fs) == 0 && volumeAt(root, "", fs.f_flag & ST_RDONLY, &v))
            vols.push_back(v);
    }
    sVolumes = std::move(vols);
    sVolumesRead = now;
    sVolumesValid = true;
}

// Caller holds sLock. The pointer leads into sVolumes and is good only until the list is next
// rebuilt or the lock is released, so callers copy what they need.
static const PFS_VOLUME *findVolume(int16_t vRefNum)
{
    loadVolumes();
    for (const PFS_VOLUME &v : sVolumes)
        if (v.vRefNum == vRefNum) return &v;
    return nullptr;
}

int16_t PFS_VOLUMES(std::vector<PFS_VOLUME> &out)
{
    std::lock_guard<std::mutex> g(sLock);
    loadVolumes();
    out = sVolumes;
    return PFS_OK;
}

int16_t PFS_VOLUME_GET(int16_t vRefNum, PFS_VOLUME *out)
{
    std::lock_guard<std::mutex> g(sLock);
    const PFS_VOLUME *v = findVolume(vRefNum);
    if (!v) return PFS_ERR_NO_VOLUME;
    if (out) *out = *v;
    return PFS_OK;
}

int16_t PFS_VOLUME_SPACE(int16_t vRefNum, uint64_t *freeBytes, uint64_t *totalBytes, uint32_t *usedInodes)
{
    // The root is copied out under the lock and statvfs runs without it, so a slow file system
    // does not hold up other threads.
    std::string root;
    {
        std::lock_guard<std::mutex> g(sLock);
        const PFS_VOLUME *v = findVolume(vRefNum);
        if (!v) return PFS_ERR_NO_VOLUME;
        root = v->root;
    }
    struct statvfs s;
    if (statvfs(root.c_str(), &s) != 0) return PFS_ERRNO(errno);
    // f_bavail leaves out the blocks reserved for the superuser, and both counts are in units of
    // f_frsize: 1000 blocks of 4096 bytes are 4096000 bytes.
    if (freeBytes) *freeBytes = uint64_t(s.f_bavail) * s.f_frsize;
    if (totalBytes) *totalBytes = uint64_t(s.f_blocks) * s.f_frsize;
    if (usedInodes) {
        // Both counts are unsigned, so a file system reporting more free than total inodes would
        // otherwise wrap to a huge number. Large counts are capped at UINT32_MAX.
        const uint64_t used = s.f_files >= s.f_ffree ? uint64_t(s.f_files - s.f_ffree) : 0;
        *usedInodes = used > UINT32_MAX ? UINT32_MAX : uint32_t(used);
    }
    return PFS_OK;
}

void PFS_SET_MOUNT_TABLE(const char *path)
{
    std::lock_guard<std::mutex> g(sLock);
    sMountTable = path ? path : "/proc/self/mountinfo";
    // Roots found under the previous table are forgotten with it, but sVolRefs stays, so mount
    // points keep their numbers.
    sUnlistedRoots.clear();
    sVolumesValid = false;
}

uint32_t PFS_MOUNT_TABLE_READS(void)
{
    std::lock_guard<std::mutex> g(sLock);
    return sMountTableReads;
}

/* ---- folders ---------------------------------------------------------- */

static bool underRoot(const std::string &path, const std::string &root)
{
    // The general test below would look for a slash at path[1] and fail for "/usr", hence the
    // separate case.
    if (root == "/") return path[0] == '/';
    // The character after the prefix must be a slash: "/mnt/a" covers "/mnt/a/x" but not
    // "/mnt/ab".
    return path == root || (path.size() > root.size() && path.compare(0, root.size(), root) == 0 &&
                            path[root.size()] == '/');
}

// Caller holds sLock. The volume of a folder whose file system the mount
// table does not list (a chroot's root, no /proc): the highest folder above
// canon on the same device is its root.
static const PFS_VOLUME *unlistedVolume(const std::string &canon, dev_t dev)
{
    std::string root = canon;
    while (root != "/") {
        const size_t slash = root.find_last_of('/');
        const std::string parent = slash == 0 ? "/" : root.substr(0, slash);
        struct stat ps;
        // Climbing stops where the device changes: if /srv/d and /srv share a device and / has
        // another, the root is /srv.
        if (stat(parent.c_str(), &ps) != 0 || ps.st_dev != dev) break;
        root = parent;
    }
    if (std::find(sUnlistedRoots.begin(), sUnlistedRoots.end(), root) == sUnlistedRoots.end()) {
        sUnlistedRoots.push_back(root);
        // The cached list does not hold the new root yet; invalidating it makes the loadVolumes
        // below rebuild with it, even within the same second.
        sVolumesValid = false;
    }
    loadVolumes();
    for (const PFS_VOLUME &v : sVolumes)
        if (v.root == root) return &v;
    // Reached when loadVolumes could not list the root, for instance because volumeAt found its
    // name not convertible.
    return nullptr;
}

// Caller holds sLock. canon is a canonical folder path, st its stat.
static int16_t dirIdLocked(const std::string &canon, const struct stat &st, int16_t *vRefNum, int32_t *dirID)
{
    loadVolumes();
    const PFS_VOLUME *best = nullptr;
    // Mounts nest, so the longest matching root wins: for /mnt/a/x, /mnt/a beats /.
    for (const PFS_VOLUME &v : sVolumes)
        if (underRoot(canon, v.root) && (!best || v.root.size() > best->root.size())) best = &v;
    struct stat rs;
    // A matching path is not enough. If the root is on another device, the folder belongs to a
    // file system the list does not know.
    if (!best || stat(best->root.c_str(), &rs) != 0 || rs.st_dev != st.st_dev) best = unlistedVolume(canon, st.st_dev);
    if (!best) return PFS_ERR_NO_VOLUME;
    *vRefNum = best->vRefNum;
    // A volume's root has the fixed id 2 and takes no place in the registry.
    if (canon == best->root) {
        *dirID = 2;
        return PFS_OK;
    }
    const auto key = std::make_pair(st.st_dev, st.st_ino);
    auto it = sDirByNode.find(key);
    if (it != sDirByNode.end()) {
        DirEntry &e = sDirs[it->second];
        // Met again, possibly under another path after a rename: the id stays and the stored path
        // is renewed.
        e.path = canon;
        e.vRefNum = best->vRefNum;
        *dirID = it->second;
        return PFS_OK;
    }
    if (sNextDirID == INT32_MAX) return PFS_ERR_TOO_MANY;
    const int32_t id = sNextDirID++;
    sDirs[id] = DirEntry{best->vRefNum, st.st_dev, st.st_ino, canon};
    sDirByNode[key] = id;
    *dirID = id;
    return PFS_OK;
}

int16_t PFS_DIR_ID(const std::string &path, int16_t *vRefNum, int32_t *dirID)
{
    char buf[PATH_MAX];
    if (path.empty() || !realpath(path.c_str(), buf)) return errno == ENOENT ? int16_t(PFS_ERR_DIR_NOT_FOUND) : PFS_ERRNO(errno);
    struct stat st;
    if (stat(buf, &st) != 0) return PFS_ERRNO(errno);
    if (!S_ISDIR(st.st_mode)) return PFS_ERR_DIR_NOT_FOUND;
    int16_t v;
    int32_t d;
    // The disk has been consulted by now, and the lock covers only the registry work. Results go
    // through locals, so the caller's variables stay unchanged on an error.
    std::lock_guard<std::mutex> g(sLock);
    const int16_t err = dirIdLocked(buf, st, &v, &d);
    if (err) return err;
    if (vRefNum) *vRefNum = v;
    if (dirID) *dirID = d;
    return PFS_OK;
}

// Caller holds sLock. Both 0 and 2 name the volume's root; other ids must be registered for this
// very volume.
static int16_t dirPathLocked(int16_t vRefNum, int32_t dirID, std::string &path)
{
    if (dirID == 0 || dirID == 2) {
        const PFS_VOLUME *v = findVolume(vRefNum);
        if (!v) return PFS_ERR_NO_VOLUME;
        path = v->root;
        return PFS_OK;
    }
    auto it = sDirs.find(dirID);
    if (it == sDirs.end() || it->second.vRefNum != vRefNum) return PFS_ERR_DIR_NOT_FOUND;
    struct stat st;
    // Another folder may stand at the stored path by now. Comparing device and inode refuses it,
    // so an id never leads to the wrong folder.
    if (stat(it->second.path.c_str(), &st) != 0 || st.st_dev != it->second.dev || st.st_ino != it->second.ino)
        return PFS_ERR_DIR_NOT_FOUND;
    path = it->second.path;
    return PFS_OK;
}

int16_t PFS_DIR_PATH(int16_t vRefNum, int32_t dirID, std::string &path)
{
    std::lock_guard<std::mutex> g(sLock);
    return dirPathLocked(vRefNum, dirID, path);
}

static std::string joinPath(const std::string &dir, const std::string &component)
{
    return dir == "/" ? "/" + component : dir + "/" + component;
}

// Only the folder is checked, not the object in it, so the path of a file still to be created can
// be asked for. Without a name the result is the folder itself.
int16_t PFS_OBJ_PATH(int16_t vRefNum, int32_t dirID, const uint8_t *name, std::string &path)
{
    std::lock_guard<std::mutex> g(sLock);
    if (!name || name[0] == 0) return dirPathLocked(vRefNum, dirID, path);
    // Id 1 stands for the parent of the root, where the only object is the volume itself; its name
    // has to match byte for byte. PFS_PATH_SPLIT produces this form.
    if (dirID == 1) {
        const PFS_VOLUME *v = findVolume(vRefNum);
        if (!v) return PFS_ERR_NO_VOLUME;
        if (v->name.size() != name[0] || memcmp(v->name.data(), name + 1, name[0]) != 0) return PFS_ERR_NOT_FOUND;
        path = v->root;
        return PFS_OK;
    }
    std::string component;
    if (const int16_t err = PFS_NAME_TO_UNIX(name, component)) return err;
    std::string dir;
    if (const int16_t err = dirPathLocked(vRefNum, dirID, dir)) return err;
    path = joinPath(dir, component);
    return PFS_OK;
}

int16_t PFS_PATH_SPLIT(const std::string &path, int16_t *vRefNum, int32_t *dirID, uint8_t *name)
{
    if (path.empty() || path[0] != '/') return PFS_ERR_PARAM;
    std::string p = path;
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    const size_t slash = p.find_last_of('/');
    const std::string parent = slash == 0 ? "/" : p.substr(0, slash);
    const std::string last = p.substr(slash + 1);
    if (last.empty() || last == "." || last == "..") {
        // the root of the file system, or a path ending in a dot name:
        // resolve it and split the canonical form
        char buf[PATH_MAX];
        if (!realpath(p.c_str(), buf)) return PFS_ERRNO(errno);
        // The canonical form has no trailing slash or dot name, so this recursion goes one level
        // deep. "/" is excluded because its last part is empty every time and would recurse
        // without end.
        if (std::string(buf) != "/" && std::string(buf) != p) return PFS_PATH_SPLIT(buf, vRefNum, dirID, name);
    }
    // a volume's root: (volume, 1, its name)
    {
        char buf[PATH_MAX];
        struct stat st;
        if (realpath(p.c_str(), buf) && stat(buf, &st) == 0 && S_ISDIR(st.st_mode)) {
            std::lock_guard<std::mutex> g(sLock);
            loadVolumes();
            // The folder counts as covered when some volume above it is on its device; otherwise
            // unlistedVolume adds the missing volume before the search below.
            const bool listed = std::any_of(sVolumes.begin(), sVolumes.end(), [&](const PFS_VOLUME &v) {
                struct stat rs;
                return underRoot(buf, v.root) && stat(v.root.c_str(), &rs) == 0 && rs.st_dev == st.st_dev;
            });
            if (!listed) unlistedVolume(buf, st.st_dev);
            for (const PFS_VOLUME &v : sVolumes) {
                if (v.root != buf) continue;
                struct stat rs;
                if (stat(v.root.c_str(), &rs) != 0 || rs.st_dev != st.st_dev) continue;
                if (vRefNum) *vRefNum = v.vRefNum;
                if (dirID) *dirID = 1;
                if (name) {
                    name[0] = uint8_t(v.name.size());
                    memcpy(name + 1, v.name.data(), v.name.size());
                }
                return PFS_OK;
            }
        }
    }
    // The lock was released with the block above, which matters because PFS_DIR_ID takes it again.
    // Only the parent is resolved, so the last part need not exist.
    uint8_t n[256];
    if (const int16_t err = PFS_NAME_FROM_UNIX(last, n)) return err;
    int16_t v;
    int32_t d;
    if (const int16_t err = PFS_DIR_ID(parent, &v, &d)) return err;
    if (vRefNum) *vRefNum = v;
    if (dirID) *dirID = d;
    if (name) memcpy(name, n, size_t(n[0]) + 1);
    return PFS_OK;
}

// For a folder moved from /a/b to /c, the entry /a/b/d becomes /c/d, since the kept tail begins
// with its slash. Without this call, ids below the old path would fail in dirPathLocked until each
// folder was met again.
void PFS_DIR_MOVED(const std::string &from, const std::string &to)
{
    std::lock_guard<std::mutex> g(sLock);
    for (auto &[id, e] : sDirs) {
        if (e.path == from)
            e.path = to;
        else if (underRoot(e.path, from) && from != "/")
            e.path = to + e.path.substr(from.size());
    }
}

/* ---- catalog entries -------------------------------------------------- */

static void putBE16(uint8_t *p, uint16_t v) { p[0] = uint8_t(v >> 8); p[1] = uint8_t(v); }
// Stored most significant byte first whatever the host's order, so 0x66647270 is written as 66 64
// 72 70.
static void putBE32(uint8_t *p, uint32_t v) { putBE16(p, uint16_t(v >> 16)); putBE16(p + 2, uint16_t(v)); }
static uint16_t getBE16(const uint8_t *p) { return uint16_t((p[0] << 8) | p[1]); }
static uint32_t getBE32(const uint8_t *p) { return (uint32_t(getBE16(p)) << 16) | getBE16(p + 2); }

int16_t PFS_CATINFO_GET_BRIEF(const std::string &path, PFS_CATINFO *out, struct stat *lsOut)
{
    struct stat ls;
    if (lstat(path.c_str(), &ls) != 0) return PFS_ERRNO(errno);
    PFS_CATINFO c{};
    // For anything but a link, the lstat result already describes the object and no second call is
    // made.
    struct stat st = ls;
    if (S_ISLNK(ls.st_mode)) {
        c.alias = 1;
        // A dangling link fails this stat and remains a plain alias, not an error.
        if (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) c.aliasToFolder = 1;
    } else {
        c.folder = S_ISDIR(ls.st_mode) ? 1 : 0;
    }
    uint8_t raw[16];
    // The attribute wins over the companion and must be exactly 16 bytes long. Links are skipped
    // because getxattr follows them and would return the target's information.
    if (!c.alias && (getxattr(path.c_str(), kFinfoAttr, raw, sizeof raw) == ssize_t(sizeof raw) ||
                     (!c.folder && PFS_COMPANION_FINFO(path, raw) == PFS_OK))) {
        c.hasFinfo = 1;
        c.finfo.type = getBE32(raw);
        c.finfo.creator = getBE32(raw + 4);
        c.finfo.flags = getBE16(raw + 8);
        c.finfo.v = int16_t(getBE16(raw + 10));
        c.finfo.h = int16_t(getBE16(raw + 12));
        c.finfo.folder = int16_t(getBE16(raw + 14));
    }
    if (c.alias) {
        // The alias bit is derived from the link on every read; PFS_FINFO_SET masks it out so that
        // it never reaches the disk.
        c.finfo.flags |= 0x8000;
        if (c.aliasToFolder) c.finfo.type = 0x66647270;   // 'fdrp'
    }
    *out = c;
    if (lsOut) *lsOut = ls;
    return PFS_OK;
}

int16_t PFS_CATINFO_GET(const std::string &path, PFS_CATINFO *out)
{
    PFS_CATINFO c;
    struct stat ls{};
    if (const int16_t err = PFS_CATINFO_GET_BRIEF(path, &c, &ls)) return err;
    c.dataSize = S_ISREG(ls.st_mode) ? uint64_t(ls.st_size) : 0;
    if (S_ISREG(ls.st_mode) && PFS_RSRC_SIZE(path, &c.rsrcSize) != PFS_OK) c.rsrcSize = 0;   // unreadable: none
    c.modified = int64_t(ls.st_mtim.tv_sec);
    // The creation date has three sources in falling order: the stored attribute, the file
    // system's birth time, and this modification time when neither is available.
    c.created = c.modified;
    uint8_t cr[8];
    struct statx sx;
    if (!c.alias && getxattr(path.c_str(), kCreatedAttr, cr, sizeof cr) == ssize_t(sizeof cr)) {
        c.created = int64_t((uint64_t(getBE32(cr)) << 32) | getBE32(cr + 4));
    } else if (statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BTIME, &sx) == 0 &&
               (sx.stx_mask & STATX_BTIME)) {
        c.created = int64_t(sx.stx_btime.tv_sec);
    }
    if (c.folder) {
        // Asking about a folder registers it and takes sLock, so this function must not be called
        // with the lock held.
        if (const int16_t err = PFS_DIR_ID(path, &c.vRefNum, &c.dirID)) return err;
    }
    *out = c;
    return PFS_OK;
}

static bool attrUnsupported(int e) { return e == ENOTSUP || e == EOPNOTSUPP; }

int16_t PFS_FINFO_SET(const std::string &path, const PFS_FINFO *info)
{
    if (!info) return PFS_ERR_PARAM;
    uint8_t raw[16];
    // This layout has to match PFS_CATINFO_GET_BRIEF: type at 0, creator at 4, flags at 8, v at
    // 10, h at 12 and folder at 14, all big-endian.
    putBE32(raw, info->type);
    putBE32(raw + 4, info->creator);
    putBE16(raw + 8, uint16_t(info->flags & 0x7FFF));   // the alias bit is the link's, not stored
    putBE16(raw + 10, uint16_t(info->v));
    putBE16(raw + 12, uint16_t(info->h));
    putBE16(raw + 14, uint16_t(info->folder));
    const bool noAttr = setxattr(path.c_str(), kFinfoAttr, raw, sizeof raw, 0) != 0;
    if (noAttr && !attrUnsupported(errno)) return PFS_ERRNO(errno);
    // Other machines read the companion: one that exists says the same; where
    // there are no user attributes it is the only place to keep it.
    return PFS_COMPANION_SET_FINFO(path, raw, noAttr);
}

// A null pointer leaves that date alone.
int16_t PFS_DATES_SET(const std::string &path, const int64_t *modified, const int64_t *created)
{
    if (modified) {
        struct timespec ts[2];
        ts[0].tv_sec = 0;
        // UTIME_OMIT keeps the access time as it is; a zero here would set it to 1970.
        ts[0].tv_nsec = UTIME_OMIT;
        ts[1].tv_sec = time_t(*modified);
        ts[1].tv_nsec = 0;
        if (utimensat(AT_FDCWD, path.c_str(), ts, 0) != 0) return PFS_ERRNO(errno);
    }
    if (created) {
        uint8_t cr[8];
        // The unsigned cast keeps the bit pattern, so dates before 1970 survive: -1 is stored as
        // eight FF bytes and read back as -1.
        putBE32(cr, uint32_t(uint64_t(*created) >> 32));
        putBE32(cr + 4, uint32_t(uint64_t(*created)));
        // Where attributes are unsupported the date is dropped without an error, and
        // PFS_CATINFO_GET falls back to its other sources.
        if (setxattr(path.c_str(), kCreatedAttr, cr, sizeof cr, 0) != 0 && !attrUnsupported(errno))
            return PFS_ERRNO(errno);
    }
    return PFS_OK;
}

// Case is ignored first, then the shorter name comes first, and only names equal but for case are
// compared by bytes, "A" before "a". That last step keeps distinct names from ever comparing
// equal, so the listing order does not depend on readdir.
static bool catalogLess(const std::string &a, const std::string &b)
{
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; i++) {
        // tolower is undefined for negative values, so bytes above 127 have to be made unsigned
        // first.
        const int x = tolower(uint8_t(a[i])), y = tolower(uint8_t(b[i]));
        if (x != y) return x < y;
    }
    if (a.size() != b.size()) return a.size() < b.size();
    return a < b;
}

int16_t PFS_LIST(const std::string &dirPath, std::vector<std::string> &names)
{
    DIR *d = opendir(dirPath.c_str());
    if (!d) return errno == ENOENT ? int16_t(PFS_ERR_DIR_NOT_FOUND) : PFS_ERRNO(errno);
    std::vector<std::string> list;
    while (const struct dirent *e = readdir(d)) {
        // Companions are left out because they belong to their files and are not objects of their
        // own.
        if (!strcmp(e->d_name, ".") || !strcmp(e->d_name, "..") || PFS_IS_COMPANION(e->d_name)) continue;
        list.emplace_back(e->d_name);
    }
    closedir(d);
    std::sort(list.begin(), list.end(), catalogLess);
    names = std::move(list);
    return PFS_OK;
}

int16_t PFS_RESOLVE(const std::string &path, std::string &target)
{
    char buf[PATH_MAX];
    if (!realpath(path.c_str(), buf)) return PFS_ERRNO(errno);
    target = buf;
    return PFS_OK;
}

unsigned PFS_CREATE_MODE(const std::string &path, bool folder)
{
    const size_t slash = path.find_last_of('/');
    const std::string parent = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    struct stat st;
    // A folder closed to group and others passes that privacy on: in one with mode 0700 a new file
    // gets 0600, in one with 0755 it gets 0644. If the parent cannot be read, the open modes
    // apply.
    const bool ownerOnly = stat(parent.c_str(), &st) == 0 && (st.st_mode & 077) == 0;
    if (folder) return ownerOnly ? 0700 : 0755;
    return ownerOnly ? 0600 : 0644;
}
