// Tables on their files: creation, mounting under the caller's id, schema
// changes by conversion (and a conversion killed half-way), the old layout
// converted at mount, properties, flags, the consistency check.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <nlohmann/json.hpp>

#include "keld_paths.h"
#include "core/byteorder.h"
#include "db_world.h"

namespace fs = std::filesystem;

namespace {

constexpr uint32_t kTableClips = CP_FOURCC("CLIP");
// Serves as a second table, as another id to mount the same files under, and as an id that no
// mounted table has.
constexpr uint32_t kOther = CP_FOURCC("OTHR");

// Finishes on its first step and rebuilds nothing; it only gives a requested reindex a kind to run
// as.
void reindexStep(NTM_JOB *job) { _NTM_JOB_FINISH(job); }
const NTM_JOB_KIND_DESC kReindex = {NTM_JOB_REINDEX, reindexStep, nullptr, nullptr};

std::string decode(const std::string &folder, const char *table, const char *field)
{
    // Error output is merged into the result, so a script that fails yields text that does not
    // parse as JSON. An empty string means the command could not be started.
    const std::string cmd = std::string("python3 '") + KELD_SOURCE_DIR + "/tests/db/decode_table.py' '" + folder +
                            "' '" + table + "' '" + field + "' 2>&1";
    std::string out;
    FILE *p = popen(cmd.c_str(), "r");
    if (!p) return out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
    return out;
}

struct TableTest : DbWorld {
    // "Clips": a unique indexed name, a number and a container.
    NTM_TABLE *makeClips(uint32_t rows = 0)
    {
        // Creation goes in stages, begin, fields, end, and the table is looked up and filled only
        // after the end call.
        EXPECT_EQ(NTM_BASE_TABLE_CREATE_BEGIN(base, TEST_PSTR("Clips"), kTableClips), 1);
        EXPECT_EQ(NTM_BASE_TABLE_CREATE_FIELD(base, kTableClips, CP_FOURCC("NAME"), TEST_PSTR("Name"), NTM_TYPE_STR31, 0,
                                              NTM_FIELD_F_INDEXED | NTM_FIELD_F_UNIQUE),
                  1);
        EXPECT_EQ(NTM_BASE_TABLE_CREATE_FIELD(base, kTableClips, CP_FOURCC("NUM "), TEST_PSTR("Number"), NTM_TYPE_ULONG, 0, 0),
                  1);
        EXPECT_EQ(NTM_BASE_TABLE_CREATE_END(base, kTableClips), 1);
        NTM_TABLE *t = table(kTableClips);
        for (uint32_t i = 1; i <= rows; i++) addRow(t, i);
        return t;
    }
    void addRow(NTM_TABLE *t, uint32_t id)
    {
        // Row n carries the name "clip n" and the number 10 * n, so a test can work out what any
        // row must hold: row 30 gives "clip 30" and 300.
        std::vector<uint8_t> r = blank(t, id);
        setText(t, r, "NAME", ("clip " + std::to_string(id)).c_str());
        const uint32_t num = id * 10;
        set(t, r, "NUM ", &num, 4);
        insert(t, r);
    }
    static uint32_t numberOf(NTM_TABLE *t, const std::vector<uint8_t> &r)
    {
        const NTM_FIELD *f = NTM_DESC_FIELD_GET(&t->live, CP_FOURCC("NUM "));
        // 0xDEAD stands for a missing field or an empty record. It is not a multiple of ten, so it
        // can't be mistaken for a row's number, and a failed load shows as a mismatch instead of a
        // bad read.
        return f && !r.empty() ? NTM_GET<uint32_t>(r.data() + f->offset) : 0xDEADu;
    }
};

}  // namespace

