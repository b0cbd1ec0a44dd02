/*
 * cpt.cpp -- CPT time stamps, CPD durations and the clock.
 *
 * Frame arithmetic follows the current time-code format. Formats whose
 * frames per day are whole (all but the two real rates) count in exact
 * integers; the real rates count in double precision over the table's
 * binary32 rates and truncate each product, so a count never drifts off the
 * frame grid however many days it spans.
 */
#include "core/cpt.h"

#include "core/async.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/async.h"
#include "core/message.h"
#include "core/shell.h"
#include "platform/ticks.h"
#include "platform/wallclock.h"

namespace {
constexpr int64_t kSecondsPerDay = 86400;
constexpr int64_t kUnixTo1904 = 2082844800;  // seconds from 1904-01-01 to 1970-01-01

const SMPTE_FORMAT &current(void) { return SMPTE_GETIT()[SMPTE_GET_FORMAT()]; }

// Frames per day as a whole number, or 0 for a real rate.
uint32_t wholePerDay(const SMPTE_FORMAT &r)
{
    return r.perDay == std::floor(r.perDay) ? uint32_t(r.perDay) : 0;
}

// Frame labels per second: 30 for both 29.97 formats, 60 for 59.94.
uint32_t labelsPerSecond(const SMPTE_FORMAT &r) { return uint32_t(std::ceil(r.perSecond)); }

int32_t dayDelta(int32_t day, int64_t delta) { return int32_t(uint32_t(int64_t(day) + delta)); }
}  // namespace

/* ---- clock -------------------------------------------------------------- */

uint32_t CPT_RTC_GET(CPT *out)
{
    int64_t sec;
    int32_t usec;
    if (!PLAT_TIME_OF_DAY(&sec, &usec)) {
        CP_CORE_ERRORC("Clock not readable", -1, "CPT_RTC_GET");
        return 0;
    }
    // Seconds and microseconds come from one reading, so the frame belongs
    // to the second it is stored with. 64-bit: no wrap in 2040.
    const int64_t local = sec + PLAT_GMT_OFFSET(sec) + kUnixTo1904;
    int64_t day = local / kSecondsPerDay, rest = local % kSecondsPerDay;
    if (rest < 0) {
        rest += kSecondsPerDay;
        day--;
    }
    const SMPTE_FORMAT &r = current();
    const uint32_t last = labelsPerSecond(r) - 1;
    const uint32_t frame = uint32_t(std::floor(double(usec) * double(r.perSecond) / 1e6));
    out->day = int32_t(day + CPT_DAY_1904);
    out->hours = uint8_t(rest / 3600);
    out->minutes = uint8_t(rest / 60 % 60);
    out->seconds = uint8_t(rest % 60);
    out->frames = uint8_t(frame < last ? frame : last);
    return uint32_t(usec);
}

CPT *CPT_GET(CPT *out)
{
    CPT now{};
    CP_ASYNC_CLOCK_TIME2(&now, 0);   // the installed clock source, else CPT_RTC_GET
    ap.curTime = now;
    if (out) *out = now;
    return &ap.curTime;
}

CPT *CPT_GET_LAST(CPT *out)
{
    if (out) *out = ap.curTime;
    return &ap.curTime;
}

uint32_t CP_DATE_GET_MSEC(void)
{
    int64_t sec;
    int32_t usec;
    if (PLAT_TIME_OF_DAY(&sec, &usec)) return uint32_t(uint64_t(sec) * 1000 + uint64_t(usec / 1000));
    return PLAT_TICKS() * 16;
}

/* ---- Mac seconds ---------------------------------------------------------- */

int32_t APPLE2CPT(uint32_t seconds, CPT *out)
{
    const uint32_t rest = seconds % 86400;
    out->day = int32_t(seconds / 86400) + CPT_DAY_1904;
    out->hours = uint8_t(rest / 3600);
    out->minutes = uint8_t(rest / 60 % 60);
    out->seconds = uint8_t(rest % 60);
    out->frames = 0;
    return 1;
}

int32_t CPT2APPLE(const CPT *t, uint32_t *out)
{
    if (t->day < CPT_DAY_1904) {
        *out = 0;
        return 0;
    }
    if (t->day > CPT_DAY_LAST_MAC) {
        *out = 0xFFFFFFFFu;
        return 0;
    }
    *out = uint32_t(uint64_t(t->day - CPT_DAY_1904) * 86400 + uint32_t(t->hours) * 3600 + uint32_t(t->minutes) * 60 +
                    t->seconds);
    return 1;
}

