// The interchange-document export without a server: its arithmetic (rates,
// number texts, the aspect value, path URLs, keyframes from a value-point
// track, track indices), its properties where the batch module runs and
// where it does not, and the exports it refuses before anything starts.
#include <gtest/gtest.h>

#include <cstring>
#include <regex>
#include <string>
#include <vector>

#include "app/appl.h"
#include "content/comids.h"
#include "batch/bamfcp.h"
#include "core/async.h"
#include "core/byteorder.h"
#include "core/cpt.h"
#include "core/files.h"
#include "db/base.h"
#include "db/table.h"
#include "core/strings.h"
#include "routers/rvp.h"

#include "bam_fixture.h"

namespace bamfcp_test {

// Gives each test its own running process, directory and an all-zero settings block. The counter
// is static, so it outlives a test and SetUp has to zero it. TearDown resets the export module
// before taking the process down, the reverse of the order they came up in.
struct FcpLocal : ::testing::Test {
    std::string dir;
    std::vector<uint8_t> settings = std::vector<uint8_t>(KELD_BAM_FCP4_SETTINGS_SIZE, 0);
    static inline int sCompletions = 0;
    // A static function can be passed as a plain callback but has no instance, so it can only
    // count in a static member.
    static void completion(const uint32_t *, const char *, int32_t, uintptr_t) { sCompletions++; }
    void SetUp() override
    {
        dir = bam_test::processUp("bamfcp");
        bam_test::processSettings(dir);
        sCompletions = 0;
    }
    void TearDown() override
    {
        _KELD_BAM_FCP4_RESET();
        bam_test::processDown();
    }
};

TEST_F(FcpLocal, RatesByTimeCodeFormat)
{
    const struct {
        uint16_t format;
        // The timebase is the whole nominal rate, and the NTSC flag marks the rates that really
        // run at 1000/1001 of it. Formats 2 and 3 therefore share "30" and differ only in the
        // flag.
        const char *ntsc, *timebase;
    } cases[] = {{0, "FALSE", "24"}, {1, "FALSE", "25"}, {2, "FALSE", "30"}, {3, "TRUE", "30"}, {4, "FALSE", "100"},
                 {5, "TRUE", "60"},  {6, "FALSE", "60"}, {7, "FALSE", "50"}, {8, "TRUE", "30"}};
    for (const auto &c : cases) {
        const char *ntsc = nullptr, *timebase = nullptr;
        _KELD_BAM_FCP4_RATE(c.format, &ntsc, &timebase);
        EXPECT_STREQ(ntsc, c.ntsc) << c.format;
        EXPECT_STREQ(timebase, c.timebase) << c.format;
    }
}

TEST_F(FcpLocal, NumberTextsTruncateAndKeepOneDecimal)
{
    // The second number is a maximum, not a fixed width: trailing zeros go, but one decimal always
    // stays, so 120 at 2 gives "120.0". The 1.239 row is the one that tells cutting from rounding,
    // which would give "1.24".
    const struct {
        double value;
        int32_t decimals;
        const char *text;
    } cases[] = {{120, 2, "120.0"}, {0.5, 5, "0.5"}, {0, 5, "0.0"}, {-0.25, 5, "-0.25"},
                 {33.33334, 4, "33.3333"}, {1.239, 2, "1.23"}, {-1, 5, "-1.0"}};
    for (const auto &c : cases) EXPECT_EQ(_KELD_BAM_FCP4_NUMBER(c.value, c.decimals), c.text) << c.value;
}

TEST_F(FcpLocal, AspectValueOfTheDeformation)
{
    const KELD_BAM_FCP4_PICTURE ntsc{720, 480, 4, 3};
    EXPECT_EQ(_KELD_BAM_FCP4_ASPECT(2, false, ntsc), 0.0f);
    // The value is a percentage with a repeating fraction, so it is compared as text cut to four
    // decimals instead of as an exact float. For the 480 by 640 picture below, r is 480/640 =
    // 0.75, and the result is the inverse's excess with a minus sign: 1/0.75 = 1.3333, hence
    // -33.3333. A plain r - 1 would give -25.
    EXPECT_EQ(_KELD_BAM_FCP4_NUMBER(_KELD_BAM_FCP4_ASPECT(2, true, ntsc), 4), "33.3333");
    // A picture narrower than its aspect: r below 1 counts negative.
    EXPECT_EQ(_KELD_BAM_FCP4_NUMBER(_KELD_BAM_FCP4_ASPECT(1, false, {480, 640, 1, 1}), 4), "-33.3333");
    // Any zero product, or no pixel aspect: no filter.
    EXPECT_EQ(_KELD_BAM_FCP4_ASPECT(2, false, {720, 480, 0, 3}), 0.0f);
    EXPECT_EQ(_KELD_BAM_FCP4_ASPECT(0, false, ntsc), 0.0f);
    // A first argument outside the handled values falls back to 0 even with a valid picture.
    EXPECT_EQ(_KELD_BAM_FCP4_ASPECT(7, false, ntsc), 0.0f);
}

TEST_F(FcpLocal, PathUrlsEncodeEveryByteOutsideTheUnreservedOnes)
{
    // The parts are found by their key, not their position: the file comes first here but ends the
    // URL. Colons in the location separate folders and turn into slashes, while a space or #
    // inside a name is escaped.
    EXPECT_EQ(_KELD_BAM_FCP4_OBJURL_TO_PATHURL("[f=a#b c.mov][v=Media][l=News:Day 1]"),
              "file://localhost/Volumes/Media/News/Day%201/a%23b%20c.mov");
    // The a and p parts can stand in for v and l, and give the same volume and folder positions in
    // the URL.
    EXPECT_EQ(_KELD_BAM_FCP4_OBJURL_TO_PATHURL("[f=50%?.mov][a=Share][p=x]"),
              "file://localhost/Volumes/Share/x/50%25%3F.mov");
    // The single byte E9 is read as the character U+00E9, turned into UTF-8 and only then escaped,
    // which gives two escapes. Escaping the raw byte would give %E9.
    EXPECT_EQ(_KELD_BAM_FCP4_OBJURL_TO_PATHURL("[f=caf\xE9.mov][v=V][l=p]"),
              "file://localhost/Volumes/V/p/caf%C3%A9.mov");
    // A missing part gives no URL.
    EXPECT_EQ(_KELD_BAM_FCP4_OBJURL_TO_PATHURL("[v=Media][l=News]"), "");
    EXPECT_EQ(_KELD_BAM_FCP4_OBJURL_TO_PATHURL("[f=a.mov][l=News]"), "");
    // Cut at 255 characters, never inside an escape.
    const std::string url = _KELD_BAM_FCP4_OBJURL_TO_PATHURL(("[f=" + std::string(120, ' ') + "][v=V][l=p]").c_str());
    // The part before the file name takes 29 characters and the 120 spaces would need 360 more. Up
    // to 255 there is room for 75 whole escapes, ending at 254; a blind cut at 255 would leave a
    // lone percent sign.
    EXPECT_LE(url.size(), 255u);
    EXPECT_EQ(url.substr(url.size() - 3), "%20");
}

// A level track with atoms at 50 (100 %), 150 (50 %) and 250 (0 %): a
// content from 100 to 200 starting at source frame 10 gets its values at
// both ends interpolated and the atom between them moved to source time.
TEST_F(FcpLocal, KeyframesOfAContent)
{
    const uint32_t set = RVP_NEW(0, nullptr, 0);
    ASSERT_NE(set, 0u);
    const RVP_TRACK_PROPERTIES props{};
    ASSERT_EQ(RVP_TRACK_ADD(set, 7, &props, 100), 1);
    const RVP_ATOM atoms[] = {{50, 100}, {150, 50}, {250, 0}};
    ASSERT_EQ(RVP_TRACK_SET_ATOMS(set, 7, atoms, 3), 1);
    // Joins all keyframes into one text, so a single comparison checks their number, order, times
    // and values.
    const auto text = [](const std::vector<KELD_BAM_FCP4_KEYFRAME> &keys) {
        std::string s;
        for (const auto &k : keys)
            s += _KELD_BAM_FCP4_NUMBER(k.when, 2) + "=" + _KELD_BAM_FCP4_NUMBER(k.value, 5) + " ";
        return s;
    };
    // Times are source start plus distance from the in point: the atom at 150 lands on 10 + 50 =
    // 60 and the out point on 110. Frame 100 lies midway between 100 % and 50 %, giving 0.75, and
    // frame 200 midway between 50 % and 0 %, giving 0.25.
    EXPECT_EQ(text(_KELD_BAM_FCP4_KEYFRAMES(set, 7, 100, 200, 10, false)), "10.0=0.75 60.0=0.5 110.0=0.25 ");
    // Atoms exactly at in and out are written once; pan 100 is the middle.
    EXPECT_EQ(text(_KELD_BAM_FCP4_KEYFRAMES(set, 7, 50, 150, 0, true)), "0.0=0.0 100.0=-0.5 ");
    // A track with no atoms in reach still gives both ends.
    EXPECT_EQ(text(_KELD_BAM_FCP4_KEYFRAMES(set, 7, 300, 320, 5, false)), "5.0=0.0 25.0=0.0 ");
    RVP_CLOSE(set);
}

TEST_F(FcpLocal, TrackIndicesCountThePrecedingSoundChannels)
{
    // Each entry is a stream id and its channel count. The result is one-based: the channels of
    // the streams before the match, plus the channel, plus 1. For the third stream that is 2 + 1 +
    // 0 + 1 = 4, and for an unknown id 2 + 1 + 2 + 1 + 1 = 7.
    const std::vector<KELD_BAM_FCP4_STREAM> streams = {{0x20001, 2}, {0x20002, 0}, {0x20003, 2}};
    EXPECT_EQ(_KELD_BAM_FCP4_TRACK_INDEX(streams, 0x20001, 1), 2u);
    EXPECT_EQ(_KELD_BAM_FCP4_TRACK_INDEX(streams, 0x20003, 0), 4u);   // a stream of no channels counts one
    EXPECT_EQ(_KELD_BAM_FCP4_TRACK_INDEX(streams, 0x20009, 1), 7u);   // none matches: all of them
}

TEST_F(FcpLocal, FrameSizes)
{
    // Both start at 1 so that the zeros expected for size 0 prove the call wrote them. The sum is
    // taken as int and cannot wrap, so it is 0 only when both are. Index 14 is still accepted and
    // 15 is not.
    uint16_t w = 1, h = 1;
    EXPECT_EQ(KELD_BAM_FCP4_GET_SEQUENCE_FRAME_SIZE(0, &w, &h), 1);
    EXPECT_EQ(w + h, 0);
    EXPECT_EQ(KELD_BAM_FCP4_GET_SEQUENCE_FRAME_SIZE(14, &w, &h), 1);
    EXPECT_EQ(w, 2048);
    EXPECT_EQ(h, 1536);
    EXPECT_EQ(KELD_BAM_FCP4_GET_SEQUENCE_FRAME_SIZE(15, &w, &h), 0);
}

// The properties answer only where the batch module runs; the version is read only.
TEST_F(FcpLocal, PropertiesOnlyWhereTheBatchModuleRuns)
{
    // The flag starts at 9, neither off nor on, so reading 0 later shows that the getter stored
    // the default.
    uint8_t on = 1, flag = 9, version[256] = {};
    // The module flags are global and read at each call, so changing them here is enough to switch
    // the properties off and on again.
    gKELD_APPL_FLAGS = KELD_MOD_CLIENT_UI;
    EXPECT_EQ(KELD_BAM_FCP4_PROPERTY_SET(KELD_BAM_FCP4_P_TRACE, &on), 0);
    EXPECT_EQ(KELD_BAM_FCP4_PROPERTY_GET(KELD_BAM_FCP4_P_VERSION, version), 0);
    gKELD_APPL_FLAGS = KELD_MOD_BATCH;
    EXPECT_EQ(KELD_BAM_FCP4_PROPERTY_GET(KELD_BAM_FCP4_P_TRACE, &flag), 1);
    EXPECT_EQ(flag, 0);
    EXPECT_EQ(KELD_BAM_FCP4_PROPERTY_SET(KELD_BAM_FCP4_P_TRACE, &on), 1);
    EXPECT_EQ(KELD_BAM_FCP4_PROPERTY_GET(KELD_BAM_FCP4_P_TRACE, &flag), 1);
    EXPECT_EQ(flag, 1);
    EXPECT_EQ(KELD_BAM_FCP4_PROPERTY_GET(KELD_BAM_FCP4_P_VERSION, version), 1);
    EXPECT_EQ(STR_TEXT(version), "V 1.8.1");
    EXPECT_EQ(KELD_BAM_FCP4_PROPERTY_SET(KELD_BAM_FCP4_P_VERSION, "x"), 0);
    EXPECT_EQ(KELD_BAM_FCP4_PROPERTY_GET(2, &flag), 0);
}

// Refused exports answer 0 and never complete; the trace logs only when on.
TEST_F(FcpLocal, RefusedExportsAnswerZeroAndTraceOnlyWhenOn)
{
    std::vector<uint8_t> things(2 * KELD_BAM_FCP4_THING_SIZE, 0);
    const uint32_t clip = CP_FOURCC("clip"), project = CP_FOURCC("proj");
    memcpy(&things[0], &clip, 4);
    memcpy(&things[KELD_BAM_FCP4_THING_SIZE], &project, 4);
    // Called only to drop what was filed so far, so that the next look sees just the messages of
    // the refused exports.
    TEST_FILED_MESSAGES();
    EXPECT_EQ(KELD_BAM_FCP4_EXPORT_PROJECT(1, settings.data(), completion, 0), 0u);
    EXPECT_EQ(KELD_BAM_FCP4_EXPORT_THINGS(things.data(), 2, settings.data(), completion, 0), 0u);
    // Only the clip is passed this time, so the null settings are what gets the export refused.
    EXPECT_EQ(KELD_BAM_FCP4_EXPORT_THINGS(things.data(), 1, nullptr, completion, 0), 0u);
    EXPECT_EQ(TEST_FILED_MESSAGES().find("[FCP Export]"), std::string::npos);
    const uint8_t on = 1;
    ASSERT_EQ(KELD_BAM_FCP4_PROPERTY_SET(KELD_BAM_FCP4_P_TRACE, &on), 1);
    EXPECT_EQ(KELD_BAM_FCP4_EXPORT_PROJECT(1, settings.data(), completion, 0), 0u);
    const std::string filed = TEST_FILED_MESSAGES();
    EXPECT_NE(filed.find("[FCP Export] Project export started"), std::string::npos) << filed;
    EXPECT_NE(filed.find("[FCP Export] Not allowed to send KELD root project to FCP"), std::string::npos) << filed;
    // Completions are delivered from the async tasks, so these must run before a count of 0 means
    // anything.
    for (int i = 0; i < 4; i++) _CP_ASYNC_TASKS();
    EXPECT_EQ(sCompletions, 0);
    EXPECT_EQ(_KELD_BAM_FCP4_EXPORT_COUNT(), 0u);
}

// An export from a local content base: a bin with one clip (no material)
// and a clip that is not there. The completion comes once, after the call
// returned; with the trace on, every node's lines name it, its element and
// its parent.
TEST_F(FcpLocal, AnExportCompletesOnceAndItsTraceNamesTheNodes)
{
    CP_FSSPEC top{}, com{};
    ASSERT_EQ(FT_PATH_TO_SPEC(dir.c_str(), &top, 1), 0);
    ASSERT_TRUE(FT_GET_DIR_ID(&top, TEST_PSTR("COM"), &com, 1));
    NTM_BASE *base = NTM_BASE_NEW(&com, TEST_PSTR("COM DB"), CP_FOURCC("KLDC"));
    ASSERT_NE(base, nullptr);
    // Field codes are four characters, so "ID  " needs its two blanks. COME is created but gets no
    // row, which is what leaves the clip without material.
    const struct {
        const char *table, *field;
        uint16_t type;
    } fields[] = {{"PBIN", "NAME", NTM_TYPE_STR63}, {"PBIN", "PBIN", NTM_TYPE_RECID}, {"INBI", "ID  ", NTM_TYPE_RECID},
                  {"INBI", "PBIN", NTM_TYPE_RECID}, {"INBI", "TYPE", NTM_TYPE_ULONG},  {"CLIP", "NAME", NTM_TYPE_STR63},
                  {"CLIP", "OFFS", NTM_TYPE_CPD},   {"COME", "CLIP", NTM_TYPE_RECID}};
    // Fields can be added only between a table's begin and end calls, and all tables are in place
    // before the base is mounted and rows go in.
    for (const char *table : {"PBIN", "INBI", "CLIP", "COME"}) {
        NTM_BASE_TABLE_CREATE_BEGIN(base, TEST_PSTR(table), TEST_DB_FOURCC(table));
        for (const auto &f : fields)
            if (std::string(f.table) == table)
                NTM_BASE_TABLE_CREATE_FIELD(base, TEST_DB_FOURCC(table), TEST_DB_FOURCC(f.field), TEST_PSTR(f.field),
                                            f.type, 0, NTM_FIELD_F_INDEXED);
        NTM_BASE_TABLE_CREATE_END(base, TEST_DB_FOURCC(table));
    }
    ASSERT_TRUE(NTM_BASE_MOUNT_EXT(base, 0, 0));
    CPD length{};
    CPD_MAKE_FROM_FRAMES(&length, 75);
    const uint32_t bin = 0x50, clip = 0x60, item = 0x70, kind = CP_FOURCC("clip");
    bam_test::insertRow(KELD_COM_BASE_ID, CP_FOURCC("PBIN"), bin, {{CP_FOURCC("NAME"), bam_test::name("Rushes")}});
    bam_test::insertRow(KELD_COM_BASE_ID, CP_FOURCC("CLIP"), clip,
                        {{CP_FOURCC("NAME"), bam_test::name("Take & 1")},
                         {CP_FOURCC("OFFS"), bam_test::bytes(length)}});
    // This row puts the clip into the bin: it holds the clip's id and kind next to the bin's id.
    // Without it the export of the bin would not reach the clip.
    bam_test::insertRow(KELD_COM_BASE_ID, CP_FOURCC("INBI"), item,
                        {{CP_FOURCC("ID  "), bam_test::bytes(clip)}, {CP_FOURCC("PBIN"), bam_test::bytes(bin)},
                         {CP_FOURCC("TYPE"), bam_test::bytes(kind)}});
    // Static, so that the lambda below can use it without a capture; a lambda with captures would
    // not convert to a plain callback. It survives a repeated run of the test, hence the clear.
    static std::vector<std::pair<int32_t, std::string>> sDone;
    sDone.clear();
    const auto done = [](const uint32_t *, const char *xml, int32_t ok, uintptr_t) {
        // A failed export may pass no text, and building a string from a null pointer is
        // undefined.
        sDone.emplace_back(ok, xml ? xml : "");
    };
    const auto thing = [](uint32_t type, uint32_t id) {
        std::vector<uint8_t> t(KELD_BAM_FCP4_THING_SIZE, 0);
        memcpy(&t[0], &type, 4);
        memcpy(&t[4], &id, 4);
        return t;
    };
    const uint8_t on = 1;
    ASSERT_EQ(KELD_BAM_FCP4_PROPERTY_SET(KELD_BAM_FCP4_P_TRACE, &on), 1);
    TEST_FILED_MESSAGES();
    const std::vector<uint8_t> rushes = thing(CP_FOURCC("pbin"), bin), missing = thing(kind, 0x99);
    const uint32_t first = KELD_BAM_FCP4_EXPORT_THINGS(rushes.data(), 1, settings.data(), done, 0);
    // Started while the first is still waiting, so both are pending at once and the ids must
    // follow each other. The missing clip does not refuse the call: it is found only when the
    // export runs.
    const uint32_t second = KELD_BAM_FCP4_EXPORT_THINGS(missing.data(), 1, settings.data(), done, 0);
    EXPECT_NE(first, 0u);
    EXPECT_EQ(second, first + 1);
    EXPECT_TRUE(sDone.empty());
    for (int i = 0; i < 6; i++) _CP_ASYNC_TASKS();
    ASSERT_EQ(sDone.size(), 2u);
    EXPECT_EQ(sDone[0].first, 1);
    // The 75 frames stored in OFFS come back as the duration, the id 0x60 as eight hex digits and
    // the ampersand escaped. Lines end in a carriage return alone.
    EXPECT_NE(sDone[0].second.find("<clip id=\"00000060\">\r\t\t\t\t<name>Take &amp; 1</name>\r\t\t\t\t<duration>75"),
              std::string::npos)
        << sDone[0].second;
    // A read failure is reported here and not by the call: the completion still comes, with 0 and
    // no document.
    EXPECT_EQ(sDone[1].first, 0);
    EXPECT_EQ(sDone[1].second, "");
    EXPECT_EQ(_KELD_BAM_FCP4_EXPORT_COUNT(), 0u);
    const std::string filed = TEST_FILED_MESSAGES();
    EXPECT_NE(filed.find("[FCP Export] Export started"), std::string::npos) << filed;
    // Node ids are not known beforehand, so the patterns accept any eight hex digits for the node
    // and its parent P.
    const std::regex created(R"(\[FCP Export\] [0-9a-f]{8} \(clip - P: [0-9a-f]{8}\) - Node created)"),
        completed(R"(\[FCP Export\] [0-9a-f]{8} \(xmeml\) - Node completed)");
    EXPECT_TRUE(std::regex_search(filed, created)) << filed;
    EXPECT_TRUE(std::regex_search(filed, completed)) << filed;
    EXPECT_NE(filed.find("Failed to read clip"), std::string::npos) << filed;
    // Closed last, since the exports read their rows from it while the async tasks run.
    NTM_BASE_KILL(&base);
}

}  // namespace bamfcp_test
