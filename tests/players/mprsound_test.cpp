// The sound player and recorder kind on SDL's disk audio driver, files made
// by ffmpeg: its settings through the settings command, shuttle as pitch,
// goto keeping play or prerolling, an MP3 played to its end through a
// movie on the test's clock, and recordings that end with the finished
// file, never losing the file they replace.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/async.h"
#include "core/engine_world.h"
#include "core/files.h"
#include "core/prefs.h"
#include "core/smpte.h"
#include "media/acap.h"
#include "media/gvr_world.h"
#include "media/gvrfile.h"
#include "media/media_tools.h"
#include "media/mst.h"
#include "media/mvplay.h"
#include "media/qtutil.h"
#include "media/sm_prefs_home.h"
#include "media/smout.h"
#include "media/smplay.h"
#include "players/mpr_world.h"
#include "players/mprclip.h"
#include "players/mprkinds.h"
#include "players/mprsound.h"
#include "players/mprstat.h"

namespace {

// The movies' time in seconds. It moves when a test adds to it, so playing through a movie does
// not depend on the speed of the machine.
double gSoundNow = 0;
double soundClock(void) { return gSoundNow; }

struct MprSound : EngineWorld {
    SmPrefsHome prefsHome;
    // A pointer, not a member, so that SetUpAbove and TearDownAbove decide its lifetime: made
    // after prefsHome is entered and deleted after the players, sound and movies have ended.
    MprWorld *world = nullptr;
    std::string dir;
    uint32_t id = 0;
    // The clock and the count of file types are globals of the process. Their values are kept here
    // and put back in TearDownAbove, so that later tests find them unchanged.
    MV_CLOCK clockBefore = nullptr;
    uint16_t typesBefore = 0;
    void SetUpAbove() override
    {
        _CP_ASYNC_INIT();
        prefsHome.enter();
        world = new MprWorld;
        dir = TEST_TEMP_DIR("mprsound");
        // SDL reads these variables when its audio starts, so they must be set before a player
        // opens. The disk driver writes what is played to a file, and the short delay between
        // buffers replaces the pace of a real device.
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIOFILE", (dir + "/out.raw").c_str(), 1);
        setenv("SDL_DISKAUDIODELAY", "1", 1);
        ASSERT_EQ(SMPTE_SET_FORMAT(SMPTE_F_25), 1);
        typesBefore = gNUMFT;
        clockBefore = gMV_CLOCK;
        gMV_CLOCK = soundClock;
        gSoundNow = 10;
        // A movie layer still up from an earlier test is ended before its state is cleared;
        // clearing first would lose what that state holds.
        if (gQT.installed || gQT.movieMutex) _QT_KILL(0);
        gQT = QT_STATE{};
        QT_INIT();
        // The module that writes streams to a file is declared before the streams are initialised.
        MST_MODULE_DECLARE(&gMST_STREAM_TO_FILE);
        ASSERT_EQ(MST_INIT(), 1);
        MPR_KINDS_REGISTER();
    }
    void TearDownAbove() override
    {
        // Users go before what they use: the players, then the sound layer, a few passes for the
        // remaining stream tasks, and the movie layer last.
        MPR_KILL();
        _SM_KILL(0);
        for (int i = 0; i < 4; i++) _MST_IDLE_TASKS(0);
        if (gQT.installed || gQT.movieMutex) _QT_KILL(0);
        gQT = QT_STATE{};
        gMV_CLOCK = clockBefore;
        gNUMFT = typesBefore;
        FT_PREFS_WRITE(nullptr, 0, SM_PREFS_KEY, nullptr, 0, nullptr);
        prefsHome.leave();
        delete world;
        unsetenv("SDL_AUDIODRIVER"), unsetenv("SDL_DISKAUDIOFILE"), unsetenv("SDL_DISKAUDIODELAY");
        unsetenv("SDL_DISKAUDIOFILEIN");
    }
    // Apart from SetUpAbove because the settings test starts its player by another way. The
    // ASSERTs leave just this method, so callers wrap it in ASSERT_NO_FATAL_FAILURE.
    void start()
    {
        ASSERT_EQ(MPR_INIT(0), 1);
        id = MPR_DEVICE_CREATE(TEST_PSTR("Sound"), MPR_KIND_SOUND, 0);
        ASSERT_NE(id, 0u);
        ASSERT_TRUE(dev()->open);
    }
    MPR_DEVICE *dev() const { return mprPlayer(id); }
    // A view into the live setup, not a copy: what the recording tests write through it is what
    // the player uses at its next open.
    MPR_SOUND_AREA *area() const { return reinterpret_cast<MPR_SOUND_AREA *>(dev()->setup.kindArea); }
    void idle(int n = 3)
    {
        for (int i = 0; i < n; i++) {
            run(1);
            _MPR_IDLE(0);
            _SM_IDLE(0);
        }
    }
    // Clears gDone first, so the entry read at the end belongs to this command. Returns 1 both
    // when the command is refused and when 100 passes bring no completion.
    int32_t command(uint16_t cmd, uint32_t ref = 0, const void *data = nullptr)
    {
        gDone.clear();
        if (!MPR_CONTROL(id, cmd, ref, data, nullptr, recordDone, 0)) return 1;
        for (int i = 0; i < 100 && gDone.empty(); i++) idle(1);
        return gDone.empty() ? 1 : gDone.back().result;
    }
    // Besides what idle() drives, this runs the stream tasks. Use it to wait for work that goes
    // through them, such as finishing a recorded file.
    bool until(const std::function<bool()> &done)
    {
        return runUntil([&] {
            _MPR_IDLE(0);
            _SM_IDLE(0);
            _MST_IDLE_TASKS(0);
            return done();
        }, 30);
    }
    MPR_CLIPSPEC clipOf(const std::string &path)
    {
        MPR_CLIPSPEC c{};
        CP_FSSPEC f{};
        EXPECT_TRUE(TEST_PATH_SPEC(path, &f));
        EXPECT_TRUE(MPR_FSPEC_TO_CLIPSPEC(&f, &c));
        return c;
    }
    // Returns 0 when the open fails, so callers can check the reference alone.
    uint32_t open(const std::string &path)
    {
        MPR_CLIPSPEC c = clipOf(path);
        return command(MPR_CMD_OPEN_PLAY, 0, &c) == MPR_OK ? gDone.back().clipRef : 0;
    }
    // The kind keeps its SM_PLAYER pointer as bytes in the clip's area, hence the memcpy. Looks at
    // the first clip in the list, and gives null when there is no clip or when the clip was opened
    // without a sound player.
    SM_PLAYER *player() const
    {
        SM_PLAYER *p = nullptr;
        if (dev()->clips) memcpy(&p, dev()->clips->kindArea1, sizeof p);
        return p;
    }
    // Makes a stereo 1 kHz tone. The codec options stand between the input and the output name
    // because ffmpeg applies options to the file that follows them; the name's extension selects
    // the container.
    std::string tone(const std::string &name, double seconds, const std::vector<std::string> &codec)
    {
        std::vector<std::string> args = {"-f", "lavfi", "-i", "sine=frequency=1000:sample_rate=44100", "-t",
                                         std::to_string(seconds), "-ac", "2"};
        args.insert(args.end(), codec.begin(), codec.end());
        args.push_back(dir + "/" + name);
        EXPECT_EQ(MEDIA_FFMPEG(args), 0);
        return dir + "/" + name;
    }
};

bool exists(const std::string &path)
{
    struct stat st {};
    return stat(path.c_str(), &st) == 0;
}

bool haveFfmpeg() { return MEDIA_TOOL_PRESENT("ffmpeg", "-version"); }

// The kind's description, its default channel, and its fields as kind 1's
// part of "MPR Device Setup".
TEST_F(MprSound, DescribesItselfAndTakesItsSettings)
{
    ASSERT_EQ(CP_SETREC_REGISTER(&gcMPR_DEVICE_SETREC), 1);
    MPR_DEVICE *d = MPR_TEST_START_FROM_SETTINGS({{CP_SETREC_OP_SET, "MPR Device Setup[0].kind=1"},
                                                  {CP_SETREC_OP_SET, "MPR Device Setup[0].name=Sound"},
                                                  {CP_SETREC_OP_SET, "MPR Device Setup[0].deviceId=5"},
                                                  {CP_SETREC_OP_SET, "MPR Device Setup[0].soundOutputChannel=3"},
                                                  {CP_SETREC_OP_SET, "MPR Device Setup[0].soundRecordChannels=1"}},
                                                 5);
    ASSERT_NE(d, nullptr) << TEST_FILED_MESSAGES();
    id = 5;
    EXPECT_EQ(area()->outputChannel, 3) << "read in host order";
    EXPECT_EQ(area()->record.channels, 1);
    MPR_DESCRIPTION desc{};
    ASSERT_EQ(MPR_DESCRIBE(id, &desc), 1);
    EXPECT_EQ(STR_TEXT(desc.kindText), "Lineair and MP3 Player and Recorder");
    EXPECT_EQ(desc.capabilities, 0x667u);
    EXPECT_EQ(desc.recordBits, 7u);
    EXPECT_EQ(desc.maxPlayClips, 8);
    EXPECT_EQ(desc.maxRecordClips, 1);
    EXPECT_EQ(desc.formats[1], CP_FOURCC("MP3f"));
    EXPECT_EQ(desc.formats[3], CP_FOURCC("AIFF")) << "the record format";
    MPR_DEVICE_SETUP s{};
    // The driver is called directly and fills a separate record, so the default channel 1 appears
    // while the player itself stays on channel 3.
    ASSERT_EQ(gcMPR_KIND_SOUND.driver.main(d, MPR_SEL_DEFAULT_SETUP, &s), 1u);
    EXPECT_EQ(reinterpret_cast<MPR_SOUND_AREA *>(s.kindArea)->outputChannel, 1);
    EXPECT_EQ(gcMPR_KIND_SOUND.driver.main(d, MPR_SEL_EDIT_SETUP, &s), 0u) << "no dialog without windows";
}

// Shuttle is pitch (speed / 100 x 4), a negative speed changes nothing;
// goto with flag 8 keeps playing, without it stops and prerolls.
TEST_F(MprSound, ShuttleAndGoto)
{
    if (!haveFfmpeg()) GTEST_SKIP() << "no ffmpeg";
    ASSERT_NO_FATAL_FAILURE(start());
    const uint32_t ref = open(tone("a.aif", 20, {"-c:a", "pcm_s16be"}));
    ASSERT_NE(ref, 0u) << TEST_FILED_MESSAGES();
    EXPECT_EQ(dev()->status.play[0].outPoint, mprTc(0, 0, 20, 0));
    ASSERT_EQ(command(MPR_CMD_PLAY, ref), MPR_OK);
    // The completion of Play can come before the status shows it, so the test waits for the
    // transport bit.
    ASSERT_TRUE(until([&] { return (dev()->status.transport & MPR_TR_PLAYING) != 0; }));
    SM_PLAYER *p = player();
    ASSERT_NE(p, nullptr);
    struct Row { float speed; uint32_t pitch; };
    // The pitch is a 16.16 fixed point factor: 25 / 100 * 4 = 1.0 is 0x10000, and 50 gives 2.0,
    // 0x20000. The order of the rows matters, as the negative speed must leave the 0x20000 of the
    // row before.
    for (const Row r : {Row{25, 0x10000}, Row{50, 0x20000}, Row{-30, 0x20000}}) {
        ASSERT_EQ(command(MPR_CMD_SHUTTLE, ref, &r.speed), MPR_OK);
        EXPECT_EQ(p->channel->rateMultiplier, r.pitch) << r.speed;
    }
    // Speed zero does not become pitch zero: the rate goes back to normal and the player is
    // paused.
    float zero = 0;
    ASSERT_EQ(command(MPR_CMD_SHUTTLE, ref, &zero), MPR_OK);
    EXPECT_EQ(p->channel->rateMultiplier, 0x10000u);
    EXPECT_TRUE(p->paused);
    // On a player paused this way, Still lets the sound run again, and the transport returns to
    // playing.
    ASSERT_EQ(command(MPR_CMD_STILL, ref), MPR_OK);
    EXPECT_FALSE(p->paused);
    ASSERT_TRUE(until([&] { return (dev()->status.transport & MPR_TR_PLAYING) != 0; }));

    MPR_POSITION go{MPR_POS_F_POSITION | MPR_POS_F_KEEP_PLAYING, 0, 0, mprTc(0, 0, 10, 0), 0};
    ASSERT_EQ(command(MPR_CMD_GOTO, ref, &go), MPR_OK);
    EXPECT_TRUE(SM_GET_PLAY_STATUS(p)) << "kept playing";
    uint32_t at = 0;
    SM_GET_PROPERTY(p, SM_PROP_SMPTE, &at);
    // Not an equality, as the sound plays on from the ten seconds while the command completes.
    EXPECT_GE(at, mprTc(0, 0, 10, 0));
    go.flags = MPR_POS_F_POSITION;
    go.position = mprTc(0, 0, 5, 0);
    ASSERT_EQ(command(MPR_CMD_GOTO, ref, &go), MPR_OK);
    EXPECT_FALSE(SM_GET_PLAY_STATUS(p)) << "stopped and prerolled";
    // The start of the selection is counted in sample frames: 5 s * 44100 = 220500.
    EXPECT_EQ(p->selStart, 5u * 44100);
    idle();
    EXPECT_FALSE(dev()->status.transport & MPR_TR_PLAYING);
    EXPECT_EQ(dev()->status.position, 0xFFFFFFFFu);
    ASSERT_EQ(command(MPR_CMD_CLOSE_PLAY, ref), MPR_OK);
}

// An MP3 plays through a movie for its whole length.
TEST_F(MprSound, AnMp3PlaysItsFullLength)
{
    if (!haveFfmpeg()) GTEST_SKIP() << "no ffmpeg";
    ASSERT_NO_FATAL_FAILURE(start());
    const uint32_t ref = open(tone("a.mp3", 2, {"-c:a", "libmp3lame", "-b:a", "128k"}));
    ASSERT_NE(ref, 0u) << TEST_FILED_MESSAGES();
    const uint32_t out = dev()->status.play[0].outPoint;
    // MP3 is coded in whole frames with some padding, so the file may run slightly past two
    // seconds; up to three video frames, 0.12 s, are allowed.
    EXPECT_GE(out, mprTc(0, 0, 2, 0));
    EXPECT_LE(out, mprTc(0, 0, 2, 3));
    ASSERT_EQ(command(MPR_CMD_PLAY, ref), MPR_OK);
    ASSERT_TRUE(until([&] { return (dev()->status.transport & MPR_TR_PLAYING) != 0; }));
    uint32_t last = 0;
    // At 0.1 s a step, 30 steps give 3 s of clock for some 2 s of sound. A player that never stops
    // leaves the loop by the count and fails the check below.
    for (int i = 0; i < 30 && (dev()->status.transport & MPR_TR_PLAYING); i++) {
        gSoundNow += 0.1;
        idle(2);
        // 0xFFFFFFFF is what the status shows when it has no position. It is skipped, so the last
        // real position survives the end of play.
        if (dev()->status.position != 0xFFFFFFFFu) last = dev()->status.position;
    }
    EXPECT_FALSE(dev()->status.transport & MPR_TR_PLAYING) << "done";
    const SMPTERec a = SMPTE_FROM_WORD(last), b = SMPTE_FROM_WORD(out);
    // One step of the clock is 2.5 frames, so the last position seen may lie that far before the
    // end; three frames cover it.
    EXPECT_GE(SMPTE_TIME2FRAMES(&a) + 3, SMPTE_TIME2FRAMES(&b)) << "played to its end";
}

struct MprSoundRecord : MprSound {
    void SetUpAbove() override
    {
        MprSound::SetUpAbove();
        constexpr uint32_t kRate = 44100;
        // Four seconds of stereo, left and right interleaved: 44100 * 4 * 2 = 352800 samples.
        std::vector<int16_t> frames(size_t(kRate) * 4 * 2);
        for (size_t i = 0; i < frames.size() / 2; i++)
            frames[2 * i] = frames[2 * i + 1] = int16_t(12000 * std::sin(2 * M_PI * 1000.0 * double(i) / kRate));
        std::vector<uint8_t> b(frames.size() * 2);
        std::memcpy(b.data(), frames.data(), b.size());
        TEST_WRITE_FILE(dir + "/in.raw", b);
        // The disk driver reads its recording input from this file. It is set before start(), so
        // the player opens with the input in place.
        setenv("SDL_DISKAUDIOFILEIN", (dir + "/in.raw").c_str(), 1);
        setenv("SDL_DISKAUDIODELAY", "5", 1);
        ASSERT_NO_FATAL_FAILURE(start());
        uint16_t n = 0;
        ACAP_DEVICE *list = ACAP_LIST_DIGITIZERS(&n);
        ASSERT_GE(n, 1);
        // The device's name is copied out before the list is disposed of. The test sets device and
        // input kind by hand in the live setup, so the next Open Record uses the disk driver.
        std::memcpy(area()->record.deviceName, list[0].name, sizeof area()->record.deviceName);
        area()->record.inputKind = ACAP_INPUT_DEVICE;
        ACAP_LIST_DIGITIZERS_DISPOSE(list);
    }
    MPR_CLIPSPEC take(const char *name)
    {
        // The path of a file in the test's folder supplies the folder part; the flags and the name
        // are then replaced. Just the material flag stays, so the name is text that the player has
        // to place in that folder.
        MPR_CLIPSPEC c = clipOf(dir + "/x");
        c.flags = MPR_CLIP_F_MATERIAL;
        STR_C2P(name, c.name);
        return c;
    }
};

// Record On and Off show in the transport; Close Clip (Record) ends at the
// recording's end with the recorded length as out point; the AIFF replaces
// the file that was there.
TEST_F(MprSoundRecord, RecordsAnAiffThatReplacesTheFileWhenWhole)
{
    if (!MEDIA_TOOL_PRESENT("ffprobe", "-version")) GTEST_SKIP() << "no ffprobe";
    const std::string file = dir + "/take.aif";
    TEST_WRITE_FILE(file, {'o', 'l', 'd'});
    MPR_CLIPSPEC c = take("take.aif");
    ASSERT_EQ(command(MPR_CMD_OPEN_RECORD, 0, &c), MPR_OK) << TEST_FILED_MESSAGES();
    const uint32_t ref = gDone.back().clipRef;
    EXPECT_EQ(TEST_READ_FILE(file).size(), 3u) << "untouched while recording";
    ASSERT_EQ(command(MPR_CMD_RECORD_ON, ref), MPR_OK);
    EXPECT_TRUE(dev()->status.transport & MPR_TR_RECORDING);
    SM_PLAYER *p = player();
    ASSERT_NE(p, nullptr);
    GVR_SOCKET *out = p->capture->socket;
    // Counted from the bytes already sent when recording went on. 4 * 44100 more bytes are one
    // second of 44.1 kHz 16-bit stereo.
    const uint32_t from = out->totalTxd.load();
    ASSERT_TRUE(until([&] { return out->totalTxd.load() > from + 4 * 44100; }));
    ASSERT_EQ(command(MPR_CMD_RECORD_OFF, ref), MPR_OK);
    EXPECT_FALSE(dev()->status.transport & MPR_TR_RECORDING);

    gDone.clear();
    // Not sent through command(), because the close completes when the file is finished, and that
    // needs the stream tasks that until() runs and idle() does not.
    ASSERT_EQ(MPR_CONTROL(id, MPR_CMD_CLOSE_RECORD, ref, nullptr, nullptr, recordDone, 0), 1u);
    ASSERT_TRUE(until([&] { return !gDone.empty(); })) << TEST_FILED_MESSAGES();
    EXPECT_EQ(gDone[0].result, MPR_OK);
    const std::map<std::string, std::string> probe = MEDIA_PROBE(file);
    EXPECT_EQ(probe.at("0.codec_type"), "audio");
    const double seconds = std::stod(probe.at("0.duration"));
    EXPECT_GT(seconds, 0.2);
    MPR_STATUS st{};
    ASSERT_EQ(MPR_GET_STATUS(id, &st), 1);
    EXPECT_EQ(st.recordCount, 0);
    // The recording grows in a ".part" file beside the target. After the close that file must be
    // gone, with the finished sound under the real name.
    EXPECT_FALSE(exists(file + ".part"));
}

// The completion of the recording carries its clip with the out point.
TEST_F(MprSoundRecord, TheCompletionCarriesTheRecordedLength)
{
    MPR_CLIPSPEC c = take("len.aif");
    ASSERT_EQ(command(MPR_CMD_OPEN_RECORD, 0, &c), MPR_OK) << TEST_FILED_MESSAGES();
    const uint32_t ref = gDone.back().clipRef;
    ASSERT_EQ(command(MPR_CMD_RECORD_ON, ref), MPR_OK);
    GVR_SOCKET *out = player()->capture->socket;
    // Two seconds' worth of bytes, well above the one second that the out point must reach at
    // least.
    ASSERT_TRUE(until([&] { return out->totalTxd.load() > 44100u * 4 * 2; }));
    // The completion is a plain function pointer, so the lambda cannot capture and hands its
    // findings over in statics. Statics outlive the test body, hence the resetting before use.
    static MPR_CLIPSPEC sGot;
    static int32_t sResult;
    static bool sWhole;
    static std::string sFile;
    sGot = {};
    // 1 means that no completion has come yet; until() below waits for it to change.
    sResult = 1;
    sWhole = false;
    sFile = dir + "/len.aif";
    ASSERT_EQ(MPR_CONTROL(
                  id, MPR_CMD_CLOSE_RECORD, ref, nullptr, nullptr,
                  [](uint32_t, int32_t result, uint32_t, uint32_t, void *data, uint32_t size, uint32_t) {
                      sResult = result;
                      // Looked up inside the completion, so it proves that the file was in place
                      // at that moment and not just some passes later.
                      sWhole = exists(sFile) && !exists(sFile + ".part");
                      // Copied when the block has the size of a clip; otherwise sGot stays zero
                      // and the checks below fail instead of reading past the block.
                      if (data && size == sizeof sGot) memcpy(&sGot, data, sizeof sGot);
                      MEM_DISPOSE_PTR(&data);   // the completion's block
                  },
                  0),
              1u);
    ASSERT_TRUE(until([&] { return sResult != 1; })) << TEST_FILED_MESSAGES();
    EXPECT_EQ(sResult, MPR_OK);
    EXPECT_TRUE(sWhole) << "ended once the recording was whole in its place";
    EXPECT_EQ(sGot.timeFlags, 3u);
    EXPECT_GE(sGot.outPoint, mprTc(0, 0, 1, 0));
    EXPECT_EQ(STR_TEXT(sGot.name), "len.aif");
}

// A recording that cannot start leaves the file it would replace as it was;
// a name with a path in it stays in the folder.
TEST_F(MprSoundRecord, AFailedRecordingKeepsTheFile)
{
    const std::string file = dir + "/keep.aif";
    TEST_WRITE_FILE(file, {'k', 'e', 'e', 'p'});
    // Overwrites the device that the fixture chose, directly in the live setup, so the recording
    // fails at its start.
    STR_C2P("No Such Device", area()->record.deviceName);
    MPR_CLIPSPEC c = take("keep.aif");
    EXPECT_EQ(command(MPR_CMD_OPEN_RECORD, 0, &c), MPR_ERR_SOUND);
    EXPECT_EQ(TEST_READ_FILE(file), (std::vector<uint8_t>{'k', 'e', 'e', 'p'}));
    EXPECT_FALSE(exists(file + ".part"));

    // Without flag 2 nothing is opened.
    MPR_CLIPSPEC plain = take("x.aif");
    plain.flags = MPR_CLIP_F_NAME;
    EXPECT_EQ(command(MPR_CMD_OPEN_RECORD, 0, &plain), MPR_OK);
    // The open succeeds and the clip has a reference, but no sound player was made for it. It must
    // still be closed like any other.
    EXPECT_EQ(player(), nullptr);
    // The reference is read before command() runs, so its clearing of gDone does no harm here.
    ASSERT_EQ(command(MPR_CMD_CLOSE_RECORD, gDone.back().clipRef), MPR_OK);

}

// A clip name reaching out of its folder is made one name in it.
TEST_F(MprSoundRecord, TheClipNameStaysInItsFolder)
{
    MPR_CLIPSPEC c = take("../.escape.aif");
    ASSERT_EQ(command(MPR_CMD_OPEN_RECORD, 0, &c), MPR_OK) << TEST_FILED_MESSAGES();
    ASSERT_NE(player(), nullptr);
    // The first dot and the slash become underscores, so "../.escape.aif" turns into
    // "_._.escape.aif". The ".part" is there because the recording is still open.
    EXPECT_EQ(STR_TEXT(player()->spec.name), "_._.escape.aif.part");
    EXPECT_TRUE(exists(dir + "/_._.escape.aif.part"));
    // Checks the place in the folder above where the unchanged name would have led.
    EXPECT_FALSE(exists(dir + "/../.escape.aif.part"));
}

}  // namespace
