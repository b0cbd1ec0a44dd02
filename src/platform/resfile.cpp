/*
 * resfile.cpp -- PLAT_RESFILE: resources in the standard resource-file
 * layout of a file's resource stream (see resfile.h).
 */
#include "platform/resfile.h"

#include <sys/stat.h>
#include <sys/xattr.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

#include "platform/adouble.h"
#include "platform/fsys.h"

namespace {
// kMapHead is the fixed front of the map, 16 + 4 + 2 + 2 + 2 + 2 = 28 bytes. kDataStart is where
// build() puts the data; parse() goes by the offset in the header instead.
constexpr size_t kHeader = 16, kDataStart = 256, kMapHead = 28, kTypeEntry = 8, kRefEntry = 12;
constexpr uint16_t kNoName = 0xFFFF;

// One resource, holding its own copies of name and data, so the raw stream can be dropped after
// parsing.
struct Entry {
    uint32_t type;
    int16_t id;
    uint8_t attributes;
    // Empty means unnamed: build() writes kNoName for it, so a zero-length name read from a stream
    // is written back as no name.
    std::vector<uint8_t> name;   // without its length byte
    std::vector<uint8_t> data;
};

// Each byte is widened before its shift; a plain uint8_t would promote to int, and a high byte of
// 0x80 or more would reach the sign bit.
uint32_t get32(const uint8_t *p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }
uint32_t get24(const uint8_t *p) { return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2]; }
uint16_t get16(const uint8_t *p) { return uint16_t(p[0] << 8 | p[1]); }
void put32(uint8_t *p, uint32_t v)
{
    for (int i = 0; i < 4; i++) p[i] = uint8_t(v >> (24 - 8 * i));
}
void put16(uint8_t *p, uint16_t v)
{
    p[0] = uint8_t(v >> 8);
    p[1] = uint8_t(v);
}

// `size` bytes at `at` lie inside `b`.
bool inside(const std::vector<uint8_t> &b, uint64_t at, uint64_t size) { return at <= b.size() && size <= b.size() - at; }

// Entries are appended as they are read, so a false result can leave some in `out`; the caller
// must throw them away.
bool parse(const std::vector<uint8_t> &b, std::vector<Entry> &out)
{
    if (b.empty()) return true;   // no resources
    if (b.size() < kHeader) return false;
    const uint32_t dataOff = get32(&b[0]), mapOff = get32(&b[4]), dataLen = get32(&b[8]), mapLen = get32(&b[12]);
    // A map of at least kMapHead bytes is what permits the reads at map + 24 and map + 26 below.
    if (!inside(b, dataOff, dataLen) || !inside(b, mapOff, mapLen) || mapLen < kMapHead) return false;
    const uint8_t *map = &b[mapOff];
    const uint32_t typeList = mapOff + get16(map + 24), nameList = mapOff + get16(map + 26);
    if (!inside(b, typeList, 2)) return false;
    // Counts are stored less one: 2 means three types, and 0xFFFF + 1 cut to 16 bits gives 0.
    const uint32_t types = uint16_t(get16(&b[typeList]) + 1) & 0xFFFF;   // 0xFFFF: none
    if (!inside(b, typeList + 2, uint64_t(types) * kTypeEntry)) return false;
    for (uint32_t t = 0; t < types; t++) {
        const uint8_t *te = &b[typeList + 2 + t * kTypeEntry];
        // Unlike the type count, this one is not cut to 16 bits, so a listed type has 1 to 65536
        // resources. The reference offset counts from the type list, not from the map.
        const uint32_t type = get32(te), count = uint32_t(get16(te + 4)) + 1, refs = typeList + get16(te + 6);
        if (!inside(b, refs, uint64_t(count) * kRefEntry)) return false;
        for (uint32_t r = 0; r < count; r++) {
            const uint8_t *re = &b[refs + r * kRefEntry];
            Entry e{type, int16_t(get16(re)), re[4], {}, {}};
            const uint16_t nameOff = get16(re + 2);
            if (nameOff != kNoName) {
                const uint64_t at = uint64_t(nameList) + nameOff;
                // The first test covers the length byte itself, which the second then reads to
                // check the characters after it.
                if (!inside(b, at, 1) || !inside(b, at + 1, b[at])) return false;
                e.name.assign(b.begin() + long(at + 1), b.begin() + long(at + 1 + b[at]));
            }
            const uint64_t at = uint64_t(dataOff) + get24(re + 5);
            // The length field must end within the data section, not just within the file.
            if (!inside(b, at, 4) || at + 4 > uint64_t(dataOff) + dataLen) return false;
            const uint32_t size = get32(&b[at]);
            // The check above keeps this subtraction from wrapping. With data at 256 and 10 bytes
            // long, a resource at 256 may hold at most 10 - 4 = 6 bytes.
            if (size > uint64_t(dataOff) + dataLen - at - 4) return false;
            e.data.assign(b.begin() + long(at + 4), b.begin() + long(at + 4 + size));
            out.push_back(std::move(e));
        }
    }
    return true;
}

