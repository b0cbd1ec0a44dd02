/*
 * mtxmarc.cpp -- the MARC switcher (type 20): a crosspoint is one source
 * code byte (0x01, 0x02, 0x04, 0x08 for sources 1 to 4, the number
 * itself above), then 0x80 half the poll interval later and 0x00 at its
 * end. Replies are read and dropped.
 */
#include "routers/mtxmakes.h"

namespace {

struct Marc {
    uint32_t release;   // tick deadlines, 0 none
    uint32_t half;
    uint16_t lastSource;
};

uint32_t marcDriver(MTX_ROUTER *router, uint32_t selector, MTX_PREFS *prefs, uintptr_t a1, uintptr_t, uintptr_t,
                    uintptr_t, uintptr_t, void *priv)
{
    auto *m = static_cast<Marc *>(priv);
    switch (selector) {
    case MTX_SEL_DESCRIBE:
        return MTX_DESCRIBE(router, &gMTX_MAKE_MARC);
    case MTX_SEL_SET_CROSS: {
        const uint32_t source = uint32_t(a1);
        const uint8_t f[] = {uint8_t(source >= 1 && source <= 4 ? 1u << (source - 1) : source)};
        m->lastSource = uint16_t(source);
        m->release = TIMEOUT_MARK(prefs->poll, 0);
        m->half = TIMEOUT_MARK(prefs->poll / 2u, 0);
        return uint32_t(MTX_SEND(router, f));
    }
    case MTX_SEL_IDLE:
        if (MTX_DUE(&m->release)) {
            const uint8_t f[] = {0x00};
            MTX_SEND(router, f);
        } else if (MTX_DUE(&m->half)) {
            const uint8_t f[] = {0x80};
            MTX_SEND(router, f);
        }
        return 0;
    default:
        return MTX_DEFAULT_ANSWER(selector);
    }
}

}  // namespace

const MTX_MAKE gMTX_MAKE_MARC = {
    .name = "MARC",
    .types = {20},
    .capabilities = 3,
    .flags = MTX_F_PIPE | MTX_F_READ,
    .privateSize = sizeof(Marc),
    .line = {0, C_DATA_8, C_PARITY_NONE, 1, C_FLOW_NONE, 2000},
    .driver = marcDriver,
};
