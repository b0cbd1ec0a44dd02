// The character generator's link and player kind 21 against a python3
// generator on a loopback port (tests/players/deko_peer.py) that prints
// each command block it hears and answers "*" unless told otherwise; the
// 3 s deadlines on pinned ticks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "comm/address.h"
#include "comm/pipe.h"
#include "comm/pypeer.h"
#include "core/files.h"
#include "core/timers.h"
#include "mpr_station.h"
#include "mpr_world.h"
#include "platform/ticks.h"
#include "players/deko.h"
#include "players/mprclip.h"
#include "players/mprkinds.h"

namespace deko_test {

constexpr uint32_t kDekoTicksPerSecond = 60;
constexpr uint32_t kDekoPlayer = 21;
// Written out, a block ends in two backslashes, CR and LF. A recall has the byte F8 before them.
const std::string kEnd = "\\\\\r\n";
const std::string kRecallEnd = std::string("\xF8") + kEnd;

// Each test gets a generator process of its own and a pinned tick count, so deadlines pass when
// advance() says so and not by the machine's speed. The events are static because the hook is a
// plain function.
class Deko : public ::testing::Test {
protected:
    MprWorld world;
    TEST_PY_PEER peer{"../players/deko_peer.py", {}};
    uint16_t port = 0;
    uint32_t ticks = 700000;
    DEKO_LINK *link = nullptr;
    static inline std::vector<std::pair<int32_t, uint32_t>> events;
    static void hook(DEKO_LINK *, int32_t event, uint32_t clipRef, uintptr_t) { events.push_back({event, clipRef}); }

