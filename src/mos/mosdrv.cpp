/*
 * mosdrv.cpp -- the newsroom driver's core (mosdrv.h): start, idle and
 * stop, the message block, reply ids, objects, the application's sends
 * and postponed answers, and the connection and job lists they work on.
 *
 * Sends only queue jobs; the connections module's job machine sends them
 * when their connection is up. Answers go through the connections module
 * in place (gMOS_CLS).
 */
#include "mos/mosdrv.h"

#include <cstdio>
#include <cstring>

#include "comm/xmlparse.h"
#include "core/calendar.h"
#include "core/msgqueue.h"
#include "core/strings.h"
#include "mos/mosro.h"
#include "mos/moswindows.h"

// Keeps the one driver record and moves work between the application and the connections. A send
// copies its arguments into a block of its own and queues it as a job on a matching client
// connection, which owns it until the job is removed. A postponed answer leaves a reply id on the
// connection or on a list job, and the application's later call finds its way back by that id.
// Start, idle and stop reach the connections through the descriptor in place, testing each member
// before the call. The record must be in gMOS before preferences, parser and connections start.
MOS_DRIVER *gMOS;
const MOS_CLS_MODULE *gMOS_CLS;

namespace {

constexpr uint32_t kNew = MEM_F_ALLOC | MEM_F_CLEAR;
const uint8_t kParserName[] = "\x16MOS (Received Message)";
// Split in two literals because d and e are hex digits: joined, the escape would run on into the
// text. The first byte is the length, 11.
const uint8_t kDescription[] = "\x0b" "description";

uint32_t sConnectionIds;

// Works only because link is the first member of each listed record: the link's address is then
// the record's own. The cast does not check it.
template <class T> T *next(const T *node) { return reinterpret_cast<T *>(node->link.next); }

void memoryFault(const char *what) { CP_CORE_ERRORC("Newsroom driver: out of memory", -108, what); }

bool sameNcs(const uint8_t *a, const uint8_t *b) { return a && b && STR_COMPARE(a, b) == 0; }

// The first client connection of that kind and NCS.
MOS_CONNECTION *firstClient(MOS_DRIVER *d, uint32_t kind, const uint8_t *ncsID)
{
    for (MOS_CONNECTION *c = d->connections; c; c = next(c))
        if (c->kind == kind && sameNcs(c->ncsID, ncsID)) return c;
    return nullptr;
}

// Queues a job on the first upper-port client connection of the NCS; the
// data is the job's from then on (freed here when it cannot be queued).
int32_t queueUpper(const uint8_t *ncsID, uint32_t kind, void *data)
{
    MOS_DRIVER *d = gMOS;
    MOS_CONNECTION *c = d && ncsID ? firstClient(d, MOS_CONN_CLIENT_UPPER, ncsID) : nullptr;
    if (!c || !_MOS_CLS_CONNECTION_JOB_ADD(c, kind, data, 0)) {
        MEM_DISPOSE_PTR(&data);
        return 0;
    }
    return 1;
}

template <class T> T *newRecord(const char *what)
{
    auto *r = static_cast<T *>(MEM_NEW_PTR(sizeof(T), kNew));
    if (!r) memoryFault(what);
    return r;
}

// Data is typed only by the job's kind, so a kind whose data owns further blocks needs a case
// here; the default frees one flat block.
void freeJobData(MOS_JOB *job)
{
    switch (job->kind) {
    case MOS_JOB_MOS_OBJ: {
        auto *o = static_cast<MOS_OBJECT *>(job->data);
        MOS_OBJECT_DISPOSE(&o);
        break;
    }
    case MOS_JOB_MOS_LIST_ALL: {
        auto *l = static_cast<MOS_LIST_ALL *>(job->data);
        while (l && l->nodes) {
            MOS_LIST_ALL_NODE *n = l->nodes;
            MOS_OBJECT_DISPOSE(&n->object);
            MEM_LLD_UNLINK(n, &l->nodes);
            MEM_DISPOSE_PTR(&n);
        }
        MEM_DISPOSE_PTR(&l);
        break;
    }
    default: MEM_DISPOSE_PTR(&job->data); break;
    }
    // The typed cases free through a local copy of the pointer, which would leave this one
    // dangling.
    job->data = nullptr;
}

// The list of a list-mode job: null when the job is unknown or its list
// already ended.
MOS_LIST_ALL *openList(uint32_t replyId)
{
    MOS_JOB *job = _MOS_CLS_CONNECTION_JOB_FIND_BY_REPLY_ID(gMOS, replyId);
    auto *l = job ? static_cast<MOS_LIST_ALL *>(job->data) : nullptr;
    if (!l || l->endSent) return nullptr;
    // The head's prev link leads to the last node. Once that is the end marker the list is closed,
    // even if the end has not yet been sent: after objects A, B and the marker, a third object and
    // a second end are both refused.
    if (l->nodes && reinterpret_cast<MOS_LIST_ALL_NODE *>(l->nodes->link.prev)->end) return nullptr;
    return l;
}

// On 0 the object stays the caller's to free. A null object makes the end marker.
int32_t appendNode(MOS_LIST_ALL *l, MOS_OBJECT *object)
{
    auto *n = static_cast<MOS_LIST_ALL_NODE *>(MEM_LLD_CREATE_END(&l->nodes, sizeof(MOS_LIST_ALL_NODE), kNew));
    if (!n) {
        memoryFault("object list");
        return 0;
    }
    n->object = object;
    n->end = object ? 0 : 1;
    return 1;
}

// The element a postponed answer names in the log.
const char *pendingName(uint32_t kind)
{
    switch (kind) {
    case MOS_EV_RO_CREATE: return "roCreate";
    case MOS_EV_RO_DELETE: return "roDelete";
    case MOS_EV_RO_REPLACE: return "roReplace";
    case MOS_EV_RO_METADATA_REPLACE: return "roMetadataReplace";
    case MOS_EV_RO_READY_TO_AIR: return "roReadyToAir";
    case MOS_EV_STORIES_APPENDED: return "roStoryAppend";
    case MOS_EV_STORIES_INSERTED: return "roStoryInsert";
    case MOS_EV_STORIES_DELETED: return "roStoryDelete";
    case MOS_EV_STORY_MOVED: return "roStoryMove";
    case MOS_EV_STORIES_SWAPPED: return "roStorySwap";
    case MOS_EV_STORIES_MOVED: return "roStoryMoveMultiple";
    case MOS_PENDING_STORY_REPLACE: return "roStoryReplace";
    default: return nullptr;
    }
}

void logText(MOS_CONNECTION *c, const char *text)
{
    const MOS_CLS_MODULE &cls = _MOS_CLS_IN_PLACE();
    if (!cls.log) return;
    uint8_t p[256];
    STR_C2P(text, p);
    cls.log(c, p);
}

}   // namespace

