/*
 * adouble.cpp -- a file's resource stream in its AppleDouble companion
 * (see adouble.h).
 *
 * A reader takes only the head and the entry it wants; a writer reads the
 * companion whole and rewrites it whole through a temporary file renamed
 * over it, so a reader never sees half of one.
 */
#include "platform/adouble.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/fsys.h"

namespace {
// Keeps a file's resource stream and Finder information in a second file beside it. Reads of one
// entry go through entryOf, which fetches the header, the descriptors and that entry's bytes.
// Changes load the whole entry list, edit it and pass it to store, which writes a new companion or
// deletes the old one when nothing in the list is worth keeping. Writers load through
// loadForWrite, which first renames a malformed companion away. Nothing is cached between calls:
// the companion on disk is the state, and gPFS_COMPANION_HANDLERS is only told about damage.
constexpr uint32_t kMagic = 0x00051607;
constexpr uint32_t kVersion2 = 0x00020000, kVersion1 = 0x00010000;
constexpr uint32_t kResourceEntry = 2, kFinderEntry = 9;
constexpr size_t kHead = 26, kDescriptor = 12, kFinderSize = 32;

struct Entry {
    uint32_t id;
    std::vector<uint8_t> data;
};

// Built byte by byte, so the host's byte order and the pointer's alignment do not matter. The
// casts come before the shifts because a byte promotes to int, where a shift by 24 could reach the
// sign bit.
uint32_t get32(const uint8_t *p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }
uint16_t get16(const uint8_t *p) { return uint16_t(p[0] << 8 | p[1]); }
void put32(uint8_t *p, uint32_t v)
{
    for (int i = 0; i < 4; i++) p[i] = uint8_t(v >> (24 - 8 * i));
}

// The whole file; PFS_ERR_NOT_FOUND when there is none.
int16_t slurp(const std::string &path, std::vector<uint8_t> &out)
{
    // O_NOFOLLOW makes the open fail when the last path component is a symbolic link.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return PFS_ERRNO(errno);
    struct stat st;
    int16_t err = PFS_OK;
    if (fstat(fd, &st) != 0) err = PFS_ERRNO(errno);
    else if (!S_ISREG(st.st_mode)) err = PFS_ERR_NOT_FILE;
    if (!err) {
        out.resize(size_t(st.st_size));
        // pread may give less than asked, so each round goes on at done. The size was fixed by
        // fstat: bytes appended later are not read, and an early end is an error.
        for (size_t done = 0; done < out.size();) {
            const ssize_t n = pread(fd, out.data() + done, out.size() - done, off_t(done));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                err = n < 0 ? PFS_ERRNO(errno) : int16_t(PFS_ERR_IO);   // shrank meanwhile
                break;
            }
            done += size_t(n);
        }
    }
    close(fd);
    return err;
}

// The companion's entries; an empty list when there is no companion, and
// PFS_ERR_IO for one that is not well formed.
int16_t load(const std::string &path, std::vector<Entry> &entries)
{
    entries.clear();
    std::vector<uint8_t> raw;
    const int16_t err = slurp(PFS_COMPANION_PATH(path), raw);
    if (err == PFS_ERR_NOT_FOUND) return PFS_OK;
    if (err) return err;
    // The size test comes first, so the fixed fields up to byte 25 can be read without running
    // past a short file.
    if (raw.size() < kHead || get32(&raw[0]) != kMagic) return PFS_ERR_IO;
    const uint32_t version = get32(&raw[4]);
    if (version != kVersion2 && version != kVersion1) return PFS_ERR_IO;
    const size_t n = get16(&raw[24]);
    // The subtraction cannot wrap after the size test above. With n = 2 the descriptors take 24
    // bytes, so the file needs at least 50.
    if (raw.size() - kHead < n * kDescriptor) return PFS_ERR_IO;
    for (size_t i = 0; i < n; i++) {
        const uint8_t *d = &raw[kHead + i * kDescriptor];
        const uint32_t id = get32(d), offset = get32(d + 4), length = get32(d + 8);
        // The length is compared with what is left after offset, not added to it: in 32 bits
        // 0xFFFFFFF0 + 0x20 would wrap to 0x10 and pass.
        if (offset > raw.size() || length > raw.size() - offset) return PFS_ERR_IO;
        entries.push_back({id, std::vector<uint8_t>(raw.begin() + long(offset), raw.begin() + long(offset + length))});
    }
    return PFS_OK;
}

