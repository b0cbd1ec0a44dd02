// A table's files and records: slots, the free list, stored flags, byte
// orders, enciphered bodies, the record cache and the pack helpers.
#include <array>
#include <cstdio>
#include <cstring>

#include "core/byteorder.h"
#include "core/packers.h"
#include "db/reccache.h"
#include "table_fixture.h"

using Disk = DbTable;

// The fresh file is a 44-byte header and no slot: two bytes of version, then zeros. Byte 3 is
// among them, and 0 there means big-endian records; the little-endian test below sets it to 1.
TEST_F(Disk, NewDataFileIsAHeaderAndCountsNothing)
{
    NTM_TABLE *t = makeTable("Clips", {{"NAME", "Name", NTM_TYPE_STR31, 0, 0}});
    EXPECT_EQ(_NTM_DISK_RECORD_COUNT(t), 0u);
    const std::vector<uint8_t> dat = TEST_READ_FILE(path(t, ".dat"));
    ASSERT_EQ(dat.size(), 44u);
    EXPECT_EQ(dat[0], 0);
    EXPECT_EQ(dat[1], 5);   // version 5, big-endian
    EXPECT_EQ(std::vector<uint8_t>(dat.begin() + 2, dat.end()), std::vector<uint8_t>(42, 0));
    EXPECT_EQ(t->otherByteOrder, 1);   // big-endian records on this little-endian host
}

// Ten records take slots 0 to 9, then slot 7 is freed. With the free list on, the next record goes
// into 7 and the list is empty again; with it off, nothing is listed and the record is appended at
// 10.
TEST_F(Disk, FreedSlotIsReusedUnlessTheFreeListIsOff)
{
    for (uint8_t noFreeList : {0, 1}) {
        SCOPED_TRACE(int(noFreeList));
        NTM_TABLE *t = makeTable(noFreeList ? "Off" : "On");
        NTM_PREF_SET8(t, NTM_PREF_NO_FREE_LIST, noFreeList);
        for (uint32_t i = 0; i < 10; i++) {
            uint32_t n = 0;
            std::vector<uint8_t> r = record(t, 100 + i);
            ASSERT_EQ(_NTM_DISK_SAVE_RECORD(t, r.data(), &n, 1), 1);
            EXPECT_EQ(n, i);
        }
        std::vector<uint8_t> r7 = record(t, 107);
        ASSERT_EQ(_NTM_DISK_DEL_RECORD(t, r7.data(), 7), 1);
        EXPECT_EQ(_NTM_DISK_DEL_COUNT(t), noFreeList ? 0u : 1u);
        uint32_t n = 0;
        std::vector<uint8_t> r = record(t, 200);
        ASSERT_EQ(_NTM_DISK_SAVE_RECORD(t, r.data(), &n, 1), 1);
        EXPECT_EQ(n, noFreeList ? 10u : 7u);
        EXPECT_EQ(_NTM_DISK_DEL_COUNT(t), 0u);
        NTM_RECORD_HEADER h;
        ASSERT_EQ(_NTM_DISK_LOAD_RECORD_HEAD(t, n, &h, nullptr), 1);
        EXPECT_EQ(h.recordId, 200u);
    }
}

TEST_F(Disk, AFreeListEntryPastTheEndIsDroppedAndAReadOnlyTableSavesNothing)
{
    NTM_TABLE *t = makeTable("Stale");
    for (uint32_t i = 0; i < 3; i++) {
        uint32_t n;
        std::vector<uint8_t> r = record(t, 1 + i);
        ASSERT_EQ(_NTM_DISK_SAVE_RECORD(t, r.data(), &n, 1), 1);
    }
    // The files are closed first, so that the free list written by hand is read afresh on the next
    // save.
    NTM_DISK_CLOSE_FILES(t);
    // One big-endian entry naming slot 50 in a table of three slots; the message below gives it in
    // hex, as 32.
    TEST_WRITE_FILE(path(t, ".del"), {0, 0, 0, 50});
    TEST_FILED_MESSAGES();
    uint32_t n = 0;
    std::vector<uint8_t> r = record(t, 9);
    ASSERT_EQ(_NTM_DISK_SAVE_RECORD(t, r.data(), &n, 1), 1);
    EXPECT_EQ(n, 3u) << "appended, the stale number dropped";
    EXPECT_EQ(_NTM_DISK_DEL_COUNT(t), 0u);
    EXPECT_NE(TEST_FILED_MESSAGES().find("Corrupt Record Position [-1] - Base:Stale: (32)"), std::string::npos);

    NTM_TABLE *ro = makeTable("ReadOnly");
    ro->readOnly = 1;
    EXPECT_EQ(_NTM_DISK_SAVE_RECORD(ro, r.data(), &n, 1), 0);
    EXPECT_EQ(_NTM_DISK_SAVE_DESC(ro), 0);
    EXPECT_TRUE(TEST_READ_FILE(path(ro, ".dat")).empty());
    EXPECT_TRUE(TEST_READ_FILE(path(ro, ".des")).empty());
}

