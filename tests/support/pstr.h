// pstr.h -- a length-prefixed string as text ("<null>" for none), shared by
// the fixtures of several folders.
#pragma once
#include <cstdint>
#include <string>

inline std::string pstr(const uint8_t *p)
{
    return p ? std::string(reinterpret_cast<const char *>(p + 1), p[0]) : "<null>";
}
