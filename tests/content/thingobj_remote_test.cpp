// Thing objects on a real server: a new clip's record inserted at once and
// deleted again by cancel, the setters and a save, a component row
// inserted at once and then changed by a save, a clip replicated with its
// rows (its properties cloned, its name marked and cut), and a guest's
// writes refused by the server's admission.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "content/propdata.h"
#include "content/thingobj.h"
#include "content/thingprop.h"
#include "content_server.h"
#include "db/cursops.h"
#include "db/cursor.h"
#include "db/query.h"

namespace thingobj_remote_test {

constexpr uint32_t F(const char (&s)[5]) { return CP_FOURCC(s); }

// Clone requests the station's bus carried to the content module: (source,
// target). The hook only looks; the request goes on to the server.
std::vector<std::pair<uint32_t, uint32_t>> gClones;
int32_t cloneWatch(void *, uint32_t code, void *data, uint32_t size, uint32_t, uint32_t, int32_t mode)
{
    if (mode == KELD_IMC_MODE_REQUEST && code == KELD_COM_PROP_CLONE_REQ && size >= KELD_COM_PROP_REQUEST_SIZE) {
        KELD_COM_PROP_REQUEST r;
        memcpy(&r, data, sizeof r);
        gClones.push_back({r.info.thing, r.info.property});
    }
    return 0;
}

struct RemoteThings : ContentServer {
    CLS_CLIENT *reader = nullptr;   // whose connection reads the stored records