TEST_F(Disk, OnlyPersistentFlagsAreStored)
{
    NTM_TABLE *t = makeTable("Flags", {{"VAL ", "Value", NTM_TYPE_ULONG, 0, 0}});
    std::vector<uint8_t> r = record(t, 0x01020304);
    // The flags are the second 32-bit word of the record, so in the file they stand at 44 + 4 =
    // 48. Of all the bits set here only bits 10 to 12 are stored, which is 0x1C00.
    NTM_PUT<uint32_t>(r.data() + 4, 0x7FFFFFFFu);   // every bit but deleted
    uint32_t n = 0;
    ASSERT_EQ(_NTM_DISK_SAVE_RECORD(t, r.data(), &n, 1), 1);
    EXPECT_EQ(NTM_GET<uint32_t>(r.data() + 4), 0x7FFFFFFFu) << "the caller's record is left alone";
    const std::vector<uint8_t> dat = TEST_READ_FILE(path(t, ".dat"));
    ASSERT_EQ(dat.size(), 44u + t->live.d.recordSize);
    EXPECT_EQ(CORE_GET_BE32(&dat[44]), 0x01020304u);
    EXPECT_EQ(CORE_GET_BE32(&dat[48]), 0x1C00u) << "bit 30 only with enciphering";

    // A deleted record writes its header alone, keeping the old body bytes.
    NTM_PUT<uint32_t>(r.data() + 25, 0xAABBCCDD);
    ASSERT_EQ(_NTM_DISK_SAVE_RECORD_TO_FILE(t, r.data(), n), 1);
    NTM_PUT<uint32_t>(r.data() + 25, 0x11111111);
    ASSERT_EQ(_NTM_DISK_DEL_RECORD(t, r.data(), n), 1);
    const std::vector<uint8_t> after = TEST_READ_FILE(path(t, ".dat"));
    EXPECT_EQ(CORE_GET_BE32(&after[48]), 0x80001C00u);
    EXPECT_EQ(CORE_GET_BE32(&after[44 + 25]), 0xAABBCCDDu);
}

TEST_F(Disk, EncipheredBodiesRoundTrip)
{
    NTM_TABLE *t = makeTable("Secret", {{"NAME", "Name", NTM_TYPE_STR15, 0, 0}});
    t->live.d.flags |= NTM_TABLE_F_ENCIPHERED;
    std::vector<uint8_t> r = record(t, 9);
    memcpy(r.data() + 25, "\x05hello", 6);
    r[41] = NTM_FILL_FILLED;
    uint32_t n = 0;
    ASSERT_EQ(_NTM_DISK_SAVE_RECORD(t, r.data(), &n, 1), 1);
    std::vector<uint8_t> dat = TEST_READ_FILE(path(t, ".dat"));
    // The header stays readable, flags included; enciphering starts at byte 24 of the record, so
    // the header's filled byte is covered too.
    EXPECT_EQ(CORE_GET_BE32(&dat[48]), NTM_REC_F_ENCIPHERED);
    std::vector<uint8_t> body(dat.begin() + 44 + 24, dat.end());
    MEM_DECRYPT(body.data(), uint32_t(body.size()));
    EXPECT_EQ(body, std::vector<uint8_t>(r.begin() + 24, r.end()));
    // Without this, a save that enciphered nothing could pass if the decryption also left the
    // bytes alone.
    EXPECT_NE(std::vector<uint8_t>(dat.begin() + 44 + 24, dat.end()), body);
    uint8_t *back = _NTM_DISK_LOAD_RECORD(t, n);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(std::vector<uint8_t>(back, back + r.size()), r) << "deciphered, bit 30 cleared";
    MEM_DISPOSE_PTR(&back);
}

