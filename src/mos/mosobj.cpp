/*
 * mosobj.cpp -- object, machine-information, heartbeat and extension
 * messages (mosobj.h).
 */
#include "mos/mosobj.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "comm/xmlparse.h"
#include "core/async.h"
#include "core/strings.h"
#include "mos/mosdrv.h"
#include "mos/mosmsg.h"
#include "mos/mosro.h"
#include "mos/moswire.h"

namespace {

// Turns received object, machine-information and heartbeat messages into application hook calls
// and answers, and builds the matching outgoing messages plus the octext ones. A parse handler
// walks the children of its message element, fills a temporary object or record, and lets the hook
// decide the outcome. Most answers are built as text and sent on the connection the request came
// in on; a full object list is instead queued as a job on the lower-port client connection of the
// same NCS. A message that fails to parse is logged and gets no answer. Builders append to the
// caller's string and start with the common envelope, which they or a matching end call must
// close.
const char kParseError[] = "\r\n\r\nERROR: Could not parse message";

// The cast relies on the list holding nothing but nodes of type T; the null link at the end comes
// back as null and stops the loop.
template <class T> T *next(const T *node) { return reinterpret_cast<T *>(node->link.next); }

// Digits need no escaping, so the value is written directly: "objTB" with 25 gives
// <objTB>25</objTB>.
void addNumber(std::string &text, const char *name, uint32_t value)
{
    text += std::string("<") + name + ">" + std::to_string(value) + "</" + name + ">";
}

void addTime(std::string &text, const char *name, const CPT *time)
{
    // Large enough for any length-prefixed string: one length byte and up to 255 characters.
    uint8_t value[256];
    MOS_UTC u;
    _MOS_TOOLS_CPT_TO_STRING(time, _MOS_PREFS_UTC_ENABLED(&u), value);
    _MOS_XML_ADD(text, name, value);
}

// An element without data counts as success and leaves *time as the caller set it; false is
// returned only for text that cannot be converted. The UTC preference is the same one addTime
// writes with, so both directions agree.
bool readTime(const char *data, CPT *time)
{
    MOS_UTC u;
    return !data || _MOS_TOOLS_STRING_TO_CPT(data, _MOS_PREFS_UTC_ENABLED(&u), time);
}

// Builds the whole text before sending, so the object need only live until this returns. The zero
// passed on marks the answer as not being a heartbeat.
void reply(MOS_CONNECTION *c, void (*build)(const MOS_CONNECTION *, const MOS_OBJECT *, std::string &),
           const MOS_OBJECT *object)
{
    std::string text;
    build(c, object, text);
    _MOS_MSG_REPLY(c, text, 0);
}

// For answers that concern no particular object: the zeroed object makes objID empty and objRev 0,
// leaving just the status and its description.
void mosAck(MOS_CONNECTION *c, uint32_t status, const char *description)
{
    MOS_OBJECT o{};
    o.status = status;
    STR_C2P(description, o.statusDescription);
    reply(c, _MOS_XML_CREATE_MOS_ACK, &o);
}

// The lower-port client connection of the same NCS that is connected.
MOS_CONNECTION *lowerClient(const MOS_CONNECTION *c)
{
    for (MOS_CONNECTION *k = gMOS->connections; k; k = next(k))
        if (k->kind == MOS_CONN_CLIENT_LOWER && k->pipeState == MOS_PIPE_CONNECTED &&
            STR_COMPARE(k->ncsID, c->ncsID) == 0)
            return k;
    return nullptr;
}

// The time element: the application's time, else the clock's.
void addTimeElement(std::string &text)
{
    CPT now{};
    // A zero result from the hook means the application supplied no time. No connection is passed,
    // as the time belongs to none.
    if (!_MOS_CALL_HOOK(gMOS, nullptr, MOS_EV_TIME, reinterpret_cast<uintptr_t>(&now), 0, 0)) CP_ASYNC_CLOCK_TIME(&now);
    addTime(text, "time", &now);
}

}   // namespace

