// A router's status window over a Kramer 2000 router on a pseudo-terminal:
// the crosspoint set by hand from the window's fields goes on the wire as
// the make's frame, and the router's own report of a change shows in the
// window's tree and reaches the owner.
#include <gtest/gtest.h>

#include <string>

#include "comm/pipe.h"
#include "comm/serpipe.h"
#include "controls/treeview.h"
#include "core/shell.h"
#include "gui/elemvalue.h"
#include "gui/wind.h"
#include "platform/ticks.h"
#include "routers/mtx.h"
#include "support/appgui.h"
#include "support/pty.h"
#include "support/support.h"
#include "support/wire.h"
#include "ui/routers/mtxpanel.h"
#include "ui/routers/rtr_handlers.h"
#include "ui/routers/uirouters.h"

namespace {

constexpr uint32_t kKramer2000 = 16;
int sLineOwnerCalls = 0;

// The fixture brings the program up in dependency order: the GUI and the settings folder, then the
// handler tables, then the serial port and the comm layer, and the router last. MTX_NEW opens its
// pipe while it runs, so everything the connection needs must stand before it.
struct StatusWindowOnALine : ::testing::Test, TEST_PTY_PORTS {
    MTX_ROUTER *router = nullptr;
    TEST_PTY_LINE *line = nullptr;
    void SetUp() override
    {
        ASSERT_EQ(TEST_APP_GUI_UP(), 1);
        begin(TEST_TEMP_DIR("mtxpanel-line"));
        gSHELL_OPTIONS.settingsDir = dir.c_str();
        // The handler tables must be filled before MTX_NEW, or no status window opens with the
        // router and _MTX_PANEL_OF has nothing to return.
        KELD_UI_ROUTERS_REGISTER();
        sLineOwnerCalls = 0;
        line = &port("ttyR0");
        ASSERT_TRUE(C_INIT());
        MTX_PREFS p;
        MTX_INIT_PREFS(&p);
        p.type = kKramer2000;
        p.levels = 1;
        p.connection = serialTo("ttyR0");
        router = MTX_NEW(nullptr, &p, 0,
                         [](MTX_ROUTER *, int32_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uint32_t) {
                             // The lambda captures nothing so that it can pass as a plain function
                             // pointer, which is why the counter lives at file scope.
                             return int32_t(++sLineOwnerCalls);
                         },
                         0);
        ASSERT_NE(router, nullptr);
        ASSERT_TRUE(CLS_PIPE_IS_OPEN(router->pipe));
    }
    void TearDown() override
    {
        // The router goes first because it still holds an open pipe of the layers that are shut
        // down next.
        MTX_DISPOSE(&router);
        _C_KILL(0);
        _CLS_KILL(0);
        end();
        TEST_ROUTERS_HANDLERS_CLEAR();
        gSHELL_OPTIONS = {};
        TEST_FILED_MESSAGES();
        TEST_APP_GUI_DOWN();
    }
    void setField(CPWIND *w, int16_t element, int32_t v) { CP_ELEMENT_SETVAL_BY_TYPE(w, uint32_t(element), CP_VT_S32, &v); }
};

TEST_F(StatusWindowOnALine, TheManualCrosspointAndTheRoutersReport)
{
    CPWIND *w = _MTX_PANEL_OF(router);
    ASSERT_NE(w, nullptr);
    setField(w, MTX_PANEL_E_LEVEL, 1);
    setField(w, MTX_PANEL_E_DEST, 3);
    setField(w, MTX_PANEL_E_SOURCE, 5);
    CP_WIND_HIT_ELEMENT(w, MTX_PANEL_E_SET);
    // Numbers travel with the top bit set, so 3 goes out as 83 and 5 as 85.
    EXPECT_EQ(TEST_HEX_PAIRS(line->readAll(5, 4)), "01 83 85 81");

    // The router reports destination 7 on source 12.
    const int before = sLineOwnerCalls;
    line->deliver(TEST_BYTES({0x41, 0x80 | 12, 0x80 | 7, 0x81}));
    // The state table counts from zero: destination 7 on level 1 is entry 6 of level 0.
    const MTX_XPT_STATE *e = _MTX_STATE_GET(router, 6, 0);
    ASSERT_NE(e, nullptr);
    // The deadline turns a report that never arrives into a failed expectation after five seconds
    // instead of a hang.
    const double until = PLAT_SECONDS() + 5;
    while (e->source != 12 && PLAT_SECONDS() < until) MTX_IDLE(router);
    EXPECT_EQ(e->source, 12);
    EXPECT_EQ(sLineOwnerCalls, before + 1) << "the owner heard it through the window";
    w->hook(w, CP_WM_IDLE, 0, 0, nullptr, 0, w->userData);
    N_TV_ITEM *level = N_TV_GET_FIRST_ROOT_ITEM(_MTX_PANEL_TREE(w));
    ASSERT_NE(level, nullptr);
    N_TV_ITEM *d = level->child;
    // Six steps from the first child land on the seventh item, destination 7. A shorter list ends
    // the loop on null, which the assertion catches.
    for (int i = 0; d && i < 6; i++) d = d->next;
    ASSERT_NE(d, nullptr);
    // Only the start of the text is compared, since the time after it differs from run to run.
    EXPECT_EQ(_MTX_PANEL_ITEM_TEXT(w, d).rfind(" Output 007 = 012 - Last updated @ ", 0), 0u) << _MTX_PANEL_ITEM_TEXT(w, d);
}

}  // namespace
