/*
 * input_test.cpp -- key codes, the modifier word, click counting and the
 * ways a key or a mouse-down leaves the input layer.
 */
#include "core/input.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/core.h"
#include "support/support.h"

namespace {

// What reached the layers above, in order.
std::vector<std::string> sLog;
int16_t sPart;
void *sWindow;
void *sView;
// Menu number in the upper 16 bits, item in the lower 16. Zero means that nothing was chosen.
uint32_t sMenuSel;
int32_t sTopDialog;
// The answer to window message 71, sent for command keys. Nonzero means a window took the key, and
// it goes no further.
int32_t sWindowTakes71;
// What the shortcut lookup finds. Both zero, with an answer of 1, means that the lookup dealt with
// the key but no item belongs to it.
uint16_t sShortcutMenu, sShortcutItem;
// Zero makes the lookup decline, and the key then goes on to the application as an ordinary one.
int32_t sShortcutAnswer;

void log(const std::string &s) { sLog.push_back(s); }

int32_t osHook(CP_EVENT **e, uint32_t)
{
    log("os " + std::to_string((*e)->what) + " " + std::to_string((*e)->modifiers));
    return 0;
}

// Puts recording handlers around the input layer. A test feeds it events through `key` and
// `click`, and the handlers write one line to sLog for the calls worth watching, so comparing the
// whole log checks what was called, with which values and in which order.
struct InputTest : ::testing::Test {
    void SetUp() override
    {
        // The reset comes before the handlers are installed, so that it cannot take them away
        // again.
        TEST_RESET_CORE();
        sLog.clear();
        sPart = CP_PART_CONTENT;
        // Static because its address is used after SetUp has returned. Only the address matters,
        // as a value to compare.
        static int window;
        sWindow = &window;
        sView = &window;
        sMenuSel = 0;
        sTopDialog = 0;
        sWindowTakes71 = 0;
        sShortcutMenu = sShortcutItem = 0;
        sShortcutAnswer = 1;
        gCP_INPUT_HANDLERS = {
            .findWindow = [](CP_POINT, void **w) { *w = sWindow; return sPart; },
            .viewOfWindow = [](void *w) { return w == sWindow ? sView : nullptr; },
            .viewSystemEvent =
                [](uint32_t kind, uint16_t part, void *, CP_POINT p, uint16_t) {
                    // The click count is read at the moment of the call, which shows that it was
                    // already brought up to date when the view hears of the click.
                    log("view " + std::to_string(kind) + " part " + std::to_string(part) + " at " +
                        std::to_string(p.v) + "," + std::to_string(p.h) + " count " + std::to_string(ap.clickCount));
                    return uint32_t(0);
                },
            .topDialogExists = [] { return sTopDialog; },
            .dismissTopDialog = [] { log("dismiss"); return int32_t(1); },
            .editMenu = [](uint32_t c) { log("edit " + std::to_string(c)); return int32_t(1); },
            .menuSelect = [](CP_POINT) { log("track"); return sMenuSel; },
            .hiliteMenu = [](int16_t m) { log("hilite " + std::to_string(m)); },
            .menuIsShortcut =
                [](int16_t key, uint16_t *m, uint16_t *i) {
                    log("shortcut " + std::to_string(key));
                    *m = sShortcutMenu;
                    *i = sShortcutItem;
                    return sShortcutAnswer;
                },
        };
        gCP_CORE_HANDLERS.windSendEvent = [](int16_t msg, int16_t a, int16_t, int32_t, int32_t, void *) {
            // Other window messages get 0 and leave no line, so the expected logs need to name
            // message 71 only.
            if (msg == 71) log("wind 71 " + std::to_string(a));
            return msg == 71 ? sWindowTakes71 : int32_t(0);
        };
        STD_APP_HANDLERS app{};
        // Logged as a signed number, so the function keys read as in the KeyCodes table: F5
        // arrives as 0xFFFB and shows as -5.
        app.DoApKey = [](uint16_t k) { log("key " + std::to_string(int16_t(k))); };
        app.HandleMenu = [](uint32_t m, uint32_t i) { log("menu " + std::to_string(m) + "/" + std::to_string(i)); };
        app.AboutMe = [] { log("about"); };
        STD_APP_REGISTER(&app);
    }
    void TearDown() override
    {
        gCP_INPUT_HANDLERS = {};
        TEST_RESET_CORE();
    }
    // The character goes in the low byte of the message and the key number in the byte above it.
    // F5, character 16 and key 96, gives 96 * 256 + 16 = 24592.
    static void key(uint8_t ch, uint8_t keyNo, uint16_t mods)
    {
        ap.event = {3, uint32_t(ch) | (uint32_t(keyNo) << 8), 0, {0, 0}, mods};
        _MacKeyEvent(&ap.event);
    }
    // Presses and releases in one go, so no button is left down for the next click. The result is
    // that of the press. The position is given vertical first.
    static int32_t click(uint16_t button, uint32_t when, int16_t v, int16_t h)
    {
        ap.event = {1, 0, when, {v, h}, 0};
        const int32_t rc = _MacMouseDown(button);
        _MacMouseUp(button);
        return rc;
    }
};

TEST_F(InputTest, KeyCodes)
{
    // Character 16 says only that some function key was pressed, and the key number tells which:
    // 122 gives -1 for F1 and 113 gives -15 for F15. Ordinary characters pass through whatever
    // their key number.
    struct Case { uint8_t ch, keyNo; int16_t code; };
    const Case cases[] = {
        {16, 122, -1}, {16, 96, -5}, {16, 113, -15}, {16, 109, -10},
        {16, 50, 16},        // a function key of no known number keeps 16
        {127, 117, 6},       // forward delete
        {5, 114, 43},        // help
        {'a', 0, 'a'}, {8, 51, 8}, {0xE9, 0, 0xE9},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.ch) << "/" << int(c.keyNo));
        const CP_EVENT e{3, uint32_t(c.ch) | (uint32_t(c.keyNo) << 8), 0, {0, 0}, 0};
        EXPECT_EQ(int16_t(_MacTranslateKeyEvent(&e)), c.code);
    }
    const CP_EVENT f15{3, 16u | (113u << 8), 0, {0, 0}, 0};
    // The function returns 16 unsigned bits, so -15 comes out as 65521. Code that compares with a
    // negative number has to cast first, as the loop above does.
    EXPECT_EQ(_MacTranslateKeyEvent(&f15), 0xFFF1);
}

