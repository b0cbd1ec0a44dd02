// The batch manager's engine in this process: triggers matched against the
// trigger table and queued as jobs, the queue scanned on the simulated
// clock, and the static list of proxy formats asked of 'mprm'.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "app/appl.h"
#include "app/bamtrig.h"
#include "app/imc.h"
#include "app/sysmess.h"
#include "batch/bamdb.h"
#include "batch/bameng.h"
#include "core/async.h"
#include "core/byteorder.h"
#include "core/cpt.h"
#include "core/dirs.h"
#include "core/files.h"
#include "core/resources.h"
#include "core/shell.h"
#include "core/strings.h"
#include "db/base.h"
#include "db/cursops.h"
#include "db/cursor.h"
#include "db/job.h"
#include "db/query.h"
#include "db/record.h"
#include "db/table.h"
#include "keld_paths.h"
#include "platform/ticks.h"
#include "platform/wallclock.h"
#include "render/prmapi.h"
#include "support/dblayout.h"
#include "support/support.h"

#include "bam_fixture.h"

namespace {

using bam_test::kClip;
using bam_test::kDest;
using bam_test::kPbin;
constexpr int64_t kStartSecond = 1800000000;   // the wall clock's fixed start
constexpr uint32_t kStartTick = 1000;

struct Run {
    uint32_t kind, script, client;
    std::vector<uint32_t> ids;
    uint32_t user;
    std::string userName;
};
std::vector<Run> sRuns;
int32_t sAccept;
std::vector<KELDACM_SYS_MESS> sMessages;
uint32_t sFormatRequests;
uint32_t sFormatAnswer;   // 10 or 11

int32_t recordRun(uint32_t kind, uint32_t script, uint32_t client, const uint32_t *ids, uint32_t n, uint32_t user,
                  const uint8_t *name)
{
    sRuns.push_back({kind, script, client, {ids, ids + n}, user, name ? STR_TEXT(name) : ""});
    return sAccept;
}

int32_t catchMessages(void *, uint32_t code, void *data, uint32_t size, uint32_t, uint32_t, int32_t mode)
{
    if (mode != KELD_IMC_MODE_REQUEST || code != KELDACM_SYSMESS_REQUEST || size != sizeof(KELDACM_SYS_MESS))
        return 0;
    KELDACM_SYS_MESS m;
    memcpy(&m, data, sizeof m);
    KELD_ACM_SYS_MESS_SWIXEL(&m);
    if (m.messageId) sMessages.push_back(m);   // not a debug line
    return 1;
}

// The render manager of this test: two formats (10) or none (11).
int32_t renderManager(void *message, uint32_t code, void *, uint32_t, uint32_t, uint32_t, int32_t mode)
{
    if (mode != KELD_IMC_MODE_REQUEST || code != KELDPRM_MSG_FORMAT_LIST) return 0;
    sFormatRequests++;
    KELD_PRM_FORMAT_ENTRY list[2] = {{0x51, {}}, {0x52, {}}};
    STR_C2P("Web", list[0].name);
    STR_C2P("Broadcast", list[1].name);
    if (sFormatAnswer == KELDPRM_MSG_FORMATS) {
        KELD_PRM_FORMAT_LIST_SWIXEL(list, sizeof list);   // as it travels
        KELDACM_IMC_REPLY(static_cast<KELDACM_IMC_MSG *>(message), KELDPRM_MSG_FORMATS, list, sizeof list, 1);
    } else {
        KELDACM_IMC_REPLY(static_cast<KELDACM_IMC_MSG *>(message), KELDPRM_MSG_NO_FORMATS, nullptr, 0, 0);
    }
    return 1;
}

struct Job {
    uint32_t id, script, client;
    CPT when;
    KELDBAM_OBJECT_SPEC src, dst;
    std::vector<uint8_t> data;
};

struct BamEngine : ::testing::Test {
    void SetUp() override
    {
        dir = bam_test::processUp("bam");
        bam_test::processSettings(dir);
        ASSERT_EQ(FT_PATH_TO_SPEC(dir.c_str(), &modules, 1), 0);
        sRuns.clear();
        sMessages.clear();
        sAccept = 1;
        sFormatRequests = 0;
        sFormatAnswer = KELDPRM_MSG_FORMATS;
        ticks = kStartTick;
        seconds = kStartSecond;
        clock();
        KELDACM_IMC_REGISTER_MODULE_EXT(KELDACM_SYSMESS_ID, catchMessages, 0, 0, 0, 0, 0);
        ASSERT_NO_FATAL_FAILURE(start());
    }
    void TearDown() override
    {
        KELDBAM_KILL();
        bam_test::processDown();
    }
    void start()
    {
        KELDBAM_INIT(&modules);
        ASSERT_NE(gKELDBAM_ENG, nullptr);
        ASSERT_NE(gKELDBAM_ENG->base, nullptr);
        gKELDBAM_ENG->execute = recordRun;
    }
    void clock()
    {
        PLAT_TICKS_FIX(1, ticks);
        PLAT_WALLCLOCK_FIX(1, seconds, 0, 0);
    }
    // The clock moved on by that many sixtieths, then the engine's idle and
    // its base's jobs.
    void pass(uint32_t sixtieths)
    {
        ticks += sixtieths;
        seconds = kStartSecond + (ticks - kStartTick) / 60;
        clock();
        KELDBAM_IDLE();
        _NTM_JOB_IDLE_ALL(gKELDBAM_ENG->base);   // the transaction's turn
        TEST_DB_DRAIN(gKELDBAM_ENG->base);
    }
    void passSeconds(uint32_t s) { pass(60 * s); }

