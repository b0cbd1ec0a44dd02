// Sound mixed down to 48 kHz stereo big-endian PCM: levels, volume tweens
// that survive the file, resampling (against analytic sines, in the mixer
// and the exporters) and balance; sound in samples of many frames; a track
// on an output device of its own.
#include "media_tools.h"

#include <cmath>
#include <cstdio>
#include <functional>

#include "core/byteorder.h"
#include "media/mvaudio.h"
#include "media/mvdesc.h"
#include "media/mvdref.h"
#include "media/mvexport.h"
#include "media/mvfile.h"
#include "media/mvplay.h"
#include "platform/audio.h"

#include <cstdlib>

namespace {

using MediaAudio = MediaMovie;

std::vector<int16_t> extractAll(MV_MOVIE m)
{
    MV_AUDIO_EXTRACTION *x = nullptr;
    EXPECT_EQ(MV_MOVIE_AUDIO_EXTRACTION_BEGIN(m, &x), 0);
    std::vector<int16_t> out;
    std::vector<uint8_t> buf(4 * 5000);
    bool end = false;
    while (x && !end) {
        uint32_t n = 5000;
        EXPECT_EQ(MV_MOVIE_AUDIO_EXTRACTION_FILL_BUFFER(x, buf.data(), &n, &end), 0);
        for (uint32_t i = 0; i < 2 * n; i++) out.push_back(int16_t(CORE_GET_BE16(&buf[2 * i])));
        if (!n) break;
    }
    MV_MOVIE_AUDIO_EXTRACTION_END(x);
    return out;
}
// Root mean square of one channel over [from, to) frames.
double rms(const std::vector<int16_t> &s, size_t from, size_t to, int channel)
{
    double sum = 0;
    for (size_t i = from; i < to; i++) sum += double(s[2 * i + size_t(channel)]) * s[2 * i + size_t(channel)];
    return std::sqrt(sum / double(to - from));
}

// Uncompressed sound of a format, rate, channels and sample size.
MV_SOUND_DESC pcmDesc(uint32_t format, int32_t rate, uint16_t channels, uint16_t bits)
{
    MV_SOUND_DESC d{};
    d.format = format;
    d.channels = channels;
    d.sampleSize = bits;
    d.sampleRate = uint32_t(rate) << 16;
    d.bytesPerFrame = channels * bits / 8u;
    return d;
}

MV_TRACK soundTrack(MV_MOVIE m, uint32_t format, int32_t rate, uint16_t channels, uint16_t bits, const std::vector<uint8_t> &pcm)
{
    MV_TRACK t = nullptr;
    MV_MEDIA md = nullptr;
    EXPECT_EQ(MV_NEW_MOVIE_TRACK(m, 0, 0, 0x100, &t), 0);
    EXPECT_EQ(MV_NEW_TRACK_MEDIA(t, MV_SOUND_TYPE, rate, nullptr, &md), 0);
    const MV_SOUND_DESC d = pcmDesc(format, rate, channels, bits);
    const uint32_t frames = uint32_t(pcm.size() / d.bytesPerFrame);
    EXPECT_EQ(MV_ADD_MEDIA_SAMPLE(md, pcm.data(), d.bytesPerFrame, 1, MV_SOUND_DESC_MAKE(d), frames, true, nullptr), 0);
    EXPECT_EQ(MV_INSERT_MEDIA_INTO_TRACK(t, 0, 0, frames, MV_FIXED_ONE), 0);
    return t;
}

TEST_F(MediaAudio, TwoSecondsOfToneFadeUnderAVolumeTweenAlsoAfterASave)
{
    constexpr uint32_t kFrames = 96000;
    std::vector<uint8_t> pcm(kFrames * 4);
    std::vector<int16_t> want(kFrames);
    for (uint32_t i = 0; i < kFrames; i++) {
        want[i] = int16_t(12000 * std::sin(2 * M_PI * 440 * i / 48000.0));
        CORE_PUT_BE16(&pcm[4 * i], uint16_t(want[i])), CORE_PUT_BE16(&pcm[4 * i + 2], uint16_t(want[i]));
    }
    const std::string path = TEST_TEMP_DIR("mvx") + "/fade.mov";
    MV_MOVIE m = nullptr;
    ASSERT_EQ(MV_CREATE_MOVIE_STORAGE(path, &m), 0);
    keep(m);
    ASSERT_EQ(MV_SET_MOVIE_TIME_SCALE(m, 48000), 0);
    MV_TRACK t = soundTrack(m, MV_FOUR("twos"), 48000, 2, 16, pcm);

    const std::vector<int16_t> plain = extractAll(m);
    ASSERT_EQ(plain.size(), 2u * kFrames);
    int32_t worst = 0;
    for (uint32_t i = 0; i < kFrames; i++) worst = std::max(worst, std::abs(plain[2 * i + 1] - want[i]));
    EXPECT_LE(worst, 1);

    const MV_TWEEN_STEP fade{0x100, 0, kFrames};
    MV_TRACK tween = nullptr;
    ASSERT_EQ(MV_TWEEN_TRACK_ADD(t, MV_INPUT_VOLUME, &fade, 1, &tween), 0);
    ASSERT_EQ(MV_UPDATE_MOVIE_IN_STORAGE(m), 0);
    MV_MOVIE back = nullptr;
    ASSERT_EQ(MV_NEW_MOVIE_FROM_FILE(path, 0, &back), 0);
    keep(back);
    for (MV_MOVIE which : {m, back}) {
        SCOPED_TRACE(which == m ? "made" : "read back");
        const std::vector<int16_t> faded = extractAll(which);
        ASSERT_EQ(faded.size(), 2u * kFrames);
        const double start = rms(faded, 0, 4800, 0), middle = rms(faded, 45600, 50400, 1), last = rms(faded, 91200, kFrames, 0);
        const double full = rms(plain, 0, 4800, 0);
        EXPECT_NEAR(start / full, 0.975, 0.03);
        EXPECT_NEAR(middle / full, 0.5, 0.03);
        EXPECT_LT(last / full, 0.03);
    }
}

// A mono 8-bit track at 24 kHz, balanced hard left: on the left at twice
// the frames, nothing on the right.
TEST_F(MediaAudio, AMonoTrackIsResampledAndBalanced)
{
    std::vector<uint8_t> pcm(24000);
    for (size_t i = 0; i < pcm.size(); i++) pcm[i] = uint8_t(128 + int(100 * std::sin(2 * M_PI * 300 * double(i) / 24000)));
    MV_MOVIE m = nullptr;
    ASSERT_EQ(MV_NEW_MOVIE(&m), 0);
    keep(m);
    MV_TRACK t = soundTrack(m, MV_FOUR("raw "), 24000, 1, 8, pcm);
    t->media->balance = -0x100;
    const std::vector<int16_t> s = extractAll(m);
    ASSERT_EQ(s.size(), 2u * 48000);
    EXPECT_GT(rms(s, 0, 48000, 0), 15000);
    EXPECT_EQ(rms(s, 0, 48000, 1), 0);
    // Between two source frames the output lies between their values.
    const int16_t a = int16_t((int(pcm[100]) - 128) * 256), b = int16_t((int(pcm[101]) - 128) * 256);
    EXPECT_GE(s[2 * 201], std::min(a, b) - 300);
    EXPECT_LE(s[2 * 201], std::max(a, b) + 300);
}

double sFrozenNow;
double frozenClock() { return sFrozenNow; }

// Through SDL's disk driver: two seconds of tone under a fade come out as
// 96000 frames whose level ffmpeg finds dropping.
TEST_F(MediaAudio, TheSoundOutputPlaysTheMixThroughSdl)
{
    const std::string dir = TEST_TEMP_DIR("mvo"), raw = dir + "/out.raw";
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", raw.c_str(), 1);
    setenv("SDL_DISKAUDIODELAY", "0", 1);
    const MV_CLOCK kept = gMV_CLOCK;
    gMV_CLOCK = frozenClock;   // the movie's time stands: the output drains what was read ahead
    std::vector<uint8_t> pcm(96000 * 4);
    for (uint32_t i = 0; i < 96000; i++) {
        const auto v = uint16_t(int16_t(12000 * std::sin(2 * M_PI * 440 * i / 48000.0)));
        CORE_PUT_BE16(&pcm[4 * i], v), CORE_PUT_BE16(&pcm[4 * i + 2], v);
    }
    MV_MOVIE m = nullptr;
    ASSERT_EQ(MV_NEW_MOVIE(&m), 0);
    keep(m);
    ASSERT_EQ(MV_SET_MOVIE_TIME_SCALE(m, 48000), 0);
    MV_TRACK t = soundTrack(m, MV_FOUR("twos"), 48000, 2, 16, pcm);
    const MV_TWEEN_STEP fade{0x100, 0x10, 96000};
    ASSERT_EQ(MV_TWEEN_TRACK_ADD(t, MV_INPUT_VOLUME, &fade, 1, nullptr), 0);

    ASSERT_EQ(MV_SET_MOVIE_SOUND_OUTPUT(m, nullptr), 0);
    ASSERT_EQ(MV_PREROLL_MOVIE(m, 0, MV_FIXED_ONE), 0);
    ASSERT_EQ(MV_START_MOVIE(m), 0);
    float loudest = 0;
    EXPECT_TRUE(TEST_WAIT_UNTIL([&] {
        MV_MOVIES_TASK(m);
        float mix = 0;
        MV_GET_MOVIE_AUDIO_LEVELS(m, nullptr, nullptr, &mix);
        loudest = std::max(loudest, mix);
        return MV_GET_MOVIE_SOUND_FRAMES(m) >= 96000;
    }, 20));
    ASSERT_EQ(MV_SET_MOVIE_SOUND_OUTPUT(m, ""), 0);
    gMV_CLOCK = kept;
    unsetenv("SDL_AUDIODRIVER"), unsetenv("SDL_DISKAUDIOFILE"), unsetenv("SDL_DISKAUDIODELAY");
    EXPECT_EQ(MV_GET_MOVIE_SOUND_FRAMES(m), 0u) << "no output: nothing counted";
    EXPECT_GT(loudest, 0.3f);

    // The driver writes silence while the output waits: the tone starts
    // at the first sound and runs 96000 frames.
    const std::vector<uint8_t> out = TEST_READ_FILE(raw);
    size_t first = 0;
    while (first + 4 <= out.size() && !out[first] && !out[first + 1] && !out[first + 2] && !out[first + 3]) first += 4;
    ASSERT_GE(out.size() - first, 96000u * 4);
    TEST_WRITE_FILE(raw, std::vector<uint8_t>(out.begin() + ptrdiff_t(first), out.begin() + ptrdiff_t(first + 96000 * 4)));
    const auto levelAt = [&](const char *from, const char *to) {
        std::string o;
        MEDIA_RUN({"ffmpeg", "-nostdin", "-v", "error", "-f", "s16le", "-ar", "48000", "-ac", "2", "-i", raw, "-af",
                   std::string("atrim=") + from + ":" + to +
                       ",astats=metadata=1:reset=0,ametadata=print:key=lavfi.astats.Overall.RMS_level:file=-",
                   "-f", "null", "-"},
                  &o);
        const size_t at = o.rfind("RMS_level=");
        return at == std::string::npos ? 0.0 : std::atof(o.c_str() + at + 10);
    };
    const double start = levelAt("0", "0.2"), last = levelAt("1.8", "2");
    EXPECT_NEAR(start, -11.7, 1.5);
    EXPECT_LT(last, start - 15) << "the fade, as ffmpeg hears it";
}

}  // namespace

