// The stream module registry with a test module of two instantiating
// inputs: templates turning into instances on the first crosspoint, the
// next template, use counts, disposal one per idle, properties by id, and
// the start-up's registration.
#include <gtest/gtest.h>

#include <array>
#include <map>

#include "app/appl.h"
#include "core/files.h"
#include "media/gvr_world.h"
#include "media/media.h"

namespace {

// What the module heard, as "id:selector".
std::vector<std::string> gMstHeard;
// Zero stands for no refusal. SetUp resets it, so a refusal set by one test does not reach the
// next.
uint32_t gMstRefuse;   // a selector the module answers 0 to

// The module's private area: its two inputs.
struct MstTestPriv {
    GVR_SOCKET *in[2];
};

// Accepts every call on the inputs and keeps no record, so the tests see only what reaches
// mstTestModule.
uint32_t mstTestInputHook(uint32_t, GVR_SOCKET_SETUP *, uint32_t, void *, uint32_t *, MEM_OBJ *, uintptr_t,
                          uint8_t *, uint32_t)
{
    return 1;
}

// One entry point for a module's whole life: describing fills in d, registering makes the two
// inputs and keeps them in priv, and disposing removes them again.
uint32_t mstTestModule(MST_TRANSCODER *inst, uint32_t selector, MST_DESCRIPTION *d, void *priv, uintptr_t, void *data,
                       uint32_t arg)
{
    // Comes before the logging, so a refused call leaves no entry in gMstHeard.
    if (selector == gMstRefuse) return 0;
    auto *p = static_cast<MstTestPriv *>(priv);
    // A call without an instance is answered but not logged.
    if (inst) gMstHeard.push_back(std::to_string(d->id) + ":" + std::to_string(selector));
    switch (selector) {
    case MST_SEL_DESCRIBE:
        STR_C2P("Test Module", d->name);
        d->flags = MST_F_ON_DEMAND;
        d->kind = MST_KIND_AUDIO_VU;
        // The later selectors use priv as a MstTestPriv, so the size asked for here has to cover
        // both pointers.
        d->privateSize = sizeof(MstTestPriv);
        return 1;
    case MST_SEL_REGISTERED:
        for (int i = 0; i < 2; i++) {
            // The name carries the module's id, so both inputs of module 1 are called "Test In
            // #1"; only their ports tell them apart.
            GVR_SOCKET_SETUP s = gvrSetup(("Test In #" + std::to_string(d->id)).c_str(), "radi");
            s.owner = MST_OWNER;
            p->in[i] = GVR_SOCKET_REGISTER(0, GVR_DIR_INPUT, 0, &s, 0, mstTestInputHook,
                                           reinterpret_cast<uintptr_t>(inst));
            MST_SOCKET_ENTRY &e = d->sockets[d->socketCount++];
            GVR_SOCKET_GET_PROPERTY(p->in[i], GVR_PROP_SETUP, &e.setup);
            // The port and level go into the description because connect() reads the ports from
            // there to set crosspoints.
            GVR_SOCKET_FIND_INDEX(p->in[i], 0, &e.port, &e.level);
            e.socket = p->in[i]->serial;
            // Done for both inputs, so a connection to either one can start the template.
            MST_REGISTER_INSTANCIATOR_SOCKET(inst, p->in[i]);
        }
        return 1;
    case MST_SEL_DISPOSE:
        // Taken by reference because the call wants the address of the stored pointer, not of a
        // loop copy.
        for (GVR_SOCKET *&s : p->in) GVR_SOCKET_UNREGISTER(&s);
        return 1;
    case MST_SEL_PROPERTY:
        (void)data;
        // The answer names the instance that gave it: 101 from module 1, 102 from module 2. An
        // unknown property gives 0.
        return arg == CP_FOURCC("gain") ? 100 + d->id : 0;
    default: return 1;
    }
}

class MstRegistry : public ::testing::Test {
  protected:
    GvrTag feed{"feed"};
    GVR_SOCKET *sources[2]{};
    uint16_t level = 0;
    void SetUp() override
    {
        gMstHeard.clear();
        gMstRefuse = 0;
        ASSERT_EQ(MST_INIT(), 1);
        sources[0] = gvrOutput(&feed, "Feed A");
        sources[1] = gvrOutput(&feed, "Feed B");
        // Taken from the first source and used for every crosspoint, whichever source is
        // connected.
        level = gvrLevel(sources[0]);
    }
    void TearDown() override { gGvrHeard.clear(); }
    std::map<uint32_t, std::array<uint16_t, 2>> ports;   // each module's input ports
    // Connects a source to input `which` of module `id` (the waiting
    // template, or a live instance connected before).
    void connect(uint32_t id, int which, int source)
    {
        MST_DESCRIPTION d{};
        // The search finds only the waiting template, so a module's ports must be noted before it
        // starts. After connect(1, 0, 0) the search gives 2, and connect(1, 1, 1) relies on the
        // ports kept for 1.
        if (MST_TRANSCODER_FIND_BY_KIND(MST_KIND_AUDIO_VU, 0, 0, &d) == id)
            ports[id] = {d.sockets[0].port, d.sockets[1].port};
        // Without this check, ports[id] below would quietly insert a pair of zero ports for an
        // unknown module.
        ASSERT_EQ(ports.count(id), 1u);
        ASSERT_EQ(GVR_ROUTER_SET_CROSS(0, gvrPort(sources[source]), ports[id][which], level), 1);
    }
    // Source port 0 takes the crosspoint away. at() throws for a module that was never connected.
    void clear(uint32_t id, int which) { ASSERT_EQ(GVR_ROUTER_SET_CROSS(0, 0, ports.at(id)[which], level), 1); }
};

TEST_F(MstRegistry, FirstCrosspointStartsTheTemplateAndRegistersTheNext)
{
    ASSERT_EQ(MST_REGISTER_TRANSCODER(mstTestModule, 0), 1u);
    MST_DESCRIPTION d{};
    ASSERT_EQ(MST_TRANSCODER_FIND_BY_KIND(MST_KIND_AUDIO_VU, 0, 0, &d), 1u);
    EXPECT_EQ(d.id, 1u);
    EXPECT_EQ(d.socketCount, 2);
    EXPECT_EQ(pstr(d.sockets[0].setup.name), "Test In #1");
    EXPECT_EQ(MST_TRANSCODER_FIND_BY_KIND(MST_KIND_AUDIO_PLAYER, 0, 0, nullptr), 0u);
    connect(1, 0, 0);
    // Nothing clears the list after SetUp, so it covers the registration as well as the
    // connection. The entry for module 2 comes last: the next template is made once the first has
    // started.
    EXPECT_EQ(gMstHeard, (std::vector<std::string>{"1:7", "1:4", "2:7"}));
    ASSERT_EQ(MST_TRANSCODER_FIND_BY_KIND(MST_KIND_AUDIO_VU, 0, 0, &d), 2u);
    EXPECT_EQ(pstr(d.sockets[1].setup.name), "Test In #2");
    EXPECT_EQ(MST_TRANSCODER_SET_PROPERTY(1, CP_FOURCC("gain"), nullptr), 101u);
    EXPECT_EQ(MST_TRANSCODER_SET_PROPERTY(2, CP_FOURCC("gain"), nullptr), 102u);
    EXPECT_EQ(MST_TRANSCODER_SET_PROPERTY(2, CP_FOURCC("what"), nullptr), 0u);
}

TEST_F(MstRegistry, InstanceLivesWhileAnyInputIsConnected)
{
    MST_REGISTER_TRANSCODER(mstTestModule, 0);
    connect(1, 0, 0);
    connect(1, 1, 1);
    gMstHeard.clear();
    // One of two connections goes, so the use count falls from 2 to 1 and the idle below must not
    // dispose of the instance.
    clear(1, 0);
    _MST_IDLE_TASKS(0);
    EXPECT_EQ(gMstHeard, (std::vector<std::string>{"1:6"}));   // still working
    gMstHeard.clear();
    clear(1, 1);
    _MST_IDLE_TASKS(0);
    EXPECT_EQ(gMstHeard, (std::vector<std::string>{"1:5"}));
    // The live instance would have answered 101; 0 shows that its id no longer leads anywhere.
    EXPECT_EQ(MST_TRANSCODER_SET_PROPERTY(1, CP_FOURCC("gain"), nullptr), 0u);
    EXPECT_EQ(MST_TRANSCODER_FIND_BY_KIND(MST_KIND_AUDIO_VU, 0, 0, nullptr), 2u);
    // Its sockets went with it.
    const uint32_t keys[] = {GVR_KEY_ANY};
    uint8_t name[256];
    STR_C2P("Test In #1", name);
    EXPECT_EQ(GVR_SOCKET_FIND(name, MST_OWNER, keys, -1, 0, nullptr, nullptr), nullptr);
}

TEST_F(MstRegistry, TwoInstancesReachingZeroTogetherGoInTwoIdles)
{
    MST_REGISTER_TRANSCODER(mstTestModule, 0);
    connect(1, 0, 0);
    // Works only after the line above, which made template 2 by starting template 1.
    connect(2, 0, 1);
    EXPECT_EQ(MST_TRANSCODER_FIND_BY_KIND(MST_KIND_AUDIO_VU, 0, 0, nullptr), 3u);
    clear(1, 0);
    clear(2, 0);
    gMstHeard.clear();
    _MST_IDLE_TASKS(0);
    // Instance 2 is also at zero but hears nothing in this idle, not even an ordinary idle call.
    EXPECT_EQ(gMstHeard, (std::vector<std::string>{"1:5"}));
    gMstHeard.clear();
    _MST_IDLE_TASKS(0);
    EXPECT_EQ(gMstHeard, (std::vector<std::string>{"2:5"}));
    gMstHeard.clear();
    _MST_IDLE_TASKS(0);
    // Template 3 is still waiting, and idles do not reach a template.
    EXPECT_EQ(gMstHeard, std::vector<std::string>{});
}

TEST_F(MstRegistry, RefusalsLeaveNothingBehind)
{
    struct Case {
        const char *what;
        uint32_t refuse;
    } cases[] = {{"describe", MST_SEL_DESCRIBE}, {"registered", MST_SEL_REGISTERED}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        gMstRefuse = c.refuse;
        EXPECT_EQ(MST_REGISTER_TRANSCODER(mstTestModule, 0), 0u);
        EXPECT_EQ(MST_TRANSCODER_FIND_BY_KIND(MST_KIND_AUDIO_VU, 0, 0, nullptr), 0u);
    }
    gMstRefuse = 0;
    // Two refusals used up one id. A module that refuses to be described gets none, while one that
    // refuses at registration has already been given 1, so the next is 2.
    EXPECT_EQ(MST_REGISTER_TRANSCODER(mstTestModule, 0), 2u);   // ids are never reused
    EXPECT_EQ(MST_REGISTER_TRANSCODER(nullptr, 0), 0u);
}

TEST(MstStart, StartUpMakesTheBuiltInRouterAndTheStreamModules)
{
    const KELD_APPL_MEDIA_HANDLERS savedMedia = gKELD_APPL_MEDIA;
    const KELD_APPL_PLAYERS_HANDLERS savedPlayers = gKELD_APPL_PLAYERS;
    const uint16_t mapBefore = gNUMFT;
    KELD_MEDIA_REGISTER();
    // Read before the tables are put back, since restoring them overwrites the handler just
    // registered.
    void (*mstInit)(int32_t) = gKELD_APPL_MEDIA.mstInit;
    gKELD_APPL_MEDIA = savedMedia;   // the tables as the next test finds them
    gKELD_APPL_PLAYERS = savedPlayers;
    gNUMFT = mapBefore;
    ASSERT_NE(mstInit, nullptr);
    mstInit(0);
    _MST_MODULES_FORGET();   // the next test's MST_INIT registers nothing of itself
    GVR_ROUTER *r = GVR_ROUTER_GET(0);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(pstr(r->name), "Built-in Router");
    EXPECT_EQ(r->hook, _MST_GVR_ROUTER_HOOK);
    // The declared kinds in the table's order, ids from 1.
    const std::pair<uint16_t, const char *> waiting[] = {
        {MST_KIND_AUDIO_PLAYER, "Audio Player #1"},
        {MST_KIND_AUDIO_CODEC, "Audio Transcoder #2"},
        {MST_KIND_AUDIO_DEMUX, "Audio Demultiplexer #3"},
        {MST_KIND_DV_DEMUX, "DV Demux #4"},
        {MST_KIND_AUDIO_VU, "Audio VU & Peak #5"},
        {MST_KIND_STREAM_TO_FILE, "Stream To File #6"},
        {MST_KIND_VIDEO_MONITOR, "Video Monitor #7"},
        {MST_KIND_VIDEO_TRANSCODER, "Video Transcoder #8"},
        {MST_KIND_TVX_ENCODER, "TVX Encoder (A) #9"},
        {MST_KIND_TVX_DECODER, "TVX Decoder #10"},
        {MST_KIND_DV_MUX, "DV Muxed #11"},
    };
    uint32_t id = 0;
    for (const auto &[kind, name] : waiting) {
        MST_DESCRIPTION d{};
        // The counter rises with each row, so a kind missing or out of order shows up as a wrong
        // id. Looking up a template does not start it, so the ids stay put during the loop.
        EXPECT_EQ(MST_TRANSCODER_FIND_BY_KIND(kind, 0, 0, &d), ++id);
        EXPECT_EQ(pstr(d.sockets[0].setup.name), name);
    }
    EXPECT_EQ(MST_INIT(), 1);   // again: nothing new
    EXPECT_EQ(MST_TRANSCODER_FIND_BY_KIND(MST_KIND_DV_MUX, 0, 0, nullptr), 11u);
}

}   // namespace
