/*
 * xmlireq.cpp -- the XML interface's request documents (see xmlireq.h).
 *
 * Divisions: names of groups and jobs; the request list and errors;
 * handling a request; the walk; completion and disposal; abort, the
 * server connection and the interface's start and end; cursors.
 */
#include "xmli/xmlireq.h"
#include "xmli/xmlitr.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/acmlink.h"
#include "app/acmeng.h"
#include "app/appl.h"
#include "app/clmsess.h"
#include "app/remdata.h"
#include "comm/client.h"
#include "comm/xmlnav.h"
#include "comm/xmlparse.h"
#include "comm/xmlwrite.h"
#include "content/comids.h"
#include "core/async.h"
#include "core/msgqueue.h"
#include "core/strings.h"
#include "xmli/xmlicache.h"
#include "xmli/xmliapp.h"
#include "xmli/xmliclip.h"
#include "xmli/xmlicont.h"
#include "xmli/xmlidb.h"
#include "xmli/xmlilog.h"
#include "xmli/xmlimark.h"
#include "xmli/xmlimat.h"
#include "xmli/xmliproj.h"
#include "xmli/xmliprop.h"
#include "xmli/xmlisub.h"

// Takes XML request documents in and answers each with a reply document. KELD_XMLI_REQUEST_HANDLE
// parses the text into a tree, has prepare check it and schedules startDeferred, which answers a
// recorded error or starts the walk. In the walk, advance picks the next job element,
// _KELD_XMLI_JOB_EXECUTE hands it to its group's function, and that function reports back through
// _KELD_XMLI_GROUP_JOB_NEXT or _KELD_XMLI_HANDLE_ERROR. Requests sit in one global list and are
// looked up again by id after a job has run, because a job may end and free its own request. An
// answered request goes through _KELD_XMLI_CALL_COMPLETION first and _KELD_XMLI_DISPOSE second.
KELD_XMLI_REQUEST *gKELD_XMLIs;
// The last id given out. It is raised before use, so the first request gets 1 and 0 stays free to
// mean that no request was made.
uint32_t gKELD_XMLI_ID;
// Read when a request is prepared; a connection lost after that reaches the running requests
// through abortAll instead.
uint8_t gKELD_XMLI_SERVER_CONNECTED;
// Also marks the interface as started: KELD_XMLI_INIT returns at once while it is set.
uint8_t *gKELD_XMLI_FIELD_DATA;