// A recording longer than one frame a sample allows (2^24 samples, 5.8
// minutes at 48 kHz), its sound stored as one sample per 1920 frames by
// reference into a sparse file: the mixer finds frames inside a sample
// past the cap, before and after a save, and ffprobe agrees on the length.
TEST_F(MediaAudio, SoundInSamplesOfManyFramesOutlastsTheSampleCap)
{
    constexpr uint32_t kChunk = 1920, kChunks = 8764, kLoud = 3 * kChunk;
    constexpr uint64_t kFrames = uint64_t(kChunk) * kChunks;
    static_assert(kFrames > MV_MAX_SAMPLES);
    const std::string dir = TEST_TEMP_DIR("mvlong"), pcm = dir + "/long.pcm", path = dir + "/long.mov";
    {
        // Silence, then the last three samples at a level of 8000.
        std::vector<uint8_t> loud(size_t(kLoud) * 2);
        for (uint32_t i = 0; i < kLoud; i++) CORE_PUT_BE16(&loud[2 * i], 8000);
        FILE *f = std::fopen(pcm.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(fseeko(f, off_t(kFrames - kLoud) * 2, SEEK_SET), 0);
        ASSERT_EQ(std::fwrite(loud.data(), 1, loud.size(), f), loud.size());
        std::fclose(f);
    }
    MV_MOVIE m = nullptr;
    ASSERT_EQ(MV_NEW_MOVIE(&m), 0);
    keep(m);
    ASSERT_EQ(MV_SET_MOVIE_TIME_SCALE(m, 48000), 0);
    MV_DATA_REF ref;
    ASSERT_EQ(MV_DATA_REF_FROM_PATH(pcm, path, &ref), 0);
    MV_TRACK t = nullptr;
    MV_MEDIA md = nullptr;
    ASSERT_EQ(MV_NEW_MOVIE_TRACK(m, 0, 0, 0x100, &t), 0);
    ASSERT_EQ(MV_NEW_TRACK_MEDIA(t, MV_SOUND_TYPE, 48000, &ref, &md), 0);
    const std::vector<uint8_t> desc = MV_SOUND_DESC_MAKE(pcmDesc(MV_FOUR("twos"), 48000, 1, 16));
    for (uint32_t i = 0; i < kChunks; i++)
        ASSERT_EQ(MV_ADD_MEDIA_SAMPLE_REFERENCES64(md, uint64_t(i) * kChunk * 2, kChunk * 2, kChunk, desc, 1, true, nullptr), 0);
    ASSERT_EQ(MV_INSERT_MEDIA_INTO_TRACK(t, 0, 0, int64_t(kFrames), MV_FIXED_ONE), 0);
    ASSERT_EQ(MV_PUT_MOVIE_INTO_FILE(m, path), 0);
    MV_MOVIE back = nullptr;
    ASSERT_EQ(MV_NEW_MOVIE_FROM_FILE(path, 0, &back), 0);
    keep(back);

    // Left channel at a frame: the silence ends kLoud frames before the end.
    const auto levelAt = [](MV_MOVIE movie, uint64_t frame) {
        MV_AUDIO_EXTRACTION *x = nullptr;
        EXPECT_EQ(MV_MOVIE_AUDIO_EXTRACTION_BEGIN(movie, &x), 0);
        EXPECT_EQ(MV_MOVIE_AUDIO_EXTRACTION_SET_TIME(x, int64_t(frame)), 0);
        uint8_t b[4] = {};
        uint32_t n = 1;
        bool end = false;
        EXPECT_EQ(MV_MOVIE_AUDIO_EXTRACTION_FILL_BUFFER(x, b, &n, &end), 0);
        MV_MOVIE_AUDIO_EXTRACTION_END(x);
        return n == 1 ? int(int16_t(CORE_GET_BE16(b))) : -1;
    };
    for (MV_MOVIE movie : {m, back}) {
        ASSERT_EQ(MV_GET_MOVIE_DURATION(movie), int64_t(kFrames));
        EXPECT_EQ(levelAt(movie, kFrames - kLoud - 2), 0);
        EXPECT_NEAR(levelAt(movie, kFrames - kLoud + 700), 8000, 1) << "inside a sample past the cap";
        EXPECT_NEAR(levelAt(movie, kFrames - 1), 8000, 1);
    }
    EXPECT_EQ(MV_GET_TRACK_MEDIA(MV_GET_MOVIE_INDTRACK(back, 1))->samples.size(), size_t(kChunks));
    if (!MEDIA_TOOL_PRESENT("ffprobe", "-version")) GTEST_SKIP() << "no ffprobe";
    auto p = MEDIA_PROBE(path, {"-enable_drefs", "1"});
    EXPECT_EQ(p["0.codec_type"], "audio");
    EXPECT_EQ(p["0.duration_ts"], std::to_string(kFrames));
}

namespace {

// A sine of amplitude a and frequency f at rate, frames long, in a format
// of 8 or 16 bits per sample, the same on every channel.
std::vector<uint8_t> sinePcm(uint32_t format, int32_t rate, uint16_t channels, uint32_t frames, double a, double f)
{
    const uint32_t bytes = format == MV_FOUR("raw ") ? 1 : 2;
    std::vector<uint8_t> pcm(size_t(frames) * channels * bytes);
    for (uint32_t i = 0; i < frames; i++) {
        const double v = a * std::sin(2 * M_PI * f * i / rate);
        for (uint16_t c = 0; c < channels; c++) {
            uint8_t *p = &pcm[(size_t(i) * channels + c) * bytes];
            const auto s = int16_t(std::lround(v));
            if (format == MV_FOUR("raw ")) p[0] = uint8_t(std::lround(v / 256) + 128);
            else if (format == MV_FOUR("twos")) CORE_PUT_BE16(p, uint16_t(s));
            else p[0] = uint8_t(s), p[1] = uint8_t(uint16_t(s) >> 8);
        }
    }
    return pcm;
}

// The largest distance of channel `channel` (of `channels`) from the
// analytic sine and the largest step between neighbouring frames, away
// from the converter's start and end (where its filter meets silence).
struct SineFit { double error = 0, step = 0; };
SineFit fitSine(const std::vector<int16_t> &s, int channels, int channel, int32_t rate, double a, double f)
{
    SineFit fit;
    const size_t frames = s.size() / size_t(channels), edge = 64;
    for (size_t i = 0; i < frames; i++) {
        const double v = s[i * size_t(channels) + size_t(channel)];
        if (i >= edge && i + edge < frames) fit.error = std::max(fit.error, std::fabs(v - a * std::sin(2 * M_PI * f * double(i) / rate)));
        if (i > edge && i + edge < frames) fit.step = std::max(fit.step, std::fabs(v - s[(i - 1) * size_t(channels) + size_t(channel)]));
    }
    return fit;
}

// Every uncompressed layout a movie file stores, and compressed sound the
// library decodes, is heard at its level: ffmpeg's tone (an eighth of full
// scale) in each, mixed by the layer.
TEST_F(MediaAudio, EveryPcmLayoutAndCompressedSoundIsHeard)
{
    const std::string dir = TEST_TEMP_DIR("mvpcm");
    for (const char *codec : {"pcm_u8", "pcm_s16be", "pcm_s16le", "pcm_s24be", "pcm_s24le", "pcm_s32be", "pcm_s32le",
                              "pcm_f32be", "pcm_f32le", "pcm_f64be", "pcm_f64le", "aac", "alac"}) {
        SCOPED_TRACE(codec);
        const std::string path = dir + "/" + codec + ".mov";
        ASSERT_EQ(MEDIA_FFMPEG({"-f", "lavfi", "-i", "sine=frequency=1000:sample_rate=48000:duration=0.5", "-c:a", codec,
                                path}),
                  0);
        MV_MOVIE m = nullptr;
        ASSERT_EQ(MV_NEW_MOVIE_FROM_FILE(path, 0, &m), 0) << TEST_FILED_MESSAGES();
        keep(m);
        const std::vector<int16_t> mix = extractAll(m);
        ASSERT_GE(mix.size(), 2u * 20000);
        EXPECT_NEAR(rms(mix, 2000, 20000, 0), 32767 / 8 / std::sqrt(2.0), 60);
        EXPECT_NEAR(rms(mix, 2000, 20000, 1), 32767 / 8 / std::sqrt(2.0), 60);
    }
}

}  // namespace

// A tone at another rate comes out of the mixer at 48 kHz with its
// frequency, phase and level, with no seam where the read buffers join
// (they are read 1000 frames at a time), exactly as long as the movie.
TEST_F(MediaAudio, ToneAtAnotherRateKeepsItsShapeThroughTheMixer)
{
    struct Case { uint32_t format; int32_t rate; uint16_t channels, bits; double freq, tolerance; };
    const Case cases[] = {
        {MV_FOUR("twos"), 44100, 2, 16, 5000, 40},
        {MV_FOUR("sowt"), 32000, 1, 16, 3000, 40},
        {MV_FOUR("raw "), 22050, 1, 8, 2000, 300},   // 8 bits: the quantisation dominates
    };
    constexpr double kAmp = 16000;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.rate);
        MV_MOVIE m = nullptr;
        ASSERT_EQ(MV_NEW_MOVIE(&m), 0);
        keep(m);
        ASSERT_EQ(MV_SET_MOVIE_TIME_SCALE(m, 600), 0);
        const auto frames = uint32_t(c.rate * 3 / 2);   // 1.5 s
        soundTrack(m, c.format, c.rate, c.channels, c.bits, sinePcm(c.format, c.rate, c.channels, frames, kAmp, c.freq));
        ASSERT_EQ(MV_GET_MOVIE_DURATION(m), 900);

        MV_AUDIO_EXTRACTION *x = nullptr;
        ASSERT_EQ(MV_MOVIE_AUDIO_EXTRACTION_BEGIN(m, &x), 0);
        std::vector<int16_t> s;
        std::vector<uint8_t> buf(4 * 1000);
        for (bool end = false; !end;) {
            uint32_t n = 1000;
            ASSERT_EQ(MV_MOVIE_AUDIO_EXTRACTION_FILL_BUFFER(x, buf.data(), &n, &end), 0);
            ASSERT_TRUE(n || end);
            for (uint32_t i = 0; i < 2 * n; i++) s.push_back(int16_t(CORE_GET_BE16(&buf[2 * i])));
        }
        MV_MOVIE_AUDIO_EXTRACTION_END(x);
        ASSERT_EQ(s.size(), 2u * 72000) << "1.5 s at 48 kHz to the frame";
        const double bound = kAmp * 2 * M_PI * c.freq / 48000 + c.tolerance;
        for (int ch = 0; ch < 2; ch++) {
            const SineFit fit = fitSine(s, 2, ch, 48000, kAmp, c.freq);
            EXPECT_LT(fit.error, c.tolerance) << "channel " << ch;
            EXPECT_LT(fit.step, bound) << "channel " << ch;
        }
    }
}

