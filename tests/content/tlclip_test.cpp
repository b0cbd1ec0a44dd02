// The timeline clipboard block as a reader meets it: a block holds together
// only when its count of entries fills it exactly, and the header's times
// come back as they went in.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "content/tlclip.h"
#include "core/byteorder.h"

namespace tlclip_test {

using Bytes = std::vector<uint8_t>;

// A block of count (as written) and entries of (code, image bytes).
Bytes block(uint32_t count, const std::vector<std::pair<uint32_t, uint32_t>> &entries)
{
    KELD_COM_TL_CLIP_HEAD head;
    head.count = count;
    Bytes b(KELD_COM_TL_CLIP_HEADER_SIZE);
    KELD_COM_TL_CLIP_HEAD_PUT(&head, b.data());
    for (const auto &[code, size] : entries) {
        const size_t at = b.size();
        // The offset is kept rather than a pointer, because resize may move the bytes. The new
        // room is filled with 0xA5 and its first four bytes are then overwritten by the code, so
        // the image bytes stay nonzero filler.
        b.resize(at + 4 + size, 0xA5);
        CORE_PUT_BE32(b.data() + at, code);
    }
    return b;
}

TEST(TlClip, ABlockHoldsTogetherOnlyWhenItsEntriesFillIt)
{
    constexpr uint32_t M = KELD_COM_TL_CLIP_TLTM, C = KELD_COM_TL_CLIP_TLTC;
    constexpr uint32_t m = KELD_COM_TL_CLIP_TLTM_SIZE, c = KELD_COM_TL_CLIP_TLTC_SIZE;
    struct Case {
        const char *what;
        Bytes b;
        int32_t ok;
    };
    // Taking one byte off a block without entries leaves it at header size minus 1.
    Bytes shortHeader = block(0, {});
    shortHeader.pop_back();
    Bytes cut = block(2, {{M, m}, {C, c}});
    cut.pop_back();
    Bytes trailing = block(2, {{M, m}, {C, c}});
    trailing.push_back(0);
    // The rows alter one thing at a time: the length, the count or an entry's code. The last row
    // works because the code alone decides how many bytes an entry takes; it needs the two image
    // sizes to differ.
    const Case cases[] = {
        {"empty", block(0, {}), 1},
        {"one short of a header", shortHeader, 0},
        {"a source and its content", block(2, {{M, m}, {C, c}}), 1},
        {"the last entry one byte short", cut, 0},
        {"a byte after the last entry", trailing, 0},
        {"fewer entries than counted", block(3, {{M, m}, {C, c}}), 0},
        {"a count that would run forever", block(0xFFFFFFFFu, {{M, m}}), 0},
        {"an entry of no table", block(1, {{CP_FOURCC("XXXX"), m}}), 0},
        {"a code of the other table with this one's size", block(1, {{C, m}}), 0},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        EXPECT_EQ(KELD_COM_TL_CLIP_CHECK(k.b.data(), uint32_t(k.b.size())), k.ok);
    }
    // The walk stops at the end and hands each image in turn.
    const Bytes b = block(2, {{M, m}, {C, c}});
    // The position is the caller's to keep: it starts just behind the header, and each call that
    // answers 1 moves it past one code and image, until it equals the block's size.
    uint32_t at = KELD_COM_TL_CLIP_HEADER_SIZE, code = 0;
    const uint8_t *image = nullptr;
    ASSERT_EQ(KELD_COM_TL_CLIP_ENTRY_NEXT(b.data(), uint32_t(b.size()), &at, &code, &image), 1);
    EXPECT_EQ(code, M);
    // The image is handed out as a pointer into the block, behind the four code bytes, so it is
    // valid only as long as the block's bytes stay where they are.
    EXPECT_EQ(image, b.data() + KELD_COM_TL_CLIP_HEADER_SIZE + 4);
    ASSERT_EQ(KELD_COM_TL_CLIP_ENTRY_NEXT(b.data(), uint32_t(b.size()), &at, &code, &image), 1);
    EXPECT_EQ(code, C);
    EXPECT_EQ(at, b.size());
    EXPECT_EQ(KELD_COM_TL_CLIP_ENTRY_NEXT(b.data(), uint32_t(b.size()), &at, &code, &image), 0);
}

TEST(TlClip, TheHeadersTimesGoBigEndianAndComeBack)
{
    KELD_COM_TL_CLIP_HEAD head;
    // Nearly every byte set here has its own value, so a swapped or shifted one shows in the
    // comparison: 0x0102 days must come out as 1, 2.
    head.count = 0x01020304;
    head.referenceStart = {1, 2, 3, 4, 0x00112233};
    head.hasReferenceStart = 1;
    // Only three of the duration's fields are set; the bytes of the others are expected as zero.
    head.rangeDuration.frames = 5;
    head.rangeDuration.days = 0x0102;
    head.rangeDuration.frameCount = 0x0A0B0C0D;
    head.hasRangeDuration = 1;
    uint8_t out[KELD_COM_TL_CLIP_HEADER_SIZE];
    KELD_COM_TL_CLIP_HEAD_PUT(&head, out);
    const uint8_t want[KELD_COM_TL_CLIP_HEADER_SIZE] = {
        1, 2, 3, 4,                                  // count
        1, 2, 3, 4, 0x00, 0x11, 0x22, 0x33, 1, 0, 0, 0,   // start, present
        5, 0, 0, 0, 1, 2, 0, 0, 0, 0, 0, 0, 0x0A, 0x0B, 0x0C, 0x0D, 1, 0, 0, 0};   // duration, present
    // The comparison takes in the three zero bytes after each present flag, not just the fields.
    EXPECT_EQ(memcmp(out, want, sizeof want), 0);
    KELD_COM_TL_CLIP_HEAD back;
    ASSERT_EQ(KELD_COM_TL_CLIP_HEAD_GET(out, sizeof out, &back), 1);
    EXPECT_EQ(back.count, head.count);
    EXPECT_EQ(memcmp(&back.referenceStart, &head.referenceStart, sizeof(CPT)), 0);
    EXPECT_EQ(memcmp(&back.rangeDuration, &head.rangeDuration, sizeof(CPD)), 0);
    // Not present: written zero, read as absent.
    head.hasReferenceStart = head.hasRangeDuration = 0;
    KELD_COM_TL_CLIP_HEAD_PUT(&head, out);
    // The start and duration still hold their values here, so the zeros show that the flags alone
    // decide what is written. The first four bytes are skipped because the count is still
    // 0x01020304.
    EXPECT_EQ(std::count(out + 4, out + KELD_COM_TL_CLIP_HEADER_SIZE, 0), KELD_COM_TL_CLIP_HEADER_SIZE - 4);
    ASSERT_EQ(KELD_COM_TL_CLIP_HEAD_GET(out, sizeof out, &back), 1);
    // The same struct held both flags as 1 after the first read, so a sum of 0 also shows that
    // reading overwrites them.
    EXPECT_EQ(back.hasReferenceStart + back.hasRangeDuration, 0);
    EXPECT_EQ(KELD_COM_TL_CLIP_HEAD_GET(out, KELD_COM_TL_CLIP_HEADER_SIZE - 1, &back), 0);
}

}  // namespace tlclip_test
