// The workstation's logon and logoff against a real access-manager server
// (keld with the access bit on a loopback port chosen at run time); this
// test process is the workstation, its logon dialog answered by the test.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/acmeng.h"
#include "app/acmlink.h"
#include "app/appl.h"
#include "app/clm.h"
#include "app/clmauto.h"
#include "app/clmsess.h"
#include "app/imc.h"
#include "ui/app/logondlg.h"
#include "app/remdata.h"
#include "ui/app/smwindow.h"
#include "app/sysmess.h"
#include "comm/client.h"
#include "comm/linkctl.h"
#include "comm/pipe.h"
#include "comm/tcp.h"
#include "controls/textfield.h"
#include "core/async.h"
#include "core/byteorder.h"
#include "core/core.h"
#include "core/smpte.h"
#include "core/strings.h"
#include "core/types.h"
#include "db/cursops.h"
#include "db/cursor.h"
#include "gui/dialog.h"
#include "gui/element.h"
#include "gui/elemvalue.h"
#include "gui/menu.h"
#include "gui/view.h"
#include "gui/wind.h"
#include "app/keld_child.h"
#include "platform/display.h"
#include "platform/ticks.h"
#include "support/appgui.h"
#include "support/support.h"

namespace {

std::string gPassword;
std::string gUser;
std::vector<int32_t> gNotes;

int32_t logonDialog(KELDACM_CLIENT_INFO *info)
{
    if (gUser.empty()) return 0;   // cancelled
    uint8_t n[256], p[256];
    STR_C2P(gUser.c_str(), n);
    STR_C2P(gPassword.c_str(), p);
    return KELDACM_CLIENT_VERIFY(info, n, p, gUser == "Guest") != 0;
}

void note(int32_t code, uintptr_t) { gNotes.push_back(code); }

struct Logon : ::testing::Test {
    void SetUp() override
    {
        dir = TEST_TEMP_DIR("logon");
        port = KELD_TEST_FREE_PORT();
        KELD_TEST_WRITE_SETUP(dir + "/server", port);
        server = KELD_TEST_START_SERVER(dir + "/server", dir + "/server.err", {"--mask", serverMask()}, port);
        ASSERT_GT(server, 0) << "the server does not listen";
        ASSERT_EQ(TEST_APP_GUI_UP(), 1);
        _KELD_APPL_RESET();
        mkdir((dir + "/station").c_str(), 0755);
        settings = dir + "/station";
        gSHELL_OPTIONS.settingsDir = settings.c_str();
        STDSetAppParams();
        gKELD_APPL_FLAGS = KELD_MOD_CLIENT_UI;
        gKELD_APPL_CLM.logonDialog = logonDialog;
        gPassword = KELD_TEST_ADMIN_PASSWORD(dir + "/server");
        gUser = "Administrator";
        gNotes.clear();
        ASSERT_TRUE(CLS_INIT());
    }
    void TearDown() override
    {
        _KELDCLM_AUTO_RESET();
        _KELDCLM_RESET();
        _KELDACM_LINK_RESET();
        _KELDACM_IMC_RESET();
        KELD_TEST_STOP(server);
        _KELD_APPL_RESET();
        gSHELL_OPTIONS = {};
        TEST_APP_GUI_DOWN();
    }
    // The server's modules: the access manager.
    virtual const char *serverMask() const { return "16"; }
    bool pump(const std::function<bool()> &done, double seconds) { return KELD_TEST_PUMP_STATION(done, seconds); }
    // Registers with the server; the accepted registration logs on 1 s later.
    bool loggedOnByRegistration()
    {
        KELDCLM_LOGON_NOTIFICATION_ADD(note, 0);
        KELD_TEST_REGISTER_STATION(dir + "/station", port);
        const bool done = pump([] { return !gNotes.empty(); }, 30) && gFCL;
        if (!done)
            ADD_FAILURE() << "application id " << KELDACM_APPL_CONTEXT_GET()->applId << ", logon scheduled "
                          << int(gKELDDIDLOGON) << ", notes " << gNotes.size() << "\n"
                          << TEST_FILED_MESSAGES();
        return done;
    }
    std::string dir, settings;
    uint16_t port = 0;
    pid_t server = -1;
};

// One row written into the server's access base over the access-manager
// connection (raw fields, as the station's logged-on user); its record id,
// 0 when refused.
uint32_t insertRow(uint32_t table, const std::vector<std::pair<uint32_t, std::vector<uint8_t>>> &fields,
                   uint32_t base = KELDACM_BASE_ID)
{
    NTM_CURS *c = NTM_CURS_NEW(base, table, NTM_CURS_F_RAW | NTM_CURS_F_NO_AUTO_QUERY, gKELDACM_CLIENT,
                               nullptr, 0);
    if (!c) return 0;
    uint32_t id = 0;
    if (NTM_CURS_SELECTION_CREATE(c, 1, 1)) {
        for (const auto &[field, bytes] : fields)
            NTM_CURS_FIELD_SET_EXTENDED(c, 1, field, 0, bytes.data(), uint32_t(bytes.size()), NTM_CURS_SET_QUIET);
        if (NTM_CURS_SELECTION_INSERT(c, 1) == 1) id = NTM_CURS_RECORD_GET_ID(c, 1, 0);
    }
    NTM_CURS_DISPOSE(&c);
    return id;
}

template <class T> std::vector<uint8_t> bytesOf(const T &v)
{
    const auto *p = reinterpret_cast<const uint8_t *>(&v);
    return {p, p + sizeof v};
}

std::vector<uint8_t> logonPstr(const std::string &s)
{
    std::vector<uint8_t> b{uint8_t(s.size())};
    b.insert(b.end(), s.begin(), s.end());
    return b;
}

// A group of the server: its option word 1, log-off minutes, the option
// word at 120 and rights word 0.
uint32_t addGroup(const std::string &name, uint32_t option1, uint32_t logoff, uint32_t option120, uint32_t rights0)
{
    KELDACM_SETTINGS settings{};
    settings.uiMasks[0] = option1;
    settings.logoffMinutes = logoff;
    settings.options[0] = option120;
    std::vector<uint8_t> rights(KELDACM_GROUP_RIGHTS_SIZE, 0);
    memcpy(rights.data(), &rights0, sizeof rights0);
    return insertRow(CP_FOURCC("GRUP"),
                     {{CP_FOURCC("NAME"), logonPstr(name)}, {CP_FOURCC("DATA"), bytesOf(settings)}, {CP_FOURCC("PRFS"), rights}});
}

uint32_t addMember(uint32_t user, uint32_t group)
{
    return insertRow(CP_FOURCC("USGR"), {{CP_FOURCC("USER"), bytesOf(user)}, {CP_FOURCC("GRUP"), bytesOf(group)}});
}

}  // namespace

