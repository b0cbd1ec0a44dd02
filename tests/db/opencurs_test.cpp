// The open-cursor registry: one echo per remote client and layout, marked
// entries, nobody told of records that are gone; the raw and view layouts
// of a table with a relation, on real table files.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "curs_fixture.h"
#include "db/writejob.h"
#include "db_world.h"
#include "table_fixture.h"

namespace {

// One echo as the registry sent it. The default comparison lets a test check the whole list at
// once, so a surplus echo or a wrong order fails as well as a missing one.
struct Sent {
    char kind;   // 'i', 'm', 'd'
    uint32_t cursorId;
    CLS_PIPE *client;
    uint32_t count;
    int32_t last;   // raw for inserts and modifies, cascade for deletes
    bool operator==(const Sent &) const = default;
};
std::vector<Sent> gSent;
void sentInserted(CLS_SERVER *, uint32_t id, CLS_PIPE *cl, NTM_TABLE *, const void *, uint32_t n, int32_t raw)
{
    // Keeps who was told and how many records, not their contents, so the block need not outlive
    // the call.
    gSent.push_back({'i', id, cl, n, raw});
}
void sentModified(CLS_SERVER *, uint32_t id, CLS_PIPE *cl, NTM_TABLE *, const void *, uint32_t n, int32_t raw)
{
    gSent.push_back({'m', id, cl, n, raw});
}
void sentDeleted(CLS_SERVER *, uint32_t id, CLS_PIPE *cl, uint32_t, uint32_t, const uint32_t *, uint32_t n,
                 int32_t cascade)
{
    gSent.push_back({'d', id, cl, n, cascade});
}
// The entries not set here stay null. The table is registered by address and therefore has static
// storage, valid beyond the test that registered it.
const NTM_CURS_REMOTE kEchoes = [] {
    NTM_CURS_REMOTE r{};
    r.sendInserted = sentInserted;
    r.sendModified = sentModified;
    r.sendDeleted = sentDeleted;
    return r;
}();

// Identities to compare, with no pipe behind them. Nothing called with them in these tests may
// follow the pointer.
CLS_PIPE *const kA = reinterpret_cast<CLS_PIPE *>(uintptr_t(0xA000));
CLS_PIPE *const kB = reinterpret_cast<CLS_PIPE *>(uintptr_t(0xB000));

struct Registry : CursWorld {
    void SetUp() override
    {
        CursWorld::SetUp();
        gSent.clear();
        _NTM_CURS_REMOTE_REGISTER(&kEchoes);
    }
};

TEST_F(Registry, EachRemoteClientHearsOncePerLayoutAndLocalCursorsAreEchoed)
{
    NTM_CURS *local = open();
    // Gives the local cursor a checked query, against which the echoed records are matched; record
    // 77 below has to enter its list this way.
    NTM_CURS_SET_QUERY(local, NTM_QUERY_NEW(&local->desc));
    ASSERT_EQ(NTM_QUERY_CHECK(&local->desc, local->query), 1);
    // 101 and 102 share client and layout, 103 differs by the raw layout, 104 wants no echo and
    // 105 is on another table. With the local cursor that makes six entries, counted whether or
    // not they are echoed to.
    ASSERT_EQ(_NTM_BASE_OPEN_CURSOR_ADD(base, 101, kClips, kA, TEST_PSTR("a"), 0, nullptr), 1);
    ASSERT_EQ(_NTM_BASE_OPEN_CURSOR_ADD(base, 102, kClips, kA, nullptr, 0, nullptr), 1);
    ASSERT_EQ(_NTM_BASE_OPEN_CURSOR_ADD(base, 103, kClips, kA, nullptr, NTM_OPEN_CURS_F_RAW, nullptr), 1);
    ASSERT_EQ(_NTM_BASE_OPEN_CURSOR_ADD(base, 104, kClips, kB, nullptr, NTM_OPEN_CURS_F_NO_ECHO, nullptr), 1);
    ASSERT_EQ(_NTM_BASE_OPEN_CURSOR_ADD(base, 105, kUsers, kA, nullptr, 0, nullptr), 1);
    EXPECT_EQ(base->openCursCount, 6u);

    const std::vector<uint8_t> r = record(local, 77, "new", 1);
    ASSERT_EQ(_NTM_BASE_OPEN_CURSOR_TELL_INS(base, kClips, r.data(), 1), 1);
    // 101 speaks for 102 as well, and 103 gets its own echo since it needs the raw layout. 104 and
    // 105 stay silent.
    EXPECT_EQ(gSent, (std::vector<Sent>{{'i', 101, kA, 1, 0}, {'i', 103, kA, 1, 1}}));
    EXPECT_EQ(ids(local), std::vector<uint32_t>{77});

    // The first entry closed (marked, not yet purged): the second carries the echo.
    gSent.clear();
    // The number alone does not identify an entry: the client must match too, or one client could
    // close another's cursor.
    EXPECT_EQ(_NTM_BASE_OPEN_CURSOR_DEL(base, 101, kB), 0) << "another client's";
    ASSERT_EQ(_NTM_BASE_OPEN_CURSOR_DEL(base, 101, kA), 1);
    ASSERT_EQ(_NTM_BASE_OPEN_CURSOR_TELL_MOD(base, kClips, r.data(), 1), 1);
    EXPECT_EQ(gSent, (std::vector<Sent>{{'m', 102, kA, 1, 0}, {'m', 103, kA, 1, 1}}));
    // Deletes carry ids only: one echo per client, whatever the layout.
    gSent.clear();
    const uint32_t gone[] = {77};
    ASSERT_EQ(_NTM_BASE_OPEN_CURSOR_TELL_DEL(base, kClips, gone, 1, 1), 1);
    // 102 is the first entry of this client still open, 101 being marked. The raw entry 103 adds
    // no second echo, and the final 1 is the cascade argument passed through.
    EXPECT_EQ(gSent, (std::vector<Sent>{{'d', 102, kA, 1, 1}}));
    EXPECT_TRUE(ids(local).empty());

    // Records that no longer exist are nobody's news; the rest are told.
    gSent.clear();
    // A record whose id is NTM_NONE stands for one that is gone. Alone it causes no echo, yet the
    // call succeeds.
    std::vector<uint8_t> two = record(local, NTM_NONE);
    ASSERT_EQ(_NTM_BASE_OPEN_CURSOR_TELL_MOD(base, kClips, two.data(), 1), 1);
    EXPECT_TRUE(gSent.empty());
    two.insert(two.end(), r.begin(), r.end());
    ASSERT_EQ(_NTM_BASE_OPEN_CURSOR_TELL_MOD(base, kClips, two.data(), 2), 1);
    // One echo for the view layout and one for the raw, each with the single record left after the
    // gone one is dropped.
    EXPECT_EQ(gSent.size(), 2u);
    EXPECT_EQ(gSent[0].count, 1u);

    // A null base or an unknown table is a failure, while a null record block counts as nothing to
    // tell and succeeds.
    EXPECT_EQ(_NTM_BASE_OPEN_CURSOR_TELL_INS(nullptr, kClips, r.data(), 1), 0);
    EXPECT_EQ(_NTM_BASE_OPEN_CURSOR_TELL_INS(base, CP_FOURCC("NONE"), r.data(), 1), 0);
    EXPECT_EQ(_NTM_BASE_OPEN_CURSOR_TELL_MOD(base, kClips, nullptr, 1), 1);
    EXPECT_EQ(_NTM_BASE_OPEN_CURSOR_TELL_DEL(nullptr, kClips, gone, 1, 0), 0);

    // A lost client's entries are all marked; the purge unlinks marked entries.
    _NTM_BASE_OPEN_CURSOR_DEL_CLS(kA);
    // The entries are still linked, as the count of 6 below shows, so finding none with this
    // client means that marking also cleared the client from them.
    for (const NTM_OPEN_CURS *e = base->openCursors; e; e = e->next)
        EXPECT_NE(e->client, kA);
    // While a notice walks the list, unlinking an entry could break the walk, so the purge must
    // leave the list alone until the busy count is back at 0.
    base->openCursBusy = 1;
    _NTM_BASE_OPEN_CURSOR_PURGE(base);
    EXPECT_EQ(base->openCursCount, 6u) << "not while a notice runs";
    base->openCursBusy = 0;
    _NTM_BASE_OPEN_CURSOR_PURGE(base);
    // The local cursor and 104 remain: 101 was closed by itself, and 102, 103 and 105 went with
    // their client.
    EXPECT_EQ(base->openCursCount, 2u);
    EXPECT_EQ(base->openCursPurge, 0);
    // The local cursor still hears: an entry closed and then lost with its client counts once.
    gSent.clear();
    ASSERT_EQ(_NTM_BASE_OPEN_CURSOR_TELL_INS(base, kClips, r.data(), 1), 1);
    EXPECT_EQ(ids(local), std::vector<uint32_t>{77});
    EXPECT_TRUE(gSent.empty());
}

// Hooks that open and close cursors while a notice is delivered.
TEST_F(Registry, HooksMayOpenAndCloseCursorsDuringANotice)
{
    // Static because the hook is a lambda without captures, as a plain function pointer requires.
    // They are reset below since they would keep their values if the test were repeated.
    static NTM_CURS *sOpened;
    static uint8_t sBusy;
    sOpened = nullptr;
    NTM_CURS *c = NTM_CURS_NEW(kCursBase, kClips, 0, nullptr, [](NTM_CURS *cur, int32_t code, void *, uintptr_t) {
        // Other codes return at once, which also stops the hook from acting again on messages its
        // own disposal may send.
        if (code != NTM_CURS_MSG_ECHO_REMOVED) return 0;
        sBusy = NTM_BASE_FIND(kCursBase)->openCursBusy;
        sOpened = NTM_CURS_NEW(kCursBase, kClips, 0, nullptr, nullptr, 0);
        // Clears the hook's parameter, not the variable c of the test. That one keeps the old
        // address, which is afterwards used for a lookup and not followed.
        NTM_CURS_DISPOSE(&cur);
        return 0;
    }, 0);
    ASSERT_NE(c, nullptr);
    fill(c, {1});
    const uint32_t gone[] = {1};
    ASSERT_EQ(_NTM_BASE_OPEN_CURSOR_TELL_DEL(base, kClips, gone, 1, 0), 1);
    EXPECT_EQ(sBusy, 1);
    EXPECT_FALSE(_NTM_CURS_EXISTS(c));
    ASSERT_TRUE(_NTM_CURS_EXISTS(sOpened));
    // The entry of the disposed cursor is marked but still linked next to the new one. The purge
    // after the notice leaves the new one alone.
    EXPECT_EQ(base->openCursCount, 2u);
    _NTM_BASE_OPEN_CURSOR_PURGE(base);
    EXPECT_EQ(base->openCursCount, 1u);
    EXPECT_EQ(base->openCursors->cursorId, sOpened->seqId);
}

constexpr uint32_t kPeople = CP_FOURCC("PEOP");
constexpr uint32_t kOwner = CP_FOURCC("OWNR");

// People (name indexed) and Clips whose owner field relates to a person,
// shown by name.
struct Layouts : DbTable {
    NTM_TABLE *people = nullptr, *clips = nullptr;
    std::vector<uint32_t> numbers;

