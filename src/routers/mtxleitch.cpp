/*
 * mtxleitch.cpp -- the Leitch routers (types 6 and 24): commands are text
 * lines, "@ X:" level "/" destination "," source in four hex digits (type
 * 6) or "X:" level "/" one hex digit each (type 24). The router ends what
 * it sends with the prompt ">"; after the first prompt of a connection the
 * start-up texts go out (type 6 also asks every level's status). "S:"
 * lines report crosspoints, "*" answers other than "*H,0" are errors.
 *
 * The prompt is the ">" ending everything that has arrived, whatever the
 * reads' boundaries: a read ending with ">" while more bytes wait is not
 * taken for it.
 */
#include <cctype>

#include "comm/pipe.h"
#include "core/strings.h"
#include "core/timers.h"
#include "routers/mtxtext.h"

namespace {

constexpr uint32_t kPromptTicks = 30;
constexpr uint32_t kType24 = 24;

// kIdle skips everything up to a "*" or "S", kAnswer collects up to the prompt, and kStatus
// collects for as long as the characters fit a status line.
enum : uint8_t { kIdle, kAnswer, kStatus };

struct Leitch {
    uint8_t state;
    uint8_t promptSeen;
    // Set at every open and reopen, cleared by the first prompt, so the start-up texts go out once
    // per connection.
    uint8_t needsStart;
    uint32_t promptDeadline;
    MTX_TEXT_LINE line;
};

// The level must be 1 or more, as it indexes the preferences; the driver expands level 0 before
// calling. On the wire all three numbers count from 0: with no offsets, source 3 to destination 5
// on level 1 is "@ X:0/0004,0002" for type 6 and "X:0/4,2" for type 24.
std::string crossText(uint32_t type, const MTX_PREFS *prefs, uint32_t source, uint32_t destination, uint32_t level)
{
    const MTX_LEVEL &l = prefs->level[level - 1];
    const int32_t out = int32_t(destination) - 1 + l.outOffset, in = int32_t(source) + l.inOffset;
    const char index = char('0' + level - 1);
    if (type == kType24)
        return std::string("X:") + index + "/" + MTX_HEX(uint32_t(out), 1) + "," + MTX_HEX(uint32_t(in - 1), 1) + "\r";
    // An offset can bring the source down to 0, which has no number on the wire; "X" stands for
    // it, just as statusLine reads "X" back as source 0.
    return std::string("@ X:") + index + "/" + MTX_HEX(uint32_t(out), 4) + "," +
           (in == 0 ? std::string("X") : MTX_HEX(uint32_t(in - 1), 4)) + "\r";
}

// Everything goes out in one send; type 6 with two levels gets "@ ?", "T F", "@ S?0" and "@ S?1",
// each ended by a carriage return.
void startUp(MTX_ROUTER *router)
{
    std::string t = router->prefs.type == kType24 ? "@ !\rT F\r" : "@ ?\rT F\r";
    if (router->prefs.type != kType24)
        for (uint16_t k = 0; k < router->prefs.levels; k++) t += std::string("@ S?") + char('0' + k) + "\r";
    MTX_SEND_TEXT(router, t);
}

// "S:" level digit, destination, ",", source or "X", any other character.
void statusLine(MTX_ROUTER *router, const std::string &s)
{
    // parse has already matched "S:". The level is a single digit with the destination right
    // behind it, so "S:00004,0002" records source 3 at destination index 4 on level 1.
    size_t p = 2;
    uint32_t level, destination, source = 0;
    if (s.size() < 3 || !std::isxdigit(uint8_t(s[p]))) return;
    level = uint32_t(std::isdigit(uint8_t(s[p])) ? s[p] - '0' : std::toupper(uint8_t(s[p])) - 'A' + 10);
    p++;
    if (!MTX_READ_NUMBER(s, &p, 16, &destination) || p >= s.size() || s[p++] != ',') return;
    if (p < s.size() && std::toupper(uint8_t(s[p])) == 'X') {
        p++;
    } else if (MTX_READ_NUMBER(s, &p, 16, &source)) {
        source++;
    } else {
        return;
    }
    // Checked before the casts to 16 bits, which would otherwise wrap a large number onto a valid
    // entry; a source of FFFF is also dropped, having just become 10000 hex.
    if (destination > 0xFFFF || source > 0xFFFF) return;
    _MTX_STATE_SET(router, uint16_t(source), uint16_t(destination), uint16_t(level + 1), 1);
}

void parse(MTX_ROUTER *router, Leitch *l, char c)
{
    // Line feeds and other control characters vanish in every state, but the carriage return must
    // stay: it ends a status line and is part of the "*H,0" comparison below.
    if (uint8_t(c) < 0x20 && c != '\r') return;
    std::string text;
    switch (l->state) {
    case kIdle:
        if (c == '*' || c == 'S') {
            MTX_TEXT_CLEAR(&l->line);
            MTX_TEXT_ADD(&l->line, c);
            l->state = c == '*' ? kAnswer : kStatus;
        }
        return;
    case kAnswer:
        if (c != '>') {
            MTX_TEXT_ADD(&l->line, c);
            return;
        }
        l->state = kIdle;
        if (MTX_TEXT_END(&l->line, &text) && STR_COMPAREC_CASE(text.c_str(), "*H,0\r") != 0)
            MTX_REPORT("[MTX LEITCH] Error", text.c_str());
        return;
    default: {
        const size_t n = l->line.length;
        // n counts the characters already stored: after "S" only ":" fits, then the level digit,
        // then hex digits, commas and "X".
        const bool fits = n == 1 ? c == ':' : n == 2 ? std::isxdigit(uint8_t(c)) != 0
                                                     : std::isxdigit(uint8_t(c)) || c == ',' || c == 'X' || c == 'x';
        if (fits && MTX_TEXT_ADD(&l->line, c)) return;
        l->state = kIdle;
        // With two characters or fewer there is no level digit yet, so an "S" from some other text
        // is dropped here.
        if (n > 2 && MTX_TEXT_END(&l->line, &text)) statusLine(router, text);
        return;
    }
    }
}

uint32_t leitchDriver(MTX_ROUTER *router, uint32_t selector, MTX_PREFS *prefs, uintptr_t a1, uintptr_t a2,
                      uintptr_t a3, uintptr_t a4, uintptr_t a5, void *priv)
{
    auto *l = static_cast<Leitch *>(priv);
    switch (selector) {
    case MTX_SEL_DESCRIBE:
        MTX_DESCRIBE(router, &gMTX_MAKE_LEITCH);
        // Both types share one descriptor, so type 24 replaces the capabilities after the describe
        // call.
        if (prefs->type == kType24) router->capabilities = 17;
        return 1;
    case MTX_SEL_OPEN:
    case MTX_SEL_REOPENED:
        l->needsStart = 1;
        // Only a bare carriage return goes out now; the start-up texts wait for the prompt.
        MTX_SEND_TEXT(router, "\r");
        return 1;
    case MTX_SEL_SET_CROSS: {
        if (!a1) return 0;
        if (a3) return uint32_t(MTX_SEND_TEXT(router, crossText(prefs->type, prefs, uint32_t(a1), uint32_t(a2), uint32_t(a3))));
        // Level 0 means every level, one command each, and the answer is 1 whatever the sends
        // return.
        for (uint32_t level = 1; level <= prefs->levels; level++)
            MTX_SEND_TEXT(router, crossText(prefs->type, prefs, uint32_t(a1), uint32_t(a2), level));
        return 1;
    }
    case MTX_SEL_IDLE:
        if (MTX_DUE(&l->promptDeadline)) l->promptSeen = 0;
        return 0;
    case MTX_SEL_BYTES_IN: {
        const std::string in = MTX_TEXT_IN(a4, a5);
        uint32_t waiting = 0;
        // Without a pipe, or when the count fails, nothing is taken to be waiting and a closing
        // ">" counts as the prompt.
        const bool more = router->pipe && CLS_PIPE_COUNT(router->pipe, &waiting) && waiting;
        if (!in.empty() && in.back() == '>' && !more) {
            l->promptSeen = 1;
            l->promptDeadline = TIMEOUT_MARK(kPromptTicks, 0);
            if (l->needsStart) startUp(router);
            l->needsStart = 0;
        } else {
            l->promptSeen = 0;
        }
        // The prompt goes through the parser too, since its ">" closes a "*" answer; the state
        // lasts between reads, so a line may arrive in pieces.
        for (char c : in) parse(router, l, c);
        return 1;
    }
    default:
        return MTX_DEFAULT_ANSWER(selector);
    }
}

}  // namespace

const MTX_MAKE gMTX_MAKE_LEITCH = {
    .name = "Leitch",
    .types = {6, 24},
    .capabilities = 19,
    .flags = MTX_F_PIPE | MTX_F_READ,
    .privateSize = sizeof(Leitch),
    .line = {0, C_DATA_8, C_PARITY_NONE, 1, C_FLOW_NONE, 2000},
    .driver = leitchDriver,
};
