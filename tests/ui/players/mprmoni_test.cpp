// The monitor window "Media Player Status" on the headless screen: its
// device tree (texts, icons, drops, deletes), the settings dialog, and the
// "MPR Monitors" window's cells.
#include <gtest/gtest.h>

#include <string>

#include "controls/popup.h"
#include "controls/stddlg.h"
#include "controls/stddlg_fixture.h"
#include "controls/textfield.h"
#include "platform/headless.h"
#include "players/mprkinds.h"
#include "players/mpr_world.h"
#include "ui/players/mprmoni.h"
#include "ui/players/mprprefs.h"
#include "ui/players/uiplayers.h"

namespace {

// A tape kind whose emulators answer as the test kind does.
constexpr MPR_KIND_DESC kTapeWithEmulators = {
    .kind = 6,
    .name = "tape with emulators",
    .driver = {testKindMain, testKindControl},
    .emulatorMain = testKindMain,
};

// Fixture for the tests below. It starts the player system on a temporary world with both monitor
// windows open, so each test begins with an empty device tree and reaches the windows through m.
// The helpers call the tree's own callbacks directly, with no mouse events, and script answers to
// modal dialogs through gUser.
struct MprMonitor : StdDlgTest {
    MprWorld world;
    MPR_MONITOR *m = nullptr;
    void SetUp() override
    {
        // The base fixture must come first: its reset clears the settings directory, which has to
        // be set again before MPR_INIT. The pointer handed over stays valid because world is a
        // member and outlives the test body.
        StdDlgTest::SetUp();
        gSHELL_OPTIONS.settingsDir = world.dir.c_str();   // the core's reset cleared it
        // Kinds and the players' user interface are registered before MPR_INIT, which is expected
        // to return with the windows already built.
        MPR_KIND_REGISTER(&gMPR_KIND_DUMMY);
        MPR_KIND_REGISTER(&kTapeWithEmulators);
        KELD_UI_PLAYERS_REGISTER();
        ASSERT_EQ(MPR_INIT(MPR_INIT_F_MONITOR | MPR_INIT_F_MONITORS), 1);
        m = static_cast<MPR_MONITOR *>(gMPRSYS->monitor);
        // A fatal failure here makes GoogleTest skip the test body, so the tests use m and its
        // members without checking them again.
        ASSERT_TRUE(m && m->window && m->tree && m->monitors);
    }
    void TearDown() override
    {
        // The player system goes down first, then the panes still on the global list, and the base
        // fixture last.
        MPR_KILL();
        // The loop always takes the current head, so it ends only because MPR_PANE_KILL takes the
        // pane off gMPR_PANES. The call gets the address of a local copy, not of the list head.
        while (gMPR_PANES) {
            MPR_PANE *p = gMPR_PANES;
            MPR_PANE_KILL(&p);
        }
        TEST_FILED_MESSAGES();
        StdDlgTest::TearDown();
    }
    // Creates one device from a minimal setup and opens it. A nonzero emulator makes it an
    // emulator instead of a player. The result is null only if creation failed; a failed open
    // still returns the device, so tests that need it open check d->open themselves.
    static MPR_DEVICE *make(const char *name, uint16_t kind, int32_t emulator, uint32_t flags = 0)
    {
        MPR_DEVICE_SETUP s{};
        STR_C2P(name, s.name);
        s.kind = kind;
        s.flags = flags;
        s.deviceId = _MPR_NEW_DEVICE_ID();
        MPR_DEVICE *d = _MPR_DEV_CREATE_ONE(&s, 1, 0, emulator);
        if (d) _MPR_DEV_OPEN(d);
        return d;
    }
    static std::string text(void *item)
    {
        uint8_t t[256];
        _MPR_MONITOR_ITEM_TEXT(static_cast<N_TV_ITEM *>(item), t);
        return str(t);
    }
    // Sends one notification to the tree's callback as the tree view would. The meaning of c
    // depends on the code: the drop target for N_TV_C_REORDER, the address of a flag mask for
    // N_TV_C_MENU, unused for selecting and removing.
    int32_t tv(int32_t code, void *item, uintptr_t c = 0)
    {
        return _MPR_MONITOR_TV(m->tree, code, static_cast<N_TV_ITEM *>(item), 0, 0, 0, c, 0);
    }
    // The user answers the next modal dialog by its item, noting an alert's text.
    static inline std::string sSaid;
    static void answer(uint16_t item)
    {
        // Static because the steps are lambdas without captures. A later call to answer replaces
        // the item for all steps.
        static uint16_t sItem;
        sItem = item;
        sSaid.clear();
        // Four identical steps are queued; one that finds no dialog returns without doing
        // anything. Call this before the action that opens the dialog, since a modal dialog does
        // not return until it is answered.
        gUser.assign(4, [] {
            CPWIND *d = CP_WIND_GET_TOP_DIALOG();
            if (!d) return;
            // The hook identifies an alert. Only then may userData be read as an alert record;
            // other dialogs are answered without noting a text.
            if (d->hook == _CP_STDDLG_ALERT_HOOK) {
                uint8_t t[256];
                N_TN_GETTEXT(&static_cast<CP_STDDLG_ALERT_REC *>(d->userData)->field, t);
                sSaid = str(t);
            }
            CP_WIND_HIT_ELEMENT(d, sItem);
        });
        gUserStep = 0;
    }
};

}  // namespace

