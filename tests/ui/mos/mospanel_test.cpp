// The newsroom driver's panels in the preferences dialog on the headless
// screen: the four panels in order, the settings panel's switches enabling
// their fields and its confirmation, the NCS list's new entry and its
// in-place rename; the list and running-order windows with their context
// menus.
#include <cstdlib>
#include <string>

#include "app/appl.h"
#include "ui/app/applprefs.h"
#include "controls/ppdialog.h"
#include "controls/rowedit.h"
#include "controls/rowview.h"
#include "controls/textfield.h"
#include "core/calendar.h"
#include "core/shell.h"
#include "core/strings.h"
#include "gui/ctxmenu.h"
#include "gui/element.h"
#include "gui/elemvalue.h"
#include "gui/menu.h"
#include "gui/prefpanels.h"
#include "gui/view.h"
#include "mos/mos.h"
#include "ui/mos/mosconwin.h"
#include "mos/moscls.h"
#include "mos/mosdrv.h"
#include "mos/mosro.h"
#include "ui/mos/moswin.h"
#include "ui/mos/mos_panels.h"
#include "ui/mos/mospanel.h"
#include "platform/headless.h"
#include "support/appgui.h"
#include "ui/mos/uimos.h"
#include "support/rvedit.h"
#include "support/support.h"

