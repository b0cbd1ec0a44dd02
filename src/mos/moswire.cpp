/*
 * moswire.cpp -- the newsroom link's wire text (moswire.h).
 */
#include "mos/moswire.h"

#include <cstring>

#include "comm/xmlcodec.h"

namespace {

// The code point of a kept reference at text[i] ("&#" digits ";" naming a
// character without a Latin 1 byte) and its length in *used; 0 otherwise.
uint32_t keptReference(const char *text, uint32_t length, uint32_t i, uint32_t *used)
{
    // The shortest reference is four characters long, as in "&#1;", so with fewer left there is
    // nothing to match.
    if (i + 3 >= length || text[i] != '&' || text[i + 1] != '#') return 0;
    // At most eight digits are read, so v stays below 100,000,000 and cannot overflow; a ninth
    // digit stands where the ';' must be and the reference is refused.
    uint32_t v = 0, j = i + 2;
    while (j < length && j - i < 10 && text[j] >= '0' && text[j] <= '9') v = v * 10 + uint32_t(text[j++] - '0');
    if (j == i + 2 || j >= length || text[j] != ';') return 0;
    // Refused values stay plain text: "&#65;" gives 65, which has its own byte, and returns 0. No
    // accepted value is 0, which leaves 0 free to mean "none".
    if (v <= 0xFF || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF) || XML_CODEC_UNI_TO_LATIN1(v) >= 0) return 0;
    *used = j + 1 - i;
    return v;
}

void putUnit(std::string &out, uint32_t unit)
{
    out += char(unit >> 8);
    out += char(unit & 0xFF);
}

bool startsWith(const char *text, uint32_t length, uint32_t at, const char *what)
{
    const size_t n = strlen(what);
    // The subtraction is unsigned, so `at` must not exceed length.
    return length - at >= n && memcmp(text + at, what, n) == 0;
}

// The text from `at` to its end is a proper beginning of `what`.
bool cutShort(const char *text, uint32_t length, uint32_t at, const char *what)
{
    const size_t n = strlen(what);
    return length - at < n && memcmp(text + at, what, length - at) == 0;
}

// The offset after the first `what` at or after `from`, or 0 when the text
// does not hold it yet.
uint32_t after(const char *text, uint32_t length, uint32_t from, const char *what)
{
    const size_t n = strlen(what);
    // A match ends at least n characters in, so a found offset is never 0.
    for (uint32_t i = from; i + n <= length; i++)
        if (memcmp(text + i, what, n) == 0) return i + uint32_t(n);
    return 0;
}

}   // namespace

int32_t _MOS_WIRE_DECODE(const uint8_t *bytes, uint32_t length, uint16_t *pending, std::string &out)
{
    std::string units("\xfe\xff", 2);   // the decoder reads UTF-16 by its byte-order mark
    units.reserve(length + 4);
    if (*pending) {
        units += char(*pending >> 8);
        units += char(*pending & 0xFF);
    }
    // Half a unit is not remembered between calls: an odd last byte is dropped, so whole units
    // must be passed in.
    units.append(reinterpret_cast<const char *>(bytes), length & ~1u);
    uint16_t keep = 0;
    if (units.size() >= 4) {
        const uint16_t last = uint16_t(uint8_t(units[units.size() - 2]) << 8 | uint8_t(units.back()));
        // A high surrogate is held back until its partner arrives. If one call ends in D8 3D and
        // the next begins with DE 00, the second decodes the pair as U+1F600.
        if (last >= 0xD800 && last <= 0xDBFF) {
            keep = last;
            units.resize(units.size() - 2);
        }
    }
    // Only the byte-order mark is left, so there is nothing to decode; a surrogate just held back,
    // or still waiting after an empty call, is kept.
    if (units.size() == 2) {
        *pending = keep;
        return 1;
    }
    XML_DECODED decoded;
    if (XML_CODEC_DECODE(reinterpret_cast<const uint8_t *>(units.data()), uint32_t(units.size()), &decoded) !=
        XML_CODEC_OK) {
        *pending = 0;
        return 0;
    }
    *pending = keep;
    out.append(decoded.out);
    return 1;
}

