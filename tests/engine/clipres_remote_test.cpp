// A clip's materials between a workstation and a real server (keld with
// the content, access and resource bits): the workstation resolves clips
// through remote cursors, asks for related clips and copies materials,
// and registers a thing key; the server's engine answers. A guest may ask
// but not copy.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "app/clmsess.h"
#include "com_fixture.h"
#include "content/clipres.h"
#include "content/comhooks.h"
#include "content/comids.h"
#include "content/content.h"
#include "content/content_server.h"
#include "content/extid.h"
#include "db/cursops.h"
#include "db/cursor.h"
#include "db/record.h"
#include "engine/comimc.h"

namespace clipres_remote_test {

constexpr uint32_t kCLIP = CP_FOURCC("CLIP"), kCOME = CP_FOURCC("COME"), kMEDI = CP_FOURCC("MEDI"),
                   kTHID = CP_FOURCC("THID");
enum : uint32_t {
    fName = CP_FOURCC("NAME"),
    fFlag = CP_FOURCC("FLAG"),
    fClip = CP_FOURCC("CLIP"),
    fMaterial = CP_FOURCC("MEDI"),
    fComponent = CP_FOURCC("COMP"),
    fStatus = CP_FOURCC("MSTA"),
    fText = CP_FOURCC("TEXT"),
    fService = CP_FOURCC("SERV"),
};

// The word counts only while text is null; put chooses from that how it writes the field.
struct Field {
    uint32_t id;
    uint32_t word;
    const char *text;   // a text field when not null
};

struct ClipsRemote : ContentServer {
    // The base class starts first, then the content client is registered. A failed ASSERT leaves
    // only the function it stands in, so the tests wrap this call in ASSERT_NO_FATAL_FAILURE as
    // well.
    void begin()
    {
        ASSERT_NO_FATAL_FAILURE(ContentServer::begin());
        KELD_CONTENT_REGISTER();
    }
    void TearDown() override
    {
        // Both modules keep their state outside the fixture, so it is cleared here, before the
        // base class tears down, and does not reach the next test.
        _KELDCOM_CLIP_FETCH_RELATED_RESET();
        _KELDCOM_EXTID_RESET();
        ContentServer::TearDown();
    }
    static CLS_CLIENT *server() { return KELDACM_APPL_CONTEXT_GET()->conn[KELDACM_CONN_CONTENT]; }
    // A record written on the server, waited for.
    static void put(uint32_t table, uint32_t id, std::initializer_list<Field> fields)
    {
        NTM_CURS *c = NTM_CURS_NEW(KELD_COM_BASE_ID, table, NTM_CURS_F_RAW | NTM_CURS_F_NO_ECHO, server(), nullptr, 0);
        ASSERT_NE(c, nullptr);
        ASSERT_TRUE(NTM_CURS_SELECTION_CREATE(c, 1, 0));
        // The caller's id replaces the new record's own, so that other rows can refer to it, as
        // row 301 does to clip 100 and material 201.
        NTM_CURS_FIELD_SET_EXTENDED(c, 1, NTM_HEADER_ID, 0, &id, 4, NTM_CURS_SET_QUIET);
        for (const Field &f : fields) {
            if (f.text) {
                // Text is stored behind a length byte: "Source" goes out as 7 bytes, the first of
                // them 6. With one byte for the length, a text may hold at most 255 characters.
                uint8_t p[256] = {uint8_t(strlen(f.text))};
                memcpy(p + 1, f.text, p[0]);
                NTM_CURS_FIELD_SET_EXTENDED(c, 1, f.id, 0, p, p[0] + 1u, 0);
            } else {
                NTM_CURS_FIELD_SET_BY_VAL(c, 1, f.id, 0, f.word);
            }
        }
        EXPECT_EQ(NTM_CURS_SELECTION_INSERT(c, 1), 1) << id;
        NTM_CURS_DISPOSE(&c);
    }
    // One word of every record of a table on the server, by id.
    static std::map<uint32_t, uint32_t> column(uint32_t table, uint32_t field)
    {
        return COM_TEST_COLUMN(server(), table, field);
    }
    // Reads two columns of the component table and joins them on the row id: the first picks the
    // clip's rows, the second gives their materials, and at() expects the same ids in both.
    static std::map<uint32_t, uint32_t> rowsOf(uint32_t clip)
    {
        std::map<uint32_t, uint32_t> out;
        const auto clips = column(kCOME, fClip), materials = column(kCOME, fMaterial);
        for (const auto &[id, c] : clips)
            if (c == clip) out[id] = materials.at(id);
        return out;
    }
};

struct Related {
    uint32_t found, clip;
    std::set<uint32_t> ids;
};
std::vector<Related> gRelated;
void heardRelated(uint32_t, uint32_t found, uint32_t clip, uint32_t *ids, uint32_t count, uintptr_t)
{
    // The receiver owns ids, so they are copied before they are disposed. The set makes the order
    // of the answer irrelevant, and a null list becomes an empty set.
    gRelated.push_back({found, clip, ids ? std::set<uint32_t>(ids, ids + count) : std::set<uint32_t>{}});
    MEM_DISPOSE_PTR(&ids);
}
std::vector<uint32_t> gCounts;
void heardResult(KELDCOM_CLIP2MAT_RESULT *r, uintptr_t)
{
    // A null result means the clip could not be resolved. It is noted as 0xFFFFFFFF so that it
    // cannot be mistaken for a clip with 0 materials.
    gCounts.push_back(r ? r->count : 0xFFFFFFFF);
    KELDCOM_CLIP2MATERIALS_DISPOSE(&r);
}

TEST_F(ClipsRemote, ResolveRelateCopyAndKeyThroughTheServer)
{
    ASSERT_NO_FATAL_FAILURE(begin());
    ASSERT_TRUE(logOn("Administrator", adminPassword())) << TEST_FILED_MESSAGES();
    put(kCLIP, 100, {{fName, 0, "Source"}});
    put(kCLIP, 101, {{fName, 0, "Sharer"}});
    put(kCLIP, 110, {{fName, 0, "Target"}, {fFlag, 1, nullptr}});
    put(kMEDI, 201, {{fStatus, KELDCOM_MSTA_READY, nullptr}});
    // Not playable in this state: component 0 resolves clip 100 to material 201 alone, while
    // KELDCOM_COMPONENT_ALL gives both.
    put(kMEDI, 202, {{fStatus, KELDCOM_MSTA_FLUSHED, nullptr}});
    put(kCOME, 301, {{fClip, 100, nullptr}, {fMaterial, 201, nullptr}, {fComponent, 1, nullptr}});
    put(kCOME, 302, {{fClip, 100, nullptr}, {fMaterial, 202, nullptr}, {fComponent, 2, nullptr}});
    put(kCOME, 303, {{fClip, 101, nullptr}, {fMaterial, 201, nullptr}, {fComponent, 1, nullptr}});
    put(kCOME, 311, {{fClip, 110, nullptr}, {fMaterial, 202, nullptr}, {fComponent, 1, nullptr}});

    // Resolved at once and later, on the server's base.
    KELD_MATERIAL_SPEC *specs = nullptr;
    uint16_t count = 0;
    EXPECT_EQ(KELDCOM_CLIP2MATERIALS(KELDCLM_GET_CURRENT_INFO(), 100, &specs, &count, 0, nullptr, nullptr, nullptr,
                                     nullptr, nullptr, nullptr),
              1);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(specs[0].materialId, 201u);
    MEM_DISPOSE_PTR(&specs);
    gCounts.clear();
    ASSERT_EQ(KELDCOM_CLIP2MATERIALS_ASYNC(nullptr, 100, nullptr, KELDCOM_COMPONENT_ALL, heardResult, 0), 1);
    ASSERT_EQ(KELDCOM_CLIP2MATERIALS_ASYNC(nullptr, 999, nullptr, 0, heardResult, 0), 1);
    ASSERT_TRUE(pump([] { return gCounts.size() == 2; }));
    // Compared as a set because either answer may come first: 2 for clip 100, the null marker for
    // clip 999.
    EXPECT_EQ(std::set<uint32_t>(gCounts.begin(), gCounts.end()), (std::set<uint32_t>{2, 0xFFFFFFFF}));

    // Related clips: 101 shares 201; 110 shares 202.
    gRelated.clear();
    ASSERT_NE(KELDCOM_CLIP_FETCH_RELATED(100, nullptr, 0, heardRelated, 0), 0u);
    ASSERT_TRUE(pump([] { return gRelated.size() == 1; }));
    EXPECT_EQ(gRelated[0].found, 1u);
    EXPECT_EQ(gRelated[0].ids, (std::set<uint32_t>{101, 110}));

    // Copy with replace and no source: the target's rows go, flag 4 is set.
    ASSERT_EQ(KELDCOM_CLIP_ATTACH_CLIP_MATERIAL(0, 110, 1, 0), 1);
    // The call returns before the server has done the work, so the test pumps until the table
    // itself shows the effect.
    ASSERT_TRUE(pump([] { return rowsOf(110).empty(); }));
    // Clip 110 was put with flag 1, which must survive beside the new bit.
    EXPECT_EQ(column(kCLIP, fFlag)[110], KELDCOM_CLIP_F_NEW | 1);
    // Copy with replace from 100: copies of its rows.
    ASSERT_EQ(KELDCOM_CLIP_ATTACH_CLIP_MATERIAL(100, 110, 1, 0), 1);
    // The step before left the target without rows, so two rows here can only be the copies.
    ASSERT_TRUE(pump([] { return rowsOf(110).size() == 2; }));
    std::multiset<uint32_t> materials;
    for (const auto &[id, m] : rowsOf(110)) materials.insert(m);
    EXPECT_EQ(materials, (std::multiset<uint32_t>{201, 202}));
    EXPECT_EQ(rowsOf(100).size(), 2u);

    // A thing key written through the server's admission.
    const uint8_t key[] = {3, 'K', '-', '9'};
    ASSERT_NE(KELDCOM_EXTID_REGISTER(CP_FOURCC("clip"), 100, 0x80000077, key, 0, 0), nullptr);
    // The count falls to 0 once no registration is waiting any more. Reading the table before that
    // could miss the row.
    ASSERT_TRUE(pump([] { return _KELDCOM_EXTID_COUNT() == 0; }));
    EXPECT_EQ(column(kTHID, fService).size(), 1u);
}

TEST_F(ClipsRemote, AGuestAsksButCopiesNothing)
{
    ASSERT_NO_FATAL_FAILURE(begin());
    ASSERT_TRUE(logOn("", "")) << TEST_FILED_MESSAGES();
    gRelated.clear();
    // This test puts no clips or rows, so the guest's question gets an ordinary answer with
    // nothing found.
    ASSERT_NE(KELDCOM_CLIP_FETCH_RELATED(100, nullptr, 0, heardRelated, 0), 0u);
    ASSERT_TRUE(pump([] { return gRelated.size() == 1; }));
    EXPECT_EQ(gRelated[0].found, 0u);
    const uint8_t name[] = {2, 'e', 'd'};
    // A result of 1 says only that the request went out. The refusal is looked for in the server's
    // log, where the guest appears as user 0.
    EXPECT_EQ(KELDCOM_CLIP_ATTACH_CLIP_MATERIAL(0, 110, 1, 0), 1);   // sent
    EXPECT_EQ(KELDCOM_CLIP_SET_CREATOR(110, name), 1);
    for (const char *code : {"code 94: no right for user 0", "code 99: no right for user 0"}) {
        EXPECT_TRUE(pump([&] { return serverLog().find(code) != std::string::npos; }, 10)) << code;
    }
}

}  // namespace clipres_remote_test
