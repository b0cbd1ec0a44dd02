/*
 * comtltrk.cpp -- tracks and timelines (comtltrk.h).
 */
#include "engine/comtltrk.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <new>
#include <vector>

#include "app/imc.h"
#include "app/sysmess.h"
#include "content/comids.h"
#include "content/comrows.h"
#include "content/tlreq.h"
#include "core/byteorder.h"
#include "core/msgqueue.h"
#include "db/cursops.h"
#include "db/cursor.h"
#include "db/query.h"
#include "db/record.h"
#include "db/trans.h"
#include "engine/comtlsrv.h"
#include "engine/comtlundo.h"
#include "engine/comtlmove.h"
#include "engine/comtlval.h"

namespace {

// Runs the requests that create or delete whole tracks and timelines, or set a track's flags. Each
// starter at the end hands its static worker to a shared guard; the worker reads the request by
// offset, gathers the records it needs and only then writes, so a result of 0 means nothing has
// been written, and 1 means an answer was or will be given. Track create and delete keep a job
// with images for undo, while the others borrow an unlisted job for their turn. A timeline copy
// outlives its turn: its state waits in sCopies while copyStart, copied and pasted pass control
// from one request to the next.
constexpr uint32_t kTLTC = CP_FOURCC("TLTC"), kTLTM = CP_FOURCC("TLTM"), kTLTR = CP_FOURCC("TLTR"),
                   kTLIN = CP_FOURCC("TLIN"), kComponent = CP_FOURCC("COMP"), kFlag = CP_FOURCC("FLAG"),
                   kName = KELD_COM_F_NAME, kDescription = CP_FOURCC("DESC"), kDuration = CP_FOURCC("DURA"),
                   kUserData = CP_FOURCC("DATS");
// System messages of the outcomes.
enum : uint32_t {
    kMsgCopied = KELD_COM_TL_MSG_TIMELINE_COPIED,
    kMsgSourceMissing = 3,
    kMsgCopyFailed = 5,
    kMsgTimelineDeleted = 6,
    kMsgTimelineDelete = KELD_COM_TL_MSG_TIMELINE_DELETE,
};

using NewData = KELD_COM_TL_TRACK_NEW_DATA;
using DeleteData = KELD_COM_TL_TRACK_DELETE_DATA;
using FlagsData = KELD_COM_TL_TRACK_FLAGS_DATA;
// Timeline create (44).
enum : uint32_t {
    // Byte offsets into the request, so they must follow the wire layout exactly. The name ends at
    // 4 + 64 = 68, where the description begins, and that ends at 68 + 256 = 324, where the
    // duration begins.
    kCreateId = 0,
    kCreateName = 4,
    kCreateDescription = 68,
    kCreateDuration = 324,
    kCreateFlags = 340,
    kCreateClient = 344,
    kCreateCopyOf = 348,
    // Read as a single byte, not as a word, so the byte order of the sender does not matter for
    // it.
    kCreateHasRange = 352,
    kCreateRangeStart = 356,
    kCreateRangeEnd = 364,
    // Read as 16 bits although the next field lies four bytes further on.
    kCreateTrackCount = 372,
    kCreateUserSize = 376,
    kCreateSize = 380,   // the track ids, then the user data
    kNameSize = 64,
    kDescriptionSize = 256,
};
// Timeline delete (47).
enum : uint32_t { kDeleteTimeline = 0, kDeleteClient = 4 };

using Rec = std::vector<uint8_t>;
constexpr uint32_t kCursorFlags = NTM_CURS_F_RAW | NTM_CURS_F_NO_ECHO;
// The mark says which write puts the image back. For a record that is deleted, undo has to insert
// the before image and redo has to delete the record again, hence insert with before and delete
// with after.
constexpr uint32_t kGoneBefore = KELD_COM_TL_MARK_INSERT | KELD_COM_TL_IMAGE_BEFORE,
                   kGoneAfter = KELD_COM_TL_MARK_DELETE | KELD_COM_TL_IMAGE_AFTER;

// A record begins with its own 32-bit id.
uint32_t idOf(const uint8_t *r) { return NTM_GET<uint32_t>(r); }

// For failures ahead of the first write: the job goes away and the 0 tells the caller that the
// request did not start, so no failure answer is sent from here.
int32_t notStarted(KELD_COM_TL_JOB *job)
{
    _KELD_COM_TL_SRV_JOB_DISPOSE(job);
    return 0;
}

// The records of table whose field is value.
bool queryBy(KELD_COM_TL_WRITER &w, uint32_t table, const NTM_DESC *desc, uint32_t field, uint32_t value,
             std::vector<Rec> *out)
{
    // False means that the query could not be made or run, and callers then give up before they
    // write. Several callers pass the same out vector for one track after another and count on the
    // rows being added to those already there.
    NTM_QUERY *q = NTM_QUERY_NEW(desc);
    if (!q || !NTM_QUERY_SET_KEY_VALUE(q, field, NTM_KEY_EQUAL, &value, nullptr)) {
        NTM_QUERY_DISPOSE(&q);
        KELD_COM_TL_SRV_REPORT("[TL SERVER] No memory for a query", -108, table);
        return false;
    }
    return w.Query(table, q, out) != 0;
}

const NTM_DESC *liveOf(uint32_t table)
{
    // The descriptor belongs to the registered base, so callers only borrow it. The result is null
    // when the base or the table is not found.
    const NTM_BASE *base = NTM_BASE_FIND(KELD_COM_BASE_ID);
    const NTM_TABLE *t = base ? _NTM_BASE_TABLE_LOOKUP(base, table) : nullptr;
    return t ? &t->live : nullptr;
}

// One insert, or one deletion by id that follows the relations, on a
// table the writer keeps no cursor on.
bool writeOther(uint32_t transaction, uint32_t table, const Rec *record, uint32_t deleteId)
{
    // The cursor lives for this one write and joins the caller's transaction, so the write belongs
    // to the same turn as the rest of the request. A null record selects the deletion, and
    // deleteId is ignored otherwise.
    NTM_CURS *c = NTM_CURS_NEW(KELD_COM_BASE_ID, table, kCursorFlags, nullptr, nullptr, 0);
    bool ok = c && NTM_CURS_SET_TRANSACTION(c, transaction);
    if (ok && record) {
        // The size must equal the table's record size before the copy, since the bytes go straight
        // into the cursor's own record slot.
        ok = NTM_CURS_SELECTION_CREATE(c, 1, 0) && record->size() == c->desc.d.recordSize;
        if (ok) memcpy(_NTM_CURS_RECORD_AT(c, 1, 0), record->data(), record->size());
        // Exactly one record was put in the selection, so any result other than 1 counts as a
        // failure.
        ok = ok && NTM_CURS_SELECTION_INSERT(c, 1) == 1;
    } else if (ok) {
        ok = NTM_CURS_RECORD_DELETE_BY_ID(c, deleteId) && NTM_CURS_DELETED_DELETE(c, 1) == 1;
    }
    if (c) NTM_CURS_DISPOSE(&c);
    if (!ok) KELD_COM_TL_SRV_REPORT("[TL SERVER] A timeline record could not be written", -1, table);
    return ok;
}

// A request that keeps no job still works through one, unlisted, for its
// turn and the writer's cursors; it ends the turn when it goes.
struct Once {
    KELD_COM_TL_JOB job;
    Once(KELDACM_IMC_MSG *message, uint32_t transaction)
    {
        job.message = message;
        job.turn.Hold(transaction);
    }
};

void reply(KELDACM_IMC_MSG *message, uint32_t code) { KELDACM_IMC_REPLY(message, code, nullptr, 0, 0); }

void replyId(KELDACM_IMC_MSG *message, uint32_t code, uint32_t id)
{
    // The id travels in big-endian order whatever the host is: 0x00000102 goes out as the bytes 00
    // 00 01 02.
    uint8_t b[4];
    CORE_PUT_BE32(b, id);
    KELDACM_IMC_REPLY(message, code, b, sizeof b, 0);
}

}  // namespace

