// The stream player kinds. The network stream player receives a TVX
// stream over loopback TCP from an encoder the test feeds with pictures
// ffmpeg streams over UDP (and a tone), through the real receiver, video
// monitor and sample player on SDL's disk audio driver. The media stream
// player counts its position on a time base, capturing from SDL's disk
// capture driver.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <string>
#include <vector>

#include "comm/client.h"
#include "comm/loopback.h"
#include "comm/server.h"
#include "comm/tcp.h"
#include "core/async.h"
#include "core/byteorder.h"
#include "core/engine_world.h"
#include "core/smpte.h"
#include "media/audmod_world.h"
#include "media/ffmpeg_feed.h"
#include "media/gvrsplay.h"
#include "media/gvrtvx.h"
#include "media/gvrvideo.h"
#include "media/mst.h"
#include "media/qtutil.h"
#include "media/smout.h"
#include "media/smplay.h"
#include "platform/ticks.h"
#include "players/mpr_world.h"
#include "players/mprkinds.h"
#include "players/mprstat.h"
#include "players/mprstream.h"

namespace {

constexpr uint32_t kW = 64, kH = 48;   // the pictures ffmpeg hands the test

DATA_DESCRIPTION pictureDesc()
{
    DATA_DESCRIPTION d{};
    d.size = DD_SIZE;
    STR_C2P("Camera", d.name);
    d.dataType = CP_FOURCC("cvid");
    d.videoCodec = CP_FOURCC("raw ");
    d.width = kW;
    d.height = kH;
    return d;
}

struct MprStream : EngineWorld, AudmodRig {
    MprWorld *world = nullptr;
    std::string dir;
    uint32_t id = 0, encoderId = 0;
    uint16_t tvxPort = 0;
    GvrTag videoTag{"camera"}, micTag{"mic"};
    GVR_SOCKET *camera = nullptr, *mic = nullptr;
    MST_DESCRIPTION encoder{}, audio{};
    FfmpegFeed pictures;
    AudmodSink seen;
    void SetUpAbove() override
    {
        _CP_ASYNC_INIT();
        world = new MprWorld;
        dir = TEST_TEMP_DIR("mprstream");
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIOFILE", (dir + "/out.raw").c_str(), 1);
        setenv("SDL_DISKAUDIODELAY", "1", 1);
        ASSERT_EQ(SMPTE_SET_FORMAT(SMPTE_F_25), 1);
        ASSERT_TRUE(CLS_INIT());
        if (gQT.installed || gQT.movieMutex) _QT_KILL(0);
        gQT = QT_STATE{};
        QT_INIT();
        for (const MST_MODULE_DESC *m : {&gMST_TVX_ENCODER, &gMST_TVX_DECODER, &gMST_VIDEO_MONITOR, &gMST_AUDIO_PLAYER})
            MST_MODULE_DECLARE(m);
        ASSERT_EQ(MST_INIT(), 1);
        MPR_KINDS_REGISTER();
        ASSERT_EQ(MPR_INIT(0), 1);
    }
    void TearDownAbove() override
    {
        pictures.stop();
            MPR_KILL();
        finish();
        _SM_KILL(0);
            for (int i = 0; i < 4; i++) _MST_IDLE_TASKS(0);
        while (gCLSC) CLS_CLIENT_KILL(gCLSC);
        while (gCLSSE) CLS_SERVER_KILL(gCLSSE);
        _CLS_KILL(0);
        if (gQT.installed || gQT.movieMutex) _QT_KILL(0);
        gQT = QT_STATE{};
        unsetenv("SDL_AUDIODRIVER"), unsetenv("SDL_DISKAUDIOFILE"), unsetenv("SDL_DISKAUDIODELAY");
        delete world;
    }
    // The encoder on a loopback port chosen now, fed by the test's camera and microphone.
    void startEncoder()
    {
        tvxPort = TEST_LOOPBACK_FREE_PORT(SOCK_STREAM);
        encoderId = MST_TRANSCODER_FIND_BY_KIND(MST_KIND_TVX_ENCODER, 0, 0, &encoder);
        ASSERT_NE(encoderId, 0u);
        ASSERT_EQ(MST_TRANSCODER_SET_PROPERTY(encoderId, TVX_PROP_PORT, &tvxPort), 1u);
        mic = gvrOutput(&micTag, "Mic", "radi");
        camera = gvrOutput(&videoTag, "Camera", "cvid");
        connect(mic, _GVR_SOCKET_FROM_SERIAL(encoder.sockets[0].socket));
        connect(camera, _GVR_SOCKET_FROM_SERIAL(encoder.sockets[1].socket));
        const DATA_DESCRIPTION a = audmodDesc("Mic", 2, 16), v = pictureDesc();
        GVR_SOCKET_DESCRIBE_DATA(mic, &a, 0);
        GVR_SOCKET_DESCRIBE_DATA(camera, &v, 0);
        _GVR_IDLE(0);
    }
    // ffmpeg's test pictures over UDP on a port chosen now, decoded by a second ffmpeg for the test.
    void startPictures() { ASSERT_TRUE(pictures.start(kW, kH)); }
    CLS_ADR encoderAddress() const
    {
        CLS_ADR a;
        CLS_ADR_INIT(&a);
        a.kind = CLS_ADR_KIND_TCPIP;
        STR_C2P("127.0.0.1", a.host);
        a.port = int16_t(tvxPort);
        return a;
    }
    void startPlayer()
    {
        id = MPR_DEVICE_CREATE(TEST_PSTR("Stream"), MPR_KIND_STREAM, 0);
        ASSERT_NE(id, 0u);
        ASSERT_TRUE(dev()->open);
    }
    MPR_DEVICE *dev() const { return mprPlayer(id); }
    // The feeds' next blocks: pictures as ffmpeg gave them, a tone beside each.
    void feed()
    {
        for (std::vector<uint8_t> &f : pictures.take()) {
            std::vector<uint8_t> tone(1920 * 4);
            for (size_t i = 0; i < tone.size() / 2; i++) {
                const auto s = int16_t(12000 * std::sin(double(i) * 0.1));
                tone[2 * i] = uint8_t(uint16_t(s) >> 8), tone[2 * i + 1] = uint8_t(s);
            }
            GVR_SOCKET_PUSH_DATA(mic, tone.data(), uint32_t(tone.size()), 6, nullptr);
            GVR_SOCKET_PUSH_DATA(camera, f.data(), uint32_t(f.size()), 6, nullptr);
        }
    }
    bool pump(const std::function<bool()> &done, double seconds = 20)
    {
        const double end = PLAT_SECONDS() + seconds;
        while (!done()) {
            if (PLAT_SECONDS() > end) return false;
            feed();
            run(1);
            _MPR_IDLE(0);
            _MST_IDLE_TASKS(0);
            _GVR_IDLE(0);
            _OT_IDLE(0);
            for (CLS_CLIENT *c = gCLSC; c; c = reinterpret_cast<CLS_CLIENT *>(c->links.next)) CLS_CLIENT_IDLE(c);
            _CLS_WAIT(1);
        }
        return true;
    }
    // The command's result (1: refused or never ended).
    int32_t command(uint16_t cmd, const void *data = nullptr)
    {
        gDone.clear();
        if (!MPR_CONTROL(id, cmd, 0, data, nullptr, recordDone, 0)) return 1;
        pump([] { return !gDone.empty(); }, 10);
        return gDone.empty() ? 1 : gDone.back().result;
    }
    void property(uint32_t code, float value, uint32_t data = 0)
    {
        MPR_PROPERTY p{};
        p.code = code;
        p.value = value;
        p.data = data;
        command(MPR_CMD_SET_PROPERTY, &p);
    }
    // Sockets named "AV Monitor VU" now registered.
    static int levelSockets()
    {
        int n = 0;
        for (size_t i = 0; GVR_SOCKET *s = _GVR_SOCKET_NTH(i); i++)
            n += STR_TEXT(s->setup.name) == MPR_STREAM_VU_SOCKET;
        return n;
    }
    // Admitted clients of the encoder's server.
    static size_t clients()
    {
        size_t n = 0;
        for (CLS_SERVER *s = gCLSSE; s; s = reinterpret_cast<CLS_SERVER *>(s->links.next))
            for (CLS_PIPE *p = s->pipes; p; p = reinterpret_cast<CLS_PIPE *>(p->links.next))
                n += CLS_PIPE_IS_OPEN(p) && CLS_PIPE_GET_USERDATA(p) == 1;
        return n;
    }
    // The receiver's live video output, with the test's sink beside the monitor.
    void watchReceiver(const MST_DESCRIPTION &receiver)
    {
        const GVR_SOCKET_SETUP setup = gvrSetup("Seen", "cvid");
        seen.socket = GVR_SOCKET_REGISTER(0, GVR_DIR_INPUT, 0, &setup, 0, audmodSinkHook, reinterpret_cast<uintptr_t>(&seen));
        ASSERT_NE(seen.socket, nullptr);
        connect(_GVR_SOCKET_FROM_SERIAL(receiver.sockets[2].socket), seen.socket);
    }
};

void *testElement(uint32_t window, int32_t index)
{
    return reinterpret_cast<void *>(uintptr_t(window) * 100 + uintptr_t(index));
}

}  // namespace

