/*
 * comtlmove.cpp -- move, modify and range edits (comtlmove.h).
 */
#include "engine/comtlmove.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <map>
#include <vector>

#include "content/comrows.h"
#include "content/tlreq.h"
#include "core/msgqueue.h"
#include "db/record.h"
#include "engine/comtlsrv.h"
#include "engine/comtlundo.h"
#include "engine/comtlval.h"

namespace {

// Carries out four timeline requests: moving contents, range edits by content or by track, and
// field-by-field modification. Each starter at the end hands its worker to
// KELD_COM_TL_SRV_GUARDED. A worker checks the request and creates a job, reported through made.
// Move and modify then rewrite the stored records, with an image before and after each change, and
// pass the results to KELD_COM_TL_SRV_VALIDATE; the range edits write nothing here and pass on
// ranges with their edit mode. A worker returns 0 when the request did not start, and 1 once the
// job has completed, failed or gone to validation.
constexpr uint32_t kTLTC = CP_FOURCC("TLTC"), kTLTM = CP_FOURCC("TLTM"), kTLTR = CP_FOURCC("TLTR"),
                   kOffset = CP_FOURCC("OFFS"), kDuration = CP_FOURCC("DURA"), kName = KELD_COM_F_NAME,
                   kFlag = CP_FOURCC("FLAG"), kRate = CP_FOURCC("RATE");
// System messages of the outcomes.
enum : uint32_t { kMsgMoveNone = 16, kMsgMoveWrite = 17, kMsgEditNone = 19, kMsgModifyNone = 21 };

using MoveData = KELD_COM_TL_MOVE_DATA;
using EditData = KELD_COM_TL_CONTENT_EDIT_DATA;
using TrackData = KELD_COM_TL_TRACK_EDIT_DATA;
using ModData = KELD_COM_TL_MODIFY_DATA;
using Change = KELD_COM_TL_CONTENT_MODIFY_INFO;
// The struct doubles as the request's layout: this size is the stride between changes, so a field
// added to it changes what peers must send.
constexpr uint32_t kChangeSize = sizeof(Change);
// Counts the length byte too, so the longest name is one less.
constexpr uint32_t kNameSize = sizeof(Change::name);

using Rec = std::vector<uint8_t>;
constexpr uint32_t kModifiedBefore = KELD_COM_TL_MARK_MODIFY | KELD_COM_TL_IMAGE_BEFORE,
                   kModifiedAfter = KELD_COM_TL_MARK_MODIFY | KELD_COM_TL_IMAGE_AFTER;

// A record starts with its id.
uint32_t idOf(const uint8_t *r) { return NTM_GET<uint32_t>(r); }

// Ends a worker whose job exists but could not begin: the job is disposed of and 0 comes back, as
// for a request turned down before it had a job.
int32_t notStarted(KELD_COM_TL_JOB *job)
{
    _KELD_COM_TL_SRV_JOB_DISPOSE(job);
    return 0;
}

// Reads the records as they stand, so it must run after the edits to report new positions. Content
// 7 on track 3 at 100 for 50 frames gives {7, 3, 100, 50}; as a range it gives {0, 3, 100, 50},
// naming a stretch of track instead of a content.
std::vector<KELD_COM_TL_CHANGED> changedOf(const KELD_COM_TL_LAYOUT &lc, const std::vector<Rec> &contents,
                                           bool asRanges)
{
    std::vector<KELD_COM_TL_CHANGED> out;
    for (const Rec &r : contents)
        out.push_back({asRanges ? 0 : idOf(r.data()), lc.Word(r.data(), kTLTR), lc.Frames(r.data(), kOffset),
                       lc.Frames(r.data(), kDuration)});
    return out;
}

// The contents a request lists that exist; 0 when they could not be read.
int32_t fetchContents(KELD_COM_TL_WRITER &w, const std::vector<uint32_t> &ids, std::vector<Rec> *out)
{
    return w.Fetch(kTLTC, ids, out);
}

// A plain range check: it holds only while the edit modes are numbered without a gap from CUT to
// SPLIT, and a mode added between them is at once accepted by both edits.
bool editMode(uint32_t mode) { return mode >= KELD_COM_TL_MODE_CUT && mode <= KELD_COM_TL_MODE_SPLIT; }

}  // namespace

