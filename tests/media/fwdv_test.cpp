// FireWire DV devices on the bus emulator: the settings record, the list
// and the open, notifications, frames in and out, the transport of a
// played file, recording with its limits, the auto switch on a
// pseudo-terminal and a recording that ffprobe reads.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/smpte.h"
#include "media/fwdv_world.h"

namespace fs = std::filesystem;

// Walks one settings record from a fresh state through its setters to damaged contents, checking
// the raw bytes beside the getters, because the byte layout is itself part of the contract.
TEST(FwdvSetup, StoredBigEndianAtItsOffsets)
{
    FWDV_SETUP s;
    // The 0xEE fill makes a byte that the initialiser leaves unwritten show up in the comparison
    // below; over zeroed memory it would pass unseen.
    std::memset(s.bytes, 0xEE, sizeof s.bytes);
    FWDV_INIT_PREFS(&s);
    std::vector<uint8_t> want(FWDV_SETUP_SIZE, 0);
    want[474] = 0x08;
    want[475] = 0x04;
    EXPECT_EQ(std::vector<uint8_t>(s.bytes, s.bytes + FWDV_SETUP_SIZE), want);
    // Empty sizes read as their defaults; a capture size below 125 is raised.
    EXPECT_EQ(FWDV_SETUP_PLAY_BUFFER(&s), 25u);
    EXPECT_EQ(FWDV_SETUP_CAPTURE_BUFFER(&s), 125u);
    FWDV_SETUP_SET_CAPTURE_BUFFER(&s, 100);
    EXPECT_EQ(FWDV_SETUP_CAPTURE_BUFFER(&s), 125u);

    // The id has eight different bytes, so swapped words or a little-endian store would fail the
    // two reads at offsets 0 and 4 below.
    FWDV_SETUP_SET_ID(&s, 0x0102030405060708ull);
    FWDV_SETUP_SET_PORT(&s, 0x1F90);
    FWDV_SETUP_SET_FORMAT(&s, FWDV_FORMAT_STEREO);
    FWDV_SETUP_SET_MODE(&s, FWDV_MODE_SWITCHED);
    CLS_ADR adr;
    CLS_ADR_INIT(&adr);
    adr.kind = CLS_ADR_KIND_SERIAL;
    STR_C2P("ttyS0", adr.serialPort);
    FWDV_SETUP_SET_ADR(&s, &adr);
    EXPECT_EQ(CORE_GET_BE32(s.bytes), 0x01020304u);
    EXPECT_EQ(CORE_GET_BE32(s.bytes + 4), 0x05060708u);
    EXPECT_EQ(s.bytes[13], FWDV_MODE_SWITCHED);
    EXPECT_EQ(CORE_GET_BE16(s.bytes + 470), CLS_ADR_KIND_SERIAL);
    EXPECT_EQ(FWDV_SETUP_ADR_KIND(&s), CLS_ADR_KIND_SERIAL);
    EXPECT_EQ(CORE_GET_BE16(s.bytes + 4478), 0x1F90);
    EXPECT_EQ(CORE_GET_BE32(s.bytes + 4484), FWDV_FORMAT_STEREO);
    // Reading into a second address shows that the port name survives the round trip through the
    // record, not just that some bytes were stored.
    CLS_ADR back;
    FWDV_SETUP_GET_ADR(&s, &back);
    EXPECT_EQ(STR_TEXT(back.serialPort), "ttyS0");

    // Settings longer than their field are refused; a damaged length reads no further than the field.
    std::vector<uint8_t> big(4001, 1);
    // 4001 is one byte more than the field takes. The largest length, 4000, fits the layout
    // exactly: 476 + 2 + 4000 = 4478, the port's offset checked above.
    EXPECT_FALSE(FWDV_SETUP_SET_COMPRESSION(&s, big.data(), 4001));
    CORE_PUT_BE16(s.bytes + 476, 0xFFFF);
    uint16_t length = 0;
    FWDV_SETUP_COMPRESSION(&s, &length);
    EXPECT_EQ(length, 4000);
}

