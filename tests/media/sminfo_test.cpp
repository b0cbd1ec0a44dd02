// Sound file information: the readers on files ffmpeg made and on
// hand-made AIFF, 'snd ' and Sound Designer II files; the conversions
// between sample frames and video frames.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "sm_prefs_home.h"
#include "core/byteorder.h"
#include "core/files.h"
#include "core/fsspec.h"
#include "core/prefs.h"
#include "core/resources.h"
#include "core/smpte.h"
#include "media/media_tools.h"
#include "media/qtutil.h"
#include "media/sminfo.h"
#include "media/smplay.h"
#include "media/smsnd.h"
#include "platform/resfile.h"
#include "support/support.h"

namespace {

// Checks what SM_INFO and its readers report on sound files, by building a file, reading it back
// through info() and comparing the fields. The smPut and smAiff or smSndResource builders lay down
// bytes, smAddResource stores them as resources, and MEDIA_FFMPEG makes the real-world files that
// MEDIA_PROBE then describes independently. Layer state, file types and the SMPTE format are
// process globals, so SetUp puts them in a known condition and TearDown takes them back. Later
// tests play 'snd ' resources to a raw file and convert between sample and video frames.
class SoundInfo : public ::testing::Test {
  protected:
    SmPrefsHome prefsHome;
    // The preferences folder changes before anything else, so nothing started here can reach the
    // user's own file. The 25 fps format is what the expected durationFrames values are worked out
    // for.
    void SetUp() override
    {
        prefsHome.enter();
        dir = TEST_TEMP_DIR("sminfo");
        ASSERT_EQ(SMPTE_SET_FORMAT(SMPTE_F_25), 1);
        // Taken before QT_INIT, so TearDown can set the type count back to what it was without
        // anything that call adds.
        typesBefore = gNUMFT;
        QT_INIT();   // the movie reader's
    }
    // The order matters: the sound layer writes its preferences as it shuts down, so they are
    // deleted after _SM_KILL, and the folder is left last, since a delete after leave() would go
    // to the user's preferences.
    void TearDown() override
    {
        _SM_KILL(0);
        if (gQT.installed || gQT.movieMutex) _QT_KILL(0);
        // A fresh QT_STATE lets the next test's QT_INIT start from the defaults, whatever this one
        // left in the fields.
        gQT = QT_STATE{};
        gNUMFT = typesBefore;
        FT_PREFS_WRITE(nullptr, 0, SM_PREFS_KEY, nullptr, 0, nullptr);
        prefsHome.leave();
    }
    // Answers SM_INFO's own result; -99 marks a name that gave no file spec, and then out stays as
    // the caller set it.
    int16_t info(const std::string &name, MEDIA_AUDIO_INFO *out)
    {
        CP_FSSPEC spec{};
        if (!TEST_PATH_SPEC(dir + "/" + name, &spec)) return -99;
        return SM_INFO(&spec, out);
    }
    std::string dir;
    uint16_t typesBefore = 0;
};

// Most significant byte first, as AIFF and 'snd ' data want: 0x80 becomes 00 00 00 80.
void smPut32(std::vector<uint8_t> &b, uint32_t v)
{
    for (int s = 24; s >= 0; s -= 8) b.push_back(uint8_t(v >> s));
}
void smPut16(std::vector<uint8_t> &b, uint16_t v) { b.push_back(uint8_t(v >> 8)), b.push_back(uint8_t(v)); }
// Copies exactly four bytes and no terminator, so id must be at least four characters long.
void smPutId(std::vector<uint8_t> &b, const char *id) { b.insert(b.end(), id, id + 4); }

// An 80-bit extended value.
void smPutEx80(std::vector<uint8_t> &b, double x)
{
    // Zero stays ten zero bytes, because frexp has no exponent to offer for it; the "zero.aif" row
    // needs this.
    uint8_t e[10] = {};
    if (x > 0) {
        int exp = 0;
        const double m = std::frexp(x, &exp);   // x = m * 2^exp, m in [0.5, 1)
        // The format keeps its leading 1 as a stored bit, so its mantissa runs from 1 up to 2,
        // twice frexp's range, and the exponent drops by one. For 10, frexp gives 0.625 and 4:
        // biased is 4 - 1 + 16383 = 0x4002, the mantissa is 0xA000000000000000, and the bytes
        // begin 40 02 A0.
        const uint16_t biased = uint16_t(exp - 1 + 16383);
        // m is below 1, so the product stays below 2^64 and fits; m is at least 0.5, so the top
        // bit is set.
        const auto mant = uint64_t(std::ldexp(m, 64));
        e[0] = uint8_t(biased >> 8), e[1] = uint8_t(biased);
        for (int i = 0; i < 8; i++) e[2 + i] = uint8_t(mant >> (56 - 8 * i));
    }
    b.insert(b.end(), e, e + 10);
}

// A hand-made AIFF: an odd-sized chunk (with its pad byte) before COMM,
// then the sound data unless left out.
std::vector<uint8_t> smAiff(double rate, uint32_t frames, bool withSound = true)
{
    std::vector<uint8_t> b;
    // The FORM size is left at 0, so a reader that took it as the end of the file would find no
    // chunks.
    smPutId(b, "FORM"), smPut32(b, 0), smPutId(b, "AIFF");
    smPutId(b, "NAME"), smPut32(b, 3), b.insert(b.end(), {'a', 'b', 'c', 0});
    // The 18 bytes of COMM are channels (2), frames (4), bits (2) and the extended rate (10); the
    // sound is mono, 16 bits.
    smPutId(b, "COMM"), smPut32(b, 18), smPut16(b, 1), smPut32(b, frames), smPut16(b, 16), smPutEx80(b, rate);
    if (withSound) {
        // The chunk size counts the two 32-bit fields, offset and block size, ahead of the
        // samples, hence the 8.
        smPutId(b, "SSND"), smPut32(b, 8 + 2 * frames), smPut32(b, 0), smPut32(b, 0);
        b.resize(b.size() + 2 * frames, 0x11);
    }
    return b;
}

// A 'snd ' resource of format 1 with one buffer command pointing at its header.
std::vector<uint8_t> smSndResource(uint8_t encode, uint32_t frames, uint16_t channels, uint16_t bits)
{
    std::vector<uint8_t> b;
    smPut16(b, 1), smPut16(b, 1), smPut16(b, 5), smPut32(b, 0x80);   // one data format: sampled sound
    smPut16(b, 1), smPut16(b, 0x8051), smPut16(b, 0), smPut32(b, 20);   // bufferCmd, header at 20
    // Both lines above come to 10 bytes, so h is 20, the offset the buffer command carries.
    const size_t h = b.size();
    smPut32(b, 0);
    // This field holds the frame count in a standard header but the channel count in the others,
    // where the frames follow later.
    smPut32(b, encode == 0 ? frames : channels);
    smPut32(b, 0x56EE8BA3);   // 22254.5454 Hz
    smPut32(b, 10), smPut32(b, 20);
    b.push_back(encode), b.push_back(62);
    // 22 header bytes are written by now. The extended form adds the frame count at 22 and the
    // bits at 48, and ends at 64 with zeros between; a standard header's samples start at 22.
    if (encode == SM_SND_EXTENDED) {
        smPut32(b, frames);
        b.resize(h + 48), smPut16(b, bits), b.resize(h + 64);
    }
    // A standard header implies 8-bit mono, so channels and bits play no part there. 100 extended
    // frames of 16-bit stereo take 400 bytes.
    const uint32_t bytes = encode == 0 ? frames : frames * channels * (bits / 8);
    b.resize(b.size() + bytes, 0x80);
    return b;
}

// Works on its own copy, so the caller's bytes stay whole. bytes must not exceed the size, or the
// subtraction wraps.
std::vector<uint8_t> smCut(std::vector<uint8_t> b, size_t bytes)
{
    b.resize(b.size() - bytes);
    return b;
}

// A failed ASSERT here records the failure and returns from this helper alone; the calling test
// goes on.
void smAddResource(const std::string &path, uint32_t type, int16_t id, const std::vector<uint8_t> &data)
{
    PLAT_RESFILE *f = nullptr;
    ASSERT_EQ(PLAT_RESFILE_OPEN(path, &f), 0);
    ASSERT_EQ(PLAT_RESFILE_ADD(f, type, id, nullptr, data.data(), uint32_t(data.size())), 0);
    ASSERT_EQ(PLAT_RESFILE_UPDATE(f), 0);
    PLAT_RESFILE_CLOSE(&f);
}

// A length byte, then the characters: "2" becomes 01 32. The length must fit one byte, so 255
// characters at most.
std::vector<uint8_t> smPstr(const char *s)
{
    std::vector<uint8_t> b{uint8_t(strlen(s))};
    b.insert(b.end(), s, s + strlen(s));
    return b;
}

// Files ffmpeg makes, read as ffprobe reads them.
TEST_F(SoundInfo, ReadersAgreeWithFfprobe)
{
    struct Row {
        const char *name;
        std::vector<std::string> args;
        uint16_t kind;
        uint32_t compression;
        std::string holds;   // what makes the row what it says
    };
    const Row rows[] = {
        {"s16.aiff", {"-ac", "2", "-ar", "44100", "-c:a", "pcm_s16be"}, MEDIA_AUDIO_SOURCE_AIFF, CP_FOURCC("NONE"), "AIFF"},
        {"sowt.aif", {"-ac", "1", "-ar", "32000", "-c:a", "pcm_s16le"}, MEDIA_AUDIO_SOURCE_AIFF, CP_FOURCC("sowt"), "AIFC"},
        {"u8.wav", {"-ac", "1", "-ar", "22050", "-c:a", "pcm_u8"}, MEDIA_AUDIO_SOURCE_WAVE, CP_FOURCC("NONE"), "fmt "},
        {"list.wav", {"-ac", "2", "-ar", "48000", "-c:a", "pcm_s16le", "-metadata", "title=take"},
         MEDIA_AUDIO_SOURCE_WAVE, CP_FOURCC("NONE"), "LIST"},
        {"ext.wav", {"-ac", "4", "-ar", "44100", "-c:a", "pcm_s16le"}, MEDIA_AUDIO_SOURCE_WAVE, CP_FOURCC("NONE"),
         std::string("\xFE\xFF", 2)},
        {"tone.mov", {"-ac", "2", "-ar", "32000", "-c:a", "pcm_s16be"}, MEDIA_AUDIO_SOURCE_MOVIE, CP_FOURCC("twos"),
         "ftyp"},
        {"s24.wav", {"-ac", "2", "-ar", "48000", "-c:a", "pcm_s24le"}, MEDIA_AUDIO_SOURCE_WAVE, CP_FOURCC("NONE"), "fmt "},
        {"in24.mov", {"-ac", "2", "-ar", "48000", "-c:a", "pcm_s24be"}, MEDIA_AUDIO_SOURCE_MOVIE, CP_FOURCC("in24"),
         "ftyp"},
        {"fl32.mov", {"-ac", "1", "-ar", "48000", "-c:a", "pcm_f32be"}, MEDIA_AUDIO_SOURCE_MOVIE, CP_FOURCC("fl32"),
         "ftyp"},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        const std::string path = dir + "/" + r.name;
        std::vector<std::string> a = {"-f", "lavfi", "-i", "sine=f=440:d=0.7"};
        a.insert(a.end(), r.args.begin(), r.args.end());
        a.push_back(path);
        ASSERT_EQ(MEDIA_FFMPEG(a), 0);
        std::map<std::string, std::string> probe = MEDIA_PROBE(path);
        MEDIA_AUDIO_INFO i{};
        ASSERT_EQ(info(r.name, &i), 0);
        EXPECT_EQ(i.sourceKind, r.kind);
        EXPECT_EQ(i.compression, r.compression);
        EXPECT_EQ(std::to_string(i.channels), probe["0.channels"]);
        // The rate is 16.16 fixed point, with whole hertz in the upper half; the next check wants
        // the fraction to be zero.
        EXPECT_EQ(std::to_string(i.sampleRate >> 16), probe["0.sample_rate"]);
        EXPECT_EQ(i.sampleRate & 0xFFFF, 0u);
        EXPECT_EQ(std::to_string(i.sampleSize), probe["0.bits_per_sample"]);
        EXPECT_EQ(std::to_string(i.sampleFrames), probe["0.duration_ts"]);
        // 24-bit stereo, for instance, gives 2 * 24 / 8 = 6 bytes.
        EXPECT_EQ(i.bytesPerFrame, i.channels * i.sampleSize / 8);
        // 0.7 * 25 is 17.5, and the half frame is dropped.
        EXPECT_EQ(i.durationFrames, 17u) << "0.7 s at 25 fps";
        EXPECT_EQ(i.loopEnd, i.sampleFrames);
        const std::vector<uint8_t> file = TEST_READ_FILE(path);
        const std::string bytes(file.begin(), file.end());
        // A find that misses answers npos, the largest size_t. A missing mark therefore fails the
        // check, while a file without "data", such as an AIFF, passes if the mark is there.
        EXPECT_LT(bytes.find(r.holds), bytes.find("data")) << "the file is not what the row is about";
        if (r.kind == MEDIA_AUDIO_SOURCE_MOVIE) continue;   // played through the movie, not from an offset
        // The samples start where the file's last bytes hold them.
        EXPECT_LE(uint64_t(i.dataOffset) + uint64_t(i.sampleFrames) * i.bytesPerFrame, file.size());
        // With the check above, this pins the end of the samples to the end of the file, give or
        // take one pad byte. The "u8.wav" row needs that byte: 0.7 s at 22050 Hz is 15435 one-byte
        // frames, an odd length.
        EXPECT_GE(uint64_t(i.dataOffset) + uint64_t(i.sampleFrames) * i.bytesPerFrame + 1, file.size());
    }

    // A movie whose edit leaves out the sound's start: as long as the edit.
    ASSERT_EQ(MEDIA_FFMPEG({"-ss", "0.2", "-i", dir + "/tone.mov", "-c", "copy", dir + "/edit.mov"}), 0);
    {
        MEDIA_AUDIO_INFO e{};
        ASSERT_EQ(info("edit.mov", &e), 0);
        EXPECT_EQ(std::to_string(e.sampleFrames), MEDIA_PROBE(dir + "/edit.mov")["0.duration_ts"]);
    }

    // 96 kHz does not fit the rate's whole hertz: refused, with a message.
    ASSERT_EQ(MEDIA_FFMPEG({"-f", "lavfi", "-i", "sine=d=0.1", "-ar", "96000", "-c:a", "pcm_s16le", dir + "/hi.wav"}), 0);
    TEST_FILED_MESSAGES();
    MEDIA_AUDIO_INFO i{};
    // The upper half of a 16.16 rate ends at 65535, so 96000 cannot be stored; the message names
    // 65536, the first rate that does not fit.
    EXPECT_EQ(info("hi.wav", &i), SM_NO_FRAMES);
    EXPECT_NE(TEST_FILED_MESSAGES().find("65536"), std::string::npos);
}

// Hand-made files: each row's result and the fields that show the fault.
TEST_F(SoundInfo, HandMadeFilesAndTheirFaults)
{
    struct Row {
        const char *name;
        std::vector<uint8_t> data;
        int16_t rc;
        uint32_t rate, frames, durationFrames;
    };
    // 0xAC44 is 44100, the rate that stands where the file gives none or zero. "cut.aif" has 1600
    // sample bytes less 1000, so 600 bytes or 300 frames are left. "short.aif" announces a
    // 256-byte COMM and ends there, and "riff.wav" has data but no format chunk.
    const Row rows[] = {
        {"frac.aif", smAiff(22254.5454, 1000), 0, 22254u << 16 | 545, 1000, 1},
        {"zero.aif", smAiff(0, 100), 0, 0xAC440000, 100, 0},
        {"ten.aif", smAiff(10, 25), 0, 10u << 16, 25, 62},   // 2 s and 5 samples at 25 fps
        {"nosound.aif", smAiff(8000, 800, false), 0, 8000u << 16, 800, 0},
        {"cut.aif", smCut(smAiff(8000, 800), 1000), 0, 8000u << 16, 300, 0},   // 500 frames' bytes missing
        {"short.aif", {'F', 'O', 'R', 'M', 0, 0, 0, 4, 'A', 'I', 'F', 'F', 'C', 'O', 'M', 'M', 0, 0, 1, 0},
         SM_NO_FRAMES, 0xAC440000, 0, 0},
        {"form.aif", {'F', 'O', 'R', 'M', 0, 0, 0, 4, 'W', 'A', 'V', 'E'}, SM_NO_FRAMES, 0xAC440000, 0, 0},
        {"riff.wav", {'R', 'I', 'F', 'F', 0, 0, 0, 4, 'W', 'A', 'V', 'E', 'd', 'a', 't', 'a', 4, 0, 0, 0, 1, 2, 3, 4},
         SM_NO_FRAMES, 0xAC440000, 0, 0},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        TEST_WRITE_FILE(dir + "/" + r.name, r.data);
        MEDIA_AUDIO_INFO i{};
        EXPECT_EQ(info(r.name, &i), r.rc);
        // Compared for refused files too, which pins down what a caller finds in the fields after
        // SM_NO_FRAMES.
        EXPECT_EQ(i.sampleRate, r.rate);
        EXPECT_EQ(i.sampleFrames, r.frames);
        EXPECT_EQ(i.durationFrames, r.durationFrames);
    }

    // Sound Designer II: the samples in the data, the format in strings.
    const std::string sd = dir + "/take.sd";
    // 4000 bytes at 2 channels of 2 bytes each make the 1000 frames expected below.
    TEST_WRITE_FILE(sd, std::vector<uint8_t>(4000, 1));
    smAddResource(sd, SM_RESOURCE_STR, SM_SD2_CHANNELS, smPstr("2"));
    smAddResource(sd, SM_RESOURCE_STR, SM_SD2_SAMPLE_BYTES, smPstr("2"));
    smAddResource(sd, SM_RESOURCE_STR, SM_SD2_RATE, smPstr("44100.000"));
    MEDIA_AUDIO_INFO i{};
    ASSERT_EQ(info("take.sd", &i), 0);
    EXPECT_EQ(i.sourceKind, MEDIA_AUDIO_SOURCE_SD2);
    EXPECT_EQ(i.sampleRate, 0xAC440000u);
    EXPECT_EQ(i.sampleFrames, 1000u);
    EXPECT_EQ(i.sampleSize, 16);
    EXPECT_EQ(i.dataOffset, 0u);
    const std::string sd2 = dir + "/norate.sd";
    TEST_WRITE_FILE(sd2, std::vector<uint8_t>(400, 1));
    smAddResource(sd2, SM_RESOURCE_STR, SM_SD2_CHANNELS, smPstr("1"));
    smAddResource(sd2, SM_RESOURCE_STR, SM_SD2_SAMPLE_BYTES, smPstr("1"));
    EXPECT_NE(info("norate.sd", &i), 0) << "a missing rate string is the resource's error";

    // A file of type "TEXT" gets no reader.
    TEST_WRITE_FILE(dir + "/notes", {'h', 'i'});
    CP_FSSPEC spec{};
    ASSERT_TRUE(TEST_PATH_SPEC(dir + "/notes", &spec));
    // The name has no extension, so the type set here is what marks the file as text.
    FT_FINFO f{CP_FOURCC("TEXT"), CP_FOURCC("ttxt"), 0, {0, 0}, 0};
    ASSERT_TRUE(FT_SET_FINFO(&spec, nullptr, nullptr, &f));
    EXPECT_EQ(SM_INFO(&spec, &i), SM_NO_FRAMES);
    EXPECT_EQ(i.sourceKind, MEDIA_AUDIO_SOURCE_NONE);
}

// 'snd ' resources: the standard and extended headers are read, a
// compressed one and counts past the resource are not.
TEST_F(SoundInfo, SndResources)
{
    struct Row {
        const char *what;
        std::vector<uint8_t> resource;
        int16_t rc;
        uint16_t channels, bits;
        uint32_t frames, dataOffset;
    };
    std::vector<uint8_t> tooLong = smSndResource(SM_SND_EXTENDED, 100, 2, 16);
    // The header still promises 100 frames, or 400 bytes, but 399 remain: one byte short is enough
    // for a refusal.
    tooLong.resize(tooLong.size() - 1);
    const Row rows[] = {
        {"standard", smSndResource(SM_SND_STANDARD, 500, 1, 8), 0, 1, 8, 500, 20 + 22},
        {"extended", smSndResource(SM_SND_EXTENDED, 100, 2, 16), 0, 2, 16, 100, 20 + 64},
        {"compressed", smSndResource(SM_SND_COMPRESSED, 100, 2, 16), SM_NO_FRAMES, 2, 16, 0, 0},
        {"samples past the end", tooLong, SM_NO_FRAMES, 2, 16, 0, 20 + 64},
    };
    // The row number names the file, and the partial read at the end opens "s1.sfil", so the
    // extended row must stay second.
    for (size_t k = 0; k < std::size(rows); k++) {
        const Row &r = rows[k];
        SCOPED_TRACE(r.what);
        const std::string name = "s" + std::to_string(k) + ".sfil";
        // The data is empty; the sound sits wholly in the resource added next.
        TEST_WRITE_FILE(dir + "/" + name, {});
        smAddResource(dir + "/" + name, SM_RESOURCE_SND, 128, r.resource);
        MEDIA_AUDIO_INFO i{};
        EXPECT_EQ(info(name, &i), r.rc);
        EXPECT_EQ(i.sourceKind, MEDIA_AUDIO_SOURCE_SND);
        EXPECT_EQ(i.sampleFrames, r.frames);
        // A refused resource is still reported as 'snd ' with 0 frames; its row's channels, bits
        // and offset are not compared.
        if (r.rc) continue;
        EXPECT_EQ(i.channels, r.channels);
        EXPECT_EQ(i.sampleSize, r.bits);
        EXPECT_EQ(i.sampleRate, 0x56EE8BA3u);
        EXPECT_EQ(i.baseNote, 62);
        EXPECT_EQ(i.loopStart, 10u);
        EXPECT_EQ(i.loopEnd, 20u);
        EXPECT_EQ(i.dataOffset, r.dataOffset);
    }
    // This relies on the last row being a refused one.
    EXPECT_EQ(gSM->lastResult, SM_NO_FRAMES);
    std::vector<uint8_t> b;
    CP_FSSPEC spec{};
    ASSERT_TRUE(TEST_PATH_SPEC(dir + "/s1.sfil", &spec));
    // The whole resource is 20 + 64 + 400 = 484 bytes, so a size of 100 shows that the partial
    // flag was followed.
    ASSERT_EQ(SM_SND_GET_RESOURCE(&spec, 1, b), 0);
    EXPECT_EQ(b.size(), 100u) << "partial: the first 100 bytes";
}

// A sound resource plays on the default output (SDL's disk driver here)
// to its end: 16-bit stereo and 8-bit mono samples come out as they are;
// a missing or compressed resource plays nothing.
TEST_F(SoundInfo, SoundResourcesPlayToTheirEnd)
{
    const std::string raw = dir + "/out.raw";
    // Set before the first sound plays, because SDL reads these variables when it opens the audio
    // device.
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", raw.c_str(), 1);
    setenv("SDL_DISKAUDIODELAY", "0", 1);
    struct Case {
        const char *name;
        uint8_t encode;
        uint16_t channels, bits;
        size_t dataAt;
        int16_t played;   // every sample
    };
    const Case cases[] = {
        {"extended 16-bit stereo", SM_SND_EXTENDED, 2, 16, 20 + 64, 0x1234},
        {"standard 8-bit mono", SM_SND_STANDARD, 1, 8, 20 + 22, 0x4000},
    };
    constexpr uint32_t kFrames = 2000;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> snd = smSndResource(c.encode, kFrames, c.channels, c.bits);
        // 16-bit samples are stored big-endian, so 12 34 plays as 0x1234. 8-bit samples are
        // unsigned around 0x80: 0xC0 is 0x40 above the middle and plays as 0x4000.
        for (size_t i = c.dataAt; i < snd.size(); i++) snd[i] = c.bits == 8 ? 0xC0 : (i - c.dataAt) % 2 ? 0x34 : 0x12;
        ASSERT_EQ(CP_RES_ADD(SM_RESOURCE_SND, 9001, snd.data(), uint32_t(snd.size())), 1);
        EXPECT_EQ(SM_PLAY_SND(9001), 1) << TEST_FILED_MESSAGES();
        // Read as soon as SM_PLAY_SND returns, so that call has to last until the sound has been
        // played out.
        const std::vector<uint8_t> b = TEST_READ_FILE(raw);
        std::vector<int16_t> s(b.size() / 2);
        memcpy(s.data(), b.data(), s.size() * 2);
        // Silence around the sound is not counted, as its value differs. An exact count catches
        // lost and repeated samples alike: 4000 for the stereo case and 2000 for the mono one.
        EXPECT_EQ(size_t(std::count(s.begin(), s.end(), c.played)), size_t(kFrames) * c.channels);
    }
    const std::vector<uint8_t> compressed = smSndResource(SM_SND_COMPRESSED, 100, 2, 16);
    // Added under the id that has just played, so the 0 below comes from the compressed header and
    // not from a missing resource, which 9002 covers.
    ASSERT_EQ(CP_RES_ADD(SM_RESOURCE_SND, 9001, compressed.data(), uint32_t(compressed.size())), 1);
    EXPECT_EQ(SM_PLAY_SND(9001), 0);
    EXPECT_EQ(SM_PLAY_SND(9002), 0);
    _CP_RES_KILL();   // the next use loads the program's own again
    unsetenv("SDL_AUDIODRIVER"), unsetenv("SDL_DISKAUDIOFILE"), unsetenv("SDL_DISKAUDIODELAY");
}

