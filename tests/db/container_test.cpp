// Container data on its files: stores in place and elsewhere, emptying,
// data queued before its record, enciphered tables, reads of a damaged
// file, the repair and a repair killed half-way.
#include <signal.h>
#include <sys/resource.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <nlohmann/json.hpp>

#include "keld_paths.h"
#include "core/async.h"
#include "core/byteorder.h"
#include "db/hooks.h"
#include "db_world.h"

namespace fs = std::filesystem;

extern char **environ;

namespace {

constexpr uint32_t kMedia = CP_FOURCC("MEDI");
constexpr uint32_t kContainerData = CP_FOURCC("DATA");
constexpr uint32_t kText = CP_FOURCC("TEXT");

void idleStep(NTM_JOB *) {}
const NTM_JOB_KIND_DESC kContPack = {NTM_JOB_CONT_PACK, idleStep, nullptr, nullptr};

struct ContainerTest : DbWorld {
    NTM_TABLE *t = nullptr;

    void SetUp() override
    {
        DbWorld::SetUp();
        ASSERT_EQ(_NTM_JOB_KIND_REGISTER(&kContPack), 1);
        ASSERT_EQ(NTM_BASE_TABLE_CREATE_BEGIN(base, TEST_PSTR("Media"), kMedia), 1);
        ASSERT_EQ(NTM_BASE_TABLE_CREATE_FIELD(base, kMedia, CP_FOURCC("NAME"), TEST_PSTR("Name"), NTM_TYPE_STR31, 0, 0), 1);
        ASSERT_EQ(NTM_BASE_TABLE_CREATE_FIELD(base, kMedia, kContainerData, TEST_PSTR("Data"), NTM_TYPE_CONTAINER, 0, 0), 1);
        ASSERT_EQ(NTM_BASE_TABLE_CREATE_END(base, kMedia), 1);
        t = table(kMedia);
        ASSERT_NE(t, nullptr);
    }
    void TearDown() override
    {
        while (gCONT_INSQ) {
            NTM_CONT_INSQ *e = gCONT_INSQ;
            MEM_LLD_UNLINK(e, &gCONT_INSQ);
            MEM_DISPOSE_PTR(&e->data);
            MEM_DISPOSE_PTR(&e);
        }
        DbWorld::TearDown();
    }
    std::string cda() const { return file("Media", "Data-1.cda"); }
    std::vector<uint8_t> addRecord(uint32_t id)
    {
        std::vector<uint8_t> r = blank(t, id);
        insert(t, r);
        return r;
    }
    static NTM_CONTAINER named(const char *name, uint32_t type)
    {
        NTM_CONTAINER c{};
        STR_C2P(name, c.name);
        c.dataType = type;
        return c;
    }
    int32_t store(uint32_t id, const std::string &data, uint32_t type = kText, const char *name = "Note")
    {
        NTM_CONTAINER c = named(name, type);
        return _NTM_CONT_DATA_STORE(t, kContainerData, id, &c, data.data(), uint32_t(data.size()));
    }
    std::string get(uint32_t id)
    {
        uint8_t *p = nullptr;
        if (!_NTM_CONT_DATA_GET(t, kContainerData, id, &p, 0)) return "<failed>";
        const NTM_CONTAINER c = ref(id);
        std::string s(reinterpret_cast<char *>(p), c.length);
        MEM_DISPOSE_PTR(&p);
        return s;
    }
    NTM_CONTAINER ref(uint32_t id)
    {
        NTM_CONTAINER c{};
        const std::vector<uint8_t> r = load(t, id);
        const NTM_FIELD *f = NTM_DESC_FIELD_GET(&t->live, kContainerData);
        if (!r.empty()) memcpy(&c, r.data() + f->offset, sizeof c);
        return c;
    }
    bool filled(uint32_t id)
    {
        const std::vector<uint8_t> r = load(t, id);
        const NTM_FIELD *f = NTM_DESC_FIELD_GET(&t->live, kContainerData);
        return !r.empty() && (r[f->offset + f->size] & NTM_FILL_FILLED);
    }
    // The block header at pos, as the file holds it: record id and name.
    static std::pair<uint32_t, std::string> headerAt(const std::vector<uint8_t> &file, uint64_t pos)
    {
        if (pos + 96 > file.size()) return {0xFFFFFFFFu, "<outside>"};
        return {CORE_GET_BE32(file.data() + pos + 48),
                std::string(reinterpret_cast<const char *>(file.data() + pos + 61), file[pos + 60])};
    }
    static nlohmann::json decodeFile(const std::string &path)
    {
        const std::string cmd =
            std::string("python3 '") + KELD_SOURCE_DIR + "/tests/db/decode_container.py' '" + path + "' 2>&1";
        std::string out;
        if (FILE *p = popen(cmd.c_str(), "r")) {
            char buf[4096];
            size_t n;
            while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
            pclose(p);
        }
        return nlohmann::json::parse(out, nullptr, false);
    }
    NTM_JOB *packJob()
    {
        for (NTM_JOB *j = base->maintJobs; j; j = j->next)
            if (j->kind == NTM_JOB_CONT_PACK) return j;
        return nullptr;
    }
};

}  // namespace