TEST(FwdvSetup, AutoSwitchCommands)
{
    // The last byte is the sum of the four before it: AA + 05 + 01 + 00 = B0, and with input 1 it
    // becomes B1. A change to one of the other bytes must change it too.
    const struct {
        int input;
        std::vector<uint8_t> bytes;
    } cases[] = {{0, {0xAA, 0x05, 0x01, 0x00, 0xB0}}, {1, {0xAA, 0x05, 0x01, 0x01, 0xB1}}};
    for (const auto &c : cases) {
        uint8_t out[FWDV_SWITCH_COMMAND_SIZE];
        FWDV_SWITCH_COMMAND(c.input, out);
        EXPECT_EQ(std::vector<uint8_t>(out, out + 5), c.bytes) << c.input;
    }
}

TEST(FwdvFrame, SilenceClearsTheSamplesOnly)
{
    for (DvKind kind : {DvKind::Pal, DvKind::Ntsc}) {
        const uint32_t size = kind == DvKind::Pal ? DV_FRAME_625 : DV_FRAME_525;
        auto frames = DV_FRAMES(DV_FIXTURE(kind), size);
        ASSERT_FALSE(frames.empty());
        // The untouched copy is what lets the loop prove that the bytes outside the samples kept
        // their values.
        std::vector<uint8_t> f = frames[0], before = f;
        _FWDV_SILENCE_FRAME(0, f.data());
        size_t cleared = 0;
        for (size_t i = 0; i < size; i++) {
            // A DV sequence is 150 blocks of 80 bytes. The first six (480 bytes) hold header,
            // subcode and video auxiliary data; then come nine groups of 1280 bytes, each one
            // audio block followed by fifteen video blocks.
            const size_t inSeq = i % DV_SEQUENCE_BYTES;
            // The first 8 bytes of an audio block are its id and auxiliary pack and must stay, so
            // the first sample byte of a sequence is 488 and the last of that block 559. The test
            // for 480 has to come first, as the unsigned subtraction would wrap below it.
            const bool sample = inSeq >= 480 && (inSeq - 480) % 1280 < 80 && (inSeq - 480) % 1280 >= 8 &&
                                (inSeq - 480) / 1280 < 9;
            if (sample) {
                ASSERT_EQ(f[i], 0) << i;
                cleared++;
            } else {
                ASSERT_EQ(f[i], before[i]) << i;
            }
        }
        // Nine audio blocks of 72 sample bytes per sequence: 12 sequences in a 625-line frame give
        // 7776 bytes, 10 in a 525-line frame give 6480. The count guards against a mask that
        // matches too little.
        EXPECT_EQ(cleared, size / DV_SEQUENCE_BYTES * 9 * 72);
    }
}

TEST_F(Fwdv, DeviceFlagsFromTheSetup)
{
    addDevice("Deck", 0x77, true);
    const struct {
        uint32_t given, want;
    } cases[] = {{FWDV_DF_DECK, 0x1}, {FWDV_DF_DV, 0x806}};
    for (const auto &c : cases) {
        FWDV_DEVICE *d = open(c.given, fwdvSetup(FWDV_SF_DEFAULT));
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->flags, c.want) << c.given;
        // Closed within the loop, so the next case opens the same device afresh with other flags.
        FWDV_DEVICE_CLOSE(&d);
    }
}

TEST_F(Fwdv, RemovalAndReconnectionMarkTheDeviceOffline)
{
    dev = openDv();
    ASSERT_NE(dev, nullptr);
    // What the device reports is looked at after a cycle; the same holds after the removal and the
    // reconnection below.
    cycle();
    EXPECT_EQ(heard.status, FWDV_ST_STOPPED);
    DVBUS_EMU_REMOVE(dev->deviceId);
    cycle();
    // Offline is a bit added to the transport state, not a state of its own, so the stopped bit
    // must still be there and must remain alone after the reconnection.
    EXPECT_EQ(heard.status, FWDV_ST_STOPPED | FWDV_ST_OFFLINE);
    EXPECT_EQ(dev->vtr.timeCode, FWDV_NO_TIME);
    DVBUS_EMU_RECONNECT(dev->deviceId);
    cycle();
    EXPECT_EQ(heard.status, FWDV_ST_STOPPED);
    const std::string log = fwdvReported();
    EXPECT_NE(log.find("[FWDV] Oops, Device Removed..."), std::string::npos);
    EXPECT_NE(log.find("[FWDV] Device Reconnected..."), std::string::npos);
}

