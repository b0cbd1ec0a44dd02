/*
 * mosv1st.cpp -- station playlists of the version 1.x media object (see
 * mosv1st.h): stations and their cursors, reading events by index, the
 * playlist jobs and the events they make, the running order as one event,
 * and the playout states reported to the NCS.
 */
#include "mos/mosv1st.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/byteorder.h"
#include "core/msgqueue.h"
#include "core/smpte.h"
#include "core/strings.h"
#include "db/compare.h"
#include "db/cursops.h"
#include "db/curshook.h"
#include "db/cursor.h"
#include "db/query.h"
#include "mos/mosdrv.h"
#include "mos/mosro.h"
#include "mos/mosv1ro.h"

namespace {

// Names this module in the out-of-memory reports given to CP_CORE_ERRORC.
const char kLocation[] = "KELD MOS 1 playlists";
// Length-prefixed text, as nearly all texts here: byte 0 holds the length, so it must be changed
// together with the characters.
const uint8_t kUnpacked[] = "\x08" "unpacked";
const uint8_t kInsClip[] = "\x07" "insclip";

bool empty(const uint8_t *t) { return !t || !t[0]; }
bool sameText(const uint8_t *a, const uint8_t *b) { return STR_COMPARE(a, b) == 0; }

// A text field of a record, cut to max characters.
void textAt(const NTM_CURS *c, int32_t sel, uint32_t field, uint32_t index, uint8_t *out, uint32_t max)
{
    // Zeroed first, so a field that yields nothing leaves a length byte of 0 and the result is an
    // empty text, not stack contents.
    uint8_t raw[256] = {0};
    NTM_CURS_FIELD_GET(c, sel, field, index, raw, sizeof raw);
    out[0] = 0;
    STR_COPY_MAX(out, raw, max);
}

// A null station or one without a cursor counts 0 events. Range checks against this count
// therefore also cover the null cases, and several functions below rely on that instead of testing
// s.
uint32_t count(const KELD_MOS_V1X_STATION *s) { return s && s->cursor ? NTM_CURS_RECORD_COUNT(s->cursor, 0) : 0; }

// Reads the memo of one event and splits it into its ids. False means a bad index or a memo
// without the MOS prefix, so playlist events that are not from MOS are passed over by the
// searches.
bool idsAt(const KELD_MOS_V1X_STATION *s, int32_t index, KELD_MOS_V1X_MOS_IDS *ids)
{
    if (!s || !s->cursor || index < 0 || uint32_t(index) >= count(s)) return false;
    uint8_t memo[KELD_MOS_V1X_MEMO_MAX + 1];
    textAt(s->cursor, 0, KELD_MOS_V1X_F_MEMO, uint32_t(index), memo, KELD_MOS_V1X_MEMO_MAX);
    return _KELD_MOS_V1x_MEMO_TO_MOS_IDs(memo, ids) != 0;
}

// Only a negative index is refused here; the upper bound is checked by
// _KELD_MOS_V1x_BASE_RECORD_TO_EVENT. When it refuses the index, e is left as it was.
bool eventAt(const KELD_MOS_V1X_STATION *s, int32_t index, PLAYOUT_EVENT *e)
{
    return s && s->cursor && index >= 0 && _KELD_MOS_V1x_BASE_RECORD_TO_EVENT(s->cursor, uint32_t(index), e, 0);
}

// The story part "unpacked", as in MOS=RO1&unpacked, marks an event that stands for the running
// order itself and not for a story.
bool isUnpacked(const uint8_t *storyID) { return STR_COMPARE(storyID, kUnpacked) == 0; }

// For the status texts handed back to callers: their buffer needs 129 bytes, one for the length
// and 128 for characters.
void setText(uint8_t *text, const std::string &s) { STR_SET_TEXT(text, s, 128); }

// The text of a connection's log: MOS_WRITE_LOG takes length-prefixed text.
void writeLog(uint32_t replyId, const std::string &text)
{
    // 255 characters are the most a one-byte length can describe; longer log text is cut.
    uint8_t t[256];
    STR_SET_TEXT(t, text, 255);
    MOS_WRITE_LOG(replyId, t);
}

std::string timeText(const CPT &t)
{
    const SMPTERec tc = CPT_TC(&t);
    uint8_t text[16];
    SMPTE_TIME2STRING(&tc, text, 1);
    return STR_TEXT(text);
}

// The record at index of a cursor by id, or -1.
int32_t findRecord(const NTM_CURS *c, uint32_t id)
{
    // The ids 0 and NTM_NONE stand for no record and are answered without a lookup.
    return c && id && id != NTM_NONE ? NTM_CURS_RECORD_FIND_BY_ID(c, 0, id) : -1;
}

// link.next holds the address of the next list member itself, so a cast is enough to step on; the
// list ends with null.
MOS_STORY *nextStory(const MOS_STORY *s) { return reinterpret_cast<MOS_STORY *>(s->link.next); }
const MOS_ITEM *nextItem(const MOS_ITEM *i) { return reinterpret_cast<const MOS_ITEM *>(i->link.next); }

/* ---- building the events of the jobs ---- */

struct Build {
    // The working state of one run of buildEvents: requests are collected here and sent only after
    // the last job has been handled.
    KELD_MOS_V1X_RO *ro;
    KELD_MOS_V1X_STATION *st;
    // Record ids, not playlist indexes, of the events to delete. The search for followers also
    // consults them, to pass over events that are about to go.
    std::vector<uint32_t> deletes;
    std::vector<PLAYOUT_EVENT> events;
    // The start time of the insert point. All events of the run get this same start and are told
    // apart by their order number.
    CPT T{};
    // The order number last used. With an insert point of order 4, the appended events get 5, 6, 7
    // and so on.
    uint32_t N = 0;
    // When set, a story is its own event plus one for its committed clip, in place of one event
    // per item.
    bool commit = false;
};

// Takes the event by value, so the caller's copy keeps its start and order. The station's list is
// sorted by start and then by order, which is why one shared start with rising numbers keeps the
// events in the sequence they were appended.
void appendEvent(Build &b, PLAYOUT_EVENT e)
{
    e.start = b.T;
    e.data.order = ++b.N;
    b.events.push_back(e);
}

// An existing event re-sent as read, its [NEW] cleared.
void resend(Build &b, int32_t index)
{
    // The event keeps the recordId it was read with, whereas events made from scratch are zeroed
    // and carry 0.
    PLAYOUT_EVENT e;
    if (!eventAt(b.st, index, &e)) return;
    e.data.flags &= uint16_t(~PLAYOUT_EVENT_F_NEW);
    appendEvent(b, e);
}

// Trim, options and name from a 'CLIP' or 'COMM' record.
void fromClip(const NTM_CURS *c, int32_t index, PLAYOUT_EVENT &e)
{
    // The trim is taken over only if the record has one; otherwise the zeros from the caller's
    // memset stay. The caller must therefore have cleared e.
    PLAYOUT_TRIM trim{};
    if (NTM_CURS_FIELD_GET(c, 0, KELD_MOS_V1X_F_TRIM, uint32_t(index), &trim, sizeof trim)) {
        _KELD_MOS_V1x_TRIM_SWIXEL(&trim);
        e.data.trim = trim;
    }
    uint8_t opti[BASE_PLAYOUT_OPTI_SIZE] = {0};
    NTM_CURS_FIELD_GET(c, 0, KELD_MOS_V1X_F_OPTI, uint32_t(index), opti, sizeof opti);
    uint32_t type = 0;
    NTM_CURS_FIELD_GET(c, 0, KELD_MOS_V1X_F_TYPE, uint32_t(index), &type, sizeof type);
    // Two values packed in one word: the low 16 bits of the big-endian options word below, the low
    // 16 bits of the record's type above. Options 0x00120034 and type 5 give 0x00050034.
    e.data.clipOptions = (CORE_GET_BE32(opti + KELD_MOS_V1X_OPTI_FLAGS_AT) & 0xFFFF) | (type << 16);
    uint8_t name[256];
    textAt(c, 0, KELD_MOS_V1X_F_CLIP, uint32_t(index), name, 255);
    // The four blanks indent item events under their story, whose name gets two, and the running
    // order, whose name gets none.
    _KELD_MOS_V1x_EVENT_NAME_MAKE("    ", name, e.name);
    // Only a starting value: both callers afterwards take over the start mode of an event already
    // on the playlist under the same ids.
    e.data.startMode = KELD_MOS_PREFS_CLIP_EVENTS_MANUAL() ? PLAYOUT_START_MANUAL : PLAYOUT_START_NORMAL;
}

// Builds the event of one item. A record id in objID comes first, then the clip number of an
// "insclip" element, and an item with neither gets an event without a clip. Start and order are
// left to appendEvent.
void newItemEvent(Build &b, const MOS_STORY *story, const MOS_ITEM *item, PLAYOUT_EVENT &e)
{
    KELD_MOS_V1X_RO *ro = b.ro;
    memset(&e, 0, sizeof e);
    // The memo is the event's key: later searches, status reports and deletes find the event by
    // these three ids.
    _KELD_MOS_V1x_MEMO_MAKE(ro->roID, story->storyID, item->itemID, e.memo);
    const uint32_t id = _KELD_MOS_V1x_RECORD_ID_FROM_OBJECT_ID(item->objID);
    const bool insclip = STR_COMPARE(item->elementType, kInsClip) == 0 && !empty(item->insertClipId);
    int32_t found = -1;
    if (id != KELD_MOS_V1X_NO_RECORD) {
        e.data.clipId = id;
        e.data.kind = PLAYOUT_EVENT_KIND_CLIP;
        // The clip id is kept even if the record was not fetched. In that case the name and
        // duration come from the item, further down.
        found = findRecord(ro->clips, id);
    } else if (insclip) {
        // Stays a story event unless the loop finds a record with the item's clip number.
        e.data.kind = PLAYOUT_EVENT_KIND_STORY;
        uint8_t number[256];
        for (uint32_t i = 0; ro->comms && i < NTM_CURS_RECORD_COUNT(ro->comms, 0); i++) {
            textAt(ro->comms, 0, KELD_MOS_V1X_F_NUMB, i, number, 255);
            if (!empty(number) && STR_COMPARE(number, item->insertClipId) == 0) {
                // A record found by number goes into secondId, while clipId stays 0; the first
                // match is taken.
                e.data.secondId = NTM_CURS_RECORD_GET_ID(ro->comms, 0, i);
                e.data.kind = PLAYOUT_EVENT_KIND_CLIP;
                found = int32_t(i);
                break;
            }
        }
    } else {
        // An empty objID and one that holds no usable record id are told apart by the event's
        // kind.
        e.data.kind = empty(item->objID) ? PLAYOUT_EVENT_KIND_NO_OBJECT : PLAYOUT_EVENT_KIND_STORY;
    }
    if (found >= 0) {
        // found is an index into one of two cursors, so the condition must match the branch that
        // set it: comms only if the number was searched, clips otherwise.
        fromClip(insclip && id == KELD_MOS_V1X_NO_RECORD ? ro->comms : ro->clips, found, e);
    } else {
        // edDur counts two units to a frame, so 500 becomes 250 frames; a negative value counts as
        // 0. The in point is zero from the memset, which makes the out point equal to the length.
        const SMPTERec out = SMPTE_FROM_WORD(SMPTE_FRAMES2TIME(uint32_t(std::max<int32_t>(item->edDur, 0)) / 2));
        e.data.trim.out[0] = out.hours;
        e.data.trim.out[1] = out.minutes;
        e.data.trim.out[2] = out.seconds;
        e.data.trim.out[3] = out.frames;
        // An item without a slug borrows the name of its story.
        _KELD_MOS_V1x_EVENT_NAME_MAKE("    ", empty(item->itemSlug) ? story->storySlug : item->itemSlug, e.name);
        e.data.startMode = PLAYOUT_START_NORMAL;
        // Needed only for the trim made here; a trim read by fromClip is copied whole, its
        // duration included.
        _KELD_MOS_V1x_BASE_CALC_TRIM_DURATION(&e.data.trim);
    }
    // Has to come after the start mode was set above, since it replaces that value when the
    // playlist already has an event with these ids. Without such an event nothing changes.
    _KELD_MOS_V1x_STATION_PL_JOB_COPY_EVENT_DATA(b.st, ro->roID, story->storyID, item->itemID, &e);
    e.data.flags = PLAYOUT_EVENT_F_NEW;
}

// Commit mode's counterpart of newItemEvent. In place of an item id the memo holds
// gKELD_MOS_V1X_COMMITED, which _KELD_MOS_V1x_RO_SEND_ITEM_STAT looks for later.
void newCommitedEvent(Build &b, const MOS_STORY *story, uint32_t clipId, PLAYOUT_EVENT &e)
{
    memset(&e, 0, sizeof e);
    _KELD_MOS_V1x_MEMO_MAKE(b.ro->roID, story->storyID, gKELD_MOS_V1X_COMMITED, e.memo);
    e.data.clipId = clipId;
    e.data.kind = PLAYOUT_EVENT_KIND_CLIP;
    const int32_t found = findRecord(b.ro->clips, clipId);
    if (found >= 0) {
        fromClip(b.ro->clips, found, e);
    } else {
        // The literal is in two pieces because the C of the text is a hex digit and would
        // otherwise be read as part of the \x0E escape. 0x0E is the length, 14 characters.
        _KELD_MOS_V1x_EVENT_NAME_MAKE("    ", reinterpret_cast<const uint8_t *>("\x0E" "Commited Story"), e.name);
        _KELD_MOS_V1x_BASE_CALC_TRIM_DURATION(&e.data.trim);
    }
    _KELD_MOS_V1x_STATION_PL_JOB_COPY_EVENT_DATA(b.st, b.ro->roID, story->storyID, gKELD_MOS_V1X_COMMITED, &e);
    e.data.flags = PLAYOUT_EVENT_F_NEW;
}

// Appends the events of one job's story: first the story's own event, then its items, or its
// committed clip in commit mode. Moves re-send what is on the playlist already and make new events
// only for what is not found there.
void storyEvents(Build &b, const KELD_MOS_V1X_PL_JOB &job)
{
    const MOS_STORY *story = job.story;
    if (!story) return;
    const bool move = job.kind == KELD_MOS_V1X_JOB_MOVE || job.kind == KELD_MOS_V1X_JOB_MOVE_MANY;
    const uint8_t *roID = b.ro->roID;
    // The first event with the story's id, whatever its item part. For jobs that are not moves it
    // stays -1, which leads to new events throughout.
    const int32_t storyEvent = move ? _KELD_MOS_V1x_STATION_EVENT_FIND(b.st, 0, roID, story->storyID, nullptr) : -1;
    PLAYOUT_EVENT e;
    if (storyEvent >= 0) {
        resend(b, storyEvent);
    } else {
        memset(&e, 0, sizeof e);
        // A memo without an item part identifies the story's own event.
        _KELD_MOS_V1x_MEMO_MAKE(roID, story->storyID, nullptr, e.memo);
        _KELD_MOS_V1x_EVENT_NAME_MAKE("  ", story->storySlug, e.name);
        e.data.kind = PLAYOUT_EVENT_KIND_STORY;
        _KELD_MOS_V1x_STATION_PL_JOB_COPY_EVENT_DATA(b.st, roID, story->storyID, nullptr, &e);
        e.data.flags = PLAYOUT_EVENT_F_NEW;
        appendEvent(b, e);
    }
    if (!b.commit) {
        for (const MOS_ITEM *item = story->items; item; item = nextItem(item)) {
            // The search starts at the story's event since its items lie behind it; max() turns a
            // story event that was not found into a search from the top.
            const int32_t old = move ? _KELD_MOS_V1x_STATION_EVENT_FIND(b.st, std::max(storyEvent, 0), roID,
                                                                        story->storyID, item->itemID)
                                     : -1;
            // An item that is already on the playlist goes along with its story; one added to the
            // story since then falls through and gets a new event.
            if (old >= 0) {
                resend(b, old);
                continue;
            }
            newItemEvent(b, story, item, e);
            appendEvent(b, e);
        }
        return;
    }
    const uint32_t committed = _KELD_MOS_V1x_RECORD_ID_FROM_OBJECT_ID(story->committedObjID);
    // In commit mode a story without a committed clip consists of its story event alone.
    if (committed == KELD_MOS_V1X_NO_RECORD) return;
    KELD_MOS_V1X_MOS_IDS ids;
    // The clip's event is expected directly behind the event of its story. Comparing both ids
    // keeps the first event of the next story, or of another running order, from being taken for
    // it; idsAt answers false past the end of the list.
    if (storyEvent >= 0 && idsAt(b.st, storyEvent + 1, &ids) && sameText(ids.roID, roID) &&
        sameText(ids.storyID, story->storyID)) {
        resend(b, storyEvent + 1);
        return;
    }
    newCommitedEvent(b, story, committed, e);
    appendEvent(b, e);
}

// The insert point of the first job that inserts: -1 when there is none.
int32_t insertPoint(const Build &b, const KELD_MOS_V1X_PL_JOB &job)
{
    // The result is the index of the event behind which the new ones go.
    const uint8_t *roID = b.ro->roID;
    // Moves without a second story go to the end like appends; an insert does not, whatever its
    // second story is.
    const bool toEnd = job.kind == KELD_MOS_V1X_JOB_APPEND || (job.kind != KELD_MOS_V1X_JOB_INSERT && !job.second);
    if (toEnd || !job.story) return _KELD_MOS_V1x_STATION_EVENT_FIND_LAST(b.st, roID, nullptr);
    // The neighbour comes from the driver's story list, so that list must already show the story
    // in its new place when the jobs are run.
    const MOS_RUNNING_ORDER *drv = MOS_RO_FIND_BY_ID(roID);
    const MOS_STORY *before = nullptr;
    if (drv && drv->stories != job.story) before = reinterpret_cast<const MOS_STORY *>(job.story->link.prev);
    // With no story in front, the point is the running order's first event, so that the new events
    // follow directly behind it.
    if (!before) return _KELD_MOS_V1x_STATION_EVENT_FIND(b.st, 0, roID, nullptr, nullptr);
    // If the story in front has no event on the playlist this is -1, and buildEvents then gives up
    // the whole run.
    return _KELD_MOS_V1x_STATION_EVENT_FIND_LAST(b.st, roID, before->storyID);
}

// Frees the records fetched for one run; the cursors themselves stay open for the next one.
void dropFetched(KELD_MOS_V1X_RO *ro)
{
    if (ro->clips) NTM_CURS_DATA_DISPOSE(ro->clips, 0);
    if (ro->comms) NTM_CURS_DATA_DISPOSE(ro->comms, 0);
}

// The jobs become the playlist requests (the events are built once every
// clip they need has been fetched).
void buildEvents(KELD_MOS_V1X_RO *ro)
{
    // Runs either directly from _KELD_MOS_V1x_STATION_PL_JOBS_EXECUTE or from the clip cursor hook
    // once the last fetch has ended. Each way out ends in _KELD_MOS_V1x_RO_REQUEST_SENT if a
    // request went out, or in _KELD_MOS_V1x_RO_MODIFY_TEST_DONE if none did.
    KELD_MOS_V1X *r = ro->record;
    Build b;
    b.ro = ro;
    b.st = ro->station;
    b.commit = b.st && KELD_MOS_PREFS_COMMIT_STORIES(b.st->name);
    // The insert flag may still be set from the time of waiting for clips. Both flags are set
    // again below only for requests that were really sent.
    ro->flags &= ~uint32_t(KELD_MOS_V1X_RO_F_PL_JOBS_INSERT | KELD_MOS_V1X_RO_F_PL_JOBS_DELETE);
    // The station can disappear while clips are being fetched: _KELD_MOS_V1x_STATION_DELETE clears
    // ro->station.
    if (!b.st) {
        _KELD_MOS_V1x_STATION_PL_JOBS_REMOVE(ro);
        _KELD_MOS_V1x_RO_MODIFY_TEST_DONE(r, ro);
        return;
    }
    if (_KELD_MOS_V1x_LOG_DO()) _KELD_MOS_V1x_LOG_PLAYLIST(b.st);
    bool fixed = false, moving = false;
    int32_t follower = -1;
    std::vector<std::string> moved;
    // The ids of all moved stories are noted, because their old events must not be re-sent a
    // second time as followers further down.
    for (uint16_t j = 0; j < ro->jobCount; j++) {
        const KELD_MOS_V1X_PL_JOB &job = ro->jobs[j];
        if (job.kind == KELD_MOS_V1X_JOB_MOVE || job.kind == KELD_MOS_V1X_JOB_MOVE_MANY) {
            moving = true;
            moved.push_back(STR_TEXT(job.storyID));
        }
    }
    for (uint16_t j = 0; j < ro->jobCount; j++) {
        const KELD_MOS_V1X_PL_JOB &job = ro->jobs[j];
        if (job.kind == KELD_MOS_V1X_JOB_DELETE) {
            // Takes in every event of the story, its own and those of its items, since the search
            // gets no item id.
            for (int32_t i = _KELD_MOS_V1x_STATION_EVENT_FIND(b.st, 0, ro->roID, job.storyID, nullptr); i >= 0;
                 i = _KELD_MOS_V1x_STATION_EVENT_FIND(b.st, i + 1, ro->roID, job.storyID, nullptr))
                b.deletes.push_back(_KELD_MOS_V1x_STATION_EVENT_GET_ID(b.st, i));
            continue;
        }
        // The insert point is looked up once, for the first job that is not a delete. Stories of
        // later jobs simply continue the order numbers, so they end up in job order.
        if (!fixed) {
            fixed = true;
            const int32_t at = insertPoint(b, job);
            // Without an insert point the run ends before anything is sent, so deletes collected
            // so far are not carried out either.
            if (at < 0) {
                writeLog(ro->replyId, "\r\n\r\nFailed to locate insert point on playlist");
                dropFetched(ro);
                _KELD_MOS_V1x_STATION_PL_JOBS_REMOVE(ro);
                _KELD_MOS_V1x_RO_MODIFY_TEST_DONE(r, ro);
                return;
            }
            // Takes start and order from the insert point, which itself stays where it is; the
            // first appended event gets the next number.
            _KELD_MOS_V1x_STATION_EVENT_GET_START_TIME(b.st, at, &b.T, &b.N);
            uint8_t memo[KELD_MOS_V1X_MEMO_MAX + 1];
            _KELD_MOS_V1x_STATION_EVENT_GET_MEMO(b.st, at, memo);
            std::string line = "\r\nFound insert point on playlist: " + timeText(b.T) + " (" + STR_TEXT(memo) + ")";
            if (line.size() > 254) line.resize(254);
            writeLog(ro->replyId, line);
            // Looks for the first event behind the insert point that is not to be deleted. It
            // matters only if it has the same start, because then the new order numbers would
            // collide with its own; a different start already keeps it apart.
            for (int32_t i = _KELD_MOS_V1x_STATION_EVENT_GET_NEXT(b.st, at); i >= 0;
                 i = _KELD_MOS_V1x_STATION_EVENT_GET_NEXT(b.st, i)) {
                const uint32_t id = _KELD_MOS_V1x_STATION_EVENT_GET_ID(b.st, i);
                if (std::find(b.deletes.begin(), b.deletes.end(), id) != b.deletes.end()) continue;
                CPT t{};
                if (_KELD_MOS_V1x_STATION_EVENT_GET_START_TIME(b.st, i, &t, nullptr) &&
                    memcmp(&t, &b.T, sizeof t) == 0)
                    follower = i;
                break;
            }
        }
        storyEvents(b, job);
    }
    // Events that shared the insert point's start move behind the new ones.
    for (int32_t i = follower; i >= 0; i = _KELD_MOS_V1x_STATION_EVENT_GET_NEXT(b.st, i)) {
        CPT t{};
        // The list is sorted by start, so the first different time ends the group.
        if (!_KELD_MOS_V1x_STATION_EVENT_GET_START_TIME(b.st, i, &t, nullptr) || memcmp(&t, &b.T, sizeof t) != 0)
            break;
        uint8_t storyID[129];
        // Stories being moved were re-sent by storyEvents already; a second copy would put them
        // back behind the others.
        if (moving && _KELD_MOS_V1x_STATION_EVENT_GET_STORY_ID(b.st, i, storyID) &&
            std::find(moved.begin(), moved.end(), STR_TEXT(storyID)) != moved.end())
            continue;
        resend(b, i);
    }
    // From here on only b is used: the events are complete copies, so the fetched records and the
    // jobs with their story pointers can go.
    dropFetched(ro);
    _KELD_MOS_V1x_STATION_PL_JOBS_REMOVE(ro);
    bool sent = false;
    if (!b.events.empty()) {
        if (_KELD_MOS_V1x_LOG_DO()) _KELD_MOS_V1x_LOG_INSERT_LIST(b.events.data(), uint32_t(b.events.size()));
        uint32_t id = 0;
        // The request id and the flag are stored only after a successful send, so that the running
        // order does not wait for an answer to a request that never left.
        if (_KELD_MOS_V1x_SEND_PL_INSERT(r, b.st->tableId, b.events.data(), uint32_t(b.events.size()), &id)) {
            ro->insertId = id;
            ro->flags |= KELD_MOS_V1X_RO_F_PL_JOBS_INSERT;
            sent = true;
        }
    }
    if (!b.deletes.empty()) {
        if (_KELD_MOS_V1x_LOG_DO()) _KELD_MOS_V1x_LOG_DELETE_LIST(b.deletes.data(), uint32_t(b.deletes.size()));
        uint32_t id = 0;
        if (_KELD_MOS_V1x_SEND_PL_DELETE(r, b.st->tableId, b.deletes.data(), uint32_t(b.deletes.size()), &id)) {
            ro->deleteId = id;
            ro->flags |= KELD_MOS_V1X_RO_F_PL_JOBS_DELETE;
            sent = true;
        }
    }
    if (sent) {
        _KELD_MOS_V1x_RO_REQUEST_SENT(ro);
        return;
    }
    // The log line is for runs that had nothing to do; a send that failed skips it but still
    // reaches the call below.
    if (b.events.empty() && b.deletes.empty()) writeLog(ro->replyId, "\r\n\r\nNo jobs for playlist generated");
    _KELD_MOS_V1x_RO_MODIFY_TEST_DONE(r, ro);
}

// Puts a story on the station's list at most once. An entry that exists keeps the air time summed
// so far; false means only that memory ran out.
bool addAired(KELD_MOS_V1X_STATION *s, const uint8_t *storyID)
{
    for (KELD_MOS_V1X_AIRED *a = s->aired; a; a = reinterpret_cast<KELD_MOS_V1X_AIRED *>(a->link.next))
        if (sameText(a->storyID, storyID)) return true;
    // Cleared memory, so the air time starts at zero.
    auto *a = static_cast<KELD_MOS_V1X_AIRED *>(MEM_NEW_PTR(sizeof(KELD_MOS_V1X_AIRED), MEM_F_ALLOC | MEM_F_CLEAR));
    if (!a) return false;
    STR_COPY_MAX(a->storyID, storyID, 128);
    MEM_LLD_LINK_END(a, &s->aired);
    return true;
}

KELD_MOS_V1X_AIRED *findAired(const KELD_MOS_V1X_STATION *s, const uint8_t *storyID)
{
    for (KELD_MOS_V1X_AIRED *a = s->aired; a; a = reinterpret_cast<KELD_MOS_V1X_AIRED *>(a->link.next))
        if (sameText(a->storyID, storyID)) return a;
    return nullptr;
}

}  // namespace

