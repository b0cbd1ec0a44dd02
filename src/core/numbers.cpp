/*
 * numbers.cpp -- number and text conversion.
 *
 * Formats are fixed: other stations, log readers and stored texts read
 * them back. In particular floats are truncated, never rounded, and show
 * no trailing zeros; byte counts use decimal units ("Kb", "Mb", "Gb") or
 * steps of 1024 ("k", "M", ...), as each function says.
 */
#include "core/numbers.h"

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/strings.h"

DUMP_HANDLERS gDUMP_HANDLERS;

namespace {

// dst = the C text, cut at 255 characters.
void setText(uint8_t *dst, const char *text) { STR_C2P(text, dst); }

// Appends as much of the C text as fits in 255 characters.
void addText(uint8_t *dst, const char *text)
{
    const size_t n = strlen(text);
    const size_t room = 255u - dst[0];
    const size_t take = n < room ? n : room;
    memcpy(dst + 1 + dst[0], text, take);
    dst[0] = uint8_t(dst[0] + take);
}

void addChar(uint8_t *dst, char c)
{
    if (dst[0] < 255) dst[1 + dst[0]++] = uint8_t(c);
}

void hexText(uint64_t value, int digits, bool upper, uint8_t *dst)
{
    dst[0] = uint8_t(digits);
    for (int i = digits; i >= 1; i--, value >>= 4)
        dst[i] = uint8_t(upper ? HEX_NIBBLE2CHAR_UPPER(uint32_t(value)) : HEX_NIBBLE2CHAR(uint32_t(value)));
}

// "q" or "q.rrr" with the remainder to `digits` digits, then the unit.
void unitText(uint64_t count, uint64_t unit, int digits, const char *name, uint8_t *dst)
{
    char text[64];
    const uint64_t q = count / unit, r = count % unit;
    if (r)
        snprintf(text, sizeof text, "%" PRIu64 ".%0*" PRIu64 "%s", q, digits, r, name);
    else
        snprintf(text, sizeof text, "%" PRIu64 "%s", q, name);
    setText(dst, text);
}

void expText(double value, int32_t decimals, uint8_t *dst)
{
    char text[512];
    snprintf(text, sizeof text, "%8.*e", int(decimals), value);
    setText(dst, text);
}

}  // namespace

// ---------------------------------------------------------------- decimal

void NUM_TO_STRING(int64_t value, uint8_t *dst)
{
    char text[24];
    snprintf(text, sizeof text, "%" PRId64, value);
    setText(dst, text);
}

void STR_ADD_NUM(uint8_t *dst, int64_t value)
{
    STR255 num;
    NUM_TO_STRING(value, num);
    STR_ADD(dst, num);
}

int32_t STRING_TO_NUM(const uint8_t *s, int32_t *result)
{
    uint32_t i = 1;
    const uint32_t n = s[0];
    while (i <= n && (s[i] == ' ' || (s[i] >= 9 && s[i] <= 13))) i++;
    bool neg = false;
    if (i <= n && (s[i] == '-' || s[i] == '+')) neg = s[i++] == '-';
    uint32_t v = 0;   // wraps at 32 bits, never undefined
    for (; i <= n && CHAR_IS_NUMBER(s[i]); i++) v = v * 10u + uint32_t(s[i] - '0');
    const int32_t value = int32_t(neg ? 0u - v : v);
    if (result) *result = value;
    return value;
}

// ---------------------------------------------------------------- floats