TEST_F(MprStream, PlaysAnotherStationsStreamWithLevelsAndVolume)
{
    // The sound device takes the tone at its own pace, as a card would: a
    // block plays as long as it lasts, so the meter's reading at a frame
    // can find one playing (drained at once, a block plays for a sliver of
    // each frame, which a busy machine's readings miss).
    unsetenv("SDL_DISKAUDIODELAY");
    startEncoder();
    startPictures();
    startPlayer();
    EXPECT_EQ(dev()->status.volume, 100);
    EXPECT_EQ(dev()->description.capabilities, 0x8021u);
    const CLS_ADR a = encoderAddress();
    memcpy(dev()->setup.kindArea, &a, sizeof a);
    MST_DESCRIPTION receiver{};
    ASSERT_NE(MST_TRANSCODER_FIND_BY_KIND(MST_KIND_TVX_DECODER, 0, 0, &receiver), 0u);
    ASSERT_NE(MST_TRANSCODER_FIND_BY_KIND(MST_KIND_AUDIO_PLAYER, 0, 0, &audio), 0u);

    // Play twice connects once.
    ASSERT_EQ(command(MPR_CMD_PLAY), MPR_OK);
    ASSERT_EQ(command(MPR_CMD_PLAY), MPR_OK);
    EXPECT_EQ(levelSockets(), 1);
    EXPECT_NE(dev()->status.transport & MPR_TR_PLAYING, 0u);
    ASSERT_TRUE(pump([] { return clients() == 1; }));
    watchReceiver(receiver);

    // Moving pictures: two of them a second or more apart differ. (The
    // later one is waited for: a loaded machine may deliver none for a
    // while.)
    ASSERT_TRUE(pump([&] { return !seen.blocks.empty(); }));
    const std::vector<uint8_t> first = seen.blocks.back();
    const size_t firstCount = seen.blocks.size();
    const double then = PLAT_SECONDS();
    ASSERT_TRUE(pump([&] { return PLAT_SECONDS() - then >= 1.0 && seen.blocks.back() != first; }))
        << "no other picture after " << seen.blocks.size() - firstCount << " more blocks";
    EXPECT_EQ(seen.blocks.back().size(), size_t(kW * kH * 3));
    EXPECT_NE(seen.blocks.back(), first);

    // Levels: channels 1 to 8, then the level socket's left and right.
    MPR_AUDIO_LEVELS levels{};
    ASSERT_TRUE(pump([&] {
        return MPR_GET_VUMETER_LEVELS(id, &levels) && levels.count == 10;
    }));
    EXPECT_EQ(std::vector<uint16_t>(levels.channel, levels.channel + 10),
              (std::vector<uint16_t>{1, 2, 3, 4, 5, 6, 7, 8, 100, 101}));
    // The tone reaches the level socket as a meter reading.
    EXPECT_TRUE(pump([&] { return MPR_GET_VUMETER_LEVELS(id, &levels) && levels.level[8] > 0; }));

    // The volume: 250 changes nothing, 150 reaches the sample player.
    auto *player = reinterpret_cast<MST_TRANSCODER *>(_GVR_SOCKET_FROM_SERIAL(audio.sockets[0].socket)->context);
    property(MPR_PROP_VOLUME, 250);
    EXPECT_EQ(dev()->status.volume, 100);
    property(MPR_PROP_VOLUME, 150);
    EXPECT_EQ(dev()->status.volume, 150);
    ASSERT_TRUE(pump([&] { return MST_SPLAY_CHANNEL(player) && MST_SPLAY_CHANNEL(player)->volume == 0x01800180u; }, 5));

    // A new display element while playing connects again, on the new element.
    gMPR_STREAM_UI.element = testElement;
    property(MPR_PROP_WIND, 3, 7);
    EXPECT_EQ(levelSockets(), 1);
    gMPR_STREAM_UI.element = nullptr;

    // Stop uncrosses the monitor and lets the level socket go.
    ASSERT_EQ(command(MPR_CMD_STOP), MPR_OK);
    EXPECT_EQ(levelSockets(), 0);
    EXPECT_EQ(dev()->status.transport & MPR_TR_PLAYING, 0u);
    uint16_t source = 0;
    GVR_SOCKET *videoIn = nullptr;
    for (size_t i = 0; GVR_SOCKET *s = _GVR_SOCKET_NTH(i); i++)
        if (s->setup.dataKind == CP_FOURCC("cvid") && STR_TEXT(s->setup.name).find("Video Monitor") == 0) videoIn = s;
    if (videoIn) {
        uint16_t port = 0, level = 0;
        GVR_SOCKET_FIND_INDEX(videoIn, 0, &port, &level);
        EXPECT_EQ(GVR_ROUTER_GET_CROSS(0, &source, port, level), nullptr);
    }
}

