// basehelp_test.cpp -- the playlist helpers: an event from a record of a
// station's playlist table, the set-up message unpacked, and the event
// record's byte order against python3's struct.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "content/content_schema.h"
#include "core/byteorder.h"
#include "core/files.h"
#include "core/memory.h"
#include "core/strings.h"
#include "db/base.h"
#include "db/cursor.h"
#include "support/support.h"
#include "app/basehelp.h"
#include "devices/devmancl.h"

namespace {

using content_schema::T;
// Checks the playout helpers at three borders: database record to event, set-up message to memory,
// and host record to wire bytes. The fixture builds a base with a single playlist table for the
// first; the other two need no base and run on plain buffers. Wire layouts are judged by an
// outside reader: a converted record is dumped as hex, handed to python3 and compared with the
// numbers it prints. The cursor names base and table by the two codes here, so they must match
// those the fixture creates.
constexpr uint32_t kPlaylistBase = CP_FOURCC("BASP"), kPlaylist = CP_FOURCC("STA1");
// Sizes are in bytes and count the length byte of a Pascal string: 31 characters need 32, 255 need
// 256. EVNT takes a whole BASE_EVENT_DATA of 264 bytes. The row of zeros ends the list.
const NTM_TABLE_FIELD_DEF kPlaylistFields[] = {
    {T("STA1"), T("NAME"), "Name", content_schema::tT31, 32, 0},
    {T("STA1"), T("MEMO"), "Memo", content_schema::tT255, 256, 0},
    {T("STA1"), T("TCIN"), "Start", content_schema::tCPT, 8, 0},
    {T("STA1"), T("SCHE"), "Schedule", content_schema::tData, 8, 0},
    {T("STA1"), T("EVNT"), "Event", content_schema::tData, 264, 0},
    {0, 0, nullptr, 0, 0, 0},
};

struct BaseHelpers : ::testing::Test {
    NTM_BASE *base = nullptr;
    void SetUp() override
    {
        TEST_RESET_CORE();
        const std::string dir = TEST_TEMP_DIR("basehelp");
        CP_FSSPEC folder{};
        ASSERT_EQ(FT_PATH_TO_SPEC(dir.c_str(), &folder, 1), 0);
        base = NTM_BASE_NEW(&folder, TEST_PSTR("Playout"), kPlaylistBase);
        ASSERT_NE(base, nullptr);
        // The table has to be there before the base is mounted and the cursor asks for it by code.
        ASSERT_EQ(content_schema::CONTENT_SCHEMA_UP(base, {kPlaylist}, kPlaylistFields), 0u);
        NTM_BASE_MOUNT_EXT(base, 0, 0);
    }
    void TearDown() override
    {
        // TearDown also runs when an assertion stopped SetUp early, and then base may still be
        // null.
        if (base) NTM_BASE_KILL(&base);
    }
};

// Copies the record as it lies in memory, padding included; pass it only after the converter has
// run if wire bytes are wanted.
std::vector<uint8_t> bytesOf(const void *p, size_t n)
{
    const auto *b = static_cast<const uint8_t *>(p);
    return std::vector<uint8_t>(b, b + n);
}

// python3's struct.unpack of the bytes with the layout, its numbers on one line.
std::string unpack(const std::vector<uint8_t> &bytes, const char *layout)
{
    std::string hex;
    char two[3];
    for (uint8_t b : bytes) {
        std::snprintf(two, sizeof two, "%02x", b);
        hex += two;
    }
    int out[2];
    // Close-on-exec keeps these descriptors from leaking into the child. An empty result on
    // failure matches none of the expected lines, so the test fails instead of passing unchecked.
    if (pipe2(out, O_CLOEXEC) != 0) return "";
    TEST_SPAWN_IO io;
    io.out = out[1];
    const int pid = TEST_SPAWN({"python3", "-c",
                                std::string("import struct,sys; print(*struct.unpack('") + layout +
                                    "', bytes.fromhex(sys.argv[1])))",
                                hex},
                               io);
    // The parent must drop its own write end first. While that is open, read never reports end of
    // file and the loop below would hang.
    close(out[1]);
    std::string text;
    char buf[512];
    ssize_t n;
    while ((n = read(out[0], buf, sizeof buf)) > 0) text.append(buf, size_t(n));
    close(out[0]);
    // Reaps the child after the pipe is drained; waiting first could deadlock on a full pipe. The
    // guard matters because waitpid(-1) would wait for any child.
    if (pid > 0) waitpid(pid, nullptr, 0);
    return text;
}

}  // namespace

