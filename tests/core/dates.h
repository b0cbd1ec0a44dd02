// Helpers shared by the calendar, date-text and time-slot tests.
#pragma once
#include <cstdint>
#include <string>

#include "core/calendar.h"

// The day number of a calendar date.
inline int32_t TEST_GDN(int y, int m, int d)
{
    DT_DATE r{};
    r.year = int16_t(y);
    r.month = int16_t(m);
    r.day = int16_t(d);
    DT_DATE_TO_GDN(&r);
    return r.gdn;
}

// A length-prefixed string as std::string.
inline std::string TEST_STR(const uint8_t *p) { return std::string(reinterpret_cast<const char *>(p + 1), p[0]); }
