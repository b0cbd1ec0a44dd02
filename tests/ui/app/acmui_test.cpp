// The access manager's user interface: the settings element on a real
// window (groups, live apply) and the monitor pane over a real access
// engine with a registered station and client.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "app/acmeng.h"
#include "ui/app/acmui.h"
#include "app/appl.h"
#include "ui/app/applmon.h"
#include "app/rem.h"
#include "db/cursops.h"
#include "db/cursor.h"
#include "db/job.h"
#include "gui/pane.h"
#include "gui/prefpanels.h"
#include "controls/treeview.h"
#include "core/files.h"
#include "core/resources.h"
#include "core/strings.h"
#include "gui/elemvalue.h"
#include "gui/view.h"
#include "gui/wind.h"
#include "support/appgui.h"
#include "support/support.h"

namespace {

// Brings the GUI up for each test and takes down whatever the test started. The engine is not
// started here, since the settings element works without it; tests that need it call
// startEngine().
struct AcmUi : ::testing::Test {
    void SetUp() override
    {
        ASSERT_EQ(TEST_APP_GUI_UP(), 1);
        _KELD_APPL_RESET();
    }
    void TearDown() override
    {
        while (gKELDACM_UI_SETTINGS) KELDACM_UI_SETTINGS_ELEMENT_REMOVE(gKELDACM_UI_SETTINGS->id);
        // The settings elements are gone by now, as they sit on this window. w is null when a test
        // made no window or has already killed it.
        if (w) CP_WIND_KILL(w);
        // The monitor goes before the engine, whose users and applications its pane shows.
        KELD_APPL_MONITOR_KILL();
        KELDREM_KILL();
        KELDACM_KILL();
        _KELD_APPL_RESET();
        TEST_FILED_MESSAGES();
        // The options hold a folder name taken from dir, so they are cleared before the fixture
        // and its string are destroyed.
        gSHELL_OPTIONS = {};
        TEST_APP_GUI_DOWN();
    }
    static uint32_t plain(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e, uintptr_t b, void *)
    {
        return CP_WIND_HANDLE_STD_EVENT(w, msg, a, uint32_t(index), e, reinterpret_cast<void *>(b));
    }
    // The access engine (and its monitor pane) in a fresh settings folder.
    void startEngine()
    {
        dir = TEST_TEMP_DIR("acmui");
        // dir is a member and not a local so that this pointer stays good after the helper
        // returns.
        gSHELL_OPTIONS.settingsDir = dir.c_str();
        STDSetAppParams();
        ASSERT_EQ(FT_PATH_TO_SPEC(dir.c_str(), &modules, 1), 0);
        KELDACM_INIT(&modules);
        ASSERT_NE(gKELDACM_ENG, nullptr);
    }
    CPWIND *w = nullptr;
    std::string dir;
    CP_FSSPEC modules{};
};

int sChanges;
int32_t owner(uint32_t, int32_t message, uintptr_t, uintptr_t, uintptr_t)
{
    // The comparison adds 1 for a change and 0 for other messages. The count is shared by the
    // whole file, so a test sets it to zero before it counts.
    sChanges += message == KELDACM_UI_SETTINGS_MSG_CHANGED;
    return 0;
}

}  // namespace

