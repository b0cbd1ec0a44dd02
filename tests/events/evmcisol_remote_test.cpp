// The client ingest schedule list on a real server (keld --mask 0x35): the
// Administrator's station lists the scheduled and recording rows of INGS,
// ordered by state and later start, follows their changes, marks a row
// done (it stays five minutes, on a clock moved by the test) and answers
// the content client's bin item field 33 through gKELD_COM_EVM.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/acmlink.h"
#include "content/evmciso.h"
#include "core/async.h"
#include "events/evm_server.h"
#include "events/evmcisol.h"
#include "events/evmdb.h"
#include "platform/ticks.h"

namespace ciso_list {

std::vector<uint32_t> gHeard;   // the owner's messages
uint32_t gAhead;                // seconds the test moves the clocks on

// The list's timed work reads this clock while it is installed: real time plus gAhead, so it keeps
// running while the test jumps it forward. The source is set for the whole process, so each test
// that installs it puts nullptr back at its end.
uint32_t aheadClock(CPT *out, uint8_t, uint32_t, uintptr_t)
{
    CP_ASYNC_CLOCK_RTC_TIME(out);
    CPT_ADD_SECONDS(out, gAhead);
    return 0;
}

void owner(uint32_t, uint32_t message, void *, void *, uintptr_t) { gHeard.push_back(message); }

bool heard(uint32_t message) { return std::find(gHeard.begin(), gHeard.end(), message) != gHeard.end(); }

// Call begin() first, as it sets t0, then row(), whose times are counted from t0, then open().
// Rows inserted before open() come with the first load, later changes as messages in gHeard. Clear
// gHeard before a step whose message is awaited, or an earlier one ends the wait at once.
struct CisoList : EvmServer {
    uint32_t list = 0;
    CPT t0{};