TEST_F(InputTest, ModifierWord)
{
    struct Case { const char *what; uint32_t mods; uint8_t b1, b2; uint16_t word; };
    // Shift adds 1, option 2, control 4, caps lock 8 and command 32. Command with none of the
    // first three gives 96, that is 32 plus 64. A click with control alone, or with the secondary
    // button, becomes 16 and drops caps lock. Another modifier cancels that reading:
    // control-shift-click is 4 + 1 = 5.
    const Case cases[] = {
        {"none", 0, 0, 0, 0},
        {"control-click", CP_MOD_CONTROL, 1, 0, 16},
        {"control-click with caps lock", CP_MOD_CONTROL | CP_MOD_CAPS, 1, 0, 16},
        {"control, no button", CP_MOD_CONTROL, 0, 0, 4},
        {"control-shift-click", CP_MOD_CONTROL | CP_MOD_SHIFT, 1, 0, 5},
        {"command alone", CP_MOD_CMD, 0, 0, 96},
        {"command-shift", CP_MOD_CMD | CP_MOD_SHIFT, 0, 0, 33},
        {"command-option", CP_MOD_CMD | CP_MOD_OPTION, 0, 0, 34},
        {"command-control", CP_MOD_CMD | CP_MOD_CONTROL, 1, 0, 36},
        {"secondary button", 0, 0, 1, 16},
        {"secondary button while primary down", 0, 1, 1, 0},
        {"secondary button with option", CP_MOD_OPTION, 0, 1, 2},
        {"secondary button with caps lock", CP_MOD_CAPS, 0, 1, 16},
        {"shift and caps lock", CP_MOD_SHIFT | CP_MOD_CAPS, 0, 0, 9},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // All three inputs are set for each row, so nothing carries over from the row before.
        gMACOS->modifiers = c.mods;
        gMACOS->buttons[0] = c.b1;
        gMACOS->buttons[1] = c.b2;
        EXPECT_EQ(CP_CORE_GET_MODKEYS(), c.word);
    }
}