// The same through a jump and across edits: a second piece of the media
// inserted after the first plays on from its own start.
TEST_F(MediaAudio, ResampledSoundFollowsJumpsAndEdits)
{
    constexpr double kAmp = 12000, kFreq = 1000;
    MV_MOVIE m = nullptr;
    ASSERT_EQ(MV_NEW_MOVIE(&m), 0);
    keep(m);
    ASSERT_EQ(MV_SET_MOVIE_TIME_SCALE(m, 44100), 0);
    MV_TRACK t = soundTrack(m, MV_FOUR("twos"), 44100, 1, 16, sinePcm(MV_FOUR("twos"), 44100, 1, 44100, kAmp, kFreq));
    // Again from the media's 1/4 s, for 1/2 s: at movie 1 s the phase
    // is that of 0.25 s.
    ASSERT_EQ(MV_INSERT_MEDIA_INTO_TRACK(t, 44100, 11025, 22050, MV_FIXED_ONE), 0);
    ASSERT_EQ(MV_GET_MOVIE_DURATION(m), 66150);
    const std::vector<int16_t> s = extractAll(m);
    ASSERT_EQ(s.size(), 2u * 72000);
    // Expected: the sine of the media time each output frame shows.
    double worst = 0;
    for (size_t i = 0; i < 72000; i++) {
        if ((i > 48000 - 64 && i < 48000 + 64) || i < 64 || i > 72000 - 64) continue;   // the converters' ends
        const double mediaT = i < 48000 ? i / 48000.0 : 0.25 + (double(i) - 48000) / 48000.0;
        worst = std::max(worst, std::fabs(s[2 * i] - kAmp * std::sin(2 * M_PI * kFreq * mediaT)));
    }
    EXPECT_LT(worst, 40);
    // A jump lands on the phase of its time.
    MV_AUDIO_EXTRACTION *x = nullptr;
    ASSERT_EQ(MV_MOVIE_AUDIO_EXTRACTION_BEGIN(m, &x), 0);
    ASSERT_EQ(MV_MOVIE_AUDIO_EXTRACTION_SET_TIME(x, 22050), 0);   // 0.5 s
    std::vector<uint8_t> b(4 * 2000);
    uint32_t n = 2000;
    bool end = false;
    ASSERT_EQ(MV_MOVIE_AUDIO_EXTRACTION_FILL_BUFFER(x, b.data(), &n, &end), 0);
    MV_MOVIE_AUDIO_EXTRACTION_END(x);
    ASSERT_EQ(n, 2000u);
    for (uint32_t i = 64; i < 2000 - 64; i += 97)
        EXPECT_NEAR(int16_t(CORE_GET_BE16(&b[4 * i])), kAmp * std::sin(2 * M_PI * kFreq * (0.5 + i / 48000.0)), 40);
}