/* ---- tracks create and delete ---- */

static int32_t tracksCreate(KELDACM_IMC_MSG *message, uint8_t *data, uint32_t size, int32_t foreign,
                            uint32_t transaction, KELD_COM_TL_JOB **made)
{
    if (!data || size < sizeof(NewData)) return 0;
    std::vector<uint32_t> components;
    // The count sits in the fixed part of the request and the ids follow directly after it, so the
    // list is read from offset sizeof(NewData).
    if (!KELD_COM_TL_GET_IDS(data, size, sizeof(NewData), KELD_COM_TL_GET16(data, offsetof(NewData, count), foreign),
                             foreign, &components))
        return 0;
    const uint32_t timeline = KELD_COM_TL_GET32(data, offsetof(NewData, timelineId), foreign);
    const uint32_t flags = KELD_COM_TL_GET32(data, offsetof(NewData, flags), foreign);
    // The job is stored through made as soon as it exists, so the caller can reach it however this
    // function is left.
    KELD_COM_TL_JOB *job = *made = KELD_COM_TL_SRV_JOB_NEW(
        KELD_COM_TL_JOB_TRACKS_CREATE, KELD_COM_TL_GET32(data, offsetof(NewData, clientId), foreign),
        KELD_COM_TL_GET32(data, offsetof(NewData, jobId), foreign),
        KELD_COM_TL_GET32(data, offsetof(NewData, objectId), foreign), message, transaction);
    if (!job) return 0;
    // Without components there is nothing to write: no writer is opened, and the job completes at
    // once.
    if (!components.empty()) {
        KELD_COM_TL_WRITER w(job);
        if (!w.Open()) return notStarted(job);
        const KELD_COM_TL_LAYOUT &lt = w.layout[KELD_COM_TL_TLTR];
        std::vector<Rec> tracks;
        // One track is made for each entry, and no look is taken at the tracks the timeline
        // already has, so a component listed twice gets two tracks.
        for (uint32_t component : components) {
            const uint32_t id = w.NewId();
            if (id == NTM_NONE) return notStarted(job);
            Rec r(lt.size, 0);
            KELD_COM_TL_RECORD_INIT(r.data(), id, 0);
            lt.SetWord(r.data(), kTLIN, timeline);
            lt.SetWord(r.data(), kComponent, component);
            lt.SetWord(r.data(), kFlag, flags);
            lt.SetBytes(r.data(), kName, "", 1);
            // All images are taken in this loop, before the single write below. A failure here can
            // therefore still drop the job as not started, with no record to take back.
            if (!w.ImagesOfNew(KELD_COM_TL_TLTR, r.data())) return notStarted(job);
            tracks.push_back(std::move(r));
        }
        // From the write on, the request counts as run: a failure is answered through the job,
        // with the request's code plus one, and the result is 1.
        if (!w.Write(KELD_COM_TL_TLTR, KELD_COM_TL_POINTERS(tracks), KELD_COM_TL_MARK_INSERT)) {
            KELD_COM_TL_SRV_JOB_FAIL(job, KELD_COM_TL_REQ_TRACKS_CREATE + 1, KELD_COM_TL_MSG_TRACK_CREATE);
            return 1;
        }
    }
    KELD_COM_TL_SRV_JOB_COMPLETE(job);
    return 1;
}

