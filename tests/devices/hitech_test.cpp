// The playout server's playlist link against a server simulated in the
// test on loopback TCP: the test reads each line the link sends and
// answers it; ticks are pinned and moved by hand, so the rests and the
// reply deadline pass without waiting.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "comm/loopback.h"
#include "comm/pipe.h"
#include "core/byteorder.h"
#include "core/memory.h"
#include "core/shell.h"
#include "core/smpte.h"
#include "core/strings.h"
#include "devices/hitech.h"
#include "platform/ticks.h"
#include "support/pty.h"
#include "support/support.h"

namespace {
struct Entry {
    std::string clip;
    uint32_t in, out;
};
struct Playlist {
    std::string name;
    uint8_t duration[4];   // frame, second, minute, hour
    std::vector<Entry> entries;
};
std::vector<Playlist> gPlaylists;
std::vector<int32_t> gAsked;

void putPstr(uint8_t *at, const std::string &s)
{
    at[0] = uint8_t(s.size());
    memcpy(at + 1, s.data(), s.size());
}

int32_t onLink(HITECH *, int32_t code, int32_t n, void **block, uintptr_t)
{
    gAsked.push_back(n);
    if (code != HITECH_H_PLAYLIST || n < 1 || size_t(n) > gPlaylists.size()) return 0;
    const Playlist &p = gPlaylists[size_t(n) - 1];
    const uint32_t count = uint32_t(std::max<size_t>(p.entries.size(), 1));
    auto *b = static_cast<uint8_t *>(MEM_NEW_PTR(count * HITECH_ENTRY_SIZE, MEM_F_ALLOC | MEM_F_CLEAR));
    putPstr(b, p.name);
    memcpy(b + HITECH_ENTRY_DURATION, p.duration, 4);
    for (size_t i = 0; i < p.entries.size(); i++) {
        uint8_t *e = b + i * HITECH_ENTRY_SIZE;
        putPstr(e + HITECH_ENTRY_CLIP, p.entries[i].clip);
        CORE_PUT_BE32(e + HITECH_ENTRY_IN, p.entries[i].in);
        CORE_PUT_BE32(e + HITECH_ENTRY_OUT, p.entries[i].out);
    }
    *block = b;
    return 1;
}

struct HiTech : ::testing::Test {
    void SetUp() override
    {
        TEST_RESET_CORE();
        gPlaylists.clear();
        gAsked.clear();
        _CLS_KILL(0);
        PLAT_TICKS_FIX(1, ticks = 1000);
        SMPTE_SET_FORMAT(SMPTE_F_25);
        sockaddr_in sa{};
        listener = TEST_LOOPBACK_SOCKET(SOCK_STREAM, 1, &sa);
        ASSERT_GE(listener, 0);
        port = ntohs(sa.sin_port);
        ASSERT_TRUE(CLS_INIT());
    }
    void TearDown() override
    {
        HITECH_KILL(&link);
        if (conn >= 0) close(conn);
        if (listener >= 0) close(listener);
        _CLS_KILL(0);
        PLAT_TICKS_FIX(0, 0);
    }
    // The link made and its call taken.
    void up()
    {
        const CLS_ADR a = TEST_LOOPBACK_ADR(port);
        link = HITECH_INIT(&a, onLink, 0);
        ASSERT_NE(link, nullptr);
        // Only the pipe is served until it is open, so the first pass of
        // the link polls at once.
        ASSERT_TRUE(TEST_PTY_PUMP(
            [&] {
                pollfd p{listener, POLLIN, 0};
                if (conn < 0 && poll(&p, 1, 0) > 0) conn = accept4(listener, nullptr, nullptr, SOCK_NONBLOCK);
                return conn >= 0 && CLS_PIPE_IS_OPEN(link->pipe);
            },
            [&] {
                CLS_PIPE_IDLE(link->pipe);
                pollfd p{listener, POLLIN, 0};
                poll(&p, 1, 1);
            },
            10));
    }
    bool pump(const std::function<bool()> &done)
    {
        return TEST_PTY_PUMP(done,
                             [this] {
                                 _HITECH_IDLE(link);
                                 readLines();
                                 pollfd p{conn, POLLIN, 0};
                                 if (conn >= 0) poll(&p, 1, 1);
                             },
                             10);
    }
    void readLines()
    {
        if (conn < 0) return;
        char b[4096];
        for (ssize_t n; (n = read(conn, b, sizeof b)) > 0;) got.append(b, size_t(n));
        for (size_t crlf; (crlf = got.find("\r\n")) != std::string::npos; got.erase(0, crlf + 2))
            lines.push_back(got.substr(0, crlf));
    }
    // The next line the link sends (its CR LF checked), "" when none came.
    std::string next()
    {
        pump([this] { return !lines.empty(); });
        if (lines.empty()) return "";
        const std::string l = lines.front();
        lines.erase(lines.begin());
        return l;
    }
    // Lines sent by a few passes, without waiting for one.
    std::string settle()
    {
        for (int i = 0; i < 10; i++) {
            _HITECH_IDLE(link);
            readLines();
        }
        std::string s;
        for (const std::string &l : lines) s += (s.empty() ? "" : " | ") + l;
        lines.clear();
        return s;
    }
    void say(const std::string &line)
    {
        const std::string s = line + "\r";
        ASSERT_EQ(write(conn, s.data(), s.size()), ssize_t(s.size()));
    }
    // The server answers the asks up to the clip count.
    void toClipCount(const std::string &count)
    {
        ASSERT_EQ(next(), "SVR:");
        say("SVR:V4.1");
        ASSERT_EQ(next(), "SCR:");
        say("SCR:1," + std::to_string(gPlaylists.size()));
        ASSERT_EQ(next(), "CHR:");
        say("CHR:" + count);
    }
    void advance(uint32_t n) { PLAT_TICKS_FIX(1, ticks += n); }
    HITECH *link = nullptr;
    int listener = -1, conn = -1;
    uint16_t port = 0;
    std::string got;
    std::vector<std::string> lines;
    uint32_t ticks = 0;
};

// A whole cycle: version, configuration, clips (one without "D"), two
// playlists (a long name cut, a name with separators cleaned), the tracks
// of the clips found, "END:", and 10 s of rest.
TEST_F(HiTech, CycleAsksPushesAndRests)
{
    constexpr uint32_t ten = 10 * 3600 * 25;
    gPlaylists = {
        {"ABCDEFGHIJKLMNOPQRST", {0, 30, 0, 0}, {{"NEWS", ten, ten + 750}, {"WEATHER", 0, 10}, {"SPORT", 25, 50}}},
        {"A,B\r\nC", {5, 0, 1, 0}, {{"MISSING", 0, 1}}},
    };
    up();
    toClipCount("3");
    EXPECT_EQ(next(), "CDR:3");
    say("CDR:7,x,2,x,CD,x,x,x,x,NEWS");
    EXPECT_EQ(next(), "CDR:2");
    say("CDR:8,x,1,x,C,x,x,x,x,WEATHER");
    EXPECT_EQ(next(), "CDR:1");
    say("CDR:9,x,0,x,DC,x,x,x,x,SPORT");
    EXPECT_EQ(next(), "PDW:1,2,00:00:30:00,ABCDEFGHIJK");
    say("PDW:");
    EXPECT_EQ(next(), "PDW:2,0,00:01:00:05,ABC");
    say("PDW:");
    EXPECT_EQ(next(), "TDW:1,1,7,10:00:00:00,10:00:30:00,.");
    say("TDW:");
    EXPECT_EQ(next(), "TDW:1,2,9,00:00:01:00,00:00:02:00,.");
    say("TDW:");
    EXPECT_EQ(next(), "END:");
    EXPECT_EQ(gAsked, (std::vector<int32_t>{1, 2}));
    const std::string log = TEST_FILED_MESSAGES();
    EXPECT_NE(log.find("Software Version Received"), std::string::npos) << log;
    EXPECT_NE(log.find("Disk Clip Found"), std::string::npos) << log;
    EXPECT_NE(log.find("Pushing Playlist Clip Track"), std::string::npos) << log;
    advance(599);
    EXPECT_EQ(settle(), "");
    advance(1);
    EXPECT_EQ(next(), "SVR:");
}

// Clip counts of 0, or none at all, end the cycle at once; the link rests
// 10 s before it asks again.
TEST_F(HiTech, NoClipsEndsTheCycle)
{
    up();
    for (const char *count : {"0", "-5", "x1", ""}) {
        toClipCount(count);
        EXPECT_EQ(next(), "END:") << count;
        EXPECT_EQ(link->state, HITECH_S_RESTING);
        advance(599);
        EXPECT_EQ(settle(), "") << count;
        advance(1);
    }
    EXPECT_EQ(next(), "SVR:");
}

// "ERR" sends the link back to rest; a server that stops answering is asked
// again 10 s after the line it left unanswered; a silent server is polled
// every 2 s.
TEST_F(HiTech, ErrorsAndSilenceReturnToRest)
{
    up();
    ASSERT_EQ(next(), "SVR:");
    advance(119);
    EXPECT_EQ(settle(), "");
    advance(1);
    EXPECT_EQ(next(), "SVR:");
    say("SVR:V4.1");
    ASSERT_EQ(next(), "SCR:");
    say("ERR:");
    ASSERT_TRUE(pump([this] { return link->state == HITECH_S_RESTING; }));
    EXPECT_EQ(settle(), "");
    advance(600);
    EXPECT_EQ(next(), "SVR:");
    say("SVR:V4.1");
    ASSERT_EQ(next(), "SCR:");
    advance(599);
    EXPECT_EQ(settle(), "");
    EXPECT_EQ(link->state, HITECH_S_WAIT_CONFIG);
    advance(1);
    EXPECT_EQ(next(), "SVR:");
}

// Killing the link while its pipe keeps retrying a port nobody listens on
// leaves nothing behind that could reach it.
TEST_F(HiTech, KillWhileReopening)
{
    close(listener);
    listener = -1;
    const CLS_ADR a = TEST_LOOPBACK_ADR(port);
    link = HITECH_INIT(&a, onLink, 0);
    ASSERT_NE(link, nullptr);
    for (int i = 0; i < 20; i++) _HITECH_IDLE(link);
    HITECH_KILL(&link);
    EXPECT_EQ(link, nullptr);
    for (int i = 0; i < 20; i++) _CLS_IDLE(0);
}
}  // namespace
