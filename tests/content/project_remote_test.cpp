// Project objects on a real server: a logged-on station opens the first
// project and loads it, its bins and its items, though the server keeps no
// event base (no playlists).
#include <algorithm>

#include "content/project.h"
#include "content_server.h"
#include "project_world.h"

namespace {

struct RemoteProject : ContentServer {
    void TearDown() override
    {
        for (KELD_COM_PROJECT_OBJ *p = gKELD_COM_PROJECT; p; p = gKELD_COM_PROJECT) KELD_COM_PROJECT_CLOSE(p->id);
        ProjectWorld::sWriter = nullptr;
        ContentServer::TearDown();
    }
};

}  // namespace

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
