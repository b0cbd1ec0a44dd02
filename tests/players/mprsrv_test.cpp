// The player server against a station's client on a loopback port chosen at
// run time: lists, subscriptions, commands with their acknowledgement and
// completion, the size checks, refusals, the pace of status pushes and a
// closed pipe's subscriptions.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/keld_child.h"
#include "comm/client.h"
#include "core/byteorder.h"
#include "core/memory.h"
#include "mpr_station.h"
#include "mpr_world.h"
#include "platform/ticks.h"
#include "players/mprsrv.h"
#include "players/mprstat.h"
#include "core/dirs.h"
#include <sys/stat.h>

namespace {

// Drives the player server through its message protocol from a station client in the same process.
// SetUp starts the server on a free port, creates two players and connects the station, so a test
// body begins with an open pipe and no subscriptions. Tests send big-endian requests, pump until a
// reply is heard, and compare it with the server's own state, such as subscriber counts and the
// requests that reached the test player kind. The gTestKind settings decide whether a command ends
// by itself or stays in flight until the test ends it.
class MprServer : public ::testing::Test {
protected:
    // Declared ahead of the station, so it is constructed first and destroyed last, after the
    // client is gone.
    MprWorld world;
    uint16_t port = 0;
    uint32_t deck = 0, spare = 0;
    SrvStation st;

