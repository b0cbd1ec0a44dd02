/*
 * translation.cpp -- Mac OS Roman <-> Windows Latin 1 translation, and
 * search and replace with Horspool skip tables.
 *
 * Translation tables. Every entry starts as the identity; the pair lists
 * below (from, to; from = 0 ends a list) overwrite the to-bytes. The pairs
 * follow the two character sets' common characters through Unicode; the
 * characters one side lacks become a blank, with these exceptions:
 *  - Mac -> Windows: fraction slash -> '/', small tilde -> '~', ring above
 *    -> degree sign, double acute -> right double quotation mark;
 *  - Windows -> Mac: the currency sign becomes the euro sign, like the euro
 *    itself, and the line feed is deleted.
 *
 * Search. A prepared pattern is compared at a candidate start; on a
 * mismatch the start moves on by the skip entry of the text byte under
 * the pattern's last character; an exact search first jumps (memchr) to
 * the next place where that byte is the pattern's last byte. Invariants of
 * a prepared state:
 *  (1) every skip entry is at least 1 and never more than the distance
 *      from the last occurrence of its byte (in any case form the search
 *      accepts) in pattern[0 .. n-2] to the end, so no match is skipped;
 *  (2) with case ignored the stored pattern is upper-cased ('a'..'z').
 *
 * Replacement. Each record makes one pass over the text: the matches are
 * found left to right, each search resuming after the previous match, and
 * the result is written once into a new block. A whole-word search sees
 * the byte before a resumed candidate as the replaced text shows it.
 */
#include "core/translation.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "core/memory.h"
#include "core/message.h"
#include "core/strings.h"
#include "platform/text1252.h"

CONV_TXT_ENTRY gTXT_MAC2WIN[256];
CONV_TXT_ENTRY gTXT_WIN2MAC[256];
CONV_REPLACE *gTAB_MAC2WIN;
CONV_REPLACE *gTAB_WIN2MAC;

// Mac Cyrillic bytes 0x80..0xFF as Unicode.
const uint16_t gTXT_MACCYR2UNI[128] = {
    0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417, 0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E, 0x041F,
    0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427, 0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F,
    0x2020, 0x00B0, 0x0490, 0x00A3, 0x00A7, 0x2022, 0x00B6, 0x0406, 0x00AE, 0x00A9, 0x2122, 0x0402, 0x0452, 0x2260, 0x0403, 0x0453,
    0x221E, 0x00B1, 0x2264, 0x2265, 0x0456, 0x00B5, 0x0491, 0x0408, 0x0404, 0x0454, 0x0407, 0x0457, 0x0409, 0x0459, 0x040A, 0x045A,
    0x0458, 0x0405, 0x00AC, 0x221A, 0x0192, 0x2248, 0x2206, 0x00AB, 0x00BB, 0x2026, 0x00A0, 0x040B, 0x045B, 0x040C, 0x045C, 0x0455,
    0x2013, 0x2014, 0x201C, 0x201D, 0x2018, 0x2019, 0x00F7, 0x201E, 0x040E, 0x045E, 0x040F, 0x045F, 0x2116, 0x0401, 0x0451, 0x044F,
    0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437, 0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F,
    0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447, 0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x00A4,
};

uint32_t CONV_TXT_CODE_POINT(uint8_t byte, uint16_t encoding)
{
    if (byte < 0x80) return byte;
    if (encoding == CONV_ENC_MAC_CYRILLIC) return gTXT_MACCYR2UNI[byte - 0x80];
    const int32_t c = PLAT_1252_TO_UNI(byte);
    return c < 0 ? '?' : uint32_t(c);   // the five bytes the code page leaves out
}