TEST_F(TableTest, CreatedTableWritesItsFilesAndMountsUnderTheCallersId)
{
    ASSERT_EQ(NTM_BASE_TABLE_CREATE_BEGIN(base, TEST_PSTR("Clips"), kTableClips), 1);
    ASSERT_EQ(NTM_BASE_TABLE_CREATE_FIELD(base, kTableClips, CP_FOURCC("NAME"), TEST_PSTR("Name"), NTM_TYPE_STR31, 0,
                                          NTM_FIELD_F_INDEXED),
              1);
    // Declared without the index flag on purpose: a record id field must have an index, so
    // creation adds one and files the message checked below.
    ASSERT_EQ(NTM_BASE_TABLE_CREATE_FIELD(base, kTableClips, CP_FOURCC("OWNR"), TEST_PSTR("Owner"), NTM_TYPE_RECID, 0, 0), 1);
    // The opposite case, a container that asks for an index; the flag is dropped without failing
    // the creation.
    ASSERT_EQ(NTM_BASE_TABLE_CREATE_FIELD(base, kTableClips, CP_FOURCC("DATA"), TEST_PSTR("Data"), NTM_TYPE_CONTAINER, 0,
                                          NTM_FIELD_F_INDEXED),
              1);
    ASSERT_EQ(NTM_BASE_TABLE_CREATE_END(base, kTableClips), 1);
    EXPECT_NE(TEST_FILED_MESSAGES().find("Relation field needs index (Did it)... (Clips, field: Owner)"),
              std::string::npos);
    NTM_TABLE *t = table(kTableClips);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(MEM_LLD_COUNT(t->indexes), 3u);   // header, name, owner
    EXPECT_NE(_NTM_BASE_TABLE_FIND_INDEX(t, CP_FOURCC("OWNR")), nullptr);
    EXPECT_EQ(NTM_DESC_FIELD_GET(&t->live, CP_FOURCC("DATA"))->flags & NTM_FIELD_F_INDEXED, 0u);
    EXPECT_EQ(t->live.d.flags & NTM_TABLE_F_LIST_ALL, NTM_TABLE_F_LIST_ALL);
    // With no rows yet the data file is just its header of 44 bytes.
    EXPECT_EQ(fs::file_size(file("Clips", "Clips.dat")), 44u);
    EXPECT_TRUE(fs::exists(file("Clips", "Clips.prf")));
    for (uint32_t id = 1; id <= 3; id++) {
        std::vector<uint8_t> r = blank(t, id);
        setText(t, r, "NAME", "n");
        insert(t, r);
    }
    // A container stored as indexed mounts without an index.
    NTM_DESC_FIELD_GET(&t->live, CP_FOURCC("DATA"))->flags |= NTM_FIELD_F_INDEXED;
    // The flag was set directly in the live descriptor, because creation would have removed it.
    // Saving now puts a state on disk that only the mount can correct.
    ASSERT_EQ(_NTM_DISK_SAVE_DESC(t), 1);
    ASSERT_EQ(NTM_BASE_TABLE_UNMOUNT(base, kTableClips), 1);
    EXPECT_EQ(base->tables, nullptr);

    // A mount that fails must not leave a half-made table in the base's list.
    EXPECT_EQ(NTM_BASE_TABLE_MOUNT(base, TEST_PSTR("Missing"), kOther), 0);
    EXPECT_EQ(base->tables, nullptr);
    // The id given by the caller replaces the one stored in the descriptor, in both the live and
    // the view layout.
    ASSERT_EQ(NTM_BASE_TABLE_MOUNT(base, TEST_PSTR("Clips"), kOther), 1);
    t = table(kOther);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->live.d.tableId, kOther);
    EXPECT_EQ(t->view.d.tableId, kOther);
    EXPECT_EQ(t->recordCount, 3u);
    EXPECT_EQ(MEM_LLD_COUNT(t->indexes), 3u);
    EXPECT_EQ(_NTM_BASE_TABLE_FIND_INDEX(t, CP_FOURCC("DATA")), nullptr);
    EXPECT_EQ(NTM_DESC_FIELD_GET(&t->live, CP_FOURCC("DATA"))->flags & NTM_FIELD_F_INDEXED, 0u);
    EXPECT_EQ(textAt(t, load(t, 2), "NAME"), "n");
    EXPECT_EQ(NTM_BASE_TABLE_CHECK(base, kOther), 1);

    // The file still says what it was created as; its layouts are the documented ones.
    unmountAll();
    // With exceptions turned off, bad JSON comes back as a discarded value, which the assertion
    // below turns into a plain test failure.
    nlohmann::json j = nlohmann::json::parse(decode(folder("Clips"), "Clips", "Name"), nullptr, false);
    ASSERT_FALSE(j.is_discarded());
    EXPECT_EQ(j["desc"]["id"], "CLIP");
    // Three declared fields plus the header, which is field 0; OWNR is therefore at index 2.
    EXPECT_EQ(j["desc"]["fieldCount"], 4);
    EXPECT_EQ(j["fields"][2]["id"], "OWNR");
    // No flag was passed for Owner, so this is the index that creation added, found again in the
    // file.
    EXPECT_EQ(j["fields"][2]["flags"], NTM_FIELD_F_INDEXED);
    EXPECT_EQ(j["prefs"]["keepOpen"], 5);
    EXPECT_EQ(j["prefs"]["listAll"], 1);
    EXPECT_EQ(j["slots"].size(), 3u);
}

