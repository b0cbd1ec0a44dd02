/*
 * byteorder.h -- host <-> big-endian for stored and sent records.
 *
 * Every fixed record of the system is big-endian on disk and on the wire;
 * this machine is little-endian. CORE_BE is its own inverse: apply it after
 * reading and before writing. The GET/PUT helpers read and write unaligned
 * big-endian fields in a byte buffer.
 */
#pragma once
#include <bit>
#include <cstdint>
#include <cstring>

template <class T> constexpr T CORE_BE(T v)
{
    if constexpr (std::endian::native == std::endian::big || sizeof(T) == 1) return v;
    else if constexpr (sizeof(T) == 2) return T(__builtin_bswap16(uint16_t(v)));
    else if constexpr (sizeof(T) == 4) return T(__builtin_bswap32(uint32_t(v)));
    else return T(__builtin_bswap64(uint64_t(v)));
}

inline uint16_t CORE_GET_BE16(const uint8_t *p) { return uint16_t((p[0] << 8) | p[1]); }
inline uint32_t CORE_GET_BE32(const uint8_t *p)
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}
inline void CORE_PUT_BE16(uint8_t *p, uint16_t v)
{
    p[0] = uint8_t(v >> 8);
    p[1] = uint8_t(v);
}
inline void CORE_PUT_BE32(uint8_t *p, uint32_t v)
{
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}
