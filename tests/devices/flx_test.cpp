// The cassette robot driver against a robot simulated in the test from the
// protocol's frames: on a pty whose far end the test holds, once on
// loopback TCP. The simulator answers at once as the driver idles, so no
// case waits; ticks are pinned and moved by hand.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "comm/loopback.h"
#include "comm/pipe.h"
#include "comm/pypeer.h"
#include "comm/serial.h"
#include "core/shell.h"
#include "devices/flx.h"
#include "devices/flx_sim.h"
#include "platform/ticks.h"
#include "support/pty.h"
#include "support/support.h"

namespace {
using flx_test::FlexiSim;
using flx_test::kDoorOpen;
using flx_test::kDoorClosed;
constexpr uint8_t kUnit = flx_test::kUnit;

std::vector<std::string> gHooks;
FLX_CART *gList;

void onRobot(FLX_CART *robot, int32_t code, int32_t a, int32_t b, uintptr_t)
{
    if (code == FLX_H_OPENED) FLX_INIT(robot);
    char s[48];
    snprintf(s, sizeof s, "%d:%x:%x", code, unsigned(a), unsigned(b));
    gHooks.push_back(s);
}

std::string hooks()
{
    std::string s;
    for (const std::string &h : gHooks) s += (s.empty() ? "" : " ") + h;
    gHooks.clear();
    return s;
}

bool heardHook(const std::string &h)
{
    for (const std::string &e : gHooks)
        if (e == h) return true;
    return false;
}

struct Flexi : ::testing::Test, TEST_PTY_PORTS {
    void SetUp() override
    {
        TEST_RESET_CORE();
        gHooks.clear();
        gList = nullptr;
        _CLS_KILL(0);
        _C_KILL(0);
        begin(TEST_TEMP_DIR("flx"));
        gSHELL_OPTIONS.settingsDir = dir.c_str();
        PLAT_TICKS_FIX(1, ticks = 1000);
    }
    void TearDown() override
    {
        while (gList) FLX_KILL(&gList, gList);
        if (listener >= 0) close(listener);
        if (conn >= 0) close(conn);
        _C_KILL(0);
        _CLS_KILL(0);
        end();
        gSHELL_OPTIONS = {};
        PLAT_TICKS_FIX(0, 0);
    }
    void make(CLS_ADR a, uint8_t initFlag = 0)
    {
        uint8_t stored[FLX_SETTINGS_SIZE];
        FLX_INIT_PREFS(stored);
        CLS_ADR_TO_STORED(&a, stored);
        stored[FLX_SET_INIT_FLAG] = initFlag;
        stored[FLX_SET_UNIT] = kUnit;
        robot = FLX_NEW(&gList, stored, onRobot, 0);
        ASSERT_NE(robot, nullptr);
    }
    // A robot on a pty line, connected and (unless told) initialised.
    void onLine()
    {
        TEST_PTY_LINE &l = port("ttyF0");
        ASSERT_TRUE(C_INIT());
        sim.fd = l.master;
        sim.inbox = l.slave;
        make(serialTo("ttyF0"));
        ASSERT_EQ(FLX_CONNECT(robot), 1);
        ASSERT_TRUE(pump([] { return heardHook("3:1:0"); }));
        // The bin presence messages answering the reports follow the end
        // of initialisation.
        ASSERT_TRUE(pump([this] { return presences() >= 30; }));
    }
    size_t presences() const
    {
        size_t n = 0;
        for (const std::string &h : sim.heard) n += h.substr(0, 6) == "010901" && h.substr(10) != "03";
        return n;
    }
    bool pump(const std::function<bool()> &done)
    {
        return TEST_PTY_PUMP(done,
                             [this] {
                                 FLX_IDLE(&gList);
                                 sim.serve();
                             },
                             10);
    }
    // Until the simulator heard n more frames than polls.
    bool hear(size_t n)
    {
        return pump([&] { return sim.heard.size() >= n; });
    }
    // Idles until the connection is in the state, a few passes at most.
    void settle() {
        for (int i = 0; i < 20; i++) {
            FLX_IDLE(&gList);
            sim.serve();
        }
    }
    void advance(uint32_t n) { PLAT_TICKS_FIX(1, ticks += n); }
    FLX_CASS *addCass(uint16_t bin)
    {
        auto *c = static_cast<FLX_CASS *>(MEM_LLD_CREATE_END(&robot->cassettes, sizeof(FLX_CASS), MEM_F_ALLOC | MEM_F_CLEAR));
        c->bin = bin;
        c->player = FLX_NO_PLAYER;
        return c;
    }
    FlexiSim sim;
    FLX_CART *robot = nullptr;
    int listener = -1, conn = -1;
    uint32_t ticks = 0;
};

// The frames on the wire and the receiver's checksum rule.
TEST_F(Flexi, FramesCarryUnitAndChecksum)
{
    onLine();
    sim.heard.clear();
    gHooks.clear();
    sim.ack = false;
    EXPECT_EQ(FLX_SET_ON_AIR_LAMP(robot, 1), 1);
    ASSERT_TRUE(hear(1));
    EXPECT_EQ(sim.raw.back(), "02060101000a00806e");
    EXPECT_EQ(sim.take(), "000a0080");
    sim.put(FlexiSim::frame(kDoorOpen, 1));   // one off
    settle();
    EXPECT_EQ(hooks(), "") << "the bad frame was dropped";
    EXPECT_EQ(robot->doorOpen, 0);
    sim.say(kDoorOpen);
    settle();
    EXPECT_EQ(hooks(), "4:1:0");
    EXPECT_EQ(robot->doorOpen, 1);
}

// Initialisation: the four messages, the console configuration, every bin
// of the range asked for and set up from the top down, the end of
// initialisation, then hook 3; the cassettes found are reported.
TEST_F(Flexi, InitialisationRunsToReady)
{
    sim.bins = {{0x6030, "TAPE 30"}, {0x6029, "TAPE 29"}};
    onLine();
    std::vector<std::string> want = {"0000", "0100", "00093f", "011d010100"};
    for (uint16_t bin = 0x6030; bin >= 0x6001; bin--) {
        if ((bin & 15) > 9) continue;
        const std::string b = FlexiSim::hex4(bin);
        want.push_back("016201" + b + "0d");
        want.push_back("010901" + b + "03");
    }
    want.push_back("0050");
    // The bin presence messages answer the reports as they come.
    std::vector<std::string> got, presence;
    for (const std::string &h : sim.heard) (h.substr(0, 6) == "010901" && h.substr(10) != "03" ? presence : got).push_back(h);
    EXPECT_EQ(got, want);
    EXPECT_EQ(presence.size(), 30u);
    EXPECT_NE(std::find(presence.begin(), presence.end(), "010901603001"), presence.end());
    EXPECT_NE(std::find(presence.begin(), presence.end(), "010901602800"), presence.end());
    const std::string h = hooks();
    EXPECT_NE(h.find("12:1:6030"), std::string::npos) << h;
    EXPECT_NE(h.find("12:1:6029"), std::string::npos) << h;
    EXPECT_EQ(h.substr(h.size() - 5), "3:1:0") << h;
    ASSERT_NE(FLX_GET_BIN_CONTENTS(robot, 0x6030), nullptr);
    FLX_CASS *c = FLX_GET_BIN_CONTENTS(robot, 0x6030);
    uint8_t bytes[FLX_CASS_BYTES];
    FLX_CASS_TO_BYTES(c, bytes);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(bytes + 12), 7), "TAPE 30");
    EXPECT_EQ(bytes[11], FLX_LABEL_LENGTH);
    EXPECT_EQ(bytes[46] << 8 | bytes[47], 7);
    EXPECT_EQ(bytes[48] << 8 | bytes[49], 0x6030);
    EXPECT_EQ(bytes[50] << 8 | bytes[51], 0xFFFF);
    EXPECT_EQ(robot->online, 1);
    // Free bins: the two taken and their neighbour rule, then none.
    EXPECT_EQ(FLX_FIND_FREE_BIN(robot, 1), 0x6028);
    for (uint16_t bin = 0x6001; bin <= 0x6028; bin++)
        if ((bin & 15) <= 9) addCass(bin);
    EXPECT_EQ(FLX_FIND_FREE_BIN(robot, 1), 0);
    EXPECT_EQ(FLX_FIND_FREE_BIN(robot, 0x10), 0) << "no range takes that type";
}

