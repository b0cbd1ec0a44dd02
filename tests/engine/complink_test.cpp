// The playout product link: the three messages as the product reads them,
// and the link against a peer of this test on a loopback port: a create
// that waits for its clip id, the connection kept per address, the
// identification, and a peer that never answers, on a clock of the test.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "app/appl.h"
#include "app/keld_child.h"
#include "comm/address.h"
#include "comm/client.h"
#include "comm/linkctl.h"
#include "comm/pipe.h"
#include "comm/server.h"
#include "comm/tcp.h"
#include "core/async.h"
#include "core/byteorder.h"
#include "core/core.h"
#include "core/cpt.h"
#include "core/memory.h"
#include "core/strings.h"
#include "app/complink.h"
#include "engine/engine.h"
#include "support/support.h"

namespace complink_test {

constexpr uint32_t kLkClipId = 1234;

// A peer of ours: records what it hears; answers a create with kLkClipId
// unless told to stay silent.
struct LkPeer {
    CLS_SERVER *server = nullptr;
    bool silent = false;
    std::string ident;
    std::vector<std::pair<uint32_t, std::vector<uint8_t>>> heard;

    static void data(uintptr_t user, uint32_t type, void *d, uint32_t size, CLS_PIPE *pipe)
    {
        auto *s = reinterpret_cast<LkPeer *>(user);
        const auto *p = static_cast<const uint8_t *>(d);
        s->heard.push_back({type, std::vector<uint8_t>(p, p + (d ? size : 0))});
        if (type == KELDTV_MSG_CREATE_CLIP && !s->silent) {
            uint8_t answer[4];
            CORE_PUT_BE32(answer, kLkClipId);
            CLS_SERVER_SEND(s->server, pipe, answer, KELDTV_MSG_CREATE_ANSWER, sizeof answer);
        }
        MEM_DISPOSE_PTR(&d);
    }
    static void status(CLS_PIPE *pipe, uint16_t code, uintptr_t user)
    {
        auto *s = reinterpret_cast<LkPeer *>(user);
        if (code == CLS_PIPE_S_PEER_IDENT && pipe->identPayload) {
            CLS_PAD_IDENT id;
            memcpy(&id, pipe->identPayload, sizeof id);
            s->ident = STR_TEXT(id.machine);
        }
    }
    explicit LkPeer(uint16_t port)
    {
        CLS_SERVER_SETTINGS set{};
        set.transports = CLS_SERVER_T_TCPIP;
        set.tcpPipes = 2;
        set.tcpPort = int16_t(port);
        server = CLS_SERVER_INIT(&set, data, nullptr, status, nullptr, reinterpret_cast<uintptr_t>(this));
    }
    ~LkPeer() { CLS_SERVER_KILL(server); }
};

// The test's clock: every reading also runs the network and the peer
// (nothing else idles them while the link waits) and, while the peer is
// silent, moves on a second.
CPT gLkStart;
uint32_t gLkSeconds;
bool gLkInside, gLkAdvance;
uint32_t LK_CLOCK(CPT *out, uint8_t, uint32_t, uintptr_t)
{
    if (!gLkInside) {
        gLkInside = true;
        _OT_IDLE(0);
        CLS_SERVERS_IDLE_ALL();
        if (gLkAdvance) gLkSeconds++;
        gLkInside = false;
    }
    CPT now = gLkStart;
    CPT_ADD_SECONDS(&now, gLkSeconds);
    if (out) *out = now;
    return 0;
}

const uint8_t *LK_P(const char *s) { return TEST_PSTR(s); }

struct PlayoutLink : ::testing::Test {
    void SetUp() override
    {
        TEST_RESET_CORE();
        ASSERT_TRUE(CLS_INIT());
        CPT_RTC_GET(&gLkStart);
        gLkSeconds = 0;
        gLkAdvance = false;
        CP_ASYNC_CLOCK_SET_SOURCE(LK_CLOCK, 0);
    }
    void TearDown() override
    {
        _KELDTV_REMOTE_KILL();
        CP_ASYNC_CLOCK_SET_SOURCE(nullptr, 0);
        _KELD_APPL_RESET();
        TEST_FILED_MESSAGES();
        TEST_RESET_CORE();
    }
    static CLS_ADR loopback(uint16_t port)
    {
        CLS_ADR a;
        CLS_ADR_INIT(&a);
        a.kind = CLS_ADR_KIND_TCPIP;
        STR_C2P("127.0.0.1", a.host);
        a.port = int16_t(port);
        return a;
    }
    static void pumpUntil(const std::function<bool()> &done)
    {
        // The link's own idle hook sends what its clients queued.
        for (int i = 0; i < 20000 && !done(); i++) {
            CP_CORE_HOOK_CALL(CP_HOOK_FOREGROUND);
            LK_CLOCK(nullptr, 0, 0, 0);
            _CLS_WAIT(1);
        }
    }
};

// Sizes by what is given, categories cut to their fields with their flags.
TEST_F(PlayoutLink, CreateMessageSizesAndCategories)
{
    const uint32_t extra = 77;
    const std::string longText(80, 'c');
    struct Case {
        const char *what;
        const uint32_t *extra;
        int category;   // -1 none
        size_t size;
    } cases[] = {
        {"nothing optional", nullptr, -1, KELDTV_CREATE_SIZE},
        {"the optional value", &extra, 3, KELDTV_CREATE_SIZE_EXTRA},
        {"category 1", nullptr, 0, KELDTV_CREATE_SIZE_CATEGORIES},
        {"category 4 only", nullptr, 3, KELDTV_CREATE_SIZE_CATEGORIES},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        KELDTV_CLIP_CREATE clip{};
        clip.name = LK_P("Evening");
        clip.volume = LK_P("Vol");
        clip.file = LK_P("clip.wav");
        clip.description = LK_P(longText.c_str());
        clip.clipId = 9;
        clip.extra = c.extra;
        if (c.category >= 0) clip.category[c.category] = LK_P(longText.c_str());
        const std::vector<uint8_t> m = KELDTV_REMOTE_CREATE_CLIP_MESSAGE(&clip);
        ASSERT_EQ(m.size(), c.size);
        EXPECT_EQ(STR_TEXT(&m[0]), "Evening");
        EXPECT_EQ(STR_TEXT(&m[68]), "Vol");
        EXPECT_EQ(STR_TEXT(&m[216]), "clip.wav");
        EXPECT_EQ(m[384], 80) << "the description's field holds it whole";
        EXPECT_EQ(CORE_GET_BE32(&m[KELDTV_CREATE_CLIP_ID]), 9u);
        if (c.extra) {
            EXPECT_EQ(CORE_GET_BE32(&m[484]), extra);
        }
        if (c.size != KELDTV_CREATE_SIZE_CATEGORIES) continue;
        const uint32_t at[4] = {488, 520, 552, 584}, max[4] = {31, 31, 31, 63};
        for (int i = 0; i < 4; i++) {
            EXPECT_EQ(m[KELDTV_CREATE_CATEGORY_FLAGS + i], i == c.category ? 1 : 0) << i;
            EXPECT_EQ(m[at[i]], i == c.category ? max[i] : 0u) << i;
        }
    }
    const std::vector<uint8_t> del = KELDTV_REMOTE_DELETE_CLIP_MESSAGE(LK_P("x"), 5);
    EXPECT_EQ(del.size(), KELDTV_DELETE_SIZE);
    EXPECT_EQ(CORE_GET_BE32(&del[KELDTV_CREATE_CLIP_ID]), 5u);
    EXPECT_EQ(KELDTV_REMOTE_SET_PROP_MESSAGE(5, 1, LK_P("TITL"), nullptr).size(), KELDTV_PROPERTY_HEAD);
    const std::vector<uint8_t> prop = KELDTV_REMOTE_SET_PROP_MESSAGE(5, 1, LK_P("TITL"), "abc");
    ASSERT_EQ(prop.size(), KELDTV_PROPERTY_HEAD + 4);
    EXPECT_EQ(prop[4], 1);
    EXPECT_EQ(STR_TEXT(&prop[5]), "TITL");
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(&prop[72])), "abc");
}

