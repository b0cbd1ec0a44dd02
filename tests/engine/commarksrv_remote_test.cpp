// The marker server of a real server (keld --mask 0x31, its creator switch
// on) and this test process as the logged-on workstation: marker requests
// over the bus to 'mcma', the rows and properties they leave, and the
// rights a guest lacks.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "com_fixture.h"
#include "content/content_server.h"
#include "content/project.h"
#include "db/cursops.h"
#include "db/cursor.h"
#include "engine/commarksrv.h"
#include "engine/compropsrv.h"
#include "engine/comsetup.h"

namespace commarksrv_remote_test {

// Requests are built as raw bytes by marker() and sent through send(), and their effect is checked
// in two ways. Rows are read back with markers() through a second station, and property changes
// are gathered by catcher() into gChanged, which the tests search with changed(). SetUp writes the
// setup file ahead of begin(), and begin() must run before anything is sent, because it logs on,
// registers the catcher and opens the reading station.
constexpr uint32_t kMARK = CP_FOURCC("MARK"), kClipF = CP_FOURCC("CLIP"), kFlag = CP_FOURCC("FLAG"),
                   kDate = CP_FOURCC("DATE");
constexpr uint32_t kDesc = CP_FOURCC("DESC"), kCrea = CP_FOURCC("CREA"), kMarkThing = CP_FOURCC("mark");
constexpr uint32_t kCatcher = CP_FOURCC("tmrk");
constexpr uint32_t kLoop = KELD_MARKER_TYPE_LOOP, kIn = KELD_MARKER_LOOP_IN, kOut = KELD_MARKER_LOOP_OUT;

// (thing, property) of every property change the station heard.
std::vector<std::pair<uint32_t, uint32_t>> gChanged;
int32_t catcher(void *, uint32_t code, void *data, uint32_t size, uint32_t, uint32_t, int32_t mode)
{
    if (mode != KELD_IMC_MODE_EVENT || code != KELDCOM_EVENT_PROPERTY || !data) return 0;
    // One event can carry several updates back to back. The bound takes whole records only, so a
    // shorter tail is ignored.
    for (uint32_t at = 0; at + sizeof(KELD_PROP_UPDATE) <= size; at += sizeof(KELD_PROP_UPDATE)) {
        KELD_PROP_UPDATE u;
        // Copied out rather than cast, since the event's bytes need not be aligned for the struct.
        memcpy(&u, static_cast<uint8_t *>(data) + at, sizeof u);
        if (u.thingType == kMarkThing) gChanged.emplace_back(u.thing, u.property);
    }
    return 0;
}
bool changed(uint32_t thing, uint32_t property)
{
    return std::find(gChanged.begin(), gChanged.end(), std::make_pair(thing, property)) != gChanged.end();
}

// One byte per part with hours on top, so 00:00:10:00 is 0x00000A00 and later times compare
// greater as plain integers.
uint32_t tc(uint8_t h, uint8_t m, uint8_t s, uint8_t f) { return uint32_t(h) << 24 | m << 16 | s << 8 | f; }

Bytes marker(uint32_t id, uint32_t clip, uint32_t time, uint32_t type, uint32_t flags, const std::string &creator,
             const std::string &description = {})
{
    Bytes b(KELD_COM_MARKER_REQUEST_SIZE, 0);
    uint8_t *p = b.data();
    // Every mask bit except bit 6 (0x40) is set.
    CORE_PUT_BE32(p + KELD_COM_MARKER_REQ_MASK, 0xFFFFFFBFu);
    // The creator is a length byte followed by its characters, without a closing zero. It has to
    // fit its field, as nothing here cuts it.
    p[KELD_COM_MARKER_REQ_CREATOR] = uint8_t(creator.size());
    memcpy(p + KELD_COM_MARKER_REQ_CREATOR + 1, creator.data(), creator.size());
    CORE_PUT_BE32(p + KELD_COM_MARKER_REQ_ID, id);
    CORE_PUT_BE32(p + KELD_COM_MARKER_REQ_CLIP, clip);
    CORE_PUT_BE32(p + KELD_COM_MARKER_REQ_TC, time);
    CORE_PUT_BE32(p + KELD_COM_MARKER_REQ_TYPE, type);
    CORE_PUT_BE32(p + KELD_COM_MARKER_REQ_FLAGS, flags);
    if (!description.empty()) {
        // The announced size counts the closing zero: "Goal, second half" has 17 characters, so 18
        // is announced and 18 bytes follow the fixed part.
        CORE_PUT_BE32(p + KELD_COM_MARKER_REQ_TEXT_SIZE, uint32_t(description.size() + 1));
        b.insert(b.end(), description.begin(), description.end());
        b.push_back(0);
    }
    return b;
}

struct MarkerRemote : ContentServer {
    std::vector<ComOutcome *> outcomes;
    CLS_CLIENT *reader = nullptr;

