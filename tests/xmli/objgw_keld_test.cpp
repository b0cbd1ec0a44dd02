// objgw_keld_test.cpp -- keld's start-up ends by opening the XML gateway, on
// the port it was given, where the access-manager server runs and on a
// workstation alike; the process still ends cleanly.
#include <gtest/gtest.h>

#include <string>

#include "app/keld_child.h"
#include "xmli/objgw.h"

TEST(PremKeld, StartUpOpensTheGatewayAtItsPort)
{
    for (const char *mask : {"16", "2"}) {
        SCOPED_TRACE(mask);
        const uint16_t port = KELD_TEST_FREE_PORT();
        const std::string dir = TEST_TEMP_DIR("premkeld"), settings = dir + "/settings";
        KELD_TEST_WRITE_SETUP(settings, KELD_TEST_FREE_PORT());
        const pid_t pid =
            KELD_TEST_START(settings, dir + "/stderr.txt", {"--mask", mask, "--xml-port", std::to_string(port)});
        ASSERT_GT(pid, 0);
        const bool up = TEST_WAIT_UNTIL([&] { return KELD_TEST_CONNECTS(port); }, 30);
        const int status = KELD_TEST_STOP(pid);
        EXPECT_TRUE(up) << "nothing answers on port " << port;
        ASSERT_NE(status, -1) << "keld did not end after SIGTERM";
        EXPECT_TRUE(WIFEXITED(status));
        const std::vector<uint8_t> err = TEST_READ_FILE(dir + "/stderr.txt");
        EXPECT_EQ(WEXITSTATUS(status), 0) << std::string(err.begin(), err.end());
    }
}
