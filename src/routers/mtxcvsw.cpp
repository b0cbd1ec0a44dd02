/*
 * mtxcvsw.cpp -- the CVSW0808 router (type 30): framed crosspoint and take
 * commands on level 1, a keep-alive frame every 2 seconds; replies are
 * read and dropped.
 *
 * Frame: Dev ID high byte, counter | 0x80 (the counter counts up), the
 * body, check = (sum of the bytes before it) | 0x80.
 */
#include "routers/mtxmakes.h"

namespace {

struct Cvsw {
    uint8_t devHi, devLo;
    uint16_t counter;
    uint32_t keepAlive;   // tick deadline of the next keep-alive, 0 none
};

template <size_t N> int32_t sendFrame(MTX_ROUTER *router, Cvsw *c, const uint8_t (&body)[N])
{
    uint8_t f[N + 3];
    f[0] = c->devHi;
    f[1] = uint8_t(c->counter++ | 0x80);
    uint8_t sum = uint8_t(f[0] + f[1]);
    for (size_t i = 0; i < N; i++) sum = uint8_t(sum + (f[i + 2] = body[i]));
    f[N + 2] = uint8_t(sum | 0x80);
    return MTX_SEND(router, f);
}

uint32_t cvswDriver(MTX_ROUTER *router, uint32_t selector, MTX_PREFS *prefs, uintptr_t a1, uintptr_t a2, uintptr_t a3,
                    uintptr_t, uintptr_t, void *priv)
{
    auto *c = static_cast<Cvsw *>(priv);
    switch (selector) {
    case MTX_SEL_DESCRIBE:
        return MTX_DESCRIBE(router, &gMTX_MAKE_CVSW0808);
    case MTX_SEL_OPEN: {
        c->devHi = uint8_t(prefs->devId >> 8);
        c->devLo = uint8_t(prefs->devId);
        const uint8_t hello[] = {0xC2, 0x81, uint8_t(c->devLo | 0x80)};
        sendFrame(router, c, hello);
        c->keepAlive = TIMEOUT_MARK(0, 0);
        return 1;
    }
    case MTX_SEL_SET_CROSS: {
        const uint32_t source = uint32_t(a1), destination = uint32_t(a2), level = uint32_t(a3);
        if (level > 1 || !source || !destination) return 0;
        const uint8_t cross[] = {0xC2, 0x83, uint8_t(c->devLo | 0x80), uint8_t(destination + 0x87),
                                 uint8_t(source + 0x7F)};
        if (!sendFrame(router, c, cross)) return 0;
        const uint8_t take[] = {0xC2, 0x82, uint8_t(c->devLo | 0x80), 0xA0};
        return uint32_t(sendFrame(router, c, take));
    }
    case MTX_SEL_IDLE:
        if (MTX_DUE(&c->keepAlive)) {
            c->keepAlive = TIMEOUT_MARK(0, 2);
            const uint8_t alive[] = {0x81};
            sendFrame(router, c, alive);
        }
        return 0;
    default:
        return MTX_DEFAULT_ANSWER(selector);
    }
}

}  // namespace

const MTX_MAKE gMTX_MAKE_CVSW0808 = {
    .name = "CVSW0808",
    .types = {30},
    .capabilities = 33,
    .flags = MTX_F_PIPE | MTX_F_READ | MTX_F_QUEUE,
    .privateSize = sizeof(Cvsw),
    .line = {},
    .driver = cvswDriver,
};
