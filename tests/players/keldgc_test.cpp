// The graphics-server link and player kind 11 against a graphics server
// this test stands in for: a server of this process on a free loopback
// port that answers the command packets as the server does and serves its
// table of graphics files through the remote-database engine, on pinned
// ticks and a clock the test moves.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "app/keld_child.h"
#include "comm/client.h"
#include "comm/loopback.h"
#include "comm/pipe.h"
#include "comm/server.h"
#include "core/async.h"
#include "core/byteorder.h"
#include "core/files.h"
#include "core/memory.h"
#include "core/resources.h"
#include "core/strings.h"
#include "core/timers.h"
#include "db/base.h"
#include "db/clsserver.h"
#include "db/cursops.h"
#include "db/cursor.h"
#include "db/job.h"
#include "db/tabledef.h"
#include "mpr_station.h"
#include "mpr_world.h"
#include "platform/ticks.h"
#include "players/keldgc.h"
#include "players/mpralias.h"
#include "players/mprkinds.h"

namespace keldgc_test {

// Plays both ends of the link: server callbacks put arriving packets in heard and answer them, and
// the replies come back through the connection's hook as entries in events. pump() gives both
// ends, the database jobs and the transport their turns until a condition holds, so a test queues
// commands, pumps, then compares the two lists by position. Test time moves only through
// advance(), which lets a test stand just before or just after a time limit. The first three tests
// drive a bare connection, the other two go through the player layer, the last with a station in a
// process of its own.
constexpr uint32_t kTicksPerSecond = 60;
// The first successful load gets 100, the next 101 and so on. As no handle given out is 0, a first
// word of 0 in a packet means that its file has no handle.
constexpr uint32_t kFirstHandle = 100;
// Sent with a failed reply. It differs from the file numbers in use when a load fails, so the test
// can tell that the event carries the file's number (3) and not this value.
constexpr uint32_t kFailValue = 7;
constexpr uint32_t kPlayer = 11;

// What the stand-in heard: the packet's code and its 68 bytes.
struct GcHeard {
    uint32_t code;
    std::vector<uint8_t> bytes;
    // Reads a length-prefixed string at an offset. Load and open packets hold the name at 0; a
    // make packet holds the handle first, so its name is read at 4.
    std::string name(uint32_t at = 0) const { return STR_TEXT(bytes.data() + at); }
    uint32_t word(uint32_t at = 0) const { return CORE_GET_BE32(bytes.data() + at); }
};

// One call of the connection's hook. For load events and a missing reply the value is the caller's
// file number, not the server's handle; for status and position reports it is what the server
// sent.
struct GcEvent {
    int32_t event;
    uint32_t value;
};

int32_t admitAll(CLS_PIPE *, uint32_t, uint32_t, uint16_t) { return 1; }

uint32_t gClockSeconds;
// Rebuilds the time from a fixed day on each call and adds gClockSeconds, so the time between two
// readings is exactly what the test added between them.
uint32_t testClock(CPT *out, uint8_t, uint32_t, uintptr_t)
{
    CPT t{};
    t.day = 117320 + 40000;
    CPT_ADD_SECONDS(&t, gClockSeconds);
    *out = t;
    return 0;
}

// Owns the connection for the length of a test body. Its destructor also runs when an ASSERT
// leaves the body early, and before TearDown, so the connection is closed while the server still
// exists.
struct Link {
    KELD_GC_CONNECTION *c = nullptr;
    ~Link() { KELD_GC_KILL(&c); }
    void idle() { KELD_GC_IDLE(c); }
};

// The server callbacks find their fixture through the user word, which carries this. The
// connection's hook is registered with 0 there, so events has to be static and SetUp must clear
// what the test before it left.
class KeldGc : public ::testing::Test {
protected:
    MprWorld world;
    CLS_SERVER *server = nullptr;
    NTM_BASE *base = nullptr;
    uint16_t port = 0;
    uint32_t ticks = 500000;
    // Counts the loads that were given a handle. Failed and unanswered loads leave it alone, so
    // they take no number out of the sequence.
    uint32_t loads = 0;
    bool answerLoads = true;        // false: a load gets no reply
    std::vector<GcHeard> heard;
    // Grows with each open packet, also after a reconnect, and entries are not taken out when a
    // pipe drops. pipes[0] is therefore the first connection throughout a test.
    std::vector<CLS_PIPE *> pipes;  // those that sent an open packet
    static inline std::vector<GcEvent> events;

