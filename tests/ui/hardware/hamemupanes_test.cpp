// The transactions pane of the monitor window watching a tape-to-disk move
// that runs against the system's own emulators (hardware/ham_emu.h): the
// move's row and a row per action, each action's row showing it busy while
// its command is carried out and done once its player answered, and the
// rows gone with the move.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/appl.h"
#include "controls/treeview.h"
#include "gui/pane.h"
#include "gui/wind.h"
#include "hardware/ham_emu.h"
#include "hardware/hammove.h"
#include "support/appgui.h"
#include "ui/app/applmon.h"
#include "ui/hardware/hampanes.h"
#include "ui/hardware/uihardware.h"

namespace {

struct HamEmuPanes : ::testing::Test, ham_emu::EmuSite {
    void SetUp() override
    {
        ASSERT_EQ(TEST_APP_GUI_UP(), 1);
        _KELD_APPL_RESET();
        _CLS_KILL(0);
        _C_KILL(0);
        engineUi = [] { KELD_UI_HARDWARE_REGISTER(); };
        ASSERT_NO_FATAL_FAILURE(up(TEST_TEMP_DIR("hamemupanes")));
        ASSERT_NE(gKELD_APPL_MONITOR_PANE, nullptr);
        CP_PANE_SELECT(gKELD_APPL_MONITOR_PANE, int32_t(KELDHAM_PANE_TRANSACTIONS), 1);
        CP_WIND_SHOW(gKELD_APPL_MONITOR);
        ASSERT_NE(_KELDHAM_MONITOR_TRANSACTIONS_TREE(), nullptr);
    }
    void TearDown() override
    {
        down();
        KELD_APPL_MONITOR_KILL();
        gKELDHAM_UI = {};
        gKELDHAM_PARTS = {};
        gKELD_APPL_HARDWARE = {};
        _KELD_APPL_RESET();
        TEST_FILED_MESSAGES();
        TEST_APP_GUI_DOWN();
    }
    // The tree's rows, a child's indented by one blank.
    static std::vector<std::string> rows()
    {
        std::vector<std::string> out;
        N_TV *t = _KELDHAM_MONITOR_TRANSACTIONS_TREE();
        for (N_TV_ITEM *i = t ? N_TV_GET_FIRST_ROOT_ITEM(t) : nullptr; i; i = i->next) {
            out.push_back(_KELDHAM_MONITOR_ITEM_TEXT(t, i->userWord));
            for (N_TV_ITEM *c = i->child; c; c = c->next) out.push_back(" " + _KELDHAM_MONITOR_ITEM_TEXT(t, c->userWord));
        }
        return out;
    }
    // The row of the action named `name` ("" when there is none).
    static std::string actionRow(const std::string &name)
    {
        for (const std::string &r : rows())
            if (r.size() > 1 && r[0] == ' ' && r.find(name) != std::string::npos) return r;
        return {};
    }
};

}  // namespace

TEST_F(HamEmuPanes, TheTransactionsPaneFollowsTheMovesActions)
{
    const uint32_t id = startMove();
    ASSERT_NE(id, 0u);
    // The deck's cue is on its way: the move's row and one a built action.
    ASSERT_TRUE(pump([&] { return heard("CMD: 24"); })) << said;
    const KELDHAM_TRANSACTION *m = ham_graph::HamByHand::move(id);
    ASSERT_NE(m, nullptr);
    std::vector<std::string> shown = rows();
    ASSERT_EQ(shown.size(), 1 + m->actions.size()) << ::testing::PrintToString(shown);
    EXPECT_NE(shown[0][0], ' ') << "the move's row first";
    const std::string busy = KELDHAM_ACTION_BUSY_TEXT, done = KELDHAM_ACTION_DONE_TEXT;
    EXPECT_NE(actionRow("Locate Start").find(busy), std::string::npos) << actionRow("Locate Start");
    // The emulated tape got there: the cue is done, the play not yet.
    ASSERT_TRUE(pump([&] { return heard("HAM Player Goto Complete"); })) << said;
    EXPECT_NE(actionRow("Locate Start").find(done), std::string::npos) << actionRow("Locate Start");
    EXPECT_EQ(actionRow("Start Playback").find(done), std::string::npos) << actionRow("Start Playback");
    // Played and recorded on the timeline: done, shown with their offsets.
    ASSERT_TRUE(pump([&] { return heard("HAM Fired Start Timer"); }, 30)) << said;
    ASSERT_TRUE(pump([&] { return actionRow("Start File Recording").find(done) != std::string::npos; })) << said;
    EXPECT_NE(actionRow("Start Playback").find(done), std::string::npos) << actionRow("Start Playback");
    EXPECT_EQ(actionRow("Start Playback").rfind(" 00:00:00:00", 0), 0u) << actionRow("Start Playback");
    // The move completed and went: no row is left.
    ASSERT_TRUE(pump([&] { return ham_graph::HamByHand::move(id) == nullptr; }, 60)) << said;
    EXPECT_TRUE(rows().empty()) << ::testing::PrintToString(rows());
}
