// FireWire DV devices on the bus emulator: the settings record, the list
// and the open, notifications, frames in and out, the transport of a
// played file, recording with its limits, the auto switch on a
// pseudo-terminal and a recording that ffprobe reads.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "comm/address.h"
#include "comm/pipe.h"
#include "comm/serial.h"
#include "controls/gui_world.h"
#include "core/byteorder.h"
#include "core/message.h"
#include "core/msgqueue.h"
#include "core/smpte.h"
#include "draw/raster.h"
#include "gui/wind.h"
#include "media/dv_fixtures.h"
#include "media/dvframe.h"
#include "media/fwdv.h"
#include "media/fwdvprefs.h"
#include "media/gvr_world.h"
#include "media/gvrvideo.h"
#include "media/mst.h"
#include "platform/dvbus.h"
#include "platform/ticks.h"

namespace fs = std::filesystem;

namespace {

constexpr uint32_t kFwdvFrame = DV_FRAME_625;

// One PAL frame of the fixture, the frame every test streams.
const std::vector<uint8_t> &fwdvPalFrame()
{
    static const std::vector<uint8_t> frame = [] {
        auto frames = DV_FRAMES(DV_FIXTURE(DvKind::Pal), kFwdvFrame);
        return frames.empty() ? std::vector<uint8_t>() : frames[0];
    }();
    return frame;
}

// The frame with its time code set to its own number.
void fwdvNumberedFrame(uint8_t *out, uint32_t n)
{
    std::memcpy(out, fwdvPalFrame().data(), kFwdvFrame);
    const SMPTERec t = SMPTE_FROM_WORD(SMPTE_FRAMES2TIME(n));
    const uint8_t tc[4] = {t.hours, t.minutes, t.seconds, t.frames};
    DV_STD_WRITE_TC_IN_FRAME(out, tc);
}

void fwdvSource(void *, uint32_t, uint64_t cycle, uint8_t *frame, uint32_t size)
{
    if (size == kFwdvFrame) fwdvNumberedFrame(frame, uint32_t(cycle));
}

struct FwdvSent {
    std::atomic<uint32_t> frames{0}, silent{0};
};
void fwdvSink(void *ref, uint32_t, uint64_t, const uint8_t *frame, uint32_t size)
{
    auto *s = static_cast<FwdvSent *>(ref);
    s->frames++;
    if (size != kFwdvFrame) return;
    bool quiet = true;
    for (uint32_t k = 0; k < 9 && quiet; k++)
        for (uint32_t i = 0; i < 72; i++)
            if (frame[480 + 1280 * k + 8 + i]) quiet = false;
    if (quiet) s->silent++;
}

// What the status hook heard last.
struct FwdvHeard {
    uint32_t status = 0, timeCode = 0;
    int calls = 0;
};
int32_t fwdvStatusHook(FWDV_DEVICE *, uint32_t message, uint32_t sub, void *data, uint32_t, void *ref)
{
    auto *h = static_cast<FwdvHeard *>(ref);
    if (message != FWDV_MSG_STATUS) return 0;
    h->calls++;
    (sub == FWDV_SUB_STATUS ? h->status : h->timeCode) = *static_cast<uint32_t *>(data);
    return 0;
}

FWDV_SETUP fwdvSetup(uint32_t flags, uint8_t mode = FWDV_MODE_DV)
{
    FWDV_SETUP s;
    FWDV_INIT_PREFS(&s);
    FWDV_SETUP_SET_FLAGS(&s, flags);
    FWDV_SETUP_SET_MODE(&s, mode);
    return s;
}

// Every message reported so far: those the idle filed into the error list, then those still queued.
std::string fwdvReported()
{
    std::string out;
    for (uint16_t i = 0; i < CP_CORE_ERROR_LIST_COUNT(); i++) out += STR_TEXT(CP_CORE_ERROR_LIST_GET(i)->text) + "\n";
    return out + TEST_FILED_MESSAGES();
}

size_t fwdvCountOf(const std::string &all, const std::string &what)
{
    size_t n = 0;
    for (size_t at = all.find(what); at != std::string::npos; at = all.find(what, at + 1)) n++;
    return n;
}

struct Fwdv : GuiWorld {
    std::string dir;
    FwdvHeard heard;
    FwdvSent sent;
    FWDV_DEVICE *dev = nullptr;
    void SetUpAbove() override
    {
        GuiWorld::SetUpAbove();
        SMPTE_SET_FORMAT(SMPTE_F_25);
        DVBUS_USE(&gDVBUS_EMULATOR);
        DVBUS_EMU_RESET();
        dir = TEST_TEMP_DIR("fwdv");
    }
    void TearDownAbove() override
    {
        _FWDV_KILL(0);
        DVBUS_EMU_RESET();
        GuiWorld::TearDownAbove();
    }
    uint32_t addDevice(const char *name, uint64_t id, bool deck = false)
    {
        DVBUS_EMU_DEVICE d{};
        d.uniqueID = id;
        std::strncpy(d.name, name, sizeof d.name - 1);
        d.pal = 1;
        d.deck = deck;
        d.tapeFrames = deck ? 90000 : 0;
        return DVBUS_EMU_ADD(&d);
    }
    FWDV_DEVICE *open(uint32_t flags, const FWDV_SETUP &s, uint64_t id = 0)
    {
        return FWDV_DEVICE_OPEN(uint32_t(id >> 32), uint32_t(id), flags, fwdvStatusHook, &heard, nullptr, &s);
    }
    // A DV device without its window.
    FWDV_DEVICE *openDv(uint32_t setupFlags = FWDV_SF_NO_MONITOR)
    {
        const uint32_t bus = addDevice("Cam", 0x1234);
        DVBUS_EMU_SET_SOURCE(bus, fwdvSource, nullptr);
        DVBUS_EMU_SET_SINK(bus, fwdvSink, &sent);
        return open(FWDV_DF_DV, fwdvSetup(setupFlags));
    }
    // A raw DV file of n numbered frames.
    CP_FSSPEC dvFile(const std::string &name, uint32_t n)
    {
        std::vector<uint8_t> bytes(size_t(n) * kFwdvFrame);
        for (uint32_t i = 0; i < n; i++) fwdvNumberedFrame(bytes.data() + size_t(i) * kFwdvFrame, i);
        TEST_WRITE_FILE(dir + "/" + name, bytes);
        CP_FSSPEC spec{};
        EXPECT_TRUE(TEST_PATH_SPEC(dir + "/" + name, &spec));
        return spec;
    }
    // One bus cycle, the main thread's idle and the device's task, on a clock one frame on.
    void cycle(int n = 1)
    {
        for (int i = 0; i < n; i++) {
            DVBUS_EMU_RUN(1);
            PLAT_CLOCK_ADVANCE(1.0 / 25);
            run(1);
            if (dev) _FWDV_DEVICE_DVIO_TASKS(dev);
        }
    }
};

}  // namespace

