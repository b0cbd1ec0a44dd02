// Material jobs under a real server (keld with the content, access and
// resource bits): a workstation registers a container on a folder and a
// material for a file in it, asks the engine for the material's job, and
// finds the material ready, its clip and the clip's component on the server.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "com_fixture.h"
#include "content/clipres.h"
#include "content/content.h"
#include "content/content_server.h"
#include "content/dirsetup.h"
#include "core/objurl.h"
#include "db/cursops.h"
#include "db/cursor.h"
#include "db/record.h"
#include "engine/comcjob.h"
#include "engine/comimc.h"
#include "media/media_tools.h"

namespace comcjob_remote_test {

// Builds its records straight on the server through raw cursors, sends the engine one job request,
// and then reads whole table columns back from the server to check the result. The fixture
// supplies the connection, the record writer, the column reader and the sender, and it owns the
// outcomes that answers arrive in. Order matters: the media file exists before its folder is
// turned into a URL, log on comes before any cursor, and container 12 is written before material
// 40, which names it.
constexpr uint32_t kJrCLIP = CP_FOURCC("CLIP"), kJrCOME = CP_FOURCC("COME"), kJrMEDI = CP_FOURCC("MEDI"),
                   kJrMCON = CP_FOURCC("MCON");

struct JobsRemote : ContentServer {
    // Owned here as pointers, so a reference returned by send stays valid when the vector grows.
    std::vector<ComOutcome *> outcomes;
    void TearDown() override
    {
        // The base shuts down first, so the outcomes outlive the connection that may still refer
        // to them.
        ContentServer::TearDown();
        for (ComOutcome *o : outcomes) delete o;
    }
    static CLS_CLIENT *server() { return KELDACM_APPL_CONTEXT_GET()->conn[KELDACM_CONN_CONTENT]; }
    // A record written on the server: words, and one blob or text field.
    static void put(uint32_t table, uint32_t id, std::initializer_list<std::pair<uint32_t, uint32_t>> words,
                    uint32_t blobField = 0, const Bytes &blob = {})
    {
        NTM_CURS *c = NTM_CURS_NEW(KELD_COM_BASE_ID, table, NTM_CURS_F_RAW | NTM_CURS_F_NO_ECHO, server(), nullptr, 0);
        ASSERT_NE(c, nullptr);
        ASSERT_TRUE(NTM_CURS_SELECTION_CREATE(c, 1, 0));
        // The id is set explicitly because the test refers to its records by fixed numbers, such
        // as 12 and 40.
        NTM_CURS_FIELD_SET_EXTENDED(c, 1, NTM_HEADER_ID, 0, &id, 4, NTM_CURS_SET_QUIET);
        for (const auto &[f, v] : words) NTM_CURS_FIELD_SET_BY_VAL(c, 1, f, 0, v);
        if (blobField) NTM_CURS_FIELD_SET_EXTENDED(c, 1, blobField, 0, blob.data(), uint32_t(blob.size()), 0);
        EXPECT_EQ(NTM_CURS_SELECTION_INSERT(c, 1), 1) << id;
        NTM_CURS_DISPOSE(&c);
    }
    static std::map<uint32_t, uint32_t> column(uint32_t table, uint32_t field)
    {
        return COM_TEST_COLUMN(server(), table, field);
    }
    ComOutcome &send(uint32_t code, const Bytes &payload)
    {
        return COM_TEST_SEND(outcomes, KELD_IMC_ID_CONTENT, code, payload, KELDACM_IMC_F_WAIT);
    }
};

TEST_F(JobsRemote, AFileInAContainerBecomesAReadyMaterialAndAClip)
{
    if (!MEDIA_TOOL_PRESENT("ffmpeg", "-version")) GTEST_SKIP() << "ffmpeg missing";
    const std::string media = TEST_TEMP_DIR("jobmedia");
    ASSERT_EQ(MEDIA_FFMPEG({"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=8000", "-t", "2", "-c:a",
                            "pcm_s16le", media + "/take.wav"}),
              0);
    ASSERT_NO_FATAL_FAILURE(begin());
    KELD_CONTENT_REGISTER();
    ASSERT_TRUE(logOn("Administrator", adminPassword())) << TEST_FILED_MESSAGES();

    CP_FSSPEC folder{};
    ASSERT_EQ(FT_PATH_TO_SPEC(media.c_str(), &folder, 1), 0);
    char url[OBJURL_SIZE] = {};
    ASSERT_TRUE(CP_FS_OBJ_OBJURL_FROM_FSPEC(&folder, url, 2));
    // The zero fill also ends the URL, since the copy below leaves out its terminating null.
    Bytes setup(DIR_SERVER_OBJECT_SETUP_SIZE, 0);
    memcpy(setup.data() + DIR_SERVER_SETUP_FOLDER, url, strlen(url));
    put(kJrMCON, 12, {{CP_FOURCC("KIND"), 0}}, CP_FOURCC("DATA"), setup);
    {
        // KIND is 16 bits: written through its own field size.
        NTM_CURS *c = NTM_CURS_NEW_BY_ALL(KELD_COM_BASE_ID, kJrMCON, server(), NTM_CURS_F_RAW);
        ASSERT_NE(c, nullptr);
        // Takes the record at index 0, so this relies on container 12 coming first in the table.
        ASSERT_TRUE(NTM_CURS_RECORD_TO_SELECTION(c, c, 0, 0));
        const uint16_t kind = KELDCOM_CONTAINER_KIND_FOLDER;
        NTM_CURS_FIELD_SET_EXTENDED(c, 1, CP_FOURCC("KIND"), 0, &kind, 2, 0);
        EXPECT_EQ(NTM_CURS_SELECTION_MODIFY(c, 1), 1);
        NTM_CURS_DISPOSE(&c);
    }
    // A length byte comes first: 8 for the eight characters of "take.wav".
    const Bytes fileName = {8, 't', 'a', 'k', 'e', '.', 'w', 'a', 'v'};
    put(kJrMEDI, 40, {{CP_FOURCC("MCON"), 12}}, CP_FOURCC("FNAM"), fileName);

    // The words are the material, the options and two zeros. With the answer option the reply
    // comes at the job's end, so the columns below can be read without polling.
    ComOutcome &o = send(KELDCOM_IMC_MATERIAL_JOB, COM_BE32S({40, KELDCOM_CJOB_O_CLIP | KELDCOM_CJOB_O_ANSWER, 0, 0}));
    EXPECT_EQ(o.taken, 1);
    EXPECT_EQ(o.code, KELDCOM_CJOB_ANSWER_CODE) << "the job answers when it ends";
    // A missing record 40 makes at() throw, which fails the test.
    EXPECT_EQ(column(kJrMEDI, CP_FOURCC("MSTA")).at(40), KELDCOM_MSTA_READY);
    EXPECT_EQ(column(kJrMEDI, CP_FOURCC("FLAV")).at(40), CP_FOURCC("WAVE"));
    uint32_t clip = 0;
    // Zero stands for no clip found; with several matches the last one is kept.
    for (const auto &[id, material] : column(kJrCLIP, CP_FOURCC("MEDI")))
        if (material == 40) clip = id;
    ASSERT_NE(clip, 0u) << "the material's clip";
    bool component = false;
    const auto materials = column(kJrCOME, CP_FOURCC("MEDI"));
    // Joins two columns by component id. One match is enough, because a WAVE's clip can also have
    // a row for its wrapper movie, which names another material.
    for (const auto &[id, c] : column(kJrCOME, CP_FOURCC("CLIP"))) component |= c == clip && materials.at(id) == 40;
    EXPECT_TRUE(component) << "the clip's component for the material";
}

}  // namespace comcjob_remote_test