// One entry's length (and, with `data`, its bytes) read from the
// companion's head without reading the rest: PFS_ERR_NOT_FOUND without a
// companion or the entry, PFS_ERR_IO for a companion not well formed.
int16_t entryOf(const std::string &path, uint32_t id, uint64_t *length, std::vector<uint8_t> *data)
{
    const int fd = open(PFS_COMPANION_PATH(path).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return PFS_ERRNO(errno);
    struct stat st;
    std::vector<uint8_t> head(kHead);
    int16_t err = fstat(fd, &st) != 0 ? PFS_ERRNO(errno) : !S_ISREG(st.st_mode) ? int16_t(PFS_ERR_NOT_FILE) : int16_t(PFS_OK);
    // Shares err with the code around it: once err is set a call reads nothing, so the steps below
    // can follow one another and all end at the single close.
    auto readAt = [&](uint8_t *p, size_t n, uint64_t at) {
        for (size_t done = 0; !err && done < n;) {
            const ssize_t got = pread(fd, p + done, n - done, off_t(at + done));
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) err = got < 0 ? PFS_ERRNO(errno) : int16_t(PFS_ERR_IO);
            else done += size_t(got);
        }
    };
    // st holds nothing usable when fstat failed, so it is read only without an error.
    const uint64_t size = err ? 0 : uint64_t(st.st_size);
    if (!err && size < kHead) err = PFS_ERR_IO;
    readAt(head.data(), kHead, 0);
    if (!err) {
        const uint32_t version = get32(&head[4]);
        if (get32(&head[0]) != kMagic || (version != kVersion2 && version != kVersion1)) err = PFS_ERR_IO;
    }
    const size_t n = err ? 0 : get16(&head[24]);
    if (!err && (size - kHead) < n * kDescriptor) err = PFS_ERR_IO;
    std::vector<uint8_t> desc(n * kDescriptor);
    readAt(desc.data(), desc.size(), kHead);
    bool found = false;
    // Goes on after the match, so a bad descriptor behind the wanted one still fails the call. The
    // length and data may be filled by then, so callers must go by the result. Of several entries
    // with the same id the first counts, as in find.
    for (size_t i = 0; !err && i < n; i++) {
        const uint8_t *d = &desc[i * kDescriptor];
        const uint64_t offset = get32(d + 4), len = get32(d + 8);
        if (offset > size || len > size - offset) err = PFS_ERR_IO;
        else if (get32(d) == id && !found) {
            found = true;
            *length = len;
            if (data) {
                data->resize(size_t(len));
                readAt(data->data(), data->size(), offset);
            }
        }
    }
    close(fd);
    return err ? err : found ? int16_t(PFS_OK) : int16_t(PFS_ERR_NOT_FOUND);
}

// The pointer goes into the vector, so adding an entry can leave it dangling. Callers take it
// after the last push_back, or use back().
Entry *find(std::vector<Entry> &entries, uint32_t id)
{
    for (Entry &e : entries)
        if (e.id == id) return &e;
    return nullptr;
}

bool allZero(const std::vector<uint8_t> &v)
{
    for (uint8_t b : v)
        if (b) return false;
    return true;
}

