// The bin edit dialog with the smart-bin filter editor pane on a real
// server (keld --mask 0x35), headless and answered by a script on its idle
// passes: the rows drawn, a kept row not deleted, a new row written only on
// confirmation, a cancel writing nothing, predefined values edited in a
// form and chosen in a smart bin; and a picture of the dialog.
#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "ui/app/tabpop.h"
#include "content/comids.h"
#include "content/content_server.h"
#include "content/project_world.h"
#include "content/sbinedit.h"
#include "content/sbinprops.h"
#include "controls/popup.h"
#include "controls/rowedit.h"
#include "controls/rowview.h"
#include "controls/stddlg.h"
#include "controls/textfield.h"
#include "core/apbe.h"
#include "core/core.h"
#include "db/cursops.h"
#include "db/cursor.h"
#include "db/query.h"
#include "gui/element.h"
#include "gui/pane.h"
#include "gui/view.h"
#include "gui/wind.h"
#include "platform/headless.h"
#include "support/support.h"
#include "ui/content/bindlg.h"
#include "ui/content/sbingui.h"

namespace bindlg_remote_test {

constexpr uint32_t kEditedBin = 40, kFormBin = 41;

std::vector<uint8_t> text(const char *s)
{
    std::vector<uint8_t> v(64, 0);
    v[0] = uint8_t(strlen(s));
    memcpy(v.data() + 1, s, v[0]);
    return v;
}

struct RemoteBinDialog : ContentServer {
    // One step per idle pass while the bin dialog is on top; a step that
    // answers false is asked again on the next pass.
    static inline std::vector<std::function<bool(CPWIND *)>> sSteps;
    static inline size_t sStep;
    // Answers to the dialogs a step opens over the bin dialog, in order:
    // one runs on each idle pass while such a dialog is on top, and is
    // asked again on the next pass when it answers false.
    static inline std::vector<std::function<bool(CPWIND *)>> sInner;
    static inline size_t sInnerStep;
    static inline bool sInStep;   // a step runs: the dialogs it opens run the loop meanwhile
    static inline std::chrono::steady_clock::time_point sDeadline;
    static inline bool sTimedOut;
    uint32_t hook = 0;
    std::vector<uint32_t> rows;

