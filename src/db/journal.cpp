/*
 * journal.cpp -- staged overwrites of a durable table's slots and the
 * table's journal file (see journal.h).
 */
#include "db/journal.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <iterator>
#include <map>
#include <new>
#include <set>
#include <string>
#include <vector>

#include "core/byteorder.h"
#include "core/files.h"
#include "core/filesio.h"
#include "core/invariant.h"
#include "db/disk.h"
#include "db/durable.h"
#include "db/reccache.h"

struct NTM_JOURNAL_STATE {
    std::map<uint32_t, std::vector<uint8_t>> staged;   // slot -> its bytes as stored
    // The batch a commit wrote and whose sync goes on (NTM_JOURNAL_BEGIN):
    // its images go over their slots once the sync has ended. A slot
    // staged again meanwhile has its newer image in `staged`.
    std::map<uint32_t, std::vector<uint8_t>> syncing;
    // Slots an insert appended since the last commit (zeros in the file):
    // their images wait here and go over them in runs at the commit, before
    // the data file's sync (empty: no image yet).
    std::map<uint32_t, std::vector<uint8_t>> fresh;
    FT_SYNC_RUNNING *sync = nullptr;   // that batch's sync
    uint64_t syncingAt = 0;            // where the batch begins
    uint32_t stableSlots = 0;   // slots of the data file on the device at its last sync
    bool counted = false;       // stableSlots holds a count
    bool fileMade = false;      // the journal file and its folder entry are on the device
    bool slotsUnsynced = false; // images written over their slots since the data file's last sync
    bool live = false;          // a batch of this epoch may be on the device at 0
    bool empty = true;          // the file is empty (or absent) on the device
    std::set<uint32_t> named;   // slots named by the live batches
    uint64_t end = 0;           // the live batches' length (where the next one goes)
    uint32_t epoch = 1;         // of the live batches; a checkpoint moves to the next
    uint32_t sequence = 0;      // of the next batch within the epoch
    bool checkpointDue = false; // a write in place since touched a named slot: checkpoint at the next sync
    uint32_t overwriting = 0;   // NTM_JOURNAL_OVERWRITING depth
    uint32_t appending = 0;     // NTM_JOURNAL_APPENDING depth
    FT_FILEREF *file = nullptr; // the journal open for writing, from its first write to its retirement
};

