// A real headless workstation reads its players' settings file at start
// through the application's start-up: the record written at its offsets
// (big-endian) is taken whole and the cut one at the end is said in its log;
// it ends cleanly, leaving the file as it was.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "app/keld_child.h"
#include "players/mpr.h"

namespace {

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

    const pid_t pid = KELD_TEST_START(settings, err, {});
    ASSERT_GT(pid, 0);
    KeldGroupGuard guard{pid};
    const auto said = [&] {
        const std::vector<uint8_t> e = TEST_READ_FILE(err);
        return std::string(e.begin(), e.end()).find("[MPR] A settings file ends inside a record") != std::string::npos;
    };
    EXPECT_TRUE(TEST_WAIT_UNTIL(said, 20)) << "the players' file was not read";
    const int status = KELD_TEST_STOP(pid);
    ASSERT_NE(status, -1) << "keld did not end after SIGTERM";
    guard.pid = -1;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(TEST_READ_FILE(path), file);
}

}  // namespace
