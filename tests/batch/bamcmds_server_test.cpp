// Script commands on a real server (keld --mask 0x75: content, events,
// access, resources, batch) started by this station's send to a drop
// target: a new rundown read back from the event base, a purge of a
// clip's materials, and consolidate, whose render jobs come to this
// station (it announces the render manager the server does not run) and
// are rendered here with ffmpeg into the destination folder; segment
// detection on movies ffmpeg makes, joined here into parts of their own
// time code.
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
#include "batch/bamdm.h"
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
#include "content/matorigin.h"
#include "content/projreq.h"
#include "content/thingprop.h"
#include "core/datetext.h"
#include "core/smpte.h"
#include "media/media_tools.h"
#include "media/movie.h"
#include "media/mvfile.h"
#include "media/qtmovie.h"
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
std::vector<std::pair<uint32_t, uint32_t>> sNewClips;   // event 3328: source and new clip
int32_t catchReports(void *, uint32_t code, void *data, uint32_t size, uint32_t, uint32_t, int32_t mode)
{
    const auto *b = static_cast<const uint8_t *>(data);
    if (mode == KELD_IMC_MODE_EVENT && code == KELDACM_EVENT_SCRIPT && size == KELDBAM_DM_EVENT_SIZE) {
        uint32_t source, clip;
        memcpy(&source, b + KELDBAM_DM_EVENT_SOURCE, 4);
        memcpy(&clip, b + KELDBAM_DM_EVENT_CLIP, 4);
        sNewClips.emplace_back(source, clip);
    }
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
        sNewClips.clear();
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
    // A movie of `parts` stretches of `frames` frames in folder "source",
    // each under a time code of its own: ffmpeg's first at 10:00:00:00,
    // then 01:00:00:00, 02:00:00:00 and on, joined here.
    std::string movie(const std::string &name, uint32_t parts, uint32_t frames)
    {
        const std::string path = dir + "/source/" + name;
        EXPECT_EQ(MEDIA_FFMPEG({"-f", "lavfi", "-i", "testsrc=size=64x48:rate=25", "-frames:v", std::to_string(frames),
                                "-c:v", "mjpeg", "-timecode", "10:00:00:00", path}),
                  0);
        if (parts < 2) return path;
        MV_MOVIE m = nullptr;
        EXPECT_EQ(MV_ENTER_MOVIES(), 0);
        EXPECT_EQ(MV_NEW_MOVIE_FROM_FILE(path, 0, &m), 0);
        MV_TRACK v = nullptr, tc = nullptr;
        EXPECT_TRUE(QT_MOVIE_CODE_2_INDEX(m, 0x10001, &v, nullptr));
        EXPECT_TRUE(QT_MOVIE_CODE_2_INDEX(m, QT_TIMECODE_TRACK_CODE, &tc, nullptr));
        if (!m || !v || !tc) return path;
        const int64_t length = MV_GET_TRACK_DURATION(v);
        MV_MEDIA md = MV_GET_TRACK_MEDIA(tc);
        const int64_t span = MV_GET_MEDIA_DURATION(md);
        for (uint32_t p = 1; p < parts; p++) {
            EXPECT_EQ(MV_INSERT_TRACK_SEGMENT(v, v, 0, length, int64_t(p) * length), 0);
            uint8_t start[4];
            CORE_PUT_BE32(start, p * 90000);   // p hours at 25 frames
            int64_t at = 0;
            EXPECT_EQ(MV_ADD_MEDIA_SAMPLE(md, start, 4, uint32_t(span), md->descs[0], 1, true, &at), 0);
            EXPECT_EQ(MV_INSERT_MEDIA_INTO_TRACK(tc, MV_GET_TRACK_DURATION(tc), at, span, MV_FIXED_ONE), 0);
        }
        const std::string joined = path + ".joined";
        EXPECT_EQ(MV_PUT_MOVIE_INTO_FILE(m, joined), 0);
        MV_DISPOSE_MOVIE(m);
        std::filesystem::rename(joined, path);
        return path;
    }
    // The clip of that name on the server, 0 none.
    static uint32_t clipNamed(const std::string &name)
    {
        uint32_t id = 0;
        NTM_CURS *c = NTM_CURS_NEW_BY_ALL(kContent, T("CLIP"), gKELDACM_CLIENT, NTM_CURS_F_RAW);
        for (uint32_t i = 0; c && i < NTM_CURS_RECORD_COUNT(c, 0) && !id; i++) {
            uint8_t t[256] = {};
            NTM_CURS_FIELD_GET(c, 0, T("NAME"), i, t, sizeof t);
            if (STR_TEXT(t) == name) id = NTM_CURS_RECORD_GET_ID(c, 0, i);
        }
        if (c) NTM_CURS_DISPOSE(&c);
        return id;
    }
    // A clip's 'MORI' as the property server answers it (empty: none).
    Bytes origin(uint32_t clip)
    {
        static Bytes got;
        static bool answered;
        got.clear();
        answered = false;
        const uint32_t job = KELD_COM_PROP_GET_EXT(
            clip, kClip, T("MORI"), nullptr, 0,
            [](int32_t status, uint32_t, KELD_PROP_DATA *v, uint32_t) {
                if (status == KELD_COM_PROP_VALUE && v && v->value) got.assign(v->value, v->value + v->size);
                KELD_COM_PROP_DATA_DISPOSE(&v);
                answered = true;
            },
            0, 0);
        EXPECT_NE(job, 0u);
        EXPECT_TRUE(pump([] { return answered; }, 10));
        return got;
    }
    // A second station, its user proved and its client registered: the
    // codes of the events it hears.
    static inline std::vector<uint32_t> sOtherEvents;
    CLS_CLIENT *otherStation()
    {
        sOtherEvents.clear();
        CLS_CLIENT *c = station("Administrator", adminPassword(),
                                [](uintptr_t u, uint32_t type, void *data, uint32_t size, CLS_PIPE *pipe) {
                                    if (type == KELDACM_MSG_EVENT && data && size >= KELDACM_IMC_EVENT_HEADER)
                                        sOtherEvents.push_back(CORE_GET_BE32(static_cast<uint8_t *>(data)));
                                    stationData(u, type, data, size, pipe);
                                });
        EXPECT_NE(c, nullptr);
        if (!c) return nullptr;
        KELDACM_CLIENT_INFO info{};
        info.userId = KELDACM_USER_ADMIN;
        KELDACM_CLIENT_INFO_SWIXEL(&info);
        uint8_t timedOut = 0;
        uint32_t type = 0;
        void *answer = CLS_CLIENT_SYNC_RETRIEVE(c, KELDACM_MSG_CLIENT_REGISTER, &info, sizeof info,
                                                KELDACM_MSG_CLIENT_ANSWER, KELDACM_MSG_CLIENT_ANSWER, &timedOut, &type);
        EXPECT_NE(answer, nullptr);
        EXPECT_NE(answer ? CORE_GET_BE32(static_cast<uint8_t *>(answer)) : 0u, 0u) << "the second client";
        MEM_DISPOSE_PTR(&answer);
        return c;
    }
    static size_t otherHeard(uint32_t code) { return size_t(std::count(sOtherEvents.begin(), sOtherEvents.end(), code)); }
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


// Segment detection: one clip per stretch of continuous time code, trimmed
// to it, named "_S" and its number, with the source code range as 'MORI'
// and announced to every station as event 3328; a DV file is passed over.
// The script's reports come to this station only.
TEST_F(CmdServer, SegmentDetectionMakesAClipPerTimeCodeStretch)
{
    if (!MEDIA_TOOL_PRESENT("ffmpeg", "-version") || !MEDIA_TOOL_PRESENT("ffprobe", "-version"))
        GTEST_SKIP() << "ffmpeg missing";
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_NE(otherStation(), nullptr);
    const uint32_t source = folder("source");
    const std::string cont = movie("cont.mov", 1, 50);
    movie("two.mov", 2, 10);
    movie("ten.mov", 10, 3);
    const uint32_t a = clip("Cont", 0, 50, 0), b = clip("Two", 0, 20, 0), c = clip("Ten", 0, 30, 0),
                   dv = clip("DV Take", 0, 50, 0);
    material(a, source, "cont.mov");
    material(b, source, "two.mov");
    material(c, source, "ten.mov");
    material(dv, source, "cont.mov", T("dvc!"));
    ASSERT_TRUE(runScript({{KELDBAM_CMD_BASIC_DM, blank()}}, {a, b, c, dv})) << said();
    EXPECT_TRUE(heard("Starting Basic DM of 4 clip(s)")) << said();
    EXPECT_TRUE(heard("Basic DM done")) << said();

    struct Want { const char *name; uint32_t source, from, frames, to, in, out; };
    const Want wants[] = {
        {"Cont_S001", a, 0, 50, 0, 0x0A000000, 0x0A000200},
        {"Two_S001", b, 0, 10, 10, 0x0A000000, 0x0A00000A},
        {"Two_S002", b, 10, 10, 0, 0x01000000, 0x0100000A},
        {"Ten_S001", c, 0, 3, 27, 0x0A000000, 0x0A000003},
        {"Ten_S005", c, 12, 3, 15, 0x04000000, 0x04000003},
        {"Ten_S010", c, 27, 3, 0, 0x09000000, 0x09000003},
    };
    for (const Want &w : wants) {
        SCOPED_TRACE(w.name);
        const uint32_t id = clipNamed(w.name);
        ASSERT_NE(id, 0u);
        EXPECT_EQ(wordOf(kContent, T("CLIP"), id, T("FROM")), w.from);
        EXPECT_EQ(wordOf(kContent, T("CLIP"), id, T("TO  ")), w.to);
        EXPECT_EQ(wordOf(kContent, T("CLIP"), id, T("FLAG")), KELDBAM_DM_CLIP_FLAGS);
        CPD d{};
        NTM_CURS *cur = NTM_CURS_NEW_BY_ID(kContent, T("CLIP"), gKELDACM_CLIENT, id, NTM_CURS_F_RAW);
        if (cur && NTM_CURS_RECORD_COUNT(cur, 0)) NTM_CURS_FIELD_GET(cur, 0, T("DURA"), 0, &d, sizeof d);
        if (cur) NTM_CURS_DISPOSE(&cur);
        EXPECT_EQ(CPD_TO_FRAMES(&d), w.frames);
        // The copy plays the source clip's material.
        ASSERT_TRUE(pump([&] { return where(gKELDACM_CLIENT, kContent, T("COME"), T("CLIP"), id).size() == 1; }, 10));
        const Bytes mori = origin(id);
        ASSERT_EQ(mori.size(), size_t(KELD_PROP_MORI_SIZE));
        EXPECT_EQ(STR_TEXT(mori.data()), std::string(w.name).substr(0, std::string(w.name).size() - 5));
        EXPECT_EQ(CORE_GET_BE32(&mori[KELD_PROP_MORI_IN]), w.in);
        EXPECT_EQ(CORE_GET_BE32(&mori[KELD_PROP_MORI_OUT]), w.out);
        EXPECT_NE(std::find(sNewClips.begin(), sNewClips.end(), std::make_pair(w.source, id)), sNewClips.end());
    }
    EXPECT_EQ(clipNamed("Ten_S011"), 0u);
    EXPECT_EQ(clipNamed("DV Take_S001"), 0u);
    ASSERT_TRUE(pump([] { return sNewClips.size() == 13; }, 10)) << sNewClips.size();
    // ffprobe reads the same start code off the movie.
    std::string code;
    MEDIA_RUN({"ffprobe", "-v", "error", "-show_entries", "stream_tags=timecode", "-of", "csv=p=0", cont}, &code);
    EXPECT_EQ(code.substr(0, 11), "10:00:00:00") << code;
    // The other station hears the new clips, never the script's reports.
    ASSERT_TRUE(pump([] { return otherHeard(KELDACM_EVENT_SCRIPT) == 13; }, 10)) << otherHeard(KELDACM_EVENT_SCRIPT);
    EXPECT_EQ(otherHeard(KELDCLM_EVENT_SCRIPT_INFO), 0u);
    EXPECT_EQ(mainLog().find("[SCR] Aborting"), std::string::npos);

    // Again on the same clip: the names are taken, the content manager
    // answers others, and no segment is copied.
    ASSERT_TRUE(runScript({{KELDBAM_CMD_BASIC_DM, blank()}}, {b})) << said();
    EXPECT_TRUE(heard("Basic DM done")) << said();
    settle(0.5);
    EXPECT_EQ(sNewClips.size(), 13u);
    EXPECT_EQ(where(gKELDACM_CLIENT, kContent, T("CLIP"), T("FLAG"), KELDBAM_DM_CLIP_FLAGS).size(), 13u);
    EXPECT_EQ(mainLog().find("Basic DM: Segment clip not saved"), std::string::npos);
}

// With a script named in the setup each new clip runs it on its own; a
// clip whose container is unknown is left out, and a movie that does not
// open fails the command once the other files are done.
TEST_F(CmdServer, SegmentDetectionRunsTheNamedScriptAndFailsForAFileThatDoesNotOpen)
{
    if (!MEDIA_TOOL_PRESENT("ffmpeg", "-version")) GTEST_SKIP() << "ffmpeg missing";
    ASSERT_NO_FATAL_FAILURE(start());
    const uint32_t source = folder("source");
    movie("two.mov", 2, 10);
    Bytes message = blank();
    STR_SET_TEXT(&message[KELDBAM_SETUP_MESSAGE], "A segment of its own", 255);
    const uint32_t each = row(KELD_BAM_BASE_ID, KELDBAM_TABLE_IMPA, {{KELDBAM_F_NAME, 0, "Each"}});
    row(KELD_BAM_BASE_ID, KELDBAM_TABLE_STEP, {{KELDBAM_F_NAME, each}, {KELDBAM_F_DESC, KELDBAM_CMD_MESSAGE},
                                               {KELDBAM_F_TO, 0, nullptr, bam_test::bytes(uint16_t(1))},
                                               {KELDBAM_F_DATA, 0, nullptr, message}});
    const uint32_t two = clip("Two", 0, 20, 0), lost = clip("Lost", 0, 20, 0), nowhere = clip("Nowhere", 0, 20, 0);
    material(two, source, "two.mov");
    material(lost, source, "not-there.mov");
    material(nowhere, 4242, "two.mov");
    Bytes s = blank();
    CORE_PUT_BE32(&s[KELDBAM_SETUP_DM_SCRIPT], each);
    ASSERT_TRUE(runScript({{KELDBAM_CMD_BASIC_DM, s}}, {two, lost, nowhere})) << mainLog();
    auto finished = [] {
        return std::count_if(sHeard.begin(), sHeard.end(), [](const Heard &h) { return h.kind == KELDBAM_REPORT_FINISHED; });
    };
    EXPECT_TRUE(pump([&] { return finished() == 3; }, 30)) << said();
    EXPECT_EQ(std::count_if(sHeard.begin(), sHeard.end(), [](const Heard &h) { return h.text == "A segment of its own"; }),
              2) << said();
    EXPECT_NE(clipNamed("Two_S002"), 0u) << mainLog();
    EXPECT_TRUE(heard("Basic DM one or more Clips failed")) << said();
    uint8_t name[256] = {};
    KELDBAM_GET_CMD_NAME(KELDBAM_CMD_BASIC_DM, name);
    EXPECT_EQ(STR_TEXT(name), "Segment Detection");
    EXPECT_TRUE(heard("Segment Detection - Basic DM error")) << said();
    EXPECT_TRUE(pump([&] { return mainLog().find("Basic DM: Cannot resolve container for DM [-1]") != std::string::npos; },
                     10));
    EXPECT_NE(mainLog().find("Basic DM: File Failed"), std::string::npos);
}


// A clip this station files into a bin runs the script bound to that bin:
// its message and its delay's progress come here and to no other station.
TEST_F(CmdServer, AClipFiledIntoABinRunsItsScriptReportingToTheFilingStation)
{
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_NE(otherStation(), nullptr);
    Bytes message = blank(), delay = blank();
    STR_SET_TEXT(&message[KELDBAM_SETUP_MESSAGE], "Filed in the bin", 255);
    CPD d{};
    CPD_MAKE_FROM_FRAMES(&d, 25);
    KELDBAM_SETUP_SET_DURATION(delay.data(), &d);
    const uint32_t script = row(KELD_BAM_BASE_ID, KELDBAM_TABLE_IMPA, {{KELDBAM_F_NAME, 0, "Filed"}});
    uint16_t order = 0;
    for (const auto &[type, setup] : {std::pair{KELDBAM_CMD_MESSAGE, message}, std::pair{KELDBAM_CMD_DELAY, delay}})
        row(KELD_BAM_BASE_ID, KELDBAM_TABLE_STEP, {{KELDBAM_F_NAME, script}, {KELDBAM_F_DESC, uint32_t(type)},
                                                   {KELDBAM_F_TO, 0, nullptr, bam_test::bytes(++order)},
                                                   {KELDBAM_F_DATA, 0, nullptr, setup}});
    constexpr uint32_t kBin = 3;   // a bin the project server makes at its start
    bam_test::addTrigger(gKELDACM_CLIENT, bam_test::kPbin, kBin, KELDBAM_EVENT_DROP, script);
    settle(0.3);
    sHeard.clear();
    const uint32_t take = clip("Filed Take", 0, 50, 0);
    ASSERT_NE(KELD_COM_PROJECT_QUICK_ITEM_ADD_EXT(1, kBin, nullptr, take, kClip, 0, 0, 0), 0);
    ASSERT_TRUE(pump([] { return !sHeard.empty() && sHeard.back().kind == KELDBAM_REPORT_FINISHED; }, 60))
        << said() << mainLog();
    EXPECT_TRUE(heard("Filed in the bin")) << said();
    EXPECT_TRUE(std::any_of(sHeard.begin(), sHeard.end(), [](const Heard &h) {
        return h.kind == KELDBAM_REPORT_PROGRESS && h.text == "Delay";
    })) << said();
    settle(0.5);
    EXPECT_EQ(otherHeard(KELDCLM_EVENT_SCRIPT_INFO), 0u);
    EXPECT_GT(otherHeard(KELDACM_EVENT_SCRIPT_TRIGGER), 0u) << "the trigger itself goes to every station";
}


// The macros of dates, duration, file name and time stamp read what they
// need on the server: the clip's date and duration with a pattern or the
// default one, its material's file name, and today moved by a day count.
TEST_F(CmdServer, DateDurationFileNameAndTimeStampMacrosReadTheServersRecords)
{
    ASSERT_NO_FATAL_FAILURE(start());
    CPT made{};
    made.day = 161150;   // 2024-01-01
    const uint32_t c = row(kContent, T("CLIP"), {{T("NAME"), 0, "Dated"}, {T("DATE"), 0, nullptr, bam_test::bytes(made)},
                                                {T("DURA"), 0, nullptr, duration(50)}});
    material(c, row(kContent, T("MCON"), {{T("NAME"), 0, "Box"}}), "dated take.mov");
    Bytes launch = blank();
    strcpy(reinterpret_cast<char *>(&launch[KELDBAM_SETUP_URL]),
           "http://archive.example/find?d=%creationdate 'yyyy-mm-dd'%&e=%creationdate%&l=%duration%"
           "&s=%duration 'SS'%&f=%filename%&t=%timestamp 'yyyy-mm-dd', 1%");
    auto tomorrow = [] {
        CPT now;
        CPT_GET(&now);
        now.day += 1;
        uint8_t p[256], out[256] = {};
        STR_C2P("yyyy-mm-dd", p);
        CPT_TO_FORMAT_STRING(&now, p, out);
        return STR_TEXT(out);
    };
    const std::string before = tomorrow();
    ASSERT_TRUE(runScript({{KELDBAM_CMD_LAUNCH_URL, launch}}, {c})) << said();
    const std::string after = tomorrow();
    ASSERT_TRUE(pump([] { return sUrls.size() == 1; }, 10)) << said();
    const std::string base = "http://archive.example/find?d=2024-01-01&e=01-01-2024&l=00%3A00%3A02%3A00&s=02"
                             "&f=dated%20take.mov&t=";
    EXPECT_TRUE(sUrls[0] == base + before || sUrls[0] == base + after) << sUrls[0];
}

}  // namespace bamcmds_server_test
