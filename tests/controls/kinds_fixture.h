/*
 * kinds_fixture.h -- the controls' window tests: the window world of the
 * gui tests with the real element kinds registered, DejaVu fonts in the
 * appearance's font roles, and helpers that press and read elements.
 */
#pragma once
#include "controls/controls.h"
#include "core/strings.h"
#include "gui/dialog.h"
#include "gui/elemvalue.h"
#include "gui/focus.h"
#include "gui/menu.h"
#include "gui/wind_fixture.h"

struct KindsTest : WindTest {
    void SetUp() override
    {
        WindTest::SetUp();
        static const char *const kFonts[5] = {"DejaVu Sans", "DejaVu Sans", "DejaVu Sans Mono", "DejaVu Sans",
                                              "DejaVu Sans"};
        static const uint16_t kSizes[5] = {10, 11, 10, 10, 12};
        for (int i = 0; i < 5; i++) {
            STR_C2P(kFonts[i], ap.fontName[i]);
            ap.fontSize[i] = kSizes[i];
        }
        ap.face = {0xCCCC, 0xCCCC, 0xCCCC};
        ap.running = 1;
        ap.foreground = 1;
        _CP_MENU_INIT();
        CP_CONTROLS_REGISTER();
    }
    void TearDown() override
    {
        // One by one: the exit path frees elements without their kill
        // message, which would leave the kinds' records behind.
        for (CPWIND *w = gWINDLIST; w; w = gWINDLIST) {
            while (w && (w->flags & CP_WIND_F_PANE)) w = w->next;
            if (!w) break;
            CP_WIND_KILL(w);
        }
        _CP_WIND_KILL_ALL();
        _CP_MENU_KILL();
        ap.running = 0;
        PLAT_FLUSH_EVENTS();
        WindTest::TearDown();
    }
    // A shown document window of 300 x 200 at (100, 100).
    static CPWIND *window(void)
    {
        CPWIND *w = plainWindow(CP_VIEW_K_DOCUMENT);
        CP_VIEW_SET_SIZE(w->view, 300, 200, 0);
        CP_VIEW_SET_POS_EXTENDED(w->view, 100, 100, 0);
        CP_WIND_SHOW(w);
        return w;
    }
    static CPELEMENT *add(CPWIND *w, uint32_t type, uint16_t index, CP_RECT r, const char *title = "")
    {
        uint8_t t[256];
        STR_C2P(title, t);
        return CP_ELEMENT_ADD(w, type, index, &r, 0, t, nullptr);
    }
    static CP_POINT centre(const CPELEMENT *e)
    {
        return {int16_t((e->rect.top + e->rect.bottom) / 2), int16_t((e->rect.left + e->rect.right) / 2)};
    }
    static void mouse(const CPWIND *w, PLAT_EVENT_KIND kind, CP_POINT local)
    {
        const CP_POINT g = global(w, local.v, local.h);
        PLAT_HL_MOUSE(kind, g.v, g.h, kind == PLAT_EV_MOUSE_MOVE ? 0 : 1, 0);
    }
    // The messages of one window from `first` on, without idles and cursors.
    static std::vector<int16_t> told(const CPWIND *w)
    {
        std::vector<int16_t> out;
        for (int16_t m : msgsOf(w))
            if (m != CP_WM_IDLE && m != CP_WM_CURSOR && m != CP_WM_PREHIT && m != CP_WM_FOCUSIN &&
                m != CP_WM_FOCUSOUT && m != CP_WM_ACTIVATE && m != CP_WM_DEACTIVATE && m != CP_WM_TOP &&
                m != CP_WM_NOTTOP && m != CP_WM_UPDATE)
                out.push_back(m);
        return out;
    }
    // A pen's colour as a desktop pixel.
    static uint32_t penPixel(uint32_t role, uint32_t state)
    {
        CP_RGB c{};
        CP_PEN_GET_ATTRIB(gVIEWPENS[3 * role + state], CP_PEN_A_COLOR, &c);
        return (uint32_t(c.red >> 8) << 16) | (uint32_t(c.green >> 8) << 8) | (c.blue >> 8);
    }
    static uint32_t pixel(const CPWIND *w, int16_t v, int16_t h)
    {
        const CP_POINT g = global(w, v, h);
        return PLAT_HL_PIXEL(g.v, g.h) & 0xFFFFFF;
    }
};
