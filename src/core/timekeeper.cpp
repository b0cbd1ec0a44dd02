/*
 * timekeeper.cpp -- CTimeKeeper.
 *
 * Frame durations come from the format's exact rate: one frame is
 * 10000000 x denominator / numerator units of 100 ns. Products of a span
 * and a rate are taken in 128 bits, so no span near now can overflow.
 * A keeper whose format has no rate refuses every code and answers the
 * unknown time code.
 */
#include "core/timekeeper.h"

#include <mutex>

#include "core/message.h"

// Marker of a lag group that has measured nothing yet: 364000 days.
static constexpr int64_t kNoLag = 314496000000000000;

static const char *const kTimePattern = "%d-%o-%Y %h:%M:%S.%03L.%C";
static const char *const kShortTimePattern = "%h:%M:%S.%03L.%C";
static const char *const kSpanPattern = "%n%h:%M:%S.%03L.%C";

CTimeKeeper::CTimeKeeper(CTimeCode::EFormat format)
    : m_Format(format), m_SmallestLateLag(0), m_SmallestDriftLag(0)
{
    if (CLogRouter::m_pLogRouter) CLogRouter::m_pLogRouter->AddCaller(this, "Time Keeper", LOG_ERROR, true, nullptr);
}

CTimeKeeper::~CTimeKeeper()
{
    if (CLogRouter::m_pLogRouter) CLogRouter::m_pLogRouter->RemoveCaller(this);
}

int64_t CTimeKeeper::percentOfFrame(uint32_t percent) const
{
    uint32_t num, den;
    CTimeCode::GetFrameRate(CTimeCode::EFormat(m_Format), num, den);
    return int64_t(CRealTime::kPerSecond) * den * percent / num / 100;
}

int64_t CTimeKeeper::framesToTime(int64_t frames) const
{
    uint32_t num, den;
    CTimeCode::GetFrameRate(CTimeCode::EFormat(m_Format), num, den);
    return int64_t(__int128(frames) * CRealTime::kPerSecond * den / num);
}

bool CTimeKeeper::interested(ELogBitmap level) const
{
    CLogRouter *r = CLogRouter::m_pLogRouter;
    return r && r->IsAnyBodyInterested(level, this);
}

void CTimeKeeper::applyResets()
{
    if (m_ResetFlags & kResetLate) {
        m_LateCount = 0;
        m_SmallestLateLag = CRealTimeSpan(kNoLag);
    }
    if (m_ResetFlags & kResetDrift) {
        m_DriftCount = 0;
        m_SmallestDriftLag = CRealTimeSpan(kNoLag);
    }
    m_ResetFlags = 0;
}