TEST_F(TableTest, AddFieldKeepsAnIdenticalFieldAndMovesAChangedOneToTheEnd)
{
    NTM_TABLE *t = makeClips(40);
    const std::vector<uint8_t> des = TEST_READ_FILE(file("Clips", "Clips.des"));
    // makeClips also set NTM_FIELD_F_UNIQUE. Leaving it out here still counts as the same field,
    // so neither the table object nor the descriptor file may change.
    EXPECT_EQ(NTM_BASE_TABLE_ADD_FIELD(base, kTableClips, CP_FOURCC("NAME"), TEST_PSTR("Name"), NTM_TYPE_STR31, 0,
                                       NTM_FIELD_F_INDEXED),
              1);
    EXPECT_EQ(table(kTableClips), t);
    EXPECT_EQ(TEST_READ_FILE(file("Clips", "Clips.des")), des);

    // Delete one so the copy packs; then widen the name.
    std::vector<uint8_t> r5 = load(t, 5);
    // The record number must be fetched before the loop, which removes id 5 from the header index
    // that this lookup uses.
    const uint32_t n5 = _NTM_IDX_FIND_RECNUM_BY_ID(t->indexes, 5);
    // Every index works out its key from the record's bytes, so r5 is loaded first and the record
    // itself is deleted last.
    for (NTM_INDEX *x = t->indexes; x; x = reinterpret_cast<NTM_INDEX *>(x->link.next))
        _NTM_IDX_DELETE(x, r5.data(), n5, 1);
    ASSERT_EQ(_NTM_DISK_DEL_RECORD(t, r5.data(), n5), 1);
    ASSERT_EQ(NTM_BASE_TABLE_ADD_FIELD(base, kTableClips, CP_FOURCC("NAME"), TEST_PSTR("Name"), NTM_TYPE_STR63, 0,
                                       NTM_FIELD_F_INDEXED | NTM_FIELD_F_UNIQUE),
              1);
    // The conversion remounts the layout, so the table is looked up again and the pointer from
    // before it is not used any more.
    t = table(kTableClips);
    ASSERT_NE(t, nullptr);
    const NTM_FIELD &last = t->live.fields[t->live.d.fieldCount - 1];
    EXPECT_EQ(last.fieldId, CP_FOURCC("NAME"));
    EXPECT_EQ(last.type, NTM_TYPE_STR63);
    // Header 24 + 1, number 4 + 1, then the widened name 64 + 1: 95 bytes, each field followed by
    // its fill flag.
    EXPECT_EQ(t->live.d.recordSize, 24u + 1 + 4 + 1 + 64 + 1);
    // 40 rows less the deleted one. The copy takes live rows only, so no free slot is left behind.
    EXPECT_EQ(t->recordCount, 39u);
    EXPECT_EQ(_NTM_DISK_DEL_COUNT(t), 0u);
    EXPECT_EQ(NTM_PREF_GET8(t, NTM_PREF_NO_FREE_LIST), 0);   // the copy's shortcut is not kept
    EXPECT_EQ(_NTM_IDX_COUNT(_NTM_BASE_TABLE_FIND_INDEX(t, CP_FOURCC("NAME"))), 39u);
    // The first and last rows and both neighbours of the deleted one. The number is read too,
    // because it moved forward when the name went to the end.
    for (uint32_t id : {1u, 4u, 6u, 40u}) {
        const std::vector<uint8_t> r = load(t, id);
        EXPECT_EQ(textAt(t, r, "NAME"), "clip " + std::to_string(id));
        EXPECT_EQ(numberOf(t, r), id * 10);
    }
    EXPECT_TRUE(load(t, 5).empty());
    EXPECT_FALSE(fs::exists(folder("Clips") + "/~convert~"));
    // The file of deleted slots may be absent or empty; only one with content would be wrong after
    // packing.
    EXPECT_FALSE(fs::exists(file("Clips", "Clips.del")) && fs::file_size(file("Clips", "Clips.del")) != 0);

    // The new layout survives a remount.
    unmountAll();
    ASSERT_EQ(NTM_BASE_TABLE_MOUNT(base, TEST_PSTR("Clips"), kTableClips), 1);
    t = table(kTableClips);
    EXPECT_EQ(t->live.d.recordSize, 24u + 1 + 4 + 1 + 64 + 1);
    EXPECT_EQ(textAt(t, load(t, 40), "NAME"), "clip 40");
    EXPECT_EQ(NTM_BASE_TABLE_CHECK(base, kTableClips), 1);
}

