// Kinds' own windows met through the monitor window "Media Player Status"
// on the headless screen, a scripted person at its dialogs: a mirror made
// there takes its players from its settings dialog and shows them in its
// monitor; an alias made there asks for the host, then lists another
// station's players (a real keld) and refuses one that is an alias itself;
// the graphics-server, character-generator, media-server and media stream
// kinds open their settings from their 'info' items.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/keld_child.h"
#include "commui/hostsel.h"
#include "controls/popup.h"
#include "controls/rowview.h"
#include "controls/stddlg.h"
#include "controls/stddlg_fixture.h"
#include "controls/textfield.h"
#include "core/byteorder.h"
#include "gui/focus.h"
#include "gui/pane.h"
#include "platform/headless.h"
#include "players/keldgc.h"
#include "players/mpralias.h"
#include "players/mprkinds.h"
#include "players/mprmirror.h"
#include "players/mprstream.h"
#include "players/mpr_station.h"
#include "players/mpr_world.h"
#include "players/omneon.h"
#include "ui/media/acapdlg.h"
#include "ui/players/keldgcui.h"
#include "ui/players/mprmirrorui.h"
#include "ui/players/mprmoni.h"
#include "ui/players/mprprefs.h"
#include "ui/players/mstreamui.h"
#include "ui/players/uiplayers.h"

