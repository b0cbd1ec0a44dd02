/*
 * mtxquartz.cpp -- the Quartz router (type 14): ".S" level letter,
 * destination "," source CR sets a crosspoint; ".I" letter destination CR
 * interrogates one; the router answers ".A" CR, ".U" or ".A" with a
 * crosspoint report, ".E" on an error. The level letter is "V" for the
 * first level, "A", "B", ... for the next.
 *
 * After ".#01" at open every destination is interrogated once, each 30
 * ticks after the reply to the one before (an error reply holds the scan).
 * Sets, interrogations and reports all count destinations from 1 plus the
 * level's output offset and sources plus its input offset, so a set and
 * its report name one entry.
 */
#include "core/timers.h"
#include "routers/mtxtext.h"

namespace {

constexpr uint32_t kReplyTicks = 30;

struct Quartz {
    uint8_t collecting;   // after ".", up to CR
    uint8_t replySeen;
    uint8_t scanActive;
    uint32_t replyDeadline;
    uint16_t destinationCounter;
    uint16_t levelCounter;
    MTX_TEXT_LINE line;
};

char letterOf(uint32_t levelIndex) { return levelIndex == 0 ? 'V' : char(0x40 + levelIndex); }

uint32_t sendCross(MTX_ROUTER *router, Quartz *q, const MTX_PREFS *prefs, uint32_t source, uint32_t destination,
                   uint32_t level)
{
    const MTX_LEVEL &l = prefs->level[level - 1];
    q->replySeen = 0;
    return uint32_t(MTX_SEND_TEXT(router, std::string(".S") + letterOf(level - 1) +
                                              MTX_DEC(int32_t(destination) + l.outOffset) + "," +
                                              MTX_DEC(int32_t(source) + l.inOffset) + "\r"));
}

void interrogate(MTX_ROUTER *router, uint16_t levelIndex, uint16_t destinationIndex)
{
    const MTX_LEVEL &l = router->prefs.level[levelIndex];
    MTX_SEND_TEXT(router, std::string(".I") + letterOf(levelIndex) +
                              MTX_DEC(int32_t(destinationIndex) + 1 + l.outOffset) + "\r");
}

void replied(Quartz *q)
{
    q->replySeen = 1;
    q->replyDeadline = TIMEOUT_MARK(kReplyTicks, 0);
}

// "U" or "A", a level letter, destination "," source (the text after ".").
void report(MTX_ROUTER *router, Quartz *q, const std::string &s)
{
    if (s == "A") {
        replied(q);
        return;
    }
    if (s.size() < 5 || (s[0] != 'U' && s[0] != 'A')) return;
    const char letter = s[1];
    if (letter != 'V' && (letter < 'A' || letter > 'G')) return;
    const uint32_t level = (letter == 'V' ? 0 : uint32_t(letter - 0x40)) + 1;
    size_t p = 2;
    uint32_t destination, source;
    if (!MTX_READ_NUMBER(s, &p, 10, &destination) || p >= s.size() || s[p++] != ',' ||
        !MTX_READ_NUMBER(s, &p, 10, &source) || p != s.size())
        return;
    replied(q);
    if (level > router->prefs.levels) return;
    const MTX_LEVEL &l = router->prefs.level[level - 1];
    const int64_t index = int64_t(destination) - 1 - l.outOffset, src = int64_t(source) - l.inOffset;
    if (index < 0 || index > 0xFFFF || src < 0 || src > 0xFFFF) return;
    _MTX_STATE_SET(router, uint16_t(src), uint16_t(index), uint16_t(level), 1);
}

void parse(MTX_ROUTER *router, Quartz *q, char c)
{
    if (!q->collecting) {
        if (c == '.') {
            q->collecting = 1;
            MTX_TEXT_CLEAR(&q->line);
        }
        return;
    }
    if (q->line.length == 0 && c == 'E') {
        MTX_REPORT("[MTX QUARTZ] CMD Error", "");
        q->collecting = 0;
        return;
    }
    if (c != '\r') {
        MTX_TEXT_ADD(&q->line, c);
        return;
    }
    q->collecting = 0;
    std::string text;
    if (MTX_TEXT_END(&q->line, &text)) report(router, q, text);
}

void idle(MTX_ROUTER *router, Quartz *q)
{
    if (!q->replySeen || !MTX_DUE(&q->replyDeadline)) return;
    q->replySeen = 0;
    if (!q->scanActive) return;
    if (++q->destinationCounter >= router->prefs.level[q->levelCounter].destinations) {
        q->destinationCounter = 0;
        if (++q->levelCounter >= router->prefs.levels) {
            q->levelCounter = 0;
            q->scanActive = 0;
        }
    }
    interrogate(router, q->levelCounter, q->destinationCounter);
}

uint32_t quartzDriver(MTX_ROUTER *router, uint32_t selector, MTX_PREFS *prefs, uintptr_t a1, uintptr_t a2,
                      uintptr_t a3, uintptr_t a4, uintptr_t a5, void *priv)
{
    auto *q = static_cast<Quartz *>(priv);
    switch (selector) {
    case MTX_SEL_DESCRIBE:
        return MTX_DESCRIBE(router, &gMTX_MAKE_QUARTZ);
    case MTX_SEL_OPEN:
        if (router->pipe) {
            MTX_SEND_TEXT(router, ".#01\r");
            q->scanActive = 1;
            q->destinationCounter = q->levelCounter = 0;
        }
        return 1;
    case MTX_SEL_SET_CROSS:
        if (!a1) return 0;
        if (a3) return sendCross(router, q, prefs, uint32_t(a1), uint32_t(a2), uint32_t(a3));
        for (uint32_t level = 1; level <= prefs->levels; level++)
            sendCross(router, q, prefs, uint32_t(a1), uint32_t(a2), level);
        return 1;
    case MTX_SEL_IDLE:
        idle(router, q);
        return 0;
    case MTX_SEL_BYTES_IN:
        for (char c : MTX_TEXT_IN(a4, a5)) parse(router, q, c);
        return 1;
    default:
        return MTX_DEFAULT_ANSWER(selector);
    }
}

}  // namespace

const MTX_MAKE gMTX_MAKE_QUARTZ = {
    .name = "Quartz",
    .types = {14},
    .capabilities = 3,
    .flags = MTX_F_PIPE | MTX_F_READ,
    .privateSize = sizeof(Quartz),
    .line = {0, C_DATA_8, C_PARITY_NONE, 1, C_FLOW_NONE, 2000},
    .driver = quartzDriver,
};
