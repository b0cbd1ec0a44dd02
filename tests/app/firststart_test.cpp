// A first start with the application's hook and no preference files: the
// appearance is the application's preset, the idle timer runs at 225 Hz,
// and exit leaves both files for the next start.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "app/appl.h"
#include "core/apbe.h"
#include "core/core.h"
#include "core/message.h"
#include "support/support.h"

TEST(FirstStart, ApplicationPresetAndIdleRate)
{
    TEST_RESET_CORE();
    const std::string dir = TEST_TEMP_DIR("firststart");
    gSHELL_OPTIONS.settingsDir = dir.c_str();
    gMACOS->sysVersion = 0x1040;
    ap.appHook = KELD_APPL_APP_HOOK;
    ASSERT_EQ(_CP_CORE_INIT(), 1);

    CP_APBE_APPE preset9;
    memset(&preset9, 0, sizeof preset9);
    CP_APBE_APPE_DEFAULT(&preset9);   // the hook applies the preset
    EXPECT_EQ(preset9.flags, 48u);
    EXPECT_EQ(preset9.face.red, 24020);
    EXPECT_EQ(memcmp(&gCORE->appearance, &preset9, sizeof preset9), 0);
    EXPECT_EQ(ap.newElementFlag400, 1);
    EXPECT_EQ(ap.face.red, 24020);
    EXPECT_EQ(gCORE->behaviour.idleSpeed, 86);
    EXPECT_EQ(gCORE->behaviour.windowFlags, 4u);
    EXPECT_EQ(gCORE->behaviour.beamSync, 0u);
    EXPECT_DOUBLE_EQ(gMACOS->idleInterval, 1.0 / 225);

    ap.running = 0;
    _CP_CORE_EXIT();
    EXPECT_EQ(TEST_READ_FILE(dir + "/Appearance").size(), 440u);
    EXPECT_EQ(TEST_READ_FILE(dir + "/Behavior").size(), 1416u);
    while (CP_CORE_MESSAGE_PENDING()) _CP_CORE_ERROR_IDLE();
    TEST_RESET_CORE();
}