TEST_F(Disk, LittleEndianDataFileReadsAndWritesInItsOrder)
{
    // The record is 33 bytes: VAL at 25 to 28 with its filled byte at 29, SHRT at 30 and 31 with
    // its filled byte at 32.
    NTM_TABLE *t = makeTable("Little", {{"VAL ", "Value", NTM_TYPE_ULONG, 0, 0}, {"SHRT", "Short", NTM_TYPE_SHORT, 0, 0}});
    const uint32_t size = t->live.d.recordSize;   // 25 + 5 + 3
    std::vector<uint8_t> file(44 + size, 0);
    file[1] = 5;
    file[3] = 1;   // byte order: little-endian records
    uint8_t *slot = &file[44];
    NTM_PUT<uint32_t>(slot, 0x0A0B0C0D);   // id, host order = little-endian
    slot[24] = 1;
    NTM_PUT<uint32_t>(slot + 25, 0x11223344);
    slot[29] = 1;
    NTM_PUT<int16_t>(slot + 30, -2);
    slot[32] = 1;
    TEST_WRITE_FILE(path(t, ".dat"), file);
    uint8_t *r = _NTM_DISK_LOAD_RECORD(t, 0);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(t->otherByteOrder, 0);
    EXPECT_EQ(NTM_GET<uint32_t>(r), 0x0A0B0C0Du);
    EXPECT_EQ(NTM_GET<uint32_t>(r + 25), 0x11223344u);
    EXPECT_EQ(NTM_GET<int16_t>(r + 30), -2);
    NTM_PUT<uint32_t>(r + 25, 0x55667788);
    // A save must keep to the order the file already has; a big-endian one would leave a record
    // that the header describes wrongly.
    ASSERT_EQ(_NTM_DISK_SAVE_RECORD_TO_FILE(t, r, 0), 1);
    MEM_DISPOSE_PTR(&r);
    const std::vector<uint8_t> after = TEST_READ_FILE(path(t, ".dat"));
    EXPECT_EQ(after[3], 1);
    EXPECT_EQ(NTM_GET<uint32_t>(&after[44 + 25]), 0x55667788u);
    EXPECT_EQ(NTM_GET<uint32_t>(&after[44]), 0x0A0B0C0Du);
}

TEST_F(Disk, SlotPastTheEndIsACorruptPosition)
{
    NTM_TABLE *t = makeTable("Short");
    std::vector<uint8_t> r = record(t, 1);
    uint32_t n = 0;
    ASSERT_EQ(_NTM_DISK_SAVE_RECORD(t, r.data(), &n, 1), 1);
    TEST_FILED_MESSAGES();
    // With one record stored, slot 1 is the first past the end. The two loaders can be told apart
    // in the log by the number in brackets, -1 and -2.
    EXPECT_EQ(_NTM_DISK_LOAD_RECORD(t, 1), nullptr);
    // The null buffer is no obstacle, because the position is refused before anything is copied.
    EXPECT_EQ(_NTM_DISK_LOAD_RECORD_TO_BUF(t, 5, nullptr), 0);
    const std::string log = TEST_FILED_MESSAGES();
    EXPECT_NE(log.find("[DISK] Corrupt Record Position [-1] - Base:Short: (1)"), std::string::npos) << log;
    EXPECT_NE(log.find("[DISK] Corrupt Record Position [-2]"), std::string::npos) << log;
}

