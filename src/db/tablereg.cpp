/*
 * tablereg.cpp -- the table register, the look before a table mounts and
 * the refused tables (see tablereg.h).
 *
 * Divisions: the register in memory and on disk; the look at a table's
 * files; refusing and accepting a loss.
 */
#include "db/tablereg.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "core/byteorder.h"
#include "core/files.h"
#include "core/filesio.h"
#include "core/msgqueue.h"
#include "core/strings.h"
#include "db/disk.h"
#include "db/durable.h"
#include "db/index.h"

namespace fs = std::filesystem;

// Remembers for each base which tables it held and how many record slots each had, so that a mount
// can tell a new table from one whose files were lost. The entries come from the register file or
// are noted while tables are up, and NTM_TABLE_REG_SAVE writes them back. NTM_TABLE_MOUNT_LOOK
// weighs them against the files on disk and either lets the mount go on, leaves the table free to
// be made, or records a refusal. The register hangs on the base and goes with
// NTM_TABLE_REG_DISPOSE, while accepted losses are kept for the whole process.
struct NTM_TABLE_REG {
    struct Entry {
        uint32_t tableId, slots;
        STR63 name;
    };
    struct Refused {
        uint32_t tableId;
        STR63 name;
        std::string what;
        // Index 0 is for reads, 1 for writes: each kind of refused access is reported once per
        // entry.
        bool said[2];
    };
    std::vector<Entry> entries;
    // Held in memory only: saving writes the entries alone, and loading leaves this list as it is.
    std::vector<Refused> refused;
};

namespace {

const uint8_t kRegName[] = "\x06" "Tables";
const uint8_t kRegNew[] = "\x0A" "Tables.new";
constexpr char kLocation[] = "NTM5";

// Keyed by ids and not by a base pointer, so a loss can be accepted before its base exists. A
// mount does not use the pair up; it stands until NTM_TABLE_ACCEPT_LOSS_CLEAR.
std::set<std::pair<uint32_t, uint32_t>> sAccepted;   // (base id, table id)

// Makes the register on first use. The read-only queries use base->reg directly instead, so asking
// about a table never creates one.
NTM_TABLE_REG *regOf(NTM_BASE *base)
{
    if (!base->reg) base->reg = new NTM_TABLE_REG;
    return base->reg;
}

// The pointer returned points into the vector and is good only until the next push_back.
NTM_TABLE_REG::Entry *entryOf(NTM_TABLE_REG *r, uint32_t tableId)
{
    if (!r) return nullptr;
    for (NTM_TABLE_REG::Entry &e : r->entries)
        if (e.tableId == tableId) return &e;
    return nullptr;
}

// Takes the high byte first: 0x434C4950 gives "CLIP". A byte outside printable ASCII becomes '?',
// so 0x434C4900 gives "CLI?" and the text stays fit for a log line.
std::string code4(uint32_t v)
{
    std::string s(4, ' ');
    for (int i = 0; i < 4; i++) {
        const char c = char((v >> (24 - 8 * i)) & 0xFF);
        s[size_t(i)] = c >= 0x20 && c < 0x7F ? c : '?';
    }
    return s;
}

// "Content:Clips ('KLDC':'CLIP')"
std::string named(const NTM_BASE *base, const uint8_t *name, uint32_t tableId)
{
    return STR_TEXT(base->name) + ":" + STR_TEXT(name) + " ('" + code4(base->baseId) + "':'" + code4(tableId) + "')";
}

}  // namespace

/* ---- the register ---------------------------------------------------------------------- */

