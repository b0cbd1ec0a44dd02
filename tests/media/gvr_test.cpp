// The media data router: push refusals and counts, the queue's order and
// cadence, descriptions ahead of data, timer outputs, lookups, the
// crosspoint change's sequence of events, port numbers, dropping, hooks
// that unregister sockets in the middle, and pushes from several threads.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "core/numbers.h"

#include "media/gvr_world.h"
#include "media/gvrmon.h"

namespace {

using Heard = std::vector<std::string>;

// These tests register sockets on the router, push data through them and compare the exact
// sequence of calls that results. The sockets' recording hooks and this event hook append short
// strings to one shared list, gGvrHeard, so the order between sources, destinations and the router
// can be checked as a whole. A socket entry is its tag, the selector and, for data, the value; an
// event entry such as ev:1(3>2) gives the event, the source port and the destination port.
// Ordinary pushes wait in a queue until _GVR_IDLE runs, and taking the list empties it, so tests
// take it once after setup to drop the connection calls.
uint32_t gvrTestEvent(GVR_ROUTER *, GVR_SOCKET *, GVR_SOCKET *, uint32_t event, uint16_t s, uint16_t d, uint16_t,
                      uintptr_t)
{
    gGvrHeard.push_back("ev:" + std::to_string(event) + "(" + std::to_string(s) + ">" + std::to_string(d) + ")");
    return 1;
}

// The structure is zeroed first, so fields not set here are 0. The name is stored as a Pascal
// string, and the size field carries DD_SIZE.
DATA_DESCRIPTION gvrDescription(const char *name)
{
    DATA_DESCRIPTION d{};
    d.size = DD_SIZE;
    STR_C2P(name, d.name);
    d.dataType = CP_FOURCC("radi");
    return d;
}

TEST(GvrSocket, PushesRefusedCountedOrDropped)
{
    GvrTag out{"out"}, in{"in"};
    GVR_SOCKET *o = gvrOutput(&out, "Out");
    GVR_SOCKET *i = gvrInput(&in, "In");
    const uint32_t v = 5;
    MEM_OBJ *obj = MEM_OBJ_NEW(GVR_SOCKET_GET_POOL(), 4, 0);
    struct Case {
        const char *what;
        GVR_SOCKET *s;
        const void *data;
        uint32_t size;
        MEM_OBJ *obj;
        uint32_t answer;
    } cases[] = {
        {"0 bytes", o, &v, 0, nullptr, 0},
        {"from an input", i, &v, 4, nullptr, 0},
        {"neither pointer nor object", o, nullptr, 4, nullptr, 0},
        {"no socket", nullptr, &v, 4, nullptr, 0},
        {"unconnected output, by pointer", o, &v, 4, nullptr, 1},
        {"unconnected output, by object", o, nullptr, 4, obj, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(GVR_SOCKET_PUSH_DATA(c.s, c.data, c.size, 6, c.obj), c.answer);
    }
    _GVR_IDLE(0);
    // The two accepted pushes of 4 bytes count as received, while nothing counts as sent because
    // no destination took them. Refused pushes count nowhere.
    EXPECT_EQ(o->totalRxd.load(), 8u);
    EXPECT_EQ(o->totalTxd.load(), 0u);
    EXPECT_EQ(gvrTakeHeard(), Heard{});
    EXPECT_EQ(GVR_SOCKET_DESCRIBE_DATA(i, nullptr, 0), 0);
    // Gives back the reference this test got from MEM_OBJ_NEW.
    MEM_OBJ_REFCOUNT_DEC(&obj);
}

TEST(GvrSocket, DescriptionBeforeConnectionReachesLaterDestinationFirst)
{
    GvrTag out{"out"}, in{"in"};
    GVR_SOCKET *o = gvrOutput(&out, "Out");
    GVR_SOCKET *i = gvrInput(&in, "In");
    const DATA_DESCRIPTION d = gvrDescription("Tone");
    ASSERT_EQ(GVR_SOCKET_DESCRIBE_DATA(o, &d, 0), 1);
    _GVR_IDLE(0);
    // The source keeps its description although nobody is connected, which is what makes it
    // available to a destination that joins later.
    EXPECT_EQ(o->description.size, DD_SIZE);
    ASSERT_EQ(GVR_ROUTER_SET_CROSS(0, gvrPort(o), gvrPort(i), gvrLevel(i)), 1);
    const uint32_t v = 42;
    GVR_SOCKET_PUSH_DATA(o, &v, 4, 6, nullptr);
    _GVR_IDLE(0);
    // Both ends hear 5 for the new connection, then the destination gets the stored description as
    // 3 before the source hears 6. The data, selector 2, comes last, so a destination knows the
    // format before the first block.
    EXPECT_EQ(gvrTakeHeard(), (Heard{"out:5", "in:5", "in:3", "out:6", "in:2=42"}));
}

TEST(GvrSocket, QueueDeliversInOrderHundredPerIdle)
{
    GvrTag out{"out"}, in{"in"};
    GVR_SOCKET *o = gvrOutput(&out, "Out");
    GVR_SOCKET *i = gvrInput(&in, "In");
    GVR_ROUTER_SET_CROSS_BY_SOCKETS(0, o, i);
    gvrTakeHeard();
    // The same variable is pushed again with a new value each time. The queue must therefore hold
    // its own copy of the 4 bytes, or the values checked below would all be wrong.
    for (uint32_t n = 0; n < 150; n++) ASSERT_EQ(GVR_SOCKET_PUSH_DATA(o, &n, 4, 6, nullptr), 1u);
    _GVR_IDLE(0);
    // One idle call delivers at most 100 queued blocks; the other 50 wait for the next call.
    EXPECT_EQ(in.received, 100u);
    _GVR_IDLE(0);
    EXPECT_EQ(in.received, 150u);
    const Heard h = gvrTakeHeard();
    ASSERT_EQ(h.size(), 150u);
    for (uint32_t n = 0; n < 150; n++) ASSERT_EQ(h[n], "in:2=" + std::to_string(n));
    EXPECT_EQ(o->totalTxd.load(), 600u);
}

TEST(GvrSocket, PushNowDeliversOnTheCallersTurnByReference)
{
    GvrTag out{"out"}, a{"a"}, b{"b"};
    GVR_SOCKET *o = gvrOutput(&out, "Out");
    GVR_ROUTER_SET_CROSS_BY_SOCKETS(0, o, gvrInput(&a, "A"));
    GVR_ROUTER_SET_CROSS_BY_SOCKETS(0, o, gvrInput(&b, "B"));
    gvrTakeHeard();
    MEM_OBJ *obj = MEM_OBJ_NEW(GVR_SOCKET_GET_POOL(), 4, 0);
    const uint32_t v = 9;
    MEM_OBJ_SET_DATA(obj, &v, 4, 0);
    const uint8_t extra[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    // The data pointer is null because the object holds the bytes. With the NOW flag both
    // destinations are called before the push returns, so no idle is needed.
    EXPECT_EQ(GVR_SOCKET_PUSH_DATA_EXT(o, nullptr, 4, 6 | GVR_PUSH_F_NOW | GVR_PUSH_F_EXTRA, obj, extra, 3), 1u);
    EXPECT_EQ(gvrTakeHeard(), (Heard{"a:2=9", "b:2=9"}));
    // Deliveries are counted per destination, so one push to two inputs adds two.
    EXPECT_EQ(o->deliveries, 2u);
    MEM_OBJ_REFCOUNT_DEC(&obj);
}

TEST(GvrSocket, TimerOutputPolledEveryNthFrameWhileConnected)
{
    GvrTag meter{"vu"}, in{"in"};
    GVR_SOCKET_SETUP none = gvrSetup("VU", "stvu", {}, 0, 1);
    EXPECT_EQ(GVR_SOCKET_REGISTER(0, GVR_DIR_OUTPUT, GVR_MODE_TIMER, &none, 0, gvrRecordingHook, 0), nullptr);
    GVR_SOCKET_SETUP s = gvrSetup("VU", "stvu", {}, 4, 3);
    GVR_SOCKET *o = GVR_SOCKET_REGISTER(0, GVR_DIR_OUTPUT, GVR_MODE_TIMER, &s, 0, gvrRecordingHook,
                                        reinterpret_cast<uintptr_t>(&meter));
    ASSERT_NE(o, nullptr);
    // Six frames at one poll in three make two polls of 4 bytes. They are counted as 8 received
    // bytes, but without a destination the output's hook is not asked for data.
    for (int f = 0; f < 6; f++) _GVR_TIMER(0, 0);
    EXPECT_EQ(gvrTakeHeard(), Heard{});   // not connected: counted only
    EXPECT_EQ(o->totalRxd.load(), 8u);
    GVR_SOCKET *i = gvrInput(&in, "Meter In", "stvu");
    GVR_ROUTER_SET_CROSS_BY_SOCKETS(0, o, i);
    gvrTakeHeard();
    for (int f = 0; f < 6; f++) _GVR_TIMER(0, 0);
    // Each poll asks the output with selector 1 and hands its value on within the same timer call,
    // without _GVR_IDLE.
    EXPECT_EQ(gvrTakeHeard(), (Heard{"vu:1", "in:2=7", "vu:1", "in:2=7"}));
    // With this answer the output is still asked, but the destination hears nothing.
    meter.answer = 2;   // nothing to give
    for (int f = 0; f < 3; f++) _GVR_TIMER(0, 0);
    EXPECT_EQ(gvrTakeHeard(), Heard{"vu:1"});
    _GVR_TIMER(CP_ASYNC_ABORTED, 0);
    EXPECT_EQ(o->tickCount, 0u);
}

TEST(GvrSocket, FindByOwnerNameAndKeys)
{
    GvrTag t{"t"};
    const uint32_t mpr = CP_FOURCC("MPR ");
    GVR_SOCKET_SETUP a = gvrSetup("Level", "SLEV", {3, 1, 5, 20}), b = gvrSetup("Level", "SLEV", {3, 2, 5, 21}),
                     other = gvrSetup("Level", "SLEV", {4, 1, 5, 20});
    a.owner = b.owner = other.owner = mpr;
    // Registered before the others so that a lookup by owner alone finds this one first. Its first
    // key is 4, so the lookups by key must pass over it.
    GVR_SOCKET *oth = GVR_SOCKET_REGISTER(0, GVR_DIR_INPUT, 0, &other, 0, gvrRecordingHook, 0);
    GVR_SOCKET *sa = GVR_SOCKET_REGISTER(0, GVR_DIR_INPUT, 0, &a, 0, gvrRecordingHook, 0);
    GVR_SOCKET *sb = GVR_SOCKET_REGISTER(0, GVR_DIR_INPUT, 0, &b, 0, gvrRecordingHook, 0);
    (void)t;
    // The wildcard stands in for the second key, which differs between the two sockets; the fourth
    // key, 20 or 21, decides which one is found.
    const uint32_t level20[] = {3, GVR_KEY_ANY, 5, 20}, level21[] = {3, GVR_KEY_ANY, 5, 21};
    struct Case {
        const char *what;
        const char *name;
        uint32_t owner;
        const uint32_t *keys;
        int32_t count;
        GVR_SOCKET *want;
    } cases[] = {
        {"keys with a wildcard", nullptr, mpr, level20, 4, sa},
        {"the second level", nullptr, mpr, level21, 4, sb},
        {"owner and name", "Level", mpr, level20, 4, sa},
        {"negative count: first of the owner", nullptr, mpr, level21, -1, oth},
        {"no keys", nullptr, mpr, nullptr, 4, nullptr},
        {"count 0", nullptr, mpr, level20, 0, nullptr},
        {"other owner", nullptr, CP_FOURCC("MST "), level20, 4, nullptr},
        {"other name", "Gain", mpr, level20, 4, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        uint8_t name[256];
        if (c.name) STR_C2P(c.name, name);
        // Both start at a value no row expects, which shows that the lookup writes them. The port
        // is set to 0 even when nothing is found.
        uint16_t port = 99, level = 99;
        EXPECT_EQ(GVR_SOCKET_FIND(c.name ? name : nullptr, c.owner, c.keys, c.count, 0, &port, &level), c.want);
        if (c.want) {
            EXPECT_EQ(port, gvrPort(c.want));
            EXPECT_EQ(level, 1);   // "Level" in the data-format table
        } else {
            EXPECT_EQ(port, 0);
        }
    }
}

TEST(GvrSocket, DescriptionRenamesOnlyWithFlag8)
{
    GvrTag out{"out"};
    GVR_SOCKET *o = gvrOutput(&out, "Out");
    struct Case {
        const char *what;
        const char *description;
        uint32_t flags;
        const char *name;
    } cases[] = {
        {"flag 0 keeps", "Tone", 0, "Out"},
        {"flag 8 renames", "Tone", GVR_PUSH_F_RENAME, "Tone"},
        {"an empty name keeps", "", GVR_PUSH_F_RENAME, "Tone"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const DATA_DESCRIPTION d = gvrDescription(c.description);
        GVR_SOCKET_DESCRIBE_DATA(o, &d, c.flags);
        // The description travels through the queue, so a new name shows only after the idle.
        _GVR_IDLE(0);
        GVR_SOCKET_SETUP got{};
        ASSERT_EQ(GVR_SOCKET_GET_PROPERTY(o, GVR_PROP_SETUP, &got), 1);
        EXPECT_EQ(pstr(got.name), c.name);
    }
    GVR_SOCKET_SETUP got{};
    EXPECT_EQ(GVR_SOCKET_GET_PROPERTY(o, GVR_PROP_CALLER_AREA, &got), 0);
}

// Sources 1-3 and destinations 1-2 on the raw audio level, the event hook recording.
class GvrCross : public ::testing::Test {
  protected:
    GvrTag s1{"s1"}, s2{"s2"}, s3{"s3"}, d1{"d1"}, d2{"d2"};
    GVR_SOCKET *src[3]{}, *dst[2]{};
    uint16_t level = 0;
    void SetUp() override
    {
        // Registration order fixes the port numbers the tests use: sources become 1 to 3 and
        // destinations 1 and 2, each counted from 1 while the arrays count from 0.
        src[0] = gvrOutput(&s1, "One");
        src[1] = gvrOutput(&s2, "Two");
        src[2] = gvrOutput(&s3, "Three");
        dst[0] = gvrInput(&d1, "Dest One");
        dst[1] = gvrInput(&d2, "Dest Two");
        level = gvrLevel(dst[0]);
        GVR_ROUTER_ADD_EVENT_HOOK(0, gvrTestEvent, 0);
    }
};

TEST_F(GvrCross, ChangeAnnouncesEveryStepInOrder)
{
    ASSERT_EQ(GVR_ROUTER_SET_CROSS(0, 3, 2, level), 1);
    const DATA_DESCRIPTION d = gvrDescription("Tone");
    GVR_SOCKET_DESCRIBE_DATA(src[0], &d, 0);
    _GVR_IDLE(0);
    gvrTakeHeard();
    // The old connection is taken down completely before the new one is made. The destination
    // hears 7, event 2 is sent, the old source hears 8 for the lost destination and then 7 because
    // it was its last. After that the new source hears 5, event 1 is sent, the destination hears 5
    // and the stored description, and the new source hears 6.
    ASSERT_EQ(GVR_ROUTER_SET_CROSS(0, 1, 2, level), 1);
    EXPECT_EQ(gvrTakeHeard(), (Heard{"d2:7", "ev:2(3>2)", "s3:8", "s3:7", "s1:5", "ev:1(1>2)", "d2:5", "d2:3",
                                     "s1:6"}));
    // The same crosspoint again is torn down and announced anew.
    ASSERT_EQ(GVR_ROUTER_SET_CROSS(0, 1, 2, level), 1);
    EXPECT_EQ(gvrTakeHeard(), (Heard{"d2:7", "ev:2(1>2)", "s1:8", "s1:7", "s1:5", "ev:1(1>2)", "d2:5", "d2:3",
                                     "s1:6"}));
    uint16_t from = 0;
    EXPECT_EQ(GVR_ROUTER_GET_CROSS(0, &from, 2, level), src[0]);
    EXPECT_EQ(from, 1);
    // A second destination on the same source: no second "first" 5.
    ASSERT_EQ(GVR_ROUTER_SET_CROSS(0, 1, 1, level), 1);
    // Selector 5 reaches a source only with its first destination, while 6 comes for each one.
    EXPECT_EQ(gvrTakeHeard(), (Heard{"ev:1(1>1)", "d1:5", "d1:3", "s1:6"}));
    EXPECT_EQ(src[0]->connections, 2);
    // Source 0 disconnects.
    ASSERT_EQ(GVR_ROUTER_SET_CROSS(0, 0, 2, level), 1);
    // The source hears 8 but not 7, because destination 1 is still connected to it.
    EXPECT_EQ(gvrTakeHeard(), (Heard{"d2:7", "ev:2(1>2)", "s1:8"}));
    EXPECT_EQ(GVR_ROUTER_GET_CROSS(0, &from, 2, level), nullptr);
    EXPECT_EQ(from, 0);
    EXPECT_EQ(dst[1]->connections, 0);
    EXPECT_EQ(src[0]->connections, 1);
}

TEST_F(GvrCross, MissingRouterLevelOrPortsAnswerZero)
{
    // In turn these name a source, a destination, a level and a router that do not exist. Each
    // answers 0, and neither a socket nor the event hook hears anything.
    EXPECT_EQ(GVR_ROUTER_SET_CROSS(0, 4, 1, level), 0);
    EXPECT_EQ(GVR_ROUTER_SET_CROSS(0, 1, 3, level), 0);
    EXPECT_EQ(GVR_ROUTER_SET_CROSS(0, 1, 1, 999), 0);
    EXPECT_EQ(GVR_ROUTER_SET_CROSS(12345, 1, 1, level), 0);
    EXPECT_EQ(GVR_ROUTER_SET_CROSS_BY_SOCKETS(0, src[0], src[1]), 0);   // an output is no destination
    EXPECT_EQ(gvrTakeHeard(), Heard{});
}

TEST_F(GvrCross, UnregisteringASourceClearsEveryDestinationFirst)
{
    GvrTag d3{"d3"};
    GVR_SOCKET *third = gvrInput(&d3, "Dest Three");
    for (GVR_SOCKET *d : {dst[0], dst[1], third}) GVR_ROUTER_SET_CROSS_BY_SOCKETS(0, src[1], d);
    gvrTakeHeard();
    ASSERT_EQ(GVR_SOCKET_UNREGISTER(&src[1]), 1);
    EXPECT_EQ(src[1], nullptr);
    // The destinations are released one at a time, each with 7, event 2 and an 8 to the source.
    // The source's own 7 comes after the last of them.
    EXPECT_EQ(gvrTakeHeard(), (Heard{"d1:7", "ev:2(2>1)", "s2:8", "d2:7", "ev:2(2>2)", "s2:8", "d3:7", "ev:2(2>3)",
                                     "s2:8", "s2:7"}));
    for (uint16_t d = 1; d <= 3; d++) EXPECT_EQ(GVR_ROUTER_GET_CROSS(0, nullptr, d, level), nullptr);
    // The first call cleared the pointer, so unregistering through it again is harmless and
    // answers 0.
    EXPECT_EQ(GVR_SOCKET_UNREGISTER(&src[1]), 0);
}

TEST_F(GvrCross, FreedPortNumbersAreTakenAgain)
{
    GvrTag t{"t"};
    EXPECT_EQ(gvrPort(src[2]), 3);
    GVR_SOCKET_UNREGISTER(&src[0]);
    GVR_SOCKET *again = gvrOutput(&t, "Again");
    EXPECT_EQ(gvrPort(again), 1);
    GVR_SOCKET *next = gvrOutput(&t, "Next");
    // Ports 2 and 3 are still taken and 1 was just reused, so the next free number is 4.
    EXPECT_EQ(gvrPort(next), 4);
    EXPECT_EQ(gvrPort(dst[1]), 2);   // destinations are numbered apart
    GVR_SOCKET *video = gvrOutput(&t, "Video", "cvid");
    EXPECT_EQ(gvrPort(video), 1);    // and each level apart
    EXPECT_NE(gvrLevel(video), level);
}

TEST_F(GvrCross, DropOptionWithOverflowHandsNothingOn)
{
    GvrTag dropper{"drop"};
    GVR_SOCKET *d = gvrInput(&dropper, "Dropper", "radi", GVR_OPT_DROP);
    const uint16_t port = gvrPort(d);
    float gain = 0.5f;
    GVR_SOCKET_SET_PROPERTY(d, GVR_PROP_OVERFLOW, 1, nullptr);
    // The answer is 1 although the block was dropped, so a caller cannot tell a drop from a
    // delivery by the return value.
    EXPECT_EQ(GVR_ROUTER_PUSH_WITHOUT_SOCKET(level, port, &gain, 4, 6, nullptr, nullptr), 1u);
    EXPECT_EQ(dropper.received, 0u);
    // A description still passes; a destination without the drop option takes data.
    const DATA_DESCRIPTION desc = gvrDescription("Tone");
    GVR_ROUTER_PUSH_WITHOUT_SOCKET(level, port, const_cast<DATA_DESCRIPTION *>(&desc), DD_SIZE, 1, nullptr, nullptr);
    GVR_SOCKET_SET_PROPERTY(dst[0], GVR_PROP_OVERFLOW, 1, nullptr);
    EXPECT_EQ(GVR_ROUTER_PUSH_WITHOUT_SOCKET(level, 1, &gain, 4, 6, nullptr, nullptr), 1u);
    // The recorded value is the bit pattern of the float read as an integer: 0.5f is 0x3F000000,
    // or 1056964608.
    EXPECT_EQ(gvrTakeHeard(), (Heard{"drop:3", "d1:2=1056964608"}));
    GVR_SOCKET_SET_PROPERTY(d, GVR_PROP_OVERFLOW, 0, nullptr);
    EXPECT_EQ(GVR_ROUTER_PUSH_WITHOUT_SOCKET(level, port, &gain, 4, 6, nullptr, nullptr), 1u);
    EXPECT_EQ(dropper.received, 1u);
    EXPECT_EQ(GVR_ROUTER_PUSH_WITHOUT_SOCKET(level, 77, &gain, 4, 6, nullptr, nullptr), 0u);
}

// Unregisters sockets from inside its hook: the victims at a data block,
// itself when it loses its source.
GVR_SOCKET *gGvrVictims[3];
GVR_SOCKET *gGvrSelf;
// The call is recorded before anything is unregistered. Unregistering clears each pointer it is
// given, so a second data block would find the victims already null and do nothing.
uint32_t gvrKillerHook(uint32_t selector, GVR_SOCKET_SETUP *setup, uint32_t flags, void *data, uint32_t *size,
                       MEM_OBJ *obj, uintptr_t context, uint8_t *extra, uint32_t arg)
{
    gvrRecordingHook(selector, setup, flags, data, size, obj, context, extra, arg);
    if (selector == GVR_SEL_DATA)
        for (GVR_SOCKET *&v : gGvrVictims) GVR_SOCKET_UNREGISTER(&v);
    if (selector == GVR_SEL_DISCONNECTED) GVR_SOCKET_UNREGISTER(&gGvrSelf);
    return 1;
}

TEST_F(GvrCross, HooksUnregisteringSocketsLeaveNothingFreedBehind)
{
    GvrTag killer{"k"};
    const GVR_SOCKET_SETUP ks = gvrSetup("Killer", "radi");
    gGvrSelf = GVR_SOCKET_REGISTER(0, GVR_DIR_INPUT, 0, &ks, 0, gvrKillerHook, reinterpret_cast<uintptr_t>(&killer));
    gGvrVictims[0] = dst[0];
    gGvrVictims[1] = dst[1];
    // The source goes away while its own block is being delivered, so the router must not touch it
    // or the remaining destinations after the hook returns.
    gGvrVictims[2] = src[0];   // the pushing source itself
    for (GVR_SOCKET *d : {gGvrSelf, dst[0], dst[1]}) GVR_ROUTER_SET_CROSS_BY_SOCKETS(0, src[0], d);
    gvrTakeHeard();
    const uint32_t v = 1;
    GVR_SOCKET_PUSH_DATA(src[0], &v, 4, 6, nullptr);
    GVR_SOCKET_PUSH_DATA(src[0], &v, 4, 6, nullptr);   // queued behind a source that goes
    _GVR_IDLE(0);
    const Heard h = gvrTakeHeard();
    // The second block was still queued when its source was unregistered, so it is discarded and
    // the hook sees a single block.
    EXPECT_EQ(std::count(h.begin(), h.end(), "k:2=1"), 1);
    EXPECT_EQ(killer.received, 1u);
    // The killer left with its source; it unregistered itself at 7.
    EXPECT_EQ(gGvrSelf, nullptr);
    // A destination unregistering itself inside a crosspoint change.
    GvrTag k2{"k2"};
    gGvrSelf = GVR_SOCKET_REGISTER(0, GVR_DIR_INPUT, 0, &ks, 0, gvrKillerHook, reinterpret_cast<uintptr_t>(&k2));
    ASSERT_EQ(GVR_ROUTER_SET_CROSS_BY_SOCKETS(0, src[1], gGvrSelf), 1);
    GVR_SOCKET *self = gGvrSelf;
    gGvrVictims[0] = gGvrVictims[1] = gGvrVictims[2] = nullptr;
    gvrTakeHeard();
    EXPECT_EQ(GVR_ROUTER_SET_CROSS_BY_SOCKETS(0, src[2], self), 1);
    // The destination is gone after its 7, so the change stops there: the old source still hears 8
    // and 7, but neither event is sent and the new source is never told of a connection. The call
    // answers 1 all the same.
    EXPECT_EQ(gvrTakeHeard(), (Heard{"k2:7", "s2:8", "s2:7"}));
    EXPECT_EQ(src[1]->connections, 0);
    EXPECT_EQ(src[2]->connections, 0);
}

TEST_F(GvrCross, MonitorRowsShowNumbersNamesAndConnections)
{
    GVR_ROUTER_SET_CROSS(0, 3, 2, level);
    GVR_SOCKET_SET_PROPERTY(dst[0], GVR_PROP_OVERFLOW, 1, nullptr);
    const uint32_t v = 1;
    GVR_SOCKET_PUSH_DATA(src[2], &v, 4, 6, nullptr);
    _GVR_IDLE(0);
    const GVR_LEVEL *l = GVR_ROUTER_GET(0)->levels.at(0);
    uint8_t t[256];
    GVR_MONITOR_LEVEL_TEXT(l, t);
    EXPECT_EQ(pstr(t), " Level 3 \"Uncompressed Audio\"");
    struct Row {
        const GVR_PORT *port;
        int32_t source;
        uint16_t column;
        const char *text;
    } rows[] = {
        {l->sources[2], 1, GVR_COL_NAME, "003 \"Three\""},
        {l->sources[2], 1, GVR_COL_CONNECTED, "[USED]"},
        {l->sources[0], 1, GVR_COL_CONNECTED, ""},
        {l->sources[0], 1, GVR_COL_DESCRIPTION, ""},
        {l->dests[1], 0, GVR_COL_NAME, "002 \"Dest Two\" "},
        {l->dests[1], 0, GVR_COL_CONNECTED, "003 => \"Three\" "},
        {l->dests[0], 0, GVR_COL_CONNECTED, "[OVERFLOW][OFF]"},
        {l->dests[0], 0, GVR_COL_TOTAL_RXD, ""},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.text);
        GVR_MONITOR_PORT_TEXT(r.port, r.source, r.column, t);
        EXPECT_EQ(pstr(t), r.text);
    }
    // The byte columns agree with the counters' own text.
    uint8_t want[256];
    // The expected text comes from the formatter itself, so this checks the 4 bytes delivered
    // above without fixing how sizes are written.
    NUM_TO_BYTESIZESTRING(4, want);
    GVR_MONITOR_PORT_TEXT(l->sources[2], 1, GVR_COL_TOTAL_TXD, t);
    EXPECT_EQ(pstr(t), pstr(want));
}

TEST(GvrSocket, FourThreadsPushWhileTheMainThreadDelivers)
{
    GvrTag out{"out"}, in{"in"};
    GVR_SOCKET *o = gvrOutput(&out, "Out");
    GVR_SOCKET *i = gvrInput(&in, "In");
    GVR_ROUTER_SET_CROSS_BY_SOCKETS(0, o, i);
    gvrTakeHeard();
    constexpr uint32_t kPerThread = 500, kSize = 64;
    std::atomic<int> finished{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; t++)
        threads.emplace_back([&] {
            uint8_t block[kSize] = {};
            for (uint32_t n = 0; n < kPerThread; n++) GVR_SOCKET_PUSH_DATA(o, block, kSize, 6, nullptr);
            finished++;
        });
    // The main thread delivers until every thread is done and the queue is empty.
    while (finished.load() < 4 || in.received < 4 * kPerThread) _GVR_IDLE(0);
    for (std::thread &t : threads) t.join();
    EXPECT_EQ(in.received, 4 * kPerThread);
    EXPECT_EQ(in.bytes, uint64_t(4) * kPerThread * kSize);
    // 4 threads with 500 blocks of 64 bytes make 128000 bytes. An update lost between threads
    // would leave the counter lower.
    EXPECT_EQ(o->totalRxd.load(), 4 * kPerThread * kSize);
    EXPECT_EQ(o->totalTxd.load(), 4 * kPerThread * kSize);
    // Drops the entries of the 2000 deliveries so they do not appear in the next test's list.
    gGvrHeard.clear();
}

TEST(GvrRouter, DefaultRouterMadeOnceByName)
{
    GVR_ROUTER *r = GVR_ROUTER_GET(0);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(pstr(r->name), "Built-in Router");
    // Both 0 and the all-ones id name the default router, and asking again returns the same
    // object.
    EXPECT_EQ(GVR_ROUTER_GET(0xFFFFFFFFu), r);
    GVR_ROUTER *second = GVR_ROUTER_NEW(TEST_PSTR("Studio"));
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(GVR_ROUTER_GET(second->id), second);
    EXPECT_EQ(GVR_ROUTER_GET(0), r);
    EXPECT_EQ(GVR_ROUTER_GET(second->id + 1), nullptr);
    EXPECT_EQ(GVR_ROUTER_ADD_EVENT_HOOK(second->id + 1, gvrTestEvent, 0), 0);
    // A socket on a router id that names none still registers, without a port.
    GvrTag t{"t"};
    const GVR_SOCKET_SETUP s = gvrSetup("Loose", "radi");
    // An unknown router id does not make the registration fail. The socket exists but has no port,
    // so looking up its index answers 0 and sets the port to 0.
    GVR_SOCKET *loose = GVR_SOCKET_REGISTER(999, GVR_DIR_INPUT, 0, &s, 0, gvrRecordingHook, 0);
    ASSERT_NE(loose, nullptr);
    uint16_t port = 9, lvl = 9;
    EXPECT_EQ(GVR_SOCKET_FIND_INDEX(loose, 0, &port, &lvl), 0);
    EXPECT_EQ(port, 0);
    (void)t;
}

}   // namespace