namespace {

/* ---- names of groups and jobs ------------------------------------------------------------ */

struct JobName {
    uint32_t id;
    const char *name;
};
struct GroupDesc {
    uint32_t id;
    const char *name;
    std::vector<JobName> jobs;
};

// The one table behind both directions, element name to id when parsing and id to name for
// messages. A new job needs its entry here, or the walk passes over its element as unknown.
const std::vector<GroupDesc> &groups(void)
{
    static const std::vector<GroupDesc> kGroups = {
        {KELD_XMLI_GROUP_DATABASE, "database",
         {{KELD_XMLI_JOB_SELECT, "select"}, {KELD_XMLI_JOB_SELECT_BY_ID, "selectByID"},
          {KELD_XMLI_JOB_UPDATE, "update"}, {KELD_XMLI_JOB_INSERT, "insert"}, {KELD_XMLI_JOB_DELETE, "delete"}}},
        {KELD_XMLI_GROUP_APPLICATION, "application",
         {{KELD_XMLI_JOB_ABOUT, "about"}, {KELD_XMLI_JOB_CURRENT_USER, "currentUser"},
          {KELD_XMLI_JOB_LOGON_USER, "logonUser"}, {KELD_XMLI_JOB_APPLICATION_FILE, "applicationFile"}}},
        {KELD_XMLI_GROUP_LOGGING, "logging", {{KELD_XMLI_JOB_SET_CROSS_POINT, "setCrossPoint"}}},
        {KELD_XMLI_GROUP_SCRIPT, "script", {{KELD_XMLI_JOB_SEND_TO, "sendTo"}}},
        {KELD_XMLI_GROUP_CONTAINER, "container",
         {{KELD_XMLI_JOB_GET_DEFAULT_CONTAINER, "getDefaultContainer"}, {KELD_XMLI_JOB_GET_CONTAINER, "getContainer"}}},
        {KELD_XMLI_GROUP_PROJECT, "project",
         {{KELD_XMLI_JOB_ADD_OBJECT, "addObject"}, {KELD_XMLI_JOB_REMOVE_OBJECT, "removeObject"},
          {KELD_XMLI_JOB_GET_BIN_LIST, "getBinList"}, {KELD_XMLI_JOB_GET_BIN_TREE, "getBinTree"},
          {KELD_XMLI_JOB_GET_BIN_OBJECTS, "getBinObjects"}}},
        {KELD_XMLI_GROUP_CLIP, "clip",
         {{KELD_XMLI_JOB_VERIFY_NAME, "verifyName"}, {KELD_XMLI_JOB_CREATE_PLACEHOLDER, "createPlaceholder"}}},
        {KELD_XMLI_GROUP_MATERIAL, "material", {{KELD_XMLI_JOB_REGISTER, "register"}}},
        {KELD_XMLI_GROUP_MARKER, "marker",
         {{KELD_XMLI_JOB_GET_MARKER_LIST, "getMarkerList"}, {KELD_XMLI_JOB_SET_MARKER, "setMarker"}}},
        {KELD_XMLI_GROUP_PROPERTY, "property",
         {{KELD_XMLI_JOB_GET_PROPERTY, "getProperty"}, {KELD_XMLI_JOB_SET_PROPERTY, "setProperty"}}},
    };
    return kGroups;
}

constexpr const char *kUnknown = "unknown";

// A node's name as text (names are exact, case included).
bool nameIs(const XML_NODE *node, const char *name)
{
    // Names in the tree are length-prefixed: "error" matches when byte 0 is 5 and the next five
    // bytes are equal. Comparing the length first keeps "select" from matching "selectByID".
    const XML_ITEM *d = XML_ITEM_OF(node);
    const size_t n = strlen(name);
    return d && node->kind == XML_K_ELEMENT && d->name[0] == n && memcmp(d->name + 1, name, n) == 0;
}

const GroupDesc *groupOf(const XML_NODE *node)
{
    for (const GroupDesc &g : groups())
        if (nameIs(node, g.name)) return &g;
    return nullptr;
}

// Returns 0 for an element that is not a job of this group, which works because job ids start at
// 1.
uint32_t jobOf(const GroupDesc &g, const XML_NODE *node)
{
    for (const JobName &j : g.jobs)
        if (nameIs(node, j.name)) return j.id;
    return 0;
}

const GroupDesc *groupById(uint32_t id)
{
    for (const GroupDesc &g : groups())
        if (g.id == id) return &g;
    return nullptr;
}

// _KELD_XMLI_GROUP_ELEMENT_IDENTIFY / _GET_NEXT: from node on, the first
// that is a group element.
XML_NODE *groupFrom(XML_NODE *node, uint32_t *id)
{
    // Unknown siblings are skipped without an error as long as a known group follows. When none
    // does, *id keeps its old value, so callers must test the returned node and not the id.
    for (; node; node = node->next)
        if (const GroupDesc *g = groupOf(node)) {
            *id = g->id;
            return node;
        }
    return nullptr;
}

// _KELD_XMLI_JOB_ELEMENT_IDENTIFY / _GET_NEXT: from node on, the first
// that is a job of the group.
XML_NODE *jobFrom(uint32_t groupId, XML_NODE *node, uint32_t *id)
{
    // Only the given group's own names count: a "select" element inside "project" is passed over
    // like any unknown one.
    const GroupDesc *g = groupById(groupId);
    if (!g) return nullptr;
    for (; node; node = node->next)
        if (const uint32_t j = jobOf(*g, node)) {
            *id = j;
            return node;
        }
    return nullptr;
}

// Indexed by the group id itself, hence one slot more than there are groups: ids 1 to 10 are used
// and slot 0 stays empty. A null entry means the built-in function runs.
KELD_XMLI_JOB_PROC sOverride[KELD_XMLI_GROUP_COUNT + 1];

// The cast holds only while link is the first member of KELD_XMLI_REQUEST.
KELD_XMLI_REQUEST *nextOf(const KELD_XMLI_REQUEST *r) { return reinterpret_cast<KELD_XMLI_REQUEST *>(r->link.next); }

void log(const char *text, int32_t code, const char *info, uint32_t level = CP_MSG_LEVEL_ERROR)
{
    CP_CORE_MESSAGEC(text, code, info, KELD_XMLI_LOCATION, 0, level);
}

void requestInfo(const KELD_XMLI_REQUEST *r, char (&info)[48])
{
    // The array is passed by reference, so sizeof gives its 48 bytes here and not the size of a
    // pointer.
    snprintf(info, sizeof info, "request %u", r->id);
}

void setPString(uint8_t *dst, const char *text)
{
    STR_C2P(text, dst);
}

/* ---- handling a request ------------------------------------------------------------------ */

// The root's attributes: externalID kept, version made "1312"; the first unreadable
// attribute ends the examination. Whether the root had a version.
bool examineRoot(KELD_XMLI_REQUEST *r, XML_PARSER *parser, XML_NODE *root)
{
    bool hadVersion = false;
    const XML_ITEM *d = XML_ITEM_OF(root);
    for (uint32_t i = 0; d && i < d->attributeCount; i++) {
        const uint8_t *name = nullptr, *value = nullptr;
        if (!XML_NAVIGATE_GET_ELEMENT_ATTRIBUTE(parser, root, i, &name, &value) || !name) {
            _KELD_XMLI_ERROR_SET(r, KELD_XMLI_E_TREE, "Failed to get root element attribute");
            break;
        }
        if (STR_TEXT(name) == "externalID") {
            // Copied into the request because an error reply empties the tree before it writes the
            // attribute back.
            if (value && value[0]) STR_COPY(r->externalId, value);
        } else if (STR_TEXT(name) == "version") {
            hadVersion = true;
            uint8_t version[256];
            setPString(version, KELD_XMLI_VERSION);
            // A successful reply is this same tree, so the version the caller sent is overwritten
            // in place with the interface's own.
            if (!_XML_ATTRIBUTE_SET_VALUE(XML_ITEM_OF(root), i, version)) {
                _KELD_XMLI_ERROR_SET(r, KELD_XMLI_E_TREE, "Failed to set root element version attribute");
                break;
            }
        }
    }
    return hadVersion;
}

// Parses and checks the document; errors are kept for the deferred answer.
void prepare(KELD_XMLI_REQUEST *r, const void *text, uint32_t length)
{
    XML_PARSER *parser = _KELD_XMLI_REQUEST_XML(r);
    if (!XML_PARSE_DATA(parser, text, length)) {
        int32_t code = 0;
        const uint8_t *why = XML_GET_LAST_ERROR_STRING_AND_CODE(&code);
        // The parser's own number is kept apart from r->error, which becomes -10; the completion
        // receives both.
        r->parserError = uint32_t(code);
        _KELD_XMLI_ERROR_SET(r, KELD_XMLI_E_PARSE, why ? STR_TEXT(why).c_str() : nullptr);
        return;
    }
    XML_NODE *root = XML_NAVIGATE_GET_ELEMENT(parser, nullptr, 0, nullptr, nullptr, nullptr);
    // Runs before the root's name is checked, so a document with the wrong root still gets its
    // externalID back in the error reply.
    const bool hadVersion = root && examineRoot(r, parser, root);
    if (!nameIs(root, KELD_XMLI_ROOT)) {
        _KELD_XMLI_ERROR_SET(r, KELD_XMLI_E_ELEMENT, "Invalid XML root element");
        return;
    }
    if (!hadVersion) {
        uint8_t name[16], value[16];
        setPString(name, "version");
        setPString(value, KELD_XMLI_VERSION);
        if (_XML_ATTRIBUTE_ADD(XML_ITEM_OF(root), name, value) < 0)
            _KELD_XMLI_ERROR_SET(r, KELD_XMLI_E_TREE, "Failed to set root element version attribute");
    }
    // Only the first known group is found here. Later groups, and the jobs inside any group, are
    // looked for when the walk gets to them, so a mistake there shows up after earlier jobs have
    // run.
    r->group = groupFrom(root->child, &r->groupId);
    if (!r->group)
        _KELD_XMLI_ERROR_SET(r, KELD_XMLI_E_ELEMENT,
                             (std::string(KELD_XMLI_ROOT) + " element has no or unknown element(s)").c_str());
    for (XML_NODE *c = root->child; c; c = c->next)
        if (nameIs(c, "error")) {
            // An "error" element the caller sent would otherwise come back in a successful reply
            // and read as a failure. The loop stops after the removal, since c can no longer be
            // used to reach the next sibling.
            XML_NAVIGATE_REMOVE_ELEMENT(parser, c, 1);
            break;
        }
    // Tested last: as the first error wins, a document with a fault of its own reports that fault
    // and not the missing connection.
    if (!gKELD_XMLI_SERVER_CONNECTED)
        _KELD_XMLI_ERROR_SET(r, KELD_XMLI_E_NOT_CONNECTED, "No connection with KELD Zorezirevu Server");
}

// The deferred start: _KELD_XMLI_INIT_FAILED_DEFERRED or _INIT_DONE_DEFERRED.
void startDeferred(uintptr_t id, uintptr_t, uintptr_t, uintptr_t)
{
    // The request may have been aborted between its scheduling and this call, so it is found by id
    // and its absence is normal.
    KELD_XMLI_REQUEST *r = _KELD_XMLI_REQUEST_FIND(uint32_t(id));
    if (!r) return;
    if (r->error) {
        _KELD_XMLI_CALL_COMPLETION(r);
        _KELD_XMLI_DISPOSE(r);
        return;
    }
    _KELD_XMLI_GROUP_JOB_NEXT(r);
}

/* ---- the walk ------------------------------------------------------------------------------ */

// Moves to the next job to run: true with r->job set, false when the
// request ended (answered and disposed: with an error or after its last job).
bool advance(KELD_XMLI_REQUEST *r)
{
    // No job is current on the first call, which goes straight to the first job of the group that
    // prepare found. For a "database" group with "select" and "update", then a "clip" group with
    // "verifyName", the calls give select, update, verifyName, and the fourth call answers the
    // request.
    if (r->job) {
        // What the finished job held is released before the next one starts, so each job begins
        // with empty job data.
        _KELD_XMLI_JOB_DATA_DISPOSE(r);
        r->job = jobFrom(r->groupId, r->job->next, &r->jobId);
        if (r->job) return true;
        r->jobId = 0;
        r->group = groupFrom(r->group->next, &r->groupId);
        if (!r->group) {
            // No error is set on this path, so the reply is the tree with the results the jobs
            // wrote into it.
            _KELD_XMLI_CALL_COMPLETION(r);
            _KELD_XMLI_DISPOSE(r);
            return false;
        }
    }
    // A group must hold at least one known job. If "database" ran its jobs and an empty "project"
    // follows, the whole request ends with -12 and the error document replaces the results already
    // in the tree.
    r->job = jobFrom(r->groupId, r->group->child, &r->jobId);
    if (r->job) return true;
    const std::string text = STR_TEXT(XML_ITEM_OF(r->group)->name) + " element has no or unknown element(s)";
    _KELD_XMLI_HANDLE_ERROR(r, KELD_XMLI_E_ELEMENT, text.c_str());
    return false;
}

} // namespace

