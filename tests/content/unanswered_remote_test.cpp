// Requests to a server without the content engine: it sends each back, and
// the sender's reply hook hears that once. The timeline object itself is
// on a second, whole server, so that only the edit goes unanswered.

#include "content/clipres.h"
#include "content/projreq.h"
#include "content/thingprop.h"
#include "content/tljobs.h"
#include "content_server.h"

namespace unanswered_remote_test {

struct Heard {
    std::string what;
    int32_t value;
    bool operator==(const Heard &) const = default;
};
std::vector<Heard> sHeard;
void edited(const CPD *, int32_t code, uintptr_t) { sHeard.push_back({"edit", code}); }
void propertyRead(int32_t status, uint32_t, KELD_PROP_DATA *value, uint32_t)
{
    KELD_COM_PROP_DATA_DISPOSE(&value);
    sHeard.push_back({"property", status});
}
void smartBin(uint32_t, uint32_t success, uint32_t, uintptr_t) { sHeard.push_back({"smart bin", int32_t(success)}); }
void related(uint32_t, uint32_t found, uint32_t, uint32_t *ids, uint32_t, uintptr_t)
{
    MEM_DISPOSE_PTR(&ids);
    sHeard.push_back({"related", int32_t(found)});
}

struct Unanswered : ContentServer {
    std::string whole;
    pid_t wholeServer = -1;

    void SetUp() override
    {
        ContentServer::SetUp();
        sHeard.clear();
    }
    void TearDown() override
    {
        _KELD_COM_PROP_RESET();
        _KELD_COM_PROJECT_SBIN_RESET();
        _KELDCOM_CLIP_FETCH_RELATED_RESET();
        ContentServer::TearDown();
        KELD_TEST_STOP(wholeServer);
    }
    // A station made by hand on the whole server, logged on there.
    CLS_CLIENT *onWholeServer()
    {
        whole = dir + "/whole";
        uint16_t wholePort = KELD_TEST_FREE_PORT();
        KELD_TEST_WRITE_SETUP(whole, wholePort);
        wholeServer = KELD_TEST_START_SERVER(whole, dir + "/whole.err", {"--mask", "0x31"}, wholePort);
        if (wholeServer <= 0) return nullptr;
        const uint16_t bus = port;
        port = wholePort;
        CLS_CLIENT *c = station("Administrator", KELD_TEST_ADMIN_PASSWORD(whole));
        port = bus;
        return c;
    }
};

// An edit fails with the bus's code and leaves no undo step; a property
// read completes failed (0), a smart bin from a query form fails, and the
// related clips are not found: each hook once.
TEST_F(Unanswered, EveryReplyHookHearsItsRequestCameBack)
{
    ASSERT_NO_FATAL_FAILURE(begin("0x30"));
    ASSERT_TRUE(logOn("Administrator", adminPassword())) << TEST_FILED_MESSAGES();
    CLS_CLIENT *contents = onWholeServer();
    ASSERT_NE(contents, nullptr) << "the whole server";
    as(contents);
    const uint32_t object = KELD_COM_TL_OPEN(0x7100, 10, 0, nullptr, 0);
    as(nullptr);
    ASSERT_NE(object, 0u);
    settle();

    const CPD amount{};
    const uint32_t ids[] = {0x7401};
    ASSERT_EQ(KELD_COM_TL_CONTENT_MOVE(object, &amount, 0, ids, 0, 0, {nullptr, nullptr, edited, 1}), 1);
    EXPECT_EQ(_KELD_COM_TL_JOBS(object)->count, 1);
    ASSERT_NE(KELD_COM_PROP_GET_EXT(7, CP_FOURCC("clip"), CP_FOURCC("DESC"), nullptr, 0, propertyRead, 0, 0), 0u);
    ASSERT_NE(KELD_COM_PROJECT_SBIN_FROM_QUERY_FORM(9, TEST_PSTR("Goals"), smartBin, 0), 0u);
    ASSERT_NE(KELDCOM_CLIP_FETCH_RELATED(7, nullptr, 0, related, 0), 0u);
    ASSERT_TRUE(pump([] { return sHeard.size() >= 4; })) << ::testing::PrintToString(sHeard.size());
    settle();
    EXPECT_EQ(sHeard, (std::vector<Heard>{{"edit", KELD_COM_TL_LOST},
                                          {"property", KELD_COM_PROP_FAILED},
                                          {"smart bin", 0},
                                          {"related", 0}}));
    EXPECT_EQ(_KELD_COM_TL_JOBS(object)->count, 0) << "no undo step";
    EXPECT_EQ(_KELD_COM_TL_JOBS(object)->current, nullptr);
    EXPECT_EQ(_KELD_COM_PROP_JOB_COUNT(), 0u);
    EXPECT_EQ(_KELD_COM_PROJECT_SBIN_JOBS(), 0u);
    EXPECT_EQ(_KELDCOM_CLIP_FETCH_RELATED_JOBS(), 0u);
}

}  // namespace unanswered_remote_test
