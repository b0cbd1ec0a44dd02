/*
 * xmlcodec.cpp -- XML_CODEC_: decoding documents into Windows Latin 1 and
 * putting characters into an output encoding.
 *
 * UTF-8 is checked strictly: no overlong forms, no surrogates, nothing
 * above U+10FFFF, no cut sequences. A document of ASCII bytes only is its
 * own Latin 1 form in every encoding read here but UTF-16, and is not
 * copied.
 */
#include "comm/xmlcodec.h"

#include <cstring>

#include "platform/text1252.h"

namespace {

// Mac Roman 0x80-0xFF.
constexpr uint16_t kMacRoman[128] = {
    0x00C4, 0x00C5, 0x00C7, 0x00C9, 0x00D1, 0x00D6, 0x00DC, 0x00E1, 0x00E0, 0x00E2, 0x00E4, 0x00E3, 0x00E5,
    0x00E7, 0x00E9, 0x00E8, 0x00EA, 0x00EB, 0x00ED, 0x00EC, 0x00EE, 0x00EF, 0x00F1, 0x00F3, 0x00F2, 0x00F4,
    0x00F6, 0x00F5, 0x00FA, 0x00F9, 0x00FB, 0x00FC, 0x2020, 0x00B0, 0x00A2, 0x00A3, 0x00A7, 0x2022, 0x00B6,
    0x00DF, 0x00AE, 0x00A9, 0x2122, 0x00B4, 0x00A8, 0x2260, 0x00C6, 0x00D8, 0x221E, 0x00B1, 0x2264, 0x2265,
    0x00A5, 0x00B5, 0x2202, 0x2211, 0x220F, 0x03C0, 0x222B, 0x00AA, 0x00BA, 0x03A9, 0x00E6, 0x00F8, 0x00BF,
    0x00A1, 0x00AC, 0x221A, 0x0192, 0x2248, 0x2206, 0x00AB, 0x00BB, 0x2026, 0x00A0, 0x00C0, 0x00C3, 0x00D5,
    0x0152, 0x0153, 0x2013, 0x2014, 0x201C, 0x201D, 0x2018, 0x2019, 0x00F7, 0x25CA, 0x00FF, 0x0178, 0x2044,
    0x20AC, 0x2039, 0x203A, 0xFB01, 0xFB02, 0x2021, 0x00B7, 0x201A, 0x201E, 0x2030, 0x00C2, 0x00CA, 0x00C1,
    0x00CB, 0x00C8, 0x00CD, 0x00CE, 0x00CF, 0x00CC, 0x00D3, 0x00D4, 0xF8FF, 0x00D2, 0x00DA, 0x00DB, 0x00D9,
    0x0131, 0x02C6, 0x02DC, 0x00AF, 0x02D8, 0x02D9, 0x02DA, 0x00B8, 0x02DD, 0x02DB, 0x02C7,
};

// Names here must be in upper case, because sameName folds the document's spelling and not the
// table's.
struct Alias {
    const char *name;
    XML_ENCODING encoding;
};
constexpr Alias kAliases[] = {
    {"UTF-8", XML_ENC_UTF8},          {"UTF8", XML_ENC_UTF8},
    {"US-ASCII", XML_ENC_ASCII},      {"ASCII", XML_ENC_ASCII},
    {"ISO-8859-1", XML_ENC_LATIN1},   {"ISO_8859-1", XML_ENC_LATIN1}, {"ISO8859-1", XML_ENC_LATIN1},
    {"LATIN1", XML_ENC_LATIN1},       {"L1", XML_ENC_LATIN1},
    {"WINDOWS-1252", XML_ENC_CP1252}, {"CP1252", XML_ENC_CP1252},
    {"MACINTOSH", XML_ENC_MACROMAN},  {"MACROMAN", XML_ENC_MACROMAN}, {"X-MAC-ROMAN", XML_ENC_MACROMAN},
    {"UTF-16", XML_ENC_UTF16LE},      {"UTF-16LE", XML_ENC_UTF16LE},  {"UTF-16BE", XML_ENC_UTF16BE},
};

// Here a is a zero-terminated table name, while b is n bytes inside a document with no terminator.
// Checking the length first keeps the loop from reading past either one, and a zero-length name
// matches no alias.
bool sameName(const char *a, const char *b, uint32_t n)
{
    if (strlen(a) != n) return false;
    for (uint32_t i = 0; i < n; i++) {
        char x = b[i];
        if (x >= 'a' && x <= 'z') x = char(x - 0x20);
        if (x != a[i]) return false;
    }
    return true;
}

// The encoding name of a leading "<?xml ... encoding='...' ...?>" in
// ASCII bytes; false when there is no declaration or it names none.
bool declaredName(const uint8_t *d, uint32_t n, const char **name, uint32_t *len)
{
    if (n < 6 || memcmp(d, "<?xml", 5) != 0) return false;
    // Stops at the '?' of the closing "?>". Every later read is bounded by end, so text after the
    // declaration can't supply an encoding name.
    uint32_t end = 5;
    while (end + 1 < n && !(d[end] == '?' && d[end + 1] == '>')) end++;
    if (end + 1 >= n) return false;
    const char *s = reinterpret_cast<const char *>(d);
    for (uint32_t i = 5; i + 8 <= end; i++) {
        // White space must come before the word, so a longer name ending in "encoding" is passed
        // over. Starting at 5 means d[i - 1] is at least the 'l' of "<?xml".
        if (memcmp(s + i, "encoding", 8) != 0 || (d[i - 1] != ' ' && d[i - 1] != '\t' && d[i - 1] != '\r' && d[i - 1] != '\n'))
            continue;
        uint32_t p = i + 8;
        while (p < end && (d[p] == ' ' || d[p] == '\t' || d[p] == '\r' || d[p] == '\n')) p++;
        // A word without '=' and a quoted value ends the search. The caller then treats the
        // document as declaring nothing and stays with UTF-8.
        if (p >= end || d[p] != '=') return false;
        p++;
        while (p < end && (d[p] == ' ' || d[p] == '\t' || d[p] == '\r' || d[p] == '\n')) p++;
        if (p >= end || (d[p] != '"' && d[p] != '\'')) return false;
        const uint8_t q = d[p++];
        const uint32_t start = p;
        while (p < end && d[p] != q) p++;
        // The name handed back points into the document and is not terminated, so it lives as long
        // as the caller's data and needs its length. It may be empty, which XML_CODEC_FROM_NAME
        // turns into XML_ENC_UNKNOWN.
        if (p >= end) return false;
        *name = s + start;
        *len = p - start;
        return true;
    }
    return false;
}

void putLatin1(uint32_t c, XML_DECODED *r)
{
    const int32_t b = XML_CODEC_UNI_TO_LATIN1(c);
    if (b >= 0) {
        r->out += char(b);
        return;
    }
    // The offset has to be taken before the append, so that it points at the '&'. With 5 bytes
    // already out, U+4E2D records 5 and adds "&#20013;". A reference typed in the document itself
    // gets no entry, which is how the two are told apart.
    r->kept.push_back(uint32_t(r->out.size()));
    r->out += "&#";
    r->out += std::to_string(c);
    r->out += ';';
}

bool decodeUtf8(const uint8_t *d, uint32_t n, XML_DECODED *r)
{
    r->out.reserve(n);
    uint32_t i = 0;
    while (i < n) {
        const uint8_t b = d[i];
        if (b < 0x80) {   // a run of ASCII in one piece
            uint32_t j = i + 1;
            while (j < n && d[j] < 0x80) j++;
            r->out.append(reinterpret_cast<const char *>(d + i), j - i);
            i = j;
            continue;
        }
        uint32_t need, c, min;
        // need counts the continuation bytes and min is the smallest code point that requires that
        // length. C0 and C1 could start nothing but overlong forms and F5 upwards lies beyond
        // U+10FFFF, so they fall to the error branch together with stray continuation bytes.
        if (b >= 0xC2 && b <= 0xDF) need = 1, c = b & 0x1F, min = 0x80;
        else if (b >= 0xE0 && b <= 0xEF) need = 2, c = b & 0x0F, min = 0x800;
        else if (b >= 0xF0 && b <= 0xF4) need = 3, c = b & 0x07, min = 0x10000;
        else {
            r->errorOffset = i;
            return false;
        }
        // A sequence takes need + 1 bytes, so with need 2 and 2 bytes left it is cut off. This
        // check must come before the loop reads d[i + k].
        if (n - i <= need) {
            r->errorOffset = i;
            return false;
        }
        for (uint32_t k = 1; k <= need; k++) {
            if ((d[i + k] & 0xC0) != 0x80) {
                r->errorOffset = i;
                return false;
            }
            c = c << 6 | (d[i + k] & 0x3F);
        }
        // Catches what the lead byte can't show: E0 80 80 gives 0, below min 0x800; ED A0 80 gives
        // the surrogate D800; F4 90 80 80 gives 0x110000.
        if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
            r->errorOffset = i;
            return false;
        }
        putLatin1(c, r);
        i += need + 1;
    }
    return true;
}

