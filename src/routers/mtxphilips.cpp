/*
 * mtxphilips.cpp -- the Philips (type 19) and Klotz (type 22) routers, one
 * protocol: "ZS" (Klotz "ZC"), destination and source in three digits
 * counting from 0, Philips also the level, then CR (Klotz CR LF). "ZA" at
 * open; the router answers "ZA" when ready, which is answered "ZW999";
 * "ZY" and "ZN" acknowledge and refuse a command, "ZZ" tells a reset and
 * "ZR" reports a crosspoint. Klotz is ready from the start and sends an
 * unanswered command twice more, a second apart.
 */
#include <cctype>

#include "core/timers.h"
#include "routers/mtxtext.h"

namespace {

constexpr uint32_t kReplySeconds = 1;
constexpr uint8_t kRetries = 2;
constexpr uint32_t kNoSource = 999;

struct Philips {
    uint32_t deadline;
    uint8_t ready;
    uint8_t klotz;
    uint8_t retries;   // kRetries once acknowledged: no more resends
    uint8_t commandLength;
    char command[16];
    MTX_TEXT_LINE line;
};

const char *lineEnd(const Philips *p) { return p->klotz ? "\r\n" : "\r"; }

uint32_t setCross(MTX_ROUTER *router, Philips *p, const MTX_PREFS *prefs, uint32_t source, uint32_t destination,
                  uint32_t level)
{
    if (!p->ready) return 0;
    p->retries = 0;
    const MTX_LEVEL &l = MTX_LEVEL_OF(prefs, level);
    const int32_t in = int32_t(source) + l.inOffset;
    std::string t = std::string("Z") + (p->klotz ? "C" : "S") + MTX_DEC(int32_t(destination) + l.outOffset - 1, 3) +
                    MTX_DEC(in == 0 ? 0 : in - 1, 3);
    if (!p->klotz && level) t += MTX_DEC(int32_t(level));
    t += lineEnd(p);
    router->busy = MTX_BUSY_CROSS;
    p->deadline = TIMEOUT_MARK(0, kReplySeconds);
    p->commandLength = uint8_t(std::min(t.size(), sizeof p->command));
    std::copy_n(t.data(), p->commandLength, p->command);
    return uint32_t(MTX_SEND_TEXT(router, t));
}

void idle(MTX_ROUTER *router, Philips *p)
{
    if (!MTX_DUE(&p->deadline)) return;
    if (p->klotz && ++p->retries <= kRetries) {
        p->deadline = TIMEOUT_MARK(0, kReplySeconds);
        MTX_SEND_TEXT(router, std::string(p->command, p->commandLength));
        return;
    }
    router->busy = 0;
}

// "ZR", destination index and source in three digits (999 none), then one
// character a level it is set on.
void crossReport(MTX_ROUTER *router, const std::string &s)
{
    if (s.size() < 8) return;
    for (size_t i = 2; i < 8; i++)
        if (!std::isdigit(uint8_t(s[i]))) return;
    const uint32_t destination = uint32_t(std::stoul(s.substr(2, 3))), source = uint32_t(std::stoul(s.substr(5, 3)));
    for (size_t i = 8; i < s.size(); i++)
        if (s[i] > '0') _MTX_STATE_SET(router, uint16_t(source == kNoSource ? 0 : source + 1), uint16_t(destination),
                                       uint16_t(s[i] - 0x30), 1);
}

void line(MTX_ROUTER *router, Philips *p, const std::string &s)
{
    if (s == "ZY" || s == "ZN") {
        if (s == "ZN") MTX_REPORT("[MTX PHILIPS] Nack Received", "");
        p->retries = kRetries;
        MTX_TEXT_ACKNOWLEDGED(router, &p->deadline);
    } else if (s == "ZA") {
        p->ready = 1;
        MTX_SEND_TEXT(router, std::string("ZW999") + lineEnd(p));
    } else if (s == "ZZ") {
        MTX_REPORT("[MTX PHILIPS] Reset", "");
    } else if (s.compare(0, 2, "ZR") == 0) {
        crossReport(router, s);
    }
}

uint32_t philipsDriver(MTX_ROUTER *router, uint32_t selector, MTX_PREFS *prefs, uintptr_t a1, uintptr_t a2,
                       uintptr_t a3, uintptr_t a4, uintptr_t a5, void *priv)
{
    if (selector == MTX_SEL_DESCRIBE) return MTX_DESCRIBE(router, router->make);
    auto *p = static_cast<Philips *>(priv);
    if (router->make == &gMTX_MAKE_KLOTZ) p->klotz = p->ready = 1;
    switch (selector) {
    case MTX_SEL_OPEN:
    case MTX_SEL_REOPENED:
        MTX_SEND_TEXT(router, std::string("ZA") + lineEnd(p));
        return 1;
    case MTX_SEL_SET_CROSS:
        return setCross(router, p, prefs, uint32_t(a1), uint32_t(a2), uint32_t(a3));
    case MTX_SEL_IDLE:
        idle(router, p);
        return 0;
    case MTX_SEL_BYTES_IN:
        MTX_TEXT_LINES(&p->line, MTX_TEXT_IN(a4, a5), [&](const std::string &s) { line(router, p, s); });
        return 1;
    default:
        return MTX_DEFAULT_ANSWER(selector);
    }
}

}  // namespace

const MTX_MAKE gMTX_MAKE_PHILIPS = {
    .name = "Philips",
    .types = {19},
    .capabilities = 33,
    .flags = MTX_F_PIPE | MTX_F_READ | MTX_F_QUEUE,
    .privateSize = sizeof(Philips),
    .line = {0, C_DATA_8, C_PARITY_NONE, 1, C_FLOW_NONE, 2000},
    .driver = philipsDriver,
};

const MTX_MAKE gMTX_MAKE_KLOTZ = {
    .name = "Klotz",
    .types = {22},
    .capabilities = 33,
    .flags = MTX_F_PIPE | MTX_F_READ | MTX_F_QUEUE,
    .privateSize = sizeof(Philips),
    .line = {0, C_DATA_8, C_PARITY_NONE, 1, C_FLOW_XONXOFF, 2000},
    .driver = philipsDriver,
};
