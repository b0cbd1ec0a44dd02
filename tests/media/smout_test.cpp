// Sound output channels on SDL's disk driver: blocks handed over from the
// completion hook, formats, modes, volume, hold and release, metering.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>

#include "sm_prefs_home.h"
#include "core/byteorder.h"
#include "core/prefs.h"
#include "media/smout.h"
#include "media/smplay.h"
#include "platform/audio.h"
#include "support/support.h"

namespace {

// The disk driver writes what the outputs play into one file, as fast as
// it can; it writes silence while nothing plays.
class SoundOut : public ::testing::Test {
  protected:
    SmPrefsHome prefsHome;
    void SetUp() override
    {
        prefsHome.enter();
        raw = TEST_TEMP_DIR("smout") + "/out.raw";
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIOFILE", raw.c_str(), 1);
        setenv("SDL_DISKAUDIODELAY", "0", 1);
    }
    void TearDown() override
    {
        SM_OUT_KILL(&channel);
        _SM_KILL(0);   // the layer the channels started, and the preferences it writes
        FT_PREFS_WRITE(nullptr, 0, SM_PREFS_KEY, nullptr, 0, nullptr);
        prefsHome.leave();
        unsetenv("SDL_AUDIODRIVER"), unsetenv("SDL_DISKAUDIOFILE"), unsetenv("SDL_DISKAUDIODELAY");
    }
    // The played frames (stereo, host order) from the first sound on.
    std::vector<int16_t> played()
    {
        const std::vector<uint8_t> b = TEST_READ_FILE(raw);
        std::vector<int16_t> s(b.size() / 2);
        memcpy(s.data(), b.data(), s.size() * 2);
        size_t first = 0;
        while (first + 1 < s.size() && !s[first] && !s[first + 1]) first += 2;
        return std::vector<int16_t>(s.begin() + ptrdiff_t(first), s.end());
    }
    std::string raw;
    SM_OUT *channel = nullptr;
};

// Hands the blocks over one by one from the completion.
struct SmFeed {
    const int16_t *samples = nullptr;
    uint32_t blockFrames = 0, blocks = 0;
    std::atomic<uint32_t> next{0}, completions{0};
};
void smFeedNext(SM_OUT *c, void *refcon)
{
    auto *f = static_cast<SmFeed *>(refcon);
    f->completions++;
    const uint32_t k = f->next;
    if (k < f->blocks && SM_OUT_PLAY_BUFFER(c, f->samples + size_t(k) * f->blockFrames * 2, f->blockFrames)) f->next++;
}

std::vector<int16_t> smRamp(uint32_t frames)
{
    std::vector<int16_t> s(size_t(frames) * 2);
    for (uint32_t i = 0; i < frames; i++) {
        s[2 * i] = int16_t(1 + i % 30000);
        s[2 * i + 1] = int16_t(-1 - int32_t(i % 20000));
    }
    return s;
}

// Ten blocks of 4410 frames, each handed over by the previous one's
// completion, come out as the 44100 input frames without a gap; a second
// hand-over while a block plays is refused.
TEST_F(SoundOut, BlocksFromTheCompletionPlayBackToBack)
{
    std::vector<int16_t> in = smRamp(44100);
    for (int16_t &v : in) v = int16_t(CORE_BE(uint16_t(v)));   // 'twos': big-endian
    SmFeed f;
    f.samples = in.data(), f.blockFrames = 4410, f.blocks = 10;
    channel = SM_OUT_NEW(0, SM_OUT_MODE_STEREO, 2, smFeedNext, &f);
    ASSERT_NE(channel, nullptr);
    ASSERT_EQ(SM_OUT_SETUP_BY_PARAM(channel, SM_RATE_44100, 2, 16, SM_FORMAT_TWOS), 1);
    SM_OUT_HOLD(channel, 1);   // nothing is pulled until both hand-overs were tried
    ASSERT_EQ(SM_OUT_PLAY_BUFFER(channel, in.data(), 4410), 1);
    f.next = 1;
    EXPECT_EQ(SM_OUT_PLAY_BUFFER(channel, in.data() + 2 * 4410, 4410), 0);
    SM_OUT_HOLD(channel, 0);
    ASSERT_TRUE(TEST_WAIT_UNTIL([&] { return f.completions == 10; }, 20));
    uint8_t l = 1, r = 1;
    SM_OUT_GET_VU(channel, &l, &r);
    EXPECT_EQ(l + r, 0) << "an idle channel shows no level";
    EXPECT_EQ(AUD_FRAMES_PULLED(channel->output), 44100u);
    SM_OUT_KILL(&channel);

    const std::vector<int16_t> out = played();
    ASSERT_GE(out.size(), 2u * 44100);
    for (size_t i = 0; i < 2u * 44100; i++)
        ASSERT_EQ(out[i], int16_t(CORE_BE(uint16_t(in[i])))) << "sample " << i;
    for (size_t i = 2u * 44100; i < out.size(); i++) ASSERT_EQ(out[i], 0) << "after the last block";
}

// One block per set-up; each row's first frame as played.
TEST_F(SoundOut, FormatsModesAndVolumePlaceTheSamples)
{
    struct Row {
        const char *what;
        uint32_t channels, bits, format, mode, volume;
        std::vector<uint8_t> frame;
        int16_t left, right;
    };
    const Row rows[] = {
        {"twos stereo", 2, 16, SM_FORMAT_TWOS, SM_OUT_MODE_STEREO, SM_VOLUME_UNITY, {0x12, 0x34, 0xF0, 0x00}, 0x1234, -4096},
        {"sowt stereo", 2, 16, SM_FORMAT_SOWT, SM_OUT_MODE_STEREO, SM_VOLUME_UNITY, {0x34, 0x12, 0x00, 0xF0}, 0x1234, -4096},
        {"NONE is twos", 1, 16, SM_FORMAT_NONE, SM_OUT_MODE_MONO, SM_VOLUME_UNITY, {0x10, 0x00}, 0x1000, 0x1000},
        {"8 bits play as raw", 1, 8, SM_FORMAT_TWOS, SM_OUT_MODE_MONO, SM_VOLUME_UNITY, {0xC0}, 0x4000, 0x4000},
        {"left mode", 1, 16, SM_FORMAT_TWOS, SM_OUT_MODE_LEFT, SM_VOLUME_UNITY, {0x20, 0x00}, 0x2000, 0},
        {"right mode", 2, 16, SM_FORMAT_TWOS, SM_OUT_MODE_RIGHT, SM_VOLUME_UNITY, {0x20, 0x00, 0x10, 0x00}, 0, 0x1800},
        {"right high, left low", 2, 16, SM_FORMAT_TWOS, SM_OUT_MODE_STEREO, 0x00800200, {0x10, 0x00, 0x10, 0x00}, 0x2000, 0x0800},
        {"volume clips", 1, 16, SM_FORMAT_TWOS, SM_OUT_MODE_MONO, 0x04000400, {0x40, 0x00}, 32767, 32767},
    };
    SmFeed f;   // counts the completions
    channel = SM_OUT_NEW(0, SM_OUT_MODE_STEREO, 2, smFeedNext, &f);
    ASSERT_NE(channel, nullptr);
    std::vector<std::vector<uint8_t>> blocks;
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        // The frame, then silence, so the rows stand apart in the output.
        std::vector<uint8_t> b(r.frame);
        b.resize(r.frame.size() * 200, r.bits == 8 ? 0x80 : 0);
        blocks.push_back(b);
        channel->mode = r.mode;
        ASSERT_EQ(SM_OUT_SETUP_BY_PARAM(channel, SM_RATE_44100, r.channels, r.bits, r.format), 1);
        SM_OUT_VOLUME(channel, r.volume);
        const uint32_t before = f.completions;
        ASSERT_EQ(SM_OUT_PLAY_BUFFER(channel, blocks.back().data(), 200), 1);
        ASSERT_TRUE(TEST_WAIT_UNTIL([&] { return f.completions == before + 1; }, 10));
    }
    SM_OUT_KILL(&channel);
    const std::vector<uint8_t> b = TEST_READ_FILE(raw);
    std::vector<int16_t> s(b.size() / 2);
    memcpy(s.data(), b.data(), s.size() * 2);
    size_t at = 0;
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        while (at + 1 < s.size() && !s[at] && !s[at + 1]) at += 2;
        ASSERT_LT(at + 1, s.size());
        EXPECT_EQ(s[at], r.left);
        EXPECT_EQ(s[at + 1], r.right);
        at += 2;
    }
}