TEST_F(Fwdv, OutputStartedTwiceRunsOnce)
{
    dev = openDv();
    ASSERT_NE(dev, nullptr);
    // The control call answers 0 here although the output does start, as the frame count at the
    // end shows; the direct start below answers 1 even when output is already running.
    EXPECT_EQ(FWDV_DEVICE_DV_CONTROL(dev, nullptr, FWDV_CMD_START_OUTPUT, nullptr, 0), 0);
    cycle(3);
    const uint8_t *buffer = dev->doubleBuffer;
    EXPECT_EQ(FWDV_DEVICE_DV_IO_START(dev, FWDV_IO_TRANSMIT), 1);
    EXPECT_EQ(dev->doubleBuffer, buffer);   // not started again
    EXPECT_EQ(FWDV_DEVICE_DV_CONTROL(dev, nullptr, FWDV_CMD_START_OUTPUT, nullptr, 0), 0);
    cycle(3);
    // Three cycles before and three after the repeated starts, one frame each. A second output
    // running beside the first, or a restart that lost frames, would miss the 6.
    EXPECT_EQ(DVBUS_EMU_FRAMES_WRITTEN(dev->deviceId), 6u);
    EXPECT_EQ(sent.frames, 6u);
}

TEST_F(Fwdv, PlayingToTheEndStandsStillOnTheLastFrame)
{
    dev = openDv();
    ASSERT_NE(dev, nullptr);
    const CP_FSSPEC spec = dvFile("hundred.dv", 100);
    uint32_t length = 0;
    FWDV_DV_FILE *f = FWDV_DEVICE_DV_FILE_OPEN(dev, &spec, FWDV_FILE_PLAY, &length, nullptr, nullptr, 0, 0, 0);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(length, SMPTE_FRAMES2TIME(100));
    EXPECT_EQ(f->buffers.size(), 5u);   // 100 / 25 + 1, the last one empty
    // Play is given once the first buffer holds data, so the run does not begin with an underrun.
    ASSERT_TRUE(runUntil([&] { return f->buffers[0].data != nullptr; }));
    ASSERT_EQ(FWDV_DEVICE_DV_CONTROL(dev, f, FWDV_CMD_PLAY, nullptr, 0), 1);
    // The bound of 200 is twice the file's length, so a status that never comes ends in failed
    // checks below and not in an endless loop.
    for (int i = 0; i < 200 && heard.status != (FWDV_ST_STILL | FWDV_ST_SELECTION_END); i++) cycle();
    // Positions count from 0: the last of 100 frames is 99, while the length reported at opening
    // is the full 100.
    EXPECT_EQ(f->position, 99u);
    EXPECT_EQ(dev->playMode, uint32_t(FWDV_STILL));
    EXPECT_EQ(heard.status, FWDV_ST_STILL | FWDV_ST_SELECTION_END);
    EXPECT_EQ(heard.timeCode, SMPTE_FRAMES2TIME(99));
}

