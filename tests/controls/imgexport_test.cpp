// The image export settings dialog: sizes kept consistent when a field is
// left, the pixel formats each file format can write, the movie layer's
// formats offered by its level, and the settings handed back only on OK.
#include "controls/imgexport.h"

#include <cmath>

#include "controls/popup.h"
#include "controls/textfield.h"
#include "gui/elemvalue.h"
#include "gui/focus.h"
#include "gui/menu.h"
#include "gui/menumgr.h"
#include "gui/view.h"
#include "gui_world.h"
#include "platform/movielib.h"

namespace {

// Every test starts from a 640 x 480 source in pixel format 6 and all-zero settings, so the dialog
// has to supply its own defaults unless a test fills the settings first.
struct ImageExportTest : GuiWorld {
    CP_IMAGE_SOURCE source{640, 480, 6};
    CP_IMAGE_EXPORT_SETTINGS settings{};
    void TearDown() override
    {
        // The probe is a global that one test replaces with a lambda; putting it back here covers
        // a test that stops early, so no later test sees a made-up level.
        gQT_LEVEL_PROBE = _QT_LEVEL;
        GuiWorld::TearDown();
    }
    static N_TN *field(uint16_t index) { return N_TN_OF(element(dialog(), index)); }
    static N_PU *popup(uint16_t index)
    {
        CPELEMENT *e = element(dialog(), index);
        return e ? static_cast<N_PU *>(e->control) : nullptr;
    }
    // -1 stands for a missing field, so a closed dialog shows up as a failed comparison and not as
    // a null access.
    static double value(uint16_t index) { return field(index) ? field(index)->value : -1; }
    static std::string text(uint16_t index)
    {
        uint8_t t[256] = {};
        if (field(index)) N_TN_GETTEXT(field(index), t);
        return pstr(t);
    }
    // Types over the field's text and tabs on (the field loses the focus).
    static void enter(uint16_t index, const char *typed)
    {
        // The focus has to be in the field before the Tab (key 9), because losing it is what
        // triggers the recalculation. The scripts read the results only after an empty step, which
        // gives the key time to be handled.
        CP_WIND_SETFOCUS(dialog(), index);
        uint8_t t[64];
        STR_C2P(typed, t);
        N_TN_SETTEXT(field(index), t);
        PLAT_HL_KEY(9, 0, 0);
    }
    // Posts a click on pop-up `index` that lets go on item `item` of its menu.
    static void choose(uint16_t index, int16_t item)
    {
        CPWIND *w = dialog();
        N_PU *pu = popup(index);
        // A failed ASSERT leaves only this helper, not the calling step; the test then fails on
        // the choice that was never made.
        ASSERT_NE(pu, nullptr);
        CPELEMENT *e = pu->element;
        const CP_POINT l{e->rect.top, e->rect.left};
        CP_POINT box{};
        CP_VIEW_LOCAL_TO_GLOBAL_POINT(w->view, &l, &box);
        CP_RECT shown{}, it{};
        // The menu opens with its current item lying over the box. The first call measures that
        // item with the menu placed at 0, and the second places the menu so that the two line up:
        // with the current item at 40 and the box at 200, the menu's top is at 160.
        ASSERT_TRUE(MM_ITEM_RECT(pu->menu->osMenu, int16_t(e->value), 0, 0, &shown));
        ASSERT_TRUE(MM_ITEM_RECT(pu->menu->osMenu, item, int16_t(box.v - shown.top), box.h, &it));
        const int16_t v = int16_t((it.top + it.bottom) / 2), h = int16_t(it.left + 20);
        PLAT_HL_MOUSE(PLAT_EV_MOUSE_DOWN, int16_t(box.v + 5), int16_t(box.h + 5), 1, 0);
        PLAT_HL_MOUSE(PLAT_EV_MOUSE_MOVE, v, h, 1, 0);
        PLAT_HL_MOUSE(PLAT_EV_MOUSE_UP, v, h, 1, 0);
    }
    static uint32_t enabledItems(N_PU *pu, int32_t last)
    {
        // Bit n stands for item n and bit 0 stays clear, so items 2, 4, 5, 6, 7 and 9 give 0x2F4.
        // The last item must stay below 32.
        uint32_t bits = 0;
        for (int32_t i = 1; i <= last; i++)
            if (CP_MENU_GET_ITEM_ENABLE(pu->menu, i)) bits |= 1u << i;
        return bits;
    }
};

TEST_F(ImageExportTest, LeavingAFieldKeepsWidthHeightAndScaleConsistent)
{
    // The steps are lambdas without captures, so they can hand results to the test only through
    // statics.
    static double h1, s1, w2, s2, w3, h3;
    static std::string scaleText;
    play({[] {},
          [] { enter(7, "320"); },   // keep proportions on
          [] {},
          [] {
              // Half of 640 makes the scale 50 %, and the height follows to 240.
              h1 = value(8);
              s1 = value(13);
              CP_WIND_HIT_ELEMENT(dialog(), 14);   // off
              enter(8, "100");
          },
          [] {},
          [] {
              // With the switch off only the scale follows the height: 100 of 480 is 20.83 %,
              // while the width keeps its 320.
              w2 = value(7);
              s2 = value(13);
              scaleText = text(13);
              enter(13, "200");   // whatever the switch says
          },
          [] {},
          [] {
              // The scale applies to the source's size and not to the fields' 320 x 100, so 200 %
              // gives 1280 x 960.
              w3 = value(7);
              h3 = value(8);
              CP_WIND_HIT_ELEMENT(dialog(), 1);
          }});
    ASSERT_EQ(CP_IMAGE_EXT_DLG(&source, &settings), 1);
    EXPECT_EQ(h1, 240);
    EXPECT_EQ(s1, 50);
    EXPECT_EQ(w2, 320) << "without the switch the width stays";
    EXPECT_NEAR(s2, 20.83, 0.01);
    EXPECT_EQ(scaleText.substr(0, 5), "20.83");
    EXPECT_EQ(w3, 1280);
    EXPECT_EQ(h3, 960);
    EXPECT_EQ(settings.width, 1280);
    EXPECT_EQ(settings.height, 960);
    // Never chosen here: the pixel format comes from the source, and 3 is the default file format.
    EXPECT_EQ(settings.pixelFormat, 6);
    EXPECT_EQ(settings.fileFormat, 3);
}

TEST_F(ImageExportTest, OkStoresTheChoicesCancelOnlyTheDefaults)
{
    // A marker in a field that belongs to the caller; it must come through both the cancelled and
    // the confirmed run.
    settings.callerWord = 0xCAFEF00Du;
    play({[] {},
          [] {
              // Two edits that differ from the defaults, so a cancel that leaked them would show.
              enter(7, "1001");
              N_PU_SETVAL(popup(9), 2);
          },
          [] { CP_WIND_HIT_ELEMENT(dialog(), 2); }});
    ASSERT_EQ(CP_IMAGE_EXT_DLG(&source, &settings), 0);
    // Zero fields took the defaults although the dialog was cancelled.
    EXPECT_EQ(settings.width, 640);
    EXPECT_EQ(settings.height, 480);
    EXPECT_EQ(settings.pixelFormat, 6);
    EXPECT_EQ(settings.fileFormat, 3);
    EXPECT_EQ(settings.source, &source);
    EXPECT_EQ(dialog(), nullptr);

    // OK: a value typed but not left counts; the largest width fits the
    // record's 16 bits instead of wrapping to a negative one.
    settings.pixelFormat = 4;
    play({[] {},
          [] {
              CP_WIND_SETFOCUS(dialog(), 7);
              // 32768 is one above the largest signed 16-bit value. No Tab follows, so OK itself
              // has to fetch the text.
              N_TN_SETTEXT(field(7), TEST_PSTR("32768"));
              CP_WIND_HIT_ELEMENT(dialog(), 1);
          }});
    ASSERT_EQ(CP_IMAGE_EXT_DLG(&source, &settings), 1);
    EXPECT_EQ(settings.width, 32767);
    // OK reads the typed width without rescaling the height.
    EXPECT_EQ(settings.height, 480);
    // Not zero on entry, so it is kept and not replaced by the source's 6.
    EXPECT_EQ(settings.pixelFormat, 4);
    EXPECT_EQ(settings.callerWord, 0xCAFEF00Du);

    // No script is queued for these two calls; they have to return before a dialog opens.
    EXPECT_EQ(CP_IMAGE_EXT_DLG(nullptr, &settings), 0);
    EXPECT_EQ(CP_IMAGE_EXT_DLG(&source, nullptr), 0);
}

// Bits are items of menu 2200 (bit n = item n).
TEST_F(ImageExportTest, FileFormatsOfferTheirPixelFormats)
{
    // `before` is the choice set ahead of the call and `after` the one expected from it. An
    // enabled choice may still move: file format 4 leaves item 2 enabled in 0x2F4, yet 2 becomes
    // 7.
    struct Case { int16_t fileFormat, sourcePixels, before; uint32_t enabled; int16_t after; };
    static const Case cases[] = {
        {1, 6, 3, 0x2FE, 3},    // as it was
        {3, 7, 8, 0x3FE, 8},    // item 8 with a source of format 7
        {4, 6, 2, 0x2F4, 7},
        {7, 7, 2, 0x3F4, 7},
        {5, 6, 1, 0x2D4, 6},
        {6, 6, 1, 0x214, 4},
        {8, 7, 1, 0x044, 6},    // never item 8
        {9, 7, 1, 0x080, 7},
        {11, 1, 1, 0x3FE, 7},
        {20, 1, 2, 0x3FE, 7},
    };
    static uint32_t got[std::size(cases)];
    static int16_t value[std::size(cases)];
    static uint32_t unchanged[2];
    play({[] {},
          [] {
              N_PU *pu = popup(9);
              for (size_t i = 0; i < std::size(cases); i++) {
                  // All cases share one pop-up, so the choice is set anew each time and does not
                  // carry over from the case before.
                  N_PU_SETVAL(pu, cases[i].before);
                  _CP_IMAGE_EXPORT_DLG_SETUP(pu, cases[i].fileFormat, cases[i].sourcePixels);
                  // Collected now and compared after the dialog has returned, when the pop-up can
                  // no longer be asked.
                  got[i] = enabledItems(pu, 9);
                  value[i] = int16_t(N_PU_GETVAL(pu));
              }
              // Formats 10 and above 20 leave menu and choice alone.
              _CP_IMAGE_EXPORT_DLG_SETUP(pu, 9, 1);
              _CP_IMAGE_EXPORT_DLG_SETUP(pu, 10, 1);
              unchanged[0] = enabledItems(pu, 9);
              _CP_IMAGE_EXPORT_DLG_SETUP(pu, 21, 1);
              unchanged[1] = enabledItems(pu, 9);
              CP_WIND_HIT_ELEMENT(dialog(), 2);
          }});
    CP_IMAGE_EXT_DLG(&source, &settings);
    for (size_t i = 0; i < std::size(cases); i++) {
        SCOPED_TRACE(testing::Message() << "file format " << cases[i].fileFormat);
        EXPECT_EQ(got[i], cases[i].enabled);
        EXPECT_EQ(value[i], cases[i].after);
    }
    // File format 9 had narrowed the menu to item 7, which is bit 0x080, so a change made by 10 or
    // 21 would be visible.
    EXPECT_EQ(unchanged[0], 0x080u);
    EXPECT_EQ(unchanged[1], 0x080u);
}

TEST_F(ImageExportTest, ChoosingAFileFormatForcesItsPixelFormat)
{
    static uint16_t pixels, format;
    static uint32_t enabled;
    play({[] {},
          [] { choose(11, 9); },
          [] {},
          [] {
              // A real click went through the pop-up's own change handling here, where the table
              // test calls the setup function directly. Format 9 allows only item 7, so the
              // source's 6 has to give way.
              pixels = N_PU_GETVAL(popup(9));
              format = N_PU_GETVAL(popup(11));
              enabled = enabledItems(popup(9), 9);
              CP_WIND_HIT_ELEMENT(dialog(), 1);
          }});
    ASSERT_EQ(CP_IMAGE_EXT_DLG(&source, &settings), 1);
    EXPECT_EQ(format, 9);
    EXPECT_EQ(pixels, 7);
    EXPECT_EQ(enabled, 0x080u);
    EXPECT_EQ(settings.fileFormat, 9);
    EXPECT_EQ(settings.pixelFormat, 7);
}

TEST_F(ImageExportTest, MovieLayerFormatsFollowItsLevel)
{
    struct Case { int32_t level; uint32_t offered; };   // bits 10..20 of menu 2201
    // 0x00F800 is items 11 to 15 and 0x1FF800 items 11 to 20; item 10 is not offered at any level.
    const Case cases[] = {{0, 0}, {3, 0x00F800}, {4, 0x1FF800}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.level);
        static int32_t level;
        static uint32_t offered;
        // Assigned and not initialised, because a static's initialiser would run only for the
        // first case.
        level = c.level;
        gQT_LEVEL_PROBE = [] { return level; };
        EXPECT_EQ(QT_INSTALLED(), c.level >= 3 ? 1 : 0);
        EXPECT_EQ(QT_4_INSTALLED(), c.level >= 4 ? 1 : 0);
        // The previous round stored its defaults even though it was cancelled.
        settings = {};
        play({[] {},
              [] {
                  // The mask keeps bits 10 to 20 and drops the items that do not depend on the
                  // movie layer.
                  offered = enabledItems(popup(11), 20) & 0x1FFC00u;
                  CP_WIND_HIT_ELEMENT(dialog(), 2);
              }});
        CP_IMAGE_EXT_DLG(&source, &settings);
        EXPECT_EQ(offered, c.offered);
    }
    // This machine's libraries: whatever they offer, the later level
    // implies the first.
    gQT_LEVEL_PROBE = _QT_LEVEL;
    EXPECT_TRUE(!QT_4_INSTALLED() || QT_INSTALLED());
}

TEST_F(ImageExportTest, ASourceWithoutSizeLeavesTheSizesAlone)
{
    source = {0, 0, 7};
    static double w, s;
    play({[] {},
          [] { enter(7, "320"); },
          [] {},
          [] {
              w = value(7);
              // With a source size of 0 there is nothing to scale against, so the scale keeps its
              // 100.
              s = value(13);
              CP_WIND_HIT_ELEMENT(dialog(), 1);
          }});
    ASSERT_EQ(CP_IMAGE_EXT_DLG(&source, &settings), 1);
    EXPECT_EQ(w, 320);
    EXPECT_EQ(s, 100);
    EXPECT_EQ(settings.width, 320);
    // A height of 0 is handed back as 1, the smallest size.
    EXPECT_EQ(settings.height, 1);
    EXPECT_EQ(settings.pixelFormat, 7);
}

}  // namespace
