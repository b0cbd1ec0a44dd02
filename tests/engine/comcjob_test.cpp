// Material jobs on the engine's own base in this process, on a pinned tick
// count: the job list, its stepping, the resolve and synchronise steps and
// the end's events and answer.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "app/rem.h"
#include "app/remdata.h"
#include "content/clipres.h"
#include "content/dirsetup.h"
#include "core/objurl.h"
#include "engine/comcjob.h"
#include "engine/comclipmat.h"
#include "engine/comclipsrv.h"
#include "engine/comwrapmat.h"
#include "engine/engine.h"
#include "media/media_tools.h"
#include "media/qtutil.h"
#include "tl_world.h"

namespace comcjob_test {

using namespace tlw;

constexpr uint32_t kCjMEDI = CP_FOURCC("MEDI"), kCjMCON = CP_FOURCC("MCON");
enum : uint32_t {
    fCjStatus = CP_FOURCC("MSTA"),
    fCjFile = CP_FOURCC("FNAM"),
    fCjContainer = CP_FOURCC("MCON"),
    fCjData = CP_FOURCC("DATA"),
    fCjKind = CP_FOURCC("KIND"),
    fCjMaster = CP_FOURCC("MEDI"),
    fCjFlavour = CP_FOURCC("FLAV"),
};
constexpr uint32_t kCjFolder = 10;

std::vector<std::string> gCjLog;                          // "text|detail"
std::vector<std::pair<uint32_t, uint32_t>> gCjEvents;     // code, first word (material or clip)

int32_t CJ_SYSMESS_HOOK(void *, uint32_t, void *data, uint32_t size, uint32_t, uint32_t, int32_t mode)
{
    if (mode != KELD_IMC_MODE_REQUEST || size < KELDACM_SYSMESS_SIZE) return 0;
    const auto *m = static_cast<const KELDACM_SYS_MESS *>(data);
    gCjLog.push_back(std::string(reinterpret_cast<const char *>(m->text + 1), m->text[0]) + "|" +
                     std::string(reinterpret_cast<const char *>(m->detail + 1), m->detail[0]));
    return 1;
}

int32_t CJ_EVENT_HOOK(void *, uint32_t code, void *data, uint32_t size, uint32_t, uint32_t, int32_t mode)
{
    if (mode != KELD_IMC_MODE_EVENT || !data || size < 4) return 0;
    const auto *p = static_cast<const uint8_t *>(data);
    if (code == KELDCOM_EVENT_MATERIAL && size == KELD_MATERIAL_SPEC_SIZE) {
        // The 'mcom' hook leaves it in this process's order.
        uint32_t id = 0;
        memcpy(&id, p + offsetof(KELD_MATERIAL_SPEC, materialId), 4);
        gCjEvents.push_back({code, id});
    } else if (code == KELDCOM_EVENT_MATERIAL_CLIP || code == KELDCOM_EVENT_CLIP_MATERIALS) {
        gCjEvents.push_back({code, CORE_GET_BE32(p)});
    }
    return 0;
}

struct MaterialJobs : World {
    std::string folder;
    uint32_t now = 1000;

