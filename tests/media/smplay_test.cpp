// Sound players on SDL's disk driver: one buffer for a short file, blocks
// read ahead, loops, underruns with and without repeat, pause and resume,
// a close from inside the finished status.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>

#include "sm_prefs_home.h"
#include "core/byteorder.h"
#include "core/files.h"
#include "core/filesio.h"
#include "core/prefs.h"
#include "core/smpte.h"
#include "media/media_tools.h"
#include "media/qtutil.h"
#include "media/sminfo.h"
#include "media/smout.h"
#include "media/smplay.h"
#include "platform/audio.h"
#include "platform/resfile.h"
#include "support/support.h"

namespace {

struct SmHeard {
    const void *owner;
    uint32_t status;
};
std::vector<SmHeard> sSmHeard;
void smHear(SM_PLAYER *p, uint32_t status) { sSmHeard.push_back({p->owner, status}); }

// Closes itself when it has finished.
void smCloseWhenFinished(SM_PLAYER *p, uint32_t status)
{
    smHear(p, status);
    if (status == SM_STATUS_FINISHED) SM_CLOSE(&p);
}

class SoundPlayer : public ::testing::Test {
  protected:
    SmPrefsHome prefsHome;
    void SetUp() override
    {
        prefsHome.enter();
        sSmHeard.clear();
        dir = TEST_TEMP_DIR("smplay");
        raw = dir + "/out.raw";
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIOFILE", raw.c_str(), 1);
        setenv("SDL_DISKAUDIODELAY", "1", 1);
        ASSERT_EQ(SMPTE_SET_FORMAT(SMPTE_F_25), 1);
        ASSERT_EQ(SM_INIT(), 1);
        typesBefore = gNUMFT;
    }
    void TearDown() override
    {
        _SM_KILL(0);
        if (gQT.installed || gQT.movieMutex) _QT_KILL(0);
        gQT = QT_STATE{};
        gNUMFT = typesBefore;
        FT_PREFS_WRITE(nullptr, 0, SM_PREFS_KEY, nullptr, 0, nullptr);
        prefsHome.leave();
        unsetenv("SDL_AUDIODRIVER"), unsetenv("SDL_DISKAUDIOFILE"), unsetenv("SDL_DISKAUDIODELAY");
    }
    SM_PLAYER *open(const std::string &name, SM_STATUS_HOOK hook = smHear, const void *owner = nullptr)
    {
        CP_FSSPEC spec{};
        if (!TEST_PATH_SPEC(dir + "/" + name, &spec)) return nullptr;
        return SM_OPEN(&spec, SM_OUT_MODE_STEREO, 0, 0, hook, const_cast<void *>(owner));
    }
    // Runs the layer's idle until f answers true.
    static bool idleUntil(const std::function<bool()> &f)
    {
        return TEST_WAIT_UNTIL([&] {
            _SM_IDLE(0);
            return f();
        }, 30);
    }
    static size_t count(uint32_t status)
    {
        size_t n = 0;
        for (const SmHeard &h : sSmHeard) n += h.status == status;
        return n;
    }
    // The left channel as played, from the first sound on.
    std::vector<int16_t> playedLeft()
    {
        const std::vector<uint8_t> b = TEST_READ_FILE(raw);
        std::vector<int16_t> s(b.size() / 2);
        memcpy(s.data(), b.data(), s.size() * 2);
        std::vector<int16_t> left;
        for (size_t i = 0; i + 1 < s.size(); i += 2) left.push_back(s[i]);
        return left;
    }
    // The values of the left channel's runs, silence left out.
    std::vector<int16_t> runs()
    {
        std::vector<int16_t> r;
        for (int16_t v : playedLeft())
            if (v && (r.empty() || r.back() != v)) r.push_back(v);
        return r;
    }
    std::string dir, raw;
    uint16_t typesBefore = 0;
};

// A mono 16-bit WAVE of three one-second blocks at 8000 Hz: 1000, 2000, 3000.
void smWriteThreeBlocks(const std::string &path)
{
    std::vector<uint8_t> b;
    const auto id = [&](const char *s) { b.insert(b.end(), s, s + 4); };
    const auto le32 = [&](uint32_t v) { for (int i = 0; i < 4; i++) b.push_back(uint8_t(v >> (8 * i))); };
    const auto le16 = [&](uint16_t v) { b.push_back(uint8_t(v)), b.push_back(uint8_t(v >> 8)); };
    id("RIFF"), le32(36 + 48000), id("WAVE");
    id("fmt "), le32(16), le16(1), le16(1), le32(8000), le32(16000), le16(2), le16(16);
    id("data"), le32(48000);
    for (int k = 1; k <= 3; k++)
        for (int i = 0; i < 8000; i++) le16(uint16_t(1000 * k));
    TEST_WRITE_FILE(path, b);
}

// A file shorter than the read buffers plays from one buffer holding all
// of it; a selection whose start is its end plays the whole file once,
// as ffmpeg decodes it, in each byte order. The statuses come in order.
TEST_F(SoundPlayer, ShortFilePlaysWholeFromOneBuffer)
{
    struct Row { const char *name, *codec; };
    for (const Row &r : {Row{"tone.aiff", "pcm_s16be"}, Row{"sowt.aif", "pcm_s16le"}, Row{"tone.wav", "pcm_s16le"}}) {
        SCOPED_TRACE(r.name);
        sSmHeard.clear();
        const std::string file = dir + "/" + r.name, pcm = dir + "/" + r.name + ".pcm";
        ASSERT_EQ(MEDIA_FFMPEG({"-f", "lavfi", "-i",
                                "aevalsrc=0.5+0.3*sin(440*2*PI*t)|-0.4+0.2*sin(300*2*PI*t):s=44100:d=1.5", "-c:a",
                                r.codec, file}), 0);
        ASSERT_EQ(MEDIA_FFMPEG({"-i", file, "-f", "s16le", "-ac", "2", pcm}), 0);
        SM_PLAYER *p = open(r.name);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->buffers.size(), 1u);
        EXPECT_EQ(p->index.size(), 1u);
        ASSERT_EQ(SM_SET_SELECTION_AF(p, 1000, 1000, 0, 0, 2, SM_LOOP), 1);
        EXPECT_EQ(p->loopMode, 0u);
        ASSERT_EQ(SM_START(p), 1);
        ASSERT_TRUE(idleUntil([] { return count(SM_STATUS_FINISHED) > 0; }));
        EXPECT_EQ(SM_GET_PLAY_STATUS(p), 0);
        SM_CLOSE(&p);
        EXPECT_EQ(p, nullptr);
        std::vector<uint32_t> statuses;
        for (const SmHeard &h : sSmHeard) statuses.push_back(h.status);
        EXPECT_EQ(statuses, (std::vector<uint32_t>{SM_STATUS_OPENED, SM_STATUS_STARTED, SM_STATUS_FINISHED,
                                                   SM_STATUS_STOPPED, SM_STATUS_CLOSED}));

        const std::vector<uint8_t> want = TEST_READ_FILE(pcm), got = TEST_READ_FILE(raw);
        ASSERT_EQ(want.size(), 66150u * 4);
        size_t first = 0;
        while (first + 4 <= got.size() && !got[first] && !got[first + 1] && !got[first + 2] && !got[first + 3])
            first += 4;
        ASSERT_GE(got.size() - first, want.size());
        EXPECT_EQ(memcmp(got.data() + first, want.data(), want.size()), 0);
        for (size_t i = first + want.size(); i < got.size(); i++) ASSERT_EQ(got[i], 0) << "played once: silence after";
    }
}