    // Builds real files and indexes, because converting a clip looks up people in both directions:
    // by id to show a name, by name to find the id again.
    void SetUp() override
    {
        DbTable::SetUp();
        people = makeTable("People", {{"NAME", "Name", NTM_TYPE_STR31, 0, NTM_FIELD_F_INDEXED}});
        // The table id is set by hand here and for the clips below, so that the relation has ids
        // to refer to.
        people->live.d.tableId = kPeople;
        NTM_INDEX *byId = _NTM_IDX_CREATE(people, &people->live.fields[0]);
        NTM_INDEX *byName = _NTM_IDX_CREATE(people, &people->live.fields[1]);
        ASSERT_TRUE(byId && byName);
        // Records 100 and 102 share a name on purpose, so that the way back from name to id has to
        // choose between them.
        for (auto [id, name] : {std::pair{100u, "Ann"}, {101u, "Bob"}, {102u, "Ann"}}) {
            std::vector<uint8_t> r = record(people, id);
            STR_C2P(name, r.data() + 25);
            // The name takes 32 bytes from offset 25, and the byte after it, at 57, holds its fill
            // state. Without that the name would not count as filled.
            r[25 + 32] = NTM_FILL_FILLED;
            uint32_t n;
            // Saving comes first because it yields the record number n, which both index entries
            // must carry.
            ASSERT_EQ(_NTM_DISK_SAVE_RECORD(people, r.data(), &n, 1), 1);
            ASSERT_EQ(_NTM_IDX_INSERT(byId, r.data(), n, 0, 0, 0, 1), NTM_IDX_DONE);
            ASSERT_EQ(_NTM_IDX_INSERT(byName, r.data(), n, 0, 0, 0, 1), NTM_IDX_DONE);
        }
        clips = makeTable("Clips", {{"OWNR", "Owner", NTM_TYPE_RECID, 0, 0}, {"CNT ", "Count", NTM_TYPE_ULONG, 0, 0}});
        clips->live.d.tableId = CP_FOURCC("CLIP");
        // The view starts as a copy of the live layout; the relation then turns its owner field
        // from an id into the related name. Fields without a relation, such as the count, keep
        // their type.
        ASSERT_EQ(NTM_DESC_COPY(&clips->view, &clips->live), 1);
        ASSERT_EQ(_NTM_BASE_VIEW_RELATION(&clips->live, &clips->view, kOwner, &people->live, 0, CP_FOURCC("NAME")), 1);
    }
    void TearDown() override
    {
        // The view was made by this fixture and is released by it, while the table that holds it
        // still exists.
        NTM_DESC_DISPOSE(&clips->view);
        DbTable::TearDown();
    }
    // A raw clip: owner id (filled or not) and count.
    std::vector<uint8_t> rawClip(uint32_t id, uint32_t owner, bool filled, uint32_t count)
    {
        std::vector<uint8_t> r = record(clips, id);
        const NTM_FIELD &o = clips->live.fields[1], &c = clips->live.fields[2];
        NTM_PUT<uint32_t>(r.data() + o.offset, owner);
        // The 0x80 bit is set either way, so the conversion must go by the filled bit alone. The
        // owner id is written even when not filled, which shows that it is then ignored.
        r[o.offset + o.size] = filled ? NTM_FILL_FILLED | 0x80 : 0x80;
        NTM_PUT<uint32_t>(r.data() + c.offset, count);
        r[c.offset + c.size] = NTM_FILL_FILLED;
        return r;
    }
};

TEST_F(Layouts, RelationsShowTheRelatedKeyAndFindTheFirstRecordByIt)
{
    const NTM_FIELD &vo = clips->view.fields[1], &vc = clips->view.fields[2];
    ASSERT_EQ(vo.type, NTM_TYPE_STR31);
    std::vector<uint8_t> raw;
    // Clip 1 has an existing owner, clip 2 names a person 103 that was not stored, and clip 3 has
    // a valid id that is not marked as filled. The counts 5, 6 and 7 must pass through unchanged.
    for (const auto &r : {rawClip(1, 101, true, 5), rawClip(2, 103, true, 6), rawClip(3, 100, false, 7)})
        raw.insert(raw.end(), r.begin(), r.end());
    void *out = nullptr;
    ASSERT_EQ(_NTM_BASE_RAW_TO_VIEW(clips, raw.data(), &out, 3), 1);
    const auto *v = static_cast<const uint8_t *>(out);
    const uint32_t vs = clips->view.d.recordSize;
    const struct {
        const char *what;
        std::string name;
        uint8_t fill;
        uint32_t slot;
    } expect[] = {
        {"related record found", "Bob", NTM_FILL_FILLED, 101},
        {"related record gone", "", 0x80, NTM_NONE},
        {"not filled", "", 0x80, NTM_NONE},
    };
    for (uint32_t i = 0; i < 3; i++) {
        SCOPED_TRACE(expect[i].what);
        const uint8_t *rec = v + i * vs;
        EXPECT_EQ(NTM_GET<uint32_t>(rec), i + 1);
        EXPECT_EQ(STR_TEXT(rec + vo.offset), expect[i].name);
        if (expect[i].name.empty()) {
            // The whole field must be zero, not just the length, so no bytes of another name may
            // remain behind an empty one.
            EXPECT_EQ(std::vector<uint8_t>(rec + vo.offset, rec + vo.offset + vo.size), std::vector<uint8_t>(vo.size, 0));
        }
        EXPECT_EQ(rec[vo.offset + vo.size], expect[i].fill);
        // The view keeps the related id in the four bytes before the name, and NTM_NONE where
        // there is none.
        EXPECT_EQ(NTM_GET<uint32_t>(rec + vo.offset - 4), expect[i].slot);
        EXPECT_EQ(NTM_GET<uint32_t>(rec + vc.offset), 5 + i);
        EXPECT_EQ(rec[vc.offset + vc.size], NTM_FILL_FILLED);
    }

    // Back: a name two people share resolves to the first in key order.
    std::vector<uint8_t> view(v, v + 3 * vs);
    MEM_DISPOSE_PTR(&out);
    STR_C2P("Ann", view.data() + vo.offset);
    STR_C2P("Zed", view.data() + vs + vo.offset);
    // Clip 2 came back unfilled, so it must be marked as filled for its unknown name to be looked
    // up at all. Clip 1 is already filled, and clip 3 stays unfilled.
    view[vs + vo.offset + vo.size] = NTM_FILL_FILLED;
    ASSERT_EQ(_NTM_BASE_VIEW_TO_RAW(clips, view.data(), &out, 3), 1);
    const auto *r = static_cast<const uint8_t *>(out);
    const uint32_t rs = clips->live.d.recordSize;
    const NTM_FIELD &ro = clips->live.fields[1];
    // Both 100 and 102 have this name, and the first in key order wins.
    EXPECT_EQ(NTM_GET<uint32_t>(r + ro.offset), 100u);
    EXPECT_EQ(r[ro.offset + ro.size], NTM_FILL_FILLED);
    EXPECT_EQ(NTM_GET<uint32_t>(r + rs + ro.offset), 0u) << "no such name";
    EXPECT_EQ(r[rs + ro.offset + ro.size], 0);
    EXPECT_EQ(r[2 * rs + ro.offset + ro.size], 0x80) << "not filled stays so";
    EXPECT_EQ(NTM_GET<uint32_t>(r + 2 * rs + clips->live.fields[2].offset), 7u);
    MEM_DISPOSE_PTR(&out);

    // Without relations both ways are a copy; no records, no block.
    ASSERT_EQ(_NTM_BASE_RAW_TO_VIEW(people, raw.data(), &out, 1), 1);
    EXPECT_EQ(memcmp(out, raw.data(), people->live.d.recordSize), 0);
    MEM_DISPOSE_PTR(&out);
    // Success with a null block is a valid outcome for zero records, so a caller must not take
    // null for a failure.
    ASSERT_EQ(_NTM_BASE_VIEW_TO_RAW(clips, view.data(), &out, 0), 1);
    EXPECT_EQ(out, nullptr);
}

}  // namespace