TEST_F(TableTest, TableInTheOldLayoutIsConvertedAtMount)
{
    // A descriptor without fill flags: header 0..24, name 24..40, number 40..44.
    fs::create_directories(folder("Clips"));
    // This table is never linked into the base. It exists just long enough to write a descriptor
    // file in the old layout.
    NTM_TABLE old{};
    old.base = base;
    NTM_DISK_PREFS_DEFAULT(old.prefs);
    ASSERT_EQ(FT_PATH_TO_SPEC(folder("Clips").c_str(), &old.folder, 1), 0);
    ASSERT_EQ(NTM_DESC_INIT(&old.live, kTableClips, TEST_PSTR("Clips")), 1);
    _NTM_BASE_FIELD_ADD(&old.live, CP_FOURCC("NAME"), TEST_PSTR("Name"), NTM_TYPE_STR15, 0, 0);
    _NTM_BASE_FIELD_ADD(&old.live, CP_FOURCC("NUM "), TEST_PSTR("Number"), NTM_TYPE_ULONG, 0, 0);
    // Adding fields lays them out with fill flags, so offsets and size are set back by hand: 24
    // for the header, 16 for the name, 4 for the number, 44 in all.
    old.live.fields[1].offset = 24;
    old.live.fields[2].offset = 40;
    old.live.d.recordSize = 44;
    ASSERT_EQ(_NTM_DISK_SAVE_DESC(&old), 1);
    NTM_DESC_DISPOSE(&old.live);
    std::vector<uint8_t> dat(44, 0);
    // The file version is a big-endian 16-bit number at offset 0, so version 5 has its low byte
    // here; the rest of the 44-byte header stays zero.
    dat[1] = 5;
    auto row = [&](uint32_t id, uint32_t flags, const char *name, uint32_t num) {
        std::vector<uint8_t> r(44, 0);
        CORE_PUT_BE32(r.data(), id);
        CORE_PUT_BE32(r.data() + 4, flags);
        // The old length counts the terminating zero: "seven" is stored with length 6, and the
        // conversion must bring it back as five characters.
        r[24] = uint8_t(strlen(name) + 1);   // with the old terminating zero
        memcpy(r.data() + 25, name, strlen(name));
        CORE_PUT_BE32(r.data() + 40, num);
        dat.insert(dat.end(), r.begin(), r.end());
    };
    row(7, 0, "seven", 70);
    // A deleted row between two live ones, which the conversion has to leave out.
    row(8, NTM_REC_F_DELETED, "gone", 80);
    row(9, 0, "nine", 90);
    TEST_WRITE_FILE(file("Clips", "Clips.dat"), dat);

    ASSERT_EQ(NTM_BASE_TABLE_MOUNT(base, TEST_PSTR("Clips"), kTableClips), 1);
    NTM_TABLE *t = table(kTableClips);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(NTM_DESC_HAS_FILL_FLAGS(&t->live), 1);
    // The same fields with a fill flag behind each one: 25 + 17 + 5 = 47 bytes instead of 44.
    EXPECT_EQ(t->live.d.recordSize, 24u + 1 + 16 + 1 + 4 + 1);
    EXPECT_EQ(t->recordCount, 2u);
    const std::vector<uint8_t> r7 = load(t, 7);
    EXPECT_EQ(textAt(t, r7, "NAME"), "seven");
    EXPECT_EQ(numberOf(t, r7), 70u);
    EXPECT_EQ(numberOf(t, load(t, 9)), 90u);
    EXPECT_TRUE(load(t, 8).empty());
    EXPECT_EQ(NTM_BASE_TABLE_CHECK(base, kTableClips), 1);
}

