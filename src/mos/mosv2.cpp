/*
 * mosv2.cpp -- the version 2 media object (see mosv2.h): its start and
 * stop, the hook the glue calls, the running orders and stories in
 * "MOS DB", and the content clips sent as objects.
 */
#include "mos/mosv2.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/acmlink.h"
#include "app/appl.h"
#include "app/imc.h"
#include "content/comids.h"
#include "core/byteorder.h"
#include "core/msgqueue.h"
#include "core/strings.h"
#include "db/base.h"
#include "db/cursops.h"
#include "db/curshook.h"
#include "db/cursor.h"
#include "db/query.h"
#include "db/table.h"
#include "db/tabledef.h"
#include "engine/comimc.h"
#include "mos/mosdrv.h"
#include "mos/mosro.h"

// The rule gives both tables as read-only, and the zero pair ends the list because the rule
// carries no count.
const KELDACM_TABLE_WRITE kMos2Tables[] = {
    {KELD_MOS_2_RO_TABLE, KELDACM_READ_ONLY},
    {KELD_MOS_2_STORY_TABLE, KELDACM_READ_ONLY},
    {0, 0},
};
const KELDACM_BASE_RULE gKELD_MOS_2_DB_RULE = {KELD_MOS_2_BASE_ID, kMos2Tables};