    void SetUp() override
    {
        World::SetUp();
        gCjLog.clear();
        gCjEvents.clear();
        PLAT_TICKS_FIX(1, now);
        beforeStart();
        ASSERT_NO_FATAL_FAILURE(start());
        gKELDCOM_MODULES[KELDCOM_MOD_CJOB] = gcKELDCOM_MODULE_LIST[KELDCOM_MOD_CJOB];
        KELDACM_IMC_REGISTER_MODULE_EXT(KELDACM_SYSMESS_ID, CJ_SYSMESS_HOOK, 0, 0, 0, 0, 0);
        KELDACM_IMC_REGISTER_MODULE_EXT(CP_FOURCC("test"), CJ_EVENT_HOOK, 0, 0, 0, 0, 0);
        folder = TEST_TEMP_DIR("cjob");
        ASSERT_NO_FATAL_FAILURE(folderContainer(kCjFolder, 0));
    }
    void TearDown() override
    {
        KELDCOM_CJOB_KILL();
        World::TearDown();
    }
    virtual void beforeStart() {}
    // A folder container onto the test's folder.
    void folderContainer(uint32_t id, uint32_t flags)
    {
        CP_FSSPEC spec{};
        ASSERT_EQ(FT_PATH_TO_SPEC(folder.c_str(), &spec, 1), 0);
        char url[OBJURL_SIZE] = {};
        ASSERT_TRUE(CP_FS_OBJ_OBJURL_FROM_FSPEC(&spec, url, 2));
        NTM_CURS *c = NTM_CURS_NEW(KELD_COM_BASE_ID, kCjMCON, NTM_CURS_F_RAW | NTM_CURS_F_NO_ECHO, nullptr,
                                   nullptr, 0);
        ASSERT_NE(c, nullptr);
        ASSERT_TRUE(NTM_CURS_SELECTION_CREATE(c, 1, 0));
        NTM_CURS_FIELD_SET_EXTENDED(c, 1, NTM_HEADER_ID, 0, &id, 4, NTM_CURS_SET_QUIET);
        if (flags) NTM_CURS_FIELD_SET_BY_VAL(c, 1, kFlag, 0, flags);
        const uint16_t kind = KELDCOM_CONTAINER_KIND_FOLDER;
        NTM_CURS_FIELD_SET_EXTENDED(c, 1, CP_FOURCC("KIND"), 0, &kind, 2, 0);
        std::vector<uint8_t> setup(DIR_SERVER_OBJECT_SETUP_SIZE, 0);
        memcpy(setup.data() + DIR_SERVER_SETUP_FOLDER, url, strlen(url));
        NTM_CURS_FIELD_SET_EXTENDED(c, 1, fCjData, 0, setup.data(), uint32_t(setup.size()), 0);
        EXPECT_EQ(NTM_CURS_SELECTION_INSERT(c, 1), 1);
        NTM_CURS_DISPOSE(&c);
    }
    void file(const std::string &name, const std::string &bytes = "data")
    {
        std::ofstream(folder + "/" + name, std::ios::binary) << bytes;
    }
    static void material(uint32_t id, const std::string &fileName, uint32_t status, std::vector<Value> more = {})
    {
        more.push_back(W(fCjContainer, kCjFolder));
        if (!fileName.empty()) more.push_back(T(fCjFile, fileName));
        if (status) more.push_back(W(fCjStatus, status));
        put(kCjMEDI, id, more);
    }
    static Bytes record(uint32_t id) { return records(kCjMEDI).at(id); }
    static uint32_t status(uint32_t id) { return word(kCjMEDI, record(id), fCjStatus); }
    // Idle passes and the base's turns at the pinned time.
    void pump(int passes = 20)
    {
        for (int i = 0; i < passes; i++) {
            KELDCOM_IDLE();
            drain();
        }
    }
    void advance(uint32_t seconds)
    {
        now += seconds * 60;
        PLAT_TICKS_FIX(1, now);
    }
    static int logged(const std::string &prefix)
    {
        int n = 0;
        for (const std::string &l : gCjLog) n += l.rfind(prefix, 0) == 0;
        return n;
    }
    static int events(uint32_t code)
    {
        int n = 0;
        for (const auto &[c, w] : gCjEvents) n += c == code;
        return n;
    }
};

// A ready material whose file is missing is looked for again 25 times,
// 3 seconds apart, while a job queued behind it completes; the 26th miss
// marks it missing. Found in time, the attempt is logged.
TEST_F(MaterialJobs, MissingFileRetriedAsideThenMarkedMissing)
{
    for (const bool appears : {false, true}) {
        SCOPED_TRACE(appears ? "the file appears at the 5th attempt" : "the file never comes");
        gCjLog.clear();
        std::remove((folder + "/late.wav").c_str());
        material(appears ? 11 : 1, "late.wav", KELDCOM_MSTA_READY);
        material(appears ? 12 : 2, "here.wav", 0);
        file("here.wav");
        const uint32_t late = appears ? 11 : 1, behind = appears ? 12 : 2;
        ASSERT_EQ(KELDCOM_MATERIAL_UPDATE_LOCAL_FILE(late, nullptr, 0, 0, 0, nullptr), 1);
        ASSERT_EQ(KELDCOM_MATERIAL_UPDATE_LOCAL_FILE(behind, nullptr, 0, 0, 0, nullptr), 1);
        pump();
        EXPECT_EQ(KELDCOM_CJOB_COUNT(), 1u) << "the job behind finished while the first waits";
        EXPECT_EQ(status(behind), KELDCOM_MSTA_READY);
        EXPECT_EQ(logged("[CJOB] Materialfile does not exists (2) will retry..|late.wav"), 1);
        for (int attempt = 3; attempt <= 26 && KELDCOM_CJOB_COUNT(); attempt++) {
            advance(2);
            pump();
            EXPECT_EQ(logged("[CJOB] Materialfile does not exists (" + std::to_string(attempt)), 0)
                << "not before 3 seconds";
            if (appears && attempt == 6) file("late.wav");
            advance(1);
            pump();
            if (!(appears && attempt >= 6)) {
                EXPECT_EQ(logged("[CJOB] Materialfile does not exists (" + std::to_string(attempt) + ")"), 1);
            }
        }
        advance(3);
        pump();
        EXPECT_EQ(KELDCOM_CJOB_COUNT(), 0u);
        if (appears) {
            EXPECT_EQ(logged("[CJOB] Materialfile exists after 5 attempts|late.wav"), 1);
            EXPECT_EQ(status(late), KELDCOM_MSTA_READY);
        } else {
            EXPECT_EQ(logged("[CJOB] Materialfile does not exists (27)"), 0);
            EXPECT_EQ(logged("[CJOB] Materialfile does not exists, marking as missing|late.wav"), 1);
            EXPECT_EQ(status(late), KELDCOM_MSTA_MISSING);
        }
    }
}

// What one synchronisation makes of a material's record.
TEST_F(MaterialJobs, SynchroniseStatusNameMasterAndKind)
{
    const std::string longName(59, 'n');   // with ".wav" the longest file name
    file(longName + ".wav");
    file("take.mov");
    struct Case {
        const char *what;
        uint32_t id;
        std::string fileName;
        uint32_t status;
        std::vector<Value> more;
        uint32_t wantStatus;
        std::string wantName;
    };
    const Case cases[] = {
        {"a new file gets its base name cut to 58 and \".file\"", 21, longName + ".wav", 0, {},
         KELDCOM_MSTA_READY, std::string(58, 'n') + ".file"},
        {"a given name is kept", 22, "take.mov", 0, {T(kName, "Take")}, KELDCOM_MSTA_READY, "Take"},
        {"offline and missing stays offline", 23, "gone.mov", KELDCOM_MSTA_OFFLINE, {}, KELDCOM_MSTA_OFFLINE,
         "gone.file"},
        {"transcoding and missing stays transcoding", 24, "gone.mov", KELDCOM_MSTA_TRANSCODING, {},
         KELDCOM_MSTA_TRANSCODING, "gone.file"},
        {"no file, data filled: ready without the file", 25, "", 0,
         {W(kFlag, KELDCOM_MEDI_F_NO_FILE), T(fCjData, "x"), T(kName, "Data")}, KELDCOM_MSTA_READY, "Data"},
        {"no file, no data: created", 26, "", 0, {W(kFlag, KELDCOM_MEDI_F_NO_FILE), T(kName, "Data")},
         KELDCOM_MSTA_CREATED, "Data"},
        {"a new material whose file is missing", 27, "gone.mov", 0, {}, KELDCOM_MSTA_MISSING, "gone.file"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        material(c.id, c.fileName, c.status, c.more);
        ASSERT_EQ(KELDCOM_MATERIAL_UPDATE_LOCAL_FILE(c.id, nullptr, 0, 0, 0, nullptr), 1);
        pump();
        const Bytes r = record(c.id);
        EXPECT_EQ(word(kCjMEDI, r, fCjStatus), c.wantStatus);
        EXPECT_EQ(text(kCjMEDI, r, kName), c.wantName);
        EXPECT_EQ(word(kCjMEDI, r, fCjMaster), c.id);
        EXPECT_EQ(NTM_GET<uint16_t>(r.data() + field(kCjMEDI, fCjKind)->offset), 1u);
    }
    EXPECT_EQ(KELDCOM_CJOB_COUNT(), 0u);
    EXPECT_EQ(logged("[CJOB] Materialfile does not exists ("), 0) << "only a ready material is looked for again";
}

// The end tells the stations once per change: a second run over an
// unchanged record sends no 3320; a request asking for it hears code 86.
TEST_F(MaterialJobs, EventsOnlyForChangesAndTheAnswer)
{
    file("a.wav", "RIFF\x24\x00\x00\x00WAVEfmt ");
    material(31, "a.wav", 0);
    put(kCOME, 301, {W(kCLIP, 7), W(fCjMaster, 31)});
    put(kCOME, 302, {W(kCLIP, 5), W(fCjMaster, 31)});
    put(kCOME, 303, {W(kCLIP, 7), W(fCjMaster, 31)});
    ASSERT_EQ(KELDCOM_MATERIAL_UPDATE_LOCAL_FILE(31, nullptr, 0, 0, 0, nullptr), 1);
    pump();
    EXPECT_EQ(events(KELDCOM_EVENT_MATERIAL), 1);
    EXPECT_EQ(word(kCjMEDI, record(31), fCjFlavour), CP_FOURCC("WAVE"));

    gCjEvents.clear();
    ComOutcome &o = send(KELDCOM_IMC_MATERIAL_JOB, COM_BE32S({31, KELDCOM_CJOB_O_ANSWER, 0, 0}));
    EXPECT_EQ(o.answers, 0) << "the job answers when it ends";
    pump();
    EXPECT_EQ(events(KELDCOM_EVENT_MATERIAL), 0);
    EXPECT_EQ(o.answers, 1);
    EXPECT_EQ(o.code, KELDCOM_CJOB_ANSWER_CODE);

    // Without the top bit the request is answered at once; a missing
    // record ends the job with a line and writes nothing.
    ComOutcome &now = send(KELDCOM_IMC_MATERIAL_JOB, COM_BE32S({99, 0, 0, 0}));
    EXPECT_EQ(now.answers, 1);
    // Code 0 reaches the requester as the request's own code (the bus's rule).
    EXPECT_EQ(now.code, KELDCOM_IMC_MATERIAL_JOB) << "answered at once with code 0";
    pump();
    EXPECT_EQ(logged("[CJOB] Material record not found|99"), 1);
    EXPECT_EQ(KELDCOM_CJOB_COUNT(), 0u);
}

// With a wait time of 10 s in the settings a job, and every job behind
// it, waits 10 s before its first step.
TEST_F(MaterialJobs, WaitTimeHoldsTheQueue)
{
    CORE_PUT_BE32(reinterpret_cast<uint8_t *>(&gKELDCOM_ENG->setup.materialWait), 10);
    file("a.wav");
    material(41, "a.wav", 0);
    material(42, "a.wav", 0);
    ASSERT_EQ(KELDCOM_MATERIAL_UPDATE_LOCAL_FILE(41, nullptr, 0, 0, 0, nullptr), 1);
    advance(5);
    ASSERT_EQ(KELDCOM_MATERIAL_UPDATE_LOCAL_FILE(42, nullptr, 0, 0, 0, nullptr), 1);
    pump();
    advance(4);
    pump();
    EXPECT_EQ(KELDCOM_CJOB_COUNT(), 2u);
    EXPECT_FALSE(NTM_GET<uint32_t>(record(41).data() + field(kCjMEDI, fCjStatus)->offset));
    advance(1);
    pump();
    EXPECT_EQ(KELDCOM_CJOB_COUNT(), 1u) << "the second still waits its own 10 s";
    advance(5);
    pump();
    EXPECT_EQ(KELDCOM_CJOB_COUNT(), 0u);
    EXPECT_EQ(status(42), KELDCOM_MSTA_READY);
}

constexpr uint32_t fCjTrack = CP_FOURCC("TRCK"), fCjSeen = CP_FOURCC("SEEN"), fCjTo = CP_FOURCC("TO  ");

// Property writes the jobs make: thing, type, property, value.
struct CjProp {
    uint32_t thing, type, property;
    Bytes value;
};
std::vector<CjProp> gCjProps;
int32_t CJ_PROP_SET(uint32_t thing, uint32_t type, const void *value, uint32_t size, uint32_t property, uint32_t)
{
    const auto *p = static_cast<const uint8_t *>(value);
    gCjProps.push_back({thing, type, property, Bytes(p, p + size)});
    return 1;
}

// Jobs that relate materials to clips, with the resource base's component
// mapping and media files made by ffmpeg.
struct MaterialClips : MaterialJobs {
    KELD_APPL_CONTENT_HANDLERS savedContent{};
    void beforeStart() override { KELDREM_INIT(&modules); }
    void SetUp() override
    {
        MaterialJobs::SetUp();
        if (HasFatalFailure()) return;
        savedContent = gKELD_APPL_CONTENT;
        gKELD_APPL_CONTENT.comPropSet = CJ_PROP_SET;
        gCjProps.clear();
    }
    void TearDown() override
    {
        gKELD_APPL_CONTENT = savedContent;
        KELDCOM_CJOB_KILL();
        KELDREM_KILL();
        MaterialJobs::TearDown();
    }
    // A tone of `seconds` as WAVE.
    std::string wave(const std::string &name, int seconds)
    {
        const std::string path = folder + "/" + name;
        EXPECT_EQ(MEDIA_FFMPEG({"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=8000", "-t",
                                std::to_string(seconds), "-c:a", "pcm_s16le", path}),
                  0);
        return path;
    }
    // A 2-second DV movie with the given sound inputs and extra arguments.
    void movie(const std::string &name, int soundTracks, int channels, std::vector<std::string> extra = {})
    {
        std::vector<std::string> a = {"-f", "lavfi", "-i", "testsrc=size=720x576:rate=25"};
        for (int i = 0; i < soundTracks; i++)
            a.insert(a.end(), {"-f", "lavfi", "-i", "sine=frequency=" + std::to_string(440 + 100 * i)});
        a.insert(a.end(), {"-t", "2", "-map", "0"});
        for (int i = 0; i < soundTracks; i++) a.insert(a.end(), {"-map", std::to_string(i + 1)});
        a.insert(a.end(), {"-c:v", "dvvideo", "-pix_fmt", "yuv420p", "-c:a", "pcm_s16be", "-ac",
                           std::to_string(channels)});
        a.insert(a.end(), extra.begin(), extra.end());
        a.push_back(folder + "/" + name);
        ASSERT_EQ(MEDIA_FFMPEG(a), 0);
    }
    // The clip's rows as "COMP/track/material", in id order.
    static std::vector<std::string> rowsOf(uint32_t clip)
    {
        std::vector<std::string> out;
        for (const auto &[id, r] : records(kCOME)) {
            if (word(kCOME, r, kCLIP) != clip) continue;
            const uint32_t c = word(kCOME, r, kComponent);
            out.push_back(std::string{char(c >> 24), char(c >> 16), char(c >> 8), char(c)} + "/" +
                          std::to_string(word(kCOME, r, fCjTrack)) + "/" +
                          std::to_string(word(kCOME, r, fCjMaster)));
        }
        return out;
    }
    // The clips whose base material is the material.
    static std::vector<uint32_t> clipsOfMaterial(uint32_t material)
    {
        std::vector<uint32_t> out;
        for (const auto &[id, r] : records(kCLIP))
            if (word(kCLIP, r, fCjMaster) == material) out.push_back(id);
        return out;
    }
    static uint16_t seen(const Bytes &r) { return NTM_GET<uint16_t>(r.data() + field(kCLIP, fCjSeen)->offset); }
};

std::string cjTrack(uint32_t code) { return std::to_string(code); }

// A WAVE file becomes a material of 150 frames and a new clip that follows
// it; its component comes from the mapping. A second run finds the clip
// and makes no second set of rows.
TEST_F(MaterialClips, NewClipFromMaterialThenFound)
{
    if (!MEDIA_TOOL_PRESENT("ffmpeg", "-version")) GTEST_SKIP() << "ffmpeg missing";
    wave("tone.wav", 6);
    material(51, "tone.wav", 0);
    ASSERT_EQ(KELDCOM_MATERIAL_UPDATE_LOCAL_FILE(51, nullptr, 0, KELDCOM_CJOB_O_CLIP, 0, nullptr), 1);
    pump();
    ASSERT_EQ(KELDCOM_CJOB_COUNT(), 0u);
    const Bytes m = record(51);
    EXPECT_EQ(word(kCjMEDI, m, fCjFlavour), CP_FOURCC("WAVE"));
    EXPECT_EQ(frames(kCjMEDI, m, kDuration), 150u);
    EXPECT_GT(word(kCjMEDI, m, CP_FOURCC("BAWI")), 0u);
    const std::vector<uint32_t> clips = clipsOfMaterial(51);
    ASSERT_EQ(clips.size(), 1u);
    const Bytes c = records(kCLIP).at(clips[0]);
    EXPECT_EQ(text(kCLIP, c, kName), "tone");
    EXPECT_EQ(word(kCLIP, c, kFlag), KELDCOM_CLIP_F_FOLLOWS_MATERIAL);
    EXPECT_EQ(frames(kCLIP, c, kDuration), 150u);
    EXPECT_EQ(frames(kCLIP, c, kOffset), 150u);
    EXPECT_EQ(word(kCLIP, c, kFrom), 0u);
    EXPECT_EQ(word(kCLIP, c, fCjTo), 0u);
    EXPECT_EQ(seen(c), KELDCOM_CLIP_ANALYSE);
    // The mapping's row for the WAVE, the movie's track for its wrapper.
    uint32_t wrapper = 0;
    for (const auto &[id, r] : records(kCjMEDI))
        if (id != 51 && word(kCjMEDI, r, fCjMaster) == 51) wrapper = id;
    const std::vector<std::string> one = {"MIXL/" + cjTrack(CP_FOURCC("AUS1")) + "/51",
                                          "MIXL/" + cjTrack(KELDCOM_TRACK_SOUND1) + "/" + std::to_string(wrapper)};
    EXPECT_EQ(rowsOf(clips[0]), one);
    EXPECT_EQ(logged("[CJOB] Creating New Clip From Material|tone"), 1);

    ASSERT_EQ(KELDCOM_MATERIAL_UPDATE_LOCAL_FILE(51, nullptr, 0, KELDCOM_CJOB_O_CLIP, 0, nullptr), 1);
    pump();
    EXPECT_EQ(logged("[CJOB] Found Clip for Material|tone"), 1);
    EXPECT_EQ(clipsOfMaterial(51).size(), 1u);
    EXPECT_EQ(rowsOf(clips[0]), one) << "step 3 twice makes one set";
}

// The clips a material's job touches: a proxy makes none; three clips of
// one material are all brought in line, only the first analysed; a clip
// that does not follow its material keeps its length and trim in.
TEST_F(MaterialClips, ClipsOfAMaterial)
{
    if (!MEDIA_TOOL_PRESENT("ffmpeg", "-version")) GTEST_SKIP() << "ffmpeg missing";
    wave("tone.wav", 6);
    material(60, "tone.wav", 0);
    material(61, "tone.wav", 0, {W(fCjMaster, 60)});
    ASSERT_EQ(KELDCOM_MATERIAL_UPDATE_LOCAL_FILE(61, nullptr, 0, KELDCOM_CJOB_O_CLIP, 0, nullptr), 1);
    pump();
    EXPECT_TRUE(clipsOfMaterial(61).empty()) << "a proxy never makes a clip";
    EXPECT_TRUE(records(kCLIP).empty());

    material(62, "tone.wav", 0);
    put(kCLIP, 701, {W(fCjMaster, 62), W(kFlag, KELDCOM_CLIP_F_FOLLOWS_MATERIAL), F(kDuration, 20)});
    put(kCLIP, 702, {W(fCjMaster, 62), F(kDuration, 80), W(kFrom, 10), W(kFlag, 0x2)});
    put(kCLIP, 703, {W(fCjMaster, 62), W(kFlag, KELDCOM_CLIP_F_FOLLOWS_MATERIAL)});
    ASSERT_EQ(KELDCOM_MATERIAL_UPDATE_LOCAL_FILE(62, nullptr, 0, KELDCOM_CJOB_O_CLIP, 0, nullptr), 1);
    pump();
    const auto clips = records(kCLIP);
    EXPECT_EQ(seen(clips.at(701)), KELDCOM_CLIP_ANALYSE);
    EXPECT_EQ(seen(clips.at(702)), 0u);
    EXPECT_EQ(seen(clips.at(703)), 0u);
    for (uint32_t id : {701u, 703u}) {
        EXPECT_EQ(frames(kCLIP, clips.at(id), kDuration), 150u) << id;
        EXPECT_EQ(frames(kCLIP, clips.at(id), kOffset), 150u) << id;
    }
    const Bytes &trimmed = clips.at(702);
    EXPECT_EQ(frames(kCLIP, trimmed, kDuration), 80u);
    EXPECT_EQ(word(kCLIP, trimmed, kFrom), 10u);
    EXPECT_EQ(word(kCLIP, trimmed, fCjTo), 60u);
    EXPECT_EQ(word(kCLIP, trimmed, kFlag), 0u) << "flag 2 cleared";
    EXPECT_FALSE(rowsOf(701).empty()) << "the first clip gets the components";
    EXPECT_TRUE(rowsOf(702).empty());
    EXPECT_EQ(events(KELDCOM_EVENT_CLIP_MATERIALS), 1);
}

// Components from a movie's tracks.
TEST_F(MaterialClips, ComponentsFromMovieTracks)
{
    if (!MEDIA_TOOL_PRESENT("ffmpeg", "-version")) GTEST_SKIP() << "ffmpeg missing";
    const std::string v = cjTrack(KELDCOM_TRACK_VIDEO1), a1 = cjTrack(KELDCOM_TRACK_SOUND1),
                      a2 = cjTrack(KELDCOM_TRACK_SOUND2), tc = cjTrack(KELDCOM_TRACK_TIMECODE);
    struct Case {
        const char *what, *file;
        int tracks, channels;
        std::vector<std::string> extra;
        std::vector<Value> rows;   // the clip's rows before
        std::vector<std::string> want;
    };
    const Case cases[] = {
        {"video with stereo", "stereo.mov", 1, 2, {}, {}, {"VISO/" + v + "/M", "MIXL/" + a1 + "/M"}},
        {"two mono tracks", "mono.mov", 2, 1, {}, {}, {"VISO/" + v + "/M", "AMO1/" + a1 + "/M", "AMO2/" + a2 + "/M"}},
        {"a time-code track", "tc.mov", 1, 2, {"-timecode", "10:00:00:00"}, {},
         {"VISO/" + v + "/M", "MIXL/" + a1 + "/M", "TIME/" + tc + "/M"}},
    };
    uint32_t id = 80;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NO_FATAL_FAILURE(movie(c.file, c.tracks, c.channels, c.extra));
        const uint32_t mat = ++id, clip = 800 + id;
        material(mat, c.file, 0);
        put(kCLIP, clip, {W(kFlag, KELDCOM_CLIP_F_FOLLOWS_MATERIAL)});
        gCjProps.clear();
        ASSERT_EQ(KELDCOM_MATERIAL_UPDATE_LOCAL_FILE(mat, nullptr, 0, KELDCOM_CJOB_O_CLIP | KELDCOM_CJOB_O_FORCE,
                                                     clip, nullptr),
                  1);
        pump();
        EXPECT_EQ(word(kCjMEDI, record(mat), fCjFlavour), CP_FOURCC("MooV"));
        EXPECT_EQ(frames(kCjMEDI, record(mat), kDuration), 50u);
        std::vector<std::string> want;
        for (std::string w : c.want) want.push_back(w.replace(w.size() - 1, 1, std::to_string(mat)));
        std::vector<std::string> got = rowsOf(clip);
        std::sort(got.begin(), got.end());
        std::sort(want.begin(), want.end());
        EXPECT_EQ(got, want);
        if (c.extra.empty()) continue;
        ASSERT_EQ(gCjProps.size(), 1u);
        const CjProp &p = gCjProps[0];
        EXPECT_EQ(p.thing, clip);
        EXPECT_EQ(p.property, CP_FOURCC("MORI"));
        ASSERT_EQ(p.value.size(), KELDCOM_MORI_SIZE);
        EXPECT_EQ(std::string(p.value.begin() + 1, p.value.begin() + 5), "KELD");
        EXPECT_EQ(p.value[KELDCOM_MORI_TC_AT], 10) << "hours of the preset time code";
    }
}

// A clip with an audio component of another material and a placeholder
// row receives a movie with one sound track: the sound takes 'AS12', the
// placeholder goes.
TEST_F(MaterialClips, ComponentMatchingAndPlaceholders)
{
    if (!MEDIA_TOOL_PRESENT("ffmpeg", "-version")) GTEST_SKIP() << "ffmpeg missing";
    ASSERT_NO_FATAL_FAILURE(movie("one.mov", 1, 2));
    material(90, "one.mov", 0, {W(fCjFlavour, CP_FOURCC("MooV"))});
    put(kCLIP, 900, {W(kFlag, KELDCOM_CLIP_F_FOLLOWS_MATERIAL)});
    put(kCOME, 901, {W(kCLIP, 900), W(fCjMaster, 99), W(kComponent, CP_FOURCC("AS12")), W(fCjTrack, 0x20001)});
    put(kCOME, 902, {W(kCLIP, 900), W(kComponent, CP_FOURCC("VISO"))});
    ASSERT_EQ(KELDCOM_MATERIAL_CREATE_DEFAULT_CLIP_COMPONENTS(900, 90), 1);
    pump();
    EXPECT_EQ(KELDCOM_CJOB_COUNT(), 0u);
    std::vector<std::string> got = rowsOf(900);
    std::sort(got.begin(), got.end());
    const std::vector<std::string> want = {"AS12/" + cjTrack(0x20001) + "/90", "AS12/" + cjTrack(0x20001) + "/99",
                                           "VISO/" + cjTrack(0x10001) + "/90"};
    EXPECT_EQ(got, want);
}

// A WAVE material gets one wrapper movie in the work container of its
// container, which plays the WAVE through its data reference; a second
// run makes none, and a deleted work folder returns under the same record.
TEST_F(MaterialClips, WrapperInTheWorkContainer)
{
    if (!MEDIA_TOOL_PRESENT("ffmpeg", "-version")) GTEST_SKIP() << "ffmpeg missing";
    wave("tone.wav", 6);
    material(70, "tone.wav", 0);
    ASSERT_EQ(KELDCOM_MATERIAL_UPDATE_LOCAL_FILE(70, nullptr, 0, 0, 0, nullptr), 1);
    pump();
    auto workContainers = [] {
        std::vector<uint32_t> out;
        for (const auto &[id, r] : records(kCjMCON))
            if (word(kCjMCON, r, kFlag) == KELDCOM_MCON_F_WORK) out.push_back(id);
        return out;
    };
    auto wrappers = [] {
        std::vector<uint32_t> out;
        for (const auto &[id, r] : records(kCjMEDI))
            if (id != 70 && word(kCjMEDI, r, fCjMaster) == 70) out.push_back(id);
        return out;
    };
    const std::vector<uint32_t> work = workContainers();
    ASSERT_EQ(work.size(), 1u);
    const Bytes w = records(kCjMCON).at(work[0]);
    EXPECT_EQ(word(kCjMCON, w, fCjContainer), kCjFolder);
    EXPECT_EQ(text(kCjMCON, w, kName), ".work");
    const std::vector<uint32_t> made = wrappers();
    ASSERT_EQ(made.size(), 1u);
    const Bytes m = record(made[0]);
    EXPECT_EQ(word(kCjMEDI, m, fCjFlavour), CP_FOURCC("MooW"));
    EXPECT_EQ(word(kCjMEDI, m, kFlag), KELDCOM_MEDI_F_WRAPPER);
    EXPECT_EQ(word(kCjMEDI, m, fCjContainer), work[0]);
    EXPECT_EQ(text(kCjMEDI, m, kName), "tone.qtw");
    EXPECT_EQ(text(kCjMEDI, m, fCjFile), "tone.mov");
    EXPECT_EQ(status(made[0]), KELDCOM_MSTA_READY);
    const std::string movie = folder + "/" + KELDCOM_WORK_FOLDER + "/tone.mov";
    auto probe = MEDIA_PROBE(movie, {"-enable_drefs", "1"});
    EXPECT_EQ(probe["0.codec_type"], "audio");
    EXPECT_NEAR(std::stod(probe["0.duration"].empty() ? "0" : probe["0.duration"]), 6.0, 0.1);

    ASSERT_EQ(KELDCOM_MATERIAL_UPDATE_LOCAL_FILE(70, nullptr, 0, 0, 0, nullptr), 1);
    pump();
    EXPECT_EQ(wrappers(), made) << "a second run makes no second wrapper";

    std::remove(movie.c_str());
    ASSERT_EQ(rmdir((folder + "/" + KELDCOM_WORK_FOLDER).c_str()), 0);
    ASSERT_EQ(KELDCOM_MATERIAL_UPDATE_LOCAL_FILE(70, nullptr, 0, 0, 0, nullptr), 1);
    pump();
    EXPECT_EQ(workContainers(), work) << "the same record";
    EXPECT_EQ(logged("[CJOB] -KELD-WORK- folder missing. Recreating:"), 1);
    struct stat st{};
    EXPECT_EQ(stat((folder + "/" + KELDCOM_WORK_FOLDER).c_str(), &st), 0);
}

// A reference movie whose sound lies in "Sound/take.wav" is 'MooW', gets
// no wrapper, and its sound track becomes a material of its own named
// relative to the container, with the movie's component row copied.
TEST_F(MaterialClips, ReferenceMovieAndItsTrackMaterial)
{
    if (!MEDIA_TOOL_PRESENT("ffmpeg", "-version")) GTEST_SKIP() << "ffmpeg missing";
    ASSERT_EQ(mkdir((folder + "/Sound").c_str(), 0777), 0);
    wave("Sound/take.wav", 2);
    CP_FSSPEC media{}, movie{};
    ASSERT_EQ(FT_PATH_TO_SPEC((folder + "/Sound/take.wav").c_str(), &media, 1), 0);
    ASSERT_EQ(FT_PATH_TO_SPEC((folder + "/ref.mov").c_str(), &movie, 0), 0);
    ASSERT_EQ(KELDCOM_MAKE_WRAPPER_MOVIE(&media, &movie), 1);
    gKELDCOM_ENG->setup.trackMaterials = 1;
    material(75, "ref.mov", 0);
    ASSERT_EQ(KELDCOM_MATERIAL_UPDATE_LOCAL_FILE(75, nullptr, 0, KELDCOM_CJOB_O_CLIP, 0, nullptr), 1);
    pump(40);
    EXPECT_EQ(KELDCOM_CJOB_COUNT(), 0u);
    EXPECT_EQ(word(kCjMEDI, record(75), fCjFlavour), CP_FOURCC("MooW"));
    uint32_t track = 0;
    for (const auto &[id, r] : records(kCjMEDI))
        if (id != 75 && word(kCjMEDI, r, fCjMaster) == 75) track = id;
    ASSERT_NE(track, 0u) << "the track material";
    const Bytes t = record(track);
    EXPECT_EQ(word(kCjMEDI, t, kFlag), KELDCOM_MEDI_F_TRACK);
    EXPECT_EQ(text(kCjMEDI, t, fCjFile), "Sound:take.wav");
    EXPECT_EQ(text(kCjMEDI, t, kName), "take.wav");
    EXPECT_EQ(word(kCjMEDI, t, fCjContainer), kCjFolder);
    EXPECT_EQ(records(kCjMCON).size(), 1u) << "no work container: a reference movie needs no wrapper";
    const std::vector<uint32_t> clips = clipsOfMaterial(75);
    ASSERT_EQ(clips.size(), 1u);
    const std::vector<std::string> rows = rowsOf(clips[0]);
    EXPECT_NE(std::find(rows.begin(), rows.end(), "MIXL/" + cjTrack(KELDCOM_TRACK_SOUND1) + "/" + std::to_string(track)),
              rows.end());
}

// A movie of its own media is 'MooV' and one that only names media in
// another file 'MooW', whether the movie is described in full (the
// setting's default) or only analysed by the movie layer; a movie file
// that cannot be described is 'MooY', but analysed it stays 'MooV'. Its
// length comes from the description, or with the setting off from the
// movie layer.
TEST_F(MaterialClips, MovieFlavoursDescribedOrAnalysed)
{
    if (!MEDIA_TOOL_PRESENT("ffmpeg", "-version")) GTEST_SKIP() << "ffmpeg missing";
    struct MovieLayer {   // started for this test and gone after it, whatever happens
        uint16_t types = gNUMFT;
        MovieLayer() { QT_INIT(); }
        ~MovieLayer()
        {
            if (gQT.installed || gQT.movieMutex) _QT_KILL(0);
            gQT = QT_STATE{};
            gNUMFT = types;
        }
    } layer;
    movie("own.mov", 1, 1);
    wave("take.wav", 1);
    CP_FSSPEC media{}, own{}, ref{}, bad{};
    ASSERT_EQ(FT_PATH_TO_SPEC((folder + "/take.wav").c_str(), &media, 1), 0);
    ASSERT_EQ(FT_PATH_TO_SPEC((folder + "/own.mov").c_str(), &own, 1), 0);
    ASSERT_EQ(FT_PATH_TO_SPEC((folder + "/ref.mov").c_str(), &ref, 0), 0);
    ASSERT_EQ(KELDCOM_MAKE_WRAPPER_MOVIE(&media, &ref), 1);
    file("bad.mov", std::string(64, 'x'));
    ASSERT_EQ(FT_PATH_TO_SPEC((folder + "/bad.mov").c_str(), &bad, 1), 0);
    for (const uint8_t full : {1, 0}) {
        SCOPED_TRACE(full ? "described" : "analysed");
        gKELDCOM_ENG->setup.fullDescription = full;
        EXPECT_EQ(_KELDCOM_FILE_EXT2FLAVOR(0, &own), CP_FOURCC("MooV"));
        EXPECT_EQ(_KELDCOM_FILE_EXT2FLAVOR(0, &ref), CP_FOURCC("MooW"));
        EXPECT_EQ(_KELDCOM_FILE_EXT2FLAVOR(0, &bad), full ? CP_FOURCC("MooY") : CP_FOURCC("MooV"));
        // Its file properties: described, a movie that cannot be still counts
        // as read; opened by the movie layer, one that does not open does not.
        KELDCOM_CJOB_FILEPROPS props{};
        EXPECT_EQ(_KELDCOM_GET_FILE_PROPERTIES(&own, CP_FOURCC("MooV"), &props), 1);
        EXPECT_NE(SMPTE_TO_WORD(&props.selection.out), 0u) << "the movie's length is its out point";
        EXPECT_EQ(_KELDCOM_GET_FILE_PROPERTIES(&bad, CP_FOURCC("MooV"), &props), full ? 1 : 0);
    }
}

TEST(MaterialTrackNames, RelativeToTheMoviesFolder)
{
    struct Case {
        const char *track;
        uint32_t containerFlags;
        const char *want;
    } cases[] = {
        {"/m/take.aif", 0, "take.aif"},
        {"/m/Sound/take.aif", 0, "Sound:take.aif"},
        {"/m/a/b/c/d/e/take.aif", 0, "a:b:c:d:e:take.aif"},   // a path of 10 characters
        {"/m/ab/cd/ef/gh/take.aif", 0, ""},
        {"/x/media.dir/take.aif", 0x40, "media.dir:take.aif"},
        {"/x/media.dir/take.aif", 0, ""},
        {"/elsewhere/take.aif", 0x40, ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(KELDCOM_TRACK_FILE_NAME("/m/movie.mov", c.track, c.containerFlags), c.want) << c.track;
}

// Flavours: a damaged movie is 'MooY'; content nobody recognises is looked
// up by its extension in any case; on a container with flags 0x40 and 0x80
// a movie is one frame shorter than its file says.
TEST_F(MaterialClips, FlavoursAndTheShorterMovie)
{
    if (!MEDIA_TOOL_PRESENT("ffmpeg", "-version")) GTEST_SKIP() << "ffmpeg missing";
    NTM_CURS *map = NTM_CURS_NEW(KELDREM_BASE_ID, CP_FOURCC("TMAP"), NTM_CURS_F_RAW | NTM_CURS_F_NO_ECHO, nullptr,
                                 nullptr, 0);
    ASSERT_NE(map, nullptr);
    ASSERT_TRUE(NTM_CURS_SELECTION_CREATE(map, 1, 1));
    const uint8_t ext[] = "\x03xyz";
    NTM_CURS_FIELD_SET_EXTENDED(map, 1, kName, 0, ext, 4, 0);
    NTM_CURS_FIELD_SET_BY_VAL(map, 1, fCjFlavour, 0, CP_FOURCC("PTXT"));
    ASSERT_EQ(NTM_CURS_SELECTION_INSERT(map, 1), 1);
    NTM_CURS_DISPOSE(&map);
    file("bad.mov", std::string(64, 'x'));
    file("notes.XYZ", std::string(64, 'y'));
    ASSERT_NO_FATAL_FAILURE(movie("short.mov", 1, 2));
    ASSERT_NO_FATAL_FAILURE(folderContainer(11, 0x40 | 0x80));
    material(95, "bad.mov", 0);
    material(96, "notes.XYZ", 0);
    put(kCjMEDI, 97, {W(fCjContainer, 11), T(fCjFile, "short.mov")});
    for (uint32_t id : {95u, 96u, 97u}) ASSERT_EQ(KELDCOM_MATERIAL_UPDATE_LOCAL_FILE(id, nullptr, 0, 0, 0, nullptr), 1);
    pump(40);
    EXPECT_EQ(word(kCjMEDI, record(95), fCjFlavour), CP_FOURCC("MooY"));
    EXPECT_EQ(word(kCjMEDI, record(96), fCjFlavour), CP_FOURCC("PTXT"));
    EXPECT_EQ(word(kCjMEDI, record(97), fCjFlavour), CP_FOURCC("MooV"));
    EXPECT_EQ(frames(kCjMEDI, record(97), kDuration), 49u);
    EXPECT_EQ(logged("[CJOB] Material is one frame shorter"), 1);
}

}  // namespace comcjob_test
