/*
 * mosfmt.cpp -- the value formats of newsroom messages (see mosfmt.h).
 *
 * Word tables are data; every lookup compares ignoring case. Times keep
 * the frame rate exact as a fraction (30000/1001 for the 29.97 formats)
 * so that the millisecond text of a frame reads back as that frame.
 */
#include "mos/mosfmt.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "core/calendar.h"
#include "core/memory.h"
#include "core/smpte.h"
#include "core/strings.h"
#include "platform/text1252.h"

namespace {

// Converts between the text of newsroom messages and the codes, stamps and strings behind it. For
// words, the position in a table is the code itself, so a table's order must match its enumeration
// in the header. Writing and reading a time both take the frame rate from the current time-code
// format and the UTC shift from one helper, so a stamp returns unchanged only while format and
// offset stay the same. Nothing is kept between calls.
constexpr const char *kStatusWords[] = {"",        "ACK",      "NACK",        "NEW",   "UPDATED",
                                        "MOVED",   "BUSY",     "DELETED",     "NCS CTRL",
                                        "MANUAL CTRL", "READY", "NOT READY", "PLAY", "STOP"};
constexpr const char *kTriggerWords[] = {"UNDEFINED", "MANUAL", "TIMED", "CHAINED"};
constexpr const char *kObjectWords[] = {"", "STILL", "AUDIO", "VIDEO"};
constexpr const char *kControlWords[] = {"", "READY", "EXECUTE", "PAUSE", "STOP", "SIGNAL"};

// Trigger texts from this length on are not read.
constexpr size_t kTriggerTextMax = 64;
// Length of "CHAINED": how much of a trigger is compared as its word and skipped before its
// number.
constexpr size_t kChainedLength = 7;

// The index of text in words[1..count), 0 when none matches.
template <size_t N> uint32_t wordIndex(const char *text, const char *const (&words)[N])
{
    if (!text) return 0;
    // Starts at 1 because 0 already means no match; an empty text therefore also gives 0.
    for (uint32_t i = 1; i < N; i++)
        if (STR_COMPAREC(text, words[i]) == 0) return i;
    return 0;
}

template <size_t N> void wordOf(uint32_t code, const char *const (&words)[N], uint8_t *text)
{
    STR_C2P(code < N ? words[code] : "", text);
}

// Frames per second of a time-code format as num / den.
struct Rate {
    uint64_t num, den;
};
Rate currentRate()
{
    // Indexed by the number SMPTE_GET_FORMAT returns, so entries must keep the order of the
    // formats. A number past the end is treated as 25 fps.
    static constexpr Rate kRates[SMPTE_FORMAT_COUNT] = {{24, 1},  {25, 1},         {30, 1}, {30000, 1001}, {100, 1},
                                                        {60000, 1001}, {60, 1}, {50, 1}, {30000, 1001}};
    const uint16_t f = SMPTE_GET_FORMAT();
    return f < SMPTE_FORMAT_COUNT ? kRates[f] : kRates[SMPTE_F_25];
}

// Writing and reading are exact opposites. With an offset of one hour east, 12:00 local is written
// as 11:00 and read back by adding the hour; west of GMT both signs flip.
void applyOffset(CPT *t, const MOS_UTC *utc, bool toUtc)
{
    CPD offset = utc->offset;   // the add and subtract rewrite its frame count
    // East of GMT: UTC = local - offset.
    if ((utc->east != 0) == toUtc)
        CPT_SUB_DURATION(t, &offset);
    else
        CPT_ADD_DURATION(t, &offset);
}

// Checks only as far as the template reaches, so text after it is ignored. A text that ends early
// fails at its terminator, which is neither a digit nor a template character.
bool matchesTemplate(const char *text, const char *tmpl)
{
    for (size_t i = 0; tmpl[i]; i++) {
        const char c = text[i];
        if (tmpl[i] == '#') {
            if (c < '0' || c > '9') return false;
        } else if (c != tmpl[i]) {
            return false;
        }
    }
    return true;
}

// Does no checking: the range must have passed matchesTemplate first.
uint32_t digits(const char *text, size_t from, size_t count)
{
    uint32_t v = 0;
    for (size_t i = 0; i < count; i++) v = v * 10 + uint32_t(text[from + i] - '0');
    return v;
}

// Appends s to the length-prefixed out when all of it fits.
bool appendWhole(uint8_t *out, const char *s, size_t n)
{
    // All or nothing, so an entity is never split, and the new length still fits the prefix byte.
    if (out[0] + n > MOS_ESCAPED_MAX) return false;
    std::memcpy(out + 1 + out[0], s, n);
    out[0] = uint8_t(out[0] + n);
    return true;
}

bool isLineBreak(char c) { return c == '\r' || c == '\n'; }

}   // namespace

void MOS_TOOLS_STATUS_TO_STRING(uint32_t code, uint8_t *text)
{
    if (text) wordOf(code, kStatusWords, text);
}