MOS_DRIVER *_MOS_GET(void) { return gMOS; }

const MOS_CLS_MODULE &_MOS_CLS_IN_PLACE(void)
{
    // All members are null, so callers test the member they want and never the descriptor itself.
    static const MOS_CLS_MODULE kNone{};
    return gMOS_CLS ? *gMOS_CLS : kNone;
}

int32_t MOS_INIT(MOS_HOOK hook, uintptr_t reference, uint32_t user)
{
    if (gMOS) return 1;
    if (!hook) return 0;
    MOS_DRIVER *d = newRecord<MOS_DRIVER>("driver");
    if (!d) return 0;
    d->hook = hook;
    d->reference = reference;
    d->user = user;
    d->replyCounter = 1;
    d->block = 1;
    // Set before the steps that can fail: MOS_KILL works on gMOS and returns at once when it is
    // null, so a failed start would otherwise leave the record allocated.
    gMOS = d;
    MOS_PREFS_LOAD();

    d->parser = XML_PARSE_INIT(kParserName, XML_F_HIDDEN);
    if (!d->parser || !XML_PARSE_ELEMENT_SCAN_ADD(d->parser, kDescription, _MOS_XML_PARSE_DESCRIPTION_HOOK, 0)) {
        CP_CORE_ERRORC("Newsroom driver: no message parser", -1, "MOS_INIT");
        MOS_KILL();
        return 0;
    }
    if (const MOS_CLS_MODULE &cls = _MOS_CLS_IN_PLACE(); cls.init && !cls.init(d)) {
        CP_CORE_ERRORC("Newsroom driver: the connections did not start", -1, "MOS_INIT");
        MOS_KILL();
        return 0;
    }
    MOS_WIND_RO_LIST_OPEN(d);   // without it the driver runs all the same
    const int32_t r = CPT_GET_GMT_OFFSET(&d->gmtOffset, &d->gmtEast);
    if (!r) {
        CP_CORE_ERRORC("Newsroom driver: no offset from GMT", -1, "MOS_INIT");
        MOS_KILL();
    }
    return r;
}

