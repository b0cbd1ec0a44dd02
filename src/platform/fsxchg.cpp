/*
 * fsxchg.cpp -- FSExchangeObjectsCompat (see fsxchg.h).
 */
#include "platform/fsxchg.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "platform/adouble.h"
#include "platform/fsys.h"

// Swaps what two paths hold, first by asking the kernel for one exchange and, when that is
// declined, through a chain of renames that can be unwound. Both files' metadata is read before
// the first rename and written crosswise while the files still carry temporary names, so the final
// names appear last. The handler block below is global and read without a lock, so it has to be
// set before calls begin. FSGetVolParms stands apart: it judges a volume by its file system's type
// name and attempts no exchange.
PFS_XCHG_HANDLERS gPFS_XCHG_HANDLERS;

namespace {
// Any fixed value serves as the first seed.
constexpr uint32_t kSeedStart = 0x4B4C4458;

// Purely textual: "/x/f" gives "/x", "/f" gives "/" and a bare "f" gives ".", so the result can
// always be joined with a slash and a name.
std::string folderOf(const std::string &path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

int16_t fault(uint32_t step) { return gPFS_XCHG_HANDLERS.fault ? gPFS_XCHG_HANDLERS.fault(step) : 0; }

// A file and its companion to a new path (no file there).
int16_t moveFile(const std::string &from, const std::string &to, uint32_t step)
{
    // The fault is asked for before the rename, so a step failed by a test has changed nothing and
    // the caller undoes only the earlier steps.
    if (const int16_t err = fault(step)) return err;
    // RENAME_NOREPLACE turns a file that appeared at the target meanwhile into an error; a plain
    // rename would silently destroy it.
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) != 0) return PFS_ERRNO(errno);
    PFS_COMPANION_MOVE(from, to);
    return PFS_OK;
}
// Undoing a step: the way back is free, so its error is not reported.
void moveBack(const std::string &from, const std::string &to) { moveFile(from, to, 0); }

// What stays with the name.
struct Meta {
    PFS_CATINFO cat;
    mode_t mode;
};
int16_t readMeta(const std::string &path, Meta *m)
{
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) return PFS_ERRNO(errno);
    // The mask drops the file type bits and keeps the permissions with setuid, setgid and sticky,
    // which is what chmod takes back in writeMeta.
    m->mode = st.st_mode & 07777;
    return PFS_CATINFO_GET(path, &m->cat);
}
int16_t writeMeta(const std::string &path, const Meta &m)
{
    if (m.cat.hasFinfo)
        if (const int16_t err = PFS_FINFO_SET(path, &m.cat.finfo)) return err;
    if (chmod(path.c_str(), m.mode) != 0) return PFS_ERRNO(errno);
    return PFS_DATES_SET(path, &m.cat.modified, &m.cat.created);
}

bool exists(const std::string &path)
{
    // lstat counts a dangling symbolic link as present, where stat would report it missing.
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

// File systems whose renameat2 takes RENAME_EXCHANGE.
const char *const kExchanging[] = {"ext4", "xfs", "btrfs", "tmpfs", "f2fs", "shmem"};

// The exchange of the file system, with the companions after it. 1 when it
// is not offered (nothing changed).
int16_t atomicExchange(const std::string &a, const std::string &b)
{
    if (gPFS_XCHG_HANDLERS.noAtomic) return 1;
    if (renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) != 0)
        return errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP ? 1 : PFS_ERRNO(errno);
    const std::string ca = PFS_COMPANION_PATH(a), cb = PFS_COMPANION_PATH(b);
    const bool hasA = exists(ca), hasB = exists(cb);
    // Two companions swap; a single one is simply renamed to the other side. If only a has one, it
    // ends up beside b, where a's contents now are.
    if (hasA && hasB) renameat2(AT_FDCWD, ca.c_str(), AT_FDCWD, cb.c_str(), RENAME_EXCHANGE);
    else if (hasA) rename(ca.c_str(), cb.c_str());
    else if (hasB) rename(cb.c_str(), ca.c_str());
    return PFS_OK;
}
}   // namespace

int16_t GenerateUniqueHFSUniStr(uint32_t *seed, const std::string &folder1, const std::string &folder2,
                                std::string *name)
{
    if (!seed || !name) return PFS_ERR_PARAM;
    for (;;) {
        char text[9];
        snprintf(text, sizeof text, "%08X", *seed);
        bool taken = false;
        // Both folders are searched because a file may carry its temporary name from one folder
        // into the other.
        for (const std::string *folder : {&folder1, &folder2}) {
            struct stat st;
            if (lstat((*folder + "/" + text).c_str(), &st) == 0) {
                taken = true;
                break;
            }
            // Only ENOENT proves the name free. Any other failure, such as a folder that may not
            // be searched, ends the search.
            if (errno != ENOENT) return PFS_ERRNO(errno);
        }
        // The seed moves on for free names too, so the second call in FSExchangeObjectsCompat
        // cannot return the first name again although no file bears it yet.
        ++*seed;
        if (!taken) {
            *name = text;
            return PFS_OK;
        }
    }
}