static const uint16_t _TXT_MAC2WIN[] = {
    0x80,0xC4, 0x81,0xC5, 0x82,0xC7, 0x83,0xC9, 0x84,0xD1, 0x85,0xD6, 0x86,0xDC, 0x87,0xE1,
    0x88,0xE0, 0x89,0xE2, 0x8A,0xE4, 0x8B,0xE3, 0x8C,0xE5, 0x8D,0xE7, 0x8E,0xE9, 0x8F,0xE8,
    0x90,0xEA, 0x91,0xEB, 0x92,0xED, 0x93,0xEC, 0x94,0xEE, 0x95,0xEF, 0x96,0xF1, 0x97,0xF3,
    0x98,0xF2, 0x99,0xF4, 0x9A,0xF6, 0x9B,0xF5, 0x9C,0xFA, 0x9D,0xF9, 0x9E,0xFB, 0x9F,0xFC,
    0xA0,0x86, 0xA1,0xB0, 0xA2,0xA2, 0xA3,0xA3, 0xA4,0xA7, 0xA5,0x95, 0xA6,0xB6, 0xA7,0xDF,
    0xA8,0xAE, 0xA9,0xA9, 0xAA,0x99, 0xAB,0xB4, 0xAC,0xA8, 0xAD,0x20, 0xAE,0xC6, 0xAF,0xD8,
    0xB0,0x20, 0xB1,0xB1, 0xB2,0x20, 0xB3,0x20, 0xB4,0xA5, 0xB5,0xB5, 0xB6,0x20, 0xB7,0x20,
    0xB8,0x20, 0xB9,0x20, 0xBA,0x20, 0xBB,0xAA, 0xBC,0xBA, 0xBD,0x20, 0xBE,0xE6, 0xBF,0xF8,
    0xC0,0xBF, 0xC1,0xA1, 0xC2,0xAC, 0xC3,0x20, 0xC4,0x83, 0xC5,0x20, 0xC6,0x20, 0xC7,0xAB,
    0xC8,0xBB, 0xC9,0x85, 0xCA,0xA0, 0xCB,0xC0, 0xCC,0xC3, 0xCD,0xD5, 0xCE,0x8C, 0xCF,0x9C,
    0xD0,0x96, 0xD1,0x97, 0xD2,0x93, 0xD3,0x94, 0xD4,0x91, 0xD5,0x92, 0xD6,0xF7, 0xD7,0x20,
    0xD8,0xFF, 0xD9,0x9F, 0xDA,0x2F, 0xDB,0x80, 0xDC,0x8B, 0xDD,0x9B, 0xDE,0x20, 0xDF,0x20,
    0xE0,0x87, 0xE1,0xB7, 0xE2,0x82, 0xE3,0x84, 0xE4,0x89, 0xE5,0xC2, 0xE6,0xCA, 0xE7,0xC1,
    0xE8,0xCB, 0xE9,0xC8, 0xEA,0xCD, 0xEB,0xCE, 0xEC,0xCF, 0xED,0xCC, 0xEE,0xD3, 0xEF,0xD4,
    0xF0,0x20, 0xF1,0xD2, 0xF2,0xDA, 0xF3,0xDB, 0xF4,0xD9, 0xF5,0x20, 0xF6,0x88, 0xF7,0x7E,
    0xF8,0xAF, 0xF9,0x20, 0xFA,0x20, 0xFB,0xB0, 0xFC,0xB8, 0xFD,0x94, 0xFE,0x20, 0xFF,0x20,
    0, 0,
};
static const uint16_t _TXT_WIN2MAC[] = {
    0x0A,0x00, 0x80,0xDB, 0x81,0x20, 0x82,0xE2, 0x83,0xC4, 0x84,0xE3, 0x85,0xC9, 0x86,0xA0,
    0x87,0xE0, 0x88,0xF6, 0x89,0xE4, 0x8A,0x20, 0x8B,0xDC, 0x8C,0xCE, 0x8D,0x20, 0x8E,0x20,
    0x8F,0x20, 0x90,0x20, 0x91,0xD4, 0x92,0xD5, 0x93,0xD2, 0x94,0xD3, 0x95,0xA5, 0x96,0xD0,
    0x97,0xD1, 0x98,0xF7, 0x99,0xAA, 0x9A,0x20, 0x9B,0xDD, 0x9C,0xCF, 0x9D,0x20, 0x9E,0x20,
    0x9F,0xD9, 0xA0,0xCA, 0xA1,0xC1, 0xA2,0xA2, 0xA3,0xA3, 0xA4,0xDB, 0xA5,0xB4, 0xA6,0x20,
    0xA7,0xA4, 0xA8,0xAC, 0xA9,0xA9, 0xAA,0xBB, 0xAB,0xC7, 0xAC,0xC2, 0xAD,0x20, 0xAE,0xA8,
    0xAF,0xF8, 0xB0,0xA1, 0xB1,0xB1, 0xB2,0x20, 0xB3,0x20, 0xB4,0xAB, 0xB5,0xB5, 0xB6,0xA6,
    0xB7,0xE1, 0xB8,0xFC, 0xB9,0x20, 0xBA,0xBC, 0xBB,0xC8, 0xBC,0x20, 0xBD,0x20, 0xBE,0x20,
    0xBF,0xC0, 0xC0,0xCB, 0xC1,0xE7, 0xC2,0xE5, 0xC3,0xCC, 0xC4,0x80, 0xC5,0x81, 0xC6,0xAE,
    0xC7,0x82, 0xC8,0xE9, 0xC9,0x83, 0xCA,0xE6, 0xCB,0xE8, 0xCC,0xED, 0xCD,0xEA, 0xCE,0xEB,
    0xCF,0xEC, 0xD0,0x20, 0xD1,0x84, 0xD2,0xF1, 0xD3,0xEE, 0xD4,0xEF, 0xD5,0xCD, 0xD6,0x85,
    0xD7,0x20, 0xD8,0xAF, 0xD9,0xF4, 0xDA,0xF2, 0xDB,0xF3, 0xDC,0x86, 0xDD,0x20, 0xDE,0x20,
    0xDF,0xA7, 0xE0,0x88, 0xE1,0x87, 0xE2,0x89, 0xE3,0x8B, 0xE4,0x8A, 0xE5,0x8C, 0xE6,0xBE,
    0xE7,0x8D, 0xE8,0x8F, 0xE9,0x8E, 0xEA,0x90, 0xEB,0x91, 0xEC,0x93, 0xED,0x92, 0xEE,0x94,
    0xEF,0x95, 0xF0,0x20, 0xF1,0x96, 0xF2,0x98, 0xF3,0x97, 0xF4,0x99, 0xF5,0x9B, 0xF6,0x9A,
    0xF7,0xD6, 0xF8,0xBF, 0xF9,0x9D, 0xFA,0x9C, 0xFB,0x9E, 0xFC,0x9F, 0xFD,0x20, 0xFE,0x20,
    0xFF,0xD8,
    0, 0,
};

