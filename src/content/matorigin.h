/*
 * matorigin.h -- the material origin of a clip: property "MORI" (kind
 * 'MORI'), 200 bytes, written by the import from removable media and read
 * by the marker object and the property server.
 *
 *   OFFSET SIZE DESCRIPTION
 *   0      64   container name, length-prefixed
 *   64     32   tape number, length-prefixed
 *   96     32   a further text, length-prefixed; the import leaves it zero
 *   128    4    in point on the medium: hours, minutes, seconds, frames
 *   132    4    out point on the medium, the same
 *   136    64   a further text, length-prefixed; the import leaves it zero
 */
#pragma once
#include <cstdint>

enum : uint32_t {
    KELD_PROP_MORI_TEXT1 = 0,
    KELD_PROP_MORI_TEXT2 = 64,
    KELD_PROP_MORI_TEXT3 = 96,
    KELD_PROP_MORI_IN = 128,
    KELD_PROP_MORI_OUT = 132,
    KELD_PROP_MORI_TEXT4 = 136,
    KELD_PROP_MORI_SIZE = 200,
};
