// A GPI/GPO port's settings dialog on the headless screen: each panel on a
// window of its own as the panel set shows it ("Main" enables by kind and
// stores kind, debounce, board and mask; "Names" edits the output names or
// the string device's strings in place; "Invert" labels and binds the
// invert bits), then the whole dialog, where OK keeps the settings and
// writes the string table under the port's name and Cancel keeps neither.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "controls/fieldvalue.h"
#include "controls/popup.h"
#include "controls/ppdialog.h"
#include "controls/rowview.h"
#include "controls/textfield.h"
#include "core/core.h"
#include "core/prefs.h"
#include "core/shell.h"
#include "core/strings.h"
#include "devices/ioport.h"
#include "gui/element.h"
#include "gui/elemvalue.h"
#include "gui/prefpanels.h"
#include "gui/view.h"
#include "gui/wind.h"
#include "support/appgui.h"
#include "support/rvedit.h"
#include "support/support.h"
#include "ui/devices/ioportprefs.h"
#include "ui/devices/uidevices.h"

namespace {
constexpr int16_t kTableFolder = 10;   // where a port's string table lives

uint32_t plain(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e, uintptr_t b, void *)
{
    return CP_WIND_STD_EVENT(w, msg, a, index, e, b);
}

std::string entry(const uint8_t *table, uint32_t n) { return STR_TEXT(table + n * IOPORT_ENTRY_SIZE); }

struct IoPortPrefs : ::testing::Test {
    std::string dir;
    IOPORT_PREFS_WORK work{};
    PP_DIALOG *d = nullptr;
    CPWIND *w = nullptr;
    CP_WIND_HOOK hook = nullptr;
    void SetUp() override
    {
        ASSERT_EQ(TEST_APP_GUI_UP(), 1);
        dir = TEST_TEMP_DIR("ioportprefs");
        gSHELL_OPTIONS.settingsDir = dir.c_str();
        IOPORT_DEFAULT_PREFS(&work.setup);
        STR_C2P("Studio GPI", work.setup.name);
        d = PP_INIT(0, 0, TEST_PSTR("I/O Port Settings:"));
        ASSERT_NE(d, nullptr);
    }
    void TearDown() override
    {
        close();
        if (d) PP_KILL(d);
        gIOPORT_HANDLERS = {};
        gSHELL_OPTIONS = {};
        TEST_APP_GUI_DOWN();
    }
    void close()
    {
        if (!w) return;
        send(CP_WM_KILLED);
        CP_WIND_KILL(w);
        w = nullptr;
    }
    // The panel of that code on a window of its own, started.
    void open(uint32_t code)
    {
        close();
        if (!d->panelCount) IOPORT_PREFS_APPEND(d, &work);
        ASSERT_EQ(d->panelCount, 3);
        const PP_PANEL *p = nullptr;
        for (int i = 0; i < d->panelCount; i++)
            if (d->panels[i].panelID == code) p = &d->panels[i];
        ASSERT_NE(p, nullptr);
        hook = p->hook;
        w = CP_WIND_NEW_EXT(0, CP_VIEW_K_DOCUMENT, plain, &work, 0, nullptr, 0);
        ASSERT_NE(w, nullptr);
        _PP_APPEND_DITL(w, p->items);
        w->hook = hook;
        send(CP_WM_INIT);
    }
    void send(int16_t msg, int16_t a = 0, int16_t index = 0) { hook(w, msg, a, index, nullptr, 0, &work); }
    void setNumber(int16_t item, double v)
    {
        N_TN *t = N_TN_OF(CP_ELEMENT_FIND_BY_INDEX(w->elements, uint32_t(item)));
        ASSERT_NE(t, nullptr) << item;
        N_TN_SETVAL(t, v);
    }
    void chooseKind(int16_t kind)
    {
        N_PU_SETVAL(static_cast<N_PU *>(_CP_ELEMENT_GET(w, IOPORT_MAIN_E_KIND)->hookData), kind);
        send(CP_WM_VALUE, 1, IOPORT_MAIN_E_KIND);
    }
    std::string title(uint32_t item) { return STR_TEXT(CP_ELEMENT_FIND_BY_INDEX(w->elements, item)->title); }
    // The text typed into a cell of the names panel.
    void editCell(uint32_t row, uint16_t column, const char *text)
    {
        N_RV *rv = _IOPORT_PREFS_NAMES_ROWS();
        ASSERT_NE(rv, nullptr);
        CP_VIEW_SET_SIZE(w->view, 440, 280, 1);
        CP_WIND_SHOW(w);
        CP_WIND_SELECT(w);
        N_RV_SELECT_ITEM(rv, row);
        int16_t left = rv->rowsRect.left;
        for (uint16_t c = 0; c < column; c++) left = int16_t(left + rv->slots[c].width);
        const CP_POINT at{int16_t(rv->rowsRect.top + (row - rv->firstVisible) * rv->rowHeight + 4), int16_t(left + 10)};
        ASSERT_EQ(TEST_RV_EDIT_AT(w, at, text), IOPORT_NAMES_E_ROWS)
            << row << " " << column << " at " << at.h << "," << at.v << " rows " << rv->rowsRect.left << "-"
            << rv->rowsRect.right << " w " << CP_VIEW_GET_GDI_RECT(w->view).right;
    }
};
}  // namespace

