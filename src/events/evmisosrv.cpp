/*
 * evmisosrv.cpp -- the ingest schedule server (evmisosrv.h).
 */
#include "events/evmisosrv.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/acmadmit.h"
#include "app/acmeng.h"
#include "app/acmrec.h"
#include "app/appl.h"
#include "app/bamtrig.h"
#include "app/imc.h"
#include "app/sysmess.h"
#include "content/clipres.h"
#include "content/comreq.h"
#include "content/comrows.h"
#include "content/projreq.h"
#include "content/thingobj.h"
#include "core/byteorder.h"
#include "core/datetext.h"
#include "core/memory.h"
#include "core/msgqueue.h"
#include "core/strings.h"
#include "db/cursops.h"
#include "db/cursor.h"
#include "db/record.h"
#include "events/evmdb.h"

namespace {

// Serves add, edit, delete and restart requests for scheduled recordings, keeping their INGS rows
// and placeholder clips. A request enters through _KELD_EVM_ISO_SRV_REQUEST, which checks its
// size, lets admit settle who is asking, and runs one routine by code. A routine opens its own
// cursor and reads fetched rows with cursor argument 0. New values go with argument 1 into a
// selection, which reaches the table in a single insert or modify. Nothing is kept in this code
// between two requests.
constexpr const char *kLocation = "KELD EVM";
// A name field has 64 bytes and its first is the length, so 63 are left for text.
constexpr uint32_t kNameLimit = 63;
constexpr uint32_t kExtendSize = 324;
constexpr uint32_t kThingClip = CP_FOURCC("clip"), kThingSource = CP_FOURCC("sorc"), kThingDest = CP_FOURCC("dest");
constexpr uint32_t kNoProject = 0xFFFFFFFF;
constexpr uint32_t kNameTrim = STR_CLEAN_TRAIL_BLANK | STR_CLEAN_TRAIL_CRLF | STR_CLEAN_LEAD_BLANK |
                               STR_CLEAN_TRAIL_TAB | STR_CLEAN_LEAD_CRLF | STR_CLEAN_LEAD_TAB;
constexpr uint32_t kAutomatic = 1;
constexpr uint32_t kFlag = CP_FOURCC("FLAG");   // of the clip

// The text must be a short literal, since STR_C2P is given no limit for the 256-byte buffer. Text
// built at run time goes through debug, which cuts it at 255.
void tell(uint32_t code, uint32_t clientId, const char *text)
{
    uint8_t t[256];
    STR_C2P(text, t);
    KELDACM_IMC_SYSTEM_MESSAGE(code, KELD_MOD_EVENT, clientId, t);
}

void debug(const std::string &text)
{
    uint8_t t[256];
    STR_C2P_MAX(text.c_str(), t, 255);
    KELDACM_IMC_DEBUG_MESSAGE(KELD_MOD_EVENT, t, nullptr, 0);
}

// Holds a routine's cursor so that each early return still closes it. The pointer may be null and
// is tested before use, in fetch or in the add. Do not copy this struct: both copies would dispose
// the same cursor.
struct Ings {
    NTM_CURS *c = NTM_CURS_NEW(KELD_EVM_BASE_ID, KELDEVM_TABLE_INGS, NTM_CURS_F_RAW, nullptr, nullptr, 0);
    ~Ings() { NTM_CURS_DISPOSE(&c); }
};

void setTime(NTM_CURS *c, uint32_t field, uint32_t row, const CPT &t)
{
    NTM_CURS_FIELD_SET_EXTENDED(c, 1, field, row, &t, sizeof t, NTM_CURS_SET_QUIET);
}
CPT timeOf(NTM_CURS *c, uint32_t field, uint32_t row)
{
    CPT t{};
    NTM_CURS_FIELD_GET(c, 0, field, row, &t, sizeof t);
    return t;
}
// The value starts at 0, so a get that writes nothing reads as no clip or no state instead of
// stack contents.
uint32_t wordOf(NTM_CURS *c, uint32_t field, uint32_t row)
{
    uint32_t v = 0;
    NTM_CURS_FIELD_GET(c, 0, field, row, &v, sizeof v);
    return v;
}

// text cut so that it and the suffix fit the name's room, then the suffix.
void nameWith(uint8_t *out, const uint8_t *text, const std::string &suffix)
{
    // The text gives way, not the suffix, so numbered names stay distinct: with " #12" (4
    // characters) the text is cut at 59. A suffix of 63 or more leaves the text no room.
    const uint32_t room = suffix.size() < kNameLimit ? kNameLimit - uint32_t(suffix.size()) : 0;
    STR_COPY_MAX(out, text, room);
    uint8_t s[256];
    STR_C2P_MAX(suffix.c_str(), s, 255);
    STR_ADD_MAX(out, s, kNameLimit);
}

// A message without a name uses the second text plus the start time, even when there are several
// recordings. With a name, three recordings of "News" become "News #1" to "News #3", while a
// single one keeps the name unnumbered.
void recordingName(const KELD_EVM_ISO_ITEM_MSG &m, const CPS_ITEM &r, uint32_t index, uint32_t count, uint8_t *out)
{
    if (!m.name[0]) {
        uint8_t when[256] = {};
        CPT_TO_STRING(&r.start, 0, 1, 1, 0, when);
        nameWith(out, m.secondText, " - " + STR_TEXT(when));
    } else if (count >= 2) {
        nameWith(out, m.name, " #" + std::to_string(index + 1));
    } else {
        STR_COPY_MAX(out, m.name, kNameLimit);
    }
    // The clip-name rule's own part: the content engine serves no clip-name
    // request, so a wait for its answer would hold this engine up.
    uint8_t clean[256] = {};
    KELDCOM_NAME_SHORTEN(out, clean);
    STR_CLEANUP_EXTENDED(clean, kNameTrim);
    // If shortening and trimming leave nothing, the name built above stays in place.
    if (clean[0]) STR_COPY_MAX(out, clean, kNameLimit);
}

// A placeholder clip of the recording; its id, 0 none.
uint32_t placeholder(const uint8_t *name, const CPS_ITEM &r)
{
    KELD_COM_OBJ *o = KELD_COM_OBJ_NEW(nullptr, KELD_COM_OBJ_CLIP, 0, 0, 0, 0);
    if (!o) return 0;
    // The chain stops at the first property that fails, and then nothing is saved. The FLAG bit
    // set here is what the delete routine later looks for before it removes a clip.
    const bool set = KELD_COM_OBJ_SET_CLIP_PROPERTY(o, KELD_COM_CLIP_NAME, 0, name) &&
                     KELD_COM_OBJ_SET_CLIP_PROPERTY(o, KELD_COM_CLIP_DURA, 0, &r.duration) &&
                     KELD_COM_OBJ_SET_CLIP_PROPERTY(o, KELD_COM_CLIP_OFFS, 0, &r.duration) &&
                     KELD_COM_OBJ_SET_CLIP_PROPERTY(o, KELD_COM_CLIP_FLAG, KELD_EVM_ISO_PLACEHOLDER, nullptr) &&
                     KELD_COM_OBJ_SET_CLIP_PROPERTY(o, KELD_COM_CLIP_DATE, 0, &r.start);
    const uint32_t id = set && KELD_COM_OBJ_SAVE(o) ? KELD_COM_OBJ_GET_ID(o) : 0;
    // An id of 0 covers both a failed property and a failed save. The object is then cancelled
    // before it is killed, and the caller sees 0.
    if (!id) KELD_COM_OBJ_CANCEL(o);
    KELD_COM_OBJ_KILL(&o);
    return id;
}

// A failure is only logged and not returned, so callers carry on with their own work. An empty
// list returns before a cursor is opened.
void deleteClips(const std::vector<uint32_t> &clips)
{
    if (clips.empty()) return;
    NTM_CURS *c = KELDCOM_ROWS_NEW(KELD_COM_T_CLIP, KELD_COM_NO_TURN);
    if (!c || !KELDCOM_ROWS_DELETE(c, clips)) CP_CORE_ERRORC("[EVM] Placeholder clips were not deleted", -1, kLocation);
    NTM_CURS_DISPOSE(&c);
}

// The recordings of an add; false (told) when there are none to make.
bool recordings(const KELD_EVM_ISO_ITEM_MSG &m, std::vector<CPS_ITEM> &out)
{
    if (m.advanced) {
        CPS_ITEM *list = nullptr;
        uint32_t n = 0;
        // The list may be allocated even when it is too long, so it is disposed on this path as
        // well as after the copy.
        if (!CPS_TO_ITEM_LIST(&m.slot, &list, &n, CPS_LIST_F_CLIP) || n > KELD_EVM_ISO_MAX_RECORDINGS) {
            MEM_DISPOSE_PTR(&list);
            tell(KELD_EVM_ISO_SM_ADD, m.clientId, "Failed to process advanced settings");
            return false;
        }
        if (list) out.assign(list, list + n);
        MEM_DISPOSE_PTR(&list);
        if (out.empty()) {
            tell(KELD_EVM_ISO_SM_ADD, m.clientId, "No events to create based on advanced settings");
            return false;
        }
        return true;
    }
    // A count of 0 is taken as 1, so a plain add makes at least one recording.
    const uint32_t count = std::max<uint32_t>(m.count, 1);
    if (count > KELD_EVM_ISO_MAX_RECORDINGS) {
        tell(KELD_EVM_ISO_SM_ADD, m.clientId, "Failed to process advanced settings");
        return false;
    }
    CPT start = m.start;
    for (uint32_t i = 0; i < count; i++) {
        CPS_ITEM r{};
        r.start = r.end = start;
        r.duration = m.duration;
        // CPT_ADD_DURATION takes a pointer to a changeable duration and the message is const, so a
        // copy is passed.
        CPD d = m.duration;
        CPT_ADD_DURATION(&r.end, &d);
        out.push_back(r);
        // The step is applied after the item is stored, so the first recording keeps the message's
        // start: weekly with count 3 gives starts 0, 7 and 14 days on. A recurrence other than
        // these three leaves the start alone, and all the recordings share one time.
        if (m.recurrence == KELD_EVM_ISO_HOURLY) CPT_ADD_SECONDS(&start, 3600);
        else if (m.recurrence == KELD_EVM_ISO_DAILY) start.day += 1;
        else if (m.recurrence == KELD_EVM_ISO_WEEKLY) start.day += 7;
    }
    return true;
}

// A shift between two times: its frames and whether it goes later (or nowhere).
struct Shift {
    CPD d{};
    bool later = true;
};
// Equal times count as later with a distance of 0, so a caller that wants a real change must also
// test the frame count.
Shift shiftOf(const CPT &from, const CPT &to)
{
    Shift s;
    s.later = CPT_COMPARE(&to, &from, &s.d) >= 0;
    return s;
}
// The distance carries no direction of its own; the flag decides between adding and subtracting.
void move(CPT &t, const Shift &s)
{
    CPD d = s.d;
    if (s.later) CPT_ADD_DURATION(&t, &d);
    else CPT_SUB_DURATION(&t, &d);
}

// The rows an edit, delete or restart works on: the group's, or the one row.
bool fetch(NTM_CURS *c, const KELD_EVM_ISO_ITEM_MSG &m, bool group, uint32_t code)
{
    if (!c) {
        tell(code, m.clientId, "Failed to open cursor");
        return false;
    }
    uint32_t id = m.recordId;
    const bool done = group ? KELDCOM_ROWS_WHERE(c, KELDEVM_INGS_F_IDXX, m.groupId) != 0 : NTM_CURS_FETCH_BY_ID(c, &id, 1, 1, 0) != 0;
    if (!done) tell(code, m.clientId, "Failed to query event(s)");
    return done;
}

// The payload has a fixed size, with three big-endian words at the front and zeros in the rest.
// The words are written byte by byte so that their order does not depend on the host.
void extend(uint32_t recordId, uint32_t frames, uint32_t clipId)
{
    uint8_t e[kExtendSize] = {};
    CORE_PUT_BE32(e, recordId);
    CORE_PUT_BE32(e + 4, frames);
    CORE_PUT_BE32(e + 8, clipId);
    KELDACM_IMC_BROADCAST_EVENT(KELDACM_EVENT_ISO_ITEM, e, sizeof e, 0);
}

// The length is taken from the message's stop and start, not from its duration field. A clip id of
// 0 or a clip that cannot be opened is passed over, and a failed save is logged without stopping
// the edit.
void updateClip(uint32_t clipId, const KELD_EVM_ISO_ITEM_MSG &m)
{
    if (!clipId) return;
    KELD_COM_OBJ *o = KELD_COM_OBJ_NEW(nullptr, KELD_COM_OBJ_CLIP, clipId, 0, 0, 0);
    if (!o) return;
    CPD length{};
    CPT_COMPARE(&m.stop, &m.start, &length);
    KELD_COM_OBJ_SET_CLIP_PROPERTY(o, KELD_COM_CLIP_DURA, 0, &length);
    KELD_COM_OBJ_SET_CLIP_PROPERTY(o, KELD_COM_CLIP_OFFS, 0, &length);
    KELD_COM_OBJ_SET_CLIP_PROPERTY(o, KELD_COM_CLIP_DATE, 0, &m.start);
    if (!KELD_COM_OBJ_SAVE(o)) CP_CORE_ERRORC("[EVM] A placeholder clip was not updated", -1, kLocation);
    KELD_COM_OBJ_KILL(&o);
}

// Limits editing only. A row in some other state is left as it is by an edit but can still be
// deleted, because the delete routine refuses just scheduled and recording rows.
bool changeable(uint32_t state)
{
    return state == KELDEVM_INGS_WAITING || state == KELDEVM_INGS_SCHEDULED || state == KELDEVM_INGS_RECORDING;
}

// Writes to the log only. The requester gets the same empty reply as for a request that was
// carried out.
void refused(uint32_t code, const char *why, uint32_t value)
{
    char info[96];
    snprintf(info, sizeof info, "'mevm' code %u: %s %u", code, why, value);
    CP_CORE_MESSAGEC("[EVM] Ingest schedule request not taken", -1, info, kLocation, 0, CP_MSG_LEVEL_ERROR);
}

uint32_t rightOf(uint32_t code)
{
    switch (code) {
    case KELDEVM_MSG_ISO_ADD: return NTM_ACCESS_CREATE;
    case KELDEVM_MSG_ISO_DELETE: return NTM_ACCESS_DELETE;
    // Edit and restart both change existing rows, so they share the modify right.
    default: return NTM_ACCESS_MODIFY;
    }
}

// The request's station, user and creator from the pipe it came on; false refused.
bool admit(KELDACM_IMC_MSG *message, uint32_t code, KELD_EVM_ISO_ITEM_MSG &m)
{
    // The right is checked before the pipe is looked at, so requests sent within the process must
    // pass it too.
    if (!KELDACM_IMC_PERMITTED(message, KELDACM_RIGHTS_EVENTS, rightOf(code))) {
        refused(code, "no right on the event base for the pipe", KELDACM_IMC_MSG_PIPE(message));
        return false;
    }
    const uint32_t pipe = KELDACM_IMC_MSG_PIPE(message);
    // With no pipe there is no client to compare, and the user and creator in the message are kept
    // as sent.
    if (!pipe) return true;   // sent in this process
    if (!m.clientId || _KELDACM_CLIENT_FIND_PIPE(m.clientId) != pipe) {
        refused(code, "the client is not the pipe's", m.clientId);
        return false;
    }
    // The sender's own user id is replaced here and the creator below. The creator is emptied
    // first, so it stays empty, not as sent, when the client is not found.
    m.userId = _KELDACM_PIPE_VERIFIED_USER(pipe);
    KELDACM_CLIENT_INFO info{};
    m.creator[0] = 0;
    if (KELDACM_CLIENT_FIND_BY_ID(m.clientId, &info)) STR_COPY_MAX(m.creator, info.userName, sizeof m.creator - 1);
    return true;
}

}  // namespace

