/*
 * fsobj.cpp -- file-system objects: specifications, ":" paths, properties,
 * the busy test and folder iteration, over the platform's file system
 * (platform/fsys.h) and the FT_ layer.
 *
 * The platform reference of an object is its path; the catalog is lstat,
 * stat and the Finder information attribute. A file is "locked" when nobody
 * may write it (no write permission bit), "invisible" by its Finder flag.
 *
 * Busy test: a file is still being written unless
 *  (1) its creation date is not the copy-in-progress date,
 *  (2) it was last read at least 16 seconds ago,
 *  (3) it was last changed more than the busy delay ago, and
 *  (4) it is locked, or no other process holds it open: an open for reading
 *      and writing and a write lease (fcntl), which the kernel grants only
 *      while no other descriptor of the file is open, both succeed. Where
 *      the file system grants no leases (network volumes) (4) is the open
 *      alone.
 * "Now" is the wall clock (platform/wallclock.h), which tests fix.
 *
 * A lease broken by another opener is signalled with SIGIO, whose default
 * action ends the process; these leases live a moment and want no notice,
 * so SIGIO is ignored (unless the program handles it) before the first.
 */
#include "core/fsobj.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <vector>

#include "core/core.h"
#include "core/dirs.h"
#include "core/files.h"
#include "core/memory.h"
#include "core/message.h"
#include "core/mount.h"
#include "core/strings.h"
#include "platform/fsys.h"
#include "platform/wallclock.h"

// Seconds from the start of 1904, where the 32-bit stamps used here begin, to the start of 1970,
// where Unix time begins. Add it to go from Unix to 1904 time, subtract it for the way back.
static constexpr int64_t k1904To1970 = 2082844800;
static constexpr uint32_t kMagicBusyCreation = 1329266096;   // 1946-02-14 00:34:56, local
static constexpr uint16_t kFinderInvisible = 0x4000;

// Universal Unix seconds -> local CPT time stamp.
static void unixToCpt(int64_t unixSecs, CPT *out)
{
    // Adds the zone's offset first, then moves the epoch: Unix 0 in a zone one hour ahead gives
    // 3600 + 2082844800 = 2082848400. The sum is made in 64 bits and then clamped, because a plain
    // cast would wrap: times before 1904 become 0, and local times past 2040-02-06 06:28:15 stay
    // at the largest 32-bit value.
    const int64_t mac = unixSecs + PLAT_GMT_OFFSET(unixSecs) + k1904To1970;
    APPLE2CPT(mac < 0 ? 0 : mac > int64_t(UINT32_MAX) ? UINT32_MAX : uint32_t(mac), out);
}

static int64_t nowUnix(void)
{
    int64_t s = 0;
    int32_t us = 0;
    PLAT_TIME_OF_DAY(&s, &us);
    return s;
}

/* ---- specifications ------------------------------------------------------------ */

uint32_t _CP_FS_OBJ_SPEC_VALIDATE(const CP_FSSPEC *spec)
{
    // The bits build on each other. A folder id counts only together with a volume number, and
    // IS_NAMED needs volume, folder and name. A name alone sets just the name bit, and a path sets
    // its own bit without making the specification a volume, folder or named object.
    if (!spec) return 0;
    uint32_t v = 0;
    if (spec->name[0]) v |= CP_FS_OBJ_V_NAME;
    if (spec->vRefNum) v |= CP_FS_OBJ_V_VOLUME | CP_FS_OBJ_V_IS_VOL;
    if (spec->vRefNum && spec->parID) v |= CP_FS_OBJ_V_DIR | CP_FS_OBJ_V_IS_DIR;
    if (spec->path[0]) v |= CP_FS_OBJ_V_PATH;
    if ((v & CP_FS_OBJ_V_IS_DIR) && (v & CP_FS_OBJ_V_NAME)) v |= CP_FS_OBJ_V_IS_NAMED;
    return v;
}

int32_t CP_FS_OBJ_KIND(const CP_FSSPEC *spec)
{
    // The most specific kind is tested first, since a named object also carries the folder and
    // volume bits, and a folder the volume bit. A null specification, or one that holds only a
    // path or a name, gives NONE.
    const uint32_t v = _CP_FS_OBJ_SPEC_VALIDATE(spec);
    if (v & CP_FS_OBJ_V_IS_NAMED) return CP_FS_OBJ_KIND_NAMED;
    if (v & CP_FS_OBJ_V_IS_DIR) return CP_FS_OBJ_KIND_FOLDER;
    if (v & CP_FS_OBJ_V_IS_VOL) return CP_FS_OBJ_KIND_VOLUME;
    return CP_FS_OBJ_KIND_NONE;
}

void CP_FS_OBJ_FSPEC_INIT(CP_FSSPEC *spec)
{
    if (spec) memset(spec, 0, sizeof *spec);
}

