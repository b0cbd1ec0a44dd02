// Remote players (aliases) against a player server: a server of this
// process that the test speaks for (to send what a real one would not), on
// pinned ticks, and a real keld serving a simulation player.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/acmlink.h"
#include "app/appl.h"
#include "app/clmsess.h"
#include "app/keld_child.h"
#include "comm/server.h"
#include "core/byteorder.h"
#include "core/memory.h"
#include "core/shell.h"
#include "mpr_station.h"
#include "mpr_world.h"
#include "platform/ticks.h"
#include "players/mpralias.h"
#include "players/mprkinds.h"
#include "players/mprsrv.h"
#include "players/mprstat.h"
#include "support/app.h"

namespace {

// The pinned clock starts here and the tests only move it forward, so every deadline is an exact
// tick difference from a known moment.
constexpr uint32_t kAliasT0 = 500000;
// The player's id on the server's side. The alias has its own id in this process: requests carry
// 7, while the blocks shown here must carry the alias's id.
constexpr uint32_t kRemote = 7;
constexpr uint32_t kTicksPerSecond = 60;

// One message as it reached the test's server. The bytes are a copy; the pipe still belongs to the
// server and is kept so that an answer can go back on the same connection.
struct AliasHeard {
    uint32_t type;
    std::vector<uint8_t> data;
    CLS_PIPE *pipe;
};

// What one completion call said. The data itself is not kept, only its size, because the hook
// gives the block back before it returns.
struct AliasDone {
    int32_t result;
    uint32_t command;
    uint32_t clipRef;
    uint32_t size;
    uint32_t context;
};
// Global because the completion hook is a plain function with no object behind it. It outlives a
// test, so whoever counts entries clears it first.
std::vector<AliasDone> gAliasDone;

void aliasDone(uint32_t, int32_t result, uint32_t command, uint32_t clipRef, void *data, uint32_t size,
               uint32_t context)
{
    gAliasDone.push_back({result, command, clipRef, size, context});
    // For these commands the block belongs to the hook, which has to free it. The address passed
    // is that of the local parameter, so the caller's own pointer is not changed.
    if (MPR_COMPLETION_OWNS_DATA(command)) MEM_DISPOSE_PTR(&data);
}

// A player server of this process that records what the alias sends and
// answers only as the test tells it.
class MprAlias : public ::testing::Test {
protected:
    // Built before SetUp runs, so the settings folder and the test kind are in place when MPR_INIT
    // starts the layer.
    MprWorld world;
    CLS_SERVER *server = nullptr;
    uint16_t port = 0;
    // The fixture's copy of the pinned time. Change it through advance(), or the copy and the
    // clock drift apart.
    uint32_t ticks = kAliasT0;
    std::vector<AliasHeard> heard;

