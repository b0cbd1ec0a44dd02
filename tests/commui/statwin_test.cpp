// The network statistics window over a packet server and a client of the
// memory transport: totals, the two rings' rates, gains, the connection
// rows and the window's own behaviour. Ticks are pinned; each update is
// run by hand at the tick it is meant for.
#include <gtest/gtest.h>

#include "comm/client.h"
#include "comm/padstat.h"
#include "comm/server.h"
#include "commui/statwin.h"
#include "controls/rowedit.h"
#include "controls/gui_world.h"
#include "gui/elemvalue.h"
#include "comm/memlink.h"
#include "platform/ticks.h"

using namespace memlink;

namespace {
const uint32_t kData = CP_FOURCC("DATA");

CPWIND *sWindow;
void forward(CLS_PIPE *pipe, uint16_t code, uintptr_t) { CLS_PAD_STAT_STATUS_UPDATE(sWindow, pipe, code); }
void clientStatus(CLS_PIPE *, uint16_t, uintptr_t) {}

struct StatWin : GuiWorld {
    void SetUp() override
    {
        GuiWorld::SetUp();
        SMPTE_SET_FORMAT(SMPTE_F_25);
        gNow = CPT{10, 0, 0, 0, 150000};
        CP_ASYNC_CLOCK_SET_SOURCE(clock, 0);
        gDelivered.clear();
        ASSERT_TRUE(CLS_INIT());
        old = CLS_PIPE_SET_TRANSPORT(CLS_PIPE_KIND_TCPIP, &kTransport);
        ticks = 1000;
        PLAT_TICKS_FIX(1, ticks);
        sWindow = nullptr;
    }
    void TearDown() override
    {
        CLS_PAD_STAT_WIN_KILL(&sWindow);
        while (gCLSSE) CLS_SERVER_KILL(gCLSSE);
        for (CLS_CLIENT *c = gCLSC; c; c = gCLSC) {
            CLS_PIPE_CLOSE(c->pipe);   // closed: nothing waits for a last poll's reply
            CLS_CLIENT_KILL(c);
        }
        CLS_PIPE_SET_TRANSPORT(CLS_PIPE_KIND_TCPIP, old);
        _CLS_KILL(0);
        CP_ASYNC_CLOCK_SET_SOURCE(nullptr, 0);
        PLAT_TICKS_FIX(0, 0);
        GuiWorld::TearDown();
    }
    // A server of two pipes whose status codes reach a statistics window.
    void open(uint16_t compression = 0)
    {
        CLS_SERVER_SETTINGS s{};
        s.transports = CLS_SERVER_T_TCPIP;
        s.tcpPipes = 2;
        s.tcpPort = 8040;
        s.msgCompression = compression;
        server = CLS_SERVER_INIT(&s, collect, nullptr, forward, nullptr, 0);
        ASSERT_NE(server, nullptr);
        sWindow = CLS_PAD_STAT_WIN_NEW(&server->pipes, reinterpret_cast<const uint8_t *>("\x03Srv"), 0);
        ASSERT_NE(sWindow, nullptr);
        rec = CLS_PAD_STAT_WIN_REC(sWindow);
        ASSERT_NE(rec, nullptr);
    }
    CLS_CLIENT *connect()
    {
        CLS_ADR adr;
        CLS_ADR_INIT(&adr);
        adr.kind = CLS_ADR_KIND_TCPIP;
        STR_C2P("127.0.0.1", adr.host);
        adr.resolved = 1;
        adr.ip[0] = 0x7F000001;
        CLS_CLIENT *c = CLS_CLIENT_INIT(collect, nullptr, clientStatus, 0);
        EXPECT_TRUE(CLS_CLIENT_OPEN(c, &adr));
        join(c->pipe, server->pipes);
        return c;
    }
    void pump(CLS_CLIENT *c)
    {
        for (int i = 0; i < 50; i++) {
            if (c) CLS_CLIENT_IDLE(c);
            CLS_SERVER_IDLE(server);
        }
    }
    // One update, `steps` times 20 ticks after the last.
    void update(uint32_t steps = 1)
    {
        ticks += 20 * steps;
        PLAT_TICKS_FIX(1, ticks);
        _CLS_PAD_STAT_WIN_UPDATE(rec->handle);
    }
    uint32_t lcd(uint16_t index)
    {
        uint32_t v = 0;
        CP_ELEMENT_GETVAL_BY_TYPE(sWindow, index, CP_VT_U32, &v);
        return v;
    }
    uint32_t meter(uint16_t index) { return static_cast<N_VU *>(element(sWindow, index)->control)->target; }
    std::string cell(int32_t row, uint16_t column)
    {
        uint8_t t[256];
        _CLS_PAD_STAT_CELL_TEXT(rec, row, column, t);
        return pstr(t);
    }
    CLS_SERVER *server = nullptr;
    CLS_STAT_WIN *rec = nullptr;
    uint32_t ticks = 0;
    const CLS_PIPE_TRANSPORT *old = nullptr;
};
}  // namespace

