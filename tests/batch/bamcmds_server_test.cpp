// Script commands on a real server (keld --mask 0x75: content, events,
// access, resources, batch) started by this station's send to a drop
// target: a new rundown read back from the event base, a purge of a
// clip's materials, and consolidate, whose render jobs come to this
// station (it announces the render manager the server does not run) and
// are rendered here with ffmpeg into the destination folder.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "app/acmlink.h"
#include "app/appl.h"
#include "app/bamtrig.h"
#include "app/clmsess.h"
#include "batch/bamcmds.h"
#include "batch/bamcons.h"
#include "batch/bamdb.h"
#include "batch/bamexec.h"
#include "batch/batch.h"
#include "content/container.h"
#include "content/content.h"
#include "content/content_server.h"
#include "content/dirsetup.h"
#include "core/byteorder.h"
#include "core/files.h"
#include "core/fsobj.h"
#include "core/objurl.h"
#include "db/cursops.h"
#include "db/cursor.h"
#include "media/media_tools.h"
#include "render/prmapi.h"

#include "bam_fixture.h"

namespace bamcmds_server_test {

using bam_test::kClip;
using bam_test::kDest;
constexpr uint32_t kContent = CP_FOURCC("KLDC"), kEvents = CP_FOURCC("KLDE");
constexpr uint32_t T(const char (&s)[5]) { return CP_FOURCC(s); }
constexpr uint32_t kRundown = 18, kPurge = KELDBAM_CMD_PURGE, kConsolidate = 17;
constexpr uint32_t kVideo = 1;   // the component of the material links

// The script reports this station heard (kind, level, text), in either order.
struct Heard {
    uint32_t kind, level;
    std::string text;
};
std::vector<Heard> sHeard;
constexpr auto small = bam_test::reportWord;
std::vector<std::string> sUrls;   // the addresses the station was asked to open
int32_t catchReports(void *, uint32_t code, void *data, uint32_t size, uint32_t, uint32_t, int32_t mode)
{
    const auto *b = static_cast<const uint8_t *>(data);
    if (mode == KELD_IMC_MODE_EVENT && code == KELDCLM_EVENT_URL && size && b[size - 1] == 0)
        sUrls.emplace_back(reinterpret_cast<const char *>(b));
    if (mode != KELD_IMC_MODE_EVENT || code != KELDCLM_EVENT_SCRIPT_INFO || size != KELDBAM_INFO_SIZE) return 0;
    sHeard.push_back({small(b + KELDBAM_INFO_KIND), small(b + KELDBAM_INFO_LEVEL), STR_TEXT(b + KELDBAM_INFO_TEXT)});
    return 0;
}

// The render manager as this station plays it: each render job rendered
// with ffmpeg (its used range of the input into the output), answered with
// a progress and its end; a job whose output name is in sFail fails.
std::vector<KELD_RFU_JOB> sJobs;
std::vector<std::string> sFail;
std::string pathOf(const char *url)
{
    CP_FSSPEC spec{};
    std::string path;
    if (!CP_FS_OBJ_OBJURL_TO_FSPEC(url, &spec, 0, CP_FS_OBJ_KIND_NAMED) || FT_SPEC_TO_PATH(&spec, path) != 0) return "";
    return path;
}
int32_t fakeRender(void *message, uint32_t code, void *data, uint32_t size, uint32_t, uint32_t, int32_t mode)
{
    if (mode != KELD_IMC_MODE_REQUEST || code != KELDPRM_MSG_RENDER_JOB || size != KELD_RFU_JOB_SIZE) return 0;
    KELD_RFU_JOB j;
    memcpy(&j, data, sizeof j);
    if (KELD_RFU_JOB_TYPE(&j) != j.type) KELD_RFU_SWIXEL(&j);
    sJobs.push_back(j);
    auto *m = static_cast<KELDACM_IMC_MSG *>(message);
    const std::string out = pathOf(j.output);
    bool fail = out.empty();
    for (const std::string &f : sFail) fail = fail || out.find(f) != std::string::npos;
    if (!fail) {
        fail = MEDIA_FFMPEG({"-i", pathOf(j.input), "-vf",
                             "trim=start_frame=" + std::to_string(j.u.flatten.firstFrame) +
                                 ":end_frame=" + std::to_string(j.u.flatten.firstFrame + j.u.flatten.frameCount) +
                                 ",setpts=PTS-STARTPTS",
                             "-an", out}) != 0;
    }
    uint8_t progress[KELD_PRM_PROGRESS_SIZE] = {};
    CORE_PUT_BE32(progress, 1);
    CORE_PUT_BE32(progress + 4, 2);
    KELDACM_IMC_REPLY_EXT(m, KELDPRM_MSG_PROGRESS, progress, sizeof progress, 0, 0);
    uint8_t result[KELDPRM_RESULT_SIZE] = {};
    CORE_PUT_BE32(result, uint32_t(KELDPRM_RESULT_FAILED));
    KELDACM_IMC_REPLY_EXT(m, KELDPRM_MSG_RENDER_JOB, fail ? result : nullptr, fail ? sizeof result : 0, 0, 1);
    return 1;
}

std::vector<uint8_t> word(uint32_t v) { return bam_test::bytes(v); }
std::vector<uint8_t> duration(uint32_t frames)
{
    CPD d{};
    CPD_MAKE_FROM_FRAMES(&d, frames);
    return bam_test::bytes(d);
}
using Bytes = std::vector<uint8_t>;
Bytes blank() { return Bytes(KELDBAM_COMMAND_SETUP_SIZE, 0); }

struct CmdServer : ContentServer {
    void start()
    {
        ASSERT_NO_FATAL_FAILURE(begin("0x75"));
        KELD_CONTENT_REGISTER();
        ASSERT_TRUE(logOn("Administrator", adminPassword())) << TEST_FILED_MESSAGES();
        KELDBAM_REGISTER();
        KELDACM_IMC_REGISTER_MODULE_EXT(KELD_IMC_ID_BATCH, gKELD_APPL_BATCH.engine.imcHook, 0, 0, 0, 0, 0);
        KELDACM_IMC_REGISTER_MODULE_EXT(CP_FOURCC("test"), catchReports, 0, 0, 0, 0, 0);
        KELDACM_IMC_REGISTER_MODULE_EXT(KELD_IMC_ID_PROXY, fakeRender, 0, 0, 0, 0, 1);
        sHeard.clear();
        sUrls.clear();
        sJobs.clear();
        sFail.clear();
        settle();
    }
    void TearDown() override
    {
        gKELD_APPL_BATCH = {};
        ContentServer::TearDown();
    }
    // A row on the server through this station; its id.
    static uint32_t row(uint32_t base, uint32_t table, std::initializer_list<RowField> fields, uint32_t id = 0)
    {
        return putRow(gKELDACM_CLIENT, base, table, fields, id);
    }
    // A script of the commands run on the clips; true when it finished.
    bool runScript(const std::vector<std::pair<uint32_t, Bytes>> &commands, const std::vector<uint32_t> &clips,
                   uint32_t flags = 0)
    {
        const uint32_t script = row(KELD_BAM_BASE_ID, KELDBAM_TABLE_IMPA, {{KELDBAM_F_NAME, 0, "Deliver"}, {KELDBAM_F_FLAG, flags}});
        uint16_t order = 0;
        for (const auto &[type, s] : commands) {
            ++order;
            row(KELD_BAM_BASE_ID, KELDBAM_TABLE_STEP,
                {{KELDBAM_F_NAME, script}, {KELDBAM_F_DESC, type}, {KELDBAM_F_TO, 0, nullptr, bam_test::bytes(order)},
                 {KELDBAM_F_DATA, 0, nullptr, s}});
        }
        bam_test::addTrigger(gKELDACM_CLIENT, kDest, 900 + script, KELDBAM_EVENT_DROP, script);
        settle(0.3);
        sHeard.clear();
        if (_KELDBAM_TRIGGER_SEND_TO(clips.data(), uint32_t(clips.size()), kClip, 900 + script, kDest, nullptr, 0, 0,
                                     nullptr) != 1)
            return false;
        return pump([] { return !sHeard.empty() && sHeard.back().kind == KELDBAM_REPORT_FINISHED; }, 60);
    }
    // The server's main log (its debug lines).
    std::string mainLog() const
    {
        std::string all;
        for (const auto &f : std::filesystem::directory_iterator(dir + "/server"))
            if (f.path().filename().string().rfind("Main Log_", 0) == 0) {
                const std::vector<uint8_t> b = TEST_READ_FILE(f.path().string());
                all.append(b.begin(), b.end());
            }
        return all;
    }
    static std::string said()
    {
        std::string out;
        for (const Heard &h : sHeard) out += std::to_string(h.kind) + "/" + std::to_string(h.level) + " " + h.text + "\n";
        return out;
    }
    static bool heard(const std::string &text)
    {
        for (const Heard &h : sHeard)
            if (h.text == text) return true;
        return false;
    }
    // Words and texts of a row read back.
    static uint32_t wordOf(uint32_t base, uint32_t table, uint32_t id, uint32_t field)
    {
        uint32_t v = 0;
        NTM_CURS *c = NTM_CURS_NEW_BY_ID(base, table, gKELDACM_CLIENT, id, NTM_CURS_F_RAW);
        if (c && NTM_CURS_RECORD_COUNT(c, 0)) NTM_CURS_FIELD_GET(c, 0, field, 0, &v, 4);
        if (c) NTM_CURS_DISPOSE(&c);
        return v;
    }
    static std::string textOf(uint32_t base, uint32_t table, uint32_t id, uint32_t field)
    {
        uint8_t t[256] = {};
        NTM_CURS *c = NTM_CURS_NEW_BY_ID(base, table, gKELDACM_CLIENT, id, NTM_CURS_F_RAW);
        if (c && NTM_CURS_RECORD_COUNT(c, 0)) NTM_CURS_FIELD_GET(c, 0, field, 0, t, 256);
        if (c) NTM_CURS_DISPOSE(&c);
        return STR_TEXT(t);
    }
    // A folder container onto a new folder; its id.
    uint32_t folder(const char *name)
    {
        const std::string path = dir + "/" + name;
        mkdir(path.c_str(), 0755);
        CP_FSSPEC spec{};
        EXPECT_EQ(FT_PATH_TO_SPEC(path.c_str(), &spec, 1), 0);
        char url[OBJURL_SIZE] = {};
        EXPECT_TRUE(CP_FS_OBJ_OBJURL_FROM_FSPEC(&spec, url, 2));
        std::vector<uint8_t> setup(DIR_SERVER_OBJECT_SETUP_SIZE, 0);
        DIR_SERVER_OBJECT_SETUP_INIT(setup.data(), DIR_SERVER_KIND_FOLDER);
        memcpy(&setup[DIR_SERVER_SETUP_FOLDER], url, strlen(url));
        const uint16_t kind = KELDCOM_CONTAINER_KIND_FOLDER;
        return row(kContent, T("MCON"), {{T("NAME"), 0, name}, {T("KIND"), 0, nullptr, bam_test::bytes(kind)},
                                        {T("DATA"), 0, nullptr, setup}});
    }
    // A movie material in a container linked to a clip; its id.
    static uint32_t material(uint32_t clip, uint32_t container, const char *file, uint32_t flavour = T("MooV"))
    {
        const uint32_t m = row(kContent, T("MEDI"), {{T("NAME"), 0, file}, {T("FNAM"), 0, file}, {T("MCON"), container},
                                                    {T("FLAV"), flavour}, {T("MSTA"), 2}, {T("KIND"), 1}});
        row(kContent, T("COME"), {{T("CLIP"), clip}, {T("MEDI"), m}, {T("COMP"), kVideo}});
        return m;
    }
    static uint32_t clip(const char *name, uint32_t from, uint32_t frames, uint32_t to, uint32_t flags = 0)
    {
        return row(kContent, T("CLIP"), {{T("NAME"), 0, name}, {T("FROM"), from}, {T("TO  "), to}, {T("FLAG"), flags},
                                        {T("DURA"), 0, nullptr, duration(frames)}});
    }
};

}  // namespace bamcmds_server_test

