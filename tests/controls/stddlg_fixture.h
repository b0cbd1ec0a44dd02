/*
 * stddlg_fixture.h -- the standard dialogs' and editors' tests: the whole
 * GUI started headless with the application's look in the project's
 * fonts, a fixed wall clock that tests step, and a core hook that plays
 * the user on each idle pass of a dialog's loop (gUser, one step a pass).
 */
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "keld_paths.h"
#include "controls/controls.h"
#include "controls/fieldvalue.h"
#include "core/apbe.h"
#include "core/calendar.h"
#include "core/core.h"
#include "core/desktop.h"
#include "core/memory.h"
#include "core/resources.h"
#include "core/shell.h"
#include "core/strings.h"
#include "draw/fonts.h"
#include "gui/ctxmenu.h"
#include "gui/dialog.h"
#include "gui/elemvalue.h"
#include "gui/gui.h"
#include "gui/menu.h"
#include "gui/view.h"
#include "gui/viewdraw.h"
#include "gui/windowmenu.h"
#include "platform/headless.h"
#include "platform/wallclock.h"
#include "support/support.h"


namespace stddlg_test {


inline std::vector<std::function<void()>> gUser;
inline size_t gUserStep;

inline void userHook(uint32_t)
{
    if (gUserStep < gUser.size()) gUser[gUserStep++]();
}

inline std::string str(const uint8_t *p) { return p ? std::string(reinterpret_cast<const char *>(p + 1), p[0]) : "<null>"; }

inline constexpr int64_t kNoon = 1767268800;   // 2026-01-01 12:00:00 UTC

struct StdDlgTest : ::testing::Test {
    int64_t usec = 0;
    void SetUp() override
    {
        TEST_RESET_CORE();
        _CP_CORE_CREATE();
        gMACOS->idleInterval = 0.01;
        gMACOS->qdVersion = 0x0A00;
        const PLAT_SCREEN s = {0, 0, 768, 1024, 0, 0, 768, 1024, 32};
        PLAT_HL_INSTALL(&s, 1);
        _CP_DESKTOP_INIT();
        CP_RES_RESET();
        ASSERT_EQ(CP_RES_LOAD_FOLDER(TEST_DATA_DIR "/../../resources"), 1);
        _DTU_INIT();   // month and day names
        CP_GUI_REGISTER();
        CP_CONTROLS_REGISTER();
        gCP_CORE_HANDLERS.guiInit();
        // The application's look, in the project's fonts: the same metrics
        // and pixels everywhere.
        CP_APBE_APPE look{};
        CP_APBE_PRESET(&look, 9);
        CP_APBE_APPE_APPLY(&look);
        static const char *const kFonts[5] = {"DejaVu Sans", "DejaVu Sans", "DejaVu Sans Mono", "DejaVu Sans",
                                              "DejaVu Sans"};
        static const uint16_t kSizes[5] = {10, 11, 10, 10, 12};
        for (int i = 0; i < 5; i++) {
            STR_C2P(kFonts[i], ap.fontName[i]);
            ap.fontSize[i] = kSizes[i];
        }
        ap.running = 1;
        ap.foreground = 1;
        PLAT_WALLCLOCK_FIX(1, kNoon, 0, 0);
        gUser.clear();
        gUserStep = 0;
        // The core's idle pass (windows' idle messages), then the user.
        ASSERT_NE(CP_CORE_HOOK_REGISTER(_CP_CORE_IDLE, 0, 1 | 2, nullptr), 0u);
        ASSERT_NE(CP_CORE_HOOK_REGISTER(userHook, 0, 1 | 2 | 0x10, nullptr), 0u);
    }
    void TearDown() override
    {
        // The GUI's exit without the pens': the row view's measuring
        // context outlives a test and keeps its pen.
        _CP_CTXM_KILL();
        _CP_MENU_KILL();
        _CP_WIND_KILL_ALL();
        _CP_WIND_WINDOWMENU_KILL();
        _CP_VIEW_KILL_ALL();
        _CP_VIEW_KILL();
        _CP_FONTS_KILL();
        gCP_CORE_HANDLERS = {};
        gCP_CONTROLS_HANDLERS = {};
        gCP_FONTS_HANDLERS = {};
        PLAT_WALLCLOCK_FIX(0, 0, 0, 0);
        PLAT_HL_UNINSTALL();
        CP_RES_RESET();
        TEST_RESET_CORE();
    }
    // Moves the fixed clock on by ms milliseconds.
    void tick(int64_t ms)
    {
        usec += ms * 1000;
        PLAT_WALLCLOCK_FIX(1, kNoon + usec / 1000000, int32_t(usec % 1000000), 0);
    }
    static CPWIND *dialog(void) { return CP_WIND_GET_TOP_DIALOG(); }
    static std::string title(uint16_t index)
    {
        CPELEMENT *e = dialog() ? CP_ELEMENT_FIND_BY_INDEX(dialog()->elements, index) : nullptr;
        return e ? str(e->title) : "<none>";
    }
};

}  // namespace stddlg_test
using namespace stddlg_test;
