/*
 * mtxkramer2000.cpp -- the Kramer 2000 protocol (type 16): a crosspoint is
 * the four bytes level, destination | 0x80, source | 0x80, 0x81; the
 * router reports one in four bytes: a byte with 0x40 set and low nibble 1,
 * then source, destination and level, each with 0x80 set.
 *
 * Numbers go out counting from 1 plus the level's offsets; a report has
 * them taken off again, so a set and its echo record the same entry.
 */
#include "routers/mtxmakes.h"

namespace {

struct Kramer2000 {
    uint16_t state;
    uint16_t destination;
    uint16_t source;
};

int32_t sendCross(MTX_ROUTER *router, const MTX_PREFS *prefs, uint32_t source, uint32_t destination, uint32_t level)
{
    const MTX_LEVEL &l = prefs->level[level - 1];
    const uint8_t f[] = {uint8_t(level), uint8_t(int32_t(destination) + l.outOffset + 0x80),
                         uint8_t(int32_t(source) + l.inOffset + 0x80), 0x81};
    return MTX_SEND(router, f);
}

void report(MTX_ROUTER *router, const Kramer2000 *k, uint8_t level)
{
    if (level < 1 || level > router->prefs.levels) return;
    const MTX_LEVEL &l = router->prefs.level[level - 1];
    const int32_t index = int32_t(k->destination) - l.outOffset - 1, source = int32_t(k->source) - l.inOffset;
    if (index < 0 || source < 0) return;
    _MTX_STATE_SET(router, uint16_t(source), uint16_t(index), level, 1);
}

void parse(MTX_ROUTER *router, Kramer2000 *k, uint8_t b)
{
    if (k->state != 0 && b < 0x80) k->state = 0;
    switch (k->state) {
    case 0:
        if ((b & 0x40) && (b & 0x0F) == 1) k->state = 1;
        return;
    case 1:
        k->source = b & 0x7F;
        k->state = 2;
        return;
    case 2:
        k->destination = b & 0x7F;
        k->state = 3;
        return;
    default:
        k->state = 0;
        report(router, k, b & 0x7F);
        return;
    }
}

uint32_t kramer2000Driver(MTX_ROUTER *router, uint32_t selector, MTX_PREFS *prefs, uintptr_t a1, uintptr_t a2,
                          uintptr_t a3, uintptr_t a4, uintptr_t a5, void *priv)
{
    auto *k = static_cast<Kramer2000 *>(priv);
    switch (selector) {
    case MTX_SEL_DESCRIBE:
        return MTX_DESCRIBE(router, &gMTX_MAKE_KRAMER2000);
    case MTX_SEL_SET_CROSS:
        if (a3) return uint32_t(sendCross(router, prefs, uint32_t(a1), uint32_t(a2), uint32_t(a3)));
        for (uint32_t level = 1; level <= prefs->levels; level++)
            sendCross(router, prefs, uint32_t(a1), uint32_t(a2), level);
        return 1;
    case MTX_SEL_BYTES_IN: {
        const auto *b = reinterpret_cast<const uint8_t *>(a4);
        for (uintptr_t i = 0; i < a5; i++) parse(router, k, b[i]);
        return 1;
    }
    default:
        return MTX_DEFAULT_ANSWER(selector);
    }
}

}  // namespace

const MTX_MAKE gMTX_MAKE_KRAMER2000 = {
    .name = "Kramer 2000",
    .types = {16},
    .capabilities = 3,
    .flags = MTX_F_PIPE | MTX_F_READ,
    .privateSize = sizeof(Kramer2000),
    .line = {0, C_DATA_8, C_PARITY_NONE, 1, C_FLOW_NONE, 2000},
    .driver = kramer2000Driver,
};
