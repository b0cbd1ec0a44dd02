/*
 * packers.cpp -- 'RLEC' run-length packing, 'hUFf' Huffman packing and the
 * byte-chain scrambler.
 *
 * 'RLEC' block, integers big-endian:
 *   OFFSET SIZE  DESCRIPTION
 *   0      4     tag 'RLEC'
 *   4      4     unpacked length
 *   8      4     packed length: bytes of the items that follow
 *   12     ...   items: run     1, count (2..255), value
 *                       literal 2, count (1..255), count bytes
 *
 * 'hUFf' stream: bit k is bit (k mod 8) of byte (k div 8), every value
 * least significant bit first:
 *   BITS         DESCRIPTION
 *   32           tag 0x68554666 ('hUFf'): the bytes 'f' 'F' 'U' 'h'
 *   32           unpacked length
 *   8            entries - 1
 *   8 + 8 + L    per entry, in increasing symbol order: symbol, code
 *                length L, code (its first bit is bit 0 of the code); the
 *                escape entry, when present, comes last with symbol 0
 *   ...          per byte its code; a byte of the escape class is the
 *                escape code followed by the byte itself (8 bits)
 *   ...          zero bits up to the end
 *
 * Size rule of the stream: a stream of B bits counts 4 bytes per complete
 * 32-bit group plus 1 when a group has been begun, and that count must be
 * its packed length. The packer predicts ceiling(B / 8) bytes, so only
 * streams with B mod 32 in 0..8 are written; everything else travels
 * unpacked (result 2).
 *
 * Invariants:
 *  (1) every length read from a packed block is checked against the bytes
 *      that are there before it is used; nothing is read or written past a
 *      block;
 *  (2) a declared unpacked length is checked against the most the packed
 *      bytes can describe (85 bytes per 'RLEC' item byte, 8 bytes per
 *      'hUFf' byte) and the caller's limit before anything is allocated;
 *  (3) codes are at most 32 bits long: the packer leaves data that would
 *      need longer codes unpacked, the unpacker answers 3 for them.
 */
#include "core/packers.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>
#include <vector>

#include "core/byteorder.h"
#include "core/memory.h"
#include "core/message.h"

namespace {

constexpr uint32_t kRleTag = 0x524C4543;   // 'RLEC'
constexpr uint32_t kHufTag = 0x68554666;   // 'hUFf'
constexpr uint32_t kRleHead = 12;
constexpr uint32_t kRleMinInput = 20;
constexpr uint32_t kRleMaxCount = 255;
constexpr uint32_t kRleRunExpansion = 85;  // 3 item bytes give at most 255
constexpr uint32_t kHufMaxCodeLength = 32;
constexpr uint32_t kHufEscape = 256;       // index of the escape entry
constexpr uint32_t kHufLookupBits = 11;

// Bytes a stream of `bits` bits counts by the size rule.
uint64_t hufSizeRule(uint64_t bits)
{
    return 4 * (bits / 32) + ((bits % 32) ? 1 : 0);
}

constexpr int32_t kErrNoMemory = -108;

int32_t noMemory(const char *where)
{
    CP_CORE_ERRORC("Out of memory", kErrNoMemory, where);
    return MEM_PACK_NO_MEMORY;
}

void rleCorrupt(void **output, uint32_t *outputLength)
{
    CP_CORE_ERRORC(MEM_RLE_PARSE_ERROR_TEXT, MEM_RLE_PARSE_ERROR, "MEM_RLE_DECODE");
    MEM_DISPOSE_PTR(output);
    if (outputLength) *outputLength = 0;
}

// Bit i of the words: byte i equals byte i + 1 (the last byte's bit is 0,
// as are the bits past it). Items are a run where the bit is set, else a
// literal up to the next set bit, so the packer only counts bits.
void equalNextBits(const uint8_t *s, uint32_t length, std::vector<uint64_t> &bits)
{
    bits.assign(length / 64 + 2, 0);
    uint32_t i = 0;
#if defined(__SSE2__)
    for (; i + 65 <= length; i += 64) {
        uint64_t mask = 0;
        for (uint32_t k = 0; k < 64; k += 16) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + i + k));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + i + k + 1));
            mask |= uint64_t(uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(a, b))) & 0xFFFFu) << k;
        }
        bits[i / 64] = mask;
    }
    // Short blocks and the rest, 16 bytes at a time (i stays a multiple of 16).
    for (; i + 17 <= length; i += 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + i + 1));
        bits[i / 64] |= uint64_t(uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(a, b))) & 0xFFFFu) << (i % 64);
    }
