/*
 * tljobs.cpp -- timeline edits, the job list, undo and redo (tljobs.h).
 */
#include "content/tljobs.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <new>

#include "app/appl.h"
#include "app/imc.h"
#include "content/contentui.h"
#include "content/tlobj.h"
#include "content/tltools.h"
#include "core/byteorder.h"
#include "core/msgqueue.h"

namespace {

// Sends timeline edits to the timeline module and keeps a job for each in the object's undo list.
// An edit goes through sendEdit, which adds the job, builds the payload and posts it; the reply
// hook finds the job again and ends in done or failed. jobs->current is the last job in effect:
// the jobs behind it are the redo branch, and null means that none is in effect. Hooks and events
// may release jobs or close the object, so after calling out the code looks a job up by its ids
// again. Track flags make no job and wait in a map of their own.
constexpr const char *kTag = "[TLJOBS]";

// The clipboard block's byte that marks it written in the other byte order.
constexpr uint32_t kClipOtherOrderAt = KELD_COM_TL_CLIP_HAS_DURATION_AT + 1;

static_assert(sizeof(uintptr_t) >= 8, "the reply's reference carries the object and the job id");

void report(const char *what, int32_t code, uint32_t value)
{
    char info[64];
    snprintf(info, sizeof info, "%s %u", kTag, value);
    CP_CORE_ERRORC(what, code, info);
}

// The reply's reference: the object and the job the request was for.
uintptr_t refconOf(uint32_t objectId, uint32_t jobId) { return uintptr_t(objectId) << 32 | jobId; }

// Null both for a closed object and for a released job, so one test is enough after a hook has
// run.
TimelineJob *findJob(uint32_t objectId, uint32_t jobId)
{
    TimelineJobs *jobs = _KELD_COM_TL_JOBS(objectId);
    if (!jobs) return nullptr;
    for (TimelineJob *j : jobs->list)
        if (j->jobId == jobId) return j;
    return nullptr;
}

// Gives list.size() when the job is not in the list. Pointers are compared and not followed, so a
// null or stale one may be passed; redo relies on that.
size_t indexOf(const TimelineJobs *jobs, const TimelineJob *job)
{
    return size_t(std::find(jobs->list.begin(), jobs->list.end(), job) - jobs->list.begin());
}

int32_t send(uint32_t code, const std::vector<uint8_t> &payload, uint32_t objectId, uint32_t jobId,
             bool withReply = true)
{
    return KELDACM_IMC_SEND(KELD_IMC_ID_TIMELINE, code, payload.data(), uint32_t(payload.size()),
                            withReply ? _KELD_COM_TL_IMC_REPLY_HOOK : nullptr,
                            withReply ? refconOf(objectId, jobId) : 0, 0);
}

// Releasing a job: out of the list first (so a hook that looks sees the
// list without it), then the owner hears of its data, then the module is
// told to forget its undo records.
void releaseJob(uint32_t objectId, TimelineJob *job)
{
    TimelineJobs *jobs = _KELD_COM_TL_JOBS(objectId);
    if (!jobs) return;
    const size_t at = indexOf(jobs, job);
    if (at == jobs->list.size()) return;
    // Releasing the current job steps back to the one before it: with A, B, C and B current, A
    // becomes current and C stays a redo step. Releasing the first job while it is current leaves
    // null.
    if (jobs->current == job) jobs->current = at ? jobs->list[at - 1] : nullptr;
    // Once erased, the job belongs to this call alone: an event below that releases the whole list
    // cannot reach it and delete it a second time.
    jobs->list.erase(jobs->list.begin() + ptrdiff_t(at));
    jobs->count = uint16_t(jobs->list.size());
    if (job->undoData || job->redoData)
        _KELD_COM_TL_EVENT(objectId, KELD_COM_TL_EV_JOB_DATA, job->undoData, job->redoData);
    if (job->customData) _KELD_COM_TL_EVENT(objectId, KELD_COM_TL_EV_CUSTOM_DATA, job->customData, nullptr);
    KELD_COM_TL_DISPOSE_DATA d{};
    d.jobId = job->jobId;
    d.objectId = objectId;
    std::vector<uint8_t> payload;
    KELD_COM_TL_WIRE_PUT(payload, d, KELD_COM_TL_DISPOSE_DATA_SWIXEL);
    // The job has left the list, so a reply could not find it; the message goes without a reply
    // hook and nothing waits for its outcome.
    send(KELD_COM_TL_REQ_DISPOSE, payload, objectId, job->jobId, false);
    delete job;
}

void releaseById(uint32_t objectId, uint32_t jobId)
{
    if (TimelineJob *j = findJob(objectId, jobId)) releaseJob(objectId, j);
}

// A new current job at the end of the list; null when the object went
// (a release's hook may close it) or memory failed.
TimelineJob *addJob(uint32_t objectId, const TimelineEditOwner &owner, void *customData)
{
    TimelineJobs *jobs = _KELD_COM_TL_JOBS(objectId);
    if (!jobs) return nullptr;
    // The redo branch goes first.
    for (;;) {
        // The index stays the same while the list shrinks. With A, B, C and A current, from is 1:
        // B goes, then C, then 1 >= 1 ends the loop. With no current job from is 0 and the whole
        // list goes.
        const size_t from = jobs->current ? indexOf(jobs, jobs->current) + 1 : 0;
        if (from >= jobs->list.size()) break;
        releaseJob(objectId, jobs->list[from]);
        // The release ran the owner's events, so the list is fetched anew before the next round
        // reads it.
        if ((jobs = _KELD_COM_TL_JOBS(objectId)) == nullptr) return nullptr;
    }
    auto *job = new (std::nothrow) TimelineJob{};
    if (!job) {
        report("No memory for a timeline job", -108, objectId);
        return nullptr;
    }
    job->jobId = _KELD_COM_TL_NEW_ID();
    job->completion = owner.hook;
    job->refcon = owner.refcon;
    job->undoData = owner.undoData;
    job->redoData = owner.redoData;
    job->customData = customData;
    jobs->list.push_back(job);
    jobs->current = job;
    jobs->count = uint16_t(jobs->list.size());
    // Kept because the release below runs events that may release this job too; the lookup by id
    // then gives null where the pointer would dangle.
    const uint32_t jobId = job->jobId;
    // With a depth of 3 and the jobs A, B and C, adding D makes the count 4 and releases A, whose
    // edit can then no longer be undone.
    if (jobs->count > jobs->undoDepth) {
        releaseJob(objectId, jobs->list.front());
        return findJob(objectId, jobId);
    }
    return job;
}

// The words every edit names.
struct Names {
    uint32_t timelineId, clientId, jobId, objectId;
};
template <class R> void name(R &r, const Names &n)
{
    r.clientId = n.clientId;
    r.jobId = n.jobId;
    r.objectId = n.objectId;
}

// Adds the job, fills the payload (fill(payload, names)) and sends it; a
// request that did not leave releases the job.
template <class Fill>
int32_t sendEdit(uint32_t objectId, uint32_t code, bool dropAfterDone, const TimelineEditOwner &owner, Fill fill)
{
    // The job comes first because the request carries its id, and because a reply that arrives
    // during the send must find it.
    TimelineJob *job = addJob(objectId, owner, nullptr);
    if (!job) return 0;
    job->dropAfterDone = dropAfterDone ? 1 : 0;
    // Copied out of the job: once the request is sent the job may already be released, so the
    // steps after it use n.jobId and leave the pointer alone.
    const Names n{_KELD_COM_TL_TIMELINE_ID(objectId), _KELD_COM_TL_CLIENT_ID(objectId), job->jobId, objectId};
    std::vector<uint8_t> payload;
    // Growing the payload can throw. It is caught here so that no job stays in the list for a
    // request that was never sent.
    try {
        fill(payload, n);
    } catch (const std::bad_alloc &) {
        report("No memory for a timeline request", -108, code);
        releaseById(objectId, n.jobId);
        return 0;
    }
    if (send(code, payload, objectId, n.jobId)) return 1;
    report("The timeline request did not leave", -1, code);
    // The release hands the undo and redo data back through the job data event. It does not call
    // the completion; the caller learns of the failure from the 0.
    releaseById(objectId, n.jobId);
    return 0;
}

bool isEditFailure(uint32_t code)
{
    // Seven requests answer a failure with their own code plus one, while adding a clip has two
    // codes of its own. An edit whose failure code is missing here would keep its job in the list
    // after failing, and its completion would hear nothing.
    switch (code) {
    case KELD_COM_TL_CLIP_ADD_FAILED:
    case KELD_COM_TL_CLIP_REFUSED:
    case KELD_COM_TL_REQ_MOVE + 1:
    case KELD_COM_TL_REQ_CONTENT_EDIT + 1:
    case KELD_COM_TL_REQ_TRACK_EDIT + 1:
    case KELD_COM_TL_REQ_PASTE + 1:
    case KELD_COM_TL_REQ_TRACKS_CREATE + 1:
    case KELD_COM_TL_REQ_TRACKS_DELETE + 1:
    case KELD_COM_TL_REQ_MODIFY + 1: return true;
    default: return false;
    }
}

// A failure: the completion hook hears the code; a failed edit leaves no
// undo step (keep: undo and redo failures leave the list alone).
void failed(uint32_t objectId, TimelineJob *job, int32_t code, bool keep)
{
    // Read before the completion runs, since the completion may release the job.
    const uint32_t jobId = job->jobId;
    if (job->completion) job->completion(nullptr, code, job->refcon);
    if (!keep) releaseById(objectId, jobId);
}

void done(uint32_t objectId, TimelineJob *job, const CPD *result)
{
    const uint32_t jobId = job->jobId;
    // From now on a lost message counts against an undo or redo and no longer against the edit
    // itself, so it does not remove the job.
    job->done = 1;
    if (TimelineCompletion undoRedo = job->undoRedoCompletion) {
        // Cleared before the call, so that the hook hears of this step once and may start another
        // undo or redo that sets the field again.
        job->undoRedoCompletion = nullptr;
        undoRedo(result, KELD_COM_TL_COMPLETED, job->undoRedoRefcon);
    } else if (job->completion) {
        job->completion(result, KELD_COM_TL_COMPLETED, job->refcon);
    }
    // The hook may have released the job or closed the object, hence the new lookup. A job marked
    // dropAfterDone ends here and leaves no undo step.
    if (TimelineJob *j = findJob(objectId, jobId); j && j->dropAfterDone) releaseJob(objectId, j);
}

// A custom job's undo or redo is finished at once, as a done reply of its own.
void finishAtOnce(uint32_t objectId, uint32_t jobId)
{
    KELD_COM_TL_COMPLETION_INFO info{};
    info.jobId = jobId;
    info.objectId = objectId;
    // Put into wire order because the hook, called with foreignOrder 0, swaps the record back.
    KELD_COM_TL_COMPLETION_INFO_SWIXEL(&info);
    // The reference can be 0, since a done reply takes object and job from the record. hasResult
    // is zero, so the completion gets a null result.
    _KELD_COM_TL_IMC_REPLY_HOOK(KELD_COM_TL_DONE, &info, sizeof info, 0, 0, 1);
}

// Sends undo (37) or redo (39) of a job; 0 when it did not leave.
int32_t sendUndoRedo(uint32_t objectId, uint32_t code, TimelineJob *job)
{
    KELD_COM_TL_UNDO_DATA d{job->jobId, objectId, _KELD_COM_TL_CLIENT_ID(objectId)};
    std::vector<uint8_t> payload;
    KELD_COM_TL_WIRE_PUT(payload, d, KELD_COM_TL_UNDO_DATA_SWIXEL);
    if (send(code, payload, objectId, job->jobId)) return 1;
    report("The timeline's undo or redo did not leave", -1, code);
    return 0;
}

}  // namespace