namespace {

using namespace stddlg_test;

// Gives 0 without a window or a view, so a script can ask it of whatever dialog is on top.
int32_t dlogOf(CPWIND *w) { return w && w->view ? int32_t(w->view->dialogID) : 0; }
std::string titleOf(CPWIND *w, uint16_t item)
{
    CPELEMENT *e = w ? CP_ELEMENT_FIND_BY_INDEX(w->elements, item) : nullptr;
    return e ? str(e->title) : "<none>";
}
std::string fieldText(CPWIND *w, uint16_t item)
{
    uint8_t t[256] = {0};
    N_TN *f = w ? N_TN_OF(CP_ELEMENT_FIND_BY_INDEX(w->elements, item)) : nullptr;
    if (!f) return "<none>";
    N_TN_GETTEXT(f, t);
    return str(t);
}
// The ASSERT leaves only this function: a missing item is reported, but the calling script goes on
// to its next line. The text goes through a 256-byte length-prefixed buffer, so it can hold at
// most 255 characters.
void setField(CPWIND *w, uint16_t item, const char *text)
{
    N_TN *f = N_TN_OF(CP_ELEMENT_FIND_BY_INDEX(w->elements, item));
    ASSERT_NE(f, nullptr) << item;
    uint8_t p[256];
    STR_C2P(text, p);
    N_TN_SETTEXT(f, p);
}

// The person at the dialogs: one step a pass, each looking at the top
// dialog and acting once on it.
struct Person {
    // Receives the top dialog and the number of passes it has stayed on top, 0 at first sight.
    // Scripts use pass 0 to act once.
    std::function<void(CPWIND *, int pass)> act;
    CPWIND *last = nullptr;
    int pass = 0;
};
inline Person gPerson;
// Counts consecutive passes on the same top dialog; a change of dialog starts again at 0. Tops A,
// A, B, A give passes 0, 1, 0, 0, so a dialog that comes back after a nested one counts as new. An
// action may open a nested dialog whose steps re-enter this function, which is why pass and last
// are stored before act is called.
void personStep()
{
    CPWIND *d = CP_WIND_GET_TOP_DIALOG();
    if (!d) return;
    gPerson.pass = d == gPerson.last ? gPerson.pass + 1 : 0;
    gPerson.last = d;
    gPerson.act(d, gPerson.pass);
}
// Has to be called before the code that opens the dialogs. A fresh Person resets last and pass,
// and the 400 queued steps are shared by all dialogs of the script. gPerson outlives the test that
// set it, so the scripts capture nothing and exchange values through static variables; references
// to a test's locals would dangle.
void play(std::function<void(CPWIND *, int)> act)
{
    gPerson = Person{std::move(act)};
    gUser.assign(400, personStep);
    gUserStep = 0;
}

// The settings dialog of a new player: a kind by its menu item and a name.
void newPlayerPrefs(CPWIND *d, uint16_t kindItem, const char *name)
{
    // The kind is chosen by its place in the menu, not by its kind number: item 24 gives a mirror,
    // item 21 an alias.
    N_PU_SETVAL(static_cast<N_PU *>(CP_ELEMENT_FIND_BY_INDEX(d->elements, MPR_PREFS_E_KIND)->hookData), kindItem);
    setField(d, MPR_PREFS_E_NAME, name);
    CP_WIND_HIT_ELEMENT(d, MPR_PREFS_E_OK);
}

// The local or remote device list: the row, then Return (once a dialog).
void chooseListRow(CPWIND *d, int pass, uint16_t row)
{
    // A list still open on a later pass must not get a second Return. Rows count from 0: in the
    // mirror test row 0 is "Main Sim" and row 1 "Backup Sim".
    if (pass) return;
    N_RV_SELECT_ITEM(N_RV_OF(CP_ELEMENT_FIND_BY_INDEX(d->elements, 1)), row);
    PLAT_HL_KEY(13, 0x24, 0);
}

// The host dialog's TCP/IP pane, typed into over passes: host, port, OK.
void typeHost(CPWIND *d, int pass, const char *host, uint16_t port)
{
    // Goes from element 4 through its first pane to the address pane, then to the window now
    // selected inside it. A null on the way leaves inner null, so the assertion also guards the
    // uses of p below.
    CPELEMENT *e = CP_ELEMENT_FIND_BY_INDEX(d->elements, 4);
    CPPANE *outer = e ? static_cast<CPPANE *>(e->hookData) : nullptr;
    auto *p = outer && outer->count ? static_cast<CLS_GUI_ADDRESS_PANE *>(outer->panes[0].userData) : nullptr;
    CPWIND *inner = p ? CP_PANE_GET_SELECTED_WIND(p->inner) : nullptr;
    ASSERT_NE(inner, nullptr);
    // Holds inner by reference, so it works on the window selected at the time of the call, even
    // after case 0 has replaced it. N_TN_SETTEXT puts the text in without typing, so the changed
    // flag is set by hand before Tab is sent to leave the field.
    auto enter = [&](uint16_t item, const std::string &typed) {
        CP_WIND_SETFOCUS(inner, item);
        N_TN *f = N_TN_OF(CP_ELEMENT_FIND_BY_INDEX(inner->elements, item));
        ASSERT_NE(f, nullptr);
        uint8_t t[256];
        STR_C2P(typed.c_str(), t);
        N_TN_SETTEXT(f, t);
        f->state |= N_TN_S_CHANGED;
        PLAT_HL_KEY(9, 0, 0);
    };
    // Acts on passes 0, 2 and 4. The odd passes between are left free for the dialog to handle the
    // Tab before the next field or the OK.
    switch (pass) {
    case 0:
        if (p->adr->kind != CLS_ADR_KIND_TCPIP) {   // the kind pop-up's TCP/IP item
            N_PU_SETVAL(p->kind, 2);
            // The pop-up's value was set from code, so the pane's hook is told of it directly.
            // That changes the selected inner window, and the old pointer has to be looked up
            // again before typing.
            _CLS_GUI_ADDRESS_PANE_MAIN_HOOK(p->window, CP_WM_VALUE, 1, 1, nullptr, 0, p);
            inner = CP_PANE_GET_SELECTED_WIND(p->inner);
            ASSERT_NE(inner, nullptr);
        }
        enter(1, host);
        break;
    case 2: enter(2, std::to_string(port)); break;
    case 4: CP_WIND_HIT_ELEMENT(d, 1); break;
    default: break;
    }
}

// Valid just for a dialog run by _CP_STDDLG_ALERT_HOOK, since it casts userData to the alert's
// record; the caller tests the hook first.
std::string alertText(CPWIND *d)
{
    uint8_t t[256];
    N_TN_GETTEXT(&static_cast<CP_STDDLG_ALERT_REC *>(d->userData)->field, t);
    return str(t);
}

struct MprKindUi : StdDlgTest {
    MprWorld world;
    MPR_MONITOR *m = nullptr;
    void SetUp() override
    {
        // The order matters: the base SetUp resets the shell options, so the settings directory is
        // set after it, and the kinds and their windows are registered before MPR_INIT starts the
        // players and the monitor.
        StdDlgTest::SetUp();
        gSHELL_OPTIONS.settingsDir = world.dir.c_str();
        MPR_KINDS_REGISTER();
        KELD_UI_PLAYERS_REGISTER();
        ASSERT_EQ(MPR_INIT(MPR_INIT_F_MONITOR), 1);
        m = static_cast<MPR_MONITOR *>(gMPRSYS->monitor);
        ASSERT_TRUE(m && m->window && m->tree);
    }
    void TearDown() override
    {
        // The players go first, while their windows' state is still there. Then the panes left
        // over are killed from the head of the list; the loop ends because each kill takes its
        // pane off gMPR_PANES. The window globals are cleared so that the next test does not find
        // pointers to windows of this one.
        MPR_KILL();
        while (gMPR_PANES) {
            MPR_PANE *p = gMPR_PANES;
            MPR_PANE_KILL(&p);
        }
        gMPR_MIRROR_UI = {};
        gMPR_MSTREAM_UI = {};
        gKELD_GC_EDIT_PREF_WIND = nullptr;
        gOMNEON_EDIT_PREFS_WIND = nullptr;
        TEST_FILED_MESSAGES();
        StdDlgTest::TearDown();
    }
    // Makes a player without the monitor's dialogs, from a zeroed setup with just a name, a kind
    // and a new id. Returns null if creation fails. The result of opening is not passed on, so a
    // test that depends on it checks open itself.
    static MPR_DEVICE *make(const char *name, uint16_t kind)
    {
        MPR_DEVICE_SETUP s{};
        STR_C2P(name, s.name);
        s.kind = kind;
        s.deviceId = _MPR_NEW_DEVICE_ID();
        MPR_DEVICE *d = _MPR_DEV_CREATE_ONE(&s, 1, 0, 0);
        if (d) _MPR_DEV_OPEN(d);
        return d;
    }
    // Calls the monitor's tree handler as the tree itself would: N_TV_C_ADD on the players' group
    // makes a player, N_TV_C_OPEN on an 'info' item opens its settings. The dialogs run inside
    // this call, so play has to come first, and their results can be read as soon as it returns.
    int32_t tv(int32_t code, void *item) { return _MPR_MONITOR_TV(m->tree, code, static_cast<N_TV_ITEM *>(item), 0, 0, 0, 0, 0); }
    // New players are added at the end of the list, so after an add this is the new one. If
    // nothing was added it is still the previous last player, which is how the mirror test detects
    // a failed add.
    static MPR_DEVICE *lastPlayer()
    {
        MPR_DEVICE *d = gMPRSYS->players;
        while (d && d->next) d = d->next;
        return d;
    }
    static std::string itemText(void *item)
    {
        uint8_t t[256];
        _MPR_MONITOR_ITEM_TEXT(static_cast<N_TV_ITEM *>(item), t);
        return str(t);
    }
    // Drives the players and the network by hand until done holds. The condition is tested before
    // the clock, so one that already holds returns true without idling; one that never does gives
    // false after the time limit instead of hanging the test.
    static bool pump(const std::function<bool()> &done, double seconds = 20)
    {
        const double end = PLAT_SECONDS() + seconds;
        while (!done()) {
            if (PLAT_SECONDS() > end) return false;
            _MPR_IDLE(0);
            _OT_IDLE(0);
            _CLS_WAIT(1);
        }
        return true;
    }
};

struct PaneShown {
    std::string name, position;
    int32_t online, active, standby;
};
PaneShown paneShown(CPWIND *w, int32_t player)
{
    CPWIND *p = _MPR_DEV_MIRRORED_MONITOR_PANE_WIND(w, player);
    // The -1 values differ from both states of a check box, so a missing pane cannot pass for one
    // that is switched off.
    if (!p) return {"<no pane>", "", -1, -1, -1};
    return {titleOf(p, MPR_MIRROR_P_NAME), titleOf(p, MPR_MIRROR_P_POSITION), CP_ELEMENT_GETVAL(p, MPR_MIRROR_P_ONLINE),
            CP_ELEMENT_GETVAL(p, MPR_MIRROR_P_ACTIVE), CP_ELEMENT_GETVAL(p, MPR_MIRROR_P_STANDBY)};
}

}  // namespace

