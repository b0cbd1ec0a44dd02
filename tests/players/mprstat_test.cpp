// A player's status and who hears of it, on the test kind and pinned
// ticks: the transport word's idle rule, one broadcast per idle step to
// each hook however many changes came before it (and whatever a hook
// removes), position timers, the pending clip lists and their fetch, and
// automatic clip detection over the test kind's list.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/memory.h"
#include "core/smpte.h"
#include "platform/ticks.h"
#include "players/mpr.h"
#include "players/mprkinds.h"
#include "players/mpr_world.h"
#include "players/mprstat.h"

namespace {

constexpr uint32_t kStatT0 = 200000;

struct Heard {
    uint32_t device;
    uint32_t context;
    bool status;
    uint32_t transport;
};
std::vector<Heard> sHeard;

void hear(uint32_t device, const MPR_STATUS *s, const MPR_DESCRIPTION *d, uint32_t context)
{
    EXPECT_TRUE((s == nullptr) != (d == nullptr)) << "exactly one of the two";
    sHeard.push_back({device, context, s != nullptr, s ? s->transport : 0});
}

struct MprStatus : ::testing::Test {
    MprWorld world;
    uint32_t id = 0;
    void SetUp() override
    {
        sHeard.clear();
        PLAT_TICKS_FIX(1, kStatT0);
        ASSERT_EQ(MPR_INIT(66), 1);
        id = MPR_DEVICE_CREATE(TEST_PSTR("Deck"), kTestKind, 0);
        ASSERT_NE(id, 0u);
        _MPR_IDLE(0);   // the open's own change goes out before the test looks
        sHeard.clear();
    }
    void TearDown() override { PLAT_TICKS_FIX(0, 0); }
    MPR_DEVICE *dev() { return mprPlayer(id); }
    size_t statusCalls(uint32_t context) const
    {
        size_t n = 0;
        for (const Heard &h : sHeard) n += h.status && h.context == context;
        return n;
    }
};

TEST_F(MprStatus, TheTransportWordKeepsItsIdleBitAndChangesGoOutOncePerIdleStep)
{
    struct Step {
        uint32_t bits;
        int32_t on;
        uint32_t word;
    };
    const Step steps[] = {
        {MPR_TR_PLAYING, 1, MPR_TR_PLAYING},                        // idle loses bit 1
        {MPR_TR_PLAYING | MPR_TR_STILL, 1, MPR_TR_PLAYING},         // one of them set: nothing
        {MPR_TR_STILL, 1, MPR_TR_PLAYING | MPR_TR_STILL},
        {MPR_TR_PLAYING | MPR_TR_STILL, 0, MPR_TR_IDLE},            // both go, the word is idle
        {MPR_TR_STILL, 0, MPR_TR_IDLE},
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(s.bits);
        _MPR_DEV_MODIFY_STATUS(dev(), 1, s.bits, s.on);
        EXPECT_EQ(dev()->status.transport, s.word);
    }
    // Registered twice, called once; five changes before the idle, one call.
    EXPECT_EQ(MPR_ADD_STATUS_HOOK(id, hear, 7), 1);
    EXPECT_EQ(MPR_ADD_STATUS_HOOK(id, hear, 7), 1);
    EXPECT_EQ(dev()->statusHooks.size(), 1u);
    for (int i = 0; i < 5; i++) _MPR_DEV_MODIFY_STATUS(dev(), 0, MPR_TR_PLAYING, i % 2 == 0);
    _MPR_DEV_MODIFY_DEV_STATUS(dev(), MPR_DS_NO_MEDIUM, 1);
    _MPR_IDLE(0);
    ASSERT_EQ(sHeard.size(), 1u);
    EXPECT_EQ(sHeard[0].device, id);
    EXPECT_EQ(sHeard[0].transport, MPR_TR_PLAYING);
    _MPR_IDLE(0);
    EXPECT_EQ(sHeard.size(), 1u) << "nothing changed";
    _MPR_DEV_MODIFY_DEV_STATUS(dev(), MPR_DS_NO_MEDIUM, 1);   // already set: no change
    _MPR_IDLE(0);
    EXPECT_EQ(sHeard.size(), 1u);

    // A description change goes out alone, then the status.
    dev()->descriptionChanged = 1;
    dev()->statusChanged = 1;
    _MPR_IDLE(0);
    ASSERT_EQ(sHeard.size(), 3u);
    EXPECT_FALSE(sHeard[1].status);
    EXPECT_TRUE(sHeard[2].status);
    EXPECT_EQ(MPR_DEL_STATUS_HOOK(id, hear, 7), 1);
    EXPECT_EQ(MPR_DEL_STATUS_HOOK(id, hear, 7), 0);
    EXPECT_EQ(MPR_ADD_STATUS_HOOK(id + 99, hear, 7), 0);
}

// Hooks that remove pairs while the round runs: the one after a hook that
// removed itself is still called; one removed by an earlier hook is not.
uint32_t sSelfId;
void removesItself(uint32_t device, const MPR_STATUS *s, const MPR_DESCRIPTION *d, uint32_t context)
{
    hear(device, s, d, context);
    MPR_DEL_STATUS_HOOK(sSelfId, removesItself, context);
}
void removesFour(uint32_t device, const MPR_STATUS *s, const MPR_DESCRIPTION *d, uint32_t context)
{
    hear(device, s, d, context);
    MPR_DEL_STATUS_HOOK(sSelfId, hear, 4);
}

TEST_F(MprStatus, AHookThatRemovesItselfMakesNoOtherMissTheRound)
{
    sSelfId = id;
    ASSERT_EQ(MPR_ADD_STATUS_HOOK(id, removesItself, 1), 1);
    ASSERT_EQ(MPR_ADD_STATUS_HOOK(id, hear, 2), 1);
    ASSERT_EQ(MPR_ADD_STATUS_HOOK(id, removesFour, 3), 1);
    ASSERT_EQ(MPR_ADD_STATUS_HOOK(id, hear, 4), 1);
    dev()->statusChanged = 1;
    _MPR_IDLE(0);
    EXPECT_EQ(statusCalls(1), 1u);
    EXPECT_EQ(statusCalls(2), 1u) << "the hook after one that removed itself";
    EXPECT_EQ(statusCalls(3), 1u);
    EXPECT_EQ(statusCalls(4), 0u) << "removed before its turn";
    dev()->statusChanged = 1;
    _MPR_IDLE(0);
    EXPECT_EQ(statusCalls(1), 1u);
    EXPECT_EQ(statusCalls(2), 2u);
    EXPECT_EQ(statusCalls(3), 2u);
}

// The windows and the virtual player's hook hear the status too; a removed
// player's last status (bit 0x80) reaches the panes, not the status hooks.
std::vector<uint32_t> sPaneStates;
std::vector<int32_t> sDeviceEvents;

TEST_F(MprStatus, PanesAndAVirtualPlayersHookHearTheStatusAndTheLastOneAtRemoval)
{
    gMPR_UI_HANDLERS.panesStatus = [](const MPR_STATUS *s) { sPaneStates.push_back(s->deviceState); };
    gMPR_UI_HANDLERS.panesDescription = [](const MPR_DESCRIPTION *) { sPaneStates.push_back(0xDE5C); };
    gMPR_UI_HANDLERS.paneAttach = [](void *pane, MPR_DEVICE *) -> int32_t { return pane != nullptr; };
    sPaneStates.clear();
    sDeviceEvents.clear();
    ASSERT_EQ(MPR_ADD_STATUS_HOOK(id, hear, 1), 1);
    _MPR_DEV_MODIFY_DEV_STATUS(dev(), MPR_DS_OFFLINE, 1);
    dev()->descriptionChanged = 1;
    _MPR_IDLE(0);
    EXPECT_EQ(sPaneStates, (std::vector<uint32_t>{0xDE5C, MPR_DS_OFFLINE}));
    int pane = 0;
    EXPECT_EQ(MPR_DEVICE2PANE(id, &pane), 1);
    EXPECT_EQ(MPR_DEVICE2PANE(id, nullptr), 0) << "no audio pane in this window storey";
    EXPECT_EQ(MPR_DEVICE2PANE(id + 99, &pane), 0);

    sHeard.clear();
    ASSERT_EQ(MPR_DEVICE_REMOVE(id), 1);
    EXPECT_TRUE(sHeard.empty());
    ASSERT_EQ(sPaneStates.size(), 3u);
    EXPECT_EQ(sPaneStates[2], MPR_DS_OFFLINE | MPR_DS_REMOVED);

    // A virtual player's device hook: event 2 with the status, after the hooks.
    MPR_KINDS_REGISTER();
    const uint32_t v = MPR_VIRTUAL_CREATE(TEST_PSTR("Virtual"), [](uint32_t, int32_t event, uint32_t, uint32_t,
                                                                    void *data, uint32_t) -> int32_t {
        if (event == MPR_DEVHOOK_STATUS) {
            EXPECT_NE(data, nullptr);
        }
        sDeviceEvents.push_back(event);
        return 0;
    }, 0, 0xFFFFFFFFu, 0xFFFFFFFFu);
    ASSERT_NE(v, 0u);
    _MPR_IDLE(0);
    EXPECT_TRUE(sDeviceEvents.empty()) << "nothing changed yet";
    _MPR_DEV_MODIFY_STATUS(mprPlayer(v), 0, MPR_TR_PLAYING, 1);
    _MPR_IDLE(0);
    EXPECT_EQ(sDeviceEvents, (std::vector<int32_t>{MPR_DEVHOOK_STATUS}));
}

TEST_F(MprStatus, StatusAndDescriptionReadsFindPlayersOnly)
{
    MPR_STATUS s{};
    MPR_DESCRIPTION d{};
    dev()->status.deviceId = 0;
    dev()->description.deviceId = 0;
    ASSERT_EQ(MPR_GET_STATUS(id, &s), 1);
    EXPECT_EQ(s.deviceId, id);
    EXPECT_EQ(s.transport, MPR_TR_IDLE);
    ASSERT_EQ(MPR_DESCRIBE(id, &d), 1);
    EXPECT_EQ(d.deviceId, id);
    EXPECT_EQ(STR_TEXT(d.kindText), "Test Player");
    EXPECT_EQ(MPR_DESCRIBE(id, nullptr), 1);
    EXPECT_EQ(MPR_GET_STATUS(0, &s), 0);
    EXPECT_EQ(MPR_GET_STATUS(id + 99, &s), 0);
    EXPECT_EQ(MPR_DESCRIBE(id + 99, &d), 0);
}

// An open play clip's entry follows the clip's current points on request.
TEST_F(MprStatus, AnOpenClipsEntryTakesItsCurrentPoints)
{
    MPR_CLIPSPEC c{};
    STR_C2P("Promo", c.name);
    c.inPoint = mprTc(0, 0, 1, 0);
    c.outPoint = mprTc(0, 0, 9, 0);
    ASSERT_EQ(MPR_CONTROL(id, MPR_CMD_OPEN_PLAY, 0, &c, nullptr, recordDone, 0), 1u);
    _MPR_IDLE(0);
    MPR_OPEN_CLIP *clip = dev()->clips;
    ASSERT_NE(clip, nullptr);
    ASSERT_EQ(dev()->status.playCount, 1u);
    EXPECT_EQ(dev()->status.play[0].outPoint, mprTc(0, 0, 9, 0));
    clip->inPoint = mprTc(0, 0, 1, 0);
    clip->outPoint = mprTc(0, 0, 12, 0);
    _MPR_DEV_MODIFIED_CLIP_STATUS(dev(), clip);
    EXPECT_EQ(dev()->status.play[0].inPoint, mprTc(0, 0, 1, 0));
    EXPECT_EQ(dev()->status.play[0].outPoint, mprTc(0, 0, 12, 0));
    EXPECT_TRUE(dev()->statusChanged);
    _MPR_IDLE(0);
    _MPR_DEV_MODIFIED_CLIP_STATUS(dev(), clip);
    EXPECT_FALSE(dev()->statusChanged) << "nothing new";
    MPR_OPEN_CLIP other = *clip;
    other.ref = clip->ref + 1;
    other.outPoint = mprTc(0, 0, 20, 0);
    _MPR_DEV_MODIFIED_CLIP_STATUS(dev(), &other);
    EXPECT_EQ(dev()->status.play[0].outPoint, mprTc(0, 0, 12, 0)) << "not its entry";
}

// A timer watching 00:00:10:00 while playing, stepped through a table of
// moves: each row sets the transport and the position, runs one idle and
// says how often the timer has fired by then.
uint32_t sFired, sFiredAt, sRearm;
uint32_t onTimer(const uint32_t *position, uint32_t c1, uint32_t c2, uint32_t c3)
{
    EXPECT_EQ(c1 + c2 + c3, 6u);
    sFired++;
    sFiredAt = *position;
    return sRearm;
}

TEST_F(MprStatus, APositionTimerFiresOnceEachTimeAPlayingPlayerPassesIt)
{
    struct Move {
        const char *what;
        uint32_t transport;
        uint32_t position;
        uint32_t fired;
    };
    const Move moves[] = {
        {"playing before it", MPR_TR_PLAYING, mprTc(0, 0, 5, 0), 0},
        {"one frame short", MPR_TR_PLAYING, mprTc(0, 0, 9, 24), 0},
        {"at it", MPR_TR_PLAYING, mprTc(0, 0, 10, 0), 1},
        {"past it: fired already", MPR_TR_PLAYING, mprTc(0, 0, 12, 0), 1},
        {"rewound to 5 s", MPR_TR_REWIND, mprTc(0, 0, 5, 0), 1},
        {"still, moved past it", MPR_TR_STILL, mprTc(0, 0, 11, 0), 1},
        {"shuttling back from there", MPR_TR_SHUTTLE, mprTc(0, 0, 6, 0), 1},
        {"playing from 6 s re-arms it", MPR_TR_PLAYING, mprTc(0, 0, 7, 0), 1},
        {"and passes it again", MPR_TR_PLAYING, mprTc(0, 0, 10, 3), 2},
    };
    sFired = 0;
    sRearm = 0;
    uint32_t timer = MPR_TIMER_REGISTER(onTimer, mprTc(0, 0, 10, 0), id, MPR_TR_PLAYING, 1, 2, 3);
    ASSERT_NE(timer, 0u);
    for (const Move &m : moves) {
        SCOPED_TRACE(m.what);
        dev()->status.transport = m.transport;
        dev()->status.position = m.position;
        dev()->statusChanged = 1;
        _MPR_IDLE(0);
        EXPECT_EQ(sFired, m.fired);
    }
    EXPECT_EQ(sFiredAt, mprTc(0, 0, 10, 3));

    // A hook answering 1 fires on every forward change past its time; one
    // answering 0 then leaves it fired until a reset.
    auto move = [this](int f) {
        dev()->status.position = mprTc(0, 0, 10, f);
        dev()->statusChanged = 1;
        _MPR_IDLE(0);
    };
    MPR_TIMER_RESET(timer);
    sRearm = 1;
    for (int f = 4; f < 7; f++) move(f);
    EXPECT_EQ(sFired, 5u);
    sRearm = 0;
    move(7);
    move(8);
    EXPECT_EQ(sFired, 6u);
    MPR_TIMER_RESET(timer);
    move(9);
    EXPECT_EQ(sFired, 7u);
    MPR_TIMER_RESET(timer);
    MPR_TIMER_UNREGISTER(&timer);
    EXPECT_EQ(timer, 0u);
    move(10);
    EXPECT_EQ(sFired, 7u);
    MPR_TIMER_UNREGISTER(&timer);   // 0: left alone
    EXPECT_EQ(MPR_TIMER_REGISTER(onTimer, 0, id + 99, 0, 0, 0, 0), 0u);
    const uint32_t a = MPR_TIMER_REGISTER(onTimer, 0, id, 0, 0, 0, 0);
    const uint32_t b = MPR_TIMER_REGISTER(onTimer, 0, id, 0, 0, 0, 0);
    EXPECT_NE(a, b);
}

MPR_CLIPSPEC spec(const char *name, uint32_t key, uint32_t out = 0)
{
    MPR_CLIPSPEC c{};
    STR_C2P(name, c.name);
    c.material[1] = key;
    c.outPoint = out;
    return c;
}

// The completion owns a pending list it is handed.
void takeList(uint32_t device, int32_t result, uint32_t command, uint32_t clipRef, void *data, uint32_t size,
              uint32_t context)
{
    recordDone(device, result, command, clipRef, data, size, context);
    MEM_DISPOSE_PTR(&data);
}

TEST_F(MprStatus, PendingListsMergeByKeyAndAreHandedOverSortedByName)
{
    const MPR_CLIPSPEC added[] = {spec("zulu", 5), spec("keyless", 0), spec("alpha", 5), spec("mike", 6)};
    const MPR_CLIPSPEC removed[] = {spec("gone", 6), spec("old", 8)};
    // "mike" (key 6) is removed again in the same call: the removal wins.
    ASSERT_EQ(MPR_CLIPLIST_CHANGED(id, added, removed, 4, 2), 1);
    ASSERT_EQ(MPR_CLIPLIST_CHANGED(id, &added[1], nullptr, 1, 0), 1);
    EXPECT_EQ(MPR_CLIPLIST_CHANGED(id + 99, added, nullptr, 1, 0), 0);
    EXPECT_EQ(dev()->status.deviceState & (MPR_DS_CLIPS_ADDED | MPR_DS_CLIPS_REMOVED),
              MPR_DS_CLIPS_ADDED | MPR_DS_CLIPS_REMOVED);

    const uint16_t addedList = MPR_LIST_ADDED, removedList = MPR_LIST_REMOVED;
    ASSERT_EQ(MPR_CONTROL(id, MPR_CMD_LIST_CLIPS, 0, &addedList, nullptr, takeList, 0), 1u);
    ASSERT_EQ(gDone.size(), 1u);
    EXPECT_EQ(gDone[0].result, MPR_OK);
    EXPECT_EQ(gDone[0].names, (std::vector<std::string>{"alpha", "keyless", "keyless"}));
    EXPECT_EQ(dev()->status.deviceState & MPR_DS_CLIPS_ADDED, 0u);
    EXPECT_TRUE(gTestKind.reached.empty()) << "the layer answers selectors 1 and 2";
    _MPR_IDLE(0);
    ASSERT_EQ(MPR_CONTROL(id, MPR_CMD_LIST_CLIPS, 0, &removedList, nullptr, takeList, 0), 1u);
    EXPECT_EQ(gDone[1].names, (std::vector<std::string>{"gone", "old"}));
    _MPR_IDLE(0);
    // Nothing pending: no data, size 0.
    ASSERT_EQ(MPR_CONTROL(id, MPR_CMD_LIST_CLIPS, 0, &addedList, nullptr,
                          [](uint32_t, int32_t result, uint32_t, uint32_t, void *data, uint32_t size, uint32_t) {
                              EXPECT_EQ(result, MPR_OK);
                              EXPECT_EQ(data, nullptr);
                              EXPECT_EQ(size, 0u);
                              gDone.push_back({});
                          },
                          0),
              1u);
    EXPECT_EQ(gDone.size(), 3u);
}

// Detection polls every 5 s; the test kind answers its list (sorted by
// the layer) and the test reads what was announced and said.
TEST_F(MprStatus, DetectionAnnouncesAClipOnceItStopsGrowingAndNewSteadyOnesAtOnce)
{
    MPR_DEVICE *d = dev();
    d->setup.flags |= MPR_SETUP_F_CLIP_DETECT;
    d->description.features |= MPR_FEAT_LISTS_CLIPS;
    uint32_t ticks = kStatT0;
    TEST_FILED_MESSAGES();
    // Each poll: the list the kind gives, its result, and the names pending
    // after it.
    struct Poll {
        const char *what;
        std::vector<MPR_CLIPSPEC> list;
        int32_t result;
        const char *said;
        std::vector<std::string> pending;
    };
    const Poll polls[] = {
        {"first answer: only kept", {spec("rec", 0, mprTc(0, 1, 0, 0)), spec("old", 0, mprTc(0, 0, 3, 0))}, 0, nullptr, {}},
        {"growing", {spec("rec", 0, mprTc(0, 1, 5, 0)), spec("old", 0, mprTc(0, 0, 3, 0))}, 0,
         "Autodetect - Clip is Added in Device (Growing)", {}},
        {"a failed poll keeps the list", {}, MPR_ERR_FAILED, nullptr, {}},
        {"stopped growing", {spec("rec", 0, mprTc(0, 1, 5, 0)), spec("old", 0, mprTc(0, 0, 3, 0))}, 0,
         "Autodetect - Clip is added to Device (no more Growing)", {"rec"}},
        {"a new steady clip, one gone",
         {spec("rec", 0, mprTc(0, 1, 5, 0)), spec("new", 0, mprTc(0, 0, 2, 0)), spec("empty", 0, 0)}, 0,
         "Autodetect - Clip is added to Device (without Growing)", {"new", "rec"}},
    };
    for (const Poll &p : polls) {
        SCOPED_TRACE(p.what);
        gTestKind.clips = p.list;
        gTestKind.result = p.result;
        const size_t before = gTestKind.reached.size();
        PLAT_TICKS_FIX(1, ticks + 60 * MPR_CLIPDETECT_SECONDS - 1);
        _MPR_IDLE(0);
        EXPECT_EQ(gTestKind.reached.size(), before) << "not before 5 s";
        ticks += 60 * MPR_CLIPDETECT_SECONDS;
        PLAT_TICKS_FIX(1, ticks);
        _MPR_IDLE(0);
        ASSERT_EQ(gTestKind.reached.size(), before + 1);
        EXPECT_EQ(gTestKind.reached.back().command, MPR_CMD_LIST_CLIPS);
        EXPECT_EQ(gTestKind.reached.back().count, MPR_LIST_DEVICE);
        _MPR_IDLE(0);   // puts the poll back
        const std::string log = TEST_FILED_MESSAGES();
        if (p.said) {
            EXPECT_NE(log.find(p.said), std::string::npos) << log;
        }
        std::vector<std::string> pending;
        for (const MPR_CLIPSPEC &c : dev()->pendingAdded) pending.push_back(STR_TEXT(c.name));
        std::sort(pending.begin(), pending.end());
        EXPECT_EQ(pending, p.pending);
        if (std::string(p.what).find("gone") != std::string::npos) {
            EXPECT_NE(log.find("Autodetect - Clip is removed from Device"), std::string::npos) << log;
        }
    }
    EXPECT_EQ(dev()->pendingRemoved.size(), 0u) << "a vanished clip is only logged";
}

}  // namespace