// The entries grouped by type in the order their types first appear.
std::vector<uint8_t> build(const std::vector<Entry> &entries, int16_t *err)
{
    *err = PFS_OK;
    std::vector<uint32_t> types;
    for (const Entry &e : entries)
        if (std::find(types.begin(), types.end(), e.type) == types.end()) types.push_back(e.type);
    std::vector<uint8_t> data, names;
    std::vector<uint8_t> refs;
    std::vector<uint8_t> typeList(2 + types.size() * kTypeEntry, 0);
    put16(&typeList[0], uint16_t(types.size() - 1));   // none: 0xFFFF
    // References follow the type list directly, and their offsets count from its start. With two
    // types the list is 2 + 2 * 8 = 18 bytes; if the first type has three resources, the second
    // one's references begin at 18 + 3 * 12 = 54.
    const size_t refStart = typeList.size();
    for (size_t t = 0; t < types.size(); t++) {
        uint16_t count = 0;
        const size_t first = refs.size();
        for (const Entry &e : entries) {
            if (e.type != types[t]) continue;
            uint8_t re[kRefEntry] = {};
            put16(re, uint16_t(e.id));
            put16(re + 2, kNoName);
            if (!e.name.empty()) {
                // The last usable offset is 0xFFFE, since 0xFFFF is kNoName. An error here doesn't
                // stop the loop; the result is discarded after the final size check.
                if (names.size() > 0xFFFE) *err = PFS_ERR_TOO_MANY;
                put16(re + 2, uint16_t(names.size()));
                // The length fits a byte because names enter an Entry from length-prefixed
                // sources, so they have at most 255 characters.
                names.push_back(uint8_t(e.name.size()));
                names.insert(names.end(), e.name.begin(), e.name.end());
            }
            re[4] = e.attributes;
            // Just the start of a resource must fit 24 bits; the last one may run past that point.
            if (data.size() > 0xFFFFFF) *err = PFS_ERR_TOO_MANY;   // beyond 3-byte offsets
            re[5] = uint8_t(data.size() >> 16);
            re[6] = uint8_t(data.size() >> 8);
            re[7] = uint8_t(data.size());
            refs.insert(refs.end(), re, re + kRefEntry);
            uint8_t len[4];
            put32(len, uint32_t(e.data.size()));
            data.insert(data.end(), len, len + 4);
            data.insert(data.end(), e.data.begin(), e.data.end());
            count++;
        }
        uint8_t *te = &typeList[2 + t * kTypeEntry];
        put32(te, types[t]);
        put16(te + 4, uint16_t(count - 1));
        if (refStart + first > 0xFFFF) *err = PFS_ERR_TOO_MANY;
        put16(te + 6, uint16_t(refStart + first));
    }
    const size_t nameListOff = kMapHead + typeList.size() + refs.size();
    const size_t mapLen = nameListOff + names.size();
    // The name list offset is 16 bits, which limits the references well before the entry limit in
    // PLAT_RESFILE_ADD. For one type, 28 + 10 + 12 * 5458 = 65534 fits, and one more resource does
    // not.
    if (nameListOff > 0xFFFF || data.size() > 0xFFFFFFFFull - kDataStart - mapLen) *err = PFS_ERR_TOO_MANY;
    if (*err) return {};
    std::vector<uint8_t> out(kDataStart, 0);
    const uint32_t mapOff = uint32_t(kDataStart + data.size());
    put32(&out[0], uint32_t(kDataStart));
    put32(&out[4], mapOff);
    put32(&out[8], uint32_t(data.size()));
    put32(&out[12], uint32_t(mapLen));
    out.insert(out.end(), data.begin(), data.end());
    uint8_t head[kMapHead] = {};
    // The header fields must be filled in by now, as the map begins with a copy of them. Bytes 16
    // to 23 of the map stay zero.
    std::copy(out.begin(), out.begin() + kHeader, head);
    put16(head + 24, uint16_t(kMapHead));
    put16(head + 26, uint16_t(nameListOff));
    out.insert(out.end(), head, head + kMapHead);
    out.insert(out.end(), typeList.begin(), typeList.end());
    out.insert(out.end(), refs.begin(), refs.end());
    out.insert(out.end(), names.begin(), names.end());
    return out;
}
// Files saved by earlier versions kept their resources in an extended
// attribute, a list of our own: 'KRSR', a 2-byte count, then per resource
// type (4), id (2), name (length byte and bytes), data size (4) and data,
// big-endian. Read when the file has no resource stream yet, so those
// files keep their styles; the attribute goes once the stream is written.
constexpr const char *kOldAttr = "user.keld.rsrc";

