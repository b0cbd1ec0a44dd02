/*
 * comprop.cpp -- free property values (comprop.h).
 *
 * One descriptor per kind says where its value lives and how its index
 * text and compare key are made; the kinds without a descriptor keep their
 * value in the container alone.
 */
#include "engine/comprop.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/propform.h"
#include "app/swixel.h"
#include "core/byteorder.h"
#include "core/calendar.h"
#include "core/datetext.h"
#include "core/resources.h"
#include "core/smpte.h"
#include "core/strings.h"
#include "core/templates.h"

namespace {

// The length byte sits at index[0], so this many characters fill the index exactly up to
// KELD_COM_PROP_INLINE, where the inline value starts.
constexpr uint32_t kInlineText = KELD_COM_PROP_INLINE - 1;   // characters before the inline bytes
constexpr uint32_t kPictureFrame = CP_FOURCC("JPEG");

// The length byte is capped at max, so a length larger than its field cannot make the read run
// past the field. Callers pass the field size less one.
std::string pascal(const uint8_t *p, uint32_t max = 255)
{
    return std::string(reinterpret_cast<const char *>(p + 1), std::min<uint32_t>(p[0], max));
}

std::string resText(int16_t list, int16_t item)
{
    uint8_t s[256];
    GET_IND_STRING(s, list, item);
    return pascal(s);
}

std::string timeText(const uint8_t *p)
{
    const SMPTERec t{p[0], p[1], p[2], p[3]};
    uint8_t s[16];
    SMPTE_TIME2STRING(&t, s, 1);
    return pascal(s);
}

// A stored time stamp has hours, minutes, seconds and frames in bytes 0 to 3 and the big-endian
// day number in bytes 4 to 7.
CPT cptOf(const uint8_t *v)
{
    CPT t{};
    t.hours = v[0];
    t.minutes = v[1];
    t.seconds = v[2];
    t.frames = v[3];
    t.day = int32_t(CORE_GET_BE32(v + 4));
    return t;
}

// A duration stores its time the other way round from a stamp: frames come first and hours last,
// then a 16-bit day count at 4 and a frame count at 12. Swapping in cptOf here would exchange
// hours and frames.
CPD cpdOf(const uint8_t *v)
{
    CPD d{};
    d.frames = v[0];
    d.seconds = v[1];
    d.minutes = v[2];
    d.hours = v[3];
    d.days = CORE_GET_BE16(v + 4);
    memcpy(d.reserved, v + 6, sizeof d.reserved);
    d.frameCount = CORE_GET_BE32(v + 12);
    return d;
}

// All compare keys share the CPT shape, whatever the kind. Kinds that are a plain number, a day or
// a flag put it in the day field and leave the time zero.
CPT keyOf(uint8_t h, uint8_t m, uint8_t s, uint8_t f, int32_t day)
{
    CPT k{};
    k.hours = h;
    k.minutes = m;
    k.seconds = s;
    k.frames = f;
    k.day = day;
    return k;
}

/* ---- the kinds ---- */

// The index text of a value of the kind's inline size (or more).
typedef std::string (*IndexText)(const uint8_t *v, uint32_t size);
typedef CPT (*KeyOf)(const uint8_t *v);

std::string ulText(const uint8_t *v, uint32_t) { return std::to_string(CORE_GET_BE32(v)); }
std::string tcText(const uint8_t *v, uint32_t) { return timeText(v); }
// Only the day number is stored; DT_GDN_TO_DATE derives the calendar date from it before the text
// is made.
std::string dayText(const uint8_t *v, uint32_t)
{
    DT_DATE d{};
    d.gdn = int32_t(CORE_GET_BE32(v));
    DT_GDN_TO_DATE(&d);
    uint8_t s[256];
    DT_DATE_TO_STRING(&d, 0, s);
    return pascal(s);
}
std::string stampText(const uint8_t *v, uint32_t)
{
    const CPT t = cptOf(v);
    uint8_t s[256];
    CPT_TO_STRING(&t, 0, 1, 1, 1, s);
    return pascal(s);
}
std::string durationText(const uint8_t *v, uint32_t)
{
    const CPD d = cpdOf(v);
    uint8_t s[256];
    CPD_TO_STRING(&d, s);
    return pascal(s);
}
std::string boolText(const uint8_t *v, uint32_t)
{
    return resText(KELD_PROP_STR_BOOL, v[0] ? KELD_PROP_STR_YES : KELD_PROP_STR_NO);
}
std::string visualText(const uint8_t *v, uint32_t)
{
    uint8_t s[256];
    KELD_REM_PROP_FORM_VISUAL_SETTINGS_TO_STRING(v, s, kInlineText, KELD_VS_ALL);
    return pascal(s);
}
// A text of the block: its length byte bounded by its field.
std::string blockText(const uint8_t *v, uint32_t at, uint32_t field) { return pascal(v + at, field - 1); }
// Builds "in - out" and then appends the four texts, skipping empty ones. The first cut limits how
// much of text 1 is shown, so that later texts still get room; after that the whole stays within
// 53 characters. If a time prints as 11 characters, the two times take 25 and text 1 gets 7 after
// its separator.
std::string originText(const uint8_t *v, uint32_t)
{
    std::string s = timeText(v + KELD_PROP_MORI_IN) + " - " + timeText(v + KELD_PROP_MORI_OUT);
    const std::string first = blockText(v, KELD_PROP_MORI_TEXT1, 64);
    if (!first.empty()) s = (s + " - " + first).substr(0, 35);
    const std::pair<uint32_t, uint32_t> more[] = {
        {KELD_PROP_MORI_TEXT2, 32}, {KELD_PROP_MORI_TEXT3, 32}, {KELD_PROP_MORI_TEXT4, 64}};
    for (const auto &[at, field] : more) {
        const std::string t = blockText(v, at, field);
        if (!t.empty()) s = (s + " - " + t).substr(0, 53);
    }
    return s;
}
// Works on a copy because the poster call takes a writable record. A value that is too short gives
// an empty text, and since the size is tested before v is touched, a null value of size 0 is
// accepted too.
std::string posterText(const uint8_t *v, uint32_t size)
{
    if (size < KELD_SWXL_POSTER_SIZE) return {};
    uint8_t r[KELD_SWXL_POSTER_SIZE];
    memcpy(r, v, sizeof r);
    KELD_SWIXEL_POSTER_FRAME(r);
    uint32_t frame;
    // The frame word is read in host byte order, after the poster call has worked on the record.
    memcpy(&frame, r + 4, 4);
    std::string s;
    // The frame word holds either a frame number or this code, which marks a picture and has no
    // time to print.
    if (frame == kPictureFrame) {
        s = resText(KELD_PROP_STR_SERVER, KELD_PROP_STR_PICTURE);
    } else {
        uint8_t tc[4];
        CORE_PUT_BE32(tc, SMPTE_FRAMES2TIME(frame));
        s = timeText(tc);
    }
    if (r[8])
        s += resText(KELD_PROP_STR_SERVER, KELD_PROP_STR_POSTER_AT) + std::to_string(r[2]) + " - " + std::to_string(r[3]);
    return s;
}

CPT ulKey(const uint8_t *v) { return keyOf(0, 0, 0, 0, int32_t(CORE_GET_BE32(v))); }
CPT tcKey(const uint8_t *v) { return keyOf(v[0], v[1], v[2], v[3], 0); }
CPT stampKey(const uint8_t *v) { return cptOf(v); }
// The stored frame count takes no part in the key; only days and the time fields do.
CPT durationKey(const uint8_t *v)
{
    const CPD d = cpdOf(v);
    return keyOf(d.hours, d.minutes, d.seconds, d.frames, d.days);
}
CPT boolKey(const uint8_t *v) { return keyOf(0, 0, 0, 0, v[0]); }

// Tells where a value is read back from: the index text itself, the bytes behind the index text,
// or the container.
enum Home : uint8_t { kText, kInline, kContainer };

struct Kind {
    uint32_t code;
    Home home;
    uint32_t inlineSize;   // bytes at KELD_COM_PROP_INLINE; the read-back size
    IndexText text;        // null: the value itself is the text
    KeyOf key;             // null: no compare key
};

// Each inline size must cover what the row's text and key functions read, because the size check
// before those calls uses this number alone. The day kind shares ulKey, as both are one big-endian
// word.
const Kind kKinds[] = {
    {KELD_PROP_KIND_STRG, kText, 0, nullptr, nullptr},
    {KELD_PROP_KIND_TEXT, kText, 0, nullptr, nullptr},
    {KELD_PROP_KIND_UL, kInline, 4, ulText, ulKey},
    {KELD_PROP_KIND_TC, kInline, 4, tcText, tcKey},
    {KELD_PROP_KIND_CPT, kInline, 4, dayText, ulKey},
    {KELD_PROP_KIND_CPTT, kInline, 8, stampText, stampKey},
    {KELD_PROP_KIND_DURA, kInline, 16, durationText, durationKey},
    {KELD_PROP_KIND_BOOL, kInline, 1, boolText, boolKey},
    {KELD_PROP_KIND_VISE, kInline, KELD_COM_PROP_BLOCK_SIZE, visualText, nullptr},
    {KELD_PROP_KIND_MORI, kInline, KELD_COM_PROP_BLOCK_SIZE, originText, nullptr},
    {KELD_PROP_KIND_POFR, kContainer, 0, posterText, nullptr},
};

// A null result means that the kind has no descriptor; callers must test it before using the home
// or the functions.
const Kind *kindOf(uint32_t code)
{
    for (const Kind &k : kKinds)
        if (k.code == code) return &k;
    return nullptr;
}

bool isText(uint32_t kind) { return kind == KELD_PROP_KIND_STRG || kind == KELD_PROP_KIND_TEXT; }

// Writes up to max + 1 bytes, length byte included, and silently cuts a longer text. The limit
// counts bytes.
void putText(uint8_t *index, const std::string &s, uint32_t max)
{
    const uint32_t n = std::min<uint32_t>(uint32_t(s.size()), max);
    index[0] = uint8_t(n);
    memcpy(index + 1, s.data(), n);
}

// The characters of a zero-terminated text of at most size bytes.
std::string cText(const uint8_t *v, uint32_t size)
{
    // Without a zero in range the whole size is the text, so the terminator is optional.
    const auto *end = static_cast<const uint8_t *>(memchr(v, 0, size));
    return std::string(reinterpret_cast<const char *>(v), end ? size_t(end - v) : size);
}

/* ---- text to value ---- */

bool hasForm(const std::string &text, const char *form)
{
    uint8_t f[64], t[256];
    STR_C2P(form, f);
    STR_C2P(text.c_str(), t);
    return text.size() < 256 && STR_HAS_VALID_FORMAT(f, t, 0);
}

const char kPlainTime[] = "%D%D%D%D%D%D%D%D";
const char kColonTime[] = "%D%D:%D%D:%D%D:%D%D";

// A time code text of the current format: hours below 24, minutes and
// seconds below 60, frames below the frame rate.
bool parseTime(const std::string &text, SMPTERec *out)
{
    if (!hasForm(text, kPlainTime) && !hasForm(text, kColonTime)) return false;
    uint8_t t[256];
    STR_C2P(text.c_str(), t);
    SMPTERec r{};
    if (!SMPTE_STRING2TIME(&r, t)) return false;
    // The frame test is done in floating point because a rate need not be whole: at 29.97 frames
    // per second, frame 29 passes and 30 fails. The output is written only after every test has
    // passed.
    if (r.hours >= 24 || r.minutes >= 60 || r.seconds >= 60 || double(r.frames) >= SMPTE_GETIT()[SMPTE_GET_FORMAT()].perSecond)
        return false;
    *out = r;
    return true;
}

// Splits a trailing time code (8 digits, else 11 with colons) from text;
// false when the ending has a time shape but is no valid time.
bool cutTime(std::string *text, SMPTERec *time, bool *hasTime)
{
    *hasTime = false;
    // For "3 days 01:02:03:04" the last 8 characters are not all digits, so the 11-character shape
    // matches and "3 days " is left. An ending like "25:00:00:00" has the shape but fails
    // parseTime, which rejects the whole text.
    for (size_t n : {size_t(8), size_t(11)}) {
        if (text->size() < n) continue;
        const std::string end = text->substr(text->size() - n);
        if (!hasForm(end, n == 8 ? kPlainTime : kColonTime)) continue;
        if (!parseTime(end, time)) return false;
        *text = text->substr(0, text->size() - n);
        *hasTime = true;
        return true;
    }
    // No time at the end is no error: the text and the caller's time stay as they were, and
    // hasTime is false.
    return true;
}

void trimBlanks(std::string *s)
{
    while (!s->empty() && s->back() == ' ') s->pop_back();
}

bool endsWithWord(const std::string &s, const char *word)
{
    const size_t n = strlen(word);
    return s.size() >= n && STR_COMPAREC(s.substr(s.size() - n).c_str(), word) == 0;
}

// The whole text must match one of the words; blanks are not trimmed. Without a match the output
// is left alone.
bool parseBool(const std::string &s, uint8_t *out)
{
    for (const char *w : {"0", "no", "false"})
        if (STR_COMPAREC(s.c_str(), w) == 0) return *out = 0, true;
    for (const char *w : {"1", "yes", "true"})
        if (STR_COMPAREC(s.c_str(), w) == 0) return *out = 1, true;
    return false;
}

bool parseDay(std::string s, int32_t *day)
{
    trimBlanks(&s);
    uint8_t t[256];
    STR_C2P(s.c_str(), t);
    DT_DATE d{};
    if (s.empty() || s.size() > 255 || !DT_STRING_TO_DATE(t, &d)) return false;
    *day = d.gdn;
    return true;
}

// Peels the ending off from the right, trimming between steps: "3 days, " becomes "3 days,", "3
// days", "3 " and then "3".
bool parseDays(std::string s, uint16_t *days)
{
    trimBlanks(&s);
    if (!s.empty() && s.back() == ',') s.pop_back();
    trimBlanks(&s);
    if (endsWithWord(s, "day")) s.resize(s.size() - 3);
    else if (endsWithWord(s, "days")) s.resize(s.size() - 4);
    trimBlanks(&s);
    // Nothing left means zero days, so a duration may consist of a time code alone.
    if (s.empty()) return *days = 0, true;
    // At most five digits keeps strtoul far from overflow; values from 65536 to 99999 are caught
    // by the next test. Signs and inner blanks fail here.
    if (s.size() > 5 || !std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; })) return false;
    const unsigned long n = strtoul(s.c_str(), nullptr, 10);
    if (n >= 65536) return false;
    *days = uint16_t(n);
    return true;
}

}  // namespace

