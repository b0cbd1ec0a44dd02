/*
 * strings.cpp -- STR_: length-prefixed and zero-terminated strings,
 * character classes, string lists and the UTF-16 conversions.
 *
 * Invariants:
 *  (1) No operation writes more than 256 bytes into a length-prefixed dst,
 *      or more than max + 1 into the dst of a _MAX operation.
 *  (2) STR_ADD never truncates: an append past 255 characters is refused
 *      and dst keeps its text. STR_ADD_MAX keeps what fits and marks the
 *      cut with one to three full stops.
 *  (3) Folding for the case-insensitive compares clears 0x20 of 'a'..'z'
 *      and of bytes above 191; STR_FIND_PATTERN and CHAR_ fold ASCII only.
 *  (4) The UTF-16 side is code page 1252; its five unassigned bytes (0x81,
 *      0x8D, 0x8F, 0x90, 0x9D) and characters outside it do not convert.
 */
#include "core/strings.h"

#include <cstring>

#include "core/memory.h"
#include "core/resources.h"
#include "platform/text1252.h"

// Works on strings whose first byte is their length, and converts them to and from zero-terminated
// and UTF-16 text. Two small helpers, setChars and appendChars, do the byte moving for most
// copying and appending operations, while their callers do the clamping. Comparison and search are
// templates over a folding function, so each public pair differs only in that argument. The
// resource fetchers share one bounds-checked walk and leave their result in the two global buffers
// declared here, so a returned pointer holds its text only until the next fetch into the same
// buffer.
STR255 gSTRINGBUF;
STR255 gSTRINGBUF2;

namespace {

// Clearing 0x20 maps 0xE9 to 0xC9, as it maps 'a' to 'A'; bytes from 128 to 191 stay as they are.
inline uint8_t fold(uint8_t c) { return ((c >= 'a' && c <= 'z') || c > 191) ? uint8_t(c & ~0x20) : c; }
inline uint8_t foldAZ(uint8_t c) { return (c >= 'a' && c <= 'z') ? uint8_t(c & ~0x20) : c; }
// The identity, passed where the case-sensitive forms need a folding function.
inline uint8_t same(uint8_t c) { return c; }

// dst = count bytes from src (which may lie inside dst).
void setChars(uint8_t *dst, const uint8_t *src, uint32_t count)
{
    // The characters move before the length is written: in an in-place conversion from a
    // zero-terminated string, src starts at dst[0], and writing the length first would destroy the
    // first character.
    memmove(dst + 1, src, count);
    dst[0] = uint8_t(count);
}

// The caller must ensure that dst[0] + count is at most 255, since the new length is cut to one
// byte.
void appendChars(uint8_t *dst, const uint8_t *src, uint32_t count)
{
    memmove(dst + 1 + dst[0], src, count);
    dst[0] = uint8_t(dst[0] + count);
}

// The first differing character decides, compared as an unsigned byte. If the common part is
// equal, the shorter string sorts first, so "ab" comes before "abc".
template <uint8_t (*F)(uint8_t)> int32_t order(const uint8_t *a, const uint8_t *b)
{
    const uint32_t m = a[0] < b[0] ? a[0] : b[0];
    for (uint32_t i = 1; i <= m; i++) {
        const uint8_t x = F(a[i]), y = F(b[i]);
        if (x != y) return x > y ? 1 : -1;
    }
    if (a[0] == b[0]) return 0;
    return a[0] < b[0] ? -1 : 1;
}

template <uint8_t (*F)(uint8_t)> int32_t orderC(const char *a, const char *b)
{
    for (size_t i = 0;; i++) {
        const uint8_t x = F(uint8_t(a[i])), y = F(uint8_t(b[i]));
        if (x != y) return x > y ? 1 : -1;   // an end (0) sorts first
        // Both strings end here, because x equals y at this point; this is the loop's only exit
        // for equal strings.
        if (!x) return 0;
    }
}

template <uint8_t (*F)(uint8_t)> int32_t begins(const uint8_t *a, const uint8_t *b)
{
    const uint32_t m = a[0] < b[0] ? a[0] : b[0];
    for (uint32_t i = 1; i <= m; i++) {
        const uint8_t x = F(a[i]), y = F(b[i]);
        if (x != y) return x <= y ? 1 : -1;
    }
    // The common part is equal, so b begins with a exactly when a is not the longer one. An empty
    // a gives 0 for every b.
    return a[0] <= b[0] ? 0 : -1;
}

// Tries each start from left to right and returns the first match. An empty needle matches at
// position 1, even in an empty haystack.
template <uint8_t (*F)(uint8_t)> int32_t instr(const uint8_t *needle, const uint8_t *hay)
{
    const uint32_t n = needle[0], h = hay[0];
    // Keeps the unsigned h - n below from wrapping. With a needle of 2 and a haystack of 5, the
    // last start tried is 4.
    if (n > h) return 0;
    for (uint32_t pos = 1; pos <= h - n + 1; pos++) {
        uint32_t i = 0;
        while (i < n && F(needle[1 + i]) == F(hay[pos + i])) i++;
        if (i == n) return int32_t(pos);
    }
    return 0;
}

}  // namespace

