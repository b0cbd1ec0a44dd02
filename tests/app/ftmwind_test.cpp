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
#include "app/ftmwind.h"
#include "comm/pipe.h"
#include "comm/tcp.h"
#include "controls/rowview.h"
#include "core/async.h"
#include "core/core.h"
#include "core/files.h"
#include "core/objurl.h"
#include "core/shell.h"
#include "db/cursops.h"
#include "db/cursor.h"
#include "db/job.h"
#include "ftm_fixture.h"
#include "gui/elemvalue.h"
#include "gui/pane.h"
#include "gui/view.h"
#include "gui/wind.h"
#include "platform/ticks.h"
#include "support/appgui.h"
#include "support/support.h"

namespace {

// Runs the transfer manager with its window for each test, on settings in a temporary folder.
// SetUp brings up the desktop, the communication layer and the manager in that order, and TearDown
// takes them down in reverse. The tests then work through the manager in m and the global window
// state: they resize the window, close it during a copy, or insert transfer records and read the
// list texts back through cell. Changes to the lists arrive while pump runs, so tests wait for
// them there.
struct FtmWindow : ::testing::Test {
    void SetUp() override
    {
        ASSERT_EQ(TEST_APP_GUI_UP(), 1);
        dir = TEST_TEMP_DIR("ftmwind");
        // The options keep a pointer into dir, so dir must not change until TearDown clears them.
        gSHELL_OPTIONS.settingsDir = dir.c_str();
        ASSERT_TRUE(CLS_INIT());
        _FTM_DB_REGISTER();
        _FTM_GUI_REGISTER();
        // The settings have to be in the folder before FTM_INIT runs.
        FTM_TEST_WRITE_SETTINGS(dir, 0);
        ASSERT_EQ(FTM_INIT(0, nullptr, 0), 1) << TEST_FILED_MESSAGES();
        m = gFTM;
    }
    // googletest also calls this after a fatal failure in SetUp, so it can meet a start that got
    // only part of the way.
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
    // Row -1 gives the column's heading. The buffer fits the longest Pascal string, one length
    // byte and 255 characters.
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
        // Pane numbers start at 1 and the arrays at 0, hence the subtraction.
        ASSERT_NE(gFTM_GUI.rows[pane - 1], nullptr) << pane;
        EXPECT_EQ(gFTM_GUI.rows[pane - 1]->columnCount, _FTM_GUI_COLUMN_COUNT(pane));
    }
    EXPECT_EQ(_FTM_GUI_COLUMN_COUNT(FTM_PANE_TRANSFERS), 11);
    EXPECT_EQ(cell(FTM_PANE_TRANSFERS, -1, 3), "#Sub");
    EXPECT_EQ(cell(FTM_PANE_AGENTS, -1, 2), "Connection Status");
    EXPECT_EQ(cell(FTM_PANE_CXN, -1, 3), "Info");

    // Widths are held to 500 to 1200 and heights to 200 to 800. The height may come out up to 40
    // below the wish, so 700 by 500 keeps its width and gets a height from 460 to 500.
    struct Case {
        uint16_t width, height;
        uint16_t wantWidth, wantHeightAtMost, wantHeightAtLeast;
    } cases[] = {
        {300, 100, 500, 200, 200},
        {2000, 2000, 1200, 800, 800 - 40},
        {700, 500, 700, 500, 500 - 40},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.width);
        uint16_t w = c.width, h = c.height;
        // The hook reads the wished size from w and h and writes the corrected one back, so the
        // checks below use the corrected values.
        EXPECT_EQ(_FTM_GUI_WIND_CLEANUP_HOOK(gFTM_GUI.window, &w, &h), 1u);
        EXPECT_EQ(w, c.wantWidth);
        EXPECT_LE(h, c.wantHeightAtMost);
        EXPECT_GE(h, c.wantHeightAtLeast);
        // The three lists share one rectangle that follows the window.
        CP_RECT r[3];
        for (uint32_t i = 0; i < 3; i++) ASSERT_TRUE(CP_ELEMENT_GETPOS(gFTM_GUI.paneWindow[i], FTM_PANE_E_LIST, &r[i]));
        EXPECT_EQ(r[0].right, int16_t(w - FTM_WIND_MARGIN));
        for (uint32_t i = 1; i < 3; i++) EXPECT_TRUE(memcmp(&r[0], &r[i], sizeof r[0]) == 0) << i;
    }
}