    void SetUp() override
    {
        port = KELD_TEST_FREE_PORT();
        ASSERT_NE(port, 0);
        ASSERT_EQ(MPR_INIT_EXT(MPR_INIT_F_SERVER, port), 1);
        // gMPRSYS is read only once the start has returned 1. A fatal failure here skips the test
        // body, but TearDown still runs, possibly with a station that was never opened.
        ASSERT_NE(gMPRSYS->shared.server, nullptr);
        deck = MPR_DEVICE_CREATE(TEST_PSTR("Deck"), kTestKind, 0);
        spare = MPR_DEVICE_CREATE(TEST_PSTR("Spare"), MPR_KIND_SIMULATION, 0);
        ASSERT_NE(deck, 0u);
        ASSERT_NE(spare, 0u);
        ASSERT_TRUE(st.open(port));
    }
    void TearDown() override
    {
        st.close();
        // The tick clock is shared by the whole process. Without this, the status pace test would
        // leave it frozen for the tests that follow, and TearDown runs even when an assertion
        // ended the body early.
        PLAT_TICKS_FIX(0, 0);
    }
};

TEST_F(MprServer, ListsPlayersAndSubscribesOncePerPipe)
{
    std::vector<uint8_t> got;
    // Three bytes list players; exactly two with 1 list emulators (none here).
    st.send(MPR_MSG_LIST, {0, 1, 0});
    ASSERT_TRUE(st.take(MPR_MSG_LIST_REPLY, got));
    // Entries are 76 bytes in order of creation: name at 0, id at 64, kind at 72. The second
    // entry's id is therefore at 76 + 64 = 140.
    ASSERT_EQ(got.size(), 2 * MPR_DEVICE_ENTRY_SIZE);
    EXPECT_EQ(STR_TEXT(got.data()), "Deck");
    EXPECT_EQ(CORE_GET_BE32(&got[64]), deck);
    EXPECT_EQ(CORE_GET_BE16(&got[72]), kTestKind);
    EXPECT_EQ(CORE_GET_BE32(&got[76 + 64]), spare);
    st.send(MPR_MSG_LIST, {0, 1});
    ASSERT_TRUE(st.take(MPR_MSG_LIST_REPLY, got));
    EXPECT_TRUE(got.empty());

    // An unknown player: an empty reply and no subscriber.
    st.send(MPR_MSG_SUBSCRIBE, mprEntry(999));
    ASSERT_TRUE(st.take(MPR_MSG_SUBSCRIBED, got));
    EXPECT_TRUE(got.empty());
    // A wrong size neither.
    std::vector<uint8_t> shortEntry = mprEntry(deck);
    // The player exists, so the missing byte is the one reason left for the empty reply.
    shortEntry.pop_back();
    st.send(MPR_MSG_SUBSCRIBE, shortEntry);
    ASSERT_TRUE(st.take(MPR_MSG_SUBSCRIBED, got));
    EXPECT_TRUE(got.empty());
    EXPECT_EQ(_MPR_SRV_SUBSCRIBER_COUNT(deck), 0u);

    // The description and the status, big-endian; a second subscription
    // from the same pipe is answered without a second subscriber.
    for (int i = 0; i < 2; i++) {
        st.send(MPR_MSG_SUBSCRIBE, mprEntry(deck));
        ASSERT_TRUE(st.take(MPR_MSG_SUBSCRIBED, got));
        ASSERT_EQ(got.size(), MPR_SUBSCRIPTION_SIZE);
        // The reply is the description with the status right behind it. Both carry the player's
        // id, so reading it at each place also proves where the status begins.
        EXPECT_EQ(CORE_GET_BE32(&got[offsetof(MPR_DESCRIPTION, deviceId)]), deck);
        EXPECT_EQ(CORE_GET_BE32(&got[sizeof(MPR_DESCRIPTION)]), deck);
        EXPECT_EQ(_MPR_SRV_SUBSCRIBER_COUNT(deck), 1u);
    }
    EXPECT_NE(TEST_FILED_MESSAGES().find("Remote Alias Subscribed"), std::string::npos);

    st.send(MPR_MSG_UNSUBSCRIBE, mprEntry(deck));
    ASSERT_TRUE(st.take(MPR_MSG_UNSUBSCRIBED, got));
    EXPECT_EQ(_MPR_SRV_SUBSCRIBER_COUNT(deck), 0u);
    st.send(MPR_MSG_UNSUBSCRIBE, mprEntry(999));   // always answered
    ASSERT_TRUE(st.take(MPR_MSG_UNSUBSCRIBED, got));
}

TEST_F(MprServer, AStopIsAcknowledgedAtOnceAndCompletedWhenItEnds)
{
    // kKeep holds the command in the player, which lets the acknowledgement and the completion be
    // seen apart. A command that ended by itself could deliver both before the check that no
    // completion has come.
    gTestKind.mode = kKeep;
    const std::vector<uint8_t> stop = mprRequest(deck, MPR_CMD_STOP);
    st.send(MPR_MSG_COMMAND, stop);
    std::vector<uint8_t> got;
    ASSERT_TRUE(st.take(MPR_MSG_COMMAND, got));
    EXPECT_EQ(got, stop);
    // The acknowledgement does not prove that the player has the command yet, so the test pumps
    // until it arrives before reading reached[0].
    ASSERT_TRUE(st.pump([&] { return !gTestKind.reached.empty(); }));
    EXPECT_EQ(gTestKind.reached[0].command, MPR_CMD_STOP);
    EXPECT_EQ(st.count(MPR_MSG_COMPLETION), 0u);

    // Ends the held Stop by hand with result 0 and clip reference 5, the two values expected back
    // in the completion. No data is given, so the completion is a bare request head.
    ASSERT_EQ(_MPR_DEV_CONTROL_END(mprPlayer(deck), 0, 5, nullptr, 0), 1);
    ASSERT_TRUE(st.take(MPR_MSG_COMPLETION, got));
    ASSERT_EQ(got.size(), MPR_REQ_HEAD);
    EXPECT_EQ(CORE_GET_BE32(&got[MPR_REQ_RESULT]), 0u);
    EXPECT_EQ(CORE_GET_BE32(&got[MPR_REQ_CLIPREF]), 5u);
    EXPECT_EQ(CORE_GET_BE32(&got[MPR_REQ_SEQUENCE]), 7u);
    // The sender's words come back untouched.
    EXPECT_EQ(CORE_GET_BE32(&got[MPR_REQ_HOOK]), 0xDEADBEEFu);
    EXPECT_EQ(CORE_GET_BE32(&got[MPR_REQ_CONTEXT]), 0x12345678u);
}

TEST_F(MprServer, CommandsOfTheWrongSizeOrRefusedGetTheirCompletionAtOnce)
{
    struct Case {
        const char *what;
        std::vector<uint8_t> bytes;
        size_t completion;   // its size: 0 empty, 76 refused with -328
    };
    std::vector<uint8_t> beyond = mprRequest(deck, MPR_CMD_GOTO, 0);
    // The request was built with no data, and now its size field claims a whole position. The
    // server has to compare the claim with the bytes that really came before it reads them.
    CORE_PUT_BE32(&beyond[MPR_REQ_SIZE], sizeof(MPR_POSITION));   // N past the message's end
    // The first three are malformed and get an empty completion. The last is well formed but names
    // no player, so the whole head comes back with the refusal in it.
    const Case cases[] = {
        {"75 bytes", mprRequest(deck, MPR_CMD_STOP, 0, MPR_REQ_HEAD - 1), 0},
        {"N beyond the message", beyond, 0},
        {"N too small for Goto", mprRequest(deck, MPR_CMD_GOTO, 4), 0},
        {"an unknown player", mprRequest(999, MPR_CMD_STOP), MPR_REQ_HEAD},
    };
    for (const Case &c : cases) {
        st.send(MPR_MSG_COMMAND, c.bytes);
        std::vector<uint8_t> got;
        ASSERT_TRUE(st.take(MPR_MSG_COMPLETION, got)) << c.what;
        ASSERT_EQ(got.size(), c.completion) << c.what;
        if (c.completion) {
            // Results travel as unsigned big-endian words, so the cast restores the sign: -328
            // arrives as 0xFFFFFEB8.
            EXPECT_EQ(int32_t(CORE_GET_BE32(&got[MPR_REQ_RESULT])), MPR_ERR_SERVER_REFUSED) << c.what;
            EXPECT_EQ(CORE_GET_BE32(&got[MPR_REQ_SIZE]), 0u) << c.what;
        }
    }
    // Checked after all the cases: neither a malformed nor a refused command may get as far as the
    // player.
    EXPECT_TRUE(gTestKind.reached.empty());
    const std::string log = TEST_FILED_MESSAGES();
    EXPECT_NE(log.find("Datasize Incorrect"), std::string::npos) << log;
}

TEST_F(MprServer, ACommandCarriesItsDataAndItsCompletionsData)
{
    // Goto with a position, then a list of clips coming back whole.
    std::vector<uint8_t> go = mprRequest(deck, MPR_CMD_GOTO, sizeof(MPR_POSITION));
    MPR_POSITION pos{MPR_POS_F_POSITION, 0, 0, mprTc(0, 0, 10, 0), 0};
    // Swapped in place before the copy, as the wire is big-endian. The position is later compared
    // in host order, which shows that the server swapped it back.
    MPR_SWIXEL_POSITION(&pos);
    memcpy(&go[MPR_REQ_DATA], &pos, sizeof pos);
    st.send(MPR_MSG_COMMAND, go);
    std::vector<uint8_t> got;
    ASSERT_TRUE(st.take(MPR_MSG_COMPLETION, got));
    ASSERT_FALSE(gTestKind.reached.empty());
    EXPECT_EQ(gTestKind.reached.back().position, mprTc(0, 0, 10, 0));

    gTestKind.features = MPR_FEAT_CLIP_CHOOSER;
    MPR_CLIPSPEC a{}, b{};
    STR_C2P("Alpha", a.name);
    STR_C2P("Beta", b.name);
    a.flags = b.flags = MPR_CLIP_F_NAME;
    gTestKind.clips = {a, b};
    st.send(MPR_MSG_COMMAND, mprRequest(deck, MPR_CMD_LIST_CLIPS, 2));
    ASSERT_TRUE(st.take(MPR_MSG_COMPLETION, got));
    // Two bytes of data went out and two whole clip specifications come back, so the completion is
    // sized by its own data and not by the request's.
    ASSERT_EQ(got.size(), MPR_REQ_HEAD + 2 * sizeof(MPR_CLIPSPEC));
    EXPECT_EQ(CORE_GET_BE32(&got[MPR_REQ_SIZE]), 2 * sizeof(MPR_CLIPSPEC));
    // A specification starts with its four-byte flags, so the name is at offset 4. The flags of
    // the second one are read a full sizeof(MPR_CLIPSPEC) further on.
    EXPECT_EQ(STR_TEXT(&got[MPR_REQ_DATA + 4]), "Alpha");
    EXPECT_EQ(CORE_GET_BE32(&got[MPR_REQ_DATA + sizeof(MPR_CLIPSPEC)]), MPR_CLIP_F_NAME);
}

TEST_F(MprServer, AClipDataFlagCountsOnlyForOpenPlay)
{
    // Keeping the command leaves d->current in place, so the test can look at the specification as
    // the server stored it.
    gTestKind.mode = kKeep;
    MPR_CLIPSPEC c{};
    c.flags = MPR_CLIP_F_NAME | MPR_CLIP_F_DATA;
    c.material[1] = 0x41414141;   // a word from the wire, never a block here
    STR_C2P("Take", c.name);
    // The swap is done on a copy, which then serves both commands. The same flag and the same word
    // are thus dropped for Modify Clip and honoured for Open Play.
    MPR_CLIPSPEC wire = c;
    MPR_CLIPSPEC_SWIXEL(&wire);
    std::vector<uint8_t> modify = mprRequest(deck, MPR_CMD_MODIFY_CLIP, sizeof wire);
    memcpy(&modify[MPR_REQ_DATA], &wire, sizeof wire);
    st.send(MPR_MSG_COMMAND, modify);
    std::vector<uint8_t> got;
    ASSERT_TRUE(st.take(MPR_MSG_COMMAND, got));
    MPR_DEVICE *d = mprPlayer(deck);
    ASSERT_TRUE(st.pump([&] { return d->current != nullptr; }));
    // Both the flag and the word must be cleared. If 0x41414141 stayed in material[1], later code
    // could take it for a handle to a data block.
    EXPECT_EQ(d->current->spec.flags & MPR_CLIP_F_DATA, 0u);
    EXPECT_EQ(d->current->spec.material[1], 0u);
    // The kept Modify Clip has to end first, so that Open Play can become the current command
    // awaited below.
    _MPR_DEV_CONTROL_END(d, 0, 0, nullptr, 0);
    ASSERT_TRUE(st.take(MPR_MSG_COMPLETION, got));

    // Open Play takes the bytes after the request as the clip's data.
    std::vector<uint8_t> open = mprRequest(deck, MPR_CMD_OPEN_PLAY, sizeof wire);
    memcpy(&open[MPR_REQ_DATA], &wire, sizeof wire);
    const char extra[] = "clip bytes";
    // sizeof counts the terminating zero, so 11 bytes follow the request and the block can be
    // compared as a C string.
    open.insert(open.end(), extra, extra + sizeof extra);
    st.send(MPR_MSG_COMMAND, open);
    ASSERT_TRUE(st.pump([&] { return d->current && d->current->command == MPR_CMD_OPEN_PLAY; }));
    // The server has replaced the word from the wire with the handle of a block holding the extra
    // bytes.
    uint32_t handle = d->current->spec.material[1];
    uint32_t size = 0;
    const void *block = KELD_MATERIAL_DATA_GET(handle, &size);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(size, sizeof extra);
    EXPECT_STREQ(static_cast<const char *>(block), extra);
    // The test releases the block itself, since it leaves the kept Open Play without an end.
    KELD_MATERIAL_DATA_DISPOSE(&handle);
}

TEST_F(MprServer, AMovingPlayerPushesAtMostOneStatusPer4Ticks)
{
    std::vector<uint8_t> got;
    st.send(MPR_MSG_SUBSCRIBE, mprEntry(deck));
    ASSERT_TRUE(st.take(MPR_MSG_SUBSCRIBED, got));
    uint32_t ticks = 100000;
    // With the clock fixed, time moves only when the test moves it, so the number of pushes does
    // not depend on the machine's speed.
    PLAT_TICKS_FIX(1, ticks);
    MPR_DEVICE *d = mprPlayer(deck);
    st.heard.clear();
    constexpr uint32_t kTicks = 16;
    // The status changes on each of 16 ticks, with positions 1 to 16. The second idle pass within
    // a tick gives the server a chance to push twice, which the limit must prevent.
    for (uint32_t t = 0; t < kTicks; t++) {
        PLAT_TICKS_FIX(1, ++ticks);
        d->status.position = t + 1;
        _MPR_BROADCAST_STATUS(d);
        _MPR_IDLE(0);
        _MPR_IDLE(0);
    }
    // The change marked last goes with the next push, carrying the latest position.
    PLAT_TICKS_FIX(1, ticks += MPR_SRV_PUSH_TICKS);
    _MPR_IDLE(0);
    // Waiting for position 16 makes sure the last push has arrived before the count, which could
    // otherwise pass merely because messages were still under way.
    ASSERT_TRUE(st.pump([&] {
        for (const SrvHeard &h : st.heard)
            if (h.type == MPR_MSG_STATUS && CORE_GET_BE32(&h.data[offsetof(MPR_STATUS, position)]) == kTicks)
                return true;
        return false;
    }));
    // 16 / 4 + 1 = 5 pushes at most: one for each full interval and one for the change left over.
    EXPECT_LE(st.count(MPR_MSG_STATUS), kTicks / MPR_SRV_PUSH_TICKS + 1);
}

TEST_F(MprServer, APipeHoldsAtMost64CommandsInFlight)
{
    gTestKind.mode = kKeep;
    // The <= is deliberate: it sends one command more than the limit. As kKeep lets none of them
    // end, the first completion heard must be the refusal.
    for (uint32_t i = 0; i <= MPR_SRV_PIPE_COMMANDS; i++) st.send(MPR_MSG_COMMAND, mprRequest(deck, MPR_CMD_PLAY, 4));
    std::vector<uint8_t> got;
    ASSERT_TRUE(st.take(MPR_MSG_COMPLETION, got));
    EXPECT_EQ(int32_t(CORE_GET_BE32(&got[MPR_REQ_RESULT])), MPR_ERR_SERVER_REFUSED);
    EXPECT_EQ(st.count(MPR_MSG_COMMAND), size_t(MPR_SRV_PIPE_COMMANDS)) << "the 65th is not acknowledged";
    // One ends: the next is taken again.
    ASSERT_EQ(_MPR_DEV_CONTROL_END(mprPlayer(deck), 0, 0, nullptr, 0), 1);
    ASSERT_TRUE(st.take(MPR_MSG_COMPLETION, got));
    EXPECT_EQ(int32_t(CORE_GET_BE32(&got[MPR_REQ_RESULT])), MPR_OK);
    // Drops the 64 earlier acknowledgements, so the take below can be satisfied only by the new
    // command's.
    st.heard.clear();
    st.send(MPR_MSG_COMMAND, mprRequest(deck, MPR_CMD_PLAY, 4));
    ASSERT_TRUE(st.take(MPR_MSG_COMMAND, got));
}

TEST_F(MprServer, ARemovedPlayerPushesItsLastStatusAndLosesItsSubscribers)
{
    std::vector<uint8_t> got;
    st.send(MPR_MSG_SUBSCRIBE, mprEntry(spare));
    ASSERT_TRUE(st.take(MPR_MSG_SUBSCRIBED, got));
    st.heard.clear();
    ASSERT_EQ(MPR_DEVICE_REMOVE(spare), 1);
    // The count is already zero before any pumping, yet the status still arrives. Removal
    // therefore has to send the last status before it drops the subscribers.
    EXPECT_EQ(_MPR_SRV_SUBSCRIBER_COUNT(spare), 0u);
    ASSERT_TRUE(st.take(MPR_MSG_STATUS, got));
    EXPECT_EQ(CORE_GET_BE32(&got[0]), spare);
    EXPECT_NE(CORE_GET_BE32(&got[offsetof(MPR_STATUS, deviceState)]) & MPR_DS_REMOVED, 0u);
}

TEST_F(MprServer, AClosedPipeLosesItsSubscriptions)
{
    std::vector<uint8_t> got;
    for (uint32_t id : {deck, spare}) {
        st.send(MPR_MSG_SUBSCRIBE, mprEntry(id));
        ASSERT_TRUE(st.take(MPR_MSG_SUBSCRIBED, got));
        // A refused subscription is answered too, but with an empty reply. The size proves that
        // both were really made.
        ASSERT_EQ(got.size(), MPR_SUBSCRIPTION_SIZE);
    }
    EXPECT_EQ(_MPR_SRV_SUBSCRIBER_COUNT(deck) + _MPR_SRV_SUBSCRIBER_COUNT(spare), 2u);
    st.close();
    // The server learns of the closed pipe while it is pumped, so the count is awaited and not
    // read at once. TearDown closes the station a second time, which close() has to allow.
    ASSERT_TRUE(st.pump([&] { return _MPR_SRV_SUBSCRIBER_COUNT(deck) + _MPR_SRV_SUBSCRIBER_COUNT(spare) == 0; }));
    EXPECT_NE(TEST_FILED_MESSAGES().find("Remote Alias Disconnected"), std::string::npos);
}

}  // namespace