/* ---- memos and names ---- */

int32_t _KELD_MOS_V1x_MEMO_TO_MOS_IDs(const uint8_t *memo, KELD_MOS_V1X_MOS_IDS *ids)
{
    // "MOS=RO1&S2&I3" gives RO1, S2 and I3, while "MOS=RO1" gives RO1 and two empty ids. On a
    // return of 0 the ids are not touched.
    static const uint8_t kPrefix[] = "\x04" "MOS=";
    if (!memo || !ids || memo[0] < 4 || STR_COMPARE_BEGIN(kPrefix, memo) != 0) return 0;
    ids->roID[0] = ids->storyID[0] = ids->itemID[0] = 0;
    uint8_t *parts[3] = {ids->roID, ids->storyID, ids->itemID};
    uint32_t part = 0;
    // Byte 0 is the length and bytes 1 to 4 are the prefix, so the ids begin at 5; the length byte
    // is itself the last valid index.
    for (uint32_t i = 5; i <= memo[0]; i++) {
        if (memo[i] == '&') {
            // A third separator ends the reading, and whatever follows it is ignored.
            if (++part == 3) break;
            continue;
        }
        uint8_t *p = parts[part];
        // Each part grows by its own length byte; characters beyond the limit are dropped.
        if (p[0] < KELD_MOS_V1X_MEMO_MAX) p[++p[0]] = memo[i];
    }
    return 1;
}