    // The server's data callback. It is static, so the fixture comes back through the user word
    // given to CLS_SERVER_INIT.
    static void onData(uintptr_t user, uint32_t type, void *data, uint32_t size, CLS_PIPE *pipe)
    {
        auto *self = reinterpret_cast<MprAlias *>(user);
        const auto *b = static_cast<const uint8_t *>(data);
        // A message without data gives a null pointer, which becomes an empty vector. The copy
        // must be made before the block is disposed of below.
        self->heard.push_back({type, b ? std::vector<uint8_t>(b, b + size) : std::vector<uint8_t>(), pipe});
        MEM_DISPOSE_PTR(&data);
    }
    void SetUp() override
    {
        gAliasDone.clear();
        // Pinned before the layer starts, so that nothing in it takes a time from the running
        // clock.
        PLAT_TICKS_FIX(1, ticks);
        MPR_KINDS_REGISTER();
        ASSERT_EQ(MPR_INIT(0), 1);
        port = KELD_TEST_FREE_PORT();
        ASSERT_NE(port, 0);
        CLS_SERVER_SETTINGS s{};
        s.transports = CLS_SERVER_T_TCPIP;
        s.tcpPipes = 4;
        s.tcpPort = port;
        server = CLS_SERVER_INIT(&s, onData, nullptr, nullptr, nullptr, reinterpret_cast<uintptr_t>(this));
        ASSERT_NE(server, nullptr);
    }
    void TearDown() override
    {
        MPR_KILL();
        // GoogleTest runs TearDown even when an ASSERT ended SetUp early, so the server may still
        // be null. The layer is ended first, while the server its aliases talk to still exists.
        if (server) CLS_SERVER_KILL(server);
        PLAT_TICKS_FIX(0, 0);
        TEST_FILED_MESSAGES();
    }
    // Moving the clock ends nothing by itself; an overdue request is noticed in a later _MPR_IDLE.
    void advance(uint32_t by) { PLAT_TICKS_FIX(1, ticks += by); }
    // Turns the alias, the server and the network in this one thread until done() holds. A
    // condition that already holds returns without a turn. The pinned ticks stand still meanwhile,
    // so the limit of ten seconds is taken from PLAT_SECONDS.
    bool pump(const std::function<bool()> &done)
    {
        const double end = PLAT_SECONDS() + 10;
        while (!done()) {
            if (PLAT_SECONDS() > end) return false;
            _MPR_IDLE(0);
            CLS_SERVER_IDLE(server);
            _OT_IDLE(0);
            _CLS_WAIT(1);
        }
        return true;
    }
    // The next message of the type the alias sent (removed from what was heard).
    bool take(uint32_t type, AliasHeard &out)
    {
        // Index of the oldest message of the type, or -1. Messages of other types stay in the
        // list, so a test can take types in another order than they came.
        auto find = [&] {
            for (size_t i = 0; i < heard.size(); i++)
                if (heard[i].type == type) return int(i);
            return -1;
        };
        if (!pump([&] { return find() >= 0; })) return false;
        const int i = find();
        out = heard[size_t(i)];
        // Without the removal, a second take of the same type would return this message again
        // instead of the one after it.
        heard.erase(heard.begin() + i);
        return true;
    }
    // An alias of player 7 at this server, connected and subscribed to a
    // remote status at `position`.
    uint32_t subscribed(uint32_t position = mprTc(1, 0, 0, 0), uint16_t remoteKind = MPR_KIND_SIMULATION)
    {
        CLS_ADR a = mprLoopback(port);
        const uint32_t id = MPR_ALIAS_CREATE(kRemote, reinterpret_cast<const uint8_t *>(&a), 0, TEST_PSTR("Cam 2"));
        // EXPECT rather than ASSERT, since an ASSERT can stand only in a function that returns
        // void and this one returns the id.
        EXPECT_NE(id, 0u);
        // The alias subscribes only once the clock has moved on; without this the take below would
        // run into its time limit.
        advance(kTicksPerSecond);
        AliasHeard sub;
        EXPECT_TRUE(take(MPR_MSG_SUBSCRIBE, sub));
        MPR_DESCRIPTION desc{};
        STR_C2P("Far Sim", desc.kindText);
        desc.kind = remoteKind;
        // The blocks carry the remote id, as a server's would; the alias has to put its own id
        // over it.
        desc.deviceId = kRemote;
        desc.capabilities = MPR_CAP_PLAY;
        MPR_STATUS status{};
        status.deviceId = kRemote;
        status.position = position;
        // Both blocks are turned into the wire's order in place, so every field must be set before
        // this point.
        MPR_SWIXEL_DESCRIPTION(&desc);
        MPR_SWIXEL_STATUS(&status);
        // The description comes first and the status directly behind it; bytes the two do not fill
        // stay zero.
        std::vector<uint8_t> block(MPR_SUBSCRIPTION_SIZE);
        memcpy(block.data(), &desc, sizeof desc);
        memcpy(block.data() + sizeof desc, &status, sizeof status);
        reply(sub.pipe, MPR_MSG_SUBSCRIBED, block);
        // The new position is the sign that the subscription was taken in. It must therefore
        // differ from what the alias showed before, or the wait ends too early.
        EXPECT_TRUE(pump([&] { return mprPlayer(id)->status.position == position; }));
        return id;
    }
    void reply(CLS_PIPE *pipe, uint32_t type, const std::vector<uint8_t> &data)
    {
        // A failed ASSERT here leaves only this helper; the calling test goes on.
        ASSERT_TRUE(CLS_SERVER_SEND(server, pipe, data.empty() ? nullptr : data.data(), type, uint32_t(data.size())));
    }
    // The completion of a command as heard, with the result and n data bytes.
    static std::vector<uint8_t> completion(const AliasHeard &cmd, int32_t result, uint32_t n = 0)
    {
        // The command's head is sent back as it came, which returns its sequence number, hook and
        // context words. The command must hold at least MPR_REQ_DATA bytes.
        std::vector<uint8_t> c(cmd.data.begin(), cmd.data.begin() + MPR_REQ_DATA);
        // The n data bytes start as zeros for the caller to fill; result and size are then written
        // over the echoed head. With n = 0 the completion is the head alone.
        c.resize(MPR_REQ_HEAD + n, 0);
        CORE_PUT_BE32(&c[MPR_REQ_RESULT], uint32_t(result));
        CORE_PUT_BE32(&c[MPR_REQ_SIZE], n);
        return c;
    }
};

TEST_F(MprAlias, MadeByCreateWithItsNameItsPortAndItsFlags)
{
    // Port 0 leaves the choice to the alias, which stores MPR_SERVER_PORT in its setup.
    CLS_ADR a = mprLoopback(0);
    const uint32_t cam = MPR_ALIAS_CREATE(kRemote, reinterpret_cast<const uint8_t *>(&a), 0, TEST_PSTR("Cam 2"));
    const uint32_t later = MPR_ALIAS_CREATE(8, reinterpret_cast<const uint8_t *>(&a), MPR_ALIAS_F_NOT_AT_START, nullptr);
    ASSERT_NE(cam, 0u);
    MPR_DEVICE *d = mprPlayer(cam);
    ASSERT_TRUE(d && d->open);
    EXPECT_EQ(STR_TEXT(d->setup.name), "Remote Cam 2");
    EXPECT_EQ(d->setup.kind, MPR_KIND_REMOTE);
    CLS_ADR stored;
    // The kind area is plain bytes, so the address and the id are copied out rather than read
    // through a cast pointer.
    memcpy(&stored, d->setup.kindArea, sizeof stored);
    EXPECT_EQ(stored.port, int16_t(MPR_SERVER_PORT));
    uint32_t remote;
    memcpy(&remote, d->setup.kindArea + MPR_SETUP_REMOTE_ID, 4);
    EXPECT_EQ(remote, kRemote);
    EXPECT_EQ(STR_TEXT(d->setup.kindArea + MPR_SETUP_REMOTE_NAME), "Cam 2");
    EXPECT_EQ(d->setup.flags & MPR_SETUP_F_NOT_AT_START, 0u);
    // Compared whole, not bit by bit: a further state bit on an alias that has never connected
    // would fail here too.
    EXPECT_EQ(d->status.deviceState, MPR_DS_OFFLINE | MPR_DS_LOCAL | MPR_DS_ALIAS_UNSUBSCRIBED);
    EXPECT_EQ(STR_TEXT(d->description.kindText), "Remote Device (No Info yet)");
    EXPECT_EQ(MPR_CONTROL(cam, MPR_CMD_STOP, 0, nullptr, nullptr, aliasDone, 0), 0u) << "not connected yet";
    ASSERT_NE(later, 0u);
    // A null name leaves just the prefix, with its trailing space.
    EXPECT_EQ(STR_TEXT(mprPlayer(later)->setup.name), "Remote ");
    EXPECT_NE(mprPlayer(later)->setup.flags & MPR_SETUP_F_NOT_AT_START, 0u);
}

TEST_F(MprAlias, SubscribesAfterASecondAndShowsTheRemoteBlocksWithItsOwnId)
{
    // The monitor's tree is drawn again for the subscription, not for a push.
    static int sRedraws;
    // Static so that the handler, a lambda without captures, can reach it. A static keeps its
    // value between runs, hence the explicit zero.
    sRedraws = 0;
    gMPR_UI_HANDLERS.treeRedraw = [](void *) { sRedraws++; };
    const uint32_t id = subscribed(mprTc(1, 2, 3, 4), MPR_KIND_QUICKTIME);
    EXPECT_EQ(sRedraws, 1);
    MPR_DEVICE *d = mprPlayer(id);
    EXPECT_EQ(d->status.deviceId, id);
    EXPECT_EQ(d->description.deviceId, id);
    EXPECT_EQ(STR_TEXT(d->description.kindText), "Far Sim");
    // The description sent had 0 here; the value shown has to be the one from the alias's own
    // setup.
    EXPECT_EQ(d->description.general.value[MPR_GS_FILE_UPDATE_INTERVAL],
              d->setup.general.value[MPR_GS_FILE_UPDATE_INTERVAL]);
    EXPECT_EQ(d->status.deviceState & MPR_DS_OFFLINE, 0u);

    // A push of the wrong size is ignored; one of the right size is taken.
    CLS_PIPE *pipe = server->pipes;
    // The server's list can hold pipes that are not open, so they are passed over. With a single
    // alias connected, the first open pipe is the alias's.
    for (; pipe && !CLS_PIPE_IS_OPEN(pipe); pipe = reinterpret_cast<CLS_PIPE *>(pipe->links.next)) {
    }
    ASSERT_NE(pipe, nullptr);
    MPR_STATUS s{};
    s.deviceId = kRemote;
    s.position = mprTc(2, 0, 0, 0);
    MPR_SWIXEL_STATUS(&s);
    std::vector<uint8_t> push(reinterpret_cast<uint8_t *>(&s), reinterpret_cast<uint8_t *>(&s) + sizeof s);
    reply(pipe, MPR_MSG_STATUS, std::vector<uint8_t>(push.begin(), push.end() - 1));
    reply(pipe, MPR_MSG_STATUS, push);
    std::vector<uint32_t> seen;
    ASSERT_TRUE(pump([&] {
        if (seen.empty() || seen.back() != d->status.position) seen.push_back(d->status.position);
        return d->status.position == mprTc(2, 0, 0, 0);
    }));
    EXPECT_EQ(seen.size(), 2u) << "the short push moved nothing";
    // The push carried id 7 as well, so the alias has to put in its own id on every push and not
    // just at the subscription.
    EXPECT_EQ(d->status.deviceId, id);
    EXPECT_EQ(sRedraws, 1);
}

TEST_F(MprAlias, CompletionsReachTheKeptHookByTheirSequenceNumber)
{
    const uint32_t id = subscribed();
    // Contexts 41 and 42 tell the two commands apart when their completions come back in whatever
    // order the test sends them.
    ASSERT_EQ(MPR_CONTROL(id, MPR_CMD_PLAY, 0, nullptr, nullptr, aliasDone, 41), 1u);
    ASSERT_EQ(MPR_CONTROL(id, MPR_CMD_LIST_CLIPS, 0, nullptr, nullptr, aliasDone, 42), 1u);
    AliasHeard play, list;
    ASSERT_TRUE(take(MPR_MSG_COMMAND, play));
    ASSERT_TRUE(take(MPR_MSG_COMMAND, list));
    ASSERT_EQ(play.data.size(), MPR_REQ_HEAD);
    EXPECT_EQ(CORE_GET_BE32(&play.data[MPR_REQ_DEVICE]), kRemote);
    EXPECT_EQ(CORE_GET_BE16(&play.data[MPR_REQ_COMMAND]), MPR_CMD_PLAY);
    // The request names both sides: the remote player it is meant for and the alias it came from.
    EXPECT_EQ(CORE_GET_BE32(&play.data[MPR_REQ_OWN_DEVICE]), id);
    EXPECT_EQ(CORE_GET_BE32(&list.data[MPR_REQ_SEQUENCE]), CORE_GET_BE32(&play.data[MPR_REQ_SEQUENCE]) + 1);

    // The list's completion claims more data than it carries: dropped.
    std::vector<uint8_t> liar = completion(list, MPR_OK);
    // The size field now claims one clip while no data byte follows the head. Taking it at its
    // word would read past the end of the message.
    CORE_PUT_BE32(&liar[MPR_REQ_SIZE], sizeof(MPR_CLIPSPEC));
    reply(play.pipe, MPR_MSG_COMPLETION, liar);
    // The play's completion comes back with other hook and context words.
    reply(play.pipe, MPR_MSG_COMMAND, play.data);
    std::vector<uint8_t> done = completion(play, MPR_OK);
    // The hook and context words that come back must not be used: a hook taken from the wire would
    // be a call to an arbitrary address. The sequence number finds the request, and the hook and
    // context 41 kept with it are used instead of 999.
    CORE_PUT_BE32(&done[MPR_REQ_HOOK], 0xDEADBEEF);
    CORE_PUT_BE32(&done[MPR_REQ_CONTEXT], 999);
    reply(play.pipe, MPR_MSG_COMPLETION, done);
    ASSERT_TRUE(pump([&] { return !gAliasDone.empty(); }));
    // The false list answer went out first on the same pipe, so it has been handled by now and
    // added no completion.
    ASSERT_EQ(gAliasDone.size(), 1u);
    EXPECT_EQ(gAliasDone[0].result, MPR_OK);
    EXPECT_EQ(gAliasDone[0].command, MPR_CMD_PLAY);
    EXPECT_EQ(gAliasDone[0].context, 41u);
    EXPECT_EQ(_MPR_ALIAS_PENDING_COUNT(id), 1u) << "the list still waits";

    // A list with two clips, in the wire's order.
    std::vector<uint8_t> clips = completion(list, MPR_OK, 2 * sizeof(MPR_CLIPSPEC));
    for (uint32_t i = 0; i < 2; i++) {
        MPR_CLIPSPEC c{};
        STR_C2P(i ? "B" : "A", c.name);
        c.flags = MPR_CLIP_F_NAME;
        // Turned only after name and flags are set. The second clip then lands one clip size
        // behind the first, where the data starts.
        MPR_CLIPSPEC_SWIXEL(&c);
        memcpy(&clips[MPR_REQ_DATA + i * sizeof c], &c, sizeof c);
    }
    reply(play.pipe, MPR_MSG_COMPLETION, clips);
    // Its answer again: the request is gone.
    reply(play.pipe, MPR_MSG_COMPLETION, clips);
    ASSERT_TRUE(pump([&] { return gAliasDone.size() == 2; }));
    EXPECT_EQ(gAliasDone[1].context, 42u);
    EXPECT_EQ(gAliasDone[1].size, 2 * sizeof(MPR_CLIPSPEC));
    // Waits until the repeated answer has been reported. The pump's result is dropped: should the
    // message not come, the checks below still run once the time limit is over.
    pump([&] { return TEST_FILED_MESSAGES().find("was expired") != std::string::npos; });
    EXPECT_EQ(gAliasDone.size(), 2u);
    EXPECT_EQ(_MPR_ALIAS_PENDING_COUNT(id), 0u);
}

TEST_F(MprAlias, AServerThatNeverAnswersEndsEachCommandAtItsDeadline)
{
    struct Row {
        uint16_t command;
        uint16_t remoteKind;
        uint32_t seconds;
    };
    // The limit depends on the command, and for open-play also on the remote player's kind, so
    // that command appears twice with different limits.
    const Row rows[] = {
        {MPR_CMD_GOTO, MPR_KIND_SIMULATION, MPR_ALIAS_LONG_SECONDS},
        {MPR_CMD_PLAY, MPR_KIND_SIMULATION, MPR_ALIAS_PLAY_SECONDS},
        {MPR_CMD_OPEN_PLAY, MPR_KIND_QUICKTIME, MPR_ALIAS_MOVIE_OPEN_SECONDS},
        {MPR_CMD_OPEN_PLAY, MPR_KIND_SIMULATION, MPR_ALIAS_DEFAULT_SECONDS},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.command);
        const uint32_t id = subscribed(mprTc(1, 0, 0, 0), r.remoteKind);
        gAliasDone.clear();
        MPR_POSITION go{};
        MPR_CLIPSPEC clip{};
        // A goto gets a position, an open-play a clip and a play nothing. The cast gives the two
        // unrelated pointer types a common one.
        const void *data = r.command == MPR_CMD_GOTO ? static_cast<const void *>(&go)
                           : r.command == MPR_CMD_OPEN_PLAY ? &clip : nullptr;
        ASSERT_EQ(MPR_CONTROL(id, r.command, 0, data, nullptr, aliasDone, 1), 1u);
        AliasHeard cmd;
        // Taking the command proves it was sent before the clock moves, so the deadline runs from
        // the present tick.
        ASSERT_TRUE(take(MPR_MSG_COMMAND, cmd));
        // Checks the exact edge. For a limit of 10 seconds this would be 599 ticks, where the
        // request must still wait; the one tick added below makes 600, and it ends.
        advance(r.seconds * kTicksPerSecond - 1);
        _MPR_IDLE(0);
        EXPECT_TRUE(gAliasDone.empty());
        advance(1);
        _MPR_IDLE(0);
        ASSERT_EQ(gAliasDone.size(), 1u);
        EXPECT_EQ(gAliasDone[0].result, MPR_ERR_REMOTE_TIMEOUT);
        EXPECT_EQ(gAliasDone[0].command, r.command);
        MPR_DEVICE_REMOVE(id);
        // Drops what was recorded from this alias, so that the next row's take cannot return it.
        heard.clear();
    }
    // Two expired requests end on two idles.
    const uint32_t id = subscribed();
    gAliasDone.clear();
    ASSERT_EQ(MPR_CONTROL(id, MPR_CMD_STOP, 0, nullptr, nullptr, aliasDone, 1), 1u);
    ASSERT_EQ(MPR_CONTROL(id, MPR_CMD_STILL, 0, nullptr, nullptr, aliasDone, 2), 1u);
    // Both commands were given at the same tick and are overdue together, yet one idle ends only
    // one of them: the count goes to 1, then to 2.
    advance(MPR_ALIAS_DEFAULT_SECONDS * kTicksPerSecond);
    _MPR_IDLE(0);
    EXPECT_EQ(gAliasDone.size(), 1u);
    _MPR_IDLE(0);
    EXPECT_EQ(gAliasDone.size(), 2u);
    const std::string log = TEST_FILED_MESSAGES();
    EXPECT_NE(log.find("Controling Alias Timeout, no completion"), std::string::npos) << log;
}