TEST_F(Fwdv, ShuttleAndJogSteps)
{
    dev = openDv();
    ASSERT_NE(dev, nullptr);
    const CP_FSSPEC spec = dvFile("steps.dv", 400);
    FWDV_DV_FILE *f = FWDV_DEVICE_DV_FILE_OPEN(dev, &spec, FWDV_FILE_PLAY, nullptr, nullptr, nullptr, 0, 0, 0);
    ASSERT_NE(f, nullptr);
    // Steps as the transmit completion makes them, one per frame sent.
    auto frame = [&] {
        // The step is made under the device's lock, and the play mode is read under it too, since
        // a step can change the mode to still.
        std::lock_guard<std::mutex> hold(dev->busy);
        _FWDV_DEVICE_DV_FILE_NEXT_FRAME(dev, f, dev->playMode, 1);
    };
    ASSERT_EQ(FWDV_DEVICE_DV_CONTROL(dev, f, FWDV_CMD_SHUTTLE, nullptr, 13), 1);
    std::vector<int> changedAt;
    // Speed 13 is a slow one: the position moves by one frame on each 13th call, so 39 calls make
    // three steps and leave it at 3.
    for (int i = 1; i <= 39; i++) {
        const uint32_t before = f->position;
        frame();
        if (f->position != before) changedAt.push_back(i);
    }
    EXPECT_EQ(changedAt, (std::vector<int>{13, 26, 39}));
    EXPECT_EQ(f->position, 3u);

    ASSERT_EQ(FWDV_DEVICE_DV_CONTROL(dev, f, FWDV_CMD_SHUTTLE, nullptr, 50), 1);
    // Speed 50 moves 53 frames per call: 3 + 53 = 56, then 56 + 53 = 109.
    frame();
    EXPECT_EQ(f->position, 56u);
    frame();
    EXPECT_EQ(f->position, 109u);
    // Backward past the start goes still on the selection's start.
    ASSERT_EQ(FWDV_DEVICE_DV_CONTROL(dev, f, FWDV_CMD_SHUTTLE, nullptr, -50), 1);
    // The same step backward: 109 to 56, 56 to 3, and the third call would pass the start, so it
    // is held at 0 and the mode turns to still.
    frame();
    frame();
    frame();
    EXPECT_EQ(f->position, 0u);
    EXPECT_EQ(dev->playMode, uint32_t(FWDV_STILL));

    // Goto takes its target as a time through the data pointer, unlike shuttle and jog, which use
    // the last argument.
    const uint32_t five = SMPTE_FRAMES2TIME(5);
    ASSERT_EQ(FWDV_DEVICE_DV_CONTROL(dev, f, FWDV_CMD_GOTO, &five, 0), 1);
    EXPECT_EQ(f->position, 5u);
    // Ten frames back from 5 would be -5; a jog is held at the start as well.
    ASSERT_EQ(FWDV_DEVICE_DV_CONTROL(dev, f, FWDV_CMD_JOG, nullptr, -10), 1);
    EXPECT_EQ(f->position, 0u);
    ASSERT_EQ(FWDV_DEVICE_DV_CONTROL(dev, f, FWDV_CMD_TO_END, nullptr, 0), 1);
    EXPECT_EQ(f->position, 399u);
}

TEST_F(Fwdv, ALateBufferFreezesSilentlyAndIsToldOnce)
{
    dev = openDv();
    ASSERT_NE(dev, nullptr);
    const CP_FSSPEC spec = dvFile("late.dv", 60);
    FWDV_DV_FILE *f = FWDV_DEVICE_DV_FILE_OPEN(dev, &spec, FWDV_FILE_PLAY, nullptr, nullptr, nullptr, 0, 0, 0);
    ASSERT_NE(f, nullptr);
    // The first load settles; then every buffer is empty and a load stands that never ends.
    ASSERT_TRUE(runUntil([&] { return !f->loading; }));
    {
        // The buffers and the load in progress are shared with the running device, so both are
        // changed under its lock in one go.
        std::lock_guard<std::mutex> hold(dev->busy);
        // Only buffers that hold data are marked; the release after this block then empties them.
        for (FWDV_BUFFER &b : f->buffers) b.stale = b.data != nullptr;
        f->loading = &f->buffers.back();
    }
    _FWDV_DEVICE_DV_FILE_RELEASE_STALE(f);
    ASSERT_EQ(FWDV_DEVICE_DV_CONTROL(dev, f, FWDV_CMD_PLAY, nullptr, 0), 1);
    // The rounds are spelled out here: one frame on the bus, 1/25 s on the clock, then the
    // device's tasks. Thirty of them cover 1.2 s.
    for (int i = 0; i < 30; i++) {
        DVBUS_EMU_RUN(1);
        PLAT_CLOCK_ADVANCE(1.0 / 25);
        _FWDV_DEVICE_DVIO_TASKS(dev);
    }
    // At least 25 of the 30 frames must go out silent, which leaves room for a few at the start.
    // The position staying at 0 shows that no frame is skipped while the data is missing.
    EXPECT_GE(sent.silent, 25u);
    EXPECT_EQ(f->position, 0u);
    EXPECT_EQ(fwdvCountOf(fwdvReported(), "Playback Disk Read Underrun"), 1u);
}