namespace {

// The array size of 5 is four characters and the terminator, so a code of any other length does
// not compile; "ID  " therefore needs its two trailing spaces.
constexpr uint32_t T(const char (&s)[5]) { return CP_FOURCC(s); }

constexpr uint32_t kName = T("NAME"), kId = T("ID  "), kRo = T("MOSR"), kFlag = T("FLAG"), kDura = T("DURA");
constexpr uint32_t kClipTable = T("CLIP");
// Local cursors of the base, and the content cursor whose echoes arrive raw.
constexpr uint32_t kLocalFlags = NTM_CURS_F_RAW | NTM_CURS_F_EMPTY_QUERY;   // 0x81
// Adds the raw echo bit to 0x81, so clipsHook gets inserts, changes and deletions as plain arrays
// of records or ids.
constexpr uint32_t kClipFlags = kLocalFlags | NTM_CURS_F_RAW_ECHO;           // 0x281
constexpr uint32_t kIndexed = NTM_FIELD_F_INDEXED;

const char kLocation[] = "KELD MOS 2";
const uint8_t kBaseName[] = "\x06" "MOS DB";
const char kObjectPrefix[] = "KELD2_OBJECT_0x";

// One list serves both tables: each row names its table, and dbInit passes the whole list to both
// NTM_BASE_TABLE_UP calls. A story points to its running order by record id ('MOSR'), not by roID
// text. No field holds a story's position.
const NTM_TABLE_FIELD_DEF kFields[] = {
    {KELD_MOS_2_RO_TABLE, kName, "Name", NTM_TYPE_STR63, 0, kIndexed},
    {KELD_MOS_2_RO_TABLE, kId, "ID", NTM_TYPE_STR63, 0, kIndexed},
    {KELD_MOS_2_STORY_TABLE, kName, "Name", NTM_TYPE_STR63, 0, 0},
    {KELD_MOS_2_STORY_TABLE, kId, "ID", NTM_TYPE_STR63, 0, kIndexed},
    {KELD_MOS_2_STORY_TABLE, kRo, "Running Order", NTM_TYPE_RECID, 0, kIndexed},
    {0, 0, nullptr, 0, 0, 0},
};

// The one object of the process, and the generation its replies carry: a
// reply to an object stopped since finds another generation and is dropped.
KELD_MOS_2 *sObject;
// Raised by _KELD_MOS_2_INIT before start sends its request, so the first object runs as
// generation 1 and its successor as 2.
uint32_t sGeneration;

void failed(const char *text, int32_t code, const char *info) { CP_CORE_ERRORC(text, code, info); }

void failedOn(const char *text, const uint8_t *id)
{
    const std::string info = id ? STR_TEXT(id) : std::string();
    CP_CORE_MESSAGEC(text, -1, info.c_str(), kLocation, 0, CP_MSG_LEVEL_ERROR);
}

// A text as the base keeps it: at most 63 characters.
void cut(uint8_t out[64], const uint8_t *text)
{
    // A null text becomes an empty one. Incoming ids must pass through here before they are
    // compared with stored ones: a 70-character roID is held as its first 63 characters and would
    // otherwise never match.
    out[0] = 0;
    if (text) STR_COPY_MAX(out, text, KELD_MOS_2_TEXT_MAX);
}

// The length bytes are compared first, so memcmp only runs when both texts have the same length.
// The match is exact, including case.
bool same(const uint8_t *a, const uint8_t *b) { return a[0] == b[0] && memcmp(a + 1, b + 1, a[0]) == 0; }

// A text field of a record in the cursor's list (or selection), cut.
void textOf(const NTM_CURS *c, int32_t sel, uint32_t field, uint32_t index, uint8_t out[64])
{
    // 256 bytes hold the longest length-prefixed text, one length byte and 255 characters. The
    // buffer starts zeroed, so a field that yields nothing reads as an empty text.
    uint8_t raw[256] = {0};
    NTM_CURS_FIELD_GET(c, sel, field, index, raw, sizeof raw);
    cut(out, raw);
}

int32_t setText(NTM_CURS *c, uint32_t field, const uint8_t *text)
{
    // The size counts the length byte too: "ABC" is written as 4 bytes.
    return NTM_CURS_FIELD_SET_EXTENDED(c, 1, field, 0, text, uint32_t(text[0]) + 1, NTM_CURS_SET_QUIET);
}

/* ---- containers ---- */

KELD_MOS_2_CONTAINER *findContainer(const KELD_MOS_2 *r, const uint8_t *roID)
{
    uint8_t id[64];
    cut(id, roID);
    // Two roIDs that agree in their first 63 characters find the same container.
    for (KELD_MOS_2_CONTAINER *k = r->containers; k; k = reinterpret_cast<KELD_MOS_2_CONTAINER *>(k->link.next))
        if (same(k->roID, id)) return k;
    return nullptr;
}

KELD_MOS_2_CONTAINER *containerById(const KELD_MOS_2 *r, uint32_t recordId)
{
    for (KELD_MOS_2_CONTAINER *k = r->containers; k; k = reinterpret_cast<KELD_MOS_2_CONTAINER *>(k->link.next))
        if (k->recordId == recordId) return k;
    return nullptr;
}

// Closes the stories' cursor before the memory that holds its pointer is freed, and unlinks the
// container first so that the list never leads to freed memory. Callers must not use k, or its
// link, afterwards.
void containerDispose(KELD_MOS_2 *r, KELD_MOS_2_CONTAINER *k)
{
    if (k->stories) NTM_CURS_DISPOSE(&k->stories);
    MEM_LLD_UNLINK(k, &r->containers);
    MEM_DISPOSE_PTR(&k);
}

// A container for the 'MOSR' record at index of the cursor, with its
// stories' cursor and their query; none when one has that record already.
void containerCreate(KELD_MOS_2 *r, uint32_t index)
{
    NTM_CURS *c = r->runningOrders;
    const uint32_t recordId = NTM_CURS_RECORD_GET_ID(c, 0, index);
    // Both the finished query and an added echo lead here, so the same record may be seen twice;
    // the search by record id keeps one container for each running order.
    if (!recordId || recordId == NTM_NONE || containerById(r, recordId)) return;
    auto *k = static_cast<KELD_MOS_2_CONTAINER *>(
        MEM_NEW_PTR(sizeof(KELD_MOS_2_CONTAINER), MEM_F_ALLOC | MEM_F_CLEAR));
    if (!k) {
        failed("Out of memory for a running order's container", -108, kLocation);
        return;
    }
    k->recordId = recordId;
    textOf(c, 0, kId, index, k->roID);
    textOf(c, 0, kName, index, k->name);
    // Linked before its cursor is opened, so a container whose cursor fails stays in the list.
    // Adding or deleting its stories then reports failure on the null cursor.
    MEM_LLD_LINK_BEFORE(k, &r->containers);
    k->stories = NTM_CURS_NEW(KELD_MOS_2_BASE_ID, KELD_MOS_2_STORY_TABLE, kLocalFlags, nullptr, nullptr, 0);
    // Limits the cursor to stories whose 'MOSR' field holds this record id, which is why storyAdd
    // must fill in that field.
    NTM_QUERY *q = k->stories ? NTM_QUERY_BY_FIELD(&k->stories->desc, kRo, &recordId) : nullptr;
    if (!q) {
        failedOn("Cannot open the stories of a running order", k->roID);
        return;
    }
    NTM_CURS_SET_QUERY(k->stories, q);
    NTM_CURS_QUERY(k->stories, nullptr, 1);
}

// Keeps the containers in step with the running orders' records. The functions that write to the
// base leave the container list alone: a new, renamed or deleted record changes it when its
// message arrives here.
int32_t containersHook(NTM_CURS *c, int32_t code, void *param, uintptr_t user)
{
    auto *r = reinterpret_cast<KELD_MOS_2 *>(user);
    const auto *p = static_cast<const NTM_CURS_HOOK_PARAM *>(param);
    switch (code) {
    case NTM_CURS_MSG_QUERY_DONE:
        for (uint32_t i = 0; i < NTM_CURS_RECORD_COUNT(c, 0); i++) containerCreate(r, i);
        break;
    case NTM_CURS_MSG_ECHO_ADDED: containerCreate(r, p->index); break;
    case NTM_CURS_MSG_CHANGED:
        // A running order renamed: the container shows the stored name.
        if (KELD_MOS_2_CONTAINER *k = containerById(r, NTM_CURS_RECORD_GET_ID(c, 0, p->index)))
            textOf(c, 0, kName, p->index, k->name);
        break;
    case NTM_CURS_MSG_ECHO_REMOVED:
        // The container is found by the record id carried in the message, not by an index into the
        // cursor's list.
        if (KELD_MOS_2_CONTAINER *k = containerById(r, p->recordId)) containerDispose(r, k);
        break;
    default: break;
    }
    return 0;
}

// The selection of c made of one record: the list's record at index (it
// keeps its id), or a new one (index < 0).
bool selectOne(NTM_CURS *c, int32_t index)
{
    // List 0 of a cursor is its records and list 1 its selection. Whatever an earlier edit left
    // selected is dropped first, so that writeOne writes one record.
    NTM_CURS_DATA_DISPOSE(c, 1);
    if (index < 0) return NTM_CURS_SELECTION_CREATE(c, 1, 0) != 0;
    return NTM_CURS_RECORD_TO_SELECTION(c, c, uint32_t(index), 0) != 0;
}

// The selection written: over the record it came from, or as a new one.
bool writeOne(NTM_CURS *c, bool modify)
{
    // The caller must pass the same choice it gave selectOne: modify for a record taken from the
    // list, insert for a new one. The selection is dropped whether or not the write succeeded.
    const bool ok = (modify ? NTM_CURS_SELECTION_MODIFY(c, 1) : NTM_CURS_SELECTION_INSERT(c, 1)) != 0;
    NTM_CURS_DATA_DISPOSE(c, 1);
    return ok;
}

// Records a story once in its container: a known storyID with the same slug needs no write, one
// with another slug is changed in place and keeps its record id, and an unknown one is inserted.
// Ids are compared as cut, so two that differ only after character 63 share one record.
bool storyAdd(KELD_MOS_2_CONTAINER *k, const MOS_STORY *story)
{
    NTM_CURS *c = k->stories;
    if (!c) return false;
    uint8_t id[64], name[64], held[64];
    cut(id, story->storyID);
    cut(name, story->storySlug);
    int32_t found = -1;
    for (uint32_t i = 0; found < 0 && i < NTM_CURS_RECORD_COUNT(c, 0); i++) {
        textOf(c, 0, kId, i, held);
        if (same(held, id)) found = int32_t(i);
    }
    if (found >= 0) {
        textOf(c, 0, kName, uint32_t(found), held);
        if (same(held, name)) return true;
    }
    if (!selectOne(c, found)) return false;
    setText(c, kName, name);
    setText(c, kId, id);
    // Ties the story to its running order by record id; without it the story would not match the
    // query of this container's cursor.
    NTM_CURS_FIELD_SET_BY_VAL(c, 1, kRo, 0, k->recordId);
    return writeOne(c, found >= 0);
}

/* ---- objects ---- */

// A field of a record laid out by desc, or null when the descriptor lacks it.
const uint8_t *fieldOf(const NTM_DESC *desc, const uint8_t *record, uint32_t field)
{
    const NTM_FIELD *f = NTM_DESC_FIELD_GET(desc, field);
    return f ? record + f->offset : nullptr;
}

// A descriptor without the 'FLAG' field counts as not published, so none of its clips are offered.
bool published(const NTM_DESC *desc, const uint8_t *record)
{
    const uint8_t *flag = fieldOf(desc, record, kFlag);
    return flag && (NTM_GET<uint32_t>(flag) & KELD_MOS_2_CLIP_PUBLISHED);
}

// A published clip to every NCS, or appended to the listing running.
void offer(KELD_MOS_2 *r, const NTM_DESC *desc, const uint8_t *record, uint32_t status, bool listing)
{
    // Unpublished clips stop here, for listings and for single changes alike.
    if (!published(desc, record)) return;
    MOS_OBJECT *o = MOS_OBJECT_CREATE();
    if (!o) {
        failed("Out of memory for an object", -108, kLocation);
        return;
    }
    _KELD_MOS_2_RECORD_TO_OBJECT(desc, record, status, o);
    // Both conditions count. During a list-mode listing the query's clips join the reply, while an
    // insert or change echoed meanwhile passes listing = false and goes out as a message of its
    // own. With no reply id, the listed clips are sent singly too.
    if (listing && r->listReplyId)
        MOS_REQUEST_ALL_OBJECT_APPEND(r->listReplyId, o);
    else
        MOS_SEND_MOS_OBJECT(nullptr, o, 1);
    MOS_OBJECT_DISPOSE(&o);
}

// A deletion brings just the record id, so there is no flag to test and no name or duration to
// fill in: the object carries its id and the deleted status.
void offerDeleted(uint32_t recordId)
{
    MOS_OBJECT *o = MOS_OBJECT_CREATE();
    if (!o) {
        failed("Out of memory for an object", -108, kLocation);
        return;
    }
    _KELD_MOS_2_RECORD_ID_TO_OBJECT_ID(recordId, o->objID);
    o->status = MOS_STATUS_DELETED;
    MOS_SEND_MOS_OBJECT(nullptr, o, 1);
    MOS_OBJECT_DISPOSE(&o);
}

// This object's part of a list-mode listing is over; the last object to
// finish ends the list.
void listingDone(KELD_MOS_2 *r)
{
    if (!r->listReplyId) return;
    const uint32_t replyId = r->listReplyId;
    // Cleared before the list is ended, so a second call does nothing and clips offered later are
    // not appended to a finished reply.
    r->listReplyId = 0;
    if (_KELD_MOS_LIST_ALL_CAN_SEND_DONE()) MOS_REQUEST_ALL_DONE(replyId);
}

int32_t clipsHook(NTM_CURS *c, int32_t code, void *param, uintptr_t user)
{
    auto *r = reinterpret_cast<KELD_MOS_2 *>(user);
    const auto *p = static_cast<const NTM_CURS_HOOK_PARAM *>(param);
    const uint32_t size = c->desc.d.recordSize;
    switch (code) {
    case NTM_CURS_MSG_RECEIVED:
        // Clips arrive in batches. Each batch is offered and then dropped, so the list holds the
        // current batch rather than the whole content base.
        for (uint32_t i = 0; i < NTM_CURS_RECORD_COUNT(c, 0); i++)
            offer(r, &c->desc, NTM_CURS_RECORD_GET_Nth(c, 0, i), MOS_STATUS_UPDATED, true);
        NTM_CURS_DATA_DISPOSE(c, 0);
        break;
    case NTM_CURS_MSG_QUERY_DONE: listingDone(r); break;
    case NTM_CURS_MSG_RAW_INSERT:
    case NTM_CURS_MSG_RAW_MODIFY: {
        const auto *records = reinterpret_cast<const uint8_t *>(p->item);
        const bool inserted = code == NTM_CURS_MSG_RAW_INSERT;
        for (uint32_t i = 0; records && i < p->count; i++) {
            // Records lie back to back, recordSize bytes each: with a size of 200 the third one
            // starts at byte 400. The record id is the first four bytes.
            const uint8_t *rec = records + size_t(i) * size;
            const uint32_t id = NTM_GET<uint32_t>(rec);
            // A change must name an existing record, so an id of 0 or NTM_NONE is passed over.
            if (!inserted && (!id || id == NTM_NONE)) continue;
            offer(r, &c->desc, rec, inserted ? MOS_STATUS_NEW : MOS_STATUS_UPDATED, false);
        }
        break;
    }
    case NTM_CURS_MSG_RAW_DELETE: {
        // For a deletion the item is an array of record ids, not of records.
        const auto *ids = reinterpret_cast<const uint32_t *>(p->item);
        for (uint32_t i = 0; ids && i < p->count; i++) offerDeleted(ids[i]);
        break;
    }
    default: break;
    }
    return 0;
}

// Every clip of the content base, delivered to clipsHook.
uint32_t queryClips(KELD_MOS_2 *r)
{
    if (!NTM_CURS_QUERY(r->clips, nullptr, 0)) {
        failed("Cannot query the clips for the newsroom", -1, kLocation);
        listingDone(r);   // nothing to append: the listing is not kept waiting
    }
    return 0;
}

/* ---- the bus ---- */

int32_t imcHook(void *, uint32_t, void *, uint32_t, uint32_t, uint32_t, int32_t) { return 0; }

void imcReply(uint32_t code, void *data, uint32_t size, uintptr_t refcon, int32_t foreignOrder, int32_t)
{
    // Drops a reply that comes after the object stopped, belongs to an earlier generation, answers
    // another request or is too short for the four bytes read below.
    if (!sObject || refcon != sGeneration || code != KELDCOM_IMC_GET_GRAPHICS_CONTAINER || !data || size < 4)
        return;
    // Big-endian, as every payload; a peer of the other order wrote its own.
    uint32_t v;
    // Copied byte by byte, as the payload need not be aligned for a 32-bit read.
    memcpy(&v, data, 4);
    sObject->graphicsContainer = foreignOrder ? v : CORE_GET_BE32(static_cast<const uint8_t *>(data));
}

/* ---- start ---- */

bool dbInit(KELD_MOS_2 *r)
{
    r->base = NTM_BASE_NEW(&r->folder, kBaseName, KELD_MOS_2_BASE_ID);
    if (!r->base) {
        failed("Cannot open the newsroom base", -1, "MOS DB");
        return false;
    }
    if (!NTM_BASE_TABLE_UP(r->base, KELD_MOS_2_RO_TABLE, "Running Orders", kFields, 0,
                           "Cannot open the running orders of the newsroom base") ||
        !NTM_BASE_TABLE_UP(r->base, KELD_MOS_2_STORY_TABLE, "Stories", kFields, 0,
                           "Cannot open the stories of the newsroom base"))
        return false;
    NTM_BASE_TABLE_CREATE_RELATION(r->base, KELD_MOS_2_STORY_TABLE, kRo, KELD_MOS_2_RO_TABLE, kName, 0);
    if (!NTM_BASE_MOUNT(r->base)) {
        failed("Cannot mount the newsroom base", -1, "MOS DB");
        return false;
    }
    return true;
}

// Brings the object up step by step and stops at the first required step that fails. Nothing is
// undone here: _KELD_MOS_2_INIT passes the half-started record to _KELD_MOS_2_KILL, which releases
// what was opened.
bool start(KELD_MOS_2 *r)
{
    KELDACM_APPL_CONTEXT *context = KELDACM_APPL_CONTEXT_GET();
    if (!context) {
        failed("The newsroom objects need the application context", -1, kLocation);
        return false;
    }
    r->content = context->conn[KELDACM_CONN_CONTENT];
    if (!dbInit(r)) return false;
    r->runningOrders = NTM_CURS_NEW(KELD_MOS_2_BASE_ID, KELD_MOS_2_RO_TABLE, kLocalFlags, nullptr, containersHook,
                                    reinterpret_cast<uintptr_t>(r));
    if (!r->runningOrders) {
        failed("Cannot open the running orders of the newsroom base", -1, "MOS DB");
        return false;
    }
    // Must come before the deletion below, which works from the containers that containersHook
    // makes when this query is done.
    NTM_CURS_QUERY(r->runningOrders, nullptr, 1);
    // What an earlier run left goes; the echoes dispose the containers.
    if (!_KELD_MOS_2_DB_CONTAINER_DELETE(r, nullptr)) failed("Cannot delete the earlier running orders", -1, "MOS DB");
    if (!KELDACM_IMC_REGISTER_MODULE_EXT(KELD_MOS_2_IMC_ID, imcHook, 0, 0, 0, 0, 0)) {
        failed("Cannot register the newsroom objects' module", -1, kLocation);
        return false;
    }
    // The generation travels as the reply's reference, for imcReply to compare with the current
    // one.
    if (!KELDACM_IMC_SEND(KELD_IMC_ID_CONTENT, KELDCOM_IMC_GET_GRAPHICS_CONTAINER, nullptr, 0, imcReply, sGeneration,
                          0)) {
        failed("The content module does not answer the newsroom objects", -1, kLocation);
        return false;
    }
    r->clips = NTM_CURS_NEW(KELD_COM_BASE_ID, kClipTable, kClipFlags, r->content, clipsHook,
                            reinterpret_cast<uintptr_t>(r));
    if (!r->clips) {
        failed("Cannot open the clips for the newsroom", -1, kLocation);
        return false;
    }
    // Comes last, so the glue has no hook to call until the base, the running orders and the
    // clips' cursor are open.
    return _KELD_MOS_MEDIA_OBJECT_ADD(r->glue, _KELD_MOS_2_MEDIA_OBJECT_HOOK, reinterpret_cast<uintptr_t>(r)) !=
           nullptr;
}

/* ---- the glue's messages ---- */

bool storyContainer(const MOS_RUNNING_ORDER *ro) { return KELD_MOS_PREFS_IS_STORY_CONTAINER(ro->desc.roChannel) != 0; }

// Not recorded: the NCS is answered all the same (the base only mirrors).
void recorded(bool ok, const char *what, const uint8_t *roID)
{
    if (!ok) failedOn(what, roID);
}

// Containers are made, renamed and given stories for the story container's
// channel only; deletions act on whatever container has the roID.
void runningOrder(KELD_MOS_2 *r, uint32_t message, const MOS_RUNNING_ORDER *ro)
{
    if (!ro) return;
    const bool mine = storyContainer(ro);
    const bool whole = message == KELD_MOS_MSG_RO_CREATE || message == KELD_MOS_MSG_RO_REPLACE ||
                       message == KELD_MOS_MSG_RO_LIST;
    if (mine) recorded(_KELD_MOS_2_DB_CONTAINER_ADD(r, ro), "Cannot record a running order", ro->desc.roID);
    if (!whole) return;
    // The old stories go before the new ones are added; the other way round this would delete
    // those just recorded. On another channel they are deleted and none are added.
    recorded(_KELD_MOS_2_DB_CONTAINER_STORY_DELETE(r, ro, nullptr), "Cannot delete a running order's stories",
             ro->desc.roID);
    if (mine)
        recorded(_KELD_MOS_2_DB_CONTAINER_STORY_ADD(r, ro, nullptr), "Cannot record a running order's stories",
                 ro->desc.roID);
}

}  // namespace

