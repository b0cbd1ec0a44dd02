// Durable writes and the mount check: a power cut after answered writes,
// a relaxed base for contrast, and damaged files found and mended at mount.
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <sstream>

#include "core/byteorder.h"
#include "core/core.h"
#include "core/filesio.h"
#include "core/message.h"
#include "db/compare.h"
#include "db/durable.h"
#include "db/journal.h"
#include "db/mountchk.h"
#include "db/query.h"
#include "db/writejob.h"
#include "db_world.h"
#include "support/support.h"

namespace fs = std::filesystem;

namespace {

constexpr uint32_t kDurableClips = CP_FOURCC("CLIP");

struct DurableTest : DbWorld {
    std::string cut;   // what the disk holds: every file as it stood at its last sync
    std::vector<uint32_t> answered;
    // While a slot is watched, each sync first leaves a copy of the disk as
    // a cut just before it would find it, the kernel having written back
    // the second half of that slot from the file as it stands.
    int64_t tornSlot = -1;
    std::vector<std::string> tornCuts;

    void SetUp() override
    {
        DbWorld::SetUp();
        cut = dir + "-cut";
        gNTM_SYNC_HANDLERS = {synced, reinterpret_cast<uintptr_t>(this)};
        makeClips(base);
    }
    void TearDown() override
    {
        gNTM_SYNC_HANDLERS = {};
        DbWorld::TearDown();
        std::error_code ec;
        fs::remove_all(cut, ec);
        for (const std::string &c : tornCuts) fs::remove_all(c, ec);
    }
    static void makeClips(NTM_BASE *b)
    {
        ASSERT_EQ(NTM_BASE_TABLE_CREATE_BEGIN(b, TEST_PSTR("Clips"), kDurableClips), 1);
        ASSERT_EQ(NTM_BASE_TABLE_CREATE_FIELD(b, kDurableClips, CP_FOURCC("NAME"), TEST_PSTR("Name"), NTM_TYPE_STR31, 0,
                                              NTM_FIELD_F_INDEXED | NTM_FIELD_F_UNIQUE),
                  1);
        ASSERT_EQ(NTM_BASE_TABLE_CREATE_END(b, kDurableClips), 1);
    }
    // A file sync keeps the file's bytes; a folder sync keeps its entries
    // (a file never synced stays, empty).
    static void synced(const CP_FSSPEC *spec, int32_t folder, uintptr_t refcon)
    {
        auto *self = reinterpret_cast<DurableTest *>(refcon);
        std::string path;
        ASSERT_EQ(FT_SPEC_TO_PATH(spec, path), 0);
        // A copy mounted to be checked (the cut, a snapshot of it) syncs too:
        // its folder's name begins with the base's, but it is not the disk
        // under test.
        if (path.compare(0, self->dir.size(), self->dir) != 0 ||
            (path.size() > self->dir.size() && path[self->dir.size()] != '/'))
            return;
        const fs::path to = self->cut + path.substr(self->dir.size());
        std::error_code ec;
        if (self->tornSlot >= 0) self->leaveTornCut();
        if (!folder) {
            fs::create_directories(to.parent_path(), ec);
            fs::copy_file(path, to, fs::copy_options::overwrite_existing, ec);
            EXPECT_FALSE(ec) << path;
            return;
        }
        fs::create_directories(to, ec);
        for (const fs::directory_entry &e : fs::directory_iterator(path, ec)) {
            const fs::path there = to / e.path().filename();
            if (e.is_directory()) fs::create_directories(there, ec);
            else if (!fs::exists(there)) std::ofstream(there).close();
        }
    }
    void leaveTornCut()
    {
        const std::string at = cut + "-torn" + std::to_string(tornCuts.size());
        std::error_code ec;
        fs::remove_all(at, ec);
        fs::copy(cut, at, fs::copy_options::recursive, ec);
        ASSERT_FALSE(ec);
        tornCuts.push_back(at);
        const uint32_t size = table(kDurableClips)->live.d.recordSize;
        const uint64_t from = NTM_DISK_SLOT_OFFSET(size, uint32_t(tornSlot)) + size / 2;
        std::vector<char> half(size - size / 2);
        std::ifstream(dir + "/Base/Clips/Clips.dat", std::ios::binary)
            .seekg(std::streamoff(from))
            .read(half.data(), std::streamsize(half.size()));
        std::ofstream(at + "/Base/Clips/Clips.dat", std::ios::binary | std::ios::in)
            .seekp(std::streamoff(from))
            .write(half.data(), std::streamsize(half.size()));
    }
    std::vector<uint8_t> clip(NTM_TABLE *t, uint32_t id) { return named(t, id, "Clip " + std::to_string(id)); }
    std::vector<uint8_t> named(NTM_TABLE *t, uint32_t id, const std::string &name)
    {
        std::vector<uint8_t> r = blank(t, id);
        setText(t, r, "NAME", name.c_str());
        return r;
    }
    NTM_JOB *writeJob(uint16_t kind, const std::vector<std::vector<uint8_t>> &records)
    {
        NTM_TABLE *t = table(kDurableClips);
        NTM_JOB *j = _NTM_JOB_CREATE(base, kDurableClips, kind);
        EXPECT_NE(j, nullptr);
        const uint32_t size = t->live.d.recordSize;
        auto *block = static_cast<uint8_t *>(MEM_NEW_PTR(uint32_t(size * records.size()), MEM_F_ALLOC));
        for (size_t i = 0; i < records.size(); i++) memcpy(block + i * size, records[i].data(), size);
        j->records = block;
        j->ownsRecords = 1;
        j->count = records.size();
        j->raw = 1;
        return j;
    }
    // Runs the job; its ids join `answered` when it is answered with success.
    int32_t run(NTM_JOB *j)
    {
        j->completion = [](NTM_JOB *job, int32_t ok, uintptr_t data) {
            if (!ok || job->kind != NTM_JOB_INSERT) return;
            for (uint64_t i = 0; i < job->count; i++)
                reinterpret_cast<std::vector<uint32_t> *>(data)->push_back(
                    NTM_GET<uint32_t>(static_cast<uint8_t *>(job->records) + i * job->table->live.d.recordSize));
        };
        j->completionData = reinterpret_cast<uintptr_t>(&answered);
        return _NTM_JOB_EXECUTE_SYNC(j);
    }
    // A delete or a rename of one clip, run; 1 when answered with success.
    int32_t removeClip(uint32_t id)
    {
        NTM_JOB *del = _NTM_JOB_CREATE(base, kDurableClips, NTM_JOB_DELETE);
        del->ids = static_cast<uint32_t *>(MEM_NEW_PTR(4, MEM_F_ALLOC));
        del->ids[0] = id;
        del->idCount = del->idCapacity = 1;
        return run(del);
    }
    int32_t renameClip(uint32_t id, const char *name)
    {
        return run(writeJob(NTM_JOB_MODIFY, {named(table(kDurableClips), id, name)}));
    }
    void insertClips(uint32_t from, uint32_t to, uint32_t perJob)
    {
        for (uint32_t id = from; id <= to; id += perJob) {
            std::vector<std::vector<uint8_t>> rs;
            for (uint32_t i = id; i < id + perJob && i <= to; i++) rs.push_back(clip(table(kDurableClips), i));
            ASSERT_EQ(run(writeJob(NTM_JOB_INSERT, rs)), 1);
        }
    }
    // The base of `parent` mounted again, its jobs (re-indexing) run out.
    NTM_BASE *remount(const std::string &parent, uint32_t baseId)
    {
        CP_FSSPEC p{};
        EXPECT_EQ(FT_PATH_TO_SPEC(parent.c_str(), &p, 1), 0);
        NTM_BASE *b = NTM_BASE_NEW(&p, TEST_PSTR("Base"), baseId);
        EXPECT_NE(b, nullptr);
        if (!b) return nullptr;
        EXPECT_EQ(NTM_BASE_TABLE_MOUNT(b, TEST_PSTR("Clips"), kDurableClips), 1);
        EXPECT_EQ(NTM_BASE_MOUNT(b), 1);
        for (int i = 0; i < 10000 && !NTM_JOB_CUE_EMPTY(b); i++) _NTM_JOB_IDLE_ALL(b);
        EXPECT_TRUE(NTM_JOB_CUE_EMPTY(b));
        return b;
    }
    // The slot of the clip through the header index and through the name
    // index, NTM_NONE where an index does not find it.
    // An insert of one record answered: its slot is on the device already.
    static void answeredOnDevice(NTM_JOB *job, int32_t ok, uintptr_t data)
    {
        if (!ok) return;
        auto *self = reinterpret_cast<DurableTest *>(data);
        self->answered.push_back(NTM_GET<uint32_t>(job->records));
        std::error_code ec;
        const uintmax_t onDevice = fs::file_size(self->cut + "/Base/Clips/Clips.dat", ec);
        EXPECT_GE(ec ? 0 : uint64_t(onDevice), NTM_DISK_SLOT_OFFSET(job->table->live.d.recordSize, job->recordNumber + 1))
            << "clip " << NTM_GET<uint32_t>(job->records) << " answered before its sync";
    }
    static std::pair<uint32_t, uint32_t> slotsOf(NTM_TABLE *t, uint32_t id, const std::string &name)
    {
        const uint32_t byId = _NTM_IDX_FIND_RECNUM_BY_ID(t->indexes, id);
        uint8_t key[64];
        STR_C2P(name.c_str(), key);
        uint32_t count = 0;
        uint32_t *a = NTM_IDX_FIND_RECORDS(_NTM_BASE_TABLE_FIND_INDEX(t, CP_FOURCC("NAME")), key, NTM_KEY_EQUAL, &count);
        const uint32_t byName = count == 1 ? a[0] : NTM_NONE;
        MEM_DISPOSE_PTR(&a);
        return {byId, byName};
    }
    // The power-cut copy mounted: every clip answered is in it, by its name.
    void expectAnsweredAfterTheCut()
    {
        NTM_BASE *after = remount(cut, CP_FOURCC("CUT "));
        ASSERT_NE(after, nullptr);
        NTM_TABLE *ct = _NTM_BASE_TABLE_FIND(after, kDurableClips);
        EXPECT_NE(ct, nullptr);
        for (uint32_t id : answered)
            if (ct) expectFound(ct, id, "Clip " + std::to_string(id));
        NTM_BASE_KILL(&after);
    }
    static void expectFound(NTM_TABLE *t, uint32_t id, const std::string &name)
    {
        SCOPED_TRACE(name);
        const auto [byId, byName] = slotsOf(t, id, name);
        ASSERT_NE(byId, NTM_NONE);
        EXPECT_EQ(byName, byId);
        EXPECT_EQ(textAt(t, load(t, id), "NAME"), name);
    }
    // id -> the names a clip may have after the next mount ("" = absent).
    using MayNames = std::map<uint32_t, std::set<std::string>>;
    // What a killed writer said it did ('i'/'m'/'d' asked, 'I'/'M'/'D'
    // answered) noted in may; the writes answered.
    static uint32_t noteWrites(MayNames &may, const std::string &said)
    {
        uint32_t answered = 0;
        std::istringstream lines(said);
        char what;
        uint32_t id;
        while (lines >> what >> id) {
            const std::string name = "Clip " + std::to_string(id);
            switch (what) {
            case 'i': may[id] = {"", name}; break;
            case 'I': may[id] = {name}, answered++; break;
            case 'm': may[id].insert(name + " b"); break;
            case 'M': may[id] = {name + " b"}, answered++; break;
            case 'd': may[id].insert(""); break;
            case 'D': may[id] = {""}, answered++; break;
            default: break;
            }
        }
        return answered;
    }
    // Every clip of may reads one of its names (and is found by id and by
    // name when present) and no other row is there; may then holds what
    // the next writer finds.
    static void expectMayNames(NTM_TABLE *ct, MayNames &may)
    {
        uint32_t present = 0;
        for (auto &[key, names] : may) {
            const uint32_t n = _NTM_IDX_FIND_RECNUM_BY_ID(ct->indexes, key);
            const std::string got = n == NTM_NONE ? "" : textAt(ct, load(ct, key), "NAME");
            EXPECT_TRUE(names.count(got)) << "clip " << key << " reads \"" << got << "\"";
            if (!got.empty()) {
                expectFound(ct, key, got);
                present++;
            }
            names = {got};
        }
        EXPECT_EQ(_NTM_IDX_COUNT(ct->indexes), present) << "no row that was never written";
    }
};

}  // namespace

