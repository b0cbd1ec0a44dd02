/*
 * mtxmulticam.cpp -- the Multicam router (type 13): a crosspoint is
 * 02 00 destination source 00; one destination of level 1 is asked for
 * every 2 ticks (02 01 destination 00), cycling; the router answers
 * 02 01 destination source 00, or 02 04 (done) and 02 05 (refused).
 */
#include "routers/mtxmakes.h"

namespace {

constexpr uint32_t kPollTicks = 2;

// Parser state lives here between calls, so a reply split over two reads still parses.
struct Multicam {
    uint32_t nextPoll;   // tick deadline; 0 at once
    uint8_t state;
    uint8_t destination;
    uint16_t counter;
};

// Takes one byte per call: state 0 skips everything up to 02, 1 takes the code, 2 the destination,
// 3 the source, 4 the closing byte.
void parse(MTX_ROUTER *router, Multicam *m, uint8_t b)
{
    switch (m->state) {
    case 0:
        if (b == 0x02) m->state = 1;
        return;
    case 1:
        if (b == 0x05) MTX_DEBUG("[MTX] Nack", &b, 1);
        // 04 and 05 carry no further bytes, so the next message may start at once; every other
        // code is read as a report.
        m->state = b == 0x04 || b == 0x05 ? 0 : 2;
        return;
    case 2:
        m->destination = b;
        m->state = 3;
        return;
    case 3:
        // The wire counts destinations from 1, the state table from 0: destination 5 is recorded
        // at index 4.
        _MTX_STATE_SET(router, b, uint16_t(m->destination - 1), 1, 1);
        m->state = 4;
        return;
    default:
        // Drops the closing byte unchecked; even 02 here does not start a message.
        m->state = 0;
        return;
    }
}

uint32_t multicamDriver(MTX_ROUTER *router, uint32_t selector, MTX_PREFS *prefs, uintptr_t a1, uintptr_t a2,
                        uintptr_t, uintptr_t a4, uintptr_t a5, void *priv)
{
    auto *m = static_cast<Multicam *>(priv);
    switch (selector) {
    case MTX_SEL_DESCRIBE:
        return MTX_DESCRIBE(router, &gMTX_MAKE_MULTICAM);
    case MTX_SEL_SET_CROSS: {
        // The wire wants destination before source, the reverse of the argument order.
        const uint8_t f[] = {0x02, 0x00, uint8_t(a2), uint8_t(a1), 0x00};
        return uint32_t(MTX_SEND(router, f));
    }
    case MTX_SEL_IDLE:
        if (!m->nextPoll || MTX_DUE(&m->nextPoll)) {
            // Counting up before sending makes the cycle start at 1: with 3 destinations it asks
            // 1, 2, 3, 1.
            m->counter++;
            const uint8_t f[] = {0x02, 0x01, uint8_t(m->counter), 0x00};
            MTX_SEND(router, f);
            if (m->counter >= prefs->level[0].destinations) m->counter = 0;
            m->nextPoll = TIMEOUT_MARK(kPollTicks, 0);
        }
        return 0;
    case MTX_SEL_BYTES_IN: {
        const auto *b = reinterpret_cast<const uint8_t *>(a4);
        for (uintptr_t i = 0; i < a5; i++) parse(router, m, b[i]);
        return 1;
    }
    default:
        return MTX_DEFAULT_ANSWER(selector);
    }
}

}  // namespace

const MTX_MAKE gMTX_MAKE_MULTICAM = {
    .name = "Multicam",
    .types = {13},
    .capabilities = 3,
    .flags = MTX_F_PIPE | MTX_F_READ | MTX_F_IDLE,
    .privateSize = sizeof(Multicam),
    .line = {0, C_DATA_8, C_PARITY_NONE, 1, C_FLOW_NONE, 2000},
    .driver = multicamDriver,
};
