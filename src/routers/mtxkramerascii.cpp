/*
 * mtxkramerascii.cpp -- the Kramer ASCII protocol (type 32): "**Y"
 * destination "," source "!!", numbers as they are; replies are dropped.
 */
#include "routers/mtxtext.h"

namespace {

// The driver keeps nothing between calls: preferences, level and private block go unnamed, so a
// crosspoint for any level sends the same text and no level offsets are added.
uint32_t kramerAsciiDriver(MTX_ROUTER *router, uint32_t selector, MTX_PREFS *, uintptr_t a1, uintptr_t a2,
                           uintptr_t, uintptr_t, uintptr_t, void *)
{
    switch (selector) {
    case MTX_SEL_DESCRIBE:
        return MTX_DESCRIBE(router, &gMTX_MAKE_KRAMERASCII);
    case MTX_SEL_SET_CROSS:
        // Destination goes before source, both in decimal: source 3 to destination 5 sends
        // "**Y5,3!!".
        return uint32_t(MTX_SEND_TEXT(router, "**Y" + MTX_DEC(int32_t(a2)) + "," + MTX_DEC(int32_t(a1)) + "!!"));
    default:
        return MTX_DEFAULT_ANSWER(selector);
    }
}

}  // namespace

const MTX_MAKE gMTX_MAKE_KRAMERASCII = {
    .name = "Kramer ASCII",
    .types = {32},
    .capabilities = 3,
    .flags = MTX_F_PIPE | MTX_F_READ,
    .privateSize = 4,
    .line = {0, C_DATA_8, C_PARITY_NONE, 1, C_FLOW_NONE, 2000},
    .driver = kramerAsciiDriver,
};