TEST_F(DurableTest, AnsweredWritesSurviveAPowerCutThroughEveryIndex)
{
    ASSERT_EQ(NTM_BASE_MOUNT(base), 1);   // the clean-close marker is on the disk from now on
    insertClips(1, 40, 8);
    ASSERT_EQ(answered.size(), 40u);
    NTM_TABLE *t = table(kDurableClips);
    ASSERT_EQ(run(writeJob(NTM_JOB_MODIFY, {named(t, 7, "Renamed")})), 1);
    NTM_JOB *del = _NTM_JOB_CREATE(base, kDurableClips, NTM_JOB_DELETE);
    del->ids = static_cast<uint32_t *>(MEM_NEW_PTR(4, MEM_F_ALLOC));
    del->ids[0] = 9;
    del->idCount = del->idCapacity = 1;
    ASSERT_EQ(run(del), 1);

    // Written but not answered when the power goes: its pass never ended.
    NTM_JOB *late = writeJob(NTM_JOB_INSERT, {clip(t, 41), clip(t, 42)});
    for (int i = 0; i < 100 && !(late->state & NTM_JOB_S_END); i++) _NTM_JOB_EXECUTE(late);
    ASSERT_TRUE(late->state & NTM_JOB_S_END);
    EXPECT_EQ(answered.size(), 40u);

    TEST_FILED_MESSAGES();
    NTM_BASE *after = remount(cut, CP_FOURCC("CUT "));
    ASSERT_NE(after, nullptr);
    const std::string log = TEST_FILED_MESSAGES();
    EXPECT_NE(log.find("Base was not closed cleanly"), std::string::npos) << log;
    NTM_TABLE *ct = _NTM_BASE_TABLE_FIND(after, kDurableClips);
    ASSERT_NE(ct, nullptr);
    for (uint32_t id : answered) {
        if (id == 9) continue;
        expectFound(ct, id, id == 7 ? "Renamed" : "Clip " + std::to_string(id));
    }
    EXPECT_EQ(slotsOf(ct, 9, "Clip 9"), std::make_pair(NTM_NONE, NTM_NONE));
    EXPECT_EQ(slotsOf(ct, 7, "Clip 7").second, NTM_NONE);
    NTM_MOUNT_REPORT r{};
    EXPECT_EQ(NTM_MOUNT_CHECK(ct, &r), 1);   // the indexes agree with the data after the rebuild
    NTM_BASE_KILL(&after);
}