TEST_F(StatWin, TrafficGivesTotalsRatesOverBothRingsAndGains)
{
    open();
    CLS_CLIENT *c = connect();
    pump(c);
    update();   // the connection's own packets go into the totals first
    gDelivered.clear();
    const std::vector<uint8_t> block(1000, 0x41);
    for (int i = 0; i < 10; i++) ASSERT_TRUE(CLS_CLIENT_SEND(c, block.data(), kData, 1000));
    pump(c);
    ASSERT_EQ(gDelivered.size(), 10u);
    update();
    // Ten messages of 1000 bytes arrived: 10000 bytes, all within the ring's span.
    EXPECT_EQ(rec->totals[CLS_STAT_BYTES_DELIVERED], 10000u);
    EXPECT_EQ(lcd(CLS_STAT_E_KB_DELIVERED), 10000u / 1024);
    const uint32_t span = ticks - 1000;   // the ring's oldest sample is the opening's
    EXPECT_EQ(lcd(CLS_STAT_E_DELIVERED_RATE), 10000u * 60 / span);
    EXPECT_EQ(meter(CLS_STAT_E_VU_DELIVERED), 10000u * 60 / span);
    EXPECT_EQ(meter(CLS_STAT_E_VU_MESSAGES), 10u * 60 / span);
    // Compression is off: nothing gained either way. Queued together, the
    // client's messages came in bundles.
    EXPECT_EQ(lcd(CLS_STAT_E_RECV_COMP), 0u);
    EXPECT_EQ(lcd(CLS_STAT_E_SENT_COMP), 0u);
    EXPECT_GT(rec->totals[CLS_STAT_RECV_BUNDLED], 0u);
    const uint64_t d = rec->totals[CLS_STAT_DELIVERED], b = rec->totals[CLS_STAT_RECV_BUNDLED];
    EXPECT_EQ(lcd(CLS_STAT_E_RECV_BUNDLE), uint32_t(100 - 100 * d / (d + b)));
    EXPECT_EQ(meter(CLS_STAT_E_VU_RECV_BUNDLE), lcd(CLS_STAT_E_RECV_BUNDLE));

    // Quiet from now on: the short-ring rate holds while the traffic's
    // update is in the ring and is 0 once it is 15 updates old.
    for (int i = 0; i < 14; i++) update();
    EXPECT_GT(lcd(CLS_STAT_E_DELIVERED_RATE), 0u);
    update();
    EXPECT_EQ(lcd(CLS_STAT_E_DELIVERED_RATE), 0u);
    EXPECT_EQ(meter(CLS_STAT_E_VU_MESSAGES), 0u);
    // The long ring's first rate (update 15 since the opening) spans from
    // the opening to that update.
    EXPECT_EQ(lcd(CLS_STAT_E_DELIVERED_RATE_LONG), 10000u * 60 / (1280 - 1000));
}

TEST_F(StatWin, PackedMessagesShowTheSentGain)
{
    open(1);   // run-length packing
    CLS_CLIENT *c = connect();
    pump(c);
    const std::vector<uint8_t> block(4000, 0x41);
    ASSERT_TRUE(CLS_SERVER_SEND(server, server->pipes, block.data(), kData, 4000));
    pump(c);
    update();
    const uint64_t before = rec->totals[CLS_STAT_SEND_UNPACKED], after = rec->totals[CLS_STAT_SEND_PACKED];
    ASSERT_GT(before, 0u);
    EXPECT_LT(after * 10, before);   // 4000 equal bytes pack to a few
    EXPECT_EQ(lcd(CLS_STAT_E_SENT_COMP), uint32_t(100 - 100 * after / before));
    EXPECT_GT(lcd(CLS_STAT_E_SENT_COMP), 90u);
}