// Writes the entries as the companion: Finder information first, the
// resource stream last, through a temporary file renamed over the old one.
// Nothing worth keeping removes the companion.
int16_t store(const std::string &path, std::vector<Entry> entries)
{
    const std::string companion = PFS_COMPANION_PATH(path);
    bool keep = false;
    // Finder information of zeros only counts as nothing, while one byte in another entry is
    // enough, even a zero. An entry 9 of 32 zeros with an empty entry 2 therefore deletes the
    // companion.
    for (const Entry &e : entries)
        if (e.id == kFinderEntry ? !allZero(e.data) : !e.data.empty()) keep = true;
    if (!keep) return PFS_COMPANION_DELETE(path);
    auto rank = [](uint32_t id) { return id == kFinderEntry ? 0 : id == kResourceEntry ? 2 : 1; };
    // The stable sort keeps the other ids in the order they had: 2, 5, 9, 3 becomes 9, 5, 3, 2.
    std::stable_sort(entries.begin(), entries.end(),
                     [&](const Entry &a, const Entry &b) { return rank(a.id) < rank(b.id); });
    std::vector<uint8_t> head(kHead + entries.size() * kDescriptor, 0);
    put32(&head[0], kMagic);
    put32(&head[4], kVersion2);
    head[24] = uint8_t(entries.size() >> 8);
    head[25] = uint8_t(entries.size());
    // Data starts right behind the descriptors. With two entries the head is 26 + 24 = 50 bytes,
    // so 32 bytes of Finder information lie at 50 and the resource stream at 82. The sum is 64
    // bits wide so that the limit check can see an overflow, and it runs before a temporary file
    // exists.
    uint64_t at = head.size();
    for (size_t i = 0; i < entries.size(); i++) {
        if (at + entries[i].data.size() > 0xFFFFFFFFull) return PFS_ERR_PARAM;   // beyond the layout's offsets
        uint8_t *d = &head[kHead + i * kDescriptor];
        put32(d, entries[i].id);
        put32(d + 4, uint32_t(at));
        put32(d + 8, uint32_t(entries[i].data.size()));
        at += entries[i].data.size();
    }
    // The temporary file is in the companion's own folder because rename cannot cross file
    // systems. mkostemp replaces the X's in the string itself.
    std::string tmp = companion + ".XXXXXX";
    const int fd = mkostemp(tmp.data(), O_CLOEXEC);
    if (fd < 0) return PFS_ERRNO(errno);
    int16_t err = PFS_OK;
    auto put = [&](const uint8_t *p, size_t size) {
        for (size_t done = 0; !err && done < size;) {
            const ssize_t n = write(fd, p + done, size - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) err = n < 0 ? PFS_ERRNO(errno) : int16_t(PFS_ERR_IO);
            else done += size_t(n);
        }
    };
    put(head.data(), head.size());
    for (const Entry &e : entries) put(e.data.data(), e.data.size());
    // mkostemp creates the file for its owner alone, so the mode of an ordinary new file has to be
    // set here.
    if (fchmod(fd, PFS_CREATE_MODE(companion, false)) != 0 && !err) err = PFS_ERRNO(errno);
    // close can report a write error that came late, so it is checked before the rename. Until
    // that rename the old companion is untouched.
    if (close(fd) != 0 && !err) err = PFS_ERRNO(errno);
    if (!err && rename(tmp.c_str(), companion.c_str()) != 0) err = PFS_ERRNO(errno);
    if (err) unlink(tmp.c_str());
    return err;
}

// The Finder information a new companion starts with: the file's own.
std::vector<uint8_t> finderOf(const std::string &path)
{
    // Stays all zeros when the file has no information of its own, which store then counts as
    // nothing to keep.
    std::vector<uint8_t> f(kFinderSize, 0);
    PFS_CATINFO c;
    if (PFS_CATINFO_GET(path, &c) == PFS_OK && c.hasFinfo) {
        put32(&f[0], c.finfo.type);
        put32(&f[4], c.finfo.creator);
        f[8] = uint8_t(c.finfo.flags >> 8);
        f[9] = uint8_t(c.finfo.flags);
    }
    return f;
}

bool exists(const std::string &path)
{
    // lstat looks at the name itself, so a symbolic link with a missing target still counts as
    // existing.
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

void reportDamaged(const std::string &path, const std::string &keptAs)
{
    if (gPFS_COMPANION_HANDLERS.damaged) gPFS_COMPANION_HANDLERS.damaged(path, keptAs);
}

// A write met a companion that is not well formed: it is renamed out of
// the way ("._<name>.damaged", then .damaged2 ...), never over another
// file, so the write can start a new one and its bytes stay for a look.
int16_t setAside(const std::string &path)
{
    const std::string companion = PFS_COMPANION_PATH(path);
    // The names tried run from ".damaged" and ".damaged2" to ".damaged99". When all are taken the
    // companion stays where it is and the write fails.
    for (int i = 1; i < 100; i++) {
        const std::string to = companion + ".damaged" + (i > 1 ? std::to_string(i) : std::string());
        int rc = renameat2(AT_FDCWD, companion.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE);
        if (rc != 0 && (errno == EINVAL || errno == ENOSYS)) {   // a file system without the flag
            // rc is still nonzero here, so setting EEXIST sends the loop on to the next name just
            // as the flag would have done.
            if (exists(to)) errno = EEXIST;
            else rc = rename(companion.c_str(), to.c_str());
        }
        if (rc == 0) {
            reportDamaged(path, to);
            return PFS_OK;
        }
        if (errno != EEXIST) return PFS_ERRNO(errno);
    }
    return PFS_ERR_EXISTS;
}

// The companion's entries for a write: a damaged companion is set aside
// and the write starts with none.
int16_t loadForWrite(const std::string &path, std::vector<Entry> &entries)
{
    const int16_t err = load(path, entries);
    // Only a malformed companion is moved away. Other errors go back to the caller with the
    // companion in place.
    if (err != PFS_ERR_IO) return err;
    entries.clear();
    return setAside(path);
}
}  // namespace