// The three moves and their results; a door open refuses a move.
TEST_F(Flexi, MovesReportTheirResults)
{
    sim.bins = {{0x6030, "A"}, {0x6029, "B"}};
    onLine();
    sim.heard.clear();
    gHooks.clear();
    sim.say(kDoorOpen);   // the door opens
    settle();
    EXPECT_EQ(FLX_CASS_2_PLAYER(robot, 0x6030, 1), 0);
    settle();
    EXPECT_EQ(sim.take(), "") << "nothing sent";
    sim.say(kDoorClosed);
    settle();
    EXPECT_EQ(hooks(), "4:1:0 4:0:0");
    EXPECT_EQ(FLX_CASS_2_PLAYER(robot, 0x6031, 1), 0) << "no cassette there";
    EXPECT_EQ(FLX_CASS_2_PLAYER(robot, 0x6030, 1), 1);
    ASSERT_TRUE(hear(1));
    EXPECT_EQ(sim.take(), "011011016030010101");
    settle();
    EXPECT_EQ(robot->toPlayerUnderWay[0], 1);
    EXPECT_EQ(FLX_CASS_2_PLAYER(robot, 0x6029, 1), 0) << "a move of the player is under way";
    sim.say("007102110000");   // move result: to player 1, done
    settle();
    EXPECT_EQ(hooks(), "10:1:6030");
    EXPECT_EQ(robot->players[0].loaded, 1);
    EXPECT_EQ(FLX_GET_BIN_CONTENTS(robot, 0x6030)->player, 1);
    EXPECT_EQ(FLX_CASS_RETURN(robot, 2), 0) << "player 2 holds nothing";
    EXPECT_EQ(FLX_CASS_RETURN(robot, 1), 1);
    ASSERT_TRUE(hear(1));
    EXPECT_EQ(sim.take(), "011021010101016030");
    sim.say("007102210000");
    settle();
    EXPECT_EQ(hooks(), "11:1:6030");
    EXPECT_EQ(robot->players[0].loaded, 0);
    EXPECT_EQ(FLX_GET_BIN_CONTENTS(robot, 0x6030)->player, FLX_NO_PLAYER);
    // Filing: a cassette of type 0 in the entry slot goes to the free bin.
    robot->entry = static_cast<FLX_CASS *>(MEM_NEW_PTR(sizeof(FLX_CASS), MEM_F_ALLOC | MEM_F_CLEAR));
    robot->entry->bin = 0x0100;
    EXPECT_EQ(FLX_CASS_FILE(robot), 1);
    ASSERT_TRUE(hear(1));
    EXPECT_EQ(sim.take(), "011001010100016028");
    sim.say("007102010000");
    settle();
    EXPECT_EQ(hooks(), "9:1:6028");
    EXPECT_EQ(robot->entry, nullptr);
    EXPECT_NE(FLX_GET_BIN_CONTENTS(robot, 0x6028), nullptr);
    EXPECT_EQ(robot->filingPending, 0);
}