    static void addTrigger(uint32_t kind, uint32_t id, uint16_t event, uint32_t script, uint16_t delay = 0)
    {
        bam_test::addTrigger(nullptr, kind, id, event, script, delay);
    }
    // A trigger record in this host's order, as event 3329 hands it on.
    static std::vector<uint8_t> record(uint32_t targetKind, uint32_t targetId, uint32_t event, uint32_t n,
                                       int32_t runDay = 0, size_t size = 0)
    {
        std::vector<uint8_t> r(size ? size : KELDBAM_TRIGGER_HEADER_SIZE + 4 * size_t(n), 0);
        const auto put = [&r](uint32_t at, uint32_t v) {
            if (at + 4 <= r.size()) memcpy(r.data() + at, &v, 4);
        };
        put(KELDBAM_TRIGGER_FIRST_ID, 700);
        put(KELDBAM_TRIGGER_SOURCE_KIND, kClip);
        put(KELDBAM_TRIGGER_TARGET_ID, targetId);
        put(KELDBAM_TRIGGER_TARGET_KIND, targetKind);
        put(KELDBAM_TRIGGER_EVENT, event);
        put(KELDBAM_TRIGGER_CLIENT_ID, 3);
        put(KELDBAM_TRIGGER_COUNT, n);
        put(KELDBAM_TRIGGER_USER_ID, 5);
        CPT at{1, 2, 3, 0, runDay};
        if (runDay) memcpy(r.data() + KELDBAM_TRIGGER_RUN_TIME, &at, sizeof at);
        STR_C2P("editor", r.data() + KELDBAM_TRIGGER_USER_NAME);
        for (uint32_t i = 0; i < n; i++) put(KELDBAM_TRIGGER_HEADER_SIZE + 4 * i, 700 + i);
        return r;
    }
    static uint32_t queue(const std::vector<uint8_t> &r) { return KELDBAM_TRIGGER_QUEUE(r.data(), uint32_t(r.size())); }

    static std::vector<Job> jobs()
    {
        std::vector<Job> out;
        NTM_CURS *c = NTM_CURS_NEW_BY_ALL(KELD_BAM_BASE_ID, KELDBAM_TABLE_COFI, nullptr, NTM_CURS_F_RAW);
        if (!c) return out;
        for (uint32_t i = 0; i < NTM_CURS_RECORD_COUNT(c, 0); i++) {
            Job j{};
            j.id = NTM_CURS_RECORD_GET_ID(c, 0, i);
            NTM_CURS_FIELD_GET(c, 0, KELDBAM_F_IMPA, i, &j.script, 4);
            NTM_CURS_FIELD_GET(c, 0, KELDBAM_F_FROM, i, &j.client, 4);
            NTM_CURS_FIELD_GET(c, 0, KELDBAM_F_DATE, i, &j.when, sizeof j.when);
            NTM_CURS_FIELD_GET(c, 0, KELDBAM_F_FLAG, i, &j.src, sizeof j.src);
            NTM_CURS_FIELD_GET(c, 0, KELDBAM_F_DATA, i, &j.dst, sizeof j.dst);
            j.data.resize(KELDBAM_TRIGGER_MAX_SIZE);
            NTM_CURS_FIELD_GET(c, 0, KELDBAM_F_SEEN, i, j.data.data(), uint32_t(j.data.size()));
            out.push_back(j);
        }
        NTM_CURS_DISPOSE(&c);
        return out;
    }
    static std::vector<uint32_t> scripts()
    {
        std::vector<uint32_t> s;
        for (const Job &j : jobs()) s.push_back(j.script);
        std::sort(s.begin(), s.end());
        return s;
    }
    static void clearQueue()
    {
        NTM_CURS *c = NTM_CURS_NEW(KELD_BAM_BASE_ID, KELDBAM_TABLE_COFI, NTM_CURS_F_RAW, nullptr, nullptr, 0);
        NTM_QUERY *q = NTM_QUERY_NEW(&c->desc);
        NTM_CURS_DELETE_BY_QUERY(c, q, 1);
        NTM_QUERY_DISPOSE(&q);
        NTM_CURS_DISPOSE(&c);
    }

