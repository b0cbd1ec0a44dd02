/*
 * container.cpp -- container data: references, blocks, the shared file
 * handles, the insert queue, pack requests and the repair (container.h).
 *
 * Divisions: helpers; file handles; block input and output; storing and
 * reading; record deletes and inserts; pack requests; the repair.
 */
#include "db/container.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "core/cpt.h"
#include "core/files.h"
#include "core/memory.h"
#include "core/notice.h"
#include "core/packers.h"
#include "core/resources.h"
#include "core/strings.h"
#include "db/base.h"
#include "db/disk.h"
#include "db/durable.h"
#include "db/hooks.h"
#include "db/idxsearch.h"
#include "db/index.h"
#include "db/job.h"
#include "db/swixel.h"

// Keeps the bulk data of container fields in one side file per table and field, as blocks of a
// header followed by the data, while the record holds a copy of that header as its reference. A
// store writes the block first and then saves the record; a read checks the block's header against
// the reference before it hands out data. Replaced and deleted blocks get a free header and a
// request for a pack job, which later moves used blocks down over the holes, one step per call.
// Stores, reads and deletes first finish a block move that is half done, because during a move the
// record already names a place whose data is still being copied. The repair rebuilds a whole side
// file and therefore runs only while no shared handle is open.
NTM_CONT_FH *gCONTFH = nullptr;
// Data stored before its record could be found, for all tables together. An entry carries just the
// field id and the record id, and _NTM_CONT_RECORD_INSERT picks out those of the inserted record.
NTM_CONT_INSQ *gCONT_INSQ = nullptr;

namespace {

// Steps a half-done block move may take before the wait gives up.
constexpr uint32_t kWaitStepLimit = 1u << 20;
// The repair's progress texts.
constexpr int16_t kFixRefused = 1, kFixScanning = 2, kFixFound = 3, kFixTitle = 4;

std::string text(const uint8_t *p) { return std::string(reinterpret_cast<const char *>(p + 1), p[0]); }

void logDisk(const NTM_TABLE *t, const char *line, const std::string &info, uint32_t number, int32_t code)
{
    NTM_LOG_MESSAGE(line, info.c_str(), number, code, NTM_LOG_DISK, t);
}

// The gate for the functions that take a field id: null for an unknown field, for one of another
// type and for one too small to hold a reference. The size test is what lets refAt and the stores
// copy a whole reference at the field's offset without running into the next field.
const NTM_FIELD *contField(const NTM_TABLE *t, uint32_t fieldId)
{
    const NTM_FIELD *f = t ? NTM_DESC_FIELD_GET(&t->live, fieldId) : nullptr;
    return f && f->type == NTM_TYPE_CONTAINER && f->size >= NTM_CONT_REF_SIZE ? f : nullptr;
}

uint32_t recordIdOf(const uint8_t *record) { return NTM_GET<uint32_t>(record); }

NTM_CONTAINER refAt(const uint8_t *record, const NTM_FIELD *f)
{
    NTM_CONTAINER r;
    memcpy(&r, record + f->offset, sizeof r);
    return r;
}

// The fill byte lies directly behind the field's own bytes, at offset + size, so it is not part of
// the reference and has to be changed separately from it.
bool filledAt(const uint8_t *record, const NTM_FIELD *f) { return record[f->offset + f->size] & NTM_FILL_FILLED; }

bool isFree(const NTM_CONTAINER &r)
{
    // The + 1 takes the name's length byte into the comparison, so a longer name that merely
    // starts like the free name does not match.
    return r.recordId == 0 && memcmp(r.name, NTM_CONT_FREE_NAME, NTM_CONT_FREE_NAME[0] + 1) == 0;
}

// Position and block size survive, so that a walk through the file can still step over the block.
// Everything else becomes zero, the record id and the length included; isFree tests the first and
// packExamine the second.
NTM_CONTAINER freeHeader(const NTM_CONTAINER &used)
{
    NTM_CONTAINER f{};
    f.position = used.position;
    f.blockSize = used.blockSize;
    memcpy(f.name, NTM_CONT_FREE_NAME, NTM_CONT_FREE_NAME[0] + 1);
    return f;
}

bool enciphered(const NTM_TABLE *t) { return t->live.d.flags & NTM_TABLE_F_ENCIPHERED; }

// A block header as the file holds it (the data file's byte order).
void toFile(const NTM_TABLE *t, NTM_CONTAINER *r)
{
    // Works in place and serves both directions: readHeader converts what it has just read, and
    // the writers convert a copy, so the header they go on using stays in host order.
    if (t->otherByteOrder) NTM_CONT_SWIXEL(r);
}

// The header at pos, in host order, when it and its block lie inside the file.
bool readHeader(NTM_TABLE *t, FT_FILEREF *file, uint64_t pos, NTM_CONTAINER *h)
{
    // The order of the tests matters: eof - pos is unsigned and would wrap to a huge number if pos
    // > eof had not been ruled out first. The bounds tested here are those of the header alone;
    // callers that need the data too ask blockInside.
    const uint64_t eof = FT_GET_EOF(file);
    if (pos < NTM_FILE_HEADER_SIZE || pos > eof || eof - pos < NTM_CONT_REF_SIZE) return false;
    if (!FT_SET_FPOS(file, pos) || !FT_R_READOBJ(file, sizeof *h, h)) return false;
    toFile(t, h);
    return true;
}

bool blockInside(const FT_FILEREF *file, uint64_t pos, uint32_t bytes)
{
    const uint64_t eof = FT_GET_EOF(file);
    return pos >= NTM_FILE_HEADER_SIZE && pos <= eof && eof - pos >= uint64_t(NTM_CONT_REF_SIZE) + bytes;
}

NTM_INDEX *headerIndex(const NTM_TABLE *t) { return t && t->indexes ? NTM_IDX_HEADER_INDEX(t->indexes) : nullptr; }

// One pack job per table and field is enough, because _NTM_CONT_DATA_PACK looks here first and
// changes a job it finds instead of creating a second one.
NTM_JOB *packJob(const NTM_TABLE *t, uint32_t fieldId)
{
    if (!t->base) return nullptr;
    for (NTM_JOB *j = t->base->maintJobs; j; j = j->next)
        if (j->kind == NTM_JOB_CONT_PACK && j->table == t && j->packFieldID == fieldId) return j;
    return nullptr;
}

}   // namespace

void NTM_CONT_SWIXEL(NTM_CONTAINER *ref)
{
    // The swapping routine works on fields of a record, so a bare reference is presented as a
    // container field at offset 0, with the same address as source and target.
    NTM_FIELD f{};
    f.type = NTM_TYPE_CONTAINER;
    f.size = NTM_CONT_REF_SIZE;
    _NTM_SWIXEL_FIELD_DATA(&f, ref, 0, nullptr, ref, NTM_SWIXEL_OUT);
}