static int32_t tracksDelete(KELDACM_IMC_MSG *message, uint8_t *data, uint32_t size, int32_t foreign,
                            uint32_t transaction, KELD_COM_TL_JOB **made)
{
    if (!data || size < sizeof(DeleteData)) return 0;
    std::vector<uint32_t> ids;
    if (!KELD_COM_TL_GET_IDS(data, size, sizeof(DeleteData),
                             KELD_COM_TL_GET16(data, offsetof(DeleteData, count), foreign), foreign, &ids))
        return 0;
    KELD_COM_TL_JOB *job = *made = KELD_COM_TL_SRV_JOB_NEW(
        KELD_COM_TL_JOB_TRACKS_DELETE, KELD_COM_TL_GET32(data, offsetof(DeleteData, clientId), foreign),
        KELD_COM_TL_GET32(data, offsetof(DeleteData, jobId), foreign),
        KELD_COM_TL_GET32(data, offsetof(DeleteData, objectId), foreign), message, transaction);
    if (!job) return 0;
    if (!ids.empty()) {
        KELD_COM_TL_WRITER w(job);
        std::vector<Rec> tracks, contents, sources;
        // Ids without a record do not stop the request; the steps below work on whatever was
        // found.
        if (!w.Open() || !w.Fetch(kTLTR, ids, &tracks)) return notStarted(job);
        const KELD_COM_TL_LAYOUT &lc = w.layout[KELD_COM_TL_TLTC];
        // The contents of all tracks gather in one vector, so that each table is written once
        // instead of once per track.
        for (const Rec &t : tracks)
            if (!queryBy(w, kTLTC, lc.desc, kTLTR, idOf(t.data()), &contents)) return notStarted(job);
        std::vector<uint32_t> sourceIds;
        for (const Rec &c : contents) sourceIds.push_back(lc.Word(c.data(), kTLTM));
        // Several contents may use the same source. Sorting brings equal ids together and unique
        // then drops the repeats, so sources 9, 4, 9 become 4, 9 and each source is imaged and
        // deleted once.
        std::sort(sourceIds.begin(), sourceIds.end());
        sourceIds.erase(std::unique(sourceIds.begin(), sourceIds.end()), sourceIds.end());
        if (!w.Fetch(kTLTM, sourceIds, &sources)) return notStarted(job);
        // Each record gets two images, one for undo to insert and one for redo to delete.
        const auto images = [&](uint32_t table, const std::vector<Rec> &records) {
            for (const Rec &r : records)
                if (!w.Image(table, r.data(), kGoneBefore) || !w.Image(table, r.data(), kGoneAfter)) return false;
            return true;
        };
        const auto gone = [&](uint32_t table, const std::vector<Rec> &records) {
            return records.empty() || w.Write(table, KELD_COM_TL_POINTERS(records), KELD_COM_TL_MARK_DELETE);
        };
        // Every image has to exist before the first deletion, because afterwards the request can
        // no longer be refused as not started and a record without an image could not be brought
        // back.
        if (!images(KELD_COM_TL_TLTC, contents) || !images(KELD_COM_TL_TLTM, sources) ||
            !images(KELD_COM_TL_TLTR, tracks))
            return notStarted(job);
        // Sources go first, then contents, then tracks. The first write that fails stops the
        // others, and empty lists are skipped without a write.
        if (!gone(KELD_COM_TL_TLTM, sources) || !gone(KELD_COM_TL_TLTC, contents) ||
            !gone(KELD_COM_TL_TLTR, tracks)) {
            KELD_COM_TL_SRV_JOB_FAIL(job, KELD_COM_TL_REQ_TRACKS_DELETE + 1, KELD_COM_TL_MSG_TRACK_DELETE);
            return 1;
        }
    }
    KELD_COM_TL_SRV_JOB_COMPLETE(job);
    return 1;
}