TEST_F(FtmWindow, ClosingHidesTheWindowAndTransfersGoOn)
{
    CPWIND *w = gFTM_GUI.window;
    CP_WIND_SHOW(w);
    ASSERT_TRUE(CP_VIEW_IS_VISIBLE(w->view));
    CP_WIND_HIT_CLOSEBOX(w);
    // Closing must only hide the window, as its lists are still read below while the copy runs.
    EXPECT_TRUE(CP_WIND_EXISTS(w));
    EXPECT_FALSE(CP_VIEW_IS_VISIBLE(w->view));

    // A copy to this station runs on and shows as a local data connection.
    static std::vector<uint32_t> done;
    // The list is static because a lambda used as a plain function pointer cannot capture; it is
    // emptied since it outlives a single run of the test.
    done.clear();
    gFTM_FILE_TRANSFER_REPORT = [](FTM_HANDLER *, uint32_t message, void *data, void *) -> uint32_t {
        if (message == FTM_HMSG_FILE_DONE) done.push_back(*static_cast<uint32_t *>(data));
        return 0;
    };
    const std::string src = dir + "/a.bin", dst = dir + "/FTM Drop Folder/a.bin";
    TEST_WRITE_FILE(src, std::vector<uint8_t>(300000, 7));
    CP_FSSPEC s, d;
    ASSERT_EQ(FT_PATH_TO_SPEC(src.c_str(), &s, 0), 0);
    // The destination file does not exist yet, so the spec is made for its folder and the file's
    // name is put in afterwards.
    ASSERT_EQ(FT_PATH_TO_SPEC((dir + "/FTM Drop Folder").c_str(), &d, 1), 0);
    // A Pascal string: the length 5, then five characters with no terminating zero.
    d.name[0] = 5;
    memcpy(d.name + 1, "a.bin", 5);
    char su[OBJURL_SIZE], du[OBJURL_SIZE];
    ASSERT_TRUE(CP_FS_OBJ_OBJURL_FROM_FSPEC(&s, su, 0));
    ASSERT_TRUE(CP_FS_OBJ_OBJURL_FROM_FSPEC(&d, du, 0));
    // An agent address of all zeros, with an empty name, stands for this station.
    const FTM_AGENT_ADR here{};
    ASSERT_EQ(_FTM_FILE_TRANSFER_NEW(m, nullptr, 5, su, du, 0, &here), 1);
    bool shown = false;
    // The connection's row goes away after the copy, so it is looked for on each pass and
    // remembered in shown; a look after the wait could come too late.
    ASSERT_TRUE(pump(
        [&] {
            N_RV *rv = gFTM_GUI.rows[FTM_PANE_CXN - 1];
            // The row count is tested first, so that no text is asked for a row that is not there.
            if (rv->rowCount == 1 && cell(FTM_PANE_CXN, 0, 1) == "Local" && cell(FTM_PANE_CXN, 0, 2) == "Data")
                shown = true;
            return !done.empty();
        },
        30));
    EXPECT_TRUE(shown);
    EXPECT_EQ(TEST_READ_FILE(dst), TEST_READ_FILE(src));
    ASSERT_TRUE(pump([&] { return gFTM_GUI.rows[FTM_PANE_CXN - 1]->rowCount == 0; }, 5));
    // TearDown does not reset this hook, so the test does it before the next one starts.
    gFTM_FILE_TRANSFER_REPORT = nullptr;
}