TEST_F(TableTest, ConversionKilledHalfWayLeavesTheOldTableWhole)
{
    NTM_TABLE *t = makeClips(30);
    unmountAll();
    // Read after the unmount, when the table's files are closed, so the bytes can be compared with
    // what the killed child leaves.
    const std::vector<uint8_t> dat = TEST_READ_FILE(file("Clips", "Clips.dat"));
    // The conversion runs in a child process, so that it can die in the middle while the test
    // itself goes on.
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        NTM_BASE_TABLE_MOUNT(base, TEST_PSTR("Clips"), kTableClips);
        NTM_TABLE *c = _NTM_BASE_TABLE_FIND(base, kTableClips);
        NTM_DESC d{};
        // _exit keeps the child from running the parent's teardown and exit handlers. Codes 2
        // (setup failed) and 3 (conversion ran to its end) both fail the signal check below, which
        // prints the status.
        if (!c || !NTM_DESC_COPY(&d, &c->live)) _exit(2);
        // The change is made in a copy of the descriptor; the live one still describes the rows
        // being read.
        NTM_DESC_FIELD_GET(&d, CP_FOURCC("NUM "))->type = NTM_TYPE_LONG;
        // Static, so the lambda can count its calls without capturing anything.
        static int calls = 0;
        NTM_BASE_TABLE_CONVERT(base, kTableClips, &d,
                               [](uint32_t, uint32_t, const void *, uint16_t, uint32_t, void *, uint16_t, uint32_t) {
                                   // SIGKILL can't be caught, so no cleanup runs and the files
                                   // stay as a crash would leave them.
                                   if (++calls == 20) raise(SIGKILL);
                                   return int32_t(0);
                               },
                               0, 1);
        _exit(3);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    // The leftover work folder shows that the child really died during the conversion, while the
    // old data file is unchanged byte for byte.
    EXPECT_TRUE(fs::exists(folder("Clips") + "/~convert~"));
    EXPECT_EQ(TEST_READ_FILE(file("Clips", "Clips.dat")), dat);

    // Without a completion mark the mount throws the work folder away and keeps the old files, so
    // the number is still NTM_TYPE_ULONG.
    ASSERT_EQ(NTM_BASE_TABLE_MOUNT(base, TEST_PSTR("Clips"), kTableClips), 1);
    t = table(kTableClips);
    EXPECT_FALSE(fs::exists(folder("Clips") + "/~convert~"));
    EXPECT_EQ(NTM_DESC_FIELD_GET(&t->live, CP_FOURCC("NUM "))->type, NTM_TYPE_ULONG);
    EXPECT_EQ(numberOf(t, load(t, 30)), 300u);
    EXPECT_EQ(NTM_BASE_TABLE_CHECK(base, kTableClips), 1);
}

TEST_F(TableTest, ConversionCommittedBeforeACrashIsFinishedAtTheNextMount)
{
    makeClips(12);
    unmountAll();
    const fs::path tableDir = folder("Clips"), oldCopy = dir + "/old-files";
    // The files before the conversion are set aside outside the table's folder, so they can be put
    // back after a real conversion has produced the new ones.
    fs::copy(tableDir, oldCopy);
    ASSERT_EQ(NTM_BASE_TABLE_MOUNT(base, TEST_PSTR("Clips"), kTableClips), 1);
    ASSERT_EQ(NTM_BASE_TABLE_ADD_FIELD(base, kTableClips, CP_FOURCC("NUM "), TEST_PSTR("Number"), NTM_TYPE_DOUBLE, 0, 0), 1);
    unmountAll();
    // The state of a crash after the completion mark: the new files in the
    // work folder and named by the mark, the old ones still in place.
    const fs::path work = tableDir / "~convert~";
    fs::create_directory(work);
    std::string mark;
    for (const fs::directory_entry &e : fs::directory_iterator(tableDir)) {
        // The work folder lies inside the folder being listed and must not be copied into itself.
        if (!e.is_regular_file()) continue;
        fs::copy_file(e.path(), work / e.path().filename());
        // The mark is the list of the new files' names, one on each line.
        mark += e.path().filename().string() + "\n";
    }
    for (const fs::directory_entry &e : fs::directory_iterator(tableDir))
        if (e.is_regular_file()) fs::remove(e.path());
    // Now the old files take the place of the converted ones, which remain only in the work
    // folder.
    for (const fs::directory_entry &e : fs::directory_iterator(oldCopy))
        fs::copy_file(e.path(), tableDir / e.path().filename());
    // Written after the list is complete, so the mark names the table's files but not itself.
    TEST_WRITE_FILE((work / "convert.ok").string(), std::vector<uint8_t>(mark.begin(), mark.end()));

    ASSERT_EQ(NTM_BASE_TABLE_MOUNT(base, TEST_PSTR("Clips"), kTableClips), 1);
    NTM_TABLE *t = table(kTableClips);
    EXPECT_FALSE(fs::exists(work));
    // NTM_TYPE_DOUBLE proves that the mount took the new files over; the old ones would give
    // NTM_TYPE_ULONG.
    EXPECT_EQ(NTM_DESC_FIELD_GET(&t->live, CP_FOURCC("NUM "))->type, NTM_TYPE_DOUBLE);
    EXPECT_EQ(t->recordCount, 12u);
    EXPECT_EQ(textAt(t, load(t, 12), "NAME"), "clip 12");
    EXPECT_EQ(NTM_BASE_TABLE_CHECK(base, kTableClips), 1);
}