    std::string dir;
    CP_FSSPEC modules{};
    uint32_t ticks = 0;
    int64_t seconds = 0;
};

}  // namespace

// Kind, id and event of every trigger row against the trigger's target and
// event: a 0/0 row takes the triggers without target, a row of event 4 is
// a drop, and two rows that match make two jobs.
TEST_F(BamEngine, TriggerRowsMatchByTargetKindIdAndEvent)
{
    addTrigger(kDest, 9, KELDBAM_EVENT_DROP, 1);
    addTrigger(kDest, 9, KELDBAM_EVENT_DROP_TOO, 2);
    addTrigger(0, 0, KELDBAM_EVENT_DELETE, 3);
    addTrigger(kDest, 9, KELDBAM_EVENT_INGEST_CREATE, 4);
    addTrigger(kPbin, 9, KELDBAM_EVENT_DROP, 5);
    struct Case {
        uint32_t kind, id, event;
        std::vector<uint32_t> scripts;
    };
    const Case cases[] = {
        {kDest, 9, KELDBAM_EVENT_DROP, {1, 2}},
        {kDest, 9, KELDBAM_EVENT_DROP_TOO, {1, 2}},
        {0, 0, KELDBAM_EVENT_DELETE, {3}},
        {kDest, 9, KELDBAM_EVENT_INGEST_CREATE, {4}},
        {kPbin, 9, KELDBAM_EVENT_DROP, {5}},
        {kDest, 8, KELDBAM_EVENT_DROP, {}},
        {0, 0, KELDBAM_EVENT_DROP, {}},
        {kDest, 9, KELDBAM_EVENT_DELETE, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.kind << "/" << c.id << " event " << c.event);
        EXPECT_EQ(queue(record(c.kind, c.id, c.event, 1)), c.scripts.size());
        EXPECT_EQ(scripts(), c.scripts);
        clearQueue();
    }
}

// A job row: due at now plus the row's delay without a run time (day 0),
// else exactly at the run time; the source is the trigger's kind and first
// object, the destination the row's object; the record is kept whole.
TEST_F(BamEngine, AJobRowCarriesTheTriggerAndItsDueTime)
{
    addTrigger(kDest, 9, KELDBAM_EVENT_DROP, 7, 30);
    for (const int32_t day : {0, 45000}) {
        SCOPED_TRACE(day);
        const std::vector<uint8_t> r = record(kDest, 9, KELDBAM_EVENT_DROP, 3, day);
        ASSERT_EQ(queue(r), 1u);
        const std::vector<Job> j = jobs();
        ASSERT_EQ(j.size(), 1u);
        CPT expect{1, 2, 3, 0, day};
        if (!day) {
            CPT_GET(&expect);
            CPT_ADD_SECONDS(&expect, 30);
        }
        EXPECT_EQ(memcmp(&j[0].when, &expect, sizeof expect), 0);
        EXPECT_EQ(j[0].script, 7u);
        EXPECT_EQ(j[0].client, 3u);
        EXPECT_EQ(j[0].src.kind, kClip);
        EXPECT_EQ(j[0].src.id, 700u);
        EXPECT_EQ(j[0].src.name[0], 0);
        EXPECT_EQ(j[0].dst.kind, kDest);
        EXPECT_EQ(j[0].dst.id, 9u);
        EXPECT_EQ(STR_TEXT(j[0].dst.name), "Playout");
        EXPECT_EQ(memcmp(j[0].data.data(), r.data(), r.size()), 0);
        EXPECT_EQ(j[0].data[r.size()], 0);
        clearQueue();
    }
}

