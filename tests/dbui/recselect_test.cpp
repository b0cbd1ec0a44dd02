// The record-select dialog on a real base: the opening action, the current
// value preselected once the query completes, and what OK hands back.
#include "dbui/recselect.h"

#include <cstring>

#include "db/table.h"
#include "gui/elemvalue.h"
#include "db/queryjob_fixture.h"

namespace {
// The list as it stands once the dialog's query has run.
struct SelectSeen {
    uint32_t records = 0, current = 0, first = 0;
};

struct RecordSelect : QueryWorld {
    static inline RecordSelect *self;
    void SetUp() override
    {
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
    // The dialog's first idle starts its query (or opens the query
    // editor). The script's passes need not fall between the dialog's
    // idles, so the list is read once the query began and ran to its end,
    // however the passes fell on this machine.
    static bool queryOver(const NTM_UI_SELECT_DATA *d)
    {
        return !d->autoQuery && !d->busy && !d->cursor->pendingCount && NTM_JOB_CUE_EMPTY(self->base);
    }
    static void finishQuery()
    {
        NTM_UI_SELECT_DATA *d = data();
        for (int pass = 0; pass < 1000 && !queryOver(d); pass++) {
            self->drain();
            run(1);
        }
        EXPECT_TRUE(queryOver(d));
        run(3);   // what the query's end set off
        seen = {d->cursor->recordCount, d->rv.currentRow, d->rv.firstVisible};
    }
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
        play({[] {}, [] {}, finishQuery, [] { CP_WIND_HIT_ELEMENT(dialog(), NTM_UI_SEL_OK); }});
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
    play({[] {},
          [] {},
          [] {
              CPWIND *w = dialog();
              editorOpened = w && w->ditlID == 9202;
              CP_WIND_HIT_ELEMENT(w, 2);   // cancels the query editor
          },
          finishQuery,
          [] { CP_WIND_HIT_ELEMENT(dialog(), NTM_UI_SEL_OK); }});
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
