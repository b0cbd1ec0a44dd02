/*
 * evmeng.cpp -- the event manager's engine: start, stop, "EVM Setup",
 * the 'mevm' module hook and the ingest states' colours.
 *
 * Start (KELDEVM_INIT), in this order: the engine record; the folder
 * "EVM" of the modules folder; "EVM Setup"; the base's hooks; the base (unless the object
 * service opened it first, which then keeps it); the module hook under
 * 'mevm'; the playlist server and the scheduler; the clean-up every 5
 * minutes; the first poll 30 s on; the two cursors on INGS. Stop
 * (KELDEVM_KILL): the ingest sequence and the server sequences, the two
 * cursors, the clean-up's interval and cursor, the scheduler, the playlist
 * server, the base it opened, "EVM Setup" written, the record.
 */
#include "events/evmeng.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "app/acmadmit.h"
#include "app/acmrec.h"
#include "app/applsetup.h"
#include "app/appl.h"
#include "app/imc.h"
#include "app/swixel.h"
#include "app/sysmess.h"
#include "content/comids.h"
#include "core/async.h"
#include "core/byteorder.h"
#include "core/cpt.h"
#include "core/dirs.h"
#include "core/msgqueue.h"
#include "core/notice.h"
#include "core/prefs.h"
#include "core/setrec.h"
#include "core/strings.h"
#include "core/timers.h"
#include "db/base.h"
#include "db/compare.h"
#include "db/cursops.h"
#include "db/curshook.h"
#include "db/cursor.h"
#include "db/query.h"
#include "db/record.h"
#include "events/evmbrows.h"
#include "events/evmdb.h"
#include "events/evmflat.h"
#include "events/evmisosrv.h"
#include "events/evmhooks.h"
#include "events/evmplsrv.h"
#include "events/evmsched.h"
#include "events/seqapi.h"
#include "events/seqsrv.h"

// Runs the event manager around one engine record, which KELDEVM_INIT makes and KELDEVM_KILL
// frees. This pointer is the shared state: the idle call, the module hook and the clean-up
// callbacks all test it first, so they do nothing outside that span. Messages enter through
// KELDEVM_IMC_HOOK, which sorts them by mode into byte-order conversion, events and requests. The
// clean-up is a chain of its own, started by an interval and carried on by its cursor's messages
// until the old rows are gone.
KELDEVM_ENG *gKELDEVM_ENG;