/* ---- set track flags ---- */

static int32_t trackFlags(KELDACM_IMC_MSG *message, uint8_t *data, uint32_t size, int32_t foreign,
                          uint32_t transaction, KELD_COM_TL_JOB **)
{
    if (!data || size < sizeof(FlagsData)) return 0;
    const uint32_t track = KELD_COM_TL_GET32(data, offsetof(FlagsData, trackId), foreign);
    const uint32_t flags = KELD_COM_TL_GET32(data, offsetof(FlagsData, flags), foreign);
    // From here the turn is held until the function returns, on the success path as well as on the
    // failures.
    Once once(message, transaction);
    KELD_COM_TL_WRITER w(&once.job);
    std::vector<Rec> found;
    // Failing to open or fetch returns 0 without an answer. Past this point the request always
    // answers and returns 1, even when the track is missing.
    if (!w.Open() || !w.Fetch(kTLTR, {track}, &found)) return 0;
    const char *failure = nullptr;
    if (found.empty()) {
        failure = "\x17" "Track record not found";
    } else {
        // The change is made in the fetched copy of the whole record, so all other fields are
        // written back with the values just read.
        w.layout[KELD_COM_TL_TLTR].SetWord(found.front().data(), kFlag, flags);
        if (!w.Write(KELD_COM_TL_TLTR, KELD_COM_TL_POINTERS(found), KELD_COM_TL_MARK_MODIFY))
            failure = "\x1A" "Track record modify failed";
    }
    if (!failure) {
        reply(message, KELD_COM_TL_TRACK_FLAGS_DONE);
        return 1;
    }
    reply(message, KELD_COM_TL_TRACK_FLAGS_FAILED);
    // The text starts with its length: 0x19 is 25, the characters in "Failed to set track flags".
    // The literal is split after the escape because F is a hex digit and would otherwise be read
    // as part of it.
    KELDACM_IMC_DEBUG_MESSAGE(KELD_MOD_CONTENT, reinterpret_cast<const uint8_t *>("\x19" "Failed to set track flags"),
                              reinterpret_cast<const uint8_t *>(failure), -1);
    return 1;
}

/* ---- timeline create ---- */

