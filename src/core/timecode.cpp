/*
 * timecode.cpp -- CTimeCode, CRealTime and CRealTimeSpan.
 *
 * Frame arithmetic is done in 64 bits and stored back into the 32-bit
 * frame number. Real times break down through the C library's calendar
 * (64-bit seconds), so every year from 1601 on converts.
 *
 * Pattern texts (CRealTime::Format, CRealTimeSpan::Format): characters
 * other than '%' are copied; after '%' any of "#+-.0123456789" are
 * collected as flags and width, and the next character selects the value.
 * Codes that take the flags are written with the conversion '%', the
 * flags and 's', 'd' or "ld"; the others use a fixed conversion. An
 * unknown code is copied with its '%' and flags. The text is built in 256
 * characters; no pattern character is read once 241 are written.
 */
#include "core/timecode.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string_view>

#include "core/message.h"
#include "platform/wallclock.h"

// ---------------------------------------------------------------- CTimeCode

const CTimeCode::SInfo CTimeCode::TimeCodeInfo[10] = {
    {25, 0, 1500, 15000, 25, 1, "25"},
    {30, 2, 1798, 17982, 30000, 1001, "29.97"},
    {30, 0, 1800, 18000, 30, 1, "30"},
    {50, 0, 3000, 30000, 50, 1, "50"},
    {60, 4, 3596, 35964, 60000, 1001, "59.94"},
    {60, 0, 3600, 36000, 60, 1, "60"},
    {24, 0, 1440, 14400, 24, 1, "24"},
    {24, 2, 1438, 14382, 23976, 1000, "23.98"},
    {100, 0, 6000, 60000, 100, 1, "100"},
    {0, 0, 0, 0, 0, 0, "Unknown"},
};

static bool hasRate(uint8_t format)
{
    return format <= CTimeCode::eFormat100;
}

// Frames in one day of the format.
static int64_t framesPerDay(const CTimeCode::SInfo &r)
{
    return int64_t(144) * r.perTenMinutes;
}

bool CTimeCode::SetFrame(int32_t days, uint8_t hours, uint8_t minutes, uint8_t seconds, uint8_t frames)
{
    if (!hasRate(m_Format)) return false;
    const SInfo &r = TimeCodeInfo[m_Format];
    int64_t n = frames + int64_t(r.perSecond) * (60 * minutes + seconds) + int64_t(3600) * r.perSecond * hours;
    if (r.droppedPerMinute) {
        const int64_t t = n / (60 * r.perSecond);
        n -= r.droppedPerMinute * (t - t / 10);
    }
    m_Frame = int32_t(n + int64_t(days) * framesPerDay(r));
    return true;
}

int32_t CTimeCode::NormalizeFrameNumber(const CTimeCode &tc)
{
    if (!hasRate(tc.m_Format)) return 0;
    if (tc.m_Frame >= 0) return tc.m_Frame;
    const int64_t p = framesPerDay(TimeCodeInfo[tc.m_Format]);
    return int32_t((p - (-int64_t(tc.m_Frame)) % p) % p);
}

bool CTimeCode::GetAsDHMSF(int32_t &days, uint8_t &hours, uint8_t &minutes, uint8_t &seconds,
                           uint8_t &frames) const
{
    days = 0;
    hours = minutes = seconds = frames = 0;
    if (!hasRate(m_Format)) return true;
    const SInfo &r = TimeCodeInfo[m_Format];
    int64_t n = NormalizeFrameNumber(*this);
    if (r.droppedPerMinute) {
        const int64_t d = n / r.perTenMinutes;
        int64_t m = n - d * r.perTenMinutes;
        if (m >= r.droppedPerMinute) m -= r.droppedPerMinute;
        n += r.droppedPerMinute * (m / r.perMinute + 9 * d);
    }
    frames = uint8_t(n % r.perSecond);
    seconds = uint8_t((n / r.perSecond) % 60);
    minutes = uint8_t((n / (60 * r.perSecond)) % 60);
    hours = uint8_t((n / (3600 * r.perSecond)) % 24);
    const int64_t p = framesPerDay(r);
    const int64_t f = m_Frame;
    days = int32_t(f >= 0 ? f / p : -((-f + p - 1) / p));
    return true;
}

void CTimeCode::GetFrameRate(EFormat format, uint32_t &numerator, uint32_t &denominator)
{
    numerator = denominator = 0;
    if (format > eFormatUnknown) return;
    numerator = TimeCodeInfo[format].numerator;
    denominator = TimeCodeInfo[format].denominator;
}

CStdString CTimeCode::GetFormatText(EFormat format)
{
    return TimeCodeInfo[format > eFormatUnknown ? eFormatUnknown : format].name;
}

