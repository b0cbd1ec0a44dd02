// The render manager's records: what the calls send and the converters
// write equals what python's struct encodes from the layouts' offsets
// (prm_golden.py); each converter applied twice restores a random record;
// the render job converts by its type, read in either order; the job-type
// and proxy-type tables against the layouts' tables.
#include <set>

#include "keld_paths.h"
#include "prm_fixture.h"

using namespace prm_test;

namespace {

KELD_PRM_SETUP goldenSetup()
{
    KELD_PRM_SETUP s{};
    s.container = 0x77;
    s.audioSize = KELD_PRM_FOLDERS_SIZE;
    strcpy(s.a.folders.watch, "[f=watch][v=Transcoder]");
    strcpy(s.a.folders.back, "[f=back][v=Transcoder]");
    s.videoSize = KELD_PRM_STILL_SIZE;
    for (uint8_t i = 0; i < 16; i++) s.video[i] = uint8_t(i + 1);
    s.chunkSeconds = 30;
    s.delay = 0x00010000;
    s.flags = KELD_PRM_F_LIVE | KELD_PRM_F_REPLACE;
    s.playout.lookupInterval = 15;
    s.playout.lookupRetries = 1;
    s.playout.host[0] = 7;
    memcpy(s.playout.host + 1, "playout", 7);
    s.playout.port = 9002;
    s.playout.ip[0] = 0x0A000001;
    s.playout.kind = 4;
    s.reserved10540 = 0x11111111;
    s.reserved10544 = 0x22222222;
    s.proxyType = KELD_PRM_TYPE_TRANSCODER_RENDER;
    s.extension[0] = 3;
    memcpy(s.extension + 1, "avi", 3);
    s.width = 720;
    s.height = 576;
    s.suffix[0] = 3;
    memcpy(s.suffix + 1, "_lo", 3);
    strcpy(s.commandLine, "transcode --in %i");
    s.transcoderLimit = 3;
    s.track = 0x00ABCDEF;
    return s;
}

struct PrmPoster {
    int16_t mark;
    uint16_t zero2;
    uint32_t word;
    uint32_t zero8;
    float f[4];
};
static_assert(sizeof(PrmPoster) == KELD_SWXL_POSTER_SIZE);

}  // namespace

// A type-1 job with 16 settings bytes, a type-7 job with its poster frame,
// a type-8 job with a 255-character command line, and a proxy format with
// flags 0x808 and the playout address; each golden image, converted back,
// is the record it came from.
TEST_F(PrmBus, WireRecordsMatchWhatPythonEncodesFromTheLayouts)
{
    const auto golden = TEST_SPAWN_PAIRS({"python3", KELD_SOURCE_DIR "/tests/render/prm_golden.py"});
    ASSERT_EQ(golden.size(), 4u) << "python3 did not encode the records";

    KELD_RFU_JOB one = job(KELD_RFU_T_EXPORT);
    one.u.exp.exportKind = 6;
    one.u.exp.track = 0x10001;
    one.u.exp.firstFrame = 250;
    one.u.exp.frameCount = 0x00012345;
    one.u.exp.settingsSize = 16;
    for (uint8_t i = 0; i < 16; i++) one.u.exp.settings[i] = uint8_t(0xF0 + i);
    one.u.exp.passThrough = 1;

    KELD_RFU_JOB seven = job(KELD_RFU_T_PICTURE_STAMP);
    const uint16_t still[4] = {1, 2, 0x0304, 0xFFFE};
    memcpy(seven.u.stamp.still, still, sizeof still);
    const PrmPoster poster = {1, 0, 0x00C0FFEE, 0, {0.5f, 1.25f, -2.0f, 100.0f}};
    memcpy(seven.u.stamp.poster, &poster, sizeof poster);

    KELD_RFU_JOB eight = job(KELD_RFU_T_COMMAND);
    memset(eight.u.command.line, 'x', KELD_RFU_COMMAND_SIZE - 1);

    const std::pair<const char *, const KELD_RFU_JOB *> jobs[] = {{"job1", &one}, {"job7", &seven}, {"job8", &eight}};
    for (const auto &[name, native] : jobs) {
        SCOPED_TRACE(name);
        ASSERT_EQ(KELDPRM_EXECUTE_RFU_JOB(native, HEARD, 0), 1);
        Taken t = only();
        EXPECT_EQ(t.code, KELDPRM_MSG_RENDER_JOB);
        ASSERT_EQ(t.bytes.size(), KELD_RFU_JOB_SIZE);
        EXPECT_EQ(TEST_HEX(t.bytes), golden.at(name));
        EXPECT_EQ(KELD_RFU_JOB_CHECK(t.bytes.data()), 1) << "the line ends inside its room";
        KELD_RFU_SWIXEL(t.bytes.data());
        EXPECT_EQ(t.bytes, bytesOf(*native)) << "read back";
        KELDACM_IMC_RELEASE(t.message);
    }

    const KELD_PRM_SETUP setup = goldenSetup();
    KELD_PRM_SETUP wire = setup;
    KELD_SWIXEL_PRM_SETUP(&wire);
    EXPECT_EQ(TEST_HEX(bytesOf(wire)), golden.at("setup"));
    KELD_SWIXEL_PRM_SETUP(&wire);
    EXPECT_EQ(bytesOf(wire), bytesOf(setup));
}