// What each kind enables (connection, the In/Out pairs, the board), and
// what confirming stores: the kind, the debounce, the board as shown less
// one, the pairs as the mask, except 0x3F for the string device.
TEST_F(IoPortPrefs, MainEnablesByKindAndStoresTheMask)
{
    work.setup.debounce = 7;
    work.setup.board = 2;
    work.setup.outputMask = 0x05;
    open(IOPORT_PREFS_PANEL_MAIN);
    EXPECT_EQ(CP_ELEMENT_GETVAL(w, IOPORT_MAIN_E_IN + 1), 1) << "byte port 0 out";
    EXPECT_EQ(CP_ELEMENT_GETVAL(w, IOPORT_MAIN_E_IN + 2), 1) << "byte port 1 in";
    EXPECT_EQ(CP_ELEMENT_GETVAL(w, IOPORT_MAIN_E_IN + 5), 1) << "byte port 2 out";
    struct Case {
        int16_t kind;
        int32_t connection, pairs, board;
        uint32_t mask;
    };
    const Case cases[] = {
        {IOPORT_K_NONE, 0, 0, 0, 0x05 | 0x08},  {IOPORT_K_PARALLEL, 1, 0, 0, 0x0D},
        {IOPORT_K_DIO48, 0, 1, 1, 0x0D},        {IOPORT_K_DIO16, 0, 0, 1, 0x0D},
        {IOPORT_K_DIO_PINS, 0, 1, 1, 0x0D},     {IOPORT_K_LINES, 1, 0, 0, 0x0D},
        {IOPORT_K_TELNET, 1, 0, 0, 0x0D},       {IOPORT_K_STRINGS, 1, 0, 0, 0x3F},
    };
    CP_ELEMENT_SETVAL(w, IOPORT_MAIN_E_IN + 6, 0);   // byte port 3 to out
    CP_ELEMENT_SETVAL(w, IOPORT_MAIN_E_IN + 7, 1);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.kind);
        chooseKind(c.kind);
        EXPECT_EQ(CP_ELEMENT_GETSTATE(w, IOPORT_MAIN_E_CONNECTION), c.connection);
        for (int16_t i = IOPORT_MAIN_E_IN; i < IOPORT_MAIN_E_IN + 12; i++) EXPECT_EQ(CP_ELEMENT_GETSTATE(w, uint32_t(i)), c.pairs) << i;
        EXPECT_EQ(CP_ELEMENT_GETSTATE(w, IOPORT_MAIN_E_BOARD), c.board);
        EXPECT_EQ(CP_ELEMENT_GETSTATE(w, IOPORT_MAIN_E_DEBOUNCE), 1);
        setNumber(IOPORT_MAIN_E_DEBOUNCE, 30);
        setNumber(IOPORT_MAIN_E_BOARD, 8);
        send(CP_WM_PANEDONE);
        EXPECT_EQ(work.setup.kind, c.kind);
        EXPECT_EQ(work.setup.debounce, 30);
        EXPECT_EQ(work.setup.board, 7);
        EXPECT_EQ(work.setup.outputMask, c.mask);
    }
    setNumber(IOPORT_MAIN_E_DEBOUNCE, 500);   // held to the range
    send(CP_WM_PANEDONE);
    EXPECT_EQ(work.setup.debounce, 100);
}

