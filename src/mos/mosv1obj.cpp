/*
 * mosv1obj.cpp -- the playout server's clips as newsroom objects
 * (mosv1.h): object ids, records to objects and back, placeholder clips
 * for mosObjCreate, and the query queue through which every clip read
 * goes, one node at a time in request order, so that the answers leave in
 * the order the requests came.
 */
#include <cstdio>
#include <cstring>
#include <string>

#include "core/byteorder.h"
#include "core/msgqueue.h"
#include "core/strings.h"
#include "core/templates.h"
#include "db/cursops.h"
#include "db/curshook.h"
#include "db/cursor.h"
#include "mos/mosdrv.h"
#include "mos/mosv1.h"

namespace {

const char kLocation[] = "KELD MOS 1";
const char kObjectPrefix[] = "KELD1_OBJECT_0x";
constexpr uint32_t kPrefixLength = sizeof kObjectPrefix - 1;
constexpr uint32_t kHexDigits = 8;
constexpr uint32_t kObjTB = 50;
constexpr uint32_t kStillTB = 0, kStillDur = 1;

void failed(const char *text, int32_t code, const char *info) { CP_CORE_ERRORC(text, code, info); }

void statusText(uint8_t *status, const char *text)
{
    if (status) STR_C2P_MAX(text, status, MOS_ID_MAX);
}

// A text field, cut to what the field holds.
int32_t setText(NTM_CURS *c, int32_t which, uint32_t field, uint32_t index, const uint8_t *text)
{
    const NTM_FIELD *f = NTM_CURS_GET_FIELD(c, field);
    if (!f || f->size < 1) return 0;
    uint8_t cut[256] = {0};
    if (text) STR_COPY_MAX(cut, text, std::min<uint32_t>(f->size - 1, 255));
    return NTM_CURS_FIELD_SET_EXTENDED(c, which, field, index, cut, uint32_t(cut[0]) + 1, NTM_CURS_SET_QUIET);
}

void getText(const NTM_CURS *c, int32_t which, uint32_t field, uint32_t index, uint8_t out[256])
{
    out[0] = 0;
    NTM_CURS_FIELD_GET(c, which, field, index, out, 256);
}

void writeLog(uint32_t replyId, const std::string &text)
{
    uint8_t p[256];
    STR_SET_TEXT(p, text, 255);
    MOS_WRITE_LOG(replyId, p);
}

MOS_OBJECT *newObject(void)
{
    MOS_OBJECT *o = MOS_OBJECT_CREATE();
    if (!o) failed("Out of memory for an object", -108, kLocation);
    return o;
}

// A query of the given kind for a record at hand (copied), or by id.
int32_t enqueue(KELD_MOS_V1X *r, uint32_t clipId, uint32_t replyId, uint32_t kind, const uint8_t *record,
                uint32_t size)
{
    if (!r || !r->objectQuery) return 0;
    auto *q = static_cast<KELD_MOS_V1X_OBJECT_QUERY *>(
        MEM_LLD_CREATE_END(&r->queries, sizeof(KELD_MOS_V1X_OBJECT_QUERY), MEM_F_ALLOC | MEM_F_CLEAR));
    if (!q) {
        failed("Out of memory for an object query", -108, kLocation);
        return 0;
    }
    q->record = r;
    q->clipId = clipId;
    q->replyId = replyId;
    q->kind = kind;
    q->pending = 1;
    if (record && size) q->copy = static_cast<uint8_t *>(MEM_COPY_MEM(record, size, MEM_F_ALLOC));
    return 1;
}

// The listing's end: the last object to finish ends it.
void listEnd(KELD_MOS_V1X *r, uint32_t replyId)
{
    if (r->listReplyId == replyId) r->listReplyId = 0;
    if (_KELD_MOS_LIST_ALL_CAN_SEND_DONE()) {
        writeLog(replyId, "\r\n\r\nAll objects for <mosListAll> processed\r\n\r\n");
        MOS_REQUEST_ALL_DONE(replyId);
    } else {
        writeLog(replyId, "\r\n\r\nAll objects for <mosListAll> processed, waiting for other Media Object(s)\r\n\r\n");
    }
}

// The first node, made from the object-query cursor's first record when
// there is one.
void finishFirst(KELD_MOS_V1X *r)
{
    KELD_MOS_V1X_OBJECT_QUERY *q = r->queries;
    if (!q || q->pending) return;
    NTM_CURS *c = r->objectQuery;
    const int32_t which = c && NTM_CURS_RECORD_COUNT(c, 1) ? 1 : 0;
    if (!c || !NTM_CURS_RECORD_COUNT(c, which)) {
        _KELD_MOS_V1x_OBJECT_QUERY_DONE(r, q, nullptr, 0);
        return;
    }
    MOS_OBJECT *o = newObject();
    if (o) _KELD_MOS_V1x_RECORD_TO_OBJECT(c, which, 0, o);
    NTM_CURS_DATA_DISPOSE(c, 0);
    NTM_CURS_DATA_DISPOSE(c, 1);
    _KELD_MOS_V1x_OBJECT_QUERY_DONE(r, q, o, o ? 1 : 0);
    MOS_OBJECT_DISPOSE(&o);
}

void sendDeleted(uint32_t recordId)
{
    MOS_OBJECT *o = newObject();
    if (!o) return;
    _KELD_MOS_V1x_RECORD_ID_TO_OBJECT_ID(recordId, o->objID);
    o->status = MOS_STATUS_DELETED;
    MOS_SEND_MOS_OBJECT(nullptr, o, 1);
    MOS_OBJECT_DISPOSE(&o);
}

}   // namespace