CStdString CTimeCode::GetAsString() const
{
    int32_t d;
    uint8_t h, m, s, f;
    GetAsDHMSF(d, h, m, s, f);
    const bool drop = hasRate(m_Format) && TimeCodeInfo[m_Format].droppedPerMinute;
    char buf[16];
    snprintf(buf, sizeof buf, "%02u:%02u:%02u%c%02u", h, m, s, drop ? ';' : ':', f);
    return buf;
}

// ----------------------------------------------------------- pattern texts

namespace {
constexpr size_t kTextSize = 256;
constexpr size_t kStopAt = 241;

struct PatternOut {
    char buf[kTextSize];
    size_t n = 0;

    void put(std::string_view s)
    {
        const size_t k = std::min(s.size(), kTextSize - 1 - n);
        memcpy(buf + n, s.data(), k);
        n += k;
    }
    // One conversion; never past the buffer. The format is our own or
    // '%' + flags (only "#+-.0-9") + a fixed conversion.
    template <class T> void conv(const char *format, T v)
    {
        const int r = snprintf(buf + n, kTextSize - n, format, v);
        if (r > 0) n += std::min(size_t(r), kTextSize - 1 - n);
    }
    template <class T> void flagged(std::string_view flags, const char *type, T v)
    {
        std::string f = "%";
        f += flags;
        f += type;
        conv(f.c_str(), v);
    }
};

// code(out, c, flags) writes the value of code c and returns true, or
// returns false for a code it does not know.
template <class Code> CStdString formatPattern(const char *pattern, Code &&code)
{
    PatternOut o;
    if (!pattern) return {};
    const char *p = pattern;
    while (*p && o.n < kStopAt) {
        if (*p != '%') {
            o.put(std::string_view(p++, 1));
            continue;
        }
        const char *flags = ++p;
        while (*p && strchr("#+-.0123456789", *p)) p++;
        const std::string_view fl(flags, size_t(p - flags));
        const char c = *p;
        if (!c) break;
        p++;
        if (c == '%') {
            o.put("%");
        } else if (!code(o, c, fl)) {
            o.put("%");
            o.put(fl);
            o.put(std::string_view(&c, 1));
        }
    }
    return CStdString(o.buf, o.n);
}
}  // namespace

// ------------------------------------------------------------ CRealTimeSpan

CStdString CRealTimeSpan::Format(const char *pattern) const
{
    const bool negative = m_Span < 0;
    const uint64_t a = negative ? uint64_t(-(m_Span + 1)) + 1 : uint64_t(m_Span);
    const long days = long(a / uint64_t(CRealTime::kPerDay));
    const long weeks = long(a / 6048000000000ull);
    const long allHours = long(a / 36000000000ull);
    return formatPattern(pattern, [&](PatternOut &o, char c, std::string_view fl) {
        switch (c) {
        case 'C': o.conv("%03d", int((a / 10) % 1000)); break;
        case 'c': o.flagged(fl, "d", int((a / 10) % 1000)); break;
        case 'D': o.flagged(fl, "ld", days); break;
        case 'd': if (days >= 1) o.flagged(fl, "ld ", days); break;
        case 'H': o.conv("%02d", int(allHours % 24)); break;
        case 'h': o.flagged(fl, "d", int(allHours % 24)); break;
        case 'T': o.conv("%02ld", allHours); break;
        case 'M': o.conv("%02d", int((a / 600000000) % 60)); break;
        case 'm': o.flagged(fl, "d", int((a / 600000000) % 60)); break;
        case 'S': o.conv("%02d", int((a / 10000000) % 60)); break;
        case 's': o.flagged(fl, "d", int((a / 10000000) % 60)); break;
        case 'L': o.flagged(fl, "d", int((a / 10000) % 1000)); break;
        case 'i': o.conv("%01d", int((a / 1000000) % 10)); break;
        case 'l': o.conv("%02d", int((a / 100000) % 100)); break;
        case 'W': o.flagged(fl, "ld", weeks); break;
        case 'w': if (weeks >= 1) o.flagged(fl, "ld ", weeks); break;
        case 'N': o.put(negative ? "-" : "+"); break;
        case 'n': if (negative) o.put("-"); break;
        default: return false;
        }
        return true;
    });
}

// ---------------------------------------------------------------- CRealTime

int32_t CRealTime::m_FirstDayOfWeek = 1;
int32_t CRealTime::m_WeekAlgo = 2;

