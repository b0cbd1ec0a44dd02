// Thing access on a real server: the projects, bins and item links that a
// user's groups hide are not served to him, by query, by fetch or by echo;
// the owner of a project sees it and its bins, the Administrator sees all.
#include <algorithm>
#include <set>
#include <tuple>

#include "content_server.h"
#include "app/acmadmit.h"
#include "content/projreq.h"
#include "core/byteorder.h"
#include "db/cursops.h"
#include "db/cursor.h"
#include "db/query.h"
#include "project_world.h"

namespace thingaccess_remote_test {

constexpr const char *kPassword = "Hide and seek";
constexpr uint32_t kEditor = 5, kEditors = 7, kAdmin = 1;
constexpr uint32_t kHidden = 0x2;

// What the server holds: (table, id) rows, made by the Administrator.
//  201 the Administrator's, hidden      301 its top bin
//  202 the editor's, hidden             302 its bin, hidden
//  203 the Administrator's              303 its bin, hidden; 304 under it; 305 shown
//  links: 401 in bin 304, 402 in bin 305
struct ThingAccessRows : ContentServer {
    CLS_CLIENT *admin = nullptr, *editor = nullptr;
    std::string serverFolder;   // the settings point into it until the reset

    void TearDown() override
    {
        ProjectWorld::sWriter = nullptr;
        ContentServer::TearDown();
    }
    // A bin's access flags for the editors' group besides the hidden ones.
    struct BinFlags {
        uint32_t bin, flags;
    };
    // rights: the editors' words of clips (bins and links) and projects.
    void begin(uint32_t rights_ = NTM_ACCESS_BROWSE, const std::vector<BinFlags> &binFlags = {})
    {
        serverFolder = dir + "/server";
        NTM_BASE *b = KELD_TEST_OPEN_ACCESS_BASE(serverFolder);
        ASSERT_NE(b, nullptr);
        uint32_t rights[KELDACM_RIGHTS_WORDS] = {};
        rights[KELDACM_RIGHTS_CLIPS] = rights[KELDACM_RIGHTS_PROJECTS] = rights_;
        ASSERT_TRUE(KELD_TEST_ADD_EDITOR(b, kPassword, rights));
        const uint32_t hideT = CP_FOURCC("HIDE");
        std::vector<std::tuple<uint32_t, uint32_t, uint32_t>> rows = {
            {F("proj"), 201, kHidden}, {F("proj"), 202, kHidden}, {F("pbin"), 302, kHidden}, {F("pbin"), 303, kHidden}};
        for (const BinFlags &f : binFlags) rows.emplace_back(F("pbin"), f.bin, f.flags);
        std::vector<KELDACM_ROW> hide;
        for (const auto &[type, id, flag] : rows) {
            KELDACM_ROW row = KELDACM_ROW_NEW(b, hideT, 0);
            KELDACM_ROW_SET(b, hideT, &row, F("TYPE"), &type, 4);
            KELDACM_ROW_SET(b, hideT, &row, F("ID  "), &id, 4);
            KELDACM_ROW_SET(b, hideT, &row, F("GRUP"), &kEditors, 4);
            KELDACM_ROW_SET(b, hideT, &row, F("FLAG"), &flag, 4);
            hide.push_back(row);
        }
        ASSERT_TRUE(KELDACM_ROWS_INSERT_NEW(b, hideT, hide, KELDACM_ROWS_SYNC));
        for (int i = 0; i < 1000 && !NTM_JOB_CUE_EMPTY(b); i++) _NTM_JOB_IDLE_ALL(b);
        KELDACM_KILL();
        TEST_RESET_PROCESS();
        ASSERT_NO_FATAL_FAILURE(ContentServer::begin());
        ASSERT_TRUE(logOn("editor", kPassword)) << TEST_FILED_MESSAGES();
        editor = gKELDACM_CLIENT;
        admin = station("Administrator", adminPassword());
        ASSERT_NE(admin, nullptr);
        ProjectWorld::sWriter = admin;
        for (const auto &[id, owner] : {std::pair{201u, kAdmin}, {202u, kEditor}, {203u, kAdmin}})
            ASSERT_EQ(ProjectWorld::insertOne(F("PROJ"), id, {{F("USER"), owner}, {F("NAME"), "project"}}), id);
        for (const auto &[id, project, parent] :
             {std::tuple{301u, 201u, 0u}, {302u, 202u, 0u}, {303u, 203u, 0u}, {304u, 203u, 303u}, {305u, 203u, 0u}})
            ASSERT_EQ(ProjectWorld::insertOne(F("PBIN"), id, {{F("PROJ"), project}, {F("PBIN"), parent}}), id);
        for (const auto &[id, bin] : {std::pair{401u, 304u}, {402u, 305u}})
            ASSERT_EQ(ProjectWorld::insertOne(F("INBI"), id, {{F("PBIN"), bin}, {F("TYPE"), F("CLIP")}}), id);
    }
    // The ids above 200 of a table that a station's query is served.
    static std::set<uint32_t> served(CLS_CLIENT *who, uint32_t table, uint32_t flags = NTM_CURS_F_RAW)
    {
        NTM_CURS *c = NTM_CURS_NEW(KELD_COM_BASE_ID, table, flags, who, nullptr, 0);
        EXPECT_NE(c, nullptr);
        if (!c) return {};
        NTM_CURS_SET_QUERY(c, NTM_QUERY_NEW(&c->desc));
        EXPECT_EQ(NTM_CURS_QUERY(c, nullptr, 1), 1);
        std::set<uint32_t> ids;
        for (uint32_t i = 0; i < NTM_CURS_RECORD_COUNT(c, 0); i++)
            if (const uint32_t id = NTM_CURS_RECORD_GET_ID(c, 0, i); id > 200) ids.insert(id);
        NTM_CURS_DISPOSE(&c);
        return ids;
    }
};

using Ids = std::set<uint32_t>;

// Queries in both layouts: the editor is served his own project and its
// hidden bin, not the Administrator's hidden project, its bins, a hidden
// bin, the bins under it nor their links; the Administrator everything.
TEST_F(ThingAccessRows, HiddenRowsAreNotServedButToTheOwnerAndTheAdministrator)
{
    ASSERT_NO_FATAL_FAILURE(begin());
    for (const uint32_t flags : {uint32_t(NTM_CURS_F_RAW), 0u}) {
        SCOPED_TRACE(flags ? "raw" : "view");
        EXPECT_EQ(served(editor, F("PROJ"), flags), (Ids{202, 203}));
        EXPECT_EQ(served(editor, F("PBIN"), flags), (Ids{302, 305}));
        EXPECT_EQ(served(editor, F("INBI"), flags), (Ids{402}));
        EXPECT_EQ(served(admin, F("PROJ"), flags), (Ids{201, 202, 203}));
        EXPECT_EQ(served(admin, F("PBIN"), flags), (Ids{301, 302, 303, 304, 305}));
        EXPECT_EQ(served(admin, F("INBI"), flags), (Ids{401, 402}));
    }
    // By id: a hidden bin's record is not there for the editor.
    NTM_CURS *c = NTM_CURS_NEW(KELD_COM_BASE_ID, F("PBIN"), NTM_CURS_F_RAW, editor, nullptr, 0);
    ASSERT_NE(c, nullptr);
    const uint32_t ids[] = {303, 304, 305};
    EXPECT_EQ(NTM_CURS_FETCH_BY_ID(c, ids, 3, 1, 0), 1);
    ASSERT_EQ(NTM_CURS_RECORD_COUNT(c, 0), 1u);
    EXPECT_EQ(NTM_CURS_RECORD_GET_ID(c, 0, 0), 305u);
    NTM_CURS_DISPOSE(&c);
}

// Bins made while the editor's cursor is open: the echo of one under the
// hidden bin does not reach it, the echo of one under a shown bin does.
TEST_F(ThingAccessRows, EchoesOfHiddenBinsAreNotSent)
{
    ASSERT_NO_FATAL_FAILURE(begin());
    NTM_CURS *c = NTM_CURS_NEW(KELD_COM_BASE_ID, F("PBIN"), NTM_CURS_F_RAW, editor, nullptr, 0);
    ASSERT_NE(c, nullptr);
    NTM_CURS_SET_QUERY(c, NTM_QUERY_NEW(&c->desc));
    ASSERT_EQ(NTM_CURS_QUERY(c, nullptr, 1), 1);
    const auto has = [&](uint32_t id) {
        for (uint32_t i = 0; i < NTM_CURS_RECORD_COUNT(c, 0); i++)
            if (NTM_CURS_RECORD_GET_ID(c, 0, i) == id) return true;
        return false;
    };
    ASSERT_EQ(ProjectWorld::insertOne(F("PBIN"), 306, {{F("PROJ"), 203u}, {F("PBIN"), 303u}}), 306u);
    ASSERT_EQ(ProjectWorld::insertOne(F("PBIN"), 307, {{F("PROJ"), 203u}, {F("PBIN"), 305u}}), 307u);
    EXPECT_TRUE(pump([&] { return has(307); })) << "the shown bin's echo";
    EXPECT_FALSE(has(306)) << "the hidden bin's echo came first, and was not sent";
    NTM_CURS_DISPOSE(&c);
}

// Bins 310 fixed, 311 not deletable, 305 without sub-bins (for the
// editors' group); 312 free. All top bins of project 203.
constexpr uint32_t kFixed = 310, kKept = 311, kNoSubBins = 305, kFree = 312;

struct BinWrites : ThingAccessRows {
    void begin()
    {
        ASSERT_NO_FATAL_FAILURE(ThingAccessRows::begin(
            NTM_ACCESS_BROWSE | NTM_ACCESS_MODIFY | NTM_ACCESS_CREATE | NTM_ACCESS_DELETE,
            {{kFixed, KELDACM_BIN_ACCESS_FIXED}, {kKept, KELDACM_BIN_ACCESS_NOT_DELETABLE},
             {kNoSubBins, KELDACM_BIN_ACCESS_NO_SUB_BINS}}));
        for (const uint32_t id : {kFixed, kKept, kFree})
            ASSERT_EQ(ProjectWorld::insertOne(F("PBIN"), id, {{F("PROJ"), 203u}, {F("NAME"), "bin"}}), id);
    }
    // The editor's own cursor changes one field of a bin: 1 made.
    int32_t change(uint32_t bin, uint32_t field, uint32_t number, const char *text = nullptr)
    {
        NTM_CURS *c = NTM_CURS_NEW_BY_ID(KELD_COM_BASE_ID, F("PBIN"), editor, bin, NTM_CURS_F_RAW);
        EXPECT_NE(c, nullptr);
        if (!c) return 0;
        NTM_CURS_RECORD_TO_SELECTION(c, nullptr, 0, 0);
        uint8_t p[256];
        if (text) STR_C2P(text, p);
        if (text) NTM_CURS_FIELD_SET_EXTENDED(c, 1, field, 0, p, p[0] + 1u, 0);
        else NTM_CURS_FIELD_SET_BY_VAL(c, 1, field, 0, number);
        const int32_t made = NTM_CURS_SELECTION_MODIFY(c, 1);
        NTM_CURS_DISPOSE(&c);
        return made;
    }
    int32_t makeUnder(uint32_t parent)
    {
        NTM_CURS *c = NTM_CURS_NEW(KELD_COM_BASE_ID, F("PBIN"), NTM_CURS_F_RAW, editor, nullptr, 0);
        EXPECT_NE(c, nullptr);
        if (!c) return 0;
        NTM_CURS_SELECTION_CREATE(c, 1, 0);
        NTM_CURS_FIELD_SET_BY_VAL(c, 1, F("PROJ"), 0, 203);
        NTM_CURS_FIELD_SET_BY_VAL(c, 1, F("PBIN"), 0, parent);
        const int32_t made = NTM_CURS_SELECTION_INSERT(c, 1);
        NTM_CURS_DISPOSE(&c);
        return made;
    }
    int32_t erase(uint32_t bin)
    {
        NTM_CURS *c = NTM_CURS_NEW_BY_ID(KELD_COM_BASE_ID, F("PBIN"), editor, bin, NTM_CURS_F_RAW);
        EXPECT_NE(c, nullptr);
        if (!c) return 0;
        NTM_CURS_RECORD_DELETE(c, 0, 1);
        const int32_t made = NTM_CURS_DELETED_DELETE(c, 1);
        NTM_CURS_DISPOSE(&c);
        return made;
    }
    // The Administrator's reading of a bin's field; 0xFFFFFFFF when gone.
    static uint32_t stored(uint32_t bin, uint32_t field)
    {
        return ProjectWorld::stored(F("PBIN"), bin, field);
    }
    static std::string name(uint32_t bin)
    {
        NTM_CURS *c = NTM_CURS_NEW_BY_ID(KELD_COM_BASE_ID, F("PBIN"), ProjectWorld::sWriter, bin, NTM_CURS_F_RAW);
        std::string n = c ? STR_TEXT(NTM_CURS_FIELD_GET_PTR(c, 0, F("NAME"), 0)) : "";
        if (c) NTM_CURS_DISPOSE(&c);
        return n;
    }
    static bool there(uint32_t bin)
    {
        NTM_CURS *c = NTM_CURS_NEW_BY_ID(KELD_COM_BASE_ID, F("PBIN"), ProjectWorld::sWriter, bin, NTM_CURS_F_RAW);
        const bool found = c && NTM_CURS_RECORD_COUNT(c, 0) == 1;
        if (c) NTM_CURS_DISPOSE(&c);
        return found;
    }
};

int gDeleteAnswers;
void deleteAnswered(uint32_t, void *, uint32_t, uintptr_t, int32_t, int32_t) { gDeleteAnswers++; }

// The project server's bin deletion, asked from the editor's workstation.
void askDelete(uint32_t bin)
{
    std::vector<uint8_t> req(KELD_COM_PROJECT_REQUEST_SIZE, 0);
    CORE_PUT_BE32(req.data() + KELD_COM_PROJECT_REQ_BIN, bin);
    ASSERT_EQ(KELDACM_IMC_SEND(KELD_IMC_ID_PROJECT, KELD_COM_PROJECT_DELETE_BIN, req.data(), uint32_t(req.size()),
                               deleteAnswered, 0, 0),
              1);
}

// What the editor's access to a bin forbids, the server refuses whatever
// the station shows: a fixed bin is not changed, a bin not deletable stays
// (by cursor and by the project server's request), and no bin is made
// under or moved to a bin without sub-bins. The same writes elsewhere are
// made, and the Administrator's too.
TEST_F(BinWrites, TheServerRefusesWhatTheBinAccessForbids)
{
    ASSERT_NO_FATAL_FAILURE(begin());
    EXPECT_EQ(change(kFixed, F("NAME"), 0, "renamed"), 0);
    EXPECT_EQ(name(kFixed), "bin");
    EXPECT_EQ(change(kFree, F("PBIN"), kNoSubBins), 0);
    EXPECT_EQ(stored(kFree, F("PBIN")), 0u);
    EXPECT_EQ(makeUnder(kNoSubBins), 0);
    EXPECT_EQ(erase(kKept), 0);
    EXPECT_TRUE(there(kKept));
    gDeleteAnswers = 0;
    ASSERT_NO_FATAL_FAILURE(askDelete(kKept));
    EXPECT_TRUE(pump([] { return gDeleteAnswers > 0; })) << "the refusal is answered";
    settle();
    EXPECT_TRUE(there(kKept));
    // Allowed: a name of a bin not fixed, a move under the fixed bin (it
    // takes sub-bins), a change of a bin below the one without sub-bins
    // that leaves its parent, and deletions of a deletable bin.
    EXPECT_EQ(change(kKept, F("NAME"), 0, "renamed"), 1);
    EXPECT_EQ(change(kFree, F("PBIN"), kFixed), 1);
    EXPECT_EQ(stored(kFree, F("PBIN")), kFixed);
    const uint32_t below = ProjectWorld::insertOne(F("PBIN"), 313, {{F("PROJ"), 203u}, {F("PBIN"), kNoSubBins}});
    ASSERT_EQ(below, 313u);
    EXPECT_EQ(change(below, F("NAME"), 0, "kept where it is"), 1);
    EXPECT_EQ(erase(below), 1);
    EXPECT_FALSE(there(below));
    gDeleteAnswers = 0;
    ASSERT_NO_FATAL_FAILURE(askDelete(kFree));
    EXPECT_TRUE(pump([] { return !there(kFree); })) << "a deletable bin goes at the editor's request";
    // The Administrator writes every bin.
    ProjectWorld::modify(F("PBIN"), kFixed, {F("NAME"), "by the Administrator"});
    EXPECT_EQ(name(kFixed), "by the Administrator");
}

}  // namespace thingaccess_remote_test
