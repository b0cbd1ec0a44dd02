// A new bin through the bin edit dialog on the headless application with
// a local content base: the preset by parent, the record written, and the
// project window of a new search through the GUI table (or its refusal).
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <string>
#include <vector>

#include "app/acmrec.h"
#include "app/appl.h"
#include "app/clmsess.h"
#include "app/imc.h"
#include "content/comhooks.h"
#include "content/comids.h"
#include "content/comreq.h"
#include "content/content_schema.h"
#include "content/project.h"
#include "content/projreq.h"
#include "controls/popup.h"
#include "controls/rowview.h"
#include "controls/stddlg.h"
#include "controls/textfield.h"
#include "core/async.h"
#include "core/core.h"
#include "core/files.h"
#include "core/message.h"
#include "core/msgqueue.h"
#include "core/strings.h"
#include "db/base.h"
#include "db/cursops.h"
#include "db/cursor.h"
#include "db/job.h"
#include "db/query.h"
#include "gui/dialog.h"
#include "gui/element.h"
#include "gui/elemvalue.h"
#include "gui/view.h"
#include "gui/wind.h"
#include "support/appgui.h"
#include "support/support.h"
#include "ui/content/bindlg.h"
#include "ui/content/binnew.h"
#include "ui/content/tmpldlg.h"

namespace binnew_test {

constexpr uint32_t kBinTable = CP_FOURCC("PBIN");
constexpr uint32_t kRowTable = CP_FOURCC("FLTR");
constexpr uint32_t kTemplateTable = CP_FOURCC("NWFT");

struct BinWrites : ::testing::Test {
    std::string dir;
    NTM_BASE *base = nullptr;
    static inline std::vector<std::string> sTitles;
    static inline std::vector<std::string> sCalls;
    static inline CPWIND *sWindow;
    static inline uint16_t sTypeChosen;   // the type pop-up's item chosen before OK; 0 none

