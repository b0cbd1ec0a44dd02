/*
 * mvdref.cpp -- MV_ALIAS_* / MV_DATA_REF_*: alias records and their
 * resolution (layout and attempts in mvdref.h).
 */
#include "media/mvdref.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <random>

#include "core/byteorder.h"
#include "core/msgqueue.h"
#include "platform/fsys.h"

// Tags of the alias record's items.
enum : int16_t {
    // Written into new records, but readAlias does not take it back.
    kTagFolderName = 0,
    kTagMacPath    = 2,
    // The path from the volume's root, with its leading slash; the root itself is a separate item,
    // so that the volume can be mounted elsewhere.
    kTagPath       = 18,
    kTagVolumeRoot = 19,
    // Stored as 0xFFFF in the 16-bit tag field.
    kTagEnd        = -1,
};
// The search below the movie's folder: how deep and how many entries.
constexpr int32_t kSearchDepth = 4;
// Counts listed names of any kind, folders included, not just candidates.
constexpr int32_t kSearchEntries = 20000;

static int32_t fail(const char *text, int32_t code, const std::string &info)
{
    CP_CORE_ERRORC(text, code, info.c_str());
    return code;
}

// Works on the text alone, without asking the file system: "/a/b" gives "/a", "/a" gives "/" and
// "b" gives ".".
std::string MV_PATH_FOLDER(const std::string &p)
{
    const size_t s = p.rfind('/');
    return s == std::string::npos ? std::string(".") : s == 0 ? std::string("/") : p.substr(0, s);
}
static std::string dirOf(const std::string &p) { return MV_PATH_FOLDER(p); }
static std::string nameOf(const std::string &p)
{
    const size_t s = p.rfind('/');
    return s == std::string::npos ? p : p.substr(s + 1);
}
// stat follows symbolic links, so a link to a folder counts as one. searchBelow uses lstat
// instead.
static bool isDir(const std::string &p)
{
    struct stat st{};
    return stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}
static bool isFile(const std::string &p)
{
    struct stat st{};
    return stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}
// Empty pieces vanish, so "//a/b/" gives a and b. A ".." is kept as a piece, which is what noDots
// looks for.
static std::vector<std::string> parts(const std::string &p)
{
    std::vector<std::string> out;
    size_t at = 0;
    while (at < p.size()) {
        size_t e = p.find('/', at);
        if (e == std::string::npos) e = p.size();
        if (e > at) out.push_back(p.substr(at, e - at));
        at = e + 1;
    }
    return out;
}

// The mounted volume holding path: the longest root that is a prefix.
static bool volumeOf(const std::string &path, PFS_VOLUME *out)
{
    std::vector<PFS_VOLUME> vols;
    if (PFS_VOLUMES(vols) != PFS_OK) return false;
    size_t best = 0;
    bool found = false;
    for (const PFS_VOLUME &v : vols) {
        const std::string &r = v.root;
        // The character after the prefix must be a slash or the end; otherwise "/Volumes/A" would
        // claim "/Volumes/AB/x".
        const bool under = r == "/" || (path.compare(0, r.size(), r) == 0 && (path.size() == r.size() || path[r.size()] == '/'));
        if (under && r.size() >= best) {
            best = r.size();
            *out = v;
            found = true;
        }
    }
    return found;
}

// room includes the length byte, so a field of 28 holds 27 characters. Longer names are cut. The
// rest of the field keeps the zeros it was assigned.
static void putPstr(uint8_t *p, size_t room, const std::string &s)
{
    const size_t n = std::min(s.size(), room - 1);
    p[0] = uint8_t(n);
    memcpy(p + 1, s.data(), n);
}

// Data of odd length gets a zero pad byte that the stored length does not count: 5 bytes take 4 +
// 5 + 1 = 10. Data cut at 0xFFFE makes the record exceed 0xFFFF, so MV_ALIAS_MAKE refuses it and
// never passes off a cut path as good.
static void putItem(std::vector<uint8_t> &o, int16_t tag, const std::string &data)
{
    const size_t n = std::min<size_t>(data.size(), 0xFFFE);
    const size_t at = o.size();
    o.resize(at + 4 + n + (n & 1), 0);
    CORE_PUT_BE16(&o[at], uint16_t(tag));
    CORE_PUT_BE16(&o[at + 2], uint16_t(n));
    memcpy(&o[at + 4], data.data(), n);
}