// ---------------------------------------------------------------- copy, add, parts

void STR_COPY(uint8_t *dst, const uint8_t *src)
{
    if (!dst || !src) return;
    // The extra byte is the length itself; memmove allows the two strings to overlap.
    memmove(dst, src, size_t(src[0]) + 1);
}

void STR_ADD(uint8_t *dst, const uint8_t *src)
{
    const uint32_t n = src[0];   // read first: src may be dst
    // The test comes before any write, so a refused append leaves dst as it was: 250 + 6 is
    // refused, 250 + 5 is carried out.
    if (dst[0] + n > 255) return;
    appendChars(dst, src + 1, n);
}

void STR_COPY_MAX(uint8_t *dst, const uint8_t *src, uint32_t max)
{
    if (!dst || !src) return;
    if (max > 255) max = 255;
    if (src[0] <= max) {
        STR_COPY(dst, src);
        return;
    }
    // The full stops count towards max. Twelve characters with max 10 become the first seven and
    // three stops; with max 2 only two stops remain.
    const uint32_t dots = max < 3 ? max : 3;
    setChars(dst, src + 1, max - dots);
    memset(dst + 1 + dst[0], '.', dots);
    dst[0] = uint8_t(max);
}

void STR_ADD_MAX(uint8_t *dst, const uint8_t *src, uint32_t max)
{
    if (!dst || !src) return;
    if (max > 255) max = 255;
    const uint32_t d = dst[0], s = src[0];
    if (d + s <= max) {
        STR_ADD(dst, src);
        return;
    }
    // No room even for a mark, so dst stays as it is, also when it is already longer than max.
    if (d >= max) return;
    // Three places are held back for the stops. With 5 characters in dst, 8 in src and max 10, two
    // are appended and three stops fill up to 10. With 9 in dst, nothing of src is added and a
    // single stop fits.
    if (max - d > 3) appendChars(dst, src + 1, max - d - 3);
    for (int dots = 0; dots < 3 && dst[0] < max; dots++) dst[1 + dst[0]++] = '.';
}

void STR_LEFT(uint8_t *dst, const uint8_t *src, uint32_t n)
{
    setChars(dst, src + 1, n < src[0] ? n : src[0]);
}

void STR_RIGHT(uint8_t *dst, const uint8_t *src, uint32_t n)
{
    if (n > src[0]) n = src[0];
    // Skips src[0] - n characters: for 10 characters and n = 3, the copy starts at the eighth.
    setChars(dst, src + 1 + src[0] - n, n);
}

// The offset counts from 0. An offset at or past the end gives an empty string.
void STR_PART(uint8_t *dst, const uint8_t *src, uint32_t offset, uint32_t n)
{
    // The offset is clamped first so that src[0] - offset in the next step cannot wrap below zero.
    if (offset > src[0]) offset = src[0];
    if (n > src[0] - offset) n = src[0] - offset;
    setChars(dst, src + 1 + offset, n);
}

uint8_t STR_LEN(const uint8_t *s) { return s[0]; }

void STR_STRIP_CHAR(uint8_t *s, uint8_t c)
{
    // Compacts in place: w never runs ahead of r, so no character is overwritten before it is
    // read. The length changes only after the loop, which uses it as its limit.
    uint32_t w = 1;
    for (uint32_t r = 1; r <= s[0]; r++)
        if (s[r] != c) s[w++] = s[r];
    s[0] = uint8_t(w - 1);
}

