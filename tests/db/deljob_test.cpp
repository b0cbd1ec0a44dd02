// Delete jobs on real tables: cascades through relation fields, a refusing
// intercept that keeps everything, self-references and cycles, missing ids.
#include "db/deljob.h"
#include "db/hooks.h"
#include "db_world.h"

namespace {

constexpr uint32_t kDeljobClips = CP_FOURCC("CLIP");
constexpr uint32_t kNotes = CP_FOURCC("NOTE");
constexpr uint32_t kNodes = CP_FOURCC("NODE");

// Each test builds its tables with make and its records with add, queues a delete with remove and
// runs it with drain; has then tells which records are left.
struct DelJobTest : DbWorld {
    void TearDown() override
    {
        _NTM_HOOK_DISPOSE_ALL();
        DbWorld::TearDown();
    }
    // name: a table with a name and, when `link` is given, an indexed
    // record-id field related to table `to`.
    NTM_TABLE *make(const char *name, uint32_t id, uint32_t link = 0, uint32_t to = 0)
    {
        EXPECT_EQ(NTM_BASE_TABLE_CREATE_BEGIN(base, TEST_PSTR(name), id), 1);
        EXPECT_EQ(NTM_BASE_TABLE_CREATE_FIELD(base, id, CP_FOURCC("NAME"), TEST_PSTR("Name"), NTM_TYPE_STR31, 0, 0), 1);
        if (link) {
            EXPECT_EQ(NTM_BASE_TABLE_CREATE_FIELD(base, id, link, TEST_PSTR("Link"), NTM_TYPE_RECID, 0,
                                                  NTM_FIELD_F_INDEXED),
                      1);
        }
        EXPECT_EQ(NTM_BASE_TABLE_CREATE_END(base, id), 1);
        // The relation is made only after the table is finished. It points from the link field to
        // the record id of `to`, which may be this same table, as in the Nodes test.
        if (link) {
            EXPECT_EQ(NTM_BASE_TABLE_CREATE_RELATION(base, id, link, to, NTM_HEADER_ID, 0), 1);
        }
        return table(id);
    }
    // With linkField left at 0 the link is ignored and its field stays unfilled. The call
    // add(kNotes, 0x100, 0x10, CP_FOURCC("CLIP")) makes note 0x100 point to clip 0x10; add does
    // not ask whether the target exists.
    void add(uint32_t tableId, uint32_t id, uint32_t link = 0, uint32_t linkField = 0)
    {
        NTM_TABLE *t = table(tableId);
        std::vector<uint8_t> r = blank(t, id);
        if (linkField) {
            const NTM_FIELD *f = NTM_DESC_FIELD_GET(&t->live, linkField);
            NTM_PUT<uint32_t>(r.data() + f->offset, link);
            r[f->offset + f->size] = NTM_FILL_FILLED;
        }
        insert(t, r);
    }
    // Only queues the job, so that a caller can still set its completion or raw field before drain
    // runs it.
    NTM_JOB *remove(uint32_t tableId, std::vector<uint32_t> ids, uint32_t options = 0)
    {
        NTM_JOB *j = _NTM_JOB_CREATE(base, tableId, NTM_JOB_DELETE);
        EXPECT_NE(j, nullptr);
        j->ids = static_cast<uint32_t *>(MEM_NEW_PTR(uint32_t(ids.size() * 4), MEM_F_ALLOC));
        memcpy(j->ids, ids.data(), ids.size() * 4);
        j->idCount = j->idCapacity = uint32_t(ids.size());
        j->options |= options;
        return j;
    }
    void drain()
    {
        // The bound turns a cascade that never ends into a failed expectation instead of a hang.
        for (int i = 0; i < 1000 && !NTM_JOB_CUE_EMPTY(base); i++) _NTM_JOB_IDLE_ALL(base);
        EXPECT_TRUE(NTM_JOB_CUE_EMPTY(base));
    }
    bool has(uint32_t tableId, uint32_t id) { return !load(table(tableId), id).empty(); }
    // Counts the first delete as well as its cascades, so one delete with two cascades gives 3.
    uint32_t deleteJobs() const
    {
        uint32_t n = 0;
        for (NTM_JOB *j = base->writeJobs; j; j = j->next) n += j->kind == NTM_JOB_DELETE;
        return n;
    }
};

// The order in which delete jobs ended, by their first id, and whether each succeeded.
std::vector<uint32_t> gEnded;
std::vector<int32_t> gSucceeded;
// Adds to both lists in one go, so entry i of each is about the same job. An empty id list is
// noted as 0, which no test here uses as a record id.
void noteEnd(NTM_JOB *job, int32_t success, uintptr_t)
{
    gEnded.push_back(job->idCount ? job->ids[0] : 0);
    gSucceeded.push_back(success);
}

}  // namespace