/* ---- move ---- */

static int32_t move(KELDACM_IMC_MSG *message, uint8_t *data, uint32_t size, int32_t foreign, uint32_t transaction,
                    KELD_COM_TL_JOB **made)
{
    // The fixed part must be complete before any field is read. Up to the creation of the job a
    // return of 0 leaves nothing to clean up.
    if (!data || size < sizeof(MoveData)) return 0;
    std::vector<uint32_t> ids;
    if (!KELD_COM_TL_GET_IDS(data, size, sizeof(MoveData), KELD_COM_TL_GET16(data, offsetof(MoveData, count), foreign),
                             foreign, &ids))
        return 0;
    const CPD amount = KELD_COM_TL_GET_CPD(data, offsetof(MoveData, amount), foreign);
    // Signed and 64 bits wide, so that the amount can be negated for a move to an earlier time.
    const int64_t by = CPD_TO_FRAMES(&amount);
    const bool earlier = data[offsetof(MoveData, earlier)] != 0;
    const int32_t ripple = data[offsetof(MoveData, ripple)] != 0;
    KELD_COM_TL_JOB *job = *made = KELD_COM_TL_SRV_JOB_NEW(
        KELD_COM_TL_JOB_MOVE, KELD_COM_TL_GET32(data, offsetof(MoveData, clientId), foreign),
        KELD_COM_TL_GET32(data, offsetof(MoveData, jobId), foreign),
        KELD_COM_TL_GET32(data, offsetof(MoveData, objectId), foreign), message, transaction);
    if (!job) return 0;
    // An empty list is a success with nothing to do, unlike a list of which no content exists,
    // which fails below.
    if (ids.empty()) {
        KELD_COM_TL_SRV_JOB_COMPLETE(job);
        return 1;
    }
    KELD_COM_TL_WRITER w(job);
    std::vector<Rec> contents;
    if (!w.Open() || !fetchContents(w, ids, &contents)) return notStarted(job);
    if (contents.empty()) {
        KELD_COM_TL_SRV_JOB_FAIL(job, KELD_COM_TL_REQ_MOVE + 1, kMsgMoveNone);
        return 1;
    }
    const KELD_COM_TL_LAYOUT &lc = w.layout[KELD_COM_TL_TLTC];
    for (Rec &r : contents) {
        if (!w.Image(KELD_COM_TL_TLTC, r.data(), kModifiedBefore)) return notStarted(job);
        // The sum may leave the range of a stored start, so it is clamped before it is narrowed. A
        // content at 30 moved 50 earlier gives -20 and is stored at 0; without the clamp it would
        // wrap to a huge start.
        const int64_t start = lc.Frames(r.data(), kOffset) + (earlier ? -by : by);
        lc.SetFrames(r.data(), kOffset, uint32_t(std::clamp<int64_t>(start, 0, UINT32_MAX)));
        if (!w.Image(KELD_COM_TL_TLTC, r.data(), kModifiedAfter)) return notStarted(job);
    }
    // Written in one call, after every image has been recorded.
    if (!w.Write(KELD_COM_TL_TLTC, KELD_COM_TL_POINTERS(contents), KELD_COM_TL_MARK_MODIFY)) {
        KELD_COM_TL_SRV_JOB_FAIL(job, KELD_COM_TL_REQ_MOVE + 1, kMsgMoveWrite);
        return 1;
    }
    KELD_COM_TL_SRV_VALIDATE(job, changedOf(lc, contents, false), ripple, KELD_COM_TL_MODE_PLACE);
    return 1;
}