TEST_F(MprKindUi, AMirrorMadeInTheMonitorTakesItsPlayersFromItsDialogAndShowsThemInItsMonitor)
{
    MPR_DEVICE *mainSim = make("Main Sim", MPR_KIND_SIMULATION);
    MPR_DEVICE *backupSim = make("Backup Sim", MPR_KIND_SIMULATION);
    ASSERT_TRUE(mainSim && backupSim);
    static std::string labels;
    static int pickRow;
    // The static keeps its value between runs of the test, so it is set again here.
    pickRow = 0;
    play([](CPWIND *d, int pass) {
        if (d->hook == _MPR_EDIT_PREFS_HOOK) {
            if (!pass) newPlayerPrefs(d, 24, "Mirror");
        } else if (d->hook == _MPR_DEV_MAIN_MIRRORED_DLG_HOOK) {
            // Each picker below is a nested dialog and makes this one count as new again, with
            // pass 0. Everything up to OK is therefore done in a single pass; otherwise this check
            // would not stop the whole sequence from being repeated.
            if (pass) return;
            labels = titleOf(d, MPR_MIRROR_E_SETTINGS) + "|" + titleOf(d, MPR_MIRROR_E_MAIN) + "|" +
                     titleOf(d, MPR_MIRROR_E_BACKUP);
            CP_WIND_HIT_ELEMENT(d, MPR_MIRROR_E_MAIN);   // the picker runs inside
            // The nested list reads pickRow while the next hit is running, so it has to change
            // between the two hits: row 0 for the main, row 1 for the backup.
            pickRow = 1;
            CP_WIND_HIT_ELEMENT(d, MPR_MIRROR_E_BACKUP);
            labels += "|" + titleOf(d, MPR_MIRROR_E_MAIN_NAME) + "|" + titleOf(d, MPR_MIRROR_E_BACKUP_NAME);
            // Only the backup gets a volume, so the checks below can tell if the two volume fields
            // were swapped.
            setField(d, MPR_MIRROR_E_BACKUP_VOLUME, "B");
            CP_WIND_HIT_ELEMENT(d, MPR_MIRROR_E_OK);
        } else if (d->hook == _CP_STDDLG_ASK_LIST_ITEM_HOOK) {
            chooseListRow(d, pass, uint16_t(pickRow));
        }
    });
    tv(N_TV_C_ADD, m->players);
    MPR_DEVICE *mirror = lastPlayer();
    ASSERT_NE(mirror, backupSim) << "no mirror was made";
    EXPECT_EQ(labels, "Settings:|Main|Backup|Main Sim|Backup Sim");
    ASSERT_EQ(mirror->setup.kind, MPR_KIND_MIRRORED);
    // The kind area is raw bytes: ids are big-endian at fixed offsets, and names and volumes are
    // length-prefixed strings.
    const uint8_t *k = mirror->setup.kindArea;
    EXPECT_EQ(CORE_GET_BE32(k + MPR_MIRROR_MAIN_ID), mainSim->setup.deviceId);
    EXPECT_EQ(CORE_GET_BE32(k + MPR_MIRROR_BACKUP_ID), backupSim->setup.deviceId);
    EXPECT_EQ(STR_TEXT(k + MPR_MIRROR_BACKUP_NAME), "Backup Sim");
    EXPECT_EQ(STR_TEXT(k + MPR_MIRROR_BACKUP_VOLUME), "B");
    EXPECT_EQ(STR_TEXT(k + MPR_MIRROR_MAIN_VOLUME), "");
    ASSERT_TRUE(mirror->open);

    // Its monitor: the two players, the main active.
    CPWIND *w = CP_WIND_GET_TOP_MOST_VISIBLE_BY_ID(MPR_MIRROR_MONITOR_CLASS, 0, 0);
    ASSERT_NE(w, nullptr);
    uint8_t title[256] = {0};
    CP_WIND_GET_PROPERTY(w, CP_WIND_P_TITLE, title);
    EXPECT_EQ(str(title), "Mirror");
    // Idle is sent by hand so that the panes take up the players' present state before they are
    // read; the same is done after the switch to the backup.
    w->hook(w, CP_WM_IDLE, 0, 0, nullptr, 0, w->userData);
    PaneShown main = paneShown(w, MPR_MIRROR_MAIN), backup = paneShown(w, MPR_MIRROR_BACKUP);
    EXPECT_EQ(main.name, "Main Sim");
    EXPECT_EQ(backup.name, "Backup Sim");
    // The order is online, active, standby: the main is online and active, the backup online and
    // on standby.
    EXPECT_EQ(std::vector<int32_t>({main.online, main.active, main.standby}), std::vector<int32_t>({1, 1, 0}));
    EXPECT_EQ(std::vector<int32_t>({backup.online, backup.active, backup.standby}), std::vector<int32_t>({1, 0, 1}));

    // The main refuses Play: the backup plays and becomes the active one; its pane says so.
    mainSim->open = 0;
    gDone.clear();
    // The 1 only says that the command was accepted. Its result comes later through recordDone, so
    // gDone is emptied first and entry 0 is then this command's.
    ASSERT_EQ(MPR_CONTROL(mirror->setup.deviceId, MPR_CMD_PLAY, 0, nullptr, nullptr, recordDone, 0), 1u);
    ASSERT_TRUE(pump([] { return !gDone.empty(); }));
    EXPECT_EQ(gDone[0].result, MPR_OK);
    ASSERT_TRUE(pump([&] { return (backupSim->status.transport & MPR_TR_PLAYING) != 0; }));
    w->hook(w, CP_WM_IDLE, 0, 0, nullptr, 0, w->userData);
    main = paneShown(w, MPR_MIRROR_MAIN);
    backup = paneShown(w, MPR_MIRROR_BACKUP);
    EXPECT_EQ(std::vector<int32_t>({main.active, main.standby}), std::vector<int32_t>({0, 1}));
    EXPECT_EQ(std::vector<int32_t>({backup.active, backup.standby}), std::vector<int32_t>({1, 0}));
    EXPECT_EQ(backup.position, "00:00:00:00");
    mainSim->open = 1;

    // The user closes the monitor; the mirror goes later without it. A new
    // mirror's monitor goes with its player.
    CP_WIND_KILL(w);
    MPR_DEVICE_REMOVE(mirror->setup.deviceId);
    MPR_DEVICE *again = make("Mirror 2", MPR_KIND_MIRRORED);
    ASSERT_TRUE(again && again->open);
    w = CP_WIND_GET_TOP_MOST_VISIBLE_BY_ID(MPR_MIRROR_MONITOR_CLASS, 0, 0);
    ASSERT_NE(w, nullptr);
    MPR_DEVICE_REMOVE(again->setup.deviceId);
    // w is used here only as a value to look for among the windows; what it pointed to is gone and
    // must not be read.
    EXPECT_FALSE(CP_WIND_EXISTS(w));

    // Cancelled, the dialog changes nothing.
    uint8_t settings[MPR_MIRROR_SETTINGS_SIZE] = {0};
    play([](CPWIND *d, int pass) {
        if (d->hook != _MPR_DEV_MAIN_MIRRORED_DLG_HOOK || pass) return;
        setField(d, MPR_MIRROR_E_MAIN_VOLUME, "X");
        CP_WIND_HIT_ELEMENT(d, MPR_MIRROR_E_CANCEL);
    });
    EXPECT_EQ(_MPR_DEV_MIRRORED_EDIT(settings), 0);
    // The first byte of the volume is its length, so 0 means that the typed "X" did not reach the
    // settings.
    EXPECT_EQ(settings[MPR_MIRROR_MAIN_VOLUME], 0);
}

