// The rows behind a filter editor pane on a local content base: stored
// rows then new ones, a kept row not deleted in a smart bin, the write on
// confirmation (deletions, new rows, stored rows rewritten) and at once for
// pane index 1.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "content/comids.h"
#include "content/sbinedit.h"
#include "content/sbinpane.h"
#include "content_schema.h"
#include "core/async.h"
#include "core/files.h"
#include "db/base.h"
#include "db/cursops.h"
#include "db/cursor.h"
#include "db/job.h"
#include "support/support.h"

namespace sbinpane_test {

// PBIN names both the bins' table, made in SetUp, and the field of a filter row that holds its
// bin's id, so row() and stored() use the same constant as a field.
constexpr uint32_t kPaneRows = CP_FOURCC("FLTR"), kPaneBins = CP_FOURCC("PBIN");
constexpr uint32_t kPaneBin = 10;
constexpr uint32_t fPaneProp = CP_FOURCC("PROP"), fPaneMode = CP_FOURCC("MODE"), fPaneFlag = CP_FOURCC("FLAG");

// Each test gets its own folder and base. Rows go in through row(), the pane works on them through
// the editor, and stored() reads the base apart from the editor, so a test can tell a pending
// change from a written one.
struct SbinPane : ::testing::Test {
    std::string dir;
    NTM_BASE *base = nullptr;
    KELDCOM_SBIN_GUI_SETUP *editor = nullptr;
    // Counts the pane's read notices. Its address is the refcon given to the editor, and open()
    // does not reset it.
    int reads = 0;

