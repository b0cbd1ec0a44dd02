/*
 * comwcapp.cpp -- KELDCOM_WCAP_PARSE: news-wire stories (comwcapp.h).
 */
#include "engine/comwcapp.h"

#include <cstring>

#include "core/calendar.h"

namespace {

// Checks the frame of a stored news-wire story, picks the agency by the bytes after the SOH and
// fills the caller's story record. The 'V' layout is read in one forward pass: each CR, LF, STX or
// ETX closes a line, and a phase that moves from header to body to trailer decides how that line
// is read. Marked lines and the text are given as offsets into the story; the category is the one
// text copied out. A malformed header line rejects the story, while an odd trailer only leaves the
// time empty.
inline bool wireDigit(uint8_t c) { return c >= '0' && c <= '9'; }

// room includes the length byte, so the 16-byte category holds 15 characters. It must lie in
// 1..256: 0 would wrap the subtraction, and more would not fit the length byte.
void wireSetText(uint8_t *dst, uint32_t room, const uint8_t *src, uint32_t n)
{
    if (n > room - 1) n = room - 1;
    dst[0] = uint8_t(n);
    if (n) memcpy(dst + 1, src, n);
}

// A decimal number from s[i..end); i moves past the digits. Saturates.
uint32_t wireNumber(const uint8_t *s, uint32_t &i, uint32_t end)
{
    uint64_t v = 0;
    while (i < end && wireDigit(s[i])) {
        v = v * 10 + uint32_t(s[i] - '0');
        // Capping inside the loop keeps v * 10 within 64 bits however many digits follow, and the
        // digits past the cap are still consumed.
        if (v > 0xFFFFFFFFu) v = 0xFFFFFFFFu;
        ++i;
    }
    return uint32_t(v);
}

// The header line s[b..e): 1 when it has one of the two forms.
int32_t wireHeader(const uint8_t *s, uint32_t b, uint32_t e, KELDCOM_WCAP_STORY *out)
{
    if (b >= e || (s[b] != 'V' && s[b] != 'v')) return 0;
    const bool upper = s[b] == 'V';
    uint32_t i = b + 1;
    out->number = wireNumber(s, i, e);
    if (upper) {
        // A bare "V1234" is a full header; priority and category stay zero. "V1234 5s" gives
        // number 1234, priority 5, category "Sport", and whatever follows the letter is ignored.
        if (i == e) return 1;
        if (s[i] != ' ') return 0;
        ++i;
        if (i >= e || !wireDigit(s[i])) return 0;
        out->priority = uint32_t(s[i] - '0');
        ++i;
        if (i == e) return 1;
        static const struct { uint8_t letter; const char *name; } kCategories[] = {
            {'i', "International"}, {'s', "Sport"}, {'f', "Financial"}};
        for (const auto &c : kCategories)
            if (s[i] == c.letter) {
                wireSetText(out->category, sizeof out->category, reinterpret_cast<const uint8_t *>(c.name),
                            uint32_t(strlen(c.name)));
                return 1;
            }
        const uint8_t unknown[] = {'U', 'n', 'k', 'n', 'o', 'w', 'n', ':', ' ', '\'', s[i], '\''};
        wireSetText(out->category, sizeof out->category, unknown, sizeof unknown);
        return 1;
    }
    if (i >= e || s[i] != 0x1F) return 0;
    ++i;
    if (i >= e || !wireDigit(s[i])) return 0;
    out->priority = uint32_t(s[i] - '0');
    ++i;
    wireSetText(out->category, sizeof out->category, s + i, e - i);
    return 1;
}

// A two-digit field; -1 when it is not one.
int32_t wireTwo(const uint8_t *p) { return wireDigit(p[0]) && wireDigit(p[1]) ? (p[0] - '0') * 10 + (p[1] - '0') : -1; }

// The trailer line s[b..e): the story's time when it has the AP form.
void wireTrailer(const uint8_t *s, uint32_t b, uint32_t e, KELDCOM_WCAP_STORY *out, int32_t currentYear)
{
    // Callers pass non-empty lines only, so e - b cannot wrap here.
    if (e - b < 3 || s[b] != 'A' || s[b + 1] != 'P' || s[e - 1] != '<') return;
    const uint8_t *dash = static_cast<const uint8_t *>(memchr(s + b, '-', e - b));
    // Characters 1..13 after the dash, then the zone up to the '<'.
    if (!dash || uint32_t(s + e - dash) < 15) return;
    // In "-05-03-24-2330EST<", c[1..2] is day 05, c[4..5] month 03, c[7..8] year 24, c[10..13] the
    // time 2330 and c[14] the start of the zone. The separators between them are not checked.
    const uint8_t *c = dash;   // c[k]: the k-th character after the dash
    const int32_t day = wireTwo(c + 1), month = wireTwo(c + 4), yy = wireTwo(c + 7);
    int32_t hour = wireTwo(c + 10);
    const int32_t minute = wireTwo(c + 12);
    if (day < 1 || month < 1 || month > 12 || yy < 0 || hour < 0 || hour > 23 || minute < 0 || minute > 59) return;
    // With currentYear 2024, "99" first becomes 2099, 75 years ahead, and so 1999. With 1999, "03"
    // becomes 1903 and then 2003. A distance of exactly 50 is left alone.
    int32_t year = currentYear - currentYear % 100 + yy;
    if (currentYear - year > 50) year += 100;
    else if (year - currentYear > 50) year -= 100;
    // This check needs the full year, since February's length depends on it.
    if (day > DT_MONTHLEN(month, year)) return;
    DT_DATE d{};
    d.year = int16_t(year);
    d.month = int16_t(month);
    d.day = int16_t(day);
    DT_DATE_TO_GDN(&d);
    int32_t gdn = d.gdn;
    const uint8_t *zone = c + 14, *zoneEnd = s + e - 1;
    // 23:30 EST becomes 30:30, so 06:30 on the next day. Another zone leaves the time as written.
    if (zoneEnd - zone == 3 && memcmp(zone, "EST", 3) == 0) {
        hour += 7;
        if (hour > 23) {
            hour -= 24;
            ++gdn;
        }
    }
    out->time = CPT{uint8_t(hour), uint8_t(minute), 0, 0, gdn};
}

}   // namespace