// Every converter twice is the record it began with, whatever its bytes;
// a job keeps its type through both (the poster frame's mark avoids the
// two values that say "already in this order").
TEST(PrmRecords, EachConverterTwiceRestoresARandomRecord)
{
    for (int16_t type = 0; type <= KELD_RFU_T_LAST + 1; type++) {
        SCOPED_TRACE("job type " + std::to_string(type));
        std::vector<uint8_t> b = randomBytes(KELD_RFU_JOB_SIZE, uint32_t(type) + 1);
        memcpy(b.data() + offsetof(KELD_RFU_JOB, type), &type, 2);
        const uint16_t mark = 0x0203;
        memcpy(b.data() + offsetof(KELD_RFU_JOB, u.stamp.poster), &mark, 2);
        const std::vector<uint8_t> before = b;
        KELD_RFU_SWIXEL(b.data());
        EXPECT_NE(b, before);
        EXPECT_EQ(KELD_RFU_JOB_TYPE(b.data()), type) << "the type read in the other order";
        KELD_RFU_SWIXEL(b.data());
        EXPECT_EQ(b, before);
    }
    const struct {
        const char *what;
        size_t size;
        void (*swap)(std::vector<uint8_t> &);
    } records[] = {
        {"proxy format", KELD_PRM_SETUP_SIZE, [](std::vector<uint8_t> &b) { KELD_SWIXEL_PRM_SETUP(b.data()); }},
        {"proxy info", KELD_PRM_PROXY_INFO_SIZE, [](std::vector<uint8_t> &b) { _KELD_PRM_PROXY_INFO_SWIXEL(b.data()); }},
        {"three formats", 3 * KELD_PRM_FORMAT_ENTRY_SIZE,
         [](std::vector<uint8_t> &b) { KELD_PRM_FORMAT_LIST_SWIXEL(b.data(), uint32_t(b.size())); }},
    };
    for (const auto &r : records) {
        SCOPED_TRACE(r.what);
        std::vector<uint8_t> b = randomBytes(r.size, uint32_t(r.size));
        const std::vector<uint8_t> before = b;
        r.swap(b);
        EXPECT_NE(b, before);
        r.swap(b);
        EXPECT_EQ(b, before);
    }
}