void _MOS_WIRE_ENCODE(const char *text, uint32_t length, std::string &out)
{
    // Two bytes per character is enough: a reference takes six characters or more and yields at
    // most four bytes.
    out.reserve(out.size() + 2 * size_t(length));
    for (uint32_t i = 0; i < length;) {
        uint32_t used = 0;
        uint32_t c = keptReference(text, length, i, &used);
        if (c) i += used;
        else c = XML_CODEC_LATIN1_TO_UNI(uint8_t(text[i++]));
        // "&#128512;" is 0x1F600; less 0x10000 that leaves 0xF600, which gives the units D83D and
        // DE00.
        if (c >= 0x10000) {   // a surrogate pair
            c -= 0x10000;
            putUnit(out, 0xD800 + (c >> 10));
            c = 0xDC00 + (c & 0x3FF);
        }
        putUnit(out, c);
    }
}

// The value must be raw text, since an entity already in it is escaped again. Apostrophes pass
// unchanged, so an attribute holding the result needs double quotes.
void _MOS_XML_ESCAPE(const char *text, uint32_t length, std::string &out)
{
    for (uint32_t i = 0; i < length; i++) {
        uint32_t used = 0;
        // Tested before the switch, which would turn the reference's '&' into "&amp;" and make it
        // literal text for the reader.
        if (keptReference(text, length, i, &used)) {
            out.append(text + i, used);
            i += used - 1;
            continue;
        }
        switch (text[i]) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out += text[i]; break;
        }
    }
}

void _MOS_XML_ESCAPE_P(const uint8_t *text, std::string &out)
{
    if (text) _MOS_XML_ESCAPE(reinterpret_cast<const char *>(text + 1), text[0], out);
}

// Position moves only past complete constructs, and depth is kept between calls, so each call must
// pass the same text from its start, grown only at the end. For "<a><b/></a>" depth goes to 1,
// stays there over the empty element, returns to 0, and the result is 11.
uint32_t _MOS_ROOT_SCAN_NEXT(MOS_ROOT_SCAN *scan, const char *text, uint32_t length)
{
    uint32_t i = scan->position;
    while (i < length) {
        if (text[i] != '<') {
            i++;
            continue;
        }
        uint32_t end = 0;
        bool open = false, close = false;
        if (startsWith(text, length, i, "<!--")) end = after(text, length, i + 4, "-->");
        else if (startsWith(text, length, i, "<![CDATA[")) end = after(text, length, i + 9, "]]>");
        else if (startsWith(text, length, i, "<?")) end = after(text, length, i + 2, "?>");
        else if (cutShort(text, length, i, "<![CDATA[") || cutShort(text, length, i, "<!--"))
            break;   // too short to tell which construct begins here
        else if (startsWith(text, length, i, "<!")) end = after(text, length, i + 2, ">");
        else {
            // A start or end tag: up to its '>' outside quoted values.
            char quote = 0;
            // A '>' inside quotes does not end the tag, as in <a b="x>y">.
            for (uint32_t j = i + 1; j < length && !end; j++) {
                const char b = text[j];
                if (quote) {
                    if (b == quote) quote = 0;
                } else if (b == '"' || b == '\'') {
                    quote = b;
                } else if (b == '>') {
                    end = j + 1;
                }
            }
            if (end) {
                close = text[i + 1] == '/';
                open = !close && text[end - 2] != '/';
                if (!close && !open && scan->depth == 0) {   // an empty root
                    scan->position = end;
                    return end;
                }
            }
        }
        // The construct is cut off: position stays on its '<', and the next call reads it again
        // from there.
        if (!end) break;
        i = end;
        if (open) {
            scan->depth++;
            scan->seen = 1;
        } else if (close && scan->depth) {
            if (--scan->depth == 0 && scan->seen) {
                scan->position = end;
                return end;
            }
        }
    }
    scan->position = i;
    return 0;
}
