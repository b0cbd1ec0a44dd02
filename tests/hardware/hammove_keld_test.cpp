// A station's move in a real server (keld --mask 0x38): its allocation
// answers a move id and the station hears the move's states; another
// station of the same user may not end it, a station not logged on may
// not drive a player, and its own client ends it. On a seeded site the
// server scouts, selects and locks the move's path; with the site's deck
// and encoder the server's players on the system's own emulators, it runs
// a tape-to-disk move end to end.
#include <sys/stat.h>
#include <termios.h>

#include <filesystem>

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
#include "ham_emu.h"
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

// The commands the controllers of the joined lines sent, in the order
// they went, each "vtr: " or "vdcp: " and its bytes in hex without framing
// (a 9-pin frame: the first byte's low nibble counts the data, then a
// checksum; a VDCP frame: STX, a count, the bytes, a checksum).
struct Wire {
    std::string pending[2];
    std::vector<std::string> sent;
    void add(int line, const std::string &bytes)
    {
        std::string &b = pending[line];
        b += bytes;
        for (;;) {
            if (line == 1) b.erase(0, std::min(b.find('\x02'), b.size()));
            if (b.size() < 2) return;
            const size_t head = line == 0 ? 0 : 2;
            const size_t n = line == 0 ? 2 + (uint8_t(b[0]) & 0x0F) : uint8_t(b[1]);
            if (b.size() < head + n + 1) return;
            std::string hex = line == 0 ? "vtr:" : "vdcp:";
            for (size_t i = head; i < head + n; i++) {
                char x[4];
                snprintf(x, sizeof x, " %02X", uint8_t(b[i]));
                hex += x;
            }
            sent.push_back(hex);
            b.erase(0, head + n + 1);
        }
    }
    // Whether frames starting with the texts went in the order given.
    bool inOrder(const std::vector<std::string> &starts) const
    {
        size_t at = 0;
        for (const std::string &s : starts) {
            while (at < sent.size() && sent[at].rfind(s, 0) != 0) at++;
            if (at++ >= sent.size()) return false;
        }
        return true;
    }
    bool has(const std::string &start) const { return inOrder({start}); }
    std::string text() const
    {
        std::string all;
        for (const std::string &s : sent)
            if (s.find(" 61 20") == std::string::npos && s.find(" 61 0C") == std::string::npos &&
                s.find(" 30 05") == std::string::npos && s.find(" 30 06") == std::string::npos)
                all += s + "\n";   // the polls left out
        return all;
    }
};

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
// With gPlayers the deck and the first encoder are the server's tape deck
// and disk recorder (hardware/ham_emu.h).
bool gPlayers = false;
uint32_t playerOf(uint32_t component)
{
    if (!gPlayers) return 0;
    return component == 3001 ? ham_emu::kDeckId : component == 3003 ? ham_emu::kDiskId : 0;
}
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
        if (const uint32_t player = playerOf(kComponents[i].id)) {
            std::vector<uint8_t> setup(KELDHAM_SETUP_DATA_SIZE);
            CORE_PUT_BE16(setup.data() + KELDHAM_TRC_MODE, uint16_t(KELDHAM_TRC_MODE_PLAYER));
            CORE_PUT_BE32(setup.data() + KELDHAM_TRC_PLAYER, player);
            NTM_CURS_FIELD_SET_EXTENDED(c, 1, F("DATA"), i, setup.data(), uint32_t(setup.size()), 0);
        }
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
        // With the players only the disk recorder writes movies.
        const bool recorderless = gPlayers && kTracks[i].component == 3004;
        set(c, i, "DATA", recorderless ? ham_graph::kSdi : kTracks[i].destFlavour);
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

