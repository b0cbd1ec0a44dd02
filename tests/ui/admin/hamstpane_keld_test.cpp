// The hardware status pane on a station's window, following the station's
// tape-to-disk move on a real server whose deck and disk recorder are on
// the system's own emulators (hardware/ham_keld.h): as the server runs the
// move, the lights go prepared, running, off air and done, and while it
// runs the read-out counts the time still to go.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "content/content_server.h"
#include "gui/element.h"
#include "gui/elemvalue.h"
#include "gui/view.h"
#include "gui/wind.h"
#include "hardware/ham_keld.h"
#include "hardware/hardware.h"
#include "ui/admin/hamstpane.h"

namespace {

uint32_t plain(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e, uintptr_t b, void *)
{
    return CP_WIND_STD_EVENT(w, msg, a, index, e, b);
}

struct HamStatusKeld : ContentServer {
    void TearDown() override
    {
        gKELD_APPL_HARDWARE = {};
        ContentServer::TearDown();
    }
};

std::vector<int> lights(const KELDGUI_HAM_STATUS_PANE *p)
{
    std::vector<int> v;
    for (uint16_t i = KELDGUI_HAM_STATUS_E_PREPARED; i <= KELDGUI_HAM_STATUS_E_DONE; i++)
        v.push_back(CP_ELEMENT_GETVAL(p->window, i));
    return v;
}

}  // namespace

TEST_F(HamStatusKeld, TheStatusPaneFollowsAStationsMoveOnTheServer)
{
    using namespace ham_keld;
    const std::string server = dir + "/server";
    ASSERT_TRUE(seed(serverModules(server), true));
    TEST_RESET_PROCESS();
    EmuLines emu;
    ASSERT_NO_FATAL_FAILURE(emu.make(dir, server));
    ASSERT_NO_FATAL_FAILURE(begin("0x38", emu.args()));
    ASSERT_TRUE(pump([&] {
        emu.carry();
        return emu.met();
    }, 30)) << serverLog() << emu.wire.text();
    ASSERT_TRUE(logOn("Administrator", adminPassword())) << TEST_FILED_MESSAGES();
    KELDHAM_REGISTER();
    KELDACM_IMC_REGISTER_MODULE_EXT(KELD_IMC_ID_HARDWARE, gKELD_APPL_HARDWARE.engine.imcHook, 0, 0, 0, 0, 0);

    CPWIND *host = CP_WIND_NEW_EXT(0, CP_VIEW_K_DOCUMENT, plain, nullptr, 0, nullptr, 0);
    ASSERT_NE(host, nullptr);
    CP_VIEW_SET_SIZE(host->view, 400, 100, 0);
    const CP_RECT r{10, 10, 40, 390};
    ASSERT_NE(CP_ELEMENT_ADD(host, CP_ELEMENT_T_PLAIN, 1, &r, 0, nullptr, nullptr), nullptr);
    CP_WIND_SHOW(host);
    KELDGUI_HAM_STATUS_PANE *pane = KELDGUI_HAM_STATUS_PANE_ADD(host, 1, 0);
    ASSERT_NE(pane, nullptr);
    ASSERT_NE(pane->window, nullptr);

    const uint32_t id = allocateTapeToDisk();
    ASSERT_NE(id, 0u) << serverLog();
    KELDGUI_HAM_STATUS_PANE_SET_HAMID(pane, int32_t(id));
    // Each change of the lights, and the read-out while the move runs.
    std::vector<std::vector<int>> seen{lights(pane)};
    std::vector<uint32_t> shownRunning;
    EXPECT_TRUE(pump([&] {
        emu.carry();
        _CP_WIND_IDLE_ALL();
        if (lights(pane) != seen.back()) seen.push_back(lights(pane));
        if (pane->running) shownRunning.push_back(N_LC_GETVAL_SMPTE(&pane->time));
        return seen.back() == std::vector<int>{0, 0, 0, 1};
    }, 120)) << serverLog() << emu.wire.text();
    // The move starts as soon as it is prepared: the two states may come in
    // one delivery, so prepared alone may not be seen.
    const std::vector<int> preparedAlone = {1, 0, 0, 0};
    std::erase(seen, preparedAlone);
    const std::vector<std::vector<int>> order = {{0, 0, 0, 0}, {1, 1, 0, 0}, {1, 0, 1, 0}, {0, 0, 0, 1}};
    EXPECT_EQ(seen, order) << ::testing::PrintToString(seen);
    // Counted down from the move's length (preroll, duration, postroll).
    ASSERT_FALSE(shownRunning.empty());
    const uint32_t first = SMPTE_WORD2FRAMES(shownRunning.front()), last = SMPTE_WORD2FRAMES(shownRunning.back());
    EXPECT_GT(first, last) << "the read-out counts down";
    EXPECT_TRUE(emu.wire.inOrder({kCue, kInit, kPlay, kRecord})) << emu.wire.text();
    KELDGUI_HAM_STATUS_PANE_REMOVE(&pane);
    emu.end();
}
