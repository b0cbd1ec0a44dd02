/*
 * fwdvdlg_test.cpp -- the settings dialogs of a FireWire DV device driven
 * on the headless screen by a scripted user (the DV device's with its
 * enabling rules, the deck's with the device choice), and the bus the
 * settings choose.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "controls/gui_world.h"
#include "controls/popup.h"
#include "controls/rowview.h"
#include "core/prefs.h"
#include "core/shell.h"
#include "gui/elemvalue.h"
#include "media/fwbus.h"
#include "media/fwdv.h"
#include "platform/dvbus.h"
#include "platform/headless.h"
#include "ui/media/fwdvdlg.h"

namespace {

// Drives the modal settings dialogs by script and checks the stored setup, then checks which bus a
// preference selects. A test hands its steps to play() before it calls FWDV_EDIT_PREFS, because
// the steps run while that call has the dialog open; they leave what they saw in locals, which are
// checked once the call returns. The fixture puts the emulated bus in use and empties it around
// each test, so a device list holds just what addDevice added.
struct FwdvDialog : GuiWorld {
    void SetUpAbove() override
    {
        GuiWorld::SetUpAbove();
        DVBUS_USE(&gDVBUS_EMULATOR);
        DVBUS_EMU_RESET();
    }
    void TearDownAbove() override
    {
        DVBUS_EMU_RESET();
        GuiWorld::TearDownAbove();
    }
    static void addDevice(const char *name, uint64_t id)
    {
        DVBUS_EMU_DEVICE d{};
        d.uniqueID = id;
        // The record starts zeroed and at most size - 1 bytes are copied, so a name that is too
        // long is cut but still terminated.
        std::strncpy(d.name, name, sizeof d.name - 1);
        d.pal = 1;
        DVBUS_EMU_ADD(&d);
    }
    static bool enabled(uint16_t e) { return CP_ELEMENT_GETSTATE(dialog(), e) != 0; }
    static bool on(uint16_t e) { return CP_ELEMENT_GETVAL(dialog(), e) != 0; }
};

// Elements of the DV device's dialog.
enum : uint16_t {
    // Element indexes, not values to store. The deck's dialog shares 1 to 3 but not the rest: 5 is
    // the DV mode here and "any device" there.
    kOk = 1, kCancel = 2, kChoose = 3, kAddress = 4, kModeDv = 5, kModeSwitch = 7, kAny = 9, kPreview = 10,
    kStreaming = 11, kCompression = 13, kPort = 17, kMeter = 18, kFormat = 20,
};

}  // namespace

// Opened with empty buffer sizes and preview only: the enabling rules
// follow every change; OK stores the values, Cancel nothing.
TEST_F(FwdvDialog, DeviceDialogFollowsItsRulesAndStoresOnOk)
{
    FWDV_SETUP setup;
    FWDV_INIT_PREFS(&setup);
    FWDV_SETUP_SET_FLAGS(&setup, FWDV_SF_PREVIEW);
    FWDV_SETUP_SET_MODE(&setup, FWDV_MODE_SWITCHED);
    FWDV_SETUP_SET_PLAY_BUFFER(&setup, 0);
    FWDV_SETUP_SET_CAPTURE_BUFFER(&setup, 0);
    struct Seen {
        bool any, choose, address, streaming, compression, port;
    };
    // Snapshots of the enabling state, filled inside the script and compared after the dialog has
    // closed.
    Seen opened{}, streaming{}, noPreview{};
    const auto look = [] {
        return Seen{on(kAny), enabled(kChoose), enabled(kAddress), enabled(kStreaming), enabled(kCompression),
                    enabled(kPort)};
    };
    for (const uint16_t button : {kCancel, kOk}) {
        SCOPED_TRACE(button);
        play({[] {}, [&] {
                  opened = look();
                  CP_WIND_HIT_ELEMENT(dialog(), kStreaming);
                  streaming = look();
                  CP_WIND_HIT_ELEMENT(dialog(), kPreview);
                  noPreview = look();
                  EXPECT_FALSE(enabled(kMeter));
                  CP_WIND_HIT_ELEMENT(dialog(), kModeDv);
                  EXPECT_FALSE(enabled(kAddress)) << "the address needs the switched mode";
                  N_PU_SETVAL(static_cast<N_PU *>(element(dialog(), kFormat)->hookData), 4);
                  CP_WIND_HIT_ELEMENT(dialog(), button);
              }});
        // Each pass edits a fresh copy, so the OK pass starts from the same values as the Cancel
        // pass, and setup stays the reference for the comparison.
        FWDV_SETUP edited = setup;
        EXPECT_EQ(FWDV_EDIT_PREFS(&edited, 0), button == kOk ? 1 : 0);
        EXPECT_TRUE(opened.any && !opened.choose && opened.address && opened.streaming);
        EXPECT_FALSE(opened.compression || opened.port) << "streaming is off";
        EXPECT_TRUE(streaming.compression && streaming.port);
        EXPECT_FALSE(noPreview.streaming || noPreview.compression || noPreview.port);
        if (button == kCancel) {
            EXPECT_EQ(std::memcmp(&edited, &setup, sizeof setup), 0) << "Cancel changes nothing";
            continue;
        }
        // Streaming was switched on before preview went off. Its element is disabled by then, yet
        // the flag is stored, and preview's is gone.
        EXPECT_EQ(FWDV_SETUP_GET_FLAGS(&edited), uint32_t(FWDV_SF_STREAMING));
        EXPECT_EQ(FWDV_SETUP_GET_MODE(&edited), FWDV_MODE_DV);
        EXPECT_EQ(FWDV_SETUP_GET_FORMAT(&edited), FWDV_FORMAT_STEREO);
        // Both sizes went in as 0 and come back different in kind: the play buffer takes its
        // default, the capture buffer its minimum.
        EXPECT_EQ(FWDV_SETUP_GET_PLAY_BUFFER(&edited), FWDV_PLAY_BUFFER_DEFAULT);
        EXPECT_EQ(FWDV_SETUP_GET_CAPTURE_BUFFER(&edited), FWDV_CAPTURE_BUFFER_MIN);
    }
}

// The deck's dialog: "any device" off enables the choice; the list shows
// the bus's devices and the chosen one's id is kept with the search flag.
TEST_F(FwdvDialog, DeckDialogChoosesADeviceFromTheList)
{
    addDevice("Deck A", 0x1111);
    addDevice("Deck B", 0x2222);
    FWDV_SETUP setup;
    FWDV_INIT_PREFS(&setup);
    FWDV_SETUP_SET_FLAGS(&setup, 0);
    // Each starts at the opposite of what is expected, or at 0 rows, so a step that never ran
    // fails the checks below.
    bool chooseAtOpen = true, chooseAfter = false;
    uint32_t rows = 0;
    constexpr uint16_t kVtrAny = 5, kVtrSearch = 6;
    play({[] {}, [&] {
              EXPECT_TRUE(on(kVtrAny));
              chooseAtOpen = enabled(kChoose);
              CP_WIND_HIT_ELEMENT(dialog(), kVtrAny);
              chooseAfter = enabled(kChoose);
              CP_WIND_HIT_ELEMENT(dialog(), kChoose);   // the list dialog runs the next steps
          },
          [] {},
          [&] {
              N_RV *rv = N_RV_OF(element(dialog(), 1));
              // A failed ASSERT here leaves only this step, not the test; rows then stays 0 and is
              // caught after the dialog.
              ASSERT_NE(rv, nullptr);
              rows = rv->rowCount;
              // Rows count from 0, so 1 is the second device added, Deck B with id 0x2222.
              N_RV_SELECT_ITEM(rv, 1);
              PLAT_HL_KEY(13, 0x24, 0);
          },
          [] {}, [] {},
          [&] {
              CP_WIND_HIT_ELEMENT(dialog(), kVtrSearch);
              CP_WIND_HIT_ELEMENT(dialog(), kOk);
          }});
    ASSERT_EQ(FWDV_EDIT_PREFS(&setup, 1), 1);
    EXPECT_FALSE(chooseAtOpen);
    EXPECT_TRUE(chooseAfter);
    EXPECT_EQ(rows, 2u);
    EXPECT_EQ(FWDV_SETUP_GET_ID(&setup), 0x2222u);
    // The setup began with no flags and "any device" on; turning that off adds no flag, so the
    // choice is carried by the id alone.
    EXPECT_EQ(FWDV_SETUP_GET_FLAGS(&setup), uint32_t(FWDV_SF_TC_SEARCH));
    uint8_t line[256];
    FWDV_LIST_ENTRY entry{};
    STR_C2P("Deck B", entry.name);
    entry.uniqueId = 0x2222;
    // The id is shown as 16 hex digits padded with zeros, which keeps devices of the same name
    // apart.
    _FWDV_DEVICE_PREFS_PICK(&entry, line);
    EXPECT_EQ(STR_TEXT(line), "Deck B - 0000000000002222");
}

// "firewire" picks the FireWire bus, anything else the emulator; the
// choice is read once until forgotten. Without a settings sub-folder the
// preference lies in the preferences folder itself.
TEST_F(FwdvDialog, TheBusFollowsThePreferenceReadOnce)
{
    struct Case {
        const char *text;
        const DVBUS_BACKEND *bus;
    };
    uint8_t before[sizeof ap.settingsFolder];
    std::memcpy(before, ap.settingsFolder, sizeof before);
    for (const char *sub : {"KELD Bus Test", ""}) {
        STR_C2P(sub, ap.settingsFolder);
        CP_FSSPEC folder{};
        // The folder is looked up after settingsFolder changes, so the preference is written where
        // the chooser will look for it.
        ASSERT_TRUE(sub[0] ? FT_GET_SETTINGS_FOLDER(&folder) : FT_GET_SYSTEM_PATH(2, &folder, nullptr));
        // The line break after "firewire" must not spoil the match; an empty text and an unknown
        // word both fall to the emulator.
        for (const Case &c : {Case{"firewire\n", &gDVBUS_FIREWIRE}, Case{"", &gDVBUS_EMULATOR},
                              Case{"usb", &gDVBUS_EMULATOR}}) {
            SCOPED_TRACE(std::string(sub) + ": " + c.text);
            ASSERT_TRUE(FT_PREFS_WRITE(c.text, std::strlen(c.text), gcFWDV_BUS_PREFS_KEY, nullptr, 0, &folder));
            // Without this the choice remembered from the previous case would be returned and the
            // new text never read.
            FWDV_BUS_FORGET();
            EXPECT_EQ(FWDV_BUS_CHOOSE(), c.bus);
            // Rewriting the preference shows a second read only in the emulator cases, where
            // "firewire" would change the answer; in the first case both texts choose the same
            // bus.
            FT_PREFS_WRITE("firewire", 8, gcFWDV_BUS_PREFS_KEY, nullptr, 0, &folder);
            EXPECT_EQ(FWDV_BUS_CHOOSE(), c.bus) << "not read again";
        }
        FT_PREFS_WRITE(nullptr, 0, gcFWDV_BUS_PREFS_KEY, nullptr, 0, &folder);
    }
    std::memcpy(ap.settingsFolder, before, sizeof before);
    // The remembered choice and the bus in use outlive the test, so both are put back for
    // whichever test runs next.
    FWDV_BUS_FORGET();
    DVBUS_USE(&gDVBUS_EMULATOR);
}
