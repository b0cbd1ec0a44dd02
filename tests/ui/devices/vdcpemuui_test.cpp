// The VDCP emulator's windows on the headless screen: the setup dialog
// answered by a scripted person (folders chosen through the object-address
// question, option bits from the check boxes; OK stores, Cancel nothing),
// and the monitor window of an emulator on a pseudo-terminal, which shows
// the clips, the current and next clip and remote control, and removes
// the selected clip.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "controls/filepicker.h"
#include "controls/rowview.h"
#include "controls/stddlg.h"
#include "controls/textfield.h"
#include "core/codes.h"
#include "core/core.h"
#include "core/files.h"
#include "core/shell.h"
#include "core/strings.h"
#include "devices/emu_fixture.h"
#include "devices/vdcpemu.h"
#include "gui/element.h"
#include "gui/elemvalue.h"
#include "gui/view.h"
#include "media/media_tools.h"
#include "platform/headless.h"
#include "platform/display.h"
#include "support/appgui.h"
#include "ui/devices/uidevices.h"
#include "ui/devices/vdcpemuwin.h"

using namespace emu_test;

namespace {

std::string emuFieldText(CPWIND *w, uint16_t index)
{
    uint8_t t[256] = {0};
    N_TN_GETTEXT(N_TN_OF(CP_ELEMENT_FIND_BY_INDEX(w->elements, index)), t);
    return STR_TEXT(t);
}

// The person: at the setup dialog once; at an object-address question the
// address typed in its whole-address field and OK.
std::function<void(CPWIND *)> sSetupPerson;
std::string sAnswer;
std::string sAsked;
void emuPerson(uint32_t)
{
    CPWIND *d = CP_WIND_GET_TOP_DIALOG();
    if (!d) return;
    if (d->hook == _CP_STDDLG_ASK_OBJURL_HOOK && !sAnswer.empty()) {
        uint8_t title[256] = {0}, p[256];
        CP_WIND_GET_PROPERTY(d, CP_WIND_P_TITLE, title);
        sAsked += STR_TEXT(title) + "|";
        STR_C2P(sAnswer.c_str(), p);
        sAnswer.clear();
        N_TN_SETTEXT(N_TN_OF(CP_ELEMENT_FIND_BY_INDEX(d->elements, 15)), p);
        CP_WIND_HIT_ELEMENT(d, 1);
        return;
    }
    if (d->hook != _VDCP_EMU_EDIT_PREFS_HOOK || !sSetupPerson) return;
    const auto act = std::move(sSetupPerson);
    sSetupPerson = nullptr;
    act(d);
}

// A folder question, modal, answered while the dialog's button is hit.
void chooseFolder(CPWIND *d, uint16_t button, const std::string &url)
{
    sAnswer = url;
    CP_WIND_HIT_ELEMENT(d, button);
    EXPECT_TRUE(sAnswer.empty()) << "asked";
}

struct VdcpEmuSetup : ::testing::Test {
    void SetUp() override
    {
        ASSERT_EQ(TEST_APP_GUI_UP(), 1);
        dir = TEST_TEMP_DIR("vdcpemusetup");   // the object-address question's credentials
        gSHELL_OPTIONS.settingsDir = dir.c_str();
        KELD_UI_DEVICES_REGISTER();
        ASSERT_NE(CP_CORE_HOOK_REGISTER(emuPerson, 0, 1 | 2 | 0x10, nullptr), 0u);
        sAsked.clear();
    }
    void TearDown() override
    {
        sSetupPerson = nullptr;
        sAnswer.clear();
        gVDCP_EMU_HANDLERS = {};
        gSHELL_OPTIONS = {};
        TEST_APP_GUI_DOWN();
    }
    std::string dir;
};

}  // namespace