#else
    if constexpr (std::endian::native == std::endian::little) {
        constexpr uint64_t kLows = 0x7F7F7F7F7F7F7F7Full;
        for (; i + 9 <= length; i += 8) {
            uint64_t a, b;
            memcpy(&a, s + i, 8);
            memcpy(&b, s + i + 1, 8);
            const uint64_t x = a ^ b;
            // The high bit of each byte of x that is zero, exactly.
            const uint64_t zero = ~(((x & kLows) + kLows) | x | kLows);
            bits[i / 64] |= ((zero >> 7) * 0x0102040810204080ull >> 56) << (i % 64);
        }
    }
#endif
    for (; i + 1 < length; i++)
        if (s[i] == s[i + 1]) bits[i / 64] |= uint64_t(1) << (i % 64);
}

// The 64 bits from bit pos on (pos below the bytes' length).
uint64_t bitsFrom(const uint64_t *bits, uint32_t pos)
{
    const uint32_t word = pos / 64, shift = pos % 64;
    return shift ? (bits[word] >> shift) | (bits[word + 1] << (64 - shift)) : bits[word];
}

// How many bits from pos on, at most max, are set (Set) or clear; pos +
// max is at most the bytes' length.
template <bool Set>
uint32_t sameBits(const uint64_t *bits, uint32_t pos, uint32_t max)
{
    uint32_t n = 0;
    while (n < max) {
        const uint64_t w = bitsFrom(bits, pos + n);
        const uint32_t c = uint32_t(Set ? std::countr_one(w) : std::countr_zero(w));
        n += c;
        if (c < 64) break;
    }
    return std::min(n, max);
}

}  // namespace

/* ---- run-length --------------------------------------------------------- */

namespace {

// The items of length bytes into items (itemRoom bytes), stopping once
// they pass room bytes; their length. itemRoom leaves room for the one
// item that crosses that line.
uint32_t packItems(const uint8_t *src, uint32_t length, uint8_t *items, uint32_t itemRoom, uint32_t room)
{
    thread_local std::vector<uint64_t> bits;
    equalNextBits(src, length, bits);
    uint32_t packed = 0, pos = 0;
    uint32_t literal = 0;   // offset of the open literal item's count, 0 when none
    while (pos < length && packed <= room) {
        // The bytes from pos on that equal it: pos, and each whose bit
        // before it is set (the bit of the last byte is clear).
        const uint64_t w = bitsFrom(bits.data(), pos);
        if (w & 1) {
            uint32_t equal = uint32_t(std::countr_one(w));
            if (equal == 64) equal = sameBits<true>(bits.data(), pos, std::min(length - pos, kRleMaxCount) - 1);
            const uint32_t run = std::min(equal + 1, kRleMaxCount);
            items[packed] = 1;
            items[packed + 1] = uint8_t(run);
            items[packed + 2] = src[pos];
            packed += 3;
            pos += run;
            literal = 0;
            continue;
        }
        if (!literal) {
            items[packed++] = 2;
            literal = packed;
            items[packed++] = 0;
        }
        // This byte, and the literals after it (each differs from the one
        // after it, or is the last) while the item has room and the items
        // stay within the limit.
        const uint32_t count = items[literal] + 1u;
        items[packed++] = src[pos++];
        uint32_t more = 0;
        if (count < kRleMaxCount && packed <= room + 1 && pos < length) {
            const uint32_t most = std::min({kRleMaxCount - count, room + 1 - packed, length - pos});
            more = uint32_t(std::countr_zero(w >> 1));
            more = more < 63 ? std::min(more, most) : sameBits<false>(bits.data(), pos, most);
        }
        // A short literal goes as 16 bytes where both blocks have them.
        if (more <= 16 && pos + 16 <= length && packed + 16 <= itemRoom) memcpy(items + packed, src + pos, 16);
        else memcpy(items + packed, src + pos, more);
        packed += more;
        pos += more;
        items[literal] = uint8_t(count + more);
        if (count + more == kRleMaxCount) literal = 0;
    }
    return packed;
}

// A split point: a byte that differs from the one before it and equals
// the one after it. A run begins there and no item before it reaches it.
bool splitsAt(const uint8_t *s, uint32_t i) { return s[i - 1] != s[i] && s[i] == s[i + 1]; }

}  // namespace

