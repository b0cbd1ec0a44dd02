// The clipboard: several flavours at once, pictures, colours, and the text
// exchanged with the desktop's clipboard (the headless backend's here; the
// X clipboard under Xvfb in clipboard_x_test.cpp).
#include "draw/gui_fixture.h"

#include <cstring>

#include "core/memory.h"
#include "core/resources.h"
#include "gui/clipboard.h"

namespace {

// Fixture that empties both sides before each test: the desktop's text through the display
// backend, and the program's own store.
class Clipboard : public GuiTest {
protected:
    void SetUp() override
    {
        GuiTest::SetUp();
        gPLAT_DISPLAY->setClipboardText("");
        _CP_CLIP_RESET();
    }
    static std::string desktop(void)
    {
        std::string t;
        gPLAT_DISPLAY->getClipboardText(&t);
        return t;
    }
    static std::string getText(void)
    {
        uint32_t n = 0;
        auto *p = static_cast<char *>(CP_CLIP_GET(&n, CP_CLIP_TEXT));
        std::string s = p ? std::string(p, n) : std::string("<none>");
        MEM_DISPOSE_PTR(&p);
        return s;
    }
};

TEST_F(Clipboard, FlavoursLiveSideBySideUntilCleared)
{
    const CP_RGB colour{0x1234, 0xABCD, 0xFFFF};
    CP_CLIP_CLEAR();
    ASSERT_EQ(CP_CLIP_SET("abc", 3, CP_CLIP_TEXT), 1);
    ASSERT_EQ(CP_CLIP_SET(&colour, 6, CP_CLIP_RGBC), 1);
    EXPECT_EQ(CP_CLIP_HAS_FLAVOR(CP_CLIP_TEXT), 1);
    EXPECT_EQ(CP_CLIP_HAS_FLAVOR(CP_CLIP_RGBC), 1);
    EXPECT_EQ(CP_CLIP_HAS_FLAVOR(CP_CLIP_PICT), 0);

    uint32_t size = 0;
    // The caller gets a block of its own, with exactly the stored size, and must dispose of it.
    auto *c = static_cast<CP_RGB *>(CP_CLIP_GET(&size, CP_CLIP_RGBC));
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(size, 6u);
    EXPECT_EQ(MEM_GET_SIZE_PTR(c), 6u);
    EXPECT_EQ(std::memcmp(c, &colour, 6), 0);
    MEM_DISPOSE_PTR(&c);

    size = 77;   // a missing flavour leaves the size alone
    EXPECT_EQ(CP_CLIP_GET(&size, CP_CLIP_PICT), nullptr);
    EXPECT_EQ(size, 77u);
    void *any = CP_CLIP_GET(nullptr, CP_CLIP_RGBC);   // the size is optional
    EXPECT_NE(any, nullptr);
    MEM_DISPOSE_PTR(&any);

    CP_CLIP_SET("de", 2, CP_CLIP_TEXT);   // a flavour put again replaces its data
    EXPECT_EQ(getText(), "de");
    CP_CLIP_CLEAR();
    EXPECT_EQ(CP_CLIP_HAS_FLAVOR(CP_CLIP_TEXT), 0);
    EXPECT_EQ(CP_CLIP_HAS_FLAVOR(CP_CLIP_RGBC), 0);
    EXPECT_EQ(CP_CLIP_SET(nullptr, 4, CP_CLIP_TEXT), 0);
}

TEST_F(Clipboard, PicturesTravelWholeAndComeBackAsNewPictures)
{
    CP_PICTURE *pic = CP_PICTURE_NEW(3, 2);
    ASSERT_NE(pic, nullptr);
    for (uint32_t i = 0; i < 24; i++) pic->pixels[i] = uint8_t(i * 7 + 1);
    // The frame is top, left, bottom, right, so it is 3 wide and 2 high like the picture, but away
    // from the origin to show that its position is kept.
    pic->frame = {-5, 10, -3, 13};
    CP_CLIP_CLEAR();
    ASSERT_EQ(CP_CLIP_SET(pic, 0, CP_CLIP_PICT), 1);   // the size argument is not used
    uint32_t size = 0;
    auto *back = static_cast<CP_PICTURE *>(CP_CLIP_GET(&size, CP_CLIP_PICT));
    ASSERT_NE(back, nullptr);
    ASSERT_NE(back, pic);
    EXPECT_EQ(size, 12u + 3 * 2 * 4);   // the whole picture: head and pixels
    EXPECT_EQ(back->width, 3);
    EXPECT_EQ(back->height, 2);
    EXPECT_EQ(back->frame.top, -5);
    EXPECT_EQ(back->frame.right, 13);
    EXPECT_EQ(std::memcmp(back->pixels, pic->pixels, 24), 0);
    // Two separate pictures by now, so each needs its own disposal.
    DISPOSEPICTURE(back);
    DISPOSEPICTURE(pic);
}

TEST_F(Clipboard, TextGoesToTheDesktopAsUtf8WithLineFeeds)
{
    CP_CLIP_CLEAR();
    // On the way out, E9 becomes C3 A9 and 80 becomes the euro sign's three bytes. A lone CR and a
    // CR LF pair each turn into one line feed.
    CP_CLIP_SET("caf\xE9\r\x80 1\r\n2", 11, CP_CLIP_TEXT);
    EXPECT_EQ(desktop(), "caf\xC3\xA9\n\xE2\x82\xAC 1\n2");
    EXPECT_EQ(getText(), "caf\xE9\r\x80 1\r\n2") << "our own text stays as it was put";

    // Only text goes out; clearing empties the desktop's clipboard too.
    const CP_RGB colour{1, 2, 3};
    CP_CLIP_CLEAR();
    CP_CLIP_SET(&colour, 6, CP_CLIP_RGBC);
    EXPECT_EQ(desktop(), "");
    EXPECT_EQ(CP_CLIP_HAS_FLAVOR(CP_CLIP_TEXT), 0);
    EXPECT_EQ(CP_CLIP_HAS_FLAVOR(CP_CLIP_RGBC), 1);
}

TEST_F(Clipboard, TextFromAnotherProgramReplacesTheStore)
{
    const CP_RGB colour{1, 2, 3};
    CP_CLIP_CLEAR();
    CP_CLIP_SET(&colour, 6, CP_CLIP_RGBC);
    struct Case { const char *what, *desktop, *want; };
    // Coming in, CR LF and LF both become a single CR. A character the code page lacks gives one
    // question mark however many bytes it had: the arrow has three, the emoji four.
    const Case cases[] = {
        {"Latin 1 and line ends", "\xC3\xBC" "ber\r\nzwei\ndrei", "\xFC" "ber\rzwei\rdrei"},
        {"outside the code page", "a\xE2\x86\x92" "b\xF0\x9F\x98\x80", "a?b?"},
        {"malformed bytes are dropped", "a\x80\xC3", "a?"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        gPLAT_DISPLAY->setClipboardText(c.desktop);
        // Asked before any text is fetched, so the flavour query alone must notice the desktop's
        // new text and drop the colour.
        EXPECT_EQ(CP_CLIP_HAS_FLAVOR(CP_CLIP_RGBC), 0);
        EXPECT_EQ(getText(), c.want);
    }
    // Emptying the desktop's clipboard from outside also removes the text taken from it.
    gPLAT_DISPLAY->setClipboardText("");
    EXPECT_EQ(CP_CLIP_HAS_FLAVOR(CP_CLIP_TEXT), 0);
}

}  // namespace
