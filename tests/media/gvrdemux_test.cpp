// The audio de-multiplexer: names and descriptions per side, the split of
// stereo and of more channels, and nothing done without a listener.
#include <gtest/gtest.h>

#include "media/audmod_world.h"
#include "media/gvrdemux.h"

namespace {

// Tests follow one path: feedWith describes a format and wires the module, a push on feed queues a
// block, and _GVR_IDLE carries it through the module to the two sinks, which are compared only
// after that pass.
class AudioDemux : public AudmodWorld {
  protected:
    AudmodSink left, right;
    enum { kIn = 0, kLeft = 1, kRight = 2 };
    void SetUp() override { startModule(gMST_AUDIO_DEMUX); }
    void feedWith(const DATA_DESCRIPTION &desc, bool listen = true)
    {
        // The format is described before feed is connected to the module, so the input has to pick
        // it up through the connection. The idle pass at the end comes after the sinks are
        // connected, so that they hear what the outputs describe.
        ASSERT_EQ(GVR_SOCKET_DESCRIBE_DATA(feed, &desc, 0), 1);
        _GVR_IDLE(0);
        connect(feed, socket(kIn));
        if (listen) {
            sink(&left, kLeft, "Left ear");
            sink(&right, kRight, "Right ear");
        }
        _GVR_IDLE(0);
    }
};

TEST_F(AudioDemux, StereoIsNamedAndSplitPerSide)
{
    EXPECT_EQ(pstr(d.sockets[kLeft].setup.name), "Audio Demultiplexed (L) #1");
    feedWith(audmodDesc("Mic", 2, 16));
    ASSERT_EQ(left.descriptions.size(), 1u);
    ASSERT_EQ(right.descriptions.size(), 1u);
    EXPECT_EQ(pstr(left.descriptions[0].name), "Mic (L)");
    EXPECT_EQ(pstr(right.descriptions[0].name), "Mic (R)");
    EXPECT_EQ(left.descriptions[0].channels, 1);
    EXPECT_EQ(left.descriptions[0].sampleSize, 2u);
    EXPECT_EQ(left.descriptions[0].flags, DD_F_CHANNEL1);
    EXPECT_EQ(right.descriptions[0].flags, DD_F_CHANNEL2);
    EXPECT_EQ(pstr(socket(kLeft)->setup.name), "Mic (L)") << "the sockets take the names";
    EXPECT_EQ(pstr(socket(kRight)->setup.name), "Mic (R)");

    // A 16-bit stereo frame is four bytes, left sample first: 1, 2 go left and 3, 4 right, then 5,
    // 6 left and 7, 8 right.
    const uint8_t frames[] = {1, 2, 3, 4, 5, 6, 7, 8};
    push(frames, sizeof frames);
    _GVR_IDLE(0);
    EXPECT_EQ(left.joined(), (std::vector<uint8_t>{1, 2, 5, 6}));
    EXPECT_EQ(right.joined(), (std::vector<uint8_t>{3, 4, 7, 8}));
}

TEST_F(AudioDemux, MonoReachesBothSidesUnchanged)
{
    feedWith(audmodDesc("Voice", 1, 16));
    ASSERT_EQ(left.descriptions.size(), 1u);
    EXPECT_EQ(pstr(left.descriptions[0].name), "Voice");
    EXPECT_EQ(left.descriptions[0].channels, 1);
    const uint8_t samples[] = {9, 8, 7, 6};
    push(samples, sizeof samples);
    _GVR_IDLE(0);
    EXPECT_EQ(left.joined(), std::vector<uint8_t>(samples, samples + 4));
    EXPECT_EQ(right.joined(), std::vector<uint8_t>(samples, samples + 4));
}

TEST_F(AudioDemux, SixChannelsLeaveAsTheFirstPairOnBothSides)
{
    // Six 16-bit channels make 12 bytes a frame, so 500 frames are 6000 bytes. The first two
    // channels alone are 4 bytes a frame, which gives the 2000.
    feedWith(audmodDesc("Surround", 6, 16, CP_FOURCC("twos"), 48000, 500));
    ASSERT_EQ(left.descriptions.size(), 1u);
    EXPECT_EQ(left.descriptions[0].channels, 2);
    EXPECT_EQ(left.descriptions[0].audioBytesPerSample, 2000u);
    std::vector<uint8_t> block(6000);
    // Bytes 0 and 1 get 0, bytes 2 and 3 get 1, and bytes 12 and 13, the next frame, are back at
    // 0.
    for (size_t i = 0; i < block.size(); i++) block[i] = uint8_t(i / 2 % 6);   // each sample holds its channel
    push(block.data(), uint32_t(block.size()));
    _GVR_IDLE(0);
    ASSERT_EQ(left.blocks.size(), 1u);
    ASSERT_EQ(left.blocks[0].size(), 2000u);
    EXPECT_EQ(right.blocks[0], left.blocks[0]);
    for (size_t f = 0; f < 500; f++) {
        ASSERT_EQ(left.blocks[0][4 * f], 0) << f;
        ASSERT_EQ(left.blocks[0][4 * f + 2], 1) << f;
    }
}

TEST_F(AudioDemux, EightBitIsDescribedButNotPassed)
{
    feedWith(audmodDesc("Old", 2, 8, CP_FOURCC("raw ")));
    EXPECT_EQ(left.descriptions.size(), 1u);
    const uint8_t samples[] = {1, 2, 3, 4};
    push(samples, sizeof samples);
    _GVR_IDLE(0);
    EXPECT_TRUE(left.blocks.empty());
    EXPECT_TRUE(right.blocks.empty());
}

TEST_F(AudioDemux, WithoutListenersNothingIsAllocated)
{
    feedWith(audmodDesc("Mic", 2, 16), false);
    MEM_OBJ_POOL *pool = GVR_SOCKET_GET_POOL();
    // The baseline is read after feedWith has idled, so whatever describing and connecting took
    // from the pool is already in it.
    const uint32_t used = pool->usedCount;
    std::vector<uint8_t> block(4000);
    ASSERT_EQ(GVR_SOCKET_PUSH_DATA(feed, block.data(), uint32_t(block.size()), 6, nullptr), 1u);
    // Read before the idle pass, while the pushed block still waits in the queue.
    const uint32_t queued = pool->usedCount;
    _GVR_IDLE(0);
    EXPECT_EQ(queued, used + 1) << "the pushed block";
    EXPECT_EQ(pool->usedCount, used) << "no halves made";
    EXPECT_EQ(socket(kLeft)->totalRxd.load(), 0u);
}

}   // namespace