void KELD_EVM_ISO_SRV_SWIXEL_IMC_EDIT_ITEM(void *message)
{
    auto *m = static_cast<KELD_EVM_ISO_ITEM_MSG *>(message);
    m->recordId = __builtin_bswap32(m->recordId);
    CPT_SWIXEL(&m->start);
    CPT_SWIXEL(&m->stop);
    CPD_SWIXEL(&m->duration);
    // Walks the eight words from clipId to eventId as one run. They must stay adjacent and 32 bits
    // wide; a field of another size placed between them would be swapped wrongly. The names and
    // single-byte fields need no swap.
    for (uint32_t *w = &m->clipId; w <= &m->eventId; w++) *w = __builtin_bswap32(*w);
    CPS_SWIXEL(&m->slot);
    m->projectId = __builtin_bswap32(m->projectId);
    m->recurrence = __builtin_bswap16(m->recurrence);
    m->count = __builtin_bswap16(m->count);
    m->clientId = __builtin_bswap32(m->clientId);
    m->userId = __builtin_bswap32(m->userId);
}

void KELD_EVM_ISO_SRV_ITEM_ADD(const KELD_EVM_ISO_ITEM_MSG *msg)
{
    const KELD_EVM_ISO_ITEM_MSG &m = *msg;
    std::vector<CPS_ITEM> recs;
    if (!recordings(m, recs)) return;
    // Only a real series becomes a group. Five recordings with recurrence 0 get a group id of 0
    // and stay independent rows, while five daily ones share an id. An advanced add is grouped as
    // soon as it yields two.
    const bool group = m.advanced ? recs.size() >= 2
                                  : (m.recurrence >= KELD_EVM_ISO_HOURLY && m.recurrence <= KELD_EVM_ISO_WEEKLY &&
                                     recs.size() >= 2);
    Ings ings;
    NTM_CURS *c = ings.c;
    const uint32_t n = uint32_t(recs.size());
    if (!c || !NTM_CURS_SELECTION_CREATE(c, n, 1)) {
        tell(KELD_EVM_ISO_SM_ADD, m.clientId, "Failed to open cursor");
        return;
    }
    // The new records have their ids as soon as the selection is created, so the first one can
    // name the group before anything is inserted.
    const uint32_t groupId = group ? NTM_CURS_RECORD_GET_ID(c, 1, 0) : 0;
    std::vector<uint32_t> made;
    for (uint32_t i = 0; i < n; i++) {
        const CPS_ITEM &r = recs[i];
        uint8_t name[256] = {};
        recordingName(m, r, i, n, name);
        NTM_CURS_FIELD_SET_BY_VAL(c, 1, KELDEVM_INGS_F_MSTA, i, KELDEVM_INGS_WAITING);
        NTM_CURS_FIELD_SET_BY_VAL(c, 1, KELDEVM_INGS_F_USER, i, m.userId);
        const uint8_t automatic = kAutomatic;
        NTM_CURS_FIELD_SET_EXTENDED(c, 1, KELDEVM_INGS_F_BOOL, i, &automatic, 1, NTM_CURS_SET_QUIET);
        NTM_CURS_FIELD_SET_BY_VAL(c, 1, KELDEVM_INGS_F_SORC, i, m.sourceId);
        NTM_CURS_FIELD_SET_BY_VAL(c, 1, KELDEVM_INGS_F_DEST, i, m.destinationId);
        NTM_CURS_FIELD_SET_BY_VAL(c, 1, KELDEVM_INGS_F_IDXX, i, groupId);
        // The stored size is the length byte plus the text, so "News" is written as 5 bytes.
        NTM_CURS_FIELD_SET_EXTENDED(c, 1, KELDEVM_INGS_F_NAME, i, name, name[0] + 1u, NTM_CURS_SET_QUIET);
        setTime(c, KELDEVM_INGS_F_FROM, i, r.start);
        setTime(c, KELDEVM_FIELD_TO, i, r.end);
        const uint32_t clip = placeholder(name, r);
        if (!clip) {
            // None of this add's rows goes in: its placeholders go too.
            tell(KELD_EVM_ISO_SM_ADD, m.clientId, "Failed to create new clip");
            deleteClips(made);
            return;
        }
        made.push_back(clip);
        KELDBAM_TRIGGER_THING2THING(clip, kThingClip, m.sourceId, kThingSource, KELDBAM_EVENT_INGEST_CREATE, m.clientId);
        KELDBAM_TRIGGER_THING2THING(clip, kThingClip, m.destinationId, kThingDest, KELDBAM_EVENT_INGEST_CREATE,
                                    m.clientId);
        NTM_CURS_FIELD_SET_BY_VAL(c, 1, KELDEVM_INGS_F_CLIP, i, clip);
        if (m.creator[0]) KELDCOM_CLIP_SET_CREATOR(clip, m.creator);
        // Both 0 and 0xFFFFFFFF mean that the clip goes into no project.
        if (m.projectId && m.projectId != kNoProject)
            KELD_COM_PROJECT_QUICK_ITEM_ADD_EXT(m.projectId, 0, nullptr, clip, kThingClip, 0, 0, 0);
    }
    // The rows exist only in the selection until this point, so a return from the loop above
    // leaves none in the table.
    if (NTM_CURS_SELECTION_INSERT(c, 1) != 1) tell(KELD_EVM_ISO_SM_ADD, m.clientId, "Failed to insert record(s)");
}

