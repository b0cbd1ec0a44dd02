// The FireWire DV player kinds on the DV bus emulator: a DV stream player
// playing a file ffmpeg made (step, goto, closing twice, commands without
// a clip), a recording with its preset time code that ffprobe reads back
// at its length, and a deck driven over AV/C (reverse play, goto, a stuck tape,
// eject); the device's state word as the players' bits.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/async.h"
#include "core/engine_world.h"
#include "core/memory.h"
#include "core/message.h"
#include "core/msgqueue.h"
#include "core/smpte.h"
#include "media/fwdv.h"
#include "media/fwvtr.h"
#include "media/media_tools.h"
#include "media/qtutil.h"
#include "platform/dvbus.h"
#include "platform/ticks.h"
#include "players/mpr_world.h"
#include "players/mprclip.h"
#include "players/mprfwdv.h"
#include "players/mprkinds.h"

namespace fs = std::filesystem;

namespace {

// The camera's picture: one frame of a file ffmpeg made.
std::vector<uint8_t> gCameraFrame;
// The emulator calls this for the picture of a frame. A buffer of another size than the stored
// frame is left untouched, so nothing is read or written past either end.
void cameraSource(void *, uint32_t, uint64_t, uint8_t *frame, uint32_t size)
{
    if (size == gCameraFrame.size()) memcpy(frame, gCameraFrame.data(), size);
}

// What the last completion delivered. The result starts at 1, the value command() also returns for
// a refusal, so a result nobody set can't pass for MPR_OK.
struct Finished {
    int32_t result = 1;
    bool have = false;
    MPR_CLIPSPEC spec{};
};
Finished gFinished;

// Completion hook for the commands sent here. It logs to gDone like the shared hook, with 0 in
// place of the player's id, and also keeps a returned clip specification.
void finished(uint32_t, int32_t result, uint32_t command, uint32_t clipRef, void *data, uint32_t size, uint32_t)
{
    gFinished.result = result;
    gFinished.have = true;
    gDone.push_back({0, result, command, clipRef, {}});
    // The copy has to come before the block is disposed of. The size check keeps other commands'
    // data from being read as a specification.
    if (data && size == sizeof(MPR_CLIPSPEC)) memcpy(&gFinished.spec, data, size);
    if (MPR_COMPLETION_OWNS_DATA(command)) MEM_DISPOSE_PTR(&data);
}

// Every message reported so far: those the idle filed, then those still queued.
std::string reported()
{
    std::string out;
    for (uint16_t i = 0; i < CP_CORE_ERROR_LIST_COUNT(); i++) out += STR_TEXT(CP_CORE_ERROR_LIST_GET(i)->text) + "\n";
    return out + TEST_FILED_MESSAGES();
}

// Fixture with one emulated bus device and one player on it. Nothing moves by itself: a test sends
// a command and cycle() then advances bus, clock, device tasks and layer together, frame by frame.
struct MprFwdv : EngineWorld {
    MprWorld *world = nullptr;
    std::string dir, homeBefore;
    uint32_t id = 0, bus = 0;
    void SetUpAbove() override
    {
        _CP_ASYNC_INIT();
        // Held by pointer so that it is built after the async setup and deleted only once MPR_KILL
        // has run.
        world = new MprWorld;
        dir = TEST_TEMP_DIR("mprfwdv");
        if (const char *h = getenv("HOME")) homeBefore = h;
        // Recordings are made in the home folder, so HOME points to the test's own folder until
        // teardown.
        setenv("HOME", dir.c_str(), 1);
        ASSERT_EQ(SMPTE_SET_FORMAT(SMPTE_F_25), 1);
        DVBUS_USE(&gDVBUS_EMULATOR);
        DVBUS_EMU_RESET();
        // QuickTime state left by an earlier test is ended before the blank state overwrites it.
        // The other way round, the fields that tell there is something to end would be lost.
        if (gQT.installed || gQT.movieMutex) _QT_KILL(0);
        gQT = QT_STATE{};
        QT_INIT();
        // The kinds are registered before the layer starts, and so before start() creates a player
        // of one of them.
        MPR_KINDS_REGISTER();
        ASSERT_EQ(MPR_INIT(0), 1);
    }
    void TearDownAbove() override
    {
        // Taken down from the top: the players first, since they point to the DV devices, then the
        // devices, then the bus under them.
        MPR_KILL();
        _FWDV_KILL(0);
        DVBUS_EMU_RESET();
        if (gQT.installed || gQT.movieMutex) _QT_KILL(0);
        gQT = QT_STATE{};
        setenv("HOME", homeBefore.c_str(), 1);
        delete world;
    }
    // A deck gets an hour of tape, 25 * 3600 = 90000 frames, and stands at frame 250, ten seconds
    // in. A camera has no tape.
    void addBusDevice(bool deck)
    {
        DVBUS_EMU_DEVICE e{};
        e.uniqueID = deck ? 0x0800460000000001ull : 0x1234;
        strcpy(e.name, deck ? "Deck" : "Cam");
        e.pal = 1;
        e.deck = deck;
        e.tapeFrames = deck ? 25 * 3600 : 0;
        e.position = deck ? 250 : 0;
        bus = DVBUS_EMU_ADD(&e);
    }
    // The bus device is added before the player is created, so that the player finds it when it
    // opens.
    void start(uint16_t kind)
    {
        addBusDevice(kind == MPR_KIND_FWDV_DECK);
        id = MPR_DEVICE_CREATE(TEST_PSTR("FW"), kind, 0);
        ASSERT_NE(id, 0u);
        ASSERT_TRUE(dev()->open);
        // Discards what opening the player sent, so that controls() reports only what the test
        // itself caused.
        DVBUS_EMU_TAKE_COMMANDS();
    }
    MPR_DEVICE *dev() const { return mprPlayer(id); }
    // The kind keeps its device in kindPtr[0]. The player must exist, but the device may be null,
    // which is why cycle() tests for it.
    FWDV_DEVICE *fw() const { return static_cast<FWDV_DEVICE *>(dev()->kindPtr[0]); }
    // One bus cycle on a clock one frame on, the idle, and the device's tasks.
    void cycle(int n = 1)
    {
        for (int i = 0; i < n; i++) {
            DVBUS_EMU_RUN(1);
            // One frame at 25 per second, 0.04 s, in step with the single bus cycle before it.
            PLAT_CLOCK_ADVANCE(1.0 / 25);
            run(1);
            if (fw() && fw()->flags & FWDV_DF_DV) _FWDV_DEVICE_DVIO_TASKS(fw());
            if (fw() && fw()->flags & FWDV_DF_DECK) _FWDV_DEVICE_VTR_TASKS(&fw()->vtr);
            // The layer idles last, after the device tasks have had their turn in the same cycle.
            _MPR_IDLE(0);
        }
    }
    // The command's result (1: refused or never ended).
    int32_t command(uint16_t cmd, uint32_t ref = 0, const void *data = nullptr, int cycles = 400)
    {
        // Cleared before the command goes out, because a completion may run inside MPR_CONTROL and
        // clearing later would wipe its result.
        gFinished = {};
        gDone.clear();
        if (!MPR_CONTROL(id, cmd, ref, data, nullptr, finished, 0)) return 1;
        // A command that has already ended costs no cycle. The default of 400 cycles gives the
        // others 16 seconds of test clock.
        for (int i = 0; i < cycles && !gFinished.have; i++) cycle();
        return gFinished.have ? gFinished.result : 1;
    }
    MPR_CLIPSPEC clipOf(const std::string &path)
    {
        MPR_CLIPSPEC c{};
        CP_FSSPEC f{};
        EXPECT_TRUE(TEST_PATH_SPEC(path, &f));
        EXPECT_TRUE(MPR_FSPEC_TO_CLIPSPEC(&f, &c));
        return c;
    }
    // A PAL DV file of `seconds` from ffmpeg.
    std::string dvFile(double seconds)
    {
        // The path is fixed, so a test has one such file at a time. Both generated sources are
        // endless, and -t sets the length.
        const std::string path = dir + "/clip.dv";
        EXPECT_EQ(MEDIA_FFMPEG({"-f", "lavfi", "-i", "testsrc=size=720x576:rate=25", "-f", "lavfi", "-i",
                                "sine=frequency=440:sample_rate=48000", "-t", std::to_string(seconds), "-target",
                                "pal-dv", path}),
                  0);
        return path;
    }
    uint32_t openPlay(double seconds = 4)
    {
        MPR_CLIPSPEC c = clipOf(dvFile(seconds));
        // command() empties gDone first, so the last entry is this open's completion. A return of
        // 0 means that no clip was opened.
        return command(MPR_CMD_OPEN_PLAY, 0, &c) == MPR_OK ? gDone.back().clipRef : 0;
    }
    // The position in frames of the first open file, or 0 when no file is open.
    uint32_t position() const { return fw()->files ? fw()->files->position : 0; }
    // The AV/C control frames sent, without the deck task's status queries.
    std::vector<std::vector<uint8_t>> controls()
    {
        std::vector<std::vector<uint8_t>> out;
        for (DVBUS_EMU_COMMAND &c : DVBUS_EMU_TAKE_COMMANDS())
            if (c.bytes[0] == AVC_CTYPE_CONTROL) out.push_back(c.bytes);
        return out;
    }
};

}  // namespace