// The target's folder has to exist, the target itself need not. For a missing file the record is
// complete and MV_ERR_FILE_NOT_FOUND is returned without a queued message, so callers can treat it
// as a warning.
int32_t MV_ALIAS_MAKE(const std::string &target, const std::string &from, std::vector<uint8_t> *out)
{
    if (!out || target.empty() || target[0] != '/') return fail("An alias needs a whole path", MV_ERR_PARAM, target);
    const std::string folder = dirOf(target), name = nameOf(target);
    struct stat fst{}, dst{};
    if (stat(folder.c_str(), &dst) != 0 || !S_ISDIR(dst.st_mode))
        return fail("The folder of the aliased file is not there", MV_ERR_UNRESOLVED_REF, target);
    const bool exists = stat(target.c_str(), &fst) == 0;
    PFS_VOLUME vol;
    if (!volumeOf(target, &vol)) return fail("The aliased file is on no volume", MV_ERR_UNRESOLVED_REF, target);
    // Root "/Volumes/A" turns "/Volumes/A/x/y.mov" into "/x/y.mov". Root "/" is left alone, since
    // cutting it would lose the leading slash.
    const std::string fromRoot = vol.root == "/" ? target : target.substr(vol.root.size());

    std::vector<uint8_t> &o = *out;
    o.assign(MV_ALIAS_FIXED_SIZE, 0);
    uint8_t *p = o.data();
    CORE_PUT_BE16(p + 6, 2);
    putPstr(p + 10, 28, vol.name);
    CORE_PUT_BE16(p + 42, 0x482B);
    // File numbers are cut to 32 bits here; searchBelow cuts in the same way before it compares.
    CORE_PUT_BE32(p + 46, uint32_t(dst.st_ino));
    putPstr(p + 50, 64, name);
    // For a missing file the number stays 0, which the search takes as no number known.
    if (exists) {
        CORE_PUT_BE32(p + 114, uint32_t(fst.st_ino));
        CORE_PUT_BE32(p + 118, uint32_t(fst.st_mtime));
    }
    // Levels between the movie's folder and the file.
    int16_t up = -1, down = -1;
    if (!from.empty()) {
        // For /m/p/movie.mov and /m/clips/a.mov the folders share one part, so up is 2 - 1 + 1 = 2
        // and down is 3 - 1 = 2. The common part never takes in the file name, so down is at least
        // 1. A file beside the movie has 1 and 1. Without a movie path both stay -1, and the
        // resolver skips the levels.
        const std::vector<std::string> a = parts(dirOf(from)), b = parts(target);
        size_t common = 0;
        while (common < a.size() && common + 1 < b.size() && a[common] == b[common]) common++;
        up = int16_t(std::min<size_t>(a.size() - common + 1, 0x7FFF));
        down = int16_t(std::min<size_t>(b.size() - common, 0x7FFF));
    }
    CORE_PUT_BE16(p + 130, uint16_t(up));
    CORE_PUT_BE16(p + 132, uint16_t(down));
    // The classic form of the same path: volume "A" and "/x/y.mov" give "A:x:y.mov".
    std::string macPath = vol.name;
    for (const std::string &c : parts(fromRoot)) macPath += ":" + c;
    // From here on the vector grows and may move, which leaves p dangling. The fixed fields are
    // therefore written before the items, and what follows goes through o again.
    putItem(o, kTagFolderName, nameOf(folder));
    putItem(o, kTagMacPath, macPath);
    putItem(o, kTagPath, fromRoot);
    putItem(o, kTagVolumeRoot, vol.root);
    o.resize(o.size() + 4, 0);
    CORE_PUT_BE16(&o[o.size() - 4], uint16_t(kTagEnd));
    if (o.size() > 0xFFFF) return fail("The alias is too long", MV_ERR_PARAM, target);
    // Written last, as the size is known only once the items are in; the field's 16 bits are the
    // reason for the limit above.
    CORE_PUT_BE16(o.data() + 4, uint16_t(o.size()));
    return exists ? 0 : MV_ERR_FILE_NOT_FOUND;
}

namespace {
// The fields of a record that resolving needs. Minus one in up and down means the levels are
// unknown.
struct Alias {
    std::string volume, name, path, root, macPath;
    uint32_t fileNumber = 0;
    int16_t up = -1, down = -1;
};
}  // namespace

// The stored length is held to the field's room, so a bad length byte cannot read into the next
// field.
static std::string pstrAt(const uint8_t *p, size_t room)
{
    return std::string(reinterpret_cast<const char *>(p + 1), std::min<size_t>(p[0], room - 1));
}