// Counterpart of _KELD_MOS_V1x_MEMO_TO_MOS_IDs. An item id without a story id is left out, since
// it would be read back as the story.
void _KELD_MOS_V1x_MEMO_MAKE(const uint8_t *roID, const uint8_t *storyID, const uint8_t *itemID, uint8_t *memo)
{
    std::string s = "MOS=" + (roID ? STR_TEXT(roID) : std::string());
    if (storyID) s += "&" + STR_TEXT(storyID);
    if (storyID && itemID) s += "&" + STR_TEXT(itemID);
    STR_SET_TEXT(memo, s, KELD_MOS_V1X_MEMO_MAX);
}

void _KELD_MOS_V1x_EVENT_NAME_MAKE(const char *prefix, const uint8_t *text, uint8_t *name)
{
    std::string s = std::string(prefix ? prefix : "") + (text ? STR_TEXT(text) : std::string());
    // The cut keeps three characters fewer than the limit, so that the name with its dots is
    // exactly as long as allowed.
    if (s.size() > KELD_MOS_V1X_EVENT_NAME_MAX) s = s.substr(0, KELD_MOS_V1X_EVENT_NAME_MAX - 3) + "...";
    STR_SET_TEXT(name, s, KELD_MOS_V1X_EVENT_NAME_MAX);
}