// An insert's record waits in memory for its pass's commit, which writes
// it (with its neighbours) before the data file's sync: meanwhile the file
// holds none of it and every way of reading the slot gives the record, a
// modify of it and a delete included; after the commit the file holds it
// and a power cut keeps it.
TEST_F(DurableTest, AnInsertWaitingForItsCommitIsReadByEveryPathAndWrittenByIt)
{
    ASSERT_EQ(NTM_BASE_MOUNT(base), 1);
    insertClips(1, 4, 4);
    NTM_TABLE *t = table(kDurableClips);
    _NTM_DISK_CACHE_DISPOSE(t);   // the file's own paths, not the record cache
    const uint32_t size = t->live.d.recordSize;
    const std::string dat = dir + "/Base/Clips/Clips.dat";
    // The file's bytes of a slot; zeros where it does not reach.
    auto fileSlot = [&](uint32_t n) {
        std::vector<uint8_t> b(size, 0);
        std::ifstream(dat, std::ios::binary).seekg(std::streamoff(NTM_DISK_SLOT_OFFSET(size, n))).read(
            reinterpret_cast<char *>(b.data()), std::streamsize(size));
        return b;
    };
    const std::vector<uint8_t> zeros(size, 0);

    NTM_JOB *late = writeJob(NTM_JOB_INSERT, {clip(t, 5), clip(t, 6), clip(t, 7), clip(t, 8)});
    for (int i = 0; i < 100 && !(late->state & NTM_JOB_S_END); i++) _NTM_JOB_EXECUTE(late);
    ASSERT_TRUE(late->state & NTM_JOB_S_END);
    std::map<uint32_t, uint32_t> slotOf;   // id -> slot
    for (uint32_t id = 5; id <= 8; id++) {
        slotOf[id] = _NTM_IDX_FIND_RECNUM_BY_ID(t->indexes, id);
        ASSERT_NE(slotOf[id], NTM_NONE);
    }
    // The file ends before them: a mapping or a run gives the slots before
    // them (scans read the held records as staged ones).
    uint32_t mappedSlots = 0;
    EXPECT_NE(_NTM_DISK_MAPPED_SLOTS(t, &mappedSlots), nullptr);
    _NTM_DISK_MAPPED_DONE(t);
    EXPECT_EQ(mappedSlots, slotOf[5]);
    std::vector<uint8_t> early(size_t(slotOf[8] + 1) * size);
    EXPECT_EQ(_NTM_DISK_LOAD_RECORD_RUN(t, 0, slotOf[8] + 1, early.data()), slotOf[5]);
    // A later save of a held slot (a modify's) replaces its image; a delete
    // writes its header in place and drops it.
    {
        std::vector<uint8_t> six = named(t, 6, "Six");
        uint32_t n = slotOf[6];
        ASSERT_EQ(_NTM_DISK_SAVE_RECORD(t, six.data(), &n, 0), 1);
        std::vector<uint8_t> eight = load(t, 8);
        ASSERT_EQ(_NTM_DISK_DEL_RECORD(t, eight.data(), slotOf[8]), 1);
    }
    const std::map<uint32_t, std::string> want = {{5, "Clip 5"}, {6, "Six"}, {7, "Clip 7"}};
    for (const auto &[id, name] : want) {
        SCOPED_TRACE(name);
        const uint32_t n = slotOf[id];
        EXPECT_EQ(fileSlot(n), zeros) << "written before its commit";
        std::vector<uint8_t> r(size);
        ASSERT_EQ(_NTM_DISK_LOAD_RECORD_TO_BUF(t, n, r.data()), 1);
        EXPECT_EQ(textAt(t, r, "NAME"), name);
        EXPECT_EQ(textAt(t, load(t, id), "NAME"), name);
        std::fill(r.begin(), r.end(), 0);
        ASSERT_EQ(_NTM_DISK_LOAD_SLOT_UNCHECKED(t, n, r.data()), 1);
        EXPECT_EQ(textAt(t, r, "NAME"), name);
        NTM_RECORD_HEADER h{};
        ASSERT_EQ(_NTM_DISK_LOAD_RECORD_HEAD(t, n, &h, nullptr), 1);
        EXPECT_EQ(h.recordId, id);
    }
    // A run of slots, as a scan reads them; the held images one by one, in
    // order, as a scan tested apart holds them.
    const uint32_t count = _NTM_DISK_RECORD_COUNT(t);
    ASSERT_EQ(count, slotOf[8] + 1);
    std::vector<uint8_t> run(size_t(count) * size);
    ASSERT_EQ(_NTM_DISK_LOAD_RECORD_RUN(t, 0, count, run.data()), count);
    struct Held {
        NTM_TABLE *t;
        std::map<uint32_t, std::string> names;   // slot -> name
    } heldBy{t, {}};
    NTM_JOURNAL_STAGED_EACH(
        t, 0, NTM_NONE - 1,
        [](uint32_t slot, const uint8_t *image, void *refcon) {
            auto *h = static_cast<Held *>(refcon);
            std::vector<uint8_t> r(h->t->live.d.recordSize);
            _NTM_DISK_SLOT_DECODE(h->t, image, r.data());
            EXPECT_TRUE(h->names.empty() || h->names.rbegin()->first < slot) << "out of order";
            h->names[slot] = textAt(h->t, r, "NAME");
        },
        &heldBy);
    std::map<uint32_t, std::string> &held = heldBy.names;
    for (const auto &[id, name] : want) {
        const uint32_t n = slotOf[id];
        const auto at = run.begin() + ptrdiff_t(n) * size;
        EXPECT_EQ(textAt(t, std::vector<uint8_t>(at, at + size), "NAME"), name);
        EXPECT_EQ(held[n], name);
    }
    EXPECT_EQ(held.size(), 3u) << "the deleted slot is held no more";

    for (int i = 0; i < 1000 && !NTM_JOB_CUE_EMPTY(base); i++) _NTM_JOB_IDLE_ALL(base);   // its pass ends, and commits
    ASSERT_TRUE(NTM_JOB_CUE_EMPTY(base));
    for (const auto &[id, name] : want) {
        std::vector<uint8_t> r(size);
        _NTM_DISK_SLOT_DECODE(t, fileSlot(slotOf[id]).data(), r.data());
        EXPECT_EQ(textAt(t, r, "NAME"), name) << "in the file after the commit";
    }
    EXPECT_FALSE(NTM_JOURNAL_STAGED_ANY(t));
    NTM_BASE *after = remount(cut, CP_FOURCC("CUT "));
    ASSERT_NE(after, nullptr);
    NTM_TABLE *ct = _NTM_BASE_TABLE_FIND(after, kDurableClips);
    ASSERT_NE(ct, nullptr);
    for (const auto &[id, name] : want) expectFound(ct, id, name);
    EXPECT_EQ(slotsOf(ct, 8, "Clip 8").first, NTM_NONE);
    NTM_BASE_KILL(&after);
}

// The reads of a pass run while its inserts' data sync goes on. A read
// answered there whose completion writes (a pass turned inside the pass)
// has that write answered after a sync of its own: every answered insert
// is in what a power cut leaves.
TEST_F(DurableTest, AWriteMadeWhileThePassSyncsIsAnsweredAfterItsOwnSync)
{
    ASSERT_EQ(NTM_BASE_MOUNT(base), 1);
    insertClips(1, 4, 4);
    NTM_TABLE *t = table(kDurableClips);
    struct Reader {
        DurableTest *test;
        bool answeredWhileSyncing = false;
        uint32_t nextId = 100;
    } reader{this};
    // Rounds of a few reads and one insert (reads first: a read made while a
    // write waits holds back for it); the insert alone in the write list
    // leaves it empty for the write a read's answer makes.
    for (uint32_t id = 5; id <= 20; id++) {
        for (int k = 0; k < 3; k++) {
            NTM_JOB *q = _NTM_JOB_CREATE(base, kDurableClips, NTM_JOB_QUERY);
            ASSERT_NE(q, nullptr);
            q->query = NTM_QUERY_NEW(&t->view);
            q->receive = [](NTM_JOB *, void *records, uint32_t, int32_t, uintptr_t) { MEM_DISPOSE_PTR(&records); };
            q->completion = [](NTM_JOB *job, int32_t, uintptr_t data) {
                auto *r = reinterpret_cast<Reader *>(data);
                if (!job->base->commitBegun) return;
                r->answeredWhileSyncing = true;
                NTM_JOB *w = r->test->writeJob(NTM_JOB_INSERT, {r->test->clip(r->test->table(kDurableClips), r->nextId++)});
                w->options |= NTM_JOB_O_SYNC;   // written and ended in the first pass it gets
                w->completion = answeredOnDevice;
                w->completionData = reinterpret_cast<uintptr_t>(r->test);
                EXPECT_EQ(_NTM_JOB_EXECUTE_SYNC(w), 1);
            };
            q->completionData = reinterpret_cast<uintptr_t>(&reader);
        }
        NTM_JOB *w = writeJob(NTM_JOB_INSERT, {clip(t, id)});
        w->completion = answeredOnDevice;
        w->completionData = reinterpret_cast<uintptr_t>(this);
        for (int i = 0; i < 1000 && !NTM_JOB_CUE_EMPTY(base); i++) _NTM_JOB_IDLE_ALL(base);
        ASSERT_TRUE(NTM_JOB_CUE_EMPTY(base));
    }
    ASSERT_TRUE(reader.answeredWhileSyncing) << "no read was answered while a pass's sync went on";
    EXPECT_EQ(answered.size(), 4u + 16u + (reader.nextId - 100));

    expectAnsweredAfterTheCut();
}

// While more writes wait, a pass leaves its data sync going and the next
// pass writes meanwhile; the inserts it carried are answered only after it
// ended, every one of them in what a power cut leaves.
TEST_F(DurableTest, ASyncLeftGoingForTheNextPassAnswersOnlyWhatItCarried)
{
    ASSERT_EQ(NTM_BASE_MOUNT(base), 1);
    NTM_TABLE *t = table(kDurableClips);
    // More writes than a pass takes: they span passes.
    const uint32_t writes = 3 * NTM_JOB_WRITE_TURNS_MOST;
    for (uint32_t id = 1; id <= writes; id++) {
        NTM_JOB *w = writeJob(NTM_JOB_INSERT, {clip(t, id)});
        w->completion = answeredOnDevice;
        w->completionData = reinterpret_cast<uintptr_t>(this);
    }
    int leftGoing = 0;
    for (int i = 0; i < 1000 && !NTM_JOB_CUE_EMPTY(base); i++) {
        _NTM_JOB_IDLE_ALL(base);
        if (base->commitBegun) {
            leftGoing++;
            EXPECT_NE(base->syncing, nullptr);
        }
    }
    ASSERT_TRUE(NTM_JOB_CUE_EMPTY(base));
    EXPECT_GT(leftGoing, 0) << "no pass left its sync to the next";
    EXPECT_FALSE(base->commitBegun);
    EXPECT_EQ(base->committing, nullptr);
    EXPECT_EQ(base->syncing, nullptr);
    EXPECT_EQ(answered.size(), writes);

    expectAnsweredAfterTheCut();
}

