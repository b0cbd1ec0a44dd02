/*
 * mosv1ro.cpp -- running orders of the version 1.x media object (see
 * mosv1ro.h): the NCS's running-order messages, the 'CSGM' and 'BLCK'
 * records, the completion machine, the read-back and the resync.
 */
#include "mos/mosv1ro.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/appl.h"
#include "app/sysmess.h"
#include "core/async.h"
#include "core/msgqueue.h"
#include "core/smpte.h"
#include "core/strings.h"
#include "db/cursops.h"
#include "db/curshook.h"
#include "db/cursor.h"
#include "db/query.h"
#include "mos/mosdrv.h"
#include "mos/mosro.h"
#include "mos/mosv1seq.h"
#include "mos/mosv1st.h"

// Carries the NCS's running-order messages into the playout server's database and playlist, and
// answers once the server has confirmed. A message that writes moves its running order to BUSY and
// leaves a flag bit for each write or playlist request still outstanding. The cursor hooks and
// _KELD_MOS_V1x_RO_REQUEST_DONE clear those bits and return to _KELD_MOS_V1x_RO_MODIFY_TEST_DONE,
// which starts the next step or, with nothing pending, sends the answer and goes back to IDLE. A
// resync sends the running orders through the same machine one at a time, with
// _KELD_MOS_V1x_RO_SYNC_NEXT choosing the next. State, flags and reply id on the running order
// link these calls, so the bit of a database write is set before the write is sent.
const uint8_t gKELD_MOS_V1X_COMMITED[] = "\x08" "commited";