/* ---- life ---- */

KELD_MOS_2 *_KELD_MOS_2_GET(void) { return sObject; }

int32_t _KELD_MOS_2_INIT(KELD_MOS_GLUE *glue)
{
    // One object at a time: a second start while one lives returns 0 and leaves the running one
    // untouched.
    if (!glue || sObject) return 0;
    auto *r = static_cast<KELD_MOS_2 *>(MEM_NEW_PTR(sizeof(KELD_MOS_2), MEM_F_ALLOC | MEM_F_CLEAR));
    if (!r) {
        failed("Out of memory for the newsroom objects", -108, kLocation);
        return 0;
    }
    r->glue = glue;
    r->folder = glue->folder;
    // Both globals are set before start runs, because imcReply accepts an answer only when the
    // object and its generation are in place.
    sObject = r;
    sGeneration++;
    if (start(r)) return 1;
    _KELD_MOS_2_KILL(&r);
    return 0;
}

const KELD_MOS_OBJECT_MODULE gcKELD_MOS_V2_OBJECT = {_KELD_MOS_2_INIT};

// Takes the object apart from any stage of its start; the record was allocated zeroed, so a null
// pointer marks what was never opened. A null record, or a pointer to null, is ignored.
void _KELD_MOS_2_KILL(KELD_MOS_2 **record)
{
    KELD_MOS_2 *r = record ? *record : nullptr;
    if (!r) return;
    // The cursors go first: their hooks hold the bare pointer r, and they belong to a base that is
    // killed further down. With the running orders' cursor gone, no echo touches the containers
    // while they are disposed.
    if (r->clips) NTM_CURS_DISPOSE(&r->clips);
    if (r->runningOrders) NTM_CURS_DISPOSE(&r->runningOrders);
    while (r->containers) containerDispose(r, r->containers);
    if (r->base) NTM_BASE_KILL(&r->base);
    if (sObject == r) sObject = nullptr;
    MEM_DISPOSE_PTR(record);
}

