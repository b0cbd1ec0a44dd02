// The application hook's text translation (codes 17 and 18).
#include <gtest/gtest.h>

#include <string>

#include "app/appl.h"
#include "core/apbe.h"
#include "core/core.h"
#include "support/support.h"

TEST(ApplHook, TranslatesTextInPlaceAndZeroFillsTheFreedTail)
{
    TEST_RESET_CORE();
    // 17: Windows -> Mac, p holds the text's address; the line feed goes.
    char win[] = "\xE9\r\nx";
    char *at = win;
    EXPECT_EQ(KELD_APPL_APP_HOOK(17, 0, 0, 0, 4, &at), 0u);
    EXPECT_EQ(at, win);
    EXPECT_EQ(std::string(win, 5), std::string("\x8E\rx\0\0", 5));

    // 18: Mac -> Windows, p is the text; a zero byte goes.
    char mac[] = {'\x8A', '\0', '\xDB', 'z'};
    EXPECT_EQ(KELD_APPL_APP_HOOK(18, 0, 0, 0, 4, mac), 0u);
    EXPECT_EQ(std::string(mac, 4), std::string("\xE4\x80z\0", 4));

    // Window flag bit 7 turns both off.
    gCORE = new CP_CORE{};
    gCORE->behaviour.windowFlags = CP_APBE_WF_NO_TEXT_CONV;
    char kept[] = "\xE9\n";
    at = kept;
    KELD_APPL_APP_HOOK(17, 0, 0, 0, 2, &at);
    KELD_APPL_APP_HOOK(18, 0, 0, 0, 2, kept);
    EXPECT_EQ(std::string(kept), "\xE9\n");
    KELD_APPL_APP_HOOK(17, 0, 0, 0, 2, nullptr);   // nothing to translate
    TEST_RESET_CORE();
}
