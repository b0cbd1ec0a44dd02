// The remote database protocol: a station (this process) against an engine
// in a child process (this program again, ClsEngine.DISABLED_Serve) that
// serves a real base on a loopback port chosen at run time; requests
// caught by an engine of our own to see what goes on the wire; and the
// station's dispatcher fed messages directly.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "keld_paths.h"
#include "comm/childpeer.h"
#include "comm/client.h"
#include "comm/loopback.h"
#include "comm/server.h"
#include "comm/tcp.h"
#include "core/byteorder.h"
#include "db/clsclient.h"
#include "db/clsproto.h"
#include "db/clsserver.h"
#include "db/cursops.h"
#include "db/cursor.h"
#include "db/curshook.h"
#include "db/db_world.h"
#include "db/ntm_engine.h"
#include "db/opencurs.h"
#include "db/query.h"
#include "platform/display.h"
#include "platform/ticks.h"

namespace {

constexpr uint32_t kClsClips = CP_FOURCC("CLIP"), kReels = CP_FOURCC("REEL"), kSecret = CP_FOURCC("SECR");
constexpr uint32_t kClsName = CP_FOURCC("NAME"), kNum = CP_FOURCC("NUM "), kData = CP_FOURCC("DATA"),
                   kClip = CP_FOURCC("CLIP");

// Clips (no relations: one layout), Reels (a relation to Clips: a view
// layout of its own) and Secret (refused by the engine's admission hook).
void makeTables(DbWorld &w)
{
    NTM_BASE *b = w.base;
    ASSERT_EQ(NTM_BASE_TABLE_CREATE_BEGIN(b, TEST_PSTR("Clips"), kClsClips), 1);
    ASSERT_EQ(NTM_BASE_TABLE_CREATE_FIELD(b, kClsClips, kClsName, TEST_PSTR("Name"), NTM_TYPE_STR31, 0, NTM_FIELD_F_INDEXED),
              1);
    ASSERT_EQ(NTM_BASE_TABLE_CREATE_FIELD(b, kClsClips, kNum, TEST_PSTR("Number"), NTM_TYPE_ULONG, 0, 0), 1);
    ASSERT_EQ(NTM_BASE_TABLE_CREATE_FIELD(b, kClsClips, kData, TEST_PSTR("Data"), NTM_TYPE_CONTAINER, 0, 0), 1);
    ASSERT_EQ(NTM_BASE_TABLE_CREATE_END(b, kClsClips), 1);
    ASSERT_EQ(NTM_BASE_TABLE_CREATE_BEGIN(b, TEST_PSTR("Reels"), kReels), 1);
    ASSERT_EQ(NTM_BASE_TABLE_CREATE_FIELD(b, kReels, kClip, TEST_PSTR("Clip"), NTM_TYPE_RECID, 0, NTM_FIELD_F_INDEXED),
              1);
    ASSERT_EQ(NTM_BASE_TABLE_CREATE_END(b, kReels), 1);
    ASSERT_EQ(NTM_BASE_TABLE_CREATE_RELATION(b, kReels, kClip, kClsClips, NTM_HEADER_ID, 0), 1);
    ASSERT_EQ(NTM_BASE_TABLE_CREATE_BEGIN(b, TEST_PSTR("Secret"), kSecret), 1);
    ASSERT_EQ(NTM_BASE_TABLE_CREATE_FIELD(b, kSecret, kClsName, TEST_PSTR("Name"), NTM_TYPE_STR31, 0, 0), 1);
    ASSERT_EQ(NTM_BASE_TABLE_CREATE_END(b, kSecret), 1);
}

int32_t refuseSecret(CLS_PIPE *, uint32_t, uint32_t tableId, uint16_t) { return tableId != kSecret; }

/* ---- the engine process ------------------------------------------------------------- */

CLS_SERVER *sEngine;   // our own engine that keeps what it is sent (Wire)

struct ClsEngine : DbWorld {};

/* ---- the station ---------------------------------------------------------------------- */

struct Heard {
    uint32_t type;
    std::vector<uint8_t> data;
};
std::vector<Heard> sHeard;   // what the dispatcher left
void stationData(uintptr_t, uint32_t type, void *data, uint32_t size, CLS_PIPE *pipe)
{
    if (NTM_CLS_CLIENT_DATA(type, data, size, pipe)) return;
    const auto *b = static_cast<const uint8_t *>(data);
    sHeard.push_back({type, b ? std::vector<uint8_t>(b, b + size) : std::vector<uint8_t>()});
    MEM_DISPOSE_PTR(&data);
}
void stationStatus(CLS_PIPE *pipe, uint16_t code, uintptr_t) { NTM_CLS_CLIENT_STATUS(pipe, code); }

// Notices of every cursor: (cursor seq id, code, count or value).
struct Notice {
    uint32_t cursor;
    int32_t code;
    uint32_t value;
    uint8_t flag;
};
std::vector<Notice> sNotices;
int32_t noticeHook(NTM_CURS *c, int32_t code, void *param, uintptr_t)
{
    const auto *p = static_cast<const NTM_CURS_HOOK_PARAM *>(param);
    sNotices.push_back({c->seqId, code, p->count, p->flag});
    return 0;
}
size_t noticesOf(const NTM_CURS *c, int32_t code)
{
    size_t n = 0;
    for (const Notice &x : sNotices) n += x.cursor == c->seqId && x.code == code;
    return n;
}

struct Station : DbWorld {
    void SetUp() override
    {
        DbWorld::SetUp();
        sHeard.clear();
        sNotices.clear();
        ASSERT_TRUE(CLS_INIT());
        NTM_CLS_INSTALL();
        NTM_CLS_SERVER_SET_ADMISSION(TEST_NTM_ADMIT_ALL);
    }
    void TearDown() override
    {
        while (gCURSORS) {
            NTM_CURS *c = gCURSORS;
            c->hookCount = 0;
            NTM_CURS_DISPOSE(&c);
        }
        // Our own engine goes first: a closing client then finds its pipe closed.
        if (sEngine) CLS_SERVER_KILL(sEngine);
        sEngine = nullptr;
        while (gCLSC) CLS_CLIENT_KILL(gCLSC);
        _CLS_KILL(0);
        _NTM_CURS_REMOTE_REGISTER(nullptr);
        gNTM_JOB_HANDLERS = {};
        gCLS_CLIENT_HANDLERS = {};
        NTM_CLS_SERVER_SET_ADMISSION(nullptr);
        DbWorld::TearDown();
    }
    CLS_CLIENT *open(uint16_t port)
    {
        CLS_ADR a;
        CLS_ADR_INIT(&a);
        a.kind = CLS_ADR_KIND_TCPIP;
        STR_C2P("127.0.0.1", a.host);
        a.port = int16_t(port);
        return CLS_CLIENT_INIT_AND_OPEN(&a, stationData, nullptr, stationStatus, 0);
    }
    // Idles the clients (and our own engine, when there is one) until done.
    bool pump(const std::function<bool()> &done, double seconds = 20)
    {
        const double end = PLAT_SECONDS() + seconds;
        while (!done()) {
            if (PLAT_SECONDS() > end) return false;
            for (CLS_CLIENT *c = gCLSC; c; c = reinterpret_cast<CLS_CLIENT *>(c->links.next)) CLS_CLIENT_IDLE(c);
            if (sEngine) CLS_SERVER_IDLE(sEngine);
            _OT_IDLE(0);
            _CLS_WAIT(1);
        }
        return true;
    }
    // A request answered by one type; the reply's bytes, *type what came.
    std::vector<uint8_t> ask(CLS_CLIENT *c, uint32_t type, const void *data, uint32_t size, uint32_t answer,
                             uint32_t *got = nullptr)
    {
        uint8_t timedOut = 0;
        uint32_t t = 0;
        void *r = CLS_CLIENT_SYNC_RETRIEVE_EXTENDED(c, type, data, size, answer, answer, &timedOut, &t, 20,
                                                    CLS_RETRIEVE_NO_CANCEL);
        if (got) *got = t;
        std::vector<uint8_t> v;
        if (r) v.assign(static_cast<uint8_t *>(r), static_cast<uint8_t *>(r) + MEM_GET_SIZE_PTR(r));
        MEM_DISPOSE_PTR(&r);
        return v;
    }
    // The record ids of a table of the engine, from its record-id index.
    std::vector<uint32_t> ids(CLS_CLIENT *c, uint32_t tableId)
    {
        NTM_CLS_CURS req{};
        req.baseId = kDbWorldBase;
        req.tableId = tableId;
        _NTM_SWIXEL_CLS_CURS(&req);
        const std::vector<uint8_t> keys = ask(c, NTM_MSG_INDEX, &req, sizeof req, NTM_MSG_INDEX_DATA);
        std::vector<uint32_t> out;
        for (size_t i = 0; i + 4 <= keys.size(); i += 4) out.push_back(CORE_GET_BE32(keys.data() + i));
        return out;
    }
    // A transaction sent as it stands; the completion's result, or -1.
    int64_t transact(CLS_CLIENT *c, const std::vector<uint8_t> &m)
    {
        const std::vector<uint8_t> done = ask(c, NTM_MSG_TRANS, m.data(), uint32_t(m.size()), NTM_MSG_DONE);
        return done.size() == NTM_CLS_TRANS_SIZE ? int64_t(CORE_GET_BE32(done.data() + 28)) : -1;
    }
    static std::vector<uint8_t> transHeader(uint16_t kind, uint32_t tableId, uint32_t length, uint32_t count,
                                            uint32_t cursorId = 77)
    {
        NTM_CLS_TRANS h{};
        h.baseId = kDbWorldBase;
        h.tableId = tableId;
        h.cursorId = cursorId;
        h.kind = kind;
        h.length = length;
        h.count = count;
        std::vector<uint8_t> m(NTM_CLS_TRANS_SIZE);
        NTM_CLS_TRANS_TO_WIRE(&h, m.data());
        return m;
    }
    NTM_CURS *cursor(CLS_CLIENT *c, uint32_t tableId, uint32_t flags = 0)
    {
        return NTM_CURS_NEW(kDbWorldBase, tableId, flags, c, noticeHook, 0);
    }
};

// python3's struct reads a message as the layouts say; its line.
std::string decode(const std::vector<uint8_t> &m, const char *layout);

struct EngineProcess : TEST_CHILD_PEER {
    explicit EngineProcess(bool packsRuns = false)
        : TEST_CHILD_PEER("db_tests", "ClsEngine.DISABLED_Serve", "KELD_TEST_NTM_ENGINE",
                          packsRuns ? std::vector<std::string>{"KELD_TEST_NTM_ENGINE_RLE=1"} : std::vector<std::string>{})
    {
    }
};

// A selection of n records (with fresh ids of the cursor's engine when
// asked) and numbers 1..n.
void fillSelection(NTM_CURS *c, uint32_t n, int32_t withIds = 1)
{
    ASSERT_EQ(NTM_CURS_SELECTION_CREATE(c, n, withIds), 1);
    for (uint32_t i = 0; i < n; i++) ASSERT_EQ(NTM_CURS_FIELD_SET_BY_VAL(c, 1, kNum, i, i + 1), 1);
}

}  // namespace

