/*
 * mtxsonycart.cpp -- the Sony cart routers (types 27, 28, 29): frames
 * 02 n+3 31 unit 01 payload check (check = -(the sum from n+3 through the
 * payload)); the router answers 04, 05 (refused) or a frame 02 L 31 unit
 * byte command data check with L - 4 data bytes. A version request ('j')
 * goes 5 seconds after opening; type 28 then asks for one destination of
 * level 1 at a time ('b'), each after the previous answer; 'r' answers a
 * tally, 'z' the version.
 */
#include <cstdio>

#include "routers/mtxmakes.h"

namespace {

constexpr uint32_t kWaitSeconds = 5;
constexpr uint32_t kPollingType = 28;
constexpr uint8_t kVersion = 0x6A, kTally = 0x62, kTallyReply = 0x72, kVersionReply = 0x7A;

enum : uint8_t { WAIT, LENGTH, MARK, UNIT, BYTE, COMMAND, DATA, CHECK };

struct SonyCart {
    uint8_t state;
    uint32_t versionDue;     // tick deadlines, 0 none
    uint32_t replyTimeout;
    uint16_t dataLength;
    uint8_t checksum, command, unit, byte;
    uint16_t dataIndex;
    uint8_t data[256];
    uint16_t levelCounter;
    uint16_t destinationCounter;
};

template <size_t N> void sendFrame(MTX_ROUTER *router, SonyCart *c, uint8_t unit, const uint8_t (&payload)[N])
{
    uint8_t f[N + 6] = {0x02, uint8_t(N + 3), 0x31, unit, 0x01};
    uint8_t sum = 0;
    for (size_t i = 0; i < N; i++) f[i + 5] = payload[i];
    for (size_t i = 1; i < N + 5; i++) sum = uint8_t(sum + f[i]);
    f[N + 5] = uint8_t(-sum);
    if (MTX_SEND(router, f)) c->replyTimeout = TIMEOUT_MARK(0, kWaitSeconds);
    else router->busy = 0;
}

void answered(MTX_ROUTER *router, SonyCart *c)
{
    c->replyTimeout = 0;
    router->busy = 0;
}

void frameDone(MTX_ROUTER *router, SonyCart *c)
{
    answered(router, c);
    if (c->command == kTallyReply && c->dataLength >= 2) {
        for (uint16_t k = 0; k < router->prefs.levels; k++)
            if (router->prefs.level[k].hwAddress == c->unit) {
                _MTX_STATE_SET(router, c->data[0], uint16_t(c->data[1] - 1), uint16_t(k + 1), 1);
                break;
            }
    } else if (c->command == kVersionReply && c->dataLength >= 3) {
        char v[16];
        snprintf(v, sizeof v, "%c.%c.%c", c->data[0], c->data[1], c->data[2]);
        MTX_REPORT("[MTX] Sony CART Version", v);
    }
}

void parse(MTX_ROUTER *router, SonyCart *c, uint8_t b)
{
    switch (c->state) {
    case WAIT:
        if (b == 0x04 || b == 0x05) {
            answered(router, c);
            if (b == 0x05) MTX_REPORT("[MTX] Sony CART Rxd Nack", "");
        } else if (b == 0x02) {
            c->state = LENGTH;
        }
        return;
    case LENGTH:
        // Below 4 the frame has no room for its fixed part.
        c->dataLength = uint16_t(b - 4);
        c->state = b < 4 ? WAIT : MARK;
        return;
    case MARK:
        c->state = b == 0x31 ? UNIT : WAIT;
        return;
    case UNIT:
        c->unit = b;
        c->state = BYTE;
        return;
    case BYTE:
        c->byte = b;
        c->state = COMMAND;
        return;
    case COMMAND:
        c->command = b;
        c->dataIndex = 0;
        c->state = c->dataLength ? DATA : CHECK;
        return;
    case DATA:
        if (c->dataIndex < sizeof c->data) c->data[c->dataIndex] = b;
        if (++c->dataIndex == c->dataLength) c->state = CHECK;
        return;
    default:
        c->checksum = b;
        c->state = WAIT;
        frameDone(router, c);
        return;
    }
}

uint32_t sonyCartDriver(MTX_ROUTER *router, uint32_t selector, MTX_PREFS *prefs, uintptr_t, uintptr_t, uintptr_t,
                        uintptr_t a4, uintptr_t a5, void *priv)
{
    auto *c = static_cast<SonyCart *>(priv);
    switch (selector) {
    case MTX_SEL_DESCRIBE:
        return MTX_DESCRIBE(router, &gMTX_MAKE_SONYCART);
    case MTX_SEL_OPEN:
        c->versionDue = TIMEOUT_MARK(0, kWaitSeconds);
        return 1;
    case MTX_SEL_SET_CROSS:
        return 1;
    case MTX_SEL_IDLE:
        if (MTX_DUE(&c->versionDue)) {
            const uint8_t p[] = {kVersion};
            sendFrame(router, c, 1, p);
        }
        // A reply that never comes frees the router too, or nothing
        // queued would ever go.
        if (MTX_DUE(&c->replyTimeout)) {
            router->busy = 0;
            MTX_REPORT("[MTX] Sony CART Timeout", "");
        }
        if (prefs->type == kPollingType && !c->versionDue && !c->replyTimeout && !router->busy) {
            const MTX_LEVEL &l = prefs->level[c->levelCounter];
            router->busy = MTX_BUSY_STATUS;
            const uint8_t p[] = {kTally, uint8_t(c->destinationCounter + 1)};
            sendFrame(router, c, l.hwAddress, p);
            if (++c->destinationCounter >= l.destinations) c->destinationCounter = 0;
        }
        return 0;
    case MTX_SEL_BYTES_IN: {
        const auto *b = reinterpret_cast<const uint8_t *>(a4);
        for (uintptr_t i = 0; i < a5; i++) parse(router, c, b[i]);
        return 1;
    }
    default:
        return MTX_DEFAULT_ANSWER(selector);
    }
}

}  // namespace

const MTX_MAKE gMTX_MAKE_SONYCART = {
    .name = "Sony cart",
    .types = {27, 28, 29},
    .capabilities = 35,
    .flags = MTX_F_PIPE | MTX_F_READ | MTX_F_QUEUE,
    .privateSize = sizeof(SonyCart),
    .line = {12, C_DATA_8, C_PARITY_EVEN, 1, C_FLOW_NONE, 512},
    .driver = sonyCartDriver,
};
