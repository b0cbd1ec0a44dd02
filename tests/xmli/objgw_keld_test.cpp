// objgw_keld_test.cpp -- keld's start-up ends by opening the XML gateway:
// 6521 where the access-manager server runs, 6522 on a workstation; the
// process still ends cleanly. Skipped when another process holds the port.
#include <gtest/gtest.h>

#include <string>

#include "app/keld_child.h"
#include "xmli/objgw.h"

TEST(PremKeld, StartUpOpensTheGatewayAtItsPort)
{
    struct Case {
        const char *mask;
        uint16_t port;
    };
    for (const Case &c : {Case{"16", KELD_PREM_XML_PORT_LOCAL}, Case{"2", KELD_PREM_XML_PORT_REMOTE}}) {
        SCOPED_TRACE(c.mask);
        if (KELD_TEST_CONNECTS(c.port)) GTEST_SKIP() << "port " << c.port << " is taken on this machine";
        const std::string dir = TEST_TEMP_DIR("premkeld"), settings = dir + "/settings";
        KELD_TEST_WRITE_SETUP(settings, KELD_TEST_FREE_PORT());
        const pid_t pid = KELD_TEST_START(settings, dir + "/stderr.txt", {"--mask", c.mask});
        ASSERT_GT(pid, 0);
        const bool up = TEST_WAIT_UNTIL([&] { return KELD_TEST_CONNECTS(c.port); }, 30);
        const int status = KELD_TEST_STOP(pid);
        EXPECT_TRUE(up) << "nothing answers on port " << c.port;
        ASSERT_NE(status, -1) << "keld did not end after SIGTERM";
        EXPECT_TRUE(WIFEXITED(status));
        const std::vector<uint8_t> err = TEST_READ_FILE(dir + "/stderr.txt");
        EXPECT_EQ(WEXITSTATUS(status), 0) << std::string(err.begin(), err.end());
    }
}