namespace {

// A copy between its create's turn and the paste's answer.
struct Copy {
    // The station's request stays open in here until copyDone or one of the failure paths answers
    // it.
    KELDACM_IMC_MSG *message;
    // newId is the id of the new timeline and also serves as the job id of both requests the copy
    // sends.
    uint32_t clientId, newId, source;
    uint8_t name[kNameSize];
    CPT start, end;
    std::vector<uint32_t> tracks;
    uint8_t *block = nullptr;   // the track edit's answer, for the paste
    uint32_t blockSize = 0;
    ~Copy() { delete[] block; }
};
// Holds the copies that are running. The callbacks carry a bare pointer that may outlive its copy,
// so copied and pasted look it up here before they touch it.
std::vector<Copy *> sCopies;

// The jobs of a copy's requests are named by the new timeline's id under
// this object id, which no station's timeline object has.
constexpr uint32_t kCopyObject = 0;

void copyFree(Copy *copy)
{
    std::erase(sCopies, copy);
    delete copy;
}

void copyDone(Copy *copy)
{
    // The copy is freed last, since the answer and the system message still read its message,
    // client and name.
    reply(copy->message, KELD_COM_TL_TIMELINE_CREATED);
    KELD_COM_TL_SRV_SYSTEM_MESSAGE(kMsgCopied, copy->clientId, copy->name);
    copyFree(copy);
}

// The new record deleted again in a turn of its own, then 46.
int32_t copyUndoTurn(uint32_t number, int32_t msg, uintptr_t user)
{
    // Messages other than the begin of the transaction are passed over; the work is done once,
    // when the turn is granted.
    if (msg != kNTM_TRANSACTION_BEGIN) return 1;
    auto *copy = reinterpret_cast<Copy *>(user);
    writeOther(number, kTLIN, nullptr, copy->newId);
    // No Once holds this turn, so it has to be ended by hand. The answer follows whether or not
    // the record could be deleted; writeOther reports a deletion that failed.
    NTM_BASE_TRANSACTION_END(KELD_COM_BASE_ID, number);
    replyId(copy->message, KELD_COM_TL_TIMELINE_CREATE_FAILED, copy->newId);
    KELD_COM_TL_SRV_SYSTEM_MESSAGE(kMsgCopyFailed, copy->clientId, nullptr);
    copyFree(copy);
    return 1;
}

void copyFailed(Copy *copy)
{
    KELD_COM_TL_SRV_REPORT("[TL SERVER] A timeline could not be copied", -1, copy->source);
    // When the turn is granted later, copyUndoTurn answers and frees the copy. If it cannot even
    // be requested, the same answer is given here, without the deletion. Either way callers must
    // leave the copy alone after this call.
    if (NTM_BASE_TRANSACTION_REQUEST(KELD_COM_BASE_ID, copyUndoTurn, reinterpret_cast<uintptr_t>(copy), 0)) return;
    replyId(copy->message, KELD_COM_TL_TIMELINE_CREATE_FAILED, copy->newId);
    KELD_COM_TL_SRV_SYSTEM_MESSAGE(kMsgCopyFailed, copy->clientId, nullptr);
    copyFree(copy);
}

// The job a copy's request made is not kept for undo.
void copyDispose(const Copy *copy)
{
    // Both requests of a copy name their job by the same pair, so one form of dispose serves the
    // track edit and the paste. No callback is given, as nothing waits for the result.
    KELD_COM_TL_DISPOSE_DATA d{copy->newId, kCopyObject, {}};
    std::vector<uint8_t> out;
    KELD_COM_TL_WIRE_PUT(out, d, KELD_COM_TL_DISPOSE_DATA_SWIXEL);
    KELDACM_IMC_SEND(KELD_IMC_ID_TIMELINE, KELD_COM_TL_REQ_DISPOSE, out.data(), uint32_t(out.size()), nullptr, 0, 0);
}

bool alive(const Copy *copy) { return std::find(sCopies.begin(), sCopies.end(), copy) != sCopies.end(); }

void pasted(uint32_t code, void *, uint32_t, uintptr_t refcon, int32_t, int32_t)
{
    auto *copy = reinterpret_cast<Copy *>(refcon);
    if (!alive(copy)) return;
    // The job is disposed of on failure too. It has to happen before copyDone or copyFailed, which
    // may free the copy that names the job.
    copyDispose(copy);
    if (code == KELD_COM_TL_DONE) copyDone(copy);
    else copyFailed(copy);
}

void copied(uint32_t code, void *data, uint32_t size, uintptr_t refcon, int32_t, int32_t)
{
    auto *copy = reinterpret_cast<Copy *>(refcon);
    if (!alive(copy)) return;
    // Sent ahead of the paste, which reuses the same job id and object id; a dispose sent after it
    // would name the paste's job as well.
    copyDispose(copy);
    if (code == KELD_COM_TL_DONE) {   // nothing in the range: an empty copy
        copyDone(copy);
        return;
    }
    // The size check also protects the subtraction below, which is unsigned and would wrap for an
    // answer shorter than the completion header.
    if (code != KELD_COM_TL_DONE_CLIPBOARD || !data || size < KELD_COM_TL_COMPLETION_SIZE) {
        copyFailed(copy);
        return;
    }
    // What follows the completion header is the clipboard block: an answer of
    // KELD_COM_TL_COMPLETION_SIZE + 100 bytes gives n = 100.
    const uint32_t n = size - KELD_COM_TL_COMPLETION_SIZE;
    // The structure starts zeroed and only the fields below are set, which leaves the paste at
    // time zero.
    KELD_COM_TL_PASTE_DATA p{};
    p.timelineId = copy->newId;
    p.size = n;
    p.clientId = copy->clientId;
    p.jobId = copy->newId;
    p.objectId = kCopyObject;
    std::vector<uint8_t> out;
    try {
        KELD_COM_TL_WIRE_PUT(out, p, KELD_COM_TL_PASTE_DATA_SWIXEL);
        // The block is passed on byte for byte as the track edit answered it; only the paste
        // header in front of it goes through the wire conversion.
        const auto *b = static_cast<const uint8_t *>(data) + KELD_COM_TL_COMPLETION_SIZE;
        out.insert(out.end(), b, b + n);
    } catch (const std::bad_alloc &) {
        // This runs as an answer to a message, outside the guarded starters, so running out of
        // memory is turned into a failed copy right here.
        copyFailed(copy);
        return;
    }
    // If the request cannot be sent, pasted will not be called, so the copy has to be ended here
    // or the station would get no answer.
    if (!KELDACM_IMC_SEND(KELD_IMC_ID_TIMELINE, KELD_COM_TL_REQ_PASTE, out.data(), uint32_t(out.size()), pasted,
                          refcon, 0))
        copyFailed(copy);
}

// The track edit in copy mode over the source's range.
void copyStart(Copy *copy)
{
    // Source and range come from the copied timeline, while the client is the one that asked for
    // the copy. The ids of the tracks follow the fixed part.
    KELD_COM_TL_TRACK_EDIT_DATA e{};
    e.timelineId = copy->source;
    e.rangeStart = copy->start;
    e.rangeEnd = copy->end;
    e.count = uint16_t(copy->tracks.size());
    e.editType = KELD_COM_TL_MODE_COPY;
    e.clientId = copy->clientId;
    e.jobId = copy->newId;
    e.objectId = kCopyObject;
    std::vector<uint8_t> out;
    KELD_COM_TL_WIRE_PUT(out, e, KELD_COM_TL_TRACK_EDIT_DATA_SWIXEL);
    KELD_COM_TL_WIRE_IDS(out, copy->tracks.data(), copy->tracks.size());
    if (!KELDACM_IMC_SEND(KELD_IMC_ID_TIMELINE, KELD_COM_TL_REQ_TRACK_EDIT, out.data(), uint32_t(out.size()), copied,
                          reinterpret_cast<uintptr_t>(copy), 0))
        copyFailed(copy);
}

// Goes through a duration so that whole days are not lost: the timecode holds only the part within
// a day, and the day count is carried over separately. A length of one day and one hour becomes
// day 1 at one hour.
CPT cptOfFrames(uint32_t frames)
{
    CPD d{};
    CPD_MAKE_FROM_FRAMES(&d, frames);
    CPT t{};
    CPT_SET_TC(&t, CPD_TC(&d));
    t.day = d.days;
    return t;
}

}  // namespace

