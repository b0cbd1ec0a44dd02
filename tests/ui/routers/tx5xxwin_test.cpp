// The TX5xx transitions window on the headless screen: opened with the
// router, titled after it, a row a transition; Add and Delete; a cell of
// the selected row edited in place is saved and read back; the row view
// keeps its margins when the window is resized.
#include <gtest/gtest.h>

#include <string>

#include "controls/rowedit.h"
#include "controls/rowview.h"
#include "controls/textfield.h"
#include "core/shell.h"
#include "core/strings.h"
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
#include "ui/routers/tx5xxwin.h"
#include "ui/routers/uirouters.h"

namespace {

const uint8_t kName[] = "\x05" "Mixer";

struct Tx5xxWindow : ::testing::Test {
    std::string dir;
    MTX_ROUTER *router = nullptr;
    void SetUp() override
    {
        ASSERT_EQ(TEST_APP_GUI_UP(), 1);
        dir = TEST_TEMP_DIR("tx5xxwin");
        gSHELL_OPTIONS.settingsDir = dir.c_str();
        KELD_UI_ROUTERS_REGISTER();
        MTX_PREFS p;
        MTX_INIT_PREFS(&p);
        p.type = MTX_TYPE_TX5XX;
        STR_COPY(p.name, kName);
        router = MTX_NEW(nullptr, &p, 0, nullptr, 0);
        ASSERT_NE(router, nullptr);
        // As when its connection opens.
        _MTX_DRVR_CALL(router, MTX_SEL_OPEN, 0, 0, 0, 0, 0);
    }
    void TearDown() override
    {
        MTX_DISPOSE(&router);
        TEST_ROUTERS_HANDLERS_CLEAR();
        gSHELL_OPTIONS = {};
        TEST_FILED_MESSAGES();
        TEST_APP_GUI_DOWN();
    }
    static CPWIND *window()
    {
        for (CPWIND *w = CP_WIND_GET_LIST_HEADER(); w; w = w->next)
            if (w->view && STR_TEXT(w->view->title) == "Mixer Transitions") return w;
        return nullptr;
    }
    // A click at x pixels into the first row, the field given the text.
    static void editWith(CPWIND *w, N_RV *rv, int16_t x, const char *text)
    {
        EXPECT_EQ(TEST_RV_EDIT_AT(w, CP_POINT{int16_t(rv->rowsRect.top + 4), int16_t(rv->rowsRect.left + x)}, text),
                  TX5XX_WIN_E_ROWS)
            << "no edit opened";
    }
};

TEST_F(Tx5xxWindow, AddEditDeleteAndSave)
{
    CPWIND *w = window();
    ASSERT_NE(w, nullptr);
    CP_WIND_SHOW(w);
    CP_WIND_SELECT(w);
    N_RV *rv = _MTX_TX5XX_WIN_ROWS(w);
    ASSERT_NE(rv, nullptr);
    EXPECT_EQ(rv->rowCount, 1u);   // nothing stored: the Cut transition
    CP_WIND_HIT_ELEMENT(w, TX5XX_WIN_E_ADD);
    EXPECT_EQ(rv->rowCount, 2u);
    N_RV_SELECT_ITEM(rv, 0);
    editWith(w, rv, 60, "Dissolve");   // the name column
    editWith(w, rv, 500, "1234");      // "V Offset": kept to 999
    std::vector<TX5XX_TRANSITION> back = MTX_TX5XX_READ(kName);
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(STR_TEXT(back[0].name), "Dissolve");
    EXPECT_EQ(back[0].videoOffset, 999u);
    N_RV_SELECT_ITEM(rv, 1);
    CP_WIND_HIT_ELEMENT(w, TX5XX_WIN_E_DELETE);
    EXPECT_EQ(rv->rowCount, 1u);
    EXPECT_EQ(MTX_TX5XX_READ(kName).size(), 1u);
}

TEST_F(Tx5xxWindow, TheRowsKeepTheirMarginsAndTheWindowGoesWithTheRouter)
{
    CPWIND *w = window();
    ASSERT_NE(w, nullptr);
    uint16_t width = 500, height = 300;
    ASSERT_TRUE(w->cleanup(w, &width, &height));
    CP_RECT r;
    ASSERT_TRUE(CP_ELEMENT_GETPOS(w, TX5XX_WIN_E_ROWS, &r));
    EXPECT_EQ(r.top, 2);
    EXPECT_EQ(r.left, 2);
    EXPECT_EQ(r.right, 480);
    EXPECT_LE(r.bottom, 280);   // whole rows only
    EXPECT_GT(r.bottom, 280 - 16);
    MTX_DISPOSE(&router);
    EXPECT_EQ(window(), nullptr);
}

}  // namespace