TEST_F(Logon, RegistrationLogsOnAndLogoffUndoesIt)
{
    mkdir((settings + "/Client").c_str(), 0755);
    ASSERT_TRUE(loggedOnByRegistration()) << "no logon after the registration";
    EXPECT_EQ(gNotes, std::vector<int32_t>{KELDCLM_NOTE_LOGGED_ON});
    KELDACM_CLIENT_INFO *info = KELDCLM_GET_CURRENT_INFO();
    ASSERT_NE(info, nullptr);
    EXPECT_NE(info->clientId, 0u);
    EXPECT_EQ(info->userId, KELDACM_USER_ADMIN);
    EXPECT_EQ(info->conn[KELDACM_CONN_ACCESS], gKELDACM_CLIENT->handle);
    EXPECT_EQ(gKELD_CLM_IMC_MODULE, 1);
    ASSERT_TRUE(CP_WIND_EXISTS(gFCL->smWindow));
    // A cursor on a table of the server, to go with the logoff.
    NTM_CURS *cursor = NTM_CURS_NEW(KELDACM_BASE_ID, CP_FOURCC("USER"), NTM_CURS_F_NO_AUTO_QUERY, gKELDACM_CLIENT,
                                    nullptr, 0);
    ASSERT_NE(cursor, nullptr) << "the server did not mount the cursor";
    // A second logon while logged on says so.
    EXPECT_EQ(KELDCLM_LOGON(0), KELDCLM_NOTE_BUSY);

    // A system message for this client travels through the server's
    // 'masm' and back as event 3336: type 5 waits for OK.
    ASSERT_TRUE(KELDACM_IMC_SYSTEM_MESSAGE(43, KELD_MOD_CLIENT_UI, info->clientId, TEST_PSTR("detail")));
    ASSERT_TRUE(pump([] { return gFCL->smw.historyCount == 1; }, 20)) << "the message did not come back";
    EXPECT_EQ(gFCL->smw.history[0].type, 5u);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(gFCL->smw.history[0].detail + 1), 6), "detail");
    EXPECT_EQ(gFCL->smw.waiting, 1);
    CP_WIND_HIT_ELEMENT(gFCL->smWindow, KELDCLM_SMW_E_OK);
    EXPECT_EQ(gFCL->smw.waiting, 0);

    // Timing settings count only from the access-manager server's pipe.
    const uint16_t before = SMPTE_GET_FORMAT();
    const uint16_t other = before == 1 ? 2 : 1;
    uint8_t packet[CLS_PAD_APP_CONFIG_DATA] = {};
    CORE_PUT_BE32(packet, 1);
    CORE_PUT_BE32(packet + 4, other);
    KELD_APPL_APP_HOOK(CLS_APP_HOOK_APP_CONFIG, 0, gKELDACM_CLIENT->pipe->handle + 1, 0, 0, packet);
    EXPECT_EQ(SMPTE_GET_FORMAT(), before);
    KELD_APPL_APP_HOOK(CLS_APP_HOOK_APP_CONFIG, 0, gKELDACM_CLIENT->pipe->handle, 0, 0, packet);
    EXPECT_EQ(SMPTE_GET_FORMAT(), other);
    SMPTE_SET_FORMAT(before);

    // Preferences: size 0 of a missing blob is null, then 16 zero bytes.
    EXPECT_EQ(KELDCLM_READ_PREFERENCE(info, 0x54455354, 0), nullptr);
    uint8_t *blob = KELDCLM_READ_PREFERENCE(info, 0x54455354, 16);
    ASSERT_NE(blob, nullptr);
    EXPECT_EQ(std::vector<uint8_t>(blob, blob + 16), std::vector<uint8_t>(16, 0));
    KELDCLM_SAVE_PREFERENCE(info, 0x54455354, 4, "abcd");
    info->prefs[0] = 0x5A;

    // Client menu item 1 through the application hook logs off.
    uint32_t value = 0;
    KELD_APPL_APP_HOOK(5, 0, 0, KELDCLM_MENU_CLIENT, 1, &value);
    EXPECT_EQ(gFCL, nullptr);
    EXPECT_FALSE(_NTM_CURS_EXISTS(cursor)) << "the logoff disposes the cursors of the connection";
    EXPECT_TRUE(KELD_TEST_EXISTS(settings + "/Client/Pref Administrator.mac"));
    EXPECT_TRUE(KELD_TEST_EXISTS(settings + "/KELD Client"));

    // The next logon finds the blob and the client preferences again.
    gNotes.clear();
    KELDCLM_LOGON_NOTIFICATION_ADD(note, 0);
    ASSERT_EQ(KELDCLM_LOGON(0), KELDCLM_NOTE_LOGGED_ON);
    info = KELDCLM_GET_CURRENT_INFO();
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->prefs[0], 0x5A);
    blob = KELDCLM_READ_PREFERENCE(info, 0x54455354, 0);
    ASSERT_NE(blob, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(blob), 4), "abcd");
    KELDCLM_LOGOFF();
}

