// The XML interface on a workstation of a real server (keld --mask 0x31):
// the station's connection feeds the interface's server state, and a
// test job's cursor reads the content base over that connection, so the
// server admits what a request reads by the logged-on user's rights.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "comm/xmlnav.h"
#include "content/content_server.h"
#include "db/curshook.h"
#include "db/cursops.h"
#include "db/query.h"
#include "content/project_world.h"
#include "xmli/xmli.h"
#include "xmli/xmlicache.h"
#include "xmli/xmlireq.h"

namespace {

std::vector<std::string> sServerReplies;

void keepServerReply(uint32_t, const void *text, uint32_t length, uintptr_t, uint32_t, int32_t)
{
    sServerReplies.push_back(text ? std::string(static_cast<const char *>(text), length) : "");
}

// The job's cursor: queried once mounted; the records' count goes into
// the job element as <count>.
int32_t countHook(NTM_CURS *c, int32_t code, void *, uintptr_t id)
{
    KELD_XMLI_REQUEST *r = _KELD_XMLI_REQUEST_FIND(uint32_t(id));
    if (!r || r->data.cursors[0] != c) return 0;
    if (code == NTM_CURS_MSG_MOUNTED && !c->query) c->query = NTM_QUERY_NEW(&c->desc);   // every record
    if (code == NTM_CURS_MSG_MOUNTED && !NTM_CURS_QUERY(c, nullptr, 0))
        _KELD_XMLI_HANDLE_ERROR(r, KELD_XMLI_E_CURSOR, "Failed to perform query");
    if (code == NTM_CURS_MSG_QUERY_DONE) {
        const std::string n = std::to_string(NTM_CURS_RECORD_COUNT(c, 0));
        char *text = static_cast<char *>(MEM_COPY_MEM(n.c_str(), uint32_t(n.size() + 1), MEM_F_ALLOC));
        XML_NAVIGATE_ADD_ELEMENT(_KELD_XMLI_REQUEST_XML(r), r->job, TEST_PSTR("count"), text);
        _KELD_XMLI_GROUP_JOB_NEXT(r);
    }
    return 0;
}

// "select" counts the clips, "selectByID" the access base's users.
void countJob(KELD_XMLI_REQUEST *r)
{
    const bool users = r->jobId == KELD_XMLI_JOB_SELECT_BY_ID;
    r->data.cursors[0] = _KELD_XMLI_CURS_NEW(users ? KELDACM_BASE_ID : KELD_COM_BASE_ID, users ? F("USER") : F("CLIP"),
                                             0, countHook, r->id);
    if (!r->data.cursors[0]) _KELD_XMLI_HANDLE_ERROR(r, KELD_XMLI_E_CURSOR, "Failed to create cursor");
}

struct XmliServer : ContentServer {
    void SetUp() override
    {
        ContentServer::SetUp();
        sServerReplies.clear();
    }
    void TearDown() override
    {
        KELD_XMLI_KILL();
        _KELD_XMLI_JOB_OVERRIDE(KELD_XMLI_GROUP_DATABASE, nullptr);
        ProjectWorld::sWriter = nullptr;
        ContentServer::TearDown();
    }
    // The interface started on the workstation before it connects.
    void start()
    {
        ASSERT_NO_FATAL_FAILURE(begin());
        KELD_XMLI_REGISTER();
        KELD_XMLI_INIT();
        _KELD_XMLI_JOB_OVERRIDE(KELD_XMLI_GROUP_DATABASE, countJob);
    }
    std::string ask(const std::string &job)
    {
        const std::string doc = "<KELDXMLInterface><database><" + job + "/></database></KELDXMLInterface>";
        const size_t before = sServerReplies.size();
        EXPECT_NE(KELD_XMLI_REQUEST_HANDLE(doc.data(), uint32_t(doc.size()), keepServerReply, 0), 0u);
        if (!pump([&] { return sServerReplies.size() > before; }, 20)) {
            // Never answered: end it here, so that nothing is left.
            if (gKELD_XMLIs) KELD_XMLI_REQUEST_ABORT(gKELD_XMLIs->id, 1, 0, "no answer");
        }
        return sServerReplies.empty() ? "" : sServerReplies.back();
    }
};

TEST_F(XmliServer, RequestsReadThroughTheLoggedOnUsersConnection)
{
    ASSERT_NO_FATAL_FAILURE(start());
    EXPECT_EQ(gKELD_XMLI_SERVER_CONNECTED, 0);
    EXPECT_NE(ask("select").find("code=\"-5\""), std::string::npos) << "not connected yet";

    ASSERT_TRUE(logOn("Administrator", adminPassword())) << TEST_FILED_MESSAGES();
    EXPECT_EQ(gKELD_XMLI_SERVER_CONNECTED, 1) << "told by the station's connection";
    CLS_CLIENT *admin = station("Administrator", adminPassword());
    ASSERT_NE(admin, nullptr);
    ProjectWorld::sWriter = admin;
    ProjectWorld::addClips({601, 602});
    const std::string clips = ask("select");
    EXPECT_NE(clips.find("<count>2</count>"), std::string::npos) << clips;
    EXPECT_NE(clips.find("version=\"1312\""), std::string::npos) << clips;
    const std::string users = ask("selectByID");
    EXPECT_EQ(users.find("<count>0</count>"), std::string::npos) << "the Administrator reads the users: " << users;
    EXPECT_NE(users.find("<count>"), std::string::npos) << users;
    EXPECT_EQ(gKELD_XMLIs, nullptr);
}

// The server refuses the guest's cursor on the users: it never mounts, no
// record arrives, and the request waits until it is aborted.
TEST_F(XmliServer, AGuestsRequestDoesNotReachTheUsers)
{
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_TRUE(logOn("", "")) << TEST_FILED_MESSAGES();
    const std::string doc = "<KELDXMLInterface><database><selectByID/></database></KELDXMLInterface>";
    const uint32_t id = KELD_XMLI_REQUEST_HANDLE(doc.data(), uint32_t(doc.size()), keepServerReply, 0);
    ASSERT_NE(id, 0u);
    ASSERT_TRUE(pump([&] {
        const KELD_XMLI_REQUEST *r = _KELD_XMLI_REQUEST_FIND(id);
        return r && r->data.cursors[0];
    }));
    // A round trip on the same connection: the open's answer came before it.
    NTM_CURS *after = NTM_CURS_NEW_BY_ALL(KELD_COM_BASE_ID, F("CLIP"), gKELDACM_CLIENT, NTM_CURS_F_RAW);
    NTM_CURS_DISPOSE(&after);
    settle();
    const KELD_XMLI_REQUEST *r = _KELD_XMLI_REQUEST_FIND(id);
    ASSERT_NE(r, nullptr);
    EXPECT_FALSE(r->data.cursors[0]->mounted);
    EXPECT_EQ(NTM_CURS_RECORD_COUNT(r->data.cursors[0], 0), 0u);
    EXPECT_TRUE(sServerReplies.empty());
    KELD_XMLI_REQUEST_ABORT(id, 1, 0, nullptr);
    ASSERT_EQ(sServerReplies.size(), 1u);
    EXPECT_NE(sServerReplies[0].find("code=\"-2\""), std::string::npos);
    EXPECT_EQ(sServerReplies[0].find("Administrator"), std::string::npos);
}

} // namespace