// The fields of an alias record; every item is checked against the record.
static bool readAlias(const std::vector<uint8_t> &b, Alias *a)
{
    // Only version 2 records are understood. The fixed part must be whole, because the fields
    // below are read without further checks.
    if (b.size() < MV_ALIAS_FIXED_SIZE || CORE_GET_BE16(b.data() + 6) != 2) return false;
    const uint8_t *p = b.data();
    a->volume = pstrAt(p + 10, 28);
    a->name = pstrAt(p + 50, 64);
    a->fileNumber = CORE_GET_BE32(p + 114);
    a->up = int16_t(CORE_GET_BE16(p + 130));
    a->down = int16_t(CORE_GET_BE16(p + 132));
    size_t at = MV_ALIAS_FIXED_SIZE;
    while (b.size() - at >= 4) {
        const int16_t tag = int16_t(CORE_GET_BE16(p + at));
        const size_t len = CORE_GET_BE16(p + at + 2);
        // The end marker stops the reading whatever follows it.
        if (tag == kTagEnd) return true;
        if (len > b.size() - at - 4) return false;
        const std::string data(reinterpret_cast<const char *>(p + at + 4), len);
        // Items with other tags are passed over, and if a tag occurs twice the later one counts.
        if (tag == kTagPath) a->path = data;
        if (tag == kTagVolumeRoot) a->root = data;
        if (tag == kTagMacPath) a->macPath = data;
        at += 4 + len + (len & 1);
    }
    return true;
}

// The path from the volume's root that the classic path "Volume:a:b"
// names, "/a/b"; empty when it names none.
static std::string pathOfMacPath(const std::string &macPath)
{
    const size_t colon = macPath.find(':');
    if (colon == std::string::npos) return {};
    std::string p;
    for (size_t at = colon + 1; at <= macPath.size();) {
        size_t end = macPath.find(':', at);
        if (end == std::string::npos) end = macPath.size();
        const std::string c = macPath.substr(at, end - at);
        if (c.empty() || c.find('/') != std::string::npos) return {};
        p += "/" + c;
        at = end + 1;
    }
    return p;
}

// Only a whole piece equal to ".." counts, so a name like "a..b" passes.
static bool noDots(const std::string &rel)
{
    for (const std::string &c : parts(rel))
        if (c == "..") return false;
    return true;
}

// A bounded walk below folder for a file of that name; the file number,
// when the record has one, picks between several.
static std::string searchBelow(const std::string &folder, const std::string &name, uint32_t fileNumber)
{
    std::deque<std::pair<std::string, int32_t>> todo{{folder, 0}};
    std::string first;
    int32_t seen = 0;
    // New folders join the back of the queue, so the walk goes level by level and a nearer file is
    // met before a deeper one.
    while (!todo.empty() && seen < kSearchEntries) {
        auto [dir, depth] = todo.front();
        todo.pop_front();
        std::vector<std::string> names;
        if (PFS_LIST(dir, names) != PFS_OK) continue;
        for (const std::string &n : names) {
            if (++seen >= kSearchEntries) break;
            const std::string p = dir + "/" + n;
            struct stat st{};
            // lstat keeps links from being followed: a linked folder cannot lead the walk in
            // circles, and a linked file is not a match.
            if (lstat(p.c_str(), &st) != 0) continue;
            if (S_ISDIR(st.st_mode)) {
                // The start folder has depth 0 and folders are queued up to depth 3, so four
                // levels are listed.
                if (depth + 1 < kSearchDepth) todo.push_back({p, depth + 1});
            } else if (n == name && S_ISREG(st.st_mode)) {
                // A name and number match ends the walk at once. A match by name alone is
                // remembered, the first one found, and used if no number fits.
                if (fileNumber && uint32_t(st.st_ino) == fileNumber) return p;
                if (first.empty()) first = p;
            }
        }
    }
    return first;
}