void NTM_TABLE_REG_LOAD(NTM_BASE *base)
{
    if (!base || !base->setupFolder.parID) return;
    NTM_TABLE_REG *r = regOf(base);
    r->entries.clear();
    CP_FSSPEC s = base->setupFolder;
    STR_COPY(s.name, kRegName);
    FT_FILEREF *f = nullptr;
    // No register file is not an error: the entries stay empty and fill up as tables are noted.
    if (!FT_R_OPEN_EXTENDED(&s, &f, 0)) return;
    const uint64_t size = FT_GET_EOF(f);
    uint8_t head[NTM_FILE_HEADER_SIZE];
    FT_TAG tag{};
    const uint64_t at = NTM_FILE_HEADER_SIZE + sizeof(FT_TAG);
    // The order of the tests matters: size >= at comes first so that size - at cannot wrap, and
    // the product is taken in 64 bits so that a huge count cannot pass as a small one. Only then
    // is memory allocated from the count.
    bool ok = size >= at && FT_R_READOBJ(f, sizeof head, head) && CORE_GET_BE16(head) == NTM_FILE_VERSION &&
              FT_R_READTAG(f, &tag) && tag.tag == NTM_TABLE_REG_TAG && tag.size == NTM_TABLE_REG_ENTRY_SIZE &&
              uint64_t(tag.count) * NTM_TABLE_REG_ENTRY_SIZE <= size - at;
    std::vector<uint8_t> all(ok ? size_t(tag.count) * NTM_TABLE_REG_ENTRY_SIZE : 0);
    ok = ok && (all.empty() || FT_R_READOBJ(f, uint32_t(all.size()), all.data()));
    FT_R_CLOSE(&f);
    if (!ok) {
        // Said, and rebuilt from what mounts: a table removed whole is then
        // not told from one that never was until the next close.
        CP_CORE_MESSAGEC("Table register damaged", -1, STR_TEXT(base->name).c_str(), kLocation, CP_MSG_F_ALWAYS_LOG,
                         CP_MSG_LEVEL_ERROR);
        return;
    }
    for (size_t i = 0; i < all.size(); i += NTM_TABLE_REG_ENTRY_SIZE) {
        NTM_TABLE_REG::Entry e{};
        e.tableId = CORE_GET_BE32(&all[i]);
        e.slots = CORE_GET_BE32(&all[i + 4]);
        // The length byte comes from disk, so it is capped before the copy into the fixed-size
        // name.
        STR_COPY_MAX(e.name, &all[i + 8], std::min<uint8_t>(all[i + 8], NTM_MAX_TABLE_NAME));
        // Of two rows with the same id the first is kept.
        if (!entryOf(r, e.tableId)) r->entries.push_back(e);
    }
}