/* ---- names ------------------------------------------------------------------------------- */

const char *_KELD_XMLI_TOOLS_GROUP_TO_STRING(uint32_t groupId)
{
    const GroupDesc *g = groupById(groupId);
    return g ? g->name : kUnknown;
}

const char *_KELD_XMLI_TOOLS_JOB_TO_STRING(uint32_t jobId)
{
    // Job ids are unique across groups, so the id alone finds the name.
    for (const GroupDesc &g : groups())
        for (const JobName &j : g.jobs)
            if (j.id == jobId) return j.name;
    return kUnknown;
}

/* ---- the request list and errors --------------------------------------------------------- */

KELD_XMLI_REQUEST *_KELD_XMLI_REQUEST_FIND(uint32_t id)
{
    for (KELD_XMLI_REQUEST *r = gKELD_XMLIs; r; r = nextOf(r))
        if (r->id == id) return r;
    return nullptr;
}

XML_PARSER *_KELD_XMLI_REQUEST_XML(const KELD_XMLI_REQUEST *r)
{
    return r ? _KELD_XMLI_OBJECT_CONTROLLER_GET_XML(r->tree) : nullptr;
}

void _KELD_XMLI_ERROR_SET(KELD_XMLI_REQUEST *r, int32_t code, const char *text)
{
    // 0 in r->error means no error, so a code passed here must not be 0 if it is to count as one.
    if (!r || r->error) return;
    r->error = code;
    setPString(r->errorText, text && text[0] ? text : "Unknown error");
}

