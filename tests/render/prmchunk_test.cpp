// Proxy generations cut into chunks and joined: the chunk table, the
// growth checks of a recording on the driven clock, the external
// transcoder's watch and return folders (a test script in the role of the
// transcoder), and a generation done end to end by a render machine that
// runs ffmpeg (this program again, PrmFfmpegMachine.DISABLED_Serve).
#include "prm_engine.h"
#include "prm_machine.h"

#include <sys/stat.h>
#include <sys/time.h>

#include <array>
#include <deque>
#include <filesystem>
#include <set>

#include "app/keld_child.h"
#include "comm/childpeer.h"
#include "comm/pipe.h"
#include "db/clsclient.h"
#include "db/clsserver.h"
#include "db/ntm_engine.h"
#include "db/tabledef.h"
#include "comm/server.h"
#include "core/core.h"
#include "core/fsobj.h"
#include "core/memory.h"
#include "core/objurl.h"
#include "core/proc.h"
#include "media/media_tools.h"
#include "media/mverr.h"
#include "media/mvfile.h"
#include "media/qtmovie.h"
#include "media/mvdref.h"
#include "media/qtsave.h"
#include "media/qtutil.h"
#include "render/prmgen.h"

namespace prmchunk_test {

using namespace prm_eng;

// The first byte is the length and that many bytes follow, with no ending zero. The engine's names
// and reply texts are read through this.
std::string str(const uint8_t *p) { return std::string(reinterpret_cast<const char *>(p + 1), p[0]); }
void pset(uint8_t *p, const std::string &s)
{
    // The length goes into a single byte, so s may have at most 255 bytes, and the field behind p
    // must hold s.size() + 1. Nothing behind the text is cleared.
    p[0] = uint8_t(s.size());
    memcpy(p + 1, s.data(), s.size());
}

// One video and two audio components of one source.
void threeComponents(KELD_PRM_GENPROXY *j)
{
    // Cleared first, so a second call on the same generation gives three components again and not
    // six.
    j->components.clear();
    const struct {
        uint32_t code, track;
        bool video;
    } parts[] = {{KELDPRM_COMP_VIDEO, 0x10001, true}, {CP_FOURCC("AUD1"), 0x20001, false},
                 {CP_FOURCC("AUD2"), 0x20002, false}};
    for (const auto &p : parts) {
        KELDPRM_COMPONENT c{};
        c.code = p.code;
        c.sourceTrack = p.track;
        // The proxy's track starts out equal to the source's. Appending chunks may change it
        // later, as ChunksBackOutOfOrderKeepTheirTracksApart shows.
        c.proxyTrack = p.track;
        c.video = p.video;
        c.audio = !p.video;
        pset(c.fileName, "source.mov");
        j->components.push_back(c);
    }
}

// The texts of the progress replies (12) a requester heard.
std::string said(const Answer &a)
{
    std::string out;
    // codes and data run in parallel, one entry per reply. The size is compared before the text is
    // read, because the length-prefixed text starts at byte 8 and a shorter reply would be read
    // past its end.
    for (size_t i = 0; i < a.codes.size(); i++)
        if (a.codes[i] == KELDPRM_MSG_PROGRESS && a.data[i].size() == KELD_PRM_PROGRESS_SIZE)
            out += str(&a.data[i][8]) + "\n";
    return out;
}

/* ---- the chunk table ---- */

struct CutCase {
    const char *what;
    uint32_t flags;
    // Copied to the generation's own 'whole' field, which is separate from the flags: one chunk of
    // component 0 for the full length, with no audio chunks of their own.
    uint8_t whole;
    // Size of the complete table; 'some' lists a few of its rows.
    uint32_t count;
    // (number, component, first frame, length) of some chunks
    std::vector<std::array<uint32_t, 4>> some;
};

TEST(PrmChunks, TheTableByFlags)
{
    // Lengths below are counted in frames at 25 per second, so a 30-second chunk is 750 frames.
    SMPTE_SET_FORMAT(SMPTE_F_25);
    // 95 s are 2375 frames: three chunks of 750 and a last one of 125, so 4 slices times 3
    // components make 12. Numbers run through the components of one slice before the next slice,
    // so chunk 4 is component 0 at frame 750 and chunk 10 is component 0 at frame 2250. A
    // component kept whole gets its number after the sliced ones: with 0x20 the audio slices take
    // 1 to 8 and the video is 9.
    const CutCase cases[] = {
        {"per track", 0, 0, 12, {{1, 0, 0, 750}, {2, 1, 0, 750}, {4, 0, 750, 750}, {10, 0, 2250, 125}, {12, 2, 2250, 125}}},
        {"video whole (0x20)", 0x20, 0, 9, {{1, 1, 0, 750}, {2, 2, 0, 750}, {8, 2, 2250, 125}, {9, 0, 0, 2375}}},
        {"audio whole (0x40)", 0x40, 0, 6, {{1, 0, 0, 750}, {4, 0, 2250, 125}, {5, 1, 0, 2375}, {6, 2, 0, 2375}}},
        {"both whole", 0x60, 0, 3, {{1, 0, 0, 2375}, {3, 2, 0, 2375}}},
        {"whole mode", 0, 1, 1, {{1, 0, 0, 2375}}},
    };
    for (const CutCase &c : cases) {
        // The parentheses of make_unique value-initialise the generation, so whatever a case
        // leaves unset, 'growing' among it, starts from its default and not from the case before.
        auto j = std::make_unique<KELD_PRM_GENPROXY>();
        j->setup.chunkSeconds = 30;
        j->setup.flags = c.flags;
        j->whole = c.whole;
        CPD_MAKE_FROM_FRAMES(&j->duration, 95 * 25);
        pset(j->proxyName, "clip-p.mov");
        threeComponents(j.get());
        _KELDPRM_GENPROXY_CUT(j.get());
        ASSERT_EQ(j->chunks.size(), c.count) << c.what;
        // Numbers start at 1 and have no gaps, so chunk n sits at index n - 1. The lookup below
        // and the other tests rely on that.
        for (size_t i = 0; i < j->chunks.size(); i++) EXPECT_EQ(j->chunks[i].number, i + 1) << c.what;
        for (const auto &s : c.some) {
            const KELDPRM_CHUNK &k = j->chunks[s[0] - 1];
            EXPECT_EQ(k.component, s[1]) << c.what << " chunk " << s[0];
            EXPECT_EQ(k.firstFrame, s[2]) << c.what << " chunk " << s[0];
            EXPECT_EQ(k.length, s[3]) << c.what << " chunk " << s[0];
            // The number goes between the proxy's name and its extension: chunk 4 of clip-p.mov is
            // clip-p.4.mov.
            EXPECT_EQ(str(k.file.name), "clip-p." + std::to_string(s[0]) + ".mov") << c.what;
            // The source is not growing here, so a chunk can go out as soon as it is cut.
            EXPECT_TRUE(k.ready && !k.done) << c.what;
        }
    }
    // Flag 0x4: the audio chunks are done at once, without a file.
    auto j = std::make_unique<KELD_PRM_GENPROXY>();
    j->setup.chunkSeconds = 30;
    j->setup.flags = KELD_PRM_F_AUDIO_FROM_SOURCE;
    CPD_MAKE_FROM_FRAMES(&j->duration, 95 * 25);
    pset(j->proxyName, "clip-p.mov");
    threeComponents(j.get());
    _KELDPRM_GENPROXY_CUT(j.get());
    // Audio taken from the source still has its rows in the table, so the count and the numbering
    // are the same as without the flag.
    ASSERT_EQ(j->chunks.size(), 12u);
    for (const KELDPRM_CHUNK &k : j->chunks) {
        EXPECT_EQ(k.done != 0, k.component != 0);
        EXPECT_EQ(k.file.name[0] == 0, k.component != 0);
    }
    // No duration: no chunks.
    CPD_MAKE_FROM_FRAMES(&j->duration, 0);
    // This cut runs on the generation that still holds twelve chunks, so it also shows that a new
    // cut replaces the old table and does not add to it.
    _KELDPRM_GENPROXY_CUT(j.get());
    EXPECT_TRUE(j->chunks.empty());
}

TEST(PrmChunks, AFileNameMustBeOneComponent)
{
    uint8_t n[64];
    // A colon is refused like a slash, and so are the empty name and the two dot names, which
    // would mean the folder itself or its parent.
    for (const auto &[name, ok] : std::vector<std::pair<std::string, bool>>{
             {"a.mov", true}, {"", false}, {"..", false}, {".", false}, {"x/../../etc", false}, {"a:b", false}}) {
        pset(n, name);
        EXPECT_EQ(_KELDPRM_ONE_COMPONENT(n), ok) << name;
    }
}

/* ---- the render machine that runs ffmpeg ---- */

int gFlattenFailures;   // flattens still to fail

// Returns an empty string when either step fails. runFfmpeg takes that as a failed job.
std::string pathOf(const char *url)
{
    CP_FSSPEC s{};
    std::string path;
    if (!CP_FS_OBJ_OBJURL_TO_FSPEC(url, &s, 0, 1) || FT_SPEC_TO_PATH(&s, path) != 0) return {};
    return path;
}

// The files each track of a reference movie takes its samples from, in
// order, one list per track; empty when the movie does not open.
std::vector<std::vector<std::string>> trackFiles(const std::string &movie)
{
    std::vector<std::vector<std::string>> out;
    // The serving test is a plain TEST and does not go through the fixture's SetUp, so the movie
    // code is started here if it is not up yet.
    if (!gQT.installed) QT_INIT();
    MV_MOVIE m = nullptr;
    const int32_t err = MV_NEW_MOVIE_FROM_FILE(movie, 0, &m);
    // An unresolved reference does not stop the work as long as a movie came back: the references
    // are resolved one by one below, and those that fail are left out.
    if ((err != 0 && err != MV_ERR_UNRESOLVED_REF) || !m) return out;
    // Movie tracks are counted from 1.
    for (int32_t t = 1; t <= MV_GET_MOVIE_TRACK_COUNT(m); t++) {
        MV_MEDIA md = MV_GET_TRACK_MEDIA(MV_GET_MOVIE_INDTRACK(m, t));
        std::vector<std::string> files;
        for (size_t i = 0; md && i < md->dataRefs.size(); i++) {
            // A copy, so the path that resolving fills in does not go into the movie's own entry.
            MV_DATA_REF r = md->dataRefs[i];
            if ((r.flags & MV_DATA_REF_SELF) || MV_DATA_REF_RESOLVE(&r, movie) != 0) continue;
            if (!r.path.empty() && r.path != movie) files.push_back(r.path);
        }
        // A track without outside files adds no list. The index in the result is therefore a
        // running number and not the track's number in the movie; flattenArgs uses it as ffmpeg's
        // input number.
        if (!files.empty()) out.push_back(files);
    }
    MV_DISPOSE_MOVIE(m);
    return out;
}

// The flatten: every track's files joined one after the other (ffmpeg's
// concat reader), all tracks into one self-contained movie.
std::vector<std::string> flattenArgs(const std::string &in, const std::string &out)
{
    const auto tracks = trackFiles(in);
    // An empty argument list tells runFfmpeg that there is nothing to join, and the job fails
    // without starting ffmpeg.
    if (tracks.empty()) return {};
    std::vector<std::string> argv;
    for (size_t t = 0; t < tracks.size(); t++) {
        // Named after the output, as in clip.f.mov.0.txt, so that runFfmpeg can work out the names
        // again and remove the lists after the run.
        const std::string list = out + "." + std::to_string(t) + ".txt";
        std::string text;
        for (const std::string &f : tracks[t]) text += "file '" + f + "'\n";
        TEST_WRITE_FILE(list, std::vector<uint8_t>(text.begin(), text.end()));
        // The concat reader refuses absolute paths unless '-safe 0' stands before its input.
        argv.insert(argv.end(), {"-f", "concat", "-safe", "0", "-i", list});
    }
    // Each list is one ffmpeg input, and its first stream becomes one output track. Three tracks
    // give '-map 0:0 -map 1:0 -map 2:0', which keeps the order of the reference movie. The maps
    // need a loop of their own because the inputs must all be named before the output's options.
    for (size_t t = 0; t < tracks.size(); t++) argv.insert(argv.end(), {"-map", std::to_string(t) + ":0"});
    // The samples are copied and not encoded again. The format is named outright, so it does not
    // hang on the output's extension.
    argv.insert(argv.end(), {"-c", "copy", "-f", "mov", out});
    return argv;
}

// Does one job and tells whether it worked. Flatten and export are known here; any other type
// fails. The caller must already have put the job into this machine's byte order.
bool runFfmpeg(const KELD_RFU_JOB &j)
{
    const std::string in = pathOf(j.input), out = pathOf(j.output);
    if (in.empty() || out.empty()) return false;
    // '-nostdin' keeps ffmpeg away from this process's input, and '-y' lets a job that is sent
    // again write over an output left by an earlier try.
    std::vector<std::string> argv = {"ffmpeg", "-nostdin", "-v", "error", "-y"};
    if (j.type == KELD_RFU_T_FLATTEN) {
        // A planned failure comes before any list or output is written. With a count of 1 the
        // first flatten fails and the next one runs; exports do not use up the count.
        if (gFlattenFailures > 0) {
            gFlattenFailures--;
            return false;
        }
        const std::vector<std::string> more = flattenArgs(in, out);
        if (more.empty()) return false;
        argv.insert(argv.end(), more.begin(), more.end());
    } else if (j.type == KELD_RFU_T_EXPORT) {
        const uint32_t track = j.u.exp.track;
        // The job counts in frames, ffmpeg in seconds, and the sources made here run at 25 frames
        // per second. First frame 25 with 25 frames becomes '-ss 1.000000 -t 1.000000'.
        const double first = j.u.exp.firstFrame / 25.0, length = j.u.exp.frameCount / 25.0;
        // Both options stand before '-i', so they limit what is read from the source and not what
        // is written.
        argv.insert(argv.end(), {"-ss", std::to_string(first), "-t", std::to_string(length), "-i", in});
        // Track numbers from 0x20001 up are audio and ffmpeg counts audio streams from 0, so
        // 0x20002 becomes 0:a:1. A lower number takes the first video stream.
        if (track >= 0x20001) argv.insert(argv.end(), {"-map", "0:a:" + std::to_string(track - 0x20001), "-c:a", "pcm_s16be"});
        else argv.insert(argv.end(), {"-map", "0:v:0", "-c:v", "mjpeg"});
        argv.insert(argv.end(), {"-f", "mov", out});
    } else {
        return false;
    }
    const bool ok = _CP_PROC_RUN(argv, 60000, nullptr, nullptr, 0) == 0;
    if (j.type == KELD_RFU_T_FLATTEN)
        for (size_t t = 0; t < 8; t++) unlink((out + "." + std::to_string(t) + ".txt").c_str());
    return ok;
}

// Answers one job with KELDPRM_RFU_STARTED before the run and with either COMPLETED or FAILED
// after it. The run happens inside the handler, so the next message waits until ffmpeg has ended.
void ffData(uintptr_t, uint32_t type, void *data, uint32_t size, CLS_PIPE *pipe)
{
    if (type == KELDPRM_RFU_RUN && data && size == KELD_RFU_JOB_SIZE) {
        // The bytes are kept as they arrived, because the job itself is swapped below and the
        // replies must carry it back in the order of the wire.
        std::vector<uint8_t> wire(static_cast<uint8_t *>(data), static_cast<uint8_t *>(data) + size);
        KELD_RFU_JOB j;
        memcpy(&j, data, sizeof j);
        // The wire is big-endian, so a little-endian machine swaps its copy before it reads any
        // field.
        if constexpr (std::endian::native == std::endian::little) KELD_RFU_SWIXEL(&j);
        CLS_SERVER_SEND(prm_machine::gServer, pipe, wire.data(), KELDPRM_RFU_STARTED, size);
        const bool ok = runFfmpeg(j);
        CLS_SERVER_SEND(prm_machine::gServer, pipe, wire.data(), ok ? KELDPRM_RFU_COMPLETED : KELDPRM_RFU_FAILED, size);
    }
    // The block belongs to the handler, so it is released for messages of other types and sizes
    // too.
    if (data) MEM_DISPOSE_PTR(&data);
}

TEST(PrmFfmpegMachine, DISABLED_Serve)
{
    // TEST_CHILD_PEER starts this test in a second process with the variable set. Without it the
    // test is skipped, so a run that includes disabled tests does not stop here and serve.
    if (!std::getenv("KELD_PRM_FFMPEG")) GTEST_SKIP();
    // The count lives in the child process alone; machineUp hands it over through the environment.
    if (const char *f = std::getenv("KELD_PRM_FLATTEN_FAILURES")) gFlattenFailures = std::atoi(f);
    prm_machine::SERVE(ffData, nullptr);
}

/* ---- the playout product's database ---- */

constexpr uint32_t kBASS = CP_FOURCC("BASS"), kCLIP = CP_FOURCC("CLIP"), kCOMM = CP_FOURCC("COMM"),
                   kCONT = CP_FOURCC("CONT"), kTITL = CP_FOURCC("TITL"), kPRXY = CP_FOURCC("PRXY");

// A row of the stand-in's table: container, title.
void playoutRow(uint32_t table, const char *container, const char *title, CLS_CLIENT *client = nullptr)
{
    NTM_CURS *c = NTM_CURS_NEW(kBASS, table, NTM_CURS_F_RAW | NTM_CURS_F_NO_ECHO, client, nullptr, 0);
    // An ASSERT in a helper leaves the helper and not the test, so the caller wraps the call in
    // ASSERT_NO_FATAL_FAILURE.
    ASSERT_NE(c, nullptr);
    ASSERT_TRUE(NTM_CURS_SELECTION_CREATE(c, 1, 1));
    uint8_t t[64];
    STR_C2P(container, t);
    // The size passed counts the length byte as well: 'Media' is 6 bytes. The same holds for the
    // title.
    NTM_CURS_FIELD_SET_EXTENDED(c, 1, kCONT, 0, t, t[0] + 1u, NTM_CURS_SET_QUIET);
    STR_C2P(title, t);
    NTM_CURS_FIELD_SET_EXTENDED(c, 1, kTITL, 0, t, t[0] + 1u, NTM_CURS_SET_QUIET);
    EXPECT_EQ(NTM_CURS_SELECTION_INSERT(c, 1), 1);
    NTM_CURS_DISPOSE(&c);
}

// The playout server's base 'BASS' with 'CLIP' and 'COMM', each with two
// rows of the container "Media": titles "source" and "other".
TEST(PrmPlayout, DISABLED_Serve)
{
    // Run as a child process, like the render machine above; without the variable there is nothing
    // to serve.
    if (!std::getenv("KELD_PRM_PLAYOUT")) GTEST_SKIP();
    TEST_RESET_CORE();
    const std::string dir = TEST_TEMP_DIR("playout");
    CP_FSSPEC parent{};
    ASSERT_EQ(FT_PATH_TO_SPEC(dir.c_str(), &parent, 1), 0);
    NTM_BASE *b = NTM_BASE_NEW(&parent, TEST_PSTR("Playout"), kBASS);
    ASSERT_NE(b, nullptr);
    for (uint32_t t : {kCLIP, kCOMM}) {
        // The field list ends with a row of zeros. kPRXY is not filled by playoutRow, so an
        // untouched row reads back as an empty string, which the playout test expects of 'other'.
        const NTM_TABLE_FIELD_DEF f[] = {{t, kCONT, "Container", NTM_TYPE_STR63, 0, NTM_FIELD_F_INDEXED},
                                         {t, kTITL, "Title", NTM_TYPE_STR63, 0, NTM_FIELD_F_INDEXED},
                                         {t, kPRXY, "Proxy", NTM_TYPE_STR255, 0, 0},
                                         {0, 0, nullptr, 0, 0, 0}};
        // The four characters of the table's code, highest byte first, with a zero behind them,
        // serve as its name.
        const char name[5] = {char(t >> 24), char(t >> 16), char(t >> 8), char(t), 0};
        ASSERT_TRUE(NTM_BASE_TABLE_UP(b, t, name, f, 0, "stand-in table"));
    }
    // Mounted before the rows go in, because playoutRow finds the base by its code and not through
    // b.
    ASSERT_TRUE(NTM_BASE_MOUNT(b));
    for (uint32_t t : {kCLIP, kCOMM})
        for (const char *title : {"source", "other"}) ASSERT_NO_FATAL_FAILURE(playoutRow(t, "Media", title));
    // Set before serving starts, so that the first client is already let in.
    NTM_CLS_SERVER_SET_ADMISSION(TEST_NTM_ADMIT_ALL);
    TEST_NTM_ENGINE_SERVE(b);
}

/* ---- generations in this process ---- */

// Events of the proxy manager this process heard: (code, clip, second, third).
std::vector<std::array<uint32_t, 4>> gEvents;
// Keeps the two proxy events and drops everything else. The size check comes first because three
// 32-bit words are read, big-endian; a finished proxy of clip 77 is kept as {code, 77, 0,
// material}.
int32_t eventHook(void *, uint32_t code, void *data, uint32_t size, uint32_t, uint32_t, int32_t mode)
{
    if (mode != KELD_IMC_MODE_EVENT || size < 12 || !data) return 0;
    if (code != KELDACM_EVENT_PROXY_DONE && code != KELDACM_EVENT_NEXT_PROXY) return 0;
    const auto *p = static_cast<const uint8_t *>(data);
    gEvents.push_back({code, CORE_GET_BE32(p), CORE_GET_BE32(p + 4), CORE_GET_BE32(p + 8)});
    return 0;
}

// A test builds a generation by hand with generation(), then moves it on with once() for a pass
// and advance() for the clock. It either plays the render machine itself, by putting a file in
// place and ending the job with a result, or starts a real one with machineUp(). Results are read
// from the job queue, the answers, gEvents and the four folders.
struct PrmGenerations : PrmEngine {
    std::string media, proxies, watch, back;
    std::unique_ptr<TEST_CHILD_PEER> machine;