// The leading elements have a fixed order: objSlug, an optional objGroup, objType, objTB. After
// these, the rest may come in any order and unknown ones are skipped. The object is owned here and
// disposed of on every path once it exists.
void _MOS_XML_PARSE_MOS_OBJECT_CREATE(MOS_CONNECTION *c, XML_NODE *m)
{
    MOS_OBJECT *o = MOS_OBJECT_CREATE();
    if (!o) return;
    XML_NODE *n = _MOS_EL_FIRST(m);
    bool ok = _MOS_EL_IS(n, "objSlug") && _MOS_EL_DATA(n);
    if (ok) {
        _MOS_EL_TAKE(o->objSlug, _MOS_EL_DATA(n), MOS_ID_MAX);
        n = _MOS_EL_NEXT(n);
        if (_MOS_EL_IS(n, "objGroup")) {
            // The group itself may be empty, but the element after it must carry data.
            _MOS_EL_TAKE(o->objGroup, _MOS_EL_DATA(n), MOS_ID_MAX);
            n = _MOS_EL_NEXT(n);
            ok = _MOS_EL_DATA(n) != nullptr;
        }
    }
    ok = ok && _MOS_EL_IS(n, "objType") && _MOS_EL_DATA(n);
    if (ok) {
        _MOS_TOOLS_STRING_TO_OBJECT_TYPE(_MOS_EL_DATA(n), &o->type);
        n = _MOS_EL_NEXT(n);
        ok = _MOS_EL_IS(n, "objTB") && _MOS_EL_DATA(n);
    }
    if (ok) {
        o->objTB = uint32_t(strtoul(_MOS_EL_DATA(n), nullptr, 10));
        // The loop also ends at the first unreadable time, which rejects the whole message.
        for (n = _MOS_EL_NEXT(n); n && ok; n = _MOS_EL_NEXT(n)) {
            const char *d = _MOS_EL_DATA(n);
            if (_MOS_EL_IS(n, "objDur")) o->objDur = d ? uint32_t(strtoul(d, nullptr, 10)) : 0;
            else if (_MOS_EL_IS(n, "time")) ok = readTime(d, &o->created);
            else if (_MOS_EL_IS(n, "createdBy")) _MOS_EL_TAKE(o->createdBy, d, MOS_ID_MAX);
            else if (_MOS_EL_IS(n, "description") && d) {
                // Frees the copy from an earlier description, so a repeated element does not leak
                // and the last non-empty one wins.
                MEM_DISPOSE_PTR(&o->description);
                o->description = static_cast<char *>(MEM_COPY_PTR(d, MEM_F_ALLOC));
            }
        }
    }
    if (!ok) {
        _MOS_MSG_LOG(c, kParseError);
        MOS_OBJECT_DISPOSE(&o);
        return;
    }
    // Receives the application's reason as a length-prefixed string; it stays empty if the hook
    // writes nothing.
    uint8_t status[MOS_ID_MAX + 1] = {0};
    if (_MOS_CALL_HOOK(gMOS, c, MOS_EV_OBJECT_CREATE, reinterpret_cast<uintptr_t>(o),
                       reinterpret_cast<uintptr_t>(status), 0) == MOS_ANSWER_DONE) {
        _MOS_MSG_LOG(c, "\r\n\r\nObject created");
        o->status = MOS_STATUS_ACK;
        // On success the description carries the new object's ID, which the hook is expected to
        // have put into objID.
        _MOS_STR_FIELD(o->statusDescription, o->objID, MOS_ID_MAX);
    } else {
        _MOS_MSG_LOG(c, "\r\n\r\nERROR: Could not create object");
        o->status = MOS_STATUS_NACK;
        // Cleared so that a refusal never names an object, even if the hook had already filled in
        // an ID.
        o->objID[0] = 0;
        _MOS_STR_FIELD(o->statusDescription, status, MOS_ID_MAX);
    }
    reply(c, _MOS_XML_CREATE_MOS_ACK, o);
    MOS_OBJECT_DISPOSE(&o);
}