/* ---- stations ---- */

KELD_MOS_V1X_STATION *_KELD_MOS_V1x_STATION_ADD(KELD_MOS_V1X *r, const uint8_t *name, uint32_t tableId,
                                               uint32_t baseId)
{
    // Opens the playlist and starts reading it; the end of the query arrives later in
    // _KELD_MOS_V1x_STATION_CURS_HOOK. Returns null, with nothing left linked, if memory or the
    // cursor cannot be had.
    if (!r) return nullptr;
    auto *s = static_cast<KELD_MOS_V1X_STATION *>(
        MEM_NEW_PTR(sizeof(KELD_MOS_V1X_STATION), MEM_F_ALLOC | MEM_F_CLEAR));
    if (!s) {
        CP_CORE_ERRORC("Out of memory for a playout station", -108, kLocation);
        return nullptr;
    }
    s->record = r;
    if (name) STR_COPY_MAX(s->name, name, 35);
    s->tableId = tableId;
    s->baseId = baseId;
    MEM_LLD_LINK_BEFORE(s, &r->stations);
    // The hook gets the station's address as its user value, so the station must outlive this
    // cursor.
    s->cursor = NTM_CURS_NEW(baseId, tableId, KELD_MOS_V1X_CURS_STATION, r->client, _KELD_MOS_V1x_STATION_CURS_HOOK,
                             reinterpret_cast<uintptr_t>(s));
    if (!s->cursor) {
        const std::string info = STR_TEXT(s->name);
        CP_CORE_ERRORC("Cannot open the playlist of a playout station", -1, info.c_str());
        MEM_LLD_UNLINK(s, &r->stations);
        MEM_DISPOSE_PTR(&s);
        return nullptr;
    }
    // The additional selection is number 1, the one _KELD_MOS_V1x_BASE_RECORD_TO_EVENT reads for
    // fromSelection; all other reads here use 0.
    NTM_CURS_SELECTION_CREATE(s->cursor, 1, 0);
    // Start first, order second. The insert point, its followers and each "next" or "last" event
    // depend on this sorting.
    NTM_CURS_SORT(s->cursor, 0, KELD_MOS_V1X_F_TCIN, 0, NTM_CURS_SORT_ADD);
    NTM_CURS_SORT(s->cursor, 0, KELD_MOS_V1X_F_ORDR, 0, NTM_CURS_SORT_ADD);
    // A query that cannot be started is reported, but the station is kept and returned all the
    // same.
    if (!NTM_CURS_QUERY(s->cursor, nullptr, 0)) {
        const std::string info = STR_TEXT(s->name);
        CP_CORE_ERRORC("Cannot read the playlist of a playout station", -1, info.c_str());
    }
    return s;
}

// With a name, only the name is compared; tableId counts only when name is null.
KELD_MOS_V1X_STATION *_KELD_MOS_V1x_STATION_FIND(KELD_MOS_V1X *r, const uint8_t *name, uint32_t tableId)
{
    for (KELD_MOS_V1X_STATION *s = r ? r->stations : nullptr; s;
         s = reinterpret_cast<KELD_MOS_V1X_STATION *>(s->link.next)) {
        if (name ? STR_COMPARE(s->name, name) == 0 : s->tableId == tableId) return s;
    }
    return nullptr;
}

void _KELD_MOS_V1x_STATION_DELETE(KELD_MOS_V1X *r, KELD_MOS_V1X_STATION *s)
{
    if (!r || !s) return;
    // The cursor goes first, because its hook holds a pointer to the station.
    if (s->cursor) NTM_CURS_DISPOSE(&s->cursor);
    MEM_LLD_DISPOSE(&s->aired);
    // Running orders forget the station they were on.
    for (KELD_MOS_V1X_RO *ro = r->runningOrders; ro; ro = reinterpret_cast<KELD_MOS_V1X_RO *>(ro->link.next))
        if (ro->station == s) ro->station = nullptr;
    MEM_LLD_UNLINK(s, &r->stations);
    MEM_DISPOSE_PTR(&s);
}

// Each deletion unlinks the head of the list, which is what brings the loop to its end.
void _KELD_MOS_V1x_STATION_DELETE_ALL(KELD_MOS_V1X *r)
{
    while (r && r->stations) _KELD_MOS_V1x_STATION_DELETE(r, r->stations);
}

// Finds the first station whose playlist has an event of the running order. Answers null if the
// preference is off or the running order is a story container.
KELD_MOS_V1X_STATION *_KELD_MOS_V1x_STATION_FIND_BY_RO_ON_PLAYLIST(KELD_MOS_V1X *r, const KELD_MOS_V1X_RO *ro)
{
    if (!r || !ro || !KELD_MOS_PREFS_FIND_STATION_BY_RO() || ro->storyContainer) return nullptr;
    for (KELD_MOS_V1X_STATION *s = r->stations; s; s = reinterpret_cast<KELD_MOS_V1X_STATION *>(s->link.next))
        if (_KELD_MOS_V1x_STATION_EVENT_FIND(s, 0, ro->roID, nullptr, nullptr) >= 0) return s;
    return nullptr;
}

/* ---- events ---- */

