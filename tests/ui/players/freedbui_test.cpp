/*
 * freedbui_test.cpp -- the choice among a CD database's inexact matches
 * (dialog 6012) on the headless screen: its rows, OK without a selection
 * keeping it open, the chosen row and Cancel.
 */
#include <gtest/gtest.h>

#include "controls/gui_world.h"
#include "controls/rowview.h"
#include "core/strings.h"
#include "gui/wind.h"
#include "ui/players/freedbui.h"

namespace {
struct FreeDbSelect : GuiWorld {
    static N_RV *list(void) { return N_RV_OF(element(dialog(), FREEDB_SEL_E_LIST)); }
    static std::vector<FREEDB_MATCH> matches(void)
    {
        std::vector<FREEDB_MATCH> m(3);
        const char *titles[] = {"A / One", "B / Two", "C / Three"};
        for (int i = 0; i < 3; i++) {
            STR_C2P(titles[i], m[size_t(i)].title);
            STR_C2P(i == 1 ? "jazz" : "rock", m[size_t(i)].category);
        }
        return m;
    }
};
}  // namespace

TEST_F(FreeDbSelect, OkNeedsARowAndGivesItsIndexCancelGivesNone)
{
    const std::vector<FREEDB_MATCH> m = matches();
    uint32_t rows = 0;
    bool openAfterOk = false;
    play({[] {}, [&] {
              rows = list() ? list()->rowCount : 0;
              CP_WIND_HIT_ELEMENT(dialog(), FREEDB_SEL_E_OK);   // nothing selected: a beep, still open
          },
          [&] {
              openAfterOk = dialog() != nullptr;
              N_RV_SELECT_ITEM(list(), 1);
              CP_WIND_HIT_ELEMENT(dialog(), FREEDB_SEL_E_OK);
          }});
    EXPECT_EQ(FREEDB_SELECT_MATCH(m.data(), uint32_t(m.size())), 1);
    EXPECT_EQ(rows, 3u);
    EXPECT_TRUE(openAfterOk);

    play({[] {}, [&] {
              N_RV_SELECT_ITEM(list(), 2);
              CP_WIND_HIT_ELEMENT(dialog(), FREEDB_SEL_E_CANCEL);
          }});
    EXPECT_EQ(FREEDB_SELECT_MATCH(m.data(), uint32_t(m.size())), -1);
}
