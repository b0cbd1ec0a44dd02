// Timeline flattening: the graphics sequence file's text, and the engine
// in this process beside the content and resource engines, on a seeded
// content base with an ffmpeg-made DV movie: the output movie read back by
// ffprobe, the rows written, the events 3304, the refusals.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/rem.h"
#include "app/remdata.h"
#include "app/swixel.h"
#include "app/sysmess.h"
#include "core/core.h"
#include "content/dirsetup.h"
#include "core/objurl.h"
#include "core/pools.h"
#include "engine/comaddmat.h"
#include "engine/comcjob.h"
#include "engine/comdel.h"
#include "engine/engine.h"
#include "engine/feed_world.h"
#include "engine/tl_world.h"
#include "events/evmeng.h"
#include "events/evmflat.h"
#include "media/media_tools.h"
#include "media/qtmovie.h"
#include "media/qtutil.h"
#include "platform/ticks.h"
#include "render/prmapi.h"
#include "render/prmrec.h"

namespace evmflat {

using namespace tlw;

/* ---- the graphics sequence file ------------------------------------------------------------- */

// A graphics data block: template and (name, value) tags.
std::vector<uint8_t> graphics(const std::string &templ, const std::vector<std::pair<std::string, std::string>> &tags)
{
    // The block is a fixed head and one fixed-size entry for each tag, zeroed first so that unused
    // bytes are 0. Names, values and the template are strings with a length byte in front, so each
    // must be under 256 bytes and fit its slot. The tag count is written in the machine's own
    // order.
    std::vector<uint8_t> b(KELDEVM_GS_TAGS_AT + tags.size() * KELDEVM_GS_TAG_SIZE, 0);
    b[0] = uint8_t(templ.size());
    memcpy(&b[1], templ.data(), templ.size());
    const uint32_t n = uint32_t(tags.size());
    memcpy(&b[KELDEVM_GS_COUNT_AT], &n, 4);
    for (size_t i = 0; i < tags.size(); i++) {
        uint8_t *t = &b[KELDEVM_GS_TAGS_AT + i * KELDEVM_GS_TAG_SIZE];
        t[KELDEVM_GS_TAG_NAME_AT] = uint8_t(tags[i].first.size());
        memcpy(t + KELDEVM_GS_TAG_NAME_AT + 1, tags[i].first.data(), tags[i].first.size());
        t[KELDEVM_GS_TAG_VALUE_AT] = uint8_t(tags[i].second.size());
        memcpy(t + KELDEVM_GS_TAG_VALUE_AT + 1, tags[i].second.data(), tags[i].second.size());
    }
    return b;
}

CPT tc(uint8_t h, uint8_t m, uint8_t s, uint8_t f) { return CPT{h, m, s, f, 0}; }

// Takes the events by a reference that can be changed, as KELDEVM_GS_TEXT gets the array itself
// and does the sorting. The text is copied out by its size before the buffer is disposed of, since
// the string must not point into it.
std::string textOf(std::vector<KELDEVM_GS_EVENT> &events)
{
    MEM_BUF *b = MEM_BUF_NEW(1024, 1024);
    CPT last{};
    EXPECT_EQ(KELDEVM_GS_TEXT(events.data(), uint16_t(events.size()), b, &last), 1);
    std::string s(static_cast<const char *>(MEM_BUF_GET_DATA(b)), MEM_BUF_GET_DATASIZE(b));
    MEM_BUF_DISPOSE(&b);
    return s;
}

// The event lines alone: "TC ACTION TEMPLATE" and the tags after them.
std::vector<std::string> eventLines(const std::string &text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    // Leading tabs are kept, so the expected lines check the indentation too. A closing line such
    // as "</EVENT>" does not contain "<EVENT" and is passed over.
    for (std::string line; std::getline(in, line);)
        if (line.find("<EVENT") != std::string::npos || line.find("<TAG") != std::string::npos) out.push_back(line);
    return out;
}

struct GraphicsText : ::testing::Test {
    void SetUp() override
    {
        TEST_RESET_CORE();
        // Frames mean 25 a second in the texts and times below; the format is global, so it is set
        // before each test.
        SMPTE_SET_FORMAT(SMPTE_F_25);
    }
};

// Two contents of one template (letter case aside) meeting at one time make
// one UPDATE with the second's tags; different templates meeting there make
// the HIDE of the first before the SHOW of the second.
TEST_F(GraphicsText, UpdatesWhereOneTemplateTakesOverAndHidesBeforeShows)
{
    struct Case {
        const char *what, *second;
        std::vector<std::string> lines;
    } cases[] = {
        {"same template, other case", "lower",
         {"\t<EVENT TC=\"10:00:00:00\" ACTION=\"SHOW\" TEMPLATE=\"Lower\">", "\t\t<TAG NAME=\"name\">\"Ann\"</TAG>",
          "\t<EVENT TC=\"10:00:05:00\" ACTION=\"UPDATE\" TEMPLATE=\"lower\">", "\t\t<TAG NAME=\"name\">\"Bob\"</TAG>",
          "\t<EVENT TC=\"10:00:09:00\" ACTION=\"HIDE\" TEMPLATE=\"lower\">"}},
        {"other templates", "Strap",
         {"\t<EVENT TC=\"10:00:00:00\" ACTION=\"SHOW\" TEMPLATE=\"Lower\">", "\t\t<TAG NAME=\"name\">\"Ann\"</TAG>",
          "\t<EVENT TC=\"10:00:05:00\" ACTION=\"HIDE\" TEMPLATE=\"Lower\">",
          "\t<EVENT TC=\"10:00:05:00\" ACTION=\"SHOW\" TEMPLATE=\"Strap\">", "\t\t<TAG NAME=\"name\">\"Bob\"</TAG>",
          "\t<EVENT TC=\"10:00:09:00\" ACTION=\"HIDE\" TEMPLATE=\"Strap\">"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const auto a = graphics("Lower", {{"name", "Ann"}}), b = graphics(c.second, {{"name", "Bob"}});
        // The second content comes first: the sort, not the order given, decides.
        std::vector<KELDEVM_GS_EVENT> events = {{tc(10, 0, 5, 0), 0, 0, b.data()},
                                                {tc(10, 0, 9, 0), 1, 0, b.data()},
                                                {tc(10, 0, 0, 0), 0, 0, a.data()},
                                                {tc(10, 0, 5, 0), 1, 0, a.data()}};
        const std::string text = textOf(events);
        EXPECT_EQ(eventLines(text), c.lines) << text;
        // Searching backwards from position 0 can only match at the very start, so this says that
        // the text begins with the header. The last 12 characters are "</SEQUENCE>" and its
        // newline.
        EXPECT_EQ(text.rfind("<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n<SEQUENCE>\n\n", 0), 0u);
        EXPECT_EQ(text.substr(text.size() - 12), "</SEQUENCE>\n");
    }
}

// Markup and Latin-1 in names and values are escaped and written as UTF-8:
// the file is well-formed XML.
TEST_F(GraphicsText, EscapesMarkupAndWritesUtf8)
{
    if (!MEDIA_TOOL_PRESENT("xmllint", "--version")) GTEST_SKIP() << "xmllint missing";
    const auto a = graphics("a<b", {{"n&m", "a<b & c \xE9\""}});
    // One content from second 1 to second 2, so the same template name is escaped in a SHOW and in
    // a HIDE line. The Latin-1 byte E9 in the tag value must come out as the two bytes C3 A9.
    std::vector<KELDEVM_GS_EVENT> events = {{tc(0, 0, 1, 0), 0, 0, a.data()}, {tc(0, 0, 2, 0), 1, 0, a.data()}};
    const std::string text = textOf(events);
    EXPECT_NE(text.find("TEMPLATE=\"a&lt;b\""), std::string::npos) << text;
    EXPECT_NE(text.find("<TAG NAME=\"n&amp;m\">\"a&lt;b &amp; c \xC3\xA9&quot;\"</TAG>"), std::string::npos) << text;
    const std::string file = TEST_TEMP_DIR("kgs") + "/t.kgs";
    // The stream is a temporary and is closed at the end of this statement, so the file is
    // complete when xmllint reads it in the next one.
    std::ofstream(file, std::ios::binary) << text;
    EXPECT_EQ(MEDIA_RUN({"xmllint", "--noout", file}), 0);
}

// A tag count beyond the block is refused before a tag is read; a count
// in the other order is taken as such.
TEST_F(GraphicsText, TagCountIsCheckedAgainstTheBlock)
{
    auto a = graphics("Lower", {{"name", "Ann"}, {"role", "Host"}});
    uint32_t n = 0;
    EXPECT_EQ(KELDEVM_GS_TAG_COUNT(a.data(), uint32_t(a.size()), &n), 1);
    EXPECT_EQ(n, 2u);
    // Read in the machine's order this is 33554432, far more than the block can hold, so only the
    // swapped reading, 2, is possible.
    const uint32_t swapped = __builtin_bswap32(2u);
    memcpy(&a[KELDEVM_GS_COUNT_AT], &swapped, 4);
    EXPECT_EQ(KELDEVM_GS_TAG_COUNT(a.data(), uint32_t(a.size()), &n), 1);
    EXPECT_EQ(n, 2u);
    // The block has room for two tags. Three is too many in either byte order, so neither reading
    // can be accepted.
    const uint32_t three = 3;
    memcpy(&a[KELDEVM_GS_COUNT_AT], &three, 4);
    EXPECT_EQ(KELDEVM_GS_TAG_COUNT(a.data(), uint32_t(a.size()), &n), 0);
    EXPECT_EQ(KELDEVM_GS_TAG_COUNT(a.data(), 100, &n), 0) << "shorter than the tag table";
    TEST_FILED_MESSAGES();
}

/* ---- the engine ---------------------------------------------------------------------------------- */

constexpr uint32_t kFolder = 10, kDest = 30, kSourceClip = 100, kSourceMaterial = 200, kTimelineId = 300;
constexpr uint32_t kVideoTrack = 301, kAudioTrack = 302;
constexpr uint32_t kVISO = CP_FOURCC("VISO"), kAUS1 = CP_FOURCC("AUS1");
constexpr uint32_t fMEDI = CP_FOURCC("MEDI"), fMCON = CP_FOURCC("MCON"), fFNAM = CP_FOURCC("FNAM"),
                   fFLAV = CP_FOURCC("FLAV"), fMSTA = CP_FOURCC("MSTA"), fKIND = CP_FOURCC("KIND"),
                   fDATA = CP_FOURCC("DATA"), fTRCK = CP_FOURCC("TRCK"), fBFLV = CP_FOURCC("BFLV");
constexpr uint32_t kStatusReady = 2;
constexpr uint32_t kFrames = 50;   // the timeline: two seconds

struct Heard {
    uint32_t id, state, value1, value2;
    std::string text;
};
std::vector<Heard> gHeard;
std::vector<uint32_t> gMessages;   // system message ids
std::vector<std::string> gLog;     // the engines' log lines
// Keeps the flatten progress events and claims none of them. The block has 324 bytes: four
// big-endian words for id, state and two values, then at byte 60 the length of the text and the
// text after it. The size is checked before anything is read.
int32_t eventHook(void *, uint32_t code, void *data, uint32_t size, uint32_t, uint32_t, int32_t mode)
{
    if (mode != KELD_IMC_MODE_EVENT || code != KELDACM_EVENT_FLATTEN_PROGRESS || size != 324) return 0;
    const auto *p = static_cast<const uint8_t *>(data);
    gHeard.push_back({CORE_GET_BE32(p), CORE_GET_BE32(p + 4), CORE_GET_BE32(p + 8), CORE_GET_BE32(p + 12),
                      std::string(reinterpret_cast<const char *>(p + 61), p[60])});
    return 0;
}
// Stands in for the receiver of system messages. The id is kept only when it is not 0, as plain
// log lines carry none, while the text goes to gLog in either case. Returning 1 marks the request
// as taken.
int32_t sysmessHook(void *, uint32_t, void *data, uint32_t size, uint32_t, uint32_t, int32_t mode)
{
    if (mode != KELD_IMC_MODE_REQUEST || size < KELDACM_SYSMESS_SIZE) return 0;
    const auto *p = static_cast<const uint8_t *>(data);
    if (const uint32_t id = CORE_GET_BE32(p + offsetof(KELDACM_SYS_MESS, messageId))) gMessages.push_back(id);
    const uint8_t *text = p + offsetof(KELDACM_SYS_MESS, text);
    gLog.emplace_back(reinterpret_cast<const char *>(text + 1), text[0]);
    return 1;
}

// Property writes: (thing, property, value).
struct PropWrite {
    uint32_t thing, property;
    std::vector<uint8_t> value;
};
std::vector<PropWrite> gProps;
// Records the write and reports success, so the tests can see which properties the engine sets
// without a real handler behind it. A null value is kept as an empty one.
int32_t propSet(uint32_t thing, uint32_t, const void *value, uint32_t size, uint32_t property, uint32_t)
{
    const auto *p = static_cast<const uint8_t *>(value);
    gProps.push_back({thing, property, std::vector<uint8_t>(p, p + (p ? size : 0))});
    return 1;
}

// This clock stands still until a test changes gClock. Waits measured on it therefore end only
// where a test says so.
CPT gClock;
uint32_t heldClock(CPT *out, uint8_t, uint32_t, uintptr_t)
{
    *out = gClock;
    return 0;
}

// Runs the content, resource and event engines in one process. A test makes its rows with world(),
// or with the single steps where it needs other values, sends request(), and then calls pump(), as
// the work is done in jobs and idle calls. What the engines report ends up in gHeard, gMessages,
// gLog and gProps.
struct Flatten : World {
    std::string folder;
    uint32_t now = 1000;
    // Ties the movie library's start and stop to one object, which TearDown destroys explicitly to
    // fix the moment. The state is put back to its defaults, so the next test can start the
    // library again.
    struct MovieLayer {
        MovieLayer() { QT_INIT(); }
        ~MovieLayer()
        {
            if (gQT.installed || gQT.movieMutex) _QT_KILL(0);
            gQT = QT_STATE{};
        }
    };
    std::unique_ptr<MovieLayer> movies;
    KELD_APPL_CONTENT_HANDLERS savedContent{};

    void SetUp() override
    {
        World::SetUp();
        gHeard.clear();
        gMessages.clear();
        gLog.clear();
        gProps.clear();
        // The handler table is global. The copy is put back in TearDown, or later tests would go
        // on calling propSet.
        savedContent = gKELD_APPL_CONTENT;
        gKELD_APPL_CONTENT.comPropSet = propSet;
        KELDREM_INIT(&modules);
        // The add and delete modules have to be in the table before start() brings up the content
        // engine. They give the flattener what it needs to add its output material and take
        // intermediate ones away.
        gKELDCOM_MODULES[KELDCOM_MOD_ADD] = gcKELDCOM_MODULE_LIST[KELDCOM_MOD_ADD];
        gKELDCOM_MODULES[KELDCOM_MOD_DELETE] = gcKELDCOM_MODULE_LIST[KELDCOM_MOD_DELETE];
        ASSERT_NO_FATAL_FAILURE(start());
        KELDEVM_INIT(&modules);
        ASSERT_NE(gKELDEVM_ENG, nullptr);
        KELDACM_IMC_REGISTER_MODULE_EXT(KELDACM_SYSMESS_ID, sysmessHook, 0, 0, 0, 0, 0);
        KELDACM_IMC_REGISTER_MODULE_EXT(CP_FOURCC("test"), eventHook, 0, 0, 0, 0, 0);
        PLAT_TICKS_FIX(1, now);
        gClock = CPT{10, 0, 0, 0, 150000};
        CP_ASYNC_CLOCK_SET_SOURCE(heldClock, 0);
        folder = TEST_TEMP_DIR("flatten");
        movies = std::make_unique<MovieLayer>();
    }
    void TearDown() override
    {
        // The event engine goes while the movie layer still exists, because its flatteners may
        // hold open movies. The resource engine follows once nobody uses its tables.
        KELDEVM_KILL();
        movies.reset();
        KELDREM_KILL();
        gKELD_APPL_CONTENT = savedContent;
        World::TearDown();
    }
    static void resource(uint32_t table, uint32_t id, const std::vector<std::pair<uint32_t, std::vector<uint8_t>>> &bytes,
                         const std::vector<Value> &values)
    {
        NTM_CURS *c = NTM_CURS_NEW(KELDREM_BASE_ID, table, NTM_CURS_F_RAW | NTM_CURS_F_NO_ECHO, nullptr, nullptr, 0);
        ASSERT_NE(c, nullptr);
        ASSERT_TRUE(NTM_CURS_SELECTION_CREATE(c, 1, 0));
        NTM_CURS_FIELD_SET_EXTENDED(c, 1, NTM_HEADER_ID, 0, &id, 4, NTM_CURS_SET_QUIET);
        for (const auto &[f, b] : bytes) NTM_CURS_FIELD_SET_EXTENDED(c, 1, f, 0, b.data(), uint32_t(b.size()), NTM_CURS_SET_RAW_SIZE);
        for (const Value &v : values) {
            // Only words and texts are handled, and a value of another kind is passed over without
            // a message. A text goes in with its length byte and must be at most 63 bytes long.
            if (v.kind == Value::kWord) {
                NTM_CURS_FIELD_SET_BY_VAL(c, 1, v.field, 0, v.word);
            } else if (v.kind == Value::kText) {
                uint8_t p[64] = {uint8_t(v.text.size())};
                memcpy(p + 1, v.text.data(), v.text.size());
                NTM_CURS_FIELD_SET_EXTENDED(c, 1, v.field, 0, p, p[0] + 1u, 0);
            }
        }
        EXPECT_EQ(NTM_CURS_SELECTION_INSERT(c, 1), 1);
        NTM_CURS_DISPOSE(&c);
    }
    // The destination: output and render container the folder, the kinds.
    void destination(uint32_t container, uint32_t id = kDest, uint32_t options = 0, uint32_t startTimeCode = 0)
    {
        // The settings sit inside a larger block at KELDEVM_FLAT_DEST_AT, the rest of which stays
        // 0. Container 0 is allowed, and one test uses it for a destination that cannot be
        // resolved.
        std::vector<uint8_t> data(KELD_SWXL_DESTPROP_SIZE, 0);
        KELDEVM_FLAT_DEST d{};
        d.container = container;
        d.renderContainer = container;
        d.audioKind = d.videoKind = d.clipKind = 1;
        d.options = options;
        d.startTimeCode = startTimeCode;
        memcpy(data.data() + KELDEVM_FLAT_DEST_AT, &d, sizeof d);
        resource(CP_FOURCC("DEST"), id, {{fDATA, data}}, {T(kName, "Final")});
    }
    // A 2-second DV movie with 48 kHz sound (made once for the suite), its
    // material and clip rows.
    static inline std::string sSource;   // its folder outlives the tests
    static void SetUpTestSuite() { sSource = TEST_TEMP_DIR("flatsrc") + "/src.mov"; }
    void source()
    {
        // The first test that needs the movie makes it, and later ones find the file and skip the
        // encoding. Each test then gets its own copy in `folder`, the place its container points
        // to, so it can't disturb the file the others copy.
        if (!std::ifstream(sSource).good()) {
            const std::string made = sSource;
            ASSERT_EQ(MEDIA_FFMPEG({"-f", "lavfi", "-i", "testsrc=size=720x576:rate=25", "-f", "lavfi", "-i",
                                    "sine=frequency=440:sample_rate=48000", "-t", "2", "-map", "0", "-map", "1",
                                    "-c:v", "dvvideo", "-pix_fmt", "yuv420p", "-c:a", "pcm_s16be", "-ac", "2", made}),
                      0);
        }
        std::ifstream in(sSource, std::ios::binary);
        std::ofstream(folder + "/src.mov", std::ios::binary) << in.rdbuf();
        put(fMEDI, kSourceMaterial,
            {T(kName, "src"), T(fFNAM, "src.mov"), W(fMCON, kFolder), W(fFLAV, CP_FOURCC("MooV")),
             W(fMSTA, kStatusReady), W(fKIND, 1)});
        // The material is found through its container and file name; the clip points to the
        // material. The two COME rows then say which track of the file serves which component:
        // 0x10001 the picture and 0x20001 the sound.
        put(kCLIP, kSourceClip, {T(kName, "Source"), F(kDuration, kFrames), F(kOffset, kFrames), W(fMEDI, kSourceMaterial)});
        put(kCOME, 101, {W(kCLIP, kSourceClip), W(fMEDI, kSourceMaterial), W(kComponent, kVISO), W(fTRCK, 0x10001)});
        put(kCOME, 102, {W(kCLIP, kSourceClip), W(fMEDI, kSourceMaterial), W(kComponent, kAUS1), W(fTRCK, 0x20001)});
    }
    // The timeline: a video and an audio track, each with one content of
    // the whole source at the given speed (its length in frames).
    void timeline(uint32_t length = kFrames, float rate = 1.0f)
    {
        resource(CP_FOURCC("COMP"), kVISO, {}, {T(kName, "Video"), W(fBFLV, CP_FOURCC("vide"))});
        resource(CP_FOURCC("COMP"), kAUS1, {}, {T(kName, "Audio 1"), W(fBFLV, CP_FOURCC("soun"))});
        put(kTimeline, kTimelineId, {T(kName, "Story"), F(kDuration, length)});
        put(kTLTR, kVideoTrack, {W(kTimeline, kTimelineId), W(kComponent, kVISO), W(kFlag, 1)});
        put(kTLTR, kAudioTrack, {W(kTimeline, kTimelineId), W(kComponent, kAUS1), W(kFlag, 1)});
        // Contents 311 and 312 get the rows 1311 and 1312, which name the source clip with its
        // offset. The length is counted in timeline frames, so 25 frames at rate 2 take all 50
        // frames of the source.
        for (const auto &[content, track] : {std::pair{311u, kVideoTrack}, std::pair{312u, kAudioTrack}}) {
            put(kTLTM, content + 1000, {R(kOffset, 0), W(kCLIP, kSourceClip)});
            put(kTLTC, content, {W(kTLTR, track), W(kTLTM, content + 1000), F(kOffset, 0), F(kDuration, length),
                                 R(kRate, rate)});
        }
    }
    void world()
    {
        ASSERT_NO_FATAL_FAILURE(FEED_FOLDER_CONTAINER(kFolder, folder));
        ASSERT_NO_FATAL_FAILURE(destination(kFolder));
        ASSERT_NO_FATAL_FAILURE(source());
        ASSERT_NO_FATAL_FAILURE(timeline());
    }
    // 'mevm' code 1 from this process; the flattener id (0 refused).
    uint32_t request(uint32_t options, uint32_t clip = 0, uint32_t startTc = 0, uint32_t dest = kDest,
                     uint32_t timelineId = kTimelineId)
    {
        KELDEVM_FLATTEN_REQUEST r{};
        r.timelineId = timelineId;
        r.clipId = clip;
        r.options = options;
        r.destinationId = dest;
        r.startTimeCode = startTc;
        // The request is filled in as plain values and converted to the order of the wire in one
        // step. Nothing may be changed in it after this call.
        KELDEVM_FLATTEN_REQUEST_SWIXEL(&r);
        const Bytes b(reinterpret_cast<uint8_t *>(&r), reinterpret_cast<uint8_t *>(&r) + sizeof r);
        ComOutcome &o = COM_TEST_SEND(outcomes, KELD_IMC_ID_EVENT, KELDEVM_MSG_TL_FLATTEN, b, 0);
        // An answer that is not four bytes long gives 0 as well, so a caller can't tell it from a
        // refusal by this value; gMessages and gLog hold the reason.
        return o.data.size() == 4 ? CORE_GET_BE32(o.data.data()) : 0;
    }
    // The bases' jobs, the deferred calls and the idle hooks, bounded: until
    // the flatteners are gone or wait (running, with a render out), or the
    // rounds are used up.
    void pump(int rounds = 40)
    {
        for (int i = 0; i < rounds; i++) {
            // At least five rounds run before the first look, as a fresh request needs some turns
            // to get going. After that the loop ends early when each flattener is idle or waits
            // for a render that only the test can answer. An empty list ends it too.
            if (i > 4 && std::all_of(gEVMSRVFLATTENERS.begin(), gEVMSRVFLATTENERS.end(), [](const KELDEVM_FLATTENER *f) {
                    return !f->startRequest && (!f->running || (f->progress & 0x1C00));
                }))
                break;
            drain();
            NTM_BASE *r = NTM_BASE_FIND(KELDREM_BASE_ID);
            // The resource base has its own job queue, which drain() is not relied on to empty.
            // The inner limit of 100 keeps a job that queues itself again from holding the loop.
            for (int j = 0; r && j < 100 && !NTM_JOB_CUE_EMPTY(r); j++) _NTM_JOB_IDLE_ALL(r);
            _CP_ASYNC_TASKS();
            CP_CORE_HOOK_CALL(CP_HOOK_FOREGROUND);
            KELDCOM_IDLE();
        }
    }
    std::vector<uint32_t> states(uint32_t id) const
    {
        // The events of one flattener in the order they came, so a comparison checks both the
        // states and their sequence. Others' events are left out.
        std::vector<uint32_t> out;
        for (const Heard &h : gHeard)
            if (h.id == id) out.push_back(h.state);
        return out;
    }
    static int logged(const std::string &line) { return int(std::count(gLog.begin(), gLog.end(), line)); }
    // Returns the first clip with that name, or 0 when there is none. It is used where a request
    // gave no output clip and the engine made one.
    static uint32_t clipNamed(const std::string &name)
    {
        for (const auto &[id, r] : records(kCLIP))
            if (text(kCLIP, r, kName) == name) return id;
        return 0;
    }
};

int frameCount(const std::map<std::string, std::string> &p, int stream)
{
    // A stream without a frame count gives -1, which can't equal an expected number, so a missing
    // value fails the check and does not read as zero frames.
    const auto it = p.find(std::to_string(stream) + ".nb_frames");
    return it == p.end() ? -1 : std::atoi(it->second.c_str());
}

// Render kinds 1 and clip kind 1: no render job, the reference movie is the
// result, read by ffprobe with the timeline's two seconds of video and
// sound and, with option 0x4000, a time-code track at the start asked for.
// Without an output clip a clip named like the timeline is made; 3304
// tells 1, then 3; the destination's start time code becomes the clip's
// material origin.
TEST_F(Flatten, ReferenceMovieOfTheTimeline)
{
    if (!MEDIA_TOOL_PRESENT("ffmpeg", "-version")) GTEST_SKIP() << "ffmpeg missing";
    ASSERT_NO_FATAL_FAILURE(FEED_FOLDER_CONTAINER(kFolder, folder));
    // The destination adds the material origin from its start time code.
    ASSERT_NO_FATAL_FAILURE(destination(kFolder, kDest, KELDEVM_FLAT_O_ORIGIN | KELDEVM_FLAT_O_ORIGIN_DEST, 0x09000000));
    ASSERT_NO_FATAL_FAILURE(source());
    ASSERT_NO_FATAL_FAILURE(timeline());
    // Option 0x100 without graphics contents: no sequence file, no material.
    const uint32_t id = request(KELDEVM_FLAT_O_TIMECODE | KELDEVM_FLAT_O_GRAPHICS, 0, 0x0A000000);
    ASSERT_NE(id, 0u) << TEST_FILED_MESSAGES();
    pump();
    EXPECT_EQ(states(id), (std::vector<uint32_t>{KELDEVM_FLAT_S_SUCCEEDED, KELDEVM_FLAT_S_CLOSED}))
        << TEST_FILED_MESSAGES();
    const uint32_t clip = clipNamed("Story");
    ASSERT_NE(clip, 0u);
    EXPECT_EQ(frames(kCLIP, records(kCLIP).at(clip), kDuration), kFrames);
    const auto p = MEDIA_PROBE(folder + "/Story.mov");
    std::map<std::string, int> kinds;
    // Four places are looked at though three streams are expected, so a fourth stream of one of
    // these kinds raises its count above 1 and fails. The order of the streams is left open.
    for (int s = 0; s < 4; s++) {
        const auto it = p.find(std::to_string(s) + ".codec_type");
        if (it == p.end()) continue;
        kinds[it->second]++;
        const std::string at = std::to_string(s);
        if (it->second == "video") {
            EXPECT_EQ(frameCount(p, s), int(kFrames));
        } else if (it->second == "audio") {
            EXPECT_EQ(p.at(at + ".sample_rate"), "48000");
        } else if (it->second == "data") {
            EXPECT_EQ(p.at(at + ".codec_tag_string"), "tmcd");
        }
    }
    EXPECT_EQ(kinds["video"], 1);
    EXPECT_EQ(kinds["audio"], 1);
    EXPECT_EQ(kinds["data"], 1) << "the time-code track";
    CP_FSSPEC movie{};
    ASSERT_EQ(FT_PATH_TO_SPEC((folder + "/Story.mov").c_str(), &movie, 0), 0);
    QT_MOVIE *o = QT_MOVIE_OPEN(&movie, QT_MOVIE_F_INACTIVE);
    ASSERT_NE(o, nullptr);
    MV_TRACK t = MV_GET_MOVIE_INDTRACK_TYPE(o->movie, 1, MV_TIMECODE_TYPE);
    // It stays -1 when the movie has no time-code track, so that case fails the comparison below
    // and can't pass as a start at 0.
    int64_t start = -1;
    if (t) MV_TIMECODE_TRACK_START(t, &start);
    QT_MOVIE_DISPOSE(&o);
    // Counted in frames: 10 hours of 3600 seconds at 25 frames are 900000.
    EXPECT_EQ(start, 10 * 3600 * 25) << "10:00:00:00";
    EXPECT_TRUE(gKELDEVM_ENG && gEVMSRVFLATTENERS.empty());
    EXPECT_FALSE(std::ifstream(folder + "/Story.kgs").good());
    ASSERT_EQ(gProps.size(), 1u);
    EXPECT_EQ(gProps[0].thing, clip);
    EXPECT_EQ(gProps[0].property, CP_FOURCC("MORI"));
    // The origin is a block of 200 bytes with the in point at 128 and the out point at 132. 50
    // frames at 25 a second are two seconds, so 09:00:00:00 becomes 09:00:02:00.
    ASSERT_EQ(gProps[0].value.size(), 200u);
    EXPECT_EQ(CORE_GET_BE32(&gProps[0].value[128]), 0x09000000u) << "in: the destination's start";
    EXPECT_EQ(CORE_GET_BE32(&gProps[0].value[132]), 0x09000200u) << "out: two seconds later";
    for (const auto &[mid, r] : records(fMEDI)) EXPECT_NE(word(fMEDI, r, fFLAV), CP_FOURCC("KGGS"));
}

}  // namespace evmflat

namespace evmflat {

// A second request for a timeline in flatten is refused with system
// message 27; a destination without a container never starts.
TEST_F(Flatten, RefusedWhileRunningAndWithoutContainer)
{
    if (!MEDIA_TOOL_PRESENT("ffmpeg", "-version")) GTEST_SKIP() << "ffmpeg missing";
    ASSERT_NO_FATAL_FAILURE(world());
    const uint32_t first = request(0);
    ASSERT_NE(first, 0u);
    // Sent before pump(), while the first request has not yet done its work. Pumping in between
    // would let the first one finish and be removed, and the second would then be accepted.
    EXPECT_EQ(request(0), 0u);
    EXPECT_EQ(gMessages, std::vector<uint32_t>{KELDEVM_FLAT_SM_RUNNING});
    EXPECT_EQ(logged("Flatten Failed, Flatten for timeline already running"), 1);
    pump();
    EXPECT_EQ(states(first), (std::vector<uint32_t>{KELDEVM_FLAT_S_SUCCEEDED, KELDEVM_FLAT_S_CLOSED}));

    ASSERT_NO_FATAL_FAILURE(destination(0, kDest + 1));
    const uint32_t none = request(0, 0, 0, kDest + 1);
    // The request itself is accepted and gets an id. The container is looked up only once the work
    // starts, so the failure shows in the log and not in the answer.
    ASSERT_NE(none, 0u);
    pump();
    EXPECT_EQ(logged("Flatten Container Not Resolved, incorrect setup"), 1);
    EXPECT_TRUE(states(none).empty()) << "never started";
    // It stays in the list without running and without an event. pump() ends all the same, as it
    // does not wait for a flattener that is neither asked to start nor running.
    ASSERT_EQ(gEVMSRVFLATTENERS.size(), 1u);
    // Code 2 closes it.
    uint8_t id[4];
    CORE_PUT_BE32(id, none);
    COM_TEST_SEND(outcomes, KELD_IMC_ID_EVENT, KELDEVM_MSG_TL_FLATTEN_CLOSE, Bytes(id, id + 4), 0);
    EXPECT_TRUE(gEVMSRVFLATTENERS.empty());
    EXPECT_EQ(states(none), std::vector<uint32_t>{KELDEVM_FLAT_S_CLOSED});
}

// A content at speed 2 takes twice its length of source, scaled into its
// own length, and marks the flatten as needing rendering: with option 0x40
// the flatten fails with message 26.
TEST_F(Flatten, SpeedTwoIsScaledAndFailsWhereRenderingIsRefused)
{
    if (!MEDIA_TOOL_PRESENT("ffmpeg", "-version")) GTEST_SKIP() << "ffmpeg missing";
    ASSERT_NO_FATAL_FAILURE(FEED_FOLDER_CONTAINER(kFolder, folder));
    ASSERT_NO_FATAL_FAILURE(destination(kFolder));
    ASSERT_NO_FATAL_FAILURE(source());
    // 25 frames at speed 2 use 50 frames of source and must come out as one second.
    ASSERT_NO_FATAL_FAILURE(timeline(kFrames / 2, 2.0f));
    const uint32_t id = request(KELDEVM_FLAT_O_NO_RENDER);
    ASSERT_NE(id, 0u);
    pump();
    EXPECT_EQ(states(id), (std::vector<uint32_t>{KELDEVM_FLAT_S_FAILED, KELDEVM_FLAT_S_CLOSED}));
    EXPECT_EQ(gMessages, std::vector<uint32_t>{KELDEVM_FLAT_SM_NEEDS_RENDER});
    // The movie is still written although the flatten fails, so its scaling can be measured here.
    // A data stream, if there is one, is not measured.
    const auto p = MEDIA_PROBE(folder + "/Story.mov");
    for (int s = 0; s < 3; s++) {
        const std::string at = std::to_string(s);
        if (p.count(at + ".codec_type") && p.at(at + ".codec_type") != "data") {
            EXPECT_EQ(p.at(at + ".duration"), "1.000000") << "stream " << s;
        }
    }
}

// The render manager as the test's 'mprm' hook: jobs kept, answered by hand.
struct RenderJob {
    KELDACM_IMC_MSG *message;
    KELD_RFU_JOB job;
};
std::vector<RenderJob> gJobs;
// Takes a render request without answering it: the message is kept with a copy of the job, and the
// test replies to it later. Only the copy is converted to the machine's order, the message's own
// data stays as it came. Returning 1 claims the request.
int32_t renderHook(void *m, uint32_t code, void *data, uint32_t size, uint32_t, uint32_t, int32_t mode)
{
    if (mode != KELD_IMC_MODE_REQUEST || code != KELDPRM_MSG_RENDER_JOB || size != KELD_RFU_JOB_SIZE) return 0;
    RenderJob j{static_cast<KELDACM_IMC_MSG *>(m), {}};
    memcpy(&j.job, data, sizeof j.job);
    KELD_RFU_SWIXEL(&j.job);
    gJobs.push_back(j);
    return 1;
}

std::string tail(const char *url)
{
    // Gives what stands after the last "=" of the address, with the closing bracket still on it,
    // as in "Story.aif]". Without any "=" the position wraps to 0 and the whole string comes back.
    const std::string s(url);
    return s.substr(s.rfind('=') + 1);
}

// Audio kind 7 sends an ".aif" render of format 2 with the destination's
// parameters, video kind 5 an ".avi" of format 6 from a copy of the movie
// without its sound (gone once rendered); their progress becomes 3304
// state 5, the video's after the audio's; clip kind 4 then renders ".dv"
// and attaches it with 'VISO' on 'VIDE' and 'MIXL' on 'AUS1'.
TEST_F(Flatten, RendersAreSentAndTheirFilesAttached)
{
    if (!MEDIA_TOOL_PRESENT("ffmpeg", "-version")) GTEST_SKIP() << "ffmpeg missing";
    gJobs.clear();
    KELDACM_IMC_REGISTER_MODULE_EXT(KELD_IMC_ID_PROXY, renderHook, 0, 0, 0, 0, 0);
    ASSERT_NO_FATAL_FAILURE(FEED_FOLDER_CONTAINER(kFolder, folder));
    {
        std::vector<uint8_t> data(KELD_SWXL_DESTPROP_SIZE, 0);
        KELDEVM_FLAT_DEST d{};
        d.container = d.renderContainer = kFolder;
        d.audioKind = 7;
        d.videoKind = 5;
        d.clipKind = 4;
        // The parameters are a 16-bit byte count followed by the bytes. The job must arrive with
        // settingsSize 3 and the settings "abc", without the count in front.
        const uint16_t n = 3;
        memcpy(d.audioParams, &n, 2);
        memcpy(d.audioParams + 2, "abc", 3);
        memcpy(data.data() + KELDEVM_FLAT_DEST_AT, &d, sizeof d);
        resource(CP_FOURCC("DEST"), kDest, {{fDATA, data}}, {T(kName, "Render")});
    }
    ASSERT_NO_FATAL_FAILURE(source());
    ASSERT_NO_FATAL_FAILURE(timeline());
    const uint32_t id = request(0);
    ASSERT_NE(id, 0u);
    pump();
    // Both renders are out at once, the audio first. The indexes below, and the order of the
    // replies, rest on this.
    ASSERT_EQ(gJobs.size(), 2u) << TEST_FILED_MESSAGES();
    const KELD_RFU_JOB &audio = gJobs[0].job, &video = gJobs[1].job;
    EXPECT_EQ(audio.reference, id);
    EXPECT_EQ(tail(audio.output), "Story.aif]");
    EXPECT_EQ(tail(audio.input), "Story.fin.mov]");
    EXPECT_EQ(audio.u.exp.exportKind, 2u);
    EXPECT_EQ(audio.u.exp.settingsSize, 3u);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(audio.u.exp.settings), 3), "abc");
    EXPECT_EQ(tail(video.output), "Story.avi]");
    EXPECT_EQ(video.u.exp.exportKind, 6u);
    std::string copy = tail(video.input);
    // The bracket at the end is cut off, which leaves the file's name in the render container, the
    // same folder as the output's.
    copy = folder + "/" + copy.substr(0, copy.size() - 1);
    {
        const auto p = MEDIA_PROBE(copy);
        // Exactly one of the first two streams may exist. The next line then checks that this one
        // is the picture.
        EXPECT_EQ(p.count("0.codec_type") + p.count("1.codec_type"), 1u) << copy;
        EXPECT_EQ(p.count("0.codec_type") ? p.at("0.codec_type") : "", "video") << "no sound in the copy";
    }
    // Sends a partial answer on the kept message, with both numbers big-endian as on the wire. The
    // message remains open, so more progress or the final reply can follow.
    const auto progress = [&](const RenderJob &j, uint32_t done, uint32_t total) {
        KELD_PRM_PROGRESS p{};
        CORE_PUT_BE32(reinterpret_cast<uint8_t *>(&p.done), done);
        CORE_PUT_BE32(reinterpret_cast<uint8_t *>(&p.total), total);
        KELDACM_IMC_REPLY_EXT(j.message, KELDPRM_MSG_PROGRESS, &p, sizeof p, 0, 0);
    };
    progress(gJobs[0], 10, 50);
    ASSERT_FALSE(gHeard.empty());
    EXPECT_EQ(gHeard.back().state, KELDEVM_FLAT_S_PROGRESS);
    EXPECT_EQ(gHeard.back().value1, 10u);
    EXPECT_EQ(gHeard.back().value2, 50u);
    EXPECT_EQ(gHeard.back().text, "Rendering Audio");
    progress(gJobs[1], 5, 50);
    // The audio stands at 10 when the video reports 5 of 50. Those 10 are added to both numbers,
    // which gives 15 of 60.
    EXPECT_EQ(gHeard.back().value1, 15u) << "after the audio's";
    EXPECT_EQ(gHeard.back().value2, 60u);
    EXPECT_EQ(gHeard.back().text, "Rendering Video");
    // The final reply uses the request's own code and no data. The clip render goes out only after
    // both of these, as the third job.
    KELDACM_IMC_REPLY(gJobs[0].message, KELDPRM_MSG_RENDER_JOB, nullptr, 0, 0);
    KELDACM_IMC_REPLY(gJobs[1].message, KELDPRM_MSG_RENDER_JOB, nullptr, 0, 0);
    // Checked before the next pump(), so the copy has to be removed within the reply itself.
    EXPECT_FALSE(std::ifstream(copy).good()) << "the copy goes with its render";
    pump();
    ASSERT_EQ(gJobs.size(), 3u) << TEST_FILED_MESSAGES();
    EXPECT_EQ(tail(gJobs[2].job.output), "Story.dv]");
    EXPECT_EQ(gJobs[2].job.u.exp.exportKind, 4u);
    KELDACM_IMC_REPLY(gJobs[2].message, KELDPRM_MSG_RENDER_JOB, nullptr, 0, 0);
    pump();
    turns();
    // Three starts, for audio, video and clip, with the two progress reports between the second
    // and the third. Success is told only when the last file has been attached.
    EXPECT_EQ(states(id), (std::vector<uint32_t>{KELDEVM_FLAT_S_RENDER_STARTED, KELDEVM_FLAT_S_RENDER_STARTED,
                                                 KELDEVM_FLAT_S_PROGRESS, KELDEVM_FLAT_S_PROGRESS,
                                                 KELDEVM_FLAT_S_RENDER_STARTED, KELDEVM_FLAT_S_SUCCEEDED,
                                                 KELDEVM_FLAT_S_CLOSED}));
    uint32_t dv = 0;
    for (const auto &[mid, r] : records(fMEDI)) {
        if (text(fMEDI, r, fFNAM) == "Story.dv") dv = mid;
        EXPECT_NE(text(fMEDI, r, fFNAM), "Story.fin.mov") << "the intermediate material goes";
    }
    ASSERT_NE(dv, 0u) << "the rendered file's material";
    std::set<std::string> rows;
    for (const auto &[cid, r] : records(kCOME)) {
        // Only the rows that point to the rendered file count. Both codes are unpacked into four
        // letters each, and a set is used because the order of the rows does not matter.
        if (word(kCOME, r, fMEDI) != dv) continue;
        const uint32_t c = word(kCOME, r, kComponent), t = word(kCOME, r, fTRCK);
        rows.insert(std::string{char(c >> 24), char(c >> 16), char(c >> 8), char(c), '/', char(t >> 24),
                                char(t >> 16), char(t >> 8), char(t)});
    }
    EXPECT_EQ(rows, (std::set<std::string>{"VISO/VIDE", "MIXL/AUS1"}));
}

// Option 0x1 keeps the flattener: a change of the contents runs it again;
// code 2 ends it.
TEST_F(Flatten, KeptFlattenerFollowsChangesUntilClosed)
{
    if (!MEDIA_TOOL_PRESENT("ffmpeg", "-version")) GTEST_SKIP() << "ffmpeg missing";
    ASSERT_NO_FATAL_FAILURE(world());
    const uint32_t id = request(KELDEVM_FLAT_O_KEEP);
    ASSERT_NE(id, 0u);
    pump();
    // No closed state follows as it does without this option: the flattener stays in the list and
    // waits.
    EXPECT_EQ(states(id), std::vector<uint32_t>{KELDEVM_FLAT_S_SUCCEEDED});
    CPD d{};
    // Content 311, the picture, is cut from 50 to 25 frames. The row is changed through an
    // ordinary cursor, so the flattener has to notice the change by itself.
    CPD_MAKE_FROM_FRAMES(&d, kFrames / 2);
    NTM_CURS *c = NTM_CURS_NEW_BY_ID(KELD_COM_BASE_ID, kTLTC, nullptr, 311, NTM_CURS_F_RAW);
    ASSERT_NE(c, nullptr);
    NTM_CURS_RECORD_TO_SELECTION(c, nullptr, 0, 0);
    NTM_CURS_FIELD_SET_EXTENDED(c, 1, kDuration, 0, &d, sizeof d, 0);
    EXPECT_EQ(NTM_CURS_SELECTION_MODIFY(c, 1), 1);
    NTM_CURS_DISPOSE(&c);
    // The held clock moves on one second a turn, as the new run waits for a quiet time after the
    // change. pump(5) uses all five rounds, because it looks for an early end only from the sixth.
    // Ten turns are the limit.
    for (int i = 0; i < 10 && states(id).size() < 2; i++) {
        CPT_ADD_FRAMES(&gClock, 25);   // the object's quiet frames pass
        pump(5);
    }
    EXPECT_EQ(states(id), (std::vector<uint32_t>{KELDEVM_FLAT_S_SUCCEEDED, KELDEVM_FLAT_S_SUCCEEDED}));
    uint8_t be[4];
    CORE_PUT_BE32(be, id);
    COM_TEST_SEND(outcomes, KELD_IMC_ID_EVENT, KELDEVM_MSG_TL_FLATTEN_CLOSE, Bytes(be, be + 4), 0);
    EXPECT_EQ(states(id).back(), KELDEVM_FLAT_S_CLOSED);
    EXPECT_TRUE(gEVMSRVFLATTENERS.empty());
}

}  // namespace evmflat