    void SetUp() override
    {
        ASSERT_EQ(TEST_APP_GUI_UP(), 1);
        dir = TEST_TEMP_DIR("binnew");
        CP_FSSPEC folder{};
        ASSERT_EQ(FT_PATH_TO_SPEC(dir.c_str(), &folder, 1), 0);
        base = NTM_BASE_NEW(&folder, TEST_PSTR("COM DB"), KELD_COM_BASE_ID);
        ASSERT_NE(base, nullptr);
        ASSERT_EQ(content_schema::CONTENT_SCHEMA_UP(base, {kBinTable, kRowTable, kTemplateTable}), 0u);
        NTM_BASE_MOUNT_EXT(base, 0, 0);
        sTitles.clear();
        sCalls.clear();
        sWindow = nullptr;
        sTypeChosen = 0;
        gFCL = new KELDCLM_SESSION{};
        gFCL->info.clientId = 7;
        STR_C2P("anna", gFCL->info.userName);
        ASSERT_NE(CP_CORE_HOOK_REGISTER(answer, 0, 1 | 2 | 0x10, nullptr), 0u);
    }
    void TearDown() override
    {
        gKELDCOM_GUI_HANDLERS = {};
        gKELD_COM_PROJECT_NEW_FROM_TEMPLATE_CURS = nullptr;   // disposed with the rest below
        _KELDACM_IMC_RESET();
        if (sWindow) CP_WIND_KILL(sWindow);
        sWindow = nullptr;
        while (gCURSORS) {
            NTM_CURS *c = gCURSORS;
            c->hookCount = 0;
            NTM_CURS_DISPOSE(&c);
        }
        if (base) NTM_BASE_KILL(&base);
        TEST_APP_GUI_DOWN();
    }
    // The dialog: its title and name kept, then OK.
    static void answer(uint32_t)
    {
        CPWIND *d = CP_WIND_GET_TOP_DIALOG();
        if (!d || (d->hook != _KELD_COM_PROJECT_BIN_EDIT_DIALOG_HOOK && d->savedHook != _KELD_COM_PROJECT_BIN_EDIT_DIALOG_HOOK))
            return;   // the pane host stands in front of the dialog's own hook
        uint8_t t[256] = {};
        CP_VIEW_GET_PROPERTY(d->view, CP_VIEW_P_TITLE, t);
        sTitles.push_back(STR_TEXT(t));
        if (sTypeChosen) {
            N_PU_SETVAL(static_cast<N_PU *>(_CP_ELEMENT_GET(d, KELD_COM_BIN_EDIT_TYPE)->hookData), sTypeChosen);
            d->hook(d, CP_WM_VALUE, 1, KELD_COM_BIN_EDIT_TYPE, nullptr, 0, d->userData);
        }
        CP_WIND_HIT_ELEMENT(d, KELD_COM_BIN_EDIT_OK);
    }
    void drain()
    {
        for (int round = 0; round < 20 && base; round++) {
            for (int i = 0; i < 5000 && !NTM_JOB_CUE_EMPTY(base); i++) _NTM_JOB_IDLE_ALL(base);
            _CP_ASYNC_TASKS();
        }
    }
    static void registerWindows()
    {
        gKELDCOM_GUI_HANDLERS.projectWindNew = [](uint32_t project, KELDACM_CLIENT_INFO *info, uint32_t options) {
            sCalls.push_back("window " + std::to_string(project) + " " + std::to_string(options) +
                             (info == KELDCLM_GET_CURRENT_INFO() ? " client" : ""));
            sWindow = CP_WIND_NEW_EXT(
                0, CP_VIEW_K_DOCUMENT,
                [](CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e, uintptr_t b, void *) {
                    return CP_WIND_STD_EVENT(w, msg, a, index, e, b);
                },
                nullptr, 0, nullptr, 0);
            return sWindow;
        };
        gKELDCOM_GUI_HANDLERS.projectElementGet = [](CPWIND *w) { return static_cast<void *>(w); };
        gKELDCOM_GUI_HANDLERS.projectBinSelect = [](void *, const uint8_t *name, uint32_t bin) {
            sCalls.push_back("select " + std::string(name ? "name" : "id") + " " + std::to_string(bin));
            return int32_t(1);
        };
    }
    void addRows(uint32_t bin, uint32_t n)
    {
        NTM_CURS *c = NTM_CURS_NEW(KELD_COM_BASE_ID, kRowTable, NTM_CURS_F_RAW, nullptr, nullptr, 0);
        ASSERT_NE(c, nullptr);
        ASSERT_EQ(NTM_CURS_SELECTION_CREATE(c, n, 1), 1);
        for (uint32_t i = 0; i < n; i++) NTM_CURS_FIELD_SET_BY_VAL(c, 1, kBinTable, i, bin);
        EXPECT_EQ(NTM_CURS_SELECTION_INSERT(c, 1), 1);
        NTM_CURS_DISPOSE(&c);
    }
    std::vector<uint32_t> rowBins()
    {
        std::vector<uint32_t> out;
        NTM_CURS *c = NTM_CURS_NEW(KELD_COM_BASE_ID, kRowTable, NTM_CURS_F_RAW, nullptr, nullptr, 0);
        if (!c) return out;
        NTM_CURS_SET_QUERY(c, NTM_QUERY_NEW(&c->desc));
        EXPECT_EQ(NTM_CURS_QUERY(c, nullptr, 1), 1);
        drain();
        for (uint32_t i = 0; i < NTM_CURS_RECORD_COUNT(c, 0); i++)
            out.push_back(_KELD_COM_PROJECT_WORD(c, 0, kBinTable, i));
        NTM_CURS_DISPOSE(&c);
        return out;
    }
    // The one bin record written: (name, type, flags, owner, parent).
    struct Stored {
        std::string name;
        uint32_t id, type, flags, owner, parent;
    };
    std::vector<Stored> stored()
    {
        std::vector<Stored> out;
        NTM_CURS *c = NTM_CURS_NEW(KELD_COM_BASE_ID, kBinTable, NTM_CURS_F_RAW, nullptr, nullptr, 0);
        if (!c) return out;
        NTM_CURS_SET_QUERY(c, NTM_QUERY_NEW(&c->desc));   // no keys: every record
        EXPECT_EQ(NTM_CURS_QUERY(c, nullptr, 1), 1);
        drain();
        for (uint32_t i = 0; i < NTM_CURS_RECORD_COUNT(c, 0); i++) {
            uint8_t name[64] = {};
            NTM_CURS_FIELD_GET(c, 0, CP_FOURCC("NAME"), i, name, sizeof name);
            out.push_back({STR_TEXT(name), NTM_CURS_RECORD_GET_ID(c, 0, i), _KELD_COM_PROJECT_WORD(c, 0, CP_FOURCC("TYPE"), i),
                           _KELD_COM_PROJECT_WORD(c, 0, CP_FOURCC("FLAG"), i),
                           _KELD_COM_PROJECT_WORD(c, 0, CP_FOURCC("USER"), i),
                           _KELD_COM_PROJECT_WORD(c, 0, kBinTable, i)});
        }
        NTM_CURS_DISPOSE(&c);
        return out;
    }
};

// Under the searches: named from string 11, the user and the time, a smart
// bin owned by the client, shown in a project window on project 1.
TEST_F(BinWrites, SearchBinOpensAProjectWindow)
{
    registerWindows();
    ASSERT_NE(KELD_COM_PROJECT_BIN_NEW(0, KELD_COM_BIN_SEARCHES), nullptr);
    drain();
    const auto bins = stored();
    ASSERT_EQ(bins.size(), 1u);
    EXPECT_TRUE(std::regex_match(bins[0].name, std::regex("Search anna at \\d{8} \\d\\d:\\d\\d:\\d\\d"))) << bins[0].name;
    EXPECT_EQ(bins[0].type, KELD_BIN_SMART);
    // A smart bin's dialog fixes box 11 off and 14, 15 on.
    EXPECT_EQ(bins[0].flags, KELD_BIN_F_THING_DISPLAY | KELD_BIN_F_4 | KELD_BIN_F_LOCKED | KELD_BIN_F_100);
    EXPECT_EQ(bins[0].owner, 7u);
    EXPECT_EQ(bins[0].parent, KELD_COM_BIN_SEARCHES);
    EXPECT_EQ(sTitles, std::vector<std::string>{"New Search: " + bins[0].name});
    EXPECT_EQ(sCalls, (std::vector<std::string>{"window 1 " + std::to_string(0x40010016 | 0x4) + " client",
                                                "select id " + std::to_string(bins[0].id)}));
    ASSERT_NE(sWindow, nullptr);
    EXPECT_TRUE(sWindow->flags & CP_WIND_F_MODIFIED);
    for (NTM_CURS *c = gCURSORS; c; c = c->next)
        for (uint16_t h = 0; h < c->hookCount; h++)
            EXPECT_NE(c->hooks[h].proc, &_KELD_COM_PROJECT_BIN_NEW_CURS) << "the creation's cursor is gone";
}

// Query forms and other parents; without a GUI the search's window call
// reports and the bin is written all the same.
TEST_F(BinWrites, FormsOtherParentsAndNoGui)
{
    for (uint32_t parent : {KELD_COM_BIN_QUERY_FORMS, uint32_t(12), KELD_COM_BIN_SEARCHES})
        ASSERT_NE(KELD_COM_PROJECT_BIN_NEW(0, parent), nullptr);
    CP_CORE_ERROR_LIST_CLEAR();
    drain();
    // Filed while the passes ran (in the error list) or still queued.
    std::string filed;
    for (uint16_t i = 0; i < CP_CORE_ERROR_LIST_COUNT(); i++) {
        STR255 line;
        CP_CORE_MSG_LINE(CP_CORE_ERROR_LIST_GET(i), line);
        filed += STR_TEXT(line) + "\n";
    }
    filed += TEST_FILED_MESSAGES();
    EXPECT_NE(filed.find("[PROJECT WINDOW]"), std::string::npos) << "the missing project window is reported:\n" << filed;
    auto bins = stored();
    ASSERT_EQ(bins.size(), 3u);
    std::sort(bins.begin(), bins.end(), [](const Stored &a, const Stored &b) { return a.parent < b.parent; });
    EXPECT_EQ(bins[1].name, "Query Form");
    EXPECT_EQ(bins[1].type, KELD_BIN_QUERY_FORM);
    EXPECT_EQ(bins[1].owner, 0u) << "only searches belong to their client";
    EXPECT_EQ(bins[2].name, "New Bin");
    EXPECT_EQ(bins[2].type, KELD_BIN_STANDARD);
    EXPECT_EQ(bins[2].flags, KELD_BIN_F_THING_DISPLAY);
    EXPECT_TRUE(sCalls.empty());
}

// A smart bin turned standard loses its filter rows once confirmed (a
// query form kept as it is keeps them); other bins' rows stay.
TEST_F(BinWrites, SmartBinTurnedStandardLosesItsRows)
{
    addRows(30, 2);
    addRows(31, 1);
    addRows(32, 1);
    KELD_COM_BIN_RECORD smart{}, form{};
    smart.info.id = 30;
    smart.info.type = KELD_BIN_SMART;
    form.info.id = 32;
    form.info.type = KELD_BIN_QUERY_FORM;
    STR_C2P("Smart", smart.info.name);
    STR_C2P("Form", form.info.name);
    sTypeChosen = 1;
    ASSERT_EQ(KELD_COM_PROJECT_BIN_EDIT_DIALOG(nullptr, &smart, 0), 1);
    ASSERT_EQ(KELD_COM_PROJECT_BIN_EDIT_DIALOG(nullptr, &form, 0), 1);
    drain();
    EXPECT_EQ(smart.info.type, KELD_BIN_STANDARD);
    EXPECT_EQ(form.info.type, KELD_BIN_QUERY_FORM) << "a query form keeps its type";
    std::vector<uint32_t> left = rowBins();
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<uint32_t>{31, 32}));
    for (NTM_CURS *c = gCURSORS; c; c = c->next) EXPECT_EQ(c->hookCount, 0u) << "the clearing cursor is gone";
}