// The engine, run only in the child.
TEST_F(ClsEngine, DISABLED_Serve)
{
    if (!std::getenv("KELD_TEST_NTM_ENGINE")) GTEST_SKIP();
    makeTables(*this);
    for (uint32_t id : {101u, 102u, 103u}) {
        std::vector<uint8_t> r = blank(table(kClsClips), id);
        set(table(kClsClips), r, "NUM ", &id, 4);
        insert(table(kClsClips), r);
    }
    NTM_CLS_SERVER_SET_ADMISSION(refuseSecret);
    TEST_NTM_ENGINE_SERVE(base);
    FAIL() << "the engine could not listen";
}

namespace {

// An engine process, a client of this station connected to it and a
// cursor on its Clips.
struct Remote : Station {
    void SetUp() override
    {
        Station::SetUp();
        engine = std::make_unique<EngineProcess>(packsRuns());
        ASSERT_NE(engine->port, 0);
        c = open(engine->port);
        ASSERT_NE(c, nullptr);
        clips = cursor(c, kClsClips);
        ASSERT_NE(clips, nullptr);
    }
    void TearDown() override
    {
        Station::TearDown();
        engine.reset();
    }
    virtual bool packsRuns() const { return false; }
    std::unique_ptr<EngineProcess> engine;
    CLS_CLIENT *c = nullptr;
    NTM_CURS *clips = nullptr;
};

// The same, with an engine whose messages are run-length packed.
struct RemotePackingRuns : Remote {
    bool packsRuns() const override { return true; }
};

}  // namespace

TEST_F(Remote, OpensTakeTheLayoutOfTheTableAndOldVersionsAreRefused)
{
    // No relations: the engine hands out the one (raw) layout and says so.
    EXPECT_TRUE(clips->flags & NTM_CURS_F_RAW);
    EXPECT_EQ(clips->desc.d.tableId, kClsClips);
    ASSERT_NE(NTM_CURS_GET_FIELD(clips, kClsName), nullptr);
    ASSERT_NE(NTM_CURS_GET_FIELD(clips, kData), nullptr);
    EXPECT_EQ(NTM_CURS_GET_FIELD(clips, kData)->type, NTM_TYPE_CONTAINER);
    EXPECT_EQ(noticesOf(clips, NTM_CURS_MSG_MOUNTED), 1u);
    EXPECT_TRUE(clips->mounted);

    // A relation: the view layout, the cursor's flags as asked.
    NTM_CURS *reels = cursor(c, kReels);
    ASSERT_NE(reels, nullptr);
    EXPECT_FALSE(reels->flags & NTM_CURS_F_RAW);
    const NTM_FIELD *clip = NTM_CURS_GET_FIELD(reels, kClip);
    ASSERT_NE(clip, nullptr);
    EXPECT_TRUE(clip->flags & NTM_FIELD_F_RELATION_ID);
    EXPECT_EQ(clip->relTable, kClsClips);
    // Asking for the raw layout gets it.
    NTM_CURS *rawReels = cursor(c, kReels, NTM_CURS_F_RAW);
    ASSERT_NE(rawReels, nullptr);
    EXPECT_FALSE(NTM_CURS_GET_FIELD(rawReels, kClip)->flags & NTM_FIELD_F_RELATION_ID);

    // Refused and missing tables: empty answers to both versions, no cursor.
    EXPECT_EQ(cursor(c, kSecret), nullptr);
    EXPECT_EQ(cursor(c, CP_FOURCC("NONE")), nullptr);
    NTM_CLS_CURS old{};
    old.baseId = kDbWorldBase;
    old.tableId = kClsClips;
    old.cursorId = 999;
    old.desc.fieldCount = NTM_CLS_VERSION_OLD;
    _NTM_SWIXEL_CLS_CURS(&old);
    uint32_t got = 0;
    EXPECT_TRUE(ask(c, NTM_MSG_OPEN, &old, sizeof old, NTM_MSG_OPENED, &got).empty());
    EXPECT_EQ(got, NTM_MSG_OPENED);
    // The answer of version 5, field by field.
    NTM_CLS_CURS req = old;
    _NTM_SWIXEL_CLS_CURS(&req);
    req.desc.fieldCount = NTM_CLS_VERSION;
    _NTM_SWIXEL_CLS_CURS(&req);
    std::string fields;
    for (uint16_t i = 0; i < clips->desc.d.fieldCount; i++) {
        const NTM_FIELD &f = clips->desc.fields[i];
        const char id[5] = {char(f.fieldId >> 24), char(f.fieldId >> 16), char(f.fieldId >> 8), char(f.fieldId), 0};
        fields += std::string(i ? " " : "") + id + ":" + std::to_string(f.type) + "@" + std::to_string(f.offset) +
                  "+" + std::to_string(f.size);
    }
    EXPECT_EQ(decode(ask(c, NTM_MSG_OPEN, &req, sizeof req, NTM_MSG_OPENED), "opened"),
              "flags 0x1 cursor 999 table 0x434c4950 size " + std::to_string(clips->desc.d.recordSize) +
                  " name Clips fields " + fields + "\n");
    EXPECT_NE(fields.find("DATA:23@"), std::string::npos);

    // Without waiting: the answer comes later and mounts the cursor then.
    NTM_CURS *later = cursor(c, kClsClips, NTM_CURS_F_MOUNT_NO_WAIT);
    ASSERT_NE(later, nullptr);
    EXPECT_EQ(later->desc.fields, nullptr);
    ASSERT_TRUE(pump([&] { return noticesOf(later, NTM_CURS_MSG_MOUNTED) == 1; }));
    EXPECT_EQ(later->desc.d.recordSize, clips->desc.d.recordSize);
}

