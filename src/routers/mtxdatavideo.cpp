/*
 * mtxdatavideo.cpp -- the DataVideo SE-800 (type 34): two destinations of
 * five sources, crossed by pressing the mixer's keys; its 16-byte status
 * frame tells both tallies.
 *
 * Key frame (14 bytes): F0 21 0E 03 key 0 0 0 0 0 0 lo hi FF, lo and hi
 * '0' + the nibbles of the sum of the first 11 bytes. Key = source for
 * destination 1, 5 + source for destination 2, then key 18 (release)
 * after the pause.
 *
 * Reply frame: FC 21 L, L - 6 data bytes, the low and the high check digit
 * ('0' + a nibble), FF; the sum of FC through the last data byte is
 * high * 16 + low.
 */
#include <cstring>

#include "routers/mtxmakes.h"

namespace {

constexpr uint8_t kKeyRelease = 18;
constexpr uint16_t kDataMax = 50;
constexpr uint16_t kStatusBytes = 16;

enum : uint16_t { WAIT, HEAD, LENGTH, DATA, LOW, HIGH, END };

struct DataVideo {
    uint16_t state;
    uint16_t length;       // L
    uint16_t received;     // data bytes so far
    uint8_t low, high;
    uint8_t sum;
    uint8_t data[kDataMax];
    uint8_t last[kStatusBytes];
    uint32_t busyTimeout, releaseTimeout;
    uint16_t pause;
};

int32_t sendKey(MTX_ROUTER *router, uint8_t key)
{
    uint8_t f[14] = {0xF0, 0x21, 0x0E, 0x03, key, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF};
    uint8_t s = 0;
    for (int i = 0; i < 11; i++) s = uint8_t(s + f[i]);
    f[11] = uint8_t('0' + (s & 0x0F));
    f[12] = uint8_t('0' + (s >> 4));
    return MTX_SEND(router, f);
}

uint16_t lowestSource(uint8_t bits)
{
    for (uint16_t i = 0; i < 5; i++)
        if (bits & (1u << i)) return uint16_t(i + 1);
    return 0;
}

void frameDone(MTX_ROUTER *router, DataVideo *d)
{
    const uint16_t n = uint16_t(d->length - 6);
    if (d->sum != uint8_t(d->high * 16 + d->low)) {
        MTX_DEBUG("DV SE800 CS Error", d->data, n < kDataMax ? n : kDataMax);
        return;
    }
    if (n != kStatusBytes || d->data[0] != 0x02 || !std::memcmp(d->data, d->last, kStatusBytes)) return;
    std::memcpy(d->last, d->data, kStatusBytes);
    if (d->data[4] & 0x01) {
        router->busy = MTX_BUSY_CROSS;
        d->busyTimeout = TIMEOUT_MARK(1, 0);
    }
    if (uint16_t s = lowestSource(d->data[5])) _MTX_STATE_SET(router, s, 0, 1, 1);
    if (uint16_t s = lowestSource(d->data[6])) _MTX_STATE_SET(router, s, 1, 1, 1);
}

void parse(MTX_ROUTER *router, DataVideo *d, uint8_t b)
{
    switch (d->state) {
    case WAIT:
        if (b == 0xFC) {
            d->sum = b;
            d->state = HEAD;
        }
        return;
    case HEAD:
        d->sum = uint8_t(d->sum + b);
        d->state = b == 0x21 ? LENGTH : WAIT;
        if (b == 0xFC) parse(router, d, b);
        return;
    case LENGTH:
        // Below 6 the frame has no room for its own head and tail.
        d->sum = uint8_t(d->sum + b);
        d->length = b;
        d->received = 0;
        d->state = b < 6 ? WAIT : b == 6 ? LOW : DATA;
        return;
    case DATA:
        d->sum = uint8_t(d->sum + b);
        if (d->received < kDataMax) d->data[d->received] = b;
        if (++d->received == d->length - 6) d->state = LOW;
        return;
    case LOW:
        d->low = uint8_t(b - '0');
        d->state = HIGH;
        return;
    case HIGH:
        d->high = uint8_t(b - '0');
        d->state = END;
        return;
    default:
        d->state = WAIT;
        if (b == 0xFF) frameDone(router, d);
        else if (b == 0xFC) parse(router, d, b);
        return;
    }
}

uint32_t dataVideoDriver(MTX_ROUTER *router, uint32_t selector, MTX_PREFS *prefs, uintptr_t a1, uintptr_t a2,
                         uintptr_t, uintptr_t a4, uintptr_t a5, void *priv)
{
    auto *d = static_cast<DataVideo *>(priv);
    switch (selector) {
    case MTX_SEL_DESCRIBE: {
        prefs->levels = 1;
        MTX_LEVEL &l = prefs->level[0];
        l.number = 1;
        l.destinations = 2;
        l.sources = 5;
        const char name[] = "Audio & Video";
        l.name[0] = uint8_t(sizeof name - 1);
        std::memcpy(l.name + 1, name, sizeof name - 1);
        return MTX_DESCRIBE(router, &gMTX_MAKE_DATAVIDEO);
    }
    case MTX_SEL_OPEN:
        d->pause = prefs->pause;
        return 1;
    case MTX_SEL_SET_CROSS: {
        const uint32_t source = uint32_t(a1), destination = uint32_t(a2);
        if (destination != 1 && destination != 2) return 1;
        if (source < 1 || source > 5) return 0;
        if (destination == 1) return uint32_t(sendKey(router, uint8_t(source)));
        if (!sendKey(router, uint8_t(5 + source))) return 0;
        d->releaseTimeout = TIMEOUT_MARK(uint32_t(d->pause) + 10, 0);
        return 1;
    }
    case MTX_SEL_IDLE:
        if (MTX_DUE(&d->busyTimeout)) router->busy = 0;
        if (MTX_DUE(&d->releaseTimeout)) sendKey(router, kKeyRelease);
        return 0;
    case MTX_SEL_BYTES_IN: {
        const auto *b = reinterpret_cast<const uint8_t *>(a4);
        for (uintptr_t i = 0; i < a5; i++) parse(router, d, b[i]);
        return 1;
    }
    default:
        return MTX_DEFAULT_ANSWER(selector);
    }
}

}  // namespace

const MTX_MAKE gMTX_MAKE_DATAVIDEO = {
    .name = "DataVideo SE-800",
    .types = {34},
    .capabilities = 3,
    .flags = MTX_F_PIPE | MTX_F_READ,
    .privateSize = sizeof(DataVideo),
    .line = {13, C_DATA_8, C_PARITY_ODD, 1, C_FLOW_NONE, 100},
    .driver = dataVideoDriver,
};
