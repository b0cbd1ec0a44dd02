// The prompters' windows on the headless screen: the settings dialog
// answered by a scripted person, the own window (titled, shown on the
// first picture, wheel and click), and an element of another window that
// takes the picture and gives its hook back.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "controls/fieldvalue.h"
#include "controls/textfield.h"
#include "core/async.h"
#include "core/codes.h"
#include "core/core.h"
#include "core/strings.h"
#include "devices/prompt.h"
#include "gui/element.h"
#include "gui/elemvalue.h"
#include "draw/raster.h"
#include "gui/view.h"
#include "platform/wallclock.h"
#include "players/mpr_world.h"
#include "players/mprclip.h"
#include "players/mprkinds.h"
#include "players/mprstat.h"
#include "support/appgui.h"
#include "ui/devices/promptwin.h"
#include "ui/devices/uidevices.h"

namespace {

// Drives the prompter's windows with no one at the screen. A hook registered with the core answers
// the settings dialog by running a stored closure, while the fixture pins the wall clock and moves
// it by hand. Tests of the prompter itself make one, load text and idle until a callback reports
// the layout, then send wheel, click or output changes and read back the state. The last test
// reaches the same windows through the player commands, idling the player layer until each command
// reports its result.
std::function<void(CPWIND *)> sPromptPerson;
// Called by the core with any dialog on top, or none, so it acts only on the settings dialog and
// only while an answer is waiting.
void promptPerson(uint32_t)
{
    CPWIND *d = CP_WIND_GET_TOP_DIALOG();
    if (!d || d->hook != _PROMPT_PREFS_HOOK || !sPromptPerson) return;
    // The closure is moved out and the global cleared before it runs: should the button it hits
    // bring the core back here, there is no person left and the answer is not given twice. The
    // explicit nullptr is needed because a moved-from std::function need not be empty.
    const auto person = std::move(sPromptPerson);
    sPromptPerson = nullptr;
    person(d);
}

std::string fieldText(CPWIND *w, uint16_t index)
{
    // Field texts are Pascal strings, a length byte and then at most 255 characters, so 256 bytes
    // hold the longest.
    uint8_t t[256] = {0};
    N_TN_GETTEXT(N_TN_OF(CP_ELEMENT_FIND_BY_INDEX(w->elements, index)), t);
    return STR_TEXT(t);
}

void setField(CPWIND *w, uint16_t index, const char *text)
{
    uint8_t p[64];
    STR_C2P(text, p);
    N_TN_SETTEXT(N_TN_OF(CP_ELEMENT_FIND_BY_INDEX(w->elements, index)), p);
}

// Gives a window built from the settings dialog's items plain standard handling. Its hook differs
// from the dialog's, so promptPerson leaves it alone.
uint32_t hostHook(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e, uintptr_t b, void *)
{
    return CP_WIND_STD_EVENT(w, msg, a, index, e, b);
}

// Global because the layout callback is a plain function. SetUp empties it, or an id from an
// earlier test would end the wait in script() at once.
std::vector<uint32_t> gLaidOut;
void onLaidOut(PROMPT *, int32_t, uint32_t id, uintptr_t) { gLaidOut.push_back(id); }

struct PromptWindows : ::testing::Test {
    // Null until make() sets it. TearDown passes its address to PROMPT_KILL whether or not a test
    // made a prompter or has already killed it.
    PROMPT *p = nullptr;
    int64_t ms = 0;
    void SetUp() override
    {
        ASSERT_EQ(TEST_APP_GUI_UP(), 1);
        KELD_UI_DEVICES_REGISTER();
        // Without this hook nothing would press a button in the settings dialog, so a failed
        // registration ends the setup here.
        ASSERT_NE(CP_CORE_HOOK_REGISTER(promptPerson, 0, 1 | 2 | 0x10, nullptr), 0u);
        gLaidOut.clear();
        at(0);
    }
    void TearDown() override
    {
        // The prompter goes first, while the GUI its windows belong to is still up.
        PROMPT_KILL(&p);
        sPromptPerson = nullptr;
        gPROMPT_WINDOWS = {};
        PLAT_WALLCLOCK_FIX(0, 0, 0, 0);
        TEST_APP_GUI_DOWN();
    }
    void at(int64_t msNow)
    {
        ms = msNow;
        // Splits the time into whole seconds and microseconds: ms = 1240 gives 1700000001 s and
        // 240000 us.
        PLAT_WALLCLOCK_FIX(1, 1700000000 + ms / 1000, int32_t(ms % 1000) * 1000, 0);
    }
    // Makes a prompter with default settings that reports its layouts to onLaidOut. A failed
    // ASSERT leaves only this helper, so the calling test would go on with p null.
    void make(const char *name)
    {
        PROMPT_PREFS prefs;
        PROMPT_INIT_PREF(&prefs);
        uint8_t n[64];
        STR_C2P(name, n);
        p = PROMPT_NEW(n, &prefs, onLaidOut, 0);
        ASSERT_NE(p, nullptr);
    }
    void script()
    {
        std::string text;
        for (int i = 0; i < 40; i++) text += "Line " + std::to_string(i) + "\r";
        ASSERT_EQ(PROMPT_FILE_LOAD_FROM_BUF(p, 1, text.data(), uint32_t(text.size())), 1);
        // The layout is reported through the callback, so the prompter is idled until then. The
        // limit of 100 turns, 4 s of pinned time, makes a layout that never ends fail the next
        // check instead of hanging.
        for (int i = 0; i < 100 && gLaidOut.empty(); i++) idle();
        ASSERT_EQ(gLaidOut.size(), 1u);
    }
    void idle()
    {
        // Time moves before the idle, so the prompter finds 40 ms gone by on each turn.
        at(ms + 40);
        PROMPT_IDLE(p);
    }
};

}  // namespace

