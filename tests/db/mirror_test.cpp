// Table mirroring between this process (the local base) and an engine in a
// child process (this program again, MirrorEngine.DISABLED_Serve) serving a
// table of generated records on a loopback port chosen at run time. The
// engine stores its records in a shuffled order, so their ids reach the
// mirror unsorted over many parts.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "comm/childpeer.h"
#include "comm/client.h"
#include "comm/loopback.h"
#include "comm/server.h"
#include "comm/tcp.h"
#include "db/clsclient.h"
#include "db/clsserver.h"
#include "db/cursops.h"
#include "db/curshook.h"
#include "db/cursor.h"
#include "db/db_world.h"
#include "db/ntm_engine.h"
#include "db/mirror.h"
#include "db/query.h"

namespace {

constexpr uint32_t kMirrorClips = CP_FOURCC("CLIP"), kNum = CP_FOURCC("NUM "), kKind = CP_FOURCC("KIND");
// Generated ids run without gaps from 1000, so after sorting by id the record at index i has id
// 1000 + i. The tests rely on this, for example when row 500 stands for id 1500.
constexpr uint32_t kFirstRemote = 1000, kKeep = 1, kDrop = 2;

// Runs in the child and in the Mirror fixture alike, so both sides have the same table id and
// field ids. A change here reaches both, which the mirror needs to match their records.
void makeClips(DbWorld &w)
{
    NTM_BASE *b = w.base;
    ASSERT_EQ(NTM_BASE_TABLE_CREATE_BEGIN(b, TEST_PSTR("Clips"), kMirrorClips), 1);
    ASSERT_EQ(NTM_BASE_TABLE_CREATE_FIELD(b, kMirrorClips, kNum, TEST_PSTR("Number"), NTM_TYPE_ULONG, 0, 0), 1);
    ASSERT_EQ(NTM_BASE_TABLE_CREATE_FIELD(b, kMirrorClips, kKind, TEST_PSTR("Kind"), NTM_TYPE_ULONG, 0, 0), 1);
    ASSERT_EQ(NTM_BASE_TABLE_CREATE_END(b, kMirrorClips), 1);
}

// A record stored straight into the table: number and kind (keep when the
// id is even).
void store(DbWorld &w, uint32_t id, uint32_t num)
{
    NTM_TABLE *t = w.table(kMirrorClips);
    std::vector<uint8_t> r = DbWorld::blank(t, id);
    // The kind follows the id, not the number: store(w, 7001, 1) gives kDrop because 7001 is odd.
    // The tests with a query count on it to place local records outside the mirror.
    const uint32_t n = num, k = id % 2 ? kDrop : kKeep;   // as the cursor reads them back
    DbWorld::set(t, r, "NUM ", &n, 4);
    DbWorld::set(t, r, "KIND", &k, 4);
    DbWorld::insert(t, r);
}

// Gives the engine a suite name of its own, which the child's test filter has to match, and a
// DbWorld base to serve.
struct MirrorEngine : DbWorld {};

}  // namespace

// The engine, run only in the child: KELD_TEST_MS_RECORDS records with ids
// from 1000 and number = id, stored in a shuffled order.
TEST_F(MirrorEngine, DISABLED_Serve)
{
    // The DISABLED_ prefix keeps this out of ordinary runs, and the variable keeps it out of runs
    // that include disabled tests. Without the check such a run would sit in the serving loop.
    if (!std::getenv("KELD_TEST_MS_ENGINE")) GTEST_SKIP();
    makeClips(*this);
    const uint32_t n = uint32_t(std::atoi(std::getenv("KELD_TEST_MS_RECORDS")));
    // With no records the body does not run, so the remainder by n is not taken for n = 0.
    for (uint32_t i = 0; i < n; i++) {
        // For n = 1000 the ids come as 1000, 1919, 1838, 1757 and so on. Each id appears once as
        // long as n is not a multiple of 7919. The product is taken in 64 bits so that it cannot
        // wrap and produce duplicates.
        const uint32_t id = kFirstRemote + uint32_t((uint64_t(i) * 7919u) % n);   // 7919 is prime: a permutation
        store(*this, id, id);
    }
    NTM_CLS_SERVER_SET_ADMISSION(TEST_NTM_ADMIT_ALL);
    // Ends the process itself after serving, so the line below is reached when the start failed,
    // and the fixture's TearDown does not run in a child that served.
    TEST_NTM_ENGINE_SERVE(base);
    FAIL() << "the engine could not listen";
}