// The seeded site's deck and first encoder are the server's tape deck and
// disk recorder on the system's own emulators, the lines joined by this
// test: a station's automatic move from 00:01:00:00 of the tape to the
// disk's clip "TAKE" is scouted, built and run by the server on its own
// clock; the station hears it ready, on air, off air, completed and gone,
// and the emulators' logs show the deck cued, played and stopped and the
// clip made, recorded, ended and closed, in that order.
TEST_F(HamKeld, AStationsTapeToDiskMoveRunsOnTheServersEmulators)
{
    const CP_FSSPEC modules = serverModules();
    KELDREM_INIT(&modules);
    ASSERT_NE(gKELDREM_ENG, nullptr);
    gPlayers = true;
    ASSERT_EQ(seedSite(), 1);
    gPlayers = false;
    for (int i = 0; i < 5000 && !NTM_JOB_CUE_EMPTY(gKELDREM_ENG->base); i++) _NTM_JOB_IDLE_ALL(gKELDREM_ENG->base);
    KELDREM_KILL();
    TEST_RESET_PROCESS();

    TEST_PTY_PORTS ports;
    ports.begin(dir + "/ports");
    std::vector<TEST_PTY_LINE *> lines;
    for (const char *name : {"ttyC0", "ttyE0", "ttyC1", "ttyE1"}) {
        lines.push_back(&ports.port(name));
        // Raw until the server sets the line: no echo comes back.
        termios raw{};
        ASSERT_EQ(tcgetattr(lines.back()->slave, &raw), 0);
        cfmakeraw(&raw);
        ASSERT_EQ(tcsetattr(lines.back()->slave, TCSANOW, &raw), 0);
    }
    // Each controller's line joined to its emulator's (the server reads
    // at once: no wait for the bytes to queue), the commands noted.
    Wire wire;
    const auto carry = [&] {
        for (size_t i = 0; i < lines.size(); i += 2) {
            if (const std::string e = lines[i + 1]->readNow(); !e.empty()) lines[i]->send(e);
            if (const std::string c = lines[i]->readNow(); !c.empty()) {
                lines[i + 1]->send(c);
                wire.add(int(i / 2), c);
            }
        }
    };
    const std::string recordings = dir + "/recordings";
    mkdir(recordings.c_str(), 0700);
    CP_FSSPEC folder{};
    ASSERT_EQ(FT_PATH_TO_SPEC(recordings.c_str(), &folder, 0), 0);
    char url[OBJURL_SIZE] = {0};
    ASSERT_NE(CP_FS_OBJ_OBJURL_FROM_FSPEC(&folder, url, 0), 0);
    ASSERT_TRUE(KELD_TEST_SET(dir + "/server", ham_emu::settings(url)));
    ASSERT_NO_FATAL_FAILURE(begin("0x38", {"--serial-ports", ports.dir}));
    const auto said = [&] {
        std::string all = serverLog();
        for (const auto &f : std::filesystem::directory_iterator(dir + "/server"))
            if (f.path().filename().string().rfind("Main Log_", 0) == 0) {
                const std::vector<uint8_t> l = TEST_READ_FILE(f.path().string());
                all += std::string(l.begin(), l.end());
            }
        return all;
    };
    // Both controllers poll their emulators: they have met.
    ASSERT_TRUE(pump([&] {
        carry();
        return wire.has("vtr: 61 20") && wire.has("vdcp: 30 05");
    }, 30)) << said() << wire.text();

    ASSERT_TRUE(logOn("Administrator", adminPassword())) << TEST_FILED_MESSAGES();
    KELDHAM_REGISTER();
    KELDACM_IMC_REGISTER_MODULE_EXT(KELD_IMC_ID_HARDWARE, gKELD_APPL_HARDWARE.engine.imcHook, 0, 0, 0, 0, 0);
    KELDACM_IMC_REGISTER_MODULE_EXT(ham_graph::kCatcher, ham_graph::catcher, 0, 0, 0, 0, 0);
    ham_graph::gCaught.clear();
    settle();

    KELDHAM_MMOVE h{};
    h.sourceCount = h.destinationCount = 1;
    h.mode = KELDHAM_MODE_AUTOMATIC;
    h.flags = KELDHAM_MMOVE_F_AUTO_DEALLOCATE;
    CPD_MAKE_FROM_FRAMES(&h.duration, 250);
    KELD_MATERIAL_SPEC source = ham_graph::spec(KELD_MATERIAL_KIND_STORAGE, ham_graph::kTape);
    CPD_MAKE_FROM_FRAMES(&source.duration, 100);
    source.trim[0] = SMPTE_FRAMES2TIME(25 * 60);
    KELD_MATERIAL_SPEC destination = ham_graph::spec(KELD_MATERIAL_KIND_FILE, ham_graph::kMovie);
    STR_C2P("TAKE", destination.fileName);
    destination.containerId = 1;
    CPD_MAKE_FROM_FRAMES(&destination.duration, 250);
    const uint32_t id = KELDHAM_MMOVE_ALLOCATE(nullptr, &h, &source, &destination);
    ASSERT_NE(id, 0u) << serverLog();
    const auto gone = [&] {
        for (const ham_graph::Caught &c : ham_graph::gCaught)
            if (c.move == id && c.code == KELDHAM_STATE_DISPOSED) return true;
        return false;
    };
    EXPECT_TRUE(pump([&] {
        carry();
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
    const std::string cue = "vtr: 24 31 00 55 00 00", play = "vtr: 20 01", stop = "vtr: 20 00";
    const std::string init = "vdcp: A0 23 04 54 41 4B 45", record = "vdcp: 10 02", end = "vdcp: 10 00",
                      size = "vdcp: B0 14 04 54 41 4B 45";
    EXPECT_TRUE(wire.inOrder({cue, play, stop})) << wire.text();
    EXPECT_TRUE(wire.inOrder({init, record, end, size})) << wire.text();
    EXPECT_TRUE(wire.inOrder({cue, init, play, record})) << "the set-up before the timeline\n" << wire.text();
    EXPECT_EQ(log.find("MPR Error"), std::string::npos) << log;
    ports.end();
}

}  // namespace ham_keld_test
