/*
 * mtxsd7308.cpp -- the Kramer SD-7308 (type 17): one output; a crosspoint
 * is the source as one byte, 0x0D asks which source is on, and every byte
 * the router sends without 0x08 set names that source (low nibble).
 */
#include "routers/mtxmakes.h"

namespace {

constexpr uint8_t kPoll = 0x0D;

struct Sd7308 {
    uint8_t pollNow;
    uint32_t nextPoll;   // tick deadline, 0 none
};

uint32_t sd7308Driver(MTX_ROUTER *router, uint32_t selector, MTX_PREFS *prefs, uintptr_t a1, uintptr_t, uintptr_t,
                      uintptr_t a4, uintptr_t a5, void *priv)
{
    auto *s = static_cast<Sd7308 *>(priv);
    switch (selector) {
    case MTX_SEL_DESCRIBE:
        return MTX_DESCRIBE(router, &gMTX_MAKE_SD7308);
    case MTX_SEL_OPEN:
        if (router->pipe) s->pollNow = 1;
        if (prefs->poll) s->nextPoll = TIMEOUT_MARK(prefs->poll, 0);
        return 1;
    case MTX_SEL_SET_CROSS: {
        const uint8_t f[] = {uint8_t(int32_t(a1) + prefs->level[0].inOffset)};
        return uint32_t(MTX_SEND(router, f));
    }
    case MTX_SEL_IDLE:
        if (s->pollNow || MTX_DUE(&s->nextPoll)) {
            const uint8_t f[] = {kPoll};
            MTX_SEND(router, f);
            s->pollNow = 0;
            if (prefs->poll) s->nextPoll = TIMEOUT_MARK(prefs->poll, 0);
        }
        return 0;
    case MTX_SEL_BYTES_IN: {
        const auto *b = reinterpret_cast<const uint8_t *>(a4);
        for (uintptr_t i = 0; i < a5; i++)
            if (!(b[i] & 0x08)) _MTX_STATE_SET(router, b[i] & 0x0F, 0, 1, 1);
        return 1;
    }
    default:
        return MTX_DEFAULT_ANSWER(selector);
    }
}

}  // namespace

const MTX_MAKE gMTX_MAKE_SD7308 = {
    .name = "Kramer SD-7308",
    .types = {17},
    .capabilities = 3,
    .flags = MTX_F_PIPE | MTX_F_READ,
    .privateSize = sizeof(Sd7308),
    .line = {0, C_DATA_8, C_PARITY_NONE, 1, C_FLOW_NONE, 2000},
    .driver = sd7308Driver,
};
