// Byte order: record data of every type out and back, checked against an
// independent decoder of the stored layout; the fixed records.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "keld_paths.h"
#include "core/byteorder.h"
#include "db/hooks.h"
#include "db/swixel.h"
#include "support/support.h"

namespace {

// The application's converter of file specs (type 14): volume and folder id.
int32_t fspecSwixel(NTM_HOOK_PARAM *p, uintptr_t)
{
    // Zero means the hook leaves the field alone. The BLOB field of these descriptors also reaches
    // the hook, so the type is checked before any byte is touched.
    if (!p->field || p->field->type != NTM_TYPE_FSPEC) return 0;
    uint8_t *d = static_cast<uint8_t *>(p->data);
    uint16_t v;
    uint32_t id;
    std::memcpy(&v, d, 2);
    // The id starts at byte 2, which is not aligned for a uint32_t, so both parts are copied out
    // and back instead of being read through a cast pointer. p->event is not looked at, since the
    // same swap serves both directions.
    std::memcpy(&id, d + 2, 4);
    v = CORE_BE(v);
    id = CORE_BE(id);
    std::memcpy(d, &v, 2);
    std::memcpy(d + 2, &id, 4);
    return 1;
}

class DbSwixel : public testing::Test {
protected:
    // raw gets one field of each type except the record header, then the relation field WHO. view
    // is copied from raw and only then has WHO laid out as a relation to the NAME field of
    // related, so a field added to raw after the copy would be missing from view.
    void SetUp() override
    {
        ASSERT_TRUE(NTM_HOOK_REGISTER(NTM_HOOK_SWIXEL, 0, 0, 0, fspecSwixel, 0));
        ASSERT_TRUE(NTM_DESC_INIT(&related, CP_FOURCC("PEOP"), TEST_PSTR("People")));
        ASSERT_TRUE(_NTM_BASE_FIELD_ADD(&related, CP_FOURCC("NAME"), TEST_PSTR("Name"), NTM_TYPE_STR31, 0, 0));
        ASSERT_TRUE(NTM_DESC_INIT(&raw, CP_FOURCC("ALLT"), TEST_PSTR("All types")));
        for (uint16_t type = 1; type <= NTM_TYPE_LAST; type++) {
            if (type == NTM_TYPE_RECORD) continue;   // the header is field 0
            const uint32_t id = CP_FOURCC("F000") + type;
            // Only the blob is given a size, 10 bytes; the others pass 0 because their size
            // follows from their type.
            ASSERT_TRUE(_NTM_BASE_FIELD_ADD(&raw, id, TEST_PSTR("f"), type, type == NTM_TYPE_BLOB ? 10 : 0, 0));
        }
        ASSERT_TRUE(_NTM_BASE_FIELD_ADD(&raw, CP_FOURCC("WHO "), TEST_PSTR("Who"), NTM_TYPE_RECID, 0, 0));
        ASSERT_TRUE(NTM_DESC_COPY(&view, &raw));
        ASSERT_TRUE(_NTM_BASE_VIEW_RELATION(&raw, &view, CP_FOURCC("WHO "), &related, 0, CP_FOURCC("NAME")));
    }
    void TearDown() override
    {
        NTM_DESC_DISPOSE(&raw);
        NTM_DESC_DISPOSE(&view);
        NTM_DESC_DISPOSE(&related);
        // Hooks are registered for the whole process, so without this the converter would still
        // answer in the next test.
        _NTM_HOOK_DISPOSE_ALL();
    }
    NTM_DESC raw{}, view{}, related{};
};

// The fixed seed makes a failure repeatable. The bytes are arbitrary, so string lengths and fill
// flags take values that no real record would have.
std::vector<uint8_t> RandomRecords(const NTM_DESC &d, uint32_t count, uint32_t seed)
{
    std::mt19937 rng(seed);
    std::vector<uint8_t> v(size_t(d.d.recordSize) * count);
    for (uint8_t &b : v) b = uint8_t(rng());
    return v;
}

}  // namespace