void CP_FS_OBJ_FSPEC_MAKE(int32_t kind, const CP_FSSPEC *source, const uint8_t *name, CP_FSSPEC *out)
{
    // Kinds other than NAMED and FOLDER leave out untouched, as does NAMED without a name. source
    // and out may be the same specification.
    if (!source || !out) return;
    if (kind == CP_FS_OBJ_KIND_NAMED) {
        if (!name) return;
        uint8_t n[256];
        // The name is saved before out is overwritten. With name pointing at out->name, the
        // structure copy below would otherwise replace it with the source's name. A length byte of
        // 255 makes 256 bytes, which just fills the buffer.
        memcpy(n, name, size_t(name[0]) + 1);   // name may lie inside out
        if (out != source) *out = *source;
        memcpy(out->name, n, size_t(n[0]) + 1);
    } else if (kind == CP_FS_OBJ_KIND_FOLDER) {
        if (out != source) *out = *source;
        out->name[0] = 0;
    }
}

int32_t CP_FS_OBJ_FSPEC_EQUAL(const CP_FSSPEC *a, const CP_FSSPEC *b)
{
    // The path field takes no part in the comparison: volume number, folder id and name decide. A
    // null on either side is unequal.
    return a && b && a->vRefNum == b->vRefNum && a->parID == b->parID && STR_COMPARE(a->name, b->name) == 0;
}

int32_t CP_FS_OBJ_EQUAL(const CP_FSSPEC *a, const CP_FSSPEC *b, uint32_t flags)
{
    // Each flag adds a condition: 16 the name, 32 volume and folder id, 64 the volume alone. With
    // none of them set, two specifications that are not null count as equal.
    if (!a || !b) return 0;
    if ((flags & 16) && STR_COMPARE(a->name, b->name) != 0) return 0;
    if ((flags & 32) && (a->vRefNum != b->vRefNum || a->parID != b->parID)) return 0;
    if ((flags & 64) && a->vRefNum != b->vRefNum) return 0;
    return 1;
}

// The path of the folder a specification is in (or is, without a name).
static int16_t folderOf(const CP_FSSPEC *spec, std::string &path)
{
    // Works on a copy with the name cleared, so the caller's specification stays whole. Like the
    // platform calls it wraps, it returns 0 for success, the opposite of the CP_FS_OBJ_ functions,
    // which return 1.
    CP_FSSPEC f = *spec;
    f.name[0] = 0;
    return FT_SPEC_TO_PATH(&f, path);
}

// Volume and id of an existing folder into a specification (whose fields
// are not aligned for the platform's outputs).
static int16_t dirIdOf(const std::string &path, CP_FSSPEC *spec)
{
    int16_t v = 0;
    int32_t d = 0;
    // On an error the specification keeps its old volume and id, as both are stored only after the
    // call has succeeded.
    if (const int16_t err = PFS_DIR_ID(path, &v, &d)) return err;
    spec->vRefNum = v;
    spec->parID = d;
    return PFS_OK;
}

static void reportRef(const char *text, int16_t err, const uint8_t *name)
{
    char info[256];
    STR_P2C(name, info);
    CP_CORE_MESSAGEC(text, err, info, "[CPFS]", 0, 0);
}

int32_t _CP_FS_OBJ_MAC_FSPEC2FSREF(const CP_FSSPEC *spec, std::string &ref)
{
    if (!spec) return 0;
    int16_t err = FT_SPEC_TO_PATH(spec, ref);
    struct stat st;
    // lstat looks at the object itself, so a symbolic link whose target is missing still passes
    // here. Callers that need the target call stat afterwards and fail there.
    if (!err && lstat(ref.c_str(), &st) != 0) err = PFS_ERRNO(errno);
    if (!err) return 1;
    // A missing object (or the folder it should be in) is no error.
    if (err != PFS_ERR_NOT_FOUND && err != PFS_ERR_DIR_NOT_FOUND) reportRef("PBMakeFSRefSync Error", err, spec->name);
    return 0;
}

int32_t CP_FS_OBJ_GET_CHILD(const CP_FSSPEC *folder, CP_FSSPEC *out, const uint8_t *name, uint32_t flags)
{
    // The folder must be given by id; a specification that holds only a path is refused.
    if (!folder || !out || !name || !folder->parID) return 0;
    std::string dir, component;
    if (folderOf(folder, dir) || PFS_NAME_TO_UNIX(name, component)) return 0;
    // The root already ends in a slash, so joining it like other folders would give "//name".
    const std::string path = dir == "/" ? "/" + component : dir + "/" + component;
    struct stat st;
    if (stat(path.c_str(), &st) != 0) {
        // Flag 4 creates the folder, but only when the name is really absent. Other failures of
        // stat, such as a folder on the way that may not be searched, return 0 without trying to
        // create anything.
        if (!(flags & 4) || errno != ENOENT) return 0;
        if (mkdir(path.c_str(), PFS_CREATE_MODE(path, true)) != 0) {
            reportRef("DirCreate Error", PFS_ERRNO(errno), name);
            return 0;
        }
    } else if (!S_ISDIR(st.st_mode)) {
        return 0;
    }
    // The result is built apart and stored at the end, so a failure leaves out as it was and out
    // may be the same specification as folder. It carries the child's own id and no name, which
    // makes it a folder specification.
    CP_FSSPEC s{};
    if (dirIdOf(path, &s)) return 0;
    *out = s;
    return 1;
}

