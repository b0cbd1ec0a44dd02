// Adding and deleting against a real server: the station's content client
// adds a material with a clip of its own, has a clip name checked against
// that clip, and deletes both; the server's engine does the work.
#include <set>

#include "content/comids.h"
#include "content/comreq.h"
#include "content/content_server.h"
#include "db/cursops.h"
#include "db/cursor.h"

namespace comdel_remote_test {

struct RemoteAdding : ContentServer {
    void start()
    {
        ASSERT_NO_FATAL_FAILURE(begin());
        ASSERT_TRUE(logOn("Administrator", adminPassword())) << TEST_FILED_MESSAGES();
        settle();
    }
    static std::set<uint32_t> ids(uint32_t table)
    {
        std::set<uint32_t> out;
        NTM_CURS *c = NTM_CURS_NEW_BY_ALL(KELD_COM_BASE_ID, table, KELDACM_APPL_CONTEXT_GET()->conn[KELDACM_CONN_CONTENT],
                                          NTM_CURS_F_RAW);
        for (uint32_t i = 0; c && i < NTM_CURS_RECORD_COUNT(c, 0); i++) out.insert(NTM_CURS_RECORD_GET_ID(c, 0, i));
        if (c) NTM_CURS_DISPOSE(&c);
        return out;
    }
};

TEST_F(RemoteAdding, AMaterialItsClipAndItsNameComeAndGo)
{
    ASSERT_NO_FATAL_FAILURE(start());
    KELD_MATERIAL_SPEC spec{};
    spec.kind = KELD_MATERIAL_KIND_FILE;
    spec.status = 2;
    STR_C2P("Evening", spec.name);
    STR_C2P("evening.mov", spec.fileName);
    uint32_t clip = 0;
    KELD_MATERIAL_SPEC *stored = nullptr;
    uint16_t count = 0;
    // New clips (0x1) with jobs (0x2); asking for the outputs waits for the answer.
    ASSERT_EQ(KELDCOM_ADD_MATERIAL(0, 0x3, 1, &spec, &clip, &stored, &count), 1) << TEST_FILED_MESSAGES();
    ASSERT_EQ(count, 1);
    ASSERT_NE(stored, nullptr);
    const uint32_t material = stored[0].materialId;
    MEM_DISPOSE_PTR(reinterpret_cast<void **>(&stored));
    EXPECT_NE(material, 0u);
    EXPECT_NE(clip, 0u);
    EXPECT_TRUE(ids(CP_FOURCC("MEDI")).count(material));
    EXPECT_TRUE(ids(CP_FOURCC("CLIP")).count(clip));
    // The new clip carries the material's name: another case is taken too.
    uint8_t name[256];
    STR_C2P("evening", name);
    EXPECT_EQ(KELDCOM_CHECK_CLIPNAME(name, KELDCOM_THING_CLIP), 1);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(name) + 1, name[0]), "evening#001");
    EXPECT_EQ(KELDCOM_DELETE(clip, KELDCOM_DELETE_F_CLIP, 0), 1);
    EXPECT_EQ(KELDCOM_DELETE(material, 0, 0), 1);
    EXPECT_TRUE(pump([&] { return !ids(CP_FOURCC("CLIP")).count(clip) && !ids(CP_FOURCC("MEDI")).count(material); }, 30))
        << serverLog();
}

}  // namespace comdel_remote_test
