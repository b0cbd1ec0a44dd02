/*
 * qtmtools_test.cpp -- movie tools on movies ffmpeg makes: a media file
 * saved as a movie, the wrapper analysis (files listed once, own media
 * flagged), time-code tracks with and without their '.qtc' file, track
 * segments appended between movies and backgrounds laid under a movie.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "core/files.h"
#include "core/strings.h"
#include "draw/draw.h"
#include "media/mvdesc.h"
#include "media/mvplay.h"
#include "media/mvdref.h"
#include "media/mvfile.h"
#include "media/qtpdisp.h"
#include "media/qtsave.h"
#include "media/qt_world.h"
#include "media/qtmtools.h"

namespace {

// Small movies are built in the test folder, either a tone made by ffmpeg or a still put together
// in memory, and the movie tools are run on them. Results are checked in the track, edit and media
// structures, and in places again in the saved file through ffprobe or a fresh read. Tests that
// set the global SMPTE format do so before opening or making the movies it applies to. Lengths and
// positions are given in frames and are compared with media units of 1 at 25 frames or 1001 at
// 29.97.
struct QtmTools : QtWorld {
    // Makes one second of 16-bit big-endian PCM at 48 kHz. It needs ffmpeg, so the tests calling
    // it skip first when the tool is not there. A failure is only an EXPECT, because ASSERT cannot
    // return from a function that has a value to give back.
    std::string tone(const std::string &name)
    {
        const std::string mov = dir + "/" + name;
        EXPECT_EQ(MEDIA_FFMPEG({"-f", "lavfi", "-i", "sine=frequency=1000:sample_rate=48000", "-t", "1", "-c:a",
                                "pcm_s16be", mov}),
                  0);
        return mov;
    }
    // A new movie holding one still of width x height: a video track one
    // unit long.
    QT_MOVIE *still(const std::string &name, int16_t width, int16_t height, uint32_t flags = 0)
    {
        CP_FSSPEC s = spec(dir + "/" + name);
        QT_MOVIE *o = QT_MOVIE_NEW(&s, flags);
        EXPECT_NE(o, nullptr) << TEST_FILED_MESSAGES();
        if (!o) return nullptr;
        std::vector<uint8_t> desc, data;
        // Fills both the image description and the pixel data, which the sample below must be
        // given together.
        EXPECT_EQ(CP_QT_BACKGROUND_IMAGE(CP_QT_BG_WHITE, nullptr, width, height, 0, &desc, &data), 1);
        MV_TRACK t = nullptr;
        MV_MEDIA md = nullptr;
        // Track sizes are 16.16 fixed-point numbers, so 320 pixels are passed as 320 << 16.
        EXPECT_EQ(MV_NEW_MOVIE_TRACK(o->movie, width << 16, height << 16, 0, &t), 0);
        // The media takes the movie's own time scale, so the sample's duration of 1 is also one
        // unit of the movie.
        EXPECT_EQ(MV_NEW_TRACK_MEDIA(t, MV_VIDEO_TYPE, o->movie->timeScale, nullptr, &md), 0);
        EXPECT_EQ(MV_ADD_MEDIA_SAMPLE(md, data.data(), uint32_t(data.size()), 1, desc, 1, true, nullptr), 0);
        // A sample in the media is not yet part of the track. This edit places it at time 0 and
        // gives the track its length.
        EXPECT_EQ(MV_INSERT_MEDIA_INTO_TRACK(t, 0, 0, 1, MV_FIXED_ONE), 0);
        return o;
    }
    static MV_TRACK trackOf(QT_MOVIE *o, uint32_t code)
    {
        // Starts as null, so a lookup that writes no track gives the caller null rather than a
        // stray pointer.
        MV_TRACK t = nullptr;
        QT_MOVIE_CODE_2_INDEX(o->movie, code, &t, nullptr);
        return t;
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
    // A file of zero bytes: it exists but holds nothing a movie could be made from.
    TEST_WRITE_FILE(dir + "/empty.mov", {});
    CP_FSSPEC empty = spec(dir + "/empty.mov"), src = spec(tone("tone.mov"));
    CP_FSSPEC dest{};
    ASSERT_TRUE(TEST_PATH_SPEC(dir + "/copy.mov", &dest));
    EXPECT_EQ(QT_MOVIE_FROM_FILE(&empty, &dest), 0);
    // The refused conversion must not leave an empty target behind. The next call then writes to
    // the same, still absent, path.
    EXPECT_FALSE(exists(dir + "/copy.mov"));
    EXPECT_EQ(QT_MOVIE_FROM_FILE(&src, &dest), 1);
    const auto p = MEDIA_PROBE(dir + "/copy.mov");
    // The key is counted first because at() throws on a key that is not there. Without an audio
    // stream this compares "" and fails as a normal expectation.
    EXPECT_EQ(p.count("0.codec_type") ? p.at("0.codec_type") : "", "audio");
}

TEST_F(QtmTools, WrapperAnalysisListsEachReferencedFileOnce)
{
    if (!MEDIA_TOOL_PRESENT("ffmpeg", "-version")) GTEST_SKIP() << "no ffmpeg";
    const std::string self = tone("self.mov");
    const std::string raw = dir + "/media.raw", wrapper = dir + "/wrapper.mov";
    // 4800 bytes are exactly the 2400 mono samples of 2 bytes that each track below refers to.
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
        // The constant is unsigned because 48000 << 16 is 3145728000, more than a signed 32-bit
        // integer holds.
        sd.sampleRate = 48000u << 16;
        int64_t at = 0;
        // Adds 2400 references of 2 bytes and one unit each, starting at byte 0 of the file. The
        // media time of the first comes back in at, which the edit below needs.
        ASSERT_EQ(MV_ADD_MEDIA_SAMPLE_REFERENCES64(md, 0, 2, 1, MV_SOUND_DESC_MAKE(sd), 2400, true, &at), 0);
        ASSERT_EQ(MV_INSERT_MEDIA_INTO_TRACK(t, 0, at, 2400, MV_FIXED_ONE), 0);
    }
    // Written to disk first, since the analysis is given a file and not the movie in memory.
    ASSERT_EQ(MV_PUT_MOVIE_INTO_FILE(m, wrapper), 0);
    MV_DISPOSE_MOVIE(m);

    struct Case {
        std::string movie;
        uint32_t flags;
        std::vector<std::string> files;
    };
    // The wrapper has two tracks over media.raw and must still list it once. The ffmpeg movie
    // holds its own sound, so its list is empty and only the flag differs.
    const Case cases[] = {{wrapper, QT_REFS_OTHER_FILES, {"media.raw"}}, {self, QT_REFS_OWN_MEDIA, {}}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.movie);
        CP_FSSPEC s = spec(c.movie);
        // Both results start at 99, which no case expects, so a call that left them unwritten
        // would be noticed.
        uint32_t flags = 99;
        uint16_t count = 99;
        std::vector<CP_FSSPEC> files;
        ASSERT_EQ(QT_MOVIE_ANALYZE_IS_WRAPPER(&s, &flags, &files, &count), 1);
        EXPECT_EQ(flags, c.flags);
        // An ASSERT, because the loop below uses the same index in the list of expected names.
        ASSERT_EQ(count, c.files.size());
        for (size_t i = 0; i < files.size(); i++) {
            char name[256];
            // File names in a spec are Pascal strings with the length in front and are converted
            // before the comparison.
            STR_P2C(files[i].name, name);
            EXPECT_EQ(name, c.files[i]);
        }
    }
    CP_FSSPEC missing = spec(dir + "/none.mov");
    uint32_t flags = 0;
    // A file that is not there gives 0, and the list and the count may be left out of this call.
    EXPECT_EQ(QT_MOVIE_ANALYZE_IS_WRAPPER(&missing, &flags, nullptr, nullptr), 0);
}

TEST_F(QtmTools, TimeCodeTracksWriteTheirFileUnlessAskedNot)
{
    if (!MEDIA_TOOL_PRESENT("ffmpeg", "-version")) GTEST_SKIP() << "no ffmpeg";
    // Hours, minutes, seconds and frames: 10:00:01:05.
    const uint8_t start[4] = {10, 0, 1, 5};
    struct Case {
        const char *movie;
        uint32_t options;
        bool file;
    };
    // The first case takes the default and gets a '.qtc' file beside the movie. The second asks
    // for none and must get a track without samples.
    for (const Case &c : {Case{"tc.mov", 0, true}, Case{"empty.mov", QT_TC_OPT_NO_FILE, false}}) {
        SCOPED_TRACE(c.movie);
        const std::string mov = tone(c.movie);
        // Replaces the four characters of ".mov", so tc.mov gives tc.qtc in the same folder.
        const std::string qtc = mov.substr(0, mov.size() - 4) + ".qtc";
        CP_FSSPEC s = spec(mov);
        ASSERT_EQ(QT_MOVIE_ADD_TIMECODE_TRACK(&s, nullptr, start, c.options, 0, 0), 1) << TEST_FILED_MESSAGES();
        EXPECT_EQ(exists(qtc), c.file);
        // Read without resolving: the empty track names a file never written.
        QT_MOVIE *o = QT_MOVIE_OPEN(&s, QT_MOVIE_F_INACTIVE);
        ASSERT_NE(o, nullptr) << TEST_FILED_MESSAGES();
        MV_TRACK t = MV_GET_MOVIE_INDTRACK_TYPE(o->movie, 1, MV_TIMECODE_TYPE);
        // Disposed before the ASSERT, which leaves the test at once and would keep the movie open.
        if (!t) QT_MOVIE_DISPOSE(&o);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->layer, -100);
        int64_t frame = -1;
        if (c.file) {
            const auto bytes = TEST_READ_FILE(qtc);
            ASSERT_EQ(bytes.size(), 4u);
            // The start as a frame number at 25 frames a second: 10 hours and 1 second are 36001
            // seconds, times 25 is 900025, plus 5 is 900030.
            const uint32_t want = ((10 * 60 + 0) * 60 + 1) * 25 + 5;
            // The whole file is this one number, most significant byte first.
            EXPECT_EQ(uint32_t(bytes[0] << 24 | bytes[1] << 16 | bytes[2] << 8 | bytes[3]), want);
            // The same number must also be reachable through the track, which shows that its
            // reference to the file resolves.
            EXPECT_EQ(MV_TIMECODE_TRACK_START(t, &frame), 0);
            EXPECT_EQ(frame, want);
            CP_FSSPEC q = spec(qtc);
            // Type and creator are kept apart from the four bytes of content, so they are asked
            // for separately.
            FT_FINFO info{};
            ASSERT_EQ(FT_GET_FINFO(&q, nullptr, nullptr, &info, nullptr, nullptr), 1);
            EXPECT_EQ(info.fdType, CP_FOURCC("Cach"));
            EXPECT_EQ(info.fdCreator, CP_FOURCC("ZAZU"));
        } else {
            // A track without media and a media without samples are both accepted here.
            EXPECT_TRUE(!t->media || t->media->samples.empty());
        }
        QT_MOVIE_DISPOSE(&o);
    }
}
TEST_F(QtmTools, TextTracksHoldOneSampleAnEntryInTheFormatsTime)
{
    if (!MEDIA_TOOL_PRESENT("ffmpeg", "-version")) GTEST_SKIP() << "no ffmpeg";
    // Without a movie the call is refused before the entries matter, so null entries do no harm
    // here.
    EXPECT_EQ(QT_MOVIE_ADD_TEXT_TRACK(nullptr, nullptr, 0, 0, 0, 0), 0);
    CP_FSSPEC s = spec(tone("text.mov"));
    // Pascal strings: the first byte is the length. A text starting with a hex digit, such as
    // "\x03add", would be read as part of the escape and must be split into two literals.
    const uint8_t one[] = "\x03one", two[] = "\x03two";
    // Each entry is a text and its length in frames, so "two" runs from frame 25 to frame 75.
    const QT_TEXT_ENTRY entries[] = {{one, 25}, {two, 50}};
    struct Case {
        uint16_t format;
        int32_t scale;
        uint32_t unit;   // media units a frame
    };
    for (const Case &c : {Case{SMPTE_F_25, 25, 1}, Case{SMPTE_F_2997_DROP, 30000, 1001}}) {
        SCOPED_TRACE(c.format);
        // The format is global and decides the time scale of the new media, so it is set before
        // the track is added.
        SMPTE_SET_FORMAT(c.format);
        QT_MOVIE *o = QT_MOVIE_OPEN(&s, 0);
        ASSERT_NE(o, nullptr);
        EXPECT_EQ(QT_MOVIE_ADD_TEXT_TRACK(o, entries, 2, 0, 0, 0), 1);
        MV_TRACK t = MV_GET_MOVIE_INDTRACK_TYPE(o->movie, 1, MV_TEXT_TYPE);
        // A track that was not made is reported below the block, so the movie is still disposed of
        // in that case.
        if (t) {
            // Width and height were passed as 0, which gives the default width of 360.
            EXPECT_EQ(t->width, 360 << 16);
            EXPECT_EQ(t->media->timeScale, c.scale);
            ASSERT_EQ(t->media->samples.size(), 2u);
            // 50 frames are 50 units at 25 frames a second and 50 * 1001 = 50050 at 29.97.
            EXPECT_EQ(t->media->samples[1].duration, 50 * c.unit);
            std::vector<uint8_t> bytes;
            // Asks for the first unit that belongs to the second entry, 25025 at 29.97. A length
            // wrong by one frame would return "one" here.
            ASSERT_EQ(MV_GET_MEDIA_SAMPLE2(t->media.get(), 25 * c.unit, &bytes, nullptr, nullptr, nullptr), 0);
            EXPECT_EQ(MV_TEXT_SAMPLE_READ(bytes), "two");
            // The track's length is in the movie's time scale and the samples' in the media's, so
            // 75 frames are converted before comparing.
            EXPECT_EQ(MV_GET_TRACK_DURATION(t), MV_CONVERT_TIME_SCALE(75 * c.unit, c.scale, o->movie->timeScale));
        }
        EXPECT_NE(t, nullptr);
        QT_MOVIE_DISPOSE(&o);
    }
}

TEST_F(QtmTools, StillsRepeatPerFrameAndOtherSizesGetTheirOwnTrack)
{
    QT_MOVIE *dest = still("dest.mov", 320, 240), *big = still("big.mov", 320, 240), *small = still("small.mov", 160, 120);
    ASSERT_TRUE(dest && big && small);
    // The destination keeps its file but loses its own still, so the first append has to make a
    // track and give out its code.
    MV_DISPOSE_MOVIE_TRACK(MV_GET_MOVIE_INDTRACK(dest->movie, 1));
    const uint8_t name[] = "\x04Logo";
    uint32_t code = 0;
    // No file is given, so the source is the open movie. The zeros before 50 leave source start,
    // source length and position at their defaults, and 50 is the length wanted in frames.
    ASSERT_TRUE(QT_MOVIE_APPEND_MOVIE_TRACK(nullptr, dest, 0, &code, 0, 0, 0, 50, big, QT_APPEND_HIGH_QUALITY, 0, 0,
                                            7, name))
        << TEST_FILED_MESSAGES();
    EXPECT_EQ(code, QT_TRACK_VIDEO + 1);
    MV_TRACK t = trackOf(dest, code);
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(t->edits.size(), 50u) << "one frame apart, 50 times";
    // The one-unit source is repeated edit by edit. A media time below 0 would mark an empty edit,
    // a gap without a picture.
    for (const MV_EDIT &e : t->edits) EXPECT_TRUE(e.duration == 1 && e.mediaTime >= 0);
    EXPECT_EQ(t->layer, 7);

    // The same size is reused at the end; another size makes a new track whose code comes back.
    ASSERT_TRUE(QT_MOVIE_APPEND_MOVIE_TRACK(nullptr, dest, 0, &code, 0, 0, 999, 10, big, QT_APPEND_AT_END, 0, 0, 0,
                                            nullptr));
    EXPECT_EQ(code, QT_TRACK_VIDEO + 1);
    EXPECT_EQ(MV_GET_TRACK_DURATION(t), 60);
    // The scale is the smaller of 640 / 160 = 4 and 360 / 120 = 3, so the picture keeps its shape
    // and touches top and bottom.
    ASSERT_TRUE(QT_MOVIE_APPEND_MOVIE_TRACK(nullptr, dest, 0, &code, 0, 0, 0, 5, small,
                                            QT_APPEND_LETTERBOX, 640, 360, 0, nullptr));
    EXPECT_EQ(code, QT_TRACK_VIDEO + 2);
    MV_TRACK s = trackOf(dest, code);
    ASSERT_NE(s, nullptr);
    // 160 x 120 letterboxed into 640 x 360: 480 x 360, 80 in from the left.
    EXPECT_EQ(s->matrix[0], 3 * MV_FIXED_ONE);
    // The horizontal offset is half of the width left over: (640 - 480) / 2 = 80 pixels, in 16.16.
    EXPECT_EQ(s->matrix[6], 80 << 16);
    EXPECT_EQ(MV_GET_MOVIE_TRACK_COUNT(dest->movie), 2);

    // Refusals leave the movie as it was.
    uint32_t none = 0;
    // Refused for a sound code with a source that has only a picture, and below for a null
    // destination.
    EXPECT_FALSE(QT_MOVIE_APPEND_MOVIE_TRACK(nullptr, dest, QT_TRACK_SOUND + 1, &none, 0, 0, 0, 5, big, 0, 0, 0, 0,
                                             nullptr));
    EXPECT_FALSE(QT_MOVIE_APPEND_MOVIE_TRACK(nullptr, nullptr, 0, &none, 0, 0, 0, 5, big, 0, 0, 0, 0, nullptr));
    EXPECT_EQ(MV_GET_MOVIE_TRACK_COUNT(dest->movie), 2);

    // The name and the play hint are kept in the file.
    ASSERT_EQ(QT_MOVIE_SAVE_EXT(dest, 0), 1) << TEST_FILED_MESSAGES();
    MV_MOVIE back = nullptr;
    // Read back as a new movie, so the checks see what was written and not what is still in
    // memory.
    ASSERT_EQ(MV_NEW_MOVIE_FROM_FILE(dir + "/dest.mov", 0, &back), 0);
    MV_TRACK r = MV_GET_MOVIE_INDTRACK(back, 1);
    std::vector<uint8_t> text;
    // The name is user data of the track, not of the movie, so the track must be passed along.
    EXPECT_EQ(MV_GET_USER_DATA_ITEM(back, r, MV_FOUR("name"), 1, &text), 0);
    EXPECT_EQ(std::string(text.begin(), text.end()), "Logo");
    // The hint comes from QT_APPEND_HIGH_QUALITY in the first append. The later appends to this
    // track did not ask for it and must not clear it.
    EXPECT_EQ(r->playHints, MV_HINT_HIGH_QUALITY);
    MV_DISPOSE_MOVIE(back);
    for (QT_MOVIE *o : {dest, big, small}) QT_MOVIE_DISPOSE(&o);
}

TEST_F(QtmTools, GraphicsModeOptionsInTheirOrder)
{
    struct Case {
        uint32_t options;
        int16_t mode;
    };
    QT_MOVIE *src = still("src.mov", 64, 48), *dest = still("dst.mov", 64, 48);
    ASSERT_TRUE(src && dest);
    // With two options set, either alpha option goes before plain blend. With none set the mode is
    // 0x40.
    for (const Case &c : {Case{QT_APPEND_MODE_ALPHA | QT_APPEND_MODE_BLEND, QT_GRAPHICS_ALPHA},
                          Case{QT_APPEND_MODE_ALPHA_BLEND | QT_APPEND_MODE_BLEND, QT_GRAPHICS_ALPHA_BLEND},
                          Case{QT_APPEND_MODE_BLEND, QT_GRAPHICS_BLEND}, Case{0, 0x40}}) {
        SCOPED_TRACE(c.options);
        uint32_t code = 0;
        ASSERT_TRUE(QT_MOVIE_APPEND_MOVIE_TRACK(nullptr, dest, 0, &code, 0, 0, 0, 1, src, c.options, 0, 0, 0, nullptr));
        // The track is found through the code just returned, so the check holds whether the append
        // reused a track or made one.
        EXPECT_EQ(trackOf(dest, code)->media->graphicsMode, c.mode);
    }
    for (QT_MOVIE *o : {src, dest}) QT_MOVIE_DISPOSE(&o);
}

TEST_F(QtmTools, SoundFromAFileWholeOrChangedInSpeed)
{
    if (!MEDIA_TOOL_PRESENT("ffmpeg", "-version")) GTEST_SKIP() << "no ffmpeg";
    CP_FSSPEC file = spec(tone("tone.mov"));
    CP_FSSPEC out = spec(dir + "/out.mov");
    QT_MOVIE *dest = QT_MOVIE_NEW(&out, 0);
    ASSERT_NE(dest, nullptr);
    uint32_t code = 0;
    // A source length and a length of 0 take everything: one second of sound becomes 25 units of
    // the new movie.
    ASSERT_TRUE(QT_MOVIE_APPEND_MOVIE_TRACK(&file, dest, QT_TRACK_SOUND + 1, &code, 0, 0, 0, 0, nullptr, 0, 0, 0, 0,
                                            nullptr))
        << TEST_FILED_MESSAGES();
    EXPECT_EQ(code, QT_TRACK_SOUND + 1);
    EXPECT_EQ(MV_GET_MOVIE_DURATION(dest->movie), 25) << "to the end of the track";
    // Half a second put at 2 s and stretched to 2 s; the same sound format reuses the track.
    ASSERT_TRUE(QT_MOVIE_APPEND_MOVIE_TRACK(&file, dest, 0, &code, 0, 12, 50, 50, nullptr, QT_APPEND_CHANGE_SPEED, 0,
                                            0, 0, nullptr));
    EXPECT_EQ(code, QT_TRACK_SOUND + 1);
    EXPECT_EQ(MV_GET_MOVIE_TRACK_COUNT(dest->movie), 1);
    EXPECT_EQ(MV_GET_MOVIE_DURATION(dest->movie), 100);
    // The active segment has to grow with the movie, or it would end before the part just added.
    EXPECT_EQ(dest->movie->activeSegmentDuration, 100);
    // Frames 10 to 35 are replaced. Inserting them instead would make the movie 125 frames long.
    ASSERT_TRUE(QT_MOVIE_APPEND_MOVIE_TRACK(&file, dest, 0, &code, 0, 25, 10, 25, nullptr, QT_APPEND_OVERWRITE, 0, 0,
                                            0, nullptr));
    EXPECT_EQ(MV_GET_MOVIE_DURATION(dest->movie), 100) << "25 frames overwritten";
    CP_FSSPEC missing = spec(dir + "/none.mov");
    EXPECT_FALSE(QT_MOVIE_APPEND_MOVIE_TRACK(&missing, dest, 0, &code, 0, 0, 0, 0, nullptr, 0, 0, 0, 0, nullptr));
    QT_MOVIE_DISPOSE(&dest);
}

TEST_F(QtmTools, BackgroundsLieOnOneTrackUnderTheMovie)
{
    struct Case {
        uint16_t format;
        int32_t scale;
        uint32_t frame;
    };
    for (const Case &c : {Case{SMPTE_F_25, 25, 1}, Case{SMPTE_F_2997_DROP, 30000, 1001}}) {
        SCOPED_TRACE(c.format);
        SMPTE_SET_FORMAT(c.format);
        const std::string file = "bg" + std::to_string(c.scale) + ".mov";
        // Both movies have the same content. Only the second is opened in storage mode, which a
        // background needs.
        QT_MOVIE *plain = still("plain.mov", 160, 120), *o = still(file, 160, 120, QT_MOVIE_F_STORAGE);
        ASSERT_TRUE(plain && o);
        EXPECT_FALSE(QT_MOVIE_SET_BACKGROUND(plain, QT_BG_BLACK, 0, 0, 0, 1)) << "not in storage mode";
        const MV_RECT box{0, 0, 120, 160};
        MV_SET_MOVIE_BOX(o->movie, &box);
        MV_TRACK t = MV_GET_MOVIE_INDTRACK(o->movie, 1);
        // Stretches the one-unit still to two seconds, so that a background of the movie's length
        // can be told from one of a single frame.
        ASSERT_EQ(MV_SCALE_TRACK_SEGMENT(t, 0, 1, o->movie->timeScale * 2), 0);
        // The kinds 0 and 5 are out of range. The track count below shows that a refusal does not
        // leave a half-made track.
        for (uint32_t kind : {0u, 5u}) EXPECT_FALSE(QT_MOVIE_SET_BACKGROUND(o, kind, 0, 0, 0, 1));
        EXPECT_FALSE(QT_MOVIE_SET_BACKGROUND(o, QT_BG_BLACK, 0, 0, 0, 0));
        EXPECT_EQ(MV_GET_MOVIE_TRACK_COUNT(o->movie), 1) << "nothing left behind";

        ASSERT_TRUE(QT_MOVIE_SET_BACKGROUND(o, QT_BG_BLACK, 0, 0, 0, 1)) << TEST_FILED_MESSAGES();
        ASSERT_EQ(MV_GET_MOVIE_TRACK_COUNT(o->movie), 2);
        MV_TRACK bg = MV_GET_MOVIE_INDTRACK(o->movie, 2);
        // Tracks with higher layer numbers are drawn further back, so this large value lies behind
        // the picture on its default layer.
        EXPECT_EQ(bg->layer, 31660);
        EXPECT_EQ(bg->width, 160 << 16);
        // A copy, because the second background replaces these bytes in the same media.
        const std::vector<uint8_t> black = bg->media->pending;
        ASSERT_TRUE(QT_MOVIE_SET_BACKGROUND(o, QT_BG_BARS, 0, 0, 0, 1));
        ASSERT_EQ(MV_GET_MOVIE_TRACK_COUNT(o->movie), 2) << "the second background replaces the first";
        // The track object itself is kept and only its picture changes, so pointers to it stay
        // valid.
        ASSERT_EQ(MV_GET_MOVIE_INDTRACK(o->movie, 2), bg);
        EXPECT_NE(bg->media->pending, black);
        EXPECT_EQ(bg->media->timeScale, c.scale);
        ASSERT_EQ(bg->media->samples.size(), 1u);
        // The image is stored as a sample of one frame, 1001 units at 29.97. The edit alone
        // stretches it over the movie's two seconds.
        EXPECT_EQ(bg->media->samples[0].duration, c.frame);
        EXPECT_EQ(MV_GET_TRACK_DURATION(bg), 2 * o->movie->timeScale) << "the movie's duration";

        // Only this last check needs a tool. Without ffprobe everything above it has still been
        // tested.
        if (MEDIA_TOOL_PRESENT("ffprobe", "-version")) {
            ASSERT_EQ(QT_MOVIE_SAVE_EXT(o, 0), 1) << TEST_FILED_MESSAGES();
            const auto p = MEDIA_PROBE(dir + "/" + file);
            // Stream 1 is the second track, the background.
            EXPECT_EQ(p.count("1.codec_name") ? p.at("1.codec_name") : "", "qtrle");
        }
        for (QT_MOVIE *q : {plain, o}) QT_MOVIE_DISPOSE(&q);
    }
}
}   // namespace

namespace {
// Tracks drawn by layer: a video track with alpha over the chess-board
// background shows the board where its alpha is 0 and itself where it is
// opaque, blended by its graphics mode; a shown time code and a text
// track draw their text at their places in front.
TEST_F(QtmTools, TracksDrawByLayerWithTheirGraphicsModes)
{
    if (!MEDIA_TOOL_PRESENT("ffmpeg", "-version")) GTEST_SKIP() << "no ffmpeg";
    const int32_t w = 160, h = 120;
    const std::string alpha = dir + "/alpha.mov";
    // Pixels left of x = 80 get alpha 0 and the others 255, so each frame holds both cases with a
    // sharp edge between them.
    ASSERT_EQ(MEDIA_FFMPEG({"-f", "lavfi", "-i",
                            "testsrc=size=160x120:rate=25,format=rgba,geq=r='r(X,Y)':g='g(X,Y)':b='b(X,Y)':a='if(lt(X,80),0,255)'",
                            "-frames:v", "3", "-c:v", "qtrle", "-pix_fmt", "argb", alpha}),
              0);
    // ffmpeg's own decoding of the first frame is the reference for the opaque half.
    const std::vector<uint8_t> theirs = MEDIA_FFMPEG_FRAME(alpha, 0);
    ASSERT_EQ(theirs.size(), size_t(w * h * 4));
    std::vector<uint8_t> argb(theirs.size()), board(theirs.size());
    // Points into argb, so each frame drawn below overwrites that vector. It must not be resized
    // while px is in use.
    const MV_PIXELS px{argb.data(), w * 4, w, h, MV_PIXELS_32};
    const auto at = [&](const std::vector<uint8_t> &b, int x, int y) { return b.data() + (size_t(y) * w + x) * 4; };
    const auto rgbEqual = [&](const std::vector<uint8_t> &a, const std::vector<uint8_t> &b, int x, int y, int within) {
        // Starts at 1 to leave out the alpha byte, which comes first in each pixel.
        for (int c = 1; c < 4; c++)
            if (std::abs(at(a, x, y)[c] - at(b, x, y)[c]) > within) return false;
        return true;
    };
    CP_FSSPEC file = spec(alpha);
    struct Case {
        uint32_t option;
        const char *name;
    };
    for (const Case &c : {Case{QT_APPEND_MODE_ALPHA, "straight alpha"}, Case{QT_APPEND_MODE_ALPHA_BLEND, "alpha blend"}}) {
        SCOPED_TRACE(c.name);
        CP_FSSPEC out = spec(dir + "/layers.mov");
        QT_MOVIE *o = QT_MOVIE_NEW(&out, QT_MOVIE_F_STORAGE);
        ASSERT_NE(o, nullptr);
        uint32_t code = 0;
        ASSERT_TRUE(QT_MOVIE_APPEND_MOVIE_TRACK(&file, o, 0, &code, 0, 0, 0, 0, nullptr, c.option, 0, 0, 0, nullptr))
            << TEST_FILED_MESSAGES();
        const MV_RECT box{0, 0, int16_t(h), int16_t(w)};
        MV_SET_MOVIE_BOX(o->movie, &box);
        ASSERT_TRUE(QT_MOVIE_SET_BACKGROUND(o, QT_BG_CHESS, 0, 0, 0, 1)) << TEST_FILED_MESSAGES();
        MV_TRACK video = trackOf(o, code);
        ASSERT_NE(video, nullptr);
        // With the video switched off the frame shows the background alone. It is copied into
        // board before the next frame overwrites argb.
        MV_SET_TRACK_ENABLED(video, false);
        ASSERT_EQ(MV_GET_MOVIE_FRAME(o->movie, 0, &px), 0) << TEST_FILED_MESSAGES();
        board = argb;
        int edges = 0;
        for (int x = 1; x < w; x++) edges += at(board, x, 60)[1] != at(board, x - 1, 60)[1];
        EXPECT_GE(edges, 10) << "a chess board of 20 squares across";

        MV_SET_TRACK_ENABLED(video, true);
        ASSERT_EQ(MV_GET_MOVIE_FRAME(o->movie, 0, &px), 0) << TEST_FILED_MESSAGES();
        int off = 0;
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++) {
                // Where alpha is 0 both modes must leave the board exactly as it was.
                if (x < 80) {
                    off += !rgbEqual(argb, board, x, y, 0);
                    continue;
                }
                if (c.option == QT_APPEND_MODE_ALPHA) {
                    off += !rgbEqual(argb, theirs, x, y, 0);
                } else {
                    std::vector<uint8_t> half(4);
                    // The expected blend is the mean of both pictures, rounded up: 200 over 101
                    // gives (200 + 101 + 1) / 2 = 151. A difference of 2 is allowed for other ways
                    // of rounding.
                    for (int k = 1; k < 4; k++) half[k] = uint8_t((at(theirs, x, y)[k] + at(board, x, y)[k] + 1) / 2);
                    for (int k = 1; k < 4; k++) off += std::abs(at(argb, x, y)[k] - half[k]) > 2;
                }
            }
        EXPECT_EQ(off, 0);

        // A shown time code in front, at the bottom in the middle.
        const uint8_t start[4] = {10, 0, 1, 5};
        ASSERT_EQ(QT_MOVIE_ADD_TIMECODE_TRACK(nullptr, o, start, QT_TC_OPT_SHOW, w, h), 1) << TEST_FILED_MESSAGES();
        MV_TRACK tc = MV_GET_MOVIE_INDTRACK_TYPE(o->movie, 1, MV_TIMECODE_TYPE);
        ASSERT_NE(tc, nullptr);
        MV_TIMECODE_DEF def{};
        ASSERT_TRUE(MV_TIMECODE_DESC_READ(tc->media->descs[0], &def));
        // While this is on, text being drawn is also kept in gSTRCAP as a Pascal string. It is on
        // only for the one frame, so the string read below comes from the time code.
        gSTRCAPSTATE = 1;
        ASSERT_EQ(MV_GET_MOVIE_FRAME(o->movie, 0, &px), 0) << TEST_FILED_MESSAGES();
        gSTRCAPSTATE = 0;
        EXPECT_EQ(std::string(reinterpret_cast<const char *>(gSTRCAP + 1), gSTRCAP[0]),
                  MV_TIMECODE_TEXT(def, MV_TIMECODE_TO_FRAME(def, 10, 0, 1, 5)));
        // The track's place is the translation part of its matrix, brought from 16.16 down to
        // whole pixels.
        const int32_t top = tc->matrix[7] >> 16, left = tc->matrix[6] >> 16;
        int ink = 0, behind = 0;
        for (int y = top; y < h; y++)
            for (int x = left; x < left + (tc->width >> 16); x++) ink += at(argb, x, y)[1] > 200 && at(argb, x, y)[2] > 200;
        // Column 10 lies in the transparent half, so the board must be seen there in each row
        // above the time code.
        for (int y = 0; y < top; y++) behind += !rgbEqual(argb, board, 10, y, 0);
        EXPECT_GT(ink, 30) << "white digits on black";
        EXPECT_EQ(behind, 0) << "above the time code the movie shows as before";

        // A text track over the top of the picture.
        const uint8_t logo[] = "\x04Logo";
        // Three frames, the length of the movie ffmpeg made, so the text is present in frame 0.
        const QT_TEXT_ENTRY entry{logo, 3};
        ASSERT_EQ(QT_MOVIE_ADD_TEXT_TRACK(o, &entry, 1, 0, int16_t(w), 40), 1);
        gSTRCAPSTATE = 1;
        ASSERT_EQ(MV_GET_MOVIE_FRAME(o->movie, 0, &px), 0) << TEST_FILED_MESSAGES();
        gSTRCAPSTATE = 0;
        EXPECT_EQ(std::string(reinterpret_cast<const char *>(gSTRCAP + 1), gSTRCAP[0]), "Logo");
        ink = 0;
        for (int y = 0; y < 40; y++)
            for (int x = 0; x < w; x++) ink += at(argb, x, y)[1] > 200 && at(argb, x, y)[3] > 200;
        EXPECT_GT(ink, 20) << "white text on black";
        // Row 60 is below the 40 rows of text, and column 10 is where the video is transparent.
        EXPECT_TRUE(rgbEqual(argb, board, 10, 60, 0)) << "below the text the board shows";
        QT_MOVIE_DISPOSE(&o);
    }
}
}   // namespace
