/*
 * disk.cpp -- a table's files and records (see disk.h).
 *
 * Divisions: helpers (headers, preferences, names); descriptor and
 * preferences files; opening and counting; slots (write, read); records
 * (save, delete); pack support; the maintenance pass.
 */
#include "db/disk.h"

#include <sys/mman.h>
#include <sys/stat.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/byteorder.h"
#include "core/cpt.h"
#include "core/files.h"
#include "core/filesio.h"
#include "core/invariant.h"
#include "core/message.h"
#include "core/packers.h"
#include "core/strings.h"
#include "core/timers.h"
#include "db/durable.h"
#include "db/idxsearch.h"
#include "db/index.h"
#include "db/journal.h"
#include "db/reccache.h"
#include "db/swixel.h"

static constexpr bool kHostBig = std::endian::native == std::endian::big;

void (*gNTM_DISK_MAPPING_WAIT)(void);

void _NTM_DISK_READERS_WAIT(void)
{
    if (gNTM_DISK_MAPPING_WAIT) gNTM_DISK_MAPPING_WAIT();
}

/* ---- helpers ----------------------------------------------------------------------- */

// A change of slot n (NTM_NONE: of every slot).
static void slotChanged(NTM_TABLE *t, uint32_t n)
{
    t->slotsWritten[t->slotWrites % NTM_SLOTS_WRITTEN_KEPT] = n;
    t->slotWrites++;
}

uint32_t _NTM_DISK_SLOTS_WRITTEN_SINCE(const NTM_TABLE *t, uint32_t since, uint32_t *out)
{
    const uint32_t n = t->slotWrites - since;
    if (n > NTM_SLOTS_WRITTEN_KEPT) return NTM_NONE;
    for (uint32_t i = 0; i < n; i++) {
        const uint32_t slot = t->slotsWritten[(since + i) % NTM_SLOTS_WRITTEN_KEPT];
        if (slot == NTM_NONE) return NTM_NONE;
        out[i] = slot;
    }
    return n;
}

uint32_t NTM_DISK_SLOTS_IN(uint64_t fileSize, uint32_t recordSize)
{
    if (fileSize <= NTM_FILE_HEADER_SIZE || recordSize == 0) return 0;
    const uint64_t n = (fileSize - NTM_FILE_HEADER_SIZE) / recordSize;
    return n > 0xFFFFFFFEull ? 0xFFFFFFFEu : uint32_t(n);
}

uint32_t NTM_PREF_GET(const NTM_TABLE *t, uint32_t offset) { return NTM_GET<uint32_t>(t->prefs + offset); }
void NTM_PREF_SET(NTM_TABLE *t, uint32_t offset, uint32_t value) { NTM_PUT<uint32_t>(t->prefs + offset, value); }
uint8_t NTM_PREF_GET8(const NTM_TABLE *t, uint32_t offset) { return t->prefs[offset]; }
void NTM_PREF_SET8(NTM_TABLE *t, uint32_t offset, uint8_t value) { t->prefs[offset] = value; }

void NTM_DISK_PREFS_DEFAULT(uint8_t *p)
{
    memset(p, 0, NTM_TABLE_PREFS_SIZE);
    NTM_PUT<uint32_t>(p + NTM_PREF_WRITE_DELAY, 10);
    NTM_PUT<uint32_t>(p + NTM_PREF_UNLOAD_DELAY, 120);
    NTM_PUT<uint32_t>(p + NTM_PREF_MEMORY, 0x800000);
    NTM_PUT<uint32_t>(p + NTM_PREF_CACHE_SIZE, 0);
    NTM_PUT<uint32_t>(p + NTM_PREF_BLOCK_SIZE, 16384);
    p[NTM_PREF_LIST_ALL] = 1;
    NTM_PUT<uint32_t>(p + NTM_PREF_KEEP_OPEN, 5);
    NTM_PUT<uint32_t>(p + NTM_PREF_WRITE_BACK, 0);
}

static void swap32At(uint8_t *p) { NTM_PUT<uint32_t>(p, CORE_BE(NTM_GET<uint32_t>(p))); }

void NTM_DISK_PREFS_SWIXEL(uint8_t *p)
{
    static const uint32_t kWords[] = {NTM_PREF_WRITE_DELAY, NTM_PREF_UNLOAD_DELAY, NTM_PREF_MEMORY, NTM_PREF_CACHE_SIZE,
                                      NTM_PREF_BLOCK_SIZE, NTM_PREF_KEEP_OPEN, NTM_PREF_WRITE_BACK};
    for (uint32_t o : kWords) swap32At(p + o);
    // The folder specification: volume (i16) and folder id (i32); the rest are bytes.
    NTM_PUT<uint16_t>(p + NTM_PREF_ALT_FOLDER, CORE_BE(NTM_GET<uint16_t>(p + NTM_PREF_ALT_FOLDER)));
    swap32At(p + NTM_PREF_ALT_FOLDER + 2);
}

void NTM_DISK_MAKE_HEADER(uint8_t *out, uint16_t byteOrder, uint32_t flags)
{
    NTM_FILE_HEADER h{};
    h.version = NTM_FILE_VERSION;
    h.byteOrder = byteOrder;
    h.flags = flags;
    _NTM_SWIXEL_HEADER(&h);
    memcpy(out, &h, sizeof h);
}

int32_t NTM_DISK_FILES_READ_ONLY(const NTM_TABLE *t) { return t && t->base && t->base->filesReadOnly; }

uint32_t NTM_DISK_KEEP_OPEN(const NTM_TABLE *t) { return t ? NTM_PREF_GET(t, NTM_PREF_KEEP_OPEN) : NTM_IDX_DEF_KEEP_OPEN; }

void NTM_DISK_TABLE_FILE(const NTM_TABLE *t, const char *ending, CP_FSSPEC *out)
{
    *out = t->folder;
    uint8_t name[256];
    STR_COPY_MAX(name, t->live.d.name, NTM_MAX_TABLE_NAME);
    uint8_t end[16];
    STR_C2P(ending, end);
    STR_ADD(name, end);
    FT_FIX_FILENAME(name);
    STR_COPY(out->name, name);
}

static void logDisk(const NTM_TABLE *t, const char *text, uint32_t number, int32_t code)
{
    NTM_LOG_MESSAGE(text, nullptr, number, code, NTM_LOG_DISK, t);
}

static uint32_t recSize(const NTM_TABLE *t) { return t->live.d.recordSize; }

/* ---- descriptor and preferences --------------------------------------------------- */

// Opens a tagged file for replacing; logs and answers 0 on failure.
static FT_FILEREF *createTagged(NTM_TABLE *t, const char *ending)
{
    if (NTM_DISK_FILES_READ_ONLY(t) || t->readOnly) return nullptr;
    CP_FSSPEC s;
    NTM_DISK_TABLE_FILE(t, ending, &s);
    FT_FILEREF *f = nullptr;
    if (!FT_W_OPEN_EXTENDED2(&s, NTM_DISK_CREATOR, NTM_DISK_FILE_TYPE, &f, 0, 0, 0)) {
        logDisk(t, "Failed to open file", 0, -1);
        return nullptr;
    }
    uint8_t head[NTM_FILE_HEADER_SIZE];
    NTM_DISK_MAKE_HEADER(head, 0, 0);
    if (!FT_W_WRITEOBJ(f, sizeof head, head)) FT_W_CLOSE_EXTENDED(&f);
    return f;
}

