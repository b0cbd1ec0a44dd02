/*
 * mtxmcs.cpp -- the Probel MCS master control switcher (type 35): source
 * selections prefixed 0xFF, the source in one byte up to 19, else 7F 00
 * and its low seven bits; FF 1D keeps the line alive every 30 ticks while
 * the switcher is idle; any byte from it ends a command.
 */
#include <vector>

#include "routers/mtxmakes.h"

namespace {

constexpr uint32_t kKeepAliveTicks = 30;
constexpr uint32_t kBusySeconds = 2;
constexpr int32_t kSourceShortMax = 19;

struct Mcs {
    uint32_t keepAlive;
    uint32_t busyDeadline;
};

void sourceBytes(std::vector<uint8_t> *f, int32_t s)
{
    if (s <= kSourceShortMax) {
        f->push_back(uint8_t(s));
        return;
    }
    f->insert(f->end(), {0x7F, 0x00, uint8_t(s & 0x7F)});
}

uint32_t setCross(MTX_ROUTER *router, Mcs *m, const MTX_PREFS *prefs, uint32_t source, uint32_t destination,
                  uint32_t level)
{
    if (!source) return 0;
    const MTX_LEVEL &l = MTX_LEVEL_OF(prefs, level);
    const int16_t d = int16_t(int32_t(destination) + l.outOffset);
    const int32_t s = int32_t(source) + l.inOffset;
    std::vector<uint8_t> f;
    // Destination 2 on selectors 0B and 0C, then 0F; any other on 09 and 0A.
    const uint8_t first = d == 2 ? 0x0B : 0x09;
    for (uint8_t c = first; c <= first + 1; c++) {
        f.insert(f.end(), {0xFF, c});
        sourceBytes(&f, s);
    }
    if (d == 2) f.insert(f.end(), {0xFF, 0x0F});
    router->busy = MTX_BUSY_CROSS;
    m->busyDeadline = TIMEOUT_MARK(0, kBusySeconds);
    return uint32_t(_MTX_TXD_BUF(router, f.data(), uint32_t(f.size())));
}

uint32_t mcsDriver(MTX_ROUTER *router, uint32_t selector, MTX_PREFS *prefs, uintptr_t a1, uintptr_t a2,
                   uintptr_t a3, uintptr_t, uintptr_t, void *priv)
{
    auto *m = static_cast<Mcs *>(priv);
    switch (selector) {
    case MTX_SEL_DESCRIBE:
        return MTX_DESCRIBE(router, &gMTX_MAKE_PROBELMCS);
    case MTX_SEL_OPEN: {
        const uint8_t hello[] = {0xFF, 0x02}, mode[] = {0xFF, 0x2B, 0x01, 0x01};
        MTX_SEND(router, hello);
        MTX_SEND(router, mode);
        m->keepAlive = TIMEOUT_MARK(kKeepAliveTicks, 0);
        return 1;
    }
    case MTX_SEL_SET_CROSS:
        return setCross(router, m, prefs, uint32_t(a1), uint32_t(a2), uint32_t(a3));
    case MTX_SEL_IDLE:
        if (MTX_DUE(&m->busyDeadline)) router->busy = 0;
        if (!router->busy && m->keepAlive && TIMEOUT_IS_EXPIRED(m->keepAlive)) {
            const uint8_t alive[] = {0xFF, 0x1D};
            MTX_SEND(router, alive);
            m->keepAlive = TIMEOUT_MARK(kKeepAliveTicks, 0);
        }
        return 0;
    case MTX_SEL_BYTES_IN:
        router->busy = 0;
        m->busyDeadline = 0;
        return 1;
    default:
        return MTX_DEFAULT_ANSWER(selector);
    }
}

}  // namespace

const MTX_MAKE gMTX_MAKE_PROBELMCS = {
    .name = "Probel MCS",
    .types = {35},
    .capabilities = 3,
    .flags = MTX_F_PIPE | MTX_F_READ | MTX_F_QUEUE,
    .privateSize = sizeof(Mcs),
    .line = {12, C_DATA_8, C_PARITY_EVEN, 1, C_FLOW_NONE, 2000},
    .driver = mcsDriver,
};
