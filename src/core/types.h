/*
 * types.h -- the plain types every module shares.
 *
 * Geometry is 16-bit as in all stored records: rectangles are
 * (top, left, bottom, right), points (v, h). Colours are 16 bits per
 * channel, 0..65535. Texts are length-prefixed: byte 0 is the length
 * (0..255), the characters follow; a full string needs 256 bytes.
 */
#pragma once
#include <cstddef>
#include <cstdint>

struct CP_RECT {
    int16_t top, left, bottom, right;
};
static_assert(sizeof(CP_RECT) == 8);

struct CP_POINT {
    int16_t v, h;
};
static_assert(sizeof(CP_POINT) == 4);

struct CP_RGB {
    uint16_t red, green, blue;
};
static_assert(sizeof(CP_RGB) == 6);

// Length-prefixed strings of the usual capacities (characters + length byte).
typedef uint8_t STR255[256];
typedef uint8_t STR63[64];
typedef uint8_t STR31[32];

// Four-character codes ('KeLd'), first character in the high byte.
constexpr uint32_t CP_FOURCC(const char (&s)[5])
{
    return (uint32_t(uint8_t(s[0])) << 24) | (uint32_t(uint8_t(s[1])) << 16) |
           (uint32_t(uint8_t(s[2])) << 8) | uint32_t(uint8_t(s[3]));
}