// The dialog shows the folders and the option bits; the folder buttons ask
// for an object address and show it; OK stores the folders and every check
// box, Cancel leaves the settings as they were.
TEST_F(VdcpEmuSetup, OkStoresTheFoldersAndOptionsAndCancelNothing)
{
    VDCP_PREFS prefs;
    VDCP_INIT_PREFS(&prefs);
    strcpy(VDCP_EMU_FOLDER(&prefs, VDCP_EMU_WATCH_OFFSET), "[v=Media][l=Watch]");
    VDCP_EMU_SET_OPTIONS(&prefs, VDCP_EMU_OPT_LOG | VDCP_EMU_OPT_KEEP_EXT);
    for (const uint16_t button : {VDCP_EMU_EL_CANCEL, VDCP_EMU_EL_OK}) {
        SCOPED_TRACE(button);
        std::string shown, after;
        sAsked.clear();
        sSetupPerson = [&](CPWIND *d) {
            uint8_t title[256] = {0};
            CP_WIND_GET_PROPERTY(d, CP_WIND_P_TITLE, title);
            shown = STR_TEXT(title) + "|" + emuFieldText(d, VDCP_EMU_EL_WATCH) + "|" + emuFieldText(d, VDCP_EMU_EL_BACKUP) + "|";
            for (uint16_t i : {VDCP_EMU_EL_OPT_1, VDCP_EMU_EL_OPT_2, VDCP_EMU_EL_OPT_LOG, VDCP_EMU_EL_OPT_ASK_REMOTE,
                               VDCP_EMU_EL_OPT_KEEP_EXT})
                shown += char('0' + CP_ELEMENT_GETVAL(d, i));
            chooseFolder(d, VDCP_EMU_EL_BACKUP_BUTTON, "[v=Media][l=Spare]");
            chooseFolder(d, VDCP_EMU_EL_RECORDING_BUTTON, "[v=Media][l=Takes]");
            after = emuFieldText(d, VDCP_EMU_EL_BACKUP) + "|" + emuFieldText(d, VDCP_EMU_EL_RECORDING);
            for (uint16_t i : {VDCP_EMU_EL_OPT_1, VDCP_EMU_EL_OPT_LOG, VDCP_EMU_EL_OPT_ASK_REMOTE})
                CP_WIND_HIT_ELEMENT(d, i);
            CP_WIND_HIT_ELEMENT(d, button);
        };
        VDCP_PREFS edited = prefs;
        EXPECT_EQ(VDCP_EMU_EDIT_PREFS(&edited), button == VDCP_EMU_EL_OK ? 1 : 0);
        EXPECT_FALSE(sSetupPerson) << "the dialog came up";
        EXPECT_EQ(shown, "VDCP Emulation Setup:|[v=Media][l=Watch]||00101");
        EXPECT_EQ(sAsked, "Select Batch Folder|Select Recording Folder|");
        EXPECT_NE(after.find("Spare"), std::string::npos) << after;
        EXPECT_NE(after.find("Takes"), std::string::npos) << after;
        if (button == VDCP_EMU_EL_CANCEL) {
            EXPECT_EQ(memcmp(&edited, &prefs, sizeof prefs), 0) << "Cancel changes nothing";
            continue;
        }
        EXPECT_EQ(VDCP_EMU_OPTIONS(&edited), VDCP_EMU_OPT_1 | VDCP_EMU_OPT_ASK_REMOTE | VDCP_EMU_OPT_KEEP_EXT);
        EXPECT_STREQ(VDCP_EMU_FOLDER(&edited, VDCP_EMU_WATCH_OFFSET), "[v=Media][l=Watch]");
        EXPECT_NE(std::string(VDCP_EMU_FOLDER(&edited, VDCP_EMU_BACKUP_OFFSET)).find("Spare"), std::string::npos);
        EXPECT_NE(std::string(VDCP_EMU_FOLDER(&edited, VDCP_EMU_RECORDING_OFFSET)).find("Takes"), std::string::npos);
    }
}