TEST_F(ContainerTest, StoresRewriteInPlaceMoveOrEmptyTheContainer)
{
    addRecord(0x100);
    struct Case {
        const char *what;
        std::string data;
        uint32_t type;
        uint64_t position;     // of the record's block after the store; 0 none
        uint64_t freedAt;      // a "#FREE#" header left here; 0 none
        uint64_t packFrom;     // the pack job's position; ~0 no job
    };
    const Case cases[] = {
        {"first store appends after the file header", "hello", kText, 44, 0, ~0ull},
        {"same length rewrites in place", "world", kText, 44, 0, ~0ull},
        {"another length frees and appends", "a longer text", kText, 44 + 96 + 5, 44, 44},
        {"length 0, type 0 empties the container", "", 0, 0, 44 + 96 + 5, 44},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(store(0x100, c.data, c.type), 1);
        const NTM_CONTAINER r = ref(0x100);
        const std::vector<uint8_t> f = TEST_READ_FILE(cda());
        if (c.position) {
            EXPECT_TRUE(filled(0x100));
            EXPECT_EQ(r.position, c.position);
            EXPECT_EQ(r.blockSize, c.data.size());
            EXPECT_EQ(r.recordId, 0x100u);
            EXPECT_EQ(headerAt(f, c.position), std::make_pair(0x100u, std::string("Note")));
            EXPECT_EQ(std::string(f.begin() + long(c.position) + 96, f.begin() + long(c.position) + 96 + long(c.data.size())),
                      c.data);
            EXPECT_EQ(get(0x100), c.data);
        } else {
            EXPECT_FALSE(filled(0x100));
            EXPECT_EQ(get(0x100), "<failed>");
        }
        if (c.freedAt) {
            EXPECT_EQ(headerAt(f, c.freedAt), std::make_pair(0u, std::string("#FREE#")));
        }
        NTM_JOB *job = packJob();
        if (c.packFrom == ~0ull) {
            EXPECT_EQ(job, nullptr);
        } else {
            ASSERT_NE(job, nullptr);
            EXPECT_EQ(job->position, c.packFrom);
            EXPECT_EQ(job->packFieldID, kContainerData);
            EXPECT_NE(job->delay, nullptr);   // frees in quick succession pack together
        }
    }
    EXPECT_EQ(base->maintCount, 1u);
    EXPECT_EQ(_NTM_CONT_NUM_FH(), 0u);
    ASSERT_EQ(store(0x100, "again"), 1);

    // The whole file as an independent decoder reads it.
    nlohmann::json j = decodeFile(cda());
    ASSERT_FALSE(j.is_discarded());
    EXPECT_EQ(j["header"]["version"], 5);
    EXPECT_EQ(j["end"], fs::file_size(cda()));
    const nlohmann::json want = {
        {{"at", 44}, {"recordId", 0}, {"name", "#FREE#"}, {"length", 0}, {"blockSize", 5}, {"position", 44}},
        {{"at", 145}, {"recordId", 0}, {"name", "#FREE#"}, {"length", 0}, {"blockSize", 13}, {"position", 145}},
        {{"at", 254}, {"recordId", 0x100}, {"name", "Note"}, {"length", 5}, {"blockSize", 5}, {"position", 254},
         {"type", "TEXT"}, {"data", "again"}},
    };
    ASSERT_EQ(j["blocks"].size(), want.size());
    for (size_t i = 0; i < want.size(); i++)
        for (auto &[key, value] : want[i].items()) EXPECT_EQ(j["blocks"][i][key], value) << i << " " << key;

    // A deleted record frees its block.
    ASSERT_EQ(store(0x100, "bye"), 1);
    const uint64_t at = ref(0x100).position;
    const std::vector<uint8_t> rec = load(t, 0x100);
    ASSERT_EQ(_NTM_CONT_RECORD_DELETE(t, rec.data()), 1);
    EXPECT_EQ(headerAt(TEST_READ_FILE(cda()), at), std::make_pair(0u, std::string("#FREE#")));
}