/* ---- edits -------------------------------------------------------------------------------- */

int32_t KELD_COM_TL_CONTENT_MODIFY(uint32_t objectId, uint32_t count, const KELD_COM_TL_CONTENT_MODIFY_INFO *entries,
                                   uint8_t ripple, const TimelineEditOwner &owner)
{
    // A count of 0 may come without entries; the request is then the header alone.
    if (!_KELD_COM_TL_JOBS(objectId) || (count && !entries)) return 0;
    return sendEdit(objectId, KELD_COM_TL_REQ_MODIFY, false, owner, [&](std::vector<uint8_t> &p, const Names &n) {
        KELD_COM_TL_MODIFY_DATA h{};
        h.timelineId = n.timelineId;
        h.ripple = ripple;
        h.count = count;
        name(h, n);
        p.reserve(sizeof h + size_t(count) * sizeof *entries);
        KELD_COM_TL_WIRE_PUT(p, h, KELD_COM_TL_MODIFY_DATA_SWIXEL);
        for (uint32_t i = 0; i < count; i++) KELD_COM_TL_WIRE_PUT(p, entries[i], KELD_COM_TL_CONTENT_MODIFY_INFO_SWIXEL);
    });
}

int32_t KELD_COM_TL_CONTENT_EDIT(uint32_t objectId, uint32_t editType, const uint32_t *contentIds, uint16_t count,
                                 uint8_t ripple, uint8_t clipboardKind, const CPD *value,
                                 const TimelineEditOwner &owner)
{
    if (!_KELD_COM_TL_JOBS(objectId) || (count && !contentIds)) return 0;
    // An edit of the drop type sits in the list only until its done reply. Adding it still cuts
    // off the redo branch, as any new job does.
    return sendEdit(objectId, KELD_COM_TL_REQ_CONTENT_EDIT, editType == KELD_COM_TL_EDIT_DROP_AFTER_DONE, owner,
                    [&](std::vector<uint8_t> &p, const Names &n) {
                        KELD_COM_TL_CONTENT_EDIT_DATA h{};
                        h.timelineId = n.timelineId;
                        h.count = count;
                        h.editType = editType;
                        h.ripple = ripple;
                        h.clipboardKind = clipboardKind;
                        // The header starts zeroed, so without a value the field goes out as zero.
                        if (value) h.value = *value;
                        name(h, n);
                        KELD_COM_TL_WIRE_PUT(p, h, KELD_COM_TL_CONTENT_EDIT_DATA_SWIXEL);
                        KELD_COM_TL_WIRE_IDS(p, contentIds, count);
                    });
}

