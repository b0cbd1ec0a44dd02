// Objects of a user the server does not let browse the content base: each
// owner hears once that its cursor was refused, and the station's message
// names the table.
#include <algorithm>

#include "content/clipres.h"
#include "content/markerobj.h"
#include "content_server.h"
#include "content_world.h"
#include "project_world.h"

namespace refused_remote_test {

constexpr const char *kPassword = "Nothing to see";

std::vector<uint32_t> sMarkerHeard;
uint32_t markerHook(uint32_t, uint32_t message, void *, uint32_t, uintptr_t)
{
    sMarkerHeard.push_back(message);
    return 0;
}

int sResolved;
bool sResolvedNone;
void resolved(KELDCOM_CLIP2MAT_RESULT *r, uintptr_t)
{
    sResolved++;
    sResolvedNone = r == nullptr;
    KELDCOM_CLIP2MATERIALS_DISPOSE(&r);
}

struct RefusedObjects : ContentServer {
    std::string serverFolder;

    void SetUp() override
    {
        ContentServer::SetUp();
        ContentWorld::sAnswers.clear();
        ContentWorld::sHeard.clear();
        sHeard.clear();
        sMarkerHeard.clear();
        sResolved = 0;
        sResolvedNone = false;
    }
    void TearDown() override
    {
        for (KELD_COM_PROJECT_OBJ *p = gKELD_COM_PROJECT; p; p = gKELD_COM_PROJECT) KELD_COM_PROJECT_CLOSE(p->id);
        _KELD_COM_MARKER_RESET();
        ContentServer::TearDown();
    }
    // The server's access base made first: the editor in a group without
    // a right to anything; then the workstation logged on as the editor.
    void begin()
    {
        serverFolder = dir + "/server";   // the settings point into it until the reset
        NTM_BASE *b = KELD_TEST_OPEN_ACCESS_BASE(serverFolder);
        ASSERT_NE(b, nullptr);
        const uint32_t none[KELDACM_RIGHTS_WORDS] = {};
        ASSERT_TRUE(KELD_TEST_ADD_EDITOR(b, kPassword, none));
        KELDACM_KILL();
        TEST_RESET_PROCESS();   // the station starts as a new process would
        ASSERT_NO_FATAL_FAILURE(ContentServer::begin());
        ASSERT_TRUE(logOn("editor", kPassword)) << TEST_FILED_MESSAGES();
    }
};

// A timeline, a project, a marker object and a clip's resolution, opened
// at once: the timeline closes (event 2), the project's load fails
// (message 2), the marker object closes (message 1) and goes, the
// resolution ends without a result; each once, each reported by table.
TEST_F(RefusedObjects, EachOwnerHearsItsRefusalOnce)
{
    ASSERT_NO_FATAL_FAILURE(begin());
    (void)TEST_FILED_MESSAGES();
    const uint32_t timeline = KELD_COM_TL_OPEN(0x7100, 10, 0, ContentWorld::RECORD, 0);
    ASSERT_NE(timeline, 0u);
    const uint32_t project = ProjectWorld::open(1);
    ASSERT_NE(project, 0u) << TEST_FILED_MESSAGES();
    const uint32_t marker = KELD_COM_MARKER_OPEN(7, nullptr, 0, markerHook, 0);
    ASSERT_NE(marker, 0u);
    ASSERT_EQ(KELDCOM_CLIP2MATERIALS_ASYNC(nullptr, 7, nullptr, 0, resolved, 0), 1);

    const auto timelineClosed = [] { return !ContentWorld::sHeard.empty(); };
    const auto projectFailed = [] { return !ProjectWorld::heardFrom("2:").empty(); };
    ASSERT_TRUE(pump([&] { return timelineClosed() && projectFailed() && !sMarkerHeard.empty() && sResolved; }))
        << ContentWorld::sHeard.size() << " timeline events, project " << ::testing::PrintToString(sHeard)
        << ", marker " << ::testing::PrintToString(sMarkerHeard) << ", resolved " << sResolved << "\n"
        << TEST_FILED_MESSAGES();
    settle();
    TimelineInfo info{};
    EXPECT_EQ(ContentWorld::events(), (std::vector<uint32_t>{KELD_COM_TL_EV_CLOSING}));
    EXPECT_EQ(KELD_COM_TL_INFO_GET(timeline, &info), 0) << "the timeline object is gone";
    const std::string refused = "2:1 The server refused to show this project's records.";
    EXPECT_EQ(ProjectWorld::heardFrom("2:"), std::vector<std::string>{refused});
    EXPECT_EQ(KELD_COM_PROJECT_SELECT(project, 2), 1);
    EXPECT_EQ(ProjectWorld::heardCount(refused), 2u) << "another project cannot load either";
    EXPECT_EQ(sMarkerHeard, (std::vector<uint32_t>{KELD_COM_MARKER_MSG_CLOSED}));
    EXPECT_EQ(_KELD_COM_MARKER_FIND(marker), nullptr);
    EXPECT_EQ(sResolved, 1);
    EXPECT_TRUE(sResolvedNone);
    EXPECT_EQ(_KELDCOM_CLIP2MAT_JOB_COUNT(), 0u);
    EXPECT_TRUE(errorListed("table 'TLIN' of base 'KLDC'"));
    EXPECT_TRUE(errorListed("The server refused a cursor of a project"));
    EXPECT_TRUE(errorListed("table 'MARK' of base 'KLDC', 00000007")) << "the marker object's first cursor";
    EXPECT_TRUE(errorListed("The server refused a cursor of a marker object"));
    EXPECT_TRUE(errorListed("table 'COME' of base 'KLDC', 00000007")) << "the resolution's first cursor";
    EXPECT_TRUE(errorListed("The server refused a cursor of a clip's resolution"));
}

// Closed before the server answers: the refusal still disposes the
// marker object, and its owner, who closed it, hears nothing.
TEST_F(RefusedObjects, AMarkerObjectClosedBeforeTheRefusalGoes)
{
    ASSERT_NO_FATAL_FAILURE(begin());
    const uint32_t marker = KELD_COM_MARKER_OPEN(7, nullptr, 0, markerHook, 0);
    ASSERT_NE(marker, 0u);
    KELD_COM_MARKER_CLOSE(marker);
    ASSERT_NE(_KELD_COM_MARKER_FIND(marker), nullptr) << "its open is outstanding";
    ASSERT_TRUE(pump([&] { return _KELD_COM_MARKER_FIND(marker) == nullptr; })) << "never disposed";
    EXPECT_TRUE(sMarkerHeard.empty());
}

}  // namespace refused_remote_test