void STR_CLEANUP_EXTENDED(uint8_t *s, uint32_t flags)
{
    if (!s) return;
    // Moves the rest of the string one place left. It is called only while the length is at least
    // 1, so the count cannot wrap.
    auto dropFirst = [s] { setChars(s, s + 2, s[0] - 1u); };
    // Both ends are read again on every pass, because one trim can expose another: with the blank
    // and CR/LF flags, "ab", blank, CR loses the CR first and then the blank. The loop ends when a
    // pass removes nothing.
    while (s[0] > 0) {
        const uint8_t last = s[s[0]], first = s[1];
        if ((flags & STR_CLEAN_TRAIL_CRLF) && (last == 13 || last == 10))
            s[0]--;
        else if ((flags & STR_CLEAN_TRAIL_BLANK) && (last == ' ' || last == 0))
            s[0]--;
        else if ((flags & STR_CLEAN_TRAIL_TAB) && last == 9)
            s[0]--;
        else if ((flags & STR_CLEAN_LEAD_BLANK) && first == ' ')
            dropFirst();
        else if ((flags & STR_CLEAN_LEAD_CRLF) && (first == 13 || first == 10))
            dropFirst();
        else if ((flags & STR_CLEAN_LEAD_TAB) && first == 9)
            dropFirst();
        else
            break;
    }
    // This filters the whole string, not just its ends, so inner blanks go too and "two words"
    // becomes "twowords" before capitalizing.
    if (flags & STR_CLEAN_WORDPART) {
        uint32_t w = 1;
        for (uint32_t r = 1; r <= s[0]; r++)
            if (CHAR_IS_WORDPART(s[r])) s[w++] = s[r];
        s[0] = uint8_t(w - 1);
    }
    if (flags & STR_CLEAN_CAPITALIZE) {
        bool inWord = false;
        for (uint32_t i = 1; i <= s[0]; i++) {
            // Anything but an ASCII letter ends the run, including apostrophes, digits and bytes
            // above 127: "o'neil MAX" becomes "O'Neil Max".
            if (!CHAR_IS_ALPHA(s[i])) {
                inWord = false;
                continue;
            }
            s[i] = inWord ? CHAR_TO_LOWER(s[i]) : CHAR_TO_UPPER(s[i]);
            inWord = true;
        }
    }
}

// ---------------------------------------------------------------- zero-terminated

uint16_t STR_LENC(const char *s) { return uint16_t(strnlen(s, 0xFFFF)); }

void STR_P2C(const uint8_t *src, char *dst)
{
    // The length is read before the move, since an in-place conversion overwrites src[0] with the
    // first character.
    const uint8_t n = src[0];
    memmove(dst, src + 1, n);
    dst[n] = 0;
}

void STR_C2P(const char *src, uint8_t *dst) { STR_C2P_MAX(src, dst, 255); }

void STR_C2P_MAX(const char *src, uint8_t *dst, uint32_t max)
{
    // The limit of 255 keeps the length within one byte; longer text is cut without a mark.
    if (max == 0 || max > 255) max = 255;
    setChars(dst, reinterpret_cast<const uint8_t *>(src), uint32_t(strnlen(src, max)));
}

std::string STR_TEXT(const uint8_t *s)
{
    // Built from the length, so zero bytes inside the string are kept.
    return s ? std::string(reinterpret_cast<const char *>(s + 1), s[0]) : std::string();
}

void STR_SET_TEXT(uint8_t *dst, const std::string &s, uint32_t max)
{
    if (max > 255) max = 255;
    setChars(dst, reinterpret_cast<const uint8_t *>(s.data()), s.size() < max ? uint32_t(s.size()) : max);
}

void STR_COPYC(char *dst, const char *src) { memmove(dst, src, strlen(src) + 1); }

// Both lengths are taken before memmove writes, so appending a string to itself doubles it.
void STR_ADDC(char *dst, const char *src) { memmove(dst + strlen(dst), src, strlen(src) + 1); }

void STR_ADDP2C(char *dst, const uint8_t *src)
{
    char *end = dst + strlen(dst);
    memmove(end, src + 1, src[0]);
    end[src[0]] = 0;
}

namespace {
// Common end of the _CAP operations; used is the number of characters already in dst. With cap 10,
// used 6 and 5 characters to add, the room is 3: three are written, then the terminator, and the
// result is 0.
int32_t putBounded(char *dst, size_t used, const char *src, size_t n, size_t cap)
{
    if (!dst || cap == 0 || used >= cap) return 0;
    const size_t room = cap - 1 - used;
    const size_t take = n < room ? n : room;
    memmove(dst + used, src, take);
    dst[used + take] = 0;
    return take == n ? 1 : 0;
}
}  // namespace