// Held, the block stands; released, it goes on at the rate it had: twice
// the rate plays 2000 frames as 1000.
TEST_F(SoundOut, HoldKeepsTheRateForTheRelease)
{
    std::vector<int16_t> in(2 * 2000, 0x0101);
    SmFeed f;
    channel = SM_OUT_NEW(0, SM_OUT_MODE_STEREO, 2, smFeedNext, &f);
    ASSERT_NE(channel, nullptr);
    ASSERT_EQ(SM_OUT_SETUP_BY_PARAM(channel, SM_RATE_44100, 2, 16, SM_FORMAT_TWOS), 1);
    SM_OUT_PITCH(channel, 2 * SM_RATE_NORMAL);
    ASSERT_EQ(SM_OUT_HOLD(channel, 1), 1);
    ASSERT_EQ(SM_OUT_PLAY_BUFFER(channel, in.data(), 2000), 1);
    EXPECT_EQ(AUD_FRAMES_PULLED(channel->output), 0u);
    ASSERT_EQ(SM_OUT_HOLD(channel, 0), 1);
    ASSERT_TRUE(TEST_WAIT_UNTIL([&] { return f.completions == 1; }, 10));
    EXPECT_EQ(AUD_FRAMES_PULLED(channel->output), 1000u);
}

// While a block plays the levels are each side's peak since the last
// reading, left first.
TEST_F(SoundOut, LevelsPerSideWhilePlaying)
{
    std::vector<int16_t> in(2 * 441000);
    for (size_t i = 0; i < in.size(); i += 2) {
        in[i] = int16_t(CORE_BE(uint16_t(0x4000)));
        in[i + 1] = int16_t(CORE_BE(uint16_t(0x2000)));
    }
    setenv("SDL_DISKAUDIODELAY", "20", 1);   // 20 ms a pull: the block lasts seconds
    SmFeed f;
    channel = SM_OUT_NEW(0, SM_OUT_MODE_STEREO, 2, smFeedNext, &f);
    ASSERT_NE(channel, nullptr);
    ASSERT_EQ(SM_OUT_SETUP_BY_PARAM(channel, SM_RATE_44100, 2, 16, SM_FORMAT_TWOS), 1);
    uint8_t l = 0, r = 0;
    SM_OUT_GET_VU(channel, &l, &r);   // starts the peaks afresh
    ASSERT_EQ(SM_OUT_PLAY_BUFFER(channel, in.data(), 441000), 1);
    ASSERT_TRUE(TEST_WAIT_UNTIL([&] { return AUD_FRAMES_PULLED(channel->output) > 0; }, 10));
    SM_OUT_HOLD(channel, 1);   // still playing, no more pulls
    ASSERT_EQ(f.completions, 0u) << "the block outlasts the wait";
    SM_OUT_GET_VU(channel, &l, &r);
    EXPECT_EQ(l, 127);
    EXPECT_EQ(r, 63);
    SM_OUT_GET_VU(channel, &l, &r);
    EXPECT_EQ(l + r, 0) << "nothing pulled since the last reading";
    SM_OUT_STOP(channel);
    EXPECT_FALSE(channel->playing);
}

