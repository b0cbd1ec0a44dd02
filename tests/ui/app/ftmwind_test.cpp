// The file transfer manager's window on the headless desktop: its size
// limits, its close box, and the texts of its three lists.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "app/ftm.h"
#include "app/ftmblock.h"
#include "app/ftmdb.h"
#include "ui/app/ftmwind.h"
#include "commui/hostsel.h"
#include "comm/pipe.h"
#include "comm/tcp.h"
#include "controls/rowview.h"
#include "controls/stddlg.h"
#include "controls/textfield.h"
#include "core/async.h"
#include "core/core.h"
#include "core/files.h"
#include "core/objurl.h"
#include "core/shell.h"
#include "db/cursops.h"
#include "db/cursor.h"
#include "db/job.h"
#include "app/ftm_fixture.h"
#include "app/keld_child.h"
#include "gui/dialog.h"
#include "gui/elemvalue.h"
#include "gui/focus.h"
#include "gui/pane.h"
#include "gui/view.h"
#include "gui/wind.h"
#include "platform/headless.h"
#include "platform/ticks.h"
#include "support/appgui.h"
#include "support/support.h"

namespace {

// Modal dialogs answered from the core's idle, one step a pass; a dialog
// nobody expected is cancelled and fails the test.
std::vector<std::function<void(CPWIND *)>> sSteps;
// Index of the next step to run. It has to go back to 0 whenever sSteps gets a new list; compared
// with the size of the list it shows whether all steps were used.
size_t sStep;

// Hitting a button that opens a modal dialog does not return until the dialog is closed, so the
// test cannot act on it from the next statement. This hook runs inside that wait instead.
void answerIdle(uint32_t)
{
    CPWIND *d = CP_WIND_GET_TOP_DIALOG();
    if (!d || !(d->flags & CP_WIND_F_MODAL)) return;
    if (sStep < sSteps.size()) {
        // The index moves on before the step's body runs, so a step that itself lets the core idle
        // does not start again.
        sSteps[sStep++](d);
        return;
    }
    ADD_FAILURE() << "an unexpected dialog";
    // Closing the dialog ends the modal wait; without it the test would hang instead of failing.
    CP_DLG_DONE(d, 0);
}

std::string pstrText(const uint8_t *p) { return std::string(reinterpret_cast<const char *>(p + 1), p[0]); }

// The host dialog's address pane and the window of its shown inner pane.
CLS_GUI_ADDRESS_PANE *addressPane(CPWIND *d)
{
    CPELEMENT *host = CP_ELEMENT_FIND_BY_INDEX(d->elements, 4);
    auto *outer = host ? static_cast<CPPANE *>(host->hookData) : nullptr;
    // The address pane is the user data of the first outer pane. A missing host element or pane
    // gives null, which innerPane passes on.
    return outer && outer->count ? static_cast<CLS_GUI_ADDRESS_PANE *>(outer->panes[0].userData) : nullptr;
}

CPWIND *innerPane(CPWIND *d)
{
    // Looked up anew at each call, so the result is the pane selected at that moment.
    CLS_GUI_ADDRESS_PANE *p = addressPane(d);
    return p ? CP_PANE_GET_SELECTED_WIND(p->inner) : nullptr;
}

std::string fieldText(CPWIND *w, uint16_t index)
{
    // The buffer starts zeroed, so a field that is not found reads as an empty string.
    uint8_t t[256] = {0};
    if (N_TN *f = N_TN_OF(w ? CP_ELEMENT_FIND_BY_INDEX(w->elements, index) : nullptr)) N_TN_GETTEXT(f, t);
    return pstrText(t);
}

struct FtmWindow : ::testing::Test {
    void SetUp() override
    {
        ASSERT_EQ(TEST_APP_GUI_UP(), 1);
        dir = TEST_TEMP_DIR("ftmwind");
        gSHELL_OPTIONS.settingsDir = dir.c_str();
        ASSERT_TRUE(CLS_INIT());
        FTM_TEST_WRITE_SETTINGS(dir, 0);
        ASSERT_EQ(FTM_INIT(0, nullptr, 0), 1) << TEST_FILED_MESSAGES();
        // A plain alias of the manager, valid until FTM_KILL in TearDown.
        m = gFTM;
    }
    void TearDown() override
    {
        FTM_KILL();
        _CLS_KILL(0);
        TEST_FILED_MESSAGES();
        gSHELL_OPTIONS = {};
        TEST_APP_GUI_DOWN();
    }
    static bool pump(const std::function<bool()> &done, double seconds)
    {
        return FTM_TEST_PUMP(done, seconds, true);
    }
    // Asks the pane's own text function instead of reading the screen, so the window need not be
    // visible. Row -1 gives the column heading.
    std::string cell(uint32_t pane, int32_t row, uint16_t column)
    {
        uint8_t t[256];
        _FTM_GUI_CELL_TEXT(m, pane, row, column, t);
        return FTM_TEST_TEXT(t);
    }
    FTM_MOD *m = nullptr;
    std::string dir;
};

TEST_F(FtmWindow, ThreePanesOfListsAndTheSizeLimits)
{
    ASSERT_NE(gFTM_GUI.window, nullptr);
    for (uint32_t pane : {FTM_PANE_TRANSFERS, FTM_PANE_AGENTS, FTM_PANE_CXN}) {
        // Pane numbers start at 1 and the arrays at 0, hence the pane - 1 here and in the other
        // tests.
        ASSERT_NE(gFTM_GUI.rows[pane - 1], nullptr) << pane;
        EXPECT_EQ(gFTM_GUI.rows[pane - 1]->columnCount, _FTM_GUI_COLUMN_COUNT(pane));
    }
    EXPECT_EQ(_FTM_GUI_COLUMN_COUNT(FTM_PANE_TRANSFERS), 11);
    EXPECT_EQ(cell(FTM_PANE_TRANSFERS, -1, 3), "#Sub");
    EXPECT_EQ(cell(FTM_PANE_AGENTS, -1, 2), "Connection Status");
    EXPECT_EQ(cell(FTM_PANE_CXN, -1, 3), "Info");

    struct Case {
        uint16_t width, height;
        // The width must come out exactly, while the two larger heights may end up to 40 below the
        // limit: 2000 by 2000 becomes 1200 wide and 760 to 800 high, and 700 by 500 keeps its
        // width with a height of 460 to 500. The minimum of 500 by 200 is exact.
        uint16_t wantWidth, wantHeightAtMost, wantHeightAtLeast;
    } cases[] = {
        {300, 100, 500, 200, 200},
        {2000, 2000, 1200, 800, 800 - 40},
        {700, 500, 700, 500, 500 - 40},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.width);
        uint16_t w = c.width, h = c.height;
        // The hook corrects the proposed size in place, so w and h hold the allowed size from here
        // on.
        EXPECT_EQ(_FTM_GUI_WIND_CLEANUP_HOOK(gFTM_GUI.window, &w, &h), 1u);
        EXPECT_EQ(w, c.wantWidth);
        EXPECT_LE(h, c.wantHeightAtMost);
        EXPECT_GE(h, c.wantHeightAtLeast);
        // The three lists share one rectangle that follows the window.
        CP_RECT r[3];
        for (uint32_t i = 0; i < 3; i++) ASSERT_TRUE(CP_ELEMENT_GETPOS(gFTM_GUI.paneWindow[i], FTM_PANE_E_LIST, &r[i]));
        // Measured against the corrected width, which shows that the lists were moved along with
        // it.
        EXPECT_EQ(r[0].right, int16_t(w - FTM_WIND_MARGIN));
        for (uint32_t i = 1; i < 3; i++) EXPECT_TRUE(memcmp(&r[0], &r[i], sizeof r[0]) == 0) << i;
    }
}