int32_t STR_COPYC_CAP(char *dst, const char *src, size_t cap)
{
    return putBounded(dst, 0, src, strlen(src), cap);
}

int32_t STR_ADDC_CAP(char *dst, const char *src, size_t cap)
{
    if (!dst || cap == 0) return 0;
    // If dst has no terminator within cap bytes, strnlen returns cap, and putBounded then returns
    // 0 without writing.
    return putBounded(dst, strnlen(dst, cap), src, strlen(src), cap);
}

int32_t STR_ADDP2C_CAP(char *dst, const uint8_t *src, size_t cap)
{
    if (!dst || cap == 0) return 0;
    return putBounded(dst, strnlen(dst, cap), reinterpret_cast<const char *>(src + 1), src[0], cap);
}

// ---------------------------------------------------------------- text buffers

int32_t STR_BUF_ADD_BUF(void *buffer, const void *bytes, uint32_t count)
{
    if (!bytes || !buffer) return 0;
    // Adding nothing succeeds without touching the block, so a null variable stays null.
    if (count == 0) return 1;
    void *block;
    // buffer is the address of the caller's pointer variable, whose type is unknown here; memcpy
    // reads the pointer without assuming one. The block's current size then serves as the insert
    // position, which makes this an append.
    memcpy(&block, buffer, sizeof block);
    return MEM_INSERT_DATA(buffer, bytes, count, MEM_GET_SIZE_PTR(block), 0);
}

int32_t STR_BUF_ADD_STRC(void *buffer, const char *s)
{
    if (!s) return 0;
    // The terminator is not stored; the length of the text is the size of the block.
    return STR_BUF_ADD_BUF(buffer, s, uint32_t(strlen(s)));
}

int32_t STR_BUF_ADD_STR(void *buffer, const uint8_t *s)
{
    if (!s) return 0;
    return STR_BUF_ADD_BUF(buffer, s + 1, s[0]);
}

// ---------------------------------------------------------------- compare

int32_t STR_COMPARE(const uint8_t *a, const uint8_t *b) { return order<fold>(a, b); }
int32_t STR_COMPARE_CASE(const uint8_t *a, const uint8_t *b) { return order<same>(a, b); }
int32_t STR_COMPAREC(const char *a, const char *b) { return orderC<fold>(a, b); }
int32_t STR_COMPAREC_CASE(const char *a, const char *b) { return orderC<same>(a, b); }
int32_t STR_COMPARE_BEGIN(const uint8_t *a, const uint8_t *b) { return begins<fold>(a, b); }
int32_t STR_COMPARE_BEGIN_CASE(const uint8_t *a, const uint8_t *b) { return begins<same>(a, b); }

int32_t STR_COMPARE_END(const uint8_t *a, const uint8_t *b)
{
    const uint32_t la = a[0], lb = b[0];
    // An empty a is answered with -1 rather than counted as a match.
    if (la == 0) return -1;
    if (la > lb) return 1;
    // Walks back from the last character of each string. Since la is at most lb here, both indexes
    // stay at 1 or more. ".TXT" against "notes.txt" gives 0.
    for (uint32_t i = 0; i < la; i++) {
        const uint8_t x = a[la - i], y = b[lb - i];
        if (fold(x) < fold(y)) return -1;
        if (foldAZ(x) > foldAZ(y)) return 1;
    }
    return 0;
}

int32_t STR_COMPARE_END_CASE(const uint8_t *a, const uint8_t *b)
{
    const uint32_t la = a[0], lb = b[0];
    const uint32_t m = la < lb ? la : lb;
    for (uint32_t i = 0; i < m; i++) {
        const uint8_t x = a[la - i], y = b[lb - i];
        if (x != y) return x > y ? 1 : -1;
    }
    return 0;
}

// ---------------------------------------------------------------- search

int32_t STR_INSTR(const uint8_t *needle, const uint8_t *haystack) { return instr<fold>(needle, haystack); }
int32_t STR_INSTR_CASE(const uint8_t *needle, const uint8_t *haystack)
{
    return instr<same>(needle, haystack);
}