TEST_F(MprStream, StoppedItOnlyKeepsTheElementAndAClipNamesTheStream)
{
    startPlayer();
    gMPR_STREAM_UI.element = testElement;
    property(MPR_PROP_WIND, 2, 5);
    gMPR_STREAM_UI.element = nullptr;
    EXPECT_EQ(levelSockets(), 0);
    // The channel selection is the property's data word.
    property(MPR_PROP_ASEL, 0, 0x00020001);
    EXPECT_EQ(dev()->status.mixdown, 0x00020001u);

    // A clip whose object field holds the stream's address, stored
    // big-endian, or as a little-endian peer's record lies in its memory.
    CLS_ADR a;
    CLS_ADR_INIT(&a);
    a.kind = CLS_ADR_KIND_TCPIP;
    STR_C2P("127.0.0.1", a.host);
    a.port = 4321;
    for (bool little : {false, true}) {
        MPR_CLIPSPEC c{};
        c.flags = MPR_CLIP_F_URL;
        STR_C2P("Studio", c.name);
        CLS_ADR_TO_STORED(&a, c.url);
        if (little) {
            CLS_ADR native = a;
            if constexpr (std::endian::native == std::endian::big) CLS_ADR_SWIXEL(&native);
            memcpy(c.url, &native, sizeof native);
        }
        memset(dev()->setup.kindArea, 0, sizeof(CLS_ADR));
        ASSERT_EQ(command(MPR_CMD_OPEN_PLAY, &c), MPR_OK);
        const uint32_t ref = gDone.back().clipRef;
        CLS_ADR got;
        memcpy(&got, dev()->setup.kindArea, sizeof got);
        EXPECT_EQ(got.kind, CLS_ADR_KIND_TCPIP) << little;
        EXPECT_EQ(got.port, 4321) << little;
        EXPECT_EQ(STR_TEXT(got.host), "127.0.0.1") << little;
        gDone.clear();
        ASSERT_TRUE(MPR_CONTROL(id, MPR_CMD_CLOSE_PLAY, ref, nullptr, nullptr, recordDone, 0));
        ASSERT_TRUE(pump([] { return !gDone.empty(); }, 10));
    }
}

