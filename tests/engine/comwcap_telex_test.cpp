// Telex feeds on the engine's own base in this process, reading a
// pseudo-terminal through the serial transport on a fixed clock: stories
// across reads, stray bytes, a restarted story, hourly wire files named by
// the period's end, clips onto the file, and a restart that appends.
#include <fcntl.h>
#include <pty.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "app/rem.h"
#include "comm/address.h"
#include "comm/pipe.h"
#include "comm/serial.h"
#include "core/core.h"
#include "core/shell.h"
#include "core/strings.h"
#include "engine/comwcap.h"
#include "engine/engine.h"
#include "platform/wallclock.h"
#include "feed_world.h"

namespace comwcap_telex_test {

using namespace tlw;
namespace fs = std::filesystem;

constexpr uint32_t kTxCLIP = CP_FOURCC("CLIP"), kTxMEDI = CP_FOURCC("MEDI"),
                   kTxCOME = CP_FOURCC("COME");
constexpr uint32_t kTxContainer = 30;
constexpr int64_t kTx1020 = 1797242400 + 20 * 60;   // 2026-12-14 10:20:00 UTC

struct TelexFeeds : World {
    std::string folder, ports;
    int master = -1, slave = -1;
    bool resources = false;   // the resource base runs beside the engine

    void SetUp() override
    {
        World::SetUp();
        PLAT_WALLCLOCK_FIX(1, kTx1020, 0, 0);
        _CP_CORE_CREATE();
        ports = TEST_TEMP_DIR("telex-ports");
        gSHELL_OPTIONS.settingsDir = ports.c_str();
        fs::create_directories(ports + "/sys/ttyWIRE/device");
        fs::create_directories(ports + "/dev");
        C_SET_PORT_FOLDERS((ports + "/sys").c_str(), (ports + "/dev").c_str());
        char name[128];
        ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
        fcntl(master, F_SETFL, O_NONBLOCK);
        fs::create_symlink(name, ports + "/dev/ttyWIRE");
        ASSERT_TRUE(CLS_INIT());
        folder = TEST_TEMP_DIR("telex-files");
        gKELDCOM_MODULES[KELDCOM_MOD_WCAP] = gcKELDCOM_MODULE_LIST[KELDCOM_MOD_WCAP];
        ASSERT_NO_FATAL_FAILURE(start());
        drain();
        ASSERT_NO_FATAL_FAILURE(folderContainer());
    }
    void TearDown() override
    {
        KELDCOM_KILL();
        if (resources) KELDREM_KILL();
        _C_KILL(0);
        _CLS_KILL(0);
        C_SET_PORT_FOLDERS("/sys/class/tty", "/dev");
        if (master >= 0) close(master);
        if (slave >= 0) close(slave);
        PLAT_WALLCLOCK_FIX(0, 0, 0, 0);
        World::TearDown();
    }
    void folderContainer() { FEED_FOLDER_CONTAINER(kTxContainer, folder); drain(); }
    static CLS_ADR serialAt(const char *port)
    {
        CLS_ADR a;
        CLS_ADR_INIT(&a);
        a.kind = CLS_ADR_KIND_SERIAL;
        STR_C2P(port, a.serialPort);
        return a;
    }
    // The feed row, from the pty's port; or, naming a source of the
    // resource base, from a port that is not there.
    void telexRow(uint32_t source = 0)
    {
        ASSERT_NO_FATAL_FAILURE(FEED_TELEX_ROW(kTxContainer, serialAt(source ? "ttyNONE" : "ttyWIRE"), source));
        drain();
        ASSERT_EQ(_KELDCOM_WCAP_FEED_COUNT(), 1u);
        ASSERT_TRUE(TEST_WAIT_UNTIL([&] { idle(); return _KELDCOM_WCAP_PIPES_OPEN() == 1; }, 10));
    }
    void idle()
    {
        if (gKELDCOM_ENG) _KELDCOM_WCAP_IDLE();
        CP_CORE_HOOK_CALL(CP_HOOK_FOREGROUND);
        _CLS_WAIT(2);
        if (gKELDCOM_ENG) drain();
    }
    void say(const std::string &bytes) { ASSERT_EQ(write(master, bytes.data(), bytes.size()), ssize_t(bytes.size())); }
    // Idles until the clips number n (or 10 s).
    bool clips(size_t n)
    {
        return TEST_WAIT_UNTIL([&] { idle(); return records(kTxCLIP).size() >= n; }, 10);
    }
    std::string fileText(const std::string &name)
    {
        std::ifstream in(folder + "/" + name, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    static uint64_t fileSize(const Bytes &material)
    {
        return NTM_GET<uint64_t>(material.data() + field(kTxMEDI, CP_FOURCC("SIZE"))->offset);
    }
    static std::map<std::string, uint32_t> clipNames()
    {
        std::map<std::string, uint32_t> out;
        for (const auto &[id, r] : records(kTxCLIP)) out[text(kTxCLIP, r, CP_FOURCC("NAME"))] = id;
        return out;
    }
};

TEST_F(TelexFeeds, StoriesBecomeClipsIntoHourlyWireFiles)
{
    ASSERT_NO_FATAL_FAILURE(telexRow());
    const std::string first = "\x01Hel", rest = "lo\r\x07 body\x04";
    say("noise" + first);
    for (int i = 0; i < 50; i++) idle();   // the story's start read on its own
    say(rest);
    ASSERT_TRUE(clips(1));
    say("xx\x01" "A\r1\x04yy\x01lost\x01" "B\r2\x04zz");
    ASSERT_TRUE(clips(3));
    const std::string hour11 = "\x01Hello\r\x07 body\x04\x01" "A\r1\x04\x01" "B\r2\x04";
    EXPECT_EQ(fileText("2026-12-14 11"), hour11);   // named by the period's end
    const auto names = clipNames();
    ASSERT_EQ(names.size(), 3u);
    EXPECT_TRUE(names.count("Hello") && names.count("A") && names.count("B"));
    // One material for the file, its size the file's; each clip's component
    // points at its story.
    auto materials = records(kTxMEDI);
    ASSERT_EQ(materials.size(), 1u);
    const Bytes m = materials.begin()->second;
    EXPECT_EQ(text(kTxMEDI, m, CP_FOURCC("NAME")), "2026-12-14 11.file");
    EXPECT_EQ(fileSize(m), hour11.size());
    std::map<uint32_t, std::pair<uint32_t, uint32_t>> comps;   // clip -> offset, size
    for (const auto &[id, r] : records(kTxCOME))
        comps[word(kTxCOME, r, CP_FOURCC("CLIP"))] = {word(kTxCOME, r, CP_FOURCC("OFFS")),
                                                      word(kTxCOME, r, CP_FOURCC("SIZE"))};
    EXPECT_EQ(comps[names.at("Hello")], std::make_pair(0u, 14u));
    EXPECT_EQ(comps[names.at("B")], std::make_pair(19u, 5u));

    // The next hour starts a new file.
    PLAT_WALLCLOCK_FIX(1, kTx1020 + 45 * 60, 0, 0);
    idle();
    say("\x01" "C\r3\x04");
    ASSERT_TRUE(clips(4));
    EXPECT_EQ(fileText("2026-12-14 12"), "\x01" "C\r3\x04");
    EXPECT_EQ(records(kTxMEDI).size(), 2u);

    // A restart within that hour appends to its file and keeps its material.
    KELDCOM_KILL();
    ASSERT_NO_FATAL_FAILURE(start());
    drain();
    ASSERT_TRUE(TEST_WAIT_UNTIL([&] { idle(); return _KELDCOM_WCAP_PIPES_OPEN() == 1; }, 10));
    say("\x01" "D\r4\x04");
    ASSERT_TRUE(clips(5));
    EXPECT_EQ(fileText("2026-12-14 12"), "\x01" "C\r3\x04\x01" "D\r4\x04");
    materials = records(kTxMEDI);
    EXPECT_EQ(materials.size(), 2u);
    uint64_t size12 = 0;
    for (const auto &[id, r] : materials)
        if (text(kTxMEDI, r, CP_FOURCC("NAME")) == "2026-12-14 12.file") size12 = fileSize(r);
    EXPECT_EQ(size12, 10u);
}

TEST_F(TelexFeeds, ARowNamingASourceConnectsWhereTheSourcesConnectionSays)
{
    KELDREM_INIT(&modules);
    resources = true;
    const uint32_t source = 12;
    ASSERT_NO_FATAL_FAILURE(FEED_TELEX_SOURCE(source, "Wire desk", serialAt("ttyWIRE")));

    // The row's own address names a port that is not there: the pipe opens
    // to the source's.
    ASSERT_NO_FATAL_FAILURE(telexRow(source));
    say("\x01" "Desk\r1\x04");
    ASSERT_TRUE(clips(1));
    EXPECT_EQ(clipNames().count("Desk"), 1u);
}

}  // namespace comwcap_telex_test
