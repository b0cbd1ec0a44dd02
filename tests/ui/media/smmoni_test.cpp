// The Sound Monitor on the headless screen: one pane per open player, an
// empty slot showing nothing, the panes gone with the window.
#include <gtest/gtest.h>

#include "controls/gui_world.h"
#include "core/prefs.h"
#include "core/smpte.h"
#include "gui/elemvalue.h"
#include "gui/menu.h"
#include "gui/pane.h"
#include "media/media_tools.h"
#include "media/sm_prefs_home.h"
#include "media/smout.h"
#include "media/smplay.h"
#include "platform/audio.h"
#include "platform/headless.h"
#include "ui/media/smmoni.h"
#include "ui/media/smout.h"

namespace {

// Opens real sound players and checks what the Sound Monitor and the output menu show for them.
// SetUp sends SDL's audio to a file in the test's folder, so no sound hardware is needed, and
// open() makes a WAV file with ffmpeg and hands it to a new player. Registering the monitor writes
// to a global table of window handlers, so the fixture copies that table first and puts it back at
// the end. Panes are reached through gSM, so SM_INIT has to come before a pane is read.
struct SoundMonitor : GuiWorld {
    SmPrefsHome prefsHome;
    SM_WINDOW_HANDLERS windowsBefore{};
    void SetUp() override
    {
        prefsHome.enter();
        GuiWorld::SetUp();
        windowsBefore = gSM_WINDOWS;
        _SM_MONI_REGISTER();   // as KELD_UI_MEDIA_REGISTER does
        dir = TEST_TEMP_DIR("smmoni");
        // SDL reads these variables when its audio starts, so they have to be set before a test
        // calls SM_INIT.
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIOFILE", (dir + "/out.raw").c_str(), 1);
        setenv("SDL_DISKAUDIODELAY", "1", 1);
        SMPTE_SET_FORMAT(SMPTE_F_25);
    }
    void TearDown() override
    {
        _SM_KILL(0);
        // Has to come before leave(), while the preferences home is still the test's own.
        FT_PREFS_WRITE(nullptr, 0, SM_PREFS_KEY, nullptr, 0, nullptr);
        prefsHome.leave();
        unsetenv("SDL_AUDIODRIVER"), unsetenv("SDL_DISKAUDIOFILE"), unsetenv("SDL_DISKAUDIODELAY");
        gSM_WINDOWS = windowsBefore;
        GuiWorld::TearDown();
    }
    // Makes 20 seconds of tone at 8000 samples a second, long enough not to run out during a test.
    // Gives null when ffmpeg or the path fails, which the caller must check.
    SM_PLAYER *open(const std::string &name)
    {
        const std::string path = dir + "/" + name;
        if (MEDIA_FFMPEG({"-f", "lavfi", "-i", "sine=f=300:d=20", "-ar", "8000", "-c:a", "pcm_s16le", path}) != 0)
            return nullptr;
        CP_FSSPEC spec{};
        if (!TEST_PATH_SPEC(path, &spec)) return nullptr;
        return SM_OPEN(&spec, SM_OUT_MODE_STEREO, 0, 0, nullptr, nullptr);
    }
    static CPWIND *pane(int32_t slot) { return CP_PANE_GET_SELECTED_WIND(static_cast<CPPANE *>(gSM->monitorPanes[slot])); }
    std::string dir;
};

TEST_F(SoundMonitor, OnePanePerOpenPlayer)
{
    ASSERT_EQ(SM_INIT(), 1);
    CPWIND *w = SM_MONI_OPEN();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(SM_MONI_OPEN(), w) << "one monitor";
    SM_PLAYER *a = open("first.wav"), *b = open("second.wav");
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->slot, 0);
    EXPECT_EQ(b->slot, 1);
    ASSERT_EQ(SM_START(a), 1);
    SM_PAUSE(a);   // stays where it is however long the passes take
    run();
    for (int32_t s = 0; s < SM_MONITOR_SLOTS; s++) ASSERT_NE(pane(s), nullptr) << s;
    EXPECT_EQ(CP_ELEMENT_GETVIS(pane(0), 1), 1);
    // The first player was paused after its start and element 2 still reads 1, so the value marks
    // a started player, not a moving one.
    EXPECT_EQ(CP_ELEMENT_GETVAL(pane(0), 2), 1) << "the first plays";
    EXPECT_EQ(CP_ELEMENT_GETVIS(pane(1), 1), 1);
    EXPECT_EQ(CP_ELEMENT_GETVAL(pane(1), 2), 0) << "the second waits";
    for (uint16_t i = 1; i <= 5; i++) EXPECT_EQ(CP_ELEMENT_GETVIS(pane(2), i), 0) << "an empty slot shows nothing";
    const std::string png = dir + "/monitor.png";
    ASSERT_EQ(PLAT_HL_SAVE_PNG(png.c_str()), 1);
    EXPECT_GT(TEST_READ_FILE(png).size(), 1000u);

    SM_CLOSE(&a);
    run(2);
    EXPECT_EQ(CP_ELEMENT_GETVIS(pane(0), 1), 0) << "its slot empties";
    // The second player is still open here: the monitor can go without waiting for its players.
    SM_MONI_CLOSE();
    EXPECT_EQ(gSM->monitor, nullptr);
    for (void *c : gSM->monitorPanes) EXPECT_EQ(c, nullptr);
    SM_CLOSE(&b);
}

// The output menu names the devices in the order of their indexes.
TEST_F(SoundMonitor, OutputMenuListsTheDevices)
{
    CPMENU *m = CP_MENU_NEW(200, TEST_PSTR("Output"));
    ASSERT_NE(m, nullptr);
    SM_FILL_OUTPUT_MENU(m);
    const int32_t n = SM_GET_COMPONENT_OUTPUT_COUNT();
    ASSERT_GE(n, 1) << "the disk driver lists its one device";
    ASSERT_EQ(m->itemCount, n);
    for (int32_t i = 0; i < n; i++) {
        char name[256];
        ASSERT_EQ(AUD_DEVICE_NAME(i, name, sizeof name), 1);
        EXPECT_EQ(std::string(reinterpret_cast<const char *>(m->items[i].text + 1), m->items[i].text[0]), name);
        // The value is the index plus one, so device 0 has the value 1.
        EXPECT_EQ(m->items[i].value, uint32_t(i + 1));
    }
    CP_MENU_KILL(m);
}

}  // namespace