PFS_COMPANION_HANDLERS gPFS_COMPANION_HANDLERS;

std::string PFS_COMPANION_PATH(const std::string &path)
{
    // Only the last component gets the prefix: "/a/b.txt" gives "/a/._b.txt", and "b.txt" gives
    // "._b.txt".
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return "._" + path;
    return path.substr(0, slash + 1) + "._" + path.substr(slash + 1);
}

bool PFS_IS_COMPANION(const char *component)
{
    // Each test runs only if the one before it held, so a short name is not read past its end.
    // "._" alone is not a companion.
    return component && component[0] == '.' && component[1] == '_' && component[2];
}

int16_t PFS_RSRC_READ(const std::string &path, std::vector<uint8_t> &out)
{
    out.clear();
    uint64_t length = 0;
    const int16_t err = entryOf(path, kResourceEntry, &length, &out);
    if (err == PFS_ERR_NOT_FOUND) out.clear();
    return err == PFS_ERR_NOT_FOUND ? int16_t(PFS_OK) : err;
}

int16_t PFS_RSRC_WRITE(const std::string &path, const uint8_t *data, size_t size)
{
    if (size && !data) return PFS_ERR_PARAM;
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return PFS_ERRNO(errno);   // no file, no companion
    std::vector<Entry> entries;
    if (const int16_t err = loadForWrite(path, entries)) return err;
    // Added before the resource entry is looked up, because push_back may move the entries and
    // leave e pointing at the old place.
    if (!find(entries, kFinderEntry)) entries.push_back({kFinderEntry, finderOf(path)});
    Entry *e = find(entries, kResourceEntry);
    if (!e) {
        entries.push_back({kResourceEntry, {}});
        e = &entries.back();
    }
    e->data.assign(data, data + size);
    return store(path, std::move(entries));
}

int16_t PFS_COMPANION_SET_FINFO(const std::string &path, const uint8_t finfo[16], bool create)
{
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return PFS_ERRNO(errno);
    // Without create a missing companion is a success that writes nothing.
    if (!create && !exists(PFS_COMPANION_PATH(path))) return PFS_OK;
    std::vector<Entry> entries;
    if (const int16_t err = loadForWrite(path, entries)) return err;
    Entry *e = find(entries, kFinderEntry);
    if (!e) {
        entries.push_back({kFinderEntry, std::vector<uint8_t>(kFinderSize, 0)});
        e = &entries.back();
    }
    // A short entry is widened to 32 bytes so the copy has room. One of 16 bytes or more keeps its
    // length.
    if (e->data.size() < 16) e->data.resize(kFinderSize, 0);
    memcpy(e->data.data(), finfo, 16);   // the extended information after it stays
    return store(path, std::move(entries));
}

int16_t PFS_RSRC_SIZE(const std::string &path, uint64_t *size)
{
    if (!size) return PFS_ERR_PARAM;
    *size = 0;
    const int16_t err = entryOf(path, kResourceEntry, size, nullptr);
    return err == PFS_ERR_NOT_FOUND ? int16_t(PFS_OK) : err;
}

int16_t PFS_COMPANION_FINFO(const std::string &path, uint8_t finfo[16])
{
    uint64_t length = 0;
    std::vector<uint8_t> data;
    if (const int16_t err = entryOf(path, kFinderEntry, &length, &data)) return err;
    // An entry too short for the 16 bytes counts as absent. finfo is written only on success.
    if (data.size() < 16) return PFS_ERR_NOT_FOUND;
    memcpy(finfo, data.data(), 16);
    return PFS_OK;
}