namespace {

// The lines of the files under a folder that hold the text, in file order.
std::vector<std::string> linesHolding(const std::string &folder, const std::string &text)
{
    std::vector<std::string> out;
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(folder, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        if (!it->is_regular_file() || it->path().extension() != ".txt") continue;
        const auto b = TEST_READ_FILE(it->path().string());
        std::string line;
        for (char c : std::string(b.begin(), b.end())) {
            if (c != '\n' && c != '\r') {
                line += c;
                continue;
            }
            if (line.find(text) != std::string::npos) out.push_back(line);
            line.clear();
        }
    }
    return out;
}

std::string historyText(const KELDACM_SYS_MESS &m) { return std::string(reinterpret_cast<const char *>(m.text + 1), m.text[0]); }

}  // namespace

// The server goes away and comes back: the station says so in its
// system-message window and is logged on again as it was, its session
// proved again; a server that does not know the user any more (another
// access base) has the station log off and ask again, saying why.
TEST_F(Logon, AServerRestartKeepsTheSessionOrAsksAgainSayingWhy)
{
    ASSERT_TRUE(loggedOnByRegistration());
    KELDCLM_SESSION *const session = gFCL;
    uint32_t ahead = 0;
    const auto restart = [&](const std::string &folder) {
        ASSERT_NE(KELD_TEST_STOP(server), -1);
        ASSERT_TRUE(pump([] { return KELDACM_APPL_CONTEXT_GET()->applId == 0; }, 20)) << "the loss went unnoticed";
        if (folder != dir + "/server") KELD_TEST_WRITE_SETUP(folder, port);
        server = KELD_TEST_START(folder, dir + "/server.err", {"--mask", serverMask()});
        // Once it listens, the station's reconnect is due on the test's clock.
        ASSERT_TRUE(TEST_WAIT_UNTIL([&] { return KELD_TEST_LISTENS(server, port); }, 30));
        KELD_TEST_CLOCK_AHEAD(ahead += CLS_RECONNECT_SECONDS);
    };
    restart(dir + "/server");
    // The loss is a row with its text, waiting for OK, in a window shown for it.
    ASSERT_EQ(gFCL, session);
    ASSERT_GE(gFCL->smw.historyCount, 1u);
    EXPECT_EQ(historyText(gFCL->smw.history[0]), "The connection to the access-manager server is lost");
    EXPECT_EQ(gFCL->smw.waiting, 1);
    EXPECT_TRUE(CP_VIEW_IS_VISIBLE(gFCL->smWindow->view));
    CP_WIND_HIT_ELEMENT(gFCL->smWindow, KELDCLM_SMW_E_OK);
    EXPECT_EQ(gFCL->smw.waiting, 0);
    EXPECT_FALSE(CP_VIEW_IS_VISIBLE(gFCL->smWindow->view)) << "OK puts the window away";

    ASSERT_TRUE(pump([] { return KELDACM_APPL_CONTEXT_GET()->applId && gFCL && gFCL->info.clientId; }, 40))
        << TEST_FILED_MESSAGES();
    // A while later still the same session, and the server kept the client.
    pump([] { return false; }, 2);
    ASSERT_EQ(gFCL, session);
    EXPECT_NE(gFCL->info.clientId, 0u);
    const auto registered = linesHolding(dir + "/server", "Client registered");
    ASSERT_FALSE(registered.empty());
    EXPECT_NE(registered.back().find("client " + std::to_string(gFCL->info.clientId) + ","), std::string::npos);
    EXPECT_TRUE(linesHolding(dir + "/server", "Client unregistered").empty());

    // Another server at the address: the kept proof fails there, the
    // station logs off and its dialog asks with the reason.
    int16_t asked = -1;
    static int16_t *sAsked;
    sAsked = &asked;
    gKELD_APPL_CLM.logonDialog = [](KELDACM_CLIENT_INFO *) -> int32_t {
        *sAsked = _KELDGUI_LOGON_REASON;
        _KELDGUI_LOGON_REASON = 0;
        return 0;   // cancelled
    };
    restart(dir + "/other");
    ASSERT_TRUE(pump([&] { return asked != -1; }, 40)) << TEST_FILED_MESSAGES();
    EXPECT_EQ(asked, KELDGUI_STR_RELOGON);
    EXPECT_EQ(gFCL, nullptr);
}