TEST_F(FtmWindow, TransferRowsShowStatusAgentsAndCallbacks)
{
    // The status text depends on more than the status: the outstanding count appears while
    // initializing, and a message follows "Failed" only when there is one.
    struct Row {
        uint16_t status, outstanding;
        const char *message;
        uint32_t sourceAgent;
        std::vector<uint8_t> callback;
        const char *wantStatus, *wantAgent, *wantCallback;
    };
    std::vector<uint8_t> remote(FTM_CALLBACK_SIZE), sub(FTM_CALLBACK_SIZE), none(FTM_CALLBACK_SIZE);
    // Byte 0 marks a callback to another station, whose address in bytes 4 to 7 is shown as
    // 10.1.2.3. Without the mark, a nonzero record number shows "Local" and all zeros show "-".
    remote[0] = 1;
    remote[4] = 10, remote[5] = 1, remote[6] = 2, remote[7] = 3;
    sub[19] = 9;
    const Row rows[] = {
        {FTM_STATUS_INITIALIZING, 3, "", 1, remote, "Initializing... (3)", "Local", "10.1.2.3"},
        {FTM_STATUS_FAILED, 0, "Disk full", 77, sub, "Failed: Disk full", "???", "Local"},
        {FTM_STATUS_FAILED_DELIVERED, 0, "", 1, none, "Failed", "Local", "-"},
    };
    // A cursor of the test's own writes the records, so the manager's cursor has to learn of them
    // through the database.
    NTM_CURS *c = NTM_CURS_NEW(FTM_BASE_ID, FTM_TABLE_TRANSFERS, NTM_CURS_F_RAW | NTM_CURS_F_NO_AUTO_QUERY, nullptr,
                               nullptr, 0);
    ASSERT_NE(c, nullptr);
    ASSERT_TRUE(NTM_CURS_SELECTION_CREATE(c, uint32_t(std::size(rows)), 1));
    std::vector<uint32_t> ids;
    for (uint32_t i = 0; i < std::size(rows); i++) {
        const Row &r = rows[i];
        // The argument 1 means the selection of new records; the manager's records are read below
        // with 0.
        NTM_CURS_FIELD_SET_BY_VAL(c, 1, FTM_FIELD_STATUS, i, r.status);
        NTM_CURS_FIELD_SET_BY_VAL(c, 1, FTM_FIELD_DISTRIBUTED, i, r.outstanding);
        NTM_CURS_FIELD_SET_BY_VAL(c, 1, FTM_FIELD_PRIORITY, i, 200);
        NTM_CURS_FIELD_SET_BY_VAL(c, 1, FTM_FIELD_SOURCE_AGENT, i, r.sourceAgent);
        // The whole 64-byte slot is stored, so it is zeroed first to leave nothing stray after a
        // short text.
        uint8_t text[64] = {0};
        FTM_PSTR_SET(text, sizeof text, TEST_PSTR(r.message));
        NTM_CURS_FIELD_SET_EXTENDED(c, 1, FTM_FIELD_MESSAGE, i, text, sizeof text, 0);
        NTM_CURS_FIELD_SET_EXTENDED(c, 1, FTM_FIELD_CALLBACK, i, r.callback.data(), FTM_CALLBACK_SIZE, 0);
        // The manager's cursor may sort the records differently, so each is found again by its id
        // and not by its index here.
        ids.push_back(NTM_CURS_RECORD_GET_ID(c, 1, i));
    }
    ASSERT_TRUE(NTM_CURS_SELECTION_INSERT(c, 1));
    NTM_CURS_DISPOSE(&c);
    // Inserting returns before the manager's cursor has the records, so the test waits until all
    // three are there.
    ASSERT_TRUE(pump([&] { return NTM_CURS_RECORD_COUNT(m->transfersCurs, 0) == std::size(rows); }, 20));
    EXPECT_EQ(gFTM_GUI.rows[FTM_PANE_TRANSFERS - 1]->rowCount, std::size(rows)) << "the pane follows the cursor";
    for (uint32_t i = 0; i < std::size(rows); i++) {
        SCOPED_TRACE(i);
        const int32_t row = NTM_CURS_RECORD_FIND_BY_ID(m->transfersCurs, 0, ids[i]);
        ASSERT_GE(row, 0);
        EXPECT_EQ(cell(FTM_PANE_TRANSFERS, row, 2), rows[i].wantStatus);
        EXPECT_EQ(cell(FTM_PANE_TRANSFERS, row, 3), std::to_string(rows[i].outstanding));
        EXPECT_EQ(cell(FTM_PANE_TRANSFERS, row, 5), rows[i].wantAgent);
        EXPECT_EQ(cell(FTM_PANE_TRANSFERS, row, 7), "Local");
        EXPECT_EQ(cell(FTM_PANE_TRANSFERS, row, 9), rows[i].wantCallback);
        EXPECT_EQ(cell(FTM_PANE_TRANSFERS, row, 10), "-");
    }
}

}   // namespace