static bool sTxtBuilt;

/* ---- search --------------------------------------------------------------- */

// The byte before a candidate: read from the text, or the start of the text.
constexpr int32_t kPrevText = -1;
constexpr int32_t kPrevStart = -2;

static bool isDelimiter(int32_t c) { return !CHAR_IS_ALPHA(c) && !CHAR_IS_NUMBER(c); }
static uint16_t distance(uint32_t d) { return d > 0xFFFF ? 0xFFFF : uint16_t(d); }

int32_t STR_SEARCH_INIT(STR_SEARCH_STATE *state, const void *pattern, uint32_t length,
                        int32_t exact, int32_t words)
{
    if (!state || !pattern || length == 0 || length >= uint32_t(INT32_MAX)) {
        char info[48];
        snprintf(info, sizeof info, "pattern length %u", length);
        CP_CORE_ERRORC("STR_SEARCH_INIT: no pattern", -50, info);
        return 0;
    }
    uint8_t *p = static_cast<uint8_t *>(MEM_NEW_PTR(length + 1, MEM_F_ALLOC));
    if (!p) {
        CP_CORE_ERRORC("STR_SEARCH_INIT: out of memory", -108, "STR_SEARCH_INIT");
        return 0;
    }
    memcpy(p, pattern, length);
    p[length] = 0;
    state->pattern = p;
    state->last = int32_t(length - 1);

    const uint16_t d = length == 1 ? 1 : distance(length - 1);
    if (exact) {
        for (uint16_t &e : state->skip) e = d;
        for (uint32_t i = 0; i + 1 < length; i++) state->skip[p[i]] = distance(length - 1 - i);
        state->mode = STR_SEARCH_EXACT;
    } else {
        if (memchr(p, '?', length)) {
            for (uint16_t &e : state->skip) e = 1;
        } else {
            for (uint16_t &e : state->skip) e = d;
            // Both case forms: the text byte under the pattern's end may be
            // either, whichever form the pattern was given in.
            for (uint32_t i = 0; i + 1 < length; i++) {
                state->skip[CHAR_TO_UPPER(p[i])] = distance(length - 1 - i);
                state->skip[CHAR_TO_LOWER(p[i])] = distance(length - 1 - i);
                state->skip[p[i]] = distance(length - 1 - i);
            }
        }
        for (uint32_t i = 0; i < length; i++) p[i] = CHAR_TO_UPPER(p[i]);
        state->mode = STR_SEARCH_NOCASE;
    }
    if (words) state->mode = int16_t(state->mode + STR_SEARCH_WORDS);
    return 1;
}

