/*
 * calendar.cpp -- day numbers and calendar dates, weeks, Easter and
 * holidays, the local date conventions and the offset from GMT.
 *
 * Conversions compute month lengths themselves rather than patch MONTH_LEN,
 * so they keep no state; MONTH_LEN and its February setters stay for
 * callers that walk the table.
 */
#include "core/calendar.h"

#include <langinfo.h>
#include <locale.h>

#include <cmath>
#include <cstring>
#include <string>

#include "core/async.h"
#include "core/strings.h"
#include "platform/wallclock.h"

// Turns year, month and day into a running day number and back, and builds weeks, moons, Easter
// and holidays on that one integer. dayNumber and civil are the two directions; fill wraps civil
// and completes a DT_DATE, so functions that move a date do arithmetic on gdn and refill the
// record. The names, order and separator live in gDT_INTL, which _DTU_INIT must fill before the
// name and format getters give useful results. Clock and GMT functions get the time from the async
// and platform layers and express it in the same day numbers.
DT_INTL gDT_INTL;
int16_t MONTH_LEN[13] = {0, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

namespace {
constexpr int32_t kRataDieOffset = 577736;  // rata die of day 0 (1582-10-15)
constexpr int16_t kMonthDays[13] = {0, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

// C++ division truncates toward zero, which would break cycles and weekdays before day 0. One is
// taken off when there is a remainder and the signs differ: -1 / 7 gives -1, not 0.
int64_t floorDiv(int64_t a, int64_t b)
{
    const int64_t q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

int32_t dayNumber(int32_t year, int32_t month, int32_t day)
{
    const int64_t y = year;
    int64_t before = 0;
    // Months below 1 add nothing and months above 12 add the whole year, so a bad month cannot
    // index outside the table.
    for (int32_t m = 1; m < month && m <= 12; m++) before += DT_MONTHLEN(m, year);
    // For 1904-01-01: 365 * 1904 - 365 + 475 + 4 - 19 + 0 + 1 = 695056, less 577736 gives 117320.
    // The day is not checked, so an excess carries over: 30 February 2023 gets the number of 2
    // March.
    const int64_t n = 365 * y + floorDiv(y - 1, 4) - 365 + floorDiv(y - 1, 400) - floorDiv(y - 1, 100) + before + day -
                      kRataDieOffset;
    return int32_t(n);
}

// The date of a day number: 400-, 100- and 4-year cycles, then years.
void civil(int32_t gdn, int32_t *year, int32_t *month, int32_t *day)
{
    int64_t n = int64_t(gdn) + kRataDieOffset - 1;  // days since 0001-01-01
    const int64_t c400 = floorDiv(n, 146097);
    n -= c400 * 146097;
    int64_t c100 = n / 36524;
    // The last day of a 400-year cycle would count as a fifth century: for 2000-12-31 n is 146096,
    // and 146096 / 36524 is 4. The cap keeps it in the fourth; the cap on c1 does the same for day
    // 366 of a leap year.
    if (c100 > 3) c100 = 3;
    n -= c100 * 36524;
    const int64_t c4 = n / 1461;
    n -= c4 * 1461;
    int64_t c1 = n / 365;
    if (c1 > 3) c1 = 3;
    n -= c1 * 365;
    const int32_t y = int32_t(400 * c400 + 100 * c100 + 4 * c4 + c1 + 1);
    int32_t m = 1;
    while (m < 12 && n >= DT_MONTHLEN(m, y)) n -= DT_MONTHLEN(m++, y);
    *year = y;
    *month = m;
    *day = int32_t(n) + 1;
}

// Monday of week 1 from the day number and weekday of 1 January.
constexpr int8_t kWeek1Shift[8] = {0, 1, 0, -1, -2, -3, 3, 2};

// Mean full moons: every P days from R (1994-03-27 13:12), binary32.
constexpr float kMoonPeriod = 29.530588f;
// The fraction .55 is 13:12. At this magnitude binary32 moves in steps of 1/64 day, so switching
// to double could shift a moon that falls close to midnight.
constexpr float kMoonRef = 150278.55f;

// Gives the first full-moon day on or after g. DT_ISFULLMOON depends on the "on" part.
int32_t firstFullMoon(int32_t g)
{
    if (g > 150277) {
        // On the reference day 150278 the quotient is slightly negative, floor gives -1, and k + 1
        // = 0 returns 150278 itself. For 150279 k is 0 and the result is 150308.
        const float k = std::floor((float(g) - kMoonRef) / kMoonPeriod);
        return int32_t(kMoonRef + (k + 1.0f) * kMoonPeriod);
    }
    // Before the reference, k counts whole periods back without passing g: 150249 lies 29.55 days
    // back, so k is 1 and the result is 150249.
    const float k = std::trunc((kMoonRef - float(g)) / kMoonPeriod);
    return int32_t(kMoonRef - k * kMoonPeriod);
}

// Easter Sunday (month, day) by the Gregorian computus.
void computus(int32_t y, int32_t *month, int32_t *day)
{
    const int32_t a = y % 19, b = y / 100, c = y % 100, d = b / 4, e = b % 4;
    const int32_t f = (b + 8) / 25, g = (b - f + 1) / 3;
    // h counts the days from 21 March to the paschal full moon, l moves on to the Sunday, and m
    // takes a week off in the rare late cases. For 2024 h = 4, l = 5 and m = 0, so the sum is 123:
    // month 3, day 123 % 31 + 1 = 31.
    const int32_t h = (19 * a + b - d - g + 15) % 30;
    const int32_t i = c / 4, k = c % 4;
    const int32_t l = (32 + 2 * e + 2 * i - h - k) % 7;
    const int32_t m = (a + 11 * h + 22 * l) / 451;
    *month = (h + l - 7 * m + 114) / 31;
    *day = (h + l - 7 * m + 114) % 31 + 1;
}

int32_t easterGdn(int32_t year)
{
    int32_t m, d;
    computus(year, &m, &d);
    return dayNumber(year, m, d);
}

// gdn comes by value, so callers may pass d->gdn of the record being overwritten. The year is
// narrowed to 16 bits; DT_DATE_TO_GDN reads it back as unsigned.
void fill(DT_DATE *d, int32_t gdn)
{
    int32_t y, m, day;
    civil(gdn, &y, &m, &day);
    d->year = int16_t(y);
    d->month = int16_t(m);
    d->day = int16_t(day);
    d->gdn = gdn;
    d->dow = DT_DOW(gdn);
    d->valid = 1;
}

// The clock's time stamp (the installed clock source or the computer clock).
void readClock(CPT *t) { CP_ASYNC_CLOCK_TIME(t); }

/* ---- local conventions ------------------------------------------------------ */

// UTF-8 from the locale into a Latin 1 name of at most 15 characters; 0 when
// a character has no Latin 1 form.
int32_t fromLocale(const char *utf8, uint8_t *out)
{
    uint16_t uni[64];
    uint32_t n = 0;
    for (const uint8_t *p = reinterpret_cast<const uint8_t *>(utf8); *p && n < 63;) {
        uint32_t c = *p++;
        int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
        if (extra) c &= 0x3F >> extra;
        // Stops at the first byte that is not a continuation, the terminator included, so a
        // cut-off sequence never reads past the text; the leftover count then rejects the name. C3
        // A4 becomes 0x03, then 0xE4.
        for (; extra && (*p & 0xC0) == 0x80; extra--) c = (c << 6) | (*p++ & 0x3F);
        if (extra || c > 0xFFFF) return 0;
        uni[n++] = uint16_t(c);
    }
    uni[n] = 0;
    return STR_UNI_UNI2STR(uni, out, 15);
}

const char *const kMonthsC[12] = {"January", "February", "March",     "April",   "May",      "June",
                                  "July",    "August",   "September", "October", "November", "December"};
const char *const kDaysC[7] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};

void name(locale_t loc, nl_item item, const char *fallback, size_t shortLen, uint8_t *out)
{
    // The fallback serves for a missing locale, a name that does not convert and an empty one.
    // Only the fallback is cut to shortLen ("January" to "Jan"); locale abbreviations keep their
    // own length.
    if (loc && fromLocale(nl_langinfo_l(item, loc), out) && out[0]) return;
    STR_C2P(fallback, out);
    const uint8_t max = uint8_t(shortLen ? shortLen : 15);
    if (out[0] > max) out[0] = max;
}

}  // namespace

// Order, separator and leading zeros from a strftime date format (D_FMT).
void _DTU_DATE_FORMAT(const char *fmt)
{
    char fields[3] = {};
    int count = 0;
    uint8_t sep = 0, monthZero = 1, dayZero = 1;
    std::string f;
    for (const char *p = fmt; *p; p++) {  // %D and %F stand for whole formats
        if (p[0] == '%' && p[1] == 'D') f += "%m/%d/%y", p++;
        else if (p[0] == '%' && p[1] == 'F') f += "%Y-%m-%d", p++;
        else f += *p;
    }
    for (size_t i = 0; i < f.size() && count < 3; i++) {
        if (f[i] != '%') {
            // The separator is the first ASCII literal after the first field, so text ahead of the
            // date is ignored and "%d. %m. %Y" gives a full stop. Bytes from 0x80 up are parts of
            // multi-byte characters and are passed over.
            if (count && !sep && uint8_t(f[i]) < 0x80) sep = uint8_t(f[i]);
            continue;
        }
        bool noPad = false;
        while (i + 1 < f.size() && (f[i + 1] == '-' || f[i + 1] == '_' || f[i + 1] == '0')) noPad |= f[++i] != '0';
        if (i + 1 >= f.size()) break;
        const char c = f[++i];
        if (c == 'd' || c == 'e') {
            fields[count++] = 'd';
            // %e pads with a space, so like the flags - and _ it means no leading zero.
            dayZero = c == 'd' && !noPad;
        } else if (c == 'm') {
            fields[count++] = 'm';
            monthZero = !noPad;
        } else if (c == 'y' || c == 'Y') {
            fields[count++] = 'y';
        }
    }
    static const char *const kOrders[6] = {"mdy", "dmy", "ymd", "myd", "dym", "ydm"};
    // Stays in force unless three fields match an order exactly. The index in kOrders is the
    // DT_ORDER_* value, so the two lists must keep the same sequence.
    gDT_INTL.order = DT_ORDER_MDY;
    for (uint8_t o = 0; o < 6; o++)
        if (count == 3 && !memcmp(fields, kOrders[o], 3)) gDT_INTL.order = o;
    gDT_INTL.separator = sep ? sep : '/';
    gDT_INTL.monthLeadingZero = monthZero;
    gDT_INTL.dayLeadingZero = dayZero;
}

void _DTU_INIT(void)
{
    // The empty name takes LC_TIME from the environment, in a locale object of its own; the
    // program's global locale is left alone.
    locale_t loc = newlocale(LC_TIME_MASK, "", locale_t(0));
    if (!loc) loc = newlocale(LC_TIME_MASK, "C", locale_t(0));
    for (int i = 0; i < 12; i++) {
        name(loc, nl_item(MON_1 + i), kMonthsC[i], 0, gDT_INTL.monthLong[i]);
        name(loc, nl_item(ABMON_1 + i), kMonthsC[i], 3, gDT_INTL.monthShort[i]);
    }
    for (int i = 0; i < 7; i++) {
        name(loc, nl_item(DAY_1 + i), kDaysC[i], 0, gDT_INTL.dayLong[i]);
        name(loc, nl_item(ABDAY_1 + i), kDaysC[i], 3, gDT_INTL.dayShort[i]);
    }
    _DTU_DATE_FORMAT(loc ? nl_langinfo_l(D_FMT, loc) : "%m/%d/%y");
    // Must come last: the strings from nl_langinfo_l, the date format among them, belong to the
    // locale object.
    if (loc) freelocale(loc);
}

/* ---- dates and day numbers ---------------------------------------------------- */

void DT_DATE_TO_GDN(DT_DATE *d)
{
    // Month and day are left as given even when out of range; a following DT_GDN_TO_DATE
    // normalises them.
    d->gdn = dayNumber(uint16_t(d->year), d->month, d->day);
    d->dow = DT_DOW(d->gdn);
    d->valid = 1;
}

void DT_GDN_TO_DATE(DT_DATE *d) { fill(d, d->gdn); }

// Day 0 gives 1 + 5 = 6, Friday; day -1 gives 5, Thursday. The 64-bit sum keeps gdn + 5 from
// overflowing.
uint8_t DT_DOW(int32_t gdn) { return uint8_t(1 + (int64_t(gdn) + 5 - 7 * floorDiv(int64_t(gdn) + 5, 7))); }

// Exactly 0 or 1, since callers add the result to a month length of 28.
int32_t DT_IS_LEAP_YEAR(int32_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int16_t DT_MONTHLEN(int32_t month, int32_t year)
{
    if (month < 0 || month > 12) return 0;
    return int16_t(kMonthDays[month] + (month == 2 ? DT_IS_LEAP_YEAR(year) : 0));
}

void DT_SET_FEB_LENGTH(int32_t year) { MONTH_LEN[2] = int16_t(28 + DT_IS_LEAP_YEAR(year)); }
void DT_RESET_FEB_LENGTH(void) { MONTH_LEN[2] = 28; }

// Negating as unsigned avoids signed overflow; the smallest int32_t comes back unchanged, still
// negative.
int32_t DT_LABS(int32_t v) { return v < 0 ? int32_t(0u - uint32_t(v)) : v; }
int32_t DT_LFLOOR(int32_t v, int32_t divisor) { return divisor ? int32_t(floorDiv(v, divisor)) : 0; }

void DT_GETCURRENT(DT_DATE *d)
{
    CPT now;
    readClock(&now);
    fill(d, now.day);
}

int16_t DT_GETCURRENTYEAR(void)
{
    DT_DATE d;
    DT_GETCURRENT(&d);
    return d.year;
}

void DT_GET_MONTH_START(DT_DATE *d)
{
    // Refreshes the fields from gdn first, because the next line relies on day; whatever year,
    // month and day the caller had set is ignored.
    fill(d, d->gdn);
    fill(d, d->gdn - (d->day - 1));
}

void DT_GET_MONTH_END(DT_DATE *d)
{
    fill(d, d->gdn);
    // For 10 February 2024 this adds 29 - 10 = 19 days and lands on the 29th.
    fill(d, d->gdn + (DT_MONTHLEN(d->month, d->year) - d->day));
}

void CPT_TO_CPT_INFO(const CPT *t, CPT_INFO *info)
{
    CPT now;
    if (!t) {
        readClock(&now);
        t = &now;
    }
    DT_DATE d;
    fill(&d, t->day);
    info->frames = t->frames;
    info->seconds = t->seconds;
    info->minutes = t->minutes;
    info->hours = t->hours;
    info->year = uint16_t(d.year);
    info->day = uint16_t(d.day);
    info->dow = d.dow;
    info->month = uint8_t(d.month);
    // The week may belong to a neighbouring year while info->year stays the calendar year: 1
    // January 2021 reports 2021 with week 53.
    info->week = DT_GETWEEKNUM(&d);
    info->flags = DT_IS_LEAP_YEAR(d.year) ? CPT_INFO_F_LEAP : 0;
}

int32_t CPT_INFO_TO_CPT(const CPT_INFO *info, CPT *t)
{
    t->frames = info->frames;
    t->seconds = info->seconds;
    t->minutes = info->minutes;
    t->hours = info->hours;
    // Weekday, week and flags of the record are not used, and nothing is range-checked.
    t->day = dayNumber(info->year, info->month, info->day);
    return 1;
}

/* ---- weeks ------------------------------------------------------------------ */

int32_t DT_GETWEEK1GDN(int32_t year)
{
    const int32_t jan1 = dayNumber(year, 1, 1);
    // 1 January 2021 is a Friday, weekday 6, so the shift is +3 and week 1 starts on Monday 4
    // January.
    return jan1 + kWeek1Shift[DT_DOW(jan1)];
}

uint8_t DT_GETWEEKNUM(const DT_DATE *d)
{
    int32_t start = DT_GETWEEK1GDN(d->year);
    if (d->gdn < start) {
        // Days ahead of week 1 count from the previous year's: 1 January 2021 is 368 days after 30
        // December 2019, and 368 / 7 + 1 = 53. In the other branch late December can already be
        // week 1 of the next year, as 30 December 2024 is.
        start = DT_GETWEEK1GDN(d->year - 1);
    } else {
        const int32_t next = DT_GETWEEK1GDN(d->year + 1);
        if (d->gdn >= next) start = next;
    }
    return uint8_t((d->gdn - start) / 7 + 1);
}

// The week-1 Mondays of successive years lie 364 or 371 days apart, and 371 is 53 weeks.
int32_t DT_WEEK53(int32_t year) { return DT_GETWEEK1GDN(year + 1) - DT_GETWEEK1GDN(year) == 371; }

void DT_GETWEEKDATA(int32_t week, int32_t year, DT_DATE *first, DT_DATE *last)
{
    const int32_t cap = DT_WEEK53(year) ? 53 : 52;
    // Only the upper end is limited; week 0 gives the week before week 1.
    if (week > cap) week = cap;
    const int32_t monday = DT_GETWEEK1GDN(year) - 7 + 7 * week;
    if (first) fill(first, monday);
    if (last) fill(last, monday + 6);
}

/* ---- moon, Easter, holidays ------------------------------------------------- */

void DT_GET_FIRSTFULLMOON(const DT_DATE *from, DT_DATE *out) { fill(out, firstFullMoon(from->gdn)); }

int32_t DT_ISFULLMOON(const DT_DATE *d) { return firstFullMoon(d->gdn) == d->gdn; }

void DT_GETEASTER(const DT_DATE *year, DT_DATE *out) { fill(out, easterGdn(year->year)); }

int32_t DT_ISCELEBRATIONDAY(const DT_DATE *d)
{
    // Easter comes from the year field and the comparison from gdn, so both must describe the same
    // date.
    const int32_t e = easterGdn(d->year), g = d->gdn;
    if (g == e || g == e + 1) return DT_HOLIDAY_EASTER;
    if (g == e - 2) return DT_HOLIDAY_GOOD_FRIDAY;
    if (g == e + 39) return DT_HOLIDAY_ASCENSION;
    if (g == e + 49 || g == e + 50) return DT_HOLIDAY_WHITSUN;
    DT_DATE c;
    // Month and day are worked out again from gdn, so the caller need not have filled them.
    fill(&c, g);
    if (c.month == 12 && (c.day == 25 || c.day == 26)) return DT_HOLIDAY_CHRISTMAS;
    if (c.month == 1 && c.day == 1) return DT_HOLIDAY_NEW_YEAR;
    return DT_HOLIDAY_NONE;
}

/* ---- names and conventions -------------------------------------------------- */

void DT_GETMONTHNAME(int32_t month, uint8_t *text, int32_t shortName)
{
    // The empty text is set first and stays for numbers out of range. The buffer needs room for a
    // length byte and up to 15 characters.
    text[0] = 0;
    if (month >= 1 && month <= 12) STR_COPY(text, (shortName ? gDT_INTL.monthShort : gDT_INTL.monthLong)[month - 1]);
}

void DT_GETDAYNAME(int32_t day, uint8_t *text, int32_t shortName)
{
    text[0] = 0;
    if (day >= 1 && day <= 7) STR_COPY(text, (shortName ? gDT_INTL.dayShort : gDT_INTL.dayLong)[day - 1]);
}

uint8_t DT_GETDATESEP(void) { return gDT_INTL.separator; }
uint8_t DT_GET_SHORTDATE_FORMAT(void) { return gDT_INTL.order; }

/* ---- offset from GMT -------------------------------------------------------- */

int32_t CPT_GET_WORLDWIDE_LOCATION(uint32_t *latitude, uint32_t *longitude, int16_t *dst, int32_t *gmtOffset)
{
    int64_t sec = 0;
    int32_t usec = 0;
    PLAT_TIME_OF_DAY(&sec, &usec);
    if (latitude) *latitude = 0;
    if (longitude) *longitude = 0;
    // The value is sign-extended to 0xFF80, which sets the top bit of the 16-bit result. Both this
    // and the offset use the one time read above, so they agree across a clock change.
    if (dst) *dst = PLAT_DAYLIGHT_SAVING(sec) ? int16_t(int8_t(0x80)) : 0;
    if (gmtOffset) *gmtOffset = PLAT_GMT_OFFSET(sec);
    return 1;
}

int32_t CPT_GET_GMT_OFFSET(CPD *d, uint8_t *sign)
{
    if (!d || !sign) return 0;
    std::memset(d, 0, sizeof *d);
    *sign = 1;
    int32_t off = 0;
    CPT_GET_WORLDWIDE_LOCATION(nullptr, nullptr, nullptr, &off);
    if (off < 0) {
        *sign = 0;
        // CPT_ADD_SECONDS takes an unsigned count, so the direction is kept in sign alone: -12600
        // becomes sign 0 and 12600 seconds, 3 hours 30 minutes.
        off = -off;
    }
    const CPT midnight{0, 0, 0, 0, 0};
    // The seconds become a duration by moving midnight of day 0 forward and taking the difference
    // from the unmoved midnight.
    CPT later = midnight;
    CPT_ADD_SECONDS(&later, uint32_t(off));
    CPT_COMPARE(&later, &midnight, d);
    return 1;
}