void _KELD_XMLI_HANDLE_ERROR(KELD_XMLI_REQUEST *r, int32_t code, const char *text)
{
    // The request is gone when this returns, so a job function must return without touching r
    // again. If an error was recorded earlier, that one is answered and not the code passed here.
    if (!r) return;
    _KELD_XMLI_ERROR_SET(r, code, text);
    _KELD_XMLI_CALL_COMPLETION(r);
    _KELD_XMLI_DISPOSE(r);
}

/* ---- handling ---------------------------------------------------------------------------- */

uint32_t KELD_XMLI_REQUEST_HANDLE(const void *text, uint32_t length, KELD_XMLI_COMPLETION completion,
                                  uintptr_t refcon)
{
    if (!text || !completion) return 0;
    // The record is zeroed, which is the starting state the rest relies on: not done, no error, no
    // current job, nothing held in the job data.
    auto *r = static_cast<KELD_XMLI_REQUEST *>(
        MEM_LLD_CREATE_END(&gKELD_XMLIs, sizeof(KELD_XMLI_REQUEST), MEM_F_ALLOC | MEM_F_CLEAR));
    if (!r) {
        log("Out of memory for a request", KELD_XMLI_E_MEMORY, "");
        return 0;
    }
    r->id = ++gKELD_XMLI_ID;
    r->completion = completion;
    r->refcon = refcon;
    r->tree = _KELD_XMLI_OBJECT_CONTROLLER_ALLOC(KELD_XMLI_OBJ_XML, 0, nullptr, r->id);
    if (!r->tree) {
        // Disposal does not call the completion, so returning 0 keeps the promise that no answer
        // will come.
        _KELD_XMLI_DISPOSE(r);
        return 0;
    }
    // Errors found here are only recorded. The caller still gets an id, and the failure arrives
    // through the completion from startDeferred.
    prepare(r, text, length);
    const uint32_t id = r->id;
    // Only the id travels to the callback, never the address, as the record may be freed before
    // the callback runs.
    if (!CP_ASYNC_NEW_DEFERRED_CALLBACK(0, id, 0, 0, 0, startDeferred)) {
        log("The start of a request was not scheduled", KELD_XMLI_E_MEMORY, "");
        _KELD_XMLI_DISPOSE(r);
        return 0;
    }
    return id;
}