    void SetUp() override
    {
        EvmServer::SetUp();
        gHeard.clear();
        gAhead = 0;
    }
    void TearDown() override
    {
        KELD_EVM_CISO_DISPOSE(list);
        EvmServer::TearDown();
    }
    static CLS_CLIENT *events() { return KELDACM_APPL_CONTEXT_GET()->conn[KELDACM_CONN_EVENT]; }
    // A row of INGS on the server in that state, starting `hours` after t0; its id.
    uint32_t row(const char *name, uint32_t state, uint8_t hours, uint32_t clip = 0) const
    {
        NTM_CURS *c = NTM_CURS_NEW(KELD_EVM_BASE_ID, KELDEVM_TABLE_INGS, NTM_CURS_F_RAW | NTM_CURS_F_NO_AUTO_QUERY,
                                   events(), nullptr, 0);
        uint32_t id = 0;
        uint8_t text[64] = {};
        STR_C2P(name, text);
        CPT from = t0, to = t0;
        // Each row runs ten minutes. With t0 at 08:00, hours = 2 gives FROM 10:00 and TO 10:10.
        // The start time is what orders rows of equal state, so rows meant to be compared need
        // different hours.
        CPT_ADD_SECONDS(&from, hours * 3600u);
        CPT_ADD_SECONDS(&to, hours * 3600u + 600);
        if (c && NTM_CURS_SELECTION_CREATE(c, 1, 1)) {
            NTM_CURS_FIELD_SET_EXTENDED(c, 1, CP_FOURCC("NAME"), 0, text, sizeof text, NTM_CURS_SET_QUIET);
            NTM_CURS_FIELD_SET_BY_VAL(c, 1, CP_FOURCC("MSTA"), 0, state);
            NTM_CURS_FIELD_SET_BY_VAL(c, 1, CP_FOURCC("CLIP"), 0, clip);
            NTM_CURS_FIELD_SET_EXTENDED(c, 1, CP_FOURCC("FROM"), 0, &from, sizeof from, NTM_CURS_SET_QUIET);
            NTM_CURS_FIELD_SET_EXTENDED(c, 1, KELDEVM_FIELD_TO, 0, &to, sizeof to, NTM_CURS_SET_QUIET);
            // The id stays 0 if the cursor, the selection or the insert fails, so callers compare
            // the result with 0 to learn whether the server took the row.
            if (NTM_CURS_SELECTION_INSERT(c, 1) == 1) id = NTM_CURS_RECORD_GET_ID(c, 1, 0);
        }
        if (c) NTM_CURS_DISPOSE(&c);
        return id;
    }
    void begin()
    {
        ASSERT_NO_FATAL_FAILURE(start(true));
        CPT_GET(&t0);
        // Tomorrow at 08:00, whatever the time of the run: the few hours that row() adds then stay
        // within one day, and the start order does not depend on when the test is run.
        t0 = CPT{8, 0, 0, 0, t0.day + 1};
    }
    void open()
    {
        list = KELD_EVM_CISO_NEW(nullptr, 0, owner, 0);
        ASSERT_NE(list, 0u);
        ASSERT_TRUE(pump([] { return heard(KELD_EVM_CISO_MSG_LOADED); }, 10)) << serverLog();
    }
    uint32_t count() const
    {
        uint32_t n = 0;
        KELD_EVM_CISO_PROPERTY_GET(list, KELD_EVM_CISO_PROP_COUNT, &n);
        return n;
    }
    std::vector<std::string> names() const
    {
        std::vector<std::string> out;
        // Names are read by index from 0 up, so the vector shows the list's own order and not the
        // order of insertion. The text is a string with a length byte first, converted by
        // STR_TEXT.
        for (uint32_t i = 0; i < count(); i++) {
            uint8_t text[256] = {};
            KELD_EVM_CISO_ITEM_FIELD_GET(list, KELD_EVM_CISO_FIELD_NAME, i, text);
            out.push_back(STR_TEXT(text));
        }
        return out;
    }
};

TEST_F(CisoList, ScheduledAndRecordingRowsInOrderAndADoneRowLingers)
{
    ASSERT_NO_FATAL_FAILURE(begin());
    const uint32_t recording = row("Recording", KELDEVM_INGS_RECORDING, 1);
    ASSERT_NE(row("Scheduled", KELDEVM_INGS_SCHEDULED, 2), 0u);
    const uint32_t waiting = row("Waiting", KELDEVM_INGS_WAITING, 3);
    ASSERT_NE(row("Old", KELDEVM_INGS_DONE, 0), 0u);
    ASSERT_NE(recording, 0u) << serverLog();
    ASSERT_NO_FATAL_FAILURE(open());
    // Of the four rows two are listed: the waiting one and the one already done before the list
    // was opened are left out. The scheduled row stands before the recording one although both
    // were inserted the other way round.
    EXPECT_EQ(names(), (std::vector<std::string>{"Scheduled", "Recording"}));
    uint32_t n = 0;
    EXPECT_TRUE(KELD_EVM_CISO_PROPERTY_GET(list, KELD_EVM_CISO_PROP_RECORDING, &n));
    EXPECT_EQ(n, 1u);
    uint32_t at = 99, word = 0;
    ASSERT_TRUE(KELD_EVM_CISO_ITEM_INDEX_FIND_BY_ID(list, recording, &at, 0));
    EXPECT_EQ(at, 1u);
    EXPECT_TRUE(KELD_EVM_CISO_ITEM_FIELD_GET(list, KELD_EVM_CISO_FIELD_ID, at, &word));
    EXPECT_EQ(word, recording);
    // The call succeeds but writes nothing, so word must still hold the id read just before. An
    // index past the end, as with 2 here, fails instead.
    EXPECT_TRUE(KELD_EVM_CISO_ITEM_FIELD_GET(list, KELD_EVM_CISO_FIELD_LAST + 1, at, &word)) << "above 21: unwritten";
    EXPECT_EQ(word, recording);
    EXPECT_FALSE(KELD_EVM_CISO_ITEM_FIELD_GET(list, KELD_EVM_CISO_FIELD_ID, 2, &word));

    // A waiting row comes once it is scheduled: of equal states the later first.
    gHeard.clear();
    // The row starts at 11:00 and the one already scheduled at 10:00, so it must come in above
    // that one.
    ASSERT_TRUE(setIngsState(waiting, KELDEVM_INGS_SCHEDULED));
    ASSERT_TRUE(pump([] { return heard(KELD_EVM_CISO_MSG_ADDED); }, 10)) << serverLog();
    EXPECT_EQ(names(), (std::vector<std::string>{"Waiting", "Scheduled", "Recording"}));

    // Marked done: it stays, last, for five minutes after its change.
    gHeard.clear();
    ASSERT_TRUE(KELD_EVM_CISO_ITEM_MARK_AS_DONE(list, recording));
    ASSERT_TRUE(pump([] { return heard(KELD_EVM_CISO_MSG_CHANGED); }, 10)) << serverLog();
    ASSERT_TRUE(KELD_EVM_CISO_ITEM_INDEX_FIND_BY_ID(list, recording, &at, 0));
    EXPECT_TRUE(KELD_EVM_CISO_ITEM_FIELD_GET(list, KELD_EVM_CISO_FIELD_STATUS, at, &word));
    EXPECT_EQ(word, KELDEVM_INGS_DONE);
    EXPECT_EQ(count(), 3u);
    CP_ASYNC_CLOCK_SET_SOURCE(aheadClock, 0);
    // Two clocks are moved. Ticks run at 60 a second and give the row its age: ten seconds short
    // of the linger time here, then 20 more, which is ten past it. gAhead makes the next sweep
    // due, and it has to grow again for the second sweep, or nothing would look at the row.
    PLAT_TICKS_FIX(1, PLAT_TICKS() + (KELD_EVM_CISO_LINGER_SECONDS - 10) * 60);
    gAhead = KELD_EVM_CISO_SWEEP_SECONDS + 1;
    settle(0.2);
    EXPECT_EQ(count(), 3u) << "not yet";
    PLAT_TICKS_FIX(1, PLAT_TICKS() + 20 * 60);
    gAhead += KELD_EVM_CISO_SWEEP_SECONDS + 1;
    ASSERT_TRUE(pump([] { return heard(KELD_EVM_CISO_MSG_REMOVED); }, 5));
    EXPECT_EQ(names(), (std::vector<std::string>{"Waiting", "Scheduled"}));
    PLAT_TICKS_FIX(0, 0);
    CP_ASYNC_CLOCK_SET_SOURCE(nullptr, 0);
}

TEST_F(CisoList, TheContentClientsTableReachesTheListAndTwoListsShareTheSweep)
{
    ASSERT_NO_FATAL_FAILURE(begin());
    ASSERT_NE(row("Clip", KELDEVM_INGS_RECORDING, 1, 4242), 0u) << serverLog();
    ASSERT_NE(gKELD_COM_EVM.cisoNew, nullptr);
    const uint32_t shared = gKELD_COM_EVM.cisoNew(nullptr, 0, [](uint32_t, uint32_t, void *, uintptr_t) { return 0; }, 0);
    ASSERT_NE(shared, 0u);
    ASSERT_NO_FATAL_FAILURE(open());
    // This list's own callback ignores its messages, so the test asks again and again until the
    // row can be found. Id 0 with clip 4242 searches by the clip.
    ASSERT_TRUE(pump([shared] {
        uint32_t i = 0;
        return gKELD_COM_EVM.cisoItemIndexFindById(shared, 0, &i, 4242) == 1;
    }, 10));
    uint32_t status = 0;
    EXPECT_TRUE(gKELD_COM_EVM.cisoItemFieldGet(shared, KELD_EVM_CISO_FIELD_STATUS, 0, &status));
    EXPECT_EQ(status, KELDEVM_INGS_RECORDING);
    gKELD_COM_EVM.cisoDispose(shared);
    EXPECT_FALSE(gKELD_COM_EVM.cisoItemFieldGet(shared, KELD_EVM_CISO_FIELD_STATUS, 0, &status)) << "disposed";

    // The other list still sweeps: a row that ends goes five minutes later.
    gHeard.clear();
    uint32_t at = 0;
    ASSERT_TRUE(KELD_EVM_CISO_ITEM_INDEX_FIND_BY_ID(list, 0, &at, 4242));
    uint32_t id = 0;
    KELD_EVM_CISO_ITEM_FIELD_GET(list, KELD_EVM_CISO_FIELD_ID, at, &id);
    // A failed row lingers like a done one: first it is reported as changed, and only a sweep
    // after the linger time removes it.
    ASSERT_TRUE(setIngsState(id, KELDEVM_INGS_FAILED));
    ASSERT_TRUE(pump([] { return heard(KELD_EVM_CISO_MSG_CHANGED); }, 10));
    CP_ASYNC_CLOCK_SET_SOURCE(aheadClock, 0);
    PLAT_TICKS_FIX(1, PLAT_TICKS() + (KELD_EVM_CISO_LINGER_SECONDS + 1) * 60);
    gAhead = KELD_EVM_CISO_SWEEP_SECONDS + 1;
    ASSERT_TRUE(pump([] { return heard(KELD_EVM_CISO_MSG_REMOVED); }, 5));
    EXPECT_EQ(count(), 0u);
    PLAT_TICKS_FIX(0, 0);
    CP_ASYNC_CLOCK_SET_SOURCE(nullptr, 0);
}

}  // namespace ciso_list
