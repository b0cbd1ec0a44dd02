// The movie player kind on movies ffmpeg makes, on the headless screen with
// the movie clock held by the test: rates, still, step and goto against the
// movie's own time, the time-code track as the reference time, outputs,
// the router sockets of the sound tracks, a growing file, and the
// failures.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/async.h"
#include "core/files.h"
#include "core/smpte.h"
#include "draw/draw.h"
#include "media/gvr.h"
#include "media/qt_world.h"
#include "platform/compositor.h"
#include "platform/ticks.h"
#include "players/mpr_world.h"
#include "players/mprclip.h"
#include "players/mprstat.h"
#include "ui/media/qtwin_world.h"
#include "ui/players/mprqt.h"

namespace {

// The start time code that tcMovie writes into its files, so a reference time is this plus the
// position in the movie.
constexpr uint32_t kTc10h = mprTc(10, 0, 0, 0);

// Sets up one open movie player per test. A test gives it commands through command(), which runs
// the idle passes itself, and moves time only through advance(), so positions can be compared
// exactly.
struct MprQt : QtWindowsWorld<QtWorld> {
    uint32_t id = 0;
    uint32_t ticks = 1000;
    MprWorld *world = nullptr;
    void SetUpAbove() override
    {
        QtWindowsWorld<QtWorld>::SetUpAbove();
        world = new MprWorld;
        // The ticks are fixed before the player system starts, so nothing in it sees the real
        // clock. The kind is registered before the device is created, because the device is
        // created by its kind.
        PLAT_TICKS_FIX(1, ticks);
        ASSERT_EQ(MPR_KIND_REGISTER(&gcMPR_KIND_QT), 1);
        ASSERT_EQ(MPR_INIT(0), 1);
        id = MPR_DEVICE_CREATE(TEST_PSTR("Movie"), MPR_KIND_QUICKTIME, 0);
        ASSERT_NE(id, 0u);
        ASSERT_NE(dev(), nullptr);
        ASSERT_TRUE(dev()->open);
    }
    void TearDownAbove() override
    {
        // The player system is shut down while its world still exists. The clock is released after
        // that, and the base fixture goes last, in the reverse order of the setup.
        MPR_KILL();
        delete world;
        PLAT_TICKS_FIX(0, 0);
        QtWindowsWorld<QtWorld>::TearDownAbove();
    }
    // Looked up by reference at each use, so no test holds a device pointer across commands.
    MPR_DEVICE *dev() const { return mprPlayer(id); }
    // Movie clock and ticks forward, then idle passes.
    void advance(double seconds)
    {
        // Both clocks move by the same amount: the movie's in seconds, the ticks at 60 a second.
        // For 1.5 seconds that is 90 ticks, and a fraction of a tick is cut off.
        gQtWorldNow += seconds;
        ticks += uint32_t(seconds * 60);
        PLAT_TICKS_FIX(1, ticks);
        idle();
    }
    // Each pass runs the event loop once and then the players' idle work. The default of three
    // lets a change that needs a further pass reach the status.
    void idle(int n = 3)
    {
        for (int i = 0; i < n; i++) {
            run(1);
            _MPR_IDLE(0);
        }
    }
    // The command, run to its completion: its result.
    int32_t command(uint16_t cmd, uint32_t clipRef = 0, const void *data = nullptr)
    {
        // recordDone adds to this list, so after clearing it the last entry belongs to this
        // command. A return of 1 means that the command was refused or had not completed within 50
        // passes.
        gDone.clear();
        if (!MPR_CONTROL(id, cmd, clipRef, data, nullptr, recordDone, 0)) return 1;
        for (int i = 0; i < 50 && gDone.empty(); i++) idle(1);
        // The extra passes after completion bring the device's status up to date before a test
        // reads it.
        idle();
        return gDone.empty() ? 1 : gDone.back().result;
    }
    // Good only until the next command, which clears the list, so tests copy the reference at
    // once.
    uint32_t lastRef() const { return gDone.empty() ? 0 : gDone.back().clipRef; }
    uint32_t open(const std::string &path, uint32_t flags = 0, uint32_t in = 0)
    {
        MPR_CLIPSPEC c{};
        CP_FSSPEC f = spec(path);
        EXPECT_TRUE(MPR_FSPEC_TO_CLIPSPEC(&f, &c));
        // Added to the flags the conversion has set, which say how the clip is given and must
        // stay.
        c.flags |= flags;
        c.inPoint = in;
        return command(MPR_CMD_OPEN_PLAY, 0, &c) == MPR_OK ? lastRef() : 0;
    }
    int32_t withSpeed(uint16_t cmd, uint32_t ref, float speed)
    {
        // Play and shuttle take their speed as a float.
        return command(cmd, ref, &speed);
    }
    int32_t setProperty(uint32_t code, float value, uint32_t data, uint32_t ref = 0)
    {
        MPR_PROPERTY p{};
        p.code = code;
        p.value = value;
        p.data = data;
        return command(MPR_CMD_SET_PROPERTY, ref, &p);
    }
    // The movie object last shown in an element (the stage's or a window's).
    static QT_MOVIE *shownMovie() { return gQTELEMS.empty() ? nullptr : gQTELEMS.back().movie; }
    // PAL DV of that many seconds with a time code and one sound track.
    std::string tcMovie(const std::string &name, int seconds)
    {
        const std::string mov = dir + "/" + name;
        EXPECT_EQ(MEDIA_FFMPEG({"-f", "lavfi", "-i", "testsrc=size=720x576:rate=25", "-f", "lavfi", "-i",
                                "sine=frequency=1000:sample_rate=48000", "-t", std::to_string(seconds), "-map",
                                "0:v", "-map", "1:a", "-c:v", "dvvideo", "-pix_fmt", "yuv420p", "-c:a", "pcm_s16le",
                                "-ac", "2", "-timecode", "10:00:00:00", mov}),
                  0);
        return mov;
    }
    uint32_t position() const { return dev()->status.position; }
};

// The kind as it describes itself.
TEST_F(MprQt, DescribesItself)
{
    MPR_DESCRIPTION d{};
    ASSERT_EQ(MPR_DESCRIBE(id, &d), 1);
    EXPECT_EQ(STR_TEXT(d.kindText), "QuickTime Movie Player");
    // The mask is compared whole, so a capability added or dropped by mistake shows up here.
    EXPECT_EQ(d.capabilities, 0x187E7u);
    EXPECT_EQ(d.maxPlayClips, 8);
    EXPECT_EQ(d.formats[0], MV_FOUR("MooV"));
    EXPECT_EQ(d.formats[4], MV_FOUR("m4a "));
}

// Rates, still and step on a movie with a time-code track; the position
// and reference time follow the movie.
TEST_F(MprQt, PlayStillStepAndGotoFollowTheMovie)
{
    if (!MEDIA_TOOL_PRESENT("ffmpeg", "-version")) GTEST_SKIP() << "no ffmpeg";
    const std::string mov = tcMovie("tc.mov", 4);
    const uint32_t ref = open(mov);
    ASSERT_NE(ref, 0u) << TEST_FILED_MESSAGES();
    QT_MOVIE *o = shownMovie();
    ASSERT_NE(o, nullptr) << "shown in the stage";
    EXPECT_EQ(dev()->status.play[0].outPoint, mprTc(0, 0, 4, 0)) << "the clip's duration";

    struct Rate { float speed; int32_t rate; };
    // Speeds are percentages and rates are 16.16 fixed point, so 50 gives 0x8000, one half. Speed
    // 0 means normal speed, not standing still. The row of 100 comes last because the position
    // check below counts on normal speed.
    for (const Rate r : {Rate{50.0f, 0x8000}, Rate{0.0f, 0x10000}, Rate{100.0f, 0x10000}}) {
        ASSERT_EQ(withSpeed(MPR_CMD_PLAY, ref, r.speed), MPR_OK);
        EXPECT_EQ(o->applied.rate, r.rate) << r.speed;
        EXPECT_EQ(o->applied.state, QT_STATE_PLAY);
    }
    // The clock stood still during the three plays, so the movie is still at its start and one
    // second leads to exactly 0:00:01:00.
    advance(1.0);
    EXPECT_EQ(position(), mprTc(0, 0, 1, 0));
    EXPECT_EQ(dev()->status.reference, mprTc(10, 0, 1, 0)) << "the time-code track";
    EXPECT_TRUE(dev()->status.transport & MPR_TR_PLAYING);

    // Step -5 while playing: stopped five frames back.
    uint16_t back = uint16_t(-5);
    ASSERT_EQ(command(MPR_CMD_STEP, ref, &back), MPR_OK);
    idle();
    EXPECT_NE(o->applied.state, QT_STATE_PLAY);
    EXPECT_EQ(position(), mprTc(0, 0, 0, 20));
    EXPECT_EQ(dev()->status.reference, mprTc(10, 0, 0, 20));

    // Stopped: Still starts it.
    ASSERT_EQ(command(MPR_CMD_STOP, ref), MPR_OK);
    ASSERT_EQ(command(MPR_CMD_STILL, ref), MPR_OK);
    EXPECT_EQ(o->applied.state, QT_STATE_PLAY);
    // Still is a toggle: the first one started the stopped movie, and this second one holds it.
    ASSERT_EQ(command(MPR_CMD_STILL, ref), MPR_OK);
    EXPECT_EQ(o->applied.state, QT_STATE_PAUSE);
    EXPECT_TRUE(dev()->status.transport & MPR_TR_STILL);

    // Goto keeps playing with flag 8, else it stops there.
    MPR_POSITION go{MPR_POS_F_POSITION, 0, 0, mprTc(0, 0, 2, 0), 0};
    ASSERT_EQ(command(MPR_CMD_GOTO, ref, &go), MPR_OK);
    EXPECT_EQ(position(), mprTc(0, 0, 2, 0));
    EXPECT_NE(o->applied.state, QT_STATE_PLAY);
    // The goto before left the movie stopped, so this one shows that the flag also sets a stopped
    // movie playing.
    go.flags |= MPR_POS_F_KEEP_PLAYING;
    go.position = mprTc(0, 0, 1, 0);
    ASSERT_EQ(command(MPR_CMD_GOTO, ref, &go), MPR_OK);
    EXPECT_EQ(o->applied.state, QT_STATE_PLAY);
    // Only hours and minutes are compared; the mask drops seconds and frames.
    EXPECT_EQ(dev()->status.reference & 0xFFFF0000u, kTc10h);
}

// Output: 'WIND' moves the movie into an element, closing the current
// clip paints it black and leaves no current clip; 'FULL' 2 on one display
// takes the main one.
TEST_F(MprQt, OutputsAndClosing)
{
    if (!MEDIA_TOOL_PRESENT("ffmpeg", "-version")) GTEST_SKIP() << "no ffmpeg";
    CPWIND *w = hostWindow();
    ASSERT_NE(w, nullptr);
    const uint32_t cookie = CP_ASYNC_REGISTER_COOKIE(w);
    // Value 1 picks the element and the cookie stands for the window. Set before any clip is open,
    // this makes the movie appear there from the start.
    ASSERT_EQ(setProperty(MPR_PROP_WIND, 1, cookie), MPR_OK);
    const uint32_t ref = open(dvMovie("a.mov", 2, {440}));
    ASSERT_NE(ref, 0u) << TEST_FILED_MESSAGES();
    ASSERT_EQ(gQTELEMS.size(), 1u);
    EXPECT_EQ(gQTELEMS[0].window, w) << "the named window, no stage";
    QT_MOVIE *o = gQTELEMS[0].movie;

    ASSERT_EQ(setProperty(MPR_QT_PROP_FULL, 2, 0), MPR_OK);
    // The 720x576 picture grows by 768/576 to 960x768. Centred on a screen 1024 wide, that leaves
    // 32 pixels on each side.
    EXPECT_EQ(o->wanted.rect.bottom - o->wanted.rect.top, 768) << "letterboxed into the only screen";
    EXPECT_EQ(o->wanted.rect.left, 32);
    ASSERT_EQ(setProperty(MPR_QT_PROP_FULL, 0, 0), MPR_OK);
    ASSERT_EQ(gQTELEMS.size(), 1u) << "back in the window";

    ASSERT_EQ(command(MPR_CMD_CLOSE_PLAY, ref), MPR_OK);
    idle();
    EXPECT_TRUE(gQTELEMS.empty());
    MPR_STATUS st{};
    ASSERT_EQ(MPR_GET_STATUS(id, &st), 1);
    EXPECT_EQ(st.playCount, 0);
    // All bits set means that there is no position, as zero would be the clip's first frame.
    EXPECT_EQ(st.position, 0xFFFFFFFFu);
    // The element's middle is black.
    CPGDI *gdi = CP_WIND_GET_GDI(w);
    ASSERT_NE(gdi, nullptr);
    PLAT_SURFACE *s = w->view->window;
    int32_t rowBytes = 0;
    const uint8_t *base = PLAT_COMP_PIXELS(s, &rowBytes);
    const PLAT_RECT c = PLAT_COMP_GET_CONTENT(s), sr = PLAT_COMP_GET_STRUCTURE(s);
    // The pixels start at the window's structure, frame included, so the content's offset within
    // it is added before going 160 rows down and 320 columns across. A pixel takes four bytes.
    const uint8_t *p = base + (c.top - sr.top + 160) * rowBytes + (c.left - sr.left + 320) * 4;
    // The first byte of the pixel is left out, so only the three colour bytes have to be zero.
    EXPECT_EQ(uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3], 0u);
    CP_ASYNC_UNREGISTER_COOKIE(cookie);
}