TEST_F(FtmWindow, ClosingHidesTheWindowAndTransfersGoOn)
{
    CPWIND *w = gFTM_GUI.window;
    CP_WIND_SHOW(w);
    ASSERT_TRUE(CP_VIEW_IS_VISIBLE(w->view));
    // The close box only hides: the window object lives on, and the pane's rows can still be read
    // below.
    CP_WIND_HIT_CLOSEBOX(w);
    EXPECT_TRUE(CP_WIND_EXISTS(w));
    EXPECT_FALSE(CP_VIEW_IS_VISIBLE(w->view));

    // A copy to this station runs on and shows as a local data connection.
    static std::vector<uint32_t> done;
    // The report function below captures nothing and so can reach only a static; being static, the
    // list has to be emptied by hand.
    done.clear();
    gFTM_FILE_TRANSFER_REPORT = [](FTM_HANDLER *, uint32_t message, void *data, void *) -> uint32_t {
        if (message == FTM_HMSG_FILE_DONE) done.push_back(*static_cast<uint32_t *>(data));
        return 0;
    };
    const std::string src = dir + "/FTM Drop Folder/from.bin", dst = dir + "/FTM Drop Folder/a.bin";
    // The copy has to be long enough for at least one check of the pump to find its connection
    // row.
    TEST_WRITE_FILE(src, std::vector<uint8_t>(300000, 7));
    CP_FSSPEC s, d;
    ASSERT_EQ(FT_PATH_TO_SPEC(src.c_str(), &s, 0), 0);
    ASSERT_EQ(FT_PATH_TO_SPEC((dir + "/FTM Drop Folder").c_str(), &d, 1), 0);
    // The destination is not there yet, so only its folder is resolved and the name is added as a
    // Pascal string of length 5.
    d.name[0] = 5;
    memcpy(d.name + 1, "a.bin", 5);
    char su[OBJURL_SIZE], du[OBJURL_SIZE];
    ASSERT_TRUE(CP_FS_OBJ_OBJURL_FROM_FSPEC(&s, su, 0));
    ASSERT_TRUE(CP_FS_OBJ_OBJURL_FROM_FSPEC(&d, du, 0));
    const FTM_AGENT_ADR here{};
    ASSERT_EQ(_FTM_FILE_TRANSFER_NEW(m, nullptr, 5, su, du, 0, &here), 1);
    bool shown = false;
    ASSERT_TRUE(pump(
        [&] {
            N_RV *rv = gFTM_GUI.rows[FTM_PANE_CXN - 1];
            // The row goes away after the transfer, so seeing it once is latched. The pump itself
            // ends on the done report and not on the row.
            if (rv->rowCount == 1 && cell(FTM_PANE_CXN, 0, 1) == "Local" && cell(FTM_PANE_CXN, 0, 2) == "Data")
                shown = true;
            return !done.empty();
        },
        30));
    EXPECT_TRUE(shown);
    EXPECT_EQ(TEST_READ_FILE(dst), TEST_READ_FILE(src));
    ASSERT_TRUE(pump([&] { return gFTM_GUI.rows[FTM_PANE_CXN - 1]->rowCount == 0; }, 5));
    // The report function is global and would otherwise still be called in later tests.
    gFTM_FILE_TRANSFER_REPORT = nullptr;
}