namespace {

// One message of a mirror set, flattened for comparison. Table and percent are read from the
// callback's two pointers and are 0 when the pointer is null; the tests read percent on progress
// messages.
struct Heard {
    uint32_t set;
    int32_t msg;
    uint32_t table;
    uint32_t percent;
};
std::vector<Heard> sHeard;
std::function<void(const Heard &)> sOnMessage;
// The message is stored before the hook runs, so a hook finds its own message in sHeard. The hook
// gets the local copy: it may dispose the set and so cause a further message, and the growing
// vector would then move its elements.
int32_t callback(uint32_t setId, int32_t msg, void *data, void *extra, uintptr_t)
{
    Heard h{setId, msg, data ? *static_cast<uint32_t *>(data) : 0, extra ? *static_cast<uint32_t *>(extra) : 0};
    sHeard.push_back(h);
    if (sOnMessage) sOnMessage(h);
    return 0;
}

void clientData(uintptr_t, uint32_t type, void *data, uint32_t size, CLS_PIPE *pipe)
{
    // A zero result means that the block was not taken over, so it is released here. The engine's
    // data handler keeps the same rule.
    if (!NTM_CLS_CLIENT_DATA(type, data, size, pipe)) MEM_DISPOSE_PTR(&data);
}
void clientStatus(CLS_PIPE *pipe, uint16_t code, uintptr_t) { NTM_CLS_CLIENT_STATUS(pipe, code); }

// Runs this program with the filter set to the serving test. The first variable lets that test
// past its skip, the second carries the record count as text, such as KELD_TEST_MS_RECORDS=1000.
struct EngineProcess : TEST_CHILD_PEER {
    explicit EngineProcess(uint32_t records)
        : TEST_CHILD_PEER("db_tests", "MirrorEngine.DISABLED_Serve", "KELD_TEST_MS_ENGINE",
                          {"KELD_TEST_MS_RECORDS=" + std::to_string(records)})
    {
    }
};

// The local base (same base id and table as the engine's) and a client
// connected to an engine of `records` records.
struct Mirror : DbWorld {
    void SetUp() override
    {
        DbWorld::SetUp();
        // Both are globals, since the callback is a plain function without captures, so what an
        // earlier test left must go before this one listens.
        sHeard.clear();
        sOnMessage = nullptr;
        makeClips(*this);
        ASSERT_TRUE(CLS_INIT());
        NTM_CLS_INSTALL();
    }
    void TearDown() override
    {
        // The hooks capture locals of the test body by reference, and those are gone by now.
        // Cleared first, so that a message sent while the sets are killed cannot reach them.
        sOnMessage = nullptr;
        _NTM_MS_KILL_ALL();
        // Each disposal has to unlink the head or the loop would not end. The pointer is copied so
        // that the disposal clears the copy and not the list head, and the hooks are dropped so
        // that no test hook hears it.
        while (gCURSORS) {
            NTM_CURS *c = gCURSORS;
            c->hookCount = 0;
            NTM_CURS_DISPOSE(&c);
        }
        while (gCLSC) CLS_CLIENT_KILL(gCLSC);
        _CLS_KILL(0);
        _NTM_CURS_REMOTE_REGISTER(nullptr);
        gNTM_JOB_HANDLERS = {};
        gCLS_CLIENT_HANDLERS = {};
        // The child goes after the clients are closed, and the base after that, when no cursor,
        // client or handler of the test is left to use it.
        engine.reset();
        DbWorld::TearDown();
    }
    // Returns void because the ASSERT macros need it. Port 0 means that the child reported none,
    // and connecting would be pointless.
    void start(uint32_t records)
    {
        engine = std::make_unique<EngineProcess>(records);
        ASSERT_NE(engine->port, 0);
        client = connect();
        ASSERT_NE(client, nullptr);
    }
    // Each call opens a further connection to the same engine. The tests use a second one as
    // another station, whose changes must reach the mirror through the engine.
    CLS_CLIENT *connect()
    {
        CLS_ADR a;
        CLS_ADR_INIT(&a);
        a.kind = CLS_ADR_KIND_TCPIP;
        STR_C2P("127.0.0.1", a.host);
        // The field is signed, so a port above 32767 turns negative with its bits unchanged: 49152
        // is stored as -16384. The engine's side casts back through uint16_t when it prints its
        // port.
        a.port = int16_t(engine->port);
        return CLS_CLIENT_INIT_AND_OPEN(&a, clientData, nullptr, clientStatus, 0);
    }
    // Idles the clients and (unless held) the local base's jobs until done.
    bool pump(const std::function<bool()> &done, bool jobs = true, double seconds = 60)
    {
        const double end = PLAT_SECONDS() + seconds;
        // The condition is tested before the clock, so one that already holds succeeds without a
        // pass, and the time limit shows as false and not as a hang.
        while (!done()) {
            if (PLAT_SECONDS() > end) return false;
            for (CLS_CLIENT *c = gCLSC; c; c = reinterpret_cast<CLS_CLIENT *>(c->links.next)) CLS_CLIENT_IDLE(c);
            _OT_IDLE(0);
            // With jobs false the clients still receive, but the work queued on the local base
            // stands still. That is how a test makes echoes pile up behind the first.
            if (jobs) _NTM_JOB_IDLE_ALL(base);
            _CLS_WAIT(1);
        }
        return true;
    }
    bool heard(int32_t msg) const
    {
        return std::any_of(sHeard.begin(), sHeard.end(), [&](const Heard &h) { return h.msg == msg; });
    }
    // Progress is left out because its count depends on how many parts the records arrive in; the
    // rest has a fixed order that can be compared exactly.
    std::vector<int32_t> messages() const
    {
        std::vector<int32_t> m;
        for (const Heard &h : sHeard)
            if (h.msg != NTM_MS_MSG_PROGRESS) m.push_back(h.msg);
        return m;
    }
    // The local table: id -> number, in id order.
    std::vector<std::pair<uint32_t, uint32_t>> local()
    {
        std::vector<std::pair<uint32_t, uint32_t>> out;
        // Opens a fresh cursor without a client at every call, so the result shows the local table
        // as it is now and not what a tracking cursor believes.
        NTM_CURS *c = NTM_CURS_NEW_BY_ALL(kDbWorldBase, kMirrorClips, nullptr, 0);
        for (uint32_t i = 0; c && i < c->recordCount; i++) {
            uint32_t n = 0;
            NTM_CURS_FIELD_GET(c, 0, kNum, i, &n, 4);
            out.emplace_back(NTM_CURS_RECORD_GET_ID(c, 0, i), n);
        }
        NTM_CURS_DISPOSE(&c);
        std::sort(out.begin(), out.end());
        return out;
    }
    uint32_t mirror(const NTM_QUERY *q = nullptr)
    {
        // Both base ids are the same constant because the engine also runs on a DbWorld; the
        // client tells the remote side from the local one. The checks are EXPECT since ASSERT
        // cannot be used in a function that returns a value.
        const uint32_t set = NTM_MS_NEW(kDbWorldBase, kDbWorldBase, client, 0, callback, 0);
        EXPECT_NE(set, 0u);
        EXPECT_EQ(NTM_MS_TABLE_ADD(set, kMirrorClips, q, 0), 1);
        return set;
    }
    std::unique_ptr<EngineProcess> engine;
    CLS_CLIENT *client = nullptr;
};

// Changes one record of the engine through a second station: number and kind.
void changeRemote(CLS_CLIENT *station, uint32_t id, uint32_t num, uint32_t kind)
{
    // The cursor holds just the one record, and the count is asserted without a pump, so the
    // record must be there on return. The values are then changed in a copy in the selection, list
    // 1, and sent from there.
    NTM_CURS *c = NTM_CURS_NEW_BY_ID(kDbWorldBase, kMirrorClips, station, id, NTM_CURS_F_NO_ECHO);
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(c->recordCount, 1u);
    ASSERT_EQ(NTM_CURS_RECORD_TO_SELECTION(c, c, 0, 0), 1);
    ASSERT_EQ(NTM_CURS_FIELD_SET_BY_VAL(c, 1, kNum, 0, num), 1);
    ASSERT_EQ(NTM_CURS_FIELD_SET_BY_VAL(c, 1, kKind, 0, kind), 1);
    EXPECT_NE(NTM_CURS_SELECTION_MODIFY(c, 1), 0);
    NTM_CURS_DISPOSE(&c);
}

// Through a second station: new records of these numbers (kind by the
// number's parity, as store() gives it by id), and deletions by id.
void insertRemote(CLS_CLIENT *station, const std::vector<uint32_t> &numbers)
{
    NTM_CURS *c = NTM_CURS_NEW(kDbWorldBase, kMirrorClips, NTM_CURS_F_EMPTY_QUERY | NTM_CURS_F_NO_ECHO, station, nullptr, 0);
    ASSERT_NE(c, nullptr);
    // No ids are set here, so tests look for the new records by number. All of them leave in a
    // single insertion, which lets a test that has seen one number arrive judge the others.
    ASSERT_EQ(NTM_CURS_SELECTION_CREATE(c, uint32_t(numbers.size()), 1), 1);
    for (uint32_t i = 0; i < numbers.size(); i++) {
        ASSERT_EQ(NTM_CURS_FIELD_SET_BY_VAL(c, 1, kNum, i, numbers[i]), 1);
        ASSERT_EQ(NTM_CURS_FIELD_SET_BY_VAL(c, 1, kKind, i, numbers[i] % 2 ? kDrop : kKeep), 1);
    }
    EXPECT_NE(NTM_CURS_SELECTION_INSERT(c, 1), 0);
    NTM_CURS_DISPOSE(&c);
}
void deleteRemote(CLS_CLIENT *station, const std::vector<uint32_t> &ids)
{
    NTM_CURS *c = NTM_CURS_NEW(kDbWorldBase, kMirrorClips, NTM_CURS_F_EMPTY_QUERY | NTM_CURS_F_NO_ECHO, station, nullptr, 0);
    ASSERT_NE(c, nullptr);
    // The ids are first collected in the cursor, then sent together by one call. The cursor was
    // opened on an empty query, so the records need not be loaded to be deleted.
    for (uint32_t id : ids) ASSERT_EQ(NTM_CURS_RECORD_DELETE_BY_ID(c, id), 1);
    EXPECT_NE(NTM_CURS_DELETED_DELETE(c, 1), 0);
    NTM_CURS_DISPOSE(&c);
}
bool hasNumber(const std::vector<std::pair<uint32_t, uint32_t>> &rows, uint32_t num)
{
    return std::any_of(rows.begin(), rows.end(), [&](auto r) { return r.second == num; });
}
bool hasId(const std::vector<std::pair<uint32_t, uint32_t>> &rows, uint32_t id)
{
    return std::any_of(rows.begin(), rows.end(), [&](auto r) { return r.first == id; });
}

uint32_t sEchoes;
// Added to the mirror's remote tracking cursor, it counts modify echoes as they arrive, whether or
// not the mirror goes on to apply them.
int32_t countEchoes(NTM_CURS *, int32_t code, void *, uintptr_t)
{
    sEchoes += code == NTM_CURS_MSG_RAW_MODIFY;
    return 0;
}

}  // namespace