bool decodeUtf16(const uint8_t *d, uint32_t n, bool big, XML_DECODED *r)
{
    // An odd length leaves half a unit at the end, and the offset names that lone byte. Past this
    // point unit() can always read two bytes.
    if (n % 2) {
        r->errorOffset = n - 1;
        return false;
    }
    r->out.reserve(n / 2);
    auto unit = [&](uint32_t i) { return big ? uint32_t(d[i] << 8 | d[i + 1]) : uint32_t(d[i + 1] << 8 | d[i]); };
    for (uint32_t i = 0; i < n; i += 2) {
        uint32_t c = unit(i);
        if (c >= 0xD800 && c <= 0xDBFF) {
            if (n - i < 4) {
                r->errorOffset = i;
                return false;
            }
            const uint32_t lo = unit(i + 2);
            if (lo < 0xDC00 || lo > 0xDFFF) {
                r->errorOffset = i;
                return false;
            }
            // Each half of a pair carries ten bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 =
            // 0x1F600. The extra step of 2 then skips the low half, which would otherwise be
            // refused as unpaired.
            c = 0x10000 + ((c - 0xD800) << 10) + (lo - 0xDC00);
            i += 2;
        } else if (c >= 0xDC00 && c <= 0xDFFF) {
            r->errorOffset = i;
            return false;
        }
        putLatin1(c, r);
    }
    return true;
}