// Three sockets per sound track; ".volume" sets the track's volume.
TEST_F(MprQt, SoundTracksOnTheRouter)
{
    if (!MEDIA_TOOL_PRESENT("ffmpeg", "-version")) GTEST_SKIP() << "no ffmpeg";
    const uint32_t ref = open(dvMovie("two.mov", 1, {440, 880}));
    ASSERT_NE(ref, 0u) << TEST_FILED_MESSAGES();
    std::vector<std::string> names;
    GVR_SOCKET *volume = nullptr;
    for (size_t i = 0; GVR_SOCKET *s = _GVR_SOCKET_NTH(i); i++) {
        // Other owners may have sockets on the router too, so only the players' own are counted.
        if (s->setup.owner != MV_FOUR("MPR ")) continue;
        names.push_back(STR_TEXT(s->setup.name));
        if (!volume && names.back().ends_with(".volume")) volume = s;
    }
    ASSERT_EQ(names.size(), 6u);
    EXPECT_EQ(names[0], "Movie.Sound Track 1.vu");
    // Sockets come track by track, three each, with the volume second: track 2 starts at index 3,
    // so its volume is at 4.
    EXPECT_EQ(names[4], "Movie.Sound Track 2.volume");
    ASSERT_NE(volume, nullptr);
    QT_MOVIE *o = shownMovie();
    float v = 50;
    uint32_t size = 4;
    // The hook is called the way the router would deliver a value: four bytes holding a float,
    // answered with 1. The first volume socket found belongs to track 1, hence sound[0].
    EXPECT_EQ(volume->hook(GVR_SEL_DATA, &volume->setup, 0, &v, &size, nullptr, volume->context, nullptr, 0), 1u);
    EXPECT_FLOAT_EQ(o->sound[0].volume, 50);
    // Two bytes cannot hold the float, so the hook answers 3 instead of taking the value.
    size = 2;
    EXPECT_EQ(volume->hook(GVR_SEL_DATA, &volume->setup, 0, &v, &size, nullptr, volume->context, nullptr, 0), 3u);
    ASSERT_EQ(command(MPR_CMD_CLOSE_PLAY, ref), MPR_OK);
    // Closing the clip has to take its sockets along, since their hooks work on a movie that is no
    // longer open.
    for (size_t i = 0; GVR_SOCKET *s = _GVR_SOCKET_NTH(i); i++) EXPECT_NE(s->setup.owner, MV_FOUR("MPR "));
}

