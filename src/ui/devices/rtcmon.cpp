/*
 * rtcmon.cpp -- the monitor window of the house clock.
 */
#include "ui/devices/rtcmon.h"

#include <cstdio>
#include <cstring>

#include "controls/textfield.h"
#include "core/codes.h"
#include "core/timers.h"
#include "devices/rtc.h"
#include "gui/element.h"
#include "gui/elemvalue.h"

namespace {
const uint8_t kTitle[] = "\x0F" "Real-Time-Clock";
constexpr uint32_t kOffsetLampSeconds = 1, kLostLampSeconds = 3;

struct Field {
    uint16_t element;
    const uint8_t *label;   // length-prefixed, null for none
};
const Field kFields[] = {
    {RTC_MON_STAMP, nullptr},
    {RTC_MON_OFFSET, reinterpret_cast<const uint8_t *>("\x06" "Offset")},
    {RTC_MON_USEC, nullptr},
    {RTC_MON_IDLES, reinterpret_cast<const uint8_t *>("\x0A" "Idle's p/s")},
    {RTC_MON_TURNAROUND, reinterpret_cast<const uint8_t *>("\x0D" "Rem. Response")},
    {RTC_MON_INTERVAL, reinterpret_cast<const uint8_t *>("\x10" "TC Read Interval")},
};

void show(CPWIND *w, uint16_t element, const char *text)
{
    N_TN *tn = N_TN_OF(CP_ELEMENT_FIND_BY_INDEX(w->elements, element));
    if (!tn) return;
    uint8_t p[256];
    const size_t n = strnlen(text, 255);
    p[0] = uint8_t(n);
    memcpy(p + 1, text, n);
    N_TN_SETTEXT(tn, p);
}

void showNumber(CPWIND *w, uint16_t element, uint32_t value)
{
    char b[16];
    snprintf(b, sizeof b, "%u", value);
    show(w, element, b);
}

bool lit(uint32_t until) { return until && !TIMEOUT_IS_EXPIRED(until); }

void idle(CPWIND *w, RTC_CLOCK *c)
{
    CPT t{};
    const uint32_t usec = RTC_GET_TIME(c, &t);
    char stamp[48];
    snprintf(stamp, sizeof stamp, "%02u:%02u:%02u:%02u  day %d", t.hours, t.minutes, t.seconds, t.frames, t.day);
    show(w, RTC_MON_STAMP, stamp);
    showNumber(w, RTC_MON_OFFSET, c->offsetUs);
    if (usec != c->shownUsec) {
        c->shownUsec = usec;
        showNumber(w, RTC_MON_USEC, usec);
    }
    if (c->offsetChanged) {
        c->offsetLampBy = TIMEOUT_MARK(0, kOffsetLampSeconds);
        c->offsetChanged = 0;
    }
    if (c->lost) {
        c->lostLampBy = TIMEOUT_MARK(0, kLostLampSeconds);
        c->lost = 0;
    }
    CP_ELEMENT_SETVAL(w, RTC_MON_SYNC, c->synchronised ? 1 : 0);
    CP_ELEMENT_SETVAL(w, RTC_MON_CHANGED, lit(c->offsetLampBy) ? 1 : 0);
    CP_ELEMENT_SETVAL(w, RTC_MON_LOST, lit(c->lostLampBy) ? 1 : 0);
    showNumber(w, RTC_MON_IDLES, c->idlesPerSecond);
    showNumber(w, RTC_MON_TURNAROUND, c->turnaroundUs);
    showNumber(w, RTC_MON_INTERVAL, c->readIntervalUs);
}
}  // namespace

void *RTC_MONITOR_OPEN(RTC_CLOCK *clock)
{
    if (!clock) return nullptr;
    CPWIND *w = CP_WIND_NEW_EXT(RTC_MONITOR_DLOG, RTC_MONITOR_KIND, _RTC_MONITOR, clock, 0, nullptr, RTC_MONITOR_CLASS);
    if (!w) return nullptr;
    CP_WIND_SET_PROPERTY(w, CP_WIND_P_TITLE, 0, const_cast<uint8_t *>(kTitle));
    CP_WIND_SHOW_PREFERED(w);
    return w;
}

void RTC_MONITOR_KILL(void *window)
{
    if (window && CP_WIND_EXISTS(window)) CP_WIND_KILL(static_cast<CPWIND *>(window));
}

uint32_t _RTC_MONITOR(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e, uintptr_t b, void *user)
{
    auto *c = static_cast<RTC_CLOCK *>(user);
    switch (msg) {
    case CP_WM_INIT:
        for (const Field &f : kFields)
            N_TN_INIT(nullptr, w, f.element, f.label, f.element == RTC_MON_STAMP ? N_TN_K_TEXT : N_TN_K_INT,
                      N_TN_O_SINGLE | N_TN_O_NOARROWS, nullptr, nullptr, 0, 0, 4294967295.0);
        break;
    case CP_WM_IDLE:
        if (c) idle(w, c);
        break;
    case CP_WM_HIT:
        if (index == RTC_MON_LOST && c) {
            c->lost = 0;
            c->lostLampBy = 0;
            CP_ELEMENT_SETVAL(w, RTC_MON_LOST, 0);
        }
        // The lamps show the clock, not the clicks.
        if (index == RTC_MON_SYNC || index == RTC_MON_LOST || index == RTC_MON_CHANGED || index == 7) return 1;
        break;
    case CP_WM_CLOSE:
        CP_WIND_HIDE(w);   // the clock keeps it until it goes
        return 1;
    case CP_WM_KILLBEGIN:
        if (c && c->monitor == w) c->monitor = nullptr;
        break;
    default: break;
    }
    return CP_WIND_STD_EVENT(w, msg, a, index, e, b);
}