namespace {

// Pascal strings, here with the length byte 9. The literal is split so that the E after the escape
// is not taken as a hex digit.
const uint8_t kSetupKey[] = "\x09" "EVM Setup";
const uint8_t kFolder[] = "\x03" "EVM";
const char kLocation[] = "KELD EVM";
constexpr uint32_t kIngestExtendedSize = KELD_SWXL_WINDPARAM_SIZE;
constexpr uint8_t kCleanupMinutes = 5;
constexpr uint32_t kFirstPollSeconds = 30;
constexpr uint32_t kTestNoticeSeconds = 10;

// The record is reset first, so without a folder it holds the defaults and the result is 0.
int32_t readSetup(KELDEVM_SETUP *s, const CP_FSSPEC *folder)
{
    *s = KELDEVM_SETUP{};
    // A parID of 0 stands for no folder: the engine record starts zeroed, and its folder stays so
    // when there is no modules folder.
    return folder && folder->parID && FT_PREFS_READ(s, sizeof *s, kSetupKey, nullptr, 0, nullptr, folder) > 0 ? 1 : 0;
}

int32_t writeSetup(const KELDEVM_SETUP *s, const CP_FSSPEC *folder)
{
    // No folder and a failed write share the report below, and both return 0.
    if (folder && folder->parID && FT_PREFS_WRITE(s, sizeof *s, kSetupKey, nullptr, 0, folder)) return 1;
    CP_CORE_MESSAGEC("[EVM] Could not write the settings", -1, "EVM Setup", kLocation, 0, CP_MSG_LEVEL_ERROR);
    return 0;
}

// Only logs. Sending the reply stays with the caller, which answers refused requests too.
void refuse(uint32_t code, const char *why, uint32_t value)
{
    char info[96];
    snprintf(info, sizeof info, "'mevm' code %u: %s %u", code, why, value);
    CP_CORE_MESSAGEC("[EVM] Request not taken", -1, info, kLocation, 0, CP_MSG_LEVEL_ERROR);
}

// Whether the scheduler lists a server of that SERV record.
bool serverListed(uint32_t id)
{
    // Record id 0 never counts as listed, and the loop passes over null entries of the list.
    if (!gKELDEVM_SCHED || !id) return false;
    for (const KELDEVM_SCHED_SERVER *s : gKELDEVM_SCHED->servers)
        if (s && s->recordId == id) return true;
    return false;
}

// Returns 0 for a code not handled here. Requests passed on return what their handlers return, and
// the handlers get the message itself so that they can reply.
int32_t request(KELDACM_IMC_MSG *m, uint32_t code, const uint8_t *data, uint32_t size)
{
    KELDEVM_ENG *g = gKELDEVM_ENG;
    switch (code) {
    case KELDEVM_MSG_TL_FLATTEN: return _KELDEVM_TL_FLATTEN(m, data, size);
    case KELDEVM_MSG_TL_FLATTEN_CLOSE: return _KELDEVM_TL_FLATTEN_CLOSE(m, data, size);
    case KELDEVM_MSG_SETUP_GET:
        KELDACM_IMC_REPLY(m, KELDEVM_MSG_SETUP_GET, &g->setup, sizeof g->setup, 0);
        return 1;
    case KELDEVM_MSG_SETUP_SET:
        // Another size is answered and changes nothing.
        if (size != KELDEVM_SETUP_SIZE || !data) {
            // The size is tested before anything else, because the copy below takes the whole
            // record's length from the payload.
            refuse(code, "size", size);
        } else if (!KELDACM_IMC_PERMITTED(m, KELDACM_RIGHTS_GENERAL, NTM_ACCESS_FULL)) {
            refuse(code, "no full access for the pipe", KELDACM_IMC_MSG_PIPE(m));
        } else {
            // The new settings count from here on, even if writing them fails; the clean-up reads
            // them at its next start.
            memcpy(&g->setup, data, sizeof g->setup);
            writeSetup(&g->setup, &g->folder);
        }
        KELDACM_IMC_REPLY(m, 0, nullptr, 0, 0);
        return 1;
    case KELDEVM_MSG_BROWSE:
        return _KELDEVM_IMC_OPEN_BROWSER(m, data, size);
    case KELDEVM_MSG_ISO_ADD:
    case KELDEVM_MSG_ISO_EDIT:
    case KELDEVM_MSG_ISO_DELETE:
    case KELDEVM_MSG_ISO_RESTART:
        return _KELD_EVM_ISO_SRV_REQUEST(m, code, data, size);
    case KELDEVM_MSG_SERVER_TEST:
        // A notice, not a modal alert: the server's loop goes on.
        if (size != 4 || !data) refuse(code, "size", size);
        else if (serverListed(CORE_GET_BE32(data))) {
            // Room for the length byte and the three characters.
            uint8_t text[8];
            STR_C2P("Hoi", text);
            CP_NOTICE_MESSAGE(text, kTestNoticeSeconds);
        }
        // The answer is the same whether or not a notice was shown.
        KELDACM_IMC_REPLY(m, 0, nullptr, 0, 0);
        return 1;
    default:
        return 0;
    }
}

// A running scheduled ingest extended: its event of the ingest sequence
// gets the frames added. The event goes on to the other hooks.
void ingestExtended(const uint8_t *data, uint32_t size)
{
    // Only the exact size is taken, which covers both words read below.
    if (!data || size != kIngestExtendedSize) return;
    // Two big-endian words: 00 00 00 2A 00 00 00 FA means record 42 and 250 frames more.
    const uint32_t record = CORE_GET_BE32(data), frames = CORE_GET_BE32(data + 4);
    if (!record) return;
    uint8_t text[64];
    STR_C2P("Scheduled Ingest Extended", text);
    KELDACM_IMC_DEBUG_MESSAGE(KELD_MOD_EVENT, text, nullptr, int32_t(frames));
    const uint32_t seq = gKELDEVM_ENG->ingestSeq;
    // Events of the ingest sequence carry their INGS record id as refcon. A result of 0 means that
    // none matches, and nothing is extended.
    if (const uint32_t event = KELDEVM_SEQ_FIND_ITEM_ID_BY_REFCON(seq, record))
        KELDEVM_SEQ_SET_PROPERTY(seq, event, KELDEVM_SEQ_PROP_EXTEND, nullptr, frames);
}

// Changes the payload in place and returns 1, or returns 0 and leaves it alone when code or size
// is not one it knows. The size tests keep the swap within the payload.
int32_t convert(uint32_t code, uint8_t *data, uint32_t size, int32_t mode)
{
    if (!data) return 0;
    // Event codes are looked at apart from request codes, so the switch below sees requests only.
    if (mode == KELD_IMC_MODE_SWAP_EVENT) {
        if ((code != KELDACM_EVENT_FLATTEN_PROGRESS && code != KELDACM_EVENT_ISO_ITEM) ||
            size != KELD_SWXL_WINDPARAM_SIZE)
            return 0;
        _KELD_SWXL_WINDPARAM(data);
        return 1;
    }
    switch (code) {
    case KELDEVM_MSG_TL_FLATTEN:
    case KELDEVM_MSG_TL_FLATTEN_CLOSE: return KELDEVM_TL_FLATTEN_SWIXEL(code, data, size);
    case KELDEVM_MSG_BROWSE:
        if (size != KELDEVM_BROWSE_REQUEST_SIZE) return 0;
        KELDEVM_BROWSE_REQUEST_SWIXEL(data);
        return 1;
    case KELDEVM_MSG_ISO_ADD:
    case KELDEVM_MSG_ISO_EDIT:
    case KELDEVM_MSG_ISO_DELETE:
    case KELDEVM_MSG_ISO_RESTART:
        if (size != KELD_EVM_ISO_ITEM_MSG_SIZE) return 0;
        KELD_EVM_ISO_SRV_SWIXEL_IMC_EDIT_ITEM(data);
        return 1;
    case KELDEVM_MSG_SETUP_GET:
    case KELDEVM_MSG_SETUP_SET:
        // The settings are single bytes with no order to change, yet the result must be 1 to mark
        // them as converted.
        return 1;   // bytes
    default:
        return 0;
    }
}

void debugLine(const char *text)
{
    // Holds the length byte and the 255 characters a Pascal string can have at most.
    uint8_t t[256];
    STR_C2P(text, t);
    KELDACM_IMC_DEBUG_MESSAGE(KELD_MOD_EVENT, t, nullptr, 0);
}

// Ends a run. KELDEVM_CLEANUP starts no other while cleanupCursor is set.
void cleanupEnded(KELDEVM_ENG *g)
{
    NTM_CURS_DISPOSE(&g->cleanupCursor);
    g->cleanupState = 0;
    debugLine("Cleanup of event records done");
}

// Each part received is deleted; the next part is asked for once that
// delete is done; the cursor goes when the query is complete and no
// delete is under way.
int32_t cleanupHook(NTM_CURS *c, int32_t code, void *, uintptr_t)
{
    KELDEVM_ENG *g = gKELDEVM_ENG;
    // Ignores messages that come after the engine is gone or from a cursor other than the current
    // run's.
    if (!g || c != g->cleanupCursor) return 0;
    switch (code) {
    case NTM_CURS_MSG_RECEIVED:
        if (NTM_CURS_RECORD_COUNT(c, 0) && NTM_CURS_RECORD_DELETE(c, 0, 1)) {
            // Set before the delete is asked for: if its message came within that call, setting
            // the bit afterwards would leave it on for good and the run would never end. When the
            // request fails, the bit is taken back.
            g->cleanupState |= KELDEVM_CLEANUP_DELETING;
            if (!NTM_CURS_DELETED_DELETE(c, 0)) {
                g->cleanupState &= ~KELDEVM_CLEANUP_DELETING;
                CP_CORE_ERRORC("[EVM] Cannot delete old ingest rows", -1, kLocation);
            }
        }
        break;
    case NTM_CURS_MSG_DELETED:
        g->cleanupState &= ~KELDEVM_CLEANUP_DELETING;
        // Once the query is complete there is no next part to ask for.
        if (!(g->cleanupState & KELDEVM_CLEANUP_QUERY_DONE)) NTM_CURS_CONTINUE(c);
        break;
    case NTM_CURS_MSG_QUERY_DONE:
        // Adds its bit and keeps the deleting one, so a delete still under way holds the run open.
        g->cleanupState |= KELDEVM_CLEANUP_QUERY_DONE;
        break;
    case NTM_CURS_MSG_ABORTED:
        // Assigns rather than adds: this drops the deleting bit too, so an aborted query ends the
        // run at once.
        g->cleanupState = KELDEVM_CLEANUP_QUERY_DONE;
        break;
    default:
        return 0;
    }
    // Equality, not a bit test: with both bits set the run goes on, and when the deleted message
    // clears one, the other alone matches. The cursor is disposed of here, so nothing may use c
    // afterwards.
    if (g->cleanupState == KELDEVM_CLEANUP_QUERY_DONE) cleanupEnded(g);
    return 0;
}

bool setrecFolder(const CP_FSSPEC *settings, CP_FSSPEC *out, int32_t create)
{
    return KELD_APPL_MODULE_FOLDER(settings, kFolder, out, create) != 0;
}

// Names the settings by their offsets, so moving a member in KELDEVM_SETUP needs no change here.
const CP_SETREC_FIELD kSetrecFields[] = {
    {"cleanup", offsetof(KELDEVM_SETUP, cleanup), CP_SETF_BOOL, 1, 0, 1, nullptr, 0, 0},
    {"retention", offsetof(KELDEVM_SETUP, retention), CP_SETF_UINT, 1, 0, 255, nullptr, 0, 0},
};

}  // namespace