int32_t MEM_RLE_ENCODE(const void *source, uint32_t length, void **result, uint32_t *resultLength)
{
    if (result) *result = nullptr;
    if (resultLength) *resultLength = 0;
    if (!source || !result || length < kRleMinInput) return MEM_PACK_NOT_PACKED;

    // A block that does not get smaller is not kept, so packing stops as soon
    // as the items no longer fit into length - 12 bytes; the work block has
    // room for the one item that crosses that line.
    const uint32_t room = length - kRleHead;
    if (length > UINT32_MAX - 4) return noMemory("MEM_RLE_ENCODE");
    uint8_t *work = static_cast<uint8_t *>(MEM_NEW_PTR(length + 4, MEM_F_ALLOC));
    if (!work) return noMemory("MEM_RLE_ENCODE");
    const uint32_t packed =
        packItems(static_cast<const uint8_t *>(source), length, work + kRleHead, length + 4 - kRleHead, room);
    if (packed > room) {
        MEM_DISPOSE_PTR(reinterpret_cast<void **>(&work));
        return MEM_PACK_NOT_PACKED;
    }
    CORE_PUT_BE32(work, kRleTag);
    CORE_PUT_BE32(work + 4, length);
    CORE_PUT_BE32(work + 8, packed);
    void *block = work;
    if (!MEM_SET_SIZE_PTR(&block, kRleHead + packed)) {
        MEM_DISPOSE_PTR(&block);
        return noMemory("MEM_RLE_ENCODE");
    }
    *result = block;
    if (resultLength) *resultLength = kRleHead + packed;
    return MEM_PACK_OK;
}

int32_t MEM_RLE_SPLITS(const void *bytes, uint32_t length, uint32_t *first, uint32_t *last)
{
    const auto *s = static_cast<const uint8_t *>(bytes);
    if (!s || length < 3) return 0;
    uint32_t a = 1;
    while (a + 1 < length && !splitsAt(s, a)) a++;
    if (a + 1 >= length) return 0;
    uint32_t b = length - 2;
    while (b > a && !splitsAt(s, b)) b--;
    if (b == a) return 0;
    *first = a;
    *last = b;
    return 1;
}

uint32_t MEM_RLE_ITEMS(const void *bytes, uint32_t length, uint8_t *items)
{
    if (!bytes || !length || length > (UINT32_MAX - MEM_RLE_ITEMS_EXTRA) / 2) return 0;
    const uint32_t itemRoom = MEM_RLE_ITEMS_ROOM(length);
    return packItems(static_cast<const uint8_t *>(bytes), length, items, itemRoom, itemRoom - 16);
}

int32_t MEM_RLE_ENCODE_AROUND(const void *source, uint32_t length, uint32_t from, uint32_t to, const uint8_t *items,
                              uint32_t itemsLength, void **result, uint32_t *resultLength)
{
    if (result) *result = nullptr;
    if (resultLength) *resultLength = 0;
    if (!source || !result || length < kRleMinInput) return MEM_PACK_NOT_PACKED;
    if (from > to || to > length || (from < to && !items)) return MEM_PACK_NO_MEMORY;
    const auto *src = static_cast<const uint8_t *>(source);
    const uint32_t room = length - kRleHead;
    if (itemsLength > room) return MEM_PACK_NOT_PACKED;
    // The items before and after the given ones are packed straight into
    // the block, which has room for the most they can take and is cut to
    // what they took.
    const uint32_t head = from, tail = length - to;
    const auto roomOf = [](uint32_t n) { return n ? 2 * uint64_t(n) + MEM_RLE_ITEMS_EXTRA : 0; };
    const uint64_t most = kRleHead + roomOf(head) + itemsLength + roomOf(tail);
    if (most > UINT32_MAX - 16) return noMemory("MEM_RLE_ENCODE_AROUND");
    void *made = MEM_NEW_PTR(uint32_t(most), MEM_F_ALLOC);
    if (!made) return noMemory("MEM_RLE_ENCODE_AROUND");
    auto *block = static_cast<uint8_t *>(made);
    uint8_t *out = block + kRleHead;
    const uint32_t before = head ? MEM_RLE_ITEMS(src, head, out) : 0;
    const bool fits = uint64_t(before) + itemsLength <= room;
    if (fits && itemsLength) memcpy(out + before, items, itemsLength);
    const uint32_t after = fits && tail ? MEM_RLE_ITEMS(src + to, tail, out + before + itemsLength) : 0;
    const uint32_t packed = before + itemsLength + after;
    if (!fits || packed > room) {
        MEM_DISPOSE_PTR(&made);
        return MEM_PACK_NOT_PACKED;
    }
    CORE_PUT_BE32(block, kRleTag);
    CORE_PUT_BE32(block + 4, length);
    CORE_PUT_BE32(block + 8, packed);
    if (!MEM_SET_SIZE_PTR(&made, kRleHead + packed)) {
        MEM_DISPOSE_PTR(&made);
        return noMemory("MEM_RLE_ENCODE_AROUND");
    }
    *result = made;
    if (resultLength) *resultLength = kRleHead + packed;
    return MEM_PACK_OK;
}

