// The VDCP controller against the python disk server of vdcp_peer.py on a
// pseudo-terminal: ports opened and selected, server detection, cues and
// how they end, variable play, storage, timed starts, the ID list, NAKs
// and a status reply with a bad checksum. Ticks are pinned: a deadline
// passes only when the test moves them.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "comm/serial.h"
#include "core/strings.h"
#include "devices/stdp.h"
#include "devices/vdcp.h"
#include "devices/vdcp_fixture.h"

using namespace vtr_test;

namespace {

struct Done {
    int32_t action, result;
    uint32_t clip;
    std::vector<std::string> ids;   // a list's IDs
    std::vector<uint32_t> durations;
};
std::vector<Done> gVdcpDone;
std::vector<float> gVdcpStorage;

void vdcpHook(VDCP_DEVICE *, int32_t, int32_t code, int32_t, const void *data, uintptr_t)
{
    if (code == VDCP_HOOK_STORAGE) gVdcpStorage.push_back(*static_cast<const float *>(data));
}
void vdcpDone(VDCP_DEVICE *c, int32_t action, int32_t result, const void *data, uint32_t clip, uintptr_t)
{
    Done d{action, result, clip, {}, {}};
    if (action == VDCP_LIST && data)
        for (uint32_t i = 0; i < c->listCount; i++) {
            char s[256];
            STR_P2C(static_cast<const VDCP_CLIPSPEC *>(data)[i].id, s);
            d.ids.push_back(s);
            d.durations.push_back(static_cast<const VDCP_CLIPSPEC *>(data)[i].duration);
        }
    gVdcpDone.push_back(d);
}

VDCP_CLIPSPEC specOf(const char *id)
{
    VDCP_CLIPSPEC s{};
    STR_C2P(id, s.id);
    return s;
}

struct Vdcp : ::testing::Test, VdcpLine {
    void SetUp() override
    {
        TEST_RESET_CORE();
        _CLS_KILL(0);
        _C_KILL(0);
        gVdcpDone.clear();
        gVdcpStorage.clear();
        ASSERT_TRUE(upVdcp("vdcp"));
    }
    void TearDown() override
    {
        VDCP_KILL(&ctl);
        _C_KILL(0);
        _CLS_KILL(0);
        down();
    }
    // The controller on ttyV0, online, its play port selected.
    void start()
    {
        ctl = VDCP_NEW(&prefs, vdcpHook, 0);
        ASSERT_NE(ctl, nullptr);
        ASSERT_TRUE(pump([&] { return ctl->deviceType[0] && ctl->statusValid && !(ctl->status & VDCP_S_OFFLINE); }));
        settle();
    }
    int32_t act(int32_t action, uint32_t clip = 0, const void *arg = nullptr, double speed = 0)
    {
        return VDCP_PORT_CONTROL(ctl, action, 0, arg, clip, vdcpDone, 0, speed);
    }
    bool waitDone(size_t n = 1)
    {
        return pump([&] { return gVdcpDone.size() >= n; });
    }
    // A clip cued on the idle port: its id.
    uint32_t cue(const char *id)
    {
        const VDCP_CLIPSPEC s = specOf(id);
        const size_t n = gVdcpDone.size() + 1;
        EXPECT_EQ(act(VDCP_LOAD_FOR_PLAY, 0, &s), 1);
        EXPECT_TRUE(waitDone(n));
        EXPECT_EQ(gVdcpDone.back().result, VDCP_OK);
        return gVdcpDone.back().clip;
    }
    // The clip cued and playing.
    uint32_t playing(const char *id)
    {
        say(std::string("clip ") + id + " 00:00:10:00");
        const uint32_t k = cue(id);
        EXPECT_EQ(act(VDCP_PLAY, k), 1);
        EXPECT_TRUE(pump([&] { return (ctl->status & VDCP_S_PLAYING) != 0; }));
        commands();
        return k;
    }
    // On the record port (129: server port 1), a 20 s clip "rec" prepared: its id.
    void recording(uint32_t *k)
    {
        prefs.playPort = 0;
        prefs.recPort = 129;
        start();
        VDCP_CLIPSPEC s = specOf("rec");
        s.duration = tcOf(0, 0, 20, 0);
        ASSERT_EQ(act(VDCP_LOAD_FOR_RECORD, 0, &s), 1);
        ASSERT_TRUE(waitDone());
        ASSERT_EQ(gVdcpDone[0].result, VDCP_OK);
        *k = gVdcpDone[0].clip;
    }
};

}  // namespace

