/*
 * qtplay_test.cpp -- playback objects over movies ffmpeg makes: creation and
 * disposal with their hooks, the behaviour switches, saving with the lock
 * byte and into a folder that refuses it, a reader refused on the task
 * thread, tracks, sample references counted by ffprobe, proxy tracks,
 * growing files on a fixed tick clock and the time-code scan (a window
 * element: tests/ui/media/qtplay_test.cpp).
 *
 * The task thread is waited for by pumping the core's hooks until what the
 * test expects has arrived, never by sleeping.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fcntl.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <cstring>
#include <string>
#include <vector>

#include "core/apbe.h"
#include "core/async.h"
#include "core/byteorder.h"
#include "core/core.h"
#include "core/desktop.h"
#include "core/engine_world.h"
#include "core/files.h"
#include "core/memory.h"
#include "core/smpte.h"
#include "core/timers.h"
#include "draw/gdi.h"
#include "draw/pen.h"
#include "media/media_tools.h"
#include "media/mvdesc.h"
#include "media/mvdref.h"
#include "media/mvfile.h"
#include "media/mvplay.h"
#include "media/qtmovie.h"
#include "media/qtpctl.h"
#include "media/qtpdisp.h"
#include "media/qtplay.h"
#include "media/qtptrack.h"
#include "media/qtpwork.h"
#include "media/qtplay_world.h"
#include "media/qtutil.h"
#include "platform/compositor.h"
#include "platform/display.h"
#include "platform/headless.h"
#include "platform/movielib.h"
#include "platform/ticks.h"
#include "support/support.h"

namespace {

using QtPlay = QtPlayWorld;

// Playback objects are driven here through create, store, dispose, property and action calls, and
// their answers are read from the global event list that the hook fills. A call mostly sets a
// request or queues a task, so a test pumps until the event or state it expects arrives, and
// empties the list between objects. Deadlines are reached by moving a fixed tick clock. Where the
// order of steps matters, single idle passes are made and the request bits checked after each.
// Saving tests count a file as locked when it exists and none of its write bits is set.
bool qtpLocked(const std::string &path)
{
    struct stat st{};
    return stat(path.c_str(), &st) == 0 && (st.st_mode & 0222) == 0;
}

}  // namespace

TEST_F(QtPlay, DisposeSilentOrNotifiedAndTwice)
{
    // There is no object variable at all here, which is refused and not followed.
    EXPECT_EQ(CP_QT_DISPOSE(nullptr, 1), 0);
    for (const int32_t notify : {0, 1}) {
        SCOPED_TRACE(notify);
        // Events of the previous round would otherwise satisfy the wait for the opening at once.
        gQtpEvents.clear();
        CP_QT *o = CP_QT_CREATE(0, nullptr, qtpHook, 0);
        ASSERT_NE(o, nullptr);
        ASSERT_TRUE(pump([] { return qtpCount(CP_QT_HOOK_OPENED) != 0; }));
        // An ASSERT, because the first two events are read by index below.
        ASSERT_GE(gQtpEvents.size(), 2u);
        EXPECT_EQ(gQtpEvents[0].code, CP_QT_HOOK_CREATED);
        EXPECT_EQ(gQtpEvents[1].code, CP_QT_HOOK_OPENED);
        EXPECT_EQ(gQtpEvents[1].result, 0);
        // A silent dispose clears o, so a second pointer is needed to try disposing of the same
        // object again.
        CP_QT *copy = o;
        EXPECT_EQ(CP_QT_DISPOSE(&o, notify), 1);
        EXPECT_EQ(o == nullptr, notify == 0) << "a silent dispose clears the variable at once";
        // Must come before the next pump. Until then the object still exists and only its dispose
        // task is waiting; after it, copy points to an object that is gone.
        EXPECT_EQ(CP_QT_DISPOSE(&copy, 1), 0) << "disposal already began";
        EXPECT_EQ(CP_QT_STORE(copy, 0, nullptr), 0) << "nothing runs behind the dispose task";
        // The object leaves the global list at the end of its disposal, which makes the empty list
        // the sign to wait for.
        ASSERT_TRUE(pump([] { return gCP_QT_LIST == nullptr; }));
        // The wanted count is the flag itself: no notice for 0 and one for 1.
        EXPECT_EQ(qtpCount(CP_QT_HOOK_DISPOSED), size_t(notify));
        for (const QtpEvent &e : gQtpEvents)
            if (e.code == CP_QT_HOOK_DISPOSED) { EXPECT_TRUE(e.threadEnded) << "hook 2 after the thread stopped"; }
    }
}

TEST_F(QtPlay, BehaviourSwitchesDebugLinesAndTheThreadState)
{
    struct Case { const char *what; uint32_t logFlags, createFlags; bool lines, onThread; };
    const Case cases[] = {
        {"nothing set", 0, 0, false, false},
        {"debug lines", CP_APBE_LF_QT_DEBUG, 0, true, false},
        {"movies on the thread", CP_APBE_LF_QT_THREAD, 0, false, true},
        {"asked for at creation", 0, CP_QT_F_ON_THREAD, false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Set before the creation, because the object takes its thread state from these flags
        // there and then.
        CP_CORE_GET_BEHAVIOR()->logFlags = c.logFlags;
        // Reading the messages also empties them, so the log taken at the end of the round holds
        // only this object's lines.
        TEST_FILED_MESSAGES();
        gQtpEvents.clear();
        CP_QT *o = CP_QT_CREATE(c.createFlags, nullptr, qtpHook, 0);
        ASSERT_NE(o, nullptr);
        // Either the behaviour flag or the creation flag is enough to put the movie on its thread.
        EXPECT_EQ((o->state & CP_QT_STATE_ON_THREAD) != 0, c.onThread);
        ASSERT_TRUE(pump([] { return qtpCount(CP_QT_HOOK_OPENED) != 0; }));
        CP_QT_DISPOSE(&o, 0);
        ASSERT_TRUE(pump([] { return gCP_QT_LIST == nullptr; }));
        // Read only after the object has left the list, as the lines about disposal and cleanup
        // are written on the way there.
        const std::string log = TEST_FILED_MESSAGES();
        for (const char *line : {"Created", "Disposed", "Movie Cleanup"})
            EXPECT_EQ(log.find(line) != std::string::npos, c.lines) << line << "\n" << log;
        EXPECT_EQ(log.find("CPQT") != std::string::npos, c.lines);
    }
}

// A new movie saved: to a file not there yet, over a locked one, and into
// a folder that refuses new files (the old file stays whole and locked).
TEST_F(QtPlay, SavingNewMissingLockedAndRefused)
{
    if (!MEDIA_TOOL_PRESENT("ffmpeg", "-version")) GTEST_SKIP() << "no ffmpeg";
    struct Case { const char *what; bool existing, lockByte, refuse; int32_t result; };
    const Case cases[] = {
        {"a file not there yet", false, false, false, 0},
        {"over a locked file", true, true, false, 0},
        {"a folder refusing it", true, true, true, -1},
    };
    int i = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        gQtpEvents.clear();
        // A folder for each case, so the one that is made read-only does not affect the others.
        const std::string folder = dir + "/f" + std::to_string(i++);
        mkdir(folder.c_str(), 0755);
        const std::string target = folder + "/out.mov";
        if (c.existing) {
            // The helper takes a name relative to the test folder. i has already been counted up,
            // so i - 1 is this case's number.
            movie("f" + std::to_string(i - 1) + "/out.mov", {});
            chmod(target.c_str(), 0444);
        }
        // Kept to compare with the file after the refused save.
        const std::vector<uint8_t> before = TEST_READ_FILE(target);
        const CP_FSSPEC s = spec(target);
        // Makes a new, empty movie that will be saved to this file. The film already there is not
        // loaded, which is why a good save ends with no tracks.
        CP_QT *o = CP_QT_CREATE(0, &s, qtpHook, 0);
        ASSERT_NE(o, nullptr);
        ASSERT_TRUE(pump([] { return qtpCount(CP_QT_HOOK_OPENED) != 0; }));
        // Root writes into a read-only folder: for root it is made immutable.
        if (c.refuse) {
            if (geteuid() == 0) {
                // Not even root can add or rename files in an immutable folder, while plain
                // permission bits would not stop it.
                ASSERT_EQ(MEDIA_TOOL({"chattr", "+i", folder}).status, 0);
            } else {
                chmod(folder.c_str(), 0555);
            }
        }
        EXPECT_EQ(CP_QT_STORE(o, c.lockByte ? CP_QT_STORE_LOCKED : 0, nullptr), 1);
        ASSERT_TRUE(pump([] { return qtpCount(CP_QT_HOOK_SAVED) != 0; }));
        // Opened again right after the answer, so that the steps below can work with the folder's
        // file again.
        if (c.refuse) {
            // The attribute must go first, because the mode of an immutable folder cannot be
            // changed.
            if (geteuid() == 0) MEDIA_TOOL({"chattr", "-i", folder});
            chmod(folder.c_str(), 0755);
        }
        for (const QtpEvent &e : gQtpEvents)
            if (e.code == CP_QT_HOOK_SAVED) { EXPECT_EQ(e.result, c.result); }
        // Covers the refused save too: the old file was locked before and must be locked after it.
        EXPECT_EQ(qtpLocked(target), c.lockByte) << "the lock byte restores the lock in every case";
        const std::vector<uint8_t> after = TEST_READ_FILE(target);
        if (c.result == 0) {
            MV_MOVIE back = nullptr;
            // Reading the file back shows a complete movie, not merely a file that exists.
            EXPECT_EQ(MV_NEW_MOVIE_FROM_FILE(target, 0, &back), 0);
            EXPECT_EQ(MV_GET_MOVIE_TRACK_COUNT(back), 0) << "the new, empty movie";
            MV_DISPOSE_MOVIE(back);
        } else {
            EXPECT_TRUE(after == before) << "the old file is whole";
        }
        chmod(target.c_str(), 0644);
        CP_QT_DISPOSE(&o, 0);
        ASSERT_TRUE(pump([] { return gCP_QT_LIST == nullptr; }));
    }
}

TEST_F(QtPlay, AReaderRefusedOnTheThreadReadsAgainOnTheMainThread)
{
    if (!MEDIA_TOOL_PRESENT("ffmpeg", "-version")) GTEST_SKIP() << "no ffmpeg";
    const std::string path = movie("m.mov", {});
    // Turned off before the opening, which runs the reader on the task thread.
    MV_SET_READER_THREAD_SAFE(MV_READER_MOVIE, false);
    TEST_FILED_MESSAGES();
    CP_QT *o = open(path);
    ASSERT_NE(o, nullptr);
    EXPECT_NE(TEST_FILED_MESSAGES().find("The reader is not thread safe"), std::string::npos) << "refused there";
    // The failed first attempt is not reported: one opening gives one event, although the file was
    // read twice.
    ASSERT_EQ(qtpCount(CP_QT_HOOK_OPENED), 1u);
    for (const QtpEvent &e : gQtpEvents)
        if (e.code == CP_QT_HOOK_OPENED) { EXPECT_EQ(e.result, 0); }
    ASSERT_NE(o->movie, nullptr);
    EXPECT_EQ(MV_GET_MOVIE_THREAD_ATTACH_STATE(o->movie), 1) << "the main thread's";
    EXPECT_EQ(_CP_QT_DURATION_FRAMES(o), 10u);

    SCOPED_TRACE("a file that is not there: -1, no movie");
    // The first object's event carries 0 and would fail the check for -1 below.
    gQtpEvents.clear();
    CP_QT *none = open(dir + "/none.mov");
    ASSERT_NE(none, nullptr);
    for (const QtpEvent &e : gQtpEvents)
        if (e.code == CP_QT_HOOK_OPENED) { EXPECT_EQ(e.result, -1); }
    // The object itself is made even though its file is not there. Callers have to look at the
    // movie pointer.
    EXPECT_EQ(none->movie, nullptr);
}

TEST_F(QtPlay, TrackCodesLookupsAndNames)
{
    if (!MEDIA_TOOL_PRESENT("ffmpeg", "-version")) GTEST_SKIP() << "no ffmpeg";
    // The maps put the first tone before the picture and the second after it, so the tracks are
    // sound, video, sound and an index differs from a number within its type.
    const std::string path = movie("three.mov", {"-f", "lavfi", "-i", "sine=sample_rate=48000", "-f", "lavfi", "-i",
                                                 "sine=frequency=880:sample_rate=48000", "-t", "0.4", "-map", "1:a",
                                                 "-map", "0:v", "-map", "2:a", "-c:a", "pcm_s16be"});
    CP_QT *o = open(path);
    ASSERT_NE(o, nullptr);
    ASSERT_EQ(MV_GET_MOVIE_TRACK_COUNT(o->movie), 3);
    struct Row { uint32_t code; int32_t index; };
    // The high word is the type and the low word the number within that type. 0x20002 is the
    // second sound track, at index 3. A low word of 0 finds the first of its type, and a track
    // that is not there gives 0.
    const Row rows[] = {{0x20001, 1}, {0x10001, 2}, {0x20002, 3}, {0x20000, 1}, {0x10000, 2},
                        {0x20003, 0}, {0x60001, 0}, {0x30001, 0}};
    for (const Row &r : rows) {
        SCOPED_TRACE(r.code);
        MV_TRACK t = nullptr;
        MV_MEDIA md = nullptr;
        // Starts at 99, so a failed lookup has to write the 0 expected below.
        uint32_t id = 99;
        EXPECT_EQ(CP_QT_TRACK_FIND_BY_ID(o, r.code, &t, &md, &id), r.index);
        EXPECT_EQ(t, r.index ? MV_GET_MOVIE_INDTRACK(o->movie, r.index) : nullptr);
        EXPECT_EQ(id, t ? t->id : 0u);
        // A code with low word 0 is left out, as it comes back with a real number: 0x20000 finds
        // track 1, whose own code is 0x20001.
        if (r.index && (r.code & 0xFFFF)) {
            EXPECT_EQ(_CP_QT_MOVIE_TRACK_2_TRACKID(o->movie, nullptr, t->id), r.code) << "and back";
        }
    }
    // All three results start with real values, so the call has to clear them itself when it finds
    // nothing.
    MV_TRACK t = MV_GET_MOVIE_INDTRACK(o->movie, 1);
    MV_MEDIA md = t->media.get();
    uint32_t id = 7;
    // Unlike the lookup by code, which gives 0, this one gives 3 tracks + 1 = 4 when nothing
    // matches.
    EXPECT_EQ(CP_QT_TRACK_FIND_FIRST_BY_TYPE(o, QT_TRACK_TEXT >> 16, 0, &t, &md, &id), 4) << "count + 1";
    EXPECT_EQ(t, nullptr);
    EXPECT_EQ(md, nullptr);
    EXPECT_EQ(id, 0u);
    // With the first sound track off and the other on, the enabled-only search must pass over
    // index 1 and reach index 3.
    MV_SET_TRACK_ENABLED(MV_GET_MOVIE_INDTRACK(o->movie, 1), false);
    MV_SET_TRACK_ENABLED(MV_GET_MOVIE_INDTRACK(o->movie, 3), true);   // ffmpeg leaves it off
    EXPECT_EQ(CP_QT_TRACK_FIND_FIRST_BY_TYPE(o, QT_TRACK_SOUND >> 16, 1, &t, nullptr, nullptr), 3) << "enabled only";
    EXPECT_EQ(CP_QT_TRACK_FIND_FIRST_BY_TYPE(o, QT_TRACK_SOUND >> 16, 0, &t, nullptr, nullptr), 1);

    struct Name { uint32_t code; const char *name; };
    // Names are made from the code alone: the movie has two sound tracks, yet code 0x20003 still
    // gets a name. A type without a name of its own is called unknown.
    const Name names[] = {{0x20003, "Sound Track 3"}, {0x30001, "Effect Track 1"}, {0x50002, "Unknown Track 2"},
                          {0x10001, "Video Track 1"}};
    for (const Name &n : names) {
        uint8_t name[256] = {};
        EXPECT_EQ(CP_QT_TRACK_GET_PROPERTY(o, n.code, CP_QT_TP_NAME, name), 1);
        EXPECT_EQ(std::string(reinterpret_cast<char *>(name + 1), name[0]), n.name);
    }

    SCOPED_TRACE("two time-code tracks are both 0x60001");
    MV_MOVIE m = nullptr;
    ASSERT_EQ(MV_NEW_MOVIE(&m), 0);
    MV_TRACK tc[2] = {};
    // Taken by reference, so the new tracks are stored in the array.
    for (MV_TRACK &x : tc) {
        MV_MEDIA tmd = nullptr;
        ASSERT_EQ(MV_NEW_MOVIE_TRACK(m, 0, 0, 0, &x), 0);
        ASSERT_EQ(MV_NEW_TRACK_MEDIA(x, MV_TIMECODE_TYPE, 25, nullptr, &tmd), 0);
    }
    // Time-code tracks are not numbered, so the code cannot tell the two apart and looking it up
    // gives the first.
    EXPECT_EQ(_CP_QT_MOVIE_TRACK_2_TRACKID(m, tc[0], 0), QT_TIMECODE_TRACK_CODE);
    EXPECT_EQ(_CP_QT_MOVIE_TRACK_2_TRACKID(m, tc[1], 0), QT_TIMECODE_TRACK_CODE);
    MV_TRACK first = nullptr;
    EXPECT_EQ(_CP_QT_MOVIE_TRACKID_2_INDEX(m, QT_TIMECODE_TRACK_CODE, &first, nullptr), 1);
    EXPECT_EQ(first, tc[0]);
    MV_DISPOSE_MOVIE(m);
}

// The information table of a movie the layer writes: a 20-channel sound
// track with labels (bounded to 18 meters), a video track drawn with alpha.
TEST_F(QtPlay, TrackInformationLabelsAndLevels)
{
    const std::string path = dir + "/wide.mov";
    MV_MOVIE m = nullptr;
    ASSERT_EQ(MV_NEW_MOVIE(&m), 0);
    MV_TRACK video = nullptr, sound = nullptr;
    MV_MEDIA vmd = nullptr, smd = nullptr;
    ASSERT_EQ(MV_NEW_MOVIE_TRACK(m, 64 << 16, 48 << 16, 0, &video), 0);
    ASSERT_EQ(MV_NEW_TRACK_MEDIA(video, MV_VIDEO_TYPE, 25, nullptr, &vmd), 0);
    // This mode makes the object see a movie drawn with alpha, which the state bit below shows.
    vmd->graphicsMode = 0x100;
    // '2vuy' takes two bytes a pixel, hence 64 * 48 * 2.
    const std::vector<uint8_t> frame(64 * 48 * 2, 0x80);
    ASSERT_EQ(MV_ADD_MEDIA_SAMPLE(vmd, frame.data(), uint32_t(frame.size()), 1,
                                  MV_IMAGE_DESC_MAKE({MV_FOUR("2vuy"), 64, 48}), 1, true, nullptr), 0);
    ASSERT_EQ(MV_INSERT_MEDIA_INTO_TRACK(video, 0, 0, 1, MV_FIXED_ONE), 0);
    ASSERT_EQ(MV_NEW_MOVIE_TRACK(m, 0, 0, 0x100, &sound), 0);
    ASSERT_EQ(MV_NEW_TRACK_MEDIA(sound, MV_SOUND_TYPE, 48000, nullptr, &smd), 0);
    MV_SOUND_DESC d{};
    d.format = MV_FOUR("twos");
    d.channels = 20;
    d.sampleSize = 16;
    d.sampleRate = 48000u << 16;
    // 20 channels of 2 bytes each make 40, which is also the sample size passed below.
    d.bytesPerFrame = 40;
    for (uint32_t c = 0; c < 20; c++) d.labels.push_back(MV_CHANNEL_DISCRETE + c);
    const std::vector<uint8_t> pcm(40 * 480, 0);
    // 480 samples at 48000 a second are a hundredth of a second of silence.
    ASSERT_EQ(MV_ADD_MEDIA_SAMPLE(smd, pcm.data(), 40, 1, MV_SOUND_DESC_MAKE(d), 480, true, nullptr), 0);
    ASSERT_EQ(MV_INSERT_MEDIA_INTO_TRACK(sound, 0, 0, 480, MV_FIXED_ONE), 0);
    ASSERT_EQ(MV_PUT_MOVIE_INTO_FILE(m, path), 0);
    MV_DISPOSE_MOVIE(m);

    CP_QT *o = open(path);
    ASSERT_NE(o, nullptr);
    EXPECT_TRUE(o->state & CP_QT_STATE_ALPHA);
    EXPECT_FALSE(o->state & CP_QT_STATE_TIMECODE);
    // The track table is announced once for the whole movie, not once for each track.
    ASSERT_EQ(qtpCount(CP_QT_HOOK_TRACKS), 1u);
    CP_QT_TRACK_INFO info{};
    ASSERT_EQ(CP_QT_TRACK_GET_PROPERTY(o, 0x20001, CP_QT_TP_INFO, &info), 1);
    EXPECT_EQ(info.channels, 20);
    EXPECT_EQ(info.bits, 16);
    EXPECT_EQ(info.flags, uint32_t(CP_QT_TI_LABELS));
    EXPECT_EQ(info.labels.count, 20);
    EXPECT_EQ(info.labels.labels[19], MV_CHANNEL_DISCRETE + 19);
    CP_QT_LEVELS lv{};
    ASSERT_EQ(CP_QT_TRACK_GET_PROPERTY(o, 0x20001, CP_QT_TP_LEVELS, &lv), 1);
    EXPECT_EQ(lv.kind, CP_QT_LEVELS_KIND);
    // The track has 20 channels but the table has room for 18, so the last two get no meter.
    EXPECT_EQ(lv.count, CP_QT_MAX_METERS) << "bounded by the meters";
    // Meter ids count from 1 while the discrete labels count from 0, so the channel labelled
    // discrete 17 has id 18.
    EXPECT_EQ(lv.ids[17], 18);

    // Only two labels are given for 20 channels. They replace the first two, and the others keep
    // what they had.
    CP_QT_CHANNEL_LABELS set{};
    set.count = 2;
    set.labels[0] = MV_CHANNEL_LEFT;
    set.labels[1] = MV_CHANNEL_RIGHT;
    EXPECT_EQ(CP_QT_TRACK_SET_PROPERTY(o, 0x20001, CP_QT_TP_LABELS, &set, 0), 1);
    CP_QT_CHANNEL_LABELS got{};
    ASSERT_EQ(CP_QT_TRACK_GET_PROPERTY(o, 0x20001, CP_QT_TP_LABELS, &got), 1);
    EXPECT_EQ(got.count, 20) << "the layout keeps its channels";
    EXPECT_EQ(got.labels[0], MV_CHANNEL_LEFT);
    EXPECT_EQ(got.labels[1], MV_CHANNEL_RIGHT);
    EXPECT_EQ(got.labels[2], MV_CHANNEL_DISCRETE + 2);
    EXPECT_EQ(CP_QT_TRACK_GET_PROPERTY(o, 0x10001, CP_QT_TP_LABELS, &got), 0) << "sound tracks only";

    // Both are percentages. A volume of 50 becomes 128, half of the full 256, and a balance of 200
    // becomes 256.
    const float volume = 50, balance = 200;
    EXPECT_EQ(CP_QT_TRACK_SET_PROPERTY(o, 0x20001, CP_QT_TP_VOLUME, &volume, 0), 1);
    EXPECT_EQ(CP_QT_TRACK_SET_PROPERTY(o, 0x20001, CP_QT_TP_BALANCE, &balance, 0), 1);
    MV_TRACK s = MV_GET_MOVIE_INDTRACK(o->movie, 2);
    EXPECT_EQ(s->volume, 128);
    EXPECT_EQ(s->media->balance, 256);
}

// Each sound track's meters show its own sound: a silent track reads 0
// while the tone beside it moves.
TEST_F(QtPlay, EachSoundTrackMetersItsOwnSound)
{
    const std::string path = dir + "/two.mov";
    ASSERT_EQ(MEDIA_FFMPEG({"-f", "lavfi", "-i", "sine=frequency=1000:sample_rate=48000:duration=1", "-f", "lavfi", "-i",
                            "anullsrc=r=48000:cl=mono", "-t", "1", "-map", "0", "-map", "1", "-c:a", "pcm_s16be", path}),
              0);
    CP_QT *o = open(path);
    ASSERT_NE(o, nullptr);
    ASSERT_NE(o->movie, nullptr);
    // Half a second in, with sound on both sides of the position, so the meter does not read the
    // start or the end of the tone.
    ASSERT_EQ(MV_SET_MOVIE_TIME(o->movie, o->movie->timeScale / 2), 0);
    // Set to play, as the test wants the levels of a moving movie. It is stopped again at the end.
    ASSERT_EQ(MV_SET_MOVIE_RATE(o->movie, MV_FIXED_ONE), 0);
    CP_QT_LEVELS tone{}, silent{};
    ASSERT_EQ(CP_QT_TRACK_GET_PROPERTY(o, 0x20001, CP_QT_TP_LEVELS, &tone), 1);
    ASSERT_EQ(CP_QT_TRACK_GET_PROPERTY(o, 0x20002, CP_QT_TP_LEVELS, &silent), 1);
    ASSERT_EQ(tone.count, 1);
    ASSERT_EQ(silent.count, 1);
    // ffmpeg's sine source has an amplitude of one eighth of full scale, which is 0.125.
    EXPECT_NEAR(tone.levels[0], 0.125, 0.01);
    EXPECT_EQ(silent.levels[0], 0.0f);
    MV_SET_MOVIE_RATE(o->movie, 0);
}

// The display of a time-code track: the measured box centred at the bottom
// of the video, or of 360 x 30 without video.
TEST_F(QtPlay, TimeCodeDisplayPlacedAtTheBottomCentre)
{
    ASSERT_EQ(MV_ENTER_MOVIES(), 0);
    MV_MOVIE m = nullptr;
    ASSERT_EQ(MV_NEW_MOVIE(&m), 0);
    MV_TRACK tc = nullptr, video = nullptr, bare = nullptr;
    MV_MEDIA md = nullptr;
    ASSERT_EQ(MV_NEW_MOVIE_TRACK(m, 0, 0, 0, &tc), 0);
    ASSERT_EQ(MV_NEW_TRACK_MEDIA(tc, MV_TIMECODE_TYPE, 25, nullptr, &md), 0);
    ASSERT_EQ(MV_NEW_MOVIE_TRACK(m, 720 << 16, 576 << 16, 0, &video), 0);
    ASSERT_EQ(MV_NEW_MOVIE_TRACK(m, 0, 0, 0, &bare), 0);
    // The last two fields are the area the box is placed in: the video's size, or 360 x 30 when
    // there is no video track.
    struct Case { MV_TRACK video; int32_t visible; int16_t size; int32_t w, h; };
    const Case cases[] = {{nullptr, 1, 0, 360, 30}, {video, 0, 24, 720, 576}};
    // The cases build on each other: the default size comes first and the 24-point one must then
    // be taller.
    int32_t lastHeight = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.w);
        ASSERT_EQ(CP_QT_TC_SET_VISIBLE(tc, c.video, c.visible, c.size), 1);
        const int32_t w = tc->width >> 16, h = tc->height >> 16;
        EXPECT_GT(w, 25);
        EXPECT_GT(h, lastHeight) << "15 points by default, then 24";
        lastHeight = h;
        // Both halves are rounded down separately. A box 101 wide in 360 goes to 180 - 50 = 130,
        // whereas (360 - 101) / 2 would give 129.
        EXPECT_EQ(tc->matrix[6], (c.w / 2 - w / 2) << 16);
        // The lower edge of the box meets the lower edge of the area.
        EXPECT_EQ(tc->matrix[7], (c.h - h) << 16);
        // Hiding the time code still measures and places it. Only the track and the display flag
        // are switched off.
        EXPECT_EQ(tc->enabled, c.visible != 0);
        EXPECT_EQ((md->tcDisplay.flags & MV_TC_SHOW_TIMECODE) != 0, c.visible != 0);
        EXPECT_EQ(md->tcDisplay.face, 1);
        EXPECT_EQ(md->tcDisplay.fore[0], CP_QT_TC_TEXT_GREY);
        EXPECT_EQ(md->tcDisplay.back[2], CP_QT_TC_BACK_GREY);
    }
    // A track without media has nowhere to keep the display settings, so it is refused like a null
    // track.
    EXPECT_EQ(CP_QT_TC_SET_VISIBLE(bare, nullptr, 1, 0), 0) << "no media";
    EXPECT_EQ(CP_QT_TC_SET_VISIBLE(nullptr, nullptr, 1, 0), 0);
    MV_DISPOSE_MOVIE(m);
}

// Three references into a DV file queued, then a save: ffprobe follows
// them; a second save with an empty queue only saves.
TEST_F(QtPlay, SampleReferencesAddedByTheSave)
{
    if (!MEDIA_TOOL_PRESENT("ffmpeg", "-version")) GTEST_SKIP() << "no ffmpeg";
    const std::string dv = dir + "/frames.dv", path = dir + "/refs.mov";
    ASSERT_EQ(MEDIA_FFMPEG({"-f", "lavfi", "-i", "testsrc=size=720x576:rate=25", "-frames:v", "6", "-c:v", "dvvideo",
                            "-pix_fmt", "yuv420p", "-f", "dv", dv}),
              0);
    // The bytes of one 720 x 576 DV frame at 25 frames a second. The file size below confirms it,
    // because the offsets of the references rest on it.
    constexpr uint32_t kFrame = 144000;
    ASSERT_EQ(TEST_READ_FILE(dv).size(), 6 * kFrame);
    const CP_FSSPEC s = spec(path);
    CP_QT *o = CP_QT_CREATE(0, &s, qtpHook, 0);
    ASSERT_NE(o, nullptr);
    ASSERT_TRUE(pump([] { return qtpCount(CP_QT_HOOK_OPENED) != 0; }));
    MV_DATA_REF ref;
    // The media is bound to the DV file, so offsets in the records count from the start of that
    // file.
    ASSERT_EQ(MV_DATA_REF_FROM_PATH(dv, path, &ref), 0);
    MV_TRACK t = nullptr;
    MV_MEDIA md = nullptr;
    ASSERT_EQ(MV_NEW_MOVIE_TRACK(o->movie, 720 << 16, 576 << 16, 0, &t), 0);
    ASSERT_EQ(MV_NEW_TRACK_MEDIA(t, MV_VIDEO_TYPE, 25, &ref, &md), 0);
    const std::vector<uint8_t> desc = MV_IMAGE_DESC_MAKE({MV_FOUR("dvcp"), 720, 576});
    for (uint32_t i = 0; i < 3; i++) {
        // Each record covers two frames that follow one another: offsets 0, 288000 and 576000, six
        // frames in all.
        const CP_QT_SAMPLE_REF_REC rec{uint64_t(i) * 2 * kFrame, kFrame, 1, 2, 0};
        EXPECT_EQ(CP_QT_APPEND_MEDIA_SAMPLES(o, 0, &rec, md, t, desc, 1, 2), 1);
    }
    EXPECT_EQ(MV_GET_TRACK_DURATION(t), 0) << "nothing before the save";
    for (int save = 1; save <= 2; save++) {
        SCOPED_TRACE(save);
        EXPECT_EQ(CP_QT_STORE(o, 0, nullptr), 1);
        // The list is not emptied between the saves, so the number of events tells which save has
        // ended.
        ASSERT_TRUE(pump([&] { return qtpCount(CP_QT_HOOK_SAVED) == size_t(save); }));
        EXPECT_EQ(gQtpEvents.back().result, 0);
        // ffprobe does not open files that a movie refers to unless it is told to with this
        // option.
        const auto p = MEDIA_PROBE(path, {"-enable_drefs", "1", "-count_packets"});
        // Still 6 after the second save: the queue was used up by the first and nothing is added
        // twice.
        EXPECT_EQ(p.count("0.nb_read_packets") ? p.at("0.nb_read_packets") : "", "6");
        EXPECT_EQ(p.count("0.codec_name") ? p.at("0.codec_name") : "", "dvvideo");
    }
    // The six frames alone are 864000 bytes, so a file this small can hold only references to
    // them.
    EXPECT_LT(TEST_READ_FILE(path).size(), 10000u) << "the frames stay in their file";
}

// A movie with a proxy for its video track: read with proxies on, the proxy
// plays and the full track is off; read without, nothing is swapped.
TEST_F(QtPlay, ProxyTracksSwappedWhenRead)
{
    if (!MEDIA_TOOL_PRESENT("ffmpeg", "-version")) GTEST_SKIP() << "no ffmpeg";
    // The second input is a smaller picture, mapped after the first, so track 2 can serve as the
    // proxy of track 1.
    const std::string two = movie("two.mov", {"-f", "lavfi", "-i", "testsrc=size=32x24:rate=25", "-frames:v", "10",
                                              "-map", "0:v", "-map", "1:v"});
    MV_MOVIE m = nullptr;
    ASSERT_EQ(MV_ENTER_MOVIES(), 0);
    ASSERT_EQ(MV_NEW_MOVIE_FROM_FILE(two, 0, &m), 0);
    uint8_t code[4];
    // The proxy's user data names the track it stands for by its code, stored big-endian: 0x10001,
    // the first video track.
    CORE_PUT_BE32(code, 0x10001);
    ASSERT_EQ(MV_ADD_USER_DATA(m, MV_GET_MOVIE_INDTRACK(m, 2), QT_PROXY_UDATA, code, 4), 0);
    MV_SET_TRACK_ENABLED(MV_GET_MOVIE_INDTRACK(m, 2), true);   // ffmpeg leaves the second video off
    const std::string path = dir + "/proxy.mov";
    ASSERT_EQ(MV_PUT_MOVIE_INTO_FILE(m, path), 0);
    MV_DISPOSE_MOVIE(m);
    for (const bool proxies : {true, false}) {
        SCOPED_TRACE(proxies);
        gQtpEvents.clear();
        CP_QT *o = open(path, 0, proxies ? uint32_t(CP_QT_STATE_PROXY) : 0u);
        ASSERT_NE(o, nullptr);
        ASSERT_NE(o->movie, nullptr);
        EXPECT_EQ(MV_GET_MOVIE_INDTRACK(o->movie, 1)->enabled, !proxies) << "the full-quality track";
        // The proxy is on in both rounds, so a swap can be seen only in the full-quality track.
        EXPECT_TRUE(MV_GET_MOVIE_INDTRACK(o->movie, 2)->enabled) << "the proxy";
        CP_QT_DISPOSE(&o, 0);
        ASSERT_TRUE(pump([] { return gCP_QT_LIST == nullptr; }));
    }
}

// A growing file on the fixed tick clock: its date is looked at every 10
// seconds; the first look only remembers it; a grown file is re-read and
// only the new part appended; a touched but not longer one appends nothing.
TEST_F(QtPlay, GrowingFileReReadAndAppended)
{
    if (!MEDIA_TOOL_PRESENT("ffmpeg", "-version")) GTEST_SKIP() << "no ffmpeg";
    const std::string path = movie("grow.mov", {}, 10);
    auto setDate = [&](time_t seconds) {
        // Access and modification time are both set. An exact date keeps the test free of the real
        // clock.
        const struct timespec ts[2] = {{seconds, 0}, {seconds, 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), ts, 0), 0);
    };
    setDate(1000000);
    CP_CORE_GET_BEHAVIOR()->logFlags = CP_APBE_LF_QT_DEBUG;
    // The flag makes the object look at its file again, and the deadline for that is set when it
    // is created.
    CP_QT *o = open(path, CP_QT_F_GROWING);
    ASSERT_NE(o, nullptr);
    ASSERT_TRUE(o->state & CP_QT_STATE_GROWING);
    // Equal only because the tick clock stands still: the same mark computed now gives the same
    // value.
    EXPECT_EQ(o->rereadDeadline, TIMEOUT_MARK(0, 10)) << "armed when created";
    TEST_FILED_MESSAGES();

    SCOPED_TRACE("a date that never changes");
    advance(10);
    pass();
    EXPECT_TRUE(o->haveModified);
    // The deadline is not set anew by the first look, so the next pass looks again without a wait.
    EXPECT_TRUE(TIMEOUT_IS_EXPIRED(o->rereadDeadline)) << "the first look only remembers";
    // Each turn looks at the unchanged date, sets the deadline and then moves the clock up to it.
    // After the last turn the deadline has run out once more.
    for (int i = 0; i < 3; i++) {
        pass();
        EXPECT_EQ(o->rereadDeadline, TIMEOUT_MARK(0, 10)) << "looked at again in 10 s";
        advance(10);
    }
    EXPECT_EQ(TEST_FILED_MESSAGES().find("Reloading movie"), std::string::npos);

    SCOPED_TRACE("a writer appends ten frames");
    // The longer movie is written under another name and renamed over the first, so the object
    // cannot read a half-written file.
    const std::string longer = movie("longer.mov", {}, 20);
    ASSERT_EQ(rename(longer.c_str(), path.c_str()), 0);
    setDate(1000100);
    // Taken before pumping, since opening the file has already reported a duration. The clock need
    // not move here, as the loop above left the deadline expired.
    const size_t durations = qtpCount(CP_QT_HOOK_CHANGED, CP_QT_SUB_DURATION);
    ASSERT_TRUE(pump([&] { return qtpCount(CP_QT_HOOK_CHANGED, CP_QT_SUB_DURATION) > durations; }));
    EXPECT_EQ(qtpCount(CP_QT_HOOK_CHANGED, CP_QT_SUB_GROWN), 1u);
    EXPECT_EQ(_CP_QT_DURATION_FRAMES(o), 20u);
    MV_TRACK v = MV_GET_MOVIE_INDTRACK(o->movie, 1);
    // 10 old frames and 10 new ones. Appending the whole file again would give 30.
    EXPECT_EQ(v->media->samples.size(), 20u) << "only the new part inserted";
    EXPECT_EQ(o->rereadDeadline, TIMEOUT_MARK(0, 10)) << "armed again";
    const std::string log = TEST_FILED_MESSAGES();
    EXPECT_NE(log.find("Reloading movie Done"), std::string::npos) << log;

    SCOPED_TRACE("touched, nothing longer");
    // A new date is enough for another reading, but with the length unchanged no growth may be
    // reported.
    setDate(1000200);
    // Needed this time, because the last reading set the deadline 10 seconds ahead.
    advance(10);
    const size_t again = qtpCount(CP_QT_HOOK_CHANGED, CP_QT_SUB_DURATION);
    ASSERT_TRUE(pump([&] { return qtpCount(CP_QT_HOOK_CHANGED, CP_QT_SUB_DURATION) > again; }));
    EXPECT_EQ(qtpCount(CP_QT_HOOK_CHANGED, CP_QT_SUB_GROWN), 1u);
    EXPECT_EQ(v->media->samples.size(), 20u);
}

// The time-code scan on movies ffmpeg makes.
TEST_F(QtPlay, TimeCodeScanSegments)
{
    if (!MEDIA_TOOL_PRESENT("ffmpeg", "-version")) GTEST_SKIP() << "no ffmpeg";
    // The break threshold is set before the scans, as it belongs to the global behaviour and not
    // to the object.
    CP_CORE_GET_BEHAVIOR()->tcBreakThreshold = 1;
    // Two parts with different start codes: the movie's ten frames shown
    // twice, the second time under a time-code sample of its own.
    const std::string a = movie("a.mov", {"-timecode", "10:00:00:00"}, 10);
    MV_MOVIE ma = nullptr;
    ASSERT_EQ(MV_ENTER_MOVIES(), 0);
    ASSERT_EQ(MV_NEW_MOVIE_FROM_FILE(a, 0, &ma), 0);
    MV_TRACK v = nullptr, tc = nullptr;
    ASSERT_TRUE(QT_MOVIE_CODE_2_INDEX(ma, 0x10001, &v, nullptr));
    ASSERT_TRUE(QT_MOVIE_CODE_2_INDEX(ma, QT_TIMECODE_TRACK_CODE, &tc, nullptr));
    // Measured before the insertion, which doubles the track.
    const int64_t length = MV_GET_TRACK_DURATION(v);
    // The track is its own source: frames 0 to 10 are put in again at its end, so 10 frames become
    // 20.
    ASSERT_EQ(MV_INSERT_TRACK_SEGMENT(v, v, 0, length, length), 0);
    MV_MEDIA md = MV_GET_TRACK_MEDIA(tc);
    // The new time-code sample lasts as long as the existing one, so the second part also covers
    // 10 frames.
    const int64_t span = MV_GET_MEDIA_DURATION(md);
    uint8_t start[4];
    CORE_PUT_BE32(start, 90000);   // 01:00:00:00 at 25 frames
    int64_t at = 0;
    ASSERT_EQ(MV_ADD_MEDIA_SAMPLE(md, start, 4, uint32_t(span), md->descs[0], 1, true, &at), 0);
    // Put at the end of the time-code track, where the repeated pictures begin. The value at is
    // the media time the new sample was given.
    ASSERT_EQ(MV_INSERT_MEDIA_INTO_TRACK(tc, MV_GET_TRACK_DURATION(tc), at, span, MV_FIXED_ONE), 0);
    const std::string joined = dir + "/joined.mov";
    ASSERT_EQ(MV_PUT_MOVIE_INTO_FILE(ma, joined), 0);
    MV_DISPOSE_MOVIE(ma);

    struct Seg { uint32_t position, timeCode, frames; };
    struct Case { const char *what; std::string path; uint16_t format; std::vector<Seg> segments; bool data; };
    // Time codes are packed one byte each for hours, minutes, seconds and frames: 0x0A000000 is
    // 10:00:00:00 and 0x00003B1C is 00:00:59;28. In drop frame the count goes from 00:00:59;29 to
    // 00:01:00;02, and that jump must not start a second segment.
    const Case cases[] = {
        {"continuous at 25", movie("c.mov", {"-timecode", "10:00:00:00"}, 12), SMPTE_F_25,
         {{0, 0x0A000000, 12}}, true},
        {"two parts", joined, SMPTE_F_25, {{0, 0x0A000000, 10}, {SMPTE_FRAMES2TIME(10), 0x01000000, 10}}, true},
        {"drop frame across a minute", movie("d.mov", {"-r", "30000/1001", "-timecode", "00:00:59;28"}, 6),
         SMPTE_F_2997_DROP, {{0, 0x00003B1C, 6}}, true},
        {"no time-code track", movie("n.mov", {}, 5), SMPTE_F_25, {}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        gQtpEvents.clear();
        // Set before opening, since frames and packed times are both worked out in the current
        // format.
        SMPTE_SET_FORMAT(c.format);
        CP_QT *o = open(c.path);
        ASSERT_NE(o, nullptr);
        ASSERT_NE(o->movie, nullptr);
        EXPECT_EQ((o->state & CP_QT_STATE_TIMECODE) != 0, c.data);
        TEST_FILED_MESSAGES();
        const uint32_t word = 1;
        ASSERT_EQ(_CP_QT_TASK_Q(o, 0, CP_QT_TASK_TC_SCAN, &word, sizeof word), 1);
        ASSERT_TRUE(pump([] { return qtpCount(CP_QT_HOOK_SCANNED) != 0; }));
        // The idle pass after the scan may report the time behind it.
        const QtpEvent &e = *std::find_if(gQtpEvents.begin(), gQtpEvents.end(),
                                          [](const QtpEvent &x) { return x.code == CP_QT_HOOK_SCANNED; });
        EXPECT_EQ(e.hasData, c.data);
        // The event gives the size of its data in bytes, not the number of segments. It is 0 for a
        // movie without a time-code track.
        EXPECT_EQ(e.extra, c.segments.size() * sizeof(CP_QT_TC_SEGMENT));
        ASSERT_EQ(e.segments.size(), c.segments.size());
        for (size_t i = 0; i < c.segments.size(); i++) {
            EXPECT_EQ(e.segments[i].kind, CP_QT_TC_SEGMENT_KIND);
            EXPECT_EQ(e.segments[i].position, c.segments[i].position) << i;
            EXPECT_EQ(e.segments[i].timeCode, c.segments[i].timeCode) << i;
            EXPECT_EQ(e.segments[i].duration.frameCount, c.segments[i].frames) << i;
        }
        // The movie is the main thread's again once the scan is done: the
        // idle pass goes on serving and reporting without a refusal.
        const uint32_t three = SMPTE_FRAMES2TIME(3);
        // A go-to needs the movie on the main thread. If the scan had kept it, the log would say
        // so below.
        ASSERT_EQ(CP_QT_DO(o, CP_QT_DO_GOTO, &three), 1);
        ASSERT_TRUE(pump([&] { return !o->pending && o->currentTime == three; })) << TEST_FILED_MESSAGES();
        const std::string log = TEST_FILED_MESSAGES();
        EXPECT_EQ(log.find("another thread"), std::string::npos) << log;
        CP_QT_DISPOSE(&o, 0);
        ASSERT_TRUE(pump([] { return gCP_QT_LIST == nullptr; }));
    }
}

/* ---------------------------------------------------------------- controls and display */

