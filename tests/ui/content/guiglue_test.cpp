// Menu items of names from the content base: the content client's call
// reaches the GUI's, which appends in Mac Cyrillic for a Cyrillic client
// (drawn as iconv reads the bytes) and in Mac Roman otherwise.
#include <gtest/gtest.h>

#include <string>

#include "app/clmsess.h"
#include "content/comgui.h"
#include "content/comhooks.h"
#include "content/finderwords.h"
#include "gui/menu.h"
#include "gui/menumgr.h"
#include "support/appgui.h"
#include "support/iconv.h"
#include "support/support.h"
#include "ui/content/uicontent.h"

namespace guiglue_test {

// Appends three menu items through the content client's call and checks how each client language
// encodes them. SetUp starts the test GUI before the content UI registers, and TearDown empties
// the handler table before the GUI goes down. The test reads each item back from the OS menu, so
// it checks the stored text and encoding as well as the call's answer.
struct MenuAppendItem : ::testing::Test {
    void SetUp() override
    {
        ASSERT_EQ(TEST_APP_GUI_UP(), 1);
        KELD_UI_CONTENT_REGISTER();
    }
    void TearDown() override
    {
        gKELDCOM_GUI_HANDLERS = {};
        TEST_APP_GUI_DOWN();
    }
};

std::string osText(const CPMENU *m, int16_t item)
{
    // The text comes back as a Pascal string: t[0] holds the length and the characters start at
    // t[1], so 256 bytes hold the longest one, 255 characters.
    uint8_t t[256];
    MM_GET_ITEM_TEXT(m->osMenu, item, t);
    return std::string(reinterpret_cast<const char *>(t + 1), t[0]);
}

TEST_F(MenuAppendItem, TheClientsLanguageChoosesTheEncoding)
{
    const std::string cyrillic = "\x8C\xEE\xF1\xEA\xE2\xE0";   // a city's name in Mac Cyrillic
    const struct {
        const char *what;
        bool loggedOn;
        uint32_t language;
        std::string bytes, shown;
        uint16_t encoding;
    } cases[] = {
        {"nobody logged on: Mac Roman", false, 0, "caf\x8E", "caf\xE9", CONV_ENC_DRAWING},
        {"a Roman client", true, KELD_COM_LANG_ROMAN, "caf\x8E", "caf\xE9", CONV_ENC_DRAWING},
        {"a Cyrillic client", true, KELD_COM_LANG_CYRILLIC, cyrillic, cyrillic, CONV_ENC_MAC_CYRILLIC},
    };
    int16_t n = 0;
    CPMENU *m = CP_MENU_NEW(700, TEST_PSTR("Clips"));
    ASSERT_NE(m, nullptr);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // A session made for the second case stays for the third, so the case with nobody logged
        // on has to come first.
        if (c.loggedOn && !gFCL) gFCL = new KELDCLM_SESSION{};
        if (gFCL) gFCL->info.language = c.language;
        ASSERT_EQ(KELDCOM_GUI_MENU_APPEND_ITEM(m, TEST_PSTR(c.bytes.c_str()), uint32_t(100 + n), 0), 1);
        n++;
        uint32_t value = 0;
        EXPECT_EQ(CP_MENU_GET_PROPERTY(m, uint32_t(n), 1, &value), 1);
        // Item numbers start at 1 but n was 0 at the append: the first item got 100 + 0 and is
        // read back as 99 + 1.
        EXPECT_EQ(value, uint32_t(99 + n));
        EXPECT_EQ(osText(m, n), c.shown);
        ASSERT_EQ(MM_GET_ITEM_ENCODING(m->osMenu, n), c.encoding);
        if (c.encoding == CONV_ENC_MAC_CYRILLIC) {
            EXPECT_EQ(TEST_DRAWN_UTF8(c.bytes, c.encoding), TEST_ICONV_TO_UTF8("MAC-CYRILLIC", c.bytes));
        }
    }
    CP_MENU_KILL(m);
}

}  // namespace guiglue_test
