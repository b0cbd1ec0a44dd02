/*
 * tltools.cpp -- timeline tools (tltools.h).
 *
 * Invariants of the clip-list builds:
 *  (1) a build is in sBuilds from its start until it ends, and its owner's
 *      hook is called once, as it ends;
 *  (2) a build is found again by its id after every call that can run
 *      hooks (an object's events, a clip add answered at once): a hook may
 *      have ended it.
 */
#include "content/tltools.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "app/acmlink.h"
#include "app/appl.h"
#include "app/clmsess.h"
#include "content/comids.h"
#include "content/tljobs.h"
#include "content/tlobj.h"
#include "content/tlreq.h"
#include "core/byteorder.h"
#include "core/memory.h"
#include "core/msgqueue.h"
#include "core/strings.h"
#include "db/cursops.h"
#include "db/cursor.h"

namespace {

// Creates and deletes timeline records, fills new timelines from clip lists, looks up names and
// clips, and requests sub-clips, using database cursors and messages to the timeline module.
// Creating waits for the server's answer, while deletes and sub-clip requests return once the
// message has left. A clip-list build creates the record, opens an object on it and then runs on
// events: the loaded event sends the first clip, and each completion sends the next. Two global
// lists hold the running builds and the waiting sub-clip requests; callbacks carry a numeric id
// that is looked up there, not a pointer.
constexpr const char *kTag = "[TLTOOLS]";

// Trims of a timeline's name: trailing blanks and line breaks.
constexpr uint32_t kNameTrim = STR_CLEAN_TRAIL_BLANK | STR_CLEAN_TRAIL_CRLF;

void report(const char *what, int32_t code, uint32_t value)
{
    // The tag (9 characters), a blank and at most 10 digits need 21 bytes with the terminator, so
    // the text is not cut.
    char info[64];
    snprintf(info, sizeof info, "%s %u", kTag, value);
    CP_CORE_ERRORC(what, code, info);
}

template <class R> void swap32(R &v) { v = CORE_BE(v); }

CLS_CLIENT *contentServer(void)
{
    KELDACM_APPL_CONTEXT *ctx = KELDACM_APPL_CONTEXT_GET();
    return ctx ? ctx->conn[KELDACM_CONN_CONTENT] : nullptr;
}

uint32_t clientId(void)
{
    const KELDACM_CLIENT_INFO *ci = KELDCLM_GET_CURRENT_INFO();
    return ci ? ci->clientId : 0;
}

// A name into a 64-byte field: at most 63 characters, the rest zero.
void nameField(const uint8_t *name, uint8_t *field)
{
    // The whole field is zeroed first, so no stack leftovers behind the text reach the wire or a
    // look-up key. The caller's field must really be 64 bytes long.
    memset(field, 0, 64);
    STR_LEFT(field, name, 63);
}

// A fresh record id of 'TLIN' (a write on the server: refused to a guest).
uint32_t newTimelineId(void)
{
    NTM_CURS *c = NTM_CURS_NEW(KELD_COM_BASE_ID, KELD_COM_T_TIMELINE, 0, contentServer(), nullptr, 0);
    if (!c) return 0;
    const uint32_t id = NTM_CURS_GET_NEW_ID(c);
    NTM_CURS_DISPOSE(&c);
    // The cursor's "no id" value becomes 0, so callers have one failure value to test.
    return id == NTM_NONE ? 0 : id;
}

/* ---- clip-list builds ---- */

struct Build {
    uint32_t id;                     // from the timeline id counter
    uint32_t flags;
    uint32_t timelineId;
    // 0 while no object is known and again once it is closing; endBuild closes the object only
    // when this is non-zero.
    uint32_t objectId;
    std::vector<uint32_t> clips;
    // Already points past the clip in flight, because addNext advances it before sending.
    uint32_t next;                   // index of the next clip
    CPD position;                    // insert position from time zero
    bool started;                    // the object loaded, the first clip went
    TimelineBuildDone hook;
    uintptr_t refcon;
};
// The list owns its builds; endBuild removes and deletes them. Holding pointers keeps a Build at
// its address when the vector grows.
std::vector<Build *> sBuilds;        // newest first

Build *findBuild(uint32_t id)
{
    for (Build *b : sBuilds)
        if (b->id == id) return b;
    return nullptr;
}

// Out of the list, its object closed, its owner told (unless quiet), freed.
void endBuild(Build *b, int32_t code, bool tell)
{
    // Leaving the list comes first: closing the object can raise its closing event, and
    // buildObjectHook must then find no build, or it would end this one a second time.
    std::erase(sBuilds, b);
    const uint32_t objectId = b->objectId;
    b->objectId = 0;
    if (objectId) KELD_COM_TL_CLOSE(objectId);
    // By now the build is unlisted and its object closed, so the owner's hook may start another
    // build. The record is freed only afterwards, since its refcon is still read here.
    if (tell && b->hook) b->hook(code, b->refcon);
    delete b;
}

// Declared ahead because addNext and clipAdded call each other: one sends a clip, the other takes
// its completion and asks for the next.
void clipAdded(const CPD *result, int32_t code, uintptr_t refcon);

// The next clip to the object; the end when none is left.
void addNext(uint32_t buildId)
{
    Build *b = findBuild(buildId);
    if (!b) return;
    // Also reached when the last clips were refused: running out of clips counts as success, code
    // 0.
    if (b->next >= b->clips.size()) {
        endBuild(b, 0, true);
        return;
    }
    TimelineClipAdd add{};
    // The index moves on before the send. A clip add answered at once re-enters through clipAdded
    // and addNext, which would otherwise send the same clip again.
    add.clipId = b->clips[b->next++];
    add.position = b->position;
    add.createTracks = 1;
    add.rate = 1.0f;
    TimelineEditOwner owner;
    owner.hook = clipAdded;
    owner.refcon = buildId;
    // After a successful send b may already be deleted, so nothing here touches it again.
    if (KELD_COM_TL_CLIP_ADD(b->objectId, add, owner)) return;
    // The send failed, but its hook may have ended the build on the way; only a build still listed
    // is ended here, so its owner is not told twice.
    if ((b = findBuild(buildId)) != nullptr) endBuild(b, int32_t(KELD_COM_TL_CLIP_ADD_FAILED), true);
}

void clipAdded(const CPD *result, int32_t code, uintptr_t refcon)
{
    const auto buildId = uint32_t(refcon);
    Build *b = findBuild(buildId);
    if (!b) return;
    if (code == 0) {
        // The insert position advances by the frames the add reported. Starting at 0, results of
        // 100 and 50 frames put the second clip at 100 and the third at 150. Without a result the
        // position stays where it is.
        if (result) CPD_MAKE_FROM_FRAMES(&b->position, CPD_TO_FRAMES(&b->position) + CPD_TO_FRAMES(result));
    } else if (code != int32_t(KELD_COM_TL_CLIP_REFUSED)) {
        endBuild(b, code, true);
        return;
    }
    addNext(buildId);
}

uint32_t buildObjectHook(uint32_t objectId, uint32_t event, void *, void *, uintptr_t refcon)
{
    const auto buildId = uint32_t(refcon);
    Build *b = findBuild(buildId);
    if (!b) return KELD_COM_TL_ANSWER_GO_ON;
    if (!b->objectId) b->objectId = objectId;   // an object that loads while it opens
    // The started flag lets only the first loaded event send a clip; a repeated one would set a
    // second chain of adds running beside the first.
    if (event == KELD_COM_TL_EV_LOADED && !b->started) {
        b->started = true;
        addNext(buildId);
    } else if (event == KELD_COM_TL_EV_CLOSING && b->objectId == objectId) {
        // Closed by someone else: nothing more goes out.
        b->objectId = 0;
        report("The timeline of a clip-list build closed before it was built", -1, b->timelineId);
        endBuild(b, int32_t(KELD_COM_TL_CLIP_ADD_FAILED), true);
    }
    return KELD_COM_TL_ANSWER_GO_ON;
}

/* ---- a new timeline's answer ---- */

// What the server answered a create, heard on its way to the caller's hook.
struct CreateAnswer {
    // Stays 0 until an answer is heard, which differs from the created code and so counts as
    // failure.
    uint32_t code;
    KELDACM_IMC_REPLY_HOOK forward;
    uintptr_t refcon;
};

void createAnswered(uint32_t code, void *data, uint32_t size, uintptr_t refcon, int32_t foreignOrder, int32_t last)
{
    // The reference points at a local variable of KELD_COM_TL_TIMELINE_CREATE, so this hook is
    // valid only while that call is still waiting in its send.
    auto *a = reinterpret_cast<CreateAnswer *>(refcon);
    a->code = code;
    a->forward(code, data, size, a->refcon, foreignOrder, last);
}

/* ---- edits to sub-clips ---- */

struct SubClips {
    uint32_t requestId;
    TimelineSubClipsDone hook;
    uintptr_t refcon;
};
// An entry is added before its request is sent and removed by the reply, a failed send or a reset.
std::vector<SubClips> sSubClips;

}  // namespace