int32_t _KELD_MOS_V1x_BASE_RECORD_TO_EVENT(const NTM_CURS *c, uint32_t index, PLAYOUT_EVENT *e, int32_t fromSelection)
{
    if (!c || !e) return 0;
    const int32_t sel = fromSelection ? 1 : 0;
    if (index >= NTM_CURS_RECORD_COUNT(c, sel)) return 0;
    // Cleared only after the checks, so a return of 0 leaves e unchanged, while fields the record
    // lacks read as zero.
    memset(e, 0, sizeof *e);
    e->recordId = NTM_CURS_RECORD_GET_ID(c, sel, index);
    NTM_CURS_FIELD_GET(c, sel, KELD_MOS_V1X_F_TCIN, index, &e->start, sizeof e->start);
    NTM_CURS_FIELD_GET(c, sel, KELD_MOS_V1X_F_SCHE, index, e->sche, sizeof e->sche);
    textAt(c, sel, KELD_MOS_V1X_F_MEMO, index, e->memo, KELD_MOS_V1X_MEMO_MAX);
    textAt(c, sel, KELD_MOS_V1X_F_NAME, index, e->name, KELD_MOS_V1X_EVENT_NAME_MAX);
    // The event data is the playout server's bytes: big-endian.
    if (NTM_CURS_FIELD_GET(c, sel, KELD_MOS_V1X_F_EVNT, index, &e->data, sizeof e->data))
        _KELD_MOS_V1x_EVENT_DATA_SWIXEL(&e->data);
    return 1;
}

// Linear search from an index on, with the ids as a filter: a null or empty story or item id
// matches anything. Callers go through all matches by continuing at i + 1.
int32_t _KELD_MOS_V1x_STATION_EVENT_FIND(const KELD_MOS_V1X_STATION *s, int32_t from, const uint8_t *roID,
                                         const uint8_t *storyID, const uint8_t *itemID)
{
    if (!s || empty(roID)) return -1;
    if (empty(storyID)) storyID = nullptr;
    if (empty(itemID)) itemID = nullptr;
    // An item id is looked for only within a story, so an item without its story finds nothing.
    if (itemID && !storyID) return -1;
    KELD_MOS_V1X_MOS_IDS ids;
    for (uint32_t i = uint32_t(std::max(from, 0)); i < count(s); i++) {
        if (!idsAt(s, int32_t(i), &ids) || !sameText(ids.roID, roID)) continue;
        if (storyID && !sameText(ids.storyID, storyID)) continue;
        if (itemID && !sameText(ids.itemID, itemID)) continue;
        return int32_t(i);
    }
    return -1;
}

// Needs a full pass, since events of the running order need not lie next to each other.
int32_t _KELD_MOS_V1x_STATION_EVENT_FIND_LAST(const KELD_MOS_V1X_STATION *s, const uint8_t *roID,
                                              const uint8_t *storyID)
{
    int32_t last = -1;
    for (int32_t i = _KELD_MOS_V1x_STATION_EVENT_FIND(s, 0, roID, storyID, nullptr); i >= 0;
         i = _KELD_MOS_V1x_STATION_EVENT_FIND(s, i + 1, roID, storyID, nullptr))
        last = i;
    return last;
}

int32_t _KELD_MOS_V1x_STATION_EVENT_GET_NEXT(const KELD_MOS_V1X_STATION *s, int32_t index)
{
    return index >= 0 && uint32_t(index) + 1 < count(s) ? index + 1 : -1;
}

// Answers 0 if there is no such event, the value findRecord also treats as no record.
uint32_t _KELD_MOS_V1x_STATION_EVENT_GET_ID(const KELD_MOS_V1X_STATION *s, int32_t index)
{
    return index >= 0 && uint32_t(index) < count(s) ? NTM_CURS_RECORD_GET_ID(s->cursor, 0, uint32_t(index)) : 0;
}

void _KELD_MOS_V1x_STATION_EVENT_GET_NAME(const KELD_MOS_V1X_STATION *s, int32_t index, uint8_t *name)
{
    name[0] = 0;
    if (index >= 0 && uint32_t(index) < count(s))
        textAt(s->cursor, 0, KELD_MOS_V1X_F_NAME, uint32_t(index), name, KELD_MOS_V1X_EVENT_NAME_MAX);
}

void _KELD_MOS_V1x_STATION_EVENT_GET_MEMO(const KELD_MOS_V1X_STATION *s, int32_t index, uint8_t *memo)
{
    memo[0] = 0;
    if (index >= 0 && uint32_t(index) < count(s))
        textAt(s->cursor, 0, KELD_MOS_V1X_F_MEMO, uint32_t(index), memo, KELD_MOS_V1X_MEMO_MAX);
}

// Both results are optional. Without start, the return value only says whether the index is valid;
// order is 0 if the record has no such field.
int32_t _KELD_MOS_V1x_STATION_EVENT_GET_START_TIME(const KELD_MOS_V1X_STATION *s, int32_t index, CPT *start,
                                                   uint32_t *order)
{
    if (index < 0 || uint32_t(index) >= count(s)) return 0;
    if (order) {
        *order = 0;
        NTM_CURS_FIELD_GET(s->cursor, 0, KELD_MOS_V1X_F_ORDR, uint32_t(index), order, sizeof *order);
    }
    return start ? NTM_CURS_FIELD_GET(s->cursor, 0, KELD_MOS_V1X_F_TCIN, uint32_t(index), start, sizeof *start) : 1;
}

// The "unpacked" marker is not a story, so its event gives an empty text and 0.
int32_t _KELD_MOS_V1x_STATION_EVENT_GET_STORY_ID(const KELD_MOS_V1X_STATION *s, int32_t index, uint8_t *storyID)
{
    storyID[0] = 0;
    KELD_MOS_V1X_MOS_IDS ids;
    if (!idsAt(s, index, &ids) || isUnpacked(ids.storyID)) return 0;
    STR_COPY(storyID, ids.storyID);
    return storyID[0] != 0;
}

uint16_t _KELD_MOS_V1x_STATION_EVENT_GET_STATUS(const KELD_MOS_V1X_STATION *s, int32_t index)
{
    PLAYOUT_EVENT e;
    return eventAt(s, index, &e) ? e.data.state : 0;
}

// An event counts as done by its state or by its separate done mark; one that cannot be read is
// not done.
int32_t _KELD_MOS_V1x_STATION_EVENT_IS_DONE(const KELD_MOS_V1X_STATION *s, int32_t index)
{
    PLAYOUT_EVENT e;
    return eventAt(s, index, &e) && (e.data.state == PLAYOUT_STATE_DONE || e.data.done);
}

int32_t _KELD_MOS_V1x_STATION_EVENT_IS_LOCKED(const KELD_MOS_V1X_STATION *s, int32_t index)
{
    // With this preference no event counts as locked, whatever its state.
    if (KELD_MOS_PREFS_IGNORE_LOCKED_EVENTS()) return 0;
    return _KELD_MOS_V1x_STATION_EVENT_GET_STATUS(s, index) > PLAYOUT_STATE_LOCKED_ABOVE;
}

int32_t _KELD_MOS_V1x_STATION_PL_STORY_IS_DONE(const KELD_MOS_V1X_STATION *s, const uint8_t *roID,
                                               const uint8_t *storyID)
{
    for (int32_t i = _KELD_MOS_V1x_STATION_EVENT_FIND(s, 0, roID, storyID, nullptr); i >= 0;
         i = _KELD_MOS_V1x_STATION_EVENT_FIND(s, i + 1, roID, storyID, nullptr))
        if (!_KELD_MOS_V1x_STATION_EVENT_IS_DONE(s, i)) return 0;
    // Also the answer for a story without any events on the playlist.
    return 1;
}

int32_t _KELD_MOS_V1x_STATION_PL_STORY_IS_LOCKED(const KELD_MOS_V1X_STATION *s, const uint8_t *roID,
                                                 const uint8_t *storyID, int32_t *index)
{
    // Set before the preference is looked at, so the caller gets -1 whenever the answer is 0.
    if (index) *index = -1;
    if (KELD_MOS_PREFS_IGNORE_LOCKED_EVENTS()) return 0;
    for (int32_t i = _KELD_MOS_V1x_STATION_EVENT_FIND(s, 0, roID, storyID, nullptr); i >= 0;
         i = _KELD_MOS_V1x_STATION_EVENT_FIND(s, i + 1, roID, storyID, nullptr)) {
        if (_KELD_MOS_V1x_STATION_EVENT_IS_LOCKED(s, i)) {
            if (index) *index = i;
            return 1;
        }
    }
    return 0;
}

// Decides by the first event of the running order alone: its story part must be the "unpacked"
// marker. Without it the jobs do not touch the playlist.
int32_t _KELD_MOS_V1x_STATION_PL_RO_IS_UNPACKED(const KELD_MOS_V1X_STATION *s, const uint8_t *roID)
{
    KELD_MOS_V1X_MOS_IDS ids;
    const int32_t first = _KELD_MOS_V1x_STATION_EVENT_FIND(s, 0, roID, nullptr, nullptr);
    return first >= 0 && idsAt(s, first, &ids) && isUnpacked(ids.storyID);
}

