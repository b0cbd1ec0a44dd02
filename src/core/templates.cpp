/*
 * templates.cpp -- format templates.
 *
 * One walk over template and text, a position in each (1-based, as the
 * length-prefixed strings index). A code reports one of three outcomes:
 * it matched (both positions moved past it), the text does not match, or
 * the template itself is malformed (reported, and the answer is 0).
 */
#include "core/templates.h"

#include <cstdio>

#include "core/calendar.h"
#include "core/message.h"
#include "core/strings.h"

namespace {
// Checks a text against a template of literal characters and percent codes, optionally deleting
// blanks from the text on the way. STR_HAS_VALID_FORMAT drives the walk, handling literals and
// blanks itself and passing each code to matchCode, which parses a range if there is one and moves
// both positions only on a match. Runs are taken greedily and never given back, so "%N%D" cannot
// match "123". A malformed template is reported only if the walk reaches the bad code.
enum Outcome { kNoMatch, kMatch, kInvalid };
// A text holds at most 255 characters, so for a run without a range this limit amounts to "at
// least one".
constexpr uint32_t kRunMax = 256;
}  // namespace

// Unsigned decimal digits at s[*i..end]; false when there are none. The
// value saturates rather than wrap.
static bool _STR_HAS_VALID_FORMAT_STRING_TO_LONG(const uint8_t *s, uint32_t end, uint32_t *i,
                                                 uint32_t *value)
{
    const uint32_t start = *i;
    uint64_t v = 0;
    for (; *i <= end && CHAR_IS_NUMBER(s[*i]); (*i)++) {
        v = v * 10 + uint32_t(s[*i] - '0');
        // Clamping on every digit keeps v * 10 far inside 64 bits, however many digits follow.
        if (v > UINT32_MAX) v = UINT32_MAX;
    }
    *value = uint32_t(v);
    return *i > start;
}

static bool _STR_HAS_VALID_FORMAT_CHECK_RANGE(uint32_t v, uint32_t lo, uint32_t hi)
{
    return v >= lo && v <= hi;
}

static bool _STR_HAS_VALID_FORMAT_TEST_CORRECT_NR_OF_CHARS(uint32_t count, bool ranged, uint32_t lo,
                                                           uint32_t hi)
{
    return ranged ? _STR_HAS_VALID_FORMAT_CHECK_RANGE(count, lo, hi)
                  : _STR_HAS_VALID_FORMAT_CHECK_RANGE(count, 1, kRunMax);
}

// Deletes the character at text[j].
static void _STR_HAS_VALID_FORMAT_DEL_EXCESS_SPACES(uint8_t *text, uint32_t j)
{
    // Shifts the tail, then shortens the text, so the same index now names the next character.
    for (uint32_t k = j; k < text[0]; k++) text[k] = text[k + 1];
    text[0]--;
}

// A range "#X-Y" of single characters at f[*k]; *k moves past it.
static Outcome charRange(const uint8_t *f, uint32_t fl, uint32_t *k, uint8_t *lo, uint8_t *hi)
{
    // All four characters must lie inside the template. In "%D#2-5", k is 3 and the length 6,
    // which just fits; k then becomes 7, past the end.
    if (*k + 3 > fl || f[*k + 2] != '-') return kInvalid;
    *lo = f[*k + 1];
    *hi = f[*k + 3];
    *k += 4;
    return kMatch;
}

// A range "#n-m" of decimal numbers at f[*k]; *k moves past it.
static Outcome numberRange(const uint8_t *f, uint32_t fl, uint32_t *k, uint32_t *lo, uint32_t *hi)
{
    uint32_t i = *k + 1;
    if (!_STR_HAS_VALID_FORMAT_STRING_TO_LONG(f, fl, &i, lo)) return kInvalid;
    if (i > fl || f[i] != '-') return kInvalid;
    i++;
    // Takes every digit that follows, so a literal digit placed right after a range is read as
    // part of its upper bound.
    if (!_STR_HAS_VALID_FORMAT_STRING_TO_LONG(f, fl, &i, hi)) return kInvalid;
    *k = i;
    return kMatch;
}