/* ---- records ------------------------------------------------------------------------------ */

void KELD_COM_TL_CREATE_DATA_SWIXEL(KELD_COM_TL_CREATE_DATA *r)
{
    // Name, description and hasRange are bytes and stay as they are; the zero fields read the same
    // in either byte order.
    swap32(r->timelineId);
    CPD_SWIXEL(&r->duration);
    swap32(r->flags);
    swap32(r->clientId);
    swap32(r->sourceId);
    CPT_SWIXEL(&r->rangeStart);
    CPT_SWIXEL(&r->rangeEnd);
    r->trackCount = CORE_BE(r->trackCount);
    swap32(r->dataSize);
}

void KELD_COM_TL_DELETE_DATA_SWIXEL(KELD_COM_TL_DELETE_DATA *r)
{
    swap32(r->timelineId);
    swap32(r->clientId);
}

void KELD_COM_TL_SUB_CLIPS_DATA_SWIXEL(KELD_COM_TL_SUB_CLIPS_DATA *r)
{
    swap32(r->requestId);
    swap32(r->timelineId);
    swap32(r->clipId);
    swap32(r->options);
}

/* ---- timelines ---------------------------------------------------------------------------- */

uint32_t KELD_COM_TL_TIMELINE_CREATE(const TimelineCreate &create, uint8_t *tooLarge)
{
    if (tooLarge) *tooLarge = 0;
    if (!KELDACM_APPL_CONTEXT_GET() || !create.name || !create.name[0] || !create.duration) return 0;
    KELD_COM_TL_CREATE_DATA d{};
    nameField(create.name, d.name);
    STR_CLEANUP_EXTENDED(d.name, kNameTrim);
    // Trimming shortens the text but may leave old characters behind it. A 7-character name cut to
    // 5 has bytes 6 to 63 cleared, which is 58 bytes.
    memset(d.name + 1 + d.name[0], 0, sizeof d.name - 1 - d.name[0]);
    // The trimmed form is tested, as that is what would be stored. This and the size check come
    // before an id is taken, so a call refused here uses none up.
    if (create.uniqueName && KELD_COM_TL_TIMELINE_EXISTS(d.name)) return 0;
    const uint32_t dataSize = create.data ? create.dataSize : 0;
    if (dataSize > KELD_COM_TL_DATS_MAX) {
        if (tooLarge) *tooLarge = 1;
        report("The value-point data is too large for a timeline", -50, dataSize);
        return 0;
    }
    d.timelineId = newTimelineId();
    if (!d.timelineId) {
        report("No record id for a new timeline", -1, 0);
        return 0;
    }
    // The length byte is at most 255, so at most 256 bytes are copied, exactly the size of the
    // field.
    if (create.description) memcpy(d.description, create.description, create.description[0] + 1u);
    d.duration = *create.duration;
    d.flags = create.flags;
    d.clientId = clientId();
    d.sourceId = create.sourceId;
    // An incomplete or unordered range is not an error: hasRange stays 0 and both points stay
    // zero.
    if (create.sourceId && create.rangeStart && create.rangeEnd && CPT_AFTER(create.rangeEnd, create.rangeStart)) {
        d.hasRange = 1;
        d.rangeStart = *create.rangeStart;
        d.rangeEnd = *create.rangeEnd;
    }
    // Without a source timeline the track list is dropped, so the count in the record matches the
    // ids that follow it.
    const uint16_t tracks = create.sourceId && create.trackIds ? create.trackCount : 0;
    d.trackCount = tracks;
    d.dataSize = dataSize;
    std::vector<uint8_t> payload;
    try {
        // Fixed record, track ids, then data, in that order. With 3 tracks and 1000 data bytes
        // this is 380 + 12 + 1000 = 1392 bytes.
        payload.reserve(sizeof d + 4 * size_t(tracks) + dataSize);
        // The record is passed by value and only the copy is swapped, so d.timelineId below is
        // still in host order for the reports and the return value.
        KELD_COM_TL_WIRE_PUT(payload, d, KELD_COM_TL_CREATE_DATA_SWIXEL);
        KELD_COM_TL_WIRE_IDS(payload, create.trackIds, tracks);
        const auto *bytes = static_cast<const uint8_t *>(create.data);
        if (dataSize) payload.insert(payload.end(), bytes, bytes + dataSize);
    } catch (const std::bad_alloc &) {
        report("No memory for a new timeline", -108, dataSize);
        return 0;
    }
    // The send waits: the answer is heard, and passed on, before it returns.
    CreateAnswer answer{0, create.reply ? create.reply : _KELD_COM_TL_IMC_REPLY_HOOK,
                        create.reply ? create.replyRefcon : 0};
    if (!KELDACM_IMC_SEND(KELD_IMC_ID_TIMELINE, KELD_COM_TL_REQ_TIMELINE_CREATE, payload.data(),
                          uint32_t(payload.size()), createAnswered, reinterpret_cast<uintptr_t>(&answer),
                          KELDACM_IMC_F_WAIT)) {
        report("The new timeline was not answered", -1, d.timelineId);
        return 0;
    }
    // A delivered message is not enough: any answer other than created makes the call fail, though
    // the caller's hook has already heard it.
    if (answer.code != KELD_COM_TL_TIMELINE_CREATED) {
        char info[64];
        snprintf(info, sizeof info, "%s %u, answer %u", kTag, d.timelineId, answer.code);
        CP_CORE_ERRORC("The server did not make the new timeline", -1, info);
        return 0;
    }
    return d.timelineId;
}