// "Sound System" is read big-endian at start-up (a buffer count below 2
// raised), starts the silence keepers when it asks, and is written back
// at exit.
TEST_F(SoundOut, PreferencesStartTheSilenceKeepers)
{
    const std::vector<uint8_t> stored = {0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 1, 0, 0, 0, 0, 0, 3, 0, 5};
    ASSERT_EQ(FT_PREFS_WRITE(stored.data(), stored.size(), SM_PREFS_KEY, nullptr, 0, nullptr), 1);
    ASSERT_EQ(SM_INIT(), 1);
    EXPECT_EQ(gSM->prefs.bufferCount, 2) << "raised to 2";
    EXPECT_EQ(gSM->prefs.repeatOnUnderrun, 0);
    EXPECT_EQ(gSM->prefs.localSeconds, 3);
    EXPECT_EQ(gSM->prefs.serverSeconds, 5);
    ASSERT_EQ(gSM_MAX_CARDS, SM_GET_COMPONENT_OUTPUT_COUNT());
    ASSERT_GE(gSM_MAX_CARDS, 1);
    SM_SILENCE *k = gSM_SILENCE[0];
    ASSERT_NE(k, nullptr);
    // The keeper hands its second of silence over again at every end.
    ASSERT_TRUE(TEST_WAIT_UNTIL([&] { return AUD_FRAMES_PULLED(k->channel->output) > 2 * SM_SILENCE_FRAMES; }, 20));
    EXPECT_TRUE(k->channel->playing);
    _SM_KILL(0);
    EXPECT_EQ(gSM_SILENCE, nullptr);
    EXPECT_EQ(gSM_MAX_CARDS, 0);
    std::vector<uint8_t> back(20);
    ASSERT_EQ(FT_PREFS_READ(back.data(), back.size(), SM_PREFS_KEY, nullptr, 0, nullptr, nullptr), 1);
    std::vector<uint8_t> want = stored;
    want[9] = 2;
    EXPECT_EQ(back, want);
}

TEST_F(SoundOut, FramesDevicesAndIdleLevels)
{
    // A device index past the list opens on the default output.
    channel = SM_OUT_NEW(uint32_t(SM_GET_COMPONENT_OUTPUT_COUNT()) + 5, SM_OUT_MODE_MONO, 1, nullptr, nullptr);
    ASSERT_NE(channel, nullptr);
    EXPECT_STREQ(channel->device, "");
    uint8_t l = 9, r = 9;
    EXPECT_EQ(SM_OUT_GET_VU(channel, &l, &r), 1);
    EXPECT_EQ(l + r, 0);
    EXPECT_EQ(SM_OUT_GET_VU(nullptr, &l, &r), 0);

    struct Case { uint32_t channels, bits, bytes, frames; };
    for (const Case c : {Case{2, 16, 4000, 1000}, Case{1, 16, 4001, 2000}, Case{2, 8, 4000, 2000}, Case{1, 8, 7, 7}}) {
        ASSERT_EQ(SM_OUT_SETUP_BY_PARAM(channel, SM_RATE_44100, c.channels, c.bits, SM_FORMAT_NONE), 1);
        EXPECT_EQ(SM_OUT_BYTES2FRAMES(channel, c.bytes), c.frames) << c.channels << " x " << c.bits;
    }
    EXPECT_EQ(SM_OUT_SETUP_BY_PARAM(channel, SM_RATE_44100, 2, 24, SM_FORMAT_NONE), 0) << "24 bits do not play";
    EXPECT_EQ(SM_OUT_PLAY_BUFFER(nullptr, &l, 1), 0);
    EXPECT_EQ(SM_OUT_KILL(nullptr), 0);
}

}  // namespace