TEST_F(ContainerTest, EveryBlockWriteTellsTheContainerDataHook)
{
    static std::vector<std::string> seen;
    seen.clear();
    ASSERT_EQ(NTM_HOOK_REGISTER(NTM_HOOK_CONTAINER_SET_DATA, kDbWorldBase, kMedia, 0,
                                [](NTM_HOOK_PARAM *p, uintptr_t) {
                                    seen.push_back(std::to_string(p->recordId) + ":" +
                                                   (p->data ? std::string(static_cast<const char *>(p->data), p->count)
                                                            : "<free>"));
                                    return int32_t(0);
                                },
                                0),
              1);
    addRecord(7);
    ASSERT_EQ(store(7, "abc"), 1);
    ASSERT_EQ(store(7, "abcd"), 1);
    _NTM_HOOK_DISPOSE_ALL();
    EXPECT_EQ(seen, (std::vector<std::string>{"7:abc", "0:<free>", "7:abcd"}));
}

TEST_F(ContainerTest, DataBeforeItsRecordWaitsInTheQueue)
{
    EXPECT_EQ(_NTM_CONT_INS_QUEUE_EMPTY(), 1);
    ASSERT_EQ(store(0x200, "early bird"), 1);
    EXPECT_EQ(_NTM_CONT_INS_QUEUE_EMPTY(), 0);
    ASSERT_EQ(store(0x200, "x"), 1);   // a second piece queues too
    addRecord(0x200);
    addRecord(0x300);
    ASSERT_EQ(_NTM_CONT_RECORD_INSERT(t, load(t, 0x300).data()), 1);
    EXPECT_EQ(_NTM_CONT_INS_QUEUE_EMPTY(), 0);   // not its data
    ASSERT_EQ(_NTM_CONT_RECORD_INSERT(t, load(t, 0x200).data()), 1);
    EXPECT_EQ(_NTM_CONT_INS_QUEUE_EMPTY(), 1);
    EXPECT_EQ(get(0x200), "x");   // stored in queue order
    EXPECT_EQ(ref(0x200).length, 1u);
}

// The storer's flags word reaches the record and the block header, in
// place and moved alike; the cipher bit is the table's alone.
TEST_F(ContainerTest, TheStorersFlagsWordIsKept)
{
    constexpr uint32_t kMark = 0x00000001;
    addRecord(0x100);
    NTM_CONTAINER c = named("Clip.mov", kText);
    c.flags = kMark | NTM_CONT_F_ENCIPHERED;
    ASSERT_EQ(_NTM_CONT_DATA_STORE(t, kContainerData, 0x100, &c, "/a/b", 4), 1);
    EXPECT_EQ(c.flags, kMark) << "what the caller writes back into the field";
    EXPECT_EQ(ref(0x100).flags, kMark);
    EXPECT_EQ(CORE_GET_BE32(TEST_READ_FILE(cda()).data() + ref(0x100).position), kMark);
    c = named("Clip.mov", kText);   // same size: in place, and the mark goes
    ASSERT_EQ(_NTM_CONT_DATA_STORE(t, kContainerData, 0x100, &c, "/c/d", 4), 1);
    EXPECT_EQ(ref(0x100).flags, 0u);
    c.flags = kMark;   // another size: a new block, marked again
    ASSERT_EQ(_NTM_CONT_DATA_STORE(t, kContainerData, 0x100, &c, "/e/f/g", 6), 1);
    EXPECT_EQ(ref(0x100).flags, kMark);
    EXPECT_EQ(get(0x100), "/e/f/g");
}

