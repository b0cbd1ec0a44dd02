// Under-monitor displays: a text display on a pseudo-terminal and a
// time-code display on a loopback listener of the test; displays on one
// address share one pipe until the last is gone.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include "core/core.h"
#include "core/strings.h"
#include "devices/umd.h"
#include "devices/uvw_line.h"

using namespace uvw_test;

namespace {

// A loopback TCP server for one client. Call up(), then accepted(), then read(), since each needs
// the descriptor or port that the one before it set.
struct Listener {
    int fd = -1, peer = -1;
    uint16_t port = 0;
    bool up()
    {
        fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t n = sizeof a;
        // The address still has port 0 here, so the kernel picks a free port at bind; getsockname
        // then writes it back into `a`, where it stands in network byte order.
        if (fd < 0 || bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) || listen(fd, 4) ||
            getsockname(fd, reinterpret_cast<sockaddr *>(&a), &n))
            return false;
        port = ntohs(a.sin_port);
        return true;
    }
    // Waits at most five seconds and runs no step meanwhile, so the connect must already be under
    // way when this is called.
    bool accepted()
    {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 5000) <= 0) return false;
        // Non-blocking, so that recv in read() returns at once when nothing has come and the loop
        // can go on running `pass`.
        peer = accept4(fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        return peer >= 0;
    }
    // What came, at least `want` bytes or what five seconds bring.
    std::string read(size_t want, const std::function<void()> &pass)
    {
        std::string got;
        const double end = PLAT_SECONDS() + 5;
        while (got.size() < want && PLAT_SECONDS() < end) {
            // The sender is driven from this same thread: without the pass nothing queued would go
            // out while we wait.
            pass();
            char b[256];
            const ssize_t n = recv(peer, b, sizeof b, 0);
            if (n > 0) got.append(b, size_t(n));
            else {
                pollfd p{peer, POLLIN, 0};
                poll(&p, 1, 2);
            }
        }
        return got;
    }
    // A Listener local to a test dies with the test body, before TearDown, so a display still
    // connected loses its far end before it is killed.
    ~Listener()
    {
        if (peer >= 0) close(peer);
        if (fd >= 0) close(fd);
    }
};

// Uses the simulated line only as a raw terminal: onLine() takes the bytes itself, so the
// simulator acknowledges nothing there.
struct Umd : ::testing::Test, UvwLine {
    void SetUp() override
    {
        upLine("umd");
        // Has to be set before onLine() or steps() runs, as upLine() leaves it empty and calling
        // an empty std::function throws.
        step = [] {
            CP_CORE_HOOK_CALL(CP_HOOK_FOREGROUND);
            _CP_ASYNC_TASKS();
        };
    }
    void TearDown() override
    {
        // Displays go before downLine() shuts the layers beneath them. The reference hands
        // UMD_KILL the vector's own slot, the same one a test uses when it kills a display early.
        for (UMD_DISPLAY *&d : displays) UMD_KILL(&d);
        downLine();
    }
    UMD_DISPLAY *display(uint16_t type, const CLS_ADR &adr)
    {
        UMD_SETTINGS s;
        UMD_INIT_PREFS(&s);
        s.type = type;
        s.adr = adr;
        displays.push_back(UMD_NEW(&s));
        return displays.back();
    }
    // Returns what came even when the five seconds run out, so a failed comparison shows the
    // partial message.
    std::string onLine(size_t want)
    {
        std::string got;
        TEST_PTY_PUMP([&] {
            got += sim.line->readNow();
            return got.size() >= want;
        }, step, 5);
        return got;
    }
    std::vector<UMD_DISPLAY *> displays;
};

// Builds a length-prefixed string: "ABC" becomes 03 41 42 43. The length has one byte, so texts
// must stay within 255 characters.
std::string pstr(const char *s)
{
    std::string p(1, char(strlen(s)));
    return p + s;
}

}  // namespace