void KELD_EVM_ISO_SRV_ITEM_EDIT(const KELD_EVM_ISO_ITEM_MSG *msg)
{
    const KELD_EVM_ISO_ITEM_MSG &m = *msg;
    Ings ings;
    NTM_CURS *c = ings.c;
    // A non-zero recurrence in an edit selects the whole group by the message's group id;
    // otherwise just the record itself is fetched.
    if (!fetch(c, m, m.recurrence != 0, KELD_EVM_ISO_SM_EDIT)) return;
    const uint32_t rows = NTM_CURS_RECORD_COUNT(c, 0);
    int32_t edited = -1;
    for (uint32_t i = 0; i < rows && edited < 0; i++)
        if (NTM_CURS_RECORD_GET_ID(c, 0, i) == m.recordId) edited = int32_t(i);
    // Also catches a fetch that found no rows. Without the edited row there are no stored times to
    // measure the shifts from.
    if (edited < 0) {
        tell(KELD_EVM_ISO_SM_EDIT, m.clientId, "Could not determine start/end offsets");
        return;
    }
    const CPT storedFrom = timeOf(c, KELDEVM_INGS_F_FROM, uint32_t(edited)), storedTo = timeOf(c, KELDEVM_FIELD_TO, uint32_t(edited));
    // The edit is turned into two shifts that are applied to each row's own times. If 10:00 to
    // 11:00 becomes 10:30 to 11:45, the start moves by 30 minutes and the stop by 45, so the next
    // day's 10:00 to 11:00 also becomes 10:30 to 11:45.
    const Shift startShift = shiftOf(storedFrom, m.start), stopShift = shiftOf(storedTo, m.stop);
    uint32_t selected = 0;
    for (uint32_t i = 0; i < rows; i++) {
        const uint32_t state = wordOf(c, KELDEVM_INGS_F_MSTA, i);
        if (!changeable(state)) {
            debug("EVM ISO: Event not modified. Status: " + std::to_string(state));
            continue;
        }
        CPT from = timeOf(c, KELDEVM_INGS_F_FROM, i), to = timeOf(c, KELDEVM_FIELD_TO, i);
        // Rows of the group that start before the edited one keep their times. The edited row
        // compares equal and passes.
        if (CPT_COMPARE(&from, &storedFrom, nullptr) < 0) continue;
        const uint32_t clip = wordOf(c, KELDEVM_INGS_F_CLIP, i);
        updateClip(clip, m);
        // An unchanged stop counts as later, so the frame count is tested too and no event goes
        // out for a shift of 0.
        if (stopShift.later && stopShift.d.frameCount)
            extend(state == KELDEVM_INGS_RECORDING || state == KELDEVM_INGS_SCHEDULED ? m.recordId : 0,
                   stopShift.d.frameCount, clip);
        if (!NTM_CURS_RECORD_TO_SELECTION(c, nullptr, i, 0)) {
            tell(KELD_EVM_ISO_SM_EDIT, m.clientId, "Failed to modify event");
            return;
        }
        // Once a row is scheduled or recording, its source, destination and start stay fixed and
        // only the stop below can move.
        if (state == KELDEVM_INGS_WAITING) {
            NTM_CURS_FIELD_SET_BY_VAL(c, 1, KELDEVM_INGS_F_SORC, selected, m.sourceId);
            NTM_CURS_FIELD_SET_BY_VAL(c, 1, KELDEVM_INGS_F_DEST, selected, m.destinationId);
            move(from, startShift);
            setTime(c, KELDEVM_INGS_F_FROM, selected, from);
        }
        move(to, stopShift);
        setTime(c, KELDEVM_FIELD_TO, selected, to);
        // Counts selection rows, which differ from the fetched index once a row is skipped: if row
        // 1 of 0 to 2 is left out, row 2 is written at selection index 1.
        selected++;
    }
    if (selected && NTM_CURS_SELECTION_MODIFY(c, 1) != 1) tell(KELD_EVM_ISO_SM_EDIT, m.clientId, "Modify job failed");
}