namespace {

struct VdcpEmuMonitor : ::testing::Test, EmuLines {
    void SetUp() override
    {
        ASSERT_EQ(TEST_APP_GUI_UP(), 1);
        KELD_UI_DEVICES_REGISTER();
        _CLS_KILL(0);
        _C_KILL(0);
        up("vdcpemumon");
        VDCP_INIT_PREFS(&prefs);
        prefs.adr = serialTo("ttyE0");
    }
    void TearDown() override
    {
        VDCP_EMU_KILL(&em);
        _C_KILL(0);
        _CLS_KILL(0);
        down();
        gVDCP_EMU_HANDLERS = {};
        TEST_APP_GUI_DOWN();
    }
    CPWIND *window() const { return em ? static_cast<CPWIND *>(em->monitor) : nullptr; }
    void idle() { _VDCP_EMU_MONITOR_HOOK(window(), CP_WM_IDLE, 0, 0, nullptr, 0, nullptr); }
    void add(const char *name)
    {
        uint8_t n[64];
        STR_C2P(name, n);
        ASSERT_EQ(VDCP_EMU_ADD_FILE(em, nullptr, 0, n, emuTc(0, 0, 10, 0), emuTc(0, 0, 1, 0)), 1);
    }
    VDCP_PREFS prefs;
    VDCP_EMULATOR *em = nullptr;
};

}  // namespace

// The window shows the clips (its rows follow the list), the current and
// next clips and the remote lamp on an idle after the emulator changed;
// Remove takes the selected clip out, reported as deleted.
TEST_F(VdcpEmuMonitor, ShowsTheClipsAndRemovesTheSelectedOne)
{
    em = VDCP_EMU_NEW(&prefs, nullptr, 0);
    ASSERT_NE(em, nullptr);
    CPWIND *w = window();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->hook, _VDCP_EMU_MONITOR_HOOK);
    uint8_t title[256] = {0};
    CP_WIND_GET_PROPERTY(w, CP_WIND_P_TITLE, title);
    EXPECT_EQ(STR_TEXT(title), "VDCP Emulator");
    N_RV *rows = _VDCP_EMU_MONITOR_ROWS(w);
    ASSERT_NE(rows, nullptr);
    EXPECT_EQ(rows->rowCount, 0u);

    add("NEWS");
    add("SPORT");
    em->current = {};
    em->current.set = 1;
    STR_C2P("NEWS", em->current.name);
    em->remote = 1;
    idle();
    EXPECT_EQ(em->changed, 0) << "the window took it";
    EXPECT_EQ(rows->rowCount, 2u);
    EXPECT_EQ(emuFieldText(w, VDCP_EMU_MON_CURRENT), "NEWS");
    EXPECT_EQ(emuFieldText(w, VDCP_EMU_MON_NEXT), "");
    EXPECT_EQ(CP_ELEMENT_GETVAL(w, VDCP_EMU_MON_REMOTE), 1);
    CP_WIND_HIT_ELEMENT(w, VDCP_EMU_MON_REMOTE);
    EXPECT_EQ(CP_ELEMENT_GETVAL(w, VDCP_EMU_MON_REMOTE), 1) << "the lamp shows the emulator, not the click";

    // Nothing selected: Remove does nothing; the second row selected: it goes.
    N_RV_SELECT_NONE(rows, 1);
    CP_WIND_HIT_ELEMENT(w, VDCP_EMU_MON_REMOVE);
    EXPECT_EQ(em->clips.count, 2);
    N_RV_SELECT_ITEM(rows, 1);
    CP_WIND_HIT_ELEMENT(w, VDCP_EMU_MON_REMOVE);
    ASSERT_EQ(em->clips.count, 1);
    EXPECT_EQ(STR_TEXT(em->clips.items[0].name), "NEWS");
    ASSERT_EQ(em->pendingDeleted.count, 1) << "reported as deleted";
    EXPECT_EQ(STR_TEXT(em->pendingDeleted.items[0].name), "SPORT");
    EXPECT_EQ(rows->rowCount, 1u);

    _VDCP_EMU_MONITOR_HOOK(w, CP_WM_CLOSE, 0, 0, nullptr, 0, nullptr);
    EXPECT_TRUE(CP_WIND_EXISTS(w)) << "closing hides it";
    VDCP_EMU_KILL(&em);
    EXPECT_FALSE(CP_WIND_EXISTS(w)) << "the emulator takes it along";
}