// A 'snd ' resource plays whole from the one buffer its hook loads: the
// samples after the extended header, big-endian.
TEST_F(SoundPlayer, SndResourcePlaysFromItsBuffer)
{
    std::vector<uint8_t> r;
    const auto be16 = [&](uint16_t v) { r.push_back(uint8_t(v >> 8)), r.push_back(uint8_t(v)); };
    const auto be32 = [&](uint32_t v) { be16(uint16_t(v >> 16)), be16(uint16_t(v)); };
    be16(1), be16(1), be16(5), be32(0x80);         // one data format
    be16(1), be16(0x8051), be16(0), be32(20);      // a buffer command, the header at 20
    be32(0), be32(2), be32(0x1F400000), be32(0), be32(0);   // 2 channels, 8000 Hz
    r.push_back(SM_SND_EXTENDED), r.push_back(60);
    be32(300);                                     // frames
    r.resize(20 + 48), be16(16), r.resize(20 + 64);
    for (int i = 0; i < 300; i++) be16(uint16_t(100 + i)), be16(uint16_t(-100 - i));
    const std::string path = dir + "/beep.sfil";
    TEST_WRITE_FILE(path, {});
    PLAT_RESFILE *f = nullptr;
    ASSERT_EQ(PLAT_RESFILE_OPEN(path, &f), 0);
    ASSERT_EQ(PLAT_RESFILE_ADD(f, SM_RESOURCE_SND, 9000, nullptr, r.data(), uint32_t(r.size())), 0);
    ASSERT_EQ(PLAT_RESFILE_UPDATE(f), 0);
    PLAT_RESFILE_CLOSE(&f);

    SM_PLAYER *p = open("beep.sfil");
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(p->wholeFile) << "a 'snd ' player is always whole-file";
    ASSERT_EQ(p->buffers.size(), 1u);
    EXPECT_EQ(p->buffers[0].state, SM_BUF_LOADED);
    ASSERT_EQ(SM_START(p), 1);
    ASSERT_TRUE(idleUntil([] { return count(SM_STATUS_FINISHED) > 0; }));
    SM_CLOSE(&p);
    const std::vector<uint8_t> b = TEST_READ_FILE(raw);
    std::vector<int16_t> s(b.size() / 2);
    memcpy(s.data(), b.data(), s.size() * 2);
    size_t at = 0;
    while (at + 1 < s.size() && !s[at] && !s[at + 1]) at += 2;
    ASSERT_GE(s.size() - at, 600u);
    for (int i = 0; i < 300; i++) {
        ASSERT_EQ(s[at + 2 * i], 100 + i) << i;
        ASSERT_EQ(s[at + 2 * i + 1], -100 - i) << i;
    }
}