// Against our peer: the create waits for its id; later operations reuse
// the connection; the pipe identifies itself. The deletion and the
// property go the batch manager's way, through the entries the content
// engine's registration fills.
TEST_F(PlayoutLink, CreateGetsTheProductsIdAndTheConnectionIsKept)
{
    KELDCOM_REGISTER();
    const KELD_APPL_TV_REMOTE &tv = gKELD_APPL_BATCH.tvRemote;
    ASSERT_TRUE(tv.createClip && tv.deleteClip && tv.clipSetProp);
    const uint16_t port = KELD_TEST_FREE_PORT();
    LkPeer peer(port);
    ASSERT_NE(peer.server, nullptr);
    const CLS_ADR adr = loopback(port);
    KELDTV_CLIP_CREATE clip{};
    clip.name = LK_P("Evening");
    clip.file = LK_P("clip.wav");
    uint32_t id = 99;
    ASSERT_EQ(KELDTV_REMOTE_CREATE_CLIP_5(&adr, nullptr, &clip, &id), 1);
    EXPECT_EQ(id, kLkClipId);
    EXPECT_EQ(KELDTV_REMOTE_CNXN_COUNT(), 1u);
    EXPECT_TRUE(tv.deleteClip(&adr, nullptr, LK_P("Evening"), id));
    EXPECT_TRUE(tv.clipSetProp(&adr, nullptr, id, 0, LK_P("TITL"), "News"));
    EXPECT_EQ(KELDTV_REMOTE_CNXN_COUNT(), 1u) << "one connection per address";
    pumpUntil([&] { return peer.heard.size() >= 3 && !peer.ident.empty(); });
    ASSERT_EQ(peer.heard.size(), 3u);
    EXPECT_EQ(peer.heard[0].first, uint32_t(KELDTV_MSG_CREATE_CLIP));
    EXPECT_EQ(peer.heard[0].second.size(), size_t(KELDTV_CREATE_SIZE));
    EXPECT_EQ(peer.heard[1].first, uint32_t(KELDTV_MSG_DELETE_CLIP));
    EXPECT_EQ(peer.heard[2].first, uint32_t(KELDTV_MSG_SET_PROPERTY));
    EXPECT_EQ(peer.heard[2].second.size(), size_t(KELDTV_PROPERTY_HEAD + 5));
    EXPECT_EQ(peer.ident, KELDTV_IDENT);
}

// A peer that never answers: after the 60 seconds of the test's clock the
// create gives 0 and leaves the id at 0.
TEST_F(PlayoutLink, SilentPeerGivesZeroAfterTheWait)
{
    const uint16_t port = KELD_TEST_FREE_PORT();
    LkPeer peer(port);
    peer.silent = true;
    const CLS_ADR adr = loopback(port);
    KELDTV_CLIP_CREATE clip{};
    clip.name = LK_P("Late");
    uint32_t id = 99;
    gLkAdvance = true;
    EXPECT_EQ(KELDTV_REMOTE_CREATE_CLIP_5(&adr, nullptr, &clip, &id), 0);
    gLkAdvance = false;
    EXPECT_EQ(id, 0u);
    EXPECT_GE(gLkSeconds, KELDTV_REPLY_SECONDS);
    EXPECT_EQ(peer.heard.size(), 1u);
}

}  // namespace complink_test