TEST_F(Fwdv, RecordingWritesWithinTheCaptureLimit)
{
    FWDV_SETUP s = fwdvSetup(FWDV_SF_NO_MONITOR);
    // The write limit follows from this size: 200 / 4 * 3 = 150 frames waiting.
    FWDV_SETUP_SET_CAPTURE_BUFFER(&s, 200);
    addDevice("Cam", 0x5);
    dev = open(FWDV_DF_DV, s);
    ASSERT_NE(dev, nullptr);
    ASSERT_EQ(FWDV_DEVICE_DV_CONTROL(dev, nullptr, FWDV_CMD_START_INPUT, nullptr, 0), 1);
    CP_FSSPEC spec{};
    ASSERT_TRUE(TEST_PATH_SPEC(dir + "/limit.dv", &spec));
    FWDV_DV_FILE *f = FWDV_DEVICE_DV_FILE_OPEN(dev, &spec, FWDV_FILE_RECORD, nullptr, nullptr, nullptr, 0, 0, 0);
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(FWDV_DEVICE_DV_CONTROL(dev, f, FWDV_CMD_RECORD, nullptr, 0), 1);
    std::vector<uint8_t> frame(kFwdvFrame);
    fwdvNumberedFrame(frame.data(), 0);
    uint32_t size = kFwdvFrame;
    f->pending = 150;   // at the limit (200 / 4 * 3): still written
    // The frame is handed straight to the input callback, with the device as its reference, so the
    // figure set above is the one the limit is tested against.
    _FWDV_DEVICE_GVR_IMPUT(GVR_SEL_DATA, nullptr, 6, frame.data(), &size, nullptr, uintptr_t(dev), nullptr, 0);
    EXPECT_EQ(f->count, 1u);
    EXPECT_EQ(f->errors, 0u);
    f->pending = 151;   // over it: counted, not written
    _FWDV_DEVICE_GVR_IMPUT(GVR_SEL_DATA, nullptr, 6, frame.data(), &size, nullptr, uintptr_t(dev), nullptr, 0);
    EXPECT_EQ(f->count, 1u);
    EXPECT_EQ(f->errors, 1u);
}

