/*
 * controls_fixture.h -- the controls tests' world: the window tests' headless
 * screen and recording hooks, with menus, panes, focus, element values, a
 * known font and every control registered.
 */
#pragma once
#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "controls/controls.h"
#include "core/message.h"
#include "core/strings.h"
#include "gui/elemvalue.h"
#include "gui/focus.h"
#include "gui/menu.h"
#include "gui/pane.h"
#include "gui/wind_fixture.h"

class ControlsTest : public WindTest {
protected:
    void SetUp() override
    {
        WindTest::SetUp();
        ASSERT_EQ(CP_RES_LOAD_FOLDER(TEST_DATA_DIR "/controls"), 1);
        for (int i = 0; i < 2; i++) {
            STR_C2P("DejaVu Sans", ap.fontName[i]);
            ap.fontSize[i] = uint16_t(i ? 10 : 12);
        }
        ap.face = {0xEEEE, 0xEEEE, 0xEEEE};
        gMACOS->sysVersion = 0x1000;
        _CP_ELEMENT_VALUES_INIT();
        _CP_FOCUS_INIT();
        _CP_PANE_INIT();
        _CP_MENU_INIT();
        CP_CONTROLS_REGISTER();
        drain();
    }
    void TearDown() override
    {
        // One by one, so that every element gets its kill message.
        for (CPWIND *w = gWINDLIST; w;) {
            if (w->flags & CP_WIND_F_PANE) {
                w = w->next;
                continue;
            }
            CP_WIND_KILL(w);
            w = gWINDLIST;
        }
        _CP_MENU_KILL();
        gCP_PANE_HANDLERS = {};
        drain();
        WindTest::TearDown();
    }
    static void drain(void)
    {
        while (CP_CORE_MESSAGE_PENDING()) _CP_CORE_ERROR_IDLE();
    }
    // A shown document window of 300 x 200 at (100, 100) with plain
    // elements at the given rectangles (index = position + 1).
    static CPWIND *window(std::initializer_list<CP_RECT> rects)
    {
        CPWIND *w = plainWindow(CP_VIEW_K_DOCUMENT, 0);
        CP_VIEW_SET_SIZE(w->view, 300, 200, 0);
        CP_VIEW_SET_POS_EXTENDED(w->view, 100, 100, 0);
        uint32_t i = 1;
        for (const CP_RECT &r : rects) CP_ELEMENT_ADD(w, CP_ELEMENT_T_PLAIN, i++, &r, 0, nullptr, nullptr);
        CP_WIND_SHOW(w);
        run();
        gWindMsgs.clear();
        return w;
    }
    // The window's messages 35 as (index, a, value) triples.
    static std::vector<std::array<int32_t, 3>> valueReports(const CPWIND *w)
    {
        std::vector<std::array<int32_t, 3>> out;
        for (const WindMsg &m : gWindMsgs)
            if (m.w == w && m.msg == CP_WM_VALUE) out.push_back({m.index, m.a, m.e ? m.e->value : -1});
        return out;
    }
    static uint32_t pixel(const CPWIND *w, int16_t v, int16_t h)
    {
        const CP_POINT g = global(w, v, h);
        return PLAT_HL_PIXEL(g.v, g.h) & 0xFFFFFF;
    }
    static std::string text(const uint8_t *p) { return std::string(reinterpret_cast<const char *>(p + 1), p[0]); }
};
