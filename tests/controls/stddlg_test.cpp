// The standard dialogs run headless: a core hook plays the user on each
// idle pass of the dialog's loop, with the wall clock fixed and stepped.
#include "controls/stddlg.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "controls/controls.h"
#include "core/core.h"
#include "core/desktop.h"
#include "core/resources.h"
#include "core/shell.h"
#include "gui/dialog.h"
#include "gui/elemvalue.h"
#include "gui/fonts.h"
#include "gui/gui.h"
#include "gui/view.h"
#include "platform/headless.h"
#include "platform/wallclock.h"
#include "support/support.h"

namespace {

std::vector<std::function<void()>> gUser;
size_t gUserStep;

void userHook(uint32_t)
{
    if (gUserStep < gUser.size()) gUser[gUserStep++]();
}

std::string str(const uint8_t *p) { return p ? std::string(reinterpret_cast<const char *>(p + 1), p[0]) : "<null>"; }

constexpr int64_t kNoon = 1767268800;   // 2026-01-01 12:00:00 UTC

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
        CP_GUI_REGISTER();
        CP_CONTROLS_REGISTER();
        gCP_CORE_HANDLERS.guiInit();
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
        gCP_CORE_HANDLERS.guiKill();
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

TEST_F(StdDlgTest, AlertMessageFromTextListEntryOrNumber)
{
    struct Case { const char *what; const uint8_t *text; int16_t list; int32_t index; const char *want; };
    const Case cases[] = {
        {"caller's text", TEST_PSTR("Tape ejected"), 2004, 8, "Tape ejected"},
        {"string list entry", nullptr, 2004, 9, "Cancel"},
        {"list 0: the number", nullptr, 0, -4711, "-4711"},
        {"missing entry: empty", nullptr, 2004, 999, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        static std::string message, heading;
        static bool noHidden, noTimer;
        gUser = {[] {
            auto *r = static_cast<CP_STDDLG_ALERT_REC *>(dialog()->userData);
            message = str(r->message);
            heading = title(6);
            noHidden = !CP_ELEMENT_GETVIS(dialog(), 3);
            noTimer = !(r->flags & CP_STDDLG_F_TIMED);
            CP_WIND_HIT_ELEMENT(dialog(), 1);
        }};
        gUserStep = 0;
        EXPECT_EQ(CP_STDDLG_ALERT(c.text, c.list, c.index, 0), 1);
        EXPECT_EQ(message, c.want);
        EXPECT_EQ(heading, "Attention");
        EXPECT_TRUE(noHidden) << "an alert has one button";
        EXPECT_TRUE(noTimer);
        EXPECT_EQ(dialog(), nullptr);
    }
}

TEST_F(StdDlgTest, QuestionAnswersYesOrNo)
{
    struct Case { const char *what; std::function<void()> user; int32_t want; };
    const Case cases[] = {
        {"yes", [] { CP_WIND_HIT_ELEMENT(dialog(), 1); }, 1},
        {"no", [] { CP_WIND_HIT_ELEMENT(dialog(), 3); }, 0},
        {"Return", [] { PLAT_HL_KEY(13, 0x24, 0); }, 1},
        {"Escape", [] { PLAT_HL_KEY(27, 0x35, 0); }, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        static std::string yes, no, heading;
        static std::function<void()> act;
        act = c.user;
        gUser = {[] {
            yes = title(1);
            no = title(3);
            heading = title(6);
            act();
        }};
        gUserStep = 0;
        EXPECT_EQ(CP_STDDLG_ASK_QUESTION(TEST_PSTR("Delete the clip?"), 0, 0), c.want);
        EXPECT_EQ(yes, "Yes");
        EXPECT_EQ(no, "No");
        EXPECT_EQ(heading, "Question");
    }
}

// The seconds label counts down with the clock; at the deadline the alert
// and the question end as a click on yes (or no, when asked) would.
TEST_F(StdDlgTest, TimedDialogsCountDownAndCloseThemselves)
{
    static std::vector<std::string> seen;
    static StdDlgTest *self;
    self = this;
    auto countDown = [] {
        gUser.assign(200, [] {
            const std::string t = title(7);
            if (seen.empty() || seen.back() != t) seen.push_back(t);
            self->tick(250);
        });
        gUserStep = 0;
        seen.clear();
    };
    countDown();
    EXPECT_EQ(CP_STDDLG_ALERT(TEST_PSTR("Recording starts"), 0, 0, 5), 1);
    EXPECT_EQ(seen, (std::vector<std::string>{"5", "4", "3", "2", "1", "0"}));
    EXPECT_LT(gUserStep, 30u) << "closed soon after five seconds";

    countDown();
    EXPECT_EQ(CP_STDDLG_ASK_QUESTION(TEST_PSTR("Keep waiting?"), 2, 1), 0);
    EXPECT_EQ(seen.front(), "2");
    countDown();
    EXPECT_EQ(CP_STDDLG_ASK_QUESTION(TEST_PSTR("Keep waiting?"), 2, 0), 1);

    // Without seconds nothing counts: item 7 stays what the item list made.
    countDown();
    gUser.resize(20);
    gUser.push_back([] { CP_WIND_HIT_ELEMENT(dialog(), 3); });
    EXPECT_EQ(CP_STDDLG_ASK_QUESTION(TEST_PSTR("Keep waiting?"), 0, 0), 0);
    EXPECT_EQ(seen, (std::vector<std::string>{""}));
}

TEST_F(StdDlgTest, FacelessAsksNothing)
{
    ap.flags |= CP_AP_F_FACELESS;
    gUser = {[] { ADD_FAILURE() << "a loop ran"; }};
    EXPECT_EQ(CP_STDDLG_ALERT(TEST_PSTR("x"), 0, 0, 0), 0);
    EXPECT_EQ(CP_STDDLG_ASK_QUESTION(TEST_PSTR("x"), 0, 0), 0);
    ap.flags &= ~CP_AP_F_FACELESS;
}

}  // namespace
