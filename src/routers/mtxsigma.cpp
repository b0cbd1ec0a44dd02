/*
 * mtxsigma.cpp -- the Sigma router (type 26): an optional "/0" Dev ID, the
 * level letter ("A" for level 1, ...) or "I" for all levels, the source,
 * "O", the destination, CR. The router answers "OK".
 */
#include <cctype>

#include "routers/mtxtext.h"

namespace {

struct Sigma {
    uint32_t busyDeadline;
    MTX_TEXT_LINE line;
};

uint32_t setCross(MTX_ROUTER *router, Sigma *g, const MTX_PREFS *prefs, uint32_t source, uint32_t destination,
                  uint32_t level)
{
    const MTX_LEVEL &l = MTX_LEVEL_OF(prefs, level);
    std::string t;
    if (prefs->devId) t += std::string("/0") + char('0' + (prefs->devId & 0xFF));
    t += level ? char(0x40 + level) : 'I';
    t += MTX_DEC(int32_t(source) + l.inOffset) + "O" + MTX_DEC(int32_t(destination) + l.outOffset) + "\r";
    MTX_TEXT_BUSY(router, &g->busyDeadline);
    return uint32_t(MTX_SEND_TEXT(router, t));
}

// Whatever arrives collects until it ends with "OK" (any case).
void collect(MTX_ROUTER *router, Sigma *g, const std::string &in)
{
    for (char c : in) {
        if (c == '\n' || c == ' ') continue;
        MTX_TEXT_ADD(&g->line, c);
        if (g->line.overlong) MTX_TEXT_CLEAR(&g->line);
        const uint8_t n = g->line.length;
        if (n >= 2 && std::toupper(uint8_t(g->line.text[n - 2])) == 'O' &&
            std::toupper(uint8_t(g->line.text[n - 1])) == 'K') {
            MTX_TEXT_CLEAR(&g->line);
            g->busyDeadline = 0;
            router->busy = 0;
        }
    }
}

uint32_t sigmaDriver(MTX_ROUTER *router, uint32_t selector, MTX_PREFS *prefs, uintptr_t a1, uintptr_t a2,
                     uintptr_t a3, uintptr_t a4, uintptr_t a5, void *priv)
{
    auto *g = static_cast<Sigma *>(priv);
    switch (selector) {
    case MTX_SEL_DESCRIBE:
        return MTX_DESCRIBE(router, &gMTX_MAKE_SIGMA);
    case MTX_SEL_SET_CROSS:
        return setCross(router, g, prefs, uint32_t(a1), uint32_t(a2), uint32_t(a3));
    case MTX_SEL_IDLE:
        MTX_TEXT_BUSY_IDLE(router, &g->busyDeadline);
        return 0;
    case MTX_SEL_BYTES_IN:
        collect(router, g, MTX_TEXT_IN(a4, a5));
        return 1;
    default:
        return MTX_DEFAULT_ANSWER(selector);
    }
}

}  // namespace

const MTX_MAKE gMTX_MAKE_SIGMA = {
    .name = "Sigma",
    .types = {26},
    .capabilities = 35,
    .flags = MTX_F_PIPE | MTX_F_READ | MTX_F_QUEUE,
    .privateSize = sizeof(Sigma),
    .line = {0, C_DATA_8, C_PARITY_NONE, 1, C_FLOW_NONE, 2000},
    .driver = sigmaDriver,
};
