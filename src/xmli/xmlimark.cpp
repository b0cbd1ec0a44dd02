/*
 * xmlimark.cpp -- the marker jobs (see xmlimark.h).
 */
#include "xmli/xmlimark.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "comm/xmlnav.h"
#include "content/markerobj.h"
#include "core/memory.h"
#include "core/smpte.h"
#include "core/strings.h"
#include "xmli/xmlicache.h"
#include "xmli/xmlinode.h"
#include "xmli/xmlireq.h"
#include "xmli/xmlires.h"
#include "xmli/xmlisub.h"
#include "xmli/xmlival.h"

namespace {

// The stored marker types a request names.
constexpr uint32_t kListedTypes[] = {KELD_MARKER_TYPE_USER, KELD_MARKER_TYPE_SUB_CLIP, KELD_MARKER_TYPE_TC_JUMP,
                                     KELD_MARKER_TYPE_LOOP};

// Change mask bits of a marker edit.
enum : uint32_t {
    // These bits tell the edit call which fields of the item changed. A mask of 0 means the
    // request gave nothing that applies to the marker.
    kChangeTime = KELD_COM_MARKER_F_TC,
    kChangeRemark = KELD_COM_MARKER_F_REMARK,
    kChangeDescription = 8,
    kChangeRating = KELD_COM_MARKER_F_LOW_FLAGS,
};

// State of both marker jobs, owned by the request. For setMarker, written and answer work as a
// pair: the sending call sets one and markerWritten the other, and whichever comes second finishes
// the request.
struct MarkerJob {
    std::vector<uint32_t> types;   // getMarkerList: empty lists every type
    KELD_XMLI_SUB_MARKER given{};  // setMarker
    uint32_t clip = 0;
    KELD_COM_MARKER_ITEM *written = nullptr;   // setMarker: sent, the server's answer awaited
    bool known = false;                        // an edit (else an add)
    int32_t answer = -1;                       // the server's: 1 stored, 0 refused, -1 awaited
};

void disposeJob(void *state)
{
    auto *st = static_cast<MarkerJob *>(state);
    // When the request ends while an answer is awaited, the sent item still belongs to the state
    // and is released with it. Otherwise finishWrite has already taken it out.
    KELD_COM_MARKER_ITEM_DATA_DISPOSE(&st->written);
    delete st;
}

const char *jobName(const KELD_XMLI_REQUEST *r) { return _KELD_XMLI_TOOLS_JOB_TO_STRING(r->jobId); }

// Gives the request only while it is unfinished, belongs to the marker group and has its state;
// *st is set only then. It is called again after calls that may have ended the request, since r
// and st may be gone by then.
KELD_XMLI_REQUEST *waiting(uint32_t id, MarkerJob **st)
{
    KELD_XMLI_REQUEST *r = _KELD_XMLI_REQUEST_FIND(id);
    if (!r || r->done || r->groupId != KELD_XMLI_GROUP_MARKER || !r->data.state) return nullptr;
    *st = static_cast<MarkerJob *>(r->data.state);
    return r;
}

void fail(KELD_XMLI_REQUEST *r, int32_t code, const std::string &text) { _KELD_XMLI_HANDLE_ERROR(r, code, text.c_str()); }

// _KELD_XMLI_JOB_MARKER_MARKER_TYPE_ENABLED: an empty list enables every type.
bool typeEnabled(const std::vector<uint32_t> &list, uint32_t type)
{
    return list.empty() || std::find(list.begin(), list.end(), type) != list.end();
}

void writeItem(KELD_XMLI_REQUEST *r, XML_NODE *parent, const char *caller, const KELD_COM_MARKER_ITEM &item,
               KELD_XMLI_FAULT *fault)
{
    KELD_XMLI_MARKER_ITEM m{};
    m.id = item.recordId;
    m.type = item.type;
    m.time = item.position;
    // clipStart is a count of frames, so it is turned into a time word first and then into the
    // record the XML writer takes.
    m.clipIn = SMPTE_FROM_WORD(SMPTE_FRAMES2TIME(item.clipStart));
    m.rating = item.rating;
    STR_COPY(m.remark, item.remark);
    m.description = item.description;
    m.subClipId = item.source;
    _KELD_XMLI_TOOLS_MARKER_ITEM_TO_XML(_KELD_XMLI_REQUEST_XML(r), parent, caller, &m, fault);
}

/* ---- getMarkerList ------------------------------------------------------------------------ */

void listMarkers(KELD_XMLI_REQUEST *r, MarkerJob *st, uint32_t marker)
{
    // All four types get a key, 1 or 0, so that none keeps an earlier setting. With only loop
    // requested, loop is set to 1 and the other three to 0. The keys come before the count, which
    // the indexes below depend on.
    for (uint32_t type : kListedTypes) KELD_COM_MARKER_KEY_SET(marker, type, typeEnabled(st->types, type) ? 1 : 0, 0);
    uint32_t count = 0;
    KELD_COM_MARKER_ITEM_COUNT_GET(marker, &count);
    KELD_XMLI_FAULT fault{};
    XML_NODE *list = _KELD_XMLI_TOOLS_ADD_COUNTED_LIST(_KELD_XMLI_REQUEST_XML(r), r->job, "markerDataList", count,
                                                       "getMarkerList", &fault);
    // A failure to add the list sets the fault, so the loop does not start with an unusable
    // parent. The same test stops it after the first item that cannot be written.
    for (uint32_t i = 0; i < count && !fault.code; i++) {
        KELD_COM_MARKER_ITEM *item = KELD_COM_MARKER_ITEM_DATA_GET(marker, i);
        if (!item) return fail(r, KELD_XMLI_E_MARKER_READ, "Failed to get marker data");
        writeItem(r, list, "markerDataList", *item, &fault);
        // Each fetched item is released here, also when writing it set the fault.
        KELD_COM_MARKER_ITEM_DATA_DISPOSE(&item);
    }
    if (fault.code) return fail(r, fault.code, fault.text);
    _KELD_XMLI_GROUP_JOB_NEXT(r);
}

/* ---- setMarker ---------------------------------------------------------------------------- */

// _KELD_XMLI_JOB_MARKER_SET_MARKER_SET_ITEM_DATA: the given values into
// the item, each adding its bit to *mask; 0 with the fault set.
bool applyGiven(const KELD_XMLI_SUB_MARKER &given, KELD_COM_MARKER_ITEM *item, uint32_t *mask, KELD_XMLI_FAULT *fault)
{
    // 0xFFFFFFFF means that no time was given. Only user markers move: a time given for a marker
    // of another type is ignored and adds no bit to the mask.
    if (given.time != 0xFFFFFFFF && item->type == KELD_MARKER_TYPE_USER) {
        SMPTERec time = SMPTE_FROM_WORD(given.time);
        if (given.timeFlags & KELD_XMLI_MARKER_TIME_ORIGINAL) {
            // Both values are frame counts. With a clip start of 1000, a material time of 1250
            // frames becomes 250, and one of 900 becomes 0; without the comparison the unsigned
            // subtraction would wrap round.
            const uint32_t frames = SMPTE_TIME2FRAMES(&time);
            time = SMPTE_FROM_WORD(SMPTE_FRAMES2TIME(frames > item->clipStart ? frames - item->clipStart : 0));
        }
        item->position = time;
        *mask |= kChangeTime;
    }
    // A negative rating means not given, so 0 is a real value and is written.
    if (given.rating >= 0) {
        item->rating = uint8_t(given.rating);
        *mask |= kChangeRating;
    }
    // A length byte of 255 marks a remark that was not given. An empty remark has length 0 and
    // replaces the old one.
    if (given.remark[0] != 255) {
        STR_COPY(item->remark, given.remark);
        *mask |= kChangeRemark;
    }
    if (given.hasDescription) {
        // The copy is made before the old description is released, so a failed allocation leaves
        // the item as it was. The extra byte takes the terminating zero.
        char *copy = static_cast<char *>(
            MEM_COPY_MEM(given.description.c_str(), uint32_t(given.description.size() + 1), MEM_F_ALLOC));
        if (!copy) {
            fault->code = KELD_XMLI_E_MEMORY;
            snprintf(fault->text, sizeof fault->text, "Unable to allocate memory for marker description");
            return false;
        }
        MEM_DISPOSE_PTR(&item->description);
        item->description = copy;
        *mask |= kChangeDescription;
    }
    return true;
}

// A new user marker of the selected clip, or null (the request ended).
KELD_COM_MARKER_ITEM *newItem(KELD_XMLI_REQUEST *r, uint32_t marker)
{
    uint32_t clip = 0, duration = 0, start = 0, origin = 0;
    if (!KELD_COM_MARKER_GET_CLIP_VARS(marker, &clip, &duration, &start, &origin, nullptr)) {
        fail(r, KELD_XMLI_E_CLIP_VARIABLES, "Failed to get clip variables");
        return nullptr;
    }
    // The memory is cleared, so fields not set below, such as the record id and the position,
    // start at 0.
    auto *item = static_cast<KELD_COM_MARKER_ITEM *>(MEM_NEW_PTR(sizeof(KELD_COM_MARKER_ITEM), MEM_F_ALLOC | MEM_F_CLEAR));
    if (!item) {
        fail(r, KELD_XMLI_E_MEMORY, "Unable to allocate memory for marker");
        return nullptr;
    }
    item->clipId = clip;
    item->clipDuration = duration;
    item->clipStart = start;
    item->materialOrigin = origin;
    // The type has to be set before applyGiven runs, which takes a time only for a user marker.
    item->type = KELD_MARKER_TYPE_USER;
    return item;
}

// The marker written as the server stored it, and the job's end.
void answerWritten(KELD_XMLI_REQUEST *r, const KELD_COM_MARKER_ITEM &item)
{
    // The item stays the caller's, which releases it afterwards; it is only read here.
    KELD_XMLI_FAULT fault{};
    writeItem(r, r->job, "setMarker", item, &fault);
    if (fault.code) return fail(r, fault.code, fault.text);
    _KELD_XMLI_GROUP_JOB_NEXT(r);
}

// The request answered with the server's answer to the write.
void finishWrite(KELD_XMLI_REQUEST *r, MarkerJob *st)
{
    KELD_COM_MARKER_ITEM *item = st->written;
    // The item is taken out of the state first, because both outcomes below can end the request
    // and dispose of the state. Left in place, the item would be released twice. For the same
    // reason st is not used after the answer.
    st->written = nullptr;
    if (st->answer == 1) answerWritten(r, *item);
    else fail(r, KELD_XMLI_E_MARKER_WRITE, st->known ? "Failed to update marker" : "Failed to create marker");
    KELD_COM_MARKER_ITEM_DATA_DISPOSE(&item);
}

// The marker server's answer: the request is answered only now, so that
// what follows it finds the marker stored, and a refusal is no success.
void markerWritten(int32_t ok, uint32_t, uintptr_t refcon)
{
    MarkerJob *st = nullptr;
    KELD_XMLI_REQUEST *r = waiting(uint32_t(refcon), &st);
    // An answer already recorded is not overwritten, so a second call for the same write does
    // nothing.
    if (!r || st->answer >= 0) return;
    st->answer = ok ? 1 : 0;
    if (st->written) finishWrite(r, st);   // else the sending call finishes it
}

void setMarker(KELD_XMLI_REQUEST *r, MarkerJob *st, uint32_t marker)
{
    // The types are all switched on, so that the search by id can find a marker of any listed
    // type.
    for (uint32_t type : kListedTypes) KELD_COM_MARKER_KEY_SET(marker, type, 1, 0);
    // The values were read into st->given before the object was opened, so removing the element
    // here loses nothing.
    if (XML_NODE *given = _KELD_XMLI_TOOLS_CHILD(r->job, "markerData"))
        XML_NAVIGATE_REMOVE_ELEMENT(_KELD_XMLI_REQUEST_XML(r), given, 1);
    const KELD_XMLI_SUB_MARKER &given = st->given;
    uint32_t index = 0;
    // An id of 0 skips the search and leads to a new marker.
    const bool known = given.id && KELD_COM_MARKER_ITEM_INDEX_GET(marker, given.id, &index);
    // An id that is not found turns the job into an add, and is refused here when no time came
    // with it.
    if (!known && given.id && given.time == 0xFFFFFFFF)
        return fail(r, KELD_XMLI_E_ELEMENT, "markerData element has no timecode, frameNumber or originalTimecode element");
    KELD_COM_MARKER_ITEM *item = known ? KELD_COM_MARKER_ITEM_DATA_GET(marker, index) : newItem(r, marker);
    if (!item) {
        // newItem has already failed the request when it returns null, so only the read of a known
        // marker is reported here.
        if (known) fail(r, KELD_XMLI_E_MARKER_READ, "Failed to get marker data");
        return;
    }
    uint32_t mask = 0;
    KELD_XMLI_FAULT fault{};
    if (!applyGiven(given, item, &mask, &fault)) {
        KELD_COM_MARKER_ITEM_DATA_DISPOSE(&item);
        return fail(r, fault.code, fault.text);
    }
    // A known marker given nothing to change stays as it is.
    if (known && !mask) {
        answerWritten(r, *item);
        KELD_COM_MARKER_ITEM_DATA_DISPOSE(&item);
        return;
    }
    st->known = known;
    // The answer is set to awaited before the send, since markerWritten may run inside the call
    // and drops an answer when one is already recorded.
    st->answer = -1;
    const uint32_t id = r->id;
    const bool sent = known ? KELD_COM_MARKER_ITEM_EDIT(marker, mask, item, markerWritten, id) != 0
                            : KELD_COM_MARKER_ITEM_ADD(marker, item, markerWritten, id) != 0;
    // The answer may have come during the call, and ended the request.
    if (!(r = waiting(id, &st))) {
        // The item was not yet handed to the state, so the end of the request did not release it
        // and this call must.
        KELD_COM_MARKER_ITEM_DATA_DISPOSE(&item);
        return;
    }
    if (!sent) {
        KELD_COM_MARKER_ITEM_DATA_DISPOSE(&item);
        return fail(r, KELD_XMLI_E_MARKER_WRITE, known ? "Failed to update marker" : "Failed to create marker");
    }
    // The state owns the item from here. An answer that came during the call found written still
    // null and was only recorded, so it is acted on now; otherwise markerWritten finishes the
    // write later.
    st->written = item;
    if (st->answer >= 0) finishWrite(r, st);
}

/* ---- the marker object ------------------------------------------------------------------ */

void markerHook(uint32_t event, KELD_XMLI_OBJECT_CONTROLLER *c, const void *data, uintptr_t, uintptr_t refcon)
{
    MarkerJob *st = nullptr;
    KELD_XMLI_REQUEST *r = waiting(uint32_t(refcon), &st);
    // Only events of the controller the job stored count, so openMarkers has to store it before
    // selecting the clip.
    if (!r || r->data.objects[0] != c) return;
    if (event == KELD_XMLI_OBJ_EV_FAILED)
        return fail(r, KELD_XMLI_E_OBJECT_FAILED, data ? static_cast<const char *>(data) : "");
    if (event != KELD_XMLI_OBJ_EV_SELECTED) return;
    if (r->jobId == KELD_XMLI_JOB_GET_MARKER_LIST) listMarkers(r, st, c->marker);
    else setMarker(r, st, c->marker);
}

// The object checked, then _KELD_XMLI_JOB_MARKER_OPEN_MARKERS.
void openMarkers(KELD_XMLI_REQUEST *r, MarkerJob *st)
{
    KELD_XMLI_SUB_OBJECT object{};
    KELD_XMLI_FAULT fault{};
    if (!_KELD_XMLI_JOB_SUB_GET_OBJECT(r->job, jobName(r), &object, &fault)) return fail(r, fault.code, fault.text);
    if (object.thingType != KELD_XMLI_THING_CLIP) {
        uint8_t type[256] = {};
        _KELD_XMLI_TOOLS_THING_TYPE_TO_STRING(object.thingType, type);
        return fail(r, KELD_XMLI_E_OBJECT_TYPE,
                    std::string(jobName(r)) + " does not support requested object type: " + STR_TEXT(type));
    }
    st->clip = object.id;
    const uint32_t id = r->id;
    KELD_XMLI_OBJECT_CONTROLLER *c = _KELD_XMLI_OBJECT_CONTROLLER_ALLOC(KELD_XMLI_OBJ_MARKER, 0, markerHook, id);
    if (!c) return fail(r, KELD_XMLI_E_OBJECT_MAKE, "Failed to allocate COM Marker object");
    // Stored before the select, because a selected or failed event raised inside that call would
    // otherwise be dropped by markerHook.
    r->data.objects[0] = c;
    if (_KELD_XMLI_OBJECT_CONTROLLER_SELECT(c, st->clip)) return;
    // A failed select may already have been reported through markerHook, which ends the request.
    // It is failed here only if it is still waiting.
    if ((r = waiting(id, &st))) fail(r, KELD_XMLI_E_OBJECT_SELECT, "Failed to perform select on COM Marker object");
}

} // namespace