    // Ticks are pinned before the timers idle, so the timers take up the fixed count. The
    // generator's first line gives the port it listens on, and prefs() needs that number.
    void SetUp() override
    {
        events.clear();
        PLAT_TICKS_FIX(1, ticks);
        CP_TIMERS_IDLE();
        const std::string first = peer.line(10);
        ASSERT_EQ(first.rfind("PORT ", 0), 0u) << first;
        port = uint16_t(std::stoi(first.substr(5)));
    }
    // Stops the link before the ticks are released. It is still null in tests that never open one.
    void TearDown() override
    {
        DEKO_KILL(&link);
        MPR_KILL();
        PLAT_TICKS_FIX(0, 0);
        TEST_FILED_MESSAGES();
    }
    // Fills in the default block first, then writes the generator's loopback address over the
    // stored one; the other way round the defaults would replace it.
    std::vector<uint8_t> prefs() const
    {
        std::vector<uint8_t> p(DEKO_PREFS_SIZE);
        DEKO_INIT_PREFS(p.data());
        const CLS_ADR a = mprLoopback(port);
        CLS_ADR_TO_STORED(&a, p.data() + DEKO_PREFS_ADDRESS);
        return p;
    }
    // Moves both the link's queue and the network layer under it; a command gets out and its reply
    // comes in through the two together.
    void idle()
    {
        DEKO_IDLE(link);
        _OT_IDLE(0);
    }
    // The next block the generator heard, as bytes ("" when none came).
    std::string heard(double seconds = 10)
    {
        // The link has no thread of its own here, so it is idled while waiting, or the block would
        // not be sent. The line carries the bytes in hex after the six characters of "HEARD ".
        const std::string l = peer.line(seconds, [&] { idle(); });
        return l.rfind("HEARD ", 0) == 0 ? TEST_UNHEX(l.substr(6)) : std::string();
    }
    bool until(const std::function<bool()> &done)
    {
        // The limit is measured in real seconds, because the pinned ticks stand still and would
        // never reach it.
        const double end = PLAT_SECONDS() + 10;
        while (!done()) {
            if (PLAT_SECONDS() > end) return false;
            idle();
            _CLS_WAIT(1);
        }
        return true;
    }
    void advance(uint32_t seconds)
    {
        // Moves the pinned count on, 60 ticks for each second, and lets the timers see the new
        // count once.
        PLAT_TICKS_FIX(1, ticks += seconds * kDekoTicksPerSecond);
        CP_TIMERS_IDLE();
    }
    int32_t load(uint32_t ref, const std::string &file)
    {
        return DEKO_LOAD_FILE(link, ref, nullptr, file.data(), uint32_t(file.size()));
    }
    static bool has(int32_t event, uint32_t ref)
    {
        for (const auto &e : events)
            if (e.first == event && e.second == ref) return true;
        return false;
    }
};

TEST_F(Deko, LoadsTemplatesAndRecallsTheMessage)
{
    const std::vector<uint8_t> p = prefs();
    link = DEKO_NEW(p.data(), hook, 0);
    ASSERT_NE(link, nullptr);
    // Template 12 with two fields; a line without a tab is ignored; a
    // field holding "\" and control bytes goes out without them.
    ASSERT_EQ(load(1, "1 5\r\n12\tName\r\nnot a field\n\tTi\\tle\x01\n"), 1);
    // A line with a number before the tab opens a template; one that starts with the tab adds a
    // field to it. "Name" and "Title" therefore go out in one block, joined by a tab.
    EXPECT_EQ(heard(), "W\\12\\12\\Name\tTitle" + kEnd);
    ASSERT_TRUE(until([] { return has(DEKO_EV_LOAD_DONE, 1); }));
    ASSERT_EQ(DEKO_PLAY_FILE(link, 1), 1);
    // The first line "1 5" becomes 1 followed by 5 in three digits, so 1005.
    EXPECT_EQ(heard(), "Y\\1005" + kRecallEnd);
    ASSERT_TRUE(until([] { return has(DEKO_EV_RECALL_DONE, 1); }));

    // A first line without digits recalls message 000; an empty field goes
    // as one blank.
    ASSERT_EQ(load(2, "Opener\n7\t\n\tSecond"), 1);
    // The blank keeps the empty field's place, so "Second" still lands in the second field.
    EXPECT_EQ(heard(), "W\\7\\7\\ \tSecond" + kEnd);
    ASSERT_EQ(DEKO_PLAY_FILE(link, 2), 1);
    EXPECT_EQ(heard(), "Y\\000" + kRecallEnd);

    // A reply other than "*" to a recall fails it.
    peer.send("R ?\n");
    ASSERT_EQ(DEKO_PLAY_FILE(link, 1), 1);
    EXPECT_EQ(heard(), "Y\\1005" + kRecallEnd);
    ASSERT_TRUE(until([] { return has(DEKO_EV_RECALL_FAILED, 1); }));

    // Unloaded, a clip has nothing to recall.
    EXPECT_EQ(DEKO_UNLOAD_FILE(link, 1), 1);
    EXPECT_EQ(DEKO_PLAY_FILE(link, 1), 0);
    // The first unload gave the slot back, so a second one finds no such clip.
    EXPECT_EQ(DEKO_UNLOAD_FILE(link, 1), 0);
}

TEST_F(Deko, AnUnansweredCommandGoesAgainAfterThreeSeconds)
{
    const std::vector<uint8_t> p = prefs();
    link = DEKO_NEW(p.data(), hook, 0);
    ASSERT_NE(link, nullptr);
    // Tells the generator to leave the next block unanswered; it must go before the load that is
    // to time out.
    peer.send("S\n");
    ASSERT_EQ(load(1, "3\n4\tA"), 1);
    EXPECT_EQ(heard(), "W\\4\\4\\A" + kEnd);
    // The command has to be out and waiting before the ticks move, or its deadline would count
    // from a later tick.
    ASSERT_TRUE(until([&] { return link->awaiting == 1; }));
    // Two of the three seconds pass, and idling shows that nothing is reported early.
    advance(DEKO_DEADLINE_SECONDS - 1);
    for (int i = 0; i < 20; i++) idle();
    EXPECT_TRUE(events.empty());
    // Makes four seconds in all, one past the deadline.
    advance(2);
    EXPECT_EQ(heard(), kEnd) << "the block's end goes again";
    ASSERT_TRUE(until([] { return has(DEKO_EV_LOAD_DONE, 1); }));
    // The timeout is reported even though the second try succeeds, and the queue is empty
    // afterwards.
    EXPECT_TRUE(has(DEKO_EV_TIMEOUT, 1));
    EXPECT_EQ(link->replyCount, 0u);
}

TEST_F(Deko, KeepsAtMostTwentyReplyExpectingCommands)
{
    DEKO_LINK l{};   // without a pipe: the queue only grows
    // Fills all ten slots by hand, each with a recall text of one character: its length, then a
    // digit from '0' to '9'.
    for (uint32_t i = 0; i < DEKO_CLIPS; i++) {
        l.clips[i].used = 1;
        l.clips[i].clipRef = i + 1;
        l.clips[i].recall[0] = 1;
        l.clips[i].recall[1] = uint8_t('0' + i);
    }
    // 22 plays name the clips 1 to 10 twice, then 1 and 2. Each of the two beyond the limit pushes
    // out the second entry, first clip 2 and then clip 3, so clip 4 follows clip 1.
    for (uint32_t n = 0; n < DEKO_REPLY_LIMIT + 2; n++) ASSERT_EQ(DEKO_PLAY_FILE(&l, 1 + n % DEKO_CLIPS), 1);
    EXPECT_EQ(l.replyCount, DEKO_REPLY_LIMIT);
    // Asserted before the entries are read by index.
    ASSERT_EQ(l.queue.size(), DEKO_REPLY_LIMIT);
    EXPECT_EQ(l.queue[0].clipRef, 1u) << "the oldest stays";
    EXPECT_EQ(l.queue[1].clipRef, 4u) << "its next two went";
    // An eleventh clip finds no slot.
    EXPECT_EQ(DEKO_LOAD_FILE(&l, 99, nullptr, "1", 1), 0);
}

TEST_F(Deko, KindTwentyOneLoadsClipFilesAndEndsCommandsAtOnce)
{
    MPR_KINDS_REGISTER();
    ASSERT_EQ(CP_SETREC_REGISTER(&gcMPR_DEVICE_SETREC), 1);
    // Settings for the first device, so that it is created the way a stored setup would create it.
    const std::string at = "MPR Device Setup[0].";
    MPR_DEVICE *d = MPR_TEST_START_FROM_SETTINGS({{CP_SETREC_OP_SET, at + "kind=21"},
                                                  {CP_SETREC_OP_SET, at + "deviceId=21"},
                                                  {CP_SETREC_OP_SET, at + "dekoHost=127.0.0.1"},
                                                  {CP_SETREC_OP_SET, at + "dekoKind=tcpip"},
                                                  {CP_SETREC_OP_SET, at + "dekoPort=" + std::to_string(port)},
                                                  {CP_SETREC_OP_SET, at + "dekoLog=true"}},
                                                 kDekoPlayer);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(STR_TEXT(d->description.kindText), "DekoCast Central");
    const std::string file = world.file("message.txt");
    {
        FILE *f = fopen(file.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        fputs("42\n9\tHeadline\n", f);
        fclose(f);
    }
    CP_FSSPEC spec{};
    ASSERT_EQ(FT_PATH_TO_SPEC(file.c_str(), &spec, 0), 0);
    MPR_CLIPSPEC clip{};
    ASSERT_EQ(MPR_FSPEC_TO_CLIPSPEC(&spec, &clip), 1);
    // The link belongs to the device in this test, so it is the MPR idle that drives it and not
    // the fixture's idle(), whose link is null.
    auto mprIdle = [] {
        _MPR_IDLE(0);
        _OT_IDLE(0);
    };
    // Runs to DEKO_CLIPS inclusive and so opens one clip more than there are slots.
    for (uint32_t i = 0; i <= DEKO_CLIPS; i++)
        ASSERT_EQ(MPR_CONTROL(kDekoPlayer, MPR_CMD_OPEN_PLAY, 0, &clip, nullptr, recordDone, 0), 1u);
    const double end = PLAT_SECONDS() + 10;
    while (gDone.size() < DEKO_CLIPS + 1 && PLAT_SECONDS() < end) mprIdle();
    ASSERT_EQ(gDone.size(), DEKO_CLIPS + 1);
    for (uint32_t i = 0; i < DEKO_CLIPS; i++) EXPECT_EQ(gDone[i].result, MPR_OK) << i;
    EXPECT_EQ(gDone[DEKO_CLIPS].result, MPR_ERR_MAX_CLIPS) << "the layer keeps an eleventh clip from the link";
    const std::string block = peer.line(10, mprIdle);
    ASSERT_EQ(block.rfind("HEARD ", 0), 0u) << block;
    EXPECT_EQ(TEST_UNHEX(block.substr(6)), "W\\9\\9\\Headline" + kEnd);

    // No idling takes place between the play and the stop, so both are accepted one after the
    // other.
    ASSERT_EQ(MPR_CONTROL(kDekoPlayer, MPR_CMD_PLAY, gDone[0].clipRef, nullptr, nullptr, recordDone, 0), 1u);
    ASSERT_EQ(MPR_CONTROL(kDekoPlayer, MPR_CMD_STOP, gDone[0].clipRef, nullptr, nullptr, recordDone, 0), 1u);
    std::string recall;
    // The blocks of the other loaded clips come first and are skipped until one begins with "Y\".
    // An empty line, as when the wait runs out, ends the loop and leaves `recall` empty.
    for (std::string l; recall.empty() && (l = peer.line(10, mprIdle)).size() > 6;)
        if (TEST_UNHEX(l.substr(6)).rfind("Y\\", 0) == 0) recall = TEST_UNHEX(l.substr(6));
    // The file's first line is 42 with no second number, which gives 42 and then 000.
    EXPECT_EQ(recall, "Y\\42000" + kRecallEnd);
    ASSERT_EQ(gDone.size(), DEKO_CLIPS + 3);
    EXPECT_EQ(gDone[DEKO_CLIPS + 1].result, MPR_OK);
    EXPECT_EQ(gDone[DEKO_CLIPS + 2].result, MPR_OK);
    EXPECT_NE(TEST_FILED_MESSAGES().find("[DEKO] Sent"), std::string::npos) << "the log flag logs each command";
}

}  // namespace deko_test
