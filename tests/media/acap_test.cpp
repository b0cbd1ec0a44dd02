// Audio capture: the buffer-size rule, the module chains its set-up flags
// build and the outputs it then names, the set-up's stored form, and the
// device list.
#include <gtest/gtest.h>

#include <cstring>

#include "core/screen_world.h"
#include "core/async.h"
#include "core/byteorder.h"
#include "core/engine_world.h"
#include "media/audmod_world.h"
#include "media/acap.h"
#include "media/gvr_world.h"
#include "media/gvrdemux.h"
#include "media/gvrvu.h"
#include "media/gvrxcode.h"
#include "support/pstr.h"

namespace {

// Checks audio capture from the plain size arithmetic up to a running recording. The set-up tests
// call the conversion functions directly on ACAP_SETUP values. The chain fixture opens captures on
// the dummy input, inspects the sockets joined to them, and runs the idle tasks after each kill so
// that the modules are gone before the next case. The disk fixture plays a known file through SDL,
// crosses the capture to a sink and compares what arrives. Environment variables choose the SDL
// driver, so they are set before devices are listed.
TEST(AcapBuffer, DurationRateFormatAndDeviceRounding)
{
    struct Case {
        const char *what;
        uint32_t rate;
        uint32_t fps;
        uint16_t bits, channels, duration;
        uint32_t device, bytes;
    };
    // First row: 48000 / 25 = 1920 frames of 4 bytes, so 7680 bytes per video frame and 15360 for
    // two. A device buffer makes that (bytes / device + 1) whole buffers: 15360 / 4096 gives 3, so
    // 4 x 4096 = 16384, while 15360 / 3840 is exactly 4 and still becomes 5 x 3840 = 19200. The
    // mono row has 44100 / 30 = 1470 bytes, cut to 1468.
    const Case cases[] = {
        {"48 kHz, 25 fps, 16-bit stereo, 2 frames", 48000, 25, 16, 2, 2, 0, 15360},
        {"rounded up past the device buffer", 48000, 25, 16, 2, 2, 4096, 16384},
        {"a whole number of device buffers still adds one", 48000, 25, 16, 2, 2, 3840, 19200},
        {"duration 0 counts as 1", 48000, 25, 16, 2, 0, 0, 7680},
        {"duration 300 counts as 250", 48000, 25, 16, 2, 300, 0, 1920000},
        {"8-bit mono, down to a multiple of 4", 44100, 30, 8, 1, 1, 0, 1468},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ACAP_SETUP s;
        ACAP_INIT_PREFS(&s);
        // Rates are 16.16 fixed point with the hertz in the upper half: 48000 becomes 0xBB800000.
        s.sampleRate = c.rate << 16;
        s.sampleSize = c.bits;
        s.channels = c.channels;
        s.bufferDuration = c.duration;
        EXPECT_EQ(ACAP_BUFFER_SIZE(&s, c.fps, c.device), c.bytes);
    }
}

TEST(AcapSetup, DefaultsAndStoredBigEndian)
{
    ACAP_SETUP s;
    ACAP_INIT_PREFS(&s);
    EXPECT_EQ(pstr(s.deviceName), "Dummy");
    EXPECT_EQ(s.sampleRate, 0xAC440000u);
    EXPECT_EQ(s.compression, CP_FOURCC("NONE"));
    s.flags = ACAP_F_SPLIT | ACAP_F_VU;
    // The swap works in place, so it runs on a copy and s stays as the reference for the round
    // trip.
    ACAP_SETUP stored = s;
    ACAP_SETUP_SWAP(&stored);
    const auto *b = reinterpret_cast<const uint8_t *>(&stored);
    // Literal offsets pin the stored layout: moving or resizing a field ahead of one of them would
    // make set-ups stored earlier unreadable.
    EXPECT_EQ(CORE_GET_BE16(b + 66), 16);
    EXPECT_EQ(CORE_GET_BE32(b + 76), CP_FOURCC("NONE"));
    EXPECT_EQ(CORE_GET_BE32(b + 80), 0xAC440000u);
    EXPECT_EQ(CORE_GET_BE16(b + 98), 1);
    EXPECT_EQ(CORE_GET_BE32(b + 224), 12u);
    EXPECT_EQ(CORE_GET_BE32(b + 228), uint32_t(ACAP_INPUT_DUMMY));
    ACAP_SETUP_SWAP(&stored);
    EXPECT_EQ(std::memcmp(&stored, &s, sizeof s), 0);
}

TEST(AcapSetup, RatesAreNamedOrShownInHex)
{
    struct Case {
        uint32_t rate;
        const char *name;
    };
    // The upper 16 bits are whole hertz: 0xBB80 is 48000 and 0x2B11 is 11025. 0x3E80 is 16000, a
    // rate without a name, so all eight hex digits of the value are shown.
    for (const Case &c : {Case{0xBB800000u, "48KHz"}, Case{0x56EE8BA3u, "22KHz"}, Case{0x2B110000u, "11.025KHz"},
                          Case{0x3E800000u, "3E800000"}}) {
        uint8_t name[36];
        ACAP_RATE_NAME(c.rate, name);
        EXPECT_EQ(pstr(name), c.name);
    }
}

// The chains on the dummy input (nothing records; the modules are made
// by the crosspoints alone). The VU meters open their windows.
class AcapChain : public ScreenWorld {
  protected:
    // A member, not a local, so that TearDownAbove can close the capture when an ASSERT leaves the
    // test early.
    ACAP *capture = nullptr;
    void SetUpAbove() override
    {
        ScreenWorld::SetUpAbove();
        for (const MST_MODULE_DESC *m : {&gMST_AUDIO_CODEC, &gMST_AUDIO_DEMUX, &gMST_AUDIO_VU}) MST_MODULE_DECLARE(m);
        ASSERT_EQ(MST_INIT(), 1);
    }
    void TearDownAbove() override
    {
        // After a completed test capture is already null, so ACAP_KILL must accept that. It comes
        // before the idles because they dispose of the modules it lets go.
        ACAP_KILL(&capture);
        for (int i = 0; i < 8; i++) _MST_IDLE_TASKS(0);   // one module disposed per idle
        _GVR_IDLE(0);
        ScreenWorld::TearDownAbove();
    }
    // Counts a socket's destinations. A module that was not built has id 0 and counts as 0.
    static uint16_t connections(const MST_DESCRIPTION &d, int entry)
    {
        GVR_SOCKET *s = d.id ? _GVR_SOCKET_FROM_SERIAL(d.sockets[entry].socket) : nullptr;
        return s ? s->connections : 0;
    }
    static GVR_SOCKET *entry(const MST_DESCRIPTION &d, int i) { return _GVR_SOCKET_FROM_SERIAL(d.sockets[i].socket); }
};

TEST_F(AcapChain, FlagsBuildTheirModulesAndNameTheOutputs)
{
    enum Out { kCapture, kDemux, kCodecs, kCodec1 };
    struct Case {
        const char *what;
        uint32_t flags;
        uint32_t compression;
        uint16_t captureLinks;   // destinations of the capture socket
        bool demux, codec1, codec2;
        uint16_t demuxSideLinks;
        Out out;
    };
    const uint32_t ima = CP_FOURCC("ima4"), none = CP_FOURCC("NONE");
    // With a split the capture feeds only the demultiplexer, and whatever follows hangs on its two
    // sides, hence one link on each. A meter ends a branch and is not named as an output, so with
    // VU alone the capture's own socket is still the output; a codec does take over that role.
    const Case cases[] = {
        {"VU alone", ACAP_F_VU, none, 1, false, false, false, 0, kCapture},
        {"split with two meters", ACAP_F_SPLIT | ACAP_F_VU, none, 1, true, false, false, 1, kDemux},
        {"compression alone", 0, ima, 1, false, true, false, 0, kCodec1},
        {"split with compression", ACAP_F_SPLIT, ima, 1, true, true, true, 1, kCodecs},
        {"nothing", 0, none, 0, false, false, false, 0, kCapture},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ACAP_SETUP s;
        ACAP_INIT_PREFS(&s);
        s.flags = c.flags;
        s.compression = c.compression;
        capture = ACAP_OPEN(&s, 1, 0, 0, 77, TEST_PSTR("Mic"), nullptr, nullptr);
        ASSERT_NE(capture, nullptr);
        ASSERT_NE(capture->socket, nullptr);
        EXPECT_EQ(capture->socket->connections, c.captureLinks);
        EXPECT_EQ(capture->demux.id != 0, c.demux);
        EXPECT_EQ(capture->xcode1.id != 0, c.codec1);
        EXPECT_EQ(capture->xcode2.id != 0, c.codec2);
        if (c.demux) {
            EXPECT_EQ(connections(capture->demux, 1), c.demuxSideLinks);
            EXPECT_EQ(connections(capture->demux, 2), c.demuxSideLinks);
        }
        // port2 starts at 99 so that the 0 expected for a single output has to be written by the
        // call.
        uint16_t level = 0, port = 0, port2 = 99;
        GVR_SOCKET *first = nullptr, *second = nullptr;
        EXPECT_EQ(ACAP_GET_OUTPUT(capture, &level, &port, &port2, &first, &second), 1);
        switch (c.out) {
        case kCapture:
            EXPECT_EQ(first, capture->socket);
            EXPECT_EQ(second, nullptr);
            EXPECT_EQ(port2, 0);
            break;
        case kDemux:
            EXPECT_EQ(first, entry(capture->demux, 1));
            EXPECT_EQ(second, entry(capture->demux, 2));
            EXPECT_EQ(port2, gvrPort(second));
            break;
        case kCodec1:
            EXPECT_EQ(first, entry(capture->xcode1, 1));
            EXPECT_EQ(second, nullptr);
            break;
        case kCodecs:
            EXPECT_EQ(first, entry(capture->xcode1, 1));
            EXPECT_EQ(second, entry(capture->xcode2, 1));
            EXPECT_NE(first, second);
            break;
        }
        EXPECT_EQ(port, gvrPort(first));
        EXPECT_EQ(level, gvrLevel(first));
        // The dummy input never records.
        EXPECT_EQ(ACAP_STREAM_START(capture, 1), 0);
        ACAP_KILL(&capture);
        EXPECT_EQ(capture, nullptr);
        // The longest chains here have three modules, so eight idles clear them before the next
        // case opens its own.
        for (int i = 0; i < 8; i++) _MST_IDLE_TASKS(0);
    }
}

TEST(AcapDevices, DummyComesLast)
{
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    uint16_t n = 0;
    ACAP_DEVICE *list = ACAP_LIST_DIGITIZERS(&n);
    ASSERT_GE(n, 1);
    EXPECT_EQ(pstr(list[n - 1].name), "Dummy");
    EXPECT_EQ(list[n - 1].kind, uint32_t(ACAP_INPUT_DUMMY));
    // Stops before the last entry, the dummy; with n = 1 the body does not run.
    for (uint16_t i = 0; i + 1 < n; i++) {
        EXPECT_EQ(list[i].kind, uint32_t(ACAP_INPUT_DEVICE));
        ASSERT_GE(list[i].rateCount, 1);
        EXPECT_EQ(pstr(list[i].rates[0].name), "48KHz");
    }
    ACAP_LIST_DIGITIZERS_DISPOSE(list);
    unsetenv("SDL_AUDIODRIVER");
}

// A capture on the disk driver's device: its statuses, its description,
// and blocks of 'twos' frames in which the right channel copies the left.
std::vector<uint32_t> sAcapStatuses;
uint32_t acapHeard(ACAP *, uint32_t status, uint32_t, uint32_t, uint32_t, void *)
{
    sAcapStatuses.push_back(status);
    return 1;
}

class AcapOnDisk : public EngineWorld {
  protected:
    std::string dir;
    void SetUpAbove() override
    {
        _CP_ASYNC_INIT();
        sAcapStatuses.clear();
        dir = TEST_TEMP_DIR("acap");
    }
    // The environment belongs to the whole process, so a driver left set here would reach later
    // tests.
    void TearDownAbove() override { unsetenv("SDL_AUDIODRIVER"), unsetenv("SDL_DISKAUDIOFILEIN"), unsetenv("SDL_DISKAUDIODELAY"); }
};

TEST_F(AcapOnDisk, PushesTwosFramesWithTheLeftCopiedRight)
{
    std::vector<int16_t> frames(44100 * 2);
    // The left channel is a ramp kept within int16_t by the % 30000, the right a constant -7, so
    // the result shows which channel was copied.
    for (size_t i = 0; i < frames.size() / 2; i++) frames[2 * i] = int16_t(i % 30000), frames[2 * i + 1] = -7;
    std::vector<uint8_t> raw(frames.size() * 2);
    std::memcpy(raw.data(), frames.data(), raw.size());
    TEST_WRITE_FILE(dir + "/in.raw", raw);
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILEIN", (dir + "/in.raw").c_str(), 1);
    setenv("SDL_DISKAUDIODELAY", "5", 1);
    ACAP_SETUP s;
    ACAP_INIT_PREFS(&s);
    uint16_t n = 0;
    ACAP_DEVICE *list = ACAP_LIST_DIGITIZERS(&n);
    // The dummy comes last, so list[0] is a real device only when there are at least two entries.
    ASSERT_GE(n, 2);
    std::memcpy(s.deviceName, list[0].name, sizeof s.deviceName);
    ACAP_LIST_DIGITIZERS_DISPOSE(list);
    s.inputKind = ACAP_INPUT_DEVICE;
    s.flags = ACAP_F_LEFT_TO_RIGHT | ACAP_F_RIGHT_TO_LEFT;   // left to right wins
    ACAP *c = ACAP_OPEN(&s, 1, 0, 0, 99, TEST_PSTR("Mic"), acapHeard, nullptr);
    ASSERT_NE(c, nullptr);
    AudmodSink sink;
    const GVR_SOCKET_SETUP in = gvrSetup("Ear", "radi");
    // The hook writes into sink through this context pointer, so the socket is unregistered before
    // sink goes out of scope.
    sink.socket = GVR_SOCKET_REGISTER(0, GVR_DIR_INPUT, 0, &in, 0, audmodSinkHook, reinterpret_cast<uintptr_t>(&sink));
    // The cross is set before the start so that the description and frame 0 reach the sink.
    ASSERT_EQ(GVR_ROUTER_SET_CROSS_BY_SOCKETS(0, c->socket, sink.socket), 1);
    ASSERT_EQ(ACAP_STREAM_START(c, 1), 1);
    EXPECT_EQ(ACAP_STREAM_START(c, 1), 0) << "already recording";
    ASSERT_TRUE(runUntil([&] { return sink.blocks.size() >= 3; }));
    EXPECT_EQ(ACAP_STREAM_STOP(c), 1);
    EXPECT_EQ(c->pending, 0) << "the stop waited for the armed buffer";
    ACAP_KILL(&c);
    // The start gives the first two statuses and the stop the next two. ACAP_KILL reports stopping
    // and stopped again before closing, although the stream had already stopped. The refused
    // second start adds nothing.
    EXPECT_EQ(sAcapStatuses, (std::vector<uint32_t>{ACAP_ST_STARTED, ACAP_ST_RUNNING, ACAP_ST_STOPPING,
                                                    ACAP_ST_STOPPED, ACAP_ST_STOPPING, ACAP_ST_STOPPED,
                                                    ACAP_ST_CLOSING}));
    run(2);

    ASSERT_EQ(sink.descriptions.size(), 1u);
    const DATA_DESCRIPTION &d = sink.descriptions[0];
    EXPECT_EQ(d.soundCompression, CP_FOURCC("twos"));
    EXPECT_EQ(d.ownerRef, 99u);
    EXPECT_EQ(d.channels, 2);
    EXPECT_EQ(d.audioBytesPerSample, sink.blocks[0].size());
    // A "sample" here is one pushed block, and a frame is 2 channels x 2 bytes = 4 bytes.
    EXPECT_EQ(d.audioFramesPerSample * 4, sink.blocks[0].size());
    const std::vector<uint8_t> all = sink.joined();
    ASSERT_GE(all.size(), 4000u);
    for (size_t f = 0; f < 1000; f++) {
        ASSERT_EQ(CORE_GET_BE16(&all[4 * f]), uint16_t(f)) << "left, big-endian, frame " << f;
        ASSERT_EQ(CORE_GET_BE16(&all[4 * f + 2]), uint16_t(f)) << "right took the left, frame " << f;
    }
    GVR_SOCKET_UNREGISTER(&sink.socket);
}

}   // namespace
