/*
 * timebase.cpp -- the time base (see timebase.h).
 */
#include "devices/timebase.h"

#include <cmath>
#include <cstring>

#include "core/memory.h"
#include "core/msgqueue.h"

namespace {

// Steps a position along with the clock and reports it through the owner's hook. Each
// TIMEBASE_IDLE copies position into working, lets move advance it when a run sees a new clock
// frame, tests limits and clamps on working and commits the result with setNew, so limit events
// come before the position event of the same step. TIMEBASE_CONTROL takes the reference readings
// move works from, so a run has to begin there. A position set from outside is reported at the
// next idle, not when it is set.
bool after(const CPT &a, const CPT &b) { return CPT_COMPARE(&a, &b, nullptr) > 0; }
bool same(const CPT &a, const CPT &b) { return CPT_COMPARE(&a, &b, nullptr) == 0; }

void tell(TIMEBASE *tb, int32_t event, CPT *t)
{
    if (tb->hook) tb->hook(tb, event, t, 0, tb->refcon);
}

// The clock, offered to the hook first.
CPT readClock(TIMEBASE *tb)
{
    CPT now{};
    CPT_GET(&now);
    tell(tb, TIMEBASE_EV_CLOCK, &now);
    return now;
}

// Frames from a to b (b the later).
uint32_t framesBetween(const CPT &a, const CPT &b)
{
    // Equal readings return before d is used, so it needs no starting value.
    CPD d;
    if (!CPT_COMPARE(&b, &a, &d)) return 0;
    return CPD_TO_FRAMES(&d);
}

CPT moved(CPT from, uint64_t frames, bool back)
{
    // A move that would leave the representable days is held at one day
    // past either clamp: the clamps take it from there.
    constexpr uint64_t kMax = 3u * 24 * 3600 * 100;
    // The cap is applied to the 64-bit count before it is narrowed, so a large count cannot wrap
    // into a short move.
    const uint32_t n = uint32_t(frames > kMax ? kMax : frames);
    if (back) CPT_SUB_FRAMES(&from, n);
    else CPT_ADD_FRAMES(&from, n);
    return from;
}

// _TIMEBASE_SET_NEW.
void setNew(TIMEBASE *tb, const CPT &p)
{
    tb->position = p;
    if (same(p, tb->lastReported)) return;
    tb->lastReported = p;
    tell(tb, TIMEBASE_EV_POSITION, &tb->lastReported);
}

void move(TIMEBASE *tb, const CPT &now)
{
    const float r = tb->rate;
    const float mag = std::fabs(r);
    const bool back = r < 0;
    if (mag >= 1.0f) {
        const uint32_t frames = framesBetween(tb->clockAtStart, now);
        uint64_t n = frames;
        // The total since the start is scaled and truncated once, so rounding does not build up:
        // at rate 2 the factor is about 2420.57, giving 2420 frames after one clock frame and 4841
        // after two.
        if (mag != 1.0f) n = uint64_t(std::trunc(double(frames) * 3.0 * mag * std::exp(3.0 * mag)));
        tb->working = moved(tb->positionAtStart, n, back);
    } else {
        tb->slow += framesBetween(tb->lastClock, now);
        // The rate is an f32: 0.1 is a little more than a tenth, and its
        // limit of 15 frames must not become 14.99.
        constexpr double kSlack = 1e-4;
        const double limit = double(TIMEBASE_SLOW_FRAMES) - 100.0 * double(mag);
        // At rate 0.1 the limit is 15: a sum of 15 stays, 16 moves one frame. Above 0.25 the limit
        // is negative, so each call moves a frame. Any excess in the sum is dropped, not carried
        // over.
        if (double(tb->slow) > limit + kSlack) {
            tb->slow = 0;
            tb->working = moved(tb->working, 1, back);
        }
    }
    tb->lastClock = now;
}

}  // namespace