TEST_F(Disk, ARecordIsReadFromTheFileTheTableHoldsOpenNow)
{
    // Two tables of one layout; the first keeps its data file open and
    // its records mapped while it reads.
    NTM_TABLE *t = makeTable("Kept");
    NTM_TABLE *other = makeTable("Other");
    NTM_PREF_SET(t, NTM_PREF_KEEP_OPEN, 60);
    for (uint32_t i = 0; i < 4; i++) {
        uint32_t n;
        std::vector<uint8_t> a = record(t, 100 + i), b = record(other, 200 + i);
        ASSERT_EQ(_NTM_DISK_SAVE_RECORD(t, a.data(), &n, 1), 1);
        ASSERT_EQ(_NTM_DISK_SAVE_RECORD(other, b.data(), &n, 1), 1);
    }
    std::vector<uint8_t> buf(t->live.d.recordSize);
    const auto idAt = [&](uint32_t slot) {
        return _NTM_DISK_LOAD_RECORD_TO_BUF(t, slot, buf.data()) ? NTM_GET<uint32_t>(buf.data()) : 0u;
    };
    EXPECT_EQ(idAt(2), 102u);
    uint32_t n;
    std::vector<uint8_t> late = record(t, 104);
    ASSERT_EQ(_NTM_DISK_SAVE_RECORD(t, late.data(), &n, 1), 1);
    EXPECT_EQ(idAt(4), 104u) << "a record written past what was read before";

    // The file closes (its time open is over), another takes its name,
    // and the next read opens that one.
    NTM_DISK_CLOSE_FILES(other);
    FT_R_CLOSE(&t->dataFile);   // last: the file opened next may take its place in memory
    // The rename puts the other table's data under this table's name. From here on slot 2 must
    // give 202; 102 would mean a read from what was kept of the closed file.
    ASSERT_EQ(rename(path(other, ".dat").c_str(), path(t, ".dat").c_str()), 0);
    EXPECT_EQ(idAt(2), 202u);
    TEST_FILED_MESSAGES();
    EXPECT_EQ(idAt(4), 0u) << "the new file holds four records";
    EXPECT_NE(TEST_FILED_MESSAGES().find("Corrupt Record Position [-2]"), std::string::npos);
}

// Record 1009 moves from slot 9, the last, into slot 3, and the file is cut by one slot: nine
// records are left and the last used slot is 8. The move happens only for a deleted slot, so a
// call on live slot 5 changes nothing.
TEST_F(Disk, FillingAGapMovesTheLastLiveRecordDown)
{
    NTM_TABLE *t = makeTable("Pack");
    for (uint32_t i = 0; i < 10; i++) {
        uint32_t n;
        std::vector<uint8_t> r = record(t, 1000 + i);
        ASSERT_EQ(_NTM_DISK_SAVE_RECORD(t, r.data(), &n, 1), 1);
    }
    std::vector<uint8_t> r3 = record(t, 1003);
    ASSERT_EQ(_NTM_DISK_DEL_RECORD(t, r3.data(), 3), 1);
    EXPECT_EQ(_NTM_DISK_FILL_ONE_GAP(t, 5), 0) << "a live slot is no gap";
    EXPECT_EQ(_NTM_DISK_FILL_ONE_GAP(t, 3), 1);
    EXPECT_EQ(_NTM_DISK_RECORD_COUNT(t), 9u);
    NTM_RECORD_HEADER h;
    ASSERT_EQ(_NTM_DISK_LOAD_RECORD_HEAD(t, 3, &h, nullptr), 1);
    EXPECT_EQ(h.recordId, 1009u);
    EXPECT_EQ(TEST_READ_FILE(path(t, ".dat")).size(), 44u + 9 * t->live.d.recordSize);
    uint32_t last = 0;
    EXPECT_EQ(_NTM_DISK_GET_LAST_USED(t, &last), 1);
    EXPECT_EQ(last, 8u);
}