TEST_F(MprMonitor, TheTreeShowsPlayersEmulatorsClipsAndSubscribers)
{
    EXPECT_EQ(text(m->players), "Media Players");
    EXPECT_EQ(text(m->emulators), "Emulators");
    // A remote player: its description's name, and this station's subscribers.
    MPR_DEVICE *remote = make("Remote A", MPR_KIND_REMOTE, 0, MPR_SETUP_F_SIMULATION);
    ASSERT_TRUE(remote && remote->treeItem);
    STR_C2P("B", remote->description.name);
    EXPECT_EQ(text(remote->treeItem), "Remote A (B)");
    // The returned item is kept because removal goes by item: dropping Station 1 must bring the
    // count from [2] to [1] and leave Station 2.
    void *u1 = MPR_MONITOR_USER_ADDED(m, remote, TEST_PSTR("Station 1"));
    MPR_MONITOR_USER_ADDED(m, remote, TEST_PSTR("Station 2"));
    EXPECT_EQ(text(remote->treeItem), "Remote A (B) [2]");
    EXPECT_EQ(text(u1), "Station 1");
    MPR_MONITOR_USER_REMOVED(m, u1);
    EXPECT_EQ(text(remote->treeItem), "Remote A (B) [1]");
    EXPECT_EQ(text(remote->infoItem), "Simulation Player/Recorder");
    remote->description.kind = 2;
    EXPECT_EQ(_MPR_MONITOR_ITEM_ICON(static_cast<N_TV_ITEM *>(remote->treeItem)), 4201) << "by the remote's kind";

    // Icons by kind, as the table.
    const struct {
        uint16_t kind;
        int16_t icon;
    } icons[] = {{1, 4200}, {2, 4201}, {14, 4202}, {3, 4203}, {31, 4207}, {7, 4208}, {17, 4209}, {15, 4210},
                 {21, 4212}, {19, 4213}, {11, 4214}, {25, 4215}, {26, 4216}, {24, 4217}, {27, 4218}, {29, 4219},
                 {30, 4220}, {4, 4204}, {12, 4204}};
    for (const auto &i : icons) EXPECT_EQ(_MPR_MONITOR_KIND_ICON(i.kind), i.icon) << i.kind;

    // An emulator dropped on a player attaches it; a player on an emulator does nothing.
    MPR_DEVICE *sim = make("Sim", MPR_KIND_SIMULATION, 0);
    MPR_DEVICE *emu = make("Emu", 6, 1);
    ASSERT_TRUE(sim && emu && emu->treeItem);
    EXPECT_EQ(text(emu->treeItem), "Emu");
    tv(N_TV_C_REORDER, sim->treeItem, uintptr_t(emu->treeItem));
    EXPECT_EQ(emu->setup.attachedPlayer, 0u);
    // Attaching ends in an alert, so the answer has to be ready before the drop.
    answer(1);
    tv(N_TV_C_REORDER, emu->treeItem, uintptr_t(sim->treeItem));
    EXPECT_EQ(sSaid, "Emulator attached");
    EXPECT_EQ(text(emu->treeItem), "Emu attached to \"Sim\"");
    // Onto a root: nothing.
    tv(N_TV_C_REORDER, emu->treeItem, uintptr_t(m->players));

    // Item flags: delete and open for devices, open for info items.
    uint32_t mask = 0;
    EXPECT_EQ(tv(N_TV_C_MENU, sim->treeItem, uintptr_t(&mask)), 6);
    EXPECT_EQ(mask, 0xC0u);
    // The mask still holds 0xC0 from the device, so getting 0x80 also proves that the callback
    // clears the delete bit 0x40 instead of only adding bits.
    tv(N_TV_C_MENU, sim->infoItem, uintptr_t(&mask));
    EXPECT_EQ(mask, 0x80u);

    // Selecting a player attaches the monitor's panes to it.
    tv(N_TV_C_SELECTED, sim->treeItem);
    EXPECT_EQ(m->controlPane->device, sim->setup.deviceId);
    EXPECT_EQ(m->audioPane->device, sim->setup.deviceId);
    tv(N_TV_C_SELECTED, emu->treeItem);
    EXPECT_EQ(m->controlPane->device, sim->setup.deviceId) << "emulators are ignored";

    // Deleting asks first: no keeps it, yes removes it and its item.
    const uint32_t id = sim->setup.deviceId;
    // Item 3 is no and item 1 is yes. The id was copied beforehand because sim must not be
    // dereferenced once the second removal has gone through.
    answer(3);
    tv(N_TV_C_REMOVE, sim->treeItem);
    ASSERT_NE(mprPlayer(id), nullptr);
    answer(1);
    tv(N_TV_C_REMOVE, sim->treeItem);
    EXPECT_EQ(mprPlayer(id), nullptr);
    EXPECT_EQ(m->controlPane->device, 0u) << "the removed player's panes let go";
}

