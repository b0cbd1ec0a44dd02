// Insert and modify jobs on a real table: fresh ids, skipped and colliding
// records, the take-back after a refusing index, the field merge of a
// modify and what its echo carries.
#include "db/hooks.h"
#include "db/writejob.h"
#include "db_world.h"

namespace {

constexpr uint32_t kWritejobClips = CP_FOURCC("CLIP");

// Each test works on one fresh table. Its NAME is indexed and unique, which gives the collisions;
// NUM is a plain number and DATA a container, for the rules by which a modify merges fields.
struct WriteJobTest : DbWorld {
    NTM_TABLE *t = nullptr;

    void SetUp() override
    {
        DbWorld::SetUp();
        ASSERT_EQ(NTM_BASE_TABLE_CREATE_BEGIN(base, TEST_PSTR("Clips"), kWritejobClips), 1);
        ASSERT_EQ(NTM_BASE_TABLE_CREATE_FIELD(base, kWritejobClips, CP_FOURCC("NAME"), TEST_PSTR("Name"), NTM_TYPE_STR31, 0,
                                              NTM_FIELD_F_INDEXED | NTM_FIELD_F_UNIQUE),
                  1);
        ASSERT_EQ(NTM_BASE_TABLE_CREATE_FIELD(base, kWritejobClips, CP_FOURCC("NUM "), TEST_PSTR("Number"), NTM_TYPE_ULONG, 0,
                                              0),
                  1);
        ASSERT_EQ(NTM_BASE_TABLE_CREATE_FIELD(base, kWritejobClips, CP_FOURCC("DATA"), TEST_PSTR("Data"), NTM_TYPE_CONTAINER,
                                              0, 0),
                  1);
        ASSERT_EQ(NTM_BASE_TABLE_CREATE_END(base, kWritejobClips), 1);
        t = table(kWritejobClips);
        ASSERT_NE(t, nullptr);
    }
    void TearDown() override
    {
        // Hooks are dropped before the base is taken down, so that one registered by a test is not
        // called during the teardown or in the next test.
        _NTM_HOOK_DISPOSE_ALL();
        DbWorld::TearDown();
    }
    // A null name leaves the field unfilled, which is not the same as an empty text. The number is
    // set in every case, even when it is 0.
    std::vector<uint8_t> clip(uint32_t id, const char *name, uint32_t number = 0)
    {
        std::vector<uint8_t> r = blank(t, id);
        if (name) setText(t, r, "NAME", name);
        set(t, r, "NUM ", &number, 4);
        return r;
    }
    // A job of the kind over the records; the records it ends with.
    NTM_JOB *job(uint16_t kind, const std::vector<std::vector<uint8_t>> &records, uint32_t options = 0)
    {
        NTM_JOB *j = _NTM_JOB_CREATE(base, kWritejobClips, kind);
        EXPECT_NE(j, nullptr);
        if (!j) return nullptr;
        const uint32_t size = t->live.d.recordSize;
        // An empty list still gets room for one record, so that the job has a block to own. The
        // records are copied, so the caller's vectors stay as they were and can be compared with
        // the result.
        auto *block = static_cast<uint8_t *>(MEM_NEW_PTR(size * std::max<size_t>(records.size(), 1), MEM_F_ALLOC));
        for (size_t i = 0; i < records.size(); i++) memcpy(block + i * size, records[i].data(), size);
        j->records = block;
        j->ownsRecords = 1;
        j->count = records.size();
        j->raw = 1;
        j->options |= options;
        return j;
    }
    // Runs the job to its end; the records as the job left them.
    std::vector<std::vector<uint8_t>> run(NTM_JOB *j, int32_t *success = nullptr)
    {
        std::vector<std::vector<uint8_t>> out;
        const uint32_t size = t->live.d.recordSize;
        // The records are copied out in the completion, while the job and its block still exist;
        // after the synchronous run j must not be used. The lambda captures nothing, so it takes
        // the record size from the job's table and the target from completionData.
        auto grab = [](NTM_JOB *job, int32_t, uintptr_t data) {
            auto *o = reinterpret_cast<std::vector<std::vector<uint8_t>> *>(data);
            const uint32_t size = job->table->live.d.recordSize;
            for (uint64_t i = 0; i < job->count; i++) {
                const uint8_t *r = static_cast<uint8_t *>(job->records) + i * size;
                o->emplace_back(r, r + size);
            }
        };
        (void)size;
        j->completion = grab;
        j->completionData = reinterpret_cast<uintptr_t>(&out);
        const int32_t ok = _NTM_JOB_EXECUTE_SYNC(j);
        if (success) *success = ok;
        return out;
    }
    uint32_t rows() const { return _NTM_IDX_COUNT(t->indexes); }
    NTM_INDEX *nameIndex() const { return _NTM_BASE_TABLE_FIND_INDEX(t, CP_FOURCC("NAME")); }
    // The flags are the second 4-byte word of a record, right after its id.
    static uint32_t flagsOf(const std::vector<uint8_t> &r) { return NTM_GET<uint32_t>(r.data() + 4); }
    uint8_t fillOf(const std::vector<uint8_t> &r, const char *field) const
    {
        const NTM_FIELD *f = NTM_DESC_FIELD_GET(&t->live, fourcc(field));
        // Each field's fill byte follows its data directly, so it sits at offset plus size.
        return r[f->offset + f->size];
    }
};

}  // namespace

