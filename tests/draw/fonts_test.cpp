// Fonts: the sorted table, lookups, heights, and measuring and drawing
// with DejaVu (installed with the project, so metrics are the same
// everywhere).
#include "gui_fixture.h"

#include "core/strings.h"
#include "draw/draw.h"
#include "draw/fonts.h"

#include <fontconfig/fontconfig.h>

using Fonts = GuiBuffer;

TEST_F(Fonts, TableIsSortedAndLookupsFallBack)
{
    const CPFONT *sans = CP_FONTS_FIND_BY_NAME(TEST_PSTR("dEjAvU sAnS"));
    ASSERT_NE(sans, nullptr);
    ASSERT_GT(gFONT_COUNT, 0u);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(sans->name + 1), sans->name[0]), "DejaVu Sans");
    for (uint32_t i = 1; i < gFONT_COUNT; i++) EXPECT_LE(STR_COMPARE(gFONTS[i - 1].name, gFONTS[i].name), 0);

    uint16_t index = 77;
    EXPECT_EQ(CP_FONTS_FIND_BY_NAME_INDEX(TEST_PSTR("DejaVu Sans"), &index), sans);
    EXPECT_EQ(&gFONTS[index], sans);
    EXPECT_EQ(CP_FONTS_FIND_BY_NAME_INDEX(TEST_PSTR("No Such Font 42"), &index), gFONTS);
    EXPECT_EQ(index, 0);
    index = 77;
    EXPECT_EQ(CP_FONTS_FIND_BY_NAME_INDEX(TEST_PSTR(""), &index), gFONTS);
    EXPECT_EQ(index, 77);   // an empty name leaves the index alone
    EXPECT_EQ(CP_FONTS_FIND_BY_NAME(nullptr), gFONTS);

    EXPECT_EQ(CP_FONTS_GET_HEIGHT(nullptr, 10), 12);
    EXPECT_EQ(CP_FONTS_GET_HEIGHT(nullptr, 9), 10);
    EXPECT_EQ(CP_FONTS_SELECT(nullptr), nullptr);   // no chooser registered
}

TEST_F(Fonts, MeasureAndDrawWithDejaVu)
{
    make(60, 20);
    GDI_SET_TEXT_SPECS(&g, TEST_PSTR("DejaVu Sans"), 0, 12);
    EXPECT_EQ(GDI_GET_TEXT_WIDTH(&g, TEST_PSTR("Hello")), 29);
    EXPECT_EQ(GDI_GET_TEXT_WIDTH(&g, TEST_PSTR("")), 0);
    EXPECT_EQ(CP_FONTS_GET_HEIGHT(CP_FONTS_FIND_BY_NAME(g.fontName), 12), 15);
    GDI_SET_TEXT_SPECS(&g, nullptr, 1, 12);   // bold is wider
    EXPECT_GT(GDI_GET_TEXT_WIDTH(&g, TEST_PSTR("Hello")), 29);
    GDI_SET_TEXT_SPECS(&g, nullptr, 0, 12);
    GDI_SET_TEXT_SPECS(&g, TEST_PSTR("No Such Font 42"), 0, 12);   // falls back to the first font
    EXPECT_EQ(std::string(reinterpret_cast<char *>(g.fontName + 1), g.fontName[0]), "No Such Font 42");
    GDI_SET_TEXT_SPECS(&g, TEST_PSTR("DejaVu Sans"), 0, 12);

    DRW_MOVETO(&g, 2, 14);
    DRW_STRING(&g, TEST_PSTR("H"));
    EXPECT_EQ(g.penPos.h, 2 + GDI_GET_TEXT_WIDTH(&g, TEST_PSTR("H")));
    // The H's stems stand on the baseline, inside its advance.
    int ink = 0;
    for (int y = 0; y < 20; y++)
        for (int x = 0; x < 60; x++) {
            if (rgb(x, y) == 0xFFFFFF) continue;
            ink++;
            EXPECT_TRUE(y < 14 && y >= 14 - 10 && x >= 2 && x < 2 + 10) << x << "," << y;
        }
    EXPECT_GT(ink, 10);
}

// At 288 pixels per inch a 12-point H is made 48 pixels tall, not
// stretched from 12: its stems stand on the baseline's pixel row, its
// edges at any pixel, and the pen moves by its width in points.
TEST_F(Fonts, TextAtAResolutionIsMadeAtItsPixelSize)
{
    make(80, 80);
    RAS_SET_RESOLUTION(g.port, 288);
    GDI_SET_TEXT_SPECS(&g, TEST_PSTR("DejaVu Sans"), 4, 12);   // underlined
    const int16_t width = GDI_GET_TEXT_WIDTH(&g, TEST_PSTR("H"));
    DRW_MOVETO(&g, 2, 14);
    DRW_STRING(&g, TEST_PSTR("H"));
    EXPECT_EQ(g.penPos.h, 2 + width);
    int top = 80, bottom = 0, offGrid = 0;
    for (int y = 0; y < 80; y++)
        for (int x = 0; x < 80; x++) {
            if (rgb(x, y) == 0xFFFFFF) continue;
            EXPECT_TRUE(x >= 8 && x < (2 + width) * 4 && y < 16 * 4) << x << "," << y;
            if (y >= 14 * 4) continue;   // the underline, rows 60..63
            top = std::min(top, y);
            bottom = std::max(bottom, y + 1);
            if (rgb(x - 1, y) == 0xFFFFFF && x % 4) offGrid++;
        }
    EXPECT_EQ(bottom, 14 * 4) << "on the baseline";
    EXPECT_GT(bottom - top, 30) << "a cap height of about 9 points";
    EXPECT_GT(offGrid, 0) << "edges between the corners of the points";
    EXPECT_EQ(rgb(10, 60), 0u) << "the underline one point below the baseline";
}