// Splits a value into index text, inline bytes, compare key and the container flag. Returns 0 only
// for a kind without a descriptor or a missing value with a size; the container flag is then all
// that is set. The initial clearing matters, as later steps fill only the parts their kind uses.
int32_t KELD_COM_PROP_DATA_TO_DATA_INDEX(uint32_t kind, const uint8_t *value, uint32_t size, KELD_PROP_STORED *out)
{
    memset(out, 0, sizeof *out);
    const Kind *k = kindOf(kind);
    if (!k || (size && !value)) {
        out->container = true;
        return 0;
    }
    if (k->home == kText) {
        // 'STRG' is its own length-prefixed text; 'TEXT' zero-terminated.
        if (size) {
            // The length byte is bounded by the payload as well, so a text claiming 200 characters
            // in a 10-byte value yields 9.
            if (kind == KELD_PROP_KIND_STRG) putText(out->index, pascal(value, size - 1), 255);
            else putText(out->index, cText(value, size), 255);
        }
        // A long text goes to the container in full, while the index keeps its first 255
        // characters at most. KELD_COM_PROP_READS_INDEX must use the same limit, or readers would
        // look in the wrong place.
        out->container = size >= KELD_COM_PROP_CONTAINER_FROM;
        return 1;
    }
    if (k->home == kContainer) {
        out->container = true;
        putText(out->index, k->text(value, size), 255);
        return 1;
    }
    if (size < k->inlineSize) return 1;   // too short: an empty index
    // The text is cut to kInlineText so that it ends before the inline bytes written next.
    putText(out->index, k->text(value, size), kInlineText);
    memcpy(out->index + KELD_COM_PROP_INLINE, value, k->inlineSize);
    if (k->key) {
        out->key = k->key(value);
        out->keyed = true;
    }
    return 1;
}