TEST_F(Remote, IdsComeInRunsAndOverLargeAsksAreRefused)
{
    const uint32_t first = NTM_CURS_GET_NEW_IDS(clips, 3);
    ASSERT_NE(first, NTM_NONE);
    EXPECT_EQ(NTM_CURS_GET_NEW_ID(clips), first + 3);
    for (uint32_t n : {0u, NTM_CLS_MAX_IDS + 1, 0xFFFFFFFFu}) {
        uint8_t req[4];
        CORE_PUT_BE32(req, n);
        const std::vector<uint8_t> r = ask(c, NTM_MSG_NEW_IDS, req, 4, NTM_MSG_IDS);
        ASSERT_EQ(r.size(), 4u) << n;
        EXPECT_EQ(CORE_GET_BE32(r.data()), NTM_NONE) << n;
    }
    EXPECT_EQ(NTM_CURS_GET_NEW_ID(clips), first + 4);   // the refusals took nothing
}

TEST_F(Remote, WritesRunAsJobsAndEchoToEveryStation)
{
    CLS_CLIENT *a = c, *b = open(engine->port);
    ASSERT_NE(b, nullptr);
    NTM_CURS *mine = cursor(a, kClsClips, NTM_CURS_F_RAW_ECHO);
    NTM_CURS *theirs = cursor(b, kClsClips, NTM_CURS_F_RAW_ECHO);
    NTM_CURS *quiet = cursor(b, kClsClips, NTM_CURS_F_RAW_ECHO | NTM_CURS_F_NO_ECHO);
    ASSERT_TRUE(mine && theirs && quiet);

    // Three prepared records, the middle one left out.
    fillSelection(mine, 3);
    const uint32_t first = NTM_CURS_RECORD_GET_ID(mine, 1, 0), third = NTM_CURS_RECORD_GET_ID(mine, 1, 2);
    NTM_PUT<uint32_t>(NTM_CURS_RECORD_GET_Nth(mine, 1, 1), NTM_NONE);
    EXPECT_NE(_NTM_CLS_CURS_INSERT(mine, 1), 0);
    EXPECT_EQ(noticesOf(mine, NTM_CURS_MSG_INSERTED), 1u);
    std::vector<uint32_t> expected = {101, 102, 103, first, third};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(ids(a, kClsClips), expected);
    // Station B hears of both records once, through one echo; the quiet cursor not at all.
    ASSERT_TRUE(pump([&] { return noticesOf(theirs, NTM_CURS_MSG_RAW_INSERT) == 1; }));
    auto rawCount = [&](const NTM_CURS *c, int32_t code) {
        for (const Notice &n : sNotices)
            if (n.cursor == c->seqId && n.code == code) return n.value;
        return 0u;
    };
    EXPECT_EQ(rawCount(theirs, NTM_CURS_MSG_RAW_INSERT), 2u);
    EXPECT_EQ(noticesOf(quiet, NTM_CURS_MSG_RAW_INSERT), 0u);

    // Modify the first: the engine's copy changes, B hears of it.
    NTM_CURS_DATA_DISPOSE(mine, 1);
    fillSelection(mine, 1);
    NTM_PUT<uint32_t>(NTM_CURS_RECORD_GET_Nth(mine, 1, 0), first);
    ASSERT_EQ(NTM_CURS_FIELD_SET_BY_VAL(mine, 1, kNum, 0, 4242), 1);
    EXPECT_NE(_NTM_CLS_CURS_MODIFY(mine, 1), 0);
    ASSERT_TRUE(pump([&] { return noticesOf(theirs, NTM_CURS_MSG_RAW_MODIFY) == 1; }));

    // Delete it; a delete of nothing that exists is still answered.
    const uint32_t gone[] = {first};
    EXPECT_NE(_NTM_CLS_CURS_DELETE(mine, gone, 1, 1), 0);
    EXPECT_EQ(noticesOf(mine, NTM_CURS_MSG_DELETED), 1u);
    expected.erase(std::find(expected.begin(), expected.end(), first));
    EXPECT_EQ(ids(a, kClsClips), expected);
    ASSERT_TRUE(pump([&] { return noticesOf(theirs, NTM_CURS_MSG_RAW_DELETE) == 1; }));
    EXPECT_EQ(noticesOf(quiet, NTM_CURS_MSG_RAW_DELETE), 0u);
}

namespace {
// A hook that, at the first inserted echo, deletes through another cursor
// and waits for that: a wait inside a wait.
NTM_CURS *sInner;
int32_t sInnerResult = -1;
int32_t nestingHook(NTM_CURS *, int32_t code, void *, uintptr_t)
{
    if (code != NTM_CURS_MSG_RAW_INSERT || sInnerResult != -1) return 0;
    const uint32_t gone[] = {101};
    sInnerResult = _NTM_CLS_CURS_DELETE(sInner, gone, 1, 1);
    return 0;
}
}  // namespace

TEST_F(Remote, AWaitInsideAWaitEndsOnlyItself)
{
    NTM_CURS *outer = cursor(c, kClsClips, NTM_CURS_F_RAW_ECHO);
    sInner = cursor(c, kClsClips);
    ASSERT_TRUE(outer && sInner);
    ASSERT_EQ(NTM_CURS_ADD_HOOK(outer, nestingHook, 0), 1);
    sInnerResult = -1;
    fillSelection(outer, 1);
    // The echo of the insert comes before its completion: the hook's wait
    // sees the outer completion come and go.
    EXPECT_NE(_NTM_CLS_CURS_INSERT(outer, 1), 0);
    EXPECT_NE(sInnerResult, -1);
    EXPECT_NE(sInnerResult, 0);
    EXPECT_EQ(noticesOf(outer, NTM_CURS_MSG_INSERTED), 1u);
    EXPECT_EQ(noticesOf(sInner, NTM_CURS_MSG_DELETED), 1u);
    const std::vector<uint32_t> left = ids(c, kClsClips);
    EXPECT_EQ(std::count(left.begin(), left.end(), 101u), 0);
    EXPECT_EQ(left.size(), 3u);
}

TEST_F(Remote, ContainersAndTableListsTravel)
{

    std::vector<uint8_t> bytes(5000);
    for (size_t i = 0; i < bytes.size(); i++) bytes[i] = uint8_t(i * 13);
    NTM_CONTAINER k{};
    k.dataType = CP_FOURCC("TEXT");
    STR_C2P("notes", k.name);
    EXPECT_EQ(_NTM_CLS_CONT_WRITE(clips, 101, &k, kData, bytes.data(), uint32_t(bytes.size()), 1), 1);
    void *back = _NTM_CLS_CONT_READ(clips, 101, kData, 0);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(std::vector<uint8_t>(static_cast<uint8_t *>(back), static_cast<uint8_t *>(back) + MEM_GET_SIZE_PTR(back)),
              bytes);
    MEM_DISPOSE_PTR(&back);
    EXPECT_EQ(_NTM_CLS_CONT_READ(clips, 555, kData, 0), nullptr);   // no such record: an empty answer

    uint8_t every[4] = {};
    EXPECT_EQ(decode(ask(c, NTM_MSG_LIST, every, 4, NTM_MSG_TABLES), "tables"),
              "0x54424153/0x434c4950/Clips 0x54424153/0x5245454c/Reels\n");
    uint16_t n = 0;
    NTM_TABLE_LIST_ENTRY *list = NTM_LIST_TABLES(0, c, &n);
    ASSERT_NE(list, nullptr);
    std::vector<std::string> seen;
    for (uint16_t i = 0; i < n; i++) {
        EXPECT_EQ(list[i].baseID, kDbWorldBase);
        seen.push_back(pstr(list[i].name) + " " + std::to_string(list[i].tableID == kClsClips));
    }
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen, (std::vector<std::string>{"Clips 1", "Reels 0"}));   // Secret is not this pipe's to see
    MEM_DISPOSE_PTR(&list);
}

