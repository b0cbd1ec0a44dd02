// Mirroring between two processes: a real server with the content and the
// file transfer bits copies a ready file of a parent folder container into
// its mirror, with a material record and the clip links; this process is
// the station that writes the records and watches them.
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "../app/ftm_fixture.h"
#include "content/comids.h"
#include "content/content_server.h"
#include "content/dirsetup.h"
#include "core/objurl.h"
#include "db/cursops.h"
#include "db/cursor.h"
#include "engine/comsetup.h"
#include "engine/compurge.h"

namespace compurge_remote_test {

using Bytes = std::vector<uint8_t>;

constexpr uint32_t kMrMEDI = CP_FOURCC("MEDI"), kMrMCON = CP_FOURCC("MCON"), kMrCOME = CP_FOURCC("COME"),
                   kMrCLIP = CP_FOURCC("CLIP");

struct RemoteMirror : ContentServer {
    std::string media;

    void SetUp() override
    {
        ContentServer::SetUp();
        // The mirror task every second; the transfer manager's roots hold both folders.
        KELDCOM_SETUP s;
        KELDCOM_SETUP_DEFAULTS(&s);
        s.mirrorSeconds = CORE_BE(uint32_t(1));
        mkdir((dir + "/server/KELD Modules").c_str(), 0755);
        mkdir((dir + "/server/KELD Modules/COM").c_str(), 0755);
        const auto *p = reinterpret_cast<const uint8_t *>(&s);
        TEST_WRITE_FILE(dir + "/server/KELD Modules/COM/COM Setup", Bytes(p, p + sizeof s));
        FTM_TEST_WRITE_SETTINGS(dir + "/server", 0);
        media = dir + "/media";
        mkdir(media.c_str(), 0755);
        mkdir((media + "/parent").c_str(), 0755);
        mkdir((media + "/mirror").c_str(), 0755);
        TEST_WRITE_FILE(dir + "/server/FTM Roots", Bytes(media.begin(), media.end()));
    }
    static CLS_CLIENT *base() { return KELDACM_APPL_CONTEXT_GET()->conn[KELDACM_CONN_CONTENT]; }
    // A record written on the server; fields as (id, word) or (id, bytes).
    static void write(uint32_t table, uint32_t id, const std::vector<std::pair<uint32_t, uint32_t>> &words,
                      const std::vector<std::pair<uint32_t, Bytes>> &blocks = {})
    {
        NTM_CURS *c = NTM_CURS_NEW(KELD_COM_BASE_ID, table, NTM_CURS_F_RAW | NTM_CURS_F_NO_ECHO, base(), nullptr, 0);
        ASSERT_NE(c, nullptr);
        ASSERT_TRUE(NTM_CURS_SELECTION_CREATE(c, 1, 0));
        NTM_CURS_FIELD_SET_EXTENDED(c, 1, NTM_HEADER_ID, 0, &id, 4, NTM_CURS_SET_QUIET);
        for (const auto &[f, v] : words) NTM_CURS_FIELD_SET_BY_VAL(c, 1, f, 0, v);
        for (const auto &[f, b] : blocks) NTM_CURS_FIELD_SET_EXTENDED(c, 1, f, 0, b.data(), uint32_t(b.size()), 0);
        EXPECT_EQ(NTM_CURS_SELECTION_INSERT(c, 1), 1) << id;
        NTM_CURS_DISPOSE(&c);
    }
    static Bytes text(const std::string &s)
    {
        Bytes b(s.size() + 1);
        b[0] = uint8_t(s.size());
        memcpy(b.data() + 1, s.data(), s.size());
        return b;
    }
    void folder(uint32_t id, const std::string &path, uint32_t flags, uint32_t parent)
    {
        CP_FSSPEC spec{};
        ASSERT_EQ(FT_PATH_TO_SPEC(path.c_str(), &spec, 1), 0);
        char url[OBJURL_SIZE] = {};
        ASSERT_TRUE(CP_FS_OBJ_OBJURL_FROM_FSPEC(&spec, url, 2));
        Bytes setup(DIR_SERVER_OBJECT_SETUP_SIZE, 0);
        memcpy(setup.data() + DIR_SERVER_SETUP_FOLDER, url, strlen(url));
        const uint16_t kind = 3;
        write(kMrMCON, id, {{CP_FOURCC("FLAG"), flags}, {CP_FOURCC("MCON"), parent}},
              {{CP_FOURCC("DATA"), setup}, {CP_FOURCC("KIND"), Bytes{uint8_t(kind), 0}}});
    }
    // (container, file name) of every material.
    static std::set<std::pair<uint32_t, std::string>> materials(std::map<std::string, uint32_t> *ids = nullptr)
    {
        std::set<std::pair<uint32_t, std::string>> out;
        NTM_CURS *c = NTM_CURS_NEW_BY_ALL(KELD_COM_BASE_ID, kMrMEDI, base(), NTM_CURS_F_RAW);
        for (uint32_t i = 0; c && i < NTM_CURS_RECORD_COUNT(c, 0); i++) {
            uint32_t container = 0;
            uint8_t file[64] = {};
            NTM_CURS_FIELD_GET(c, 0, CP_FOURCC("MCON"), i, &container, 4);
            NTM_CURS_FIELD_GET(c, 0, CP_FOURCC("FNAM"), i, file, sizeof file);
            const std::string name(reinterpret_cast<const char *>(file) + 1, file[0]);
            out.insert({container, name});
            if (ids && container == 81) (*ids)[name] = NTM_CURS_RECORD_GET_ID(c, 0, i);
        }
        if (c) NTM_CURS_DISPOSE(&c);
        return out;
    }
};

TEST_F(RemoteMirror, OneEligibleFileARunWithItsClipLinks)
{
    // The content, access and resource bits and the file transfer manager.
    ASSERT_NO_FATAL_FAILURE(begin("0x231"));
    ASSERT_TRUE(logOn("Administrator", adminPassword())) << TEST_FILED_MESSAGES();
    settle();

    const Bytes bytes(100000, 0x5A);
    for (const char *name : {"a.mov", "b.mov", "c.mov"}) TEST_WRITE_FILE(media + "/parent/" + name, bytes);
    write(kMrCLIP, 90, {}, {{CP_FOURCC("NAME"), text("clip a")}});
    // a: ready with a clip link; b: transcoding; c: a wrapper. The mirror
    // mirrors 80; 82 mirrors itself.
    const std::vector<std::tuple<uint32_t, std::string, uint32_t, uint32_t>> parentMaterials = {
        {70, "a.mov", 2, 0}, {71, "b.mov", 6, 0}, {72, "c.mov", 2, 0x20}};
    for (const auto &[id, file, status, flags] : parentMaterials)
        write(kMrMEDI, id, {{CP_FOURCC("MCON"), 80}, {CP_FOURCC("MSTA"), status}, {CP_FOURCC("FLAG"), flags},
                            {CP_FOURCC("MEDI"), id}},
              {{CP_FOURCC("FNAM"), text(file)}, {CP_FOURCC("NAME"), text(file)}});
    write(kMrCOME, 95, {{CP_FOURCC("CLIP"), 90}, {CP_FOURCC("MEDI"), 70}});
    ASSERT_NO_FATAL_FAILURE(folder(80, media + "/parent", 0, 0));
    ASSERT_NO_FATAL_FAILURE(folder(82, media + "/parent", KELDCOM_MCON_F_MIRROR, 82));
    ASSERT_NO_FATAL_FAILURE(folder(81, media + "/mirror", KELDCOM_MCON_F_MIRROR, 80));

    std::map<std::string, uint32_t> mirrored;
    ASSERT_TRUE(pump([&] { return (materials(&mirrored), mirrored.count("a.mov")); }, 60)) << serverLog();
    EXPECT_EQ(TEST_READ_FILE(media + "/mirror/a.mov"), bytes);
    // Its clip link came along.
    std::set<std::pair<uint32_t, uint32_t>> links;
    NTM_CURS *c = NTM_CURS_NEW_BY_ALL(KELD_COM_BASE_ID, kMrCOME, base(), NTM_CURS_F_RAW);
    for (uint32_t i = 0; c && i < NTM_CURS_RECORD_COUNT(c, 0); i++) {
        uint32_t clip = 0, material = 0;
        NTM_CURS_FIELD_GET(c, 0, CP_FOURCC("CLIP"), i, &clip, 4);
        NTM_CURS_FIELD_GET(c, 0, CP_FOURCC("MEDI"), i, &material, 4);
        links.insert({material, clip});
    }
    if (c) NTM_CURS_DISPOSE(&c);
    EXPECT_TRUE(links.count({mirrored.at("a.mov"), 90}));
    // Later runs copy nothing else: the others are not eligible, and the
    // container mirroring itself never runs.
    settle(4);
    materials(&mirrored);
    EXPECT_EQ(mirrored.size(), 1u);
    for (const char *name : {"b.mov", "c.mov"}) EXPECT_TRUE(TEST_READ_FILE(media + "/mirror/" + name).empty()) << name;
    EXPECT_EQ(materials().count({82, "a.mov"}), 0u);
}

}  // namespace compurge_remote_test
