/*
 * text1252.cpp -- Windows Latin 1 <-> UTF-8.
 *
 * 0x00-0x7F and 0xA0-0xFF are the Unicode code points of the same value;
 * 0x80-0x9F map through kHigh, where 0 marks the five undefined bytes.
 */
#include "platform/text1252.h"

// The index is the byte minus 0x80, so a position here is the byte itself; the reverse lookup
// returns 0x80 plus the index, and moving an entry changes both directions at once.
static constexpr uint16_t kHigh[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,   // 80
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,        // 88
    0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,   // 90
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,   // 98
};

int32_t PLAT_1252_TO_UNI(uint8_t b)
{
    if (b < 0x80 || b >= 0xA0) return b;
    // For example, byte 0x80 gives 0x20AC, while 0x81 finds a 0 and gives -1, so the marker never
    // leaves as a character.
    return kHigh[b - 0x80] ? kHigh[b - 0x80] : -1;
}

int32_t PLAT_UNI_TO_1252(uint32_t c)
{
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return int32_t(c);
    // Code points 0x80 to 0x9F are not in the table and end in -1, as does the 0xFFFFFFFF that
    // nextCodePoint gives for bad input.
    for (int k = 0; k < 32; k++)
        if (kHigh[k] && kHigh[k] == c) return 0x80 + k;
    return -1;
}

void PLAT_UNI_TO_UTF8(uint32_t c, std::string &o)
{
    if (c < 0x80) {
        o += char(c);
    } else if (c < 0x800) {
        o += char(0xC0 | (c >> 6));
        o += char(0x80 | (c & 0x3F));
    } else {
        // Three bytes hold 16 bits: 0x20AC becomes E2 82 AC.
        o += char(0xE0 | (c >> 12));
        o += char(0x80 | ((c >> 6) & 0x3F));
        o += char(0x80 | (c & 0x3F));
    }
}

bool PLAT_1252_TO_UTF8(const uint8_t *s, size_t n, std::string &out)
{
    // The result is built aside and appended only at the end, so a failure halfway leaves out
    // untouched.
    std::string o;
    o.reserve(n + n / 2);
    for (size_t i = 0; i < n; i++) {
        const int32_t c = PLAT_1252_TO_UNI(s[i]);
        if (c < 0) return false;
        PLAT_UNI_TO_UTF8(uint32_t(c), o);
    }
    out += o;
    return true;
}

// One code point from UTF-8; 0xFFFFFFFF for a malformed sequence.
static uint32_t nextCodePoint(const uint8_t *s, size_t n, size_t &i)
{
    const uint32_t b = s[i++];
    if (b < 0x80) return b;
    int more;
    uint32_t c, min;
    // min is the smallest value that needs this length; it exposes overlong forms such as C0 80,
    // which would decode to 0.
    if ((b & 0xE0) == 0xC0) { more = 1; c = b & 0x1F; min = 0x80; }
    else if ((b & 0xF0) == 0xE0) { more = 2; c = b & 0x0F; min = 0x800; }
    else if ((b & 0xF8) == 0xF0) { more = 3; c = b & 0x07; min = 0x10000; }
    else return 0xFFFFFFFF;
    // i never exceeds n here, so the unsigned difference cannot wrap.
    if (n - i < size_t(more)) return 0xFFFFFFFF;
    for (int k = 0; k < more; k++) {
        const uint32_t t = s[i++];
        if ((t & 0xC0) != 0x80) return 0xFFFFFFFF;
        c = (c << 6) | (t & 0x3F);
    }
    if (c < min || c > 0x10FFFF || (c >= 0xD800 && c < 0xE000)) return 0xFFFFFFFF;
    return c;
}

bool PLAT_UTF8_TO_1252(const char *text, size_t n, std::string &out)
{
    const auto *s = reinterpret_cast<const uint8_t *>(text);
    std::string o;
    o.reserve(n);
    for (size_t i = 0; i < n;) {
        const int32_t b = PLAT_UNI_TO_1252(nextCodePoint(s, n, i));
        if (b < 0) return false;
        o += char(b);
    }
    out += o;
    return true;
}