// 1250 objects are queued; 1251 are refused with message 74 to the
// trigger's client; a record shorter than its ids or longer than the
// largest is dropped before any row is made.
TEST_F(BamEngine, TooManyObjectsOrAMalformedRecordQueueNothing)
{
    addTrigger(0, 0, KELDBAM_EVENT_DROP, 1);
    EXPECT_EQ(queue(record(0, 0, KELDBAM_EVENT_DROP, KELDBAM_TRIGGER_MAX_OBJECTS)), 1u);
    ASSERT_EQ(jobs().size(), 1u);
    clearQueue();
    EXPECT_TRUE(sMessages.empty());

    EXPECT_EQ(queue(record(0, 0, KELDBAM_EVENT_DROP, KELDBAM_TRIGGER_MAX_OBJECTS + 1)), 0u);
    ASSERT_EQ(sMessages.size(), 1u);
    EXPECT_EQ(sMessages[0].messageId, KELDBAM_SMES_TOO_MANY);
    EXPECT_EQ(sMessages[0].moduleBits, uint32_t(KELD_MOD_BATCH));
    EXPECT_EQ(sMessages[0].clientId, 3u);
    EXPECT_EQ(STR_TEXT(sMessages[0].detail), "Too many things. Maximum script selection is 1250.");

    const size_t header = KELDBAM_TRIGGER_HEADER_SIZE;
    EXPECT_EQ(queue(record(0, 0, KELDBAM_EVENT_DROP, 2, 0, header + 4)), 0u) << "one id short";
    EXPECT_EQ(queue(record(0, 0, KELDBAM_EVENT_DROP, 1, 0, KELDBAM_TRIGGER_MAX_SIZE + 4)), 0u) << "too long";
    EXPECT_EQ(queue(record(0, 0, KELDBAM_EVENT_DROP, 0, 0, header - 1)), 0u) << "no header";
    EXPECT_TRUE(jobs().empty());
    EXPECT_EQ(sMessages.size(), 1u);
}

// The first scan comes 120 s after the start (here a restart that finds a
// job queued before it).
TEST_F(BamEngine, TheFirstScanComesTwoMinutesAfterTheStart)
{
    addTrigger(0, 0, KELDBAM_EVENT_DROP, 1);
    ASSERT_EQ(queue(record(0, 0, KELDBAM_EVENT_DROP, 1)), 1u);
    KELDBAM_KILL();
    ASSERT_NO_FATAL_FAILURE(start());
    passSeconds(KELDBAM_FIRST_SCAN_SECONDS - 1);
    EXPECT_TRUE(sRuns.empty());
    passSeconds(1);
    ASSERT_EQ(sRuns.size(), 1u);
    EXPECT_TRUE(jobs().empty());
}

// An insert brings a scan at the next tick; a due job starts with the
// trigger's objects, client and user and leaves the queue; a refused one
// stays until a later scan; a job not due yet brings a scan 5 s later.
TEST_F(BamEngine, TheQueueStartsDueJobsAndKeepsRefusedAndLaterOnes)
{
    addTrigger(kDest, 9, KELDBAM_EVENT_DROP, 4);
    addTrigger(kDest, 9, KELDBAM_EVENT_DROP_TOO, 6, 8);
    ASSERT_EQ(queue(record(kDest, 9, KELDBAM_EVENT_DROP, 2)), 2u);
    pass(1);
    ASSERT_EQ(sRuns.size(), 1u) << "the delayed job waits";
    EXPECT_EQ(sRuns[0].kind, kClip);
    EXPECT_EQ(sRuns[0].script, 4u);
    EXPECT_EQ(sRuns[0].client, 3u);
    EXPECT_EQ(sRuns[0].ids, (std::vector<uint32_t>{700, 701}));
    EXPECT_EQ(sRuns[0].user, 5u);
    EXPECT_EQ(sRuns[0].userName, "editor");
    EXPECT_EQ(scripts(), (std::vector<uint32_t>{6}));

    // Rescans every 5 s until it is due (8 s), then it is refused and stays.
    sAccept = 0;
    passSeconds(KELDBAM_NOT_DUE_SECONDS - 1);
    EXPECT_EQ(sRuns.size(), 1u);
    passSeconds(1);
    EXPECT_EQ(sRuns.size(), 1u) << "5 s: not due yet";
    passSeconds(KELDBAM_NOT_DUE_SECONDS);
    ASSERT_EQ(sRuns.size(), 2u) << "10 s: due, refused";
    EXPECT_EQ(scripts(), (std::vector<uint32_t>{6}));
    passSeconds(60);
    EXPECT_EQ(sRuns.size(), 2u) << "no scan without an insert or a job not due";

    // The next insert's scan retries it.
    sAccept = 1;
    addTrigger(kPbin, 2, KELDBAM_EVENT_DELETE, 8);
    ASSERT_EQ(queue(record(kPbin, 2, KELDBAM_EVENT_DELETE, 1)), 1u);
    pass(1);
    EXPECT_EQ(sRuns.size(), 4u);
    EXPECT_TRUE(jobs().empty());
}

