// Player kind 22, the time-code generator, on the test's frame clock: its
// serial display (a pseudo-terminal) greets with "KELD!" and then shows
// the running time once a second, its TCP/IP display gets every frame;
// the commands drive its time base, and it can follow another player.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <vector>

#include "core/core.h"
#include "core/setrec.h"
#include "devices/timebase.h"
#include "devices/umd.h"
#include "devices/uvw_line.h"
#include "players/mpr.h"
#include "players/mpr_world.h"
#include "players/mprkinds.h"

using namespace uvw_test;

namespace {

// The tests move a frame clock by hand and read the result in three places: the player's status,
// the time base inside its private record, and the bytes a display receives. start() makes the
// generator from settings, with or without a display, and a second player for it to follow.
// frames() advances the clock and runs a step on each frame, while command() and shuttle() run
// steps with the clock standing, so the expected positions are exact to the frame.
constexpr uint32_t kGen = 22, kOther = 3;

// This is laid over the memory at kindPtr[0], so sizes and order must match the kind's own record.
// With 8-byte pointers display lies at 960, shown at 968 and tb at 1224; a field added before them
// in the kind has to be added here too.
struct Generator {   // the kind's private record, as far as the test looks
    uint8_t area[960];
    UMD_DISPLAY *display;
    uint8_t shown[256];
    TIMEBASE *tb;
};

struct MprTcgen : ::testing::Test, UvwLine {
    MprWorld world;
    MPR_DEVICE *d = nullptr;
    void SetUp() override
    {
        upLine("mprtcgen");
        gSHELL_OPTIONS.settingsDir = dir.c_str();
        MPR_KINDS_REGISTER();
        // One step is the player layer's idle call, the foreground hook and the asynchronous
        // tasks, in that order.
        step = [] {
            _MPR_IDLE(0);
            CP_CORE_HOOK_CALL(CP_HOOK_FOREGROUND);
            _CP_ASYNC_TASKS();
        };
    }
    void TearDown() override
    {
        MPR_KILL();
        downLine();
        gSHELL_OPTIONS = {};
    }
    // The generator (and the test kind's player 3) from the settings command.
    void start(const std::vector<std::string> &display)
    {
        ASSERT_EQ(CP_SETREC_REGISTER(&gcMPR_DEVICE_SETREC), 1);
        std::vector<CP_SETREC_OP> ops;
        // This local list hides the method gen() for the rest of start().
        std::vector<std::string> gen = {"kind=22", "name=Gen", "deviceId=22"};
        gen.insert(gen.end(), display.begin(), display.end());
        for (const std::string &v : gen) ops.push_back({CP_SETREC_OP_SET, "MPR Device Setup[0]." + v});
        for (const char *v : {"kind=28", "name=Other", "deviceId=3"})
            ops.push_back({CP_SETREC_OP_SET, std::string("MPR Device Setup[1].") + v});
        d = MPR_TEST_START_FROM_SETTINGS(ops, kGen);
        ASSERT_NE(d, nullptr);
    }
    Generator *gen() const { return static_cast<Generator *>(d->kindPtr[0]); }
    void command(uint16_t cmd, const void *data = nullptr)
    {
        // No completion is asked for: 1 means the command was taken, and the two steps let it take
        // effect before the caller looks at the status.
        ASSERT_EQ(MPR_CONTROL(kGen, cmd, 0, data, nullptr, nullptr, 0), 1u);
        steps(2);
    }
    void shuttle(float speed)
    {
        ASSERT_EQ(MPR_CONTROL(kGen, MPR_CMD_SHUTTLE, 0, &speed, nullptr, nullptr, 0), 1u);
        steps(2);
    }
    // The clock moved by frames, a step on each.
    void frames(int n)
    {
        // A step on every frame matters to the TCP display test, which expects each frame number
        // in turn; moving the clock by several at once would leave numbers out.
        for (int i = 0; i < n; i++) {
            gFrames++;
            steps(1);
        }
    }
};

}  // namespace

TEST_F(MprTcgen, TheSerialDisplayGreetsThenShowsTheTimeOnceASecond)
{
    sim.silent = true;   // the line's far end only listens
    start({"tcgenDisplay=1", "tcgenDisplayType=1", "tcgenDisplayKind=serial", "tcgenDisplaySerialPort=ttyU0"});
    EXPECT_EQ(STR_TEXT(d->description.kindText), "TimeCode Generator & Reader");
    EXPECT_EQ(d->description.capabilities, 0x5C5u);
    EXPECT_EQ(d->description.recordBits, 1u);
    ASSERT_NE(gen()->display, nullptr);
    steps(3);
    // The text is eight characters wide, so "KELD!" is filled up with three spaces, while a time
    // such as 00:00:01 fits exactly.
    EXPECT_EQ(sim.heard, "ZD001KELD!   \r");
    frames(10);
    EXPECT_EQ(sim.heard, "ZD001KELD!   \r") << "nothing moves while stopped";
    sim.heard.clear();

    command(MPR_CMD_PLAY);
    EXPECT_TRUE(d->status.transport & MPR_TR_PLAYING);
    frames(60);
    // At 25 frames a second 60 frames are 2 seconds and 10 frames, which gives three different
    // texts: seconds 0, 1 and 2.
    EXPECT_EQ(d->status.position, mprTc(0, 0, 2, 10));
    EXPECT_EQ(sim.heard, "ZD00100:00:00\rZD00100:00:01\rZD00100:00:02\r") << "the text changes once a second";
}