void KELD_EVM_ISO_SRV_ITEM_DELETE(const KELD_EVM_ISO_ITEM_MSG *msg)
{
    const KELD_EVM_ISO_ITEM_MSG &m = *msg;
    Ings ings;
    NTM_CURS *c = ings.c;
    if (!fetch(c, m, m.groupId != 0, KELD_EVM_ISO_SM_DELETE)) return;
    std::vector<uint32_t> rows, clips;
    for (uint32_t i = 0; i < NTM_CURS_RECORD_COUNT(c, 0); i++) {
        const uint32_t state = wordOf(c, KELDEVM_INGS_F_MSTA, i);
        // Busy rows are skipped one by one, so the rest of a group is still deleted. The skip
        // shows up only as a debug message.
        if (state == KELDEVM_INGS_RECORDING || state == KELDEVM_INGS_SCHEDULED) {
            debug("EVM ISO: Event not deleted because it is scheduled/recording");
            continue;
        }
        rows.push_back(NTM_CURS_RECORD_GET_ID(c, 0, i));
        if (const uint32_t clip = wordOf(c, KELDEVM_INGS_F_CLIP, i); clip && m.deleteClips) clips.push_back(clip);
    }
    if (!clips.empty()) {
        NTM_CURS *cc = KELDCOM_ROWS_NEW(KELD_COM_T_CLIP, KELD_COM_NO_TURN);
        // Returning here leaves the events in the table as well, because the clips are dealt with
        // before the rows.
        if (!cc) {
            tell(KELD_EVM_ISO_SM_DELETE, m.clientId, "Failed to open clip cursor");
            return;
        }
        std::vector<uint32_t> placeholders;
        for (uint32_t id : clips) {
            // The cursor is emptied before each fetch, so the count and row 0 below concern this
            // clip alone.
            NTM_CURS_DATA_DISPOSE(cc, 0);
            uint32_t want = id;
            if (NTM_CURS_FETCH_BY_ID(cc, &want, 1, 1, 0) && NTM_CURS_RECORD_COUNT(cc, 0) &&
                (wordOf(cc, kFlag, 0) & KELD_EVM_ISO_PLACEHOLDER))
                placeholders.push_back(id);
        }
        NTM_CURS_DISPOSE(&cc);
        deleteClips(placeholders);
    }
    if (rows.empty()) return;
    NTM_CURS *d = NTM_CURS_NEW(KELD_EVM_BASE_ID, KELDEVM_TABLE_INGS, NTM_CURS_F_RAW, nullptr, nullptr, 0);
    if (!d || !KELDCOM_ROWS_DELETE(d, rows)) tell(KELD_EVM_ISO_SM_DELETE, m.clientId, "Failed to delete event(s)");
    NTM_CURS_DISPOSE(&d);
}