// A file ffmpeg keeps appending to is looked at again every 5 seconds.
TEST_F(MprQt, AGrowingFileIsExtended)
{
    if (!MEDIA_TOOL_PRESENT("ffmpeg", "-version")) GTEST_SKIP() << "no ffmpeg";
    // A raw DV stream is used because it is just frame after frame, so appending the bytes of a
    // second file gives a valid longer one.
    const std::string mov = dir + "/grow.dv";
    ASSERT_EQ(MEDIA_FFMPEG({"-f", "lavfi", "-i", "testsrc=size=720x576:rate=25", "-t", "1", "-c:v", "dvvideo",
                            "-pix_fmt", "yuv420p", "-f", "dv", mov}),
              0);
    const uint32_t ref = open(mov);
    ASSERT_NE(ref, 0u) << TEST_FILED_MESSAGES();
    EXPECT_EQ(dev()->status.play[0].outPoint, mprTc(0, 0, 1, 0));
    const std::string more = dir + "/more.dv";
    ASSERT_EQ(MEDIA_FFMPEG({"-f", "lavfi", "-i", "testsrc=size=720x576:rate=25", "-t", "1", "-c:v", "dvvideo",
                            "-pix_fmt", "yuv420p", "-f", "dv", more}),
              0);
    const std::vector<uint8_t> bytes = TEST_READ_FILE(more);
    FILE *f = fopen(mov.c_str(), "ab");
    ASSERT_NE(f, nullptr);
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
    QT_MOVIE *o = shownMovie();
    // Four seconds are short of the five-second interval. The 1.5 added below makes 5.5 and passes
    // it.
    advance(4);
    EXPECT_FALSE(o->appendPending) << "not yet";
    advance(1.5);
    ASSERT_TRUE(runUntil([&] {
        _MPR_IDLE(0);
        uint32_t d = 0;
        // That nothing is pending was already true before the file was looked at, so the duration
        // has to be checked as well: one second opened plus one appended makes two.
        return !o->appendPending && QT_MOVIE_GET_PROPERTY(o, QT_MP_DURATION, &d) && d == mprTc(0, 0, 2, 0);
    })) << TEST_FILED_MESSAGES();
}

