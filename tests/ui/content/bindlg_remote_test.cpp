// The bin edit dialog with the smart-bin filter editor pane on a real
// server (keld --mask 0x35), headless and answered by a script on its idle
// passes: the rows drawn, a kept row not deleted, a new row written only on
// confirmation, a cancel writing nothing; and a picture of the dialog.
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
#include "ui/content/bindlg.h"
#include "ui/content/sbingui.h"

namespace {

constexpr uint32_t kEditedBin = 40;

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
    static inline std::chrono::steady_clock::time_point sDeadline;
    static inline bool sTimedOut;
    uint32_t hook = 0;
    std::vector<uint32_t> rows;

    void TearDown() override
    {
        if (hook) CP_CORE_HOOK_UNREGISTER(hook);
        sSteps.clear();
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
        if (!d || sStep >= sSteps.size()) return;
        if (d->hook != _KELD_COM_PROJECT_BIN_EDIT_DIALOG_HOOK && d->savedHook != _KELD_COM_PROJECT_BIN_EDIT_DIALOG_HOOK)
            return;
        if (std::chrono::steady_clock::now() > sDeadline) {   // never hang: give up and cancel
            sTimedOut = true;
            sStep = sSteps.size();
            CP_WIND_HIT_ELEMENT(d, KELD_COM_BIN_EDIT_CANCEL);
            return;
        }
        if (sSteps[sStep](d)) sStep++;
    }
    void script(std::vector<std::function<bool(CPWIND *)>> steps)
    {
        sSteps = std::move(steps);
        sStep = 0;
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
    // The bin's filter rows on the server (0xFFFFFFFF: not read). Counted
    // by hand: a cursor made by field answers null for none as for a failure.
    static uint32_t storedRows(uint32_t bin = kEditedBin)
    {
        NTM_CURS *c = NTM_CURS_NEW(KELD_COM_BASE_ID, F("FLTR"), NTM_CURS_F_RAW, ProjectWorld::sWriter, nullptr, 0);
        if (!c) return 0xFFFFFFFF;
        NTM_QUERY *q = NTM_QUERY_NEW(&c->desc);
        uint32_t n = 0xFFFFFFFF;
        if (q && NTM_QUERY_SET_KEY_VALUE(q, F("PBIN"), NTM_KEY_EQUAL, &bin, nullptr)) {
            NTM_CURS_SET_QUERY(c, q);
            if (NTM_CURS_QUERY(c, nullptr, 1)) n = NTM_CURS_RECORD_COUNT(c, 0);
        } else {
            NTM_QUERY_DISPOSE(&q);
        }
        NTM_CURS_DISPOSE(&c);
        return n;
    }
    static KELD_COM_BIN_RECORD smartBin()
    {
        KELD_COM_BIN_RECORD b{};
        b.info.id = kEditedBin;
        b.info.type = b.settings.type = KELD_BIN_SMART;
        STR_C2P("Late news", b.info.name);
        return b;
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

}  // namespace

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
