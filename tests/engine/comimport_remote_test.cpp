// A removable medium imported by a workstation into a real server (keld
// with the content, access and resource bits): the container, materials,
// clips, components and bin entries land on the server's base; a repeat
// with the first ids modifies; a guest's import is refused by the server.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "app/clmsess.h"
#include "content/comhooks.h"
#include "content/comids.h"
#include "content/comimport.h"
#include "content/container.h"
#include "content/content.h"
#include "content/content_server.h"
#include "content/matorigin.h"
#include "content/thingprop.h"
#include "core/smpte.h"
#include "db/cursops.h"
#include "db/cursor.h"
#include "db/record.h"

#include "com_fixture.h"

namespace comimport_remote_test {

constexpr uint32_t kMCON = CP_FOURCC("MCON"), kMEDI = CP_FOURCC("MEDI"), kCLIP = CP_FOURCC("CLIP"),
                   kCOME = CP_FOURCC("COME");
constexpr uint32_t kMovie = CP_FOURCC("mavi");   // two component mappings: picture and sound
constexpr uint32_t kBin = 3;                     // "General Bins" of the server's first project

void pstr(uint8_t *out, const std::string &s)
{
    out[0] = uint8_t(s.size());
    memcpy(out + 1, s.data(), s.size());
}
std::string text(const Bytes &p) { return p.empty() ? "?" : std::string(reinterpret_cast<const char *>(&p[1]), p[0]); }

KELDCOM_IMPORT_ITEM item(const std::string &name, SMPTERec in, SMPTERec out, const std::string &number = "")
{
    KELDCOM_IMPORT_ITEM it{};
    pstr(it.name, name);
    pstr(it.number, number);
    it.in = in;
    it.out = out;
    it.binId = kBin;
    return it;
}

KELDCOM_CONTAINER_INFO medium(const std::string &name, uint32_t flavour, uint16_t kind, const std::string &number)
{
    KELDCOM_CONTAINER_INFO c{};
    pstr(c.name, name);
    pstr(c.description, "Logged");
    pstr(c.tapeNumber, number);
    c.flavor = flavour;
    c.kind = kind;
    return c;
}

// The last "MORI" value read.
Bytes gOrigin;
bool gOriginRead = false;
void originRead(int32_t status, uint32_t, KELD_PROP_DATA *v, uint32_t)
{
    gOrigin = status == KELD_COM_PROP_VALUE && v && v->value ? Bytes(v->value, v->value + v->size) : Bytes{};
    gOriginRead = true;
    KELD_COM_PROP_DATA_DISPOSE(&v);
}

struct ImportRemote : ContentServer {
    void begin()
    {
        ASSERT_NO_FATAL_FAILURE(ContentServer::begin());
        KELD_CONTENT_REGISTER();
        SMPTE_SET_FORMAT(SMPTE_F_25);
    }
    void TearDown() override
    {
        _KELD_COM_PROP_RESET();
        ContentServer::TearDown();
    }
    static CLS_CLIENT *server() { return KELDACM_APPL_CONTEXT_GET()->conn[KELDACM_CONN_CONTENT]; }
    // One field of one record on the server, its bytes; empty when the
    // record is not there.
    static Bytes field(uint32_t table, uint32_t id, uint32_t f, uint32_t size)
    {
        NTM_CURS *c = NTM_CURS_NEW_BY_ID(KELD_COM_BASE_ID, table, server(), id, NTM_CURS_F_RAW);
        Bytes out;
        if (c && NTM_CURS_RECORD_COUNT(c, 0)) {
            out.assign(size, 0);
            NTM_CURS_FIELD_GET(c, 0, f, 0, out.data(), size);
        }
        if (c) NTM_CURS_DISPOSE(&c);
        return out;
    }
    static uint32_t word(uint32_t table, uint32_t id, uint32_t f)
    {
        const Bytes b = field(table, id, f, 4);
        uint32_t v = 0;
        if (!b.empty()) memcpy(&v, b.data(), 4);
        return v;
    }
    static SMPTERec duration(uint32_t table, uint32_t id)
    {
        const Bytes b = field(table, id, CP_FOURCC("DURA"), sizeof(CPD));
        CPD d{};
        if (!b.empty()) memcpy(&d, b.data(), sizeof d);
        return CPD_TC(&d);
    }
    // Every record's value of one word field, by id.
    static std::map<uint32_t, uint32_t> column(uint32_t table, uint32_t f)
    {
        return COM_TEST_COLUMN(server(), table, f);
    }
    // The materials of one clip's component rows.
    static std::vector<uint32_t> rowsOf(uint32_t clip)
    {
        const auto clips = column(kCOME, CP_FOURCC("CLIP")), materials = column(kCOME, CP_FOURCC("MEDI"));
        std::vector<uint32_t> out;
        for (const auto &[id, c] : clips)
            if (c == clip) out.push_back(materials.at(id));
        return out;
    }
    // The server filed the clips into the bin (request 66: it opens the
    // bin's project, which loads without the event base it does not keep).
    bool filed(const std::vector<uint32_t> &clips)
    {
        return pump([&] {
            const auto items = column(CP_FOURCC("INBI"), CP_FOURCC("ID  ")), bins = column(CP_FOURCC("INBI"), CP_FOURCC("PBIN"));
            for (uint32_t clip : clips) {
                bool found = false;
                for (const auto &[row, item] : items) found |= item == clip && bins.at(row) == kBin;
                if (!found) return false;
            }
            return true;
        }, 15);
    }
    Bytes origin(uint32_t clip)
    {
        gOriginRead = false;
        if (!KELD_COM_PROP_GET_EXT(clip, CP_FOURCC("clip"), CP_FOURCC("MORI"), nullptr, 0, originRead, 0, 0)) return {};
        pump([] { return gOriginRead; }, 10);
        return gOrigin;
    }
};

bool sameTime(SMPTERec a, SMPTERec b) { return memcmp(&a, &b, sizeof a) == 0; }

TEST_F(ImportRemote, MediumLandsOnTheServerAndARepeatModifies)
{
    ASSERT_NO_FATAL_FAILURE(begin());
    ASSERT_TRUE(logOn("Administrator", adminPassword())) << TEST_FILED_MESSAGES();
    const std::string longName(60, 'L');
    KELDCOM_CONTAINER_INFO tape = medium("TAPE 7", kMovie, 1, "T-7");
    std::vector<KELDCOM_IMPORT_ITEM> items = {item(longName, {10, 0, 10, 0}, {10, 0, 0, 0}, "A1"),
                                              item("Short", {10, 1, 0, 0}, {10, 1, 2, 0})};
    pstr(items[0].description, "First take");
    ASSERT_EQ(KELDCOM_IMPORT_REMOVABLE_MEDIA(KELDCLM_GET_CURRENT_INFO(), &tape, items.data(), 2, 1), 1)
        << TEST_FILED_MESSAGES();
    const uint32_t tapeId = tape.id;
    ASSERT_NE(tapeId, 0u);
    for (const KELDCOM_IMPORT_ITEM &it : items) ASSERT_TRUE(it.materialId && it.clipId);

    // The container, with its barcode.
    Bytes barcode(KELDCOM_BARCODE_SIZE);
    _KELDCOM_IMPORT_BARCODE(tape.name, barcode.data());
    EXPECT_EQ(field(kMCON, tapeId, CP_FOURCC("MREF"), KELDCOM_BARCODE_SIZE), barcode);
    EXPECT_EQ(text(field(kMCON, tapeId, CP_FOURCC("DESC"), 64)), "Logged");
    EXPECT_EQ(word(kMCON, tapeId, CP_FOURCC("FLAV")), kMovie);

    // The first item: points swapped, the material's name cut to 58 and
    // ended, the clip's whole.
    const uint32_t m0 = items[0].materialId, c0 = items[0].clipId;
    EXPECT_EQ(text(field(kMEDI, m0, CP_FOURCC("NAME"), 64)), longName.substr(0, 58) + ".tape");
    EXPECT_EQ(word(kMEDI, m0, CP_FOURCC("MCON")), tapeId);
    EXPECT_EQ(word(kMEDI, m0, CP_FOURCC("MSTA")), KELDCOM_IMPORT_MSTA);
    EXPECT_EQ(word(kMEDI, m0, CP_FOURCC("MEDI")), m0);
    EXPECT_EQ(field(kMEDI, m0, CP_FOURCC("TRIM"), 8), (Bytes{10, 0, 10, 0, 10, 0, 0, 0}));
    EXPECT_TRUE(sameTime(duration(kMEDI, m0), {0, 0, 10, 0}));
    EXPECT_TRUE(sameTime(duration(kCLIP, c0), {0, 0, 10, 0}));
    EXPECT_EQ(text(field(kCLIP, c0, CP_FOURCC("NAME"), 64)), longName);
    EXPECT_EQ(text(field(kCLIP, c0, CP_FOURCC("NUMB"), 16)), "A1");
    EXPECT_EQ(word(kCLIP, c0, CP_FOURCC("MEDI")), m0);
    EXPECT_EQ(word(kCLIP, c0, CP_FOURCC("FLAG")), KELDCOM_IMPORT_CLIP_FLAGS);
    // One component row per mapping of the flavour, and the bin entries.
    EXPECT_EQ(rowsOf(c0), (std::vector<uint32_t>{m0, m0}));
    EXPECT_EQ(rowsOf(items[1].clipId).size(), 2u);
    EXPECT_TRUE(filed({c0, items[1].clipId})) << serverLog();
    // The origin: the container's name and tape number, the item's points.
    Bytes o = origin(c0);
    ASSERT_EQ(o.size(), KELD_PROP_MORI_SIZE);
    EXPECT_EQ(text(Bytes(o.begin(), o.begin() + 64)), "TAPE 7");
    EXPECT_EQ(text(Bytes(o.begin() + KELD_PROP_MORI_TEXT2, o.begin() + KELD_PROP_MORI_TEXT3)), "T-7");
    EXPECT_EQ(Bytes(o.begin() + KELD_PROP_MORI_IN, o.begin() + KELD_PROP_MORI_TEXT4),
              (Bytes{10, 0, 10, 0, 10, 0, 0, 0}));

    // Again with the first ids, the container found by its name: records
    // modified, the stored container kept, no new rows; the origin now
    // carries the container as read back, without a tape number.
    const size_t materials = column(kMEDI, CP_FOURCC("MCON")).size(), clips = column(kCLIP, CP_FOURCC("MEDI")).size();
    KELDCOM_CONTAINER_INFO again = medium("TAPE 7", kMovie, 1, "T-8");
    pstr(again.description, "Other");
    items[0].out = {10, 0, 20, 0};
    ASSERT_EQ(KELDCOM_IMPORT_REMOVABLE_MEDIA(nullptr, &again, items.data(), 2, 1), 1) << TEST_FILED_MESSAGES();
    EXPECT_EQ(again.id, tapeId);
    EXPECT_EQ(again.tapeNumber[0], 0);
    EXPECT_EQ(text(field(kMCON, tapeId, CP_FOURCC("DESC"), 64)), "Logged");
    EXPECT_EQ(items[0].materialId, m0);
    EXPECT_EQ(items[0].clipId, c0);
    EXPECT_TRUE(sameTime(duration(kCLIP, c0), {0, 0, 10, 0}));
    EXPECT_EQ(column(kMEDI, CP_FOURCC("MCON")).size(), materials);
    EXPECT_EQ(column(kCLIP, CP_FOURCC("MEDI")).size(), clips);
    EXPECT_EQ(rowsOf(c0).size(), 2u);
    o = origin(c0);
    ASSERT_EQ(o.size(), KELD_PROP_MORI_SIZE);
    EXPECT_EQ(o[KELD_PROP_MORI_TEXT2], 0);
    EXPECT_EQ(o[KELD_PROP_MORI_OUT + 2], 20);

    // A clip kept with a material made anew gets rows for it.
    items[1].materialId = 0;
    ASSERT_EQ(KELDCOM_IMPORT_REMOVABLE_MEDIA(nullptr, &again, items.data(), 2, 1), 1);
    const uint32_t m1 = items[1].materialId;
    EXPECT_EQ(column(kMEDI, CP_FOURCC("MCON")).size(), materials + 1);
    std::vector<uint32_t> rows = rowsOf(items[1].clipId);
    EXPECT_EQ(std::count(rows.begin(), rows.end(), m1), 2);
    EXPECT_EQ(rowsOf(c0).size(), 2u);

    // An audio CD's materials end in ".cda".
    KELDCOM_CONTAINER_INFO cd = medium("CD 1", KELDCOM_FLAVOUR_CD, 2, "");
    std::vector<KELDCOM_IMPORT_ITEM> tracks = {item(longName, {0, 0, 0, 0}, {0, 3, 0, 0})};
    ASSERT_EQ(KELDCOM_IMPORT_REMOVABLE_MEDIA(nullptr, &cd, tracks.data(), 1, 1), 1);
    EXPECT_EQ(text(field(kMEDI, tracks[0].materialId, CP_FOURCC("NAME"), 64)), longName.substr(0, 58) + ".cda");
    EXPECT_TRUE(field(kMCON, cd.id, CP_FOURCC("MREF"), KELDCOM_BARCODE_SIZE) == Bytes(KELDCOM_BARCODE_SIZE, 0));

    // A folder's container.
    char path[KELDCOM_CONTAINER_URL_SIZE] = "file:///srv/media/";
    ASSERT_EQ(KELDCOM_ADD_FILE_CONTAINER(path, TEST_PSTR("Ingest folder"), 2), 1) << TEST_FILED_MESSAGES();
    const uint32_t folder = KELDCOM_FIND_CONTAINER_BY_NAME(0, TEST_PSTR("Ingest folder"), CP_FOURCC("ANY "));
    ASSERT_NE(folder, 0u);
    KELDCOM_CONTAINER_INFO got{};
    ASSERT_EQ(KELDCOM_RESOLVE_CONTAINER(0, folder, &got), 1);
    EXPECT_EQ(got.kind, KELDCOM_CONTAINER_KIND_FOLDER);
    EXPECT_EQ(got.flags, 2u | KELDCOM_FILE_CONTAINER_FLAG);
    EXPECT_STREQ(got.url, path);
}

TEST_F(ImportRemote, AGuestsImportIsRefused)
{
    ASSERT_NO_FATAL_FAILURE(begin());
    ASSERT_TRUE(logOn("", "")) << TEST_FILED_MESSAGES();
    KELDCOM_CONTAINER_INFO tape = medium("TAPE 9", kMovie, 1, "");
    std::vector<KELDCOM_IMPORT_ITEM> items = {item("Take", {0, 0, 0, 0}, {0, 0, 1, 0})};
    EXPECT_EQ(KELDCOM_IMPORT_REMOVABLE_MEDIA(nullptr, &tape, items.data(), 1, 1), 0);
    EXPECT_EQ(items[0].clipId, 0u);
    char path[KELDCOM_CONTAINER_URL_SIZE] = "file:///srv/media/";
    EXPECT_EQ(KELDCOM_ADD_FILE_CONTAINER(path, TEST_PSTR("Guest folder"), 0), 0);
    EXPECT_EQ(KELDCOM_FIND_CONTAINER_BY_NAME(0, TEST_PSTR("TAPE 9"), 0), 0u);
    EXPECT_EQ(KELDCOM_FIND_CONTAINER_BY_NAME(0, TEST_PSTR("Guest folder"), 0), 0u);
    EXPECT_NE(TEST_FILED_MESSAGES().find("[IMPORT]"), std::string::npos);
}

}  // namespace comimport_remote_test