    void SetUp() override
    {
        // The base class goes first: the folders below are made inside its 'dir'.
        PrmEngine::SetUp();
        gEvents.clear();
        // The generations' idle and kill functions are entered before start(), so the engine comes
        // up with them in place.
        gKELDPRM_PARTS.generationsIdle = _KELDPRM_GENPROXY_IDLE;
        gKELDPRM_PARTS.generationsKill = KELDPRM_GENERATIONS_KILL;
        QT_INIT();
        NTM_CLS_INSTALL();   // cursors on other machines' bases, as the program starts with
        ASSERT_NO_FATAL_FAILURE(start());
        // From here on eventHook fills gEvents, which was emptied above so that a test sees its
        // own events alone.
        KELDACM_IMC_REGISTER_MODULE_EXT(CP_FOURCC("mevd"), eventHook, 0, 0, 0, 0, 0);
        media = dir + "/media";
        proxies = dir + "/proxies";
        watch = dir + "/watch";
        back = dir + "/back";
        for (const std::string &d : {media, proxies, watch, back}) mkdir(d.c_str(), 0755);
    }
    void TearDown() override
    {
        // The engine goes first, while the machine, the movie code and the answers still exist,
        // because a generation that is still alive may use them as it ends. The answers are
        // dropped after that and the base class comes last.
        KELDPRM_KILL();
        machine.reset();
        _QT_KILL(0);
        answers.clear();
        PrmEngine::TearDown();
    }
    // Gives an empty string when the path has no spec. The result ends at the first zero of the
    // buffer, so size() is the length of the url alone.
    static std::string folderUrl(const std::string &path)
    {
        CP_FSSPEC f{};
        char url[OBJURL_SIZE] = {};
        if (FT_PATH_TO_SPEC(path.c_str(), &f, 1) == 0) CP_FS_OBJ_OBJURL_FROM_FSPEC(&f, url, 2);
        return url;
    }
    // A movie of `seconds` with one video and two audio tracks.
    void sourceMovie(const std::string &path, double seconds)
    {
        // The maps put the video first and the two tones after it, in the order of
        // threeComponents. Motion JPEG has no frames that depend on others and PCM has no frames
        // at all, so a chunk may begin anywhere. Calling this again for the same path with more
        // seconds plays a recording that has grown.
        const std::string d = std::to_string(seconds);
        ASSERT_EQ(MEDIA_FFMPEG({"-f", "lavfi", "-i", "testsrc=size=64x48:rate=25:duration=" + d, "-f", "lavfi", "-i",
                                "sine=frequency=440:sample_rate=8000:duration=" + d, "-f", "lavfi", "-i",
                                "sine=frequency=880:sample_rate=8000:duration=" + d, "-map", "0", "-map", "1", "-map",
                                "2", "-c:v", "mjpeg", "-c:a", "pcm_s16be", path}),
                  0);
    }
    // A generation of the three components of a source file, made by hand
    // as the records' half leaves it, cut and with its track movie.
    KELD_PRM_GENPROXY *generation(uint32_t type, uint32_t flags, uint32_t frames, bool growing,
                                  KELDACM_IMC_MSG *reply = nullptr)
    {
        // 77 is the clip that the events and the proxy info carry later.
        KELD_PRM_GENPROXY *j = _KELDPRM_GENPROXY_NEW(77, 5, 0, reply, 0);
        if (!j) return nullptr;
        j->setup.proxyType = type;
        j->setup.flags = flags;
        // One-second chunks are 25 frames, so 50 frames of three components without the whole
        // flags give 6 chunks.
        j->setup.chunkSeconds = 1;
        j->setup.videoSize = j->setup.audioSize = 1;
        j->setup.width = 64;
        j->setup.height = 48;
        const std::string w = folderUrl(watch), b = folderUrl(back);
        // The copies bring no ending zero, so the url fields must already be zero behind the text.
        memcpy(j->setup.a.folders.watch, w.data(), w.size());
        memcpy(j->setup.a.folders.back, b.data(), b.size());
        j->growing = growing;
        j->media = 0x1234;
        CPD_MAKE_FROM_FRAMES(&j->duration, frames);
        pset(j->proxyName, "clip-p.mov");
        pset(j->finalName, "clip.f.mov");
        pset(j->clipName, "Clip");
        j->destination.kind = KELDCOM_CONTAINER_KIND_FOLDER;
        const std::string u = folderUrl(proxies);
        memcpy(j->destination.url, u.data(), u.size());
        threeComponents(j);
        // These types hand over one file and take one back, so a single component is enough.
        if (transcoder(type)) j->components.resize(1);
        const std::string src = folderUrl(media);
        // Asks only whether each name resolves in the destination folder; no spec or url is taken
        // from it.
        for (KELDPRM_COMPONENT &c : j->components)
            EXPECT_TRUE(KELDCOM_RESOLVE_MATERIAL_FILESPEC_EXT(&j->destination, c.fileName, nullptr, nullptr, 0));
        for (KELDPRM_COMPONENT &c : j->components) {
            KELDCOM_CONTAINER_INFO info{};
            info.kind = KELDCOM_CONTAINER_KIND_FOLDER;
            memcpy(info.url, src.data(), src.size());
            // The source's spec and url come from the media folder. The file itself may still be
            // missing, as in the copy test, which makes it later.
            KELDCOM_RESOLVE_MATERIAL_FILESPEC_EXT(&info, c.fileName, &c.source, c.sourceUrl, 0);
        }
        // Every type but the chunked one is cut as a single chunk of the first component.
        j->whole = type != KELD_PRM_TYPE_CHUNKS;
        j->moriFetched = 1;
        // Uses the components, the flags and the duration set above. A test that changes one of
        // them afterwards has to cut again with _KELDPRM_GENPROXY_CUT.
        _KELDPRM_GENPROXY_CREATE_CHUNKS(j);
        _KELDPRM_GENPROXY_CREATE_MOVIES(j);
        return j;
    }
    // A file the transcoder finished a while ago (no longer busy by its times).
    void settledCopy(const std::string &from, const std::string &to)
    {
        ASSERT_TRUE(std::filesystem::copy_file(from, to));
        // Access and change time are put 600 s before the driven clock, not the real one, since
        // the driven clock is what a file's age is judged by.
        const timeval old[2] = {{time_t(wall) - 600, 0}, {time_t(wall) - 600, 0}};
        ASSERT_EQ(utimes(to.c_str(), old), 0);
    }
    static bool transcoder(uint32_t type) { return type == 8 || type == 12 || type == 13; }
    // Tests keep the id and ask here, because the generation is freed when it ends and its pointer
    // must not be used after that.
    static KELD_PRM_GENPROXY *alive(uint32_t id) { return _KELDPRM_GENPROXY_FIND(id); }
    // The jobs queued now, by name.
    static std::vector<std::string> queued()
    {
        std::vector<std::string> out;
        for (const KELDPRM_QUEUED_JOB *q : gKELDPRM_ENG->jobs) out.push_back(str(q->name));
        return out;
    }
    // The render machine up and loaded.
    void machineUp(int flattenFailures = 0)
    {
        machine = std::make_unique<TEST_CHILD_PEER>(
            "render_tests", "PrmFfmpegMachine.DISABLED_Serve", "KELD_PRM_FFMPEG",
            std::vector<std::string>{"KELD_PRM_FLATTEN_FAILURES=" + std::to_string(flattenFailures)});
        // A port of 0 means that the child did not come up.
        ASSERT_NE(machine->port, 0);
        CLS_ADR adr;
        CLS_ADR_INIT(&adr);
        adr.kind = CLS_ADR_KIND_TCPIP;
        STR_C2P("127.0.0.1", adr.host);
        // The field is signed, but the 16 bits are what counts: port 40000 is stored as -25536 and
        // is the same port on the wire.
        adr.port = int16_t(machine->port);
        // The machine is entered as a row, the monitor reads the table again, and the pump waits
        // for the connection. Without that wait a generation could start before there is a machine
        // to take its chunks.
        ASSERT_NE(insert(KELDPRM_TABLE_RFUS, {{KELDPRM_F_NAME, pstr("ff")}, {KELDPRM_F_DATA, raw(adr)}}), 0u);
        KELDPRM_MONITOR_RELOAD();
        ASSERT_TRUE(pump([] { return gKELDPRM_ENG->machines.size() == 1 && gKELDPRM_ENG->machines[0]->connected; }));
    }
    std::deque<Answer> answers;   // outlive the generations that answer them
    // A deque leaves references to its elements valid when it grows at the end, so an earlier
    // answer can still be filled while further ones are added.
    Answer &answer() { return answers.emplace_back(); }
    // A stand-in content base with a 'MEDI' table ('MSTA', 'SIZE') and the
    // proxy material's row being recorded; the generation's cursor on it.
    uint32_t proxyMaterialRow(KELD_PRM_GENPROXY *j)
    {
        const uint32_t medi = CP_FOURCC("MEDI");
        // The base is made once per test and shared by later calls. Both fields must be declared
        // between BEGIN and END, and mounting comes after that.
        if (!content) {
            CP_FSSPEC com{};
            EXPECT_TRUE(FT_GET_DIR_ID(&modules, TEST_PSTR("COM"), &com, 1));
            content = NTM_BASE_NEW(&com, TEST_PSTR("COM DB"), CP_FOURCC("KLDC"));
            EXPECT_NE(content, nullptr);
            if (!content) return 0;
            EXPECT_TRUE(NTM_BASE_TABLE_CREATE_BEGIN(content, TEST_PSTR("MEDI"), medi));
            for (const char *f : {"MSTA", "SIZE"})
                EXPECT_TRUE(NTM_BASE_TABLE_CREATE_FIELD(content, medi, TEST_DB_FOURCC(f), TEST_PSTR(f), NTM_TYPE_ULONG, 0, 0));
            EXPECT_TRUE(NTM_BASE_TABLE_CREATE_END(content, medi));
            EXPECT_TRUE(NTM_BASE_MOUNT_EXT(content, 0, 0));
        }
        NTM_CURS *c = NTM_CURS_NEW(CP_FOURCC("KLDC"), medi, NTM_CURS_F_RAW | NTM_CURS_F_NO_ECHO, nullptr, nullptr, 0);
        // 0 stands for failure.
        if (!c || !NTM_CURS_SELECTION_CREATE(c, 1, 1)) return 0;
        NTM_CURS_FIELD_SET_BY_VAL(c, 1, CP_FOURCC("MSTA"), 0, KELDPRM_MSTA_RECORDING);
        // The id is there as soon as the record is created, before the row is inserted.
        const uint32_t id = NTM_CURS_RECORD_GET_ID(c, 1, 0);
        EXPECT_EQ(NTM_CURS_SELECTION_INSERT(c, 1), 1);
        // The records are dropped but the cursor stays open: it passes to the generation and must
        // not be disposed of here.
        NTM_CURS_DATA_DISPOSE(c, 1);
        j->medi = c;
        j->proxyMaterial = id;
        return id;
    }
    // A word of the proxy material's row; -1 when the row is gone.
    int64_t materialWord(uint32_t id, const char *field)
    {
        // A cursor of its own reads what the base holds now, whatever the generation's cursor has
        // loaded.
        NTM_CURS *c = NTM_CURS_NEW(CP_FOURCC("KLDC"), CP_FOURCC("MEDI"), NTM_CURS_F_RAW | NTM_CURS_F_NO_ECHO, nullptr,
                                   nullptr, 0);
        // Wider than the 32-bit field, so -1 cannot be mistaken for a stored value.
        int64_t v = -1;
        if (c && NTM_CURS_FETCH_BY_ID(c, &id, 1, 1, 0) && NTM_CURS_RECORD_COUNT(c, 0) == 1) {
            uint32_t w = 0;
            NTM_CURS_FIELD_GET(c, 0, TEST_DB_FOURCC(field), 0, &w, sizeof w);
            v = w;
        }
        if (c) NTM_CURS_DISPOSE(&c);
        return v;
    }
    // The stand-in's rows of a table read through a client of it: title -> 'PRXY'.
    std::map<std::string, std::string> playoutProxies(uint16_t port, uint32_t table)
    {
        std::map<std::string, std::string> out;
        CLS_ADR adr;
        CLS_ADR_INIT(&adr);
        adr.kind = CLS_ADR_KIND_TCPIP;
        STR_C2P("127.0.0.1", adr.host);
        adr.port = int16_t(port);
        const auto data = [](uintptr_t, uint32_t type, void *d, uint32_t size, CLS_PIPE *pipe) {
            // A block that the database client does not take still has to be released here.
            if (!NTM_CLS_CLIENT_DATA(type, d, size, pipe)) MEM_DISPOSE_PTR(&d);
        };
        const auto status = [](CLS_PIPE *pipe, uint16_t code, uintptr_t) { NTM_CLS_CLIENT_STATUS(pipe, code); };
        CLS_CLIENT *c = CLS_CLIENT_INIT_AND_OPEN(&adr, data, nullptr, status, 0);
        if (!c) return out;
        // The connection comes up only while the client is given its idle calls, so they are made
        // from inside the wait.
        pump([&] {
            CLS_CLIENT_IDLE(c);
            return CLS_CLIENT_IS_ONLINE(c) != 0;
        }, 10);
        NTM_CURS *k = NTM_CURS_NEW(kBASS, table, NTM_CURS_F_RAW | NTM_CURS_F_NO_ECHO, c, nullptr, 0);
        NTM_QUERY *q = k ? NTM_QUERY_NEW(&k->desc) : nullptr;
        // The query carries no condition, so both rows of the table come back.
        if (q && NTM_CURS_QUERY(k, q, 1))
            for (uint32_t i = 0; i < NTM_CURS_RECORD_COUNT(k, 0); i++) {
                uint8_t title[64] = {}, proxy[256] = {};
                NTM_CURS_FIELD_GET(k, 0, kTITL, i, title, sizeof title);
                NTM_CURS_FIELD_GET(k, 0, kPRXY, i, proxy, sizeof proxy);
                out[str(title)] = str(proxy);
            }
        NTM_QUERY_DISPOSE(&q);
        // The cursor works over the client's connection and is closed before the client is.
        if (k) NTM_CURS_DISPOSE(&k);
        CLS_CLIENT_KILL(c);
        return out;
    }
    // A reply message of an 'mprm' 6 this process sent and the stand-in kept.
    KELDACM_IMC_MSG *replyMessage(Answer *a)
    {
        // Emptied first, so that the last entry afterwards belongs to this request and not to an
        // earlier one. The result is null when nothing arrives in time.
        gStarted.clear();
        EXPECT_TRUE(send(KELDPRM_MSG_PROXY_NOW, createRequest({77}, 5, 0, 0, 0), a));
        pump([] { return !gStarted.empty(); }, 5);
        return gStarted.empty() ? nullptr : gStarted.back().reply;
    }
};

TEST_F(PrmGenerations, ARecordingIsFollowedUntilItStaysTheSame)
{
    const std::string src = media + "/source.mov";
    ASSERT_NO_FATAL_FAILURE(sourceMovie(src, 1));
    // Four one-second chunks of video; the recording is one second long.
    KELD_PRM_GENPROXY *j = generation(1, KELD_PRM_F_VIDEO_WHOLE | KELD_PRM_F_AUDIO_WHOLE, 100, true);
    ASSERT_NE(j, nullptr);
    // The generation was cut with three components; with the video alone it is cut again, and both
    // whole flags leave one chunk of 100 frames.
    j->components.resize(1);
    _KELDPRM_GENPROXY_CUT(j);
    j->chunks.resize(1);
    // Whole video chunk of 100 frames: not ready while the source grows.
    EXPECT_FALSE(j->chunks[0].ready);
    // A little over a second is enough for the first look at the source. 25 frames have been
    // recorded and the chunk wants 100, so it stays back.
    advance(1.1);
    once();
    EXPECT_EQ(j->lastLength, 25u) << "grew to one second";
    EXPECT_TRUE(queued().empty()) << "a chunk past the recorded length waits";
    // It grows to two seconds, then stays.
    ASSERT_NO_FATAL_FAILURE(sourceMovie(src, 2));
    advance(1.1);
    once();
    EXPECT_EQ(j->lastLength, 50u);
    // The length of 50 was seen just before the loop. 'growing' must still hold at the start of
    // each of the six checks, so the sixth unchanged one is what ends the recording.
    for (int check = 1; check <= 6; check++) {
        EXPECT_TRUE(j->growing) << "check " << check;
        advance(5.1);
        once();
    }
    EXPECT_FALSE(j->growing) << "stable after six unchanged checks";
    EXPECT_TRUE(j->chunks[0].ready);
    EXPECT_EQ(j->chunks[0].length, 50u) << "cut at the recorded end";
    ASSERT_EQ(queued().size(), 1u);
    const KELD_RFU_JOB &r = gKELDPRM_ENG->jobs.front()->job;
    EXPECT_EQ(r.type, KELD_RFU_T_EXPORT);
    // The job carries the generation's id and the chunk's number, which is how its result finds
    // the way back to the chunk.
    EXPECT_EQ(r.reference, j->id);
    EXPECT_EQ(r.part, 1u);
    EXPECT_EQ(r.u.exp.track, 0x10001u);
    EXPECT_EQ(r.u.exp.frameCount, 50u);
    EXPECT_EQ(gKELDPRM_ENG->jobs.front()->timeLimit, 80u) << "2 s x 10 + 60";
    EXPECT_EQ(gKELDPRM_ENG->jobs.front()->priority, 2);
}

TEST_F(PrmGenerations, ARecordingThatNeverGrewFailsItsFirstChunkWithoutAFlatten)
{
    // A recording of no length: described, but of 0 frames.
    ASSERT_EQ(MEDIA_FFMPEG({"-f", "lavfi", "-i", "anullsrc=r=8000:cl=mono", "-frames:a", "0", "-c:a", "pcm_s16le", "-f",
                            "wav", media + "/source.wav"}),
              0);
    Answer &a = answer();
    KELD_PRM_GENPROXY *j = generation(1, 0, 50, true, replyMessage(&a));
    ASSERT_NE(j, nullptr);
    j->components.resize(1);
    // The source is pointed at the empty sound file in place of source.mov, which does not exist
    // in this test.
    ASSERT_EQ(TEST_PATH_SPEC(media + "/source.wav", &j->components[0].source), 1);
    // Cut again for the single component: 50 frames at 25 per chunk are two chunks.
    _KELDPRM_GENPROXY_CUT(j);
    ASSERT_EQ(j->chunks.size(), 2u);
    // Taken now, because the loop may free the generation.
    const uint32_t id = j->id;
    // Six checks should be enough; the bound of 8 keeps a generation that does not end from
    // holding up the test.
    for (int check = 0; check < 8 && alive(id); check++) {
        advance(5.1);
        once();
    }
    EXPECT_FALSE(alive(id)) << "ended after six unchanged checks";
    EXPECT_TRUE(queued().empty()) << "no chunk job and no flatten";
    pump([&] { return a.lastCalls > 0; }, 5);
    // Its second chunk needed nothing and holds nothing: nothing is made.
    EXPECT_EQ(a.code(), uint32_t(KELDPRM_MSG_PROXY_NOT_MADE));
    EXPECT_EQ(said(a).find("starting flatten"), std::string::npos);
}

// The outside transcoder: a script that turns each movie showing up in the
// watch folder into an MPEG-4 movie of the same name in the return folder,
// written under a hidden name and renamed when whole.
constexpr char kTranscoder[] = R"(watch=$1 back=$2 done=/
while :; do
  for f in "$watch"/*.mov; do
    n=${f##*/}
    [ -f "$f" ] || continue
    case $done in *"/$n/"*) continue;; esac
    if ffmpeg -nostdin -v error -y -i "$f" -map 0 -c:v mpeg4 -c:a pcm_s16be -f mov "$back/.$n" \
       && mv "$back/.$n" "$back/$n"; then done="$done$n/"; fi
  done
  sleep 0.1