int32_t KELD_COM_TL_CONTENT_MOVE(uint32_t objectId, const CPD *amount, uint8_t earlier, const uint32_t *contentIds,
                                 uint16_t count, uint8_t ripple, const TimelineEditOwner &owner)
{
    // The ids are required here even for a count of 0, unlike in a content edit. The direction
    // travels in earlier, apart from the amount.
    if (!_KELD_COM_TL_JOBS(objectId) || !amount || !contentIds) return 0;
    return sendEdit(objectId, KELD_COM_TL_REQ_MOVE, false, owner, [&](std::vector<uint8_t> &p, const Names &n) {
        KELD_COM_TL_MOVE_DATA h{};
        h.timelineId = n.timelineId;
        h.amount = *amount;
        h.earlier = earlier;
        h.ripple = ripple;
        h.count = count;
        name(h, n);
        KELD_COM_TL_WIRE_PUT(p, h, KELD_COM_TL_MOVE_DATA_SWIXEL);
        KELD_COM_TL_WIRE_IDS(p, contentIds, count);
    });
}

int32_t KELD_COM_TL_CLIPBOARD_ADD(uint32_t objectId, const void *data, uint32_t size, const uint32_t *trackIds,
                                  uint32_t trackCount, const CPD *position, uint8_t withTracks,
                                  const TimelineEditOwner &owner)
{
    if (!_KELD_COM_TL_JOBS(objectId) || (size && !data) || !position) return 0;
    // Track ids go along only when they are both asked for and given, and the header's count is
    // the number really appended: four ids with withTracks 0 give a trackCount of 0 and no ids.
    const uint32_t n = withTracks && trackIds ? trackCount : 0;
    return sendEdit(objectId, KELD_COM_TL_REQ_PASTE, false, owner, [&](std::vector<uint8_t> &p, const Names &names) {
        KELD_COM_TL_PASTE_DATA h{};
        h.timelineId = names.timelineId;
        h.size = size;
        h.trackCount = n;
        h.position = *position;
        h.withTracks = withTracks;
        name(h, names);
        p.reserve(sizeof h + size + 4 * size_t(n));
        KELD_COM_TL_WIRE_PUT(p, h, KELD_COM_TL_PASTE_DATA_SWIXEL);
        const auto *bytes = static_cast<const uint8_t *>(data);
        // The clipboard block is in wire order already, so its bytes are appended as they are;
        // converting them again would spoil them.
        p.insert(p.end(), bytes, bytes + size);
        KELD_COM_TL_WIRE_IDS(p, trackIds, n);
    });
}