uint32_t _KELD_MOS_2_MEDIA_OBJECT_HOOK(KELD_MOS_GLUE *glue, KELD_MOS_MEDIA_OBJECT *entry, uint32_t message,
                                       uintptr_t data, uintptr_t, uintptr_t y, uintptr_t reference)
{
    auto *r = reinterpret_cast<KELD_MOS_2 *>(reference);
    if (!r) return 0;
    // What data points to depends on the message: a running order, a story change or, for a
    // deletion, the roID itself. Each view is read only in the cases where it applies.
    const auto *ro = reinterpret_cast<const MOS_RUNNING_ORDER *>(data);
    const auto *change = reinterpret_cast<const MOS_STORY_CHANGE *>(data);
    switch (message) {
    case KELD_MOS_MSG_STOP:
        // The entry holds r as its reference, so it is removed before r is freed.
        _KELD_MOS_MEDIA_OBJECT_REMOVE(glue, entry);
        _KELD_MOS_2_KILL(&r);
        return 0;
    // A reply id of 0 selects separate messages for the clips; LIST_BEGIN stores the id in y, and
    // offer appends to that reply.
    case KELD_MOS_MSG_ALL_BEGIN: r->listReplyId = 0; return 1;
    case KELD_MOS_MSG_LIST_BEGIN: r->listReplyId = uint32_t(y); return 1;
    case KELD_MOS_MSG_ALL_END_ACCEPTED:
    case KELD_MOS_MSG_LIST_END_ACCEPTED: return queryClips(r);
    case KELD_MOS_MSG_RO_CREATE:
    case KELD_MOS_MSG_RO_REPLACE:
    case KELD_MOS_MSG_RO_LIST:
    case KELD_MOS_MSG_RO_METADATA_REPLACE:
    case KELD_MOS_MSG_RO_READY_TO_AIR:
        runningOrder(r, message, ro);
        return KELD_MOS_OBJ_DONE;
    case KELD_MOS_MSG_RO_DELETE:
        recorded(_KELD_MOS_2_DB_CONTAINER_DELETE(r, reinterpret_cast<const uint8_t *>(data)),
                 "Cannot delete a running order", reinterpret_cast<const uint8_t *>(data));
        return KELD_MOS_OBJ_DONE;
    case KELD_MOS_MSG_STORY_DELETE:
        // Deleting does not ask for the channel, while adding a story below does.
        if (change && change->ro && change->story)
            recorded(_KELD_MOS_2_DB_CONTAINER_STORY_DELETE(r, change->ro, change->story), "Cannot delete a story",
                     change->story->storyID);
        return KELD_MOS_OBJ_DONE;
    case KELD_MOS_MSG_STORY_APPEND:
    case KELD_MOS_MSG_STORY_INSERT:
        if (change && change->ro && change->story && storyContainer(change->ro))
            recorded(_KELD_MOS_2_DB_CONTAINER_STORY_ADD(r, change->ro, change->story), "Cannot record a story",
                     change->story->storyID);
        return KELD_MOS_OBJ_DONE;
    // Acknowledged with nothing written. The story table has no position field, so a move has
    // nothing to change there.
    case KELD_MOS_MSG_STORY_REPLACE:
    case KELD_MOS_MSG_STORIES_APPENDED:
    case KELD_MOS_MSG_STORIES_INSERTED:
    case KELD_MOS_MSG_STORIES_DELETED:
    case KELD_MOS_MSG_STORY_MOVED:
    case KELD_MOS_MSG_RO_REQUEST:
    case KELD_MOS_MSG_STORIES_MOVED: return KELD_MOS_OBJ_DONE;
    default: return 0;
    }
}