TEST_F(Logon, GroupsDecideOptionsLogOffAndRights)
{
    // The Administrator makes a user in groups A (10 min, 0x8) and B
    // (30 min, 0x1, modify), one in no group, a membership of a group that
    // is gone, and puts the guest in B; the logon reads them back from the
    // server.
    ASSERT_TRUE(loggedOnByRegistration());
    const uint32_t a = addGroup("A", 0x8, 10, 0x10, 0), b = addGroup("B", 0x1, 30, 0, 0x4);
    ASSERT_NE(a, 0u) << TEST_FILED_MESSAGES();
    ASSERT_NE(b, 0u);
    const uint32_t editor = insertRow(CP_FOURCC("USER"), {{CP_FOURCC("NAME"), logonPstr("Editor")},
                                                          {CP_FOURCC("PASS"), logonPstr("cutting-room")}});
    const uint32_t loner = insertRow(CP_FOURCC("USER"), {{CP_FOURCC("NAME"), logonPstr("Loner")},
                                                         {CP_FOURCC("PASS"), logonPstr("on-my-own")}});
    ASSERT_NE(editor, 0u);
    ASSERT_NE(loner, 0u);
    ASSERT_NE(addMember(editor, a), 0u);
    ASSERT_NE(addMember(editor, b), 0u);
    ASSERT_NE(addMember(editor, 999), 0u);
    ASSERT_NE(addMember(KELDACM_USER_GUEST, b), 0u);
    KELDCLM_LOGOFF();

    gUser = "Editor";
    gPassword = "cutting-room";
    ASSERT_EQ(KELDCLM_LOGON(0), KELDCLM_NOTE_LOGGED_ON) << TEST_FILED_MESSAGES();
    const KELDACM_APPL_CONTEXT *ctx = KELDACM_APPL_CONTEXT_GET();
    EXPECT_EQ(gFCL->info.userId, editor);
    EXPECT_EQ(ctx->settings.uiMasks[0], 0x9u);
    EXPECT_EQ(KELDCLM_LOGOFF_MINUTES(), 30u);
    EXPECT_EQ(gFCL->info.groupCount, 3u) << "every membership counts, the gone group adds nothing";
    EXPECT_EQ(gFCL->info.rights[53], 0x10u);   // the option word at 120
    EXPECT_EQ(gFCL->info.rights[0] & KELDCLM_RIGHTS_GROUP_BITS, 0x4u) << "modify from B only";
    KELDCLM_LOGOFF();

    // No groups: every thing hidden, no options.
    gUser = "Loner";
    gPassword = "on-my-own";
    ASSERT_EQ(KELDCLM_LOGON(0), KELDCLM_NOTE_LOGGED_ON);
    EXPECT_EQ(gFCL->info.groupCount, 0u);
    EXPECT_EQ(KELDCLM_GET_THING_ACCESS(1, 1), 0xFFFFFFFFu);
    EXPECT_EQ(ctx->settings.uiMasks[0], 0u);
    EXPECT_EQ(KELDCLM_LOGOFF_MINUTES(), 0u);
    EXPECT_EQ(gFCL->info.rights[0] & KELDCLM_RIGHTS_GROUP_BITS, 0u);
    KELDCLM_LOGOFF();

    // The guest keeps browse only, even where a group grants more.
    gUser = "Guest";
    ASSERT_EQ(KELDCLM_LOGON(0), KELDCLM_NOTE_LOGGED_ON);
    EXPECT_EQ(gFCL->info.userId, KELDACM_USER_GUEST);
    EXPECT_EQ(gFCL->info.rights[0], KELDACM_GUEST_RIGHTS);
    EXPECT_EQ(gFCL->info.rights[2], KELDACM_GUEST_RIGHTS);
    EXPECT_EQ(KELDCLM_GET_THING_ACCESS(1, 1), 0u) << "a group and nothing hidden: visible";
    KELDCLM_LOGOFF();

    // A cancelled dialog ends the attempt with 3 and nobody logged on.
    gUser.clear();
    gNotes.clear();
    KELDCLM_LOGON_NOTIFICATION_ADD(note, 0);
    EXPECT_EQ(KELDCLM_LOGON(0), KELDCLM_NOTE_CANCELLED);
    EXPECT_EQ(gNotes, std::vector<int32_t>{KELDCLM_NOTE_CANCELLED});
    EXPECT_EQ(gFCL, nullptr);
    EXPECT_EQ(gKELD_CLM_LOGON_IN_PROGRESS, 0);
}