/* ---- content edit and track edit ---- */

static int32_t contentEdit(KELDACM_IMC_MSG *message, uint8_t *data, uint32_t size, int32_t foreign,
                           uint32_t transaction, KELD_COM_TL_JOB **made)
{
    if (!data || size < sizeof(EditData)) return 0;
    std::vector<uint32_t> ids;
    if (!KELD_COM_TL_GET_IDS(data, size, sizeof(EditData), KELD_COM_TL_GET16(data, offsetof(EditData, count), foreign),
                             foreign, &ids))
        return 0;
    const uint32_t mode = KELD_COM_TL_GET32(data, offsetof(EditData, editType), foreign);
    if (!editMode(mode)) {
        KELD_COM_TL_SRV_REPORT("[TL SERVER] A content edit has no such mode", -50, mode);
        return 0;
    }
    KELD_COM_TL_JOB *job = *made = KELD_COM_TL_SRV_JOB_NEW(
        KELD_COM_TL_JOB_CONTENT_EDIT, KELD_COM_TL_GET32(data, offsetof(EditData, clientId), foreign),
        KELD_COM_TL_GET32(data, offsetof(EditData, jobId), foreign),
        KELD_COM_TL_GET32(data, offsetof(EditData, objectId), foreign), message, transaction);
    if (!job) return 0;
    // Set before validation is called, which gets the job and not the request.
    job->rangeDuration = KELD_COM_TL_GET_CPD(data, offsetof(EditData, value), foreign);
    job->hasRangeDuration = 1;
    job->clipboardFormat = data[offsetof(EditData, clipboardKind)] != 0;
    if (ids.empty()) {
        KELD_COM_TL_SRV_JOB_COMPLETE(job);
        return 1;
    }
    std::vector<Rec> contents;
    {
        // The writer serves only for reading here: the contents supply their tracks, starts and
        // durations, and no image is taken.
        KELD_COM_TL_WRITER w(job);
        if (!w.Open() || !fetchContents(w, ids, &contents)) return notStarted(job);
        if (contents.empty()) {
            KELD_COM_TL_SRV_JOB_FAIL(job, KELD_COM_TL_REQ_CONTENT_EDIT + 1, kMsgEditNone);
            return 1;
        }
        // Each content becomes the range of its own track, start and duration.
        std::vector<KELD_COM_TL_CHANGED> ranges = changedOf(w.layout[KELD_COM_TL_TLTC], contents, true);
        // The ranges hold copies of the numbers, so the records are no longer needed.
        contents.clear();
        KELD_COM_TL_SRV_VALIDATE(job, std::move(ranges), data[offsetof(EditData, ripple)] != 0, mode);
    }
    return 1;
}