done
)";

TEST_F(PrmGenerations, TheTranscoderTakesFilesFromItsWatchFolderAndReturnsThem)
{
    if (!MEDIA_TOOL_PRESENT("ffmpeg", "-version")) GTEST_SKIP() << "ffmpeg missing";
    // The driven wall clock at the real time: the transcoder's files are
    // judged quiet by it.
    wall = std::floor(double(time(nullptr)));
    PLAT_WALLCLOCK_FIX(1, int64_t(wall), 0, 0);
    const std::string src = media + "/source.mov";
    ASSERT_NO_FATAL_FAILURE(sourceMovie(src, 1));
    // The script remembers the names it has converted and does each name once, so a source.mov
    // that turned up in the watch folder a second time would not come back.
    TEST_WRITE_FILE(dir + "/transcoder.sh", std::vector<uint8_t>(kTranscoder, kTranscoder + strlen(kTranscoder)));
    TEST_SPAWN_IO io;
    // The script loops without end and starts ffmpeg and sleep as children. In a process group of
    // its own they can be ended together with it.
    io.ownGroup = true;
    KeldGroupGuard transcoder{TEST_SPAWN({"/bin/sh", dir + "/transcoder.sh", watch, back}, io)};
    ASSERT_GT(transcoder.pid, 0);
    // Three generations of type 12 into one watch folder, limit 2.
    gKELDPRM_ENG->setup.transcoderLimit = 2;
    std::vector<uint32_t> ids;
    for (int i = 0; i < 3; i++) {
        KELD_PRM_GENPROXY *j = generation(12, KELD_PRM_F_DELETE_WATCH_COPY, 25, false, replyMessage(&answer()));
        ASSERT_NE(j, nullptr);
        // Each generation gets a clip of its own; they share the folders and the file name.
        j->clip = 100 + uint32_t(i);
        // How long the generation waits for the returned file, in seconds of the driven clock.
        j->setup.delay = 600;
        ids.push_back(j->id);
    }
    once();
    EXPECT_EQ(queued().size(), 2u) << "limit 2 holds the third";
    EXPECT_EQ(gKELDPRM_ENG->externalJobs, 2u);
    const KELD_RFU_JOB &r = gKELDPRM_ENG->jobs.front()->job;
    EXPECT_EQ(r.type, KELD_RFU_T_FLATTEN);
    EXPECT_EQ(pathOf(r.output), watch + "/source.mov");
    // The first's job writes the watch copy (as a render machine would);
    // the transcoder returns it.
    KELD_PRM_GENPROXY *first = alive(ids[0]);
    ASSERT_NE(first, nullptr);
    const uint32_t material = proxyMaterialRow(first);
    // The copy must be in place before the job is reported as completed, the order a render
    // machine would keep. Its old times make it look finished.
    ASSERT_NO_FATAL_FAILURE(settledCopy(src, watch + "/source.mov"));
    _KELDPRM_KILL_RENDER_JOB(_KELDPRM_FIND_RENDER_JOB(first->chunks[0].jobId), KELDPRM_RESULT_COMPLETED);
    const std::string returned = back + "/source.mov";
    ASSERT_TRUE(pump([&] { return std::filesystem::exists(returned); }, 30)) << "the transcoder wrote nothing";
    const uintmax_t size = std::filesystem::file_size(returned);
    // Just written, the file is busy: left where it is until it is quiet.
    advance(31);
    once();
    EXPECT_TRUE(alive(ids[0]) && std::filesystem::exists(returned)) << "taken while busy";
    // A pass every 31 s of driven time lets the returned file grow old enough to be taken. The
    // loop ends early when the generation does.
    for (int i = 0; i < 8 && alive(ids[0]); i++) {
        advance(31);
        once();
    }
    EXPECT_FALSE(alive(ids[0])) << "done: the generation ends";
    const auto probe = MEDIA_PROBE(proxies + "/clip-p.mov");
    EXPECT_EQ(probe.count("0.codec_name") ? probe.at("0.codec_name") : "", "mpeg4") << "the transcoder's movie";
    EXPECT_EQ(materialWord(material, "SIZE"), int64_t(size)) << "the returned file's size";
    EXPECT_EQ(materialWord(material, "MSTA"), KELDPRM_MSTA_READY);
    EXPECT_FALSE(std::filesystem::exists(returned));
    EXPECT_FALSE(std::filesystem::exists(watch + "/source.mov")) << "flag 0x1000 deletes the watch copy";
    once();
    EXPECT_EQ(queued().size(), 2u) << "the third now goes";
    // The second's transcoder never returns (its watch copy never came):
    // the time-out after the delay.
    KELD_PRM_GENPROXY *second = alive(ids[1]);
    ASSERT_NE(second, nullptr);
    // Reported as completed without a copy in the watch folder, so the script has nothing to
    // convert and the wait can only run out.
    _KELDPRM_KILL_RENDER_JOB(_KELDPRM_FIND_RENDER_JOB(second->chunks[0].jobId), KELDPRM_RESULT_COMPLETED);
    // 25 steps of 31 s are 775 s, past the delay of 600 s; the twentieth step, at 620 s, is the
    // first beyond it.
    for (int i = 0; i < 25 && alive(ids[1]); i++) {
        advance(31);
        once();
    }
    EXPECT_FALSE(alive(ids[1]));
    pump([&] { return answers[1].lastCalls > 0; }, 5);
    EXPECT_NE(said(answers[1]).find("Timeout in Looking for file to return from external Transcoder"),
              std::string::npos)
        << said(answers[1]);
    EXPECT_EQ(answers[1].code(), uint32_t(KELDPRM_MSG_PROXY_NOT_MADE));
    // The first generation's answer is read last, to show that the second one's failure did not
    // touch it.
    EXPECT_EQ(answers[0].code(), uint32_t(KELDPRM_MSG_PROXY_MADE));
    EXPECT_NE(said(answers[0]).find("(Flatten Start MOV)"), std::string::npos) << said(answers[0]);
}