void KELD_EVM_ISO_SRV_ITEM_RESTART(const KELD_EVM_ISO_ITEM_MSG *msg)
{
    const KELD_EVM_ISO_ITEM_MSG &m = *msg;
    Ings ings;
    NTM_CURS *c = ings.c;
    // Fetches by record id, never by group. A failed fetch is reported under the delete message
    // id, as restart has none of its own.
    if (!fetch(c, m, false, KELD_EVM_ISO_SM_DELETE)) return;
    const uint32_t rows = NTM_CURS_RECORD_COUNT(c, 0);
    if (!rows || !NTM_CURS_RECORD_TO_SELECTION(c, nullptr, 0, 1)) return;
    for (uint32_t i = 0; i < rows; i++) NTM_CURS_FIELD_SET_BY_VAL(c, 1, KELDEVM_INGS_F_MSTA, i, KELDEVM_INGS_WAITING);
    if (NTM_CURS_SELECTION_MODIFY(c, 1) != 1) CP_CORE_ERRORC("[EVM] Ingest rows were not restarted", -1, kLocation);
}

int32_t _KELD_EVM_ISO_SRV_REQUEST(KELDACM_IMC_MSG *message, uint32_t code, const uint8_t *data, uint32_t size)
{
    if (!data || size != KELD_EVM_ISO_ITEM_MSG_SIZE) {
        refused(code, "size", size);
    } else {
        KELD_EVM_ISO_ITEM_MSG m;
        // Works on a copy because the payload is const and admit rewrites the user and creator.
        // The exact size check above makes the copy fill the whole struct.
        memcpy(&m, data, sizeof m);
        if (admit(message, code, m)) {
            switch (code) {
            case KELDEVM_MSG_ISO_ADD: KELD_EVM_ISO_SRV_ITEM_ADD(&m); break;
            case KELDEVM_MSG_ISO_EDIT: KELD_EVM_ISO_SRV_ITEM_EDIT(&m); break;
            case KELDEVM_MSG_ISO_DELETE: KELD_EVM_ISO_SRV_ITEM_DELETE(&m); break;
            default: KELD_EVM_ISO_SRV_ITEM_RESTART(&m); break;
            }
        }
    }
    // Reached on each path, refused or run, so the sender is not left waiting. The empty reply
    // says nothing about success; failures travel as system messages or log entries.
    KELDACM_IMC_REPLY(message, code, nullptr, 0, 0);
    return 1;
}
