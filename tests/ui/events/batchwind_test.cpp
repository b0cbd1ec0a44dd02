// The batch recording window on the headless application: its rows' cell
// texts and red recording rows, its title, buttons and least size, the
// cue button's move (caught by a 'mham' hook of the test), and closing it,
// which frees the batch unless the batch keeps no window.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/appl.h"
#include "app/imc.h"
#include "app/vocab.h"
#include "controls/rowview.h"
#include "core/byteorder.h"
#include "core/strings.h"
#include "events/evmbatch.h"
#include "gui/elemvalue.h"
#include "gui/wind.h"
#include "hardware/hamrec.h"
#include "support/appgui.h"
#include "support/support.h"
#include "ui/events/batchwind.h"
#include "ui/events/uievents.h"

namespace batchwindtest {

uint32_t gMoves;
int32_t mham(void *message, uint32_t code, void *, uint32_t, uint32_t, uint32_t, int32_t mode)
{
    if (mode != KELD_IMC_MODE_REQUEST) return 0;
    auto *m = static_cast<KELDACM_IMC_MSG *>(message);
    if (code != KELDHAM_MSG_MMOVE) return KELDACM_IMC_REPLY(m, 0, nullptr, 0, 0), 1;
    uint8_t id[4];
    CORE_PUT_BE32(id, ++gMoves);
    KELDACM_IMC_REPLY(m, code, id, sizeof id, 0);
    return 1;
}

struct BatchWind : ::testing::Test {
    void SetUp() override
    {
        ASSERT_EQ(TEST_APP_GUI_UP(), 1);
        _KELDEVM_BATCH_RESET();
        KELD_UI_EVENTS_REGISTER();
        gMoves = 0;
        KELDACM_IMC_REGISTER_MODULE_EXT(KELD_IMC_ID_HARDWARE, mham, 0, 0, 0, 0, 0);
    }
    void TearDown() override
    {
        _KELDEVM_BATCH_RESET();
        _KELDACM_IMC_RESET();
        TEST_FILED_MESSAGES();
        TEST_APP_GUI_DOWN();
    }
    static KELDEVM_BATCH *batch(uint32_t flags)
    {
        KELDEVM_BATCH *b = KELDEVM_BATCH_NEW(flags | KELDEVM_BATCH_F_NO_PLAYER, nullptr);
        EXPECT_NE(b, nullptr);
        for (const char *name : {"Opening", "Weather"}) {
            KELDEVM_BATCH_ITEM *it = KELDEVM_BATCH_ADD_ONE(b, 0, 0, TEST_PSTR(name));
            KELD_MATERIAL_SPEC s{};
            s.kind = KELD_MATERIAL_KIND_STORAGE;
            s.component = 7;
            it->sources = {s, s};
            it->destinations = {s};
            CPD_MAKE_FROM_FRAMES(&it->duration, 50);
        }
        b->preroll = 25;
        return b;
    }
    static std::string cell(const KELDEVM_BATCH *b, uint32_t row, uint16_t column, bool *red = nullptr)
    {
        uint8_t t[256];
        KELD_GUI_EVM_BATCH_CELL_TEXT(b, row, column, t, red);
        return STR_TEXT(t);
    }
    static std::string title(CPWIND *w)
    {
        uint8_t t[256] = {};
        CP_WIND_GET_PROPERTY(w, CP_WIND_P_TITLE, t);
        return STR_TEXT(t);
    }
};

// Six columns: planned start, name, state, duration, the components and
// the status (started and waiting items only); recording rows red.
TEST_F(BatchWind, RowsShowThePlanAndTheStates)
{
    KELDEVM_BATCH *b = batch(0);
    KELDEVM_BATCH_IDLE_ALL();
    CPWIND *w = KELD_GUI_EVM_BATCH_WINDOW(b);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(title(w), "Batch Recording");
    _CP_WIND_IDLE_ALL();
    N_RV *rv = N_RV_OF(CP_ELEMENT_FIND_BY_INDEX(w->elements, KELD_GUI_EVM_BATCH_E_ROWS));
    ASSERT_NE(rv, nullptr);
    EXPECT_EQ(rv->rowCount, 2u);
    uint8_t component[256];
    KELD_COMP_2_TEXT(7, component);
    const std::string components = STR_TEXT(component) + ", " + STR_TEXT(component);
    const std::vector<std::string> first = {cell(b, 0, 0), cell(b, 0, 1), cell(b, 0, 2),
                                            cell(b, 0, 3), cell(b, 0, 4), cell(b, 0, 5)};
    EXPECT_EQ(first, (std::vector<std::string>{"00:00:01:00", "Opening", "Idle", "00:00:02:00", components, "-"}));
    EXPECT_EQ(cell(b, 1, 0), "00:00:04:00");
    b->items[1].state = KELDEVM_BATCH_ST_STARTED;
    b->items[1].recording = 1;
    STR_C2P("VTR 1", b->items[1].status);
    bool red = false;
    EXPECT_EQ(cell(b, 1, 5, &red), "VTR 1");
    EXPECT_TRUE(red);
    EXPECT_EQ(cell(b, 1, 2), "Started");
    EXPECT_EQ(cell(b, 0, 2, &red), "Idle");
    EXPECT_FALSE(red);
}

// The cue button is on with a selected row and cues it; the list button
// only for a recorder destination; the window keeps 470 by 200; closing it
// frees the batch, but not a batch with flag 64.
TEST_F(BatchWind, ButtonsCueTheSelectionAndClosingFreesTheBatch)
{
    KELDEVM_BATCH *b = batch(0);
    CPWIND *w = KELD_GUI_EVM_BATCH_WINDOW(b);
    ASSERT_NE(w, nullptr);
    _CP_WIND_IDLE_ALL();
    N_RV *rv = N_RV_OF(CP_ELEMENT_FIND_BY_INDEX(w->elements, KELD_GUI_EVM_BATCH_E_ROWS));
    N_RV_SELECT_NONE(rv, 0);
    CP_WIND_SEND_EVENT(CP_WM_RVSELECT, 0, KELD_GUI_EVM_BATCH_E_ROWS, 0, 1, KELD_GUI_EVM_BATCH_CLASS);
    EXPECT_EQ(CP_ELEMENT_GETSTATE(w, KELD_GUI_EVM_BATCH_E_CUE), 0);
    EXPECT_EQ(CP_ELEMENT_GETSTATE(w, KELD_GUI_EVM_BATCH_E_EDL), 0);
    N_RV_SELECT_ITEM(rv, 1);
    CP_WIND_SEND_EVENT(CP_WM_RVSELECT, 0, KELD_GUI_EVM_BATCH_E_ROWS, 0, 1, KELD_GUI_EVM_BATCH_CLASS);
    EXPECT_EQ(CP_ELEMENT_GETSTATE(w, KELD_GUI_EVM_BATCH_E_CUE), 1);
    CP_WIND_HIT_ELEMENT(w, KELD_GUI_EVM_BATCH_E_CUE);
    EXPECT_EQ(b->items[0].moveId, 0u);
    EXPECT_EQ(b->items[1].moveId, 1u);
    uint16_t width = 100, height = 50;
    ASSERT_NE(w->cleanup, nullptr);
    w->cleanup(w, &width, &height);
    EXPECT_EQ(width, KELD_GUI_EVM_BATCH_MIN_WIDTH);
    EXPECT_EQ(height, KELD_GUI_EVM_BATCH_MIN_HEIGHT);

    KELDEVM_BATCH *kept = batch(KELDEVM_BATCH_F_NO_WINDOW);
    CP_WIND_HIT_CLOSEBOX(KELD_GUI_EVM_BATCH_WINDOW(kept));
    CP_WIND_HIT_CLOSEBOX(w);
    KELDEVM_BATCH_IDLE_ALL();
    ASSERT_EQ(_KELDEVM_BATCH_LIST().size(), 1u);
    EXPECT_EQ(_KELDEVM_BATCH_LIST()[0], kept);
    EXPECT_EQ(kept->window, nullptr);
}

}  // namespace batchwindtest