TEST_F(MprMonitor, TheSettingsDialogEditsWhatTheDeviceAllows)
{
    // The kind menu maps as the table; separators name no kind.
    const uint16_t map[][2] = {{1, 1},   {2, 2},   {4, 3},   {5, 20},  {6, 19},  {8, 6},   {9, 7},
                               {10, 8},  {11, 5},  {13, 9},  {14, 17}, {16, 10}, {17, 18}, {18, 29},
                               {19, 31}, {21, 13}, {22, 14}, {23, 15}, {24, 25}, {26, 21}, {27, 11},
                               {29, 22}, {30, 23}, {31, 24}, {32, 26}, {33, 27}, {34, 30}};
    // Checked in both directions, so an item and its kind must stay a pair: item 8 gives kind 6,
    // and kind 6 gives item 8 back.
    for (const auto &e : map) {
        EXPECT_EQ(MPR_PREFS_ITEM_TO_KIND(e[0]), e[1]) << e[0];
        EXPECT_EQ(MPR_PREFS_KIND_TO_ITEM(e[1]), e[0]) << e[1];
    }
    for (uint16_t none : {3, 7, 12, 15, 20, 25, 28}) EXPECT_EQ(MPR_PREFS_ITEM_TO_KIND(none), 0) << none;

    // A new player: the general settings are disabled, the kind is chosen.
    static int32_t sTimeState, sKindState;
    MPR_DEVICE_SETUP setup{};
    setup.kind = MPR_KIND_SIMULATION;
    STR_C2P("New Player", setup.name);
    // The step runs while _MPR_EDIT_PREFS is inside its modal dialog. States are saved in statics
    // and checked after the call returns, when the dialog is gone.
    gUser = {[] {
        CPWIND *d = CP_WIND_GET_TOP_DIALOG();
        ASSERT_NE(d, nullptr);
        sTimeState = CP_ELEMENT_GETSTATE(d, 16);
        sKindState = CP_ELEMENT_GETSTATE(d, MPR_PREFS_E_KIND);
        N_PU_SETVAL(static_cast<N_PU *>(CP_ELEMENT_FIND_BY_INDEX(d->elements, MPR_PREFS_E_KIND)->hookData), 8);
        CP_WIND_HIT_ELEMENT(d, MPR_PREFS_E_PANES);
        CP_WIND_HIT_ELEMENT(d, MPR_PREFS_E_OK);
    }};
    gUserStep = 0;
    ASSERT_EQ(_MPR_EDIT_PREFS(&setup, nullptr), 1);
    EXPECT_EQ(sTimeState, 0);
    EXPECT_NE(sKindState, 0);
    EXPECT_EQ(setup.kind, 6) << "menu item 8";
    // Compares the whole word: setup began with no flags, so the panes box must add its own flag
    // and nothing else.
    EXPECT_EQ(setup.flags, MPR_SETUP_F_PANES);

    // An existing one: its times edit, its kind does not; simulation asks for a re-launch.
    MPR_DEVICE *d = make("Deck", 6, 0);
    ASSERT_NE(d, nullptr);
    static std::string said;
    // Two steps for two dialogs: the first edits the settings and confirms them, the second
    // answers the alert that the changed simulation box brings up. Without the second, that alert
    // would wait unanswered.
    gUser = {[] {
                 CPWIND *w = CP_WIND_GET_TOP_DIALOG();
                 ASSERT_NE(w, nullptr);
                 sTimeState = CP_ELEMENT_GETSTATE(w, 16);
                 sKindState = CP_ELEMENT_GETSTATE(w, MPR_PREFS_E_KIND);
                 N_TN *play = N_TN_OF(CP_ELEMENT_FIND_BY_INDEX(w->elements, 16));
                 N_TN_SETVALSMPTE(play, mprTc(0, 0, 0, 5));
                 N_TN_SETTEXT(N_TN_OF(CP_ELEMENT_FIND_BY_INDEX(w->elements, MPR_PREFS_E_NAME)), TEST_PSTR("Deck 2"));
                 CP_WIND_HIT_ELEMENT(w, MPR_PREFS_E_SIMULATION);
                 CP_WIND_HIT_ELEMENT(w, MPR_PREFS_E_OK);
             },
             [] {
                 CPWIND *a = CP_WIND_GET_TOP_DIALOG();
                 if (!a || a->hook != _CP_STDDLG_ALERT_HOOK) return;
                 uint8_t t[256];
                 N_TN_GETTEXT(&static_cast<CP_STDDLG_ALERT_REC *>(a->userData)->field, t);
                 said = str(t);
                 CP_WIND_HIT_ELEMENT(a, 1);
             }};
    gUserStep = 0;
    // The device's own setup is edited in place. Element 16 lands in the play latency, while the
    // new name is read back from the device's description.
    ASSERT_EQ(_MPR_EDIT_PREFS(&d->setup, d), 1);
    EXPECT_NE(sTimeState, 0);
    EXPECT_EQ(sKindState, 0);
    EXPECT_EQ(d->setup.general.value[MPR_GS_PLAY_LATENCY], mprTc(0, 0, 0, 5));
    EXPECT_EQ(STR_TEXT(d->description.name), "Deck 2");
    EXPECT_EQ(d->setup.kind, 6);
    EXPECT_EQ(said, "Please re-launch to change Simulation mode...");

    // Cancelled: nothing changes.
    const MPR_DEVICE_SETUP before = d->setup;
    gUser = {[] { CP_WIND_HIT_ELEMENT(CP_WIND_GET_TOP_DIALOG(), MPR_PREFS_E_CANCEL); }};
    gUserStep = 0;
    EXPECT_EQ(_MPR_EDIT_PREFS(&d->setup, d), 0);
    EXPECT_EQ(memcmp(&before, &d->setup, sizeof before), 0);
}