// s may be null: the name then reads as unknown, the status as 0, and the time and the event name
// are left out.
void _KELD_MOS_V1x_STATION_LOCKED_TEXT(const KELD_MOS_V1X_STATION *s, int32_t index, uint8_t *text)
{
    std::string t = "Cannot replace a locked story (station: ";
    t += s ? STR_TEXT(s->name) : std::string(" unknown");
    t += ", event: " + std::to_string(index) + ", status #" +
         std::to_string(_KELD_MOS_V1x_STATION_EVENT_GET_STATUS(s, index));
    CPT start{};
    if (_KELD_MOS_V1x_STATION_EVENT_GET_START_TIME(s, index, &start, nullptr)) t += ", " + timeText(start);
    uint8_t name[KELD_MOS_V1X_EVENT_NAME_MAX + 1];
    if (s) {
        _KELD_MOS_V1x_STATION_EVENT_GET_NAME(s, index, name);
        if (name[0]) t += ", " + STR_TEXT(name);
    }
    // Cut to 127 characters because the closing bracket makes it 128, the limit of setText.
    if (t.size() > 127) t = t.substr(0, 124) + "...";
    setText(text, t + ")");
}

/* ---- jobs ---- */

int32_t _KELD_MOS_V1x_STATION_PL_JOB_ADD(KELD_MOS_V1X_RO *ro, uint32_t kind, const uint8_t *storyID,
                                         MOS_STORY *story, MOS_STORY *second, uint8_t *statusText)
{
    if (!ro) return 0;
    const uint32_t n = ro->jobCount;
    // The array grows by one with each job. jobCount has 16 bits, so a further job beyond 65535 is
    // refused with the same message as a lack of memory.
    auto *jobs = n < 0xFFFF ? static_cast<KELD_MOS_V1X_PL_JOB *>(
                                  MEM_NEW_PTR(uint32_t((n + 1) * sizeof(KELD_MOS_V1X_PL_JOB)), MEM_F_ALLOC | MEM_F_CLEAR))
                            : nullptr;
    if (!jobs) {
        if (statusText) setText(statusText, "Could not allocate memory for playlist job");
        return 0;
    }
    // The old array is released only after the copy, so a failed allocation leaves the existing
    // jobs intact.
    if (n) memcpy(jobs, ro->jobs, n * sizeof(KELD_MOS_V1X_PL_JOB));
    KELD_MOS_V1X_PL_JOB &job = jobs[n];
    job.kind = kind;
    // The driver frees a deleted story itself: only its id is kept.
    job.story = kind == KELD_MOS_V1X_JOB_DELETE ? nullptr : story;
    job.second = kind == KELD_MOS_V1X_JOB_DELETE ? nullptr : second;
    // The id is copied in any case, since for a delete it is all that later identifies the story.
    const uint8_t *id = storyID ? storyID : story ? story->storyID : nullptr;
    if (id) STR_COPY_MAX(job.storyID, id, 128);
    if (ro->jobs) MEM_DISPOSE_PTR(&ro->jobs);
    ro->jobs = jobs;
    ro->jobCount = uint16_t(n + 1);
    return 1;
}

void _KELD_MOS_V1x_STATION_PL_JOBS_REMOVE(KELD_MOS_V1X_RO *ro)
{
    if (!ro) return;
    if (ro->jobs) MEM_DISPOSE_PTR(&ro->jobs);
    ro->jobCount = 0;
}

// First stage of a run: requests the clips the new stories need, then leaves the rest to
// buildEvents. A return of 1 means accepted, not finished.
int32_t _KELD_MOS_V1x_STATION_PL_JOBS_EXECUTE(KELD_MOS_V1X_RO *ro, uint8_t *)
{
    if (!ro) return 0;
    KELD_MOS_V1X_STATION *st = ro->station;
    // Nothing of this running order is laid out by story on a station, so its jobs are dropped and
    // that counts as success.
    if (!st || !_KELD_MOS_V1x_STATION_PL_RO_IS_UNPACKED(st, ro->roID)) {
        _KELD_MOS_V1x_STATION_PL_JOBS_REMOVE(ro);
        return 1;
    }
    const bool commit = KELD_MOS_PREFS_COMMIT_STORIES(st->name) != 0;
    std::vector<uint32_t> clipIds;
    std::vector<std::string> numbers;
    for (uint16_t j = 0; j < ro->jobCount; j++) {
        const KELD_MOS_V1X_PL_JOB &job = ro->jobs[j];
        // Only appended and inserted stories have their clips fetched; a move takes its events
        // from the playlist.
        if ((job.kind != KELD_MOS_V1X_JOB_APPEND && job.kind != KELD_MOS_V1X_JOB_INSERT) || !job.story) continue;
        if (commit) {
            const uint32_t id = _KELD_MOS_V1x_RECORD_ID_FROM_OBJECT_ID(job.story->committedObjID);
            // Each clip is requested once, even if several stories or items use it.
            if (id != KELD_MOS_V1X_NO_RECORD && std::find(clipIds.begin(), clipIds.end(), id) == clipIds.end())
                clipIds.push_back(id);
            continue;
        }
        for (const MOS_ITEM *item = job.story->items; item; item = nextItem(item)) {
            const uint32_t id = _KELD_MOS_V1x_RECORD_ID_FROM_OBJECT_ID(item->objID);
            // The same precedence as in newItemEvent, so that the records looked up there are the
            // ones requested here.
            if (id != KELD_MOS_V1X_NO_RECORD) {
                if (std::find(clipIds.begin(), clipIds.end(), id) == clipIds.end()) clipIds.push_back(id);
            } else if (STR_COMPARE(item->elementType, kInsClip) == 0 && !empty(item->insertClipId)) {
                numbers.push_back(STR_TEXT(item->insertClipId));
            }
        }
    }
    // The number of fetches still running. Only those that were started count, since each is
    // expected to end in one call of the hook.
    ro->clipFetches = 0;
    if (!clipIds.empty() && ro->clips &&
        NTM_CURS_FETCH_BY_ID(ro->clips, clipIds.data(), uint32_t(clipIds.size()), 0, 0))
        ro->clipFetches++;
    if (!numbers.empty() && ro->comms) {
        NTM_QUERY *q = NTM_QUERY_NEW(&ro->comms->desc);
        bool ok = q != nullptr;
        for (size_t i = 0; ok && i < numbers.size(); i++) {
            uint8_t value[256] = {0};
            STR_SET_TEXT(value, numbers[i], 255);
            ok = i ? NTM_QUERY_ADD_KEY_VALUE(&q, KELD_MOS_V1X_F_NUMB, NTM_KEY_EQUAL, value, nullptr, 1) != 0
                   : NTM_QUERY_SET_KEY_VALUE(q, KELD_MOS_V1X_F_NUMB, NTM_KEY_EQUAL, value, nullptr) != 0;
        }
        if (ok && NTM_CURS_QUERY(ro->comms, q, 0)) ro->clipFetches++;
        if (q) NTM_QUERY_DISPOSE(&q);
    }
    // With nothing under way the hook would never be called, so the events are built at once.
    if (!ro->clipFetches) {
        buildEvents(ro);
        return 1;
    }
    // Marks the insert as pending during the fetches, before there is a request id; buildEvents
    // clears the flag first thing.
    ro->flags |= KELD_MOS_V1X_RO_F_PL_JOBS_INSERT;
    return 1;
}

// An aborted fetch counts down like a finished one, so the jobs are not held up. Events whose
// record is missing then fall back to the data of their item or story.
int32_t _KELD_MOS_V1x_RO_CLIP_CURS_HOOK(NTM_CURS *, int32_t code, void *, uintptr_t user)
{
    auto *ro = reinterpret_cast<KELD_MOS_V1X_RO *>(user);
    if (!ro || (code != NTM_CURS_MSG_QUERY_DONE && code != NTM_CURS_MSG_ABORTED)) return 0;
    if (!ro->clipFetches) return 0;   // not a fetch of the jobs
    if (--ro->clipFetches == 0) buildEvents(ro);
    return 0;
}

// Works on plain lists, without touching the playlist. deleteOld holds indexes into old, appendNew
// indexes into fresh. With old A and B locked and C free, and fresh A, B, D, C, the plan is to
// delete C and to append D and C.
void _KELD_MOS_V1x_SYNCRO_PLAN(const std::vector<KELD_MOS_V1X_OLD_STORY> &old, const std::vector<std::string> &fresh,
                               std::vector<uint32_t> *deleteOld, std::vector<uint32_t> *appendNew)
{
    deleteOld->clear();
    appendNew->clear();
    // Marks the new stories that are not to be appended; firstNew passes over them, so none is
    // matched twice.
    std::vector<bool> dropped(fresh.size());
    const auto firstNew = [&](const std::string &id) -> int32_t {
        for (size_t k = 0; k < fresh.size(); k++)
            if (!dropped[k] && STR_COMPAREC(fresh[k].c_str(), id.c_str()) == 0) return int32_t(k);
        return -1;
    };
    // Only a locked story at the very start leads to a partial update; otherwise all old stories
    // are deleted and all new ones appended.
    if (!old.empty() && old[0].locked) {
        size_t run = 0;
        while (run < old.size() && old[run].locked) run++;
        // The last locked story the NCS still lists: the new stories up to
        // it are on the playlist already.
        for (size_t k = run; k-- > 0;) {
            const int32_t at = firstNew(old[k].storyID);
            if (at < 0) continue;
            for (int32_t d = 0; d <= at; d++) dropped[size_t(d)] = true;
            break;
        }
        for (size_t k = 0; k < old.size(); k++) {
            if (!old[k].locked) {
                deleteOld->push_back(uint32_t(k));
                continue;
            }
            // A locked story behind free ones stays where it is, so its new counterpart must not
            // be appended a second time.
            const int32_t at = firstNew(old[k].storyID);
            if (at >= 0) dropped[size_t(at)] = true;
        }
    } else {
        for (size_t k = 0; k < old.size(); k++) deleteOld->push_back(uint32_t(k));
    }
    for (size_t k = 0; k < fresh.size(); k++)
        if (!dropped[k]) appendNew->push_back(uint32_t(k));
}