namespace {

struct OnABase : DbWorld {};

TEST_F(OnABase, TheIdlePurgesClosedEntriesAndClosingDisposesOnlyLocalCursors)
{
    constexpr uint32_t kTable = CP_FOURCC("TABL");
    ASSERT_EQ(NTM_BASE_TABLE_CREATE_BEGIN(base, TEST_PSTR("Clips"), kTable), 1);
    ASSERT_EQ(NTM_BASE_TABLE_CREATE_FIELD(base, kTable, CP_FOURCC("NAME"), TEST_PSTR("Name"), NTM_TYPE_STR31, 0, 0), 1);
    ASSERT_EQ(NTM_BASE_TABLE_CREATE_END(base, kTable), 1);
    ASSERT_EQ(NTM_BASE_MOUNT(base), 1);
    gHeard.clear();
    NTM_CURS *kept = NTM_CURS_NEW(kDbWorldBase, kTable, 0, nullptr, TEST_CURS_HOOK, 0);
    NTM_CURS *closed = NTM_CURS_NEW(kDbWorldBase, kTable, 0, nullptr, nullptr, 0);
    NTM_CURS *elsewhere = NTM_CURS_NEW(0, 0, NTM_CURS_F_DETACHED, nullptr, TEST_CURS_HOOK, 0);
    ASSERT_TRUE(kept && closed && elsewhere);
    // A remote client's cursor that has the same number as a cursor here.
    ASSERT_EQ(_NTM_BASE_OPEN_CURSOR_ADD(base, elsewhere->seqId, kTable, kA, nullptr, 0, nullptr), 1);
    NTM_CURS_DISPOSE(&closed);
    // The cursor kept, the closed one that is only marked, and the remote entry. The idle pass
    // then removes the marked one.
    EXPECT_EQ(base->openCursCount, 3u);
    _NTM_BASE_IDLE(base->uid);
    EXPECT_EQ(base->openCursCount, 2u);

    gHeard.clear();
    NTM_BASE *b = base;
    ASSERT_EQ(NTM_BASE_KILL(&b), 1);
    // Cleared because the kill went through the copy b, and the fixture must not use the dead base
    // later.
    base = nullptr;
    EXPECT_FALSE(_NTM_CURS_EXISTS(kept));
    EXPECT_TRUE(_NTM_CURS_EXISTS(elsewhere));
    // Both remaining cursors have the same hook, so a single message proves that only the one on
    // this base was disposed.
    EXPECT_EQ(heardCodes(), std::vector<int32_t>{NTM_CURS_MSG_DISPOSED});
    EXPECT_EQ(gHeard[0].cursor, kept);
    EXPECT_TRUE(std::filesystem::exists(folder("Clips")));
    // This cursor outlives the base, so the test disposes it itself, and does so before the pool
    // goes.
    NTM_CURS_DISPOSE(&elsewhere);
    MEM_POOL_DISPOSE(&gCURS_POOL);
}

}  // namespace