int16_t FSExchangeObjectsCompat(const std::string &a, const std::string &b)
{
    if (a.empty() || b.empty()) return PFS_ERR_PARAM;
    struct stat sa, sb;
    if (lstat(a.c_str(), &sa) != 0 || lstat(b.c_str(), &sb) != 0) return PFS_ERRNO(errno);
    if (S_ISDIR(sa.st_mode) || S_ISDIR(sb.st_mode)) return PFS_ERR_NOT_FILE;
    if (sa.st_dev != sb.st_dev) return PFS_ERR_DIFF_VOLUME;
    if (const int16_t rc = atomicExchange(a, b); rc != 1) return rc;

    // Read before anything is renamed, so an error here, or in the search for names, returns with
    // nothing to undo.
    Meta ma, mb;
    if (int16_t err = readMeta(a, &ma); err || (err = readMeta(b, &mb))) return err;
    const std::string dirA = folderOf(a), dirB = folderOf(b);
    const bool across = dirA != dirB;
    uint32_t seed = kSeedStart;
    std::string n1, n2;
    if (int16_t err = GenerateUniqueHFSUniStr(&seed, dirA, dirB, &n1);
        err || (err = GenerateUniqueHFSUniStr(&seed, dirA, dirB, &n2)))
        return err;
    // Step 1: unique names in place.
    const std::string a1 = dirA + "/" + n1, b1 = dirB + "/" + n2;
    if (const int16_t err = moveFile(a, a1, PFS_XCHG_STEP_RENAME_SOURCE)) return err;
    if (const int16_t err = moveFile(b, b1, PFS_XCHG_STEP_RENAME_DEST)) {
        moveBack(a1, a);
        return err;
    }
    // Step 2: across folders, the source's contents go to the destination's folder and back.
    const std::string a2 = across ? dirB + "/" + n1 : a1, b2 = across ? dirA + "/" + n2 : b1;
    if (across) {
        if (const int16_t err = moveFile(a1, a2, PFS_XCHG_STEP_MOVE_SOURCE)) {
            moveBack(b1, b);
            moveBack(a1, a);
            return err;
        }
        if (const int16_t err = moveFile(b1, b2, PFS_XCHG_STEP_MOVE_DEST)) {
            moveBack(a2, a1);
            moveBack(b1, b);
            moveBack(a1, a);
            return err;
        }
    }
    // Steps 3 and 4; any failure undoes everything back to the first names.
    int16_t err = fault(PFS_XCHG_STEP_METADATA);
    // a2 is about to become b, so it receives b's metadata, and b2 receives a's.
    if (!err) err = writeMeta(a2, mb);
    if (!err) err = writeMeta(b2, ma);
    bool firstNamed = false;
    if (!err) {
        err = moveFile(a2, b, PFS_XCHG_STEP_NAME_SOURCE);
        firstNamed = !err;
    }
    if (!err) err = moveFile(b2, a, PFS_XCHG_STEP_NAME_DEST);
    if (!err) return PFS_OK;
    // This has to come first: the lines below expect the source's contents at a2, and b must be
    // empty before b1 can return to it.
    if (firstNamed) moveBack(b, a2);
    writeMeta(a2, ma);
    writeMeta(b2, mb);
    if (across) {
        moveBack(b2, b1);
        moveBack(a2, a1);
    }
    moveBack(b1, b);
    moveBack(a1, a);
    return err;
}

int16_t FSGetVolParms(int16_t vRefNum, uint32_t size, PFS_VOL_PARMS *buffer, uint32_t *actual)
{
    if (!buffer || !actual) return PFS_ERR_PARAM;
    PFS_VOLUME v;
    if (const int16_t err = PFS_VOLUME_GET(vRefNum, &v)) return err;
    PFS_VOL_PARMS p{PFS_VOL_PARMS_VERSION, 0, 0};
    if (std::find(std::begin(kExchanging), std::end(kExchanging), v.fsType) != std::end(kExchanging))
        p.extendedAttributes |= PFS_VOL_EXT_EXCHANGE;
    *actual = std::min<uint32_t>(size, sizeof p);
    // A short size cuts the block: with size 2 the caller gets the version alone, and *actual is
    // 2.
    memcpy(buffer, &p, *actual);
    return PFS_OK;
}
