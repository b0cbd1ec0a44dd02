// The application's calls into the file transfer manager: transfers asked
// as jobs whose hooks hear the end once, and nothing without the manager.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "app/appl.h"
#include "app/ftm.h"
#include "app/ftmblock.h"
#include "app/ftmdb.h"
#include "app/ftmglue.h"
#include "ui/app/ftmprefs.h"
#include "app/ftmhand.h"
#include "app/ftmxfer.h"
#include "comm/pipe.h"
#include "comm/tcp.h"
#include "gui/prefpanels.h"
#include "core/async.h"
#include "core/core.h"
#include "core/files.h"
#include "core/objurl.h"
#include "core/shell.h"
#include "core/smpte.h"
#include "db/job.h"
#include "app/ftm_fixture.h"
#include "app/keld_child.h"
#include "platform/ticks.h"
#include "support/support.h"

namespace {

// Checks how the application's glue hands transfers to the file transfer manager and reports their
// end. KELD_FTM_TRANSFER returns a job id and keeps a job in gKELD_FTM_JOBS until the manager's
// hook ends it; the hook then calls heard, which adds the result and the caller's refcon to
// gHeard. SetUp leaves the manager off, and a test that needs it calls start, which writes the
// settings and the roots before KELD_FTM_INIT. Transfers advance only while pump runs.
std::vector<std::pair<int32_t, uint32_t>> gHeard;
void heard(int32_t result, uint32_t refcon) { gHeard.push_back({result, refcon}); }

// Only the folder is resolved as a path; the name is then put in by hand as a Pascal string,
// length byte first. That gives a URL for files that do not exist as well, such as none.bin. A
// failure yields an empty string.
std::string urlOf(const std::string &folder, const std::string &name)
{
    CP_FSSPEC spec;
    if (FT_PATH_TO_SPEC(folder.c_str(), &spec, 1) != 0) return {};
    spec.name[0] = uint8_t(name.size());
    memcpy(spec.name + 1, name.data(), name.size());
    spec.path[0] = 0;
    char url[OBJURL_SIZE];
    return CP_FS_OBJ_OBJURL_FROM_FSPEC(&spec, url, 0) ? std::string(url) : std::string();
}

struct FtmGlue : ::testing::Test {
    void SetUp() override
    {
        TEST_RESET_CORE();
        SMPTE_SET_FORMAT(SMPTE_F_25);
        dir = TEST_TEMP_DIR("ftmglue");
        // The option keeps a bare pointer into dir, so dir must not change while it is set;
        // TearDown clears the options before the fixture's string goes.
        gSHELL_OPTIONS.settingsDir = dir.c_str();
        ASSERT_TRUE(CLS_INIT());
        _FTM_TRANSFER_REGISTER();
        _FTM_HANDLERS_REGISTER();
        gHeard.clear();
    }
    void TearDown() override
    {
        KELD_FTM_KILL();
        _CLS_KILL(0);
        TEST_FILED_MESSAGES();
        gSHELL_OPTIONS = {};
        TEST_RESET_CORE();
    }
    static bool pump(const std::function<bool()> &done, double seconds)
    {
        return FTM_TEST_PUMP(done, seconds, true);
    }
    // The sources' folder is the one root beside the drop folder.
    void start()
    {
        // The settings, the source folder and the roots file have to be on disk before
        // KELD_FTM_INIT runs.
        FTM_TEST_WRITE_SETTINGS(dir, 0);
        const std::string root = src();
        mkdir(root.c_str(), 0755);
        TEST_WRITE_FILE(dir + "/FTM Roots", std::vector<uint8_t>(root.begin(), root.end()));
        KELD_FTM_INIT();
        ASSERT_EQ(gKELD_FTM_INITIALIZED, 1) << TEST_FILED_MESSAGES();
    }
    std::string drop() const { return dir + "/FTM Drop Folder"; }
    std::string src() const { return dir + "/src"; }
    std::string dir;
};

TEST_F(FtmGlue, WithoutTheManagerNothingIsAsked)
{
    ASSERT_EQ(gKELD_FTM_INITIALIZED, 0);
    TEST_WRITE_FILE(dir + "/a.bin", {1, 2, 3});
    // The source exists, so the id of 0 comes from the missing manager and not from a missing
    // file.
    EXPECT_EQ(KELD_FTM_TRANSFER(urlOf(dir, "a.bin").c_str(), urlOf(dir, "b.bin").c_str(), 0, 200, heard, 1), 0u);
    EXPECT_TRUE(gKELD_FTM_JOBS.empty());
    PP_DIALOG *d = PP_INIT(0, 0, TEST_PSTR("Preferences:"));
    ASSERT_NE(d, nullptr);
    const int before = d->panelCount;
    EXPECT_EQ(KELD_FTM_PREFS_APPEND(d), d);
    EXPECT_EQ(d->panelCount, before) << "no panels without the manager";
    PP_KILL(d);
}

TEST_F(FtmGlue, EachJobHearsItsEndOnceAndGoes)
{
    start();
    const std::vector<uint8_t> bytes(200000, 0x5A);
    TEST_WRITE_FILE(src() + "/one.bin", bytes);
    TEST_WRITE_FILE(src() + "/two.bin", bytes);
    TEST_WRITE_FILE(dir + "/three.bin", bytes);
    struct Case {
        const char *what;
        std::string source, dest;
        uint32_t flags;
        // What the caller's hook is to hear: 0 for a finished copy, -1 for every kind of failure.
        int32_t want;
    } cases[] = {
        {"a copy", urlOf(src(), "one.bin"), urlOf(drop(), "one.bin"), 0, 0},
        {"a second copy", urlOf(src(), "two.bin"), urlOf(drop(), "two.bin"), 0, 0},
        {"a missing source", urlOf(src(), "none.bin"), urlOf(drop(), "none.bin"), 0, -1},
        {"a destination outside the roots", urlOf(src(), "one.bin"), urlOf(dir, "copy.bin"), 0, -1},
        {"a source outside the roots", urlOf(dir, "three.bin"), urlOf(drop(), "three.bin"), 0, -1},
    };
    // All asked at once: the default handler runs one copy at a time.
    std::vector<uint32_t> ids;
    for (uint32_t i = 0; i < std::size(cases); i++) {
        // The refcon 100 + i ties an answer to its case, so the jobs may end in any order.
        ids.push_back(KELD_FTM_TRANSFER(cases[i].source.c_str(), cases[i].dest.c_str(), cases[i].flags, 200, heard,
                                        100 + i));
        // Even the transfers that must fail get an id; their failure is told through the hook and
        // not by the return value.
        ASSERT_NE(ids.back(), 0u) << cases[i].what;
    }
    // No hook has ended a job yet: all five are still listed before the first pump.
    EXPECT_EQ(gKELD_FTM_JOBS.size(), std::size(cases));
    size_t mostAtOnce = 0;
    ASSERT_TRUE(pump(
        [&] {
            // The count is sampled at each check of the condition, and the highest value seen is
            // kept.
            mostAtOnce = std::max(mostAtOnce, gFTM->fileTransfers.size());
            return gHeard.size() == std::size(cases);
        },
        60))
        << gHeard.size();
    EXPECT_EQ(mostAtOnce, 1u);
    for (uint32_t i = 0; i < std::size(cases); i++) {
        SCOPED_TRACE(cases[i].what);
        // 1 is a result no case wants, so a job that was never heard fails the comparison.
        int32_t got = 1;
        for (const auto &[result, refcon] : gHeard)
            if (refcon == 100 + i) got = result;
        EXPECT_EQ(got, cases[i].want);
    }
    EXPECT_TRUE(gKELD_FTM_JOBS.empty());
    EXPECT_EQ(TEST_READ_FILE(drop() + "/one.bin"), bytes);
    // A refused transfer must also leave no file behind at its destination.
    EXPECT_FALSE(KELD_TEST_EXISTS(dir + "/copy.bin"));
    EXPECT_FALSE(KELD_TEST_EXISTS(drop() + "/three.bin"));
    // Heard once: nothing more arrives later.
    pump([] { return false; }, 0.3);
    EXPECT_EQ(gHeard.size(), std::size(cases));
}

TEST_F(FtmGlue, AnAbortedTransferIsAFailureForItsCaller)
{
    start();
    const uint32_t id = 4711;
    // The job is put in the list by hand, so the hook can be called directly with no transfer
    // behind it. It takes the job out again when it ends it, as the lookup by id shows.
    gKELD_FTM_JOBS.insert(gKELD_FTM_JOBS.begin(), new KELD_FTM_JOB{id, heard, 9});
    EXPECT_EQ(_KELD_FTM_TRANSFER_HOOK(id, FTM_RESULT_ABORTED, 0, nullptr, 0, 0), 0);
    ASSERT_EQ(gHeard.size(), 1u);
    // The caller does not learn that it was an abort: the result is -1, as for other failures,
    // with its own refcon 9.
    EXPECT_EQ(gHeard[0], std::make_pair(-1, 9u));
    EXPECT_EQ(_KELD_FTM_JOB_FIND_BY_ID(id), nullptr);
    // For an id that is no longer listed the hook still returns 0 but calls nobody.
    EXPECT_EQ(_KELD_FTM_TRANSFER_HOOK(id, FTM_RESULT_DONE, 0, nullptr, 0, 0), 0);
    EXPECT_EQ(gHeard.size(), 1u) << "a job ends once";
}

}   // namespace
