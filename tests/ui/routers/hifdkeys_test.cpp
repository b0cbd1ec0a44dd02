// The keyboard as a control device on the headless backend: key events
// through the OS hooks as the shell hands them on, the shuttle and jog
// readings on pinned ticks, modifiers, and a focused text field that keeps
// its keys to itself.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/core.h"
#include "core/input.h"
#include "core/shell.h"
#include "core/strings.h"
#include "gui/texted.h"
#include "platform/ticks.h"
#include "routers/hifd.h"
#include "support/appgui.h"
#include "support/support.h"
#include "ui/routers/rtr_handlers.h"
#include "ui/routers/hifdkeys.h"
#include "ui/routers/uirouters.h"

namespace {
std::vector<std::string> gKeysFired;

void onKeyNeed(void *control, void *, uint32_t code, uintptr_t, double value)
{
    char t[96];
    snprintf(t, sizeof t, "%s:%u=%g", STR_TEXT(static_cast<HIFD_CONTROL *>(control)->name).c_str(), code, value);
    gKeysFired.push_back(t);
}

std::string keysFired()
{
    std::string s;
    for (const std::string &e : gKeysFired) s += (s.empty() ? "" : " ") + e;
    gKeysFired.clear();
    return s;
}

constexpr uint16_t kDown = 3, kUp = 4, kRepeat = 5, kModifiers = 100;

struct HifdKeyboard : ::testing::Test {
    std::string dir;
    uint32_t ticks = 5000;
    HIFD_DEVICE *keys = nullptr;
    void SetUp() override
    {
        ASSERT_EQ(TEST_APP_GUI_UP(), 1);
        gKeysFired.clear();
        dir = TEST_TEMP_DIR("hifdkeys");
        gSHELL_OPTIONS.settingsDir = dir.c_str();
        PLAT_TICKS_FIX(1, ticks);
        KELD_UI_ROUTERS_REGISTER();
        ASSERT_EQ(HIFD_INIT(HIFD_INIT_KEYBOARD), 1);
        ASSERT_EQ(gHIFD->devices.size(), 1u);
        keys = gHIFD->devices[0].get();
    }
    void TearDown() override
    {
        HIFD_KILL();
        TEST_ROUTERS_HANDLERS_CLEAR();
        PLAT_TICKS_FIX(0, 0);
        gSHELL_OPTIONS = {};
        TEST_APP_GUI_DOWN();
    }
    void event(uint16_t what, char ch = 0, uint16_t modifiers = 0)
    {
        ap.event = {};
        ap.event.what = what;
        ap.event.message = uint8_t(ch);
        ap.event.modifiers = modifiers;
        EXPECT_EQ(_CP_CORE_CALL_OSHOOK(&ap.event), 0) << "the event goes on";
    }
    void advance(uint32_t n) { PLAT_TICKS_FIX(1, ticks += n); }
    HIFD_CONTROL *control(const char *name)
    {
        for (const auto &c : keys->controls)
            if (STR_TEXT(c->name) == name) return c.get();
        return nullptr;
    }
    void bind(const char *controlName, uint16_t code)
    {
        HIFD_CONTROL *c = control(controlName);
        ASSERT_NE(c, nullptr) << controlName;
        HIFD_ADD_NEEDS(TEST_PSTR("Test"), TEST_PSTR(controlName), code, HIFD_K_BUTTON, onKeyNeed, 0);
        gHIFD->links.push_back({HIFD_NEED_KEY(TEST_PSTR((std::string("Test - ") + controlName).c_str()), code),
                                c->id, {0, 0, 0}, 0});
    }
};

// The device's controls in their order: the ids links keep.
TEST_F(HifdKeyboard, DeviceOffersEveryKeyAndTheVirtualControls)
{
    EXPECT_EQ(STR_TEXT(keys->name), "Keyboard");
    ASSERT_EQ(keys->controls.size(), 14u + 15 + 5 + 6 + 10 + 26 + 2);
    EXPECT_EQ(STR_TEXT(keys->controls[0]->name), "Return Key");
    EXPECT_EQ(keys->controls[14]->code, 0xFFFF);
    EXPECT_EQ(STR_TEXT(keys->controls[28]->name), "F15");
    EXPECT_EQ(control("A")->code, 'a');
    EXPECT_EQ(control("'JKL' Shuttle")->id, keys->id | 77);
    EXPECT_EQ(control("'NM' Jog")->code, HIFD_KEY_JOG);
}

// L, L, L then K: shuttle readings 1, 2, 3, 0; a key typed into a focused
// text field reaches neither its button nor the shuttle.
TEST_F(HifdKeyboard, ShuttleStepsAndTextFieldsKeepTheirKeys)
{
    bind("'JKL' Shuttle", 1);
    for (char k : std::string("LLLK")) {
        event(kDown, k);
        event(kUp, k);
    }
    EXPECT_EQ(keysFired(), "'JKL' Shuttle:1=0.0666667 'JKL' Shuttle:1=0.133333 'JKL' Shuttle:1=0.2 'JKL' Shuttle:1=0");
    bind("J", 2);
    CP_RECT r{0, 0, 20, 100};
    CP_TEXTED *ed = CP_TEXTED_NEW(nullptr, nullptr, r, TEST_PSTR("DejaVu Sans"), 0, 12, MEM_F_ALLOC, nullptr, nullptr);
    ASSERT_NE(ed, nullptr);
    CP_TEXTED_FOCUS(ed);
    ASSERT_EQ(CP_TEXTED_GET_THE_ONE(nullptr), ed);
    event(kDown, 'j');
    EXPECT_EQ(keysFired(), "");
    EXPECT_EQ(keys->shuttle->raw, 0);
    CP_TEXTED_KILL(ed);
    event(kDown, 'j');
    EXPECT_EQ(keysFired(), "J:2=1 'JKL' Shuttle:1=-0.0666667") << "in the device's order";
}

// M held with a key repeat of 3 ticks reads 6 (0.4); a single press 0;
// the jog returns to rest once its release time passes.
TEST_F(HifdKeyboard, JogReadsTheRepeatRate)
{
    HIFD_CONTROL *jog = keys->jog;
    event(kDown, 'm');
    EXPECT_EQ(jog->raw, 0) << "a single press";
    advance(3);
    event(kRepeat, 'm');
    EXPECT_EQ(jog->raw, 6);
    EXPECT_NEAR(jog->value, 0.4f, 1e-6);
    advance(3);
    event(kRepeat, 'n');
    EXPECT_EQ(jog->raw, -6);
    advance(8);
    _HIFD_IDLE();
    EXPECT_EQ(jog->raw, 0) << "released";
    EXPECT_EQ(jog->value, 0.0f);
}

// Shift alone: the "Shift Key" button fires 1, and 0 when released.
TEST_F(HifdKeyboard, ModifiersPressTheirButtons)
{
    bind("Shift Key", 4);
    event(kModifiers, 0, CP_MOD_SHIFT);
    EXPECT_EQ(keysFired(), "Shift Key:4=1");
    event(kModifiers, 0, 0);
    EXPECT_EQ(keysFired(), "Shift Key:4=0");
}
}  // namespace