TEST(FwdvSetup, StoredBigEndianAtItsOffsets)
{
    FWDV_SETUP s;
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
    CLS_ADR back;
    FWDV_SETUP_GET_ADR(&s, &back);
    EXPECT_EQ(STR_TEXT(back.serialPort), "ttyS0");

    // Settings longer than their field are refused; a damaged length reads no further than the field.
    std::vector<uint8_t> big(4001, 1);
    EXPECT_FALSE(FWDV_SETUP_SET_COMPRESSION(&s, big.data(), 4001));
    CORE_PUT_BE16(s.bytes + 476, 0xFFFF);
    uint16_t length = 0;
    FWDV_SETUP_COMPRESSION(&s, &length);
    EXPECT_EQ(length, 4000);
}

TEST(FwdvSetup, AutoSwitchCommands)
{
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
        std::vector<uint8_t> f = frames[0], before = f;
        _FWDV_SILENCE_FRAME(0, f.data());
        size_t cleared = 0;
        for (size_t i = 0; i < size; i++) {
            const size_t inSeq = i % DV_SEQUENCE_BYTES;
            const bool sample = inSeq >= 480 && (inSeq - 480) % 1280 < 80 && (inSeq - 480) % 1280 >= 8 &&
                                (inSeq - 480) / 1280 < 9;
            if (sample) {
                ASSERT_EQ(f[i], 0) << i;
                cleared++;
            } else {
                ASSERT_EQ(f[i], before[i]) << i;
            }
        }
        EXPECT_EQ(cleared, size / DV_SEQUENCE_BYTES * 9 * 72);
    }
}

