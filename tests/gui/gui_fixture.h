/*
 * gui_fixture.h -- helpers of the gui tests: a display that counts beeps,
 * small buffers drawn as text, and a fixed-width text engine.
 */
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "core/message.h"
#include "gui/gdi.h"
#include "gui/pixels.h"
#include "platform/display.h"
#include "support/support.h"

inline int gBeeps = 0;
inline const PLAT_DISPLAY kBeepCounter = [] {
    PLAT_DISPLAY d = gPLAT_HEADLESS;
    d.beep = [] { gBeeps++; };
    return d;
}();

// Every character 6 pixels wide; 9 above and 3 below the baseline; a drawn
// character is a 6 x 1 bar on its baseline.
inline RAS_TEXT_HANDLERS fixedWidthEngine(void)
{
    return {
        [](const RAS_PORT *, const uint8_t *, int32_t len) { return 6 * len; },
        [](RAS_PORT *p, const uint8_t *, int32_t len) {
            const uint8_t bar[6] = {255, 255, 255, 255, 255, 255};
            for (int32_t i = 0; i < len; i++) RAS_BLEND_SPAN(p, p->penLoc.h + 6 * i, p->penLoc.v, bar, 6);
            p->penLoc.h = int16_t(p->penLoc.h + 6 * len);
        },
        [](const RAS_PORT *, int16_t *a, int16_t *d, int16_t *w, int16_t *l) { *a = 9; *d = 3; *w = 6; *l = 0; },
    };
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