TEST_F(Disk, DescriptorAndPreferencesRoundTrip)
{
    NTM_TABLE *t = makeTable("Desc", {{"NAME", "Name", NTM_TYPE_STR63, 0, NTM_FIELD_F_INDEXED},
                                      {"WHEN", "When", NTM_TYPE_CPT, 0, 0}});
    NTM_PREF_SET(t, NTM_PREF_CACHE_SIZE, 12345);
    NTM_PREF_SET8(t, NTM_PREF_NO_FREE_LIST, 1);
    ASSERT_EQ(_NTM_DISK_SAVE_DESC(t), 1);
    ASSERT_EQ(_NTM_DISK_SAVE_PREF(t), 1);
    NTM_TABLE *u = makeTable("Other");
    u->folder = t->folder;
    STR_COPY(u->live.d.name, t->live.d.name);
    ASSERT_EQ(_NTM_DISK_LOAD_DESC(u), 1);
    // The record header counts as field 0, so two added fields make three.
    ASSERT_EQ(u->live.d.fieldCount, 3);
    EXPECT_EQ(memcmp(&u->live.d, &t->live.d, sizeof u->live.d), 0);
    EXPECT_EQ(memcmp(u->live.fields, t->live.fields, 3 * sizeof(NTM_FIELD)), 0);
    ASSERT_EQ(_NTM_DISK_LOAD_PREF(u), 1);
    EXPECT_EQ(memcmp(u->prefs, t->prefs, NTM_TABLE_PREFS_SIZE), 0);

    // An older, shorter record: its bytes over the defaults, keep-open 2 s.
    std::vector<uint8_t> prf = TEST_READ_FILE(path(t, ".prf"));
    ASSERT_EQ(prf.size(), 44u + 12 + 1308);
    // The length is the second word of the 12-byte tag. It is set to 24 and the file cut to match,
    // 80 bytes in all.
    CORE_PUT_BE32(&prf[44 + 4], 24);
    prf.resize(44 + 12 + 24);
    TEST_WRITE_FILE(path(t, ".prf"), prf);
    // Clears out what the full load above left in this table, so a value that the short record
    // lacks shows its default and not a leftover: the free-list setting goes from 1 back to 0.
    NTM_DISK_PREFS_DEFAULT(u->prefs);
    ASSERT_EQ(_NTM_DISK_LOAD_PREF(u), 1);
    EXPECT_EQ(NTM_PREF_GET(u, NTM_PREF_CACHE_SIZE), 12345u);
    EXPECT_EQ(NTM_PREF_GET8(u, NTM_PREF_NO_FREE_LIST), 0);
    EXPECT_EQ(NTM_PREF_GET(u, NTM_PREF_KEEP_OPEN), NTM_PREF_OLD_KEEP_OPEN);

    // A field whose type is read past its size fails the load, as does a
    // type the engine does not have.
    const std::vector<uint8_t> good = TEST_READ_FILE(path(t, ".des"));
    const size_t nameType = 44 + 12 + 84 + 12 + 72;   // header, tag, table, tag, then field 1
    ASSERT_EQ(CORE_GET_BE16(&good[nameType]), NTM_TYPE_STR63);
    const uint16_t badTypes[] = {NTM_TYPE_CPS, NTM_TYPE_ADDRESS, NTM_TYPE_FSPEC, 0, NTM_TYPE_LAST + 1};
    for (uint16_t type : badTypes) {
        SCOPED_TRACE(type);
        std::vector<uint8_t> bad = good;
        CORE_PUT_BE16(&bad[nameType], type);
        TEST_WRITE_FILE(path(t, ".des"), bad);
        EXPECT_EQ(_NTM_DISK_LOAD_DESC(u), 0);
    }

    // A field count that the file cannot hold fails the load, as does a
    // record size beyond what its fields take or beyond what a message holds.
    std::vector<uint8_t> des = good;
    // In the table's block the record size is at 8 and the field count at 12, counted after the
    // file header and the tag. 5000 fields of 72 bytes would need 360000 bytes, far more than the
    // file has.
    CORE_PUT_BE16(&des[44 + 12 + 12], 5000);
    TEST_WRITE_FILE(path(t, ".des"), des);
    EXPECT_EQ(_NTM_DISK_LOAD_DESC(u), 0);
    const uint32_t recordSize = CORE_GET_BE32(&good[44 + 12 + 8]);
    ASSERT_EQ(recordSize, t->live.d.recordSize);
    // One size more than the fields take, one just above the limit, and one close to the end of
    // the 32-bit range, where adding to it could wrap.
    for (uint32_t size : {recordSize + 64, NTM_RECORD_SIZE_MAX + 1, 0xFFFF0000u}) {
        SCOPED_TRACE(size);
        des = good;
        CORE_PUT_BE32(&des[44 + 12 + 8], size);
        TEST_WRITE_FILE(path(t, ".des"), des);
        EXPECT_EQ(_NTM_DISK_LOAD_DESC(u), 0);
    }
    // Nor does the engine make such a record.
    EXPECT_EQ(_NTM_BASE_FIELD_ADD(&t->live, CP_FOURCC("HUGE"), nullptr, NTM_TYPE_BLOB, NTM_RECORD_SIZE_MAX - 8, 0),
              nullptr);
}