// Unlike the AP parser, this one does not clear out, so out keeps what the caller put there.
int32_t _KELDCOM_WCAP_PARSE_ANP(const uint8_t *, uint32_t, KELDCOM_WCAP_STORY *) { return 1; }

int32_t _KELDCOM_WCAP_PARSE_AP(const uint8_t *s, uint32_t length, KELDCOM_WCAP_STORY *out, int32_t currentYear)
{
    *out = {};
    if (length < 2) return 1;
    enum { HEADER, BODY, TRAILER, DONE } phase = HEADER;
    uint32_t marks = 0;
    uint32_t lineStart = 1;
    // Examines s[lineStart..end) as a finished line; 0 when the header fails.
    auto examine = [&](uint32_t end) -> int32_t {
        const uint32_t b = lineStart;
        // A CR LF pair ends up here at its LF, where the line is empty, so both line endings read
        // alike.
        if (b >= end) return 1;   // empty: passed over
        switch (phase) {
        case HEADER:
            if (!wireHeader(s, b, end, out)) return 0;
            phase = BODY;
            break;
        case BODY:
            if (end - b >= 2 && s[b] == '^' && s[end - 1] != '=') {
                uint32_t textEnd = end;
                if (s[textEnd - 1] == '<') --textEnd;
                // For "^Storm hits<" starting at offset 20, the mark is offset 21, length 10. A
                // lone "^<" has no text and takes no slot.
                if (textEnd > b + 1 && marks < 2) {
                    out->markOffset[marks] = b + 1;
                    out->markLength[marks] = textEnd - b - 1;
                    ++marks;
                }
            }
            break;
        case TRAILER:
            wireTrailer(s, b, end, out, currentYear);
            phase = DONE;
            break;
        case DONE:
            break;
        }
        return 1;
    };
    for (uint32_t i = 1; i < length && phase != DONE; ++i) {
        const uint8_t c = s[i];
        if (c == '\r' || c == '\n') {
            if (!examine(i)) return 0;
            lineStart = i + 1;
        } else if (c == KELDCOM_WIRE_STX || c == KELDCOM_WIRE_ETX) {
            if (!examine(i)) return 0;
            lineStart = i + 1;
            if (c == KELDCOM_WIRE_STX) {
                // Only the count restarts: marks stored from the head stay until marked lines of
                // the text overwrite them.
                out->textOffset = i;
                marks = 0;
            } else {
                // The STX byte is counted: STX at 40 and ETX at 140 give 100.
                if (out->textLength == 0) out->textLength = i - out->textOffset;
                if (phase == BODY || phase == HEADER) phase = TRAILER;
            }
        }
    }
    return 1;
}

int32_t KELDCOM_WCAP_PARSE(const uint8_t *s, uint32_t length, KELDCOM_WCAP_STORY *out)
{
    if (!s || length < 2 || s[0] != KELDCOM_WIRE_SOH || s[length - 1] != KELDCOM_WIRE_EOT) return 0;
    // The length test comes first because s[4] is read here and below.
    if (length >= 5 && memcmp(s + 1, "ANP", 3) == 0 && wireDigit(s[4])) return _KELDCOM_WCAP_PARSE_ANP(s, length, out);
    if (length >= 5 && (s[1] == 'V' || s[1] == 'v') && wireDigit(s[2]) && wireDigit(s[3]) && wireDigit(s[4]))
        return _KELDCOM_WCAP_PARSE_AP(s, length, out, DT_GETCURRENTYEAR());
    return 0;
}