// The application either fills the object at once, refuses, or postpones its answer under the
// reply id. The object is disposed of in all three cases, so an application that answers later
// must not keep the pointer.
void _MOS_XML_PARSE_MOS_REQUEST_OBJECT(MOS_CONNECTION *c, XML_NODE *m)
{
    XML_NODE *n = _MOS_EL_FIRST(m);
    if (!_MOS_EL_IS(n, "objID") || !_MOS_EL_DATA(n)) {
        _MOS_MSG_LOG(c, kParseError);
        return;
    }
    MOS_OBJECT *o = MOS_OBJECT_CREATE();
    if (!o) return;
    _MOS_EL_TAKE(o->objID, _MOS_EL_DATA(n), MOS_ID_MAX);
    // Stored before the hook runs, so the connection already knows the id and kind of the request
    // while the application handles it.
    c->pendingReplyId = _MOS_REPLY_GET_ID();
    c->pendingKind = MOS_EV_OBJECT_REQUEST;
    const int32_t r =
        _MOS_CALL_HOOK(gMOS, c, MOS_EV_OBJECT_REQUEST, reinterpret_cast<uintptr_t>(o), 0, c->pendingReplyId);
    // Any immediate answer ends the wait; only a postponed one leaves the id set for the later
    // reply.
    if (r != MOS_ANSWER_LATER) c->pendingReplyId = 0;
    if (r == MOS_ANSWER_DONE) {
        _MOS_MSG_LOG(c, "\r\n\r\nObject found");
        reply(c, _MOS_XML_CREATE_MOS_OBJECT, o);
    } else if (r != MOS_ANSWER_LATER) {
        _MOS_MSG_LOG(c, "\r\n\r\nERROR: Object not found");
        mosAck(c, MOS_STATUS_NACK, "Object not found");
    }
    MOS_OBJECT_DISPOSE(&o);
}

void _MOS_XML_PARSE_MOS_REQUEST_ALL(MOS_CONNECTION *c, XML_NODE *m)
{
    XML_NODE *n = _MOS_EL_FIRST(m);
    if (!_MOS_EL_IS(n, "pause") || !_MOS_EL_DATA(n)) {
        _MOS_MSG_LOG(c, "\r\n\r\nERROR: Could not parse message (expected <pause> or no data in element)");
        return;
    }
    // Looked up before the application is asked, because objects travel on the lower port in
    // either mode and a query without that connection would have nowhere to send them.
    MOS_CONNECTION *lower = lowerClient(c);
    if (!lower) {
        _MOS_MSG_LOG(c, "\r\n\r\nERROR: No appropriate lower port connection found");
        mosAck(c, MOS_STATUS_NACK, "No appropriate lower port connection found");
        return;
    }
    const bool pauseZero = atoi(_MOS_EL_DATA(n)) == 0;
    // The setting inverts the meaning of pause. With it off, pause 0 asks for one mosListAll and
    // pause 5 for separate mosObj messages; with it on, 0 gives separate messages and 5 the list.
    // Text that is not a number reads as 0.
    const bool listMode = gMOS->settings.oldStyleReqAll ? !pauseZero : pauseZero;
    if (!listMode) {
        if (_MOS_CALL_HOOK(gMOS, c, MOS_EV_ALL_OBJECTS, 0, 0, 0) == MOS_ANSWER_DONE) {
            _MOS_MSG_LOG(c, "\r\n\r\nSending <mosObj> messages for all objects on lower port");
            mosAck(c, MOS_STATUS_ACK, "");
        } else {
            _MOS_MSG_LOG(c, "\r\n\r\nERROR: Could not initiate query");
            mosAck(c, MOS_STATUS_NACK, "Could not initiate query for all objects");
        }
        return;
    }
    // The same id goes to the application's query and to the queued job, which ties the results to
    // the list being sent.
    const uint32_t rid = _MOS_REPLY_GET_ID();
    if (_MOS_CALL_HOOK(gMOS, c, MOS_EV_ALL_OBJECTS_LIST, 0, 0, rid) != MOS_ANSWER_DONE) {
        mosAck(c, MOS_STATUS_NACK, "Could not initiate query for all objects");
        return;
    }
    auto *list = static_cast<MOS_LIST_ALL *>(MEM_NEW_PTR(sizeof(MOS_LIST_ALL), MEM_F_ALLOC | MEM_F_CLEAR));
    // Once the job is added the list belongs to the queue and must not be touched here; if adding
    // fails it is still ours and is freed below.
    if (!list || !_MOS_CLS_CONNECTION_JOB_ADD(lower, MOS_JOB_MOS_LIST_ALL, list, rid)) {
        MEM_DISPOSE_PTR(&list);
        _MOS_MSG_LOG(c, "\r\n\r\nINTERNAL ERROR: Could not add <mosListAll> to lower port queue");
        mosAck(c, MOS_STATUS_NACK, "Failed to add mosListAll message to lower port queue");
        return;
    }
    _MOS_MSG_LOG(c, "\r\n\r\nSending <mosListAll> message for all objects on lower port");
    mosAck(c, MOS_STATUS_ACK, "");
}

