/*
 * fwdv_world.h -- FireWire DV devices on the bus emulator: the frames,
 * the settings, the status and the sink the tests hear, and the fixture
 * that opens the devices (fwdv_test.cpp, and the monitor window's tests of
 * ui/media).
 */
#pragma once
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
#include "core/screen_world.h"
#include "core/byteorder.h"
#include "core/message.h"
#include "core/msgqueue.h"
#include "core/smpte.h"
#include "draw/raster.h"
#include "media/dv_fixtures.h"
#include "media/dvframe.h"
#include "media/fwdv.h"
#include "media/fwdvprefs.h"
#include "media/gvr_world.h"
#include "media/gvrvideo.h"
#include "media/mst.h"
#include "platform/dvbus.h"
#include "platform/ticks.h"

namespace {

constexpr uint32_t kFwdvFrame = DV_FRAME_625;

// One PAL frame of the fixture, the frame every test streams.
inline const std::vector<uint8_t> &fwdvPalFrame()
{
    static const std::vector<uint8_t> frame = [] {
        auto frames = DV_FRAMES(DV_FIXTURE(DvKind::Pal), kFwdvFrame);
        return frames.empty() ? std::vector<uint8_t>() : frames[0];
    }();
    return frame;
}

// The frame with its time code set to its own number.
inline void fwdvNumberedFrame(uint8_t *out, uint32_t n)
{
    std::memcpy(out, fwdvPalFrame().data(), kFwdvFrame);
    const SMPTERec t = SMPTE_FROM_WORD(SMPTE_FRAMES2TIME(n));
    const uint8_t tc[4] = {t.hours, t.minutes, t.seconds, t.frames};
    DV_STD_WRITE_TC_IN_FRAME(out, tc);
}

inline void fwdvSource(void *, uint32_t, uint64_t cycle, uint8_t *frame, uint32_t size)
{
    if (size == kFwdvFrame) fwdvNumberedFrame(frame, uint32_t(cycle));
}

struct FwdvSent {
    std::atomic<uint32_t> frames{0}, silent{0};
};
inline void fwdvSink(void *ref, uint32_t, uint64_t, const uint8_t *frame, uint32_t size)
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
inline int32_t fwdvStatusHook(FWDV_DEVICE *, uint32_t message, uint32_t sub, void *data, uint32_t, void *ref)
{
    auto *h = static_cast<FwdvHeard *>(ref);
    if (message != FWDV_MSG_STATUS) return 0;
    h->calls++;
    (sub == FWDV_SUB_STATUS ? h->status : h->timeCode) = *static_cast<uint32_t *>(data);
    return 0;
}

inline FWDV_SETUP fwdvSetup(uint32_t flags, uint8_t mode = FWDV_MODE_DV)
{
    FWDV_SETUP s;
    FWDV_INIT_PREFS(&s);
    FWDV_SETUP_SET_FLAGS(&s, flags);
    FWDV_SETUP_SET_MODE(&s, mode);
    return s;
}

// Every message reported so far: those the idle filed into the error list, then those still queued.
inline std::string fwdvReported()
{
    std::string out;
    for (uint16_t i = 0; i < CP_CORE_ERROR_LIST_COUNT(); i++) out += STR_TEXT(CP_CORE_ERROR_LIST_GET(i)->text) + "\n";
    return out + TEST_FILED_MESSAGES();
}

inline size_t fwdvCountOf(const std::string &all, const std::string &what)
{
    size_t n = 0;
    for (size_t at = all.find(what); at != std::string::npos; at = all.find(what, at + 1)) n++;
    return n;
}

// The window storey's test program sets it: the fixture's devices then
// get their monitor windows (ui/media's fwdvwin.h), as in a station.
inline void (*gFwdvWorldWindows)(void) = nullptr;

struct Fwdv : ScreenWorld {
    std::string dir;
    FwdvHeard heard;
    FwdvSent sent;
    FWDV_DEVICE *dev = nullptr;
    FWDV_MONITOR_HANDLERS monitorBefore{};
    MST_VIDEO_WINDOW_HANDLERS videoBefore{};
    void SetUpAbove() override
    {
        ScreenWorld::SetUpAbove();
        monitorBefore = gFWDV_MONITOR;
        videoBefore = gMST_VIDEO_WINDOWS;
        if (gFwdvWorldWindows) gFwdvWorldWindows();
        SMPTE_SET_FORMAT(SMPTE_F_25);
        DVBUS_USE(&gDVBUS_EMULATOR);
        DVBUS_EMU_RESET();
        dir = TEST_TEMP_DIR("fwdv");
    }
    void TearDownAbove() override
    {
        _FWDV_KILL(0);
        DVBUS_EMU_RESET();
        gFWDV_MONITOR = monitorBefore;
        gMST_VIDEO_WINDOWS = videoBefore;
        ScreenWorld::TearDownAbove();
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