TEST_F(PrmGenerations, TheCopyTypeCopiesIntoTheWatchFolderAndRunsTheCommandLine)
{
    Answer &a = answer();
    KELD_PRM_GENPROXY *j = generation(8, 0, 25, false, replyMessage(&a));
    ASSERT_NE(j, nullptr);
    strcpy(j->setup.commandLine, "transcode");
    // The copies run from the core's idle hooks.
    const auto copied = [&](const char *what) {
        return pump([&] {
            CP_CORE_HOOK_CALL(CP_HOOK_FOREGROUND);
            return said(a).find(what) != std::string::npos;
        }, 10);
    };
    // No source yet: the copy fails and is tried again.
    EXPECT_TRUE(copied("(Copy Failed)")) << said(a);
    // A copy that failed takes up none of the places that transcoderLimit counts; the copy that
    // worked below takes one.
    EXPECT_EQ(gKELDPRM_ENG->externalJobs, 0u);
    ASSERT_NO_FATAL_FAILURE(sourceMovie(media + "/source.mov", 1));
    EXPECT_TRUE(copied("(Copy Done)")) << said(a);
    EXPECT_TRUE(std::filesystem::exists(watch + "/source.mov"));
    EXPECT_EQ(gKELDPRM_ENG->externalJobs, 1u);
    // The command follows the copy, so its input is the file in the watch folder and its output
    // the same name in the return folder.
    ASSERT_EQ(queued(), (std::vector<std::string>{"Cmdline Job"}));
    const KELD_RFU_JOB &r = gKELDPRM_ENG->jobs.front()->job;
    EXPECT_EQ(r.type, KELD_RFU_T_COMMAND);
    EXPECT_STREQ(r.u.command.line, "transcode");
    EXPECT_EQ(pathOf(r.input), watch + "/source.mov");
    EXPECT_EQ(pathOf(r.output), back + "/source.mov");
    // The failed first try does not count against the chunk.
    EXPECT_FALSE(j->chunks[0].failed);
}