// The mapping is called directly, without a bus or a player. The same word can differ by kind:
// stopped is idle for a deck but nothing for a stream player, and 0x100 is a search only on a
// deck.
TEST(MprFwdvState, DeviceWordsBecomeTheKindsBits)
{
    struct Case {
        uint16_t kind;
        uint32_t state, transport, deviceState;
    };
    const Case cases[] = {
        {MPR_KIND_FWDV_STREAM, FWDV_ST_PLAYING, MPR_TR_PLAYING, 0},
        {MPR_KIND_FWDV_STREAM, FWDV_ST_STOPPED | FWDV_ST_NO_MEDIUM | FWDV_ST_REWIND | 0x100, 0, 0},
        {MPR_KIND_FWDV_STREAM, FWDV_ST_OFFLINE, 0, MPR_DS_OFFLINE},
        {MPR_KIND_FWDV_STREAM, FWDV_ST_SHUTTLE | FWDV_ST_STILL, MPR_TR_SHUTTLE | MPR_TR_STILL, 0},
        {MPR_KIND_FWDV_STREAM, FWDV_ST_RECORDING | FWDV_ST_SELECTION_END, MPR_TR_RECORDING | 0x800, 0},
        {MPR_KIND_FWDV_DECK, FWDV_ST_PLAYING, MPR_TR_PLAYING, 0},
        {MPR_KIND_FWDV_DECK, FWDV_ST_STOPPED, MPR_TR_IDLE, 0},
        {MPR_KIND_FWDV_DECK, FWDV_ST_NO_MEDIUM | FWDV_ST_OFFLINE, 0, MPR_DS_NO_MEDIUM | MPR_DS_OFFLINE},
        {MPR_KIND_FWDV_DECK, FWDV_ST_FAST_FORWARD, MPR_TR_FFWD, 0},
        {MPR_KIND_FWDV_DECK, FWDV_ST_REWIND, MPR_TR_REWIND, 0},
        {MPR_KIND_FWDV_DECK, 0x100, MPR_TR_LOCATE_SEARCH, 0},
        {MPR_KIND_FWDV_DECK, FWDV_ST_RECORDING | FWDV_ST_SELECTION_END, MPR_TR_RECORDING, 0},
    };
    for (const Case &c : cases) {
        // Both outputs start at 1, so an expected 0 has to be written by the mapping.
        uint32_t transport = 1, deviceState = 1;
        MPR_FWDV_MAP_STATE(c.kind, c.state, &transport, &deviceState);
        EXPECT_EQ(transport, c.transport) << c.kind << " " << std::hex << c.state;
        EXPECT_EQ(deviceState, c.deviceState) << c.kind << " " << std::hex << c.state;
    }
}

