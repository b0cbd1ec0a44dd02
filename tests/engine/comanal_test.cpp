// The clip analysis: the wire analyser's values from a story, the
// recording of values by the property table, and the worker on the
// engine's own base: the search order, three jobs at a time, 'SEEN' cleared.
#include <fstream>
#include <string>
#include <vector>

#include "app/matspec.h"
#include "content/clipres.h"
#include "core/smpte.h"
#include "platform/ticks.h"
#include "engine/comanal.h"
#include "engine/comimc.h"
#include "engine/engine.h"
#include "content/propdata.h"
#include "feed_world.h"
#include "tl_world.h"

namespace comanal_test {

using namespace tlw;

// Puts the body between the start (01) and end (04) bytes of a wire story.
std::string anStory(const std::string &body) { return "\x01" + body + "\x04"; }

// Gives the first value with this code, or null when there is none, which the tests use to prove
// absence. The pointer goes into props and is dead once the vector is cleared or grows.
const KELDCOM_CLAN_PROP *anFind(const std::vector<KELDCOM_CLAN_PROP> &props, uint32_t code)
{
    for (const KELDCOM_CLAN_PROP &p : props)
        if (p.code == code) return &p;
    return nullptr;
}

TEST(ClipAnalysisValues, WireStoryGivesNumberDescriptionAndGenre)
{
    // At 300 characters the line is longer than a string with a one-byte length can hold, so the
    // description must come back as zero-ended text.
    const std::string mark(300, 'm');
    std::vector<KELDCOM_CLAN_PROP> props;
    const std::string s = anStory("V123 4i\r^" + mark + "<\r\x02text\x03");
    ASSERT_EQ(KELDCOM_CLAN_WIRE_VALUES(reinterpret_cast<const uint8_t *>(s.data()), uint32_t(s.size()), props), 1);
    EXPECT_EQ(anFind(props, CP_FOURCC("NAME")), nullptr);   // the parsers give no title
    const KELDCOM_CLAN_PROP *numb = anFind(props, CP_FOURCC("NUMB"));
    ASSERT_NE(numb, nullptr);
    EXPECT_EQ(numb->flavour, CP_FOURCC("STRG"));
    // The value is a length byte and then the digits. The literal is split because "\x03123" would
    // be read as one long hex escape.
    EXPECT_EQ(std::string(numb->value.begin(), numb->value.end()), "\x03" "123");
    const KELDCOM_CLAN_PROP *desc = anFind(props, CP_FOURCC("DESC"));
    ASSERT_NE(desc, nullptr);
    EXPECT_EQ(desc->flavour, CP_FOURCC("TEXT"));
    EXPECT_EQ(desc->value.size(), 301u);   // the whole line and its zero
    const KELDCOM_CLAN_PROP *genre = anFind(props, CP_FOURCC("MCLS"));
    ASSERT_NE(genre, nullptr);
    // The first byte is the length and is skipped.
    EXPECT_EQ(std::string(genre->value.begin() + 1, genre->value.end()), "International");

    props.clear();
    // A story number of 000 counts as no number: the story is still accepted, but no 'NUMB' is
    // given.
    const std::string zero = anStory("V000 4i\r");
    ASSERT_EQ(KELDCOM_CLAN_WIRE_VALUES(reinterpret_cast<const uint8_t *>(zero.data()), uint32_t(zero.size()), props), 1);
    EXPECT_EQ(anFind(props, CP_FOURCC("NUMB")), nullptr);
    props.clear();
    const std::string bad = anStory("V123X\r");
    // A header that does not parse returns 0 and leaves props empty.
    EXPECT_EQ(KELDCOM_CLAN_WIRE_VALUES(reinterpret_cast<const uint8_t *>(bad.data()), uint32_t(bad.size()), props), 0);
    EXPECT_TRUE(props.empty());
    // Neither a defined property nor (without a base) a clip field.
    EXPECT_EQ(KELDCOM_CLAN_RECORD(props, CP_FOURCC("ZZZZ"), "\x01x"), 0);
    EXPECT_TRUE(props.empty());
}

// One value sent to the property server: the thing it belongs to, the property's id and the raw
// bytes.
struct AnWrite {
    uint32_t thing, property;
    std::string value;
};
// Global because the handler that fills it is a lambda without captures.
std::vector<AnWrite> gAnWrites;

// Nothing runs by itself here: a test puts flagged clips into the base and calls step() until jobs
// appear in _KELDCOM_CLAN_JOBS() and leave it again. Results are then found in gAnWrites and in
// the clips' 'SEEN' fields.
struct ClipAnalysis : World {
    void SetUp() override
    {
        World::SetUp();
        // Both modules are put in their slots before start(), so the engine already has them when
        // it comes up.
        gKELDCOM_MODULES[KELDCOM_MOD_CLAN] = gcKELDCOM_MODULE_LIST[KELDCOM_MOD_CLAN];
        // The values that are properties go to the property server: heard here.
        gAnWrites.clear();
        static const KELDCOM_MODULE properties = {
            .name = "property server",
            .propHandle = [](KELDACM_IMC_MSG *, uint32_t code, void *data, uint32_t size, uint32_t) {
                // The value follows the two fixed parts, so its length is the size less both of
                // them. A request with nothing behind them is not recorded.
                if (code == KELDCOM_IMC_PROP_68 && size > KELD_COM_PROP_HEAD_SIZE + KELD_COM_PROP_DATA_SIZE) {
                    const auto *r = static_cast<const KELD_COM_PROP_REQUEST *>(data);
                    const auto *value =
                        static_cast<const uint8_t *>(data) + KELD_COM_PROP_HEAD_SIZE + KELD_COM_PROP_DATA_SIZE;
                    gAnWrites.push_back({r->info.thing, r->info.property,
                                         std::string(reinterpret_cast<const char *>(value),
                                                     size - KELD_COM_PROP_HEAD_SIZE - KELD_COM_PROP_DATA_SIZE)});
                }
                // Each request is reported as handled, recorded or not.
                return int32_t(1);
            },
        };
        gKELDCOM_MODULES[KELDCOM_MOD_PROP] = &properties;
        ASSERT_NO_FATAL_FAILURE(start());
        drain();
    }
    void TearDown() override
    {
        // The real tick clock is back before the engine is stopped, so the shutdown does not run
        // on a clock that stands still.
        PLAT_TICKS_FIX(0, 0);
        World::TearDown();
    }
    // One idle call of the engine moves the worker on, and drain() then finishes the base work it
    // caused, so the next step sees its results.
    void step(int n = 1)
    {
        for (int i = 0; i < n; i++) {
            KELDCOM_IDLE();
            drain();
        }
    }
    // A material carrying a prompter text ('PRMP', its data with it).
    static void prompterMaterial(uint32_t id, uint32_t master, const std::string &script)
    {
        // The record is built in selection 1 of a cursor, as the text goes into the container
        // field 'DATA' and not into a plain field. The id is set by hand so that components can
        // refer to it, and nothing is in the table before the insert.
        NTM_CURS *c = NTM_CURS_NEW(KELD_COM_BASE_ID, CP_FOURCC("MEDI"), NTM_CURS_F_RAW | NTM_CURS_F_NO_ECHO, nullptr,
                                   nullptr, 0);
        ASSERT_NE(c, nullptr);
        ASSERT_TRUE(NTM_CURS_SELECTION_CREATE(c, 1, 0));
        NTM_CURS_FIELD_SET_EXTENDED(c, 1, NTM_HEADER_ID, 0, &id, 4, NTM_CURS_SET_QUIET);
        NTM_CURS_FIELD_SET_BY_VAL(c, 1, CP_FOURCC("MEDI"), 0, master);
        NTM_CURS_FIELD_SET_BY_VAL(c, 1, CP_FOURCC("FLAV"), 0, CP_FOURCC("PRMP"));
        NTM_CURS_FIELD_SET_BY_VAL(c, 1, CP_FOURCC("MSTA"), 0, KELDCOM_MSTA_READY);
        NTM_CURS_FIELD_SET_BY_VAL(c, 1, CP_FOURCC("FLAG"), 0, KELD_MATERIAL_MF_DATA);
        ASSERT_TRUE(NTM_CURS_CONTAINER_SET_CONTENT(c, 1, CP_FOURCC("DATA"), 0, script.data(), uint32_t(script.size()),
                                                   nullptr, 0, 0, 0));
        ASSERT_EQ(NTM_CURS_SELECTION_INSERT(c, 1), 1);
        NTM_CURS_DISPOSE(&c);
    }
    static uint16_t seen(uint32_t id)
    {
        const Bytes r = records(CP_FOURCC("CLIP")).at(id);
        // 'SEEN' is a 16-bit field, copied from its offset in the raw record. A clip that is not
        // in the table makes at() throw, which fails the test.
        uint16_t v;
        memcpy(&v, r.data() + field(CP_FOURCC("CLIP"), CP_FOURCC("SEEN"))->offset, 2);
        return v;
    }
};

TEST_F(ClipAnalysis, FlaggedClipsAreTakenThreeAtATimeInOrder)
{
    const uint32_t flags[] = {1, 2, 2, 1, 3};   // clips 1 to 5
    for (uint32_t id = 1; id <= 5; id++) put(CP_FOURCC("CLIP"), id, {W(CP_FOURCC("SEEN"), flags[id - 1])});
    put(CP_FOURCC("CLIP"), 6, {});   // not flagged
    drain();
    std::vector<uint32_t> first;
    ASSERT_TRUE(TEST_WAIT_UNTIL([&] { step(); first = _KELDCOM_CLAN_JOBS(); return !first.empty(); }, 10));
    // The highest flag goes first and equal flags go by id: clip 5 with 3, then 2 and 3 with 2.
    // Clips 1 and 4 with 1 have to wait for the next round.
    EXPECT_EQ(first, (std::vector<uint32_t>{5, 2, 3}));
    std::vector<uint32_t> second;
    ASSERT_TRUE(TEST_WAIT_UNTIL([&] {
        step();
        const auto now = _KELDCOM_CLAN_JOBS();
        // Empty lists between the rounds are skipped. Any other list that differs from the first
        // is taken as the second round, so the first three jobs have to leave together between two
        // steps.
        if (!now.empty() && now != first) second = now;
        return !second.empty();
    }, 10));
    EXPECT_EQ(second, (std::vector<uint32_t>{1, 4}));
    ASSERT_TRUE(TEST_WAIT_UNTIL([&] { step(); return _KELDCOM_CLAN_JOBS().empty(); }, 10));
    for (uint32_t id = 1; id <= 6; id++) EXPECT_EQ(seen(id), 0u) << id;   // no materials: only 'SEEN' changes
}

// A clip whose own master material carries a prompter text ('PRMP', data
// with the clip): the text is laid out and its length becomes the clip's
// offset and duration; a copy that is not its own master is passed over.
TEST_F(ClipAnalysis, APrompterTextGivesItsLengthAsDuration)
{
    // The frames checked below depend on this format: the 0.2 s left over is 5 frames at 25 a
    // second.
    SMPTE_SET_FORMAT(SMPTE_F_25);
    std::string script;
    for (int i = 0; i < 100; i++) script += "Line " + std::to_string(i) + "\r";
    auto material = [&](uint32_t id, uint32_t master) { prompterMaterial(id, master, script); };
    // Material 201 names itself as master and 202 names another, which is the only difference
    // between the two clips' materials.
    material(201, 201);
    material(202, 999);   // a copy of another master
    put(kCOME, 301, {W(kCLIP, 100), W(CP_FOURCC("MEDI"), 201), W(kComponent, 1)});
    put(kCOME, 302, {W(kCLIP, 101), W(CP_FOURCC("MEDI"), 202), W(kComponent, 1)});
    put(kCLIP, 100, {W(CP_FOURCC("SEEN"), 1)});
    put(kCLIP, 101, {W(CP_FOURCC("SEEN"), 1)});
    drain();
    // The list is also empty before the worker has begun, so the start has to be seen before an
    // empty list can mean the end.
    ASSERT_TRUE(TEST_WAIT_UNTIL([&] { step(); return !_KELDCOM_CLAN_JOBS().empty(); }, 10));
    ASSERT_TRUE(TEST_WAIT_UNTIL([&] { step(); return _KELDCOM_CLAN_JOBS().empty(); }, 10));
    // 100 lines of 96 pixels less one, at 120 a second: 79.2 s, 'OFFS'
    // and 'DURA' alike, for clip 100 alone.
    ASSERT_EQ(gAnWrites.size(), 2u);
    for (const AnWrite &w : gAnWrites) {
        EXPECT_EQ(w.thing, 100u);
        ASSERT_EQ(w.value.size(), sizeof(CPD));
        CPD d;
        memcpy(&d, w.value.data(), sizeof d);
        // 99 times 96 pixels is 9504, and at 120 a second that is 79.2 s: 1 minute, 19 seconds and
        // 5 frames.
        EXPECT_EQ(d.minutes * 60 + d.seconds, 79);
        EXPECT_EQ(d.frames, 5);
    }
    EXPECT_EQ(gAnWrites[0].value, gAnWrites[1].value);
    EXPECT_NE(gAnWrites[0].property, gAnWrites[1].property) << "'OFFS' and 'DURA'";
    EXPECT_EQ(seen(100), 0u);
    // The flag is cleared for the clip without values as well, so it is not taken up again.
    EXPECT_EQ(seen(101), 0u);
}

// A script in a file of a folder container is laid out from the file; a
// material whose file is missing gives its clip no values.
TEST_F(ClipAnalysis, APrompterFileGivesItsLengthAndAMissingOneNothing)
{
    SMPTE_SET_FORMAT(SMPTE_F_25);
    const std::string folder = TEST_TEMP_DIR("clanfile");
    std::string script;
    for (int i = 0; i < 100; i++) script += "Line " + std::to_string(i) + "\r";
    std::ofstream(folder + "/script.txt", std::ios::binary) << script;
    // Container 12 now stands for the folder, and a material is found by this id and its file
    // name.
    ASSERT_NO_FATAL_FAILURE(FEED_FOLDER_CONTAINER(12, folder));
    // Unlike prompterMaterial() this sets no data flag and stores no text, so the script can only
    // come from the file.
    auto material = [](uint32_t id, const char *file) {
        put(CP_FOURCC("MEDI"), id,
            {W(CP_FOURCC("MEDI"), id), W(CP_FOURCC("FLAV"), CP_FOURCC("PRMP")), W(CP_FOURCC("MSTA"), KELDCOM_MSTA_READY),
             W(CP_FOURCC("MCON"), 12), T(CP_FOURCC("FNAM"), file)});
    };
    material(201, "script.txt");
    // No file of this name is written to the folder.
    material(202, "gone.txt");
    put(kCOME, 301, {W(kCLIP, 100), W(CP_FOURCC("MEDI"), 201), W(kComponent, 1)});
    put(kCOME, 302, {W(kCLIP, 101), W(CP_FOURCC("MEDI"), 202), W(kComponent, 1)});
    put(kCLIP, 100, {W(CP_FOURCC("SEEN"), 1)});
    put(kCLIP, 101, {W(CP_FOURCC("SEEN"), 1)});
    drain();
    ASSERT_TRUE(TEST_WAIT_UNTIL([&] { step(); return !_KELDCOM_CLAN_JOBS().empty(); }, 10));
    ASSERT_TRUE(TEST_WAIT_UNTIL([&] { step(); return _KELDCOM_CLAN_JOBS().empty(); }, 10));
    // The same script as in the test before has to give the same 79 s and 5 frames, whether it is
    // read from a file or from the record.
    ASSERT_EQ(gAnWrites.size(), 2u) << "'OFFS' and 'DURA' of clip 100 alone";
    for (const AnWrite &w : gAnWrites) {
        EXPECT_EQ(w.thing, 100u);
        ASSERT_EQ(w.value.size(), sizeof(CPD));
        CPD d;
        memcpy(&d, w.value.data(), sizeof d);
        EXPECT_EQ(d.minutes * 60 + d.seconds, 79);
        EXPECT_EQ(d.frames, 5);
    }
    EXPECT_EQ(seen(100), 0u);
    EXPECT_EQ(seen(101), 0u);
}

// A text not laid out within 60 s ends its job without values.
TEST_F(ClipAnalysis, APrompterTextTooSlowToLayOutEndsItsJob)
{
    uint32_t ticks = 1000;
    // With the ticks pinned, the time the layout really takes does not count towards the limit;
    // only the jump below does.
    PLAT_TICKS_FIX(1, ticks);
    // Lines of 41 bytes are added up to 4 MiB, about 102,000 of them, so that the layout is still
    // going on after a few steps.
    std::string script;
    while (script.size() < (4u << 20)) script += "a word or two and then some more of them\r";
    prompterMaterial(201, 201, script);
    put(kCOME, 301, {W(kCLIP, 100), W(CP_FOURCC("MEDI"), 201), W(kComponent, 1)});
    put(kCLIP, 100, {W(CP_FOURCC("SEEN"), 1)});
    drain();
    ASSERT_TRUE(TEST_WAIT_UNTIL([&] { step(); return !_KELDCOM_CLAN_JOBS().empty(); }, 10));
    step(3);
    EXPECT_EQ(_KELDCOM_CLAN_JOBS().size(), 1u) << "laying out";
    // There are 60 ticks to a second, so with the limit of 60 s the clock jumps by 61 times 60,
    // from 1000 to 4660, just past it.
    PLAT_TICKS_FIX(1, ticks += (KELDCOM_CLAN_PROMPT_SECONDS + 1) * 60);
    EXPECT_TRUE(TEST_WAIT_UNTIL([&] { step(); return _KELDCOM_CLAN_JOBS().empty(); }, 10));
    EXPECT_TRUE(gAnWrites.empty());
    EXPECT_EQ(seen(100), 0u);
}

}  // namespace comanal_test
