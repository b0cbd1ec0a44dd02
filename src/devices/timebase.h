/*
 * timebase.h -- TIMEBASE_: a time position (a CPT) moved along with the
 * clock at a chosen rate, held between limits and reported to its owner.
 * It is stepped from the owner's idle; there is no thread.
 *
 * Kind 1 presets the limits: the start limit, the low clamp and the first
 * position are day 100, 00:00:00:00; the end limit is the last frame of
 * day 100; the high clamp is the end limit plus 250 frames of run-out.
 *
 * Movement: started (TIMEBASE_CONTROL 2), each step that reads a new clock
 * frame sets the position from where it stood at the start and the clock
 * frames since then: rate 1 forward, -1 backward, any other rate of at
 * least 1 in magnitude 3|r| e^(3|r|) frames per clock frame (truncated).
 * Below 1 in magnitude (rate 0 included) it moves one frame at a time: the
 * clock frames elapsed since the last reading add up, and each time the
 * sum passes 25 - 100 |rate| the position moves one frame from where it
 * stands (backwards for a negative rate) and the sum starts again.
 *
 * Hook: hook(time base, event, address of a CPT, 0, refcon):
 *   1 a new position (the last reported one), 2 the start limit passed
 *   backwards, 3 the end limit passed, 4 a clock reading (the hook may
 *   change it before it is used).
 * Passing a limit is reported once until the position is back inside it.
 * Reaching a clamp holds the position there and stops the run.
 *
 * Threading: main thread only.
 */
#pragma once
#include <cstdint>

#include "core/cpt.h"

struct TIMEBASE;
typedef void (*TIMEBASE_HOOK)(TIMEBASE *tb, int32_t event, CPT *position, int32_t zero, uintptr_t refcon);

enum : uint32_t {
    TIMEBASE_KIND_DAY = 1,
};
enum : int32_t {
    TIMEBASE_EV_POSITION = 1,
    TIMEBASE_EV_START = 2,
    TIMEBASE_EV_END = 3,
    TIMEBASE_EV_CLOCK = 4,
};
// Properties of TIMEBASE_SET_PROPERTY.
enum : int32_t {
    TIMEBASE_PROP_POSITION = 3,   // a CPT: its time of day on the start limit's day
    TIMEBASE_PROP_RATE = 6,       // an f32
};
// Actions of TIMEBASE_CONTROL.
enum : int32_t {
    TIMEBASE_STOP = 1,
    TIMEBASE_START = 2,
    TIMEBASE_TO_START = 3,
    TIMEBASE_TO_END = 4,
};

constexpr int32_t TIMEBASE_DAY = 100;
constexpr uint32_t TIMEBASE_RUN_OUT = 250;    // frames past the end limit
constexpr uint32_t TIMEBASE_SLOW_FRAMES = 25; // the slow accumulator's limit at rate 0

struct TIMEBASE {
    uint32_t kind;
    CPT startLimit, endLimit;
    CPT lowClamp, highClamp;
    CPT working, position;
    CPT clockAtStart;
    CPT lastReported;
    CPT positionAtStart;
    CPT lastClock;
    TIMEBASE_HOOK hook;
    uintptr_t refcon;
    uint8_t running, startReported, endReported;
    float rate;
    uint32_t slow;   // clock frames gathered below rate 1
};

// Null when memory is short (said).
TIMEBASE *TIMEBASE_NEW(uint32_t kind, TIMEBASE_HOOK hook, uintptr_t refcon);
void TIMEBASE_KILL(TIMEBASE **tb);
// 1 set; 0 for another property, a null time base or value.
int32_t TIMEBASE_SET_PROPERTY(TIMEBASE *tb, int32_t property, const void *value);
// 1 done; 0 for another action or a null time base.
int32_t TIMEBASE_CONTROL(TIMEBASE *tb, int32_t action);
void TIMEBASE_IDLE(TIMEBASE *tb);