// A bin reported empty after a move is the robot's doing; after the door
// opened it was taken out by hand. A cassette standing in a player leaves
// its home bin empty and stays known.
TEST_F(Flexi, EmptyBinsAfterTheDoorOpened)
{
    sim.bins = {{0x6030, "A"}, {0x6029, "B"}};
    onLine();
    gHooks.clear();
    ASSERT_EQ(FLX_CASS_2_PLAYER(robot, 0x6030, 1), 1);
    sim.say("007102110000");
    settle();
    sim.say("0172006029" "0100");   // bin 6029 empty, door not opened
    settle();
    EXPECT_EQ(hooks(), "10:1:6030");
    EXPECT_NE(FLX_GET_BIN_CONTENTS(robot, 0x6029), nullptr);
    sim.say(kDoorOpen);
    sim.say("0172006029" "0100");
    sim.say("0172006030" "0100");
    settle();
    EXPECT_EQ(hooks(), "4:1:0 14:1:6029");
    EXPECT_EQ(FLX_GET_BIN_CONTENTS(robot, 0x6029), nullptr);
    EXPECT_NE(FLX_GET_BIN_CONTENTS(robot, 0x6030), nullptr) << "in player 1";
}

// A refusal: hook 6, then after 3 ticks the next message. A write nobody
// acknowledges: after 300 ticks the next, the first not sent again.
TEST_F(Flexi, RefusalAndSilenceLetTheQueueGoOn)
{
    onLine();
    sim.heard.clear();
    gHooks.clear();
    sim.refuse = 1;
    FLX_SET_ON_AIR_LAMP(robot, 1);
    FLX_SET_ON_AIR_LAMP(robot, 0);
    ASSERT_TRUE(hear(1));
    settle();
    EXPECT_EQ(hooks(), "6:0:0");
    EXPECT_EQ(robot->cnxn.state, FLX_S_REFUSED);
    EXPECT_EQ(sim.take(), "000a0080");
    advance(2);
    settle();
    EXPECT_EQ(sim.take(), "");
    advance(1);
    ASSERT_TRUE(hear(1));
    EXPECT_EQ(sim.take(), "000a0180");
    settle();
    sim.ack = false;
    FLX_SET_ON_AIR_LAMP(robot, 1);
    FLX_SET_ON_AIR_LAMP(robot, 0);
    ASSERT_TRUE(hear(1));
    settle();
    EXPECT_EQ(robot->cnxn.state, FLX_S_WAIT_ACK);
    advance(299);
    settle();
    EXPECT_EQ(sim.take(), "000a0080");
    advance(1);
    ASSERT_TRUE(hear(1));
    EXPECT_EQ(sim.take(), "000a0180");
}