static FT_FILEREF *openTagged(NTM_TABLE *t, const char *ending, uint64_t *size)
{
    CP_FSSPEC s;
    NTM_DISK_TABLE_FILE(t, ending, &s);
    FT_FILEREF *f = nullptr;
    if (!FT_R_OPEN_EXTENDED(&s, &f, 0)) return nullptr;
    uint8_t head[NTM_FILE_HEADER_SIZE];
    *size = FT_GET_EOF(f);
    if (!FT_R_READOBJ(f, sizeof head, head)) FT_R_CLOSE(&f);
    return f;
}

// A tag of this kind and element size whose elements lie inside the file.
static bool readTag(FT_FILEREF *f, uint64_t size, uint32_t tag, uint32_t elementSize, FT_TAG *out)
{
    uint64_t pos = 0;
    if (!FT_R_READTAG(f, out) || out->tag != tag || out->size != elementSize || !FT_GET_FPOS(f, &pos)) return false;
    return pos <= size && uint64_t(out->size) * out->count <= size - pos;
}

int32_t _NTM_DISK_SAVE_DESC(NTM_TABLE *t)
{
    if (!t) return 0;
    FT_FILEREF *f = createTagged(t, ".des");
    if (!f) return 0;
    NTM_TABLE_DESC d = t->live.d;
    d.fieldsSlot = 0;
    _NTM_SWIXEL_DESC(&d);
    const uint16_t n = t->live.d.fieldCount;
    std::vector<NTM_FIELD> fields(t->live.fields, t->live.fields + n);
    _NTM_SWIXEL_FIELD(fields.data(), n);
    int32_t ok = FT_W_WRITE(f, NTM_DISK_TAG_DESC, sizeof d, 1, &d) &&
                 FT_W_WRITE(f, NTM_DISK_TAG_FIELDS, sizeof(NTM_FIELD), n, fields.data()) &&
                 NTM_DURABLE_SYNC_FILE(t, f, ".des");
    ok = FT_W_CLOSE_EXTENDED(&f) && ok;
    if (!ok) logDisk(t, "Failed to write descriptor", 0, -1);
    return ok;
}

// Every field lies inside the record (an older layout has no fill flags)
// and holds what its type is read at, and the first is the 24-byte header
// at 0.
static bool fieldsFit(const NTM_TABLE_DESC &d, const NTM_FIELD *fields)
{
    if (d.recordSize < NTM_HEADER_SIZE || d.recordSize > NTM_RECORD_SIZE_MAX || fields[0].offset != 0 ||
        fields[0].size != NTM_HEADER_SIZE)
        return false;
    // No layout ever written gives a field more than its size, its fill byte and a relation id slot.
    uint64_t room = 0;
    for (uint16_t i = 0; i < d.fieldCount; i++) {
        if (fields[i].offset > d.recordSize || fields[i].size > d.recordSize - fields[i].offset ||
            !NTM_FIELD_SIZE_FITS(fields[i].type, fields[i].size))
            return false;
        room += uint64_t(fields[i].size) + 1 + NTM_RELATION_ID_SIZE;
    }
    return d.recordSize <= room;
}

int32_t _NTM_DISK_LOAD_DESC(NTM_TABLE *t)
{
    if (!t) return 0;
    uint64_t size = 0;
    FT_FILEREF *f = openTagged(t, ".des", &size);
    if (!f) return 0;
    FT_TAG tag;
    NTM_TABLE_DESC d;
    bool ok = readTag(f, size, NTM_DISK_TAG_DESC, sizeof d, &tag) && tag.count >= 1 && FT_R_READOBJ(f, sizeof d, &d);
    if (ok) _NTM_SWIXEL_DESC(&d);
    ok = ok && readTag(f, size, NTM_DISK_TAG_FIELDS, sizeof(NTM_FIELD), &tag) && tag.count >= d.fieldCount &&
         d.fieldCount > 0;
    NTM_FIELD *fields = nullptr;
    if (ok) {
        fields = static_cast<NTM_FIELD *>(MEM_NEW_PTR(d.fieldCount * sizeof(NTM_FIELD), MEM_F_ALLOC | MEM_F_CLEAR));
        ok = fields && FT_R_READOBJ(f, d.fieldCount * sizeof(NTM_FIELD), fields);
    }
    FT_R_CLOSE(&f);
    if (ok) {
        _NTM_SWIXEL_FIELD(fields, d.fieldCount);
        ok = fieldsFit(d, fields);
        _NTM_SWIXEL_FIELD(fields, d.fieldCount);
    }
    if (!ok) {
        MEM_DISPOSE_PTR(&fields);
        logDisk(t, "Descriptor file corrupt", 0, -1);
        return 0;
    }
    _NTM_SWIXEL_FIELD(fields, d.fieldCount);
    d.fieldsSlot = 0;
    _NTM_DISK_READERS_WAIT();
    NTM_DESC_DISPOSE(&t->live);
    t->live.d = d;
    t->live.fields = fields;
    return 1;
}

int32_t _NTM_DISK_SAVE_PREF(NTM_TABLE *t)
{
    if (!t) return 0;
    FT_FILEREF *f = createTagged(t, ".prf");
    if (!f) return 0;
    uint8_t image[NTM_TABLE_PREFS_SIZE];
    memcpy(image, t->prefs, sizeof image);
    NTM_DISK_PREFS_SWIXEL(image);
    int32_t ok = FT_W_WRITE(f, NTM_DISK_TAG_PREFS, sizeof image, 1, image) && NTM_DURABLE_SYNC_FILE(t, f, ".prf");
    ok = FT_W_CLOSE_EXTENDED(&f) && ok;
    return ok;
}

int32_t _NTM_DISK_LOAD_PREF(NTM_TABLE *t)
{
    if (!t) return 0;
    uint64_t size = 0;
    FT_FILEREF *f = openTagged(t, ".prf", &size);
    if (!f) return 0;
    FT_TAG tag;
    uint8_t image[NTM_TABLE_PREFS_SIZE];
    memcpy(image, t->prefs, sizeof image);
    NTM_DISK_PREFS_SWIXEL(image);   // the current values, in file order, under the stored ones
    // The element may be an older, shorter record.
    bool ok = FT_R_READTAG(f, &tag) && tag.tag == NTM_DISK_TAG_PREFS && tag.count >= 1;
    uint64_t pos = 0;
    ok = ok && FT_GET_FPOS(f, &pos) && pos <= size;
    const uint32_t take = ok ? uint32_t(std::min<uint64_t>({tag.size, NTM_TABLE_PREFS_SIZE, size - pos})) : 0;
    ok = ok && FT_R_READOBJ(f, take, image);
    FT_R_CLOSE(&f);
    if (!ok) return 0;
    NTM_DISK_PREFS_SWIXEL(image);
    memcpy(t->prefs, image, sizeof image);
    if (tag.size < NTM_TABLE_PREFS_SIZE) NTM_PREF_SET(t, NTM_PREF_KEEP_OPEN, NTM_PREF_OLD_KEEP_OPEN);
    return 1;
}

/* ---- opening and counting ------------------------------------------------------------------ */

static void closeAfterUse(NTM_TABLE *t, FT_FILEREF **f)
{
    if (NTM_DISK_KEEP_OPEN(t) == 0) FT_R_CLOSE(f);
}