namespace {

// The ":" path of a file of the folder.
std::string colonPath(const std::string &dir, const char *name)
{
    CP_FSSPEC spec{};
    // EXPECT and not ASSERT, because a fatal assertion cannot be used in a function that returns a
    // value.
    EXPECT_EQ(TEST_PATH_SPEC(dir + "/" + name, &spec), 1);
    // A Pascal string: one length byte and up to 255 characters.
    uint8_t path[256];
    EXPECT_EQ(FT_FSSpec2PATHNAME(&spec, path), 0);
    return STR_TEXT(path);
}

TEST(MprServerRoots, AClipFromAnotherStationNamesOnlyFilesInsideTheMediaRoots)
{
    MprWorld world;
    const std::string media = world.dir + "/media";
    ASSERT_EQ(mkdir(media.c_str(), 0700), 0);
    // Neither file is created, so the cases turn on the paths alone and not on what the disk
    // holds.
    const std::string inside = colonPath(media, "take.mov"), outside = colonPath(world.dir, "secret");
    // Cutting the file name keeps the colon at the end, so a path ending in ":media:take.mov"
    // gives a root ending in ":media:".
    const std::string root = inside.substr(0, inside.size() - strlen("take.mov"));
    TEST_WRITE_FILE(world.file("MPR Media Roots"), std::vector<uint8_t>(root.begin(), root.end()));
    const uint16_t port = KELD_TEST_FREE_PORT();
    ASSERT_EQ(MPR_INIT_EXT(MPR_INIT_F_SERVER, port), 1);
    const uint32_t deck = MPR_DEVICE_CREATE(TEST_PSTR("Deck"), kTestKind, 0);
    SrvStation st;
    ASSERT_TRUE(st.open(port));
    // A material's specification names the folder by its path and the file by its name.
    const std::string folder = root.substr(0, root.size() - 1);
    // Refused are a path outside the root, a relative one, an empty file name and a double colon,
    // which climbs one folder. The double colon can be in the path itself, as in root + ":x", or
    // appear when folder and ":secret" are joined. A plain prefix comparison would let both
    // through.
    struct Case {
        std::string path;
        int32_t result;
        const char *name = "take";
    } cases[] = {{inside, MPR_OK}, {outside, MPR_ERR_CLIP_NOT_FOUND}, {root + ":x", MPR_ERR_CLIP_NOT_FOUND},
                 {":take.mov", MPR_ERR_CLIP_NOT_FOUND}, {folder, MPR_OK, "take.mov"},
                 {folder, MPR_ERR_CLIP_NOT_FOUND, ":secret"}, {folder, MPR_ERR_CLIP_NOT_FOUND, ""},
                 {outside.substr(0, outside.size() - strlen(":secret")), MPR_ERR_CLIP_NOT_FOUND, "secret"}};
    for (const Case &c : cases) {
        MPR_CLIPSPEC spec{};
        spec.flags = MPR_CLIP_F_NAME | MPR_CLIP_F_PATH;
        STR_C2P(c.name, spec.name);
        STR_SET_TEXT(spec.path, c.path, 255);
        MPR_CLIPSPEC_SWIXEL(&spec);
        std::vector<uint8_t> open = mprRequest(deck, MPR_CMD_OPEN_PLAY, sizeof spec);
        memcpy(&open[MPR_REQ_DATA], &spec, sizeof spec);
        // Cleared for each case, so that an earlier accepted clip cannot hide a refused one that
        // reached the player.
        gTestKind.reached.clear();
        st.send(MPR_MSG_COMMAND, open);
        std::vector<uint8_t> got;
        ASSERT_TRUE(st.take(MPR_MSG_COMPLETION, got)) << c.path;
        EXPECT_EQ(int32_t(CORE_GET_BE32(&got[MPR_REQ_RESULT])), c.result) << c.path;
        // Acceptance and arrival must agree: a refused path is stopped in the server before the
        // player sees the command.
        EXPECT_EQ(gTestKind.reached.empty(), c.result != MPR_OK) << c.path;
    }
}

}  // namespace