/* ---- the walk ------------------------------------------------------------------------------ */

void _KELD_XMLI_GROUP_JOB_NEXT(KELD_XMLI_REQUEST *r)
{
    // A request whose completion has been called is about to be disposed by whoever called it, so
    // the walk must not go on.
    if (!r || r->done) return;
    if (r->running) {
        // A job finished at once, inside _KELD_XMLI_JOB_EXECUTE: the loop
        // below goes on when it returns.
        r->advance = 1;
        return;
    }
    // Kept in a local because r may be freed during the job, and the id is then the only way to
    // ask whether the request still exists.
    const uint32_t id = r->id;
    for (;;) {
        // On false the request is already answered and freed, so r must not be used.
        if (!advance(r)) return;
        // Both flags are set up before the job runs, because a job that finishes at once calls
        // back into this function, which then only sets advance and returns. Three such jobs take
        // three passes of this loop and no deeper stack.
        r->running = 1;
        r->advance = 0;
        _KELD_XMLI_JOB_EXECUTE(r);
        r = _KELD_XMLI_REQUEST_FIND(id);
        if (!r) return;
        // Cleared before a waiting job is left alone, so that its later call from a callback
        // enters the loop itself and does not merely set advance.
        r->running = 0;
        if (!r->advance) return;   // the job waits for a callback
    }
}

void _KELD_XMLI_JOB_OVERRIDE(uint32_t groupId, KELD_XMLI_JOB_PROC proc)
{
    // Ids outside 1 to 10 are ignored, which keeps the write inside the array.
    if (groupId >= 1 && groupId <= KELD_XMLI_GROUP_COUNT) sOverride[groupId] = proc;
}

