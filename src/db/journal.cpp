/*
 * journal.cpp -- staged overwrites of a durable table's slots and the
 * table's journal file (see journal.h).
 */
#include "db/journal.h"

#include <algorithm>
#include <array>
#include <map>
#include <new>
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
    uint32_t stableSlots = 0;   // slots of the data file on the device at its last sync
    bool counted = false;       // stableSlots holds a count
    bool fileMade = false;      // the journal file and its folder entry are on the device
    bool held = false;          // the journal on the device is the commit under way's, its slots not yet synced
    std::vector<uint32_t> named;   // slots of the complete journal on the device, ascending
    bool retireDue = false;     // a write in place since touched a named slot: the journal is cut at the next sync
    uint32_t overwriting = 0;   // NTM_JOURNAL_OVERWRITING depth
};

namespace {

constexpr uint32_t kMagic = CP_FOURCC("KJNL");
constexpr uint32_t kHead = 16;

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

// The journal file made to hold exactly `bytes` (nothing: cut to empty)
// and synced; the first time, the folder entry of the file as well.
bool writeJournal(NTM_TABLE *t, const std::vector<uint8_t> &bytes)
{
    NTM_JOURNAL_STATE *j = state(t);
    CP_FSSPEC s;
    journalSpec(t, &s);
    FT_FILEREF *f = nullptr;
    if (!FT_W_OPEN_EXTENDED2(&s, NTM_DISK_CREATOR, NTM_DISK_FILE_TYPE, &f, 0, 0, 0)) return false;
    bool ok = bytes.empty() || (FT_SET_FPOS(f, 0) && FT_W_WRITEOBJ(f, uint32_t(bytes.size()), bytes.data()));
    ok = ok && NTM_DURABLE_SYNC_OPEN(f, &s);
    FT_W_CLOSE_EXTENDED(&f);
    if (ok && !j->fileMade) {
        ok = NTM_DURABLE_SYNC_FOLDER(&t->folder);
        j->fileMade = ok;
    }
    return ok;
}

// The staged images as the journal file holds them.
std::vector<uint8_t> journalBytes(const NTM_JOURNAL_STATE &j, uint32_t size)
{
    std::vector<uint8_t> out(kHead);
    out.reserve(kHead + j.staged.size() * (4 + uint64_t(size)));
    CORE_PUT_BE32(out.data(), kMagic);
    CORE_PUT_BE32(out.data() + 4, size);
    CORE_PUT_BE32(out.data() + 8, uint32_t(j.staged.size()));
    for (const auto &[slot, image] : j.staged) {
        uint8_t be[4];
        CORE_PUT_BE32(be, slot);
        out.insert(out.end(), be, be + 4);
        out.insert(out.end(), image.begin(), image.end());
    }
    uint32_t crc = crc32(0, out.data(), 12);
    crc = crc32(crc, out.data() + kHead, out.size() - kHead);
    CORE_PUT_BE32(out.data() + 12, crc);
    return out;
}

// The entries of a journal read back; false when it is not whole.
bool parseJournal(const std::vector<uint8_t> &bytes, uint32_t size, uint32_t *count)
{
    if (bytes.size() < kHead || CORE_GET_BE32(bytes.data()) != kMagic || CORE_GET_BE32(bytes.data() + 4) != size)
        return false;
    *count = CORE_GET_BE32(bytes.data() + 8);
    // Checked by division: a count from the file never makes a product that wraps.
    if ((bytes.size() - kHead) % (4 + uint64_t(size)) != 0 || (bytes.size() - kHead) / (4 + uint64_t(size)) != *count)
        return false;
    uint32_t crc = crc32(0, bytes.data(), 12);
    crc = crc32(crc, bytes.data() + kHead, bytes.size() - kHead);
    return crc == CORE_GET_BE32(bytes.data() + 12);
}

bool writeSlot(NTM_TABLE *t, uint32_t slot, const uint8_t *image)
{
    const uint64_t at = NTM_DISK_SLOT_OFFSET(recSize(t), slot);
    NTM_DURABLE_NOTE(t, NTM_SYNC_DATA);
    if (FT_SET_FPOS(t->dataFile, at) && FT_W_WRITEOBJ(t->dataFile, recSize(t), image)) return true;
    logJournal(t, "Failed to write record", ".jnl", slot, -1);
    return false;
}

bool writable(const NTM_TABLE *t) { return !t->readOnly && !NTM_DISK_FILES_READ_ONLY(t); }

bool names(const NTM_JOURNAL_STATE &j, uint32_t slot) { return std::binary_search(j.named.begin(), j.named.end(), slot); }

// The journal on the device cut to nothing and synced.
bool cutJournal(NTM_TABLE *t, NTM_JOURNAL_STATE *j)
{
    if (!writeJournal(t, {})) {
        NTM_LOG_MESSAGE("Failed to sync file", ".jnl", 0, -1, NTM_LOG_DISK, t);
        return false;
    }
    j->held = false;
    j->named.clear();
    j->retireDue = false;
    return true;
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
    NTM_DURABLE_NOTE(t, NTM_SYNC_DATA);
    return 1;
}

void NTM_JOURNAL_UNSTAGE(NTM_TABLE *t, uint32_t slot)
{
    if (!t || !t->journal) return;
    NTM_JOURNAL_STATE *j = t->journal;
    j->staged.erase(slot);
    if (names(*j, slot)) j->retireDue = true;   // a replay would put the older image back
}

const uint8_t *NTM_JOURNAL_STAGED(const NTM_TABLE *t, uint32_t slot)
{
    if (!t || !t->journal) return nullptr;
    const auto it = t->journal->staged.find(slot);
    return it == t->journal->staged.end() ? nullptr : it->second.data();
}

void NTM_JOURNAL_CUT(NTM_TABLE *t, uint32_t count)
{
    if (!t || !t->journal) return;
    NTM_JOURNAL_STATE *j = t->journal;
    j->staged.erase(j->staged.lower_bound(count), j->staged.end());
    if (j->stableSlots > count) j->stableSlots = count;
    // A slot cut off and made again later is another record.
    if (!j->named.empty() && j->named.back() >= count) j->retireDue = true;
}

void NTM_JOURNAL_RECOUNT(NTM_TABLE *t)
{
    if (t && t->journal) t->journal->counted = false;
}

int32_t NTM_JOURNAL_APPLY(NTM_TABLE *t)
{
    if (!t || !t->journal || t->journal->staged.empty()) return 1;
    NTM_JOURNAL_STATE *j = t->journal;
    std::vector<uint8_t> bytes;
    std::vector<uint32_t> slots;
    try {
        bytes = journalBytes(*j, recSize(t));
        slots.reserve(j->staged.size());
        for (const auto &entry : j->staged) slots.push_back(entry.first);
    } catch (...) {
        logJournal(t, "Out of memory", ".jnl", 0, -1);
        return 0;
    }
    // The new journal replaces the one on the device, whose images are
    // all in their slots since the last sync of the data file.
    if (!writeJournal(t, bytes)) {
        j->retireDue = true;   // whatever reached the device goes at the next sync
        NTM_LOG_MESSAGE("Failed to sync file", ".jnl", 0, -1, NTM_LOG_DISK, t);
        return 0;
    }
    j->held = true;   // from here a cut ends with the images over their slots
    j->named.swap(slots);
    j->retireDue = false;
    if (!_NTM_DISK_OPEN_FILE(t, nullptr, NTM_DISK_KIND_DATA, 1)) return 0;
    const uint32_t count = NTM_DISK_SLOTS_IN(FT_GET_EOF(t->dataFile), recSize(t));
    for (auto it = j->staged.begin(); it != j->staged.end(); it = j->staged.erase(it)) {
        CP_INVARIANT(it->first < count);   // (1)
        if (!writeSlot(t, it->first, it->second.data())) return 0;
    }
    return 1;
}

int32_t NTM_JOURNAL_CLEAR(NTM_TABLE *t)
{
    if (!t) return 0;
    NTM_JOURNAL_STATE *j = t->journal;
    if (!j) return 1;
    j->stableSlots = _NTM_DISK_RECORD_COUNT(t);
    j->counted = true;
    // The journal's images are in their slots on the device now: a replay
    // writes the same bytes again. It stays until a write in place touches
    // one of its slots or the next commit's journal takes its place.
    j->held = false;
    return j->retireDue ? cutJournal(t, j) : 1;
}

int32_t NTM_JOURNAL_RETIRE(NTM_TABLE *t)
{
    if (!t || !t->journal) return 1;
    NTM_JOURNAL_STATE *j = t->journal;
    if (j->named.empty() && !j->retireDue && !j->held) return 1;
    return cutJournal(t, j);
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

    uint32_t count = 0;
    const uint32_t size = recSize(t);
    if (!parseJournal(bytes, size, &count)) {
        // Cut while it was written: not one slot was touched yet.
        logJournal(t, "Journal discarded", std::to_string(bytes.size()) + " bytes", 0, 0);
    } else {
        if (!_NTM_DISK_OPEN_FILE(t, nullptr, NTM_DISK_KIND_DATA, 1)) return 0;
        const uint32_t slots = NTM_DISK_SLOTS_IN(FT_GET_EOF(t->dataFile), size);
        uint32_t written = 0;
        for (uint32_t i = 0; i < count; i++) {
            const uint8_t *entry = bytes.data() + kHead + uint64_t(i) * (4 + size);
            const uint32_t slot = CORE_GET_BE32(entry);
            if (slot >= slots) continue;   // cut off by a pack since
            if (!writeSlot(t, slot, entry + 4)) return 0;
            written++;
        }
        NTM_DISK_CACHE_CUT(t, 0);   // nothing cached from before the replay
        if (!NTM_DURABLE_SYNC_TABLE(t)) return 0;
        logJournal(t, "Journal replayed", std::to_string(written) + " records", written, 0);
    }
    NTM_JOURNAL_STATE *j = state(t);
    if (!j) return 0;
    j->fileMade = true;
    j->stableSlots = _NTM_DISK_RECORD_COUNT(t);
    j->counted = true;
    return cutJournal(t, j);
}

void NTM_JOURNAL_FORGET(NTM_TABLE *t)
{
    if (!t) return;
    delete t->journal;
    t->journal = nullptr;
}
