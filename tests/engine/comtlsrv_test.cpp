// The timeline server in one process: the group ids it renumbers at
// start, what its intake takes and answers, the images its jobs keep, and
// undo and redo written from them.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "app/sysmess.h"
#include "com_fixture.h"
#include "db/cursops.h"
#include "db/cursor.h"
#include "db/curshook.h"
#include "db/job.h"
#include "db/record.h"
#include "db/table.h"
#include "db/trans.h"
#include "engine/comdb.h"
#include "engine/comtlsrv.h"
#include "engine/comtlundo.h"
#include "engine/engine.h"
#include "platform/ticks.h"
#include "tl_world.h"

namespace comtlsrv_test {

// The first three are table ids, the rest u32 fields the tests write: kGroup in kTLTC records,
// kFlag in kTLTR, kTimeline in kTLTM.
constexpr uint32_t kTLTC = CP_FOURCC("TLTC"), kTLTM = CP_FOURCC("TLTM"), kTLTR = CP_FOURCC("TLTR"),
                   kGroup = CP_FOURCC("ID  "), kFlag = CP_FOURCC("FLAG"),
                   kTimeline = CP_FOURCC("TLIN");
// The module id foreignHook is registered under, so one server can be reached in both byte orders.
constexpr uint32_t kForeignModule = CP_FOURCC("tfor");
// Failures of the edits built elsewhere: the reply and the system message.
constexpr uint32_t kClipAddFailed = KELD_COM_TL_REQ_CLIP_ADD + 1, kMoveFailed = KELD_COM_TL_REQ_MOVE + 1,
                   kMovePrepareMessage = 17;

// A system message as the bus carried it.
struct SysMessage {
    // bits is the message's first word; client is the id that the failing request carried.
    uint32_t id, bits, client;
    std::string text;
    bool operator==(const SysMessage &) const = default;
};
// Global because the hook gets no pointer to the fixture; SetUp and TearDown both empty it so that
// one test's messages don't reach the next.
std::vector<SysMessage> gSysMessages;

// Returns 0 to leave a call untaken (not a request, or shorter than a whole message) and 1 once it
// is consumed. The size check comes before any field is read.
int32_t sysMessageHook(void *, uint32_t, void *data, uint32_t size, uint32_t, uint32_t, int32_t mode)
{
    if (mode != KELD_IMC_MODE_REQUEST || size < KELDACM_SYSMESS_SIZE) return 0;
    const auto *p = static_cast<const uint8_t *>(data);
    if (!CORE_GET_BE32(p + offsetof(KELDACM_SYS_MESS, messageId))) return 1;   // a debug line
    const uint8_t *detail = p + offsetof(KELDACM_SYS_MESS, detail);
    // detail is a length byte followed by the characters, without a terminator: 04 4E 65 77 73
    // gives "News", and a zero length gives "".
    gSysMessages.push_back({CORE_GET_BE32(p + offsetof(KELDACM_SYS_MESS, messageId)), CORE_GET_BE32(p),
                            CORE_GET_BE32(p + offsetof(KELDACM_SYS_MESS, clientId)),
                            std::string(reinterpret_cast<const char *>(detail + 1), detail[0])});
    return 1;
}

// The requests of a peer of the other byte order: handed to 'mcot' marked foreign.
int32_t foreignHook(void *m, uint32_t code, void *data, uint32_t size, uint32_t refcon, uint32_t flags, int32_t mode)
{
    // Only adds the flag. The data goes on as it came, so the sender has to swap it with
    // littleEndian first.
    return _KELD_COM_TL_SRV_IMC_HOOK(m, code, data, size, refcon, flags | KELDACM_IMC_HF_FOREIGN, mode);
}

// Reverses each whole group of four bytes: 00 00 00 05 becomes 05 00 00 00. Right only for
// payloads made of u32 words, since text would be scrambled; one to three bytes left at the end
// stay as they are.
Bytes littleEndian(const Bytes &big)
{
    Bytes b = big;
    for (size_t i = 0; i + 4 <= b.size(); i += 4) std::swap(b[i], b[i + 3]), std::swap(b[i + 1], b[i + 2]);
    return b;
}

// A payload of n bytes with u32 words at their offsets.
Bytes payload(size_t n, std::initializer_list<std::pair<uint32_t, uint32_t>> words)
{
    // Words that are not listed read as 0. Each offset given needs four bytes before n, as the
    // writes below are not bounded.
    Bytes b(n, 0);
    for (const auto &[at, v] : words) CORE_PUT_BE32(b.data() + at, v);
    return b;
}

// The data expected in an edit's answer: the job's uid, then its timeline, big-endian, the rest
// zero. The undo test sets byte 8 itself for a job that has a time.
Bytes completion(uint32_t uid, uint32_t timeline)
{
    Bytes b(KELD_COM_TL_COMPLETION_SIZE, 0);
    CORE_PUT_BE32(b.data(), uid);
    CORE_PUT_BE32(b.data() + 4, timeline);
    return b;
}

// Every record of a table, by id, whole.
std::map<uint32_t, Bytes> tableRecords(uint32_t table)
{
    std::map<uint32_t, Bytes> out;
    // List 0 of this cursor holds the stored records. A cursor that can't be made gives an empty
    // map, which the callers notice by comparing sizes.
    NTM_CURS *c = NTM_CURS_NEW_BY_ALL(KELD_COM_BASE_ID, table, nullptr, NTM_CURS_F_RAW);
    for (uint32_t i = 0; c && i < c->recordCount; i++) {
        const uint8_t *r = _NTM_CURS_RECORD_AT(c, 0, i);
        // Copied whole, since the record's memory belongs to the cursor disposed below. The id is
        // the record's first word, in host order.
        out[NTM_GET<uint32_t>(r)] = Bytes(r, r + c->desc.d.recordSize);
    }
    if (c) NTM_CURS_DISPOSE(&c);
    return out;
}

// Tests call serve(), then put() what the server should find at its start, then registerServer().
// The two steps are apart because the server renumbers groups and converts the source table while
// it registers.
struct TlServer : ComEngine {
    tlw::TlStarters starters;