int32_t MEM_RLE_DECODE(const void *block, uint32_t blockLength, void **output, uint32_t *outputLength,
                       uint32_t maxLength)
{
    if (!block || !blockLength || !output) return MEM_PACK_NO_MEMORY;
    const uint8_t *in = static_cast<const uint8_t *>(block);
    if (blockLength < 4 || CORE_GET_BE32(in) != kRleTag) {
        *output = nullptr;
        if (outputLength) *outputLength = 0;
        return MEM_PACK_NOT_PACKED;
    }
    if (blockLength < kRleHead) {
        rleCorrupt(output, outputLength);
        return MEM_PACK_CORRUPT;
    }
    const uint32_t unpacked = CORE_GET_BE32(in + 4);
    const uint32_t packed = CORE_GET_BE32(in + 8);
    // No packer makes a block of nothing.
    if (packed > blockLength - kRleHead || !unpacked || uint64_t(unpacked) > uint64_t(packed) * kRleRunExpansion ||
        (maxLength && unpacked > maxLength) || (*output && MEM_GET_SIZE_PTR(*output) < unpacked)) {
        rleCorrupt(output, outputLength);
        return MEM_PACK_CORRUPT;
    }
    if (!*output) {
        *output = MEM_NEW_PTR(unpacked, MEM_F_ALLOC);
        if (!*output) return noMemory("MEM_RLE_DECODE");
    }
    uint8_t *out = static_cast<uint8_t *>(*output);
    const uint8_t *p = in + kRleHead;
    const uint8_t *end = p + packed;
    uint32_t done = 0;
    while (p < end) {
        // Every item has a type and a count; a run has its value behind them.
        if (end - p < 2) break;
        const uint8_t type = p[0];
        const uint32_t count = p[1];
        p += 2;
        if (count > unpacked - done) break;
        if (type == 1) {
            if (end - p < 1) break;
            std::memset(out + done, *p++, count);
        } else if (type == 2) {
            if (uint32_t(end - p) < count) break;
            std::memcpy(out + done, p, count);
            p += count;
        } else {
            break;
        }
        done += count;
    }
    // Items that stop early, overrun or leave part of the output unwritten.
    if (p != end || done != unpacked) {
        rleCorrupt(output, outputLength);
        return MEM_PACK_CORRUPT;
    }
    if (outputLength) *outputLength = unpacked;
    return MEM_PACK_OK;
}

/* ---- Huffman ------------------------------------------------------------ */

namespace {

// A symbol (bytes 0..255, the escape 256) or an inner node of the code tree.
struct HufNode {
    HufNode *left, *right;   // null for a symbol
    uint32_t freq;
    uint32_t code;
    uint16_t length;
    uint8_t symbol;
};

struct HufTables {
    HufNode symbols[257];
    HufNode inner[256];
};

// Code of a node at depth d: left child keeps it, right child adds 2^d.
// Returns false when a code would be longer than 32 bits.
bool hufSetBits(HufNode *node, uint32_t code, uint32_t depth)
{
    if (!node->left) {
        node->code = code;
        node->length = uint16_t(depth);
        return depth <= kHufMaxCodeLength;
    }
    if (depth >= kHufMaxCodeLength) return false;
    return hufSetBits(node->left, code, depth + 1) && hufSetBits(node->right, code + (1u << depth), depth + 1);
}

// LSB-first bit writer into a zero-filled block with room for every bit.
struct BitWriter {
    uint8_t *out;
    uint64_t acc = 0;
    uint32_t bits = 0;   // < 32 between calls