int32_t NTM_TABLE_REG_SAVE(NTM_BASE *base)
{
    // A base that is read-only in either way never has its register rewritten.
    if (!base || base->filesReadOnly || base->mountReadOnly || !base->setupFolder.parID) return 0;
    NTM_TABLE_REG *r = regOf(base);
    // Only mounted tables are refreshed. Entries of tables that are not mounted are written back
    // with their last count, which is how a later mount still learns that such a table held
    // records.
    for (NTM_TABLE *t = base->tables; t; t = reinterpret_cast<NTM_TABLE *>(t->links.next)) {
        _NTM_DISK_RECORD_COUNT(t);
        NTM_TABLE_REG_NOTE(t);
    }
    // Zero-filled, so the bytes behind a short name are written as zeros and not as leftovers.
    std::vector<uint8_t> all(r->entries.size() * NTM_TABLE_REG_ENTRY_SIZE, 0);
    for (size_t i = 0; i < r->entries.size(); i++) {
        uint8_t *p = &all[i * NTM_TABLE_REG_ENTRY_SIZE];
        CORE_PUT_BE32(p, r->entries[i].tableId);
        CORE_PUT_BE32(p + 4, r->entries[i].slots);
        memcpy(p + 8, r->entries[i].name, size_t(r->entries[i].name[0]) + 1);
    }
    // The new register is written whole under a second name and then renamed over the old one, so
    // a failure midway leaves the old register in place.
    CP_FSSPEC s = base->setupFolder, done = base->setupFolder;
    STR_COPY(s.name, kRegNew);
    STR_COPY(done.name, kRegName);
    FT_FILEREF *f = nullptr;
    if (!FT_W_OPEN_EXTENDED2(&s, NTM_DISK_CREATOR, NTM_DISK_FILE_TYPE, &f, 0, 0, 0)) return 0;
    uint8_t head[NTM_FILE_HEADER_SIZE];
    NTM_DISK_MAKE_HEADER(head, 0, 0);
    // Cutting the file to nothing first removes what an earlier, broken-off save may have left
    // under this name.
    bool ok = FT_W_SET_EOF(f, 0) && FT_SET_FPOS(f, 0) && FT_W_WRITEOBJ(f, sizeof head, head) &&
              FT_W_WRITE(f, NTM_TABLE_REG_TAG, NTM_TABLE_REG_ENTRY_SIZE, uint32_t(r->entries.size()), all.data());
    // For a durable base the contents are synced before the rename and the folder after it;
    // otherwise the new name could reach the disk ahead of its data.
    ok = ok && (!NTM_BASE_IS_DURABLE(base) || NTM_DURABLE_SYNC_OPEN(f, &s));
    // The close comes first in the expression so that it runs even when a write has failed.
    ok = FT_W_CLOSE_EXTENDED(&f) && ok;
    std::string from, to;
    ok = ok && FT_SPEC_TO_PATH(&s, from) == 0 && FT_SPEC_TO_PATH(&done, to) == 0;
    std::error_code ec;
    if (ok) fs::rename(from, to, ec);
    ok = ok && !ec && (!NTM_BASE_IS_DURABLE(base) || NTM_DURABLE_SYNC_FOLDER(&base->setupFolder));
    if (!ok)
        CP_CORE_MESSAGEC("Failed to write the table register", -1, STR_TEXT(base->name).c_str(), kLocation,
                         CP_MSG_F_ALWAYS_LOG, CP_MSG_LEVEL_ERROR);
    return ok;
}

void NTM_TABLE_REG_NOTE(NTM_TABLE *t)
{
    if (!t || !t->base) return;
    // The count kept as slots are written: a dropped table's files are
    // not made again to be counted.
    NTM_TABLE_REG_NOTE_SLOTS(t->base, t->live.d.tableId, t->live.d.name, t->recordCount);
}

// Adds the table or overwrites its entry. The id is the key, so a table noted under a new name
// keeps its one entry and takes that name.
void NTM_TABLE_REG_NOTE_SLOTS(NTM_BASE *base, uint32_t tableId, const uint8_t *name, uint32_t slots)
{
    if (!base || !name) return;
    NTM_TABLE_REG *r = regOf(base);
    NTM_TABLE_REG::Entry *e = entryOf(r, tableId);
    if (!e) {
        r->entries.push_back({tableId, 0, {}});
        // Fetched after the push_back, which may move the entries.
        e = &r->entries.back();
    }
    e->slots = slots;
    STR_COPY_MAX(e->name, name, NTM_MAX_TABLE_NAME);
}

// Saves nothing: counts noted since the last NTM_TABLE_REG_SAVE are lost, and the refusals go too.
void NTM_TABLE_REG_DISPOSE(NTM_BASE *base)
{
    if (!base) return;
    delete base->reg;
    base->reg = nullptr;
}

// 0 stands both for an unknown table and for a known one without slots; NTM_TABLE_REG_KNOWN tells
// them apart.
uint32_t NTM_TABLE_REG_SLOTS(const NTM_BASE *base, uint32_t tableId)
{
    const NTM_TABLE_REG::Entry *e = base ? entryOf(base->reg, tableId) : nullptr;
    return e ? e->slots : 0;
}

int32_t NTM_TABLE_REG_KNOWN(const NTM_BASE *base, uint32_t tableId)
{
    return base && entryOf(base->reg, tableId) ? 1 : 0;
}