// Without the render manager's table the engine asks 'mprm' for its list:
// the entries (sent in the wire's order) name the formats; a failure reply
// ends the attempt; a request nobody takes is sent again 10 s later.
TEST_F(BamEngine, TheStaticProxyFormatListComesFromTheRenderManager)
{
    const uint8_t *web = TEST_PSTR("web"), *other = TEST_PSTR("Other");
    uint8_t name[256];
    EXPECT_FALSE(KELD_BAM_CURS_IS_OPEN(CP_FOURCC("FLAV")));

    // Nobody answers yet: pending, and retried.
    for (int i = 0; i < 3; i++) _CP_ASYNC_TASKS();
    EXPECT_TRUE(gKELDBAM_ENG->staticPending);
    EXPECT_FALSE(KELD_BAM_CURS_IS_OPEN(CP_FOURCC("PXYT")));
    EXPECT_EQ(KELD_BAM_CURS_RECORD_EXISTS(CP_FOURCC("PXYT"), web), 0u);
    KELDACM_IMC_REGISTER_MODULE_EXT(KELD_IMC_ID_PROXY, renderManager, 0, 0, 0, 0, 0);
    passSeconds(KELDBAM_STATIC_RETRY_SECONDS - 1);
    _CP_ASYNC_TASKS();
    EXPECT_EQ(sFormatRequests, 0u);
    passSeconds(1);
    _CP_ASYNC_TASKS();
    ASSERT_EQ(sFormatRequests, 1u);
    EXPECT_FALSE(gKELDBAM_ENG->staticPending);
    EXPECT_TRUE(KELD_BAM_CURS_IS_OPEN(CP_FOURCC("PXYT")));
    EXPECT_EQ(KELD_BAM_CURS_RECORD_EXISTS(CP_FOURCC("PXYT"), web), 0x51u) << "names compare without case";
    EXPECT_EQ(KELD_BAM_CURS_RECORD_EXISTS(CP_FOURCC("PXYT"), other), 0u);
    KELD_BAM_PROXY_GET_NAME(0x52, name);
    EXPECT_EQ(STR_TEXT(name), "Broadcast");
    uint8_t unknown[256];
    GET_IND_STRING(unknown, KELDBAM_STR_LIST, 1);
    KELD_BAM_PROXY_GET_NAME(0x99, name);
    EXPECT_EQ(STR_TEXT(name), STR_TEXT(unknown));
    const std::string log = TEST_FILED_MESSAGES();
    EXPECT_NE(log.find("...failed (Render Manager not found). Retrying in 10 seconds."), std::string::npos) << log;
    EXPECT_NE(log.find("Static 'Multi Proxy Format' list retrieved. List has 2 entries."), std::string::npos);
    EXPECT_NE(log.find(" 'Multi Proxy Format' list entry:2) - 0x00000052 - Broadcast"), std::string::npos) << log;

    // A new start whose request is answered 11.
    KELDBAM_KILL();
    sFormatAnswer = KELDPRM_MSG_NO_FORMATS;
    ASSERT_NO_FATAL_FAILURE(start());
    for (int i = 0; i < 3; i++) _CP_ASYNC_TASKS();
    EXPECT_EQ(sFormatRequests, 2u);
    EXPECT_FALSE(gKELDBAM_ENG->staticPending);
    EXPECT_EQ(KELD_BAM_CURS_RECORD_EXISTS(CP_FOURCC("PXYT"), web), 0u);
    EXPECT_NE(TEST_FILED_MESSAGES().find("Failed to retrieve static 'Multi Proxy Format' list..."), std::string::npos);
}