namespace bamcmds_server_test {

// A script from this station: its message and each clip's address come
// here; a new rundown makes a playlist named for the user and the time on
// the event base, done once it is open and its events are sent. Then a
// purge deletes the materials its container or flavour names.
TEST_F(CmdServer, AStationsScriptTellsItMakesARundownAndPurges)
{
    ASSERT_NO_FATAL_FAILURE(start());
    const uint32_t a = clip("Take A", 0, 50, 0), b = clip("a&b c", 0, 50, 0);
    Bytes message = blank(), launch = blank();
    STR_SET_TEXT(&message[KELDBAM_SETUP_MESSAGE], "Rundown coming", 255);
    strcpy(reinterpret_cast<char *>(&launch[KELDBAM_SETUP_URL]), "http://archive.example/find?q=%name%");
    ASSERT_TRUE(runScript({{KELDBAM_CMD_MESSAGE, message}, {KELDBAM_CMD_LAUNCH_URL, launch}, {kRundown, blank()}},
                          {a, b}))
        << said();
    EXPECT_TRUE(heard("Rundown coming")) << said();
    ASSERT_TRUE(pump([] { return sUrls.size() == 2; }, 10));
    EXPECT_EQ(sUrls, (std::vector<std::string>{"http://archive.example/find?q=Take%20A",
                                               "http://archive.example/find?q=a%26b%20c"}));
    std::vector<uint32_t> lists;
    NTM_CURS *c = NTM_CURS_NEW_BY_ALL(kEvents, T("PLST"), gKELDACM_CLIENT, NTM_CURS_F_RAW);
    for (uint32_t i = 0; c && i < NTM_CURS_RECORD_COUNT(c, 0); i++) lists.push_back(NTM_CURS_RECORD_GET_ID(c, 0, i));
    if (c) NTM_CURS_DISPOSE(&c);
    ASSERT_EQ(lists.size(), 1u) << said();
    const std::string name = textOf(kEvents, T("PLST"), lists[0], T("NAME"));
    EXPECT_EQ(name.rfind("Rundown by Administrator at 20", 0), 0u) << name;
    EXPECT_EQ(name.size(), std::string("Rundown by Administrator at yyyymmdd HH:MM:SS").size()) << name;
    EXPECT_TRUE(
        pump([&] { return mainLog().find("[SCR] Executing Command: New Rundown") != std::string::npos; }, 10));
    EXPECT_EQ(mainLog().find("[SCR] Aborting"), std::string::npos);
    // Its events, one a clip, reach the event base through the playlist server.
    auto events = [&] {
        size_t n = 0;
        NTM_CURS *e = NTM_CURS_NEW_BY_ALL(kEvents, T("PLEV"), gKELDACM_CLIENT, NTM_CURS_F_RAW);
        for (uint32_t i = 0; e && i < NTM_CURS_RECORD_COUNT(e, 0); i++) {
            uint32_t list = 0;
            NTM_CURS_FIELD_GET(e, 0, T("PLST"), i, &list, sizeof list);
            n += list == lists[0];
        }
        if (e) NTM_CURS_DISPOSE(&e);
        return n;
    };
    EXPECT_TRUE(pump([&] { return events() == 2; }, 10)) << events() << " events\n" << mainLog();

    // A purge with neither criterion deletes nothing; by container it does.
    const uint32_t box = row(kContent, T("MCON"), {{T("NAME"), 0, "Box"}}),
                   other = row(kContent, T("MCON"), {{T("NAME"), 0, "Other"}});
    const uint32_t take = clip("Take", 0, 50, 0);
    const uint32_t gone = material(take, box, "gone.mov"), kept = material(take, other, "kept.mov");
    Bytes none = blank();
    CORE_PUT_BE32(&none[KELDBAM_SETUP_PURGE_CONTAINER], 0xFFFFFFFF);
    Bytes byBox = blank();
    CORE_PUT_BE32(&byBox[KELDBAM_SETUP_PURGE_CONTAINER], box);
    ASSERT_TRUE(runScript({{kPurge, none}}, {take}));
    EXPECT_EQ(mainLog().find("Deleting Material(s) for Clip"), std::string::npos);
    ASSERT_TRUE(runScript({{kPurge, byBox}}, {take}));
    // The server files its log lines as it idles: the line may come after the script's end.
    EXPECT_TRUE(pump([&] { return mainLog().find("Deleting Material(s) for Clip") != std::string::npos; }, 10));
    ASSERT_TRUE(pump([&] { return where(gKELDACM_CLIENT, kContent, T("COME"), T("MEDI"), gone).empty(); }, 10));
    EXPECT_EQ(where(gKELDACM_CLIENT, kContent, T("COME"), T("MEDI"), kept).size(), 1u);
    EXPECT_EQ(mainLog().find("[SCR] Aborting"), std::string::npos);
}

// Consolidate renders the clip's used range into the destination folder,
// re-points the clip to a ".con" material there and clears its trims.
TEST_F(CmdServer, ConsolidateRendersTheUsedRangeAndRepointsTheClip)
{
    if (!MEDIA_TOOL_PRESENT("ffmpeg", "-version") || !MEDIA_TOOL_PRESENT("ffprobe", "-version"))
        GTEST_SKIP() << "ffmpeg missing";
    ASSERT_NO_FATAL_FAILURE(start());
    const uint32_t source = folder("source"), target = folder("target");
    ASSERT_EQ(MEDIA_FFMPEG({"-f", "lavfi", "-i", "testsrc=size=64x48:rate=25:duration=4", "-c:v", "mjpeg",
                            dir + "/source/take.mov"}),
              0);
    const uint32_t c = clip("Evening Take", 10, 30, 60);
    material(c, source, "take.mov");
    Bytes s = blank();
    CORE_PUT_BE32(&s[KELDBAM_SETUP_CONS_CONTAINER], target);
    CORE_PUT_BE32(&s[KELDBAM_SETUP_CONS_FORMAT], T("MooV"));
    ASSERT_TRUE(runScript({{kConsolidate, s}}, {c})) << said();
    ASSERT_EQ(sJobs.size(), 1u) << said();
    EXPECT_EQ(sJobs[0].type, KELD_RFU_T_FLATTEN);
    EXPECT_EQ(sJobs[0].u.flatten.firstFrame, 10u);
    EXPECT_EQ(sJobs[0].u.flatten.frameCount, 30u);
    EXPECT_TRUE(heard("Consolidate done")) << said();
    EXPECT_EQ(wordOf(kContent, T("CLIP"), c, T("FROM")), 0u);
    EXPECT_EQ(wordOf(kContent, T("CLIP"), c, T("TO  ")), 0u);
    EXPECT_EQ(wordOf(kContent, T("CLIP"), c, T("FLAG")), KELDBAM_CONS_CLIP_FLAGS);
    const std::vector<uint32_t> con = where(gKELDACM_CLIENT, kContent, T("MEDI"), T("MCON"), target);
    ASSERT_EQ(con.size(), 1u);
    EXPECT_EQ(textOf(kContent, T("MEDI"), con[0], T("NAME")), "Evening Take.con");
    EXPECT_EQ(textOf(kContent, T("MEDI"), con[0], T("FNAM")), "Evening Take.mov");
    ASSERT_TRUE(pump([&] { return where(gKELDACM_CLIENT, kContent, T("COME"), T("CLIP"), c).size() == 1; }, 10));
    EXPECT_EQ(wordOf(kContent, T("COME"), where(gKELDACM_CLIENT, kContent, T("COME"), T("CLIP"), c)[0], T("MEDI")), con[0]);
    std::string frames;
    MEDIA_RUN({"ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
               "stream=nb_read_frames", "-of", "csv=p=0", dir + "/target/Evening Take.mov"},
              &frames);
    EXPECT_EQ(frames, "30");

    // A subclip that starts 10 frames before the clip's range is dropped
    // (it keeps its old links) unless subclips are cut to the range: then it
    // starts at frame 0 of the new material, its links copied from the clip's.
    for (uint8_t cut : {0, 1}) {
        SCOPED_TRACE(int(cut));
        const std::string file = "take" + std::to_string(cut) + ".mov";
        ASSERT_EQ(MEDIA_FFMPEG({"-f", "lavfi", "-i", "testsrc=size=64x48:rate=25:duration=4", "-c:v", "mjpeg",
                                dir + "/source/" + file}),
                  0);
        const std::string name = "Take " + std::to_string(cut);
        const uint32_t take = clip(name.c_str(), 10, 30, 60);
        const uint32_t m = material(take, source, file.c_str());
        const uint32_t sub = clip(("Sub " + std::to_string(cut)).c_str(), 0, 20, 80, KELDBAM_CONS_SUBCLIP_FLAG);
        row(kContent, T("COME"), {{T("CLIP"), sub}, {T("MEDI"), m}, {T("COMP"), kVideo}});
        Bytes moving = blank();
        CORE_PUT_BE32(&moving[KELDBAM_SETUP_CONS_CONTAINER], target);
        CORE_PUT_BE32(&moving[KELDBAM_SETUP_CONS_FORMAT], T("MooV"));
        moving[KELDBAM_SETUP_CONS_SUBCLIPS] = 1;
        moving[KELDBAM_SETUP_CONS_CUT] = cut;
        ASSERT_TRUE(runScript({{kConsolidate, moving}}, {take})) << said();
        EXPECT_TRUE(heard("Consolidate done")) << said();
        const std::vector<uint32_t> links = where(gKELDACM_CLIENT, kContent, T("COME"), T("CLIP"), sub);
        ASSERT_EQ(links.size(), 1u);
        const uint32_t linked = wordOf(kContent, T("COME"), links[0], T("MEDI"));
        if (!cut) {
            EXPECT_EQ(linked, m);
            EXPECT_EQ(wordOf(kContent, T("CLIP"), sub, T("FROM")), 0u);
            EXPECT_EQ(wordOf(kContent, T("CLIP"), sub, T("TO  ")), 80u);
            continue;
        }
        EXPECT_NE(linked, m);
        EXPECT_EQ(textOf(kContent, T("MEDI"), linked, T("NAME")), name + ".con");
        EXPECT_EQ(wordOf(kContent, T("CLIP"), sub, T("MEDI")), linked);
        EXPECT_EQ(wordOf(kContent, T("CLIP"), sub, T("FROM")), 0u);
        EXPECT_EQ(wordOf(kContent, T("CLIP"), sub, T("TO  ")), 20u);   // 80 less the clip's 60
    }
}

// One clip's failed render job lets the other clip finish; the command then
// fails with "Consolidate error". A clip whose file would be rendered onto
// itself fails the command before any job starts.
TEST_F(CmdServer, ConsolidateFailuresEndTheCommand)
{
    if (!MEDIA_TOOL_PRESENT("ffmpeg", "-version")) GTEST_SKIP() << "ffmpeg missing";
    ASSERT_NO_FATAL_FAILURE(start());
    const uint32_t source = folder("source"), target = folder("target");
    ASSERT_EQ(MEDIA_FFMPEG({"-f", "lavfi", "-i", "testsrc=size=64x48:rate=25:duration=4", "-c:v", "mjpeg",
                            dir + "/source/take.mov"}),
              0);
    const uint32_t bad = clip("Bad Take", 10, 30, 60), good = clip("Good Take", 10, 30, 60);
    material(bad, source, "take.mov");
    material(good, source, "take.mov");
    sFail = {"Bad Take"};
    Bytes s = blank();
    CORE_PUT_BE32(&s[KELDBAM_SETUP_CONS_CONTAINER], target);
    CORE_PUT_BE32(&s[KELDBAM_SETUP_CONS_FORMAT], T("MooV"));
    ASSERT_TRUE(runScript({{kConsolidate, s}}, {bad, good}));
    EXPECT_EQ(sJobs.size(), 2u);
    EXPECT_TRUE(heard("Render job failed for Bad Take.mov")) << said();
    EXPECT_TRUE(heard("Consolidate failed")) << said();
    uint8_t name[256] = {};
    KELDBAM_GET_CMD_NAME(kConsolidate, name);
    EXPECT_TRUE(heard(STR_TEXT(name) + " - Consolidate error")) << said();
    EXPECT_EQ(wordOf(kContent, T("CLIP"), good, T("FLAG")), KELDBAM_CONS_CLIP_FLAGS);
    EXPECT_EQ(wordOf(kContent, T("CLIP"), bad, T("FROM")), 10u);

    sJobs.clear();
    const uint32_t same = clip("Same", 0, 30, 0);
    ASSERT_EQ(MEDIA_FFMPEG({"-f", "lavfi", "-i", "testsrc=size=64x48:rate=25:duration=1", "-c:v", "mjpeg",
                            dir + "/target/Same.mov"}),
              0);
    material(same, target, "Same.mov");
    ASSERT_TRUE(runScript({{kConsolidate, s}}, {same}));
    EXPECT_TRUE(sJobs.empty());
    EXPECT_TRUE(pump(
        [&] { return mainLog().find("Consolidate: Source & Destination are the same [-2]") != std::string::npos; }, 10));
    EXPECT_TRUE(heard(STR_TEXT(name) + " - Failed to initialize Command")) << said();
}

}  // namespace bamcmds_server_test