TEST_F(Remote, HostileRequestsGetEmptyAnswersAndTheEngineGoesOn)
{
    const uint32_t size = clips->desc.d.recordSize;

    // Transactions whose counts and lengths disagree: result 0, nothing stored.
    std::vector<uint8_t> m = transHeader(NTM_TRANS_DELETE, kClsClips, 8, 5);
    m.resize(m.size() + 8);
    EXPECT_EQ(transact(c, m), 0);
    m = transHeader(NTM_TRANS_DELETE, kClsClips, 4, 0x40000001);   // count × 4 wraps to 4
    m.resize(m.size() + 4);
    EXPECT_EQ(transact(c, m), 0);
    m = transHeader(NTM_TRANS_INSERT, kClsClips, size, 2);
    m.resize(m.size() + size);
    EXPECT_EQ(transact(c, m), 0);
    m = transHeader(NTM_TRANS_INSERT, kClsClips, 1000, 1);   // longer than the message
    m.resize(m.size() + size);
    EXPECT_EQ(transact(c, m), 0);
    m = transHeader(NTM_TRANS_QUERY, kClsClips, 8, 0);   // a query block too short to be one
    m.resize(m.size() + 8);
    EXPECT_EQ(transact(c, m), 0);
    m = transHeader(NTM_TRANS_INSERT, kSecret, 0, 0);   // not admitted
    EXPECT_EQ(transact(c, m), 0);
    EXPECT_EQ(ids(c, kClsClips), (std::vector<uint32_t>{101, 102, 103}));

    // A container write longer than its message stores nothing but is answered.
    NTM_CLS_CONT w{};
    w.recordId = 102;
    w.fieldId = kData;
    w.tableId = kClsClips;
    w.baseId = kDbWorldBase;
    w.length = 1000;
    _NTM_SWIXEL_CLS_CONT(&w, NTM_SWIXEL_OUT);
    std::vector<uint8_t> cw(reinterpret_cast<uint8_t *>(&w), reinterpret_cast<uint8_t *>(&w) + sizeof w);
    cw.resize(cw.size() + 10, 0x55);
    uint32_t got = 0;
    EXPECT_TRUE(ask(c, NTM_MSG_CONT_WRITE, cw.data(), uint32_t(cw.size()), NTM_MSG_CONT_DONE, &got).empty());
    EXPECT_EQ(got, NTM_MSG_CONT_DONE);
    EXPECT_EQ(_NTM_CLS_CONT_READ(clips, 102, kData, 0), nullptr);

    // Short bodies are not answered; the engine still serves afterwards.
    for (uint32_t type : {NTM_MSG_TRANS, NTM_MSG_CONT_READ, NTM_MSG_LIST, NTM_MSG_NEW_IDS, NTM_MSG_OPEN})
        ASSERT_TRUE(CLS_CLIENT_SEND(c, "abc", type, 3));
    EXPECT_EQ(ids(c, kClsClips), (std::vector<uint32_t>{101, 102, 103}));
    EXPECT_NE(NTM_CURS_GET_NEW_ID(clips), NTM_NONE);
}

// A query whose key is not of its field's type and size is answered with
// result 0 on the index path (Name) and the scan path (Number) alike, and
// the engine goes on serving this station and another one.
TEST_F(Remote, AQueryKeyUnlikeItsFieldIsRefusedAndTheEngineServesOn)
{
    struct Case {
        const char *what;
        uint32_t field;
        uint16_t type;
        uint32_t size;
    };
    const Case cases[] = {
        {"a span on the indexed name", kClsName, NTM_TYPE_CPS, 32},
        {"an address on the indexed name", kClsName, NTM_TYPE_ADDRESS, 32},
        {"a shorter indexed name", kClsName, NTM_TYPE_STR31, 8},
        {"a span on the number", kNum, NTM_TYPE_CPS, 4},
        {"a double on the number", kNum, NTM_TYPE_DOUBLE, 4},
    };
    const std::vector<uint8_t> value(64, 1);
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        NTM_QUERY *q = NTM_QUERY_NEW(&clips->desc);
        ASSERT_TRUE(NTM_QUERY_SET_KEY_VALUE(q, k.field, NTM_KEY_EQUAL, value.data(), nullptr));
        NTM_QUERY_KEY *key = _NTM_QUERY_GET_KEY(q, k.field);
        key->type = k.type;
        key->size = k.size;
        const uint32_t size = q->blockSize;
        ASSERT_EQ(_NTM_SWIXEL_QUERY(q, size, NTM_SWIXEL_OUT), 1);
        std::vector<uint8_t> m = transHeader(NTM_TRANS_QUERY, kClsClips, size, 0);
        const uint8_t *b = reinterpret_cast<const uint8_t *>(q);
        m.insert(m.end(), b, b + size);
        NTM_QUERY_DISPOSE(&q);
        EXPECT_EQ(transact(c, m), 0);
    }

    CLS_CLIENT *other = open(engine->port);
    ASSERT_NE(other, nullptr);
    NTM_CURS *theirs = cursor(other, kClsClips);
    ASSERT_NE(theirs, nullptr);
    for (NTM_CURS *cur : {theirs, clips}) {
        NTM_QUERY *q = NTM_QUERY_NEW(&cur->desc);
        const uint32_t lo = 101, hi = 102;
        ASSERT_TRUE(NTM_QUERY_SET_KEY_VALUE(q, kNum, NTM_KEY_BETWEEN, &lo, &hi));
        NTM_CURS_SET_QUERY(cur, q);
        EXPECT_NE(NTM_CURS_QUERY(cur, nullptr, 1), 0);
        EXPECT_EQ(cur->recordCount, 2u);
    }
}

TEST_F(Remote, QueriesAndFetchesBringTheEnginesRecords)
{
    NTM_CURS_SET_QUERY(clips, NTM_QUERY_NEW(&clips->desc));
    EXPECT_NE(NTM_CURS_QUERY(clips, nullptr, 1), 0);
    ASSERT_EQ(clips->recordCount, 3u);
    for (uint32_t i = 0; i < 3; i++) {
        uint32_t n = 0;
        ASSERT_EQ(NTM_CURS_FIELD_GET(clips, 0, kNum, i, &n, 4), 1);
        EXPECT_EQ(n, NTM_CURS_RECORD_GET_ID(clips, 0, i));   // stored big-endian, read back native
    }
    EXPECT_EQ(noticesOf(clips, NTM_CURS_MSG_QUERY_START), 1u);
    EXPECT_EQ(noticesOf(clips, NTM_CURS_MSG_QUERY_DONE), 1u);
    EXPECT_EQ(clips->pendingCount, 0u);

    // Fetched records are added to the list.
    const uint32_t want[] = {102, 999};
    EXPECT_NE(NTM_CURS_FETCH_BY_ID(clips, want, 2, 1, 0), 0);
    ASSERT_EQ(clips->recordCount, 4u);
    EXPECT_EQ(NTM_CURS_RECORD_GET_ID(clips, 0, 3), 102u);

    // A spooled query sends no parts; its completion still counts the records.
    clips->query->flags |= NTM_QUERY_F_SPOOL;
    EXPECT_NE(NTM_CURS_QUERY(clips, nullptr, 1), 0);
    EXPECT_EQ(clips->recordCount, 0u);
    EXPECT_EQ(clips->spooledCount, 3u);
    clips->query->flags &= ~NTM_QUERY_F_SPOOL;

    // A query on any base runs on the engine's first base, whatever base it names.
    NTM_QUERY *q = NTM_QUERY_CLONE(clips->query);
    ASSERT_NE(q, nullptr);
    const uint32_t blockSize = q->blockSize;
    ASSERT_EQ(_NTM_SWIXEL_QUERY(q, blockSize, NTM_SWIXEL_OUT), 1);
    NTM_CLS_TRANS h{};
    h.baseId = CP_FOURCC("ELSE");
    h.tableId = kClsClips;
    h.cursorId = 77;
    h.kind = NTM_TRANS_QUERY_ANY_BASE;
    h.length = blockSize;
    h.querySeq = 5;
    uint8_t *m = NTM_CLS_TRANS_NEW(&h, q);
    NTM_QUERY_DISPOSE(&q);
    const std::vector<uint8_t> done =
        ask(c, NTM_MSG_TRANS, m, NTM_CLS_TRANS_SIZE + blockSize, NTM_MSG_DONE);
    MEM_DISPOSE_PTR(&m);
    NTM_CLS_TRANS d{};
    ASSERT_TRUE(NTM_CLS_TRANS_GET(done.data(), uint32_t(done.size()), &d, false));
    EXPECT_EQ(d.baseId, kDbWorldBase);
    EXPECT_EQ(d.kind, NTM_TRANS_QUERY_ANY_BASE);
    EXPECT_NE(d.result, 0u);
    EXPECT_EQ(d.length, 3u);
    EXPECT_EQ(d.querySeq, 5u);

    // An abort with a pending query is answered when the station waits.
    EXPECT_NE(NTM_CURS_QUERY(clips, nullptr, 0), 0);
    EXPECT_EQ(_NTM_CLS_CURS_QUERY_ABORT(clips, 1), 1);
    EXPECT_EQ(clips->pendingCount, 0u);
}