void _MOS_XML_PARSE_HEARTBEAT(MOS_CONNECTION *c, XML_NODE *m)
{
    if (!_MOS_EL_IS(_MOS_EL_FIRST(m), "time")) {
        _MOS_MSG_LOG(c, "\r\n\r\nERROR: Could not parse message (expected <time>)");
        return;
    }
    // Only server connections answer. On a client connection the incoming heartbeat is itself the
    // answer, and replying would keep the two sides answering each other.
    if (c->kind != MOS_CONN_SERVER_LOWER && c->kind != MOS_CONN_SERVER_UPPER) return;
    std::string text;
    _MOS_XML_CREATE_HEARTBEAT(c, text);
    _MOS_MSG_REPLY(c, text, 1);
}

void _MOS_XML_PARSE_REQUEST_MACHINE_INFO(MOS_CONNECTION *c, XML_NODE *)
{
    std::string text;
    _MOS_XML_CREATE_LIST_MACHINE_INFO(c, text);
    _MOS_MSG_REPLY(c, text, 0);
}

// The elements of the table must all be present in exactly its order, though they may be empty.
// Then come an optional opTime, a required mosRev and any number of others, of which just the
// mosProfile ones are read. Nothing is sent back; the result goes to the application.
void _MOS_XML_PARSE_LIST_MACHINE_INFO(MOS_CONNECTION *c, XML_NODE *m)
{
    MOS_MACHINE_INFO info{};
    struct Field {
        const char *name;
        uint8_t *field;
    };
    // The entries point into info, so the loop stores straight into it; the null field marks the
    // one element read as a time.
    const Field kFields[] = {{"manufacturer", info.manufacturer}, {"model", info.model}, {"hwRev", info.hwRev},
                             {"swRev", info.swRev}, {"DOM", info.dom}, {"SN", info.sn}, {"ID", info.id},
                             {"time", nullptr}};
    XML_NODE *n = _MOS_EL_FIRST(m);
    char line[128];
    for (const Field &f : kFields) {
        if (!_MOS_EL_IS(n, f.name)) {
            snprintf(line, sizeof line, "\r\n\r\nERROR: Could not parse message (expected <%s>)", f.name);
            _MOS_MSG_LOG(c, line);
            return;
        }
        if (f.field) _MOS_EL_TAKE(f.field, _MOS_EL_DATA(n), MOS_ID_MAX);
        else readTime(_MOS_EL_DATA(n), &info.time);
        n = _MOS_EL_NEXT(n);
    }
    if (n && _MOS_EL_IS(n, "opTime")) {
        readTime(_MOS_EL_DATA(n), &info.opTime);
        n = _MOS_EL_NEXT(n);
        if (!n) {
            _MOS_MSG_LOG(c, "\r\n\r\nERROR: Could not parse message (unexpected end of message)");
            return;
        }
    } else if (!n) {
        _MOS_MSG_LOG(c, "\r\n\r\nERROR: Could not parse message (unexpected end of message)");
        return;
    }
    if (!_MOS_EL_IS(n, "mosRev")) {
        _MOS_MSG_LOG(c, "\r\n\r\nERROR: Could not parse message (expected <mosRev>)");
        return;
    }
    _MOS_EL_TAKE(info.mosRev, _MOS_EL_DATA(n), MOS_ID_MAX);
    for (n = _MOS_EL_NEXT(n); n; n = _MOS_EL_NEXT(n)) {
        const uint8_t *name = n->data.name;
        // Names are length-prefixed, so the text starts at name + 1. The name must be longer than
        // the 10 characters of the prefix to have a digit at its end.
        if (name[0] <= 10 || memcmp(name + 1, "mosProfile", 10) != 0) continue;
        const uint8_t digit = name[name[0]];
        const char *d = _MOS_EL_DATA(n);
        // Each supported profile sets the bit of its number: mosProfile0 and mosProfile2 with YES,
        // in any letter case, give profiles 5.
        if (digit >= '0' && digit <= '9' && d && strcasecmp(d, "YES") == 0) info.profiles |= 1u << (digit - '0');
    }
    // The record lives on this stack frame, so the application must copy whatever it wants to
    // keep.
    _MOS_CALL_HOOK(gMOS, c, MOS_EV_MACHINE_INFO, reinterpret_cast<uintptr_t>(&info), 0, 0);
}