TEST(MirrorProgress, PercentIsTruncatedAndCapped)
{
    struct Case { uint32_t received, expected, percent; };
    // 999 of 1000 is 99.9 and must show 99, so that 100 is not shown early. Nothing expected
    // counts as complete, which also avoids dividing by zero. The last case would wrap if the
    // product with 100 were taken in 32 bits.
    const Case cases[] = {{150, 1000, 15}, {999, 1000, 99}, {1000, 1000, 100}, {1001, 1000, 100},
                          {1, 3, 33},      {0, 0, 100},     {0xFFFFFFFFu, 0xFFFFFFFEu, 100}};
    for (const Case &c : cases) EXPECT_EQ(_NTM_MS_PROGRESS(c.received, c.expected), c.percent) << c.received;
}

TEST_F(Mirror, ASyncMakesTheLocalTableEqualThenTracksTheRemote)
{
    start(1000);
    for (uint32_t id = 5000; id < 5200; id++) store(*this, id, id);                   // the remote lacks these
    // Together the local records call for all three kinds of work: 5000 to 5199 must be deleted,
    // 1000 to 1099 overwritten, and 1100 to 1999 inserted.
    for (uint32_t id = kFirstRemote; id < kFirstRemote + 100; id++) store(*this, id, 0);   // changed remotely
    const uint32_t set = mirror();
    ASSERT_TRUE(pump([&] { return heard(NTM_MS_MSG_TRANSACTION_END); }));

    EXPECT_EQ(messages(), (std::vector<int32_t>{NTM_MS_MSG_CREATED, NTM_MS_MSG_SYNC_START, NTM_MS_MSG_QUERY_START,
                                                NTM_MS_MSG_DELETING, NTM_MS_MSG_TABLE_SYNCED, NTM_MS_MSG_ALL_SYNCED,
                                                NTM_MS_MSG_TRANSACTION_END}));
    std::vector<uint32_t> progress;
    for (const Heard &h : sHeard)
        if (h.msg == NTM_MS_MSG_PROGRESS) progress.push_back(h.percent);
    ASSERT_GT(progress.size(), 3u) << "several parts";
    EXPECT_EQ(progress.front(), 0u);
    EXPECT_EQ(progress.back(), 100u);
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));

    const auto rows = local();
    ASSERT_EQ(rows.size(), 1000u);
    for (uint32_t i = 0; i < 1000; i++) {
        EXPECT_EQ(rows[i].first, kFirstRemote + i);
        EXPECT_EQ(rows[i].second, kFirstRemote + i);
    }
    // The ended turn leaves the base at its next pass (the read above runs none).
    ASSERT_TRUE(pump([&] { return NTM_BASE_TRANSACTION_GET_CURRENT(kDbWorldBase) == 0; }));

    // Tracking: a change made by another station reaches the local table.
    CLS_CLIENT *other = connect();
    ASSERT_NE(other, nullptr);
    changeRemote(other, 1500, 42, kDrop);
    ASSERT_TRUE(pump([&] {
        const auto r = local();
        // The size is tested first, which keeps index 500 in range. Ids are still contiguous here,
        // so that row is id 1500.
        return r.size() == 1000 && r[500].second == 42;
    }));
    // Inserts and deletions follow too.
    insertRemote(other, {9001, 9002});
    deleteRemote(other, {1001, 1600});
    ASSERT_TRUE(pump([&] {
        const auto r = local();
        // Two insertions and two deletions leave the count at 1000, so the size alone would not
        // show that anything happened.
        return r.size() == 1000 && hasNumber(r, 9001) && hasNumber(r, 9002) && !hasId(r, 1001) && !hasId(r, 1600);
    }));
    NTM_MS_DISPOSE(set);
    // No step is running now, so the set is gone as soon as the call returns, and its last message
    // has been delivered.
    EXPECT_EQ(gNTM_MS, nullptr);
    EXPECT_EQ(sHeard.back().msg, NTM_MS_MSG_DISPOSED);
}