TEST_F(StatWin, TotalsPassFourGibibytes)
{
    open();
    for (int i = 0; i < 3; i++) {
        server->pipes->stats[CLS_STAT_BYTES_DELIVERED] = 0xFFFFFFFFu;
        update();
        EXPECT_EQ(server->pipes->stats[CLS_STAT_BYTES_DELIVERED], 0u);   // taken and zeroed
    }
    EXPECT_EQ(rec->totals[CLS_STAT_BYTES_DELIVERED], 3ull * 0xFFFFFFFFu);
    EXPECT_EQ(lcd(CLS_STAT_E_KB_DELIVERED), uint32_t(3ull * 0xFFFFFFFFu / 1024));
}

TEST_F(StatWin, ARowWaitsForTheIdentificationShowsQueuesAndGoesOnClose)
{
    open();
    EXPECT_EQ(N_RV_OF(element(sWindow, CLS_STAT_E_LIST))->rowCount, 0u);
    CLS_CLIENT *c = connect();
    ASSERT_EQ(MEM_DB_OBJCOUNT(rec->rows, sizeof(CLS_STAT_ROW)), 1u);
    EXPECT_EQ(rec->list.rowCount, 1u);
    EXPECT_EQ(cell(0, 0), "Waiting for info...");
    EXPECT_EQ(cell(0, 1), "");
    EXPECT_EQ(cell(-1, 3), "Method");
    pump(c);
    const uint8_t machine[] = "\x04ws-7", user[] = "\x04" "anna";
    ASSERT_TRUE(CLS_PAD_SND_IDENT_MSG(c->pipe, machine, user, 0));
    pump(c);
    EXPECT_EQ(cell(0, 0), "ws-7");
    EXPECT_EQ(cell(0, 1), "anna");
    // Held writes leave the server's messages queued: counted at the update.
    endOf(server->pipes)->hold = true;
    const uint8_t one = 1;
    for (int i = 0; i < 3; i++) CLS_SERVER_SEND(server, server->pipes, &one, kData, 1);
    update();
    EXPECT_NE(cell(0, 0).find(" (out: "), std::string::npos) << cell(0, 0);
    EXPECT_GT(lcd(CLS_STAT_E_OUT_BYTES), 0u);
    EXPECT_EQ(CP_ELEMENT_GETVAL(sWindow, CLS_STAT_E_OUT_WAITING), 1);
    EXPECT_EQ(CP_ELEMENT_GETVAL(sWindow, CLS_STAT_E_IN_WAITING), 0);
    endOf(server->pipes)->hold = false;
    endOf(server->pipes)->writeDone = 0;
    CLS_PIPE_CLOSE(server->pipes);
    pump(c);
    EXPECT_EQ(MEM_DB_OBJCOUNT(rec->rows, sizeof(CLS_STAT_ROW)), 0u);
    EXPECT_EQ(rec->list.rowCount, 0u);
}

TEST_F(StatWin, MethodNamesTheTransportAndThePeer)
{
    open();
    CLS_CLIENT *c = connect();
    CLS_PIPE *p = server->pipes;
    struct Case { const char *what; uint32_t flags; uint32_t platform; uint16_t kind; const char *text; };
    const Case cases[] = {
        {"local delivery", CLS_PIPE_F_LOCAL, CLS_PAD_PLATFORM_MAC, CLS_PIPE_KIND_TCPIP, "Local"},
        {"unix over tcp", 0, CLS_PAD_PLATFORM_UNIX, CLS_PIPE_KIND_TCPIP, "Unix - TCP/IP @ 192.168.10.254"},
        {"windows", 0, CLS_PAD_PLATFORM_WIN, CLS_PIPE_KIND_TCPIP, "Windows - TCP/IP @ 192.168.10.254"},
        {"mac serial", 0, CLS_PAD_PLATFORM_MAC, CLS_PIPE_KIND_SERIAL, "Macintosh - Serial"},
        {"unknown platform", 0, 0x3F3F3F3F, CLS_PIPE_KIND_APPLETALK, "AppleTalk"},
    };
    const uint32_t flags = p->flags;
    const uint16_t kind = p->kind;
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        p->flags = flags | k.flags;
        p->peerPlatform = k.platform;
        p->peerIP = 0xC0A80AFE;
        p->kind = k.kind;
        EXPECT_EQ(cell(0, 3), k.text);
    }
    p->flags = flags;
    p->kind = kind;
    (void)c;
}