int32_t KELD_COM_TL_TIMELINE_DELETE(uint32_t timelineId)
{
    if (!KELDACM_APPL_CONTEXT_GET()) return 0;
    KELD_COM_TL_DELETE_DATA d{timelineId, clientId()};
    // Swapped in place, so from here on d is in wire order; the report below uses the parameter
    // instead.
    KELD_COM_TL_DELETE_DATA_SWIXEL(&d);
    if (KELDACM_IMC_SEND(KELD_IMC_ID_TIMELINE, KELD_COM_TL_REQ_TIMELINE_DELETE, &d, sizeof d,
                         _KELD_COM_TL_IMC_REPLY_HOOK, 0, 0))
        return 1;
    report("The timeline delete did not leave", -1, timelineId);
    return 0;
}

int32_t KELD_COM_TL_TIMELINE_EXISTS(const uint8_t *name)
{
    if (!name) return 0;
    uint8_t key[64];
    // Cut to 63 characters like the name of a new record, so a longer name is looked up in the
    // form it would be stored.
    nameField(name, key);
    NTM_CURS *c = NTM_CURS_NEW_BY_FIELD(KELD_COM_BASE_ID, KELD_COM_T_TIMELINE, contentServer(), KELD_COM_F_NAME, key,
                                        KELD_COM_TL_EXISTS_FLAGS);
    // A cursor that could not be made also gives 0, the same as a free name.
    const int32_t found = c && NTM_CURS_RECORD_COUNT(c, 0) ? 1 : 0;
    NTM_CURS_DISPOSE(&c);
    return found;
}