/* ---- the look at a table's files ---------------------------------------------------------- */

namespace {

struct Files {
    bool datThere = false, datReadable = false, headerOurs = false;
    uint64_t datBytes = 0, delBytes = 0;
    uint32_t indexEntries = 0;   // the header index's, when its header file is complete
};

// A file that is missing and one that is empty both give 0; only the flag, when asked for, tells
// them apart.
uint64_t bytesOf(const CP_FSSPEC &spec, bool *there)
{
    std::string path;
    std::error_code ec;
    if (FT_SPEC_TO_PATH(&spec, path) != 0) return 0;
    const uintmax_t n = fs::file_size(path, ec);
    if (there) *there = !ec;
    return ec ? 0 : uint64_t(n);
}

std::string slotsRegistered(uint32_t n) { return std::to_string(n) + (n == 1 ? " slot" : " slots") + " registered"; }

// The entry count a complete header file of the table's header index
// stores; 0 when there is none.
uint32_t headerIndexEntries(const NTM_TABLE *t, bool descLoaded)
{
    static const uint8_t kRecord[] = "\x06" "Record";
    CP_FSSPEC s = t->folder;
    // Without a usable descriptor the header field's name is not known, so the name every table
    // starts with is used.
    NTM_IDX_FILE_NAME(descLoaded && t->live.d.fieldCount ? t->live.fields[0].name : kRecord, 0, s.name);
    FT_FILEREF *f = nullptr;
    if (!FT_R_OPEN_EXTENDED(&s, &f, 0)) return 0;
    uint8_t head[NTM_FILE_HEADER_SIZE];
    FT_TAG tag{};
    std::vector<uint8_t> im(NTM_IDX_RECORD_SIZE);
    // An index header not marked complete counts as no evidence, since its entry count may not
    // match the data.
    const bool ok = FT_R_READOBJ(f, sizeof head, head) && (CORE_GET_BE32(head + 4) & NTM_FILE_F_COMPLETE) &&
                    FT_R_READTAG(f, &tag) && tag.tag == NTM_IDX_TAG_MAIN && tag.size == NTM_IDX_RECORD_SIZE &&
                    tag.count >= 1 && FT_R_READOBJ(f, NTM_IDX_RECORD_SIZE, im.data());
    FT_R_CLOSE(&f);
    // The entry count is the last four bytes of the main index record.
    return ok ? CORE_GET_BE32(im.data() + NTM_IDX_RECORD_SIZE - 4) : 0;
}

Files lookAt(const NTM_TABLE *t, bool descLoaded)
{
    Files f;
    CP_FSSPEC dat, del;
    NTM_DISK_TABLE_FILE(t, ".dat", &dat);
    NTM_DISK_TABLE_FILE(t, ".del", &del);
    f.datBytes = bytesOf(dat, &f.datThere);
    f.delBytes = bytesOf(del, nullptr);
    f.indexEntries = headerIndexEntries(t, descLoaded);
    if (!f.datThere) return f;
    FT_FILEREF *r = nullptr;
    if (!FT_R_OPEN_EXTENDED(&dat, &r, 0)) return f;
    uint8_t head[NTM_FILE_HEADER_SIZE];
    // A file shorter than the header counts as readable without a read, so that missing() can
    // report it as short and not as unreadable.
    f.datReadable = f.datBytes < sizeof head || FT_R_READOBJ(r, sizeof head, head);
    f.headerOurs = f.datBytes >= sizeof head && f.datReadable && CORE_GET_BE16(head) == NTM_FILE_VERSION;
    FT_R_CLOSE(&r);
    return f;
}

// What is missing of a table whose folder is there, or empty when it may
// mount (or be made: nothing says it held records).
std::string missing(NTM_BASE *base, NTM_TABLE *t, bool descLoaded, uint32_t registered)
{
    const Files f = lookAt(t, descLoaded);
    // Any one of these shows that the table once held records. Without such a sign, a missing or
    // short data file is taken for a table not yet filled and may be made again.
    const bool named = registered || f.indexEntries || f.delBytes;
    const std::string held = registered ? slotsRegistered(registered)
                             : f.indexEntries ? std::to_string(f.indexEntries) + " records in its index"
                                              : "a free list";
    if (!descLoaded) {
        // Data beyond the file header is evidence too: without the descriptor its records cannot
        // be laid out.
        if (named || f.datBytes > NTM_FILE_HEADER_SIZE) return "its descriptor file is missing or damaged";
        return {};
    }
    if (!f.datThere) return named ? "its data file is missing (" + held + ")" : std::string();
    if (!f.datReadable) return "its data file cannot be read";
    if (f.datBytes < NTM_FILE_HEADER_SIZE) return named ? "its data file is shorter than its header (" + held + ")" : "";
    if (!f.headerOurs) return "its data file's header is damaged";
    const uint32_t size = t->live.d.recordSize;
    // With 100-byte records, 250 bytes after the header give whole 2 and tail 50. Slots count from
    // 0, so the cut slot is number 2, the same as whole.
    const uint64_t whole = (f.datBytes - NTM_FILE_HEADER_SIZE) / size, tail = (f.datBytes - NTM_FILE_HEADER_SIZE) % size;
    // A cut last slot is tolerated only after an unclean close and when every registered slot is
    // whole. In the example above, 2 registered slots pass and 3 are refused.
    if (tail && !(base->unclean && whole >= registered))
        return "its data file ends inside record slot " + std::to_string(whole) + " (" + std::to_string(tail) + " of " +
               std::to_string(size) + " bytes)";
    // A free list alone does not count here, unlike above: only registered slots or index entries
    // prove that records are gone.
    if (!whole && (registered || f.indexEntries)) return "its data file holds no record (" + held + ")";
    if (tail)
        NTM_LOG_MESSAGE("Last slot cut short left out (an append never answered)", nullptr, uint32_t(whole), 0,
                        NTM_LOG_DISK, t);
    return {};
}

void refuse(NTM_TABLE_REG *r, uint32_t tableId, const uint8_t *name, const std::string &what)
{
    NTM_TABLE_REG::Refused x{tableId, {}, what, {false, false}};
    STR_COPY_MAX(x.name, name, NTM_MAX_TABLE_NAME);
    r->refused.push_back(std::move(x));
}

// The folder kept beside under a free name "<folder> damaged[ n]"; the
// name given, empty when it could not be moved.
std::string keepAside(const std::string &folder)
{
    // Tries "X damaged", then "X damaged 2" and so on up to 999, so folders kept earlier are not
    // overwritten. A failed rename ends the search at once.
    std::error_code ec;
    for (int n = 1; n < 1000; n++) {
        const std::string to = folder + " damaged" + (n > 1 ? " " + std::to_string(n) : std::string());
        if (fs::exists(to, ec)) continue;
        fs::rename(folder, to, ec);
        return ec ? std::string() : to;
    }
    return {};
}

}  // namespace