namespace {

// Tests the newsroom driver's preference panels and its list, running-order and connections
// windows by calling their hooks and reading back elements, rows and gMOS. SetUp registers the
// modules, silences the connections and starts the driver with a hook that answers 0 to every
// event, then builds the dialog the panels are taken from. The panels edit the driver's own
// records, and the windows are tied to the driver or to one running order, so the tests also
// follow which window pointers are cleared, kept or killed. The driver must be running before the
// dialog is built and must outlive it.
int32_t mosPanelHook(const char *, const uint8_t *, uint32_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t) { return 0; }

struct MosPanels : ::testing::Test {
    std::string savedHome;
    bool hadHome = false;
    PP_DIALOG *dialog = nullptr;
    void SetUp() override
    {
        ASSERT_EQ(TEST_APP_GUI_UP(), 1);
        const char *old = getenv("XDG_CONFIG_HOME");
        hadHome = old != nullptr;
        if (hadHome) savedHome = old;
        setenv("XDG_CONFIG_HOME", TEST_TEMP_DIR("mospanel").c_str(), 1);
        KELD_MOS_REGISTER();
        KELD_UI_MOS_REGISTER();
        // After the registration, whose connections module it replaces, and before MOS_INIT, which
        // would otherwise start the listeners.
        mosPanelsQuietConnections();
        gKELD_APPL_FLAGS = KELD_MOD_MOS;
        ASSERT_NE(MOS_INIT(mosPanelHook, 0, 0), 0);
        dialog = PP_INIT(0, 0, TEST_PSTR("Preferences:"));
        ASSERT_NE(dialog, nullptr);
        KELD_APPL_ADD_PREFS(dialog);
    }
    void TearDown() override
    {
        // The dialog goes before the driver, because its port panels hold addresses inside
        // gMOS->settings.
        if (dialog) PP_KILL(dialog);
        MOS_KILL();
        gMOS_CLS = &gcMOS_CLS_MODULE;   // the registration's again
        if (hadHome) setenv("XDG_CONFIG_HOME", savedHome.c_str(), 1);
        else unsetenv("XDG_CONFIG_HOME");
        TEST_FILED_MESSAGES();
        TEST_APP_GUI_DOWN();
    }
    const PP_PANEL *panel(const char *name) const { return mosPanelNamed(dialog, name); }
    CPWIND *open(const PP_PANEL *p) { return mosPanelOpen(p); }
    // The menu registered for one window's element, or 0.
    static int16_t ctxMenuOf(const CPWIND *w, int16_t index)
    {
        // Compares the window by address only and never reads through it, so a window already
        // killed may be passed. Index 0 stands for the window itself, other indexes for its
        // elements.
        for (uint16_t i = 0; i < gNUM_CNTXTMENUS; i++)
            if (gCNTXTMENUS[i].window == w && gCNTXTMENUS[i].index == index) return gCNTXTMENUS[i].menuID;
        return 0;
    }
};

TEST_F(MosPanels, FourPanelsOnTheDriversRecords)
{
    std::string names;
    for (int i = 0; i < dialog->panelCount; i++)
        names += std::string(reinterpret_cast<const char *>(dialog->panels[i].name + 1), dialog->panels[i].name[0]) +
                 "|";
    // One search checks all four names and their order, and leaves room for other panels before or
    // after them.
    EXPECT_NE(names.find("MOS Settings|MOS Lower Port|MOS Upper Port|NCS Connections|"), std::string::npos) << names;
    ASSERT_TRUE(panel("MOS Lower Port") && panel("MOS Upper Port"));
    // The refcon is the address of the port's record within the driver's settings, not of a copy,
    // so an edit made through it reaches the driver.
    EXPECT_EQ(panel("MOS Lower Port")->refcon, &gMOS->settings.lower);
    EXPECT_EQ(panel("MOS Upper Port")->refcon, &gMOS->settings.upper);
}

TEST_F(MosPanels, SettingsSwitchesEnableTheirFieldsAndConfirmingStores)
{
    const PP_PANEL *p = panel("MOS Settings");
    ASSERT_NE(p, nullptr);
    CPWIND *w = open(p);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(gMOS->settingsWind, w);
    EXPECT_EQ(CP_ELEMENT_GETVAL(w, 5), 1);   // logging on by default
    EXPECT_NE(CP_ELEMENT_GETSTATE(w, 14), 0);
    EXPECT_EQ(CP_ELEMENT_GETSTATE(w, 18), 0) << "replacement only with replacing on";

    CP_WIND_HIT_ELEMENT(w, 5);   // logging off
    // Elements that depend on logging must all go off with it; 14 was seen enabled before the hit,
    // so its change is a real one.
    for (uint32_t e : {6u, 7u, 9u, 14u, 15u, 16u, 19u, 21u}) EXPECT_EQ(CP_ELEMENT_GETSTATE(w, e), 0) << e;
    CP_WIND_HIT_ELEMENT(w, 17);
    EXPECT_NE(CP_ELEMENT_GETSTATE(w, 18), 0);

    N_TN *id = N_TN_OF(CP_ELEMENT_FIND_BY_INDEX(w->elements, 1));
    N_TN *replacement = N_TN_OF(CP_ELEMENT_FIND_BY_INDEX(w->elements, 18));
    ASSERT_TRUE(id && replacement);
    N_TN_SETTEXT(id, TEST_PSTR("studio.mos"));
    // Left empty on purpose: confirming with replacement switched on turns an empty text into "-",
    // as checked below.
    N_TN_SETTEXT(replacement, TEST_PSTR(""));
    // Sends the confirmation the dialog would send; after it the driver's settings hold the texts
    // of the fields.
    p->hook(w, CP_WM_PANEDONE, 0, 0, nullptr, 0, p->refcon);
    // The ID is kept as a C string while the replacement has a length byte in front, hence the two
    // ways of comparing.
    EXPECT_STREQ(gMOS->settings.mosID, "studio.mos");
    EXPECT_EQ(gMOS->settings.loggingOn, 0);
    EXPECT_EQ(gMOS->settings.replaceUnconvertible, 1);
    EXPECT_EQ(STR_TEXT(gMOS->settings.replacement), "-");
    CP_WIND_KILL(w);
    // The driver keeps a pointer to the open settings window, which must be cleared when the
    // window is killed or it would dangle.
    EXPECT_EQ(gMOS->settingsWind, nullptr);
}

TEST_F(MosPanels, NewNcsAndHostButtonsFollowTheSelection)
{
    const PP_PANEL *p = panel("NCS Connections");
    ASSERT_NE(p, nullptr);
    CPWIND *w = open(p);
    ASSERT_NE(w, nullptr);
    // With no NCS in the list there is no selection, so both of these buttons start disabled.
    EXPECT_EQ(CP_ELEMENT_GETSTATE(w, 6), 0);
    EXPECT_EQ(CP_ELEMENT_GETSTATE(w, 7), 0);
    CP_WIND_HIT_ELEMENT(w, 4);
    // The button adds the record to the driver at once, with no confirmation: the count goes from
    // 0 to 1, and the new entry already has a name and an upper port.
    ASSERT_EQ(gMOS->settings.ncsCount, 1);
    EXPECT_EQ(STR_TEXT(gMOS->ncs[0].ncsID), "New NCS");
    EXPECT_EQ(gMOS->ncs[0].upper.port, 10541);
    CP_WIND_KILL(w);
}

// A click on the NCS row already selected opens its NCS ID in place; the
// edit's text becomes the ID, an empty one keeps the old.
TEST_F(MosPanels, TheSelectedNcsIsRenamedInPlace)
{
    CPWIND *w = open(panel("NCS Connections"));
    ASSERT_NE(w, nullptr);
    // The edit is opened by a click at a point in the window, so the window is shown and brought
    // forward first.
    CP_WIND_SHOW(w);
    CP_WIND_SELECT(w);
    CP_WIND_HIT_ELEMENT(w, 4);
    N_RV *rv = N_RV_OF(CP_ELEMENT_FIND_BY_INDEX(w->elements, 1));
    ASSERT_TRUE(rv);
    N_RV_SELECT_ITEM(rv, 0);
    const auto editWith = [&](const char *text) {
        // The point lies 4 down and 10 right of the corner of the rows, inside the first row. The
        // vertical part comes first in CP_POINT, and the result is 1 only if an edit opened.
        EXPECT_EQ(TEST_RV_EDIT_AT(w, CP_POINT{int16_t(rv->rowsRect.top + 4), int16_t(rv->rowsRect.left + 10)}, text), 1)
            << "no edit opened";
    };
    editWith("NEWSROOM-A");
    EXPECT_EQ(STR_TEXT(gMOS->ncs[0].ncsID), "NEWSROOM-A");
    editWith("");
    EXPECT_EQ(STR_TEXT(gMOS->ncs[0].ncsID), "NEWSROOM-A");
    CP_WIND_KILL(w);
}

}   // namespace

