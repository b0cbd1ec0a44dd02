/*
 * fileformat_test.cpp -- file formats on real files made in the test:
 * detection by extension, type and first bytes (also of files ffmpeg
 * writes), conforming type, creator and name, the core's extension map,
 * and the transfer manager's handler choice through the media folder's
 * registration.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/appl.h"
#include "app/ftm.h"
#include "app/ftmhand.h"
#include "core/engine_world.h"
#include "core/files.h"
#include "core/objurl.h"
#include "core/strings.h"
#include "core/types.h"
#include "media/fileformat.h"
#include "media/gvr.h"
#include "media/media.h"
#include "media/media_tools.h"
#include "support/support.h"

namespace {
constexpr uint32_t kUnknown = DEF_FILEFORMAT_UNKNOWN;

struct FileFormats : EngineWorld {
    std::string dir;
    void SetUpAbove() override { dir = TEST_TEMP_DIR("fmt"); }

    // A file of these bytes, with a stored type when one is given.
    CP_FSSPEC make(const std::string &name, const std::string &bytes, uint32_t type = 0)
    {
        TEST_WRITE_FILE(dir + "/" + name, std::vector<uint8_t>(bytes.begin(), bytes.end()));
        CP_FSSPEC spec{};
        EXPECT_TRUE(TEST_PATH_SPEC(dir + "/" + name, &spec)) << name;
        if (type) {
            FT_FINFO info{};
            info.fdType = type;
            EXPECT_EQ(FT_SET_FINFO(&spec, nullptr, nullptr, &info), 1) << name;
        }
        return spec;
    }
    bool exists(const std::string &name) const
    {
        struct stat st;
        return stat((dir + "/" + name).c_str(), &st) == 0;
    }
    static FT_FINFO finfo(CP_FSSPEC spec)
    {
        FT_FINFO info{};
        FT_GET_FINFO(&spec, nullptr, nullptr, &info, nullptr, nullptr);
        return info;
    }
};

std::string riff(const char *form, const char *kind) { return std::string(form) + std::string("\0\0\0\x10", 4) + kind; }
}  // namespace

// Extension first (whatever the type and bytes), then the stored type,
// then the first bytes; a file read but not recognised is "Known Format".
TEST_F(FileFormats, DetectionByExtensionThenTypeThenContent)
{
    struct DetectCase {
        const char *what, *file;
        std::string bytes;
        uint32_t type, code;
        const char *name;
    };
    const DetectCase cases[] = {
        {"extension in capitals, any type", "clip.MOV", "xx", CP_FOURCC("TEXT"), CP_FOURCC("MooV"), "QuickTime Movie"},
        {"second DV extension", "clip.dif", "", 0, CP_FOURCC("dvc!"), "DV"},
        {"extension beats content", "wrong.dv", riff("RIFF", "WAVE"), 0, CP_FOURCC("dvc!"), "DV"},
        {"type AIFC", "sound", "", CP_FOURCC("AIFC"), CP_FOURCC("AIFF"), "AIFF Audio Compressed"},
        {"type .WAV", "sound2", "", CP_FOURCC(".WAV"), CP_FOURCC("WAVE"), "WAVE Audio"},
        {"first bytes LEITCH", "server", "LEITCH and more", 0, CP_FOURCC("ldv1"), "Leitch Server DV"},
        {"AIFF form", "mix", riff("FORM", "AIFF"), 0, CP_FOURCC("AIFF"), "AIFF Audio"},
        {"AIFC form is not taken", "mixc", riff("FORM", "AIFC"), 0, kUnknown, "Known Format"},
        {"RIFF WAVE, unknown extension", "take.xyz", riff("RIFF", "WAVE"), 0, CP_FOURCC("WAVE"), "WAVE Audio"},
        {"five letters are no extension", "take.mpeg", riff("RIFF", "WAVE"), 0, CP_FOURCC("WAVE"), "WAVE Audio"},
        {"file shorter than its mark", "short", "LEIT", 0, kUnknown, "Known Format"},
        {"empty, no type: not the '?' type row", "empty", "", 0, kUnknown, "Known Format"},
    };
    for (const DetectCase &c : cases) {
        SCOPED_TRACE(c.what);
        const CP_FSSPEC spec = make(c.file, c.bytes, c.type);
        uint8_t name[256] = {};
        EXPECT_EQ(DEF_FILEFORMATS_DETECT(&spec, name), c.code);
        EXPECT_EQ(STR_TEXT(name), c.name);
        EXPECT_EQ(DEF_FILEFORMATS_DETECT(&spec, nullptr), c.code) << "the name may be null";
    }
    // A file that cannot be opened: unknown, the caller's name untouched.
    CP_FSSPEC gone = make("gone", "LEITCH");
    ASSERT_EQ(unlink((dir + "/gone").c_str()), 0);
    uint8_t name[256] = {3, 'o', 'l', 'd'};
    EXPECT_EQ(DEF_FILEFORMATS_DETECT(&gone, name), kUnknown);
    EXPECT_EQ(STR_TEXT(name), "old");
    TEST_FILED_MESSAGES();
}

TEST_F(FileFormats, ExtensionsTypesAndAddedExtensions)
{
    struct ExtCase { const char *ext; uint32_t code; };
    const ExtCase exts[] = {{"MOV", CP_FOURCC("MooV")}, {"aiff", CP_FOURCC("AIFF")}, {"Txt", CP_FOURCC("PTXT")},
                            {"motn", CP_FOURCC(".mtn")}, {"xyz", 0}, {"", 0}};
    for (const ExtCase &c : exts) {
        SCOPED_TRACE(c.ext);
        uint8_t e[16];
        STR_C2P(c.ext, e);
        EXPECT_EQ(DEF_FILEFORMATS_EXT2TYPE(e), c.code);
    }
    struct AddCase { const char *name; uint32_t code; int32_t ok; std::string want; };
    const AddCase adds[] = {
        {"mix.aif", CP_FOURCC("AIFF"), 1, "mix.aif.aif"},
        {"rec", 0xFF000012u, 1, "rec.mov"},
        {"rec", CP_FOURCC("zzzz"), 0, "rec"},
        {"", CP_FOURCC("dvc!"), 1, ".dv"},
        {"", 0, 0, ""},
        // 61 + 4 passes 63: cut, and the cut marked with a full stop.
        {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", CP_FOURCC("dvc!"), 1,
         std::string(61, 'a') + ".."},
    };
    for (const AddCase &c : adds) {
        SCOPED_TRACE(c.name);
        uint8_t name[256];
        STR_C2P(c.name, name);
        EXPECT_EQ(DEF_FILEFORMATS_ADD_EXTENSION(c.code, name), c.ok);
        EXPECT_EQ(STR_TEXT(name), c.want);
    }
    EXPECT_EQ(DEF_FILEFORMATS_CHOICE_COUNT(), 11u);
    EXPECT_EQ(gDEF_FILEFORMATS_TABLE.size(), 59u);
    EXPECT_STREQ(DEF_FILEFORMATS_ROW(CP_FOURCC("MooV"))->name, "QuickTime Movie");
    EXPECT_EQ(DEF_FILEFORMATS_ROW(CP_FOURCC("MooV"))->choice, 1u) << "the code names its first row";
}

TEST_F(FileFormats, ConformSetsTypeCreatorAndExtension)
{
    CP_FSSPEC take = make("take 12.dv", "DV bytes", CP_FOURCC("dvc!"));
    ASSERT_EQ(DEF_FILEFORMATS_CONFORM(CP_FOURCC("MooV"), &take, 1), 1) << TEST_FILED_MESSAGES();
    EXPECT_EQ(STR_TEXT(take.name), "take 12.mov");
    EXPECT_TRUE(exists("take 12.mov"));
    EXPECT_FALSE(exists("take 12.dv"));
    EXPECT_EQ(finfo(take).fdType, CP_FOURCC("MooV"));
    EXPECT_EQ(finfo(take).fdCreator, CP_FOURCC("ZAZU"));
    EXPECT_EQ(TEST_READ_FILE(dir + "/take 12.mov").size(), 8u);

    // A code without a row changes nothing.
    EXPECT_EQ(DEF_FILEFORMATS_CONFORM(CP_FOURCC("zzzz"), &take, 1), 0);
    EXPECT_EQ(STR_TEXT(take.name), "take 12.mov");
    EXPECT_EQ(finfo(take).fdType, CP_FOURCC("MooV"));

    // Without the flag the name stays; a name without extension gains one.
    CP_FSSPEC mix = make("mix.wav", "RIFF");
    ASSERT_EQ(DEF_FILEFORMATS_CONFORM(CP_FOURCC("AIFF"), &mix, 0), 1);
    EXPECT_EQ(STR_TEXT(mix.name), "mix.wav");
    EXPECT_EQ(finfo(mix).fdType, CP_FOURCC("AIFF"));
    CP_FSSPEC bare = make("bare", "");
    ASSERT_EQ(DEF_FILEFORMATS_CONFORM(CP_FOURCC("Mxf "), &bare, 1), 1);
    EXPECT_EQ(STR_TEXT(bare.name), "bare.mxf");
    EXPECT_EQ(finfo(bare).fdCreator, CP_FOURCC("ZAZU"));

    // The new name taken already: refused with a message, nothing lost.
    make("a.mov", "keep");
    CP_FSSPEC a = make("a.dv", "mine");
    EXPECT_EQ(DEF_FILEFORMATS_CONFORM(CP_FOURCC("MooV"), &a, 1), 0);
    EXPECT_EQ(STR_TEXT(a.name), "a.dv");
    EXPECT_EQ(TEST_READ_FILE(dir + "/a.mov").size(), 4u);
    EXPECT_NE(TEST_FILED_MESSAGES().find("not renamed"), std::string::npos);

    // A file that is not there.
    CP_FSSPEC gone = make("gone.dv", "");
    ASSERT_EQ(unlink((dir + "/gone.dv").c_str()), 0);
    EXPECT_EQ(DEF_FILEFORMATS_CONFORM(CP_FOURCC("MooV"), &gone, 1), 0);
    EXPECT_NE(TEST_FILED_MESSAGES().find("missing"), std::string::npos);
}

// The table adds to the core's extension map what it lacks; where both name
// an extension they agree, but for .bmp, whose type the core's own list
// gives ('BMP ') and keeps.
TEST_F(FileFormats, ExtensionMapLearnsWhatItLacksAndAgrees)
{
    const uint16_t before = gNUMFT;
    DEF_FILEFORMATS_REGISTER_TYPES();
    const uint16_t once = gNUMFT;
    DEF_FILEFORMATS_REGISTER_TYPES();
    EXPECT_EQ(gNUMFT, once) << "registering twice adds nothing";
    EXPECT_GT(once, before);
    for (size_t i = 0; i < gDEF_FILEFORMATS_TABLE.size(); i++) {
        const DEF_FILEFORMAT &r = gDEF_FILEFORMATS_TABLE[i];
        bool first = true;
        for (size_t j = 0; j < i; j++) first &= strcmp(gDEF_FILEFORMATS_TABLE[j].extension, r.extension) != 0;
        if (!first || r.type == kUnknown || r.type == CP_FOURCC("    ")) continue;
        SCOPED_TRACE(r.extension);
        uint8_t name[64];
        STR_C2P((std::string("x.") + r.extension).c_str(), name);
        EXPECT_EQ(FT_EXT2OSType(name), strcmp(r.extension, "bmp") ? r.type : CP_FOURCC("BMP "));
    }
    gNUMFT = before;   // the map as the next test finds it
}

// The transfer manager picks its handler by the format the media folder
// detects: a movie goes to the movie handler, other files to the default.
TEST_F(FileFormats, TransferHandlerChoiceFollowsDetection)
{
    const KELD_APPL_MEDIA_HANDLERS saved = gKELD_APPL_MEDIA;
    const GVR_MONITOR_HANDLERS savedMonitor = gGVR_MONITOR;
    const uint16_t mapBefore = gNUMFT;
    KELD_MEDIA_REGISTER();
    gGVR_MONITOR = savedMonitor;
    ASSERT_NE(gKELD_APPL_MEDIA.dffFileFormatsDetect, nullptr);
    FTM_MOD m{};
    FTM_HANDLER fallback{0, nullptr, 0}, movie{FTM_FORMAT_MOVIE, nullptr, 0};
    m.handlers = {&fallback, &movie};
    struct Pick { const char *file; std::string bytes; uint32_t format; FTM_HANDLER *handler; };
    const Pick picks[] = {
        {"news.mov", "", FTM_FORMAT_MOVIE, &movie},
        {"voice.wav", riff("RIFF", "WAVE"), CP_FOURCC("WAVE"), nullptr},
        {"notes", "plain text", FTM_FORMAT_UNKNOWN, nullptr},
    };
    for (const Pick &p : picks) {
        SCOPED_TRACE(p.file);
        const CP_FSSPEC spec = make(p.file, p.bytes);
        OBJURL url{};
        ASSERT_TRUE(CP_FS_OBJ_OBJURL_FROM_FSPEC(&spec, url, 0));
        const uint32_t format = _FTM_OBJURL_TO_FILE_FORMAT(&m, url);
        EXPECT_EQ(format, p.format);
        FTM_HANDLER *h = _FTM_HANDLER_FIND_BY_FILE_FORMAT(&m, format);
        EXPECT_EQ(h, p.handler);
    }
    gKELD_APPL_MEDIA = saved;
    gNUMFT = mapBefore;
}

// ffmpeg's own files: each is taken for the row of the format ffprobe
// names, by its extension; without one, only the forms whose first bytes
// the detection knows (AIFF, WAVE) are recognised.
TEST_F(FileFormats, FilesFfmpegWritesDetectAsTheFormatsFfprobeNames)
{
    if (!MEDIA_TOOL_PRESENT("ffmpeg", "-version") || !MEDIA_TOOL_PRESENT("ffprobe", "-version"))
        GTEST_SKIP() << "ffmpeg missing";
    const std::vector<std::string> video = {"-f", "lavfi", "-i", "testsrc=size=320x240:rate=25:duration=0.2"};
    const std::vector<std::string> sound = {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=0.2"};
    struct Made {
        const char *file;
        bool withVideo;
        std::vector<std::string> args;
        const char *probed;   // ffprobe's format name
        uint32_t code;        // by extension
        uint32_t bare;        // without extension or type
    };
    const Made made[] = {
        {"a.mov", true, {"-c:v", "mpeg4"}, "mov,mp4,m4a,3gp,3g2,mj2", CP_FOURCC("MooV"), kUnknown},
        {"a.dv", true, {"-target", "pal-dv", "-an"}, "dv", CP_FOURCC("dvc!"), kUnknown},
        {"a.aiff", false, {}, "aiff", CP_FOURCC("AIFF"), CP_FOURCC("AIFF")},
        {"a.wav", false, {}, "wav", CP_FOURCC("WAVE"), CP_FOURCC("WAVE")},
        {"a.avi", true, {"-c:v", "mpeg4"}, "avi", CP_FOURCC("mavi"), kUnknown},
        {"a.mpg", true, {"-c:v", "mpeg2video", "-f", "vob"}, "mpeg", CP_FOURCC("mpg "), kUnknown},
        {"a.mp4", true, {"-c:v", "mpeg4"}, "mov,mp4,m4a,3gp,3g2,mj2", CP_FOURCC("mp4 "), kUnknown},
        {"a.m4a", false, {"-c:a", "aac"}, "mov,mp4,m4a,3gp,3g2,mj2", CP_FOURCC("m4a "), kUnknown},
        {"a.mp3", false, {"-c:a", "libmp3lame"}, "mp3", CP_FOURCC("MP3f"), kUnknown},
    };
    for (const Made &f : made) {
        SCOPED_TRACE(f.file);
        const std::string path = dir + "/" + f.file;
        std::vector<std::string> argv = {"ffmpeg", "-nostdin", "-y", "-loglevel", "error"};
        argv.insert(argv.end(), f.withVideo ? video.begin() : sound.begin(), f.withVideo ? video.end() : sound.end());
        argv.insert(argv.end(), f.args.begin(), f.args.end());
        argv.push_back(path);
        ASSERT_EQ(MEDIA_TOOL(argv).status, 0);
        const MEDIA_TOOL_RUN probe = MEDIA_TOOL({"ffprobe", "-v", "error", "-show_entries", "format=format_name",
                                                 "-of", "default=nw=1:nk=1", path});
        ASSERT_EQ(probe.status, 0);
        EXPECT_EQ(probe.out, f.probed);
        CP_FSSPEC spec{};
        ASSERT_TRUE(TEST_PATH_SPEC(path, &spec));
        EXPECT_EQ(DEF_FILEFORMATS_DETECT(&spec, nullptr), f.code);
        const std::string bare = dir + "/bare_" + std::string(f.file).substr(2);
        ASSERT_EQ(rename(path.c_str(), bare.c_str()), 0);
        ASSERT_TRUE(TEST_PATH_SPEC(bare, &spec));
        EXPECT_EQ(DEF_FILEFORMATS_DETECT(&spec, nullptr), f.bare);
    }
}