TIMEBASE *TIMEBASE_NEW(uint32_t kind, TIMEBASE_HOOK hook, uintptr_t refcon)
{
    auto *tb = static_cast<TIMEBASE *>(MEM_NEW_PTR(sizeof(TIMEBASE), MEM_F_ALLOC | MEM_F_CLEAR));
    if (!tb) {
        CP_CORE_ERRORC("[TIMEBASE] No memory for a time base", -108, "TIMEBASE_NEW");
        return nullptr;
    }
    tb->kind = kind;
    tb->hook = hook;
    tb->refcon = refcon;
    tb->rate = 1.0f;
    if (kind == TIMEBASE_KIND_DAY) {
        CPT start{};
        start.day = TIMEBASE_DAY;
        tb->startLimit = tb->lowClamp = tb->position = tb->working = tb->lastReported = start;
        CPT end = start;
        end.day++;
        // The first frame of the next day less one is the last frame of this day.
        CPT_SUB_FRAMES(&end, 1);
        tb->endLimit = tb->highClamp = end;
        CPT_ADD_FRAMES(&tb->highClamp, TIMEBASE_RUN_OUT);
    }
    return tb;
}

void TIMEBASE_KILL(TIMEBASE **tb)
{
    if (tb && *tb) MEM_DISPOSE_PTR(tb);
}

int32_t TIMEBASE_SET_PROPERTY(TIMEBASE *tb, int32_t property, const void *value)
{
    if (!tb || !value) return 0;
    switch (property) {
    case TIMEBASE_PROP_POSITION: {
        CPT p;
        memcpy(&p, value, sizeof p);
        p.day = tb->startLimit.day;
        tb->position = p;
        return 1;
    }
    case TIMEBASE_PROP_RATE: memcpy(&tb->rate, value, sizeof tb->rate); return 1;
    default: return 0;
    }
}

int32_t TIMEBASE_CONTROL(TIMEBASE *tb, int32_t action)
{
    if (!tb) return 0;
    switch (action) {
    case TIMEBASE_STOP: tb->running = 0; return 1;
    case TIMEBASE_START: {
        const CPT now = readClock(tb);
        // Both references take the same reading, so an idle within this clock frame moves nothing.
        tb->clockAtStart = tb->lastClock = now;
        tb->positionAtStart = tb->position;
        tb->slow = 0;
        tb->running = 1;
        return 1;
    }
    case TIMEBASE_TO_START: tb->running = 0; tb->position = tb->startLimit; return 1;
    case TIMEBASE_TO_END: tb->running = 0; tb->position = tb->endLimit; return 1;
    default: return 0;
    }
}

void TIMEBASE_IDLE(TIMEBASE *tb)
{
    if (!tb) return;
    // 1-2.
    tb->working = tb->position;
    if (tb->running) {
        const CPT now = readClock(tb);
        // Needed at slow rates: at 0.5 the limit is -25, so even a sum of 0 would move the
        // position on each idle within one clock frame.
        if (CPT_COMPARE(&now, &tb->lastClock, nullptr) != 0) move(tb, now);
    }
    // 3.
    if (after(tb->working, tb->endLimit)) {
        if (!tb->endReported) {
            tb->endReported = 1;
            tell(tb, TIMEBASE_EV_END, &tb->working);
        }
    } else {
        tb->endReported = 0;
    }
    if (after(tb->startLimit, tb->working)) {
        if (!tb->startReported) {
            tb->startReported = 1;
            tell(tb, TIMEBASE_EV_START, &tb->working);
        }
    } else {
        tb->startReported = 0;
    }
    // 4.
    if (after(tb->working, tb->highClamp)) {
        tb->working = tb->highClamp;
        tb->running = 0;
        // With the day preset step 3 has already reported the end, since the high clamp lies
        // beyond it; this serves a clamp that is reached before the end limit.
        if (!tb->endReported) {
            tb->endReported = 1;
            tell(tb, TIMEBASE_EV_END, &tb->working);
        }
    } else if (after(tb->lowClamp, tb->working)) {
        tb->working = tb->lowClamp;
        tb->running = 0;
        if (!tb->startReported) {
            tb->startReported = 1;
            tell(tb, TIMEBASE_EV_START, &tb->working);
        }
    }
    // 5.
    setNew(tb, tb->working);
}
