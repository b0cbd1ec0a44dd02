// AV monitors registered with the engine on a local resource base: a
// video player alone, without a port, gets one component of eight tracks
// in the computer's device; a port names the station's player server; a
// second monitor shares the device and an unknown computer gets one of its
// own; unregistering takes only the station's own rows and components.
#include <cstring>

#include "app/imc.h"
#include "app/rembase.h"
#include "core/byteorder.h"
#include "hardware/hamavmon.h"
#include "hardware/hameng.h"
#include "hardware/hardware.h"

namespace {

// Each test inserts a computer row, starts the engine over it, then registers monitors through
// _KELDHAM_AVMON_CREATE, which writes the new destination and component ids back into the caller's
// record. Those ids are the keys for all later checks: the engine's in-memory graph is searched
// for components and nodes, and the base is read for the DEST and DSTC rows. Queued work is
// drained before rows are read, so that the two sides are compared once they have settled.
constexpr uint32_t kStation = 42, kOther = 43;

struct HamAvmon : RemBase {
    void SetUp() override
    {
        RemBase::SetUp();
        start();
    }
    void TearDown() override
    {
        // The engine goes down while the base still stands; the base fixture's own teardown comes
        // last.
        KELDHAM_KILL();
        gKELDHAM_PARTS = {};
        _KELDACM_IMC_RESET();
        RemBase::TearDown();
    }
    // Call this after inserting the device rows a test relies on, as the drain comes before the
    // engine is initialised. A failed assertion returns only from this helper, hence the
    // ASSERT_NO_FATAL_FAILURE around its calls.
    void engine()
    {
        drain();
        KELDHAM_REGISTER();
        gKELD_APPL_FLAGS = KELD_MOD_HARDWARE | KELD_MOD_RESOURCE;
        KELDHAM_INIT(&modules);
        ASSERT_NE(gKELDHAM_ENG, nullptr);
    }
    static KELDHAM_AVMON monitor(const char *name, uint32_t computer, uint32_t video, uint32_t prompter = 0)
    {
        // Zero-filled, so playerPort stays 0 and localIp empty unless a test sets them: the case
        // without a player server.
        KELDHAM_AVMON r{};
        STR_C2P(name, r.name);
        r.clientId = kStation;
        r.computerId = computer;
        r.videoPlayer = video;
        r.prompterPlayer = prompter;
        return r;
    }
    // The result is owned by the graph and must not be kept past its component's removal. The
    // device is written to `in` only on a match.
    static KELDHAM_DEVCOMPONENT *component(uint32_t id, KELDHAM_DEVICE **in = nullptr)
    {
        for (auto &d : gKELDHAM_ENG->graph.devices)
            for (auto &c : d->components)
                if (c->id == id) {
                    if (in) *in = d.get();
                    return c.get();
                }
        return nullptr;
    }
    // Matches by id, not by pointer, so it can still be asked once the component is gone; nodes
    // without a component are skipped.
    static size_t nodesOf(uint32_t componentId)
    {
        size_t n = 0;
        for (auto &node : gKELDHAM_ENG->graph.nodes) n += node->component && node->component->id == componentId;
        return n;
    }
    // The kind is the first two bytes of the row's DATA field. A missing row gives 0, which the
    // unregistering test relies on.
    static uint16_t destKind(uint32_t id)
    {
        std::vector<uint8_t> data(KELDHAM_AVMON_DEST_SIZE);
        NTM_CURS *c = NTM_CURS_NEW_BY_ID(kBase, CP_FOURCC("DEST"), nullptr, id, 3);
        if (!c) return 0;
        uint16_t kind = 0;
        if (NTM_CURS_RECORD_COUNT(c, 0)) {
            NTM_CURS_FIELD_GET(c, 0, CP_FOURCC("DATA"), 0, data.data(), uint32_t(data.size()));
            memcpy(&kind, data.data(), 2);
        }
        NTM_CURS_DISPOSE(&c);
        return kind;
    }
    static size_t dstcRows(uint32_t dest)
    {
        NTM_CURS *c = NTM_CURS_NEW_WHERE(kBase, CP_FOURCC("DSTC"), NTM_CURS_F_RAW, nullptr, CP_FOURCC("DEST"), dest);
        // No cursor counts as no rows.
        const size_t n = c ? NTM_CURS_RECORD_COUNT(c, 0) : 0;
        if (c) NTM_CURS_DISPOSE(&c);
        return n;
    }
};

TEST_F(HamAvmon, AMonitorBecomesADestinationWithAComponentPerPlayer)
{
    const uint32_t computer = insert("DEVE", {}, "Edit 1");
    ASSERT_NO_FATAL_FAILURE(engine());
    KELDHAM_AVMON r = monitor("Editor Monitor 1", computer, 11);
    ASSERT_EQ(_KELDHAM_AVMON_CREATE(&r), 1);
    drain();
    EXPECT_NE(r.destinationId, 0u);
    EXPECT_EQ(destKind(r.destinationId), KELDHAM_AVMON_DEST_KIND);
    EXPECT_GT(dstcRows(r.destinationId), 0u);
    // The OR is 0 only if all three ids are 0, so one check covers every player that was not
    // named.
    EXPECT_EQ(r.prompterComponent | r.textComponent | r.streamComponent, 0u);
    KELDHAM_DEVICE *d = nullptr;
    KELDHAM_DEVCOMPONENT *c = component(r.videoComponent, &d);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(d->id, computer);
    EXPECT_EQ(c->kind, KELDHAM_KIND_TRANSCODER);
    EXPECT_EQ(c->clientId, kStation);
    EXPECT_EQ(c->playerId, 11u);
    EXPECT_EQ(c->tracks.size(), 8u);
    EXPECT_EQ(nodesOf(c->id), 8u);
    EXPECT_EQ(CORE_GET_BE32(c->setup + KELDHAM_TRC_PLAYER), 11u);
    EXPECT_EQ(CORE_GET_BE16(c->setup + KELDHAM_TRC_ALIAS), 0) << "port 0: the local player alone";
    EXPECT_EQ(text(c->setup + 8), "Editor Monitor 1");

    // With the station's player server; the same device; a prompter too.
    KELDHAM_AVMON s = monitor("Editor Monitor 2", computer, 12, 13);
    STR_C2P("10.1.2.3", s.localIp);
    s.playerPort = 8136;
    ASSERT_EQ(_KELDHAM_AVMON_CREATE(&s), 1);
    KELDHAM_DEVICE *same = nullptr;
    KELDHAM_DEVCOMPONENT *v = component(s.videoComponent, &same);
    ASSERT_NE(v, nullptr);
    // Compares the device objects themselves: a second device made with the same id would fail
    // here.
    EXPECT_EQ(same, d);
    EXPECT_EQ(CORE_GET_BE16(v->setup + KELDHAM_TRC_ALIAS), 2);
    EXPECT_EQ(CORE_GET_BE16(v->setup + 280), 8136);
    EXPECT_EQ(text(v->setup + 216), "10.1.2.3");
    KELDHAM_DEVCOMPONENT *p = component(s.prompterComponent);
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(p->tracks.size(), 1u);
    EXPECT_EQ(p->tracks[0]->sourceFlavour, CP_FOURCC("PRMP"));

    // A computer the graph does not know.
    KELDHAM_AVMON t = monitor("Editor Monitor 3", 777, 14);
    ASSERT_EQ(_KELDHAM_AVMON_CREATE(&t), 1);
    KELDHAM_DEVICE *made = nullptr;
    ASSERT_NE(component(t.videoComponent, &made), nullptr);
    EXPECT_EQ(made->id, 777u);
    EXPECT_EQ(text(made->name), KELDHAM_AVMON_NEW_DEVICE);
}

TEST_F(HamAvmon, UnregisteringTakesOnlyTheStationsOwnRows)
{
    const uint32_t computer = insert("DEVE", {}, "Edit 1");
    ASSERT_NO_FATAL_FAILURE(engine());
    KELDHAM_AVMON r = monitor("Editor Monitor 1", computer, 11);
    ASSERT_EQ(_KELDHAM_AVMON_CREATE(&r), 1);
    drain();
    // The exact count is kept so that the refused disposals below can be shown to remove not even
    // one row.
    const size_t rows = dstcRows(r.destinationId);
    ASSERT_GT(rows, 0u);
    // The right station but destination id 0: nothing may match.
    KELDHAM_AVMON none{};
    none.clientId = kStation;
    _KELDHAM_AVMON_DISPOSE(&none);
    // The opposite case: every id is right, but the station is 43 instead of 42.
    KELDHAM_AVMON other = r;
    other.clientId = kOther;
    _KELDHAM_AVMON_DISPOSE(&other);
    // Lets any queued deletion take effect first; otherwise the checks for untouched rows could
    // pass too early.
    drain();
    EXPECT_EQ(destKind(r.destinationId), KELDHAM_AVMON_DEST_KIND);
    EXPECT_EQ(dstcRows(r.destinationId), rows);
    EXPECT_EQ(nodesOf(r.videoComponent), 8u);
    _KELDHAM_AVMON_DISPOSE(&r);
    drain();
    EXPECT_EQ(destKind(r.destinationId), 0) << "no row";
    EXPECT_EQ(dstcRows(r.destinationId), 0u);
    EXPECT_EQ(nodesOf(r.videoComponent), 0u);
    TEST_FILED_MESSAGES();
}

}  // namespace