void _MOS_XML_CREATE_MOS_ACK(const MOS_CONNECTION *c, const MOS_OBJECT *o, std::string &text)
{
    uint8_t status[256];
    _MOS_XML_CREATE_BEGIN(c, text);
    text += "<mosAck>\r\n\t\t";
    _MOS_XML_ADD(text, "objID", o->objID);
    text += "\r\n\t\t";
    // Larger revisions are sent as the maximum, here and in the object message alike, so both
    // report the same number for one object.
    addNumber(text, "objRev", o->objRev > MOS_OBJ_REV_MAX ? MOS_OBJ_REV_MAX : o->objRev);
    text += "\r\n\t\t";
    MOS_TOOLS_STATUS_TO_STRING(o->status, status);
    _MOS_XML_ADD(text, "status", status);
    text += "\r\n\t\t";
    _MOS_XML_ADD(text, "statusDescription", o->statusDescription);
    text += "\r\n\t</mosAck>\r\n</mos>";
}

void _MOS_XML_CREATE_MOS_OBJECT(const MOS_CONNECTION *c, const MOS_OBJECT *o, std::string &text)
{
    _MOS_XML_CREATE_BEGIN(c, text);
    _MOS_XML_CREATE_MOS_OBJECT_DATA(o, text, 0);
    text += "</mos>";
}

// With bare set, the mosObj tags are left out and only the indented fields are appended, for a
// caller that supplies its own enclosing element.
void _MOS_XML_CREATE_MOS_OBJECT_DATA(const MOS_OBJECT *o, std::string &text, int32_t bare)
{
    static const char kIndent[] = "\r\n\t\t";
    uint8_t value[256];
    if (!bare) text += "<mosObj>\r\n";
    text += "\t\t";
    _MOS_XML_ADD(text, "objID", o->objID);
    text += kIndent;
    _MOS_XML_ADD(text, "objSlug", o->objSlug);
    text += kIndent;
    _MOS_XML_ADD(text, "objGroup", o->objGroup);
    text += kIndent;
    _MOS_TOOLS_OBJECT_TYPE_TO_STRING(o->type, value);
    _MOS_XML_ADD(text, "objType", value);
    text += kIndent;
    addNumber(text, "objTB", o->objTB);
    text += kIndent;
    addNumber(text, "objRev", o->objRev > MOS_OBJ_REV_MAX ? MOS_OBJ_REV_MAX : o->objRev);
    text += kIndent;
    addNumber(text, "objDur", o->objDur);
    text += kIndent;
    MOS_TOOLS_STATUS_TO_STRING(o->status, value);
    _MOS_XML_ADD(text, "status", value);
    text += kIndent;
    text += o->onAir ? "<objAir>READY</objAir>\r\n" : "<objAir>NOT READY</objAir>\r\n";
    bool paths = false;
    // A path counts only if it has both a technical description and a path. The check runs first
    // so that an object with no such entry gets no empty objPaths element.
    for (const MOS_OBJECT_PATH &p : o->paths) paths = paths || (p.techDescription[0] && p.path[0]);
    if (paths) {
        text += "\t\t<objPaths>\r\n";
        for (const MOS_OBJECT_PATH &p : o->paths) {
            if (!p.techDescription[0] || !p.path[0]) continue;
            text += "\t\t\t<objProxyPath techDescription=\"";
            _MOS_XML_ESCAPE_P(p.techDescription, text);
            text += "\">";
            // Prefix and path are written back to back with no separator, so any needed between
            // them must be part of one of the two.
            _MOS_XML_ESCAPE_P(p.prefix, text);
            _MOS_XML_ESCAPE_P(p.path, text);
            text += "</objProxyPath>\r\n";
        }
        text += "\t\t</objPaths>\r\n";
    }
    text += "\t\t";
    _MOS_XML_ADD(text, "createdBy", o->createdBy);
    text += kIndent;
    addTime(text, "created", &o->created);
    text += kIndent;
    _MOS_XML_ADD(text, "changedBy", o->changedBy);
    text += kIndent;
    addTime(text, "changed", &o->changed);
    text += kIndent;
    text += "<description>";
    // Appended unescaped because it is captured message text that may hold markup; escaping it
    // would turn its tags into plain characters.
    if (o->description) text += o->description;
    text += "</description>\r\n";
    if (!bare) text += "\t</mosObj>\r\n";
}

