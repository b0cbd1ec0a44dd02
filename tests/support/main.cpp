/*
 * main.cpp -- the main of every test program: GoogleTest with the process
 * reset after each test, so a test finds the process as it started
 * whatever ran before it (run whole, shuffled or one by one).
 */
#include <gtest/gtest.h>

#include "support/support.h"

namespace {
class ResetAfterEachTest : public ::testing::EmptyTestEventListener {
    void OnTestEnd(const ::testing::TestInfo &) override
    {
        TEST_RESET_PROCESS();
        TEST_TEMP_DIRS_REMOVE(false);   // after the reset: nothing holds them open
    }
    void OnTestProgramEnd(const ::testing::UnitTest &) override { TEST_TEMP_DIRS_REMOVE(true); }
};
}  // namespace

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new ResetAfterEachTest);
    return RUN_ALL_TESTS();
}