namespace {

const char kLocation[] = "KELD MOS 1 running orders";
// System messages of a resync: a listed running order could not be
// rebuilt (39), or is not one of ours (40).
constexpr uint32_t kSysMsgRebuildFailed = 39;
constexpr uint32_t kSysMsgUnknownRo = 40;

// The cast takes link.next as the start of the next running order; null ends the list.
KELD_MOS_V1X_RO *nextRo(const KELD_MOS_V1X_RO *ro) { return reinterpret_cast<KELD_MOS_V1X_RO *>(ro->link.next); }

// Converts a C string to a length-prefixed one. A caller without a text buffer passes null and
// gets the return code alone.
void setText(uint8_t *text, const char *s)
{
    if (text) STR_C2P(s, text);
}

// Marks the whole media object, not one running order. Among the methods here, the flag is cleared
// when a resync runs to its end in _KELD_MOS_V1x_RO_SYNC_NEXT.
void error(KELD_MOS_V1X *r)
{
    r->flags |= KELD_MOS_V1X_F_ERROR;
    _KELD_MOS_V1x_WIND_UPDATE(r);
}

// Refused with the text and the error flag.
uint32_t refuse(KELD_MOS_V1X *r, uint8_t *text, const char *why)
{
    setText(text, why);
    error(r);
    return KELD_MOS_OBJ_REFUSED;
}

// True while a resync still has work to do on the running order. Most handlers below answer an NCS
// message in these states without carrying it out, because the resync will rewrite or remove the
// running order anyway.
bool resyncing(uint32_t state)
{
    return state == KELD_MOS_V1X_RO_UNRESOLVED || state == KELD_MOS_V1X_RO_LISTED ||
           state == KELD_MOS_V1X_RO_REQUESTED || state == KELD_MOS_V1X_RO_REBUILDING ||
           state == KELD_MOS_V1X_RO_REMOVING;
}

// Looks the station up late, by the playlist that holds the running order, when none was known at
// creation. A station once found is kept, so callers may repeat this on each message.
void station(KELD_MOS_V1X *r, KELD_MOS_V1X_RO *ro)
{
    if (!ro->station) ro->station = _KELD_MOS_V1x_STATION_FIND_BY_RO_ON_PLAYLIST(r, ro);
}

// The buffer holds one length byte and up to 255 characters, so longer text does not fit in one
// log entry.
void writeLog(uint32_t replyId, const std::string &text)
{
    uint8_t t[256];
    STR_SET_TEXT(t, text, 255);
    MOS_WRITE_LOG(replyId, t);
}

// Writes into the selection (list 1), never into the held list 0. Null is stored as an empty
// string, which overwrites whatever the record held before. The size counts the length byte: a
// text of 8 characters is written as 9 bytes.
int32_t setPText(NTM_CURS *c, uint32_t field, uint32_t index, const uint8_t *text)
{
    static const uint8_t kEmpty[1] = {0};
    if (!text) text = kEmpty;
    return NTM_CURS_FIELD_SET_EXTENDED(c, 1, field, index, text, uint32_t(text[0]) + 1, NTM_CURS_SET_QUIET);
}

// Reads from the held list 0. The raw buffer is zeroed first, so a field that cannot be read gives
// an empty string. The caller's buffer needs max + 1 bytes for the length byte, hence the 129-byte
// buffers passed with 128.
void textAt(const NTM_CURS *c, uint32_t field, uint32_t index, uint8_t *out, uint32_t max)
{
    uint8_t raw[256] = {0};
    NTM_CURS_FIELD_GET(c, 0, field, index, raw, sizeof raw);
    out[0] = 0;
    STR_COPY_MAX(out, raw, max);
}

// Gives 0 when the field cannot be read, which callers cannot tell from a stored 0.
uint32_t u32At(const NTM_CURS *c, uint32_t field, uint32_t index)
{
    uint32_t v = 0;
    NTM_CURS_FIELD_GET(c, 0, field, index, &v, sizeof v);
    return v;
}

// An item's time in fields (two per frame) into a number field, or a time
// stamp or duration counted from 00:00:00:00 in whole frames.
void setFields(NTM_CURS *c, uint32_t field, uint32_t index, int32_t fields)
{
    const NTM_FIELD *f = NTM_DESC_FIELD_GET(&c->desc, field);
    // Two fields make a frame: 250 fields become 125 frames, and 251 become 125 too, so an odd
    // field is lost in a time or duration field. Negative times become 0 there; the plain number
    // field below keeps the value as it was given.
    const uint32_t frames = uint32_t(fields > 0 ? fields : 0) / 2;
    if (f && f->type == NTM_TYPE_CPT) {
        CPT t{};
        CPT_ADD_FRAMES(&t, frames);
        NTM_CURS_FIELD_SET_EXTENDED(c, 1, field, index, &t, sizeof t, NTM_CURS_SET_QUIET);
    } else if (f && f->type == NTM_TYPE_CPD) {
        CPD d{};
        CPD_MAKE_FROM_FRAMES(&d, frames);
        NTM_CURS_FIELD_SET_EXTENDED(c, 1, field, index, &d, sizeof d, NTM_CURS_SET_QUIET);
    } else {
        NTM_CURS_FIELD_SET_BY_VAL(c, 1, field, index, uint32_t(fields));
    }
}

// The counterpart of setFields, for the held list: 125 whole frames read back as 250 fields, while
// a number field comes back unchanged. The field's type in the table description decides the
// branch, so both methods follow it without the caller knowing.
int32_t fieldsAt(const NTM_CURS *c, uint32_t field, uint32_t index)
{
    const NTM_FIELD *f = NTM_DESC_FIELD_GET(&c->desc, field);
    if (f && f->type == NTM_TYPE_CPT) {
        CPT t{};
        NTM_CURS_FIELD_GET(c, 0, field, index, &t, sizeof t);
        const SMPTERec tc = CPT_TC(&t);
        return int32_t(SMPTE_TIME2FRAMES(&tc) * 2);
    }
    if (f && f->type == NTM_TYPE_CPD) {
        CPD d{};
        NTM_CURS_FIELD_GET(c, 0, field, index, &d, sizeof d);
        return int32_t(CPD_TO_FRAMES(&d) * 2);
    }
    return int32_t(u32At(c, field, index));
}

// The running order's slug is the text shown with the message.
void sysMessage(uint32_t id, const uint8_t *roSlug) { KELDACM_IMC_SYSTEM_MESSAGE(id, KELD_MOD_MOS, 0, roSlug); }

/* ---- the 'CSGM' record ---- */

// A 'CSGM' record and its running order; null when either fails.
KELD_MOS_V1X_RO *dbCreate(KELD_MOS_V1X *r, const MOS_RO_DESC *desc, uint8_t readyToAir)
{
    NTM_CURS *c = r->roSegments;
    if (!c || !desc) return nullptr;
    KELD_MOS_V1X_STATION *st = _KELD_MOS_V1x_STATION_FIND(r, desc->roChannel, 0);
    // A channel that matches no station files the record under table id 1.
    const uint32_t stat = st ? st->tableId : 1;
    // The selection is shared by all writes on this cursor. Left-over records in it would be sent
    // along with the new one.
    NTM_CURS_DATA_DISPOSE(c, 1);
    if (!NTM_CURS_SELECTION_CREATE(c, 1, 1)) return nullptr;
    const uint32_t id = NTM_CURS_RECORD_GET_ID(c, 1, 0);
    NTM_CURS_FIELD_SET_BY_VAL(c, 1, KELD_MOS_V1X_F_KIND, 0, KELD_MOS_V1X_SEGMENT_KIND_MOS);
    NTM_CURS_FIELD_SET_BY_VAL(c, 1, KELD_MOS_V1X_F_STAT, 0, stat);
    setPText(c, KELD_MOS_V1X_F_NAME, 0, desc->roSlug);
    setPText(c, KELD_MOS_V1X_F_MOSI, 0, desc->roID);
    NTM_CURS_FIELD_SET_EXTENDED(c, 1, KELD_MOS_V1X_F_TIME, 0, &desc->roEdStart, sizeof desc->roEdStart,
                                NTM_CURS_SET_QUIET);
    NTM_CURS_FIELD_SET_EXTENDED(c, 1, KELD_MOS_V1X_F_DURa, 0, &desc->roEdDur, sizeof desc->roEdDur,
                                NTM_CURS_SET_QUIET);
    NTM_CURS_FIELD_SET_EXTENDED(c, 1, KELD_MOS_V1X_F_RTAI, 0, &readyToAir, 1, NTM_CURS_SET_QUIET);
    // The list holds the record at once, so that the message's modify finds
    // it; the insertion echo then finds it held.
    uint8_t *copy = id && id != NTM_NONE ? _NTM_CURS_RECORD_APPEND(c) : nullptr;
    // Copied only after the fields are set, since the copy takes the record's bytes as they are at
    // this moment. The id comes along with them, which is how later lookups by segment id find the
    // record.
    if (copy) memcpy(copy, _NTM_CURS_RECORD_AT(c, 1, 0), c->desc.d.recordSize);
    const bool ok = copy && NTM_CURS_SELECTION_INSERT(c, 0) != 0;
    NTM_CURS_DATA_DISPOSE(c, 1);
    if (!ok) {
        // The copy was appended last, so the last index takes it back out. Otherwise the list
        // would hold a record the server never received.
        if (copy) NTM_CURS_DATA_REMOVE_ONE(c, 0, NTM_CURS_RECORD_COUNT(c, 0) - 1);
        return nullptr;
    }
    // Creation also starts a query for the blocks and leaves the state FETCHING. Both callers then
    // set a state of their own, and blocksHook ignores the query's result.
    KELD_MOS_V1X_RO *ro = _KELD_MOS_V1x_RO_CREATE(r, desc->roID, id, stat);
    if (!ro) return nullptr;
    ro->triggerKind = desc->triggerKind;
    ro->storyContainer = KELD_MOS_PREFS_IS_STORY_CONTAINER(desc->roChannel) ? 1 : 0;
    return ro;
}

// The changed fields of the 'CSGM' record written back: 1, 0 when the
// record is missing or cannot be written.
bool dbModify(KELD_MOS_V1X *r, KELD_MOS_V1X_RO *ro, const MOS_RUNNING_ORDER *drv, uint8_t *text)
{
    NTM_CURS *c = r->roSegments;
    // Looked up by id on each call because the index may move as records come and go. A missing
    // cursor gives -1 and ends in the same refusal as a missing record.
    const int32_t index = c ? NTM_CURS_RECORD_FIND_BY_ID(c, 0, ro->segmentId) : -1;
    NTM_CURS_DATA_DISPOSE(c, 1);
    if (index < 0 || !NTM_CURS_RECORD_TO_SELECTION(c, c, uint32_t(index), 0)) {
        setText(text, "Could not modify running order");
        return false;
    }
    const MOS_RO_DESC &d = drv->desc;
    bool changed = false;
    uint8_t rtai = 0;
    NTM_CURS_FIELD_GET(c, 1, KELD_MOS_V1X_F_RTAI, 0, &rtai, 1);
    // Each field is compared before it is written, so that an unchanged running order sends
    // nothing. Without a write there is no echo to wait for, and the caller's own test of
    // completion answers at once.
    if (rtai != drv->airReady) {
        NTM_CURS_FIELD_SET_EXTENDED(c, 1, KELD_MOS_V1X_F_RTAI, 0, &drv->airReady, 1, NTM_CURS_SET_QUIET);
        changed = true;
    }
    uint8_t name[256] = {0};
    NTM_CURS_FIELD_GET(c, 1, KELD_MOS_V1X_F_NAME, 0, name, sizeof name);
    if (STR_COMPARE(name, d.roSlug) != 0) {
        setPText(c, KELD_MOS_V1X_F_NAME, 0, d.roSlug);
        changed = true;
    }
    CPT time{};
    NTM_CURS_FIELD_GET(c, 1, KELD_MOS_V1X_F_TIME, 0, &time, sizeof time);
    if (d.roEdStart.day == 0 && ro->storyContainer) {
        // A story container without a date lies at the end of time.
        CPT open{};
        open.day = KELD_MOS_V1X_NO_DATE_DAY;
        NTM_CURS_FIELD_SET_EXTENDED(c, 1, KELD_MOS_V1X_F_TIME, 0, &open, sizeof open, NTM_CURS_SET_QUIET);
        changed = true;
    } else if (memcmp(&time, &d.roEdStart, sizeof time) != 0) {
        // The comparison is byte by byte over the whole time stamp, so a change in any part of it
        // counts.
        NTM_CURS_FIELD_SET_EXTENDED(c, 1, KELD_MOS_V1X_F_TIME, 0, &d.roEdStart, sizeof d.roEdStart,
                                    NTM_CURS_SET_QUIET);
        changed = true;
    }
    CPD dur{};
    NTM_CURS_FIELD_GET(c, 1, KELD_MOS_V1X_F_DURa, 0, &dur, sizeof dur);
    if (memcmp(&dur, &d.roEdDur, sizeof dur) != 0) {
        NTM_CURS_FIELD_SET_EXTENDED(c, 1, KELD_MOS_V1X_F_DURa, 0, &d.roEdDur, sizeof d.roEdDur, NTM_CURS_SET_QUIET);
        changed = true;
    }
    if (changed) {
        // Set before the send, so that an echo finds the bit whenever it comes. segmentsHook
        // clears it; if the send itself fails no echo will come, and the bit is taken back here so
        // that the running order does not wait for it.
        ro->flags |= KELD_MOS_V1X_RO_F_SEGMENT_MODIFY;
        if (!NTM_CURS_SELECTION_MODIFY(c, 0)) {
            ro->flags &= ~uint32_t(KELD_MOS_V1X_RO_F_SEGMENT_MODIFY);
            NTM_CURS_DATA_DISPOSE(c, 1);
            setText(text, "Could not modify running order");
            return false;
        }
    }
    // The selection held only a working copy; the held list gets the new values through the echo.
    NTM_CURS_DATA_DISPOSE(c, 1);
    return true;
}

// Marks the record as deleted and then sends the deletion. The running order itself is not freed
// here: segmentsHook does that when the removal is echoed. A failure is logged and flagged but not
// reported to the NCS, whose answer has gone out by then.
void dbDelete(KELD_MOS_V1X *r, KELD_MOS_V1X_RO *ro)
{
    NTM_CURS *c = r->roSegments;
    if (!c || !NTM_CURS_RECORD_DELETE_BY_ID(c, ro->segmentId) || !NTM_CURS_DELETED_DELETE(c, 0)) {
        const std::string info = STR_TEXT(ro->roID);
        CP_CORE_ERRORC("Cannot delete a running order of the playout server", -1, info.c_str());
        error(r);
    }
}

/* ---- the blocks ---- */

const MOS_STORY *nextStory(const MOS_STORY *s) { return reinterpret_cast<const MOS_STORY *>(s->link.next); }
const MOS_ITEM *nextItem(const MOS_ITEM *i) { return reinterpret_cast<const MOS_ITEM *>(i->link.next); }

// True when the object id names a record of this playout server. Ids from elsewhere give
// KELD_MOS_V1X_NO_RECORD.
bool ours(const uint8_t *objID) { return _KELD_MOS_V1x_RECORD_ID_FROM_OBJECT_ID(objID) != KELD_MOS_V1X_NO_RECORD; }

// Block k of the selection filled from the walk's block; the log line.
void fillBlock(KELD_MOS_V1X_RO *ro, NTM_CURS *c, uint32_t k, const KELD_MOS_V1X_BLOCK &b, uint32_t order)
{
    const MOS_ITEM *item = b.item;
    NTM_CURS_FIELD_SET_BY_VAL(c, 1, KELD_MOS_V1X_F_SEGM, k, ro->segmentId);
    NTM_CURS_FIELD_SET_BY_VAL(c, 1, KELD_MOS_V1X_F_ORDR, k, order);
    setPText(c, KELD_MOS_V1X_F_MSid, k, b.story->storyID);
    setPText(c, KELD_MOS_V1X_F_MSsl, k, b.story->storySlug);
    // Two numbers are kept apart: clip goes into the record, logged into the log line. A foreign
    // object id gives clip 0 but logs KELD_MOS_V1X_NO_RECORD, so the log still tells it from an
    // item without an object.
    uint32_t clip = 0, logged = 0;
    const uint8_t *itemID = nullptr;
    if (item) {
        itemID = item->itemID;
        setPText(c, KELD_MOS_V1X_F_MSii, k, item->itemID);
        setPText(c, KELD_MOS_V1X_F_MSis, k, item->itemSlug);
        setFields(c, KELD_MOS_V1X_F_MSst, k, item->edStart);
        setFields(c, KELD_MOS_V1X_F_MSdu, k, item->edDur);
        NTM_CURS_FIELD_SET_BY_VAL(c, 1, KELD_MOS_V1X_F_MStr, k, item->triggerKind);
        const bool hasObj = item->objID[0] != 0;
        if (hasObj) {
            logged = _KELD_MOS_V1x_RECORD_ID_FROM_OBJECT_ID(item->objID);
            clip = logged == KELD_MOS_V1X_NO_RECORD ? 0 : logged;
        }
        // The flag is 1 only for an item with neither an object id nor a clip to insert. An object
        // id takes precedence: when there is one, the insert clip id is stored as empty.
        NTM_CURS_FIELD_SET_BY_VAL(c, 1, KELD_MOS_V1X_F_MSfl, k, !hasObj && !item->insertClipId[0] ? 1 : 0);
        setPText(c, KELD_MOS_V1X_F_MSnu, k, hasObj ? nullptr : item->insertClipId);
    } else {
        // A block without an item is either the story's own line or its committed object. The
        // marker text in the item id field tells the two apart in the stored record. All item
        // fields are written even when empty, because the record may be a reused one that still
        // holds another item's values.
        setPText(c, KELD_MOS_V1X_F_MSii, k, b.commited ? gKELD_MOS_V1X_COMMITED : nullptr);
        setPText(c, KELD_MOS_V1X_F_MSis, k, nullptr);
        setFields(c, KELD_MOS_V1X_F_MSst, k, 0);
        setFields(c, KELD_MOS_V1X_F_MSdu, k, b.commited ? b.story->plannedDuration : 0);
        NTM_CURS_FIELD_SET_BY_VAL(c, 1, KELD_MOS_V1X_F_MStr, k, 0);
        NTM_CURS_FIELD_SET_BY_VAL(c, 1, KELD_MOS_V1X_F_MSfl, k, 0);
        setPText(c, KELD_MOS_V1X_F_MSnu, k, nullptr);
        if (b.commited) {
            itemID = gKELD_MOS_V1X_COMMITED;
            // No check for KELD_MOS_V1X_NO_RECORD is needed: the walk makes a committed block only
            // when ours() accepted this object id.
            logged = clip = _KELD_MOS_V1x_RECORD_ID_FROM_OBJECT_ID(b.story->committedObjID);
        }
    }
    NTM_CURS_FIELD_SET_BY_VAL(c, 1, KELD_MOS_V1X_F_CLIP, k, clip);
    char hex[16];
    snprintf(hex, sizeof hex, "%08x", logged);
    std::string line = "\r\nEvent: " + std::to_string(order) + ", story: " + STR_TEXT(b.story->storyID) +
                       ", item: " + (itemID ? STR_TEXT(itemID) : std::string()) + ", clip: " + hex;
    // The log takes a length-prefixed string, whose length byte cannot go beyond 255.
    if (line.size() > 255) line.resize(255);
    writeLog(ro->replyId, line);
    // Graphics over the item's clip: a sequence file (a foreign objID
    // names no clip of the playout server, so it makes none).
    if (item && item->subItems && clip && KELD_MOS_PREFS_CREATE_SEQUENCE_FILES()) {
        uint16_t n = 0;
        KELD_MOS_V1X_SEQUENCE_ENTRY *entries = _KELD_MOS_V1x_RO_SEQUENCE_ENTRIES(item, &n);
        if (entries && _KELD_MOS_V1x_RO_SEQUENCE_NEW(ro, clip, entries, n)) ro->flags |= KELD_MOS_V1X_RO_F_SEQUENCES;
    }
}

// Makes the stored blocks match the driver's stories by count, not by identity: it inserts or
// deletes the difference, then overwrites the records kept. With 3 old and 5 new blocks, 2 are
// inserted as events 1 and 2 and the 3 old ones are rewritten as events 3 to 5. With 5 old and 3
// new, the first 2 are deleted and the other 3 become events 1 to 3. Each of the three kinds of
// write has its own flag bit, answered separately in blocksHook.
bool blocksModify(KELD_MOS_V1X_RO *ro, const MOS_RUNNING_ORDER *drv)
{
    NTM_CURS *c = ro->blocks;
    if (!c) return false;
    const int32_t commit = KELD_MOS_PREFS_COMMIT_STORIES(ro->station ? ro->station->name : nullptr);
    const uint32_t fresh = _KELD_MOS_V1x_RO_COUNT_EVENTS(drv, commit);
    // The count and the walk must get the same commit value; the count sizes the array that the
    // walk fills.
    std::vector<KELD_MOS_V1X_BLOCK> walk(fresh);
    _KELD_MOS_V1x_RO_BLOCKS(drv, commit, walk.data(), fresh);
    const uint32_t old = NTM_CURS_RECORD_COUNT(c, 0);
    writeLog(ro->replyId, "\r\n\r\nModifying Running Order; Old events: " + std::to_string(old) +
                              ", new events: " + std::to_string(fresh) + ", commit: " + (commit ? "yes." : "no."));
    // Carries on from the insertion into the rewriting, so that each block of the walk is used
    // once. The event number is next + 1, counted from 1.
    uint32_t next = 0;   // the walk's next block
    bool ok = true;
    NTM_CURS_DATA_DISPOSE(c, 1);
    if (fresh > old) {
        const uint32_t missing = fresh - old;
        ok = NTM_CURS_SELECTION_CREATE(c, missing, 1) != 0;
        for (uint32_t k = 0; ok && k < missing; k++, next++) fillBlock(ro, c, k, walk[next], next + 1);
        if (ok) {
            // The bit comes before the send, so that the hook recognises the server's reply. A
            // send that fails gets no reply, hence the reset.
            ro->flags |= KELD_MOS_V1X_RO_F_BLOCKS_INSERT;
            if (!NTM_CURS_SELECTION_INSERT(c, 0)) {
                ro->flags &= ~uint32_t(KELD_MOS_V1X_RO_F_BLOCKS_INSERT);
                ok = false;
            }
        }
        NTM_CURS_DATA_DISPOSE(c, 1);
    } else if (old > fresh) {
        // Reads the ids by rising index, and the rewriting below starts at index old - fresh. Both
        // count on marked records keeping their place in list 0.
        for (uint32_t k = 0; ok && k < old - fresh; k++)
            ok = NTM_CURS_RECORD_DELETE_BY_ID(c, NTM_CURS_RECORD_GET_ID(c, 0, k)) != 0;
        if (ok) {
            ro->flags |= KELD_MOS_V1X_RO_F_BLOCKS_DELETE;
            if (!NTM_CURS_DELETED_DELETE(c, 0)) {
                ro->flags &= ~uint32_t(KELD_MOS_V1X_RO_F_BLOCKS_DELETE);
                ok = false;
            }
        }
    }
    // The records kept are rewritten with the rest of the walk.
    const uint32_t first = old > fresh ? old - fresh : 0;
    const uint32_t kept = old - first;
    for (uint32_t k = 0; ok && k < kept; k++)
        ok = NTM_CURS_RECORD_TO_SELECTION(c, c, first + k, 0) != 0;
    // All kept records are selected first and filled afterwards, so k is the same position in both
    // loops. With no new blocks at all, kept is 0 and nothing is sent as a modification.
    for (uint32_t k = 0; ok && k < kept; k++, next++) fillBlock(ro, c, k, walk[next], next + 1);
    if (ok && kept) {
        ro->flags |= KELD_MOS_V1X_RO_F_BLOCKS_MODIFY;
        if (!NTM_CURS_SELECTION_MODIFY(c, 0)) {
            ro->flags &= ~uint32_t(KELD_MOS_V1X_RO_F_BLOCKS_MODIFY);
            ok = false;
        }
    }
    NTM_CURS_DATA_DISPOSE(c, 1);
    if (!ok) {
        const std::string info = STR_TEXT(ro->roID);
        CP_CORE_ERRORC("Cannot write the blocks of a running order", -1, info.c_str());
    }
    return ok;
}

// The running order's records follow the driver's: 1 (postponed answer), 0.
bool modify(KELD_MOS_V1X *r, KELD_MOS_V1X_RO *ro, const MOS_RUNNING_ORDER *drv, uint8_t *text, bool withBlocks)
{
    if (!drv || !dbModify(r, ro, drv, text)) return false;
    // Blocks are touched only after the segment record was accepted for writing. Messages that
    // change just the description pass withBlocks as false and leave the stored stories alone.
    if (withBlocks && !blocksModify(ro, drv)) {
        setText(text, "Could not modify running order");
        return false;
    }
    return true;
}

/* ---- the running order's rebuild in the driver ---- */

void toDriver(KELD_MOS_V1X *r, KELD_MOS_V1X_RO *ro)
{
    NTM_CURS *c = r->roSegments;
    const int32_t index = c ? NTM_CURS_RECORD_FIND_BY_ID(c, 0, ro->segmentId) : -1;
    if (index < 0 || !ro->blocks) return;
    const uint32_t i = uint32_t(index);
    MOS_RO_DESC desc{};
    textAt(c, KELD_MOS_V1X_F_MOSI, i, desc.roID, 128);
    textAt(c, KELD_MOS_V1X_F_NAME, i, desc.roSlug, 128);
    // The record stores the station as a table id, while the driver wants its name. An unknown
    // station leaves the channel empty.
    if (KELD_MOS_V1X_STATION *st = _KELD_MOS_V1x_STATION_FIND(r, nullptr, u32At(c, KELD_MOS_V1X_F_STAT, i)))
        STR_COPY_MAX(desc.roChannel, st->name, 128);
    NTM_CURS_FIELD_GET(c, 0, KELD_MOS_V1X_F_TIME, i, &desc.roEdStart, sizeof desc.roEdStart);
    NTM_CURS_FIELD_GET(c, 0, KELD_MOS_V1X_F_DURa, i, &desc.roEdDur, sizeof desc.roEdDur);
    uint8_t rtai = 0;
    NTM_CURS_FIELD_GET(c, 0, KELD_MOS_V1X_F_RTAI, i, &rtai, 1);
    MOS_RUNNING_ORDER *drv = MOS_RO_CREATE_WITH_DESC(&desc, rtai, nullptr);
    if (!drv) return;
    NTM_CURS *b = ro->blocks;
    MOS_STORY *story = nullptr;
    uint8_t storyID[129] = {0}, slug[129], itemID[129], itemSlug[129], objID[129];
    for (uint32_t k = 0; k < NTM_CURS_RECORD_COUNT(b, 0); k++) {
        uint8_t id[129];
        textAt(b, KELD_MOS_V1X_F_MSid, k, id, 128);
        // The first block of a story stands for the story itself, so a new story id appends a
        // story and no item. Blocks A, A, A, B thus give story A with two items and story B with
        // none. The test for a null story covers a first block whose id is empty, which would
        // otherwise equal the initial storyID.
        if (!story || STR_COMPARE_CASE(id, storyID) != 0) {
            textAt(b, KELD_MOS_V1X_F_MSsl, k, slug, 128);
            story = MOS_RO_STORY_APPEND(drv, id, slug, nullptr);
            if (!story) return;
            STR_COPY(storyID, id);
            continue;
        }
        textAt(b, KELD_MOS_V1X_F_MSii, k, itemID, 128);
        textAt(b, KELD_MOS_V1X_F_MSis, k, itemSlug, 128);
        const uint32_t clip = u32At(b, KELD_MOS_V1X_F_CLIP, k);
        objID[0] = 0;
        // Clip 0 and KELD_MOS_V1X_NO_RECORD both mean that no clip is known; the item then goes to
        // the driver with an empty object id.
        if (clip && clip != KELD_MOS_V1X_NO_RECORD) _KELD_MOS_V1x_RECORD_ID_TO_OBJECT_ID(clip, objID);
        const uint8_t *channel = ro->station ? ro->station->name : nullptr;
        if (!MOS_RO_STORY_ITEM_APPEND(drv, story, itemID, itemSlug, objID, channel, nullptr,
                                      fieldsAt(b, KELD_MOS_V1X_F_MSst, k), fieldsAt(b, KELD_MOS_V1X_F_MSdu, k)))
            return;
    }
}

/* ---- hooks ---- */

int32_t blocksHook(NTM_CURS *, int32_t code, void *param, uintptr_t user)
{
    auto *ro = reinterpret_cast<KELD_MOS_V1X_RO *>(user);
    const auto *p = static_cast<const NTM_CURS_HOOK_PARAM *>(param);
    if (!ro || !ro->record || !p) return 0;
    KELD_MOS_V1X *r = ro->record;
    uint32_t bit = 0;
    switch (code) {
    case NTM_CURS_MSG_QUERY_DONE:
        // A result is taken only by a running order that still waits for its first read. A new or
        // a listed one has been given another state meanwhile, and its driver data must not be
        // rebuilt from the table.
        if (ro->state != KELD_MOS_V1X_RO_FETCHING) return 0;
        ro->state = KELD_MOS_V1X_RO_IDLE;
        if (KELD_MOS_PREFS_EXISTING_ROs_TO_DRIVER()) toDriver(r, ro);
        _KELD_MOS_V1x_FETCH_DONE(r);
        return 0;
    case NTM_CURS_MSG_INSERTED: bit = KELD_MOS_V1X_RO_F_BLOCKS_INSERT; break;
    case NTM_CURS_MSG_MODIFIED: bit = KELD_MOS_V1X_RO_F_BLOCKS_MODIFY; break;
    case NTM_CURS_MSG_DELETED: bit = KELD_MOS_V1X_RO_F_BLOCKS_DELETE; break;
    default: return 0;
    }
    // Without the bit the change was not sent by blocksModify, or has been dealt with already, and
    // it completes nothing.
    if (!(ro->flags & bit)) return 0;
    ro->flags &= ~bit;
    // A refusal raises the error flag but still counts as a reply. Were the bit left set, the
    // running order would stay busy.
    if (!p->flag) {
        const std::string info = STR_TEXT(ro->roID);
        CP_CORE_ERRORC("The playout server did not take the blocks of a running order", -1, info.c_str());
        error(r);
    }
    _KELD_MOS_V1x_RO_MODIFY_TEST_DONE(r, ro);
    return 0;
}

// Receives the results of the segments cursor for all running orders. It builds the list after the
// first query, completes segment modifications by their echo, and disposes of a running order when
// its record is gone.
int32_t segmentsHook(NTM_CURS *c, int32_t code, void *param, uintptr_t user)
{
    auto *r = reinterpret_cast<KELD_MOS_V1X *>(user);
    const auto *p = static_cast<const NTM_CURS_HOOK_PARAM *>(param);
    if (!r || !p) return 0;
    switch (code) {
    case NTM_CURS_MSG_QUERY_DONE: {
        // Only the first complete read builds the list. The test for an empty list keeps a
        // repeated result from creating running orders twice, which is why _KELD_MOS_V1x_RO_QUERY
        // clears the list first.
        if (r->state != KELD_MOS_V1X_FETCHING_ROS || r->runningOrders) break;
        const uint32_t n = NTM_CURS_RECORD_COUNT(c, 0);
        // Set before the loop, since each of the n records is followed by one
        // _KELD_MOS_V1x_FETCH_DONE: from blocksHook when its blocks are read, or from the loop
        // itself when it cannot be created. With no records there is nothing to wait for, and the
        // object becomes ready directly.
        r->fetches = n;
        if (!n) {
            _KELD_MOS_V1x_SET_READY(r);
            break;
        }
        // The ids are copied and each is looked up again, so that a list changing during the
        // creations neither shifts the indexes nor skips a record.
        std::vector<uint32_t> ids(n);
        for (uint32_t i = 0; i < n; i++) ids[i] = NTM_CURS_RECORD_GET_ID(c, 0, i);
        for (uint32_t id : ids) {
            const int32_t i = NTM_CURS_RECORD_FIND_BY_ID(c, 0, id);
            uint8_t roID[129];
            if (i >= 0) textAt(c, KELD_MOS_V1X_F_MOSI, uint32_t(i), roID, 128);
            if (i < 0 || !_KELD_MOS_V1x_RO_CREATE(r, roID, id, u32At(c, KELD_MOS_V1X_F_STAT, uint32_t(i))))
                _KELD_MOS_V1x_FETCH_DONE(r);   // not waited for
        }
        break;
    }
    case NTM_CURS_MSG_CHANGED: {
        KELD_MOS_V1X_RO *ro = _KELD_MOS_V1x_RO_FIND(r, nullptr, NTM_CURS_RECORD_GET_ID(c, 0, p->index), 0);
        // An echo also comes for changes made elsewhere. Those find no bit set and need no answer.
        if (!ro || !(ro->flags & KELD_MOS_V1X_RO_F_SEGMENT_MODIFY)) break;
        ro->flags &= ~uint32_t(KELD_MOS_V1X_RO_F_SEGMENT_MODIFY);
        _KELD_MOS_V1x_RO_MODIFY_TEST_DONE(r, ro);
        break;
    }
    case NTM_CURS_MSG_MODIFIED:
        // A modification refused: no echo will come for it.
        if (p->flag) break;
        error(r);
        // The running order is found by its waiting bit, the first in the list being taken, and
        // one refusal releases one running order.
        for (KELD_MOS_V1X_RO *ro = r->runningOrders; ro; ro = nextRo(ro)) {
            if (!(ro->flags & KELD_MOS_V1X_RO_F_SEGMENT_MODIFY)) continue;
            ro->flags &= ~uint32_t(KELD_MOS_V1X_RO_F_SEGMENT_MODIFY);
            _KELD_MOS_V1x_RO_MODIFY_TEST_DONE(r, ro);
            break;
        }
        break;
    case NTM_CURS_MSG_ECHO_REMOVED:
        if (KELD_MOS_V1X_RO *ro = _KELD_MOS_V1x_RO_FIND(r, nullptr, p->recordId, 0)) {
            // Read before the disposal, which frees the running order. One that disappears in the
            // middle of its rebuild can no longer report its end, so the resync is moved on from
            // here.
            const bool rebuilding = ro->state == KELD_MOS_V1X_RO_REBUILDING;
            _KELD_MOS_V1x_RO_DISPOSE(r, ro);
            if (rebuilding) _KELD_MOS_V1x_RO_SYNC_NEXT(r);
        }
        break;
    default: break;
    }
    return 0;
}

// Ends a playlist request that the server has not completed in time. The same callback runs when
// the delay is aborted, and then only clears the pointer.
int32_t requestDue(int32_t result, uintptr_t refcon)
{
    auto *ro = reinterpret_cast<KELD_MOS_V1X_RO *>(refcon);
    if (!ro) return 0;
    // The delay is over once this runs, so the pointer is dropped before anything below can reach
    // stopDelay and abort it again.
    ro->requestDelay = nullptr;
    if (result == CP_ASYNC_ABORTED) return 0;
    constexpr uint32_t kRequests = KELD_MOS_V1X_RO_F_PL_RO_INSERT | KELD_MOS_V1X_RO_F_PL_RO_DELETE |
                                   KELD_MOS_V1X_RO_F_PL_JOBS_DELETE | KELD_MOS_V1X_RO_F_PL_JOBS_INSERT;
    if (!(ro->flags & kRequests)) return 0;
    KELD_MOS_V1X *r = ro->record;
    const std::string info = STR_TEXT(ro->roID);
    CP_CORE_ERRORC("The playout server did not complete a playlist request", -1, info.c_str());
    ro->flags &= ~kRequests;
    // With the ids cleared, a completion that arrives late finds no running order and is ignored.
    ro->insertId = ro->deleteId = 0;
    ro->clipFetches = 0;
    _KELD_MOS_V1x_STATION_PL_JOBS_REMOVE(ro);
    error(r);
    if (resyncing(ro->state)) {
        // During a resync the NCS gets no error; the machine runs on, so that one silent request
        // does not hold up the other running orders.
        _KELD_MOS_V1x_RO_MODIFY_TEST_DONE(r, ro);
        return 0;
    }
    if (ro->replyId) {
        uint8_t text[129];
        STR_C2P("Timeout waiting for KELD Playout", text);
        MOS_RO_UPDATE_DONE(ro->replyId, text, 0);
        // Cleared so that a later pass of the completion machine does not answer the same message
        // a second time.
        ro->replyId = 0;
    }
    // Database writes may still be outstanding. In that case the state stays as it is, and the
    // last reply brings it to IDLE by way of _KELD_MOS_V1x_RO_MODIFY_TEST_DONE.
    if (!(ro->flags & KELD_MOS_V1X_RO_F_PENDING)) ro->state = KELD_MOS_V1X_RO_IDLE;
    return 0;
}

void stopDelay(KELD_MOS_V1X_RO *ro)
{
    if (!ro->requestDelay) return;
    CP_ASYNC_REC *d = ro->requestDelay;
    // Cleared before the abort, so that the running order no longer refers to the delay while the
    // abort is at work.
    ro->requestDelay = nullptr;
    CP_ASYNC_ABORT(d, 0);
}

/* ---- messages ---- */

const MOS_RUNNING_ORDER *driverRo(uintptr_t data) { return reinterpret_cast<const MOS_RUNNING_ORDER *>(data); }

// The answer of a message carried out (reply id stored, state 6 first so
// that a completion inside answers once).
uint32_t carryOut(KELD_MOS_V1X *r, KELD_MOS_V1X_RO *ro)
{
    ro->state = KELD_MOS_V1X_RO_BUSY;
    // Called at once because a message that changed nothing has no reply to wait for: the NCS is
    // then answered from inside this call. Otherwise the call finds bits pending and returns, and
    // the hooks finish the work.
    _KELD_MOS_V1x_RO_MODIFY_TEST_DONE(r, ro);
    return KELD_MOS_OBJ_POSTPONED;
}

// Handles description changes, and serves as the second half of a creation with withBlocks set.
// The running order must be IDLE; a busy one is refused without a text.
uint32_t metadata(KELD_MOS_V1X *r, KELD_MOS_V1X_RO *ro, const MOS_RUNNING_ORDER *drv, uint8_t *text, uint32_t y,
                  bool withBlocks)
{
    station(r, ro);
    if (resyncing(ro->state)) {
        // A playlist addition asked for by the caller is dropped here, as the resync will set up
        // the playlist itself.
        ro->flags &= ~uint32_t(KELD_MOS_V1X_RO_F_PL_ADD);
        return KELD_MOS_OBJ_DONE;
    }
    if (ro->state != KELD_MOS_V1X_RO_IDLE) return KELD_MOS_OBJ_REFUSED;
    // Stored before the writes, because the log lines for the blocks go out under this reply id.
    ro->replyId = y;
    ro->state = KELD_MOS_V1X_RO_BUSY;
    if (!modify(r, ro, drv, text, withBlocks)) {
        // Back to IDLE, or the next message would find the running order busy with nothing under
        // way to release it.
        ro->state = KELD_MOS_V1X_RO_IDLE;
        ro->flags &= ~uint32_t(KELD_MOS_V1X_RO_F_PL_ADD);
        return refuse(r, text, "Could not modify running order");
    }
    return carryOut(r, ro);
}

uint32_t roCreate(KELD_MOS_V1X *r, const MOS_RUNNING_ORDER *drv, uint8_t *text, uint32_t y)
{
    if (KELD_MOS_V1X_RO *ro = _KELD_MOS_V1x_RO_FIND(r, drv->desc.roID, 0, 0)) {
        // The NCS sends the contents of these during the resync anyway, so the creation counts as
        // done. In other states an existing id is refused.
        if (ro->state == KELD_MOS_V1X_RO_LISTED || ro->state == KELD_MOS_V1X_RO_REQUESTED ||
            ro->state == KELD_MOS_V1X_RO_REBUILDING)
            return KELD_MOS_OBJ_DONE;
        setText(text, "Running order allready exists");
        error(r);
        return KELD_MOS_OBJ_REFUSED;
    }
    KELD_MOS_V1X_RO *ro = dbCreate(r, &drv->desc, drv->airReady);
    if (!ro) return refuse(r, text, "Could not create running order");
    // Nothing to fetch for a new running order.
    ro->state = KELD_MOS_V1X_RO_IDLE;
    // Only a wish at this point. The completion machine acts on it when no write is pending, so
    // the playlist entry is not requested before the server has taken the records.
    if (KELD_MOS_PREFS_ADD_RO_TO_PLAYLIST()) ro->flags |= KELD_MOS_V1X_RO_F_PL_ADD;
    return metadata(r, ro, drv, text, y, true);
}

uint32_t roDelete(KELD_MOS_V1X *r, const uint8_t *roID, uint8_t *text, uint32_t y)
{
    KELD_MOS_V1X_RO *ro = _KELD_MOS_V1x_RO_FIND(r, roID, 0, 0);
    if (!ro) return refuse(r, text, "Running order not found");
    station(r, ro);
    // The first is not yet confirmed by the NCS's list and the second is already on its way out,
    // so the deletion is reported as done without starting another.
    if (ro->state == KELD_MOS_V1X_RO_UNRESOLVED || ro->state == KELD_MOS_V1X_RO_REMOVING) return KELD_MOS_OBJ_DONE;
    if (resyncing(ro->state)) return refuse(r, text, "Cannot delete running order, still synchronizing");
    ro->replyId = y;
    // Both steps are flagged at once; their order comes from _KELD_MOS_V1x_RO_MODIFY_TEST_DONE,
    // which takes the entry off the playlist first and deletes the record after that.
    ro->flags |= KELD_MOS_V1X_RO_F_PL_REMOVE | KELD_MOS_V1X_RO_F_DELETE_SEGMENT;
    ro->state = KELD_MOS_V1X_RO_BUSY;
    _KELD_MOS_V1x_RO_MODIFY_TEST_DONE(r, ro);
    return KELD_MOS_OBJ_POSTPONED;
}

uint32_t roReplace(KELD_MOS_V1X *r, MOS_RUNNING_ORDER *drv, uint8_t *text, uint32_t y)
{
    KELD_MOS_V1X_RO *ro = _KELD_MOS_V1x_RO_FIND(r, drv->desc.roID, 0, 0);
    if (!ro) return refuse(r, text, "Could not find running order");
    station(r, ro);
    // Unlike the other handlers, this one does not ask for IDLE, so it remembers the state it came
    // from and restores it on failure.
    const uint32_t was = ro->state;
    ro->replyId = y;
    ro->state = KELD_MOS_V1X_RO_BUSY;
    // The records are written first and the playlist is brought in line after that. The && leaves
    // the playlist untouched when the records could not be written.
    if (!modify(r, ro, drv, text, true) || !_KELD_MOS_V1x_STATION_PL_RO_SYNCRO(ro, drv, text)) {
        ro->state = was;
        return refuse(r, text, "Could not replace running order");
    }
    return carryOut(r, ro);
}

// Queues one playlist job for a single story and answers at once. Nothing is written or sent yet:
// the message that closes the series arrives in storiesEnd, which stores the new blocks and
// executes the queued jobs together.
uint32_t storyChange(KELD_MOS_V1X *r, uint32_t message, const MOS_STORY_CHANGE *change, uint8_t *text)
{
    KELD_MOS_V1X_RO *ro = change && change->ro ? _KELD_MOS_V1x_RO_FIND(r, change->ro->desc.roID, 0, 0) : nullptr;
    if (!ro) {
        setText(text, "Could not find running order");
        return KELD_MOS_OBJ_REFUSED;
    }
    station(r, ro);
    if (resyncing(ro->state)) return KELD_MOS_OBJ_DONE;
    if (!change->story) return KELD_MOS_OBJ_REFUSED;
    uint32_t kind = message;
    if (message == KELD_MOS_MSG_STORY_DELETE || message == KELD_MOS_MSG_STORY_REPLACE) {
        int32_t index = -1;
        // Only messages that take a story away are held back by a lock. The index found here names
        // the locked event in the refusal text.
        if (_KELD_MOS_V1x_STATION_PL_STORY_IS_LOCKED(ro->station, ro->roID, change->story->storyID, &index)) {
            if (message == KELD_MOS_MSG_STORY_REPLACE) {
                _KELD_MOS_V1x_STATION_LOCKED_TEXT(ro->station, index, text);
                return KELD_MOS_OBJ_REFUSED;
            }
            // On air: it stays; a story played to its end goes.
            if (!_KELD_MOS_V1x_STATION_PL_STORY_IS_DONE(ro->station, ro->roID, change->story->storyID))
                return KELD_MOS_OBJ_DONE;
        }
        // A replacement is queued as the deletion of the old story, just like a plain delete.
        kind = KELD_MOS_V1X_JOB_DELETE;
    }
    return _KELD_MOS_V1x_STATION_PL_JOB_ADD(ro, kind, change->story->storyID, change->story, change->second, text)
               ? KELD_MOS_OBJ_DONE
               : KELD_MOS_OBJ_REFUSED;
}

// Closes a series of story changes, or carries out a move, which comes as one message. It writes
// the records, adds the jobs of a move, and executes everything queued for the running order.
uint32_t storiesEnd(KELD_MOS_V1X *r, uint32_t message, uintptr_t data, uint8_t *text, uint32_t y)
{
    // The kind of message decides what data points to: a story change for moves, the driver's
    // running order for the rest. Reading it as the wrong type would give a false running-order
    // id, so this must come before any use.
    const bool moves = message == KELD_MOS_MSG_STORY_MOVED || message == KELD_MOS_MSG_STORIES_MOVED;
    const auto *change = moves ? reinterpret_cast<const MOS_STORY_CHANGE *>(data) : nullptr;
    const MOS_RUNNING_ORDER *drv = moves ? (change ? change->ro : nullptr) : driverRo(data);
    KELD_MOS_V1X_RO *ro = drv ? _KELD_MOS_V1x_RO_FIND(r, drv->desc.roID, 0, 0) : nullptr;
    if (!ro) return refuse(r, text, "Could not find running order");
    station(r, ro);
    if (resyncing(ro->state)) return KELD_MOS_OBJ_DONE;
    if (ro->state != KELD_MOS_V1X_RO_IDLE) {
        _KELD_MOS_V1x_RO_STATUS_ERROR_TEXT(ro->state, text);
        error(r);
        return KELD_MOS_OBJ_REFUSED;
    }
    ro->replyId = y;
    ro->state = KELD_MOS_V1X_RO_BUSY;
    if (!modify(r, ro, drv, text, true)) {
        ro->state = KELD_MOS_V1X_RO_IDLE;
        return refuse(r, text, "Could not modify running order");
    }
    // Stays true for appends, inserts and deletes, whose jobs storyChange has already queued.
    bool added = true;
    if (message == KELD_MOS_MSG_STORY_MOVED && change->story) {
        added = _KELD_MOS_V1x_STATION_PL_JOB_ADD(ro, KELD_MOS_V1X_JOB_MOVE, nullptr, change->story, change->second,
                                                 text) != 0;
    } else if (message == KELD_MOS_MSG_STORIES_MOVED) {
        // One job per story, in the order given. Empty entries are passed over, and the first
        // failure ends the loop.
        for (uint16_t i = 0; added && change->stories && i < change->storyCount; i++)
            if (change->stories[i])
                added = _KELD_MOS_V1x_STATION_PL_JOB_ADD(ro, KELD_MOS_V1X_JOB_MOVE_MANY, nullptr, change->stories[i],
                                                         change->second, text) != 0;
    }
    if (!added) {
        // Jobs left in the queue would be executed with the next message, so a move that could not
        // be queued whole is dropped whole.
        _KELD_MOS_V1x_STATION_PL_JOBS_REMOVE(ro);
        return refuse(r, text, "Could not add playlist job");
    }
    if (!_KELD_MOS_V1x_STATION_PL_JOBS_EXECUTE(ro, text)) return refuse(r, text, "Could not execute playlist job(s)");
    return carryOut(r, ro);
}

// One entry of the NCS's list during a resync. An unknown running order is created as not ready to
// air, and the later rebuild brings the real value; a known one only has its container flag
// renewed. Both end as LISTED, which tells _KELD_MOS_V1x_RO_SYNC_NEXT to ask for the contents.
uint32_t listAllEntry(KELD_MOS_V1X *r, const MOS_RO_DESC *desc)
{
    if (!desc) return 0;
    KELD_MOS_V1X_RO *ro = _KELD_MOS_V1x_RO_FIND(r, desc->roID, 0, 0);
    if (!ro) {
        ro = dbCreate(r, desc, 0);
        if (!ro) return 0;   // the entry is skipped
        if (KELD_MOS_PREFS_ADD_RO_TO_PLAYLIST()) ro->flags |= KELD_MOS_V1X_RO_F_PL_ADD;
    } else {
        ro->storyContainer = KELD_MOS_PREFS_IS_STORY_CONTAINER(desc->roChannel) ? 1 : 0;
    }
    ro->state = KELD_MOS_V1X_RO_LISTED;
    return 0;
}

// Takes the contents of one running order requested by the resync. Each way out after the first
// check either moves the resync to the next running order or leaves it to the completion machine;
// without that the resync would stand still.
uint32_t roList(KELD_MOS_V1X *r, MOS_RUNNING_ORDER *drv, uint32_t y)
{
    if (r->state != KELD_MOS_V1X_RESYNCHRONISING || !drv) return 0;
    KELD_MOS_V1X_RO *ro = _KELD_MOS_V1x_RO_FIND(r, drv->desc.roID, 0, 0);
    if (!ro) {
        sysMessage(kSysMsgUnknownRo, drv->desc.roSlug);
        _KELD_MOS_V1x_RO_SYNC_NEXT(r);
        return 0;
    }
    station(r, ro);
    // Stays in force over all the remaining running orders and is lifted in
    // _KELD_MOS_V1x_RO_SYNC_NEXT when none is left.
    MOS_SET_MESSAGE_BLOCK(1);
    _KELD_MOS_V1x_WIND_UPDATE(r);
    ro->replyId = y;
    // Set before the writes, so that the last reply leads the completion machine to the next
    // running order instead of to an answer for the NCS.
    ro->state = KELD_MOS_V1X_RO_REBUILDING;
    uint8_t text[129] = {0};
    if (!modify(r, ro, drv, text, true) || !_KELD_MOS_V1x_STATION_PL_RO_SYNCRO(ro, drv, text)) {
        sysMessage(kSysMsgRebuildFailed, drv->desc.roSlug);
        ro->state = KELD_MOS_V1X_RO_IDLE;
        _KELD_MOS_V1x_RO_SYNC_NEXT(r);
        return 0;
    }
    _KELD_MOS_V1x_RO_MODIFY_TEST_DONE(r, ro);
    return 0;
}

}  // namespace

