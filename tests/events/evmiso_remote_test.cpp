// The ingest schedule overview on a real server (keld --mask 0x35): a view
// of the Administrator's station adds rows through the ingest schedule
// server and follows INGS through its remote cursor: tracks per source in
// name order, items in start order (a later row of an equal start first),
// a row moved to another source, re-queries and the items asked for by time.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "app/clmsess.h"
#include "app/remdata.h"
#include "events/evm_server.h"
#include "events/evmiso.h"
#include "events/evmisosrv.h"

namespace iso_view {

struct Told {
    uint32_t message;
    uint32_t track;
    uint32_t record;
};
std::vector<Told> gTold;
std::vector<uint32_t> gOrder;   // the last track order told

void hook(uint32_t, uint32_t message, uintptr_t d1, uintptr_t d2, uintptr_t)
{
    Told t{message, 0, 0};
    switch (message) {
    case KELD_EVM_ISO_MSG_TRACK_ADDED:
    case KELD_EVM_ISO_MSG_TRACK_REMOVED: t.track = uint32_t(d1); break;
    case KELD_EVM_ISO_MSG_ITEM_ADDED:
    case KELD_EVM_ISO_MSG_ITEM_CHANGED:
    case KELD_EVM_ISO_MSG_ITEM_MOVED:
    case KELD_EVM_ISO_MSG_ITEM_STATE:
        t.track = *reinterpret_cast<const uint32_t *>(d1);
        t.record = reinterpret_cast<const KELD_EVM_ISO_ITEM_DATA *>(d2)->recordId;
        break;
    case KELD_EVM_ISO_MSG_ITEM_REMOVED:
        t.track = *reinterpret_cast<const uint32_t *>(d1);
        t.record = *reinterpret_cast<const uint32_t *>(d2);
        break;
    case KELD_EVM_ISO_MSG_TRACK_ORDER:
        gOrder.assign(reinterpret_cast<const uint32_t *>(d1),
                      reinterpret_cast<const uint32_t *>(d1) + *reinterpret_cast<const uint32_t *>(d2));
        break;
    default: break;
    }
    gTold.push_back(t);
}

bool told(uint32_t message)
{
    return std::any_of(gTold.begin(), gTold.end(), [&](const Told &t) { return t.message == message; });
}


struct IsoView : EvmServer {
    uint32_t view = 0;
    uint32_t kSourceA = 0, kSourceB = 0;   // "Alpha" and "beta"
    CPT t0{};

    // A source of the server's resource base; its id.
    static uint32_t source(const char *name)
    {
        NTM_CURS *c = NTM_CURS_NEW(KELDREM_BASE_ID, CP_FOURCC("SORC"), NTM_CURS_F_RAW | NTM_CURS_F_NO_AUTO_QUERY,
                                   KELDACM_APPL_CONTEXT_GET()->conn[KELDACM_CONN_RESOURCE], nullptr, 0);
        uint32_t id = 0;
        uint8_t text[64] = {};
        STR_C2P(name, text);
        if (c && NTM_CURS_SELECTION_CREATE(c, 1, 1) &&
            NTM_CURS_FIELD_SET_EXTENDED(c, 1, CP_FOURCC("NAME"), 0, text, sizeof text, NTM_CURS_SET_QUIET) &&
            NTM_CURS_SELECTION_INSERT(c, 1) == 1)
            id = NTM_CURS_RECORD_GET_ID(c, 1, 0);
        if (c) NTM_CURS_DISPOSE(&c);
        return id;
    }

