// Marker objects on a real server: the workstation's markers go to the
// marker server as requests and come back through the object's cursor,
// with their descriptions; a guest's edit is refused there and reported
// here with its remark.
#include <algorithm>

#include "content/markerobj.h"
#include "core/message.h"
#include "content/thingprop.h"
#include "content_server.h"
#include "project_world.h"

namespace markerobj_remote_test {

std::vector<uint32_t> sHeardMarkers;   // owner messages
uint32_t markerHook(uint32_t, uint32_t message, void *, uint32_t, uintptr_t)
{
    sHeardMarkers.push_back(message);
    return 0;
}

struct RemoteMarkers : ContentServer {
    uint32_t id = 0;

    void SetUp() override
    {
        ContentServer::SetUp();
        sHeardMarkers.clear();
    }
    void TearDown() override
    {
        ProjectWorld::sWriter = nullptr;
        _KELD_COM_MARKER_RESET();
        _KELD_COM_PROP_RESET();
        ContentServer::TearDown();
    }
    // Logged on as user (the guest when empty); clip 7 of 100 frames with
    // one marker, written by an administrator's station.
    void begin(const std::string &user)
    {
        ASSERT_NO_FATAL_FAILURE(ContentServer::begin());
        ASSERT_TRUE(logOn(user, user.empty() ? "" : adminPassword())) << TEST_FILED_MESSAGES();
        CLS_CLIENT *other = station("Administrator", adminPassword());
        ASSERT_NE(other, nullptr);
        ProjectWorld::sWriter = other;
        CPD d{};
        CPD_MAKE_FROM_FRAMES(&d, 100);
        const auto *p = reinterpret_cast<const uint8_t *>(&d);
        ProjectWorld::insertOne(F("CLIP"), 7, {Val(F("NAME"), "Match"), Val(F("DURA"), {p, p + sizeof d})});
        ProjectWorld::insertOne(F("MARK"), 0x10000001,
                                {Val(F("CLIP"), 7u), Val(F("DATE"), SMPTE_FRAMES2TIME(10)), Val(F("TYPE"), 1u),
                                 Val(F("NAME"), "kick-off")});
        id = KELD_COM_MARKER_OPEN(7, nullptr, 0, markerHook, 0);
        ASSERT_NE(id, 0u);
        ASSERT_TRUE(pump([] { return heard(KELD_COM_MARKER_MSG_DESCRIPTIONS); }))
            << ::testing::PrintToString(sHeardMarkers);
        KELD_COM_MARKER_KEY_SET(id, KELD_MARKER_TYPE_USER, 1, 0);
    }
    static bool heard(uint32_t message)
    {
        return std::find(sHeardMarkers.begin(), sHeardMarkers.end(), message) != sHeardMarkers.end();
    }
    uint32_t count() const
    {
        uint32_t n = 0;
        KELD_COM_MARKER_ITEM_COUNT_GET(id, &n);
        return n;
    }
    std::string remark(uint32_t index) const
    {
        uint8_t text[64] = {};
        KELD_COM_MARKER_ITEM_FIELD_GET(id, KELD_COM_MARKER_FIELD_REMARK, index, text);
        return STR_TEXT(text);
    }
    std::string description(uint32_t index) const
    {
        const char *text = nullptr;
        KELD_COM_MARKER_ITEM_FIELD_GET(id, KELD_COM_MARKER_FIELD_DESCRIPTION, index, &text);
        return text ? text : "";
    }
    // Pumps until a message the station filed names what.
    bool reported(const std::string &what)
    {
        return pump([&] { return errorListed(what); });
    }
};

// An add, an edit, a delete and a quick add, each back through the
// object's cursor; descriptions with them.
TEST_F(RemoteMarkers, MarkersTravelThroughTheMarkerServer)
{
    ASSERT_NO_FATAL_FAILURE(begin("Administrator"));
    ASSERT_EQ(count(), 1u);
    KELD_COM_MARKER_ITEM item{};
    item.clipId = 7;
    item.position = SMPTE_FROM_WORD(SMPTE_FRAMES2TIME(50));
    item.type = KELD_MARKER_TYPE_USER;
    STR_C2P("Goal", item.remark);
    char text[] = "Header from the edge of the box";
    item.description = text;
    const uint32_t added = KELD_COM_MARKER_ITEM_ADD(id, &item);
    ASSERT_GE(added, KELD_COM_MARKER_FIRST_STORED_ID);
    ASSERT_TRUE(pump([&] { return count() == 2 && description(1) == text; }))
        << count() << " shown, " << description(1);
    EXPECT_EQ(remark(1), "Goal");

    STR_C2P("Goal!", item.remark);
    item.description = nullptr;
    ASSERT_EQ(KELD_COM_MARKER_ITEM_EDIT(id, KELD_COM_MARKER_F_REMARK, &item), 1);
    ASSERT_TRUE(pump([&] { return remark(1) == "Goal!"; })) << remark(1);

    ASSERT_EQ(KELD_COM_MARKER_ITEM_DELETE(id, added), 1);
    ASSERT_TRUE(pump([&] { return count() == 1; })) << count();

    const SMPTERec at = SMPTE_FROM_WORD(SMPTE_FRAMES2TIME(80));
    ASSERT_EQ(KELD_COM_MARKER_QUICK_ITEM_ADD(7, &at, KELD_MARKER_TYPE_USER, 2, TEST_PSTR("Save"), 0, "Diving"), 1);
    ASSERT_TRUE(pump([&] { return count() == 2 && description(1) == "Diving"; })) << count();
    EXPECT_EQ(remark(1), "Save");
}

// A guest gets no new marker id, and its edit and quick add are refused by
// the server: the edit's refusal is reported with the remark, nothing
// changes.
TEST_F(RemoteMarkers, AGuestChangesNothing)
{
    ASSERT_NO_FATAL_FAILURE(begin(""));
    ASSERT_EQ(count(), 1u);
    KELD_COM_MARKER_ITEM *item = KELD_COM_MARKER_ITEM_DATA_GET(id, 0);
    ASSERT_NE(item, nullptr);
    STR_C2P("offside", item->remark);
    EXPECT_EQ(KELD_COM_MARKER_ITEM_EDIT(id, KELD_COM_MARKER_F_REMARK, item), 1) << "sent";
    EXPECT_TRUE(reported("offside"));
    item->recordId = 0;
    EXPECT_EQ(KELD_COM_MARKER_ITEM_ADD(id, item), 0u);
    KELD_COM_MARKER_ITEM_DATA_DISPOSE(&item);
    const SMPTERec at{0, 0, 1, 0};
    EXPECT_EQ(KELD_COM_MARKER_QUICK_ITEM_ADD(7, &at, KELD_MARKER_TYPE_USER, 0, nullptr, 0, nullptr), 1);
    settle();
    EXPECT_EQ(count(), 1u);
    EXPECT_EQ(remark(0), "kick-off");
}

}  // namespace markerobj_remote_test