void _KELD_XMLI_JOB_EXECUTE(KELD_XMLI_REQUEST *r)
{
    // While a logon is under way (its dialog open) nobody is logged on yet:
    // a job acting for a user is answered so at once, not held until the
    // dialog closes.
    if (gKELD_CLM_LOGON_IN_PROGRESS && r->groupId != KELD_XMLI_GROUP_APPLICATION) {
        _KELD_XMLI_HANDLE_ERROR(r, KELD_XMLI_E_NOBODY_LOGGED_ON, "No user logged on");
        return;
    }
    // Beside the access-manager server the jobs reach the engines of this
    // process directly, through no pipe the server checks: every job but
    // the application group's acts for the user logged on here, and needs one.
    if (gKELDACM_ENG && r->groupId != KELD_XMLI_GROUP_APPLICATION) {
        const KELDACM_CLIENT_INFO *info = KELDCLM_GET_CURRENT_INFO();
        // A user id of 0 counts as nobody logged on, the same as having no info.
        if (!info || !info->userId) {
            _KELD_XMLI_HANDLE_ERROR(r, KELD_XMLI_E_NOBODY_LOGGED_ON, "No user logged on");
            return;
        }
    }
    // Looked up after the logon checks, so a replaced group function is held to the same
    // conditions as a built-in one.
    if (KELD_XMLI_JOB_PROC p = r->groupId <= KELD_XMLI_GROUP_COUNT ? sOverride[r->groupId] : nullptr) {
        p(r);
        return;
    }
    switch (r->groupId) {
    // The groups' job functions come here as they are built.
    case KELD_XMLI_GROUP_DATABASE: _KELD_XMLI_JOB_DB(r); return;
    case KELD_XMLI_GROUP_APPLICATION: _KELD_XMLI_JOB_APPLICATION(r); return;
    case KELD_XMLI_GROUP_LOGGING: _KELD_XMLI_JOB_LOGGING(r); return;
    case KELD_XMLI_GROUP_SCRIPT: _KELD_XMLI_JOB_SCRIPT(r); return;
    case KELD_XMLI_GROUP_CONTAINER: _KELD_XMLI_JOB_CONTAINER(r); return;
    case KELD_XMLI_GROUP_PROJECT: _KELD_XMLI_JOB_PROJECT(r); return;
    case KELD_XMLI_GROUP_CLIP: _KELD_XMLI_JOB_CLIP(r); return;
    case KELD_XMLI_GROUP_MATERIAL: _KELD_XMLI_JOB_MATERIAL(r); return;
    case KELD_XMLI_GROUP_MARKER: _KELD_XMLI_JOB_MARKER(r); return;
    case KELD_XMLI_GROUP_PROPERTY: _KELD_XMLI_JOB_PROPERTY(r); return;
    default: break;
    }
    // Reached by a group that is in the name table but has no case above, so the two must be
    // extended together.
    const std::string text = std::string(_KELD_XMLI_TOOLS_JOB_TO_STRING(r->jobId)) + " element is not supported";
    _KELD_XMLI_HANDLE_ERROR(r, KELD_XMLI_E_ELEMENT, text.c_str());
}

void _KELD_XMLI_JOB_DATA_DISPOSE(KELD_XMLI_REQUEST *r)
{
    if (!r) return;
    KELD_XMLI_JOB_DATA &d = r->data;
    // Taken by reference so that the slot in the job data, and not a copy of the pointer, is
    // handed to the dispose call.
    for (NTM_CURS *&c : d.cursors)
        if (c) NTM_CURS_DISPOSE(&c);
    for (KELD_XMLI_OBJECT_CONTROLLER *&o : d.objects) {
        _KELD_XMLI_OBJECT_CONTROLLER_FREE(o);
        o = nullptr;
    }
    MEM_DISPOSE_PTR(&d.block);
    if (d.state) {
        // A state that owns further resources must come with its own stateDispose; without one
        // only the single memory block is released.
        if (d.stateDispose) d.stateDispose(d.state);
        else MEM_DISPOSE_PTR(&d.state);
    }
    // Clears counters and pointers together. Disposal runs again when the request itself goes, and
    // must then find nothing left to release.
    d = {};
}

/* ---- completion and disposal ------------------------------------------------------------- */

