// Files that are not movies, imported: MPEG program and elementary streams,
// MPEG and MP3 sound, raw DV of each kind and 24-bit Wave, each read as
// ffprobe reads it, the sound as the tone it holds.
#include "media_tools.h"

#include <cmath>
#include <cstdlib>

#include "core/byteorder.h"
#include "media/mvaudio.h"
#include "media/mvdesc.h"

namespace {

using MediaImport = MediaMovie;

// Big-endian 16-bit interleaved sound of frame bytes a frame: the first
// channel's frequency, from its rises through a band about zero (coding
// noise crosses zero more than once).
double toneHz(const std::vector<uint8_t> &b, uint32_t frame, uint32_t hertz)
{
    // A rise counts only when a sample under -1000 is later followed by one over 1000. Wobble
    // inside that band changes nothing, so each cycle of the tone counts once.
    constexpr int kBand = 1000;
    uint32_t rises = 0;
    int64_t first = -1, last = -1;
    bool low = false;
    // A frame size of 0 would never advance i, so it ends the loop at once and the result is 0.
    // Only the first two bytes of each frame are read, and i + 1 keeps both inside the buffer.
    for (size_t i = 0; frame && i + 1 < b.size(); i += frame) {
        const auto v = int16_t(CORE_GET_BE16(&b[i]));
        if (v < -kBand) low = true;
        if (v > kBand && low) {
            low = false;
            if (first < 0) first = int64_t(i / frame);
            last = int64_t(i / frame);
            rises++;
        }
    }
    // One rise gives no period to measure. With two, last is greater than first, since a fresh low
    // sample must lie between them, so the division below has a non-zero divisor.
    if (rises < 2) return 0;
    // N rises enclose N - 1 whole periods. At 48000 Hz a 1 kHz tone rises every 48 frames: 1000
    // rises span 47952 frames, and 999 * 48000 / 47952 is 1000.
    return double(rises - 1) * hertz / double(last - first);
}

// Reads ffprobe's fractions: "30000/1001" gives about 29.97, since atof stops at the slash. A
// plain number is divided by 1, and "0/0" gives 0 instead of a division by zero.
double rate(const std::string &r)
{
    const size_t slash = r.find('/');
    const double den = slash == std::string::npos ? 1 : std::atof(r.c_str() + slash + 1);
    return den > 0 ? std::atof(r.c_str()) / den : 0;
}

TEST_F(MediaImport, FilesThatAreNotMoviesReadAsFfprobeReadsThem)
{
    struct Case {
        const char *file;
        std::vector<std::string> args;   // ffmpeg's, after the sources
        bool video, sound;
        // Compared with bytes 4 to 7 of the sample description. The sound-only cases leave it
        // empty, and it is not read for them.
        const char *kind;                // the video's kind
    };
    const std::vector<std::string> pal = {"-f", "lavfi", "-i", "testsrc=size=720x576:rate=25"};
    const std::vector<std::string> ntsc = {"-f", "lavfi", "-i", "testsrc=size=720x480:rate=30000/1001"};
    const Case cases[] = {
        {"es.m1v", {"-frames:v", "60", "-c:v", "mpeg1video", "-f", "mpeg1video"}, true, false, "m1v "},
        {"ps1.mpg", {"-frames:v", "25", "-c:v", "mpeg1video", "-c:a", "mp2", "-f", "mpeg"}, true, true, "m1v "},
        {"ps2.vob", {"-frames:v", "25", "-c:v", "mpeg2video", "-c:a", "mp2", "-f", "vob"}, true, true, "m2v1"},
        {"l2.mp2", {"-t", "2", "-c:a", "mp2"}, false, true, ""},
        {"a.mp3", {"-t", "1", "-c:a", "libmp3lame"}, false, true, ""},
        {"pal.dv", {"-frames:v", "10", "-c:v", "dvvideo", "-pix_fmt", "yuv420p", "-c:a", "pcm_s16le", "-f", "dv"}, true, true, "dvcp"},
        {"ntsc.dv", {"-frames:v", "10", "-c:v", "dvvideo", "-pix_fmt", "yuv411p", "-c:a", "pcm_s16le", "-f", "dv"}, true, true, "dvc "},
        {"dvcpro.dv", {"-frames:v", "10", "-c:v", "dvvideo", "-pix_fmt", "yuv411p", "-an", "-f", "dv"}, true, false, "dvpp"},
        {"dvcpro50.dv", {"-frames:v", "10", "-c:v", "dvvideo", "-pix_fmt", "yuv422p", "-an", "-f", "dv"}, true, false, "dv5p"},
        {"s24.wav", {"-t", "1", "-c:a", "pcm_s24le"}, false, true, ""},
    };
    if (!MEDIA_TOOL_PRESENT("ffprobe", "-version")) GTEST_SKIP() << "no ffprobe";
    const std::string dir = TEST_TEMP_DIR("mvim");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        const std::string path = dir + "/" + c.file;
        std::vector<std::string> args;
        // Only a name that starts with "ntsc" takes the 720x480 source. The other video cases use
        // 720x576 at 25 frames, and sound-only cases start with no input at all.
        if (c.video) args = std::string(c.file).find("ntsc") == 0 ? ntsc : pal;
        if (c.sound) args.insert(args.end(), {"-f", "lavfi", "-i", "sine=frequency=1000:sample_rate=48000", "-ac", "2"});
        // The sine source has no end of its own, so the output stops with the video, which
        // -frames:v limits. Sound-only cases carry -t instead.
        if (c.video && c.sound) args.insert(args.end(), {"-shortest"});
        // ffmpeg applies options to the next file named, so the case's options must come after
        // every input and before the output path.
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.push_back(path);
        ASSERT_EQ(MEDIA_FFMPEG(args), 0);
        // Without -count_packets ffprobe would not report nb_read_packets, which the video check
        // looks up.
        const auto p = MEDIA_PROBE(path, {"-count_packets"});
        MV_MOVIE m = nullptr;
        ASSERT_EQ(MV_NEW_MOVIE_FROM_FILE(path, 0, &m), 0);
        keep(m);
        for (const uint32_t handler : {MV_VIDEO_TYPE, MV_SOUND_TYPE}) {
            const bool video = handler == MV_VIDEO_TYPE;
            std::string k;
            // Streams are keyed "0.codec_type", "1.codec_type" and so on, and the first missing
            // index ends the search. k becomes a prefix such as "1.", or stays empty when ffprobe
            // has no stream of this type.
            for (int i = 0; p.count(std::to_string(i) + ".codec_type"); i++)
                if (p.at(std::to_string(i) + ".codec_type") == (video ? "video" : "audio")) k = std::to_string(i) + ".";
            MV_TRACK t = MV_GET_MOVIE_INDTRACK_TYPE(m, 1, handler);
            ASSERT_EQ(t != nullptr, video ? c.video : c.sound) << handler;
            ASSERT_EQ(!k.empty(), t != nullptr);
            if (!t) continue;
            MV_MEDIA md = MV_GET_TRACK_MEDIA(t);
            const double seconds = double(md->duration()) / md->timeScale;
            if (video) {
                const double fps = rate(p.at(k + "r_frame_rate"));
                EXPECT_EQ(std::to_string(md->samples.size()), p.at(k + "nb_read_packets"));
                // Half a frame of slack: 60 samples at 25 frames a second must last 2.4 s, give or
                // take 0.02 s.
                EXPECT_NEAR(seconds, md->samples.size() / fps, 0.5 / fps);
                ASSERT_GE(md->descs[0].size(), 8u);
                EXPECT_EQ(std::string(md->descs[0].begin() + 4, md->descs[0].begin() + 8), c.kind);
                continue;
            }
            // Within one sound frame of the MPEG coders (1152 samples) or
            // of a DV frame.
            EXPECT_NEAR(seconds, std::atof(p.at(k + "duration").c_str()), 0.041);
            MV_SOUND_DESC d{};
            ASSERT_TRUE(MV_SOUND_DESC_READ(md->descs[0], &d));
            // Whatever the source coding, the imported sound is described as 16-bit big-endian,
            // which is the layout toneHz reads.
            EXPECT_EQ(std::string(md->descs[0].begin() + 4, md->descs[0].begin() + 8), "twos");
            EXPECT_EQ(std::to_string(d.channels), p.at(k + "channels"));
            // The rate is 16.16 fixed point, so the shift leaves whole hertz.
            EXPECT_EQ(std::to_string(d.sampleRate >> 16), p.at(k + "sample_rate"));
            EXPECT_NEAR(toneHz(md->pending, d.bytesPerFrame, d.sampleRate >> 16), 1000, 10);
            // The movie's sound mixed out at 48 kHz: the tone again.
            MV_AUDIO_EXTRACTION *x = nullptr;
            ASSERT_EQ(MV_MOVIE_AUDIO_EXTRACTION_BEGIN(m, &x), 0);
            // n goes in as the frames wanted and comes back as the frames delivered. The buffer is
            // cut to that count before the tone is measured, at 4 bytes for each stereo frame.
            uint32_t n = 48000;
            std::vector<uint8_t> mix(size_t(n) * 4);
            bool end = false;
            EXPECT_EQ(MV_MOVIE_AUDIO_EXTRACTION_FILL_BUFFER(x, mix.data(), &n, &end), 0);
            MV_MOVIE_AUDIO_EXTRACTION_END(x);
            mix.resize(size_t(n) * 4);
            EXPECT_NEAR(toneHz(mix, 4, MV_EXTRACT_RATE), 1000, 10);
        }
    }
}

}   // namespace