/* ---- file handles ------------------------------------------------------------------------ */

void NTM_CONT_FILE_SPEC(const NTM_TABLE *t, const NTM_FIELD *f, CP_FSSPEC *out)
{
    *out = t->containerFolder;
    // The name is the field's name, cut to NTM_MAX_FIELD_NAME, plus the ending: a field called
    // Photos gives Photos-1.cda before FT_FIX_FILENAME adjusts it. The file is found by the
    // field's name alone, not by its id.
    uint8_t name[256];
    STR_COPY_MAX(name, f->name, NTM_MAX_FIELD_NAME);
    uint8_t end[8];
    STR_C2P("-1.cda", end);
    STR_ADD(name, end);
    FT_FIX_FILENAME(name);
    STR_COPY(out->name, name);
}

// Gives out one shared open file per table and field. Each successful call adds a use and must be
// matched by one _NTM_CONT_DEL_FH; on 0 there is nothing to release and *file is not set.
int32_t _NTM_CONT_GET_FH(NTM_TABLE *t, uint32_t fieldId, FT_FILEREF **file)
{
    if (!t || !file) return 0;
    for (NTM_CONT_FH *e = gCONTFH; e; e = reinterpret_cast<NTM_CONT_FH *>(e->links.next))
        if (e->table == t && e->fieldId == fieldId) {
            e->useCount++;
            *file = e->file;
            return 1;
        }
    const NTM_FIELD *f = contField(t, fieldId);
    if (!f) return 0;
    auto *e = static_cast<NTM_CONT_FH *>(MEM_NEW_PTR(sizeof(NTM_CONT_FH), MEM_F_ALLOC | MEM_F_CLEAR));
    if (!e) return 0;
    CP_FSSPEC spec;
    NTM_CONT_FILE_SPEC(t, f, &spec);
    const bool readOnly = t->readOnly || NTM_DISK_FILES_READ_ONLY(t);
    const int32_t ok = readOnly ? FT_R_OPEN_EXTENDED(&spec, &e->file, 0)
                                : FT_W_OPEN_EXTENDED2(&spec, NTM_DISK_CREATOR, NTM_DISK_FILE_TYPE, &e->file, 0, 1, 0);
    if (!ok) {
        logDisk(t, readOnly ? "Failed to open container file (readonly)" : "Failed to open container file (write,append)",
                text(spec.name), 0, -1);
        MEM_DISPOSE_PTR(&e);
        return 0;
    }
    e->fieldId = fieldId;
    e->tableId = t->live.d.tableId;
    e->table = t;
    e->useCount = 1;
    // The entry joins the list only after the file is open, so a search of the list cannot meet an
    // entry without a file.
    MEM_LLD_LINK_BEFORE(e, &gCONTFH);
    *file = e->file;
    return 1;
}

// Gives back one use; the last one closes the file and removes the entry. A file that is not in
// the list is ignored. The loop has to end here, since the entry whose link it would follow may be
// gone.
void _NTM_CONT_DEL_FH(FT_FILEREF *file)
{
    for (NTM_CONT_FH *e = gCONTFH; e; e = reinterpret_cast<NTM_CONT_FH *>(e->links.next)) {
        if (e->file != file) continue;
        if (--e->useCount == 0) {
            FT_W_CLOSE_EXTENDED(&e->file);
            MEM_LLD_UNLINK(e, &gCONTFH);
            MEM_DISPOSE_PTR(&e);
        }
        return;
    }
}

uint32_t _NTM_CONT_NUM_FH(void) { return MEM_LLD_COUNT(gCONTFH); }

/* ---- block input and output ------------------------------------------------------------------ */

int32_t _NTM_CONT_DISK_WRITE_DAT(NTM_TABLE *t, const NTM_FIELD *f, const NTM_CONTAINER *ref, void *data,
                                 uint32_t length, uint64_t *position, int32_t append)
{
    // Writes a header and, if given, its data, either over the block at *position or at the end of
    // the file. The caller's reference is not changed: the place used comes back in *position, and
    // only on success. Null data writes the header alone, which is how a block is marked free
    // while its old bytes stay behind it.
    if (!t || !f || !ref || !position) return 0;
    FT_FILEREF *file = nullptr;
    if (!_NTM_CONT_GET_FH(t, f->fieldId, &file)) return 0;
    NTM_CONTAINER h = *ref;
    uint64_t pos = *position;
    if (!append && !blockInside(file, pos, 0)) {
        if (ref->recordId == 0) {   // a free block past the end: nothing to mark
            _NTM_CONT_DEL_FH(file);
            return 0;
        }
        // A live record's data is not given up because its old place is impossible. The write
        // turns into an append, and the caller learns the new place through *position.
        logDisk(t, "ContWrite: Offset beyond file size", text(f->name), ref->recordId, -1);
        append = 1;
    }
    int32_t ok = 1;
    if (append) {
        // An empty file first gets its file header, so no block starts below NTM_FILE_HEADER_SIZE.
        // This is why position 0 can stand for no block in a reference and for no hole in the pack
        // job.
        if (FT_GET_EOF(file) == 0) {
            uint8_t head[NTM_FILE_HEADER_SIZE];
            NTM_DISK_MAKE_HEADER(head, 0, 0);
            ok = FT_SET_FPOS(file, 0) && FT_W_WRITEOBJ(file, sizeof head, head);
            NTM_DURABLE_NOTE(t, NTM_SYNC_FOLDER);
        }
        pos = FT_GET_EOF(file);
    }
    NTM_DURABLE_NOTE(t, NTM_SYNC_CONTAINERS);
    h.position = pos;
    if (h.blockSize == 0) h.blockSize = length;
    // A longer write would run over the header of the following block. With a block size of 500,
    // 500 bytes pass and 501 are refused.
    if (!append && length > h.blockSize) ok = 0;   // in place only within the block
    std::vector<uint8_t> image;
    if (data && length) {
        // Enciphering happens on a copy because MEM_ENCRYPT works in place, and both the caller
        // and the hook called further down still need the plain data.
        image.assign(static_cast<uint8_t *>(data), static_cast<uint8_t *>(data) + length);
        if (enciphered(t)) MEM_ENCRYPT(image.data(), length);
    }
    // The bit tells how the bytes behind this header are stored, so it follows this write and not
    // the bit the caller passed in. A header written without data has it cleared.
    if (enciphered(t) && data && length) h.flags |= NTM_CONT_F_ENCIPHERED;
    else h.flags &= ~NTM_CONT_F_ENCIPHERED;
    NTM_CONTAINER disk = h;
    toFile(t, &disk);
    ok = ok && FT_SET_FPOS(file, pos) && FT_W_WRITEOBJ(file, sizeof disk, &disk);
    if (ok && !image.empty()) ok = FT_W_WRITEOBJ(file, length, image.data());
    else if (ok && !data && append) ok = FT_W_SET_EOF(file, pos + NTM_CONT_REF_SIZE + length);
    if (ok) {
        *position = pos;
        _NTM_CALL_CONTAINER_SET_DATA(t->base ? t->base->baseId : 0, t->live.d.tableId, f->fieldId, ref->recordId, data,
                                     length);
    }
    _NTM_CONT_DEL_FH(file);
    return ok;
}

