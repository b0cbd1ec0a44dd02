// The directory-server set-up: a fresh record per kind, its text, and the
// dialog on the headless application answered by a script: OK keeps what
// was entered and only the check boxes' flags, Cancel gives back the
// record as it came even after the kind was changed.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "app/appl.h"
#include "comm/address.h"
#include "content/dirsetup.h"
#include "controls/popup.h"
#include "controls/textfield.h"
#include "core/core.h"
#include "core/strings.h"
#include "gui/element.h"
#include "gui/elemvalue.h"
#include "gui/texted.h"
#include "gui/view.h"
#include "gui/wind.h"
#include "support/appgui.h"
#include "support/support.h"
#include "ui/content/dirsetupdlg.h"

namespace dirsetup_test {

using Record = std::vector<uint8_t>;

uint32_t get32(const Record &r, uint32_t at)
{
    uint32_t v;
    memcpy(&v, &r[at], sizeof v);
    return v;
}

Record fresh(uint32_t kind)
{
    Record r(DIR_SERVER_OBJECT_SETUP_SIZE, 0xEE);
    DIR_SERVER_OBJECT_SETUP_INIT(r.data(), kind);
    return r;
}

std::string text(const Record &r)
{
    uint8_t t[256];
    DIR_SERVER_OBJECT_SETUP_TO_STRING(r.data(), t);
    return STR_TEXT(t);
}

CLS_ADR addressAt(const Record &r, uint32_t at)
{
    CLS_ADR a;
    memcpy(&a, &r[at], sizeof a);
    return a;
}

// Each kind starts zero but for the kind and the player's address; only
// kind 2 has a server address (it lies over the kind 1 fields).
TEST(DirSetup, InitAndText)
{
    for (uint32_t kind : {DIR_SERVER_KIND_FOLDER, DIR_SERVER_KIND_FTP, DIR_SERVER_KIND_HTTP, DIR_SERVER_KIND_DUMMY}) {
        SCOPED_TRACE(kind);
        const Record r = fresh(kind);
        EXPECT_EQ(get32(r, DIR_SERVER_SETUP_KIND), kind);
        EXPECT_EQ(get32(r, DIR_SERVER_SETUP_FLAGS), 0u);
        EXPECT_EQ(addressAt(r, DIR_SERVER_SETUP_PLAYER_ADR).kind, CLS_ADR_KIND_NONE);
        const bool server = kind == DIR_SERVER_KIND_FTP;
        EXPECT_EQ(addressAt(r, DIR_SERVER_SETUP_SERVER_ADR).kind, server ? CLS_ADR_KIND_NONE : 0);
        const size_t tail = DIR_SERVER_SETUP_SERVER_ADR + CLS_ADR_SIZE;
        EXPECT_EQ(std::count(r.begin() + tail, r.end(), 0), ptrdiff_t(r.size() - tail)) << "the rest is zero";
    }
    struct Case {
        uint32_t kind, flags;
        const char *folder, *want;
    } cases[] = {
        {DIR_SERVER_KIND_FOLDER, DIR_SERVER_F_PLAYER_DELETE | DIR_SERVER_F_PLAYER_LIST | DIR_SERVER_F_REPORT_SPACE,
         "[v=Media][l=News]", "[v=Media][l=News] [MPR DELETE] [MPR LIST]"},
        {DIR_SERVER_KIND_HTTP, DIR_SERVER_F_PLAYER_SPACE | DIR_SERVER_F_PLAYER_DETECT_NEW, "",
         "HTTP Directory [MPR DETECT NEW] [MPR SPACECHANGES]"},
    };
    for (const Case &c : cases) {
        Record r = fresh(c.kind);
        memcpy(&r[DIR_SERVER_SETUP_FLAGS], &c.flags, 4);
        memcpy(&r[DIR_SERVER_SETUP_FOLDER], c.folder, strlen(c.folder));
        EXPECT_EQ(text(r), c.want);
    }
}

struct DirSetupDialog : ::testing::Test {
    static inline std::vector<std::function<void(CPWIND *)>> sSteps;
    static inline size_t sStep;
    static inline std::vector<std::string> sTitles;
    uint32_t hook = 0;

