// The content windows' server: seeded once for the suite, read back whole
// by a second station, its movies playable, and the workstation logged on
// through its logon dialog with each seeded user's rights.
#include <algorithm>
#include <set>

#include "db/cursops.h"
#include "db/cursor.h"
#include "ui/gui_server.h"

namespace guiserver_remote_test {

using Ids = std::vector<uint32_t>;

// Records of a table whose word field holds `value`, read through `c`.
Ids rowsWhere(CLS_CLIENT *c, uint32_t base, uint32_t table, uint32_t field, uint32_t value)
{
    Ids out;
    NTM_CURS *cur = NTM_CURS_NEW_BY_ALL(base, table, c, NTM_CURS_F_RAW);
    EXPECT_NE(cur, nullptr) << "table " << table;
    for (uint32_t i = 0; cur && i < NTM_CURS_RECORD_COUNT(cur, 0); i++) {
        uint32_t v = 0;
        NTM_CURS_FIELD_GET(cur, 0, field, i, &v, 4);
        if (v == value) out.push_back(NTM_CURS_RECORD_GET_ID(cur, 0, i));
    }
    if (cur) NTM_CURS_DISPOSE(&cur);
    std::sort(out.begin(), out.end());
    return out;
}

Ids sorted(Ids v)
{
    std::sort(v.begin(), v.end());
    return v;
}

struct SeededServer : GuiServer {};

// What the Administrator seeded, as the editor's own station reads it.
TEST_F(SeededServer, ASecondStationReadsTheSeededBaseBack)
{
    CLS_CLIENT *editor = station("editor", password("editor"));
    ASSERT_NE(editor, nullptr);
    const GUI_TEST_SEED &s = seeded();
    const uint32_t kldc = KELD_COM_BASE_ID;
    EXPECT_EQ(rowsWhere(editor, kldc, CP_FOURCC("PBIN"), CP_FOURCC("PROJ"), s.project),
              sorted(Ids(std::begin(s.bins), std::end(s.bins))));
    EXPECT_EQ(rowsWhere(editor, kldc, CP_FOURCC("PROJ"), CP_FOURCC("PBIN"), s.bins[0]), Ids{s.project});
    EXPECT_EQ(rowsWhere(editor, kldc, CP_FOURCC("PBIN"), CP_FOURCC("PBIN"), KELD_COM_BIN_SEARCHES), Ids{s.searchBin});
    EXPECT_EQ(rowsWhere(editor, kldc, CP_FOURCC("MEDI"), CP_FOURCC("MCON"), s.container), sorted(s.materials));
    for (size_t i = 0; i < s.clips.size(); i++)
        EXPECT_EQ(rowsWhere(editor, kldc, CP_FOURCC("CLIP"), CP_FOURCC("MEDI"), s.materials[i]), Ids{s.clips[i]});
    EXPECT_EQ(rowsWhere(editor, kldc, CP_FOURCC("INBI"), CP_FOURCC("PBIN"), s.bins[1]).size(), s.clips.size());
    EXPECT_EQ(rowsWhere(editor, kldc, CP_FOURCC("MARK"), CP_FOURCC("CLIP"), s.clips[0]), sorted(s.markers));
    EXPECT_EQ(rowsWhere(editor, kldc, CP_FOURCC("TLTR"), CP_FOURCC("TLIN"), s.timeline), sorted(s.tracks));
    EXPECT_EQ(rowsWhere(editor, kldc, CP_FOURCC("TLTC"), CP_FOURCC("TLTR"), s.tracks[0]), Ids{s.content});
    const struct {
        uint32_t table;
        const Ids &ids;
    } resources[] = {{CP_FOURCC("DEST"), s.destinations}, {CP_FOURCC("SORC"), s.sources}, {CP_FOURCC("LOCA"), s.locations}};
    for (const auto &r : resources) {
        NTM_CURS *c = NTM_CURS_NEW_BY_ALL(KELDREM_BASE_ID, r.table, editor, NTM_CURS_F_RAW);
        ASSERT_NE(c, nullptr);
        std::set<uint32_t> held;
        for (uint32_t i = 0; i < NTM_CURS_RECORD_COUNT(c, 0); i++) held.insert(NTM_CURS_RECORD_GET_ID(c, 0, i));
        NTM_CURS_DISPOSE(&c);
        for (uint32_t id : r.ids) EXPECT_TRUE(held.count(id)) << r.table << " " << id;
    }
}

// Every seeded movie has a picture and a sound stream of its length.
TEST_F(SeededServer, FfprobeReadsEverySeededMovie)
{
    ASSERT_EQ(seeded().movies.size(), 2u);
    for (const std::string &movie : seeded().movies) {
        SCOPED_TRACE(movie);
        const auto streams = MEDIA_PROBE(movie);
        EXPECT_EQ(streams.count("0.codec_type") ? streams.at("0.codec_type") : "", "video");
        EXPECT_EQ(streams.count("1.codec_type") ? streams.at("1.codec_type") : "", "audio");
        ASSERT_TRUE(streams.count("0.duration"));
        EXPECT_NEAR(std::stod(streams.at("0.duration")), kMovieSeconds, 0.1);
    }
}

// Typed into the logon dialog, each user logs on with his groups' context
// words and rights words; logged off and on again, the dialog knows him.
struct SeededLogon : GuiServer, ::testing::WithParamInterface<size_t> {};

TEST_P(SeededLogon, TheWorkstationLogsOnThroughItsDialog)
{
    const GUI_TEST_USER &u = GUI_TEST_USERS()[GetParam()];
    for (int time = 1; time <= 2; time++) {
        SCOPED_TRACE(time);
        ASSERT_TRUE(logOnThroughDialog(u.name, u.password)) << TEST_FILED_MESSAGES();
        EXPECT_EQ(gFCL->info.userId, u.id);
        const KELDACM_APPL_CONTEXT *ctx = KELDACM_APPL_CONTEXT_GET();
        for (int w = 0; w < 5; w++) EXPECT_EQ(ctx->settings.uiMasks[w], u.uiMasks[w]) << "context word " << w + 2;
        for (const auto &[word, value] : u.rights) EXPECT_EQ(gFCL->info.rights[word] & value, value) << "rights word " << word;
        const uint32_t fromOptions[][2] = {{53, u.options[0]}, {51, u.options[2]}};
        for (const auto &[word, value] : fromOptions) EXPECT_EQ(gFCL->info.rights[word], value) << "rights word " << word;
        KELDCLM_LOGOFF();
        EXPECT_EQ(gFCL, nullptr);
    }
}

// The logged-on workstation on SDL2 under Xvfb: a screenshot, not black.
TEST(SeededScreenChild, Run) { GUI_TEST_SDL_CHILD(nullptr); }

TEST_F(SeededServer, TheLoggedOnWorkstationOnAnXScreen)
{
    const std::string png = TEST_TEMP_DIR("guishot") + "/workstation.png";
    TEST_SHOT shot;
    ASSERT_TRUE(screenshotOnX("ui_content_tests", "SeededScreenChild.Run", "editor", png, &shot));
    EXPECT_TRUE(std::ifstream(png).good());
    int64_t lit = 0;
    for (int v = 0; v < shot.height; v += 4)
        for (int h = 0; h < shot.width; h += 4) lit += shot.rgb(v, h) != 0;
    EXPECT_GT(lit, int64_t(shot.width / 4) * (shot.height / 4) / 4) << "the desktop window covers the screen";
}

INSTANTIATE_TEST_SUITE_P(Users, SeededLogon, ::testing::Range(size_t(0), GUI_TEST_USERS().size()),
                         [](const ::testing::TestParamInfo<size_t> &i) { return std::string(GUI_TEST_USERS()[i.param].name); });

}  // namespace guiserver_remote_test
