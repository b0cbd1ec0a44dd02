// A real headless workstation reads its players' settings file at start
// through the application's start-up: the record written at its offsets
// (big-endian) is taken whole and the cut one at the end is said in its log;
// it ends cleanly, leaving the file as it was. The players written with the
// settings command lie at those offsets and are the ones the start reads.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "app/keld_child.h"
#include "core/byteorder.h"
#include "players/mpr.h"

namespace {

bool keldSaid(const std::string &err, const std::string &text)
{
    const std::vector<uint8_t> e = TEST_READ_FILE(err);
    return std::string(e.begin(), e.end()).find(text) != std::string::npos;
}

// Starts a headless workstation on the folder until it said `text`, then
// ends it; false when it never said it or did not end cleanly.
bool keldStartSays(const std::string &settings, const std::string &err, const std::string &text)
{
    const pid_t pid = KELD_TEST_START(settings, err, {});
    EXPECT_GT(pid, 0);
    KeldGroupGuard guard{pid};
    const bool said = TEST_WAIT_UNTIL([&] { return keldSaid(err, text); }, 20);
    const int status = KELD_TEST_STOP(pid);
    guard.pid = status == -1 ? pid : -1;
    EXPECT_TRUE(status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    return said;
}

TEST(MprKeld, AWorkstationReadsItsPlayersFileAtStartAndEndsCleanly)
{
    const std::string dir = TEST_TEMP_DIR("mprkeld"), settings = dir + "/settings", err = dir + "/stderr.txt";
    ASSERT_EQ(mkdir(settings.c_str(), 0700), 0);
    // One player without a driver (kind 12, id 4, "Dark"), then 10 bytes of a next one.
    std::vector<uint8_t> file(sizeof(MPR_DEVICE_SETUP) + 10, 0);
    file[5001] = MPR_KIND_NO_DRIVER;
    file[5002] = 4;
    memcpy(&file[5003], "Dark", 4);
    file[5071] = 4;
    const std::string path = settings + "/MPR Device Setup";
    TEST_WRITE_FILE(path, file);
    EXPECT_TRUE(keldStartSays(settings, err, "[MPR] A settings file ends inside a record"))
        << "the players' file was not read";
    EXPECT_EQ(TEST_READ_FILE(path), file);
}

TEST(MprKeld, PlayersWrittenWithTheSettingsCommandAreTheOnesTheStartReads)
{
    const std::string dir = TEST_TEMP_DIR("mprkeld"), settings = dir + "/settings", err = dir + "/stderr.txt";
    ASSERT_TRUE(KELD_TEST_SET(settings, {"MPR Device Setup[0].kind=12", "MPR Device Setup[0].name=Dark",
                                         "MPR Device Setup[0].deviceId=4", "MPR Device Setup[0].stillLatency=5",
                                         "MPR Device Setup[1].name=Spare", "MPR Device Setup[1].kind=12",
                                         "MPR Device Setup[1].deviceId=5", "MPR Device Setup[1].flags=8",
                                         "MPR Emulator Setup[0].kind=6", "MPR Emulator Setup[0].attachedPlayer=4",
                                         "MPR Server Setup.serverTcpPort=9100"}));
    const std::string path = settings + "/MPR Device Setup";
    std::vector<uint8_t> file = TEST_READ_FILE(path);
    ASSERT_EQ(file.size(), 2 * sizeof(MPR_DEVICE_SETUP));
    constexpr size_t kNext = sizeof(MPR_DEVICE_SETUP);
    EXPECT_EQ(CORE_GET_BE16(&file[5000]), MPR_KIND_NO_DRIVER);
    EXPECT_EQ(std::string(file.begin() + 5002, file.begin() + 5007), std::string("\x04" "Dark"));
    EXPECT_EQ(CORE_GET_BE32(&file[5068]), 4u);
    EXPECT_EQ(CORE_GET_BE32(&file[5076 + 4 * MPR_GS_STILL_LATENCY]), 5u);
    EXPECT_EQ(CORE_GET_BE32(&file[kNext + 5072]), MPR_SETUP_F_NOT_AT_START);
    const std::vector<uint8_t> emu = TEST_READ_FILE(settings + "/MPR Emulator Setup");
    ASSERT_EQ(emu.size(), sizeof(MPR_DEVICE_SETUP));
    EXPECT_EQ(CORE_GET_BE32(&emu[5196]), 4u);
    const std::vector<uint8_t> server = TEST_READ_FILE(settings + "/MPR Server Setup");
    ASSERT_EQ(server.size(), sizeof(CLS_SERVER_SETTINGS));
    EXPECT_EQ(CORE_GET_BE16(&server[108]), 9100);

    // Kind 12 has no driver: its players are listed and never opened, so
    // the start shows its read only by the cut tail the test adds.
    file.insert(file.end(), 10, 0);
    TEST_WRITE_FILE(path, file);
    EXPECT_TRUE(keldStartSays(settings, err, "MPR Device Setup: 10 bytes past the last whole record"));
    EXPECT_EQ(TEST_READ_FILE(path), file) << "a player that never opened is not saved over";

    // --get reads the whole records as the start does; a --set writes them without the tail.
    const KELD_TEST_CLI got = KELD_TEST_SETTINGS(settings, {"--get", "MPR Device Setup"});
    ASSERT_EQ(got.status, 0) << got.err;
    for (const char *line : {"MPR Device Setup[0].name=Dark\n", "MPR Device Setup[0].stillLatency=5\n",
                             "MPR Device Setup[1].deviceId=5\n", "MPR Device Setup[1].flags=8\n"})
        EXPECT_NE(got.out.find(line), std::string::npos) << line << got.out;
    EXPECT_EQ(got.out.find("[2]"), std::string::npos) << got.out;
    ASSERT_TRUE(KELD_TEST_SET(settings, {"MPR Device Setup[1].name=Reserve"}));
    EXPECT_EQ(TEST_READ_FILE(path).size(), 2 * sizeof(MPR_DEVICE_SETUP));
}

}  // namespace