static void dataFileOpened(const NTM_TABLE *t);

int32_t _NTM_DISK_OPEN_FILE(NTM_TABLE *t, NTM_INDEX *x, uint32_t kind, int32_t readHeader)
{
    FT_FILEREF **ref;
    CP_TIMER **timer;
    CP_FSSPEC spec;
    bool readOnly;
    if (kind == NTM_DISK_KIND_DATA || kind == NTM_DISK_KIND_DELETED) {
        if (!t) return 0;
        const bool data = kind == NTM_DISK_KIND_DATA;
        ref = data ? &t->dataFile : &t->deletedFile;
        timer = data ? &t->dataCloseTimer : &t->deletedCloseTimer;
        NTM_DISK_TABLE_FILE(t, data ? ".dat" : ".del", &spec);
        readOnly = NTM_DISK_FILES_READ_ONLY(t) || t->readOnly;
    } else {
        if (!x) return 0;
        ref = &x->dataFile;
        timer = &x->closeTimer;
        spec = x->spec;
        _NTM_IDX_MAKE_NAME(x, kind, spec.name);
        readOnly = NTM_DISK_FILES_READ_ONLY(t) || (t && t->readOnly && !x->rebuilding);
    }
    if (*ref) return 1;
    const int32_t ok = readOnly ? FT_R_OPEN_EXTENDED(&spec, ref, 0)
                                : FT_W_OPEN_EXTENDED2(&spec, NTM_DISK_CREATOR, NTM_DISK_FILE_TYPE, ref, 0, 1, 0);
    if (!ok) {
        logDisk(t, "Failed to open file", 0, -1);
        return 0;
    }
    const uint32_t keep = NTM_DISK_KEEP_OPEN(t);
    if (keep) {
        if (!*timer) *timer = CP_TIMER_NEW();
        CP_TIMER_MARK(*timer, 0, keep);
    }
    if (kind != NTM_DISK_KIND_DATA) return 1;
    dataFileOpened(t);
    const uint64_t size = FT_GET_EOF(*ref);
    uint8_t head[NTM_FILE_HEADER_SIZE];
    if (size == 0) {
        NTM_DISK_MAKE_HEADER(head, 0, 0);
        if (!readOnly && FT_SET_FPOS(*ref, 0) && FT_W_WRITEOBJ(*ref, sizeof head, head)) {
            NTM_DURABLE_NOTE(t, NTM_SYNC_DATA | NTM_SYNC_FOLDER);
            t->otherByteOrder = !kHostBig;
            return 1;
        }
    } else if (size >= NTM_FILE_HEADER_SIZE) {
        if (!readHeader) return 1;
        if (FT_SET_FPOS(*ref, 0) && FT_R_READOBJ(*ref, sizeof head, head)) {
            const bool fileBig = CORE_GET_BE16(head + 2) == 0;
            t->otherByteOrder = fileBig != kHostBig;
            return 1;
        }
    }
    FT_R_CLOSE(ref);
    logDisk(t, "Failed to open file", 0, -1);
    return 0;
}

/* ---- a read-only mapping of the data file for runs of slots -------------------------------- */

// A scan copies its runs out of a mapping of the data file rather than
// reading them (no copy through the kernel, no page look-ups per read).
// The mapping shares the page cache with the writes, so it sees every
// byte written, appended ones too while they lie within the mapped length.
// Before each use the open file is looked at again: another file under the
// name (a conversion's) is mapped anew, and bytes past the file's end (a cut,
// or the room mapped for growth) are never touched; such runs are read as
// before.
namespace {

struct FieldCopy {
    NTM_FIELD field;   // as it was asked for
    std::vector<uint8_t> bytes;
};

struct DataMap {
    void *bytes = nullptr;
    uint64_t size = 0;
    dev_t dev = 0;
    ino_t ino = 0;
    // The open data file it was last found to map, and that file's size
    // then: while the table holds the same open file, bytes within that
    // size are read without asking the file again (a cut closes the file,
    // and a file opened anew is asked at its first read).
    const FT_FILEREF *checkedRef = nullptr;
    uint64_t checkedSize = 0;
    // The field copies (_NTM_DISK_FIELD_COPY), of the first whole.size()
    // slots; the slots written and the cut since they were brought up to date.
    std::vector<FieldCopy> copies;
    std::vector<uint8_t> whole;
    std::vector<uint32_t> written;
    bool rewritten = false;          // more written than listed: all read again
    uint32_t cutTo = UINT32_MAX;
};

std::unordered_map<const NTM_TABLE *, DataMap> gDataMaps;   // main thread only
constexpr uint64_t kMapGrain = 1u << 20;
constexpr size_t kMostWrittenListed = 65536;

// Each mapping of the table's open data file that holds copies.
template <typename F>
void eachCopiedMapOf(NTM_TABLE *t, F f)
{
    bool any = false;
    for (const auto &entry : gDataMaps) any |= !entry.second.copies.empty();
    if (!any || !t || !t->dataFile) return;
    // The open file's identity: that of the table's own mapping while it
    // is known to map this open file (a record written is no system call
    // more), else the file's own.
    dev_t dev = 0;
    ino_t ino = 0;
    bool known = false;
    if (const auto own = gDataMaps.find(t); own != gDataMaps.end() && own->second.checkedRef == t->dataFile) {
        dev = own->second.dev;
        ino = own->second.ino;
        known = true;
    } else if (struct stat st{}; fstat(t->dataFile->stream, &st) == 0) {
        dev = st.st_dev;
        ino = st.st_ino;
        known = true;
    }
    for (auto &entry : gDataMaps) {
        DataMap &m = entry.second;
        if (!m.copies.empty() && (!known || (m.dev == dev && m.ino == ino))) f(m);
    }
}

// The data file cut to `count` slots.
void slotsCut(NTM_TABLE *t, uint32_t count)
{
    eachCopiedMapOf(t, [count](DataMap &m) { m.cutTo = std::min(m.cutTo, count); });
}

void unmapData(const NTM_TABLE *t)
{
    const auto it = gDataMaps.find(t);
    if (it == gDataMaps.end()) return;
    _NTM_DISK_READERS_WAIT();
    munmap(it->second.bytes, it->second.size);
    gDataMaps.erase(it);
}

// The mapped bytes at..at + length of the open data file, or null.
const uint8_t *mappedRun(NTM_TABLE *t, uint64_t at, uint64_t length)
{
    if (!t->dataFile) return nullptr;
    const auto it = gDataMaps.find(t);
    if (it != gDataMaps.end() && it->second.checkedRef == t->dataFile && at + length <= it->second.checkedSize)
        return static_cast<const uint8_t *>(it->second.bytes) + at;
    struct stat st{};
    if (fstat(t->dataFile->stream, &st) != 0 || at + length > uint64_t(st.st_size)) return nullptr;
    if (it != gDataMaps.end() && it->second.dev == st.st_dev && it->second.ino == st.st_ino &&
        at + length <= it->second.size) {
        it->second.checkedRef = t->dataFile;
        it->second.checkedSize = std::min<uint64_t>(uint64_t(st.st_size), it->second.size);
        return static_cast<const uint8_t *>(it->second.bytes) + at;
    }
    unmapData(t);
    // Room past the end for the records appended next, so that a growing
    // file is not mapped (and its pages faulted in) again at every insert.
    const uint64_t mapSize = (uint64_t(st.st_size) + st.st_size / 4 + kMapGrain) / kMapGrain * kMapGrain;
    void *bytes = mmap(nullptr, size_t(mapSize), PROT_READ, MAP_SHARED, t->dataFile->stream, 0);
    if (bytes == MAP_FAILED) return nullptr;
    try {
        DataMap &m = gDataMaps[t];
        m.bytes = bytes;
        m.size = mapSize;
        m.dev = st.st_dev;
        m.ino = st.st_ino;
        m.checkedRef = t->dataFile;
        m.checkedSize = std::min<uint64_t>(uint64_t(st.st_size), mapSize);
    } catch (...) {
        munmap(bytes, size_t(mapSize));
        return nullptr;
    }
    return static_cast<const uint8_t *>(bytes) + at;
}

uint32_t strideOf(const NTM_FIELD &f) { return f.size + 1; }

// Slot r of the mapping into the copies.
void copySlot(const NTM_TABLE *t, DataMap &m, uint32_t r, const std::vector<const NTM_FIELD *> &fields,
              std::vector<uint8_t> &image)
{
    const uint8_t *slot = static_cast<const uint8_t *>(m.bytes) + NTM_DISK_SLOT_OFFSET(recSize(t), r);
    m.whole[r] = uint8_t(_NTM_DISK_SLOT_FIELDS(t, slot, fields.data(), uint32_t(fields.size()), image.data()));
    if (!m.whole[r]) return;
    for (FieldCopy &c : m.copies)
        memcpy(c.bytes.data() + size_t(r) * strideOf(c.field), image.data() + c.field.offset, strideOf(c.field));
}

// Fields _NTM_DISK_SLOT_FIELDS gives as bytes of their own: a relation's
// reads the id before it, and turning the byte order of anything but a
// word may look at the rest of the record.
bool copyable(const NTM_TABLE *t, const NTM_FIELD *f)
{
    if ((f->flags & NTM_FIELD_F_RELATION_ID) || f->size == 0 || uint64_t(f->offset) + f->size + 1 > recSize(t))
        return false;
    return !t->otherByteOrder || (!kHostBig && f->size == 4 && NTM_SWIXEL_WORD_TYPE(f->type));
}

}  // namespace