TEST_F(WriteJobTest, InsertGivesFreshIdsSkipsMarkedRecordsAndMarksCollisions)
{
    std::vector<uint8_t> first = clip(0x10, "take one");
    insert(t, first);
    std::vector<uint8_t> fresh = clip(0, "new");
    fresh[NTM_HEADER_SIZE] = 0;   // the job sets the header's filled bit
    std::vector<std::vector<uint8_t>> out =
        run(job(NTM_JOB_INSERT, {fresh, clip(NTM_NONE, "skipped"), clip(0x20, "take one"), clip(0x30, nullptr),
                                 clip(0x31, nullptr)},
                NTM_JOB_O_MARK_DUPS));
    ASSERT_EQ(out.size(), 5u);
    // Neither value can be a real id: 0 in a record asks the insert for a fresh one, and NTM_NONE
    // marks a record to be skipped.
    const uint32_t id = NTM_GET<uint32_t>(out[0].data());
    EXPECT_NE(id, 0u);
    EXPECT_NE(id, NTM_NONE);
    EXPECT_EQ(textAt(t, load(t, id), "NAME"), "new");
    EXPECT_EQ(load(t, id)[NTM_HEADER_SIZE] & NTM_FILL_FILLED, NTM_FILL_FILLED);
    // The duplicate stays out, marked; two empty unique names both go in.
    EXPECT_EQ(flagsOf(out[2]) & NTM_REC_F_COLLIDED, NTM_REC_F_COLLIDED);
    EXPECT_TRUE(load(t, 0x20).empty());
    EXPECT_EQ(textAt(t, load(t, 0x30), "NAME"), "<unfilled>");
    EXPECT_FALSE(load(t, 0x31).empty());
    EXPECT_EQ(rows(), 4u);   // 0x10, the fresh one, 0x30, 0x31
    // Only "take one" and "new" have entries. The two records without a name are rows but are not
    // in the name index, which is why they do not collide with each other.
    EXPECT_EQ(_NTM_IDX_COUNT(nameIndex()), 2u);
}

TEST_F(WriteJobTest, InsertWithoutMarkMakesADuplicateUnique)
{
    std::vector<uint8_t> first = clip(0x10, "take");
    insert(t, first);
    run(job(NTM_JOB_INSERT, {clip(0x20, "take")}));
    const std::vector<uint8_t> r = load(t, 0x20);
    ASSERT_FALSE(r.empty());
    // Without NTM_JOB_O_MARK_DUPS the record is stored under a changed name instead of being kept
    // out. The test does not fix what the new name is, only that it differs.
    EXPECT_NE(textAt(t, r, "NAME"), "take");
    EXPECT_EQ(_NTM_IDX_COUNT(nameIndex()), 2u);
}

TEST_F(WriteJobTest, SynchronousInsertWritesTheRecordInItsFirstStep)
{
    NTM_JOB *j = job(NTM_JOB_INSERT, {clip(0x40, "quick")}, NTM_JOB_O_SYNC);
    ASSERT_NE(j, nullptr);
    // The job is driven by hand, one call a step, to show that the record can already be read
    // while the job has not yet ended.
    _NTM_JOB_EXECUTE(j);   // passes 0, 1, 2, 2, 3
    EXPECT_EQ(textAt(t, load(t, 0x40), "NAME"), "quick");
    EXPECT_EQ(j->state & NTM_JOB_S_END, 0u);
    _NTM_JOB_EXECUTE(j);   // position 1: finished
    EXPECT_NE(j->state & NTM_JOB_S_END, 0u);
    _NTM_JOB_EXECUTE(j);   // ended
    EXPECT_EQ(base->writeJobs, nullptr);
}

