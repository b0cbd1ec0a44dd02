// A table whose files are missing or damaged is refused at mount and said,
// never mounted empty nor made afresh over its loss, until the loss is
// accepted; a damaged record is reported and not served; a re-index and
// the mount check count what reads back.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>

#include "core/byteorder.h"
#include "db/clsproto.h"
#include "db/clsserver.h"
#include "db/query.h"
#include "db/scanjob.h"
#include "db/tabledef.h"
#include "db/tablereg.h"
#include "db_world.h"
#include "support/support.h"

namespace fs = std::filesystem;

namespace {

constexpr uint32_t kLossClips = CP_FOURCC("CLIP");
constexpr uint32_t kLossBins = CP_FOURCC("BINS");
// The tests lean on this fill order: ids run from 1 and slots from 0, so clip id n lies in slot n
// - 1, as id 7 in slot 6.
constexpr uint32_t kLossClipCount = 20;
constexpr uint32_t kLossBinCount = 5;

// One list serves both tables, since each NTM_BASE_TABLE_UP takes only the rows with its own table
// id. The all-zero row ends the list.
const NTM_TABLE_FIELD_DEF kLossFields[] = {
    {kLossClips, CP_FOURCC("NAME"), "Name", NTM_TYPE_STR31, 0, NTM_FIELD_F_INDEXED},
    {kLossBins, CP_FOURCC("NAME"), "Name", NTM_TYPE_STR31, 0, NTM_FIELD_F_INDEXED},
    {0, 0, nullptr, 0, 0, 0},
};

// Admits every request, so that what turns a request away in these tests is the state of the table
// and not the admission check.
int32_t lossAdmitAll(CLS_PIPE *, uint32_t, uint32_t, uint16_t) { return 1; }

// SetUp fills two tables, closes the base and keeps a copy of its folder. A test then puts the
// copy back, harms a file while nothing is mounted, and calls reopen to see what the next start
// makes of it.
struct TableLossTest : DbWorld {
    std::string clean;   // the base as a server left it, closed
    uint32_t clipSize = 0;

