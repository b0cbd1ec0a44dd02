// The import's own arithmetic: an item's duration whichever way its points
// lie, and a tape container's barcode bytes.
#include <cstring>
#include <string>
#include <vector>

#include "content/comhooks.h"
#include "content/comimport.h"
#include "core/smpte.h"
#include "support/support.h"

namespace comimport_test {

// Both tests call the import's functions directly on local data; the fixture only resets the core
// around them and fixes the frame rate.
struct ImportSums : ::testing::Test {
    void SetUp() override
    {
        TEST_RESET_CORE();
        // The wanted values depend on this rate: 00:59:59:24 to 01:00:00:01 is 2 frames at 25 per
        // second, but would be 7 at 30.
        SMPTE_SET_FORMAT(SMPTE_F_25);
    }
    void TearDown() override { TEST_RESET_CORE(); }
};

TEST_F(ImportSums, DurationIsTheDistanceBetweenThePointsEitherWay)
{
    struct Case {
        const char *what;
        SMPTERec in, out, want;
    };
    const Case cases[] = {
        {"ten seconds", {10, 0, 0, 0}, {10, 0, 10, 0}, {0, 0, 10, 0}},
        {"out before in", {10, 0, 10, 0}, {10, 0, 0, 0}, {0, 0, 10, 0}},
        {"across the hour", {0, 59, 59, 24}, {1, 0, 0, 1}, {0, 0, 0, 2}},
        {"hours, out first", {12, 30, 0, 5}, {1, 15, 20, 10}, {11, 14, 39, 20}},
        {"nothing", {3, 0, 0, 0}, {3, 0, 0, 0}, {0, 0, 0, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        KELDCOM_IMPORT_ITEM it{};
        it.in = c.in;
        it.out = c.out;
        const CPD d = _KELDCOM_IMPORT_ITEMDURATION(&it);
        EXPECT_EQ((std::vector<int>{d.hours, d.minutes, d.seconds, d.frames}),
                  (std::vector<int>{c.want.hours, c.want.minutes, c.want.seconds, c.want.frames}));
        // The distance comes back in the clock fields alone; even with out before in, no day is
        // counted.
        EXPECT_EQ(d.days, 0);
        EXPECT_EQ(d.frameCount, 0u);
    }
}

TEST_F(ImportSums, BarcodePadsTheNameToTwentyFourAndCountsTheTail)
{
    // "TAPE 7": six characters, 18 blanks, 10 zero bytes: 34.
    std::vector<uint8_t> want(KELDCOM_BARCODE_SIZE, 0);
    want[5] = 1;
    want[6] = 34;
    memcpy(want.data() + 7, "TAPE 7                  ", 24);
    // The 0xEE fill exposes any byte the call leaves unwritten.
    std::vector<uint8_t> got(KELDCOM_BARCODE_SIZE, 0xEE);
    _KELDCOM_IMPORT_BARCODE(TEST_PSTR("TAPE 7"), got.data());
    EXPECT_EQ(got, want);

    struct Case {
        std::string name;
        uint8_t count;
    };
    // 24 is the edge: up to there the count stays 34, beyond it each character adds one, so 63
    // gives 73.
    const Case cases[] = {{"", 34}, {std::string(24, 'x'), 34}, {std::string(25, 'x'), 35}, {std::string(63, 'x'), 73}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name.size());
        // The buffer still holds the previous name, which must be overwritten completely.
        _KELDCOM_IMPORT_BARCODE(TEST_PSTR(c.name.c_str()), got.data());
        EXPECT_EQ(got[6], c.count);
        const std::string data(reinterpret_cast<const char *>(got.data() + 7), c.count - 10u);
        EXPECT_EQ(data, c.name + std::string(c.count - 10u - c.name.size(), ' '));
        // From the end of the padded name, byte 70 for 63 characters, everything to the buffer's
        // end must be zero.
        EXPECT_EQ(std::vector<uint8_t>(got.begin() + 7 + c.count - 10, got.end()),
                  std::vector<uint8_t>(KELDCOM_BARCODE_SIZE - 7 - c.count + 10, 0));
    }
}

}  // namespace comimport_test