TEST_F(Fwdv, ListAndFirstDeviceOpenedByIdZero)
{
    addDevice("Cam A", 0x1111);
    addDevice("Cam B", 0x2222);
    std::vector<FWDV_LIST_ENTRY> *list = FWDV_DEVICE_LIST();
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->size(), 2u);
    EXPECT_EQ(STR_TEXT((*list)[1].name), "Cam B");
    EXPECT_EQ((*list)[1].uniqueId, 0x2222u);
    FWDV_DEVICE_LIST_DISPOSE(&list);
    EXPECT_EQ(list, nullptr);
    EXPECT_NE(TEST_FILED_MESSAGES().find("Cam B @ 0000000000002222"), std::string::npos);

    FWDV_SETUP empty;
    FWDV_INIT_PREFS(&empty);
    dev = open(FWDV_DF_DV, empty);
    ASSERT_NE(dev, nullptr);
    EXPECT_EQ(STR_TEXT(dev->busName), "Cam A");
    uint8_t title[256];
    _FWDV_MONITOR_TITLE(dev, title);
    EXPECT_EQ(STR_TEXT(title), "Cam A");
    ASSERT_NE(dev->monitor, nullptr);
    FWDV_DEVICE_CLOSE(&dev);
    EXPECT_EQ(dev, nullptr);

    // A wanted id picks its device and shows in the title; an unknown one opens nothing.
    dev = open(FWDV_DF_DV, fwdvSetup(FWDV_SF_NO_MONITOR), 0x2222);
    ASSERT_NE(dev, nullptr);
    _FWDV_MONITOR_TITLE(dev, title);
    EXPECT_EQ(STR_TEXT(title), "Cam B - 0000000000002222");
    EXPECT_EQ(open(FWDV_DF_DV, fwdvSetup(0), 0x9999), nullptr);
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
        FWDV_DEVICE_CLOSE(&d);
    }
}

TEST_F(Fwdv, RemovalAndReconnectionMarkTheDeviceOffline)
{
    dev = openDv();
    ASSERT_NE(dev, nullptr);
    cycle();
    EXPECT_EQ(heard.status, FWDV_ST_STOPPED);
    DVBUS_EMU_REMOVE(dev->deviceId);
    cycle();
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
    EXPECT_EQ(FWDV_DEVICE_DV_CONTROL(dev, nullptr, FWDV_CMD_START_OUTPUT, nullptr, 0), 0);
    cycle(3);
    const uint8_t *buffer = dev->doubleBuffer;
    EXPECT_EQ(FWDV_DEVICE_DV_IO_START(dev, FWDV_IO_TRANSMIT), 1);
    EXPECT_EQ(dev->doubleBuffer, buffer);   // not started again
    EXPECT_EQ(FWDV_DEVICE_DV_CONTROL(dev, nullptr, FWDV_CMD_START_OUTPUT, nullptr, 0), 0);
    cycle(3);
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
    ASSERT_TRUE(runUntil([&] { return f->buffers[0].data != nullptr; }));
    ASSERT_EQ(FWDV_DEVICE_DV_CONTROL(dev, f, FWDV_CMD_PLAY, nullptr, 0), 1);
    for (int i = 0; i < 200 && heard.status != (FWDV_ST_STILL | FWDV_ST_SELECTION_END); i++) cycle();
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
        std::lock_guard<std::mutex> hold(dev->busy);
        _FWDV_DEVICE_DV_FILE_NEXT_FRAME(dev, f, dev->playMode, 1);
    };
    ASSERT_EQ(FWDV_DEVICE_DV_CONTROL(dev, f, FWDV_CMD_SHUTTLE, nullptr, 13), 1);
    std::vector<int> changedAt;
    for (int i = 1; i <= 39; i++) {
        const uint32_t before = f->position;
        frame();
        if (f->position != before) changedAt.push_back(i);
    }
    EXPECT_EQ(changedAt, (std::vector<int>{13, 26, 39}));
    EXPECT_EQ(f->position, 3u);

    ASSERT_EQ(FWDV_DEVICE_DV_CONTROL(dev, f, FWDV_CMD_SHUTTLE, nullptr, 50), 1);
    frame();
    EXPECT_EQ(f->position, 56u);
    frame();
    EXPECT_EQ(f->position, 109u);
    // Backward past the start goes still on the selection's start.
    ASSERT_EQ(FWDV_DEVICE_DV_CONTROL(dev, f, FWDV_CMD_SHUTTLE, nullptr, -50), 1);
    frame();
    frame();
    frame();
    EXPECT_EQ(f->position, 0u);
    EXPECT_EQ(dev->playMode, uint32_t(FWDV_STILL));

    const uint32_t five = SMPTE_FRAMES2TIME(5);
    ASSERT_EQ(FWDV_DEVICE_DV_CONTROL(dev, f, FWDV_CMD_GOTO, &five, 0), 1);
    EXPECT_EQ(f->position, 5u);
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
        std::lock_guard<std::mutex> hold(dev->busy);
        for (FWDV_BUFFER &b : f->buffers) b.stale = b.data != nullptr;
        f->loading = &f->buffers.back();
    }
    _FWDV_DEVICE_DV_FILE_RELEASE_STALE(f);
    ASSERT_EQ(FWDV_DEVICE_DV_CONTROL(dev, f, FWDV_CMD_PLAY, nullptr, 0), 1);
    for (int i = 0; i < 30; i++) {
        DVBUS_EMU_RUN(1);
        PLAT_CLOCK_ADVANCE(1.0 / 25);
        _FWDV_DEVICE_DVIO_TASKS(dev);
    }
    EXPECT_GE(sent.silent, 25u);
    EXPECT_EQ(f->position, 0u);
    EXPECT_EQ(fwdvCountOf(fwdvReported(), "Playback Disk Read Underrun"), 1u);
}