// Leaves both mosListAll and the envelope open; the end builder must be called on the same text to
// close them.
void _MOS_XML_CREATE_MOS_LIST_ALL_BEGIN(const MOS_CONNECTION *c, std::string &text)
{
    _MOS_XML_CREATE_BEGIN(c, text);
    text += "<mosListAll>\r\n";
}

void _MOS_XML_CREATE_MOS_LIST_ALL_END(std::string &text) { text += "\t</mosListAll>\r\n</mos>"; }

void _MOS_XML_CREATE_HEARTBEAT(const MOS_CONNECTION *c, std::string &text)
{
    _MOS_XML_CREATE_BEGIN(c, text);
    text += "<heartbeat>\r\n\t\t";
    addTimeElement(text);
    text += "\r\n\t</heartbeat>\r\n</mos>";
}

void _MOS_XML_CREATE_LIST_MACHINE_INFO(const MOS_CONNECTION *c, std::string &text)
{
    // An event of 0 means the value is not asked of the application but fixed in the loop below.
    struct Field {
        const char *name;
        uint32_t event;
    };
    static const Field kFields[] = {{"manufacturer", MOS_EV_MANUFACTURER}, {"model", MOS_EV_MODEL},
                                    {"hwRev", MOS_EV_HW_REV}, {"swRev", 0}, {"DOM", MOS_EV_DOM},
                                    {"SN", MOS_EV_SN}, {"ID", MOS_EV_ID}};
    _MOS_XML_CREATE_BEGIN(c, text);
    text += "<listMachInfo>";
    for (const Field &f : kFields) {
        // Zeroed for every field, so one the application does not fill goes out as an empty
        // element rather than with the previous value. The element is still sent because the
        // receiving parser above expects each in its place.
        uint8_t value[256] = {0};
        if (f.event) _MOS_CALL_HOOK(gMOS, const_cast<MOS_CONNECTION *>(c), f.event, reinterpret_cast<uintptr_t>(value), 0, 0);
        else STR_C2P("V1.6.3", value);
        text += "\r\n\t\t";
        _MOS_XML_ADD(text, f.name, value);
    }
    text += "\r\n\t\t";
    addTimeElement(text);
    text += "\r\n\t\t<mosRev>V2.8</mosRev>\r\n";
    // Profiles 0 to 4 are announced as supported, 5 and 6 as not.
    for (int i = 0; i <= 6; i++) {
        char line[64];
        snprintf(line, sizeof line, "\t\t<mosProfile%d>%s</mosProfile%d>\r\n", i, i <= 4 ? "YES" : "NO", i);
        text += line;
    }
    text += "\t</listMachInfo>\r\n</mos>";
}

void _MOS_XML_CREATE_REQUEST_MACHINE_INFO(const MOS_CONNECTION *c, std::string &text)
{
    _MOS_XML_CREATE_BEGIN(c, text);
    text += "\r\n\t<reqMachInfo/>\r\n</mos>";
}

void _MOS_XML_CREATE_OCTEXT_RO_AIR_RESET(const MOS_CONNECTION *c, std::string &text)
{
    _MOS_XML_CREATE_BEGIN(c, text);
    text += "<octext_roAirReset/>\r\n</mos>";
}

// The start time passes through addTime and so follows the same UTC preference as the times in
// object messages.
void _MOS_XML_CREATE_OCTEXT_RO_ON_AIR(const MOS_CONNECTION *c, const MOS_ON_AIR *a, std::string &text)
{
    _MOS_XML_CREATE_BEGIN(c, text);
    text += "<octext_roOnAir>\r\n\t\t";
    _MOS_XML_ADD(text, "roID", a->roID);
    text += "\r\n\t\t";
    addTime(text, "roStart", &a->start);
    text += "\r\n\t</octext_roOnAir>\r\n</mos>";
}

// The story is named by its ID alone; the message carries no running-order ID.
void _MOS_XML_CREATE_OCTEXT_STORY_AIRED(const MOS_CONNECTION *c, const MOS_STORY_AIRED *a, std::string &text)
{
    _MOS_XML_CREATE_BEGIN(c, text);
    text += "<octext_storyAired>\r\n\t\t";
    _MOS_XML_ADD(text, "storyID", a->storyID);
    text += "\r\n\t\t";
    addNumber(text, "storyDur", a->duration);
    text += "\r\n\t</octext_storyAired>\r\n</mos>";
}