static int32_t timelineCreate(KELDACM_IMC_MSG *message, uint8_t *data, uint32_t size, int32_t foreign,
                              uint32_t transaction, KELD_COM_TL_JOB **)
{
    if (!data || size < kCreateSize) return 0;
    const auto g32 = [&](uint32_t at) { return KELD_COM_TL_GET32(data, at, foreign); };
    const uint32_t newId = g32(kCreateId), source = g32(kCreateCopyOf), client = g32(kCreateClient);
    const uint32_t userSize = g32(kCreateUserSize);
    std::vector<uint32_t> tracks;
    if (!KELD_COM_TL_GET_IDS(data, size, kCreateSize, KELD_COM_TL_GET16(data, kCreateTrackCount, foreign), foreign,
                             &tracks))
        return 0;
    // The user data starts right after the ids: with 3 tracks at 380 + 12 = 392.
    const uint32_t userAt = kCreateSize + uint32_t(4 * tracks.size());
    KELD_COM_TL_LAYOUT l;
    if (!l.Init(liveOf(kTLIN), {kName, kDescription, kDuration, kFlag, kUserData})) {
        KELD_COM_TL_SRV_REPORT("[TL SERVER] The timelines table lacks a field", -1, kTLIN);
        return 0;
    }
    const NTM_FIELD *userField = NTM_DESC_FIELD_GET(const_cast<NTM_DESC *>(l.desc), kUserData);
    // Written as a subtraction because a sum could wrap: 392 + 0xFFFFFFFF is 391 in 32 bits and
    // would pass. The ids have already been found to fit, so size is at least userAt. The data
    // must also fit the field of the table.
    if (size - userAt < userSize || (userSize && (!userField || userSize > userField->size))) {
        KELD_COM_TL_SRV_REPORT("[TL SERVER] A timeline's user data does not fit", -50, userSize);
        return 0;
    }
    Rec r(l.size, 0);
    KELD_COM_TL_RECORD_INIT(r.data(), newId, 0);
    uint8_t name[kNameSize], description[kDescriptionSize];
    memcpy(name, data + kCreateName, sizeof name);
    // The first byte is the length of the name. It is cut to 63 so that length plus one stays
    // within the 64-byte buffer; a length of 200 becomes 63. The description needs no cut, since
    // 255 + 1 is just its 256 bytes.
    name[0] = std::min(name[0], uint8_t(kNameSize - 1));
    memcpy(description, data + kCreateDescription, sizeof description);
    l.SetBytes(r.data(), kName, name, uint32_t(name[0]) + 1);
    l.SetBytes(r.data(), kDescription, description, uint32_t(description[0]) + 1);
    const CPD duration = KELD_COM_TL_GET_CPD(data, kCreateDuration, foreign);
    l.SetBytes(r.data(), kDuration, &duration, sizeof duration);
    l.SetWord(r.data(), kFlag, g32(kCreateFlags));
    if (userSize) l.SetBytes(r.data(), kUserData, data + userAt, userSize);

    Once once(message, transaction);
    // A source id of 0 asks for a plain new timeline, which is finished within this turn.
    if (!source) {
        if (!writeOther(transaction, kTLIN, &r, 0)) return 0;
        reply(message, KELD_COM_TL_TIMELINE_CREATED);
        return 1;
    }
    KELD_COM_TL_WRITER w(&once.job);
    std::vector<Rec> found;
    if (!w.Open() || !w.Fetch(kTLIN, {source}, &found)) return 0;
    // Checked before the new record is inserted, so there is nothing to take back when the source
    // does not exist.
    if (found.empty()) {
        replyId(message, KELD_COM_TL_TIMELINE_CREATE_FAILED, newId);
        KELD_COM_TL_SRV_SYSTEM_MESSAGE(kMsgSourceMissing, client, nullptr);
        return 1;
    }
    const uint32_t sourceFrames = l.Frames(found.front().data(), kDuration);
    // The source's duration replaces the one from the request in the record about to be inserted.
    l.Copy(r.data(), found.front().data(), kDuration);
    auto *copy = new Copy{message, client, newId, source, {}, {}, {}, std::move(tracks)};
    memcpy(copy->name, name, sizeof name);
    if (data[kCreateHasRange]) {
        copy->start = KELD_COM_TL_GET_CPT(data, kCreateRangeStart, foreign);
        copy->end = KELD_COM_TL_GET_CPT(data, kCreateRangeEnd, foreign);
    } else {
        // Without a range the whole source is taken, from frame 0 to its duration in frames.
        copy->start = cptOfFrames(0);
        copy->end = cptOfFrames(sourceFrames);
    }
    std::vector<Rec> all;
    // The source's tracks are looked up only when the request lists none. The copy is not in
    // sCopies yet, so a plain delete is enough on failure.
    if ((copy->tracks.empty() &&
         !queryBy(w, kTLTR, w.layout[KELD_COM_TL_TLTR].desc, kTLIN, source, &all)) ||
        !writeOther(transaction, kTLIN, &r, 0)) {
        delete copy;
        return 0;
    }
    // When the request listed its tracks, all is empty and the list stays as it was given.
    for (const Rec &t : all) copy->tracks.push_back(idOf(t.data()));
    // Must come before copyStart, because copied ignores the answer of a copy that is not in the
    // list.
    sCopies.push_back(copy);
    // The track edit waits for this turn to end.
    copyStart(copy);
    return 1;
}