    void put(uint32_t value, uint32_t count)   // count <= 32
    {
        acc |= uint64_t(value) << bits;
        bits += count;
        if (bits >= 32) {
            out[0] = uint8_t(acc);
            out[1] = uint8_t(acc >> 8);
            out[2] = uint8_t(acc >> 16);
            out[3] = uint8_t(acc >> 24);
            out += 4;
            acc >>= 32;
            bits -= 32;
        }
    }
    void flush()
    {
        for (; bits > 0; bits = bits > 8 ? bits - 8 : 0, acc >>= 8) *out++ = uint8_t(acc);
    }
};

// LSB-first bit reader over exactly `bytes` bytes; bits past them read 0,
// and callers check `pos` against `total` before they take bits.
struct BitReader {
    const uint8_t *in;
    uint32_t bytes;
    uint64_t total;   // bits in the stream
    uint64_t pos = 0;

    uint64_t peek() const   // at least 56 bits from pos
    {
        const uint64_t at = pos >> 3;
        uint64_t v = 0;
        if (at + 8 <= bytes) {
            std::memcpy(&v, in + at, 8);
            if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
        } else {
            for (uint64_t i = 0; at + i < bytes; i++) v |= uint64_t(in[at + i]) << (8 * i);
        }
        return v >> (pos & 7);
    }
    bool take(uint32_t count, uint32_t *value)   // count <= 32
    {
        if (total - pos < count) return false;
        *value = count ? uint32_t(peek() & ((uint64_t(1) << count) - 1)) : 0;
        pos += count;
        return true;
    }
};

struct HufEntry {
    uint32_t code;
    uint8_t length;
    uint8_t symbol;
    bool escape;
};

// Up to four symbols decoded from one lookup; count 0: none whole.
constexpr uint32_t kHufMultiSymbols = 4;
constexpr uint32_t kHufMultiBits = 12;
constexpr uint32_t kHufMultiMinOutput = 4096;   // below this building the table costs more than it saves
struct HufMulti {
    uint8_t symbols[kHufMultiSymbols];
    uint8_t count;
    uint8_t bits;
};

}  // namespace