// Online, the device type is asked and the configured ports opened; opening
// a port selects it (a record port less 128); no record port, no 'porn'.
TEST_F(Vdcp, OpensAndSelectsTheConfiguredPorts)
{
    struct Case {
        uint8_t play, rec;
        std::vector<std::string> want;
    };
    const Case cases[] = {
        {1, 0, {"30 01 01 00", "20 22 01"}},
        {0, 130, {"30 01 02 00", "20 22 02"}},
        {1, 130, {"30 01 01 00", "30 01 02 00", "20 22 01"}},
    };
    for (const Case &k : cases) {
        prefs.playPort = k.play;
        prefs.recPort = k.rec;
        seen = lines.size();
        start();
        EXPECT_EQ(commands(), k.want) << int(k.play) << " " << int(k.rec);
        VDCP_KILL(&ctl);
    }
}

// A "TEK:" server takes variable-length IDs: a cue goes out as A0 24 with
// the ID's length byte, and a shuttle at speed 0 is a STILL.
TEST_F(Vdcp, AProfileServerTakesVariableIdsAndStillsForShuttleZero)
{
    say("type TEK:PDR");
    start();
    EXPECT_TRUE(ctl->profile && ctl->variableIds);
    EXPECT_NE(TEST_FILED_MESSAGES().find("[VDCP] Profile Detected"), std::string::npos);
    const uint32_t k = playing("news");
    bool sawCue = false;
    for (const std::string &l : lines) sawCue = sawCue || l.rfind("cmd A0 24 04 6E 65 77 73", 0) == 0;
    EXPECT_TRUE(sawCue);
    EXPECT_EQ(act(VDCP_SHUTTLE, k, nullptr, 0), 1);
    EXPECT_EQ(nextCommand(), "10 04");
}

// Variable play at a speed of Max Shuttle 75: the three high bytes of the
// signed 32-bit value; outside -100..100 refused.
TEST_F(Vdcp, ShuttleSendsTheScaledSpeed)
{
    start();
    const uint32_t k = playing("news");
    struct Case {
        double speed;
        int32_t result;
        const char *frame;
    };
    const Case cases[] = {{50, 1, "10 08 0C 00 00"}, {-50, 1, "10 08 F4 00 00"}, {0, 1, "10 08 00 00 00"},
                          {101, 0, nullptr}};
    for (const Case &c : cases) {
        EXPECT_EQ(act(VDCP_SHUTTLE, k, nullptr, c.speed), c.result) << c.speed;
        if (c.frame) {
            EXPECT_EQ(nextCommand(), c.frame) << c.speed;
        }
    }
}

// The percentage used: a total of 00:00:00:00 counts as a minute; a
// remaining time larger than the total raises the total.
TEST_F(Vdcp, StorageUsedAgainstTheTotal)
{
    struct Case {
        uint8_t total[4];
        const char *remain;
        float used;
    };
    const Case cases[] = {
        {{0, 0, 0, 0}, "00:00:30:00", 50.0f},
        {{0, 2, 0, 0}, "00:01:30:00", 25.0f},
        {{0, 1, 0, 0}, "00:05:00:00", 0.0f},
    };
    for (const Case &k : cases) {
        memcpy(prefs.totalStorage, k.total, 4);
        say(std::string("remain ") + k.remain);
        gVdcpStorage.clear();
        start();
        ASSERT_TRUE(pump([&] { return !gVdcpStorage.empty(); }));
        EXPECT_FLOAT_EQ(gVdcpStorage.back(), k.used) << k.remain;
        VDCP_KILL(&ctl);
    }
}

// Cues: a held ID comes up and opens a clip; a clip that is not open can't
// be played on an idle port; an ID the server does not hold fails at once;
// a cue that never comes up fails after 20 s.
TEST_F(Vdcp, CuesEndOnceWithTheirResult)
{
    prefs.log = 1;
    say("clip news 00:00:10:00");
    start();
    commands();
    const uint32_t k = cue("news");
    EXPECT_NE(k, 0u);
    EXPECT_EQ(nextCommand(), "20 24 04 6E 65 77 73");

    say("status 01 01 00 00 00 00");
    ASSERT_TRUE(pump([&] { return (ctl->status & VDCP_S_IDLE) != 0; }));
    EXPECT_EQ(act(VDCP_PLAY, k + 100), 0);
    EXPECT_NE(TEST_FILED_MESSAGES().find("[VDCP] No Clip loaded"), std::string::npos);

    const VDCP_CLIPSPEC missing = specOf("gone");
    gVdcpDone.clear();
    ASSERT_EQ(act(VDCP_LOAD_FOR_PLAY, 0, &missing), 1);
    ASSERT_TRUE(waitDone());
    EXPECT_EQ(gVdcpDone[0].result, VDCP_ERR_CUE);
    EXPECT_NE(TEST_FILED_MESSAGES().find("[VDCP] Cue/Init Failed"), std::string::npos);

    say("status 01 01 00 00 00 00");
    say("nocue 1");
    gVdcpDone.clear();
    const VDCP_CLIPSPEC later = specOf("news");
    ASSERT_EQ(act(VDCP_LOAD_FOR_PLAY, 0, &later), 1);
    settle();
    EXPECT_TRUE(gVdcpDone.empty());
    advanceBetween(ctl->port, VDCP_CUE_SECONDS * 60);
    ASSERT_TRUE(waitDone());
    EXPECT_EQ(gVdcpDone[0].action, VDCP_LOAD_FOR_PLAY);
    EXPECT_EQ(gVdcpDone[0].result, VDCP_ERR_CUE);
}