    void SetUp() override
    {
        ASSERT_EQ(TEST_APP_GUI_UP(), 1);
        sSteps.clear();
        sStep = 0;
        sTitles.clear();
        hook = CP_CORE_HOOK_REGISTER(step, 0, 1 | 2 | 0x10, nullptr);
        ASSERT_NE(hook, 0u);
    }
    void TearDown() override
    {
        gKELD_APPL_PLAYERS.mprDevicePicker = nullptr;
        CP_CORE_HOOK_UNREGISTER(hook);
        sSteps.clear();
        TEST_APP_GUI_DOWN();
    }
    // One step of the script on each idle pass while the dialog is up.
    static void step(uint32_t)
    {
        CPWIND *d = CP_WIND_GET_TOP_DIALOG();
        if (!d || d->hook != _DIR_SERVER_OBJECT_SETUP_HOOK || sStep >= sSteps.size()) return;
        if (!sStep) {
            uint8_t t[256] = {};
            CP_VIEW_GET_PROPERTY(d->view, CP_VIEW_P_TITLE, t);
            sTitles.push_back(STR_TEXT(t));
        }
        sSteps[sStep++](d);
    }
    static N_TN *fieldOf(CPWIND *d, uint16_t item) { return N_TN_OF(_CP_ELEMENT_GET(d, item)); }
    static void type(CPWIND *d, uint16_t item, const std::string &s)
    {
        CP_TEXTED_SET_TEXT(fieldOf(d, item)->editor, reinterpret_cast<const uint8_t *>(s.data()), uint32_t(s.size()));
    }
    static void chooseKind(CPWIND *d, uint32_t kind)
    {
        auto *pu = static_cast<N_PU *>(_CP_ELEMENT_GET(d, DIR_SERVER_SETUP_KIND_POPUP)->hookData);
        N_PU_SETVAL(pu, int32_t(kind));
        d->hook(d, CP_WM_VALUE, 1, DIR_SERVER_SETUP_KIND_POPUP, nullptr, 0, d->userData);   // as the user's choice reports it
    }
};

// OK: the path (longer than a text field's 255), the names, the length,
// the player picked (the test stands in for the players' picker), and
// flags rebuilt from the boxes: the owner's 0x1, 0x4, 0x8, 0x10 go.
TEST_F(DirSetupDialog, OkKeepsWhatWasEnteredAndTheBoxesFlags)
{
    Record r = fresh(DIR_SERVER_KIND_FOLDER);
    const uint32_t flags = DIR_SERVER_F_LIST_AT_MOUNT | DIR_SERVER_F_REPORT_DELETED | DIR_SERVER_F_REPORT_MODIFIED |
                           DIR_SERVER_F_REPORT_SPACE | DIR_SERVER_F_PLAYER_LIST;
    memcpy(&r[DIR_SERVER_SETUP_FLAGS], &flags, 4);
    const std::string path = "[v=Media][l=" + std::string(400, 'p') + "]";
    static std::string sShownServer;
    static uint16_t sListBox;
    sSteps = {[](CPWIND *d) {
                  sListBox = CP_ELEMENT_GETVAL(d, DIR_SERVER_SETUP_MPR_LIST);
                  type(d, DIR_SERVER_SETUP_PATH, "[v=Media][l=" + std::string(400, 'p') + "]");
                  N_TN_SETTEXT(fieldOf(d, DIR_SERVER_SETUP_SERVER), TEST_PSTR("Server A"));
                  N_TN_SETTEXT(fieldOf(d, DIR_SERVER_SETUP_PLAYER), TEST_PSTR("Player 2"));
                  int32_t length = 200;
                  CP_ELEMENT_SETVAL_BY_TYPE(d, DIR_SERVER_SETUP_NAME_LENGTH, CP_VT_S32, &length);
                  CP_ELEMENT_SETVAL(d, DIR_SERVER_SETUP_MPR_DELETE, 1);
                  CP_ELEMENT_SETVAL(d, DIR_SERVER_SETUP_SERVER_NEW, 1);
                  CP_WIND_HIT_ELEMENT(d, DIR_SERVER_SETUP_PICK_PLAYER);
              },
              [](CPWIND *d) { CP_WIND_HIT_ELEMENT(d, DIR_SERVER_SETUP_OK); }};
    gKELD_APPL_PLAYERS.mprDevicePicker = [](uint8_t *name) {
        STR_C2P("VTR 1", name);
        return uint32_t(42);
    };
    ASSERT_EQ(DIR_SERVER_OBJECT_SETUP(r.data()), 1);
    EXPECT_EQ(sTitles, std::vector<std::string>{"Setup Dirserver:"});
    EXPECT_EQ(get32(r, DIR_SERVER_SETUP_DEVICE_ID), 42u);
    EXPECT_EQ(STR_TEXT(&r[DIR_SERVER_SETUP_DEVICE_NAME]), "VTR 1");
    EXPECT_EQ(sListBox, 1) << "the box shows the record's flag";
    EXPECT_EQ(get32(r, DIR_SERVER_SETUP_FLAGS),
              DIR_SERVER_F_PLAYER_DELETE | DIR_SERVER_F_PLAYER_LIST | DIR_SERVER_F_REPORT_ADDED);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(&r[DIR_SERVER_SETUP_FOLDER])), path);
    EXPECT_EQ(STR_TEXT(&r[DIR_SERVER_SETUP_MEDIA_SERVER]), "Server A");
    EXPECT_EQ(STR_TEXT(&r[DIR_SERVER_SETUP_MEDIA_PLAYER]), "Player 2");
    uint16_t length;
    memcpy(&length, &r[DIR_SERVER_SETUP_MAX_NAME_LEN], 2);
    EXPECT_EQ(length, 200);
}

// Another kind starts the record again while the dialog is open; Cancel
// gives the record back byte for byte.
TEST_F(DirSetupDialog, CancelRestoresTheRecordAfterAKindChange)
{
    Record r = fresh(DIR_SERVER_KIND_FOLDER);
    const uint32_t flags = DIR_SERVER_F_PLAYER_SPACE | DIR_SERVER_F_LIST_AT_MOUNT;
    memcpy(&r[DIR_SERVER_SETUP_FLAGS], &flags, 4);
    memcpy(&r[DIR_SERVER_SETUP_FOLDER], "[v=Media][l=News]", 17);
    const Record before = r;
    static uint8_t *sRecord;
    static uint32_t sKindDuring;
    static uint16_t sSpaceBox;
    sRecord = r.data();
    sSteps = {[](CPWIND *d) { chooseKind(d, DIR_SERVER_KIND_FTP); },
              [](CPWIND *d) {
                  memcpy(&sKindDuring, sRecord + DIR_SERVER_SETUP_KIND, 4);
                  sSpaceBox = CP_ELEMENT_GETVAL(d, DIR_SERVER_SETUP_MPR_SPACE);
                  CP_WIND_HIT_ELEMENT(d, DIR_SERVER_SETUP_CANCEL);
              }};
    EXPECT_EQ(DIR_SERVER_OBJECT_SETUP(r.data()), 0);
    EXPECT_EQ(sKindDuring, DIR_SERVER_KIND_FTP);
    EXPECT_EQ(sSpaceBox, 0) << "the new kind's record has no flags";
    EXPECT_EQ(r, before);
}

}  // namespace dirsetup_test