TEST_F(DbSwixel, RecordsOutAndBackMatchTheStoredLayout)
{
    // view is run as well because its relation column is laid out differently from the plain
    // record id in raw.
    for (const NTM_DESC *d : {&raw, &view}) {
        SCOPED_TRACE(d == &raw ? "raw" : "view");
        const uint32_t count = 8;
        const std::vector<uint8_t> native = RandomRecords(*d, count, 43);
        std::vector<uint8_t> stored = native;
        _NTM_SWIXEL_RECORDS(d, stored.data(), count, NTM_SWIXEL_OUT);
        // A conversion that did nothing would also survive the round trip below, so a change is
        // demanded here.
        EXPECT_NE(stored, native);

        const std::string dir = TEST_TEMP_DIR("swixel");
        {
            // The inner block closes the stream, which puts the whole text on disk before the
            // script reads it. The first line is record size and count, then each field has one
            // line with type, offset, size and flags.
            std::ofstream desc(dir + "/desc.txt");
            desc << d->d.recordSize << " " << count << "\n";
            for (uint16_t i = 0; i < d->d.fieldCount; i++) {
                const NTM_FIELD &f = d->fields[i];
                desc << f.type << " " << f.offset << " " << f.size << " " << f.flags << "\n";
            }
        }
        TEST_WRITE_FILE(dir + "/native.bin", native);
        TEST_WRITE_FILE(dir + "/stored.bin", stored);
        const std::string cmd = "python3 '" KELD_SOURCE_DIR "/tests/db/swixel_check.py' '" + dir + "'";
        FILE *p = popen(cmd.c_str(), "r");
        ASSERT_NE(p, nullptr);
        char out[256] = {};
        // The result is kept and asserted only after pclose, so the pipe is closed and the child
        // collected even when nothing was printed.
        const bool got = std::fgets(out, sizeof out, p) != nullptr;
        EXPECT_EQ(pclose(p), 0);
        ASSERT_TRUE(got);
        EXPECT_EQ(std::string(out), "ok\n");

        _NTM_SWIXEL_RECORDS(d, stored.data(), count, NTM_SWIXEL_IN);
        EXPECT_EQ(stored, native);
    }
}

TEST_F(DbSwixel, HookGetsWhatTheEngineDoesNotConvert)
{
    // The lambda below captures nothing, so what it records must be static; clearing makes a
    // repeated run in the same process start empty.
    static std::vector<uint16_t> seen;
    static std::vector<uint32_t> directions;
    seen.clear();
    directions.clear();
    // Drops the converter that SetUp registered, leaving the recording hook as the only one to
    // answer.
    _NTM_HOOK_DISPOSE_ALL();
    ASSERT_TRUE(NTM_HOOK_REGISTER(NTM_HOOK_SWIXEL, 0, 0, 0, [](NTM_HOOK_PARAM *p, uintptr_t) -> int32_t {
        seen.push_back(p->field->type);
        directions.push_back(p->event);
        EXPECT_EQ(p->tableId, CP_FOURCC("ALLT"));
        EXPECT_EQ(static_cast<uint8_t *>(p->data), static_cast<uint8_t *>(p->record) + p->field->offset);
        return 1;
    }, 0));
    std::vector<uint8_t> rec = RandomRecords(raw, 1, 7);
    _NTM_SWIXEL_RECORDS(&raw, rec.data(), 1, NTM_SWIXEL_IN);
    EXPECT_EQ(seen, (std::vector<uint16_t>{NTM_TYPE_FSPEC, NTM_TYPE_BLOB}));
    EXPECT_EQ(directions, (std::vector<uint32_t>{NTM_SWIXEL_IN, NTM_SWIXEL_IN}));
}