TEST_F(MprKindUi, AnAliasMadeInTheMonitorAsksTheHostThenListsTheStationsPlayersAndRefusesAnAlias)
{
    const std::string dir = TEST_TEMP_DIR("mprkindui-keld"), settings = dir + "/settings";
    // The station is given this port as its serverTcpPort, while its players are reached on the
    // next one: with 40000 here, the alias is pointed at 40001.
    const uint16_t port = KELD_TEST_FREE_PORT();
    ASSERT_TRUE(KELD_TEST_SET(settings, {"MPR Device Setup[0].kind=14", "MPR Device Setup[0].name=Sim",
                                         "MPR Device Setup[0].deviceId=3", "MPR Device Setup[1].kind=13",
                                         "MPR Device Setup[1].name=Relay", "MPR Device Setup[1].deviceId=4",
                                         "MPR Server Setup.serverTcpPort=" + std::to_string(port)}));
    KeldGroupGuard keld{KELD_TEST_START(settings, dir + "/stderr.txt", {})};
    ASSERT_GT(keld.pid, 0);
    const uint16_t players = uint16_t(port + 1);
    // The station has to accept connections before the alias asks it for its list, or the script
    // would meet a failure instead of the rows.
    ASSERT_TRUE(TEST_WAIT_UNTIL([&] { return KELD_TEST_CONNECTS(players); }, 20));

    // New player, kind 13: the host dialog, then the station's list; its
    // alias is refused.
    static std::string prompt, said;
    static uint16_t sPlayers, sRow;
    sPlayers = players;
    // The rows follow the setups given above: row 1 is "Relay", itself an alias, and row 0 is
    // "Sim".
    sRow = 1;
    prompt.clear();
    said.clear();
    auto person = [](CPWIND *d, int pass) {
        if (d->hook == _MPR_EDIT_PREFS_HOOK) {
            if (!pass) newPlayerPrefs(d, 21, "Far");
        } else if (dlogOf(d) == CLS_HOST_DLOG) {
            if (!pass) prompt = titleOf(d, 3);
            // Called on every pass, unlike the other branches' actions, because typeHost spreads
            // its typing over passes 0 to 4.
            typeHost(d, pass, "127.0.0.1", sPlayers);
        } else if (d->hook == _CP_STDDLG_ASK_LIST_ITEM_HOOK) {
            chooseListRow(d, pass, sRow);
        } else if (d->hook == _CP_STDDLG_ALERT_HOOK && !pass) {
            said = alertText(d);
            CP_WIND_HIT_ELEMENT(d, 1);
        }
    };
    play(person);
    tv(N_TV_C_ADD, m->players);
    MPR_DEVICE *far = lastPlayer();
    // A refused choice still leaves a new player: it keeps the host's address, but its remote id
    // stays 0, so it follows nothing yet.
    ASSERT_TRUE(far && far->setup.kind == MPR_KIND_REMOTE);
    EXPECT_EQ(prompt, "Select MPR Host");
    EXPECT_EQ(said, "You may not create an alias of an Alias");
    uint32_t remote = 1;
    memcpy(&remote, far->setup.kindArea + MPR_SETUP_REMOTE_ID, 4);
    EXPECT_EQ(remote, 0u);
    CLS_ADR stored;
    memcpy(&stored, far->setup.kindArea, sizeof stored);
    // The stored port is a signed 16-bit field, so the expected value is cast the same way: 40001
    // would be held as -25535.
    EXPECT_EQ(stored.port, int16_t(players));

    // Its settings again from its 'info' item: the simulation player this
    // time, which it then follows; its item names the remote player.
    sRow = 0;
    said.clear();
    play(person);
    tv(N_TV_C_OPEN, far->infoItem);
    EXPECT_EQ(said, "");
    memcpy(&remote, far->setup.kindArea + MPR_SETUP_REMOTE_ID, 4);
    // 3 is the deviceId given to "Sim" in the station's settings. It is compared straight after
    // the copy, in host byte order, unlike the mirror's big-endian ids.
    EXPECT_EQ(remote, 3u);
    EXPECT_EQ(STR_TEXT(far->setup.kindArea + MPR_SETUP_REMOTE_NAME), "Sim");
    // Waits until both bits are clear: being online is not enough while the alias is still
    // unsubscribed.
    ASSERT_TRUE(pump([&] { return !(far->status.deviceState & (MPR_DS_ALIAS_UNSUBSCRIBED | MPR_DS_OFFLINE)); }))
        << TEST_FILED_MESSAGES();
    EXPECT_EQ(itemText(far->treeItem), "Far (Sim)");
    EXPECT_EQ(_MPR_MONITOR_ITEM_ICON(static_cast<N_TV_ITEM *>(far->treeItem)), 4202) << "the remote kind's icon";
}