TEST(AcmUiBoxes, GroupsFollowTheirMastersAndApplyKeepsOnlyKnownBits)
{
    KELDACM_UI_BOXES b{};
    // Boxes are numbered from 1, like the elements that show them.
    for (int16_t i = 1; i <= KELDACM_UI_SETTINGS_ITEMS; i++) b.on[i] = 1;
    b.on[9] = 0;
    // The rule is told which box was just changed. For a master turned off, it clears the members
    // of its group.
    _KELDACM_UI_SETTINGS_GROUP_RULE(b, 9);
    for (int16_t i : {10, 11, 12, 13, 14, 18, 22, 23, 24, 32, 34}) EXPECT_EQ(b.on[i], 0) << i;
    for (int16_t i : {1, 2, 7, 15, 16, 25, 33, 35}) EXPECT_EQ(b.on[i], 1) << i;   // other groups and loners stay
    // The other direction: a member turned on brings its master back, because a member may not be
    // on under a master that is off.
    b.on[23] = 1;
    _KELDACM_UI_SETTINGS_GROUP_RULE(b, 23);
    EXPECT_EQ(b.on[9], 1);
    b.on[1] = 0;
    _KELDACM_UI_SETTINGS_GROUP_RULE(b, 1);
    for (int16_t i : {2, 3, 4, 5, 6, 33}) EXPECT_EQ(b.on[i], 0) << i;

    // Words out and back: every known bit survives, unknown ones go.
    const uint32_t in[5] = {0x37F, 0x7, 0x1FEA | 0x1000, 0x3F, 0xF};
    // Only the third word changes on the way: 0x1FEA comes back as 0xFEA, because no box stands
    // for 0x1000.
    uint32_t out[5];
    _KELDACM_UI_SETTINGS_TO_WORDS(_KELDACM_UI_SETTINGS_FROM_WORDS(in), out);
    const uint32_t want[5] = {0x37F, 0x7, 0xFEA, 0x3F, 0xF};
    for (int i = 0; i < 5; i++) EXPECT_EQ(out[i], want[i]) << "word " << i + 1;
}

TEST_F(AcmUi, TheSettingsElementAppliesEachChangeToItsRecord)
{
    w = CP_WIND_NEW_EXT(0, CP_VIEW_K_DOCUMENT, plain, nullptr, 0, nullptr, 0);
    ASSERT_NE(w, nullptr);
    CP_WIND_APPEND_DITL_EXTENDED(w, nullptr, 3324, 1);   // one user item: the host
    CP_WIND_SHOW(w);
    KELDACM_SETTINGS s{};
    s.uiMasks[0] = 0x2 | 0x100;          // group B's master and item 14
    s.uiMasks[2] = 0x80 | 0x1000;        // item 23 and a bit no box stands for
    sChanges = 0;
    // With the live option the element writes each change straight into s, so s has to outlive it
    // and can be checked right after a hit.
    const uint32_t id = KELDACM_UI_SETTINGS_ELEMENT_ADD(w, 1, &s, KELDACM_UI_SETTINGS_O_LIVE, owner, 0);
    ASSERT_NE(id, 0u);
    KELDACM_UI_SETTINGS_ELEMENT *e = _KELDACM_UI_SETTINGS_ELEMENT_FIND_BY_ID(id);
    ASSERT_NE(e, nullptr);
    ASSERT_NE(e->paneWindow, nullptr);
    CPWIND *p = e->paneWindow;
    EXPECT_EQ(CP_ELEMENT_GETVAL(p, 9), 1);
    EXPECT_EQ(CP_ELEMENT_GETVAL(p, 14), 1);
    EXPECT_EQ(CP_ELEMENT_GETVAL(p, 23), 1);
    EXPECT_EQ(CP_ELEMENT_GETVIS(p, KELDACM_UI_SETTINGS_HIDDEN), 0);

    EXPECT_EQ(sChanges, 0) << "showing the record is no change";
    CPELEMENT *nine = CP_ELEMENT_FIND_BY_INDEX(p->elements, 9);
    ASSERT_NE(nine, nullptr);
    CP_WIND_HIT_ELEMENT(p, 9);   // the master off: its group follows
    EXPECT_EQ(CP_ELEMENT_GETVAL(p, 14), 0);
    EXPECT_EQ(CP_ELEMENT_GETVAL(p, 23), 0);
    // 0x102 falls to 0 as boxes 9 and 14 go off. The third word falls from 0x1080 to 0: 0x80 was
    // box 23, and 0x1000 is lost because the words are built anew from the boxes.
    EXPECT_EQ(s.uiMasks[0], 0u);
    EXPECT_EQ(s.uiMasks[2], 0u) << "bits without a box are not kept";
    CP_WIND_HIT_ELEMENT(p, 24);  // a member on: its master too
    EXPECT_EQ(CP_ELEMENT_GETVAL(p, 9), 1);
    // Only box 24 was hit, yet two words change: its own bit 0x40 in the third, and its master's
    // 0x2 in the first.
    EXPECT_EQ(s.uiMasks[0], 0x2u);
    EXPECT_EQ(s.uiMasks[2], 0x40u);
    // One message for each hit, however many boxes the group rule moved along with it.
    EXPECT_EQ(sChanges, 2);

    KELDACM_UI_SETTINGS_ELEMENT_REMOVE(id);
    EXPECT_EQ(_KELDACM_UI_SETTINGS_ELEMENT_FIND_BY_ID(id), nullptr);
}