// The server killed outright and started again: the station is logged on
// again with its user's own settings. The server's answer alone says
// "never" (0xFFFFFFFF), which once made a deadline in the past; a user
// without a log-off stays for 5 idle minutes, and one whose group logs off
// after a minute goes after that minute, not before. Idle runs on the
// simulated clock, the station's whole idle at every step (the application's
// idle runs in the event cycle too, so the reconnection's own time counts).
TEST_F(Logon, AServerKilledAndStartedAgainKeepsTheUsersLogOffTime)
{
    ASSERT_TRUE(loggedOnByRegistration());
    const uint32_t quick = addGroup("Quick", 0, 1, 0, 0);
    const uint32_t brief = insertRow(CP_FOURCC("USER"), {{CP_FOURCC("NAME"), logonPstr("Brief")},
                                                         {CP_FOURCC("PASS"), logonPstr("one-minute")}});
    ASSERT_NE(quick, 0u) << TEST_FILED_MESSAGES();
    ASSERT_NE(brief, 0u);
    ASSERT_NE(addMember(brief, quick), 0u);
    gKELD_APPL_INITIALIZED = 1;   // the application's idle runs the log-off
    uint32_t ahead = 0;
    const auto killAndStart = [&] {
        ASSERT_EQ(kill(server, SIGKILL), 0);
        waitpid(server, nullptr, 0);
        ASSERT_TRUE(pump([] { return KELDACM_APPL_CONTEXT_GET()->applId == 0; }, 20)) << "the loss went unnoticed";
        server = KELD_TEST_START(dir + "/server", dir + "/server.err", {"--mask", serverMask()});
        ASSERT_TRUE(TEST_WAIT_UNTIL([&] { return KELD_TEST_LISTENS(server, port); }, 30));
        KELD_TEST_CLOCK_AHEAD(ahead += CLS_RECONNECT_SECONDS);   // the reconnect is due
        ASSERT_TRUE(pump([] { return KELDACM_APPL_CONTEXT_GET()->applId && gFCL && gFCL->info.clientId; }, 40))
            << TEST_FILED_MESSAGES();
    };
    // Idle seconds in 5-second steps, the station's idle at each; whether
    // the session is still the same at the end.
    const auto idle = [&](int seconds) {
        KELDCLM_SESSION *const s = gFCL;
        for (int t = 0; t < seconds && gFCL == s; t += 5) {
            PLAT_CLOCK_ADVANCE(5);
            pump([] { return false; }, 0.02);
            KELD_APPL_IDLE();
        }
        return gFCL && gFCL == s;
    };

    killAndStart();
    EXPECT_EQ(KELDCLM_LOGOFF_MINUTES(), 0u) << "the Administrator's groups give no log-off";
    EXPECT_TRUE(idle(5 * 60)) << "logged off while idle after the connection came back";

    KELDCLM_LOGOFF();
    gUser = "Brief";
    gPassword = "one-minute";
    ASSERT_EQ(KELDCLM_LOGON(0), KELDCLM_NOTE_LOGGED_ON) << TEST_FILED_MESSAGES();
    killAndStart();
    EXPECT_EQ(KELDCLM_LOGOFF_MINUTES(), 1u) << "the group's minute again after the connection came back";
    ap.mouse.h = int16_t(ap.mouse.h + 1);   // the person is back: the minute starts now
    KELD_APPL_IDLE();
    const std::string title = "keld station - Brief - 127.0.0.1:" + std::to_string(port);
    EXPECT_EQ(std::string(PLAT_DISPLAY_TITLE()).substr(0, title.size()), title) << "the desktop window names it";
    EXPECT_TRUE(idle(50)) << "logged off before the minute\n" << TEST_FILED_MESSAGES();
    EXPECT_FALSE(idle(20)) << "still logged on after a minute of idle";
    EXPECT_EQ(gFCL, nullptr);
    EXPECT_EQ(std::string(PLAT_DISPLAY_TITLE()), "keld station - 127.0.0.1:" + std::to_string(port) + " (TCP/IP)")
        << "nobody logged on";
}