// The class is an index, not a number of days: 0 gives 70, 4 gives 7, 6 gives 35, and from 7 on
// the answer is 70 again.
uint32_t KELDEVM_RETENTION_DAYS(uint8_t retentionClass)
{
    static const uint8_t kDays[] = {70, 1, 2, 5, 7, 14, 35};
    return retentionClass < sizeof kDays ? kDays[retentionClass] : 70;
}

int32_t KELDEVM_CLEANUP(int32_t status, uintptr_t)
{
    KELDEVM_ENG *g = gKELDEVM_ENG;
    // A nonzero status starts nothing, and a run still under way makes this interval pass, so two
    // runs never overlap.
    if (status || !g || g->cleanupCursor || !g->setup.cleanup) return 0;
    debugLine("Starting query for old event records...");
    g->cleanupState = 0;
    NTM_CURS *c = NTM_CURS_NEW(KELD_EVM_BASE_ID, KELDEVM_TABLE_INGS, NTM_CURS_F_RAW | NTM_CURS_F_NO_ECHO, nullptr,
                               nullptr, 0);
    // Without a cursor there is no query, and without a query keyed is false, so each failure up
    // to the hook ends in one place.
    NTM_QUERY *q = c ? NTM_QUERY_NEW(&c->desc) : nullptr;
    const uint32_t done = KELDEVM_INGS_DONE;
    CPT cut;
    CPT_GET(&cut);
    // Only the day moves and the time of day stays. With class 1, a run at 14:00 on day 1000 looks
    // for rows that stopped before 14:00 on day 999.
    cut.day -= int32_t(KELDEVM_RETENTION_DAYS(g->setup.retention));
    // Asks for finished rows only; the state KELDEVM_INGS_FAILED, for one, is not looked for at
    // any age.
    const bool keyed = q && NTM_QUERY_SET_KEY_VALUE(q, KELDEVM_INGS_F_MSTA, NTM_KEY_EQUAL, &done, nullptr) &&
                       NTM_QUERY_SET_KEY_VALUE(q, KELDEVM_FIELD_TO, NTM_KEY_LESS, &cut, nullptr);
    if (!keyed || !NTM_CURS_ADD_HOOK(c, cleanupHook, 0)) {
        // The query is not yet attached to the cursor, so it is disposed of by itself. After
        // NTM_CURS_SET_QUERY the failure path disposes of the cursor alone.
        NTM_QUERY_DISPOSE(&q);
        NTM_CURS_DISPOSE(&c);
        CP_CORE_ERRORC("[EVM] Cannot look for old ingest rows", -1, kLocation);
        return 0;
    }
    // Must be stored before the query starts, since cleanupHook drops messages of any cursor but
    // this one.
    g->cleanupCursor = c;
    NTM_CURS_SET_QUERY(c, q);
    if (!NTM_CURS_QUERY(c, nullptr, 0)) {
        NTM_CURS_DISPOSE(&g->cleanupCursor);
        CP_CORE_ERRORC("[EVM] Cannot look for old ingest rows", -1, kLocation);
    }
    return 0;
}

