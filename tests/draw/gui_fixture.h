/*
 * gui_fixture.h -- helpers of the gui tests: a display that counts beeps,
 * small buffers drawn as text, and predictable text in a monospaced face.
 */
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "keld_paths.h"
#include "core/message.h"
#include "draw/gdi.h"
#include "draw/pixels.h"
#include "platform/display.h"
#include "support/support.h"

inline int gBeeps = 0;
inline const PLAT_DISPLAY kBeepCounter = [] {
    PLAT_DISPLAY d = gPLAT_HEADLESS;
    d.beep = [] { gBeeps++; };
    return d;
}();

// Sets the entered context's text to DejaVu Sans Mono (fonts-dejavu-core,
// which the set-up installs) at 10 pixels: every character advances 6,
// ascent 10, descent 3, line height 13. Face bit 4 underlines, so each
// drawn line leaves one fully black row below its baseline, exactly as wide
// as its advance, whatever the glyphs' own anti-aliased edges.
inline void monoText(CPGDI *g, uint16_t face = 4, uint16_t size = 10)
{
    GDI_SET_TEXT_SPECS(g, TEST_PSTR("DejaVu Sans Mono"), face, size);
}

// Base fixture: fresh core state, beeps counted, messages drained.
class GuiTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TEST_RESET_CORE();
        PLAT_DISPLAY_USE(&kBeepCounter);
        gBeeps = 0;
        gOVERIDEGDI = 0;
        gCURGDI = nullptr;
        drain();
    }
    void TearDown() override
    {
        PLAT_DISPLAY_USE(nullptr);
        gOVERIDEGDI = 0;
        gCURGDI = nullptr;
        drain();
    }
    static void drain(void)
    {
        while (CP_CORE_MESSAGE_PENDING()) _CP_CORE_ERROR_IDLE();
    }
};

// A fixture owning one entered 32-bit buffer g, white after make().
class GuiBuffer : public GuiTest {
protected:
    CPGDI g{};
    CPGDISAVE s{};
    void make(uint16_t w, uint16_t h);
    void TearDown() override
    {
        if (g.port) {
            GDI_LEAVE(&g, &s);
            GDI_DISPOSE(&g);
        }
        GuiTest::TearDown();
    }
    uint32_t rgb(int x, int y) { return RAS_GET_PIXEL(g.port, x, y) & 0xFFFFFF; }
};

// A 32-bit buffer as rows of '#' (black), '.' (white) and '?' (other).
inline std::string ascii(const CPGDI &g)
{
    std::string s;
    for (int y = 0; y < g.bounds.bottom; y++) {
        for (int x = 0; x < g.bounds.right; x++) {
            const uint32_t v = RAS_GET_PIXEL(g.port, x, y) & 0xFFFFFF;
            s += v == 0 ? '#' : v == 0xFFFFFF ? '.' : '?';
        }
        s += '\n';
    }
    return s;
}

// Paints a whole buffer white (the new buffer is black).
inline void whiten(CPGDI &g)
{
    CPGDISAVE sv{};
    GDI_ENTER(&g, &sv);
    CP_RGB fore = g.port->fore;
    g.port->fore = {65535, 65535, 65535};
    RAS_PAINT_RECT(g.port, &g.bounds);
    g.port->fore = fore;
    GDI_LEAVE(&g, &sv);
}

// Compares a 32-bit buffer with tests/data/gui/<name>.png (RGB);
// GOLDEN_REGEN=1 rewrites the file from the buffer.
#include <cstdlib>

#include "core/resources.h"
#include "platform/headless.h"

inline void expectGolden(const CPGDI &g, const char *name)
{
    const std::string path = std::string(TEST_DATA_DIR) + "/gui/" + name + ".png";
    const int32_t w = g.bounds.right, h = g.bounds.bottom;
    if (std::getenv("GOLDEN_REGEN")) PLAT_PNG_WRITE_ARGB(path.c_str(), g.pixelBase, w, h, g.rowBytes);
    const std::vector<uint8_t> png = TEST_READ_FILE(path);
    CP_PICTURE *want = CP_PICTURE_FROM_PNG(png.data(), uint32_t(png.size()));
    ASSERT_NE(want, nullptr) << path;
    ASSERT_EQ(want->width, w) << path;
    ASSERT_EQ(want->height, h) << path;
    int bad = 0;
    for (int32_t y = 0; y < h && bad < 5; y++)
        for (int32_t x = 0; x < w && bad < 5; x++) {
            const uint32_t got = RAS_GET_PIXEL(g.port, x, y) & 0xFFFFFF;
            const uint8_t *p = want->pixels + 4 * (size_t(y) * w + x);
            const uint32_t exp = (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
            if (got != exp) {
                ADD_FAILURE() << name << ": pixel (" << x << ", " << y << ") is " << std::hex << got << ", want " << exp;
                bad++;
            }
        }
    DISPOSEPICTURE(want);
}

inline void GuiBuffer::make(uint16_t w, uint16_t h)
{
    ASSERT_EQ(GDI_NEW(&g, w, h, 7, 0), 1);
    whiten(g);
    GDI_ENTER(&g, &s);
}
