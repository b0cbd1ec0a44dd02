// Message boxes and progress windows on the headless screen, with the
// asynchronous layer's clock driven by the test.
#include "controls/controls.h"
#include "controls/msgbox.h"

#include "core/async.h"
#include "core/cpt.h"
#include "core/message.h"
#include "core/notice.h"
#include "gui/view.h"
#include "core/timers.h"
#include "kinds_fixture.h"

namespace {

CPT gNow;
int gClockReads;
uint32_t gStepFrames;   // added after every reading

uint32_t testClock(CPT *out, uint8_t, uint32_t, uintptr_t)
{
    *out = gNow;
    gClockReads++;
    CPT_ADD_FRAMES(&gNow, gStepFrames);
    return 0;
}

struct MsgBoxTest : KindsTest {
    void SetUp() override
    {
        KindsTest::SetUp();
        gNow = {10, 0, 0, 0, 9000};
        gClockReads = 0;
        gStepFrames = 0;
        CP_ASYNC_CLOCK_SET_SOURCE(testClock, 0);
    }
    void TearDown() override
    {
        PROGRESS_EXIT();
        KindsTest::TearDown();
        CP_ASYNC_CLOCK_SET_SOURCE(nullptr, 0);
    }
    static void pass(uint32_t frames)
    {
        CPT_ADD_FRAMES(&gNow, frames);
        _CP_ASYNC_TASKS();
    }
    static int16_t topOf(CPWIND *w)
    {
        int16_t h = 0, v = 0;
        CP_VIEW_GET_POS(w->view, &h, &v);
        return int16_t(v - w->view->frameTop);
    }
    static CPWIND *onlyWindow(void)
    {
        return gWINDLIST && !gWINDLIST->next ? gWINDLIST : nullptr;
    }
};

// Boxes stand one below the other from a sixth of the screen (768 high)
// down; when the column would pass 100 pixels above the bottom the next
// box starts at the top again, as it does once every box is closed.
TEST_F(MsgBoxTest, BoxesStackAndStartAgainAtTheTop)
{
    std::vector<CPWIND *> boxes;
    boxes.push_back(CP_STDDLG_MESSAGE_SHOW(TEST_PSTR("Copying clips"), 0));
    ASSERT_NE(boxes[0], nullptr);
    EXPECT_EQ(topOf(boxes[0]), 768 / 6);
    CPELEMENT *text = CP_ELEMENT_FIND_BY_INDEX(boxes[0]->elements, 2);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->type, CP_ELEMENT_T_LABEL);
    uint16_t width = 0, height = 0;
    CP_VIEW_GET_SIZE(boxes[0]->view, &width, &height);
    EXPECT_EQ(width, text->rect.right + 10);
    EXPECT_EQ(height, text->rect.bottom + 10);
    const int16_t step = int16_t(text->rect.bottom + boxes[0]->view->frameTop + boxes[0]->view->frameBottom + 10);

    while (_CP_STDDLG_MESSAGE_NEXT_POS() != 0 && boxes.size() < 40) {
        boxes.push_back(CP_STDDLG_MESSAGE_SHOW(TEST_PSTR("Copying clips"), 0));
        ASSERT_NE(boxes.back(), nullptr);
        EXPECT_EQ(topOf(boxes.back()), topOf(boxes[boxes.size() - 2]) + step);
    }
    EXPECT_LE(topOf(boxes.back()) + step, 768 - 100 + step);
    EXPECT_GT(topOf(boxes.back()) + step, 768 - 100);
    EXPECT_EQ(_CP_STDDLG_MESSAGE_COUNT(), boxes.size());
    CPWIND *again = CP_STDDLG_MESSAGE_SHOW(TEST_PSTR("More"), 0);
    EXPECT_EQ(topOf(again), 768 / 6) << "the column starts at the top again";
    boxes.push_back(again);