TEST_F(MprMonitor, TheMonitorsWindowLaysItsCellsOutByWidth)
{
    struct Case {
        int16_t width;
        int16_t columns;
    };
    // The expected columns are the width divided by the cell width of 188, but at least one: 400
    // gives 2, 800 gives 4, and 100 would give 0 and so becomes 1.
    for (const Case c : {Case{400, 2}, Case{100, 1}, Case{800, 4}}) {
        SCOPED_TRACE(c.width);
        _MPR_MOWI_LAYOUT(m->monitors, c.width);
        // Cell k owns two elements, the drawing at 2k+1 and its text at 2k+2. With two columns, k
        // = 5 falls in row 2, column 1: its text starts at left 192, top 324, and its drawing
        // spans 194 to 374 across and 328 to 472 down.
        for (int16_t k = 0; k < 8; k++) {
            CP_RECT text{}, drawing{};
            ASSERT_TRUE(CP_ELEMENT_GETPOS(m->monitors, uint32_t(2 * k + 2), &text));
            ASSERT_TRUE(CP_ELEMENT_GETPOS(m->monitors, uint32_t(2 * k + 1), &drawing));
            const int16_t row = int16_t(k / c.columns), column = int16_t(k % c.columns);
            // The text starts at its cell's corner (a static text fits its width to its text).
            EXPECT_EQ(text.left, column * 188 + 4);
            EXPECT_EQ(text.top, row * 158 + 8);
            EXPECT_EQ(drawing.left, column * 188 + 6);
            EXPECT_EQ(drawing.top, row * 158 + 12);
            EXPECT_EQ(drawing.right, column * 188 + 186);
            EXPECT_EQ(drawing.bottom, row * 158 + 156);
        }
    }
    EXPECT_NE(MPR_MONITORS_WINDOW(m), 0u);
}