// Also the way out of a failed start, so members may still be null or empty here. The connections
// go after the module's kill, the loop taking whatever that left in the list, and the record
// itself goes last, once gMOS no longer points at it.
void MOS_KILL(void)
{
    MOS_DRIVER *d = gMOS;
    if (!d) return;
    _MOS_RO_DISPOSE_ALL(d);
    if (d->parser) XML_PARSE_KILL(d->parser);
    d->parser = nullptr;
    const MOS_CLS_MODULE &cls = _MOS_CLS_IN_PLACE();
    if (cls.kill) cls.kill(d);
    while (d->connections) _MOS_CLS_CONNECTION_DISPOSE(d, d->connections);
    MOS_WIND_RO_LIST_CLOSE(d);
    MEM_DISPOSE_PTR(&d->ncs);
    gMOS = nullptr;
    MEM_DISPOSE_PTR(&d);
}

void MOS_IDLE(void)
{
    MOS_DRIVER *d = gMOS;
    if (!d) return;
    const MOS_CLS_MODULE &cls = _MOS_CLS_IN_PLACE();
    // Set when the block is cleared, so the held messages are taken up from the idle and not
    // inside the application's own call, and before the module's regular idle.
    if (d->heldPending) {
        if (cls.resolveBlocked) cls.resolveBlocked(d);
        d->heldPending = 0;
    }
    if (cls.idle) cls.idle(d);
}

const char *MOS_GET_MOS_ID_CSTRING(void) { return gMOS ? gMOS->settings.mosID : nullptr; }

uint8_t MOS_GET_MESSAGE_BLOCK(void) { return gMOS ? gMOS->block : 1; }

int32_t MOS_SET_MESSAGE_BLOCK(int32_t on)
{
    MOS_DRIVER *d = gMOS;
    if (!d) return 0;
    d->block = on ? 1 : 0;
    // Setting the block again before the next idle withdraws the mark, so that idle does not
    // resolve held messages.
    d->heldPending = on ? 0 : 1;
    return 1;
}

MOS_OBJECT *MOS_OBJECT_CREATE(void) { return newRecord<MOS_OBJECT>("object"); }

MOS_OBJECT *MOS_OBJECT_COPY(const MOS_OBJECT *object)
{
    if (!object) return nullptr;
    MOS_OBJECT *o = MOS_OBJECT_CREATE();
    if (!o) return nullptr;
    *o = *object;
    // The struct copy shares the source's description. Cleared at once, it cannot be freed through
    // the copy if the allocation below fails.
    o->description = nullptr;
    if (object->description) {
        o->description = static_cast<char *>(MEM_COPY_PTR(object->description, MEM_F_ALLOC));
        if (!o->description) {
            memoryFault("object description");
            MOS_OBJECT_DISPOSE(&o);
        }
    }
    return o;
}

void MOS_OBJECT_DISPOSE(MOS_OBJECT **object)
{
    if (!object || !*object) return;
    MEM_DISPOSE_PTR(&(*object)->description);
    MEM_DISPOSE_PTR(object);
}

int32_t MOS_SEND_MOS_OBJECT(const uint8_t *ncsID, const MOS_OBJECT *object, int32_t all)
{
    MOS_DRIVER *d = gMOS;
    if (!d || !object || (!ncsID && !all)) return 0;
    // No connections at all counts as success, but connections of which none matches give 0, the
    // start value of r.
    if (!d->connections) return 1;
    int32_t r = 0;
    for (MOS_CONNECTION *c = d->connections; c; c = next(c)) {
        if (c->kind != MOS_CONN_CLIENT_LOWER || (!all && !sameNcs(c->ncsID, ncsID))) continue;
        MOS_OBJECT *copy = MOS_OBJECT_COPY(object);
        // Each connection gets its own copy, since its job frees it. On a refusal the loop stops
        // with 0, while copies already queued on earlier connections stay queued.
        r = copy ? _MOS_CLS_CONNECTION_JOB_ADD(c, MOS_JOB_MOS_OBJ, copy, 0) : 0;
        if (!r) {
            MOS_OBJECT_DISPOSE(&copy);
            return 0;
        }
    }
    return r;
}