int32_t MV_ALIAS_RESOLVE(const std::vector<uint8_t> &alias, const std::string &from, std::string *path)
{
    Alias a;
    // A record without the path from the volume's root takes it from the
    // classic path; without either only the search beside the movie finds
    // the file by its name.
    const bool read = path && readAlias(alias, &a);
    if (read && a.path.empty()) a.path = pathOfMacPath(a.macPath);
    // Path and name come from the record and are joined to real folders, so a slash in the name or
    // a ".." in the path is refused: either could lead outside them. A null path argument ends
    // here too.
    if (!read || a.name.empty() || a.name.find('/') != std::string::npos || (!a.path.empty() && a.path[0] != '/') ||
        !noDots(a.path))
        return fail("A bad alias record", MV_ERR_BAD_FILE, from);
    std::string found;
    // (1) the volume of that name, wherever it is mounted now.
    std::vector<PFS_VOLUME> vols;
    if (!a.path.empty() && PFS_VOLUMES(vols) == PFS_OK) {
        for (const PFS_VOLUME &v : vols) {
            if (v.name != a.volume) continue;
            const std::string p = (v.root == "/" ? std::string() : v.root) + a.path;
            // The folder is enough. If the file is missing in it, the later attempts are skipped
            // and the place it should be in is returned with MV_ERR_FILE_NOT_FOUND.
            if (isDir(dirOf(p))) {
                found = p;
                break;
            }
        }
    }
    // (2) the path as it was made.
    if (found.empty() && !a.root.empty() && !a.path.empty()) {
        const std::string p = (a.root == "/" ? std::string() : a.root) + a.path;
        if (isDir(dirOf(p))) found = p;
    }
    // (3) beside the movie: by the levels, then by a search.
    if (found.empty() && !from.empty()) {
        // A record without a path can still try the bare name.
        const std::vector<std::string> to = a.path.empty() ? std::vector<std::string>{a.name} : parts(a.path);
        // Unknown levels are -1 and fail this test. down must not exceed the parts at hand, or the
        // index below would start before the first.
        if (a.up > 0 && a.down > 0 && size_t(a.down) <= to.size()) {
            std::string p = dirOf(from);
            // up counts the movie's own folder as 1, so it climbs up - 1 times. With up 2 and down
            // 2, /m/p/movie.mov climbs to /m and adds the last two parts, clips/a.mov.
            for (int16_t i = 1; i < a.up; i++) p = dirOf(p);
            for (size_t i = to.size() - size_t(a.down); i < to.size(); i++) p += "/" + to[i];
            // This place is a guess, so the file itself must be there, unlike in the first two
            // attempts.
            if (isFile(p)) found = p;
        }
        if (found.empty()) found = searchBelow(dirOf(from), a.name, a.fileNumber);
    }
    if (found.empty()) return fail("File could not be found from alias record", MV_ERR_UNRESOLVED_REF, a.name);
    *path = found;
    // A missing file is reported by the code alone, with *path set and no message queued.
    return isFile(found) ? 0 : MV_ERR_FILE_NOT_FOUND;
}

int32_t MV_DATA_REF_FROM_PATH(const std::string &target, const std::string &from, MV_DATA_REF *out)
{
    if (!out) return fail("No place for the data reference", MV_ERR_PARAM, target);
    *out = MV_DATA_REF{};
    out->type = MV_ALIAS_REF;
    const int32_t rc = MV_ALIAS_MAKE(target, from, &out->data);
    // A missing target still gives a usable reference, so its path is kept along with the code.
    if (rc == 0 || rc == MV_ERR_FILE_NOT_FOUND) out->path = target;
    return rc;
}

int32_t MV_DATA_REF_RESOLVE(MV_DATA_REF *ref, const std::string &from)
{
    if (!ref) return fail("No data reference", MV_ERR_PARAM, from);
    // The flag comes before the type: whatever data the reference carries, it means the movie
    // itself. With no movie path yet the result is 0 and an empty path.
    if (ref->flags & MV_DATA_REF_SELF) {
        ref->path = from;
        return from.empty() || isFile(from) ? 0 : MV_ERR_FILE_NOT_FOUND;
    }
    if (ref->type == MV_ALIAS_REF) return MV_ALIAS_RESOLVE(ref->data, from, &ref->path);
    if (ref->type == MV_PTR_REF) {
        ref->path.clear();
        // A read of zero bytes copies nothing but makes all the checks, so it tells whether the
        // block is still registered in this run.
        if (!MV_MEMORY_REF_READ(*ref, 0, nullptr, 0)) return fail("A memory data reference of another run", MV_ERR_UNRESOLVED_REF, "ptr ");
        return 0;
    }
    if (ref->type == MV_URL_REF) {
        // The text ends at the first zero byte, or at the end of the data when there is none.
        std::string u(ref->data.begin(), std::find(ref->data.begin(), ref->data.end(), 0));
        if (u.rfind("file://", 0) == 0) u = u.substr(7);
        else if (u.find("://") != std::string::npos) u.clear();   // another scheme: not a file of ours
        else if (!u.empty() && u[0] != '/' && !from.empty()) u = dirOf(from) + "/" + u;
        // A relative address with no movie path to start from ends here as well.
        if (u.empty() || u[0] != '/' || !noDots(u)) return fail("A data reference this layer cannot follow", MV_ERR_UNRESOLVED_REF, u);
        ref->path = u;
        return isFile(u) ? 0 : MV_ERR_FILE_NOT_FOUND;
    }
    char info[32];
    snprintf(info, sizeof info, "type %08X", ref->type);
    return fail("A data reference this layer cannot follow", MV_ERR_UNRESOLVED_REF, info);
}

