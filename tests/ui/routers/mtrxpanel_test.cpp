// An older router's view window on the headless screen, over a router
// without a device: the grid's pixels for layers that agree and differ,
// drags over the grid with all or some tabs selected and read-only, the
// tabs toggling one by one, the window's size, and the owner's hook put
// back when the user closes the window.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "controls/tabs.h"
#include "core/shell.h"
#include "core/strings.h"
#include "draw/gdi.h"
#include "draw/raster.h"
#include "gui/view.h"
#include "gui/wind.h"
#include "platform/headless.h"
#include "routers/mtrx.h"
#include "routers/mtx.h"
#include "routers/mtxtx5xx.h"
#include "support/appgui.h"
#include "support/support.h"
#include "ui/routers/rtr_handlers.h"
#include "ui/routers/mtrxpanel.h"
#include "ui/routers/mtrxview.h"
#include "ui/routers/uirouters.h"

namespace {

struct MtrxTrack {
    uint16_t output, input, layer;
    bool operator==(const MtrxTrack &) const = default;
};
std::vector<MtrxTrack> sTracks;
void recordTrack(uint16_t output, uint16_t input, uint16_t layer, uintptr_t) { sTracks.push_back({output, input, layer}); }

std::vector<int32_t> sOwnerCodes;
int32_t mtrxOwner(MTRX_ROUTER *, int32_t code, int32_t, int32_t, int32_t, int32_t, int32_t, uint32_t refcon)
{
    EXPECT_EQ(refcon, 77u);
    sOwnerCodes.push_back(code);
    return 0;
}

const CP_RGB kLayerColours[3] = {{0xFFFF, 0, 0}, {0, 0xFFFF, 0}, {0, 0, 0xFFFF}};

struct RouterView : ::testing::Test {
    std::string dir;
    CP_RGB savedField, savedHighlight;
    MTRX_ROUTER *router = nullptr;
    CPWIND *w = nullptr;
    MTRX_VIEW *view = nullptr;
    void SetUp() override
    {
        ASSERT_EQ(TEST_APP_GUI_UP(), 1);
        savedField = ap.field;
        savedHighlight = ap.highlight;
        ap.field = {0xFFFF, 0xFFFF, 0xFFFF};
        ap.highlight = {0xFFFF, 0xFFFF, 0};
        dir = TEST_TEMP_DIR("mtrxview");
        gSHELL_OPTIONS.settingsDir = dir.c_str();
        KELD_UI_ROUTERS_REGISTER();
        sTracks.clear();
        sOwnerCodes.clear();
        MTRX_SETTINGS s;
        MTRX_DEFAULT_PREFS(&s);
        s.inputs = 8;
        s.outputs = 4;
        s.layers = 3;
        router = MTRX_NEW(TEST_PSTR("Grid"), &s, mtrxOwner, 77);
        ASSERT_NE(router, nullptr);
        for (int k = 0; k < 3; k++) {
            router->names[k].red = kLayerColours[k].red;
            router->names[k].green = kLayerColours[k].green;
            router->names[k].blue = kLayerColours[k].blue;
        }
        w = MTRX_PANEL_ATTACH(router);
        ASSERT_NE(w, nullptr);
        view = _MTRX_PANEL_VIEW(w);
        ASSERT_NE(view, nullptr);
        ASSERT_TRUE(view->bufferMade);
        CP_WIND_SHOW(w);
        CP_WIND_SELECT(w);
    }
    void TearDown() override
    {
        MTRX_DISPOSE(&router);
        TEST_ROUTERS_HANDLERS_CLEAR();
        gSHELL_OPTIONS = {};
        ap.field = savedField;
        ap.highlight = savedHighlight;
        TEST_FILED_MESSAGES();
        TEST_APP_GUI_DOWN();
    }
    void setSource(uint16_t layer, uint16_t output, uint16_t input)
    {
        router->table[uint32_t(layer - 1) * 4 + (output - 1)].source = input;
    }
    uint32_t pixel(int16_t x, int16_t y) const { return RAS_GET_PIXEL(view->buffer.port, x, y) & 0xFFFFFF; }
    uint32_t colour(const CP_RGB &c) const { return RAS_RGB_TO_PIXEL(view->buffer.port, &c) & 0xFFFFFF; }
    // A cell's oval centre, and the pixel one right of the unmoved oval's
    // right edge, one row below the centre.
    CP_POINT centre(uint16_t output, uint16_t input) const
    {
        const CP_RECT r = MTRX_VIEW_CELL(view, output, input);
        return {int16_t((r.top + r.bottom) / 2), int16_t((r.left + r.right) / 2)};
    }
    CP_POINT pastEdge(uint16_t output, uint16_t input) const
    {
        const CP_RECT r = MTRX_VIEW_CELL(view, output, input);
        return {int16_t((r.top + r.bottom) / 2 + 1), int16_t(r.right - MTRX_VIEW_OVAL_INSET + 1)};
    }
    uint32_t at(CP_POINT p) const { return pixel(p.h, p.v); }
    // A press on the first cell, moves over the others, the release on the
    // last; the event loop hands it to the window.
    void drag(const std::vector<std::pair<uint16_t, uint16_t>> &cells)
    {
        const auto global = [&](uint16_t o, uint16_t i) {
            CP_POINT local{int16_t(view->grid.top + (i - 1) * view->cell + view->cell / 2),
                           int16_t(view->grid.left + (o - 1) * view->cell + view->cell / 2)};
            CP_POINT g{};
            CP_VIEW_LOCAL_TO_GLOBAL_POINT(w->view, &local, &g);
            return g;
        };
        PLAT_HL_TICKS(40);
        CP_POINT g = global(cells[0].first, cells[0].second);
        PLAT_HL_MOUSE(PLAT_EV_MOUSE_DOWN, g.v, g.h, 1, 0);
        for (size_t k = 1; k < cells.size(); k++) {
            g = global(cells[k].first, cells[k].second);
            PLAT_HL_MOUSE(PLAT_EV_MOUSE_MOVE, g.v, g.h, 1, 0);
        }
        PLAT_HL_MOUSE(PLAT_EV_MOUSE_UP, g.v, g.h, 1, 0);
        PLAT_HL_RUN_UNTIL_IDLE([] { _Mac_EventCycle(1); }, 100);
    }
    void idle() { w->hook(w, CP_WM_IDLE, 0, 0, nullptr, 0, w->userData); }
};

// Layers 1 and 2 carry input 4 on output 3, layer 3 input 7: layer 1's
// oval in row 4, layer 2's one pixel right and down in its colour, layer
// 3's in row 7. All layers agreeing on output 2: the highlight colour,
// nothing moved.
TEST_F(RouterView, OvalsPerLayer)
{
    setSource(1, 3, 4);
    setSource(2, 3, 4);
    setSource(3, 3, 7);
    for (uint16_t k = 1; k <= 3; k++) setSource(k, 2, 5);
    MTRX_VIEW_DRAW(view);
    EXPECT_EQ(at(centre(3, 4)), colour(kLayerColours[0]));
    EXPECT_EQ(at(pastEdge(3, 4)), colour(kLayerColours[1])) << "layer 2's oval moved one pixel";
    EXPECT_EQ(at(centre(3, 7)), colour(kLayerColours[2]));
    CP_RGB highlight;
    GDI_GET_HILITE_COLOR(&highlight);
    EXPECT_EQ(at(centre(2, 5)), colour(highlight));
    EXPECT_NE(at(pastEdge(2, 5)), colour(highlight)) << "none moved";
    EXPECT_EQ(pixel(1, 1), colour(ap.field)) << "an empty cell off its wires";
    EXPECT_EQ(at(centre(1, 1)), colour(ap.dimmedText)) << "the wires cross in the middle";

    // Layer 2's tab deselected: the agreeing layers are no longer all shown.
    N_TB_SET_TAB_STATE(view->tabBar, 2, N_TB_NORMAL);
    MTRX_VIEW_DRAW(view);
    EXPECT_EQ(at(centre(2, 5)), colour(kLayerColours[0]));
    EXPECT_EQ(at(pastEdge(2, 5)), colour(kLayerColours[2])) << "layer 3 moved by layer 1 alone";
    EXPECT_NE(at(pastEdge(3, 4)), colour(kLayerColours[1])) << "layer 2 not drawn";
}

// A drag over three cells: with every tab selected one call per cell with
// layer 0 (reaching the router), with two tabs one per selected layer per
// cell; read-only: nothing, while a change still redraws on the idle.
TEST_F(RouterView, DraggingSetsCrosspoints)
{
    drag({{1, 2}, {2, 2}, {3, 2}});
    for (uint16_t k = 0; k < 3; k++) EXPECT_EQ(router->table[k * 4 + 1].pending, 2) << "layer 0 reached layer " << k + 1;
    view->track = recordTrack;
    drag({{1, 2}, {2, 2}, {3, 2}});
    EXPECT_EQ(sTracks, (std::vector<MtrxTrack>{{1, 2, 0}, {2, 2, 0}, {3, 2, 0}}));

    sTracks.clear();
    N_TB_SET_TAB_STATE(view->tabBar, 2, N_TB_NORMAL);
    drag({{4, 1}, {4, 2}, {4, 3}});
    EXPECT_EQ(sTracks, (std::vector<MtrxTrack>{{4, 1, 1}, {4, 1, 3}, {4, 2, 1}, {4, 2, 3}, {4, 3, 1}, {4, 3, 3}}));

    sTracks.clear();
    router->settings.packed |= MTRX_PACKED_READ_ONLY;
    drag({{1, 1}, {2, 1}});
    EXPECT_TRUE(sTracks.empty());
    sOwnerCodes.clear();
    _MTRX_SET_LOCAL_CROSS(router, 1, 6, 1, 1);
    EXPECT_EQ(sOwnerCodes, std::vector<int32_t>{MTRX_EVENT_CROSS}) << "the mtrxOwner hears it";
    EXPECT_TRUE(_MTRX_PANEL_REDRAW_PENDING(w));
    idle();
    EXPECT_FALSE(_MTRX_PANEL_REDRAW_PENDING(w));
    EXPECT_EQ(at(centre(1, 6)), colour(kLayerColours[0]));
}

// A click on a tab toggles that layer alone; the window fits the view.
TEST_F(RouterView, TabsToggleAndTheWindowFits)
{
    _N_TB_CALC_RECTS(view->tabBar);
    const CP_RECT r = view->tabBar->tabs[1].rect;
    w->view->lastClick[0] = {int16_t((r.top + r.bottom) / 2), int16_t((r.left + r.right) / 2)};
    MTRX_VIEW_HANDLE(view, MTRX_PANEL_E_TABS);
    EXPECT_TRUE(MTRX_VIEW_LAYER_SELECTED(view, 1));
    EXPECT_FALSE(MTRX_VIEW_LAYER_SELECTED(view, 2));
    EXPECT_TRUE(MTRX_VIEW_LAYER_SELECTED(view, 3));
    MTRX_VIEW_HANDLE(view, MTRX_PANEL_E_TABS);
    EXPECT_TRUE(MTRX_VIEW_LAYER_SELECTED(view, 2));

    EXPECT_EQ(view->grid.right - view->grid.left, view->cell * 4);
    EXPECT_EQ(view->grid.bottom - view->grid.top, view->cell * 8);
    uint16_t width = 0, height = 0;
    CP_VIEW_GET_SIZE(w->view, &width, &height);
    EXPECT_EQ(width, std::max<int>(std::max(view->grid.right, view->tabs.right) + MTRX_PANEL_EDGE, MTRX_PANEL_MIN_WIDTH));
    EXPECT_EQ(height, view->namesBottom + 1);
    EXPECT_EQ(STR_TEXT(w->view->title), "Grid");
}

// Closed by the user while the router lives: the owner's hook is back and
// alone hears the next change; disposing of the router finds no window.
TEST_F(RouterView, ClosingPutsTheOwnersHookBack)
{
    EXPECT_EQ(router->hook, _MTRX_PANEL_EVENT);
    CP_WIND_KILL(w);
    EXPECT_EQ(_MTRX_PANEL_OF(router), nullptr);
    EXPECT_EQ(router->hook, mtrxOwner);
    EXPECT_EQ(router->refcon, 77u);
    _MTRX_SET_LOCAL_CROSS(router, 2, 3, 1, 1);
    EXPECT_EQ(sOwnerCodes, std::vector<int32_t>{MTRX_EVENT_CROSS});
}

}  // namespace