namespace {

// Each pass of one object's idle, counted.
void passes(CP_QT *o, int n)
{
    // Calls the idle of this one object directly, so a test can look at the request bits between
    // two steps.
    for (int i = 0; i < n; i++) _CP_QT_IDLE_ONE(o);
}

uint32_t frameWord(uint32_t frames) { return SMPTE_FRAMES2TIME(frames); }

uint32_t timeOf(CP_QT *o)
{
    uint32_t t = SMPTE_NO_TIME;
    EXPECT_EQ(CP_QT_GET_PROPERTY(o, CP_QT_P_TIME, &t), 1);
    return t;
}

// Its address travels as the refCon of a frame request, so it has to live until the answer has
// come. The result starts at 99, which is neither of the answers 0 and -1.
struct FrameAnswer {
    int calls = 0;
    int32_t result = 99;
};
void frameAnswered(CP_QT *, uint32_t code, int32_t result, uintptr_t refCon)
{
    auto *a = reinterpret_cast<FrameAnswer *>(refCon);
    EXPECT_EQ(code, CP_QT_FRAME_DRAWN);
    a->calls++;
    a->result = result;
}

}  // namespace

// A go-to lands on the frame asked, or on the last frame at or past the
// end (frame 0 of an empty movie), in three passes: go-to, update, service.
TEST_F(QtPlay, GoToClampsAndTakesThreePasses)
{
    if (!MEDIA_TOOL_PRESENT("ffmpeg", "-version")) GTEST_SKIP() << "no ffmpeg";
    CP_QT *o = open(movie("m.mov", {}, 10));
    ASSERT_NE(o, nullptr);
    // Ten frames are numbered 0 to 9, so both 10 and 250 land on 9.
    const struct { uint32_t asked, lands; } kCases[] = {{3, 3}, {9, 9}, {10, 9}, {250, 9}, {0, 0}};
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.asked);
        const uint32_t t = frameWord(c.asked);
        ASSERT_EQ(CP_QT_DO(o, CP_QT_DO_GOTO, &t), 1);
        // The target is limited inside the call itself, before any pass has run.
        EXPECT_EQ(o->targetTime, frameWord(c.lands));
        // All three requests are set together and each pass takes off one, so the order of the
        // steps can be read from what is left.
        EXPECT_EQ(o->pending, uint32_t(CP_QT_REQ_GOTO | CP_QT_REQ_UPDATE | CP_QT_REQ_TASK));
        passes(o, 1);
        EXPECT_EQ(o->pending, uint32_t(CP_QT_REQ_UPDATE | CP_QT_REQ_TASK)) << "the go-to";
        // The new time is already reported after the first pass, before the picture has been
        // updated.
        EXPECT_EQ(timeOf(o), frameWord(c.lands));
        passes(o, 1);
        EXPECT_EQ(o->pending, uint32_t(CP_QT_REQ_TASK)) << "the update";
        passes(o, 1);
        EXPECT_EQ(o->pending, 0u) << "the service";
    }
    ASSERT_EQ(CP_QT_DO(o, CP_QT_DO_END, nullptr), 1);
    EXPECT_EQ(o->targetTime, frameWord(9)) << "go to end: the last frame";

    // An empty movie: everything lands on frame 0.
    CP_QT *empty = CP_QT_CREATE(0, nullptr, qtpHook, 0);
    ASSERT_NE(empty, nullptr);
    // Waits for two openings, because the event of the first movie is still in the list.
    ASSERT_TRUE(pump([&] { return qtpCount(CP_QT_HOOK_OPENED) >= 2; }));
    const uint32_t five = frameWord(5);
    ASSERT_EQ(CP_QT_DO(empty, CP_QT_DO_GOTO, &five), 1);
    EXPECT_EQ(empty->targetTime, 0u);
    ASSERT_EQ(CP_QT_DO(empty, CP_QT_DO_END, nullptr), 1);
    EXPECT_EQ(empty->targetTime, 0u);
}