TEST_F(FtmWindow, TransferRowsShowStatusAgentsAndCallbacks)
{
    struct Row {
        uint16_t status, outstanding;
        const char *message;
        // 1 stands for this station and shows as Local; 77 belongs to no agent in the list and
        // shows as question marks.
        uint32_t sourceAgent;
        std::vector<uint8_t> callback;
        const char *wantStatus, *wantAgent, *wantCallback;
    };
    std::vector<uint8_t> remote(FTM_CALLBACK_SIZE), sub(FTM_CALLBACK_SIZE), none(FTM_CALLBACK_SIZE);
    remote[0] = 1;
    remote[4] = 10, remote[5] = 1, remote[6] = 2, remote[7] = 3;
    sub[19] = 9;
    const Row rows[] = {
        {FTM_STATUS_INITIALIZING, 3, "", 1, remote, "Initializing... (3)", "Local", "10.1.2.3"},
        {FTM_STATUS_FAILED, 0, "Disk full", 77, sub, "Failed: Disk full", "???", "Local"},
        {FTM_STATUS_FAILED_DELIVERED, 0, "", 1, none, "Failed", "Local", "-"},
    };
    // Rows made before the manager's first query is answered would be
    // taken for ones a restart interrupted, and reset.
    ASSERT_TRUE(pump(FTM_TEST_READY, 20));
    // A cursor of the test's own writes the rows, so that m->transfersCurs has to learn of them
    // through the database, as it would for rows made elsewhere.
    NTM_CURS *c = NTM_CURS_NEW(FTM_BASE_ID, FTM_TABLE_TRANSFERS, NTM_CURS_F_RAW | NTM_CURS_F_NO_AUTO_QUERY, nullptr,
                               nullptr, 0);
    ASSERT_NE(c, nullptr);
    ASSERT_TRUE(NTM_CURS_SELECTION_CREATE(c, uint32_t(std::size(rows)), 1));
    std::vector<uint32_t> ids;
    for (uint32_t i = 0; i < std::size(rows); i++) {
        const Row &r = rows[i];
        NTM_CURS_FIELD_SET_BY_VAL(c, 1, FTM_FIELD_STATUS, i, r.status);
        NTM_CURS_FIELD_SET_BY_VAL(c, 1, FTM_FIELD_DISTRIBUTED, i, r.outstanding);
        NTM_CURS_FIELD_SET_BY_VAL(c, 1, FTM_FIELD_PRIORITY, i, 200);
        NTM_CURS_FIELD_SET_BY_VAL(c, 1, FTM_FIELD_SOURCE_AGENT, i, r.sourceAgent);
        uint8_t text[64] = {0};
        // The text goes in as a Pascal string within a zeroed buffer, and the whole 64 bytes are
        // stored.
        FTM_PSTR_SET(text, sizeof text, TEST_PSTR(r.message));
        NTM_CURS_FIELD_SET_EXTENDED(c, 1, FTM_FIELD_MESSAGE, i, text, sizeof text, 0);
        NTM_CURS_FIELD_SET_EXTENDED(c, 1, FTM_FIELD_CALLBACK, i, r.callback.data(), FTM_CALLBACK_SIZE, 0);
        // The manager's cursor may order the rows differently, so the ids are kept to find each
        // row again.
        ids.push_back(NTM_CURS_RECORD_GET_ID(c, 1, i));
    }
    // Until this call the rows exist only in the cursor's selection; the insert sends them to the
    // table.
    ASSERT_TRUE(NTM_CURS_SELECTION_INSERT(c, 1));
    NTM_CURS_DISPOSE(&c);
    ASSERT_TRUE(pump([&] { return NTM_CURS_RECORD_COUNT(m->transfersCurs, 0) == std::size(rows); }, 20));
    EXPECT_EQ(gFTM_GUI.rows[FTM_PANE_TRANSFERS - 1]->rowCount, std::size(rows)) << "the pane follows the cursor";
    for (uint32_t i = 0; i < std::size(rows); i++) {
        SCOPED_TRACE(i);
        const int32_t row = NTM_CURS_RECORD_FIND_BY_ID(m->transfersCurs, 0, ids[i]);
        ASSERT_GE(row, 0);
        EXPECT_EQ(cell(FTM_PANE_TRANSFERS, row, 2), rows[i].wantStatus);
        // The number of outstanding parts has its own column for each status, while the status
        // text repeats it only for the initializing row.
        EXPECT_EQ(cell(FTM_PANE_TRANSFERS, row, 3), std::to_string(rows[i].outstanding));
        EXPECT_EQ(cell(FTM_PANE_TRANSFERS, row, 5), rows[i].wantAgent);
        EXPECT_EQ(cell(FTM_PANE_TRANSFERS, row, 7), "Local");
        EXPECT_EQ(cell(FTM_PANE_TRANSFERS, row, 9), rows[i].wantCallback);
        EXPECT_EQ(cell(FTM_PANE_TRANSFERS, row, 10), "-");
    }
}