// Modifies go through the journal: a pass writes their batch and leaves
// its sync going while it reads (and, with the sync still going, while
// the next passes write). Each modify is answered only once its batch is
// on the device: the power-cut copy taken at its answer, mounted, has the
// new name.
TEST_F(DurableTest, AJournalBatchSyncingBesideThePassesAnswersItsModifiesOnceOnTheDevice)
{
    ASSERT_EQ(NTM_BASE_MOUNT(base), 1);
    insertClips(1, 24, 24);
    NTM_TABLE *t = table(kDurableClips);
    struct Answer {
        DurableTest *test;
        uint32_t id;
        std::string snapshot;
    };
    std::vector<Answer> answers;
    answers.reserve(24);
    for (uint32_t id = 1; id <= 24; id++) {
        answers.push_back({this, id, {}});
        NTM_JOB *w = writeJob(NTM_JOB_MODIFY, {named(t, id, "Renamed " + std::to_string(id))});
        w->completion = [](NTM_JOB *, int32_t ok, uintptr_t data) {
            auto *a = reinterpret_cast<Answer *>(data);
            if (!ok) return;
            a->snapshot = a->test->cut + "-answer" + std::to_string(a->id);
            std::error_code ec;
            fs::copy(a->test->cut, a->snapshot, fs::copy_options::recursive, ec);
            EXPECT_FALSE(ec) << ec.message();
        };
        w->completionData = reinterpret_cast<uintptr_t>(&answers.back());
    }
    for (int i = 0; i < 1000 && !NTM_JOB_CUE_EMPTY(base); i++) _NTM_JOB_IDLE_ALL(base);
    ASSERT_TRUE(NTM_JOB_CUE_EMPTY(base));
    EXPECT_FALSE(NTM_JOURNAL_SYNCING(t));
    for (const Answer &a : answers) {
        SCOPED_TRACE(a.id);
        ASSERT_FALSE(a.snapshot.empty()) << "not answered";
        EXPECT_EQ(textAt(t, load(t, a.id), "NAME"), "Renamed " + std::to_string(a.id));
        NTM_BASE *after = remount(a.snapshot, CP_FOURCC("CUT "));
        ASSERT_NE(after, nullptr);
        NTM_TABLE *ct = _NTM_BASE_TABLE_FIND(after, kDurableClips);
        EXPECT_NE(ct, nullptr);
        if (ct) expectFound(ct, a.id, "Renamed " + std::to_string(a.id));
        NTM_BASE_KILL(&after);
        std::error_code ec;
        fs::remove_all(a.snapshot, ec);
    }
}

// A slot written in place (a delete) while the journal batch holding its
// last image still syncs: the batch's image must not come back over it,
// neither when the batch settles nor when a power cut's copy is mounted.
TEST_F(DurableTest, AWriteInPlaceOverASyncingBatchsSlotStays)
{
    ASSERT_EQ(NTM_BASE_MOUNT(base), 1);
    insertClips(1, 4, 4);
    NTM_TABLE *t = table(kDurableClips);
    ASSERT_EQ(renameClip(3, "Three"), 1);   // the journal's first batch, made and synced whole
    const auto stepToEnd = [this](NTM_JOB *j) {
        const uint32_t unlinks = base->jobUnlinks;
        for (int i = 0; i < 100 && base->jobUnlinks == unlinks; i++) _NTM_JOB_EXECUTE(j);
        ASSERT_NE(base->jobUnlinks, unlinks);
    };
    stepToEnd(writeJob(NTM_JOB_MODIFY, {named(t, 2, "Two")}));
    // The delete waits already: the batch's sync goes on beside it.
    NTM_JOB *del = _NTM_JOB_CREATE(base, kDurableClips, NTM_JOB_DELETE);
    del->ids = static_cast<uint32_t *>(MEM_NEW_PTR(4, MEM_F_ALLOC));
    del->ids[0] = 2;
    del->idCount = del->idCapacity = 1;
    _NTM_JOB_COMMIT_BEGIN(base);
    ASSERT_TRUE(NTM_JOURNAL_SYNCING(t)) << "the batch was not left syncing";
    EXPECT_EQ(textAt(t, load(t, 2), "NAME"), "Two");   // read from the batch meanwhile
    const uint32_t slot = slotsOf(t, 2, "Two").first;
    ASSERT_NE(slot, NTM_NONE);

    stepToEnd(del);
    uint32_t modifies = 0, deletes = 0;
    for (NTM_JOB *j = base->syncing; j; j = j->next) modifies += j->kind == NTM_JOB_MODIFY;
    for (NTM_JOB *j = base->committing; j; j = j->next) deletes += j->kind == NTM_JOB_DELETE;
    EXPECT_EQ(modifies, 1u);
    EXPECT_EQ(deletes, 1u);
    for (int i = 0; i < 10 && (base->commitBegun || base->committing); i++) _NTM_JOB_IDLE_ALL(base);
    EXPECT_FALSE(NTM_JOURNAL_SYNCING(t));
    EXPECT_EQ(_NTM_IDX_FIND_RECNUM_BY_ID(t->indexes, 2), NTM_NONE);
    std::vector<uint8_t> raw(t->live.d.recordSize), image(raw.size());
    std::ifstream(dir + "/Base/Clips/Clips.dat", std::ios::binary)
        .seekg(std::streamoff(NTM_DISK_SLOT_OFFSET(t->live.d.recordSize, slot)))
        .read(reinterpret_cast<char *>(raw.data()), std::streamsize(raw.size()));
    _NTM_DISK_SLOT_DECODE(t, raw.data(), image.data());
    EXPECT_TRUE(NTM_GET<uint32_t>(image.data() + 4) & NTM_REC_F_DELETED) << "the batch's image came back over the delete";

    NTM_BASE *after = remount(cut, CP_FOURCC("CUT "));
    ASSERT_NE(after, nullptr);
    NTM_TABLE *ct = _NTM_BASE_TABLE_FIND(after, kDurableClips);
    ASSERT_NE(ct, nullptr);
    EXPECT_EQ(slotsOf(ct, 2, "Two"), std::make_pair(NTM_NONE, NTM_NONE));
    expectFound(ct, 1, "Clip 1");
    expectFound(ct, 3, "Three");
    expectFound(ct, 4, "Clip 4");
    NTM_BASE_KILL(&after);
}

TEST_F(DurableTest, ARelaxedBaseAnswersBeforeItsWritesAreOnTheDevice)
{
    NTM_BASE_SET_DURABLE(base, 0);
    insertClips(1, 10, 5);
    ASSERT_EQ(answered.size(), 10u);
    auto onDisk = [&] {
        std::error_code ec;
        const uintmax_t n = fs::file_size(cut + "/Base/Clips/Clips.dat", ec);
        return ec ? 0 : uint64_t(n);
    };
    EXPECT_EQ(onDisk(), 0u) << "nothing was synced";
    NTM_BASE_SET_DURABLE(base, 1);
    insertClips(11, 12, 2);
    EXPECT_EQ(onDisk(), NTM_DISK_SLOT_OFFSET(table(kDurableClips)->live.d.recordSize, 12));
}

