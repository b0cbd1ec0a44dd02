/*
 * bamcons.cpp -- the consolidate command (bamcons.h).
 */
#include "batch/bamcons.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "app/acmlink.h"
#include "app/matspec.h"
#include "batch/bamcmds.h"
#include "batch/bamexec.h"
#include "content/clipres.h"
#include "content/comreq.h"
#include "content/comrows.h"
#include "content/thingobj.h"
#include "core/byteorder.h"
#include "core/cpt.h"
#include "core/files.h"
#include "core/fsobj.h"
#include "core/memory.h"
#include "core/objurl.h"
#include "core/strings.h"
#include "db/cursops.h"
#include "db/cursor.h"
#include "db/query.h"
#include "media/fileformat.h"
#include "players/mprspec.h"
#include "render/prmapi.h"

namespace {

// The cursors in this file open on this base, raw and without echo. The same flags serve for
// reading, inserting, modifying and deleting.
constexpr uint32_t kBase = CP_FOURCC("KLDC"), kFlags = NTM_CURS_F_RAW | NTM_CURS_F_NO_ECHO;
constexpr uint32_t fMedi = CP_FOURCC("MEDI"), fFnam = CP_FOURCC("FNAM"), fMcon = CP_FOURCC("MCON"),
                   fMsta = CP_FOURCC("MSTA"), fType = CP_FOURCC("TYPE");
// A material qualifies as the source by its flavour being in this list. The order here does not
// matter, since prepare() takes the first match in the clip's own material order.
constexpr uint32_t kMovieFlavours[] = {CP_FOURCC("dvc!"), CP_FOURCC("MooW"), CP_FOURCC("MooV")};
// One set bit out of the three is enough to pass a material over, whatever its flavour.
constexpr uint32_t kSkippedMaterial = 0x10 | 0x01 | 0x80;
// Longest name in characters. With the length byte in front it fills the 64-byte name fields
// exactly.
constexpr uint32_t kNameMax = 63;
const char kInit[] = "Failed to initialize Command";

// A subclip as it will be written back. from counts frames from the start of the material and to
// counts frames from its end, so both depend on the file they refer to. subclipsRead() converts
// them from the old material to the new file.
struct Subclip {
    uint32_t id, from, to;
    CPD duration;
};

struct Record;
// One clip with its render job. It counts as running from the start of the job until its clip, and
// the subclips moved with it, are written or have failed. progress is a percentage from 0 to 100.
// clipFrom and clipTo are the old trims, still needed after the render to shift the subclips.
struct Entry {
    uint32_t clipId, container, clipFrom, clipTo, progress, format;
    uint32_t material;   // the new one, once written
    CPD duration;
    uint8_t fileName[64];
    // Held by pointer so that the job keeps its address when the entry is moved into the record's
    // list.
    std::unique_ptr<KELD_RFU_JOB> job;
    uint8_t moveSubclips, cut;
    bool running = false;
    std::vector<Subclip> kept;
};

// One run of the command. clips is the number of objects the run was given, while entries holds
// just those that got a job, so the two may differ. running counts the entries whose running flag
// is set; the command ends when it is back at 0 and starting is false.
struct Record {
    uint32_t id, runtimeId, clips;
    std::vector<Entry> entries;
    uint32_t running = 0;
    bool failed = false;
    bool starting = true;   // the jobs are being started: no end yet
};
// Held by pointer, so a Record keeps its address while others are added or dropped.
std::vector<std::unique_ptr<Record>> sRecords;
uint32_t sRecordIds;

// A reply's reference: the record's id and the entry's index.
static_assert(sizeof(uintptr_t) >= 8);
// The id goes in the upper 32 bits and the index in the lower: record 3, entry 2 gives
// 0x0000000300000002. Replies carry this number instead of a pointer, so one that comes after the
// record was dropped finds nothing instead of touching freed memory.
uintptr_t refOf(const Record &r, size_t entry) { return (uintptr_t(r.id) << 32) | uint32_t(entry); }
// Null when the record is gone or the index is out of range, and *entry is then left as it was.
// The pointers hold until the record is dropped; the entry list does not grow once jobs are
// started.
Record *recordOf(uintptr_t ref, Entry **entry)
{
    const uint32_t index = uint32_t(ref);
    for (auto &r : sRecords)
        if (r->id == uint32_t(ref >> 32) && index < r->entries.size()) {
            *entry = &r->entries[index];
            return r.get();
        }
    return nullptr;
}
void drop(Record *r)
{
    sRecords.erase(std::remove_if(sRecords.begin(), sRecords.end(), [r](const auto &p) { return p.get() == r; }),
                   sRecords.end());
}

// Looked up anew at each use because the run may end while jobs are still rendering. Callers must
// expect null.
KELDBAM_SCRIPT_RUNTIME *runOf(const Record *r) { return KELDBAM_SCRIPT_RUN_BY_ID(r->runtimeId); }
void say(const Record *r, uint32_t level, const std::string &text) { KELDBAM_SCRIPT_SAY_BY_ID(r->runtimeId, level, text); }
void log(const Record *r, const std::string &text, int32_t code = 0, const std::string *detail = nullptr)
{
    KELDBAM_SCRIPT_LOG_BY_ID(r->runtimeId, text, code, detail);
}
std::string nameOf(const Entry &e) { return STR_TEXT(e.fileName); }

CLS_CLIENT *content() { return KELDACM_CLIENT_CONNECTION(nullptr, KELDACM_CONN_CONTENT); }

// A file of a container as its object address; false when the container
// is unknown here or the name does not go into the address.
bool fileUrl(uint32_t container, const uint8_t *name, char *url)
{
    // The container's own address is the base, and the file name is then set into it as the file
    // part. url must have room for OBJURL_SIZE bytes, which are cleared first.
    KELD_MATERIAL_CONTAINER box{};
    if (!gKELD_MATERIAL_HANDLERS.resolveContainer || !gKELD_MATERIAL_HANDLERS.resolveContainer(container, &box) ||
        !box.url[0])
        return false;
    memset(url, 0, OBJURL_SIZE);
    memcpy(url, box.url, std::min<size_t>(OBJURL_MAX, strnlen(box.url, sizeof box.url)));
    return CP_FS_OBJ_OBJURL_SET_VAL(url, OBJURL_FILE, name) != 0;
}

// Compares the files the addresses lead to, not their text, so two spellings of one file can
// match. An address that does not convert to a file specification counts as a different file.
bool sameFile(const char *a, const char *b)
{
    CP_FSSPEC x{}, y{};
    return CP_FS_OBJ_OBJURL_TO_FSPEC(a, &x, 0, CP_FS_OBJ_KIND_NAMED) &&
           CP_FS_OBJ_OBJURL_TO_FSPEC(b, &y, 0, CP_FS_OBJ_KIND_NAMED) &&
           CP_FS_OBJ_EQUAL(&x, &y, CP_FS_OBJ_EQ_NAME | CP_FS_OBJ_EQ_FOLDER) == 1;
}

/* ---- the end ---------------------------------------------------------------------------------- */

void progressReport(const Record *r)
{
    KELDBAM_SCRIPT_RUNTIME *run = runOf(r);
    if (!run) return;
    // An entry at 0 percent counts as queued even if its job was accepted. Entries at 100, 40 and
    // 0 give "1 queued, 1 busy, 1 done" and a progress of 140 out of 300.
    uint32_t done = 0, busy = 0, queued = 0, sum = 0;
    for (const Entry &e : r->entries) {
        sum += e.progress;
        if (e.progress >= 100) done++;
        else if (e.progress) busy++;
        else queued++;
    }
    const std::string text = "Processing flatten jobs: " + std::to_string(queued) + " queued, " + std::to_string(busy) +
                             " busy, " + std::to_string(done) + " done";
    _KELDBAM_SCRIPT_SEND_PROGRESS(run, sum, 100 * uint32_t(r->entries.size()), text.c_str());
}

// Ends the command once no entry is running, and otherwise just reports progress. It may drop the
// record, so after this call, or after stopRunning() and failEntry(), which lead here, r and its
// entries must not be used.
void endTest(Record *r)
{
    progressReport(r);
    if (r->running || r->starting) return;
    KELDBAM_SCRIPT_RUNTIME *run = runOf(r);
    // Copied out because the record is dropped before the outcome is reported. Whatever the report
    // sets off then no longer finds this record.
    const bool failed = r->failed;
    if (failed) {
        log(r, "Consolidate: Failed", -5);
        say(r, KELDBAM_LEVEL_WARNING, "Consolidate failed");
    } else {
        log(r, "Consolidate: All clips done");
        say(r, KELDBAM_LEVEL_INFO, "Consolidate done");
    }
    drop(r);
    // With the run gone there is nobody to report to; the record has been cleaned up all the same.
    if (!run) return;
    if (failed) KELDBAM_SCRIPT_FAIL(run, "Consolidate error");
    else _KELDBAM_EXECUTE_ACTIONS_ASYNC_DONE(run, 1, nullptr);
}

void stopRunning(Record *r, Entry *e)
{
    // The flag makes sure an entry lowers the count once, so a second end for the same entry
    // cannot finish the command early.
    if (!e->running) return;
    e->running = false;
    r->running--;
    endTest(r);
}

void failEntry(Record *r, Entry *e, const std::string &text, int32_t code)
{
    // Set before stopRunning(), which may end the command at once and reads this flag to choose
    // the outcome.
    r->failed = true;
    log(r, text, code);
    stopRunning(r, e);
}

/* ---- applying --------------------------------------------------------------------------------- */

// Every COME row of a clip deleted; false when the rows could not be read.
bool deleteLinks(uint32_t clip)
{
    NTM_CURS *c = NTM_CURS_NEW(kBase, KELD_COM_T_CLIP_MATERIAL, kFlags, content(), nullptr, 0);
    NTM_QUERY *q = c ? NTM_QUERY_BY_FIELD(&c->desc, KELD_COM_F_CLIP, &clip) : nullptr;
    const bool ok = q && NTM_CURS_DELETE_BY_QUERY(c, q, 1);
    NTM_QUERY_DISPOSE(&q);
    if (c) NTM_CURS_DISPOSE(&c);
    return ok;
}

// The new material record; its id, 0 when it could not be written.
uint32_t insertMaterial(const Entry &e)
{
    NTM_CURS *c = NTM_CURS_NEW(kBase, KELD_COM_T_MATERIAL, kFlags, content(), nullptr, 0);
    if (!c) return 0;
    // The new id serves twice: as the record's header id and as the value of its MEDI field.
    const uint32_t id = NTM_CURS_GET_NEW_ID(c);
    uint8_t name[256] = {};
    std::string base = nameOf(e);
    const size_t dot = base.rfind('.');
    // The material is named after the file with its extension replaced: "Shot.mov" becomes
    // "Shot.con". A dot in first place is not taken for an extension, so ".mov" becomes
    // ".mov.con".
    if (dot != std::string::npos && dot > 0) base.resize(dot);
    STR_SET_TEXT(name, base + ".con", kNameMax);
    const uint32_t status = KELDBAM_CONS_MATERIAL_STATUS;
    bool ok = id && NTM_CURS_SELECTION_CREATE(c, 1, 0);
    if (ok) {
        NTM_CURS_FIELD_SET_EXTENDED(c, 1, NTM_HEADER_ID, 0, &id, 4, NTM_CURS_SET_QUIET);
        // 64 bytes are the length byte and the 63 characters STR_SET_TEXT was limited to; the rest
        // of the buffer is zero.
        NTM_CURS_FIELD_SET_EXTENDED(c, 1, KELD_COM_F_NAME, 0, name, 64, NTM_CURS_SET_RAW_SIZE);
        NTM_CURS_FIELD_SET_EXTENDED(c, 1, fMedi, 0, &id, 4, 0);
        NTM_CURS_FIELD_SET_EXTENDED(c, 1, fFnam, 0, e.fileName, 64, NTM_CURS_SET_RAW_SIZE);
        NTM_CURS_FIELD_SET_EXTENDED(c, 1, fMcon, 0, &e.container, 4, 0);
        NTM_CURS_FIELD_SET_EXTENDED(c, 1, fMsta, 0, &status, 4, 0);
        NTM_CURS_FIELD_SET_EXTENDED(c, 1, fType, 0, &e.format, 4, 0);
        ok = NTM_CURS_SELECTION_INSERT(c, 1) == 1;
    }
    NTM_CURS_DISPOSE(&c);
    return ok ? id : 0;
}

// The subclips' records written back with their new ranges and material.
bool writeSubclips(const Entry &e, uint32_t material)
{
    bool ok = true;
    // The OFFS field of a subclip gets the length of the whole new file, not its own, the same
    // value apply() gives the consolidated clip.
    CPD range = e.duration;
    for (const Subclip &s : e.kept) {
        NTM_CURS *c = NTM_CURS_NEW_BY_ID(kBase, KELD_COM_T_CLIP, content(), s.id, kFlags);
        if (!c || !KELDCOM_ROWS_SELECT(c, 0)) {
            // A subclip that cannot be opened fails the result but does not stop the loop; the
            // remaining ones are still written.
            ok = false;
        } else {
            NTM_CURS_FIELD_SET_EXTENDED(c, 1, KELD_COM_F_FROM, 0, &s.from, 4, 0);
            NTM_CURS_FIELD_SET_EXTENDED(c, 1, KELD_COM_F_TO, 0, &s.to, 4, 0);
            NTM_CURS_FIELD_SET_EXTENDED(c, 1, KELD_COM_F_DURA, 0, &s.duration, sizeof s.duration, 0);
            NTM_CURS_FIELD_SET_EXTENDED(c, 1, KELD_COM_F_OFFS, 0, &range, sizeof range, 0);
            NTM_CURS_FIELD_SET_EXTENDED(c, 1, fMedi, 0, &material, 4, 0);
            // The modify call stands first so that it also runs when an earlier subclip has
            // already failed.
            ok = NTM_CURS_SELECTION_MODIFY(c, 1) == 1 && ok;
        }
        if (c) NTM_CURS_DISPOSE(&c);
    }
    return ok;
}

// The consolidated clip's new links copied to each kept subclip.
void copyLinks(Record *r, const Entry &e)
{
    // Run after the attach, when the clip's old links are gone and the rows found are those of the
    // new material. They are the pattern for the subclips.
    NTM_CURS *c = NTM_CURS_NEW_WHERE(kBase, KELD_COM_T_CLIP_MATERIAL, kFlags, content(), KELD_COM_F_CLIP, e.clipId);
    const uint32_t n = c ? NTM_CURS_RECORD_COUNT(c, 0) : 0;
    if (!n) {
        log(r, "Consolidate: No material links found for consolidated clip, updating subclip record(s)");
    } else {
        log(r, "Consolidate: Found " + std::to_string(n) + " material link(s) for consolidated clip. Copying links for "
               "subclip(s)");
        for (const Subclip &s : e.kept)
            for (uint32_t i = 0; i < n; i++) {
                // Each copy is the clip's link row with two fields replaced: a fresh record id and
                // the subclip's id. Two links and three subclips make six new rows.
                const uint32_t id = NTM_CURS_GET_NEW_ID(c);
                if (!id || !KELDCOM_ROWS_SELECT(c, i)) continue;
                NTM_CURS_FIELD_SET_EXTENDED(c, 1, NTM_HEADER_ID, 0, &id, 4, NTM_CURS_SET_QUIET);
                NTM_CURS_FIELD_SET_EXTENDED(c, 1, KELD_COM_F_CLIP, 0, &s.id, 4, 0);
                NTM_CURS_SELECTION_INSERT(c, 1);
            }
        log(r, "Consolidate: Material links for subclip(s) created, updating subclip record(s)");
    }
    if (c) NTM_CURS_DISPOSE(&c);
}

void attached(uint32_t, void *, uint32_t, uintptr_t ref, int32_t, int32_t last)
{
    Entry *e = nullptr;
    Record *r = recordOf(ref, &e);
    // Replies before the last one are ignored, as the links are complete only then. The running
    // test drops a reply for an entry that has already ended.
    if (!r || !last || !e->running) return;
    log(r, "Consolidate: Fetching material links for consolidated clip");
    copyLinks(r, *e);
    // The ranges and the material are written together after the links exist. A failure here marks
    // the command failed, but the entry still has to stop running or the command would not end.
    if (writeSubclips(*e, e->material)) log(r, "Consolidate: Subclip record(s) updated. Clip done");
    else r->failed = true;
    stopRunning(r, e);
}

// The clip re-pointed to its new file; the entry stops running unless the
// subclips wait for the attach.
void apply(Record *r, Entry *e)
{
    bool ok = false;
    if (KELD_COM_OBJ *o = KELD_COM_OBJ_NEW(nullptr, KELD_COM_OBJ_CLIP, e->clipId, 0, 0, 0)) {
        // The new file holds nothing but the used range, so both trims become 0 and OFFS is set to
        // the clip's duration, now the length of the whole file.
        ok = KELD_COM_OBJ_SET_CLIP_PROPERTY(o, KELD_COM_CLIP_FROM, 0, nullptr) &&
             KELD_COM_OBJ_SET_CLIP_PROPERTY(o, KELD_COM_CLIP_TO, 0, nullptr) &&
             KELD_COM_OBJ_SET_CLIP_PROPERTY(o, KELD_COM_CLIP_FLAG, KELDBAM_CONS_CLIP_FLAGS, nullptr) &&
             KELD_COM_OBJ_SET_CLIP_PROPERTY(o, KELD_COM_CLIP_OFFS, 0, &e->duration) && KELD_COM_OBJ_SAVE(o);
        KELD_COM_OBJ_KILL(&o);
    }
    // The order limits the damage of a failure: links are deleted only after the clip was saved,
    // and the material is created only after the links are gone. 0 stands for a failure in any of
    // the three steps.
    const uint32_t material = ok && deleteLinks(e->clipId) ? insertMaterial(*e) : 0;
    if (!material) {
        failEntry(r, e, "Consolidate: Failed to write the consolidated clip", -10);
        return;
    }
    // Stored before the attach is requested, because attached() reads it from the entry.
    e->material = material;
    if (e->kept.empty()) {
        // Without subclips nothing depends on the finished attach, so the entry ends here without
        // waiting for a reply.
        KELDCOM_ATTACH_MATERIAL(material, e->clipId);
        stopRunning(r, e);
        return;
    }
    if (!KELDCOM_ATTACH_MATERIAL_EXT(material, e->clipId, 0, attached, refOf(*r, size_t(e - r->entries.data()))))
        failEntry(r, e, "Consolidate: Failed to attach the new material", -10);
}

/* ---- related subclips ------------------------------------------------------------------------- */

// The related clip records read: those to keep adjusted, their old links
// deleted, then the clip applied.
void subclipsRead(Record *r, Entry *e, NTM_CURS *c)
{
    const uint32_t n = NTM_CURS_RECORD_COUNT(c, 0);
    std::vector<Subclip> all;
    for (uint32_t i = 0; i < n; i++) {
        uint32_t flags = 0;
        Subclip s{NTM_CURS_RECORD_GET_ID(c, 0, i), 0, 0, {}};
        NTM_CURS_FIELD_GET(c, 0, KELD_COM_F_FLAG, i, &flags, 4);
        NTM_CURS_FIELD_GET(c, 0, KELD_COM_F_FROM, i, &s.from, 4);
        NTM_CURS_FIELD_GET(c, 0, KELD_COM_F_TO, i, &s.to, 4);
        NTM_CURS_FIELD_GET(c, 0, KELD_COM_F_DURA, i, &s.duration, sizeof s.duration);
        // The consolidated clip may itself be among the related ones. It is left out because
        // apply() handles it, and its range must not be shifted as a subclip's.
        if ((flags & KELDBAM_CONS_SUBCLIP_FLAG) && s.id != e->clipId) all.push_back(s);
    }
    // Sorted by start, with records of equal start kept in the order they were read.
    std::stable_sort(all.begin(), all.end(), [](const Subclip &a, const Subclip &b) { return a.from < b.from; });
    // The rendered range in frames of the old material, end not included: clipFrom 100 and a
    // duration of 200 frames give 100 to 300.
    const uint32_t start = e->clipFrom, frames = CPD_TO_FRAMES(&e->duration), end = start + frames;
    for (Subclip s : all) {
        uint32_t length = CPD_TO_FRAMES(&s.duration);
        const uint32_t subEnd = s.from + length;
        // Touching is not overlapping: with a range of 100 to 300, a subclip ending at 100 or
        // starting at 300 is skipped. Skipped subclips keep their records and old links.
        if (s.from >= end || subEnd <= start) continue;   // no overlap
        if (s.from < start) {
            // Without the cut option a subclip reaching out of the range stays on its old material
            // untouched.
            if (!e->cut) continue;
            // The part before the range is taken off: with start 100, a subclip from 80 with 50
            // frames becomes one from 100 with 30 frames.
            length -= start - s.from;
            s.from = start;
            CPD_MAKE_FROM_FRAMES(&s.duration, length);
        } else if (subEnd > end && !e->cut) {
            continue;
        }
        if (subEnd > end) s.to += subEnd - end;
        // Shifts the trims to the new file, which begins at start and ends clipTo frames before
        // the old end. With a range of 100 to 300 and clipTo 50, a subclip of 50 frames with from
        // 150 and to 150 gets from 50 and to 100, and 50 + 50 + 100 is the new length of 200.
        s.from -= start;
        s.to -= e->clipTo;
        e->kept.push_back(s);
    }
    if (e->kept.empty()) {
        log(r, "Consolidate: No subclips found to attach to consolidated clip");
        apply(r, e);
        return;
    }
    const size_t k = e->kept.size();
    log(r, "Consolidate: Found " + std::to_string(k) + (k == 1 ? " subclip " : " subclips ") +
               "to attach to consolidated clip");
    // The old links must go before apply() starts the attach, since copyLinks() later adds the new
    // ones to the same subclips. Left in place, they would tie a subclip to both materials.
    for (const Subclip &s : e->kept)
        if (!deleteLinks(s.id)) {
            failEntry(r, e, "Consolidate: Failed to open clip2material cursor", -9);
            return;
        }
    log(r, "Consolidate: Subclip material links deleted");
    apply(r, e);
}

void related(uint32_t, uint32_t found, uint32_t, uint32_t *ids, uint32_t count, uintptr_t ref)
{
    Entry *e = nullptr;
    Record *r = recordOf(ref, &e);
    // The id list belongs to this function. It is copied and freed before the first return, so a
    // reply for a dropped record does not leak it; a null list is read as empty.
    std::vector<uint32_t> list(ids, ids + (ids ? count : 0));
    MEM_DISPOSE_PTR(&ids);
    if (!r || !e->running) return;
    // The answer tells a failed search from one without result only in
    // its ids: either way the clip is consolidated without subclips (their
    // old links stay valid).
    if (!found || list.empty()) {
        log(r, "Consolidate: No related subclips found");
        apply(r, e);
        return;
    }
    // One cursor fetches the related clips together. It is used by subclipsRead() and disposed
    // here afterwards, which does not need the record, since that may be gone by then.
    NTM_CURS *c = NTM_CURS_NEW(kBase, KELD_COM_T_CLIP, kFlags, content(), nullptr, 0);
    if (!c || !NTM_CURS_FETCH_BY_ID(c, list.data(), uint32_t(list.size()), 1, 0)) {
        if (c) NTM_CURS_DISPOSE(&c);
        failEntry(r, e, "Consolidate: Failed to open clip cursor", -8);
        return;
    }
    if (!NTM_CURS_RECORD_COUNT(c, 0)) {
        log(r, "Consolidate: WARNING, subclips not found");
        NTM_CURS_DISPOSE(&c);
        apply(r, e);
        return;
    }
    subclipsRead(r, e, c);
    NTM_CURS_DISPOSE(&c);
}

/* ---- the render jobs -------------------------------------------------------------------------- */

void jobReply(uint32_t code, void *data, uint32_t size, uintptr_t ref, int32_t foreignOrder, int32_t)
{
    Entry *e = nullptr;
    Record *r = recordOf(ref, &e);
    // Messages for a dropped record or an entry that has ended are ignored.
    if (!r || !e->running) return;
    if (code == KELDPRM_MSG_PROGRESS) {
        KELD_PRM_PROGRESS p{};
        if (!KELDPRM_PROGRESS_READ(code, data, size, foreignOrder, &p)) return;
        // Multiplied in 64 bits so that large counts do not overflow, and held at 100. 30 of 120
        // gives 25; a total of 0 keeps the last value instead of dividing by it.
        e->progress = p.total ? uint32_t(std::min<uint64_t>(uint64_t(p.done) * 100 / p.total, 100)) : e->progress;
        progressReport(r);
        return;
    }
    // The lost code is let through along with the job's own reply, because it also ends the wait
    // for this job. Any other code is logged and leaves the entry running.
    if (code != KELDPRM_MSG_RENDER_JOB && code != uint32_t(KELDACM_IMC_LOST)) {
        log(r, "Consolidate: Unknown return message", int32_t(code));
        return;
    }
    // Set for a failed job too, so that the progress counts it as finished and the sum can reach
    // its maximum.
    e->progress = 100;
    if (KELDPRM_RENDER_RESULT(code, data, size, foreignOrder) != KELDPRM_RESULT_DONE) {
        say(r, KELDBAM_LEVEL_ERROR, "Render job failed for " + nameOf(*e));
        failEntry(r, e, "Consolidate: Render job failed", -4);
        return;
    }
    say(r, KELDBAM_LEVEL_INFO, "Render job done for " + nameOf(*e));
    log(r, "Consolidate: Render job done");
    // The subclips are looked up after the render, so a failed job leaves them and the clip as
    // they were.
    if (!e->moveSubclips) {
        apply(r, e);
        return;
    }
    if (!KELDCOM_CLIP_FETCH_RELATED(e->clipId, nullptr, 0, related, ref)) {
        failEntry(r, e, "Consolidate: Fetch related subclips init failed", -6);
        return;
    }
    log(r, "Consolidate: Fetching related subclips for consolidated clip");
}

// The entry of a clip: false on an error (logged), true also for a clip
// that gets none.
bool prepare(Record *r, KELDBAM_SCRIPT_RUNTIME *run, uint32_t clip)
{
    KELD_MATERIAL_SPEC *specs = nullptr;
    uint16_t n = 0;
    uint8_t name[256] = {};
    Entry e{};
    KELDCOM_CLIP2MATERIALS(nullptr, clip, &specs, &n, 0, name, &e.duration, &e.clipFrom, &e.clipTo, nullptr, nullptr);
    // Frees the data block of each specification and then the array on every way out of the
    // function. movie points into that array, so it must not be stored in the entry.
    struct Free {
        KELD_MATERIAL_SPEC **s;
        uint16_t n;
        ~Free()
        {
            for (uint16_t i = n; i-- > 0;) KELD_MATERIAL_DATA_DISPOSE(&(*s)[i].dataBlock);
            MEM_DISPOSE_PTR(s);
        }
    } freeSpecs{&specs, n};
    if (!name[0]) {
        log(r, "Consolidate: Failed to read the clip", int32_t(clip));
        return false;
    }
    const KELD_MATERIAL_SPEC *movie = nullptr;
    for (uint16_t i = 0; i < n && !movie; i++)
        if (!(specs[i].materialFlags & kSkippedMaterial) &&
            std::find(std::begin(kMovieFlavours), std::end(kMovieFlavours), specs[i].flavor) != std::end(kMovieFlavours))
            movie = &specs[i];
    // Success without an entry: the clip is passed over and does not fail the command.
    if (!movie) return true;
    e.clipId = clip;
    e.container = CORE_GET_BE32(&run->setup[KELDBAM_SETUP_CONS_CONTAINER]);
    e.format = CORE_GET_BE32(&run->setup[KELDBAM_SETUP_CONS_FORMAT]);
    e.moveSubclips = run->setup[KELDBAM_SETUP_CONS_SUBCLIPS] == 1;
    e.cut = run->setup[KELDBAM_SETUP_CONS_CUT] == 1;
    // The file is named after the clip: cut to 63 characters, made valid as a file name, then
    // given the extension of the chosen format.
    STR_COPY_MAX(e.fileName, name, kNameMax);
    FT_FIX_FILENAME(e.fileName);
    DEF_FILEFORMATS_ADD_EXTENSION(e.format, e.fileName);
    e.job = std::make_unique<KELD_RFU_JOB>();
    KELD_RFU_JOB &j = *e.job;
    memset(&j, 0, sizeof j);
    j.type = KELD_RFU_T_FLATTEN;
    j.u.flatten.option = e.format == KELDBAM_CONS_FORMAT_OPTION_2 ? KELDBAM_CONS_JOB_OPTION_2 : 0;
    // The job renders just the used range: clipFrom 100 and a duration of 200 frames ask for
    // frames 100 to 299.
    j.u.flatten.firstFrame = e.clipFrom;
    j.u.flatten.frameCount = CPD_TO_FRAMES(&e.duration);
    uint8_t source[64];
    STR_COPY_MAX(source, movie->fileName, kNameMax);
    if (!fileUrl(movie->containerId, source, j.input) || !fileUrl(e.container, e.fileName, j.output)) {
        const std::string which = std::to_string(movie->containerId) + ", " + std::to_string(e.container);
        log(r, "Consolidate: Cannot resolve container for consolidate", -1, &which);
        return false;
    }
    // Checked before a job exists, as rendering onto the source would overwrite the file being
    // read.
    if (sameFile(j.input, j.output)) {
        const std::string path = j.output;
        log(r, "Consolidate: Source & Destination are the same", -2, &path);
        return false;
    }
    r->entries.push_back(std::move(e));
    return true;
}

}  // namespace