// The code at f[*i] ('%') against text[*j], which is not a blank.
static Outcome matchCode(const uint8_t *f, uint32_t *i, const uint8_t *text, uint32_t *j)
{
    const uint32_t fl = f[0];
    // A percent sign at the very end has no code letter.
    if (*i + 1 > fl) return kInvalid;
    const uint8_t raw = f[*i + 1];
    if (raw < '%' || raw > 'w') return kInvalid;
    const uint8_t code = CHAR_TO_UPPER(raw);
    uint32_t k = *i + 2;   // past the letter
    // After any other code a '#' is an ordinary literal: "%H#" wants a hex digit and then '#'.
    const bool ranged = k <= fl && f[k] == '#' &&
                        (code == 'A' || code == 'D' || code == 'N' || code == 'M' || code == 'T' ||
                         code == 'V');
    const uint8_t t = text[*j];
    bool ok;

    switch (code) {
    case '%': ok = t == '%'; break;
    case 'B': ok = CHAR_IS_BIN(t); break;
    case 'H': ok = CHAR_IS_HEX(t); break;
    case 'O': ok = CHAR_IS_OCT(t); break;
    case 'W': ok = CHAR_IS_WORDPART(t); break;
    case 'S': {
        const uint8_t sep = DT_GETDATESEP();
        // The hyphen is accepted whatever the date separator is; a separator of 0 adds nothing.
        ok = t == '-' || (sep && t == sep);
        break;
    }
    case 'A':
    case 'D': {
        ok = code == 'A' ? CHAR_IS_ALPHA(t) : CHAR_IS_NUMBER(t);
        // The range is parsed even if the character already failed, so a malformed range is
        // reported rather than hidden by a mismatch.
        if (!ranged) break;
        uint8_t lo, hi;
        if (charRange(f, fl, &k, &lo, &hi) != kMatch) return kInvalid;
        if (code == 'A') {
            lo = CHAR_TO_UPPER(lo);
            hi = CHAR_TO_UPPER(hi);
            if (!CHAR_IS_ALPHA(lo) || !CHAR_IS_ALPHA(hi) || lo > hi) return kInvalid;
            // Letters are compared in upper case, so "%A#a-f" accepts both 'c' and 'C'.
            ok = ok && _STR_HAS_VALID_FORMAT_CHECK_RANGE(CHAR_TO_UPPER(t), lo, hi);
        } else {
            if (!CHAR_IS_NUMBER(lo) || !CHAR_IS_NUMBER(hi)) return kInvalid;
            ok = ok && _STR_HAS_VALID_FORMAT_CHECK_RANGE(t, lo, hi);
        }
        break;
    }
    case 'N':
    case 'M':
    case 'T':
    case 'V': {
        uint32_t lo = 0, hi = 0;
        if (ranged && numberRange(f, fl, &k, &lo, &hi) != kMatch) return kInvalid;
        int32_t (*inClass)(int32_t) = code == 'M' ? CHAR_IS_WORDPART
                                    : code == 'T' ? CHAR_IS_TEXTPART
                                                  : CHAR_IS_NUMBER;
        // Finds the end of the longest run in the class. N, M and T test its length, V the number
        // it spells: "007" passes "%V#1-31" as 7 but fails "%N#1-2" with three digits.
        uint32_t end = *j;
        while (end <= text[0] && inClass(text[end])) end++;
        if (code == 'V') {
            uint32_t at = *j, value;
            ok = _STR_HAS_VALID_FORMAT_STRING_TO_LONG(text, text[0], &at, &value) &&
                 (!ranged || _STR_HAS_VALID_FORMAT_CHECK_RANGE(value, lo, hi));
        } else {
            ok = _STR_HAS_VALID_FORMAT_TEST_CORRECT_NR_OF_CHARS(end - *j, ranged, lo, hi);
        }
        if (!ok) return kNoMatch;
        *i = k;
        *j = end;
        return kMatch;
    }
    default:
        return kInvalid;
    }
    if (!ok) return kNoMatch;
    *i = k;
    *j += 1;
    return kMatch;
}

int32_t STR_HAS_VALID_FORMAT(const uint8_t *format, uint8_t *text, int32_t removeBlanks)
{
    if (!format || !text || !format[0] || !text[0]) return 0;
    // Trailing blanks are removed from the caller's text whatever removeBlanks says; a text of
    // blanks alone is then empty and fails.
    STR_CLEANUP_EXTENDED(text, STR_CLEAN_TRAIL_BLANK);
    if (!text[0]) return 0;

    const uint32_t fl = format[0];
    uint32_t i = 1, j = 1;
    // Either way j ends up at the character after the blank, while the template position stays.
    auto skipBlank = [&] {
        if (removeBlanks)
            _STR_HAS_VALID_FORMAT_DEL_EXCESS_SPACES(text, j);
        else
            j++;
    };
    while (i <= fl && j <= text[0]) {
        const uint8_t c = format[i], t = text[j];
        if (c == '%') {
            // Blanks before a code are skipped here, so a %T run can contain blanks but cannot
            // start with one.
            if (t == ' ') {
                skipBlank();
                continue;
            }
            const Outcome o = matchCode(format, &i, text, &j);
            if (o == kInvalid) {
                char info[256];
                STR_P2C(format, info);
                CP_CORE_ERRORC("STR_HAS_VALID_FORMAT: invalid template", -50, info);
                return 0;
            }
            if (o == kNoMatch) return 0;
        } else if (CHAR_TO_UPPER(c) == CHAR_TO_UPPER(t)) {
            i++;
            j++;
        } else if (c != ' ' && t == ' ') {
            // Extra blanks before a literal are allowed: "%D-%D" matches "1 - 2", which becomes
            // "1-2" with removeBlanks. A blank in the template, though, needs one in the text.
            // Deletions stay even if a later character fails.
            skipBlank();
        } else {
            return 0;
        }
    }
    // Both must be used up; leftover text or an unfilled part of the template is a mismatch.
    return i > fl && j > text[0];
}