// Needs no writer, since the request itself gives the tracks and the range. Each listed track gets
// the same range; an empty list goes to validation as no ranges.
static int32_t trackEdit(KELDACM_IMC_MSG *message, uint8_t *data, uint32_t size, int32_t foreign,
                         uint32_t transaction, KELD_COM_TL_JOB **made)
{
    if (!data || size < sizeof(TrackData)) return 0;
    std::vector<uint32_t> tracks;
    if (!KELD_COM_TL_GET_IDS(data, size, sizeof(TrackData),
                             KELD_COM_TL_GET16(data, offsetof(TrackData, count), foreign), foreign, &tracks))
        return 0;
    const uint32_t mode = KELD_COM_TL_GET32(data, offsetof(TrackData, editType), foreign);
    if (!editMode(mode)) {
        KELD_COM_TL_SRV_REPORT("[TL SERVER] A track edit has no such mode", -50, mode);
        return 0;
    }
    const uint32_t start = KELD_COM_TL_GET_CPT_FRAMES(data, offsetof(TrackData, rangeStart), foreign);
    const uint32_t end = KELD_COM_TL_GET_CPT_FRAMES(data, offsetof(TrackData, rangeEnd), foreign);
    // A range that ends at or before its start gets length 0. With start 100 and end 40 the bare
    // unsigned subtraction would give 4294967236.
    const uint32_t length = end > start ? end - start : 0;
    KELD_COM_TL_JOB *job = *made = KELD_COM_TL_SRV_JOB_NEW(
        KELD_COM_TL_JOB_TRACK_EDIT, KELD_COM_TL_GET32(data, offsetof(TrackData, clientId), foreign),
        KELD_COM_TL_GET32(data, offsetof(TrackData, jobId), foreign),
        KELD_COM_TL_GET32(data, offsetof(TrackData, objectId), foreign), message, transaction);
    if (!job) return 0;
    job->referenceStart = KELD_COM_TL_GET_CPT(data, offsetof(TrackData, rangeStart), foreign);
    job->hasReferenceStart = 1;
    CPD_MAKE_FROM_FRAMES(&job->rangeDuration, length);
    job->hasRangeDuration = 1;
    job->clipboardFormat = data[offsetof(TrackData, clipboardKind)] != 0;
    std::vector<KELD_COM_TL_CHANGED> ranges;
    // Content id 0 marks a range, as in changedOf.
    for (uint32_t track : tracks) ranges.push_back({0, track, start, length});
    KELD_COM_TL_SRV_VALIDATE(job, std::move(ranges), data[offsetof(TrackData, ripple)] != 0, mode);
    return 1;
}

/* ---- modify ---- */