// Reads the first length bytes of a block into the caller's buffer. Asking for more than the
// block's stored length fails, asking for less is allowed.
int32_t _NTM_CONT_DISK_READ_DAT(NTM_TABLE *t, const NTM_FIELD *f, const NTM_CONTAINER *ref, uint8_t *buffer,
                                uint32_t length)
{
    if (!t || !f || !ref || !buffer) return 0;
    FT_FILEREF *file = nullptr;
    if (!_NTM_CONT_GET_FH(t, f->fieldId, &file)) return 0;
    NTM_CONTAINER h;
    int32_t ok = readHeader(t, file, ref->position, &h);
    if (!ok) logDisk(t, "ContRead: Container block outside the file", text(f->name), ref->recordId, -1);
    if (ok && h.position == 0) h.position = ref->position;
    if (ok && memcmp(ref, &h, NTM_CONT_IDENTITY_BYTES) != 0) {
        // The record wins a disagreement as long as owner, length and block size agree and the
        // block is full and not free; then the difference lies in details such as the name, and
        // the header is rewritten from the reference. A differing owner or size means that another
        // block may lie here, so the read is refused.
        const bool fixable = h.recordId == ref->recordId && h.length == h.blockSize && h.length == ref->length &&
                             !isFree(h) && ref->blockSize == h.blockSize;
        if (fixable) {
            NTM_CONTAINER disk = *ref;
            toFile(t, &disk);
            if (!t->readOnly && !NTM_DISK_FILES_READ_ONLY(t))   // a read-only table reads on unfixed
                ok = FT_SET_FPOS(file, ref->position) && FT_W_WRITEOBJ(file, sizeof disk, &disk);
            h = *ref;
            logDisk(t, "ContRead: Container and table not identical (fixed)", text(f->name), ref->recordId, 0);
        } else {
            logDisk(t, "ContRead: Container and table not identical (unfixable)", text(f->name), ref->recordId, -1);
            ok = 0;
        }
    }
    // The data must lie inside the file; an enciphered block deciphers whole.
    ok = ok && h.blockSize != 0 && length <= h.length && h.length <= h.blockSize &&
         blockInside(file, ref->position, h.length);
    if (ok) {
        // Reading 100 bytes of an enciphered block of 1000 takes all 1000 into a temporary buffer,
        // deciphers them and copies out the first 100. A plain block is read straight into the
        // caller's buffer, and just the 100 bytes.
        const bool whole = (h.flags & NTM_CONT_F_ENCIPHERED) != 0;
        std::vector<uint8_t> all(whole ? h.length : 0);
        uint8_t *into = whole ? all.data() : buffer;
        const uint32_t take = whole ? h.length : length;
        ok = FT_SET_FPOS(file, ref->position + NTM_CONT_REF_SIZE) && (take == 0 || FT_R_READOBJ(file, take, into));
        if (ok && whole) {
            MEM_DECRYPT(all.data(), h.length);
            memcpy(buffer, all.data(), length);
        }
    }
    _NTM_CONT_DEL_FH(file);
    return ok;
}

/* ---- storing and reading -------------------------------------------------------------------------- */

int32_t _NTM_CONT_GET_STUFF(NTM_TABLE *t, uint32_t fieldId, uint32_t recordId, uint32_t *recordNumber,
                            uint8_t **recordCopy, uint8_t **fieldAddress, const NTM_FIELD **field)
{
    // Finds a record by id through the header index and gives the address of its container field.
    // With recordCopy the caller owns the copy and must dispose of it. Without it the address
    // points into the table's shared record buffer, so it has to be used before another record is
    // loaded there.
    if (recordNumber) *recordNumber = NTM_NONE;
    if (recordCopy) *recordCopy = nullptr;
    const NTM_FIELD *f = contField(t, fieldId);
    NTM_INDEX *hx = headerIndex(t);
    if (!f || !hx || recordId == 0 || recordId == NTM_NONE) return 0;
    const uint32_t n = _NTM_IDX_FIND_RECNUM_BY_ID(hx, recordId);
    if (n == NTM_NONE) return 0;
    uint8_t *r = nullptr;
    if (recordCopy) r = _NTM_DISK_LOAD_RECORD(t, n);
    else if (_NTM_DISK_LOAD_RECORD_TO_BUF(t, n, nullptr)) r = t->recordBuffer;
    if (!r) return 0;
    if (recordNumber) *recordNumber = n;
    if (recordCopy) *recordCopy = r;
    if (fieldAddress) *fieldAddress = r + f->offset;
    if (field) *field = f;
    return 1;
}