TEST_F(Fwdv, RecordingStopsAtItsMaximumAndFfprobeReadsIt)
{
    dev = openDv();
    ASSERT_NE(dev, nullptr);
    ASSERT_EQ(FWDV_DEVICE_DV_CONTROL(dev, nullptr, FWDV_CMD_START_INPUT, nullptr, 0), 1);
    CP_FSSPEC spec{};
    ASSERT_TRUE(TEST_PATH_SPEC(dir + "/take.dv", &spec));
    // When recording, the length argument carries the maximum in; when playing, the same argument
    // brings the file's length out.
    uint32_t maximum = SMPTE_FRAMES2TIME(600);
    FWDV_DV_FILE *f = FWDV_DEVICE_DV_FILE_OPEN(dev, &spec, FWDV_FILE_RECORD, &maximum, nullptr, nullptr, 0, 0, 0);
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(FWDV_DEVICE_DV_CONTROL(dev, f, FWDV_CMD_RECORD, nullptr, 0), 1);
    // The device lets go of its current file when the maximum is reached, which ends the loop; 700
    // cycles is the bound if it never does.
    for (int i = 0; i < 700 && dev->currentFile; i++) cycle();
    // Frames keep arriving after the stop, and the count must still be 600.
    cycle(20);
    EXPECT_EQ(dev->currentFile, nullptr);
    EXPECT_EQ(f->count, 600u);
    EXPECT_GE(DVBUS_EMU_FRAMES_READ(dev->deviceId), 600u);
    uint32_t length = 0;
    ASSERT_TRUE(FWDV_DEVICE_DV_FILE_CLOSE(&f, &length));
    EXPECT_EQ(length, SMPTE_FRAMES2TIME(600));
    // Raw DV has no header or index, so the size on disk is exactly the frames. It is checked
    // after the close, when the writing is finished.
    EXPECT_EQ(fs::file_size(dir + "/take.dv"), 600ull * kFwdvFrame);

    std::string out;
    // With -count_frames ffprobe decodes the stream and counts what it gets, so damaged frames
    // would show, where a figure taken from the file size would not.
    ASSERT_EQ(MEDIA_RUN({"ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                         "stream=nb_read_frames:format_tags=timecode", "-of", "flat", dir + "/take.dv"},
                        &out),
              0);
    EXPECT_NE(out.find("nb_read_frames=\"600\""), std::string::npos) << out;
    EXPECT_NE(out.find("timecode=\"00:00:"), std::string::npos) << out;
}

TEST_F(Fwdv, StoppingWhileCompletionsRunFreesNothingInUse)
{
    dev = openDv();
    ASSERT_NE(dev, nullptr);
    const CP_FSSPEC spec = dvFile("loop.dv", 60);
    DVBUS_EMU_FREE_RUN(1);
    // Fifteen rounds give the completions many chances to fall into a close or a stop.
    for (int i = 0; i < 15; i++) {
        FWDV_DV_FILE *f = FWDV_DEVICE_DV_FILE_OPEN(dev, &spec, FWDV_FILE_PLAY, nullptr, nullptr, nullptr, 0, 1, 0);
        ASSERT_NE(f, nullptr);
        FWDV_DEVICE_DV_CONTROL(dev, f, FWDV_CMD_PLAY, nullptr, 0);
        run(3);
        FWDV_DEVICE_DV_CONTROL(dev, f, FWDV_CMD_SHUTTLE, nullptr, 40);
        run(2);
        // Odd rounds stop the output before closing the file; even rounds close the file while the
        // output still runs. The stop at the end of the round is then a second one on odd rounds
        // and must do no harm.
        if (i % 2) FWDV_DEVICE_DV_IO_STOP(dev);
        FWDV_DEVICE_DV_FILE_CLOSE(&f, nullptr);
        FWDV_DEVICE_DV_IO_STOP(dev);
    }
    DVBUS_EMU_FREE_RUN(0);
    // Each closed file must have left the device's list, whichever order was used.
    EXPECT_EQ(dev->files, nullptr);
}

TEST_F(Fwdv, AutoSwitchGetsItsCommandTwiceHalfASecondApart)
{
    // A serial port "ttyFW" whose far end is a pseudo-terminal's master.
    int master = -1, slave = -1;
    char name[128];
    // The slave end stays open in the test to the last: on Linux, reading the master fails once no
    // one holds the slave, which would happen between the device's closing and opening.
    ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
    // Without this, readAll would block on an empty line; now the read fails and ends its loop.
    fcntl(master, F_SETFL, O_NONBLOCK);
    // The folders imitate /sys/class/tty and /dev, with the link leading from the port's name to
    // the pseudo-terminal's slave.
    fs::create_directories(dir + "/sys/ttyFW/device");
    fs::create_directories(dir + "/dev");
    fs::create_symlink(name, dir + "/dev/ttyFW");
    // The serial layer is shut down before its folders change and started again after, so that it
    // looks for ports in the test's own folders.
    _C_KILL(0);
    C_SET_PORT_FOLDERS((dir + "/sys").c_str(), (dir + "/dev").c_str());
    ASSERT_TRUE(C_INIT());
    ASSERT_TRUE(CLS_INIT());
    auto readAll = [&] {
        std::string got;
        char b[256];
        for (ssize_t n; (n = read(master, b, sizeof b)) > 0;) got.append(b, size_t(n));
        return got;
    };
    auto hex = [](const std::string &s) {
        std::string out;
        char b[4];
        for (unsigned char c : s) std::snprintf(b, sizeof b, "%02X ", c), out += b;
        return out;
    };
    // One command's five bytes at the far end.
    auto command = [&](std::string &got) {
        return TEST_WAIT_UNTIL(
            [&] {
                // Each poll lets the pipe work and then adds what has arrived, as the five bytes
                // may come in pieces.
                CLS_PIPE_IDLE(dev->switchPipe);
                got += readAll();
                return got.size() >= 5;
            },
            5);
    };
    // Transmitting selects the command for input 0, receiving the one for input 1.
    const struct {
        uint32_t mode;
        const char *once;
    } cases[] = {{FWDV_IO_TRANSMIT, "AA 05 01 00 B0 "}, {FWDV_IO_RECEIVE, "AA 05 01 01 B1 "}};

    // An address of kind 0 opens no pipe: nothing is ever sent.
    FWDV_SETUP s = fwdvSetup(FWDV_SF_NO_MONITOR, FWDV_MODE_SWITCHED);
    addDevice("Converter", 0x42);
    dev = open(FWDV_DF_DV, s);
    ASSERT_NE(dev, nullptr);
    EXPECT_EQ(dev->switchPipe, nullptr);
    FWDV_DEVICE_DV_IO_START(dev, FWDV_IO_TRANSMIT);
    cycle(30);
    EXPECT_EQ(readAll(), "");
    FWDV_DEVICE_CLOSE(&dev);

    CLS_ADR adr;
    CLS_ADR_INIT(&adr);
    adr.kind = CLS_ADR_KIND_SERIAL;
    STR_C2P("ttyFW", adr.serialPort);
    FWDV_SETUP_SET_ADR(&s, &adr);
    dev = open(FWDV_DF_DV, s);
    ASSERT_NE(dev, nullptr);
    ASSERT_NE(dev->switchPipe, nullptr);
    C_CON *con = C_CON_FROM_INDEX(C_INDEX_FROM_NAME(adr.serialPort));
    ASSERT_NE(con, nullptr);
    // The speed is read from the port itself, so it shows what opening the device set on the line.
    EXPECT_EQ(_C_BAUD_RATE(con->line.baud), 57600u);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.once);
        FWDV_DEVICE_DV_IO_START(dev, c.mode);
        std::string got;
        ASSERT_TRUE(command(got));
        EXPECT_EQ(hex(got), c.once);
        // Not again before half a second has passed on the clock, then once more.
        PLAT_CLOCK_ADVANCE(0.4);
        _FWDV_DEVICE_DVIO_TASKS(dev);
        // The clock that the device follows stands still here, but bytes need real time to cross
        // the terminal; without the pause a command sent too early could be missed.
        usleep(20000);
        got = readAll();
        EXPECT_EQ(got, "");
        // 0.4 + 0.11 = 0.51 s, just past the half second.
        PLAT_CLOCK_ADVANCE(0.11);
        _FWDV_DEVICE_DVIO_TASKS(dev);
        ASSERT_TRUE(command(got));
        EXPECT_EQ(hex(got), c.once);
    }
    // The device goes before the serial layer under its pipe, and the real folders are put back
    // for the tests that follow.
    FWDV_DEVICE_CLOSE(&dev);
    _C_KILL(0);
    C_SET_PORT_FOLDERS("/sys/class/tty", "/dev");
    close(master);
    close(slave);
}