/* ---- ids ---- */

void _KELD_MOS_V1x_RECORD_ID_TO_OBJECT_ID(uint32_t recordId, uint8_t *objID)
{
    char text[32];
    snprintf(text, sizeof text, "%s%08X", kObjectPrefix, recordId);
    STR_C2P(text, objID);
}

uint32_t _KELD_MOS_V1x_RECORD_ID_FROM_OBJECT_ID(const uint8_t *objID)
{
    if (!objID || !objID[0] || objID[0] < kPrefixLength || objID[0] < kHexDigits) return KELD_MOS_V1X_NO_RECORD;
    uint8_t prefix[32], prefixOf[32];
    STR_C2P(kObjectPrefix, prefix);
    STR_LEFT(prefixOf, objID, kPrefixLength);
    if (STR_COMPARE(prefixOf, prefix) != 0) return KELD_MOS_V1X_NO_RECORD;
    uint8_t digits[16], format[32];
    STR_RIGHT(digits, objID, kHexDigits);
    STR_C2P("%h%h%h%h%h%h%h%h", format);
    if (!STR_HAS_VALID_FORMAT(format, digits, 0)) return KELD_MOS_V1X_NO_RECORD;
    char text[16];
    STR_P2C(digits, text);
    return uint32_t(strtoul(text, nullptr, 16));
}

/* ---- records and objects ---- */

