/*
 * mtxsaturn.cpp -- the Saturn router (type 25): frames 02 n payload check
 * (check = -(n + the payload's sum)); a crosspoint is 7F destination,
 * level-1 source, level-2 source, 00 00, then 44 80 for any destination
 * but 1. The router acknowledges each frame with 04 or 05; after a silent
 * 2 seconds a serial break and the Dev ID address it again.
 *
 * Destination 2 takes both sources in one frame: a level-1 request for it
 * is only remembered, the level-2 request sends both.
 */
#include "routers/mtxmakes.h"

namespace {

constexpr uint32_t kBusySeconds = 2;

struct Saturn {
    uint32_t busyTimeout;   // tick deadline, 0 none
    uint16_t unanswered;    // frames sent and not acknowledged
    uint8_t addressPending;
    uint8_t remembered;     // the level-1 source of destination 2
    C_CON *con;             // the serial connection, for the break
};

template <size_t N> int32_t sendFrame(MTX_ROUTER *router, Saturn *s, const uint8_t (&payload)[N])
{
    uint8_t f[N + 3];
    f[0] = 0x02;
    f[1] = uint8_t(N);
    uint8_t sum = uint8_t(N);
    for (size_t i = 0; i < N; i++) sum = uint8_t(sum + (f[i + 2] = payload[i]));
    f[N + 2] = uint8_t(-sum);
    if (!MTX_SEND(router, f)) return 0;
    s->unanswered++;
    return 1;
}

uint32_t setCross(MTX_ROUTER *router, Saturn *s, const MTX_PREFS *prefs, uint32_t source, uint32_t destination,
                  uint32_t level)
{
    const MTX_LEVEL &l = MTX_LEVEL_OF(prefs, level);
    const uint8_t d = uint8_t(int32_t(destination) + l.outOffset), v = uint8_t(int32_t(source) + l.inOffset);
    if (level == 1 && d == 2) {
        s->remembered = v;
        return 1;
    }
    const bool one = level == 0 || level == 1, two = level == 0 || level == 2;
    const uint8_t x = one ? v : d == 2 ? s->remembered : 0, y = d == 2 || two ? v : 0;
    const uint8_t cross[] = {0x7F, d, x, y, 0x00, 0x00};
    router->busy = MTX_BUSY_CROSS;
    s->busyTimeout = TIMEOUT_MARK(0, kBusySeconds);
    if (!sendFrame(router, s, cross)) return 0;
    if (d == 1) return 1;
    const uint8_t take[] = {0x44, 0x80};
    return uint32_t(sendFrame(router, s, take));
}

uint32_t saturnDriver(MTX_ROUTER *router, uint32_t selector, MTX_PREFS *prefs, uintptr_t a1, uintptr_t a2,
                      uintptr_t a3, uintptr_t a4, uintptr_t a5, void *priv)
{
    auto *s = static_cast<Saturn *>(priv);
    switch (selector) {
    case MTX_SEL_DESCRIBE:
        return MTX_DESCRIBE(router, &gMTX_MAKE_SATURN);
    case MTX_SEL_OPEN:
        s->addressPending = 1;
        if (prefs->connection.kind == CLS_ADR_KIND_SERIAL)
            s->con = C_CON_FROM_INDEX(C_INDEX_FROM_NAME(prefs->connection.serialPort));
        return 1;
    case MTX_SEL_SET_CROSS:
        return setCross(router, s, prefs, uint32_t(a1), uint32_t(a2), uint32_t(a3));
    case MTX_SEL_DEST_ZERO: {
        const uint8_t e = uint8_t(a1);
        if (!e) return 0;
        const uint8_t low[] = {0x4C, uint8_t(e & 0x0F)};
        sendFrame(router, s, low);
        if (e & 0xF0) {
            const uint8_t high[] = {0x4D, uint8_t(e >> 4)};
            sendFrame(router, s, high);
        }
        return 0;
    }
    case MTX_SEL_IDLE:
        if (MTX_DUE(&s->busyTimeout)) {
            router->busy = 0;
            s->addressPending = 1;
        }
        if (s->addressPending) {
            uint32_t length = 1;
            if (s->con) C_SEND_DATA(s->con, C_DATA_BREAK, nullptr, &length);
            const uint8_t id[] = {uint8_t(prefs->devId >> 8), uint8_t(prefs->devId)};
            MTX_SEND(router, id);
            s->addressPending = 0;
        }
        return 0;
    case MTX_SEL_BYTES_IN: {
        const auto *b = reinterpret_cast<const uint8_t *>(a4);
        const uint16_t before = s->unanswered;
        for (uintptr_t i = 0; i < a5; i++)
            if ((b[i] == 0x04 || b[i] == 0x05) && s->unanswered) s->unanswered--;
        if (before && !s->unanswered) {
            s->busyTimeout = 0;
            router->busy = 0;
        }
        return 1;
    }
    case MTX_SEL_CLOSED:
        s->con = nullptr;
        return 0;
    default:
        return MTX_DEFAULT_ANSWER(selector);
    }
}

}  // namespace

const MTX_MAKE gMTX_MAKE_SATURN = {
    .name = "Saturn",
    .types = {25},
    .capabilities = 33,
    .flags = MTX_F_PIPE | MTX_F_READ | MTX_F_QUEUE,
    .privateSize = sizeof(Saturn),
    .line = {12, C_DATA_8, C_PARITY_EVEN, 1, C_FLOW_NONE, 50},
    .driver = saturnDriver,
};