TEST_F(InputTest, ModifierChangeReachesOsHooksOnce)
{
    CP_CORE_HOOK_REGISTER_OSHOOK(osHook, 0, TEST_PSTR("test"));
    _Mac_Carbon_KeyModifiers(CP_MOD_SHIFT);
    // The same state again is no change and must not produce a second event.
    _Mac_Carbon_KeyModifiers(CP_MOD_SHIFT);
    _Mac_Carbon_KeyModifiers(0);
    EXPECT_EQ(sLog, (std::vector<std::string>{"os 100 512", "os 100 0"}));
}

TEST_F(InputTest, ClickCountWithinDoubleClickTime)
{
    EXPECT_EQ(click(1, 1000, 10, 10), CP_INPUT_HANDLED);
    EXPECT_EQ(ap.clickCount, 1);
    EXPECT_EQ(TestDoubleClick(), 0);
    // The limit is inclusive and runs from the previous click, not from the first. The third click
    // comes two full intervals after the first and still counts as 3.
    click(1, 1000 + CP_DOUBLE_CLICK_TICKS, 10, 10);
    EXPECT_EQ(ap.clickCount, 2);
    EXPECT_EQ(TestDoubleClick(), 1);
    click(1, 1000 + 2 * CP_DOUBLE_CLICK_TICKS, 10, 10);
    EXPECT_EQ(ap.clickCount, 3);
    // The gap is now one tick over the limit, so counting starts again at 1. The click after it
    // would be a second one, which lets the secondary button show that it resets a running count.
    click(1, 1000 + 3 * CP_DOUBLE_CLICK_TICKS + 1, 10, 10);   // one tick late
    EXPECT_EQ(ap.clickCount, 1);
    click(1, 1000 + 3 * CP_DOUBLE_CLICK_TICKS + 2, 10, 10);
    click(2, 1000 + 3 * CP_DOUBLE_CLICK_TICKS + 3, 10, 10);   // secondary restarts
    EXPECT_EQ(ap.clickCount, 1);
    EXPECT_EQ(TestDoubleClick(), 0);
    EXPECT_EQ(sLog.front(), "view 1 part 3 at 10,10 count 1");
    // Six presses, six lines: the releases report nothing to the view.
    EXPECT_EQ(sLog.size(), 6u);
}

TEST_F(InputTest, MouseDownByPart)
{
    struct Case { const char *what; int16_t part; bool isView; uint16_t button; int32_t rc; const char *log; };
    const Case cases[] = {
        {"content", CP_PART_CONTENT, true, 1, CP_INPUT_HANDLED, "view 1 part 3 at 5,6 count 1"},
        {"close box", CP_PART_GOAWAY, true, 1, CP_INPUT_HANDLED, "view 1 part 6 at 5,6 count 1"},
        {"not a view", CP_PART_CONTENT, false, 1, CP_INPUT_NOT_HANDLED, ""},
        {"button 5", CP_PART_CONTENT, true, 5, CP_INPUT_HANDLED, ""},
        {"desk of a view", CP_PART_DESK, true, 1, CP_INPUT_HANDLED, "dismiss"},
        {"desk", CP_PART_DESK, false, 1, CP_INPUT_NOT_HANDLED, ""},
        {"unknown part", 11, true, 1, CP_INPUT_NOT_HANDLED, ""},
    };
    int dummyView;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        sLog.clear();
        sPart = c.part;
        sView = c.isView ? &dummyView : nullptr;
        // All rows click at tick 5000, so without this they would count as a series. It also lets
        // the rows without a view show that the count is left untouched.
        ap.clickCount = 0;
        EXPECT_EQ(click(c.button, 5000, 5, 6), c.rc);
        // Only the last line is compared, and an empty log stands for "".
        EXPECT_EQ(sLog.empty() ? "" : sLog.back(), std::string(c.log));
        if (!c.isView) {
            EXPECT_EQ(ap.clickCount, 0);
        }
    }
}

TEST_F(InputTest, MenuBarClickDispatchesChoiceAndClearsModifiers)
{
    CP_CORE_HOOK_REGISTER_OSHOOK(osHook, 0, TEST_PSTR("test"));
    gMACOS->modifiers = CP_MOD_CMD;
    sPart = CP_PART_MENUBAR;
    // Menu 129, item 3, packed as 129 * 65536 + 3 = 8454147.
    sMenuSel = (129u << 16) | 3;
    EXPECT_EQ(click(1, 100, 2, 40), CP_INPUT_HANDLED);
    // The command runs while the menu title is still highlighted. The highlight goes next, and the
    // cleared modifiers are announced to the hooks last, as event 100 with 0.
    EXPECT_EQ(sLog, (std::vector<std::string>{"track", "menu 129/3", "hilite 0", "os 100 0"}));
    EXPECT_EQ(gMACOS->modifiers, 0u);
    EXPECT_EQ(ap.clickCount, 0);
}