// Called with a null table when the folder is not there. 1 means the files may be mounted. 0 means
// either refused or free to be made, and the caller tells these apart with NTM_TABLE_REFUSED, as
// NTM_BASE_TABLE_UP does before it creates a table.
int32_t NTM_TABLE_MOUNT_LOOK(NTM_BASE *base, const uint8_t *name, uint32_t tableId, NTM_TABLE *t, int32_t descLoaded)
{
    if (!base || !name) return 0;
    const uint32_t registered = NTM_TABLE_REG_SLOTS(base, tableId);
    std::string what;
    if (!t) {
        if (registered) what = "its folder is missing (" + slotsRegistered(registered) + ")";
    } else {
        what = missing(base, t, descLoaded != 0, registered);
    }
    if (what.empty()) return t && descLoaded ? 1 : 0;

    NTM_TABLE_REG *r = regOf(base);
    const std::string table = named(base, name, tableId);
    if (NTM_TABLE_LOSS_ACCEPTED(base->baseId, tableId)) {
        std::string kept;
        std::string folder;
        if (t && FT_SPEC_TO_PATH(&t->folder, folder) == 0) kept = keepAside(folder);
        // Without a table there is no folder to move, so an empty name is a failure only when
        // there was one. The table is then refused, so that nothing new is made over the damaged
        // files.
        if (t && kept.empty()) {
            CP_CORE_MESSAGEC(("Table loss accepted but its folder could not be moved aside: " + table).c_str(),
                             NTM_ERR_TABLE_REFUSED, what.c_str(), kLocation, CP_MSG_F_ALWAYS_LOG, CP_MSG_LEVEL_ERROR);
            refuse(r, tableId, name, what);
            return 0;
        }
        // Without this the old count would make the table, now without its folder, look lost again
        // at the next mount.
        if (NTM_TABLE_REG::Entry *e = entryOf(r, tableId)) e->slots = 0;
        // The line's info holds 255 characters: where the files went first.
        const std::string info = (kept.empty() ? std::string() : "the damaged files are kept in " + kept + "; ") + what;
        CP_CORE_MESSAGEC(("Table loss accepted, started afresh: " + table).c_str(), 0, info.c_str(), kLocation,
                         CP_MSG_F_ALWAYS_LOG, CP_MSG_LEVEL_MESSAGE);
        return 0;
    }
    // Repeated mounts keep the first reason and add no second entry, but the message below is
    // queued each time.
    if (!NTM_TABLE_REFUSED(base, tableId)) refuse(r, tableId, name, what);
    const std::string info = what + "; restore its folder from a backup or the slave, or start keld with "
                                    "--accept-table-loss " +
                             code4(base->baseId) + ":" + code4(tableId);
    CP_CORE_MESSAGEC(("Table not mounted: " + table).c_str(), NTM_ERR_TABLE_REFUSED, info.c_str(), kLocation,
                     CP_MSG_F_ALWAYS_LOG, CP_MSG_LEVEL_ERROR);
    return 0;
}