static const int32_t _DaysInMonth[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
static const int32_t _DaysFromYearStart[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};

static bool isLeap(int32_t y)
{
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

static int32_t daysInYear(int32_t y)
{
    return isLeap(y) ? 366 : 365;
}

static int32_t mod7(int32_t v)
{
    return ((v % 7) + 7) % 7;
}

static CRealTime fromFields(uint16_t year, uint16_t month, uint16_t day, uint16_t hour, uint16_t minute,
                            uint16_t second, uint16_t ms, uint16_t us, bool utc)
{
    struct tm t = {};
    t.tm_year = int(year) - 1900;
    t.tm_mon = int(month) - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    t.tm_isdst = -1;
    errno = 0;
    const time_t s = utc ? timegm(&t) : mktime(&t);
    if (s == time_t(-1) && errno != 0) return CRealTime(0);
    return CRealTime(int64_t(s) * CRealTime::kPerSecond + int64_t(ms) * 10000 + int64_t(us) * 10 +
                     CRealTime::kUnixEpoch);
}

CRealTime::CRealTime(uint16_t year, uint16_t month, uint16_t day, uint16_t hour, uint16_t minute,
                     uint16_t second, uint16_t milliseconds, uint16_t microseconds, bool utc)
    : m_Time(fromFields(year, month, day, hour, minute, second, milliseconds, microseconds, utc).m_Time)
{
}

CRealTime::CRealTime(const _SYSTEMTIME &st, uint16_t microseconds, bool utc)
    : m_Time(fromFields(st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond, st.wMilliseconds,
                        microseconds, utc).m_Time)
{
}

CRealTime CRealTime::GetTheCurrentTime()
{
    int64_t sec;
    int32_t usec;
    if (!PLAT_TIME_OF_DAY(&sec, &usec)) {
        CP_CORE_ERRORC("[TIME] wall clock cannot be read", -1, "CRealTime::GetTheCurrentTime");
        return CRealTime(0);
    }
    return CRealTime(sec * kPerSecond + int64_t(usec) * 10 + kUnixEpoch);
}

bool CRealTime::GetSystemTime(_SYSTEMTIME &st, uint16_t *microseconds, bool utc) const
{
    st = {};
    if (microseconds) *microseconds = 0;
    // Floor division: times before 1970 keep non-negative sub-second parts.
    const int64_t v = m_Time - kUnixEpoch;
    int64_t s = v / kPerSecond;
    int64_t rem = v % kPerSecond;
    if (rem < 0) {
        rem += kPerSecond;
        s -= 1;
    }
    const time_t secs = time_t(s);
    struct tm t;
    if (!(utc ? gmtime_r(&secs, &t) : localtime_r(&secs, &t)) || t.tm_year + 1900 < 0 ||
        t.tm_year + 1900 > 65535) {
        CP_CORE_ERRORC("[TIME] real time cannot be broken down", -1, "CRealTime::GetSystemTime");
        return false;
    }
    st.wYear = uint16_t(t.tm_year + 1900);
    st.wMonth = uint16_t(t.tm_mon + 1);
    st.wDayOfWeek = uint16_t(t.tm_wday);
    st.wDay = uint16_t(t.tm_mday);
    st.wHour = uint16_t(t.tm_hour);
    st.wMinute = uint16_t(t.tm_min);
    st.wSecond = uint16_t(t.tm_sec);
    st.wMilliseconds = uint16_t(rem / 10000);
    if (microseconds) *microseconds = uint16_t((rem % 10000) / 10);
    return true;
}

int32_t CRealTime::GetDaysInMonth(int32_t year, int32_t month)
{
    if (month < 1 || month > 12) return -1;
    return month == 2 && isLeap(year) ? 29 : _DaysInMonth[month - 1];
}

static int32_t dayOfYear(const _SYSTEMTIME &st)
{
    if (st.wDay < 1 || st.wDay > 31 || st.wMonth < 1 || st.wMonth > 12) return -1;
    return st.wDay + _DaysFromYearStart[st.wMonth - 1] + (st.wMonth > 2 && isLeap(st.wYear) ? 1 : 0);
}

// ISO 8601: 53 weeks when the year starts on a Thursday, or on a
// Wednesday in a leap year. jan1 is the weekday of 1 January (0 Sunday).
static int32_t isoWeeksInYear(int32_t year, int32_t jan1)
{
    return jan1 == 4 || (jan1 == 3 && isLeap(year)) ? 53 : 52;
}

static int32_t weekOf(const _SYSTEMTIME &st, int32_t *weekYear)
{
    const int32_t doy = dayOfYear(st);
    if (doy < 0) return -1;
    const int32_t d = doy - 1;  // from 0
    const int32_t w = st.wDayOfWeek;
    const int32_t y = st.wYear;
    const int32_t jan1 = mod7(w - d);
    int32_t week, year = y;
    switch (CRealTime::m_WeekAlgo) {
    case 0:
        week = d / 7 + 1;
        break;
    case 1: {
        const int32_t first = mod7(CRealTime::m_FirstDayOfWeek);
        week = (d + mod7(jan1 - first)) / 7 + 1;
        // The week that holds next 1 January is week 1 of the next year.
        const int32_t len = daysInYear(y);
        if (d >= len - mod7(mod7(jan1 + len) - first)) {
            week = 1;
            year = y + 1;
        }
        break;
    }
    case 2: {
        const int32_t iso = mod7(w - 1) + 1;  // Monday 1 ... Sunday 7
        week = (doy - iso + 10) / 7;
        if (week < 1) {
            year = y - 1;
            week = isoWeeksInYear(year, mod7(jan1 - daysInYear(year)));
        } else if (week > isoWeeksInYear(y, jan1)) {
            week = 1;
            year = y + 1;
        }
        break;
    }
    default:
        return -1;
    }
    if (weekYear) *weekYear = year;
    return week;
}

int32_t CRealTime::GetDayOfYear(bool utc) const
{
    _SYSTEMTIME st;
    if (!GetSystemTime(st, nullptr, utc)) return -1;
    return dayOfYear(st);
}

int32_t CRealTime::GetWeek(bool utc, int32_t *weekYear) const
{
    _SYSTEMTIME st;
    if (!GetSystemTime(st, nullptr, utc)) return -1;
    return weekOf(st, weekYear);
}

static const char *const kDays[7] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
static const char *const kDaysShort[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
static const char *const kMonths[12] = {"January", "February", "March", "April", "May", "June",
                                        "July", "August", "September", "October", "November", "December"};
static const char *const kMonthsShort[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                             "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
static const char *const kMonthsDutch[12] = {"januari", "februari", "maart", "april", "mei", "juni",
                                             "juli", "augustus", "september", "oktober", "november", "december"};
static const char *const kMonthsDutchShort[12] = {"jan", "feb", "maa", "apr", "mei", "jun",
                                                  "jul", "aug", "sep", "okt", "nov", "dec"};

CStdString CRealTime::Format(const char *pattern, bool utc) const
{
    _SYSTEMTIME st;
    uint16_t us = 0;
    GetSystemTime(st, &us, utc);
    int32_t week = 0, weekYear = 0;
    bool haveWeek = false;
    auto weekNow = [&] {
        if (!haveWeek) week = weekOf(st, &weekYear), haveWeek = true;
    };
    const bool dayOk = st.wDayOfWeek < 7;
    const bool monthOk = st.wMonth >= 1 && st.wMonth <= 12;
    return formatPattern(pattern, [&](PatternOut &o, char c, std::string_view fl) {
        switch (c) {
        case 'A': o.flagged(fl, "s", dayOk ? kDays[st.wDayOfWeek] : "Unknown"); break;
        case 'a': o.flagged(fl, "s", dayOk ? kDaysShort[st.wDayOfWeek] : "***"); break;
        case 'B': o.flagged(fl, "s", monthOk ? kMonths[st.wMonth - 1] : "Unknown"); break;
        case 'b': o.flagged(fl, "s", monthOk ? kMonthsShort[st.wMonth - 1] : "***"); break;
        case 'N': o.flagged(fl, "s", monthOk ? kMonthsDutch[st.wMonth - 1] : "onbekend"); break;
        case 'n': o.flagged(fl, "s", monthOk ? kMonthsDutchShort[st.wMonth - 1] : "***"); break;
        case 'C': o.conv("%03d", int(us)); break;
        case 'c': o.flagged(fl, "d", int(us)); break;
        case 'D': o.conv("%02d", int(st.wDay)); break;
        case 'd': o.flagged(fl, "d", int(st.wDay)); break;
        case 'G': weekNow(); o.conv("%04d", int(weekYear)); break;
        case 'g': weekNow(); o.conv("%02d", int(weekYear % 100)); break;
        case 'H': o.conv("%02d", int(st.wHour)); break;
        case 'h': o.flagged(fl, "d", int(st.wHour)); break;
        case 'L': o.flagged(fl, "d", int(st.wMilliseconds)); break;
        case 'l': o.conv("%02d", std::min((st.wMilliseconds + 5) / 10, 99)); break;
        case 'M': o.conv("%02d", int(st.wMinute)); break;
        case 'm': o.flagged(fl, "d", int(st.wMinute)); break;
        case 'O': o.conv("%02d", int(st.wMonth)); break;
        case 'o': o.flagged(fl, "d", int(st.wMonth)); break;
        case 'S': o.conv("%02d", int(st.wSecond)); break;
        case 's': o.flagged(fl, "d", int(st.wSecond)); break;
        case 'W': weekNow(); o.conv("%02d", int(week)); break;
        case 'w': weekNow(); o.flagged(fl, "d", int(week)); break;
        case 'X': o.flagged(fl, "d", int(dayOfYear(st))); break;
        case 'x': o.flagged(fl, "d", int(GetDaysInMonth(st.wYear, st.wMonth))); break;
        case 'Y': o.conv("%04d", int(st.wYear)); break;
        case 'y': o.conv("%02d", int(st.wYear % 100)); break;
        default: return false;
        }
        return true;
    });
}