// The reverse of KELD_COM_PROP_DATA_TO_DATA_INDEX, for what the index can hold. A text comes back
// with at most 255 characters, so long ones must be read from the container. An inline value that
// was too short when stored comes back as zeros.
bool KELD_COM_PROP_INDEX_TO_DATA(uint32_t kind, const uint8_t *index, std::vector<uint8_t> *value)
{
    value->clear();
    const Kind *k = kindOf(kind);
    if (!k || k->home == kContainer) return false;
    if (kind == KELD_PROP_KIND_STRG) {
        value->assign(index, index + 1 + index[0]);
    } else if (kind == KELD_PROP_KIND_TEXT) {
        value->assign(index + 1, index + 1 + index[0]);
        value->push_back(0);
    } else {
        value->assign(index + KELD_COM_PROP_INLINE, index + KELD_COM_PROP_INLINE + k->inlineSize);
    }
    return true;
}

bool KELD_COM_PROP_READS_INDEX(uint32_t kind, uint32_t containerSize)
{
    return isText(kind) && containerSize < KELD_COM_PROP_CONTAINER_FROM;
}

// True means the value is known to equal the stored one. Kinds other than the two texts and the
// two block kinds give false, even for equal bytes, as does an empty value.
bool KELD_COM_PROP_EQUALS_INDEX(uint32_t kind, const uint8_t *index, const uint8_t *value, uint32_t size)
{
    if (!size || !value) return false;
    if (kind == KELD_PROP_KIND_STRG) {
        uint8_t v[256];
        v[0] = uint8_t(std::min<uint32_t>(value[0], size - 1));
        memcpy(v + 1, value + 1, v[0]);
        return STR_COMPARE(index, v) == 0;
    }
    if (kind == KELD_PROP_KIND_TEXT) return pascal(index) == cText(value, size);
    if (size < KELD_COM_PROP_BLOCK_SIZE) return false;
    const uint8_t *held = index + KELD_COM_PROP_INLINE;
    // Only the first 24 bytes of this block decide; differences behind them do not count.
    if (kind == KELD_PROP_KIND_VISE) return memcmp(held, value, 24) == 0;
    if (kind == KELD_PROP_KIND_MORI) {
        if (memcmp(held + KELD_PROP_MORI_IN, value + KELD_PROP_MORI_IN, 8) != 0) return false;
        const std::pair<uint32_t, uint32_t> texts[] = {{KELD_PROP_MORI_TEXT1, 64},
                                                       {KELD_PROP_MORI_TEXT2, 32},
                                                       {KELD_PROP_MORI_TEXT3, 32},
                                                       {KELD_PROP_MORI_TEXT4, 64}};
        // Texts are compared up to their length, not as raw fields, so leftover bytes behind a
        // text make no difference.
        for (const auto &[at, field] : texts)
            if (STR_COMPAREC(blockText(held, at, field).c_str(), blockText(value, at, field).c_str()) != 0) return false;
        return true;
    }
    return false;
}