namespace {

// The media stream player on SDL's disk capture.
struct MprLocalStream : EngineWorld {
    MprWorld *world = nullptr;
    std::string dir;
    uint32_t id = 0;
    void SetUpAbove() override
    {
        _CP_ASYNC_INIT();
        world = new MprWorld;
        dir = TEST_TEMP_DIR("mprlocal");
        TEST_WRITE_FILE(dir + "/in.raw", std::vector<uint8_t>(48000 * 4 * 4, 1));
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIOFILEIN", (dir + "/in.raw").c_str(), 1);
        setenv("SDL_DISKAUDIOFILE", (dir + "/out.raw").c_str(), 1);
        setenv("SDL_DISKAUDIODELAY", "5", 1);
        ASSERT_EQ(SMPTE_SET_FORMAT(SMPTE_F_25), 1);
        ASSERT_EQ(MST_INIT(), 1);
        MPR_KINDS_REGISTER();
        ASSERT_EQ(MPR_INIT(0), 1);
        id = MPR_DEVICE_CREATE(TEST_PSTR("Local"), MPR_KIND_MEDIA_STREAM, 0);
        ASSERT_NE(id, 0u);
    }
    void TearDownAbove() override
    {
        MPR_KILL();
        for (int i = 0; i < 4; i++) _MST_IDLE_TASKS(0);
        unsetenv("SDL_AUDIODRIVER"), unsetenv("SDL_DISKAUDIOFILEIN"), unsetenv("SDL_DISKAUDIOFILE");
        unsetenv("SDL_DISKAUDIODELAY");
        delete world;
    }
    MPR_DEVICE *dev() const { return mprPlayer(id); }
    MPR_MSTREAM_AREA *area() const { return reinterpret_cast<MPR_MSTREAM_AREA *>(dev()->setup.kindArea); }
    // The capture device: the first SDL lists, or a name no device has.
    void useDevice(bool real)
    {
        uint16_t n = 0;
        ACAP_DEVICE *list = ACAP_LIST_DIGITIZERS(&n);
        ASSERT_GE(n, 1);
        if (real) memcpy(area()->capture.deviceName, list[0].name, sizeof area()->capture.deviceName);
        else STR_C2P("No Such Microphone", area()->capture.deviceName);
        ACAP_LIST_DIGITIZERS_DISPOSE(list);
        area()->capture.inputKind = ACAP_INPUT_DEVICE;
        ASSERT_EQ(dev()->main(dev(), MPR_SEL_RESET, nullptr), 1u);
    }
    int32_t command(uint16_t cmd)
    {
        gDone.clear();
        if (!MPR_CONTROL(id, cmd, 0, nullptr, nullptr, recordDone, 0)) return 1;
        for (int i = 0; i < 50 && gDone.empty(); i++) idle();
        return gDone.empty() ? 1 : gDone.back().result;
    }
    void idle(double seconds = 0.04)
    {
        PLAT_CLOCK_ADVANCE(seconds);
        run(1);
        _MPR_IDLE(0);
    }
};

}  // namespace