// One run of the template dialog: the row chosen (none: -1), the box and
// the name entered; what the box's state was after the choice.
struct TemplatePick {
    int32_t row;
    uint16_t box;
    const char *name;
    static inline int32_t sBoxState;
    static inline std::string sAlert;
};
TemplatePick gPick;

void pickTemplate(uint32_t)
{
    CPWIND *d = CP_WIND_GET_TOP_DIALOG();
    if (d && d->hook == _CP_STDDLG_ALERT_HOOK) {
        uint8_t t[256];
        N_TN_GETTEXT(&static_cast<CP_STDDLG_ALERT_REC *>(d->userData)->field, t);
        TemplatePick::sAlert = STR_TEXT(t);
        gPick.name = nullptr;   // the alert ends the run: the dialog is cancelled next
        CP_WIND_HIT_ELEMENT(d, 1);
        return;
    }
    if (!d || d->hook != _KELD_COM_PROJECT_NEW_FROM_TEMPLATE_DIALOG_HOOK) return;
    if (!gPick.name) {
        CP_WIND_HIT_ELEMENT(d, KELD_COM_TEMPLATE_CANCEL);
        return;
    }
    N_RV *rv = N_RV_OF(_CP_ELEMENT_GET(d, KELD_COM_TEMPLATE_LIST));
    if (gPick.row >= 0) {
        N_RV_SELECT_ITEM(rv, uint32_t(gPick.row));
        d->hook(d, CP_WM_RVSELECT, 0, KELD_COM_TEMPLATE_LIST, nullptr, 0, d->userData);
    }
    TemplatePick::sBoxState = CP_ELEMENT_GETSTATE(d, KELD_COM_TEMPLATE_FOR_ME);
    CP_ELEMENT_SETVAL(d, KELD_COM_TEMPLATE_FOR_ME, gPick.box);
    N_TN_SETTEXT(N_TN_OF(_CP_ELEMENT_GET(d, KELD_COM_TEMPLATE_NAME)), TEST_PSTR(gPick.name));
    CP_WIND_HIT_ELEMENT(d, KELD_COM_TEMPLATE_OK);
}