namespace {

// The person at the logon dialog: one step on each pass of its loop.
std::vector<std::function<void(CPWIND *)>> gSteps;
size_t gStep;
bool gPlaying;
size_t gIdleAfterSteps;
void playUser(uint32_t)
{
    // A step's own waits (the shake, the server's answer) pass here too.
    CPWIND *d = CP_WIND_GET_TOP_DIALOG();
    if (gPlaying || !d || d->ditlID != KELDGUI_LOGON_DIALOG) return;
    if (gStep >= gSteps.size()) {
        // Still open long after the last step: end it rather than hang.
        if (++gIdleAfterSteps == 1000) {
            ADD_FAILURE() << "the logon dialog stays open";
            CP_DLG_DONE(d, 0);
        }
        return;
    }
    gIdleAfterSteps = 0;
    gPlaying = true;
    gSteps[gStep++](d);
    gPlaying = false;
}

N_TN *fieldOf(CPWIND *d, uint16_t item) { return N_TN_OF(CP_ELEMENT_FIND_BY_INDEX(d->elements, item)); }

std::string textOf(CPWIND *d, uint16_t item)
{
    uint8_t t[256];
    N_TN_GETTEXT(fieldOf(d, item), t);
    return std::string(reinterpret_cast<const char *>(t + 1), t[0]);
}

// The line under the fields that says why the dialog asks.
std::string reasonOf(CPWIND *d)
{
    uint8_t t[256] = {0};
    CP_ELEMENT_GET_PROPERTY(d, KELDGUI_LOGON_REASON, CP_ELEMENT_P_TITLE, t);
    return std::string(reinterpret_cast<const char *>(t + 1), t[0]);
}

void type(CPWIND *d, uint16_t item, const std::string &logonText)
{
    uint8_t t[256];
    STR_C2P(logonText.c_str(), t);
    N_TN_SETTEXT(fieldOf(d, item), t);
}

}  // namespace