// 'FSPC' and 'PBOX' answer through handles; a movie handed over by its
// cookie stays the caller's when its clip closes.
TEST_F(MprQt, HandlesAndGivenMovies)
{
    if (!MEDIA_TOOL_PRESENT("ffmpeg", "-version")) GTEST_SKIP() << "no ffmpeg";
    const std::string mov = dvMovie("b.mov", 1, {440});
    const uint32_t ref = open(mov);
    ASSERT_NE(ref, 0u) << TEST_FILED_MESSAGES();
    MPR_PROPERTY p{};
    p.code = MPR_QT_PROP_FSPC;
    // The answer is written back into p although command() takes a const pointer, so p has to stay
    // in place until the command is done.
    ASSERT_EQ(command(MPR_CMD_GET_PROPERTY, ref, &p), MPR_OK);
    uint32_t size = 0;
    const auto *file = static_cast<const CP_FSSPEC *>(KELD_MATERIAL_DATA_GET(p.data, &size));
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(size, sizeof(CP_FSSPEC));
    EXPECT_EQ(STR_TEXT(file->name), "b.mov");
    // The handle in the answer is the caller's to dispose of. The pointer into its data is not
    // used after this.
    KELD_MATERIAL_DATA_DISPOSE(&p.data);
    const int16_t zeros[4] = {};
    p.code = MPR_QT_PROP_PBOX;
    // The caller supplies the block for the box, filled with zeros, so the height in element 2 and
    // the width in element 3 can only come from the command.
    p.data = KELD_MATERIAL_DATA_NEW(zeros, sizeof zeros);
    ASSERT_EQ(command(MPR_CMD_GET_PROPERTY, ref, &p), MPR_OK);
    const auto *box = static_cast<const int16_t *>(KELD_MATERIAL_DATA_GET(p.data, &size));
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box[2], 576);
    EXPECT_EQ(box[3], 720);
    KELD_MATERIAL_DATA_DISPOSE(&p.data);

    CP_FSSPEC s = spec(mov);
    QT_MOVIE *mine = QT_MOVIE_OPEN(&s, 0);
    ASSERT_NE(mine, nullptr);
    const uint32_t cookie = CP_ASYNC_REGISTER_COOKIE(mine);
    MPR_CLIPSPEC given{};
    given.flags = MPR_CLIP_F_NAME | MPR_CLIP_F_DATA;
    STR_C2P("mine", given.name);
    // The data slot carries the cookie of an open movie here in place of a file, and the two flags
    // say that name and data are filled in.
    given.material[1] = cookie;
    ASSERT_EQ(command(MPR_CMD_OPEN_PLAY, 0, &given), MPR_OK);
    const uint32_t givenRef = lastRef();
    // The first clip is still open and may have sockets, so the check is by context: none may work
    // on the movie handed over.
    for (size_t i = 0; GVR_SOCKET *g = _GVR_SOCKET_NTH(i); i++) EXPECT_NE(g->context, reinterpret_cast<uintptr_t>(mine));
    ASSERT_EQ(command(MPR_CMD_CLOSE_PLAY, givenRef), MPR_OK);
    EXPECT_NE(mine->movie, nullptr) << "not disposed: the caller's";
    // The cookie is withdrawn before the movie goes, so it never stands for a movie that has been
    // disposed of.
    CP_ASYNC_UNREGISTER_COOKIE(cookie);
    QT_MOVIE_DISPOSE(&mine);
}