// A data file opened anew is asked its size and identity at its first
// mapped read (its record may lie where a closed one's did).
static void dataFileOpened(const NTM_TABLE *t)
{
    const auto it = gDataMaps.find(t);
    if (it != gDataMaps.end()) it->second.checkedRef = nullptr;
}

int32_t _NTM_DISK_FIELD_COPY(NTM_TABLE *t, const NTM_FIELD *f, uint32_t slots, NTM_FIELD_COPY *out)
{
    *out = {};
    const auto it = t && f ? gDataMaps.find(t) : gDataMaps.end();
    if (it == gDataMaps.end() || !copyable(t, f) || NTM_DISK_SLOT_OFFSET(recSize(t), slots) > it->second.size) return 0;
    DataMap &m = it->second;
    const auto same = [f](const FieldCopy &c) {
        return c.field.offset == f->offset && c.field.size == f->size && c.field.type == f->type &&
               c.field.flags == f->flags;
    };
    size_t covered = m.rewritten ? 0 : std::min<size_t>(m.whole.size(), m.cutTo);
    auto copy = std::find_if(m.copies.begin(), m.copies.end(), same);
    if (copy == m.copies.end()) {
        // Another field at an offset of a copy: the copies were of another
        // descriptor's fields, and go.
        for (const FieldCopy &c : m.copies)
            if (c.field.offset < f->offset + strideOf(*f) && f->offset < c.field.offset + strideOf(c.field)) {
                m.copies.clear();
                break;
            }
        m.copies.push_back({*f, {}});
        copy = m.copies.end() - 1;
        covered = 0;   // every copy made again with the new one, from the first slot
    }
    std::vector<const NTM_FIELD *> fields;
    for (const FieldCopy &c : m.copies) fields.push_back(&c.field);
    std::vector<uint8_t> image(recSize(t));
    m.whole.resize(std::max<size_t>(covered, slots));
    for (FieldCopy &c : m.copies) c.bytes.resize(m.whole.size() * strideOf(c.field));
    for (const uint32_t r : m.written)
        if (r < covered) copySlot(t, m, r, fields, image);
    m.written.clear();
    m.rewritten = false;
    m.cutTo = UINT32_MAX;
    for (size_t r = covered; r < slots; r++) copySlot(t, m, uint32_t(r), fields, image);
    *out = {copy->bytes.data(), m.whole.data(), slots, strideOf(copy->field)};
    return 1;
}

void _NTM_DISK_SLOT_WRITTEN(NTM_TABLE *t, uint32_t slot)
{
    eachCopiedMapOf(t, [slot](DataMap &m) {
        if (m.rewritten) return;
        if (m.written.size() < kMostWrittenListed) m.written.push_back(slot);
        else m.rewritten = true;
    });
}

void NTM_DISK_CLOSE_FILES(NTM_TABLE *t)
{
    if (!t) return;
    unmapData(t);
    FT_R_CLOSE(&t->dataFile);
    FT_R_CLOSE(&t->deletedFile);
}

uint32_t _NTM_DISK_RECORD_COUNT(NTM_TABLE *t)
{
    if (!t || !_NTM_DISK_OPEN_FILE(t, nullptr, NTM_DISK_KIND_DATA, 1)) return 0;
    const uint32_t n = NTM_DISK_SLOTS_IN(FT_GET_EOF(t->dataFile), recSize(t));
    closeAfterUse(t, &t->dataFile);
    t->recordCount = n;
    return n;
}

uint32_t _NTM_DISK_RECORD_COUNT_FROM_FILE(const CP_FSSPEC *file, uint32_t recordSize)
{
    if (!file) return 0;
    uint64_t size = 0;
    FT_FINFO info;
    CP_FSSPEC s = *file;
    if (!FT_GET_FINFO(&s, nullptr, nullptr, &info, &size, nullptr)) return 0;
    return NTM_DISK_SLOTS_IN(size, recordSize);
}

int32_t _NTM_DISK_SET_COUNT(NTM_TABLE *t, uint32_t count)
{
    if (!t || !_NTM_DISK_OPEN_FILE(t, nullptr, NTM_DISK_KIND_DATA, 1)) return 0;
    NTM_DURABLE_SETTLE(t);      // the device's count before the cut
    _NTM_DISK_READERS_WAIT();   // a mapped page past the new end cannot be read
    const int32_t ok = FT_W_SET_EOF(t->dataFile, NTM_DISK_SLOT_OFFSET(recSize(t), count));
    slotsCut(t, count);
    FT_R_CLOSE(&t->dataFile);   // the cut reaches the file at the close
    NTM_DURABLE_NOTE(t, NTM_SYNC_DATA);
    slotChanged(t, NTM_NONE);
    if (ok) {
        t->recordCount = count;
        NTM_DISK_CACHE_CUT(t, count);
        NTM_JOURNAL_CUT(t, count);
    }
    return ok;
}