void KELDEVM_INIT(const CP_FSSPEC *modules)
{
    // A second start while the engine runs changes nothing.
    if (gKELDEVM_ENG) return;
    auto *g = new (std::nothrow) KELDEVM_ENG{};
    if (!g) {
        CP_CORE_ERRORC("[EVM] No memory for the event manager", -1, kLocation);
        return;
    }
    // Set before the parts below start, because the callbacks they install reach the record
    // through it.
    gKELDEVM_ENG = g;
    // Start goes on without a folder: the settings then stay at their defaults, and a base not
    // already open is not made.
    if (!modules || !FT_GET_DIR_ID(modules, kFolder, &g->folder, 1))
        CP_CORE_ERRORC("[EVM] No folder for the event manager", -1, "EVM");
    readSetup(&g->setup, &g->folder);
    // Installed before the base is looked for or made.
    KELDEVM_DB_INSTALL_HOOKS();
    // The object service may have opened the base already; it keeps it.
    if (NTM_BASE_FIND(KELD_EVM_BASE_ID)) g->base = nullptr;
    else g->base = KELDEVM_DB_INIT(g->folder.parID ? &g->folder : nullptr);
    // The sequence server answers its codes before the module hook.
    KELDACM_IMC_REGISTER_MODULE_EXT(KELD_IMC_ID_EVENT, KELDEVM_SEQ_IMC_HOOK, 0, 0, 0, 0, 0);
    KELDACM_IMC_REGISTER_MODULE_EXT(KELD_IMC_ID_EVENT, KELDEVM_IMC_HOOK, 0, 0, 0, 0, 0);
    KELD_EVM_PLST_SRV_INIT(g);
    KELDEVM_SCHED_INIT(g);
    CPD every{};
    every.minutes = kCleanupMinutes;
    // The handle is kept in the record so that KELDEVM_KILL can abort the interval.
    if (!CP_ASYNC_NEW_INTERVAL(&g->cleanupInterval, 0, &every, KELDEVM_CLEANUP, 0))
        CP_CORE_ERRORC("[EVM] Cannot start the clean-up of old ingest rows", -1, kLocation);
    g->nextPoll = TIMEOUT_MARK(0, kFirstPollSeconds);
    _KELDEVM_POLL_OPEN(g);
}

