// A real headless workstation with an encoder and a decoder player on
// slots 2 and 3 of the python chassis of vsr_peer.py (on loopback TCP),
// set with the settings command; this process is another station on its
// player server: the encoder records a clip, the decoder opens and plays it.
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "app/keld_child.h"
#include "comm/pypeer.h"
#include "core/byteorder.h"
#include "devices/vsr.h"
#include "mpr_station.h"
#include "mpr_world.h"
#include "players/mprsrv.h"

namespace {

// Runs the workstation as a child process between two ends the test controls: a scripted chassis
// on one side and a player-server connection on the other. Requests go out through keldCommand.
// What the child then sends to the slots comes back as text in KeldChassis::lines, which the last
// checks search. The order of setup matters: the chassis must have printed its port before the
// settings are written, and both slots must be polled before the station connects. The clip record
// that closing the recording returns is the one given to the decoder, so the playing half depends
// on the recording half.
constexpr uint32_t kKeldEncoderId = 32, kKeldDecoderId = 33;

struct KeldChassis : TEST_PY_PEER {
    KeldChassis() : TEST_PY_PEER("../devices/vsr_peer.py", {"tcp"}) {}
    std::vector<std::string> lines;
    // What the chassis printed so far, without a wait.
    void drain()
    {
        // The poll with a zero timeout comes before each read, so a quiet chassis ends the loop
        // instead of blocking it. End of file and a read error end it too.
        for (;;) {
            pollfd p{out, POLLIN, 0};
            if (poll(&p, 1, 0) <= 0) return;
            char b[4096];
            const ssize_t n = read(out, b, sizeof b);
            if (n <= 0) return;
            buf.append(b, size_t(n));
            // Only whole lines are moved out. A piece such as "cmd 6" stays in buf until the rest
            // arrives, so a line split over two reads is still counted once.
            for (size_t nl; (nl = buf.find('\n')) != std::string::npos;) {
                lines.push_back(buf.substr(0, nl));
                buf.erase(0, nl + 1);
            }
        }
    }
    size_t heard(const std::string &prefix) const
    {
        size_t n = 0;
        // Searching backwards from position 0 can match only at the start of the line, so this is
        // a prefix test; each match adds 1.
        for (const std::string &l : lines) n += l.rfind(prefix, 0) == 0;
        return n;
    }
};

// A command with a clip record (or none) to the player; its completion:
// the result and the clip record handed back.
int32_t keldCommand(SrvStation &st, KeldChassis &chassis, uint32_t device, uint16_t command, const MPR_CLIPSPEC *clip,
                  MPR_CLIPSPEC *back = nullptr)
{
    std::vector<uint8_t> r = mprRequest(device, command, clip ? sizeof *clip : 0);
    CORE_PUT_BE32(&r[MPR_REQ_CLIPREF], 0xFFFFFFFFu);
    if (clip) {
        memcpy(&r[MPR_REQ_DATA], clip, sizeof *clip);
        // The byte order is changed in the request's copy, so the caller's record stays in host
        // order and can be used again. The second argument is 0 on the way out and 1 for the
        // answer below.
        MPR_SWIXEL_REQ_DATA(command, 0, &r[MPR_REQ_DATA], sizeof *clip);
    }
    st.send(MPR_MSG_COMMAND, r);
    size_t want = 0;
    for (const SrvHeard &h : st.heard) want += h.type == MPR_MSG_COMPLETION;
    // The chassis is drained while waiting, so its output pipe cannot fill up and stall it in the
    // middle of a command. The wait needs one completion more than were heard before.
    if (!st.pump([&] {
            chassis.drain();
            return st.count(MPR_MSG_COMPLETION) > want;
        }, 20))
        return 1;
    std::vector<uint8_t> got;
    st.take(MPR_MSG_COMPLETION, got);
    // An answer shorter than the head gives the same 1 as a timeout; the result field must not be
    // read from it.
    if (got.size() < MPR_REQ_HEAD) return 1;
    // Without a full record in the answer, back keeps what the caller put there, so callers pass a
    // zeroed one.
    if (back && got.size() >= MPR_REQ_HEAD + sizeof *back) {
        MPR_SWIXEL_REQ_DATA(command, 1, &got[MPR_REQ_DATA], sizeof *back);
        memcpy(back, &got[MPR_REQ_DATA], sizeof *back);
    }
    return int32_t(CORE_GET_BE32(&got[MPR_REQ_RESULT]));
}

TEST(MprVsrKeld, AStationRecordsOnOneSlotAndPlaysOnAnother)
{
    TEST_RESET_CORE();
    KeldChassis chassis;
    const std::string port = chassis.line(30);
    ASSERT_FALSE(port.empty());
    const std::string dir = TEST_TEMP_DIR("mprvsr-keld"), settings = dir + "/settings";
    const uint16_t serverPort = KELD_TEST_FREE_PORT();
    ASSERT_NE(serverPort, 0);
    std::vector<std::string> values = {"MPR Server Setup.serverTcpPort=" + std::to_string(serverPort)};
    const struct {
        uint32_t id;
        int slot;
    } players[] = {{kKeldEncoderId, 2}, {kKeldDecoderId, 3}};
    // Each player gets its own indexed entry: the first yields "MPR Device Setup[0].vsrSlot=2",
    // the second "MPR Device Setup[1].vsrSlot=3". Host and port are the same in both.
    for (size_t i = 0; i < 2; i++) {
        const std::string e = "MPR Device Setup[" + std::to_string(i) + "].";
        for (const std::string &v :
             {std::string("kind=8"), "name=Slot " + std::to_string(players[i].slot),
              "deviceId=" + std::to_string(players[i].id), std::string("vsrKind=tcpip"),
              std::string("vsrHost=127.0.0.1"), "vsrPort=" + port, "vsrSlot=" + std::to_string(players[i].slot)})
            values.push_back(e + v);
    }
    ASSERT_TRUE(KELD_TEST_SET(settings, values));
    KeldGroupGuard keld{KELD_TEST_START(settings, dir + "/stderr.txt", {})};
    ASSERT_GT(keld.pid, 0);

    // One connection polls both slots; the boards are known a few polls later.
    const auto polled = [&](size_t extra) {
        // Counted from the moment of the call: polled(0) needs at least one new "cmd 61 " line,
        // polled(5) at least six. The two "cmd 68" lines may be older.
        const size_t from = chassis.heard("cmd 61 ");
        return TEST_WAIT_UNTIL([&] {
            chassis.drain();
            return chassis.heard("cmd 68 02 ") && chassis.heard("cmd 68 03 ") && chassis.heard("cmd 61 ") > from + extra;
        }, 20);
    };
    // Read only when an assertion fails, since the streamed message is not evaluated otherwise; it
    // then shows what the child wrote until that moment.
    const auto said = [&] {
        const std::vector<uint8_t> e = TEST_READ_FILE(dir + "/stderr.txt");
        return std::string(e.begin(), e.end());
    };
    ASSERT_TRUE(polled(0)) << said();
    ASSERT_TRUE(polled(5));
    ASSERT_TRUE(TEST_WAIT_UNTIL([&] { return KELD_TEST_CONNECTS(uint16_t(serverPort + 1)); }, 20));
    SrvStation st;
    ASSERT_TRUE(st.open(uint16_t(serverPort + 1)));
    for (uint32_t id : {kKeldEncoderId, kKeldDecoderId}) {
        st.send(MPR_MSG_SUBSCRIBE, mprEntry(id));
        std::vector<uint8_t> got;
        ASSERT_TRUE(st.pump([&] {
            chassis.drain();
            return st.count(MPR_MSG_SUBSCRIBED) > 0;
        }, 20));
        ASSERT_TRUE(st.take(MPR_MSG_SUBSCRIBED, got));
        ASSERT_EQ(got.size(), MPR_SUBSCRIPTION_SIZE);
        const auto *desc = reinterpret_cast<const MPR_DESCRIPTION *>(got.data());
        EXPECT_EQ(STR_TEXT(desc->kindText), id == kKeldEncoderId ? "SDI Encoder" : "SDI Decoder") << "the board is known";
    }

    MPR_CLIPSPEC take{};
    take.flags = MPR_CLIP_F_NAME;
    STR_C2P("take one", take.name);
    take.outPoint = mprTc(0, 0, 10, 0);
    MPR_CLIPSPEC recorded{};
    EXPECT_EQ(keldCommand(st, chassis, kKeldEncoderId, MPR_CMD_OPEN_RECORD, &take), MPR_OK);
    EXPECT_EQ(keldCommand(st, chassis, kKeldEncoderId, MPR_CMD_RECORD_ON, nullptr), MPR_OK);
    EXPECT_EQ(keldCommand(st, chassis, kKeldEncoderId, MPR_CMD_RECORD_OFF, nullptr), MPR_OK);
    EXPECT_EQ(keldCommand(st, chassis, kKeldEncoderId, MPR_CMD_CLOSE_RECORD, nullptr, &recorded), MPR_OK);
    EXPECT_EQ(STR_TEXT(recorded.name), "take one");
    EXPECT_EQ(recorded.material[1], 1u);
    EXPECT_EQ(recorded.outPoint, mprTc(0, 0, 10, 0));
    EXPECT_GT(chassis.heard("cmd 2B "), 0u);
    EXPECT_GT(chassis.heard("cmd 41 "), 0u);

    EXPECT_EQ(keldCommand(st, chassis, kKeldDecoderId, MPR_CMD_OPEN_PLAY, &recorded), MPR_OK);
    EXPECT_EQ(keldCommand(st, chassis, kKeldDecoderId, MPR_CMD_PLAY, nullptr), MPR_OK);
    bool played = false;
    // The four bytes 00 00 00 01 are the recorded clip's id and 03 is the decoder's slot, so a
    // play of another clip or on the encoder's slot does not match.
    for (const std::string &l : chassis.lines)
        played = played || (l.rfind("cmd 23 ", 0) == 0 && l.find(" 00 00 00 01 03 ") != std::string::npos);
    EXPECT_TRUE(played) << "macro 0x23 with the clip's id on slot 3";
    st.close();
    const int status = KELD_TEST_STOP(keld.pid);
    // After a successful stop the guard no longer holds the pid, as the number may by then belong
    // to another process; it keeps it only if the stop failed.
    keld.pid = status == -1 ? keld.pid : -1;
    EXPECT_TRUE(status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

}  // namespace