TEST_F(MprKindUi, GraphicsCharacterGeneratorMediaServerAndStreamKindsOpenTheirSettingsFromTheirInfoItems)
{
    MPR_DEVICE *gfx = make("Graphics", 11);
    MPR_DEVICE *deko = make("Deko", 21);
    MPR_DEVICE *omneon = make("Server", 17);
    MPR_DEVICE *stream = make("Capture", MPR_KIND_MEDIA_STREAM);
    ASSERT_TRUE(gfx && deko && omneon && stream);
    const struct {
        MPR_DEVICE *d;
        const char *info;
        int16_t icon;
    } shown[] = {{gfx, "KELD Graphics Server", 4214}, {deko, "DekoCast Central", 4212}};
    for (const auto &s : shown) {
        EXPECT_EQ(itemText(s.d->treeItem), STR_TEXT(s.d->setup.name));
        EXPECT_EQ(itemText(s.d->infoItem), s.info);
        EXPECT_EQ(_MPR_MONITOR_ITEM_ICON(static_cast<N_TV_ITEM *>(s.d->treeItem)), s.icon);
    }

    // Kind 11: dialog 4711, its client name cut to 35, the server by the host dialog.
    static std::string labels, prompt;
    play([](CPWIND *d, int pass) {
        if (d->hook == _KELD_GC_EDIT_PREF_HOOK) {
            if (pass) return;
            labels = titleOf(d, KELD_GC_E_SELECT) + "|" + fieldText(d, KELD_GC_E_NAME);
            // 43 characters, of which the first 35 are kept, ending in "too lon".
            setField(d, KELD_GC_E_NAME, "Studio Nine and a name much too long for it");
            CP_WIND_HIT_ELEMENT(d, KELD_GC_E_SELECT);   // the host dialog runs inside
            labels += "|" + fieldText(d, KELD_GC_E_SERVER);
            // OK follows in the same pass, for after the nested host dialog this one would start
            // again at pass 0 and replace the name a second time.
            CP_WIND_HIT_ELEMENT(d, KELD_GC_E_OK);
        } else if (dlogOf(d) == CLS_HOST_DLOG) {
            if (!pass) prompt = titleOf(d, 3);
            typeHost(d, pass, "10.1.2.3", 8200);
        }
    });
    tv(N_TV_C_OPEN, gfx->infoItem);
    EXPECT_EQ(labels, "Select...|KELD Station|10.1.2.3:8200 (TCP/IP)");
    EXPECT_EQ(prompt, "Select Graphics Server");
    EXPECT_EQ(STR_TEXT(gfx->setup.kindArea + KELD_GC_PREFS_NAME), "Studio Nine and a name much too lon");
    CLS_ADR a;
    CLS_ADR_FROM_STORED(gfx->setup.kindArea + KELD_GC_PREFS_ADDRESS, &a);
    EXPECT_EQ(STR_TEXT(a.host), "10.1.2.3");
    EXPECT_EQ(a.port, 8200);
    // Fetched only after the dialog, and its own copy of the settings is compared, which shows
    // that the connection took over the new name and not just the setup.
    auto *c = static_cast<KELD_GC_CONNECTION *>(gfx->kindPtr[0]);
    ASSERT_NE(c, nullptr) << "reset after the dialog";
    EXPECT_EQ(STR_TEXT(c->prefs + KELD_GC_PREFS_NAME), "Studio Nine and a name much too lon");
    // Cancelled: nothing.
    uint8_t before[KELD_GC_PREFS_SIZE];
    memcpy(before, gfx->setup.kindArea, sizeof before);
    play([](CPWIND *d, int pass) {
        if (d->hook != _KELD_GC_EDIT_PREF_HOOK || pass) return;
        setField(d, KELD_GC_E_NAME, "Other");
        CP_WIND_HIT_ELEMENT(d, KELD_GC_E_CANCEL);
    });
    // Edits the player's own settings in place, so the comparison with the earlier copy covers the
    // whole area, not just the name typed before Cancel.
    EXPECT_EQ(KELD_GC_EDIT_PREF(gfx->setup.kindArea), 0);
    EXPECT_EQ(memcmp(before, gfx->setup.kindArea, sizeof before), 0);

    // Kind 21: the host dialog titled for the device connection.
    prompt.clear();
    play([](CPWIND *d, int pass) {
        if (dlogOf(d) != CLS_HOST_DLOG || pass) return;
        prompt = titleOf(d, 3);
        // Leaves without typing an address; just the prompt matters here.
        CP_WIND_HIT_ELEMENT(d, 2);
    });
    tv(N_TV_C_OPEN, deko->infoItem);
    EXPECT_EQ(prompt, "Device Connection Settings");

    // Kind 17: the three questions in turn; a cancelled one keeps its field.
    static std::vector<std::string> asked;
    static std::vector<std::string> answers;
    asked.clear();
    // One entry per question, in order. An empty one presses item 3 instead of item 1, so the
    // player's name is expected to stay "Player" while the path is still asked.
    answers = {"10.0.0.9", "", "/clips"};
    play([](CPWIND *d, int pass) {
        // The check for an empty list keeps front() from being called if more questions come than
        // there are answers.
        if (d->hook != _CP_STDDLG_ASK_STRING_HOOK || pass || answers.empty()) return;
        // Noted before the answer is typed, so each entry joins the question with the value its
        // field first held, as in "Player Name?:=Player".
        asked.push_back(titleOf(d, 5) + "=" + fieldText(d, 4));
        const std::string answer = answers.front();
        answers.erase(answers.begin());
        if (!answer.empty()) setField(d, 4, answer.c_str());
        CP_WIND_HIT_ELEMENT(d, answer.empty() ? 3 : 1);
    });
    tv(N_TV_C_OPEN, omneon->infoItem);
    EXPECT_EQ(asked, (std::vector<std::string>{"Director Name/IP?:=Director", "Player Name?:=Player", "Player Path?:="}));
    EXPECT_EQ(STR_TEXT(omneon->setup.kindArea + OMNEON_PREFS_SERVER), "10.0.0.9");
    EXPECT_EQ(STR_TEXT(omneon->setup.kindArea + OMNEON_PREFS_PLAYER), "Player");
    EXPECT_EQ(STR_TEXT(omneon->setup.kindArea + OMNEON_PREFS_PATH), "/clips");

    // Kind 23: dialog 4207, the source from its pop-up; the sound input's
    // settings open from item 5.
    static int32_t soundDialog;
    static std::string settingsText;
    soundDialog = 0;
    play([](CPWIND *d, int pass) {
        if (d->hook == _ACAP_SETUP_HOOK) {
            soundDialog = 1;
            if (!pass) CP_WIND_HIT_ELEMENT(d, 2);
        } else if (d->hook == _MPR_MSTREAM_EDIT_HOOK && !pass) {
            settingsText = titleOf(d, MPR_MSTREAM_E_SETTINGS);
            // Pressed while the source is still the sound input, so that its dialog opens. That
            // dialog runs inside this hit and is closed by the branch above; then the source is
            // changed and OK pressed in the same pass.
            CP_WIND_HIT_ELEMENT(d, MPR_MSTREAM_E_SOUND);
            N_PU_SETVAL(static_cast<N_PU *>(CP_ELEMENT_FIND_BY_INDEX(d->elements, MPR_MSTREAM_E_SOURCE)->hookData),
                        MPR_MSTREAM_ITEM_MEDIA_CAPTURE);
            CP_WIND_HIT_ELEMENT(d, MPR_MSTREAM_E_OK);
        }
    });
    // Confirms the starting source, so that finding media capture afterwards proves a change.
    ASSERT_EQ(reinterpret_cast<MPR_MSTREAM_AREA *>(stream->setup.kindArea)->source, MPR_MSTREAM_SOUND_INPUT);
    tv(N_TV_C_OPEN, stream->infoItem);
    EXPECT_EQ(settingsText, "Settings:");
    EXPECT_EQ(soundDialog, 1);
    EXPECT_EQ(reinterpret_cast<MPR_MSTREAM_AREA *>(stream->setup.kindArea)->source, MPR_MSTREAM_MEDIA_CAPTURE);
    // A copy is edited, so the stream's own setup is not involved. It starts at media capture and
    // the script picks sound input before Cancel; an unchanged source shows that the pick was
    // dropped.
    MPR_MSTREAM_AREA area = *reinterpret_cast<MPR_MSTREAM_AREA *>(stream->setup.kindArea);
    play([](CPWIND *d, int pass) {
        if (d->hook != _MPR_MSTREAM_EDIT_HOOK || pass) return;
        N_PU_SETVAL(static_cast<N_PU *>(CP_ELEMENT_FIND_BY_INDEX(d->elements, MPR_MSTREAM_E_SOURCE)->hookData),
                    MPR_MSTREAM_ITEM_SOUND_INPUT);
        CP_WIND_HIT_ELEMENT(d, MPR_MSTREAM_E_CANCEL);
    });
    EXPECT_EQ(_MPR_MSTREAM_EDIT_SETUP(&area), 0);
    EXPECT_EQ(area.source, MPR_MSTREAM_MEDIA_CAPTURE);
}