// A base closed cleanly, then one of its files damaged: the next mount
// says which table lost what and leaves every remaining row reachable.
TEST_F(DurableTest, DamageFoundAtMountIsLoggedAndMended)
{
    struct Case {
        const char *what;
        void (*damage)(const std::string &folder, uint32_t recordSize);
        uint32_t rows;        // rows left
        const char *line;     // in the mount check's line
    };
    const Case cases[] = {
        {"data file cut to half",
         [](const std::string &f, uint32_t size) { fs::resize_file(f + "/Clips.dat", NTM_DISK_SLOT_OFFSET(size, 10)); },
         10, "rows lost 10, rows recovered 0, indexes rebuilt 2"},
        {"index data scribbled",
         [](const std::string &f, uint32_t) {
             const std::string idx = f + "/Name-1.idx";
             std::vector<char> junk(fs::file_size(idx), '\x5A');
             std::ofstream(idx, std::ios::binary | std::ios::in).write(junk.data(), std::streamsize(junk.size()));
         },
         20, "indexes rebuilt 2"},
        {"free list names a live slot",
         [](const std::string &f, uint32_t) {
             const uint8_t slot[4] = {0, 0, 0, 3};
             std::ofstream(f + "/Clips.del", std::ios::binary | std::ios::app).write(reinterpret_cast<const char *>(slot), 4);
         },
         20, "indexes rebuilt 0, free-list entries dropped 1"},
    };
    const std::string folder = dir + "/Base/Clips";
    insertClips(1, 20, 10);
    const uint32_t size = table(kDurableClips)->live.d.recordSize;
    unmountAll();
    NTM_BASE_KILL(&base);
    const std::string clean = dir + "-clean";
    std::error_code ec;
    fs::remove_all(clean, ec);
    fs::copy(dir, clean, fs::copy_options::recursive, ec);
    ASSERT_FALSE(ec);

    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(dir, ec);
        fs::copy(clean, dir, fs::copy_options::recursive, ec);
        c.damage(folder, size);
        TEST_FILED_MESSAGES();
        base = remount(dir, kDbWorldBase);
        ASSERT_NE(base, nullptr);
        const std::string log = TEST_FILED_MESSAGES();
        EXPECT_EQ(log.find("Base was not closed cleanly"), std::string::npos) << log;
        EXPECT_NE(log.find("Mount check"), std::string::npos) << log;
        EXPECT_NE(log.find(c.line), std::string::npos) << log;
        NTM_TABLE *t = table(kDurableClips);
        EXPECT_EQ(_NTM_IDX_COUNT(t->indexes), c.rows);
        for (uint32_t id = 1; id <= c.rows; id++) expectFound(t, id, "Clip " + std::to_string(id));
        // A new row takes a free slot, never a live one.
        answered.clear();
        ASSERT_EQ(run(writeJob(NTM_JOB_INSERT, {named(t, 0, "New")})), 1);
        EXPECT_EQ(_NTM_IDX_COUNT(t->indexes), c.rows + 1);
        for (uint32_t id = 1; id <= c.rows; id++) expectFound(t, id, "Clip " + std::to_string(id));
        unmountAll();
        NTM_BASE_KILL(&base);
    }
    fs::remove_all(clean, ec);
}