TEST_F(ContainerTest, EncipheredTableStoresOtherBytesAndReadsThemBack)
{
    NTM_PREF_SET8(t, NTM_PREF_ENCIPHER, 1);
    _NTM_BASE_TABLE_APPLY_PREFS(t);
    ASSERT_NE(t->live.d.flags & NTM_TABLE_F_ENCIPHERED, 0u);
    addRecord(0x100);
    const std::string secret = "the quick brown fox";
    ASSERT_EQ(store(0x100, secret), 1);
    const std::vector<uint8_t> f = TEST_READ_FILE(cda());
    const NTM_CONTAINER r = ref(0x100);
    EXPECT_EQ(CORE_GET_BE32(f.data() + r.position), NTM_CONT_F_ENCIPHERED);
    EXPECT_EQ(headerAt(f, r.position), std::make_pair(0x100u, std::string("Note")));   // the header stays plain
    EXPECT_NE(std::string(f.begin() + long(r.position) + 96, f.end()), secret);
    EXPECT_EQ(get(0x100), secret);
    uint8_t *part = nullptr;   // a shorter read deciphers too
    ASSERT_EQ(_NTM_CONT_DATA_GET(t, kContainerData, 0x100, &part, 9), 1);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(part), 9), "the quick");
    MEM_DISPOSE_PTR(&part);
}

TEST_F(ContainerTest, TruncatedFileFailsTheReadAndKeepsTheReference)
{
    addRecord(0x100);
    ASSERT_EQ(store(0x100, std::string(300, 'z')), 1);
    const NTM_CONTAINER before = ref(0x100);
    fs::resize_file(cda(), 200);
    TEST_FILED_MESSAGES();
    EXPECT_EQ(get(0x100), "<failed>");
    EXPECT_NE(TEST_FILED_MESSAGES().find("Failed to read container data"), std::string::npos);
    const NTM_CONTAINER after = ref(0x100);
    EXPECT_EQ(memcmp(&before, &after, sizeof before), 0);
    EXPECT_TRUE(filled(0x100));
}

TEST_F(ContainerTest, RepairFindsAMovedBlockByItsFirstBytesAndZeroesALostOne)
{
    for (uint32_t id : {0x100u, 0x200u, 0x300u}) {
        addRecord(id);
        ASSERT_EQ(store(id, "data of " + std::to_string(id), kText, id == 0x300 ? "Lost\r\none" : "Note"), 1);
    }
    ASSERT_EQ(store(0x100, "re-stored elsewhere"), 1);   // leaves a free block behind
    // The record of 0x200 now points at another record's block; 0x300's block is gone.
    auto point = [&](uint32_t id, uint64_t position, uint32_t length) {
        uint32_t n = _NTM_IDX_FIND_RECNUM_BY_ID(t->indexes, id);
        std::vector<uint8_t> r = load(t, id);
        const NTM_FIELD *f = NTM_DESC_FIELD_GET(&t->live, kContainerData);
        NTM_CONTAINER c;
        memcpy(&c, r.data() + f->offset, sizeof c);
        c.position = position;
        if (length) c.length = length;
        memcpy(r.data() + f->offset, &c, sizeof c);
        ASSERT_EQ(_NTM_DISK_SAVE_RECORD(t, r.data(), &n, 0), 1);
    };
    const uint64_t at100 = ref(0x100).position;
    point(0x200, 44, 0);
    point(0x300, 44, 999);
    EXPECT_EQ(get(0x200), "<failed>");
    TEST_FILED_MESSAGES();

    ASSERT_EQ(NTM_CONT_FIX(t), 1);
    const std::string log = TEST_FILED_MESSAGES();
    EXPECT_NE(log.find("Container Scan:"), std::string::npos) << log;
    EXPECT_NE(log.find("Found 1 by Scan!"), std::string::npos) << log;
    EXPECT_NE(log.find("Missing container Entry [ID] 300, [Name] Lostone"), std::string::npos) << log;
    EXPECT_NE(log.find("Container Scan Done missing:"), std::string::npos) << log;
    EXPECT_EQ(get(0x100), "re-stored elsewhere");
    EXPECT_EQ(get(0x200), "data of 512");
    EXPECT_FALSE(filled(0x300));
    EXPECT_EQ(ref(0x300).position, 0u);
    // Only used blocks remain, packed from the file header on.
    EXPECT_EQ(ref(0x100).position, 44u);
    EXPECT_NE(ref(0x100).position, at100);
    EXPECT_EQ(fs::file_size(cda()), 44u + 96 + 19 + 96 + 11);
    EXPECT_FALSE(fs::exists(cda() + "+"));
    EXPECT_EQ(_NTM_CONT_NUM_FH(), 0u);
}