bool decodeBytes(const uint8_t *d, uint32_t n, XML_ENCODING e, XML_DECODED *r)
{
    r->out.reserve(n);
    for (uint32_t i = 0; i < n; i++) {
        const uint8_t b = d[i];
        if (b < 0x80) {
            r->out += char(b);
        } else if (e == XML_ENC_LATIN1) {
            // Latin 1 bytes can't be copied straight through, since 0x80 to 0x9F mean other
            // characters in the code page. Byte 0x80 is U+0080 here but the euro sign there, so it
            // becomes "&#128;", while 0xE9 stays as it is.
            putLatin1(b, r);
        } else if (e == XML_ENC_CP1252) {
            // A byte the code page leaves undefined is malformed in a document that declares this
            // encoding. Text forced to XML_ENC_CP1252 never gets here and keeps such bytes.
            if (PLAT_1252_TO_UNI(b) < 0) {
                r->errorOffset = i;
                return false;
            }
            r->out += char(b);
        } else if (e == XML_ENC_MACROMAN) {
            // Byte 0x8E is entry 14, U+00E9, and comes out as one byte. Byte 0xAD is U+2260, which
            // has no Latin 1 byte and becomes "&#8800;".
            putLatin1(kMacRoman[b - 0x80], r);
        } else {   // ASCII
            r->errorOffset = i;
            return false;
        }
    }
    return true;
}

bool allAscii(const uint8_t *d, uint32_t n)
{
    // The high bit stays set in acc once any byte has it. Empty input counts as ASCII.
    uint8_t acc = 0;
    for (uint32_t i = 0; i < n; i++) acc |= d[i];
    return (acc & 0x80) == 0;
}

} // namespace

XML_ENCODING XML_CODEC_FROM_NAME(const char *name, uint32_t length)
{
    // A null name is unknown whatever the length says.
    if (!name) return XML_ENC_UNKNOWN;
    for (const Alias &a : kAliases)
        if (sameName(a.name, name, length)) return a.encoding;
    return XML_ENC_UNKNOWN;
}

const char *XML_CODEC_NAME(XML_ENCODING encoding)
{
    switch (encoding) {
    case XML_ENC_LATIN1: return "ISO-8859-1";
    case XML_ENC_CP1252: return "windows-1252";
    case XML_ENC_MACROMAN: return "macintosh";
    case XML_ENC_ASCII: return "US-ASCII";
    case XML_ENC_UTF16LE:
    case XML_ENC_UTF16BE: return "UTF-16";
    default: return "UTF-8";
    }
}