TEST_F(Fwdv, RecordingWritesWithinTheCaptureLimit)
{
    FWDV_SETUP s = fwdvSetup(FWDV_SF_NO_MONITOR);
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
    uint32_t maximum = SMPTE_FRAMES2TIME(600);
    FWDV_DV_FILE *f = FWDV_DEVICE_DV_FILE_OPEN(dev, &spec, FWDV_FILE_RECORD, &maximum, nullptr, nullptr, 0, 0, 0);
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(FWDV_DEVICE_DV_CONTROL(dev, f, FWDV_CMD_RECORD, nullptr, 0), 1);
    for (int i = 0; i < 700 && dev->currentFile; i++) cycle();
    cycle(20);
    EXPECT_EQ(dev->currentFile, nullptr);
    EXPECT_EQ(f->count, 600u);
    EXPECT_GE(DVBUS_EMU_FRAMES_READ(dev->deviceId), 600u);
    uint32_t length = 0;
    ASSERT_TRUE(FWDV_DEVICE_DV_FILE_CLOSE(&f, &length));
    EXPECT_EQ(length, SMPTE_FRAMES2TIME(600));
    EXPECT_EQ(fs::file_size(dir + "/take.dv"), 600ull * kFwdvFrame);

    std::string out;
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
    for (int i = 0; i < 15; i++) {
        FWDV_DV_FILE *f = FWDV_DEVICE_DV_FILE_OPEN(dev, &spec, FWDV_FILE_PLAY, nullptr, nullptr, nullptr, 0, 1, 0);
        ASSERT_NE(f, nullptr);
        FWDV_DEVICE_DV_CONTROL(dev, f, FWDV_CMD_PLAY, nullptr, 0);
        run(3);
        FWDV_DEVICE_DV_CONTROL(dev, f, FWDV_CMD_SHUTTLE, nullptr, 40);
        run(2);
        if (i % 2) FWDV_DEVICE_DV_IO_STOP(dev);
        FWDV_DEVICE_DV_FILE_CLOSE(&f, nullptr);
        FWDV_DEVICE_DV_IO_STOP(dev);
    }
    DVBUS_EMU_FREE_RUN(0);
    EXPECT_EQ(dev->files, nullptr);
}