// Positions and video-frame selections choose the entries that hold them.
TEST_F(SoundPlayer, PositionsAndVideoFramesSelect)
{
    smWriteThreeBlocks(dir + "/three.wav");
    SM_PLAYER *p = open("three.wav");
    ASSERT_NE(p, nullptr);
    struct Row {
        const char *what;
        std::function<int32_t()> select;
        uint32_t start, end;
        size_t first, last;
    };
    const Row rows[] = {
        {"frame 25 to the end", [&] { return SM_SET_PROPERTY(p, SM_PROP_FRAMES, 25); }, 8000, 24000, 1, 2},
        {"00:00:02:00 to the end", [&] { return SM_SET_PROPERTY(p, SM_PROP_SMPTE, 0x00000200); }, 16000, 24000, 2, 2},
        {"frames 60 down to 10", [&] { return SM_SET_SELECTION_VF(p, 60, 10, 0, 0, 0, 0); }, 3200, 19200, 0, 2},
        {"frames 25 to 50", [&] { return SM_SET_SELECTION_VF(p, 25, 50, 0, 0, 0, 0); }, 8000, 16000, 1, 1},
        {"b of 0 is the end", [&] { return SM_SET_SELECTION_AF(p, 100, 0, 0, 0, 0, 0); }, 100, 24000, 0, 2},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        ASSERT_EQ(r.select(), 1);
        EXPECT_EQ(p->selStart, r.start);
        EXPECT_EQ(p->selEnd, r.end);
        EXPECT_EQ(p->first, &p->index[r.first]);
        EXPECT_EQ(p->last, &p->index[r.last]);
    }
    EXPECT_EQ(SM_SET_PROPERTY(p, 3, 0), 0);
    uint32_t at = 7;
    EXPECT_EQ(SM_GET_PROPERTY(p, SM_PROP_FRAMES, &at), 1);
    EXPECT_EQ(at, 0u) << "not played yet";
    SM_CLOSE(&p);
    EXPECT_EQ(SM_SET_SELECTION_AF(p, 0, 1, 0, 0, 0, 0), 0) << "closed";
}