/* ---- timeline delete ---- */

static int32_t timelineDelete(KELDACM_IMC_MSG *message, uint8_t *data, uint32_t size, int32_t foreign,
                              uint32_t transaction, KELD_COM_TL_JOB **)
{
    if (!data || size < kDeleteClient + 4) return 0;
    const uint32_t timeline = KELD_COM_TL_GET32(data, kDeleteTimeline, foreign);
    const uint32_t client = KELD_COM_TL_GET32(data, kDeleteClient, foreign);
    Once once(message, transaction);
    KELD_COM_TL_WRITER w(&once.job);
    std::vector<Rec> found, tracks, contents, sources;
    if (!w.Open() || !w.Fetch(kTLIN, {timeline}, &found)) return 0;
    // A timeline that is not there skips all the writes and is answered as deleted.
    if (!found.empty()) {
        const KELD_COM_TL_LAYOUT &lc = w.layout[KELD_COM_TL_TLTC];
        if (!queryBy(w, kTLTR, w.layout[KELD_COM_TL_TLTR].desc, kTLIN, timeline, &tracks)) return 0;
        for (const Rec &t : tracks)
            if (!queryBy(w, kTLTC, lc.desc, kTLTR, idOf(t.data()), &contents)) return 0;
        std::vector<uint32_t> sourceIds;
        for (const Rec &c : contents) sourceIds.push_back(lc.Word(c.data(), kTLTM));
        // A source shared by several contents is kept once, so it is fetched and deleted a single
        // time.
        std::sort(sourceIds.begin(), sourceIds.end());
        sourceIds.erase(std::unique(sourceIds.begin(), sourceIds.end()), sourceIds.end());
        if (!w.Fetch(kTLTM, sourceIds, &sources)) return 0;
        // Unlike in tracksDelete, no images are taken: no job is kept here that could undo the
        // deletion.
        const auto gone = [&](uint32_t table, const std::vector<Rec> &records) {
            return records.empty() || w.Write(table, KELD_COM_TL_POINTERS(records), KELD_COM_TL_MARK_DELETE);
        };
        // The timeline's own record goes last, after everything found below it. It takes
        // writeOther because the writer has no cursor for that table.
        if (!gone(KELD_COM_TL_TLTM, sources) || !gone(KELD_COM_TL_TLTC, contents) ||
            !gone(KELD_COM_TL_TLTR, tracks) || !writeOther(transaction, kTLIN, nullptr, timeline)) {
            reply(message, KELD_COM_TL_TIMELINE_DELETE_FAILED);
            KELD_COM_TL_SRV_SYSTEM_MESSAGE(kMsgTimelineDelete, client, nullptr);
            return 1;
        }
    }
    reply(message, KELD_COM_TL_TIMELINE_DELETED);
    KELD_COM_TL_SRV_SYSTEM_MESSAGE(kMsgTimelineDeleted, client, nullptr);
    return 1;
}

