// The clip browser in this process: the station's browsers against a
// 'mevm' hook of the test (its request bytes, the reply, the move states
// and notices it follows), and the engine's code 3 on the content and
// resource bases of this process, its moves kept by the test's 'mham' hook.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "batch_fixture.h"
#include "events/evmbrows.h"
#include "events/evmeng.h"
#include "players/mpr_world.h"

namespace browse_test {

using namespace batch_test;

constexpr uint32_t kClipType = CP_FOURCC("clip");
constexpr uint32_t kVid = 7;

// The station's requests, and whether (and with what move id) they are answered at once.
struct BrowseAsked {
    std::vector<uint8_t> bytes;
    KELDACM_IMC_MSG *message;
};
std::vector<BrowseAsked> gAsked;
bool gDefer;
uint32_t gAnswerMove;

void answerWith(KELDACM_IMC_MSG *m, uint32_t moveId)
{
    uint8_t w[4];
    CORE_PUT_BE32(w, moveId);
    KELDACM_IMC_REPLY(m, KELDEVM_MSG_BROWSE, w, sizeof w, 0);
}

int32_t mevmHook(void *message, uint32_t code, void *data, uint32_t size, uint32_t, uint32_t, int32_t mode)
{
    if (mode != KELD_IMC_MODE_REQUEST || code != KELDEVM_MSG_BROWSE) return 0;
    auto *m = static_cast<KELDACM_IMC_MSG *>(message);
    const auto *p = static_cast<const uint8_t *>(data);
    gAsked.push_back({std::vector<uint8_t>(p, p + size), m});
    if (!gDefer) answerWith(m, gAnswerMove);
    return 1;
}

struct Heard {
    int32_t code;
    std::vector<uint32_t> words;
};
std::vector<Heard> gHeard;
void browserHook(KELDEVM_BROWSER *, int32_t code, const uint32_t *data, uintptr_t)
{
    gHeard.push_back({code, data ? std::vector<uint32_t>(data, data + 3) : std::vector<uint32_t>()});
}

struct Browser : BatchWorld {
    KELDACM_CLIENT_INFO client{};
    void SetUp() override
    {
        BatchWorld::SetUp();
        _KELDEVM_BROWSER_RESET();
        gAsked.clear();
        gHeard.clear();
        gDefer = false;
        gAnswerMove = 0x55;
        client.clientId = 0x31;
    }
    void TearDown() override
    {
        _KELDEVM_BROWSER_RESET();
        BatchWorld::TearDown();
    }
    KELDEVM_BROWSER *prepare(uint32_t options = 0)
    {
        KELDACM_IMC_REGISTER_MODULE_EXT(KELD_IMC_ID_EVENT, mevmHook, 0, 0, 0, 0, 0);
        return KELDEVM_BROWSER_PREPARE(900, kClipType, 44, &client, options, browserHook, 0);
    }
};

// The user's browse bits: 8 turns an asked option 1 into 8, 0x800 always
// gives 1 and never 8; the request carries the result big-endian.
TEST_F(Browser, TheUsersBrowseBitsAdjustTheOptionsOfTheRequest)
{
    const struct {
        uint32_t options, rights, want;
    } cases[] = {
        {0x1, 0, 0x1},       {0x1, 0x8, 0x8},       {0x10, 0x8, 0x10},
        {0x8, 0x800, 0x1},   {0x0, 0x800, 0x1},     {0x11, 0x808, 0x11},
    };
    for (const auto &c : cases) EXPECT_EQ(KELDEVM_BROWSE_OPTIONS(c.options, c.rights), c.want) << c.options << " " << c.rights;
    client.rights[KELDACM_RIGHTS_BROWSE] = 0x8;
    client.rights[KELDACM_RIGHTS_CLIPS] = 0x800;   // not the browse bits
    KELDEVM_BROWSER *b = prepare(0x11);
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(gAsked.size(), 1u);
    const std::vector<uint8_t> &q = gAsked[0].bytes;
    ASSERT_EQ(q.size(), KELDEVM_BROWSE_REQUEST_SIZE);
    // In this station's order: the bus converts it for an engine of the other.
    KELDEVM_BROWSE_REQUEST sent;
    memcpy(&sent, q.data(), sizeof sent);
    EXPECT_EQ(sent.thingId, 900u);
    EXPECT_EQ(sent.thingType, kClipType);
    EXPECT_EQ(sent.destinationId, 44u);
    EXPECT_EQ(sent.options, 0x18u);
    EXPECT_EQ(sent.clientId, 0x31u);
    // An engine of the other order gets it converted by the bus, word by word.
    KELDEVM_BROWSE_REQUEST far = sent;
    for (uint32_t *w : {&far.thingId, &far.thingType, &far.destinationId, &far.options, &far.clientId})
        *w = __builtin_bswap32(*w);
    ASSERT_EQ(KELDEVM_IMC_HOOK(nullptr, KELDEVM_MSG_BROWSE, &far, sizeof far, 0, 0, KELD_IMC_MODE_SWAP_REQUEST), 1);
    EXPECT_EQ(memcmp(&far, &sent, sizeof far), 0);
    EXPECT_EQ(b->moveId, 0x55u);
    KELDEVM_BROWSER_CLOSE(&b);
    EXPECT_EQ(b, nullptr);
    EXPECT_EQ(_KELDEVM_BROWSER_COUNT(), 0u);
    EXPECT_EQ(gReleased, (std::vector<uint32_t>{0x55}));
    // Without a destination nothing is made.
    EXPECT_EQ(KELDEVM_BROWSER_PREPARE(900, kClipType, 0, &client, 0, browserHook, 0), nullptr);
}

// Prepared: the clip is selected on the state's player and the owner hears
// code 1 with its three words; the material's notices name it; a failed
// move is released and reported with code 2; a reply without a move is
// code 2 at once.
TEST_F(Browser, APreparedMoveMakesTheBrowserReadyAndAFailedOneIsReleased)
{
    MprWorld w;
    ASSERT_EQ(MPR_INIT(0), 1);
    const uint32_t player = MPR_DEVICE_CREATE(TEST_PSTR("Player"), kTestKind, 0);
    KELDEVM_BROWSER *b = prepare();
    ASSERT_NE(b, nullptr);
    KELD_HAM_STATE st{};
    st.pathPlayerId = player;
    st.second = spec(1, kVid, "Clip material");
    st.second.materialId = 77;
    moveState(0x55, KELDHAM_STATE_READY, &st);
    ASSERT_EQ(gHeard.size(), 1u);
    EXPECT_EQ(gHeard[0].code, KELDEVM_BROWSER_READY);
    EXPECT_EQ(gHeard[0].words, (std::vector<uint32_t>{player, 0, 0x55}));
    EXPECT_EQ(b->spec.materialId, 77u);
    for (int i = 0; i < 5; i++) _MPR_IDLE(0);
    ASSERT_FALSE(gTestKind.reached.empty());
    EXPECT_EQ(gTestKind.reached[0].command, MPR_CMD_SELECT);
    EXPECT_EQ(gTestKind.reached[0].clipRef, 0xFFFFFFFFu);
    uint8_t record[324] = {};
    CORE_PUT_BE32(record + 112, 77);
    KELDACM_IMC_BROADCAST_EVENT(KELDACM_EVENT_MATERIAL_RECORD, record, sizeof record, KELDACM_IMC_EF_LOCAL);
    uint8_t proxy[12] = {};
    CORE_PUT_BE32(proxy + 4, 77);
    CORE_PUT_BE32(proxy + 8, 1);
    KELDACM_IMC_BROADCAST_EVENT(KELDACM_EVENT_NEXT_PROXY, proxy, sizeof proxy, KELDACM_IMC_EF_LOCAL);
    const std::string filed = TEST_FILED_MESSAGES();
    EXPECT_NE(filed.find("[BROWSER] Event: Material Changed"), std::string::npos) << filed;
    EXPECT_NE(filed.find("[BROWSER] Event: Clip Partly Proxied"), std::string::npos) << filed;
    moveState(0x55, KELDHAM_STATE_FAILED);
    EXPECT_EQ(gReleased, (std::vector<uint32_t>{0x55}));
    ASSERT_EQ(gHeard.size(), 2u);
    EXPECT_EQ(gHeard[1].code, KELDEVM_BROWSER_FAILED);
    KELDEVM_BROWSER_CLOSE(&b);
    EXPECT_EQ(gReleased.size(), 1u) << "released once";

    gAnswerMove = 0;
    gHeard.clear();
    KELDEVM_BROWSER *none = prepare();
    ASSERT_NE(none, nullptr);
    ASSERT_EQ(gHeard.size(), 1u);
    EXPECT_EQ(gHeard[0].code, KELDEVM_BROWSER_FAILED);
    KELDEVM_BROWSER_CLOSE(&none);
}

// Closed before its reply: it stays until the reply, then goes without a
// word to its owner, and the move the reply names is released.
TEST_F(Browser, ClosedBeforeItsReplyItGoesWhenTheReplyComes)
{
    gDefer = true;
    KELDEVM_BROWSER *b = prepare();
    ASSERT_NE(b, nullptr);
    KELDEVM_BROWSER_CLOSE(&b);
    EXPECT_EQ(_KELDEVM_BROWSER_COUNT(), 1u);
    ASSERT_EQ(gAsked.size(), 1u);
    answerWith(gAsked[0].message, 0x66);
    EXPECT_EQ(_KELDEVM_BROWSER_COUNT(), 0u);
    EXPECT_TRUE(gHeard.empty());
    EXPECT_EQ(gReleased, (std::vector<uint32_t>{0x66}));
}

// The engine with a clip of materials in the content base and a destination of one component.
struct BrowseEngine : Browser {
    uint32_t dest = 0;
    void SetUp() override
    {
        Browser::SetUp();
        ASSERT_NO_FATAL_FAILURE(startResources());
        ASSERT_NO_FATAL_FAILURE(startContent());
        gKELD_APPL_FLAGS = KELD_MOD_EVENT | KELD_MOD_CLIENT_UI;
        KELDEVM_INIT(&modules);
        ASSERT_NE(gKELDEVM_ENG, nullptr);
        dest = destination(1, "Monitor", {spec(1, kVid, "")});
    }
    void TearDown() override
    {
        KELDEVM_KILL();
        Browser::TearDown();
    }
    // The engine's answer to a request of this process.
    uint32_t browse(uint32_t clipId, uint32_t options)
    {
        KELDEVM_BROWSER *b = KELDEVM_BROWSER_PREPARE(clipId, kClipType, dest, &client, options, browserHook, 0);
        const uint32_t move = b ? b->moveId : 0;
        KELDEVM_BROWSER_CLOSE(&b);
        return move;
    }
};

// The sources the engine keeps by status, material flags, container flags
// and options; the move is a manual one that starts once ready, named after
// the clip, preferring low bandwidth unless options 1 or 32 pick materials.
TEST_F(BrowseEngine, TheEnginePicksTheClipsMaterialsThatSuitTheRequest)
{
    const uint32_t blocked = row(KELD_COM_T_CONTAINER, {{CP_FOURCC("FLAG"), 0x400}}, "Blocked");
    const uint32_t live = row(KELD_COM_T_CONTAINER, {{CP_FOURCC("FLAG"), 0x800}}, "Live");
    const uint32_t ready = clip("Ready", {{2, 0, 0}});
    const uint32_t growing = clip("Growing", {{6, 0, 0}});
    const uint32_t growingLive = clip("Growing live", {{6, 0, live}});
    const uint32_t twoKinds = clip("Two kinds", {{2, 1, 0}, {2, 0x10, 0}});
    const uint32_t inBlocked = clip("Blocked", {{2, 0, blocked}});
    const std::string longName(70, 'n');
    const uint32_t named = clip(longName.c_str(), {{2, 0, 0}});
    const struct {
        uint32_t clip, options;
        size_t sources;
        uint32_t flags;
    } cases[] = {
        {ready, 0, 1, 0x81},       {growing, 0, 0, 0},        {growing, 0x10, 1, 0x81}, {growingLive, 0x10, 0, 0},
        {twoKinds, 0x20, 1, 0x01}, {twoKinds, 0x08, 1, 0x81}, {twoKinds, 0x04, 1, 0x81}, {twoKinds, 0x01, 2, 0x01},
        {inBlocked, 0, 0, 0},      {named, 0, 1, 0x81},
    };
    for (const auto &c : cases) {
        gAllocations.clear();
        const uint32_t move = browse(c.clip, c.options);
        ASSERT_EQ(gAllocations.size(), c.sources ? 1u : 0u) << c.clip << " " << c.options;
        EXPECT_EQ(move != 0, c.sources != 0);
        if (!c.sources) continue;
        const Allocation &a = gAllocations[0];
        EXPECT_EQ(a.sources.size(), c.sources) << c.clip << " " << c.options;
        EXPECT_EQ(a.header.flags, c.flags);
        EXPECT_EQ(a.header.mode, KELDHAM_MODE_MANUAL);
        EXPECT_EQ(a.header.startMode, 2);
        EXPECT_EQ(a.destinations.size(), 1u);
        if (c.clip == growing) {
            const SMPTERec tc = CPD_TC(&a.sources[0].duration);
            EXPECT_EQ(SMPTE_TIME2FRAMES(&tc), 250u) << "the clip's duration";
            EXPECT_EQ(a.sources[0].duration.days, 1);
        }
        if (c.clip == ready) {
            EXPECT_EQ(STR_TEXT(a.header.name), "Browse \"Ready\"");
        } else if (c.clip == named) {
            EXPECT_EQ(STR_TEXT(a.header.name), "Browse \"" + std::string(52, 'n') + "...");
        }
    }
    // Another size is answered without a move.
    uint8_t shortOne[20] = {};
    static uint32_t replyCode;
    replyCode = 0;
    KELDACM_IMC_SEND(KELD_IMC_ID_EVENT, KELDEVM_MSG_BROWSE, shortOne, sizeof shortOne,
                     [](uint32_t code, void *, uint32_t size, uintptr_t, int32_t, int32_t) {
                         replyCode = size == 4 ? code : 0;
                     },
                     0, 0);
    EXPECT_EQ(replyCode, KELDEVM_MSG_BROWSE);
    EXPECT_NE(TEST_FILED_MESSAGES().find("Browse request not taken"), std::string::npos);
}

}  // namespace browse_test