TEST_F(MprLocalStream, PlayCountsTheTimeStillHoldsItStopReturns)
{
    EXPECT_EQ(area()->source, MPR_MSTREAM_SOUND_INPUT);
    EXPECT_EQ(STR_TEXT(dev()->description.kindText), "Media Stream Player");
    useDevice(true);
    ASSERT_EQ(command(MPR_CMD_PLAY), MPR_OK);
    EXPECT_NE(dev()->status.transport & MPR_TR_PLAYING, 0u);
    ASSERT_NE(_ACAP_FIRST(), nullptr);
    EXPECT_EQ(_ACAP_FIRST()->state, ACAP_RECORDING);
    EXPECT_EQ(command(MPR_CMD_PLAY), MPR_OK);   // playing already: the capture runs on
    idle();
    // The time base reads the computer's clock: a second of it, a second on.
    const uint32_t started = SMPTE_WORD2FRAMES(dev()->status.position);
    ASSERT_TRUE(runUntil([&] {
        _MPR_IDLE(0);
        return uint32_t(SMPTE_WORD2FRAMES(dev()->status.position)) >= started + 25;
    }, 5));

    ASSERT_EQ(command(MPR_CMD_STILL), MPR_OK);
    EXPECT_NE(dev()->status.transport & MPR_TR_STILL, 0u);
    EXPECT_NE(_ACAP_FIRST()->state, ACAP_RECORDING);
    const uint32_t held = dev()->status.position;
    const double then = PLAT_SECONDS();
    ASSERT_TRUE(runUntil([&] {
        _MPR_IDLE(0);
        return PLAT_SECONDS() - then >= 0.5;
    }, 5));
    EXPECT_EQ(dev()->status.position, held);

    ASSERT_EQ(command(MPR_CMD_STOP), MPR_OK);
    idle();
    EXPECT_EQ(dev()->status.transport & (MPR_TR_PLAYING | MPR_TR_STILL), 0u);
    EXPECT_LT(SMPTE_WORD2FRAMES(dev()->status.position), SMPTE_WORD2FRAMES(held));
}

TEST_F(MprLocalStream, AMissingCaptureDeviceFailsPlay)
{
    useDevice(false);
    EXPECT_EQ(command(MPR_CMD_PLAY), MPR_ERR_SOUND);
    EXPECT_EQ(dev()->status.transport & MPR_TR_PLAYING, 0u);
}