TEST_F(Mirror, AnEmptyRemoteTableEmptiesTheLocalOne)
{
    start(0);
    for (uint32_t id = 1; id <= 50; id++) store(*this, id, id);
    mirror();
    ASSERT_TRUE(pump([&] { return heard(NTM_MS_MSG_TRANSACTION_END); }));
    EXPECT_TRUE(heard(NTM_MS_MSG_ALL_SYNCED));
    EXPECT_TRUE(local().empty());
}

TEST_F(Mirror, ACutConnectionDeletesNothing)
{
    start(1000);
    for (uint32_t id = 5000; id < 5200; id++) store(*this, id, id);
    bool cut = false;
    // Waits for a percentage above 0 so that some records have arrived, and cuts once. The 200
    // local records missing on the engine must survive, because an incomplete list of remote ids
    // cannot show what to delete.
    sOnMessage = [&](const Heard &h) {
        if (h.msg == NTM_MS_MSG_PROGRESS && h.percent > 0 && !cut) {
            cut = true;
            engine.reset();   // the engine goes mid-way
        }
    };
    mirror();
    ASSERT_TRUE(pump([&] { return heard(NTM_MS_MSG_TRANSACTION_END); }));
    EXPECT_FALSE(heard(NTM_MS_MSG_DELETING));
    EXPECT_FALSE(heard(NTM_MS_MSG_TABLE_SYNCED));
    EXPECT_FALSE(heard(NTM_MS_MSG_ALL_SYNCED));
    const auto rows = local();
    EXPECT_EQ(std::count_if(rows.begin(), rows.end(), [](auto r) { return r.first >= 5000; }), 200);
    EXPECT_GT(rows.size(), 200u);   // what arrived before the cut is kept
    // 200 local and 1000 remote records would make 1200; fewer shows that the cut came before the
    // end.
    EXPECT_LT(rows.size(), 1200u);
    EXPECT_EQ(NTM_BASE_TRANSACTION_GET_CURRENT(kDbWorldBase), 0u);
}

