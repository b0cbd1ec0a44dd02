// Run-length and Huffman packers (wire formats: golden files both ways),
// their answers to corrupt and unsuitable data, and the scrambler.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "keld_paths.h"
#include "core/memory.h"
#include "core/message.h"
#include "core/packers.h"
#include "support/support.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes repeat(uint8_t b, size_t n) { return Bytes(n, b); }
Bytes cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes &p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}
Bytes runsOf4(int n)
{
    Bytes out;
    for (int i = 1; i <= n; i++) out.insert(out.end(), 4, uint8_t(i));
    return out;
}
Bytes text(const char *s) { return Bytes(s, s + strlen(s)); }
Bytes blockBytes(const void *p, uint32_t n)
{
    const auto *b = static_cast<const uint8_t *>(p);
    return Bytes(b, b + n);
}

// A paragraph of English: skewed byte frequencies, the usual packet body.
Bytes prose(size_t n)
{
    static const char kText[] =
        "The clip was recorded on the second channel and moved to the archive "
        "after the evening news; the editor trimmed its first seconds, added a "
        "title and sent it back to the playout server for the late bulletin. ";
    Bytes out;
    while (out.size() < n) out.push_back(uint8_t(kText[out.size() % (sizeof kText - 1)]));
    return out;
}

// Compares with tests/data/core/<name>; GOLDEN_REGEN=1 rewrites the file.
void expectGolden(const std::string &name, const Bytes &got)
{
    const std::string ref = std::string(TEST_DATA_DIR) + "/core/" + name;
    if (std::getenv("GOLDEN_REGEN")) TEST_WRITE_FILE(ref, got);
    const Bytes want = TEST_READ_FILE(ref);
    ASSERT_EQ(want.size(), got.size()) << ref;
    const auto d = std::mismatch(want.begin(), want.end(), got.begin()).first;
    EXPECT_EQ(d, want.end()) << ref << ": first difference at byte " << (d - want.begin());
}

// Hand-made 'hUFf' streams: LSB-first bits, padded to the size rule.
struct StreamBuilder {
    Bytes bytes;
    uint64_t bits = 0;
    void put(uint64_t v, uint32_t n)
    {
        for (uint32_t i = 0; i < n; i++, bits++) {
            if (bits % 8 == 0) bytes.push_back(0);
            if ((v >> i) & 1) bytes.back() |= uint8_t(1u << (bits % 8));
        }
    }
    void head(uint32_t unpacked, std::initializer_list<std::array<uint32_t, 3>> table)
    {
        put(0x68554666, 32);
        put(unpacked, 32);
        put(uint32_t(table.size() - 1), 8);
        for (const auto &e : table) {
            put(e[0], 8);
            put(e[1], 8);
            put(e[2], e[1]);
        }
    }
};

struct Block {   // a pointer block that frees itself
    void *p = nullptr;
    uint32_t n = 0;
    ~Block() { MEM_DISPOSE_PTR(&p); }
};

}  // namespace

/* ---- run-length --------------------------------------------------------- */

// Each fixture shows one rule of the item stream; the file is the block.
TEST(PackersRle, GoldenBlocksBothWays)
{
    Bytes counting;
    for (int i = 0; i < 256; i++) counting.push_back(uint8_t(i));
    const struct {
        const char *file;
        Bytes in;
    } cases[] = {
        {"rle_run100.bin", repeat(0x41, 100)},                    // one run item: 15 bytes
        {"rle_run300.bin", repeat(0x00, 300)},                    // runs of 255 and 45
        {"rle_pair_in_literal.bin",                               // "kk" closes the literal
         cat({text("abcde"), text("kk"), text("fgh"), repeat('z', 40)})},
        {"rle_literal255.bin", cat({counting, repeat(0x7F, 300)})},   // literal closes at 255
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file);
        Block packed;
        ASSERT_EQ(MEM_RLE_ENCODE(c.in.data(), uint32_t(c.in.size()), &packed.p, &packed.n), MEM_PACK_OK);
        EXPECT_EQ(MEM_GET_SIZE_PTR(packed.p), packed.n);
        expectGolden(c.file, blockBytes(packed.p, packed.n));

        const Bytes stored = TEST_READ_FILE(std::string(TEST_DATA_DIR) + "/core/" + c.file);
        Block out;
        ASSERT_EQ(MEM_RLE_DECODE(stored.data(), uint32_t(stored.size()), &out.p, &out.n), MEM_PACK_OK);
        EXPECT_EQ(blockBytes(out.p, out.n), c.in);
    }
}