// Speeds become rates (sign x speed^2 / 1500, times the behaviour's factor),
// speed 0 only stops; volume in percent to 200; unknown codes refused.
TEST_F(QtPlay, SpeedsVolumesAndUnknownCodes)
{
    if (!MEDIA_TOOL_PRESENT("ffmpeg", "-version")) GTEST_SKIP() << "no ffmpeg";
    CP_QT *o = open(movie("m.mov", {}, 10));
    ASSERT_NE(o, nullptr);
    // 38.73 squared is almost exactly 1500, so it gives a rate of 1. A negative speed keeps its
    // sign, a factor of 2 doubles the rate and a factor of 0 leaves it as it is.
    const struct { float speed, factor, rate; } kSpeeds[] = {{38.73f, 0, 1.0f}, {-38.73f, 0, -1.0f}, {38.73f, 2.0f, 2.0f}};
    for (const auto &c : kSpeeds) {
        SCOPED_TRACE(c.speed * (c.factor + 1));
        // The factor for speeds is read from this field, the same one that the time-code scan test
        // sets.
        CP_CORE_GET_BEHAVIOR()->tcBreakThreshold = c.factor;
        // Emptied by hand, as no pass runs here and requests of the previous case would still be
        // set.
        o->pending = 0;
        ASSERT_EQ(CP_QT_DO(o, CP_QT_DO_PLAY, &c.speed), 1);
        int32_t rate = 0;
        ASSERT_EQ(CP_QT_GET_PROPERTY(o, CP_QT_P_RATE, &rate), 1);
        // Rates are 16.16 numbers, so 65536 is normal speed.
        EXPECT_NEAR(rate / 65536.0, c.rate, 0.01);
        EXPECT_EQ(o->pending, uint32_t(CP_QT_REQ_START));
    }
    o->pending = 0;
    const int32_t before = o->playRate;
    const float zero = 0.0f;
    ASSERT_EQ(CP_QT_DO(o, CP_QT_DO_PLAY, &zero), 1);
    EXPECT_EQ(o->pending, uint32_t(CP_QT_REQ_STOP)) << "speed 0 only stops";
    // Stopping keeps the rate that was chosen last.
    EXPECT_EQ(o->playRate, before);
    // Without a speed it plays at the normal rate, not at the last one.
    ASSERT_EQ(CP_QT_DO(o, CP_QT_DO_PLAY, nullptr), 1);
    EXPECT_EQ(o->playRate, MV_FIXED_ONE);

    // 100 percent is 256. From 200 percent on the volume stays at 512, so 201 gives the same as
    // 200.
    const struct { uint64_t percent; int16_t volume; } kVolumes[] = {{100, 256}, {200, 512}, {201, 512}, {0, 0}};
    for (const auto &c : kVolumes) {
        SCOPED_TRACE(c.percent);
        // The percentage goes in the last argument as a number, and the data pointer stays null.
        EXPECT_EQ(CP_QT_SET_PROPERTY(o, CP_QT_P_VOLUME, nullptr, c.percent), 1);
        EXPECT_EQ(o->movie->preferredVolume, c.volume);
    }
    uint32_t out = 0;
    EXPECT_EQ(CP_QT_SET_PROPERTY(o, 99, nullptr, 1), 0);
    EXPECT_EQ(CP_QT_GET_PROPERTY(o, 99, &out), 0);
    for (const uint32_t action : {0u, 7u, 11u}) EXPECT_EQ(CP_QT_DO(o, action, nullptr), 0) << action;
    EXPECT_EQ(CP_QT_DO(nullptr, CP_QT_DO_STOP, nullptr), 0);
}