/* ---- entry points ---- */

const KELD_MOS_V1X_RO_MODULE gcKELD_MOS_V1X_RO_MODULE = {
    .stationAdd = _KELD_MOS_V1x_STATION_ADD,
    .stationDeleteAll = _KELD_MOS_V1x_STATION_DELETE_ALL,
    .roQuery = _KELD_MOS_V1x_RO_QUERY,
    .roMessage = _KELD_MOS_V1x_RO_MESSAGE,
    .roRequestDone = _KELD_MOS_V1x_RO_REQUEST_DONE,
    .roResync = _KELD_MOS_V1x_RO_RESYNC,
    .roDisposeAll = _KELD_MOS_V1x_RO_DISPOSE_ALL,
};

// Hands a message to its handler. What data points to depends on the message; x is the text buffer
// for a refusal and may be null, y the reply id used for a postponed answer.
uint32_t _KELD_MOS_V1x_RO_MESSAGE(KELD_MOS_V1X *r, uint32_t message, uintptr_t data, uintptr_t x, uintptr_t y)
{
    if (!r) return 0;
    auto *text = reinterpret_cast<uint8_t *>(x);
    // Listing messages skip the check of the connection state. The range test counts on their
    // message numbers lying next to each other, with KELD_MOS_MSG_RO_LIST_ALL_ONE the lowest and
    // KELD_MOS_MSG_RO_REQUEST the highest.
    const bool listing = message >= KELD_MOS_MSG_RO_LIST_ALL_ONE && message <= KELD_MOS_MSG_RO_REQUEST;
    if (!listing && !_KELD_MOS_V1x_RO_CAN_MODIFY(r, text)) return KELD_MOS_OBJ_REFUSED;
    const auto replyId = uint32_t(y);
    MOS_RUNNING_ORDER *drv = reinterpret_cast<MOS_RUNNING_ORDER *>(data);
    switch (message) {
    case KELD_MOS_MSG_RO_CREATE: return drv ? roCreate(r, drv, text, replyId) : 0;
    case KELD_MOS_MSG_RO_DELETE: return roDelete(r, reinterpret_cast<const uint8_t *>(data), text, replyId);
    case KELD_MOS_MSG_RO_REPLACE: return drv ? roReplace(r, drv, text, replyId) : 0;
    case KELD_MOS_MSG_RO_METADATA_REPLACE:
    case KELD_MOS_MSG_RO_READY_TO_AIR: {
        KELD_MOS_V1X_RO *ro = drv ? _KELD_MOS_V1x_RO_FIND(r, drv->desc.roID, 0, 0) : nullptr;
        if (!ro) return refuse(r, text, "Could not find running order");
        return metadata(r, ro, drv, text, replyId, false);
    }
    case KELD_MOS_MSG_STORY_DELETE:
    case KELD_MOS_MSG_STORY_REPLACE:
    case KELD_MOS_MSG_STORY_APPEND:
    case KELD_MOS_MSG_STORY_INSERT:
        return storyChange(r, message, reinterpret_cast<const MOS_STORY_CHANGE *>(data), text);
    case KELD_MOS_MSG_STORIES_APPENDED:
    case KELD_MOS_MSG_STORIES_INSERTED:
    case KELD_MOS_MSG_STORIES_DELETED:
    case KELD_MOS_MSG_STORY_MOVED:
    case KELD_MOS_MSG_STORIES_MOVED: return storiesEnd(r, message, data, text, replyId);
    case KELD_MOS_MSG_RO_LIST_ALL_ONE: return listAllEntry(r, reinterpret_cast<const MOS_RO_DESC *>(data));
    case KELD_MOS_MSG_RO_LIST_ALL_END: _KELD_MOS_V1x_RO_SYNC_NEXT(r); return 0;
    case KELD_MOS_MSG_RO_LIST: return roList(r, drv, replyId);
    case KELD_MOS_MSG_RO_REQUEST:
        return _KELD_MOS_V1x_RO_FIND(r, reinterpret_cast<const uint8_t *>(data), 0, 0) ? 1 : 0;
    default: return 0;
    }
}