TEST_F(MprFwdv, StreamPlayerDescribesItselfWithTheDevicesId)
{
    start(MPR_KIND_FWDV_STREAM);
    const MPR_DEVICE_SETUP &set = dev()->setup;
    EXPECT_EQ(set.general.value[MPR_GS_OPEN_PLAY_DURATION], mprTc(0, 0, 5, 0));
    EXPECT_EQ(set.general.value[MPR_GS_FILE_UPDATE_INTERVAL], mprTc(0, 0, 30, 0));
    // Packed time with the frames in the lowest byte, so 10 is ten frames.
    EXPECT_EQ(set.general.value[MPR_GS_SEARCH_DURATION], 10u);
    EXPECT_EQ(dev()->description.capabilities, 0x7E7u);
    EXPECT_EQ(dev()->description.recordBits, 0x2Du);
    EXPECT_EQ(dev()->description.formats[1], CP_FOURCC("MooV"));
    // Without an id in its settings it keeps the kind's own text.
    EXPECT_EQ(STR_TEXT(dev()->description.kindText), "FireWire DV Stream Player & Recorder");
    EXPECT_EQ(dev()->status.deviceState & MPR_DS_OFFLINE, 0u);

    // 0x1234 is the id addBusDevice gives a camera. The new id shows in the description after the
    // reset, as sixteen hex digits.
    FWDV_SETUP_SET_ID(reinterpret_cast<FWDV_SETUP *>(dev()->setup.kindArea), 0x1234);
    ASSERT_EQ(dev()->main(dev(), MPR_SEL_RESET, nullptr), 1u);
    EXPECT_EQ(STR_TEXT(dev()->description.kindText), "FireWire DV Stream connected to 0000000000001234");
    EXPECT_TRUE(dev()->descriptionChanged);

    // A device that is not on the bus leaves the player offline.
    FWDV_SETUP_SET_ID(reinterpret_cast<FWDV_SETUP *>(dev()->setup.kindArea), 0x9999);
    EXPECT_EQ(dev()->main(dev(), MPR_SEL_RESET, nullptr), 0u);
    EXPECT_NE(dev()->status.deviceState & MPR_DS_OFFLINE, 0u);
}