bool CTimeKeeper::SetTimeCode(const CTimeCode &tc, CRealTimeSpan latency)
{
    std::lock_guard<CSimpleLock> hold(m_Lock);
    CLogRouter *router = CLogRouter::m_pLogRouter;
    applyResets();

    if (tc.m_Format != m_Format) {
        if (interested(LOG_ERROR))
            router->Log(this, LOG_ERROR, "SetTimeCode: Wrong timecode format %s, expected %s",
                        CTimeCode::GetFormatText(tc.m_Format).c_str(),
                        CTimeCode::GetFormatText(CTimeCode::EFormat(m_Format)).c_str());
        return false;
    }
    if (m_Format > CTimeCode::eFormat100) {
        CP_CORE_ERRORC("[TimeKeeper] timecode format has no frame rate", -1, "CTimeKeeper::SetTimeCode");
        return false;
    }

    const CRealTime now = CRealTime::GetTheCurrentTime();
    const CRealTime arrival = now - latency;

    if (m_LastArrival.m_Time != 0) {
        if (now < m_LastArrival) {
            const CRealTime before = m_LastArrival;
            m_LastArrival = now;
            m_LastTimeCode = tc;
            m_ReferenceTime = arrival;
            m_ReferenceTimeCode = tc;
            m_ResetFlags = kResetAll;
            if (interested(LOG_ERROR))
                router->Log(this, LOG_ERROR, "SetTimeCode: Computer clock running backwards from %s to %s",
                            before.Format(kTimePattern, false).c_str(), now.Format(kTimePattern, false).c_str());
            return true;
        }
        const CRealTimeSpan gap = now - m_LastArrival;
        if (gap.m_Span < percentOfFrame(m_RevisitThreshold) && !(tc == m_LastTimeCode)) {
            m_LastArrival = now;
            m_LastTimeCode = tc;
            m_ResetFlags |= kResetLate;
            if (interested(LOG_WARNING))
                router->Log(this, LOG_WARNING,
                            "SetTimeCode: Revisit function in %s with timecode %s, might be caused by burst of "
                            "buffered timecodes",
                            gap.Format(kSpanPattern).c_str(), tc.GetAsString().c_str());
            return true;
        }
    }
    m_LastArrival = now;

    const bool follows = tc.m_Format == m_LastTimeCode.m_Format && int64_t(tc.m_Frame) == int64_t(m_LastTimeCode.m_Frame) + 1;
    if (m_ReportDiscontinuities && m_LastTimeCode.m_Format != CTimeCode::eFormatUnknown && tc.m_Frame != 0 &&
        !follows && interested(LOG_ERROR))
        router->Log(this, LOG_ERROR, "SetTimeCode: Non-continuous timecode detected %s -> %s at time %s",
                    m_LastTimeCode.GetAsString().c_str(), tc.GetAsString().c_str(),
                    arrival.Format(kTimePattern, false).c_str());

    const bool initial = m_ReferenceTime.m_Time == 0;
    if (initial || (m_LastTimeCode.m_Format != CTimeCode::eFormatUnknown && tc.m_Frame < m_LastTimeCode.m_Frame)) {
        m_LastTimeCode = tc;
        m_ReferenceTime = arrival;
        m_ReferenceTimeCode = tc;
        m_ResetFlags = kResetAll;
        if (interested(LOG_INFO))
            router->Log(this, LOG_INFO, "SetTimeCode: Setting %s reference timecode %s at time %s",
                        initial ? "initial" : "jump-back", tc.GetAsString().c_str(),
                        arrival.Format(kTimePattern, false).c_str());
        return true;
    }

    m_LastTimeCode = tc;
    const CRealTime predicted =
        m_ReferenceTime + CRealTimeSpan(framesToTime(int64_t(tc.m_Frame) - m_ReferenceTimeCode.m_Frame));

    if (arrival < predicted) {
        m_ReferenceTime = arrival;
        m_ReferenceTimeCode = tc;
        m_ResetFlags = kResetAll;
        if (interested(LOG_INFO))
            router->Log(this, LOG_INFO, "SetTimeCode: Bumping back reference timecode %s at time %s by %s",
                        m_ReferenceTimeCode.GetAsString().c_str(),
                        m_ReferenceTime.Format(kShortTimePattern, false).c_str(),
                        (predicted - arrival).Format(kSpanPattern).c_str());
        return true;
    }

    const CRealTimeSpan lag = arrival - predicted;
    if (lag.m_Span < percentOfFrame(m_LateThreshold)) {
        m_ResetFlags |= kResetLate;
    } else {
        m_LateCount++;
        if (interested(LOG_DEBUG))
            router->Log(this, LOG_DEBUG, "SetTimeCode: Overshoot of %s for timecode %s at time %s, count %d",
                        lag.Format(kSpanPattern).c_str(), tc.GetAsString().c_str(),
                        arrival.Format(kShortTimePattern, false).c_str(), int(m_LateCount));
        if (lag < m_SmallestLateLag || m_SmallestLateLag.m_Span == kNoLag) m_SmallestLateLag = lag;
        if (m_LateCount >= m_LateCountLimit) {
            m_ReferenceTime += m_SmallestLateLag;
            m_ResetFlags = kResetAll;
            if (interested(LOG_WARNING))
                router->Log(this, LOG_WARNING, "SetTimeCode: Bumping overshooted reference time by %s",
                            m_SmallestLateLag.Format(kSpanPattern).c_str());
            return true;
        }
    }

    if (lag < m_SmallestDriftLag || m_SmallestDriftLag.m_Span == kNoLag) m_SmallestDriftLag = lag;
    if (++m_DriftCount >= m_DriftCountLimit) {
        m_ReferenceTime += m_SmallestDriftLag;
        m_ResetFlags = kResetAll;
        if (interested(LOG_INFO))
            router->Log(this, LOG_INFO, "SetTimeCode: Bumping forward reference time by %s",
                        m_SmallestDriftLag.Format(kSpanPattern).c_str());
    }
    return true;
}

CTimeCode CTimeKeeper::GetTimeCode(CRealTimeSpan offset, CRealTimeSpan *elapsed, CRealTime *frameStart)
{
    std::lock_guard<CSimpleLock> hold(m_Lock);
    uint32_t num, den;
    CTimeCode::GetFrameRate(m_ReferenceTimeCode.m_Format, num, den);
    const CRealTime t = CRealTime::GetTheCurrentTime() + offset;
    // Without a reference (or a rate) no frame has passed since it.
    int64_t n = 0;
    if (m_ReferenceTime.m_Time != 0 && num != 0 && den != 0)
        n = int64_t(__int128((t - m_ReferenceTime).m_Span) * num / den / CRealTime::kPerSecond);
    if (elapsed || frameStart) {
        const int64_t since = den && num ? int64_t(__int128(n) * CRealTime::kPerSecond * den / num) : 0;
        const CRealTime start = m_ReferenceTime + CRealTimeSpan(since);
        if (frameStart) *frameStart = start;
        if (elapsed) *elapsed = t - start;
    }
    return CTimeCode(int32_t(int64_t(m_ReferenceTimeCode.m_Frame) + n), m_ReferenceTimeCode.m_Format);
}

CRealTimeSpan CTimeKeeper::GetComputerClockOffset() const
{
    std::lock_guard<const CSimpleLock> hold(m_Lock);
    int32_t days;
    uint8_t h, m, s, f;
    m_ReferenceTimeCode.GetAsDHMSF(days, h, m, s, f);
    _SYSTEMTIME st;
    m_ReferenceTime.GetSystemTime(st, nullptr, false);
    uint32_t num, den;
    CTimeCode::GetFrameRate(m_ReferenceTimeCode.m_Format, num, den);
    const int64_t us = num ? int64_t(f) * den * 1000000 / num : 0;
    st.wHour = h;
    st.wMinute = m;
    st.wSecond = s;
    st.wMilliseconds = uint16_t(us / 1000);
    CRealTime t(st, uint16_t(us % 1000), false);
    if (days != 0) t += CRealTimeSpan(int64_t(days) * CRealTime::kPerDay);
    return t - m_ReferenceTime;
}

void CTimeKeeper::SetDriftCountLimit(uint32_t codes)
{
    std::lock_guard<CSimpleLock> hold(m_Lock);
    m_DriftCountLimit = codes ? codes : 1;
}

void CTimeKeeper::SetReportDiscontinuities(bool on)
{
    std::lock_guard<CSimpleLock> hold(m_Lock);
    m_ReportDiscontinuities = on ? 1 : 0;
}