int32_t MOS_SEND_RO_REQUEST(const uint8_t *ncsID, const uint8_t *roID)
{
    if (!gMOS || !ncsID || !roID) return 0;
    auto *data = static_cast<uint8_t *>(MEM_NEW_PTR(MOS_ID_MAX + 1, kNew));
    if (!data) {
        memoryFault("roReq");
        return 0;
    }
    _MOS_STR_FIELD(data, roID, MOS_ID_MAX);
    return queueUpper(ncsID, MOS_JOB_RO_REQ, data);
}

int32_t MOS_SEND_RO_REQUEST_DESCRIPTIONS(const uint8_t *ncsID)
{
    return gMOS && ncsID ? queueUpper(ncsID, MOS_JOB_RO_REQ_ALL, nullptr) : 0;
}

int32_t MOS_SEND_RO_ITEM_STATUS(const uint8_t *ncsID, const MOS_RUNNING_ORDER *ro, const MOS_STORY *story,
                                const MOS_ITEM *item, uint32_t status, const CPT *time, const uint8_t *objID)
{
    if (!gMOS || !ncsID || !ro || !story || !time) return 0;
    auto *s = newRecord<MOS_ITEM_STATUS>("roItemStat");
    if (!s) return 0;
    s->itemFlag = 1;
    _MOS_STR_FIELD(s->roID, ro->desc.roID, MOS_ID_MAX);
    _MOS_STR_FIELD(s->storyID, story->storyID, MOS_ID_MAX);
    if (item) _MOS_STR_FIELD(s->itemID, item->itemID, MOS_ID_MAX);
    // An explicit objID wins over the item's own; with neither an item nor an objID the field gets
    // null as its source.
    _MOS_STR_FIELD(s->objID, objID ? objID : item ? item->objID : nullptr, MOS_ID_MAX);
    s->status = status;
    s->time = *time;
    return queueUpper(ncsID, MOS_JOB_RO_ITEM_STAT, s);
}

int32_t MOS_SEND_OCTEXT_RO_AIR_RESET(const uint8_t *ncsID)
{
    return gMOS && ncsID ? queueUpper(ncsID, MOS_JOB_AIR_RESET, nullptr) : 0;
}

int32_t MOS_SEND_OCTEXT_RO_ON_AIR(const uint8_t *ncsID, const uint8_t *roID, const CPT *time)
{
    if (!gMOS || !ncsID || !roID || !time) return 0;
    auto *a = newRecord<MOS_ON_AIR>("octext_roOnAir");
    if (!a) return 0;
    _MOS_STR_FIELD(a->roID, roID, MOS_ID_MAX);
    a->start = *time;
    return queueUpper(ncsID, MOS_JOB_ON_AIR, a);
}

int32_t MOS_SEND_OCTEXT_STORY_AIRED(const uint8_t *ncsID, const uint8_t *storyID, uint32_t duration)
{
    if (!gMOS || !ncsID || !storyID) return 0;
    auto *a = newRecord<MOS_STORY_AIRED>("octext_storyAired");
    if (!a) return 0;
    _MOS_STR_FIELD(a->storyID, storyID, MOS_ID_MAX);
    a->duration = duration;
    return queueUpper(ncsID, MOS_JOB_STORY_AIRED, a);
}

int32_t MOS_REQUEST_OBJECT_DONE(uint32_t replyId, MOS_OBJECT *object, int32_t found)
{
    MOS_DRIVER *d = gMOS;
    if (!d || !object || replyId == 0) return 0;
    MOS_CONNECTION *c = _MOS_CLS_CONNECTION_FIND_BY_REPLY_ID(d, replyId);
    // The id must belong to an object request: an id from a running-order event is turned away and
    // stays pending.
    if (!c || c->pendingKind != MOS_EV_OBJECT_REQUEST) return 0;
    // Cleared before answering, so the same id cannot be answered twice.
    c->pendingReplyId = 0;
    if (found) {
        const MOS_CLS_MODULE &cls = _MOS_CLS_IN_PLACE();
        if (cls.replyMosObject) cls.replyMosObject(c, object);
        return 1;
    }
    // The application's own object is changed here and sent back as the refusal, so the caller
    // finds its revision, status and description overwritten.
    object->objRev = 0;
    object->status = MOS_STATUS_NACK;
    STR_C2P("Object not found", object->statusDescription);
    const MOS_CLS_MODULE &cls = _MOS_CLS_IN_PLACE();
    if (cls.replyMosAck) cls.replyMosAck(c, object);
    return 1;
}