namespace {
// Characters and length of a text of the given kind; false for a bad kind.
bool textOf(const void *t, int32_t kind, const uint8_t **chars, uint32_t *len)
{
    const uint8_t *p = static_cast<const uint8_t *>(t);
    switch (kind) {
    // STR_LENC stops at 65,535, so a search covers no more than that much of a zero-terminated
    // text.
    case STR_KIND_C: *chars = p; *len = STR_LENC(static_cast<const char *>(t)); return true;
    case STR_KIND_P: *chars = p + 1; *len = p[0]; return true;
    case STR_KIND_BLOCK: *chars = p; *len = MEM_GET_SIZE_PTR(t); return true;
    }
    return false;
}
}  // namespace

// start counts characters from 0 for every kind, but a hit in a length-prefixed text is returned
// as a byte index, one higher. Searching "abcabc" for "bc" from 2 finds offset 4 and returns 5 for
// that kind, 4 for the others. An empty pattern matches at start if start is within the text or at
// its end.
int32_t STR_FIND_PATTERN(const void *text, int32_t start, int32_t textKind, const void *pattern,
                         int32_t patternKind, int32_t caseSensitive)
{
    const uint8_t *t, *p;
    uint32_t tl, pl;
    if (!text || !pattern || start < 0) return -1;
    if (!textOf(text, textKind, &t, &tl) || !textOf(pattern, patternKind, &p, &pl)) return -1;
    // Added in 64 bits so that a large start and pattern length cannot wrap and pass the test.
    if (uint64_t(tl) < uint64_t(start) + pl) return -1;
    const int32_t bias = textKind == STR_KIND_P ? 1 : 0;
    for (uint32_t pos = uint32_t(start); pos + pl <= tl; pos++) {
        uint32_t i = 0;
        if (caseSensitive)
            while (i < pl && t[pos + i] == p[i]) i++;
        else
            while (i < pl && CHAR_TO_UPPER(t[pos + i]) == CHAR_TO_UPPER(p[i])) i++;
        if (i == pl) return int32_t(pos) + bias;
    }
    return -1;
}

// ---------------------------------------------------------------- characters

int32_t CHAR_IS_NUMBER(int32_t c) { c &= 0xFF; return c >= '0' && c <= '9'; }
int32_t CHAR_IS_BIN(int32_t c) { c &= 0xFF; return c == '0' || c == '1'; }
int32_t CHAR_IS_OCT(int32_t c) { c &= 0xFF; return c >= '0' && c <= '7'; }
int32_t CHAR_IS_HEX(int32_t c)
{
    c &= 0xFF;
    return CHAR_IS_NUMBER(c) || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}
int32_t CHAR_IS_UPPER(int32_t c) { c &= 0xFF; return c >= 'A' && c <= 'Z'; }
int32_t CHAR_IS_LOWER(int32_t c) { c &= 0xFF; return c >= 'a' && c <= 'z'; }
int32_t CHAR_IS_ALPHA(int32_t c) { return CHAR_IS_UPPER(c) || CHAR_IS_LOWER(c); }
// The hyphen counts as part of a word, which also decides what STR_CLEAN_WORDPART keeps and what
// the %W and %M template codes accept.
int32_t CHAR_IS_WORDPART(int32_t c) { return CHAR_IS_ALPHA(c) || CHAR_IS_NUMBER(c) || (c & 0xFF) == '-'; }
int32_t CHAR_IS_TEXTPART(int32_t c)
{
    const int32_t b = c & 0xFF;
    return CHAR_IS_WORDPART(c) || b == '_' || b == ' ' || b == '\'';
}
// Printable ASCII including the blank; tabs, line ends and bytes above 126 fail.
int32_t CHAR_IS_VALID(int32_t c) { c &= 0xFF; return c >= 32 && c <= 126; }
uint8_t CHAR_TO_UPPER(int32_t c) { return CHAR_IS_LOWER(c) ? uint8_t(c - 32) : uint8_t(c); }
uint8_t CHAR_TO_LOWER(int32_t c) { return CHAR_IS_UPPER(c) ? uint8_t(c + 32) : uint8_t(c); }

// ---------------------------------------------------------------- string lists

const uint8_t *GETINDSTR(const void *data, int16_t index)
{
    // Indexes start at 1; zero, negative and too large ones give null, where GETRESSTR gives an
    // empty string.
    if (!data || index <= 0) return nullptr;
    const uint8_t *p = static_cast<const uint8_t *>(data);
    const int32_t count = (p[0] << 8) | p[1];
    if (index > count) return nullptr;
    p += 2;
    // Steps over each earlier string by its length byte plus its characters. The result points
    // into data, so it lives only as long as data does, and the length bytes are taken as given
    // because no size is passed.
    for (int32_t i = 1; i < index; i++) p += 1 + p[0];
    return p;
}