TEST_F(Umd, ATextDisplayShowsEightCharactersAndTwoDisplaysShareItsPipe)
{
    UMD_DISPLAY *a = display(UMD_TYPE_TEXT, serialTo("ttyU0"));
    UMD_DISPLAY *b = display(UMD_TYPE_TEXT, serialTo("ttyU0"));
    ASSERT_NE(a, nullptr);
    ASSERT_NE(a->connection, nullptr);
    EXPECT_EQ(a->connection, b->connection) << "one address, one connection";
    ASSERT_NE(a->connection->pipe, nullptr);
    EXPECT_EQ(a->connection->next, nullptr);

    // Each message has 14 bytes: the five of "ZD001", eight of text and a carriage return. "ABC"
    // is padded with five spaces, "0123456789" loses its last two characters, and an empty text
    // sends eight spaces.
    const struct {
        const char *text, *wire;
    } cases[] = {
        {"ABC", "ZD001ABC     \r"},
        {"0123456789", "ZD00101234567\r"},
        {"", "ZD001        \r"},
    };
    for (const auto &c : cases) {
        const std::string t = pstr(c.text);
        EXPECT_EQ(UMD_SET_PROPERTY(a, UMD_P_TEXT, t.data()), 1);
        EXPECT_EQ(onLine(strlen(c.wire)), c.wire);
    }
    const uint32_t tc = 0x01020304;
    EXPECT_EQ(UMD_SET_PROPERTY(a, UMD_P_TIMECODE, &tc), 1) << "taken, but a text display sends no time code";
    EXPECT_EQ(UMD_SET_PROPERTY(a, 3, &tc), 0);
    uint16_t n = 0;
    EXPECT_EQ(UMD_GET_PROPERTY(a, UMD_P_TEXT_LENGTH, &n), 1);
    EXPECT_EQ(n, 8);
    EXPECT_EQ(UMD_GET_PROPERTY(a, UMD_P_TEXT, &n), 0);
    steps(3);
    EXPECT_EQ(sim.line->readNow(), "");

    // The first display gone keeps the pipe; the last one takes it along.
    UMD_KILL(&displays[0]);
    // The connection must outlive `a` because `b` still uses it; the text sent next shows that the
    // pipe still carries data.
    ASSERT_NE(gUMDRVRSCONNEXION, nullptr);
    ASSERT_NE(gUMDRVRSCONNEXION->pipe, nullptr);
    const std::string t = pstr("ON AIR");
    EXPECT_EQ(UMD_SET_PROPERTY(b, UMD_P_TEXT, t.data()), 1);
    EXPECT_EQ(onLine(14), "ZD001ON AIR  \r");
    UMD_KILL(&displays[1]);
    EXPECT_EQ(gUMDRVRSCONNEXION, nullptr);
    EXPECT_EQ(gUMDRVRS, nullptr);
}

TEST_F(Umd, ATimeCodeDisplayIsGreetedWithItsFirstTimeCode)
{
    Listener l;
    ASSERT_TRUE(l.up());
    CLS_ADR adr;
    CLS_ADR_INIT(&adr);
    adr.kind = CLS_ADR_KIND_TCPIP;
    STR_C2P("127.0.0.1", adr.host);
    // The cast keeps the bits, so a port above 32767 turns negative: 40000 is stored as -25536.
    adr.port = int16_t(l.port);
    UMD_DISPLAY *d = display(UMD_TYPE_TIMECODE, adr);
    ASSERT_NE(d, nullptr);
    ASSERT_NE(d->connection, nullptr);
    ASSERT_TRUE(l.accepted());
    uint32_t tc = 0x01020304;
    EXPECT_EQ(UMD_SET_PROPERTY(d, UMD_P_TIMECODE, &tc), 1);
    EXPECT_EQ(l.read(12, step), "g\rU01020304\r") << "greeting and time code in one write";
    // One binary byte each for hours, minutes, seconds and frames, sent as two decimal digits: 23
    // is 0x17 in the word but "23" on the wire.
    tc = 23u << 24 | 59u << 16 | 59u << 8 | 24u;
    EXPECT_EQ(UMD_SET_PROPERTY(d, UMD_P_TIMECODE, &tc), 1);
    const std::string t = pstr("TEXT");
    EXPECT_EQ(UMD_SET_PROPERTY(d, UMD_P_TEXT, t.data()), 1) << "taken; a time-code display shows no text";
    EXPECT_EQ(l.read(10, step), "U23595924\r");
}

// No type, or an address that opens no pipe: a display without connection.
TEST_F(Umd, ADisplayWithoutAConnectionSendsNothing)
{
    UMD_DISPLAY *none = display(UMD_TYPE_NONE, serialTo("ttyU0"));
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(none->connection, nullptr);
    const std::string t = pstr("X");
    EXPECT_EQ(UMD_TXD(none, reinterpret_cast<const uint8_t *>(t.data())), 0);
    UMD_DISPLAY *lost = display(UMD_TYPE_TEXT, serialTo("ttyNoSuch"));
    ASSERT_NE(lost, nullptr);
    // The 1 says that the property was taken, not that anything was sent.
    EXPECT_EQ(UMD_SET_PROPERTY(lost, UMD_P_TEXT, t.data()), 1);

    UMD_SETTINGS s;
    UMD_INIT_PREFS(&s);
    s.type = UMD_TYPE_TIMECODE;
    STR_C2P("ttyU0", s.adr.serialPort);
    uint8_t stored[UMD_SETTINGS_SIZE];
    UMD_SETTINGS_TO_STORED(&s, stored);
    EXPECT_EQ(stored[0], 0);
    EXPECT_EQ(stored[1], 2) << "the type stored big-endian";
    UMD_SETTINGS back;
    UMD_SETTINGS_FROM_STORED(stored, &back);
    EXPECT_EQ(back.type, UMD_TYPE_TIMECODE);
    EXPECT_EQ(STR_TEXT(back.adr.serialPort), "ttyU0");
    EXPECT_EQ(UMD_EDIT_PREFS(&back), 1) << "no dialog without windows";
    EXPECT_EQ(back.type, UMD_TYPE_TIMECODE);
}