TEST_F(Fonts, PixelSizeIsCapped)
{
    make(60, 20);
    GDI_SET_TEXT_SPECS(&g, TEST_PSTR("DejaVu Sans"), 0, CP_FONTS_MAX_PIXELS);
    const int32_t capped = GDI_GET_TEXT_WIDTH(&g, TEST_PSTR("W"));
    EXPECT_GT(capped, 100);
    GDI_SET_TEXT_SPECS(&g, nullptr, 0, 65292);
    EXPECT_EQ(GDI_GET_TEXT_WIDTH(&g, TEST_PSTR("W")), capped);
    EXPECT_TRUE(CP_FONTS_KNOWN(0));
    EXPECT_TRUE(CP_FONTS_KNOWN(int16_t(gFONT_COUNT)));
    EXPECT_FALSE(CP_FONTS_KNOWN(int16_t(gFONT_COUNT + 1)));
    EXPECT_FALSE(CP_FONTS_KNOWN(-3));
}

// The Mac face names stand for installed free faces of their kind: the
// family's spacing and name as fontconfig reports them, not as the table
// says; an installed family of its own name is found as itself.
TEST_F(Fonts, MacFaceNamesDrawWithAFaceOfTheirKind)
{
    struct Case {
        const char *mac;
        bool mono, serif, bold;
    };
    const Case cases[] = {
        {"Helvetica", false, false, false}, {"Geneva", false, false, false}, {"Chicago", false, false, true},
        {"Monaco", true, false, false},     {"Courier", true, false, false}, {"Times", false, true, false},
    };
    for (const Case &c : cases) {
        const CPFONT *f = CP_FONTS_FIND_BY_NAME(TEST_PSTR(c.mac));
        ASSERT_NE(f, nullptr) << c.mac;
        EXPECT_EQ(std::string(reinterpret_cast<const char *>(f->name + 1), f->name[0]), c.mac);
        uint16_t style = 0;
        const std::string family = CP_FONTS_FAMILY(f->number, &style);
        EXPECT_EQ(style & 1, c.bold ? 1 : 0) << c.mac;
        FcPattern *p = FcNameParse(reinterpret_cast<const FcChar8 *>(family.c_str()));
        FcObjectSet *os = FcObjectSetBuild(FC_FAMILY, FC_SPACING, nullptr);
        FcFontSet *set = FcFontList(nullptr, p, os);
        ASSERT_TRUE(set && set->nfont > 0) << c.mac << " -> " << family << " is not installed";
        int spacing = FC_PROPORTIONAL;
        FcPatternGetInteger(set->fonts[0], FC_SPACING, 0, &spacing);
        EXPECT_EQ(spacing == FC_MONO, c.mono) << c.mac << " -> " << family;
        const bool serif = family.find("Serif") != std::string::npos || family.find("Roman") != std::string::npos;
        EXPECT_EQ(serif, c.serif) << c.mac << " -> " << family;
        FcFontSetDestroy(set);
        FcObjectSetDestroy(os);
        FcPatternDestroy(p);
    }
    // Geneva and Helvetica measure as the sans face, not as the first family.
    make(80, 20);
    GDI_SET_TEXT_SPECS(&g, TEST_PSTR("Helvetica"), 0, 12);
    const int16_t helvetica = GDI_GET_TEXT_WIDTH(&g, TEST_PSTR("Hello iiii"));
    GDI_SET_TEXT_SPECS(&g, TEST_PSTR(CP_FONTS_FAMILY(CP_FONTS_FIND_BY_NAME(TEST_PSTR("Helvetica"))->number, nullptr)),
                       0, 12);
    EXPECT_EQ(GDI_GET_TEXT_WIDTH(&g, TEST_PSTR("Hello iiii")), helvetica);
    // A family installed under its own name is itself, not a stand-in.
    const CPFONT *mono = CP_FONTS_FIND_BY_NAME(TEST_PSTR("DejaVu Sans Mono"));
    ASSERT_NE(mono, nullptr);
    EXPECT_STREQ(CP_FONTS_FAMILY(mono->number, nullptr), "DejaVu Sans Mono");
}

// A string cut to its room ends in an ellipsis and fits; one that fits is
// drawn whole.
TEST_F(Fonts, StringFitCutsWithAnEllipsis)
{
    make(200, 20);
    GDI_SET_TEXT_SPECS(&g, TEST_PSTR("DejaVu Sans"), 0, 12);
    struct Case {
        const char *text;
        int16_t room;
        bool cut;
    };
    for (const Case &c : {Case{"Hello", 100, false}, Case{"Listening TCP/IP Nr", 60, true}, Case{"ab cd", 1, true}}) {
        DRW_MOVETO(&g, 10, 14);
        gSTRCAPSTATE = 1;
        DRW_STRING_FIT(&g, TEST_PSTR(c.text), int16_t(10 + c.room));
        const std::string drawn(reinterpret_cast<const char *>(gSTRCAP + 1), gSTRCAP[0]);
        if (!c.cut) {
            EXPECT_EQ(drawn, c.text);
            continue;
        }
        ASSERT_FALSE(drawn.empty()) << c.text;
        EXPECT_EQ(uint8_t(drawn.back()), 0x85) << c.text;
        EXPECT_EQ(std::string(c.text).rfind(drawn.substr(0, drawn.size() - 1), 0), 0u) << drawn;
        if (drawn.size() > 1) {
            EXPECT_LE(g.penPos.h, 10 + c.room) << drawn;
        }
    }
}