TEST_F(MprFwdv, StreamCommandsWithoutAClip)
{
    start(MPR_KIND_FWDV_STREAM);
    // Stop is answered well with no clip open, while Play and Goto need one.
    EXPECT_EQ(command(MPR_CMD_STOP), MPR_OK);
    EXPECT_EQ(command(MPR_CMD_PLAY), MPR_ERR_CLIP_NOT_OPEN);
    EXPECT_EQ(command(MPR_CMD_GOTO), MPR_ERR_CLIP_NOT_OPEN);
    // A file that is not there.
    MPR_CLIPSPEC c{};
    c.flags = MPR_CLIP_F_NAME;
    STR_C2P("missing.dv", c.name);
    EXPECT_EQ(command(MPR_CMD_OPEN_PLAY, 0, &c), MPR_ERR_CLIP_NOT_FOUND);
    // A failed open must not leave a clip in the player's list.
    EXPECT_EQ(dev()->clips, nullptr);
}

TEST_F(MprFwdv, StepWhilePlayingPlaysOnWhileStillItOnlySteps)
{
    start(MPR_KIND_FWDV_STREAM);
    const uint32_t ref = openPlay();
    ASSERT_NE(ref, 0u);
    // The out point comes from the file's length: four seconds made, 00:00:04:00 read.
    EXPECT_EQ(dev()->clips->outPoint, mprTc(0, 0, 4, 0));
    ASSERT_EQ(command(MPR_CMD_PLAY, ref), MPR_OK);
    cycle(5);
    ASSERT_NE(dev()->status.transport & MPR_TR_PLAYING, 0u);
    EXPECT_EQ(dev()->status.end, mprTc(0, 0, 4, 0));
    const uint16_t five = 5;
    const uint32_t before = position();
    ASSERT_EQ(command(MPR_CMD_STEP, ref, &five), MPR_OK);
    EXPECT_EQ(fw()->playMode, FWDV_PLAY);
    // At least five frames on, not exactly five, because play continues during the cycles the
    // command takes. The step from still below can be checked exactly.
    EXPECT_GE(position(), before + 5);

    ASSERT_EQ(command(MPR_CMD_STILL, ref), MPR_OK);
    // A few cycles let the device's new state reach the player's status.
    cycle(3);
    ASSERT_NE(dev()->status.transport & MPR_TR_STILL, 0u);
    const uint32_t still = position();
    ASSERT_EQ(command(MPR_CMD_STEP, ref, &five), MPR_OK);
    cycle(3);
    EXPECT_EQ(fw()->playMode, FWDV_STILL);
    EXPECT_EQ(position(), still + 5);

    // Goto keeping play (flag 8) while playing plays on; without it, it stands.
    ASSERT_EQ(command(MPR_CMD_PLAY, ref), MPR_OK);
    cycle(3);
    MPR_POSITION to{MPR_POS_F_POSITION | MPR_POS_F_KEEP_PLAYING, 0, 0, mprTc(0, 0, 2, 0), 0};
    ASSERT_EQ(command(MPR_CMD_GOTO, ref, &to), MPR_OK);
    EXPECT_EQ(fw()->playMode, FWDV_PLAY);
    ASSERT_EQ(command(MPR_CMD_STILL, ref), MPR_OK);
    cycle(3);
    to.flags = MPR_POS_F_POSITION;
    ASSERT_EQ(command(MPR_CMD_GOTO, ref, &to), MPR_OK);
    EXPECT_EQ(fw()->playMode, FWDV_STILL);
    // Two seconds at 25 frames are frame 50.
    EXPECT_EQ(position(), 50u);
    // A goto without a position is not taken: the layer fails it.
    to.flags = 0;
    EXPECT_NE(command(MPR_CMD_GOTO, ref, &to), MPR_OK);
}