TEST_F(Disk, CacheSlotsFollowTheSize)
{
    NTM_TABLE *t = makeTable("Cache", {{"BLOB", "Blob", NTM_TYPE_BLOB, 75, 0}});
    ASSERT_EQ(t->live.d.recordSize, 101u);
    const struct {
        uint32_t bytes, slots;
    } cases[] = {{0, 0}, {1, 1}, {100, 1}, {101, 2}, {303, 4}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.bytes);
        // A nonzero size gives one slot more than the whole records it holds: 100 / 101 + 1 = 1,
        // 303 / 101 + 1 = 4. Zero gives no cache at all. Each round creates over the cache of the
        // round before, with no dispose between.
        ASSERT_EQ(_NTM_DISK_CACHE_CREATE(t, c.bytes), 1);
        EXPECT_EQ(t->cacheSlotCount, c.slots);
        EXPECT_EQ(t->cacheIndex != nullptr, c.slots != 0);
    }
    _NTM_DISK_CACHE_DISPOSE(t);
}

// Uses, saves, drops and ties of ticks in a long mixed run: each record
// that has to make room evicts the slot the rule names (clean before
// dirty, then the oldest tick, a later slot winning a tie), as a look at
// every slot finds it.
TEST_F(Disk, EveryEvictionTakesTheSlotTheRuleNamesThroughAMixedRun)
{
    NTM_TABLE *t = makeTable("Evict", {{"VAL ", "Value", NTM_TYPE_ULONG, 0, 0}});
    const uint32_t size = t->live.d.recordSize;
    constexpr uint32_t kRecords = 14;
    uint32_t n;
    for (uint32_t i = 0; i < kRecords; i++) {   // on file before the cache: every number has its place
        std::vector<uint8_t> r = record(t, 100 + i);
        ASSERT_EQ(_NTM_DISK_SAVE_RECORD(t, r.data(), &n, 1), 1);
    }
    ASSERT_EQ(_NTM_DISK_CACHE_CREATE(t, 5 * size), 1);   // 6 slots
    // A long delay keeps dirty slots dirty until an eviction or an explicit save writes them.
    NTM_PREF_SET(t, NTM_PREF_WRITE_BACK, 60);
    uint32_t tick = 0xFFFFFF00u;   // the tick count wraps on the way
    PLAT_TICKS_FIX(1, tick);
    CP_TIMERS_IDLE();
    // Walks every slot and gives the record whose eviction is due. The answer holds only when no
    // slot is free, since free slots are not told apart here.
    const auto expectedVictim = [&] {
        uint32_t best = 0;
        for (uint32_t i = 1; i < t->cacheSlotCount; i++) {
            const NTM_CACHE_SLOT &a = t->cacheSlots[i], &c = t->cacheSlots[best];
            if (a.dirty != c.dirty) {
                if (!a.dirty) best = i;
                continue;
            }
            // The signed difference keeps the order across the wrap: tick 2 against 0xFFFFFFFE
            // gives 4, so the latter counts as older. Equal ticks give 0, and then the later slot
            // wins.
            if (int32_t(a.tick - c.tick) <= 0) best = i;
        }
        return t->cacheSlots[best].recordNumber;
    };
    uint32_t seed = 0, evictions = 0, dirtyEvictions = 0;
    const auto next = [&](uint32_t m) {
        // The sequence depends on the seed alone, so a failing step can be repeated exactly.
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) % m;
    };
    // Runs of several seeds, one after another on the same cache: a slot
    // freed while dirty and a save's cleaned slots meet in some of them.
    for (uint32_t step = 0; step < 15000; step++) {
        // Five stretches of 3000 steps use the five seeds, so step / 3000 stays between 0 and 4;
        // the cache itself is not emptied in between.
        if (step % 3000 == 0) seed = std::array<uint32_t, 5>{12345u, 4u, 7u, 11u, 13u}[step / 3000];
        SCOPED_TRACE(step);
        if (next(3) == 0) {
            tick += next(2);   // often the same tick: ties
            PLAT_TICKS_FIX(1, tick);
            CP_TIMERS_IDLE();
        }
        const uint32_t number = next(kRecords);
        switch (next(8)) {
        case 0: _NTM_DISK_CACHE_GET_RECORD(t, number); break;
        case 1: _NTM_DISK_CACHE_DEL_RECORD(t, number); break;
        case 2: ASSERT_EQ(_NTM_DISK_CACHE_SAVE(t), 1); break;
        default: {
            // The prediction has to be made before the add changes the slots, and there is a
            // victim only if the record is not cached and every slot is taken.
            const bool cached = _NTM_DISK_CACHE_FIND(t, number, nullptr, nullptr) != 0;
            bool full = true;
            for (uint32_t i = 0; i < t->cacheSlotCount; i++) full &= t->cacheSlots[i].recordNumber != NTM_NONE;
            const uint32_t victim = !cached && full ? expectedVictim() : NTM_NONE;
            bool victimDirty = false;
            // With no victim this can match a free slot, but victimDirty is read only where there
            // is one.
            for (uint32_t i = 0; i < t->cacheSlotCount; i++)
                if (t->cacheSlots[i].recordNumber == victim) victimDirty = t->cacheSlots[i].dirty;
            std::vector<uint8_t> r = record(t, 200 + step);
            ASSERT_EQ(_NTM_DISK_CACHE_ADD_RECORD(t, r.data(), number, int32_t(next(2))), 1);
            if (victim != NTM_NONE) {
                evictions++;
                dirtyEvictions += victimDirty;
                ASSERT_EQ(_NTM_DISK_CACHE_FIND(t, victim, nullptr, nullptr), 0) << "record " << victim << " stays";
                // Only the record just added may be dirty now, as evicting a dirty slot writes all
                // the others along with it.
                for (uint32_t i = 0; i < t->cacheSlotCount && victimDirty; i++)
                    if (t->cacheSlots[i].dirty && t->cacheSlots[i].recordNumber != number)
                        FAIL() << "a dirty victim writes every dirty slot first";
            }
            ASSERT_EQ(_NTM_DISK_CACHE_FIND(t, number, nullptr, nullptr), 1);
        }
        }
    }
    // Guards against a run so mild that the checks above were hardly reached.
    EXPECT_GT(evictions, 500u);
    EXPECT_GT(dirtyEvictions, 5u);
    _NTM_DISK_CACHE_DISPOSE(t);
}