// The record's fields land where the event wants them: a long remark is
// cut to 99, only the record id is left of the header copy.
TEST_F(BaseHelpers, ARecordBecomesAnEvent)
{
    NTM_CURS *c = NTM_CURS_NEW(kPlaylistBase, kPlaylist, NTM_CURS_F_RAW, nullptr, nullptr, 0);
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(NTM_CURS_SELECTION_CREATE(c, 1, 1), 1);
    // 120 characters fit the table's 256-byte field, so the cut to 99 must come from the
    // conversion and not from storage.
    const std::string remark(120, 'r');
    std::vector<uint8_t> memo(1 + remark.size());
    memo[0] = uint8_t(remark.size());
    std::memcpy(memo.data() + 1, remark.data(), remark.size());
    NTM_CURS_FIELD_SET_EXTENDED(c, 1, T("MEMO"), 0, memo.data(), uint32_t(memo.size()), 0);
    // 7 is the length byte plus the six letters of "Opener".
    NTM_CURS_FIELD_SET_EXTENDED(c, 1, T("NAME"), 0, TEST_PSTR("Opener"), 7, 0);
    CPT start{10, 20, 30, 4, 9000};
    NTM_CURS_FIELD_SET_EXTENDED(c, 1, T("TCIN"), 0, &start, sizeof start, 0);
    const uint8_t schedule[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    NTM_CURS_FIELD_SET_EXTENDED(c, 1, T("SCHE"), 0, schedule, 8, 0);
    BASE_EVENT_DATA data{};
    data.clipId = 4711;
    data.order = 3;
    NTM_CURS_FIELD_SET_EXTENDED(c, 1, T("EVNT"), 0, &data, sizeof data, 0);

    BASE_EVENT e;
    // Fills the event with a pattern that is neither zero nor an expected value, so a field the
    // conversion leaves untouched shows up.
    std::memset(&e, 0xEE, sizeof e);
    BASE_RECORD_TO_EVENT(c, 0, &e, 1);
    EXPECT_EQ(e.memo[0], BASE_EVENT_MEMO_MAX);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(e.memo + 1), e.memo[0]), remark.substr(0, 99));
    EXPECT_EQ(STR_TEXT(e.name), "Opener");
    EXPECT_EQ(std::memcmp(&e.start, &start, sizeof start), 0);
    EXPECT_EQ(e.recordId, NTM_CURS_RECORD_GET_ID(c, 1, 0));
    // Without this, two ids of 0 would satisfy the comparison above.
    EXPECT_NE(e.recordId, 0u);
    EXPECT_EQ(std::memcmp(e.schedule, schedule, 8), 0);
    // The data was stored in host order and comes back the same, so this path swaps no bytes; that
    // is left to the SWIXEL functions.
    EXPECT_EQ(e.data.clipId, 4711u);
    EXPECT_EQ(e.data.order, 3u);
    NTM_CURS_DISPOSE(&c);
}

// The arrays follow the header in order; an empty one takes no room and
// gets no block; a message too short for its counts is refused.
TEST(BaseHelpersSetup, SetupMessagesUnpackIntoSixArrays)
{
    TEST_RESET_CORE();
    // One count is 0 and sits in the middle, so the arrays after it show whether an empty one
    // shifts the offsets.
    const std::array<uint32_t, BASE_PREFS_ARRAYS> counts = {2, 1, 0, 3, 1, 2};
    std::vector<uint8_t> m(BASE_PREFS_HEADER_SIZE);
    STR_C2P("Station 1", m.data());
    for (uint32_t i = 0; i < BASE_PREFS_ARRAYS; i++) {
        CORE_PUT_BE32(&m[BASE_PREFS_SLOTS + 8 * i], 0xDEADBEEFu);   // a sender's pointer means nothing here
        CORE_PUT_BE32(&m[BASE_PREFS_SLOTS + 8 * i + 4], counts[i]);
        // Array i holds bytes from i * 40 to i * 40 + 36. These ranges do not overlap (0 to 36, 40
        // to 76, up to 200 to 236), so data from the wrong array cannot compare equal.
        for (uint32_t n = 0; n < counts[i] * BASE_PREFS_ELEMENT_SIZE[i]; n++) m.push_back(uint8_t(i * 40 + n % 37));
    }
    uint8_t *rec = BASE_BUFF2PREFS(m.data(), uint32_t(m.size()));
    ASSERT_NE(rec, nullptr);
    // The returned block is just the header; the arrays are reached through its slots.
    EXPECT_EQ(MEM_GET_SIZE_PTR(rec), BASE_PREFS_HEADER_SIZE);
    EXPECT_EQ(STR_TEXT(rec), "Station 1");
    size_t at = BASE_PREFS_HEADER_SIZE;
    for (uint32_t i = 0; i < BASE_PREFS_ARRAYS; i++) {
        SCOPED_TRACE(i);
        // Starts at a wrong value, so the getter must write the count even when it returns null.
        uint32_t count = 99;
        const uint8_t *a = BASE_PREFS_ARRAY(rec, i, &count);
        const size_t bytes = size_t(counts[i]) * BASE_PREFS_ELEMENT_SIZE[i];
        EXPECT_EQ(count, a ? counts[i] : 0u);
        if (!counts[i]) {
            EXPECT_EQ(a, nullptr);
            // The sender's 0xDEADBEEF must have been replaced by 0, or the slot would look like a
            // block that exists.
            EXPECT_EQ(CORE_GET_BE32(rec + BASE_PREFS_SLOTS + 8 * i), 0u);
            continue;
        }
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(std::memcmp(a, m.data() + at, bytes), 0);
        at += bytes;
    }
    BASE_PREFS_DISPOSE(&rec);
    EXPECT_EQ(rec, nullptr);

    // The first cut loses a single byte of the last array. The second leaves the bare header,
    // whose counts still promise five arrays.
    for (const uint32_t cut : {1u, uint32_t(m.size() - BASE_PREFS_HEADER_SIZE)}) {
        EXPECT_EQ(BASE_BUFF2PREFS(m.data(), uint32_t(m.size() - cut)), nullptr);
        EXPECT_NE(TEST_FILED_MESSAGES().find("Playout set-up message too short"), std::string::npos);
    }
    CORE_PUT_BE32(&m[BASE_PREFS_SLOTS + 4], 0xFFFFFFFFu);   // a count whose bytes would wrap 32 bits
    EXPECT_EQ(BASE_BUFF2PREFS(m.data(), uint32_t(m.size())), nullptr);
}