namespace {

// One change of a modify request, native.
Change changeAt(const uint8_t *data, uint32_t at, int32_t foreign)
{
    Change c;
    // The copy brings over the name and the single-byte fields, which have no byte order. Each
    // wider field is then read again in the peer's order, so a new one must be added below or it
    // keeps the peer's bytes.
    memcpy(&c, data + at, sizeof c);
    const auto g32 = [&](uint32_t field) { return KELD_COM_TL_GET32(data, at + field, foreign); };
    c.contentId = g32(offsetof(Change, contentId));
    c.changeMask = g32(offsetof(Change, changeMask));
    c.flags = g32(offsetof(Change, flags));
    c.trackId = g32(offsetof(Change, trackId));
    // The bits are put in order as an integer and only then taken as a float; a cast by value
    // would turn the bit pattern into a number.
    c.rate = std::bit_cast<float>(g32(offsetof(Change, rate)));
    c.sourceOffset = std::bit_cast<float>(g32(offsetof(Change, sourceOffset)));
    c.start = KELD_COM_TL_GET_CPT(data, at + offsetof(Change, start), foreign);
    c.duration = KELD_COM_TL_GET_CPD(data, at + offsetof(Change, duration), foreign);
    c.headAmount = KELD_COM_TL_GET_CPD(data, at + offsetof(Change, headAmount), foreign);
    c.tailAmount = KELD_COM_TL_GET_CPD(data, at + offsetof(Change, tailAmount), foreign);
    return c;
}

uint32_t framesOf(const CPT &t)
{
    CPD d{};
    // The day is signed but the duration's day count is not: day -1 becomes day 0 with its
    // timecode kept.
    d.days = uint16_t(std::clamp<int32_t>(t.day, 0, UINT16_MAX));
    CPD_SET_TC(&d, CPT_TC(&t));
    return CPD_TO_FRAMES(&d);
}

// Written as v > 0 so that NaN, which fails every comparison, also becomes 0. Positive infinity
// passes through.
float notNegative(float v) { return v > 0 ? v : 0.0f; }

// The modify's records by id, with whether the job touched them.
struct Touched {
    std::vector<Rec> records;
    // Runs parallel to records and must be sized after the fetch, before the first mark.
    std::vector<bool> touched;
    // The pointer leads into records, so it holds only as long as that vector is not resized.
    Rec *find(uint32_t id)
    {
        for (Rec &r : records)
            if (idOf(r.data()) == id) return &r;
        return nullptr;
    }
    // The index comes from pointer subtraction, so r must come from find on this same object.
    void mark(const Rec *r) { touched[size_t(r - records.data())] = true; }
    // Copies in fetch order; a record marked several times appears once.
    std::vector<Rec> taken() const
    {
        std::vector<Rec> out;
        for (size_t i = 0; i < records.size(); i++)
            if (touched[i]) out.push_back(records[i]);
        return out;
    }
};

// One change applied to its content (and its source); images recorded.
bool modifyOne(KELD_COM_TL_WRITER &w, const Change &c, Rec &content, Rec *source, Touched &sources)
{
    const KELD_COM_TL_LAYOUT &lc = w.layout[KELD_COM_TL_TLTC], &lm = w.layout[KELD_COM_TL_TLTM];
    uint8_t *r = content.data();
    const uint32_t mask = c.changeMask;
    if (!w.Image(KELD_COM_TL_TLTC, r, kModifiedBefore)) return false;
    if (mask & KELD_COM_TL_MODIFY_NAME) {
        uint8_t name[kNameSize];
        memcpy(name, c.name, sizeof name);
        // The length byte comes from the request. Limiting it keeps the length plus one bytes
        // passed below inside the buffer.
        name[0] = std::min(name[0], uint8_t(kNameSize - 1));
        lc.SetBytes(r, kName, name, uint32_t(name[0]) + 1);
    }
    if (mask & KELD_COM_TL_MODIFY_FLAGS) lc.SetWord(r, kFlag, c.flags);
    if (mask & KELD_COM_TL_MODIFY_TRACK) lc.SetWord(r, kTLTR, c.trackId);
    if (mask & KELD_COM_TL_MODIFY_RATE) lc.SetReal(r, kRate, c.rate);
    // Start and duration are set before the trims, so head and tail amounts work on the new
    // values: start 100 and duration 50 with a later head of 10 end as 110 and 40.
    if (mask & KELD_COM_TL_MODIFY_START) lc.SetFrames(r, kOffset, framesOf(c.start));
    if (mask & KELD_COM_TL_MODIFY_DURATION) lc.SetFrames(r, kDuration, CPD_TO_FRAMES(&c.duration));
    bool sourceTouched = false;
    // Records the source's before image once per change, ahead of the first write to it, however
    // many branches touch it. Call it only when source is not null.
    const auto sourceBefore = [&]() {
        if (!sourceTouched && !w.Image(KELD_COM_TL_TLTM, source->data(), kModifiedBefore)) return false;
        sourceTouched = true;
        return true;
    };
    // A head trim must shift the source offset too, so without a source record it is passed over
    // entirely.
    if ((mask & KELD_COM_TL_MODIFY_HEAD) && source) {
        if (!sourceBefore()) return false;
        const uint32_t start = lc.Frames(r, kOffset), duration = lc.Frames(r, kDuration);
        uint32_t delta = CPD_TO_FRAMES(&c.headAmount);
        const float rate = lc.Real(r, kRate), offset = lm.Real(source->data(), kOffset);
        if (c.headEarlier) {
            // The limited delta is used for all three fields, so the content's end stays put. With
            // start 20, duration 50, rate 2, source offset 50 and an amount of 30, delta becomes
            // 20, giving start 0, duration 70 and source offset 10.
            delta = std::min(delta, start);   // never before time zero
            lc.SetFrames(r, kOffset, start - delta);
            lc.SetFrames(r, kDuration, duration + delta);
            lm.SetReal(source->data(), kOffset, notNegative(offset - float(delta) * rate));
        } else {
            lc.SetFrames(r, kOffset, start + delta);
            // Stops at 0 where the unsigned difference would wrap.
            lc.SetFrames(r, kDuration, duration > delta ? duration - delta : 0);
            lm.SetReal(source->data(), kOffset, notNegative(offset + float(delta) * rate));
        }
    }
    // Moves the end only, so no source is needed. It reads the duration again because the head
    // trim may just have changed it.
    if (mask & KELD_COM_TL_MODIFY_TAIL) {
        const uint32_t duration = lc.Frames(r, kDuration), delta = CPD_TO_FRAMES(&c.tailAmount);
        lc.SetFrames(r, kDuration, c.tailLonger ? duration + delta : (duration > delta ? duration - delta : 0));
    }
    // Comes after the head trim, so an offset given outright replaces the one the trim worked out.
    if ((mask & KELD_COM_TL_MODIFY_SOURCE_OFFSET) && source) {
        if (!sourceBefore()) return false;
        // Infinity would pass notNegative, hence the separate test.
        lm.SetReal(source->data(), kOffset, std::isfinite(c.sourceOffset) ? notNegative(c.sourceOffset) : 0.0f);
    }
    if (!w.Image(KELD_COM_TL_TLTC, r, kModifiedAfter)) return false;
    // Only a source with a before image gets an after image and is marked for writing. The content
    // is marked by the caller.
    if (sourceTouched) {
        if (!w.Image(KELD_COM_TL_TLTM, source->data(), kModifiedAfter)) return false;
        sources.mark(source);
    }
    return true;
}

}  // namespace