uint32_t _NTM_DISK_DEL_COUNT(NTM_TABLE *t)
{
    if (!t || !_NTM_DISK_OPEN_FILE(t, nullptr, NTM_DISK_KIND_DELETED, 0)) return 0;
    const uint64_t n = FT_GET_EOF(t->deletedFile) / 4;
    closeAfterUse(t, &t->deletedFile);
    return n > 0xFFFFFFFFull ? 0xFFFFFFFFu : uint32_t(n);
}

int32_t _NTM_DISK_DEL_RESET(NTM_TABLE *t)
{
    if (!t || !_NTM_DISK_OPEN_FILE(t, nullptr, NTM_DISK_KIND_DELETED, 0)) return 0;
    const int32_t ok = FT_W_SET_EOF(t->deletedFile, 0);
    FT_R_CLOSE(&t->deletedFile);   // the cut reaches the file at the close
    NTM_DURABLE_NOTE(t, NTM_SYNC_DELETED);
    return ok;
}

int32_t _NTM_DISK_DEL_APPEND(NTM_TABLE *t, uint32_t recordNumber)
{
    if (!t || !_NTM_DISK_OPEN_FILE(t, nullptr, NTM_DISK_KIND_DELETED, 0)) return 0;
    CP_INVARIANT(recordNumber < t->recordCount);   // (5)
    uint8_t be[4];
    CORE_PUT_BE32(be, recordNumber);
    const uint64_t end = FT_GET_EOF(t->deletedFile) / 4 * 4;
    NTM_DURABLE_NOTE(t, end ? NTM_SYNC_DELETED : NTM_SYNC_DELETED | NTM_SYNC_FOLDER);
    const int32_t ok = FT_SET_FPOS(t->deletedFile, end) && FT_W_WRITEOBJ(t->deletedFile, 4, be);
    closeAfterUse(t, &t->deletedFile);
    return ok;
}

// Pops the last free slot that lies inside the data file; NTM_NONE when none.
static uint32_t popFree(NTM_TABLE *t, uint32_t slots)
{
    if (NTM_PREF_GET8(t, NTM_PREF_NO_FREE_LIST)) return NTM_NONE;
    if (!_NTM_DISK_OPEN_FILE(t, nullptr, NTM_DISK_KIND_DELETED, 0)) return NTM_NONE;
    if (FT_GET_EOF(t->deletedFile) == 0) {   // nothing free and nothing to cut: kept open like the other files
        closeAfterUse(t, &t->deletedFile);
        return NTM_NONE;
    }
    uint64_t end = FT_GET_EOF(t->deletedFile) / 4 * 4;
    uint32_t n = NTM_NONE;
    while (end >= 4) {
        uint8_t be[4];
        end -= 4;
        if (!FT_SET_FPOS(t->deletedFile, end) || !FT_R_READOBJ(t->deletedFile, 4, be)) break;
        const uint32_t v = CORE_GET_BE32(be);
        if (v < slots) {
            n = v;
            break;
        }
        logDisk(t, "Corrupt Record Position", v, -1);   // a stale entry is dropped
    }
    FT_W_SET_EOF(t->deletedFile, end);
    FT_R_CLOSE(&t->deletedFile);
    NTM_DURABLE_NOTE(t, NTM_SYNC_DELETED);
    CP_INVARIANT(n == NTM_NONE || n < slots);   // (3)
    return n;
}

// The header field alone (a deleted slot stores only its header).
static void swixelHeader(const NTM_TABLE *t, uint8_t *record, int32_t direction)
{
    if (t->live.fields) _NTM_SWIXEL_FIELD_DATA(&t->live.fields[0], record, t->live.d.tableId, &t->live, record, direction);
}

/* ---- slots -------------------------------------------------------------------------------------- */

int32_t _NTM_DISK_SAVE_RECORD_TO_FILE(NTM_TABLE *t, const uint8_t *record, uint32_t recordNumber)
{
    if (!t || !record || recordNumber == NTM_NONE) return 0;
    slotChanged(t, recordNumber);
    if (!_NTM_DISK_OPEN_FILE(t, nullptr, NTM_DISK_KIND_DATA, 1)) return 0;
    const uint32_t size = recSize(t);
    // The image written is made in a block the thread keeps: a record
    // written is no allocation of its own.
    thread_local std::vector<uint8_t> image;
    image.assign(record, record + size);
    uint32_t flags = NTM_GET<uint32_t>(image.data() + 4) & NTM_REC_F_STORED;
    const bool deleted = flags & NTM_REC_F_DELETED;
    const bool encipher = !deleted && (t->live.d.flags & NTM_TABLE_F_ENCIPHERED) && size > NTM_HEADER_SIZE;
    if (encipher) flags |= NTM_REC_F_ENCIPHERED;
    else flags &= ~NTM_REC_F_ENCIPHERED;
    CP_INVARIANT((flags & ~NTM_REC_F_STORED) == 0);   // (1)
    NTM_PUT<uint32_t>(image.data() + 4, flags);
    if (t->otherByteOrder) {
        if (deleted) swixelHeader(t, image.data(), NTM_SWIXEL_OUT);
        else _NTM_SWIXEL_RECORDS(&t->live, image.data(), 1, NTM_SWIXEL_OUT);
    }
    if (encipher) MEM_ENCRYPT(image.data() + NTM_HEADER_SIZE, size - NTM_HEADER_SIZE);
    const uint32_t bytes = deleted ? NTM_HEADER_SIZE : size;
    // A slot an insert appended since the last commit is written by the
    // commit, with its neighbours; a whole image over a slot already on the
    // device waits for the commit's journal; the header of a deleted slot
    // goes in place.
    if (!deleted &&
        (NTM_JOURNAL_HOLD(t, recordNumber, image.data()) || NTM_JOURNAL_STAGE(t, recordNumber, image.data()))) {
        closeAfterUse(t, &t->dataFile);
        return 1;
    }
    NTM_JOURNAL_UNSTAGE(t, recordNumber);
    const uint64_t at = NTM_DISK_SLOT_OFFSET(size, recordNumber);
    if (FT_GET_EOF(t->dataFile) < at) FT_W_SET_EOF(t->dataFile, at);
    NTM_DURABLE_NOTE(t, NTM_SYNC_DATA);
    const int32_t ok = FT_SET_FPOS(t->dataFile, at) && FT_W_WRITEOBJ(t->dataFile, bytes, image.data());
    _NTM_DISK_SLOT_WRITTEN(t, recordNumber);
    if (ok && recordNumber >= t->recordCount) t->recordCount = recordNumber + 1;
    if (!ok) logDisk(t, "Failed to write record", recordNumber, -1);
    closeAfterUse(t, &t->dataFile);
    return ok;
}

static void decodeSlot(const NTM_TABLE *t, uint8_t *buf);

// The slots the open data file holds on disk now: records appended and
// held for the commit (db/journal.h) lie past them until it writes them.
static uint32_t slotsWritten(const NTM_TABLE *t)
{
    return NTM_DISK_SLOTS_IN(std::min(FT_GET_EOF(t->dataFile), t->dataFile->realEOF), recSize(t));
}

/* ---- the check of a record read --------------------------------------------------------- */