/* ---- objects ---- */

void _KELD_MOS_2_RECORD_ID_TO_OBJECT_ID(uint32_t recordId, uint8_t *objID)
{
    char text[32];
    snprintf(text, sizeof text, "%s%08X", kObjectPrefix, recordId);
    STR_C2P(text, objID);
}

// Fills an object from a raw clip record. Fields are looked up through the descriptor, and one it
// lacks leaves an empty slug or a duration of 0.
void _KELD_MOS_2_RECORD_TO_OBJECT(const NTM_DESC *desc, const uint8_t *record, uint32_t status, MOS_OBJECT *object)
{
    NTM_RECORD_HEADER h;
    memcpy(&h, record, sizeof h);
    _KELD_MOS_2_RECORD_ID_TO_OBJECT_ID(h.recordId, object->objID);
    object->objSlug[0] = 0;
    if (const uint8_t *name = fieldOf(desc, record, kName)) STR_COPY_MAX(object->objSlug, name, MOS_ID_MAX);
    object->type = MOS_OBJ_TYPE_VIDEO;
    object->status = status;
    object->objTB = KELD_MOS_2_OBJ_TB;
    object->objDur = 0;
    if (const uint8_t *dura = fieldOf(desc, record, kDura)) {
        CPD d;
        memcpy(&d, dura, sizeof d);
        // Two units for each frame: a clip of 250 frames gets 500. It must agree with
        // KELD_MOS_2_OBJ_TB, so change the two together.
        object->objDur = 2 * CPD_TO_FRAMES(&d);
    }
    object->onAir = 0;
    object->objRev = 0;
    object->created = h.created;
    // A record never changed since its creation has day 0 here, and its creation time stands in.
    object->changed = h.changed.day ? h.changed : h.created;
}