// OK stores the four numbers, Cancel nothing.
TEST_F(PromptWindows, TheSettingsDialogStoresWhatOkConfirms)
{
    // Cancel (2) goes first, then OK (1), each on fresh default settings.
    for (const int16_t button : {2, 1}) {
        SCOPED_TRACE(button);
        PROMPT_PREFS prefs;
        PROMPT_INIT_PREF(&prefs);
        std::string shown;
        // Capturing locals by reference works because the dialog is answered inside
        // PROMPT_EDIT_PREF, while they still exist.
        sPromptPerson = [&](CPWIND *d) {
            uint8_t title[256] = {0};
            CP_WIND_GET_PROPERTY(d, CP_WIND_P_TITLE, title);
            // Read before anything is typed, so it holds what the dialog showed on opening.
            shown = STR_TEXT(title) + "|" + fieldText(d, PROMPT_EL_WIDTH) + "|" + fieldText(d, PROMPT_EL_HEIGHT) + "|" +
                    fieldText(d, PROMPT_EL_MARGIN) + "|" + fieldText(d, PROMPT_EL_SIZE);
            setField(d, PROMPT_EL_WIDTH, "1024");
            setField(d, PROMPT_EL_SIZE, "60");
            CP_WIND_HIT_ELEMENT(d, uint32_t(button));
        };
        EXPECT_EQ(PROMPT_EDIT_PREF(&prefs), button == 1 ? 1 : 0);
        EXPECT_EQ(shown, "Prompter Settings|720|576|40|80");
        EXPECT_EQ(prefs.width, button == 1 ? 1024 : 720);
        EXPECT_EQ(prefs.textSize, button == 1 ? 60 : 80);
        // Nothing was typed in this field, so the default must survive either button.
        EXPECT_EQ(prefs.height, 576);
    }
}