// A 48 kHz tone exported at another rate keeps its frequency, phase and
// level, joins its converted blocks without a seam and lasts exactly the
// movie's duration at the new rate.
TEST_F(MediaAudio, ExportedToneAtAnotherRateKeepsItsShape)
{
    struct Case { uint32_t exporter; int32_t rate; uint16_t channels; uint32_t frames; };
    const Case cases[] = {
        {MV_FOUR("WAVE"), 44100, 2, 88200},
        {MV_FOUR("AIFF"), 32000, 1, 64000},
    };
    constexpr double kAmp = 14000, kFreq = 3000;
    const std::string dir = TEST_TEMP_DIR("mvrs");
    MV_MOVIE m = nullptr;
    ASSERT_EQ(MV_NEW_MOVIE(&m), 0);
    keep(m);
    ASSERT_EQ(MV_SET_MOVIE_TIME_SCALE(m, 600), 0);
    soundTrack(m, MV_FOUR("twos"), 48000, 2, 16, sinePcm(MV_FOUR("twos"), 48000, 2, 96000, kAmp, kFreq));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.rate);
        std::vector<uint8_t> settings;
        ASSERT_EQ(MV_MOVIE_EXPORT_GET_SETTINGS(c.exporter, &settings), 0);
        MV_ATOM_CONTAINER a = nullptr;
        ASSERT_EQ(MV_ATOM_CONTAINER_FROM_BYTES(settings.data(), settings.size(), &a), 0);
        const MV_ATOM soun = MV_ATOM_FIND_CHILD_BY_INDEX(a, MV_ATOM_CONTAINER_ROOT, MV_FOUR("soun"), 1, nullptr);
        uint8_t channels[2], rate[4];
        CORE_PUT_BE16(channels, c.channels);
        CORE_PUT_BE32(rate, uint32_t(c.rate) << 16);
        ASSERT_EQ(MV_ATOM_SET_DATA(a, MV_ATOM_FIND_CHILD_BY_INDEX(a, soun, MV_FOUR("sscc"), 1, nullptr), channels, 2), 0);
        ASSERT_EQ(MV_ATOM_SET_DATA(a, MV_ATOM_FIND_CHILD_BY_INDEX(a, soun, MV_FOUR("ssrt"), 1, nullptr), rate, 4), 0);
        ASSERT_EQ(MV_ATOM_CONTAINER_FLATTEN(a, &settings), 0);
        MV_ATOM_CONTAINER_DISPOSE(a);
        const std::string path = dir + "/tone" + std::to_string(c.rate);
        ASSERT_EQ(MV_MOVIE_EXPORT_TO_FILE(m, c.exporter, settings, path), 0);

        // The samples as ffmpeg decodes them, host order.
        std::string raw;
        ASSERT_EQ(MEDIA_RUN({"ffmpeg", "-nostdin", "-v", "error", "-i", path, "-f", "s16le", "-"}, &raw), 0);
        std::vector<int16_t> s(raw.size() / 2);
        for (size_t i = 0; i < s.size(); i++) s[i] = int16_t(uint16_t(uint8_t(raw[2 * i]) | (uint8_t(raw[2 * i + 1]) << 8)));
        ASSERT_EQ(s.size(), size_t(c.frames) * c.channels) << "2 s at the new rate to the frame";
        for (int ch = 0; ch < c.channels; ch++) {
            const SineFit fit = fitSine(s, c.channels, ch, c.rate, kAmp, kFreq);
            EXPECT_LT(fit.error, 60) << "channel " << ch;
            EXPECT_LT(fit.step, kAmp * 2 * M_PI * kFreq / c.rate + 60) << "channel " << ch;
        }
    }
}