// Each converter twice restores random bytes; once, the wire bytes read as
// python3's struct reads the layout.
TEST(BaseHelpersSetup, ConvertersMatchTheWireLayouts)
{
    // A fixed seed gives the same bytes on each run, so a failure can be repeated.
    std::mt19937 rng(131);
    auto twice = [&](auto rec, auto swixel) {
        auto *b = reinterpret_cast<uint8_t *>(&rec);
        for (size_t i = 0; i < sizeof rec; i++) b[i] = uint8_t(rng());
        const auto before = rec;
        swixel(&rec);
        // A converter that does nothing would also restore the bytes after two calls; this rules
        // it out.
        EXPECT_NE(std::memcmp(&before, &rec, sizeof rec), 0);
        swixel(&rec);
        EXPECT_EQ(std::memcmp(&before, &rec, sizeof rec), 0);
    };
    twice(BASE_EVENT{}, BASE_SWIXEL_EVENT);
    twice(BASE_EVENT_DATA{}, BASE_SWIXEL_BOB);
    twice(DEVMAN_CL_CMD{}, DEVMAN_CL_CMD_SWIXEL);
    twice(DEVMAN_CL_DEVICE{}, DEVMAN_CL_DEVICE_SWIXEL);
    twice(DEVMAN_CL_STATUS_MSG{}, DEVMAN_CL_STATUS_MSG_SWIXEL);
    twice(DEVMAN_CL_CAPTURE_MSG{}, DEVMAN_CL_CAPTURE_MSG_SWIXEL);
    twice(DEVMAN_CL_ENTRY{}, DEVMAN_CL_ENTRY_SWIXEL);

    DEVMAN_CL_CMD c;
    DEVMAN_CL_CMD_INIT(&c, 0x01020304u);
    c.deviceId = 0x80000007u;
    c.captureId = 101;
    c.command = 0x8037;
    c.dataSize = 12;
    c.param[0] = 1;
    c.param[3] = 0xFFFFFFFEu;
    c.result = 0x7F000001u;
    c.context = 5;
    c.hook = 6;
    DEVMAN_CL_CMD_SWIXEL(&c);
    // In the layout, > means big-endian without padding and x skips a byte. Values with the top
    // bit set expose a wrong sign or width: 0x80000007 must print as 2147483655 and 0x8037 as
    // 32823. struct.unpack also demands an exact length, so the record's size is checked too.
    EXPECT_EQ(unpack(bytesOf(&c, sizeof c), ">8xIII16xH2xI16x4I76xII4xI4x"),
              "2147483655 101 16909060 32823 12 1 0 0 4294967294 2130706433 5 6\n");

    BASE_EVENT_DATA d{};
    d.clipId = 0x80000001u;
    // Setting the last of the 16 entries shows that the swap covers the array to its end: 15
    // zeros, then 16909060.
    d.playout[15] = 0x01020304u;
    d.flags = 0x8002;
    d.state = 11;
    d.order = 77;
    d.duration.frameCount = 250;
    d.outAdd = -3;
    BASE_SWIXEL_BOB(&d);
    std::string want = "2147483649 0";
    for (int i = 0; i < 15; i++) want += " 0";
    want += " 16909060 0 32770 0 11 0 0 77 0 0 0 0 0 250 0 0 0 0 -3\n";
    EXPECT_EQ(unpack(bytesOf(&d, sizeof d), ">II20x16IIHHHHH2xI4x4x4xBBBBH6xIii16xii52xi36x"), want);

    BASE_EVENT e{};
    e.start = CPT{1, 2, 3, 4, -2};
    e.recordId = 0xA0000009u;
    BASE_SWIXEL_EVENT(&e);
    // The embedded 264 bytes of event data are skipped here, as their layout is checked above. The
    // total is 132 + 4 + 4 + 4 + 8 + 264 + 8 = 424 bytes.
    EXPECT_EQ(unpack(bytesOf(&e, sizeof e), ">132xBBBBiI8x264x8x"), "1 2 3 4 -2 2684354569\n");
}
