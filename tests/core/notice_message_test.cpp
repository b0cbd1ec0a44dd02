// Engine notices with nobody to show them, as on a server: the pointer is
// nothing, a message is filed with the core's messages.
#include <gtest/gtest.h>

#include "core/core.h"
#include "core/notice.h"
#include "support/support.h"

namespace {

TEST(Notice, WithoutHandlersAMessageIsOnlyFiled)
{
    TEST_RESET_CORE();
    ASSERT_TRUE(_CP_CORE_CREATE());
    CP_BUSY_SET(2000);
    EXPECT_EQ(CP_BUSY_GET(), 0);
    CP_BUSY_RESET();
    TEST_FILED_MESSAGES();
    CP_NOTICE_MESSAGE(TEST_PSTR("No reply from the server"), 5);
    EXPECT_NE(TEST_FILED_MESSAGES().find("No reply from the server"), std::string::npos);
}

} // namespace