namespace {

// A query that scans thousands of records (tested apart on the engine's
// helpers) brings each of its records, its numbers in the station's order.
void expectALongScanBringsEveryRecordItSelects(NTM_CURS *clips)
{
    constexpr uint32_t kCount = 1500, kLo = 301, kHi = 1300;
    fillSelection(clips, kCount, 0);
    ASSERT_NE(_NTM_CLS_CURS_INSERT(clips, 1), 0);
    NTM_CURS_DATA_DISPOSE(clips, 1);
    NTM_QUERY *q = NTM_QUERY_NEW(&clips->desc);
    ASSERT_TRUE(NTM_QUERY_SET_KEY_VALUE(q, kNum, NTM_KEY_BETWEEN, &kLo, &kHi));
    NTM_CURS_SET_QUERY(clips, q);
    EXPECT_NE(NTM_CURS_QUERY(clips, nullptr, 1), 0);
    ASSERT_EQ(clips->recordCount, kHi - kLo + 1);
    std::vector<uint32_t> nums;
    for (uint32_t i = 0; i < clips->recordCount; i++) {
        uint32_t n = 0;
        ASSERT_EQ(NTM_CURS_FIELD_GET(clips, 0, kNum, i, &n, 4), 1);
        nums.push_back(n);
    }
    std::sort(nums.begin(), nums.end());
    for (uint32_t i = 0; i < nums.size(); i++) ASSERT_EQ(nums[i], kLo + i);
}

}  // namespace

TEST_F(Remote, ALongScanBringsEveryRecordItSelects) { expectALongScanBringsEveryRecordItSelects(clips); }

// Its parts packed mostly on the helpers that test its records.
TEST_F(RemotePackingRuns, ALongScanBringsEveryRecordItSelects) { expectALongScanBringsEveryRecordItSelects(clips); }

// A spooled query's records come back by range, as the query put them out.
TEST_F(Remote, ASpooledQueryIsFetchedBackByRange)
{
    NTM_CURS_SET_QUERY(clips, NTM_QUERY_NEW(&clips->desc));
    EXPECT_NE(NTM_CURS_QUERY(clips, nullptr, 1), 0);
    ASSERT_EQ(clips->recordCount, 3u);
    const uint32_t size = clips->desc.d.recordSize, numAt = NTM_CURS_GET_FIELD(clips, kNum)->offset;
    uint32_t ids[3], nums[3];
    for (uint32_t i = 0; i < 3; i++) {
        ids[i] = NTM_CURS_RECORD_GET_ID(clips, 0, i);
        ASSERT_EQ(NTM_CURS_FIELD_GET(clips, 0, kNum, i, &nums[i], 4), 1);
    }
    clips->query->flags |= NTM_QUERY_F_SPOOL;
    EXPECT_NE(NTM_CURS_QUERY(clips, nullptr, 1), 0);
    ASSERT_EQ(clips->spooledCount, 3u);

    // In the raw layout, as the cursor reads.
    NTM_CLS_TRANS fetch{};
    fetch.baseId = kDbWorldBase;
    fetch.tableId = kClsClips;
    fetch.cursorId = clips->seqId;
    fetch.kind = NTM_TRANS_FETCH_RANGE;
    fetch.flags = NTM_CURS_F_RAW;
    fetch.length = 8;
    uint8_t range[8];
    CORE_PUT_BE32(range, 1);       // first
    CORE_PUT_BE32(range + 4, 2);   // count
    uint8_t *m = NTM_CLS_TRANS_NEW(&fetch, range);
    ASSERT_NE(m, nullptr);
    const std::vector<uint8_t> part = ask(c, NTM_MSG_TRANS, m, NTM_CLS_TRANS_SIZE + 8, NTM_MSG_PART);
    MEM_DISPOSE_PTR(&m);
    NTM_CLS_TRANS h{};
    ASSERT_TRUE(NTM_CLS_TRANS_GET(part.data(), uint32_t(part.size()), &h, true));
    EXPECT_EQ(h.cursorId, clips->seqId);
    ASSERT_EQ(h.count, 2u);
    ASSERT_EQ(h.length, 2 * size);
    for (uint32_t i = 0; i < 2; i++) {
        const uint8_t *record = part.data() + NTM_CLS_TRANS_SIZE + i * size;
        EXPECT_EQ(CORE_GET_BE32(record), ids[i + 1]);
        EXPECT_EQ(CORE_GET_BE32(record + numAt), nums[i + 1]);
    }
}

TEST_F(Remote, AnAbortWithNothingPendingOnlyTellsTheHooks)
{
    EXPECT_EQ(_NTM_CLS_CURS_QUERY_ABORT(clips, 1), 1);
    EXPECT_EQ(noticesOf(clips, NTM_CURS_MSG_ABORTED), 1u);
    // Offline, every operation fails at once.
    CLS_CLIENT_CLOSE(c);
    EXPECT_EQ(_NTM_CLS_CURS_QUERY_ABORT(clips, 1), 0);
    EXPECT_EQ(_NTM_CLS_CURS_NEW_ID(clips, 1), NTM_NONE);
    EXPECT_EQ(_NTM_CLS_CURS_INSERT(clips, 1), 0);
}

TEST_F(Remote, KillingAClientLeavesItsCursorsOfflineAndTheOthersAlone)
{
    // A query under way on the killed client, a cursor of a second client.
    NTM_CURS_SET_QUERY(clips, NTM_QUERY_NEW(&clips->desc));
    ASSERT_NE(NTM_CURS_QUERY(clips, nullptr, 0), 0);
    ASSERT_EQ(clips->pendingCount, 1u);
    CLS_CLIENT *second = open(engine->port);
    ASSERT_NE(second, nullptr);
    NTM_CURS *kept = cursor(second, kClsClips);
    ASSERT_NE(kept, nullptr);

    CLS_CLIENT_KILL(c);
    c = nullptr;
    EXPECT_EQ(noticesOf(clips, NTM_CURS_MSG_QUERY_DONE), 1u);
    EXPECT_EQ(clips->pendingCount, 0u);
    EXPECT_EQ(clips->mounted, 0);
    ASSERT_NE(clips->client, nullptr) << "the cursor stays remote";
    EXPECT_FALSE(CLS_CLIENT_IS_ONLINE(clips->client));
    // Every request fails at once; the cursor still goes away cleanly.
    EXPECT_EQ(NTM_CURS_QUERY(clips, nullptr, 1), 0);
    EXPECT_EQ(_NTM_CLS_CURS_NEW_ID(clips, 1), NTM_NONE);
    fillSelection(clips, 1, 0);
    EXPECT_EQ(_NTM_CLS_CURS_INSERT(clips, 1), 0);
    NTM_CURS_DISPOSE(&clips);

    EXPECT_EQ(kept->client, second);
    EXPECT_TRUE(kept->mounted);
    NTM_CURS_SET_QUERY(kept, NTM_QUERY_NEW(&kept->desc));
    EXPECT_NE(NTM_CURS_QUERY(kept, nullptr, 1), 0);
    EXPECT_EQ(kept->recordCount, 3u);
}

