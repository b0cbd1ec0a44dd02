/*
 * mountchk.cpp -- comparing a table's indexes and free list with its data
 * file at mount (see mountchk.h).
 */
#include "db/mountchk.h"

#include <string>
#include <vector>

#include "core/byteorder.h"
#include "core/filesio.h"
#include "core/invariant.h"
#include "db/disk.h"
#include "db/durable.h"
#include "db/idxsearch.h"
#include "db/index.h"
#include "db/tablereg.h"

namespace {

NTM_INDEX *nextIndex(const NTM_INDEX *x) { return reinterpret_cast<NTM_INDEX *>(x->link.next); }

bool live(const NTM_TABLE *t, const uint8_t *record)
{
    return !(NTM_GET<uint32_t>(record + 4) & NTM_REC_F_DELETED) && t->live.d.recordSize > NTM_HEADER_SIZE &&
           (record[NTM_HEADER_SIZE] & NTM_FILL_FILLED);
}

bool expected(const NTM_INDEX *x, const NTM_INDEX *header, const uint8_t *record)
{
    return x == header || (record[x->field.offset + x->field.size] & NTM_FILL_FILLED);
}

// Reads the free list, keeps the entries that name a deleted slot once and
// writes the list back when any went. Entries are u32 big-endian.
uint32_t mendFreeList(NTM_TABLE *t, const std::vector<uint8_t> &isLive)
{
    if (!_NTM_DISK_OPEN_FILE(t, nullptr, NTM_DISK_KIND_DELETED, 0)) return 0;
    const uint64_t bytes = FT_GET_EOF(t->deletedFile) / 4 * 4;
    std::vector<uint8_t> all(bytes);
    if (bytes && (!FT_SET_FPOS(t->deletedFile, 0) || !FT_R_READOBJ(t->deletedFile, uint32_t(bytes), all.data()))) {
        FT_R_CLOSE(&t->deletedFile);
        return 0;
    }
    std::vector<uint8_t> kept, seen(isLive.size(), 0);
    uint32_t dropped = uint32_t(FT_GET_EOF(t->deletedFile) % 4 != 0);
    for (uint64_t at = 0; at < bytes; at += 4) {
        const uint32_t n = CORE_GET_BE32(all.data() + at);
        if (n >= isLive.size() || isLive[n] || seen[n]) {
            dropped++;
            continue;
        }
        seen[n] = 1;
        kept.insert(kept.end(), all.begin() + long(at), all.begin() + long(at) + 4);
    }
    if (dropped && !t->readOnly && !NTM_DISK_FILES_READ_ONLY(t)) {
        const bool ok = FT_W_SET_EOF(t->deletedFile, 0) && FT_SET_FPOS(t->deletedFile, 0) &&
                        (kept.empty() || FT_W_WRITEOBJ(t->deletedFile, uint32_t(kept.size()), kept.data()));
        if (!ok) NTM_LOG_MESSAGE("Failed to write file", ".del", 0, -1, NTM_LOG_DISK, t);
        NTM_DURABLE_NOTE(t, NTM_SYNC_DELETED);
    }
    FT_R_CLOSE(&t->deletedFile);
    return dropped;
}

}  // namespace

int32_t NTM_MOUNT_POSITIONS_OK(NTM_TABLE *t)
{
    if (!t || !t->indexes) return 1;
    const uint32_t slots = _NTM_DISK_RECORD_COUNT(t);
    for (NTM_INDEX *x = t->indexes; x; x = nextIndex(x)) {
        if (x->flags & NTM_IDX_F_PRIVATE) continue;
        std::vector<uint8_t> named(slots, 0);
        bool ok = true;
        const bool read = NTM_IDX_EACH_ENTRY(x, [&](const uint8_t *, uint32_t n) {
            if (n >= slots || named[n]) ok = false;
            else named[n] = 1;
        });
        if (!read || !ok) return 0;
    }
    return 1;
}