// The search proper. prevAtFrom tells what precedes a candidate at `from`
// (kPrevText: the text's own byte; kPrevStart: nothing; else that byte).
static int32_t searchFrom(const STR_SEARCH_STATE *s, const uint8_t *t, int32_t len, int32_t from,
                          int32_t prevAtFrom, int32_t *position)
{
    if (!s || !s->pattern || s->last < 0 || !t) return 0;
    const int32_t n = s->last + 1;
    if (from < 0) from = 0;
    if (len < n || from > len - n) return 0;
    const uint8_t *p = s->pattern;
    const bool noCase = s->mode & STR_SEARCH_NOCASE;
    const bool words = s->mode & STR_SEARCH_WORDS;
    for (int32_t i = from; i <= len - n;) {
        if (!noCase) {
            // Exact: no candidate can match until the pattern's last byte
            // lies under its end, so go straight to the next such place.
            const uint8_t *e = static_cast<const uint8_t *>(
                memchr(t + i + n - 1, p[n - 1], size_t(len - (i + n - 1))));
            if (!e) return 0;
            i = int32_t(e - t) - (n - 1);
        }
        bool hit = true;
        for (int32_t k = n - 1; k >= 0; k--) {
            uint8_t c = t[i + k];
            if (noCase) {
                if (p[k] == '?') continue;
                c = CHAR_TO_UPPER(c);
            }
            if (c != p[k]) {
                hit = false;
                break;
            }
        }
        if (hit && words) {
            int32_t prev = i == 0 ? kPrevStart : t[i - 1];
            if (i == from && prevAtFrom != kPrevText) prev = prevAtFrom;
            const bool startOk = prev == kPrevStart || isDelimiter(prev);
            // A word may end at the end of the text.
            const bool endOk = i + n == len || isDelimiter(t[i + n]);
            hit = startOk && endOk;
        }
        if (hit) {
            if (position) *position = i;
            return 1;
        }
        i += s->skip[t[i + n - 1]];
    }
    return 0;
}

int32_t STR_SEARCH(const STR_SEARCH_STATE *state, const void *text, int32_t length,
                   int32_t *position)
{
    return searchFrom(state, static_cast<const uint8_t *>(text), length, position ? *position : 0,
                      kPrevText, position);
}

/* ---- replacement tables ---------------------------------------------------- */