int32_t CP_FS_OBJ_GET_PARENT(const CP_FSSPEC *spec, CP_FSSPEC *out)
{
    if (!spec || !out) return 0;
    CP_FSSPEC s{};
    // An object with a name lies in the folder its volume and id already describe, so dropping the
    // name gives the parent without touching the disk. Only a specification by path alone needs
    // the lookup.
    if (spec->name[0]) {
        s.vRefNum = spec->vRefNum;
        s.parID = spec->parID;
        if (!s.vRefNum && !s.parID) {   // a specification by path alone
            std::string dir;
            if (folderOf(spec, dir) || dirIdOf(dir, &s)) return 0;
        }
        *out = s;
        return 1;
    }
    // Without a name the specification is the folder itself. Its path is split into parent and own
    // name; the parent's volume and id are the answer and the name is dropped.
    std::string path;
    if (folderOf(spec, path)) return 0;
    uint8_t ownName[256];
    int16_t v = 0;
    int32_t d = 0;
    if (PFS_PATH_SPLIT(path, &v, &d, ownName)) return 0;   // the folder's (parent, name)
    s.vRefNum = v;
    s.parID = d;
    *out = s;
    return 1;
}

int32_t CP_FS_OBJ_VALIDATE_FILENAME(CP_FSSPEC *spec, uint8_t *name)
{
    // A specification takes precedence: when one is given, its name is corrected in place and the
    // second argument is ignored.
    if (spec) {
        FT_FIX_FILENAME(spec->name);
        return 1;
    }
    if (!name) return 0;
    FT_FIX_FILENAME(name);
    return 1;
}

int32_t _CP_FS_OBJ_MAC_FINDVOLUME(const uint8_t *name, int16_t *vRefNum)
{
    if (!name || !name[0]) return 0;
    int16_t v = 0;
    // The result can be 1 while *vRefNum keeps its old value, namely when only the temporary
    // volumes know the name. A caller must therefore set the variable beforehand, as
    // CP_FS_OBJ_FSPEC_FROM_PATHNAME does with 0.
    if (!FT_FIND_VOL(name, &v)) return _CP_FS_OBJ_TEMPVOL_FIND(name);   // mounted here: no number
    if (vRefNum) *vRefNum = v;
    return 1;
}

int32_t CP_FS_OBJ_FSPEC_TO_PATHNAME(const CP_FSSPEC *spec, uint8_t *out, uint32_t)
{
    if (!out) return 0;
    // Two zero bytes make out empty both as a length-prefixed string and as a C string read from
    // out + 1. The zero stored after the text at the end keeps that double form for the finished
    // path.
    out[0] = out[1] = 0;
    if (!spec || CP_FS_OBJ_KIND(spec) == CP_FS_OBJ_KIND_NONE) {
        // A specification of no kind is still accepted if it holds an absolute platform path.
        if (!spec || !(spec->path[0] == '/')) return 0;
    }
    CP_FSSPEC folder = *spec;
    folder.name[0] = 0;
    uint8_t path[256];
    if (FT_FSSpec2PATHNAME(&folder, path)) return 0;
    if (size_t(path[0]) + spec->name[0] < 255) STR_ADD(path, spec->name);
    memcpy(out, path, size_t(path[0]) + 1);
    out[path[0] + 1] = 0;
    return 1;
}

