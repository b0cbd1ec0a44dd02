// The application hook: appearance and behaviour defaults, and texts on
// their way to and from the display.
#include <gtest/gtest.h>

#include <string>

#include "app/appl.h"
#include "core/apbe.h"
#include "core/core.h"
#include "support/support.h"

TEST(ApplHook, DisplayTextsPassUnchanged)
{
    TEST_RESET_CORE();
    // The display takes and returns Windows Latin 1 itself: an accented
    // letter typed, shown and copied stays the same byte.
    char win[] = "\xE9\r\nx";
    char *at = win;
    EXPECT_EQ(KELD_APPL_APP_HOOK(17, 0, 0, 0, 4, &at), 0u);
    EXPECT_EQ(at, win);
    EXPECT_EQ(std::string(win, 4), std::string("\xE9\r\nx", 4));
    char back[] = {'\xE4', '\0', 'z'};
    EXPECT_EQ(KELD_APPL_APP_HOOK(18, 0, 0, 0, 3, back), 0u);
    EXPECT_EQ(std::string(back, 3), std::string("\xE4\0z", 3));
    KELD_APPL_APP_HOOK(17, 0, 0, 0, 2, nullptr);
}

TEST(ApplHook, DefaultsTakePresetNineAndQuietWindows)
{
    TEST_RESET_CORE();
    CP_APBE_APPE a{};
    CP_APBE_BEHA b{};
    b.windowFlags = 0xFF;
    b.beamSync = 1;
    KELD_APPL_APP_HOOK(13, 0, 0, 0, 0, &a);
    KELD_APPL_APP_HOOK(14, 0, 0, 0, 0, &b);
    EXPECT_EQ(a.flags, 48u);
    EXPECT_EQ(a.face.red, 24020);
    EXPECT_EQ(b.windowFlags, 4u);
    EXPECT_EQ(b.beamSync, 0u);
}