void _KELD_XMLI_JOB_MARKER(KELD_XMLI_REQUEST *r)
{
    auto *st = new (std::nothrow) MarkerJob;
    if (!st) return fail(r, KELD_XMLI_E_MEMORY, std::string("Unable to allocate memory for ") + jobName(r) + " data");
    // The state is attached before anything is read, so the failures below leave it with the
    // request, which has the function to release it.
    r->data.state = st;
    r->data.stateDispose = disposeJob;
    KELD_XMLI_FAULT fault{};
    if (r->jobId == KELD_XMLI_JOB_GET_MARKER_LIST) {
        XML_NODE *list = _KELD_XMLI_TOOLS_CHILD(r->job, "markerTypeList");
        // Without a markerTypeList the types stay empty, which typeEnabled takes as all types.
        if (list && !_KELD_XMLI_TOOLS_TYPE_LIST(list, "markerType", "marker type",
                                                _KELD_XMLI_TOOLS_ELEMENT_CONTENT_TO_MARKER_TYPE, &st->types, &fault))
            return fail(r, fault.code, fault.text);
    } else if (!_KELD_XMLI_JOB_SUB_GET_MARKER(r->job, jobName(r), &st->given, &fault)) {
        return fail(r, fault.code, fault.text);
    }
    openMarkers(r, st);
}
