/*
 * mtxtext.cpp -- the text-protocol makes' shared pieces.
 */
#include "routers/mtxtext.h"

#include <cctype>

#include "core/timers.h"

bool MTX_TEXT_ADD(MTX_TEXT_LINE *line, char c)
{
    if (line->overlong) return false;
    if (line->length >= MTX_TEXT_LINE_MAX) {
        line->length = 0;
        line->overlong = 1;
        return false;
    }
    line->text[line->length++] = c;
    return true;
}

bool MTX_TEXT_END(MTX_TEXT_LINE *line, std::string *out)
{
    const bool whole = !line->overlong;
    if (whole) *out = MTX_TEXT_OF(line);
    MTX_TEXT_CLEAR(line);
    return whole;
}

int32_t MTX_SEND_TEXT(MTX_ROUTER *router, const std::string &text)
{
    return _MTX_TXD_BUF(router, text.data(), uint32_t(text.size()));
}

void MTX_TEXT_BUSY(MTX_ROUTER *router, uint32_t *deadline)
{
    router->busy = MTX_BUSY_CROSS;
    *deadline = TIMEOUT_MARK(0, MTX_TEXT_BUSY_SECONDS);
}

void MTX_TEXT_BUSY_IDLE(MTX_ROUTER *router, uint32_t *deadline)
{
    if (MTX_DUE(deadline)) router->busy = 0;
}

void MTX_TEXT_ACKNOWLEDGED(MTX_ROUTER *router, uint32_t *deadline)
{
    if (router->prefs.pause) {
        *deadline = TIMEOUT_MARK(router->prefs.pause, 0);
        return;
    }
    *deadline = 0;
    router->busy = 0;
}

std::string MTX_DEC(int32_t n, int width)
{
    std::string s = std::to_string(n < 0 ? -int64_t(n) : int64_t(n));
    if (int(s.size()) < width) s.insert(0, size_t(width) - s.size(), '0');
    return n < 0 ? "-" + s : s;
}

std::string MTX_HEX(uint32_t n, int width)
{
    static const char *digits = "0123456789ABCDEF";
    std::string s(size_t(width), '0');
    for (int i = width - 1; i >= 0; i--, n >>= 4) s[size_t(i)] = digits[n & 15];
    return s;
}

bool MTX_READ_NUMBER(const std::string &s, size_t *p, int base, uint32_t *out)
{
    uint32_t v = 0;
    size_t i = *p;
    for (; i < s.size(); i++) {
        const int c = std::toupper(uint8_t(s[i]));
        int d;
        if (c >= '0' && c <= '9') d = c - '0';
        else if (base == 16 && c >= 'A' && c <= 'F') d = c - 'A' + 10;
        else break;
        if (v > 0x0FFFFFFF) return false;
        v = v * uint32_t(base) + uint32_t(d);
    }
    if (i == *p) return false;
    *p = i;
    *out = v;
    return true;
}