namespace {

// A code for one block: the tables, the entry count and the stream's bits.
// A pad entry (forced packing only) is an entry of a byte the data lack,
// with a code no byte is read by: a code of length 0, or a real code
// lengthened by zero bits (the decoder takes the shortest code that
// matches). It changes only the table's size, by 16 + its length bits.
struct HufPlan {
    HufTables t;
    uint32_t n = 0;        // entries, the escape included (pad excluded)
    uint64_t bits = 0;     // bits of the whole stream
    int32_t pad = -1;      // the pad entry's byte, or -1
    uint32_t padLength = 0, padCode = 0;
};

// Builds the code of bytes with these frequencies. Bytes seen 1 to 3 times,
// and the bytes escapeAlso names (-1: none), are sent behind the escape
// code. False when a code would need more than 32 bits or, with byte 0
// alone, the table would read back as the escape entry.
bool hufPlan(const uint32_t freq[256], const int32_t escapeAlso[2], bool padAllowed, HufPlan *p)
{
    HufTables &t = p->t;
    for (uint32_t b = 0; b < 256; b++) {
        t.symbols[b].symbol = uint8_t(b);
        t.symbols[b].freq = freq[b];
        if ((freq[b] >= 1 && freq[b] <= 3) || int32_t(b) == escapeAlso[0] || int32_t(b) == escapeAlso[1]) {
            t.symbols[kHufEscape].freq += freq[b];
            t.symbols[b].freq = 0;
        }
    }
    HufNode *list[257];
    uint32_t n = 0;
    for (auto &s : t.symbols)
        if (s.freq) list[n++] = &s;
    p->n = n;

    // Descending frequency, by exchanges (the order among equal frequencies
    // decides the codes, so it is kept exactly).
    for (uint32_t k = n - 1; k >= 1; k--)
        for (uint32_t i = 0; i < k; i++)
            if (list[i]->freq < list[k]->freq) std::swap(list[i], list[k]);

    if (n == 1) {
        // A table of byte 0 alone would be read back as the escape entry;
        // a pad entry after it keeps it a byte.
        if (list[0] != &t.symbols[kHufEscape] && list[0]->symbol == 0 && !padAllowed) return false;
        list[0]->code = 0;
        list[0]->length = 1;
    } else {
        for (uint32_t m = n, next = 0; m > 1; m--) {
            HufNode *node = &t.inner[next++];
            node->left = list[m - 2];
            node->right = list[m - 1];
            node->freq = node->left->freq + node->right->freq;
            uint32_t at = m - 2;
            while (at > 0 && list[at - 1]->freq < node->freq) {
                list[at] = list[at - 1];
                at--;
            }
            list[at] = node;
        }
        if (!hufSetBits(list[0], 0, 0)) return false;
    }

    // The whole stream's size, known before anything is written.
    uint64_t bits = 72;
    for (const auto &s : t.symbols)
        if (s.freq) bits += (uint64_t(s.freq) + 1) * s.length + 16;
    p->bits = bits + 8 * uint64_t(t.symbols[kHufEscape].freq);
    return true;
}

// Whether a stream of `bits` bits meets the size rule when its length is
// given as the bytes it fills.
bool hufFits(uint64_t bits)
{
    return hufSizeRule(bits) == (bits + 7) / 8;
}

// Adds the pad entry that brings the stream to the size rule (or, with
// `always`, one in any case). False when the table has no room for it.
bool hufPad(HufPlan *p, bool always)
{
    if (hufFits(p->bits) && !always) return true;
    if (p->n >= 256) return false;
    int32_t pad = -1;
    const HufNode *shortest = nullptr;
    for (int32_t b = 0; b < 256; b++) {
        const HufNode &s = p->t.symbols[b];
        if (!s.freq) pad = b;   // the highest free byte: never 0 while another is free
        else if (!shortest || s.length < shortest->length) shortest = &s;
    }
    const HufNode &esc = p->t.symbols[kHufEscape];
    if (esc.freq && (!shortest || esc.length < shortest->length)) shortest = &esc;
    if (pad < 0 || !shortest) return false;
    // Length 0, or a real code lengthened past itself.
    for (uint32_t len = 0; len <= kHufMaxCodeLength; len = len ? len + 1 : shortest->length + 1u) {
        if (!hufFits(p->bits + 16 + len)) continue;
        p->pad = pad;
        p->padLength = len;
        p->padCode = len ? shortest->code : 0;
        p->bits += 16 + len;
        return true;
    }
    return false;
}

}  // namespace

int32_t MEM_HUF_ENCODE(const void *source, uint32_t length, void **result, uint32_t *packedLength, uint32_t options)
{
    if (result) *result = nullptr;
    if (packedLength) *packedLength = 0;
    if (!source || !length || !result) return MEM_PACK_NOT_PACKED;
    const uint8_t *src = static_cast<const uint8_t *>(source);
    const bool force = (options & MEM_HUF_FORCE) != 0;

    uint32_t freq[256] = {};
    for (uint32_t i = 0; i < length; i++) freq[src[i]]++;
    const int32_t noEscapes[2] = {-1, -1};
    auto plan = std::make_unique<HufPlan>();
    bool ok = hufPlan(freq, noEscapes, force, plan.get());
    if (ok && !force) {
        ok = hufFits(plan->bits) && (plan->bits + 7) / 8 < length;
    } else if (ok) {
        const HufNode &first = plan->t.symbols[0];
        const bool zeroAlone = plan->n == 1 && first.freq;
        ok = hufPad(plan.get(), zeroAlone);
        if (!ok && plan->n >= 256) {
            // Every byte has an entry: the two rarest go behind the escape
            // code, which leaves room for the pad entry.
            int32_t rare[2] = {-1, -1};
            for (int32_t b = 0; b < 256; b++) {
                if (!plan->t.symbols[b].freq) continue;
                if (rare[0] < 0 || freq[b] < freq[rare[0]]) rare[1] = rare[0], rare[0] = b;
                else if (rare[1] < 0 || freq[b] < freq[rare[1]]) rare[1] = b;
            }
            plan = std::make_unique<HufPlan>();
            ok = hufPlan(freq, rare, true, plan.get()) && hufPad(plan.get(), false);
        }
    }
    if (!ok) return MEM_PACK_NOT_PACKED;

    const uint64_t predicted = (plan->bits + 7) / 8;
    const uint64_t allocation = (predicted + 3) & ~uint64_t(3);
    if (allocation > UINT32_MAX) return noMemory("MEM_HUF_ENCODE");
    uint8_t *block = static_cast<uint8_t *>(MEM_NEW_PTR(uint32_t(allocation), MEM_F_ALLOC | MEM_F_CLEAR));
    if (!block) return noMemory("MEM_HUF_ENCODE");
    const HufTables &t = plan->t;
    BitWriter w{block};
    w.put(kHufTag, 32);
    w.put(length, 32);
    w.put(plan->n + (plan->pad >= 0 ? 1 : 0) - 1, 8);
    for (uint32_t i = 0; i < 257; i++) {
        if (int32_t(i) == plan->pad) {
            w.put(i, 8);
            w.put(plan->padLength, 8);
            w.put(plan->padCode, plan->padLength);
        }
        const HufNode &s = t.symbols[i];
        if (!s.freq) continue;
        w.put(i == kHufEscape ? 0 : i, 8);
        w.put(s.length, 8);
        w.put(s.code, s.length);
    }
    const HufNode &esc = t.symbols[kHufEscape];
    for (uint32_t i = 0; i < length; i++) {
        const HufNode &s = t.symbols[src[i]];
        if (s.freq) {
            w.put(s.code, s.length);
        } else {
            w.put(esc.code, esc.length);
            w.put(src[i], 8);
        }
    }
    w.flush();
    *result = block;
    if (packedLength) *packedLength = uint32_t(predicted);
    return MEM_PACK_OK;
}