int32_t MOS_REQUEST_ALL_OBJECT_APPEND(uint32_t replyId, const MOS_OBJECT *object)
{
    if (!gMOS || !object || replyId == 0) return 0;
    MOS_LIST_ALL *l = openList(replyId);
    if (!l) return 0;
    MOS_OBJECT *copy = MOS_OBJECT_COPY(object);
    if (copy && appendNode(l, copy)) return 1;
    MOS_OBJECT_DISPOSE(&copy);
    return 0;
}

int32_t MOS_REQUEST_ALL_DONE(uint32_t replyId)
{
    if (!gMOS || replyId == 0) return 0;
    MOS_LIST_ALL *l = openList(replyId);
    return l ? appendNode(l, nullptr) : 0;
}

int32_t MOS_RO_UPDATE_DONE(uint32_t replyId, uint8_t *status, int32_t ok)
{
    MOS_DRIVER *d = gMOS;
    // A missing status is accepted only with ok, where the answer is a plain OK and status is not
    // read.
    if (!d || replyId == 0 || (!status && !ok)) return 0;
    MOS_CONNECTION *c = _MOS_CLS_CONNECTION_FIND_BY_REPLY_ID(d, replyId);
    if (!c) return 0;
    char line[64];
    if (const char *name = pendingName(c->pendingKind))
        snprintf(line, sizeof line, "\r\n\r\n<%s> processed", name);
    else
        snprintf(line, sizeof line, "\r\n\r\nMOS message %u processed", unsigned(c->pendingKind));
    logText(c, line);
    c->pendingReplyId = 0;
    uint8_t okText[3] = {2, 'O', 'K'};
    const uint8_t *answer = okText;
    if (!ok) {
        // Written into the caller's buffer, which must therefore be writable and have room for the
        // text.
        if (status[0] == 0) STR_C2P("Unknown error", status);
        answer = status;
    }
    const MOS_CLS_MODULE &cls = _MOS_CLS_IN_PLACE();
    if (cls.replyRoAck) cls.replyRoAck(c, c->pendingRoID, answer);
    return 1;
}

int32_t MOS_WRITE_LOG(uint32_t replyId, const uint8_t *text)
{
    MOS_DRIVER *d = gMOS;
    if (!d) return 0;
    // With the detail log off this succeeds before looking at the text or the id, so the caller
    // need not test the setting.
    if (!d->settings.detailLog) return 1;
    if (!text) return 0;
    MOS_CONNECTION *c = _MOS_CLS_CONNECTION_FIND_BY_REPLY_ID(d, replyId);
    if (!c) return 0;
    const MOS_CLS_MODULE &cls = _MOS_CLS_IN_PLACE();
    if (cls.log) cls.log(c, text);
    return 1;
}

int32_t _MOS_CALL_HOOK(MOS_DRIVER *driver, MOS_CONNECTION *c, uint32_t code, uintptr_t a, uintptr_t b, uintptr_t c3)
{
    static const uint8_t kNoNcs[1] = {0};
    if (!driver || !driver->hook) return MOS_ANSWER_REFUSED;
    return driver->hook(driver->settings.mosID, c ? c->ncsID : kNoNcs, code, a, b, c3, driver->reference);
}

void _MOS_PARAM_INIT(MOS_STORY_CHANGE *record)
{
    if (!record) return;
    std::memset(record, 0, sizeof *record);
    record->index = -1;
    record->secondIndex = -1;
}

uint32_t _MOS_REPLY_GET_ID(void)
{
    MOS_DRIVER *d = gMOS;
    if (!d) return 0;
    // Stepping past 0 on overflow keeps 0 free to mean no reply id: from 4294967295 the counter
    // goes to 0 and at once to 1. The start value of 1 makes 2 the first id.
    if (++d->replyCounter == 0) ++d->replyCounter;
    return d->replyCounter;
}

const MOS_UTC *_MOS_PREFS_UTC_ENABLED(MOS_UTC *out)
{
    MOS_DRIVER *d = gMOS;
    if (!d || !out || !d->settings.utc) return nullptr;
    out->offset = d->gmtOffset;
    out->east = d->gmtEast;
    return out;
}

