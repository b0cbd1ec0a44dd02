/*
 * clmprefs.cpp -- the user's preference blobs.
 */
#include "app/clmprefs.h"

#include <algorithm>
#include <cstring>
#include <functional>

#include "core/files.h"
#include "core/filesio.h"
#include "core/types.h"

// Returns the first match. New blobs are appended after a failed search here, so a key appears
// once.
static KELDCLM_PREF_BLOB *find(KELDCLM_PREFS *prefs, uint32_t key)
{
    for (KELDCLM_PREF_BLOB &b : prefs->blobs)
        if (b.key == key) return &b;
    return nullptr;
}

// The pointer leads into the blob's own vector. Adding other blobs leaves it valid, but growing or
// replacing this one can move the data.
uint8_t *KELDCLM_READ_PREFERENCE(KELDCLM_PREFS *prefs, uint32_t key, uint32_t size)
{
    if (!prefs || !prefs->loggedOn) return nullptr;
    KELDCLM_PREF_BLOB *b = find(prefs, key);
    if (!b) {
        if (size == 0) return nullptr;
        prefs->blobs.push_back({key, std::vector<uint8_t>(size, 0)});
        b = &prefs->blobs.back();
    } else if (size != 0 && b->data.size() != size) {
        b->data.resize(size, 0);
    }
    return b->data.data();
}

uint32_t KELDCLM_PREFERENCE_SIZE(const KELDCLM_PREFS *prefs, uint32_t key)
{
    if (!prefs || !prefs->loggedOn) return 0;
    for (const KELDCLM_PREF_BLOB &b : prefs->blobs)
        if (b.key == key) return uint32_t(b.data.size());
    return 0;
}

void KELDCLM_SAVE_PREFERENCE(KELDCLM_PREFS *prefs, uint32_t key, uint32_t size, const void *data)
{
    // Size 0 with null data is allowed and stores an empty blob.
    if (!prefs || !prefs->loggedOn || (size && !data)) return;
    const uint8_t *p = static_cast<const uint8_t *>(data);
    if (KELDCLM_PREF_BLOB *b = find(prefs, key)) {
        // Bytes of the blob KELDCLM_READ_PREFERENCE handed out, given back
        // after their owner changed them in place: kept from their own range
        // (no further than the blob's end).
        const uint8_t *begin = b->data.data(), *end = begin + b->data.size();
        // std::less gives an order even for pointers into unrelated blocks, where a plain < is not
        // guaranteed to. The test is needed because assign must not read from the vector it
        // overwrites.
        if (size && !std::less<const uint8_t *>()(p, begin) && std::less<const uint8_t *>()(p, end)) {
            // With a 100-byte blob, p at offset 20 and size 200, only the 80 bytes up to the end
            // are kept.
            const size_t n = std::min<size_t>(size, size_t(end - p));
            if (p == begin) {
                b->data.resize(n);
            } else {
                // The bytes are copied out first, since their source is the vector about to be
                // replaced.
                std::vector<uint8_t> own(p, p + n);
                b->data = std::move(own);
            }
            return;
        }
        b->data.assign(p, p + size);
    } else {
        prefs->blobs.push_back({key, std::vector<uint8_t>(p, p + size)});
    }
}

void KELDCLM_PREF_FILE_NAME(const uint8_t *userName, uint8_t *out)
{
    static const char kPrefix[] = "Pref ", kSuffix[] = ".mac";
    // 63 less 5 for the prefix and 4 for the suffix leaves 54. A 60-character user name is cut to
    // 54 and gives a length byte of 63.
    const uint32_t room = 63 - (sizeof kPrefix - 1) - (sizeof kSuffix - 1);
    const uint32_t n = userName ? (userName[0] < room ? userName[0] : room) : 0;
    out[0] = 0;
    std::memcpy(out + 1, kPrefix, sizeof kPrefix - 1);
    if (n) std::memcpy(out + 1 + sizeof kPrefix - 1, userName + 1, n);
    std::memcpy(out + 1 + sizeof kPrefix - 1 + n, kSuffix, sizeof kSuffix - 1);
    out[0] = uint8_t(sizeof kPrefix - 1 + n + sizeof kSuffix - 1);
    FT_FIX_FILENAME(out);
}

int32_t KELDCLM_PREFS_LOAD(KELDCLM_PREFS *prefs, const CP_FSSPEC *file)
{
    FT_FILEREF *f = nullptr;
    if (!prefs || !file || !FT_R_OPEN_EXTENDED(file, &f, 0) || !f) return 0;
    const uint64_t eof = FT_GET_EOF(f);
    FT_TAG tag;
    uint64_t pos = 0;
    while (FT_GET_FPOS(f, &pos) && pos + sizeof tag <= eof && FT_R_READTAG(f, &tag)) {
        // Multiplied in 64 bits: 0x10000 times 0x10000 would wrap to 0 in 32 bits and pass the
        // size check.
        const uint64_t size = uint64_t(tag.size) * tag.count;
        // The loop condition has shown that the header fits, so this subtraction cannot go below
        // zero.
        if (size > eof - pos - sizeof tag) break;
        std::vector<uint8_t> data(size);
        if (size && !FT_R_READOBJ(f, uint32_t(size), data.data())) break;
        // An empty chunk adds nothing and leaves a blob already held under that key alone.
        if (size == 0) continue;
        // When a key comes twice in the file, the later chunk wins.
        if (KELDCLM_PREF_BLOB *b = find(prefs, tag.tag)) b->data = std::move(data);
        else prefs->blobs.push_back({tag.tag, std::move(data)});
    }
    FT_R_CLOSE(&f);
    return 1;
}

int32_t KELDCLM_PREFS_WRITE(const KELDCLM_PREFS *prefs, const CP_FSSPEC *file, uint32_t creator)
{
    if (!prefs || !file || prefs->blobs.empty()) return 0;
    FT_FILEREF *f = nullptr;
    if (!FT_W_OPEN_EXTENDED(file, creator, CP_FOURCC("pref"), &f, 0, 0) || !f) return 0;
    bool ok = true;
    // After the first failed write the remaining blobs are skipped, but the file is still closed
    // below.
    for (const KELDCLM_PREF_BLOB &b : prefs->blobs)
        ok = ok && FT_W_WRITE(f, b.key, uint32_t(b.data.size()), 1, b.data.data());
    FT_W_CLOSE_EXTENDED(&f);
    return ok ? 1 : 0;
}