int32_t _KELD_MOS_V1x_RECORD_TO_OBJECT(NTM_CURS *c, int32_t which, uint32_t index, MOS_OBJECT *o)
{
    const uint8_t *record = c && o ? NTM_CURS_RECORD_GET_Nth(c, which, index) : nullptr;
    if (!record) return 0;
    MEM_DISPOSE_PTR(&o->description);
    memset(o, 0, sizeof *o);
    NTM_RECORD_HEADER h;
    memcpy(&h, record, sizeof h);
    _KELD_MOS_V1x_RECORD_ID_TO_OBJECT_ID(h.recordId, o->objID);
    uint8_t text[256];
    getText(c, which, KELD_MOS_V1X_F_CLIP, index, text);
    STR_COPY_MAX(o->objSlug, text, MOS_ID_MAX);
    getText(c, which, KELD_MOS_V1X_F_CATT, index, text);
    STR_COPY_MAX(o->objGroup, text, MOS_ID_MAX);
    MOS_OBJECT_PATH &p = o->paths[0];
    if (KELD_MOS_PREFS_OBJECT_PROXY_INFO(p.techDescription, p.prefix)) {
        getText(c, which, KELD_MOS_V1X_F_PRXY, index, text);
        STR_COPY_MAX(p.path, text, MOS_PATH_MAX);
    }
    if (!p.path[0]) p = MOS_OBJECT_PATH{};
    uint8_t opti[BASE_PLAYOUT_OPTI_SIZE] = {0};
    NTM_CURS_FIELD_GET(c, which, KELD_MOS_V1X_F_OPTI, index, opti, sizeof opti);
    const uint32_t flags = CORE_GET_BE32(opti + KELD_MOS_V1X_OPTI_FLAGS_AT);
    o->onAir = (flags & KELD_MOS_V1X_OPTI_NOT_READY) ? 0 : 1;
    if (flags & KELD_MOS_V1X_OPTI_STILL) {
        o->type = MOS_OBJ_TYPE_STILL;
        o->objTB = kStillTB;
        o->objDur = kStillDur;
    } else {
        CPD d{};
        NTM_CURS_FIELD_GET(c, which, KELD_MOS_V1X_F_DURA, index, &d, sizeof d);
        o->type = MOS_OBJ_TYPE_VIDEO;
        o->objTB = kObjTB;
        o->objDur = 2 * CPD_TO_FRAMES(&d);
    }
    o->created = h.created;
    o->changed = h.changed.day ? h.changed : h.created;
    return 1;
}

int32_t _KELD_MOS_V1x_OBJECT_TO_RECORD(NTM_CURS *c, int32_t which, uint32_t index, const MOS_OBJECT *o)
{
    if (!c || !o || !NTM_CURS_RECORD_GET_Nth(c, which, index)) return 0;
    CPD d{};
    CPD_MAKE_FROM_FRAMES(&d, o->objDur / 2);
    const uint8_t empty[1] = {0};
    return setText(c, which, KELD_MOS_V1X_F_CLIP, index, o->objSlug) &&
           NTM_CURS_FIELD_SET_EXTENDED(c, which, KELD_MOS_V1X_F_DURA, index, &d, sizeof d, NTM_CURS_SET_QUIET) &&
           setText(c, which, KELD_MOS_V1X_F_CATT, index, o->objGroup[0] ? o->objGroup : empty);
}

int32_t _KELD_MOS_V1x_OBJECT_CREATE(KELD_MOS_V1X *r, MOS_OBJECT *object, uint8_t *status)
{
    NTM_CURS *c = r ? r->objectCreate : nullptr;
    if (!c || !object) {
        statusText(status, "No Database cursor open");
        return 0;
    }
    NTM_CURS_DATA_DISPOSE(c, 1);
    if (!NTM_CURS_SELECTION_CREATE(c, 1, 1)) {
        statusText(status, "Failed to create clip record");
        return 0;
    }
    _KELD_MOS_V1x_RECORD_ID_TO_OBJECT_ID(NTM_CURS_RECORD_GET_ID(c, 1, 0), object->objID);
    _KELD_MOS_V1x_OBJECT_TO_RECORD(c, 1, 0, object);
    uint8_t opti[BASE_PLAYOUT_OPTI_SIZE] = {0};
    CORE_PUT_BE32(opti + KELD_MOS_V1X_OPTI_FLAGS_AT, KELD_MOS_V1X_OPTI_NOT_READY);
    NTM_CURS_FIELD_SET_EXTENDED(c, 1, KELD_MOS_V1X_F_OPTI, 0, opti, sizeof opti, NTM_CURS_SET_QUIET);
    setText(c, 1, KELD_MOS_V1X_F_CONT, 0, KELD_MOS_PREFS_PLACEHOLDER_CONTAINER_GET());
    // Not awaited: the new clip reaches the NCSs by the insertion echo.
    const int32_t inserted = NTM_CURS_SELECTION_INSERT(c, 0);
    NTM_CURS_DATA_DISPOSE(c, 1);
    if (!inserted) {
        statusText(status, "Failed to insert clip record");
        return 0;
    }
    return 1;
}