    for (CPWIND *w : boxes) EXPECT_EQ(CP_STDDLG_MESSAGE_HIDE(w, 0), 1);
    EXPECT_EQ(_CP_STDDLG_MESSAGE_COUNT(), 0);
    EXPECT_EQ(gWINDLIST, nullptr);
    EXPECT_EQ(CP_STDDLG_MESSAGE_HIDE(nullptr, 0), 0);
}

// A box shown for 3 seconds answers 0 and goes after them; hiding one that
// waits for its delay closes it at once; a minimum keeps a box up that long.
TEST_F(MsgBoxTest, BoxesCloseByTimeOrAfterAMinimum)
{
    EXPECT_EQ(CP_STDDLG_MESSAGE_SHOW(TEST_PSTR("Saved"), 3), nullptr);
    ASSERT_NE(onlyWindow(), nullptr);
    EXPECT_TRUE(CP_VIEW_IS_VISIBLE(onlyWindow()->view));
    pass(2 * 25);
    EXPECT_NE(onlyWindow(), nullptr) << "still up after 2 seconds";
    pass(25 + 1);
    EXPECT_EQ(gWINDLIST, nullptr) << "gone after 3";
    EXPECT_EQ(_CP_STDDLG_MESSAGE_COUNT(), 0);

    EXPECT_EQ(CP_STDDLG_MESSAGE_SHOW(TEST_PSTR("Saved"), 3), nullptr);
    ASSERT_NE(onlyWindow(), nullptr);
    EXPECT_EQ(CP_STDDLG_MESSAGE_HIDE(onlyWindow(), 5), 1);
    EXPECT_EQ(gWINDLIST, nullptr) << "closed at once, the delay aborted";
    pass(10 * 25);   // the aborted delay does nothing later

    const CPT shownAt = gNow;
    CPWIND *w = CP_STDDLG_MESSAGE_SHOW(TEST_PSTR("Wait"), 0);
    ASSERT_NE(w, nullptr);
    gStepFrames = 5;   // every clock reading is a fifth of a second later
    gClockReads = 0;
    EXPECT_EQ(CP_STDDLG_MESSAGE_HIDE(w, 2), 1);
    EXPECT_EQ(gWINDLIST, nullptr);
    CPT due = shownAt;
    CPT_ADD_FRAMES(&due, 2 * 25);
    EXPECT_TRUE(CPT_AFTER(&gNow, &due)) << "the box stayed two seconds";
    EXPECT_GE(gClockReads, 9);
}