// Eight output names for a port of another kind; for the string device 48
// rows of Up and Down strings read from the port's file: a string typed in
// row r's Down cell is entry 2r+1, a name typed in row 2 is channel 3's.
TEST_F(IoPortPrefs, NamesEditTheOutputNamesOrTheStrings)
{
    open(IOPORT_PREFS_PANEL_NAMES);
    ASSERT_NE(_IOPORT_PREFS_NAMES_ROWS(), nullptr);
    EXPECT_EQ(_IOPORT_PREFS_NAMES_ROWS()->rowCount, 8u);
    editCell(2, IOPORT_NAMES_C_NAME, "Keyer");
    EXPECT_EQ(STR_TEXT(work.setup.outNames[2]), "Keyer");
    close();
    EXPECT_EQ(_IOPORT_PREFS_NAMES_ROWS(), nullptr) << "forgotten with its panel";

    work.setup.kind = IOPORT_K_STRINGS;
    uint8_t table[IOPORT_TABLE_SIZE] = {};
    STR_C2P("GO\\x0D", table);
    ASSERT_TRUE(IOPORT_TABLE_WRITE(work.setup.name, table));
    work.tableRead = IOPORT_TABLE_READ(work.setup.name, work.table);
    EXPECT_EQ(work.tableRead, 1);
    open(IOPORT_PREFS_PANEL_NAMES);
    EXPECT_EQ(_IOPORT_PREFS_NAMES_ROWS()->rowCount, 48u);
    editCell(3, IOPORT_NAMES_C_DOWN, "STOP\\r");
    editCell(0, IOPORT_NAMES_C_UP, "PLAY");
    EXPECT_EQ(entry(work.table, 7), "STOP\\r");
    EXPECT_EQ(entry(work.table, 0), "PLAY");
    EXPECT_EQ(entry(work.table, 6), "");
    EXPECT_EQ(STR_TEXT(work.setup.outNames[2]), "Keyer") << "the names stay";
}

// 48 check boxes labelled by pin on the pin board, else byte port and
// channel, showing and storing the invert bits.
TEST_F(IoPortPrefs, InvertLabelsAndBindsTheBits)
{
    work.setup.kind = IOPORT_K_DIO_PINS;
    work.setup.invert[3] = 0x01;   // channel 25, pin 35
    open(IOPORT_PREFS_PANEL_INVERT);
    EXPECT_EQ(title(25), "35");
    EXPECT_EQ(title(9), "10");
    EXPECT_EQ(CP_ELEMENT_GETVAL(w, 25), 1);
    CP_ELEMENT_SETVAL(w, 25, 0);
    CP_ELEMENT_SETVAL(w, 48, 1);
    send(CP_WM_PANEDONE);
    EXPECT_EQ(work.setup.invert[3], 0);
    EXPECT_EQ(work.setup.invert[5], 0x80);
    work.setup.kind = IOPORT_K_DIO48;
    open(IOPORT_PREFS_PANEL_INVERT);
    EXPECT_EQ(title(25), "3-25");
    EXPECT_EQ(CP_ELEMENT_GETVAL(w, 48), 1);
}

namespace {
// The person at the dialog: once, the dialog window given.
std::function<void(CPWIND *)> sPrefsPerson;
void prefsPersonAtTheDialog(uint32_t)
{
    CPWIND *dlg = CP_WIND_GET_TOP_DIALOG();
    if (!dlg || dlg->hook != _PP_HANDLE_PANEL_HOOK || !sPrefsPerson) return;
    const auto act = std::move(sPrefsPerson);
    sPrefsPerson = nullptr;
    act(dlg);
}
}  // namespace