int32_t _KELD_MOS_V1x_OBJECT_REQUEST(KELD_MOS_V1X *r, const MOS_OBJECT *object, uintptr_t replyId)
{
    const uint32_t id = object ? _KELD_MOS_V1x_RECORD_ID_FROM_OBJECT_ID(object->objID) : KELD_MOS_V1X_NO_RECORD;
    if (id == KELD_MOS_V1X_NO_RECORD) return 0;
    return _KELD_MOS_V1x_OBJECT_QUERY_NEW(r, id, uint32_t(replyId), KELD_MOS_V1X_QUERY_REQUEST, nullptr, 0, 0);
}

void _KELD_MOS_V1x_OBJECT_LIST_ALL(KELD_MOS_V1X *r)
{
    if (!r) return;
    if (r->objectSync && NTM_CURS_QUERY(r->objectSync, nullptr, 0)) return;
    failed("Cannot query the clips of the playout server", -1, kLocation);
    // Nothing to append: the listing is not kept waiting.
    if (r->listReplyId) listEnd(r, r->listReplyId);
}

/* ---- the queue ---- */

int32_t _KELD_MOS_V1x_OBJECT_QUERY_NEW(KELD_MOS_V1X *r, uint32_t clipId, uint32_t replyId, uint32_t kind,
                                       NTM_CURS *cursor, int32_t which, uint32_t index)
{
    const uint8_t *record = cursor ? NTM_CURS_RECORD_GET_Nth(cursor, which, index) : nullptr;
    return enqueue(r, clipId, replyId, kind, record, record ? cursor->desc.d.recordSize : 0);
}

void _KELD_MOS_V1x_OBJECT_QUERY_IDLE(KELD_MOS_V1X *r)
{
    KELD_MOS_V1X_OBJECT_QUERY *q = r ? r->queries : nullptr;
    if (!q || !q->pending) return;
    q->pending = 0;
    if (q->kind == KELD_MOS_V1X_QUERY_LIST_END) {
        _KELD_MOS_V1x_OBJECT_QUERY_DONE(r, q, nullptr, 0);
        return;
    }
    NTM_CURS *c = r->objectQuery;
    if (q->copy && c) {
        NTM_CURS_DATA_DISPOSE(c, 0);
        NTM_CURS_SELECTION_SET(c, q->copy, 1);   // the cursor's now
        q->copy = nullptr;
        finishFirst(r);
        return;
    }
    NTM_CURS_DATA_DISPOSE(c, 0);
    NTM_CURS_DATA_DISPOSE(c, 1);
    if (!c || !NTM_CURS_FETCH_BY_ID(c, &q->clipId, 1, 0, 0)) _KELD_MOS_V1x_OBJECT_QUERY_DONE(r, q, nullptr, 0);
}