// Drops control bytes other than tab, line feed and carriage return, in place. The length byte and
// the final zero are kept out of the scan, since both could be taken for control bytes. Returns
// true only when something was removed; otherwise the value and size are unchanged.
bool KELD_COM_PROP_SRV_FILTER_DATA(uint8_t *value, uint32_t kind, uint32_t *size)
{
    if (!value || !size || !*size || !isText(kind)) return false;
    const auto kept = [](uint8_t b) { return b >= 32 || b == 9 || b == 10 || b == 13; };
    const uint32_t n = *size;
    uint32_t from = 0, end = n;
    if (kind == KELD_PROP_KIND_STRG) from = 1;                       // the length byte
    else if (value[n - 1] == 0) end = n - 1;                        // the final zero
    uint32_t to = from;
    for (uint32_t i = from; i < end; i++)
        if (kept(value[i])) value[to++] = value[i];
    const uint32_t removed = end - to;
    if (!removed) return false;
    // Closes the gap before the final zero: 'a', 1, 'b', 0 becomes 'a', 'b', 0 with size 3. For
    // 'STRG' the range ends at n, so nothing moves.
    memmove(value + to, value + end, n - end);
    // A length byte that covered the whole payload has to shrink with it: 3, 'a', 1, 'b' becomes
    // 2, 'a', 'b'.
    if (kind == KELD_PROP_KIND_STRG && value[0] == n - 1) value[0] = uint8_t(value[0] - removed);
    *size = n - removed;
    return true;
}