TEST_F(AcmUi, TheMonitorShowsARegisteredStationAndItsClient)
{
    startEngine();
    KELDACM_APPL_INFO station{};
    STR_C2P("Ingest 3", station.name);
    STR_C2P("10.0.0.7", station.ipText);
    station.port = 8039;
    // Three modules are registered, but the tree checked further down lists two: the client UI
    // gets no line of its own.
    station.mask = KELD_MOD_CLIENT_UI | KELD_MOD_ACCESS | KELD_MOD_RESOURCE;
    ASSERT_NE(_KELDACM_APPL_REGISTER(&station, 0), 0u);
    KELDACM_CLIENT_INFO client{};
    STR_C2P("editor", client.userName);
    client.userId = 5;
    client.locationId = 0xFFFFFFFFu;   // none
    STR_C2P("mac-7", client.machine);
    STR_C2P("Ingest 3", client.appName);
    ASSERT_NE(_KELDACM_CLIENT_REGISTER(&client, 0), 0u);

    // The engine's pane in the monitor window, the first pane there: shown.
    ASSERT_NE(gKELD_APPL_MONITOR_PANE, nullptr);
    CPWIND *pane = CP_PANE_GET_SELECTED_WIND(gKELD_APPL_MONITOR_PANE);
    ASSERT_NE(pane, nullptr);
    // Called directly, so the trees can be read at once without waiting for an idle turn.
    _KELDACM_MONITOR_UPDATE();
    N_TV *users = nullptr, *appls = nullptr;
    _KELDACM_MONITOR_TREES(&users, &appls);
    ASSERT_NE(users, nullptr);
    ASSERT_NE(appls, nullptr);
    N_TV_ITEM *user = N_TV_GET_FIRST_ROOT_ITEM(users);
    ASSERT_NE(user, nullptr);
    // The tree item carries the user's id, and the registered client hangs below it as a child.
    EXPECT_EQ(user->userWord, 5u);
    ASSERT_NE(user->child, nullptr);
    const KELDACM_USER_ENTRY &u = gKELDACM_ENG->users.front();
    CPT now = u.firstLogon;
    // 3 hours, 7 minutes and 5 seconds after the logon, which has to appear as 03:07. The text
    // takes the present time as an argument, so the test chooses it and need not wait.
    CPT_ADD_SECONDS(&now, 3 * 3600 + 7 * 60 + 5);
    // rfind with position 0 asks whether the text starts this way, which leaves the parts that
    // vary, such as the times, out of the check.
    EXPECT_EQ(_KELDACM_MONITOR_USER_TEXT(u, now).rfind("editor - ", 0), 0u);
    EXPECT_NE(_KELDACM_MONITOR_USER_TEXT(u, now).find("03:07"), std::string::npos);
    const std::string c = _KELDACM_MONITOR_CLIENT_TEXT(u.clients.front());
    EXPECT_EQ(c.rfind("Ingest 3 : mac-7 @ ", 0), 0u) << c;
    EXPECT_NE(c.find(" registered "), std::string::npos) << c;

    N_TV_ITEM *appl = N_TV_GET_FIRST_ROOT_ITEM(appls);
    ASSERT_NE(appl, nullptr);
    // The underscore keeps this list from hiding the fixture's own modules, the folder given to
    // the engine.
    std::vector<std::string> modules_;
    for (N_TV_ITEM *m = appl->child; m; m = m->next) modules_.push_back(_KELDACM_MONITOR_MODULE_TEXT(m->userWord));
    EXPECT_EQ(modules_, (std::vector<std::string>{"Access Manager", "Resource Manager"}));
    // The station is the last entry because it was the last to register.
    const std::string a = _KELDACM_MONITOR_APPL_TEXT(gKELDACM_ENG->applications.back(), now);
    EXPECT_EQ(a.rfind("Ingest 3 @ 10.0.0.7:8039 - ", 0), 0u) << a;

    // The log boxes write the engine's mask.
    const uint32_t before = gKELDACM_ENG->settings.logMask;
    CP_WIND_SHOW(gKELD_APPL_MONITOR);
    CP_WIND_HIT_ELEMENT(pane, 4);
    // The exclusive or expects bit 0x4 to flip whichever way it stood before, so the test does not
    // depend on the default mask.
    EXPECT_EQ(gKELDACM_ENG->settings.logMask, before ^ 0x4u);

    // Resizing: the boxes keep their widths 180 from the right edge, the
    // trees share the rest, each size laid out at once (not one step late).
    for (const auto &[width, height] : {std::pair{700, 520}, std::pair{560, 430}}) {
        // At 700 x 520 the user tree is 495 wide and 520 * 2 / 3 - 20 = 326 high; at 560 x 430 it
        // is 355 by 266. The second size would expose a layout that still used the first.
        ASSERT_EQ(CP_PANE_SET_POS(gKELD_APPL_MONITOR_PANE, 0, 0, width, height), 1);
        CP_RECT area{};
        ASSERT_EQ(CP_WIND_GET_PROPERTY(pane, CP_WIND_P_RECT, &area), 1u);
        ASSERT_EQ(area.right - area.left, width);
        const CPELEMENT *box = CP_ELEMENT_FIND_BY_INDEX(pane->elements, KELDACM_MON_ONE_PER_USER);
        const CPELEMENT *ut = CP_ELEMENT_FIND_BY_INDEX(pane->elements, KELDACM_MON_USERS);
        const CPELEMENT *at = CP_ELEMENT_FIND_BY_INDEX(pane->elements, KELDACM_MON_APPLS);
        ASSERT_TRUE(box && ut && at);
        EXPECT_EQ(box->rect.left, area.right - 180) << width;
        EXPECT_EQ(ut->rect.right - ut->rect.left, width - 205) << width;
        EXPECT_EQ(ut->rect.bottom - ut->rect.top, height * 2 / 3 - 20) << height;
        EXPECT_EQ(at->rect.top, ut->rect.bottom + 35) << height;
        EXPECT_EQ(at->rect.bottom, area.bottom - 30) << height;
    }
    KELD_APPL_MONITOR_KILL();   // the pane takes its trees with it
    // Asked again after the kill, it must hand back null and not the trees that went with the
    // pane.
    _KELDACM_MONITOR_TREES(&users, &appls);
    EXPECT_EQ(users, nullptr);
}