// The content module's clip-name check: blanks become underscores.
int32_t clipNames(void *m, uint32_t code, void *data, uint32_t size, uint32_t, uint32_t, int32_t mode)
{
    if (mode != KELD_IMC_MODE_REQUEST || code != KELDCOM_REQ_CLIP_NAME) return 0;
    auto *name = static_cast<uint8_t *>(data) + offsetof(KELDCOM_NAME_RECORD, name);
    for (uint32_t i = 1; i <= name[0]; i++)
        if (name[i] == ' ') name[i] = '_';
    KELDACM_IMC_REPLY(static_cast<KELDACM_IMC_MSG *>(m), code, data, size, 0);
    return 1;
}

// The for-me box is offered for project templates alone and sent as 0 for
// the others; a clip template's name goes through the clip-name check; no
// template chosen alerts.
TEST_F(BinWrites, TemplateDialog)
{
    NTM_CURS *w = NTM_CURS_NEW(KELD_COM_BASE_ID, kTemplateTable, NTM_CURS_F_RAW, nullptr, nullptr, 0);
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(NTM_CURS_SELECTION_CREATE(w, 3, 1), 1);
    const char *names[] = {"Show", "Intro", "Opener"};
    const uint32_t types[] = {CP_FOURCC("proj"), CP_FOURCC("mate"), CP_FOURCC("clip")};
    for (uint32_t i = 0; i < 3; i++) {
        NTM_CURS_FIELD_SET_EXTENDED(w, 1, CP_FOURCC("NAME"), i, TEST_PSTR(names[i]), uint32_t(strlen(names[i])) + 1, 0);
        NTM_CURS_FIELD_SET_BY_VAL(w, 1, CP_FOURCC("TYPE"), i, types[i]);
    }
    ASSERT_EQ(NTM_CURS_SELECTION_INSERT(w, 1), 1);
    NTM_CURS_DISPOSE(&w);
    NTM_CURS *c = NTM_CURS_NEW(KELD_COM_BASE_ID, kTemplateTable, NTM_CURS_F_RAW, nullptr, nullptr, 0);
    ASSERT_NE(c, nullptr);
    NTM_CURS_SET_QUERY(c, NTM_QUERY_NEW(&c->desc));
    ASSERT_EQ(NTM_CURS_QUERY(c, nullptr, 1), 1);
    drain();
    ASSERT_EQ(NTM_CURS_RECORD_COUNT(c, 0), 3u);
    gKELD_COM_PROJECT_NEW_FROM_TEMPLATE_CURS = c;
    KELDACM_IMC_REGISTER_MODULE_EXT(KELD_IMC_ID_CONTENT, clipNames, 0, 0, 0, 0, 0);
    ASSERT_NE(CP_CORE_HOOK_REGISTER(pickTemplate, 0, 1 | 2 | 0x10, nullptr), 0u);

    struct Case {
        TemplatePick pick;
        int32_t result, boxState;
        const char *name;
        uint8_t forMe;
    } cases[] = {
        {{0, 1, "Monday show"}, 1, 1, "Monday show", 1},
        {{1, 1, "Monday intro"}, 1, 0, "Monday intro", 0},
        {{2, 1, "Big opener"}, 1, 0, "Big_opener", 0},
        {{-1, 0, "Nothing"}, 0, 0, nullptr, 0},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.pick.name);
        gPick = k.pick;
        KELD_COM_NEW_FROM_TEMPLATE r{};
        r.forMe = 9;
        EXPECT_EQ(KELD_COM_PROJECT_NEW_FROM_TEMPLATE_DIALOG(&r, 0), k.result);
        if (!k.result) {
            EXPECT_EQ(TemplatePick::sAlert, "Please choose a template.");
            continue;
        }
        EXPECT_EQ(TemplatePick::sBoxState, k.boxState);
        EXPECT_EQ(r.templateId, NTM_CURS_RECORD_GET_ID(c, 0, uint32_t(k.pick.row)));
        EXPECT_EQ(STR_TEXT(r.name), k.name);
        EXPECT_EQ(r.forMe, k.forMe);
    }
}

}  // namespace binnew_test
