/*
 * mtxsonydfs.cpp -- the Sony DFS switcher (type 31): a crosspoint is the
 * frame 03 01 81 source, sent one at a time; any byte from the switcher,
 * or a second without one, lets the next go.
 */
#include "routers/mtxmakes.h"

namespace {

constexpr uint32_t kWaitTicks = 60;

struct SonyDfs {
    uint8_t waiting;
    CP_TIMER *timer;
    // The sources of the frames to send, a ring.
    uint16_t head, count;
    uint8_t sources[MTX_PENDING_MAX];
};

uint32_t sonyDfsDriver(MTX_ROUTER *router, uint32_t selector, MTX_PREFS *, uintptr_t a1, uintptr_t, uintptr_t,
                       uintptr_t a4, uintptr_t a5, void *priv)
{
    auto *d = static_cast<SonyDfs *>(priv);
    switch (selector) {
    case MTX_SEL_DESCRIBE:
        return MTX_DESCRIBE(router, &gMTX_MAKE_SONYDFS);
    case MTX_SEL_OPEN:
        if (!d->timer) d->timer = CP_TIMER_NEW();
        return 1;
    case MTX_SEL_CLOSE:
        CP_TIMER_KILL(&d->timer);
        return 1;
    case MTX_SEL_SET_CROSS:
        if (d->count == MTX_PENDING_MAX) return 0;
        d->sources[(d->head + d->count++) % MTX_PENDING_MAX] = uint8_t(a1);
        return 1;
    case MTX_SEL_IDLE:
        if (d->waiting && CP_TIMER_EXPIRED(d->timer)) d->waiting = 0;
        if (!d->waiting && d->count) {
            d->waiting = 1;
            CP_TIMER_MARK(d->timer, kWaitTicks, 0);
            const uint8_t f[] = {0x03, 0x01, 0x81, d->sources[d->head]};
            MTX_DEBUG("[MTX] DSF TxD", f, sizeof f);
            MTX_SEND(router, f);
            d->head = uint16_t((d->head + 1) % MTX_PENDING_MAX);
            d->count--;
        }
        return 0;
    case MTX_SEL_BYTES_IN:
        MTX_DEBUG("[MTX] DSF Rxd", reinterpret_cast<const void *>(a4), uint32_t(a5));
        d->waiting = 0;
        return 1;
    default:
        return MTX_DEFAULT_ANSWER(selector);
    }
}

}  // namespace

const MTX_MAKE gMTX_MAKE_SONYDFS = {
    .name = "Sony DFS",
    .types = {31},
    .capabilities = 33,
    .flags = MTX_F_PIPE | MTX_F_READ | MTX_F_QUEUE,
    .privateSize = sizeof(SonyDfs),
    .line = {12, C_DATA_8, C_PARITY_ODD, 1, C_FLOW_NONE, 50},
    .driver = sonyDfsDriver,
};
