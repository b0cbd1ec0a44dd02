// fourcc.h -- a four-character code (table, field, kind) as its number, the
// first character in the top byte; shared by the fixtures of several folders.
#pragma once
#include <cstdint>

constexpr uint32_t fourcc(const char *s)
{
    return uint32_t(uint8_t(s[0])) << 24 | uint32_t(uint8_t(s[1])) << 16 | uint32_t(uint8_t(s[2])) << 8 | uint8_t(s[3]);
}