MOS_CONNECTION *_MOS_CLS_CONNECTION_CREATE(MOS_DRIVER *driver, const uint8_t *ncsID, uint32_t kind)
{
    if (!driver) return nullptr;
    auto *c = static_cast<MOS_CONNECTION *>(MEM_LLD_CREATE_END(&driver->connections, sizeof(MOS_CONNECTION), kNew));
    if (!c) {
        memoryFault("connection");
        return nullptr;
    }
    c->id = ++sConnectionIds;
    c->kind = kind;
    _MOS_STR_FIELD(c->ncsID, ncsID, MOS_ID_MAX);
    c->jobState = MOS_JOB_READY;
    c->messageID = 1;
    return c;
}

void _MOS_CLS_CONNECTION_DISPOSE(MOS_DRIVER *driver, MOS_CONNECTION *c)
{
    if (!driver || !c) return;
    const MOS_CLS_MODULE &cls = _MOS_CLS_IN_PLACE();
    // The transport state goes first, while the record and its job list are still whole for the
    // module to look at.
    if (cls.dispose) cls.dispose(c);
    while (c->jobs) _MOS_CLS_CONNECTION_JOB_REMOVE(c, c->jobs);
    MEM_LLD_UNLINK(c, &driver->connections);
    MEM_DISPOSE_PTR(&c);
}

MOS_CONNECTION *_MOS_CLS_CONNECTION_FIND_BY_REPLY_ID(MOS_DRIVER *driver, uint32_t replyId)
{
    // A pending id of 0 means nothing is owed, so without this test a search for 0 would find the
    // first connection that owes no answer.
    if (!driver || replyId == 0) return nullptr;
    for (MOS_CONNECTION *c = driver->connections; c; c = next(c))
        if (c->pendingReplyId == replyId) return c;
    return nullptr;
}

// The job takes over data only on 1; on 0 the caller still owns it, as queueUpper and
// MOS_SEND_MOS_OBJECT count on.
int32_t _MOS_CLS_CONNECTION_JOB_ADD(MOS_CONNECTION *c, uint32_t kind, void *data, uint32_t replyId)
{
    if (!c) return 0;
    uint32_t held = 0;
    // The count stops at the limit, so a full queue costs 1024 steps at most. With 1023 jobs held
    // one more is taken, with 1024 it is refused.
    for (MOS_JOB *j = c->jobs; j && held < MOS_JOB_QUEUE_MAX; j = next(j)) held++;
    if (held >= MOS_JOB_QUEUE_MAX) {
        if (!c->queueFullSaid) {
            char info[160];
            snprintf(info, sizeof info, "%s: %u jobs wait, more are dropped", STR_TEXT(c->ncsID).c_str(), held);
            CP_CORE_ERRORC("Newsroom driver: job queue full", -1, info);
            c->queueFullSaid = 1;
        }
        return 0;
    }
    c->queueFullSaid = 0;
    auto *job = static_cast<MOS_JOB *>(MEM_LLD_CREATE_END(&c->jobs, sizeof(MOS_JOB), kNew));
    if (!job) {
        memoryFault("job");
        return 0;
    }
    job->kind = kind;
    job->data = data;
    job->replyId = replyId;
    return 1;
}

MOS_JOB *_MOS_CLS_CONNECTION_JOB_FIND_BY_REPLY_ID(MOS_DRIVER *driver, uint32_t replyId)
{
    if (!driver || replyId == 0) return nullptr;
    for (MOS_CONNECTION *c = driver->connections; c; c = next(c)) {
        // List-mode jobs are looked for on lower-port clients alone, and other kinds are passed
        // over even if their reply id is equal.
        if (c->kind != MOS_CONN_CLIENT_LOWER) continue;
        for (MOS_JOB *j = c->jobs; j; j = next(j))
            if (j->kind == MOS_JOB_MOS_LIST_ALL && j->replyId == replyId) return j;
    }
    return nullptr;
}

void _MOS_CLS_CONNECTION_JOB_REMOVE(MOS_CONNECTION *c, MOS_JOB *job)
{
    if (!c || !job) return;
    // Data goes first, as its kind is read from the job. The job must be in this connection's own
    // list, since unlinking it may change that list's head.
    freeJobData(job);
    MEM_LLD_UNLINK(job, &c->jobs);
    MEM_DISPOSE_PTR(&job);
}