bool parseOldList(const std::vector<uint8_t> &b, std::vector<Entry> &out)
{
    if (b.size() < 6 || std::memcmp(b.data(), "KRSR", 4) != 0) return false;
    const uint32_t count = get16(&b[4]);
    size_t at = 6;
    for (uint32_t i = 0; i < count; i++) {
        // 7 bytes are the fixed start of a record: type, id and the name's length. Each check
        // comes before `at` advances, so `at` never passes the end and the subtraction cannot
        // wrap.
        if (b.size() - at < 7) return false;
        Entry e{};
        e.type = get32(&b[at]);
        e.id = int16_t(get16(&b[at + 4]));
        const size_t k = b[at + 6];
        at += 7;
        // Covers the name and the 4-byte data size after it.
        if (b.size() - at < k + 4) return false;
        e.name.assign(b.begin() + long(at), b.begin() + long(at + k));
        at += k;
        const uint32_t n = get32(&b[at]);
        at += 4;
        if (b.size() - at < n) return false;
        e.data.assign(b.begin() + long(at), b.begin() + long(at + n));
        at += n;
        out.push_back(std::move(e));
    }
    // Bytes left over after the last record make the whole list malformed.
    return at == b.size();
}

// The earlier list of a file, empty when it has none or it is not well formed.
std::vector<Entry> oldList(const std::string &path)
{
    std::vector<Entry> entries;
    const ssize_t n = getxattr(path.c_str(), kOldAttr, nullptr, 0);
    if (n <= 0) return entries;
    std::vector<uint8_t> b(static_cast<size_t>(n));
    const ssize_t got = getxattr(path.c_str(), kOldAttr, b.data(), b.size());
    // The attribute may change between the two calls: if it grew, the second fails, and if it
    // shrank, the count differs. A partly parsed list is cleared too.
    if (got != n || !parseOldList(b, entries)) entries.clear();
    return entries;
}
}  // namespace

// Holds no open file: changes stay in `entries` until PLAT_RESFILE_UPDATE writes them to `path`.
struct PLAT_RESFILE {
    std::string path;
    std::vector<Entry> entries;
};