TEST_F(MprFwdv, ClosingAClosedClipIsSaidAndStillEndsWell)
{
    start(MPR_KIND_FWDV_STREAM);
    const uint32_t ref = openPlay(1);
    ASSERT_NE(ref, 0u);
    // The file goes behind the layer's back: the clip stays open without it.
    FWDV_DV_FILE *f = nullptr;
    // The kind stores its file pointer in the first bytes of the clip's raw area, so it is copied
    // out rather than read through a cast.
    memcpy(&f, dev()->clips->kindArea1, sizeof f);
    ASSERT_NE(f, nullptr);
    FWDV_DEVICE_DV_FILE_CLOSE(&f, nullptr);
    // With the pointer zeroed, the close command finds no file instead of the address of one
    // already closed.
    memset(dev()->clips->kindArea1, 0, sizeof f);
    EXPECT_EQ(command(MPR_CMD_CLOSE_PLAY, ref), MPR_OK);
    // Gives the idle a chance to file the message before reported() looks for it.
    run(2);
    EXPECT_NE(reported().find("Clip Already Closed"), std::string::npos);
    EXPECT_EQ(dev()->clips, nullptr);
}

TEST_F(MprFwdv, RecordingHandsBackItsLengthAndFfprobeReadsIt)
{
    start(MPR_KIND_FWDV_STREAM);
    {
        std::ifstream in(dvFile(0.2), std::ios::binary);
        // One PAL DV frame is 144000 bytes. The file made above holds five, and only the first is
        // read as the camera's picture.
        gCameraFrame.assign(144000, 0);
        in.read(reinterpret_cast<char *>(gCameraFrame.data()), std::streamsize(gCameraFrame.size()));
        fs::remove(dir + "/clip.dv");
    }
    DVBUS_EMU_SET_SOURCE(bus, cameraSource, nullptr);
    MPR_CLIPSPEC c{};
    c.flags = MPR_CLIP_F_NAME;
    // The name is one component in the home folder, never a way out of it.
    STR_C2P("rec/take.dv", c.name);
    c.timeFlags = MPR_CLIP_T_DESCRIPTION;
    c.outPoint = SMPTE_FRAMES2TIME(100);   // the most it records
    // This field carries the start time code, 10:00:00:00, which turns up in presetTc below with
    // the hours in the first byte.
    c.reserved348 = mprTc(10, 0, 0, 0);
    ASSERT_EQ(command(MPR_CMD_OPEN_RECORD, 0, &c), MPR_OK) << reported();
    EXPECT_EQ(gFinished.spec.outPoint, SMPTE_FRAMES2TIME(100));
    const uint32_t ref = gDone.back().clipRef;
    // The file's start time code is preset to the specification's.
    ASSERT_NE(fw()->files, nullptr);
    EXPECT_EQ(std::vector<uint8_t>(fw()->files->presetTc, fw()->files->presetTc + 4),
              (std::vector<uint8_t>{10, 0, 0, 0}));
    ASSERT_EQ(command(MPR_CMD_RECORD_ON, ref), MPR_OK);
    // Recording stops by itself at the 100-frame limit, which shows as currentFile becoming null.
    // The bound of 300 cycles keeps a recording that never stops from hanging the test.
    for (int i = 0; i < 300 && fw()->currentFile; i++) cycle();
    // Ten cycles past the end, so that frames recorded beyond the limit would show in the count.
    cycle(10);
    ASSERT_EQ(command(MPR_CMD_CLOSE_RECORD, ref), MPR_OK);
    EXPECT_EQ(gFinished.spec.outPoint, SMPTE_FRAMES2TIME(100));
    EXPECT_EQ(gFinished.spec.timeFlags, MPR_CLIP_T_IN | MPR_CLIP_T_OUT);

    // The slash in the name has become an underscore, which keeps the file directly in the home
    // folder.
    const std::string made = dir + "/rec_take.dv";
    ASSERT_TRUE(fs::exists(made));
    std::string out;
    // -count_frames makes ffprobe read the stream and count its frames, so the 100 is what the
    // file really holds.
    ASSERT_EQ(MEDIA_RUN({"ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                         "stream=nb_read_frames", "-of", "flat", made},
                        &out),
              0);
    EXPECT_NE(out.find("nb_read_frames=\"100\""), std::string::npos) << out;
}

TEST_F(MprFwdv, DeckTakesItsTransportCommands)
{
    start(MPR_KIND_FWDV_DECK);
    EXPECT_EQ(STR_TEXT(dev()->description.kindText), "FireWire AV/C for Deck - 0800460000000001");
    EXPECT_EQ(dev()->description.features, MPR_FEAT_EJECT);
    EXPECT_EQ(dev()->setup.general.value[MPR_GS_PLAY_LATENCY], 16u);
    // The deck's state arrives through its status queries, so it takes some cycles before the
    // player shows it as idle.
    cycle(3);
    EXPECT_NE(dev()->status.transport & MPR_TR_IDLE, 0u);

    const float reverse = -50;
    ASSERT_EQ(command(MPR_CMD_PLAY, 0, &reverse), MPR_OK);
    auto sent = controls();
    ASSERT_FALSE(sent.empty());
    // Play in either direction is the same C3 command. Only the last byte differs, 65 in reverse
    // and 75 forward, and the negative speed selects reverse.
    EXPECT_EQ(sent.back(), (std::vector<uint8_t>{0x00, 0x20, 0xC3, 0x65}));
    cycle(5);
    // The deck reports play in reverse as a shuttle.
    EXPECT_NE(dev()->status.transport & MPR_TR_SHUTTLE, 0u);
    ASSERT_EQ(command(MPR_CMD_PLAY), MPR_OK);
    cycle(5);
    EXPECT_EQ(controls().back(), (std::vector<uint8_t>{0x00, 0x20, 0xC3, 0x75}));
    EXPECT_NE(dev()->status.transport & MPR_TR_PLAYING, 0u);

    ASSERT_EQ(command(MPR_CMD_EJECT), MPR_OK);
    sent = controls();
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.back(), (std::vector<uint8_t>{0x00, 0x20, 0xC1, 0x60}));
}

