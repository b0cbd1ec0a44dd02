/*
 * mtx_test.cpp -- the router layer with a recording make: direct and
 * queued crosspoints, married levels, the two-level merge, replies only,
 * the table's rules, destination 0, the bounded ring, reading 200 bytes at
 * a time, and the connection's loss and retry on the next address through
 * a recording transport in place of TCP.
 */
#include <functional>

#include "comm/pipe.h"
#include "core/core.h"
#include "support/pstr.h"
#include "routers/mtx_world.h"

using namespace mtx_test;

namespace {

constexpr uint32_t kRecType = 200;

// The recording make: its words set by the test, every call kept.
struct Rec {
    uint32_t caps = 1, flags = 0, answer = 1;
    std::vector<std::string> calls;
    int budget = -1;   // set-cross requests taken before it refuses; -1 all
    std::string all()
    {
        std::string s;
        for (const std::string &c : calls) s += (s.empty() ? "" : " | ") + c;
        calls.clear();
        return s;
    }
};
Rec gRec;

uint32_t recDriver(MTX_ROUTER *router, uint32_t selector, MTX_PREFS *, uintptr_t a1, uintptr_t a2, uintptr_t a3,
                   uintptr_t a4, uintptr_t a5, void *)
{
    switch (selector) {
    case MTX_SEL_DESCRIBE:
        router->capabilities = gRec.caps;
        router->flags = gRec.flags;
        router->privateSize = 8;
        return 1;
    case MTX_SEL_SET_CROSS:
        gRec.calls.push_back("x s" + std::to_string(a1) + " d" + std::to_string(a2) + " l" + std::to_string(a3));
        if (gRec.budget == 0) return 0;
        if (gRec.budget > 0) gRec.budget--;
        return gRec.answer;
    case MTX_SEL_DEST_ZERO:
        gRec.calls.push_back("z " + std::to_string(a1));
        return 1;
    case MTX_SEL_MAY_READ:
        gRec.calls.push_back("may " + std::to_string(*reinterpret_cast<const uint16_t *>(a4)));
        return 1;
    case MTX_SEL_BYTES_IN:
        gRec.calls.push_back("in " + std::to_string(a5));
        return 1;
    case MTX_SEL_OPEN:
    case MTX_SEL_REOPENED:
    case MTX_SEL_CLOSED:
        gRec.calls.push_back("sel " + std::to_string(selector));
        return 1;
    default:
        return 0;
    }
}

const MTX_MAKE kRecMake = {"recording", {kRecType}, 0, 0, 0, {}, recDriver};

struct MtxLayer : ::testing::Test {
    void SetUp() override
    {
        TEST_RESET_CORE();
        ASSERT_TRUE(CLS_INIT());
        old = CLS_PIPE_SET_TRANSPORT(CLS_PIPE_KIND_TCPIP, &kTEST_WIRE_TRANSPORT);
        _MTX_MAKE_OVERRIDE(kRecType, &kRecMake);
        gRec = Rec{};
        gHeard.clear();
        startClock();
    }
    void TearDown() override
    {
        MTX_DISPOSE(&router);
        _MTX_MAKE_OVERRIDE(kRecType, nullptr);
        CLS_PIPE_SET_TRANSPORT(CLS_PIPE_KIND_TCPIP, old);
        stopClock();
    }
    MTX_ROUTER *open(MTX_PREFS p)
    {
        router = MTX_NEW(nullptr, &p, 0, heardHook, 0);
        EXPECT_NE(router, nullptr);
        return router;
    }
    // A router on the link, at ip[0] .. ip[3].
    MTX_ROUTER *openOnLink(std::initializer_list<uint32_t> ips)
    {
        gRec.flags = MTX_F_PIPE | MTX_F_READ;
        MTX_PREFS p = prefsOf(kRecType, 1);
        p.connection.kind = CLS_ADR_KIND_TCPIP;
        STR_C2P("router", p.connection.host);
        p.connection.port = 2000;
        p.connection.resolved = 1;
        int i = 0;
        for (uint32_t ip : ips) p.connection.ip[i++] = ip;
        return open(p);
    }
    TEST_WIRE &link() { return *TEST_WIRE_OF(router->pipe); }
    const CLS_PIPE_TRANSPORT *old = nullptr;
    MTX_ROUTER *router = nullptr;
};

// Each row: the make's words, the router's levels and options, what the
// test does, and then what the make was asked, what the owner heard and
// the answers given.
TEST_F(MtxLayer, CrosspointRequestsByMode)
{
    using Act = std::function<std::string(MTX_ROUTER *)>;
    auto cross = [](uint16_t d, uint16_t s, uint16_t l) {
        return [=](MTX_ROUTER *r) { return std::to_string(MTX_SET_CROSS(r, d, s, l, 0)); };
    };
    struct Case {
        const char *what;
        uint32_t caps, flags;
        uint16_t levels;
        uint32_t options;   // prefs options
        bool marry1;        // level 1 married to level 2
        uint32_t answer;    // the make's set-cross answer
        Act act;
        const char *calls, *heard, *answers;
    };
    const Case cases[] = {
        {"one command crosses two levels", 33, MTX_F_QUEUE, 2, 0, false, 1, cross(3, 5, 0), "x s5 d3 l0",
         "d3l1s5 d3l2s5", "1"},
        {"married while busy: one request for all levels", 33, MTX_F_QUEUE, 2, 0, true, 1,
         [](MTX_ROUTER *r) {
             r->busy = MTX_BUSY_CROSS;
             std::string a = std::to_string(MTX_SET_CROSS(r, 3, 5, 1, 7));
             a += " n" + std::to_string(r->pendingCount) + " l" + std::to_string(r->pending[r->pendingHead].level);
             r->busy = 0;
             MTX_IDLE(r);
             return a + " n" + std::to_string(r->pendingCount);
         },
         "x s5 d3 l0", "d3l2s5 d3l1s5", "1 n1 l0 n0"},
        {"the merge keeps another crosspoint's request", 33, MTX_F_QUEUE, 2, 0, false, 1,
         [](MTX_ROUTER *r) {
             r->busy = MTX_BUSY_CROSS;
             MTX_SET_CROSS(r, 4, 6, 2, 0);
             MTX_SET_CROSS(r, 3, 5, 1, 0);
             r->busy = 0;
             MTX_IDLE(r);
             return std::to_string(r->pendingCount);
         },
         "x s6 d4 l2 | x s5 d3 l1", "d4l2s6 d3l1s5", "0"},
        {"queued per level, in order", 1, MTX_F_QUEUE, 3, 0, false, 1, cross(2, 4, 0),
         "x s4 d2 l1 | x s4 d2 l2 | x s4 d2 l3", "d2l1s4 d2l2s4 d2l3s4", "1"},
        {"level 0 reaches a direct make as level 0", 1, 0, 3, 0, false, 1, cross(2, 4, 0), "x s4 d2 l0",
         "d2l1s4 d2l2s4 d2l3s4", "1"},
        {"married chain from its last level back", 1, 0, 3, 0, true, 1, cross(1, 2, 1),
         "x s2 d1 l3 | x s2 d1 l2 | x s2 d1 l1", "d1l3s2 d1l2s2 d1l1s2", "1"},
        {"replies only: a set calls no hook", 1, 0, 2, MTX_OPT_REPLIES_ONLY, false, 1,
         [](MTX_ROUTER *r) {
             std::string a = std::to_string(MTX_SET_CROSS(r, 2, 3, 1, 0));
             a += gHeard.empty() ? " quiet" : " heard";
             _MTX_STATE_SET(r, 3, 1, 1, 1);
             return a;
         },
         "x s3 d2 l1", "d2l1s3", "1 quiet"},
        {"a source above the level's count is ignored", 1, 0, 1, 0, false, 1, cross(1, 65, 1), "x s65 d1 l1", "",
         "1"},
        {"destination 0 reaches selector 12", 1, 0, 1, 0, false, 1, cross(0, 7, 1), "z 7", "", "0"},
        {"a level above the router's is refused", 1, 0, 2, 0, false, 1, cross(1, 1, 3), "", "", "0"},
        {"a refused direct request leaves the table", 1, 0, 1, 0, false, 0, cross(1, 2, 1), "x s2 d1 l1", "", "0"},
        {"a refused queued request stays at the head", 1, MTX_F_QUEUE, 1, 0, false, 0,
         [](MTX_ROUTER *r) {
             std::string a = std::to_string(MTX_SET_CROSS(r, 1, 2, 1, 0));
             MTX_IDLE(r);
             return a + " n" + std::to_string(r->pendingCount);
         },
         "x s2 d1 l1 | x s2 d1 l1", "d1l1s2", "1 n1"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        gRec = Rec{c.caps, c.flags, c.answer, {}, -1};
        MTX_PREFS p = prefsOf(kRecType, c.levels);
        p.options = c.options;
        for (MTX_LEVEL &l : p.level) l.flags = c.marry1 ? uint32_t(MTX_LEVEL_F_MARRY) : 0u;
        ASSERT_NE(open(p), nullptr);
        gRec.calls.clear();
        EXPECT_EQ(c.act(router), c.answers);
        EXPECT_EQ(gRec.all(), c.calls);
        EXPECT_EQ(heard(), c.heard);
        MTX_DISPOSE(&router);
    }
}

// The table: the same source again calls no hook and keeps the time of
// the change; numbering offsets widen the row and number its entries.
TEST_F(MtxLayer, TableKeepsTheTimeOfTheLastChange)
{
    MTX_PREFS p = prefsOf(kRecType, 2, 8, 4);
    p.level[1].tableOffset = 2;
    ASSERT_NE(open(p), nullptr);
    EXPECT_EQ(router->rowWidth, 6);
    EXPECT_EQ(_MTX_STATE_GET(router, 0, 1)->destination, 3);
    EXPECT_EQ(_MTX_STATE_GET(router, 4, 0)->destination, 0) << "past level 1's destinations";
    EXPECT_EQ(_MTX_STATE_GET(router, 6, 0), nullptr);
    EXPECT_EQ(_MTX_STATE_GET(router, 0, 2), nullptr);

    _MTX_STATE_SET(router, 5, 2, 1, 1);
    const MTX_XPT_STATE first = *_MTX_STATE_GET(router, 2, 0);
    EXPECT_EQ(heard(), "d3l1s5");
    EXPECT_EQ(first.flags, MTX_XPT_F_KNOWN);
    advance(600);
    _MTX_STATE_SET(router, 5, 2, 1, 1);
    EXPECT_EQ(heard(), "");
    EXPECT_EQ(CPT_COMPARE(&first.time, &_MTX_STATE_GET(router, 2, 0)->time, nullptr), 0);
    _MTX_STATE_SET(router, 6, 2, 1, 1);
    EXPECT_EQ(heard(), "d3l1s6");
    EXPECT_NE(CPT_COMPARE(&first.time, &_MTX_STATE_GET(router, 2, 0)->time, nullptr), 0);
}

// The ring holds 1024 requests in order; the 1025th is refused and logged
// once; closing drops what waits.
TEST_F(MtxLayer, PendingRingIsBoundedAndKeepsOrder)
{
    gRec.flags = MTX_F_QUEUE;
    ASSERT_NE(open(prefsOf(kRecType, 1, 2000, 2000)), nullptr);
    router->busy = MTX_BUSY_STATUS;
    for (uint16_t i = 1; i <= MTX_PENDING_MAX; i++) ASSERT_EQ(MTX_SET_CROSS(router, i, i, 1, 0), 1) << i;
    EXPECT_EQ(MTX_SET_CROSS(router, 1, 2, 1, 0), 0);
    EXPECT_EQ(MTX_SET_CROSS(router, 1, 3, 1, 0), 0);
    const std::string log = TEST_FILED_MESSAGES();
    EXPECT_EQ(log.find("Pending queue full"), log.rfind("Pending queue full")) << log;
    EXPECT_NE(log.find("Pending queue full"), std::string::npos) << log;

    // Half of them go, the ring wraps, and order holds.
    router->busy = 0;
    gRec.budget = 512;
    MTX_IDLE(router);
    EXPECT_EQ(router->pendingCount, 512);
    router->busy = MTX_BUSY_STATUS;
    for (uint16_t i = 1; i <= 512; i++) ASSERT_EQ(MTX_SET_CROSS(router, 1, i, 1, 0), 1) << i;
    gRec.calls.clear();
    router->busy = 0;
    gRec.budget = -1;
    MTX_IDLE(router);
    ASSERT_EQ(gRec.calls.size(), 1024u);
    EXPECT_EQ(gRec.calls.front(), "x s513 d513 l1");
    EXPECT_EQ(gRec.calls[511], "x s1024 d1024 l1");
    EXPECT_EQ(gRec.calls[512], "x s1 d1 l1");
    EXPECT_EQ(gRec.calls.back(), "x s512 d1 l1");
    EXPECT_EQ(router->pendingCount, 0);

    router->busy = MTX_BUSY_STATUS;
    for (uint16_t i = 1; i <= 20; i++) MTX_SET_CROSS(router, i, 1, 1, 0);
    gRec.calls.clear();
    EXPECT_EQ(MTX_DISPOSE(&router), 1);
    EXPECT_EQ(router, nullptr);
    EXPECT_EQ(gRec.all(), "") << "dropped, not sent";
    EXPECT_EQ(MTX_DISPOSE(&router), 0);
}

// 500 waiting bytes reach the make 200 at a time, one read a step.
TEST_F(MtxLayer, WaitingBytesAreRead200AtATime)
{
    ASSERT_NE(openOnLink({0x7F000001}), nullptr);
    EXPECT_EQ(gRec.all(), "sel 4");
    link().inbound = std::string(500, 'x');
    for (int i = 0; i < 4; i++) MTX_IDLE(router);
    EXPECT_EQ(gRec.all(), "may 500 | in 200 | may 300 | in 200 | may 100 | in 100");
    EXPECT_EQ(_MTX_TXD_BUF(router, "ab", 2), 1);
    EXPECT_EQ(link().taken(), "ab");
}

// A loss is told and retried 10 s later on the next non-zero address; a
// failed attempt moves on the same way (the wire opens to ip[0]).
TEST_F(MtxLayer, LostConnectionReopensOnTheNextAddress)
{
    constexpr uint32_t a = 0x0A000001, b = 0x0A000002;
    ASSERT_NE(openOnLink({a, 0, b, 0}), nullptr);
    EXPECT_EQ(link().opens, std::vector<uint32_t>{a});
    EXPECT_NE(TEST_FILED_MESSAGES().find("Connection Opened"), std::string::npos);
    gRec.calls.clear();

    router->pipe->flags &= ~CLS_PIPE_F_OPEN;
    link().accept = false;
    CLS_PIPE_MSG_CLOSED(router->pipe);
    EXPECT_EQ(gRec.all(), "sel 9");
    EXPECT_NE(TEST_FILED_MESSAGES().find("Connection Suspended"), std::string::npos);
    EXPECT_EQ(router->pipe->address.ip[0], b);
    advance(9 * 60);
    MTX_IDLE(router);
    EXPECT_EQ(link().opens.size(), 1u) << "not before 10 s";
    advance(2 * 60);
    MTX_IDLE(router);
    EXPECT_EQ(link().opens, (std::vector<uint32_t>{a, b}));
    EXPECT_EQ(router->pipe->address.ip[0], a) << "refused: back to the first";

    link().accept = true;
    advance(11 * 60);
    MTX_IDLE(router);
    EXPECT_EQ(link().opens, (std::vector<uint32_t>{a, b, a}));
    EXPECT_EQ(gRec.all(), "sel 4");
    EXPECT_NE(TEST_FILED_MESSAGES().find("Connection Opened"), std::string::npos);
}

// The settings record crosses to its stored form and back; the defaults.
TEST_F(MtxLayer, PrefsDefaultsAndStoredForm)
{
    MTX_PREFS p;
    MTX_INIT_PREFS(&p);
    EXPECT_EQ(p.type, 1u);
    EXPECT_EQ(p.levels, 4);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(p.level[4].name + 1), p.level[4].name[0]), "A4");
    EXPECT_EQ(p.level[4].number, 5);
    EXPECT_EQ(p.poll, 2);
    EXPECT_EQ(p.value986, 8);
    p.level[2].inOffset = -3;
    p.devId = 0x1234;
    uint8_t stored[MTX_PREFS_SIZE];
    MTX_PREFS_TO_STORED(&p, stored);
    EXPECT_EQ(stored[64 + 3], 1);
    EXPECT_EQ(stored[68 + 1], 4);
    EXPECT_EQ(stored[72 + 2 * 60 + 54], 0xFF);
    EXPECT_EQ(stored[72 + 2 * 60 + 55], 0xFD);
    EXPECT_EQ(stored[1444], 0x12);
    EXPECT_EQ(stored[984 + 1], 2);
    MTX_PREFS back;
    MTX_PREFS_FROM_STORED(stored, &back);
    EXPECT_EQ(std::memcmp(&back, &p, sizeof p), 0);