// Decides by the state of the whole media object. A resync lets messages through, because the
// handlers then look at the state of the single running order. A null object counts as closed.
int32_t _KELD_MOS_V1x_RO_CAN_MODIFY(KELD_MOS_V1X *r, uint8_t *text)
{
    switch (r ? r->state : KELD_MOS_V1X_CLOSED) {
    case KELD_MOS_V1X_RESYNCHRONISING:
    case KELD_MOS_V1X_READY: return 1;
    case KELD_MOS_V1X_FETCHING_ROS:
    case KELD_MOS_V1X_FETCHING_STATIONS: setText(text, "Still fetching data from KELD Playout"); return 0;
    case KELD_MOS_V1X_LOST:
        setText(text, "Connection lost with KELD Playout");
        error(r);
        return 0;
    default: setText(text, "No connection/connecting with KELD Playout"); return 0;
    }
}

void _KELD_MOS_V1x_RO_STATUS_ERROR_TEXT(uint32_t state, uint8_t *text)
{
    std::string t = "running order status error: ";
    if (state == KELD_MOS_V1X_RO_FETCHING) t += "fetching";
    else if (state == KELD_MOS_V1X_RO_BUSY) t += "updating";
    else t += "status code: " + std::to_string(state);
    if (text) STR_SET_TEXT(text, t, 128);
}