namespace {

// A row of fields (id, bytes) into a table of a base.
struct Field {
    uint32_t id;
    std::vector<uint8_t> bytes;
};
Field word(const char *field, uint32_t v)
{
    std::vector<uint8_t> b(4);
    memcpy(b.data(), &v, 4);
    return {TEST_DB_FOURCC(field), b};
}
Field text(const char *field, const char *t)
{
    std::vector<uint8_t> b(64, 0);
    STR_C2P(t, b.data());
    return {TEST_DB_FOURCC(field), b};
}
Field flag(const char *field, uint8_t v) { return {TEST_DB_FOURCC(field), {v}}; }
void row(uint32_t base, const char *table, const std::vector<Field> &fields, uint32_t id = 0)
{
    NTM_CURS *c = NTM_CURS_NEW(base, TEST_DB_FOURCC(table), NTM_CURS_F_RAW | NTM_CURS_F_NO_ECHO, nullptr, nullptr, 0);
    ASSERT_NE(c, nullptr) << table;
    ASSERT_TRUE(NTM_CURS_SELECTION_CREATE(c, 1, id ? 0 : 1));
    if (id) NTM_CURS_FIELD_SET_EXTENDED(c, 1, NTM_HEADER_ID, 0, &id, 4, NTM_CURS_SET_QUIET);
    for (const Field &f : fields)
        NTM_CURS_FIELD_SET_EXTENDED(c, 1, f.id, 0, f.bytes.data(), uint32_t(f.bytes.size()), NTM_CURS_SET_RAW_SIZE);
    EXPECT_EQ(NTM_CURS_SELECTION_INSERT(c, 1), 1) << table;
    NTM_CURS_DISPOSE(&c);
}
uint32_t wordAt(const NTM_CURS *c, const char *field, uint32_t i)
{
    uint32_t v = 0;
    NTM_CURS_FIELD_GET(c, 0, TEST_DB_FOURCC(field), i, &v, 4);
    return v;
}

// The content base's project tables as far as the conversion writes them.
NTM_BASE *contentBase(const CP_FSSPEC &modules)
{
    CP_FSSPEC com{};
    if (!FT_GET_DIR_ID(&modules, TEST_PSTR("COM"), &com, 1)) return nullptr;
    NTM_BASE *b = NTM_BASE_NEW(&com, TEST_PSTR("COM DB"), CP_FOURCC("KLDC"));
    const struct {
        const char *table, *field;
        uint16_t type;
        uint32_t size;
    } fields[] = {
        {"PROJ", "NAME", NTM_TYPE_STR63, 0}, {"PROJ", "USER", NTM_TYPE_RECID, 0}, {"PROJ", "PBIN", NTM_TYPE_RECID, 0},
        {"PROJ", "TLIN", NTM_TYPE_RECID, 0}, {"PROJ", "FROM", NTM_TYPE_CPT, 0},   {"PBIN", "NAME", NTM_TYPE_STR63, 0},
        {"PBIN", "FLAG", NTM_TYPE_HEX, 0},   {"PBIN", "TYPE", NTM_TYPE_ULONG, 0}, {"PBIN", "DATA", NTM_TYPE_BLOB, 512},
        {"PBIN", "PBIN", NTM_TYPE_RECID, 0}, {"PBIN", "PROJ", NTM_TYPE_RECID, 0}, {"INBI", "ID  ", NTM_TYPE_RECID, 0},
        {"INBI", "PBIN", NTM_TYPE_RECID, 0}, {"INBI", "TYPE", NTM_TYPE_ULONG, 0}, {"INBI", "BOOL", NTM_TYPE_BOOL, 0},
    };
    for (const char *t : {"PROJ", "PBIN", "INBI"}) {
        NTM_BASE_TABLE_CREATE_BEGIN(b, TEST_PSTR(t), TEST_DB_FOURCC(t));
        for (const auto &f : fields)
            if (!strcmp(f.table, t))
                NTM_BASE_TABLE_CREATE_FIELD(b, TEST_DB_FOURCC(t), TEST_DB_FOURCC(f.field), TEST_PSTR(f.field), f.type,
                                            f.size, NTM_FIELD_F_INDEXED);
        NTM_BASE_TABLE_CREATE_END(b, TEST_DB_FOURCC(t));
    }
    if (!NTM_BASE_MOUNT_EXT(b, 0, 0)) NTM_BASE_KILL(&b);
    return b;
}

}  // namespace

