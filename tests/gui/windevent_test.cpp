/*
 * windevent_test.cpp -- window messages: scripted clicks through the event
 * queue to the window hook (and the pixels they leave), the close box
 * with Option over a class, broadcasts that outlive windows, the close-all
 * cascade, the wheel over no element and the Edit commands.
 */
#include <gtest/gtest.h>

#include "gui/dialog.h"
#include "wind_fixture.h"

namespace {

struct ClickCase {
    const char *what;
    uint16_t type;
    bool enabled;
    uint32_t preHitAnswer;
    std::vector<int16_t> windowSees;
    bool tracked;
    bool focused;
};

TEST_F(WindTest, ClickPath)
{
    const ClickCase cases[] = {
        {"button", 1, true, 0, {CP_WM_PREHIT, CP_WM_HIT}, true, true},
        {"pre-hit veto", 1, true, 1, {CP_WM_PREHIT}, false, false},
        {"disabled button", 1, false, 0, {CP_WM_PREHIT, CP_WM_DISABLEDHIT}, false, false},
        {"plain element", 5, true, 0, {CP_WM_PREHIT, CP_WM_HIT}, false, false},
    };
    for (const ClickCase &c : cases) {
        SCOPED_TRACE(c.what);
        CPWIND *w = plainWindow();
        const CP_RECT r{20, 20, 40, 80};
        CPELEMENT *e = CP_ELEMENT_ADD(w, c.type, 3, &r, 0, nullptr, nullptr);
        if (!c.enabled) e->flags &= ~CP_ELEMENT_F_ENABLED;
        CP_WIND_SHOW(w);
        gWindMsgs.clear();
        gElemMsgs.clear();
        gWindAnswers[CP_WM_PREHIT] = c.preHitAnswer;
        clickAt(w, 30, 50);
        EXPECT_EQ(msgsOf(w), c.windowSees);
        for (const WindMsg &m : gWindMsgs) {
            EXPECT_EQ(m.index, 3);
            EXPECT_EQ(m.e, e);
        }
        bool tracked = false;
        for (auto &[i, m] : gElemMsgs) tracked = tracked || m == CP_EM_TRACK;
        EXPECT_EQ(tracked, c.tracked);
        EXPECT_EQ(w->lastFocus == 3, c.focused);
        // The button's kind draws it black once pressed; the compositor shows it.
        const CP_POINT g = global(w, 30, 50);
        const uint32_t want = c.tracked ? 0x000000 : c.type == 1 ? 0xFFFFFF : 0xCCCCCC;
        EXPECT_EQ(PLAT_HL_PIXEL(g.v, g.h) & 0xFFFFFF, want);
        // A click beside the element is a background click.
        gWindMsgs.clear();
        clickAt(w, 60, 90);
        EXPECT_EQ(msgsOf(w), std::vector<int16_t>({CP_WM_CLICK}));
        CP_WIND_KILL(w);
    }
}

TEST_F(WindTest, OptionCloseAllOverAClass)
{
    CPWIND *w[3], *other = plainWindow(CP_VIEW_K_DOCUMENT | CP_VIEW_K_CLOSE, 1);
    for (CPWIND *&x : w) {
        x = plainWindow(CP_VIEW_K_DOCUMENT | CP_VIEW_K_CLOSE, 3300);
        CP_WIND_SHOW(x);
    }
    CP_POINT p{1, 1};
    // With Option: every window of the class in list order until one answers.
    gMACOS->modifiers = CP_MOD_OPTION;
    gWindAnswers[CP_WM_CLOSE] = 0;   // the hooks close nothing themselves
    gWindAction = [&](CPWIND *x, int16_t msg, int16_t, CPELEMENT *) -> uint32_t {
        return msg == CP_WM_CLOSE && x == w[1] ? 1 : 0;
    };
    gWindMsgs.clear();
    _CP_WIND_CLICKHOOK_WIND(w[2], CP_VIEW_M_CLOSE, &p);
    auto closed = [] {
        std::vector<CPWIND *> out;
        for (const WindMsg &m : gWindMsgs)
            if (m.msg == CP_WM_CLOSE) out.push_back(m.w);
        return out;
    };
    EXPECT_EQ(closed(), std::vector<CPWIND *>({w[0], w[1]}));
    EXPECT_TRUE(msgsOf(other).empty());
    // Without: only the window itself, and the standard answer hides it.
    gMACOS->modifiers = 0;
    gWindAnswers.clear();
    gWindAction = nullptr;
    gWindMsgs.clear();
    _CP_WIND_CLICKHOOK_WIND(w[2], CP_VIEW_M_CLOSE, &p);
    EXPECT_EQ(closed(), std::vector<CPWIND *>({w[2]}));
    EXPECT_FALSE(CP_VIEW_IS_VISIBLE(w[2]->view));
    EXPECT_TRUE(CP_VIEW_IS_VISIBLE(w[0]->view));
}

TEST_F(WindTest, SendEventStopsWhenAWindowDies)
{
    CPWIND *a = plainWindow(), *b = plainWindow(), *c = plainWindow(CP_VIEW_K_DOCUMENT, 9);
    gWindMsgs.clear();
    // Page setup is answered without any window.
    static int setups;
    setups = 0;
    gCP_CONTROLS_HANDLERS.showPageSetup = [] { setups++; };
    EXPECT_EQ(CP_WIND_SEND_EVENT(CP_WM_PAGESETUP, 0, 0, 0, 1, 0), 1u);
    EXPECT_EQ(setups, 1);
    EXPECT_TRUE(gWindMsgs.empty());

    EXPECT_EQ(CP_WIND_SEND_EVENT(3301, 5, 0, 0, 0, 0), 0u);   // none is active
    EXPECT_TRUE(gWindMsgs.empty());
    CP_WIND_SEND_EVENT(3301, 5, 0, 0, 1, 9);
    EXPECT_EQ(msgsOf(c), std::vector<int16_t>({3301}));
    EXPECT_TRUE(msgsOf(a).empty());

    gWindMsgs.clear();
    gWindAction = [&](CPWIND *x, int16_t msg, int16_t, CPELEMENT *) -> uint32_t {
        if (msg == 3301 && x == a) CP_WIND_KILL(b);
        return 0;
    };
    EXPECT_EQ(CP_WIND_SEND_EVENT(3301, 0, 0, 0, 1, 0), 0u);
    EXPECT_EQ(msgsOf(a), std::vector<int16_t>({3301}));
    EXPECT_TRUE(msgsOf(c).empty());   // the walk stopped at the dead link
    gWindAction = nullptr;
    gWindAnswers[3302] = 5;
    EXPECT_EQ(CP_WIND_SEND_EVENT(3302, 0, 0, 0, 1, 0), 5u);
}

// Two stacked dialogs: one press per idle, newest first; a dialog that
// appears during the cascade is left to the user.
TEST_F(WindTest, CloseAllCascadePressesOnlyTheDialogsOpenAtItsStart)
{
    auto dialog = [] {
        CPWIND *d = CP_WIND_NEW_EXT(2100, CP_VIEW_K_DIALOG | CP_VIEW_K_CLOSE, recordingHook, nullptr, 0, nullptr, 0);
        CP_WIND_SHOW(d);
        return d;
    };
    CPWIND *a = dialog(), *b = dialog();
    CPWIND *late = nullptr;
    std::vector<CPWIND *> pressed;
    gWindAction = [&](CPWIND *x, int16_t msg, int16_t index, CPELEMENT *) -> uint32_t {
        if (msg != CP_WM_HIT || index != 1) return 0;
        pressed.push_back(x);
        CP_WIND_KILL(x);
        if (x == b) late = dialog();   // a question raised by the press, maybe at b's address
        return 1;
    };
    gWIND_CLOSE_ALL = 1;
    _CP_WIND_IDLE_ALL();
    ASSERT_EQ(pressed.size(), 1u);
    EXPECT_EQ(pressed[0], b);
    _CP_WIND_IDLE_ALL();
    EXPECT_EQ(pressed.size(), 1u);   // the late dialog is on top: not pressed
    EXPECT_EQ(gWIND_CLOSE_ALL, 1);
    CP_WIND_KILL(late);
    _CP_WIND_IDLE_ALL();
    ASSERT_EQ(pressed.size(), 2u);
    EXPECT_EQ(pressed[1], a);
    _CP_WIND_IDLE_ALL();
    EXPECT_EQ(gWIND_CLOSE_ALL, 0);   // no dialog left
}

TEST_F(WindTest, WheelIdleAndEditRouting)
{
    CPWIND *w = plainWindow();
    const CP_RECT r{10, 10, 30, 30};
    CPELEMENT *e = CP_ELEMENT_ADD(w, 1, 4, &r, 0, nullptr, nullptr);
    CP_WIND_SHOW(w);
    gWindMsgs.clear();
    // The wheel over no element reaches the hook with index 0.
    const CP_POINT g = global(w, 60, 60);
    _CP_CORE_DISPATCH_MOUSE_WHEEL(-3, g, 0);
    ASSERT_EQ(msgsOf(w), std::vector<int16_t>({CP_WM_WHEEL}));
    EXPECT_EQ(gWindMsgs[0].a, -3);
    EXPECT_EQ(gWindMsgs[0].index, 0);
    EXPECT_EQ(gWindMsgs[0].e, nullptr);
    gWindMsgs.clear();
    gElemMsgs.clear();
    _CP_CORE_DISPATCH_MOUSE_WHEEL(2, global(w, 20, 20), 0);
    EXPECT_EQ(gWindMsgs.at(0).e, e);
    EXPECT_EQ(gElemMsgs.back().second, CP_EM_WHEEL);   // the standard answer asks the element

    // Idle: the element first, then the window.
    gWindMsgs.clear();
    gElemMsgs.clear();
    _CP_WIND_IDLE_ALL();
    EXPECT_EQ(gElemMsgs.at(0).second, CP_EM_IDLE);
    EXPECT_EQ(msgsOf(w), std::vector<int16_t>({CP_WM_IDLE}));

    // Edit commands go to the focused element's window, else the top one.
    gWindMsgs.clear();
    EXPECT_EQ(CP_WIND_HANDLE_EDIT_MENU(CP_WM_COPY), 1u);
    EXPECT_EQ(msgsOf(w), std::vector<int16_t>({CP_WM_COPY}));
    gFOCUSWINDOW = w;
    gFOCUSINDEX = 4;
    gWindMsgs.clear();
    CP_WIND_HANDLE_EDIT_MENU(CP_WM_PASTE);
    ASSERT_EQ(gWindMsgs.size(), 1u);
    EXPECT_EQ(gWindMsgs[0].index, 4);
    EXPECT_EQ(gWindMsgs[0].e, e);
}

}   // namespace

