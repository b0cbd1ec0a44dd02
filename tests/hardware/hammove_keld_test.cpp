// A station's move in a real server (keld --mask 0x38): its allocation
// answers a move id and the station hears the move's states; another
// station of the same user may not end it, a station not logged on may
// not drive a player, and its own client ends it. On a seeded site the
// server scouts, selects and locks the move's path; with the site's deck
// and encoder the server's players on the system's own emulators, it runs
// a tape-to-disk move end to end.
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "app/acmeng.h"
#include "app/acmrows.h"
#include "app/rem.h"
#include "app/remdata.h"
#include "content/content_server.h"
#include "core/byteorder.h"
#include "core/files.h"
#include "db/job.h"
#include "db/record.h"
#include "hardware/hamapi.h"
#include "hardware/hamrec.h"
#include "hardware/hardware.h"
#include "ham_graph.h"
#include "ham_keld.h"
#include "players/mpr.h"

namespace ham_keld_test {

constexpr uint32_t kCatcher = 0x6D657663;   // 'mevc'
constexpr const char *kPassword = "Two decks";   // short: the password field is small

struct State {
    uint32_t move;
    int16_t code;
};
std::vector<State> gHeard;

int32_t catcher(void *, uint32_t code, void *data, uint32_t size, uint32_t, uint32_t, int32_t mode)
{
    if (mode == KELD_IMC_MODE_EVENT && code == KELDACM_EVENT_MATERIAL_MOVE && size >= sizeof(KELD_HAM_STATE)) {
        const auto *p = static_cast<const uint8_t *>(data);
        gHeard.push_back({CORE_GET_BE32(p + 8), int16_t(CORE_GET_BE16(p + 12))});
    }
    return 0;
}

bool heard(uint32_t move, int16_t code)
{
    for (const State &s : gHeard)
        if (s.move == move && s.code == code) return true;
    return false;
}

void dropData(uintptr_t, uint32_t, void *data, uint32_t, CLS_PIPE *) { MEM_DISPOSE_PTR(&data); }

struct HamKeld : ContentServer {
    void TearDown() override
    {
        gKELD_APPL_HARDWARE = {};
        ContentServer::TearDown();
    }
    // A control record sent by a station made by hand, as its bus would.
    static void sendControl(CLS_CLIENT *c, uint32_t moveId, int16_t subCode, int16_t argument, float value)
    {
        KELDACM_IMC_HEADER h{};
        h.module = KELD_IMC_ID_HARDWARE;
        h.code = KELDHAM_MSG_CONTROL;
        h.uid = 0x4242;
        h.size = sizeof(KELD_HAM_CONTROL);
        h.order = KELDACM_IMC_NATIVE;
        _KELDACM_IMC_SWIXEL(&h);
        KELD_HAM_CONTROL control{moveId, subCode, argument, value};
        _KELD_SWXL_HAM_CONTROL(&control);
        std::vector<uint8_t> p(sizeof h + sizeof control);
        memcpy(p.data(), &h, sizeof h);
        memcpy(p.data() + sizeof h, &control, sizeof control);
        CLS_CLIENT_SEND(c, p.data(), KELDACM_MSG_IMC_SEND, uint32_t(p.size()));
    }
    // The server's modules folder, for its bases to be written before it starts.
    CP_FSSPEC serverModules()
    {
        settings = dir + "/server";
        gSHELL_OPTIONS.settingsDir = settings.c_str();
        STDSetAppParams();
        mkdir((settings + "/KELD Modules").c_str(), 0700);
        CP_FSSPEC modules{};
        EXPECT_EQ(FT_PATH_TO_SPEC((settings + "/KELD Modules").c_str(), &modules, 1), 0);
        return modules;
    }
};

TEST_F(HamKeld, AStationsMoveAnswersItsIdAndOnlyItsClientEndsIt)
{
    // The editor may create and modify in the hardware, without full access.
    const CP_FSSPEC modules = serverModules();
    KELDACM_INIT(&modules);
    ASSERT_NE(gKELDACM_ENG, nullptr);
    uint32_t rights[KELDACM_RIGHTS_WORDS] = {};
    rights[KELDACM_RIGHTS_GENERAL] = NTM_ACCESS_BROWSE | NTM_ACCESS_MODIFY;
    rights[KELDACM_RIGHTS_HARDWARE] = NTM_ACCESS_BROWSE | NTM_ACCESS_CREATE | NTM_ACCESS_MODIFY;
    ASSERT_TRUE(KELD_TEST_ADD_EDITOR(gKELDACM_ENG->base, kPassword, rights));
    KELDACM_KILL();
    TEST_RESET_PROCESS();

    ASSERT_NO_FATAL_FAILURE(begin("0x38"));
    ASSERT_TRUE(logOn("editor", kPassword)) << TEST_FILED_MESSAGES();
    KELDHAM_REGISTER();   // the station's hook: conversions only
    KELDACM_IMC_REGISTER_MODULE_EXT(KELD_IMC_ID_HARDWARE, gKELD_APPL_HARDWARE.engine.imcHook, 0, 0, 0, 0, 0);
    KELDACM_IMC_REGISTER_MODULE_EXT(kCatcher, catcher, 0, 0, 0, 0, 0);
    gHeard.clear();
    settle();

    // A manual move from a simulation player: no path yet, so it waits.
    KELDHAM_MMOVE h{};
    h.sourceCount = h.destinationCount = 1;
    h.mode = KELDHAM_MODE_MANUAL;
    KELD_MATERIAL_SPEC source{}, destination{};
    source.kind = KELD_MATERIAL_KIND_STORAGE;
    STR_C2P("Simulation Player", source.name);
    destination.kind = KELD_MATERIAL_KIND_FILE;
    const uint32_t id = KELDHAM_MMOVE_ALLOCATE(nullptr, &h, &source, &destination);
    ASSERT_NE(id, 0u) << serverLog();
    EXPECT_TRUE(pump([&] { return heard(id, KELDHAM_STATE_NO_PATH); }, 20)) << serverLog();

    // The same user on another station may not end it; a station not
    // logged on may not drive a player.
    CLS_CLIENT *other = station("editor", kPassword, dropData);
    ASSERT_NE(other, nullptr);
    sendControl(other, id, KELDHAM_CTL_DEALLOCATE, 0, 0);
    CLS_CLIENT *guest = station(nullptr, "", dropData);
    ASSERT_NE(guest, nullptr);
    sendControl(guest, 0, KELDHAM_CTL_DIRECT_MPR, MPR_CMD_PLAY, 1.0f);
    EXPECT_TRUE(pump([&] {
        const std::string log = serverLog();
        return log.find("another client's move") != std::string::npos && log.find("the station is not logged on") != std::string::npos;
    }, 20)) << serverLog();
    settle();
    EXPECT_FALSE(heard(id, KELDHAM_STATE_DISPOSED));

    // Its own station ends it.
    KELDHAM_MMOVE_DEALLOCATE(nullptr, id);
    EXPECT_TRUE(pump([&] { return heard(id, KELDHAM_STATE_DISPOSED); }, 20)) << serverLog();
}

// Of the two routes the one through layer 1 ranks first (its device text);
// the station hears the one selected path and the ready state naming its
// devices (the other encoder is of another device).
TEST_F(HamKeld, AStationsMoveOnASeededSiteFindsAndLocksItsPath)
{
    ASSERT_TRUE(ham_keld::seed(serverModules(), false));
    TEST_RESET_PROCESS();

    ASSERT_NO_FATAL_FAILURE(begin("0x38"));
    ASSERT_TRUE(logOn("Administrator", adminPassword())) << TEST_FILED_MESSAGES();
    KELDHAM_REGISTER();
    KELDACM_IMC_REGISTER_MODULE_EXT(KELD_IMC_ID_HARDWARE, gKELD_APPL_HARDWARE.engine.imcHook, 0, 0, 0, 0, 0);
    KELDACM_IMC_REGISTER_MODULE_EXT(ham_graph::kCatcher, ham_graph::catcher, 0, 0, 0, 0, 0);
    ham_graph::gCaught.clear();
    settle();

    KELDHAM_MMOVE h{};
    h.sourceCount = h.destinationCount = 1;
    h.mode = KELDHAM_MODE_MANUAL;
    const KELD_MATERIAL_SPEC source = ham_graph::spec(KELD_MATERIAL_KIND_STORAGE, ham_graph::kTape);
    const KELD_MATERIAL_SPEC destination = ham_graph::spec(KELD_MATERIAL_KIND_FILE, ham_graph::kMovie);
    const uint32_t id = KELDHAM_MMOVE_ALLOCATE(nullptr, &h, &source, &destination);
    ASSERT_NE(id, 0u) << serverLog();
    auto readyText = [&] {
        for (const ham_graph::Caught &c : ham_graph::gCaught)
            if (c.move == id && c.code == KELDHAM_STATE_READY) return c.text;
        return std::string();
    };
    EXPECT_TRUE(pump([&] { return !readyText().empty(); }, 20)) << serverLog();
    EXPECT_EQ(readyText(), "VTR 1, Encoders");
    EXPECT_EQ(ham_graph::codes(id), (std::vector<int16_t>{KELDHAM_STATE_PATH, KELDHAM_STATE_READY}))
        << "one path selected";
    KELDHAM_MMOVE_DEALLOCATE(nullptr, id);
    EXPECT_TRUE(pump([&] {
        for (const ham_graph::Caught &c : ham_graph::gCaught)
            if (c.move == id && c.code == KELDHAM_STATE_DISPOSED) return true;
        return false;
    }, 20)) << serverLog();
}

// The seeded site's deck and first encoder are the server's tape deck and
// disk recorder on the system's own emulators, the lines joined by this
// test: a station's automatic move from 00:01:00:00 of the tape to the
// disk's clip "TAKE" is scouted, built and run by the server on its own
// clock; the station hears it ready, on air, off air, completed and gone,
// and the emulators' logs show the deck cued, played and stopped and the
// clip made, recorded, ended and closed, in that order.
TEST_F(HamKeld, AStationsTapeToDiskMoveRunsOnTheServersEmulators)
{
    using namespace ham_keld;
    ASSERT_TRUE(seed(serverModules(), true));
    TEST_RESET_PROCESS();
    EmuLines emu;
    ASSERT_NO_FATAL_FAILURE(emu.make(dir, dir + "/server"));
    ASSERT_NO_FATAL_FAILURE(begin("0x38", emu.args()));
    const auto said = [&] {
        std::string all = serverLog();
        for (const auto &f : std::filesystem::directory_iterator(dir + "/server"))
            if (f.path().filename().string().rfind("Main Log_", 0) == 0) {
                const std::vector<uint8_t> l = TEST_READ_FILE(f.path().string());
                all += std::string(l.begin(), l.end());
            }
        return all;
    };
    ASSERT_TRUE(pump([&] {
        emu.carry();
        return emu.met();
    }, 30)) << said() << emu.wire.text();

    ASSERT_TRUE(logOn("Administrator", adminPassword())) << TEST_FILED_MESSAGES();
    KELDHAM_REGISTER();
    KELDACM_IMC_REGISTER_MODULE_EXT(KELD_IMC_ID_HARDWARE, gKELD_APPL_HARDWARE.engine.imcHook, 0, 0, 0, 0, 0);
    KELDACM_IMC_REGISTER_MODULE_EXT(ham_graph::kCatcher, ham_graph::catcher, 0, 0, 0, 0, 0);
    ham_graph::gCaught.clear();
    settle();

    const uint32_t id = allocateTapeToDisk();
    ASSERT_NE(id, 0u) << serverLog();
    const auto gone = [&] {
        for (const ham_graph::Caught &c : ham_graph::gCaught)
            if (c.move == id && c.code == KELDHAM_STATE_DISPOSED) return true;
        return false;
    };
    EXPECT_TRUE(pump([&] {
        emu.carry();
        return gone();
    }, 120)) << said();
    const std::string log = said();
    EXPECT_NE(log.find("Selected Path: [6] - Video - Deck:Matrix:Matrix:Encoder"), std::string::npos) << log;
    // Heard in the move's order (the path states between them aside).
    const std::vector<int16_t> heard = ham_graph::codes(id);
    size_t at = 0;
    for (const int16_t code : {KELDHAM_STATE_READY, KELDHAM_STATE_STARTING, KELDHAM_STATE_ON_AIR,
                               KELDHAM_STATE_OFF_AIR, KELDHAM_STATE_COMPLETED, KELDHAM_STATE_AVAILABLE}) {
        while (at < heard.size() && heard[at] != code) at++;
        EXPECT_LT(at++, heard.size()) << "state " << code << " in " << ::testing::PrintToString(heard);
    }
    ASSERT_FALSE(heard.empty());
    EXPECT_EQ(heard.back(), KELDHAM_STATE_DISPOSED);
    const Wire &w = emu.wire;
    EXPECT_TRUE(w.inOrder({kCue, kPlay, kStop})) << w.text();
    EXPECT_TRUE(w.inOrder({kInit, kRecord, kEnd, kSize})) << w.text();
    EXPECT_TRUE(w.inOrder({kCue, kInit, kPlay, kRecord})) << "the set-up before the timeline\n" << w.text();
    EXPECT_EQ(log.find("MPR Error"), std::string::npos) << log;
    emu.end();
}

}  // namespace ham_keld_test