TEST_F(MprAlias, RemovingForwardsAbortThenEndsPendingAndUnsubscribes)
{
    const uint32_t id = subscribed();
    ASSERT_EQ(MPR_CONTROL(id, MPR_CMD_GOTO, 0, nullptr, nullptr, aliasDone, 3), 1u);
    AliasHeard cmd;
    ASSERT_TRUE(take(MPR_MSG_COMMAND, cmd));
    ASSERT_EQ(MPR_DEVICE_REMOVE(id), 1);
    // The pending goto is ended inside the removal itself; no idle has run in between.
    ASSERT_EQ(gAliasDone.size(), 1u);
    EXPECT_EQ(gAliasDone[0].result, MPR_ERR_REMOTE_CLOSED);
    AliasHeard abort, unsub;
    // The goto was taken above, so the next command heard is the abort. It arrives although the
    // alias is already gone on this side.
    ASSERT_TRUE(take(MPR_MSG_COMMAND, abort));
    EXPECT_EQ(CORE_GET_BE16(&abort.data[MPR_REQ_COMMAND]), MPR_CMD_ABORT);
    EXPECT_EQ(CORE_GET_BE32(&abort.data[MPR_REQ_HOOK]), 0u) << "no completion wanted";
    ASSERT_TRUE(take(MPR_MSG_UNSUBSCRIBE, unsub));
    ASSERT_EQ(unsub.data.size(), MPR_DEVICE_ENTRY_SIZE);
    // The entry holds the id as a big-endian word at offset 64, and it is the remote id, not the
    // alias's.
    EXPECT_EQ(CORE_GET_BE32(&unsub.data[64]), kRemote);
    EXPECT_EQ(mprPlayer(id), nullptr);
}