TEST_F(SoundInfo, FrameConversions)
{
    // A 0 in vf2af or af2vf means that the row does not test that direction.
    struct Row { uint16_t format; uint32_t rate, in, vf2af, af2vf; };
    // Results round down: 97000 samples at 48000 Hz are 50.5 video frames and give 50. At 30 fps,
    // 1815 frames are 60.5 s, hence the extra 22050. In drop-frame, 1800 frames read as one minute
    // and 2 frames, and 2/30 s at 48000 Hz is the 3200.
    const Row rows[] = {
        {SMPTE_F_25, 48000u << 16, 50, 96000, 0},
        {SMPTE_F_25, 48000u << 16, 97000, 0, 50},
        {SMPTE_F_25, 0, 25, 22254, 0},          // rate 0 converts as 22254 Hz
        {SMPTE_F_25, 0, 22254 * 2, 0, 50},
        {SMPTE_F_25, 10u << 16, 25, 0, 62},     // below the frame rate: no division by 0
        {SMPTE_F_25, 1u << 16, 4000000000u, 0, UINT32_MAX},   // past 32 bits: held, not wrapped
        {SMPTE_F_30, 44100u << 16, 60 * 30 + 15, 44100u * 60 + 22050, 0},
        {SMPTE_F_2997_DROP, 48000u << 16, 1800, 60 * 48000 + 3200, 0},   // 00:01:00;02, the table's 30 a second
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(testing::Message() << "format " << r.format << " in " << r.in);
        // The conversions read the format from global state, so it is set for each row; the next
        // test's SetUp returns it to 25 fps.
        ASSERT_EQ(SMPTE_SET_FORMAT(r.format), 1);
        if (r.vf2af) {
            EXPECT_EQ(SM_VF2AF(r.rate, r.in), r.vf2af);
        }
        if (r.af2vf) {
            EXPECT_EQ(SM_AF2VF(r.rate, r.in), r.af2vf);
        }
    }
    // 1 means the filter leaves the file out: text is dropped and MP3 kept, here by type alone as
    // no spec is passed.
    EXPECT_EQ(SM_SFGET_FILEFILTER(nullptr, CP_FOURCC("Mp3 ")), 0);
    EXPECT_EQ(SM_SFGET_FILEFILTER(nullptr, CP_FOURCC("TEXT")), 1);
}

}  // namespace