// Turns the difference between the playlist and the driver's running order into delete and append
// jobs and runs them.
int32_t _KELD_MOS_V1x_STATION_PL_RO_SYNCRO(KELD_MOS_V1X_RO *ro, MOS_RUNNING_ORDER *driverRo, uint8_t *statusText)
{
    if (!ro) return 0;
    KELD_MOS_V1X_STATION *st = ro->station;
    if (!st || !driverRo || !_KELD_MOS_V1x_STATION_PL_RO_IS_UNPACKED(st, ro->roID))
        return _KELD_MOS_V1x_STATION_PL_JOBS_EXECUTE(ro, statusText);
    std::vector<KELD_MOS_V1X_OLD_STORY> old;
    const int32_t first = _KELD_MOS_V1x_STATION_EVENT_FIND(st, 0, ro->roID, nullptr, nullptr);
    // Starts behind the first event, which is the "unpacked" marker and belongs to no story.
    for (int32_t i = _KELD_MOS_V1x_STATION_EVENT_FIND(st, first + 1, ro->roID, nullptr, nullptr); i >= 0;
         i = _KELD_MOS_V1x_STATION_EVENT_FIND(st, i + 1, ro->roID, nullptr, nullptr)) {
        KELD_MOS_V1X_MOS_IDS ids;
        if (!idsAt(st, i, &ids)) continue;
        const std::string id = STR_TEXT(ids.storyID);
        const bool locked = _KELD_MOS_V1x_STATION_EVENT_IS_LOCKED(st, i) != 0;
        // Neighbouring events with the same story id form one entry: a story event and two items
        // count once. One locked event among them locks the whole story.
        if (old.empty() || STR_COMPAREC(old.back().storyID.c_str(), id.c_str()) != 0)
            old.push_back({id, locked});
        else if (locked)
            old.back().locked = true;
    }
    std::vector<std::string> fresh;
    // Runs parallel to fresh, so an index from the plan serves both lists.
    std::vector<MOS_STORY *> stories;
    for (MOS_STORY *s = driverRo->stories; s; s = nextStory(s)) {
        fresh.push_back(STR_TEXT(s->storyID));
        stories.push_back(s);
    }
    std::vector<uint32_t> deletes, appends;
    _KELD_MOS_V1x_SYNCRO_PLAN(old, fresh, &deletes, &appends);
    // The deletes are queued before the appends, so that buildEvents already knows them when it
    // looks for followers of the insert point.
    for (uint32_t k : deletes) {
        uint8_t id[129];
        STR_SET_TEXT(id, old[k].storyID, 128);
        if (!_KELD_MOS_V1x_STATION_PL_JOB_ADD(ro, KELD_MOS_V1X_JOB_DELETE, id, nullptr, nullptr, statusText)) return 0;
    }
    for (uint32_t k : appends)
        if (!_KELD_MOS_V1x_STATION_PL_JOB_ADD(ro, KELD_MOS_V1X_JOB_APPEND, nullptr, stories[k], nullptr, statusText))
            return 0;
    return _KELD_MOS_V1x_STATION_PL_JOBS_EXECUTE(ro, statusText);
}

/* ---- the running order as one event ---- */

int32_t _KELD_MOS_V1x_STATION_PL_RO_ADD(KELD_MOS_V1X_STATION *s, KELD_MOS_V1X_RO *ro)
{
    // Adds the single event from the running order's segment record, which must be in the
    // roSegments cursor. A return of 0 means nothing was sent and ro is unchanged.
    if (!s || !ro || !ro->record) return 0;
    NTM_CURS *c = ro->record->roSegments;
    const int32_t index = findRecord(c, ro->segmentId);
    if (index < 0) return 0;
    const uint32_t i = uint32_t(index);
    PLAYOUT_EVENT e{};
    uint8_t text[256];
    textAt(c, 0, KELD_MOS_V1X_F_NAME, i, text, 255);
    _KELD_MOS_V1x_EVENT_NAME_MAKE("", text, e.name);
    textAt(c, 0, KELD_MOS_V1X_F_MOSI, i, text, 128);
    // Only the running order part is filled in, so no search for a particular story will match
    // this event.
    _KELD_MOS_V1x_MEMO_MAKE(text, nullptr, nullptr, e.memo);
    NTM_CURS_FIELD_GET(c, 0, KELD_MOS_V1X_F_TIME, i, &e.start, sizeof e.start);
    NTM_CURS_FIELD_GET(c, 0, KELD_MOS_V1X_F_DURa, i, &e.data.trim.duration, sizeof e.data.trim.duration);
    e.data.secondId = ro->segmentId;
    e.data.kind = PLAYOUT_EVENT_KIND_RO;
    e.data.startMode = ro->triggerKind == MOS_TRIGGER_TIMED ? PLAYOUT_START_TIMED : PLAYOUT_START_NORMAL;
    e.data.flags = PLAYOUT_EVENT_F_NEW;
    uint32_t id = 0;
    if (!_KELD_MOS_V1x_SEND_PL_INSERT(ro->record, s->tableId, &e, 1, &id)) return 0;
    ro->insertId = id;
    _KELD_MOS_V1x_RO_REQUEST_SENT(ro);
    return 1;
}

// Deletes all events with the running order's id, so it serves for the single event as well as for
// one laid out by story. Answers 0 if there are none.
int32_t _KELD_MOS_V1x_STATION_PL_RO_REMOVE(KELD_MOS_V1X_STATION *s, KELD_MOS_V1X_RO *ro)
{
    if (!s || !ro || !ro->record) return 0;
    std::vector<uint32_t> ids;
    for (int32_t i = _KELD_MOS_V1x_STATION_EVENT_FIND(s, 0, ro->roID, nullptr, nullptr); i >= 0;
         i = _KELD_MOS_V1x_STATION_EVENT_FIND(s, i + 1, ro->roID, nullptr, nullptr))
        ids.push_back(_KELD_MOS_V1x_STATION_EVENT_GET_ID(s, i));
    if (ids.empty()) return 0;
    uint32_t id = 0;
    if (!_KELD_MOS_V1x_SEND_PL_DELETE(ro->record, s->tableId, ids.data(), uint32_t(ids.size()), &id)) return 0;
    ro->deleteId = id;
    _KELD_MOS_V1x_RO_REQUEST_SENT(ro);
    return 1;
}

// Lets a rebuilt event inherit the playout data and start mode of the one with the same ids. This
// works for stories being replaced too, because buildEvents makes the new events before it sends
// the delete.
int32_t _KELD_MOS_V1x_STATION_PL_JOB_COPY_EVENT_DATA(const KELD_MOS_V1X_STATION *s, const uint8_t *roID,
                                                     const uint8_t *storyID, const uint8_t *itemID,
                                                     PLAYOUT_EVENT *event)
{
    PLAYOUT_EVENT e;
    const int32_t i = _KELD_MOS_V1x_STATION_EVENT_FIND(s, 0, roID, storyID, itemID);
    if (i < 0 || !event || !eventAt(s, i, &e)) return 0;
    memcpy(event->data.playout, e.data.playout, sizeof e.data.playout);
    event->data.startMode = e.data.startMode;
    return 1;
}

// Works out the duration between the corrected in and out points: an inAdd1 of 5 and an outTake1
// of 5 make it 10 frames shorter.
void _KELD_MOS_V1x_BASE_CALC_TRIM_DURATION(PLAYOUT_TRIM *trim)
{
    if (!trim) return;
    const auto stamp = [](const uint8_t tc[4]) {
        CPT t{};
        t.hours = tc[0];
        t.minutes = tc[1];
        t.seconds = tc[2];
        t.frames = tc[3];
        return t;
    };
    const auto move = [](CPT &t, int32_t frames) {
        // The frame functions take unsigned counts, so the sign picks the direction; widening to
        // 64 bits lets even the smallest int32_t be negated.
        if (frames > 0) CPT_ADD_FRAMES(&t, uint32_t(frames));
        else if (frames < 0) CPT_SUB_FRAMES(&t, uint32_t(-int64_t(frames)));
    };
    CPT in = stamp(trim->in), out = stamp(trim->out);
    move(in, trim->inAdd2);
    move(in, trim->inAdd1);
    move(out, -trim->outTake2);
    move(out, -trim->outTake1);
    // Unlike the other corrections this one is applied only when positive.
    if (trim->outAdd > 0) move(out, trim->outAdd);
    CPD d{};
    CPT_COMPARE(&in, &out, &d);
    trim->duration = d;
}