/* ---- the base ---- */

int32_t _KELD_MOS_2_DB_CONTAINER_ADD(KELD_MOS_2 *r, const MOS_RUNNING_ORDER *ro)
{
    if (!r || !ro || !r->runningOrders) return 0;
    uint8_t id[64], name[64];
    cut(id, ro->desc.roID);
    cut(name, ro->desc.roSlug);
    NTM_CURS *c = r->runningOrders;
    const KELD_MOS_2_CONTAINER *k = findContainer(r, id);
    if (k && same(k->name, name)) return 1;
    const int32_t index = k ? NTM_CURS_RECORD_FIND_BY_ID(c, 0, k->recordId) : -1;
    // A container whose record is no longer in the cursor's list is a failure; going on with index
    // -1 would make a new record instead.
    if (k && index < 0) return 0;
    if (!selectOne(c, index)) return 0;
    setText(c, kName, name);
    setText(c, kId, id);
    return writeOne(c, k != nullptr) ? 1 : 0;
}

// Deletes one running order, or every one when roID is null. An unknown roID, or no containers at
// all, counts as success.
int32_t _KELD_MOS_2_DB_CONTAINER_DELETE(KELD_MOS_2 *r, const uint8_t *roID)
{
    if (!r || !r->runningOrders) return 0;
    NTM_CURS *c = r->runningOrders;
    // The ids are collected first, because deletion echoes dispose containers, and a walk along
    // the list could then step through freed memory.
    std::vector<uint32_t> ids;
    if (roID) {
        if (const KELD_MOS_2_CONTAINER *k = findContainer(r, roID)) ids.push_back(k->recordId);
    } else {
        for (const KELD_MOS_2_CONTAINER *k = r->containers; k;
             k = reinterpret_cast<const KELD_MOS_2_CONTAINER *>(k->link.next))
            ids.push_back(k->recordId);
    }
    if (ids.empty()) return 1;
    for (uint32_t id : ids)
        if (!NTM_CURS_RECORD_DELETE_BY_ID(c, id)) return 0;
    return NTM_CURS_DELETED_DELETE(c, 1) != 0 ? 1 : 0;
}