TEST_F(DelJobTest, TwoReferrersMakeTwoCascadesThatRunAfterTheDelete)
{
    make("Clips", kDeljobClips);
    make("Notes", kNotes, CP_FOURCC("CLIP"), kDeljobClips);
    add(kDeljobClips, 0x10);
    add(kDeljobClips, 0x11);
    add(kNotes, 0x100, 0x10, CP_FOURCC("CLIP"));
    add(kNotes, 0x101, 0x10, CP_FOURCC("CLIP"));
    add(kNotes, 0x102, 0x11, CP_FOURCC("CLIP"));
    gEnded.clear();
    gSucceeded.clear();
    NTM_JOB *j = remove(kDeljobClips, {0x10});
    j->completion = noteEnd;
    // Step by step until the check has run: the cascades wait behind it.
    for (int i = 0; i < 10 && deleteJobs() < 3; i++) _NTM_JOB_EXECUTE(j);
    EXPECT_EQ(deleteJobs(), 3u);
    // The cascades exist only from here on, so their completion is set now. Both options must be
    // present on each, hence the mask compared with itself.
    for (NTM_JOB *c = base->writeJobs; c; c = c->next) {
        if (c == j) continue;
        EXPECT_EQ(c->options & (NTM_JOB_O_CASCADE | NTM_JOB_O_NO_RELCHECK), NTM_JOB_O_CASCADE | NTM_JOB_O_NO_RELCHECK);
        c->completion = noteEnd;
    }
    drain();
    EXPECT_EQ(gEnded, (std::vector<uint32_t>{0x10, 0x100, 0x101}));
    EXPECT_EQ(gSucceeded, (std::vector<int32_t>{1, 1, 1}));
    EXPECT_FALSE(has(kDeljobClips, 0x10));
    EXPECT_FALSE(has(kNotes, 0x100));
    EXPECT_FALSE(has(kNotes, 0x101));
    EXPECT_TRUE(has(kNotes, 0x102));
    EXPECT_TRUE(has(kDeljobClips, 0x11));
}

TEST_F(DelJobTest, ARefusedReferrerKeepsEverythingAndLeavesNoCascade)
{
    make("Clips", kDeljobClips);
    make("Notes", kNotes, CP_FOURCC("CLIP"), kDeljobClips);
    add(kDeljobClips, 0x10);
    add(kNotes, 0x100, 0x10, CP_FOURCC("CLIP"));
    add(kNotes, 0x101, 0x10, CP_FOURCC("CLIP"));
    // A nonzero answer refuses: note 0x101 is kept, and with it clip 0x10 and note 0x100, which
    // the hook itself lets go.
    auto refuse = [](NTM_HOOK_PARAM *p, uintptr_t) -> int32_t { return p->recordId == 0x101; };
    ASSERT_EQ(NTM_HOOK_REGISTER(NTM_HOOK_DELETE_INTERCEPT, 0, kNotes, 0, refuse, 0), 1);
    gEnded.clear();
    gSucceeded.clear();
    NTM_JOB *j = remove(kDeljobClips, {0x10});
    j->completion = noteEnd;
    drain();
    EXPECT_EQ(gEnded, (std::vector<uint32_t>{0}));   // its list emptied: nothing to announce
    EXPECT_EQ(gSucceeded, (std::vector<int32_t>{0})) << "nothing deleted: the delete failed";
    EXPECT_NE(TEST_FILED_MESSAGES().find("No record deleted: a hook or a relation kept each"), std::string::npos);
    EXPECT_TRUE(has(kDeljobClips, 0x10));
    EXPECT_TRUE(has(kNotes, 0x100));
    EXPECT_TRUE(has(kNotes, 0x101));

    // One of two deleted: the job succeeds; a missing id alone refuses nothing.
    add(kDeljobClips, 0x11);
    // The hook is still registered, so 0x10 stays refused while 0x11, with no referrers, goes: one
    // deletion is enough for success.
    const struct {
        const char *what;
        std::vector<uint32_t> ids;
        int32_t success;
    } cases[] = {{"one deleted, one kept", {0x10, 0x11}, 1}, {"an id that is not there", {0x77}, 1}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        gSucceeded.clear();
        remove(kDeljobClips, c.ids)->completion = noteEnd;
        drain();
        EXPECT_EQ(gSucceeded, std::vector<int32_t>{c.success});
    }
    EXPECT_TRUE(has(kDeljobClips, 0x10));
    EXPECT_FALSE(has(kDeljobClips, 0x11));
}

TEST_F(DelJobTest, SelfReferencesAndCyclesEnd)
{
    make("Nodes", kNodes, CP_FOURCC("NEXT"), kNodes);
    // Records 1 and 2 point at each other, 3 at itself, and 4 at the absent 9. Deleting 3 and 1
    // takes 2 along, because it refers to 1, and leaves 4, whose target is not being deleted.
    add(kNodes, 1, 2, CP_FOURCC("NEXT"));
    add(kNodes, 2, 1, CP_FOURCC("NEXT"));
    add(kNodes, 3, 3, CP_FOURCC("NEXT"));
    add(kNodes, 4, 9, CP_FOURCC("NEXT"));
    remove(kNodes, {3, 1});
    drain();
    EXPECT_FALSE(has(kNodes, 1));
    EXPECT_FALSE(has(kNodes, 2));
    EXPECT_FALSE(has(kNodes, 3));
    EXPECT_TRUE(has(kNodes, 4));
    // A record reached again round the cycle must not be looked up for a second delete, when it
    // would already be gone.
    EXPECT_EQ(TEST_FILED_MESSAGES().find("Record not found"), std::string::npos);
}

TEST_F(DelJobTest, WithoutTheCheckMissingIdsReachTheDeleteStep)
{
    make("Clips", kDeljobClips);
    add(kDeljobClips, 0x10);
    struct Case {
        uint32_t raw;
        bool logged;
    };
    for (const Case c : {Case{0, true}, Case{1, false}}) {
        // Called for its effect: it drops what is filed so far, so the second case does not see
        // the first one's message.
        TEST_FILED_MESSAGES();
        NTM_JOB *j = remove(kDeljobClips, {0x777}, NTM_JOB_O_NO_RELCHECK);
        EXPECT_EQ(j->subJobs, nullptr);
        // With raw at 0 the missing id is logged, with raw at 1 it is passed over in silence.
        j->raw = c.raw;
        drain();
        EXPECT_EQ(TEST_FILED_MESSAGES().find("Record not found in Index") != std::string::npos, c.logged) << c.raw;
    }
    EXPECT_TRUE(has(kDeljobClips, 0x10));
}