int32_t _NTM_CONT_DATA_STORE(NTM_TABLE *t, uint32_t fieldId, uint32_t recordId, NTM_CONTAINER *ref,
                             const void *data, uint32_t length)
{
    if (!t || !ref || (length && !data)) return 0;
    // A half-done move would go on copying the old data over whatever is written now, so it is
    // finished before the record's reference is read.
    _NTM_CONT_WAIT(t, fieldId);
    uint32_t n = NTM_NONE;
    uint8_t *rec = nullptr, *addr = nullptr;
    const NTM_FIELD *f = nullptr;
    if (!_NTM_CONT_GET_STUFF(t, fieldId, recordId, &n, &rec, &addr, &f)) {
        // With a usable id and a real container field the store is not lost when the record cannot
        // be had: the data is copied to the queue and stored once the record is inserted.
        if (n == NTM_NONE && recordId && recordId != NTM_NONE && contField(t, fieldId))
            return _NTM_CONT_DATA_QUEUE(ref, length, data, recordId, fieldId);
        return 0;
    }
    NTM_CONTAINER cur = refAt(rec, f);
    bool reuse = false;
    if (filledAt(rec, f) && cur.position) {
        // Only an exact fit reuses the block: 500 new bytes over a block of 500 are written in
        // place, while 499 free it and append a new one. This keeps the length equal to the block
        // size, which the repair of headers in _NTM_CONT_DISK_READ_DAT relies on. An empty store
        // without a data type is no reuse but a request to clear the field.
        if (length == cur.blockSize && (length || ref->dataType)) {
            reuse = true;
        } else {
            NTM_CONTAINER fr = freeHeader(cur);
            uint64_t at = cur.position;
            _NTM_CONT_DISK_WRITE_DAT(t, f, &fr, nullptr, 0, &at, 0);
            _NTM_CONT_DATA_PACK(t, fieldId, cur.position);
            // Zero here makes _NTM_CONT_DISK_WRITE_DAT take the new length as block size; the old
            // size would make it refuse or misstate the appended block.
            cur.blockSize = 0;
            cur.position = 0;
        }
    }
    uint8_t &fill = rec[f->offset + f->size];
    // Clearing the field: the reference becomes all zero and the fill bit goes. An empty store
    // with a data type takes the other branch and still gets a header in the file.
    if (!reuse && length == 0 && ref->dataType == 0) {
        memset(&cur, 0, sizeof cur);
        fill &= ~NTM_FILL_FILLED;
    } else {
        CPT now;
        CPT_GET(&now);
        memcpy(cur.name, ref->name, sizeof cur.name);
        cur.changed = now;
        cur.dataType = ref->dataType;
        cur.length = length;
        cur.recordId = recordId;
        // A block overwritten in place keeps its creation time; an appended one counts as new.
        if (!reuse) cur.created = now;
        // The storer's flags word (a file reference's mark, say) is the
        // record's; only the cipher bit belongs to the table.
        cur.flags = ref->flags & ~uint32_t(NTM_CONT_F_ENCIPHERED);
        if (enciphered(t) && length) cur.flags |= NTM_CONT_F_ENCIPHERED;
        uint64_t at = reuse ? cur.position : 0;
        if (!_NTM_CONT_DISK_WRITE_DAT(t, f, &cur, const_cast<void *>(data), length, &at, !reuse)) {
            MEM_DISPOSE_PTR(&rec);
            return 0;
        }
        cur.blockSize = length;
        cur.position = at;
        *ref = cur;
        fill |= NTM_FILL_FILLED;
    }
    memcpy(addr, &cur, sizeof cur);
    // The block is on file before the record is saved, so a saved reference names a block that has
    // been written.
    const int32_t rc = _NTM_DISK_SAVE_RECORD(t, rec, &n, 0);
    MEM_DISPOSE_PTR(&rec);
    return rc;
}

// On 1 the caller owns *data and disposes of it; on 0 *data is null. A length of 0 asks for the
// whole block.
int32_t _NTM_CONT_DATA_GET(NTM_TABLE *t, uint32_t fieldId, uint32_t recordId, uint8_t **data, uint32_t length)
{
    if (!data) return 0;
    *data = nullptr;
    if (!t) return 0;
    _NTM_CONT_WAIT(t, fieldId);
    uint32_t n;
    uint8_t *rec = nullptr, *addr = nullptr;
    const NTM_FIELD *f = nullptr;
    if (!_NTM_CONT_GET_STUFF(t, fieldId, recordId, &n, &rec, &addr, &f)) return 0;
    const NTM_CONTAINER ref = refAt(rec, f);
    const bool filled = filledAt(rec, f);
    MEM_DISPOSE_PTR(&rec);
    const uint32_t len = length ? length : ref.length;
    if (!filled || ref.blockSize == 0) return 0;
    // At least one byte is allocated, so a successful read of no bytes still gives a pointer that
    // is not null.
    auto *buf = static_cast<uint8_t *>(MEM_NEW_PTR(len ? len : 1, MEM_F_ALLOC));
    if (!buf) return 0;
    if (!_NTM_CONT_DISK_READ_DAT(t, f, &ref, buf, len)) {
        // The reference stays as it is: the repair can still find the block.
        MEM_DISPOSE_PTR(&buf);
        logDisk(t, "Failed to read container data", text(f->name), recordId, -1);
        return 0;
    }
    *data = buf;
    return 1;
}

// Takes copies of the data and of the reference, so the caller may release its own at once.
int32_t _NTM_CONT_DATA_QUEUE(const NTM_CONTAINER *ref, uint32_t length, const void *data, uint32_t recordId,
                             uint32_t fieldId)
{
    if (!ref || (length && !data)) return 0;
    auto *e = static_cast<NTM_CONT_INSQ *>(MEM_NEW_PTR(sizeof(NTM_CONT_INSQ), MEM_F_ALLOC | MEM_F_CLEAR));
    if (!e) return 0;
    e->data = static_cast<uint8_t *>(MEM_NEW_PTR(length ? length : 1, MEM_F_ALLOC));
    if (!e->data) {
        MEM_DISPOSE_PTR(&e);
        return 0;
    }
    if (length) memcpy(e->data, data, length);
    e->length = length;
    e->fieldId = fieldId;
    e->recordId = recordId;
    e->ref = *ref;
    // Entries are added at the end and replayed from the front: of two stores for the same field
    // and record, the later one is applied last and stays.
    MEM_LLD_LINK_END(e, &gCONT_INSQ);
    return 1;
}

int32_t _NTM_CONT_INS_QUEUE_EMPTY(void) { return gCONT_INSQ == nullptr; }

/* ---- record deletes and inserts ---------------------------------------------------------------------- */

int32_t _NTM_CONT_RECORD_DELETE(NTM_TABLE *t, const uint8_t *record)
{
    if (!t || !record) return 0;
    for (uint16_t i = 0; i < t->live.d.fieldCount; i++) {
        const NTM_FIELD *f = contField(t, t->live.fields[i].fieldId);
        if (!f) continue;
        _NTM_CONT_WAIT(t, f->fieldId);
        const NTM_CONTAINER ref = refAt(record, f);
        uint64_t from = 0;
        if (filledAt(record, f) && ref.position) {
            NTM_CONTAINER fr = freeHeader(ref);
            uint64_t at = ref.position;
            _NTM_CONT_DISK_WRITE_DAT(t, f, &fr, nullptr, 0, &at, 0);
            from = ref.position;
        }
        // The pack is asked for even when the field holds no block. The position is then 0, which
        // makes the job walk the file from its first block.
        _NTM_CONT_DATA_PACK(t, f->fieldId, from);
    }
    return 1;
}

