// Modal dialogs run headless: a core hook plays the user, posting clicks
// and keys while the dialog's loop turns.
#include "gui/dialog.h"

#include <functional>

#include "gui/elemvalue.h"
#include "gui/focus.h"
#include "wind_fixture.h"

namespace {

// What the user does on the n-th idle pass of the running loop.
std::vector<std::function<void()>> gUser;
size_t gUserStep;

void userHook(uint32_t)
{
    if (gUserStep < gUser.size()) gUser[gUserStep++]();
}

struct DialogTest : WindTest {
    void SetUp() override
    {
        WindTest::SetUp();
        ap.running = 1;
        ap.foreground = 1;
        gUser.clear();
        gUserStep = 0;
        gDLGRESULT = 0;
        // Re-entrant: a dialog opened from this hook runs its own loop.
        ASSERT_NE(CP_CORE_HOOK_REGISTER(userHook, 0, 1 | 2 | 0x10, nullptr), 0u);
    }
    void TearDown() override
    {
        ap.running = 0;
        WindTest::TearDown();
    }
    // Clicks the middle of element `index` of the top dialog.
    static void clickElement(uint16_t index)
    {
        CPWIND *d = CP_WIND_GET_TOP_DIALOG();
        ASSERT_NE(d, nullptr);
        CPELEMENT *e = CP_ELEMENT_FIND_BY_INDEX(d->elements, index);
        ASSERT_NE(e, nullptr);
        const CP_POINT g = global(d, int16_t((e->rect.top + e->rect.bottom) / 2),
                                  int16_t((e->rect.left + e->rect.right) / 2));
        PLAT_HL_CLICK(g.v, g.h, 1, 0);
    }
    static void doneWith(int32_t result)
    {
        CPWIND *d = CP_WIND_GET_TOP_DIALOG();
        ASSERT_NE(d, nullptr);
        CP_DLG_DONE(d, result);
    }
};

TEST_F(DialogTest, ButtonsKeysAndResults)
{
    struct Case { const char *what; std::function<void()> user; uint32_t got; int16_t result; };
    const Case cases[] = {
        {"default button clicked", [] { clickElement(1); }, 1, 1},
        {"cancel button clicked", [] { clickElement(2); }, 0, 0},
        {"Return", [] { PLAT_HL_KEY(13, 0x24, 0); }, 1, 1},
        {"Escape", [] { PLAT_HL_KEY(27, 0x35, 0); }, 0, 0},
        {"result 300", [] { doneWith(300); }, 44, 300},
        {"result -1", [] { doneWith(-1); }, 255, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        gUser = {[] {}, c.user};
        gUserStep = 0;
        gDLGRESULT = 77;
        EXPECT_EQ(CP_DLG_DO(2100, 0, recordingHook, nullptr), c.got);
        EXPECT_EQ(CP_DLG_GETRESULT(), c.result);
        EXPECT_EQ(CP_WIND_GET_TOP_DIALOG(), nullptr) << "the dialog is gone";
    }
}

TEST_F(DialogTest, QuitOrAVanishedWindowAnswersCancel)
{
    // The last dialog said yes; the next one ends because the program quits.
    gUser = {[] { doneWith(1); }};
    ASSERT_EQ(CP_DLG_DO(2100, 0, recordingHook, nullptr), 1u);
    gUser = {[] {}, [] { ap.running = 0; }};
    gUserStep = 0;
    EXPECT_EQ(CP_DLG_DO(2100, 0, recordingHook, nullptr), 0u);
    EXPECT_EQ(CP_DLG_GETRESULT(), 0);
    ap.running = 1;

    // A hook that kills its own dialog without ending it.
    gDLGRESULT = 1;
    gUser = {[] { CP_WIND_KILL(CP_WIND_GET_TOP_DIALOG()); }};
    gUserStep = 0;
    EXPECT_EQ(CP_DLG_DO(2100, 0, recordingHook, nullptr), 0u);

    // Without a user interface nothing is shown.
    ap.flags |= CP_AP_F_FACELESS;
    gWindMsgs.clear();
    EXPECT_EQ(CP_DLG_DO(2100, 0, recordingHook, nullptr), 0u);
    EXPECT_TRUE(gWindMsgs.empty());
    ap.flags &= ~CP_AP_F_FACELESS;

    gWindAnswers[CP_WM_INIT] = 1;   // the hook refuses to start
    EXPECT_EQ(CP_DLG_DO(2100, 0, recordingHook, nullptr), 0u);
}

TEST_F(DialogTest, NestedDialogsAndFocusComesBack)
{
    CPWIND *doc = plainWindow();
    const CP_RECT r{10, 10, 30, 200};
    CP_ELEMENT_ADD(doc, CP_ELEMENT_T_TEXT, 3, &r, 0, nullptr, nullptr);
    CP_WIND_ADD_FOCUS(doc, 3);
    CP_WIND_SHOW(doc);
    CP_WIND_SETFOCUS(doc, 3);
    ASSERT_EQ(gFOCUSINDEX, 3);

    // The outer dialog opens an inner one from its hook; the inner one's
    // end leaves the outer one running until the user ends it.
    static uint32_t inner;
    static bool outerStillModal;
    inner = 99;
    gUser = {
        [] {
            CPWIND *outer = CP_WIND_GET_TOP_DIALOG();
            gUser = {[] {}, [] { doneWith(7); }};
            gUserStep = 0;
            inner = CP_DLG_DO(2100, 0, recordingHook, nullptr);
            outerStillModal = CP_WIND_EXISTS(outer) && (outer->flags & CP_WIND_F_MODAL);
            gUser = {[] { doneWith(2); }};
            gUserStep = 0;
        },
    };
    EXPECT_EQ(CP_DLG_DO(2100, 0, recordingHook, nullptr), 2u);
    EXPECT_EQ(inner, 7u);
    EXPECT_TRUE(outerStillModal);
    uint16_t index = 0;
    EXPECT_EQ(CP_WIND_GETFOCUS(&index), doc);
    EXPECT_EQ(index, 3);
}

TEST_F(DialogTest, OptionEndSetsCloseAll)
{
    gUser = {[] {}, [] { PLAT_HL_KEY(13, 0x24, 0x800); }};
    EXPECT_EQ(CP_DLG_DO(2100, 0, recordingHook, nullptr), 1u);
    EXPECT_EQ(gWIND_CLOSE_ALL, 1);
}

// The press closes the dialogs open at it; one opened straight after,
// before any idle pass, waits for the user.
TEST_F(DialogTest, CloseAllSparesADialogOpenedStraightAfterThePress)
{
    gUser = {[] {}, [] { PLAT_HL_KEY(13, 0x24, 0x800); },   // the first dialog: Option-Return
             [] {}, [] {}, [] { PLAT_HL_KEY(27, 0x35, 0); }};   // the second: Escape, two idles later
    EXPECT_EQ(CP_DLG_DO(2100, 0, recordingHook, nullptr), 1u);
    EXPECT_EQ(gWIND_CLOSE_ALL, 1);
    EXPECT_EQ(CP_DLG_DO(2100, 0, recordingHook, nullptr), 0u);
    EXPECT_EQ(gUserStep, gUser.size());
    EXPECT_EQ(gWIND_CLOSE_ALL, 0);
}

}   // namespace
