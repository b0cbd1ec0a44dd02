// A real headless central server with a simulation player and the VDCP
// kind's emulation port attached to it on a pseudo-terminal (its serial
// ports given with --serial-ports), set with the settings command; this
// test is the automation system on the line's far end: it finds the watch
// folder's movie, cues it and plays it.
#include <gtest/gtest.h>
#include <poll.h>
#include <termios.h>

#include <string>
#include <vector>

#include "app/keld_child.h"
#include "core/files.h"
#include "core/fsobj.h"
#include "core/objurl.h"
#include "devices/emu_fixture.h"
#include "devices/vdcpemu_fixture.h"
#include "media/media_tools.h"
#include "players/mprrec.h"

using namespace emu_test;

namespace {

// The next whole answer on the line; "(none)" when none came in `seconds`.
std::string keldAnswer(TEST_PTY_LINE &line, std::string &from, double seconds = 10)
{
    const double end = PLAT_SECONDS() + seconds;
    while (!vdcpWhole(from)) {
        if (PLAT_SECONDS() > end) return "(none)";
        pollfd p{line.master, POLLIN, 0};
        poll(&p, 1, 100);
        from += line.readNow();
    }
    return vdcpTake(from);
}
// One answer of the server's emulator to a frame.
std::string keldAsk(TEST_PTY_LINE &line, std::string &from, const std::string &hex)
{
    line.send(vdcpFrame(hex));
    return keldAnswer(line, from);
}

}  // namespace

TEST(MprVdcpEmuKeld, AnAutomationCuesAndPlaysAServersMovie)
{
    if (!MEDIA_TOOL_PRESENT("ffmpeg", "-version")) GTEST_SKIP() << "no ffmpeg";
    TEST_RESET_CORE();
    TEST_PTY_PORTS ports;
    ports.begin(TEST_TEMP_DIR("mprvdcpemu-keld"));
    TEST_PTY_LINE &line = ports.port("ttyE0");
    // Raw until the server sets the line: the far end hears no echo.
    termios raw{};
    ASSERT_EQ(tcgetattr(line.slave, &raw), 0);
    cfmakeraw(&raw);
    ASSERT_EQ(tcsetattr(line.slave, TCSANOW, &raw), 0);
    const std::string dir = ports.dir, settings = dir + "/settings", watch = dir + "/watch";
    std::filesystem::create_directories(watch);
    ASSERT_EQ(MEDIA_FFMPEG({"-f", "lavfi", "-i", "sine=frequency=1000:sample_rate=48000", "-t", "2", "-c:a",
                            "pcm_s16be", watch + "/NEWS.mov"}),
              0);
    CP_FSSPEC folder{};
    ASSERT_EQ(FT_PATH_TO_SPEC(watch.c_str(), &folder, 1), 0);
    char url[OBJURL_SIZE] = {0};
    ASSERT_NE(CP_FS_OBJ_OBJURL_FROM_FSPEC(&folder, url, 0), 0);
    const uint16_t serverPort = KELD_TEST_FREE_PORT();
    ASSERT_NE(serverPort, 0);
    ASSERT_TRUE(KELD_TEST_SET(settings, {
        "MPR Server Setup.serverTcpPort=" + std::to_string(serverPort),
        "MPR Device Setup[0].kind=10",
        "MPR Device Setup[0].flags=" + std::to_string(MPR_SETUP_F_SIMULATION),
        "MPR Device Setup[0].name=Player",
        "MPR Device Setup[0].deviceId=3",
        "MPR Emulator Setup[0].kind=10",
        "MPR Emulator Setup[0].name=Port",
        "MPR Emulator Setup[0].deviceId=9",
        "MPR Emulator Setup[0].attachedPlayer=3",
        "MPR Emulator Setup[0].vdcpEmuKind=serial",
        "MPR Emulator Setup[0].vdcpEmuSerialPort=ttyE0",
        "MPR Emulator Setup[0].vdcpEmuPlayPort=1",
        std::string("MPR Emulator Setup[0].vdcpEmuWatchFolder=") + url,
    }));
    KeldGroupGuard keld{KELD_TEST_START(settings, dir + "/stderr.txt", {"--mask", "0x18", "--serial-ports", dir})};
    ASSERT_GT(keld.pid, 0);
    // The server's errors and its main log, for a failure's message.
    const auto said = [&] {
        const std::vector<uint8_t> e = TEST_READ_FILE(dir + "/stderr.txt");
        std::string all(e.begin(), e.end());
        for (const auto &f : std::filesystem::directory_iterator(settings))
            if (f.path().filename().string().rfind("Main Log_", 0) == 0) {
                const std::vector<uint8_t> l = TEST_READ_FILE(f.path().string());
                all += std::string(l.begin(), l.end());
            }
        return all;
    };

    // Asked until the server's emulator has opened its line; frames sent
    // before may be answered late (or not at all): the answers are read up
    // to the one of a question asked once, and the line is in step.
    std::string from;
    ASSERT_TRUE(TEST_WAIT_UNTIL([&] {
        line.send(vdcpFrame("30 08"));
        return keldAnswer(line, from, 2) == "30 88" + idHex("Omneon:Director");
    }, 30)) << said();
    line.send(vdcpFrame("30 10 00"));
    std::string a;
    while ((a = keldAnswer(line, from)) != "30 90 00" && a != "(none)") {}
    ASSERT_EQ(a, "30 90 00");
    // The first scan lists the movie quietly, once its file is stable.
    ASSERT_TRUE(TEST_WAIT_UNTIL([&] { return keldAsk(line, from, "B0 16 04" + idHex("NEWS")) == "B0 96 01 00 00"; },
                                20))
        << said();
    EXPECT_EQ(keldAsk(line, from, "30 14" + idHex("NEWS    ")), "30 94 00 02 00 00") << "2 s long";
    EXPECT_EQ(keldAsk(line, from, "A0 24 04" + idHex("NEWS")), "ACK");
    std::string status;
    ASSERT_TRUE(TEST_WAIT_UNTIL([&] { return (status = keldAsk(line, from, "30 05 01")) == "30 85 01 80 01"; }, 20))
        << "cued: " << status;
    EXPECT_EQ(keldAsk(line, from, "10 01"), "ACK");
    ASSERT_TRUE(TEST_WAIT_UNTIL([&] { return (status = keldAsk(line, from, "30 05 01")) == "30 85 01 84 01"; }, 20))
        << "playing: " << status;
    EXPECT_EQ(keldAsk(line, from, "B0 07"), "B0 87 01 04" + idHex("NEWS"));
    EXPECT_EQ(KELD_TEST_STOP(keld.pid), 0) << said();
    keld.pid = 0;
    ports.end();
}
