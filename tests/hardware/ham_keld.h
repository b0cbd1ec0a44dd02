// ham_keld.h -- a real server's site for the hardware engine's tests: a
// deck into both layers of a router and an encoder on each layer, written
// into the resource base before the server starts; with players, the deck
// and the first encoder are the server's tape deck and disk recorder on the
// system's own emulators (ham_emu.h), each controller's line joined to its
// emulator's by the test, which notes the commands that went.
#pragma once
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <termios.h>

#include <string>
#include <vector>

#include "app/appl.h"
#include "app/rem.h"
#include "app/remdata.h"
#include "core/files.h"
#include "core/fsobj.h"
#include "core/objurl.h"
#include "core/shell.h"
#include "db/job.h"
#include "db/record.h"
#include "ham_emu.h"
#include "ham_graph.h"
#include "hardware/hamapi.h"
#include "support/pty.h"

namespace ham_keld {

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
inline void set(NTM_CURS *c, uint32_t i, const char (&field)[5], uint32_t v) { NTM_CURS_FIELD_SET_BY_VAL(c, 1, F(field), i, v); }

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
inline bool gPlayers = false;
inline uint32_t playerOf(uint32_t component)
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

inline int32_t seedSite(void)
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

// The modules folder of a server's settings folder `settings` (a string the
// caller keeps: this process's settings name it until it is reset), for its
// bases to be written before the server starts.
inline CP_FSSPEC serverModules(const std::string &settings)
{
    gSHELL_OPTIONS.settingsDir = settings.c_str();
    STDSetAppParams();
    mkdir((settings + "/KELD Modules").c_str(), 0700);
    CP_FSSPEC modules{};
    EXPECT_EQ(FT_PATH_TO_SPEC((settings + "/KELD Modules").c_str(), &modules, 1), 0);
    return modules;
}

// The site written into the resource base of the modules folder (this
// process's engine started and stopped around it).
inline bool seed(const CP_FSSPEC &modules, bool players)
{
    KELDREM_INIT(&modules);
    if (!gKELDREM_ENG) return false;
    gPlayers = players;
    const int32_t ok = seedSite();
    gPlayers = false;
    for (int i = 0; i < 5000 && !NTM_JOB_CUE_EMPTY(gKELDREM_ENG->base); i++) _NTM_JOB_IDLE_ALL(gKELDREM_ENG->base);
    KELDREM_KILL();
    return ok == 1;
}

// The server's deck and disk on their emulators: the four lines (under
// `folder`, given to the server with args()) and the players' settings
// written into the server's settings folder.
struct EmuLines {
    TEST_PTY_PORTS ports;
    std::vector<TEST_PTY_LINE *> lines;
    Wire wire;

    void make(const std::string &folder, const std::string &serverSettings)
    {
        ports.begin(folder + "/ports");
        for (const char *name : {"ttyC0", "ttyE0", "ttyC1", "ttyE1"}) {
            lines.push_back(&ports.port(name));
            // Raw until the server sets the line: no echo comes back.
            termios raw{};
            ASSERT_EQ(tcgetattr(lines.back()->slave, &raw), 0);
            cfmakeraw(&raw);
            ASSERT_EQ(tcsetattr(lines.back()->slave, TCSANOW, &raw), 0);
        }
        const std::string recordings = folder + "/recordings";
        mkdir(recordings.c_str(), 0700);
        CP_FSSPEC spec{};
        ASSERT_EQ(FT_PATH_TO_SPEC(recordings.c_str(), &spec, 0), 0);
        char url[OBJURL_SIZE] = {0};
        ASSERT_NE(CP_FS_OBJ_OBJURL_FROM_FSPEC(&spec, url, 0), 0);
        ASSERT_TRUE(KELD_TEST_SET(serverSettings, ham_emu::settings(url)));
    }
    std::vector<std::string> args() const { return {"--serial-ports", ports.dir}; }
    // Each controller's line joined to its emulator's (the server reads at
    // once: no wait for the bytes to queue), the commands noted.
    void carry()
    {
        for (size_t i = 0; i + 1 < lines.size(); i += 2) {
            if (const std::string e = lines[i + 1]->readNow(); !e.empty()) lines[i]->send(e);
            if (const std::string c = lines[i]->readNow(); !c.empty()) {
                lines[i + 1]->send(c);
                wire.add(int(i / 2), c);
            }
        }
    }
    // Both controllers poll their emulators: they have met.
    bool met() const { return wire.has("vtr: 61 20") && wire.has("vdcp: 30 05"); }
    void end()
    {
        ports.end();
        lines.clear();
    }
};

// A station's automatic move of the tape's 100 frames from 00:01:00:00 to
// the disk's clip "TAKE", de-allocated once completed; its id.
inline uint32_t allocateTapeToDisk()
{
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
    return KELDHAM_MMOVE_ALLOCATE(nullptr, &h, &source, &destination);
}

// The commands the move sends, as the lines show them.
inline const std::string kCue = "vtr: 24 31 00 55 00 00", kPlay = "vtr: 20 01", kStop = "vtr: 20 00",
                         kInit = "vdcp: A0 23 04 54 41 4B 45", kRecord = "vdcp: 10 02", kEnd = "vdcp: 10 00",
                         kSize = "vdcp: B0 14 04 54 41 4B 45";

}  // namespace ham_keld
