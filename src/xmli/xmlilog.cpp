/*
 * xmlilog.cpp -- the logging and script jobs (see xmlilog.h).
 */
#include "xmli/xmlilog.h"

#include <cstring>
#include <new>
#include <string>

#include "app/acmrec.h"
#include "app/appl.h"
#include "app/clmsess.h"
#include "app/remdata.h"
#include "app/bamtrig.h"
#include "batch/bamfcp.h"
#include "comm/xmlparse.h"
#include "core/async.h"
#include "core/strings.h"
#include "db/compare.h"
#include "db/cursops.h"
#include "db/curshook.h"
#include "db/query.h"
#include "xmli/xmliapp.h"
#include "xmli/xmlinode.h"
#include "xmli/xmlireq.h"
#include "xmli/xmlisub.h"
#include "xmli/xmlival.h"

namespace {

// Longer element text is cut, not refused: a caller is compared by its first 99 characters and a
// target by its first 63.
constexpr size_t kCallerMax = 99;
constexpr size_t kTargetMax = 63;
constexpr uint32_t kDestCursorFlags = 0x80;
constexpr uint32_t kDestTable = CP_FOURCC("DEST"), kName = CP_FOURCC("NAME");

std::string cut(const char *text, size_t max) { return std::string(text).substr(0, max); }

bool sameIgnoringCase(const std::string &a, const char *b)
{
    return strcasecmp(a.c_str(), b) == 0;
}

/* ---- setCrossPoint ----------------------------------------------------------------------- */

void setCrossPoint(KELD_XMLI_REQUEST *r, KELD_XMLI_FAULT *fault)
{
    const std::string caller = cut(_KELD_XMLI_TOOLS_CONTENT(_KELD_XMLI_TOOLS_CHILD(r->job, "caller")), kCallerMax);
    // "listener" names where the log goes; this station logs in one place.
    uint32_t flags = KELD_XMLI_LOG_TRACE;
    // With a levelList the flags start again from 0, so a list holding no level element passes 0
    // on and turns tracing off.
    if (XML_NODE *list = _KELD_XMLI_TOOLS_CHILD(r->job, "levelList")) {
        flags = 0;
        for (XML_NODE *n = list->child; n; n = n->next) {
            const XML_ITEM *d = XML_ITEM_OF(n);
            // Nodes that are not elements, and elements of another name, are passed over without a
            // fault.
            if (n->kind != XML_K_ELEMENT || !d || STR_TEXT(d->name) != "level") continue;
            const char *text = _KELD_XMLI_TOOLS_CONTENT(n);
            if (!*text) {
                // A bad level returns before the property is written, so the trace setting stays
                // as it was even when earlier levels in the list were good.
                fault->code = KELD_XMLI_E_VALUE;
                snprintf(fault->text, sizeof fault->text, "levelList element has empty level element");
                return;
            }
            if (!_KELD_XMLI_TOOLS_ELEMENT_CONTENT_TO_LOG_LEVEL_FLAG(text, &flags, "level", fault))
                return;
        }
    }
    // Both conditions must hold. A known caller gets the unknown-caller fault too when the batch
    // module is not local.
    if ((caller.empty() || sameIgnoringCase(caller, KELD_XMLI_FCP_EXPORT)) && KELD_APPL_IS_MODULE_LOCAL(KELD_MOD_BATCH)) {
        // The property is given one byte, so whatever level bits were collected are reduced to 1
        // or 0.
        const uint8_t on = flags ? 1 : 0;
        if (!KELD_BAM_FCP4_PROPERTY_SET(KELD_BAM_FCP4_P_TRACE, &on)) {
            fault->code = KELD_XMLI_E_VALUE;
            snprintf(fault->text, sizeof fault->text, "Failed to set trace log for FCP Export");
        }
        return;
    }
    fault->code = KELD_XMLI_E_VALUE;
    snprintf(fault->text, sizeof fault->text, "caller element contains unknown caller: %s", caller.c_str());
}

/* ---- sendTo ------------------------------------------------------------------------------ */

struct SendTo {
    // State kept between the callbacks of one sendTo job. It fills in this order: target,
    // destination, object, user. The user fields stay 0 and empty when the request has no
    // userData.
    std::string target;
    uint32_t destination = 0;
    KELD_XMLI_SUB_OBJECT object{};
    uint32_t userId = 0;
    uint8_t userName[64] = {};
};

// Callbacks carry a request id rather than a pointer, and the look-up may find nothing. The group
// and job are checked before the cast because r->data.state is untyped and other jobs keep other
// types there.
SendTo *sendToOf(KELD_XMLI_REQUEST *r)
{
    return r && r->groupId == KELD_XMLI_GROUP_SCRIPT && r->jobId == KELD_XMLI_JOB_SEND_TO
               ? static_cast<SendTo *>(r->data.state)
               : nullptr;
}

// The request holds the state as void *, so the cast back is needed for the string's destructor to
// run.
void disposeSendTo(void *state) { delete static_cast<SendTo *>(state); }

void fail(KELD_XMLI_REQUEST *r, int32_t code, const std::string &text)
{
    _KELD_XMLI_HANDLE_ERROR(r, code, text.c_str());
}

// The trigger a drop on the destination posts, from a deferred callback.
void sendToFinal(uintptr_t requestId, uintptr_t, uintptr_t, uintptr_t)
{
    // The request may have ended between the scheduling and this call, so it is looked up again,
    // and a null state simply drops the step.
    KELD_XMLI_REQUEST *r = _KELD_XMLI_REQUEST_FIND(uint32_t(requestId));
    SendTo *st = sendToOf(r);
    if (!st) return;
    KELDACM_CLIENT_INFO user{};
    user.userId = st->userId;
    STR_COPY(user.userName, st->userName);
    if (!_KELDBAM_TRIGGER_SEND_TO(&st->object.id, 1, st->object.thingType, st->destination, KELD_UTIL_THING_DEST,
                                  nullptr, 0, st->userId, &user))
        return fail(r, KELD_XMLI_E_SCRIPT_REFUSED, "Failed to send object to drop target destination: " + st->target);
    _KELD_XMLI_GROUP_JOB_NEXT(r);
}

void deferFinal(KELD_XMLI_REQUEST *r)
{
    // The trigger is posted after the running cursor hook or user look-up has returned. If the
    // callback cannot be made, nothing else would end the request, so it fails here.
    if (!CP_ASYNC_NEW_DEFERRED_CALLBACK(0, r->id, 0, 0, 0, sendToFinal))
        fail(r, KELD_XMLI_E_MEMORY, "Unable to allocate memory for sendTo step");
}

// Another user's name only for the Administrator: the station's rights
// words are not the server's, but the administrator mark is (the server
// sets it for the Administrator alone).
bool mayActAs(uint32_t userId)
{
    const KELDACM_CLIENT_INFO *info = KELDCLM_GET_CURRENT_INFO();
    // Without a logged-on user nobody may be named. Otherwise user 7 may name 7, while naming 9
    // takes the administrator bit.
    if (!info || !info->userId) return false;
    return info->userId == userId || (info->rights[KELDACM_RIGHTS_ADMIN_WORD] & KELDACM_RIGHTS_ADMIN_BIT);
}

void userDone(uint32_t requestId, const KELD_XMLI_OBJECT_DATA *data, int32_t error, const char *text, uintptr_t)
{
    KELD_XMLI_REQUEST *r = _KELD_XMLI_REQUEST_FIND(requestId);
    SendTo *st = sendToOf(r);
    if (!st) return;
    if (error || !data) return fail(r, error ? error : KELD_XMLI_E_NO_USER, text ? text : "");
    // The right is checked before the id and name are stored, so a refused name does not reach the
    // trigger.
    if (!mayActAs(data->id))
        return fail(r, KELD_XMLI_E_VALUE, "userData element names another user: " + STR_TEXT(data->name));
    st->userId = data->id;
    STR_COPY(st->userName, data->name);
    deferFinal(r);
}

// The destination is known: the object, then the user when named.
void destinationFound(KELD_XMLI_REQUEST *r, SendTo *st)
{
    KELD_XMLI_FAULT fault{};
    if (!_KELD_XMLI_JOB_SUB_GET_OBJECT(r->job, "sendTo", &st->object, &fault))
        return fail(r, fault.code, fault.text);
    // With userData the job goes on in userDone, which defers the final step itself; deferring
    // here as well would post the trigger twice.
    if (_KELD_XMLI_TOOLS_CHILD(r->job, "userData"))
        return _KELD_XMLI_JOB_SUB_GET_USER_DATA(r, r->job, "sendTo", userDone, 0);
    deferFinal(r);
}

// Drives the look-up of the destination: mounted starts a query by name, query done checks the
// record and goes on to destinationFound. Failures end the request, and the hook returns 0 on each
// path.
int32_t destinationsHook(NTM_CURS *c, int32_t code, void *, uintptr_t user)
{
    KELD_XMLI_REQUEST *r = _KELD_XMLI_REQUEST_FIND(uint32_t(user));
    SendTo *st = sendToOf(r);
    if (!st) return 0;
    // The mounted message can come while sendTo is still inside the opening call and has not
    // stored the cursor, so the hook stores it. The next test then drops messages of other
    // cursors.
    if (code == NTM_CURS_MSG_MOUNTED && !r->data.cursors[0]) r->data.cursors[0] = c;
    if (r->data.cursors[0] != c) return 0;
    if (code == NTM_CURS_MSG_MOUNT_REFUSED) return fail(r, KELD_XMLI_E_CURSOR, "Failed to open destinations cursor"), 0;
    if (code == NTM_CURS_MSG_MOUNTED) {
        // A query that could not be made leaves c->query null, which the test before the key is
        // set catches.
        if (!c->query) NTM_CURS_SET_QUERY(c, NTM_QUERY_NEW(&c->desc));
        STR255 name;
        STR_C2P(st->target.c_str(), name);
        if (!c->query || !NTM_QUERY_SET_KEY_VALUE_EXT(c->query, kName, NTM_KEY_EQUAL, name, nullptr, 0))
            return fail(r, KELD_XMLI_E_QUERY_KEY, "Failed to set query for destinations cursor"), 0;
        if (!NTM_CURS_QUERY(c, nullptr, 0)) fail(r, KELD_XMLI_E_CURSOR, "Failed to start query for destination");
        return 0;
    }
    if (code != NTM_CURS_MSG_QUERY_DONE) return 0;
    // Only record 0 is looked at below, so of several destinations with the same name the first
    // one returned is used.
    if (!NTM_CURS_RECORD_COUNT(c, 0))
        return fail(r, KELD_XMLI_E_NO_DESTINATION, "dropTarget element contains unknown destination: " + st->target), 0;
    if (!KELD_UTIL_DEST_IS_DROPTARGET(c, 0))
        return fail(r, KELD_XMLI_E_NOT_DROP_TARGET, st->target + " is not a drop target destination"), 0;
    st->destination = NTM_CURS_RECORD_GET_ID(c, 0, 0);
    destinationFound(r, st);
    return 0;
}

void sendTo(KELD_XMLI_REQUEST *r)
{
    const std::string target = cut(_KELD_XMLI_TOOLS_CONTENT(_KELD_XMLI_TOOLS_CHILD(r->job, "dropTarget")), kTargetMax);
    if (target.empty()) return fail(r, KELD_XMLI_E_ELEMENT, "sendTo element has no or empty dropTarget element");
    auto *st = new (std::nothrow) SendTo;
    if (!st) return fail(r, KELD_XMLI_E_MEMORY, "Unable to allocate memory for sendTo data");
    st->target = target;
    // The request owns the state from here on, before the cursor is opened, because
    // destinationsHook ignores messages until it finds the state.
    r->data.state = st;
    r->data.stateDispose = disposeSendTo;
    // Opening the cursor can run the hook, which can end the request. The id is kept so that r is
    // looked up again and the old pointer is not used.
    const uint32_t id = r->id;
    NTM_CURS *c = _KELD_XMLI_CURS_NEW(KELDREM_BASE_ID, kDestTable, kDestCursorFlags, destinationsHook, id);
    r = _KELD_XMLI_REQUEST_FIND(id);
    if (!r) return;   // ended while the cursor mounted
    if (!c) return fail(r, KELD_XMLI_E_CURSOR, "Failed to open destinations cursor");
    r->data.cursors[0] = c;
}

} // namespace

void _KELD_XMLI_JOB_LOGGING(KELD_XMLI_REQUEST *r)
{
    // A fault code still 0 after setCrossPoint means success. The job has no callbacks, so it is
    // answered or failed before this returns.
    KELD_XMLI_FAULT fault{};
    setCrossPoint(r, &fault);
    if (fault.code) _KELD_XMLI_HANDLE_ERROR(r, fault.code, fault.text);
    else _KELD_XMLI_GROUP_JOB_NEXT(r);
}

void _KELD_XMLI_JOB_SCRIPT(KELD_XMLI_REQUEST *r) { sendTo(r); }