namespace {

// The error document in the emptied tree; what fails is logged and the
// document goes as far as it got.
void buildErrorDocument(KELD_XMLI_REQUEST *r, XML_PARSER *parser)
{
    char info[48];
    requestInfo(r, info);
    // From here on r->group and r->job no longer point at usable nodes. What the reply needs, the
    // external id and the error text, lives in the request record.
    XML_PARSE_CLEAR(parser);
    uint8_t name[256], value[256];
    setPString(name, KELD_XMLI_ROOT);
    XML_NODE *root = XML_NAVIGATE_ADD_ELEMENT(parser, nullptr, name, nullptr);
    if (!root) {
        // The codes -1 to -6 logged in this function tell its failing steps apart. They go to the
        // log only; the reply carries r->error.
        log("Failed to create root element", -1, info);
        return;
    }
    if (r->externalId[0]) {
        setPString(name, "externalID");
        if (!XML_NAVIGATE_ADD_ELEMENT_ATTRIBUTE(parser, root, nullptr, name, r->externalId))
            log("Failed to add externalID attribute to root element", -2, info);
    }
    setPString(name, "version");
    setPString(value, KELD_XMLI_VERSION);
    if (!XML_NAVIGATE_ADD_ELEMENT_ATTRIBUTE(parser, root, nullptr, name, value))
        log("Failed to add version attribute to root element", -6, info);
    const std::string text = STR_TEXT(r->errorText);
    // The error element takes this block over when it is created, so it is freed here only if that
    // fails.
    char *content = static_cast<char *>(MEM_COPY_MEM(text.c_str(), uint32_t(text.size() + 1), MEM_F_ALLOC));
    if (!content) log("Failed to create memory for error message", -5, info);
    setPString(name, "error");
    XML_NODE *error = XML_NAVIGATE_ADD_ELEMENT(parser, root, name, content);
    if (!error) {
        MEM_DISPOSE_PTR(&content);
        log("Failed to create error element", -3, info);
        return;
    }
    setPString(name, "code");
    // Builds a length-prefixed number by hand: for -12 the text goes in from byte 1 and byte 0
    // becomes 3.
    snprintf(reinterpret_cast<char *>(value + 1), sizeof value - 1, "%d", r->error);
    value[0] = uint8_t(strlen(reinterpret_cast<char *>(value + 1)));
    if (!XML_NAVIGATE_ADD_ELEMENT_ATTRIBUTE(parser, error, nullptr, name, value))
        log("Failed to add code attribute to error element", -4, info);
}

} // namespace

void _KELD_XMLI_CALL_COMPLETION(KELD_XMLI_REQUEST *r)
{
    if (!r || r->done) return;
    // Set before the completion runs, so a completion that aborts its own request finds it done
    // and returns, instead of freeing the record while it is still in use here.
    r->done = 1;
    XML_PARSER *parser = _KELD_XMLI_REQUEST_XML(r);
    char info[48];
    requestInfo(r, info);
    if (r->error) {
        log(STR_TEXT(r->errorText).c_str(), r->error, info);
        buildErrorDocument(r, parser);
    }
    uint32_t size = 0;
    void *text = XML_TO_TEXT(parser, &size);
    if (!text) log("The reply was not written", KELD_XMLI_E_MEMORY, info);
    const uint32_t parserError = r->error == KELD_XMLI_E_PARSE ? r->parserError : 0;
    // Called even when the reply could not be written, with null text and length 0, so a
    // completion must be ready for both.
    r->completion(r->id, text, text ? size : 0, r->refcon, parserError, r->error);
    MEM_DISPOSE_PTR(&text);
}

void _KELD_XMLI_DISPOSE(KELD_XMLI_REQUEST *r)
{
    if (!r) return;
    // Job data and tree are released while the record is still valid; unlinking comes last. No
    // completion is called here, so a caller that owes an answer must give it first.
    _KELD_XMLI_JOB_DATA_DISPOSE(r);
    _KELD_XMLI_OBJECT_CONTROLLER_FREE(r->tree);
    r->tree = nullptr;
    MEM_LLD_DELETE(r, &gKELD_XMLIs);
}

/* ---- abort, the server connection, start and end ----------------------------------------- */

namespace {

// Every request in progress answered with the error and disposed.
void abortAll(int32_t code, const char *text)
{
    std::vector<uint32_t> ids;
    // Ids are collected before anything is aborted, because a completion may change the list while
    // it is being walked. An id that has gone by its turn is ignored by the abort.
    for (KELD_XMLI_REQUEST *r = gKELD_XMLIs; r; r = nextOf(r)) ids.push_back(r->id);
    for (uint32_t id : ids) KELD_XMLI_REQUEST_ABORT(id, 1, code, text);
}

// Whether this station reaches the access-manager server now (this
// process is that server, or its connection is open).
uint8_t serverReached(void)
{
    if (KELD_APPL_IS_MODULE_LOCAL(KELD_MOD_ACCESS)) return 1;
    return gKELDACM_CLIENT && CLS_CLIENT_IS_ONLINE(gKELDACM_CLIENT) ? 1 : 0;
}

} // namespace

void KELD_XMLI_REQUEST_ABORT(uint32_t id, int32_t withReply, int32_t code, const char *text)
{
    KELD_XMLI_REQUEST *r = _KELD_XMLI_REQUEST_FIND(id);
    // A request inside its completion is left alone, since the code that called the completion
    // disposes it.
    if (!r || r->done) return;
    if (withReply) {
        // Code 0 has to be replaced: r->error would stay 0 and the unfinished tree would go out as
        // a successful reply.
        _KELD_XMLI_ERROR_SET(r, code ? code : KELD_XMLI_E_ABORTED, text ? text : "Request aborted by KELD");
        _KELD_XMLI_CALL_COMPLETION(r);
    }
    _KELD_XMLI_DISPOSE(r);
}