int32_t KELD_COM_TL_CLIP_ADD(uint32_t objectId, const TimelineClipAdd &add, const TimelineEditOwner &owner)
{
    if (!_KELD_COM_TL_JOBS(objectId) || !add.clipId || (add.routingCount && !add.routing)) return 0;
    // Tracks are named only for an insert. Otherwise the count is 0 and the ids are left out, so
    // that the header agrees with what follows it.
    const uint16_t tracks = add.insert && add.trackIds ? add.trackCount : 0;
    return sendEdit(objectId, KELD_COM_TL_REQ_CLIP_ADD, false, owner, [&](std::vector<uint8_t> &p, const Names &n) {
        KELD_COM_TL_CLIP_ADD_DATA h{};
        h.timelineId = n.timelineId;
        h.clipId = add.clipId;
        h.position = add.position;
        if (add.in) h.in = *add.in;
        if (add.out) h.out = *add.out;
        h.createTracks = add.createTracks;
        h.absoluteTimes = add.absoluteTimes;
        h.insert = add.insert;
        h.rate = add.rate;
        h.routingCount = add.routingCount;
        h.trackCount = tracks;
        name(h, n);
        // The order is fixed: header, routing records, track ids. The two counts in the header
        // tell where each list ends.
        KELD_COM_TL_WIRE_PUT(p, h, KELD_COM_TL_CLIP_ADD_DATA_SWIXEL);
        for (uint16_t i = 0; i < add.routingCount; i++)
            KELD_COM_TL_WIRE_PUT(p, add.routing[i], KELD_COM_TL_ROUTING_DATA_SWIXEL);
        KELD_COM_TL_WIRE_IDS(p, add.trackIds, tracks);
    });
}