TEST_F(TableTest, ConvertingTheBaseRebuildsAndPacksEveryTable)
{
    NTM_TABLE *t = makeClips(6);
    for (uint32_t id : {2u, 3u}) {
        std::vector<uint8_t> r = load(t, id);
        // Looked up before the loop takes this id out of the header index.
        const uint32_t n = _NTM_IDX_FIND_RECNUM_BY_ID(t->indexes, id);
        for (NTM_INDEX *x = t->indexes; x; x = reinterpret_cast<NTM_INDEX *>(x->link.next))
            _NTM_IDX_DELETE(x, r.data(), n, 1);
        ASSERT_EQ(_NTM_DISK_DEL_RECORD(t, r.data(), n), 1);
    }
    // No descriptor changes here, yet the table is still copied, and that packs it: six rows less
    // two deleted leave four and no free slots.
    ASSERT_EQ(NTM_BASE_CONVERT(base), 1);
    t = table(kTableClips);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->recordCount, 4u);
    EXPECT_EQ(_NTM_DISK_DEL_COUNT(t), 0u);
    EXPECT_EQ(numberOf(t, load(t, 6)), 60u);
    EXPECT_TRUE(load(t, 3).empty());
    EXPECT_EQ(NTM_BASE_TABLE_CHECK(base, kTableClips), 1);
}

TEST_F(TableTest, ShorterKeepOpenClosesTheDataFileSooner)
{
    // The clock is fixed so that the deadlines below depend only on the ticks set here, not on how
    // fast the test runs.
    PLAT_TICKS_FIX(1, 1000);
    CP_TIMERS_IDLE();
    NTM_TABLE *t = makeClips(2);
    // Closed first, so that the next access opens the file at tick 1000 and its deadline is known.
    NTM_DISK_CLOSE_FILES(t);
    _NTM_DISK_RECORD_COUNT(t);   // opens it for 5 seconds
    ASSERT_NE(t->dataFile, nullptr);
    // At 60 ticks a second, 66 ticks are 1.1 seconds. The deadline for 5 seconds is tick 1300, so
    // the file must stay open.
    PLAT_TICKS_FIX(1, 1000 + 66);
    CP_TIMERS_IDLE();
    NTM_DISK_MAINTENANCE(base);
    EXPECT_NE(t->dataFile, nullptr);   // 1.1 s of 5
    ASSERT_EQ(NTM_BASE_TABLE_SET_PROPERTY(base, kTableClips, NTM_TABLE_PROP_KEEP_OPEN, nullptr, 1, 1), 1);
    // The clock has not moved. The new deadline is 1000 + 60 = 1060, already behind tick 1066, so
    // the change must act on a file that is open now and not just on the next opening.
    NTM_DISK_MAINTENANCE(base);
    EXPECT_EQ(t->dataFile, nullptr);   // the deadline moved 4 s earlier
    EXPECT_EQ(NTM_PREF_GET(t, NTM_PREF_KEEP_OPEN), 1u);

    // Saved: a remount keeps it.
    unmountAll();
    ASSERT_EQ(NTM_BASE_TABLE_MOUNT(base, TEST_PSTR("Clips"), kTableClips), 1);
    EXPECT_EQ(NTM_PREF_GET(table(kTableClips), NTM_PREF_KEEP_OPEN), 1u);
}

