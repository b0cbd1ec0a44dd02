// The router setup dialog on the headless screen: as a window of its own
// for the make pop-up's enabling and the level table's cells edited with
// real clicks, and run modal through MTX_EDIT_PREFS (answered by a script
// on its idle passes) for what OK and Cancel leave in the caller's prefs.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "controls/popup.h"
#include "controls/rowview.h"
#include "core/core.h"
#include "core/strings.h"
#include "gui/dialog.h"
#include "gui/element.h"
#include "gui/elemvalue.h"
#include "gui/view.h"
#include "gui/wind.h"
#include "platform/headless.h"
#include "routers/mtx.h"
#include "routers/mtxtx5xx.h"
#include "support/appgui.h"
#include "support/rvedit.h"
#include "support/support.h"
#include "ui/routers/rtr_handlers.h"
#include "ui/routers/mtxsetup.h"
#include "ui/routers/uirouters.h"

namespace {

struct RouterSetup : ::testing::Test {
    static inline std::vector<std::function<void(CPWIND *)>> sSteps;
    static inline size_t sStep;
    MTX_SETUP_BLOCK block{};
    CPWIND *w = nullptr;
    uint32_t hook = 0;
    MTX_PREFS prefs;

    void SetUp() override
    {
        ASSERT_EQ(TEST_APP_GUI_UP(), 1);
        KELD_UI_ROUTERS_REGISTER();
        MTX_INIT_PREFS(&prefs);
        sSteps.clear();
        sStep = 0;
    }
    void TearDown() override
    {
        if (hook) CP_CORE_HOOK_UNREGISTER(hook);
        if (w && CP_WIND_EXISTS(w)) CP_WIND_KILL(w);
        TEST_ROUTERS_HANDLERS_CLEAR();
        TEST_FILED_MESSAGES();
        TEST_APP_GUI_DOWN();
    }
    // The dialog on the prefs as a plain window.
    CPWIND *open()
    {
        block.prefs = prefs;
        w = CP_WIND_NEW_EXT(MTX_SETUP_DLOG, CP_VIEW_K_DOCUMENT, _MTX_EDIT_PREFS_DLG, &block, 0, nullptr, 0);
        if (w) {
            CP_WIND_SHOW(w);
            CP_WIND_SELECT(w);
        }
        return w;
    }
    // MTX_EDIT_PREFS with the script's steps on the modal dialog.
    int32_t runModal(MTX_PREFS *p)
    {
        hook = CP_CORE_HOOK_REGISTER(step, 0, 1 | 2 | 0x10, nullptr);
        EXPECT_NE(hook, 0u);
        return MTX_EDIT_PREFS(p);
    }
    static void step(uint32_t)
    {
        CPWIND *d = CP_WIND_GET_TOP_DIALOG();
        if (!d || !(d->flags & CP_WIND_F_MODAL) || d->hook != _MTX_EDIT_PREFS_DLG) return;
        if (sStep < sSteps.size()) sSteps[sStep++](d);
        else CP_DLG_DONE(d, 0);
    }
    static N_PU *popup(CPWIND *d) { return static_cast<N_PU *>(_CP_ELEMENT_GET(d, MTX_SETUP_E_MAKE)->hookData); }
    static void setNumber(CPWIND *d, int16_t item, int32_t v)
    {
        CP_ELEMENT_SETVAL_BY_TYPE(d, uint32_t(item), CP_VT_S32, &v);
    }
    static void choose(CPWIND *d, uint16_t item)
    {
        N_PU_SETVAL(popup(d), item);
        d->hook(d, CP_WM_VALUE, 1, MTX_SETUP_E_MAKE, nullptr, 0, d->userData);   // as the user's choice reports it
    }
    // A point inside a cell of the level table.
    CP_POINT cell(uint16_t row, uint16_t column) const
    {
        const N_RV *rv = block.rows;
        int32_t x = rv->rowsRect.left + 4;
        for (uint16_t c = 0; c < column; c++) x += rv->slots[c].width;
        return CP_POINT{int16_t(rv->rowsRect.top + row * rv->rowHeight + 4), int16_t(x)};
    }
    void click(CP_POINT local)
    {
        CP_POINT g{};
        CP_VIEW_LOCAL_TO_GLOBAL_POINT(w->view, &local, &g);
        PLAT_HL_TICKS(40);
        PLAT_HL_CLICK(g.v, g.h, 1, 0);
        PLAT_HL_RUN_UNTIL_IDLE([] { _Mac_EventCycle(1); }, 100);
    }
};

// The make pop-up shows the type's item and the controls the make uses;
// choosing another make changes the type and the enabling. Only the
// device-server make has "Select Device".
TEST_F(RouterSetup, TheMakeSetsTheTypeAndWhatIsEnabled)
{
    prefs.type = 17;
    ASSERT_NE(open(), nullptr);
    EXPECT_EQ(N_PU_GETVAL(popup(w)), 16);
    EXPECT_EQ(STR_TEXT(CP_ELEMENT_FIND_BY_INDEX(w->elements, MTX_SETUP_E_TITLE)->title), "Router Setup:");
    struct Case {
        uint16_t item;
        uint32_t type;
        int32_t connection, poll, pause, devId, selectDevice;
    };
    const Case cases[] = {
        {7, 8, 1, 0, 0, 1, 0},  {16, 17, 1, 1, 0, 0, 0}, {19, 18, 1, 0, 1, 0, 0},
        {26, 23, 1, 0, 0, 0, 1}, {1, 1, 0, 0, 0, 0, 0},  {2, 1, 0, 0, 0, 0, 0},   // a separator: no make
    };
    for (const Case &c : cases) {
        choose(w, c.item);
        EXPECT_EQ(block.prefs.type, c.type) << c.item;
        EXPECT_EQ(CP_ELEMENT_GETSTATE(w, MTX_SETUP_E_CONNECTION), c.connection) << c.type;
        EXPECT_EQ(CP_ELEMENT_GETSTATE(w, MTX_SETUP_E_POLL), c.poll) << c.type;
        EXPECT_EQ(CP_ELEMENT_GETSTATE(w, MTX_SETUP_E_PAUSE), c.pause) << c.type;
        EXPECT_EQ(CP_ELEMENT_GETSTATE(w, MTX_SETUP_E_DEV_ID), c.devId) << c.type;
        EXPECT_EQ(CP_ELEMENT_GETSTATE(w, MTX_SETUP_E_SELECT_DEVICE), c.selectDevice) << c.type;
    }
    EXPECT_EQ(MTX_SETUP_ITEM_OF_TYPE(5), 1) << "a type no item lists";
}

// The level table's cells as drawn: the hardware address steps 0, 1, 2,
// 4 ... 128 and back to 0, with the bit picture of the single bits.
TEST_F(RouterSetup, TheHardwareAddressSteps)
{
    MTX_LEVEL l{};
    std::vector<std::string> shown;
    uint8_t a = 0;
    for (int i = 0; i < 10; i++) {
        shown.push_back(MTX_SETUP_CELL(l, 0, MTX_SETUP_C_HW_ADDRESS));
        l.hwAddress = a = MTX_SETUP_NEXT_HW_ADDRESS(a);
    }
    EXPECT_EQ(shown, (std::vector<std::string>{"-", "01 = 0000.0001", "02 = 0000.0010", "04 = 0000.0100",
                                               "08 = 0000.1000", "10 = 0001.0000", "20 = 0010.0000",
                                               "40 = 0100.0000", "80 = 1000.0000", "-"}));
    l.hwAddress = 3;   // not a single bit (set elsewhere): no picture
    EXPECT_EQ(MTX_SETUP_CELL(l, 0, MTX_SETUP_C_HW_ADDRESS), "03");
    l.flags = MTX_LEVEL_F_MARRY;
    l.inOffset = -7;
    EXPECT_EQ(MTX_SETUP_CELL(l, 4, MTX_SETUP_C_LEVEL), "5");
    EXPECT_EQ(MTX_SETUP_CELL(l, 0, MTX_SETUP_C_FLAGS), "Marry next");
    EXPECT_EQ(MTX_SETUP_CELL(l, 0, MTX_SETUP_C_IN_OFFSET), "-7");
}

// Cells edited with clicks on the selected row: the flag toggles, the
// address steps, names and numbers are typed in (kept within range);
// lowering the number of levels hides rows and keeps their records.
TEST_F(RouterSetup, TheLevelTableEditsTheCopy)
{
    prefs.levels = 3;
    for (uint16_t k = 0; k < 3; k++) prefs.level[k].sources = uint16_t(10 + k);
    ASSERT_NE(open(), nullptr);
    ASSERT_NE(block.rows, nullptr);
    EXPECT_EQ(block.rows->rowCount, 3u);
    N_RV_SELECT_ITEM(block.rows, 1);
    click(cell(1, MTX_SETUP_C_FLAGS));
    EXPECT_EQ(block.prefs.level[1].flags & MTX_LEVEL_F_MARRY, MTX_LEVEL_F_MARRY);
    click(cell(1, MTX_SETUP_C_HW_ADDRESS));
    click(cell(1, MTX_SETUP_C_HW_ADDRESS));
    EXPECT_EQ(block.prefs.level[1].hwAddress, 2);
    EXPECT_EQ(TEST_RV_EDIT_AT(w, cell(1, MTX_SETUP_C_NAME), "Video"), MTX_SETUP_E_TABLE);
    EXPECT_EQ(STR_TEXT(block.prefs.level[1].name), "Video");
    EXPECT_EQ(TEST_RV_EDIT_AT(w, cell(1, MTX_SETUP_C_OUT_OFFSET), "5000"), MTX_SETUP_E_TABLE);
    EXPECT_EQ(block.prefs.level[1].outOffset, 1000);
    EXPECT_EQ(TEST_RV_EDIT_AT(w, cell(1, MTX_SETUP_C_SOURCES), "64"), MTX_SETUP_E_TABLE);
    EXPECT_EQ(block.prefs.level[1].sources, 64);
    EXPECT_EQ(prefs.level[1].sources, 11) << "the caller's prefs wait for OK";

    const MTX_LEVEL third = block.prefs.level[2];
    setNumber(w, MTX_SETUP_E_LEVELS, 1);
    EXPECT_EQ(block.rows->rowCount, 1u);
    EXPECT_EQ(memcmp(&block.prefs.level[2], &third, sizeof third), 0);
}

// Cancel leaves the caller's prefs byte for byte, whatever was changed;
// OK writes the check boxes into options 2 and 4 and the numbers.
TEST_F(RouterSetup, OkWritesAndCancelLeaves)
{
    prefs.type = 8;
    prefs.options = MTX_OPT_CHECKBOX;
    const MTX_PREFS before = prefs;
    const auto edit = [](CPWIND *d) {
        choose(d, 16);
        CP_ELEMENT_SETVAL(d, MTX_SETUP_E_OPTION2, 0);
        CP_ELEMENT_SETVAL(d, MTX_SETUP_E_REPLIES_ONLY, 1);
        setNumber(d, MTX_SETUP_E_LEVELS, 4);
        setNumber(d, MTX_SETUP_E_POLL, 30);
        setNumber(d, MTX_SETUP_E_DEV_ID, 77);
    };
    sSteps = {[&](CPWIND *d) {
        edit(d);
        CP_WIND_HIT_ELEMENT(d, MTX_SETUP_E_CANCEL);
    }};
    EXPECT_EQ(runModal(&prefs), 0);
    EXPECT_EQ(memcmp(&prefs, &before, sizeof prefs), 0);

    sStep = 0;
    sSteps = {[&](CPWIND *d) {
        edit(d);
        CP_WIND_HIT_ELEMENT(d, MTX_SETUP_E_OK);
    }};
    EXPECT_EQ(MTX_EDIT_PREFS(&prefs), 1);
    EXPECT_EQ(prefs.type, 17u);
    EXPECT_EQ(prefs.options, uint32_t(MTX_OPT_REPLIES_ONLY));
    EXPECT_EQ(prefs.levels, 4);
    EXPECT_EQ(prefs.poll, 30);
    EXPECT_EQ(prefs.devId, 77);
}

}  // namespace
