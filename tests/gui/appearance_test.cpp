// The drawing half of applying the appearance: face shades, the field
// colour fade by text lightness, each look's fifth shade, and the views
// recoloured through the core's call.
#include "gui/appearance.h"

#include <gtest/gtest.h>

#include "draw/gdi.h"
#include "gui/gui.h"
#include "wind_fixture.h"

namespace {

bool sameRGB(const CP_RGB &a, const CP_RGB &b)
{
    return a.red == b.red && a.green == b.green && a.blue == b.blue;
}

class Appearance : public WindTest {
protected:
    void SetUp() override
    {
        WindTest::SetUp();
        gMACOS->sysVersion = 0x1040;
        gCP_CORE_HANDLERS.appearanceApply = _CP_APBE_APPE_APPLY_GUI;
        CP_APBE_APPE_DEFAULT(&a);
    }
    CP_APBE_APPE a{};
};

TEST_F(Appearance, FaceShadesAndFifthShadeByLook)
{
    a.face = {40000, 20000, 60000};
    a.altFace = {111, 222, 333};
    const int32_t pct[6] = {33, 86, 93, 61, 73, 86};
    CP_RGB faded[6];
    for (int i = 0; i < 6; i++) GDI_FADE_RGB(&a.face, &faded[i], pct[i]);
    EXPECT_EQ(faded[0].red, 13200);   // 33 % of the face, not another slot's
    struct Case { uint16_t look; CP_RGB fifth; };
    const Case cases[] = {
        {1, faded[4]}, {2, a.altFace}, {3, {45055, 45055, 45055}},
        {4, {65535, 65535, 65535}}, {5, faded[4]}, {6, faded[4]},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.look);
        a.look = c.look;
        CP_APBE_APPE_APPLY(&a);
        for (int i = 0; i < 6; i++)
            EXPECT_TRUE(sameRGB(ap.faceShade[i], i == 4 ? c.fifth : faded[i])) << "shade " << i + 1;
    }
}

TEST_F(Appearance, FieldColourFadedAwayFromTheText)
{
    a.field = {30000, 40000, 20000};
    const CP_RGB lighter = {45000, 60000, 30000}, darker = {15000, 20000, 10000};
    struct Case { const char *what; CP_RGB text; CP_RGB field, field2; };
    const Case cases[] = {
        {"black text: the first field is lighter", {0, 0, 0}, lighter, a.field},
        {"lightness 50 counts as dark", {32767, 32767, 32767}, lighter, a.field},
        {"white text: the second field is darker", {65535, 65535, 65535}, a.field, darker},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        a.text = c.text;
        CP_APBE_APPE_APPLY(&a);
        EXPECT_TRUE(sameRGB(ap.field, c.field)) << ap.field.red << " " << ap.field.green << " " << ap.field.blue;
        EXPECT_TRUE(sameRGB(ap.field2, c.field2)) << ap.field2.red << " " << ap.field2.green << " " << ap.field2.blue;
    }
    a.field = {50000, 50000, 50000};   // 150 % stops at white
    a.text = {0, 0, 0};
    CP_APBE_APPE_APPLY(&a);
    EXPECT_TRUE(sameRGB(ap.field, {65535, 65535, 65535}));
}

TEST_F(Appearance, ViewsRecolouredAndRedrawn)
{
    CPWIND *w = plainWindow();
    CP_WIND_SHOW(w);
    a.look = 1;
    a.face = {0, 65535, 0};   // the erase colour is shade 5: 73 % green
    a.text = {65535, 0, 0};
    CP_APBE_APPE_APPLY(&a);
    CP_RGB erase;
    GDI_FADE_RGB(&a.face, &erase, 73);
    const uint32_t want = (uint32_t(erase.red >> 8) << 16) | (uint32_t(erase.green >> 8) << 8) | (erase.blue >> 8);
    CPGDI *g = &w->view->gdi;
    EXPECT_EQ(RAS_GET_PIXEL(g->port, g->bounds.right / 2, g->bounds.bottom / 2) & 0xFFFFFF, want);
    // The text pen of part 8 in the active state follows the text colour.
    ASSERT_NE(gVIEWPENS[3 * 8 + 1], nullptr);
    EXPECT_TRUE(sameRGB(gVIEWPENS[3 * 8 + 1]->attr.color, a.text));
}

TEST(AppearanceRegister, GuiTakesTheCoreCall)
{
    TEST_RESET_CORE();
    CP_GUI_REGISTER();
    EXPECT_EQ(gCP_CORE_HANDLERS.appearanceApply, &_CP_APBE_APPE_APPLY_GUI);
    EXPECT_EQ(gCP_CORE_HANDLERS.fontInstalled, &_CP_APBE_FONT_INSTALLED);
    // the lookup answers the first font for an unknown name: not installed
    EXPECT_EQ(_CP_APBE_FONT_INSTALLED(TEST_PSTR("DejaVu Sans")), 1);
    EXPECT_EQ(_CP_APBE_FONT_INSTALLED(TEST_PSTR("No Such Font Here")), 0);
    EXPECT_EQ(_CP_APBE_FONT_INSTALLED(TEST_PSTR("")), 0);
    TEST_RESET_CORE();
}

}  // namespace