/* ---- clip-list builds ------------------------------------------------------------------------ */

uint32_t KELD_COM_TL_TIMELINE_CREATE_FROM_CLIPLIST(const uint8_t *name, const uint8_t *description, const CPD *duration,
                                                   uint32_t flags, uint8_t uniqueName, const uint32_t *clipIds,
                                                   uint32_t clipCount, TimelineBuildDone hook, uintptr_t refcon)
{
    // The hook is required, because after this call returns it is the only way the owner learns
    // the outcome.
    if (!name || !name[0] || !duration || !clipIds || !clipCount || !hook) return 0;
    auto *b = new (std::nothrow) Build{};
    if (!b) {
        report("No memory for a clip-list build", -108, clipCount);
        return 0;
    }
    try {
        // The ids are copied, so the caller's array may go as soon as the call returns while the
        // build runs on.
        b->clips.assign(clipIds, clipIds + clipCount);
        sBuilds.insert(sBuilds.begin(), b);
    } catch (const std::bad_alloc &) {
        // Whichever allocation failed, the build is not in the list, so it is deleted directly and
        // not through endBuild.
        delete b;
        report("No memory for a clip-list build", -108, clipCount);
        return 0;
    }
    const uint32_t buildId = _KELD_COM_TL_NEW_ID();
    b->id = buildId;
    b->flags = flags;
    b->hook = hook;
    b->refcon = refcon;
    TimelineCreate create{};
    create.name = name;
    create.description = description;
    create.duration = duration;
    create.flags = flags;
    create.uniqueName = uniqueName;
    const uint32_t timelineId = KELD_COM_TL_TIMELINE_CREATE(create, nullptr);
    // The create waits for its answer and passes it to a reply hook, so the pointer is fetched
    // again before use.
    if ((b = findBuild(buildId)) == nullptr) return 0;
    if (!timelineId) {
        // Ended quietly: the caller learns of the failure from the 0 returned, and its hook must
        // not be called as well.
        endBuild(b, 0, false);
        return 0;
    }
    b->timelineId = timelineId;
    // The build's id goes along as the reference, so events raised after the build has ended find
    // nothing and are ignored.
    const uint32_t objectId = KELD_COM_TL_OPEN(timelineId, KELD_COM_TL_MIN_UNDO, 0, buildObjectHook, buildId);
    // A local object may have loaded, and the build ended, while it opened.
    if ((b = findBuild(buildId)) == nullptr) return timelineId;
    if (!objectId) {
        report("No timeline object for a clip-list build", -1, timelineId);
        endBuild(b, 0, false);
        return 0;
    }
    b->objectId = objectId;
    return timelineId;
}

