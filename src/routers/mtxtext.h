/*
 * mtxtext.h -- what the text-protocol makes share: writing a line of text,
 * collecting reply lines out of the byte stream whatever the reads'
 * boundaries, the 2-second busy time-out, and the number texts.
 */
#pragma once
#include <string>

#include "routers/mtxmakes.h"

constexpr uint32_t MTX_TEXT_BUSY_SECONDS = 2;
constexpr uint32_t MTX_TEXT_LINE_MAX = 255;

// A reply line being collected; a line longer than 255 characters is
// dropped whole (up to the end that follows it).
// Lives in a make's zero-filled private area: plain bytes.
struct MTX_TEXT_LINE {
    uint8_t length;
    uint8_t overlong;
    char text[MTX_TEXT_LINE_MAX];
};
inline std::string MTX_TEXT_OF(const MTX_TEXT_LINE *line) { return std::string(line->text, line->length); }
inline void MTX_TEXT_CLEAR(MTX_TEXT_LINE *line) { line->length = 0, line->overlong = 0; }
// Adds one character; false when the line is full, and then the line is
// marked overlong and emptied.
bool MTX_TEXT_ADD(MTX_TEXT_LINE *line, char c);
// Ends the line: its text, or false for an overlong one; either way the
// collection starts afresh.
bool MTX_TEXT_END(MTX_TEXT_LINE *line, std::string *out);

// Writes the text; 1 written.
int32_t MTX_SEND_TEXT(MTX_ROUTER *router, const std::string &text);

// A command went out: busy value 2 and the 2-second deadline.
void MTX_TEXT_BUSY(MTX_ROUTER *router, uint32_t *deadline);
// Idle: a passed deadline clears itself and the whole busy word.
void MTX_TEXT_BUSY_IDLE(MTX_ROUTER *router, uint32_t *deadline);
// The make acknowledged: a pause after command keeps the router busy that
// many ticks more, else the deadline and the busy word are cleared.
void MTX_TEXT_ACKNOWLEDGED(MTX_ROUTER *router, uint32_t *deadline);

// dec(n) padded with zeros to at least `width` digits; hex to exactly
// `width` upper-case digits (the low ones).
std::string MTX_DEC(int32_t n, int width = 1);
std::string MTX_HEX(uint32_t n, int width);
// The decimal or hexadecimal number at *p (advanced past it); false when
// no digit is there.
bool MTX_READ_NUMBER(const std::string &s, size_t *p, int base, uint32_t *out);

// The bytes of a BYTES_IN call as text.
inline std::string MTX_TEXT_IN(uintptr_t bytes, uintptr_t count)
{
    return std::string(reinterpret_cast<const char *>(bytes), size_t(count));
}

// The lines of the stream, line feeds and spaces dropped, each handed to
// `each` when its CR arrives; what follows waits for the next read.
template <class F> void MTX_TEXT_LINES(MTX_TEXT_LINE *line, const std::string &in, F each)
{
    for (char c : in) {
        if (c == '\n' || c == ' ') continue;
        if (c != '\r') {
            MTX_TEXT_ADD(line, c);
            continue;
        }
        std::string text;
        if (MTX_TEXT_END(line, &text)) each(text);
    }
}