int16_t PLAT_RESFILE_OPEN(const std::string &path, PLAT_RESFILE **out)
{
    if (!out) return PFS_ERR_PARAM;
    *out = nullptr;
    struct stat st{};
    if (stat(path.c_str(), &st) != 0) return PFS_ERRNO(errno);
    if (!S_ISREG(st.st_mode)) return PFS_ERR_NOT_FILE;
    std::vector<uint8_t> raw;
    if (const int16_t err = PFS_RSRC_READ(path, raw)) return err;
    auto *f = new (std::nothrow) PLAT_RESFILE();
    if (!f) return PFS_ERR_PARAM;
    f->path = path;
    if (!parse(raw, f->entries)) {
        delete f;
        return PFS_ERR_IO;
    }
    // Tests the raw bytes, not the entries: a stream written with no resources is still 256 + 28 +
    // 2 = 286 bytes, so it does not bring the old list back.
    if (raw.empty()) f->entries = oldList(path);
    *out = f;
    return PFS_OK;
}

// Copies the first match; `out` is left alone when nothing is found.
int16_t PLAT_RESFILE_GET(const PLAT_RESFILE *f, uint32_t type, int16_t id, std::vector<uint8_t> &out)
{
    if (!f) return PFS_ERR_PARAM;
    for (const Entry &e : f->entries)
        if (e.type == type && e.id == id) {
            out = e.data;
            return PFS_OK;
        }
    return PFS_ERR_NOT_FOUND;
}

int16_t PLAT_RESFILE_GET_FIRST(const PLAT_RESFILE *f, uint32_t type, int16_t *id, std::vector<uint8_t> &out)
{
    if (!f) return PFS_ERR_PARAM;
    for (const Entry &e : f->entries)
        if (e.type == type) {
            if (id) *id = e.id;
            out = e.data;
            return PFS_OK;
        }
    return PFS_ERR_NOT_FOUND;
}

int16_t PLAT_RESFILE_ADD(PLAT_RESFILE *f, uint32_t type, int16_t id, const uint8_t *name, const void *data,
                         uint32_t size)
{
    if (!f || (size && !data)) return PFS_ERR_PARAM;
    Entry e{type, id, 0, {}, {}};
    // A non-null name of length 0 removes a replaced resource's name, while null keeps it.
    if (name) e.name.assign(name + 1, name + 1 + name[0]);
    if (size) e.data.assign(static_cast<const uint8_t *>(data), static_cast<const uint8_t *>(data) + size);
    for (Entry &old : f->entries)
        if (old.type == type && old.id == id) {
            // A replaced resource keeps its attributes and its place in the order, which
            // PLAT_RESFILE_GET_FIRST depends on.
            e.attributes = old.attributes;
            if (!name) e.name = std::move(old.name);   // no new name: the old one stays
            old = std::move(e);
            return PFS_OK;
        }
    if (f->entries.size() >= 0xFFFF) return PFS_ERR_TOO_MANY;
    f->entries.push_back(std::move(e));
    return PFS_OK;
}

int16_t PLAT_RESFILE_UPDATE(PLAT_RESFILE *f)
{
    if (!f) return PFS_ERR_PARAM;
    int16_t err = PFS_OK;
    // The stream is built whole in memory first, so resources that exceed the layout's limits
    // leave the file untouched.
    const std::vector<uint8_t> raw = build(f->entries, &err);
    if (err) return err;
    // The old attribute goes only after this succeeds; removed earlier, a failed write would lose
    // the resources it holds.
    if ((err = PFS_RSRC_WRITE(f->path, raw.data(), raw.size())) != PFS_OK) return err;
    removexattr(f->path.c_str(), kOldAttr);   // now in the stream (none is the usual case)
    return PFS_OK;
}

// Changes not written by PLAT_RESFILE_UPDATE are dropped. Clearing the caller's pointer makes a
// second close do nothing.
void PLAT_RESFILE_CLOSE(PLAT_RESFILE **f)
{
    if (!f) return;
    delete *f;
    *f = nullptr;
}