int32_t _NTM_CONT_RECORD_INSERT(NTM_TABLE *t, const uint8_t *record)
{
    if (!t || !record) return 0;
    const uint32_t id = recordIdOf(record);
    int32_t ok = 1;
    for (NTM_CONT_INSQ *e = gCONT_INSQ; e;) {
        // The link is read now because the entry may be disposed of below. The entry also leaves
        // the list before it is stored, since _NTM_CONT_DATA_STORE can itself add to this queue.
        auto *next = reinterpret_cast<NTM_CONT_INSQ *>(e->links.next);
        if (e->recordId == id && contField(t, e->fieldId)) {
            MEM_LLD_UNLINK(e, &gCONT_INSQ);
            if (!_NTM_CONT_DATA_STORE(t, e->fieldId, id, &e->ref, e->data, e->length)) ok = 0;
            // The entry and its data are released whether or not the store worked; a failure shows
            // in the result alone.
            MEM_DISPOSE_PTR(&e->data);
            MEM_DISPOSE_PTR(&e);
        }
        e = next;
    }
    return ok;
}

/* ---- pack requests ---------------------------------------------------------------------------------------- */

int32_t _NTM_CONT_DATA_PACK(NTM_TABLE *t, uint32_t fieldId, uint64_t position)
{
    if (!t || !t->base) return 0;
    NTM_JOB *job = packJob(t, fieldId);
    if (job) {
        // A job that has not yet come as far as this position will reach it anyway. One that has
        // passed it is sent back, after finishing a half-done move whose positions must not change
        // under it. With a hole open at 9000 and a block freed at 5000, both the position and the
        // start of the hole go to 5000.
        if (job->position >= position) {
            _NTM_CONT_WAIT(t, fieldId);
            job->position = position;
            if (job->packWritePos > position) job->packWritePos = position;
            // Step 0 means not started and stays so. A running job restarts completely for
            // position 0, which also resets its hole; otherwise it resumes at kPackNext, whose
            // number 9 is written out here.
            if (job->step) job->step = position == 0 ? 0 : 9;
        }
    } else {
        if (!contField(t, fieldId)) return 0;
        job = _NTM_JOB_CREATE(t->base, t->live.d.tableId, NTM_JOB_CONT_PACK);
        if (!job) return 0;
        FT_FILEREF *file = nullptr;
        if (!_NTM_CONT_GET_FH(t, fieldId, &file)) {
            _NTM_JOB_KILL(job);
            return 0;
        }
        _NTM_CONT_DEL_FH(file);   // the pack job takes its own handle when it starts
        job->packFieldID = fieldId;
        job->position = position;
    }
    // A delay already set is left alone, so a series of requests cannot keep pushing the pack
    // back.
    if (!job->delay) {
        CPD oneMinute{};
        oneMinute.minutes = 1;
        _NTM_JOB_SET_DELAY(job, &oneMinute);
    }
    return 1;
}

// Drives the pack job by hand until the block in transit has arrived. A block size is a 32-bit
// number and a step copies up to 65536 bytes, so even the largest block needs about 65536 steps,
// well below the limit of 1048576. Without a move in progress it returns at once.
void _NTM_CONT_WAIT(NTM_TABLE *t, uint32_t fieldId)
{
    if (!t) return;
    for (uint32_t i = 0; i < kWaitStepLimit; i++) {
        NTM_JOB *job = packJob(t, fieldId);
        if (!job || !(job->options & NTM_JOB_O_IN_STEP) || !job->stepProc) return;
        job->stepProc(job);
    }
}

/* ---- the container pack job ------------------------------------------------------------------------------ */