int32_t XML_CODEC_DECODE(const uint8_t *data, uint32_t length, XML_DECODED *r, XML_ENCODING forced)
{
    // Every field is reset, so one result can be used for several documents.
    r->encoding = XML_ENC_UTF8;
    r->same = false;
    r->out.clear();
    r->kept.clear();
    r->errorOffset = 0;
    // Returns before any mark or declaration is looked at. With same set and out empty, the caller
    // goes on using its own bytes.
    if (forced == XML_ENC_CP1252) {
        r->encoding = forced;
        r->same = true;
        return XML_CODEC_OK;
    }
    // A UTF-16 mark decides the encoding by itself; a declaration inside such a document is not
    // consulted.
    if (length >= 2 && ((data[0] == 0xFF && data[1] == 0xFE) || (data[0] == 0xFE && data[1] == 0xFF))) {
        const bool big = data[0] == 0xFE;
        r->encoding = big ? XML_ENC_UTF16BE : XML_ENC_UTF16LE;
        if (!decodeUtf16(data + 2, length - 2, big, r)) {
            // The decoder counted from behind the mark, so its two bytes are added to give an
            // offset in the caller's input.
            r->errorOffset += 2;
            return XML_CODEC_MALFORMED;
        }
        return XML_CODEC_OK;
    }
    uint32_t skip = 0;
    // Without a declaration the encoding stays the UTF-8 set above, with or without this mark.
    if (length >= 3 && data[0] == 0xEF && data[1] == 0xBB && data[2] == 0xBF) skip = 3;
    const char *name = nullptr;
    uint32_t nameLength = 0;
    if (declaredName(data + skip, length - skip, &name, &nameLength)) {
        r->encoding = XML_CODEC_FROM_NAME(name, nameLength);
        if (r->encoding == XML_ENC_UNKNOWN || (skip && r->encoding != XML_ENC_UTF8) ||
            r->encoding == XML_ENC_UTF16LE || r->encoding == XML_ENC_UTF16BE) {
            // A name we do not read, a mark that contradicts it, or UTF-16
            // without its byte-order mark.
            r->errorOffset = uint32_t(name - reinterpret_cast<const char *>(data));
            return XML_CODEC_UNSUPPORTED;
        }
    }
    data += skip;
    length -= skip;
    // This shortcut has to follow the declaration checks: an ASCII document naming an unknown
    // encoding is still refused.
    if (allAscii(data, length)) {
        // Once a mark has been skipped, the caller's input is no longer equal to the text, so the
        // rest is copied instead of setting same.
        if (!skip) {
            r->same = true;
            return XML_CODEC_OK;
        }
        r->out.assign(reinterpret_cast<const char *>(data), length);
        return XML_CODEC_OK;
    }
    const bool ok = r->encoding == XML_ENC_UTF8 ? decodeUtf8(data, length, r) : decodeBytes(data, length, r->encoding, r);
    if (!ok) {
        // On failure out and kept may hold the part decoded before the bad sequence; the result
        // code tells whether they are complete.
        r->errorOffset += skip;
        return XML_CODEC_MALFORMED;
    }
    return XML_CODEC_OK;
}

uint32_t XML_CODEC_LATIN1_TO_UNI(uint8_t b)
{
    const int32_t c = PLAT_1252_TO_UNI(b);
    // An undefined byte stands for its own value: 0x81 gives U+0081, while 0x80 gives U+20AC.
    return c < 0 ? b : uint32_t(c);
}

int32_t XML_CODEC_UNI_TO_LATIN1(uint32_t c)
{
    if (c < 0x80) return int32_t(c);
    const int32_t b = PLAT_UNI_TO_1252(c);
    if (b >= 0) return b;
    // A code point up to 0xFF keeps its own value if the code page leaves that byte undefined.
    // U+0081 gives 0x81, but U+0080 gives -1 because byte 0x80 is already the euro sign.
    return c <= 0xFF && PLAT_1252_TO_UNI(uint8_t(c)) < 0 ? int32_t(c) : -1;
}

bool XML_CODEC_PUT(XML_ENCODING encoding, uint32_t c, std::string &out)
{
    // ASCII is the same single byte in the encodings handled below, so the cases deal with 0x80
    // and above. When false is returned, out has not been touched.
    if (c < 0x80) {
        out += char(c);
        return true;
    }
    switch (encoding) {
    case XML_ENC_LATIN1:
        if (c > 0xFF) return false;
        out += char(c);
        return true;
    case XML_ENC_CP1252: {
        const int32_t b = PLAT_UNI_TO_1252(c);   // undefined bytes are no characters there
        if (b < 0) return false;
        out += char(b);
        return true;
    }
    case XML_ENC_MACROMAN:
        // Searches the decoding table backwards: U+00E9 is found at k = 14 and written as 0x8E.
        for (uint32_t k = 0; k < 128; k++)
            if (kMacRoman[k] == c) {
                out += char(0x80 + k);
                return true;
            }
        return false;
    case XML_ENC_ASCII: return false;
    default:
        // Surrogates and values above U+10FFFF are refused, matching what decodeUtf8 rejects.
        // Otherwise the size picks two to four bytes: U+00E9 gives C3 A9 and U+20AC gives E2 82
        // AC.
        if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
        if (c < 0x800) {
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += char(0xE0 | (c >> 12));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        } else {
            out += char(0xF0 | (c >> 18));
            out += char(0x80 | ((c >> 12) & 0x3F));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
        return true;
    }
}