const char *NTM_DISK_RECORD_FLAW(const NTM_TABLE *t, const uint8_t *record)
{
    const uint32_t flags = NTM_GET<uint32_t>(record + 4);
    if (flags & ~NTM_REC_F_STORED) return "record flags that are never stored";
    if (flags & NTM_REC_F_DELETED) return nullptr;   // a deleted slot keeps old bytes
    const uint32_t size = recSize(t);
    const NTM_DESC &d = t->live;
    // Tables of the older layout have no fill flags (their first field
    // after the header starts at 24).
    const bool fills = size > NTM_HEADER_SIZE && (d.d.fieldCount < 2 || d.fields[1].offset > NTM_HEADER_SIZE);
    for (uint16_t i = 0; i < d.d.fieldCount; i++) {
        const NTM_FIELD &f = d.fields[i];
        const uint64_t fillAt = uint64_t(f.offset) + f.size;
        if (fillAt >= size) continue;
        const bool filled = !fills || (record[fillAt] & NTM_FILL_FILLED);
        if (filled && f.type >= NTM_TYPE_STR15 && f.type <= NTM_TYPE_PASSWORD && f.size &&
            uint32_t(record[f.offset]) + 1 > f.size)
            return "a text longer than its field";
    }
    return nullptr;
}

namespace {
std::unordered_map<const NTM_TABLE *, std::vector<uint32_t>> gDamageReported;   // main thread only
}

void NTM_DISK_RECORD_DAMAGED(NTM_TABLE *t, uint32_t slot, const uint8_t *record, const char *flaw)
{
    if (!t) return;
    t->damaged = 1;
    std::vector<uint32_t> &seen = gDamageReported[t];
    if (std::find(seen.begin(), seen.end(), slot) != seen.end()) return;
    seen.push_back(slot);
    t->damagedRecords++;
    const std::string info = "slot " + std::to_string(slot) + ", record id " +
                             std::to_string(record ? NTM_GET<uint32_t>(record) : 0) + ": " + (flaw ? flaw : "?");
    NTM_LOG_MESSAGE("Damaged record not served", info.c_str(), record ? NTM_GET<uint32_t>(record) : 0, -1,
                    NTM_LOG_DISK, t);
}

int32_t NTM_DISK_SLOT_DAMAGED(const NTM_TABLE *t, uint32_t slot)
{
    const auto it = gDamageReported.find(t);
    return it != gDamageReported.end() && std::find(it->second.begin(), it->second.end(), slot) != it->second.end();
}

void NTM_DISK_DAMAGE_FORGET(const NTM_TABLE *t) { gDamageReported.erase(t); }

// Reads slot n into buf in host order; code is the corrupt-position code.
static bool readSlot(NTM_TABLE *t, uint32_t n, uint8_t *buf, int32_t code, bool check = true)
{
    if (n == NTM_NONE || !_NTM_DISK_OPEN_FILE(t, nullptr, NTM_DISK_KIND_DATA, 1)) return false;
    const uint32_t size = recSize(t);
    const uint64_t at = NTM_DISK_SLOT_OFFSET(size, n);
    if (size == 0 || FT_GET_EOF(t->dataFile) < at + size) {
        closeAfterUse(t, &t->dataFile);
        logDisk(t, "Corrupt Record Position", n, code);
        return false;
    }
    const uint8_t *staged = NTM_JOURNAL_STAGED(t, n);
    const uint8_t *from = staged ? staged : mappedRun(t, at, size);
    if (from) memcpy(buf, from, size);
    const bool ok = from || (FT_SET_FPOS(t->dataFile, at) && FT_R_READOBJ(t->dataFile, size, buf));
    closeAfterUse(t, &t->dataFile);
    if (!ok) {
        logDisk(t, "Failed to read record", n, code);
        return false;
    }
    decodeSlot(t, buf);
    if (const char *flaw = check ? NTM_DISK_RECORD_FLAW(t, buf) : nullptr) {
        NTM_DISK_RECORD_DAMAGED(t, n, buf, flaw);
        return false;
    }
    return true;
}

uint32_t _NTM_DISK_LOAD_RECORD_RUN(NTM_TABLE *t, uint32_t first, uint32_t count, uint8_t *buffer)
{
    if (!t || !buffer || !count || first == NTM_NONE || !recSize(t)) return 0;
    if (!_NTM_DISK_OPEN_FILE(t, nullptr, NTM_DISK_KIND_DATA, 1)) return 0;
    const uint32_t size = recSize(t);
    const uint32_t slots = slotsWritten(t);
    const uint32_t n = first < slots ? std::min(count, slots - first) : 0;
    // A slot the file does not hold yet (its bytes still in the cache)
    // fails the read: the caller loads such records one by one.
    const uint64_t at = NTM_DISK_SLOT_OFFSET(size, first), length = uint64_t(n) * size;
    const uint8_t *mapped = n ? mappedRun(t, at, length) : nullptr;
    if (mapped) memcpy(buffer, mapped, length);
    const bool ok = n && (mapped || (FT_SET_FPOS(t->dataFile, at) && FT_R_READOBJ(t->dataFile, uint32_t(length), buffer)));
    closeAfterUse(t, &t->dataFile);
    if (!ok) return 0;
    for (uint32_t i = 0; i < n; i++) {
        uint8_t *r = buffer + size_t(i) * size;
        uint8_t *cached = nullptr;
        // The cache may hold a newer image than the file (write-back).
        if (t->cacheSlots && _NTM_DISK_CACHE_FIND(t, first + i, nullptr, &cached)) {
            memcpy(r, cached, size);
            continue;
        }
        _NTM_DISK_SLOT_IMAGE(t, first + i, r, r);
        if (const char *flaw = NTM_DISK_RECORD_FLAW(t, r)) {
            NTM_DISK_RECORD_DAMAGED(t, first + i, r, flaw);
            return i;   // the caller loads it alone, which fails
        }
    }
    return n;
}

void _NTM_DISK_SLOT_IMAGE(const NTM_TABLE *t, uint32_t n, const uint8_t *fileBytes, uint8_t *out)
{
    // A modify waiting for the commit's journal is newer than the file.
    const uint8_t *staged = NTM_JOURNAL_STAGED(t, n);
    _NTM_DISK_SLOT_DECODE(t, staged ? staged : fileBytes, out);
}

void _NTM_DISK_SLOT_DECODE(const NTM_TABLE *t, const uint8_t *fileBytes, uint8_t *out)
{
    if (fileBytes != out) memcpy(out, fileBytes, recSize(t));
    decodeSlot(t, out);
}

int32_t _NTM_DISK_SLOT_FIELDS(const NTM_TABLE *t, const uint8_t *fileBytes, const NTM_FIELD *const *fields,
                              uint32_t count, uint8_t *out)
{
    uint32_t flags = NTM_GET<uint32_t>(fileBytes + 4);
    if (t->otherByteOrder) flags = __builtin_bswap32(flags);
    if (flags & (NTM_REC_F_DELETED | NTM_REC_F_ENCIPHERED)) return 0;
    for (uint32_t i = 0; i < count; i++) {
        const NTM_FIELD *f = fields[i];
        const uint32_t room = recSize(t) > f->offset ? recSize(t) - f->offset : 0;
        if (!kHostBig && t->otherByteOrder && f->size == 4 && room > 4 &&
            NTM_SWIXEL_WORD_TYPE(f->type) && !(f->flags & NTM_FIELD_F_RELATION_ID)) {
            // The common case, a word and its fill flags, without the general conversion.
            NTM_PUT<uint32_t>(out + f->offset, __builtin_bswap32(NTM_GET<uint32_t>(fileBytes + f->offset)));
            out[f->offset + 4] = fileBytes[f->offset + 4];
            continue;
        }
        memcpy(out + f->offset, fileBytes + f->offset, std::min<size_t>(size_t(f->size) + 1, room));   // and its fill flags
        if (f->flags & NTM_FIELD_F_RELATION_ID)
            memcpy(out + f->offset - NTM_RELATION_ID_SIZE, fileBytes + f->offset - NTM_RELATION_ID_SIZE, NTM_RELATION_ID_SIZE);
        if (t->otherByteOrder)
            _NTM_SWIXEL_FIELD_DATA(f, out + f->offset, t->live.d.tableId, &t->live, out, NTM_SWIXEL_IN);
    }
    return 1;
}

