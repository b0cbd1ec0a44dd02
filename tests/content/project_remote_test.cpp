// Project objects on a real server: the workstation's object follows the
// bins another station writes, and the server refuses a guest's project
// item insert without anything renumbered. The server runs no event engine
// yet: the playlists' base is a local one here, the workstation's event
// module local.
#include <algorithm>

#include "content/binlist.h"
#include "content_server.h"
#include "project_world.h"

namespace {

using Lines = std::vector<std::string>;

struct RemoteProject : ContentServer {
    void SetUp() override
    {
        ContentServer::SetUp();
        sHeard.clear();
        sOwnerAnswer = 0;
        sOnMessage = nullptr;
    }
    void TearDown() override
    {
        ProjectWorld::sWriter = nullptr;
        _KELD_COM_PROJECT_RESET();
        if (events) NTM_BASE_KILL(&events);
        ContentServer::TearDown();
    }
    // The workstation logged on, with the event base of its own.
    bool logOnWithEvents(const std::string &user, const std::string &password)
    {
        if (!logOn(user, password)) return false;
        CP_FSSPEC folder{};
        if (FT_PATH_TO_SPEC(dir.c_str(), &folder, 1) != 0) return false;
        events = NTM_BASE_NEW(&folder, TEST_PSTR("EVM DB"), kKLDE);
        if (!events || content_schema::CONTENT_SCHEMA_UP(events, {F("PLST")}, content_schema::kEventFields)) return false;
        NTM_BASE_MOUNT_EXT(events, 0, 0);
        KELDACM_APPL_CONTEXT_GET()->conn[KELDACM_CONN_EVENT] = nullptr;
        return true;
    }
    NTM_BASE *events = nullptr;
    static bool heard(const std::string &line)
    {
        return std::find(sHeard.begin(), sHeard.end(), line) != sHeard.end();
    }
    static bool loaded()
    {
        return std::any_of(sHeard.begin(), sHeard.end(), [](const std::string &l) { return l.rfind("2:", 0) == 0; });
    }
    // The workstation's object of a project, pumped until it loaded.
    uint32_t openLoaded(uint32_t project)
    {
        const uint32_t id = ProjectWorld::open(project);
        EXPECT_NE(id, 0u);
        EXPECT_TRUE(pump(loaded)) << "not loaded: " << ::testing::PrintToString(sHeard);
        EXPECT_TRUE(heard("2:0 ")) << "loading failed";
        return id;
    }
};

}  // namespace

// Bins the other station inserts and re-parents reach the workstation's
// object as messages 5 and 6, in its tree.
TEST_F(RemoteProject, BinsAnotherStationWritesReachTheObject)
{
    ASSERT_NO_FATAL_FAILURE(begin());
    ASSERT_TRUE(logOnWithEvents("Administrator", adminPassword())) << TEST_FILED_MESSAGES();
    CLS_CLIENT *other = station("Administrator", adminPassword());
    ASSERT_NE(other, nullptr);
    ProjectWorld::sWriter = other;
    ProjectWorld::addProject(4, 40);
    ProjectWorld::addBin(41, 4, 40);
    ProjectWorld::addBin(42, 4, 40);
    const uint32_t id = openLoaded(4);
    ASSERT_FALSE(HasFatalFailure());

    sHeard.clear();
    ProjectWorld::addBin(44, 4, 41);
    ASSERT_TRUE(pump([] { return !sHeard.empty(); })) << "the new bin never came";
    settle();
    EXPECT_EQ(sHeard, Lines{"5:44"});
    sHeard.clear();
    ProjectWorld::modify(F("PBIN"), 42, Val(F("PBIN"), 41));
    ASSERT_TRUE(pump([] { return !sHeard.empty(); })) << "the move never came";
    settle();
    EXPECT_EQ(sHeard, Lines{"6:42"});
    KELD_COM_PROJECT_OBJ *p = _KELD_COM_PROJECT_FIND(id);
    ASSERT_NE(p, nullptr);
    const KELD_COM_BIN_NODE *n = _KELD_COM_PROJECT_BIN_FIND(p->root, 42);
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(reinterpret_cast<const KELD_COM_BIN_NODE *>(n->node.parent)->bin.info.id, 41u);
}

// A guest's insert of a project item: the server refuses the writes, the
// call answers 0, and neither the object nor the stored orders change; a
// guest's bin create is refused alike. The
// guest reads the project items but not the project record (projects are
// not among the guest's areas), so the object never loads its bins.
TEST_F(RemoteProject, AGuestsProjectItemInsertAndBinCreateAreRefusedByTheServer)
{
    ASSERT_NO_FATAL_FAILURE(begin());
    ASSERT_TRUE(logOnWithEvents("", "")) << TEST_FILED_MESSAGES();
    CLS_CLIENT *admin = station("Administrator", adminPassword());
    ASSERT_NE(admin, nullptr);
    ProjectWorld::sWriter = admin;
    ProjectWorld::addProject(20, 200);
    ProjectWorld::addClips({601, 602, 603, 701});
    const std::vector<uint32_t> items =
        ProjectWorld::insert(kKLDC, F("PRIT"), {0, 0, 0}, [](size_t i) {
            return std::vector<Val>{Val(F("PROJ"), 20), Val(F("CLIP"), uint32_t(601 + i)), Val(F("IDXx"), uint32_t(i + 1))};
        });
    ASSERT_EQ(items.size(), 3u);
    const uint32_t id = ProjectWorld::open(20);
    ASSERT_NE(id, 0u);
    ASSERT_TRUE(pump([&] { return KELD_COM_PROJECT_ITEM_COUNT(id, 1) == 3; })) << "the items never came";
    const auto clips = [&] {
        std::vector<uint32_t> out;
        for (int32_t i = 0; i < KELD_COM_PROJECT_ITEM_COUNT(id, 1); i++) {
            uint32_t clip = 0;
            KELD_COM_PROJECT_PRIT_FIELD_GET(id, KELD_ITEM_F_ID, uint32_t(i), &clip);
            out.push_back(clip);
        }
        return out;
    };
    ASSERT_TRUE(pump([&] { return clips() == std::vector<uint32_t>{601, 602, 603}; })) << "the clips never came";

    const uint32_t added[] = {701};
    EXPECT_EQ(KELD_COM_PROJECT_PRIT_INSERT(id, added, 1, 1), 0);
    settle();
    EXPECT_EQ(clips(), (std::vector<uint32_t>{601, 602, 603}));
    for (uint32_t i = 0; i < items.size(); i++)
        EXPECT_EQ(ProjectWorld::stored(F("PRIT"), items[i], F("IDXx")), i + 1) << "item " << i;

    // A bin the guest creates through the object's bin cursor: refused too.
    KELD_COM_BIN_RECORD bin{};
    STR_C2P("Guest bin", bin.info.name);
    bin.info.type = bin.settings.type = KELD_BIN_STANDARD;
    EXPECT_EQ(KELD_COM_PROJECT_BIN_CREATE(id, 200, &bin), 0u);
    settle();
    const uint32_t project = 20;
    NTM_CURS *bins = NTM_CURS_NEW_BY_FIELD(KELD_COM_BASE_ID, F("PBIN"), admin, F("PROJ"), &project, NTM_CURS_F_RAW);
    ASSERT_NE(bins, nullptr);
    EXPECT_EQ(NTM_CURS_RECORD_COUNT(bins, 0), 1u) << "the root bin only";
    NTM_CURS_DISPOSE(&bins);
}
