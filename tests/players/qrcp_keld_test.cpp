// A real headless workstation with a kind-29 player on the python server
// port of qrcp_peer.py (on loopback TCP), set with the settings command;
// this process is another station on its player server: it lists the
// clips, loads, cues and takes one, and records a clip that is saved under
// its number.
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "app/keld_child.h"
#include "comm/pypeer.h"
#include "core/byteorder.h"
#include "mpr_station.h"
#include "mpr_world.h"
#include "players/mprsrv.h"

namespace {

// Starts a workstation as a child process, with its player set to connect to a scripted peer, and
// drives it as another station would over TCP. The peer's port must be known before the settings
// are written, and the settings before the child starts. Requests go through keldQrcpCommand,
// which waits for the completion while it drains the peer's output into the command list. The
// checks then compare two sides: what the completion carried back to the station, and which port
// commands the peer heard on the way.
constexpr uint32_t kKeldQrcpId = 29;

struct KeldServerPort : TEST_PY_PEER {
    KeldServerPort() : TEST_PY_PEER("../players/qrcp_peer.py", {}) {}
    std::vector<std::string> commands;   // what it heard, framing stripped
    // Polls with a zero timeout and reads until nothing is waiting, so it never blocks. A line cut
    // off by the end of a read stays in buf and is finished by a later call.
    void drain()
    {
        for (;;) {
            pollfd p{out, POLLIN, 0};
            if (poll(&p, 1, 0) <= 0) return;
            char b[4096];
            const ssize_t n = read(out, b, sizeof b);
            if (n <= 0) return;
            buf.append(b, size_t(n));
            for (size_t nl; (nl = buf.find('\n')) != std::string::npos;) {
                const std::string l = buf.substr(0, nl);
                buf.erase(0, nl + 1);
                if (l.rfind("HEARD ", 0) != 0) continue;
                const std::string f = TEST_UNHEX(l.substr(6));
                // The start byte and the closing CR come off here. The P07 address stays on, which
                // is why the commands searched for below begin with it.
                std::string body = f.substr(1, f.size() - 2);
                // A frame that starts with 0xC9 ends its body with two checksum digits, and these
                // are cut off too.
                if (static_cast<unsigned char>(f[0]) == 0xC9 && body.size() >= 2) body.resize(body.size() - 2);
                commands.push_back(body);
            }
        }
    }
    bool heard(const std::string &command)
    {
        drain();
        // Searches everything heard since the start and consumes nothing. A match proves that the
        // command was sent at some time, not that it came after an earlier check.
        for (const std::string &c : commands)
            if (c == command) return true;
        return false;
    }
};

// A command with a clip record (or none) to the player: the result, and
// the completion's data.
int32_t keldQrcpCommand(SrvStation &st, KeldServerPort &peer, uint16_t command, const MPR_CLIPSPEC *clip,
                        std::vector<MPR_CLIPSPEC> *back = nullptr)
{
    std::vector<uint8_t> r = mprRequest(kKeldQrcpId, command, clip ? sizeof *clip : 0);
    // The clip reference is the same all-ones value in each request, so the play and record
    // commands below don't use the reference of the clip opened before them.
    CORE_PUT_BE32(&r[MPR_REQ_CLIPREF], 0xFFFFFFFFu);
    if (clip) {
        memcpy(&r[MPR_REQ_DATA], clip, sizeof *clip);
        // The bytes are swapped in the request's own copy, after the memcpy, so the caller's clip
        // keeps its host order. The second argument is 0 for data going out and 1 for the reply
        // data below.
        MPR_SWIXEL_REQ_DATA(command, 0, &r[MPR_REQ_DATA], sizeof *clip);
    }
    st.send(MPR_MSG_COMMAND, r);
    // Counts the completions already held, so that the wait below ends on a further one.
    size_t want = 0;
    for (const SrvHeard &h : st.heard) want += h.type == MPR_MSG_COMPLETION;
    // The peer is drained inside the wait, so its output is taken up while the command runs and
    // the commands list is current when the completion arrives. No completion, or one shorter than
    // its head, gives 1, which callers see as not MPR_OK.
    if (!st.pump([&] {
            peer.drain();
            return st.count(MPR_MSG_COMPLETION) > want;
        }, 20))
        return 1;
    std::vector<uint8_t> got;
    st.take(MPR_MSG_COMPLETION, got);
    if (got.size() < MPR_REQ_HEAD) return 1;
    if (back) {
        // The clip count follows from the size of the data after the head. A bare head gives 0 and
        // empties the caller's vector.
        const size_t n = (got.size() - MPR_REQ_HEAD) / sizeof(MPR_CLIPSPEC);
        back->resize(n);
        // With no clips there need not be a byte at MPR_REQ_DATA whose address could be taken.
        if (n) {
            MPR_SWIXEL_REQ_DATA(command, 1, &got[MPR_REQ_DATA], uint32_t(n * sizeof(MPR_CLIPSPEC)));
            memcpy(back->data(), &got[MPR_REQ_DATA], n * sizeof(MPR_CLIPSPEC));
        }
    }
    return int32_t(CORE_GET_BE32(&got[MPR_REQ_RESULT]));
}

TEST(QrcpKeld, AStationListsPlaysAndRecordsOnTheServerPort)
{
    TEST_RESET_CORE();
    KeldServerPort peer;
    const std::string first = peer.line(30);
    ASSERT_EQ(first.rfind("PORT ", 0), 0u) << first;
    // Scripts the peer before the workstation exists, because the listing is read as soon as the
    // player connects. The two L lines become the clips numbered 21 and 22.
    peer.send("L DATA 1 F1 x 21\nL DATA 1 F2 x 22\nD STS VID|DATA idle 10:00:00:00\n");
    const std::string dir = TEST_TEMP_DIR("qrcp-keld"), settings = dir + "/settings";
    const uint16_t serverPort = KELD_TEST_FREE_PORT();
    ASSERT_NE(serverPort, 0);
    std::vector<std::string> values = {"MPR Server Setup.serverTcpPort=" + std::to_string(serverPort)};
    const std::string e = "MPR Device Setup[0].";
    for (const std::string &v :
         {std::string("kind=29"), std::string("name=Port 7"), "deviceId=" + std::to_string(kKeldQrcpId),
          std::string("qrcpKind=tcpip"), std::string("qrcpHost=127.0.0.1"), "qrcpPort=" + first.substr(5),
          std::string("qrcpChecksum=true"), std::string("qrcpAddressPort=true"), std::string("qrcpServerPort=7"),
          std::string("qrcpListAtConnect=true"), std::string("qrcpRequestControl=true"),
          std::string("qrcpDeviceId=7"), std::string("qrcpAudio1=true")})
        values.push_back(e + v);
    ASSERT_TRUE(KELD_TEST_SET(settings, values));
    KeldGroupGuard keld{KELD_TEST_START(settings, dir + "/stderr.txt", {})};
    ASSERT_GT(keld.pid, 0);
    const auto said = [&] {
        const std::vector<uint8_t> b = TEST_READ_FILE(dir + "/stderr.txt");
        return std::string(b.begin(), b.end());
    };
    // GET DUR is asked while the listing is being read, so hearing it shows that the link is up,
    // but not yet that both clips are in.
    ASSERT_TRUE(TEST_WAIT_UNTIL([&] { return peer.heard("P07GET DUR"); }, 20)) << said();
    // The player server answers on the port after the one in the settings.
    ASSERT_TRUE(TEST_WAIT_UNTIL([&] { return KELD_TEST_CONNECTS(uint16_t(serverPort + 1)); }, 20));
    SrvStation st;
    ASSERT_TRUE(st.open(uint16_t(serverPort + 1)));
    st.send(MPR_MSG_SUBSCRIBE, mprEntry(kKeldQrcpId));
    std::vector<uint8_t> got;
    ASSERT_TRUE(st.take(MPR_MSG_SUBSCRIBED, got));
    ASSERT_EQ(got.size(), MPR_SUBSCRIPTION_SIZE);
    EXPECT_EQ(STR_TEXT(reinterpret_cast<const MPR_DESCRIPTION *>(got.data())->kindText), "Quantel RCP @ port 7");

    // The listing the port read at connection.
    std::vector<MPR_CLIPSPEC> clips;
    // The request is repeated until both clips are there, since the workstation may still be
    // reading the second one when the first request arrives.
    ASSERT_TRUE(TEST_WAIT_UNTIL([&] {
        return keldQrcpCommand(st, peer, MPR_CMD_LIST_CLIPS, nullptr, &clips) == MPR_OK && clips.size() == 2;
    }, 20));
    EXPECT_EQ(STR_TEXT(clips[0].name), "F1");
    EXPECT_EQ(clips[1].material[1], 22u);

    // A load and cue, then the take.
    MPR_CLIPSPEC play = clips[1];
    // With the material flag alone the clip is opened by its number and without a selection, so
    // the STQ command below ends after 22 and has no in and out times.
    play.flags = MPR_CLIP_F_MATERIAL;
    EXPECT_EQ(keldQrcpCommand(st, peer, MPR_CMD_OPEN_PLAY, &play), MPR_OK);
    EXPECT_TRUE(peer.heard("P07STQ 0 REP 22") && peer.heard("P07REA") && peer.heard("P07CUE"));
    EXPECT_EQ(keldQrcpCommand(st, peer, MPR_CMD_PLAY, nullptr), MPR_OK);
    EXPECT_TRUE(peer.heard("P07TAK"));
    EXPECT_EQ(keldQrcpCommand(st, peer, MPR_CMD_CLOSE_PLAY, nullptr), MPR_OK);

    // A recording of 8 s planned as 10 s is saved under its number 11.
    MPR_CLIPSPEC take{};
    take.flags = MPR_CLIP_F_MATERIAL;
    STR_C2P("take one", take.name);
    // Ten seconds are planned. The peer will report eight, which is the difference that leads to
    // the save.
    take.outPoint = mprTc(0, 0, 10, 0);
    std::vector<MPR_CLIPSPEC> made, closed;
    EXPECT_EQ(keldQrcpCommand(st, peer, MPR_CMD_OPEN_RECORD, &take, &made), MPR_OK);
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(made[0].material[1], 11u);
    // Both answers must be in place before recording starts: the status that the player polls, and
    // the recorded length it asks for after the stop.
    peer.send("D STS VID|DATA recording 10:00:00:00\nR TMR|DATA 00:00:08:00\n");
    ASSERT_TRUE(TEST_WAIT_UNTIL([&] {
        peer.drain();
        return peer.commands.size() > 3 && peer.commands.back() == "P07STS VID";
    }, 20));
    EXPECT_EQ(keldQrcpCommand(st, peer, MPR_CMD_RECORD_ON, nullptr), MPR_OK);
    EXPECT_EQ(keldQrcpCommand(st, peer, MPR_CMD_RECORD_OFF, nullptr), MPR_OK);
    // 8 s at 25 frames make the 200 of the SAV command, and 11 is the number given to the clip
    // when it was opened.
    EXPECT_TRUE(peer.heard("P07SAV 200 0 11"));
    EXPECT_TRUE(peer.heard("P07SET NUM 8999 ="));
    EXPECT_EQ(keldQrcpCommand(st, peer, MPR_CMD_CLOSE_RECORD, nullptr, &closed), MPR_OK);
    ASSERT_EQ(closed.size(), 1u);
    EXPECT_EQ(STR_TEXT(closed[0].name), "take one");
    // The closed clip carries the recorded length, not the 10 s it was opened with.
    EXPECT_EQ(closed[0].outPoint, mprTc(0, 0, 8, 0));
    // The delete goes out on its own after the close, so it is waited for and not expected at
    // once.
    ASSERT_TRUE(TEST_WAIT_UNTIL([&] { return peer.heard("P07DEL 8999"); }, 20)) << "the temporary clip goes";
    st.close();
    const int status = KELD_TEST_STOP(keld.pid);
    // The pid is cleared once the child has been stopped. If the stop failed, it stays with the
    // guard.
    keld.pid = status == -1 ? keld.pid : -1;
    EXPECT_TRUE(status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << said();
}

}  // namespace