    void TearDown() override
    {
        if (hook) CP_CORE_HOOK_UNREGISTER(hook);
        sSteps.clear();
        sInner.clear();
        ProjectWorld::sWriter = nullptr;
        _KELDCOM_SBIN_GUI_PROPS_RESET();
        gCURS_CACHE.clear();
        ContentServer::TearDown();
    }
    static void step(uint32_t)
    {
        // The modal loop runs the core's idle passes; the network as a station's loop would.
        KELDACM_APPL_IDLE();
        _OT_IDLE(0);
        _CP_ASYNC_TASKS();
        CPWIND *d = CP_WIND_GET_TOP_DIALOG();
        if (!d) return;
        const bool late = std::chrono::steady_clock::now() > sDeadline;
        if (d->hook != _KELD_COM_PROJECT_BIN_EDIT_DIALOG_HOOK && d->savedHook != _KELD_COM_PROJECT_BIN_EDIT_DIALOG_HOOK) {
            if (late) {   // never hang: the dialog over the bin dialog is cancelled
                sTimedOut = true;
                sInnerStep = sInner.size();
                CP_WIND_HIT_ELEMENT(d, 2);
            } else if (sInnerStep < sInner.size()) {
                const size_t at = sInnerStep++;   // counted first: the answer may open the next dialog
                if (!sInner[at](d)) sInnerStep = at;
            }
            return;
        }
        if (sInStep || sStep >= sSteps.size()) return;
        if (late) {   // never hang: give up and cancel
            sTimedOut = true;
            sStep = sSteps.size();
            CP_WIND_HIT_ELEMENT(d, KELD_COM_BIN_EDIT_CANCEL);
            return;
        }
        sInStep = true;
        if (sSteps[sStep](d)) sStep++;
        sInStep = false;
    }
    void script(std::vector<std::function<bool(CPWIND *)>> steps, std::vector<std::function<bool(CPWIND *)>> inner = {})
    {
        sSteps = std::move(steps);
        sInner = std::move(inner);
        sStep = sInnerStep = 0;
        sInStep = false;
        sTimedOut = false;
        sDeadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    }
    // The administrator's workstation, a station writing as the
    // administrator, and three rows on the bin: between "a" and "b", a
    // duration that is filled, and a kept row with its property fixed.
    void begin()
    {
        ASSERT_NO_FATAL_FAILURE(ContentServer::begin("0x35"));
        // The program's default look: its fonts give the rows their height.
        CP_APBE_APPE look;
        CP_APBE_APPE_DEFAULT(&look);
        for (int i = 0; i < 5; i++) STR_C2P(i == 2 ? "DejaVu Sans Mono" : "DejaVu Sans", look.fontName[i]);
        CP_APBE_APPE_APPLY(&look);
        ASSERT_TRUE(logOn("Administrator", adminPassword())) << TEST_FILED_MESSAGES();
        CLS_CLIENT *other = station("Administrator", adminPassword());
        ASSERT_NE(other, nullptr);
        ProjectWorld::sWriter = other;
        rows = {ProjectWorld::insertOne(F("FLTR"), 0,
                                        {Val(F("PBIN"), kEditedBin), Val(F("PROP"), F("NAME")), Val(F("MODE"), 8),
                                         Val(F("FROM"), text("a")), Val(F("TO  "), text("b"))}),
                ProjectWorld::insertOne(F("FLTR"), 0,
                                        {Val(F("PBIN"), kEditedBin), Val(F("PROP"), F("DURA")), Val(F("MODE"), 9)}),
                ProjectWorld::insertOne(F("FLTR"), 0,
                                        {Val(F("PBIN"), kEditedBin), Val(F("PROP"), F("NAME")), Val(F("MODE"), 1),
                                         Val(F("FLAG"), KELDCOM_SBIN_ROW_KEEP | KELDCOM_SBIN_ROW_FIX_PROP),
                                         Val(F("FROM"), text("news"))})};
        for (uint32_t id : rows) ASSERT_NE(id, 0u);
        hook = CP_CORE_HOOK_REGISTER(step, 0, 1 | 2 | 0x10, nullptr);
        ASSERT_NE(hook, 0u);
    }
    // A text field of each record on the server whose key field holds the
    // value, in the server's order ({"?"}: not read). Read by hand: a cursor
    // made by field answers null for none as for a failure.
    static std::vector<std::string> storedTexts(uint32_t table, uint32_t key, uint32_t value, uint32_t field)
    {
        NTM_CURS *c = NTM_CURS_NEW(KELD_COM_BASE_ID, table, NTM_CURS_F_RAW, ProjectWorld::sWriter, nullptr, 0);
        if (!c) return {"?"};
        NTM_QUERY *q = NTM_QUERY_NEW(&c->desc);
        std::vector<std::string> out{"?"};
        if (q && NTM_QUERY_SET_KEY_VALUE(q, key, NTM_KEY_EQUAL, &value, nullptr)) {
            NTM_CURS_SET_QUERY(c, q);
            if (NTM_CURS_QUERY(c, nullptr, 1)) {
                out.clear();
                for (uint32_t i = 0, n = NTM_CURS_RECORD_COUNT(c, 0); i < n; i++) {
                    const uint8_t *t = NTM_CURS_FIELD_GET_PTR(c, 0, field, i);
                    out.push_back(t ? STR_TEXT(t) : "");
                }
            }
        } else {
            NTM_QUERY_DISPOSE(&q);
        }
        NTM_CURS_DISPOSE(&c);
        return out;
    }
    // The bin's filter rows on the server (0xFFFFFFFF: not read).
    static uint32_t storedRows(uint32_t bin = kEditedBin)
    {
        const std::vector<std::string> rows = storedTexts(F("FLTR"), F("PBIN"), bin, F("FROM"));
        return rows == std::vector<std::string>{"?"} ? 0xFFFFFFFF : uint32_t(rows.size());
    }
    // The values predefined for a form row, on the server.
    static std::vector<std::string> storedValues(uint32_t filter)
    {
        return storedTexts(F("FLTV"), F("FLTR"), filter, F("DATA"));
    }
    static KELD_COM_BIN_RECORD smartBin(uint32_t id = kEditedBin, uint32_t type = KELD_BIN_SMART)
    {
        KELD_COM_BIN_RECORD b{};
        b.info.id = id;
        b.info.type = b.settings.type = type;
        STR_C2P(type == KELD_BIN_SMART ? "Late news" : "News form", b.info.name);
        return b;
    }
    // A form row of the form bin offering the values given.
    static uint32_t formRow(uint32_t rowFlags, const std::vector<const char *> &values)
    {
        const uint32_t row = ProjectWorld::insertOne(
            F("FLTR"), 0, {Val(F("PBIN"), kFormBin), Val(F("PROP"), F("NAME")), Val(F("MODE"), 1), Val(F("FLAG"), rowFlags)});
        for (const char *v : values)
            if (!ProjectWorld::insertOne(F("FLTV"), 0, {Val(F("FLTR"), row), Val(F("DATA"), v)})) return 0;
        return row;
    }
    // The editor of the dialog's smart-bin pane once its rows are read.
    static KELDCOM_SBIN_GUI_EDITOR *loadedEditor(CPWIND *d)
    {
        auto *host = static_cast<CPPANE *>(d->paneContainers);
        CPWIND *pane = host ? CP_PANE_GET_SELECTED_WIND(host) : nullptr;
        auto *e = pane && pane->hook ? static_cast<KELDCOM_SBIN_GUI_EDITOR *>(pane->userData) : nullptr;
        if (!e || CP_PANE_GET_SELECTED(host) != 3 || !e->rows || !e->rows->loaded) return nullptr;
        return KELDCOM_SBIN_GUI_SETUP_ROW_COUNT(e->rows) ? e : nullptr;
    }
};

// What a row-view cell shows on the desktop: the pixels unlike the cell's
// own background.
struct Ink {
    int pixels = 0;
};

Ink ink(KELDCOM_SBIN_GUI_EDITOR *e, uint32_t row, uint32_t column)
{
    Ink out;
    CP_RECT r{};
    if (!N_RV_GET_RECT(e->rv, column, column, row, row, &r)) return out;
    const auto at = [&](int v, int h) {
        const CP_POINT l{int16_t(v), int16_t(h)};
        CP_POINT g{};
        CP_VIEW_LOCAL_TO_GLOBAL_POINT(e->window->view, &l, &g);
        return PLAT_HL_PIXEL(g.v, g.h) & 0xFFFFFF;
    };
    const uint32_t background = at(r.top + 1, r.left + 1);
    for (int v = r.top + 1; v < r.bottom - 1; v++)
        for (int h = r.left + 1; h < r.right - 1; h++) {
            const uint32_t p = at(v, h);
            if (p != background) out.pixels++;
        }
    return out;
}

// The pane shows the stored rows; a kept row stays; a row added waits for
// OK and is then written; the dialog drawn with the pane is saved.
TEST_F(RemoteBinDialog, SmartBinPaneShowsRowsAndWritesOnConfirmation)
{
    ASSERT_NO_FATAL_FAILURE(begin());
    static std::vector<std::string> sCells;
    static uint32_t sAfterDelete, sWhileOpen;
    static std::vector<int32_t> sClicks;
    static int32_t sShot;
    static std::string sPng;
    static std::vector<Ink> sInk;
    sCells.clear();
    sInk.clear();
    sPng = dir + "/bindlg.png";
    script({[](CPWIND *d) {
                KELDCOM_SBIN_GUI_EDITOR *e = loadedEditor(d);
                if (!e) return false;
                for (uint32_t row = 0; row < 3; row++)
                    for (uint32_t col = 0; col < 6; col++) sCells.push_back(KELDCOM_SBIN_GUI_CELL(e, row, col));
                // Inert: a fixed property in a smart bin, the middle of two
                // values, the value of "is filled"; a text opens an entry.
                sClicks = {KELDCOM_SBIN_GUI_CLICK(e, 2, KELDCOM_SBIN_COL_PROP),
                           KELDCOM_SBIN_GUI_CLICK(e, 0, KELDCOM_SBIN_COL_AND),
                           KELDCOM_SBIN_GUI_CLICK(e, 1, KELDCOM_SBIN_COL_VALUE),
                           KELDCOM_SBIN_GUI_CLICK(e, 1, KELDCOM_SBIN_COL_MATCH),
                           KELDCOM_SBIN_GUI_CLICK(e, 0, KELDCOM_SBIN_COL_TO),
                           _N_RV_IN_TEXT_ENTRY(e->window)};
                N_RV_HANDLE_TEXT_INPUT_END();
                return true;
            },
            [](CPWIND *d) {
                KELDCOM_SBIN_GUI_EDITOR *e = loadedEditor(d);
                N_RV_SELECT_ITEM(e->rv, 2);
                CP_WIND_HIT_ELEMENT(e->window, KELDCOM_SBIN_PANE_DELETE);
                sAfterDelete = KELDCOM_SBIN_GUI_SETUP_ROW_COUNT(e->rows);
                CP_WIND_HIT_ELEMENT(e->window, KELDCOM_SBIN_PANE_ADD);
                return true;
            },
            [](CPWIND *d) {
                sWhileOpen = storedRows();
                KELDCOM_SBIN_GUI_EDITOR *e = loadedEditor(d);
                N_RV_SELECT_NONE(e->rv, 1);
                CP_WIND_UPDATE(d);
                sShot = PLAT_HL_SAVE_PNG(sPng.c_str());
                sInk = {ink(e, 0, KELDCOM_SBIN_COL_PROP), ink(e, 0, KELDCOM_SBIN_COL_VALUE),
                        ink(e, 1, KELDCOM_SBIN_COL_VALUE), ink(e, 2, KELDCOM_SBIN_COL_PROP)};
                CP_WIND_HIT_ELEMENT(d, KELD_COM_BIN_EDIT_OK);
                return true;
            }});
    KELD_COM_BIN_RECORD b = smartBin();
    ASSERT_EQ(KELD_COM_PROJECT_BIN_EDIT_DIALOG(nullptr, &b, 0), 1) << TEST_FILED_MESSAGES();
    ASSERT_FALSE(sTimedOut) << "the pane never showed its rows\n" << TEST_FILED_MESSAGES();
    EXPECT_EQ(sCells, (std::vector<std::string>{"Name", "is between", "a", "and", "b", "exactly",   //
                                                "Duration", "is filled", "", "", "", "",             //
                                                "Name", "is", "news", "", "", "exactly"}));
    EXPECT_EQ(sClicks, (std::vector<int32_t>{0, 0, 0, 0, 1, 1}));
    EXPECT_EQ(sAfterDelete, 3u) << "a kept row is not deleted in a smart bin";
    EXPECT_EQ(sWhileOpen, 3u) << "the bin dialog's pane writes nothing before OK";
    EXPECT_TRUE(pump([] { return storedRows() == 4; })) << TEST_FILED_MESSAGES();
    EXPECT_EQ(sShot, 1);
    EXPECT_GT(TEST_READ_FILE(sPng).size(), 0u);
    // On the desktop: "Name" and "a" drawn in the first row, nothing in the
    // value of "is filled", the kept row's "Name".
    ASSERT_EQ(sInk.size(), 4u);
    EXPECT_GT(sInk[0].pixels, 0) << "the first row's property is drawn";
    EXPECT_GT(sInk[1].pixels, 0) << "the first row's value is drawn";
    EXPECT_EQ(sInk[2].pixels, 0) << "\"is filled\" shows no value";
    EXPECT_GT(sInk[3].pixels, 0) << "the kept row's property is drawn";
    EXPECT_EQ(b.info.type, KELD_BIN_SMART);
}

// A smart bin turned standard loses its filter rows on the server once
// confirmed; another bin's row stays.
TEST_F(RemoteBinDialog, SmartBinTurnedStandardLosesItsRows)
{
    ASSERT_NO_FATAL_FAILURE(begin());
    ASSERT_NE(ProjectWorld::insertOne(F("FLTR"), 0, {Val(F("PBIN"), kEditedBin + 1), Val(F("PROP"), F("NAME"))}), 0u);
    script({[](CPWIND *d) {
        if (!loadedEditor(d)) return false;
        N_PU_SETVAL(static_cast<N_PU *>(_CP_ELEMENT_GET(d, KELD_COM_BIN_EDIT_TYPE)->hookData), 1);
        d->hook(d, CP_WM_VALUE, 1, KELD_COM_BIN_EDIT_TYPE, nullptr, 0, d->userData);
        CP_WIND_HIT_ELEMENT(d, KELD_COM_BIN_EDIT_OK);
        return true;
    }});
    KELD_COM_BIN_RECORD b = smartBin();
    ASSERT_EQ(KELD_COM_PROJECT_BIN_EDIT_DIALOG(nullptr, &b, 0), 1) << TEST_FILED_MESSAGES();
    ASSERT_FALSE(sTimedOut) << TEST_FILED_MESSAGES();
    EXPECT_EQ(b.info.type, KELD_BIN_STANDARD);
    EXPECT_TRUE(pump([] { return storedRows() == 0; })) << storedRows() << " rows left\n" << TEST_FILED_MESSAGES();
    EXPECT_EQ(storedRows(kEditedBin + 1), 1u) << "another bin's row stays";
}

// Cancel writes nothing.
TEST_F(RemoteBinDialog, CancelWritesNothing)
{
    ASSERT_NO_FATAL_FAILURE(begin());
    script({[](CPWIND *d) {
        KELDCOM_SBIN_GUI_EDITOR *e = loadedEditor(d);
        if (!e) return false;
        CP_WIND_HIT_ELEMENT(e->window, KELDCOM_SBIN_PANE_ADD);
        CP_WIND_HIT_ELEMENT(d, KELD_COM_BIN_EDIT_CANCEL);
        return true;
    }});
    KELD_COM_BIN_RECORD b = smartBin();
    EXPECT_EQ(KELD_COM_PROJECT_BIN_EDIT_DIALOG(nullptr, &b, 0), 0);
    ASSERT_FALSE(sTimedOut) << TEST_FILED_MESSAGES();
    settle();
    EXPECT_EQ(storedRows(), 3u);
}

bool isDialog(CPWIND *d, CP_WIND_HOOK hook) { return d->hook == hook; }

// Values as a set: the server reuses the ids of deleted records.
std::vector<std::string> sorted(std::vector<std::string> v)
{
    std::sort(v.begin(), v.end());
    return v;
}

// The answer to "Enter Value": the text, then OK.
std::function<bool(CPWIND *)> enterValue(const char *text)
{
    return [text](CPWIND *d) {
        if (!isDialog(d, _CP_STDDLG_ASK_STRING_HOOK)) return false;
        N_TN_SETTEXT(N_TN_OF(CP_ELEMENT_FIND_BY_INDEX(d->elements, 4)), TEST_PSTR(text));
        CP_WIND_HIT_ELEMENT(d, 1);
        return true;
    };
}

// The rows the dialog's list shows.
uint32_t listed(CPWIND *d)
{
    N_RV *rv = N_RV_OF(CP_ELEMENT_FIND_BY_INDEX(d->elements, 4));
    return rv ? rv->rowCount : 0xFFFFFFFF;
}

// A query form's row offering predefined values: the value list (dialog
// 2038) adds and removes in its list alone; OK writes both, cancel nothing.
TEST_F(RemoteBinDialog, FormValueListWritesOnOkOnly)
{
    ASSERT_NO_FATAL_FAILURE(begin());
    static uint32_t sFilter;
    sFilter = formRow(KELDCOM_SBIN_ROW_PREDEFINED, {"a", "b"});
    ASSERT_NE(sFilter, 0u);
    static std::vector<uint32_t> sListed;
    static std::vector<std::vector<std::string>> sStored;   // on the server while the list is open
    static std::vector<int32_t> sEdits;
    static int sOpened;   // the value lists opened: a list closing still sits on top for a pass
    sListed.clear();
    sStored.clear();
    sEdits.clear();
    sOpened = 0;
    const auto valueList = [](CPWIND *d, int opened) {
        return isDialog(d, _KELDCOM_SBIN_GUI_SETUP_PREDEF_DLG) && sOpened == opened;
    };
    script({[](CPWIND *d) {
                KELDCOM_SBIN_GUI_EDITOR *e = loadedEditor(d);
                if (!e || KELDCOM_SBIN_GUI_PREDEFINED(e, sFilter).size() != 2) return false;
                sOpened = 1;
                sEdits.push_back(KELDCOM_SBIN_GUI_CLICK(e, 0, KELDCOM_SBIN_COL_VALUE));   // OK
                return true;
            },
            [](CPWIND *d) {   // the values written and read again
                KELDCOM_SBIN_GUI_EDITOR *e = loadedEditor(d);
                if (sorted(KELDCOM_SBIN_GUI_PREDEFINED(e, sFilter)) != std::vector<std::string>{"b", "c"}) return false;
                sStored.push_back(storedValues(sFilter));
                sOpened = 2;
                sEdits.push_back(KELDCOM_SBIN_GUI_CLICK(e, 0, KELDCOM_SBIN_COL_VALUE));   // cancelled
                CP_WIND_HIT_ELEMENT(d, KELD_COM_BIN_EDIT_CANCEL);
                return true;
            }},
           {[=](CPWIND *d) {
                if (!valueList(d, 1)) return false;
                sListed.push_back(listed(d));
                CP_WIND_HIT_ELEMENT(d, 6);   // asks the new value
                return true;
            },
            enterValue("c"),
            [=](CPWIND *d) {
                if (!valueList(d, 1)) return false;
                sListed.push_back(listed(d));
                N_RV_SELECT_ITEM(N_RV_OF(CP_ELEMENT_FIND_BY_INDEX(d->elements, 4)), 0);
                CP_WIND_HIT_ELEMENT(d, 7);   // "a" goes
                sListed.push_back(listed(d));
                sStored.push_back(storedValues(sFilter));
                CP_WIND_HIT_ELEMENT(d, 1);
                return true;
            },
            [=](CPWIND *d) {   // the second time: a value removed, one added, then cancel
                if (!valueList(d, 2)) return false;
                sListed.push_back(listed(d));
                N_RV_SELECT_ITEM(N_RV_OF(CP_ELEMENT_FIND_BY_INDEX(d->elements, 4)), 0);
                CP_WIND_HIT_ELEMENT(d, 7);
                CP_WIND_HIT_ELEMENT(d, 6);
                return true;
            },
            enterValue("d"),
            [=](CPWIND *d) {
                if (!valueList(d, 2)) return false;
                CP_WIND_HIT_ELEMENT(d, 2);
                return true;
            }});
    KELD_COM_BIN_RECORD b = smartBin(kFormBin, KELD_BIN_QUERY_FORM);
    EXPECT_EQ(KELD_COM_PROJECT_BIN_EDIT_DIALOG(nullptr, &b, 0), 0);
    ASSERT_FALSE(sTimedOut) << TEST_FILED_MESSAGES();
    EXPECT_EQ(sEdits, (std::vector<int32_t>{1, 0}));
    EXPECT_EQ(sListed, (std::vector<uint32_t>{2, 3, 2, 2}));
    ASSERT_EQ(sStored.size(), 2u);
    EXPECT_EQ(sStored[0], (std::vector<std::string>{"a", "b"})) << "nothing written before OK";
    EXPECT_EQ(sorted(sStored[1]), (std::vector<std::string>{"b", "c"}));
    EXPECT_EQ(sorted(storedValues(sFilter)), (std::vector<std::string>{"b", "c"})) << "the cancelled list wrote nothing";
}

// In a smart bin made from the form, a row of several predefined values
// takes the values ticked in "Select Key Values", in the list's order
// joined by ", "; a row of one takes the item chosen from menu 10000, and
// a menu dismissed changes nothing. The bin dialog's OK writes them.
TEST_F(RemoteBinDialog, SmartBinRowsTakePredefinedValues)
{
    ASSERT_NO_FATAL_FAILURE(begin());
    const uint32_t several = formRow(KELDCOM_SBIN_ROW_PREDEFINED | KELDCOM_SBIN_ROW_MULTIPLE, {"a", "b", "c"}),
                   one = formRow(KELDCOM_SBIN_ROW_PREDEFINED, {"x", "y"});
    ASSERT_NE(several, 0u);
    ASSERT_NE(one, 0u);
    for (uint32_t form : {several, one})
        ASSERT_NE(ProjectWorld::insertOne(F("FLTR"), 0,
                                          {Val(F("PBIN"), kEditedBin), Val(F("PROP"), F("NAME")), Val(F("MODE"), 1),
                                           Val(F("FLAG"), form == several
                                                              ? KELDCOM_SBIN_ROW_PREDEFINED | KELDCOM_SBIN_ROW_MULTIPLE
                                                              : KELDCOM_SBIN_ROW_PREDEFINED),
                                           Val(F("FLTR"), form), Val(F("FROM"), text("old"))}),
                  0u);
    static uint32_t sSeveral, sOne;
    sSeveral = several;
    sOne = one;
    static std::vector<std::string> sCells;
    static std::string sTitle;
    static std::vector<int32_t> sEdits;
    sCells.clear();
    sEdits.clear();
    sTitle.clear();
    const auto key = [](uint8_t c) { PLAT_HL_KEY(c, 0, 0); };
    script({[=](CPWIND *d) {
                KELDCOM_SBIN_GUI_EDITOR *e = loadedEditor(d);
                if (!e || KELDCOM_SBIN_GUI_PREDEFINED(e, sSeveral).size() != 3 ||
                    KELDCOM_SBIN_GUI_PREDEFINED(e, sOne).size() != 2)
                    return false;
                sEdits.push_back(KELDCOM_SBIN_GUI_CLICK(e, 3, KELDCOM_SBIN_COL_VALUE));
                sCells.push_back(KELDCOM_SBIN_GUI_CELL(e, 3, KELDCOM_SBIN_COL_VALUE));
                key(27);   // the menu dismissed
                sEdits.push_back(KELDCOM_SBIN_GUI_CLICK(e, 4, KELDCOM_SBIN_COL_VALUE));
                sCells.push_back(KELDCOM_SBIN_GUI_CELL(e, 4, KELDCOM_SBIN_COL_VALUE));
                for (uint8_t c : {31, 31, 13}) key(c);   // its second item
                sEdits.push_back(KELDCOM_SBIN_GUI_CLICK(e, 4, KELDCOM_SBIN_COL_VALUE));
                sCells.push_back(KELDCOM_SBIN_GUI_CELL(e, 4, KELDCOM_SBIN_COL_VALUE));
                CP_WIND_HIT_ELEMENT(d, KELD_COM_BIN_EDIT_OK);
                return true;
            }},
           {[](CPWIND *d) {   // "c" ticked before "a"
                if (!isDialog(d, _CP_STDDLG_ASK_LIST_MULTI_ITEMS_HOOK)) return false;
                auto *r = static_cast<CP_STDDLG_LIST_REC *>(d->userData);
                sTitle = r->title ? STR_TEXT(r->title) : "";
                for (uint32_t row : {2u, 0u}) {
                    CP_RECT cell{};
                    N_RV_GETITEMRECT(&cell, &r->rv, 1, 0, 0, row);
                    const CP_POINT l{int16_t((cell.top + cell.bottom) / 2), int16_t(cell.left + 5)};
                    CP_POINT g{};
                    CP_VIEW_LOCAL_TO_GLOBAL_POINT(d->view, &l, &g);
                    PLAT_HL_CLICK(g.v, g.h, 1, 0);
                }
                return true;
            },
            [](CPWIND *d) {
                auto *r = static_cast<CP_STDDLG_LIST_REC *>(d->userData);
                if (!isDialog(d, _CP_STDDLG_ASK_LIST_MULTI_ITEMS_HOOK) || r->bits[0] != 0x5) return false;
                CP_WIND_HIT_ELEMENT(d, 1);
                return true;
            }});
    KELD_COM_BIN_RECORD b = smartBin();
    ASSERT_EQ(KELD_COM_PROJECT_BIN_EDIT_DIALOG(nullptr, &b, 0), 1) << TEST_FILED_MESSAGES();
    ASSERT_FALSE(sTimedOut) << TEST_FILED_MESSAGES();
    EXPECT_EQ(sTitle, "Select Key Values");
    EXPECT_EQ(sEdits, (std::vector<int32_t>{1, 0, 1}));
    EXPECT_EQ(sCells, (std::vector<std::string>{"a, c", "old", "y"}));
    EXPECT_TRUE(pump([] {
        const std::vector<std::string> from = storedTexts(F("FLTR"), F("PBIN"), kEditedBin, F("FROM"));
        return from.size() == 5 && from[3] == "a, c" && from[4] == "y";
    })) << TEST_FILED_MESSAGES();
}

}  // namespace bindlg_remote_test
