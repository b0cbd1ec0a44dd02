// The UVW-1400 driver against the machine simulated on a pseudo-terminal
// (uvw_line.h), on the test's frame clock: each command byte waits for its
// acknowledgement, the poll cycle's replies become flags, time code and
// the third value, and a missing answer ends the command and raises "no
// answer" after 75 frames.
#include <gtest/gtest.h>

#include <vector>

#include "core/msgqueue.h"
#include "devices/uvw.h"
#include "devices/uvw_line.h"

using namespace uvw_test;

namespace {

struct Told {
    int32_t value;
    uint32_t word;
};

struct Uvw : ::testing::Test, UvwLine {
    UVW_DEVICE *u = nullptr;
    std::vector<Told> told;
    std::vector<int32_t> done;

    static void hook(UVW_DEVICE *, int32_t zero, int32_t value, const void *data, uintptr_t refcon)
    {
        EXPECT_EQ(zero, 0);
        static_cast<Uvw *>(reinterpret_cast<void *>(refcon))->told.push_back({value, *static_cast<const uint32_t *>(data)});
    }
    static void completion(int32_t result, uintptr_t refcon)
    {
        static_cast<Uvw *>(reinterpret_cast<void *>(refcon))->done.push_back(result);
    }
    void SetUp() override
    {
        upLine("uvw");
        const CLS_ADR a = serialTo("ttyU0");
        u = UVW_NEW(&a, hook, reinterpret_cast<uintptr_t>(this));
        ASSERT_NE(u, nullptr);
        step = [this] {
            UVW_IDLE(u);
            _CP_ASYNC_TASKS();
        };
        ASSERT_TRUE(pump([&] { return CLS_PIPE_IS_OPEN(u->pipe) != 0; }));
    }
    void TearDown() override
    {
        UVW_KILL(&u);
        EXPECT_EQ(u, nullptr);
        downLine();
    }
    bool control(int32_t action, double speed = 0, uint32_t tc = 0)
    {
        return UVW_CONTROL(u, action, nullptr, &tc, completion, reinterpret_cast<uintptr_t>(this), speed) == 1;
    }
    // Steps until the command's completion came.
    bool finished(size_t n = 1)
    {
        return pump([&] { return done.size() >= n; });
    }
    // The full poll cycle once (eight polls and the quiet step).
    bool cycled()
    {
        const uint16_t from = u->pollStep;
        bool left = false;
        return pump([&] {
            if (u->pollStep != from) left = true;
            return left && u->pollStep == from && u->line == UVW_LINE_IDLE;
        });
    }
};

}  // namespace

// The poll cycle's bytes in order, each reply read: the flags reported
// first as the open left them, then as the replies say.
TEST_F(Uvw, ThePollCycleReadsFlagsTimeCodeAndTheThirdValue)
{
    sim.replies[0xA0] = "01020304";
    sim.replies[0xD7] = std::string("\x08\x00\x02\x80\x00", 5);   // no tape, searching, playing
    ASSERT_TRUE(cycled());
    ASSERT_TRUE(cycled());
    std::string polls;
    for (unsigned char c : sim.heard) polls += hexOf(std::string(1, char(c))) + " ";
    EXPECT_NE(polls.find("D7 A0 B0 A0 67 A0 B2 A0 D7"), std::string::npos) << polls;
    ASSERT_FALSE(told.empty());
    EXPECT_EQ(told[0].value, UVW_HOOK_FLAGS);
    EXPECT_EQ(told[0].word, UVW_F_LOCAL | UVW_F_NO_ANSWER) << "local and no answer until the machine speaks";
    EXPECT_EQ(u->flags, UVW_F_NO_TAPE | UVW_F_SEARCH | UVW_F_PLAYING);
    EXPECT_EQ(u->tc, 0x01020304u);
    EXPECT_EQ(u->third, 0x1Fu);
    bool tc = false, third = false;
    for (const Told &t : told) {
        tc |= t.value == UVW_HOOK_TC && t.word == 0x01020304u;
        third |= t.value == UVW_HOOK_THIRD && t.word == 0x1Fu;
    }
    EXPECT_TRUE(tc);
    EXPECT_TRUE(third);
}

