/*
 * timekeeper.h -- CTimeKeeper: the running time code from the computer
 * clock.
 *
 * The keeper holds a reference pair (a time code and the computer-clock
 * time at which it was valid) and answers the time code at any moment
 * from the format's exact rate. Received codes are fed in with their
 * latency; the reference follows the earliest arrivals:
 *  - the first code, a code below the last one (jump back) and a computer
 *    clock running backwards replace the reference;
 *  - a code that arrives sooner than the reference predicts moves it back
 *    to that arrival at once;
 *  - ten codes in a row at least a frame late move it forward by the
 *    smallest of their lags;
 *  - otherwise every 500 codes move it forward by the smallest lag seen.
 * Two different codes less than 10 % of a frame apart are a burst of
 * buffered codes: the second is noted but does not move the reference.
 *
 * Notices go to the log router under the caller name "Time Keeper".
 * Threading: every operation holds the keeper's lock from start to end.
 */
#pragma once
#include <cstdint>

#include "core/locks.h"
#include "core/logrouter.h"
#include "core/timecode.h"

class CTimeKeeper {
public:
    explicit CTimeKeeper(CTimeCode::EFormat format);
    virtual ~CTimeKeeper();
    CTimeKeeper(const CTimeKeeper &) = delete;
    CTimeKeeper &operator=(const CTimeKeeper &) = delete;

    // Feeds a received code and how long ago it was valid; false when its
    // format is not the keeper's.
    bool SetTimeCode(const CTimeCode &tc, CRealTimeSpan latency);
    // The code valid at now + offset; optionally the time since that frame
    // began and the computer-clock time at which it began.
    CTimeCode GetTimeCode(CRealTimeSpan offset, CRealTimeSpan *elapsed = nullptr,
                          CRealTime *frameStart = nullptr);
    // How far the time code, read as a local time of day, runs ahead of
    // the computer clock.
    CRealTimeSpan GetComputerClockOffset() const;
    // How many codes move the reference forward by their smallest lag
    // (default 500; 0 counts as 1), and whether a code that does not
    // follow the last one is logged (default on).
    void SetDriftCountLimit(uint32_t codes);
    void SetReportDiscontinuities(bool on);

private:
    enum : uint16_t { kResetLate = 1, kResetDrift = 2, kResetAll = 255 };

    int64_t percentOfFrame(uint32_t percent) const;
    int64_t framesToTime(int64_t frames) const;
    bool interested(ELogBitmap level) const;
    void applyResets();

    uint32_t m_Format;
    CRealTime m_ReferenceTime;
    CTimeCode m_ReferenceTimeCode;
    CRealTime m_LastArrival;
    CTimeCode m_LastTimeCode;
    uint32_t m_LateCount = 0;
    CRealTimeSpan m_SmallestLateLag;
    uint32_t m_DriftCount = 0;
    CRealTimeSpan m_SmallestDriftLag;
    uint16_t m_ResetFlags = 0;
    uint32_t m_RevisitThreshold = 10;  // percent of a frame
    uint32_t m_LateThreshold = 100;    // percent of a frame
    uint32_t m_LateCountLimit = 10;
    uint32_t m_DriftCountLimit = 500;
    uint32_t m_ReportDiscontinuities = 1;
    CSimpleLock m_Lock{true, 4000};
};