uint32_t _KELD_COM_TL_BUILD_COUNT(void) { return uint32_t(sBuilds.size()); }

/* ---- clips ------------------------------------------------------------------------------------- */

int32_t KELD_COM_TL_CLIP_GET_DURATION(uint32_t clipId, CPD *out)
{
    if (!out) return 0;
    *out = CPD{};
    NTM_CURS *c = NTM_CURS_NEW_BY_ID(KELD_COM_BASE_ID, KELD_COM_T_CLIP, contentServer(), clipId,
                                     KELD_COM_TL_CLIP_FLAGS);
    const int32_t ok = c && NTM_CURS_RECORD_COUNT(c, 0) && NTM_CURS_FIELD_GET(c, 0, KELD_COM_F_DURA, 0, out, sizeof *out);
    NTM_CURS_DISPOSE(&c);
    return ok ? 1 : 0;
}

int32_t KELD_COM_TL_CLIP_GET_COMPONENTS(uint32_t clipId, uint32_t **out, uint16_t *count)
{
    if (!out || !count) return 0;
    *out = nullptr;
    *count = 0;
    NTM_CURS *c = NTM_CURS_NEW_BY_FIELD(KELD_COM_BASE_ID, KELD_COM_T_CLIP_MATERIAL, contentServer(), KELD_COM_F_CLIP,
                                        &clipId, KELD_COM_TL_CLIP_FLAGS);
    if (!c) return 0;
    // The count handed out is 16 bits wide, so rows past 65535 are not read and n cannot overflow.
    const uint32_t rows = std::min<uint32_t>(NTM_CURS_RECORD_COUNT(c, 0), UINT16_MAX);
    int32_t ok = 1;
    // A clip without rows is a success with a null block and a count of 0; only a missing cursor
    // or failed allocation returns 0.
    if (rows) {
        // Sized for every row, though duplicates may leave its end unused. Rows with components 7,
        // 9, 7 give a 12-byte block holding 7 and 9, and a count of 2.
        auto *ids = static_cast<uint32_t *>(MEM_NEW_PTR(rows * 4, MEM_F_ALLOC));
        if (!ids) {
            report("No memory for a clip's components", -108, rows);
            ok = 0;
        } else {
            uint16_t n = 0;
            for (uint32_t i = 0; i < rows; i++) {
                uint32_t comp = 0;
                // A row whose component cannot be read is left out; the others are still
                // collected.
                if (!NTM_CURS_FIELD_GET(c, 0, KELD_COM_F_COMP, i, &comp, sizeof comp)) continue;
                // Only the n ids kept so far are searched, which keeps the order of first
                // appearance. The cost grows with the square of the distinct components.
                if (std::find(ids, ids + n, comp) == ids + n) ids[n++] = comp;
            }
            *out = ids;
            *count = n;
        }
    }
    NTM_CURS_DISPOSE(&c);
    return ok;
}