TEST_F(PrmGenerations, AReturnNameThatLeavesItsFolderIsRefused)
{
    Answer &a = answer();
    KELD_PRM_GENPROXY *j = generation(12, 0, 25, false, replyMessage(&a));
    ASSERT_NE(j, nullptr);
    // The name is changed after generation() has resolved the good one, so the refusal has to come
    // from the pass that would send the file out.
    pset(j->components[0].fileName, "../escape.mov");
    once();
    // Refused before a job is queued or a transcoder's place is taken.
    EXPECT_TRUE(queued().empty());
    EXPECT_EQ(gKELDPRM_ENG->externalJobs, 0u);
    pump([&] { return a.lastCalls > 0; }, 5);
    EXPECT_NE(said(a).find("[PROX] The transcoder's file is not one name inside its folder"), std::string::npos) << said(a);
    EXPECT_EQ(a.code(), uint32_t(KELDPRM_MSG_PROXY_NOT_MADE));
}

// Passes (the clock still) until done or 60 s of real time.
bool settle(PrmGenerations &t, const std::function<bool()> &done) { return t.pump(done, 60); }

TEST_F(PrmGenerations, ChunksRenderedByFfmpegJoinIntoOneProxyOfTheSourcesLength)
{
    if (!MEDIA_TOOL_PRESENT("ffmpeg", "-version")) GTEST_SKIP() << "ffmpeg missing";
    const std::string src = media + "/source.mov";
    ASSERT_NO_FATAL_FAILURE(sourceMovie(src, 2));
    // The one failure makes the machine turn down the first flatten, so the proxy is finished by
    // the second try.
    ASSERT_NO_FATAL_FAILURE(machineUp(1));
    Answer &a = answer();
    KELDACM_IMC_MSG *reply = replyMessage(&a);
    ASSERT_NE(reply, nullptr);
    KELD_PRM_GENPROXY *j = generation(1, 0, 50, false, reply);
    ASSERT_NE(j, nullptr);
    // Two seconds are two slices, times three components.
    ASSERT_EQ(j->chunks.size(), 6u);
    const uint32_t material = proxyMaterialRow(j);
    ASSERT_NE(material, 0u);
    const uint32_t id = j->id;
    // The clock stands still while ffmpeg works, so the event that is due 30 s later cannot have
    // come yet when gEvents is looked at below.
    EXPECT_TRUE(settle(*this, [&] { return !alive(id); })) << TEST_FILED_MESSAGES();
    ASSERT_EQ(a.code(), uint32_t(KELDPRM_MSG_PROXY_MADE)) << TEST_FILED_MESSAGES();
    const std::vector<uint8_t> info = a.last();
    ASSERT_EQ(info.size(), KELD_PRM_PROXY_INFO_SIZE);
    // The proxy info starts with the clip and the proxy material as big-endian words; the url
    // begins at byte 12.
    EXPECT_EQ(CORE_GET_BE32(&info[0]), 77u);
    EXPECT_EQ(CORE_GET_BE32(&info[4]), material);
    EXPECT_EQ(materialWord(material, "MSTA"), KELDPRM_MSTA_READY);
    EXPECT_EQ(pathOf(reinterpret_cast<const char *>(&info[12])), proxies + "/clip-p.mov");
    // One movie with the source's length; the chunks and the flatten's name are gone.
    const auto probe = MEDIA_PROBE(proxies + "/clip-p.mov");
    EXPECT_EQ(probe.count("0.codec_type"), 1u);
    const auto sourceProbe = MEDIA_PROBE(src);
    const auto seconds = [](const std::map<std::string, std::string> &p) {
        return std::stod(p.count("0.duration") ? p.at("0.duration") : "0");
    };
    // One frame is 0.04 s, so the joined movie may be off by about one frame. A missing chunk
    // would cost a full second.
    EXPECT_NEAR(seconds(probe), seconds(sourceProbe), 0.05);
    EXPECT_EQ(probe.count("2.codec_type"), 1u) << "one video and two audio tracks";
    EXPECT_FALSE(std::filesystem::exists(proxies + "/clip-p.1.mov"));
    EXPECT_FALSE(std::filesystem::exists(proxies + "/clip.f.mov"));
    EXPECT_FALSE(std::filesystem::exists(proxies + "/clip-p.txt"));
    EXPECT_NE(said(a).find("Proxy Flatten Job Failed"), std::string::npos) << "the first flatten failed and went again";
    EXPECT_NE(said(a).find("Proxy Flatten Job Completed - clip.f.mov"), std::string::npos) << said(a);
    // 3324 after 30 s.
    EXPECT_TRUE(gEvents.empty());
    advance(31);
    once();
    ASSERT_EQ(gEvents.size(), 1u);
    EXPECT_EQ(gEvents[0], (std::array<uint32_t, 4>{KELDACM_EVENT_PROXY_DONE, 77, 0, material}));
}