uint32_t DT_CPT_TO_SYS(const CPT *t)
{
    uint32_t s;
    CPT2APPLE(t, &s);
    return s;
}

void DT_SYS_TO_CPT(CPT *out, uint32_t seconds) { APPLE2CPT(seconds, out); }

uint32_t DT_GDN_TO_MAC(int32_t day)
{
    const CPT midnight{0, 0, 0, 0, day};
    return DT_CPT_TO_SYS(&midnight);
}

/* ---- arithmetic ------------------------------------------------------------ */

void CPT_ADD_SECONDS(CPT *t, uint32_t n)
{
    if (!t || !n) return;
    const uint64_t s = uint64_t(t->seconds) + n;
    t->seconds = uint8_t(s % 60);
    if (s < 60) return;
    const uint64_t m = t->minutes + s / 60;
    t->minutes = uint8_t(m % 60);
    if (m < 60) return;
    const uint64_t h = t->hours + m / 60;
    t->hours = uint8_t(h % 24);
    if (h < 24) return;
    t->day = dayDelta(t->day, int64_t(h / 24));
}

void CPD_MAKE_FROM_FRAMES(CPD *d, uint32_t n)
{
    const SMPTE_FORMAT &r = current();
    uint32_t days, rest;
    if (const uint32_t perDay = wholePerDay(r)) {
        days = n / perDay;
        rest = n % perDay;
    } else {
        const double q = std::trunc(double(n) / double(r.perDay));
        days = uint32_t(q);
        rest = uint32_t(std::fma(-double(r.perDay), q, double(n)));
    }
    d->frameCount = n;
    d->days = uint16_t(days);
    CPD_SET_TC(d, SMPTE_FROM_WORD(SMPTE_FRAMES2TIME(rest)));
}

uint32_t CPD_TO_FRAMES(const CPD *d)
{
    if (!d) return 0;
    const SMPTE_FORMAT &r = current();
    const SMPTERec tc = CPD_TC(d);
    const uint32_t t = SMPTE_TIME2FRAMES(&tc);
    if (const uint32_t perDay = wholePerDay(r)) return uint32_t(uint64_t(d->days) * perDay + t);
    return uint32_t(uint64_t(std::fma(double(d->days), double(r.perDay), double(t))));
}

uint64_t CPD_TO_CPUInt64(const CPD *d)
{
    if (!d) return 0;
    const SMPTE_FORMAT &r = current();
    // Each product is exact in double for whole rates and truncated for the
    // real ones; hours and minutes count labels (no drop-frame correction).
    auto term = [](uint32_t v, float per) { return uint64_t(std::trunc(double(v) * double(per))); };
    return d->frames + term(d->seconds, r.perSecond) + term(d->minutes, r.perMinute) + term(d->hours, r.perHour) +
           term(d->days, r.perDay);
}

// t moved by the duration d, forwards (sign 1) or back (-1); a time of
// day that wraps past midnight counts one day more.
static uint32_t moveByDuration(CPT *t, CPD *d, int32_t sign)
{
    SMPTERec tc = CPT_TC(t);
    const uint32_t before = SMPTE_TIME2FRAMES(&tc);
    const SMPTERec dtc = CPD_TC(d);
    const uint32_t f = SMPTE_TIME2FRAMES(&dtc);
    d->frameCount = f;
    SMPTE_TIMEADD(&tc, sign * int32_t(f));
    CPT_SET_TC(t, tc);
    const uint32_t after = SMPTE_TIME2FRAMES(&tc);
    int64_t days = d->days;
    if (sign > 0 ? before > after : before < after) days++;
    t->day = dayDelta(t->day, sign * days);
    return after;
}

uint32_t CPT_ADD_DURATION(CPT *t, CPD *d) { return moveByDuration(t, d, 1); }

uint32_t CPT_SUB_DURATION(CPT *t, CPD *d) { return moveByDuration(t, d, -1); }

uint32_t CPT_ADD_FRAMES(CPT *t, uint32_t frames)
{
    if (!t) return 0;
    if (!frames) {
        const SMPTERec tc = CPT_TC(t);
        return SMPTE_TIME2FRAMES(&tc);
    }
    CPD d;
    CPD_MAKE_FROM_FRAMES(&d, frames);
    return CPT_ADD_DURATION(t, &d);
}