TEST_F(Logon, TheDialogAsksUntilTheServerVerifiesAndRemembersTheUser)
{
    gKELD_APPL_CLM.logonDialog = KELDGUI_ACM_LOGON_DLG;
    const uint32_t hook = CP_CORE_HOOK_REGISTER(playUser, 0, 1 | 2 | 0x10, nullptr);
    ASSERT_NE(hook, 0u);
    const std::string password = gPassword;
    std::string shownUser = "?", firstReason = "?", refusal, refusedPassword = "?";
    bool stayedOpen = false, passwordDisabled = false;
    gStep = 0;
    gSteps = {
        [&](CPWIND *d) {
            shownUser = textOf(d, KELDGUI_LOGON_USER);
            firstReason = reasonOf(d);
            CP_WIND_HIT_ELEMENT(d, KELDGUI_LOGON_OK);   // no name: refused, never verified
        },
        [&](CPWIND *d) {
            type(d, KELDGUI_LOGON_USER, "Administrator");
            type(d, KELDGUI_LOGON_PASSWORD, "not-the-password");
            CP_WIND_HIT_ELEMENT(d, KELDGUI_LOGON_OK);   // refused by the server
        },
        [&](CPWIND *d) {
            stayedOpen = textOf(d, KELDGUI_LOGON_USER) == "Administrator";
            refusal = reasonOf(d);
            const uint8_t *typed = fieldOf(d, KELDGUI_LOGON_PASSWORD)->password;
            refusedPassword.assign(reinterpret_cast<const char *>(typed + 1), typed[0]);
            // The guest needs no password.
            CP_WIND_HIT_ELEMENT(d, KELDGUI_LOGON_GUEST);
            passwordDisabled = CP_ELEMENT_GETSTATE(d, KELDGUI_LOGON_PASSWORD) == 0;
            CP_WIND_HIT_ELEMENT(d, KELDGUI_LOGON_GUEST);
            type(d, KELDGUI_LOGON_PASSWORD, password);
            CP_WIND_HIT_ELEMENT(d, KELDGUI_LOGON_OK);
        },
    };
    ASSERT_TRUE(loggedOnByRegistration());
    EXPECT_EQ(gNotes, std::vector<int32_t>{KELDCLM_NOTE_LOGGED_ON});
    EXPECT_EQ(gStep, 3u);
    EXPECT_EQ(shownUser, "");
    EXPECT_TRUE(stayedOpen) << "a refused logon keeps the user name";
    EXPECT_EQ(firstReason, "");
    EXPECT_EQ(refusal, "The server refused this user name and password.");
    EXPECT_EQ(refusedPassword, "") << "the refused password is cleared for the next try";
    EXPECT_TRUE(passwordDisabled);
    EXPECT_EQ(gFCL->info.userId, KELDACM_USER_ADMIN);
    EXPECT_EQ(TEST_FILED_MESSAGES().find(password), std::string::npos) << "the password is never logged";
    KELDCLM_LOGOFF();

    // The next logon starts from the user who logged on last; cancelled,
    // nobody is logged on.
    gStep = 0;
    gSteps = {[&](CPWIND *d) {
        shownUser = textOf(d, KELDGUI_LOGON_USER);
        CP_WIND_HIT_ELEMENT(d, KELDGUI_LOGON_CANCEL);
    }};
    EXPECT_EQ(KELDCLM_LOGON(0), KELDCLM_NOTE_CANCELLED);
    EXPECT_EQ(shownUser, "Administrator");
    EXPECT_EQ(gFCL, nullptr);

    // Headless nobody can answer: cancelled at once, never asked.
    const PLAT_DISPLAY *harness = gPLAT_DISPLAY;
    PLAT_DISPLAY_USE(&gPLAT_HEADLESS);
    gStep = 0;
    gSteps = {[](CPWIND *) { ADD_FAILURE() << "asked headless"; }};
    EXPECT_EQ(KELDCLM_LOGON(0), KELDCLM_NOTE_CANCELLED);
    PLAT_DISPLAY_USE(harness);
    CP_CORE_HOOK_UNREGISTER(hook);
    gSteps.clear();
}

namespace {

// A server with the resource manager as well.
struct LogonWithResources : Logon {
    const char *serverMask() const override { return "48"; }
};

struct Need {
    std::string group, action;
    uint32_t code, kind;
};
std::vector<Need> gNeeds;
KELD_HIFD_NEED_HOOK gNeedHook;
std::vector<uint32_t> gFired;
int gRemoved;

std::string logonText(const uint8_t *p) { return std::string(reinterpret_cast<const char *>(p + 1), p[0]); }

}  // namespace

