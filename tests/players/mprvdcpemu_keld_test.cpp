// A real headless central server with a simulation player and the VDCP
// kind's emulation port attached to it on a pseudo-terminal (its serial
// ports given with --serial-ports), set with the settings command. The
// test is the automation system on the line's far end, or relays the line
// to a second process, a station whose disk-server player uses the port:
// either finds the watch folder's movie, cues it and plays it.
#include <gtest/gtest.h>
#include <poll.h>
#include <termios.h>

#include <cstring>
#include <functional>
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
#include "players/mprsrv.h"
#include "mpr_station.h"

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
        "KELD Setup.serverTcpPort=" + std::to_string(KELD_TEST_FREE_PORT()),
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

namespace {

// A station's command with a clip record (or none) to its player, over its
// player server; the result (1 when no completion came). `between` runs at
// every pass of the wait.
int32_t stationCommand(SrvStation &st, uint32_t device, uint16_t command, const MPR_CLIPSPEC *clip,
                       const std::function<void()> &between)
{
    std::vector<uint8_t> r = mprRequest(device, command, clip ? sizeof *clip : 0);
    CORE_PUT_BE32(&r[MPR_REQ_CLIPREF], 0xFFFFFFFFu);
    if (clip) {
        memcpy(&r[MPR_REQ_DATA], clip, sizeof *clip);
        MPR_SWIXEL_REQ_DATA(command, 0, &r[MPR_REQ_DATA], sizeof *clip);
    }
    const size_t want = st.count(MPR_MSG_COMPLETION);
    st.send(MPR_MSG_COMMAND, r);
    if (!st.pump([&] {
            between();
            return st.count(MPR_MSG_COMPLETION) > want;
        }, 30))
        return 1;
    std::vector<uint8_t> got;
    st.take(MPR_MSG_COMPLETION, got);
    return got.size() < MPR_REQ_HEAD ? 1 : int32_t(CORE_GET_BE32(&got[MPR_REQ_RESULT]));
}

// A raw pty line whose far end the test holds.
TEST_PTY_LINE &rawPort(TEST_PTY_PORTS &ports, const char *name)
{
    TEST_PTY_LINE &l = ports.port(name);
    termios raw{};
    EXPECT_EQ(tcgetattr(l.slave, &raw), 0);
    cfmakeraw(&raw);
    EXPECT_EQ(tcsetattr(l.slave, TCSANOW, &raw), 0);
    return l;
}

}  // namespace