// The agents pane's buttons: Add opens the host dialog on TCP/IP port 3900
// and adds the address given there (nothing on cancel); Remove asks first
// and removes only after a yes.
TEST_F(FtmWindow, AgentsAreAddedThroughTheHostDialogAndRemovedAfterTheQuestion)
{
    const uint32_t hook = CP_CORE_HOOK_REGISTER(answerIdle, 0, 1 | 2 | 0x10, nullptr);
    ASSERT_NE(hook, 0u);
    CPWIND *agentsPane = gFTM_GUI.paneWindow[FTM_PANE_AGENTS - 1];
    ASSERT_NE(agentsPane, nullptr);
    const uint16_t port = KELD_TEST_FREE_PORT();   // nobody listens: the agent stays unconnected
    // Static, so that steps without captures can use them, and so that what a step saw can still
    // be checked after the dialog has closed.
    static std::string shownPort, typedPort, question;
    static uint32_t shownKind;
    static uint16_t typed;
    typed = port;
    // Puts a text into a field of the inner pane as if it had been typed: focus first, then the
    // text and the changed mark, and last a key for the dialog to handle. That key is handled
    // after the step has returned, which is why an empty step follows each use.
    auto type = [](CPWIND *d, uint16_t index, const std::string &text) {
        CPWIND *w = innerPane(d);
        ASSERT_NE(w, nullptr);
        CP_WIND_SETFOCUS(w, index);
        N_TN *f = N_TN_OF(CP_ELEMENT_FIND_BY_INDEX(w->elements, index));
        ASSERT_NE(f, nullptr);
        uint8_t t[256];
        t[0] = uint8_t(text.size());
        memcpy(t + 1, text.data(), text.size());
        N_TN_SETTEXT(f, t);
        f->state |= N_TN_S_CHANGED;   // what the typing would have marked
        PLAT_HL_KEY(9, 0, 0);
    };

    // Cancelled: no agent.
    sSteps = {[](CPWIND *) {}, [](CPWIND *d) { CP_WIND_HIT_ELEMENT(d, 2); }};
    sStep = 0;
    CP_WIND_HIT_ELEMENT(agentsPane, FTM_PANE_E_ADD);
    // The hit returned only after the dialog had closed, so both steps must have run by now. The
    // empty first step gives the dialog a pass of its own before it is touched.
    EXPECT_EQ(sStep, 2u);
    pump([] { return false; }, 0.2);
    EXPECT_TRUE(m->agents.empty());

    // Confirmed: the typed host and port make an agent and its row.
    sSteps = {[](CPWIND *) {},
              [&type](CPWIND *d) {
                  CLS_GUI_ADDRESS_PANE *p = addressPane(d);
                  ASSERT_NE(p, nullptr);
                  // Kind and port are read before anything is typed, so they are the dialog's
                  // defaults.
                  shownKind = p->work.kind;
                  shownPort = fieldText(innerPane(d), 2);
                  type(d, 1, "127.0.0.1");
              },
              [](CPWIND *) {},
              [&type](CPWIND *d) { type(d, 2, std::to_string(typed)); },
              [](CPWIND *) {},
              [](CPWIND *d) {
                  // Read back before the hit on OK, since the field goes away with the dialog.
                  typedPort = fieldText(innerPane(d), 2);
                  CP_WIND_HIT_ELEMENT(d, 1);
              }};
    sStep = 0;
    CP_WIND_HIT_ELEMENT(agentsPane, FTM_PANE_E_ADD);
    EXPECT_EQ(sStep, sSteps.size());
    EXPECT_EQ(shownKind, uint32_t(CLS_ADR_KIND_TCPIP));
    EXPECT_EQ(shownPort, "3900");
    EXPECT_EQ(typedPort, std::to_string(port));
    ASSERT_TRUE(pump([&] { return m->agents.size() == 1; }, 20)) << TEST_FILED_MESSAGES();
    EXPECT_EQ(pstrText(m->agents[0]->address.host), "127.0.0.1");
    // Both ports are compared as 16-bit values, the type in which the free port was given.
    EXPECT_EQ(uint16_t(m->agents[0]->address.port), port);
    EXPECT_TRUE(pump([&] { return gFTM_GUI.rows[FTM_PANE_AGENTS - 1]->rowCount == 1; }, 5));

    // Remove with the row selected: "no" keeps the agent, "yes" removes it.
    N_RV_SELECT_NONE_BUT_ONE(gFTM_GUI.rows[FTM_PANE_AGENTS - 1], 0, 0);
    // Button 3 is the no and button 1 the yes. The no has to come first, because the yes removes
    // the one agent both need.
    for (const uint16_t button : {uint16_t(3), uint16_t(1)}) {
        SCOPED_TRACE(button);
        static uint16_t hit;
        hit = button;
        question.clear();
        sSteps = {[](CPWIND *) {}, [](CPWIND *d) {
                      auto *r = static_cast<CP_STDDLG_ALERT_REC *>(d->userData);
                      uint8_t t[256];
                      N_TN_GETTEXT(&r->field, t);
                      // The question is copied out before the button is hit, because the hit
                      // closes the dialog that holds the field.
                      question = pstrText(t);
                      CP_WIND_HIT_ELEMENT(d, hit);
                  }};
        sStep = 0;
        CP_WIND_HIT_ELEMENT(agentsPane, FTM_PANE_E_REMOVE);
        EXPECT_EQ(question, "Are you sure to remove this Agent (and it's transfer(s) in progress) from the list?");
        if (button == 3) {
            // That nothing happens can only be shown by waiting: the condition is never true, so
            // the pump runs its full 0.2 seconds before the agent is counted.
            pump([] { return false; }, 0.2);
            EXPECT_EQ(m->agents.size(), 1u);
        } else {
            // The removal is not complete when the dialog closes, so the agent list and then the
            // pane's row are waited for.
            EXPECT_TRUE(pump([&] { return m->agents.empty(); }, 20));
            EXPECT_TRUE(pump([&] { return gFTM_GUI.rows[FTM_PANE_AGENTS - 1]->rowCount == 0; }, 5));
        }
    }
    // The list outlives the test, so its steps are dropped here; the hook must go too, or it would
    // answer the modal dialogs of later tests as unexpected.
    sSteps.clear();
    CP_CORE_HOOK_UNREGISTER(hook);
}

}   // namespace