/* ------------------------------------------------------ memory blocks */

namespace {
void putBe64(uint8_t *p, uint64_t v)
{
    CORE_PUT_BE32(p, uint32_t(v >> 32));
    CORE_PUT_BE32(p + 4, uint32_t(v));
}
uint64_t getBe64(const uint8_t *p) { return uint64_t(CORE_GET_BE32(p)) << 32 | CORE_GET_BE32(p + 4); }

// Borrowed memory: only the pointer is kept, so the block has to stay alive and in place until it
// is forgotten.
struct MemBlock {
    const uint8_t *data;
    uint64_t size;
};
// Guards both the map and the next number.
std::mutex gMemLock;
std::map<uint64_t, MemBlock> gMemBlocks;
// Numbers are not handed out again after a block is forgotten, so an old reference cannot reach a
// newer block.
uint64_t gMemNext = 1;

// This run's nonce: references made by an earlier run never match it.
uint64_t memNonce()
{
    // The language runs this initialiser once, even when several threads make the first call
    // together, so the value holds for the whole run.
    static const uint64_t nonce = [] {
        std::random_device rd;
        return (uint64_t(rd()) << 32) ^ uint64_t(rd()) ^ uint64_t(reinterpret_cast<uintptr_t>(&gMemNext));
    }();
    return nonce;
}
}   // namespace

int32_t MV_MEMORY_REF_MAKE(const void *block, uint64_t size, MV_DATA_REF *out)
{
    // A null block is allowed when its size is zero.
    if (!out || (!block && size)) return fail("No memory block", MV_ERR_PARAM, "MV_MEMORY_REF_MAKE");
    std::lock_guard<std::mutex> lock(gMemLock);
    const uint64_t number = gMemNext++;
    gMemBlocks[number] = MemBlock{static_cast<const uint8_t *>(block), size};
    *out = MV_DATA_REF{};
    out->type = MV_PTR_REF;
    out->data.resize(MV_PTR_REF_SIZE);
    // Three big-endian 64-bit fields: nonce, block number, size. MV_MEMORY_REF_READ checks all
    // three before it touches memory.
    putBe64(&out->data[0], memNonce());
    putBe64(&out->data[8], number);
    putBe64(&out->data[16], size);
    return 0;
}

// Does nothing for a reference of another kind or run, or for a block already forgotten. The
// reference's own bytes don't change, but reads through it fail from now on.
void MV_MEMORY_REF_FORGET(const MV_DATA_REF &ref)
{
    if (ref.type != MV_PTR_REF || ref.data.size() != MV_PTR_REF_SIZE || getBe64(&ref.data[0]) != memNonce()) return;
    std::lock_guard<std::mutex> lock(gMemLock);
    gMemBlocks.erase(getBe64(&ref.data[8]));
}

bool MV_MEMORY_REF_READ(const MV_DATA_REF &ref, uint64_t offset, void *dst, uint32_t size)
{
    if (ref.type != MV_PTR_REF || ref.data.size() != MV_PTR_REF_SIZE || getBe64(&ref.data[0]) != memNonce()) return false;
    // Held through the copy, so MV_MEMORY_REF_FORGET waits for a read in progress. Once it
    // returns, no read still uses the block and its owner may release it.
    std::lock_guard<std::mutex> lock(gMemLock);
    const auto it = gMemBlocks.find(getBe64(&ref.data[8]));
    if (it == gMemBlocks.end() || it->second.size != getBe64(&ref.data[16])) return false;
    // Written as a subtraction because offset + size could overflow. In a block of 100 bytes,
    // offset 90 leaves 10, so a read of 20 is refused whole and never shortened.
    if (offset > it->second.size || size > it->second.size - offset) return false;
    // With size 0, dst may be null, as in the check made by MV_DATA_REF_RESOLVE.
    if (size) memcpy(dst, it->second.data + offset, size);
    return true;
}