// Searches by one key only, the first one given in the order running-order id, segment id, request
// id. If that key matches nothing, the others are not tried. A request id of 0 never matches, so
// running orders without a request, whose ids are 0, are not found by accident.
KELD_MOS_V1X_RO *_KELD_MOS_V1x_RO_FIND(KELD_MOS_V1X *r, const uint8_t *roID, uint32_t segmentId, uint32_t requestId)
{
    for (KELD_MOS_V1X_RO *ro = r ? r->runningOrders : nullptr; ro; ro = nextRo(ro)) {
        if (roID && roID[0]) {
            if (STR_COMPARE(ro->roID, roID) == 0) return ro;
        } else if (segmentId) {
            if (ro->segmentId == segmentId) return ro;
        } else if (requestId && (ro->insertId == requestId || ro->deleteId == requestId)) {
            return ro;
        }
    }
    return nullptr;
}

KELD_MOS_V1X_RO *_KELD_MOS_V1x_RO_CREATE(KELD_MOS_V1X *r, const uint8_t *roID, uint32_t segmentId,
                                         uint32_t stationTableId)
{
    if (!r || !roID) return nullptr;
    // Cleared memory gives null cursors, no flags and no request ids, which lets
    // _KELD_MOS_V1x_RO_DISPOSE take a half-built running order on the failure paths below.
    auto *ro = static_cast<KELD_MOS_V1X_RO *>(MEM_NEW_PTR(sizeof(KELD_MOS_V1X_RO), MEM_F_ALLOC | MEM_F_CLEAR));
    if (!ro) {
        CP_CORE_ERRORC("Out of memory for a running order", -108, kLocation);
        return nullptr;
    }
    ro->record = r;
    ro->state = KELD_MOS_V1X_RO_IDLE;
    ro->segmentId = segmentId;
    STR_COPY_MAX(ro->roID, roID, 128);
    // Linked before the cursors are opened, as the disposal on failure unlinks it again.
    MEM_LLD_LINK_BEFORE(ro, &r->runningOrders);
    ro->station = _KELD_MOS_V1x_STATION_FIND(r, nullptr, stationTableId);
    // A table id without a station falls back to the station whose playlist already holds this
    // running order.
    if (!ro->station) ro->station = _KELD_MOS_V1x_STATION_FIND_BY_RO_ON_PLAYLIST(r, ro);
    const auto user = reinterpret_cast<uintptr_t>(ro);
    ro->blocks = NTM_CURS_NEW(BASE_PLAYOUT_BASE_ID, BASE_PLAYOUT_BLCK_TABLE, KELD_MOS_V1X_CURS_RO, r->client,
                              blocksHook, user);
    ro->clips = NTM_CURS_NEW(BASE_PLAYOUT_BASE_ID, BASE_PLAYOUT_CLIP_TABLE, KELD_MOS_V1X_CURS_RO, r->client,
                             _KELD_MOS_V1x_RO_CLIP_CURS_HOOK, user);
    ro->comms = NTM_CURS_NEW(BASE_PLAYOUT_BASE_ID, BASE_PLAYOUT_COMM_TABLE, KELD_MOS_V1X_CURS_RO, r->client,
                             _KELD_MOS_V1x_RO_CLIP_CURS_HOOK, user);
    // A null query also stands for a blocks cursor that could not be opened, so the test below
    // covers all three cursors.
    NTM_QUERY *q = ro->blocks ? NTM_QUERY_BY_FIELD(&ro->blocks->desc, KELD_MOS_V1X_F_SEGM, &segmentId) : nullptr;
    if (!ro->clips || !ro->comms || !q) {
        const std::string info = STR_TEXT(ro->roID);
        CP_CORE_ERRORC("Cannot open the blocks of a running order", -1, info.c_str());
        // The query is disposed of only on this path, before it has been handed to the cursor.
        if (q) NTM_QUERY_DISPOSE(&q);
        _KELD_MOS_V1x_RO_DISPOSE(r, ro);
        return nullptr;
    }
    NTM_CURS_SET_QUERY(ro->blocks, q);
    // Event order matters beyond display: toDriver joins neighbouring blocks into stories, and
    // blocksModify deletes from the front.
    NTM_CURS_SORT(ro->blocks, 0, KELD_MOS_V1X_F_ORDR, 0, NTM_CURS_SORT_ADD);
    // Set before the query is started, since blocksHook accepts the result only in this state.
    ro->state = KELD_MOS_V1X_RO_FETCHING;
    if (!NTM_CURS_QUERY(ro->blocks, nullptr, 0)) {
        const std::string info = STR_TEXT(ro->roID);
        CP_CORE_ERRORC("Cannot read the blocks of a running order", -1, info.c_str());
        _KELD_MOS_V1x_RO_DISPOSE(r, ro);
        return nullptr;
    }
    return ro;
}

