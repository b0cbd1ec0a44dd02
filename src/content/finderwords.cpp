/*
 * finderwords.cpp -- the word splitter (finderwords.h): two tables of 256
 * entries per language, made at compile time from the rules below, and
 * one scan run twice (count, then fill).
 */
#include "content/finderwords.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "core/memory.h"

namespace {

/* ---- the rules, byte by byte ---- */

constexpr bool asciiLetter(uint8_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Everything from 0xC0 up counts, 0xD7 and 0xF7 included, which the fold turns into x. No byte
// from 0x80 to 0xBF is a letter.
constexpr bool westernLetter(uint8_t c) { return asciiLetter(c) || c >= 0xC0; }

// ASCII letters count here as well, so a word that mixes both scripts is not split.
constexpr bool cyrillicLetter(uint8_t c)
{
    return asciiLetter(c) || (c >= 0x80 && c <= 0x9F) || c == 0xAB || c == 0xAC || c == 0xAE || c == 0xAF ||
           (c >= 0xB7 && c <= 0xC1) || (c >= 0xCB && c <= 0xCF) || (c >= 0xD8 && c <= 0xDB) ||
           (c >= 0xDD && c <= 0xFE);
}

// 0xC0 to 0xFF without their accents.
constexpr char kWesternFold[] = "AAAAAAACEEEEIIIIDNOOOOOxOUUUUYPSaaaaaaaceeeeiiiidnoooooxouuuuypy";
// One character for each byte from 0xC0 to 0xFF, plus the terminator; a shorter string would let
// westernFold read past the end.
static_assert(sizeof kWesternFold == 64 + 1);

// The case is kept: 0xC9 is entry 9, 'E', and becomes 'e' only through asciiLower.
constexpr uint8_t westernFold(uint8_t c) { return c >= 0xC0 ? uint8_t(kWesternFold[c - 0xC0]) : c; }

constexpr uint8_t asciiLower(uint8_t c) { return c >= 'A' && c <= 'Z' ? uint8_t(c + 32) : c; }

// Short I to I, the letters with a mark to their plain ones.
constexpr uint8_t cyrillicFold(uint8_t c)
{
    // The two arrays are paired by position. Capitals fold to capitals: 0x89 gives 0x88, which
    // cyrillicLower turns into 0xE8, the same byte that 0xE9 folds to.
    constexpr uint8_t from[] = {0x89, 0xAE, 0xAF, 0xCD, 0xCE, 0xD8, 0xD9, 0xDD, 0xDE, 0xE9};
    constexpr uint8_t to[] = {0x88, 0x83, 0xE3, 0x8A, 0xEA, 0x93, 0xF3, 0x85, 0xE5, 0xE8};
    for (size_t i = 0; i < sizeof from; i++)
        if (c == from[i]) return to[i];
    return c;
}

constexpr uint8_t cyrillicLower(uint8_t c)
{
    if (c < 0x80) return asciiLower(c);
    // 0x80 becomes 0xE0 and 0x9E becomes 0xFE. 0x9F stays out of the range, as the same step would
    // give 0xFF, which is not a letter here.
    if (c <= 0x9E) return uint8_t(c + 0x60);
    switch (c) {
    case 0x9F: return 0xDF;
    case 0xA2: return 0xB6;
    case 0xB7: return 0xC0;
    case 0xC1: return 0xCF;
    // These capitals have their small letter in the next byte.
    case 0xAC: case 0xAE: case 0xB8: case 0xBA: case 0xBC: case 0xBE: case 0xCB: case 0xCD: case 0xD8: case 0xDA:
    case 0xDD: return uint8_t(c + 1);
    default: return c;
    }
}

/* ---- the tables ---- */

// Classes of a byte in the scan.
enum : uint8_t {
    kSeparator = 0,
    kLetter = 1,
    kDigit = 2,
    kApostrophe = 3,
    // The order matters: isWordChar treats every class from here on as a sign that depends on its
    // neighbours, and the classes below as settled.
    kPercent = 4,
    kPoint = 5,   // ',' and '.'
    kMinus = 6,
};

struct Language {
    std::array<uint8_t, 256> kind;    // the class
    std::array<uint8_t, 256> store;   // lower(fold(c))
};

constexpr Language makeLanguage(bool cyrillic)
{
    Language l{};
    for (int i = 0; i < 256; i++) {
        const auto c = uint8_t(i);
        uint8_t k = kSeparator;
        if (c >= '0' && c <= '9') k = kDigit;
        else if (cyrillic ? cyrillicLetter(c) : westernLetter(c)) k = kLetter;
        else if (c == '\'') k = kApostrophe;
        else if (c == '%') k = kPercent;
        else if (c == ',' || c == '.') k = kPoint;
        else if (c == '-') k = kMinus;
        l.kind[i] = k;
        // Fold first, then lower: asciiLower leaves 0xC9 alone, so the other way round it would be
        // stored as 'E'.
        l.store[i] = cyrillic ? cyrillicLower(cyrillicFold(c)) : asciiLower(westernFold(c));
    }
    return l;
}

constexpr Language kWestern = makeLanguage(false);
constexpr Language kCyrillic = makeLanguage(true);

// Any code other than the Cyrillic one gets the western tables.
const Language &languageOf(uint32_t code) { return code == KELD_COM_LANG_CYRILLIC ? kCyrillic : kWestern; }

/* ---- the scan ---- */

// Whether the byte at i (< n) is a word character.
inline bool isWordChar(const Language &l, const uint8_t *t, uint32_t i, uint32_t n)
{
    const uint8_t k = l.kind[t[i]];
    if (k == kLetter || k == kDigit) return true;
    if (k < kPercent) return false;   // separators; apostrophes are the caller's
    // -1 stands for the edge of the text and matches no class, so an edge is neither digit nor
    // letter.
    const int prev = i ? l.kind[t[i - 1]] : -1;
    const int next = i + 1 < n ? l.kind[t[i + 1]] : -1;
    switch (k) {
    // "50%" keeps its sign; in "50%a" the sign separates.
    case kPercent: return prev == kDigit && next != kDigit && next != kLetter;
    // "3.5" stays one word and ".5" may start one, but the point in "a.5" separates.
    case kPoint: return next == kDigit && prev != kLetter;
    // A sign, not a hyphen: "-5" is one word, while "12-34" gives "12" and "34".
    default: return next == kDigit && prev != kLetter && prev != kDigit;   // '-'
    }
}

// Calls take(start, end) for each word: the span [start, end) of at least
// two bytes. The count of words.
template <class Take> uint32_t scan(const Language &l, const uint8_t *t, uint32_t n, Take take)
{
    uint32_t words = 0, start = 0;
    bool open = false;
    for (uint32_t i = 0; i < n; i++) {
        // An apostrophe neither opens nor closes a word: "don't" is one span of five bytes, which
        // store() writes as "dont".
        if (l.kind[t[i]] == kApostrophe) continue;
        if (isWordChar(l, t, i, n)) {
            if (!open) {
                open = true;
                start = i;
            }
            continue;
        }
        // Single characters are dropped: "a 12 b" gives only "12".
        if (open && i - start >= 2) {
            take(start, i);
            words++;
        }
        open = false;
    }
    // A word that runs to the end of the text meets no separator, so it is closed here.
    if (open && n - start >= 2) {
        take(start, n);
        words++;
    }
    return words;
}

// The whole entry is written: the word, zeros behind it, refcon 0.
void store(const Language &l, const uint8_t *t, uint32_t start, uint32_t end, KELD_COM_FINDER_WORD *w)
{
    memset(w, 0, sizeof *w);
    uint8_t *out = w->word + 1;
    uint32_t len = 0;
    // A word longer than the limit is cut and its rest dropped, not carried into another entry.
    // Apostrophes do not use up room.
    for (uint32_t i = start; i < end && len < KELD_COM_FINDER_WORD_MAX; i++)
        if (l.kind[t[i]] != kApostrophe) out[len++] = l.store[t[i]];
    w->word[0] = uint8_t(len);
}

}  // namespace

// Appends the text's words behind the *count entries the caller already has. 0 is returned only
// for a null argument; a text without words, a total too large or a failed allocation gives 1 with
// *count unchanged, so the result alone does not show that words were added.
int32_t _KELD_COM_FINDER_BYTES_TO_WORDS(uint32_t language, const uint8_t *text, uint32_t length,
                                        KELD_COM_FINDER_WORD **words, uint32_t *count)
{
    if (!text || !words || !count) return 0;
    const Language &l = languageOf(language);
    const uint32_t found = scan(l, text, length, [](uint32_t, uint32_t) {});
    if (!found) return 1;
    // Added in 64 bits so that the sum cannot wrap; the next line then makes sure the size in
    // bytes fits the 32-bit want.
    const uint64_t total = uint64_t(*count) + found;
    if (total * sizeof(KELD_COM_FINDER_WORD) > UINT32_MAX) return 1;
    // Room behind the caller's entries.
    const uint32_t had = *words ? MEM_GET_SIZE_PTR(*words) : 0;
    const auto want = uint32_t(total * sizeof(KELD_COM_FINDER_WORD));
    if (!*words) {
        // Every entry is written whole: a new block need not be cleared first.
        if (!(*words = static_cast<KELD_COM_FINDER_WORD *>(MEM_NEW_PTR(want, MEM_F_ALLOC)))) return 1;
    } else if (want > had && !MEM_SET_SIZE_PTR(words, want)) {
        return 1;
    }
    // Taken only after the resize, which may have moved the block. The second scan finds the same
    // words as the first, so next stays within the room made.
    KELD_COM_FINDER_WORD *next = *words + *count;
    scan(l, text, length, [&](uint32_t start, uint32_t end) { store(l, text, start, end, next++); });
    *count = uint32_t(total);
    return 1;
}

int32_t KELD_COM_FINDER_SHARED_STRING_TO_WORDS(uint32_t language, const uint8_t *text, uint32_t lengthPrefixed,
                                               KELD_COM_FINDER_WORD **words, uint32_t *count)
{
    if (!text) return 0;
    if (!lengthPrefixed) {
        const size_t n = strlen(reinterpret_cast<const char *>(text));
        return _KELD_COM_FINDER_BYTES_TO_WORDS(language, text, uint32_t(std::min<size_t>(n, UINT32_MAX)), words, count);
    }
    const uint8_t *body = text + 1;
    // A zero byte ends the text early: with a length byte of 10 and a zero at body[4], four bytes
    // are split.
    const void *zero = memchr(body, 0, text[0]);
    const uint32_t n = zero ? uint32_t(static_cast<const uint8_t *>(zero) - body) : text[0];
    return _KELD_COM_FINDER_BYTES_TO_WORDS(language, body, n, words, count);
}

// Digits and signs answer 0, although they can be part of a word in the scan.
int32_t _KELD_COM_FINDER_CHAR_IS_ALPHA(uint32_t language, uint8_t c)
{
    return languageOf(language).kind[c] == kLetter ? 1 : 0;
}

uint8_t _KELD_COM_FINDER_FIX_CHAR(uint32_t language, uint8_t c)
{
    return language == KELD_COM_LANG_CYRILLIC ? cyrillicFold(c) : westernFold(c);
}

uint8_t _KELD_COM_FINDER_CHAR_TO_LOWER(uint32_t language, uint8_t c)
{
    // For western text only A to Z change: 0xC9 stays as it is unless _KELD_COM_FINDER_FIX_CHAR
    // has folded it first.
    return language == KELD_COM_LANG_CYRILLIC ? cyrillicLower(c) : asciiLower(c);
}