int32_t KELD_COM_TL_TRACK_EDIT(uint32_t objectId, uint32_t editType, const uint32_t *trackIds, uint16_t count,
                               const CPT *rangeStart, const CPT *rangeEnd, uint8_t ripple, uint8_t clipboardKind,
                               const TimelineEditOwner &owner)
{
    if (!_KELD_COM_TL_JOBS(objectId) || (count && !trackIds)) return 0;
    return sendEdit(objectId, KELD_COM_TL_REQ_TRACK_EDIT, editType == KELD_COM_TL_EDIT_DROP_AFTER_DONE, owner,
                    [&](std::vector<uint8_t> &p, const Names &n) {
                        KELD_COM_TL_TRACK_EDIT_DATA h{};
                        h.timelineId = n.timelineId;
                        // A range end that is not given stays zero from the header's
                        // initialisation.
                        if (rangeStart) h.rangeStart = *rangeStart;
                        if (rangeEnd) h.rangeEnd = *rangeEnd;
                        h.count = count;
                        h.editType = editType;
                        h.ripple = ripple;
                        h.clipboardKind = clipboardKind;
                        name(h, n);
                        KELD_COM_TL_WIRE_PUT(p, h, KELD_COM_TL_TRACK_EDIT_DATA_SWIXEL);
                        KELD_COM_TL_WIRE_IDS(p, trackIds, count);
                    });
}

int32_t KELD_COM_TL_TRACK_DELETE(uint32_t objectId, const uint32_t *trackIds, uint16_t count,
                                 const TimelineEditOwner &owner)
{
    // Unlike a track edit, a delete without tracks is refused before a job is made, so it neither
    // cuts off the redo branch nor takes up an undo step.
    if (!_KELD_COM_TL_JOBS(objectId) || !trackIds || !count) return 0;
    return sendEdit(objectId, KELD_COM_TL_REQ_TRACKS_DELETE, false, owner,
                    [&](std::vector<uint8_t> &p, const Names &n) {
                        KELD_COM_TL_TRACK_DELETE_DATA h{};
                        h.count = count;
                        name(h, n);
                        KELD_COM_TL_WIRE_PUT(p, h, KELD_COM_TL_TRACK_DELETE_DATA_SWIXEL);
                        KELD_COM_TL_WIRE_IDS(p, trackIds, count);
                    });
}

int32_t _KELD_COM_TL_TRACKS_CREATE(uint32_t objectId, const uint32_t *componentIds, uint16_t count,
                                   const TimelineEditOwner &owner)
{
    if (!_KELD_COM_TL_JOBS(objectId) || !componentIds || !count) return 0;
    return sendEdit(objectId, KELD_COM_TL_REQ_TRACKS_CREATE, false, owner,
                    [&](std::vector<uint8_t> &p, const Names &n) {
                        KELD_COM_TL_TRACK_NEW_DATA h{};
                        h.timelineId = n.timelineId;
                        h.flags = KELD_COM_TL_NEW_TRACK_FLAGS;
                        h.count = count;
                        name(h, n);
                        KELD_COM_TL_WIRE_PUT(p, h, KELD_COM_TL_TRACK_NEW_DATA_SWIXEL);
                        KELD_COM_TL_WIRE_IDS(p, componentIds, count);
                    });
}

int32_t KELD_COM_TL_TRACK_SET_FLAGS(uint32_t objectId, uint32_t trackId, uint32_t flags)
{
    return KELD_COM_TL_TRACK_SET_FLAGS_EXT(objectId, trackId, flags, nullptr, 0);
}

namespace {

// Flag changes waiting for the server, by the serial their reply carries.
struct FlagsWaiting {
    TimelineFlagsCompletion completion;
    uintptr_t refcon;
};
std::map<uint32_t, FlagsWaiting> sFlagsWaiting;
uint32_t sFlagsSerial;

void flagsReply(uint32_t code, void *, uint32_t, uintptr_t refcon, int32_t, int32_t last)
{
    // A part before the last is passed over and the entry stays, so the completion is called once,
    // on the last part.
    if (!last) return;
    const auto it = sFlagsWaiting.find(uint32_t(refcon));
    if (it == sFlagsWaiting.end()) return;
    // Copied and erased before the call, so the completion may set flags again and change the map
    // itself.
    const FlagsWaiting w = it->second;
    sFlagsWaiting.erase(it);
    // Any code but the done one counts as a failure. The object is not looked up, so the
    // completion is called even when the object was closed in the meantime.
    w.completion(code == KELD_COM_TL_TRACK_FLAGS_DONE ? 1 : 0, w.refcon);
}

}  // namespace