void FLOAT_TO_PSTRING_X(double value, uint8_t *dst, int32_t decimals, uint32_t flags)
{
    if (!dst) return;
    if (decimals < 0) decimals = 0;
    if (decimals > 18) decimals = 18;   // the fraction digits fit 64 bits
    bool exp = flags & FLOAT_F_EXP;
    if (flags & FLOAT_F_AUTO) {
        const double l = std::log10(std::fabs(value));
        if (std::isinf(l)) {
            setText(dst, "0");
            return;
        }
        exp = !(l >= -decimals && l <= decimals);
    }
    double mag = std::fabs(value);
    // Integer parts beyond 64 bits (and NaN) can only be shown exponentially.
    if (exp || !(mag < 18446744073709551616.0)) {
        expText(value, decimals, dst);
        return;
    }
    dst[0] = 0;
    if (value < 0) addChar(dst, '-');
    const uint64_t whole = uint64_t(mag);
    char text[32];
    snprintf(text, sizeof text, "%" PRIu64, whole);
    addText(dst, text);
    double frac = mag - double(whole);
    if (frac == 0) {
        if (decimals) addText(dst, ".0");
        return;
    }
    if (!decimals) return;
    addChar(dst, '.');
    for (int32_t i = 0; i < decimals; i++) {
        frac *= 10;
        if (frac < 1) addChar(dst, '0');
    }
    snprintf(text, sizeof text, "%" PRIu64, uint64_t(frac));
    size_t len = strlen(text);
    while (len && text[len - 1] == '0') text[--len] = 0;
    addText(dst, text);
}

void FLOAT_TO_PSTRING(double value, uint8_t *dst) { FLOAT_TO_PSTRING_X(value, dst, 2, 0); }

double PSTRING_TO_FLOAT_X(const uint8_t *s)
{
    char text[256];
    STR_P2C(s, text);
    return atof(text);
}

double PSTRING_TO_FLOAT(const uint8_t *s)
{
    uint32_t i = 1;
    const uint32_t n = s[0];
    const bool neg = n >= 1 && s[1] == '-';
    if (neg) i++;
    uint32_t sep = i;
    while (sep <= n && s[sep] != ',' && s[sep] != '.') sep++;
    STR255 part;
    STR_PART(part, s, i - 1, sep - i);
    double value = STRING_TO_NUM(part, nullptr);
    if (sep <= n) {
        // The fraction: its first 9 characters at most count.
        uint32_t digits = n - sep;
        if (digits > 9) digits = 9;
        STR_PART(part, s, sep, digits);
        value += STRING_TO_NUM(part, nullptr) / std::pow(10.0, digits);
    }
    return neg ? -value : value;
}

// ---------------------------------------------------------------- hexadecimal

char HEX_NIBBLE2CHAR(uint32_t value) { return "0123456789abcdef"[value & 15]; }
char HEX_NIBBLE2CHAR_UPPER(uint32_t value) { return "0123456789ABCDEF"[value & 15]; }

uint8_t HEX_CHAR2NIBBLE(int32_t c)
{
    c &= 0xFF;
    if (c >= '0' && c <= '9') return uint8_t(c - '0');
    if (c >= 'A' && c <= 'F') return uint8_t(c - 'A' + 10);
    if (c >= 'a' && c <= 'f') return uint8_t(c - 'a' + 10);
    return 0;
}

void HEX_BYTE2STRING(uint32_t value, uint8_t *dst) { hexText(value, 2, false, dst); }
void HEX_BYTE2STRING_UPPER(uint32_t value, uint8_t *dst) { hexText(value, 2, true, dst); }
void HEX_WORD2STRING(uint32_t value, uint8_t *dst) { hexText(value, 4, false, dst); }
void HEX_WORD2STRING_UPPER(uint32_t value, uint8_t *dst) { hexText(value, 4, true, dst); }
void HEX_LONG2STRING(uint32_t value, uint8_t *dst) { hexText(value, 8, false, dst); }
void HEX_LONG2STRING_UPPER(uint32_t value, uint8_t *dst) { hexText(value, 8, true, dst); }
void HEX_LONGLONG2STRING(uint64_t value, uint8_t *dst) { hexText(value, 16, false, dst); }