/* ---- the starters ---- */

int32_t _KELD_COM_TL_SRV_TRACKS_CREATE(KELDACM_IMC_MSG *message, uint8_t *data, uint32_t size, int32_t foreign,
                                       uint32_t transaction)
{
    // The code and message given here are the same ones tracksCreate uses when its write fails.
    return KELD_COM_TL_SRV_GUARDED(tracksCreate, KELD_COM_TL_REQ_TRACKS_CREATE + 1, KELD_COM_TL_MSG_TRACK_CREATE,
                                   message, data, size, foreign, transaction);
}

int32_t _KELD_COM_TL_SRV_TRACKS_DELETE(KELDACM_IMC_MSG *message, uint8_t *data, uint32_t size, int32_t foreign,
                                       uint32_t transaction)
{
    return KELD_COM_TL_SRV_GUARDED(tracksDelete, KELD_COM_TL_REQ_TRACKS_DELETE + 1, KELD_COM_TL_MSG_TRACK_DELETE,
                                   message, data, size, foreign, transaction);
}

int32_t _KELD_COM_TL_SRV_TRACK_SET_FLAGS(KELDACM_IMC_MSG *message, uint8_t *data, uint32_t size, int32_t foreign,
                                         uint32_t transaction)
{
    // The zeros go with a worker that keeps no job and sends its own failure answer.
    return KELD_COM_TL_SRV_GUARDED(trackFlags, 0, 0, message, data, size, foreign, transaction);
}

int32_t _KELD_COM_TL_SRV_TIMELINE_CREATE(KELDACM_IMC_MSG *message, uint8_t *data, uint32_t size, int32_t foreign,
                                         uint32_t transaction)
{
    return KELD_COM_TL_SRV_GUARDED(timelineCreate, 0, 0, message, data, size, foreign, transaction);
}

int32_t _KELD_COM_TL_SRV_TIMELINE_DELETE(KELDACM_IMC_MSG *message, uint8_t *data, uint32_t size, int32_t foreign,
                                         uint32_t transaction)
{
    return KELD_COM_TL_SRV_GUARDED(timelineDelete, 0, 0, message, data, size, foreign, transaction);
}

// A copy counts from the moment its create has inserted the new record until it has been answered
// or killed.
uint32_t KELD_COM_TL_SRV_COPIES_RUNNING(void) { return uint32_t(sCopies.size()); }

// copyFree takes the entry off the list itself, which is what ends the loop.
void KELD_COM_TL_SRV_COPIES_KILL(void)
{
    while (!sCopies.empty()) copyFree(sCopies.back());
}
