// The DV stream modules on frames made by ffmpeg: the de-multiplexer's
// descriptions and split, the multiplexer's direct and gathered blocks,
// its hold-back and overflow, and the 60-field cadence ffmpeg decodes.
#include <gtest/gtest.h>

#include "media/audmod_world.h"
#include "media/dv_fixtures.h"
#include "media/dvframe.h"
#include "media/gvrdv.h"

namespace {

using DvmFrames = std::vector<std::vector<uint8_t>>;

// The size field is filled in before the call. A failed call is only recorded as a test failure,
// because the function returns a value and an ASSERT cannot be used here; the caller then goes on
// with whatever d holds.
DATA_DESCRIPTION dvmDescribe(const std::vector<uint8_t> &frame)
{
    DATA_DESCRIPTION d{};
    d.size = DD_SIZE;
    EXPECT_EQ(DV_STD_FRAME2DATADESCRIPTION(frame.data(), uint32_t(frame.size()), &d), 1);
    return d;
}

// The interleaved big-endian sound of a frame.
std::vector<uint8_t> dvmSoundOf(std::vector<uint8_t> frame)
{
    // The frame is taken by value, so the extraction works on a copy and the fixture's frames stay
    // as they were read.
    const DATA_DESCRIPTION d = dvmDescribe(frame);
    DATA_DESCRIPTION s = d;
    // The buffer starts at the largest size and is cut afterwards to the byte count in s. A Pal
    // frame ends at 7680 bytes: 1920 samples of two 16-bit channels.
    std::vector<uint8_t> out(DV_AUDIO_SAMPLES_MAX * 2);
    DV_STD_EXTRACT_AUDIO_SAMPLES(0, frame.data(), out.data(), nullptr, nullptr, &d, &s);
    out.resize(s.audioBytesPerSample);
    return out;
}

// Big-endian values that differ everywhere.
std::vector<uint8_t> dvmStream(size_t bytes)
{
    std::vector<uint8_t> s(bytes);
    // The i / 251 term breaks the 256-byte period that i * 131 alone would have: byte 0 is 0,
    // while byte 256 is 1. Sound taken from the wrong place in the stream therefore shows up in
    // the comparisons.
    for (size_t i = 0; i < bytes; i++) s[i] = uint8_t(i * 131 + i / 251);
    return s;
}

// There is no bounds check: from + n must not pass the end of v.
std::vector<uint8_t> dvmSlice(const std::vector<uint8_t> &v, size_t from, size_t n)
{
    return {v.begin() + long(from), v.begin() + long(from + n)};
}

// Common ground for both DV modules. The base's feed carries sound and videoFeed carries frames;
// audioOut and videoOut record what leaves. A test starts the module with startWith, connects
// sources and sinks, describes the formats and only then sends blocks.
class DvModules : public AudmodWorld {
  protected:
    GvrTag videoTag{"video"};
    GVR_SOCKET *videoFeed = nullptr;
    AudmodSink audioOut, videoOut;
    DvmFrames pal;

