// The record list dialog on a real base: the filter, the initial record,
// what OK, Cancel and a double click hand back, and the alert when nothing
// is left.
#include "ui/app/tabsel.h"

#include "controls/gui_world.h"
#include "controls/stddlg.h"
#include "db/queryjob_fixture.h"
#include "gui/view.h"
#include "platform/headless.h"

namespace {
// What the dialog on screen showed.
struct Seen {
    bool alert = false;
    uint32_t records = 0, current = N_RV_NONE;
};

struct TabRecordSelect : WithWindows<QueryWorld> {
    void SetUp() override
    {
        QueryWorld::SetUp();
        makeItems();
        for (uint32_t i = 1; i <= 6; i++) addItem(100 + i, i, 0, "t", "");
    }
    static inline Seen seen;
    static void look()
    {
        run(3);
        CPWIND *w = dialog();
        seen = Seen{};
        if (!w) return;
        seen.alert = w->hook == _CP_STDDLG_ALERT_HOOK;
        if (seen.alert) return;
        auto *d = static_cast<KELD_UTIL_TABRECORD *>(w->userData);
        seen.records = d->cursor->recordCount;
        seen.current = d->rv.currentRow;
    }
};

// Leaves out the records whose 'A' is at least the refcon.
int32_t aBelow(NTM_CURS *c, uint32_t index, uint32_t refcon)
{
    uint32_t a = 0;
    NTM_CURS_FIELD_GET(c, 0, kFA, index, &a, sizeof a);
    return a >= refcon;
}
}  // namespace

TEST_F(TabRecordSelect, ChoosesAmongTheRecordsTheFilterKeeps)
{
    struct Case {
        uint32_t initial;
        uint16_t button;
        int32_t result;
        uint32_t id;
    };
    const Case cases[] = {
        {103, KELD_UTIL_SEL_OK, 1, 103},   // the initial record is the current row
        {103, KELD_UTIL_SEL_CANCEL, 0, 0},
        {105, KELD_UTIL_SEL_OK, 1, 101},   // filtered out: the list starts at its first row
    };
    for (const Case &k : cases) {
        uint32_t id = k.initial;
        static uint16_t button;
        button = k.button;
        play({[] {}, look, [] { CP_WIND_HIT_ELEMENT(dialog(), button); }});
        EXPECT_EQ(KELD_UTIL_TABRECORD_SELECT(kDbWorldBase, kItems, 0, nullptr, &id, aBelow, 5), k.result)
            << k.initial;
        EXPECT_EQ(id, k.id) << k.initial;
        EXPECT_FALSE(seen.alert);
        EXPECT_EQ(seen.records, 4u) << "the filter leaves out 5 and 6";
    }
}

TEST_F(TabRecordSelect, NothingLeftShowsTheAlertInsteadOfAnEmptyList)
{
    uint32_t id = 102;
    play({[] {}, look, [] { CP_WIND_HIT_ELEMENT(dialog(), 1); }});
    EXPECT_EQ(KELD_UTIL_TABRECORD_SELECT(kDbWorldBase, kItems, 0, nullptr, &id, aBelow, 0), 0);
    EXPECT_EQ(id, 0u);
    EXPECT_TRUE(seen.alert);
}

TEST_F(TabRecordSelect, ADoubleClickOnARowChoosesIt)
{
    uint32_t id = 0;
    play({[] {}, look,
          [] {
              CPWIND *w = dialog();
              const auto *d = static_cast<KELD_UTIL_TABRECORD *>(w->userData);
              const CP_POINT p{int16_t(d->rv.rowsRect.top + 2 * d->rv.rowHeight + 2), int16_t(d->rv.rowsRect.left + 5)};
              CP_POINT g{};
              CP_VIEW_LOCAL_TO_GLOBAL_POINT(w->view, &p, &g);
              PLAT_HL_TICKS(40);
              PLAT_HL_CLICK(g.v, g.h, 1, 0);
              PLAT_HL_CLICK(g.v, g.h, 1, 0);
          },
          [] {}, [] {}, [] {},
          [] {   // the double click did not end it: leave without a choice
              if (CPWIND *w = dialog(); w && w->hook == _KELD_UTIL_TABRECORD_SELECT_HOOK)
                  CP_WIND_HIT_ELEMENT(w, KELD_UTIL_SEL_CANCEL);
          }});
    EXPECT_EQ(KELD_UTIL_TABRECORD_SELECT(kDbWorldBase, kItems, 0, nullptr, &id, aBelow, 5), 1);
    EXPECT_EQ(id, 103u) << "the third row";
}