    void SetUp() override
    {
        EvmServer::SetUp();
        gTold.clear();
        gOrder.clear();
    }
    void TearDown() override
    {
        KELD_EVM_ISO_DISPOSE(view);
        EvmServer::TearDown();
    }
    void open(uint32_t options)
    {
        ASSERT_NO_FATAL_FAILURE(start(true));
        kSourceB = source("beta");
        kSourceA = source("Alpha");
        ASSERT_TRUE(kSourceA && kSourceB) << serverLog();
        CPT_GET(&t0);
        t0 = CPT{10, 0, 0, 0, t0.day + 2};
        view = KELD_EVM_ISO_NEW(KELDCLM_GET_CURRENT_INFO(), options, hook, 0);
        ASSERT_NE(view, 0u);
        ASSERT_TRUE(pump([] { return told(KELD_EVM_ISO_MSG_READY); }, 10)) << serverLog();
    }
    bool query(int32_t fromDay, int32_t toDay, uint32_t options = 0)
    {
        const CPT from{0, 0, 0, 0, t0.day + fromDay}, to{0, 0, 0, 0, t0.day + toDay};
        gTold.clear();
        if (!KELD_EVM_ISO_QUERY(view, &from, &to, 0, 0, options)) return false;
        return pump([] { return told(KELD_EVM_ISO_MSG_QUERY_DONE); }, 10);
    }
    KELD_EVM_ISO_ITEM_MSG item(const char *name, uint32_t source, uint32_t minutes) const
    {
        KELD_EVM_ISO_ITEM_MSG m{};
        STR_C2P(name, m.name);
        m.start = t0;
        m.stop = t0;
        CPT_ADD_SECONDS(&m.stop, minutes * 60);
        CPT_COMPARE(&m.stop, &m.start, &m.duration);
        m.sourceId = source;
        m.destinationId = 9;
        return m;
    }
    // Added, and its rows' items in the view: whether they came.
    bool add(const KELD_EVM_ISO_ITEM_MSG &m, uint16_t recurrence, uint16_t count)
    {
        const size_t before = std::count_if(gTold.begin(), gTold.end(),
                                            [](const Told &t) { return t.message == KELD_EVM_ISO_MSG_ITEM_ADDED; });
        if (!KELD_EVM_ISO_ITEM_ADD(view, &m, recurrence, count)) return false;
        return pump([&] {
            return size_t(std::count_if(gTold.begin(), gTold.end(), [](const Told &t) {
                       return t.message == KELD_EVM_ISO_MSG_ITEM_ADDED;
                   })) >= before + count;
        }, 10);
    }
    std::vector<KELD_EVM_ISO_ITEM_DATA> items(uint32_t track, const CPT &at, const CPT *to = nullptr) const
    {
        KELD_EVM_ISO_ITEM_DATA *a = nullptr;
        uint32_t n = 0;
        if (!KELD_EVM_ISO_TRACK_ITEMS_GET(view, track, &at, to, &a, &n)) return {};
        std::vector<KELD_EVM_ISO_ITEM_DATA> out(a, a + n);
        KELD_EVM_ISO_TRACK_ITEMS_DISPOSE(&a);
        return out;
    }
};

TEST_F(IsoView, TracksAndItemsFollowTheSchedule)
{
    ASSERT_NO_FATAL_FAILURE(open(0));
    ASSERT_TRUE(query(-1, 10));
    ASSERT_TRUE(add(item("News", kSourceB, 30), KELD_EVM_ISO_DAILY, 3)) << serverLog();
    ASSERT_TRUE(add(item("Late", kSourceB, 60), 1, 1)) << serverLog();
    ASSERT_TRUE(add(item("Other", kSourceA, 30), 1, 1)) << serverLog();
    EXPECT_EQ(gOrder, (std::vector<uint32_t>{kSourceA, kSourceB})) << "by name, whatever the case";

    // Of the rows starting together, the one added later stands first.
    std::vector<KELD_EVM_ISO_ITEM_DATA> now = items(kSourceB, t0);
    ASSERT_EQ(now.size(), 2u);
    EXPECT_EQ(STR_TEXT(now[0].name), "Late");
    EXPECT_EQ(STR_TEXT(now[1].name), "News #1");
    EXPECT_EQ(now[1].groupId, now[1].recordId);
    // At a row's TO it is over; with a range every row of the range comes.
    CPT half = t0;
    CPT_ADD_SECONDS(&half, 30 * 60);
    now = items(kSourceB, half);
    ASSERT_EQ(now.size(), 1u);
    EXPECT_EQ(STR_TEXT(now[0].name), "Late");
    const CPT end{0, 0, 0, 0, t0.day + 5};
    EXPECT_EQ(items(kSourceB, t0, &end).size(), 4u);

    // Moved to the other source: the item changes track.
    KELD_EVM_ISO_ITEM_MSG m = item("Late", kSourceA, 60);
    m.recordId = now[0].recordId;
    gTold.clear();
    ASSERT_TRUE(KELD_EVM_ISO_ITEM_EDIT(view, &m, 0));
    ASSERT_TRUE(pump([] { return told(KELD_EVM_ISO_MSG_ITEM_MOVED); }, 10)) << serverLog();
    EXPECT_EQ(gTold.back().track, kSourceA);
    EXPECT_EQ(items(kSourceA, t0).size(), 2u);
    EXPECT_EQ(items(kSourceB, t0).size(), 1u);

    // A narrower query keeps what is still in range.
    ASSERT_TRUE(query(-1, 1));
    EXPECT_EQ(items(kSourceB, t0, &end).size(), 1u);
    EXPECT_EQ(items(kSourceA, t0, &end).size(), 2u);
    EXPECT_FALSE(told(KELD_EVM_ISO_MSG_TRACK_REMOVED));
    // Clearing the tracks tells of each; the result brings them back.
    ASSERT_TRUE(query(-1, 10, KELD_EVM_ISO_Q_CLEAR_TRACKS));
    EXPECT_TRUE(told(KELD_EVM_ISO_MSG_TRACK_REMOVED));
    EXPECT_EQ(items(kSourceB, t0, &end).size(), 3u);

    // A state change is told before the change itself; a restart waits again.
    const uint32_t news = items(kSourceB, t0)[0].recordId;
    gTold.clear();
    ASSERT_TRUE(setIngsState(news, KELDEVM_INGS_FAILED));
    ASSERT_TRUE(pump([] { return told(KELD_EVM_ISO_MSG_ITEM_CHANGED); }, 10)) << serverLog();
    ASSERT_EQ(gTold.size(), 2u);
    EXPECT_EQ(gTold[0].message, KELD_EVM_ISO_MSG_ITEM_STATE);
    EXPECT_EQ(gTold[0].record, news);
    gTold.clear();
    ASSERT_TRUE(KELD_EVM_ISO_ITEM_RESTART(view, news));
    ASSERT_TRUE(pump([] { return told(KELD_EVM_ISO_MSG_ITEM_CHANGED); }, 10)) << serverLog();
    EXPECT_TRUE(told(KELD_EVM_ISO_MSG_ITEM_STATE));
    EXPECT_EQ(items(kSourceB, t0)[0].state, KELDEVM_INGS_WAITING);

    // Deleting a row removes its item.
    gTold.clear();
    ASSERT_TRUE(KELD_EVM_ISO_ITEM_DELETE(view, m.recordId, 0, 1));
    ASSERT_TRUE(pump([] { return told(KELD_EVM_ISO_MSG_ITEM_REMOVED); }, 10)) << serverLog();
    EXPECT_EQ(gTold.back().record, m.recordId);
    EXPECT_EQ(items(kSourceA, t0).size(), 1u);
}

TEST_F(IsoView, ANewTrackIsPlacedByNameAndDisposalTellsOnce)
{
    ASSERT_NO_FATAL_FAILURE(open(KELD_EVM_ISO_O_CLIP_TRACKS));
    ASSERT_TRUE(query(-1, 10));
    // Without a source the row is shown on its placeholder clip's track.
    ASSERT_TRUE(add(item("Beta", 0, 10), 1, 1)) << serverLog();
    ASSERT_TRUE(add(item("alpha", 0, 10), 1, 1)) << serverLog();
    std::vector<uint32_t> order;
    for (const Told &t : gTold)
        if (t.message == KELD_EVM_ISO_MSG_TRACK_ADDED) order.push_back(t.track);
    ASSERT_EQ(order.size(), 2u);
    KELD_EVM_ISO_ITEM_DATA d{};
    EXPECT_TRUE(KELD_EVM_ISO_TRACK_ITEM_GET_DATA(view, order[1], items(order[1], t0)[0].recordId, &d));
    EXPECT_EQ(STR_TEXT(d.name), "alpha");
    EXPECT_EQ(d.clipId, order[1]);
    EXPECT_EQ(gOrder, (std::vector<uint32_t>{order[1], order[0]})) << "alpha before Beta";

    gTold.clear();
    KELD_EVM_ISO_DISPOSE(view);
    KELD_EVM_ISO_DISPOSE(view);
    EXPECT_EQ(std::count_if(gTold.begin(), gTold.end(),
                            [](const Told &t) { return t.message == KELD_EVM_ISO_MSG_DISPOSED; }),
              1);
    EXPECT_FALSE(KELD_EVM_ISO_ITEM_RESTART(view, d.recordId)) << "a disposed view sends nothing";
    view = 0;
}

}  // namespace iso_view