// Messages shorter than their flags promise are read no further.
TEST_F(Flexi, ShortMessagesAreReadNoFurther)
{
    onLine();
    sim.heard.clear();
    gHooks.clear();
    struct Case {
        const char *what, *data, *sent;
    } cases[] = {
        {"cart status: a bin promised, two of its three bytes", "00710800" "60", ""},
        {"cart status: a move result cut short", "00710211", ""},
        {"cart status: the event byte missing", "007110", ""},
        {"bin status: a label promised, cut short", "0172006001" "0982" "07" "4142", "010901600101"},
        {"bin status: the status byte missing", "0172006001" "01", ""},
        {"controller status: no status byte", "01710001", ""},
        {"a message of two bytes", "", ""},
    };
    for (const Case &c : cases) {
        sim.say(c.data);
        settle();
        if (*c.sent) EXPECT_TRUE(hear(1)) << c.what;   // an answer may still be on its way
        EXPECT_EQ(sim.take(), c.sent) << c.what;
        EXPECT_EQ(hooks(), "") << c.what;
        EXPECT_EQ(FLX_GET_BIN_CONTENTS(robot, 0x6001), nullptr) << c.what;
    }
    EXPECT_EQ(robot->players[0].loaded, 0);
    sim.say("00710800" "6001");   // the whole bin: its report is asked for
    ASSERT_TRUE(hear(1));
    EXPECT_EQ(sim.take(), "0162016001" "0d");
}

// Over loopback TCP, with the settings' flag choosing the third message.
TEST_F(Flexi, TcpRobotInitialises)
{
    sockaddr_in sa{};
    listener = TEST_LOOPBACK_SOCKET(SOCK_STREAM, 1, &sa);
    ASSERT_GE(listener, 0);
    ASSERT_TRUE(CLS_INIT());
    make(TEST_LOOPBACK_ADR(ntohs(sa.sin_port)), 1);
    ASSERT_EQ(FLX_CONNECT(robot), 1);
    ASSERT_TRUE(pump([&] {
        pollfd p{listener, POLLIN, 0};
        if (conn < 0 && poll(&p, 1, 0) > 0) conn = accept(listener, nullptr, nullptr);
        return conn >= 0;
    }));
    fcntl(conn, F_SETFL, O_NONBLOCK);
    sim.fd = conn;
    ASSERT_TRUE(pump([] { return heardHook("3:1:0"); }));
    ASSERT_GE(sim.heard.size(), 4u);
    EXPECT_EQ(sim.heard[2], "000900");
}
// The settings' rows name the stored fields where an owner's record holds them.
TEST(FlexiSettings, RowsNameTheStoredFields)
{
    constexpr uint32_t at = 100;
    const CP_SETREC_FIELD rows[] = {FLX_SETREC_FIELDS("robot", at)};
    ASSERT_EQ(std::size(rows), 6u);
    EXPECT_STREQ(rows[0].name, "robotHost");
    EXPECT_EQ(rows[2].offset, at + offsetof(CLS_ADR, kind));
    EXPECT_STREQ(rows[3].name, "robotSerialPort");
    EXPECT_EQ(rows[3].offset, at + offsetof(CLS_ADR, serialPort));
    EXPECT_EQ(rows[4].offset, at + FLX_SET_INIT_FLAG);
    EXPECT_EQ(rows[5].offset, at + FLX_SET_UNIT);
}
}  // namespace