// A play the server refuses ends with -1, not with success.
TEST_F(Vdcp, ANakedPlayCompletesWithAFailure)
{
    say("clip news 00:00:10:00");
    say("nak 01");
    start();
    const uint32_t k = cue("news");
    gVdcpDone.clear();
    ASSERT_EQ(act(VDCP_PLAY, k), 1);
    ASSERT_TRUE(waitDone());
    EXPECT_EQ(gVdcpDone[0].action, VDCP_PLAY);
    EXPECT_EQ(gVdcpDone[0].result, VDCP_ERR_FAILED);
}

// A timed play of the cued clip fires "Play Latency When Cued" plus
// "Latency Fix" frames early, from a timer, and sends PLAY then.
TEST_F(Vdcp, ATimedPlayFiresEarlyByTheLatencies)
{
    prefs.latencyCued = 40;
    prefs.latencyFix = -5;
    say("clip news 00:00:10:00");
    start();
    const uint32_t k = cue("news");
    commands();
    CPT now, at;
    CPT_GET(&now);
    at = now;
    CPT_ADD_SECONDS(&at, 2);
    CPT want = at;
    CPT_SUB_FRAMES(&want, 35);
    gVdcpDone.clear();
    ASSERT_EQ(act(VDCP_NEXTPLAY, k, &at), 1);
    ASSERT_NE(ctl->timer, nullptr);
    EXPECT_EQ(CPT_COMPARE(&ctl->timer->due, &want, nullptr), 0);
    ASSERT_EQ(gVdcpDone.size(), 1u);
    EXPECT_EQ(gVdcpDone[0].result, VDCP_OK);
    settle();
    EXPECT_TRUE(commands().empty());
    advance(2 * 60);
    EXPECT_EQ(nextCommand(), "10 01");
}

// The ID list: IDs with a dot dropped, the rest sorted case-blind with
// their durations; one whose durations never come fails after 30 s and
// lets the next request run.
TEST_F(Vdcp, TheIdListComesSortedWithDurations)
{
    say("type TEK:PDR");
    say("clip .tmp 00:00:01:00");
    say("clip B 00:00:02:00");
    say("clip a 00:00:03:00");
    start();
    ASSERT_EQ(VDCP_DISK_CONTROL(ctl, VDCP_LIST, 0, vdcpDone, 0), 1);
    EXPECT_EQ(VDCP_DISK_CONTROL(ctl, VDCP_LIST, 0, vdcpDone, 0), 0);
    ASSERT_TRUE(waitDone());
    EXPECT_EQ(gVdcpDone[0].result, VDCP_OK);
    EXPECT_EQ(gVdcpDone[0].ids, (std::vector<std::string>{"a", "B"}));
    EXPECT_EQ(gVdcpDone[0].durations, (std::vector<uint32_t>{tcOf(0, 0, 3, 0), tcOf(0, 0, 2, 0)}));

    say("quiet 14");
    commands();
    gVdcpDone.clear();
    ASSERT_EQ(VDCP_DISK_CONTROL(ctl, VDCP_LIST, 0, vdcpDone, 0), 1);
    ASSERT_TRUE(pump([&] {
        for (size_t i = seen; i < lines.size(); i++)
            if (lines[i].rfind("cmd B0 14", 0) == 0) return true;
        return false;
    }));
    EXPECT_TRUE(gVdcpDone.empty());
    advance(VDCP_LIST_SECONDS * 60);   // the list command is unanswered: in flight on purpose
    ASSERT_TRUE(waitDone());
    EXPECT_EQ(gVdcpDone[0].result, VDCP_ERR_FAILED);
    EXPECT_EQ(VDCP_DISK_CONTROL(ctl, VDCP_LIST, 0, vdcpDone, 0), 1);
}