TEST_F(InputTest, MenuChoices)
{
    struct Case { uint32_t sel; std::vector<std::string> log; };
    // A choice of 0 does nothing, not even remove a highlight. Menu 128 is special: item 1 opens
    // the about box and item 3 runs no command. The negative menu number shares the upper half as
    // 49046, and its item 7 reaches the application as menu 128, item 2.
    const Case cases[] = {
        {0, {}},
        {(128u << 16) | 1, {"about", "hilite 0"}},
        {(128u << 16) | 3, {"hilite 0"}},
        {(uint32_t(uint16_t(-16490)) << 16) | 7, {"menu 128/2", "hilite 0"}},
        {(130u << 16) | 4, {"menu 130/4", "hilite 0"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.sel);
        sLog.clear();
        _MacHandleMenuChoice(c.sel);
        EXPECT_EQ(sLog, c.log);
    }
}

TEST_F(InputTest, KeyRoads)
{
    struct Case {
        const char *what;
        uint8_t ch, keyNo;
        uint16_t mods;
        int32_t topDialog, windowTakes, shortcutAnswer;
        uint16_t sMenu, sItem;
        std::vector<std::string> log;
    };
    // A command key passes several stations, and the first that takes it ends the road. Editing
    // keys go straight to the edit handler. Others are offered to the windows as message 71, then
    // to the shortcut table. An open dialog skips the table, and the key goes to the application
    // instead, as it does when the lookup declines.
    const Case cases[] = {
        {"plain key", 'q', 12, 0, 0, 0, 1, 0, 0, {"key 113"}},
        {"F5", 16, 96, 0, 0, 0, 1, 0, 0, {"key -5"}},
        {"command-z: undo, no lookup", 'z', 6, CP_MOD_CMD, 0, 0, 1, 0, 0, {"edit 58"}},
        {"command-A: select all", 'A', 0, CP_MOD_CMD | CP_MOD_SHIFT, 0, 0, 1, 0, 0, {"edit 56"}},
        {"command-q: the shortcut table", 'q', 12, CP_MOD_CMD, 0, 0, 1, 129, 14,
         {"wind 71 113", "shortcut 113", "menu 129/14", "hilite 0"}},
        {"command-q, no item", 'q', 12, CP_MOD_CMD, 0, 0, 1, 0, 0, {"wind 71 113", "shortcut 113"}},
        {"command-q taken by a window", 'q', 12, CP_MOD_CMD, 0, 1, 1, 129, 14, {"wind 71 113"}},
        {"command-q under a dialog", 'q', 12, CP_MOD_CMD, 1, 0, 1, 129, 14, {"wind 71 113", "key 113"}},
        {"command-shift-q: lookup declines", 'Q', 12, CP_MOD_CMD | CP_MOD_SHIFT, 0, 0, 0, 0, 0,
         {"wind 71 81", "shortcut 81", "key 81"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        sLog.clear();
        sTopDialog = c.topDialog;
        sWindowTakes71 = c.windowTakes;
        sShortcutAnswer = c.shortcutAnswer;
        sShortcutMenu = c.sMenu;
        sShortcutItem = c.sItem;
        key(c.ch, c.keyNo, c.mods);
        EXPECT_EQ(sLog, c.log);
    }
}

TEST_F(InputTest, KeysIgnoredWhilePopupTracked)
{
    _MacPopupActive(1);
    key('a', 0, 0);
    key('z', 6, CP_MOD_CMD);
    EXPECT_TRUE(sLog.empty());
    // Keys pressed during tracking are dropped, not kept for later: the log ends up with the one
    // key pressed after this call.
    _MacPopupActive(0);
    key('a', 0, 0);
    EXPECT_EQ(sLog, std::vector<std::string>{"key 97"});
}

TEST_F(InputTest, ResetButtonsEndsSecondaryClick)
{
    gMACOS->buttons[1] = 1;
    EXPECT_EQ(CP_CORE_GET_MODKEYS(), 16);
    _Mac_ResetButtons();
    EXPECT_EQ(CP_CORE_GET_MODKEYS(), 0);
}

}  // namespace
