// A station's move in a real server (keld --mask 0x38): its allocation
// answers a move id and the station hears the move's states; another
// station of the same user may not end it, a station not logged on may
// not drive a player, and its own client ends it. On a seeded site the
// server scouts, selects and locks the move's path.
#include <sys/stat.h>

#include <cstring>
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

/* ---- a seeded site: a deck into both layers of a router, an encoder on each layer ---- */
// Both routes have penalty 4; "Deck:Matrix:Matrix:Encoder" ranks first.

constexpr uint32_t F(const char (&t)[5]) { return CP_FOURCC(t); }
void set(NTM_CURS *c, uint32_t i, const char (&field)[5], uint32_t v) { NTM_CURS_FIELD_SET_BY_VAL(c, 1, F(field), i, v); }

struct Named {
    uint32_t id;
    const char *name;
    uint32_t device, kind;
};
const Named kDevices[] = {{1001, "VTR 1", 0, 0}, {1002, "Router", 0, 0}, {1003, "Encoders", 0, 0}, {1004, "Recorders", 0, 0}};
const Named kConnectors[] = {{2001, "Video Out", 1001, 0}, {2002, "In 1", 1002, KELDHAM_CONNECTOR_IN},
                             {2003, "In 2", 1002, KELDHAM_CONNECTOR_IN},  {2004, "Out 1", 1002, KELDHAM_CONNECTOR_OUT},
                             {2005, "Out 2", 1002, KELDHAM_CONNECTOR_OUT}, {2006, "SDI In", 1003, 0},
                             {2007, "SDI In B", 1004, 0}};
const Named kComponents[] = {{3001, "Deck", 1001, KELDHAM_KIND_TRANSCODER},
                             {3002, "Matrix", 1002, KELDHAM_KIND_ROUTER},
                             {3003, "Encoder", 1003, KELDHAM_KIND_TRANSCODER},
                             {3004, "Encoder B", 1004, KELDHAM_KIND_TRANSCODER}};
struct Port {
    uint32_t connector, layer;
};
const Port kPorts[] = {{2002, 1}, {2003, 2}, {2004, 1}, {2005, 2}};
struct Track {
    uint32_t component, from, to, flavour, destFlavour;
};
const Track kTracks[] = {{3001, 0, 2001, ham_graph::kTape, ham_graph::kSdi},
                         {3003, 2006, 0, ham_graph::kSdi, ham_graph::kMovie},
                         {3004, 2007, 0, ham_graph::kSdi, ham_graph::kMovie}};
const std::pair<uint32_t, uint32_t> kWires[] = {{2001, 2002}, {2001, 2003}, {2004, 2006}, {2005, 2007}};

int32_t seedSite(void)
{
    int32_t ok = 1;
    ok &= _KELDREM_FILL(KELDREM_BASE_ID, F("DEVE"), std::size(kDevices), [](NTM_CURS *c, uint32_t i) {
        _KELDREM_SET_TEXT(c, F("NAME"), i, kDevices[i].name);
        return kDevices[i].id;
    });
    ok &= _KELDREM_FILL(KELDREM_BASE_ID, F("DEVP"), std::size(kConnectors), [](NTM_CURS *c, uint32_t i) {
        _KELDREM_SET_TEXT(c, F("NAME"), i, kConnectors[i].name);
        set(c, i, "DEVE", kConnectors[i].device);
        set(c, i, "KIND", kConnectors[i].kind);
        return kConnectors[i].id;
    });
    ok &= _KELDREM_FILL(KELDREM_BASE_ID, F("DEVI"), std::size(kComponents), [](NTM_CURS *c, uint32_t i) {
        _KELDREM_SET_TEXT(c, F("NAME"), i, kComponents[i].name);
        set(c, i, "DEVE", kComponents[i].device);
        set(c, i, "KIND", kComponents[i].kind);
        return kComponents[i].id;
    });
    ok &= _KELDREM_FILL(KELDREM_BASE_ID, F("ROUT"), std::size(kPorts), [](NTM_CURS *c, uint32_t i) {
        set(c, i, "DEVI", 3002);
        set(c, i, "DEVP", kPorts[i].connector);
        set(c, i, "OFFS", kPorts[i].layer);
        set(c, i, "DATA", 1);
        return 0u;
    });
    ok &= _KELDREM_FILL(KELDREM_BASE_ID, F("DEVT"), std::size(kTracks), [](NTM_CURS *c, uint32_t i) {
        set(c, i, "DEVI", kTracks[i].component);
        set(c, i, "FROM", kTracks[i].from);
        set(c, i, "TO  ", kTracks[i].to);
        set(c, i, "FLAV", kTracks[i].flavour);
        set(c, i, "DATA", kTracks[i].destFlavour);
        return 0u;
    });
    ok &= _KELDREM_FILL(KELDREM_BASE_ID, F("WIRE"), std::size(kWires), [](NTM_CURS *c, uint32_t i) {
        set(c, i, "FROM", kWires[i].first);
        set(c, i, "TO  ", kWires[i].second);
        return 0u;
    });
    return ok;
}

// Of the two routes the one through layer 1 ranks first (its device text);
// the station hears the one selected path and the ready state naming its
// devices (the other encoder is of another device).
TEST_F(HamKeld, AStationsMoveOnASeededSiteFindsAndLocksItsPath)
{
    const CP_FSSPEC modules = serverModules();
    KELDREM_INIT(&modules);
    ASSERT_NE(gKELDREM_ENG, nullptr);
    ASSERT_EQ(seedSite(), 1);
    for (int i = 0; i < 5000 && !NTM_JOB_CUE_EMPTY(gKELDREM_ENG->base); i++) _NTM_JOB_IDLE_ALL(gKELDREM_ENG->base);
    KELDREM_KILL();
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

}  // namespace ham_keld_test