void _MOS_TOOLS_CPT_TO_STRING(const CPT *time, const MOS_UTC *utc, uint8_t *text)
{
    if (!text) return;
    text[0] = 0;
    if (!time || time->day == 0) return;
    CPT t = *time;
    if (t.hours > 23) t.hours = t.minutes = t.seconds = t.frames = 0;   // no time of day: midnight
    // Must come before the date is worked out, since the shift can cross midnight and change the
    // day.
    if (utc) applyOffset(&t, utc, true);
    DT_DATE d{};
    d.gdn = t.day;
    DT_GDN_TO_DATE(&d);
    const Rate r = currentRate();
    // Rounded up so that the reader's rounding down finds the same frame. At 30000/1001, frame 1
    // lasts until 33.37 ms and is written as 34, which reads as 1.02, frame 1; 33 would read as
    // 0.99, frame 0.
    const uint64_t ms = (uint64_t(t.frames) * 1000 * r.den + r.num - 1) / r.num;
    char buf[64];
    snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02u:%02u:%02u,%03u%s", d.year < 0 ? 0 : int(uint16_t(d.year)),
             int(d.month), int(d.day), unsigned(t.hours), unsigned(t.minutes), unsigned(t.seconds),
             unsigned(ms % 1000), utc ? "Z" : "");
    STR_C2P(buf, text);
}

int32_t _MOS_TOOLS_STRING_TO_CPT(const char *text, const MOS_UTC *utc, CPT *time)
{
    if (!time) return 0;
    // Cleared first, so each return of 0 below leaves an all-zero stamp.
    std::memset(time, 0, sizeof *time);
    if (!text) return 0;
    const size_t n = std::strlen(text);
    // Shorter than a time: no time, unless it has begun one ("2009-3-5T...").
    if (n < 19) return std::strchr(text, 'T') ? 0 : 1;
    // The number of characters that will be read: 19 for a plain time, 23 with milliseconds, one
    // more for a "Z". The "Z" counts only with the UTC option; without it the time is taken as
    // local.
    size_t form;
    if (n >= 23)
        form = utc && n > 23 && text[23] == 'Z' ? 24 : 23;
    else
        form = utc && n >= 20 && text[19] == 'Z' ? 20 : 19;
    static constexpr const char kDate[] = "####-##-##T##:##:##";
    if (!matchesTemplate(text, kDate)) return 0;
    if (form >= 23 && !matchesTemplate(text + 19, ",###")) return 0;
    if ((form == 20 || form == 24) && text[form - 1] != 'Z') return 0;

    DT_DATE d{};
    d.year = int16_t(digits(text, 0, 4));
    d.month = int16_t(digits(text, 5, 2));
    d.day = int16_t(digits(text, 8, 2));
    const uint32_t h = digits(text, 11, 2), m = digits(text, 14, 2), s = digits(text, 17, 2);
    // The month is tested before DT_MONTHLEN is asked about it.
    if (d.month < 1 || d.month > 12 || d.day < 1 || d.day > DT_MONTHLEN(d.month, d.year) || h > 23 || m > 59 ||
        s > 59)
        return 0;
    DT_DATE_TO_GDN(&d);
    uint32_t frames = 0;
    if (form >= 23) {
        const Rate r = currentRate();
        // Rounds down: 280 ms at 25 fps is frame 7, and 999 ms at 100 fps is frame 99, so the
        // result stays below the rate and fits a byte.
        frames = uint32_t(uint64_t(digits(text, 20, 3)) * r.num / (1000 * r.den));
    }
    time->day = d.gdn;
    time->hours = uint8_t(h);
    time->minutes = uint8_t(m);
    time->seconds = uint8_t(s);
    time->frames = uint8_t(frames);
    // A text without "Z" is already local and is not shifted, even with the option on.
    if (utc && (form == 20 || form == 24)) applyOffset(time, utc, false);
    return 1;
}

void _MOS_TOOLS_TRIGGER_DATA_TO_STRING(uint32_t kind, int32_t value, uint8_t *text)
{
    if (!text) return;
    if (kind >= std::size(kTriggerWords)) {
        text[0] = 0;
        return;
    }
    char buf[32];
    // A zero offset is left out; the bare word reads back as chained with value 0.
    if (kind == MOS_TRIGGER_CHAINED && value != 0)
        snprintf(buf, sizeof buf, "%s %d", kTriggerWords[kind], int(value));
    else
        snprintf(buf, sizeof buf, "%s", kTriggerWords[kind]);
    STR_C2P(buf, text);
}