TEST_F(LogonWithResources, GlobalTriggersBecomeControlSurfaceActions)
{
    gNeeds.clear();
    gFired.clear();
    gRemoved = 0;
    gKELD_APPL_ROUTERS.hifdAddNeeds = [](const uint8_t *group, const uint8_t *action, uint32_t code, uint32_t kind,
                                          KELD_HIFD_NEED_HOOK hook, uintptr_t) {
        gNeeds.push_back({logonText(group), logonText(action), code, kind});
        gNeedHook = hook;
        return int32_t(1);
    };
    gKELD_APPL_ROUTERS.hifdRemoveNeeds = [](KELD_HIFD_NEED_HOOK hook, uintptr_t) {
        gRemoved += hook == gNeedHook;
        return int32_t(1);
    };
    gKELD_APPL_HARDWARE.hamTrigger = [](uint32_t code) { gFired.push_back(code); };
    ASSERT_TRUE(loggedOnByRegistration());
    const uint32_t roll = insertRow(CP_FOURCC("TRIG"), {{CP_FOURCC("NAME"), logonPstr("Roll")}}, KELDREM_BASE_ID);
    const uint32_t cue = insertRow(CP_FOURCC("TRIG"), {{CP_FOURCC("NAME"), logonPstr("Cue")}}, KELDREM_BASE_ID);
    ASSERT_NE(roll, 0u) << TEST_FILED_MESSAGES();
    ASSERT_NE(cue, 0u);
    KELDCLM_LOGOFF();
    gNeeds.clear();
    gRemoved = 0;

    ASSERT_EQ(KELDCLM_LOGON(0), KELDCLM_NOTE_LOGGED_ON);
    ASSERT_EQ(gNeeds.size(), 2u);
    for (const Need &n : gNeeds) {
        EXPECT_EQ(n.group, "Global Triggers");
        EXPECT_EQ(n.kind, 1u);
        EXPECT_EQ(n.code, (n.action == "Roll" ? roll : cue) & 0xFFFF) << n.action;
    }
    // A press fires the trigger; letting go (0) does nothing.
    ASSERT_NE(gNeedHook, nullptr);
    gNeedHook(nullptr, nullptr, gNeeds[0].code, 0, 0.0);
    EXPECT_TRUE(gFired.empty());
    gNeedHook(nullptr, nullptr, gNeeds[0].code, 0, 1.0);
    EXPECT_EQ(gFired, std::vector<uint32_t>{gNeeds[0].code});
    KELDCLM_LOGOFF();
    EXPECT_EQ(gRemoved, 1) << "the logoff takes the actions away";
}

// The logon without a window, as `--logon USER --password-file FILE` makes
// it: a wrong password is refused once a try, said on standard error and in
// the log without the password, and tried again only when the retry's
// seconds have passed.
TEST_F(Logon, WithoutAWindowAWrongPasswordIsSaidOnceATryAndTriedAtTheRetrysPace)
{
    std::string wrong = "not-the-password";
    KELDCLM_AUTO_LOGON_SET("Administrator", wrong);
    EXPECT_TRUE(wrong.empty()) << "the caller's copy is kept";
    ASSERT_TRUE(KELDCLM_AUTO_LOGON_ON());
    static int sTries;
    sTries = 0;
    gKELD_APPL_CLM.logonDialog = [](KELDACM_CLIENT_INFO *info) -> int32_t {
        sTries++;
        return KELDCLM_AUTO_LOGON_DIALOG(info);
    };
    testing::internal::CaptureStderr();
    KELD_TEST_REGISTER_STATION(settings, port);
    const bool refused = pump([] { return sTries == 1; }, 30);
    // Short of the retry's seconds nothing is tried; past them, once more.
    PLAT_CLOCK_ADVANCE(KELDACM_RETRY_SECONDS - 2);
    pump([] { return sTries > 1; }, 0.5);
    const int early = sTries;
    PLAT_CLOCK_ADVANCE(2);
    const bool again = pump([] { return sTries == 2; }, 30);
    _KELDCLM_AUTO_RESET();   // no third try
    TEST_FILED_MESSAGES();    // the log's lines of the queued messages, on standard error too
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(refused);
    EXPECT_EQ(early, 1);
    EXPECT_TRUE(again);
    EXPECT_EQ(gFCL, nullptr);
    const auto count = [&](const std::string &what) {
        size_t n = 0;
        for (size_t at = err.find(what); at != std::string::npos; at = err.find(what, at + 1)) n++;
        return n;
    };
    EXPECT_EQ(count("keld: the server refused the logon of \"Administrator\"; trying again in 5 s\n"), 2u) << err;
    EXPECT_EQ(count("The server refused the logon [-1] Administrator"), 2u) << err;
    EXPECT_EQ(err.find("not-the-password"), std::string::npos);
}
