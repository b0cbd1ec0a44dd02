// The clock's monitor window on the headless screen: made and killed with
// a clock of flag 0x02, its idle shows the clock, and its lamps go out on
// time (ticks and the wall clock pinned).
#include <gtest/gtest.h>

#include <string>

#include "controls/textfield.h"
#include "core/codes.h"
#include "devices/rtc.h"
#include "gui/element.h"
#include "gui/elemvalue.h"
#include "platform/ticks.h"
#include "platform/wallclock.h"
#include "support/appgui.h"
#include "support/support.h"
#include "ui/devices/rtcmon.h"
#include "ui/devices/uidevices.h"

namespace {
// 2026-12-29 10:00:00 UTC, read as local time with no offset.
constexpr int64_t kMonitorTen = 1798538400;

// Checks the clock's monitor window by calling its hook directly with pinned time. The fixture
// makes a clock whose only flag asks for the monitor and takes the window from it. Tests then set
// fields of the clock, send an idle and read the texts and lamps, as the window takes up changes
// on its idle; moving the ticks by hand shows when a lamp goes out.
struct RtcMonitor : ::testing::Test {
    void SetUp() override
    {
        ASSERT_EQ(TEST_APP_GUI_UP(), 1);
        KELD_UI_DEVICES_REGISTER();
        // The assignment inside the call keeps the member equal to the pinned ticks, so tests can
        // step on from it.
        PLAT_TICKS_FIX(1, ticks = 1000);
        PLAT_WALLCLOCK_FIX(1, kMonitorTen, 0, 0);
        uint8_t stored[RTC_SETTINGS_SIZE];
        RTC_INIT_PREFS(stored);
        RTC_SETTINGS s;
        RTC_SETTINGS_FROM_STORED(stored, &s);
        s.flags = RTC_F_MONITOR;
        RTC_SETTINGS_TO_STORED(&s, stored);
        clock = RTC_NEW(stored);
        ASSERT_NE(clock, nullptr);
        // The window belongs to the clock, and w dangles once RTC_KILL has run.
        w = static_cast<CPWIND *>(clock->monitor);
        ASSERT_NE(w, nullptr);
    }
    void TearDown() override
    {
        RTC_KILL(&clock);
        PLAT_TICKS_FIX(0, 0);
        PLAT_WALLCLOCK_FIX(0, 0, 0, 0);
        TEST_FILED_MESSAGES();
        TEST_APP_GUI_DOWN();
    }
    std::string text(uint16_t index)
    {
        uint8_t t[256] = {0};
        N_TN_GETTEXT(N_TN_OF(CP_ELEMENT_FIND_BY_INDEX(w->elements, index)), t);
        return std::string(reinterpret_cast<const char *>(t + 1), t[0]);
    }
    void idle() { _RTC_MONITOR(w, CP_WM_IDLE, 0, 0, nullptr, 0, clock); }
    // Digits in the order sync, lost, offset changed: "110" means only the offset lamp is out.
    std::string lamps()
    {
        return std::to_string(CP_ELEMENT_GETVAL(w, RTC_MON_SYNC)) + std::to_string(CP_ELEMENT_GETVAL(w, RTC_MON_LOST)) +
               std::to_string(CP_ELEMENT_GETVAL(w, RTC_MON_CHANGED));
    }
    RTC_CLOCK *clock = nullptr;
    CPWIND *w = nullptr;
    uint32_t ticks = 0;
};
}  // namespace

TEST_F(RtcMonitor, IdleShowsTheClockAndTheLampsGoOutOnTime)
{
    idle();
    EXPECT_EQ(text(RTC_MON_STAMP).substr(0, 11), "10:00:00:00");
    EXPECT_EQ(lamps(), "000");
    clock->synchronised = 1;
    clock->lost = 1;
    clock->offsetChanged = 1;
    clock->offsetUs = 1234;
    clock->turnaroundUs = 321;
    idle();
    EXPECT_EQ(lamps(), "111");
    EXPECT_EQ(text(RTC_MON_OFFSET), "1234");
    EXPECT_EQ(text(RTC_MON_TURNAROUND), "321");
    EXPECT_EQ(clock->lost, 0) << "the lamp took it";
    // 60 ticks are a second. The lamps were lit at 1000, so at 1060 the offset lamp is out, and at
    // 1180, 3 s on, the lost lamp too.
    PLAT_TICKS_FIX(1, ticks += 60);
    idle();
    EXPECT_EQ(lamps(), "110") << "the offset lamp is lit for 1 s";
    PLAT_TICKS_FIX(1, ticks += 120);
    idle();
    EXPECT_EQ(lamps(), "100") << "the lost lamp for 3 s";

    clock->lost = 1;
    idle();
    EXPECT_EQ(lamps(), "110");
    CP_WIND_HIT_ELEMENT(w, RTC_MON_LOST);
    idle();
    EXPECT_EQ(lamps(), "100") << "a click puts the lost lamp out";
    // No idle follows this click: the sync lamp must be right straight after it.
    CP_WIND_HIT_ELEMENT(w, RTC_MON_SYNC);
    EXPECT_EQ(lamps(), "100") << "the lamps show the clock, not the clicks";
}

TEST_F(RtcMonitor, ClosingHidesAndTheClockKillsIt)
{
    _RTC_MONITOR(w, CP_WM_CLOSE, 0, 0, nullptr, 0, clock);
    EXPECT_TRUE(CP_WIND_EXISTS(w));
    RTC_KILL(&clock);
    EXPECT_FALSE(CP_WIND_EXISTS(w));
}