// A queued job (a station's, the server's own) takes whole records a step,
// up to a bound, and ends with its last one: the pass's write turns are
// not spent one on each index of a record.
TEST_F(WriteJobTest, AQueuedWriteTakesWholeRecordsAStepAndEndsWithTheLast)
{
    // Three records more than one step takes, so the job needs exactly two steps: the first stops
    // at the bound, the second takes the last three and ends.
    std::vector<std::vector<uint8_t>> many;
    for (uint32_t i = 0; i < NTM_WRITE_STEP_RECORDS + 3; i++)
        many.push_back(clip(0x100 + i, ("clip " + std::to_string(i)).c_str(), i));
    NTM_JOB *ins = job(NTM_JOB_INSERT, many);
    ASSERT_NE(ins, nullptr);
    _NTM_JOB_EXECUTE(ins);
    EXPECT_EQ(rows(), NTM_WRITE_STEP_RECORDS);
    EXPECT_EQ(ins->state & NTM_JOB_S_END, 0u);
    _NTM_JOB_EXECUTE(ins);
    EXPECT_EQ(rows(), NTM_WRITE_STEP_RECORDS + 3);
    EXPECT_EQ(_NTM_IDX_COUNT(nameIndex()), NTM_WRITE_STEP_RECORDS + 3);
    // Success is set in the same step that wrote the last record; no further turn is needed for
    // it.
    EXPECT_NE(ins->state & NTM_JOB_S_SUCCESS, 0u);
    _NTM_JOB_EXECUTE(ins);   // ended
    // Id 0x101 went in above as "clip 1". A single record fits well within the bound, so one step
    // does the whole modify.
    NTM_JOB *mod = job(NTM_JOB_MODIFY, {clip(0x101, "renamed", 7)});
    ASSERT_NE(mod, nullptr);
    _NTM_JOB_EXECUTE(mod);   // prepared, written and finished
    EXPECT_NE(mod->state & NTM_JOB_S_SUCCESS, 0u);
    EXPECT_EQ(textAt(t, load(t, 0x101), "NAME"), "renamed");
    _NTM_JOB_EXECUTE(mod);
    EXPECT_EQ(base->writeJobs, nullptr);
}

// The intercept puts the same name into the unique index behind the
// job's back, so the name index refuses the record after the header
// index took it: it must leave both indexes and the data file.
TEST_F(WriteJobTest, ARefusingIndexTakesTheRecordBackOut)
{
    static NTM_TABLE *sTable;
    // The hook has to convert to a plain function and cannot capture, so it finds the table
    // through this static.
    sTable = t;
    auto sneak = [](NTM_HOOK_PARAM *, uintptr_t) -> int32_t {
        std::vector<uint8_t> other = blank(sTable, 0x99);
        setText(sTable, other, "NAME", "race");
        NTM_INDEX *x = _NTM_BASE_TABLE_FIND_INDEX(sTable, CP_FOURCC("NAME"));
        // Goes into the index alone: no record with id 0x99 is written to the data file or entered
        // in the header index, so the row count below can still be 0.
        _NTM_IDX_INSERT(x, other.data(), 77, 0, 0, 0, 1);
        return 0;
    };
    ASSERT_EQ(NTM_HOOK_REGISTER(NTM_HOOK_INSERT_INTERCEPT, 0, kWritejobClips, 0, sneak, 0), 1);
    // Slots in use, that is all slots less the deleted ones. A slot taken for the record and then
    // given back cancels out, 1 more and 1 deleted, so the number must be the same after the
    // refused insert.
    const uint32_t slotsBefore = _NTM_DISK_RECORD_COUNT(t) - _NTM_DISK_DEL_COUNT(t);
    int32_t ok = 0;
    run(job(NTM_JOB_INSERT, {clip(0x50, "race")}), &ok);
    EXPECT_EQ(ok, 0) << "nothing went in: the insert fails, it does not answer done";
    EXPECT_NE(TEST_FILED_MESSAGES().find("Insert stored no record"), std::string::npos);
    // The header index had taken the record first, so finding nothing here shows that its entry
    // was removed again.
    EXPECT_EQ(_NTM_IDX_FIND_RECNUM_BY_ID(t->indexes, 0x50), NTM_NONE);
    EXPECT_EQ(rows(), 0u);
    EXPECT_EQ(_NTM_IDX_COUNT(nameIndex()), 1u);   // only the intruder
    EXPECT_EQ(_NTM_DISK_RECORD_COUNT(t) - _NTM_DISK_DEL_COUNT(t), slotsBefore);
}