int32_t MEM_HUF_DECODE(const void *stream, uint32_t packedLength, void **output, uint32_t *unpackedLength,
                       uint32_t maxLength)
{
    if (output) *output = nullptr;
    if (unpackedLength) *unpackedLength = 0;
    if (!output) return MEM_PACK_NO_MEMORY;
    if (!stream || packedLength < 4) return MEM_PACK_NOT_PACKED;
    BitReader r{static_cast<const uint8_t *>(stream), packedLength, uint64_t(packedLength) * 8};
    uint32_t tag = 0, unpacked = 0, count = 0;
    r.take(32, &tag);
    if (tag != kHufTag) return MEM_PACK_NOT_PACKED;

    auto corrupt = [&]() {
        CP_CORE_ERRORC("MEM_HUF Parsing Error, corrupt stream", MEM_RLE_PARSE_ERROR, "MEM_HUF_DECODE");
        MEM_DISPOSE_PTR(output);
        return MEM_PACK_CORRUPT;
    };
    // Every byte takes at least one bit.
    if (!r.take(32, &unpacked) || !r.take(8, &count) || !unpacked || uint64_t(unpacked) > r.total ||
        (maxLength && unpacked > maxLength))
        return corrupt();
    const uint32_t n = count + 1;
    HufEntry entries[256];
    uint32_t maxBits = 0;
    for (uint32_t i = 0; i < n; i++) {
        uint32_t symbol, bits, code;
        if (!r.take(8, &symbol) || !r.take(8, &bits) || bits > kHufMaxCodeLength || !r.take(bits, &code))
            return corrupt();
        entries[i] = {code, uint8_t(bits), uint8_t(symbol), false};
        maxBits = std::max(maxBits, bits);
    }
    entries[n - 1].escape = entries[n - 1].symbol == 0;
    // Ascending code length; of two equal codes the first in this order wins.
    for (uint32_t k = 1; k < n; k++)
        for (uint32_t i = 0; i < k; i++)
            if (entries[k].length < entries[i].length) std::swap(entries[k], entries[i]);

    // Lookup of the next `look` bits: the entry of the shortest matching
    // code (+1, 0 for none). Filled longest first, later entries first, so
    // that the winner is written last.
    const uint32_t look = std::min(maxBits, kHufLookupBits);
    std::vector<uint16_t> lookup(size_t(1) << look, 0);
    for (uint32_t i = n; i-- > 0;) {
        const uint32_t len = entries[i].length;
        if (!len || len > look) continue;
        for (uint32_t hi = 0; hi < (1u << (look - len)); hi++)
            lookup[entries[i].code | (hi << len)] = uint16_t(i + 1);
    }

    *output = MEM_NEW_PTR(unpacked, MEM_F_ALLOC);
    if (!*output) return noMemory("MEM_HUF_DECODE");
    uint8_t *out = static_cast<uint8_t *>(*output);
    const uint64_t lookMask = (uint64_t(1) << look) - 1;
    // One symbol from `bits` (at least maxBits of them valid): its entry + 1, 0 for none.
    auto decodeOne = [&](uint64_t bits) -> uint32_t {
        uint32_t hit = lookup[bits & lookMask];
        // Longer codes: one more bit at a time.
        for (uint32_t len = look + 1; !hit && len <= maxBits; len++) {
            const uint32_t code = uint32_t(bits & ((uint64_t(1) << len) - 1));
            for (uint32_t i = 0; i < n; i++)
                if (entries[i].length == len && entries[i].code == code) {
                    hit = i + 1;
                    break;
                }
        }
        return hit;
    };
    uint32_t o = 0;
    if (unpacked >= kHufMultiMinOutput) {
        // Several short codes at a time: for each kHufMultiBits bits, the
        // symbols (no escape) whose codes lie whole within them, as the
        // single lookup would find them one after the other.
        std::vector<HufMulti> multi(size_t(1) << kHufMultiBits);
        const uint64_t multiMask = multi.size() - 1;
        for (uint32_t idx = 0; idx < multi.size(); idx++) {
            HufMulti &m = multi[idx];
            while (m.count < kHufMultiSymbols) {
                const uint32_t hit = lookup[(idx >> m.bits) & lookMask];
                if (!hit || entries[hit - 1].escape || entries[hit - 1].length > kHufMultiBits - m.bits) break;
                m.symbols[m.count++] = entries[hit - 1].symbol;
                m.bits = uint8_t(m.bits + entries[hit - 1].length);
            }
        }
        // While 64 bits and 16 output bytes remain no bound is crossed: a
        // refill is read whole and up to four lookups take at most 48 of its
        // 57 bits.
        while (o + kHufMultiSymbols * kHufMultiSymbols <= unpacked && r.total - r.pos >= 64) {
            uint64_t bits = r.peek();
            uint32_t used = 0;
            for (uint32_t k = 0; k < kHufMultiSymbols && used + kHufMultiBits <= 56; k++) {
                const HufMulti &m = multi[bits & multiMask];
                if (!m.count) break;
                std::memcpy(out + o, m.symbols, kHufMultiSymbols);
                o += m.count;
                used += m.bits;
                bits >>= m.bits;
            }
            r.pos += used;
            if (used) continue;
            // An escape, a long code or a corrupt spot: one symbol the slow way.
            const uint32_t hit = decodeOne(bits);
            if (!hit) return corrupt();
            const HufEntry &e = entries[hit - 1];
            r.pos += e.length;
            if (e.escape) {
                uint32_t byte = 0;
                r.take(8, &byte);
                out[o++] = uint8_t(byte);
            } else {
                out[o++] = e.symbol;
            }
        }
    }
    for (; o < unpacked; o++) {
        const uint32_t hit = decodeOne(r.peek());
        if (!hit) return corrupt();
        const HufEntry &e = entries[hit - 1];
        if (r.total - r.pos < e.length) return corrupt();
        r.pos += e.length;
        if (e.escape) {
            uint32_t byte;
            if (!r.take(8, &byte)) return corrupt();
            out[o] = uint8_t(byte);
        } else {
            out[o] = e.symbol;
        }
    }
    if (hufSizeRule(r.pos) != packedLength) return corrupt();
    if (unpackedLength) *unpackedLength = unpacked;
    return MEM_PACK_OK;
}

/* ---- byte-chain scrambler ----------------------------------------------- */

void MEM_ENCRYPT(void *block, uint32_t length)
{
    if (!block || length < 2) return;
    uint8_t *p = static_cast<uint8_t *>(block);
    for (uint32_t i = 0; i + 1 < length; i++) p[i] ^= p[i + 1];
    p[length - 1] ^= p[0];
}

void MEM_DECRYPT(void *block, uint32_t length)
{
    if (!block || length < 2) return;
    uint8_t *p = static_cast<uint8_t *>(block);
    p[length - 1] ^= p[0];
    for (uint32_t i = length - 1; i-- > 0;) p[i] ^= p[i + 1];
}