void _KELD_MOS_V1x_RO_DISPOSE(KELD_MOS_V1X *r, KELD_MOS_V1X_RO *ro)
{
    if (!r || !ro) return;
    // The delay carries a pointer to this running order, so it must be stopped before the memory
    // is freed. The cursors below go first for the same reason: their hooks get the pointer too.
    stopDelay(ro);
    _KELD_MOS_V1x_RO_SEQUENCE_DISPOSE_ALL(ro);
    _KELD_MOS_V1x_STATION_PL_JOBS_REMOVE(ro);
    if (ro->blocks) NTM_CURS_DISPOSE(&ro->blocks);
    if (ro->clips) NTM_CURS_DISPOSE(&ro->clips);
    if (ro->comms) NTM_CURS_DISPOSE(&ro->comms);
    MEM_LLD_UNLINK(ro, &r->runningOrders);
    MEM_DISPOSE_PTR(&ro);
}

// Each disposal unlinks the head of the list, which is what ends the loop. The segments cursor
// goes last, after the running orders whose records it holds.
void _KELD_MOS_V1x_RO_DISPOSE_ALL(KELD_MOS_V1X *r)
{
    if (!r) return;
    while (r->runningOrders) _KELD_MOS_V1x_RO_DISPOSE(r, r->runningOrders);
    if (r->roSegments) NTM_CURS_DISPOSE(&r->roSegments);
}

