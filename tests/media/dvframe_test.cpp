/*
 * dvframe_test.cpp -- the DV frame tools on frames made by ffmpeg: the
 * shuffle tables, descriptions of each system and variant, sound taken out
 * and put in (checked against ffmpeg's own decoding), 12-bit sound, silence,
 * time code and captions.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "core/types.h"
#include "media/dv_fixtures.h"
#include "media/dvframe.h"
#include "support/support.h"

namespace {
using Frames = std::vector<std::vector<uint8_t>>;

// A refusal is recorded as a failure but does not end the test, so callers still get the structure
// back with whatever was filled in.
DATA_DESCRIPTION described(const std::vector<uint8_t> &frame)
{
    DATA_DESCRIPTION d{};
    d.size = DD_SIZE;
    EXPECT_EQ(DV_STD_FRAME2DATADESCRIPTION(frame.data(), uint32_t(frame.size()), &d), 1);
    return d;
}

// The interleaved sound of every frame, one after the other.
std::vector<uint8_t> extractAll(Frames frames)
{
    // The frames come in by value because the extraction call takes a writable frame pointer; the
    // caller's copies stay as they were.
    std::vector<uint8_t> all;
    for (auto &f : frames) {
        // Each frame is described anew since 525/60 frames differ in length: one may hold 1600
        // audio frames and the next 1602.
        const DATA_DESCRIPTION d = described(f);
        // Two channels of 16-bit values take 4 bytes per audio frame, so 1920 audio frames need
        // 7680 bytes. This holds for 12-bit sound too, which comes out widened to 16 bits.
        std::vector<uint8_t> out(d.audioFramesPerSample * 4);
        // Channel 0 asks for both channels interleaved in one buffer. With channel 1 the tests
        // pass separate left and right buffers instead.
        DV_STD_EXTRACT_AUDIO_SAMPLES(0, f.data(), out.data(), nullptr, nullptr, &d, nullptr);
        all.insert(all.end(), out.begin(), out.end());
    }
    return all;
}

// Raw DV has no file header or index, so frames laid end to end are already a file ffmpeg can
// read.
void writeFrames(const std::string &path, const Frames &frames)
{
    std::vector<uint8_t> all;
    for (const auto &f : frames) all.insert(all.end(), f.begin(), f.end());
    TEST_WRITE_FILE(path, all);
}

// Samples that differ at every position, little-endian.
std::vector<uint8_t> pattern(uint32_t values, uint32_t seed)
{
    std::vector<uint8_t> s(values * 2);
    for (uint32_t i = 0; i < values; i++) {
        // The factor 7919 is odd, so values repeat only after 65536 positions, far more than one
        // frame holds. A misplaced sample therefore shows up. The seed shifts the start: seed 1
        // begins at 104729 mod 65536 = 0x9919, stored as 0x19, 0x99.
        const uint16_t v = uint16_t(i * 7919u + seed * 104729u);
        s[2 * i] = uint8_t(v);
        s[2 * i + 1] = uint8_t(v >> 8);
    }
    return s;
}

// Turns the little-endian input of the muxer into the big-endian order that both the extraction
// and DV_FFMPEG_SOUND deliver, so the results can be compared byte for byte.
std::vector<uint8_t> swapped(const std::vector<uint8_t> &le)
{
    std::vector<uint8_t> be(le.size());
    for (size_t i = 0; i + 1 < le.size(); i += 2) {
        be[i] = le[i + 1];
        be[i + 1] = le[i];
    }
    return be;
}

// The pack of audio block b of sequence q.
size_t packAt(uint32_t q, uint32_t b) { return q * DV_SEQUENCE_BYTES + 480 + 1280 * b + 3; }

// Skipping in SetUp keeps the test body from running, so a machine without ffmpeg reports skips
// and not failures. The table test below needs no media and does not use this fixture.
struct DvFrame : ::testing::Test {
    void SetUp() override
    {
        if (!MEDIA_TOOL_PRESENT("ffmpeg", "-version")) GTEST_SKIP() << "ffmpeg missing";
        dir = TEST_TEMP_DIR("dvframe");
    }
    std::string dir;
};

// A sample's index in the interleaved sound is place[q][b] + stride * p, for sequence q, audio
// block b and position p. The stride is the number of audio blocks in a frame: 12 * 9 = 108 or 10
// * 9 = 90.
TEST(DvTables, EverySampleHasOnePlaceAndChannelsKeepToTheirHalves)
{
    struct System {
        const uint16_t (*place)[9];
        uint32_t sequences, stride;
    } systems[] = {{dv_place_audio50, 12, 108}, {dv_place_audio60, 10, 90}};
    for (const System &s : systems) {
        SCOPED_TRACE(s.sequences);
        std::set<uint32_t> seen;
        for (uint32_t q = 0; q < s.sequences; q++)
            for (uint32_t b = 0; b < 9; b++) {
                // Even indexes are the first channel and odd ones the second. The stride is even,
                // so the parity of the table entry holds for all 36 samples of the block.
                EXPECT_EQ(s.place[q][b] & 1, q < s.sequences / 2 ? 0 : 1) << q << "," << b;
                for (uint32_t p = 0; p < 36; p++) seen.insert(s.place[q][b] + s.stride * p);
            }
        // As many distinct indexes as samples, with the highest equal to count - 1, means that 0
        // to 3887 (625/50) or 0 to 3239 (525/60) are each hit exactly once.
        EXPECT_EQ(seen.size(), size_t(s.sequences * 9 * 36));
        EXPECT_EQ(*seen.rbegin(), s.sequences * 9 * 36 - 1);
    }
    // The checks above would also accept a different shuffle with the same parity, so one row is
    // pinned to its exact values.
    const uint16_t row0[9] = {0, 36, 72, 26, 62, 98, 16, 52, 88};
    EXPECT_EQ(memcmp(dv_place_audio50[0], row0, sizeof row0), 0);
}

TEST_F(DvFrame, FramesOfEachSystemAndVariantDescribe)
{
    struct Case {
        DvKind kind;
        uint32_t frameSize, subType, codec;
        // The described size need not be the encoded one: the 1080i50 fixture is encoded 1440 wide
        // but described as 1920.
        uint16_t width, height;
        float rate;
        uint32_t audioFrames;
    } cases[] = {
        {DvKind::Pal, 144000, CP_FOURCC("sd50"), CP_FOURCC("dvcp"), 720, 576, 25.0f, 1920},
                // ffmpeg makes DVCPRO frames at 525/60: their sound counts from 1580 frames.
        {DvKind::Ntsc, 120000, CP_FOURCC("dp26"), CP_FOURCC("dvc "), 720, 480, 29.97f, 1600},
        {DvKind::Dvcpro50, 288000, CP_FOURCC("dp55"), CP_FOURCC("dv5p"), 720, 576, 25.0f, 1920},
        {DvKind::Hd1080i50, 576000, CP_FOURCC("dph5"), CP_FOURCC("dvh5"), 1920, 1080, 25.0f, 1920},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.frameSize);
        const std::string file = DV_FIXTURE(c.kind);
        ASSERT_FALSE(file.empty());
        const Frames frames = DV_FRAMES(file, c.frameSize);
        ASSERT_GE(frames.size(), 2u);
        const DATA_DESCRIPTION d = described(frames[0]);
        EXPECT_EQ(d.baseKind, CP_FOURCC("muxd"));
        EXPECT_EQ(d.dataType, CP_FOURCC("dv25"));
        EXPECT_EQ(d.subType, c.subType);
        EXPECT_EQ(d.videoCodec, c.codec);
        EXPECT_EQ(d.frameSize, c.frameSize);
        EXPECT_EQ(d.sampleSize, c.frameSize);
        EXPECT_EQ(d.width, c.width);
        EXPECT_EQ(d.height, c.height);
        EXPECT_EQ(d.frameRate, c.rate);
        // The mask lets other flag bits be set without failing the test.
        EXPECT_EQ(d.flags & (DD_F_VIDEO | DD_F_CHANNEL1 | DD_F_CHANNEL2), DD_F_VIDEO | DD_F_CHANNEL1 | DD_F_CHANNEL2);
        EXPECT_EQ(d.soundCompression, CP_FOURCC("dvca"));
        // The rate is 16.16 fixed point. 48000 << 16 is 3145728000, which fits 32 bits only when
        // unsigned, hence the u suffix.
        EXPECT_EQ(d.sampleRate, 48000u << 16);
        EXPECT_EQ(d.sampleBits, 16);
        EXPECT_EQ(d.channels, 2);
        EXPECT_EQ(d.audioFramesPerSample, c.audioFrames);
        EXPECT_EQ(d.audioBytesPerSample, c.audioFrames * 4);
    }
}

TEST_F(DvFrame, ShortFramesAndOtherSectionsAreNotDescribed)
{
    const Frames frames = DV_FRAMES(DV_FIXTURE(DvKind::Pal), DV_FRAME_625);
    ASSERT_FALSE(frames.empty());
    std::vector<uint8_t> f = frames[0];
    DATA_DESCRIPTION d{};
    // A marker value: if it survives, a refused frame has left the data type alone.
    d.dataType = 0x1234;
    // One byte less than the smaller system's frame is refused before the frame size is filled in.
    EXPECT_EQ(DV_STD_FRAME2DATADESCRIPTION(f.data(), DV_FRAME_525 - 1, &d), 0);
    EXPECT_EQ(d.dataType, 0x1234u);
    EXPECT_EQ(d.frameSize, 0u);

    // The section type is in the top three bits of the first byte; the low five are kept.
    f[0] = uint8_t((f[0] & 0x1F) | 0x20);   // section type 1: a subcode block
    // This refusal differs from the short one: size, rate and picture dimensions are filled in,
    // while the data type keeps its marker and the sound count stays 0.
    EXPECT_EQ(DV_STD_FRAME2DATADESCRIPTION(f.data(), uint32_t(f.size()), &d), 0);
    EXPECT_EQ(d.dataType, 0x1234u);
    EXPECT_EQ(d.frameSize, DV_FRAME_625);
    EXPECT_EQ(d.frameRate, 25.0f);
    EXPECT_EQ(d.width, 720);
    EXPECT_EQ(d.height, 576);
    EXPECT_EQ(d.audioFramesPerSample, 0u);
}

TEST_F(DvFrame, ExtractedSoundIsFfmpegsDecoding)
{
    for (DvKind kind : {DvKind::Pal, DvKind::Ntsc}) {
        const std::string file = DV_FIXTURE(kind);
        const uint32_t size = kind == DvKind::Pal ? DV_FRAME_625 : DV_FRAME_525;
        SCOPED_TRACE(size);
        const Frames frames = DV_FRAMES(file, size);
        const std::vector<uint8_t> theirs = DV_FFMPEG_SOUND(file, dir);
        ASSERT_FALSE(theirs.empty());
        const std::vector<uint8_t> ours = extractAll(frames);
        ASSERT_EQ(ours.size(), theirs.size());
        // Comparing inside EXPECT_TRUE keeps a failure from printing two long byte arrays.
        EXPECT_TRUE(ours == theirs);

        // Each channel on its own, and a sound description of one channel.
        std::vector<uint8_t> f = frames[1];
        const DATA_DESCRIPTION d = described(f);
        std::vector<uint8_t> left(d.audioFramesPerSample * 2), right(left.size());
        DATA_DESCRIPTION s{};
        // The description passed last is filled in for a single channel of big-endian samples, so
        // its byte count is half that of the interleaved sound.
        DV_STD_EXTRACT_AUDIO_SAMPLES(1, f.data(), nullptr, left.data(), right.data(), &d, &s);
        EXPECT_EQ(s.channels, 1);
        EXPECT_EQ(s.soundCompression, CP_FOURCC("twos"));
        EXPECT_EQ(s.audioBytesPerSample, d.audioFramesPerSample * 2);
        // The offset uses frame 0's own count, since frame 1 may hold a different number: 1920 * 4
        // = 7680 bytes at 625/50, 1600 * 4 = 6400 at 525/60.
        const size_t at = described(frames[0]).audioFramesPerSample * 4;   // frame 1's first value
        for (uint32_t i = 0; i < d.audioFramesPerSample; i++) {
            ASSERT_EQ(memcmp(&left[2 * i], &theirs[at + 4 * i], 2), 0) << i;
            ASSERT_EQ(memcmp(&right[2 * i], &theirs[at + 4 * i + 2], 2), 0) << i;
        }
    }
}

TEST_F(DvFrame, MuxedSoundDecodesInFfmpegToTheSamplesPutIn)
{
    for (DvKind kind : {DvKind::Pal, DvKind::Ntsc}) {
        const bool pal = kind == DvKind::Pal;
        SCOPED_TRACE(pal ? "625/50" : "525/60");
        Frames frames = DV_FRAMES(DV_FIXTURE(kind), pal ? DV_FRAME_625 : DV_FRAME_525);
        ASSERT_GE(frames.size(), 3u);
        std::vector<uint8_t> expected;
        for (size_t k = 0; k < frames.size(); k++) {
            // At 29.97 frames a second, 48 kHz gives 1601.6 audio frames per picture. One frame of
            // 1600 and four of 1602 make 8008, exactly five pictures' worth.
            const uint32_t perFrame = pal ? 1920 : (k % 5 == 0 ? 1600 : 1602);
            std::vector<uint8_t> le = pattern(perFrame * 2, uint32_t(k));
            // The last frame is given half its samples: the rest is silence.
            const uint32_t given = k + 1 == frames.size() ? perFrame : perFrame * 2;
            le.resize(given * 2);
            // The fourth-to-last counts aside, `given` is in 16-bit values over both channels,
            // while perFrame is in audio frames: a full 625/50 frame passes 3840 and 1920.
            DV_STD_MUX_AUDIO_SAMPLES(frames[k].data(), le.data(), given, 48000, 2, 16, 1, perFrame);
            // Zero padding makes the short last frame's expected sound full length, matching the
            // silence the muxer must write.
            le.resize(perFrame * 4, 0);
            const std::vector<uint8_t> be = swapped(le);
            expected.insert(expected.end(), be.begin(), be.end());
            // The low six bits count audio frames above the system's minimum: 1600 - 1580 = 0x14,
            // 1602 - 1580 = 0x16, 1920 - 1896 = 0x18. The top two bits are set.
            const uint8_t code = perFrame == 1600 ? 0xD4 : perFrame == 1602 ? 0xD6 : 0xD8;
            for (uint32_t q = 0; q < (pal ? 12u : 10u); q++)
                for (uint32_t b = 0; b < 9; b++) {
                    // Audio blocks start 480 bytes into a sequence and come every 1280 bytes; the
                    // pack follows 3 identification bytes. Block 2 of sequence 0 thus has its pack
                    // at 480 + 2560 + 3 = 3043.
                    const uint8_t *p = &frames[k][packAt(q, b)];
                    ASSERT_EQ(p[0], dv_aaux_packs_dist[q][b]);
                    if (p[0] == DV_PACK_AUDIO_SRC) {
                        ASSERT_EQ(p[1], code) << q << "," << b;
                    }
                }
        }
        const std::string file = dir + (pal ? "/muxed50.dv" : "/muxed60.dv");
        writeFrames(file, frames);
        const std::vector<uint8_t> theirs = DV_FFMPEG_SOUND(file, dir);
        ASSERT_EQ(theirs.size(), expected.size());
        EXPECT_TRUE(theirs == expected);
        // A round trip alone would pass if muxing and extraction shared the same mistake; ffmpeg's
        // decoding above rules that out.
        EXPECT_TRUE(extractAll(frames) == expected);
    }
}

TEST_F(DvFrame, TwelveBitSoundExpandsAsFfmpegDecodesIt)
{
    // The pairs sit at the edges of the expansion: small codes keep their value, 0x7FF becomes
    // (0x7FF - 0x600) << 6 = 0x7FC0, and 0xFFF is -1 in both widths.
    struct Expand {
        uint16_t code, sample;
    } expand[] = {{0x1FF, 0x1FF}, {0x200, 0x200}, {0x7FF, 0x7FC0}, {0x800, 0x803F}, {0xFFF, 0xFFFF}, {0, 0}};
    for (const Expand &e : expand) EXPECT_EQ(_DV_STD_EXTRACT_AUDIO_SAMPLES_12TO16(e.code), e.sample) << e.code;

    // Frames whose 16-bit sound bytes are read as 12-bit pairs at 32 kHz.
    Frames frames = DV_FRAMES(DV_FIXTURE(DvKind::Pal), DV_FRAME_625);
    ASSERT_FALSE(frames.empty());
    for (size_t k = 0; k < frames.size(); k++) {
        const std::vector<uint8_t> le = pattern(3840, uint32_t(k + 9));
        DV_STD_MUX_AUDIO_SAMPLES(frames[k].data(), le.data(), 3840, 48000, 2, 16, 1, 1920);
        for (uint32_t q = 0; q < 12; q++)
            for (uint32_t b = 0; b < 9; b++) {
                uint8_t *p = &frames[k][packAt(q, b)];
                // Only the source pack is changed: 2 << 3 selects 32 kHz and 1 selects 12-bit
                // samples, while the sound bytes stay as muxed.
                if (p[0] == DV_PACK_AUDIO_SRC) p[4] = uint8_t((p[4] & 0xC0) | 2 << 3 | 1);
            }
    }
    DATA_DESCRIPTION s{};
    std::vector<uint8_t> f = frames[0];
    const DATA_DESCRIPTION d = described(f);
    EXPECT_EQ(d.sampleBits, 12);
    EXPECT_EQ(d.sampleRate, 32000u << 16);
    // The count field still holds the 24 written for 1920 audio frames, but at 32 kHz it is added
    // to 1264, giving 1288.
    EXPECT_EQ(d.audioFramesPerSample, 1264u + 24);
    // With no output buffers the call serves only to fill in the sound description, which reports
    // the widened 16-bit samples.
    DV_STD_EXTRACT_AUDIO_SAMPLES(0, f.data(), nullptr, nullptr, nullptr, &d, &s);
    EXPECT_EQ(s.soundCompression, CP_FOURCC("twos"));
    EXPECT_EQ(s.sampleBits, 16);
    EXPECT_EQ(s.sampleRate, 32000u << 16);
    EXPECT_EQ(s.audioFramesPerSample, 1288u);

    const std::string file = dir + "/twelve.dv";
    writeFrames(file, frames);
    const std::vector<uint8_t> theirs = DV_FFMPEG_SOUND(file, dir);
    const std::vector<uint8_t> ours = extractAll(frames);
    ASSERT_EQ(ours.size(), theirs.size());
    // ffmpeg takes the code 0x800 (DV's mark of a missing sample) as 0; the
    // expansion gives it 0x803F. Every other value is the same.
    size_t differ = 0;
    for (size_t i = 0; i < ours.size(); i += 2) {
        if (ours[i] == theirs[i] && ours[i + 1] == theirs[i + 1]) continue;
        differ++;
        ASSERT_EQ(ours[i] << 8 | ours[i + 1], 0x803F) << i / 2;
        ASSERT_EQ(theirs[i] | theirs[i + 1], 0) << i / 2;
    }
    // `differ` counts values and the size is in bytes, so the limit is one value in a hundred.
    // Evenly spread codes would hit 0x800 about once in 4096.
    EXPECT_LT(differ, ours.size() / 200);
}

TEST_F(DvFrame, SilenceClearsTheChosenSequences)
{
    const Frames frames = DV_FRAMES(DV_FIXTURE(DvKind::Pal), DV_FRAME_625);
    ASSERT_GE(frames.size(), 2u);
    std::vector<uint8_t> f = frames[1];
    const DATA_DESCRIPTION d = described(f);
    std::vector<uint8_t> before(d.audioBytesPerSample), left(d.audioFramesPerSample * 2), right(left.size());
    DV_STD_EXTRACT_AUDIO_SAMPLES(0, f.data(), before.data(), nullptr, nullptr, &d, nullptr);
    // Channel 1 silences only the left channel's sequences, so the right one must still match the
    // sound taken out beforehand.
    DV_STD_SILENCE_AUDIO_SAMPLES(1, f.data());
    DV_STD_EXTRACT_AUDIO_SAMPLES(1, f.data(), nullptr, left.data(), right.data(), &d, nullptr);
    for (uint32_t i = 0; i < d.audioFramesPerSample; i++) {
        ASSERT_EQ(left[2 * i] | left[2 * i + 1], 0) << i;
        ASSERT_EQ(memcmp(&right[2 * i], &before[4 * i + 2], 2), 0) << i;
    }
    // Channel 0 silences both channels; `before` is then reused for the fresh extraction, which
    // must be all zeros.
    DV_STD_SILENCE_AUDIO_SAMPLES(0, f.data());
    DV_STD_EXTRACT_AUDIO_SAMPLES(0, f.data(), before.data(), nullptr, nullptr, &d, nullptr);
    EXPECT_EQ(std::count(before.begin(), before.end(), 0), long(before.size()));
}

TEST_F(DvFrame, TimeCodeAndCaptionsAreWrittenAndScannedBack)
{
    const std::string pal = DV_FIXTURE(DvKind::Pal);
    Frames frames = DV_FRAMES(pal, DV_FRAME_625);
    ASSERT_FALSE(frames.empty());
    const uint8_t tc[4] = {10, 20, 30, 12};
    for (auto &f : frames) DV_STD_WRITE_TC_IN_FRAME(f.data(), tc);
    // The values are stored in reverse order, frames first, as decimal digits in hex with marker
    // bits on top: 12 gives 0x12 | 0xC0 = 0xD2, 30 gives 0xB0, 20 gives 0xA0 and 10 gives 0xD0.
    const uint8_t packed[5] = {DV_PACK_TIMECODE, 0xD2, 0xB0, 0xA0, 0xD0};
    for (uint32_t q = 0; q < 12; q++) {
        // The two subcode blocks follow the 80-byte header block. Their sync blocks are 8 bytes
        // each, with data from byte 6, so the offsets are 6, 14 and 6 + 3 * 8 = 30.
        EXPECT_EQ(memcmp(&frames[0][q * DV_SEQUENCE_BYTES + 80 + 6], packed, 5), 0) << q;       // sync block 0
        EXPECT_EQ(memcmp(&frames[0][q * DV_SEQUENCE_BYTES + 160 + 30], packed, 5), 0) << q;     // sync block 3
        if (q < 6) {
            EXPECT_EQ(frames[0][q * DV_SEQUENCE_BYTES + 80 + 14], DV_PACK_USERBITS) << q;   // sync block 1
        }
    }
    for (bool caption : {false, true}) {
        SCOPED_TRACE(caption);
        // Captions go into a copy, so the frames written to the file below carry time code only.
        std::vector<uint8_t> f = frames[0];
        DV_METADATA written{};
        const uint8_t cc[4] = {0x94, 0x2C, 0x80, 0x80};
        memcpy(written.cc, cc, 4);
        if (caption) DV_STD_WRITE_CC_IN_FRAME(f.data(), &written);
        DV_METADATA m{};
        DV_STD_SCAN_FOR_METADATA(f.data(), &m);
        EXPECT_EQ(m.tcSource, DV_TC_SOURCE);
        EXPECT_EQ(m.tc[0], 10);
        EXPECT_EQ(m.tc[1], 20);
        EXPECT_EQ(m.tc[2], 30);
        EXPECT_EQ(m.tc[3], 12);
        EXPECT_EQ(m.userBits, 0u);
        EXPECT_EQ(m.ccMarker, caption ? DV_CC_FOUND : 0u);
        const uint8_t none[4] = {};
        // Without captions the zeros set beforehand must remain, so the scan may not report other
        // bytes as captions.
        EXPECT_EQ(memcmp(m.cc, caption ? cc : none, 4), 0);
    }
    const std::string file = dir + "/tc.dv";
    writeFrames(file, frames);
    std::string out;
    // ffprobe serves as an independent reader of the time code, as the scan could share a mistake
    // with the writer.
    ASSERT_EQ(MEDIA_RUN({"ffprobe", "-v", "error", "-show_entries", "format_tags=timecode", "-of",
                         "default=nw=1:nk=1", file},
                        &out),
              0);
    EXPECT_EQ(out, "10:20:30:12");

    // 525/60 frames get no time code.
    std::vector<uint8_t> ntsc = DV_FRAMES(DV_FIXTURE(DvKind::Ntsc), DV_FRAME_525).at(0);
    // The whole frame is compared with this copy, so a stray write anywhere in it would fail the
    // test.
    const std::vector<uint8_t> was = ntsc;
    DV_STD_WRITE_TC_IN_FRAME(ntsc.data(), tc);
    EXPECT_TRUE(ntsc == was);
}
}   // namespace