namespace {

// The numbers are used outside this enum: _NTM_CONT_DATA_PACK sets 9 to resume a job and takes 0
// for a job not yet started.
enum : uint16_t { kPackStart = 0, kPackExamine = 1, kPackMove = 5, kPackNext = 9, kPackEnd = 10 };
constexpr uint32_t kPackChunk = 65536;
constexpr uint64_t kPackFreeEvery = 0x100000;   // a hole longer than this gets a free header

NTM_CONTAINER packHeader(const NTM_JOB *job)
{
    NTM_CONTAINER h;
    memcpy(&h, job->packHeader, sizeof h);
    return h;
}

void setPackHeader(NTM_JOB *job, const NTM_CONTAINER &h) { memcpy(job->packHeader, &h, sizeof h); }

// The header comes by value because toFile swaps it in place; the caller's copy stays in host
// order.
bool writeHeaderAt(NTM_JOB *job, uint64_t pos, NTM_CONTAINER h)
{
    toFile(job->table, &h);
    return FT_SET_FPOS(job->packFile, pos) && FT_W_WRITEOBJ(job->packFile, sizeof h, &h);
}

// A free block over the hole [write position, read position), so that the
// file can be walked block by block; a hole too short for a header (bytes
// stepped over one at a time) is left as it is.
bool writeFreeHeader(NTM_JOB *job)
{
    const uint64_t gap = job->packReadPos - job->packWritePos;
    // The upper limit comes from the 32-bit block size. A hole of exactly NTM_CONT_REF_SIZE bytes
    // gets a free block of size 0. A hole left without a header counts as success.
    if (gap < NTM_CONT_REF_SIZE || gap - NTM_CONT_REF_SIZE > UINT32_MAX) return true;
    NTM_CONTAINER f{};
    f.position = job->packWritePos;
    f.blockSize = uint32_t(gap - NTM_CONT_REF_SIZE);
    memcpy(f.name, NTM_CONT_FREE_NAME, NTM_CONT_FREE_NAME[0] + 1);
    return writeHeaderAt(job, job->packWritePos, f);
}

void openHole(NTM_JOB *job, uint64_t at)
{
    // The first hole stays the target: later free blocks and orphans just widen it, because used
    // blocks are always moved to its start. A write position of 0 means that no hole is open.
    if (job->packWritePos) return;
    job->packWritePos = at;
    job->packReadPos = at;
}

// The owning record's reference to the block; false when the record is gone.
bool ownerRef(NTM_JOB *job, uint32_t recordId, NTM_CONTAINER *ref)
{
    uint8_t *addr = nullptr;
    // No copy is requested, so the record lies in the table's shared buffer and there is nothing
    // to dispose of; the reference is copied out before that buffer can change.
    if (!_NTM_CONT_GET_STUFF(job->table, job->packFieldID, recordId, nullptr, nullptr, &addr, nullptr)) return false;
    memcpy(ref, addr, sizeof *ref);
    return true;
}

// Looks at the block at job->position and picks the next step. Free blocks open or widen a hole
// and orphans are stepped over. A block its record really refers to is moved if a hole is open
// before it, and otherwise stays where it is.
void packExamine(NTM_JOB *job)
{
    NTM_TABLE *t = job->table;
    NTM_CONTAINER h;
    if (!FT_SET_FPOS(job->packFile, job->position) || !FT_R_READOBJ(job->packFile, sizeof h, &h)) {
        // packEnd cuts the file at the write position when that is not 0. Each failing step
        // therefore clears it first, so that blocks not yet examined are not cut off.
        job->packWritePos = 0;
        job->step = kPackEnd;
        return;
    }
    toFile(t, &h);
    setPackHeader(job, h);
    if (h.length == 0 && memcmp(h.name, NTM_CONT_FREE_NAME, NTM_CONT_FREE_NAME[0] + 1) == 0) {   // free
        openHole(job, job->position);
        const uint64_t eof = FT_GET_EOF(job->packFile);
        // The recorded size is trusted for the jump only if the header names its own position and
        // the block ends inside the file. Otherwise just the header's length is skipped and the
        // search goes on behind it.
        const bool whole = h.position == job->position && eof - job->position >= NTM_CONT_REF_SIZE + uint64_t(h.blockSize);
        job->position += NTM_CONT_REF_SIZE + (whole ? h.blockSize : 0);
        job->step = kPackNext;
        return;
    }
    NTM_CONTAINER ref;
    if (!ownerRef(job, h.recordId, &ref) || ref.position != job->position) {
        // An orphan: stepped over whole when it looks like a block, else a byte at a time.
        job->position += h.position == job->position && h.length == h.blockSize ? NTM_CONT_REF_SIZE + uint64_t(h.length) : 1;
        openHole(job, job->position);
        job->step = kPackNext;
        return;
    }
    // The comparison covers 63 bytes plus the name's length, taken as 35 at most: a name of 10
    // characters compares 73 bytes. Differences behind the used part of the name cause no rewrite.
    const size_t same = std::min<size_t>(63 + size_t(std::min<uint8_t>(h.name[0], 35)), sizeof h);
    if (memcmp(&ref, &h, same) != 0) {
        logDisk(t, "Container and table not identical (fixed)", text(h.name), h.recordId, 0);
        if (!writeHeaderAt(job, job->position, ref)) {
            job->packWritePos = 0;
            job->step = kPackEnd;
            return;
        }
        h = ref;
        setPackHeader(job, h);
    }
    if (job->packWritePos) {
        job->packBytesLeft = NTM_CONT_REF_SIZE + uint64_t(h.blockSize);
        // The hole now reaches from the write position up to this block, and the bytes left
        // include the header until packMoveBegin has taken it off.
        job->packReadPos = job->position;
        job->step = kPackMove;
        return;
    }
    job->position += NTM_CONT_REF_SIZE + uint64_t(h.blockSize);
    job->step = kPackNext;
}

// The first step of a block's move: the record and the header at the new place.
bool packMoveBegin(NTM_JOB *job)
{
    NTM_TABLE *t = job->table;
    NTM_CONTAINER h = packHeader(job);
    uint32_t n = NTM_NONE;
    uint8_t *rec = nullptr, *addr = nullptr;
    // The record is loaded again because it may have been deleted since packExamine. The job's
    // position has not moved, so the next examination meets the same block.
    if (!_NTM_CONT_GET_STUFF(t, job->packFieldID, h.recordId, &n, &rec, &addr, nullptr)) {
        job->step = kPackNext;   // the record went meanwhile: seen again as an orphan
        return false;
    }
    h.position = job->packWritePos;
    memset(h.reserved1, 0, sizeof h.reserved1);
    h.reserved2 = 0;
    setPackHeader(job, h);
    memcpy(addr, &h, sizeof h);
    const bool ok = _NTM_DISK_SAVE_RECORD(t, rec, &n, 0) && writeHeaderAt(job, job->packWritePos, h);
    MEM_DISPOSE_PTR(&rec);
    if (!ok) {
        logDisk(t, "Container pack: block not moved", text(h.name), h.recordId, -1);
        job->packWritePos = 0;
        job->step = kPackEnd;
        return false;
    }
    // The hole has no width, as when it was opened exactly where this block starts. Clearing it
    // lets packExamine meet the block once more, now without a hole, and step over it.
    if (job->packWritePos == job->packReadPos) {   // already in place
        job->packWritePos = 0;
        job->step = kPackNext;
        return false;
    }
    // The header has just been written at its new place, so only the data remains to be copied.
    job->packReadPos += NTM_CONT_REF_SIZE;
    job->packWritePos += NTM_CONT_REF_SIZE;
    job->packBytesLeft -= NTM_CONT_REF_SIZE;
    // From here until the last chunk the record names a place whose data is incomplete. The bit
    // makes _NTM_CONT_WAIT finish the move before anyone reads or stores.
    job->options |= NTM_JOB_O_IN_STEP;
    return true;
}

void packMove(NTM_JOB *job)
{
    if (!job->packBuffer) {
        job->packBuffer = static_cast<uint8_t *>(MEM_NEW_PTR(kPackChunk, MEM_F_ALLOC));
        job->packBufferSize = job->packBuffer ? kPackChunk : 0;
    }
    if (!job->packBuffer) {
        job->options &= ~NTM_JOB_O_IN_STEP;
        job->packWritePos = 0;
        job->step = kPackEnd;
        return;
    }
    if (!(job->options & NTM_JOB_O_IN_STEP) && !packMoveBegin(job)) return;
    // The target lies below the source and each chunk is read completely before it is written, so
    // copying upwards overwrites no bytes still to be read, even if both ranges overlap. Data of
    // 150000 bytes goes in steps of 65536, 65536 and 18928. A block without data has a chunk of 0
    // and is finished at once.
    const uint32_t chunk = uint32_t(std::min<uint64_t>(job->packBytesLeft, job->packBufferSize));
    FT_FILEREF *file = job->packFile;
    if (chunk && (!FT_SET_FPOS(file, job->packReadPos) || !FT_R_READOBJ(file, chunk, job->packBuffer) ||
                  !FT_SET_FPOS(file, job->packWritePos) || !FT_W_WRITEOBJ(file, chunk, job->packBuffer))) {
        // The block stays whole at its old place up to here; its record already
        // names the new one, so the pass ends without cutting the file.
        logDisk(job->table, "Container pack: block not moved", text(packHeader(job).name), packHeader(job).recordId, -1);
        job->options &= ~NTM_JOB_O_IN_STEP;
        job->packWritePos = 0;
        job->step = kPackEnd;
        return;
    }
    job->packReadPos += chunk;
    job->packWritePos += chunk;
    job->packBytesLeft -= chunk;
    if (job->packBytesLeft) return;
    // The hole has moved up behind the block and kept its width. It gets its free header while the
    // move still counts as unfinished, and it stays open for the next used block.
    writeFreeHeader(job);
    job->position += NTM_CONT_REF_SIZE + uint64_t(packHeader(job).blockSize);
    job->options &= ~NTM_JOB_O_IN_STEP;
    job->step = kPackNext;
}

void packNext(NTM_JOB *job)
{
    // The end is read again each time, because stores may have appended blocks between two steps.
    job->count = FT_GET_EOF(job->packFile);
    if (job->position + NTM_CONT_REF_SIZE > job->count) {
        job->step = kPackEnd;
        return;
    }
    // Free blocks and orphans advance the position but not the read position, so the distance
    // grows while no block is moved. Beyond 1048576 bytes the stretch passed so far is joined into
    // one free block, and counting starts anew from here.
    if (job->packWritePos && job->position > job->packReadPos + kPackFreeEvery) {
        job->packReadPos = job->position;
        writeFreeHeader(job);
    }
    // While read or write jobs are waiting, the pack pauses for two frames between blocks and
    // leaves the disk to them.
    if (job->base->readJobs || job->base->writeJobs) {
        CPD twoFrames{};
        twoFrames.frames = 2;
        _NTM_JOB_SET_DELAY(job, &twoFrames);
    }
    job->step = kPackExamine;
}

void packEnd(NTM_JOB *job)
{
    if (job->packFile) {
        // A hole still open at the end of the walk has no used block behind it, so the file can
        // end where the hole starts. A write position of 0 means no hole or a failed pass, and the
        // file keeps its length.
        if (job->packWritePos) FT_W_SET_EOF(job->packFile, job->packWritePos);
        _NTM_CONT_DEL_FH(job->packFile);
        job->packFile = nullptr;
    }
    _NTM_JOB_FINISH(job);
}

}   // namespace