// The backup copies on the core's file jobs: its step returns with the
// copies pending, reads go on meanwhile, and the transaction ends only
// once every copy has arrived.
TEST_F(DurableTest, BackupCopiesWhileTheBaseGoesOnServing)
{
    insertClips(1, 300, 100);
    const std::string to = dir + "/backups";
    fs::create_directories(to);
    NTM_BASE_SETUP s = NTM_BASE_SETUP_GET(base);
    ASSERT_EQ(FT_PATH_TO_SPEC(to.c_str(), &s.backupFolder, 1), 0);
    s.copyIntoFolder = 1;
    NTM_BASE_SETUP_PUT(base, &s);
    NTM_BASE_BACKUP(base);
    ASSERT_NE(base->backupTrans, 0u);

    uint32_t passesWithCopiesPending = 0, readsMeanwhile = 0;
    EXPECT_TRUE(TEST_WAIT_UNTIL(
        [&] {
            _NTM_JOB_IDLE_ALL(base);
            for (NTM_JOB *j = base->maintJobs; j; j = j->next) {
                if (j->kind != NTM_JOB_BACKUP || !j->indexNumber) continue;
                const uint32_t id = 1 + passesWithCopiesPending++ % 300;
                readsMeanwhile += textAt(table(kDurableClips), load(table(kDurableClips), id), "NAME") ==
                                  "Clip " + std::to_string(id);
            }
            CP_CORE_HOOK_CALL(CP_HOOK_FOREGROUND);   // finished copies come back here
            return base->backupTrans == 0;
        },
        60));
    EXPECT_GT(passesWithCopiesPending, 0u);
    EXPECT_EQ(readsMeanwhile, passesWithCopiesPending);
    for (const char *name : {"Clips.dat", "Clips.des"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(TEST_READ_FILE(to + "/Clips/" + name), TEST_READ_FILE(dir + "/Base/Clips/" + name));
    }
}

// A modify cut short anywhere in its commit, part of its slot already
// written back: after the mount the record is wholly old or wholly new,
// and each index finds it by the name it holds.
TEST_F(DurableTest, AModifyCutAnywhereLeavesTheRecordOldOrNew)
{
    ASSERT_EQ(NTM_BASE_MOUNT(base), 1);
    insertClips(1, 20, 20);
    NTM_TABLE *t = table(kDurableClips);
    const std::vector<uint8_t> before = load(t, 7);
    tornSlot = _NTM_IDX_FIND_RECNUM_BY_ID(t->indexes, 7);
    ASSERT_EQ(run(writeJob(NTM_JOB_MODIFY, {named(t, 7, "Renamed")})), 1);
    tornSlot = -1;
    const std::vector<uint8_t> after = load(t, 7);
    ASSERT_EQ(textAt(t, after, "NAME"), "Renamed");
    ASSERT_GE(tornCuts.size(), 2u) << "the journal and its folder entry are synced";
    tornCuts.push_back(cut);   // every sync done

    std::set<std::string> seen;
    for (size_t i = 0; i < tornCuts.size(); i++) {
        SCOPED_TRACE("cut " + std::to_string(i));
        NTM_BASE *b = remount(tornCuts[i], CP_FOURCC("TORN"));
        ASSERT_NE(b, nullptr);
        NTM_TABLE *ct = _NTM_BASE_TABLE_FIND(b, kDurableClips);
        ASSERT_NE(ct, nullptr);
        const std::vector<uint8_t> got = load(ct, 7);
        ASSERT_TRUE(got == before || got == after) << "half old, half new: " << textAt(ct, got, "NAME");
        const std::string name = got == before ? "Clip 7" : "Renamed";
        seen.insert(name);
        expectFound(ct, 7, name);
        EXPECT_EQ(slotsOf(ct, 7, got == before ? "Renamed" : "Clip 7").second, NTM_NONE);
        for (uint32_t id = 1; id <= 20; id++)
            if (id != 7) expectFound(ct, id, "Clip " + std::to_string(id));
        NTM_BASE_KILL(&b);
    }
    EXPECT_EQ(seen, (std::set<std::string>{"Clip 7", "Renamed"}));
}

// After a modify the journal stays on the device with its images. Later
// answered writes over those slots (in place, or a slot cut off and made
// again) are never undone by a replay at the next mount; a clean close
// leaves the journal empty.
TEST_F(DurableTest, ALaterAnsweredWriteIsNeverUndoneByTheJournal)
{
    ASSERT_EQ(NTM_BASE_MOUNT(base), 1);
    insertClips(1, 20, 20);
    NTM_TABLE *t = table(kDurableClips);
    const uint32_t slotOf7 = _NTM_IDX_FIND_RECNUM_BY_ID(t->indexes, 7);
    const struct {
        const char *what;
        std::function<int32_t()> write;
        std::map<uint32_t, std::string> expect;   // "" for a record that is gone
    } steps[] = {
        {"a modify", [&] { return renameClip(7, "Renamed"); }, {{7, "Renamed"}}},
        {"a delete of the modified record", [&] { return removeClip(7); }, {{7, ""}}},
        {"an insert into its freed slot",
         [&] {
             const int32_t ok = run(writeJob(NTM_JOB_INSERT, {clip(t, 21)}));
             EXPECT_EQ(_NTM_IDX_FIND_RECNUM_BY_ID(t->indexes, 21), slotOf7) << "the free slot is taken again";
             return ok;
         },
         {{7, ""}, {21, "Clip 21"}}},
        {"a modify of another record, then of the new one",
         [&] { return renameClip(8, "Other") && renameClip(21, "Changed"); },
         {{8, "Other"}, {21, "Changed"}}},
        {"a delete of both", [&] { return removeClip(8) && removeClip(21); }, {{8, ""}, {21, ""}, {7, ""}}},
    };
    for (const auto &step : steps) {
        SCOPED_TRACE(step.what);
        ASSERT_EQ(step.write(), 1);
        // A copy of the disk as the power cut leaves it: the mount writes.
        const std::string at = cut + "-step";
        std::error_code ec;
        fs::remove_all(at, ec);
        fs::copy(cut, at, fs::copy_options::recursive, ec);
        ASSERT_FALSE(ec);
        gNTM_SYNC_HANDLERS = {};   // the copy's own syncs are no part of the cut
        NTM_BASE *b = remount(at, CP_FOURCC("CUT "));
        ASSERT_NE(b, nullptr);
        NTM_TABLE *ct = _NTM_BASE_TABLE_FIND(b, kDurableClips);
        ASSERT_NE(ct, nullptr);
        for (const auto &[id, name] : step.expect) {
            if (name.empty()) EXPECT_EQ(_NTM_IDX_FIND_RECNUM_BY_ID(ct->indexes, id), NTM_NONE) << id;
            else expectFound(ct, id, name);
        }
        for (uint32_t id = 1; id <= 6; id++) expectFound(ct, id, "Clip " + std::to_string(id));
        NTM_BASE_KILL(&b);
        gNTM_SYNC_HANDLERS = {synced, reinterpret_cast<uintptr_t>(this)};
        fs::remove_all(at, ec);
    }
    ASSERT_EQ(renameClip(3, "Last"), 1);
    const auto journalHeldOpen = [&] {
        std::error_code e;
        const fs::path journal = fs::weakly_canonical(dir + "/Base/Clips/Clips.jnl", e);
        for (const auto &fd : fs::directory_iterator("/proc/self/fd", e))
            if (fs::read_symlink(fd.path(), e) == journal) return true;
        return false;
    };
    EXPECT_TRUE(journalHeldOpen()) << "kept open from one commit to the next";
    unmountAll();
    EXPECT_FALSE(journalHeldOpen()) << "closed with its table";
    std::error_code ec;
    EXPECT_EQ(fs::file_size(dir + "/Base/Clips/Clips.jnl", ec), 0u);
    EXPECT_FALSE(ec);
}

// A writer process killed at random moments, N rounds on one base: every
// write it was answered for is there after the next mount, through every
// index; one it was not answered for is wholly there or wholly not.
namespace {

// The writer's lines on the pipe, one write each: "i 12" before the insert
// of 12 is asked, "I 12" once answered; "m"/"M" the same for the rename to
// "Clip 12 b", "d"/"D" for the delete.
void killedWriterSays(int fd, char what, uint32_t id)
{
    char line[32];
    const int n = snprintf(line, sizeof line, "%c %u\n", what, id);
    if (write(fd, line, size_t(n)) != n) _exit(3);
}

}  // namespace

TEST_F(DurableTest, KilledWriterChild)
{
    const char *folder = getenv("KELD_KILL_WRITER_DIR");
    if (!folder) GTEST_SKIP() << "run by AWriterKilledAtRandomLosesNothingAnswered";
    gNTM_SYNC_HANDLERS = {};
    // This process ends killed, its fixture never torn down: the fixture's
    // own folders go now (it writes in the test's folder).
    unmountAll();
    NTM_BASE_KILL(&base);
    std::error_code ec;
    fs::remove_all(dir, ec);
    fs::remove_all(cut, ec);
    const int fd = atoi(getenv("KELD_KILL_WRITER_FD"));
    uint32_t next = uint32_t(strtoul(getenv("KELD_KILL_WRITER_FIRST"), nullptr, 10));
    CP_FSSPEC parent{};
    ASSERT_EQ(FT_PATH_TO_SPEC(folder, &parent, 1), 0);
    NTM_BASE *killed = NTM_BASE_NEW(&parent, TEST_PSTR("Base"), CP_FOURCC("KILL"));
    ASSERT_NE(killed, nullptr);
    ASSERT_EQ(NTM_BASE_TABLE_MOUNT(killed, TEST_PSTR("Clips"), kDurableClips), 1);
    ASSERT_EQ(NTM_BASE_MOUNT(killed), 1);
    for (int i = 0; i < 10000 && !NTM_JOB_CUE_EMPTY(killed); i++) _NTM_JOB_IDLE_ALL(killed);
    NTM_TABLE *t = _NTM_BASE_TABLE_FIND(killed, kDurableClips);
    base = killed;   // the fixture's jobs go to this base
    killedWriterSays(fd, 'r', 0);
    // With a stop, the writer ends its answered writes there: one more
    // insert written but its pass not ended (its records held for the
    // commit), "w 0" said, and it waits to be killed.
    const char *stopAt = getenv("KELD_KILL_WRITER_STOP");
    const uint32_t stop = stopAt ? uint32_t(strtoul(stopAt, nullptr, 10)) : UINT32_MAX;
    std::vector<uint32_t> mine;
    for (uint32_t step = 0;; step++) {
        if (step == stop) {
            std::vector<std::vector<uint8_t>> rs;
            for (uint32_t k = 0; k < 3; k++, next++) {
                killedWriterSays(fd, 'i', next);
                rs.push_back(clip(t, next));
            }
            NTM_JOB *held = writeJob(NTM_JOB_INSERT, rs);
            for (int i = 0; i < 100 && !(held->state & NTM_JOB_S_END); i++) _NTM_JOB_EXECUTE(held);
            killedWriterSays(fd, 'w', 0);
            for (;;) pause();
        }
        std::vector<std::vector<uint8_t>> rs;
        for (uint32_t k = 0; k <= step % 4; k++, next++) {
            killedWriterSays(fd, 'i', next);
            rs.push_back(clip(t, next));
        }
        answered.clear();
        if (run(writeJob(NTM_JOB_INSERT, rs)) == 1)
            for (uint32_t id : answered) {
                killedWriterSays(fd, 'I', id);
                mine.push_back(id);
            }
        if (step % 3 == 1 && mine.size() > 2) {
            const uint32_t id = mine[step % mine.size()];
            killedWriterSays(fd, 'm', id);
            if (run(writeJob(NTM_JOB_MODIFY, {named(t, id, "Clip " + std::to_string(id) + " b")})) == 1)
                killedWriterSays(fd, 'M', id);
        }
        if (step % 5 == 4 && !mine.empty()) {
            const uint32_t id = mine.front();
            mine.erase(mine.begin());
            killedWriterSays(fd, 'd', id);
            NTM_JOB *del = _NTM_JOB_CREATE(killed, kDurableClips, NTM_JOB_DELETE);
            del->ids = static_cast<uint32_t *>(MEM_NEW_PTR(4, MEM_F_ALLOC));
            del->ids[0] = id;
            del->idCount = del->idCapacity = 1;
            if (run(del) == 1) killedWriterSays(fd, 'D', id);
        }
    }
}

TEST_F(DurableTest, AWriterKilledAtRandomLosesNothingAnswered)
{
    const char *given = getenv("KELD_KILL_SEED");
    const uint32_t seed = given ? uint32_t(strtoul(given, nullptr, 10)) : std::random_device{}();
    std::printf("kill seed %u (KELD_KILL_SEED=%u repeats it)\n", seed, seed);
    RecordProperty("seed", int(seed));
    std::mt19937 rng(seed);
    gNTM_SYNC_HANDLERS = {};
    unmountAll();   // the table made by the fixture, closed cleanly
    NTM_BASE_KILL(&base);

    MayNames may;
    const std::string copy = dir + "-check";
    uint32_t answeredWrites = 0;
    for (uint32_t round = 0; round < 5; round++) {
        const uint32_t delayMs = 30 + rng() % 400;
        SCOPED_TRACE("round " + std::to_string(round) + ", killed " + std::to_string(delayMs) + " ms after a write");
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        fcntl(fds[0], F_SETFD, FD_CLOEXEC);
        TEST_SPAWN_IO io;
        io.out = open((dir + "-child.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        io.err = io.out;
        io.env = {"KELD_KILL_WRITER_DIR=" + dir, "KELD_KILL_WRITER_FD=" + std::to_string(fds[1]),
                  "KELD_KILL_WRITER_FIRST=" + std::to_string(1 + round * 100000)};
        const pid_t pid =
            TEST_SPAWN({"/proc/self/exe", "--gtest_filter=DurableTest.KilledWriterChild"}, io);
        close(io.out);
        close(fds[1]);
        ASSERT_GT(pid, 0);

        auto childLog = [&] {
            const std::vector<uint8_t> b = TEST_READ_FILE(dir + "-child.log");
            return std::string(b.begin(), b.end());
        };
        std::string said;
        auto readFor = [&](int ms) {
            const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
            char buf[4096];
            for (;;) {
                const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
                struct pollfd p = {fds[0], POLLIN, 0};
                if (left.count() <= 0 || poll(&p, 1, int(left.count())) <= 0) return;
                const ssize_t n = read(fds[0], buf, sizeof buf);
                if (n <= 0) return;
                said.append(buf, size_t(n));
            }
        };
        // Mounted (its own check of what the last round left done) ...
        for (int i = 0; i < 600 && said.find("r 0\n") == std::string::npos; i++) readFor(100);
        ASSERT_NE(said.find("r 0\n"), std::string::npos) << childLog();
        // ... its first write answered, then writing until the kill.
        for (int i = 0; i < 600 && said.find("\nI ") == std::string::npos; i++) readFor(100);
        readFor(int(delayMs));
        kill(pid, SIGKILL);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << childLog();
        // Every line the writer made before the kill, to the pipe's end: a
        // line left unread would make a write it did look never asked.
        char rest[4096];
        for (ssize_t n; (n = read(fds[0], rest, sizeof rest)) > 0;) said.append(rest, size_t(n));
        close(fds[0]);

        answeredWrites += noteWrites(may, said);

        // The files as the kill left them, mounted beside: the writer of the
        // next round mounts the originals.
        const auto mounted = std::chrono::steady_clock::now();
        std::error_code ec;
        fs::remove_all(copy, ec);
        fs::copy(dir, copy, fs::copy_options::recursive, ec);
        ASSERT_FALSE(ec);
        TEST_FILED_MESSAGES();
        NTM_BASE *b = remount(copy, CP_FOURCC("CHCK"));
        ASSERT_NE(b, nullptr);
        const std::string log = TEST_FILED_MESSAGES();
        // Only a write still unanswered at the kill may be found half made
        // and dropped by the mount check.
        uint32_t unsettled = 0;
        for (auto &[key, names] : may) unsettled += names.size() > 1;
        const size_t lost = log.find("rows lost ");
        if (lost != std::string::npos) {
            EXPECT_LE(strtoul(log.c_str() + lost + 10, nullptr, 10), unsettled) << log;
        }
        NTM_TABLE *ct = _NTM_BASE_TABLE_FIND(b, kDurableClips);
        ASSERT_NE(ct, nullptr);
        expectMayNames(ct, may);
        NTM_MOUNT_REPORT r{};
        EXPECT_EQ(NTM_MOUNT_CHECK(ct, &r), 1) << "the indexes agree with the data";
        EXPECT_EQ(r.rowsLost, 0u);
        NTM_BASE_KILL(&b);
        fs::remove_all(copy, ec);
        std::printf("round %u: killed %u ms after a write, %zu bytes of lines, checked in %lld ms\n", round, delayMs,
                    said.size(),
                    static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                               std::chrono::steady_clock::now() - mounted)
                                               .count()));
        if (HasFatalFailure()) break;
    }
    EXPECT_GE(answeredWrites, 5u) << "a write answered every round";
    std::error_code ec;
    fs::remove(dir + "-child.log", ec);
}

// The writer killed just after an answer, before any later pass: its
// answered inserts and modifies (the records an insert appended written
// only by their commit) are all there after the mount; the insert written
// but not committed when it was killed is wholly there or not at all.
TEST_F(DurableTest, AWriterKilledBetweenAnAnswerAndItsNextPassLosesNothingAnswered)
{
    gNTM_SYNC_HANDLERS = {};
    unmountAll();
    NTM_BASE_KILL(&base);
    MayNames may;
    const std::string copy = dir + "-check";
    for (const uint32_t stop : {1u, 7u, 12u}) {
        SCOPED_TRACE("stopped at step " + std::to_string(stop));
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        fcntl(fds[0], F_SETFD, FD_CLOEXEC);
        TEST_SPAWN_IO io;
        io.out = open((dir + "-child.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        io.err = io.out;
        io.env = {"KELD_KILL_WRITER_DIR=" + dir, "KELD_KILL_WRITER_FD=" + std::to_string(fds[1]),
                  "KELD_KILL_WRITER_FIRST=" + std::to_string(1 + stop * 1000),
                  "KELD_KILL_WRITER_STOP=" + std::to_string(stop)};
        const pid_t pid = TEST_SPAWN({"/proc/self/exe", "--gtest_filter=DurableTest.KilledWriterChild"}, io);
        close(io.out);
        close(fds[1]);
        ASSERT_GT(pid, 0);
        std::string said;
        char buf[4096];
        // Until it waits (bounded: a writer that ends says no more).
        for (int i = 0; i < 600 && said.find("w 0\n") == std::string::npos; i++) {
            struct pollfd p = {fds[0], POLLIN, 0};
            if (poll(&p, 1, 100) <= 0) continue;
            const ssize_t n = read(fds[0], buf, sizeof buf);
            if (n <= 0) break;
            said.append(buf, size_t(n));
        }
        kill(pid, SIGKILL);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        close(fds[0]);
        const std::vector<uint8_t> logBytes = TEST_READ_FILE(dir + "-child.log");
        ASSERT_NE(said.find("w 0\n"), std::string::npos) << std::string(logBytes.begin(), logBytes.end());
        const uint32_t answeredNow = noteWrites(may, said);
        EXPECT_GE(answeredNow, stop) << "a write answered every step";

        std::error_code ec;
        fs::remove_all(copy, ec);
        fs::copy(dir, copy, fs::copy_options::recursive, ec);
        ASSERT_FALSE(ec);
        NTM_BASE *b = remount(copy, CP_FOURCC("CHCK"));
        ASSERT_NE(b, nullptr);
        NTM_TABLE *ct = _NTM_BASE_TABLE_FIND(b, kDurableClips);
        ASSERT_NE(ct, nullptr);
        expectMayNames(ct, may);
        NTM_MOUNT_REPORT r{};
        EXPECT_EQ(NTM_MOUNT_CHECK(ct, &r), 1) << "the indexes agree with the data";
        NTM_BASE_KILL(&b);
        fs::remove_all(copy, ec);
        if (HasFatalFailure()) break;
    }
    std::error_code ec;
    fs::remove(dir + "-child.log", ec);
}

// Modifies one after another, each cut short at every sync of its commit
// with part of its slot written back: every earlier answered modify is
// there after the mount, the one cut short wholly old or wholly new. The
// data file is never synced meanwhile, so the mount has only the journal
// to find them in, and a record modified three times must end as the last.
TEST_F(DurableTest, SeveralModifiesInTheJournalEachCutAtEverySync)
{
    ASSERT_EQ(NTM_BASE_MOUNT(base), 1);
    insertClips(1, 20, 20);
    NTM_TABLE *t = table(kDurableClips);
    const struct {
        uint32_t id;
        const char *name;
    } steps[] = {{7, "A"}, {8, "B"}, {7, "C"}, {9, "D"}, {7, "E"}, {8, "F"}};
    std::map<uint32_t, std::string> names;
    for (uint32_t id = 1; id <= 20; id++) names[id] = "Clip " + std::to_string(id);
    struct Cut {
        std::string at;
        std::map<uint32_t, std::string> answered;
        uint32_t cutId;          // the modify under way, 0 for none
        std::string cutName;
    };
    std::vector<Cut> cuts;
    uintmax_t firstJournalSize = 0;
    for (size_t i = 0; i < std::size(steps); i++) {
        SCOPED_TRACE(steps[i].name);
        tornSlot = _NTM_IDX_FIND_RECNUM_BY_ID(t->indexes, steps[i].id);
        const size_t first = tornCuts.size();
        ASSERT_EQ(run(writeJob(NTM_JOB_MODIFY, {named(t, steps[i].id, steps[i].name)})), 1);
        tornSlot = -1;
        // The first also syncs the journal's folder entry; after it, the
        // journal's syncs change nothing of its size (no metadata commit).
        const uintmax_t journalSize = fs::file_size(cut + "/Base/Clips/Clips.jnl");
        if (i > 0) {
            EXPECT_EQ(tornCuts.size() - first, 1u) << "a modify syncs the journal alone";
            EXPECT_EQ(journalSize, firstJournalSize);
        }
        if (i == 0) firstJournalSize = journalSize;
        for (size_t k = first; k < tornCuts.size(); k++) cuts.push_back({tornCuts[k], names, steps[i].id, steps[i].name});
        names[steps[i].id] = steps[i].name;
    }
    cuts.push_back({cut, names, 0, ""});

    std::set<std::string> seen;   // what the modify under way was found as
    for (size_t i = 0; i < cuts.size(); i++) {
        SCOPED_TRACE("cut " + std::to_string(i));
        NTM_BASE *b = remount(cuts[i].at, CP_FOURCC("TORN"));
        ASSERT_NE(b, nullptr);
        NTM_TABLE *ct = _NTM_BASE_TABLE_FIND(b, kDurableClips);
        ASSERT_NE(ct, nullptr);
        for (const auto &[id, name] : cuts[i].answered) {
            const std::string got = textAt(ct, load(ct, id), "NAME");
            if (id == cuts[i].cutId) {
                EXPECT_TRUE(got == name || got == cuts[i].cutName) << id << " reads \"" << got << "\"";
                seen.insert(got == name ? "old" : "new");
            } else {
                EXPECT_EQ(got, name) << id;
            }
            expectFound(ct, id, got);
        }
        NTM_BASE_KILL(&b);
    }
    EXPECT_EQ(seen, (std::set<std::string>{"old", "new"}));
}

// A delete over a slot the journal names makes the commit sync the data
// file and start the journal again, cut short at each of its syncs; later
// batches go over the earlier ones from the start of the file, and those
// left past the live end are never replayed.
TEST_F(DurableTest, ACheckpointCutHalfwayAndStaleBatchesUndoNothing)
{
    ASSERT_EQ(NTM_BASE_MOUNT(base), 1);
    insertClips(1, 20, 20);
    NTM_TABLE *t = table(kDurableClips);
    // Each remount's expectations, "" for a record that is gone; one
    // record may also read as `either` (a write cut short).
    // A copy is mounted: the disk the writes go on stays as it is.
    const auto check = [&](const std::string &at, const std::map<uint32_t, std::string> &expect, uint32_t id,
                           const std::string &either) {
        const std::string copy = dir + "-check";
        std::error_code ec;
        fs::remove_all(copy, ec);
        fs::copy(at, copy, fs::copy_options::recursive, ec);
        ASSERT_FALSE(ec);
        const NTM_SYNC_HANDLERS handlers = gNTM_SYNC_HANDLERS;
        gNTM_SYNC_HANDLERS = {};
        NTM_BASE *b = remount(copy, CP_FOURCC("CUT "));
        gNTM_SYNC_HANDLERS = handlers;
        ASSERT_NE(b, nullptr);
        NTM_TABLE *ct = _NTM_BASE_TABLE_FIND(b, kDurableClips);
        ASSERT_NE(ct, nullptr);
        for (uint32_t n = 1; n <= 20; n++) {
            const auto it = expect.find(n);
            const std::string want = it == expect.end() ? "Clip " + std::to_string(n) : it->second;
            const bool there = _NTM_IDX_FIND_RECNUM_BY_ID(ct->indexes, n) != NTM_NONE;
            const std::string got = there ? textAt(ct, load(ct, n), "NAME") : "";
            EXPECT_TRUE(got == want || (n == id && got == either)) << n << " reads \"" << got << "\"";
            if (there) expectFound(ct, n, got);
        }
        NTM_BASE_KILL(&b);
        fs::remove_all(copy, ec);
    };
    ASSERT_EQ(renameClip(7, "A"), 1);
    ASSERT_EQ(renameClip(8, "B"), 1);
    ASSERT_EQ(renameClip(9, "C"), 1);

    tornSlot = _NTM_IDX_FIND_RECNUM_BY_ID(t->indexes, 8);
    const size_t first = tornCuts.size();
    ASSERT_EQ(removeClip(8), 1);
    tornSlot = -1;
    ASSERT_GE(tornCuts.size() - first, 2u) << "the data file and the journal are synced";
    for (size_t k = first; k < tornCuts.size(); k++) {
        SCOPED_TRACE("delete cut " + std::to_string(k - first));
        check(tornCuts[k], {{7, "A"}, {8, "B"}, {9, "C"}}, 8, "");
    }
    TEST_FILED_MESSAGES();
    check(cut, {{7, "A"}, {8, ""}, {9, "C"}}, 0, "");
    const std::string log = TEST_FILED_MESSAGES();
    EXPECT_EQ(log.find("Journal discarded"), std::string::npos) << "a wiped journal is no cut batch: " << log;

    // The next batch is as long as the first before the delete: the
    // earlier batches naming 8 and 9 follow it in the file. 9 deleted in
    // place (no live batch names it) must stay deleted.
    const uintmax_t before = fs::file_size(cut + "/Base/Clips/Clips.jnl");
    ASSERT_EQ(renameClip(10, "D"), 1);
    ASSERT_EQ(removeClip(9), 1);
    EXPECT_EQ(fs::file_size(cut + "/Base/Clips/Clips.jnl"), before) << "the journal's space is used again";
    check(cut, {{7, "A"}, {8, ""}, {9, ""}, {10, "D"}}, 0, "");

    // A clean close right after a checkpoint leaves no journal either.
    ASSERT_EQ(renameClip(11, "E"), 1);
    ASSERT_EQ(removeClip(11), 1);
    unmountAll();
    EXPECT_EQ(fs::file_size(dir + "/Base/Clips/Clips.jnl"), 0u);
}

// A journal left by a build that wrote one commit as the whole file
// ('KJNL' at 0) is replayed when whole and discarded when cut short.
TEST_F(DurableTest, AJournalOfTheEarlierFormIsReplayedAtMount)
{
    insertClips(1, 20, 20);
    NTM_TABLE *t = table(kDurableClips);
    const uint32_t size = t->live.d.recordSize;
    const uint32_t slot = _NTM_IDX_FIND_RECNUM_BY_ID(t->indexes, 7);
    const std::string data = dir + "/Base/Clips/Clips.dat";
    const auto slotBytes = [&] {
        std::vector<uint8_t> all = TEST_READ_FILE(data);
        const uint64_t at = NTM_DISK_SLOT_OFFSET(size, slot);
        return std::vector<uint8_t>(all.begin() + std::ptrdiff_t(at), all.begin() + std::ptrdiff_t(at + size));
    };
    const std::vector<uint8_t> old = slotBytes();
    ASSERT_EQ(run(writeJob(NTM_JOB_MODIFY, {named(t, 7, "Renamed")})), 1);
    unmountAll();
    NTM_BASE_KILL(&base);
    const std::vector<uint8_t> renamed = slotBytes();
    ASSERT_NE(old, renamed);

    const auto crc32 = [](uint32_t crc, const uint8_t *p, size_t n) {
        crc = ~crc;
        while (n--) {
            crc ^= *p++;
            for (int k = 0; k < 8; k++) crc = (crc & 1) ? 0xEDB88320u ^ (crc >> 1) : crc >> 1;
        }
        return ~crc;
    };
    std::vector<uint8_t> journal(20 + size);
    CORE_PUT_BE32(journal.data(), CP_FOURCC("KJNL"));
    CORE_PUT_BE32(journal.data() + 4, size);
    CORE_PUT_BE32(journal.data() + 8, 1);
    CORE_PUT_BE32(journal.data() + 16, slot);
    std::copy(renamed.begin(), renamed.end(), journal.begin() + 20);
    CORE_PUT_BE32(journal.data() + 12, crc32(crc32(0, journal.data(), 12), journal.data() + 16, 4 + size));

    const struct {
        const char *what;
        size_t length;
        const char *name, *line;
    } cases[] = {
        {"whole", journal.size(), "Renamed", "Journal replayed"},
        {"cut short", journal.size() - 1, "Clip 7", "Journal discarded"},
    };
    const std::string copy = dir + "-old";
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::error_code ec;
        fs::remove_all(copy, ec);
        fs::copy(dir, copy, fs::copy_options::recursive, ec);
        ASSERT_FALSE(ec);
        // The slot as the power cut left it, the journal beside it, and
        // the base not closed.
        std::ofstream(copy + "/Base/Clips/Clips.dat", std::ios::binary | std::ios::in)
            .seekp(std::streamoff(NTM_DISK_SLOT_OFFSET(size, slot)))
            .write(reinterpret_cast<const char *>(old.data()), std::streamsize(size));
        std::ofstream(copy + "/Base/Clips/Clips.jnl", std::ios::binary)
            .write(reinterpret_cast<const char *>(journal.data()), std::streamsize(c.length));
        std::ofstream(copy + "/Base/_OPEN_").close();
        gNTM_SYNC_HANDLERS = {};
        TEST_FILED_MESSAGES();
        NTM_BASE *b = remount(copy, CP_FOURCC("OLD "));
        ASSERT_NE(b, nullptr);
        const std::string log = TEST_FILED_MESSAGES();
        EXPECT_NE(log.find(c.line), std::string::npos) << log;
        NTM_TABLE *ct = _NTM_BASE_TABLE_FIND(b, kDurableClips);
        ASSERT_NE(ct, nullptr);
        expectFound(ct, 7, c.name);
        for (uint32_t id = 1; id <= 20; id++)
            if (id != 7) expectFound(ct, id, "Clip " + std::to_string(id));
        EXPECT_EQ(fs::file_size(copy + "/Base/Clips/Clips.jnl"), 0u) << "the journal is cut once replayed";
        NTM_BASE_KILL(&b);
        fs::remove_all(copy, ec);
    }
}