void _KELD_MOS_V1x_OBJECT_QUERY_DONE(KELD_MOS_V1X *r, KELD_MOS_V1X_OBJECT_QUERY *q, MOS_OBJECT *o, int32_t found)
{
    if (!r || !q) return;
    if (o && !found) o = nullptr;
    switch (q->kind) {
    case KELD_MOS_V1X_QUERY_NEW:
    case KELD_MOS_V1X_QUERY_CHANGED:
    case KELD_MOS_V1X_QUERY_SYNC:
        if (!o) break;
        o->status = q->kind == KELD_MOS_V1X_QUERY_NEW ? MOS_STATUS_NEW : MOS_STATUS_UPDATED;
        MOS_SEND_MOS_OBJECT(nullptr, o, 1);
        break;
    case KELD_MOS_V1X_QUERY_REQUEST:
        if (o) {
            o->status = MOS_STATUS_UPDATED;
            MOS_REQUEST_OBJECT_DONE(q->replyId, o, 1);
        } else if (MOS_OBJECT *only = newObject()) {
            _KELD_MOS_V1x_RECORD_ID_TO_OBJECT_ID(q->clipId, only->objID);
            MOS_REQUEST_OBJECT_DONE(q->replyId, only, 0);
            MOS_OBJECT_DISPOSE(&only);
        }
        break;
    case KELD_MOS_V1X_QUERY_LIST_APPEND: {
        if (!o) break;
        o->status = MOS_STATUS_UPDATED;
        const bool added = MOS_REQUEST_ALL_OBJECT_APPEND(q->replyId, o) != 0;
        writeLog(q->replyId, std::string(added ? "\r\n\r\nAdded object " : "\r\n\r\nFailed to add object ") +
                                 STR_TEXT(o->objID) + " to MOS lower port queue <mosListAll>\r\n");
        break;
    }
    case KELD_MOS_V1X_QUERY_LIST_END: listEnd(r, q->replyId); break;
    default: break;
    }
    MEM_DISPOSE_PTR(&q->copy);
    MEM_LLD_DELETE(q, &r->queries);
}

/* ---- the cursors' hooks ---- */

int32_t _KELD_MOS_V1x_OBJECT_QUERY_CLIP_CURS_HOOK(NTM_CURS *, int32_t code, void *, uintptr_t user)
{
    auto *r = reinterpret_cast<KELD_MOS_V1X *>(user);
    if (r && r == _KELD_MOS_V1x_GET() && code == NTM_CURS_MSG_QUERY_DONE) finishFirst(r);
    return 0;
}

int32_t _KELD_MOS_V1x_OBJECT_SYNCHRO_CLIP_CURS_HOOK(NTM_CURS *c, int32_t code, void *param, uintptr_t user)
{
    auto *r = reinterpret_cast<KELD_MOS_V1X *>(user);
    if (!r || r != _KELD_MOS_V1x_GET()) return 0;
    const auto *p = static_cast<const NTM_CURS_HOOK_PARAM *>(param);
    const uint32_t size = c->desc.d.recordSize;
    switch (code) {
    case NTM_CURS_MSG_RECEIVED: {
        const uint32_t n = NTM_CURS_RECORD_COUNT(c, 0);
        const uint32_t listing = r->listReplyId;
        if (listing)
            writeLog(listing, "\r\n\r\n" + std::to_string(n) + " object(s) appended to queue <mosListAll>\r\n\r\n");
        for (uint32_t i = 0; i < n; i++)
            _KELD_MOS_V1x_OBJECT_QUERY_NEW(r, NTM_CURS_RECORD_GET_ID(c, 0, i), listing,
                                           listing ? KELD_MOS_V1X_QUERY_LIST_APPEND : KELD_MOS_V1X_QUERY_SYNC, c, 0,
                                           i);
        NTM_CURS_DATA_DISPOSE(c, 0);
        break;
    }
    case NTM_CURS_MSG_QUERY_DONE:
        if (!r->listReplyId) break;
        writeLog(r->listReplyId, "\r\n\r\nQueried all objects <mosListAll>\r\n\r\n");
        if (!enqueue(r, 0, r->listReplyId, KELD_MOS_V1X_QUERY_LIST_END, nullptr, 0)) listEnd(r, r->listReplyId);
        break;
    case NTM_CURS_MSG_RAW_INSERT: {
        const auto *records = reinterpret_cast<const uint8_t *>(p ? p->item : 0);
        for (uint32_t i = 0; records && i < p->count; i++) {
            const uint8_t *rec = records + size_t(i) * size;
            enqueue(r, NTM_GET<uint32_t>(rec), 0, KELD_MOS_V1X_QUERY_NEW, rec, size);
        }
        break;
    }
    case NTM_CURS_MSG_RAW_DELETE: {
        const auto *ids = reinterpret_cast<const uint32_t *>(p ? p->item : 0);
        for (uint32_t i = 0; ids && i < p->count; i++) sendDeleted(ids[i]);
        break;
    }
    default: break;
    }
    return 0;
}