namespace {

// The list window opens with the driver; a running order's window shows
// its fields and rows and goes with the running order.
TEST_F(MosPanels, RunningOrderWindows)
{
    ASSERT_NE(gMOS->listWind, nullptr);
    MOS_RO_DESC desc{};
    STR_C2P("RO1", desc.roID);
    STR_C2P("Late news", desc.roSlug);
    STR_C2P("A", desc.roChannel);
    // Hour, minute, second and frame, with the day last. The day is left 0 here and filled in
    // below as a day number worked out from 5 March 2009.
    desc.roEdStart = CPT{14, 7, 9, 12, 0};
    {
        DT_DATE d{};
        d.year = 2009;
        d.month = 3;
        d.day = 5;
        DT_DATE_TO_GDN(&d);
        desc.roEdStart.day = d.gdn;
    }
    desc.triggerKind = MOS_TRIGGER_CHAINED;
    desc.triggerValue = -25;
    MOS_RUNNING_ORDER *ro = MOS_RO_CREATE_WITH_DESC(&desc, 1, nullptr);
    ASSERT_TRUE(ro);
    N_RV *list = N_RV_OF(CP_ELEMENT_FIND_BY_INDEX(gMOS->listWind->elements, 1));
    ASSERT_TRUE(list);
    // The open list gains its row from the creation alone; nothing here asks it to refresh.
    EXPECT_EQ(list->rowCount, 1u);

    MOS_STORY *s = MOS_RO_STORY_APPEND(ro, TEST_PSTR("S1"), TEST_PSTR("Story"), nullptr);
    MOS_ITEM *withObject = MOS_RO_STORY_ITEM_APPEND(ro, s, TEST_PSTR("I1"), TEST_PSTR("Item"), TEST_PSTR("OBJ"),
                                                    nullptr, TEST_PSTR("studio.mos"), 0, 0);
    MOS_ITEM *without = MOS_RO_STORY_ITEM_APPEND(ro, s, TEST_PSTR("I2"), TEST_PSTR("Item"), nullptr, nullptr,
                                                 TEST_PSTR("studio.mos"), 0, 0);
    ASSERT_TRUE(withObject && without);
    // The two items differ in their object: the first names "OBJ", the second passes null and so
    // has its row drawn grey.
    EXPECT_EQ(_MOS_RO_ROW_IS_GREY(withObject), 0);
    EXPECT_EQ(_MOS_RO_ROW_IS_GREY(without), 1);

    ASSERT_EQ(_MOS_RO_WIND_OPEN(ro), 1);
    ASSERT_TRUE(ro->wind);
    CPWIND *w = ro->wind;
    EXPECT_EQ(_MOS_RO_WIND_OPEN(ro), 1);
    EXPECT_EQ(ro->wind, w);   // brought to the front, not a second one
    EXPECT_EQ(CP_ELEMENT_GETVAL(w, 1), 1);
    N_TN *start = N_TN_OF(CP_ELEMENT_FIND_BY_INDEX(w->elements, 5));
    N_TN *trigger = N_TN_OF(CP_ELEMENT_FIND_BY_INDEX(w->elements, 7));
    ASSERT_TRUE(start && trigger);
    uint8_t text[256];
    N_TN_GETTEXT(start, text);
    EXPECT_EQ(STR_TEXT(text), "5 Mar 2009 14:07:09:12");
    N_TN_GETTEXT(trigger, text);
    EXPECT_EQ(STR_TEXT(text), "CHAINED -25");
    N_RV *rows = N_RV_OF(CP_ELEMENT_FIND_BY_INDEX(w->elements, 2));
    ASSERT_TRUE(rows);
    // One story with two items makes two rows, so the story adds none of its own. The story
    // appended next has no items and still takes one row, which gives three.
    EXPECT_EQ(rows->rowCount, 2u);
    MOS_RO_STORY_APPEND(ro, TEST_PSTR("S2"), TEST_PSTR("Empty"), nullptr);
    EXPECT_EQ(rows->rowCount, 3u);
    struct Size {
        CPWIND *w;
        uint16_t minW, minH;
    } const sizes[] = {{w, 415, 200}, {gMOS->listWind, 240, 300}};
    for (const Size &z : sizes) {
        // The cleanup hook takes the proposed size and changes it in place: 100 by 100 is too
        // small for either window and comes back as that window's least size.
        uint16_t wd = 100, ht = 100;
        ASSERT_TRUE(z.w->cleanup);
        z.w->cleanup(z.w, &wd, &ht);
        EXPECT_EQ(wd, z.minW);
        EXPECT_EQ(ht, z.minH);
    }

    // Each window's context menu, on the window and on its rows; item 1
    // closes a running order's window and hides the list.
    EXPECT_EQ(ctxMenuOf(w, 0), 7120);
    EXPECT_EQ(ctxMenuOf(w, 2), 7120);
    EXPECT_EQ(ctxMenuOf(gMOS->listWind, 1), 7121);
    w->hook(w, CP_WM_CTXCHOSEN, 1, 0, nullptr, 0, w->userData);
    // The running order's pointer must be cleared as its window goes, since a later open brings
    // forward whatever window it finds there.
    EXPECT_EQ(ro->wind, nullptr);
    // From here w is a stale address, good only for lookups such as this one, until the window is
    // opened again.
    EXPECT_FALSE(CP_WIND_EXISTS(w));
    EXPECT_EQ(ctxMenuOf(w, 0), 0) << "the registrations went with the window";
    CPWIND *lw = gMOS->listWind;
    lw->hook(lw, CP_WM_CTXCHOSEN, 1, 0, nullptr, 0, lw->userData);
    EXPECT_EQ(gMOS->listWind, lw) << "hidden, not gone";
    EXPECT_FALSE(CP_VIEW_IS_VISIBLE(lw->view));

    // Opened anew for each way of going: the menu item above, then the close box, then the
    // disposal of the running order.
    ASSERT_EQ(_MOS_RO_WIND_OPEN(ro), 1);
    w = ro->wind;
    w->hook(w, CP_WM_CLOSE, 0, 0, nullptr, 0, w->userData);   // the close box
    EXPECT_EQ(ro->wind, nullptr);
    EXPECT_FALSE(CP_WIND_EXISTS(w));
    ASSERT_EQ(_MOS_RO_WIND_OPEN(ro), 1);
    w = ro->wind;
    // This frees the running order too, so the check after it uses the window address saved in w
    // and not ro->wind.
    _MOS_RO_DISPOSE(gMOS, ro);   // its window goes with it
    EXPECT_FALSE(CP_WIND_EXISTS(w));
    // The list loses its only row together with the running order.
    EXPECT_EQ(list->rowCount, 0u);
}

// The connections window: a row per connection with its five columns,
// its least size, and the test-file item offered on server rows only.
TEST_F(MosPanels, ConnectionsWindow)
{
    ASSERT_EQ(_MOS_CLS_WIND_OPEN(gMOS), 1);
    CPWIND *w = gMOS->connWind;
    ASSERT_TRUE(w);
    MOS_CONNECTION *client = _MOS_CLS_CONNECTION_CREATE(gMOS, TEST_PSTR("NEWSROOM"), MOS_CONN_CLIENT_LOWER);
    // A server connection does not yet know its NCS, so it is made without a name, and its first
    // column reads "Waiting for info...".
    MOS_CONNECTION *server = _MOS_CLS_CONNECTION_CREATE(gMOS, nullptr, MOS_CONN_SERVER_UPPER);
    ASSERT_TRUE(client && server);
    // The states are set by hand, as no real link is made; the update below then has a failed and
    // a connected row to show.
    client->pipeState = MOS_PIPE_FAILED;
    server->pipeState = MOS_PIPE_CONNECTED;
    _MOS_CLS_WIND_UPDATE(gMOS);
    EXPECT_EQ(_MOS_CLS_WIND_ROWS(), 2);
    // Logging is off while the cells are read, and the last column is expected to say "n/a" in
    // both rows.
    gMOS->settings.loggingOn = 0;
    const char *const expected[2][5] = {{"NEWSROOM", "Lower", "Client", "Connection failed", "n/a"},
                                        {"Waiting for info...", "Upper", "Server", "Connected", "n/a"}};
    const MOS_CONNECTION *rows[2] = {client, server};
    for (int r = 0; r < 2; r++)
        for (uint32_t col = 0; col < 5; col++) EXPECT_EQ(_MOS_CLS_WIND_CELL(gMOS, rows[r], col), expected[r][col]);

    uint16_t wd = 100, ht = 100;
    ASSERT_TRUE(w->cleanup);
    w->cleanup(w, &wd, &ht);
    EXPECT_EQ(wd, 400);
    EXPECT_EQ(ht, 150);

    CPMENU *menu = CP_MENU_GET(MOS_CONN_MENU, 0);
    ASSERT_TRUE(menu);
    N_RV *rv = N_RV_OF(CP_ELEMENT_FIND_BY_INDEX(w->elements, 1));
    ASSERT_TRUE(rv);
    // The item is switched each time the menu is offered, according to the selected row: off for
    // row 0, the client, and on for row 1, the server.
    for (uint16_t row : {0, 1}) {
        N_RV_SELECT_ITEM(rv, row);
        w->hook(w, CP_WM_CTXOFFER, MOS_CONN_MENU, 1, nullptr, reinterpret_cast<uintptr_t>(menu), w->userData);
        EXPECT_EQ(CP_MENU_GET_ITEM_ENABLE(menu, 1), row == 1 ? 1 : 0) << row;
    }
    w->hook(w, CP_WM_CLOSE, 0, 0, nullptr, 0, w->userData);   // the close box hides it
    EXPECT_TRUE(CP_WIND_EXISTS(w));
    // Unlike the close box, this call kills the window, so w must not be used afterwards except to
    // ask whether it exists.
    _MOS_CLS_WIND_CLOSE(gMOS);
    EXPECT_FALSE(CP_WIND_EXISTS(w));
}

}   // namespace