namespace evmflat {

// With option 0x100 a graphics content makes the sequence file beside the
// movie's name in the graphics container, well-formed and escaped, and its
// 'KGGS' material on the output clip.
TEST_F(Flatten, GraphicsContentsMakeTheSequenceFile)
{
    if (!MEDIA_TOOL_PRESENT("ffmpeg", "-version")) GTEST_SKIP() << "ffmpeg missing";
    ASSERT_NO_FATAL_FAILURE(world());
    const std::string gfx = folder + "/gfx";
    ASSERT_EQ(mkdir(gfx.c_str(), 0755), 0);
    // The sequence file gets a container of its own, apart from the movie's. Finding it in that
    // folder shows that the engine's setting was followed and not the destination.
    ASSERT_NO_FATAL_FAILURE(FEED_FOLDER_CONTAINER(kFolder + 1, gfx));
    gKELDCOM_ENG->setup.graphicsContainer = kFolder + 1;
    constexpr uint32_t kGRFX = CP_FOURCC("GRFX"), kGraphics = 210, kGraphicsClip = 110;
    resource(CP_FOURCC("COMP"), kGRFX, {}, {T(kName, "Graphics"), W(fBFLV, CP_FOURCC("grfx"))});
    put(fMEDI, kGraphics, {T(kName, "lower third"), W(fMCON, kFolder), W(fFLAV, CP_FOURCC("KGGS")),
                           W(fMSTA, kStatusReady), W(fKIND, 1), W(kFlag, KELD_MATERIAL_MF_DATA)});
    {
        const auto data = graphics("Lower", {{"name", "a<b & c"}});
        NTM_CURS *c = NTM_CURS_NEW_BY_ID(KELD_COM_BASE_ID, fMEDI, nullptr, kGraphics, NTM_CURS_F_RAW);
        ASSERT_NE(c, nullptr);
        // The graphics block is stored as the material's own data and has no file on disk, so this
        // material has no file name. The flattener must read the template and tags from this
        // field.
        EXPECT_EQ(NTM_CURS_CONTAINER_SET_CONTENT(c, 0, fDATA, 0, data.data(), uint32_t(data.size()), TEST_PSTR("gs"),
                                                 fDATA, 0, 0),
                  1);
        NTM_CURS_DISPOSE(&c);
    }
    put(kCLIP, kGraphicsClip, {T(kName, "Lower"), F(kDuration, kFrames), W(fMEDI, kGraphics)});
    put(kCOME, 103, {W(kCLIP, kGraphicsClip), W(fMEDI, kGraphics), W(kComponent, kGRFX), W(fTRCK, CP_FOURCC("MASK"))});
    put(kTLTR, 303, {W(kTimeline, kTimelineId), W(kComponent, kGRFX), W(kFlag, 1)});
    put(kTLTM, 1313, {R(kOffset, 0), W(kCLIP, kGraphicsClip)});
    // The content starts at frame 25 and lasts 25 frames. With no start time code in the request
    // this gives SHOW at 00:00:01:00 and HIDE at 00:00:02:00.
    put(kTLTC, 313, {W(kTLTR, 303), W(kTLTM, 1313), F(kOffset, 25), F(kDuration, 25), R(kRate, 1.0f)});
    const uint32_t id = request(KELDEVM_FLAT_O_GRAPHICS);
    ASSERT_NE(id, 0u);
    pump();
    turns();
    EXPECT_EQ(states(id), (std::vector<uint32_t>{KELDEVM_FLAT_S_SUCCEEDED, KELDEVM_FLAT_S_CLOSED}));
    const auto bytes = TEST_READ_FILE(gfx + "/Story.kgs");
    const std::string kgsText(bytes.begin(), bytes.end());
    EXPECT_EQ(eventLines(kgsText),
              (std::vector<std::string>{"\t<EVENT TC=\"00:00:01:00\" ACTION=\"SHOW\" TEMPLATE=\"Lower\">",
                                        "\t\t<TAG NAME=\"name\">\"a&lt;b &amp; c\"</TAG>",
                                        "\t<EVENT TC=\"00:00:02:00\" ACTION=\"HIDE\" TEMPLATE=\"Lower\">"}))
        << kgsText;
    // The tool is optional here: the lines were compared above, so without it only the check for
    // well-formed XML is left out.
    if (MEDIA_TOOL_PRESENT("xmllint", "--version")) {
        EXPECT_EQ(MEDIA_RUN({"xmllint", "--noout", gfx + "/Story.kgs"}), 0);
    }
    uint32_t kgs = 0;
    for (const auto &[mid, r] : records(fMEDI))
        if (text(fMEDI, r, fFNAM) == "Story.kgs") kgs = mid;
    ASSERT_NE(kgs, 0u) << "the sequence file's material";
    EXPECT_EQ(word(fMEDI, records(fMEDI).at(kgs), fFLAV), CP_FOURCC("KGGS"));
    bool row = false;
    // One row must carry all three values at once: the new material, the component TICG and the
    // track MASK. Rows that match only in part do not count.
    for (const auto &[cid, r] : records(kCOME))
        row = row || (word(kCOME, r, fMEDI) == kgs && word(kCOME, r, kComponent) == CP_FOURCC("TICG") &&
                      word(kCOME, r, fTRCK) == CP_FOURCC("MASK"));
    EXPECT_TRUE(row);
}

}  // namespace evmflat