// Two real processes joined by a pseudo-terminal pair that the test relays:
// a station's kind-10 player cues and plays, as its disk server, the watch
// folder's movie of a central server's VDCP emulation port.
TEST(MprVdcpEmuKeld, AStationsDiskServerPlayerPlaysAServersMovie)
{
    if (!MEDIA_TOOL_PRESENT("ffmpeg", "-version")) GTEST_SKIP() << "no ffmpeg";
    TEST_RESET_CORE();
    const std::string top = TEST_TEMP_DIR("mprvdcpemu-keld2");
    TEST_PTY_PORTS serverPorts, stationPorts;
    serverPorts.begin(top + "/server");
    stationPorts.begin(top + "/station");
    TEST_PTY_LINE &emuLine = rawPort(serverPorts, "ttyE0");
    TEST_PTY_LINE &ctlLine = rawPort(stationPorts, "ttyC0");
    const std::string watch = top + "/watch";
    std::filesystem::create_directories(watch);
    ASSERT_EQ(MEDIA_FFMPEG({"-f", "lavfi", "-i", "sine=frequency=1000:sample_rate=48000", "-t", "2", "-c:a",
                            "pcm_s16be", watch + "/NEWS.mov"}),
              0);
    CP_FSSPEC folder{};
    ASSERT_EQ(FT_PATH_TO_SPEC(watch.c_str(), &folder, 1), 0);
    char url[OBJURL_SIZE] = {0};
    ASSERT_NE(CP_FS_OBJ_OBJURL_FROM_FSPEC(&folder, url, 0), 0);
    const uint16_t serverPort = KELD_TEST_FREE_PORT(), stationPort = KELD_TEST_FREE_PORT();
    ASSERT_NE(serverPort, 0);
    ASSERT_NE(stationPort, 0);
    const std::string serverSettings = top + "/server/settings", stationSettings = top + "/station/settings";
    ASSERT_TRUE(KELD_TEST_SET(serverSettings, {
        "KELD Setup.serverTcpPort=" + std::to_string(KELD_TEST_FREE_PORT()),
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
    constexpr uint32_t kStationPlayer = 32;
    ASSERT_TRUE(KELD_TEST_SET(stationSettings, {
        "MPR Server Setup.serverTcpPort=" + std::to_string(stationPort),
        "MPR Device Setup[0].kind=10",
        "MPR Device Setup[0].name=Disk Server",
        "MPR Device Setup[0].deviceId=" + std::to_string(kStationPlayer),
        "MPR Device Setup[0].vdcpKind=serial",
        "MPR Device Setup[0].vdcpSerialPort=ttyC0",
        "MPR Device Setup[0].vdcpPlayPort=1",
    }));
    KeldGroupGuard server{KELD_TEST_START(serverSettings, top + "/server/stderr.txt",
                                          {"--mask", "0x18", "--serial-ports", top + "/server"})};
    ASSERT_GT(server.pid, 0);
    KeldGroupGuard station{
        KELD_TEST_START(stationSettings, top + "/station/stderr.txt", {"--serial-ports", top + "/station"})};
    ASSERT_GT(station.pid, 0);
    // The pair: what one process writes reaches the other; the port status
    // answers the controller got are counted.
    size_t statusAnswers = 0;
    const auto relay = [&] {
        const std::string e = emuLine.readNow(), c = ctlLine.readNow();
        for (size_t at = 0; (at = e.find("\x30\x85", at)) != std::string::npos; at += 2) statusAnswers++;
        if (!e.empty()) ctlLine.send(e);
        if (!c.empty()) emuLine.send(c);
        pollfd p[2] = {{emuLine.master, POLLIN, 0}, {ctlLine.master, POLLIN, 0}};
        poll(p, 2, 1);
    };
    ASSERT_TRUE(TEST_WAIT_UNTIL([&] {
        relay();
        return KELD_TEST_CONNECTS(uint16_t(stationPort + 1));
    }, 30));
    SrvStation st;
    ASSERT_TRUE(st.open(uint16_t(stationPort + 1)));
    st.send(MPR_MSG_SUBSCRIBE, mprEntry(kStationPlayer));
    ASSERT_TRUE(st.pump([&] {
        relay();
        return st.count(MPR_MSG_SUBSCRIBED) > 0;
    }, 30));

    // The controller knows the port once it has had its status twice.
    ASSERT_TRUE(st.pump([&] {
        relay();
        return statusAnswers >= 2;
    }, 30));
    MPR_CLIPSPEC news{};
    news.flags = MPR_CLIP_F_NAME;
    STR_C2P("NEWS", news.name);
    // The movie is listed once the server's first scan found it stable.
    int32_t opened = 1;
    ASSERT_TRUE(TEST_WAIT_UNTIL([&] {
        relay();
        return (opened = stationCommand(st, kStationPlayer, MPR_CMD_OPEN_PLAY, &news, relay)) == MPR_OK;
    }, 40)) << opened;
    EXPECT_EQ(stationCommand(st, kStationPlayer, MPR_CMD_PLAY, nullptr, relay), MPR_OK);
    st.close();
    for (KeldGroupGuard *k : {&station, &server}) {
        EXPECT_EQ(KELD_TEST_STOP(k->pid), 0);
        k->pid = 0;
    }
    serverPorts.end();
    stationPorts.end();
}
