// The record-select dialog on a real base: the opening action, the current
// value preselected once the query completes, and what OK hands back.
#include "dbui/recselect.h"

#include <cstring>

#include "controls/gui_world.h"
#include "db/table.h"
#include "dbui/queryedit.h"
#include "gui/elemvalue.h"
#include "db/queryjob_fixture.h"
#include "platform/wallclock.h"

namespace {
// The list as it stands once the dialog's query has run.
struct SelectSeen {
    uint32_t records = 0, current = 0, first = 0;
};

struct RecordSelect : WithWindows<QueryWorld> {
    static inline RecordSelect *self;
    // Simulated time: the windows' idle runs when the time of day reaches
    // a new frame, so the clock is fixed and moved on one frame at a time.
    static constexpr int64_t kStart = 1200000000;
    static constexpr int64_t kFrameUsec = 40000;
    static constexpr int kMaxFrames = 1000;   // 40 simulated seconds
    static inline int64_t usec;
    static void nextFrame()
    {
        usec += kFrameUsec;
        PLAT_WALLCLOCK_FIX(1, kStart + usec / 1000000, int32_t(usec % 1000000), 0);
    }
    void SetUp() override
    {
        usec = 0;
        nextFrame();
        QueryWorld::SetUp();
        self = this;
        makeItems();
        for (uint32_t i = 1; i <= 60; i++) {  // more than the list shows
            char t[8];
            std::snprintf(t, sizeof t, "t%02u", unsigned(i));
            addItem(100 + i, i * 10, 0, t, "");
        }
    }
    void listAll(bool on)
    {
        const uint32_t flag = NTM_TABLE_F_LIST_ALL;
        ASSERT_EQ(NTM_BASE_TABLE_SET_FLAGS(base, kItems, on ? flag : 0u, flag), 1);
    }
    static NTM_UI_SELECT_DATA *data() { return static_cast<NTM_UI_SELECT_DATA *>(dialog()->userData); }
    static inline SelectSeen seen;
    // A script step that waits for `ready` on simulated time: until it
    // holds (or kMaxFrames have passed) the clock moves on a frame and the
    // step comes again on the next pass; then `then` runs. The step runs
    // no passes of its own, so the script never runs ahead inside it.
    static std::function<void()> when(bool (*ready)(), void (*then)())
    {
        return [ready, then, frames = 0]() mutable {
            if (!ready() && frames++ < kMaxFrames) {
                nextFrame();
                gScriptStep--;
                return;
            }
            then();
        };
    }
    // The dialog's first idle starts its query (or opens the query
    // editor); the query is over once it began and ran to its end.
    static bool queryOver()
    {
        const NTM_UI_SELECT_DATA *d = data();
        self->drain();
        return !d->autoQuery && !d->busy && !d->cursor->pendingCount && NTM_JOB_CUE_EMPTY(self->base);
    }
    // The steps that wait for the query's end and what it set off (three
    // idles of the windows), read the list into `seen`, then run `then`.
    static std::vector<std::function<void()>> afterQuery(void (*then)())
    {
        return {when(queryOver, nextFrame), nextFrame, nextFrame, [then] {
                    EXPECT_TRUE(queryOver());
                    const NTM_UI_SELECT_DATA *d = data();
                    seen = {d->cursor->recordCount, d->rv.currentRow, d->rv.firstVisible};
                    then();
                }};
    }
    static void ok() { CP_WIND_HIT_ELEMENT(dialog(), NTM_UI_SEL_OK); }
};
}  // namespace

// The current value is found once the records are in, two rows kept in
// view above it; OK copies the result field and its fill-flag byte.
TEST_F(RecordSelect, PreselectsTheCurrentValueAndHandsBackTheResultField)
{
    listAll(true);
    struct Case {
        uint32_t key, resultField;
        std::vector<uint8_t> current;
        uint32_t row;
        std::vector<uint8_t> want;
    };
    auto u32 = [](uint32_t v) {
        std::vector<uint8_t> b(4);
        std::memcpy(b.data(), &v, 4);
        return b;
    };
    const Case cases[] = {
        {kFT, 0, text31("t20"), 19, text31("t20")},
        {NTM_HEADER_ID, kFA, u32(125), 24, u32(250)},   // 'NULL' compares the record id
        {kFA, NTM_HEADER_ID, u32(30), 2, u32(103)},     // and returns it
    };
    for (const Case &k : cases) {
        std::vector<uint8_t> buffer = k.current;
        uint8_t fill = 0xEE;
        play(afterQuery(ok));
        EXPECT_EQ(NTM_UI_RECORD_SELECT_FIELD_BY_FIELD(buffer.data(), k.resultField, kDbWorldBase, kItems, k.key,
                                                      nullptr, 0xFFFFFFFF, 0, &fill),
                  1);
        EXPECT_EQ(seen.records, 60u);
        EXPECT_EQ(seen.current, k.row);
        EXPECT_EQ(seen.first, k.row >= 2 ? k.row - 2 : 0) << "two rows above the current one";
        EXPECT_EQ(buffer, k.want);
        EXPECT_EQ(fill, NTM_FILL_FILLED);
    }
}

// Without flag 8 the first idle opens the query editor; cancelling it
// leaves the list empty, and OK on an empty list chooses nothing.
TEST_F(RecordSelect, WithoutListAllTheQueryEditorOpensAndCancelLeavesNothing)
{
    listAll(false);
    static bool editorOpened;
    editorOpened = false;
    std::vector<uint8_t> buffer = text31("t05");
    const std::vector<uint8_t> before = buffer;
    auto editorUp = [] { return dialog() && dialog()->ditlID == NTM_UI_QUERY_DLOG; };
    std::vector<std::function<void()>> steps = {when(editorUp, [] {
        CPWIND *w = dialog();
        editorOpened = w && w->ditlID == NTM_UI_QUERY_DLOG;
        CP_WIND_HIT_ELEMENT(w, 2);   // cancels the query editor
    })};
    for (auto &step : afterQuery(ok)) steps.push_back(std::move(step));
    play(steps);
    EXPECT_EQ(NTM_UI_RECORD_SELECT_BY_FIELD(buffer.data(), kDbWorldBase, kItems, kFT, nullptr, 0xFFFFFFFF, 0, nullptr),
              0);
    EXPECT_TRUE(editorOpened);
    EXPECT_EQ(seen.records, 0u);
    EXPECT_EQ(buffer, before);
}

// While a query runs the pointer turns through 9200 .. 9205, one step
// every 15 ticks.
TEST_F(RecordSelect, BusyPointerStepsEveryFifteenTicksWhileAQueryRuns)
{
    NTM_UI_SELECT_DATA d{};
    d.keyField = kFT;
    PLAT_TICKS_FIX(1, 1000);
    _NTM_UI_RECORD_SELECT_BY_FIELD_PATCH(nullptr, NTM_CURS_MSG_QUERY_START, nullptr, reinterpret_cast<uintptr_t>(&d));
    std::vector<uint32_t> shown;
    for (uint32_t t : {1000u, 1014u, 1015u, 1029u, 1030u, 1045u, 1060u, 1075u, 1090u}) {
        PLAT_TICKS_FIX(1, t);
        shown.push_back(_NTM_UI_RECORD_SELECT_BY_FIELD_HOOK(nullptr, CP_WM_CURSOR, 0, 0, nullptr, 0, &d));
    }
    EXPECT_EQ(shown, (std::vector<uint32_t>{9200, 9200, 9201, 9201, 9202, 9203, 9204, 9205, 9200}));
}