// Performs one step per call and leaves the next one in job->step.
void _NTM_JOB_EXECUTE_CONT_PACK(NTM_JOB *job)
{
    NTM_TABLE *t = job->table;
    // A pass does not advance while writes are pending or queued data awaits its record; the step
    // is unchanged and is tried again on a later call. A move in progress is exempt:
    // _NTM_CONT_WAIT calls this until the move is done and would otherwise loop to its limit.
    if (!(job->options & NTM_JOB_O_IN_STEP) && (t->writePending || !_NTM_CONT_INS_QUEUE_EMPTY())) return;
    // The file is opened on the first step that needs it. If it cannot be written or opened, the
    // job goes straight to its end, where without a file nothing is cut or released.
    if (!job->packFile && job->step != kPackEnd &&
        (t->readOnly || NTM_DISK_FILES_READ_ONLY(t) || !_NTM_CONT_GET_FH(t, job->packFieldID, &job->packFile))) {
        job->packFile = nullptr;
        job->packWritePos = 0;
        job->step = kPackEnd;
    }
    switch (job->step) {
    case kPackStart:
        job->packWritePos = job->packBytesLeft = job->packReadPos = 0;
        job->count = FT_GET_EOF(job->packFile);
        if (job->count <= NTM_FILE_HEADER_SIZE) {
            job->step = kPackEnd;
            return;
        }
        // A request for position 0 starts at the first block, right behind the file header.
        if (job->position < NTM_FILE_HEADER_SIZE) job->position = NTM_FILE_HEADER_SIZE;
        job->step = kPackExamine;
        return;
    case kPackExamine: packExamine(job); return;
    case kPackMove: packMove(job); return;
    case kPackNext: packNext(job); return;
    default: packEnd(job); return;
    }
}

/* ---- the repair --------------------------------------------------------------------------------------------- */

namespace {

std::string cleanName(const uint8_t *name)
{
    std::string s = text(name);
    s.erase(std::remove_if(s.begin(), s.end(), [](char c) { return c == '\r' || c == '\n' || c == '\t'; }), s.end());
    return s;
}

void progressText(CP_PROGRESS *progress, int16_t index)
{
    uint8_t s[256];
    s[0] = 0;
    GET_IND_STRING(s, NTM_CONT_STRINGS, index);
    CP_PROGRESS_TEXT(progress, s);
}

// The header of the block owned by recordId: at ref's position, else
// found by the reference's first bytes anywhere after the file header.
bool findBlock(CP_PROGRESS *progress, NTM_TABLE *t, FT_FILEREF *file, const NTM_CONTAINER &ref, uint32_t recordId,
               uint64_t *at, NTM_CONTAINER *h)
{
    // The place named by the reference is tried first, since a scan may have to read the whole
    // file.
    if (readHeader(t, file, ref.position, h) && h->length == ref.length && h->recordId == recordId &&
        blockInside(file, ref.position, h->length)) {
        *at = ref.position;
        return true;
    }
    progressText(progress, kFixScanning);
    NTM_CONTAINER pattern = ref;
    // The search compares raw bytes of the file, so the pattern must be in the file's byte order
    // too.
    toFile(t, &pattern);
    uint64_t from = NTM_FILE_HEADER_SIZE;
    while (FT_SET_FPOS(file, from)) {
        uint64_t hit = 0;
        if (!FT_ASYNC_PATTERN_SCAN(file, &pattern, NTM_CONT_SCAN_BYTES, &hit, nullptr, 0)) return false;
        if (readHeader(t, file, hit, h) && h->recordId == recordId && h->length == ref.length &&
            blockInside(file, hit, h->length)) {
            *at = hit;
            progressText(progress, kFixFound);
            NTM_LOG_MESSAGE("Found 1 by Scan!", nullptr, recordId, 0, NTM_LOG_DISK, t);
            return true;
        }
        // A hit may be stray bytes or another block. The search resumes one byte further on, so
        // that a true header overlapping a false hit is still found.
        from = hit + 1;
    }
    return false;
}

}   // namespace

// The result has three values: 1 when the block was copied and *ref describes its new place, 0
// when no matching block was found, -1 when the copying itself failed. In the last two cases *ref
// is unchanged.
int32_t _NTM_CONT_FIX_COPY(CP_PROGRESS *progress, NTM_TABLE *t, FT_FILEREF *oldFile, FT_FILEREF *newFile,
                           NTM_CONTAINER *ref, const uint8_t *record)
{
    if (!t || !oldFile || !newFile || !ref || !record) return 0;
    uint64_t at = 0;
    NTM_CONTAINER h;
    if (!findBlock(progress, t, oldFile, *ref, recordIdOf(record), &at, &h)) return 0;
    NTM_CONTAINER moved = *ref;
    // The data is copied as it lies in the file, without deciphering, so the cipher bit must come
    // from the header found with it and not from the record.
    moved.flags = (moved.flags & ~NTM_CONT_F_ENCIPHERED) | (h.flags & NTM_CONT_F_ENCIPHERED);
    moved.blockSize = ref->length;
    moved.position = FT_GET_EOF(newFile);
    NTM_CONTAINER disk = moved;
    toFile(t, &disk);
    if (!FT_SET_FPOS(newFile, moved.position) || !FT_W_WRITEOBJ(newFile, sizeof disk, &disk)) return -1;
    if (ref->length) {
        if (!FT_SET_FPOS(oldFile, at + NTM_CONT_REF_SIZE) ||
            !FT_SET_FPOS(newFile, moved.position + NTM_CONT_REF_SIZE) ||
            !FT_ASYNC_COPY_BLOCK(oldFile, newFile, ref->length, nullptr, 0))
            return -1;
    }
    *ref = moved;
    return 1;
}