uint32_t HEX_STRING2LONG(const uint8_t *s)
{
    uint32_t v = 0;
    for (uint32_t i = 1; i <= s[0] && i <= 8; i++) v = (v << 4) | HEX_CHAR2NIBBLE(s[i]);
    return v;
}

// ---------------------------------------------------------------- sizes, versions

void BYTECOUNT_TO_STRING(uint64_t count, uint8_t *dst)
{
    if (count == 0)
        STR_COPY(dst, GETRESSTR(2054, 1));
    else if (count >= 1000000000u)
        unitText(count, 1000000000u, 9, " Gb", dst);
    else if (count >= 1000000u)
        unitText(count, 1000000u, 6, " Mb", dst);
    else if (count > 1000u)
        unitText(count, 1000u, 3, " Kb", dst);
    else if (count == 1000u)
        setText(dst, "1 Kb");
    else
        unitText(count, 1, 0, " bytes", dst);
}

void NUM_TO_BYTESIZESTRING(uint64_t count, uint8_t *dst)
{
    char text[64];
    if (count < 1024) {
        snprintf(text, sizeof text, "%" PRIu64 " b", count);
        setText(dst, text);
        return;
    }
    static const char *const kUnits[] = {" k", " M", " G", " T", " P", " E"};
    int k = 0;
    while (count > 1024000u) {
        count >>= 10;
        k++;
    }
    snprintf(text, sizeof text, "%" PRIu64 ".%03" PRIu64 "%s", count / 1000, count % 1000, kUnits[k]);
    setText(dst, text);
}

void VERSION2STRING(const uint8_t *record, uint8_t *dst)
{
    dst[0] = 0;
    if (record[0] >> 4) addChar(dst, char('0' + (record[0] >> 4)));
    STR_ADD_NUM(dst, record[0] & 15);
    addChar(dst, '.');
    STR_ADD_NUM(dst, record[1] >> 4);
    if (record[1] & 15) {
        addChar(dst, '.');
        STR_ADD_NUM(dst, record[1] & 15);
    }
    if (record[3]) {
        addChar(dst, ' ');
        switch (record[2]) {
        case 0x20: addChar(dst, 'd'); break;
        case 0x40: addChar(dst, 'a'); break;
        case 0x60: addChar(dst, char(0xDF)); break;   // the beta letter in Latin 1
        case 0x80: addChar(dst, 'f'); break;
        }
        STR_ADD_NUM(dst, record[3]);
    }
}

// ---------------------------------------------------------------- dumps

void DUMP_MAKE_LINE(const void *bytes, uint32_t count, uint8_t *dst)
{
    const uint8_t *b = static_cast<const uint8_t *>(bytes);
    if (count > 16) count = 16;
    dst[0] = 0;
    STR255 hex;
    for (uint32_t i = 0; i < count; i++) {
        if (i) addChar(dst, ' ');
        HEX_BYTE2STRING_UPPER(b[i], hex);
        STR_ADD(dst, hex);
    }
    addText(dst, "  ");
    for (uint32_t i = 0; i < count; i++) addChar(dst, CHAR_IS_VALID(b[i]) ? char(b[i]) : '.');
}

void DUMP_DATA(const void *bytes, uint32_t count, void *textWindow)
{
    if (!gDUMP_HANDLERS.addString || !bytes) return;
    STR255 line, hex;
    NUM_TO_STRING(count, hex);
    setText(line, "Data ");
    STR_ADD(line, hex);
    addText(line, " [");
    HEX_WORD2STRING(count, hex);
    STR_ADD(line, hex);
    addText(line, "] bytes \r");
    gDUMP_HANDLERS.addString(textWindow, line);
    const uint8_t *b = static_cast<const uint8_t *>(bytes);
    for (uint32_t at = 0; at < count; at += 16) {
        DUMP_MAKE_LINE(b + at, count - at < 16 ? count - at : 16, line);
        addChar(line, '\r');
        gDUMP_HANDLERS.addString(textWindow, line);
    }
}