TEST_F(WriteJobTest, ModifyMergesKeepsCreatedTimeAndEchoesOnlyChanges)
{
    std::vector<uint8_t> a = clip(0x10, "alpha", 1), b = clip(0x20, "beta", 2);
    NTM_RECORD_HEADER h{};
    // The header is copied out, changed and copied back, as the record is only a run of bytes.
    memcpy(&h, a.data(), sizeof h);
    h.created.day = 12345;
    memcpy(a.data(), &h, sizeof h);
    const NTM_FIELD *data = NTM_DESC_FIELD_GET(&t->live, CP_FOURCC("DATA"));
    NTM_PUT<uint32_t>(a.data() + data->offset + 4, 7);   // a container reference's length
    insert(t, a);
    insert(t, b);

    // Records come in any order; b is sent back unchanged.
    std::vector<uint8_t> na = a;
    NTM_PUT<uint32_t>(na.data() + NTM_DESC_FIELD_GET(&t->live, CP_FOURCC("NUM "))->offset, 11);
    NTM_RECORD_HEADER nh{};
    memcpy(&nh, na.data(), sizeof nh);
    // A different creation day is sent along to show that it is ignored: the stored record keeps
    // 12345.
    nh.created.day = 99;
    memcpy(na.data(), &nh, sizeof nh);
    NTM_PUT<uint32_t>(na.data() + data->offset + 4, 500);   // not taken without the container option
    std::vector<std::vector<uint8_t>> out = run(job(NTM_JOB_MODIFY, {b, na}));
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(NTM_GET<uint32_t>(out[0].data()), 0x10u);   // sorted by id
    // A record with nothing to change stays in the echo but loses its id to NTM_NONE, so whoever
    // reads the echo can pass over it.
    EXPECT_EQ(NTM_GET<uint32_t>(out[1].data()), NTM_NONE);   // unchanged
    // The fill bytes tell which fields of a changed record differ: the number went from 1 to 11
    // and is marked, the name stayed the same and is not.
    EXPECT_EQ(fillOf(out[0], "NUM ") & NTM_FILL_CHANGED, NTM_FILL_CHANGED);
    EXPECT_EQ(fillOf(out[0], "NAME") & NTM_FILL_CHANGED, 0);
    const std::vector<uint8_t> stored = load(t, 0x10);
    NTM_RECORD_HEADER sh{};
    memcpy(&sh, stored.data(), sizeof sh);
    EXPECT_EQ(sh.created.day, 12345);
    EXPECT_EQ(NTM_GET<uint32_t>(stored.data() + NTM_DESC_FIELD_GET(&t->live, CP_FOURCC("NUM "))->offset), 11u);
    EXPECT_EQ(NTM_GET<uint32_t>(stored.data() + data->offset + 4), 7u);
}

TEST_F(WriteJobTest, ModifyTakesContainersOnlyWhenAskedAndNeverAKeptField)
{
    const NTM_FIELD *data = NTM_DESC_FIELD_GET(&t->live, CP_FOURCC("DATA"));
    const NTM_FIELD *num = NTM_DESC_FIELD_GET(&t->live, CP_FOURCC("NUM "));
    std::vector<uint8_t> a = clip(0x10, "alpha", 1);
    insert(t, a);
    std::vector<uint8_t> na = a;
    NTM_PUT<uint32_t>(na.data() + data->offset + 4, 500);
    NTM_PUT<uint32_t>(na.data() + num->offset, 77);
    // The keep bit tells the modify to leave the stored value alone: 77 is sent, but 1 stays. The
    // container length in the same record is taken, since the option asks for it.
    na[num->offset + num->size] |= NTM_FILL_KEEP;
    run(job(NTM_JOB_MODIFY, {na}, NTM_JOB_O_CONTAINERS));
    const std::vector<uint8_t> stored = load(t, 0x10);
    EXPECT_EQ(NTM_GET<uint32_t>(stored.data() + data->offset + 4), 500u);
    EXPECT_EQ(NTM_GET<uint32_t>(stored.data() + num->offset), 1u);
}

TEST_F(WriteJobTest, ModifyIntoATakenUniqueNameIsRolledBack)
{
    std::vector<uint8_t> a = clip(0x10, "alpha"), b = clip(0x20, "beta");
    insert(t, a);
    insert(t, b);
    std::vector<uint8_t> nb = b;
    setText(t, nb, "NAME", "alpha");
    std::vector<std::vector<uint8_t>> out = run(job(NTM_JOB_MODIFY, {nb}, NTM_JOB_O_MARK_DUPS));
    EXPECT_EQ(textAt(t, load(t, 0x20), "NAME"), "beta");
    // Still one entry each for "alpha" and "beta": the refused change neither removed the old name
    // nor left a second entry behind.
    EXPECT_EQ(_NTM_IDX_COUNT(nameIndex()), 2u);
    ASSERT_EQ(out.size(), 1u);
    // The echo gives the refused record the same NTM_NONE as an unchanged one, as nothing of it
    // was stored.
    EXPECT_EQ(NTM_GET<uint32_t>(out[0].data()), NTM_NONE);
}