/* ---- what goes on the wire -------------------------------------------------------------- */

namespace {

std::vector<Heard> sCaught;
void catchData(uintptr_t, uint32_t type, void *data, uint32_t size, CLS_PIPE *)
{
    const auto *b = static_cast<const uint8_t *>(data);
    sCaught.push_back({type, b ? std::vector<uint8_t>(b, b + size) : std::vector<uint8_t>()});
    MEM_DISPOSE_PTR(&data);
}

// An engine of our own that keeps what it is sent, and a detached cursor
// with Clips' layout on a client connected to it.
struct Wire : Station {
    void SetUp() override
    {
        Station::SetUp();
        sCaught.clear();
        makeTables(*this);
        CLS_SERVER_SETTINGS s{};
        s.transports = CLS_SERVER_T_TCPIP;
        s.tcpPipes = 2;
        s.tcpPort = int16_t(TEST_LOOPBACK_FREE_PORT(SOCK_STREAM));
        sEngine = CLS_SERVER_INIT(&s, catchData, nullptr, nullptr, nullptr, 0);
        ASSERT_NE(sEngine, nullptr);
        client = open(uint16_t(s.tcpPort));
        ASSERT_NE(client, nullptr);
        c = NTM_CURS_NEW(kDbWorldBase, 0, NTM_CURS_F_DETACHED, client, noticeHook, 0);
        ASSERT_NE(c, nullptr);
        ASSERT_EQ(NTM_DESC_COPY(&c->desc, &table(kClsClips)->live), 1);
    }
    void TearDown() override
    {
        // Nobody would answer the closing flush of the client.
        if (client && client->pipe) CLS_PIPE_CLOSE(client->pipe);
        Station::TearDown();
    }
    // The transactions caught, once n have come.
    bool caught(size_t n) { return pump([&] { return sCaught.size() >= n; }, 10); }
    NTM_CLS_TRANS header(size_t i)
    {
        NTM_CLS_TRANS h{};
        EXPECT_TRUE(NTM_CLS_TRANS_GET(sCaught[i].data.data(), uint32_t(sCaught[i].data.size()), &h));
        return h;
    }
    CLS_CLIENT *client = nullptr;
    NTM_CURS *c = nullptr;
};

std::string decode(const std::vector<uint8_t> &m, const char *layout)
{
    const std::string path = TEST_TEMP_DIR("clsmsg") + "/m.bin";
    TEST_WRITE_FILE(path, m);
    const std::string cmd = std::string("python3 '") + KELD_SOURCE_DIR + "/tests/db/cls_check.py' " + layout + " '" +
                            path + "' 2>&1";
    std::string out;
    if (FILE *p = popen(cmd.c_str(), "r")) {
        char buf[1024];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
        pclose(p);
    }
    return out;
}

}  // namespace

TEST_F(Wire, AnInsertLeavesOutRecordsWithoutAnId)
{
    fillSelection(c, 3, 0);
    for (uint32_t i = 0; i < 3; i++) NTM_PUT<uint32_t>(NTM_CURS_RECORD_GET_Nth(c, 1, i), 500 + i);
    NTM_PUT<uint32_t>(NTM_CURS_RECORD_GET_Nth(c, 1, 1), NTM_NONE);
    ASSERT_EQ(_NTM_CLS_CURS_INSERT(c, 0), 1);
    ASSERT_TRUE(caught(1));
    EXPECT_EQ(sCaught[0].type, NTM_MSG_TRANS);
    const uint32_t size = c->desc.d.recordSize;
    const NTM_CLS_TRANS h = header(0);
    EXPECT_EQ(h.kind, NTM_TRANS_INSERT);
    EXPECT_EQ(h.count, 2u);
    EXPECT_EQ(h.length, 2 * size);
    EXPECT_EQ(h.cursorId, c->seqId);
    const uint8_t *p = sCaught[0].data.data() + NTM_CLS_TRANS_SIZE;
    EXPECT_EQ(CORE_GET_BE32(p), 500u);
    EXPECT_EQ(CORE_GET_BE32(p + size), 502u);
    // The number field went out big-endian.
    EXPECT_EQ(CORE_GET_BE32(p + size + NTM_CURS_GET_FIELD(c, kNum)->offset), 3u);
    EXPECT_EQ(decode(sCaught[0].data, "trans"),
              "flags 0x4 base 0x54424153 table 0x434c4950 cursor " + std::to_string(c->seqId) +
                  " kind 3 length " + std::to_string(2 * size) + " count 2 result 0 flag 0 seq 0 reply 0 0\n");
}

TEST_F(Wire, QueriesGoFirstWithTheirSequenceAndTheDeleteFlagStaysOnTheCopy)
{
    NTM_QUERY *q = NTM_QUERY_NEW(&c->desc);
    ASSERT_NE(q, nullptr);
    q->flags |= NTM_QUERY_F_DELETE;
    gQUERY_SEQ = 40;
    ASSERT_EQ(_NTM_CLS_CURS_CONTINUE(c), 1);   // queued normally, behind
    ASSERT_EQ(_NTM_CLS_CURS_QUERY(c, q, 0), 1);
    EXPECT_FALSE(q->flags & NTM_QUERY_F_DELETE);
    EXPECT_EQ(gQUERY_SEQ, 41u);
    EXPECT_TRUE(_NTM_CURS_QUERY_PENDING(c, 40));
    EXPECT_EQ(noticesOf(c, NTM_CURS_MSG_QUERY_START), 1u);
    const uint32_t ids[] = {7, 8};
    ASSERT_EQ(_NTM_CLS_CURS_QUERY_BY_ID(c, ids, 2, 0, 1), 1);
    ASSERT_TRUE(caught(3));
    // Both reads left before the continue that was queued first.
    std::vector<uint16_t> kinds;
    for (size_t i = 0; i < 3; i++) kinds.push_back(header(i).kind);
    EXPECT_EQ(kinds[2], NTM_TRANS_CONTINUE);
    const size_t qi = kinds[0] == NTM_TRANS_QUERY ? 0 : 1, fi = 1 - qi;
    NTM_CLS_TRANS h = header(qi);
    EXPECT_EQ(h.kind, NTM_TRANS_QUERY);
    EXPECT_EQ(h.querySeq, 40u);
    EXPECT_EQ(h.length, q->blockSize);
    EXPECT_EQ(CORE_GET_BE32(sCaught[qi].data.data() + NTM_CLS_TRANS_SIZE) & NTM_QUERY_F_DELETE, NTM_QUERY_F_DELETE);
    h = header(fi);
    EXPECT_EQ(h.kind, NTM_TRANS_FETCH_IDS);
    EXPECT_EQ(h.querySeq, 41u);
    EXPECT_EQ(h.flag, 1);
    EXPECT_EQ(CORE_GET_BE32(sCaught[fi].data.data() + NTM_CLS_TRANS_SIZE + 4), 8u);
    NTM_QUERY_DISPOSE(&q);
}

