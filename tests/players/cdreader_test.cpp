// The audio CD reader and the CD player kind (3) on cue/bin disc images
// the tests write (cd_image.h), through the drive seam on libcdio: drives,
// errors, the table of contents, playback on SDL's disk audio driver, the
// kind's commands, and a track file extracted for QT_CONVERT_CD_AUDIO.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cd_image.h"
#include "core/async.h"
#include "core/engine_world.h"
#include "core/files.h"
#include "core/smpte.h"
#include "media/cdaudio.h"
#include "media/media_tools.h"
#include "media/qtutil.h"
#include "mpr_world.h"
#include "platform/cddrive.h"
#include "players/cdreader.h"
#include "players/mprkinds.h"
#include "players/mprstat.h"

namespace {

// The listing callback is a lambda without captures, so it leaves its rows here; the test that
// uses it clears them first.
std::vector<MPR_CLIPSPEC> sListed;

// One call of the hook: the message and up to four bytes of its data, zero when it came without
// data.
struct Msg {
    int32_t message;
    uint32_t value;
};

// Base fixture for the reader's own tests. A test lists its images first, then opens `reader`;
// messages and the error answer are static because `hook` has no fixture pointer to reach them
// through.
struct CdReader : EngineWorld {
    MprWorld *world = nullptr;
    std::string dir, oldTmp;
    CD_AUDIO_PLAYER *reader = nullptr;
    static inline std::vector<Msg> msgs;
    static inline int32_t errorAnswer = 0;
    // Control, track and index messages are read as one byte, since copying four would take in
    // bytes beyond the value. Other data is copied as 32 bits. The answer counts for errors:
    // nonzero tells the reader its owner has handled the error.
    static int32_t hook(CD_AUDIO_PLAYER *, int32_t m, const void *data, uintptr_t)
    {
        uint32_t v = 0;
        if (data && (m == CD_AUDIO_MSG_CONTROL || m == CD_AUDIO_MSG_TRACK || m == CD_AUDIO_MSG_INDEX))
            v = *static_cast<const uint8_t *>(data);
        else if (data)
            memcpy(&v, data, sizeof v);
        msgs.push_back({m, v});
        return m == CD_AUDIO_MSG_ERROR ? errorAnswer : 0;
    }
    // The environment is changed before a test opens a reader, so playback and temporary files
    // land in this test's folder. The messages are static and outlive a fixture, hence the
    // clearing.
    void SetUpAbove() override
    {
        _CP_ASYNC_INIT();
        msgs.clear();
        errorAnswer = 0;
        world = new MprWorld;
        dir = TEST_TEMP_DIR("cdreader");
        // A disc's track files go among the temporary items, in a folder
        // named by its id: the test's own, not one a test beside it shares.
        const char *tmp = getenv("TMPDIR");
        // An unset TMPDIR and an empty one are both kept as "", and the teardown unsets the
        // variable in either case.
        oldTmp = tmp ? tmp : "";
        setenv("TMPDIR", dir.c_str(), 1);
        // SDL's disk driver writes the samples to a file instead of a sound device, so playback
        // needs no hardware; the delay paces its writes.
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIOFILE", (dir + "/out.raw").c_str(), 1);
        setenv("SDL_DISKAUDIODELAY", "20", 1);
        // At 25 frames a second one time code frame is exactly three CD frames, which the lengths
        // expected below rely on.
        ASSERT_EQ(SMPTE_SET_FORMAT(SMPTE_F_25), 1);
        MPR_KIND_REGISTER(&gcMPR_KIND_CD);
    }
    // Reader and devices go before the world they were opened in. `reader` is still null in the
    // tests that work through a device.
    void TearDownAbove() override
    {
        CD_AUDIO_KILL(reader);
        MPR_KILL();
        delete world;
        unsetenv("SDL_AUDIODRIVER"), unsetenv("SDL_DISKAUDIOFILE"), unsetenv("SDL_DISKAUDIODELAY");
        if (oldTmp.empty()) unsetenv("TMPDIR");
        else setenv("TMPDIR", oldTmp.c_str(), 1);
        TEST_FILED_MESSAGES();
    }
    // Writes the cue paths as the world's drive list. Their order decides the drive numbers; the
    // files themselves are not checked here, so a missing one can be listed on purpose.
    void list(const std::vector<CD_TEST_IMAGE> &images)
    {
        std::vector<std::string> cues;
        for (const CD_TEST_IMAGE &i : images) cues.push_back(i.cue);
        CD_TEST_LIST_IMAGES(world->dir, cues);
    }
    // Looks through the messages since the last clear, whatever their order. A test that waits for
    // a new message must clear the old ones, or an earlier match satisfies it at once.
    bool got(int32_t message, uint32_t value) const
    {
        for (const Msg &m : msgs)
            if (m.message == message && m.value == value) return true;
        return false;
    }
    // Idles the reader between the world's own steps, because status and positions move on in
    // CD_AUDIO_IDLE. Without an open reader it waits on the world alone.
    bool until(const std::function<bool()> &done)
    {
        return runUntil([&] {
            if (reader) CD_AUDIO_IDLE(reader);
            return done();
        }, 20);
    }
    // Reads a four-byte property. A refused code is recorded as a failure and gives 0; EXPECT is
    // used because ASSERT can't return from a function with a value.
    uint32_t prop32(uint32_t code) const
    {
        uint32_t v = 0;
        EXPECT_EQ(CD_AUDIO_GET_PROPERTY(reader, code, &v), 1);
        return v;
    }
    // The same for one-byte properties; the width must match the code asked for, as the call is
    // given no buffer size.
    uint8_t prop8(uint32_t code) const
    {
        uint8_t v = 0;
        EXPECT_EQ(CD_AUDIO_GET_PROPERTY(reader, code, &v), 1);
        return v;
    }
};

// Sectors of a disc address m:s:f (its 2 s lead-in taken off).
constexpr uint32_t lsn(uint32_t m, uint32_t s, uint32_t f) { return m * 4500 + s * 75 + f - 150; }

TEST_F(CdReader, DrivesAreTheListedImagesHoldingAudioAndBadDrivesAreReported)
{
    // No image: nothing listed, error 11 logged with code 0.
    EXPECT_EQ(CD_AUDIO_LIST_DRIVES(nullptr), 0);
    EXPECT_EQ(CD_AUDIO_INIT(hook, 1, 0, 0), nullptr);
    EXPECT_TRUE(got(CD_AUDIO_MSG_ERROR, CD_AUDIO_ERR_NO_DRIVE));
    std::string log = TEST_FILED_MESSAGES();
    EXPECT_NE(log.find("No (valid) drive(s) detected."), std::string::npos) << log;
    // A code of 0 leaves off the bracketed number that the bad index below does get, as in "[-1]".
    EXPECT_EQ(log.find("detected. ["), std::string::npos) << log;

    const CD_TEST_IMAGE named = CD_TEST_EVEN_IMAGE(dir, "named", 2, 75, "Night Songs");
    const CD_TEST_IMAGE plain = CD_TEST_EVEN_IMAGE(dir, "plain", 1, 75);
    // The third cue file doesn't exist. It is passed over, so two drives are counted; the image
    // without a title gets the name "Audio CD".
    list({named, plain, CD_TEST_IMAGE{dir + "/missing.cue", "", {}, 0}});
    CD_AUDIO_DRIVE *drives = nullptr;
    ASSERT_EQ(CD_AUDIO_LIST_DRIVES(&drives), 2);
    EXPECT_EQ(STR_TEXT(drives[0].name), "Night Songs");
    EXPECT_EQ(STR_TEXT(drives[1].name), "Audio CD");
    // Drives count from 1, so the entry at index 1 is drive 2.
    EXPECT_EQ(drives[1].drive, 2);
    // The list is the caller's to free.
    MEM_DISPOSE_PTR(&drives);

    // Drive 3 of two: error 12; an owner that handles it keeps it out of the log.
    struct Case {
        int32_t answer;
        bool logged;
    };
    // Reading the filed messages also empties them, so the second round can't find the line that
    // the first one logged.
    for (const Case &c : {Case{0, true}, Case{1, false}}) {
        msgs.clear();
        errorAnswer = c.answer;
        EXPECT_EQ(CD_AUDIO_INIT(hook, 3, 0, 0), nullptr);
        EXPECT_TRUE(got(CD_AUDIO_MSG_ERROR, CD_AUDIO_ERR_BAD_INDEX));
        log = TEST_FILED_MESSAGES();
        EXPECT_EQ(log.find("Invalid drive index. [-1]") != std::string::npos, c.logged) << log;
    }
}

TEST_F(CdReader, AListedImageIsInsertedAndItsTracksRunToTheNextStartAndTheLeadOut)
{
    // Starts and the lead-out are in sectors without the lead-in: 5:10:30 is 5 * 4500 + 10 * 75 +
    // 30 - 150 = 23130. Sector 0 is therefore the disc address 0:02:00.
    const CD_TEST_IMAGE img = CD_TEST_MAKE_IMAGE(dir, "toc", {0, lsn(5, 10, 30), lsn(9, 0, 0)}, lsn(12, 0, 0), 0);
    list({img});
    reader = CD_AUDIO_INIT(hook, 0, 0, 7);
    ASSERT_NE(reader, nullptr) << TEST_FILED_MESSAGES();
    ASSERT_EQ(CD_AUDIO_IDLE(reader), 1);
    // The count is asserted before the first two messages are taken by index.
    ASSERT_GE(msgs.size(), 2u);
    EXPECT_EQ(msgs[0].message, CD_AUDIO_MSG_OPENED);
    EXPECT_EQ(msgs[1].message, CD_AUDIO_MSG_INSERTED);
    EXPECT_EQ(prop8(CD_AUDIO_P_DISC), 1);
    EXPECT_EQ(prop8(CD_AUDIO_P_TRACKS), 3);
    // The total is the lead-out's address and includes the 2 s lead-in; the tracks themselves last
    // 11:58.
    EXPECT_EQ(prop32(CD_AUDIO_P_TOTAL), mprTc(0, 12, 0, 0));
    EXPECT_EQ(prop32(CD_AUDIO_P_AUDIO_STATUS), CD_AUDIO_NO_PLAY);
    // A real buffer is passed, so the 0 answers the property code and not a null pointer.
    EXPECT_EQ(CD_AUDIO_GET_PROPERTY(reader, 11, msgs.data()), 0);

    CD_AUDIO_TRACK *t = nullptr;
    ASSERT_EQ(CD_AUDIO_LIST_TRACKS(reader, &t), 3);
    // Minute, second and CD frame of each start, lead-in included. A length is the next start less
    // this one: track 2 runs from 5:10:30 to 9:00:00, which is 3:49:45, and its 45 CD frames
    // become 15. The last track is measured to the lead-out.
    const uint8_t starts[3][3] = {{0, 2, 0}, {5, 10, 30}, {9, 0, 0}};
    // 75 CD frames a second become 25: 30 of them are 10.
    const uint32_t lengths[3] = {mprTc(0, 5, 8, 10), mprTc(0, 3, 49, 15), mprTc(0, 3, 0, 0)};
    for (int i = 0; i < 3; i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(t[i].number, i + 1);
        EXPECT_EQ(memcmp(t[i].start, starts[i], 3), 0);
        EXPECT_EQ(t[i].length, lengths[i]);
        char name[16];
        snprintf(name, sizeof name, "Track %02d.wav", i + 1);
        EXPECT_EQ(STR_TEXT(t[i].name), name);
        EXPECT_EQ(STR_TEXT(t[i].file.name), name);
    }
    // The id follows the CDDB scheme. The starts at 2, 310 and 540 s have the digit sums 2, 4 and
    // 9, together 15 or 0x0f; from the first start to the lead-out are 720 - 2 = 718 s or 0x02ce;
    // the last byte is the 3 tracks.
    EXPECT_EQ(CD_AUDIO_DISC_ID(t, 3, prop32(CD_AUDIO_P_TOTAL)), 0x0f02ce03u);
    MEM_DISPOSE_PTR(&t);

    // Taken out of its drive: removed.
    ASSERT_EQ(CD_AUDIO_TRANSPORT(reader, CD_AUDIO_T_EJECT, 0, 0, 0, 0), 1);
    ASSERT_EQ(CD_AUDIO_IDLE(reader), 1);
    EXPECT_EQ(msgs.back().message, CD_AUDIO_MSG_REMOVED);
    // The reader stays open without a disc: it lists no tracks and refuses to play, but can still
    // be called.
    EXPECT_EQ(CD_AUDIO_LIST_TRACKS(reader, nullptr), 0);
    EXPECT_EQ(CD_AUDIO_TRANSPORT(reader, CD_AUDIO_T_PLAY, 1, 0, 0, 0), 0);
}

TEST_F(CdReader, PlayingATrackReportsStatusTrackIndexAndPositionsUntilItPlaysOut)
{
    // Three 2 s tracks of silence and a last one of 20 s.
    const CD_TEST_IMAGE img = CD_TEST_MAKE_IMAGE(dir, "play", {0, 150, 300, 450}, 1950, 0);
    list({img});
    reader = CD_AUDIO_INIT(hook, 1, CD_AUDIO_OPT_IDLE, 0);
    ASSERT_NE(reader, nullptr);
    ASSERT_TRUE(until([&] { return got(CD_AUDIO_MSG_INSERTED, 0); }));
    EXPECT_TRUE(got(CD_AUDIO_MSG_TRACK, 1) && got(CD_AUDIO_MSG_INDEX, 1)) << "where the head rests";
    // The resting head has already reported a track and an index; they are dropped so that what is
    // found below comes from playing.
    msgs.clear();
    // The 20 s track leaves time to poll and pause before the music runs out.
    ASSERT_EQ(CD_AUDIO_TRANSPORT(reader, CD_AUDIO_T_PLAY, 4, 0, 0, 0), 1) << TEST_FILED_MESSAGES();
    ASSERT_TRUE(until([&] { return got(CD_AUDIO_MSG_TRACK, 4) && got(CD_AUDIO_MSG_AUDIO_STATUS, CD_AUDIO_PLAYING); }));
    ASSERT_TRUE(until([&] { return prop32(CD_AUDIO_P_TRACK_POS) >= mprTc(0, 0, 1, 0); }));
    // Keeps the last position reported; with no such message it stays 0 and fails the check. Track
    // 4 starts at sector 450, which is 6 s plus the 2 s lead-in.
    uint32_t disc = 0;
    for (const Msg &m : msgs)
        if (m.message == CD_AUDIO_MSG_DISC_POS) disc = m.value;
    EXPECT_GE(disc, mprTc(0, 0, 8, 0));   // the fourth track starts at 0:08:00

    // Paused, it holds; again, it goes on.
    ASSERT_EQ(CD_AUDIO_TRANSPORT(reader, CD_AUDIO_T_PAUSE, 0, 0, 0, 0), 1);
    ASSERT_TRUE(until([&] { return prop32(CD_AUDIO_P_AUDIO_STATUS) == CD_AUDIO_PAUSED; }));
    // Taken after the status says paused, since the position may still move until then. The steps
    // and the idle that follow give it the chance to move if the pause didn't hold.
    const uint32_t held = prop32(CD_AUDIO_P_DISC_POS);
    run(10);
    CD_AUDIO_IDLE(reader);
    EXPECT_EQ(prop32(CD_AUDIO_P_DISC_POS), held);
    // A range of track 2 alone plays out at its end.
    msgs.clear();
    ASSERT_EQ(CD_AUDIO_TRANSPORT(reader, CD_AUDIO_T_PLAY_RANGE, 2, 2, 0, 0), 1);
    // Completed comes when a range plays out, whereas the stop at the end of this test leaves the
    // status at no play.
    ASSERT_TRUE(until([&] { return got(CD_AUDIO_MSG_AUDIO_STATUS, CD_AUDIO_COMPLETED); }));
    EXPECT_TRUE(got(CD_AUDIO_MSG_TRACK, 2));
    // Track 3 follows directly on the disc, so its absence shows that playback ended with the
    // range.
    EXPECT_FALSE(got(CD_AUDIO_MSG_TRACK, 3));
    // Next after the end starts at track 1; a range beyond the disc fails.
    ASSERT_EQ(CD_AUDIO_TRANSPORT(reader, CD_AUDIO_T_NEXT, 0, 0, 0, 0), 1);
    ASSERT_TRUE(until([&] { return prop8(CD_AUDIO_P_TRACK) == 1; }));
    // The disc has four tracks; a range from 2 to 5 is refused as a whole, not cut to what exists.
    EXPECT_EQ(CD_AUDIO_TRANSPORT(reader, CD_AUDIO_T_PLAY_RANGE, 2, 5, 0, 0), 0);
    ASSERT_EQ(CD_AUDIO_TRANSPORT(reader, CD_AUDIO_T_STOP, 0, 0, 0, 0), 1);
    ASSERT_TRUE(until([&] { return prop32(CD_AUDIO_P_AUDIO_STATUS) == CD_AUDIO_NO_PLAY; }));
}

// The same discs driven through an MPR device. The device holds its own reader, and the inherited
// `reader` stays null.
struct CdKind : CdReader {
    uint32_t id = 0;
    MPR_DEVICE *dev() const { return mprPlayer(id); }
    // Valid once start() has created the device; the kind keeps its reader in the first of its
    // pointers.
    CD_AUDIO_PLAYER *devReader() const { return static_cast<CD_AUDIO_PLAYER *>(dev()->kindPtr[0]); }
    // Images must be listed before this, since the device has to be open as soon as it is created.
    // A failed ASSERT leaves this method but not the test that called it.
    void start()
    {
        ASSERT_EQ(MPR_INIT(0), 1);
        id = MPR_DEVICE_CREATE(TEST_PSTR("CD"), MPR_KIND_CD, 0);
        ASSERT_NE(id, 0u);
        ASSERT_TRUE(dev()->open) << TEST_FILED_MESSAGES();
        run(3);
    }
    // Sends one command and waits for its completion, so `data` may point at the caller's locals.
    // It returns 1 both when the command is refused and when no completion arrives. Clearing gDone
    // first makes its last entry this command's own, which openTrack reads afterwards.
    int32_t command(uint16_t cmd, uint32_t ref = 0, const void *data = nullptr)
    {
        gDone.clear();
        if (!MPR_CONTROL(id, cmd, ref, data, nullptr, recordDone, 0)) return 1;
        runUntil([] { return !gDone.empty(); }, 10);
        return gDone.empty() ? 1 : gDone.back().result;
    }
    // The property call's answer is ignored: a failed read gives 0, which matches no track and
    // lets a waiting loop go on.
    uint8_t track() const
    {
        uint8_t t = 0;
        CD_AUDIO_GET_PROPERTY(devReader(), CD_AUDIO_P_TRACK, &t);
        return t;
    }
    // Opens a clip by track number alone; the time flag is what marks cdTrack as set. Returns the
    // clip reference for later commands, or 0 if the open was not answered.
    uint32_t openTrack(uint16_t n)
    {
        MPR_CLIPSPEC c{};
        c.timeFlags = MPR_CLIP_T_TRACK;
        c.cdTrack = n;
        EXPECT_EQ(command(MPR_CMD_OPEN_PLAY, 0, &c), MPR_OK);
        return gDone.empty() ? 0 : gDone.back().clipRef;
    }
};

TEST_F(CdKind, DescribesItselfAndListsOneClipPerTrack)
{
    list({CD_TEST_MAKE_IMAGE(dir, "twelve", {0, 100, 200, 300, 400, 500, 600, 700, 800, 900, 1000, 1100}, 1200, 0)});
    start();
    MPR_DESCRIPTION desc{};
    ASSERT_EQ(MPR_DESCRIBE(id, &desc), 1);
    EXPECT_EQ(STR_TEXT(desc.kindText), "CD-ROM Audio Player");
    EXPECT_EQ(desc.features, 0x11u);
    EXPECT_EQ(desc.capabilities, 0x323u);
    EXPECT_EQ(desc.maxPlayClips, 20);
    EXPECT_FALSE(dev()->status.deviceState & MPR_DS_NO_MEDIUM);

    gDone.clear();
    sListed.clear();
    // recordDone isn't used here because the rows are needed too. They are copied inside the
    // callback, and since `size` is in bytes it is divided by the size of a row.
    ASSERT_EQ(MPR_CONTROL(id, MPR_CMD_LIST_CLIPS, 0, nullptr, nullptr,
                          [](uint32_t, int32_t result, uint32_t, uint32_t, void *data, uint32_t size, uint32_t) {
                              gDone.push_back({0, result, 0, 0, {}});
                              auto *c = static_cast<MPR_CLIPSPEC *>(data);
                              sListed.assign(c, c + size / sizeof(MPR_CLIPSPEC));
                          },
                          0),
              1u);
    ASSERT_TRUE(runUntil([] { return !gDone.empty(); }, 10));
    ASSERT_EQ(gDone.back().result, MPR_OK);
    // Checked before the third row is taken by index.
    ASSERT_EQ(sListed.size(), 12u);
    const MPR_CLIPSPEC &third = sListed[2];
    EXPECT_EQ(third.cdTrack, 3);
    EXPECT_EQ(STR_TEXT(third.name), "Track 03.wav");
    EXPECT_EQ(third.flags, 6u);
    EXPECT_EQ(third.timeFlags, 19u);
    EXPECT_EQ(third.material[1], id);
    // The 25 CD frames left over are 8.33 frames at 25 a second, and the fraction is dropped.
    EXPECT_EQ(third.outPoint, mprTc(0, 0, 1, 8));   // 100 sectors: 1 s and 25 CD frames

    // A listed clip opens; a track past the disc does not.
    EXPECT_EQ(command(MPR_CMD_OPEN_PLAY, 0, &third), MPR_OK);
    // A copy of a row that has just opened, changed in its track number alone, so the refusal is
    // due to asking for 13 of 12.
    MPR_CLIPSPEC past = third;
    past.cdTrack = 13;
    EXPECT_EQ(command(MPR_CMD_OPEN_PLAY, 0, &past), MPR_ERR_CDA);
    // Winding and shuttling end with the kind's error even with a disc in the drive.
    for (uint16_t cmd : {MPR_CMD_FFD, MPR_CMD_REW, MPR_CMD_SHUTTLE}) EXPECT_EQ(command(cmd), MPR_ERR_CDA) << cmd;
}

TEST_F(CdKind, PlayCuesTheClipsTrackAndStepStaysWithinTheDisc)
{
    std::vector<uint32_t> starts;
    for (uint32_t t = 0; t < 10; t++) starts.push_back(t * 1500);   // 20 s tracks of silence
    list({CD_TEST_MAKE_IMAGE(dir, "ten", starts, 15000, 0)});
    start();
    // The clip names track 2, so playing must move the head there from track 1.
    const uint32_t ref = openTrack(2);
    ASSERT_NE(ref, 0u);
    ASSERT_EQ(command(MPR_CMD_PLAY, ref), MPR_OK) << TEST_FILED_MESSAGES();
    ASSERT_TRUE(runUntil([&] { return track() == 2 && (dev()->status.transport & MPR_TR_PLAYING); }));
    // The reference is an address on the disc, not a time within the track: track 2 starts at
    // sector 1500, which is 20 s plus the 2 s lead-in.
    ASSERT_TRUE(runUntil([&] { return dev()->status.reference >= mprTc(0, 0, 22, 0); }));

    struct Step {
        int16_t by;
        uint8_t to;
    };
    // Each step counts from where the last one ended, so their order matters. From track 2, -3
    // would give -1 and is held at 1; 1 + 20 is held at 10; 10 - 4 gives 6.
    for (const Step &s : {Step{-3, 1}, Step{20, 10}, Step{-4, 6}}) {
        SCOPED_TRACE(s.by);
        // The signed count travels as 16 raw bits, -3 as 0xFFFD, and comes out negative again on
        // the other side.
        const uint16_t count = uint16_t(s.by);
        ASSERT_EQ(command(MPR_CMD_STEP, 0, &count), MPR_OK);
        EXPECT_TRUE(runUntil([&] { return track() == s.to && (dev()->status.transport & MPR_TR_PLAYING); }));
    }
    EXPECT_EQ(command(MPR_CMD_STEP, ref, nullptr), MPR_ERR_CDA) << "a clip's step";

    ASSERT_EQ(command(MPR_CMD_STILL), MPR_OK);
    EXPECT_TRUE(runUntil([&] { return (dev()->status.transport & MPR_TR_STILL) != 0; }));
    ASSERT_EQ(command(MPR_CMD_STOP), MPR_OK);
    EXPECT_TRUE(runUntil([&] { return dev()->status.transport == MPR_TR_IDLE; }));
    // Last, because it takes away the disc that the other commands need.
    ASSERT_EQ(command(MPR_CMD_EJECT), MPR_OK);
    EXPECT_TRUE(runUntil([&] { return (dev()->status.deviceState & MPR_DS_NO_MEDIUM) != 0; }));
}

TEST_F(CdKind, ADriveWhoseCallsFailEndsEveryCommandWith329AndListsNoTracks)
{
    const CD_TEST_IMAGE img = CD_TEST_EVEN_IMAGE(dir, "gone", 3, 75);
    list({img});
    start();
    const uint32_t ref = openTrack(1);
    // The bin file goes while the cue stays listed, after the device and the clip are open: the
    // drive is still known, but its calls fail from here on.
    ASSERT_EQ(unlink(img.bin.c_str()), 0);
    const uint16_t one = 1;
    struct Case {
        uint16_t command;
        uint32_t ref;
        const void *data;
    };
    // Stop and eject must fail as well, rather than pass as done. The helper's own answer for a
    // lost completion is 1, so that can't be taken for the 329 expected here.
    for (const Case &c : {Case{MPR_CMD_PLAY, ref, nullptr}, Case{MPR_CMD_STOP, 0, nullptr},
                          Case{MPR_CMD_STILL, 0, nullptr}, Case{MPR_CMD_STEP, 0, &one}, Case{MPR_CMD_EJECT, 0, nullptr},
                          Case{MPR_CMD_LIST_CLIPS, 0, nullptr}})
        EXPECT_EQ(command(c.command, c.ref, c.data), MPR_ERR_CDA) << c.command;
    EXPECT_EQ(CD_AUDIO_LIST_TRACKS(devReader(), nullptr), 0);
}

// A drive that stops answering is reported once, not at every idle, and
// again after it answered in between.
TEST_F(CdReader, AFailingDriveIsReportedOncePerSpell)
{
    const CD_TEST_IMAGE img = CD_TEST_EVEN_IMAGE(dir, "spell", 2, 75);
    list({img});
    reader = CD_AUDIO_INIT(hook, 1, 0, 0);
    ASSERT_NE(reader, nullptr);
    ASSERT_EQ(CD_AUDIO_IDLE(reader), 1);
    // Kept so that the drive can be made to answer again later.
    const std::vector<uint8_t> bin = TEST_READ_FILE(img.bin);
    // Counts the messages instead of using got(), because a repeated report is what the test is
    // after.
    auto errors = [&] {
        int n = 0;
        for (const Msg &m : msgs) n += m.message == CD_AUDIO_MSG_ERROR && m.value == CD_AUDIO_ERR_NO_STATUS;
        return n;
    };
    ASSERT_EQ(unlink(img.bin.c_str()), 0);
    // Three failing idles and a refused play belong to one spell and add up to one error message.
    for (int i = 0; i < 3; i++) EXPECT_EQ(CD_AUDIO_IDLE(reader), 0);
    EXPECT_EQ(CD_AUDIO_TRANSPORT(reader, CD_AUDIO_T_PLAY, 1, 0, 0, 0), 0);
    EXPECT_EQ(errors(), 1);
    EXPECT_NE(TEST_FILED_MESSAGES().find("Driver can't respond to status call. [-1] - CD_AUDIO"), std::string::npos);
    TEST_WRITE_FILE(img.bin, bin);
    // One good answer ends the spell, so the next failure is reported anew.
    EXPECT_EQ(CD_AUDIO_IDLE(reader), 1);
    ASSERT_EQ(unlink(img.bin.c_str()), 0);
    EXPECT_EQ(CD_AUDIO_IDLE(reader), 0);
    EXPECT_EQ(errors(), 2);
}

TEST_F(CdReader, ATrackFileHoldsTheTracksSamplesAndConvertsIntoAMovie)
{
    if (!MEDIA_TOOL_PRESENT("ffprobe", "-version")) GTEST_SKIP() << "no ffprobe";
    const CD_TEST_IMAGE img = CD_TEST_EVEN_IMAGE(dir, "rip", 3, 80);
    list({img});
    reader = CD_AUDIO_INIT(hook, 1, 0, 0);
    ASSERT_NE(reader, nullptr);
    ASSERT_EQ(CD_AUDIO_IDLE(reader), 1);
    CD_AUDIO_TRACK *t = nullptr;
    ASSERT_EQ(CD_AUDIO_LIST_TRACKS(reader, &t), 3);
    // Copied out, because the list that holds the spec is freed on the next line.
    const CP_FSSPEC track3 = t[2].file;
    MEM_DISPOSE_PTR(&t);
    std::string wav;
    ASSERT_EQ(FT_SPEC_TO_PATH(&track3, wav), 0);
    // A file left there (another disc with the same id) is extracted afresh.
    TEST_WRITE_FILE(wav, std::vector<uint8_t>(44 + 80 * kCdSectorBytes, 0x55));

    // Another test in this process may have left the movie layer running, so it is shut down and
    // its state reset before a fresh start.
    if (gQT.installed || gQT.movieMutex) _QT_KILL(0);
    gQT = QT_STATE{};
    QT_INIT();
    CP_FSSPEC movie{};
    // The spec is first made from the folder, then given the movie's name, which puts the new file
    // inside that folder.
    ASSERT_EQ(FT_PATH_TO_SPEC(dir.c_str(), &movie, 1), 0);
    STR_C2P("track 3.mov", movie.name);
    ASSERT_EQ(QT_CONVERT_CD_AUDIO(&track3, &movie), 1) << TEST_FILED_MESSAGES();
    _QT_KILL(0);
    gQT = QT_STATE{};

    const std::vector<uint8_t> file = TEST_READ_FILE(wav), bin = TEST_READ_FILE(img.bin);
    ASSERT_EQ(file.size(), 44u + 80 * kCdSectorBytes);
    EXPECT_EQ(std::string(file.begin(), file.begin() + 4), "RIFF");
    // After the 44-byte WAV header come the samples of track 3, which starts at sector 2 * 80 =
    // 160 of the image. The file planted earlier had the right length too, so this comparison is
    // what shows that it was replaced.
    EXPECT_TRUE(std::equal(file.begin() + 44, file.end(), bin.begin() + 160 * kCdSectorBytes)) << "the samples differ";
    const auto probe = MEDIA_PROBE(dir + "/track 3.mov");
    ASSERT_TRUE(probe.count("0.duration"));
    // 80 sectors at 75 a second last about 1.067 s; the margin allows for rounding in the movie.
    EXPECT_NEAR(std::stod(probe.at("0.duration")), 80.0 / 75, 0.01);
}

}  // namespace