TEST_F(MprMonitor, AScreenshotShowsTheTreeAndTheLitPlayLamp)
{
    MPR_KIND_REGISTER(&gMPR_KIND_DUMMY_CLIPS);
    MPR_DEVICE *one = make("Sim One", 30, 0), *two = make("Sim Two", 30, 0);
    ASSERT_TRUE(one && two && one->open && two->open);
    MPR_MONITOR_ATTACH(m, one);
    MPR_CLIPSPEC clip{};
    clip.flags = MPR_CLIP_F_NAME;
    STR_C2P("Take 1", clip.name);
    ASSERT_EQ(MPR_CONTROL(one->setup.deviceId, MPR_CMD_OPEN_PLAY, 0, &clip, nullptr, nullptr, 0), 1u);
    // The clip and its tree item are looked at only after an idle pass has followed the open
    // command.
    _MPR_IDLE(0);
    ASSERT_NE(one->clips, nullptr);
    ASSERT_NE(one->clips->treeItem, nullptr);
    EXPECT_EQ(text(one->clips->treeItem), "Take 1");
    tv(N_TV_C_SELECTED, one->clips->treeItem);
    EXPECT_EQ(m->controlPane->selectedClip, one->clips->ref);

    CPWIND *w = m->window;
    CPWIND *pw = m->controlPane->window;
    ASSERT_TRUE(w && pw);
    CP_WIND_SHOW(w);
    int16_t left = 0, top = 0;
    CP_VIEW_GET_POS(w->view, &left, &top);
    CP_RECT play{}, tree{};
    ASSERT_TRUE(CP_ELEMENT_GETPOS(pw, MPR_PANE_E_PLAY, &play));
    ASSERT_TRUE(CP_ELEMENT_GETPOS(w, MPR_MONITOR_E_TREE, &tree));
    // Turns a rectangle of window coordinates into a string of screen pixel values, so two states
    // of a button can be compared with ==. The window's position is added here, which also suits
    // the Play button because the pane's elements lie in the monitor window's view.
    const auto shot = [&](const CP_RECT &r) {
        std::string s;
        for (int16_t v = r.top; v < r.bottom; v++)
            for (int16_t h = r.left; h < r.right; h++) s += std::to_string(PLAT_HL_PIXEL(int16_t(top + v), int16_t(left + h))) + ",";
        return s;
    };
    // The pane is brought up to date first and then repainted; the unlit picture must be taken
    // before the hit below to serve as the baseline.
    _MPR_PANE_IDLE(m->controlPane);
    CP_WIND_REFRESH(w);
    CP_WIND_UPDATE(w);
    const std::string unlit = shot(play);

    ASSERT_NE(CP_WIND_HIT_ELEMENT(pw, MPR_PANE_E_PLAY), 0u);
    // The players' idle pass comes before the pane's, so the pane sees the new transport state and
    // sets the lamp. The repaint must follow, or the screen would still show the old pixels.
    _MPR_IDLE(0);
    _MPR_PANE_IDLE(m->controlPane);
    EXPECT_EQ(CP_ELEMENT_GETVAL(pw, MPR_PANE_E_PLAY), 1);
    CP_WIND_REFRESH(w);
    CP_WIND_UPDATE(w);
    EXPECT_NE(shot(play), unlit) << "the Play lamp is lit";

    // The tree's rows carry their texts: ink in a band of each row shown
    // (the roots, two players with their info items and the clip).
    int inked = 0;
    // Cuts the tree into whole bands of 18 pixels and ignores a shorter rest: a height of 100
    // gives 5 bands and leaves 10 pixels. A band counts as inked with more than 10 dark pixels,
    // leaving out 40 columns on the left and 20 on the right.
    for (int16_t band = tree.top; band + 18 <= tree.bottom; band += 18) {
        int dark = 0;
        for (int16_t v = band; v < band + 18; v++)
            for (int16_t h = int16_t(tree.left + 40); h < tree.right - 20; h++)
                dark += (PLAT_HL_PIXEL(int16_t(top + v), int16_t(left + h)) & 0xFF) < 0x60;
        inked += dark > 10;
    }
    // Seven rows are expected, so five leaves room for rows that are scrolled out or straddle two
    // bands.
    EXPECT_GE(inked, 5);
    const std::string png = world.file("monitor.png");
    ASSERT_EQ(PLAT_HL_SAVE_PNG(png.c_str()), 1);
    EXPECT_GT(TEST_READ_FILE(png).size(), 1000u);
}