// A file no sound reader takes plays through a movie: no channel, the
// movie's end is the player's.
TEST_F(SoundPlayer, MoviePlayerFinishesWithItsMovie)
{
    QT_INIT();
    ASSERT_EQ(MEDIA_FFMPEG({"-f", "lavfi", "-i", "sine=d=0.3", "-ar", "48000", "-c:a", "pcm_s16be", dir + "/tone.mov"}), 0);
    SM_PLAYER *p = open("tone.mov");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->info.sourceKind, MEDIA_AUDIO_SOURCE_MOVIE);
    EXPECT_EQ(p->channel, nullptr);
    ASSERT_NE(p->movie, nullptr);
    ASSERT_EQ(SM_START(p), 1);
    ASSERT_TRUE(idleUntil([] { return count(SM_STATUS_FINISHED) > 0; }));
    SM_CLOSE(&p);
    EXPECT_EQ(sSmHeard.back().status, SM_STATUS_CLOSED);
}

// A loop of count 2 over a selection of three blocks, read ahead through
// two buffers, by synchronous and by asynchronous reads: the blocks in
// order twice, then finished.
TEST_F(SoundPlayer, LoopCountTwoPlaysTheSelectionTwice)
{
    smWriteThreeBlocks(dir + "/three.wav");
    gSM->prefs.repeatOnUnderrun = 0;   // a late block waits: the order stays visible
    for (uint8_t async : {0, 1}) {
        SCOPED_TRACE(async ? "asynchronous reads" : "synchronous reads");
        sSmHeard.clear();
        gSM->prefs.asyncReads = async;
        SM_PLAYER *p = open("three.wav");
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->buffers.size(), 2u);
        EXPECT_EQ(p->index.size(), 4u) << "the last entry holds no frames";
        ASSERT_EQ(SM_SET_SELECTION_AF(p, 0, 24000, 0, 0, 2, SM_LOOP), 1);
        EXPECT_EQ(p->last, &p->index[2]);
        ASSERT_EQ(SM_START(p), 1);
        ASSERT_TRUE(idleUntil([] {
            _FT_ASYNC_IDLE(0);   // the core's file hook, which hands completions over
            return count(SM_STATUS_FINISHED) > 0;
        }));
        EXPECT_EQ(p->loopCounter, 2u);
        SM_CLOSE(&p);
        EXPECT_EQ(runs(), (std::vector<int16_t>{1000, 2000, 3000, 1000, 2000, 3000}));
        EXPECT_EQ(count(SM_STATUS_FINISHED), 1u);
    }
}

// A looping selection that fits the buffers is read once: loaded buffers
// come back to their blocks without a read.
std::atomic<int> sSmReads;
void smCountRead(SM_PLAYER *, SM_BUFFER *b)
{
    if (b->state == SM_BUF_LOADED) sSmReads++;
}

TEST_F(SoundPlayer, LoopThatFitsTheBuffersIsReadOnce)
{
    smWriteThreeBlocks(dir + "/three.wav");
    gSM->prefs.repeatOnUnderrun = 0;
    SM_PLAYER *p = open("three.wav");
    ASSERT_NE(p, nullptr);
    sSmReads = 0;
    p->bufferHook = smCountRead;
    ASSERT_EQ(SM_SET_SELECTION_AF(p, 0, 16000, 0, 0, 3, SM_LOOP), 1);
    EXPECT_EQ(p->last, &p->index[1]);
    ASSERT_EQ(SM_START(p), 1);
    ASSERT_TRUE(idleUntil([] { return count(SM_STATUS_FINISHED) > 0; }));
    SM_CLOSE(&p);
    EXPECT_EQ(sSmReads, 2);
    EXPECT_EQ(runs(), (std::vector<int16_t>{1000, 2000, 1000, 2000, 1000, 2000}));
}