static int32_t modify(KELDACM_IMC_MSG *message, uint8_t *data, uint32_t size, int32_t foreign, uint32_t transaction,
                      KELD_COM_TL_JOB **made)
{
    if (!data || size < sizeof(ModData)) return 0;
    const uint32_t count = KELD_COM_TL_GET32(data, offsetof(ModData, count), foreign);
    // Dividing the room left avoids the overflow that count times the size could cause, and bounds
    // the loop below.
    if ((size - sizeof(ModData)) / kChangeSize < count) {
        KELD_COM_TL_SRV_REPORT("[TL SERVER] A modify is shorter than its count", -50, size);
        return 0;
    }
    std::vector<Change> changes;
    std::vector<uint32_t> ids;
    for (uint32_t i = 0; i < count; i++) {
        changes.push_back(changeAt(data, uint32_t(sizeof(ModData) + i * kChangeSize), foreign));
        ids.push_back(changes.back().contentId);
    }
    const int32_t ripple = data[offsetof(ModData, ripple)] != 0;
    KELD_COM_TL_JOB *job = *made = KELD_COM_TL_SRV_JOB_NEW(
        KELD_COM_TL_JOB_MODIFY, KELD_COM_TL_GET32(data, offsetof(ModData, clientId), foreign),
        KELD_COM_TL_GET32(data, offsetof(ModData, jobId), foreign),
        KELD_COM_TL_GET32(data, offsetof(ModData, objectId), foreign), message, transaction);
    if (!job) return 0;
    if (ids.empty()) {
        KELD_COM_TL_SRV_JOB_COMPLETE(job);
        return 1;
    }
    std::vector<KELD_COM_TL_CHANGED> changed;
    {
        KELD_COM_TL_WRITER w(job);
        Touched contents, sources;
        if (!w.Open() || !fetchContents(w, ids, &contents.records)) return notStarted(job);
        if (contents.records.empty()) {
            KELD_COM_TL_SRV_JOB_FAIL(job, KELD_COM_TL_REQ_MODIFY + 1, kMsgModifyNone);
            return 1;
        }
        const KELD_COM_TL_LAYOUT &lc = w.layout[KELD_COM_TL_TLTC];
        std::vector<uint32_t> sourceIds;
        // modifyOne never changes a content's TLTM word, so the lookup by that word in the loop
        // below still finds these records.
        for (const Rec &r : contents.records) sourceIds.push_back(lc.Word(r.data(), kTLTM));
        if (!w.Fetch(kTLTM, sourceIds, &sources.records)) return notStarted(job);
        contents.touched.assign(contents.records.size(), false);
        sources.touched.assign(sources.records.size(), false);
        // Changes apply in request order to the records in memory, so a second change to the same
        // content starts from the result of the first. Contents that share a source likewise work
        // on one record.
        for (const Change &c : changes) {
            Rec *content = contents.find(c.contentId);
            if (!content) continue;   // passed over
            Rec *source = sources.find(lc.Word(content->data(), kTLTM));
            // A failure here ends the job before either table is written.
            if (!modifyOne(w, c, *content, source, sources)) {
                KELD_COM_TL_SRV_JOB_FAIL(job, KELD_COM_TL_REQ_MODIFY + 1, 0);
                return 1;
            }
            contents.mark(content);
        }
        const std::vector<Rec> touchedContents = contents.taken(), touchedSources = sources.taken();
        // Either set may be empty and is then not written: a change of name alone touches no
        // source. Sources are written only once the contents have succeeded.
        if ((!touchedContents.empty() &&
             !w.Write(KELD_COM_TL_TLTC, KELD_COM_TL_POINTERS(touchedContents), KELD_COM_TL_MARK_MODIFY)) ||
            (!touchedSources.empty() &&
             !w.Write(KELD_COM_TL_TLTM, KELD_COM_TL_POINTERS(touchedSources), KELD_COM_TL_MARK_MODIFY))) {
            KELD_COM_TL_SRV_JOB_FAIL(job, KELD_COM_TL_REQ_MODIFY + 1, 0);
            return 1;
        }
        // Taken inside the block, because the layout belongs to the writer, which ends with it.
        changed = changedOf(lc, touchedContents, false);
    }
    KELD_COM_TL_SRV_VALIDATE(job, std::move(changed), ripple, KELD_COM_TL_MODE_PLACE);
    return 1;
}