TEST_F(TableTest, PropertiesAndFlagsRefuseWhatTheyCannotSet)
{
    NTM_TABLE *t = makeClips();
    // An unknown property and, on the next line, a table that is not mounted are both refused with
    // 0.
    EXPECT_EQ(NTM_BASE_TABLE_SET_PROPERTY(base, kTableClips, 7, nullptr, 1, 0), 0);
    EXPECT_EQ(NTM_BASE_TABLE_SET_PROPERTY(base, kOther, 0, nullptr, 1, 0), 0);
    const uint32_t bytes = 4 * t->live.d.recordSize;
    ASSERT_EQ(NTM_BASE_TABLE_SET_PROPERTY(base, kTableClips, NTM_TABLE_PROP_CACHE_SIZE, &bytes, 0, 0), 1);
    // Space for exactly four records gives five slots, one more than the bytes alone would hold.
    EXPECT_EQ(t->cacheSlotCount, 5u);
    // Any value other than zero counts as on: 9 is stored as 1.
    ASSERT_EQ(NTM_BASE_TABLE_SET_PROPERTY(base, kTableClips, NTM_TABLE_PROP_NO_FREE_LIST, nullptr, 9, 0), 1);
    EXPECT_EQ(NTM_PREF_GET8(t, NTM_PREF_NO_FREE_LIST), 1);
    // A delay of 0 is raised to the minimum, and the indexes already loaded get it at once.
    ASSERT_EQ(NTM_BASE_TABLE_SET_PROPERTY(base, kTableClips, NTM_TABLE_PROP_UNLOAD_DELAY, nullptr, 0, 0), 1);
    EXPECT_EQ(t->indexes->unloadDelay, NTM_TABLE_MIN_UNLOAD_DELAY);

    const uint32_t before = t->live.d.flags;
    // The first word holds the values and the second the mask. With every bit asked for, only
    // those in NTM_TABLE_F_SETTABLE are added and the others keep their state.
    ASSERT_EQ(NTM_BASE_TABLE_SET_FLAGS(base, kTableClips, 0xFFFFFFFFu, 0xFFFFFFFFu), 1);
    EXPECT_EQ(t->live.d.flags, before | NTM_TABLE_F_SETTABLE);
    EXPECT_EQ(t->view.d.flags, t->live.d.flags);
    // A value of 0 under a mask clears the masked bits that may be set, here NTM_TABLE_F_LIST_ALL.
    ASSERT_EQ(NTM_BASE_TABLE_SET_FLAGS(base, kTableClips, 0, NTM_TABLE_F_LIST_ALL | NTM_TABLE_F_ENCIPHERED), 1);
    EXPECT_EQ(t->live.d.flags & NTM_TABLE_F_LIST_ALL, 0u);
    EXPECT_EQ(NTM_BASE_TABLE_SET_FLAGS(base, kOther, 0, 1), 0);
}