    void SetUp() override
    {
        // A skip in SetUp keeps the test body from running, so no test meets an empty pal.
        if (!MEDIA_TOOL_PRESENT("ffmpeg", "-version")) GTEST_SKIP() << "ffmpeg missing";
        pal = DV_FRAMES(DV_FIXTURE(DvKind::Pal), DV_FRAME_625);
        ASSERT_GE(pal.size(), 3u);
    }
    void startWith(const MST_MODULE_DESC &m)
    {
        startModule(m);
        videoFeed = gvrOutput(&videoTag, "Camera", "dv25");
        ASSERT_NE(videoFeed, nullptr);
    }
    void sinkOf(AudmodSink *s, int entry, const char *name, const char *kind)
    {
        const GVR_SOCKET_SETUP setup = gvrSetup(name, kind);
        // The hook gets the sink's address as its context, so s has to live as long as the socket.
        // The sinks are fixture members for that reason.
        s->socket = GVR_SOCKET_REGISTER(0, GVR_DIR_INPUT, 0, &setup, 0, audmodSinkHook, reinterpret_cast<uintptr_t>(s));
        ASSERT_NE(s->socket, nullptr);
        connect(socket(entry), s->socket);
    }
    void describe(GVR_SOCKET *src, const DATA_DESCRIPTION &d)
    {
        ASSERT_EQ(GVR_SOCKET_DESCRIBE_DATA(src, &d, 0), 1);
        _GVR_IDLE(0);
    }
    void send(GVR_SOCKET *src, const std::vector<uint8_t> &b)
    {
        // The push must be accepted by the router even when the module will refuse the block, as
        // with the short frame. Two idle passes follow, giving the module's own output time to
        // reach the sinks before the test looks at them.
        ASSERT_EQ(GVR_SOCKET_PUSH_DATA(src, b.data(), uint32_t(b.size()), 6, nullptr), 1u);
        _GVR_IDLE(0);
        _GVR_IDLE(0);
    }
};

TEST_F(DvModules, DemuxDescribesVideoAtOnceAndSoundAtTheFirstFrame)
{
    enum { kIn = 0, kAudio = 1, kVideo = 2 };
    startWith(gMST_DV_DEMUX);
    EXPECT_EQ(pstr(d.name), "DV Demultiplexer");
    EXPECT_EQ(pstr(d.sockets[kIn].setup.name), "DV Demux #1");
    connect(videoFeed, socket(kIn));
    sinkOf(&audioOut, kAudio, "Ears", "radi");
    sinkOf(&videoOut, kVideo, "Eyes", "dv25");
    describe(videoFeed, dvmDescribe(pal[0]));
    ASSERT_EQ(videoOut.descriptions.size(), 1u);
    EXPECT_EQ(videoOut.descriptions[0].flags, DD_F_VIDEO);
    EXPECT_TRUE(audioOut.descriptions.empty()) << "sound is described with its first frame";

    for (size_t k = 0; k < 2; k++) send(videoFeed, pal[k]);
    ASSERT_EQ(audioOut.descriptions.size(), 1u);
    const DATA_DESCRIPTION &a = audioOut.descriptions[0];
    EXPECT_EQ(a.dataType, CP_FOURCC("radi"));
    EXPECT_EQ(a.baseKind, CP_FOURCC("ears"));
    EXPECT_EQ(a.flags, DD_F_SOUND);
    EXPECT_EQ(a.channels, 2);
    // The rate is 16.16 fixed point. 48000 << 16 is 3145728000, which fits 32 bits only unsigned,
    // hence the u.
    EXPECT_EQ(a.sampleRate, 48000u << 16);
    ASSERT_EQ(audioOut.blocks.size(), 2u);
    ASSERT_EQ(videoOut.blocks.size(), 2u);
    for (size_t k = 0; k < 2; k++) {
        EXPECT_EQ(audioOut.blocks[k], dvmSoundOf(pal[k])) << k;
        EXPECT_EQ(videoOut.blocks[k].size(), pal[k].size());
        // The video output keeps the frame's full size, but its sound has been blanked: extracting
        // it again must give zeros only.
        const std::vector<uint8_t> silent = dvmSoundOf(videoOut.blocks[k]);
        EXPECT_TRUE(std::all_of(silent.begin(), silent.end(), [](uint8_t b) { return b == 0; })) << k;
    }
    std::vector<uint8_t> shortFrame(pal[0].begin(), pal[0].begin() + 1000);
    send(videoFeed, shortFrame);
    EXPECT_EQ(videoOut.blocks.size(), 2u) << "a short frame is refused";
}

// The socket order differs from the de-multiplexer's: the output is entry 0 and the two inputs
// follow.
class DvMux : public DvModules {
  protected:
    enum { kOut = 0, kAudio = 1, kVideo = 2 };
    void startMux(const DATA_DESCRIPTION &video, uint32_t rate = 48000)
    {
        startWith(gMST_DV_MUX);
        connect(feed, socket(kAudio));
        connect(videoFeed, socket(kVideo));
        // The sink is connected before either description is sent, so it also hears the one the
        // module passes on from its video input. The block test counts that one as the first of
        // two.
        sinkOf(&videoOut, kOut, "Muxed", "dv25");
        describe(videoFeed, video);
        describe(feed, audmodDesc("Sound", 2, 16, CP_FOURCC("twos"), rate));
    }
};

// Blocks of one frame's size go straight in; 4000-byte blocks are gathered
// (4000 + 3680), and the 320 bytes left open the next frame.
class DvMuxBlocks : public DvMux, public ::testing::WithParamInterface<uint32_t> {};

TEST_P(DvMuxBlocks, GoInWholeOrGatheredAcrossFrames)
{
    const uint32_t block = GetParam();
    startMux(dvmDescribe(pal[0]));
    // Four blocks are enough for two frames of 7680 bytes in both cases: 30720 bytes, or 16000
    // with 640 left over.
    const std::vector<uint8_t> stream = dvmStream(block * 4);
    send(videoFeed, pal[0]);
    send(videoFeed, pal[1]);
    EXPECT_TRUE(videoOut.blocks.empty()) << "frames wait for their sound";
    size_t sent = 0;
    // The slice starts at block * sent and the counter then moves on, so the calls walk through
    // the stream without gaps. The loops stop after four blocks, which turns a frame that never
    // leaves into a failure and not an endless loop.
    auto sendBlock = [&] { send(feed, dvmSlice(stream, block * sent++, block)); };
    while (videoOut.blocks.empty() && sent < 4) sendBlock();
    EXPECT_EQ(sent, block == 7680 ? 1u : 2u);
    while (videoOut.blocks.size() < 2 && sent < 4) sendBlock();
    EXPECT_EQ(sent, block == 7680 ? 2u : 4u) << "320 bytes left, then 4000 + 3360";
    ASSERT_EQ(videoOut.blocks.size(), 2u);
    ASSERT_EQ(videoOut.descriptions.size(), 2u) << "the input's, then the first frame's";
    EXPECT_EQ(dvmSoundOf(videoOut.blocks[0]), dvmSlice(stream, 0, 7680));
    EXPECT_EQ(dvmSoundOf(videoOut.blocks[1]), dvmSlice(stream, 7680, 7680));
}
INSTANTIATE_TEST_SUITE_P(Sizes, DvMuxBlocks, ::testing::Values(7680u, 4000u));

// 44.1 kHz never reaches the frames: the 31st frame pushes the first out silent.
TEST_F(DvMux, OtherRatesLeaveOnlyThroughTheOverflowSilent)
{
    startMux(dvmDescribe(pal[0]), 44100);
    send(feed, dvmStream(7680));
    // This fills the queue exactly, reusing the fixture's frames in turn. Each frame sent after it
    // pushes one out, so two more make two blocks.
    for (uint16_t k = 0; k < MST_DV_MUX_QUEUE; k++) send(videoFeed, pal[k % pal.size()]);
    EXPECT_TRUE(videoOut.blocks.empty());
    send(videoFeed, pal[0]);
    send(videoFeed, pal[1]);
    ASSERT_EQ(videoOut.blocks.size(), 2u);
    const std::vector<uint8_t> sound = dvmSoundOf(videoOut.blocks[0]);
    EXPECT_TRUE(std::all_of(sound.begin(), sound.end(), [](uint8_t b) { return b == 0; }));
}

// 60-field frames take 1600, 1602, 1602, 1602, 1602 samples, and ffmpeg's
// decoding of what leaves is the stream that went in.
TEST_F(DvMux, SixtyFieldFramesFollowTheFiveFrameCadence)
{
    const DvmFrames ntsc = DV_FRAMES(DV_FIXTURE(DvKind::Ntsc), DV_FRAME_525);
    ASSERT_GE(ntsc.size(), 10u);
    startMux(dvmDescribe(ntsc[0]));
    // Five frames take 1600 + 4 * 1602 = 8008 samples. At 4 bytes a sample pair, two rounds are
    // 64064 bytes, the sound of ten frames with nothing left over.
    const std::vector<uint8_t> stream = dvmStream(8008 * 4 * 2);
    for (size_t k = 0; k < 10; k++) send(videoFeed, ntsc[k]);
    // 6000 bytes match neither 6400 nor 6408, the sizes a frame takes, so every frame's sound is
    // gathered across blocks. The last slice is the remaining 4064 bytes.
    for (size_t at = 0; at < stream.size(); at += 6000)
        send(feed, dvmSlice(stream, at, std::min<size_t>(6000, stream.size() - at)));
    ASSERT_EQ(videoOut.blocks.size(), 10u);
    std::vector<uint8_t> all;
    for (size_t k = 0; k < 10; k++) {
        const uint32_t samples = k % 5 == 0 ? 1600 : 1602;
        EXPECT_EQ(MST_DV_MUX_SAMPLES(1, uint32_t(k)), samples);
        // The byte at offset 4324 must agree with the frame's sample count: 0xD4 for 1600 (frames
        // 0 and 5), 0xD6 for 1602.
        EXPECT_EQ(videoOut.blocks[k][480 + 1280 * 3 + 3 + 1], samples == 1600 ? 0xD4 : 0xD6) << k;
        all.insert(all.end(), videoOut.blocks[k].begin(), videoOut.blocks[k].end());
    }
    const std::string dir = TEST_TEMP_DIR("dvmux");
    TEST_WRITE_FILE(dir + "/muxed.dv", all);
    // Compared inside EXPECT_TRUE so that a mismatch does not print two 64064-byte vectors.
    EXPECT_TRUE(DV_FFMPEG_SOUND(dir + "/muxed.dv", dir) == stream);
}

}   // namespace