int32_t CONV_INIT_TABLE(void *table, int32_t exact, int32_t words)
{
    if (!table) {
        CP_CORE_ERRORC("CONV_INIT_TABLE: no table", -50, "CONV_INIT_TABLE");
        return 0;
    }
    CONV_REPLACE *recs = *static_cast<CONV_REPLACE **>(table);
    const uint32_t count = MEM_DB_OBJCOUNT(recs, sizeof(CONV_REPLACE));
    for (uint32_t i = 0; i < count; i++) {
        CONV_REPLACE &r = recs[i];
        if (r.searchLen > sizeof r.search || r.replaceLen > sizeof r.replace ||
            !STR_SEARCH_INIT(&r.state, r.search, r.searchLen, exact, words)) {
            char info[64];
            snprintf(info, sizeof info, "record %u: lengths %u, %u", i, r.searchLen, r.replaceLen);
            CP_CORE_ERRORC("CONV_INIT_TABLE: record not prepared", -50, info);
            return 0;
        }
    }
    return 1;
}

// One record over the whole text, in one pass.
static int32_t convertRecord(const CONV_REPLACE &r, uint8_t **var, int32_t *length)
{
    const uint8_t *t = *var;
    const int32_t len = *length;
    const int32_t n = r.searchLen;
    std::vector<int32_t> hits;
    int32_t pos = 0, prev = kPrevStart;
    int32_t found = 0;
    while (pos <= len - n && searchFrom(&r.state, t, len, pos, prev, &found)) {
        if (found > pos) prev = t[found - 1];
        if (r.replaceLen) prev = r.replace[r.replaceLen - 1];
        hits.push_back(found);
        pos = found + n;
    }
    if (hits.empty()) return 1;

    const int64_t newLen = int64_t(len) + int64_t(hits.size()) * (int64_t(r.replaceLen) - n);
    if (newLen > INT32_MAX) {
        CP_CORE_ERRORC("CONV_CONVERT: text too long", -108, "CONV_CONVERT");
        return 0;
    }
    if (newLen == 0) {
        MEM_DISPOSE_PTR(var);
        *length = 0;
        return 1;
    }
    // In place: a longer text grows its block and is rebuilt from the end,
    // a shorter one is rebuilt from the front and then cut, so every byte
    // moves once and no second block is made.
    const size_t k = r.replaceLen;
    if (newLen > len) {
        if (!MEM_SET_SIZE_PTR(var, uint32_t(newLen))) {
            char info[48];
            snprintf(info, sizeof info, "%lld bytes", static_cast<long long>(newLen));
            CP_CORE_ERRORC("CONV_CONVERT: out of memory", -108, info);
            return 0;
        }
        uint8_t *b = *var;
        size_t to = size_t(newLen), from = size_t(len);
        for (size_t i = hits.size(); i-- > 0;) {
            const size_t tail = from - (size_t(hits[i]) + size_t(n));
            to -= tail;
            memmove(b + to, b + from - tail, tail);
            to -= k;
            memcpy(b + to, r.replace, k);
            from = size_t(hits[i]);
        }
    } else {
        uint8_t *b = *var;
        size_t w = size_t(hits[0]), from = size_t(hits[0]);
        for (size_t i = 0; i < hits.size(); i++) {
            const size_t h = size_t(hits[i]);
            memmove(b + w, b + from, h - from);
            w += h - from;
            memcpy(b + w, r.replace, k);
            w += k;
            from = h + size_t(n);
        }
        memmove(b + w, b + from, size_t(len) - from);
        MEM_SET_SIZE_PTR(var, uint32_t(newLen));   // a cut never fails
    }
    *length = int32_t(newLen);
    return 1;
}

int32_t CONV_CONVERT(void *table, void *text, int32_t *length)
{
    if (!table || !text || !length) {
        CP_CORE_ERRORC("CONV_CONVERT: no table or text", -50, "CONV_CONVERT");
        return 0;
    }
    const CONV_REPLACE *recs = *static_cast<CONV_REPLACE **>(table);
    const uint32_t count = MEM_DB_OBJCOUNT(recs, sizeof(CONV_REPLACE));
    auto **var = static_cast<uint8_t **>(text);
    if (*length < 0) *length = 0;
    for (uint32_t i = 0; i < count; i++) {
        if (!*var || *length == 0) break;
        const CONV_REPLACE &r = recs[i];
        if (!r.state.pattern || r.state.last + 1 != r.searchLen || r.replaceLen > sizeof r.replace) {
            char info[32];
            snprintf(info, sizeof info, "record %u", i);
            CP_CORE_ERRORC("CONV_CONVERT: record not prepared", -50, info);
            return 0;
        }
        if (!convertRecord(r, var, length)) return 0;
    }
    return 1;
}