    void SetUp() override
    {
        DbWorld::SetUp();
        NTM_CLS_SERVER_SET_ADMISSION(lossAdmitAll);
        // The copy lies beside the base's folder, not inside it: the recursive copy cannot run
        // into itself, and restoreClean can wipe the folder without losing the copy.
        clean = dir + "-clean";
        ASSERT_EQ(up(kLossClips, "Clips"), NTM_TABLE_UP_MADE);
        ASSERT_EQ(up(kLossBins, "Bins"), NTM_TABLE_UP_MADE);
        fill(kLossClips, "Clip", kLossClipCount);
        fill(kLossBins, "Bin", kLossBinCount);
        // Noted while the table is mounted, because the tests work out file offsets from it when
        // the base is closed.
        clipSize = table(kLossClips)->live.d.recordSize;
        ASSERT_EQ(NTM_BASE_MOUNT(base), 1);
        close();
        std::error_code ec;
        fs::copy(dir, clean, fs::copy_options::recursive, ec);
        ASSERT_FALSE(ec);
    }
    void TearDown() override
    {
        // The admission callback and the accepted losses are set by calls that name no fixture, so
        // they are undone here or they would reach into the next test.
        NTM_CLS_SERVER_SET_ADMISSION(nullptr);
        NTM_TABLE_ACCEPT_LOSS_CLEAR();
        DbWorld::TearDown();
        std::error_code ec;
        fs::remove_all(clean, ec);
    }
    int32_t up(uint32_t id, const char *name)
    {
        // Without NTM_TABLE_UP_ADD_MISSING nothing is asked for beyond making or mounting. The
        // message is one the refusal test looks for, to show that a refused table does not end in
        // a failed attempt to make it.
        return NTM_BASE_TABLE_UP(base, id, name, kLossFields, 0, "Cannot make a table");
    }
    void fill(uint32_t id, const char *prefix, uint32_t count)
    {
        NTM_TABLE *t = table(id);
        ASSERT_NE(t, nullptr);
        for (uint32_t i = 1; i <= count; i++) {
            std::vector<uint8_t> r = blank(t, i);
            setText(t, r, "NAME", (std::string(prefix) + " " + std::to_string(i)).c_str());
            insert(t, r);
        }
    }
    void close()
    {
        // The tables go before the base that holds them.
        unmountAll();
        NTM_BASE_KILL(&base);
    }
    // The base of the folder opened again (as the next start does), both
    // tables brought up; what each NTM_BASE_TABLE_UP answered.
    std::pair<int32_t, int32_t> reopen()
    {
        CP_FSSPEC parent{};
        EXPECT_EQ(FT_PATH_TO_SPEC(dir.c_str(), &parent, 1), 0);
        base = NTM_BASE_NEW(&parent, TEST_PSTR("Base"), kDbWorldBase);
        EXPECT_NE(base, nullptr);
        // The failure is already recorded above. The pair of zeros only keeps the null base from
        // being used, and reads like two tables that did not come up.
        if (!base) return {0, 0};
        const int32_t clips = up(kLossClips, "Clips"), bins = up(kLossBins, "Bins");
        // The base itself is expected to mount even when one of its tables was refused just
        // before.
        EXPECT_EQ(NTM_BASE_MOUNT(base), 1);
        // Runs the queued jobs out, so that a test can read the log and the index counts as soon
        // as this returns. The bound of 1000 passes keeps a job that never ends from hanging the
        // test.
        for (int i = 0; i < 1000 && !NTM_JOB_CUE_EMPTY(base); i++) _NTM_JOB_IDLE_ALL(base);
        return {clips, bins};
    }
    void restoreClean()
    {
        std::error_code ec;
        // The folder is removed first, because a copy without an overwrite option reports an error
        // on a file that is already there, and because what an earlier case left, such as "Clips
        // damaged", must not stay.
        fs::remove_all(dir, ec);
        fs::copy(clean, dir, fs::copy_options::recursive, ec);
        ASSERT_FALSE(ec);
    }
    // A request of the remote database protocol, handed to the server.
    static void ask(uint16_t kind)
    {
        // Only the kind, the base and the table are filled in; no record follows the header. That
        // is enough here, as the request is to be turned away for its table.
        NTM_CLS_TRANS h{};
        h.kind = kind;
        h.baseId = kDbWorldBase;
        h.tableId = kLossClips;
        uint8_t *m = NTM_CLS_TRANS_NEW(&h, nullptr);
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(NTM_CLS_SERVER_DATA(nullptr, NTM_MSG_TRANS, m, NTM_CLS_TRANS_SIZE, nullptr), 1);
    }
    static size_t count(const std::string &log, const std::string &what)
    {
        size_t n = 0;
        // The search goes on one character after each hit, so overlapping hits count too: "aa" is
        // found twice in "aaa".
        for (size_t at = log.find(what); at != std::string::npos; at = log.find(what, at + 1)) n++;
        return n;
    }
    // Rebuilds the name fill gave each id and compares it with what the table serves. The default
    // of 0 leaves no clip out, since ids start at 1.
    void expectEveryClip(uint32_t except = 0)
    {
        NTM_TABLE *t = table(kLossClips);
        ASSERT_NE(t, nullptr);
        for (uint32_t id = 1; id <= kLossClipCount; id++)
            if (id != except) {
                EXPECT_EQ(textAt(t, load(t, id), "NAME"), "Clip " + std::to_string(id));
            }
    }
};

}  // namespace

