/*
 * main.cpp -- the main of every test program: GoogleTest with the process
 * reset after each test, so a test finds the process as it started
 * whatever ran before it (run whole, shuffled or one by one), and with a
 * settings folder of its own, so tests running at the same time in other
 * processes never meet the preference files it writes.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "support/support.h"

namespace {
constexpr char kOwnSettings[] = "KELD_TEST_SETTINGS";

class ResetAfterEachTest : public ::testing::EmptyTestEventListener {
    void OnTestEnd(const ::testing::TestInfo &) override
    {
        TEST_RESET_PROCESS();
        TEST_TEMP_DIRS_REMOVE(false);   // after the reset: nothing holds them open
    }
};
}  // namespace

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    // A test's child process (the program run again on one test) keeps
    // the folder of the program that started it.
    const char *inherited = getenv(kOwnSettings), *home = getenv("XDG_CONFIG_HOME");
    if (!inherited || !home || strcmp(inherited, home) != 0) {
        const std::string settings = TEST_TEMP_DIR("config");   // removed at the program's end
        if (settings.empty() || setenv("XDG_CONFIG_HOME", settings.c_str(), 1) != 0 ||
            setenv(kOwnSettings, settings.c_str(), 1) != 0) {
            fprintf(stderr, "no settings folder of the test program's own\n");
            return 1;
        }
    }
    ::testing::UnitTest::GetInstance()->listeners().Append(new ResetAfterEachTest);
    const int rc = RUN_ALL_TESTS();
    // Here and not at the program-end event, which a run that only lists
    // the tests (as the build's discovery does) never reaches.
    TEST_TEMP_DIRS_REMOVE(true);
    return rc;
}