    // The dummy router takes every crosspoint at once; a name replaces the
    // prefs' one; a router without a usable number of levels is refused.
    router = MTX_NEW(TEST_PSTR("Main"), &p, 0, heardHook, 0);
    ASSERT_NE(router, nullptr);
    EXPECT_EQ(router->prefs.name[0], 4);
    EXPECT_EQ(MTX_SET_CROSS(router, 2, 9, 0, 0), 1);
    EXPECT_EQ(heard(), "d2l1s9 d2l2s9 d2l3s9 d2l4s9");
    p.levels = 16;
    EXPECT_EQ(MTX_NEW(nullptr, &p, 0, heardHook, 0), nullptr);
}

}  // namespace

namespace {

// Routers opened to be stepped share one core hook "MTX API", which drains
// their queues; a router not asked for is left alone.
TEST_F(MtxLayer, TheCommonIdleStepsTheRoutersThatAskedForIt)
{
    gRec.flags = MTX_F_QUEUE;
    MTX_PREFS p = prefsOf(kRecType, 1);
    MTX_ROUTER *stepped[2] = {MTX_NEW(nullptr, &p, MTX_NEW_F_IDLE, heardHook, 0),
                              MTX_NEW(nullptr, &p, MTX_NEW_F_IDLE, heardHook, 0)};
    MTX_ROUTER *left = MTX_NEW(nullptr, &p, 0, heardHook, 0);
    ASSERT_TRUE(stepped[0] && stepped[1] && left);
    EXPECT_EQ(MTX_FIRST(), left) << "newest first";
    int hooks = 0;
    for (const CP_CORE_HOOK &h : gCORE->hooks)
        if (std::string(reinterpret_cast<const char *>(h.name + 1), h.name[0]) == "MTX API") {
            hooks++;
            EXPECT_EQ(h.mask, 3u);
        }
    EXPECT_EQ(hooks, 1);
    for (MTX_ROUTER *r : {stepped[0], stepped[1], left}) {
        r->busy = MTX_BUSY_STATUS;
        MTX_SET_CROSS(r, 1, 2, 1, 0);
        r->busy = 0;
    }
    gRec.calls.clear();
    CP_CORE_HOOK_CALL(CP_HOOK_FOREGROUND);
    EXPECT_EQ(gRec.all(), "x s2 d1 l1 | x s2 d1 l1");
    EXPECT_EQ(left->pendingCount, 1);
    for (MTX_ROUTER *r : {stepped[0], stepped[1], left}) MTX_DISPOSE(&r);
}

}  // namespace
