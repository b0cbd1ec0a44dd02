// The property server of a real server (keld --mask 0x31) and this test
// process as the logged-on workstation: sets, gets and clones sent over
// the bus to 'mcom', the change arriving back as event 72, and the
// rights a guest lacks.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "com_fixture.h"
#include "content/content_server.h"
#include "content/propdata.h"
#include "core/strings.h"
#include "engine/comimc.h"
#include "engine/comprop.h"
#include "engine/compropsrv.h"

namespace compropsrv_remote_test {

constexpr uint32_t kClip = CP_FOURCC("clip"), kTags = CP_FOURCC("TAGS");
constexpr uint32_t kCatcher = CP_FOURCC("tprr");

std::vector<KELD_PROP_UPDATE> gHeard;
int32_t catcher(void *, uint32_t code, void *data, uint32_t size, uint32_t, uint32_t, int32_t mode)
{
    if (mode != KELD_IMC_MODE_EVENT || code != KELDCOM_EVENT_PROPERTY || !data) return 0;
    for (uint32_t at = 0; at + sizeof(KELD_PROP_UPDATE) <= size; at += sizeof(KELD_PROP_UPDATE)) {
        KELD_PROP_UPDATE u;
        memcpy(&u, static_cast<uint8_t *>(data) + at, sizeof u);
        gHeard.push_back(u);
    }
    return 0;
}

Bytes request(uint32_t thing, uint32_t property, uint32_t kind, const Bytes &value)
{
    KELD_COM_PROP_REQUEST q{};
    q.client = 1;
    q.job = 2;
    q.info.thing = thing;
    q.info.thingType = kClip;
    q.info.property = property;
    q.info.kind = kind;
    q.info.size = uint32_t(value.size());
    Bytes b(reinterpret_cast<uint8_t *>(&q), reinterpret_cast<uint8_t *>(&q) + sizeof q);
    b.insert(b.end(), value.begin(), value.end());
    return b;
}

KELD_COM_PROP_INFO infoOf(const ComOutcome &o)
{
    KELD_COM_PROP_INFO info{};
    if (o.data.size() >= sizeof info) memcpy(&info, o.data.data(), sizeof info);
    return info;
}

struct PropRemote : ContentServer {
    std::vector<ComOutcome *> outcomes;

    void begin(const std::string &user, const std::string &password)
    {
        ASSERT_NO_FATAL_FAILURE(ContentServer::begin());
        ASSERT_TRUE(logOn(user, password.empty() && !user.empty() ? adminPassword() : password))
            << TEST_FILED_MESSAGES();
        // The station's own 'mcom' takes nothing: requests go to the server.
        KELDACM_IMC_REGISTER_MODULE_EXT(KELD_IMC_ID_CONTENT, KELDCOM_IMC_HOOK, 0, 0, 0, 0, 0);
        KELDACM_IMC_REGISTER_MODULE_EXT(kCatcher, catcher, 0, 0, 0, 0, 0);
        gHeard.clear();
    }
    void TearDown() override
    {
        ContentServer::TearDown();
        for (ComOutcome *o : outcomes) delete o;
    }
    ComOutcome &send(uint32_t code, const Bytes &payload)
    {
        return COM_TEST_SEND(outcomes, KELD_IMC_ID_CONTENT, code, payload, KELDACM_IMC_F_WAIT);
    }
};

// A set reaches the server, its change comes back to the station as event
// 72; the value reads back and clones; a short request fails at once.
TEST_F(PropRemote, TheServerStoresAnswersAndBroadcasts)
{
    ASSERT_NO_FATAL_FAILURE(begin("Administrator", ""));
    const Bytes news = {4, 'n', 'e', 'w', 's'};
    ComOutcome &set = send(KELD_COM_PROP_SET_REQ, request(100, kTags, 0, news));
    ASSERT_EQ(set.answers, 1);
    EXPECT_EQ(set.code, KELD_COM_PROP_ANS_SET);
    ASSERT_EQ(set.data.size(), KELD_COM_PROP_DATA_SIZE + news.size());
    const KELD_COM_PROP_INFO stored = infoOf(set);
    EXPECT_NE(stored.valueId, 0u);
    EXPECT_EQ(stored.kind, KELD_PROP_KIND_STRG);
    EXPECT_EQ(STR_TEXT(stored.name), "Tags");
    ASSERT_TRUE(pump([] { return !gHeard.empty(); }, 10)) << "no event 72";
    const KELD_PROP_UPDATE &u = gHeard[0];
    EXPECT_EQ(u.change, KELD_PROP_CHANGE_ADDED);
    EXPECT_EQ(u.thing, 100u);
    EXPECT_EQ(u.thingType, kClip);
    EXPECT_EQ(u.property, kTags);
    EXPECT_EQ(u.valueId, stored.valueId);

    ComOutcome &get = send(KELD_COM_PROP_GET_REQ, request(100, kTags, 0, {}));
    EXPECT_EQ(get.code, KELD_COM_PROP_ANS_VALUE);
    EXPECT_EQ(Bytes(get.data.begin() + KELD_COM_PROP_DATA_SIZE, get.data.end()), news);
    EXPECT_EQ(send(KELD_COM_PROP_CLONE_REQ, request(100, 200, kClip, {})).code, KELD_COM_PROP_ANS_CLONED);
    // Was "no property server yet": now answered, and refused.
    ComOutcome &shortGet = send(KELD_COM_PROP_GET_REQ, COM_BE32S({0}));
    EXPECT_EQ(shortGet.answers, 1);
    EXPECT_EQ(shortGet.code, KELD_COM_PROP_ANS_GET_FAILED);
}

// A guest reads, but his set is refused and changes nothing.
TEST_F(PropRemote, AGuestReadsButSetsNothing)
{
    ASSERT_NO_FATAL_FAILURE(begin("", ""));
    ComOutcome &set = send(KELD_COM_PROP_SET_REQ, request(100, kTags, 0, {1, 'x'}));
    EXPECT_EQ(set.answers, 1);
    EXPECT_EQ(set.code, KELD_COM_PROP_ANS_SET_FAILED);
    EXPECT_EQ(send(KELD_COM_PROP_CLONE_REQ, request(100, 200, kClip, {})).code, KELD_COM_PROP_ANS_CLONE_FAILED);
    ComOutcome &get = send(KELD_COM_PROP_GET_REQ, request(100, kTags, 0, {}));
    EXPECT_EQ(get.code, KELD_COM_PROP_ANS_NO_VALUE);
    EXPECT_EQ(get.data.size(), KELD_COM_PROP_DATA_SIZE);
    settle();
    EXPECT_TRUE(gHeard.empty());
}

}  // namespace compropsrv_remote_test