TEST_F(Mirror, ADisposalDuringTheSyncIsHeardOnceAndFreesTheSetAfterItsStep)
{
    start(1000);
    for (uint32_t id = 5000; id < 5200; id++) store(*this, id, id);
    // Captured by reference and filled in when mirror() returns. The hook acts on progress above
    // 0, which comes while pumping, when the id is known.
    uint32_t set = 0;
    sOnMessage = [&](const Heard &h) {
        if (h.msg == NTM_MS_MSG_PROGRESS && h.percent > 0) NTM_MS_DISPOSE(set);
    };
    set = mirror();
    ASSERT_TRUE(pump([&] { return heard(NTM_MS_MSG_DISPOSED); }));
    const size_t at = sHeard.size();
    // Disposal from inside a callback silences the set at once but leaves it findable until its
    // running step is done; freeing it earlier would pull it from under that step.
    EXPECT_NE(_NTM_MS_FIND_BY_ID(set), nullptr) << "a step is outstanding";
    ASSERT_TRUE(pump([&] { return _NTM_MS_FIND_BY_ID(set) == nullptr; }));
    ASSERT_TRUE(pump([&] { return NTM_BASE_TRANSACTION_GET_CURRENT(kDbWorldBase) == 0; }));
    EXPECT_EQ(sHeard.size(), at) << "nothing after message 1";
    const auto rows = local();
    EXPECT_EQ(std::count_if(rows.begin(), rows.end(), [](auto r) { return r.first >= 5000; }), 200);
}