// The next block is not read in time: with repeat the current block plays
// again; without it the next one waits, the idle starts it and sends 107
// once. Pause and start resume where the player stood.
TEST_F(SoundPlayer, UnderrunRepeatsOrWaits)
{
    smWriteThreeBlocks(dir + "/three.wav");
    {
        SCOPED_TRACE("repeat");
        SM_PLAYER *p = open("three.wav");
        ASSERT_NE(p, nullptr);
        ASSERT_EQ(SM_START(p), 1);   // reads the first block only
        ASSERT_TRUE(TEST_WAIT_UNTIL([&] { return AUD_FRAMES_PULLED(p->channel->output) > 2 * 8000; }, 20));
        ASSERT_TRUE(idleUntil([] { return count(SM_STATUS_FINISHED) > 0; }));
        SM_CLOSE(&p);
        EXPECT_EQ(count(SM_STATUS_UNDERRUN), 0u);
        const std::vector<int16_t> left = playedLeft();
        EXPECT_GE(std::count(left.begin(), left.end(), 1000), 2 * 8000);
        EXPECT_EQ(runs(), (std::vector<int16_t>{1000, 2000, 3000}));
    }
    sSmHeard.clear();
    {
        SCOPED_TRACE("no repeat");
        gSM->prefs.repeatOnUnderrun = 0;
        SM_PLAYER *p = open("three.wav");
        ASSERT_NE(p, nullptr);
        ASSERT_EQ(SM_START(p), 1);
        const auto underrun = [&] {
            std::lock_guard<std::mutex> g(p->lock);
            return p->underrun != 0;
        };
        ASSERT_TRUE(TEST_WAIT_UNTIL(underrun, 20));
        EXPECT_EQ(p->waiting, &p->index[1]);
        EXPECT_EQ(count(SM_STATUS_UNDERRUN), 0u) << "only the idle sends it";
        SM_PAUSE(p);   // held: the started block stays where it is
        _SM_IDLE(0);
        _SM_IDLE(0);
        EXPECT_EQ(p->waiting, nullptr);
        EXPECT_EQ(p->playingEntry, &p->index[1]);
        EXPECT_EQ(count(SM_STATUS_UNDERRUN), 1u);
        EXPECT_EQ(SM_START(p), 1);
        EXPECT_EQ(sSmHeard.back().status, SM_STATUS_RESUMED);
        EXPECT_EQ(count(SM_STATUS_STARTED), 1u) << "resumed, not started again";
        ASSERT_TRUE(idleUntil([] { return count(SM_STATUS_FINISHED) > 0; }));
        SM_CLOSE(&p);
        EXPECT_EQ(count(SM_STATUS_PAUSED), 1u);
        EXPECT_EQ(runs(), (std::vector<int16_t>{1000, 2000, 3000}));
    }
}

// A player that closes itself in its finished status ends that idle pass:
// the player after it hears of its own end in the next pass.
TEST_F(SoundPlayer, CloseInsideTheFinishedStatusEndsTheIdlePass)
{
    smWriteThreeBlocks(dir + "/three.wav");
    const char *older = "older", *newer = "newer";
    SM_PLAYER *a = open("three.wav", smHear, older);
    SM_PLAYER *b = open("three.wav", smCloseWhenFinished, newer);   // first in the list
    ASSERT_TRUE(a && b);
    for (SM_PLAYER *p : {a, b}) {
        ASSERT_EQ(SM_SET_SELECTION_AF(p, 0, 100, 0, 0, 0, 0), 1);
        ASSERT_EQ(SM_START(p), 1);
    }
    const auto finished = [](SM_PLAYER *p) {
        std::lock_guard<std::mutex> g(p->lock);
        return p->finished != 0;
    };
    ASSERT_TRUE(TEST_WAIT_UNTIL([&] { return finished(a) && finished(b); }, 20));
    sSmHeard.clear();
    _SM_IDLE(0);
    ASSERT_EQ(sSmHeard.size(), 3u);
    EXPECT_EQ(sSmHeard[0].owner, newer);
    EXPECT_EQ(sSmHeard[0].status, SM_STATUS_FINISHED);
    EXPECT_EQ(sSmHeard[2].status, SM_STATUS_CLOSED);
    EXPECT_EQ(gSM->players, a);
    _SM_IDLE(0);
    ASSERT_GE(sSmHeard.size(), 4u);
    EXPECT_EQ(sSmHeard[3].owner, older);
    EXPECT_EQ(sSmHeard[3].status, SM_STATUS_FINISHED);
    SM_CLOSE(&a);
}

}  // namespace