/* ---- translation ------------------------------------------------------------ */

static void buildTable(CONV_TXT_ENTRY *table, const uint16_t *pairs)
{
    for (int i = 0; i < 256; i++) table[i] = {uint8_t(i), uint8_t(i)};
    for (; pairs[0]; pairs += 2) table[pairs[0] & 0xFF].to = uint8_t(pairs[1]);
}

static int32_t makeLineEndTable(CONV_REPLACE **table, const char *search, const char *replace)
{
    if (*table) return 1;
    if (!MEM_DB_ADD_AT_END(table, sizeof(CONV_REPLACE), MEM_F_ALLOC | MEM_F_CLEAR)) {
        CP_CORE_ERRORC("CONV_TXT_INIT: out of memory", -108, "CONV_TXT_INIT");
        return 0;
    }
    CONV_REPLACE &r = (*table)[0];
    r.searchLen = uint8_t(strlen(search));
    memcpy(r.search, search, r.searchLen);
    r.replaceLen = uint8_t(strlen(replace));
    memcpy(r.replace, replace, r.replaceLen);
    if (CONV_INIT_TABLE(table, 1, 0)) return 1;
    MEM_DISPOSE_PTR(table);
    return 0;
}

int32_t CONV_TXT_INIT(void)
{
    buildTable(gTXT_MAC2WIN, _TXT_MAC2WIN);
    buildTable(gTXT_WIN2MAC, _TXT_WIN2MAC);
    sTxtBuilt = true;
    const int32_t a = makeLineEndTable(&gTAB_MAC2WIN, "\r", "\r\n");
    const int32_t b = makeLineEndTable(&gTAB_WIN2MAC, "\r\n", "\r");
    return a && b;
}

// Each byte through the table; deleted bytes close up.
static void _CONV_TXT(const CONV_TXT_ENTRY *table, uint8_t *t, int32_t *length)
{
    if (*length <= 0) {
        *length = 0;
        return;
    }
    int32_t w = 0;
    for (int32_t r = 0; r < *length; r++)
        if (const uint8_t c = table[t[r]].to) t[w++] = c;
    *length = w;
}

static int32_t translate(const CONV_TXT_ENTRY *table, CONV_REPLACE **lineEnds, void *text,
                         int32_t *length, int32_t convertLineEnds, const char *who)
{
    if (!text || !length) {
        CP_CORE_ERRORC("CONV_TXT: no text", -50, who);
        return 0;
    }
    if (!sTxtBuilt) CONV_TXT_INIT();
    auto **var = static_cast<uint8_t **>(text);
    if (!*var) {
        *length = 0;
        return 1;
    }
    _CONV_TXT(table, *var, length);
    if (!convertLineEnds || *length == 0) return 1;
    if (!*lineEnds) return 0;   // not built: reported by CONV_TXT_INIT
    return CONV_CONVERT(lineEnds, text, length);
}

int32_t CONV_TXT_MAC2WIN(void *text, int32_t *length, int32_t convertLineEnds)
{
    return translate(gTXT_MAC2WIN, &gTAB_MAC2WIN, text, length, convertLineEnds, "CONV_TXT_MAC2WIN");
}

int32_t CONV_TXT_WIN2MAC(void *text, int32_t *length, int32_t convertLineEnds)
{
    return translate(gTXT_WIN2MAC, &gTAB_WIN2MAC, text, length, convertLineEnds, "CONV_TXT_WIN2MAC");
}