TEST_F(Mirror, AQueryMirrorAppliesModifyEchoesOneAtATime)
{
    start(20);
    const uint32_t keep = kKeep;
    NTM_TABLE *t = table(kMirrorClips);
    NTM_QUERY *q = NTM_QUERY_BY_FIELD(&t->live, kKind, &keep);
    ASSERT_NE(q, nullptr);
    store(*this, 7001, 1);   // a local record that does not fit: left alone
    const uint32_t set = mirror(q);
    NTM_QUERY_DISPOSE(&q);
    ASSERT_TRUE(pump([&] { return heard(NTM_MS_MSG_TRANSACTION_END); }));
    auto rows = local();
    ASSERT_EQ(rows.size(), 11u);   // the ten even ids and 7001
    EXPECT_EQ(rows.back().first, 7001u);

    // Points into the live set, so it may be used only while the set exists.
    NTM_MS_TABLE *entry = _NTM_MS_FIND_BY_ID(set)->tables;
    ASSERT_NE(entry, nullptr);
    sEchoes = 0;
    ASSERT_EQ(NTM_CURS_ADD_HOOK(entry->trackRemote, countEchoes, 0), 1);
    CLS_CLIENT *other = connect();
    ASSERT_NE(other, nullptr);
    // Neither fits nor exists locally: nothing changes.
    changeRemote(other, 1001, 77, kDrop);
    // Waiting for the echo itself matters: the table is expected to stay the same, and comparing
    // before the echo arrived would prove nothing.
    ASSERT_TRUE(pump([&] { return sEchoes == 1 && !(entry->flags & NTM_MS_T_MODIFYING); }));
    EXPECT_EQ(local(), rows);
    // Three echoes while the local jobs are held: one applied, two queued.
    changeRemote(other, 1000, 1, kKeep);
    changeRemote(other, 1003, 5, kKeep);   // now fits, absent locally: inserted
    changeRemote(other, 1000, 3, kKeep);
    // The first echo starts a modification that cannot finish while jobs are held, so the other
    // two must wait in the queue.
    ASSERT_TRUE(pump([&] { return entry->modifyQueue.size() == 2; }, false));
    EXPECT_TRUE(entry->flags & NTM_MS_T_MODIFYING);
    ASSERT_TRUE(pump([&] { return entry->modifyQueue.empty() && !(entry->flags & NTM_MS_T_MODIFYING); }));
    ASSERT_TRUE(pump([&] {
        rows = local();
        // Record 1000 was set to 1 and then to 3, so 3 shows that the queue kept its order. The
        // count goes from 11 to 12 through 1003.
        return rows.size() == 12 && rows[0].second == 3;
    }));
    EXPECT_EQ(rows[0].first, 1000u);
    EXPECT_EQ(rows[1], (std::pair<uint32_t, uint32_t>{1002, 1002}));
    EXPECT_EQ(rows[2], (std::pair<uint32_t, uint32_t>{1003, 5}));
    EXPECT_EQ(std::count_if(rows.begin(), rows.end(), [](auto r) { return r.first == 1001; }), 0);
}

