/*
 * menus_fixture.h -- the pop-up and tab tests' world: the kinds' window
 * world with pane containers, the test menus of tests/data/controls, the
 * application font at 12 points and a known face colour.
 */
#pragma once
#include <array>
#include <initializer_list>
#include <string>
#include <vector>

#include "keld_paths.h"
#include "core/message.h"
#include "gui/pane.h"
#include "kinds_fixture.h"

struct MenusTest : KindsTest {
    void SetUp() override
    {
        KindsTest::SetUp();
        ASSERT_EQ(CP_RES_LOAD_FOLDER(TEST_DATA_DIR "/controls"), 1);
        ap.fontSize[0] = 12;
        ap.face = {0xEEEE, 0xEEEE, 0xEEEE};
        gMACOS->sysVersion = 0x1000;
        drain();
    }
    void TearDown() override
    {
        drain();
        KindsTest::TearDown();
        gCP_PANE_HANDLERS = {};
    }
    static void drain(void)
    {
        while (CP_CORE_MESSAGE_PENDING()) _CP_CORE_ERROR_IDLE();
    }
    // A shown window with plain elements at the given rectangles (index =
    // position + 1), its messages cleared.
    static CPWIND *window(std::initializer_list<CP_RECT> rects)
    {
        CPWIND *w = KindsTest::window();
        uint16_t i = 1;
        for (const CP_RECT &r : rects) add(w, CP_ELEMENT_T_PLAIN, i++, r);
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
    static std::string text(const uint8_t *p) { return std::string(reinterpret_cast<const char *>(p + 1), p[0]); }
};