namespace {
// The string, or an empty one; the walk stays inside the resource's bytes.
uint8_t *fetch(uint8_t *dst, int16_t listId, int16_t index)
{
    // Emptied first, so every early return below leaves a valid empty string.
    dst[0] = 0;
    if (index <= 0) return dst;
    uint32_t size = 0;
    const auto *p = static_cast<const uint8_t *>(_CP_RES_STRING_LIST(listId, &size));
    if (!p || size < 2) return dst;
    const uint32_t count = (uint32_t(p[0]) << 8) | p[1];
    if (uint32_t(index) > count) return dst;
    uint32_t at = 2;
    for (int32_t i = 1; i < index; i++) {
        // Checked before each length byte is read. For "ab" and "c" the offset goes from 2 to 5,
        // where the second string starts.
        if (at >= size) return dst;
        at += 1u + p[at];
    }
    // The string must end within the resource. With size 10 and its length byte at 6, three bytes
    // follow, so a length of 4 is rejected.
    if (at >= size || p[at] > size - at - 1) return dst;
    STR_COPY(dst, p + at);
    return dst;
}
}  // namespace

// Two separate buffers let a caller hold two resource strings at once.
uint8_t *GETRESSTR(int16_t listId, int16_t index) { return fetch(gSTRINGBUF, listId, index); }
uint8_t *GETRESSTR2(int16_t listId, int16_t index) { return fetch(gSTRINGBUF2, listId, index); }

// ---------------------------------------------------------------- UTF-16

namespace {
int32_t bytesToUni(const uint8_t *src, uint32_t n, uint16_t *dst)
{
    // All bytes are checked before any is stored, so a failure leaves dst empty rather than half
    // converted.
    for (uint32_t i = 0; i < n; i++)
        if (PLAT_1252_TO_UNI(src[i]) < 0) {
            dst[0] = 0;
            return 0;
        }
    for (uint32_t i = 0; i < n; i++) dst[i] = uint16_t(PLAT_1252_TO_UNI(src[i]));
    dst[n] = 0;
    return 1;
}
}  // namespace

int32_t STR_UNI_STR2UNI(const uint8_t *src, uint16_t *dst)
{
    if (!src || !dst) return 0;
    return bytesToUni(src + 1, src[0], dst);
}

int32_t STR_UNI_STRC2UNI(const char *src, uint32_t count, uint16_t *dst, uint32_t capacity)
{
    if (!src || !dst || count == 0 || capacity == 0) return 0;
    uint32_t n = uint32_t(strnlen(src, count));
    // capacity counts 16-bit units including the terminator. Longer text is cut and still returns
    // 1: with capacity 4, three characters are kept.
    if (n > capacity - 1) n = capacity - 1;
    return bytesToUni(reinterpret_cast<const uint8_t *>(src), n, dst);
}

int32_t STR_UNI_UNI2STR(const uint16_t *src, uint8_t *dst, uint32_t max)
{
    if (!src || !dst) return 0;
    if (max > 255) max = 255;
    uint32_t n = 0;
    // Stops at the terminator or at max, whichever comes first; text cut at max still returns 1.
    for (; n < max && src[n]; n++) {
        const int32_t b = PLAT_UNI_TO_1252(src[n]);
        if (b < 0) {
            dst[0] = 0;
            return 0;
        }
        dst[1 + n] = uint8_t(b);
    }
    dst[0] = uint8_t(n);
    return 1;
}

int32_t STR_UNI_UNI2CSTR(const uint16_t *src, uint32_t count, char *dst, uint32_t flags,
                         uint8_t loss)
{
    if (!src || !dst) return 0;
    // A zero loss character turns the lossy mode off, as it would end the text early.
    const bool lossy = (flags & STR_UNI_F_LOSSY) && loss;
    // Converts exactly count units without looking for a terminator. Each unit is replaced on its
    // own, so in lossy mode a surrogate pair becomes two loss characters.
    for (uint32_t i = 0; i < count; i++) {
        int32_t b = PLAT_UNI_TO_1252(src[i]);
        if (b < 0) {
            if (!lossy) {
                dst[0] = 0;
                return 0;
            }
            b = loss;
        }
        dst[i] = char(b);
    }
    dst[count] = 0;
    return count ? 1 : 0;
}
