// Content requests against a real server: a clip name checked through its
// content module comes back cleaned; a guest gets no id for a new timeline,
// and the server refuses a guest's deletes and added materials.
#include "content/comreq.h"
#include "content/tltools.h"
#include "content_server.h"

namespace comreq_remote_test {

struct RemoteRequests : ContentServer {
    void start(bool administrator)
    {
        ASSERT_NO_FATAL_FAILURE(begin());
        ASSERT_TRUE(administrator ? logOn("Administrator", adminPassword()) : logOn("", "")) << TEST_FILED_MESSAGES();
        settle();
    }
    bool logged(const std::string &line)
    {
        return pump([&] { return serverLog().find(line) != std::string::npos; }, 10);
    }
    static std::string text(const uint8_t *p) { return std::string(reinterpret_cast<const char *>(p) + 1, p[0]); }
};

// The check waits for the content module's answer: the name as sent (no
// clip carries it) differs from the caller's, so the call says so; a name
// already clean stays.
TEST_F(RemoteRequests, ClipNameCheckedByTheServer)
{
    ASSERT_NO_FATAL_FAILURE(start(true));
    uint8_t name[256];
    STR_C2P("  Evening\r\nnews\t ", name);
    EXPECT_EQ(KELDCOM_CHECK_CLIPNAME(name, KELDCOM_THING_CLIP), 1) << TEST_FILED_MESSAGES();
    EXPECT_EQ(text(name), "Eveningnews");
    EXPECT_EQ(KELDCOM_CHECK_CLIPNAME(name, KELDCOM_THING_CLIP), 0);
    EXPECT_EQ(text(name), "Eveningnews");

    // Without waiting: the hook hears the answer once, later; an empty name
    // is told at once, with none.
    static std::vector<std::string> heard;
    heard.clear();
    const KELDCOM_CLIPNAME_HOOK hook = [](const uint8_t *answered, uintptr_t refcon) {
        heard.push_back(std::to_string(refcon) + ":" + (answered ? text(answered) : "<none>"));
    };
    STR_C2P(" Late\tnews ", name);
    EXPECT_EQ(KELDCOM_CHECK_CLIPNAME_ASYNC(name, KELDCOM_THING_CLIP, hook, 1), 1);
    EXPECT_TRUE(heard.empty()) << "the answer comes later";
    uint8_t empty[256] = {};
    EXPECT_EQ(KELDCOM_CHECK_CLIPNAME_ASYNC(empty, KELDCOM_THING_CLIP, hook, 2), 0);
    ASSERT_TRUE(pump([] { return heard.size() == 2; }, 20));
    settle(0.3);
    EXPECT_EQ(heard, (std::vector<std::string>{"2:<none>", "1:Latenews"}));
}

// A guest: the new timeline's id is a write the server does not admit, so
// nothing is sent and the call answers 0; deletes and added materials
// travel the bus and the server's content module refuses them.
TEST_F(RemoteRequests, AGuestIsRefused)
{
    ASSERT_NO_FATAL_FAILURE(start(false));
    uint8_t name[256];
    STR_C2P("Guest's", name);
    const CPD duration{};
    TimelineCreate create{};
    create.name = name;
    create.duration = &duration;
    EXPECT_EQ(KELD_COM_TL_TIMELINE_CREATE(create, nullptr), 0u);

    EXPECT_EQ(KELDCOM_DELETE(0x81, KELDCOM_DELETE_F_CLIP, 0), 1) << "the request leaves";
    EXPECT_TRUE(logged("code 2: no right for user")) << "refused as a guest";
    KELD_MATERIAL_SPEC spec{};
    uint32_t first = 9;
    KELD_MATERIAL_SPEC *stored = nullptr;
    uint16_t count = 9;
    EXPECT_EQ(KELDCOM_ADD_MATERIAL(0, 0, 1, &spec, &first, &stored, &count), 0) << "no answer: refused";
    EXPECT_EQ(first, 0u);
    EXPECT_EQ(stored, nullptr);
    EXPECT_EQ(count, 0);
    EXPECT_TRUE(logged("code 12: no right for user"));
}

}  // namespace comreq_remote_test
