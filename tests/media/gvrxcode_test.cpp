// The audio transcoder: a target set before the input, chunks cut from
// blocks across their edges, the raw and coded outputs, the overflow that
// holds data back while the worker lags, 'ima4' that decodes back to the
// input, a buffer-size query that fails, and rebuilds racing the worker.
#include <gtest/gtest.h>

#include <cmath>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "core/byteorder.h"
#include "core/msgqueue.h"
#include "media/audmod_world.h"
#include "media/gvrmon.h"
#include "media/gvrxcode.h"

namespace {

enum { kIn1 = 0, kCoded = 1, kIn2 = 2, kRaw = 3 };

// Interleaved big-endian 16-bit samples of a 440 Hz tone at 48 kHz. Each channel is shifted by one
// radian from the one before, so swapped channels would not compare equal.
std::vector<uint8_t> xcodeSine(uint32_t frames, uint32_t channels, double amplitude = 10000)
{
    std::vector<uint8_t> b(size_t(frames) * channels * 2);
    for (uint32_t f = 0; f < frames; f++)
        for (uint32_t c = 0; c < channels; c++) {
            const double v = amplitude * std::sin(2 * M_PI * 440.0 * f / 48000 + c);
            CORE_PUT_BE16(&b[(size_t(f) * channels + c) * 2], uint16_t(int16_t(std::lround(v))));
        }
    return b;
}

// The messages queued so far whose text is `text`.
int xcodeMessages(const char *text)
{
    int n = 0;
    CP_CORE_MSG m;
    // Taking a message removes it, whether it matches or not, so a second call sees just what was
    // queued since.
    while (_CP_CORE_MESSAGE_TAKE(&m))
        if (STR_TEXT(m.text) == text) n++;
    return n;
}

class AudioTranscoder : public AudmodWorld {
  protected:
    AudmodSink raw, coded;
    void SetUp() override
    {
        startModule(gMST_AUDIO_CODEC);
        // Empties the queue of what starting the module may have left, so that a test counts its
        // own messages.
        xcodeMessages("");
    }
    void target(uint32_t compression)
    {
        DATA_DESCRIPTION t = audmodDesc("", 2, 16, compression);
        ASSERT_EQ(MST_TRANSCODER_SET_PROPERTY(d.id, MST_XCODE_DESC, &t), 1u);
    }
    // The feed described as 16-bit stereo in blocks of `frames`, connected
    // to the first input, and sinks on both outputs.
    void feedWith(uint32_t frames, const char *name = "Mic")
    {
        // The feed is described before it is connected, and both sinks are in place before the
        // connection too, so they catch the first description the module sends out. A stereo frame
        // is 4 bytes, which makes a block of 100 frames 400 bytes.
        const DATA_DESCRIPTION desc = audmodDesc(name, 2, 16, CP_FOURCC("twos"), 48000, frames);
        ASSERT_EQ(GVR_SOCKET_DESCRIBE_DATA(feed, &desc, 0), 1);
        _GVR_IDLE(0);
        sink(&raw, kRaw, "Raw sink");
        sink(&coded, kCoded, "Coded sink");
        connect(feed, socket(kIn1));
        _GVR_IDLE(0);
    }
    // The router monitor's "Connected" column of a destination.
    static std::string monitorText(GVR_SOCKET *s)
    {
        // Looks the socket up among the destinations of the router's levels; a socket that has no
        // port there yields "no port", which fails a comparison readably.
        for (GVR_LEVEL *l : GVR_ROUTER_GET(0)->levels)
            for (GVR_PORT *p : l->dests)
                if (p->socket == s) {
                    uint8_t t[256];
                    GVR_MONITOR_PORT_TEXT(p, 0, GVR_COL_CONNECTED, t);
                    return pstr(t);
                }
        return "no port";
    }
    std::array<uint32_t, 4> counts(uint32_t *chunk = nullptr)
    {
        // As the tests below use them: [0] is the chunk being filled, [1] and [2] are with the
        // worker, and [3] is converted and waits for an idle to release it.
        std::array<uint32_t, 4> c{};
        MST_XCODE_COUNT(instance(), c.data(), chunk);
        return c;
    }
    // Runs the idles until the outputs have delivered `bytes` in all.
    bool settle(const AudmodSink &s, size_t bytes)
    {
        return TEST_WAIT_UNTIL(
            [&] {
                _MST_IDLE_TASKS(0);
                _GVR_IDLE(0);
                // Enough bytes alone would not do: the worker must have nothing left as well. A
                // partly filled chunk does not hold this up, since [0] is not looked at.
                return s.joined().size() >= bytes && counts()[1] + counts()[2] == 0;
            },
            20);
    }
};

TEST_F(AudioTranscoder, ChunksCrossBlocksAndLeaveThroughTheRawOutput)
{
    target(CP_FOURCC("sowt"));   // before any input: kept for the first description
    feedWith(100);
    ASSERT_EQ(raw.descriptions.size(), 1u);
    EXPECT_EQ(pstr(raw.descriptions[0].name), "Mic Transcoded");
    EXPECT_EQ(raw.descriptions[0].soundCompression, CP_FOURCC("sowt"));
    EXPECT_EQ(pstr(socket(kRaw)->setup.name), "Mic Transcoded");
    uint32_t chunk = 0;
    counts(&chunk);
    // One chunk is as large as one input block: 100 frames * 4 bytes.
    ASSERT_EQ(chunk, 400u);

    const std::vector<uint8_t> in = xcodeSine(300, 2);   // 1200 bytes: 2.5 chunks, then the half
    // With the worker held, the counts stand still: 1000 bytes make two chunks of 400 and leave
    // 200 in a third.
    _MST_XCODE_HOLD(instance(), 1);
    push(in.data(), 1000);
    std::array<uint32_t, 4> c = counts();
    EXPECT_EQ(c[0], 1u) << "half a chunk filling";
    EXPECT_EQ(c[1] + c[2], 2u) << "two full chunks for the worker";
    _MST_XCODE_HOLD(instance(), 0);
    // These 200 bytes complete the third chunk, which spans both pushes.
    push(in.data() + 1000, 200);
    ASSERT_TRUE(settle(raw, 1200));
    const std::vector<uint8_t> out = raw.joined();
    ASSERT_EQ(out.size(), 1200u);
    // 'sowt' is little-endian and the input big-endian, so the two bytes of a sample trade places
    // and nothing else changes.
    for (size_t i = 0; i < out.size(); i += 2) {
        ASSERT_EQ(out[i], in[i + 1]) << i;
        ASSERT_EQ(out[i + 1], in[i]) << i;
    }
    EXPECT_TRUE(coded.blocks.empty());
    EXPECT_TRUE(coded.descriptions.empty());
}

TEST_F(AudioTranscoder, MoreThanTenChunksHoldTheInputBack)
{
    target(CP_FOURCC("ima4"));
    feedWith(64);
    uint32_t chunk = 0;
    counts(&chunk);
    ASSERT_EQ(chunk, 256u);
    _MST_XCODE_HOLD(instance(), 1);
    // Eleven blocks of 256 bytes make eleven chunks, one more than the ten allowed.
    const std::vector<uint8_t> in = xcodeSine(64 * 11, 2);
    push(in.data(), uint32_t(in.size()));
    // The overflow is flagged during this idle, so it has to run before the monitor is read and
    // before the second push.
    _MST_IDLE_TASKS(0);
    EXPECT_EQ(monitorText(socket(kIn1)).rfind("[OVERFLOW]", 0), 0u) << monitorText(socket(kIn1));
    EXPECT_EQ(monitorText(socket(kIn2)), "[OVERFLOW][OFF]");
    push(in.data(), uint32_t(in.size()));
    const std::array<uint32_t, 4> held = counts();
    EXPECT_EQ(held[0] + held[1] + held[2] + held[3], 11u) << "the router held the block back";
    _MST_XCODE_HOLD(instance(), 0);
    // The worker catches up before the next idle: that idle releases the
    // converted chunks and clears the flags, so the next block is taken.
    ASSERT_TRUE(TEST_WAIT_UNTIL([&] { return counts()[3] == 11; }, 20));
    _MST_IDLE_TASKS(0);
    EXPECT_EQ(monitorText(socket(kIn2)), "[OFF]");
    // A chunk of 64 stereo frames becomes two 34-byte packets, one per channel: 68 bytes.
    ASSERT_TRUE(settle(coded, 11 * 68));
    EXPECT_EQ(coded.joined().size(), 11u * 68);
    push(in.data(), uint32_t(in.size()));
    ASSERT_TRUE(settle(coded, 22 * 68)) << "data flows again";
}

TEST_F(AudioTranscoder, Ima4DecodesBackToTheInput)
{
    target(CP_FOURCC("ima4"));
    feedWith(4800, "");
    ASSERT_EQ(coded.descriptions.size(), 1u);
    EXPECT_EQ(coded.descriptions[0].soundCompression, CP_FOURCC("ima4"));
    EXPECT_EQ(coded.descriptions[0].dataType, CP_FOURCC("cadi"));
    // A whole number of 64-frame packets, so no samples stay behind in a partial one: 75 * 64 * 10
    // = 48000 frames, or 750 packet pairs and 51000 bytes.
    const uint32_t frames = 4800 / 64 * 64 * 10;
    const std::vector<uint8_t> in = xcodeSine(frames, 2);
    push(in.data(), uint32_t(in.size()));
    ASSERT_TRUE(settle(coded, size_t(frames) / 64 * 68));
    const std::vector<uint8_t> packets = coded.joined();

    const AVCodec *dec = avcodec_find_decoder(AV_CODEC_ID_ADPCM_IMA_QT);
    ASSERT_NE(dec, nullptr);
    AVCodecContext *ctx = avcodec_alloc_context3(dec);
    ctx->sample_rate = 48000;
    av_channel_layout_default(&ctx->ch_layout, 2);
    // The decoder splits its input by this size: 34 bytes for each of the two channels.
    ctx->block_align = 68;
    ASSERT_EQ(avcodec_open2(ctx, dec, nullptr), 0);
    AVPacket *pkt = av_packet_alloc();
    AVFrame *fr = av_frame_alloc();
    double error = 0;
    uint32_t decoded = 0;
    for (size_t at = 0; at + 68 <= packets.size(); at += 68) {
        // A fresh packet buffer has the padding the decoder requires, which the middle of the
        // joined vector lacks. It is unreferenced after sending, so the packet can be reused.
        ASSERT_EQ(av_new_packet(pkt, 68), 0);
        std::memcpy(pkt->data, &packets[at], 68);
        ASSERT_EQ(avcodec_send_packet(ctx, pkt), 0);
        av_packet_unref(pkt);
        while (avcodec_receive_frame(ctx, fr) == 0) {
            for (int i = 0; i < fr->nb_samples; i++, decoded++)
                for (int c = 0; c < 2; c++) {
                    // The decoder's output is planar, one array per channel, while the input is
                    // interleaved; decoded counts frames across packets and so gives the position
                    // in the input.
                    const int16_t want = int16_t(CORE_GET_BE16(&in[(size_t(decoded) * 2 + c) * 2]));
                    error += std::abs(reinterpret_cast<const int16_t *>(fr->data[c])[i] - want);
                }
        }
    }
    av_frame_free(&fr);
    av_packet_free(&pkt);
    avcodec_free_context(&ctx);
    EXPECT_EQ(decoded, frames);
    // The error is summed over two channels, hence the division by 2 * decoded; the limit comes to
    // 200.
    EXPECT_LT(error / (2.0 * decoded), 10000 * 0.02) << "mean error within 2 % of the amplitude";
}

TEST_F(AudioTranscoder, ABlockTooSmallForThePacketStopsTheModule)
{
    target(CP_FOURCC("ima4"));
    // Ten blocks come to 160 bytes, while 64 stereo frames need 256.
    feedWith(4);   // 16 bytes: ten times that holds no 64-frame packet
    EXPECT_EQ(xcodeMessages("[AUDIO CODEC] SoundConverterGetBufferSizes (Still) failed"), 1);
    EXPECT_TRUE(coded.descriptions.empty());
    const std::vector<uint8_t> in = xcodeSine(640, 2);
    push(in.data(), uint32_t(in.size()));
    const std::array<uint32_t, 4> c = counts();
    EXPECT_EQ(c[0] + c[1] + c[2] + c[3], 0u) << "silent: nothing is cut";
}

TEST_F(AudioTranscoder, RebuildsWhileTheWorkerConverts)
{
    target(CP_FOURCC("ima4"));
    feedWith(640);
    const std::vector<uint8_t> in = xcodeSine(640 * 4, 2);
    for (int i = 0; i < 100; i++) {
        // Nothing waits for the worker here, so the target can change while chunks of this push
        // are still being converted.
        ASSERT_EQ(GVR_SOCKET_PUSH_DATA(feed, in.data(), uint32_t(in.size()), 6, nullptr), 1u);
        _GVR_IDLE(0);
        // Even rounds set 'ulaw' and odd ones 'ima4', so round 99 leaves 'ima4' in force for the
        // check after the loop.
        target(i % 2 ? CP_FOURCC("ima4") : CP_FOURCC("ulaw"));
        _MST_IDLE_TASKS(0);
    }
    // Still whole: the last target, 'ima4', converts the next block.
    const size_t before = coded.joined().size();
    push(in.data(), uint32_t(in.size()));
    // Four blocks of 640 frames hold ten packet pairs each: 4 * 10 * 68 = 2720 more bytes.
    EXPECT_TRUE(settle(coded, before + 4 * 10 * 68));
}

}   // namespace
