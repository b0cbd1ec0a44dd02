// The host-selection dialog and its address pane, scripted on the headless
// screen: kinds, the address book, the TCP/IP fields with a name found in
// the name cache, and what reaches the caller.
#include "comm/hostsel.h"

#include <cstring>
#include <filesystem>

#include "comm/dnr.h"
#include "comm/pipe.h"
#include "comm/serial.h"
#include "controls/gui_world.h"
#include "controls/popup.h"
#include "controls/textfield.h"
#include "core/byteorder.h"
#include "core/input.h"
#include "gui/focus.h"
#include "gui/menu.h"
#include "gui/pane.h"
#include "platform/headless.h"

namespace {
// Steps handed to play() run while CLS_SELECT_HOST has its dialog open. They are lambdas without
// captures, so what they observe leaves them through static locals, which each test sets before it
// reads them.
struct HostSelection : GuiWorld {
    void SetUp() override
    {
        GuiWorld::SetUp();
        _CLS_KILL(0);
        dir = TEST_TEMP_DIR("comm-hostsel");
        gSHELL_OPTIONS.settingsDir = dir.c_str();
    }
    void TearDown() override
    {
        // A step that fails while Command is held down would otherwise leave the modifier set for
        // whatever runs next.
        _Mac_Carbon_KeyModifiers(0);
        GuiWorld::TearDown();
        _CLS_KILL(0);
        // With an error_code the removal does not throw, so a folder that cannot be deleted does
        // not break the teardown.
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
        // Null stands for a dialog that has no pane yet. inner() passes the null on, and enter()
        // stops on it.
        return outer && outer->count ? static_cast<CLS_GUI_ADDRESS_PANE *>(outer->panes[0].userData) : nullptr;
    }
    static CPWIND *inner() { return pane() ? CP_PANE_GET_SELECTED_WIND(pane()->inner) : nullptr; }
    static std::string text(CPWIND *w, uint16_t index)
    {
        // The buffer starts as zeros, a Pascal string of length 0, so an element that is no text
        // field reads as an empty text.
        uint8_t t[256] = {};
        if (N_TN *f = N_TN_OF(element(w, index))) N_TN_GETTEXT(f, t);
        return pstr(t);
    }
    // Puts text into a field of the shown inner pane as if typed, and tabs on.
    static void enter(uint16_t index, const char *typed)
    {
        CPWIND *w = inner();
        ASSERT_NE(w, nullptr);
        // Focus has to be in the field before the Tab below (key 9), because leaving the field is
        // what makes the pane act on the text.
        CP_WIND_SETFOCUS(w, index);
        N_TN *f = N_TN_OF(element(w, index));
        ASSERT_NE(f, nullptr);
        N_TN_SETTEXT(f, TEST_PSTR(typed));
        f->state |= N_TN_S_CHANGED;   // what the typing would have marked
        PLAT_HL_KEY(9, 0, 0);
    }
    static uint32_t mainHook(int16_t msg, int16_t a, uintptr_t b)
    {
        // Call this from a step with the address pane up, since p->window is read without a check.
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
    // The start values 0 and -1 differ from the expected 2 and 0, so a step that never found the
    // pane cannot pass for a good result.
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

    // The cancelled run left the record as AppleTalk, so this second run starts from the same
    // input. Element 1 confirms, and the kind the dialog fell back to now reaches the caller.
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
        // Adding an element may move the array, which is why its address is passed in and the slot
        // is worked out afresh each time: count - 1, so 0 and then 1.
        std::memcpy(static_cast<CLS_ADR *>(arr) + MEM_DB_OBJCOUNT(arr, sizeof(CLS_ADR)) - 1, &e, sizeof e);
    }
    // The book has to be on disk before the dialog opens, as its entries are expected in the menu
    // offered below.
    ASSERT_TRUE(CLS_FAV_WRITE(arr));
    MEM_DISPOSE_PTR(&arr);

    CLS_ADR work = tcp("server", 8040);
    static std::vector<std::string> offered;
    static uint32_t paneAfter;
    static std::string portShown;
    offered.clear();
    play({[] {},
          [] {
              // The test stands in for the context menu: it lets the hook fill a menu of its own,
              // notes the texts, and then reports choices by item number. Items count from 1 and
              // offered from 0, so alpha is item 3 and offered[2], the serial entry item 4 and
              // offered[3].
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
          },
          [] {
              _Mac_Carbon_KeyModifiers(CP_MOD_CMD);
              mainHook(CP_WM_CTXCHOSEN, 3, 0);   // asks; the next step answers
              // Command is released at once, so the click that answers the question in the next
              // step is made without it.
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
    // Deleting alpha came after the serial entry was chosen and must leave the working address as
    // it was.
    EXPECT_EQ(work.kind, CLS_ADR_KIND_SERIAL);
    EXPECT_EQ(STR_TEXT(work.serialConnection), "555");
    // The array read back belongs to the caller, who disposes of it below.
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
    // The file is a 12-byte header, with 468 and 1 as big-endian words after the tag, followed by
    // one entry of 468 bytes. The stored address comes first in the entry, and the day sits at its
    // offset 460.
    std::vector<uint8_t> f(12 + 468, 0);
    std::memcpy(f.data(), "CASH", 4);
    CORE_PUT_BE32(&f[4], 468);
    CORE_PUT_BE32(&f[8], 1);
    CLS_ADR_TO_STORED(&known, &f[12]);
    CPT now;
    _CLS_NOW(&now);
    // Taking the day from the layer's own clock keeps the entry current whenever the test is run.
    CORE_PUT_BE32(&f[12 + 460], uint32_t(now.day));
    CORE_PUT_BE32(&f[12 + 464], 0);
    TEST_WRITE_FILE(dir + "/DNR-Cache.dat", f);
    ASSERT_TRUE(CLS_INIT());

    CLS_ADR work = tcp("", 8039);
    // The extra addresses ip[1] and ip[2] appear in elements 5 and 6, so this one is expected in
    // element 6.
    work.ip[2] = 0x0A000007;
    static std::string result, extra1, extra2;
    // An empty step follows each enter(), so the outcome is read one step after the Tab and not in
    // the step that sent it.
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
          },
          [] { CP_WIND_HIT_ELEMENT(dialog(), 1); }});
    ASSERT_EQ(CLS_SELECT_HOST(&work, TEST_PSTR("Server")), 1);
    EXPECT_EQ(result, "server1 = 10.0.0.5:8039");
    EXPECT_EQ(extra1, "") << "0.0.0.0 is no address";
    EXPECT_EQ(extra2, "10.0.0.9");
    EXPECT_EQ(STR_TEXT(work.host), "server1");
    EXPECT_EQ(work.resolved, 1);
    EXPECT_EQ(work.ip[0], 0x0A000005u);
    EXPECT_EQ(work.ip[1], 0u);
    EXPECT_EQ(work.ip[2], 0x0A000009u);
    EXPECT_EQ(reinterpret_cast<const uint8_t *>(&work)[CLS_ADR_KEEP_BYTE], 1);
}