TEST_F(Disk, WriteThroughAtDelayZeroAndLateWritesOtherwise)
{
    NTM_TABLE *t = makeTable("Late", {{"VAL ", "Value", NTM_TYPE_ULONG, 0, 0}});
    ASSERT_EQ(_NTM_DISK_CACHE_CREATE(t, 10 * t->live.d.recordSize), 1);
    std::vector<uint8_t> r = record(t, 1);
    NTM_PUT<uint32_t>(r.data() + 25, 7);
    uint32_t n = 0;
    ASSERT_EQ(_NTM_DISK_SAVE_RECORD(t, r.data(), &n, 1), 1);
    EXPECT_EQ(CORE_GET_BE32(&TEST_READ_FILE(path(t, ".dat"))[44 + 25]), 7u) << "on disk at once";

    NTM_PREF_SET(t, NTM_PREF_WRITE_BACK, 2);
    NTM_PUT<uint32_t>(r.data() + 25, 8);
    // The last argument 0 rewrites slot n, where 1 asks for a new slot and returns its number in
    // n.
    ASSERT_EQ(_NTM_DISK_SAVE_RECORD(t, r.data(), &n, 0), 1);
    EXPECT_EQ(t->flushPending, 1);
    EXPECT_EQ(CORE_GET_BE32(&TEST_READ_FILE(path(t, ".dat"))[44 + 25]), 7u) << "not yet";
    uint8_t buf[64];
    ASSERT_EQ(_NTM_DISK_LOAD_RECORD_TO_BUF(t, n, buf), 1);
    EXPECT_EQ(NTM_GET<uint32_t>(buf + 25), 8u) << "reads see the cache";
    // Maintenance before the 2 seconds are over only reports that a flush is waiting; after 3
    // seconds it writes the 8.
    NTM_DISK_MAINTENANCE(base);
    EXPECT_EQ(base->activity & NTM_ACT_FLUSH, NTM_ACT_FLUSH);
    EXPECT_EQ(CORE_GET_BE32(&TEST_READ_FILE(path(t, ".dat"))[44 + 25]), 7u);
    advance(3);
    NTM_DISK_MAINTENANCE(base);
    EXPECT_EQ(t->flushPending, 0);
    EXPECT_EQ(CORE_GET_BE32(&TEST_READ_FILE(path(t, ".dat"))[44 + 25]), 8u);
}

