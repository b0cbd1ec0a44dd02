// The file transfer manager's base: agents follow the rows of 'FTMA'
// (made, renamed by their reports, made again after a restart, ended by
// their row's deletion), between this test and keld started with the
// file-transfer bit over loopback, each an agent of the other.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "app/ftm.h"
#include "app/ftmdb.h"
#include "app/ftmxfer.h"
#include "comm/pipe.h"
#include "comm/tcp.h"
#include "core/async.h"
#include "core/cpt.h"
#include "core/shell.h"
#include "core/smpte.h"
#include "db/cursops.h"
#include "db/cursor.h"
#include "core/files.h"
#include "core/objurl.h"
#include "db/fieldtext.h"
#include "db/job.h"
#include "db/record.h"
#include "keld_child.h"
#include "platform/ticks.h"
#include "ftm_fixture.h"
#include "support/support.h"

namespace {

struct FtmBase : ::testing::Test {
    void SetUp() override
    {
        TEST_RESET_CORE();
        SMPTE_SET_FORMAT(SMPTE_F_25);
        dir = TEST_TEMP_DIR("ftmdb");
        settings = dir + "/here";
        mkdir(settings.c_str(), 0755);
        gSHELL_OPTIONS.settingsDir = settings.c_str();
        ASSERT_TRUE(CLS_INIT());
        _FTM_TRANSFER_REGISTER();
    }
    void TearDown() override
    {
        CP_ASYNC_CLOCK_SET_SOURCE(nullptr, 0);   // closing the server waits on real time
        FTM_KILL();
        gFTM_AGENT_REPLY = nullptr;
        _CLS_KILL(0);
        for (pid_t p : children) KELD_TEST_STOP(p);
        TEST_FILED_MESSAGES();
        gSHELL_OPTIONS = {};
        TEST_RESET_CORE();
    }
    static bool pump(const std::function<bool()> &done, double seconds) { return FTM_TEST_PUMP(done, seconds); }
    std::string rowName(uint32_t id)
    {
        NTM_CURS *c = gFTM ? gFTM->agentsCurs : nullptr;
        const int32_t i = c ? NTM_CURS_RECORD_FIND_BY_ID(c, 0, id) : -1;
        uint8_t name[64] = {0};
        if (i >= 0) NTM_CURS_FIELD_GET(c, 0, FTM_FIELD_NAME, uint32_t(i), name, sizeof name);
        return FTM_TEST_TEXT(name);
    }
    // Transfer rows with the given statuses, inserted at once; their ids.
    static std::vector<uint32_t> insertTransfers(const std::vector<uint16_t> &statuses)
    {
        NTM_CURS *c = NTM_CURS_NEW(FTM_BASE_ID, FTM_TABLE_TRANSFERS, NTM_CURS_F_RAW | NTM_CURS_F_NO_AUTO_QUERY,
                                   nullptr, nullptr, 0);
        std::vector<uint32_t> ids;
        if (!c || !NTM_CURS_SELECTION_CREATE(c, uint32_t(statuses.size()), 1)) return ids;
        for (uint32_t i = 0; i < statuses.size(); i++) {
            NTM_CURS_FIELD_SET_BY_VAL(c, 1, FTM_FIELD_STATUS, i, statuses[i]);
            NTM_CURS_FIELD_SET_BY_VAL(c, 1, FTM_FIELD_PRIORITY, i, 200);
            ids.push_back(NTM_CURS_RECORD_GET_ID(c, 1, i));
        }
        if (!NTM_CURS_SELECTION_INSERT(c, 1)) ids.clear();
        NTM_CURS_DISPOSE(&c);
        return ids;
    }
    // A field of a transfer in the transfers cursor (0 when it is not there).
    static uint32_t field(uint32_t id, uint32_t fieldId)
    {
        NTM_CURS *t = gFTM ? gFTM->transfersCurs : nullptr;
        const int32_t i = t ? NTM_CURS_RECORD_FIND_BY_ID(t, 0, id) : -1;
        if (i < 0) return 0;
        uint32_t v = 0;
        if (fieldId == FTM_FIELD_SOURCE_AGENT) {
            NTM_CURS_FIELD_GET(t, 0, fieldId, uint32_t(i), &v, 4);
        } else {
            uint16_t s = 0;
            NTM_CURS_FIELD_GET(t, 0, fieldId, uint32_t(i), &s, 2);
            v = s;
        }
        return v;
    }
    // Every transfer row's status by id, as the table holds them.
    static std::map<uint32_t, uint16_t> statuses()
    {
        std::map<uint32_t, uint16_t> out;
        NTM_CURS *c = NTM_CURS_NEW_BY_ALL(FTM_BASE_ID, FTM_TABLE_TRANSFERS, nullptr, NTM_CURS_F_RAW);
        for (uint32_t i = 0; c && i < NTM_CURS_RECORD_COUNT(c, 0); i++) {
            uint16_t st = 0;
            NTM_CURS_FIELD_GET(c, 0, FTM_FIELD_STATUS, i, &st, sizeof st);
            out[NTM_CURS_RECORD_GET_ID(c, 0, i)] = st;
        }
        NTM_CURS_DISPOSE(&c);
        return out;
    }
    std::string dir, settings;
    std::vector<pid_t> children;
};

CPT gClock;
uint32_t ftmdbFakeClock(CPT *out, uint8_t, uint32_t, uintptr_t)
{
    *out = gClock;
    return 1;
}

TEST(FtmTexts, TheCallbackColumn)
{
    struct Case {
        const char *what;
        std::vector<uint8_t> record;
        const char *want;
    };
    std::vector<uint8_t> remote(FTM_CALLBACK_SIZE), local(FTM_CALLBACK_SIZE), none(FTM_CALLBACK_SIZE);
    remote[0] = 1;
    remote[4] = 192, remote[5] = 168, remote[6] = 1, remote[7] = 20;
    local[19] = 7;   // the parent's record id
    const Case cases[] = {{"remote", remote, "192.168.1.20"}, {"sub-transfer", local, "Local"}, {"local", none, "-"}};
    for (const Case &c : cases) {
        uint8_t t[256];
        _FTM_CALLBACK_TO_STRING(c.record.data(), t);
        EXPECT_EQ(FTM_TEST_TEXT(t), c.want) << c.what;
    }
}

TEST_F(FtmBase, ARestartResetsInterruptedTransfersAndRemovalSparesUndeliveredResults)
{
    FTM_TEST_WRITE_SETTINGS(settings, 0);
    ASSERT_EQ(FTM_INIT(0, nullptr, 0), 1) << TEST_FILED_MESSAGES();
    ASSERT_TRUE(pump(FTM_TEST_READY, 20));   // nothing to reset: the rows come after its first query
    const std::vector<uint16_t> before = {2, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    const std::vector<uint32_t> ids = insertTransfers(before);
    ASSERT_EQ(ids.size(), before.size());
    FTM_KILL();

    // The clock stands still: a pass asked for stays pending, so its
    // delay shows whether one was asked.
    gClock = CPT{10, 0, 0, 0, 150000};
    CP_ASYNC_CLOCK_SET_SOURCE(ftmdbFakeClock, 0);
    ASSERT_EQ(FTM_INIT(0, nullptr, 0), 1);
    ASSERT_TRUE(pump([] { return gFTM->recovering; }, 20)) << "the first query's end starts the reset";
    EXPECT_EQ(_FTM_IS_STABLE(gFTM), 0);
    EXPECT_EQ(gFTM->triggerDelay, nullptr) << "nothing runs while recovering";
    ASSERT_TRUE(pump([] { return !gFTM->recovering; }, 20));
    EXPECT_EQ(_FTM_IS_STABLE(gFTM), 1);
    EXPECT_NE(gFTM->triggerDelay, nullptr) << "then the transfers run again";
    // That pass is not wanted here: the rows stay as the reset left them.
    if (gFTM->triggerDelay) CP_ASYNC_ABORT(gFTM->triggerDelay, 0);
    CP_ASYNC_CLOCK_SET_SOURCE(nullptr, 0);
    const std::vector<uint16_t> after = {1, 3, 3, 6, 7, 8, 9, 10, 11, 12};
    std::map<uint32_t, uint16_t> now = statuses();
    for (size_t i = 0; i < ids.size(); i++) EXPECT_EQ(now[ids[i]], after[i]) << "was " << before[i];
    // As record views show them.
    NTM_CURS *t = gFTM->transfersCurs;
    ASSERT_TRUE(pump([&] { return NTM_CURS_RECORD_COUNT(t, 0) == ids.size(); }, 20));
    uint8_t shown[256];
    const int32_t first = NTM_CURS_RECORD_FIND_BY_ID(t, 0, ids[0]);
    ASSERT_GE(first, 0);
    ASSERT_TRUE(pump([&] { uint16_t st = 0; NTM_CURS_FIELD_GET(t, 0, FTM_FIELD_STATUS, uint32_t(first), &st, 2); return st == 1; }, 20));
    NTM_CURS_DATA_TO_STRING(t, 0, FTM_FIELD_STATUS, uint32_t(first), shown);
    EXPECT_EQ(FTM_TEST_TEXT(shown), "Unresolved");
    NTM_CURS_DATA_TO_STRING(t, 0, FTM_FIELD_PRIORITY, uint32_t(first), shown);
    EXPECT_EQ(FTM_TEST_TEXT(shown), "Normal");
    NTM_CURS_DATA_TO_STRING(t, 0, FTM_FIELD_CALLBACK, uint32_t(first), shown);
    EXPECT_EQ(FTM_TEST_TEXT(shown), "-");

    // Removal after 24 hours keeps what just finished; a second request
    // while one runs is ignored.
    _FTM_DB_TRANSFER_REMOVE_FINISHED(gFTM, 24);
    void *job = gFTM->removalJob;
    ASSERT_NE(job, nullptr);
    _FTM_DB_TRANSFER_REMOVE_FINISHED(gFTM, 0);
    EXPECT_EQ(gFTM->removalJob, job);
    ASSERT_TRUE(pump([] { return gFTM->removalJob == nullptr; }, 20));
    pump([] { return false; }, 0.2);
    EXPECT_EQ(statuses().size(), ids.size());
    // With 0 hours every finished row goes, the undelivered ones stay.
    _FTM_DB_TRANSFER_REMOVE_FINISHED(gFTM, 0);
    ASSERT_TRUE(pump([] { return gFTM->removalJob == nullptr; }, 20));
    EXPECT_TRUE(pump([] { return statuses().size() == 7; }, 20)) << statuses().size();
    now = statuses();
    for (size_t i = 0; i < ids.size(); i++) EXPECT_EQ(now.count(ids[i]), after[i] < 10 ? 1u : 0u) << after[i];
}

// The age limit is days and hours of the last change: rows finished 26
// hours ago outlive a limit of 27 hours (one day and three) and go with
// one of 25.

TEST_F(FtmBase, RemovalMeasuresTheAgeInDaysAndHours)
{
    gClock = CPT{10, 0, 0, 0, 150000};
    CP_ASYNC_CLOCK_SET_SOURCE(ftmdbFakeClock, 0);
    FTM_TEST_WRITE_SETTINGS(settings, 0);
    ASSERT_EQ(FTM_INIT(0, nullptr, 0), 1) << TEST_FILED_MESSAGES();
    ASSERT_EQ(insertTransfers({10, 11, 12}).size(), 3u);
    NTM_CURS *t = gFTM->transfersCurs;
    ASSERT_TRUE(pump([&] { return NTM_CURS_RECORD_COUNT(t, 0) == 3; }, 20));
    // Finished rows have been changed since their insert (a change stamps them).
    for (uint32_t i = 0; i < 3; i++) {
        NTM_CURS_FIELD_SET_BY_VAL(t, 0, FTM_FIELD_PRIORITY, i, 300);
        ASSERT_EQ(_FTM_DB_TRANSFER_RECORD_MODIFY(t, i), 1);
    }
    auto changedToday = [] {
        uint32_t n = 0;
        NTM_CURS *c = NTM_CURS_NEW_BY_ALL(FTM_BASE_ID, FTM_TABLE_TRANSFERS, nullptr, NTM_CURS_F_RAW);
        for (uint32_t i = 0; c && i < NTM_CURS_RECORD_COUNT(c, 0); i++)
            n += NTM_GET<NTM_RECORD_HEADER>(NTM_CURS_FIELD_GET_PTR(c, 0, NTM_HEADER_ID, i)).changed.day == 150000;
        NTM_CURS_DISPOSE(&c);
        return n;
    };
    ASSERT_TRUE(pump([&] { return changedToday() == 3; }, 20));

    CPT_ADD_SECONDS(&gClock, 26 * 3600);
    _FTM_DB_TRANSFER_REMOVE_FINISHED(gFTM, 27);
    ASSERT_TRUE(pump([] { return gFTM->removalJob == nullptr; }, 20));
    pump([] { return false; }, 0.2);
    EXPECT_EQ(statuses().size(), 3u) << "younger than one day and three hours";
    _FTM_DB_TRANSFER_REMOVE_FINISHED(gFTM, 25);
    ASSERT_TRUE(pump([] { return gFTM->removalJob == nullptr; }, 20));
    EXPECT_TRUE(pump([] { return statuses().empty(); }, 20)) << statuses().size() << " older than 25 hours left";
}

// In a process of its own: the base of another station with one agents
// row for 127.0.0.1 at KELD_FTM_AGENT_PORT.
TEST(FtmBaseMaker, DISABLED_KnowsAnAgent)
{
    const char *folder = std::getenv("KELD_FTM_BASE_DIR");
    if (!folder) GTEST_SKIP();
    TEST_RESET_CORE();
    SMPTE_SET_FORMAT(SMPTE_F_25);
    gSHELL_OPTIONS.settingsDir = folder;
    ASSERT_TRUE(CLS_INIT());
    FTM_TEST_WRITE_SETTINGS(folder, 0);
    ASSERT_EQ(FTM_INIT(0, nullptr, 0), 1);
    const CLS_ADR adr = FTM_TEST_LOOPBACK(uint16_t(std::atoi(std::getenv("KELD_FTM_AGENT_PORT"))));
    ASSERT_EQ(_FTM_DB_AGENT_ADD(gFTM, &adr), 1);
    FTM_KILL();
    std::_Exit(::testing::Test::HasFailure() ? 1 : 0);
}

TEST_F(FtmBase, TwoStationsEachAnAgentOfTheOther)
{
    const uint16_t ours = KELD_TEST_FREE_PORT(), theirs = KELD_TEST_FREE_PORT();
    // The other station's base knows us: made by this program run again
    // in the other station's folder.
    const std::string other = dir + "/other";
    mkdir(other.c_str(), 0755);
    const pid_t maker = KELD_TEST_SPAWN(
        {"/proc/self/exe", "--gtest_also_run_disabled_tests", "--gtest_filter=FtmBaseMaker.DISABLED_KnowsAnAgent"},
        dir + "/maker.err", {"KELD_FTM_BASE_DIR=" + other, "KELD_FTM_AGENT_PORT=" + std::to_string(ours)});
    const int status = KELD_TEST_WAIT(maker, 60);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the other station's base was not made";
    ASSERT_TRUE(KELD_TEST_EXISTS(other + "/File Transfer Manager DB"));
    FTM_TEST_WRITE_SETTINGS(other, theirs);

    // We listen first: their agent's first attempt finds us.
    FTM_TEST_WRITE_SETTINGS(settings, ours);
    ASSERT_EQ(FTM_INIT(0, nullptr, 0), 1) << TEST_FILED_MESSAGES();
    KELD_TEST_WRITE_SETUP(other, KELD_TEST_FREE_PORT());
    children.push_back(KELD_TEST_START(other, dir + "/other.err", {"--mask", "0x200"}));
    EXPECT_TRUE(KELD_TEST_EXISTS(settings + "/File Transfer Manager DB"));
    ASSERT_TRUE(TEST_WAIT_UNTIL([&] { return KELD_TEST_CONNECTS(theirs); }, 30)) << "the other station does not listen";
    const CLS_ADR toThem = FTM_TEST_LOOPBACK(theirs);
    ASSERT_EQ(_FTM_DB_AGENT_ADD(gFTM, &toThem), 1);
    ASSERT_TRUE(pump([] { return gFTM->agents.size() == 1 && gFTM->agents[0]->status == FTM_AGENT_READY; }, 30))
        << gFTM->agents.size() << " agents, the first in status " << (gFTM->agents.empty() ? 0 : gFTM->agents[0]->status);
    const uint32_t id = gFTM->agents[0]->id;
    // Nobody proved a user to them: they answer, but tell not even their
    // machine's name, so the agent and its row keep the name they had.
    uint8_t machine[256] = {0};
    CLS_GET_MACHINE_NAME(machine);
    const std::string name = FTM_TEST_TEXT(gFTM->agents[0]->name);
    EXPECT_NE(name, FTM_TEST_TEXT(machine));
    EXPECT_EQ(rowName(id), name);
    // Their agent of us shook hands on our server.
    EXPECT_TRUE(pump([] {
        for (const FTM_CONN &c : gFTM->connections)
            if (c.kind == FTM_CONN_CONTROL) return true;
        return false;
    }, 30)) << gFTM->connections.size() << " " << (gFTM->connections.empty() ? -1 : gFTM->connections[0].kind);

    // A restart makes the agent again from its row.
    FTM_KILL();
    ASSERT_EQ(FTM_INIT(0, nullptr, 0), 1);
    ASSERT_TRUE(pump([&] { return _FTM_AGENT_FIND_BY_ID(gFTM, id) != nullptr; }, 20));
    EXPECT_EQ(FTM_TEST_TEXT(_FTM_AGENT_FIND_BY_ID(gFTM, id)->name), name);
    ASSERT_TRUE(pump([&] { return _FTM_AGENT_FIND_BY_ID(gFTM, id)->status == FTM_AGENT_READY; }, 30));

    // Deleting the row ends the agent.
    _FTM_DB_AGENT_REMOVE(gFTM, id);
    EXPECT_TRUE(pump([] { return gFTM->agents.empty(); }, 20));
    EXPECT_EQ(NTM_CURS_RECORD_COUNT(gFTM->agentsCurs, 0), 0u);
}

// A new transfer asks every ready agent for its path types, counts the
// requests in 'FTM5' and is queued when every answer is in; with no agent
// ready it is queued at once.
TEST_F(FtmBase, ATransferIsResolvedOverTheReadyAgents)
{
    const uint16_t theirs = KELD_TEST_FREE_PORT();
    const std::string other = dir + "/other";
    FTM_TEST_WRITE_SETTINGS(other, theirs);
    KELD_TEST_WRITE_SETUP(other, KELD_TEST_FREE_PORT());
    children.push_back(KELD_TEST_START(other, dir + "/other.err", {"--mask", "0x200"}));
    FTM_TEST_WRITE_SETTINGS(settings, 0);
    ASSERT_EQ(FTM_INIT(0, nullptr, 0), 1) << TEST_FILED_MESSAGES();
    ASSERT_TRUE(pump(FTM_TEST_READY, 20));

    CP_FSSPEC spec;
    ASSERT_EQ(FT_PATH_TO_SPEC(dir.c_str(), &spec, 1), 0);
    char here[OBJURL_SIZE];
    ASSERT_TRUE(CP_FS_OBJ_OBJURL_FROM_FSPEC(&spec, here, 0));
    const uint32_t lone = _FTM_DB_TRANSFER_ADD(gFTM, here, here, 200, FTM_STATUS_UNRESOLVED, 0, 0, nullptr, nullptr);
    ASSERT_NE(lone, 0u);
    ASSERT_TRUE(pump([&] { return field(lone, FTM_FIELD_STATUS) == FTM_STATUS_QUEUED; }, 20))
        << field(lone, FTM_FIELD_STATUS);
    EXPECT_EQ(field(lone, FTM_FIELD_DISTRIBUTED), 0u);
    EXPECT_EQ(field(lone, FTM_FIELD_SOURCE_AGENT), 1u) << "this station holds the source";
    EXPECT_EQ(field(lone, FTM_FIELD_SOURCE_TYPE), uint32_t(FTM_PATH_LOCAL));

    ASSERT_TRUE(TEST_WAIT_UNTIL([&] { return KELD_TEST_CONNECTS(theirs); }, 30)) << "the other station does not listen";
    const CLS_ADR toThem = FTM_TEST_LOOPBACK(theirs);
    ASSERT_EQ(_FTM_DB_AGENT_ADD(gFTM, &toThem), 1);
    ASSERT_TRUE(pump([] { return gFTM->agents.size() == 1 && gFTM->agents[0]->status == FTM_AGENT_READY; }, 30));
    static uint32_t sReplies;
    sReplies = 0;
    gFTM_AGENT_REPLY = [](FTM_AGENT *a, uint32_t code, const void *msg) {
        sReplies += code == FTM_REPLY_OBJECT_PATH;
        _FTM_TRANSFER_PATH_REPLY(a->module, a, static_cast<const FTM_MSG_REPLY_OBJECT_PATH *>(msg));
    };
    const uint32_t asked = _FTM_DB_TRANSFER_ADD(gFTM, here, "[h=far.example][s=Media][f=clip.mov]", 300,
                                                FTM_STATUS_UNRESOLVED, 0, 0, nullptr, nullptr);
    ASSERT_NE(asked, 0u);
    ASSERT_TRUE(pump([&] { return field(asked, FTM_FIELD_STATUS) == FTM_STATUS_QUEUED; }, 20))
        << field(asked, FTM_FIELD_STATUS) << " with " << field(asked, FTM_FIELD_DISTRIBUTED) << " outstanding";
    EXPECT_EQ(field(asked, FTM_FIELD_DISTRIBUTED), 0u);
    EXPECT_EQ(sReplies, 1u) << "the ready agent was asked and answered";
    EXPECT_EQ(field(asked, FTM_FIELD_SOURCE_AGENT), 1u) << "a tie keeps this station";
}

}   // namespace
