/*
 * calendar.h -- day numbers and calendar dates, weeks, Easter and holidays,
 * the local date conventions and the offset from GMT.
 *
 * Day numbers are those of CPT (cpt.h): day 0 is Friday 1582-10-15, the
 * first Gregorian day; 1904-01-01 is 117320. Earlier days are negative and
 * follow the same (proleptic Gregorian) rules. A day number is the rata
 * die (0001-01-01 = 1) minus 577736.
 *
 * Weeks are ISO 8601: they start on Monday and week 1 holds the year's
 * first Thursday. Easter is the Gregorian computus; the mean full moons
 * (every 29.530588 days from 1994-03-27 13:12) serve only the full-moon
 * days that time slots can leave out.
 *
 * The local conventions (gDT_INTL) are read once by _DTU_INIT from the C
 * library's locale (LC_TIME), in Windows Latin 1.
 *
 * Threading: main thread, except the pure conversions (DT_DATE_TO_GDN,
 * DT_GDN_TO_DATE, DT_DOW, weeks, Easter), which keep no state.
 */
#pragma once
#include <cstdint>

#include "core/cpt.h"
#include "core/types.h"

struct DT_DATE {
    int16_t year;   // read as unsigned 16-bit by DT_DATE_TO_GDN
    int16_t month;  // 1-12
    int16_t day;    // 1-31
    uint8_t dow;    // 1 Sunday .. 7 Saturday
    int32_t gdn;    // the CPT day number
    uint8_t valid;  // 1 once a conversion filled the record
};

enum : uint16_t { CPT_INFO_F_LEAP = 0x8000 };

struct CPT_INFO {
    uint8_t frames, seconds, minutes, hours;
    uint16_t year;
    uint16_t day;   // of the month
    uint8_t dow;    // 1 Sunday .. 7 Saturday
    uint8_t month;  // 1-12
    uint8_t week;   // ISO 8601
    uint16_t flags; // CPT_INFO_F_LEAP
};

// Kinds of DT_ISCELEBRATIONDAY.
enum : int32_t {
    DT_HOLIDAY_NONE = 0,
    DT_HOLIDAY_GOOD_FRIDAY = 1,
    DT_HOLIDAY_EASTER = 2,     // Sunday and Monday
    DT_HOLIDAY_ASCENSION = 3,
    DT_HOLIDAY_WHITSUN = 4,    // Sunday and Monday
    DT_HOLIDAY_CHRISTMAS = 5,  // 25 and 26 December
    DT_HOLIDAY_NEW_YEAR = 6,
};

// Date orders of the short date.
enum : uint8_t {
    DT_ORDER_MDY = 0,
    DT_ORDER_DMY = 1,
    DT_ORDER_YMD = 2,
    DT_ORDER_MYD = 3,
    DT_ORDER_DYM = 4,
    DT_ORDER_YDM = 5,
};

// The local conventions; names are length-prefixed, Windows Latin 1.
struct DT_INTL {
    uint8_t monthLong[12][16];
    uint8_t monthShort[12][16];
    uint8_t dayLong[7][16];   // Sunday first
    uint8_t dayShort[7][16];
    uint8_t separator;
    uint8_t order;            // DT_ORDER_*
    uint8_t monthLeadingZero;
    uint8_t dayLeadingZero;
};
extern DT_INTL gDT_INTL;

// Month lengths by month (entry 0: no month). February reads 28 between
// conversions.
extern int16_t MONTH_LEN[13];

// Reads the local conventions. Core start-up, main thread.
void _DTU_INIT(void);
// The order, separator and leading zeros of a strftime date format ("%d.%m.%Y").
void _DTU_DATE_FORMAT(const char *fmt);

void DT_DATE_TO_GDN(DT_DATE *d);
void DT_GDN_TO_DATE(DT_DATE *d);
uint8_t DT_DOW(int32_t gdn);
int32_t DT_IS_LEAP_YEAR(int32_t year);
int16_t DT_MONTHLEN(int32_t month, int32_t year);
void DT_SET_FEB_LENGTH(int32_t year);
void DT_RESET_FEB_LENGTH(void);
int32_t DT_LABS(int32_t v);
int32_t DT_LFLOOR(int32_t v, int32_t divisor);  // quotient toward minus infinity

void DT_GETCURRENT(DT_DATE *d);
int16_t DT_GETCURRENTYEAR(void);
void DT_GET_MONTH_START(DT_DATE *d);
void DT_GET_MONTH_END(DT_DATE *d);
// t null: now.
void CPT_TO_CPT_INFO(const CPT *t, CPT_INFO *info);
int32_t CPT_INFO_TO_CPT(const CPT_INFO *info, CPT *t);

int32_t DT_GETWEEK1GDN(int32_t year);
uint8_t DT_GETWEEKNUM(const DT_DATE *d);  // uses year and day number
int32_t DT_WEEK53(int32_t year);
void DT_GETWEEKDATA(int32_t week, int32_t year, DT_DATE *first, DT_DATE *last);

void DT_GET_FIRSTFULLMOON(const DT_DATE *from, DT_DATE *out);  // uses the day number
int32_t DT_ISFULLMOON(const DT_DATE *d);
void DT_GETEASTER(const DT_DATE *year, DT_DATE *out);          // uses the year
int32_t DT_ISCELEBRATIONDAY(const DT_DATE *d);                 // uses year and day number

// month 1-12 / day 1-7 (Sunday first); other values give an empty text.
void DT_GETMONTHNAME(int32_t month, uint8_t *text, int32_t shortName);
void DT_GETDAYNAME(int32_t day, uint8_t *text, int32_t shortName);
uint8_t DT_GETDATESEP(void);
uint8_t DT_GET_SHORTDATE_FORMAT(void);

// Outputs may be null. The GMT offset is in seconds, east positive, whole
// (an i16 would wrap beyond 9 hours); dst has its top bit set while
// daylight saving is in effect. Latitude and longitude are unknown: 0.
int32_t CPT_GET_WORLDWIDE_LOCATION(uint32_t *latitude, uint32_t *longitude, int16_t *dst, int32_t *gmtOffset);
// The offset as a duration and its sign (1 east of or at GMT, 0 west);
// 0 when an output is missing.
int32_t CPT_GET_GMT_OFFSET(CPD *d, uint8_t *sign);