// Starts the wait for a playlist request afresh. There is one delay per running order, so a
// further request replaces the running wait and gets the full time.
void _KELD_MOS_V1x_RO_REQUEST_SENT(KELD_MOS_V1X_RO *ro)
{
    if (!ro) return;
    stopDelay(ro);
    CPD wait{};
    wait.seconds = KELD_MOS_V1X_PL_TIMEOUT_SECONDS;
    if (!CP_ASYNC_NEW_DELAY(&ro->requestDelay, 0, &wait, requestDue, reinterpret_cast<uintptr_t>(ro))) {
        // The request itself is still valid; it just has no time limit, and only the server's
        // completion can end it.
        ro->requestDelay = nullptr;
        CP_CORE_ERRORC("Cannot wait for the playout server's completion", -1, kLocation);
    }
}

// The completion machine: called after each reply, it does the next step that is due or finishes
// the message. The order is playlist addition, playlist removal, deletion of the record, then the
// answer. It returns as soon as a request is sent, and the completion of that request calls it
// again. Calling it too often does no harm while bits are pending, as it then just returns.
void _KELD_MOS_V1x_RO_MODIFY_TEST_DONE(KELD_MOS_V1X *r, KELD_MOS_V1X_RO *ro)
{
    if (!r || !ro) return;
    constexpr uint32_t kRequests = KELD_MOS_V1X_RO_F_PL_RO_INSERT | KELD_MOS_V1X_RO_F_PL_RO_DELETE |
                                   KELD_MOS_V1X_RO_F_PL_JOBS_DELETE | KELD_MOS_V1X_RO_F_PL_JOBS_INSERT;
    if (!(ro->flags & kRequests)) stopDelay(ro);
    for (;;) {
        // While writes are pending the wish stays set, and a later call takes it up.
        if ((ro->flags & KELD_MOS_V1X_RO_F_PL_ADD) && !(ro->flags & KELD_MOS_V1X_RO_F_PENDING)) {
            ro->flags &= ~uint32_t(KELD_MOS_V1X_RO_F_PL_ADD);
            // An entry already on the playlist is not added twice. If there is no station or the
            // request cannot be sent, the wish is dropped and the method goes on without waiting.
            if (ro->station && _KELD_MOS_V1x_STATION_EVENT_FIND(ro->station, 0, ro->roID, nullptr, nullptr) < 0 &&
                _KELD_MOS_V1x_STATION_PL_RO_ADD(ro->station, ro)) {
                ro->flags |= KELD_MOS_V1X_RO_F_PL_RO_INSERT;
                return;
            }
        }
        if (!(ro->flags & KELD_MOS_V1X_RO_F_PL_REMOVE)) break;
        // Cleared whether or not the removal can be sent, so the loop ends: the next pass finds
        // the bit gone and breaks.
        ro->flags &= ~uint32_t(KELD_MOS_V1X_RO_F_PL_REMOVE);
        if (ro->station && _KELD_MOS_V1x_STATION_PL_RO_REMOVE(ro->station, ro)) {
            ro->flags |= KELD_MOS_V1X_RO_F_PL_RO_DELETE;
            return;
        }
    }
    if (ro->flags & KELD_MOS_V1X_RO_F_DELETE_SEGMENT) {
        // Cleared before the call below, which would otherwise come back to this place without
        // end.
        ro->flags &= ~uint32_t(KELD_MOS_V1X_RO_F_DELETE_SEGMENT);
        // The inner call finishes the message first, sending the answer or moving the resync on,
        // while the running order still exists. The echo of the deletion that follows makes
        // segmentsHook free it.
        _KELD_MOS_V1x_RO_MODIFY_TEST_DONE(r, ro);
        dbDelete(r, ro);
        return;
    }
    if (ro->flags & KELD_MOS_V1X_RO_F_PENDING) return;
    // In a resync the end of one running order starts the next, and no answer goes to the NCS.
    if (ro->state == KELD_MOS_V1X_RO_UNRESOLVED || ro->state == KELD_MOS_V1X_RO_REBUILDING ||
        ro->state == KELD_MOS_V1X_RO_REMOVING) {
        ro->state = KELD_MOS_V1X_RO_IDLE;
        _KELD_MOS_V1x_RO_SYNC_NEXT(r);
        return;
    }
    if (ro->replyId) {
        // Reached with a reply id only when neither a timeout nor an earlier pass has answered;
        // the id is cleared so that the NCS gets one answer per message.
        MOS_RO_UPDATE_DONE(ro->replyId, nullptr, 1);
        ro->replyId = 0;
    }
    if (_KELD_MOS_V1x_LOG_DO() && ro->station && _KELD_MOS_V1x_STATION_PL_RO_IS_UNPACKED(ro->station, ro->roID))
        _KELD_MOS_V1x_LOG_PLAYLIST(ro->station);
    ro->state = KELD_MOS_V1X_RO_IDLE;
}