int16_t PFS_RSRC_OPEN(const std::string &path, bool empty, int *fd)
{
    if (!fd) return PFS_ERR_PARAM;
    *fd = -1;
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return PFS_ERRNO(errno);
    if (S_ISDIR(st.st_mode)) return PFS_ERR_NOT_FILE;
    std::vector<uint8_t> bytes;
    if (!empty)
        if (const int16_t err = PFS_RSRC_READ(path, bytes)) return err;
    // The stream is edited in memory: writes to this descriptor reach the companion only through
    // PFS_RSRC_STORE.
    const int m = memfd_create("keld-rsrc", MFD_CLOEXEC);
    if (m < 0) return PFS_ERRNO(errno);
    for (size_t done = 0; done < bytes.size();) {
        const ssize_t n = pwrite(m, bytes.data() + done, bytes.size() - done, off_t(done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            const int16_t err = n < 0 ? PFS_ERRNO(errno) : int16_t(PFS_ERR_IO);
            close(m);
            return err;
        }
        done += size_t(n);
    }
    *fd = m;
    return PFS_OK;
}

int16_t PFS_RSRC_STORE(const std::string &path, int fd)
{
    struct stat st;
    if (fstat(fd, &st) != 0) return PFS_ERRNO(errno);
    // Takes the whole memory file from offset 0 with pread, so the descriptor's position neither
    // matters nor changes.
    std::vector<uint8_t> bytes(size_t(st.st_size));
    for (size_t done = 0; done < bytes.size();) {
        const ssize_t n = pread(fd, bytes.data() + done, bytes.size() - done, off_t(done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return n < 0 ? PFS_ERRNO(errno) : int16_t(PFS_ERR_IO);
        done += size_t(n);
    }
    return PFS_RSRC_WRITE(path, bytes.data(), bytes.size());
}

int16_t PFS_COMPANION_MOVE(const std::string &from, const std::string &to)
{
    const std::string a = PFS_COMPANION_PATH(from), b = PFS_COMPANION_PATH(to);
    // A companion left at the destination would otherwise attach itself to the file that just
    // moved there.
    if (!exists(a)) return PFS_COMPANION_DELETE(to);
    return rename(a.c_str(), b.c_str()) == 0 ? int16_t(PFS_OK) : PFS_ERRNO(errno);
}

int16_t PFS_COMPANION_COPY(const std::string &from, const std::string &to)
{
    std::vector<Entry> entries;
    if (const int16_t err = load(from, entries)) {
        if (err != PFS_ERR_IO) return err;
        reportDamaged(from, std::string());   // the copy goes on without it
        entries.clear();
    }
    // Reached for a missing companion as well as a damaged one, since load answers an empty list
    // for the first.
    if (entries.empty()) return PFS_COMPANION_DELETE(to);
    return store(to, std::move(entries));
}

int16_t PFS_COMPANION_DELETE(const std::string &path)
{
    const std::string c = PFS_COMPANION_PATH(path);
    struct stat st;
    // A folder of that name is not a companion and stays. ENOENT from unlink means that someone
    // else removed it first, which is the result wanted.
    if (lstat(c.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return PFS_OK;
    return unlink(c.c_str()) == 0 || errno == ENOENT ? int16_t(PFS_OK) : PFS_ERRNO(errno);
}

int PFS_COMPANION_RMDIR(const std::string &dir)
{
    if (rmdir(dir.c_str()) == 0) return 0;
    // Only a folder that is not empty is worth a scan. Other failures keep the errno of rmdir.
    if (errno != ENOTEMPTY && errno != EEXIST) return -1;
    DIR *d = opendir(dir.c_str());
    if (!d) {
        errno = ENOTEMPTY;
        return -1;
    }
    std::vector<std::string> orphans;
    bool onlyOrphans = true;
    while (const struct dirent *e = readdir(d)) {
        if (!strcmp(e->d_name, ".") || !strcmp(e->d_name, "..")) continue;
        struct stat st;
        const std::string p = dir + "/" + e->d_name;
        // One foreign entry ends the scan. Paths are only collected here and removed after the
        // loop, so a folder that has to stay loses none of its companions.
        if (!PFS_IS_COMPANION(e->d_name) || lstat(p.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
            onlyOrphans = false;
            break;
        }
        orphans.push_back(p);
    }
    closedir(d);
    if (!onlyOrphans) {
        // Set after closedir, which may change errno itself.
        errno = ENOTEMPTY;
        return -1;
    }
    for (const std::string &p : orphans) unlink(p.c_str());
    // Results of unlink are not looked at: if something is left, or came in meanwhile, this rmdir
    // fails and sets errno.
    return rmdir(dir.c_str());
}
