/*
 * qtmtools_test.cpp -- movie tools on movies ffmpeg makes: a media file
 * saved as a movie, the wrapper analysis (files listed once, own media
 * flagged), and time-code tracks with and without their '.qtc' file.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "core/files.h"
#include "media/mvdesc.h"
#include "media/mvdref.h"
#include "media/mvfile.h"
#include "media/qt_world.h"
#include "media/qtmtools.h"

namespace {

struct QtmTools : QtWorld {
    std::string tone(const std::string &name)
    {
        const std::string mov = dir + "/" + name;
        EXPECT_EQ(MEDIA_FFMPEG({"-f", "lavfi", "-i", "sine=frequency=1000:sample_rate=48000", "-t", "1", "-c:a",
                                "pcm_s16be", mov}),
                  0);
        return mov;
    }
    bool exists(const std::string &path) const
    {
        struct stat st;
        return stat(path.c_str(), &st) == 0;
    }
};

TEST_F(QtmTools, FilesBecomeMovieFiles)
{
    if (!MEDIA_TOOL_PRESENT("ffmpeg", "-version")) GTEST_SKIP() << "no ffmpeg";
    TEST_WRITE_FILE(dir + "/empty.mov", {});
    CP_FSSPEC empty = spec(dir + "/empty.mov"), src = spec(tone("tone.mov"));
    CP_FSSPEC dest{};
    ASSERT_TRUE(TEST_PATH_SPEC(dir + "/copy.mov", &dest));
    EXPECT_EQ(QT_MOVIE_FROM_FILE(&empty, &dest), 0);
    EXPECT_FALSE(exists(dir + "/copy.mov"));
    EXPECT_EQ(QT_MOVIE_FROM_FILE(&src, &dest), 1);
    const auto p = MEDIA_PROBE(dir + "/copy.mov");
    EXPECT_EQ(p.count("0.codec_type") ? p.at("0.codec_type") : "", "audio");
}

TEST_F(QtmTools, WrapperAnalysisListsEachReferencedFileOnce)
{
    if (!MEDIA_TOOL_PRESENT("ffmpeg", "-version")) GTEST_SKIP() << "no ffmpeg";
    const std::string self = tone("self.mov");
    const std::string raw = dir + "/media.raw", wrapper = dir + "/wrapper.mov";
    TEST_WRITE_FILE(raw, std::vector<uint8_t>(4800, 0));
    // Two sound tracks over the same file.
    MV_MOVIE m = nullptr;
    ASSERT_EQ(MV_ENTER_MOVIES(), 0);
    ASSERT_EQ(MV_NEW_MOVIE(&m), 0);
    MV_DATA_REF ref;
    ASSERT_EQ(MV_DATA_REF_FROM_PATH(raw, wrapper, &ref), 0);
    for (int i = 0; i < 2; i++) {
        MV_TRACK t = nullptr;
        MV_MEDIA md = nullptr;
        ASSERT_EQ(MV_NEW_MOVIE_TRACK(m, 0, 0, 0x100, &t), 0);
        ASSERT_EQ(MV_NEW_TRACK_MEDIA(t, MV_SOUND_TYPE, 48000, &ref, &md), 0);
        MV_SOUND_DESC sd{};
        sd.format = MV_FOUR("twos");
        sd.channels = 1;
        sd.sampleSize = 16;
        sd.sampleRate = 48000u << 16;
        int64_t at = 0;
        ASSERT_EQ(MV_ADD_MEDIA_SAMPLE_REFERENCES64(md, 0, 2, 1, MV_SOUND_DESC_MAKE(sd), 2400, true, &at), 0);
        ASSERT_EQ(MV_INSERT_MEDIA_INTO_TRACK(t, 0, at, 2400, MV_FIXED_ONE), 0);
    }
    ASSERT_EQ(MV_PUT_MOVIE_INTO_FILE(m, wrapper), 0);
    MV_DISPOSE_MOVIE(m);

    struct Case {
        std::string movie;
        uint32_t flags;
        std::vector<std::string> files;
    };
    const Case cases[] = {{wrapper, QT_REFS_OTHER_FILES, {"media.raw"}}, {self, QT_REFS_OWN_MEDIA, {}}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.movie);
        CP_FSSPEC s = spec(c.movie);
        uint32_t flags = 99;
        uint16_t count = 99;
        std::vector<CP_FSSPEC> files;
        ASSERT_EQ(QT_MOVIE_ANALYZE_IS_WRAPPER(&s, &flags, &files, &count), 1);
        EXPECT_EQ(flags, c.flags);
        ASSERT_EQ(count, c.files.size());
        for (size_t i = 0; i < files.size(); i++) {
            char name[256];
            STR_P2C(files[i].name, name);
            EXPECT_EQ(name, c.files[i]);
        }
    }
    CP_FSSPEC missing = spec(dir + "/none.mov");
    uint32_t flags = 0;
    EXPECT_EQ(QT_MOVIE_ANALYZE_IS_WRAPPER(&missing, &flags, nullptr, nullptr), 0);
}

TEST_F(QtmTools, TimeCodeTracksWriteTheirFileUnlessAskedNot)
{
    if (!MEDIA_TOOL_PRESENT("ffmpeg", "-version")) GTEST_SKIP() << "no ffmpeg";
    const uint8_t start[4] = {10, 0, 1, 5};
    struct Case {
        const char *movie;
        uint32_t options;
        bool file;
    };
    for (const Case &c : {Case{"tc.mov", 0, true}, Case{"empty.mov", QT_TC_OPT_NO_FILE, false}}) {
        SCOPED_TRACE(c.movie);
        const std::string mov = tone(c.movie);
        const std::string qtc = mov.substr(0, mov.size() - 4) + ".qtc";
        CP_FSSPEC s = spec(mov);
        ASSERT_EQ(QT_MOVIE_ADD_TIMECODE_TRACK(&s, nullptr, start, c.options, 0, 0), 1) << TEST_FILED_MESSAGES();
        EXPECT_EQ(exists(qtc), c.file);
        // Read without resolving: the empty track names a file never written.
        QT_MOVIE *o = QT_MOVIE_OPEN(&s, QT_MOVIE_F_INACTIVE);
        ASSERT_NE(o, nullptr) << TEST_FILED_MESSAGES();
        MV_TRACK t = MV_GET_MOVIE_INDTRACK_TYPE(o->movie, 1, MV_TIMECODE_TYPE);
        if (!t) QT_MOVIE_DISPOSE(&o);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->layer, -100);
        int64_t frame = -1;
        if (c.file) {
            const auto bytes = TEST_READ_FILE(qtc);
            ASSERT_EQ(bytes.size(), 4u);
            const uint32_t want = ((10 * 60 + 0) * 60 + 1) * 25 + 5;
            EXPECT_EQ(uint32_t(bytes[0] << 24 | bytes[1] << 16 | bytes[2] << 8 | bytes[3]), want);
            EXPECT_EQ(MV_TIMECODE_TRACK_START(t, &frame), 0);
            EXPECT_EQ(frame, want);
            CP_FSSPEC q = spec(qtc);
            FT_FINFO info{};
            ASSERT_EQ(FT_GET_FINFO(&q, nullptr, nullptr, &info, nullptr, nullptr), 1);
            EXPECT_EQ(info.fdType, CP_FOURCC("Cach"));
            EXPECT_EQ(info.fdCreator, CP_FOURCC("ZAZU"));
        } else {
            EXPECT_TRUE(!t->media || t->media->samples.empty());
        }
        QT_MOVIE_DISPOSE(&o);
    }
}
TEST_F(QtmTools, TextTracksHoldOneSampleAnEntryInTheFormatsTime)
{
    if (!MEDIA_TOOL_PRESENT("ffmpeg", "-version")) GTEST_SKIP() << "no ffmpeg";
    EXPECT_EQ(QT_MOVIE_ADD_TEXT_TRACK(nullptr, nullptr, 0, 0, 0, 0), 0);
    CP_FSSPEC s = spec(tone("text.mov"));
    const uint8_t one[] = "\x03one", two[] = "\x03two";
    const QT_TEXT_ENTRY entries[] = {{one, 25}, {two, 50}};
    struct Case {
        uint16_t format;
        int32_t scale;
        uint32_t unit;   // media units a frame
    };
    for (const Case &c : {Case{SMPTE_F_25, 25, 1}, Case{SMPTE_F_2997_DROP, 30000, 1001}}) {
        SCOPED_TRACE(c.format);
        SMPTE_SET_FORMAT(c.format);
        QT_MOVIE *o = QT_MOVIE_OPEN(&s, 0);
        ASSERT_NE(o, nullptr);
        EXPECT_EQ(QT_MOVIE_ADD_TEXT_TRACK(o, entries, 2, 0, 0, 0), 1);
        MV_TRACK t = MV_GET_MOVIE_INDTRACK_TYPE(o->movie, 1, MV_TEXT_TYPE);
        if (t) {
            EXPECT_EQ(t->width, 360 << 16);
            EXPECT_EQ(t->media->timeScale, c.scale);
            ASSERT_EQ(t->media->samples.size(), 2u);
            EXPECT_EQ(t->media->samples[1].duration, 50 * c.unit);
            std::vector<uint8_t> bytes;
            ASSERT_EQ(MV_GET_MEDIA_SAMPLE2(t->media.get(), 25 * c.unit, &bytes, nullptr, nullptr, nullptr), 0);
            EXPECT_EQ(MV_TEXT_SAMPLE_READ(bytes), "two");
            EXPECT_EQ(MV_GET_TRACK_DURATION(t), MV_CONVERT_TIME_SCALE(75 * c.unit, c.scale, o->movie->timeScale));
        }
        EXPECT_NE(t, nullptr);
        QT_MOVIE_DISPOSE(&o);
    }
}
}   // namespace