// Matches a completed request to its running order and clears the insert or the delete side. Both
// the id and a waiting bit are needed. An unknown id, such as that of a request already timed out,
// is ignored.
void _KELD_MOS_V1x_RO_REQUEST_DONE(KELD_MOS_V1X *r, uint32_t requestId)
{
    KELD_MOS_V1X_RO *ro = requestId ? _KELD_MOS_V1x_RO_FIND(r, nullptr, 0, requestId) : nullptr;
    if (!ro) return;
    constexpr uint32_t kInsert = KELD_MOS_V1X_RO_F_PL_RO_INSERT | KELD_MOS_V1X_RO_F_PL_JOBS_INSERT;
    constexpr uint32_t kDelete = KELD_MOS_V1X_RO_F_PL_RO_DELETE | KELD_MOS_V1X_RO_F_PL_JOBS_DELETE;
    if (ro->insertId == requestId && (ro->flags & kInsert)) {
        ro->flags &= ~kInsert;
        ro->insertId = 0;
        // Inserted events are sorted into place before the machine goes on, since its next steps
        // may look at the playlist.
        if (ro->station && ro->station->cursor) NTM_CURS_SORT(ro->station->cursor, 0, 0, 0, NTM_CURS_SORT_NOW);
    }
    if (ro->deleteId == requestId && (ro->flags & kDelete)) {
        ro->flags &= ~kDelete;
        ro->deleteId = 0;
    }
    _KELD_MOS_V1x_RO_MODIFY_TEST_DONE(r, ro);
}

// Reads the list of running orders from the server again. The cursor is made on the first call and
// reused later with its held records cleared. The old running orders must go first, because
// segmentsHook builds a new list only when there is none.
void _KELD_MOS_V1x_RO_QUERY(KELD_MOS_V1X *r)
{
    if (!r) return;
    while (r->runningOrders) _KELD_MOS_V1x_RO_DISPOSE(r, r->runningOrders);
    if (!r->roSegments) {
        r->roSegments = NTM_CURS_NEW(BASE_PLAYOUT_BASE_ID, BASE_PLAYOUT_CSGM_TABLE, KELD_MOS_V1X_CURS_RO, r->client,
                                     segmentsHook, reinterpret_cast<uintptr_t>(r));
        const uint32_t kind = KELD_MOS_V1X_SEGMENT_KIND_MOS;
        NTM_QUERY *q = r->roSegments ? NTM_QUERY_BY_FIELD(&r->roSegments->desc, KELD_MOS_V1X_F_KIND, &kind) : nullptr;
        if (!q) {
            if (r->roSegments) NTM_CURS_DISPOSE(&r->roSegments);
            // The first byte is the length, 0x20 for 32 characters. The literal is split because
            // the C of "Could" would otherwise be read as a third hex digit.
            KELDACM_IMC_DEBUG_MESSAGE(KELD_MOD_MOS, reinterpret_cast<const uint8_t *>("\x20" "Could not open MOS blocks cursor"),
                                      nullptr, -1);
            return;
        }
        NTM_CURS_SET_QUERY(r->roSegments, q);
    } else {
        NTM_CURS_DATA_DISPOSE(r->roSegments, 0);
    }
    if (!NTM_CURS_QUERY(r->roSegments, nullptr, 0))
        CP_CORE_ERRORC("Cannot read the running orders of the playout server", -1, kLocation);
}

// Starts a resync by doubting every running order. Entries of the NCS's list turn them to LISTED,
// and those still UNRESOLVED at the end of the list are removed. The marking must therefore come
// before the request is sent.
void _KELD_MOS_V1x_RO_RESYNC(KELD_MOS_V1X *r)
{
    if (!r) return;
    for (KELD_MOS_V1X_RO *ro = r->runningOrders; ro; ro = nextRo(ro)) ro->state = KELD_MOS_V1X_RO_UNRESOLVED;
    r->state = KELD_MOS_V1X_RESYNCHRONISING;
    r->flags |= KELD_MOS_V1X_F_RESYNC;
    MOS_SEND_RO_REQUEST_DESCRIPTIONS(r->ncsID);
    _KELD_MOS_V1x_WIND_UPDATE(r);
}

// Takes the first running order that still needs work, starts that work and returns; its end calls
// this method again. With A listed, B unresolved and C idle, A is requested and rebuilt, then B is
// removed, and the next call finds nothing left and sets the object to READY. Handling one at a
// time keeps each rebuild apart from the next.
void _KELD_MOS_V1x_RO_SYNC_NEXT(KELD_MOS_V1X *r)
{
    if (!r) return;
    for (KELD_MOS_V1X_RO *ro = r->runningOrders; ro; ro = nextRo(ro)) {
        if (ro->state == KELD_MOS_V1X_RO_LISTED) {
            // Changed before the request is sent, so that a further call does not ask for the same
            // running order again.
            ro->state = KELD_MOS_V1X_RO_REQUESTED;
            MOS_SEND_RO_REQUEST(r->ncsID, ro->roID);
            return;
        }
        if (ro->state == KELD_MOS_V1X_RO_UNRESOLVED) {
            // The NCS no longer knows it: off the playlist and out of the base.
            ro->state = KELD_MOS_V1X_RO_REMOVING;
            // The playlist removal needs a station; without one only the record is deleted.
            station(r, ro);
            ro->flags |= KELD_MOS_V1X_RO_F_PL_REMOVE | KELD_MOS_V1X_RO_F_DELETE_SEGMENT;
            _KELD_MOS_V1x_RO_MODIFY_TEST_DONE(r, ro);
            return;
        }
    }
    // Calls may arrive when the object has left the resync, for example from a late reply. Such a
    // call must not turn another state into READY.
    if (r->state != KELD_MOS_V1X_RESYNCHRONISING) return;
    // A completed resync has brought the records in line with the NCS, so earlier errors are
    // cleared along with the resync flag.
    r->flags &= ~uint32_t(KELD_MOS_V1X_F_RESYNC | KELD_MOS_V1X_F_ERROR);
    MOS_SET_MESSAGE_BLOCK(0);
    r->state = KELD_MOS_V1X_READY;
    _KELD_MOS_V1x_WIND_UPDATE(r);
}

/* ---- the block walk ---- */

uint32_t _KELD_MOS_V1x_RO_COUNT_EVENTS(const MOS_RUNNING_ORDER *ro, int32_t commit)
{
    uint32_t n = 0;
    for (const MOS_STORY *s = ro ? ro->stories : nullptr; s; s = nextStory(s)) {
        n++;
        if (commit) n += ours(s->committedObjID) ? 1 : 0;
        else n += MEM_LLD_COUNT(s->items);
    }
    return n;
}

// Lays the stories out as a flat list of at most count blocks: each story's own block, then either
// its items or its one committed block. Returns 1 when all count blocks were filled, and 0 when
// the stories ran out first or there was nothing to fill.
int32_t _KELD_MOS_V1x_RO_BLOCKS(const MOS_RUNNING_ORDER *ro, int32_t commit, KELD_MOS_V1X_BLOCK *blocks,
                                uint32_t count)
{
    const MOS_STORY *story = ro ? ro->stories : nullptr;
    if (!story || !count) return 0;
    const MOS_ITEM *item = story->items;
    blocks[0] = {story, nullptr, 0};
    for (uint32_t n = 1; n < count; n++) {
        const KELD_MOS_V1X_BLOCK &last = blocks[n - 1];
        // The block before tells where the walk stands: a story block may be followed by its
        // committed block, a committed one may not. For a story A that has one and a story B, the
        // result is A, A committed, B.
        if (commit && !last.commited && last.story == story && ours(story->committedObjID)) {
            blocks[n] = {story, nullptr, 1};
        } else if (commit || !item) {
            story = nextStory(story);
            if (!story) return 0;
            item = story->items;
            blocks[n] = {story, nullptr, 0};
        } else {
            blocks[n] = {story, item, 0};
            item = nextItem(item);
        }
    }
    return 1;
}