int32_t KELDBAM_CMD_CONSOLIDATE_START(KELDBAM_SCRIPT_RUNTIME *run, KELDBAM_COMMAND_NODE *, std::string *failure)
{
    auto owned = std::make_unique<Record>();
    Record *r = owned.get();
    // Counted up before use, so the first record gets 1.
    r->id = ++sRecordIds;
    r->runtimeId = run->runtimeId;
    r->clips = uint32_t(run->objects.size());
    // Room for one entry per clip, the most prepare() can add.
    r->entries.reserve(run->objects.size());
    sRecords.push_back(std::move(owned));
    say(r, KELDBAM_LEVEL_INFO, "Starting consolidation of " + std::to_string(r->clips) + " clips");
    bool error = false;
    // The clips are prepared before the first job starts, so a clip that cannot be read or
    // resolved fails the command with nothing rendered or changed.
    for (uint32_t clip : run->objects)
        if (!prepare(r, run, clip)) {
            error = true;
            break;
        }
    // A clip that could not be prepared fails the command, entries or not.
    if (error || r->entries.empty()) {
        drop(r);
        // No clip had a movie material: there is nothing to do, which counts as done.
        if (!error) return KELDBAM_CMD_DONE;
        *failure += kInit;
        return KELDBAM_CMD_FAILED;
    }
    uint32_t started = 0;
    for (size_t i = 0; i < r->entries.size(); i++) {
        Entry &e = r->entries[i];
        e.running = true;   // before the call: a reply may come at once
        r->running++;
        if (KELDPRM_EXECUTE_RFU_JOB(e.job.get(), jobReply, refOf(*r, i))) {
            started++;
            say(r, KELDBAM_LEVEL_INFO, "Render Job Added for " + nameOf(e));
            continue;
        }
        // Undone by hand instead of through stopRunning(), as the failure is handled in this loop.
        // Jobs started before it go on to their end, and the command then reports failure.
        e.running = false;
        r->running--;
        say(r, KELDBAM_LEVEL_ERROR, "Failed to add render job for " + nameOf(e));
        log(r, "Consolidate: Failed to add render job", -3);
        r->failed = true;
        break;
    }
    // The loop stops at the first refusal, so this means that the first job was refused. No reply
    // is awaited, and the failure goes back through the return value.
    if (!started) {
        drop(r);
        *failure += kInit;
        return KELDBAM_CMD_FAILED;
    }
    const std::string counts = std::to_string(r->entries.size()) + " of " + std::to_string(r->clips);
    log(r, "Consolidate: Rendering clips", 0, &counts);
    // Until here starting kept endTest() from dropping the record, even if the jobs answered
    // within their start calls.
    r->starting = false;
    if (!r->running) endTest(r);   // every job answered at once
    return KELDBAM_CMD_PENDING;
}

// sRecordIds keeps counting, so a late reply to a dropped record does not match a new one.
void _KELDBAM_CONS_RESET(void) { sRecords.clear(); }