// A sound track routed to a device of its own plays there alone and leaves
// the movie's mix to the others; a device SDL does not list is reported
// and leaves the track in the mix. (SDL's test drivers open one output at
// a time: the mix is heard on the default only while no track holds it.)
TEST_F(MediaAudio, ATrackRoutedToADevicePlaysThereAlone)
{
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    struct Unset {
        ~Unset() { unsetenv("SDL_AUDIODRIVER"); }
    } unset;
    const MV_CLOCK kept = gMV_CLOCK;
    gMV_CLOCK = frozenClock;   // the movie's time stands: the outputs drain what was read ahead
    struct Restore {
        MV_CLOCK clock;
        ~Restore() { gMV_CLOCK = clock; }
    } restore{kept};
    char device[256];
    ASSERT_EQ(AUD_DEVICE_NAME(0, device, sizeof device), 1) << "the driver lists its one device";

    MV_MOVIE m = nullptr;
    ASSERT_EQ(MV_NEW_MOVIE(&m), 0);
    keep(m);
    ASSERT_EQ(MV_SET_MOVIE_TIME_SCALE(m, 48000), 0);
    MV_TRACK quiet = soundTrack(m, MV_FOUR("twos"), 48000, 2, 16, std::vector<uint8_t>(96000 * 4, 0));
    MV_TRACK tone = soundTrack(m, MV_FOUR("twos"), 44100, 2, 16, sinePcm(MV_FOUR("twos"), 44100, 2, 88200, 16000, 440));
    const auto mixLevel = [&] { return rms(extractAll(m), 0, 96000, 0); };
    ASSERT_GT(mixLevel(), 10000);
    ASSERT_EQ(MV_SET_TRACK_SOUND_OUTPUT(tone, device), 0) << TEST_FILED_MESSAGES();
    EXPECT_STREQ(MV_GET_TRACK_SOUND_OUTPUT(tone), device);
    EXPECT_EQ(MV_GET_TRACK_SOUND_OUTPUT(quiet), nullptr) << "in the mix, for the default output";
    EXPECT_LT(mixLevel(), 10) << "the mix without the routed tone";
    ASSERT_EQ(MV_PREROLL_MOVIE(m, 0, MV_FIXED_ONE), 0);
    ASSERT_EQ(MV_START_MOVIE(m), 0);

    // Played on the track's own output, the tone alone.
    float peak = 0;
    const auto play = [&](const std::function<uint64_t()> &frames, const std::function<void(float *)> &level) {
        peak = 0;
        const uint64_t from = frames();
        return TEST_WAIT_UNTIL([&] {
            MV_MOVIES_TASK(m);
            float v = 0;
            level(&v);
            peak = std::max(peak, v);
            return frames() >= from + 24000;
        }, 20);
    };
    ASSERT_TRUE(play([&] { return MV_GET_TRACK_SOUND_FRAMES(tone); },
                     [&](float *v) { MV_GET_TRACK_OUTPUT_LEVELS(tone, nullptr, nullptr, v); }));
    EXPECT_GT(peak, 0.4f);
    EXPECT_EQ(MV_GET_TRACK_SOUND_FRAMES(quiet), 0u);

    // An unknown device: reported, the track's output closed and the tone
    // back in the mix, which the default output now plays.
    TEST_FILED_MESSAGES();
    EXPECT_EQ(MV_SET_TRACK_SOUND_OUTPUT(tone, "No Such Output"), MV_ERR_PARAM);
    EXPECT_NE(TEST_FILED_MESSAGES().find("No Such Output"), std::string::npos);
    EXPECT_EQ(MV_GET_TRACK_SOUND_OUTPUT(tone), nullptr);
    EXPECT_EQ(MV_GET_TRACK_SOUND_FRAMES(tone), 0u);
    EXPECT_GT(mixLevel(), 10000);
    ASSERT_EQ(MV_SET_MOVIE_SOUND_OUTPUT(m, nullptr), 0) << TEST_FILED_MESSAGES();
    ASSERT_TRUE(play([&] { return MV_GET_MOVIE_SOUND_FRAMES(m); },
                     [&](float *v) { MV_GET_MOVIE_AUDIO_LEVELS(m, nullptr, nullptr, v); }));
    EXPECT_GT(peak, 0.4f);

    // A routed track that leaves the movie takes its output with it: the
    // device is free again.
    ASSERT_EQ(MV_SET_MOVIE_SOUND_OUTPUT(m, ""), 0);
    ASSERT_EQ(MV_SET_TRACK_SOUND_OUTPUT(tone, device), 0);
    ASSERT_EQ(MV_DISPOSE_MOVIE_TRACK(tone), 0);
    EXPECT_EQ(MV_SET_MOVIE_SOUND_OUTPUT(m, device), 0);
    EXPECT_LT(mixLevel(), 10);
}