/* ---- status reports ---- */

uint32_t _KELD_MOS_V1x_EVENT_STATUS_TO_MOS_STATUS(uint16_t playoutState)
{
    // The map comes from the preferences and its first matching entry counts. A state it lacks, or
    // no map at all, gives MOS_STATUS_NOT_READY.
    const KELD_MOS_STATUS_MAP_ENTRY *map = KELD_MOS_GET_RO_STAT_MAP_PREFS();
    for (uint32_t i = 0; map && i < KELD_MOS_STATUS_MAP_COUNT; i++)
        if (map[i].playoutState == playoutState) return map[i].mosStatus;
    return MOS_STATUS_NOT_READY;
}

void _KELD_MOS_V1x_RO_SEND_ITEM_STAT(const PLAYOUT_EVENT *now, const PLAYOUT_EVENT *previous)
{
    KELD_MOS_V1X_MOS_IDS ids;
    if (!now || !_KELD_MOS_V1x_MEMO_TO_MOS_IDs(now->memo, &ids)) return;
    const uint32_t status = _KELD_MOS_V1x_EVENT_STATUS_TO_MOS_STATUS(now->data.state);
    // Compares the mapped statuses, not the playout states: two states with the same status cause
    // no message. If the preference is on, a changed start time is reported even so. Without a
    // previous event the status is always sent.
    if (previous && _KELD_MOS_V1x_EVENT_STATUS_TO_MOS_STATUS(previous->data.state) == status &&
        (!KELD_MOS_PREFS_SEND_ITEM_STATUS_CPT_COMPARE() || memcmp(&now->start, &previous->start, sizeof(CPT)) == 0))
        return;
    uint8_t objID[129];
    // The item part of a committed clip's memo is only a marker, so the object id is made from the
    // clip id and sent along.
    const bool committed = STR_COMPARE(ids.itemID, gKELD_MOS_V1X_COMMITED) == 0;
    if (committed) _KELD_MOS_V1x_RECORD_ID_TO_OBJECT_ID(now->data.clipId, objID);
    _KELD_MOS_SEND_RO_ITEM_STATUS(ids.roID, ids.storyID, ids.itemID, status, &now->start,
                                  committed ? objID : nullptr);
}

void _KELD_MOS_V1x_STATION_OCTEXT_UPDATE_NCS(KELD_MOS_V1X_STATION *s, const PLAYOUT_EVENT *now,
                                             const PLAYOUT_EVENT *previous)
{
    KELD_MOS_V1X_MOS_IDS ids;
    // Only a change of state matters here; edits to other fields of an event are ignored.
    if (!s || !now || (previous && previous->data.state == now->data.state)) return;
    if (!_KELD_MOS_V1x_MEMO_TO_MOS_IDs(now->memo, &ids)) return;
    const uint8_t *ncsID = s->record ? s->record->ncsID : nullptr;
    if (isUnpacked(ids.storyID)) {
        if (now->data.state == PLAYOUT_STATE_DONE) MOS_SEND_OCTEXT_RO_ON_AIR(ncsID, ids.roID, &now->start);
        return;
    }
    // The first event of a story on air opens its entry; the time is added up as its events
    // finish.
    if (now->data.state == PLAYOUT_STATE_ON_AIR) {
        if (!addAired(s, ids.storyID)) CP_CORE_ERRORC("Out of memory for an aired story", -108, kLocation);
        return;
    }
    // A story that was never noted as on air has no entry, so its finished events are not
    // reported.
    KELD_MOS_V1X_AIRED *a = now->data.state == PLAYOUT_STATE_DONE ? findAired(s, ids.storyID) : nullptr;
    if (!a) return;
    CPD d = now->data.trim.duration;
    CPT_ADD_DURATION(&a->airTime, &d);
    // The report waits until all events of the story are done; until then only the sum grows.
    if (!_KELD_MOS_V1x_STATION_PL_STORY_IS_DONE(s, ids.roID, ids.storyID)) return;
    const CPT zero{};
    CPD total{};
    // Measuring from zero turns the summed time stamp into a duration that can be counted in
    // frames.
    CPT_COMPARE(&zero, &a->airTime, &total);
    // Two units to a frame, the reverse of the halving of edDur in newItemEvent: 250 frames are
    // sent as 500.
    MOS_SEND_OCTEXT_STORY_AIRED(ncsID, a->storyID, CPD_TO_FRAMES(&total) * 2);
    // The entry is removed so that the story is reported once and starts from zero if it airs
    // again.
    MEM_LLD_UNLINK(a, &s->aired);
    MEM_DISPOSE_PTR(&a);
}

// Handles two messages of the station's cursor: the end of a query and a changed record. All
// others are ignored, as is a call without parameters.
int32_t _KELD_MOS_V1x_STATION_CURS_HOOK(NTM_CURS *c, int32_t code, void *param, uintptr_t user)
{
    auto *s = reinterpret_cast<KELD_MOS_V1X_STATION *>(user);
    const auto *p = static_cast<const NTM_CURS_HOOK_PARAM *>(param);
    if (!s || !p) return 0;
    KELD_MOS_V1X *r = s->record;
    switch (code) {
    case NTM_CURS_MSG_QUERY_DONE:
        NTM_CURS_SORT(c, 0, 0, 0, NTM_CURS_SORT_NOW);
        // Only the station's first finished query during the fetching stage is reported to
        // _KELD_MOS_V1x_FETCH_DONE; later queries merely sort the list again.
        if (!s->fetched && r && r->state == KELD_MOS_V1X_FETCHING_STATIONS) {
            s->fetched = 1;
            _KELD_MOS_V1x_LOG_TIME_STAMP();
            const std::string line = "Fetched playlist for station \"" + STR_TEXT(s->name) + "\".";
            _KELD_MOS_V1x_LOG_TEXT(line.c_str());
            _KELD_MOS_V1x_FETCH_DONE(r);
        }
        s->fetched = 1;
        break;
    case NTM_CURS_MSG_CHANGED: {
        // With the previous contents (not a field notice): the reports.
        if (!p->item || p->field) break;
        PLAYOUT_EVENT now, before;
        // The new contents are read from the cursor; the old ones exist only as the raw record in
        // p->item and are put together by hand below.
        if (!_KELD_MOS_V1x_BASE_RECORD_TO_EVENT(c, p->index, &now, 0)) break;
        const auto *prev = reinterpret_cast<const uint8_t *>(p->item);
        // The previous record has the list's layout.
        memset(&before, 0, sizeof before);
        // Copies the smaller of the two sizes, so neither the field nor the destination is
        // overrun. A field the description lacks leaves the zeros from the memset.
        const auto field = [&](uint32_t id, void *dst, uint32_t size) {
            const NTM_FIELD *f = NTM_DESC_FIELD_GET(&c->desc, id);
            if (f) memcpy(dst, prev + f->offset, std::min(size, f->size));
        };
        field(KELD_MOS_V1X_F_TCIN, &before.start, sizeof before.start);
        uint8_t memo[256] = {0};
        field(KELD_MOS_V1X_F_MEMO, memo, sizeof memo);
        STR_COPY_MAX(before.memo, memo, KELD_MOS_V1X_MEMO_MAX);
        if (const NTM_FIELD *f = NTM_DESC_FIELD_GET(&c->desc, KELD_MOS_V1X_F_EVNT)) {
            memcpy(&before.data, prev + f->offset, std::min<uint32_t>(sizeof before.data, f->size));
            // The same conversion as in _KELD_MOS_V1x_BASE_RECORD_TO_EVENT; without it the old and
            // new states would differ in byte order and look changed.
            _KELD_MOS_V1x_EVENT_DATA_SWIXEL(&before.data);
        }
        // The two kinds of report have separate preferences and do not depend on each other.
        if (KELD_MOS_PREFS_SEND_ITEM_STATUS()) _KELD_MOS_V1x_RO_SEND_ITEM_STAT(&now, &before);
        if (KELD_MOS_PREFS_OCTEXT_RO_MESSAGES(nullptr)) _KELD_MOS_V1x_STATION_OCTEXT_UPDATE_NCS(s, &now, &before);
        break;
    }
    default: break;
    }
    return 0;
}

void _KELD_MOS_V1x_LOG_PLAYLIST(const KELD_MOS_V1X_STATION *s)
{
    // The entries start zeroed, so an event that cannot be read is logged as an empty one and
    // keeps its position.
    std::vector<PLAYOUT_EVENT> events(count(s));
    for (uint32_t i = 0; i < events.size(); i++) eventAt(s, int32_t(i), &events[i]);
    _KELD_MOS_V1x_LOG_PLAYLIST_EVENTS(events.data(), uint32_t(events.size()));
}