TEST_F(PrmGenerations, AFlattenFailingTwiceLeavesNothing)
{
    if (!MEDIA_TOOL_PRESENT("ffmpeg", "-version")) GTEST_SKIP() << "ffmpeg missing";
    const std::string src = media + "/source.mov";
    ASSERT_NO_FATAL_FAILURE(sourceMovie(src, 1));
    // Two failures use up both tries, so this generation gets no proxy.
    ASSERT_NO_FATAL_FAILURE(machineUp(2));
    Answer &a = answer();
    KELDACM_IMC_MSG *reply = replyMessage(&a);
    KELD_PRM_GENPROXY *j = generation(1, 0, 25, false, reply);
    ASSERT_NE(j, nullptr);
    const uint32_t material = proxyMaterialRow(j);
    const uint32_t id = j->id;
    EXPECT_TRUE(settle(*this, [&] { return !alive(id); })) << TEST_FILED_MESSAGES();
    EXPECT_EQ(a.code(), uint32_t(KELDPRM_MSG_PROXY_NOT_MADE));
    EXPECT_EQ(materialWord(material, "MSTA"), -1) << "no material row remains";
    once();
    // Chunks, reference movie and flatten output must all be gone. Each file left over is reported
    // by name.
    for (const auto &e : std::filesystem::directory_iterator(proxies)) ADD_FAILURE() << "left: " << e.path();
    advance(31);
    once();
    EXPECT_TRUE(gEvents.empty()) << "no 3324 for a failed proxy";
}