TEST_F(AcmUi, TheContentNavigatorPanelNamesItsSlotsAndMendsTheDateFormat)
{
    startEngine();
    KELDREM_INIT(&modules);
    NTM_CURS *props = NTM_CURS_NEW_BY_ALL(KELDACM_PROP_BASE, KELDACM_PROP_TABLE, nullptr, 0);
    ASSERT_NE(props, nullptr);
    ASSERT_GT(props->recordCount, 0u);
    // A property that really exists, taken from the table itself so that no id is assumed.
    const uint32_t known = NTM_CURS_RECORD_GET_ID(props, 0, 0);
    uint8_t name[256] = {0};
    ASSERT_EQ(NTM_CURS_FIELD_GET(props, 0, KELDACM_PROP_NAME, 0, name, sizeof name), 1);
    // The field is a Pascal string: its length in byte 0 and its text from byte 1.
    EXPECT_EQ(_KELDACM_PREFS_PROPERTY_NAME(props, known), std::string(reinterpret_cast<char *>(name + 1), name[0]));
    EXPECT_EQ(_KELDACM_PREFS_PROPERTY_NAME(props, 0x7FFFFFF0u), "") << "a record that is gone shows blank";
    EXPECT_EQ(_KELDACM_PREFS_PROPERTY_NAME(props, 0), "");
    NTM_CURS_DISPOSE(&props);

    // The panel on the engine's settings: a bad date format is mended, the
    // slots go back on confirmation.
    KELDACM_SETTINGS &s = gKELDACM_ENG->settings.settings;
    // One slot with a real property, one whose record does not exist, and a date format of length
    // 0 that the panel has to mend.
    s.propColumns[0] = known;
    s.propColumns[1] = 0x7FFFFFF0u;
    memset(s.dateFormat, 0, sizeof s.dateFormat);
    PP_DIALOG *d = PP_INIT(0, 0, reinterpret_cast<const uint8_t *>("\x05Prefs"));
    ASSERT_NE(d, nullptr);
    KELDACM_ADD_PREFS(d);
    ASSERT_EQ(d->panelCount, 1);
    EXPECT_EQ(d->panels[0].panelID, KELDACM_PREFS_PANEL);
    // The panel's hook runs on a plain window with the settings as its data. The test sends it the
    // init and done messages itself, in the order the panel needs: init takes the copy that done
    // writes back.
    w = CP_WIND_NEW_EXT(0, CP_VIEW_K_DOCUMENT, _KELDACM_PREFS_CONTENT_NAVIGATOR_PANE_HOOK, &s, 0, nullptr, 0);
    ASSERT_NE(w, nullptr);
    _PP_APPEND_DITL(w, d->panels[0].items);
    _KELDACM_PREFS_CONTENT_NAVIGATOR_PANE_HOOK(w, CP_WM_INIT, 0, 0, nullptr, 0, &s);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(s.dateFormat + 1), s.dateFormat[0]), "dd-mm-yyyy");
    s.propColumns[0] = 0;   // the panel works on its own copy until confirmed
    _KELDACM_PREFS_CONTENT_NAVIGATOR_PANE_HOOK(w, CP_WM_PANEDONE, 0, 0, nullptr, 0, &s);
    EXPECT_EQ(s.propColumns[0], known);
    // The id without a record comes back unchanged: it shows as blank, but confirming the panel
    // does not erase it.
    EXPECT_EQ(s.propColumns[1], 0x7FFFFFF0u);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(s.dateFormat + 1), s.dateFormat[0]), "dd-mm-yyyy");
    CP_WIND_KILL(w);
    // Cleared so that TearDown does not kill the same window twice.
    w = nullptr;
    PP_KILL(d);

    uint8_t f[32] = {};
    for (const char *kept : {"d", "yyyy-mm-dd"}) {
        memset(f, 0, sizeof f);
        STR_C2P(kept, f);
        _KELDACM_PREFS_DATE_FORMAT_MEND(f);
        EXPECT_EQ(std::string(reinterpret_cast<char *>(f + 1), f[0]), kept);
    }
    // The length byte takes one of the 32 bytes, so at most 31 characters fit. The text is still
    // the good yyyy-mm-dd from the loop, so the length alone makes it bad.
    f[0] = 32;   // longer than its field
    _KELDACM_PREFS_DATE_FORMAT_MEND(f);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(f + 1), f[0]), "dd-mm-yyyy");
}