// Two old projects, one with nested bins, a clip in two of its bins and a
// default timeline, one without a name and with a clip of the first: each
// becomes a project with its three bins, each clip once in its "Clips"; the
// old rows go, and a later start finds nothing to convert.
TEST_F(BamEngine, OldProjectsBecomeContentProjectsOnce)
{
    NTM_BASE *content = contentBase(modules);
    ASSERT_NE(content, nullptr);
    const uint32_t kldb = KELD_BAM_BASE_ID;
    const CPT made{10, 0, 0, 0, 44000};
    std::vector<uint8_t> from(sizeof made);
    memcpy(from.data(), &made, sizeof made);
    row(kldb, "PROJ", {text("NAME", "Alpha"), word("USER", 7), word("TLIN", 900), {TEST_DB_FOURCC("FROM"), from}}, 1);
    row(kldb, "PROJ", {}, 2);
    row(kldb, "BIPR", {word("PBIN", 10), word("PROJ", 1)});
    row(kldb, "BIBI", {word("PBIN", 11), word("PROJ", 10)});
    row(kldb, "BIBI", {word("PBIN", 12), word("PROJ", 11)});
    row(kldb, "COBI", {word("CLIP", 501), word("PBIN", 10), flag("BOOL", 1)});
    row(kldb, "COBI", {word("CLIP", 501), word("PBIN", 12), flag("BOOL", 1)});
    row(kldb, "COBI", {word("CLIP", 502), word("PBIN", 12), flag("BOOL", 0)});
    row(kldb, "TLBI", {word("TLIN", 901), word("PBIN", 11), flag("BOOL", 1)});
    row(kldb, "BIPR", {word("PBIN", 20), word("PROJ", 2)});
    row(kldb, "COBI", {word("CLIP", 501), word("PBIN", 20), flag("BOOL", 0)});
    KELDBAM_KILL();
    TEST_FILED_MESSAGES();
    ASSERT_NO_FATAL_FAILURE(start());
    for (int i = 0; i < 3; i++) _NTM_JOB_IDLE_ALL(content);
    TEST_DB_DRAIN(content);
    const std::string log = TEST_FILED_MESSAGES();
    EXPECT_NE(log.find("Starting BAM->COM project conversion"), std::string::npos) << log;
    EXPECT_NE(log.find("Finished BAM->COM project conversion"), std::string::npos) << log;

    NTM_CURS *p = NTM_CURS_NEW_BY_ALL(CP_FOURCC("KLDC"), CP_FOURCC("PROJ"), nullptr, NTM_CURS_F_RAW);
    NTM_CURS *b = NTM_CURS_NEW_BY_ALL(CP_FOURCC("KLDC"), CP_FOURCC("PBIN"), nullptr, NTM_CURS_F_RAW);
    NTM_CURS *it = NTM_CURS_NEW_BY_ALL(CP_FOURCC("KLDC"), CP_FOURCC("INBI"), nullptr, NTM_CURS_F_RAW);
    ASSERT_TRUE(p && b && it);
    ASSERT_EQ(NTM_CURS_RECORD_COUNT(p, 0), 2u);
    EXPECT_EQ(NTM_CURS_RECORD_COUNT(b, 0), 6u);
    // By project name: its user, timeline, and the items of its bins by bin name.
    std::map<std::string, std::map<std::string, std::multiset<std::tuple<uint32_t, uint32_t, uint8_t>>>> items;
    std::map<std::string, uint32_t> projectOf;
    for (uint32_t i = 0; i < NTM_CURS_RECORD_COUNT(p, 0); i++) {
        uint8_t n[64] = {};
        NTM_CURS_FIELD_GET(p, 0, KELDBAM_F_NAME, i, n, sizeof n);
        projectOf[STR_TEXT(n)] = NTM_CURS_RECORD_GET_ID(p, 0, i);
        if (STR_TEXT(n) == "Alpha") {
            EXPECT_EQ(wordAt(p, "USER", i), 7u);
            EXPECT_EQ(wordAt(p, "TLIN", i), 900u);
            CPT got{};
            NTM_CURS_FIELD_GET(p, 0, KELDBAM_F_FROM, i, &got, sizeof got);
            EXPECT_EQ(memcmp(&got, &made, sizeof made), 0);
        }
        const int32_t root = NTM_CURS_RECORD_FIND_BY_ID(b, 0, wordAt(p, "PBIN", i));
        ASSERT_GE(root, 0);
        EXPECT_EQ(wordAt(b, "TYPE", uint32_t(root)), CP_FOURCC("bin0"));
        EXPECT_EQ(wordAt(b, "FLAG", uint32_t(root)), 1u);
    }
    ASSERT_EQ(projectOf.count("Alpha"), 1u);
    ASSERT_EQ(projectOf.count("Converted project #2"), 1u);
    for (uint32_t i = 0; i < NTM_CURS_RECORD_COUNT(it, 0); i++) {
        const int32_t bin = NTM_CURS_RECORD_FIND_BY_ID(b, 0, wordAt(it, "PBIN", i));
        ASSERT_GE(bin, 0);
        uint8_t n[64] = {}, linked = 0;
        NTM_CURS_FIELD_GET(b, 0, KELDBAM_F_NAME, uint32_t(bin), n, sizeof n);
        NTM_CURS_FIELD_GET(it, 0, TEST_DB_FOURCC("BOOL"), i, &linked, 1);
        std::string project;
        for (const auto &[name, id] : projectOf)
            if (id == wordAt(b, "PROJ", uint32_t(bin))) project = name;
        items[project][STR_TEXT(n)].insert({wordAt(it, "ID  ", i), wordAt(it, "TYPE", i), linked});
    }
    using Set = std::multiset<std::tuple<uint32_t, uint32_t, uint8_t>>;   // each item once
    const uint32_t clip = CP_FOURCC("clip"), timl = CP_FOURCC("timl");
    EXPECT_EQ(items["Alpha"]["Clips"], (Set{{501, clip, 1}, {502, clip, 0}, {901, timl, 1}}));
    EXPECT_EQ(items["Alpha"]["Time Lines"], (Set{{900, timl, 1}}));
    EXPECT_EQ(items["Converted project #2"]["Clips"], (Set{{501, clip, 0}}));
    EXPECT_EQ(items.size(), 2u);
    NTM_CURS_DISPOSE(&p);
    NTM_CURS_DISPOSE(&b);
    NTM_CURS_DISPOSE(&it);

    NTM_CURS *old = NTM_CURS_NEW_BY_ALL(kldb, KELDBAM_TABLE_PROJ, nullptr, NTM_CURS_F_RAW);
    EXPECT_EQ(old, nullptr) << "the old projects are gone";
    if (old) NTM_CURS_DISPOSE(&old);
    KELDBAM_KILL();
    ASSERT_NO_FATAL_FAILURE(start());
    EXPECT_NE(TEST_FILED_MESSAGES().find("No projects to convert"), std::string::npos);
    KELDBAM_KILL();
    NTM_BASE_KILL(&content);
}

