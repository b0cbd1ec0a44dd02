// Project objects on a real server: a logged-on station opens the first
// project and loads it, its bins and its items, though the server keeps no
// event base (no playlists).
#include <algorithm>

#include "content/project.h"
#include "content_server.h"
#include "project_world.h"

namespace project_remote_test {

struct RemoteProject : ContentServer {
    void TearDown() override
    {
        for (KELD_COM_PROJECT_OBJ *p = gKELD_COM_PROJECT; p; p = gKELD_COM_PROJECT) KELD_COM_PROJECT_CLOSE(p->id);
        ProjectWorld::sWriter = nullptr;
        ContentServer::TearDown();
    }
};

TEST_F(RemoteProject, AStationLoadsAProjectFromAServerWithoutPlaylists)
{
    sHeard.clear();
    ASSERT_NO_FATAL_FAILURE(begin());
    ASSERT_TRUE(logOn("Administrator", adminPassword())) << TEST_FILED_MESSAGES();
    const uint32_t id = ProjectWorld::open(1);
    ASSERT_NE(id, 0u) << TEST_FILED_MESSAGES();
    ASSERT_TRUE(pump([] { return !ProjectWorld::heardFrom("2:").empty(); }))
        << ::testing::PrintToString(sHeard) << TEST_FILED_MESSAGES();
    EXPECT_EQ(ProjectWorld::heardFrom("2:").front().rfind("2:0", 0), 0u) << ::testing::PrintToString(sHeard);
}

// The server keeps project 1 whoever deletes it: a station's delete of it
// answers 0, and the project stays.
TEST_F(RemoteProject, AStationsDeleteOfProjectOneIsRefused)
{
    ASSERT_NO_FATAL_FAILURE(begin());
    ASSERT_TRUE(logOn("Administrator", adminPassword())) << TEST_FILED_MESSAGES();
    ProjectWorld::sWriter = gKELDACM_CLIENT;
    const uint32_t rootBin = ProjectWorld::stored(F("PROJ"), 1, F("PBIN"));
    NTM_CURS *c = NTM_CURS_NEW_BY_ID(KELD_COM_BASE_ID, F("PROJ"), gKELDACM_CLIENT, 1, NTM_CURS_F_RAW);
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(NTM_CURS_RECORD_COUNT(c, 0), 1u);
    NTM_CURS_RECORD_DELETE(c, 0, 1);
    EXPECT_EQ(NTM_CURS_DELETED_DELETE(c, 1), 0);
    NTM_CURS_DISPOSE(&c);
    settle();
    EXPECT_EQ(ProjectWorld::stored(F("PROJ"), 1, F("PBIN")), rootBin) << "project 1 stays";
}

}  // namespace project_remote_test