// Before its first visual context an object reports nothing and acts on
// nothing; afterwards it activates, goes to the time and reports it. A
// preroll takes one pass, its service the next.
TEST_F(QtPlay, NothingBeforeTheFirstVisualContextThenPreroll)
{
    if (!MEDIA_TOOL_PRESENT("ffmpeg", "-version")) GTEST_SKIP() << "no ffmpeg";
    const CP_FSSPEC s = spec(movie("m.mov", {}, 10));
    // Created directly and not with open(), so that the object has not been given a visual context
    // yet.
    CP_QT *o = CP_QT_CREATE_FROM_FILE(0, &s, qtpHook, 0);
    ASSERT_NE(o, nullptr);
    ASSERT_TRUE(pump([&] { return qtpCount(CP_QT_HOOK_TRACKS) > 0; }));
    const uint32_t four = frameWord(4);
    ASSERT_EQ(CP_QT_DO(o, CP_QT_DO_GOTO, &four), 1);
    EXPECT_TRUE(o->pending & CP_QT_REQ_ACTIVATE) << "an inactive object activates first";
    // Enough passes to finish a go-to if one were allowed to run. The request must still be there
    // afterwards.
    for (int i = 0; i < 5; i++) pass();
    EXPECT_EQ(qtpCount(CP_QT_HOOK_TIME), 0u);
    EXPECT_EQ(qtpCount(CP_QT_HOOK_CHANGED, CP_QT_SUB_DURATION), 0u);
    EXPECT_TRUE(o->pending & CP_QT_REQ_GOTO) << "waits";
    EXPECT_FALSE(o->state & CP_QT_STATE_ACTIVE);

    // An invisible context counts as a context too: nothing is shown, but the waiting requests now
    // go ahead.
    const CP_QT_VISUAL_CONTEXT none = contextOf(CP_QT_VC_INVISIBLE);
    ASSERT_EQ(CP_QT_SET_PROPERTY(o, CP_QT_P_VISUAL, &none, 0), 1);
    ASSERT_TRUE(pump([&] { return !o->pending && qtpCount(CP_QT_HOOK_TIME, CP_QT_SUB_TIME) > 0; }));
    EXPECT_TRUE(o->state & CP_QT_STATE_ACTIVE);
    EXPECT_EQ(o->currentTime, four);
    // Exactly one report, made now. The length was not reported while the object had no context.
    EXPECT_EQ(qtpCount(CP_QT_HOOK_CHANGED, CP_QT_SUB_DURATION), 1u);
    EXPECT_EQ(o->movieBox.bottom, 1) << "invisible: box 0, 0, 1, 1";

    ASSERT_EQ(CP_QT_DO(o, CP_QT_DO_PREROLL, nullptr), 1);
    // The service is requested together with the preroll but waits for a pass of its own.
    EXPECT_EQ(o->pending, uint32_t(CP_QT_REQ_PREROLL | CP_QT_REQ_TASK));
    passes(o, 1);
    EXPECT_EQ(o->pending, uint32_t(CP_QT_REQ_TASK));
    passes(o, 1);
    EXPECT_EQ(o->pending, 0u);
}