TEST_F(Disk, VictimIsCleanBeforeDirtyThenOldestAndADirtyVictimFlushesAllInOrder)
{
    NTM_TABLE *t = makeTable("Victim", {{"VAL ", "Value", NTM_TYPE_ULONG, 0, 0}});
    const uint32_t size = t->live.d.recordSize;
    ASSERT_EQ(_NTM_DISK_CACHE_CREATE(t, 2 * size), 1);   // 3 slots
    NTM_PREF_SET(t, NTM_PREF_WRITE_BACK, 60);
    PLAT_TICKS_FIX(1, 1000);
    CP_TIMERS_IDLE();
    uint32_t n;
    for (uint32_t i = 0; i < 3; i++) {   // slots 0, 1, 2 hold records 0, 1, 2; 1 and 2 dirty
        std::vector<uint8_t> r = record(t, 10 + i);
        ASSERT_EQ(_NTM_DISK_SAVE_RECORD(t, r.data(), &n, 1), 1);
    }
    ASSERT_EQ(_NTM_DISK_CACHE_SAVE(t), 1);   // all clean; record 0 is now the oldest
    PLAT_TICKS_FIX(1, 1001);
    CP_TIMERS_IDLE();
    std::vector<uint8_t> r = record(t, 11);
    // In C++ the assignment yields n itself, so n is set to the slot to rewrite and its address is
    // passed on.
    ASSERT_EQ(_NTM_DISK_SAVE_RECORD(t, r.data(), &(n = 1), 0), 1);   // 1 dirty
    // A clean victim: record 2 (tick 1000, later than 0 at the same tick) goes first.
    std::vector<uint8_t> r3 = record(t, 13);
    // Records 0 and 2 are clean with the same tick, 1 is dirty. The tie goes to the later slot, so
    // 2 leaves and 3 takes its place.
    ASSERT_EQ(_NTM_DISK_SAVE_RECORD(t, r3.data(), &n, 1), 1);
    EXPECT_EQ(n, 3u);
    uint32_t slot;
    EXPECT_EQ(_NTM_DISK_CACHE_FIND(t, 2, &slot, nullptr), 0);
    EXPECT_EQ(_NTM_DISK_CACHE_FIND(t, 0, &slot, nullptr), 1);
    // Only dirty slots left: the victim's eviction first writes every dirty slot.
    std::vector<uint8_t> r0 = record(t, 10);
    ASSERT_EQ(_NTM_DISK_SAVE_RECORD(t, r0.data(), &(n = 0), 0), 1);
    EXPECT_GT(CORE_GET_BE32(&TEST_READ_FILE(path(t, ".dat"))[44]), 0u);
    EXPECT_EQ(_NTM_DISK_RECORD_COUNT(t), 4u) << "record 3 has its slot already";
    std::vector<uint8_t> r4 = record(t, 14);
    // The slots now hold records 0, 1 and 3, all dirty, so room for record 4 costs a flush of the
    // three.
    ASSERT_EQ(_NTM_DISK_SAVE_RECORD(t, r4.data(), &n, 1), 1);
    const std::vector<uint8_t> after = TEST_READ_FILE(path(t, ".dat"));
    EXPECT_EQ(CORE_GET_BE32(&after[44 + 3 * size]), 13u) << "record 3 was written";
    // One flush is the explicit save near the start, the other the dirty eviction; the eviction of
    // clean record 2 needs none.
    EXPECT_EQ(base->cacheFlushes, 2u);
}