TEST_F(MprFwdv, DeckGotoSearchesAndAStuckTapeFailsIt)
{
    start(MPR_KIND_FWDV_DECK);
    cycle(3);
    MPR_POSITION to{0, 0, 0, mprTc(0, 0, 30, 0), 0};
    EXPECT_NE(command(MPR_CMD_GOTO, 0, &to), MPR_OK);   // without flag 4: not accepted

    to.flags = MPR_POS_F_POSITION;
    // The search has to wind the tape from frame 250 to 30 * 25 = 750, hence the longer limit of
    // 3000 cycles.
    ASSERT_EQ(command(MPR_CMD_GOTO, 0, &to, 3000), MPR_OK);
    EXPECT_EQ(DVBUS_EMU_DECK_POSITION(bus), 30u * 25);

    // A stuck tape searches on until the search is called off: Goto fails.
    DVBUS_EMU_DECK_STUCK(bus, 1);
    to.position = mprTc(0, 1, 0, 0);
    gFinished = {};
    // Sent directly instead of through command(), which would wait for the end, while this Goto
    // has to be aborted midway.
    ASSERT_TRUE(MPR_CONTROL(id, MPR_CMD_GOTO, 0, &to, nullptr, finished, 0));
    bool searching = false;
    for (int i = 0; i < 100; i++) {
        cycle();
        // Remembers a search seen in any cycle, because the flag need not still be set when the
        // loop ends.
        searching = searching || (dev()->status.transport & MPR_TR_LOCATE_SEARCH);
    }
    EXPECT_FALSE(gFinished.have);
    // Abort is sent without a completion hook, so only the Goto itself can set gFinished.
    ASSERT_TRUE(MPR_CONTROL(id, MPR_CMD_ABORT, 0, nullptr, nullptr, nullptr, 0));
    cycle(2);
    ASSERT_TRUE(gFinished.have);
    EXPECT_EQ(gFinished.result, MPR_ERR_VTR);
    EXPECT_TRUE(searching);
}