TEST_F(MprAlias, KeepsAtMostItsShareOfPendingRequests)
{
    const uint32_t id = subscribed();
    // No idle runs inside the loop, so no request can end and make room for another.
    for (uint32_t i = 0; i < MPR_ALIAS_PENDING_MAX; i++)
        ASSERT_EQ(MPR_CONTROL(id, MPR_CMD_STOP, 0, nullptr, nullptr, aliasDone, i), 1u) << i;
    // At the limit a new command is answered 0 and does not push out an older request: the count
    // stays at the maximum.
    EXPECT_EQ(MPR_CONTROL(id, MPR_CMD_STOP, 0, nullptr, nullptr, aliasDone, 0), 0u);
    EXPECT_EQ(_MPR_ALIAS_PENDING_COUNT(id), MPR_ALIAS_PENDING_MAX);
}

TEST_F(MprAlias, TheSettingsCommandWritesTheKindArea)
{
    // SetUp has already started the layer, and the helper below starts it again from the written
    // settings. The fixture's server keeps running on its port.
    MPR_KILL();
    ASSERT_EQ(CP_SETREC_REGISTER(&gcMPR_DEVICE_SETREC), 1);
    const std::string at = "MPR Device Setup[0].";
    ASSERT_NE(MPR_TEST_START_FROM_SETTINGS({{CP_SETREC_OP_SET, at + "kind=13"},
                                            {CP_SETREC_OP_SET, at + "deviceId=4"},
                                            {CP_SETREC_OP_SET, at + "remoteHost=127.0.0.1"},
                                            {CP_SETREC_OP_SET, at + "remoteKind=tcpip"},
                                            {CP_SETREC_OP_SET, at + "remotePort=" + std::to_string(port)},
                                            {CP_SETREC_OP_SET, at + "remoteDeviceId=7"},
                                            {CP_SETREC_OP_SET, at + "remoteName=Cam 2"}},
                                           4),
              nullptr);
    advance(kTicksPerSecond);
    AliasHeard sub;
    ASSERT_TRUE(take(MPR_MSG_SUBSCRIBE, sub));
    EXPECT_EQ(CORE_GET_BE32(&sub.data[64]), kRemote);
    // The settings command has to fill the same place in the kind area that MPR_ALIAS_CREATE
    // fills.
    EXPECT_EQ(STR_TEXT(mprPlayer(4)->setup.kindArea + MPR_SETUP_REMOTE_NAME), "Cam 2");
}

}  // namespace