// A named prompter's own window: titled, hidden until the first picture;
// its wheel moves a stopped script and its click starts it.
TEST_F(PromptWindows, TheOwnWindowShowsTheScript)
{
    make("Studio");
    CPWIND *w = nullptr;
    // The window is recognised by its hook in the list of all windows.
    for (CPWIND *x = CP_WIND_GET_LIST_HEADER(); x; x = x->next)
        if (x->hook == _PROMPT_QZT_WIND) w = x;
    ASSERT_NE(w, nullptr);
    uint8_t title[256] = {0};
    CP_WIND_GET_PROPERTY(w, CP_WIND_P_TITLE, title);
    EXPECT_EQ(STR_TEXT(title), "Studio");
    EXPECT_FALSE(CP_VIEW_IS_VISIBLE(w->view));
    script();
    EXPECT_TRUE(CP_VIEW_IS_VISIBLE(w->view)) << "shown with the first picture";
    EXPECT_EQ(w->hook(w, CP_WM_WHEEL, -4, 0, nullptr, 0, w->userData), 1u);
    // Four notches at half of a 96 high line give 4 * 96 / 2 = 192; a negative wheel value moves
    // the script forward.
    EXPECT_EQ(p->position, 4u * 96 / 2) << "half a line a notch";
    EXPECT_TRUE(p->stopped);
    w->hook(w, CP_WM_CLICK, 0, 0, nullptr, 0, w->userData);
    EXPECT_FALSE(p->stopped);
}

// Output into an element of another window: the own window goes, the
// element's hook is the prompter's until the output moves on.
TEST_F(PromptWindows, AnElementTakesThePictureAndGetsItsHookBack)
{
    make("");
    CPWIND *host = CP_WIND_NEW_EXT(PROMPT_PREFS_DLOG, 0, hostHook, nullptr, 0, nullptr, 0);
    ASSERT_NE(host, nullptr);
    // The output names its window by this cookie, not by pointer. It is unregistered before the
    // host is killed, so it never stands for a dead window.
    const uint32_t cookie = CP_ASYNC_REGISTER_COOKIE(host);
    CPELEMENT *e = _CP_ELEMENT_GET(host, PROMPT_EL_WIDTH);
    ASSERT_NE(e, nullptr);
    const CP_ELEMENT_HOOK own = e->hook;
    PROMPT_SET_OUTPUT(p, reinterpret_cast<void *>(uintptr_t(cookie)), PROMPT_EL_WIDTH);
    for (CPWIND *x = CP_WIND_GET_LIST_HEADER(); x; x = x->next) EXPECT_NE(x->hook, _PROMPT_QZT_WIND) << "closed";
    EXPECT_NE(e->hook, own);
    // A 720 wide picture in a 130 wide element: half the width is added to round to the nearest
    // whole number, so 785 / 130 gives 6 where 720 / 130 would give 5.
    EXPECT_EQ(PROMPT_QZT_SCALE(p), (65 + 720) / 130) << "from the element's width";
    script();
    EXPECT_EQ(e->hook(e, CP_EM_WHEEL, -2, nullptr, e->hookData), 1u);
    EXPECT_GT(p->position, 0u);
    // Element 0 takes the output off the field while the host still lives, so the hook can be put
    // back.
    PROMPT_SET_OUTPUT(p, reinterpret_cast<void *>(uintptr_t(cookie)), 0);
    EXPECT_EQ(e->hook, own) << "given back";
    PROMPT_KILL(&p);
    CP_ASYNC_UNREGISTER_COOKIE(cookie);
    CP_WIND_KILL(host);
}