namespace {

constexpr uint32_t kBatchMagic = CP_FOURCC("KJNB");
constexpr uint32_t kBatchHead = 24;
// A journal of the earlier form: one commit's images, the whole file.
constexpr uint32_t kWholeMagic = CP_FOURCC("KJNL");
constexpr uint32_t kWholeHead = 16;
// Past this length the journal's images are synced in their slots and
// the journal starts again at 0 (a checkpoint).
constexpr uint64_t kCheckpointBytes = 1u << 20;
// The file grows in steps of zeros: a sync that changes its size (or
// fills a hole) waits for the file system's metadata commit, one that
// writes over bytes already there does not. Zeros end a replay.
constexpr uint32_t kGrowthBytes = 256u << 10;
// The most fresh slots one write carries.
constexpr uint32_t kFreshRunSlots = 256;

constexpr std::array<uint32_t, 256> kCrcTable = [] {
    std::array<uint32_t, 256> table{};
    for (uint32_t i = 0; i < 256; i++) {
        uint32_t c = i;
        for (int k = 0; k < 8; k++) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[i] = c;
    }
    return table;
}();

uint32_t crc32(uint32_t crc, const uint8_t *p, size_t n)
{
    crc = ~crc;
    while (n--) crc = kCrcTable[(crc ^ *p++) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

uint32_t recSize(const NTM_TABLE *t) { return t->live.d.recordSize; }

NTM_JOURNAL_STATE *state(NTM_TABLE *t)
{
    if (!t->journal) t->journal = new (std::nothrow) NTM_JOURNAL_STATE;
    return t->journal;
}

void logJournal(NTM_TABLE *t, const char *text, const std::string &info, uint32_t number, int32_t code)
{
    NTM_LOG_MESSAGE(text, info.c_str(), number, code, NTM_LOG_DISK, t);
}

void journalSpec(const NTM_TABLE *t, CP_FSSPEC *out) { NTM_DISK_TABLE_FILE(t, ".jnl", out); }

// The journal file open for writing, kept from one commit to the next; its
// bytes past what is written stay as they are.
FT_FILEREF *openJournal(NTM_TABLE *t, NTM_JOURNAL_STATE *j, CP_FSSPEC *s)
{
    journalSpec(t, s);
    if (!j->file && !FT_W_OPEN_EXTENDED2(s, NTM_DISK_CREATOR, NTM_DISK_FILE_TYPE, &j->file, 0, 1, 0)) j->file = nullptr;
    return j->file;
}

void closeJournal(NTM_JOURNAL_STATE *j)
{
    if (j->file) FT_W_CLOSE_EXTENDED(&j->file);
}

// The journal synced (a failure closes it: the next write opens it again);
// the first time, the folder entry of the file as well.
bool syncJournal(NTM_TABLE *t, NTM_JOURNAL_STATE *j, const CP_FSSPEC &s, bool ok)
{
    ok = ok && NTM_DURABLE_SYNC_OPEN(j->file, &s);
    if (!ok) closeJournal(j);
    if (ok && !j->fileMade) {
        ok = NTM_DURABLE_SYNC_FOLDER(&t->folder);
        j->fileMade = ok;
    }
    return ok;
}

// bytes written at offset `at` (the file grown in steps), not synced.
bool putJournalAt(NTM_TABLE *t, NTM_JOURNAL_STATE *j, CP_FSSPEC *s, uint64_t at, const uint8_t *bytes, uint32_t count)
{
    FT_FILEREF *f = openJournal(t, j, s);
    if (!f) return false;
    const uint64_t had = FT_GET_EOF(f), upTo = at + count;
    bool ok = FT_SET_FPOS(f, at) && FT_W_WRITEOBJ(f, count, bytes);
    if (ok && upTo > had) {
        static const std::vector<uint8_t> zeros(kGrowthBytes);
        ok = FT_W_WRITEOBJ(f, uint32_t(kGrowthBytes - upTo % kGrowthBytes), zeros.data());
    }
    return ok;
}

// bytes written at offset `at` and the journal synced.
bool writeJournalAt(NTM_TABLE *t, uint64_t at, const uint8_t *bytes, uint32_t count)
{
    NTM_JOURNAL_STATE *j = state(t);
    CP_FSSPEC s;
    if (!j) return false;
    const bool ok = putJournalAt(t, j, &s, at, bytes, count);
    return j->file && syncJournal(t, j, s, ok);
}

// The journal file cut to nothing and synced.
bool emptyJournal(NTM_TABLE *t)
{
    NTM_JOURNAL_STATE *j = state(t);
    CP_FSSPEC s;
    FT_FILEREF *f = j ? openJournal(t, j, &s) : nullptr;
    if (!f) return false;
    return syncJournal(t, j, s, FT_W_SET_EOF(f, 0) != 0);
}

// The staged images as one batch of the journal.
std::vector<uint8_t> batchBytes(const NTM_JOURNAL_STATE &j, uint32_t size)
{
    std::vector<uint8_t> out(kBatchHead);
    out.reserve(kBatchHead + j.staged.size() * (4 + uint64_t(size)));
    CORE_PUT_BE32(out.data(), kBatchMagic);
    CORE_PUT_BE32(out.data() + 4, size);
    CORE_PUT_BE32(out.data() + 8, j.epoch);
    CORE_PUT_BE32(out.data() + 12, j.sequence);
    CORE_PUT_BE32(out.data() + 16, uint32_t(j.staged.size()));
    for (const auto &[slot, image] : j.staged) {
        uint8_t be[4];
        CORE_PUT_BE32(be, slot);
        out.insert(out.end(), be, be + 4);
        out.insert(out.end(), image.begin(), image.end());
    }
    uint32_t crc = crc32(0, out.data(), kBatchHead - 4);
    crc = crc32(crc, out.data() + kBatchHead, out.size() - kBatchHead);
    CORE_PUT_BE32(out.data() + kBatchHead - 4, crc);
    return out;
}

// One slot's image as a journal holds it.
struct Entry {
    uint32_t slot;
    const uint8_t *image;
};

// The entries of the whole batch at `at` in order; false when there is
// none there: the journal's end, a batch cut short, or one left from an
// earlier epoch or further back in this one.
bool parseBatch(const std::vector<uint8_t> &bytes, uint64_t at, uint32_t size, uint32_t epoch, uint32_t sequence,
                std::vector<Entry> *out, uint64_t *next)
{
    if (bytes.size() - at < kBatchHead) return false;
    const uint8_t *head = bytes.data() + at;
    if (CORE_GET_BE32(head) != kBatchMagic || CORE_GET_BE32(head + 4) != size || CORE_GET_BE32(head + 8) != epoch ||
        CORE_GET_BE32(head + 12) != sequence)
        return false;
    const uint64_t count = CORE_GET_BE32(head + 16);
    // Checked by division: a count from the file never makes a product that wraps.
    if ((bytes.size() - at - kBatchHead) / (4 + uint64_t(size)) < count) return false;
    const uint64_t length = kBatchHead + count * (4 + uint64_t(size));
    uint32_t crc = crc32(0, head, kBatchHead - 4);
    crc = crc32(crc, head + kBatchHead, length - kBatchHead);
    if (crc != CORE_GET_BE32(head + kBatchHead - 4)) return false;
    for (uint64_t i = 0; i < count; i++) {
        const uint8_t *entry = head + kBatchHead + i * (4 + uint64_t(size));
        out->push_back({CORE_GET_BE32(entry), entry + 4});
    }
    *next = at + length;
    return true;
}

// A journal of the earlier form (one commit, the whole file); false when
// it is not whole.
bool parseWhole(const std::vector<uint8_t> &bytes, uint32_t size, std::vector<Entry> *out)
{
    if (bytes.size() < kWholeHead || CORE_GET_BE32(bytes.data()) != kWholeMagic ||
        CORE_GET_BE32(bytes.data() + 4) != size)
        return false;
    const uint64_t count = CORE_GET_BE32(bytes.data() + 8);
    if ((bytes.size() - kWholeHead) % (4 + uint64_t(size)) != 0 || (bytes.size() - kWholeHead) / (4 + uint64_t(size)) != count)
        return false;
    uint32_t crc = crc32(0, bytes.data(), 12);
    crc = crc32(crc, bytes.data() + kWholeHead, bytes.size() - kWholeHead);
    if (crc != CORE_GET_BE32(bytes.data() + 12)) return false;
    for (uint64_t i = 0; i < count; i++) {
        const uint8_t *entry = bytes.data() + kWholeHead + i * (4 + uint64_t(size));
        out->push_back({CORE_GET_BE32(entry), entry + 4});
    }
    return true;
}

bool writeSlot(NTM_TABLE *t, uint32_t slot, const uint8_t *image)
{
    const uint64_t at = NTM_DISK_SLOT_OFFSET(recSize(t), slot);
    const bool ok = FT_SET_FPOS(t->dataFile, at) && FT_W_WRITEOBJ(t->dataFile, recSize(t), image);
    _NTM_DISK_SLOT_WRITTEN(t, slot);
    if (ok) return true;
    logJournal(t, "Failed to write record", ".jnl", slot, -1);
    return false;
}

bool writable(const NTM_TABLE *t) { return !t->readOnly && !NTM_DISK_FILES_READ_ONLY(t); }

// The live batches' images synced in their slots; then the journal starts
// a new epoch at 0 (`empty`: cut to nothing, else its first header wiped),
// synced before any slot it named is written in place again.
bool checkpoint(NTM_TABLE *t, NTM_JOURNAL_STATE *j, bool empty)
{
    if (j->slotsUnsynced) {
        if (!NTM_DURABLE_SYNC_DATA(t)) return false;
        j->slotsUnsynced = false;
    }
    if (empty ? !j->empty : j->live) {
        static const uint8_t wiped[kBatchHead] = {};
        const bool ok = empty ? emptyJournal(t) : writeJournalAt(t, 0, wiped, kBatchHead);
        if (!ok) {
            NTM_LOG_MESSAGE("Failed to sync file", ".jnl", 0, -1, NTM_LOG_DISK, t);
            return false;
        }
    }
    j->empty = j->empty || empty;
    j->live = false;
    j->named.clear();
    j->end = 0;
    j->epoch++;
    j->sequence = 0;
    j->checkpointDue = false;
    return true;
}

// The staged images as the next batch, appended after the live ones: its
// bytes, the slots it names. False (the images still staged) without memory.
bool nextBatch(NTM_TABLE *t, NTM_JOURNAL_STATE *j, std::vector<uint8_t> *bytes)
{
    try {
        *bytes = batchBytes(*j, recSize(t));
        for (const auto &entry : j->staged) j->named.insert(entry.first);
    } catch (...) {
        t->unsynced |= NTM_SYNC_JOURNAL;
        logJournal(t, "Out of memory", ".jnl", 0, -1);
        return false;
    }
    // Appended after the live batches: a cut while it is written leaves
    // them whole and this one incomplete, which a replay stops at.
    j->live = true;
    j->empty = false;
    return true;
}

// The images of a batch on the device over their slots, the data file NOT
// synced: from here a cut ends with them there. They reach the device with
// the data file's next sync, at a checkpoint at the latest; until then the
// page cache serves reads of them. Those not written stay in `images`.
bool writeImages(NTM_TABLE *t, NTM_JOURNAL_STATE *j, std::map<uint32_t, std::vector<uint8_t>> &images)
{
    if (images.empty()) return true;
    if (!_NTM_DISK_OPEN_FILE(t, nullptr, NTM_DISK_KIND_DATA, 1)) return false;
    const uint32_t count = NTM_DISK_SLOTS_IN(FT_GET_EOF(t->dataFile), recSize(t));
    j->slotsUnsynced = true;
    for (auto it = images.begin(); it != images.end(); it = images.erase(it)) {
        CP_INVARIANT(it->first < count);   // (1)
        if (!writeSlot(t, it->first, it->second.data())) return false;
    }
    return true;
}

// The images of the fresh slots over their slots, each run of adjacent
// slots in one write; the data file noted for the commit's sync. Those not
// written stay.
bool writeFresh(NTM_TABLE *t, NTM_JOURNAL_STATE *j)
{
    if (j->fresh.empty()) return true;
    for (auto it = j->fresh.begin(); it != j->fresh.end();)
        it = it->second.empty() ? j->fresh.erase(it) : std::next(it);
    if (j->fresh.empty()) return true;
    if (!_NTM_DISK_OPEN_FILE(t, nullptr, NTM_DISK_KIND_DATA, 1)) return false;
    const uint32_t size = recSize(t);
    const uint32_t count = NTM_DISK_SLOTS_IN(FT_GET_EOF(t->dataFile), size);
    NTM_DURABLE_NOTE(t, NTM_SYNC_DATA);
    thread_local std::vector<uint8_t> run;
    while (!j->fresh.empty()) {
        const auto first = j->fresh.begin();
        auto end = std::next(first);
        uint32_t slots = 1;
        while (end != j->fresh.end() && end->first == first->first + slots && slots < kFreshRunSlots) {
            ++end;
            slots++;
        }
        CP_INVARIANT(first->first + slots <= count);   // (1)
        const uint8_t *bytes = first->second.data();
        if (slots > 1) {
            run.resize(size_t(slots) * size);
            size_t at = 0;
            for (auto it = first; it != end; ++it, at += size) memcpy(run.data() + at, it->second.data(), size);
            bytes = run.data();
        }
        const uint64_t at = NTM_DISK_SLOT_OFFSET(size, first->first);
        if (!FT_SET_FPOS(t->dataFile, at) || !FT_W_WRITEOBJ(t->dataFile, slots * size, bytes)) {
            logJournal(t, "Failed to write record", ".dat", first->first, -1);
            return false;
        }
        for (auto it = first; it != end; ++it) _NTM_DISK_SLOT_WRITTEN(t, it->first);
        j->fresh.erase(first, end);
    }
    return true;
}

// The batch NTM_JOURNAL_BEGIN left syncing: once on the device, its images
// over their slots; otherwise the journal ends where it did before it.
// Images left are staged again (unless staged anew since) for the next
// commit's batch.
bool settleBatch(NTM_TABLE *t, NTM_JOURNAL_STATE *j)
{
    if (!j->sync) return true;
    const bool synced = FT_W_SYNC_WAIT(j->sync) != 0;
    j->sync = nullptr;
    bool ok = synced;
    if (synced) {
        ok = writeImages(t, j, j->syncing);
    } else {
        j->end = j->syncingAt;
        j->sequence--;
        closeJournal(j);   // the next write opens it again
        NTM_LOG_MESSAGE("Failed to sync file", ".jnl", 0, -1, NTM_LOG_DISK, t);
    }
    if (!j->syncing.empty()) {
        for (auto &entry : j->syncing) j->staged.emplace(entry.first, std::move(entry.second));
        j->syncing.clear();
        t->unsynced |= NTM_SYNC_JOURNAL;
    }
    return ok;
}

}  // namespace

void NTM_JOURNAL_OVERWRITING(NTM_TABLE *t, int32_t on)
{
    NTM_JOURNAL_STATE *j = t ? state(t) : nullptr;
    if (!j) return;
    if (on) j->overwriting++;
    else if (j->overwriting) j->overwriting--;
}

int32_t NTM_JOURNAL_STAGE(NTM_TABLE *t, uint32_t slot, const uint8_t *image)
{
    if (!t || !image || !t->journal || !t->journal->overwriting || !NTM_BASE_IS_DURABLE(t->base) || !writable(t))
        return 0;
    NTM_JOURNAL_STATE *j = t->journal;
    if (!j->counted) {
        j->stableSlots = _NTM_DISK_RECORD_COUNT(t);
        j->counted = true;
    }
    if (slot >= j->stableSlots) {   // appended since the last sync: nothing of it to keep
        j->staged.erase(slot);
        return 0;
    }
    try {
        j->staged[slot].assign(image, image + recSize(t));
    } catch (...) {
        j->staged.erase(slot);
        return 0;   // written in place, as a relaxed base would
    }
    NTM_DURABLE_NOTE(t, NTM_SYNC_JOURNAL);
    return 1;
}

void NTM_JOURNAL_APPENDING(NTM_TABLE *t, int32_t on)
{
    NTM_JOURNAL_STATE *j = t ? state(t) : nullptr;
    if (!j) return;
    if (on) j->appending++;
    else if (j->appending) j->appending--;
}

void NTM_JOURNAL_APPENDED(NTM_TABLE *t, uint32_t slot)
{
    if (!t || !t->journal || !t->journal->appending || slot == NTM_NONE || !NTM_BASE_IS_DURABLE(t->base) ||
        !writable(t))
        return;
    NTM_JOURNAL_STATE *j = t->journal;
    try {
        j->fresh[slot].clear();
    } catch (...) {
        // Not held: its record goes in place, as before.
    }
}

int32_t NTM_JOURNAL_HOLD(NTM_TABLE *t, uint32_t slot, const uint8_t *image)
{
    if (!t || !t->journal || !image) return 0;
    const auto it = t->journal->fresh.find(slot);
    if (it == t->journal->fresh.end()) return 0;
    try {
        it->second.assign(image, image + recSize(t));
    } catch (...) {
        t->journal->fresh.erase(it);
        return 0;   // written in place
    }
    return 1;
}

void NTM_JOURNAL_UNSTAGE(NTM_TABLE *t, uint32_t slot)
{
    if (!t || !t->journal) return;
    NTM_JOURNAL_STATE *j = t->journal;
    j->staged.erase(slot);
    j->fresh.erase(slot);
    j->syncing.erase(slot);   // its batch's image must not come over the write afterwards
    if (j->named.count(slot)) j->checkpointDue = true;   // a replay would put an older image back
}

const uint8_t *NTM_JOURNAL_STAGED(const NTM_TABLE *t, uint32_t slot)
{
    if (!t || !t->journal) return nullptr;
    const NTM_JOURNAL_STATE &j = *t->journal;
    auto it = j.staged.find(slot);
    if (it != j.staged.end()) return it->second.data();
    it = j.syncing.find(slot);
    if (it != j.syncing.end()) return it->second.data();
    it = j.fresh.find(slot);
    return it == j.fresh.end() || it->second.empty() ? nullptr : it->second.data();
}

int32_t NTM_JOURNAL_STAGED_ANY(const NTM_TABLE *t)
{
    return t && t->journal && !(t->journal->staged.empty() && t->journal->syncing.empty() && t->journal->fresh.empty());
}

uint32_t NTM_JOURNAL_STAGED_COUNT(const NTM_TABLE *t)
{
    return t && t->journal ? uint32_t(t->journal->staged.size() + t->journal->syncing.size() + t->journal->fresh.size())
                           : 0;
}

void NTM_JOURNAL_STAGED_EACH(const NTM_TABLE *t, uint32_t first, uint32_t last,
                             void (*each)(uint32_t slot, const uint8_t *image, void *refcon), void *refcon)
{
    if (!t || !t->journal || !each) return;
    const auto &staged = t->journal->staged, &syncing = t->journal->syncing, &fresh = t->journal->fresh;
    auto a = staged.lower_bound(first), b = syncing.lower_bound(first), c = fresh.lower_bound(first);
    for (;;) {
        while (c != fresh.end() && c->first <= last && c->second.empty()) ++c;
        const bool inA = a != staged.end() && a->first <= last, inB = b != syncing.end() && b->first <= last,
                   inC = c != fresh.end() && c->first <= last;
        if (!inA && !inB && !inC) return;
        // The least slot of the three; a staged image is newer than a
        // syncing one, and a fresh slot is in neither.
        uint32_t slot = UINT32_MAX;
        if (inA) slot = a->first;
        if (inB) slot = std::min(slot, b->first);
        if (inC) slot = std::min(slot, c->first);
        if (inA && a->first == slot) {
            each(slot, a->second.data(), refcon);
        } else if (inB && b->first == slot) {
            each(slot, b->second.data(), refcon);
        } else {
            each(slot, c->second.data(), refcon);
        }
        if (inA && a->first == slot) ++a;
        if (inB && b->first == slot) ++b;
        if (inC && c->first == slot) ++c;
    }
}

void NTM_JOURNAL_CUT(NTM_TABLE *t, uint32_t count)
{
    if (!t || !t->journal) return;
    NTM_JOURNAL_STATE *j = t->journal;
    j->staged.erase(j->staged.lower_bound(count), j->staged.end());
    j->syncing.erase(j->syncing.lower_bound(count), j->syncing.end());
    j->fresh.erase(j->fresh.lower_bound(count), j->fresh.end());
    if (j->stableSlots > count) j->stableSlots = count;
    // A slot cut off and made again later is another record.
    if (!j->named.empty() && *j->named.rbegin() >= count) j->checkpointDue = true;
}

void NTM_JOURNAL_RECOUNT(NTM_TABLE *t)
{
    NTM_DURABLE_SETTLE(t);   // a commit's data sync ends first: it counts too
    // Fresh slots go in place first: a relaxed base writes in place, and
    // the count must not take a held slot for one on the device.
    if (t && t->journal) {
        writeFresh(t, t->journal);
        t->journal->counted = false;
    }
}

int32_t NTM_JOURNAL_APPLY(NTM_TABLE *t)
{
    if (!t || !t->journal) return 1;
    NTM_JOURNAL_STATE *j = t->journal;
    // A batch still syncing goes over its slots first: these images are newer.
    if (!settleBatch(t, j) || !writeFresh(t, j)) return 0;
    t->unsynced &= uint8_t(~NTM_SYNC_JOURNAL);
    if (j->staged.empty()) return 1;
    std::vector<uint8_t> bytes;
    if (!nextBatch(t, j, &bytes)) return 0;
    if (!writeJournalAt(t, j->end, bytes.data(), uint32_t(bytes.size()))) {
        t->unsynced |= NTM_SYNC_JOURNAL;   // staged still; the next commit writes the batch again
        NTM_LOG_MESSAGE("Failed to sync file", ".jnl", 0, -1, NTM_LOG_DISK, t);
        return 0;
    }
    j->end += bytes.size();
    j->sequence++;
    return writeImages(t, j, j->staged) ? 1 : 0;
}

int32_t NTM_JOURNAL_BEGIN(NTM_TABLE *t)
{
    if (!t || !t->journal) return 1;
    NTM_JOURNAL_STATE *j = t->journal;
    // The file's first batch syncs its folder entry too: that one the plain way.
    if (!j->fileMade || j->sync) return NTM_JOURNAL_APPLY(t);
    if (!writeFresh(t, j)) return 0;
    t->unsynced &= uint8_t(~NTM_SYNC_JOURNAL);
    if (j->staged.empty()) return 1;
    std::vector<uint8_t> bytes;
    if (!nextBatch(t, j, &bytes)) return 0;
    CP_FSSPEC s;
    if (putJournalAt(t, j, &s, j->end, bytes.data(), uint32_t(bytes.size()))) j->sync = NTM_DURABLE_SYNC_START(j->file, &s);
    if (!j->sync) {
        closeJournal(j);
        t->unsynced |= NTM_SYNC_JOURNAL;   // staged still; the next commit writes the batch again
        NTM_LOG_MESSAGE("Failed to sync file", ".jnl", 0, -1, NTM_LOG_DISK, t);
        return 0;
    }
    j->syncingAt = j->end;
    j->end += bytes.size();
    j->sequence++;
    j->syncing.swap(j->staged);   // empty: the last batch was settled
    return 1;
}

int32_t NTM_JOURNAL_SYNCING(const NTM_TABLE *t) { return t && t->journal && t->journal->sync ? 1 : 0; }

int32_t NTM_JOURNAL_SYNCED(const NTM_TABLE *t)
{
    return !NTM_JOURNAL_SYNCING(t) || FT_W_SYNC_DONE(t->journal->sync) ? 1 : 0;
}

int32_t NTM_JOURNAL_SETTLE(NTM_TABLE *t) { return !t || !t->journal || settleBatch(t, t->journal) ? 1 : 0; }

int32_t NTM_JOURNAL_CLEAR(NTM_TABLE *t, int32_t dataSynced, uint32_t slots)
{
    if (!t) return 0;
    NTM_JOURNAL_STATE *j = t->journal;
    if (!j) return 1;
    if (dataSynced) {
        j->stableSlots = slots;
        j->counted = true;
        // The journal's images are in their slots on the device now: a
        // replay writes the same bytes again.
        j->slotsUnsynced = false;
    }
    // After the count above: the data sync did not carry these images.
    if (!settleBatch(t, j)) return 0;
    if (j->checkpointDue || j->end >= kCheckpointBytes) return checkpoint(t, j, false);
    return 1;
}

int32_t NTM_JOURNAL_RETIRE(NTM_TABLE *t)
{
    NTM_DURABLE_SETTLE(t);   // a commit's data sync ends first
    if (!t || !t->journal) return 1;
    NTM_JOURNAL_STATE *j = t->journal;
    if (!writeFresh(t, j)) return 0;
    const int32_t done = j->empty && !j->slotsUnsynced && !j->checkpointDue ? 1 : checkpoint(t, j, true);
    closeJournal(j);   // the table's files are closed, copied or replaced next
    return done;
}

int32_t NTM_JOURNAL_REPLAY(NTM_TABLE *t)
{
    if (!t) return 0;
    NTM_JOURNAL_RECOUNT(t);
    CP_FSSPEC s;
    journalSpec(t, &s);
    FT_FILEREF *f = nullptr;
    if (!FT_R_OPEN_EXTENDED(&s, &f, 0)) return 1;   // no journal: nothing was staged
    std::vector<uint8_t> bytes;
    bool read = true;
    try {
        bytes.resize(FT_GET_EOF(f));
    } catch (...) {
        read = false;
    }
    read = read && (bytes.empty() || (FT_SET_FPOS(f, 0) && FT_R_READOBJ(f, uint32_t(bytes.size()), bytes.data())));
    FT_R_CLOSE(&f);
    if (bytes.empty()) return 1;
    if (!read) {
        logJournal(t, "Failed to read file", ".jnl", 0, -1);
        return 0;
    }
    if (!writable(t)) return 0;   // left for a mount that may write
    NTM_JOURNAL_STATE *j = state(t);
    if (!j) return 0;
    j->empty = false;

    // The live batches in the order they were written: the epoch of the
    // first, each one's sequence the next.
    const uint32_t size = recSize(t);
    std::vector<Entry> entries;
    bool whole = false;
    try {
        whole = parseWhole(bytes, size, &entries);
        if (!whole && bytes.size() >= kBatchHead) {
            const uint32_t epoch = CORE_GET_BE32(bytes.data() + 8);
            uint64_t at = 0;
            for (uint32_t sequence = 0; parseBatch(bytes, at, size, epoch, sequence, &entries, &at); sequence++)
                whole = true;
            j->epoch = epoch + 1;   // never one a batch left in the file has
        }
    } catch (...) {
        logJournal(t, "Out of memory", ".jnl", 0, -1);
        return 0;
    }
    // A wiped first header: a checkpoint was the last thing done.
    const bool wiped = bytes.size() >= kBatchHead &&
                       std::all_of(bytes.begin(), bytes.begin() + kBatchHead, [](uint8_t b) { return b == 0; });
    if (!whole && !wiped) {
        // Cut while its first batch was written: not one slot was touched yet.
        logJournal(t, "Journal discarded", std::to_string(bytes.size()) + " bytes", 0, 0);
    } else if (whole) {
        if (!_NTM_DISK_OPEN_FILE(t, nullptr, NTM_DISK_KIND_DATA, 1)) return 0;
        const uint32_t slots = NTM_DISK_SLOTS_IN(FT_GET_EOF(t->dataFile), size);
        uint32_t written = 0;
        for (const Entry &e : entries) {
            if (e.slot >= slots) continue;   // cut off by a pack since
            if (!writeSlot(t, e.slot, e.image)) return 0;
            written++;
        }
        NTM_DURABLE_NOTE(t, NTM_SYNC_DATA);
        NTM_DISK_CACHE_CUT(t, 0);   // nothing cached from before the replay
        if (!NTM_DURABLE_SYNC_TABLE(t)) return 0;
        logJournal(t, "Journal replayed", std::to_string(written) + " records", written, 0);
    }
    j->fileMade = true;
    j->stableSlots = _NTM_DISK_RECORD_COUNT(t);
    j->counted = true;
    return checkpoint(t, j, true);
}
void NTM_JOURNAL_FORGET(NTM_TABLE *t)
{
    if (!t) return;
    if (t->journal) {
        FT_W_SYNC_WAIT(t->journal->sync);   // nothing is written after it
        closeJournal(t->journal);
    }
    delete t->journal;
    t->journal = nullptr;
}