// The module hook converts the batch events of the other byte order (mode
// 3): triggers and 3328 as trigger records, 3324 two words, 3331 one; it
// takes no requests (mode 2) and leaves other events alone.
TEST(BamHook, ConvertsTheBatchEventsAndTakesNoRequests)
{
    struct Case {
        uint32_t code;
        uint32_t size;
        std::vector<uint32_t> swapped, kept;
        int32_t result;
    };
    const Case cases[] = {
        {KELDACM_EVENT_SCRIPT_TRIGGER, 332, {0, 24, 28, 48, 324, 328}, {32, 44, 52}, 1},
        {KELDACM_EVENT_SCRIPT, 324, {0, 4, 48}, {32, 44}, 1},
        {KELDACM_EVENT_PROXY_DONE, 324, {0, 4}, {8}, 1},
        {KELDBAM_EVENT_OPEN_FILE, 324, {0}, {4, 40}, 1},
        {KELDACM_EVENT_SCRIPT_TRIGGER, 100, {}, {0}, 0},
        {KELDACM_EVENT_MATERIAL_MOVE, 324, {}, {0, 4}, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.code);
        std::vector<uint8_t> b(c.size);
        for (size_t i = 0; i < b.size(); i++) b[i] = uint8_t(i * 7 + 1);
        const std::vector<uint8_t> before = b;
        EXPECT_EQ(KELDBAM_IMC_HOOK(nullptr, c.code, b.data(), c.size, 0, 0, KELD_IMC_MODE_SWAP_EVENT), c.result);
        for (uint32_t at : c.swapped)
            EXPECT_EQ(KELDBAM_TRIGGER_GET(b.data(), at), CORE_BE(KELDBAM_TRIGGER_GET(before.data(), at))) << at;
        for (uint32_t at : c.kept) EXPECT_EQ(KELDBAM_TRIGGER_GET(b.data(), at), KELDBAM_TRIGGER_GET(before.data(), at)) << at;
    }
    EXPECT_EQ(KELDBAM_IMC_HOOK(nullptr, 1, nullptr, 0, 0, 0, KELD_IMC_MODE_REQUEST), 0);
}