TEST_F(StatWin, WindowTitleCloseSizeAndIndicators)
{
    EXPECT_EQ(CLS_PAD_STAT_WIN_NEW(nullptr, nullptr, 0), nullptr);
    open();
    uint8_t title[256];
    CP_WIND_GET_PROPERTY(sWindow, 11, title);
    EXPECT_EQ(pstr(title), "Srv - Network Stats");
    EXPECT_TRUE(CP_VIEW_IS_VISIBLE(sWindow->view));
    // Without a title, the window is named by the strings alone.
    CPWIND *plain = CLS_PAD_STAT_WIN_NEW(&server->pipes, nullptr, 0);
    ASSERT_NE(plain, nullptr);
    CP_WIND_GET_PROPERTY(plain, 11, title);
    EXPECT_EQ(pstr(title), "Network Stats");
    CLS_PAD_STAT_WIN_KILL(&plain);
    EXPECT_EQ(plain, nullptr);
    // A small size grows to the least the window takes.
    CP_VIEW_SIZE_REC size{100, 300};
    EXPECT_EQ(_CLS_PAD_STATS_WIN_HOOK(sWindow, CP_WM_SIZE, 0, 0, nullptr, reinterpret_cast<uintptr_t>(&size), rec), 1u);
    EXPECT_EQ(size.height, 340);
    EXPECT_EQ(size.width, 408);
    EXPECT_EQ(_CLS_PAD_STATS_WIN_HOOK(sWindow, CP_WM_HIT, 0, CLS_STAT_E_IN_WAITING, nullptr, 0, rec), 1u);
    // Closing only hides: the update goes on.
    CP_WIND_HIT_CLOSEBOX(sWindow);
    run(2);
    ASSERT_NE(CLS_PAD_STAT_WIN_REC(sWindow), nullptr);
    EXPECT_FALSE(CP_VIEW_IS_VISIBLE(sWindow->view));
    server->pipes->stats[CLS_STAT_BYTES_DELIVERED] = 5;
    update();
    EXPECT_EQ(rec->totals[CLS_STAT_BYTES_DELIVERED], 5u);
}

// A hidden window (a server without a display never shows its own) takes
// its rows without measuring them; once shown, its columns fit its rows
// as those of a window shown all along do when measured then.
TEST_F(StatWin, AHiddenWindowSizesItsColumnsOnceShown)
{
    open();
    CPWIND *hidden = CLS_PAD_STAT_WIN_NEW(&server->pipes, reinterpret_cast<const uint8_t *>("\x03Srv"), 0);
    ASSERT_NE(hidden, nullptr);
    CLS_STAT_WIN *h = CLS_PAD_STAT_WIN_REC(hidden);
    CP_WIND_HIDE(hidden);
    run(2);
    ASSERT_FALSE(CP_VIEW_IS_VISIBLE(hidden->view));
    auto widths = [](const CLS_STAT_WIN *w) {
        std::vector<uint16_t> v;
        for (uint32_t i = 0; i < w->list.columnCount; i++) v.push_back(w->list.slots[i].width);
        return v;
    };
    const std::vector<uint16_t> before = widths(h);
    ASSERT_EQ(widths(rec), before);
    CLS_CLIENT *c = connect();
    CLS_PAD_STAT_STATUS_UPDATE(hidden, server->pipes, CLS_PIPE_S_OPENED);
    ASSERT_EQ(h->list.rowCount, 1u);
    ASSERT_NE(widths(rec), before) << "the shown window measured its row";
    ticks += 20;
    PLAT_TICKS_FIX(1, ticks);
    _CLS_PAD_STAT_WIN_UPDATE(h->handle);
    _CLS_PAD_STAT_WIN_UPDATE(rec->handle);   // both rows count the same packets
    EXPECT_EQ(widths(h), before) << "nothing measured while hidden";
    CP_WIND_SHOW(hidden);
    run(2);
    N_RV_AUTO_SIZE_COLUMNS(&rec->list, 1);   // the texts grew since the row came
    EXPECT_EQ(widths(h), widths(rec));
    CLS_PAD_STAT_WIN_KILL(&hidden);
    (void)c;
}