TEST_F(Wire, AnAbortEmptiesThePendingListAndSendsTheNextSequence)
{
    // Nothing pending: the hooks hear it, nothing is sent.
    EXPECT_EQ(_NTM_CLS_CURS_QUERY_ABORT(c, 0), 1);
    EXPECT_EQ(noticesOf(c, NTM_CURS_MSG_ABORTED), 1u);
    _NTM_CURS_CALL_HOOK(c, NTM_CURS_MSG_QUERY_START, 5, 0);
    _NTM_CURS_CALL_HOOK(c, NTM_CURS_MSG_QUERY_START, 6, 0);
    gQUERY_SEQ = 7;
    ASSERT_EQ(_NTM_CLS_CURS_QUERY_ABORT(c, 0), 1);
    EXPECT_EQ(c->pendingCount, 0u);
    EXPECT_EQ(noticesOf(c, NTM_CURS_MSG_ABORTED), 2u);
    ASSERT_TRUE(caught(1));
    EXPECT_FALSE(pump([] { return sCaught.size() > 1; }, 0.3));
    const NTM_CLS_TRANS h = header(0);
    EXPECT_EQ(h.kind, NTM_TRANS_ABORT);
    EXPECT_EQ(h.querySeq, 7u);
    EXPECT_EQ(h.length, 0u);
    EXPECT_EQ(h.flag, 0);
    EXPECT_EQ(gQUERY_SEQ, 7u);
}

namespace {
CPT sClock;
uint32_t fastClock(CPT *out, uint8_t, uint32_t, uintptr_t)
{
    CPT_ADD_SECONDS(&sClock, 7);
    *out = sClock;
    return 0;
}
}  // namespace

TEST_F(Wire, AWaitWithoutACompletionGivesUpAndReportsFailure)
{
    fillSelection(c, 1, 0);
    NTM_PUT<uint32_t>(NTM_CURS_RECORD_GET_Nth(c, 1, 0), 600);
    CP_ASYNC_CLOCK_TIME(&sClock);
    CP_ASYNC_CLOCK_SET_SOURCE(fastClock, 0);   // two minutes pass in a few turns
    const double start = PLAT_SECONDS();
    EXPECT_EQ(_NTM_CLS_CURS_INSERT(c, 1), 0);
    CP_ASYNC_CLOCK_SET_SOURCE(nullptr, 0);
    EXPECT_LT(PLAT_SECONDS() - start, 10.0);
    ASSERT_TRUE(caught(1));   // it did go out
    EXPECT_EQ(header(0).kind, NTM_TRANS_INSERT);
    EXPECT_EQ(noticesOf(c, NTM_CURS_MSG_INSERTED), 0u);
}

namespace {
// Simulated time that passes only while the layer sleeps, one second a
// sleep; a wait that never sleeps is let out after kSpinGuard clock reads.
constexpr uint32_t kSpinGuard = 200000;
uint32_t sReads, sSleeps, sCancelAt;
uint32_t sleepingClock(CPT *out, uint8_t, uint32_t, uintptr_t)
{
    if (++sReads == kSpinGuard) CPT_ADD_SECONDS(&sClock, 10 * NTM_CLS_COMPLETION_SECONDS);
    *out = sClock;
    return 0;
}
void simulatedSleep(uint32_t)
{
    CPT_ADD_SECONDS(&sClock, 1);
    if (++sSleeps != sCancelAt) return;
    PLAT_EVENT esc;
    esc.kind = PLAT_EV_KEY_DOWN;
    esc.keyCode = 27;
    PLAT_POST_EVENT(esc);
}
}  // namespace

// A station waiting for an answer the server holds back sleeps between
// passes instead of spinning: its time passes only in sleeps, and a cancel
// key ends the wait at the next pass.
TEST_F(Wire, AWaitForAHeldBackAnswerSleepsAndACancelKeyEndsIt)
{
    const struct {
        uint32_t cancelAt;   // the sleep after which Escape is pressed; 0: never
        uint32_t sleepsLo, sleepsHi;
    } cases[] = {{3, 3, 4}, {0, 20, NTM_CLS_COMPLETION_SECONDS + 1}};   // (the link's own checks may end it first)
    for (const auto &k : cases) {
        SCOPED_TRACE(k.cancelAt);
        PLAT_FLUSH_EVENTS();
        CP_CORE_YIELD_TO_OS();
        fillSelection(c, 1, 0);
        NTM_PUT<uint32_t>(NTM_CURS_RECORD_GET_Nth(c, 1, 0), 600);
        sReads = sSleeps = 0;
        sCancelAt = k.cancelAt;
        CP_ASYNC_CLOCK_TIME(&sClock);
        CP_ASYNC_CLOCK_SET_SOURCE(sleepingClock, 0);
        _CLS_WAIT_SET_SLEEPER(simulatedSleep);
        const int32_t inserted = _NTM_CLS_CURS_INSERT(c, 1);
        _CLS_WAIT_SET_SLEEPER(nullptr);
        CP_ASYNC_CLOCK_SET_SOURCE(nullptr, 0);
        PLAT_FLUSH_EVENTS();
        CP_CORE_YIELD_TO_OS();
        EXPECT_EQ(inserted, 0);
        EXPECT_LT(sReads, kSpinGuard) << "the wait spun without sleeping";
        EXPECT_GE(sSleeps, k.sleepsLo);
        EXPECT_LE(sSleeps, k.sleepsHi);
    }
    ASSERT_TRUE(caught(2));   // both went out
}

TEST_F(Wire, OpensClosesAndContainerRequestsHaveTheirLayouts)
{
    c->flags = 0x20001;
    ASSERT_EQ(_NTM_CLS_CURS_MOUNT(c, kClsClips, 0), 1);
    ASSERT_EQ(_NTM_CLS_CURS_UNMOUNT(c), 1);
    NTM_CONTAINER k{};
    k.length = 3;
    k.recordId = 9;
    k.dataType = CP_FOURCC("TEXT");
    ASSERT_EQ(_NTM_CLS_CONT_WRITE(c, 9, &k, kData, "xyz", 3, 0), 1);
    ASSERT_TRUE(caught(3));
    EXPECT_EQ(sCaught[0].type, NTM_MSG_OPEN_LATER);
    EXPECT_EQ(decode(sCaught[0].data, "curs"),
              "flags 0x20001 base 0x54424153 table 0x434c4950 cursor " + std::to_string(c->seqId) + " version 5\n");
    EXPECT_EQ(sCaught[1].type, NTM_MSG_CLOSE);
    EXPECT_EQ(decode(sCaught[1].data, "curs"),
              "flags 0x0 base 0x54424153 table 0x0 cursor " + std::to_string(c->seqId) + " version 0\n");
    EXPECT_EQ(sCaught[2].type, NTM_MSG_CONT_WRITE);
    EXPECT_EQ(decode(sCaught[2].data, "cont"),
              "record 9 field 0x44415441 table 0x434c4950 base 0x54424153 length 3 used 3 owner 9 type 0x54455854 "
              "data b'xyz'\n");
}

/* ---- the dispatcher ------------------------------------------------------------------------- */

namespace {

// Cursors of a fake client whose pipe is only compared, never used.
struct Dispatch : DbWorld {
    void SetUp() override
    {
        DbWorld::SetUp();
        sNotices.clear();
        makeTables(*this);
        client.pipe = pipe;
        other.pipe = reinterpret_cast<CLS_PIPE *>(uintptr_t(0x2000));
    }
    void TearDown() override
    {
        while (gCURSORS) {
            NTM_CURS *c = gCURSORS;
            c->hookCount = 0;
            c->client = nullptr;
            NTM_CURS_DISPOSE(&c);
        }
        DbWorld::TearDown();
    }
    NTM_CURS *make(uint32_t tableId, uint32_t flags, CLS_CLIENT *on)
    {
        NTM_CURS *c = NTM_CURS_NEW(kDbWorldBase, 0, flags | NTM_CURS_F_DETACHED | NTM_CURS_F_RAW_ECHO, on,
                                   noticeHook, 0);
        EXPECT_NE(c, nullptr);
        NTM_TABLE *t = table(tableId);
        EXPECT_EQ(NTM_DESC_COPY(&c->desc, (flags & NTM_CURS_F_RAW) ? &t->live : &t->view), 1);
        return c;
    }
    // Hands a message to the dispatcher as the client layer does.
    int32_t feed(uint32_t type, const NTM_CLS_TRANS &h, const std::vector<uint8_t> &payload = {},
                 CLS_PIPE *from = nullptr)
    {
        auto *m = NTM_CLS_TRANS_NEW(&h, payload.empty() ? nullptr : payload.data());
        return NTM_CLS_CLIENT_DATA(type, m, NTM_CLS_TRANS_SIZE + h.length, from ? from : pipe);
    }
    CLS_PIPE *pipe = reinterpret_cast<CLS_PIPE *>(uintptr_t(0x1000));
    CLS_CLIENT client{};
    CLS_CLIENT other{};
};

}  // namespace

