// The AMP controller against the python AMP server of amp_peer.py on
// loopback TCP: the start-up chain, a channel without a play port, the
// shuttle bytes and the clip list with its restart after a NAK.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/strings.h"
#include "devices/stdp.h"
#include "devices/vdcp.h"
#include "devices/vdcp_fixture.h"

using namespace vtr_test;

namespace {

struct AmpDone {
    int32_t action, result;
    std::vector<std::string> ids;
};
std::vector<AmpDone> gAmpDone;

void ampDone(VDCP_DEVICE *c, int32_t action, int32_t result, const void *data, uint32_t, uintptr_t)
{
    AmpDone d{action, result, {}};
    if (action == VDCP_LIST && data)
        for (uint32_t i = 0; i < c->listCount; i++) {
            char s[256];
            STR_P2C(static_cast<const VDCP_CLIPSPEC *>(data)[i].id, s);
            d.ids.push_back(s);
        }
    gAmpDone.push_back(d);
}

struct VdcpAmp : ::testing::Test, VdcpLine {
    void SetUp() override
    {
        TEST_RESET_CORE();
        _CLS_KILL(0);
        _C_KILL(0);
        gAmpDone.clear();
        ASSERT_TRUE(upAmp("vdcpamp"));
    }
    void TearDown() override
    {
        VDCP_AMP_KILL(&ctl);
        _C_KILL(0);
        _CLS_KILL(0);
        down();
    }
    // Online with the start-up chain run to its end.
    void start()
    {
        ctl = VDCP_AMP_NEW(&prefs, nullptr, 0);
        ASSERT_NE(ctl, nullptr);
        ASSERT_TRUE(pump([&] { return ctl->latency == 5; }));
        ASSERT_TRUE(pump([&] { return lines.back() == "cmd 40 41"; }));
    }
    // Frames go by: the once-a-frame polls run.
    void frames()
    {
        for (int i = 0; i < 3; i++) {
            advance(60);
            const size_t n = lines.size();
            pump([&] { return lines.size() > n; }, 1);
        }
    }
};

}  // namespace

// The channel opens on the play port, then device type, name, the folder
// "default", a status while busy, clip count, latency and auto mode.
TEST_F(VdcpAmp, RunsTheStartUpChainInOrder)
{
    start();
    EXPECT_EQ(lines[0], "crat 0007204Vtr1");
    const std::vector<std::string> want = {"cmd 00 11", "cmd A0 2C", "cmd A2 0E 00 09 00 07 64 65 66 61 75 6C 74",
                                           "cmd 61 20 0F", "cmd A0 26", "cmd 60 0B", "cmd 40 41"};
    std::vector<std::string> got;
    for (size_t i = 1; i < lines.size() && got.size() < want.size(); i++)
        if (lines[i].rfind("cmd ", 0) == 0) got.push_back(lines[i]);
    EXPECT_EQ(got, want);
    EXPECT_EQ(STR_TEXT(ctl->deviceType), "SIMAMP1");
    EXPECT_EQ(STR_TEXT(ctl->name).rfind("AMP @ ", 0), 0u);
    EXPECT_TRUE(ctl->prefs.log) << "always on";
    TEST_FILED_MESSAGES();
    VDCP_AMP_KILL(&ctl);
    EXPECT_EQ(TEST_FILED_MESSAGES().find("Cookie not found"), std::string::npos) << "closing reports nothing";
}

// Without a play port only a delete is taken, and no position is asked.
TEST_F(VdcpAmp, WithoutAPlayPortOnlyDeletes)
{
    prefs.playPort = 0;
    start();
    commands();
    for (int32_t a : {VDCP_PLAY, VDCP_STOP, VDCP_STILL, VDCP_SHUTTLE, VDCP_NEXTPLAY, VDCP_PAUSE_POLLING})
        EXPECT_EQ(VDCP_AMP_PORT_CONTROL(ctl, a, 0, nullptr, 0, ampDone, 0, 0), 0) << a;
    VDCP_CLIPSPEC s{};
    STR_C2P("old", s.id);
    EXPECT_EQ(VDCP_AMP_PORT_CONTROL(ctl, VDCP_DELETE, 0, &s, 0, ampDone, 0, 0), 1);
    EXPECT_EQ(nextCommand(), "AE 10 00 05 00 03 6F 6C 64");
    frames();
    for (const std::string &l : lines) EXPECT_NE(l.rfind("cmd 61 0C", 0), 0u);
}

// Shuttle speeds as a byte of 128 at full speed, reverse below zero.
TEST_F(VdcpAmp, ShuttlesForwardAndReverse)
{
    start();
    commands();
    const struct {
        double speed;
        const char *frame;
    } cases[] = {{-50, "21 23 40"}, {100, "21 13 80"}, {0, "21 13 00"}};
    for (const auto &c : cases) {
        gAmpDone.clear();
        ASSERT_EQ(VDCP_AMP_PORT_CONTROL(ctl, VDCP_SHUTTLE, 0, nullptr, 0, ampDone, 0, c.speed), 1);
        EXPECT_EQ(nextCommand(), c.frame) << c.speed;
        ASSERT_TRUE(pump([&] { return !gAmpDone.empty(); }));
        EXPECT_EQ(gAmpDone[0].result, VDCP_OK);
    }
    EXPECT_EQ(VDCP_AMP_PORT_CONTROL(ctl, VDCP_SHUTTLE, 0, nullptr, 0, ampDone, 0, 101), 0);
}

// A list: none at once when the server holds no clip; names in the
// server's order with durations; a NAKed next name starts it again.
TEST_F(VdcpAmp, ListsClipsAndRestartsAfterANak)
{
    start();
    ASSERT_EQ(VDCP_AMP_DISK_CONTROL(ctl, VDCP_LIST, 0, ampDone, 0), 1);
    ASSERT_TRUE(pump([&] { return !gAmpDone.empty(); }));
    EXPECT_EQ(gAmpDone[0].result, VDCP_OK);
    EXPECT_TRUE(gAmpDone[0].ids.empty());

    say("clip zeta 00:00:02:00");
    say("clip alpha 00:00:03:00");
    say("nakonce 15");
    gAmpDone.clear();
    commands();
    ASSERT_EQ(VDCP_AMP_DISK_CONTROL(ctl, VDCP_LIST, 0, ampDone, 0), 1);
    ASSERT_TRUE(pump([&] { return !gAmpDone.empty(); }));
    EXPECT_EQ(gAmpDone[0].result, VDCP_OK);
    EXPECT_EQ(gAmpDone[0].ids, (std::vector<std::string>{"zeta", "alpha"}));
    EXPECT_EQ(ctl->list[1].duration, tcOf(0, 0, 3, 0));
    size_t clil = 0;
    for (const std::string &l : commands()) clil += l.rfind("A0 26", 0) == 0;
    EXPECT_EQ(clil, 2u) << "started again from the count";
    EXPECT_NE(TEST_FILED_MESSAGES().find("[AMP] Redoing Cliplist"), std::string::npos);
}
