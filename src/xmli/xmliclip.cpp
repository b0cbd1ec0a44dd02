/*
 * xmliclip.cpp -- the clip jobs (see xmliclip.h).
 */
#include "xmli/xmliclip.h"

#include <cstring>
#include <new>
#include <string>

#include "comm/xmlnav.h"
#include "content/clipres.h"
#include "content/comids.h"
#include "content/comreq.h"
#include "content/comrows.h"
#include "core/async.h"
#include "core/strings.h"
#include "db/cursops.h"
#include "db/curshook.h"
#include "db/record.h"
#include "xmli/xmlinode.h"
#include "xmli/xmlireq.h"
#include "xmli/xmlires.h"
#include "xmli/xmlisub.h"
#include "xmli/xmlival.h"

namespace {

// Counted in bytes, as std::string::size() counts them. It limits both the copy into the name and
// the "modified" test.
constexpr size_t kNameUsed = 58;

/* ---- verifyName -------------------------------------------------------------------------- */

void verifyName(KELD_XMLI_REQUEST *r, KELD_XMLI_FAULT *fault)
{
    // The void lambda lets each failing check fill the fault and leave in one return statement.
    // snprintf cuts a text too long for the fault's buffer and still ends it.
    auto failWith = [fault](int32_t code, const std::string &text) {
        fault->code = code;
        snprintf(fault->text, sizeof fault->text, "%s", text.c_str());
    };
    XML_NODE *nameNode = _KELD_XMLI_TOOLS_CHILD(r->job, "name");
    const std::string given = _KELD_XMLI_TOOLS_CONTENT(nameNode);
    if (given.empty()) return failWith(KELD_XMLI_E_ELEMENT, "verifyName element has no or empty name element");
    STR255 name{};
    // Only the first 58 bytes go to the name check, so the check sees the name as it would be
    // stored.
    STR_C2P_MAX(given.c_str(), name, kNameUsed);
    // The check edits name in place and returns nonzero when it did so. The text written back
    // below is therefore taken from name, not from given.
    const bool changed = KELDCOM_CHECK_CLIPNAME(name, KELD_XMLI_THING_CLIP) != 0;
    // A cut is invisible to the name check, so the length is tested as well. With 60 bytes given,
    // the 58 left may pass unchanged and the answer is still "Yes"; with exactly 58 the check
    // alone decides.
    const bool modified = changed || given.size() > kNameUsed;
    XML_PARSER *p = _KELD_XMLI_REQUEST_XML(r);
    std::string text = STR_TEXT(name);
    if (!XML_NAVIGATE_SET_ELEMENT_CONTENT(p, nameNode, nullptr, text.data(), 1))
        return failWith(KELD_XMLI_E_TREE, "Failed to set content of name element");
    const char *answer = modified ? "Yes" : "No";
    // A "modified" element that came with the request is overwritten, so the answer does not end
    // up with two of them.
    if (XML_NODE *m = _KELD_XMLI_TOOLS_CHILD(r->job, "modified")) {
        std::string a = answer;
        if (!XML_NAVIGATE_SET_ELEMENT_CONTENT(p, m, nullptr, a.data(), 1))
            failWith(KELD_XMLI_E_TREE, "Failed to set content of modified element");
        return;
    }
    _KELD_XMLI_TOOLS_ADD_TEXT_ELEMENT(p, r->job, "modified", answer, "verifyName", fault);
}

/* ---- createPlaceholder ------------------------------------------------------------------- */

struct Placeholder {
    // First the copy of what the lookup read from the job, then completed with the new id, flags
    // and date. The answer is written from it.
    KELD_XMLI_OBJECT_DATA clip{};
    // Length-prefixed name of the creator. A zero first byte means no "userData" was given, and no
    // creator is set.
    uint8_t creator[64] = {};
};

// Each callback goes through this before it touches the state. The state pointer is untyped and
// the request may have ended or moved on to another job, so the cast is made only while group and
// job still match. Null covers all these cases and tells the caller to do nothing.
Placeholder *placeholderOf(KELD_XMLI_REQUEST *r)
{
    return r && r->groupId == KELD_XMLI_GROUP_CLIP && r->jobId == KELD_XMLI_JOB_CREATE_PLACEHOLDER
               ? static_cast<Placeholder *>(r->data.state)
               : nullptr;
}

// Stored as the request's stateDispose, so the type deleted here must stay the one
// createPlaceholder allocates.
void disposePlaceholder(void *state) { delete static_cast<Placeholder *>(state); }

void fail(KELD_XMLI_REQUEST *r, int32_t code, const std::string &text)
{
    _KELD_XMLI_HANDLE_ERROR(r, code, text.c_str());
}

// Mounted: one new record, filled, inserted.
void insertClip(KELD_XMLI_REQUEST *r, Placeholder *st, NTM_CURS *c)
{
    // A reference, not a copy: the id, flags and date set below must still be in the state when
    // clipInserted writes the answer.
    KELD_XMLI_OBJECT_DATA &clip = st->clip;
    uint32_t id = NTM_CURS_GET_NEW_IDS(c, 1);
    if (id == NTM_NONE) return fail(r, KELD_XMLI_E_CURSOR, "Failed to insert record(s)");
    if (!NTM_CURS_SELECTION_CREATE_MORE(c, 1, 0) ||
        !NTM_CURS_FIELD_SET_EXTENDED(c, 1, NTM_HEADER_ID, 0, &id, sizeof id, NTM_CURS_SET_QUIET))
        return fail(r, KELD_XMLI_E_SELECTION, "Failed to add record to selection");
    clip.id = id;
    clip.flags = KELDCOM_CLIP_F_NEW;
    clip.in = clip.out = 0;
    // A creation date given in the job is kept; without the bit the current time is filled in
    // before the row is built from clip.
    if (!(clip.given & KELD_XMLI_CLIP_GIVEN_DATE)) CPT_GET(&clip.created);
    KELD_COM_CLIP_ROW row{};
    row.name = clip.name;
    // A null number marks the field as not given, which differs from passing an empty one.
    row.number = clip.given & KELD_XMLI_CLIP_GIVEN_NUMBER ? clip.number : nullptr;
    row.duration = clip.duration;
    row.maxDuration = clip.maxDuration;
    row.flags = clip.flags;
    row.in = clip.in;
    row.out = clip.out;
    row.created = clip.created;
    const bool filled = KELD_COM_CLIP_ROW_SET(c, row, NTM_CURS_SET_QUIET) != 0;
    if (!filled) return fail(r, KELD_XMLI_E_FIELD_SET, "Failed to set field value");
    // The request's own "clipData" must go, since clipInserted adds a new one under the same job
    // element.
    if (XML_NODE *given = _KELD_XMLI_TOOLS_CHILD(r->job, "clipData"))
        XML_NAVIGATE_REMOVE_ELEMENT(_KELD_XMLI_REQUEST_XML(r), given, 1);
    // A zero return means the insert did not start. Otherwise the outcome arrives later as
    // NTM_CURS_MSG_INSERTED, and the job goes on from there.
    if (!NTM_CURS_SELECTION_INSERT(c, 0)) fail(r, KELD_XMLI_E_CURSOR, "Failed to insert record(s)");
}

// Inserted: the creator, then the new clip's "clipData".
void clipInserted(KELD_XMLI_REQUEST *r, Placeholder *st, bool ok)
{
    if (!ok) return fail(r, KELD_XMLI_E_CURSOR, "Failed to insert record(s)");
    // Done only after the insert has succeeded, because the creator is attached through the id of
    // the new clip.
    if (st->creator[0]) KELDCOM_CLIP_SET_CREATOR(st->clip.id, st->creator);
    KELD_XMLI_FAULT fault{};
    st->clip.kind = KELD_XMLI_DATA_CLIP;
    _KELD_XMLI_TOOLS_CLIP_DATA_TO_XML(_KELD_XMLI_REQUEST_XML(r), r->job, "createPlaceholder", &st->clip, &fault);
    if (fault.code) return fail(r, fault.code, fault.text);
    _KELD_XMLI_GROUP_JOB_NEXT(r);
}

// Drives the job from the cursor's messages: mounted leads to insertClip, inserted to
// clipInserted, a refused mount to an error. The user value is the request id, looked up anew each
// time, so a message for an ended request is dropped.
int32_t clipCursorHook(NTM_CURS *c, int32_t code, void *param, uintptr_t user)
{
    KELD_XMLI_REQUEST *r = _KELD_XMLI_REQUEST_FIND(uint32_t(user));
    Placeholder *st = placeholderOf(r);
    if (!st) return 0;
    // The mount can be reported from within _KELD_XMLI_CURS_NEW, before createClip has stored the
    // cursor. Without taking it over here, the next test would discard that message and no clip
    // would be inserted.
    if (code == NTM_CURS_MSG_MOUNTED && !r->data.cursors[0]) r->data.cursors[0] = c;
    if (r->data.cursors[0] != c) return 0;
    if (code == NTM_CURS_MSG_MOUNT_REFUSED) fail(r, KELD_XMLI_E_CURSOR, "Failed to open clip cursor");
    else if (code == NTM_CURS_MSG_MOUNTED) insertClip(r, st, c);
    else if (code == NTM_CURS_MSG_INSERTED)
        clipInserted(r, st, !param || static_cast<const NTM_CURS_HOOK_PARAM *>(param)->flag);
    return 0;
}

// Deferred step that opens the clip cursor. It receives the request's id and not a pointer,
// because the request may end before the step runs.
void createClip(uintptr_t requestId, uintptr_t, uintptr_t, uintptr_t)
{
    KELD_XMLI_REQUEST *r = _KELD_XMLI_REQUEST_FIND(uint32_t(requestId));
    if (!placeholderOf(r)) return;
    const uint32_t id = r->id;
    NTM_CURS *c = _KELD_XMLI_CURS_NEW(KELD_COM_BASE_ID, KELD_COM_T_CLIP, 0, clipCursorHook, id);
    // Opening the cursor can run the hook and end the request, so the old pointer must not be used
    // again. The id saved beforehand finds it if it still exists.
    r = _KELD_XMLI_REQUEST_FIND(id);
    if (!r) return;   // ended while the cursor mounted
    if (!c) return fail(r, KELD_XMLI_E_CURSOR, "Failed to open clip cursor");
    r->data.cursors[0] = c;
}

// Both lookup callbacks end here, so the cursor is opened from a callback of its own and not from
// inside the lookup.
void deferCreate(KELD_XMLI_REQUEST *r)
{
    if (!CP_ASYNC_NEW_DEFERRED_CALLBACK(0, r->id, 0, 0, 0, createClip))
        fail(r, KELD_XMLI_E_MEMORY, "Unable to allocate memory for createPlaceholder step");
}

void creatorFound(uint32_t requestId, const KELD_XMLI_OBJECT_DATA *data, int32_t error, const char *text, uintptr_t)
{
    KELD_XMLI_REQUEST *r = _KELD_XMLI_REQUEST_FIND(requestId);
    Placeholder *st = placeholderOf(r);
    if (!st) return;
    if (error || !data) return fail(r, error ? error : KELD_XMLI_E_NO_USER, text ? text : "");
    STR_COPY(st->creator, data->name);
    deferCreate(r);
}

// Here the usual sense is turned round: finding the clip is the failure, and KELD_XMLI_E_NO_CLIP
// with data is the way on. That data holds the values for the clip to be made.
void clipLookedUp(uint32_t requestId, const KELD_XMLI_OBJECT_DATA *data, int32_t error, const char *text, uintptr_t)
{
    KELD_XMLI_REQUEST *r = _KELD_XMLI_REQUEST_FIND(requestId);
    Placeholder *st = placeholderOf(r);
    if (!st) return;
    if (!error && data) return fail(r, KELD_XMLI_E_CLIP_EXISTS, "Clip: '" + STR_TEXT(data->name) + "' already exists");
    if (error != KELD_XMLI_E_NO_CLIP || !data) return fail(r, error ? error : KELD_XMLI_E_NO_CLIP, text ? text : "");
    // Copied into the state, because the steps that need the values run after this callback has
    // returned.
    st->clip = *data;
    if (_KELD_XMLI_TOOLS_CHILD(r->job, "userData"))
        return _KELD_XMLI_JOB_SUB_GET_USER_DATA(r, r->job, "createPlaceholder", creatorFound, 0);
    deferCreate(r);
}

void createPlaceholder(KELD_XMLI_REQUEST *r)
{
    auto *st = new (std::nothrow) Placeholder;
    if (!st) return fail(r, KELD_XMLI_E_MEMORY, "Unable to allocate memory for createPlaceholder data");
    // State and dispose function are in place before the lookup starts, since clipLookedUp finds
    // its data through them and gives up without them.
    r->data.state = st;
    r->data.stateDispose = disposePlaceholder;
    _KELD_XMLI_JOB_SUB_GET_CLIP_DATA(r, r->job, "createPlaceholder", KELD_XMLI_CLIP_CREATE | KELD_XMLI_CLIP_VALUES,
                                     clipLookedUp, 0);
}

} // namespace

// Any job id other than createPlaceholder is handled as verifyName. That one finishes within this
// call, while createPlaceholder returns early and moves the request on from clipInserted.
void _KELD_XMLI_JOB_CLIP(KELD_XMLI_REQUEST *r)
{
    if (r->jobId == KELD_XMLI_JOB_CREATE_PLACEHOLDER) return createPlaceholder(r);
    KELD_XMLI_FAULT fault{};
    verifyName(r, &fault);
    if (fault.code) _KELD_XMLI_HANDLE_ERROR(r, fault.code, fault.text);
    else _KELD_XMLI_GROUP_JOB_NEXT(r);
}
