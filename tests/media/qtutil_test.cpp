/*
 * qtutil_test.cpp -- the movie layer's start-up for the program (once, by
 * the probe's level, undone by its exit hook), data references between
 * file specifications and alias records, the sound codec list and its
 * configuration, decoder release and the media info records' start.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/engine_world.h"
#include "core/files.h"
#include "core/msgqueue.h"
#include "core/strings.h"
#include "media/cdaudio.h"
#include "media/media_tools.h"
#include "media/mediainfo.h"
#include "media/mvcomp.h"
#include "media/qtutil.h"
#include "media/sndcodec.h"
#include "platform/movielib.h"
#include "support/support.h"

namespace {

// Pascal strings carry their length in byte 0 and their text from byte 1, with no terminator
// needed. The length is taken from that byte, so the bytes 4 'U' 's' 'e' 'r' give "User".
std::string qtPstr(const uint8_t *p) { return std::string(reinterpret_cast<const char *>(p + 1), p[0]); }

// Answer of the probe below, which takes no arguments. A test sets it before QT_INIT: 0 keeps the
// layer from starting, 3 starts it with qt4 and qt7 clear, and 4 sets both. SetUpAbove puts it
// back to 4 for each test.
int32_t gQtLevel = 0;
int32_t qtLevel(void) { return gQtLevel; }

// Fixture that gives each test a movie layer that has not been started. It does not call QT_INIT
// itself, so a test can choose the level first and then start the layer, or leave it stopped.
struct QtStartUp : EngineWorld {
    uint16_t typesBefore = 0;
    QT_LEVEL_PROBE probeBefore = nullptr;
    void SetUpAbove() override
    {
        if (gQT.installed || gQT.movieMutex) _QT_KILL(0);   // started by an earlier test's program start
        // Clears whatever state the kill leaves, so the next QT_INIT sees a first start.
        gQT = QT_STATE{};
        // Entries of gFTMAP from this index on were added by the test. typesAdded starts here, and
        // putting the old count back at the end drops them from the table.
        typesBefore = gNUMFT;
        probeBefore = gQT_LEVEL_PROBE;
        gQT_LEVEL_PROBE = qtLevel;
        gQtLevel = 4;
    }
    void TearDownAbove() override
    {
        // Covers a test that ended with the layer running as well as one that already killed it,
        // where both fields are clear and nothing is undone twice.
        if (gQT.installed || gQT.movieMutex) _QT_KILL(0);
        gQT = QT_STATE{};
        gQT_LEVEL_PROBE = probeBefore;
        gNUMFT = typesBefore;
    }
    // Counts the core hooks registered under the name "User". One start gives two of them, so a
    // start that registered again would show as four.
    int userHooks() const
    {
        int n = 0;
        for (const CP_CORE_HOOK &h : gCORE->hooks) n += qtPstr(h.name) == "User";
        return n;
    }
    // Returns "extension description" for each file type registered since the set-up, in table
    // order. The tests compare whole vectors, so the order of registration counts too.
    std::vector<std::string> typesAdded() const
    {
        std::vector<std::string> v;
        for (uint16_t i = typesBefore; i < gNUMFT; i++) v.push_back(qtPstr(gFTMAP[i].extension) + " " + qtPstr(gFTMAP[i].description));
        return v;
    }
};

TEST_F(QtStartUp, StartsOnceRegistersByLevelAndTheExitHookUndoesIt)
{
    QT_INIT();
    // The second call has to change nothing: the entered count stays at 1, the hooks at two and
    // the types at four.
    QT_INIT();
    EXPECT_EQ(gQT.installed, 1);
    EXPECT_EQ(gQT.qt4, 1);
    EXPECT_EQ(gQT.qt7, 1);
    EXPECT_EQ(MV_MOVIES_ENTERED(), 1);
    EXPECT_EQ(userHooks(), 2) << "an exit and an idle hook, once";
    EXPECT_NE(gQT.movieMutex, nullptr);
    uint32_t v = 0;
    ASSERT_EQ(CP_CORE_VAR_GET(QT_CORE_VAR_ID, &v), 1);
    EXPECT_EQ(v, 1u);
    // back() finds this entry because the start's variable is the last one registered at this
    // point.
    EXPECT_EQ(qtPstr(gCORE->vars.back().name), "QuickTime");
    EXPECT_EQ(typesAdded(), (std::vector<std::string>{"mov QuickTime Format", "mp3 MP3 Format", "m4a MPEG4 Audio",
                                                      "avi AVI Format"}));

    // Calls the exit hook's function directly instead of ending the program. Afterwards the
    // tear-down finds nothing left to kill.
    _QT_KILL(0);
    EXPECT_EQ(gQT.installed, 0);
    EXPECT_EQ(gQT.movieMutex, nullptr);
    EXPECT_EQ(MV_MOVIES_ENTERED(), 0);
}

// The level decides: without the later exporters only the movie and AVI
// types; without the layer nothing at all, and a later call tries again.
TEST_F(QtStartUp, LevelDecidesFlagsAndTypes)
{
    gQtLevel = 3;
    QT_INIT();
    EXPECT_EQ(gQT.installed, 1);
    EXPECT_EQ(gQT.qt4, 0);
    EXPECT_EQ(gQT.qt7, 0);
    EXPECT_EQ(typesAdded(), (std::vector<std::string>{"mov QuickTime Format", "avi AVI Format"}));
    _QT_KILL(0);
    // The types, hooks and variable of the first start are removed by hand, because the checks for
    // level 0 below expect none of them. Clearing the hooks drops the whole core list, not just
    // the two of this layer.
    gNUMFT = typesBefore;
    gCORE->hooks.clear();
    CP_CORE_VAR_UNREGISTER(QT_CORE_VAR_ID);

    gQtLevel = 0;
    QT_INIT();
    EXPECT_EQ(gQT.installed, 0);
    EXPECT_EQ(MV_MOVIES_ENTERED(), 0);
    MV_MOVIE m = nullptr;
    EXPECT_NE(MV_NEW_MOVIE(&m), 0);
    EXPECT_EQ(m, nullptr);
    EXPECT_TRUE(typesAdded().empty());
    EXPECT_EQ(userHooks(), 0);
    // A null destination asks only whether the variable exists.
    EXPECT_EQ(CP_CORE_VAR_GET(QT_CORE_VAR_ID, nullptr), 0);

    // The refused start must not count as the one start allowed, so with a level available the
    // same call now installs.
    gQtLevel = 4;
    QT_INIT();
    EXPECT_EQ(gQT.installed, 1);
}

// A reference to a file not written yet is made; once the file is there
// it resolves back to it, also from a movie in another folder. A folder
// that is not there queues its error.
TEST_F(QtStartUp, DataReferencesToAndFromSpecifications)
{
    const std::string dir = TEST_TEMP_DIR("dref");
    // An existing file gives a specification with a real parent folder. Only the name is then
    // replaced, which makes a specification for a file that does not exist yet.
    TEST_WRITE_FILE(dir + "/other", {1});
    CP_FSSPEC spec{};
    ASSERT_TRUE(TEST_PATH_SPEC(dir + "/other", &spec));
    STR_C2P("take 1.mov", spec.name);
    uint32_t type = 0;
    MV_DATA_REF ref;
    ASSERT_EQ(QT_CPSPEC2DATAREF(&spec, &type, &ref, 0), 1) << TEST_FILED_MESSAGES();
    EXPECT_EQ(type, MV_ALIAS_REF);
    EXPECT_FALSE(ref.data.empty());

    CP_FSSPEC from{};
    ASSERT_TRUE(TEST_PATH_SPEC(dir + "/other", &from));
    FT_FSPEC_EXT ext{};
    // The same reference fails here and resolves further down. Only the file on disk changes in
    // between, so resolving has to look at the disk at the time of the call.
    EXPECT_EQ(QT_CPSPECFROMDATAREF(&from, 0, &ref), 0) << "not written yet";
    EXPECT_EQ(QT_CPSPEC2APPLE(&spec, &ext), 0);
    TEST_WRITE_FILE(dir + "/take 1.mov", {2});
    ASSERT_EQ(QT_CPSPEC2APPLE(&spec, &ext), 1);
    EXPECT_EQ(qtPstr(ext.spec.name), "take 1.mov");
    ASSERT_EQ(QT_CPSPECFROMDATAREF(&from, 0, &ref), 1);
    std::string path;
    ASSERT_EQ(FT_SPEC_TO_PATH(&from, path), 0);
    EXPECT_EQ(path, dir + "/take 1.mov");

    // With an unknown parent id and an empty path, neither one leads to a folder any more. ref
    // still holds the good reference from above, so finding it empty afterwards shows that a
    // failure clears the output.
    CP_FSSPEC lost = spec;
    lost.parID = 0x7FFFFFF0;
    lost.path[0] = 0;
    EXPECT_EQ(QT_CPSPEC2DATAREF(&lost, &type, &ref, 0), 0);
    EXPECT_TRUE(ref.data.empty());
    EXPECT_NE(TEST_FILED_MESSAGES().find("_CP_FS_OBJ_MAC_FSPEC2FSREF Error"), std::string::npos);
}

// A known type with an unknown subtype gives null, not the nearest component. The extended call
// must match its third code too: "ulaw" exists, but not together with "nbdy".
TEST_F(QtStartUp, ComponentOpenFindsByTypeAndSubtype)
{
    const uint32_t scom = MV_FOUR("scom");
    const MV_COMPONENT *c = QT_COMP_OPEN(scom, MV_FOUR("ulaw"));
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->desc.subtype, MV_FOUR("ulaw"));
    EXPECT_EQ(QT_COMP_OPEN(scom, MV_FOUR("zzzz")), nullptr);
    EXPECT_EQ(QT_COMP_OPEN_EXT(scom, MV_FOUR("ulaw"), MV_FOUR("nbdy"), 0, 0), nullptr);
}

// A list entry with its codec and name as text, so that whole lists can be compared and printed.
struct CodecRow { uint16_t kind; std::string codec, name; uint32_t listKind, flags; };
std::vector<CodecRow> codecRows(uint32_t listKind)
{
    CODEC_LIST_ENTRY *list = nullptr;
    uint16_t count = 0;
    EXPECT_EQ(CODEC_GET_LIST(listKind, &list, &count), 1);
    // The caller owns the returned array, and it is released with delete[] even if a later check
    // fails.
    std::unique_ptr<CODEC_LIST_ENTRY[]> hold(list);
    std::vector<CodecRow> v;
    for (uint16_t i = 0; i < count; i++) {
        const uint32_t c = list[i].codec;
        // The code is unpacked from the highest byte down, so 0x4E4F4E45 reads "NONE". Separators
        // have code 0 and become an empty string instead of four null characters.
        const std::string code = c ? std::string{char(c >> 24), char(c >> 16), char(c >> 8), char(c)} : "";
        v.push_back({list[i].kind, code, qtPstr(list[i].name), list[i].listKind, list[i].flags});
    }
    // With a null list the function only counts, and must reach the same number as the call that
    // fills one.
    uint16_t counted = 0;
    EXPECT_EQ(CODEC_GET_LIST(listKind, nullptr, &counted), 1);
    EXPECT_EQ(counted, count) << "counted without a list";
    return v;
}
bool operator==(const CodecRow &a, const CodecRow &b)
{
    return a.kind == b.kind && a.codec == b.codec && a.name == b.name && a.listKind == b.listKind && a.flags == b.flags;
}
void PrintTo(const CodecRow &r, std::ostream *os) { *os << r.kind << " '" << r.codec << "' " << r.name << " " << r.flags; }

TEST_F(QtStartUp, CodecListsByKindAndLayer)
{
    const uint32_t all = 0xFFFFFFFFu;
    EXPECT_EQ(codecRows(0), (std::vector<CodecRow>{{CODEC_KIND_NONE, "NONE", "None", 0, all}}));

    std::vector<CodecRow> want = {{CODEC_KIND_NONE, "NONE", "None", 1, all}, {CODEC_KIND_SEPARATOR, "", "-", 1, 0},
                             {CODEC_KIND_EFFECT, "HUFF", "Huffman", 1, all}, {CODEC_KIND_EFFECT, "DELA", "Delay", 1, all},
                             {CODEC_KIND_EFFECT, "REVS", "Reverse", 1, all}};
    gQtLevel = 0;   // no layer: no encoders and no separator for them
    EXPECT_EQ(codecRows(CODEC_LIST_ALL), want);

    gQtLevel = 4;
    want.push_back({CODEC_KIND_SEPARATOR, "", "-", 1, 0});
    const MV_COMPONENT_DESC scom{MV_FOUR("scom"), 0, 0, 0, 0};
    // A zero subtype in the description matches any, so this walks all sound encoders. The
    // expected rows follow the search order, which the list under test must keep.
    for (const MV_COMPONENT *c = MV_FIND_NEXT_COMPONENT(nullptr, &scom); c; c = MV_FIND_NEXT_COMPONENT(c, &scom)) {
        const uint32_t s = c->desc.subtype;
        // component flags 0: the base 4 and "bit 0x800000 clear" 0x20
        want.push_back({CODEC_KIND_SOUND, std::string{char(s >> 24), char(s >> 16), char(s >> 8), char(s)}, c->name, 1, 0x24});
    }
    // Five fixed rows and the second separator make six, so more than six means at least one
    // encoder was compared.
    ASSERT_GT(want.size(), 6u) << "this build offers sound encoders";
    EXPECT_EQ(codecRows(CODEC_LIST_ALL), want);
}

// Configuring: an effect after a compressor drops the stored parameters
// but keeps the configured compressor; a compressor keeps them while the
// kind stays and its converter cannot be had; ours hand back none.
TEST_F(QtStartUp, CodecConfigurationKeepsParametersOnlyWhileTheKindStays)
{
    // One settings record runs through all the steps, each starting from what the one before left.
    // It begins as a configured "ima4" with 5 bytes of parameters.
    CODEC_SETTINGS s{};
    s.kind = s.configuredKind = CODEC_KIND_SOUND;
    s.codec = s.configuredCodec = MV_FOUR("ima4");
    s.paramLength = 5;
    // params is both the length stored before the step and the length expected after it. With 0
    // nothing is stored first: the first step must bring 5 down to 0, and the last must bring down
    // the 7 kept by "zzzz".
    struct Step { uint16_t kind; uint32_t codec; uint16_t configuredKind; uint32_t configuredCodec; uint16_t params; };
    const Step steps[] = {
        {CODEC_KIND_EFFECT, MV_FOUR("HUFF"), CODEC_KIND_SOUND, MV_FOUR("ima4"), 0},
        {CODEC_KIND_NONE, MV_FOUR("NONE"), CODEC_KIND_SOUND, MV_FOUR("ima4"), 0},
        {CODEC_KIND_SOUND, MV_FOUR("zzzz"), CODEC_KIND_SOUND, MV_FOUR("zzzz"), 7},   // no converter
        {CODEC_KIND_SOUND, MV_FOUR("ulaw"), CODEC_KIND_SOUND, MV_FOUR("ulaw"), 0},
    };
    for (const Step &st : steps) {
        SCOPED_TRACE(st.codec);
        if (st.params) s.paramLength = st.params;
        EXPECT_EQ(CODEC_CONFIG(st.kind, st.codec, &s), 1);
        EXPECT_EQ(s.kind, st.kind);
        EXPECT_EQ(s.codec, st.codec);
        EXPECT_EQ(s.configuredKind, st.configuredKind);
        EXPECT_EQ(s.configuredCodec, st.configuredCodec);
        EXPECT_EQ(s.paramLength, st.params);
    }
}

TEST(SoundDecoders, KillFreesOnlyItsBuffersAndUnlinks)
{
    auto *a = new CODEC_DECODER{CODEC_KIND_SOUND, nullptr, nullptr};
    // The decoder list runs b, then a. The buffer list runs bufA2, bufA, bufB, so the kill has to
    // unlink at the tail and go past its own buffers without touching b's.
    auto *b = new CODEC_DECODER{CODEC_KIND_SOUND, nullptr, a};
    gCODECS = b;
    CODEC_BUFFER bufB{0, 1, b, nullptr}, bufA{0, 1, a, &bufB}, bufA2{0, 1, a, &bufA};
    gCODECBUFFERS = &bufA2;
    CODEC_DECODER *kill = a;
    CODEC_DECODER_KILL(&kill);
    EXPECT_EQ(kill, nullptr);
    EXPECT_EQ(gCODECS, b);
    EXPECT_EQ(b->next, nullptr);
    for (const CODEC_BUFFER *x : {&bufA, &bufA2}) {
        EXPECT_EQ(x->free, 1);
        EXPECT_EQ(x->second, 0);
        EXPECT_EQ(x->owner, nullptr);
    }
    EXPECT_EQ(bufB.free, 0);
    EXPECT_EQ(bufB.owner, b);
    CODEC_DECODER_KILL(&kill);   // none: nothing
    CODEC_DECODER *last = b;
    CODEC_DECODER_KILL(&last);
    EXPECT_EQ(gCODECS, nullptr);
    // The buffers live on this test's stack, so the global must not point to them after the
    // return.
    gCODECBUFFERS = nullptr;
}

TEST(MediaInfo, InitialStates)
{
    MEDIA_META_INFO meta;
    // A fill that is neither 0 nor a default shows which fields the call writes: an untouched
    // 16-bit field still reads 0xABAB.
    std::memset(&meta, 0xAB, sizeof meta);
    MEDIA_INIT_META_INFO(&meta);
    for (uint32_t w : meta.words) EXPECT_EQ(w, 0u);
    EXPECT_EQ(meta.first, 1);
    EXPECT_EQ(meta.second, 1);
    EXPECT_EQ(meta.scale, 1.0f);

    MEDIA_AUDIO_INFO a;
    std::memset(&a, 0xAB, sizeof a);
    MEDIA_INIT_AUDIO_INFO(&a);
    EXPECT_EQ(a.channels, 2);
    EXPECT_EQ(a.sampleSize, 16);
    EXPECT_EQ(a.baseNote, 60);
    // 16.16 fixed point: the upper half 0xAC44 is 44100, the fraction 0.
    EXPECT_EQ(a.sampleRate, 0xAC440000u);
    EXPECT_EQ(a.compression, MV_FOUR("NONE"));
    for (uint32_t z : {a.loopStart, a.loopEnd, a.sampleFrames, a.durationFrames, a.durationSmpte, a.dataOffset})
        EXPECT_EQ(z, 0u);
    EXPECT_EQ(a.leading, 0xABABABABu) << "the reader's own word stays";
    EXPECT_EQ(a.sourceKind, 0xABAB);
    EXPECT_EQ(a.bytesPerFrame, 0xABAB);
}

}  // namespace

namespace {
// A CD audio file (WAVE or AIFF) made by ffmpeg converts into a movie that ffprobe reads
// as 44.1 kHz stereo with the very samples; a source that is no CD audio
// leaves no movie behind.
TEST_F(QtStartUp, CdAudioConvertsIntoAMovieWithTheSameSamples)
{
    if (!MEDIA_TOOL_PRESENT("ffmpeg", "-version")) GTEST_SKIP() << "no ffmpeg";
    QT_INIT();
    const std::string dir = TEST_TEMP_DIR("cd");
    CP_FSSPEC src{}, dst{};
    struct Case {
        const char *source, *codec;
    };
    for (const Case &c : {Case{"track 1.wav", "pcm_s16le"}, Case{"track 2.aif", "pcm_s16be"}}) {
        SCOPED_TRACE(c.source);
        // Only the extension is replaced, so "track 1.wav" becomes "track 1.mov" in the same
        // folder.
        const std::string wav = dir + "/" + c.source, mov = wav.substr(0, wav.rfind('.')) + ".mov";
        // A tone and noise become the two channels, so swapped or doubled channels would change
        // the samples. The fixed seed keeps the noise repeatable.
        ASSERT_EQ(MEDIA_FFMPEG({"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=1.5", "-f", "lavfi",
                                "-i", "anoisesrc=sample_rate=44100:duration=1.5:seed=7", "-filter_complex",
                                "[0][1]amerge=inputs=2", "-c:a", c.codec, wav}),
                  0);
        ASSERT_TRUE(TEST_PATH_SPEC(wav, &src));
        ASSERT_TRUE(TEST_PATH_SPEC(mov, &dst));
        ASSERT_EQ(QT_CONVERT_CD_AUDIO(&src, &dst), 1) << TEST_FILED_MESSAGES();
        const auto probe = MEDIA_PROBE(mov);
        EXPECT_EQ(probe.at("0.codec_type"), "audio");
        EXPECT_EQ(probe.at("0.codec_name"), "pcm_s16be");
        EXPECT_EQ(probe.at("0.sample_rate"), "44100");
        EXPECT_EQ(probe.at("0.channels"), "2");
        std::string a, b;
        // Both files are decoded to the same raw big-endian form, so the byte order of the WAVE
        // source does not matter in the comparison.
        MEDIA_RUN({"ffmpeg", "-nostdin", "-v", "error", "-i", wav, "-f", "s16be", "-"}, &a);
        MEDIA_RUN({"ffmpeg", "-nostdin", "-v", "error", "-i", mov, "-f", "s16be", "-"}, &b);
        // 1.5 seconds are 66150 frames of 4 bytes, 264600 in all. Without this check two empty
        // outputs would pass as equal.
        EXPECT_EQ(a.size(), size_t(44100 * 3 / 2 * 4));
        EXPECT_TRUE(a == b) << "the samples differ";
        FT_FINFO info{};
        ASSERT_EQ(FT_GET_FINFO(&dst, nullptr, nullptr, &info, nullptr, nullptr), 1);
        EXPECT_EQ(info.fdCreator, QT_CD_AUDIO_CREATOR);
    }

    ap.flags |= CP_AP_F_FACELESS;   // the failure's alert answers at once
    // Just the 12-byte RIFF/WAVE header with no chunks after it: it has the look of a WAVE file
    // but holds no format and no samples.
    TEST_WRITE_FILE(dir + "/not audio.wav", {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'});
    // Both specifications still point to the test folder from the last case, so changing the names
    // is enough.
    STR_C2P("not audio.wav", src.name);
    STR_C2P("not audio.mov", dst.name);
    EXPECT_EQ(QT_CONVERT_CD_AUDIO(&src, &dst), 0);
    EXPECT_NE(TEST_FILED_MESSAGES().find("[QT] QT_CONVERT_CD_AUDIO Failed"), std::string::npos);
    EXPECT_NE(access((dir + "/not audio.mov").c_str(), F_OK), 0) << "no movie left behind";
}
}  // namespace