namespace {

constexpr uint32_t kKeldSim = 3;

// Writes the settings for a keld with one simulation player. An ASSERT failing here leaves only
// this helper, not the test.
void keldPlayers(const std::string &folder, uint16_t port)
{
    ASSERT_TRUE(KELD_TEST_SET(folder, {"MPR Device Setup[0].kind=14", "MPR Device Setup[0].name=Sim",
                                       "MPR Device Setup[0].deviceId=" + std::to_string(kKeldSim),
                                       "MPR Server Setup.serverTcpPort=" + std::to_string(port)}));
}

// An alias of a real keld's simulation player: it subscribes, plays it,
// goes offline when the keld ends and subscribes again to the next one.
TEST(MprAliasKeld, FollowsAWorkstationsPlayerAcrossARestart)
{
    MprWorld world;
    gAliasDone.clear();
    const std::string dir = TEST_TEMP_DIR("mpralias-keld"), settings = dir + "/settings";
    const uint16_t port = KELD_TEST_FREE_PORT();
    ASSERT_NE(port, 0);
    keldPlayers(settings, port);
    // The players are reached one port above the configured one: with 5000 in the settings, the
    // alias connects to 5001.
    const uint16_t players = uint16_t(port + 1);
    KeldGroupGuard keld{KELD_TEST_START(settings, dir + "/stderr.txt", {})};
    ASSERT_GT(keld.pid, 0);
    ASSERT_TRUE(TEST_WAIT_UNTIL([&] { return KELD_TEST_CONNECTS(players); }, 20)) << "nothing serves players";

    uint32_t ticks = kAliasT0;
    // Pins the ticks of this process only; the keld is a process of its own and its time runs on.
    PLAT_TICKS_FIX(1, ticks);
    MPR_KINDS_REGISTER();
    ASSERT_EQ(MPR_INIT(0), 1);
    CLS_ADR a = mprLoopback(players);
    const uint32_t id = MPR_ALIAS_CREATE(kKeldSim, reinterpret_cast<const uint8_t *>(&a), 0, TEST_PSTR("Sim"));
    ASSERT_NE(id, 0u);
    MPR_DEVICE *d = mprPlayer(id);
    // Like the fixture's pump but without a server to turn, since the server is the other process.
    auto pump = [&](const std::function<bool()> &done) {
        const double end = PLAT_SECONDS() + 20;
        while (!done()) {
            if (PLAT_SECONDS() > end) return false;
            _MPR_IDLE(0);
            _OT_IDLE(0);
            _CLS_WAIT(1);
        }
        return true;
    };
    // Both bits have to be clear. The same device pointer serves before and after the restart,
    // because the alias is not removed in between.
    auto subscribed = [&] { return !(d->status.deviceState & (MPR_DS_ALIAS_UNSUBSCRIBED | MPR_DS_OFFLINE)); };
    PLAT_TICKS_FIX(1, ticks += kTicksPerSecond);
    ASSERT_TRUE(pump(subscribed));
    EXPECT_EQ(d->status.deviceId, id);
    EXPECT_EQ(d->description.deviceId, id);
    EXPECT_EQ(d->description.kind, MPR_KIND_SIMULATION);
    EXPECT_NE(STR_TEXT(d->description.kindText), "Remote Device (No Info yet)");

    ASSERT_EQ(MPR_CONTROL(id, MPR_CMD_PLAY, 0, nullptr, nullptr, aliasDone, 5), 1u);
    ASSERT_TRUE(pump([&] { return !gAliasDone.empty(); }));
    EXPECT_EQ(gAliasDone[0].result, MPR_OK);
    EXPECT_EQ(gAliasDone[0].context, 5u);
    // The completion and the status travel separately, so the playing bit may show only some turns
    // after the command has ended.
    EXPECT_TRUE(pump([&] { return (d->status.transport & MPR_TR_PLAYING) != 0; })) << "the remote play shows";

    // The keld ends: offline; the next keld on that port is subscribed again.
    kill(-keld.pid, SIGKILL);
    waitpid(keld.pid, nullptr, 0);
    // The process has been reaped and its number may be given to another, so the guard must not
    // keep it.
    keld.pid = 0;
    // The clock has not moved since the play, so going offline follows from the lost connection
    // and not from a timeout.
    ASSERT_TRUE(pump([&] { return (d->status.deviceState & MPR_DS_OFFLINE) != 0; }));
    KeldGroupGuard again{KELD_TEST_START(settings, dir + "/stderr2.txt", {})};
    ASSERT_GT(again.pid, 0);
    // The new keld must be listening before the clock moves, or the alias's next attempt could
    // meet a closed port.
    ASSERT_TRUE(TEST_WAIT_UNTIL([&] { return KELD_TEST_CONNECTS(players); }, 20));
    // A lost connection is tried again after this longer wait, not after the one second of a new
    // alias.
    PLAT_TICKS_FIX(1, ticks += MPR_ALIAS_LOST_SECONDS * kTicksPerSecond);
    ASSERT_TRUE(pump(subscribed));
    EXPECT_EQ(d->status.deviceId, id);
    // This test has no fixture to clean up after it, so it ends the layer and releases the clock
    // itself.
    MPR_KILL();
    PLAT_TICKS_FIX(0, 0);
}

}  // namespace

