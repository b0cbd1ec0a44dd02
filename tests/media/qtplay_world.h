/*
 * qtplay_world.h -- playback objects over movies ffmpeg makes: the
 * objects' hook calls recorded, the movie layer started on a fixed tick
 * clock, the core's hooks pumped until what a test waits for arrived,
 * objects opened and shown nowhere, and visual contexts.
 */
#pragma once
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/apbe.h"
#include "core/async.h"
#include "core/core.h"
#include "core/engine_world.h"
#include "core/files.h"
#include "core/memory.h"
#include "core/smpte.h"
#include "media/media_tools.h"
#include "media/qtpctl.h"
#include "media/qtplay.h"
#include "media/qtutil.h"
#include "platform/ticks.h"
#include "support/support.h"

namespace {

int32_t qtpLevel(void) { return 7; }

struct QtpEvent {
    uint32_t code, sub;
    int32_t result;
    uint32_t extra;
    bool threadEnded;
    bool hasData;
    std::vector<CP_QT_TC_SEGMENT> segments;
};
std::vector<QtpEvent> gQtpEvents;

uint32_t qtpHook(CP_QT *o, uint32_t code, uint32_t sub, int32_t result, void *data, uint32_t extra, uintptr_t)
{
    QtpEvent e{code, sub, result, extra, (o->state & CP_QT_STATE_THREAD_ENDED) != 0, data != nullptr, {}};
    if (code == CP_QT_HOOK_SCANNED && data) {
        const auto *s = static_cast<const CP_QT_TC_SEGMENT *>(data);
        e.segments.assign(s, s + extra / sizeof(CP_QT_TC_SEGMENT));
        MEM_DISPOSE_PTR(&data);
    }
    gQtpEvents.push_back(e);
    return 0;
}

size_t qtpCount(uint32_t code, int64_t sub = -1)
{
    size_t n = 0;
    for (const QtpEvent &e : gQtpEvents) n += e.code == code && (sub < 0 || e.sub == uint32_t(sub));
    return n;
}

struct QtPlayWorld : EngineWorld {
    QT_LEVEL_PROBE probeBefore = nullptr;
    uint16_t formatBefore = 0, typesBefore = 0;
    uint32_t ticks = 1000;
    CP_APBE_BEHA behaviourBefore{};
    std::string dir;
    void SetUpAbove() override
    {
        if (gQT.installed || gQT.movieMutex) _QT_KILL(0);
        gQT = QT_STATE{};
        probeBefore = gQT_LEVEL_PROBE;
        typesBefore = gNUMFT;
        gQT_LEVEL_PROBE = qtpLevel;
        PLAT_TICKS_FIX(1, ticks);
        formatBefore = SMPTE_GET_FORMAT();
        SMPTE_SET_FORMAT(SMPTE_F_25);
        QT_INIT();
        gCP_QT_IDLE = 0;   // the core's hooks are new for each test
        gQtpEvents.clear();
        behaviourBefore = *CP_CORE_GET_BEHAVIOR();
        dir = TEST_TEMP_DIR("qtp");
    }
    void TearDownAbove() override
    {
        for (CP_QT *o = gCP_QT_LIST; o; o = o->next) {
            CP_QT *v = o;
            CP_QT_DISPOSE(&v, 0);
        }
        EXPECT_TRUE(pump([] { return gCP_QT_LIST == nullptr; })) << "objects left";
        gCP_QT_LIST = nullptr;   // a failed test's objects are not the next one's
        MV_SET_READER_THREAD_SAFE(MV_READER_MOVIE, true);
        *CP_CORE_GET_BEHAVIOR() = behaviourBefore;
        if (gQT.installed || gQT.movieMutex) _QT_KILL(0);
        gQT = QT_STATE{};
        gQT_LEVEL_PROBE = probeBefore;
        gNUMFT = typesBefore;
        PLAT_TICKS_FIX(0, 0);
        SMPTE_SET_FORMAT(formatBefore);
    }
    // Runs the core's hooks (the asynchronous layer's and ours) until f holds.
    static bool pump(const std::function<bool()> &f)
    {
        return TEST_WAIT_UNTIL([&] {
            pass();
            return f();
        }, 30);
    }
    // One idle pass of the asynchronous layer and of the objects (the
    // core's own idle would file the messages before the test reads them).
    static void pass()
    {
        _CP_ASYNC_TASKS();
        _CP_QT_IDLE(0);
    }
    CP_FSSPEC spec(const std::string &path)
    {
        CP_FSSPEC s{};
        EXPECT_TRUE(TEST_PATH_SPEC(path, &s));
        return s;
    }
    // Opened, its hooks delivered and its track table built.
    CP_QT *open(const std::string &path, uint32_t flags = 0, uint32_t state = 0)
    {
        const CP_FSSPEC s = spec(path);
        CP_QT *o = CP_QT_CREATE_FROM_FILE(flags, &s, qtpHook, 0);
        if (!o) return nullptr;
        _CP_QT_STATE_SET(o, state, true);   // before the read task runs
        // Shown nowhere and active: the idle pass serves its requests.
        CP_QT_VISUAL_CONTEXT none{};
        none.kind = CP_QT_VC_INVISIBLE;
        CP_QT_SET_PROPERTY(o, CP_QT_P_VISUAL, &none, 0);
        CP_QT_SET_PROPERTY(o, CP_QT_P_ACTIVE, nullptr, 1);
        EXPECT_TRUE(pump([&] { return qtpCount(CP_QT_HOOK_OPENED) && (!o->movie || !o->pending); })) << TEST_FILED_MESSAGES();
        return o;
    }
    // ffmpeg: testsrc at 25 fps, mjpeg, small and byte-for-byte repeatable.
    // Further inputs and output options go in extra, inputs first.
    std::string movie(const std::string &name, std::vector<std::string> extra, int frames = 10)
    {
        const std::string path = dir + "/" + name;
        std::vector<std::string> args = {"-f", "lavfi", "-i", "testsrc=size=64x48:rate=25"};
        size_t inputs = 0;
        while (inputs + 4 <= extra.size() && extra[inputs] == "-f") inputs += 4;   // -f lavfi -i source
        args.insert(args.end(), extra.begin(), extra.begin() + ptrdiff_t(inputs));
        args.insert(args.end(), {"-frames:v", std::to_string(frames), "-c:v", "mjpeg", "-bitexact"});
        args.insert(args.end(), extra.begin() + ptrdiff_t(inputs), extra.end());
        args.push_back(path);
        EXPECT_EQ(MEDIA_FFMPEG(args), 0);
        return path;
    }
    void advance(uint32_t seconds)
    {
        ticks += seconds * 60;
        PLAT_TICKS_FIX(1, ticks);
    }
};

[[maybe_unused]] CP_QT_VISUAL_CONTEXT contextOf(uint32_t kind, uint16_t screen = 0)
{
    CP_QT_VISUAL_CONTEXT vc{};
    vc.kind = kind;
    vc.screen = screen;
    return vc;
}

}  // namespace