// No clip -333, no file -332, a damaged file -331.
TEST_F(MprQt, Failures)
{
    // Reference 0 means the current clip, and none is open yet, so this has to come before any
    // open.
    EXPECT_EQ(command(MPR_CMD_PLAY, 0), MPR_ERR_CLIP_NOT_OPEN);
    MPR_CLIPSPEC none{};
    EXPECT_EQ(command(MPR_CMD_OPEN_PLAY, 0, &none), MPR_ERR_CLIP_NOT_FOUND);
    const std::string bad = dir + "/bad.mov";
    FILE *f = fopen(bad.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    // The first eight bytes form a QuickTime atom header, a size of 16 and the type 'moov', so the
    // file starts like a movie and fails only on its contents.
    const char junk[] = "\0\0\0\x10moov garbage that is no movie";
    // The length comes from sizeof, less the closing zero, because the text begins with zero bytes
    // and strlen would give 0.
    fwrite(junk, 1, sizeof junk - 1, f);
    fclose(f);
    MPR_CLIPSPEC c{};
    CP_FSSPEC s = spec(bad);
    ASSERT_TRUE(MPR_FSPEC_TO_CLIPSPEC(&s, &c));
    EXPECT_EQ(command(MPR_CMD_OPEN_PLAY, 0, &c), MPR_ERR_SOUND);
    MPR_STATUS st{};
    ASSERT_EQ(MPR_GET_STATUS(id, &st), 1);
    EXPECT_EQ(st.playCount, 0) << "a failed open leaves no clip";
}

}  // namespace