uint32_t _KELD_COM_TL_TRACK_FLAGS_WAITING(void) { return uint32_t(sFlagsWaiting.size()); }

int32_t KELD_COM_TL_TRACK_SET_FLAGS_EXT(uint32_t objectId, uint32_t trackId, uint32_t flags,
                                        TimelineFlagsCompletion completion, uintptr_t refcon)
{
    if (!_KELD_COM_TL_JOBS(objectId)) return 0;
    std::vector<uint8_t> payload;
    // Flags are sent without a job, so a change of them is no step of the undo list.
    KELD_COM_TL_WIRE_PUT(payload, KELD_COM_TL_TRACK_FLAGS_DATA{trackId, flags}, KELD_COM_TL_TRACK_FLAGS_DATA_SWIXEL);
    int32_t sent = 0;
    if (completion) {
        // Serials skip 0 and those still waiting, so after a wrap a new request cannot take over
        // the entry of an older one.
        do {
            ++sFlagsSerial;
        } while (!sFlagsSerial || sFlagsWaiting.count(sFlagsSerial));
        const uint32_t serial = sFlagsSerial;
        // Entered before the send, because a reply that comes during it looks for the serial.
        sFlagsWaiting[serial] = FlagsWaiting{completion, refcon};
        sent = KELDACM_IMC_SEND(KELD_IMC_ID_TIMELINE, KELD_COM_TL_REQ_TRACK_FLAGS, payload.data(),
                                uint32_t(payload.size()), flagsReply, serial, 0);
        // A reply that came at once has taken the entry already.
        if (!sent) sFlagsWaiting.erase(serial);
    } else {
        // Without a completion the reply goes to the general hook, with the object and a job id of
        // 0 as its reference.
        sent = send(KELD_COM_TL_REQ_TRACK_FLAGS, payload, objectId, 0);
    }
    if (sent) return 1;
    report("The track flags did not leave", -1, trackId);
    return 0;
}

/* ---- the reply hook ---------------------------------------------------------------------------- */

void _KELD_COM_TL_IMC_REPLY_HOOK(uint32_t code, void *data, uint32_t size, uintptr_t refcon, int32_t foreignOrder,
                                 int32_t)
{
    if (code == 0) return;
    if (code == KELD_COM_TL_SUB_CLIPS_DONE || code == KELD_COM_TL_SUB_CLIPS_FAILED) {
        _KELD_COM_TL_SUB_CLIPS_REPLY(code, refcon);   // the timeline tools'
        return;
    }
    if (int32_t(code) == KELD_COM_TL_LOST) {
        // A reference without an object is a sub-clip request's.
        if (!(refcon >> 32)) {
            _KELD_COM_TL_SUB_CLIPS_REPLY(code, refcon);
            return;
        }
        // The message went with the connection: an edit not yet done fails;
        // a done job's undo or redo fails as 38 and 40 do.
        const uint32_t objectId = uint32_t(refcon >> 32);
        // job->done is passed as keep. A job whose edit was still under way has done 0 and is
        // released after its completion; one that was done stays in the list, since only its undo
        // or redo was lost.
        if (TimelineJob *job = findJob(objectId, uint32_t(refcon))) failed(objectId, job, KELD_COM_TL_LOST, job->done);
        return;
    }
    // Shorter than the completion info: nothing to go by.
    if (!data || size < KELD_COM_TL_COMPLETION_SIZE || code == KELD_COM_TL_TIMELINE_CREATE_FAILED) return;
    // Codes outside this range belong to no job, and their data is not read as a completion
    // record.
    if (code < KELD_COM_TL_DONE || code > KELD_COM_TL_REDO_FAILED) return;
    KELD_COM_TL_COMPLETION_INFO info;
    memcpy(&info, data, sizeof info);
    // Big-endian, as every record on the wire; a peer of the other byte
    // order wrote it in this machine's.
    if (!foreignOrder) KELD_COM_TL_COMPLETION_INFO_SWIXEL(&info);
    // The job is taken from the record and not from the reference, which is what lets finishAtOnce
    // pass 0.
    TimelineJob *job = findJob(info.objectId, info.jobId);
    if (!job) return;
    const uint32_t objectId = info.objectId;
    switch (code) {
    case KELD_COM_TL_DONE_CLIPBOARD:
    case KELD_COM_TL_DONE_CLIPBOARD_EXT: {
        const auto *behind = static_cast<const uint8_t *>(data) + KELD_COM_TL_COMPLETION_SIZE;
        const uint32_t n = size - KELD_COM_TL_COMPLETION_SIZE;
        const uint32_t flavour = code == KELD_COM_TL_DONE_CLIPBOARD ? KELD_COM_TL_CLIP_FLAVOUR : KELD_COM_TL_CLIP_FLAVOUR_EXT;
        // The clipboard is filled before the completion runs, so a hook that looks at it finds the
        // new contents. An empty block is passed as null with size 0. A failure here is only
        // reported: the cut or copy itself was done, so the job still ends as done.
        if (!gKELD_CONTENT_WINDOWS.clipboardSet || !gKELD_CONTENT_WINDOWS.clipboardSet(n ? behind : nullptr, n, flavour))
            report("The timeline contents could not go on the clipboard", -108, n);
        [[fallthrough]];
    }
    case KELD_COM_TL_DONE: done(objectId, job, info.hasResult ? &info.result : nullptr); break;
    case KELD_COM_TL_UNDO_FAILED:
    // Kept in the list: the edit behind the job was made earlier, and only the step back or
    // forward was refused.
    case KELD_COM_TL_REDO_FAILED: failed(objectId, job, int32_t(code), true); break;
    default:
        // Codes that are no known failure leave the job as it is.
        if (isEditFailure(code)) failed(objectId, job, int32_t(code), false);
        break;
    }
}