TEST_F(PrmGenerations, ALiveProxySavesSyncsAndTellsViewersToReload)
{
    const std::string src = media + "/source.mov";
    ASSERT_NO_FATAL_FAILURE(sourceMovie(src, 2));
    Answer &a = answer();
    KELDACM_IMC_MSG *reply = replyMessage(&a);
    KELD_PRM_GENPROXY *j = generation(1, KELD_PRM_F_LIVE | KELD_PRM_F_AUDIO_WHOLE, 50, false, reply);
    ASSERT_NE(j, nullptr);
    // Just a number to recognise in the event; there is no material row behind it.
    j->proxyMaterial = 9;
    once();
    ASSERT_EQ(queued().size(), 4u) << "two video chunks and two whole audio chunks";
    // The first video chunk comes back: appended and saved.
    ASSERT_TRUE(std::filesystem::copy_file(src, proxies + "/clip-p.1.mov"));
    _KELDPRM_KILL_RENDER_JOB(_KELDPRM_FIND_RENDER_JOB(j->chunks[0].jobId), KELDPRM_RESULT_COMPLETED);
    once();
    EXPECT_TRUE(j->chunks[0].appended);
    EXPECT_TRUE(j->syncDeadline && j->reloadDeadline);
    // 10.5 s pass the synchronising deadline but not the first reload, which must have come by
    // 15.5 s.
    advance(10.5);
    once();
    EXPECT_EQ(j->syncDeadline, 0u) << "synchronised after 10 s";
    EXPECT_TRUE(gEvents.empty());
    advance(5);
    once();
    ASSERT_EQ(gEvents.size(), 1u);
    // The last word is 0 for the first reload and 1 for the one after the next chunk.
    EXPECT_EQ(gEvents[0], (std::array<uint32_t, 4>{KELDACM_EVENT_NEXT_PROXY, 77, 9, 0}));
    // The next video chunk: 3325 with 1 after 10 s.
    ASSERT_TRUE(std::filesystem::copy_file(src, proxies + "/clip-p.2.mov"));
    _KELDPRM_KILL_RENDER_JOB(_KELDPRM_FIND_RENDER_JOB(j->chunks[1].jobId), KELDPRM_RESULT_COMPLETED);
    once();
    advance(10.5);
    once();
    ASSERT_EQ(gEvents.size(), 2u);
    EXPECT_EQ(gEvents[1][3], 1u);
    // Cancelled from the pane: reply 8, the chunk jobs end without a word.
    const uint32_t id = j->id;
    // Frees the generation, which is why the id is taken before it.
    _KELDPRM_GENPROXY_END(j, 1);
    EXPECT_FALSE(alive(id));
    EXPECT_TRUE(queued().empty());
    pump([&] { return a.lastCalls > 0; }, 5);
    EXPECT_EQ(a.code(), uint32_t(KELDPRM_MSG_PROXY_NOT_MADE));
}