const uint8_t *_NTM_DISK_MAPPED_SLOTS(NTM_TABLE *t, uint32_t *slots)
{
    *slots = 0;
    if (!t || !recSize(t) || !_NTM_DISK_OPEN_FILE(t, nullptr, NTM_DISK_KIND_DATA, 1)) return nullptr;
    const uint32_t n = slotsWritten(t);   // the held ones past them are read as staged
    const uint8_t *mapped = n ? mappedRun(t, 0, NTM_DISK_SLOT_OFFSET(recSize(t), n)) : nullptr;
    if (mapped) *slots = n;
    return mapped;
}

void _NTM_DISK_MAPPED_DONE(NTM_TABLE *t)
{
    if (t) closeAfterUse(t, &t->dataFile);
}

// A slot's bytes as read from the file into host order, deciphered.
static void decodeSlot(const NTM_TABLE *t, uint8_t *buf)
{
    const uint32_t size = recSize(t);
    uint32_t flags = NTM_GET<uint32_t>(buf + 4);
    if (t->otherByteOrder) flags = __builtin_bswap32(flags);
    if ((flags & NTM_REC_F_ENCIPHERED) && !(flags & NTM_REC_F_DELETED) && size > NTM_HEADER_SIZE)
        MEM_DECRYPT(buf + NTM_HEADER_SIZE, size - NTM_HEADER_SIZE);
    if (t->otherByteOrder) {
        if (flags & NTM_REC_F_DELETED) swixelHeader(t, buf, NTM_SWIXEL_IN);
        else _NTM_SWIXEL_RECORDS(&t->live, buf, 1, NTM_SWIXEL_IN);
    }
    NTM_PUT<uint32_t>(buf + 4, NTM_GET<uint32_t>(buf + 4) & ~NTM_REC_F_ENCIPHERED);
}

static uint8_t *newRecordBlock(NTM_TABLE *t)
{
    auto *r = static_cast<uint8_t *>(MEM_NEW_PTR(recSize(t), MEM_F_ALLOC));
    if (!r) {
        char info[16];
        snprintf(info, sizeof info, "%u", recSize(t));
        NTM_LOG_MESSAGE("Out of memory", info, 0, -1, NTM_LOG_DISK, t);
    }
    return r;
}

uint8_t *_NTM_DISK_LOAD_RECORD(NTM_TABLE *t, uint32_t recordNumber)
{
    if (!t || !recSize(t)) return nullptr;
    uint8_t *r = newRecordBlock(t);
    if (!r) return nullptr;
    if (const uint8_t *c = _NTM_DISK_CACHE_GET_RECORD(t, recordNumber)) {
        memcpy(r, c, recSize(t));
        return r;
    }
    if (!readSlot(t, recordNumber, r, -1)) {
        MEM_DISPOSE_PTR(&r);
        return nullptr;
    }
    if (!(NTM_GET<uint32_t>(r + 4) & NTM_REC_F_DELETED)) _NTM_DISK_CACHE_ADD_RECORD(t, r, recordNumber, 0);
    return r;
}

int32_t _NTM_DISK_LOAD_RECORD_TO_BUF(NTM_TABLE *t, uint32_t recordNumber, uint8_t *buffer)
{
    if (!t || !recSize(t)) return 0;
    if (!buffer) {
        if (!t->recordBuffer && !(t->recordBuffer = newRecordBlock(t))) return 0;
        buffer = t->recordBuffer;
    }
    if (const uint8_t *c = _NTM_DISK_CACHE_GET_RECORD(t, recordNumber)) {
        memcpy(buffer, c, recSize(t));
        return 1;
    }
    if (!readSlot(t, recordNumber, buffer, -2)) return 0;
    _NTM_DISK_CACHE_ADD_RECORD(t, buffer, recordNumber, 0);
    return 1;
}

int32_t _NTM_DISK_LOAD_SLOT_UNCHECKED(NTM_TABLE *t, uint32_t recordNumber, uint8_t *buffer)
{
    if (!t || !buffer || !recSize(t)) return 0;
    return readSlot(t, recordNumber, buffer, -2, false);
}

int32_t _NTM_DISK_LOAD_RECORD_HEAD(NTM_TABLE *t, uint32_t recordNumber, NTM_RECORD_HEADER *header, uint8_t *fill)
{
    if (!t || !header) return 0;
    uint8_t *c = nullptr;
    std::vector<uint8_t> unchecked;
    if (!_NTM_DISK_CACHE_FIND(t, recordNumber, nullptr, &c)) {
        if (_NTM_DISK_LOAD_RECORD_TO_BUF(t, recordNumber, nullptr)) {
            c = t->recordBuffer;
        } else {
            // A record that failed its check (said) still has its header:
            // a pack never takes its slot for a hole.
            if (!t->damaged) return 0;
            unchecked.resize(recSize(t));
            if (!readSlot(t, recordNumber, unchecked.data(), -2, false)) return 0;
            c = unchecked.data();
        }
    }
    memcpy(header, c, NTM_HEADER_SIZE);
    if (fill) *fill = recSize(t) > NTM_HEADER_SIZE ? c[NTM_HEADER_SIZE] : 0;
    return 1;
}

uint8_t *_NTM_DISK_LOAD_RECORD_FROM_FILE(NTM_TABLE *t, FT_FILEREF *file, uint32_t recordSize,
                                         uint32_t recordNumber)
{
    if (!t || !file || recordSize == 0) return nullptr;
    const uint64_t at = NTM_DISK_SLOT_OFFSET(recordSize, recordNumber);
    if (FT_GET_EOF(file) < at + recordSize) {
        logDisk(t, "Corrupt Record Position", recordNumber, -1);
        return nullptr;
    }
    auto *r = static_cast<uint8_t *>(MEM_NEW_PTR(recordSize, MEM_F_ALLOC));
    if (!r) return nullptr;
    if (!FT_SET_FPOS(file, at) || !FT_R_READOBJ(file, recordSize, r)) {
        MEM_DISPOSE_PTR(&r);
        return nullptr;
    }
    return r;
}

/* ---- records ---------------------------------------------------------------------------------------- */