// The standby frames are DV frames of their system with sound; an output
// with nothing to play sends them.
std::atomic<uint32_t> gFwdvStandbySent{0};
void fwdvStandbySink(void *, uint32_t, uint64_t, const uint8_t *frame, uint32_t size)
{
    const uint8_t *standby = _FWDV_STANDBY_FRAME(size);
    // A frame counts only when it equals the standby frame of its own size byte for byte; the
    // check for null covers a size that has none.
    if (standby && std::memcmp(frame, standby, size) == 0) gFwdvStandbySent++;
}

TEST_F(Fwdv, AnIdleOutputSendsTheStandbyFrame)
{
    const struct {
        uint32_t size;
        uint16_t height;
    } systems[] = {{DV_FRAME_625, 576}, {DV_FRAME_525, 480}};
    for (const auto &s : systems) {
        SCOPED_TRACE(s.size);
        const uint8_t *frame = _FWDV_STANDBY_FRAME(s.size);
        ASSERT_NE(frame, nullptr);
        DATA_DESCRIPTION d{};
        // The frame is parsed as real DV: the height tells the system, and two channels show that
        // it carries sound.
        ASSERT_EQ(DV_STD_FRAME2DATADESCRIPTION(frame, s.size, &d), 1);
        EXPECT_EQ(d.height, s.height);
        EXPECT_EQ(d.channels, 2u);
    }
    // The counter is global, so a repeated run in the same process would otherwise start from the
    // old figure.
    gFwdvStandbySent = 0;
    const uint32_t bus = addDevice("Cam", 0x1234);
    DVBUS_EMU_SET_SINK(bus, fwdvStandbySink, nullptr);
    dev = open(FWDV_DF_DV, fwdvSetup(FWDV_SF_NO_MONITOR));
    ASSERT_NE(dev, nullptr);
    ASSERT_EQ(FWDV_DEVICE_DV_IO_START(dev, FWDV_IO_TRANSMIT), 1);
    cycle(4);
    EXPECT_EQ(DVBUS_EMU_FRAMES_WRITTEN(dev->deviceId), 4u);
    // Together with the 4 frames written, this shows that each one was the standby frame, the
    // first included.
    EXPECT_EQ(gFwdvStandbySent, 4u);
}