/* ---- the starters ---- */

int32_t _KELD_COM_TL_SRV_CONTENT_MOVE(KELDACM_IMC_MSG *message, uint8_t *data, uint32_t size, int32_t foreign,
                                      uint32_t transaction)
{
    // The request code plus one is also what the worker passes when it fails the job itself, so
    // the two must change together.
    return KELD_COM_TL_SRV_GUARDED(move, KELD_COM_TL_REQ_MOVE + 1, KELD_COM_TL_MSG_MOVE_INIT, message, data, size,
                                   foreign, transaction);
}

int32_t _KELD_COM_TL_SRV_CONTENT_EDIT(KELDACM_IMC_MSG *message, uint8_t *data, uint32_t size, int32_t foreign,
                                      uint32_t transaction)
{
    return KELD_COM_TL_SRV_GUARDED(contentEdit, KELD_COM_TL_REQ_CONTENT_EDIT + 1, KELD_COM_TL_MSG_EDIT_INIT,
                                   message, data, size, foreign, transaction);
}

int32_t _KELD_COM_TL_SRV_TRACK_EDIT(KELDACM_IMC_MSG *message, uint8_t *data, uint32_t size, int32_t foreign,
                                    uint32_t transaction)
{
    // trackEdit never fails its job itself, so this is the one place its code is given.
    return KELD_COM_TL_SRV_GUARDED(trackEdit, KELD_COM_TL_REQ_TRACK_EDIT + 1, KELD_COM_TL_MSG_TRACK_EDIT_INIT,
                                   message, data, size, foreign, transaction);
}

int32_t _KELD_COM_TL_SRV_CONTENT_MODIFY(KELDACM_IMC_MSG *message, uint8_t *data, uint32_t size, int32_t foreign,
                                        uint32_t transaction)
{
    return KELD_COM_TL_SRV_GUARDED(modify, KELD_COM_TL_REQ_MODIFY + 1, KELD_COM_TL_MSG_MODIFY_INIT, message, data,
                                   size, foreign, transaction);
}
