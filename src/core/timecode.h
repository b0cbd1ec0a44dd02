/*
 * timecode.h -- value classes of the class-based core: CTimeCode (a frame
 * number in one of ten formats), CRealTime (100 ns units since 1 January
 * 1601 UTC) and CRealTimeSpan (a signed difference of two real times).
 *
 * These carry their own format numbering, rate table and drop-frame rules;
 * they do not use the CPT/SMPTE layer. They hold no shared state apart from
 * CRealTime's two week settings (read only), so they may be used on any
 * thread.
 */
#pragma once
#include <cstdint>
#include <string>

using CStdString = std::string;

// Broken-down time: Sunday is day of week 0.
struct _SYSTEMTIME {
    uint16_t wYear;
    uint16_t wMonth;      // 1-12
    uint16_t wDayOfWeek;  // 0 Sunday ... 6 Saturday
    uint16_t wDay;        // 1-31
    uint16_t wHour;
    uint16_t wMinute;
    uint16_t wSecond;
    uint16_t wMilliseconds;
};

class CTimeCode {
public:
    enum EFormat : uint8_t {
        eFormat25 = 0,
        eFormat2997 = 1,  // 30000/1001, drops 2 labels a minute
        eFormat30 = 2,
        eFormat50 = 3,
        eFormat5994 = 4,  // 60000/1001, drops 4 labels a minute
        eFormat60 = 5,
        eFormat24 = 6,
        eFormat2398 = 7,  // 23976/1000, drops 2 labels a minute
        eFormat100 = 8,
        eFormatUnknown = 9,
    };

    // One row per format. A format with dropped labels leaves them out at
    // the start of every minute except every tenth.
    struct SInfo {
        int32_t perSecond;
        int32_t droppedPerMinute;
        int32_t perMinute;
        int32_t perTenMinutes;
        uint32_t numerator;
        uint32_t denominator;
        const char *name;
    };
    static const SInfo TimeCodeInfo[10];

    constexpr CTimeCode() = default;
    constexpr CTimeCode(int32_t frame, EFormat format) : m_Frame(frame), m_Format(format) {}

    // Sets the frame from a day count and a label; false (frame unchanged)
    // for a format without a rate.
    bool SetFrame(int32_t days, uint8_t hours, uint8_t minutes, uint8_t seconds, uint8_t frames);
    // The frame brought into the first day (0 for formats without a rate).
    static int32_t NormalizeFrameNumber(const CTimeCode &tc);
    // Days (rounded toward minus infinity) and the label; zeros for formats
    // without a rate.
    bool GetAsDHMSF(int32_t &days, uint8_t &hours, uint8_t &minutes, uint8_t &seconds,
                    uint8_t &frames) const;
    // The exact rate; 0/0 for the unknown format and anything above it.
    static void GetFrameRate(EFormat format, uint32_t &numerator, uint32_t &denominator);
    static CStdString GetFormatText(EFormat format);
    // HH:MM:SS:FF, with ';' before the frames for formats that drop labels.
    CStdString GetAsString() const;

    bool operator==(const CTimeCode &o) const { return m_Frame == o.m_Frame && m_Format == o.m_Format; }

    int32_t m_Frame = 0;
    EFormat m_Format = eFormatUnknown;
};

class CRealTimeSpan {
public:
    constexpr CRealTimeSpan() = default;
    constexpr explicit CRealTimeSpan(int64_t span) : m_Span(span) {}

    // Text by the span's codes (see timecode.cpp); the sign shows only
    // through %N and %n.
    CStdString Format(const char *pattern) const;

    auto operator<=>(const CRealTimeSpan &) const = default;
    CRealTimeSpan operator-() const { return CRealTimeSpan(-m_Span); }

    int64_t m_Span = 0;
};

class CRealTime {
public:
    static constexpr int64_t kUnixEpoch = 116444736000000000;  // 1 Jan 1970 UTC
    static constexpr int64_t kPerSecond = 10000000;
    static constexpr int64_t kPerDay = 864000000000;

    constexpr CRealTime() = default;
    constexpr explicit CRealTime(int64_t time) : m_Time(time) {}
    // From a date and time, UTC or local; 0 when the platform cannot
    // convert it.
    CRealTime(uint16_t year, uint16_t month, uint16_t day, uint16_t hour, uint16_t minute,
              uint16_t second, uint16_t milliseconds, uint16_t microseconds, bool utc);
    CRealTime(const _SYSTEMTIME &st, uint16_t microseconds, bool utc);

    // Now, from the platform's wall clock (which tests may fix); 0 when
    // the clock cannot be read.
    static CRealTime GetTheCurrentTime();

    // Broken down as UTC or local time; the optional output receives the
    // microseconds 0-999.
    bool GetSystemTime(_SYSTEMTIME &st, uint16_t *microseconds, bool utc) const;
    static int32_t GetDaysInMonth(int32_t year, int32_t month);
    int32_t GetDayOfYear(bool utc) const;
    // Week number by m_WeekAlgo: 0 days of the year ÷ 7, 1 weeks starting
    // on m_FirstDayOfWeek, 2 ISO 8601. -1 on a bad date or algorithm.
    int32_t GetWeek(bool utc, int32_t *weekYear = nullptr) const;
    CStdString Format(const char *pattern, bool utc) const;

    auto operator<=>(const CRealTime &) const = default;
    CRealTimeSpan operator-(const CRealTime &o) const { return CRealTimeSpan(m_Time - o.m_Time); }
    CRealTime operator+(const CRealTimeSpan &s) const { return CRealTime(m_Time + s.m_Span); }
    CRealTime operator-(const CRealTimeSpan &s) const { return CRealTime(m_Time - s.m_Span); }
    CRealTime &operator+=(const CRealTimeSpan &s) { m_Time += s.m_Span; return *this; }

    static int32_t m_FirstDayOfWeek;  // 0 Sunday, 1 Monday
    static int32_t m_WeekAlgo;

    int64_t m_Time = 0;
};