// A stereo sound track labelled discrete 1 then 0: the same routing value
// twice relabels the channels once; the meters are the mix's two, then one
// per channel with its discrete id.
TEST_F(QtPlay, RoutingAndMeters)
{
    const std::string path = dir + "/stereo.mov";
    MV_MOVIE m = nullptr;
    ASSERT_EQ(MV_NEW_MOVIE(&m), 0);
    MV_TRACK sound = nullptr;
    MV_MEDIA smd = nullptr;
    ASSERT_EQ(MV_NEW_MOVIE_TRACK(m, 0, 0, 0x100, &sound), 0);
    ASSERT_EQ(MV_NEW_TRACK_MEDIA(sound, MV_SOUND_TYPE, 48000, nullptr, &smd), 0);
    MV_SOUND_DESC d{};
    d.format = MV_FOUR("twos");
    d.channels = 2;
    d.sampleSize = 16;
    d.sampleRate = 48000u << 16;
    d.bytesPerFrame = 4;
    // The labels are the reverse of the positions, so a mistake between the two would show in the
    // ids below.
    d.labels = {MV_CHANNEL_DISCRETE + 1, MV_CHANNEL_DISCRETE + 0};
    const std::vector<uint8_t> pcm(4 * 480, 0);
    ASSERT_EQ(MV_ADD_MEDIA_SAMPLE(smd, pcm.data(), 4, 1, MV_SOUND_DESC_MAKE(d), 480, true, nullptr), 0);
    ASSERT_EQ(MV_INSERT_MEDIA_INTO_TRACK(sound, 0, 0, 480, MV_FIXED_ONE), 0);
    ASSERT_EQ(MV_PUT_MOVIE_INTO_FILE(m, path), 0);
    MV_DISPOSE_MOVIE(m);
    CP_QT *o = open(path);
    ASSERT_NE(o, nullptr);
    const uint32_t code = QT_TRACK_SOUND + 1;

    CP_QT_LEVELS lv{};
    ASSERT_EQ(CP_QT_GET_PROPERTY(o, CP_QT_P_MIX_LEVELS, &lv), 1);
    EXPECT_EQ(lv.count, 2);
    EXPECT_EQ(lv.ids[0], CP_QT_METER_MIX_LEFT);
    EXPECT_EQ(lv.ids[1], CP_QT_METER_MIX_RIGHT);
    // Emptied so that the ids checked next cannot be left over from the call before.
    lv = CP_QT_LEVELS{};
    ASSERT_EQ(CP_QT_GET_PROPERTY(o, CP_QT_P_ALL_LEVELS, &lv), 1);
    // The two meters of the mix and one for each of the two channels.
    ASSERT_EQ(lv.count, 4);
    EXPECT_EQ(lv.ids[2], 2) << "discrete 1";
    EXPECT_EQ(lv.ids[3], 1) << "discrete 0";
    // Without a buffer the call still answers 1, so it can be used just to ask.
    EXPECT_EQ(CP_QT_GET_PROPERTY(o, CP_QT_P_ALL_LEVELS, nullptr), 1);

    // Channel 0 to both sides, channel 1 to the right only.
    const uint64_t routing = 0x1 | (0x3 << 16);
    ASSERT_EQ(CP_QT_SET_PROPERTY(o, CP_QT_P_ROUTING, nullptr, routing), 1);
    CP_QT_CHANNEL_LABELS got{};
    ASSERT_EQ(CP_QT_TRACK_GET_PROPERTY(o, code, CP_QT_TP_LABELS, &got), 1);
    ASSERT_EQ(got.count, 2);
    EXPECT_EQ(got.labels[0], CP_QT_LABEL_RIGHT);
    EXPECT_EQ(got.labels[1], CP_QT_LABEL_MONO);
    // One label is changed behind the routing's back. If the same value were applied again, it
    // would be overwritten and the check below would fail.
    CP_QT_CHANNEL_LABELS mark = got;
    mark.labels[0] = MV_CHANNEL_DISCRETE + 5;
    ASSERT_EQ(CP_QT_TRACK_SET_PROPERTY(o, code, CP_QT_TP_LABELS, &mark, 0), 1);
    ASSERT_EQ(CP_QT_SET_PROPERTY(o, CP_QT_P_ROUTING, nullptr, routing), 1);
    ASSERT_EQ(CP_QT_TRACK_GET_PROPERTY(o, code, CP_QT_TP_LABELS, &got), 1);
    EXPECT_EQ(got.labels[0], MV_CHANNEL_DISCRETE + 5) << "the same value again changes nothing";
    // The value is given back as it was set, although the labels no longer match it.
    uint64_t back = 0;
    ASSERT_EQ(CP_QT_GET_PROPERTY(o, CP_QT_P_ROUTING, &back), 1);
    EXPECT_EQ(back, routing);
}

