/*
 * resfile.cpp -- PLAT_RESFILE: a file's resource stream in an extended
 * attribute (see resfile.h).
 */
#include "platform/resfile.h"

#include <sys/stat.h>
#include <sys/xattr.h>

#include <cerrno>
#include <cstring>
#include <new>

#include "platform/fsys.h"

namespace {
constexpr const char *kAttr = "user.keld.rsrc";
constexpr uint8_t kMagic[4] = {'K', 'R', 'S', 'R'};
constexpr size_t kHead = 6;

struct Entry {
    uint32_t type;
    int16_t id;
    std::vector<uint8_t> name;   // without its length byte
    std::vector<uint8_t> data;
};

uint32_t get32(const uint8_t *p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }
uint16_t get16(const uint8_t *p) { return uint16_t(p[0] << 8 | p[1]); }
void put32(std::vector<uint8_t> &v, uint32_t x)
{
    for (int s = 24; s >= 0; s -= 8) v.push_back(uint8_t(x >> s));
}
void put16(std::vector<uint8_t> &v, uint16_t x)
{
    v.push_back(uint8_t(x >> 8));
    v.push_back(uint8_t(x));
}

// The stored list, every length checked against what is left.
bool parse(const std::vector<uint8_t> &b, std::vector<Entry> &out)
{
    if (b.size() < kHead || std::memcmp(b.data(), kMagic, 4) != 0) return false;
    const uint32_t count = get16(&b[4]);
    size_t at = kHead;
    for (uint32_t i = 0; i < count; i++) {
        if (b.size() - at < 7) return false;
        Entry e;
        e.type = get32(&b[at]);
        e.id = int16_t(get16(&b[at + 4]));
        const size_t k = b[at + 6];
        at += 7;
        if (b.size() - at < k + 4) return false;
        e.name.assign(b.begin() + long(at), b.begin() + long(at + k));
        at += k;
        const uint32_t s = get32(&b[at]);
        at += 4;
        if (b.size() - at < s) return false;
        e.data.assign(b.begin() + long(at), b.begin() + long(at + s));
        at += s;
        out.push_back(std::move(e));
    }
    return at == b.size();
}
}  // namespace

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
    auto *f = new (std::nothrow) PLAT_RESFILE();
    if (!f) return PFS_ERR_PARAM;
    f->path = path;
    const ssize_t n = getxattr(path.c_str(), kAttr, nullptr, 0);
    if (n > 0) {
        std::vector<uint8_t> raw(static_cast<size_t>(n));
        const ssize_t got = getxattr(path.c_str(), kAttr, raw.data(), raw.size());
        if (got < 0 || size_t(got) != raw.size() || !parse(raw, f->entries)) {
            delete f;
            return PFS_ERR_IO;
        }
    } else if (n < 0 && errno != ENODATA && errno != ENOTSUP) {
        const int16_t err = PFS_ERRNO(errno);
        delete f;
        return err;
    }
    *out = f;
    return PFS_OK;
}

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

int16_t PLAT_RESFILE_ADD(PLAT_RESFILE *f, uint32_t type, int16_t id, const uint8_t *name, const void *data,
                         uint32_t size)
{
    if (!f || (size && !data)) return PFS_ERR_PARAM;
    Entry e{type, id, {}, {}};
    if (name) e.name.assign(name + 1, name + 1 + name[0]);
    if (size) e.data.assign(static_cast<const uint8_t *>(data), static_cast<const uint8_t *>(data) + size);
    for (Entry &old : f->entries)
        if (old.type == type && old.id == id) {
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
    std::vector<uint8_t> raw(kMagic, kMagic + 4);
    put16(raw, uint16_t(f->entries.size()));
    for (const Entry &e : f->entries) {
        put32(raw, e.type);
        put16(raw, uint16_t(e.id));
        raw.push_back(uint8_t(e.name.size()));
        raw.insert(raw.end(), e.name.begin(), e.name.end());
        put32(raw, uint32_t(e.data.size()));
        raw.insert(raw.end(), e.data.begin(), e.data.end());
    }
    if (setxattr(f->path.c_str(), kAttr, raw.data(), raw.size(), 0) != 0) return PFS_ERRNO(errno);
    return PFS_OK;
}

void PLAT_RESFILE_CLOSE(PLAT_RESFILE **f)
{
    if (!f) return;
    delete *f;
    *f = nullptr;
}