// The whole dialog through IOPORT_PREFS: its title and three panels; OK keeps
// what the panels took and writes the port's string table whole (a short
// file grows to its 6144 bytes); Cancel keeps neither; a port that never
// had strings gets no file.
TEST_F(IoPortPrefs, OkKeepsTheSettingsAndWritesTheTableAndCancelNeither)
{
    KELD_UI_DEVICES_REGISTER();
    ASSERT_NE(CP_CORE_HOOK_REGISTER(prefsPersonAtTheDialog, 0, 1 | 2 | 0x10, nullptr), 0u);
    uint8_t shortTable[2 * IOPORT_ENTRY_SIZE] = {};
    STR_C2P("ON", shortTable);
    ASSERT_TRUE(FT_PREFS_WRITE(shortTable, sizeof shortTable, work.setup.name, nullptr, kTableFolder, nullptr));
    const auto fileSize = [&] {
        void *whole = nullptr;
        const bool read = FT_PREFS_READ(nullptr, 0, work.setup.name, nullptr, kTableFolder, &whole, nullptr) && whole;
        const uint32_t n = read ? MEM_GET_SIZE_PTR(whole) : 0;
        MEM_DISPOSE_PTR(&whole);
        return n;
    };
    for (const int16_t button : {PP_E_CANCEL, PP_E_OK}) {
        SCOPED_TRACE(button);
        IOPORT_SETUP s = work.setup;
        std::string shown;
        sPrefsPerson = [&](CPWIND *dlg) {
            auto *pd = static_cast<PP_DIALOG *>(dlg->userData);
            shown = STR_TEXT(pd->title) + "|" + std::to_string(pd->panelCount) + "|" + STR_TEXT(pd->panels[0].name) + "," +
                    STR_TEXT(pd->panels[1].name) + "," + STR_TEXT(pd->panels[2].name);
            N_TN_SETVAL(N_TN_OF(CP_ELEMENT_FIND_BY_INDEX(dlg->elements, IOPORT_MAIN_E_DEBOUNCE)), 9);
            N_RV_SELECT_ITEM(pd->list, 2);   // to "Invert": "Main" stores on the way
            _PP_HANDLE_PANEL_HOOK(dlg, CP_WM_RVSELECT, 0, PP_E_LIST, nullptr, 0, pd);
            CP_ELEMENT_SETVAL(dlg, 2, 1);
            CP_WIND_HIT_ELEMENT(dlg, uint32_t(button));
        };
        EXPECT_EQ(IOPORT_PREFS(&s), button == PP_E_OK ? 1 : 0);
        EXPECT_FALSE(sPrefsPerson) << "the dialog came up";
        EXPECT_EQ(shown, "I/O Port Settings:|3|Main,Names,Invert");
        if (button == PP_E_CANCEL) {
            EXPECT_EQ(memcmp(&s, &work.setup, sizeof s), 0) << "Cancel changes nothing";
            EXPECT_EQ(fileSize(), sizeof shortTable);
            continue;
        }
        EXPECT_EQ(s.debounce, 9);
        EXPECT_EQ(s.invert[0], 0x02);
        EXPECT_EQ(fileSize(), IOPORT_TABLE_SIZE);
        uint8_t table[IOPORT_TABLE_SIZE];
        EXPECT_EQ(IOPORT_TABLE_READ(s.name, table), 1);
        EXPECT_EQ(entry(table, 0), "ON");
    }
    IOPORT_SETUP fresh = work.setup;
    STR_C2P("No Strings", fresh.name);
    sPrefsPerson = [](CPWIND *dlg) { CP_WIND_HIT_ELEMENT(dlg, PP_E_OK); };
    EXPECT_EQ(IOPORT_PREFS(&fresh), 1);
    uint8_t table[IOPORT_TABLE_SIZE];
    EXPECT_EQ(IOPORT_TABLE_READ(fresh.name, table), 0) << "no file of empty strings";
}