namespace {

// Return and Escape press a dialog's default and cancel buttons; the close
// box of a running modal dialog presses its cancel button, which ends it
// with 0 through the standard answer.
TEST_F(WindTest, DialogKeysAndModalCloseBox)
{
    gDLGRESULT = -1;
    CPWIND *d = CP_WIND_NEW_EXT(2100, CP_VIEW_K_DIALOG | CP_VIEW_K_CLOSE, recordingHook, nullptr, 0, nullptr, 0);
    CP_WIND_SHOW(d);
    auto hits = [d] {
        std::vector<int16_t> out;
        for (const WindMsg &m : gWindMsgs)
            if (m.w == d && m.msg == CP_WM_HIT) out.push_back(m.index);
        return out;
    };
    gWindMsgs.clear();
    PLAT_HL_KEY(13, 36, 0);
    PLAT_HL_KEY(27, 53, 0);
    run();
    EXPECT_EQ(hits(), std::vector<int16_t>({1, 2}));
    EXPECT_EQ(gDLGRESULT, -1);   // not a running modal dialog

    d->flags |= CP_WIND_F_MODAL;
    gWindMsgs.clear();
    CP_POINT p{1, 1};
    _CP_WIND_CLICKHOOK_WIND(d, CP_VIEW_M_CLOSE, &p);
    EXPECT_EQ(hits(), std::vector<int16_t>({2}));
    EXPECT_EQ(gDLGRESULT, 0);
    EXPECT_FALSE(d->flags & CP_WIND_F_MODAL);
    EXPECT_TRUE(CP_VIEW_IS_VISIBLE(d->view));   // ending is the dialog layer's
}

}   // namespace
