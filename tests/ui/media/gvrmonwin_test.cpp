// The router's monitor window as an operator meets it: a window per new
// router titled with its name, rows for levels, groups and ports that
// follow registrations, the three fields and the button that set a
// crosspoint, the size limits, and the window going with its router or
// by itself.
#include <gtest/gtest.h>

#include "controls/fieldvalue.h"
#include "controls/gui_world.h"
#include "controls/textfield.h"
#include "controls/treeview.h"
#include "draw/draw.h"
#include "media/gvr_world.h"
#include "ui/media/gvrmonwin.h"

namespace {

struct RouterMonitor : GuiWorld {
    GVR_MONITOR_HANDLERS saved{};
    GVR_ROUTER *router = nullptr;
    void SetUp() override
    {
        GuiWorld::SetUp();
        saved = gGVR_MONITOR;
        gGVR_MONITOR = {GVR_MONITOR_OPEN, GVR_MONITOR_CLOSE};
        uint8_t name[64];
        STR_C2P("Studio Router", name);
        router = GVR_ROUTER_NEW(name);
        ASSERT_NE(router, nullptr);
    }
    void TearDown() override
    {
        _GVR_RESET();   // the routers and their windows go before the screen
        gGVR_MONITOR = saved;
        GuiWorld::TearDown();
    }
    CPWIND *window() const { return static_cast<CPWIND *>(router->monitor); }
    N_TV *tree() const { return static_cast<N_TV *>(router->tree); }
    void idle() const
    {
        CPWIND *w = window();
        w->hook(w, CP_WM_IDLE, 0, 0, nullptr, 0, w->userData);
    }
    // The visible rows as "kind:column 0 text".
    std::vector<std::string> rows() const
    {
        std::vector<std::string> out;
        for (uint32_t i = 0; i < tree()->rowTotal; i++) {
            N_TV_ITEM *item = tree()->rows[i].item;
            uint16_t column = 0;
            gSTRCAPSTATE = 1;
            _GVR_ROUTER_MONITOR_HOOK_TV(tree(), N_TV_C_TEXT, item, item->userWord, 0, 0,
                                        reinterpret_cast<uintptr_t>(&column), tree()->data);
            out.push_back(std::to_string(item->kind) + ":" + pstr(gSTRCAP));
        }
        return out;
    }
    void setField(uint16_t element, double value)
    {
        N_TN_SETVAL(N_TN_OF(CP_ELEMENT_FIND_BY_INDEX(window()->elements, element)), value);
    }
};

TEST_F(RouterMonitor, RowsFollowThePortsAndTheButtonSetsACrosspoint)
{
    ASSERT_NE(window(), nullptr);
    EXPECT_EQ(pstr(window()->view->title), "Studio Router");
    EXPECT_EQ(window()->classID, GVR_MONITOR_CLASS);
    EXPECT_EQ(tree()->columnCount, 7u);
    EXPECT_TRUE(rows().empty());

    GvrTag a{"a"}, b{"b"}, c{"c"};
    GVR_SOCKET *mic = gvrOutput(&a, "Mic");
    GVR_SOCKET *line = gvrOutput(&b, "Line");
    GVR_SOCKET *speaker = gvrInput(&c, "Speaker");
    ASSERT_TRUE(mic && line && speaker);
    GVR_ROUTER *def = GVR_ROUTER_GET(0);
    ASSERT_EQ(def, router) << "the first router is the default";
    idle();
    const uint16_t level = gvrLevel(mic);
    const std::string lv = "1: Level " + std::to_string(level) + " \"";
    std::vector<std::string> r = rows();
    ASSERT_EQ(r.size(), 6u);
    EXPECT_EQ(r[0].substr(0, lv.size()), lv);
    EXPECT_EQ(r[1], "2:Sources");
    EXPECT_EQ(r[2], "4:001 \"Mic\"");
    EXPECT_EQ(r[3], "4:002 \"Line\"");
    EXPECT_EQ(r[4], "3:Destinations");
    EXPECT_EQ(r[5], "5:001 \"Speaker\" ");

    // Level, destination 1, source 2, then the button.
    setField(GVR_MON_E_LEVEL, level);
    setField(GVR_MON_E_DEST, 1);
    setField(GVR_MON_E_SOURCE, 2);
    CP_WIND_HIT_ELEMENT(window(), GVR_MON_E_SET);
    EXPECT_EQ(GVR_ROUTER_GET_CROSS(0, nullptr, 1, level), line);
    setField(GVR_MON_E_SOURCE, 0);
    CP_WIND_HIT_ELEMENT(window(), GVR_MON_E_SET);
    EXPECT_EQ(GVR_ROUTER_GET_CROSS(0, nullptr, 1, level), nullptr) << "source 0 disconnects";

    // A closed level stays closed; a port that goes leaves the rows.
    tree()->firstRoot->open = 0;
    GVR_SOCKET_UNREGISTER(&line);
    idle();
    EXPECT_EQ(rows().size(), 1u);
    tree()->firstRoot->open = 1;
    N_TV_BUILD_ARRAY(tree());
    r = rows();
    ASSERT_EQ(r.size(), 5u);
    EXPECT_EQ(r[2], "4:001 \"Mic\"");
    GVR_SOCKET_UNREGISTER(&mic);
    GVR_SOCKET_UNREGISTER(&speaker);
}

TEST_F(RouterMonitor, KeepsItsSizeLimitsAndGoesWithItsRouter)
{
    uint16_t width = 100, height = 100;
    _GVR_ROUTER_MONITOR_CLEANUP(window(), &width, &height);
    EXPECT_EQ(width, GVR_MONITOR_MIN_WIDTH);
    EXPECT_EQ(height, GVR_MONITOR_MIN_HEIGHT);
    width = 700, height = 500;
    _GVR_ROUTER_MONITOR_CLEANUP(window(), &width, &height);
    EXPECT_EQ(width, 700u);
    int16_t size[2] = {};
    ASSERT_EQ(N_TV_GET_PROPERTY(tree(), N_TV_P_SIZE, size), 1);
    const CPELEMENT *host = CP_ELEMENT_FIND_BY_INDEX(window()->elements, GVR_MON_E_TREE);
    EXPECT_EQ(size[1], 700 - host->rect.left) << "the tree takes the width right of its element's left";

    // Closed by the operator: the router forgets it and keeps working.
    CP_WIND_KILL(window());
    EXPECT_EQ(router->monitor, nullptr);
    EXPECT_EQ(router->tree, nullptr);
    GvrTag a{"a"};
    EXPECT_NE(gvrOutput(&a, "Mic"), nullptr);

    // A second router's window goes when the routers are reset.
    uint8_t name[64];
    STR_C2P("Second", name);
    GVR_ROUTER *second = GVR_ROUTER_NEW(name);
    ASSERT_NE(second, nullptr);
    ASSERT_NE(second->monitor, nullptr);
    _GVR_RESET();
    EXPECT_EQ(CP_WIND_GET_TOP_MOST_VISIBLE_BY_ID(GVR_MONITOR_CLASS, 0, 0), nullptr);
}

}   // namespace