// Two progress windows cascade by 20 pixels; a bar shows done of total on
// 255; the global window opens once and closes quietly when there is none.
TEST_F(MsgBoxTest, ProgressWindowsCascadeAndDraw)
{
    CPWIND *a = PROG_SETUP(TEST_PSTR("Import"));
    CPWIND *b = PROG_SETUP(TEST_PSTR("Export"));
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(_CP_STDDLG_PROGRESS_COUNT(), 2u);
    int16_t ah = 0, av = 0, bh = 0, bv = 0;
    CP_VIEW_GET_POS(a->view, &ah, &av);
    CP_VIEW_GET_POS(b->view, &bh, &bv);
    EXPECT_EQ(bh - ah, 20);
    EXPECT_EQ(bv - av, 20);
    CPELEMENT *group = CP_ELEMENT_FIND_BY_INDEX(a->elements, 2);
    CPELEMENT *bar = CP_ELEMENT_FIND_BY_INDEX(a->elements, 1);
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(group->type, CP_ELEMENT_T_GROUP);
    EXPECT_EQ(bar->type, CP_ELEMENT_T_PROGRESS);
    EXPECT_EQ(bar->maximum, 255u);

    PROG_DRAW(a, 200, 100);
    EXPECT_EQ(bar->value, 127);
    PROG_DRAW(a, 0, 100);   // no total: reported, the bar is left alone
    EXPECT_EQ(bar->value, 127);
    EXPECT_TRUE(CP_CORE_MESSAGE_PENDING());
    PROG_DRAW(a, 200, 500);
    EXPECT_EQ(bar->value, 255);
    PROG_SETUP_BOX_TITLE(a, TEST_PSTR("Reading"));
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(group->title + 1), group->title[0]), "Reading");
    PROG_SETUP_WIND_TITLE(a, TEST_PSTR("Import 2"));
    EXPECT_EQ(a->view->title[0], 8);
    PROG_DRAW(nullptr, 1, 1);
    PROG_EXIT(a);
    PROG_EXIT(b);
    PROG_EXIT(nullptr);
    EXPECT_EQ(_CP_STDDLG_PROGRESS_COUNT(), 0u);

    PROGRESS_EXIT();
    PROGRESS_SETUP(TEST_PSTR("Global"));
    CPWIND *g = _CP_STDDLG_PROGRESS_GLOBAL();
    PROGRESS_SETUP(TEST_PSTR("Global"));
    EXPECT_EQ(_CP_STDDLG_PROGRESS_GLOBAL(), g);
    EXPECT_EQ(_CP_STDDLG_PROGRESS_COUNT(), 1u);
    PROGRESS_DRAW(4, 1);
    EXPECT_EQ(CP_ELEMENT_FIND_BY_INDEX(g->elements, 1)->value, 63);
    PROGRESS_EXIT();
    EXPECT_EQ(_CP_STDDLG_PROGRESS_GLOBAL(), nullptr);
    EXPECT_EQ(gWINDLIST, nullptr);
}

// The engines' notices as the controls show them: a progress is a
// progress window (text, window title, bar, close), busy is the pointer,
// an alert a modal box (not here), a message a box.
TEST_F(MsgBoxTest, EngineNoticesBecomeWindowsAndThePointer)
{
    CP_CONTROLS_NOTICES_REGISTER();   // as main does where there is a display
    CP_PROGRESS *p = CP_PROGRESS_OPEN(TEST_PSTR("Receiving"));
    ASSERT_NE(p, nullptr);
    CP_PROGRESS_NAME(p, TEST_PSTR("clip.mov"));
    CPWIND *w = onlyWindow();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(w->view->title + 1), w->view->title[0]), "clip.mov");
    CPELEMENT *group = CP_ELEMENT_FIND_BY_INDEX(w->elements, 2);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(group->title + 1), group->title[0]), "Receiving");
    CP_PROGRESS_TEXT(p, TEST_PSTR("Checking"));
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(group->title + 1), group->title[0]), "Checking");
    CP_PROGRESS_DRAW(p, 4, 1);
    EXPECT_EQ(CP_ELEMENT_FIND_BY_INDEX(w->elements, 1)->value, 63);
    CP_PROGRESS_CLOSE(p);
    EXPECT_EQ(gWINDLIST, nullptr);
    EXPECT_EQ(_CP_PROGRESS_OPEN_COUNT(), 0u);

    CP_BUSY_SET(2000);
    EXPECT_EQ(CP_BUSY_GET(), 2000);
    EXPECT_EQ(CU_GET(), 2000);
    CP_BUSY_RESET();
    EXPECT_EQ(CU_GET(), 0);

    CP_NOTICE_MESSAGE(TEST_PSTR("No reply"), 0);
    EXPECT_NE(onlyWindow(), nullptr);
    EXPECT_TRUE(CP_CORE_MESSAGE_PENDING());   // and the log has it
}

// A registered splash window goes once its time-out has passed.
TEST_F(MsgBoxTest, SplashClosesAfterItsTimeOut)
{
    CP_STDDLG_SPLASH_HIDE();   // none registered: nothing
    CPWIND *s = plainWindow();
    _CP_STDDLG_SPLASH_REGISTER(s, TIMEOUT_MARK(0, 0));
    CP_STDDLG_SPLASH_HIDE();
    EXPECT_EQ(gWINDLIST, nullptr);
}

}  // namespace
