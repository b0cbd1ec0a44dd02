// "KELD Setup": the defaults, a short file read over them, and the entity
// types forced; the bytes are read back by python3's struct as a peer
// would read the big-endian file.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "keld_paths.h"
#include "app/appl.h"
#include "comm/address.h"
#include "core/prefs.h"
#include "core/resources.h"
#include "support/support.h"

namespace {

int pythonCheck(const std::string &file, const char *which)
{
    const std::string cmd =
        "python3 '" TEST_DATA_DIR "/../app/setup_check.py' '" + file + "' " + which;
    return system(cmd.c_str());
}

std::string saved(const std::string &dir, const KELD_APPL_SETUP_REC &s)
{
    const auto *p = reinterpret_cast<const uint8_t *>(&s);
    const std::string out = dir + "/record.bin";
    TEST_WRITE_FILE(out, std::vector<uint8_t>(p, p + sizeof s));
    return out;
}

class AppSetup : public ::testing::Test {
protected:
    void SetUp() override
    {
        TEST_RESET_CORE();
        CP_RES_RESET();   // no splash: these tests watch the settings only
        _KELD_APPL_RESET();
        dir = TEST_TEMP_DIR("setup");
        gSHELL_OPTIONS.settingsDir = dir.c_str();
        STDSetAppParams();
    }
    void TearDown() override
    {
        _KELD_APPL_RESET();
        TEST_FILED_MESSAGES();
        CP_RES_RESET();
        TEST_RESET_CORE();
    }
    std::string dir;
};

TEST_F(AppSetup, DefaultsWithoutAFile)
{
    KELD_APPL_SETUP_REC s;
    memset(&s, 0xEE, sizeof s);
    EXPECT_EQ(KELD_APPL_SETUP_READ(&s, nullptr), 0);
    EXPECT_EQ(pythonCheck(saved(dir, s), "defaults"), 0);
    // The clock's part is the clock module's: zero while it is not there.
    for (uint8_t b : s.rtc) ASSERT_EQ(b, 0);
}

TEST_F(AppSetup, AShortFileFillsOnlyItsBytesAndTheEntityTypesAreOurs)
{
    TEST_WRITE_FILE(dir + "/KELD Setup", std::vector<uint8_t>(100, 0xA5));
    KELD_APPL_SETUP_REC s;
    EXPECT_EQ(KELD_APPL_SETUP_READ(&s, nullptr), 2);
    EXPECT_EQ(pythonCheck(saved(dir, s), "short100"), 0);

    // A whole file is taken as it stands, but for the entity types.
    std::vector<uint8_t> whole(KELD_SETUP_SIZE, 0);
    whole[KELD_SETUP_ADR_SIZE + KELD_SRV_ENTITY_TYPE] = 3;
    TEST_WRITE_FILE(dir + "/KELD Setup", whole);
    EXPECT_EQ(KELD_APPL_SETUP_READ(&s, nullptr), 1);
    EXPECT_EQ(s.server[KELD_SRV_ENTITY_TYPE], 9);
    EXPECT_EQ(memcmp(s.server + KELD_SRV_ENTITY_TYPE + 1, "KELD_HOST", 9), 0);
    EXPECT_EQ(s.serverAdr[KELD_ADR_PORT], 0);
}

TEST_F(AppSetup, StartUpReadsItAndFindsTheModulesFolder)
{
    std::vector<uint8_t> whole(KELD_SETUP_SIZE, 0);
    whole[KELD_ADR_KIND + 1] = CLS_ADR_KIND_TCPIP;
    TEST_WRITE_FILE(dir + "/KELD Setup", whole);
    KELD_APPL_INIT_PREPARE(KELD_MOD_CLIENT_UI);
    EXPECT_EQ(gKELD_APPL_SETUP.serverAdr[KELD_ADR_KIND + 1], CLS_ADR_KIND_TCPIP);
    struct stat st;
    EXPECT_EQ(stat((dir + "/KELD Modules").c_str(), &st), 0);
    KELD_APPL_KILL();
}

}  // namespace