    void SetUp() override
    {
        ContentServer::SetUp();
        KELDCOM_SETUP s;
        KELDCOM_SETUP_DEFAULTS(&s);
        s.markerCreator = 1;
        // mkdir makes one level at a time, so the parent folder comes first.
        mkdir((dir + "/server/KELD Modules").c_str(), 0755);
        mkdir((dir + "/server/KELD Modules/COM").c_str(), 0755);
        const auto *p = reinterpret_cast<const uint8_t *>(&s);
        // The struct is written as its raw bytes, so the file follows this build's layout of
        // KELDCOM_SETUP.
        TEST_WRITE_FILE(dir + "/server/KELD Modules/COM/COM Setup", Bytes(p, p + sizeof s));
        // The list outlives a single test, and changes left from an earlier one would satisfy
        // changed().
        gChanged.clear();
    }
    void TearDown() override
    {
        ContentServer::TearDown();
        // The outcomes belong to this fixture and are freed only once the base class has shut
        // down.
        for (ComOutcome *o : outcomes) delete o;
    }
    // The workstation logged on as user (the guest when empty), and a
    // station of the administrator that reads the rows.
    void begin(const std::string &user)
    {
        ASSERT_NO_FATAL_FAILURE(ContentServer::begin());
        ASSERT_TRUE(logOn(user, user.empty() ? "" : adminPassword())) << TEST_FILED_MESSAGES();
        // Registered before the first request, so that no property change goes by unheard.
        KELDACM_IMC_REGISTER_MODULE_EXT(kCatcher, catcher, 0, 0, 0, 0, 0);
        // The reader is the administrator even when the workstation is a guest, so an empty result
        // does not come from the guest's own rights.
        reader = station("Administrator", adminPassword());
        ASSERT_NE(reader, nullptr);
    }
    // The reference stays good while more requests are sent, because the vector holds pointers and
    // its growth does not move the outcomes.
    ComOutcome &send(uint32_t code, const Bytes &payload)
    {
        return COM_TEST_SEND(outcomes, KELD_IMC_ID_MARKER, code, payload, KELDACM_IMC_F_WAIT);
    }
    // The clip's markers as (id, flags, time), by id.
    std::vector<std::vector<uint32_t>> markers(uint32_t clip)
    {
        std::vector<std::vector<uint32_t>> out;
        NTM_CURS *c = NTM_CURS_NEW_BY_FIELD(KELD_COM_BASE_ID, kMARK, reader, kClipF, &clip, NTM_CURS_F_RAW);
        for (uint32_t i = 0; c && i < c->recordCount; i++)
            out.push_back({NTM_CURS_RECORD_GET_ID(c, 0, i), _KELD_COM_PROJECT_WORD(c, 0, kFlag, i),
                           _KELD_COM_PROJECT_WORD(c, 0, kDate, i)});
        if (c) NTM_CURS_DISPOSE(&c);
        // Vectors compare element by element, so the id in front decides the order.
        std::sort(out.begin(), out.end());
        return out;
    }
};

using Rows = std::vector<std::vector<uint32_t>>;

// Markers added, moved and deleted from the station; the loop-in moved onto
// the loop-out leaves it alone; the creator named and the quick-add's
// description become properties, an empty creator none.
TEST_F(MarkerRemote, AStationsMarkersReachTheBase)
{
    ASSERT_NO_FATAL_FAILURE(begin("Administrator"));
    const uint32_t t10 = tc(0, 0, 10, 0), t20 = tc(0, 0, 20, 0);
    EXPECT_EQ(send(KELD_COM_MARKER_ADD, marker(11, 9, t10, kLoop, kIn, "")).code, 74u);
    EXPECT_EQ(send(KELD_COM_MARKER_ADD, marker(12, 9, t20, kLoop, kOut, "Ann")).code, 74u);
    EXPECT_EQ(markers(9), (Rows{{11, kIn, t10}, {12, kOut, t20}}));
    // Id 0 leaves the choice of id to the server, so the test learns it from the row. Clip 8 keeps
    // this marker apart from the loop pair on clip 9.
    ComOutcome &quick = send(KELD_COM_MARKER_QUICK_ADD, marker(0, 8, t10, 1, 0, "", "Goal, second half"));
    EXPECT_EQ(quick.answers, 1);
    EXPECT_EQ(quick.code, 97u);
    const Rows added = markers(8);
    ASSERT_EQ(added.size(), 1u);
    // The property changes arrive as events of their own, so the test pumps until both are heard.
    ASSERT_TRUE(pump([&] { return changed(12, kCrea) && changed(added[0][0], kDesc); }))
        << "the properties never came";
    // Clip 9 already has loop-in 11, so that row moves to 00:00:20:00 instead of a new one
    // appearing. Loop-out 12 stands at the same time and goes.
    ComOutcome &moved = send(KELD_COM_MARKER_QUICK_ADD, marker(0, 9, t20, kLoop, kIn, ""));
    EXPECT_EQ(moved.code, 97u);
    EXPECT_EQ(markers(9), (Rows{{11, kIn, t20}}));
    EXPECT_EQ(send(KELD_COM_MARKER_DELETE, marker(11, 0, 0, 0, 0, "")).code, 80u);
    // The marker is already gone, and the delete is still answered with 80.
    EXPECT_EQ(send(KELD_COM_MARKER_DELETE, marker(11, 0, 0, 0, 0, "")).code, 80u);
    EXPECT_TRUE(markers(9).empty());
    // Absence can only be checked after late events have had time to arrive.
    settle();
    EXPECT_FALSE(changed(11, kCrea)) << "an empty creator sets none";
    // The text size in these zero bytes is 0, so the one extra byte makes the length wrong.
    EXPECT_EQ(send(KELD_COM_MARKER_QUICK_ADD, Bytes(KELD_COM_MARKER_REQUEST_SIZE + 1)).taken, 0);
}

// A guest's marker requests are answered with their failure and change
// nothing.
TEST_F(MarkerRemote, AGuestIsRefused)
{
    ASSERT_NO_FATAL_FAILURE(begin(""));
    // Each failure code is one above the success code: 75 after 74, 78 after 77, 98 after 97.
    const struct {
        uint32_t code, failure;
    } cases[] = {{KELD_COM_MARKER_ADD, 75}, {KELD_COM_MARKER_CHANGE, 78}, {KELD_COM_MARKER_QUICK_ADD, 98}};
    for (const auto &c : cases) {
        ComOutcome &o = send(c.code, marker(21, 9, 0, 1, 0, "guest"));
        EXPECT_EQ(o.answers, 1) << c.code;
        EXPECT_EQ(o.code, c.failure) << c.code;
    }
    EXPECT_TRUE(markers(9).empty());
}

}  // namespace commarksrv_remote_test