// Each case goes through four starts on the same folder: refused, refused again with the files
// untouched, made afresh once the loss is accepted, and then mounted like any other table.
TEST_F(TableLossTest, AMissingOrDamagedTableIsRefusedSaidAndKeptUntilItsLossIsAccepted)
{
    const std::string clips = folder("Clips");
    struct Case {
        const char *what;
        std::function<void()> damage;
        const char *said;   // what is missing, in the refusal's line
        // Whether the damage leaves the folder in place. If so, accepting the loss must set it
        // aside as "Clips damaged"; if not, there is nothing to keep and no such folder may
        // appear.
        bool folderLeft;
    };
    const auto resize = [&](uint64_t bytes) { fs::resize_file(clips + "/Clips.dat", bytes); };
    // The cut at slot 12 plus half a record leaves slots 0 to 11 whole and the 13th record torn.
    // The 20 slots named when the folder itself is gone show that the count is kept outside the
    // table's folder.
    const Case cases[] = {
        {"folder removed", [&] { fs::remove_all(clips); }, "its folder is missing (20 slots registered)", false},
        {"data file removed", [&] { fs::remove(clips + "/Clips.dat"); },
         "its data file is missing (20 slots registered)", true},
        {"descriptor removed", [&] { fs::remove(clips + "/Clips.des"); }, "its descriptor file is missing or damaged",
         true},
        {"data file cut inside a record", [&] { resize(NTM_DISK_SLOT_OFFSET(clipSize, 12) + clipSize / 2); },
         "its data file ends inside record slot 12", true},
        {"data file cut inside its header", [&] { resize(20); }, "its data file is shorter than its header", true},
        {"data file zeros", [&] {
             // The size is read before the stream below empties the file, and as many zeros go
             // back in. The length stays right, so only the header's content can give the damage
             // away.
             const std::vector<char> zeros(fs::file_size(clips + "/Clips.dat"), 0);
             std::ofstream(clips + "/Clips.dat", std::ios::binary | std::ios::trunc)
                 .write(zeros.data(), std::streamsize(zeros.size()));
         },
         "its data file's header is damaged", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        restoreClean();
        c.damage();
        // The size as damaged, or 0 with no file, to be compared after the refused start.
        const uintmax_t left = fs::exists(clips + "/Clips.dat") ? fs::file_size(clips + "/Clips.dat") : 0;
        // Reading the messages also empties them, so this call drops what restoring and earlier
        // cases left and the counts below start from nothing.
        TEST_FILED_MESSAGES();
        const auto [clipsUp, binsUp] = reopen();
        std::string log = TEST_FILED_MESSAGES();
        // 0 is neither NTM_TABLE_UP_MADE nor NTM_TABLE_UP_MOUNTED: the table did not come up at
        // all.
        EXPECT_EQ(clipsUp, 0);
        EXPECT_EQ(binsUp, NTM_TABLE_UP_MOUNTED) << "the other tables are served";
        EXPECT_EQ(_NTM_IDX_COUNT(table(kLossBins)->indexes), kLossBinCount);
        EXPECT_EQ(table(kLossClips), nullptr);
        EXPECT_EQ(count(log, "Table not mounted: Base:Clips ('TBAS':'CLIP')"), 1u) << log;
        EXPECT_NE(log.find(c.said), std::string::npos) << log;
        EXPECT_NE(log.find("--accept-table-loss TBAS:CLIP"), std::string::npos) << log;
        EXPECT_EQ(log.find("Cannot make a table"), std::string::npos) << log;
        ASSERT_NE(NTM_TABLE_REFUSED(base, kLossClips), nullptr);
        EXPECT_EQ(NTM_BASE_TABLE_CREATE_BEGIN(base, TEST_PSTR("Clips"), kLossClips), 0) << "nothing made over it";

        // Work on it from a station is turned away and said, once a kind.
        ask(NTM_TRANS_INSERT);
        ask(NTM_TRANS_DELETE);
        ask(NTM_TRANS_QUERY);
        log = TEST_FILED_MESSAGES();
        // The insert and the delete are both writes and share one line, while the query gets the
        // line for reads: three requests, two lines.
        EXPECT_EQ(count(log, "Write refused: the table is not mounted: Base:Clips"), 1u) << log;
        EXPECT_EQ(count(log, "Read refused: the table is not mounted: Base:Clips"), 1u) << log;
        EXPECT_NE(log.find(std::to_string(NTM_ERR_TABLE_REFUSED)), std::string::npos) << log;

        // The next start finds it as it was left: refused again.
        close();
        EXPECT_EQ(fs::exists(clips), c.folderLeft);
        // The same size as before the start, so refusing the table neither mended, grew nor
        // replaced its data file. Where the file was removed, both sides are 0.
        EXPECT_EQ(fs::exists(clips + "/Clips.dat") ? fs::file_size(clips + "/Clips.dat") : 0, left);
        EXPECT_EQ(reopen().first, 0);
        EXPECT_NE(TEST_FILED_MESSAGES().find("Table not mounted: Base:Clips"), std::string::npos);
        close();

        // The loss accepted: made afresh, the damaged files kept beside.
        NTM_TABLE_ACCEPT_LOSS(kDbWorldBase, kLossClips);
        // The acceptance has to be given before the base is opened, as it is the NTM_BASE_TABLE_UP
        // inside reopen that either refuses the table or makes it.
        EXPECT_EQ(reopen().first, NTM_TABLE_UP_MADE);
        log = TEST_FILED_MESSAGES();
        EXPECT_NE(log.find("Table loss accepted, started afresh: Base:Clips"), std::string::npos) << log;
        EXPECT_EQ(_NTM_DISK_RECORD_COUNT(table(kLossClips)), 0u);
        EXPECT_EQ(fs::exists(folder("Clips damaged")), c.folderLeft);
        if (c.folderLeft) {
            EXPECT_NE(log.find(folder("Clips damaged")), std::string::npos) << log;
        }
        // Cleared before the last start, so that the table mounts on the strength of its new files
        // and not because a loss is still accepted.
        NTM_TABLE_ACCEPT_LOSS_CLEAR();
        close();
        EXPECT_EQ(reopen().first, NTM_TABLE_UP_MOUNTED) << "the fresh table mounts from then on";
        EXPECT_EQ(TEST_FILED_MESSAGES().find("Table not mounted"), std::string::npos);
        close();
    }
}

// A table that never held a record is made again when its folder is
// gone: nothing of it is lost.
TEST_F(TableLossTest, ATableThatHeldNothingIsMadeAgainWithoutAWord)
{
    close();
    restoreClean();
    CP_FSSPEC parent{};
    ASSERT_EQ(FT_PATH_TO_SPEC(dir.c_str(), &parent, 1), 0);
    base = NTM_BASE_NEW(&parent, TEST_PSTR("Base"), kDbWorldBase);
    static const NTM_TABLE_FIELD_DEF fields[] = {
        {CP_FOURCC("NEW "), CP_FOURCC("NAME"), "Name", NTM_TYPE_STR31, 0, 0},
        {0, 0, nullptr, 0, 0, 0},
    };
    ASSERT_EQ(NTM_BASE_TABLE_UP(base, CP_FOURCC("NEW "), "Empty", fields, 0, "Cannot make a table"), NTM_TABLE_UP_MADE);
    ASSERT_EQ(NTM_BASE_MOUNT(base), 1);
    close();
    fs::remove_all(folder("Empty"));
    TEST_FILED_MESSAGES();
    base = NTM_BASE_NEW(&parent, TEST_PSTR("Base"), kDbWorldBase);
    // The same loss as in the "folder removed" case, yet the answer is NTM_TABLE_UP_MADE and not
    // 0, with no loss accepted beforehand: the table had no rows that could be missed.
    EXPECT_EQ(NTM_BASE_TABLE_UP(base, CP_FOURCC("NEW "), "Empty", fields, 0, "Cannot make a table"), NTM_TABLE_UP_MADE);
    EXPECT_EQ(TEST_FILED_MESSAGES().find("Table not mounted"), std::string::npos);
}

TEST_F(TableLossTest, AScribbledRecordIsReportedWithItsIdAndNotServed)
{
    close();
    restoreClean();
    // Clip 7's name says it is longer than its field.
    uint32_t nameAt = 0;
    {
        // Opened only to learn from the live layout where the name starts inside a record, then
        // closed again before the file is changed by hand.
        reopen();
        const NTM_TABLE *t = table(kLossClips);
        ASSERT_NE(t, nullptr);
        nameAt = NTM_DESC_FIELD_GET(&t->live, CP_FOURCC("NAME"))->offset;
        close();
    }
    const uint32_t slot = 6;
    // Opening for both reading and writing keeps the file's content, so a single byte changes. It
    // is the first byte of the name, its length: 0xF0 says 240 characters in a field made for 31.
    std::fstream(folder("Clips") + "/Clips.dat", std::ios::binary | std::ios::in | std::ios::out)
        .seekp(std::streamoff(NTM_DISK_SLOT_OFFSET(clipSize, slot) + nameAt))
        .put(char(0xF0));
    TEST_FILED_MESSAGES();
    reopen();
    NTM_TABLE *t = table(kLossClips);
    ASSERT_NE(t, nullptr);
    // Loaded twice on purpose: the second attempt must neither serve the record nor add to the log
    // line and the damagedRecords count checked below, which both stay at 1.
    EXPECT_TRUE(load(t, 7).empty());
    EXPECT_TRUE(load(t, 7).empty());
    expectEveryClip(7);
    std::string log = TEST_FILED_MESSAGES();
    EXPECT_EQ(count(log, "Damaged record not served"), 1u) << log;
    EXPECT_NE(log.find("slot 6, record id 7: a text longer than its field"), std::string::npos) << log;
    EXPECT_EQ(t->damagedRecords, 1u);
    EXPECT_EQ(t->damaged, 1);

    // A query over every clip brings the others, never it: on a small
    // table stepping through it, on a large one tested apart.
    const auto queryAll = [&] {
        std::vector<uint32_t> found;
        NTM_JOB *j = _NTM_JOB_CREATE(base, kLossClips, NTM_JOB_QUERY);
        EXPECT_NE(j, nullptr);
        if (!j) return found;
        j->query = NTM_QUERY_NEW(&t->view);
        j->chunkBytes = NTM_RESULT_CHUNK_BYTES;
        // The callback captures nothing, so the vector reaches it as a number through receiveData.
        // The vector is a local of queryAll, which is why the passes are run before it returns.
        j->receive = [](NTM_JOB *job, void *records, uint32_t n, int32_t, uintptr_t data) {
            // The records lie one after another in the size of the view the query was made on,
            // each starting with its 4-byte id.
            for (uint32_t i = 0; i < n; i++)
                reinterpret_cast<std::vector<uint32_t> *>(data)->push_back(NTM_GET<uint32_t>(
                    static_cast<uint8_t *>(records) + size_t(i) * job->table->view.d.recordSize));
            // The block of records is the receiver's to release, once the ids are copied out.
            MEM_DISPOSE_PTR(&records);
        };
        j->receiveData = reinterpret_cast<uintptr_t>(&found);
        for (int i = 0; i < 10000 && !NTM_JOB_CUE_EMPTY(base); i++) _NTM_JOB_IDLE_ALL(base);
        EXPECT_EQ(std::count(found.begin(), found.end(), 7u), 0);
        return found;
    };
    EXPECT_EQ(queryAll().size(), kLossClipCount - 1);
    // Ids 21 to 700 are added to the 20 clips, to bring the table to the size where a query is
    // tested apart. With clip 7 left out, 699 must be found.
    constexpr uint32_t kMany = 700;
    for (uint32_t id = kLossClipCount + 1; id <= kMany; id++) {
        std::vector<uint8_t> r = blank(t, id);
        setText(t, r, "NAME", ("Clip " + std::to_string(id)).c_str());
        insert(t, r);
    }
    // Noted before the second query, so that a higher count afterwards can only come from that
    // query.
    const uint32_t passes = base->apartPasses;
    EXPECT_EQ(queryAll().size(), kMany - 1);
    EXPECT_GT(base->apartPasses, passes) << "tested apart";
    EXPECT_EQ(TEST_FILED_MESSAGES().find("Damaged record not served"), std::string::npos) << "said once";

    // A re-index leaves it out and says so; its slot is kept for a repair,
    // a pack never takes it for a hole.
    ASSERT_EQ(NTM_BASE_TABLE_REINDEX(base, kLossClips), 1);
    for (int i = 0; i < 10000 && !NTM_JOB_CUE_EMPTY(base); i++) _NTM_JOB_IDLE_ALL(base);
    log = TEST_FILED_MESSAGES();
    EXPECT_NE(log.find("rows read back 699, rows unreachable 1, entries dropped 1"), std::string::npos) << log;
    // The index now holds one entry less than the file holds slots: 699 against the 700 expected
    // after the pack.
    EXPECT_EQ(_NTM_IDX_COUNT(t->indexes), kMany - 1);
    ASSERT_EQ(NTM_BASE_TABLE_PACK(base, kLossClips, 0), 1);
    for (int i = 0; i < 10000 && !NTM_JOB_CUE_EMPTY(base); i++) _NTM_JOB_IDLE_ALL(base);
    EXPECT_EQ(_NTM_DISK_RECORD_COUNT(t), kMany);
    expectEveryClip(7);
    // Read straight from the file, since the table does not serve this record. The byte is still
    // 0xF0 at slot 6, so neither the re-index nor the pack overwrote, moved or mended it.
    uint8_t raw[1];
    std::ifstream(folder("Clips") + "/Clips.dat", std::ios::binary)
        .seekg(std::streamoff(NTM_DISK_SLOT_OFFSET(clipSize, slot) + nameAt))
        .read(reinterpret_cast<char *>(raw), 1);
    EXPECT_EQ(raw[0], 0xF0);
}

TEST_F(TableLossTest, AScribbledHeaderIndexIsRebuiltAndTheLogCountsWhatReadsBack)
{
    close();
    restoreClean();
    const std::string idx = folder("Clips") + "/Record-1.idx";
    ASSERT_TRUE(fs::exists(idx));
    const std::vector<char> junk(fs::file_size(idx), '\x5A');
    // Opening with the in flag as well keeps the file from being emptied. The junk covers it from
    // end to end at its old length, so a check of the size alone would notice nothing.
    std::ofstream(idx, std::ios::binary | std::ios::in).write(junk.data(), std::streamsize(junk.size()));
    TEST_FILED_MESSAGES();
    reopen();
    const std::string log = TEST_FILED_MESSAGES();
    EXPECT_NE(log.find("Mount check"), std::string::npos) << log;
    // No row counts as lost, because only the index was harmed: the 20 records in the data file
    // are whole and the entries can be made from them again.
    EXPECT_NE(log.find("rows lost 0,"), std::string::npos) << log;
    EXPECT_NE(log.find("rows read back 20, rows unreachable 0"), std::string::npos) << log;
    EXPECT_EQ(_NTM_IDX_COUNT(table(kLossClips)->indexes), kLossClipCount);
    expectEveryClip();
}

// A base from before the register (or whose register is damaged, which is
// said) still counts the rows a cut data file lost.
TEST_F(TableLossTest, WithoutItsRegisterABaseCountsEveryEntryPastTheEndAsLost)
{
    close();
    const std::string registerFile = dir + "/Base/Database-Setup/Tables";
    for (const bool damaged : {false, true}) {
        SCOPED_TRACE(damaged ? "register damaged" : "no register");
        restoreClean();
        ASSERT_TRUE(fs::exists(registerFile));
        if (damaged) {
            fs::resize_file(registerFile, 50);
        } else {
            fs::remove(registerFile);
        }
        // Cut exactly where slot 10 begins, so the file ends on a whole record and does not look
        // torn. Slots 0 to 9 remain, and of the 20 index entries the 10 for slots 10 to 19 point
        // past the end.
        fs::resize_file(folder("Clips") + "/Clips.dat", NTM_DISK_SLOT_OFFSET(clipSize, 10));
        TEST_FILED_MESSAGES();
        // With no usable register there is no count to hold the file against, so the table mounts
        // and the loss shows up in the mount check instead.
        EXPECT_EQ(reopen().first, NTM_TABLE_UP_MOUNTED);
        const std::string log = TEST_FILED_MESSAGES();
        // Only a damaged register is reported; one that is simply absent passes without this
        // message.
        EXPECT_EQ(log.find("Table register damaged") != std::string::npos, damaged) << log;
        EXPECT_NE(log.find("rows lost 10,"), std::string::npos) << log;
        EXPECT_EQ(_NTM_IDX_COUNT(table(kLossClips)->indexes), 10u);
        close();
    }
}