// Parses typed text into the stored layout that the index functions read. Each parse comes before
// the value is filled, so a false result leaves it empty. Kinds without a case here cannot be made
// from text.
bool KELD_COM_PROP_TEXT_TO_DATA(uint32_t kind, const uint8_t *text, uint32_t size, std::vector<uint8_t> *value)
{
    value->clear();
    if (!text) return false;
    std::string s = cText(text, size);
    SMPTERec t{};
    switch (kind) {
    case KELD_PROP_KIND_TC:
        if (!parseTime(s, &t)) return false;
        *value = {t.hours, t.minutes, t.seconds, t.frames};
        return true;
    // The text gives only the in time; the out time and the texts of the block stay zero.
    case KELD_PROP_KIND_MORI:
        if (!parseTime(s, &t)) return false;
        value->assign(KELD_COM_PROP_BLOCK_SIZE, 0);
        (*value)[KELD_PROP_MORI_IN] = t.hours;
        (*value)[KELD_PROP_MORI_IN + 1] = t.minutes;
        (*value)[KELD_PROP_MORI_IN + 2] = t.seconds;
        (*value)[KELD_PROP_MORI_IN + 3] = t.frames;
        return true;
    case KELD_PROP_KIND_CPT: {
        int32_t day = 0;
        if (!parseDay(s, &day)) return false;
        value->resize(4);
        CORE_PUT_BE32(value->data(), uint32_t(day));
        return true;
    }
    case KELD_PROP_KIND_BOOL: {
        uint8_t b = 0;
        if (!parseBool(s, &b)) return false;
        *value = {b};
        return true;
    }
    case KELD_PROP_KIND_CPTT:
    case KELD_PROP_KIND_DURA: {
        bool hasTime = false;
        // The time must be cut off first, as the day parsers expect only what stands before it.
        // Without a time, t keeps its zeros, which means midnight or no hours.
        if (!cutTime(&s, &t, &hasTime)) return false;
        if (kind == KELD_PROP_KIND_CPTT) {
            int32_t day = 0;
            if (!parseDay(s, &day)) return false;
            *value = {t.hours, t.minutes, t.seconds, t.frames, 0, 0, 0, 0};
            CORE_PUT_BE32(value->data() + 4, uint32_t(day));
            return true;
        }
        uint16_t days = 0;
        if (!parseDays(s, &days)) return false;
        // Uses the frames-first order that cpdOf reads: "2 days, 01:30:00:00" gives bytes 0, 0,
        // 30, 1, 0, 2 and ten zeros. The frame count at 12 is not computed.
        value->assign(16, 0);
        (*value)[0] = t.frames;
        (*value)[1] = t.seconds;
        (*value)[2] = t.minutes;
        (*value)[3] = t.hours;
        CORE_PUT_BE16(value->data() + 4, days);
        return true;
    }
    case KELD_PROP_KIND_STRG:
        if (s.size() > 255) s.resize(255);
        value->push_back(uint8_t(s.size()));
        value->insert(value->end(), s.begin(), s.end());
        return true;
    case KELD_PROP_KIND_TEXT:
        value->assign(s.begin(), s.end());
        value->push_back(0);
        return true;
    case KELD_PROP_KIND_UL: {
        // Text that does not start with a number gives 0 rather than a failure, and too large a
        // number is held at the maximum: 5000000000 becomes 4294967295.
        const std::string first = s.substr(0, 20);
        const unsigned long long n = strtoull(first.c_str(), nullptr, 10);
        value->resize(4);
        CORE_PUT_BE32(value->data(), uint32_t(std::min<unsigned long long>(n, UINT32_MAX)));
        return true;
    }
    default:
        return false;
    }
}

// Recovers the flag from the index text by comparing it with the resource's word for yes; any
// other text, even an empty one, counts as 0. The record is then rebuilt the usual way, so text,
// inline byte and key agree.
uint8_t KELD_COM_PROP_BOOL_FROM_INDEX(const uint8_t *index, KELD_PROP_STORED *out)
{
    const uint8_t b = STR_COMPAREC(pascal(index).c_str(), resText(KELD_PROP_STR_BOOL, KELD_PROP_STR_YES).c_str()) == 0;
    KELD_COM_PROP_DATA_TO_DATA_INDEX(KELD_PROP_KIND_BOOL, &b, 1, out);
    return b;
}
