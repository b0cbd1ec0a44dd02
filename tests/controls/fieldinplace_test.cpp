// A text field over a row view's cell: its end keys name the row view.
#include "controls/textfield.h"

#include "gui/ctxmenu.h"
#include "gui/texted.h"
#include "rowview_fixture.h"

namespace {

// The row view is built and shown anew for each test, and the messages that causes are cleared, so
// a test starts with an empty gWindMsgs. TearDown ends a field that a failed ASSERT may have left
// open before the base fixture goes.
struct InPlaceFieldTest : RowViewTest {
    N_RV *rv = nullptr;
    void SetUp() override
    {
        RowViewTest::SetUp();
        gRows = numbered(3);
        rv = make({20, 20, 200, 220}, 0);
        N_RV_SETMAX(rv, 3);
        show();
        gWindMsgs.clear();
    }
    void TearDown() override
    {
        N_RV_HANDLE_TEXT_INPUT_END();
        _CP_CTXM_KILL();
        RowViewTest::TearDown();
    }
};

TEST_F(InPlaceFieldTest, EndKeyNamesTheEditedRowView)
{
    for (const uint8_t endKey : {uint8_t(9), uint8_t(13), uint8_t(30)}) {
        SCOPED_TRACE(int(endKey));
        STR255 value;
        STR_C2P("Ab", value);
        N_RV_HANDLE_TEXT_INPUT_BEGIN(rv, 1, 1, N_RV_EDIT_TEXT, 0, 255, value, 0);
        ASSERT_TRUE(rv->flags & N_RV_F_EDITING);
        // Drops whatever opening the field sent, so the single CP_WM_ENDENTRY counted below can
        // come from the key alone.
        gWindMsgs.clear();
        PLAT_HL_KEY(endKey, 0, 0);
        run();
        std::vector<WindMsg> ends;
        for (const WindMsg &m : gWindMsgs)
            if (m.msg == CP_WM_ENDENTRY) ends.push_back(m);
        ASSERT_EQ(ends.size(), 1u);
        EXPECT_EQ(ends[0].a, endKey);
        EXPECT_EQ(ends[0].index, rv->element);
        // The next turn opens a field on the same row view, so this one is ended first.
        N_RV_HANDLE_TEXT_INPUT_END();
    }
}

}  // namespace