TEST_F(Mirror, ATableTheEngineLacksHoldsTheSetOnlyUntilItIsDisposed)
{
    start(10);
    constexpr uint32_t kOnly = CP_FOURCC("ONLY");   // here, not on the engine: its remote cursors never mount
    ASSERT_EQ(NTM_BASE_TABLE_CREATE_BEGIN(base, TEST_PSTR("Only"), kOnly), 1);
    ASSERT_EQ(NTM_BASE_TABLE_CREATE_FIELD(base, kOnly, kNum, TEST_PSTR("Number"), NTM_TYPE_ULONG, 0, 0), 1);
    ASSERT_EQ(NTM_BASE_TABLE_CREATE_END(base, kOnly), 1);
    const uint32_t set = NTM_MS_NEW(kDbWorldBase, kDbWorldBase, client, 0, callback, 0);
    ASSERT_NE(set, 0u);
    EXPECT_EQ(NTM_MS_TABLE_ADD(set, kOnly, nullptr, 0), 1);
    ASSERT_TRUE(pump([&] { return heard(NTM_MS_MSG_SYNC_START); }));
    EXPECT_NE(NTM_BASE_TRANSACTION_GET_CURRENT(kDbWorldBase), 0u) << "waiting for the mounts";
    NTM_MS_DISPOSE(set);
    // Here the set only waits for mounts and has no step outstanding, so it is freed at once,
    // unlike a disposal during the sync. The base's transaction still needs further passes to end.
    EXPECT_EQ(_NTM_MS_FIND_BY_ID(set), nullptr);
    ASSERT_TRUE(pump([&] { return NTM_BASE_TRANSACTION_GET_CURRENT(kDbWorldBase) == 0; }));
    EXPECT_EQ(messages().back(), NTM_MS_MSG_DISPOSED);
}

TEST_F(Mirror, AQueryMirrorTracksOnlyTheRecordsThatFit)
{
    start(20);
    const uint32_t keep = kKeep;
    NTM_QUERY *q = NTM_QUERY_BY_FIELD(&table(kMirrorClips)->live, kKind, &keep);
    ASSERT_NE(q, nullptr);
    store(*this, 1001, 0);   // odd: a local copy that does not fit, outside the mirror
    const uint32_t set = mirror(q);
    NTM_QUERY_DISPOSE(&q);
    ASSERT_TRUE(pump([&] { return heard(NTM_MS_MSG_TRANSACTION_END); }));
    ASSERT_EQ(local().size(), 11u);   // the ten even ids and the local 1001

    CLS_CLIENT *other = connect();
    ASSERT_NE(other, nullptr);
    insertRemote(other, {8000, 8001});   // fits, does not fit
    deleteRemote(other, {1001, 1002});   // the local 1001 does not fit: it stays
    ASSERT_TRUE(pump([&] {
        const auto r = local();
        return hasNumber(r, 8000) && !hasId(r, 1002);
    }));
    // 8001 went with 8000's echo, 1001 with 1002's.
    const auto rows = local();
    EXPECT_FALSE(hasNumber(rows, 8001));
    EXPECT_TRUE(hasId(rows, 1001));
    // Eleven, plus 8000, minus 1002.
    EXPECT_EQ(rows.size(), 11u);
    NTM_MS_DISPOSE(set);
}