    void SetUp() override
    {
        ComEngine::SetUp();
        starters.place();
        gSysMessages.clear();
    }
    void TearDown() override
    {
        // The server goes before its starters and the engine it works on. Some tests have killed
        // it already, so the kill has to bear a second call.
        KELD_COM_TL_SRV_KILL();
        starters.remove();
        gSysMessages.clear();
        ComEngine::TearDown();
    }
    // The engine with its base, the records given, then the server.
    void serve()
    {
        ASSERT_NO_FATAL_FAILURE(start());
        // Catches the system messages from here on, so those of the server's own start are seen
        // too.
        KELDACM_IMC_REGISTER_MODULE_EXT(KELDACM_SYSMESS_ID, sysMessageHook, 0, 0, 0, 0, 0);
    }
    void registerServer()
    {
        KELD_COM_TL_SRV_REGISTER_MODULE();
        ASSERT_EQ(gKELD_COM_TL_SRV_IS_HERE, 1);
        starters.undoAndRedo();
    }
    // A record with its id and u32 fields, written now.
    static void put(uint32_t table, uint32_t id, std::initializer_list<std::pair<uint32_t, uint32_t>> values)
    {
        NTM_CURS *c = NTM_CURS_NEW(KELD_COM_BASE_ID, table, NTM_CURS_F_RAW | NTM_CURS_F_NO_ECHO, nullptr, nullptr, 0);
        ASSERT_NE(c, nullptr);
        ASSERT_TRUE(NTM_CURS_SELECTION_CREATE(c, 1, 0));
        NTM_CURS_FIELD_SET_EXTENDED(c, 1, NTM_HEADER_ID, 0, &id, 4, NTM_CURS_SET_QUIET);
        for (const auto &[f, v] : values) NTM_CURS_FIELD_SET_BY_VAL(c, 1, f, 0, v);
        // The insert returns the number of records stored, so 1 is success; the id is shown when
        // it fails.
        EXPECT_EQ(NTM_CURS_SELECTION_INSERT(c, 1), 1) << id;
        NTM_CURS_DISPOSE(&c);
    }
    ComOutcome &sendTo(uint32_t module, uint32_t code, const Bytes &data)
    {
        // The outcome is returned by reference and filled in when the answer comes, often only
        // during a later drain(). Tests hold several of these at once, so outcomes must keep its
        // elements in place as it grows.
        return COM_TEST_SEND(outcomes, module, code, data, 0);
    }
    ComOutcome &tl(uint32_t code, const Bytes &data) { return sendTo(KELD_IMC_ID_TIMELINE, code, data); }
    // The base's jobs and turns until it is quiet (bounded).
    void drain()
    {
        NTM_BASE *b = gKELDCOM_ENG->base;
        // The bound ends the loop even if the base never becomes quiet, as when a job keeps its
        // turn; a test can then look at that state instead of hanging.
        for (int i = 0; i < 1000 && (b->writeJobs || b->readJobs || b->transQueue || b->transRunning); i++)
            _NTM_JOB_IDLE_ALL(b);
    }
};

// A starter that fails, and one whose job keeps working (validating).
int32_t failingStart(KELDACM_IMC_MSG *, uint8_t *, uint32_t, int32_t, uint32_t) { return 0; }
// Reads client, uid and timeline at offsets 52, 56 and 60, where the clip add request has them, in
// the byte order given. Returning 1 says that a job now owns the transaction, so intake must not
// end the turn.
int32_t validatingStart(KELDACM_IMC_MSG *m, uint8_t *data, uint32_t, int32_t foreign, uint32_t transaction)
{
    KELD_COM_TL_JOB *job = KELD_COM_TL_SRV_JOB_NEW(KELD_COM_TL_JOB_CLIP_ADD, KELD_COM_TL_GET32(data, 52, foreign),
                                                   KELD_COM_TL_GET32(data, 56, foreign),
                                                   KELD_COM_TL_GET32(data, 60, foreign), m, transaction);
    // One validation that never reports back: the job stays at work, holding its turn, until the
    // test sets this to 0 and completes it.
    job->pendingValidations = 1;
    return 1;
}

// Distinct old ids, in ascending order, get 1, 2, 3 and so on, and equal ids stay equal. For 12,
// 5, 9, 12, 5 the distinct ids are 5, 9, 12, so the records become 3, 1, 2, 3, 1 and the next free
// id is 4.
TEST_F(TlServer, StartRenumbersTheContentGroupsDensely)
{
    struct Case {
        const char *what;
        std::vector<uint32_t> old, renumbered;
        // The highest new id plus one, or 1 for an empty table.
        uint32_t next;
    };
    const Case cases[] = {
        {"no contents", {}, {}, 1},
        {"gaps and repeats", {12, 5, 9, 12, 5}, {3, 1, 2, 3, 1}, 4},
        {"already dense", {1, 2, 2}, {1, 2, 2}, 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NO_FATAL_FAILURE(serve());
        // The record id is 100 plus the index, so each record can be matched with its expected
        // group whatever order the table returns.
        for (size_t i = 0; i < c.old.size(); i++) put(kTLTC, uint32_t(100 + i), {{kGroup, c.old[i]}});
        ASSERT_NO_FATAL_FAILURE(registerServer());
        EXPECT_EQ(gKELD_COM_TL_SRV_GROUP_ID, c.next);
        const auto records = tableRecords(kTLTC);
        ASSERT_EQ(records.size(), c.old.size());
        // Opened only for the field's offset within a record. The field pointer belongs to this
        // cursor, so the dispose waits until after the loop.
        NTM_CURS *view = NTM_CURS_NEW(KELD_COM_BASE_ID, kTLTC, NTM_CURS_F_RAW, nullptr, nullptr, 0);
        const NTM_FIELD *f = NTM_CURS_GET_FIELD(view, kGroup);
        for (size_t i = 0; i < c.old.size(); i++)
            EXPECT_EQ(NTM_GET<uint32_t>(records.at(uint32_t(100 + i)).data() + f->offset), c.renumbered[i]) << i;
        NTM_CURS_DISPOSE(&view);
        // Each call hands out the current id and then advances, so two calls give next and next +
        // 1.
        EXPECT_EQ(_KELD_COM_TL_SRV_GET_NEXT_GROUP_ID(), c.next);
        EXPECT_EQ(_KELD_COM_TL_SRV_GET_NEXT_GROUP_ID(), c.next + 1);
        // Renumbering happens only at registration, so each case needs a new engine. The last
        // SetUp leaves a live fixture for the TearDown that the test framework runs itself.
        KELD_COM_TL_SRV_KILL();
        KELDCOM_KILL();
        TearDown();
        SetUp();
    }
}

TEST_F(TlServer, AnOldSourceTableGetsFrameOffsets)
{
    ASSERT_NO_FATAL_FAILURE(serve());
    const uint32_t kOffset = CP_FOURCC("OFFS");
    // The sources' offsets as an older base kept them: durations.
    NTM_BASE *base = gKELDCOM_ENG->base;
    // A private copy of the live description is changed and the table converted to it, which gives
    // the server an old layout to find at its start.
    NTM_DESC old{};
    ASSERT_TRUE(NTM_DESC_COPY(&old, &_NTM_BASE_TABLE_LOOKUP(base, kTLTM)->live));
    NTM_FIELD *f = NTM_DESC_FIELD_GET(&old, kOffset);
    f->type = NTM_TYPE_CPD;
    f->size = sizeof(CPD);
    // The new size moves the fields that follow, so their offsets are worked out again before the
    // table is converted.
    _NTM_BASE_DESC_RELAYOUT(&old);
    ASSERT_TRUE(NTM_BASE_TABLE_CONVERT(base, kTLTM, &old, nullptr, 0, 1));
    NTM_DESC_DISPOSE(&old);
    // Whole numbers this small are exact in a float (all below 2^24), so the converted values can
    // be compared for equality.
    const uint32_t frames[] = {0, 250, 90000};
    for (uint32_t i = 0; i < std::size(frames); i++) {
        put(kTLTM, 50 + i, {{kTimeline, 7}});
        NTM_CURS *c = NTM_CURS_NEW_BY_ID(KELD_COM_BASE_ID, kTLTM, nullptr, 50 + i, NTM_CURS_F_RAW);
        // Copies the stored record into list 1, the list that the modify below writes from.
        ASSERT_TRUE(NTM_CURS_RECORD_TO_SELECTION(c, c, 0, 0));
        CPD d{};
        CPD_MAKE_FROM_FRAMES(&d, frames[i]);
        // Set by pointer and size because the value is a whole structure, not a u32.
        NTM_CURS_FIELD_SET_EXTENDED(c, 1, kOffset, 0, &d, sizeof d, 0);
        EXPECT_EQ(NTM_CURS_SELECTION_MODIFY(c, 1), 1);
        NTM_CURS_DISPOSE(&c);
    }
    // The conversion runs inside the registration; the checks after it see its result.
    ASSERT_NO_FATAL_FAILURE(registerServer());
    NTM_CURS *c = NTM_CURS_NEW(KELD_COM_BASE_ID, kTLTM, NTM_CURS_F_RAW, nullptr, nullptr, 0);
    const NTM_FIELD *now = NTM_CURS_GET_FIELD(c, kOffset);
    ASSERT_EQ(now->type, NTM_TYPE_FLOAT);
    NTM_CURS_DISPOSE(&c);
    const auto records = tableRecords(kTLTM);
    ASSERT_EQ(records.size(), std::size(frames));
    // Opened again so that both field pointers live through the loop: they point into the cursor's
    // description.
    c = NTM_CURS_NEW(KELD_COM_BASE_ID, kTLTM, NTM_CURS_F_RAW, nullptr, nullptr, 0);
    const NTM_FIELD *timeline = NTM_CURS_GET_FIELD(c, kTimeline);
    now = NTM_CURS_GET_FIELD(c, kOffset);
    for (uint32_t i = 0; i < std::size(frames); i++) {
        const Bytes &r = records.at(50 + i);
        EXPECT_EQ(NTM_GET<float>(r.data() + now->offset), float(frames[i])) << i;
        EXPECT_EQ(NTM_GET<uint32_t>(r.data() + timeline->offset), 7u) << i;   // the rest as it was
    }
    NTM_CURS_DISPOSE(&c);
    const std::string log = TEST_FILED_MESSAGES();
    EXPECT_NE(log.find("Converting COM DB..."), std::string::npos) << log;
    EXPECT_NE(log.find("Conversion of COM DB done"), std::string::npos) << log;
}

// serve() is not called, so there is no base and registration leaves the server marked absent.
// Even a code that has a starter must then be neither taken nor answered.
TEST_F(TlServer, WithoutTheContentBaseEveryRequestPassesUntaken)
{
    KELD_COM_TL_SRV_REGISTER_MODULE();
    EXPECT_EQ(gKELD_COM_TL_SRV_IS_HERE, 0);
    starters[KELD_COM_TL_REQ_CLIP_ADD] = failingStart;
    for (uint32_t code : {KELD_COM_TL_REQ_DISPOSE, KELD_COM_TL_REQ_CLIP_ADD, KELD_COM_TL_REQ_UNDO, KELD_COM_TL_REQ_SUB_CLIPS}) {
        ComOutcome &o = tl(code, Bytes(64, 0));
        EXPECT_EQ(o.taken, 0) << code;
        EXPECT_EQ(o.answers, 0) << code;
    }
}

// One request per code, each with the reply, data and system messages expected. Those with a
// starter get one that fails, so intake itself has to send the failure and give back the
// transaction.
TEST_F(TlServer, IntakeAnswersEachCodeAndFreesTheTurn)
{
    ASSERT_NO_FATAL_FAILURE(serve());
    ASSERT_NO_FATAL_FAILURE(registerServer());
    for (uint32_t code : {KELD_COM_TL_REQ_CLIP_ADD, KELD_COM_TL_REQ_TRACK_FLAGS, KELD_COM_TL_REQ_TIMELINE_CREATE,
                          KELD_COM_TL_REQ_TIMELINE_DELETE})
        starters[code] = failingStart;
    Bytes create = payload(380, {{0, 4711}, {344, 9}});
    // Five bytes at offset 4: the length 4 and "News", with no terminator. The name comes back as
    // the detail of the system message.
    memcpy(create.data() + 4, "\x04News", 5);
    struct Case {
        const char *what;
        uint32_t code;
        Bytes request;
        // Also the expected number of answers: a taken request is answered exactly once, an
        // untaken one not at all.
        int32_t taken;
        uint32_t answer;
        Bytes data;
        std::vector<SysMessage> messages;
    };
    // The client 9 in the messages is read from a different place in each request: offset 52 for
    // clip add, 8 for undo and redo, 344 for timeline create, 4 for timeline delete. The short
    // clip add is 60 bytes and ends just before its timeline word at 60, so its completion carries
    // uid 5 and timeline 0.
    const Case cases[] = {
        // Code 0 comes back as the request's own.
        {"dispose of no job", KELD_COM_TL_REQ_DISPOSE, payload(8, {{0, 1}, {4, 2}}), 1, KELD_COM_TL_REQ_DISPOSE, {}, {}},
        {"a code without a handler", 18, payload(8, {}), 0, 0, {}, {}},
        {"an edit not built", KELD_COM_TL_REQ_MOVE, payload(36, {}), 0, 0, {}, {}},
        {"clip add fails to start", KELD_COM_TL_REQ_CLIP_ADD, payload(64, {{52, 9}, {56, 5}, {60, 6}}), 1,
         kClipAddFailed, completion(5, 6), {{KELD_COM_TL_MSG_CLIP_ADD, 1, 9, "Init"}}},
        {"clip add too short", KELD_COM_TL_REQ_CLIP_ADD, payload(60, {{52, 9}, {56, 5}}), 1, kClipAddFailed,
         completion(5, 0), {{KELD_COM_TL_MSG_CLIP_ADD, 1, 9, "Init"}}},
        {"undo of no job", KELD_COM_TL_REQ_UNDO, payload(12, {{0, 5}, {4, 6}, {8, 9}}), 1, KELD_COM_TL_UNDO_FAILED,
         completion(5, 6), {{KELD_COM_TL_MSG_UNDO, 1, 9, ""}}},
        {"redo of no job", KELD_COM_TL_REQ_REDO, payload(12, {{0, 5}, {4, 6}, {8, 9}}), 1, KELD_COM_TL_REDO_FAILED,
         completion(5, 6), {{KELD_COM_TL_MSG_REDO, 1, 9, ""}}},
        {"track flags", KELD_COM_TL_REQ_TRACK_FLAGS, payload(8, {{0, 3}}), 1, KELD_COM_TL_TRACK_FLAGS_FAILED, {}, {}},
        {"timeline create", KELD_COM_TL_REQ_TIMELINE_CREATE, create, 1, KELD_COM_TL_TIMELINE_CREATE_FAILED,
         payload(4, {{0, 4711}}), {{KELD_COM_TL_MSG_TIMELINE_CREATE_INIT, 1, 9, "News"}}},
        {"timeline delete", KELD_COM_TL_REQ_TIMELINE_DELETE, payload(8, {{0, 3}, {4, 9}}), 1,
         KELD_COM_TL_TIMELINE_DELETE_FAILED, {}, {{KELD_COM_TL_MSG_TIMELINE_DELETE, 1, 9, "Init"}}},
    };
    // All queued first: each must end its turn for the next to run.
    std::vector<ComOutcome *> sent;
    // Nothing is drained between the sends, so a request that kept its turn would leave the later
    // ones unanswered.
    for (const Case &c : cases) sent.push_back(&tl(c.code, c.request));
    drain();
    for (size_t i = 0; i < std::size(cases); i++) {
        const Case &c = cases[i];
        SCOPED_TRACE(c.what);
        EXPECT_EQ(sent[i]->taken, c.taken);
        EXPECT_EQ(sent[i]->answers, c.taken);
        // An untaken request has no reply, so there is no code or data to compare.
        if (!c.taken) continue;
        EXPECT_EQ(sent[i]->code, c.answer);
        EXPECT_EQ(sent[i]->data, c.data);
    }
    // Messages are expected in the order of the cases, since the queue runs in the order of
    // sending. The swap below handles the one exception.
    std::vector<SysMessage> expected;
    for (const Case &c : cases) expected.insert(expected.end(), c.messages.begin(), c.messages.end());
    // The too-short request is answered at once, before the queued ones.
    std::swap(expected[0], expected[1]);
    EXPECT_EQ(gSysMessages, expected);
    // Zero means that no transaction is current, so the last request gave its turn back as well.
    EXPECT_EQ(NTM_BASE_TRANSACTION_GET_CURRENT(KELD_COM_BASE_ID), 0u);
    TEST_FILED_MESSAGES();
}

// With the engine's own timeline module in its place every edit code has
// its starting function: a request too short for it is answered with its
// failure (a code without one would pass untaken).
TEST_F(TlServer, TheEnginesTimelineModuleTakesEveryEditCode)
{
    ASSERT_NO_FATAL_FAILURE(serve());
    ASSERT_NO_FATAL_FAILURE(registerServer());
    gKELDCOM_MODULES[KELDCOM_MOD_TL] = gcKELDCOM_MODULE_LIST[KELDCOM_MOD_TL];
    // Each edit code with its failure reply; where no name for the reply is used, it is the
    // request's code plus one.
    const std::pair<uint32_t, uint32_t> failures[] = {
        {KELD_COM_TL_REQ_CLIP_ADD, KELD_COM_TL_CLIP_ADD_FAILED},
        {KELD_COM_TL_REQ_MOVE, KELD_COM_TL_REQ_MOVE + 1},
        {KELD_COM_TL_REQ_CONTENT_EDIT, KELD_COM_TL_REQ_CONTENT_EDIT + 1},
        {KELD_COM_TL_REQ_TRACK_EDIT, KELD_COM_TL_REQ_TRACK_EDIT + 1},
        {KELD_COM_TL_REQ_PASTE, KELD_COM_TL_REQ_PASTE + 1},
        {KELD_COM_TL_REQ_TRACKS_CREATE, KELD_COM_TL_REQ_TRACKS_CREATE + 1},
        {KELD_COM_TL_REQ_TRACKS_DELETE, KELD_COM_TL_REQ_TRACKS_DELETE + 1},
        {KELD_COM_TL_REQ_MODIFY, KELD_COM_TL_REQ_MODIFY + 1},
        {KELD_COM_TL_REQ_UNDO, KELD_COM_TL_UNDO_FAILED},
        {KELD_COM_TL_REQ_REDO, KELD_COM_TL_REDO_FAILED},
        {KELD_COM_TL_REQ_TRACK_FLAGS, KELD_COM_TL_TRACK_FLAGS_FAILED},
        {KELD_COM_TL_REQ_TIMELINE_CREATE, KELD_COM_TL_TIMELINE_CREATE_FAILED},
        {KELD_COM_TL_REQ_TIMELINE_DELETE, KELD_COM_TL_TIMELINE_DELETE_FAILED},
    };
    // There is no drain in this loop: the answer is checked right after the send, so a request
    // that is too short has to be refused without waiting for a turn.
    for (const auto &[code, failed] : failures) {
        ComOutcome &o = tl(code, payload(4, {}));
        EXPECT_EQ(o.taken, 1) << code;
        EXPECT_EQ(o.answers, 1) << code;
        EXPECT_EQ(o.code, failed) << code;
    }
    EXPECT_EQ(NTM_BASE_TRANSACTION_GET_CURRENT(KELD_COM_BASE_ID), 0u);
    TEST_FILED_MESSAGES();
}

// Follows a dispose that arrives while the job still waits for a validation: it is acknowledged,
// remembered in disposePending and carried out when the job completes.
TEST_F(TlServer, DisposingAWorkingJobWaitsForItsEnd)
{
    ASSERT_NO_FATAL_FAILURE(serve());
    ASSERT_NO_FATAL_FAILURE(registerServer());
    starters[KELD_COM_TL_REQ_CLIP_ADD] = validatingStart;
    ComOutcome &add = tl(KELD_COM_TL_REQ_CLIP_ADD, payload(64, {{52, 9}, {56, 5}, {60, 6}}));
    drain();
    // Jobs are found by uid and timeline together, here 5 and 6 from the request.
    KELD_COM_TL_JOB *job = KELD_COM_TL_SRV_JOB_FIND(5, 6);
    ASSERT_NE(job, nullptr);
    EXPECT_NE(NTM_BASE_TRANSACTION_GET_CURRENT(KELD_COM_BASE_ID), 0u);   // the job holds its turn
    // Answered before any drain although the add job holds the turn, so a dispose does not queue
    // behind the edit it is meant to end.
    ComOutcome &dispose = tl(KELD_COM_TL_REQ_DISPOSE, payload(8, {{0, 5}, {4, 6}}));
    EXPECT_EQ(dispose.answers, 1);
    EXPECT_EQ(dispose.code, KELD_COM_TL_REQ_DISPOSE);
    EXPECT_EQ(job->disposePending, 1);
    // Takes the place of the validation's report. The completion below then finds nothing pending
    // and frees the job, so the job pointer must not be used after it.
    job->pendingValidations = 0;
    KELD_COM_TL_SRV_JOB_COMPLETE(job);
    EXPECT_EQ(KELD_COM_TL_SRV_JOB_FIND(5, 6), nullptr);
    // The job ended because of the dispose, so the add's sender gets no completion.
    EXPECT_EQ(add.answers, 0);
    drain();
    EXPECT_EQ(NTM_BASE_TRANSACTION_GET_CURRENT(KELD_COM_BASE_ID), 0u);
    // An idle job goes at once.
    ASSERT_NE(KELD_COM_TL_SRV_JOB_NEW(KELD_COM_TL_JOB_MOVE, 9, 7, 6, nullptr, 0), nullptr);
    // This job has no validation pending and no transaction, so the dispose removes it within the
    // call and no drain is needed.
    tl(KELD_COM_TL_REQ_DISPOSE, payload(8, {{0, 7}, {4, 6}}));
    EXPECT_EQ(KELD_COM_TL_SRV_JOB_FIND(7, 6), nullptr);
}

// For each record the job keeps one image per side, in list 0 (before) and list 1 (after) of the
// table's undo cursor. The first before image and the last after image win, so an undo goes back
// past all of the job's changes at once.
TEST_F(TlServer, ImagesKeepTheFirstBeforeAndTheLastAfter)
{
    ASSERT_NO_FATAL_FAILURE(serve());
    ASSERT_NO_FATAL_FAILURE(registerServer());
    KELD_COM_TL_JOB *job = KELD_COM_TL_SRV_JOB_NEW(KELD_COM_TL_JOB_MOVE, 9, 5, 6, nullptr, 0);
    // A detached cursor lets the test make up record images without storing anything in the table.
    NTM_CURS *w = NTM_CURS_NEW(KELD_COM_BASE_ID, kTLTC, NTM_CURS_F_RAW | NTM_CURS_F_DETACHED, nullptr, nullptr, 0);
    // Detached: the table's own layout.
    NTM_CURS *mounted = NTM_CURS_NEW(KELD_COM_BASE_ID, kTLTC, NTM_CURS_F_RAW, nullptr, nullptr, 0);
    // A copy of the description, so the mounted cursor can go at once.
    ASSERT_TRUE(NTM_DESC_COPY(&w->desc, &mounted->desc));
    NTM_CURS_DISPOSE(&mounted);
    ASSERT_TRUE(NTM_CURS_SELECTION_CREATE(w, 1, 0));
    // Writes every image into the same row, so the job must copy what it keeps. In kind, 0x0008
    // means before and 0x0010 after; the low bits pick the table (1 for kTLTC here). The high bits
    // are the write that leads to that side: 0x2000 modify, 0x4000 insert, 0x8000 delete. So
    // 0x8009 is the before image of a record the job made, which undo has to delete.
    const auto image = [&](uint32_t id, uint32_t group, uint32_t working, uint32_t kind) {
        NTM_CURS_FIELD_SET_EXTENDED(w, 1, NTM_HEADER_ID, 0, &id, 4, NTM_CURS_SET_QUIET);
        NTM_CURS_FIELD_SET_BY_VAL(w, 1, kGroup, 0, group);
        uint8_t *r = _NTM_CURS_RECORD_AT(w, 1, 0);
        // The record's second word carries the marks. 0x4000 here presents the record as one
        // inserted by the job.
        NTM_PUT<uint32_t>(r + 4, working);
        EXPECT_EQ(_KELD_COM_TL_SRV_JOB_UNDO_RECORD_ADD(job, w, 1, 0, kind), 1);
    };
    image(1, 10, 0, 0x2009);        // content modified: before
    image(1, 11, 0, 0x2009);        // a later before image of it
    image(1, 12, 0, 0x2011);        // after
    image(1, 13, 0, 0x2011);        // the last after
    image(2, 20, 0x4000, 0x8009);   // made by the job
    image(2, 21, 0x4000, 0x4011);
    image(2, 22, 0x4000, 0x2011);   // then modified: still an insert
    image(3, 30, 0, 0x4009);        // deleted
    image(3, 30, 0, 0x8011);
    image(4, 40, 0, 0x0010);        // no table: nothing
    NTM_CURS *u = job->undo[KELD_COM_TL_TLTC];
    ASSERT_NE(u, nullptr);
    // Undo cursors are made per table on first need; no image named this table.
    EXPECT_EQ(job->undo[KELD_COM_TL_TLTM], nullptr);
    struct Kept {
        int32_t list;
        uint32_t id, group, mark;
    };
    // Record 1 got before images 10 and 11 and keeps 10; of its after images 12 and 13 it keeps
    // 13. Record 2 was inserted with 21 and then modified to 22: the value is replaced but the
    // mark stays 0x4000, since a redo has to insert the record, not modify it.
    const Kept kept[] = {{0, 1, 10, 0x2000}, {0, 2, 20, 0x8000}, {0, 3, 30, 0x4000},
                         {1, 1, 13, 0x2000}, {1, 2, 22, 0x4000}, {1, 3, 30, 0x8000}};
    for (int32_t list = 0; list < 2; list++) EXPECT_EQ(NTM_CURS_RECORD_COUNT(u, list), 3u) << list;
    for (const Kept &k : kept) {
        SCOPED_TRACE(std::to_string(k.list) + " " + std::to_string(k.id));
        const int32_t at = NTM_CURS_RECORD_FIND_BY_ID(u, k.list, k.id);
        ASSERT_GE(at, 0);
        // Masked, as the flags word may hold other bits besides the marks.
        EXPECT_EQ(NTM_CURS_RECORD_GET_FLAGS(u, k.list, uint32_t(at)) & KELD_COM_TL_MARKS, k.mark);
        EXPECT_EQ(NTM_GET<uint32_t>(NTM_CURS_FIELD_GET_PTR(u, k.list, kGroup, uint32_t(at))), k.group);
    }
    // Drops the record from both lists; an image left on one side would let undo and redo disagree
    // about it.
    _KELD_COM_TL_SRV_JOB_UNDO_RECORD_REMOVE(u, 2);
    EXPECT_LT(NTM_CURS_RECORD_FIND_BY_ID(u, 0, 2), 0);
    EXPECT_LT(NTM_CURS_RECORD_FIND_BY_ID(u, 1, 2), 0);
    EXPECT_EQ(NTM_CURS_RECORD_COUNT(u, 0), 2u);
    NTM_CURS_DISPOSE(&w);
}

// The writes of an undo or redo, in order: table and notice.
std::vector<std::pair<uint32_t, int32_t>> gWrites;
// Notes only the three notices of finished writes, in the order they arrive; others pass
// unrecorded.
int32_t writeSpy(NTM_CURS *c, int32_t code, void *, uintptr_t)
{
    if (code == NTM_CURS_MSG_MODIFIED || code == NTM_CURS_MSG_INSERTED || code == NTM_CURS_MSG_DELETED)
        gWrites.push_back({c->desc.d.tableId, code});
    return 0;
}

// Undo with the spy on the writes from their start.
int32_t spiedUndo(KELDACM_IMC_MSG *m, uint8_t *data, uint32_t size, int32_t foreign, uint32_t transaction)
{
    // The hooks go on after the start returns, which works because the start only prepares the
    // work cursors and the writes follow as jobs during drain(). The job is looked up only after a
    // successful start, since otherwise there may be none.
    const int32_t started = KELD_COM_TL_SRV_UNDO(m, data, size, foreign, transaction);
    if (started)
        for (NTM_CURS *c : KELD_COM_TL_SRV_JOB_FIND(CORE_GET_BE32(data), CORE_GET_BE32(data + 4))->work)
            if (c) NTM_CURS_ADD_HOOK(c, writeSpy, 0);
    return started;
}

// edit() makes a job by hand: it changes the tables directly and records the images beside the
// changes. The snapshots taken around it are what undo and redo have to reproduce.
struct TlUndo : TlServer {
    KELD_COM_TL_JOB *job = nullptr;
    // Both arrays use the table order of snap(), and expectState() relies on the same order.
    std::map<uint32_t, Bytes> before[3], after[3];   // TLTM, TLTC, TLTR

    static std::map<uint32_t, Bytes> snapshot(uint32_t table) { return tableRecords(table); }
    void snap(std::map<uint32_t, Bytes> *into)
    {
        into[0] = snapshot(kTLTM);
        into[1] = snapshot(kTLTC);
        into[2] = snapshot(kTLTR);
    }
    // One image of the stored record id of a table.
    void image(uint32_t table, uint32_t id, uint32_t kind)
    {
        // Reads the record as stored at this moment, so a before image has to be taken ahead of
        // the change and an after image behind it.
        NTM_CURS *c = NTM_CURS_NEW_BY_ID(KELD_COM_BASE_ID, table, nullptr, id, NTM_CURS_F_RAW);
        ASSERT_NE(c, nullptr) << id;
        EXPECT_EQ(_KELD_COM_TL_SRV_JOB_UNDO_RECORD_ADD(job, c, 0, 0, kind), 1);
        NTM_CURS_DISPOSE(&c);
    }
    void remove(uint32_t table, uint32_t id)
    {
        NTM_CURS *c = NTM_CURS_NEW(KELD_COM_BASE_ID, table, NTM_CURS_F_RAW | NTM_CURS_F_NO_ECHO, nullptr, nullptr, 0);
        // Deleting by id only moves the record to the cursor's deleted list; the next call writes
        // the delete to the table and returns how many went.
        NTM_CURS_RECORD_DELETE_BY_ID(c, id);
        EXPECT_EQ(NTM_CURS_DELETED_DELETE(c, 1), 1);
        NTM_CURS_DISPOSE(&c);
    }
    // A job that modified a source, a content and a track, inserted a
    // content and a track and deleted a content, written as the job would
    // have.
    void edit()
    {
        // The state before the job: source 50, contents 60 and 62, track 70. The job then modifies
        // 50, 60 and 70, inserts 61 and 71 and deletes 62.
        put(kTLTM, 50, {{kTimeline, 1}});
        put(kTLTC, 60, {{kGroup, 1}});
        put(kTLTC, 62, {{kGroup, 3}});
        put(kTLTR, 70, {{kFlag, 1}});
        // Has to come before the first change below, as undo is measured against it.
        snap(before);
        job = KELD_COM_TL_SRV_JOB_NEW(KELD_COM_TL_JOB_MOVE, 9, 5, 6, nullptr, 0);
        image(kTLTM, 50, 0x200A);
        image(kTLTC, 60, 0x2009);
        image(kTLTC, 62, 0x4009);
        // A modify is played as a delete followed by an insert under the same id, which leaves the
        // table as a modify would.
        remove(kTLTM, 50);
        put(kTLTM, 50, {{kTimeline, 2}});
        remove(kTLTC, 60);
        put(kTLTC, 60, {{kGroup, 2}});
        put(kTLTC, 61, {{kGroup, 4}});
        image(kTLTR, 70, 0x200C);
        remove(kTLTR, 70);
        put(kTLTR, 70, {{kFlag, 3}});
        remove(kTLTC, 62);
        image(kTLTM, 50, 0x2012);
        image(kTLTC, 60, 0x2011);
        image(kTLTC, 61, 0x4011);
        image(kTLTR, 70, 0x2014);
        put(kTLTR, 71, {{kFlag, 5}});
        image(kTLTR, 71, 0x4014);
        // The before image of the inserted track. There is no earlier state to read, so the record
        // as it is now stands in, and the 0x8000 mark tells undo to delete it.
        NTM_CURS *t = NTM_CURS_NEW_BY_ID(KELD_COM_BASE_ID, kTLTR, nullptr, 71, NTM_CURS_F_RAW);
        EXPECT_EQ(_KELD_COM_TL_SRV_JOB_UNDO_RECORD_ADD(job, t, 0, 0, 0x800C), 1);
        NTM_CURS_DISPOSE(&t);
        // Before images of the inserts, after image of the delete: from
        // copies of the records as they are on the other side.
        NTM_CURS *c = NTM_CURS_NEW_BY_ID(KELD_COM_BASE_ID, kTLTC, nullptr, 61, NTM_CURS_F_RAW);
        EXPECT_EQ(_KELD_COM_TL_SRV_JOB_UNDO_RECORD_ADD(job, c, 0, 0, 0x8009), 1);
        NTM_CURS_DISPOSE(&c);
        NTM_CURS *u = job->undo[KELD_COM_TL_TLTC];
        // Content 62 is no longer stored and can't be read from the table, so its after image is
        // copied from the before image already in list 0.
        const int32_t at = NTM_CURS_RECORD_FIND_BY_ID(u, 0, 62);
        ASSERT_GE(at, 0);
        ASSERT_TRUE(NTM_CURS_SELECTION_CREATE_MORE(u, 1, 0));
        // Both row pointers are taken after the new row is made, since growing the list may move
        // its rows.
        uint8_t *gone = _NTM_CURS_RECORD_AT(u, 1, u->selectionCount - 1);
        memcpy(gone, _NTM_CURS_RECORD_AT(u, 0, uint32_t(at)), u->desc.d.recordSize);
        // Replaces the insert mark that came with the before image by delete: redo has to remove
        // this record, not put it back.
        NTM_PUT<uint32_t>(gone + 4, (NTM_GET<uint32_t>(gone + 4) & ~uint32_t(KELD_COM_TL_MARKS)) | 0x8000);
        snap(after);
        drain();
    }
    Bytes request(uint32_t uid = 5) { return payload(12, {{0, uid}, {4, 6}, {8, 9}}); }
    // Every field's value and filled bit as in the state (the header's
    // stamps and the fill bytes' working bits are the writes' own).
    void expectState(const std::map<uint32_t, Bytes> *state)
    {
        const uint32_t tables[] = {kTLTM, kTLTC, kTLTR};
        for (int t = 0; t < 3; t++) {
            // Equal counts, together with finding each expected id, prove that no record is
            // missing or left over.
            const auto now = snapshot(tables[t]);
            ASSERT_EQ(now.size(), state[t].size()) << t;
            NTM_CURS *c = NTM_CURS_NEW(KELD_COM_BASE_ID, tables[t], NTM_CURS_F_RAW, nullptr, nullptr, 0);
            for (const auto &[id, was] : state[t]) {
                ASSERT_TRUE(now.count(id)) << t << " " << id;
                const Bytes &is = now.at(id);
                EXPECT_EQ(NTM_GET<uint32_t>(is.data()), id);
                // Starts at 1 to pass over the header, of which only the id is compared above.
                for (uint16_t i = 1; i < c->desc.d.fieldCount; i++) {
                    const NTM_FIELD &f = c->desc.fields[i];
                    EXPECT_EQ(Bytes(is.begin() + f.offset, is.begin() + f.offset + f.size),
                              Bytes(was.begin() + f.offset, was.begin() + f.offset + f.size))
                        << t << " " << id << " field " << i;
                    // The byte right after a field's value holds its fill bits. Only the filled
                    // bit is compared, so a field that is set to zero still differs from one never
                    // set.
                    EXPECT_EQ(is[f.offset + f.size] & NTM_FILL_FILLED, was[f.offset + f.size] & NTM_FILL_FILLED);
                }
            }
            NTM_CURS_DISPOSE(&c);
        }
    }
};

TEST_F(TlUndo, UndoAndRedoRestoreEitherSideInTheirOrder)
{
    ASSERT_NO_FATAL_FAILURE(serve());
    ASSERT_NO_FATAL_FAILURE(registerServer());
    // Only the undo is spied on; the redo is judged by the state it leaves.
    starters[KELD_COM_TL_REQ_UNDO] = spiedUndo;
    starters[KELD_COM_TL_REQ_REDO] = KELD_COM_TL_SRV_REDO;
    ASSERT_NO_FATAL_FAILURE(edit());
    job->hasTime = 1;   // cleared by the first answer
    // The second round shows that undo and redo leave the images intact, so the same job can be
    // turned back and forth again.
    for (int round = 0; round < 2; round++) {
        SCOPED_TRACE(round);
        gWrites.clear();
        ComOutcome &undo = tl(KELD_COM_TL_REQ_UNDO, request());
        drain();
        EXPECT_EQ(undo.answers, 1);
        EXPECT_EQ(undo.code, KELD_COM_TL_DONE);
        Bytes done = completion(5, 6);
        // Byte 8 reports the job's hasTime. It is 1 in the first answer only, which clears it.
        if (round == 0) done[8] = 1;
        EXPECT_EQ(undo.data, done);
        // The last write's cursor goes inside its own notice: the state
        // below shows the track's delete.
        const std::vector<std::pair<uint32_t, int32_t>> order = {
            {kTLTM, NTM_CURS_MSG_MODIFIED}, {kTLTC, NTM_CURS_MSG_MODIFIED}, {kTLTC, NTM_CURS_MSG_INSERTED},
            {kTLTC, NTM_CURS_MSG_DELETED}, {kTLTR, NTM_CURS_MSG_MODIFIED}};
        // Sources come first, then contents, then tracks, and within a table the modifies, inserts
        // and deletes in that order. For the contents that is 60 modified, 62 inserted again and
        // 61 deleted.
        EXPECT_EQ(gWrites, order);
        ASSERT_NO_FATAL_FAILURE(expectState(before));
        ComOutcome &redo = tl(KELD_COM_TL_REQ_REDO, request());
        drain();
        EXPECT_EQ(redo.code, KELD_COM_TL_DONE);
        ASSERT_NO_FATAL_FAILURE(expectState(after));
        EXPECT_EQ(NTM_BASE_TRANSACTION_GET_CURRENT(KELD_COM_BASE_ID), 0u);
    }
    EXPECT_TRUE(gSysMessages.empty());
}

TEST_F(TlUndo, NothingToWriteOrAFailedWriteAnswersTheFailure)
{
    ASSERT_NO_FATAL_FAILURE(serve());
    ASSERT_NO_FATAL_FAILURE(registerServer());
    starters[KELD_COM_TL_REQ_UNDO] = KELD_COM_TL_SRV_UNDO;
    starters[KELD_COM_TL_REQ_REDO] = KELD_COM_TL_SRV_REDO;
    // A job that changed nothing.
    ASSERT_NE(KELD_COM_TL_SRV_JOB_NEW(KELD_COM_TL_JOB_MOVE, 9, 8, 6, nullptr, 0), nullptr);
    // Without any images there is nothing to write, so the undo fails, but the job itself stays
    // and can still be found.
    ComOutcome &empty = tl(KELD_COM_TL_REQ_UNDO, request(8));
    drain();
    EXPECT_EQ(empty.code, KELD_COM_TL_UNDO_FAILED);
    EXPECT_EQ(empty.data, completion(8, 6));
    EXPECT_NE(KELD_COM_TL_SRV_JOB_FIND(8, 6), nullptr);   // kept
    // A redo whose insert fails.
    ASSERT_NO_FATAL_FAILURE(edit());
    // Undone first, so that the redo has content 61 to insert again and meets the read-only table.
    tl(KELD_COM_TL_REQ_UNDO, request());
    drain();
    NTM_TABLE *contents = _NTM_BASE_TABLE_LOOKUP(gKELDCOM_ENG->base, kTLTC);
    contents->readOnly = 1;   // the insert of the content cannot be stored
    ComOutcome &redo = tl(KELD_COM_TL_REQ_REDO, request());
    drain();
    // Writable again before the checks, because the undo further down needs the table.
    contents->readOnly = 0;
    EXPECT_EQ(redo.answers, 1);
    EXPECT_EQ(redo.code, KELD_COM_TL_REDO_FAILED);
    EXPECT_EQ(redo.data, completion(5, 6));
    const std::vector<SysMessage> told = {{KELD_COM_TL_MSG_UNDO, 1, 9, ""}, {KELD_COM_TL_MSG_REDO, 1, 9, ""}};
    // One message for each of the two failures; the undo that worked added none.
    EXPECT_EQ(gSysMessages, told);
    // The failed redo must leave no write counted as outstanding, or the job would look busy to
    // the next request.
    EXPECT_EQ(job->undoPending, 0u);
    // The turn was freed: the next request runs.
    EXPECT_EQ(NTM_BASE_TRANSACTION_GET_CURRENT(KELD_COM_BASE_ID), 0u);
    ComOutcome &again = tl(KELD_COM_TL_REQ_UNDO, request());
    drain();
    // Only the answer is counted, not its code: it shows that the failed redo doesn't block the
    // queue.
    EXPECT_EQ(again.answers, 1);
    TEST_FILED_MESSAGES();
}

// Sends each request once in the server's order and once swapped through foreignHook, and expects
// the same taking, code and data.
TEST_F(TlUndo, AForeignOrderRequestActsAsItsOwnOrder)
{
    ASSERT_NO_FATAL_FAILURE(serve());
    ASSERT_NO_FATAL_FAILURE(registerServer());
    KELDACM_IMC_REGISTER_MODULE_EXT(kForeignModule, foreignHook, 0, 0, 0, 0, 0);
    starters[KELD_COM_TL_REQ_UNDO] = KELD_COM_TL_SRV_UNDO;
    starters[KELD_COM_TL_REQ_REDO] = KELD_COM_TL_SRV_REDO;
    starters[KELD_COM_TL_REQ_CLIP_ADD] = failingStart;
    ASSERT_NO_FATAL_FAILURE(edit());
    const Bytes add = payload(64, {{52, 9}, {56, 5}, {60, 6}});
    struct Pair {
        uint32_t code;
        Bytes request;
    };
    const Pair pairs[] = {{KELD_COM_TL_REQ_CLIP_ADD, add}, {KELD_COM_TL_REQ_UNDO, request()}};
    for (const Pair &p : pairs) {
        SCOPED_TRACE(p.code);
        ComOutcome &own = tl(p.code, p.request);
        drain();
        // The first undo has used up the change, so it is redone before the foreign request asks
        // for the same undo.
        if (p.code == KELD_COM_TL_REQ_UNDO) tl(KELD_COM_TL_REQ_REDO, request());   // back, to undo again
        drain();
        ComOutcome &foreign = sendTo(kForeignModule, p.code, littleEndian(p.request));
        drain();
        EXPECT_EQ(foreign.taken, own.taken);
        EXPECT_EQ(foreign.code, own.code);
        EXPECT_EQ(foreign.data, own.data);   // in the server's order
    }
    // The last request was the foreign undo, so the tables must stand as they were before the job.
    ASSERT_NO_FATAL_FAILURE(expectState(before));
    // The swapped uid and timeline have to be read as 5 and 6, or the job would not be found and
    // would remain.
    sendTo(kForeignModule, KELD_COM_TL_REQ_DISPOSE, littleEndian(payload(8, {{0, 5}, {4, 6}})));
    EXPECT_EQ(KELD_COM_TL_SRV_JOB_FIND(5, 6), nullptr);
    TEST_FILED_MESSAGES();
}


TEST_F(TlUndo, AJobThatFailsWritesItsBeforeImagesBackFirst)
{
    ASSERT_NO_FATAL_FAILURE(serve());
    ASSERT_NO_FATAL_FAILURE(registerServer());
    ASSERT_NO_FATAL_FAILURE(edit());
    // The job was made without a request message, so the failure shows only as the system message,
    // which carries the job's client 9.
    KELD_COM_TL_SRV_JOB_FAIL(job, kMoveFailed, kMovePrepareMessage);
    EXPECT_NE(KELD_COM_TL_SRV_JOB_FIND(5, 6), nullptr);   // until its rollback is written
    drain();
    EXPECT_EQ(KELD_COM_TL_SRV_JOB_FIND(5, 6), nullptr);
    // The before images undo the whole edit here, just as a requested undo would.
    ASSERT_NO_FATAL_FAILURE(expectState(before));
    const std::vector<SysMessage> told = {{kMovePrepareMessage, 1, 9, ""}};
    EXPECT_EQ(gSysMessages, told);
}

TEST_F(TlServer, ATurnEndsOnceAndALongOneIsLogged)
{
    // Tries both sides of the limit: a turn of exactly the warning time is not logged, one a
    // second longer is.
    for (uint32_t seconds : {KELD_COM_TL_TURN_WARN_SECONDS, KELD_COM_TL_TURN_WARN_SECONDS + 1}) {
        SCOPED_TRACE(seconds);
        // The clock is fixed so the length of the turn is exact; 60 ticks make one second, hence
        // seconds * 60 below.
        PLAT_TICKS_FIX(1, 1000);
        {
            // In a scope of its own so that the destructor has run before the log is read.
            KELD_COM_TL_TURN turn;
            turn.Hold(77);
            PLAT_TICKS_FIX(1, 1000 + seconds * 60);
            turn.End();
            // A number of 0 marks the turn as ended, which is what lets a second End() and the
            // destructor do nothing.
            EXPECT_EQ(turn.number, 0u);
            turn.End();   // and the destructor: nothing more
        }
        const std::string log = TEST_FILED_MESSAGES();
        const size_t at = log.find("held its turn long");
        EXPECT_EQ(at != std::string::npos, seconds > KELD_COM_TL_TURN_WARN_SECONDS) << log;
        if (at != std::string::npos) {
            // A second line would mean that the repeated End() or the destructor had ended the
            // turn again.
            EXPECT_EQ(log.find("held its turn long", at + 1), std::string::npos);
        }
    }
}

TEST_F(TlServer, TheStopDropsWaitingRequestsAndJobs)
{
    ASSERT_NO_FATAL_FAILURE(serve());
    ASSERT_NO_FATAL_FAILURE(registerServer());
    starters[KELD_COM_TL_REQ_CLIP_ADD] = validatingStart;
    // This job keeps the turn through its pending validation, so the request sent below has to
    // wait in the queue.
    tl(KELD_COM_TL_REQ_CLIP_ADD, payload(64, {{52, 9}, {56, 5}, {60, 6}}));
    drain();   // the job holds the turn
    ComOutcome &waiting = tl(KELD_COM_TL_REQ_CLIP_ADD, payload(64, {{52, 9}, {56, 7}, {60, 6}}));
    // Stops the server with one job at work and one request queued; both must go, along with the
    // transaction the job holds.
    KELD_COM_TL_SRV_KILL();
    EXPECT_EQ(gKELD_COM_TL_SRV_JOBS, nullptr);
    EXPECT_EQ(gKELD_COM_TL_SRV_IS_HERE, 0);
    drain();   // nothing left to begin
    // The waiting request is dropped without a reply, not answered with a failure.
    EXPECT_EQ(waiting.answers, 0);
    EXPECT_EQ(NTM_BASE_TRANSACTION_GET_CURRENT(KELD_COM_BASE_ID), 0u);
    // The queue entry itself is gone, so the base won't call into the stopped server later.
    EXPECT_EQ(gKELDCOM_ENG->base->transQueue, nullptr);
}

}  // namespace comtlsrv_test