// Adds one story, or with a null story all those of ro. One failure does not stop the rest, but
// the result is then 0. Without a container there is nothing to record, and that counts as
// success; a new running order therefore needs its added echo handled first.
int32_t _KELD_MOS_2_DB_CONTAINER_STORY_ADD(KELD_MOS_2 *r, const MOS_RUNNING_ORDER *ro, const MOS_STORY *story)
{
    if (!r || !ro) return 0;
    KELD_MOS_2_CONTAINER *k = findContainer(r, ro->desc.roID);
    if (!k) return 1;
    if (story) return storyAdd(k, story) ? 1 : 0;
    int32_t ok = 1;
    for (const MOS_STORY *s = ro->stories; s; s = reinterpret_cast<const MOS_STORY *>(s->link.next))
        if (!storyAdd(k, s)) ok = 0;
    return ok;
}

// Deletes one story of the running order, or all of them when story is null. No container, no
// recorded stories and an unknown storyID all return 1, since nothing is left to delete.
int32_t _KELD_MOS_2_DB_CONTAINER_STORY_DELETE(KELD_MOS_2 *r, const MOS_RUNNING_ORDER *ro, const MOS_STORY *story)
{
    if (!r || !ro) return 0;
    KELD_MOS_2_CONTAINER *k = findContainer(r, ro->desc.roID);
    if (!k) return 1;
    NTM_CURS *c = k->stories;
    if (!c) return 0;
    if (!NTM_CURS_RECORD_COUNT(c, 0)) return 1;
    if (story) {
        uint8_t id[64], held[64];
        cut(id, story->storyID);
        for (uint32_t i = 0; i < NTM_CURS_RECORD_COUNT(c, 0); i++) {
            textOf(c, 0, kId, i, held);
            if (same(held, id) && !NTM_CURS_RECORD_DELETE(c, i, 0)) return 0;
        }
        // No deletion is pending, so the storyID was not recorded and there is nothing to carry
        // out.
        if (!c->deleteCount) return 1;
    } else if (!NTM_CURS_RECORD_DELETE(c, 0, 1)) {
        return 0;
    }
    return NTM_CURS_DELETED_DELETE(c, 1) != 0 ? 1 : 0;
}