// A status reply with a wrong checksum changes nothing and is asked again.
TEST_F(Vdcp, AStatusReplyWithABadChecksumIsAskedAgain)
{
    start();
    // At once: the first reply that says playing has a wrong checksum.
    say("status 04 01 00 00 00 00 1");
    ASSERT_TRUE(pump([&] { return ctl->port->badChecksums == 1; }));
    EXPECT_EQ(ctl->status & VDCP_S_PLAYING, 0u) << "the bad reply's playing is not taken";
    ASSERT_TRUE(pump([&] { return (ctl->status & VDCP_S_PLAYING) != 0; }));
    EXPECT_EQ(ctl->port->badChecksums, 1u);
}

// A recording: prepared on the record port with its duration, started and
// ended, closed with the duration the server reports; an abort reports
// -3300 to a cue still waiting.
TEST_F(Vdcp, RecordsAClipAndAbortsAWaitingCue)
{
    uint32_t k = 0;
    ASSERT_NO_FATAL_FAILURE(recording(&k));
    bool sawPrepare = false;
    for (const std::string &l : lines) sawPrepare = sawPrepare || l.rfind("cmd 20 23 03 72 65 63 00 20 00 00", 0) == 0;
    EXPECT_TRUE(sawPrepare);
    commands();
    const struct {
        int32_t action;
        const char *frame;
    } steps[] = {{VDCP_RECORD_START, "10 02"}, {VDCP_RECORD_END, "10 00"}, {VDCP_CLOSE_RECORD, "10 00 | 30 14 03 72 65 63"}};
    for (const auto &st : steps) {
        gVdcpDone.clear();
        ASSERT_EQ(act(st.action, k), 1) << st.action;
        ASSERT_TRUE(waitDone()) << st.action;
        EXPECT_EQ(gVdcpDone[0].result, VDCP_OK) << st.action;
        EXPECT_EQ(nextCommand(), st.frame) << st.action;
    }
    EXPECT_EQ(ctl->clips, nullptr) << "the closed recording is gone";
    EXPECT_EQ(act(VDCP_RECORD_START, k), 0) << "no open record clip";

    say("nocue 1");
    say("status 01 01 00 00 00 00");
    prefs.playPort = 1;
    VDCP_KILL(&ctl);
    start();
    gVdcpDone.clear();
    const VDCP_CLIPSPEC news = specOf("news");
    say("clip news 00:00:10:00");
    ASSERT_EQ(act(VDCP_LOAD_FOR_PLAY, 0, &news), 1);
    ASSERT_TRUE(pump([&] { return ctl->cueState == VDCP_CUE_ACKED; }));
    EXPECT_EQ(VDCP_ABORT_ALL(ctl), 1);
    ASSERT_EQ(gVdcpDone.size(), 1u);
    EXPECT_EQ(gVdcpDone[0].result, VDCP_ERR_ABORTED);
    advanceBetween(ctl->port, VDCP_CUE_SECONDS * 60);
    settle();
    EXPECT_EQ(gVdcpDone.size(), 1u) << "the aborted cue ends once";
}

// A recording whose close the server never answers ends with -1.
TEST_F(Vdcp, AnUnansweredRecordCloseFails)
{
    uint32_t k = 0;
    ASSERT_NO_FATAL_FAILURE(recording(&k));
    say("quiet 14");
    gVdcpDone.clear();
    ASSERT_EQ(act(VDCP_CLOSE_RECORD, k), 1);
    auto sends = [&] {
        size_t n = 0;
        for (const std::string &l : lines) n += l.rfind("cmd 30 14", 0) == 0;
        return n;
    };
    ASSERT_TRUE(pump([&] { return sends() == 1; }));
    for (uint32_t i = 1; i <= STDP_SENDS_MAX && gVdcpDone.empty(); i++) {
        // The clock moves on once the send's reply deadline runs.
        ASSERT_TRUE(pump([&] { return ctl->port->awaitingReply && ctl->port->deadline; })) << i;
        advance((STDP_REPLY_SECONDS + 1) * 60);
        ASSERT_TRUE(pump([&] { return sends() > i || !gVdcpDone.empty(); })) << i;
    }
    ASSERT_EQ(gVdcpDone.size(), 1u);
    EXPECT_EQ(gVdcpDone[0].result, VDCP_ERR_FAILED);
    EXPECT_EQ(ctl->clips, nullptr);
}