    static void onData(uintptr_t user, uint32_t type, void *data, uint32_t size, CLS_PIPE *pipe)
    {
        auto *self = reinterpret_cast<KeldGc *>(user);
        // The remote-database engine sees each message first. When it claims one, this function
        // leaves at once and must not dispose the data; what it declines is disposed below,
        // whether or not it was recorded.
        if (NTM_CLS_SERVER_DATA(self->server, type, data, size, pipe)) return;
        const auto *b = static_cast<const uint8_t *>(data);
        if (size == KELD_GC_PACKET_SIZE) {
            // The packet is recorded before it is answered, so a test that sees the reply's event
            // also finds the packet. answer() gets a reference into heard and must add nothing to
            // that vector, since growth would leave the reference dangling.
            self->heard.push_back({type, std::vector<uint8_t>(b, b + size)});
            self->answer(type, pipe, self->heard.back());
        }
        MEM_DISPOSE_PTR(&data);
    }
    static void onStatus(CLS_PIPE *pipe, uint16_t code, uintptr_t) { NTM_CLS_SERVER_STATUS(pipe, code); }
    void send(CLS_PIPE *pipe, uint32_t type, uint32_t value)
    {
        // Each reply has the same shape: the reply code travels as the message type and the data
        // is one big-endian word, whose meaning depends on the code (a handle, a state, a
        // position).
        uint8_t v[4];
        CORE_PUT_BE32(v, value);
        CLS_SERVER_SEND(server, pipe, v, type, 4);
    }
    // As the graphics server: a load gets a new handle, a file named
    // "bad..." fails; everything else is done.
    void answer(uint32_t code, CLS_PIPE *pipe, const GcHeard &h)
    {
        // An open packet is noted here and then falls through to the last line, which answers it
        // with a done reply of 0 like the other commands.
        if (code == KELD_GC_PACK_OPEN) pipes.push_back(pipe);
        if (code == KELD_GC_PACK_LOAD) {
            // Leaving without a reply keeps the packet in flight on the connection, which is how
            // the tests reach the queueing and time-limit paths. A test may still answer later by
            // calling send() itself.
            if (!answerLoads) return;
            // rfind with position 0 can match only at the start, so this is a prefix test: "bad
            // file" fails to load, while "not bad" would get a handle.
            if (h.name().rfind("bad", 0) == 0) return send(pipe, KELD_GC_SRV_FAILED, kFailValue);
            return send(pipe, KELD_GC_SRV_DONE, kFirstHandle + loads++);
        }
        send(pipe, KELD_GC_SRV_DONE, 0);
    }
    static void hook(KELD_GC_CONNECTION *, int32_t event, uint32_t value, uintptr_t) { events.push_back({event, value}); }

    void SetUp() override
    {
        events.clear();
        gClockSeconds = 0;
        // Ticks and clock are both pinned before the server and any connection exist, so times
        // noted by those can later be compared with times that advance() sets.
        PLAT_TICKS_FIX(1, ticks);
        CP_ASYNC_CLOCK_SET_SOURCE(testClock, 0);
        CP_TIMERS_IDLE();
        ASSERT_TRUE(CLS_INIT());
        NTM_CLS_INSTALL();
        NTM_CLS_SERVER_SET_ADMISSION(admitAll);
        // The base is made and mounted before the server takes connections, so a client that asks
        // for the table finds its two rows. The player tests expect these out points, 250 and 75,
        // in the clip list.
        base = filesBase({{"Opener", 250}, {"Lower Third", 75}});
        ASSERT_NE(base, nullptr);
        port = TEST_LOOPBACK_FREE_PORT(SOCK_STREAM);
        ASSERT_NE(port, 0);
        CLS_SERVER_SETTINGS s{};
        s.transports = CLS_SERVER_T_TCPIP;
        s.tcpPipes = 4;
        s.tcpPort = int16_t(port);
        server = CLS_SERVER_INIT(&s, onData, nullptr, onStatus, nullptr, reinterpret_cast<uintptr_t>(this));
        ASSERT_NE(server, nullptr);
    }
    void TearDown() override
    {
        // Goes from the users down to what they use: the player layer, leftover cursors, leftover
        // clients, the server, then the base its table lives in. The real clock and ticks come
        // back last because they are process-wide and the next test must not inherit them.
        MPR_KILL();
        while (gCURSORS) {
            // Each round takes the list's head again, so the loop ends only because disposing a
            // cursor takes it off the list. The call gets the address of a local copy, not of the
            // global head.
            NTM_CURS *c = gCURSORS;
            NTM_CURS_DISPOSE(&c);
        }
        while (gCLSC) CLS_CLIENT_KILL(gCLSC);
        // gtest runs TearDown even when an ASSERT in SetUp has failed, so the server may not have
        // been created.
        if (server) CLS_SERVER_KILL(server);
        NTM_BASE_KILL(&base);
        CP_ASYNC_CLOCK_SET_SOURCE(nullptr, 0);
        PLAT_TICKS_FIX(0, 0);
        TEST_FILED_MESSAGES();
    }