void _KELD_COM_TL_JOBS_RELEASE_ALL(uint32_t objectId)
{
    // Newest first, and the list is fetched anew each round because a release runs events that may
    // close the object. Each job's data is handed back and its dispose request sent, just as in a
    // single release.
    for (TimelineJobs *jobs = _KELD_COM_TL_JOBS(objectId); jobs && !jobs->list.empty();
         jobs = _KELD_COM_TL_JOBS(objectId))
        releaseJob(objectId, jobs->list.back());
}

/* ---- undo and redo ------------------------------------------------------------------------------ */

int32_t KELD_COM_TL_UNDO(uint32_t objectId, TimelineCompletion hook, uintptr_t refcon, uint8_t *doneAtOnce)
{
    if (doneAtOnce) *doneAtOnce = 0;
    TimelineJobs *jobs = _KELD_COM_TL_JOBS(objectId);
    TimelineJob *job = jobs ? jobs->current : nullptr;
    if (!job) return 0;
    const uint32_t jobId = job->jobId;
    // Stored before the send, because a reply that comes during it goes to this hook.
    job->undoRedoCompletion = hook;
    job->undoRedoRefcon = refcon;
    // A custom job has nothing on the server to undo, so no request is sent for it; the undo event
    // and finishAtOnce below do its work.
    if (!job->customData && !sendUndoRedo(objectId, KELD_COM_TL_REQ_UNDO, job)) {
        // The hook is taken back, or a later done reply for this job would call it for an undo
        // that never started.
        if ((job = findJob(objectId, jobId)) != nullptr) job->undoRedoCompletion = nullptr;
        return 0;
    }
    if ((job = findJob(objectId, jobId)) != nullptr && job->undoData)
        _KELD_COM_TL_EVENT(objectId, KELD_COM_TL_EV_UNDO, job->undoData, nullptr);
    if ((job = findJob(objectId, jobId)) != nullptr && job->customData) {
        // The completion runs inside this call, after the undo event and before the position
        // moves. doneAtOnce tells the caller that it has already been called.
        finishAtOnce(objectId, jobId);
        if (doneAtOnce) *doneAtOnce = 1;
    }
    // One step back, from where the job stands now.
    if ((jobs = _KELD_COM_TL_JOBS(objectId)) != nullptr && (job = findJob(objectId, jobId)) != nullptr &&
        jobs->current == job) {
        // Reached only if the job is still current, so a hook that moved the position itself is
        // not overruled. With A, B and C, undoing C makes B current and undoing A leaves null. The
        // step is taken once the request has left, without waiting for the reply, so the next undo
        // goes to the job before.
        const size_t at = indexOf(jobs, job);
        jobs->current = at ? jobs->list[at - 1] : nullptr;
    }
    return 1;
}