namespace {

// The write jobs of the engine tell a local cursor what they wrote.
TEST_F(OnABase, WriteJobsEchoWhatTheyStoredToALocalCursor)
{
    // Must come before the first job runs, so that the insert and modify kinds have handlers.
    _NTM_WRITE_JOBS_REGISTER();
    constexpr uint32_t kTable = CP_FOURCC("TABL");
    ASSERT_EQ(NTM_BASE_TABLE_CREATE_BEGIN(base, TEST_PSTR("Clips"), kTable), 1);
    ASSERT_EQ(NTM_BASE_TABLE_CREATE_FIELD(base, kTable, CP_FOURCC("NUM "), TEST_PSTR("Number"), NTM_TYPE_ULONG, 0, 0),
              1);
    // Records of 32 bytes: the write jobs read headers in place.
    ASSERT_EQ(NTM_BASE_TABLE_CREATE_FIELD(base, kTable, CP_FOURCC("FLAG"), TEST_PSTR("Flag"), NTM_TYPE_BOOL, 0, 0), 1);
    ASSERT_EQ(NTM_BASE_TABLE_CREATE_END(base, kTable), 1);
    NTM_TABLE *t = table(kTable);
    ASSERT_EQ(t->live.d.recordSize % 4, 0u);
    NTM_CURS *c = NTM_CURS_NEW(kDbWorldBase, kTable, 0, nullptr, TEST_CURS_HOOK, 0);
    ASSERT_NE(c, nullptr);
    NTM_CURS_SET_QUERY(c, NTM_QUERY_NEW(&c->desc));
    ASSERT_EQ(NTM_QUERY_CHECK(&c->desc, c->query), 1);

    const uint32_t size = t->live.d.recordSize;
    // Runs one write job to its end on the calling thread of control, so the cursor's hooks have
    // been called when it returns. The records are laid one after another in a block that passes
    // to the job through ownsRecords and is therefore not released here.
    const auto run = [&](uint16_t kind, std::vector<std::vector<uint8_t>> records) {
        NTM_JOB *j = _NTM_JOB_CREATE(base, kTable, kind);
        ASSERT_NE(j, nullptr);
        auto *block = static_cast<uint8_t *>(MEM_NEW_PTR(size * uint32_t(records.size()), MEM_F_ALLOC));
        for (size_t i = 0; i < records.size(); i++) memcpy(block + i * size, records[i].data(), size);
        j->records = block;
        j->ownsRecords = 1;
        j->count = records.size();
        j->raw = 1;
        EXPECT_EQ(_NTM_JOB_EXECUTE_SYNC(j), 1);
    };
    auto clip = [&](uint32_t id, uint32_t number) {
        std::vector<uint8_t> r = blank(t, id);
        set(t, r, "NUM ", &number, 4);
        return r;
    };
    gHeard.clear();
    // Id 0 asks for a new record: the engine gives each its own id, which is why the first is read
    // back from the cursor below before it is modified.
    run(NTM_JOB_INSERT, {clip(0, 5), clip(0, 6)});
    ASSERT_EQ(c->recordCount, 2u);
    // One message for each record added, then one for the whole batch.
    EXPECT_EQ(heardCodes(), (std::vector<int32_t>{NTM_CURS_MSG_ECHO_ADDED, NTM_CURS_MSG_ECHO_ADDED,
                                                  NTM_CURS_MSG_RECEIVED}));
    const uint32_t first = NTM_CURS_RECORD_GET_ID(c, 0, 0);
    EXPECT_NE(first, 0u);
    EXPECT_EQ(NTM_GET<uint32_t>(NTM_CURS_FIELD_GET_PTR(c, 0, CP_FOURCC("NUM "), 1)), 6u);

    gHeard.clear();
    // The id picks the stored record, so its number goes from 5 to 50 in place.
    run(NTM_JOB_MODIFY, {clip(first, 50)});
    EXPECT_EQ(NTM_GET<uint32_t>(NTM_CURS_FIELD_GET_PTR(c, 0, CP_FOURCC("NUM "), 0)), 50u);
    EXPECT_EQ(heardCodes(), (std::vector<int32_t>{NTM_CURS_MSG_CHANGED, NTM_CURS_MSG_ECHO_LIST_MODIFIED}));
    NTM_CURS_DISPOSE(&c);
    MEM_POOL_DISPOSE(&gCURS_POOL);
}

}  // namespace