// Commands: their bytes, one per acknowledgement, and their results.
TEST_F(Uvw, CommandsGoOutAByteAnAcknowledgementAtATime)
{
    const struct {
        const char *what;
        int32_t action;
        double speed;
        uint32_t tc;
        const char *ack, *finish;   // the simulator's answers (null: as it is)
        const char *wire;
        int32_t result;
    } cases[] = {
        {"go to", UVW_GOTO, 0, 0x01020304, nullptr, nullptr, "DF 93 30 31 30 32 30 33 30 34 40", 0},
        {"go to not found", UVW_GOTO, 0, 0x00000010, nullptr, "\x05", "DF 93 30 30 30 30 30 30 31 36 40", 1},
        {"shuttle back", UVW_SHUTTLE, -36.0, 0, nullptr, nullptr, "B6 33", 0},
        {"shuttle past the top", UVW_SHUTTLE, 250.0, 0, nullptr, nullptr, "B5 38", 0},
        {"play back", UVW_PLAY, -1.0, 0, nullptr, nullptr, "4A", 0},
        {"eject", UVW_EJECT, 0, 0, nullptr, nullptr, "2A", 0},
        {"eject unfinished", UVW_EJECT, 0, 0, nullptr, "\x01", "2A", 1},
        {"stop refused", UVW_STOP, 0, 0, "\x0B", nullptr, "3F", 1},
        {"still refused", UVW_STILL, 0, 0, "\x02", nullptr, "4F", 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        sim.ack = c.ack ? c.ack : "\x0A";
        if (c.finish) sim.gotoDone = sim.ejectDone = c.finish;
        else sim.gotoDone = "\x01", sim.ejectDone = "\x03";
        ASSERT_TRUE(pump([&] { return u->line == UVW_LINE_IDLE; }));
        sim.heard.clear();
        done.clear();
        ASSERT_TRUE(control(c.action, c.speed, c.tc));
        ASSERT_TRUE(finished());
        EXPECT_EQ(done, std::vector<int32_t>{c.result});
        std::string wire = hexOf(sim.heard);
        // A poll may have gone out before the command began.
        for (const char *poll : {"D7 ", "A0 ", "B0 ", "67 ", "B2 "})
            if (wire.rfind(poll, 0) == 0) wire = wire.substr(3);
        EXPECT_EQ(wire, c.wire);
    }
}

// Held acknowledgements: nothing more goes out until one comes.
TEST_F(Uvw, TheNextByteWaitsForTheAcknowledgement)
{
    ASSERT_TRUE(pump([&] { return u->line == UVW_LINE_IDLE; }));
    sim.silent = true;
    sim.heard.clear();
    ASSERT_TRUE(control(UVW_GOTO, 0, 0x01020304));
    ASSERT_TRUE(pump([&] { return sim.heard.find('\xDF') != std::string::npos; }));
    steps(20);
    EXPECT_EQ(hexOf(sim.heard.substr(sim.heard.find('\xDF'))), "DF");
}

// No answer for 75 frames: the command ends with 1 (it would never end
// else), "no answer" is raised and the owner hears it; bytes clear it.
TEST_F(Uvw, SeventyFiveFramesWithoutAnAnswerEndTheCommandAndRaiseNoAnswer)
{
    ASSERT_TRUE(pump([&] { return (u->flags & UVW_F_NO_ANSWER) == 0; }));
    ASSERT_TRUE(pump([&] { return u->line == UVW_LINE_IDLE; }));
    sim.silent = true;
    ASSERT_TRUE(control(UVW_PLAY, 1.0));
    ASSERT_TRUE(pump([&] { return u->line == UVW_LINE_ACK && u->current.action == UVW_PLAY; }));
    told.clear();
    gFrames += 74;
    steps(3);
    EXPECT_TRUE(done.empty()) << "still inside the deadline";
    gFrames += 2;
    steps(3);
    EXPECT_EQ(done, std::vector<int32_t>{1});
    ASSERT_FALSE(told.empty());
    EXPECT_EQ(told[0].value, UVW_HOOK_FLAGS);
    EXPECT_TRUE(told[0].word & UVW_F_NO_ANSWER);
    // A poll's missing reply alike; then the machine answers again.
    ASSERT_TRUE(pump([&] { return u->line == UVW_LINE_REPLY; }));
    gFrames += 76;
    steps(3);
    EXPECT_EQ(done.size(), 1u) << "a poll has no completion";
    sim.silent = false;
    gFrames += 76;   // the poll swallowed while silent times out too
    ASSERT_TRUE(pump([&] { return (u->flags & UVW_F_NO_ANSWER) == 0; }));
}

// Abort ends the current command once with 1; a second request replaces a
// pending one that has not begun; refused actions.
TEST_F(Uvw, AbortEndsTheCommandOnceAndAPendingRequestIsReplaced)
{
    ASSERT_TRUE(pump([&] { return u->line == UVW_LINE_IDLE; }));
    sim.silent = true;
    ASSERT_TRUE(control(UVW_GOTO, 0, 0x00010000));
    ASSERT_TRUE(pump([&] { return u->current.action == UVW_GOTO; }));
    ASSERT_TRUE(control(UVW_ABORT));
    EXPECT_EQ(done, std::vector<int32_t>{1});
    sim.silent = false;
    steps(40);
    EXPECT_EQ(done, std::vector<int32_t>{1}) << "not called again when the bytes finish";

    ASSERT_TRUE(pump([&] { return u->line != UVW_LINE_IDLE; }));
    ASSERT_TRUE(control(UVW_STOP));
    ASSERT_TRUE(control(UVW_STILL));
    done.clear();
    sim.heard.clear();
    ASSERT_TRUE(finished());
    EXPECT_EQ(sim.heard.find('\x3F'), std::string::npos) << "stop was replaced before it began";
    EXPECT_NE(sim.heard.find('\x4F'), std::string::npos);

    EXPECT_EQ(UVW_CONTROL(u, 0, nullptr, nullptr, nullptr, 0, 0), 0);
    EXPECT_EQ(UVW_CONTROL(u, 14, nullptr, nullptr, nullptr, 0, 0), 0);
    EXPECT_EQ(UVW_CONTROL(nullptr, UVW_PLAY, nullptr, nullptr, nullptr, 0, 0), 0);
}

// Step is taken but the machine has none: said, failed, and the poll goes on.
TEST_F(Uvw, AnActionTheMachineLacksIsSaidAndFails)
{
    TEST_FILED_MESSAGES();
    ASSERT_TRUE(control(UVW_STEP, 3));
    ASSERT_TRUE(finished());
    EXPECT_EQ(done, std::vector<int32_t>{1});
    EXPECT_NE(TEST_FILED_MESSAGES().find("[UVWVTR] Unknown Action!"), std::string::npos);
    ASSERT_TRUE(cycled());
}