// The child half of the next test: repairs the table of the folder it is
// given while its files may not grow past 1000 bytes, so the repair dies
// writing the new container file, or, with the signal ignored, sees the
// write fail.
TEST_F(ContainerTest, RepairChildRunsOutOfFileSize)
{
    const char *folder = getenv("KELD_CONT_FIX_DIR");
    if (!folder) GTEST_SKIP() << "run by RepairThatCannotWriteItsFileLeavesTheOldOneReadable";
    // This process ends without its fixture's tear-down: the fixture's own
    // folder goes now (it repairs the test's).
    unmountAll();
    NTM_BASE_KILL(&base);
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    CP_FSSPEC parent{};
    ASSERT_EQ(FT_PATH_TO_SPEC(folder, &parent, 1), 0);
    NTM_BASE *other = NTM_BASE_NEW(&parent, TEST_PSTR("Base"), CP_FOURCC("CHLD"));
    ASSERT_NE(other, nullptr);
    ASSERT_EQ(NTM_BASE_TABLE_MOUNT(other, TEST_PSTR("Media"), kMedia), 1);
    if (getenv("KELD_CONT_FIX_IGNORE")) signal(SIGXFSZ, SIG_IGN);
    struct rlimit lim = {1000, 1000};
    setrlimit(RLIMIT_FSIZE, &lim);
    _exit(NTM_CONT_FIX(_NTM_BASE_TABLE_FIND(other, kMedia)) ? 5 : 4);
}

TEST_F(ContainerTest, RepairThatCannotWriteItsFileLeavesTheOldOneReadable)
{
    for (uint32_t id = 1; id <= 40; id++) {
        addRecord(id);
        ASSERT_EQ(store(id, std::string(100, char('a' + id % 26))), 1);
    }
    unmountAll();   // everything on disk for the child
    const std::vector<uint8_t> before = TEST_READ_FILE(cda());
    for (const bool killed : {true, false}) {
        SCOPED_TRACE(killed ? "killed by the limit" : "writes fail");
        const std::string folderVar = "KELD_CONT_FIX_DIR=" + dir;
        char ignoreVar[] = "KELD_CONT_FIX_IGNORE=1";
        char *const argv[] = {const_cast<char *>("/proc/self/exe"),
                              const_cast<char *>("--gtest_filter=ContainerTest.RepairChildRunsOutOfFileSize"), nullptr};
        std::vector<char *> envp;
        for (char **e = environ; *e; e++) envp.push_back(*e);
        envp.push_back(const_cast<char *>(folderVar.c_str()));
        if (!killed) envp.push_back(ignoreVar);
        envp.push_back(nullptr);
        pid_t pid = 0;
        ASSERT_EQ(posix_spawn(&pid, "/proc/self/exe", nullptr, nullptr, argv, envp.data()), 0);
        int status = 0;
        ASSERT_TRUE(TEST_WAIT_UNTIL([&] { return waitpid(pid, &status, WNOHANG) == pid; }, 120)) << "child hangs";
        if (killed) {
            ASSERT_TRUE(WIFSIGNALED(status)) << status;
            EXPECT_EQ(WTERMSIG(status), SIGXFSZ);
        } else {
            ASSERT_TRUE(WIFEXITED(status)) << status;
            EXPECT_EQ(WEXITSTATUS(status), 4);   // the repair failed
            EXPECT_FALSE(fs::exists(cda() + "+"));
        }
        EXPECT_EQ(TEST_READ_FILE(cda()), before);
    }
    ASSERT_EQ(NTM_BASE_TABLE_MOUNT(base, TEST_PSTR("Media"), kMedia), 1);
    t = table(kMedia);
    for (uint32_t id : {1u, 20u, 40u}) {
        EXPECT_EQ(get(id), std::string(100, char('a' + id % 26)));
        EXPECT_EQ(ref(id).position, 44u + (id - 1) * 196);
    }
}