// Chunks come back in any order when several machines render them: the
// second audio component's chunk first still gives each component a track
// of its own.
TEST_F(PrmGenerations, ChunksBackOutOfOrderKeepTheirTracksApart)
{
    if (!MEDIA_TOOL_PRESENT("ffmpeg", "-version")) GTEST_SKIP() << "ffmpeg missing";
    const std::string src = media + "/source.mov";
    ASSERT_NO_FATAL_FAILURE(sourceMovie(src, 1));
    KELD_PRM_GENPROXY *j = generation(1, 0, 25, false);
    ASSERT_NE(j, nullptr);
    ASSERT_EQ(j->chunks.size(), 3u);
    once();
    ASSERT_EQ(queued().size(), 3u);
    const char *const maps[] = {"0:v:0", "0:a:0", "0:a:1"};
    // Back to front, with k counted from 0: the second audio chunk, clip-p.3.mov, arrives first
    // and the video last.
    for (const size_t k : {2, 1, 0}) {
        const std::string chunk = proxies + "/clip-p." + std::to_string(k + 1) + ".mov";
        // Each chunk file holds just its component's stream, copied as it is, so it has one track
        // whichever component it belongs to.
        ASSERT_EQ(MEDIA_FFMPEG({"-i", src, "-map", maps[k], "-c", "copy", chunk}), 0);
        _KELDPRM_KILL_RENDER_JOB(_KELDPRM_FIND_RENDER_JOB(j->chunks[k].jobId), KELDPRM_RESULT_COMPLETED);
        // A pass after each chunk, so that they are appended one at a time and in this order.
        once();
        ASSERT_TRUE(j->chunks[k].appended) << "chunk " << k + 1;
    }
    std::set<uint32_t> tracks;
    for (const KELDPRM_COMPONENT &c : j->components) tracks.insert(c.proxyTrack);
    EXPECT_EQ(tracks.size(), 3u) << "each component its own track";
    EXPECT_EQ(tracks.count(0x20001) + tracks.count(0x20002), 2u);
    // This component started with 0x20002. Its chunk came first, so it made the movie's first
    // audio track and took that number; the other audio component gets the second.
    EXPECT_EQ(j->components[2].proxyTrack, 0x20001u) << "the track it made first";
}

TEST_F(PrmGenerations, TheProxysPathGoesIntoThePlayoutProductsRows)
{
    TEST_CHILD_PEER playout("render_tests", "PrmPlayout.DISABLED_Serve", "KELD_PRM_PLAYOUT", {});
    ASSERT_NE(playout.port, 0);
    // Nothing listens on this port. The first round shows that a generation also ends, and keeps
    // its proxy, when the playout server cannot be reached.
    const uint16_t closed = TEST_LOOPBACK_FREE_PORT(SOCK_STREAM);
    for (const uint16_t port : {closed, playout.port}) {
        // A generation that has made its proxy (nothing to cut) and ends well.
        KELD_PRM_GENPROXY *j = generation(2, KELD_PRM_F_PLAYOUT_UPDATE | KELD_PRM_F_FILE_ONLY, 0, false);
        ASSERT_NE(j, nullptr);
        TEST_WRITE_FILE(proxies + "/clip-p.mov", {1, 2, 3});
        CLS_ADR_INIT(&j->setup.playout);
        j->setup.playout.kind = CLS_ADR_KIND_TCPIP;
        STR_C2P("127.0.0.1", j->setup.playout.host);
        j->setup.playout.port = int16_t(port);
        pset(j->playoutContainer, "Media");
        pset(j->playoutTitle, "source");
        // Fills in the proxy's file and url, from which the path for the rows is taken.
        KELDCOM_RESOLVE_MATERIAL_FILESPEC_EXT(&j->destination, j->proxyName, &j->proxyFile, j->proxyUrl, 0);
        // The path expected in the rows, written with backslashes. It is worked out before the end
        // call, because the generation may not be used once it is freed.
        uint8_t path[256] = {};
        CP_FS_OBJ_OBJURL_GET_PATHNAME(j->proxyUrl, OBJURL_STYLE_BACKSLASH, path, 1);
        ASSERT_NE(path[0], 0);
        const uint32_t id = j->id;
        // 0 ends the generation as a success, where the live test passes 1 to cancel.
        _KELDPRM_GENPROXY_END(j, 0);
        ASSERT_TRUE(alive(id)) << "the link keeps it";
        EXPECT_TRUE(pump([&] { return !alive(id); }, 20)) << "freed once the link closed";
        EXPECT_TRUE(std::filesystem::exists(proxies + "/clip-p.mov")) << "the proxy stays";
        // There is no server to read rows from in this round.
        if (port == closed) continue;
        for (const uint32_t table : {kCLIP, kCOMM}) {
            const auto rows = playoutProxies(playout.port, table);
            ASSERT_EQ(rows.size(), 2u);
            EXPECT_EQ(rows.at("source"), str(path)) << "table " << table;
            EXPECT_EQ(rows.at("other"), "") << "another title keeps its row";
        }
    }
}

}  // namespace prmchunk_test