uint32_t CPT_SUB_FRAMES(CPT *t, uint32_t frames)
{
    if (!t) return 0;
    CPD d;
    CPD_MAKE_FROM_FRAMES(&d, frames);
    return CPT_SUB_DURATION(t, &d);
}

/* ---- comparison ------------------------------------------------------------ */

static bool sameStamp(const CPT *a, const CPT *b)
{
    return a->day == b->day && a->hours == b->hours && a->minutes == b->minutes && a->seconds == b->seconds &&
           a->frames == b->frames;
}

int32_t CPT_AFTER(const CPT *a, const CPT *b)
{
    if (a->day != b->day) return a->day > b->day;
    const uint32_t wa = (uint32_t(a->hours) << 24) | (uint32_t(a->minutes) << 16) | (uint32_t(a->seconds) << 8) | a->frames;
    const uint32_t wb = (uint32_t(b->hours) << 24) | (uint32_t(b->minutes) << 16) | (uint32_t(b->seconds) << 8) | b->frames;
    return wa >= wb;
}

int32_t CPT_COMPARE(const CPT *a, const CPT *b, CPD *d)
{
    if (d) std::memset(d, 0, sizeof *d);
    if (sameStamp(a, b)) return 0;
    if (!d) return CPT_AFTER(b, a) ? -1 : 1;

    const SMPTE_FORMAT &r = current();
    const SMPTERec ta = CPT_TC(a), tb = CPT_TC(b);
    const uint32_t fa = SMPTE_TIME2FRAMES(&ta), fb = SMPTE_TIME2FRAMES(&tb);
    // Distance from the earlier time of day `lo` on an earlier day to `hi`.
    auto across = [&r](uint32_t hi, uint32_t lo) {
        if (const uint32_t perDay = wholePerDay(r)) return uint32_t(uint64_t(hi) + perDay - lo);
        return uint32_t(uint64_t(std::trunc(double(hi) + double(r.perDay) - double(lo))));
    };
    int32_t result;
    uint32_t dist;
    int64_t days;
    if (a->day != b->day) {
        const bool aLater = a->day > b->day;
        const CPT *hi = aLater ? a : b, *lo = aLater ? b : a;
        const uint32_t fh = aLater ? fa : fb, fl = aLater ? fb : fa;
        days = int64_t(hi->day) - lo->day;
        if (fh < fl) {
            dist = across(fh, fl);
            days--;
        } else {
            dist = fh - fl;
        }
        result = aLater ? 1 : -1;
    } else {
        dist = fa > fb ? fa - fb : fb - fa;
        days = 0;
        result = fa > fb ? 1 : -1;
    }
    d->days = uint16_t(days);
    d->frameCount = dist;
    CPD_SET_TC(d, SMPTE_FROM_WORD(SMPTE_FRAMES2TIME(dist)));
    return result;
}

int32_t CPT_INTERSECT(const CPT *s1, const CPT *e1, const CPT *s2, const CPT *e2, CPT *o1, CPT *o2)
{
    if (o1) *o1 = CPT{};
    if (o2) *o2 = CPT{};
    if (CPT_AFTER(s1, s2)) return CPT_COMPARE(e2, s1, nullptr) < 0 ? 0 : 1;
    return CPT_COMPARE(e1, s2, nullptr) < 0 ? 0 : 1;
}

int32_t CPD_COMPARE(const CPD *a, const CPD *b)
{
    if (a->days != b->days) return a->days > b->days ? 1 : -1;
    if (a->frames == b->frames && a->seconds == b->seconds && a->minutes == b->minutes && a->hours == b->hours)
        return 0;
    const SMPTERec ta = CPD_TC(a), tb = CPD_TC(b);
    return SMPTE_TIME2FRAMES(&ta) <= SMPTE_TIME2FRAMES(&tb) ? -1 : 1;
}

/* ---- byte order ---------------------------------------------------------- */

int32_t CPT_SWIXEL(CPT *t)
{
    t->day = int32_t(__builtin_bswap32(uint32_t(t->day)));
    return t->day;
}

void CPD_SWIXEL(CPD *d)
{
    d->days = __builtin_bswap16(d->days);
    d->frameCount = __builtin_bswap32(d->frameCount);
}