// Builds a new side file holding just the blocks that records refer to and puts it in place of the
// old one. The passed handle is released here on every path, so the caller must not use it
// afterwards.
int32_t _NTM_CONT_FIX(NTM_TABLE *t, uint32_t fieldId, FT_FILEREF *file)
{
    const NTM_FIELD *f = contField(t, fieldId);
    NTM_INDEX *hx = headerIndex(t);
    if (!f || !file || !hx) {
        if (file) _NTM_CONT_DEL_FH(file);   // the handle is the repair's either way
        return 0;
    }
    uint8_t title[256];
    title[0] = 0;
    GET_IND_STRING(title, NTM_CONT_STRINGS, kFixTitle);
    CP_PROGRESS *progress = CP_PROGRESS_OPEN(title);
    logDisk(t, "Container Scan:", text(t->live.d.name), 0, 0);

    // The new file beside the old one, under the old name and "+".
    CP_FSSPEC oldSpec, newSpec;
    NTM_CONT_FILE_SPEC(t, f, &oldSpec);
    newSpec = oldSpec;
    uint8_t plus[2] = {1, '+'};
    STR_ADD(newSpec.name, plus);
    // Removes a file that an earlier, interrupted run may have left under this name.
    FT_DELETE(&newSpec);
    FT_FILEREF *out = nullptr;
    uint8_t head[NTM_FILE_HEADER_SIZE];
    NTM_DISK_MAKE_HEADER(head, 0, 0);
    bool ok = FT_W_OPEN_EXTENDED2(&newSpec, NTM_DISK_CREATOR, NTM_DISK_FILE_TYPE, &out, 0, 0, 0) &&
              FT_W_WRITEOBJ(out, sizeof head, head);

    // Every block copied first, in record order; the records change only once the new file is in place.
    uint32_t count = 0, missing = 0;
    uint32_t *numbers = ok ? NTM_IDX_GET_ALL_RECNUMS(hx, &count) : nullptr;
    std::vector<std::pair<uint32_t, std::vector<uint8_t>>> changed;
    for (uint32_t i = 0; ok && i < count; i++) {
        uint8_t *rec = _NTM_DISK_LOAD_RECORD(t, numbers[i]);
        if (!rec) continue;
        // Deleted records are left out, so their blocks do not get into the new file.
        if (!(NTM_GET<uint32_t>(rec + 4) & NTM_REC_F_DELETED)) {
            NTM_CONTAINER ref = refAt(rec, f);
            const NTM_CONTAINER before = ref;
            // A reference of length 0 has no data to look for; it counts as copied and is reset to
            // zero below.
            const int32_t copied = ref.length ? _NTM_CONT_FIX_COPY(progress, t, file, out, &ref, rec) : 1;
            if (copied < 0) {
                ok = false;   // the new file failed, not the block: nothing changes
            } else if (!copied) {
                missing++;
                char hex[12];
                snprintf(hex, sizeof hex, "%X", recordIdOf(rec));
                const std::string line = "Missing container Entry [ID] " + std::string(hex) + ", [Name] " + cleanName(ref.name);
                logDisk(t, line.c_str(), text(f->name), 0, -1);
                memset(&ref, 0, sizeof ref);
            } else if (!ref.length) {
                memset(&ref, 0, sizeof ref);
            }
            if (memcmp(&ref, &before, sizeof ref) != 0) {
                memcpy(rec + f->offset, &ref, sizeof ref);
                if (!ref.length && !ref.dataType) rec[f->offset + f->size] &= ~NTM_FILL_FILLED;
                // The whole changed record is kept in memory with its number, so that a failure
                // later in the loop can still drop every change.
                changed.emplace_back(numbers[i], std::vector<uint8_t>(rec, rec + t->live.d.recordSize));
            }
        }
        MEM_DISPOSE_PTR(&rec);
        CP_PROGRESS_DRAW(progress, count, i + 1);
    }
    MEM_DISPOSE_PTR(&numbers);
    // The close is part of the success, so a new file that cannot be closed properly never
    // replaces the old one. The second close is for the case that ok was already 0 and the first
    // was not reached.
    ok = ok && FT_W_CLOSE_EXTENDED(&out);
    FT_W_CLOSE_EXTENDED(&out);
    _NTM_CONT_DEL_FH(file);
    if (ok) {
        // rename replaces the old file in one step: a crash leaves one whole file.
        std::string from, to;
        ok = FT_SPEC_TO_PATH(&newSpec, from) == 0 && FT_SPEC_TO_PATH(&oldSpec, to) == 0 &&
             std::rename(from.c_str(), to.c_str()) == 0;
    }
    if (ok) {
        // The new positions are valid only in the new file, so the records are saved after the
        // rename and not before.
        for (auto &[n, bytes] : changed) {
            uint32_t num = n;
            _NTM_DISK_SAVE_RECORD(t, bytes.data(), &num, 0);
        }
    } else {
        FT_DELETE(&newSpec);
        logDisk(t, "Container Scan failed, file unchanged", text(t->live.d.name), 0, -1);
    }
    CP_PROGRESS_CLOSE(progress);
    NTM_LOG_MESSAGE("Container Scan Done missing:", text(t->live.d.name).c_str(), 0, int32_t(missing), NTM_LOG_DISK, t);
    // Missing blocks do not make the repair fail: their references are cleared and they are
    // counted in the log. The result is 0 when the new file could not be made or put in place.
    return ok;
}

int32_t NTM_CONT_FIX(NTM_TABLE *t)
{
    if (!t) return 0;
    // A handle open for any table refuses the repair. The old file is replaced by renaming, and a
    // handle opened before would go on working with the replaced file.
    if (gCONTFH) {
        CP_NOTICE_ALERT(nullptr, NTM_CONT_STRINGS, kFixRefused);
        return 0;
    }
    int32_t ok = 1;
    for (uint16_t i = 0; i < t->live.d.fieldCount; i++) {
        const NTM_FIELD *f = contField(t, t->live.fields[i].fieldId);
        FT_FILEREF *file = nullptr;
        // A field whose file cannot be opened is passed over without changing the result.
        // Otherwise the handle goes to _NTM_CONT_FIX, which releases it, so there is no release
        // here.
        if (!f || !_NTM_CONT_GET_FH(t, f->fieldId, &file)) continue;
        if (!_NTM_CONT_FIX(t, f->fieldId, file)) ok = 0;
    }
    return ok;
}