int32_t NTM_MOUNT_CHECK(NTM_TABLE *t, NTM_MOUNT_REPORT *report)
{
    NTM_MOUNT_REPORT r{};
    if (!t) return 0;
    NTM_INDEX *header = t->indexes ? NTM_IDX_HEADER_INDEX(t->indexes) : nullptr;
    const uint32_t size = t->live.d.recordSize;
    r.slots = _NTM_DISK_RECORD_COUNT(t);
    const uint32_t registered = NTM_TABLE_REG_SLOTS(t->base, t->live.d.tableId);
    // A base from before the register: every number past the end counts.
    const bool known = NTM_TABLE_REG_KNOWN(t->base, t->live.d.tableId);

    // The data file, once: which slots are live and how many entries each
    // index should have. Records are read again per entry, never all held.
    std::vector<const NTM_INDEX *> indexes;
    for (NTM_INDEX *x = t->indexes; x; x = nextIndex(x))
        if (!(x->flags & NTM_IDX_F_PRIVATE)) indexes.push_back(x);
    std::vector<uint32_t> wanted(indexes.size(), 0);
    std::vector<uint8_t> isLive(r.slots, 0), rec(size);
    for (uint32_t n = 0; n < r.slots; n++) {
        if (!_NTM_DISK_LOAD_RECORD_TO_BUF(t, n, rec.data()) || !live(t, rec.data())) continue;
        isLive[n] = 1;
        r.live++;
        for (size_t i = 0; i < indexes.size(); i++)
            if (expected(indexes[i], header, rec.data())) wanted[i]++;
    }

    for (size_t i = 0; i < indexes.size(); i++) {
        auto *x = const_cast<NTM_INDEX *>(indexes[i]);
        std::vector<uint8_t> named(r.slots, 0), lost(registered > r.slots ? registered - r.slots : 0, 0);
        bool bad = false;
        uint32_t past = 0, namedLive = 0;
        const bool read = NTM_IDX_EACH_ENTRY(x, [&](const uint8_t *key, uint32_t n) {
            if (n >= r.slots) {
                // A row lost is one the data file held when the register
                // was written; other numbers past its end are not rows.
                if (!known) {
                    past++;
                } else if (n - r.slots < lost.size() && !lost[n - r.slots]) {
                    lost[n - r.slots] = 1;
                    past++;
                }
                if (x == header) r.entriesNamingNone++;
                bad = true;
                return;
            }
            if (x == header && (named[n] || !isLive[n])) r.entriesNamingNone++;
            if (named[n] || !isLive[n] || !_NTM_DISK_LOAD_RECORD_TO_BUF(t, n, rec.data()) ||
                !expected(x, header, rec.data()) || _NTM_IDX_KEY_COMPARE(x, rec.data() + x->field.offset, key) != 0) {
                bad = true;
                return;
            }
            named[n] = 1;
            namedLive++;
        });
        if (!read || bad || namedLive != wanted[i]) r.indexesBad++;
        if (x == header) {
            r.rowsLost = past;
            r.rowsRecovered = wanted[i] - namedLive;
        }
    }
    r.freeDropped = NTM_PREF_GET8(t, NTM_PREF_NO_FREE_LIST) ? 0 : mendFreeList(t, isLive);

    if (r.indexesBad || r.freeDropped) {
        const std::string info = "rows lost " + std::to_string(r.rowsLost) + ", rows recovered " +
                                 std::to_string(r.rowsRecovered) + ", indexes rebuilt " +
                                 std::to_string(r.indexesBad ? indexes.size() : 0) +
                                 ", free-list entries dropped " + std::to_string(r.freeDropped) +
                                 ", index entries naming no record " + std::to_string(r.entriesNamingNone);
        NTM_LOG_MESSAGE("Mount check", info.c_str(), r.rowsLost, r.rowsLost ? -1 : 0, NTM_LOG_TABLE, t);
    }
    if (report) *report = r;
    return r.indexesBad == 0;
}
