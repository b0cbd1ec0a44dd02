// A router's status window on the headless screen, over a router with the
// dummy driver: it opens with the router, shows every destination's source
// and the time of its change, sets a crosspoint by hand, shows the busy
// word, passes every owner-hook call on, and puts the owner's hook back
// when the user closes it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "controls/treeview.h"
#include "core/strings.h"
#include "gui/element.h"
#include "gui/elemvalue.h"
#include "gui/view.h"
#include "gui/wind.h"
#include "routers/mtx.h"
#include "routers/mtxtx5xx.h"
#include "support/appgui.h"
#include "support/support.h"
#include "ui/routers/rtr_handlers.h"
#include "ui/routers/mtxpanel.h"
#include "ui/routers/uirouters.h"

namespace {

struct OwnerCall {
    int32_t code;
    uint16_t source, destination, level;
    uint32_t refcon;
};
std::vector<OwnerCall> sOwnerCalls;

int32_t owner(MTX_ROUTER *, int32_t code, uintptr_t a1, uintptr_t a2, uintptr_t a3, uintptr_t, uint32_t refcon)
{
    sOwnerCalls.push_back({code, *reinterpret_cast<const uint16_t *>(a1), uint16_t(a2), uint16_t(a3), refcon});
    return 1;
}

constexpr uint32_t kOwnerRefcon = 0x5151;

struct StatusWindow : ::testing::Test {
    MTX_ROUTER *router = nullptr;
    void SetUp() override
    {
        ASSERT_EQ(TEST_APP_GUI_UP(), 1);
        KELD_UI_ROUTERS_REGISTER();
        sOwnerCalls.clear();
        MTX_PREFS p;
        MTX_INIT_PREFS(&p);
        STR_C2P("Studio", p.name);
        p.levels = 3;
        for (uint16_t k = 0; k < 3; k++) p.level[k].destinations = 8;
        p.level[1].flags = MTX_LEVEL_F_MARRY;   // level 2 takes level 3 along
        p.level[2].name[0] = 0;
        router = MTX_NEW(nullptr, &p, 0, owner, kOwnerRefcon);
        ASSERT_NE(router, nullptr);
    }
    void TearDown() override
    {
        MTX_DISPOSE(&router);
        TEST_ROUTERS_HANDLERS_CLEAR();
        TEST_FILED_MESSAGES();
        TEST_APP_GUI_DOWN();
    }
    CPWIND *window() const { return _MTX_PANEL_OF(router); }
    // The texts of a level's items, the level's own first.
    std::vector<std::string> texts(uint16_t level) const
    {
        std::vector<std::string> out;
        N_TV_ITEM *l = N_TV_GET_FIRST_ROOT_ITEM(_MTX_PANEL_TREE(window()));
        for (uint16_t k = 0; l && k < level; k++) l = l->next;
        if (!l) return out;
        out.push_back(_MTX_PANEL_ITEM_TEXT(window(), l));
        for (N_TV_ITEM *d = l->child; d; d = d->next) out.push_back(_MTX_PANEL_ITEM_TEXT(window(), d));
        return out;
    }
    void setField(int16_t element, int32_t v) { CP_ELEMENT_SETVAL_BY_TYPE(window(), uint32_t(element), CP_VT_S32, &v); }
    void idle() { window()->hook(window(), CP_WM_IDLE, 0, 0, nullptr, 0, window()->userData); }
};

// Titled after the router, a level item per level with its destinations;
// a destination is " Output nnn = sss" with the time of its last change,
// " = Off" without a time before any.
TEST_F(StatusWindow, TheTreeShowsEveryDestination)
{
    CPWIND *w = window();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(STR_TEXT(w->view->title), "Studio");
    ASSERT_EQ(MTX_SET_CROSS(router, 7, 12, 1, 0), 1);
    std::vector<std::string> l1 = texts(0);
    ASSERT_EQ(l1.size(), 9u);
    EXPECT_EQ(l1[0], " Level 1 \"SDi\"");
    EXPECT_EQ(l1[1], " Output 001 = Off");
    EXPECT_EQ(l1[7].rfind(" Output 007 = 012 - Last updated @ ", 0), 0u) << l1[7];
    EXPECT_GT(l1[7].size(), std::string(" Output 007 = 012 - Last updated @ ").size());
    EXPECT_EQ(texts(2)[0], " Level 3") << "no name, no quotes";
    ASSERT_EQ(MTX_SET_CROSS(router, 7, 0, 1, 0), 1);
    EXPECT_EQ(texts(0)[7].rfind(" Output 007 = Off - Last updated @ ", 0), 0u) << "a change to none keeps its time";
}

// The manual crosspoint: level 0 reaches every level, a married level its
// partner; the owner hears every change with its own refcon.
TEST_F(StatusWindow, TheManualCrosspointAndTheOwnerHook)
{
    CPWIND *w = window();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(router->hook, _MTX_PANEL_HOOK_CB);
    setField(MTX_PANEL_E_LEVEL, 0);
    setField(MTX_PANEL_E_DEST, 3);
    setField(MTX_PANEL_E_SOURCE, 5);
    CP_WIND_HIT_ELEMENT(w, MTX_PANEL_E_SET);
    for (uint16_t k = 0; k < 3; k++) EXPECT_EQ(_MTX_STATE_GET(router, 2, k)->source, 5) << k;
    ASSERT_EQ(sOwnerCalls.size(), 3u);
    for (const OwnerCall &c : sOwnerCalls) {
        EXPECT_EQ(c.code, MTX_EVENT_CROSS);
        EXPECT_EQ(c.destination, 3);
        EXPECT_EQ(c.source, 5);
        EXPECT_EQ(c.refcon, kOwnerRefcon);
    }
    sOwnerCalls.clear();
    setField(MTX_PANEL_E_LEVEL, 2);
    setField(MTX_PANEL_E_SOURCE, 9);
    CP_WIND_HIT_ELEMENT(w, MTX_PANEL_E_SET);
    EXPECT_EQ(_MTX_STATE_GET(router, 2, 0)->source, 5);
    EXPECT_EQ(_MTX_STATE_GET(router, 2, 1)->source, 9);
    EXPECT_EQ(_MTX_STATE_GET(router, 2, 2)->source, 9) << "married to level 2";
    EXPECT_EQ(sOwnerCalls.size(), 2u);
}

// The busy indicators follow the busy word on the idle message; the
// window keeps its minimum size and the tree fills it below its top.
TEST_F(StatusWindow, BusyIndicatorsAndSize)
{
    CPWIND *w = window();
    ASSERT_NE(w, nullptr);
    router->busy = MTX_BUSY_CROSS;
    idle();
    EXPECT_EQ(CP_ELEMENT_GETVAL(w, MTX_PANEL_E_BUSY_CROSS), 1);
    EXPECT_EQ(CP_ELEMENT_GETVAL(w, MTX_PANEL_E_BUSY_STATUS), 0);
    router->busy = MTX_BUSY_STATUS;
    idle();
    EXPECT_EQ(CP_ELEMENT_GETVAL(w, MTX_PANEL_E_BUSY_CROSS), 0);
    EXPECT_EQ(CP_ELEMENT_GETVAL(w, MTX_PANEL_E_BUSY_STATUS), 1);
    uint16_t width = 120, height = 90;
    ASSERT_TRUE(w->cleanup(w, &width, &height));
    EXPECT_EQ(width, MTX_PANEL_MIN_WIDTH);
    EXPECT_EQ(height, MTX_PANEL_MIN_HEIGHT);
}

// Closed by the user before the router goes: the owner's hook and refcon
// are back, a later change reaches the owner alone, and disposing of the
// router finds no window.
TEST_F(StatusWindow, ClosingPutsTheOwnersHookBack)
{
    CPWIND *w = window();
    ASSERT_NE(w, nullptr);
    CP_WIND_KILL(w);
    EXPECT_EQ(window(), nullptr);
    EXPECT_EQ(router->hook, owner);
    EXPECT_EQ(router->refcon, kOwnerRefcon);
    ASSERT_EQ(MTX_SET_CROSS(router, 2, 4, 1, 0), 1);
    ASSERT_EQ(sOwnerCalls.size(), 1u);
    EXPECT_EQ(sOwnerCalls[0].refcon, kOwnerRefcon);
    MTX_DISPOSE(&router);
    EXPECT_EQ(router, nullptr);
}

}  // namespace