TEST(DbSwixelFixed, DescriptorFieldsAndMessages)
{
    NTM_DESC d{};
    ASSERT_TRUE(NTM_DESC_INIT(&d, CP_FOURCC("CLIP"), TEST_PSTR("Clips")));
    // A copy is converted, so d keeps its native values for the field comparison further down.
    NTM_TABLE_DESC img = d.d;
    img.flags = 0x80000008;
    img.fieldsSlot = 0xDEADBEEF;   // whatever memory held: never written
    _NTM_SWIXEL_DESC(&img);
    const uint8_t *b = reinterpret_cast<const uint8_t *>(&img);
    EXPECT_EQ(CORE_GET_BE32(b), CP_FOURCC("CLIP"));
    EXPECT_EQ(CORE_GET_BE32(b + 4), 0x80000008u);
    // An empty table's record is the 24-byte header plus its fill flag, 25 bytes.
    EXPECT_EQ(CORE_GET_BE32(b + 8), 25u);
    EXPECT_EQ(CORE_GET_BE16(b + 12), 1u);
    EXPECT_EQ(CORE_GET_BE32(b + 16), 0u);
    // The length byte of the Pascal string "Clips"; single bytes keep their place.
    EXPECT_EQ(b[20], 5);
    img.fieldsSlot = 0x12345678;   // a peer's pointer: dropped on reading
    _NTM_SWIXEL_DESC(&img);
    EXPECT_EQ(img.recordSize, 25u);
    EXPECT_EQ(img.fieldsSlot, 0u);

    NTM_FIELD f = d.fields[0];
    _NTM_SWIXEL_FIELD(&f, 1);
    const uint8_t *fb = reinterpret_cast<const uint8_t *>(&f);
    EXPECT_EQ(CORE_GET_BE16(fb), NTM_TYPE_RECORD);
    EXPECT_EQ(CORE_GET_BE32(fb + 8), 24u);
    EXPECT_EQ(CORE_GET_BE32(fb + 12), 0x20Du);
    EXPECT_EQ(CORE_GET_BE32(fb + 16), NTM_HEADER_ID);
    // The same call undoes itself, and memcmp covers the whole struct, so members that need no
    // swap must come through unchanged too.
    _NTM_SWIXEL_FIELD(&f, 1);
    EXPECT_EQ(std::memcmp(&f, &d.fields[0], sizeof f), 0);
    NTM_DESC_DISPOSE(&d);

    NTM_CLS_TRANS t{};
    t.kind = 4;
    t.length = 0x01020304;
    t.querySeq = 9;
    t.flag = 1;
    _NTM_SWIXEL_CLS_TRANS(&t);
    const uint8_t *tb = reinterpret_cast<const uint8_t *>(&t);
    EXPECT_EQ(CORE_GET_BE16(tb + 18), 4u);
    EXPECT_EQ(CORE_GET_BE32(tb + 20), 0x01020304u);
    EXPECT_EQ(CORE_GET_BE32(tb + 36), 9u);
    EXPECT_EQ(tb[32], 1);

    NTM_CLS_CURS c{};
    c.cursorId = 7;
    c.desc.fieldCount = 5;   // the request's protocol version
    _NTM_SWIXEL_CLS_CURS(&c);
    const uint8_t *cb = reinterpret_cast<const uint8_t *>(&c);
    EXPECT_EQ(CORE_GET_BE32(cb + 12), 7u);
    EXPECT_EQ(CORE_GET_BE16(cb + NTM_CLS_CURS_VERSION_AT), 5u);

    uint32_t ids[2] = {0x80000001u, 2};
    _NTM_SWIXEL_RECIDS(ids, 2);
    // The value shows a missing swap: stored it must read 80 00 00 01, while little-endian memory
    // holds 01 00 00 80.
    EXPECT_EQ(CORE_GET_BE32(reinterpret_cast<uint8_t *>(ids)), 0x80000001u);

    NTM_FILE_HEADER h{};
    h.version = NTM_FILE_VERSION;
    h.flags = NTM_FILE_F_COMPLETE;
    _NTM_SWIXEL_HEADER(&h);
    // The literal 5 pins the number found in files, so a changed NTM_FILE_VERSION is noticed here.
    EXPECT_EQ(CORE_GET_BE16(reinterpret_cast<uint8_t *>(&h)), 5u);
    EXPECT_EQ(CORE_GET_BE32(reinterpret_cast<uint8_t *>(&h) + 4), NTM_FILE_F_COMPLETE);
}
