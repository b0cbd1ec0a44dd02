// The sound panels and the capture set-up dialog run as modal dialogs on
// the headless screen (SDL's dummy driver: one output, one capture device):
// the output pop-up of a single device, the number ranges, and that only
// OK writes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "controls/gui_world.h"
#include "controls/popup.h"
#include "controls/rowview.h"
#include "controls/textfield.h"
#include "core/prefs.h"
#include "gui/elemvalue.h"
#include "gui/prefpanels.h"
#include "media/sm_prefs_home.h"
#include "media/smplay.h"
#include "support/pstr.h"
#include "ui/media/acapdlg.h"
#include "ui/media/smchan.h"

namespace {

// Every test queues its steps with play() and then calls the modal dialog, which returns 1 after
// OK and 0 after Cancel; results are checked only after that return.
struct SmchanPanels : GuiWorld {
    SmPrefsHome prefsHome;
    void SetUpAbove() override
    {
        GuiWorld::SetUpAbove();
        prefsHome.enter();
        // SDL picks its audio driver when its audio starts, so the variable must be set before
        // SM_INIT.
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        // A fatal failure here keeps the test body from running, and the bodies use gSM without
        // checking it.
        ASSERT_EQ(SM_INIT(), 1);
    }
    void TearDownAbove() override
    {
        _SM_KILL(0);
        // Replaces the stored sound settings with nothing while the test's preferences home is
        // still in force, so no test's OK reaches the next one.
        FT_PREFS_WRITE(nullptr, 0, SM_PREFS_KEY, nullptr, 0, nullptr);
        prefsHome.leave();
        unsetenv("SDL_AUDIODRIVER");
        GuiWorld::TearDownAbove();
    }
    // Enters raw text and not a number, so out-of-range input goes through the dialog's own
    // conversion and limits.
    static void type(uint16_t index, const char *text)
    {
        N_TN_SETTEXT(N_TN_OF(element(dialog(), index)), TEST_PSTR(text));
    }
};

TEST_F(SmchanPanels, OneOutputDisablesThePopupAndCancelWritesNothing)
{
    SM_CHANNEL_SETTINGS s{};
    SM_CHANNEL_PREFS_INIT(&s);
    s.capture.flags = ACAP_F_VU;
    // The dialog edits two places, the caller's channel settings and the shared gSM->prefs, so
    // both are copied for comparison.
    const SM_CHANNEL_SETTINGS before = s;
    const SM_PREFS prefsBefore = gSM->prefs;
    static int32_t outputState, outputItem;
    static std::string secondPanel;
    play({[] {},
          [] {
              outputState = CP_ELEMENT_GETSTATE(dialog(), SM_CHAN_E_OUTPUT);
              outputItem = N_PU_GETVAL(static_cast<N_PU *>(element(dialog(), SM_CHAN_E_OUTPUT)->hookData));
              // Row 1 of the list brings up the sound system panel; its fields are filled in the
              // following step.
              N_RV_SELECT_ITEM(static_cast<PP_DIALOG *>(dialog()->userData)->list, 1);
          },
          [] {
              secondPanel = pstr(element(dialog(), PP_E_FRAME)->title);
              // Both edits are ones that OK would store, so the unchanged preferences below show
              // that Cancel dropped them.
              type(SM_SYS_E_BUFFERS, "9");
              CP_ELEMENT_SETVAL(dialog(), SM_SYS_E_MONITOR, 1);
              CP_WIND_HIT_ELEMENT(dialog(), PP_E_CANCEL);
          }});
    EXPECT_EQ(SM_CHANNEL_PREFS(&s), 0);
    EXPECT_EQ(outputState, 0) << "one output device: nothing to choose";
    EXPECT_EQ(outputItem, 1);
    EXPECT_EQ(std::memcmp(&s, &before, sizeof s), 0);
    EXPECT_EQ(std::memcmp(&gSM->prefs, &prefsBefore, sizeof prefsBefore), 0) << "Cancel wrote nothing";
}

TEST_F(SmchanPanels, SoundSystemNumbersKeepTheirRanges)
{
    struct Case {
        const char *local, *server, *buffers;
        uint16_t wantLocal, wantServer, wantBuffers;
    };
    // Values outside a range move to its nearest end: at least 1 local second, 2 to 100 buffers.
    // Seconds stop at 65535 and do not wrap; cutting 100000000 to 16 bits would give 57600
    // instead.
    static const Case cases[] = {
        {"0", "250", "101", 1, 250, 100},
        {"100000000", "7", "1", 65535, 7, 2},   // the stored field holds 16 bits
        {"12", "100000001", "2", 12, 65535, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.local);
        // The steps capture nothing and reach the current row through this static. It is assigned
        // separately because a static's initializer would run on the first pass only.
        static const Case *now;
        now = &c;
        SM_CHANNEL_SETTINGS s{};
        SM_CHANNEL_PREFS_INIT(&s);
        // An index that a single output cannot have, so the 0 found afterwards must come from the
        // dialog.
        s.deviceIndex = 3;
        play({[] {},
              [] { N_RV_SELECT_ITEM(static_cast<PP_DIALOG *>(dialog()->userData)->list, 1); },
              [] {
                  type(SM_SYS_E_LOCAL_SECS, now->local);
                  type(SM_SYS_E_SERVER_SECS, now->server);
                  type(SM_SYS_E_BUFFERS, now->buffers);
                  CP_ELEMENT_SETVAL(dialog(), SM_SYS_E_ASYNC, 1);
                  CP_WIND_HIT_ELEMENT(dialog(), PP_E_OK);
              }});
        // One OK writes to both places: the numbers go to gSM->prefs, the output device to s.
        EXPECT_EQ(SM_CHANNEL_PREFS(&s), 1);
        EXPECT_EQ(gSM->prefs.localSeconds, c.wantLocal);
        EXPECT_EQ(gSM->prefs.serverSeconds, c.wantServer);
        EXPECT_EQ(gSM->prefs.bufferCount, c.wantBuffers);
        EXPECT_EQ(gSM->prefs.asyncReads, 1);
        EXPECT_EQ(s.deviceIndex, 0) << "the disabled pop-up stands on the default output";
    }
}

TEST_F(SmchanPanels, CaptureSetUpFollowsTheDeviceAndStoresOnOk)
{
    ACAP_SETUP s;
    ACAP_INIT_PREFS(&s);
    // These flags outlive the cancelled dialog and are what the second one opens with, so split
    // and left to right are already on there.
    s.flags = ACAP_F_SPLIT | ACAP_F_LEFT_TO_RIGHT;
    const ACAP_SETUP before = s;
    static std::string lastDevice;
    static int32_t sourceState, splitAfterMono;
    play({[] {},
          [] {
              auto *pu = static_cast<N_PU *>(element(dialog(), 3)->hookData);
              uint8_t text[256];
              // Menu items count from 1, so the item count is also the index of the last item. The
              // text comes back with a length byte in front, for which 256 bytes are always
              // enough.
              CP_MENU_GET_ITEM_TEXT(N_PU_GET_MENU(pu), CP_MENU_COUNT_ITEMS(N_PU_GET_MENU(pu)), text);
              lastDevice = pstr(text);
              sourceState = CP_ELEMENT_GETSTATE(dialog(), 4);
              CP_WIND_HIT_ELEMENT(dialog(), 2);   // Cancel
          }});
    EXPECT_EQ(ACAP_CONFIG(&s), 0);
    EXPECT_EQ(std::memcmp(&s, &before, sizeof s), 0) << "Cancel leaves the set-up";
    EXPECT_EQ(lastDevice, "Dummy");
    EXPECT_EQ(sourceState, 0) << "no source named: Default, disabled";

    play({[] {},
          [] {
              CP_WIND_HIT_ELEMENT(dialog(), 10);   // mono
              // Read within the same step: choosing mono disables the split box at once, before
              // OK.
              splitAfterMono = CP_ELEMENT_GETSTATE(dialog(), 30);
              CP_ELEMENT_SETVAL(dialog(), 31, 1);   // VU meters
              CP_ELEMENT_SETVAL(dialog(), 33, 1);   // right to left, beside left to right
              // Above the upper limit; 250 is what gets stored.
              N_TN_SETTEXT(N_TN_OF(element(dialog(), 26)), TEST_PSTR("300"));
              CP_WIND_HIT_ELEMENT(dialog(), 1);     // OK
          }});
    EXPECT_EQ(ACAP_CONFIG(&s), 1);
    EXPECT_EQ(splitAfterMono, 0) << "split needs stereo";
    EXPECT_EQ(s.channels, 1);
    // Split and left to right at the start, VU and right to left added by the steps; mono removes
    // split, and of the two directions only left to right remains.
    EXPECT_EQ(s.flags, uint32_t(ACAP_F_VU | ACAP_F_LEFT_TO_RIGHT)) << "16 wins over 32, no split for mono";
    EXPECT_EQ(s.bufferDuration, 250);
    // The rate is 16.16 fixed point: 0xBB80 is 48000 in the upper half, with no fraction below.
    EXPECT_EQ(s.sampleRate, 0xBB800000u) << "Dummy lists no rate: 48 kHz";
    EXPECT_EQ(pstr(s.deviceName), "Dummy");
    EXPECT_EQ(s.inputKind, uint32_t(ACAP_INPUT_DUMMY));
}

}   // namespace
