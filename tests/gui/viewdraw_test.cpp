/*
 * viewdraw_test.cpp -- view drawing: golden 3-D frames and grow boxes, the
 * erase by background kind and look, shared background pictures, and
 * drawing once per screen on one and on two screens.
 */
#include "keld_paths.h"
#include "gui/viewdraw.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "draw/gui_fixture.h"
#include "draw/pixels.h"
#include "wind_fixture.h"

namespace {

uint32_t rgbAt(CPGDI *g, int16_t h, int16_t v) { return RAS_GET_PIXEL(g->port, h, v) & 0xFFFFFF; }

// Four frames side by side: raised depth 2, sunken depth 1, raised depth
// 1 outset, and depth 3 without colour (one black ring whatever the depth).
TEST_F(WindTest, ShadowRectGolden)
{
    CPWIND *w = plainWindow();
    CPGDI g{};
    ASSERT_EQ(GDI_NEW(&g, 64, 16, 7, 0), 1);
    CPGDISAVE s{};
    GDI_ENTER(&g, &s);
    CP_VIEW_APPEARANCE_ERASE_RECT_EXT(w->view, &g.bounds, &g);   // face shade 5
    const CP_RECT r[4] = {{2, 2, 14, 14}, {2, 18, 14, 30}, {2, 34, 14, 46}, {2, 50, 14, 62}};
    CP_VIEW_APPEARANCE_SHADOWRECT_EXT(w->view, &r[0], 2, 0, 0, 1, 1, &g);
    CP_VIEW_APPEARANCE_SHADOWRECT_EXT(w->view, &r[1], 1, 1, 0, 1, 1, &g);
    CP_VIEW_APPEARANCE_SHADOWRECT_EXT(w->view, &r[2], 1, 0, 1, 1, 1, &g);
    CP_VIEW_APPEARANCE_SHADOWRECT_EXT(w->view, &r[3], 3, 0, 0, 0, 1, &g);
    CP_VIEW_APPEARANCE_SHADOWRECT_EXT(w->view, &r[0], 0, 1, 0, 1, 1, &g);   // depth 0: nothing
    // Raised: top and left in face shade 1, right in 2, bottom in 3; the
    // inner ring one pixel inside.
    EXPECT_EQ(rgbAt(&g, 5, 2), 0xFFFFFFu);
    EXPECT_EQ(rgbAt(&g, 5, 1), 0xCCCCCCu);
    EXPECT_EQ(rgbAt(&g, 13, 5), 0xDDDDDDu);
    EXPECT_EQ(rgbAt(&g, 5, 13), 0x888888u);
    EXPECT_EQ(rgbAt(&g, 12, 5), 0xDDDDDDu);
    EXPECT_EQ(rgbAt(&g, 5, 12), 0x888888u);
    GDI_LEAVE(&g, &s);
    expectGolden(g, "shadowrect");
    GDI_DISPOSE(&g);
}

TEST_F(WindTest, GrowBoxGolden)
{
    CPWIND *w = CP_WIND_NEW_EXT(0, CP_VIEW_K_DOCUMENT | CP_VIEW_K_GROW, recordingHook, nullptr, 0, nullptr, 0);
    CP_VIEW_SET_SIZE(w->view, 24, 24, 0);
    CP_WIND_SHOW(w);   // front: hilited
    ASSERT_TRUE(w->view->hilited);
    expectGolden(w->view->gdi, "growbox_active");
    CPWIND *front = plainWindow();
    CP_WIND_SHOW(front);   // w loses the hilite and redraws its grow box
    ASSERT_FALSE(w->view->hilited);
    expectGolden(w->view->gdi, "growbox_inactive");
}

TEST_F(WindTest, EraseByBackgroundAndLook)
{
    static uint32_t sAnswer11;
    gWindAction = [](CPWIND *, int16_t msg, int16_t, CPELEMENT *) -> uint32_t {
        return msg == CP_WM_ERASE ? sAnswer11 : 0;
    };
    CPWIND *own = CP_WIND_NEW_EXT(0, CP_VIEW_K_DOCUMENT | CP_VIEW_K_OWNERASE, recordingHook, nullptr, 0, nullptr, 0);
    CP_WIND_SHOW(own);
    CPGDI *g = &own->view->gdi;
    const CP_RECT all = g->bounds;
    for (uint32_t answer : {1u, 0u}) {
        SCOPED_TRACE(answer);
        sAnswer11 = answer;
        CPGDISAVE s{};
        GDI_ENTER(g, &s);
        CP_PEN_SELECT(CP_PEN_GET_STD(0), g);
        DRW_PAINT_RECT(g, &all);
        gWindMsgs.clear();
        CP_VIEW_APPEARANCE_ERASE_RECT_EXT(own->view, &all, nullptr);
        EXPECT_EQ(rgbAt(g, 50, 50), answer ? 0u : 0xCCCCCCu);
        EXPECT_EQ(msgsOf(own), std::vector<int16_t>({CP_WM_ERASE}));
        GDI_LEAVE(g, &s);
    }

    // Look 6: granite on a 32-bit context, face shade 5 on an 8-bit one.
    ap.look = 6;
    CPWIND *w = plainWindow();
    CP_WIND_SHOW(w);
    CPGDI b8{};
    ASSERT_EQ(GDI_NEW(&b8, 8, 8, 4, 0), 1);
    CPGDISAVE s{};
    GDI_ENTER(&w->view->gdi, &s);
    CP_VIEW_APPEARANCE_ERASE_RECT_EXT(w->view, &w->view->gdi.bounds, nullptr);
    const uint32_t granite = rgbAt(&w->view->gdi, 3, 5);
    GDI_LEAVE(&w->view->gdi, &s);
    ASSERT_NE(gVIEWGRANITEPP, nullptr);
    const uint8_t *p = gVIEWGRANITEPP->data + 5 * gVIEWGRANITEPP->rowBytes + 3 * 4;   // tiled from (0, 0)
    EXPECT_EQ(granite, (uint32_t(p[1]) << 16) | (p[2] << 8) | p[3]);
    EXPECT_NE(granite, 0xCCCCCCu);
    GDI_ENTER(&b8, &s);
    CP_VIEW_APPEARANCE_ERASE_RECT_EXT(w->view, &b8.bounds, &b8);
    const CP_RGB c = RAS_PIXEL_TO_RGB(b8.port, RAS_GET_PIXEL(b8.port, 3, 3));
    GDI_LEAVE(&b8, &s);
    EXPECT_EQ(c.red >> 8, 0xCC);
    GDI_DISPOSE(&b8);
}

TEST_F(WindTest, SharedBackgroundPictureOutlivesOneView)
{
    const std::vector<uint8_t> png = TEST_READ_FILE(TEST_DATA_DIR "/../../resources/PICT/2000.png");
    ASSERT_EQ(CP_RES_ADD(CP_FOURCC("PICT"), 5000, png.data(), uint32_t(png.size())), 1);
    CPWIND *a = plainWindow(), *b = plainWindow();
    CP_VIEW_SET_PROPERTY(a->view, 1, 5000, nullptr);
    CP_VIEW_SET_PROPERTY(b->view, 1, 5000, nullptr);
    ASSERT_NE(b->view->bgPicture, nullptr);
    EXPECT_EQ(a->view->bgPicture, b->view->bgPicture);
    CP_VIEW_SET_PROPERTY(a->view, 5, 0, nullptr);
    EXPECT_EQ(a->view->bgKind, 0);
    CP_WIND_SHOW(b);
    CP_VIEW_REFRESH(b->view);   // draws b's picture: a freed one would be caught here
    const uint8_t *px = b->view->bgPicture->pixels;
    EXPECT_EQ(RAS_GET_PIXEL(b->view->gdi.port, 0, 0) & 0xFFFFFF, (uint32_t(px[1]) << 16) | (px[2] << 8) | px[3]);
}

TEST_F(WindTest, DrawingOncePerScreen)
{
    struct Call { int32_t colour; int16_t depth; };
    static std::vector<Call> sCalls;
    sCalls.clear();   // a repeated run starts without the last one's calls
    auto drawer = [](CPVIEW *, int32_t colour, int16_t depth, void *) { sCalls.push_back({colour, depth}); };

    // One screen: no loop; the drawer once with the context's own values.
    CPWIND *w = plainWindow();
    CP_WIND_SHOW(w);
    CP_VIEW_DEVICE_LOOP_STATE st{};
    EXPECT_EQ(CP_VIEW_START_DEVICE_LOOP(&st), 0);
    CP_VIEW_MULTI_MONITOR_DRAW(w->view, CP_RECT{0, 0, 10, 10}, drawer, nullptr);
    ASSERT_EQ(sCalls.size(), 1u);
    EXPECT_EQ(sCalls[0].colour, 1);
    EXPECT_EQ(sCalls[0].depth, 32);

    // Two screens of 8 and 1 bits; a rectangle across both.
    CP_WIND_KILL(w);
    PLAT_HL_UNINSTALL();
    const PLAT_SCREEN two[2] = {{0, 0, 480, 640, 0, 0, 480, 640, 8}, {0, 640, 480, 1280, 0, 640, 480, 1280, 1}};
    PLAT_HL_INSTALL(two, 2);
    _CP_DESKTOP_INIT();
    ASSERT_EQ(CP_DESKTOP_SCREEN_COUNT(), 2);
    CPGDI g{};
    ASSERT_EQ(GDI_NEW(&g, 800, 40, 7, 0), 1);
    CPGDISAVE s{};
    GDI_ENTER(&g, &s);
    const CP_RECT before{0, 0, 30, 700};
    GDI_SET_CLIP_RECT(&g, &before);
    ASSERT_EQ(CP_VIEW_START_DEVICE_LOOP(&st), 1);
    std::vector<int32_t> steps;
    std::vector<CP_RECT> clips;
    for (int32_t step = 0; step != -1 && steps.size() < 5;) {
        step = CP_VIEW_DEVICE_LOOP(CP_RECT{0, 600, 20, 700}, &st);
        steps.push_back(step);
        CP_RECT c{};
        GDI_GET_CLIP_RECT(&g, &c);
        clips.push_back(c);
    }
    EXPECT_EQ(steps, std::vector<int32_t>({1, 0, -1}));
    EXPECT_EQ(clips[0].right, 640);   // clipped to the first screen
    EXPECT_EQ(clips[1].left, 640);
    EXPECT_EQ(std::memcmp(&clips[2], &before, sizeof before), 0);
    // A rectangle on the first screen only: the second is skipped.
    ASSERT_EQ(CP_VIEW_START_DEVICE_LOOP(&st), 1);
    EXPECT_EQ(CP_VIEW_DEVICE_LOOP(CP_RECT{0, 0, 10, 10}, &st), 1);
    EXPECT_EQ(CP_VIEW_DEVICE_LOOP(CP_RECT{0, 0, 10, 10}, &st), 2);
    EXPECT_EQ(CP_VIEW_DEVICE_LOOP(CP_RECT{0, 0, 10, 10}, &st), -1);
    GDI_LEAVE(&g, &s);
    GDI_DISPOSE(&g);
}

}   // namespace
