// The right to make projects is the server's: a user whose groups lack
// create on projects (rights word 16) makes no project row, neither with a
// cursor nor through the project server's new-from-template request; with
// the right both make one.
#include "content_server.h"
#include "content/projreq.h"
#include "core/byteorder.h"
#include "db/cursops.h"
#include "db/cursor.h"
#include "db/query.h"
#include "project_world.h"

namespace projrights_remote_test {

constexpr const char *kPassword = "Make or break";
constexpr uint32_t kTemplate = 201, kTemplateRoot = 301, kUser = 5;

struct ProjectRights : ContentServer, ::testing::WithParamInterface<uint32_t> {
    CLS_CLIENT *admin = nullptr;

    void TearDown() override
    {
        ProjectWorld::sWriter = nullptr;
        ContentServer::TearDown();
    }
    // The editor's group has rights word 16 as given; the editor logged on
    // at the workstation, the Administrator on a station of his own with a
    // project template.
    void begin(uint32_t projectRights)
    {
        NTM_BASE *b = KELD_TEST_OPEN_ACCESS_BASE(dir + "/server");
        ASSERT_NE(b, nullptr);
        uint32_t rights[KELDACM_RIGHTS_WORDS] = {};
        rights[KELDACM_RIGHTS_CLIPS] = NTM_ACCESS_BROWSE;
        rights[KELDACM_RIGHTS_PROJECTS] = projectRights;
        ASSERT_TRUE(KELD_TEST_ADD_EDITOR(b, kPassword, rights));
        KELDACM_KILL();
        TEST_RESET_PROCESS();
        ASSERT_NO_FATAL_FAILURE(ContentServer::begin());
        ASSERT_TRUE(logOn("editor", kPassword)) << TEST_FILED_MESSAGES();
        admin = station("Administrator", adminPassword());
        ASSERT_NE(admin, nullptr);
        ProjectWorld::sWriter = admin;
        ProjectWorld::addProject(kTemplate, kTemplateRoot, 0, "Template");
        template_ = ProjectWorld::insertOne(F("NWFT"), 0, {{F("ID  "), kTemplate}, {F("TYPE"), F("proj")}, {F("NAME"), "T"}});
        ASSERT_NE(template_, 0u);
    }
    // The ids of the project rows named `name`, as the Administrator reads them.
    std::vector<uint32_t> projectsNamed(const std::string &name)
    {
        NTM_CURS *c = NTM_CURS_NEW(KELD_COM_BASE_ID, F("PROJ"), NTM_CURS_F_RAW, admin, nullptr, 0);
        EXPECT_NE(c, nullptr);
        if (!c) return {};
        NTM_CURS_SET_QUERY(c, NTM_QUERY_NEW(&c->desc));
        EXPECT_EQ(NTM_CURS_QUERY(c, nullptr, 1), 1);
        std::vector<uint32_t> ids;
        for (uint32_t i = 0; i < NTM_CURS_RECORD_COUNT(c, 0); i++)
            if (STR_TEXT(NTM_CURS_FIELD_GET_PTR(c, 0, F("NAME"), i)) == name) ids.push_back(NTM_CURS_RECORD_GET_ID(c, 0, i));
        NTM_CURS_DISPOSE(&c);
        return ids;
    }
    uint32_t template_ = 0;
};

int gAnswers;
void heard(uint32_t, void *, uint32_t, uintptr_t, int32_t, int32_t) { gAnswers++; }

TEST_P(ProjectRights, ProjectRowsOnlyWithCreateOnProjects)
{
    const bool mayCreate = GetParam() & NTM_ACCESS_CREATE;
    ASSERT_NO_FATAL_FAILURE(begin(GetParam()));

    // A cursor of the editor's own connection inserts a project row (its
    // id left to the server: reserving one is refused without the right).
    NTM_CURS *c = NTM_CURS_NEW(KELD_COM_BASE_ID, F("PROJ"), NTM_CURS_F_RAW, gKELDACM_CLIENT, nullptr, 0);
    ASSERT_NE(c, nullptr);
    ASSERT_TRUE(NTM_CURS_SELECTION_CREATE(c, 1, 0));
    uint8_t name[256];
    STR_C2P("By cursor", name);
    NTM_CURS_FIELD_SET_EXTENDED(c, 1, F("NAME"), 0, name, name[0] + 1u, 0);
    EXPECT_EQ(NTM_CURS_SELECTION_INSERT(c, 1), mayCreate ? 1 : 0);
    NTM_CURS_DISPOSE(&c);
    EXPECT_EQ(projectsNamed("By cursor").size(), mayCreate ? 1u : 0u);

    // The editor's workstation asks the project server for a copy of the template.
    std::vector<uint8_t> req(KELD_COM_PROJECT_REQUEST_SIZE, 0);
    CORE_PUT_BE32(req.data() + KELD_COM_PROJECT_REQ_THING, template_);
    CORE_PUT_BE32(req.data() + KELD_COM_PROJECT_REQ_DISPLAY, kUser);
    STR_C2P("By request", req.data() + KELD_COM_PROJECT_REQ_NAME);
    gAnswers = 0;
    ASSERT_EQ(KELDACM_IMC_SEND(KELD_IMC_ID_PROJECT, KELD_COM_PROJECT_FROM_TEMPLATE, req.data(), uint32_t(req.size()),
                               heard, 0, 0),
              1);
    EXPECT_TRUE(pump([] { return gAnswers > 0; })) << "the server answers a refusal too";
    EXPECT_EQ(projectsNamed("By request").size(), mayCreate ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(Rights, ProjectRights,
                         ::testing::Values(uint32_t(NTM_ACCESS_BROWSE), uint32_t(NTM_ACCESS_BROWSE | NTM_ACCESS_CREATE)),
                         [](const ::testing::TestParamInfo<uint32_t> &i) {
                             return std::string(i.param & NTM_ACCESS_CREATE ? "WithCreate" : "BrowseOnly");
                         });

}  // namespace projrights_remote_test