TEST(PackersRle, DataThatDoesNotShrinkIsNotPacked)
{
    Bytes distinct;
    for (int i = 0; i < 40; i++) distinct.push_back(uint8_t(i * 7));
    const struct {
        const char *what;
        Bytes in;
    } cases[] = {
        {"19 bytes", repeat(1, 19)},
        {"20 distinct bytes", Bytes(distinct.begin(), distinct.begin() + 20)},
        {"11 runs of 4: one byte longer than the data", runsOf4(11)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        void *out = reinterpret_cast<void *>(1);   // cleared first
        uint32_t n = 99;
        EXPECT_EQ(MEM_RLE_ENCODE(c.in.data(), uint32_t(c.in.size()), &out, &n), MEM_PACK_NOT_PACKED);
        EXPECT_EQ(out, nullptr);
        EXPECT_EQ(n, 0u);
    }
    void *out = nullptr;
    EXPECT_EQ(MEM_RLE_ENCODE(nullptr, 100, &out, nullptr), MEM_PACK_NOT_PACKED);
    // 12 runs of 4 pack into exactly as many bytes; 20 equal bytes are the
    // shortest input that packs.
    const Bytes even = runsOf4(12), twenty = repeat(9, 20);
    Block b, t;
    EXPECT_EQ(MEM_RLE_ENCODE(even.data(), 48, &b.p, &b.n), MEM_PACK_OK);
    EXPECT_EQ(b.n, 48u);
    EXPECT_EQ(MEM_RLE_ENCODE(twenty.data(), 20, &t.p, &t.n), MEM_PACK_OK);
    EXPECT_EQ(t.n, 15u);
}

// The item stream written one byte at a time, as the format reads: a run
// where the next byte repeats, else a literal byte; empty when it would
// not be smaller than the data.
Bytes plainItems(const Bytes &in)
{
    Bytes items;
    size_t literal = 0;   // index of the open literal's count + 1, 0 when none
    for (size_t pos = 0; pos < in.size() && items.size() + 12 <= in.size();) {
        size_t run = 1;
        while (run < 255 && pos + run < in.size() && in[pos + run] == in[pos]) run++;
        if (run >= 2) {
            items.insert(items.end(), {1, uint8_t(run), in[pos]});
            pos += run;
            literal = 0;
            continue;
        }
        if (!literal) {
            items.insert(items.end(), {2, 0});
            literal = items.size();
        }
        items.push_back(in[pos++]);
        if (++items[literal - 1] == 255) literal = 0;
    }
    return items.size() + 12 <= in.size() ? items : Bytes{};
}

// Records as answers carry them (mostly zeros, short texts and numbers),
// noise, and data whose items end right at the limit: the packer's items
// are the plain ones, byte for byte.
TEST(PackersRle, ItemsAreThoseOfTheFormatWrittenByteByByte)
{
    std::mt19937 rng(7);
    std::vector<Bytes> inputs;
    for (size_t n : {20u, 21u, 47u, 48u, 49u, 300u, 1024u, 70000u}) {
        Bytes record(n, 0);
        for (size_t at = 0; at < n; at += 1 + rng() % 97) {
            const size_t len = std::min<size_t>(n - at, rng() % 24);
            for (size_t i = 0; i < len; i++) record[at + i] = uint8_t(rng() % 4 ? 'a' + rng() % 26 : 0);
        }
        inputs.push_back(record);
        Bytes noise(n);
        for (uint8_t &b : noise) b = uint8_t(rng() % 3 ? rng() : 0x55);
        inputs.push_back(noise);
    }
    Bytes counting;   // literals only, 255 to an item, then one run at the end
    for (int i = 0; i < 600; i++) counting.push_back(uint8_t(i * 7 + (i / 256)));
    for (size_t tail = 0; tail < 30; tail++) {
        Bytes b = counting;
        b.insert(b.end(), tail, 0xEE);
        inputs.push_back(b);
    }
    for (int pairs = 1; pairs < 40; pairs++) {   // literals and pairs near the limit
        Bytes b = prose(100);
        for (int i = 0; i < pairs; i++) b.insert(b.end(), 2, uint8_t(i));
        inputs.push_back(b);
    }
    for (int i = 0; i < 300; i++) {   // runs and literals of up to 300 bytes, across every word of the packer's bits
        Bytes b;
        while (b.size() < 2000) {
            b.insert(b.end(), 1 + rng() % 300, uint8_t(rng() % 4));
            for (uint32_t n = rng() % 300; n > 0; n--) b.push_back(uint8_t(b.size() * 3 + n));
        }
        b.resize(2000 - rng() % 100);
        inputs.push_back(b);
    }
    for (int i = 0; i < 3000; i++) {   // short data of few letters: runs, pairs and literals at every place
        Bytes b(20 + rng() % 60);
        const uint32_t letters = 2 + rng() % 6;
        for (uint8_t &c : b) c = uint8_t(rng() % 3 ? 0 : 1 + rng() % letters);
        inputs.push_back(b);
    }
    for (const Bytes &in : inputs) {
        SCOPED_TRACE(in.size());
        const Bytes want = plainItems(in);
        Block packed;
        const int32_t rc = MEM_RLE_ENCODE(in.data(), uint32_t(in.size()), &packed.p, &packed.n);
        if (want.empty()) {
            EXPECT_EQ(rc, MEM_PACK_NOT_PACKED);
            continue;
        }
        ASSERT_EQ(rc, MEM_PACK_OK);
        ASSERT_EQ(packed.n, want.size() + 12);
        EXPECT_EQ(blockBytes(static_cast<uint8_t *>(packed.p) + 12, uint32_t(want.size())), want);
    }
}

// Records packed in pieces (each record's middle apart, the bytes between
// them when they are put together, then the block around it all) make the
// block the whole packs into, or are not packed when the whole is not.
TEST(PackersRle, PackingInPiecesMakesTheWholesBlock)
{
    std::mt19937 rng(11);
    auto items = [](const uint8_t *bytes, uint32_t n) {
        Bytes out(MEM_RLE_ITEMS_ROOM(n));
        out.resize(MEM_RLE_ITEMS(bytes, n, out.data()));
        return out;
    };
    for (int round = 0; round < 400; round++) {
        SCOPED_TRACE(round);
        const uint32_t size = 8 + rng() % 300, count = 1 + rng() % 40;
        Bytes whole(20 + rng() % 3, uint8_t(rng() % 2));   // a head that may run into the first record
        for (uint32_t i = 0; i < count; i++) {
            Bytes record(size, round % 5 ? 0 : uint8_t(rng()));
            for (uint32_t at = 0; at < size; at += 1 + rng() % 40) {
                const uint32_t len = std::min<uint32_t>(size - at, rng() % 12);
                for (uint32_t k = 0; k < len; k++) record[at + k] = uint8_t(round % 7 ? 'a' + rng() % 4 : rng());
            }
            whole.insert(whole.end(), record.begin(), record.end());
        }
        // The items from the first record's first split point to the last one's last.
        Bytes stream;
        uint32_t from = 0, to = 0;
        bool started = false;
        for (uint32_t i = 0; i < count; i++) {
            const uint32_t at = uint32_t(whole.size()) - (count - i) * size;
            uint32_t a, b;
            if (!MEM_RLE_SPLITS(whole.data() + at, size, &a, &b)) continue;
            if (!started) from = at + a;
            else if (at + a > to) {
                const Bytes gap = items(whole.data() + to, at + a - to);
                stream.insert(stream.end(), gap.begin(), gap.end());
            }
            started = true;
            const Bytes middle = items(whole.data() + at + a, b - a);
            stream.insert(stream.end(), middle.begin(), middle.end());
            to = at + b;
        }
        Block want, got;
        const int32_t rc = MEM_RLE_ENCODE(whole.data(), uint32_t(whole.size()), &want.p, &want.n);
        ASSERT_EQ(MEM_RLE_ENCODE_AROUND(whole.data(), uint32_t(whole.size()), from, to, stream.data(),
                                        uint32_t(stream.size()), &got.p, &got.n),
                  rc);
        EXPECT_EQ(blockBytes(got.p, got.n), blockBytes(want.p, want.n));
    }
    uint32_t a = 0, b = 0;
    const Bytes one = cat({text("ab"), repeat('c', 5)});   // a single split point
    EXPECT_EQ(MEM_RLE_SPLITS(one.data(), uint32_t(one.size()), &a, &b), 0);
    const Bytes two = cat({text("ab"), repeat('c', 5), text("d"), repeat('e', 3)});
    ASSERT_EQ(MEM_RLE_SPLITS(two.data(), uint32_t(two.size()), &a, &b), 1);
    EXPECT_EQ(a, 2u);
    EXPECT_EQ(b, 8u);
}

// Every way a peer's block can be wrong; nothing is read or written past a
// block, and no length from the block is trusted before it is checked.
TEST(PackersRle, DecoderRejectsBadBlocks)
{
    auto head = [](uint32_t unpacked, uint32_t packed) {
        return Bytes{'R', 'L', 'E', 'C', uint8_t(unpacked >> 24), uint8_t(unpacked >> 16), uint8_t(unpacked >> 8),
                     uint8_t(unpacked), uint8_t(packed >> 24), uint8_t(packed >> 16), uint8_t(packed >> 8),
                     uint8_t(packed)};
    };
    const struct {
        const char *what;
        Bytes in;
        uint32_t limit;
        int32_t rc;
    } cases[] = {
        {"good block", cat({head(5, 7), {1, 3, 'x', 2, 2}, text("yz")}), 0, MEM_PACK_OK},
        {"trailing bytes past the items", cat({head(3, 3), {1, 3, 'x', 0xEE}}), 0, MEM_PACK_OK},
        {"not RLEC", cat({text("RLED"), head(5, 5)}), 0, MEM_PACK_NOT_PACKED},
        {"three bytes", text("RLE"), 0, MEM_PACK_NOT_PACKED},
        {"header cut", Bytes{'R', 'L', 'E', 'C', 0, 0, 0, 5}, 0, MEM_PACK_CORRUPT},
        {"item type 3", cat({head(5, 3), {3, 5, 'x'}}), 0, MEM_PACK_CORRUPT},
        {"run past the unpacked length", cat({head(5, 3), {1, 6, 'x'}}), 0, MEM_PACK_CORRUPT},
        {"literal past the unpacked length", cat({head(2, 5), {2, 3}, text("abc")}), 0, MEM_PACK_CORRUPT},
        {"literal past the items", cat({head(5, 4), {2, 5}, text("ab")}), 0, MEM_PACK_CORRUPT},
        {"run without its value", cat({head(5, 2), {1, 5}}), 0, MEM_PACK_CORRUPT},
        {"packed length past the block", cat({head(3, 300), {1, 3, 'x'}}), 0, MEM_PACK_CORRUPT},
        {"packed length that wraps", cat({head(3, 0xFFFFFFF8), {1, 3, 'x'}}), 0, MEM_PACK_CORRUPT},
        {"items leave the output short", cat({head(9, 3), {1, 3, 'x'}}), 0, MEM_PACK_CORRUPT},
        {"4 GB from three item bytes", cat({head(0xFFFFFFFF, 3), {1, 255, 'x'}}), 0, MEM_PACK_CORRUPT},
        {"over the caller's limit", cat({head(5, 7), {1, 3, 'x', 2, 2}, text("yz")}), 4, MEM_PACK_CORRUPT},
        {"at the caller's limit", cat({head(5, 7), {1, 3, 'x', 2, 2}, text("yz")}), 5, MEM_PACK_OK},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const uint32_t before = CP_CORE_MESSAGE_PENDING();
        // An exact-size copy, so that ASan sees any read past the block.
        Block in;
        in.p = MEM_COPY_MEM(c.in.data(), uint32_t(c.in.size()), 1);
        void *out = nullptr;
        uint32_t n = 77;
        EXPECT_EQ(MEM_RLE_DECODE(in.p, uint32_t(c.in.size()), &out, &n, c.limit), c.rc);
        EXPECT_EQ(CP_CORE_MESSAGE_PENDING() - before, c.rc == MEM_PACK_CORRUPT ? 1u : 0u);
        if (c.rc == MEM_PACK_OK) {
            EXPECT_EQ(n, MEM_GET_SIZE_PTR(out));
            EXPECT_EQ(blockBytes(out, 3), text("xxx"));
        } else {
            EXPECT_EQ(out, nullptr);
            EXPECT_EQ(n, 0u);
        }
        MEM_DISPOSE_PTR(&out);
    }
    void *out = nullptr;
    EXPECT_EQ(MEM_RLE_DECODE(nullptr, 20, &out, nullptr), MEM_PACK_NO_MEMORY);
}

TEST(PackersRle, DecodesIntoTheCallersBlockWhenItFits)
{
    const Bytes in = prose(600);
    Block packed;
    ASSERT_EQ(MEM_RLE_ENCODE(cat({in, repeat(' ', 100)}).data(), 700, &packed.p, &packed.n), MEM_PACK_OK);

    void *mine = MEM_NEW_PTR(700, 5);
    void *const where = mine;
    uint32_t n = 0;
    ASSERT_EQ(MEM_RLE_DECODE(packed.p, packed.n, &mine, &n), MEM_PACK_OK);
    EXPECT_EQ(mine, where);
    EXPECT_EQ(n, 700u);
    EXPECT_EQ(blockBytes(mine, 600), in);
    MEM_DISPOSE_PTR(&mine);

    // Too small: the output would run past it; it is dropped like any output
    // of a corrupt block.
    mine = MEM_NEW_PTR(699, 5);
    EXPECT_EQ(MEM_RLE_DECODE(packed.p, packed.n, &mine, &n), MEM_PACK_CORRUPT);
    EXPECT_EQ(mine, nullptr);
}

/* ---- Huffman ------------------------------------------------------------ */

// 40 'a', 20 'b', 20 'c' and one 'z' (escaped). Worked by hand: codes
// a = 1 (1 bit), b = 2 (2 bits), c = 0 (3 bits), escape = 4 (3 bits);
// 296 bits, 37 bytes by the size rule.
static Bytes hufSmall()
{
    Bytes in;
    for (int i = 0; i < 20; i++) {
        in.insert(in.end(), {'a', 'b', 'a', 'c'});
        if (i == 9) in.push_back('z');
    }
    return in;
}

TEST(PackersHuffman, GoldenStreamsBothWays)
{
    const struct {
        const char *file;
        Bytes in;
    } cases[] = {
        {"huf_small.bin", hufSmall()},
        {"huf_prose.bin", prose(1005)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file);
        Block packed;
        ASSERT_EQ(MEM_HUF_ENCODE(c.in.data(), uint32_t(c.in.size()), &packed.p, &packed.n), MEM_PACK_OK);
        EXPECT_EQ(MEM_GET_SIZE_PTR(packed.p), (packed.n + 3) & ~3u);
        expectGolden(c.file, blockBytes(packed.p, packed.n));

        const Bytes stored = TEST_READ_FILE(std::string(TEST_DATA_DIR) + "/core/" + c.file);
        Block in;
        in.p = MEM_COPY_MEM(stored.data(), uint32_t(stored.size()), 1);
        Block out;
        ASSERT_EQ(MEM_HUF_DECODE(in.p, uint32_t(stored.size()), &out.p, &out.n), MEM_PACK_OK);
        EXPECT_EQ(blockBytes(out.p, out.n), c.in);
    }
    EXPECT_EQ(TEST_READ_FILE(std::string(TEST_DATA_DIR) + "/core/huf_small.bin").size(), 37u);
}

// Which data pack: only streams whose bit count modulo 32 is 0 to 8 meet
// the size rule, so packed lengths are 0 or 1 modulo 4; whatever packs
// comes back unchanged.
TEST(PackersHuffman, RoundTripsAndSizeRule)
{
    std::mt19937 rng(7);
    Bytes random(5000);
    for (auto &b : random) b = uint8_t(rng());
    Bytes all256;
    for (int i = 0; i < 256 * 3; i++) all256.push_back(uint8_t(i));
    Bytes skewed;
    for (int i = 0; i < 4000; i++) skewed.push_back(uint8_t(std::min<int>(std::geometric_distribution<int>(0.3)(rng), 40)));

    const struct {
        const char *what;
        Bytes in;
        int32_t rc;   // -1: 1 or 2 by the size rule
    } cases[] = {
        {"one byte", Bytes{'q'}, MEM_PACK_NOT_PACKED},
        {"every value 3 times: all escaped", all256, MEM_PACK_NOT_PACKED},
        {"random", random, MEM_PACK_NOT_PACKED},
        {"39 zero bytes: would read back as escapes", repeat(0, 39), MEM_PACK_NOT_PACKED},
        {"39 'x': one-entry table", repeat('x', 39), MEM_PACK_OK},
        {"skewed", skewed, -1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Block packed;
        const int32_t rc = MEM_HUF_ENCODE(c.in.data(), uint32_t(c.in.size()), &packed.p, &packed.n);
        if (c.rc >= 0) {
            EXPECT_EQ(rc, c.rc);
        }
        if (rc != MEM_PACK_OK) {
            EXPECT_EQ(packed.p, nullptr);
            continue;
        }
        Block out;
        ASSERT_EQ(MEM_HUF_DECODE(packed.p, packed.n, &out.p, &out.n), MEM_PACK_OK);
        EXPECT_EQ(blockBytes(out.p, out.n), c.in);
    }

    // Prefixes of a text: about 9 in 32 lengths meet the size rule.
    int packedCount = 0;
    for (uint32_t len = 300; len < 428; len++) {
        const Bytes in = prose(len);
        Block packed;
        const int32_t rc = MEM_HUF_ENCODE(in.data(), len, &packed.p, &packed.n);
        ASSERT_TRUE(rc == MEM_PACK_OK || rc == MEM_PACK_NOT_PACKED);
        if (rc != MEM_PACK_OK) continue;
        packedCount++;
        EXPECT_LT(packed.n, len);
        EXPECT_LE(packed.n % 4, 1u) << len;
        Block out;
        ASSERT_EQ(MEM_HUF_DECODE(packed.p, packed.n, &out.p, &out.n), MEM_PACK_OK) << len;
        EXPECT_EQ(blockBytes(out.p, out.n), in) << len;
    }
    EXPECT_GT(packedCount, 20);
    EXPECT_LT(packedCount, 60);
}

// Forced packing writes a stream for data the default leaves alone (noise
// that grows, sizes off the size rule, a table of byte 0 alone) and the
// unchanged decoder reads every one back; where the default packs, forcing
// gives the same bytes.
TEST(PackersHuffman, ForcedPackingWritesEveryStreamTheDecoderReads)
{
    std::mt19937 rng(11);
    auto noise = [&](size_t n) {
        Bytes b(n);
        for (auto &v : b) v = uint8_t(rng());
        return b;
    };
    Bytes all256;
    for (int i = 0; i < 256 * 3; i++) all256.push_back(uint8_t(i));
    std::vector<std::pair<std::string, Bytes>> cases = {
        {"one byte", Bytes{'q'}},
        {"one zero byte", Bytes{0}},
        {"39 zero bytes", repeat(0, 39)},
        {"every value 3 times: all escaped", all256},
        {"39 'x'", repeat('x', 39)},
    };
    // Noise of every byte value at many lengths: every residue of the bit
    // count modulo 32 turns up, with full 256-entry tables among them.
    for (size_t n = 4000; n < 4040; n++) cases.push_back({"noise " + std::to_string(n), noise(n)});
    for (uint32_t len = 300; len < 340; len++) cases.push_back({"prose " + std::to_string(len), prose(len)});

    for (const auto &[what, in] : cases) {
        SCOPED_TRACE(what);
        Block forced;
        ASSERT_EQ(MEM_HUF_ENCODE(in.data(), uint32_t(in.size()), &forced.p, &forced.n, MEM_HUF_FORCE), MEM_PACK_OK);
        Block out;
        ASSERT_EQ(MEM_HUF_DECODE(forced.p, forced.n, &out.p, &out.n), MEM_PACK_OK);
        EXPECT_EQ(blockBytes(out.p, out.n), in);
        Block plain;
        if (MEM_HUF_ENCODE(in.data(), uint32_t(in.size()), &plain.p, &plain.n) == MEM_PACK_OK) {
            EXPECT_EQ(blockBytes(plain.p, plain.n), blockBytes(forced.p, forced.n));
        }
    }
}

// Fibonacci-like frequencies make the deepest tree: 34 symbols (60 MB)
// need a code of 33 bits, which the stream cannot carry; the size rule
// alone would let this data pack.
TEST(PackersHuffman, DataNeedingCodesOver32BitsIsNotPacked)
{
    std::vector<uint32_t> freq = {4, 4};
    while (freq.size() < 34) freq.push_back(freq[freq.size() - 1] + freq[freq.size() - 2]);
    Bytes in;
    for (size_t s = 0; s < freq.size(); s++) in.insert(in.end(), freq[s], uint8_t(s + 1));
    Block packed;
    EXPECT_EQ(MEM_HUF_ENCODE(in.data(), uint32_t(in.size()), &packed.p, &packed.n), MEM_PACK_NOT_PACKED);
    EXPECT_EQ(packed.p, nullptr);
}

TEST(PackersHuffman, DecoderAnswersForBadStreams)
{
    const Bytes good = TEST_READ_FILE(std::string(TEST_DATA_DIR) + "/core/huf_small.bin");
    ASSERT_EQ(good.size(), 37u);
    auto with = [&](size_t at, uint8_t v) {
        Bytes b = good;
        b[at] = v;
        return b;
    };
    // Hand-made: the last entry with symbol 0 is the escape, and an
    // escape code is followed by the byte itself. 'x' = 0, escape = 1;
    // "x x <esc 0x41> x" ... padded to 128 bits.
    StreamBuilder esc;
    esc.head(14, {{'x', 1, 0}, {0, 1, 1}});
    for (int i = 0; i < 13; i++) esc.put(0, 1);
    esc.put(1, 1);
    esc.put(0x41, 8);
    ASSERT_EQ(esc.bits, 128u);
    // One entry of 2 bits (code 3) and data 00: no code matches.
    StreamBuilder nomatch;
    nomatch.head(19, {{'x', 2, 3}});
    for (int i = 0; i < 18; i++) nomatch.put(3, 2);
    nomatch.put(0, 2);
    ASSERT_EQ(nomatch.bits, 128u);
    // A code length of 33.
    StreamBuilder longcode;
    longcode.head(20, {{'x', 33, 0}});
    for (int i = 0; i < 16; i++) longcode.put(0, 1);
    // 4 GB claimed by a 16-byte stream.
    StreamBuilder huge;
    huge.head(0xFFFFFFFF, {{'x', 1, 0}});
    for (int i = 0; i < 39; i++) huge.put(0, 1);
    ASSERT_EQ(huge.bits, 128u);
    Bytes escOut(14, 'x');
    escOut[13] = 0x41;

    const struct {
        const char *what;
        Bytes in;
        uint32_t limit;
        int32_t rc;
        Bytes out;
    } cases[] = {
        {"good", good, 0, MEM_PACK_OK, hufSmall()},
        {"last entry with symbol 0 is the escape", esc.bytes, 0, MEM_PACK_OK, escOut},
        {"wrong tag", with(3, 'H'), 0, MEM_PACK_NOT_PACKED, {}},
        {"three bytes", Bytes{'f', 'F', 'U'}, 0, MEM_PACK_NOT_PACKED, {}},
        {"cut by one byte", Bytes(good.begin(), good.end() - 1), 0, MEM_PACK_CORRUPT, {}},
        {"cut in the table", Bytes(good.begin(), good.begin() + 12), 0, MEM_PACK_CORRUPT, {}},
        {"one byte more than the size rule", cat({good, {0}}), 0, MEM_PACK_CORRUPT, {}},
        {"four bytes more than the size rule", cat({good, {0, 0, 0, 0}}), 0, MEM_PACK_CORRUPT, {}},
        {"unpacked length one more", with(4, 82), 0, MEM_PACK_CORRUPT, {}},
        {"no code matches", nomatch.bytes, 0, MEM_PACK_CORRUPT, {}},
        {"code of 33 bits", longcode.bytes, 0, MEM_PACK_CORRUPT, {}},
        {"4 GB from 16 bytes", huge.bytes, 0, MEM_PACK_CORRUPT, {}},
        {"over the caller's limit", good, 80, MEM_PACK_CORRUPT, {}},
        {"at the caller's limit", good, 81, MEM_PACK_OK, hufSmall()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Block in;   // exact size, so that ASan sees any read past it
        in.p = MEM_COPY_MEM(c.in.data(), uint32_t(c.in.size()), 1);
        void *out = reinterpret_cast<void *>(1);
        uint32_t n = 99;
        EXPECT_EQ(MEM_HUF_DECODE(in.p, uint32_t(c.in.size()), &out, &n, c.limit), c.rc);
        if (c.rc == MEM_PACK_OK) {
            EXPECT_EQ(blockBytes(out, n), c.out);
            MEM_DISPOSE_PTR(&out);
        } else {
            EXPECT_EQ(out, nullptr);
            EXPECT_EQ(n, 0u);
        }
    }
}

/* ---- scrambler ---------------------------------------------------------- */

TEST(PackersScrambler, ChainsBytesAndRestoresThem)
{
    uint8_t three[] = {1, 2, 3};
    MEM_ENCRYPT(three, 3);
    EXPECT_EQ(Bytes(three, three + 3), (Bytes{3, 1, 0}));
    MEM_DECRYPT(three, 3);
    EXPECT_EQ(Bytes(three, three + 3), (Bytes{1, 2, 3}));

    uint8_t one = 0x5A;
    MEM_ENCRYPT(&one, 1);
    EXPECT_EQ(one, 0x5A);

    std::mt19937 rng(3);
    for (uint32_t len : {2u, 5u, 1000u}) {
        Bytes b(len);
        for (auto &x : b) x = uint8_t(rng());
        Bytes s = b;
        MEM_ENCRYPT(s.data(), len);
        EXPECT_NE(s, b);
        MEM_DECRYPT(s.data(), len);
        EXPECT_EQ(s, b) << len;
    }
}

/* ---- hostile input ------------------------------------------------------ */

// Every truncation and every single-bit flip of the stored blocks: the
// decoders answer 1, 2 or 3 and never touch a byte outside a block (ASan),
// and whatever they answer 1 for has the length the header claims.
TEST(PackersHostile, EveryTruncationAndBitFlipIsAnswered)
{
    const struct {
        const char *file;
        int32_t (*decode)(const void *, uint32_t, void **, uint32_t *, uint32_t);
    } cases[] = {
        {"rle_pair_in_literal.bin", MEM_RLE_DECODE},
        {"rle_literal255.bin", MEM_RLE_DECODE},
        {"huf_small.bin", MEM_HUF_DECODE},
        {"huf_prose.bin", MEM_HUF_DECODE},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file);
        const Bytes good = TEST_READ_FILE(std::string(TEST_DATA_DIR) + "/core/" + c.file);
        ASSERT_FALSE(good.empty());
        auto run = [&](const Bytes &in, const char *what, size_t at) {
            Block b;
            b.p = MEM_COPY_MEM(in.data(), uint32_t(in.size()), 1);
            void *out = nullptr;
            uint32_t n = 0;
            const int32_t rc = c.decode(b.p, uint32_t(in.size()), &out, &n, 0);
            EXPECT_TRUE(rc >= MEM_PACK_OK && rc <= MEM_PACK_CORRUPT) << what << " " << at;
            if (rc == MEM_PACK_OK) {
                EXPECT_EQ(MEM_GET_SIZE_PTR(out), n) << what << " " << at;
            } else {
                EXPECT_EQ(out, nullptr) << what << " " << at;
            }
            MEM_DISPOSE_PTR(&out);
        };
        for (size_t len = 1; len < good.size(); len++) run(Bytes(good.begin(), good.begin() + len), "cut at", len);
        for (size_t bit = 0; bit < good.size() * 8; bit++) {
            Bytes b = good;
            b[bit / 8] ^= uint8_t(1u << (bit % 8));
            run(b, "bit", bit);
        }
    }
}