/* ---- edits to sub-clips -------------------------------------------------------------------------- */

uint32_t KELD_COM_TL_EDITS_TO_SUBCLIPS(uint32_t timelineId, uint32_t options, uint32_t clipId,
                                       TimelineSubClipsDone hook, uintptr_t refcon)
{
    const uint32_t requestId = _KELD_COM_TL_NEW_ID();
    if (!requestId) return 0;
    try {
        // Registered before the send, so the entry is there whenever the reply hook runs.
        sSubClips.push_back({requestId, hook, refcon});
    } catch (const std::bad_alloc &) {
        report("No memory for a sub-clip request", -108, timelineId);
        return 0;
    }
    KELD_COM_TL_SUB_CLIPS_DATA d{requestId, timelineId, clipId, options};
    KELD_COM_TL_SUB_CLIPS_DATA_SWIXEL(&d);
    // The reference names no object: the reply hook hands 90, 91 and a lost
    // message back here.
    if (KELDACM_IMC_SEND(KELD_IMC_ID_TIMELINE, KELD_COM_TL_REQ_SUB_CLIPS, &d, sizeof d, _KELD_COM_TL_IMC_REPLY_HOOK,
                         requestId, 0))
        return requestId;
    // No reply will come for a message that did not leave. The entry goes without its hook being
    // called; the 0 returned tells the caller.
    std::erase_if(sSubClips, [&](const SubClips &s) { return s.requestId == requestId; });
    report("The sub-clip request did not leave", -1, timelineId);
    return 0;
}

// The forgotten requests' hooks are not called, and a reply that still arrives for one finds no
// entry.
void _KELD_COM_TL_SUB_CLIPS_RESET(void) { sSubClips.clear(); }

void _KELD_COM_TL_SUB_CLIPS_REPLY(uint32_t code, uintptr_t refcon)
{
    const auto it = std::find_if(sSubClips.begin(), sSubClips.end(),
                                 [&](const SubClips &s) { return s.requestId == uint32_t(refcon); });
    // An id that is unknown or already answered is ignored, so a request's hook runs at most once.
    if (it == sSubClips.end()) return;
    // Copied and erased before the hook runs, because the hook may make a new request, and that
    // push_back could move the vector and invalidate the iterator.
    const SubClips s = *it;
    sSubClips.erase(it);
    // Anything but the done code, a lost message included, is passed on as 0.
    if (s.hook) s.hook(s.requestId, code == KELD_COM_TL_SUB_CLIPS_DONE ? 1 : 0, s.refcon);
}
