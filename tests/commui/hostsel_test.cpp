// The host-selection dialog and its address pane, scripted on the headless
// screen: kinds, the address book, the TCP/IP fields with a name found in
// the name cache, and what reaches the caller.
#include "commui/hostsel.h"

#include <cstring>
#include <filesystem>

#include "commui/conndlg.h"
#include "comm/dnr.h"
#include "comm/modem.h"
#include "comm/pipe.h"
#include "comm/serial.h"
#include "commui/srvprefs.h"
#include "controls/gui_world.h"
#include "controls/fieldvalue.h"
#include "controls/popup.h"
#include "controls/rowview.h"
#include "controls/textfield.h"
#include "core/byteorder.h"
#include "core/input.h"
#include "gui/elemvalue.h"
#include "gui/focus.h"
#include "gui/menu.h"
#include "gui/pane.h"
#include "platform/headless.h"

namespace {
struct HostSelection : GuiWorld {
    void SetUp() override
    {
        // The layers end while the core that holds their hooks still
        // exists: after the core is made anew, an old hook number would
        // name one of this test's hooks.
        _C_KILL(0);
        _CLS_KILL(0);
        GuiWorld::SetUp();
        dir = TEST_TEMP_DIR("comm-hostsel");
        gSHELL_OPTIONS.settingsDir = dir.c_str();
    }
    void TearDown() override
    {
        _Mac_Carbon_KeyModifiers(0);
        GuiWorld::TearDown();
        _CLS_KILL(0);
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    static CLS_ADR tcp(const char *host, int16_t port)
    {
        CLS_ADR a;
        CLS_ADR_INIT(&a);
        a.kind = CLS_ADR_KIND_TCPIP;
        STR_C2P(host, a.host);
        a.port = port;
        return a;
    }
    // The open dialog's address pane record and its inner pane's window.
    static CLS_GUI_ADDRESS_PANE *pane()
    {
        CPELEMENT *host = element(dialog(), 4);   // the container keeps itself as its host's hook data
        CPPANE *outer = host ? static_cast<CPPANE *>(host->hookData) : nullptr;
        return outer && outer->count ? static_cast<CLS_GUI_ADDRESS_PANE *>(outer->panes[0].userData) : nullptr;
    }
    static CPWIND *inner() { return pane() ? CP_PANE_GET_SELECTED_WIND(pane()->inner) : nullptr; }
    static std::string text(CPWIND *w, uint16_t index)
    {
        uint8_t t[256] = {};
        if (N_TN *f = N_TN_OF(element(w, index))) N_TN_GETTEXT(f, t);
        return pstr(t);
    }
    // Puts text into a field of the shown inner pane as if typed, and tabs on.
    static void enter(uint16_t index, const char *typed)
    {
        CPWIND *w = inner();
        ASSERT_NE(w, nullptr);
        CP_WIND_SETFOCUS(w, index);
        N_TN *f = N_TN_OF(element(w, index));
        ASSERT_NE(f, nullptr);
        N_TN_SETTEXT(f, TEST_PSTR(typed));
        f->state |= N_TN_S_CHANGED;   // what the typing would have marked
        PLAT_HL_KEY(9, 0, 0);
    }
    static uint32_t mainHook(int16_t msg, int16_t a, uintptr_t b)
    {
        CLS_GUI_ADDRESS_PANE *p = pane();
        return _CLS_GUI_ADDRESS_PANE_MAIN_HOOK(p->window, msg, a, 0, nullptr, b, p);
    }
    std::vector<uint8_t> book() { return TEST_READ_FILE(dir + "/Address Book"); }
    std::string dir;
};
}  // namespace

TEST_F(HostSelection, AppleTalkOpensAsTcpCancelKeepsTheCallersRecord)
{
    CLS_ADR at;
    CLS_ADR_INIT(&at);
    at.kind = CLS_ADR_KIND_APPLETALK;
    STR_C2P("Printer", at.atName);
    STR_C2P("LaserWriter", at.atType);
    const CLS_ADR before = at;
    static uint32_t shownPane;
    static int appleTalkEnabled;
    shownPane = 0;
    appleTalkEnabled = -1;
    play({[] {},
          [] {
              if (CLS_GUI_ADDRESS_PANE *p = pane()) {
                  shownPane = CP_PANE_GET_SELECTED(p->inner);
                  appleTalkEnabled = CP_MENU_GET_ITEM_ENABLE(N_PU_GET_MENU(p->kind), 4);
              }
              CP_WIND_HIT_ELEMENT(dialog(), 2);
          }});
    EXPECT_EQ(CLS_SELECT_HOST(&at, TEST_PSTR("Select VTR Connection")), 0);
    EXPECT_EQ(shownPane, 2u) << "the TCP/IP pane";
    EXPECT_EQ(appleTalkEnabled, 0);
    EXPECT_EQ(std::memcmp(&at, &before, sizeof at), 0) << "cancel changes nothing";
    const std::vector<uint8_t> empty = book();
    ASSERT_EQ(empty.size(), 12u) << "the book is written back even on cancel";
    EXPECT_EQ(std::memcmp(empty.data(), "ADDR\0\0\x01\xC8\0\0\0\0", 12), 0);

    play({[] {}, [] { CP_WIND_HIT_ELEMENT(dialog(), 1); }});
    EXPECT_EQ(CLS_SELECT_HOST(&at, TEST_PSTR("Select VTR Connection")), 1);
    EXPECT_EQ(at.kind, CLS_ADR_KIND_TCPIP);
}

// Book entries: without Command one replaces the working address with its
// kind; with Command it is deleted after a yes.
TEST_F(HostSelection, AddressBookEntriesReplaceOrGo)
{
    CLS_ADR entries[2];
    entries[0] = tcp("alpha", 8039);
    CLS_ADR_INIT(&entries[1]);
    entries[1].kind = CLS_ADR_KIND_SERIAL;
    STR_C2P("ttyS1", entries[1].serialPort);
    STR_C2P("555", entries[1].serialConnection);
    void *arr = nullptr;
    for (const CLS_ADR &e : entries) {
        ASSERT_TRUE(MEM_DB_ADD_AT_END(&arr, sizeof(CLS_ADR), MEM_F_ALLOC));
        std::memcpy(static_cast<CLS_ADR *>(arr) + MEM_DB_OBJCOUNT(arr, sizeof(CLS_ADR)) - 1, &e, sizeof e);
    }
    ASSERT_TRUE(CLS_FAV_WRITE(arr));
    MEM_DISPOSE_PTR(&arr);

    CLS_ADR work = tcp("server", 8040);
    static std::vector<std::string> offered;
    static uint32_t paneAfter;
    static std::string portShown, chooserTip;
    offered.clear();
    play({[] {},
          [] {
              CPMENU *m = CP_MENU_NEW(30001, TEST_PSTR("book"));
              mainHook(CP_WM_CTXOFFER, CLS_BOOK_MENU, reinterpret_cast<uintptr_t>(m));
              for (int16_t i = 1; i <= CP_MENU_COUNT_ITEMS(m); i++) {
                  uint8_t t[256];
                  CP_MENU_GET_ITEM_TEXT(m, i, t);
                  offered.push_back(pstr(t));
              }
              CP_MENU_KILL(m);
              mainHook(CP_WM_CTXCHOSEN, 4, 0);   // the serial entry
              paneAfter = CP_PANE_GET_SELECTED(pane()->inner);
              portShown = text(inner(), 1);
              if (CPELEMENT *choose = element(inner(), 4)) chooserTip = pstr(choose->tooltip);
          },
          [] {
              _Mac_Carbon_KeyModifiers(CP_MOD_CMD);
              mainHook(CP_WM_CTXCHOSEN, 3, 0);   // asks; the next step answers
              _Mac_Carbon_KeyModifiers(0);
          },
          [] { CP_WIND_HIT_ELEMENT(dialog(), 1); },   // yes
          [] {},
          [] { CP_WIND_HIT_ELEMENT(dialog(), 1); }});
    ASSERT_EQ(CLS_SELECT_HOST(&work, TEST_PSTR("Where")), 1);
    ASSERT_EQ(offered.size(), 4u);
    EXPECT_EQ(offered[2], "alpha:8039 (TCP/IP)");
    EXPECT_EQ(offered[3], "ttyS1@555 (Serial)");
    EXPECT_EQ(paneAfter, 3u);
    EXPECT_EQ(portShown, "ttyS1");
    EXPECT_EQ(chooserTip, pstr(GETRESSTR(CLS_PANE_STRINGS, 9)));
    EXPECT_FALSE(chooserTip.empty());
    EXPECT_EQ(work.kind, CLS_ADR_KIND_SERIAL);
    EXPECT_EQ(STR_TEXT(work.serialConnection), "555");
    void *left = CLS_FAV_READ();
    ASSERT_EQ(MEM_DB_OBJCOUNT(left, sizeof(CLS_ADR)), 1u) << "alpha went";
    EXPECT_EQ(static_cast<CLS_ADR *>(left)->kind, CLS_ADR_KIND_SERIAL);
    MEM_DISPOSE_PTR(&left);
}

// The TCP/IP pane: leaving the host field resolves it (here from the name
// cache), the result line shows it, extra addresses that are no address
// are emptied, and OK hands it all over.
TEST_F(HostSelection, TcpFieldsResolveAndCheckWhatIsTyped)
{
    // The name cache knows server1 as 10.0.0.5.
    CLS_ADR known = tcp("server1", 8039);
    known.resolved = 1;
    known.ip[0] = 0x0A000005;
    STR_C2P("server1", known.canonical);
    std::vector<uint8_t> f(12 + 468, 0);
    std::memcpy(f.data(), "CASH", 4);
    CORE_PUT_BE32(&f[4], 468);
    CORE_PUT_BE32(&f[8], 1);
    CLS_ADR_TO_STORED(&known, &f[12]);
    CPT now;
    _CLS_NOW(&now);
    CORE_PUT_BE32(&f[12 + 460], uint32_t(now.day));
    CORE_PUT_BE32(&f[12 + 464], 0);
    TEST_WRITE_FILE(dir + "/DNR-Cache.dat", f);
    ASSERT_TRUE(CLS_INIT());

    CLS_ADR work = tcp("", 8039);
    work.ip[2] = 0x0A000007;
    static std::string result, extra1, extra2;
    static int32_t tooHigh, tooLow;
    play({[] {},
          [] {
              EXPECT_EQ(text(inner(), 6), "10.0.0.7");
              enter(1, "server1");
          },
          [] {},
          [] {
              result = text(inner(), 3);
              enter(5, "0.0.0.0");
          },
          [] {},
          [] {
              extra1 = text(inner(), 5);
              enter(6, "10.0.0.9");
          },
          [] {},
          [] {
              extra2 = text(inner(), 6);
              CP_WIND_HIT_ELEMENT(inner(), 4);
              enter(2, "70000");
          },
          [] {},
          [] {
              tooHigh = uint16_t(pane()->work.port);
              enter(2, "0");
          },
          [] {},
          [] {
              tooLow = uint16_t(pane()->work.port);
              enter(2, "8039");
          },
          [] {},
          [] { CP_WIND_HIT_ELEMENT(dialog(), 1); }});
    ASSERT_EQ(CLS_SELECT_HOST(&work, TEST_PSTR("Server")), 1);
    EXPECT_EQ(result, "server1 = 10.0.0.5:8039");
    EXPECT_EQ(extra1, "") << "0.0.0.0 is no address";
    EXPECT_EQ(extra2, "10.0.0.9");
    EXPECT_EQ(tooHigh, 65534) << "the port takes 1 to 65534";
    EXPECT_EQ(tooLow, 1);
    EXPECT_EQ(STR_TEXT(work.host), "server1");
    EXPECT_EQ(work.resolved, 1);
    EXPECT_EQ(work.ip[0], 0x0A000005u);
    EXPECT_EQ(work.ip[1], 0u);
    EXPECT_EQ(work.ip[2], 0x0A000009u);
    EXPECT_EQ(reinterpret_cast<const uint8_t *>(&work)[CLS_ADR_KEEP_BYTE], 1);
}

// The server panel on a plain window: the TCP/IP and options panes edit a
// working copy; confirmed, exactly their fields have changed.
TEST_F(HostSelection, ServerPanelEditsItsOffsetsOnly)
{
    CPWIND *w = hostWindow();
    ASSERT_NE(w, nullptr);
    CLS_SERVER_SETTINGS s{};
    s.transports = CLS_SERVER_T_TCPIP;
    s.tcpPort = 8039;
    s.tcpPipes = 4;
    s.serialCount = 1;
    s.serial[0] = 2;
    s.pollInterval = 60;
    STR_C2P("127.0.0.1", s.localIP);
    const CLS_SERVER_SETTINGS before = s;
    ASSERT_EQ(CLS_SERVER_PREFS(w, CP_WM_INIT, 0, 0, nullptr, 0, &s), 0u);
    auto *tabs = static_cast<CPPANE *>(element(w, 1)->hookData);
    ASSERT_NE(tabs, nullptr);
    EXPECT_EQ(CP_PANE_GET_SELECTED(tabs), 1u);

    // TCP/IP: the port, then the pane is left for the options.
    CPWIND *tcp = CP_PANE_GET_SELECTED_WIND(tabs);
    EXPECT_EQ(CP_ELEMENT_GETVAL(tcp, 1), 1);
    N_TN *port = N_TN_OF(element(tcp, 2));
    ASSERT_NE(port, nullptr);
    EXPECT_EQ(port->value, 8039);
    N_TN_SETVAL(port, 9000);
    CP_WIND_HIT_ELEMENT(tcp, 1);   // TCP/IP off
    ASSERT_TRUE(CP_PANE_SELECT(tabs, 2, 1));
    CP_WIND_HIT_ELEMENT(CP_PANE_GET_SELECTED_WIND(tabs), 1);   // serial on
    ASSERT_TRUE(CP_PANE_SELECT(tabs, 4, 1));
    CPWIND *opt = CP_PANE_GET_SELECTED_WIND(tabs);
    ASSERT_NE(opt, nullptr);
    EXPECT_EQ(CP_ELEMENT_GETSTATE(opt, 10), 0) << "radios off while their switch is";
    CP_WIND_HIT_ELEMENT(opt, 3);    // compress messages: run-length by default
    EXPECT_EQ(CP_ELEMENT_GETVAL(opt, 10), 1);
    EXPECT_NE(CP_ELEMENT_GETSTATE(opt, 10), 0);
    CP_WIND_HIT_ELEMENT(opt, 11);   // Huffman
    EXPECT_EQ(CP_ELEMENT_GETVAL(opt, 10), 0);
    CP_WIND_HIT_ELEMENT(opt, 5);    // compress files: run-length (13)
    CP_WIND_HIT_ELEMENT(opt, 6);
    CP_WIND_HIT_ELEMENT(opt, 4);
    CP_WIND_HIT_ELEMENT(opt, 8);
    N_TN_SETVAL(N_TN_OF(element(opt, 9)), 30);
    CLS_SERVER_PREFS(w, CP_WM_PANEDONE, 0, 0, nullptr, 0, &s);
    CLS_SERVER_PREFS(w, CP_WM_KILLED, 0, 0, nullptr, 0, &s);

    CLS_SERVER_SETTINGS a = before, b = s;
    CLS_SERVER_SETTINGS_SWIXEL(&a);
    CLS_SERVER_SETTINGS_SWIXEL(&b);
    const auto *pa = reinterpret_cast<const uint8_t *>(&a), *pb = reinterpret_cast<const uint8_t *>(&b);
    const uint8_t want[10] = {1, 30, 0, 1, 0, 1, 0, 2, 0, 1};   // 300 .. 309
    EXPECT_EQ(std::vector<uint8_t>(pb + 300, pb + 310), std::vector<uint8_t>(want, want + 10));
    EXPECT_EQ(s.tcpPort, 9000);
    EXPECT_EQ(s.transports, uint32_t(CLS_SERVER_T_SERIAL));
    for (size_t i = 0; i < sizeof a; i++) {
        if ((i >= 300 && i < 310) || i == 108 || i == 109 || i < 4) continue;
        EXPECT_EQ(pa[i], pb[i]) << "offset " << i;
    }
}

// The client panel hands its working address over only when confirmed.
TEST_F(HostSelection, ClientPanelGivesTheAddressOnConfirmation)
{
    CPWIND *w = hostWindow();
    ASSERT_NE(w, nullptr);
    CLS_ADR server = tcp("central", 8039);
    ASSERT_EQ(CLS_CLIENT_PREFS(w, CP_WM_INIT, 0, 0, nullptr, 0, &server), 0u);
    auto *outer = static_cast<CPPANE *>(element(w, 1)->hookData);
    ASSERT_NE(outer, nullptr);
    auto *p = static_cast<CLS_GUI_ADDRESS_PANE *>(outer->panes[0].userData);
    ASSERT_NE(p, nullptr);
    p->work.port = 9100;
    EXPECT_EQ(server.port, 8039) << "nothing before confirmation";
    CLS_CLIENT_PREFS(w, CP_WM_PANEDONE, 0, 0, nullptr, 0, &server);
    EXPECT_EQ(server.port, 9100);
    CLS_CLIENT_PREFS(w, CP_WM_KILLED, 0, 0, nullptr, 0, &server);
    uint32_t property = 1;
    CP_WIND_GET_PROPERTY(w, CLS_PANEL_PROPERTY, &property);
    EXPECT_EQ(property, 0u);
}

namespace {
// Five connections from a fake port tree (nothing opens them here).
void fivePorts(const std::string &dir)
{
    _C_KILL(0);
    for (const char *n : {"ttyA", "ttyB", "ttyC", "ttyD", "ttyE"})
        std::filesystem::create_directories(dir + "/sys/" + n + "/device");
    C_SET_PORT_FOLDERS((dir + "/sys").c_str(), (dir + "/dev").c_str());
    ASSERT_TRUE(C_INIT());
}
}  // namespace

// The chooser: row 1 is never deleted, an added one is COM and the count,
// a double click on the modem column toggles it, OK answers the chosen
// connection's index.
TEST_F(HostSelection, ConnectionChooserEditsTheList)
{
    fivePorts(dir);
    static int32_t modemBefore, modemAfter;
    static uint16_t countAfterDelete;
    static std::string added;
    static std::string cell;
    play({[] {},
          [] {
              N_RV *rv = N_RV_OF(element(dialog(), 4));
              ASSERT_NE(rv, nullptr);
              modemBefore = C_CON_FROM_INDEX(2)->modem;
              _C_PORT_LIST_OPEN(rv, 2, C_COL_MODEM);
              modemAfter = C_CON_FROM_INDEX(2)->modem;
              N_RV_SELECT_ITEM(rv, 1);
              CP_WIND_HIT_ELEMENT(dialog(), 8);   // delete row 1: refused
              countAfterDelete = C_GETSYSPTR()->count;
              CP_WIND_HIT_ELEMENT(dialog(), 6);   // add
              added = STR_TEXT(_C_CON_AT_ROW(5)->name);
              uint8_t t[256];
              int32_t dim = 0;
              _C_PORT_LIST_CELL(C_CON_FROM_INDEX(2), C_COL_MODEM, t, &dim);
              cell = STR_TEXT(t);
              N_RV_SELECT_ITEM(rv, 3);
              CP_WIND_HIT_ELEMENT(dialog(), 1);
          }});
    EXPECT_EQ(C_ASK_CONTYPE(0), 3);
    EXPECT_EQ(modemBefore, 0);
    EXPECT_EQ(modemAfter, 1);
    EXPECT_EQ(countAfterDelete, 5);
    EXPECT_EQ(added, "COM5");
    EXPECT_EQ(cell, STR_TEXT(GETRESSTR(2004, 10)));
    play({[] {}, [] { CP_WIND_HIT_ELEMENT(dialog(), 2); }});
    EXPECT_EQ(C_ASK_CONTYPE(4), 4) << "cancel answers the index asked for";
    _C_KILL(0);
    C_SET_PORT_FOLDERS("/sys/class/tty", "/dev");
}

// The server's serial pane selects the rows the settings list and stores
// the selection as count and ascending rows; past 92 rows it is cut.
TEST_F(HostSelection, ServerSerialPaneStoresTheSelectedRows)
{
    fivePorts(dir);
    CPWIND *w = hostWindow();
    ASSERT_NE(w, nullptr);
    CLS_SERVER_SETTINGS s{};
    s.serialCount = 2;
    s.serial[0] = 1;
    s.serial[1] = 4;
    ASSERT_EQ(CLS_SERVER_PREFS(w, CP_WM_INIT, 0, 0, nullptr, 0, &s), 0u);
    auto *tabs = static_cast<CPPANE *>(element(w, 1)->hookData);
    ASSERT_TRUE(CP_PANE_SELECT(tabs, 2, 1));
    CPWIND *ser = CP_PANE_GET_SELECTED_WIND(tabs);
    N_RV *rv = N_RV_OF(element(ser, 2));
    ASSERT_NE(rv, nullptr);
    EXPECT_EQ(rv->rowCount, 5u);
    EXPECT_FALSE(N_RV_GET_SELECTED(rv, 0));
    EXPECT_TRUE(N_RV_GET_SELECTED(rv, 1));
    EXPECT_TRUE(N_RV_GET_SELECTED(rv, 4));
    // A Command-click on row 0 adds it to the selection.
    const CP_POINT local{int16_t(rv->rowsRect.top + rv->rowHeight / 2), int16_t(rv->rowsRect.left + 10)};
    CP_POINT global{};
    CP_VIEW_LOCAL_TO_GLOBAL_POINT(w->view, &local, &global);
    PLAT_HL_CLICK(global.v, global.h, 1, CP_MOD_CMD);
    run();
    CLS_SERVER_PREFS(w, CP_WM_PANEDONE, 0, 0, nullptr, 0, &s);
    CLS_SERVER_PREFS(w, CP_WM_KILLED, 0, 0, nullptr, 0, &s);
    EXPECT_EQ(s.serialCount, 3);
    EXPECT_EQ(s.serial[0], 0);
    EXPECT_EQ(s.serial[1], 1);
    EXPECT_EQ(s.serial[2], 4);

    std::vector<uint16_t> many(100);
    for (uint16_t i = 0; i < 100; i++) many[i] = i;
    EXPECT_FALSE(_CLS_SERVER_PREFS_STORE_ROWS(&s, many.data(), 100));
    EXPECT_EQ(s.serialCount, 92);
    EXPECT_EQ(s.serial[91], 91);
    _C_KILL(0);
    C_SET_PORT_FOLDERS("/sys/class/tty", "/dev");
}

// The port set-up dialog: items follow the port's capabilities, the custom
// rate field the rate, and only OK writes the connection.
TEST_F(HostSelection, PortSetupDialogWritesOnlyOnOk)
{
    fivePorts(dir);
    C_CON *con = C_CON_FROM_INDEX(0);
    ASSERT_NE(con, nullptr);
    const C_LINE before = con->line;
    static std::vector<int32_t> states;
    static int32_t customOn;
    static std::vector<std::string> tips;
    states.clear();
    tips.clear();
    play({[] {},
          [] {
              for (uint16_t i : {6, 11, 21, 22, 23, 25, 9}) states.push_back(CP_ELEMENT_GETSTATE(dialog(), i) ? 1 : 0);
              for (uint16_t i : {12, 19, 16, 17}) tips.push_back(pstr(element(dialog(), i)->tooltip));
              auto *rate = static_cast<N_PU *>(element(dialog(), 13)->control);
              N_PU_SETVAL(rate, 17);
              // what a choice in the pop-up reports
              _C_SER_PORT_SETUP_HOOK(dialog(), CP_WM_VALUE, 1, 13, nullptr, 17, dialog()->userData);
              customOn = CP_ELEMENT_GETSTATE(dialog(), 9) ? 1 : 0;
              N_TN_SETVAL(N_TN_OF(element(dialog(), 7)), 0x12);
              CP_WIND_HIT_ELEMENT(dialog(), 19);   // dump on
              CP_WIND_HIT_ELEMENT(dialog(), 3);    // cancel
          }});
    EXPECT_EQ(C_PREF_EDIT_PORT(C_GETSYSPTR(), 0), 0);
    EXPECT_EQ(std::memcmp(&con->line, &before, sizeof before), 0) << "cancel writes nothing";
    // Capabilities 17 (bits 1 and 16): CTS output flow and DTR input flow only.
    EXPECT_EQ(states, (std::vector<int32_t>{1, 0, 0, 0, 0, 1, 0}));
    EXPECT_EQ(customOn, 1);
    EXPECT_EQ(tips, (std::vector<std::string>{pstr(GETRESSTR(C_STR_LIST, 31)), pstr(GETRESSTR(C_STR_LIST, 39)),
                                              pstr(GETRESSTR(C_STR_LIST, 24)), pstr(GETRESSTR(C_STR_LIST, 38))}));
    EXPECT_NE(tips[1], "");

    play({[] {},
          [] {
              auto *rate = static_cast<N_PU *>(element(dialog(), 13)->control);
              N_PU_SETVAL(rate, 17);
              N_TN_SETVAL(N_TN_OF(element(dialog(), 7)), 0x12);
              N_TN_SETVAL(N_TN_OF(element(dialog(), 9)), 31250);
              CP_WIND_HIT_ELEMENT(dialog(), 19);
              CP_WIND_HIT_ELEMENT(dialog(), 1);
          }});
    EXPECT_EQ(C_PREF_EDIT_PORT(C_GETSYSPTR(), 0), 1);
    EXPECT_EQ(con->line.baud, 17);
    EXPECT_EQ(con->line.xon, 0x12);
    EXPECT_EQ(con->line.xoff, 19);
    EXPECT_EQ(con->customRate, 31250);
    EXPECT_EQ(con->line.options, 1);
    EXPECT_EQ(con->line.outHandshake, 1);
    EXPECT_EQ(con->line.inHandshake, 8);
    _C_KILL(0);
    C_SET_PORT_FOLDERS("/sys/class/tty", "/dev");
}
