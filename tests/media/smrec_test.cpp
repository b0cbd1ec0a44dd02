// Sound recording end to end on SDL's disk driver: a capture file holding
// a 1 kHz tone is recorded through the capture, the router and the stream
// storage module into an AIFF file that ffprobe and sox read back; writing
// toggles without stopping the capture; status 104 comes once, after the
// file is complete. And the set-up failures that leave nothing behind.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/async.h"
#include "core/engine_world.h"
#include "core/prefs.h"
#include "media/acap.h"
#include "media/gvr_world.h"
#include "media/gvrfile.h"
#include "media/media_tools.h"
#include "media/sm_prefs_home.h"
#include "media/smrec.h"
#include "support/support.h"

namespace {

// The callback is a plain function that gets no fixture, so what it learns is kept at file scope.
// SetUpAbove clears it for each test, and a test must fill in path before it opens the recorder,
// because smrecHear reads that file at the closing status.
struct SmrecHeard {
    std::vector<uint32_t> statuses;
    bool fileWhole = false;   // at status 104: the file was complete
    std::string path;
};
SmrecHeard sSmrecHeard;

void smrecHear(SM_PLAYER *, uint32_t status)
{
    sSmrecHeard.statuses.push_back(status);
    if (status == SM_STATUS_CLOSED) {
        // The file is read inside the callback, so a notice sent too early would find it
        // incomplete. Bytes 4 to 7 are a big-endian count of what follows the first 8 bytes: a
        // file of 1008 bytes holds 1000 there. The size test comes first and keeps the indexing in
        // range.
        const std::vector<uint8_t> b = TEST_READ_FILE(sSmrecHeard.path);
        // The header's sizes match the file once the close has written them.
        sSmrecHeard.fileWhole = b.size() > 12 && uint32_t(b[4] << 24 | b[5] << 16 | b[6] << 8 | b[7]) + 8 == b.size();
    }
}

size_t smrecCount(uint32_t status)
{
    size_t n = 0;
    for (uint32_t s : sSmrecHeard.statuses) n += s == status;
    return n;
}

class SoundRecording : public EngineWorld {
  protected:
    SmPrefsHome prefsHome;
    std::string dir;
    ACAP_SETUP setup;
    void SetUpAbove() override
    {
        _CP_ASYNC_INIT();
        prefsHome.enter();
        sSmrecHeard = {};
        dir = TEST_TEMP_DIR("smrec");
        // The writer must be declared before MST_INIT. FailedSetUpsLeaveNothingBehind forgets the
        // modules, runs MST_INIT again without this line and expects the writer not to be found.
        MST_MODULE_DECLARE(&gMST_STREAM_TO_FILE);
        ASSERT_EQ(MST_INIT(), 1);
        ACAP_INIT_PREFS(&setup);
    }
    void TearDownAbove() override
    {
        _SM_KILL(0);
        for (int i = 0; i < 4; i++) _MST_IDLE_TASKS(0);
        FT_PREFS_WRITE(nullptr, 0, SM_PREFS_KEY, nullptr, 0, nullptr);
        prefsHome.leave();
        // The environment belongs to the whole process, so these settings would otherwise carry
        // over to the tests that run next.
        unsetenv("SDL_AUDIODRIVER"), unsetenv("SDL_DISKAUDIOFILEIN"), unsetenv("SDL_DISKAUDIODELAY");
    }
    static bool pump(const std::function<bool()> &done) { return runUntil(done, 30); }
    CP_FSSPEC spec(const std::string &name)
    {
        CP_FSSPEC s{};
        EXPECT_TRUE(TEST_PATH_SPEC(dir + "/" + name, &s));
        return s;
    }
    // The disk driver's capture reads this file (host-order stereo frames).
    void captureFrom(const std::vector<int16_t> &frames)
    {
        const std::string in = dir + "/in.raw";
        // Two bytes a sample; the copy keeps the host's byte order, which is what the driver is to
        // read.
        std::vector<uint8_t> b(frames.size() * 2);
        std::memcpy(b.data(), frames.data(), b.size());
        TEST_WRITE_FILE(in, b);
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIOFILEIN", in.c_str(), 1);
        setenv("SDL_DISKAUDIODELAY", "5", 1);   // 1024 frames every 5 ms
    }
    void onTheDevice()
    {
        uint16_t n = 0;
        ACAP_DEVICE *list = ACAP_LIST_DIGITIZERS(&n);
        ASSERT_GE(n, 2) << "the disk driver's capture device and Dummy";
        // The name is copied out of the list because the list is disposed at the end of this
        // method.
        std::memcpy(setup.deviceName, list[0].name, sizeof setup.deviceName);
        setup.inputKind = ACAP_INPUT_DEVICE;
        ACAP_LIST_DIGITIZERS_DISPOSE(list);
    }
};

TEST_F(SoundRecording, RecordsTheToneIntoAnAiffFile)
{
    constexpr uint32_t kRate = 44100;
    // That is 352800 samples, or 705600 bytes, with left and right interleaved.
    std::vector<int16_t> tone(size_t(kRate) * 4 * 2);   // 4 s: more than is recorded
    for (size_t i = 0; i < tone.size() / 2; i++)
        tone[2 * i] = tone[2 * i + 1] = int16_t(12000 * std::sin(2 * M_PI * 1000.0 * double(i) / kRate));
    captureFrom(tone);
    onTheDevice();
    sSmrecHeard.path = dir + "/take.aif";
    const CP_FSSPEC file = spec("take.aif");
    SM_PLAYER *p = SM_REC_OPEN(&file, 0, &setup, 0, smrecHear, this);
    ASSERT_NE(p, nullptr) << TEST_FILED_MESSAGES();
    ASSERT_EQ(p->recording, 1);
    // totalTxd counts bytes at 4 a frame, so it measures time: 44100 * 4 = 176400 is one second,
    // and the 20000 waited for below is about 0.11 s.
    GVR_SOCKET *out = p->capture->socket;

    // Writing off: the capture runs, nothing reaches the file.
    ASSERT_TRUE(pump([&] { return out->totalTxd.load() > 20000; }));
    EXPECT_EQ(SM_REC_START(p), 1);
    const uint32_t from = out->totalTxd.load();
    // The unsigned difference stays right even if the counter wraps between the two readings.
    ASSERT_TRUE(pump([&] { return out->totalTxd.load() - from >= kRate * 4 * 2; }));   // two seconds
    EXPECT_EQ(SM_REC_STOP(p), 1);
    const uint32_t stoppedAt = out->totalTxd.load();
    ASSERT_TRUE(pump([&] { return out->totalTxd.load() > stoppedAt + 20000; })) << "the capture keeps running";
    EXPECT_EQ(p->capture->state, ACAP_RECORDING);
    // Comparing the whole list checks the order too, and that neither the wait before the start
    // nor the one after the stop added a status.
    EXPECT_EQ(sSmrecHeard.statuses, (std::vector<uint32_t>{SM_STATUS_RECORDING, SM_STATUS_RECORDING_PAUSED}));

    EXPECT_EQ(SM_REC_FINISH_ASYNC(p), 1);
    // No pump comes before this walk, so the removal has to happen inside SM_REC_FINISH_ASYNC.
    // From here on p is compared as an address and not dereferenced.
    for (SM_PLAYER *q = gSM->players; q; q = q->next) EXPECT_NE(q, p) << "out of the player list at once";
    ASSERT_TRUE(pump([&] { return smrecCount(SM_STATUS_CLOSED) > 0; }));
    // Keeps the engine running after the first closing status, so that a second one would have
    // time to arrive.
    run(5);
    EXPECT_EQ(smrecCount(SM_STATUS_CLOSED), 1u);
    EXPECT_TRUE(sSmrecHeard.fileWhole) << "104 only once the file is complete";

    auto probe = MEDIA_PROBE(sSmrecHeard.path);
    EXPECT_EQ(probe["0.sample_rate"], "44100");
    EXPECT_EQ(probe["0.channels"], "2");
    const double seconds = std::atof(probe["0.duration"].c_str());
    // At least two seconds passed between start and stop. The wait can notice its mark late but
    // not early, hence more room above than below.
    EXPECT_GE(seconds, 1.9);
    EXPECT_LE(seconds, 2.6);
    std::string stat;
    // One channel: stat measures its deltas between successive samples.
    const MEDIA_TOOL_RUN sox = MEDIA_TOOL({"sox", sSmrecHeard.path, "-n", "remix", "1", "stat"}, dir + "/sox.txt");
    ASSERT_EQ(sox.status, 0);
    const std::vector<uint8_t> report = TEST_READ_FILE(dir + "/sox.txt");
    const std::string text(report.begin(), report.end());
    const size_t at = text.find("Rough   frequency:");
    ASSERT_NE(at, std::string::npos) << text;
    // The label is 18 characters long; atoi skips the blanks between it and the number.
    const int hertz = std::atoi(text.c_str() + at + 18);
    EXPECT_NEAR(hertz, 1000, 30) << text;
}

TEST_F(SoundRecording, FailedSetUpsLeaveNothingBehind)
{
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    const CP_FSSPEC file = spec("none.aif");
    struct Case {
        const char *what;
        const char *device;
        bool writerKnown;
        const char *message;
    };
    // Each case breaks one thing: an unknown device with the writer present, then the Dummy device
    // with the writer gone. The second must stay last, since the loop does not declare the module
    // again.
    const Case cases[] = {
        {"no such device", "No Such Microphone", true, "[SM] Can't open ACAP"},
        {"no storage module", "Dummy", false, "[SM] Can't find File Writer Socket"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        if (!c.writerKnown) {
            _MST_RESET();
            _MST_MODULES_FORGET();
            ASSERT_EQ(MST_INIT(), 1);
        }
        STR_C2P(c.device, setup.deviceName);
        setup.inputKind = ACAP_INPUT_DEVICE;
        // Called to empty the log, so that the searches below see what this open filed.
        TEST_FILED_MESSAGES();
        EXPECT_EQ(SM_REC_OPEN(&file, 0, &setup, 0, smrecHear, this), nullptr);
        const std::string filed = TEST_FILED_MESSAGES();
        EXPECT_NE(filed.find(c.message), std::string::npos) << filed;
        EXPECT_NE(filed.find("\"none.aif\" Capture"), std::string::npos) << filed;
        EXPECT_EQ(gSM->players, nullptr);
        EXPECT_EQ(_ACAP_FIRST(), nullptr);
    }
}

}   // namespace