TEST_F(TableTest, CheckRequestsOneReindexWhenTheHeaderIndexDisagrees)
{
    ASSERT_EQ(_NTM_JOB_KIND_REGISTER(&kReindex), 1);
    NTM_TABLE *t = makeClips(2);
    for (uint32_t id : {3u, 4u, 5u}) {   // slots the indexes never heard of
        std::vector<uint8_t> r = blank(t, id);
        uint32_t n;
        // Saves to the data file only, with no index insertion, which makes the two disagree.
        ASSERT_EQ(_NTM_DISK_SAVE_RECORD(t, r.data(), &n, 1), 1);
    }
    TEST_FILED_MESSAGES();
    EXPECT_EQ(NTM_BASE_TABLE_CHECK(base, kTableClips), 0);
    const std::string log = TEST_FILED_MESSAGES();
    EXPECT_NE(log.find("Starting Re-Index "), std::string::npos) << log;
    EXPECT_NE(log.find("T=5 , I=2"), std::string::npos) << log;
    EXPECT_EQ(base->reindexCount, 1u);
    // Asking again succeeds but adds no second job: nothing here steps the jobs, so the first is
    // still waiting.
    EXPECT_EQ(NTM_BASE_TABLE_REINDEX(base, kTableClips), 1);
    EXPECT_EQ(base->reindexCount, 1u);
    uint32_t count = 0;
    // The block belongs to the caller, who disposes of it below. Entries lie NTM_HEADER_SIZE bytes
    // apart with the id first, so the second entry holds id 2.
    uint8_t *keys = NTM_BASE_TABLE_GET_INDEX_DATA(base, kTableClips, NTM_HEADER_ID, &count);
    ASSERT_NE(keys, nullptr);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(NTM_GET<uint32_t>(keys + NTM_HEADER_SIZE), 2u);
    MEM_DISPOSE_PTR(&keys);
    EXPECT_EQ(NTM_BASE_TABLE_GET_INDEX_DATA(base, kTableClips, CP_FOURCC("NUM "), &count), nullptr);
    // A field without an index gives null, and the count is reset, not left at the 2 of the call
    // before.
    EXPECT_EQ(count, 0u);
}

TEST_F(TableTest, RelationsLayTheViewOutAndDropKeepsTheDescriptor)
{
    makeClips();
    ASSERT_EQ(NTM_BASE_TABLE_CREATE_BEGIN(base, TEST_PSTR("Uses"), kOther), 1);
    ASSERT_EQ(NTM_BASE_TABLE_CREATE_FIELD(base, kOther, CP_FOURCC("CLIP"), TEST_PSTR("Clip"), NTM_TYPE_RECID, 0,
                                          NTM_FIELD_F_INDEXED),
              1);
    ASSERT_EQ(NTM_BASE_TABLE_CREATE_END(base, kOther), 1);
    TEST_FILED_MESSAGES();
    // NUM has no index. The relation is made all the same, and only a message tells of it.
    EXPECT_EQ(NTM_BASE_TABLE_CREATE_RELATION(base, kOther, CP_FOURCC("CLIP"), kTableClips, CP_FOURCC("NUM "), 0), 1);
    EXPECT_NE(TEST_FILED_MESSAGES().find("Relation field has no index... (Clips, field: Number)"), std::string::npos);
    NTM_TABLE *u = table(kOther);
    const NTM_FIELD *v = NTM_DESC_FIELD_GET(&u->view, CP_FOURCC("CLIP"));
    // In the view the field takes on the type of the related field, while the live layout was
    // declared with a record id.
    EXPECT_EQ(v->type, NTM_TYPE_ULONG);
    EXPECT_EQ(v->relTable, kTableClips);
    EXPECT_EQ(v->relBase, kDbWorldBase);
    EXPECT_EQ(v->flags & NTM_FIELD_F_RELATION_ID, NTM_FIELD_F_RELATION_ID);
    // 24 + 1 for the header and its fill flag, then 4 more bytes before the related value: offset
    // 29.
    EXPECT_EQ(v->offset, 24u + 1 + 4);
    EXPECT_EQ(u->live.d.flags & NTM_TABLE_F_RELATIONS, NTM_TABLE_F_RELATIONS);
    // A missing field in the related table, and then a missing table, are refused with 0.
    EXPECT_EQ(NTM_BASE_TABLE_CREATE_RELATION(base, kOther, CP_FOURCC("CLIP"), kTableClips, CP_FOURCC("NONE"), 0), 0);
    EXPECT_EQ(NTM_BASE_TABLE_CREATE_RELATION(base, kOther, CP_FOURCC("CLIP"), CP_FOURCC("NONE"), NTM_HEADER_ID, 0), 0);

    // Dropping takes the table out of the base and removes its data and index files, but the
    // descriptor and preference files stay.
    ASSERT_EQ(_NTM_BASE_TABLE_DROP(table(kTableClips)), 1);
    EXPECT_EQ(table(kTableClips), nullptr);
    EXPECT_FALSE(fs::exists(file("Clips", "Clips.dat")));
    EXPECT_FALSE(fs::exists(file("Clips", "Name-Main.idx")));
    EXPECT_TRUE(fs::exists(file("Clips", "Clips.des")));
    EXPECT_TRUE(fs::exists(file("Clips", "Clips.prf")));
}