int32_t _NTM_DISK_SAVE_RECORD(NTM_TABLE *t, const uint8_t *record, uint32_t *recordNumber, int32_t isNew)
{
    if (!t || !record || !recordNumber) return 0;
    if (t->readOnly || NTM_DISK_FILES_READ_ONLY(t)) return 0;
    if (isNew) {
        const uint32_t slots = std::max(t->recordCount, _NTM_DISK_RECORD_COUNT(t));
        uint32_t n = popFree(t, slots);
        if (n == NTM_NONE) {
            n = slots;
            // The slot exists in the file at once, even while the cache holds its bytes.
            if (!_NTM_DISK_OPEN_FILE(t, nullptr, NTM_DISK_KIND_DATA, 1)) return 0;
            FT_W_SET_EOF(t->dataFile, NTM_DISK_SLOT_OFFSET(recSize(t), n + 1));
            NTM_DURABLE_NOTE(t, NTM_SYNC_DATA);
            closeAfterUse(t, &t->dataFile);
            t->recordCount = n + 1;
            NTM_JOURNAL_APPENDED(t, n);   // its record waits for the commit
        }
        *recordNumber = n;
    }
    if (*recordNumber == NTM_NONE) return 0;
    slotChanged(t, *recordNumber);
    if (t->cacheSlots) return _NTM_DISK_CACHE_ADD_RECORD(t, record, *recordNumber, 1);
    return _NTM_DISK_SAVE_RECORD_TO_FILE(t, record, *recordNumber);
}

int32_t _NTM_DISK_DEL_RECORD(NTM_TABLE *t, uint8_t *record, uint32_t recordNumber)
{
    if (!t || !record || recordNumber == NTM_NONE) return 0;
    slotChanged(t, recordNumber);
    _NTM_DISK_CACHE_DEL_RECORD(t, recordNumber);
    NTM_PUT<uint32_t>(record + 4, NTM_GET<uint32_t>(record + 4) | NTM_REC_F_DELETED);
    CPT now;
    CPT_GET_LAST(&now);
    memcpy(record + offsetof(NTM_RECORD_HEADER, changed), &now, sizeof now);
    if (!_NTM_DISK_SAVE_RECORD_TO_FILE(t, record, recordNumber)) return 0;
    if (!NTM_PREF_GET8(t, NTM_PREF_NO_FREE_LIST)) return _NTM_DISK_DEL_APPEND(t, recordNumber);
    return 1;
}

/* ---- pack support -------------------------------------------------------------------------------------- */

// A live slot: not deleted and its header filled.
static bool slotLive(NTM_TABLE *t, uint32_t n, bool *deleted)
{
    NTM_RECORD_HEADER h;
    uint8_t fill = 0;
    if (!_NTM_DISK_LOAD_RECORD_HEAD(t, n, &h, &fill)) {
        *deleted = true;
        return false;
    }
    *deleted = h.flags & NTM_REC_F_DELETED;
    return !*deleted && (fill & NTM_FILL_FILLED);
}

int32_t _NTM_DISK_GET_LAST_USED(NTM_TABLE *t, uint32_t *recordNumber)
{
    if (!t || !recordNumber) return 0;
    const uint32_t count = _NTM_DISK_RECORD_COUNT(t);
    if (count == 0) return 0;
    uint32_t n = *recordNumber;
    if (n == 0 || n >= count) n = count - 1;
    bool deleted;
    while (!slotLive(t, n, &deleted) && n > 0) n--;
    slotLive(t, n, &deleted);
    *recordNumber = n;
    return !deleted;
}

int32_t _NTM_DISK_MOVE_RECORD(NTM_TABLE *t, uint32_t from, uint32_t to)
{
    if (!t) return 0;
    uint8_t *r = _NTM_DISK_LOAD_RECORD(t, from);
    if (!r) return 0;
    std::vector<uint8_t> keep(r, r + recSize(t));
    uint32_t n = to;
    // The copy is on the device before the original is marked deleted (or
    // cut off): a power cut between the two leaves the record twice, never
    // nowhere.
    int32_t ok = _NTM_DISK_SAVE_RECORD(t, r, &n, 0) && (!NTM_BASE_IS_DURABLE(t->base) || NTM_DURABLE_SYNC_TABLE(t)) &&
                 _NTM_DISK_DEL_RECORD(t, r, from);
    MEM_DISPOSE_PTR(&r);
    if (!ok) return 0;
    for (NTM_INDEX *x = t->indexes; x; x = reinterpret_cast<NTM_INDEX *>(x->link.next))
        _NTM_IDX_MODIFY_RECNUM_WITH_RECORD(x, keep.data(), from, to, 1);
    return 1;
}

int32_t _NTM_DISK_FILL_ONE_GAP(NTM_TABLE *t, uint32_t recordNumber)
{
    if (!t) return 0;
    bool deleted;
    if (recordNumber < _NTM_DISK_RECORD_COUNT(t) && slotLive(t, recordNumber, &deleted)) return 0;
    uint32_t last = 0;
    if (!_NTM_DISK_GET_LAST_USED(t, &last)) return 0;
    if (recordNumber < last) {
        if (!_NTM_DISK_MOVE_RECORD(t, last, recordNumber)) return 0;
        _NTM_DISK_SET_COUNT(t, last);
        return 1;
    }
    _NTM_DISK_SET_COUNT(t, recordNumber);
    return 0;
}

/* ---- maintenance -------------------------------------------------------------------------------------- */

void NTM_DISK_MAINTAIN_TABLE(NTM_TABLE *t, uint32_t *bytes, uint32_t *loaded, uint32_t *dirty, uint16_t *activity)
{
    for (NTM_INDEX *x = t->indexes; x; x = reinterpret_cast<NTM_INDEX *>(x->link.next)) {
        _NTM_IDX_IDLE(x);
        for (uint32_t i = 0; i < x->blockCount; i++) {
            const NTM_IDX_BLOK *b = x->blocks[i];
            *bytes += b->count * x->entrySize;
            if (b->entries) *loaded += x->perBlock * x->entrySize;
            if (b->dirty) {
                *dirty += b->count * x->entrySize;
                *activity |= NTM_ACT_INDEX_DIRTY;
            }
        }
        if (x->dataFile) *activity |= NTM_ACT_INDEX_OPEN;
        if (t->base) {
            const uint32_t ops[6] = {x->loads, x->writes, x->unloads, x->reserved1, x->reserved2, x->structure};
            for (int i = 0; i < 6; i++) t->base->indexOps[i] += ops[i];
        }
        x->loads = x->writes = x->unloads = x->reserved1 = x->reserved2 = x->structure = 0;
    }
    if (t->flushPending && CP_TIMER_EXPIRED(t->flushTimer)) _NTM_DISK_CACHE_SAVE(t);
    if (t->dataFile && CP_TIMER_EXPIRED(t->dataCloseTimer)) FT_R_CLOSE(&t->dataFile);
    if (t->deletedFile && CP_TIMER_EXPIRED(t->deletedCloseTimer)) FT_R_CLOSE(&t->deletedFile);
    if (t->dataFile || t->deletedFile) *activity |= NTM_ACT_FILE_OPEN;
    if (t->flushPending) *activity |= NTM_ACT_FLUSH;
}

void NTM_DISK_MAINTENANCE(NTM_BASE *base)
{
    if (!base) return;
    uint32_t bytes = 0, loaded = 0, dirty = 0;
    uint16_t activity = 0;
    memset(base->indexOps, 0, sizeof base->indexOps);
    for (NTM_TABLE *t = base->tables; t; t = reinterpret_cast<NTM_TABLE *>(t->links.next))
        NTM_DISK_MAINTAIN_TABLE(t, &bytes, &loaded, &dirty, &activity);
    base->changed = 1;
    base->indexBytes = bytes;
    base->indexBytesLoaded = loaded;
    base->indexBytesDirty = dirty;
    base->activity = activity;
}