    void SetUp() override
    {
        ContentServer::SetUp();
        gClones.clear();
    }
    void TearDown() override
    {
        for (KELD_COM_OBJ *o : std::vector<KELD_COM_OBJ *>(gKELD_COM_OBJS)) KELD_COM_OBJ_KILL(&o);
        _KELD_COM_PROP_RESET();
        ContentServer::TearDown();
    }
    // The server's records of a table where a field holds a value (field 0:
    // the record of that id), as a cursor holding them.
    NTM_CURS *fetch(uint32_t table, uint32_t field, uint32_t value)
    {
        NTM_CURS *c = NTM_CURS_NEW(KELD_COM_BASE_ID, table, NTM_CURS_F_RAW, reader, nullptr, 0);
        EXPECT_NE(c, nullptr);
        if (!c) return nullptr;
        if (!field) {
            EXPECT_EQ(NTM_CURS_FETCH_BY_ID(c, &value, 1, 1, 0), 1);
        } else {
            NTM_CURS_SET_QUERY(c, NTM_QUERY_NEW(&c->desc));
            NTM_QUERY_SET_KEY_VALUE(NTM_CURS_GET_QUERY(c), field, NTM_KEY_EQUAL, &value, nullptr);
            EXPECT_EQ(NTM_CURS_QUERY(c, nullptr, 1), 1);
        }
        return c;
    }
    bool exists(uint32_t table, uint32_t id)
    {
        NTM_CURS *c = fetch(table, 0, id);
        const bool found = c && NTM_CURS_RECORD_COUNT(c, 0) == 1;
        NTM_CURS_DISPOSE(&c);
        return found;
    }
    std::string text(uint32_t table, uint32_t id, uint32_t field)
    {
        NTM_CURS *c = fetch(table, 0, id);
        uint8_t t[256] = {};
        if (c && NTM_CURS_RECORD_COUNT(c, 0) == 1) NTM_CURS_FIELD_GET(c, 0, field, 0, t, sizeof t);
        NTM_CURS_DISPOSE(&c);
        return std::string(reinterpret_cast<char *>(t + 1), t[0]);
    }
    // The component rows of a clip: (component, track, material, offset, size).
    std::vector<std::vector<uint32_t>> rows(uint32_t clip)
    {
        std::vector<std::vector<uint32_t>> out;
        NTM_CURS *c = fetch(KELD_COM_T_CLIP_MATERIAL, F("CLIP"), clip);
        for (uint32_t i = 0; c && i < NTM_CURS_RECORD_COUNT(c, 0); i++) {
            std::vector<uint32_t> row;
            for (uint32_t f : {F("COMP"), F("TRCK"), F("MEDI"), F("OFFS"), F("SIZE")}) {
                uint32_t v = 0;
                NTM_CURS_FIELD_GET(c, 0, f, i, &v, sizeof v);
                row.push_back(v);
            }
            out.push_back(row);
        }
        NTM_CURS_DISPOSE(&c);
        std::sort(out.begin(), out.end());
        return out;
    }
    void asAdministrator()
    {
        ASSERT_NO_FATAL_FAILURE(begin());
        ASSERT_TRUE(logOn("Administrator", adminPassword())) << TEST_FILED_MESSAGES();
        reader = gKELDACM_CLIENT;
    }
};

std::string pstr(const uint8_t *p) { return std::string(reinterpret_cast<const char *>(p + 1), p[0]); }

// The record is in the base with its id and date before any property is
// set; setters change the selection, a save writes it, cancel deletes it.
TEST_F(RemoteThings, ANewClipIsInsertedAtOnceSavedAndCancelled)
{
    ASSERT_NO_FATAL_FAILURE(asAdministrator());
    KELD_COM_OBJ *o = KELD_COM_OBJ_NEW(nullptr, KELD_COM_OBJ_CLIP, 0, 0, 7, 8);
    ASSERT_NE(o, nullptr) << TEST_FILED_MESSAGES();
    const uint32_t id = KELD_COM_OBJ_GET_ID(o);
    ASSERT_NE(id, 0u);
    EXPECT_TRUE(exists(KELD_COM_T_CLIP, id));
    EXPECT_EQ(text(KELD_COM_T_CLIP, id, F("NAME")), "");
    EXPECT_EQ(o->rows.rowCount, 0u) << "a new clip's rows start empty";
    {
        NTM_CURS *c = fetch(KELD_COM_T_CLIP, 0, id);
        EXPECT_TRUE(c && NTM_CURS_FIELD_IS_FILLED(c, 0, F("DATE"), 0)) << "the date is set at once";
        NTM_CURS_DISPOSE(&c);
    }

    // The setters, as a table of what each call gives.
    const uint8_t empty[] = "";
    const uint8_t number[] = "\x03" "A12";
    struct Set {
        const char *what;
        uint32_t selector, value;
        const void *pointer;
        int32_t result;
    };
    const Set sets[] = {
        {"name: empty gives the default", KELD_COM_CLIP_NAME, 0, empty, 1},
        {"duration from frames", KELD_COM_CLIP_DURA, 250, nullptr, 1},
        {"flags by value", KELD_COM_CLIP_FLAG, 0x100, nullptr, 1},
        {"number by pointer", KELD_COM_CLIP_NUMB, 0, number, 1},
        {"trim in by value", KELD_COM_CLIP_FROM, 12, nullptr, 1},
        {"date needs a pointer", KELD_COM_CLIP_DATE, 5, nullptr, 0},
        {"no selector 6", 6, 1, nullptr, 0},
        {"no selector 22", 22, 1, nullptr, 0},
    };
    for (const Set &s : sets) {
        SCOPED_TRACE(s.what);
        EXPECT_EQ(KELD_COM_OBJ_SET_CLIP_PROPERTY(o, s.selector, s.value, s.pointer), s.result);
    }
    EXPECT_EQ(o->clip.changed, 1);
    EXPECT_EQ(KELD_COM_OBJ_SET_MATERIAL_PROPERTY(o, KELD_COM_MAT_KIND, 1, nullptr), 0) << "no material group";
    uint8_t name[256] = {};
    ASSERT_EQ(KELD_COM_OBJ_GET_CLIP_PROPERTY(o, KELD_COM_CLIP_NAME, name), 1);
    EXPECT_EQ(pstr(name), "Untitled Clip");
    EXPECT_EQ(text(KELD_COM_T_CLIP, id, F("NAME")), "") << "nothing written before the save";

    ASSERT_EQ(KELD_COM_OBJ_SAVE(o), 1) << TEST_FILED_MESSAGES();
    EXPECT_EQ(o->clip.changed, 0);
    EXPECT_EQ(text(KELD_COM_T_CLIP, id, F("NAME")), "Untitled Clip");
    EXPECT_EQ(text(KELD_COM_T_CLIP, id, F("NUMB")), "A12");
    {
        NTM_CURS *c = fetch(KELD_COM_T_CLIP, 0, id);
        uint32_t flags = 0, from = 0;
        NTM_CURS_FIELD_GET(c, 0, F("FLAG"), 0, &flags, sizeof flags);
        NTM_CURS_FIELD_GET(c, 0, F("FROM"), 0, &from, sizeof from);
        EXPECT_EQ(flags, 0x100u);
        EXPECT_EQ(from, 12u);
        NTM_CURS_DISPOSE(&c);
    }

    ASSERT_EQ(KELD_COM_OBJ_CANCEL(o), 1);
    EXPECT_FALSE(exists(KELD_COM_T_CLIP, id));
    EXPECT_EQ(o->clip.cancelled, 1);
    EXPECT_EQ(KELD_COM_OBJ_SET_CLIP_PROPERTY(o, KELD_COM_CLIP_FLAG, 1, nullptr), 1);
    EXPECT_EQ(KELD_COM_OBJ_SAVE(o), 1) << "a cancelled group is not saved";
    KELD_COM_OBJ_KILL(&o);
    EXPECT_EQ(o, nullptr);
    EXPECT_TRUE(gKELD_COM_OBJS.empty());
}

// A component not yet listed gets its row at once; a second call changes
// that row in memory until the save. An existing clip loads its rows.
TEST_F(RemoteThings, AComponentRowIsInsertedAtOnceThenChangedBySave)
{
    ASSERT_NO_FATAL_FAILURE(asAdministrator());
    KELD_COM_OBJ *o = KELD_COM_OBJ_NEW(nullptr, KELD_COM_OBJ_CLIP, 0, 0, 0, 0);
    ASSERT_NE(o, nullptr) << TEST_FILED_MESSAGES();
    const uint32_t clip = KELD_COM_OBJ_GET_ID(o);
    ASSERT_EQ(KELD_COM_OBJ_SET_COMPONENT_MATERIAL(o, 0xC001, 2, 0x500, -5, 100), 1) << TEST_FILED_MESSAGES();
    EXPECT_EQ(rows(clip), (std::vector<std::vector<uint32_t>>{{0xC001, 2, 0x500, uint32_t(-5), 100}}));
    EXPECT_EQ(o->rows.changed, 0);

    ASSERT_EQ(KELD_COM_OBJ_SET_COMPONENT_MATERIAL(o, 0xC001, 0, 0x600, 7, 0), 1);
    EXPECT_EQ(o->rows.rowCount, 1u) << "the same row, not a second";
    EXPECT_EQ(o->rows.changed, 1);
    EXPECT_EQ(rows(clip), (std::vector<std::vector<uint32_t>>{{0xC001, 2, 0x500, uint32_t(-5), 100}}))
        << "changed in memory only";
    ASSERT_EQ(KELD_COM_OBJ_SAVE(o), 1) << TEST_FILED_MESSAGES();
    EXPECT_EQ(rows(clip), (std::vector<std::vector<uint32_t>>{{0xC001, 2, 0x600, 7, 100}}))
        << "zero track and size leave theirs; the offset always goes";

    // Another object on the same clip finds its row; its cancel deletes
    // nothing it did not insert.
    KELD_COM_OBJ *again = KELD_COM_OBJ_NEW(nullptr, KELD_COM_OBJ_CLIP, clip, 0, 0, 0);
    ASSERT_NE(again, nullptr) << TEST_FILED_MESSAGES();
    EXPECT_EQ(again->rows.rowCount, 1u);
    ASSERT_EQ(KELD_COM_OBJ_SET_COMPONENT_MATERIAL(again, 0xC002, 1, 0x700, 0, 0), 1);
    ASSERT_EQ(KELD_COM_OBJ_CANCEL(again), 1);
    EXPECT_TRUE(exists(KELD_COM_T_CLIP, clip));
    EXPECT_EQ(rows(clip), (std::vector<std::vector<uint32_t>>{{0xC001, 2, 0x600, 7, 100}}));
    KELD_COM_OBJ_KILL(&again);

    // The first object's cancel takes its clip and its row.
    ASSERT_EQ(KELD_COM_OBJ_CANCEL(o), 1);
    EXPECT_FALSE(exists(KELD_COM_T_CLIP, clip));
    EXPECT_TRUE(rows(clip).empty());
    // An existing clip that is not there makes no object.
    EXPECT_EQ(KELD_COM_OBJ_NEW(nullptr, KELD_COM_OBJ_CLIP, clip, 0, 0, 0), nullptr);
    EXPECT_EQ(gKELD_COM_OBJS.size(), 1u);
}

// A replicated clip is a new record named with the copy mark (cut to end
// in three dots at 63), its properties cloned from the old one first, and
// new rows point at it; the old clip and rows stay.
TEST_F(RemoteThings, AReplicatedClipGetsNewRowsAMarkedNameAndItsPropertiesCloned)
{
    ASSERT_NO_FATAL_FAILURE(asAdministrator());
    KELDACM_IMC_REGISTER_MODULE_EXT(KELD_IMC_ID_CONTENT, cloneWatch, 0, 0, 0, 0, 0);
    struct Case {
        const char *what;
        std::string name, copy;
    };
    const std::string sixty(60, 'n');
    const Case cases[] = {
        {"short name", "News", "News Copy"},
        {"62 characters", sixty + "ab", sixty + "..."},
    };
    for (const Case &t : cases) {
        SCOPED_TRACE(t.what);
        gClones.clear();
        KELD_COM_OBJ *o = KELD_COM_OBJ_NEW(nullptr, KELD_COM_OBJ_CLIP, 0, 0, 0, 0);
        ASSERT_NE(o, nullptr) << TEST_FILED_MESSAGES();
        const uint32_t old = KELD_COM_OBJ_GET_ID(o);
        uint8_t name[256];
        STR_C2P(t.name.c_str(), name);
        ASSERT_EQ(KELD_COM_OBJ_SET_CLIP_PROPERTY(o, KELD_COM_CLIP_NAME, 0, name), 1);
        ASSERT_EQ(KELD_COM_OBJ_SAVE(o), 1);
        ASSERT_EQ(KELD_COM_OBJ_SET_COMPONENT_MATERIAL(o, 0xC001, 1, 0x501, 0, 10), 1);
        ASSERT_EQ(KELD_COM_OBJ_SET_COMPONENT_MATERIAL(o, 0xC002, 2, 0x502, 3, 20), 1);

        ASSERT_EQ(KELD_COM_OBJ_REPLICATE(o), 1) << TEST_FILED_MESSAGES();
        const uint32_t copy = KELD_COM_OBJ_GET_ID(o);
        EXPECT_NE(copy, old);
        EXPECT_EQ(gClones, (std::vector<std::pair<uint32_t, uint32_t>>{{old, copy}}));
        EXPECT_EQ(text(KELD_COM_T_CLIP, copy, F("NAME")), t.copy);
        EXPECT_EQ(text(KELD_COM_T_CLIP, old, F("NAME")), t.name);
        const std::vector<std::vector<uint32_t>> two = {{0xC001, 1, 0x501, 0, 10}, {0xC002, 2, 0x502, 3, 20}};
        EXPECT_EQ(rows(copy), two);
        EXPECT_EQ(rows(old), two);
        // Cancel now takes the copies, not the first records.
        ASSERT_EQ(KELD_COM_OBJ_CANCEL(o), 1);
        EXPECT_FALSE(exists(KELD_COM_T_CLIP, copy));
        EXPECT_TRUE(rows(copy).empty());
        EXPECT_TRUE(exists(KELD_COM_T_CLIP, old));
        KELD_COM_OBJ_KILL(&o);
    }
}

// The server's admission decides: a guest gets no new record id and its
// save of an existing clip is refused; the save answers 0 and the group
// stays changed.
TEST_F(RemoteThings, AGuestsWritesAreRefusedByTheServer)
{
    ASSERT_NO_FATAL_FAILURE(begin());
    ASSERT_TRUE(logOn("", "")) << TEST_FILED_MESSAGES();
    CLS_CLIENT *admin = station("Administrator", adminPassword());
    ASSERT_NE(admin, nullptr);
    reader = admin;
    as(admin);
    KELD_COM_OBJ *own = KELD_COM_OBJ_NEW(nullptr, KELD_COM_OBJ_CLIP, 0, 0, 0, 0);
    ASSERT_NE(own, nullptr) << TEST_FILED_MESSAGES();
    const uint32_t clip = KELD_COM_OBJ_GET_ID(own);
    const uint8_t original[] = "\x08" "Original";
    ASSERT_EQ(KELD_COM_OBJ_SET_CLIP_PROPERTY(own, KELD_COM_CLIP_NAME, 0, original), 1);
    ASSERT_EQ(KELD_COM_OBJ_SAVE(own), 1);
    as(nullptr);

    EXPECT_EQ(KELD_COM_OBJ_NEW(nullptr, KELD_COM_OBJ_CLIP, 0, 0, 0, 0), nullptr) << "no new id for a guest";
    EXPECT_EQ(gKELD_COM_OBJS.size(), 1u);
    KELD_COM_OBJ *guest = KELD_COM_OBJ_NEW(nullptr, KELD_COM_OBJ_CLIP, clip, 0, 0, 0);
    ASSERT_NE(guest, nullptr) << "a guest reads";
    const uint8_t changed[] = "\x07" "Changed";
    ASSERT_EQ(KELD_COM_OBJ_SET_CLIP_PROPERTY(guest, KELD_COM_CLIP_NAME, 0, changed), 1);
    EXPECT_EQ(KELD_COM_OBJ_SAVE(guest), 0);
    EXPECT_EQ(guest->clip.changed, 1) << "kept for a second try";
    EXPECT_EQ(KELD_COM_OBJ_SET_COMPONENT_MATERIAL(guest, 0xC001, 1, 0x501, 0, 10), 0);
    EXPECT_NE(TEST_FILED_MESSAGES().find("were not saved"), std::string::npos);
    EXPECT_EQ(text(KELD_COM_T_CLIP, clip, F("NAME")), "Original");
    EXPECT_TRUE(rows(clip).empty());
}

// A container is named by default at birth; a material takes only the
// selectors of its table; a touch dates clips and materials, never a
// container; kinds without records make an empty object.
TEST_F(RemoteThings, MaterialsAndContainersTakeTheirOwnSelectors)
{
    ASSERT_NO_FATAL_FAILURE(asAdministrator());
    KELD_COM_OBJ *con = KELD_COM_OBJ_NEW(nullptr, KELD_COM_OBJ_CONTAINER, 0, 0, 0, 0);
    KELD_COM_OBJ *mat = KELD_COM_OBJ_NEW(nullptr, KELD_COM_OBJ_MATERIAL, 0, 0, 0, 0);
    ASSERT_TRUE(con && mat) << TEST_FILED_MESSAGES();
    const uint32_t conId = KELD_COM_OBJ_GET_ID(con), matId = KELD_COM_OBJ_GET_ID(mat);
    EXPECT_EQ(text(KELD_COM_T_CONTAINER, conId, F("NAME")), "Untitled Container");
    EXPECT_TRUE(exists(KELD_COM_T_MATERIAL, matId));

    const uint8_t file[] = "\x08" "take.mxf";
    struct Set {
        const char *what;
        KELD_COM_OBJ *object;
        int32_t (*set)(KELD_COM_OBJ *, uint32_t, uint32_t, const void *);
        uint32_t selector, value;
        const void *pointer;
        int32_t result;
    };
    const Set sets[] = {
        {"material file name", mat, KELD_COM_OBJ_SET_MATERIAL_PROPERTY, KELD_COM_MAT_FNAM, 0, file, 1},
        {"material name needs a pointer", mat, KELD_COM_OBJ_SET_MATERIAL_PROPERTY, KELD_COM_MAT_NAME, 1, nullptr, 0},
        {"material container by value", mat, KELD_COM_OBJ_SET_MATERIAL_PROPERTY, KELD_COM_MAT_MCON, conId, nullptr, 1},
        {"no material selector 21", mat, KELD_COM_OBJ_SET_MATERIAL_PROPERTY, 21, 1, nullptr, 0},
        {"container kind by value", con, KELD_COM_OBJ_SET_CONTAINER_PROPERTY, KELD_COM_CON_KIND, 3, nullptr, 1},
        {"container description needs a pointer", con, KELD_COM_OBJ_SET_CONTAINER_PROPERTY, KELD_COM_CON_DESC, 1,
         nullptr, 0},
        {"no container selector 11", con, KELD_COM_OBJ_SET_CONTAINER_PROPERTY, 11, 1, nullptr, 0},
        {"a container has no clip", con, KELD_COM_OBJ_SET_CLIP_PROPERTY, KELD_COM_CLIP_FLAG, 1, nullptr, 0},
    };
    for (const Set &s : sets) {
        SCOPED_TRACE(s.what);
        EXPECT_EQ(s.set(s.object, s.selector, s.value, s.pointer), s.result);
    }
    con->container.changed = 0;
    mat->material.changed = 0;
    KELD_COM_OBJ_TOUCH(con);
    KELD_COM_OBJ_TOUCH(mat);
    EXPECT_EQ(con->container.changed, 0);
    EXPECT_EQ(mat->material.changed, 1);
    ASSERT_EQ(KELD_COM_OBJ_SAVE(mat), 1) << TEST_FILED_MESSAGES();
    EXPECT_EQ(text(KELD_COM_T_MATERIAL, matId, F("FNAM")), "take.mxf");
    {
        NTM_CURS *c = fetch(KELD_COM_T_MATERIAL, 0, matId);
        uint32_t container = 0;
        NTM_CURS_FIELD_GET(c, 0, F("MCON"), 0, &container, sizeof container);
        EXPECT_EQ(container, conId);
        NTM_CURS_DISPOSE(&c);
    }

    KELD_COM_OBJ *none = KELD_COM_OBJ_NEW(nullptr, 3, 0, 0, 0, 0);
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(KELD_COM_OBJ_GET_ID(none), 0u);
    EXPECT_EQ(KELD_COM_OBJ_SAVE(none), 1);
    KELD_COM_OBJ_KILL(&none);
    EXPECT_EQ(KELD_COM_OBJ_SAVE(nullptr), 0);
    EXPECT_EQ(KELD_COM_OBJ_GET_ID(nullptr), 0u);

    ASSERT_EQ(KELD_COM_OBJ_CANCEL(mat), 1);
    ASSERT_EQ(KELD_COM_OBJ_CANCEL(con), 1);
    EXPECT_FALSE(exists(KELD_COM_T_MATERIAL, matId));
    EXPECT_FALSE(exists(KELD_COM_T_CONTAINER, conId));
}

}  // namespace thingobj_remote_test
