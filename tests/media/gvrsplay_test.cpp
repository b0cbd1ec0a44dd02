// The audio sample player on SDL's disk driver: playback only from a full
// queue, the newest block held back, a block pushed out of a full queue
// never played, compressed streams ignored, the value inputs, and the VU
// readings the frame timer polls while the channel plays.
#include <gtest/gtest.h>

#include <map>

#include "sm_prefs_home.h"
#include "core/byteorder.h"
#include "core/prefs.h"
#include "media/audmod_world.h"
#include "media/gvrsplay.h"
#include "media/smout.h"
#include "media/smplay.h"

namespace {

constexpr uint32_t kSplayFrames = 441;

class AudioPlayer : public AudmodWorld {
  protected:
    SmPrefsHome prefsHome;
    std::string raw;
    enum { kAudio = 0, kVolume = 1, kPitch = 2, kVu = 3 };
    void SetUp() override
    {
        prefsHome.enter();
        raw = TEST_TEMP_DIR("gvrsplay") + "/out.raw";
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIOFILE", raw.c_str(), 1);
        setenv("SDL_DISKAUDIODELAY", "0", 1);
        startModule(gMST_AUDIO_PLAYER);
    }
    void TearDown() override
    {
        finish();
        _SM_KILL(0);
        FT_PREFS_WRITE(nullptr, 0, SM_PREFS_KEY, nullptr, 0, nullptr);
        prefsHome.leave();
        unsetenv("SDL_AUDIODRIVER"), unsetenv("SDL_DISKAUDIOFILE"), unsetenv("SDL_DISKAUDIODELAY");
    }
    void play(uint32_t compression = CP_FOURCC("twos"))
    {
        const DATA_DESCRIPTION desc = audmodDesc("Tone", 2, 16, compression, 44100);
        ASSERT_EQ(GVR_SOCKET_DESCRIBE_DATA(feed, &desc, 0), 1);
        _GVR_IDLE(0);
        connect(feed, socket(kAudio));
        ASSERT_NE(MST_SPLAY_CHANNEL(instance()), nullptr);
    }
    // Block k: every sample k * 100, big-endian.
    void block(int k)
    {
        std::vector<uint8_t> b(kSplayFrames * 4);
        for (size_t i = 0; i < b.size(); i += 2) CORE_PUT_BE16(&b[i], uint16_t(k * 100));
        push(b.data(), uint32_t(b.size()));
    }
    uint32_t queued(uint8_t *playing = nullptr) { return MST_SPLAY_QUEUED(instance(), playing); }
    // The blocks played, in order, by their values.
    std::vector<int> playedBlocks()
    {
        const std::vector<uint8_t> b = TEST_READ_FILE(raw);
        std::vector<int> order;
        std::map<int, uint32_t> frames;
        for (size_t i = 0; i + 4 <= b.size(); i += 4) {
            int16_t v;
            std::memcpy(&v, &b[i], 2);
            if (!v) continue;
            if (order.empty() || order.back() != v / 100) order.push_back(v / 100);
            frames[v / 100]++;
        }
        for (const auto &[k, n] : frames) EXPECT_EQ(n, kSplayFrames) << "block " << k << " played whole";
        return order;
    }
};

TEST_F(AudioPlayer, PlaysFromAFullQueueAndHoldsTheNewestBack)
{
    play();
    SM_OUT *channel = MST_SPLAY_CHANNEL(instance());
    SM_OUT_HOLD(channel, 1);   // nothing is pulled until the queue is set
    uint8_t playing = 1;
    for (int k = 1; k <= 9; k++) block(k);
    EXPECT_EQ(queued(&playing), 9u);
    EXPECT_EQ(playing, 0) << "nine blocks wait silently";
    block(10);
    EXPECT_EQ(queued(&playing), 9u) << "the oldest went to the channel";
    EXPECT_EQ(playing, 1);
    block(11);   // slot 9 was free
    block(12);   // slot 9 held block 2: it goes unplayed
    EXPECT_EQ(queued(), 10u);
    SM_OUT_HOLD(channel, 0);
    ASSERT_TRUE(TEST_WAIT_UNTIL(
        [&] {
            uint8_t p = 1;
            return queued(&p) == 1 && !p;
        },
        20));
    finish();   // the channel closes: the file is complete
    EXPECT_EQ(playedBlocks(), (std::vector<int>{1, 3, 4, 5, 6, 7, 8, 9, 10, 11}));
}

TEST_F(AudioPlayer, CompressedBlocksAreIgnored)
{
    play(CP_FOURCC("ima4"));
    for (int k = 1; k <= 10; k++) block(k);
    EXPECT_EQ(queued(), 0u);
}

TEST_F(AudioPlayer, VolumeAndPitchInPercent)
{
    play();
    SM_OUT *channel = MST_SPLAY_CHANNEL(instance());
    float value = 50.0f;
    ASSERT_EQ(GVR_ROUTER_PUSH_TO_SOCKET(socket(kVolume), &value, sizeof value, 6, nullptr, nullptr), 1u);
    EXPECT_EQ(channel->volume, 0x00800080u);
    value = 200.0f;
    ASSERT_EQ(GVR_ROUTER_PUSH_TO_SOCKET(socket(kPitch), &value, sizeof value, 6, nullptr, nullptr), 1u);
    EXPECT_EQ(channel->rateMultiplier, 0x20000u);
    EXPECT_EQ(socket(kVolume)->setup.keys[1], MST_SPLAY_VOLUME_KEY);
    EXPECT_EQ(pstr(socket(kPitch)->setup.name), "Audio Player #1 Pitch");
    EXPECT_EQ(socket(kVu)->mode, GVR_MODE_TIMER);
}

TEST_F(AudioPlayer, TheFrameTimerSendsTheChannelsPeaks)
{
    // The disk driver at the pace of a sound card: a block stays on the
    // channel long enough for a frame's poll to find it playing.
    unsetenv("SDL_DISKAUDIODELAY");
    play();
    AudmodSink vu;
    const GVR_SOCKET_SETUP setup = gvrSetup("VU sink", "stvu");
    vu.socket = GVR_SOCKET_REGISTER(0, GVR_DIR_INPUT, 0, &setup, 0, audmodSinkHook, reinterpret_cast<uintptr_t>(&vu));
    ASSERT_NE(vu.socket, nullptr);
    connect(socket(kVu), vu.socket);
    // Half scale on the left, a quarter on the right; the queue kept full.
    std::vector<uint8_t> b(kSplayFrames * 4);
    for (size_t i = 0; i < b.size(); i += 4) CORE_PUT_BE16(&b[i], 16384), CORE_PUT_BE16(&b[i + 2], 8192);
    uint8_t left = 0, right = 0;
    ASSERT_TRUE(TEST_WAIT_UNTIL(
        [&] {
            push(b.data(), uint32_t(b.size()));
            _GVR_TIMER(0, 0);   // one video frame
            _GVR_IDLE(0);
            for (const auto &r : vu.blocks) {
                EXPECT_EQ(r.size(), 4u);
                uint32_t v = 0;
                std::memcpy(&v, r.data(), std::min<size_t>(r.size(), sizeof v));
                left = std::max(left, uint8_t(v)), right = std::max(right, uint8_t(v >> 16));
            }
            vu.blocks.clear();
            return left && right;
        },
        20))
        << "no reading while the channel played";
    EXPECT_NEAR(left, 127, 1);
    EXPECT_NEAR(right, 63, 1);
}

}   // namespace