// A prompter player as a station has it: its own window under the
// player's name shows the script a file clip opened once it plays, and a
// 'WIND' into another window's element takes the picture there.
TEST_F(PromptWindows, APrompterPlayerShowsItsScriptInItsOwnWindow)
{
    MprWorld world;
    ASSERT_EQ(MPR_KIND_REGISTER(&gcMPR_KIND_PROMPTER), 1);
    ASSERT_EQ(MPR_INIT(0), 1);
    const uint32_t id = MPR_DEVICE_CREATE(TEST_PSTR("Studio A"), MPR_KIND_PROMPTER, 0);
    ASSERT_NE(id, 0u);
    // Makes a command synchronous: old results are cleared, then the players idle for up to 50
    // turns of 40 ms, 2 s of pinned time. Without a completion it returns 1, which the callers
    // compare with MPR_OK.
    auto command = [&](uint16_t cmd, uint32_t ref, const void *data) {
        gDone.clear();
        EXPECT_EQ(MPR_CONTROL(id, cmd, ref, data, nullptr, recordDone, 0), 1u);
        for (int i = 0; i < 50 && gDone.empty(); i++) {
            at(ms + 40);
            _MPR_IDLE(0);
        }
        return gDone.empty() ? 1 : gDone.back().result;
    };
    CPWIND *own = nullptr;
    for (CPWIND *x = CP_WIND_GET_LIST_HEADER(); x; x = x->next)
        if (x->hook == _PROMPT_QZT_WIND) own = x;
    ASSERT_NE(own, nullptr);
    uint8_t title[256] = {0};
    CP_WIND_GET_PROPERTY(own, CP_WIND_P_TITLE, title);
    EXPECT_EQ(STR_TEXT(title), "Studio A");

    std::string text;
    for (int i = 0; i < 30; i++) text += "The news at nine, line " + std::to_string(i) + "\r";
    const std::string path = world.file("script.txt");
    TEST_WRITE_FILE(path, std::vector<uint8_t>(text.begin(), text.end()));
    MPR_CLIPSPEC c{};
    CP_FSSPEC f{};
    ASSERT_TRUE(TEST_PATH_SPEC(path, &f));
    ASSERT_TRUE(MPR_FSPEC_TO_CLIPSPEC(&f, &c));
    ASSERT_EQ(command(MPR_CMD_OPEN_PLAY, 0, &c), MPR_OK);
    // Taken now because the next command clears gDone.
    const uint32_t ref = gDone.back().clipRef;
    ASSERT_EQ(command(MPR_CMD_PLAY, ref, nullptr), MPR_OK);
    // The window appears only with the first picture, so the player gets another 400 ms after the
    // command has completed.
    for (int i = 0; i < 10; i++) {
        at(ms + 40);
        _MPR_IDLE(0);
    }
    EXPECT_TRUE(CP_VIEW_IS_VISIBLE(own->view));
    MPR_DEVICE *d = _MPR_DEV_FIND(nullptr, id, 0);
    ASSERT_NE(d, nullptr);
    EXPECT_TRUE(d->status.transport & MPR_TR_PLAYING);
    // The view shows the picture: some of its text is lit.
    CP_WIND_UPDATE(own);
    CPGDI *gdi = CP_WIND_GET_GDI(own);
    ASSERT_NE(gdi, nullptr);
    bool lit = false;
    // Samples every second pixel each way and stops at the first that is not black; the mask
    // leaves out the top byte.
    for (int v = 0; v < 300 && !lit; v += 2)
        for (int h = 40; h < 600 && !lit; h += 2) lit = (RAS_GET_PIXEL(gdi->port, h, v) & 0xFFFFFF) != 0;
    EXPECT_TRUE(lit);
    EXPECT_EQ(RAS_GET_PIXEL(gdi->port, 660, 300) & 0xFFFFFF, 0u) << "the text's black background, copied in";

    CPWIND *host = CP_WIND_NEW_EXT(PROMPT_PREFS_DLOG, 0, hostHook, nullptr, 0, nullptr, 0);
    ASSERT_NE(host, nullptr);
    const uint32_t cookie = CP_ASYNC_REGISTER_COOKIE(host);
    // Carries the same pair as PROMPT_SET_OUTPUT: the window's cookie in data, the element's index
    // in value.
    MPR_PROPERTY wind{};
    wind.code = MPR_PROP_WIND;
    wind.data = cookie;
    wind.value = PROMPT_EL_WIDTH;
    EXPECT_EQ(command(MPR_CMD_SET_PROPERTY, 0, &wind), MPR_OK);
    for (CPWIND *x = CP_WIND_GET_LIST_HEADER(); x; x = x->next) EXPECT_NE(x->hook, _PROMPT_QZT_WIND) << "closed";
    CPELEMENT *e = _CP_ELEMENT_GET(host, PROMPT_EL_WIDTH);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->hookData, d->kindPtr[0]) << "the prompter draws the element";
    // The prompter still draws into the host's element here, so the players go before the host and
    // its cookie.
    MPR_KILL();
    CP_ASYNC_UNREGISTER_COOKIE(cookie);
    CP_WIND_KILL(host);
}