TEST_F(Fwdv, AutoSwitchGetsItsCommandTwiceHalfASecondApart)
{
    // A serial port "ttyFW" whose far end is a pseudo-terminal's master.
    int master = -1, slave = -1;
    char name[128];
    ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
    fcntl(master, F_SETFL, O_NONBLOCK);
    fs::create_directories(dir + "/sys/ttyFW/device");
    fs::create_directories(dir + "/dev");
    fs::create_symlink(name, dir + "/dev/ttyFW");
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
                CLS_PIPE_IDLE(dev->switchPipe);
                got += readAll();
                return got.size() >= 5;
            },
            5);
    };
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
        usleep(20000);
        got = readAll();
        EXPECT_EQ(got, "");
        PLAT_CLOCK_ADVANCE(0.11);
        _FWDV_DEVICE_DVIO_TASKS(dev);
        ASSERT_TRUE(command(got));
        EXPECT_EQ(hex(got), c.once);
    }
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
        ASSERT_EQ(DV_STD_FRAME2DATADESCRIPTION(frame, s.size, &d), 1);
        EXPECT_EQ(d.height, s.height);
        EXPECT_EQ(d.channels, 2u);
    }
    gFwdvStandbySent = 0;
    const uint32_t bus = addDevice("Cam", 0x1234);
    DVBUS_EMU_SET_SINK(bus, fwdvStandbySink, nullptr);
    dev = open(FWDV_DF_DV, fwdvSetup(FWDV_SF_NO_MONITOR));
    ASSERT_NE(dev, nullptr);
    ASSERT_EQ(FWDV_DEVICE_DV_IO_START(dev, FWDV_IO_TRANSMIT), 1);
    cycle(4);
    EXPECT_EQ(DVBUS_EMU_FRAMES_WRITTEN(dev->deviceId), 4u);
    EXPECT_EQ(gFwdvStandbySent, 4u);
}

// With a video transcoder and the preview flag the monitor window keeps
// the preview's place: black inside a shadow frame; without the flag it is
// not painted.
TEST_F(Fwdv, ThePreviewPlaceIsBlackInsideItsFrame)
{
    ASSERT_EQ(MST_INIT(), 1);
    const uint32_t transcoder = MST_REGISTER_TRANSCODER(gMST_VIDEO_TRANSCODER.proc, 0);
    ASSERT_NE(transcoder, 0u);
    addDevice("Cam", 0x1234);
    for (const bool preview : {true, false}) {
        SCOPED_TRACE(preview);
        dev = open(FWDV_DF_DV, fwdvSetup(preview ? uint32_t(FWDV_SF_PREVIEW) : 0u));
        ASSERT_NE(dev, nullptr);
        ASSERT_NE(dev->monitor, nullptr);
        EXPECT_EQ(dev->transcoderId, preview ? transcoder : 0u);
        CPWIND *w = dev->monitor;
        CP_WIND_REFRESH(w);
        run(2);
        const CPELEMENT *e = CP_ELEMENT_FIND_BY_INDEX(w->elements, 6);
        ASSERT_NE(e, nullptr);
        const CP_RECT r = e->rect;
        const CPGDI *gdi = CP_WIND_GET_GDI(w);
        ASSERT_NE(gdi, nullptr);
        const auto at = [&](int32_t h, int32_t v) { return RAS_GET_PIXEL(gdi->port, h, v) & 0xFFFFFF; };
        const uint32_t background = at(2, 2);
        ASSERT_NE(background, 0u);
        // The middle half of the place (the check box "preview on" lies in its corner).
        const int32_t qh = (r.right - r.left) / 4, qv = (r.bottom - r.top) / 4;
        for (int32_t v = r.top + qv; v < r.bottom - qv; v += 5)
            for (int32_t h = r.left + qh; h < r.right - qh; h += 5)
                ASSERT_EQ(at(h, v) == 0, preview) << h << "," << v;
        EXPECT_EQ(at(r.left, r.top) == 0, preview);
        if (preview) {
            const uint32_t shadow = at(r.left - 1, r.top - 1);
            EXPECT_NE(shadow, background);
            EXPECT_NE(shadow, 0u);
        }
        FWDV_DEVICE_CLOSE(&dev);
    }
}