void _MOS_TOOLS_STRING_TO_TRIGGER_DATA(const char *text, uint32_t *kind, int32_t *value)
{
    // The value is written only for a chained trigger; for other kinds the caller's number stays
    // as it was.
    if (!kind || !value) return;
    *kind = MOS_TRIGGER_UNDEFINED;
    if (!text || std::strlen(text) >= kTriggerTextMax) return;
    if (STR_COMPAREC(text, kTriggerWords[MOS_TRIGGER_MANUAL]) == 0) {
        *kind = MOS_TRIGGER_MANUAL;
        return;
    }
    if (STR_COMPAREC(text, kTriggerWords[MOS_TRIGGER_TIMED]) == 0) {
        *kind = MOS_TRIGGER_TIMED;
        return;
    }
    // One byte longer than the word and zero-filled, so the copied part is always terminated. A
    // text shorter than the word simply fails the comparison.
    char head[kChainedLength + 1] = {};
    std::memcpy(head, text, std::min(std::strlen(text), kChainedLength));
    if (STR_COMPAREC(head, kTriggerWords[MOS_TRIGGER_CHAINED]) != 0) return;
    *kind = MOS_TRIGGER_CHAINED;
    const char *p = text + kChainedLength;
    while (*p == ' ') p++;
    bool negative = false;
    if (*p == '-' || *p == '+') negative = *p++ == '-';
    // 64 bits leave room for one more digit after each clamp. The sign is applied last, so the
    // lowest result is -2147483647.
    int64_t v = 0;
    for (; *p >= '0' && *p <= '9'; p++) {
        v = v * 10 + (*p - '0');
        if (v > INT32_MAX) v = INT32_MAX;   // saturated, never wrapped
    }
    *value = int32_t(negative ? -v : v);
}

void _MOS_TOOLS_OBJECT_TYPE_TO_STRING(uint32_t type, uint8_t *text)
{
    if (text) wordOf(type, kObjectWords, text);
}

void _MOS_TOOLS_STRING_TO_OBJECT_TYPE(const char *text, uint32_t *type)
{
    if (type) *type = wordIndex(text, kObjectWords);
}

void _MOS_TOOLS_STRING_TO_CONTROL(const char *text, uint32_t *command)
{
    if (command) *command = wordIndex(text, kControlWords);
}

void _MOS_XML_STRING_CLEANUP(const uint8_t *text, uint8_t *out)
{
    // The two buffers must be distinct, because the output length is cleared before the input
    // length is read.
    if (!out) return;
    out[0] = 0;
    if (!text) return;
    // The counter is wider than a byte so that it can pass 255 and end the loop on a full-length
    // text.
    for (uint32_t i = 1; i <= text[0]; i++) {
        const uint8_t c = text[i];
        const char *entity = nullptr;
        switch (c) {
        case '"': entity = "&quot;"; break;
        case '&': entity = "&amp;"; break;
        case '\'': entity = "&apos;"; break;
        case '<': entity = "&lt;"; break;
        case '>': entity = "&gt;"; break;
        case '\r':
        case '\n':
        case '\t': continue;
        default: break;
        }
        bool fits;
        if (entity) {
            fits = appendWhole(out, entity, std::strlen(entity));
        } else if (c >= 32 && c <= 126) {
            const char ch = char(c);
            fits = appendWhole(out, &ch, 1);
        } else {
            // Control bytes that are not dropped, 127 and the upper half come here; a byte with no
            // mapping is written under its own number.
            const int32_t uni = PLAT_1252_TO_UNI(c);
            char buf[16];
            const int n = snprintf(buf, sizeof buf, "&#%d;", int(uni < 0 ? c : uni));
            fits = appendWhole(out, buf, size_t(n));
        }
        if (!fits) return;   // cut before what does not fit
    }
}

int32_t _MOS_XML_PARSE_DESCRIPTION_HOOK(XML_PARSER *, const uint8_t *, const uint8_t *text, uint32_t remaining,
                                        char **content, uint32_t)
{
    if (!text || !content) return -1;
    const char *s = reinterpret_cast<const char *>(text);
    uint32_t end = 0;
    while (end + 3 <= remaining && !(s[end] == '<' && s[end + 1] == '/' && s[end + 2] == 'd')) end++;
    // The scan also stops when fewer than three bytes are left, and this tells that case from a
    // match.
    if (end + 3 > remaining) return -1;   // never closed
    char *block = static_cast<char *>(MEM_NEW_PTR(end + 1, MEM_F_ALLOC | MEM_F_CLEAR));
    if (!block) return -1;
    // Breaks are counted per character wherever they stand, so one CR LF pair uses up both:
    // "\r\nab\r\nc" becomes "ab\r\nc". The return value is based on end, not n, so what is dropped
    // here does not shift the parser's position.
    uint32_t n = 0, breaksDropped = 0;
    for (uint32_t i = 0; i < end; i++) {
        if (isLineBreak(s[i]) && breaksDropped < 2) {
            breaksDropped++;
            continue;
        }
        block[n++] = s[i];
    }
    while (n > 0 && (isLineBreak(block[n - 1]) || block[n - 1] == '\t')) n--;
    // Trimming may have left old characters beyond n, so the end is marked again.
    block[n] = 0;
    *content = block;
    // Consumed up to the "</d", told as the count minus one; the parser
    // reads an empty content itself.
    return end == 0 ? 0 : int32_t(end - 1);
}