// Takes things down while what they use is still there: sequences and cursors first, then the
// scheduler and the playlist server in reverse order of their start, and the base after them.
void KELDEVM_KILL(void)
{
    KELDEVM_ENG *g = gKELDEVM_ENG;
    if (!g) return;
    if (g->ingestSeq) KELDEVM_SEQ_CLOSE(g->ingestSeq, 0);
    g->ingestSeq = 0;
    KELDEVM_SEQ_DISPOSE_ALL();
    _KELDEVM_POLL_CLOSE(g);
    KELDEVM_TL_FLATTEN_KILL_ALL();
    // Comes before the cursor goes, so that the interval cannot start another run afterwards.
    if (g->cleanupInterval) CP_ASYNC_ABORT(g->cleanupInterval, CP_ASYNC_ABORTED);
    if (g->cleanupCursor) NTM_CURS_DISPOSE(&g->cleanupCursor);
    KELDEVM_SCHED_EXIT(g);
    KELD_EVM_PLST_SRV_KILL(g);
    // Null when the object service had opened the base, which is then left to it.
    if (g->base) NTM_BASE_KILL(&g->base);
    // Needs the record's settings and folder, so it comes before the delete.
    writeSetup(&g->setup, &g->folder);
    // Cleared first, so that whatever tests the pointer from here on finds no engine.
    gKELDEVM_ENG = nullptr;
    delete g;
}