namespace {

const NTM_JOB_KIND_DESC kRealContPack = {NTM_JOB_CONT_PACK, _NTM_JOB_EXECUTE_CONT_PACK, nullptr, nullptr};

struct ContainerPackTest : ContainerTest {
    void SetUp() override
    {
        ContainerTest::SetUp();
        ASSERT_EQ(_NTM_JOB_KIND_REGISTER(&kRealContPack), 1);
    }
    // Steps the pack job to its end (its delays, one minute at the request
    // and two frames between blocks, are cut short); how often a step left a
    // block half moved.
    int runPack()
    {
        int halfMoved = 0;
        for (int steps = 0; steps < 100000; steps++) {
            NTM_JOB *j = packJob();
            if (!j) break;
            if (j->delay) CP_ASYNC_ABORT(j->delay, 0);
            _NTM_JOB_EXECUTE(j);
            if (packJob() == j && (j->options & NTM_JOB_O_IN_STEP)) halfMoved++;
        }
        EXPECT_EQ(packJob(), nullptr) << "the pack did not end";
        return halfMoved;
    }
};

}  // namespace

// Freed blocks between used ones: the used ones move down in 64 KB steps,
// their records follow, and the file ends behind the last block.
TEST_F(ContainerPackTest, UsedBlocksMoveDownOverFreedOnesAndTheFileIsCut)
{
    const std::string a(200, 'a'), b(300, 'b'), c(150000, 'c'), d(10, 'd');
    for (uint32_t id : {0x100u, 0x200u, 0x300u, 0x400u}) addRecord(id);
    ASSERT_EQ(store(0x100, a), 1);
    ASSERT_EQ(store(0x200, b), 1);
    ASSERT_EQ(store(0x300, c), 1);
    ASSERT_EQ(store(0x400, d), 1);
    ASSERT_EQ(store(0x200, "", 0), 1);   // empties it: frees its block and asks for a pack from there
    ASSERT_NE(packJob(), nullptr);
    EXPECT_EQ(runPack(), 2) << "150,096 bytes move in three 64 KB steps";

    EXPECT_EQ(ref(0x100).position, 44u);
    EXPECT_EQ(ref(0x300).position, 44u + 96 + 200);
    EXPECT_EQ(ref(0x400).position, 44u + 96 + 200 + 96 + 150000);
    EXPECT_EQ(fs::file_size(cda()), 44u + 96 + 200 + 96 + 150000 + 96 + 10);
    EXPECT_EQ(get(0x100), a);
    EXPECT_EQ(get(0x300), c);
    EXPECT_EQ(get(0x400), d);
    EXPECT_EQ(_NTM_CONT_NUM_FH(), 0u) << "the pack gave its file handle back";
    const nlohmann::json j = decodeFile(cda());
    ASSERT_FALSE(j.is_discarded());
    ASSERT_EQ(j["blocks"].size(), 3u);
    for (const auto &block : j["blocks"]) EXPECT_EQ(block["at"], block["position"]);
}

// A file of its header alone, and a free block whose own position is not
// where it lies (stepped over by its header's 96 bytes, not its size).
TEST_F(ContainerPackTest, HeaderOnlyFileIsUntouchedAndAMisplacedFreeBlockIsSteppedOver)
{
    addRecord(0x100);
    ASSERT_EQ(store(0x100, "x"), 1);
    fs::resize_file(cda(), 44);
    const std::vector<uint8_t> header = TEST_READ_FILE(cda());
    ASSERT_EQ(_NTM_CONT_DATA_PACK(t, kContainerData, 0), 1);
    runPack();
    EXPECT_EQ(TEST_READ_FILE(cda()), header);

    // Header, a free block claiming position 0 and size 4 over 96 + 4 bytes,
    // then the record's block.
    std::vector<uint8_t> file = header;
    std::vector<uint8_t> freeBlock(96 + 4, 0);
    CORE_PUT_BE32(freeBlock.data() + 24, 4);
    memcpy(freeBlock.data() + 60, NTM_CONT_FREE_NAME, 7);
    file.insert(file.end(), freeBlock.begin(), freeBlock.end());
    TEST_WRITE_FILE(cda(), file);
    ASSERT_EQ(store(0x100, "yz"), 1);   // appended behind the free block
    ASSERT_EQ(ref(0x100).position, 44u + 100);
    ASSERT_EQ(_NTM_CONT_DATA_PACK(t, kContainerData, 0), 1);
    runPack();
    // 96 bytes stepped over from 44 leave the hole at 44..140; the next look
    // at 140 reads four bytes of the free block's body and the record's
    // header, no block; byte steps reach the record's block at 144, which
    // moves down to 44.
    EXPECT_EQ(ref(0x100).position, 44u);
    EXPECT_EQ(get(0x100), "yz");
    EXPECT_EQ(fs::file_size(cda()), 44u + 96 + 2);
}