int32_t KELD_COM_TL_REDO(uint32_t objectId, TimelineCompletion hook, uintptr_t refcon, uint8_t *doneAtOnce)
{
    if (doneAtOnce) *doneAtOnce = 0;
    TimelineJobs *jobs = _KELD_COM_TL_JOBS(objectId);
    if (!jobs) return 0;
    // The job to redo is the one behind the current. With no current job it is the first; with the
    // last one current there is nothing to redo and the call answers 0.
    const size_t at = jobs->current ? indexOf(jobs, jobs->current) + 1 : 0;
    if (at >= jobs->list.size()) return 0;
    TimelineJob *job = jobs->list[at];
    TimelineJob *before = jobs->current;
    const uint32_t jobId = job->jobId;
    // Moved before the send and the events, so a hook that adds a job cuts off the branch behind
    // this one and not this job itself.
    jobs->current = job;
    job->undoRedoCompletion = hook;
    job->undoRedoRefcon = refcon;
    if (!job->customData && !sendUndoRedo(objectId, KELD_COM_TL_REQ_REDO, job)) {
        // Not left: the position goes back where it was.
        if ((jobs = _KELD_COM_TL_JOBS(objectId)) != nullptr && (job = findJob(objectId, jobId)) != nullptr) {
            job->undoRedoCompletion = nullptr;
            // The earlier position is restored only if that job is still in the list. For null, or
            // a job released in the meantime, indexOf gives the list's size and the position
            // becomes null.
            if (jobs->current == job) jobs->current = indexOf(jobs, before) < jobs->list.size() ? before : nullptr;
        }
        return 0;
    }
    if ((job = findJob(objectId, jobId)) != nullptr && job->redoData)
        _KELD_COM_TL_EVENT(objectId, KELD_COM_TL_EV_REDO, job->redoData, nullptr);
    if ((job = findJob(objectId, jobId)) != nullptr && job->customData) {
        // As in undo, the completion runs inside this call, after the redo event.
        finishAtOnce(objectId, jobId);
        if (doneAtOnce) *doneAtOnce = 1;
    }
    return 1;
}

/* ---- custom jobs ---------------------------------------------------------------------------------- */

int32_t KELD_COM_TL_CUSTOM_JOB_ADD(uint32_t objectId, void *undoData, void *redoData, void *customData,
                                   TimelineCompletion hook, uintptr_t refcon)
{
    // customData is required because its being set is what marks a job as custom; undo and redo
    // would otherwise send a request for it.
    if (!customData || !_KELD_COM_TL_JOBS(objectId)) return 0;
    // No request is sent: the job just takes its place in the list, cutting off the redo branch
    // and counting against the depth as an edit does.
    return addJob(objectId, {undoData, redoData, hook, refcon}, customData) ? 1 : 0;
}

void *KELD_COM_TL_CUSTOM_JOB_GET_DATA(uint32_t objectId)
{
    const TimelineJobs *jobs = _KELD_COM_TL_JOBS(objectId);
    // Null also when the current job is an edit and not a custom job.
    return jobs && jobs->current ? jobs->current->customData : nullptr;
}

int32_t KELD_COM_TL_CUSTOM_JOB_REPLACE_UNDO_REDO_DATA(uint32_t objectId, void *value, int32_t which)
{
    TimelineJobs *jobs = _KELD_COM_TL_JOBS(objectId);
    TimelineJob *job = jobs ? jobs->current : nullptr;
    if (!value || !job || !job->customData) return 0;
    const uint32_t jobId = job->jobId;
    // 0 picks the undo data, any other value the redo data.
    void *&slot = which == 0 ? job->undoData : job->redoData;
    if (void *old = slot) {
        // Emptied before the event, so that a release started from the hook does not hand the old
        // data out a second time.
        slot = nullptr;
        _KELD_COM_TL_EVENT(objectId, KELD_COM_TL_EV_JOB_DATA, which == 0 ? old : nullptr, which == 0 ? nullptr : old);
        // The hook may have released the job, which would leave slot dangling; so the job is
        // looked up again and the field chosen anew. On 0 the new value has not been stored.
        if ((job = findJob(objectId, jobId)) == nullptr) return 0;
    }
    (which == 0 ? job->undoData : job->redoData) = value;
    return 1;
}

/* ---- the clipboard ---------------------------------------------------------------------------------- */

int32_t KELD_COM_TL_CLIPBOARD_GET_DURATION(uint32_t objectId, const void *data, uint32_t size, CPD *out)
{
    if (!_KELD_COM_TL_JOBS(objectId) || !data || !out) return 0;
    const auto *p = static_cast<const uint8_t *>(data);
    KELD_COM_TL_CLIP_HEAD head;
    // The header read also makes sure that the 36 header bytes are there, so the two reads below
    // stay inside the block. The entries are not examined.
    if (!KELD_COM_TL_CLIP_HEAD_GET(p, size, &head) || !head.hasRangeDuration) return 0;
    // Byte 33, just behind the duration's flag, tells that the duration is in this machine's order
    // already. It is then copied straight from the block, because head.rangeDuration has been
    // through the swap.
    if (p[kClipOtherOrderAt]) memcpy(out, p + KELD_COM_TL_CLIP_DURATION_AT, sizeof *out);
    else *out = head.rangeDuration;
    return 1;
}
