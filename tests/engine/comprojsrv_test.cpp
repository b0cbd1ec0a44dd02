// The project server in the engine's process: the root project and system
// bins at start, the per-bin queues (answers, order, the limit of running
// bins, a bin delete in the middle), the quick jobs on project objects,
// deleted things and linked memberships, and what the hook refuses.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "keld_paths.h"
#include "com_fixture.h"
#include "content/project.h"
#include "core/resources.h"
#include "core/strings.h"
#include "db/base.h"
#include "db/cursops.h"
#include "db/cursor.h"
#include "db/record.h"
#include "db/tabledef.h"
#include "db/trans.h"
#include "engine/comdb.h"
#include "engine/comprojsrv.h"
#include "engine/engine.h"

namespace comprojsrv_test {

constexpr uint32_t kBase = KELD_COM_BASE_ID;
constexpr uint32_t kClip = CP_FOURCC("clip"), kMate = CP_FOURCC("mate"), kBinThing = CP_FOURCC("pbin");
constexpr uint32_t kOverwrite = KELD_COM_PROJECT_DISPLAY_OVERWRITE;

// Replies in the order heard: (the request's tag, the code).
std::vector<std::pair<int, uint32_t>> gReplies;
// Passed to every send as the reply call. The tag travels as a uintptr_t and comes back unchanged,
// so a test can match an answer to its request. An answer may arrive while the send is still
// running, so tests clear gReplies before sending, not after.
void heard(uint32_t code, void *, uint32_t, uintptr_t tag, int32_t, int32_t)
{
    gReplies.push_back({int(tag), code});
}

// Values in host order; payload() turns them into request bytes. Cases fill it with designated
// initializers, which must name the fields in the order declared here, and whatever they leave out
// keeps these defaults.
struct Req {
    uint32_t bin = 0, thing = 0, type = kClip, display = 0, project = 0;
    const char *name = "";
    uint8_t linked = 0;
};
// Builds the full request first and resizes it last. A smaller size therefore cuts real fields off
// the end, the word at offset 84 first, and a larger one appends zeros. With size 40 the record
// stops inside the name area.
Bytes payload(const Req &r, size_t size = KELD_COM_PROJECT_REQUEST_SIZE)
{
    Bytes b(KELD_COM_PROJECT_REQUEST_SIZE, 0);
    CORE_PUT_BE32(b.data() + KELD_COM_PROJECT_REQ_PROJECT, r.project);
    CORE_PUT_BE32(b.data() + KELD_COM_PROJECT_REQ_BIN, r.bin);
    CORE_PUT_BE32(b.data() + KELD_COM_PROJECT_REQ_THING, r.thing);
    CORE_PUT_BE32(b.data() + KELD_COM_PROJECT_REQ_TYPE, r.type);
    b[KELD_COM_PROJECT_REQ_LINKED] = r.linked;
    // The name is stored with a length byte in front and no zero behind it; an empty name leaves
    // just the length 0.
    b[KELD_COM_PROJECT_REQ_NAME] = uint8_t(strlen(r.name));
    memcpy(b.data() + KELD_COM_PROJECT_REQ_NAME + 1, r.name, strlen(r.name));
    CORE_PUT_BE32(b.data() + KELD_COM_PROJECT_REQ_DISPLAY, r.display);
    b.resize(size, 0);
    return b;
}

// Does at run time what CP_FOURCC does for constants, for table and field names that come as
// strings. It reads exactly four characters, so shorter names need their blanks, as in "ID  ".
// "PBIN" gives 0x5042494E. The uint8_t casts keep a character above 127 from spreading its sign
// over the other bytes.
uint32_t fourcc(const char *s)
{
    return uint32_t(uint8_t(s[0])) << 24 | uint32_t(uint8_t(s[1])) << 16 | uint32_t(uint8_t(s[2])) << 8 | uint8_t(s[3]);
}

// A membership as stored: (bin, thing, type, linked, display).
using Member = std::tuple<uint32_t, uint32_t, uint32_t, uint32_t, uint32_t>;

uint32_t word(NTM_CURS *c, uint32_t i, const char *field) { return _KELD_COM_PROJECT_WORD(c, 0, fourcc(field), i); }

// SetUp loads the resources and registers the call points but does not start the engine. A test
// calls begin() for a settled base, or start() itself when it wants to see the state before any
// job has run.
struct ProjectServer : ComEngine {
    void SetUp() override
    {
        ComEngine::SetUp();
        CP_RES_RESET();
        ASSERT_EQ(CP_RES_LOAD_FOLDER(TEST_DATA_DIR "/../../resources"), 1);
        KELDCOM_REGISTER();   // the servers' call points, the project server's among them
        gReplies.clear();
    }
    // Goes back in the reverse order of SetUp: the engine stops first, and only then are the
    // project state and the resources it was using reset.
    void TearDown() override
    {
        ComEngine::TearDown();
        _KELD_COM_PROJECT_RESET();
        CP_RES_RESET();
    }
    // Leaves root project 1 and bins 2, 3, 4, 5 and 7 in the base, which is why tests use bins 3
    // and 4 without making them. Reading the filed messages also empties them, so later searches
    // of the log see only what the test itself caused.
    void begin()
    {
        start();
        pump();
        TEST_FILED_MESSAGES();
    }
    // Jobs, transaction turns and deferred calls until three passes find
    // nothing to do.
    void pump()
    {
        NTM_BASE *b = gKELDCOM_ENG->base;
        // The bound of 20000 passes ends a run that never settles. Nothing fails here in that
        // case; the expectations after the call have to notice it.
        for (int i = 0, quiet = 0; i < 20000 && quiet < 3; i++) {
            // Sampled before the work is done, so a pass that began with jobs counts as busy even
            // if it finished them. A deferred call may file a new job after the queues looked
            // empty; the next pass then sees it and the count of quiet passes starts again from 0.
            const bool busy = b->readJobs || b->writeJobs || !NTM_JOB_CUE_EMPTY(b);
            _NTM_JOB_IDLE_ALL(b);
            _CP_ASYNC_TASKS();
            quiet = busy ? 0 : quiet + 1;
        }
    }
    // The result tells whether the hook took the request (1) or not (0); the answer itself comes
    // separately through heard(). Tests pass temporary payloads that are destroyed before pump()
    // runs, so a queued job cannot depend on the sender's bytes.
    int32_t send(uint32_t code, const Bytes &p, int tag = 0)
    {
        return KELDACM_IMC_SEND(KELD_IMC_ID_PROJECT, code, p.data(), uint32_t(p.size()), heard, uintptr_t(tag), 0);
    }
    // A snapshot: each turn of the jobs can change the counts, so tests ask again after every
    // step. It starts zeroed, so a failed call leaves zeros and a failed expectation.
    KELD_COM_PROJECT_SRV_STATUS status()
    {
        KELD_COM_PROJECT_SRV_STATUS s{};
        EXPECT_EQ(_KELD_COM_PROJECT_SRV_STATUS(&s), 1);
        return s;
    }
    // Writes a record straight through a cursor, without a request to the server, so a test can
    // lay out projects, bins and memberships with ids of its own choice. With id 0 the header id
    // is not set here. A failed ASSERT returns from this helper only; the calling test goes on.
    static void put(const char *table, uint32_t id, std::initializer_list<std::pair<const char *, uint32_t>> values,
                    const char *name = nullptr)
    {
        NTM_CURS *c = NTM_CURS_NEW(kBase, fourcc(table), NTM_CURS_F_RAW | NTM_CURS_F_NO_ECHO, nullptr, nullptr, 0);
        ASSERT_NE(c, nullptr);
        ASSERT_TRUE(NTM_CURS_SELECTION_CREATE(c, 1, id ? 0 : 1));
        if (id) NTM_CURS_FIELD_SET_EXTENDED(c, 1, NTM_HEADER_ID, 0, &id, 4, NTM_CURS_SET_QUIET);
        for (const auto &[f, v] : values) NTM_CURS_FIELD_SET_BY_VAL(c, 1, fourcc(f), 0, v);
        if (name) {
            // Room for the length byte and the longest text such a string can hold, 255
            // characters.
            uint8_t p[256];
            STR_C2P(name, p);
            NTM_CURS_FIELD_SET_EXTENDED(c, 1, CP_FOURCC("NAME"), 0, p, 0, NTM_CURS_SET_QUIET);
        }
        EXPECT_EQ(NTM_CURS_SELECTION_INSERT(c, 1), 1) << table << " " << id;
        NTM_CURS_DISPOSE(&c);
    }
    // PBIN is both the table of bins and a field whose meaning depends on the record: in a bin it
    // is the parent, 0 for a project's root bin; in a project it is the root bin; in a membership
    // it is the bin that holds the thing.
    static void bin(uint32_t id, uint32_t project, uint32_t parent, uint32_t type, const char *name)
    {
        put("PBIN", id, {{"PROJ", project}, {"PBIN", parent}, {"TYPE", type}}, name);
    }
    // Sorted, so expectations do not depend on the order in which the cursor delivers records.
    static std::vector<uint32_t> ids(const char *table)
    {
        std::vector<uint32_t> out;
        NTM_CURS *c = NTM_CURS_NEW_BY_ALL(kBase, fourcc(table), nullptr, NTM_CURS_F_RAW);
        for (uint32_t i = 0; c && i < c->recordCount; i++) out.push_back(NTM_CURS_RECORD_GET_ID(c, 0, i));
        if (c) NTM_CURS_DISPOSE(&c);
        std::sort(out.begin(), out.end());
        return out;
    }
    // Reads the whole membership table, not one bin, so a change in the wrong bin shows too.
    // Tuples sort by bin, then by thing, and duplicates are kept: a thing filed twice in one bin
    // would appear twice. BOOL holds the linked mark and USER the display.
    static std::vector<Member> members()
    {
        std::vector<Member> out;
        NTM_CURS *c = NTM_CURS_NEW_BY_ALL(kBase, CP_FOURCC("INBI"), nullptr, NTM_CURS_F_RAW);
        for (uint32_t i = 0; c && i < c->recordCount; i++)
            out.emplace_back(word(c, i, "PBIN"), word(c, i, "ID  "), word(c, i, "TYPE"), word(c, i, "BOOL"),
                             word(c, i, "USER"));
        if (c) NTM_CURS_DISPOSE(&c);
        std::sort(out.begin(), out.end());
        return out;
    }
};

// One record's fields as text: "NAME|FLAG|..." numbers in decimal.
std::string fields(const char *table, uint32_t id, std::initializer_list<const char *> names)
{
    // No cursor for the id gives the text "missing", which differs from every expected field list
    // and so makes the comparison fail readably.
    NTM_CURS *c = NTM_CURS_NEW_BY_ID(kBase, fourcc(table), nullptr, id, NTM_CURS_F_RAW);
    if (!c) return "missing";
    std::string out;
    for (const char *f : names) {
        if (!out.empty()) out += "|";
        const uint8_t *p = NTM_CURS_FIELD_GET_PTR(c, 0, fourcc(f), 0);
        // NAME comes out as text and DATA as its first two big-endian words joined by a comma; any
        // other field is read as one word. So a bin's settings that begin with the words 5 and 2
        // print as "5,2". The text is built before the cursor is disposed of, because p comes from
        // the cursor.
        if (!strcmp(f, "NAME")) out += STR_TEXT(p);
        else if (!strcmp(f, "DATA"))
            out += std::to_string(CORE_GET_BE32(p)) + "," + std::to_string(CORE_GET_BE32(p + 4));
        else out += std::to_string(word(c, 0, f));
    }
    NTM_CURS_DISPOSE(&c);
    return out;
}

// An empty base: the first start makes the root project and bins 2, 3, 4,
// 5, 7; the second the template project and its bin; a third changes
// nothing.
TEST_F(ProjectServer, StartsMakeTheRootProjectTheSystemBinsAndThenTheTemplateProject)
{
    // Not begin(): the server must report itself present before any job has run, and the messages
    // of this first start are needed below.
    start();
    EXPECT_EQ(gKELD_COM_PROJECT_SRV_IS_HERE, 1);
    pump();
    const uint32_t bin0 = CP_FOURCC("bin0");
    // 2147483648 is 0x80000000, the flag word with bit 31 alone. The 2 behind USER is the
    // project's root bin, which is the first bin checked below.
    EXPECT_EQ(fields("PROJ", 1, {"NAME", "FLAG", "USER", "PBIN", "TLIN"}), "KELD|2147483648|0|2|0");
    const std::string b0 = std::to_string(bin0);
    struct Bin {
        uint32_t id;
        std::string want;   // NAME|FLAG|TYPE|PBIN|PROJ|settings words
    };
    // The root bin has parent 0 and the other four have parent 2; all belong to project 1. The
    // entry for bin 3 reads: name, flag 1, type 'bin0', parent 2, project 1, then the settings
    // words 'bin0' and 2.
    const Bin bins[] = {
        {2, "KELD|1|" + b0 + "|0|1|" + b0 + ",10"},
        {3, "General Bins|1|" + b0 + "|2|1|" + b0 + ",2"},
        {4, "User Bins|1|" + b0 + "|2|1|" + b0 + ",2"},
        {5, "Queries|0|" + b0 + "|2|1|" + b0 + ",2"},
        {7, "Query Forms|30|" + b0 + "|2|1|" + b0 + ",2"},
    };
    for (const Bin &b : bins)
        EXPECT_EQ(fields("PBIN", b.id, {"NAME", "FLAG", "TYPE", "PBIN", "PROJ", "DATA"}), b.want) << b.id;
    // The first start must stop at one project; the template project is not there yet.
    EXPECT_EQ(ids("PROJ"), (std::vector<uint32_t>{1}));
    // Fetched once and kept, since a second read would find the log empty.
    std::string log = TEST_FILED_MESSAGES();
    for (const char *line : {"[PSRV] Created Root Project", "[PSRV] Created Root Bin",
                             "[PSRV] Created General Bins Bin", "[PSRV] Created User Bins Bin",
                             "[PSRV] Created Queries Bin", "[PSRV] Created Query Forms Bin"})
        EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;

    // Stops and starts only the server, over the same base. The records of the first start are
    // still there, so this start has to find them instead of making them, and only now adds
    // project 2 with its bin 6.
    KELD_COM_PROJECT_SRV_KILL();
    ASSERT_EQ(KELD_COM_PROJECT_SRV_INIT(&gKELDCOM_ENG->setup), 1);
    pump();
    EXPECT_EQ(fields("PROJ", 2, {"NAME", "FLAG", "USER", "PBIN", "TLIN"}), "Templates|0|0|6|0");
    EXPECT_EQ(fields("PBIN", 6, {"NAME", "FLAG", "TYPE", "PBIN", "PROJ", "DATA"}),
              "Templates|1|" + b0 + "|0|2|" + b0 + ",0");
    // This read also empties the log, so the check at the end for "Created" covers the third start
    // alone.
    log = TEST_FILED_MESSAGES();
    for (const char *line : {"[PSRV] Found Root Project", "[PSRV] Found Root Bin", "[PSRV] Found Query Forms Bin"})
        EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;

    KELD_COM_PROJECT_SRV_KILL();
    ASSERT_EQ(KELD_COM_PROJECT_SRV_INIT(&gKELDCOM_ENG->setup), 1);
    pump();
    EXPECT_EQ(ids("PROJ"), (std::vector<uint32_t>{1, 2}));
    EXPECT_EQ(ids("PBIN"), (std::vector<uint32_t>{2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(TEST_FILED_MESSAGES().find("[PSRV] Created"), std::string::npos);
}

// 54 and 56 one after another on one bin: each answered code + 1 when its
// change is done, and only the change the request asks for.
TEST_F(ProjectServer, AddsAndRemovesChangeOnlyWhatTheyAsk)
{
    begin();
    // The steps build on one another: each starts from the memberships the step before left, and
    // `after` is the whole table expected once it is done. Moving or dropping a step changes what
    // the later ones must find.
    struct Step {
        const char *what;
        uint32_t code;
        Req req;
        std::vector<Member> after;
    };
    // An overwrite replaces the display and nothing else: the third step sends linked 0, yet the
    // stored 1 stays. The last removal gives type 'mate' for a thing stored as 'clip' and still
    // takes it out, so the type plays no part in finding the membership.
    const Step steps[] = {
        {"a new thing is filed, bit 31 of its display dropped", KELD_COM_PROJECT_ADD_ITEM,
         {.bin = 3, .thing = 40, .display = kOverwrite | 5, .linked = 1},
         {{3, 40, kClip, 1, 5}}},
        {"again without bit 31: nothing changes", KELD_COM_PROJECT_ADD_ITEM,
         {.bin = 3, .thing = 40, .display = 9},
         {{3, 40, kClip, 1, 5}}},
        {"with bit 31 the display is replaced", KELD_COM_PROJECT_ADD_ITEM,
         {.bin = 3, .thing = 40, .display = kOverwrite | 9},
         {{3, 40, kClip, 1, 9}}},
        {"a thing not in the bin is not taken out", KELD_COM_PROJECT_REMOVE_ITEM,
         {.bin = 3, .thing = 41},
         {{3, 40, kClip, 1, 9}}},
        {"the same thing in another bin is another membership", KELD_COM_PROJECT_ADD_ITEM,
         {.bin = 4, .thing = 40, .type = kMate},
         {{3, 40, kClip, 1, 9}, {4, 40, kMate, 0, 0}}},
        {"a removal names the thing and its bin", KELD_COM_PROJECT_REMOVE_ITEM,
         {.bin = 3, .thing = 40, .type = kMate},
         {{4, 40, kMate, 0, 0}}},
    };
    int tag = 0;
    for (const Step &s : steps) {
        SCOPED_TRACE(s.what);
        gReplies.clear();
        ASSERT_EQ(send(s.code, payload(s.req), ++tag), 1);
        pump();
        // Compares the complete list, so a second answer to the same request fails as well as a
        // missing one. An add, code 54, is heard as 55, a removal, 56, as 57.
        EXPECT_EQ(gReplies, (std::vector<std::pair<int, uint32_t>>{{tag, s.code + 1}}));
        EXPECT_EQ(members(), s.after);
    }
    KELD_COM_PROJECT_SRV_STATUS st = status();
    // A bin's queue goes away with its last job; one left at 0 jobs would still be counted here.
    EXPECT_EQ(st.queues, 0u);
    EXPECT_EQ(st.running, 0u);
}

// Two changes of one bin run one after the other; 30 bins at once keep 25
// running, and the five left start before any bin's second job.
TEST_F(ProjectServer, BinQueuesRunOneJobPerBinAndAtMost25BinsRoundRobin)
{
    begin();
    ASSERT_EQ(send(KELD_COM_PROJECT_ADD_ITEM, payload({.bin = 3, .thing = 1}), 1), 1);
    ASSERT_EQ(send(KELD_COM_PROJECT_ADD_ITEM, payload({.bin = 3, .thing = 2}), 2), 1);
    // Looked at before any job has had a turn: both requests share the bin's single queue, and
    // just the first of them counts as running.
    EXPECT_EQ(status().queues, 1u);
    EXPECT_EQ(status().running, 1u);
    pump();
    EXPECT_EQ(gReplies, (std::vector<std::pair<int, uint32_t>>{{1, 55}, {2, 55}}));
    EXPECT_EQ(members(), (std::vector<Member>{{3, 1, kClip, 0, 0}, {3, 2, kClip, 0, 0}}));

    for (uint32_t b = 100; b < 130; b++) bin(b, 1, 2, CP_FOURCC("bin1"), "Bin");
    gReplies.clear();
    // The outer loop is the round, so every bin has its first job queued before any bin gets a
    // second. The tag tells the rounds apart: bin 100 sends tag 100 for thing 10 and later tag
    // 1100 for thing 11.
    for (int round = 0; round < 2; round++)
        for (uint32_t b = 100; b < 130; b++)
            ASSERT_EQ(send(KELD_COM_PROJECT_ADD_ITEM, payload({.bin = b, .thing = 10 + uint32_t(round)}),
                           int(b) + 1000 * round),
                      1);
    // Queues are counted per bin, not per request: 60 requests make 30 queues, of which 25 run and
    // 5 wait.
    EXPECT_EQ(status().queues, 30u);
    EXPECT_EQ(status().running, KELD_COM_PROJECT_SRV_MAX_RUNNING);
    // Each freed place goes to the next bin in turn: 125 to 129 start
    // before any bin's second job, so their first jobs end first too.
    NTM_BASE *base = gKELDCOM_ENG->base;
    // Turns the jobs one pass at a time instead of calling pump(), because the limit must hold
    // after every pass and not just at the end. It stops at the sixtieth answer or at the bound.
    for (int i = 0; i < 20000 && gReplies.size() < 60; i++) {
        _NTM_JOB_IDLE_ALL(base);
        const KELD_COM_PROJECT_SRV_STATUS st = status();
        ASSERT_LE(st.running, KELD_COM_PROJECT_SRV_MAX_RUNNING);
        // More queues than running bins means some bin is waiting, and then every place must be
        // taken. Once no more than 25 queues are left, fewer running bins are correct.
        if (st.queues > st.running) {
            EXPECT_EQ(st.running, KELD_COM_PROJECT_SRV_MAX_RUNNING) << "a free place unused";
        }
    }
    ASSERT_EQ(gReplies.size(), 60u);
    // If bin 100 could run its second job before bins 125 to 129 had run their first, a tag such
    // as 1100 would turn up among the first 30 answers.
    for (size_t i = 0; i < 30; i++) EXPECT_LT(gReplies[i].first, 1000) << i;
    // Two memberships from the first part of the test and two for each of the 30 bins: 2 + 60 =
    // 62.
    EXPECT_EQ(members().size(), 62u);
}

// A 52 while a 54 of its bin runs: the waiting 54 and 56 are answered and
// dropped, the running one ends, the bin goes (53), then its new membership
// is taken out again; meanwhile the bin's requests are answered at once.
TEST_F(ProjectServer, ABinDeleteDropsWaitingWorkAndUndoesTheRunningAdd)
{
    begin();
    bin(100, 1, 2, CP_FOURCC("bin1"), "Doomed");
    // Gives the waiting removal of thing 7 something it could really take out, and leaves the bin
    // with a membership that its delete has to clear.
    put("INBI", 0, {{"PBIN", 100}, {"ID  ", 7}, {"TYPE", kClip}});
    // The first add starts as soon as it is sent; the add and the removal after it have to wait
    // behind it.
    ASSERT_EQ(send(KELD_COM_PROJECT_ADD_ITEM, payload({.bin = 100, .thing = 5}), 1), 1);
    ASSERT_EQ(send(KELD_COM_PROJECT_ADD_ITEM, payload({.bin = 100, .thing = 6}), 2), 1);
    ASSERT_EQ(send(KELD_COM_PROJECT_REMOVE_ITEM, payload({.bin = 100, .thing = 7}), 3), 1);
    ASSERT_EQ(send(KELD_COM_PROJECT_DELETE_BIN, payload({.bin = 100}), 4), 1);
    // Nothing has been pumped yet, so these two answers came during the send of the delete itself.
    // The running add (tag 1) and the delete (tag 4) are still open.
    EXPECT_EQ(gReplies, (std::vector<std::pair<int, uint32_t>>{{2, 55}, {3, 57}}));
    EXPECT_EQ(status().deleting, 1u);

    gReplies.clear();
    const uint32_t atOnce[][2] = {{KELD_COM_PROJECT_ADD_ITEM, 55}, {KELD_COM_PROJECT_REMOVE_ITEM, 57},
                                  {KELD_COM_PROJECT_QUICK_ADD, 0}, {KELD_COM_PROJECT_QUICK_REMOVE, 0}};
    for (const auto &[code, answer] : atOnce) {
        // Project 1 is the bin's own project; the quick requests are thus turned away because the
        // bin is being deleted, not because of a wrong project. The plain requests ignore that
        // field's difference and get their usual answer codes.
        ASSERT_EQ(send(code, payload({.bin = 100, .thing = 8, .project = 1}), 10), 1);
        ASSERT_FALSE(gReplies.empty()) << code;
        EXPECT_EQ(gReplies.back().second, answer ? answer : code) << code;   // 0 comes back as the code
    }
    EXPECT_EQ(gReplies.size(), 4u);
    // The quick requests must be answered without leaving a job behind that would look for the bin
    // later.
    EXPECT_EQ(status().quickJobs, 0u);

    gReplies.clear();
    pump();
    // The running add is answered before the delete: its job has to end before the bin can go.
    EXPECT_EQ(gReplies, (std::vector<std::pair<int, uint32_t>>{{1, 55}, {4, 53}}));
    EXPECT_EQ(ids("PBIN"), (std::vector<uint32_t>{2, 3, 4, 5, 7}));
    // Covers both memberships, thing 7 stored beforehand and thing 5 filed by the add that was
    // already running.
    EXPECT_TRUE(members().empty());
    const KELD_COM_PROJECT_SRV_STATUS st = status();
    EXPECT_EQ(st.queues + st.running + st.deleting, 0u);

    // A bin that is not there ends its delete all the same.
    ASSERT_EQ(send(KELD_COM_PROJECT_DELETE_BIN, payload({.bin = 999}), 5), 1);
    pump();
    EXPECT_EQ(gReplies.back(), (std::pair<int, uint32_t>{5, 53}));
}

// Quick jobs find their bin among a project's bins of types 'bin0' to
// 'bin3' by id or by name, ignoring case; answered 0 whatever happens.
TEST_F(ProjectServer, QuickJobsFindTheBinByIdOrNameAndKeepTenProjectsOpen)
{
    begin();
    // The project objects also read the event base's playlists.
    static const NTM_TABLE_FIELD_DEF kPlaylists[] = {
        {CP_FOURCC("PLST"), CP_FOURCC("NAME"), "Name", NTM_TYPE_STR63, 0, 0},
        {CP_FOURCC("PLST"), CP_FOURCC("DATE"), "Date", NTM_TYPE_CPT, 0, 0},
        {CP_FOURCC("PLST"), CP_FOURCC("USER"), "Display", NTM_TYPE_ULONG, 0, 0},
        {0, 0, nullptr, 0, 0, 0},
    };
    NTM_BASE *events = NTM_BASE_NEW(&modules, TEST_PSTR("EVM DB"), KELD_EVM_BASE_ID);
    ASSERT_NE(events, nullptr);
    ASSERT_TRUE(NTM_BASE_TABLE_UP(events, CP_FOURCC("PLST"), "Playlists", kPlaylists, 0, "PLST"));
    NTM_BASE_MOUNT_EXT(events, 0, 0);
    // A local object, so its destructor runs on every way out of the test body, a failed ASSERT
    // included, and before TearDown. The server has to be stopped before the base is killed.
    struct Events {
        NTM_BASE *b;
        ~Events()
        {
            KELD_COM_PROJECT_SRV_KILL();   // its project objects read this base
            NTM_BASE_KILL(&b);
        }
    } eventsGo{events};
    put("PROJ", 10, {{"PBIN", 20}}, "News");
    bin(20, 10, 0, CP_FOURCC("bin0"), "Root");
    bin(21, 10, 20, CP_FOURCC("bin1"), "Rushes");
    // Types on either side of the upper limit: 'bin4' lies just beyond the range that is searched,
    // 'bin3' is the last one inside it.
    bin(22, 10, 20, CP_FOURCC("bin4"), "Forms");
    bin(23, 10, 20, CP_FOURCC("bin3"), "Smart");
    struct Case {
        const char *what;
        uint32_t code;
        Req req;
        std::vector<Member> after;
        const char *logged;   // null: nothing
    };
    // A bin of 0 leaves only the name to match. The second case gives id 23 and the name of bin
    // 21: bin 21 is reached first and matches by name, so thing 51 lands there. As in the steps
    // above, each case starts from the table the previous one left.
    const Case cases[] = {
        {"a name in another case", KELD_COM_PROJECT_QUICK_ADD,
         {.bin = 0, .thing = 50, .display = 3, .project = 10, .name = "rUSHES", .linked = 1},
         {{21, 50, kClip, 1, 3}}, nullptr},
        {"an id and a name: the first bin matching either", KELD_COM_PROJECT_QUICK_ADD,
         {.bin = 23, .thing = 51, .project = 10, .name = "rushes"},
         {{21, 50, kClip, 1, 3}, {21, 51, kClip, 0, 0}}, nullptr},
        {"by id alone", KELD_COM_PROJECT_QUICK_ADD,
         {.bin = 23, .thing = 52, .project = 10},
         {{21, 50, kClip, 1, 3}, {21, 51, kClip, 0, 0}, {23, 52, kClip, 0, 0}}, nullptr},
        {"a query-form bin is never found", KELD_COM_PROJECT_QUICK_ADD,
         {.bin = 0, .thing = 53, .project = 10, .name = "Forms"},
         {{21, 50, kClip, 1, 3}, {21, 51, kClip, 0, 0}, {23, 52, kClip, 0, 0}},
         "Bin not found in project (QUICK_ITEM_ADD/REMOVE)"},
        {"a removal by name", KELD_COM_PROJECT_QUICK_REMOVE,
         {.bin = 0, .thing = 50, .project = 10, .name = "Rushes"},
         {{21, 51, kClip, 0, 0}, {23, 52, kClip, 0, 0}}, nullptr},
        {"a project that does not open", KELD_COM_PROJECT_QUICK_ADD,
         {.bin = 21, .thing = 54, .project = 77},
         {{21, 51, kClip, 0, 0}, {23, 52, kClip, 0, 0}}, "(QUICK_ITEM_ADD/REMOVE)"},
    };
    int tag = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        gReplies.clear();
        ASSERT_EQ(send(c.code, payload(c.req), ++tag), 1);
        pump();
        EXPECT_EQ(gReplies, (std::vector<std::pair<int, uint32_t>>{{tag, c.code}}));   // 0 is heard as the code
        EXPECT_EQ(members(), c.after);
        // Read in every case, also when nothing is expected, so that one case's messages cannot be
        // taken for the next one's.
        const std::string log = TEST_FILED_MESSAGES();
        if (c.logged) EXPECT_NE(log.find(c.logged), std::string::npos) << log;
        else EXPECT_EQ(log.find("QUICK_ITEM"), std::string::npos) << log;
        EXPECT_EQ(status().quickJobs, 0u);
    }

    // Projects 30 to 39 open after 10: the eleventh closes the least
    // recently used, project 10 once it was used again first.
    for (uint32_t p = 30; p < 40; p++) {
        put("PROJ", p, {{"PBIN", p + 100}}, "Other");
        bin(p + 100, p, 0, CP_FOURCC("bin0"), "Root");
    }
    uint32_t expectOpen = 1;   // 77 never opened
    for (uint32_t p = 30; p < 40; p++) {
        // Uses project 10 again just before the last project opens. Without this it would be the
        // oldest and be closed; now project 30 is.
        if (p == 39) {
            ASSERT_EQ(send(KELD_COM_PROJECT_QUICK_ADD, payload({.bin = 21, .thing = 60, .project = 10}), 0), 1);
            pump();
        }
        ASSERT_EQ(send(KELD_COM_PROJECT_QUICK_ADD, payload({.bin = p + 100, .thing = p, .project = p}), 0), 1);
        pump();
        // Project 10 alone counts 1. Projects 30 to 38 bring the count to 10, and 39 leaves it
        // there because another one is closed.
        expectOpen = std::min<uint32_t>(expectOpen + 1, KELD_COM_PROJECT_SRV_MAX_OPEN);
        EXPECT_EQ(status().openProjects, expectOpen) << p;
    }
    uint32_t open[KELD_COM_PROJECT_SRV_MAX_OPEN] = {};
    // The list comes most recently used first: 39, then 10 from its repeated use, then 38 down to
    // 31. Project 30 is missing.
    ASSERT_EQ(_KELD_COM_PROJECT_SRV_OPEN_PROJECTS(open, KELD_COM_PROJECT_SRV_MAX_OPEN), 10u);
    EXPECT_EQ(std::vector<uint32_t>(open, open + 10),
              (std::vector<uint32_t>{39, 10, 38, 37, 36, 35, 34, 33, 32, 31}));
    // Two memberships left by the cases, ten from projects 30 to 39 and thing 60 in bin 21: 13.
    EXPECT_EQ(members().size(), 13u);
}

// Event 3340: a deleted bin is deleted through its queue; any other thing
// loses every membership of its id. Trigger 26: a linked membership that
// goes takes its thing with it.
TEST_F(ProjectServer, DeletedThingsLoseTheirMembershipsAndLinkedOnesTakeTheirThing)
{
    begin();
    bin(100, 1, 2, CP_FOURCC("bin1"), "A");
    bin(101, 1, 2, CP_FOURCC("bin1"), "B");
    put("INBI", 0, {{"PBIN", 3}, {"ID  ", 500}, {"TYPE", kClip}});
    put("INBI", 0, {{"PBIN", 4}, {"ID  ", 500}, {"TYPE", kClip}});
    put("INBI", 0, {{"PBIN", 4}, {"ID  ", 501}, {"TYPE", kClip}});
    // The first word is the number of things, the second is 0 here, and then come pairs of id and
    // type: thing 500 as a clip, and thing 100 as a bin.
    Bytes event = COM_BE32S({2, 0, 500, kClip, 100, kBinThing});
    EXPECT_EQ(KELDCOM_IMC_HOOK(nullptr, KELDCOM_EVENT_THINGS_DELETED, event.data(), uint32_t(event.size()), 0, 0,
                               KELD_IMC_MODE_EVENT),
              0);
    pump();
    EXPECT_EQ(ids("PBIN"), (std::vector<uint32_t>{2, 3, 4, 5, 7, 101}));
    // Thing 500 was in bins 3 and 4 and is gone from both, while 501 in bin 4 stays: the thing's
    // id decides, not the bin.
    EXPECT_EQ(members(), (std::vector<Member>{{4, 501, kClip, 0, 0}}));
    // An event that counts no things and a null event are both accepted without any work.
    EXPECT_EQ(KELD_COM_PROJECT_SRV_HANDLE_THING_DELETE(COM_BE32S({0, 0}).data()), 0);
    EXPECT_EQ(KELD_COM_PROJECT_SRV_HANDLE_THING_DELETE(nullptr), 0);

    // Static because the function below is a lambda turned into a plain function pointer, which
    // cannot capture locals. It keeps its contents if the test is repeated in the same process,
    // hence the clear.
    static std::vector<std::pair<uint32_t, uint32_t>> deleted;
    deleted.clear();
    // Static as well: the module table keeps pointing to it after the test body has returned.
    static KELDCOM_MODULE deletion;
    // Starts as a copy of the listed module, so every entry except the one replaced below stays as
    // it was.
    deletion = *gcKELDCOM_MODULE_LIST[KELDCOM_MOD_DELETE];
    // Only notes what it was asked to delete, then ends the transaction by its number, as the
    // handler of this turn has to do for the transaction to finish.
    deletion.transWork[KELDCOM_TRANS_DELETE] = [](KELDCOM_TRANS *t) {
        deleted.push_back({t->thing, t->type});
        NTM_BASE_TRANSACTION_END(KELD_COM_BASE_ID, t->number);
    };
    gKELDCOM_MODULES[KELDCOM_MOD_DELETE] = &deletion;
    // Both memberships are taken out in the same way; just the first has the linked mark set, so
    // thing 600 alone must reach the delete module.
    put("INBI", 0, {{"PBIN", 101}, {"ID  ", 600}, {"TYPE", kMate}, {"BOOL", 1}});
    put("INBI", 0, {{"PBIN", 101}, {"ID  ", 601}, {"TYPE", kClip}});
    ASSERT_EQ(send(KELD_COM_PROJECT_REMOVE_ITEM, payload({.bin = 101, .thing = 600}), 1), 1);
    ASSERT_EQ(send(KELD_COM_PROJECT_REMOVE_ITEM, payload({.bin = 101, .thing = 601}), 2), 1);
    pump();
    EXPECT_EQ(deleted, (std::vector<std::pair<uint32_t, uint32_t>>{{600, kMate}}));
    EXPECT_EQ(members(), (std::vector<Member>{{4, 501, kClip, 0, 0}}));
}

// What the hook does not take, what it cuts, the final version without an
// answer, and the engine parts' entry.
TEST_F(ProjectServer, TheHookTakesListedCodesWithFullRequestsOnly)
{
    begin();
    // The payload is complete, so the code alone is the reason for the 0.
    EXPECT_EQ(send(60, payload({.bin = 3, .thing = 1})), 0);   // no such code
    EXPECT_EQ(send(KELD_COM_PROJECT_ADD_ITEM, payload({.bin = 3, .thing = 1}, 40)), 0);
    EXPECT_EQ(send(KELD_COM_PROJECT_SMART_BIN, payload({.bin = 5}, 40)), 0);
    EXPECT_NE(TEST_FILED_MESSAGES().find("[PSRV] Request too short"), std::string::npos);
    ASSERT_EQ(send(KELD_COM_PROJECT_ADD_ITEM, payload({.bin = 3, .thing = 1}, 120), 1), 1);   // cut to 88
    pump();
    EXPECT_EQ(gReplies, (std::vector<std::pair<int, uint32_t>>{{1, 55}}));

    gReplies.clear();
    // Taken by the hook, so the result is 1, but never answered; the pending count below shows
    // that no request is left waiting for a reply either.
    ASSERT_EQ(send(KELD_COM_PROJECT_FINAL_VERSION, payload({.thing = 900, .project = 1}), 2), 1);
    pump();
    EXPECT_TRUE(gReplies.empty());
    EXPECT_EQ(_KELDACM_IMC_PENDING_COUNT(), 0u);
    // Thing 900 goes into the project's CLIP field; name, root bin and flag keep the values from
    // the first start.
    EXPECT_EQ(fields("PROJ", 1, {"NAME", "CLIP", "PBIN", "FLAG"}), "KELD|900|2|2147483648");

    // The arguments are bin, thing, type, whether to remove, linked and display. Bin 0 is refused
    // at once. The next call files thing 2 in bin 4 with linked 1 and display 6, and the one with
    // 1 in fourth place removes it again.
    EXPECT_EQ(KELD_COM_PROJECT_SRV_BIN_ITEM_PROCESS(0, 1, kClip, 0, 0, 0), 0);
    EXPECT_EQ(KELD_COM_PROJECT_SRV_BIN_ITEM_PROCESS(4, 2, kClip, 0, 1, 6), 1);
    pump();
    EXPECT_EQ(members(), (std::vector<Member>{{3, 1, kClip, 0, 0}, {4, 2, kClip, 1, 6}}));
    EXPECT_EQ(KELD_COM_PROJECT_SRV_BIN_ITEM_PROCESS(4, 2, kClip, 1, 0, 0), 1);
    pump();
    EXPECT_EQ(members(), (std::vector<Member>{{3, 1, kClip, 0, 0}}));
    EXPECT_EQ(KELD_COM_PROJECT_SRV_GET_BIN_SETTINGS_SIZE(), 512u);

    KELD_COM_PROJECT_SRV_KILL();
    // With the server stopped, the direct entry and the message hook both turn work away with 0
    // and do not start it again.
    EXPECT_EQ(KELD_COM_PROJECT_SRV_BIN_ITEM_PROCESS(4, 2, kClip, 0, 0, 0), 0);
    EXPECT_EQ(send(KELD_COM_PROJECT_ADD_ITEM, payload({.bin = 3, .thing = 1})), 0);
}

// A request from a peer of the other byte order: its five words turn, the
// linked byte and the name stay; codes of no request and short payloads
// are left alone.
TEST_F(ProjectServer, RequestsOfTheOtherOrderTurnTheirFiveWords)
{
    // The bytes within each word differ, so a word left unturned or turned in halves shows up. The
    // hook is called directly, and the engine is never started in this test.
    const Bytes sent = payload({.bin = 0x01020304, .thing = 0x0A0B0C0D, .type = kClip, .display = 0x80000001,
                                .project = 0x11223344, .name = "Rushes", .linked = 1});
    Bytes b = sent;
    ASSERT_EQ(_KELD_COM_PROJECT_SRV_IMC_HOOK(nullptr, KELD_COM_PROJECT_ADD_ITEM, b.data(), uint32_t(b.size()), 0, 0,
                                             KELD_IMC_MODE_SWAP_REQUEST),
              1);
    // The offsets of the five words; on a little-endian host the bytes 01 02 03 04 must have
    // become 04 03 02 01. Bytes 16 to 83, compared after this, hold the linked byte and the name.
    for (uint32_t at : {0u, 4u, 8u, 12u, 84u})
        EXPECT_EQ(CORE_GET_BE32(b.data() + at), CORE_BE(CORE_GET_BE32(sent.data() + at))) << at;
    EXPECT_TRUE(std::equal(b.begin() + 16, b.begin() + 84, sent.begin() + 16));
    // One thing is wrong each time: code 60 with a full 88 bytes, then a listed code that is one
    // byte short.
    for (const auto &[code, size] : {std::pair<uint32_t, size_t>{60, 88}, {KELD_COM_PROJECT_ADD_ITEM, 87}}) {
        Bytes other = payload({.bin = 3}, size);
        const Bytes before = other;
        EXPECT_EQ(_KELD_COM_PROJECT_SRV_IMC_HOOK(nullptr, code, other.data(), uint32_t(other.size()), 0, 0,
                                                 KELD_IMC_MODE_SWAP_REQUEST),
                  0);
        EXPECT_EQ(other, before);
    }
}

}  // namespace comprojsrv_test