// Walks the path one component at a time. For "Disk:Docs:a.txt" the volume is "Disk", "Docs" must
// be an existing folder whose id goes into s, and "a.txt" becomes the name. "Disk:Docs:" ends
// after the folder and gives a folder specification; "Disk" alone gives the volume's top folder.
// out is written only on success.
int32_t CP_FS_OBJ_FSPEC_FROM_PATHNAME(CP_FSSPEC *out, const uint8_t *path, uint32_t)
{
    if (!out || !path || !path[0]) return 0;
    CP_FSSPEC s{};
    // 2 is the id of a volume's top folder; it stands until a deeper folder replaces it.
    s.parID = 2;
    const std::string text = STR_TEXT(path);
    const size_t colon = text.find(':');
    uint8_t vol[256];
    STR_SET_TEXT(vol, text.substr(0, colon), 255);
    int16_t vRefNum = 0;
    if (!_CP_FS_OBJ_MAC_FINDVOLUME(vol, &vRefNum)) return 0;
    s.vRefNum = vRefNum;
    std::string dir;
    if (PFS_DIR_PATH(s.vRefNum, 2, dir)) return 0;
    // Without a colon the position is the end of the text, so the loop does not run and the
    // volume's top folder is the result.
    size_t at = colon == std::string::npos ? text.size() : colon + 1;
    while (at < text.size()) {
        const size_t next = text.find(':', at);
        const bool last = next == std::string::npos;
        uint8_t name[256];
        STR_SET_TEXT(name, text.substr(at, last ? std::string::npos : next - at), 255);
        std::string component;
        if (PFS_NAME_TO_UNIX(name, component)) return 0;
        const std::string p = dir == "/" ? "/" + component : dir + "/" + component;
        if (last) {   // the object itself, which need not exist yet
            memcpy(s.name, name, size_t(name[0]) + 1);
            break;
        }
        struct stat st;
        // Every component but the last must be an existing folder, since the next step needs its
        // id. stat follows links, so a link to a folder can be walked through.
        if (stat(p.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return 0;
        if (dirIdOf(p, &s)) return 0;
        dir = p;
        at = next + 1;
    }
    *out = s;
    return 1;
}

/* ---- properties -------------------------------------------------------------------- */

static bool lockedMode(mode_t m) { return (m & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0; }

// Before any lease: a broken one must not end the program.
static void quietLeaseBreaks(void)
{
    static std::once_flag once;
    std::call_once(once, [] {
        struct sigaction old{};
        // With SA_SIGINFO set the handler lies in another member of the structure, so sa_handler
        // is compared only without that flag. The check runs once per process: a default action
        // restored later is not replaced again.
        if (sigaction(SIGIO, nullptr, &old) == 0 && !(old.sa_flags & SA_SIGINFO) && old.sa_handler == SIG_DFL) {
            struct sigaction ignore{};
            ignore.sa_handler = SIG_IGN;
            sigemptyset(&ignore.sa_mask);
            sigaction(SIGIO, &ignore, nullptr);
        }
    });
}

// Rule (4): nobody else holds the file open.
static bool openElsewhere(const std::string &path, const uint8_t *name)
{
    // O_NONBLOCK makes the open fail at once with EWOULDBLOCK when another process holds a
    // conflicting lease; without it the call would wait until that lease is given up. O_NOFOLLOW
    // refuses a symbolic link as the last component.
    const int fd = open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        const int16_t err = PFS_ERRNO(errno);
        if (errno == EWOULDBLOCK || errno == ETXTBSY) return true;   // another's lease or a running program
        // Where the answer is in doubt the file counts as in use: a refused open gives true, and
        // so does an unexpected error, which is also reported. Only a file or volume that has gone
        // gives false.
        if (err == PFS_ERR_PERM || err == PFS_ERR_BUSY) return true;
        if (err == PFS_ERR_NO_VOLUME || err == PFS_ERR_NOT_FOUND) return false;
        reportRef("open Error (File in Use)", err, name);
        return true;
    }
    bool busy = false;
    quietLeaseBreaks();
    // The lease is only a probe and is given back at once, so that other openers are not held up
    // by it. Descriptors of this very process count as well: a file the program itself has open
    // tests as busy.
    if (fcntl(fd, F_SETLEASE, F_WRLCK) == 0) {
        fcntl(fd, F_SETLEASE, F_UNLCK);
    } else if (errno == EAGAIN || errno == EBUSY) {
        busy = true;   // another descriptor is open
    }
    // EINVAL (no leases here) or EACCES (not the owner): the open decides.
    close(fd);
    return busy;
}

// Another descriptor holds the file open for writing: a read lease, which
// only a file nobody writes can take, is refused.
static bool openForWriting(const std::string &path)
{
    // The open must be read-only, because the kernel grants a read lease only on a descriptor
    // opened that way. Unlike openElsewhere, this test takes doubt as "not in use": an open
    // refused for lack of permission gives false.
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return errno == EWOULDBLOCK || errno == ETXTBSY;
    bool busy = false;
    quietLeaseBreaks();
    if (fcntl(fd, F_SETLEASE, F_RDLCK) == 0) fcntl(fd, F_SETLEASE, F_UNLCK);
    else busy = errno == EAGAIN || errno == EBUSY;   // EINVAL, EACCES: no leases here, nothing known
    close(fd);
    return busy;
}

static uint8_t busyTest(const std::string &path, const struct stat &st, int64_t created, const uint8_t *name)
{
    // The constant is a local 1904 stamp while created is universal Unix time, so it is converted
    // once: 1329266096 - 2082844800 = -753578704, then less the zone's offset. One hour ahead of
    // GMT the value compared is -753582304.
    const int64_t magicLocal = int64_t(kMagicBusyCreation) - k1904To1970;
    const int64_t magic = magicLocal - PLAT_GMT_OFFSET(magicLocal);
    if (created == magic) {
        char info[256];
        STR_P2C(name, info);
        CP_CORE_MESSAGEC("kMagicBusyCreationDate Detected", 0, info, "[CPFS]", 0, 2);
        return 1;
    }
    const int64_t now = nowUnix();
    // Read 15 seconds ago is busy, 16 is not. An access time in the future gives a negative
    // difference and so counts as busy too.
    if (now - int64_t(st.st_atim.tv_sec) < 16) return 1;
    const CP_APBE_BEHA *b = CP_CORE_GET_BEHAVIOR();
    // A missing behavior record or a quiet time of 0 means 120 seconds. The limit itself is still
    // busy: changed 120 seconds ago returns 1, 121 goes on to the next rule.
    const int64_t delay = b && b->fileQuietSecs ? b->fileQuietSecs : 120;
    if (now - int64_t(st.st_mtim.tv_sec) <= delay) return 1;
    // The lock must be tested before the open. An ordinary user may not open a file without write
    // permission for writing, and openElsewhere would take that refusal for use by somebody else.
    // Folders and special files are never opened.
    if (!S_ISREG(st.st_mode) || lockedMode(st.st_mode)) return 0;
    return openElsewhere(path, name) ? 1 : 0;
}

int32_t _CP_FS_OBJ_INFO(const CP_FSSPEC *spec, CPT *modified, CPT *created, CPT *accessed, uint64_t *dataSize,
                        uint64_t *rsrcSize, uint32_t *kind, uint8_t *busy, uint32_t *itemCount)
{
    std::string path;
    if (!_CP_FS_OBJ_MAC_FSPEC2FSREF(spec, path)) return 0;
    struct stat st;
    PFS_CATINFO c;
    // Both lookups finish before the first output is written, so a failure leaves the caller's
    // variables alone. stat follows links: times, data size and kind are those of the target. Each
    // output may be null.
    if (stat(path.c_str(), &st) != 0 || PFS_CATINFO_GET(path, &c)) return 0;
    const bool folder = S_ISDIR(st.st_mode);
    if (modified) unixToCpt(st.st_mtim.tv_sec, modified);
    if (created) unixToCpt(c.created, created);
    if (accessed) unixToCpt(st.st_atim.tv_sec, accessed);
    if (dataSize) *dataSize = folder ? 0 : uint64_t(st.st_size);
    if (rsrcSize) *rsrcSize = folder ? 0 : c.rsrcSize;
    if (kind) *kind = folder ? 2 : 1;
    // The folder is listed only when the count is asked for. A file, or a folder that cannot be
    // listed, gives 0.
    if (itemCount) {
        std::vector<std::string> names;
        *itemCount = folder && !PFS_LIST(path, names) ? uint32_t(names.size()) : 0;
    }
    // Run only on request, since the test may open the file and take a lease on it.
    if (busy) *busy = busyTest(path, st, c.created, spec->name[0] ? spec->name : nullptr);
    return 1;
}

// Total size of a folder: its direct items as an iteration without flags
// lists them; folders inside count 0.
static int32_t folderTotal(const CP_FSSPEC *spec, uint64_t *out)
{
    CP_FS_OBJ_ITERATOR *it = CP_FS_OBJ_ITERATOR_BEGIN(spec, 0, nullptr, 0, 0);
    if (!it) return 0;
    uint64_t total = 0;
    CP_FSSPEC item;
    uint32_t kind = 0;
    // No information record is requested, which spares opening each file for the in-use flag.
    // Invisible items are left out, as the iteration has no CP_FS_OBJ_IT_ALL; a file whose sizes
    // cannot be read adds nothing.
    while (CP_FS_OBJ_ITERATOR_NEXT(it, &item, nullptr, nullptr, &kind)) {
        uint64_t d = 0, r = 0;
        if (kind == 1 && _CP_FS_OBJ_INFO(&item, nullptr, nullptr, nullptr, &d, &r, nullptr, nullptr, nullptr))
            total += d + r;
    }
    CP_FS_OBJ_ITERATOR_END(&it);
    *out = total;
    return 1;
}

// Takes the text after the last dot, at most 5 characters, and returns 1 only for 2 to 4 of them.
// "a.tar.gz" gives "gz" and 1; "a.c" gives "c" but 0; "x.backup" gives "backu" and 0. A leading
// dot counts, so ".txt" gives "txt" and 1. out needs 6 bytes.
static int32_t extensionOf(const uint8_t *name, uint8_t *out)
{
    out[0] = 0;
    if (!name) return 0;
    int32_t dot = -1;
    for (int32_t i = name[0]; i >= 1; i--)
        if (name[i] == '.') {
            dot = i;
            break;
        }
    if (dot < 0) return 0;
    const uint32_t n = std::min<uint32_t>(uint32_t(name[0] - dot), 5);
    out[0] = uint8_t(n);
    memcpy(out + 1, name + dot + 1, n);
    return n >= 2 && n <= 4 && uint32_t(name[0] - dot) <= 4;
}

int32_t CP_FS_OBJ_GET_PROPERTY(const CP_FSSPEC *spec, uint32_t id, void *out)
{
    // The id decides what out must point to: 64 bits for sizes, 32 for item count, type and
    // creator, one byte for busy, a CPT for the dates, and a length-prefixed string for name and
    // extension. Nothing checks this, so a wrong pairing overwrites the caller's memory.
    if (!spec || !out) return 0;
    switch (id) {
    case CP_FS_OBJ_P_DATA_SIZE:
        return _CP_FS_OBJ_INFO(spec, nullptr, nullptr, nullptr, static_cast<uint64_t *>(out), nullptr, nullptr,
                               nullptr, nullptr);
    case CP_FS_OBJ_P_RSRC_SIZE:
        return _CP_FS_OBJ_INFO(spec, nullptr, nullptr, nullptr, nullptr, static_cast<uint64_t *>(out), nullptr,
                               nullptr, nullptr);
    case CP_FS_OBJ_P_TOTAL_SIZE: {
        uint64_t d = 0, r = 0;
        uint32_t kind = 0;
        if (!_CP_FS_OBJ_INFO(spec, nullptr, nullptr, nullptr, &d, &r, &kind, nullptr, nullptr)) return 0;
        // A folder's own sizes are reported as 0 by _CP_FS_OBJ_INFO, so its total has to be added
        // up from its items.
        if (kind == 2) return folderTotal(spec, static_cast<uint64_t *>(out));
        *static_cast<uint64_t *>(out) = d + r;
        return 1;
    }
    case CP_FS_OBJ_P_ITEM_COUNT:
        return _CP_FS_OBJ_INFO(spec, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                               static_cast<uint32_t *>(out));
    case CP_FS_OBJ_P_BUSY:
        return _CP_FS_OBJ_INFO(spec, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, static_cast<uint8_t *>(out),
                               nullptr);
    case CP_FS_OBJ_P_CREATOR:
    case CP_FS_OBJ_P_TYPE: {
        std::string path;
        PFS_CATINFO c;
        if (!_CP_FS_OBJ_MAC_FSPEC2FSREF(spec, path) || PFS_CATINFO_GET(path, &c)) return 0;
        uint32_t type = c.finfo.type;
        if (!c.folder && !c.alias) FT_FIX_FILETYPE(spec->name, &type);   // by extension when none is stored
        *static_cast<uint32_t *>(out) = id == CP_FS_OBJ_P_TYPE ? type : c.finfo.creator;
        return 1;
    }
    case CP_FS_OBJ_P_CREATED:
        return _CP_FS_OBJ_INFO(spec, nullptr, static_cast<CPT *>(out), nullptr, nullptr, nullptr, nullptr, nullptr,
                               nullptr);
    case CP_FS_OBJ_P_MODIFIED:
        return _CP_FS_OBJ_INFO(spec, static_cast<CPT *>(out), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                               nullptr);
    case CP_FS_OBJ_P_ACCESSED:
        return _CP_FS_OBJ_INFO(spec, nullptr, nullptr, static_cast<CPT *>(out), nullptr, nullptr, nullptr, nullptr,
                               nullptr);
    case CP_FS_OBJ_P_NAME: {
        uint8_t *name = static_cast<uint8_t *>(out);
        // With a name in the specification no disk access is needed and the object need not exist.
        // Without one, the folder's own name is looked up from its id; out is emptied first.
        if (spec->name[0]) {
            memcpy(name, spec->name, size_t(spec->name[0]) + 1);
            return 1;
        }
        name[0] = 0;
        return FT_DIRNAME_FROM_DIRID(spec, name) == PFS_OK;
    }
    case CP_FS_OBJ_P_EXTENSION:
        return extensionOf(spec->name, static_cast<uint8_t *>(out));
    default:
        return 0;
    }
}

int32_t CP_FS_OBJ_SET_PROPERTY(const CP_FSSPEC *spec, uint32_t id, const void *value, uint32_t, uint32_t direct)
{
    if (!spec) return 0;
    switch (id) {
    case CP_FS_OBJ_P_DATA_SIZE:
        return 1;   // accepted, no effect
    case CP_FS_OBJ_P_CREATOR:
    case CP_FS_OBJ_P_TYPE: {
        // A null value pointer means that the number is passed in direct instead; the lock
        // property below works the same way, but reads a single byte through the pointer.
        const uint32_t v = value ? *static_cast<const uint32_t *>(value) : direct;
        std::string path;
        PFS_CATINFO c;
        if (!_CP_FS_OBJ_MAC_FSPEC2FSREF(spec, path) || PFS_CATINFO_GET(path, &c)) return 0;
        // The whole Finder record is read, changed in one field and written back, so that type or
        // creator can be set without losing the flags, the position and the other code.
        PFS_FINFO f = c.finfo;
        if (id == CP_FS_OBJ_P_TYPE) f.type = v;
        else f.creator = v;
        if (const int16_t err = PFS_FINFO_SET(path, &f)) {
            reportRef("FSSetCatalogInfo Error", err, spec->name);
            return 0;
        }
        return 1;
    }
    case CP_FS_OBJ_P_LOCKED: {
        const bool lock = (value ? *static_cast<const uint8_t *>(value) : direct) != 0;
        std::string path;
        struct stat st;
        if (!_CP_FS_OBJ_MAC_FSPEC2FSREF(spec, path) || stat(path.c_str(), &st) != 0) return 0;
        if (lockedMode(st.st_mode) == lock) return 1;
        // Locking removes all three write bits, unlocking gives back the owner's alone. Mode 0664
        // becomes 0444 and then 0644: the group's permission does not return.
        const mode_t m = lock ? st.st_mode & ~mode_t(S_IWUSR | S_IWGRP | S_IWOTH) : st.st_mode | S_IWUSR;
        // st_mode also holds the file type; the mask keeps only the permission, set-id and sticky
        // bits for chmod.
        if (chmod(path.c_str(), m & 07777) != 0) {
            reportRef("FSSetCatalogInfo Error", PFS_ERRNO(errno), spec->name);
            return 0;
        }
        return 1;
    }
    default:
        return 0;
    }
}

int32_t CP_FS_OBJ_EXISTS(const CP_FSSPEC *spec)
{
    // The object must also be of the sort the specification describes: a name that turns out to be
    // a folder gives 0. Volumes and specifications by path alone give 0 as well, and so does a
    // link without a target.
    const int32_t kind = CP_FS_OBJ_KIND(spec);
    if (kind != CP_FS_OBJ_KIND_NAMED && kind != CP_FS_OBJ_KIND_FOLDER) return 0;
    std::string path;
    struct stat st;
    if (!_CP_FS_OBJ_MAC_FSPEC2FSREF(spec, path) || stat(path.c_str(), &st) != 0) return 0;
    return kind == CP_FS_OBJ_KIND_NAMED ? !S_ISDIR(st.st_mode) : S_ISDIR(st.st_mode);
}

/* ---- iteration ------------------------------------------------------------------------ */

namespace {
// A snapshot of the names, owned by the iterator. Items added to the folder later do not appear;
// items removed since are skipped when their turn comes.
struct Listing {
    std::vector<std::string> names;   // as the catalog orders them
    size_t next = 0;
    int64_t folderChanged = 0;        // the folder's change time at the begin
    int64_t folderChangedNs = 0;
    int16_t vRefNum = 0;
    int32_t dirID = 0;
};
}

static void changeTime(const std::string &path, int64_t *sec, int64_t *ns)
{
    struct stat st;
    // A failed stat leaves both outputs as they were. CP_FS_OBJ_ITERATOR_NEXT relies on this by
    // presetting them with the recorded time, so a folder that cannot be read counts as unchanged.
    if (stat(path.c_str(), &st) != 0) return;
    *sec = st.st_mtim.tv_sec;
    *ns = st.st_mtim.tv_nsec;
}

// The caller owns the returned iterator and must pass it to CP_FS_OBJ_ITERATOR_END. On a failure
// null is returned and the item count stays 0.
CP_FS_OBJ_ITERATOR *CP_FS_OBJ_ITERATOR_BEGIN(const CP_FSSPEC *folder, uint32_t flags, uint32_t *itemCount,
                                             uint32_t word1, uint32_t word2)
{
    if (itemCount) *itemCount = 0;
    if (!folder) return nullptr;
    auto *listing = new Listing;
    std::string path;
    int16_t err = FT_SPEC_TO_PATH(folder, path);   // a named folder is that folder
    if (!err) err = PFS_DIR_ID(path, &listing->vRefNum, &listing->dirID);
    if (!err) err = PFS_LIST(path, listing->names);
    if (err) {
        CP_CORE_MESSAGEC("FSOpenIterator Error", err, nullptr, "[CPFS]", 0, 0);
        delete listing;
        return nullptr;
    }
    changeTime(path, &listing->folderChanged, &listing->folderChangedNs);
    // The block is raw memory without constructors, which is why listing and path are separate
    // objects that the end deletes by hand. It is cleared so that the record arrays start as null
    // and their counters as 0.
    auto *it = static_cast<CP_FS_OBJ_ITERATOR *>(MEM_NEW_PTR(sizeof(CP_FS_OBJ_ITERATOR), MEM_F_ALLOC | MEM_F_CLEAR));
    if (!it) {
        delete listing;
        return nullptr;
    }
    it->listing = listing;
    it->folderPath = new std::string(path);
    it->folder = *folder;
    it->flags = flags;
    it->word1 = word1;
    it->word2 = word2;
    // Counts the names before filtering, so the iteration may deliver fewer items than this.
    if (itemCount) *itemCount = uint32_t(listing->names.size());
    return it;
}

int32_t CP_FS_OBJ_ITERATOR_NEXT(CP_FS_OBJ_ITERATOR *it, CP_FSSPEC *spec, CP_FS_OBJ_INFO *info,
                                uint8_t *containerChanged, uint32_t *kind)
{
    if (!it || !it->listing) return 0;
    auto *l = static_cast<Listing *>(it->listing);
    const std::string &dir = *it->folderPath;
    if (containerChanged) {
        int64_t s = l->folderChanged, ns = l->folderChangedNs;
        changeTime(dir, &s, &ns);
        *containerChanged = s != l->folderChanged || ns != l->folderChangedNs;
    }
    while (l->next < l->names.size()) {
        // The position moves on before the checks, so a name that is skipped is not met again.
        const std::string &unixName = l->names[l->next++];
        uint8_t name[256];
        if (PFS_NAME_FROM_UNIX(unixName, name)) continue;   // not nameable here
        const std::string path = dir == "/" ? "/" + unixName : dir + "/" + unixName;
        PFS_CATINFO c;
        struct stat st;
        if (PFS_CATINFO_GET_BRIEF(path, &c, &st)) continue;   // gone meanwhile
        const bool folder = c.folder != 0;
        const bool invisible = (c.finfo.flags & kFinderInvisible) != 0;
        // Names with a leading dot count as invisible, just like items with the Finder flag. Of
        // the two filters below, FILES drops folders and FOLDERS drops everything else; set
        // together they let nothing through.
        if (!(it->flags & CP_FS_OBJ_IT_ALL) && (unixName[0] == '.' || invisible)) continue;
        if ((it->flags & CP_FS_OBJ_IT_FILES) && folder) continue;
        if ((it->flags & CP_FS_OBJ_IT_FOLDERS) && !folder) continue;
        if (folder && PFS_DIR_ID(path, &c.vRefNum, &c.dirID)) continue;
        CP_FSSPEC s{};
        CP_FS_OBJ_INFO fi{c.finfo.type, c.finfo.creator, 0, {c.finfo.v, c.finfo.h}, c.finfo.folder};
        // A folder is described by its own id and an empty name, everything else by the id of the
        // folder being listed plus its name. CP_FS_OBJ_KIND therefore tells the two apart, and a
        // returned folder can be handed straight to CP_FS_OBJ_ITERATOR_BEGIN.
        if (folder) {
            s.vRefNum = c.vRefNum;
            s.parID = c.dirID;
            fi.fdType = FT_TYPE_FOLDER;
            fi.fdFlags |= CP_FS_OBJ_F_FOLDER;
        } else {
            s.vRefNum = l->vRefNum;
            s.parID = l->dirID;
            memcpy(s.name, name, size_t(name[0]) + 1);
            if (!c.alias) FT_FIX_FILETYPE(name, &fi.fdType);
        }
        if (!c.alias && lockedMode(st.st_mode)) fi.fdFlags |= CP_FS_OBJ_F_LOCKED;
        // Only when the information is asked for: the test opens the file.
        if (info && !folder && !c.alias && S_ISREG(st.st_mode) && openForWriting(path))
            fi.fdFlags |= CP_FS_OBJ_F_IN_USE;
        if (invisible || unixName[0] == '.') fi.fdFlags |= CP_FS_OBJ_F_INVISIBLE;
        if (c.alias) fi.fdFlags |= CP_FS_OBJ_F_ALIAS;
        if (spec) *spec = s;
        if (info) *info = fi;
        if (kind) *kind = folder ? 2 : 1;
        return 1;
    }
    return 0;
}

int32_t CP_FS_OBJ_ITERATOR_END(CP_FS_OBJ_ITERATOR **variable)
{
    if (!variable || !*variable) return 0;
    CP_FS_OBJ_ITERATOR *it = *variable;
    // The parts go before the block that holds the pointers to them. The two arrays are normally
    // null by now, as CP_FS_OBJ_ITERATOR_GET_ALL hands them over or frees them itself.
    delete static_cast<Listing *>(it->listing);
    delete it->folderPath;
    MEM_DISPOSE_PTR(&it->specs);
    MEM_DISPOSE_PTR(&it->infos);
    MEM_DISPOSE_PTR(variable);
    return 1;
}

uint32_t CP_FS_OBJ_ITERATOR_GET_ALL(CP_FS_OBJ_ITERATOR *it, const CP_FSSPEC *folder, CP_FSSPEC **specs,
                                    CP_FS_OBJ_INFO **infos, uint32_t flags, uint8_t *containerChanged)
{
    if (specs) *specs = nullptr;
    if (infos) *infos = nullptr;
    if (containerChanged) *containerChanged = 0;
    // Three ways to call: with neither iterator nor folder the volumes are listed; with a folder
    // alone a private iterator is made and ended here; with an iterator the collection goes on
    // from its current position and its own flags apply, not the argument.
    if (!it && !folder) return FT_GET_FILES(nullptr, specs, infos, 0);   // the volumes
    CP_FS_OBJ_ITERATOR *own = nullptr;
    if (!it) {
        own = it = CP_FS_OBJ_ITERATOR_BEGIN(folder, flags, nullptr, 0, 0);
        if (!it) return 0;
    }
    it->collecting = 1;
    it->count = it->capacity = 0;
    bool ok = true;
    CP_FSSPEC s;
    CP_FS_OBJ_INFO fi;
    uint8_t changed = 0;
    // Asking for the information record has a price: each regular file delivered is opened once
    // for the in-use test.
    while (ok && CP_FS_OBJ_ITERATOR_NEXT(it, &s, &fi, &changed, nullptr)) {
        if (it->count == it->capacity) {
            const uint32_t cap = it->capacity + 100;
            // Both arrays grow in step by 100 records, and the capacity is raised only when both
            // have grown, so no record is written past the shorter one. If either fails, the loop
            // ends and the call returns 0 with nothing handed over.
            ok = MEM_SET_SIZE_PTR(&it->specs, cap * uint32_t(sizeof(CP_FSSPEC))) &&
                 MEM_SET_SIZE_PTR(&it->infos, cap * uint32_t(sizeof(CP_FS_OBJ_INFO)));
            if (!ok) break;
            it->capacity = cap;
        }
        it->specs[it->count] = s;
        it->infos[it->count] = fi;
        it->count++;
        // Once set, the mark stays, even if a later item reports no change.
        if (containerChanged && changed) *containerChanged = 1;
    }
    uint32_t count = ok ? it->count : 0;
    if (count) {
        MEM_SET_SIZE_PTR(&it->specs, count * uint32_t(sizeof(CP_FSSPEC)));
        MEM_SET_SIZE_PTR(&it->infos, count * uint32_t(sizeof(CP_FS_OBJ_INFO)));
        // Ownership of an array passes to the caller, who must free it. Clearing the iterator's
        // pointer keeps the disposal below from freeing it too. With no items the caller's
        // pointers remain null.
        if (specs) {
            *specs = it->specs;
            it->specs = nullptr;
        }
        if (infos) {
            *infos = it->infos;
            it->infos = nullptr;
        }
    }
    MEM_DISPOSE_PTR(&it->specs);   // whatever the caller did not take
    MEM_DISPOSE_PTR(&it->infos);
    it->count = it->capacity = 0;
    it->collecting = 0;
    if (own) CP_FS_OBJ_ITERATOR_END(&own);
    return count;
}