    void SetUp() override
    {
        TEST_RESET_CORE();
        dir = TEST_TEMP_DIR("sbinpane");
        CP_FSSPEC folder{};
        ASSERT_EQ(FT_PATH_TO_SPEC(dir.c_str(), &folder, 1), 0);
        base = NTM_BASE_NEW(&folder, TEST_PSTR("COM DB"), KELD_COM_BASE_ID);
        ASSERT_NE(base, nullptr);
        ASSERT_EQ(content_schema::CONTENT_SCHEMA_UP(base, {kPaneBins, kPaneRows}), 0u);
        NTM_BASE_MOUNT_EXT(base, 0, 0);
    }
    void TearDown() override
    {
        // The editor goes before the base, since its rows are a cursor on that base.
        KELDCOM_SBIN_GUI_SETUP_CLOSE(&editor);
        if (base) NTM_BASE_KILL(&base);
        TEST_RESET_CORE();
    }
    // Runs jobs and async tasks in turn, because finishing one kind may queue the other. Both
    // loops are bounded, so a queue that never empties ends in a failed expectation and not in a
    // hang.
    void drain()
    {
        for (int round = 0; round < 20 && base; round++) {
            for (int i = 0; i < 5000 && !NTM_JOB_CUE_EMPTY(base); i++) _NTM_JOB_IDLE_ALL(base);
            _CP_ASYNC_TASKS();
        }
    }
    static void SBINPANE_READ(uintptr_t refcon) { ++*reinterpret_cast<int *>(refcon); }
    // An ASSERT here leaves only this helper, so callers wrap it in ASSERT_NO_FATAL_FAILURE to
    // stop the test as well.
    void open(uint32_t paneIndex)
    {
        KELDCOM_SBIN_GUI_SETUP_CLOSE(&editor);
        editor = KELDCOM_SBIN_GUI_SETUP_OPEN(kPaneBin, paneIndex, false, SBINPANE_READ, reinterpret_cast<uintptr_t>(&reads));
        ASSERT_NE(editor, nullptr);
        drain();
        ASSERT_TRUE(editor->loaded);
    }
    // Stores one row without going through the editor and returns its id, or 0 when no cursor
    // could be made. The property is left unset.
    static uint32_t row(uint32_t bin, uint32_t mode, uint32_t flags)
    {
        NTM_CURS *c = NTM_CURS_NEW(KELD_COM_BASE_ID, kPaneRows, NTM_CURS_F_RAW, nullptr, nullptr, 0);
        EXPECT_NE(c, nullptr);
        if (!c) return 0;
        EXPECT_EQ(NTM_CURS_SELECTION_CREATE(c, 1, 1), 1);
        NTM_CURS_FIELD_SET_BY_VAL(c, 1, kPaneBins, 0, bin);
        NTM_CURS_FIELD_SET_BY_VAL(c, 1, fPaneMode, 0, mode);
        NTM_CURS_FIELD_SET_BY_VAL(c, 1, fPaneFlag, 0, flags);
        // The new record has its id before it is inserted, and the stored row keeps it.
        const uint32_t id = NTM_CURS_RECORD_GET_ID(c, 1, 0);
        EXPECT_EQ(NTM_CURS_SELECTION_INSERT(c, 1), 1);
        NTM_CURS_DISPOSE(&c);
        return id;
    }
    // The stored rows of the bin: id -> (mode, property).
    static std::map<uint32_t, std::pair<uint32_t, uint32_t>> stored()
    {
        std::map<uint32_t, std::pair<uint32_t, uint32_t>> out;
        const uint32_t bin = kPaneBin;
        // A new cursor on each call, so the result is what the base holds now. Without a cursor
        // the map is empty.
        NTM_CURS *c = NTM_CURS_NEW_BY_FIELD(KELD_COM_BASE_ID, kPaneRows, nullptr, kPaneBins, &bin, NTM_CURS_F_RAW);
        for (uint32_t i = 0; c && i < c->recordCount; i++) {
            uint16_t mode = 0;
            uint32_t prop = 0;
            NTM_CURS_FIELD_GET(c, 0, fPaneMode, i, &mode, 2);
            NTM_CURS_FIELD_GET(c, 0, fPaneProp, i, &prop, 4);
            out[NTM_CURS_RECORD_GET_ID(c, 0, i)] = {mode, prop};
        }
        if (c) NTM_CURS_DISPOSE(&c);
        return out;
    }
};

TEST_F(SbinPane, ChangesWaitForConfirmationThenAllAreWritten)
{
    const uint32_t plain = row(kPaneBin, 1, 0), kept = row(kPaneBin, 2, KELDCOM_SBIN_ROW_KEEP);
    // A row of bin 11, which must not show in the pane of bin 10: the count below is 2, not 3.
    row(kPaneBin + 1, 1, 0);
    ASSERT_NO_FATAL_FAILURE(open(3));
    EXPECT_EQ(reads, 1);
    ASSERT_EQ(KELDCOM_SBIN_GUI_SETUP_ROW_COUNT(editor), 2u);
    int32_t sel = -1;
    uint32_t index = 0;
    ASSERT_TRUE(KELDCOM_SBIN_GUI_SETUP_ROW_AT(editor, 1, &sel, &index));
    EXPECT_EQ(NTM_CURS_RECORD_GET_ID(editor->rows, sel, index), kept) << "stored rows by id";

    EXPECT_EQ(KELDCOM_SBIN_GUI_SETUP_DELETE(editor, 1), 0) << "a kept row stays in a smart bin";
    EXPECT_EQ(KELDCOM_SBIN_GUI_SETUP_DELETE(editor, 0), 1);
    ASSERT_EQ(KELDCOM_SBIN_GUI_SETUP_ROW_COUNT(editor), 1u);
    // With the plain row gone, the kept row moves from index 1 to 0 and the new row takes index 1.
    // The two changes below rely on that order.
    ASSERT_EQ(KELDCOM_SBIN_GUI_SETUP_ADD(editor), 1);
    ASSERT_EQ(KELDCOM_SBIN_GUI_SETUP_ROW_COUNT(editor), 2u);
    const uint32_t prop = CP_FOURCC("NAME");
    const uint16_t mode = 3;
    EXPECT_EQ(KELDCOM_SBIN_GUI_SETUP_SET(editor, 1, fPaneProp, &prop, 4), 1);
    EXPECT_EQ(KELDCOM_SBIN_GUI_SETUP_SET(editor, 0, fPaneMode, &mode, 2), 1);
    EXPECT_EQ(KELDCOM_SBIN_GUI_SETUP_ROW_AT(editor, 2, &sel, &index), false);
    drain();
    // By now a deletion, a new row and a changed mode are pending, yet the base still holds the
    // first two rows and the kept one's mode is still 2.
    EXPECT_EQ(stored().size(), 2u) << "nothing written before the confirmation";
    EXPECT_EQ(stored()[kept].first, 2u);

    ASSERT_EQ(KELDCOM_SBIN_GUI_SETUP_CONFIRM(editor), 1);
    drain();
    const auto after = stored();
    // One row deleted and one added gives 2 again, so the count alone proves nothing and the ids
    // are checked too.
    ASSERT_EQ(after.size(), 2u);
    EXPECT_FALSE(after.count(plain));
    EXPECT_EQ(after.at(kept).first, 3u);
    // The test never learned the new row's id. Of the two ids in the map it is the one that is not
    // kept, whether it sorts first or last.
    const uint32_t added = after.begin()->first == kept ? after.rbegin()->first : after.begin()->first;
    EXPECT_EQ(after.at(added).second, prop);
    EXPECT_EQ(KELDCOM_SBIN_GUI_SETUP_ROW_COUNT(editor), 2u) << "read again: both stored";
    // One notice from the opening and one from the reading after the write.
    EXPECT_EQ(reads, 2);
}

TEST_F(SbinPane, PaneIndexOneWritesAtOnce)
{
    const uint32_t only = row(kPaneBin, 1, 0);
    ASSERT_NO_FATAL_FAILURE(open(KELDCOM_SBIN_PANE_AT_ONCE));
    const uint16_t mode = 5;
    ASSERT_EQ(KELDCOM_SBIN_GUI_SETUP_SET(editor, 0, fPaneMode, &mode, 2), 1);
    // No confirmation is given in this test: draining the queues is enough for mode 5 to replace
    // the stored 1, and for the added row, with no field set by the test, to be stored.
    drain();
    EXPECT_EQ(stored().at(only).first, 5u);
    ASSERT_EQ(KELDCOM_SBIN_GUI_SETUP_ADD(editor), 1);
    drain();
    EXPECT_EQ(stored().size(), 2u);
    EXPECT_EQ(KELDCOM_SBIN_GUI_SETUP_ROW_COUNT(editor), 2u);
}

}  // namespace sbinpane_test