// A job from a peer of the other order becomes this host's in one pass:
// the header, then exactly the numbers its type lists; the rest (settings
// bytes, texts, other types' words) stays. The peer here is big-endian: its
// type 1 reads 0x0100 on this host.
TEST(PrmRecords, AJobOfTheOtherOrderConvertsByItsType)
{
    struct Field {
        uint32_t at, width;
    };
    const std::vector<Field> header = {{0, 4}, {4, 4}, {8, 2}, {512, 4}};
    const std::vector<Field> exportWords = {{1016, 4}, {1020, 4}, {1024, 4}, {1028, 4}, {1032, 2}, {9036, 4}};
    const std::vector<Field> fourWords = {{1016, 4}, {1020, 4}, {1024, 4}, {1028, 4}};
    const struct {
        int16_t type;
        std::vector<Field> fields;
    } cases[] = {
        {1, exportWords},
        {10, exportWords},
        {11, exportWords},
        {2, {}},
        {3, {}},
        {6, {}},
        {4, fourWords},
        {5, fourWords},
        {9, fourWords},
        {7, {{1016, 2}, {1018, 2}, {1020, 2}, {1022, 2}, {1032, 2}, {1036, 4}, {1044, 4}, {1048, 4}, {1052, 4}, {1056, 4}}},
        {8, {{1016, 4}, {1020, 4}}},
        {12, {{516, 4}, {520, 4}}},
        {13, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE("type " + std::to_string(c.type));
        std::vector<uint8_t> wire = randomBytes(KELD_RFU_JOB_SIZE, uint32_t(c.type) * 7);
        CORE_PUT_BE16(wire.data() + 8, uint16_t(c.type));
        CORE_PUT_BE16(wire.data() + 1032, 0x0001);   // type 7: the poster's mark as a big-endian writer puts it
        std::vector<uint8_t> want = wire;
        std::vector<Field> all = header;
        all.insert(all.end(), c.fields.begin(), c.fields.end());
        for (const Field &f : all) std::reverse(want.begin() + f.at, want.begin() + f.at + f.width);
        KELD_RFU_SWIXEL(wire.data());
        int16_t type;
        memcpy(&type, wire.data() + 8, 2);
        EXPECT_EQ(type, c.type);
        const auto d = std::mismatch(want.begin(), want.end(), wire.begin()).first;
        EXPECT_EQ(d, want.end()) << "first difference at byte " << (d - want.begin());
    }
}

// A type-8 command line must end within its 256 bytes, a type-6 input list
// before the record's end; in either order. Other types have no text to end.
TEST(PrmRecords, TextsMustEndInsideTheJob)
{
    KELD_RFU_JOB command = job(KELD_RFU_T_COMMAND);
    memset(command.u.command.line, 'x', KELD_RFU_COMMAND_SIZE - 1);
    KELD_RFU_JOB archive = job(KELD_RFU_T_ARCHIVE);
    const char list[] = "[f=a.mov]\xFF[f=b.mov]";
    memcpy(archive.input, list, sizeof list);
    KELD_RFU_JOB unended = job(KELD_RFU_T_COMMAND);
    memset(unended.u.command.line, 'x', KELD_RFU_COMMAND_SIZE);
    KELD_RFU_JOB spilled = job(KELD_RFU_T_ARCHIVE);
    memset(spilled.input, 'a', KELD_RFU_JOB_SIZE - offsetof(KELD_RFU_JOB, input));
    KELD_RFU_JOB copy = job(KELD_RFU_T_FILE_COPY);
    memset(copy.output, 'o', sizeof copy.output);
    const struct {
        const char *what;
        KELD_RFU_JOB *j;
        int32_t ok;
    } cases[] = {
        {"255 characters and the zero", &command, 1},
        {"256 characters", &unended, 0},
        {"inputs with separators", &archive, 1},
        {"inputs up to the end", &spilled, 0},
        {"a copy's full address", &copy, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(KELD_RFU_JOB_CHECK(c.j), c.ok);
        KELD_RFU_SWIXEL(c.j);
        EXPECT_EQ(KELD_RFU_JOB_CHECK(c.j), c.ok) << "in the other order";
    }
    EXPECT_EQ(KELD_RFU_JOB_CHECK(nullptr), 0);
}

// Names, priorities and kind masks by type; the export kinds 7, 9 and 8
// have machines of their own; the machine list's text of each kind bit.
TEST(PrmRecords, JobTypesGiveNamePriorityAndKind)
{
    const struct {
        int16_t type;
        uint32_t exportKind;
        int16_t item, priority;
        uint32_t mask;
    } cases[] = {
        {1, 1, 3, 1, 2},    {1, 7, 3, 1, 16},   {1, 9, 3, 1, 32},    {1, 8, 3, 1, 64},   {2, 7, 4, 99, 2},
        {3, 0, 5, 99, 2},   {4, 0, 6, 1, 2},    {5, 0, 7, 1, 2},     {6, 0, 10, 1, 128}, {7, 0, 11, 1, 2},
        {8, 0, 8, 1, 8},    {9, 0, 9, 6, 256},  {10, 7, 2, 99, 512}, {11, 0, 2, 99, 512}, {12, 9, 2, 99, 32},
        {12, 6, 2, 99, 2},  {0, 8, 2, 99, 64},  {40, 0, 2, 99, 2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE("type " + std::to_string(c.type) + " export kind " + std::to_string(c.exportKind));
        const KELD_RFU_TYPE_INFO *info = KELD_RFU_TYPE_INFO_GET(c.type);
        ASSERT_NE(info, nullptr);
        EXPECT_EQ(info->nameItem, c.item);
        EXPECT_EQ(info->priority, c.priority);
        KELD_RFU_JOB j = job(c.type);
        j.u.exp.exportKind = c.exportKind;
        EXPECT_EQ(KELD_RFU_KIND_MASK(&j), c.mask);
    }
    const std::pair<uint32_t, int16_t> texts[] = {{1, 0},  {2, 37},  {4, 38},  {8, 39},    {16, 40}, {32, 41},
                                                  {64, 42}, {128, 43}, {256, 44}, {512, 45}, {1024, 0}};
    for (const auto &[bit, item] : texts) EXPECT_EQ(KELD_RFU_KIND_TEXT_ITEM(bit), item) << bit;
}

// Each proxy type's job type, export kind and extension by default.
TEST(PrmRecords, ProxyTypesGiveJobExportKindAndExtension)
{
    const struct {
        int16_t job;
        uint32_t kind;
        const char *extension;
    } table[] = {
        {0, 0, ".mov"}, {1, 1, ".mov"}, {1, 6, ".avi"},  {1, 9, ".mpg"},  {1, 7, ".mpg"},  {1, 5, ".mp4"},  {1, 8, ".wm9"},
        {4, 0, ".mov"}, {8, 0, ".mov"}, {7, 0, ".mov"},  {5, 0, ".mov"},  {1, 11, ".mov"}, {4, 0, ".mov"},  {1, 6, ".mov"},
        {9, 0, ".mov"}, {1, 3, ".wav"}, {1, 2, ".aiff"}, {10, 1, ".mxf"}, {11, 1, ".mov"},
    };
    static_assert(std::size(table) == KELD_PRM_TYPE_COUNT);
    std::set<uint8_t> works;
    for (uint32_t type = 0; type < KELD_PRM_TYPE_COUNT; type++) {
        SCOPED_TRACE("proxy type " + std::to_string(type));
        const KELD_PRM_TYPE_INFO *info = KELD_PRM_TYPE_INFO_GET(type);
        ASSERT_NE(info, nullptr);
        EXPECT_EQ(info->jobType, table[type].job);
        EXPECT_EQ(info->exportKind, table[type].kind);
        EXPECT_STREQ(info->extension, table[type].extension);
        works.insert(info->work);
    }
    EXPECT_EQ(KELD_PRM_TYPE_INFO_GET(KELD_PRM_TYPE_COUNT), nullptr);
    EXPECT_EQ(KELD_PRM_TYPE_INFO_GET(KELD_PRM_TYPE_TRANSCODER_COPY)->work, KELD_PRM_WORK_TRANSCODER_COPY);
    EXPECT_EQ(works.size(), size_t(KELD_PRM_WORK_MXF) + 1) << "every kind of work has its type";
}