namespace {

// The hardware manager's station serves its players to stations that
// proved their user: an alias logs on first with the proof of the user
// logged on here, and one of a station nobody logged on at is not served.
TEST(MprAliasLogon, OnlyTheAliasOfALoggedOnStationIsServed)
{
    const std::string dir = TEST_TEMP_DIR("mpralias-logon"), server = dir + "/server";
    uint16_t port = KELD_TEST_FREE_PORT();
    KELD_TEST_WRITE_SETUP(server, port);
    ASSERT_TRUE(KELD_TEST_SET(server, {"MPR Device Setup[0].kind=14", "MPR Device Setup[0].name=Sim",
                                       "MPR Device Setup[0].deviceId=" + std::to_string(kKeldSim)}));
    KeldGroupGuard keld{KELD_TEST_START_SERVER(server, dir + "/server.err", {"--mask", "0x18"}, port)};
    ASSERT_GT(keld.pid, 0) << "the station does not listen";
    ASSERT_EQ(TEST_APP_UP(), 1);
    _KELD_APPL_RESET();
    const std::string station = dir + "/station";
    mkdir(station.c_str(), 0755);
    // Only the pointer is stored, so the string has to live until the options are cleared at the
    // end.
    gSHELL_OPTIONS.settingsDir = station.c_str();
    STDSetAppParams();
    gKELD_APPL_FLAGS = KELD_MOD_CLIENT_UI;
    ASSERT_TRUE(CLS_INIT());
    MPR_KINDS_REGISTER();
    ASSERT_EQ(MPR_INIT(0), 1);

    // Reads the file anew on each call, so a pump can wait for a line the server has yet to write.
    auto serverLog = [&] {
        const std::vector<uint8_t> err = TEST_READ_FILE(dir + "/server.err");
        return std::string(err.begin(), err.end());
    };
    auto alias = [&] {
        // Here the players are reached on the station's own port, not on the one above it.
        CLS_ADR a = mprLoopback(port);
        const uint32_t id = MPR_ALIAS_CREATE(kKeldSim, reinterpret_cast<const uint8_t *>(&a), 0, TEST_PSTR("Sim"));
        // Moves the clock past the connect wait, so each new alias is due at once and the test
        // need not sit it out.
        PLAT_CLOCK_ADVANCE(MPR_ALIAS_CONNECT_SECONDS);
        return id;
    };
    auto pump = [&](const std::function<bool()> &done) {
        // The station's pump turns the application's link but is not relied on for the players, so
        // their idle rides along in the condition.
        return KELD_TEST_PUMP_STATION([&] {
            _MPR_IDLE(0);
            return done();
        }, 20);
    };
    auto subscribed = [&](uint32_t id) { return !(mprPlayer(id)->status.deviceState & MPR_DS_ALIAS_UNSUBSCRIBED); };

    // Nobody logged on here: the alias asks without a logon and is refused.
    const uint32_t loose = alias();
    // The refusal shows only in the server's log. Waiting for it makes the next check mean
    // something: an alias not yet answered would look unsubscribed as well.
    ASSERT_TRUE(pump([&] { return serverLog().find("A station that is not logged on") != std::string::npos; }))
        << serverLog();
    EXPECT_FALSE(subscribed(loose));
    MPR_DEVICE_REMOVE(loose);

    ASSERT_TRUE(KELD_TEST_LOG_ON_STATION(station, port, "Administrator", KELD_TEST_ADMIN_PASSWORD(server)));
    // A new alias made after the logon, so it starts with the user's proof at hand.
    const uint32_t proved = alias();
    ASSERT_TRUE(pump([&] { return subscribed(proved); })) << serverLog();
    EXPECT_EQ(mprPlayer(proved)->description.kind, MPR_KIND_SIMULATION);
    // The aliases go first, before the session and the link they logged on through are reset.
    MPR_KILL();
    _KELDCLM_RESET();
    _KELDACM_LINK_RESET();
    _KELD_APPL_RESET();
    gSHELL_OPTIONS = {};
    TEST_APP_DOWN();
}

}  // namespace