TEST_F(Dispatch, EchoesReachTheCursorsOfTheirPipeTableAndLayout)
{
    NTM_CURS *raw = make(kReels, NTM_CURS_F_RAW, &client);
    NTM_CURS *view = make(kReels, 0, &client);
    NTM_CURS *quiet = make(kReels, NTM_CURS_F_NO_ECHO, &client);
    NTM_CURS *elsewhere = make(kReels, 0, &other);
    ASSERT_NE(raw->desc.d.recordSize, view->desc.d.recordSize);
    const struct {
        uint32_t type;
        uint32_t layout;
        NTM_CURS *hears;
        int32_t code;
    } cases[] = {
        {NTM_MSG_ECHO_MOD, 1, raw, NTM_CURS_MSG_RAW_MODIFY},
        {NTM_MSG_ECHO_MOD, 0, view, NTM_CURS_MSG_RAW_MODIFY},
        {NTM_MSG_ECHO_INS, 1, raw, NTM_CURS_MSG_RAW_INSERT},
        {NTM_MSG_ECHO_INS, 0, view, NTM_CURS_MSG_RAW_INSERT},
    };
    for (const auto &k : cases) {
        sNotices.clear();
        NTM_CLS_TRANS h{};
        h.baseId = kDbWorldBase;
        h.tableId = kReels;
        h.cursorId = k.layout;
        h.count = 2;
        h.length = 2 * k.hears->desc.d.recordSize;
        EXPECT_EQ(feed(k.type, h, std::vector<uint8_t>(h.length)), 1);
        ASSERT_EQ(sNotices.size(), 1u) << k.type << " " << k.layout;
        EXPECT_EQ(sNotices[0].cursor, k.hears->seqId);
        EXPECT_EQ(sNotices[0].code, k.code);
        EXPECT_EQ(sNotices[0].value, 2u);
    }
    // Deletes carry ids only: every cursor of the pipe that takes echoes.
    sNotices.clear();
    NTM_CLS_TRANS h{};
    h.baseId = kDbWorldBase;
    h.tableId = kReels;
    h.count = 1;
    h.length = 4;
    EXPECT_EQ(feed(NTM_MSG_ECHO_DEL, h, {0, 0, 0, 9}), 1);
    EXPECT_EQ(noticesOf(raw, NTM_CURS_MSG_RAW_DELETE) + noticesOf(view, NTM_CURS_MSG_RAW_DELETE), 2u);
    EXPECT_EQ(noticesOf(quiet, NTM_CURS_MSG_RAW_DELETE) + noticesOf(elsewhere, NTM_CURS_MSG_RAW_DELETE), 0u);
    // A length that does not match the count reaches nobody.
    sNotices.clear();
    h.count = 3;
    EXPECT_EQ(feed(NTM_MSG_ECHO_DEL, h, {0, 0, 0, 9}), 1);
    EXPECT_TRUE(sNotices.empty());
}

TEST_F(Dispatch, CompletionsTellTheirCursorAndAnyBaseMovesIt)
{
    NTM_CURS *c = make(kClsClips, NTM_CURS_F_RAW, &client);
    _NTM_CURS_CALL_HOOK(c, NTM_CURS_MSG_QUERY_START, 12, 0);
    sNotices.clear();
    NTM_CLS_TRANS h{};
    h.baseId = CP_FOURCC("ELSE");
    h.tableId = kClsClips;
    h.cursorId = c->seqId;
    h.kind = NTM_TRANS_QUERY_ANY_BASE;
    h.length = 17;   // the records put out; no payload follows a completion
    h.result = 1;
    h.querySeq = 12;
    uint8_t wire[NTM_CLS_TRANS_SIZE];
    NTM_CLS_TRANS_TO_WIRE(&h, wire);
    // From another pipe it is nobody's.
    EXPECT_EQ(NTM_CLS_CLIENT_DATA(NTM_MSG_DONE, MEM_COPY_MEM(wire, sizeof wire, MEM_F_ALLOC), sizeof wire,
                                  other.pipe),
              1);
    EXPECT_TRUE(sNotices.empty());
    EXPECT_EQ(NTM_CLS_CLIENT_DATA(NTM_MSG_DONE, MEM_COPY_MEM(wire, sizeof wire, MEM_F_ALLOC), sizeof wire, pipe), 1);
    EXPECT_EQ(c->baseId, CP_FOURCC("ELSE"));
    EXPECT_EQ(c->spooledCount, 17u);
    ASSERT_EQ(noticesOf(c, NTM_CURS_MSG_QUERY_DONE), 1u);
    EXPECT_FALSE(_NTM_CURS_QUERY_PENDING(c, 12));
    // Write completions carry the engine's result in the flag.
    for (uint16_t kind : {NTM_TRANS_INSERT, NTM_TRANS_MODIFY, NTM_TRANS_DELETE}) {
        sNotices.clear();
        h.kind = kind;
        h.result = kind == NTM_TRANS_MODIFY ? 0 : 1;
        NTM_CLS_TRANS_TO_WIRE(&h, wire);
        NTM_CLS_CLIENT_DATA(NTM_MSG_DONE, MEM_COPY_MEM(wire, sizeof wire, MEM_F_ALLOC), sizeof wire, pipe);
        ASSERT_EQ(sNotices.size(), 1u);
        EXPECT_EQ(sNotices[0].flag, kind == NTM_TRANS_MODIFY ? 0 : 1);
    }
    // Types the dispatcher does not consume stay the caller's.
    void *d = MEM_NEW_PTR(4, MEM_F_ALLOC);
    EXPECT_EQ(NTM_CLS_CLIENT_DATA(NTM_MSG_CONT_DONE, d, 4, pipe), 0);
    MEM_DISPOSE_PTR(&d);
}

TEST_F(Dispatch, ALostPipeEndsEveryPendingQueryInOrder)
{
    NTM_CURS *c = make(kClsClips, NTM_CURS_F_RAW, &client);
    NTM_CURS *o = make(kClsClips, NTM_CURS_F_RAW, &other);
    for (uint32_t q : {3u, 4u, 5u}) _NTM_CURS_CALL_HOOK(c, NTM_CURS_MSG_QUERY_START, q, 0);
    _NTM_CURS_CALL_HOOK(o, NTM_CURS_MSG_QUERY_START, 9, 0);
    c->mounted = o->mounted = 1;
    sNotices.clear();
    NTM_CLS_CLIENT_STATUS(pipe, CLS_PIPE_S_LOST);
    std::vector<uint32_t> done;
    for (const Notice &n : sNotices)
        if (n.code == NTM_CURS_MSG_QUERY_DONE) done.push_back(n.cursor);
    EXPECT_EQ(done, std::vector<uint32_t>(3, c->seqId));
    EXPECT_EQ(c->pendingCount, 0u);
    EXPECT_EQ(c->mounted, 0);
    EXPECT_EQ(o->pendingCount, 1u);
    EXPECT_EQ(o->mounted, 1);
    // An open answer for a cursor gone meanwhile is dropped.
    const uint32_t gone = c->seqId;
    NTM_CURS_DISPOSE(&c);
    NTM_CLS_CURS req{};
    req.cursorId = gone;
    uint32_t n = 0;
    uint8_t *reply = NTM_CLS_CURS_REPLY_NEW(&req, 1, &table(kClsClips)->live, &n);
    EXPECT_EQ(NTM_CLS_CLIENT_DATA(NTM_MSG_OPENED, reply, n, pipe), 1);
}

TEST(ClsEngineChunk, PartsFillAPacketOfAtLeast1024Bytes)
{
    for (const auto &[packet, chunk] : {std::pair{512u, 980u}, {1024u, 980u}, {8192u, 8148u}}) {
        CLS_PIPE p{};
        p.maxPacket = packet;
        EXPECT_EQ(_NTM_CLS_SERVER_CHUNK_BYTES(&p), chunk) << packet;
    }
}