void KELD_XMLI_SERVER_CONNECTION_STATE_SET(int32_t connected)
{
    // Changed before the abort, so a new request made from one of the completions is already
    // refused as not connected.
    gKELD_XMLI_SERVER_CONNECTED = connected ? 1 : 0;
    if (connected) return;
    abortAll(KELD_XMLI_E_CONNECTION_LOST, "Lost connection with KELD Zorezirevu server");
    // Comes after the abort, so that the requests have given back their trees and job objects
    // before the cache is emptied.
    _KELD_XMLI_OBJECT_CONTROLLER_KILL();
}

void KELD_XMLI_INIT(void)
{
    if (gKELD_XMLI_FIELD_DATA) return;
    gKELD_XMLI_FIELD_DATA = static_cast<uint8_t *>(MEM_NEW_PTR(KELD_XMLI_FIELD_DATA_SIZE, MEM_F_ALLOC | MEM_F_CLEAR));
    if (!gKELD_XMLI_FIELD_DATA) {
        log("Out of memory for the field data", KELD_XMLI_E_MEMORY, "");
        return;
    }
    // Set before the interface is started below, as prepare refuses requests while it is 0.
    gKELD_XMLI_SERVER_CONNECTED = serverReached();
    log("KELD XML Interface: Running engine", 0, "V 1.3.1.2", CP_MSG_LEVEL_MESSAGE);
    if (_KELD_XMLI_INTERFACE_INIT()) {
        KELD_XMLI_PREFS_LOAD();
        _KELD_XMLI_INTERFACE_SETUP();
    }
}

void KELD_XMLI_KILL(void)
{
    // Running requests are answered first, while the field buffer and the object cache they may
    // use still exist; the cache goes last.
    abortAll(KELD_XMLI_E_QUIT, "KELD application quited");
    _KELD_XMLI_SUB_KILL();
    _KELD_XMLI_INTERFACE_KILL();
    MEM_DISPOSE_PTR(&gKELD_XMLI_FIELD_DATA);
    _KELD_XMLI_OBJECT_CONTROLLER_KILL();
}

/* ---- cursors -------------------------------------------------------------------------------- */

NTM_CURS *_KELD_XMLI_CURS_NEW(uint32_t baseId, uint32_t tableId, uint32_t flags, NTM_CURS_HOOK_PROC hook,
                              uintptr_t refcon)
{
    // Maps each base to the server module that owns it. Each base appears once, so the loop
    // returns at the first match whether or not the cursor opens, and only an unlisted base gets
    // past it.
    static const struct {
        uint32_t base, module;
    } kOwners[] = {
        {KELD_COM_BASE_ID, KELDACM_CONN_CONTENT}, {KELD_EVM_BASE_ID, KELDACM_CONN_EVENT},
        {KELDACM_BASE_ID, KELDACM_CONN_ACCESS},   {CP_FOURCC("KLDH"), KELDACM_CONN_HARDWARE},
        {KELDREM_BASE_ID, KELDACM_CONN_RESOURCE}, {CP_FOURCC("KLDB"), KELDACM_CONN_BATCH},
        {CP_FOURCC("KLDP"), KELDACM_CONN_RENDER},
    };
    char info[48];
    snprintf(info, sizeof info, "base %08X table %08X", baseId, tableId);
    for (const auto &o : kOwners) {
        if (o.base != baseId) continue;
        CLS_CLIENT *conn = KELDACM_CLIENT_CONNECTION(nullptr, o.module);
        if (!conn) {
            log("A request's cursor needs the server's connection", KELD_XMLI_E_CURSOR, info);
            return nullptr;
        }
        // The two flags are added whatever the caller passes, so a job cannot ask for a cursor
        // without them.
        NTM_CURS *c = NTM_CURS_NEW(baseId, tableId, flags | NTM_CURS_F_RAW | NTM_CURS_F_MOUNT_NO_WAIT, conn, hook, refcon);
        if (!c) log("A request's cursor was not opened", KELD_XMLI_E_CURSOR, info);
        return c;
    }
    log("A request reaches no base but the server's", KELD_XMLI_E_CURSOR, info);
    return nullptr;
}