    // The server's base 'GSDB' with its files (name, out point) in 'GS_9'.
    NTM_BASE *filesBase(const std::vector<std::pair<const char *, uint32_t>> &files)
    {
        const std::string dir = TEST_TEMP_DIR("keldgc");
        CP_FSSPEC parent{};
        if (FT_PATH_TO_SPEC(dir.c_str(), &parent, 1) != 0) return nullptr;
        NTM_BASE *b = NTM_BASE_NEW(&parent, TEST_PSTR("Graphics"), KELD_GC_BASE);
        // The row of zeros ends the list; no count is passed along with it.
        const NTM_TABLE_FIELD_DEF f[] = {
            {KELD_GC_TABLE, KELD_GC_FIELD_NAME, "Name", NTM_TYPE_STR63, 0, 0},
            {KELD_GC_TABLE, KELD_GC_FIELD_OUT, "Out", NTM_TYPE_ULONG, 0, 0},
            {0, 0, nullptr, 0, 0, 0},
        };
        // The order inside the condition matters: a null base stops it, the table is defined next,
        // and only a base that has its table is mounted.
        if (!b || !NTM_BASE_TABLE_UP(b, KELD_GC_TABLE, "GS_9", f, 0, "graphics files") || !NTM_BASE_MOUNT(b))
            return nullptr;
        NTM_CURS *c = NTM_CURS_NEW(KELD_GC_BASE, KELD_GC_TABLE, NTM_CURS_F_RAW, nullptr, nullptr, 0);
        // One selection row is created for each file, and the loop below fills the rows by index.
        // A failure here leaves ok false, so the loop and the insert are passed over.
        bool ok = c && NTM_CURS_SELECTION_CREATE(c, uint32_t(files.size()), 1);
        for (uint32_t i = 0; ok && i < files.size(); i++) {
            uint8_t name[64];
            STR_C2P(files[i].first, name);
            // The size covers the length byte and the characters: "Opener" is stored as 7 bytes.
            // The 64-byte buffer fits the field's limit of 63 characters plus that byte.
            NTM_CURS_FIELD_SET_EXTENDED(c, 1, KELD_GC_FIELD_NAME, i, name, name[0] + 1u, 0);
            NTM_CURS_FIELD_SET_BY_VAL(c, 1, KELD_GC_FIELD_OUT, i, files[i].second);
        }
        ok = ok && NTM_CURS_SELECTION_INSERT(c, 1) == 1;
        // The cursor is disposed on success and on failure alike, before the result is decided; it
        // was needed only to put the rows in.
        NTM_CURS_DISPOSE(&c);
        return ok ? b : nullptr;
    }
    std::vector<uint8_t> prefs(const char *client = "Studio A") const
    {
        std::vector<uint8_t> p(KELD_GC_PREFS_SIZE);
        // The defaults fill the whole block first; the name and address are then written over
        // them. The other way round the defaults would wipe both out.
        KELD_GC_INIT_PREF(p.data());
        STR_C2P(client, p.data() + KELD_GC_PREFS_NAME);
        const CLS_ADR a = mprLoopback(port);
        CLS_ADR_TO_STORED(&a, p.data() + KELD_GC_PREFS_ADDRESS);
        return p;
    }
    // Ticks and the clock move together.
    void advance(uint32_t seconds)
    {
        // The assignment inside the call moves the fixture's own count too, so successive calls
        // add up: advance(3) adds 180 ticks and 3 clock seconds. Timers run only after both have
        // moved, so they never see one ahead of the other.
        PLAT_TICKS_FIX(1, ticks += seconds * kTicksPerSecond);
        gClockSeconds += seconds;
        CP_TIMERS_IDLE();
    }
    bool pump(const std::function<bool()> &done, const std::function<void()> &idle, double seconds = 10)
    {
        // The deadline is measured with PLAT_SECONDS and not with the fixture's ticks or clock, as
        // those stand still while pump() runs. The condition is tested before the deadline and
        // before any work, so one that already holds returns true without a round.
        const double end = PLAT_SECONDS() + seconds;
        while (!done()) {
            if (PLAT_SECONDS() > end) return false;
            idle();
            CLS_SERVER_IDLE(server);
            _NTM_JOB_IDLE_ALL(base);
            _OT_IDLE(0);
            _CLS_WAIT(1);
        }
        return true;
    }
    // A connection to the stand-in with its open packet answered.
    bool opened(Link &l)
    {
        const std::vector<uint8_t> p = prefs();
        l.c = KELD_GC_NEW(p.data(), hook, 0);
        // has() searches the events from the start, so this wait means something only while no
        // earlier open is on record. SetUp's clearing provides that for one call in each test.
        return l.c && pump([] { return has(KELD_GC_EV_OPEN_DONE); }, [&] { l.idle(); });
    }
    // A few rounds with nothing expected.
    void settle(const std::function<void()> &idle)
    {
        // Used to show that something does not happen: 30 rounds give a wrong packet or event the
        // chance to appear. Test time stands still meanwhile, so nothing becomes due because of
        // the wait itself.
        for (int i = 0; i < 30; i++) {
            idle();
            CLS_SERVER_IDLE(server);
            _NTM_JOB_IDLE_ALL(base);
            _OT_IDLE(0);
            _CLS_WAIT(1);
        }
    }
    // Static, so that lambdas without a capture can call it as a condition for pump().
    static bool has(int32_t event)
    {
        for (const GcEvent &e : events)
            if (e.event == event) return true;
        return false;
    }
    size_t heardOf(uint32_t code) const
    {
        size_t n = 0;
        for (const GcHeard &h : heard) n += h.code == code;
        return n;
    }
};

TEST_F(KeldGc, OpensWithItsClientNameAndSendsOnePacketAtATime)
{
    Link l;
    ASSERT_TRUE(opened(l));
    auto idle = [&] { l.idle(); };
    ASSERT_EQ(heard.size(), 1u);
    // The link above did not need the resources, because prefs() writes its own client name over
    // the default. They are loaded for the check of the default name that follows.
    ASSERT_EQ(CP_RES_LOAD_FOLDER(TEST_DATA_DIR "/../../resources"), 1);
    std::vector<uint8_t> defaults(KELD_GC_PREFS_SIZE);
    ASSERT_EQ(KELD_GC_INIT_PREF(defaults.data()), 1);
    EXPECT_EQ(STR_TEXT(defaults.data() + KELD_GC_PREFS_NAME), "KELD Station");
    EXPECT_EQ(heard[0].code, KELD_GC_PACK_OPEN);
    EXPECT_EQ(heard[0].name(), "Studio A");

    // Two loads back to back: the second leaves only after the first's reply.
    answerLoads = false;
    ASSERT_EQ(KELD_GC_LOAD_FILE(l.c, 1, TEST_PSTR("Opener")), 1);
    ASSERT_EQ(KELD_GC_LOAD_FILE(l.c, 2, TEST_PSTR("Lower Third")), 1);
    ASSERT_TRUE(pump([&] { return heardOf(KELD_GC_PACK_LOAD) == 1; }, idle));
    settle(idle);
    EXPECT_EQ(heardOf(KELD_GC_PACK_LOAD), 1u) << "nothing more while a packet is in flight";
    EXPECT_EQ(heard.back().name(), "Opener");
    // Answers the first load by hand with 555, a number answer() would not reach here. Finding 555
    // in later packets proves that the connection kept the handle from this reply.
    send(pipes[0], KELD_GC_SRV_DONE, 555);
    ASSERT_TRUE(pump([&] { return heardOf(KELD_GC_PACK_LOAD) == 2; }, idle));
    EXPECT_EQ(heard.back().name(), "Lower Third");
    ASSERT_TRUE(has(KELD_GC_EV_LOAD_DONE));
    EXPECT_EQ(events.back().value, 1u);

    // The second load gets no reply: after 120 s it is dropped with event 14.
    advance(KELD_GC_REPLY_SECONDS - 1);
    settle(idle);
    EXPECT_FALSE(has(KELD_GC_EV_NO_REPLY));
    advance(2);
    ASSERT_TRUE(pump([] { return has(KELD_GC_EV_NO_REPLY); }, idle));
    EXPECT_EQ(events.back().value, 2u);

    // A done reply with nothing in flight gives no event.
    const size_t before = events.size();
    // The second load was dropped when its time ran out, so this late reply has no packet to
    // belong to and must not be taken as the answer to a later one.
    send(pipes[0], KELD_GC_SRV_DONE, 9);
    settle(idle);
    EXPECT_EQ(events.size(), before);

    // The handle of file 1 goes with its packets; file 2 never loaded has none.
    answerLoads = true;
    const uint8_t at[8] = {0x12, 0x34, 0x56, 0x78, 0, 0, 0, 1};
    // All four commands are queued before any reply is pumped, so both packets for file 1 after
    // the play still carry its handle, the eject included.
    KELD_GC_PLAY_FILE(l.c, 1, at);
    KELD_GC_MAKE_FILE(l.c, 1, TEST_PSTR("Take 2"));
    KELD_GC_EJECT_FILE(l.c, 2);
    KELD_GC_EJECT_FILE(l.c, 1);
    // Three events exist by now (open done, load done, no reply), and the four replies make 7. The
    // stop has to wait for them, since it is the eject's reply that must have cleared the handle
    // before the stop is queued.
    ASSERT_TRUE(pump([] { return events.size() >= 7; }, idle));
    KELD_GC_STOP_FILE(l.c, 1);   // a packet takes the handle its file has when it is queued
    ASSERT_TRUE(pump([] { return events.size() >= 8; }, idle));
    ASSERT_GE(heard.size(), 8u);
    // One open, two loads and five commands make 8 packets, so the last five are play, make, eject
    // of file 2, eject of file 1 and stop, in the order they were queued.
    const GcHeard &play = heard[heard.size() - 5];
    EXPECT_EQ(play.code, KELD_GC_PACK_PLAY);
    EXPECT_EQ(play.word(0), 555u);
    EXPECT_EQ(std::vector<uint8_t>(play.bytes.begin() + 4, play.bytes.begin() + 12), std::vector<uint8_t>(at, at + 8));
    EXPECT_EQ(heard[heard.size() - 4].word(0), 555u);
    EXPECT_EQ(heard[heard.size() - 4].name(4), "Take 2");
    EXPECT_EQ(heard[heard.size() - 3].word(0), 0u) << "a file never loaded has no handle";
    EXPECT_EQ(heard[heard.size() - 2].word(0), 555u);
    EXPECT_EQ(heard.back().word(0), 0u) << "the eject freed the handle";
    std::vector<int32_t> tail;
    for (size_t i = events.size() - 5; i < events.size(); i++) tail.push_back(events[i].event);
    EXPECT_EQ(tail, (std::vector<int32_t>{KELD_GC_EV_PLAY_DONE, KELD_GC_EV_MAKE_DONE, KELD_GC_EV_EJECT_DONE,
                                          KELD_GC_EV_EJECT_DONE, KELD_GC_EV_STOP_DONE}));
}

TEST_F(KeldGc, ServerReportsAndFailuresBecomeTheirEvents)
{
    Link l;
    ASSERT_TRUE(opened(l));
    auto idle = [&] { l.idle(); };
    events.clear();
    KELD_GC_LOAD_FILE(l.c, 3, TEST_PSTR("bad file"));
    ASSERT_TRUE(pump([] { return !events.empty(); }, idle));
    EXPECT_EQ(events[0].event, KELD_GC_EV_LOAD_FAILED);
    EXPECT_EQ(events[0].value, 3u);
    // No command is waiting at this point: status and position are reports the server may send
    // unasked, and they become events without a packet in flight.
    send(pipes[0], KELD_GC_SRV_STATUS, KELD_GC_ST_PLAYING);
    send(pipes[0], KELD_GC_SRV_POSITION, 50);
    ASSERT_TRUE(pump([] { return events.size() == 3; }, idle));
    EXPECT_EQ(events[1].event, KELD_GC_EV_STATUS);
    EXPECT_EQ(events[1].value, KELD_GC_ST_PLAYING);
    EXPECT_EQ(events[2].event, KELD_GC_EV_POSITION);
    EXPECT_EQ(events[2].value, 50u);

    // The 21st loaded file gets no handle.
    for (uint32_t ref = 1; ref <= KELD_GC_HANDLES + 1; ref++) {
        const std::string name = "file " + std::to_string(ref);
        KELD_GC_LOAD_FILE(l.c, ref, TEST_PSTR(name.c_str()));
    }
    // Three earlier events plus 21 loads make 24. All 21 loads are answered as done, so it is the
    // connection that runs out of places and not the server that refuses.
    ASSERT_TRUE(pump([&] { return events.size() == 3 + KELD_GC_HANDLES + 1; }, idle));
    KELD_GC_SELECT_FILE(l.c, KELD_GC_HANDLES);
    KELD_GC_SELECT_FILE(l.c, KELD_GC_HANDLES + 1);
    ASSERT_TRUE(pump([&] { return events.size() == 3 + KELD_GC_HANDLES + 3; }, idle));
    // The failed load took no handle, so file 1 got 100 and file 20 got 119. File 21 was answered
    // with 120, but its select carries 0 because there was no place to keep it.
    EXPECT_EQ(heard[heard.size() - 2].word(0), kFirstHandle + KELD_GC_HANDLES - 1);
    EXPECT_EQ(heard.back().word(0), 0u);
}

TEST_F(KeldGc, ALostConnectionReportsOfflineAndReopensThreeSecondsLater)
{
    Link l;
    ASSERT_TRUE(opened(l));
    auto idle = [&] { l.idle(); };
    events.clear();
    // The server's side drops the pipe, so the connection has to notice the loss itself. It must
    // report the off-line state first and the loss second.
    CLS_SERVER_PIPE_DROP(server, pipes[0]);
    ASSERT_TRUE(pump([] { return has(KELD_GC_EV_LOST); }, idle));
    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(events[0].event, KELD_GC_EV_STATUS);
    EXPECT_EQ(events[0].value, KELD_GC_ST_OFFLINE);
    EXPECT_EQ(events[1].event, KELD_GC_EV_LOST);
    settle(idle);
    EXPECT_EQ(heardOf(KELD_GC_PACK_OPEN), 1u) << "no attempt before 3 s";
    // Exactly the reopen interval is enough. The new open packet carries the same client name, so
    // the connection still has its settings after the loss.
    advance(KELD_GC_REOPEN_SECONDS);
    ASSERT_TRUE(pump([&] { return heardOf(KELD_GC_PACK_OPEN) == 2; }, idle));
    EXPECT_EQ(heard.back().name(), "Studio A");
}

// Kind 11 as a player of the layer, set up through the settings command.
struct KeldGcPlayer : KeldGc {
    MPR_DEVICE *start()
    {
        MPR_KINDS_REGISTER();
        if (CP_SETREC_REGISTER(&gcMPR_DEVICE_SETREC) != 1) return nullptr;
        const std::string at = "MPR Device Setup[0].";
        return MPR_TEST_START_FROM_SETTINGS({{CP_SETREC_OP_SET, at + "kind=11"},
                                             {CP_SETREC_OP_SET, at + "deviceId=" + std::to_string(kPlayer)},
                                             {CP_SETREC_OP_SET, at + "graphicsClient=Studio B"},
                                             {CP_SETREC_OP_SET, at + "graphicsHost=127.0.0.1"},
                                             {CP_SETREC_OP_SET, at + "graphicsKind=tcpip"},
                                             {CP_SETREC_OP_SET, at + "graphicsPort=" + std::to_string(port)}},
                                            kPlayer);
    }
    // The player layer idles its own connection, so these tests have no Link; static, it can be
    // handed to pump() as a plain function.
    static void idle() { _MPR_IDLE(0); }
    static inline std::vector<std::string> clips;
    static void listDone(uint32_t, int32_t, uint32_t, uint32_t, void *data, uint32_t size, uint32_t)
    {
        // The data is an array of clip records, and the division gives their number. An empty list
        // adds no clips but still reaches the entry in gDone below, so the waiting caller is
        // released.
        for (uint32_t i = 0; i < size / sizeof(MPR_CLIPSPEC); i++) {
            const MPR_CLIPSPEC &s = static_cast<const MPR_CLIPSPEC *>(data)[i];
            clips.push_back(STR_TEXT(s.name) + " " + std::to_string(s.outPoint));
        }
        gDone.push_back({});
    }
    // The player's clips ("name out-point", sorted).
    std::vector<std::string> listed(uint32_t player = kPlayer)
    {
        clips.clear();
        gDone.clear();
        const uint16_t selector = MPR_LIST_DEVICE;
        // A refused command and a list that never arrives both return an empty vector, just as a
        // player without clips would, so callers compare with the names they expect.
        if (MPR_CONTROL(player, MPR_CMD_LIST_CLIPS, 0, &selector, nullptr, listDone, 0) != 1) return {};
        if (!pump([] { return !gDone.empty(); }, idle)) return {};
        // Emptied again so that the caller can count completions from zero. Completions gathered
        // before a call to listed() are lost.
        gDone.clear();
        std::sort(clips.begin(), clips.end());
        return clips;
    }
};

TEST_F(KeldGcPlayer, ListsTheServersFilesAndEndsCommandsOnTheReplies)
{
    MPR_DEVICE *d = start();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(STR_TEXT(d->description.kindText), "KELD Graphics Server");
    EXPECT_EQ(d->description.maxPlayClips, 20u);
    EXPECT_EQ(d->description.formats[0], CP_FOURCC("KGGS"));
    ASSERT_TRUE(pump([&] { return heardOf(KELD_GC_PACK_OPEN) == 1; }, idle));
    EXPECT_EQ(heard[0].name(), "Studio B");

    auto *c = static_cast<KELD_GC_CONNECTION *>(d->kindPtr[0]);
    // Waits until the cursor holds both rows, because a list taken earlier could be short.
    ASSERT_TRUE(pump([&] { return c->cursor && NTM_CURS_RECORD_COUNT(c->cursor, 0) == 2; }, idle));
    EXPECT_EQ(listed(), (std::vector<std::string>{"Lower Third 75", "Opener 250"}));

    // Commands before a clip is open end with -333.
    ASSERT_EQ(MPR_CONTROL(kPlayer, MPR_CMD_PLAY, 0, nullptr, nullptr, recordDone, 0), 1u);
    ASSERT_TRUE(pump([] { return gDone.size() == 1; }, idle));
    EXPECT_EQ(gDone[0].result, MPR_ERR_CLIP_NOT_OPEN);

    MPR_CLIPSPEC clip{};
    clip.flags = MPR_CLIP_F_NAME;
    STR_C2P("Opener", clip.name);
    ASSERT_EQ(MPR_CONTROL(kPlayer, MPR_CMD_OPEN_PLAY, 0, &clip, nullptr, recordDone, 0), 1u);
    ASSERT_TRUE(pump([] { return gDone.size() == 2; }, idle));
    EXPECT_EQ(gDone[1].result, MPR_OK);
    EXPECT_EQ(heard.back().code, KELD_GC_PACK_LOAD);
    EXPECT_EQ(heard.back().name(), "Opener");
    const uint32_t ref = gDone[1].clipRef;
    ASSERT_EQ(MPR_CONTROL(kPlayer, MPR_CMD_PLAY, ref, nullptr, nullptr, recordDone, 0), 1u);
    ASSERT_TRUE(pump([] { return gDone.size() == 3; }, idle));
    EXPECT_EQ(gDone[2].result, MPR_OK);
    EXPECT_EQ(heard.back().code, KELD_GC_PACK_PLAY);
    EXPECT_EQ(heard.back().word(0), kFirstHandle);
    EXPECT_EQ(heard.back().word(4), KELD_GC_PLAY_AT_ONCE);

    // The server's reports show in the status.
    send(pipes[0], KELD_GC_SRV_STATUS, KELD_GC_ST_PLAYING);
    send(pipes[0], KELD_GC_SRV_POSITION, 50);
    // Position 50 shows as two seconds, which makes 25 positions to the second.
    ASSERT_TRUE(pump([&] { return d->status.position == mprTc(0, 0, 2, 0); }, idle));
    EXPECT_TRUE(d->status.transport & MPR_TR_PLAYING);

    // A load that is never answered ends with -328 after 120 s.
    answerLoads = false;
    STR_C2P("Lower Third", clip.name);
    ASSERT_EQ(MPR_CONTROL(kPlayer, MPR_CMD_OPEN_PLAY, 0, &clip, nullptr, recordDone, 0), 1u);
    // The load must have reached the server before the clock moves, so that its waiting time
    // starts ahead of the 121 s step.
    ASSERT_TRUE(pump([&] { return heardOf(KELD_GC_PACK_LOAD) == 2; }, idle));
    advance(KELD_GC_REPLY_SECONDS + 1);
    ASSERT_TRUE(pump([] { return gDone.size() == 4; }, idle));
    EXPECT_EQ(gDone[3].result, MPR_ERR_SERVER_REFUSED);

    // Lost: off line.
    CLS_SERVER_PIPE_DROP(server, pipes[0]);
    ASSERT_TRUE(pump([&] { return (d->status.deviceState & MPR_DS_OFFLINE) != 0; }, idle));
}

// A keld station's graphics player against the stand-in, driven from here
// through its player server (an alias): its clip list, a load, play and
// eject reach the stand-in as their packets.
TEST_F(KeldGcPlayer, AStationsPlayerListsLoadsPlaysAndEjectsAgainstTheStandIn)
{
    const std::string dir = TEST_TEMP_DIR("keldgc-keld"), settings = dir + "/settings";
    const uint16_t keldPort = KELD_TEST_FREE_PORT();
    ASSERT_NE(keldPort, 0);
    const std::string at = "MPR Device Setup[0].";
    ASSERT_TRUE(KELD_TEST_SET(settings, {at + "kind=11", at + "name=Graphics", at + "deviceId=" + std::to_string(kPlayer),
                                         at + "graphicsClient=Studio K", at + "graphicsHost=127.0.0.1",
                                         at + "graphicsKind=tcpip", at + "graphicsPort=" + std::to_string(port),
                                         "MPR Server Setup.serverTcpPort=" + std::to_string(keldPort)}));
    KeldGroupGuard keld{KELD_TEST_START(settings, dir + "/stderr.txt", {})};
    ASSERT_GT(keld.pid, 0);
    const uint16_t players = uint16_t(keldPort + 1);
    // The station's link opens to the stand-in with its client name.
    ASSERT_TRUE(pump([&] { return heardOf(KELD_GC_PACK_OPEN) == 1; }, [] {}, 30)) << "the station never opened";
    EXPECT_EQ(heard[0].name(), "Studio K");
    ASSERT_TRUE(pump([&] { return KELD_TEST_CONNECTS(players); }, [] {}, 30)) << "nothing serves players";

    MPR_KINDS_REGISTER();
    ASSERT_EQ(MPR_INIT(0), 1);
    CLS_ADR a = mprLoopback(players);
    const uint32_t alias = MPR_ALIAS_CREATE(kPlayer, reinterpret_cast<const uint8_t *>(&a), 0, TEST_PSTR("Graphics"));
    ASSERT_NE(alias, 0u);
    MPR_DEVICE *d = _MPR_DEV_FIND(nullptr, alias, 0);
    // Moves the alias's connect time into the past, so that it tries now. Both state bits must
    // then clear: connected alone is not yet subscribed.
    advance(MPR_ALIAS_CONNECT_SECONDS);
    ASSERT_TRUE(pump([&] { return !(d->status.deviceState & (MPR_DS_ALIAS_UNSUBSCRIBED | MPR_DS_OFFLINE)); }, idle));
    EXPECT_EQ(STR_TEXT(d->description.kindText), "KELD Graphics Server");

    // The station's cursor on the stand-in's table gives the clip list.
    std::vector<std::string> list;
    // The station fills its cursor in its own time, so the list is asked for again until both
    // files are in it.
    ASSERT_TRUE(pump([&] {
        list = listed(alias);
        return list.size() == 2;
    }, idle, 30));
    EXPECT_EQ(list, (std::vector<std::string>{"Lower Third 75", "Opener 250"}));

    MPR_CLIPSPEC clip{};
    clip.flags = MPR_CLIP_F_NAME;
    STR_C2P("Opener", clip.name);
    gDone.clear();
    ASSERT_EQ(MPR_CONTROL(alias, MPR_CMD_OPEN_PLAY, 0, &clip, nullptr, recordDone, 0), 1u);
    ASSERT_TRUE(pump([] { return gDone.size() == 1; }, idle));
    EXPECT_EQ(gDone[0].result, MPR_OK);
    ASSERT_EQ(heard.back().code, KELD_GC_PACK_LOAD);
    EXPECT_EQ(heard.back().name(), "Opener");
    const uint32_t ref = gDone[0].clipRef;
    ASSERT_NE(ref, 0u);
    ASSERT_EQ(MPR_CONTROL(alias, MPR_CMD_PLAY, ref, nullptr, nullptr, recordDone, 0), 1u);
    ASSERT_TRUE(pump([] { return gDone.size() == 2; }, idle));
    EXPECT_EQ(gDone[1].result, MPR_OK);
    ASSERT_EQ(heard.back().code, KELD_GC_PACK_PLAY);
    EXPECT_EQ(heard.back().word(0), kFirstHandle);
    EXPECT_EQ(heard.back().word(4), KELD_GC_PLAY_AT_ONCE);
    ASSERT_EQ(MPR_CONTROL(alias, MPR_CMD_CLOSE_PLAY, ref, nullptr, nullptr, recordDone, 0), 1u);
    ASSERT_TRUE(pump([] { return gDone.size() == 3; }, idle));
    EXPECT_EQ(gDone[2].result, MPR_OK);
    // The close can complete here before the eject packet has been read by the server, so the
    // packet gets a wait of its own.
    ASSERT_TRUE(pump([&] { return heard.back().code == KELD_GC_PACK_EJECT; }, idle));
    EXPECT_EQ(heard.back().word(0), kFirstHandle);
}

}  // namespace keldgc_test
