/*
 * mtxvortex.cpp -- the Vortex router (type 18): "V" (video), "A" (audio)
 * or "B" (both), the destination and the source as one digit each on a
 * level of fewer than 9 destinations and sources, else two, then CR. "D" at
 * open asks the router's state. Lines back: "DONE" ends a command,
 * "OUTPUT" lines report a destination's sources, echoed commands report
 * the crosspoint they set.
 */
#include <cctype>

#include "core/timers.h"
#include "routers/mtxtext.h"

namespace {

// Sends crosspoints as short text commands and reads the router's replies line by line.
// vortexDriver passes a set to setCross() and incoming bytes to MTX_TEXT_LINES, which hands lines
// to line(); that function sorts them into acknowledgements, OUTPUT reports and echoes, and the
// last two end in record(). Sending a command or seeing an echo marks the router busy with the
// deadline kept in the Vortex struct, and "DONE" acknowledges it.
constexpr uint32_t kOpenBusySeconds = 10;

struct Vortex {
    uint32_t busyDeadline;
    MTX_TEXT_LINE line;
};

uint32_t setCross(MTX_ROUTER *router, Vortex *v, const MTX_PREFS *prefs, uint32_t source, uint32_t destination,
                  uint32_t level)
{
    const MTX_LEVEL &l = MTX_LEVEL_OF(prefs, level);
    const int32_t out = int32_t(destination) + l.outOffset, in = int32_t(source) + l.inOffset;
    std::string t = level == 1 ? "V" : level == 2 ? "A" : level == 0 ? "B" : "";
    // With zero offsets, destination 3 from source 5 on level 1 is "V35" on an 8 by 8 level and
    // "V0305" on a 16 by 16 one.
    if (l.destinations < 9 && l.sources < 9) t += std::string(1, char('0' + out)) + char('0' + in);
    else t += MTX_DEC(out, 2) + MTX_DEC(in, 2);
    MTX_TEXT_BUSY(router, &v->busyDeadline);
    return uint32_t(MTX_SEND_TEXT(router, t + "\r"));
}

void record(MTX_ROUTER *router, uint32_t source, uint32_t destination, uint16_t level)
{
    // Lines count destinations from 1, the state table from 0. The test comes before the casts, so
    // a number too big for 16 bits is refused instead of wrapping onto another crosspoint.
    if (destination < 1 || destination > 0x10000 || source > 0xFFFF) return;
    _MTX_STATE_SET(router, uint16_t(source), uint16_t(destination - 1), level, 1);
}

void outputLine(MTX_ROUTER *router, const std::string &s)
{
    uint32_t n[3] = {0, 0, 0};
    // Starts past the word OUTPUT; the numbers are destination, video source and audio source, and
    // those not reached stay 0.
    size_t p = 6;
    for (uint32_t &v : n) {
        while (p < s.size() && !std::isdigit(uint8_t(s[p]))) p++;
        if (!MTX_READ_NUMBER(s, &p, 10, &v)) break;
    }
    // "OUTPUT 3 5 7" gives destination 3 video source 5 and audio source 7, while "OUTPUT 3 5 5"
    // needs just one record on level 0, which is both.
    if (n[1] != n[2]) {
        record(router, n[1], n[0], 1);
        record(router, n[2], n[0], 2);
    } else {
        record(router, n[1], n[0], 0);
    }
}

void line(MTX_ROUTER *router, Vortex *v, const std::string &s)
{
    if (s == "DONE") {
        MTX_TEXT_ACKNOWLEDGED(router, &v->busyDeadline);
        return;
    }
    if (s.compare(0, 6, "OUTPUT") == 0) {
        outputLine(router, s);
        return;
    }
    if (s.size() < 3 || (s[0] != 'V' && s[0] != 'A' && s[0] != 'B') || !std::isdigit(uint8_t(s[1])) ||
        !std::isdigit(uint8_t(s[2])))
        return;
    // An echoed command: busy until its "DONE", or the deadline.
    MTX_TEXT_BUSY(router, &v->busyDeadline);
    const uint16_t level = s[0] == 'V' ? 1 : s[0] == 'A' ? 2 : 0;
    // The value of n digits from a position, or -1 when one of them is not a digit.
    auto digits = [&](size_t from, size_t n) {
        uint32_t x = 0;
        for (size_t i = from; i < from + n; i++) {
            if (!std::isdigit(uint8_t(s[i]))) return -1;
            x = x * 10 + uint32_t(s[i] - '0');
        }
        return int32_t(x);
    };
    // "V0305" and "V35" both read as destination 3, source 5. The length tells the two forms
    // apart, and an echo of another length is reported but sets nothing.
    if (s.size() == 5 && digits(1, 4) >= 0) record(router, uint32_t(digits(3, 2)), uint32_t(digits(1, 2)), level);
    else if (s.size() == 3) record(router, uint32_t(digits(2, 1)), uint32_t(digits(1, 1)), level);
    else MTX_REPORT("[MTX VORTEX] Crosspoint Set", s.c_str());
}

uint32_t vortexDriver(MTX_ROUTER *router, uint32_t selector, MTX_PREFS *prefs, uintptr_t a1, uintptr_t a2,
                      uintptr_t a3, uintptr_t a4, uintptr_t a5, void *priv)
{
    auto *v = static_cast<Vortex *>(priv);
    switch (selector) {
    case MTX_SEL_DESCRIBE:
        return MTX_DESCRIBE(router, &gMTX_MAKE_VORTEX);
    case MTX_SEL_OPEN:
        // Without a pipe the open still succeeds, with nothing sent and no busy state.
        if (router->pipe) {
            router->busy = MTX_BUSY_STATUS;
            v->busyDeadline = TIMEOUT_MARK(0, kOpenBusySeconds);
            MTX_SEND_TEXT(router, "D\r");
        }
        return 1;
    case MTX_SEL_SET_CROSS:
        return setCross(router, v, prefs, uint32_t(a1), uint32_t(a2), uint32_t(a3));
    case MTX_SEL_IDLE:
        MTX_TEXT_BUSY_IDLE(router, &v->busyDeadline);
        return 0;
    case MTX_SEL_BYTES_IN:
        MTX_TEXT_LINES(&v->line, MTX_TEXT_IN(a4, a5), [&](const std::string &s) { line(router, v, s); });
        return 1;
    default:
        return MTX_DEFAULT_ANSWER(selector);
    }
}

}  // namespace

const MTX_MAKE gMTX_MAKE_VORTEX = {
    .name = "Vortex",
    .types = {18},
    .capabilities = 35,
    .flags = MTX_F_PIPE | MTX_F_READ | MTX_F_QUEUE,
    .privateSize = sizeof(Vortex),
    .line = {0, C_DATA_8, C_PARITY_NONE, 1, C_FLOW_NONE, 2000},
    .driver = vortexDriver,
};