TEST_F(MprTcgen, ATcpDisplayGetsEveryFrame)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The port stays 0, so the system picks a free one; getsockname() reads it back for the
    // settings. The socket must be listening before start(), as the player is the side that
    // connects.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t n = sizeof a;
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
    ASSERT_EQ(listen(fd, 2), 0);
    ASSERT_EQ(getsockname(fd, reinterpret_cast<sockaddr *>(&a), &n), 0);
    start({"tcgenDisplay=1", "tcgenDisplayType=2", "tcgenDisplayKind=tcpip", "tcgenDisplayHost=127.0.0.1",
           "tcgenDisplayPort=" + std::to_string(ntohs(a.sin_port))});
    pollfd p{fd, POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 5000), 1);
    // The accepted socket does not block, so recv() returns at once when nothing has come and the
    // pump can go on running steps.
    const int peer = accept4(fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    ASSERT_GE(peer, 0);
    command(MPR_CMD_PLAY);
    frames(3);
    std::string got;
    TEST_PTY_PUMP([&] {
        char b[256];
        const ssize_t r = recv(peer, b, sizeof b, 0);
        if (r > 0) got.append(b, size_t(r));
        // 32 is the length of the whole expected text: 2 bytes of greeting and three frames of 10
        // bytes each. It may arrive in pieces, hence the appending.
        return got.size() >= 32;
    }, step, 5);
    EXPECT_EQ(got, "g\rU00000001\rU00000002\rU00000003\r");
    close(peer);
    close(fd);
}

// Shuttle rates, Goto with and without keep-playing, Step, the limits.
TEST_F(MprTcgen, CommandsDriveTheTimeBase)
{
    start({});
    EXPECT_EQ(gen()->display, nullptr);
    shuttle(50.0f);
    // The rate is the shuttle speed divided by 50: 50 gives 1 and -100 gives -2. At rate 1 the
    // transport still says shuttle, not playing.
    EXPECT_FLOAT_EQ(gen()->tb->rate, 1.0f);
    EXPECT_EQ(d->status.transport & (MPR_TR_SHUTTLE | MPR_TR_PLAYING), uint32_t(MPR_TR_SHUTTLE));
    shuttle(-100.0f);
    EXPECT_FLOAT_EQ(gen()->tb->rate, -2.0f);
    shuttle(0.0f);
    EXPECT_TRUE(d->status.transport & MPR_TR_STILL);
    EXPECT_FALSE(gen()->tb->running);

    command(MPR_CMD_PLAY);
    MPR_POSITION at{};
    at.flags = MPR_POS_F_POSITION | MPR_POS_F_KEEP_PLAYING;
    at.position = mprTc(1, 0, 0, 0);
    command(MPR_CMD_GOTO, &at);
    EXPECT_TRUE(d->status.transport & MPR_TR_PLAYING) << "keeps playing";
    frames(5);
    // The Goto did not stop the time base, so five frames on from 01:00:00:00 it stands at
    // 01:00:00:05.
    EXPECT_EQ(d->status.position, mprTc(1, 0, 0, 5));
    at.flags = MPR_POS_F_POSITION;
    at.position = mprTc(2, 0, 0, 0);
    command(MPR_CMD_GOTO, &at);
    EXPECT_EQ(d->status.transport & (MPR_TR_STILL | MPR_TR_PLAYING), uint32_t(MPR_TR_STILL));
    EXPECT_EQ(d->status.position, mprTc(2, 0, 0, 0));

    // Step moves what is shown, not the time base: Play goes on from it.
    const uint16_t ten = 10;
    command(MPR_CMD_STEP, &ten);
    EXPECT_EQ(d->status.position, mprTc(2, 0, 0, 10));
    command(MPR_CMD_PLAY);
    frames(1);
    // One frame after 02:00:00:00, not after the stepped 02:00:00:10, which would give
    // 02:00:00:11.
    EXPECT_EQ(d->status.position, mprTc(2, 0, 0, 1));

    MPR_POSITION lim{};
    lim.flags = MPR_POS_F_START | MPR_POS_F_END;
    lim.start = mprTc(0, 0, 10, 0);
    lim.end = mprTc(3, 0, 0, 0);
    command(MPR_CMD_SET_LIMITS, &lim);
    EXPECT_EQ(d->status.start, lim.start);
    EXPECT_EQ(d->status.end, lim.end);
    command(MPR_CMD_FFD);
    EXPECT_EQ(d->status.transport & (MPR_TR_STILL | MPR_TR_PLAYING | MPR_TR_SHUTTLE), 0u);
}

// Following player 3 with an offset of +2 while playing.
TEST_F(MprTcgen, AFollowingGeneratorShowsTheOtherPlayersPositionPlusItsOffset)
{
    start({});
    MPR_DEVICE *other = mprPlayer(kOther);
    ASSERT_NE(other, nullptr);
    other->status.position = mprTc(5, 0, 0, 0);
    // The Follow command takes the player's id followed by a signed offset in frames.
    struct {
        uint32_t id;
        int32_t offset;
    } block{kOther, 2};
    command(MPR_CMD_FOLLOW, &block);
    steps(2);
    EXPECT_NE(d->status.position, mprTc(5, 0, 0, 2)) << "not while stopped";
    command(MPR_CMD_PLAY);
    steps(2);
    EXPECT_EQ(d->status.position, mprTc(5, 0, 0, 2));
    other->status.position = mprTc(5, 0, 1, 0);
    steps(2);
    // The frame clock has not moved in this test; the extra second comes from the other player's
    // position alone.
    EXPECT_EQ(d->status.position, mprTc(5, 0, 1, 2));
}