void KELDEVM_IDLE(void)
{
    if (!gKELDEVM_ENG) return;
    KELDEVM_INGEST_POLL();
    KELDEVM_SEQ_IDLE_ALL();
}

int32_t KELDEVM_IMC_HOOK(void *message, uint32_t code, void *data, uint32_t size, uint32_t, uint32_t flags,
                         int32_t mode)
{
    auto *bytes = static_cast<uint8_t *>(data);
    switch (mode) {
    case KELD_IMC_MODE_SWAP_EVENT:
    case KELD_IMC_MODE_SWAP_REQUEST:
        // Conversion works on the bytes alone and needs no engine, so it is not tested here.
        return convert(code, bytes, size, mode);
    case KELD_IMC_MODE_EVENT:
        // Returns 0 below even when the event was used.
        if (gKELDEVM_ENG && code == KELDACM_EVENT_ISO_ITEM) ingestExtended(bytes, size);
        return 0;
    case KELD_IMC_MODE_REQUEST:
        // A payload still in its sender's order is not read.
        if (!gKELDEVM_ENG || (flags & KELDACM_IMC_HF_FOREIGN)) return 0;
        // Only here is the message taken as a request that can be replied to; the other modes do
        // not touch it.
        return request(static_cast<KELDACM_IMC_MSG *>(message), code, bytes, size);
    default:
        return 0;
    }
}

// Writes three 16-bit parts, red, green and blue, so rgb needs room for three. The state is the
// index: KELDEVM_INGS_RECORDING (6) gives the red 56797, 0, 0, and states from 8 on get the black
// of entry 0.
void KELD_EVM_ITEM_STATUS_TO_COLOR(uint32_t state, uint16_t *rgb)
{
    static const uint16_t kColours[8][3] = {
        {0, 0, 0},           {26214, 26214, 61166}, {21331, 42662, 21331}, {43690, 43690, 43690},
        {34438, 17219, 34438}, {13107, 13107, 13107}, {56797, 0, 0},       {45232, 24672, 0},
    };
    const uint16_t *c = state < 8 ? kColours[state] : kColours[0];
    rgb[0] = c[0];
    rgb[1] = c[1];
    rgb[2] = c[2];
}

const CP_SETREC_DESC gcKELDEVM_SETUP_SETREC = {
    .name = "EVM Setup",
    .where = "KELD Modules/EVM",
    .size = KELDEVM_SETUP_SIZE,
    .flags = 0,
    .fields = kSetrecFields,
    .fieldCount = sizeof kSetrecFields / sizeof kSetrecFields[0],
    .defaults = [](uint8_t *rec) { memset(rec, 0, KELDEVM_SETUP_SIZE); },
    .load =
        [](const CP_FSSPEC *settings, std::vector<uint8_t> *bytes) -> int32_t {
            // Sized first, because readSetup writes a whole record into these bytes.
            bytes->assign(KELDEVM_SETUP_SIZE, 0);
            CP_FSSPEC folder;
            // Loading does not create the folder. If it is not there, readSetup gets null, fills
            // in the defaults and returns 0.
            const bool there = setrecFolder(settings, &folder, 0);
            return readSetup(reinterpret_cast<KELDEVM_SETUP *>(bytes->data()), there ? &folder : nullptr);
        },
    .save = [](const CP_FSSPEC *settings, const std::vector<uint8_t> &bytes) -> int32_t {
        CP_FSSPEC folder;
        // Saving may create the folder. If that fails, && stops before the write, so the unfilled
        // folder is not read.
        return setrecFolder(settings, &folder, 1) &&
               writeSetup(reinterpret_cast<const KELDEVM_SETUP *>(bytes.data()), &folder);
    },
    .changed = nullptr,
};