// Without a display (a server) the emulator opens no window.
TEST_F(VdcpEmuMonitor, NoWindowWithoutADisplay)
{
    const PLAT_DISPLAY *screen = gPLAT_DISPLAY;
    PLAT_DISPLAY_USE(&gPLAT_HEADLESS);
    em = VDCP_EMU_NEW(&prefs, nullptr, 0);
    PLAT_DISPLAY_USE(screen);
    ASSERT_NE(em, nullptr);
    EXPECT_EQ(em->monitor, nullptr);
}

namespace {
// The person at the file picker: once, the picker's window and record given.
std::function<void(CPWIND *, CP_FP_REC *)> sPicker;
void pickerPerson(uint32_t)
{
    CPWIND *d = CP_WIND_GET_TOP_DIALOG();
    if (!d || d->hook != _CP_FP_WIND_HOOK || !sPicker) return;
    const auto act = std::move(sPicker);
    sPicker = nullptr;
    act(d, static_cast<CP_FP_REC *>(d->userData));
}
}  // namespace

// Add asks for a movie: the picker lists the folder's movies only; the one
// chosen joins the clips, named after its file, with its length.
TEST_F(VdcpEmuMonitor, AddPicksAMovieThatJoinsTheClips)
{
    if (!MEDIA_TOOL_PRESENT("ffmpeg", "-version")) GTEST_SKIP() << "no ffmpeg";
    const std::string folder = dir + "/movies";
    std::filesystem::create_directories(folder);
    ASSERT_EQ(MEDIA_FFMPEG({"-f", "lavfi", "-i", "sine=frequency=1000:sample_rate=48000", "-t", "2", "-c:a",
                            "pcm_s16be", folder + "/NEWS.mov"}),
              0);
    TEST_WRITE_FILE(folder + "/notes.txt", {'x'});
    struct Home {   // the picker starts there; the process's home comes back
        CP_FSSPEC was = ap.homeDir;
        ~Home() { ap.homeDir = was; }
    } home;
    ASSERT_EQ(FT_PATH_TO_SPEC(folder.c_str(), &ap.homeDir, 1), 0);
    ASSERT_NE(CP_CORE_HOOK_REGISTER(pickerPerson, 0, 1 | 2 | 0x10, nullptr), 0u);
    em = VDCP_EMU_NEW(&prefs, nullptr, 0);
    ASSERT_NE(em, nullptr);
    CPWIND *w = window();
    ASSERT_NE(w, nullptr);
    std::vector<std::string> listed;
    sPicker = [&](CPWIND *d, CP_FP_REC *fp) {
        for (uint16_t i = 0; i < fp->count; i++) listed.push_back(STR_TEXT(fp->entries[i].name));
        if (!fp->count) return;
        N_RV_SELECT_ITEM(&fp->rv, 0);
        CP_WIND_HIT_ELEMENT(d, 1);
    };
    CP_WIND_HIT_ELEMENT(w, VDCP_EMU_MON_ADD);
    EXPECT_FALSE(sPicker) << "the picker came up";
    EXPECT_EQ(listed, (std::vector<std::string>{"NEWS.mov"}));
    ASSERT_EQ(em->clips.count, 1);
    EXPECT_EQ(STR_TEXT(em->clips.items[0].name), "NEWS");
    EXPECT_EQ(em->clips.items[0].duration, emuTc(0, 0, 2, 0)) << "its length";
    idle();
    EXPECT_EQ(_VDCP_EMU_MONITOR_ROWS(w)->rowCount, 1u);
}