/* ---- refused tables and accepted losses ---------------------------------------------------- */

const char *NTM_TABLE_REFUSED(const NTM_BASE *base, uint32_t tableId)
{
    if (!base || !base->reg) return nullptr;
    for (const NTM_TABLE_REG::Refused &x : base->reg->refused)
        if (x.tableId == tableId) return x.what.c_str();
    return nullptr;
}

// Marks what it has said although the base is const: the register is reached through a pointer.
// Any non-zero write counts as a write.
void NTM_TABLE_REFUSED_SAY(const NTM_BASE *base, uint32_t tableId, int32_t write)
{
    if (!base || !base->reg) return;
    for (NTM_TABLE_REG::Refused &x : base->reg->refused) {
        if (x.tableId != tableId || x.said[write != 0]) continue;
        x.said[write != 0] = true;
        const std::string line = std::string(write ? "Write refused" : "Read refused") +
                                 ": the table is not mounted: " + named(base, x.name, tableId);
        CP_CORE_MESSAGEC(line.c_str(), NTM_ERR_TABLE_REFUSED, x.what.c_str(), kLocation, CP_MSG_F_ALWAYS_LOG,
                         CP_MSG_LEVEL_ERROR);
    }
}

// Has to come before the table is mounted, as the look asks for it only then. Accepting the same
// pair twice changes nothing.
void NTM_TABLE_ACCEPT_LOSS(uint32_t baseId, uint32_t tableId) { sAccepted.insert({baseId, tableId}); }

int32_t NTM_TABLE_LOSS_ACCEPTED(uint32_t baseId, uint32_t tableId) { return sAccepted.count({baseId, tableId}) != 0; }

void NTM_TABLE_ACCEPT_LOSS_CLEAR(void) { sAccepted.clear(); }
