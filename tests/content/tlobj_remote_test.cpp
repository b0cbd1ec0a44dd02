// Timeline objects on a real server: two stations see each other's track
// edits through their cursors' notices, and the server refuses a guest's
// write of the timeline's user data.
#include <algorithm>
#include <cstring>

#include "content_server.h"
#include "content_world.h"
#include "core/byteorder.h"

namespace tlobj_remote_test {

constexpr uint32_t kTimeline = 0x7100;
constexpr uint32_t kVideo = 0xC001, kAudio = 0xC002;

struct RemoteTimeline : ContentServer {
    // The recording hook answers every event with "go on" here.
    void SetUp() override
    {
        ContentServer::SetUp();
        ContentWorld::sAnswers.clear();
        ContentWorld::sHeard.clear();
    }
    void TearDown() override
    {
        ContentWorld::sWriter = nullptr;
        ContentServer::TearDown();
    }
    // The events one object heard, in order.
    static std::vector<uint32_t> heardBy(uint32_t object)
    {
        std::vector<uint32_t> out;
        for (const HeardEvent &h : ContentWorld::sHeard)
            if (h.objectId == object) out.push_back(h.event);
        return out;
    }
    static bool loaded(uint32_t object)
    {
        const auto heard = heardBy(object);
        return std::find(heard.begin(), heard.end(), KELD_COM_TL_EV_LOADED) != heard.end();
    }
    // The object opened with the recording hook on a station's connection
    // (null: the workstation's), pumped until it loaded.
    uint32_t openOn(CLS_CLIENT *station)
    {
        as(station);
        const uint32_t id = KELD_COM_TL_OPEN(kTimeline, 10, 0, ContentWorld::RECORD, 0);
        as(nullptr);
        EXPECT_NE(id, 0u);
        EXPECT_TRUE(pump([&] { return loaded(id); })) << "not loaded";
        return id;
    }
};

// Each station inserts a track in turn: the other's object hears the
// track's component, its load and the new order, then the one deferred
// change. A new track heads the list, so of two on the same component it
// sorts second.
TEST_F(RemoteTimeline, TwoStationsSeeEachOthersTrackInserts)
{
    ASSERT_NO_FATAL_FAILURE(begin());
    ASSERT_TRUE(logOn("Administrator", adminPassword())) << TEST_FILED_MESSAGES();
    CLS_CLIENT *other = station("Administrator", adminPassword());
    ASSERT_NE(other, nullptr);
    ContentWorld::sHeard.clear();
    ContentWorld::sWriter = gKELDACM_CLIENT;
    ContentWorld::addTimeline(kTimeline);
    ContentWorld::addComponent(kVideo, "Video 1", 1);
    ContentWorld::addComponent(kAudio, "Audio 1", 2, CP_FOURCC("audi"));
    ContentWorld::addTrack(0x7201, kTimeline, kVideo);
    const uint32_t mine = openOn(nullptr), theirs = openOn(other);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(heardBy(theirs), (std::vector<uint32_t>{1, 3, 4, 6, 16}));
    settle();   // what the opening still sends is no turn's

    struct Turn {
        const char *what;
        CLS_CLIENT *writer;
        uint32_t track, component, watcher;
        std::vector<uint32_t> order;
    };
    const Turn turns[] = {
        {"the workstation writes", gKELDACM_CLIENT, 0x7202, kAudio, theirs, {0x7201, 0x7202}},
        {"the other station writes", other, 0x7203, kVideo, mine, {0x7201, 0x7203, 0x7202}},
    };
    for (const Turn &t : turns) {
        SCOPED_TRACE(t.what);
        ContentWorld::sHeard.clear();
        ContentWorld::sWriter = t.writer;
        ContentWorld::addTrack(t.track, kTimeline, t.component);
        ASSERT_TRUE(pump([&] {
            const auto h = heardBy(t.watcher);
            return std::find(h.begin(), h.end(), KELD_COM_TL_EV_CHANGED) != h.end();
        })) << "the other object never heard of the track";
        settle();
        EXPECT_EQ(heardBy(t.watcher),
                  (std::vector<uint32_t>{KELD_COM_TL_EV_TRACK_COMPONENT, KELD_COM_TL_EV_TRACK_LOADED,
                                         KELD_COM_TL_EV_TRACK_ORDER, KELD_COM_TL_EV_CHANGED}));
        for (const HeardEvent &h : ContentWorld::sHeard) {
            if (h.objectId != t.watcher) continue;
            if (h.event == KELD_COM_TL_EV_TRACK_ORDER) {
                EXPECT_EQ(h.order, t.order);
            } else if (h.event != KELD_COM_TL_EV_CHANGED) {
                EXPECT_EQ(h.value, t.track);
            }
        }
    }
}

// The server checks the write: a guest's user data is refused and the call
// answers 0; the Administrator's own station writes it.
TEST_F(RemoteTimeline, AGuestsUserDataWriteIsRefusedByTheServer)
{
    ASSERT_NO_FATAL_FAILURE(begin());
    ASSERT_TRUE(logOn("", "")) << TEST_FILED_MESSAGES();
    CLS_CLIENT *admin = station("Administrator", adminPassword());
    ASSERT_NE(admin, nullptr);
    ContentWorld::sWriter = admin;
    ContentWorld::addTimeline(kTimeline);
    const uint32_t guest = openOn(nullptr);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(KELD_COM_TL_USER_DATA_SET(guest, "cut", 3), 0);
    EXPECT_NE(TEST_FILED_MESSAGES().find("The timeline record was not changed"), std::string::npos);
    settle();
    EXPECT_EQ(CORE_GET_BE32(ContentWorld::stored(KELD_COM_T_TIMELINE, kTimeline, KELD_COM_F_PRFS).data()), 0u)
        << "the server stored nothing";

    const uint32_t own = openOn(admin);
    ASSERT_EQ(KELD_COM_TL_USER_DATA_SET(own, "cut", 3), 1);
    const std::vector<uint8_t> stored = ContentWorld::stored(KELD_COM_T_TIMELINE, kTimeline, KELD_COM_F_PRFS);
    ASSERT_GE(stored.size(), 7u);
    EXPECT_EQ(CORE_GET_BE32(stored.data()), 3u);
    EXPECT_EQ(memcmp(stored.data() + 4, "cut", 3), 0);
}

}  // namespace tlobj_remote_test