// Offscreen contexts: a '2vuy' buffer of odd width is video black to the
// last pixel of each row; a 'v210' frame of a solid colour decodes with
// ffmpeg's own v210 decoder to that colour; unknown formats are refused.
TEST_F(QtPlay, YuvOffscreenContexts)
{
    CPGDI g;
    // '2vuy' stores pixels in pairs that share their colour, so at width 5 the last pixel has no
    // partner. It is the one most easily left unfilled.
    ASSERT_EQ(CP_QT_GDI_NEW(&g, 5, 3, CP_QT_PF_2VUY, 0, 0), 1);
    for (int y = 0; y < 3; y++) {
        // Rows are found through rowBytes, which may be more than the bytes the pixels need.
        const uint8_t *row = g.pixelBase + y * g.rowBytes;
        for (int x = 0; x < 5; x++) {
            // Each pixel is a colour byte of 0x80, which is neutral, and a brightness byte of
            // 0x10, which is video black.
            EXPECT_EQ(row[2 * x], 0x80) << x;
            EXPECT_EQ(row[2 * x + 1], 0x10) << x;
        }
    }
    EXPECT_EQ(g.bounds.right, 5);
    CP_QT_GDI_DISPOSE(&g);
    for (const uint16_t bad : {uint16_t(0), uint16_t(11), uint16_t(13)}) {
        EXPECT_EQ(CP_QT_GDI_NEW(&g, 4, 4, bad, 0, 0), 0) << bad;
        // A refused format must leave no buffer pointer behind in the structure.
        EXPECT_EQ(g.pixelBase, nullptr);
    }
    EXPECT_EQ(CP_QT_GDI_NEW(&g, 0, 4, CP_QT_OFFSCREEN_FORMAT, 0, 0), 0);
    // The formats 1 to 9 must all accept an odd width.
    for (uint16_t f = 1; f <= 9; f++) {
        ASSERT_EQ(CP_QT_GDI_NEW(&g, 7, 3, f, 0, 0), 1) << f;
        CP_QT_GDI_DISPOSE(&g);
    }

    if (!MEDIA_TOOL_PRESENT("ffmpeg", "-version")) GTEST_SKIP() << "no ffmpeg";
    const std::string path = dir + "/red.mov";
    ASSERT_EQ(MEDIA_FFMPEG({"-f", "lavfi", "-i", "color=c=0xC02040:size=48x16:rate=25", "-frames:v", "1", "-c:v",
                            "mjpeg", "-q:v", "1", path}), 0);
    CP_QT *o = open(path);
    ASSERT_NE(o, nullptr);
    ASSERT_EQ(CP_QT_GDI_NEW(&g, 48, 16, CP_QT_PF_V210, 0, 0), 1);
    // v210 packs 6 pixels into 16 bytes, so 48 pixels take 8 * 16 = 128. That is also the step
    // ffmpeg expects rows to be padded to, so the buffer can be written out as it is.
    EXPECT_EQ(g.rowBytes, 128);
    MV_PIXELS px{g.pixelBase, g.rowBytes, 48, 16, MV_PIXELS_V210};
    ASSERT_EQ(MV_GET_MOVIE_FRAME(o->movie, 0, &px), 0);
    const std::string raw = dir + "/frame.v210", rgb = dir + "/frame.rgb";
    FILE *f = fopen(raw.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fwrite(g.pixelBase, 1, size_t(g.rowBytes) * 16, f);
    fclose(f);
    CP_QT_GDI_DISPOSE(&g);
    ASSERT_EQ(MEDIA_FFMPEG({"-f", "v210", "-video_size", "48x16", "-i", raw, "-f", "rawvideo", "-pix_fmt",
                            "rgb24", rgb}), 0);
    f = fopen(rgb.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    uint8_t pixel[3] = {};
    // Goes to the pixel in column 24 of row 8, the middle of the picture: (8 * 48 + 24) * 3 = byte
    // 1224.
    fseek(f, (8 * 48 + 24) * 3, SEEK_SET);
    ASSERT_EQ(fread(pixel, 1, 3, f), 3u);
    fclose(f);
    // The colour has been through JPEG and two conversions between RGB and YUV, so it is compared
    // with some room.
    EXPECT_NEAR(pixel[0], 0xC0, 8);
    EXPECT_NEAR(pixel[1], 0x20, 8);
    EXPECT_NEAR(pixel[2], 0x40, 8);
}

// Frame requests on the fixed tick clock: a reachable frame is copied from
// the offscreen picture and answered 0; on an object shown nowhere it is
// answered 0 and nothing copied; an unreachable one -1 after 5 seconds.
TEST_F(QtPlay, FrameRequests)
{
    if (!MEDIA_TOOL_PRESENT("ffmpeg", "-version")) GTEST_SKIP() << "no ffmpeg";
    const std::string path = movie("m.mov", {}, 10);
    CP_QT *o = open(path);
    ASSERT_NE(o, nullptr);
    const CP_QT_VISUAL_CONTEXT off = contextOf(CP_QT_VC_OFFSCREEN);
    // The invisible context left the box 1 x 1: the buffer takes the picture's size.
    ASSERT_EQ(CP_QT_SET_PROPERTY(o, CP_QT_P_VISUAL, &off, 0), 1);
    ASSERT_TRUE(pump([&] { return !o->pending; }));
    ASSERT_NE(o->offscreen, nullptr);
    EXPECT_EQ(o->offscreen->bounds.right, 64);

    CPGDI target;
    // The same size and format as the offscreen picture, so that the two buffers can be compared
    // byte by byte.
    ASSERT_EQ(CP_QT_GDI_NEW(&target, 64, 48, CP_QT_OFFSCREEN_FORMAT, 0, 0), 1);
    const MV_RECT all{0, 0, 48, 64};
    FrameAnswer reached;
    ASSERT_EQ(CP_QT_DRAW_FRAME(o, &target, &all, 5, frameAnswered, reinterpret_cast<uintptr_t>(&reached)), 1);
    ASSERT_TRUE(pump([&] { return reached.calls > 0; }));
    EXPECT_EQ(reached.result, 0);
    // The request moves the movie itself: the object's current time is now the frame asked for.
    EXPECT_EQ(o->currentTime, frameWord(5));
    EXPECT_EQ(memcmp(target.pixelBase, o->offscreen->pixelBase, size_t(target.rowBytes) * 48), 0) << "copied";
    // Two blank buffers would also be equal, so at least one pixel has to differ from 0.
    bool drawn = false;
    for (int i = 0; i < 64 * 48 && !drawn; i++) drawn = reinterpret_cast<const uint32_t *>(target.pixelBase)[i] != 0;
    EXPECT_TRUE(drawn) << "the frame is in the target";

    FrameAnswer beyond;
    // The movie has 10 frames. Unlike a go-to, a request for frame 40 is not brought back to the
    // last frame but waits and then fails.
    ASSERT_EQ(CP_QT_DRAW_FRAME(o, &target, &all, 40, frameAnswered, reinterpret_cast<uintptr_t>(&beyond)), 1);
    // The clock does not move during these passes, so their number alone must not end the request.
    for (int i = 0; i < 10; i++) pass();
    EXPECT_EQ(beyond.calls, 0) << "waits for the deadline";
    advance(CP_QT_FRAME_SECONDS);
    ASSERT_TRUE(pump([&] { return beyond.calls > 0; }));
    EXPECT_EQ(beyond.result, -1);
    EXPECT_EQ(CP_QT_DRAW_FRAME(o, &target, &all, 1, nullptr, 0), 0) << "no callback";

    const CP_QT_VISUAL_CONTEXT none = contextOf(CP_QT_VC_INVISIBLE);
    ASSERT_EQ(CP_QT_SET_PROPERTY(o, CP_QT_P_VISUAL, &none, 0), 1);
    ASSERT_TRUE(pump([&] { return !o->pending; }));
    EXPECT_EQ(o->offscreen, nullptr) << "released with its context";
    // Blanked, so that any copy made by the next request would be seen.
    memset(target.pixelBase, 0, size_t(target.rowBytes) * 48);
    FrameAnswer blind;
    ASSERT_EQ(CP_QT_DRAW_FRAME(o, &target, &all, 2, frameAnswered, reinterpret_cast<uintptr_t>(&blind)), 1);
    ASSERT_TRUE(pump([&] { return blind.calls > 0; }));
    // The answer is 0 although there is no picture: it says that the frame was reached, not that
    // something was drawn.
    EXPECT_EQ(blind.result, 0);
    bool touched = false;
    for (int i = 0; i < 64 * 48 && !touched; i++) touched = reinterpret_cast<const uint32_t *>(target.pixelBase)[i] != 0;
    EXPECT_FALSE(touched) << "nothing copied";
    CP_QT_GDI_DISPOSE(&target);
}

// Two objects on one full screen of a two-screen display: the surface
// goes only when the second leaves; a screen the display does not list
// leaves the movie shown nowhere.
TEST_F(QtPlay, FullScreenSharedAndMissingScreen)
{
    if (!MEDIA_TOOL_PRESENT("ffmpeg", "-version")) GTEST_SKIP() << "no ffmpeg";
    // Static because the platform is handed its address, which is in use until the display is set
    // back at the end.
    static const PLAT_DISPLAY kTwo = [] {
        // A copy of the headless display in which only the two functions about screens are
        // replaced. Screen i runs from 640 * i to 640 * (i + 1), so the second covers 640 to 1280.
        PLAT_DISPLAY d = gPLAT_HEADLESS;
        d.screenCount = [] { return 2; };
        d.screen = [](int32_t i, PLAT_SCREEN *out) {
            *out = PLAT_SCREEN{0, int16_t(640 * i), 480, int16_t(640 * (i + 1)), 0, int16_t(640 * i), 480,
                               int16_t(640 * (i + 1)), 32};
            return int32_t(1);
        };
        return d;
    }();
    PLAT_DISPLAY_USE(&kTwo);
    // The desktop has to be as wide as both screens, 1280 pixels.
    PLAT_COMP_SET_DESKTOP(PLAT_RECT{0, 0, 480, 1280});
    const std::string path = movie("m.mov", {}, 10);
    CP_QT *a = open(path), *b = open(path);
    ASSERT_TRUE(a && b);
    // Screens are counted from 0, so 1 is the second.
    const CP_QT_VISUAL_CONTEXT second = contextOf(CP_QT_VC_FULL, 1);
    for (CP_QT *o : {a, b}) ASSERT_EQ(CP_QT_SET_PROPERTY(o, CP_QT_P_VISUAL, &second, 0), 1);
    ASSERT_TRUE(pump([&] { return !a->pending && !b->pending; }));
    // One count and one surface for each screen, however many objects are shown on it.
    EXPECT_EQ(gCP_QT_FSSTATE[1].users, 2);
    PLAT_SURFACE *s = gCP_QT_FSSTATE[1].surface;
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(PLAT_COMP_GET_CONTENT(s).left, 640);
    // The 64 x 48 movie has the shape of the screen, so fitting it in fills the whole 640 x 480.
    EXPECT_EQ(a->movieBox.bottom - a->movieBox.top, 480) << "letterboxed into the screen";
    EXPECT_EQ(a->movieBox.right - a->movieBox.left, 640);

    const CP_QT_VISUAL_CONTEXT none = contextOf(CP_QT_VC_INVISIBLE);
    ASSERT_EQ(CP_QT_SET_PROPERTY(a, CP_QT_P_VISUAL, &none, 0), 1);
    ASSERT_TRUE(pump([&] { return !a->pending; }));
    EXPECT_EQ(gCP_QT_FSSTATE[1].users, 1);
    // The same pointer as before: the surface was kept and not made anew for the object that
    // stays.
    EXPECT_EQ(gCP_QT_FSSTATE[1].surface, s) << "still the second's";
    ASSERT_EQ(CP_QT_SET_PROPERTY(b, CP_QT_P_VISUAL, &none, 0), 1);
    ASSERT_TRUE(pump([&] { return !b->pending; }));
    EXPECT_EQ(gCP_QT_FSSTATE[1].users, 0);
    EXPECT_EQ(gCP_QT_FSSTATE[1].surface, nullptr);

    TEST_FILED_MESSAGES();
    const CP_QT_VISUAL_CONTEXT third = contextOf(CP_QT_VC_FULL, 2);
    ASSERT_EQ(CP_QT_SET_PROPERTY(a, CP_QT_P_VISUAL, &third, 0), 1);
    ASSERT_TRUE(pump([&] { return !a->pending; }));
    // The request for a screen that is not there is accepted, and the pass then falls back to the
    // invisible context. No user may be counted for that screen.
    EXPECT_EQ(a->visual.kind, CP_QT_VC_INVISIBLE);
    EXPECT_EQ(gCP_QT_FSSTATE[2].users, 0);
    EXPECT_NE(TEST_FILED_MESSAGES().find("No such screen"), std::string::npos);
    // Desktop and display are global, so both are put back for the tests that follow.
    PLAT_COMP_RESET();
    PLAT_DISPLAY_USE(nullptr);
}

// A movie drawn with alpha gets its background laid behind it on a track of
// layer 31660: a chess board of 20-pixel squares as one 'rle ' image for the
// whole movie; background 0 removes the track.
TEST_F(QtPlay, BackgroundBehindAnAlphaMovie)
{
    const std::string path = dir + "/alpha.mov";
    MV_MOVIE m = nullptr;
    ASSERT_EQ(MV_NEW_MOVIE(&m), 0);
    MV_TRACK video = nullptr;
    MV_MEDIA vmd = nullptr;
    ASSERT_EQ(MV_NEW_MOVIE_TRACK(m, 64 << 16, 48 << 16, 0, &video), 0);
    ASSERT_EQ(MV_NEW_TRACK_MEDIA(video, MV_VIDEO_TYPE, 25, nullptr, &vmd), 0);
    vmd->graphicsMode = 0x100;
    const std::vector<uint8_t> frame(64 * 48 * 2, 0x80);
    ASSERT_EQ(MV_ADD_MEDIA_SAMPLE(vmd, frame.data(), uint32_t(frame.size()), 1,
                                  MV_IMAGE_DESC_MAKE({MV_FOUR("2vuy"), 64, 48}), 1, true, nullptr), 0);
    ASSERT_EQ(MV_INSERT_MEDIA_INTO_TRACK(video, 0, 0, 1, MV_FIXED_ONE), 0);
    ASSERT_EQ(MV_PUT_MOVIE_INTO_FILE(m, path), 0);
    MV_DISPOSE_MOVIE(m);
    CP_QT *o = open(path);
    ASSERT_NE(o, nullptr);
    ASSERT_TRUE(o->state & CP_QT_STATE_ALPHA);

    CP_QT_VISUAL_CONTEXT vc = contextOf(CP_QT_VC_OFFSCREEN);
    // The background is part of the visual context, so changing it means setting the context
    // again.
    vc.background = CP_QT_BG_CHESS;
    ASSERT_EQ(CP_QT_SET_PROPERTY(o, CP_QT_P_VISUAL, &vc, 0), 1);
    ASSERT_TRUE(pump([&] { return !o->pending; }));
    ASSERT_NE(o->bgTrack, nullptr);
    EXPECT_EQ(MV_GET_MOVIE_TRACK_COUNT(o->movie), 2);
    EXPECT_EQ(o->bgTrack->layer, CP_QT_BACKGROUND_LAYER);
    // One image serves the whole movie: its single sample is stretched by the edit.
    EXPECT_EQ(MV_GET_TRACK_DURATION(o->bgTrack), MV_GET_MOVIE_DURATION(o->movie)) << "the whole movie";
    MV_MEDIA bmd = MV_GET_TRACK_MEDIA(o->bgTrack);
    ASSERT_NE(bmd, nullptr);
    ASSERT_EQ(bmd->samples.size(), 1u);
    EXPECT_EQ(MV_DESC_FORMAT(bmd->descs[0]), MV_FOUR("rle "));
    // Asks for the track table to be built again now that the movie has two tracks. The background
    // must not take up its second entry.
    o->pending |= CP_QT_REQ_TRACKS;
    passes(o, 1);
    EXPECT_EQ(o->trackInfo[1].code, 0u) << "left out of the track table";

    // The background image alone: squares of 20 pixels alternate.
    video = MV_GET_MOVIE_INDTRACK(o->movie, 1);
    MV_SET_TRACK_ENABLED(video, false);
    CPGDI g;
    ASSERT_EQ(CP_QT_GDI_NEW(&g, 64, 48, CP_QT_OFFSCREEN_FORMAT, 0, 0), 1);
    MV_PIXELS px{};
    ASSERT_EQ(MV_PIXELS_FROM_GDI(&g, &px), 0);
    ASSERT_EQ(MV_GET_MOVIE_FRAME(o->movie, 0, &px), 0);
    // Rows are stepped in bytes and pixels in 32-bit words. The mask drops the top byte, so only
    // the colour is compared.
    auto at = [&](int x, int y) { return reinterpret_cast<const uint32_t *>(g.pixelBase + y * g.rowBytes)[x] & 0xFFFFFF; };
    // A square's colour depends on whether column and row number add up to an even value. (5, 5),
    // (45, 5) and (25, 25) lie in even squares and match; (25, 5) and (5, 25) lie in odd ones.
    // (19, 19) is the last pixel of the first square.
    EXPECT_NE(at(5, 5), at(25, 5));
    EXPECT_EQ(at(5, 5), at(45, 5));
    EXPECT_EQ(at(5, 5), at(19, 19));
    EXPECT_NE(at(5, 5), at(5, 25));
    EXPECT_EQ(at(5, 5), at(25, 25));
    CP_QT_GDI_DISPOSE(&g);
    MV_SET_TRACK_ENABLED(video, true);

    // Removing the background takes its track out of the movie as well, and the object's pointer
    // to it has to be cleared.
    vc.background = CP_QT_BG_NONE;
    ASSERT_EQ(CP_QT_SET_PROPERTY(o, CP_QT_P_VISUAL, &vc, 0), 1);
    ASSERT_TRUE(pump([&] { return !o->pending; }));
    EXPECT_EQ(o->bgTrack, nullptr);
    EXPECT_EQ(MV_GET_MOVIE_TRACK_COUNT(o->movie), 1);
}

// A movie on its task thread: the actions run there as tasks and the
// debug lines name each; the time reported is the one gone to.
TEST_F(QtPlay, ActionsAsTasksOnTheThread)
{
    if (!MEDIA_TOOL_PRESENT("ffmpeg", "-version")) GTEST_SKIP() << "no ffmpeg";
    // The debug lines are the only trace of what ran as a task, so they are switched on before the
    // object is made.
    CP_CORE_GET_BEHAVIOR()->logFlags = CP_APBE_LF_QT_DEBUG;
    CP_QT *o = open(movie("m.mov", {}, 250), CP_QT_F_ON_THREAD);   // plays longer than the test
    ASSERT_NE(o, nullptr);
    ASSERT_TRUE(o->state & CP_QT_STATE_ON_THREAD);
    // Drops the lines written while opening, so the names found below come from the three actions.
    TEST_FILED_MESSAGES();
    const uint32_t six = frameWord(6);
    ASSERT_EQ(CP_QT_DO(o, CP_QT_DO_GOTO, &six), 1);
    // Both conditions are needed: the request is gone and the time of the go-to has been reported
    // back.
    ASSERT_TRUE(pump([&] { return !o->pending && o->currentTime == six; }));
    ASSERT_EQ(CP_QT_DO(o, CP_QT_DO_PLAY, nullptr), 1);
    // Waits until the movie really plays. A stop sent earlier could overtake the start, and the
    // two events counted at the end would not both come.
    ASSERT_TRUE(pump([&] { return !o->pending && o->playing; }));
    ASSERT_EQ(CP_QT_DO(o, CP_QT_DO_STOP, nullptr), 1);
    ASSERT_TRUE(pump([&] { return !o->pending && !o->playing; }));
    const std::string log = TEST_FILED_MESSAGES();
    for (const char *line : {"Goto", "UpdateMovie", "Play", "Stop"}) EXPECT_NE(log.find(line), std::string::npos) << line;
    EXPECT_EQ(qtpCount(CP_QT_HOOK_PLAYING), 2u) << "started and stopped";
}
