// bench/players_status_bench.cpp: player status polling of 20 players, and
// automatic clip detection over 10,000 names.
//
// Polling: each iteration moves the wall clock one frame on and reads it
// (both sides), then ours runs one layer idle over 20 simulation players
// that play, so each moves a frame and broadcasts its 1648-byte status to
// its 5 status hooks (100 calls); the peer moves 20 positions by a frame,
// copies the 20 blocks and hands each to the same 5 hooks through
// std::function (100 calls).
//
// Detection: ours is the detection completion given a list of 10,000 clips
// against a previous list of the same 10,000 with one name changed (one
// new clip announced, one removal said); the peer builds a
// std::unordered_set of the previous names and of the new ones and takes
// both differences.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <unordered_set>
#include <vector>

#include "core/core.h"
#include "core/cpt.h"
#include "core/msgqueue.h"
#include "core/shell.h"
#include "core/strings.h"
#include "platform/wallclock.h"
#include "players/mpr.h"
#include "players/mprkinds.h"
#include "players/mprstat.h"
#include "ratio.h"

namespace {

constexpr int kPlayers = 20;
constexpr int kHooks = 5;
constexpr int kClips = 10000;
constexpr int64_t kTen = 1798538400;

uint64_t sCalls;
void hook(uint32_t, const MPR_STATUS *s, const MPR_DESCRIPTION *, uint32_t context)
{
    if (s) sCalls += context + (s->position & 1);
}

int64_t sFrame;
void nextFrame()
{
    ++sFrame;
    PLAT_WALLCLOCK_FIX(1, kTen + sFrame / 25, int32_t(sFrame % 25) * 40000, 0);
    CPT_GET(nullptr);
}

struct World {
    std::string dir;
    std::vector<uint32_t> ids;
    bool up = false;
    World()
    {
        _CP_CORE_CREATE();
        const char *tmp = getenv("TMPDIR");
        std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/keld-players-bench-XXXXXX";
        if (!mkdtemp(tmpl.data())) return;
        dir = tmpl;
        gSHELL_OPTIONS.settingsDir = dir.c_str();
        nextFrame();
        MPR_KINDS_REGISTER();
        if (MPR_INIT(0) != 1) return;
        for (int i = 0; i < kPlayers; i++) {
            uint8_t name[32];
            STR_C2P(("Sim " + std::to_string(i)).c_str(), name);
            const uint32_t id = MPR_DEVICE_CREATE(name, MPR_KIND_SIMULATION, 1);
            if (!id) return;
            for (uint32_t h = 0; h < kHooks; h++) MPR_ADD_STATUS_HOOK(id, hook, h);
            MPR_CONTROL(id, MPR_CMD_PLAY, 0, nullptr, nullptr, nullptr, 0);
            ids.push_back(id);
        }
        _MPR_IDLE(0);
        up = true;
        keld_bench::note("players: " + std::to_string(kPlayers) + ", hooks each: " + std::to_string(kHooks) +
                         ", clips: " + std::to_string(kClips));
    }
    ~World()
    {
        MPR_KILL();
        PLAT_WALLCLOCK_FIX(0, 0, 0, 0);
        if (!dir.empty()) std::filesystem::remove_all(dir);
    }
};

World &world()
{
    static World w;
    return w;
}

void BM_MprIdleBroadcast(benchmark::State &st)
{
    if (!world().up) {
        st.SkipWithError("the player layer did not start");
        return;
    }
    for (auto _ : st) {
        nextFrame();
        _MPR_IDLE(0);
    }
    benchmark::DoNotOptimize(sCalls);
    st.SetItemsProcessed(int64_t(st.iterations()) * kPlayers * kHooks);
}

void BM_PlainHookLoop(benchmark::State &st)
{
    std::vector<MPR_STATUS> blocks(kPlayers);
    std::vector<std::function<void(uint32_t, const MPR_STATUS *)>> hooks;
    for (uint32_t h = 0; h < kHooks; h++)
        hooks.emplace_back([h](uint32_t id, const MPR_STATUS *s) { hook(id, s, nullptr, h); });
    MPR_STATUS copy;
    for (auto _ : st) {
        nextFrame();
        for (int i = 0; i < kPlayers; i++) {
            blocks[size_t(i)].position = SMPTE_FRAMES2TIME(uint32_t(sFrame));
            copy = blocks[size_t(i)];
            for (const auto &f : hooks) f(uint32_t(i + 1), &copy);
        }
    }
    benchmark::DoNotOptimize(sCalls);
    st.SetItemsProcessed(int64_t(st.iterations()) * kPlayers * kHooks);
}

std::vector<MPR_CLIPSPEC> clips(int changed)
{
    std::vector<MPR_CLIPSPEC> v(kClips);
    for (int i = 0; i < kClips; i++) {
        const std::string n = "clip " + std::to_string(i == changed ? kClips + i : i);
        STR_C2P(n.c_str(), v[size_t(i)].name);
        v[size_t(i)].outPoint = 0x00010000;
    }
    return v;
}

void BM_MprClipDetect(benchmark::State &st)
{
    if (!world().up) {
        st.SkipWithError("the player layer did not start");
        return;
    }
    const uint32_t id = world().ids[0];
    MPR_DEVICE *d = _MPR_DEV_FIND(nullptr, id, 0);
    const std::vector<MPR_CLIPSPEC> before = clips(-1), after = clips(7);
    std::vector<MPR_CLIPSPEC> given;
    for (auto _ : st) {
        st.PauseTiming();   // the layer's own state back to the previous list; its log lines dropped
        while (_CP_CORE_MESSAGE_TAKE(nullptr)) {}
        d->detectPrevious = before;
        d->detectPreviousPresent = 1;
        d->pendingAdded.clear();
        given = after;
        st.ResumeTiming();
        _MPR_DEV_AUTO_CLIPDETECT_COMPLETION(id, MPR_OK, MPR_CMD_LIST_CLIPS, 0, given.data(),
                                            uint32_t(given.size() * sizeof(MPR_CLIPSPEC)), 0);
    }
    st.SetItemsProcessed(int64_t(st.iterations()) * kClips);
}

void BM_UnorderedSetDifference(benchmark::State &st)
{
    const std::vector<MPR_CLIPSPEC> before = clips(-1), after = clips(7);
    for (auto _ : st) {
        std::unordered_set<std::string> was, now;
        for (const MPR_CLIPSPEC &c : before) was.insert(STR_TEXT(c.name));
        for (const MPR_CLIPSPEC &c : after) now.insert(STR_TEXT(c.name));
        size_t added = 0, removed = 0;
        for (const auto &n : now) added += !was.count(n);
        for (const auto &n : was) removed += !now.count(n);
        benchmark::DoNotOptimize(added + removed);
    }
    st.SetItemsProcessed(int64_t(st.iterations()) * kClips);
}

}  // namespace

BENCHMARK(BM_MprIdleBroadcast)->UseRealTime();
BENCHMARK(BM_PlainHookLoop)->UseRealTime();
BENCHMARK(BM_MprClipDetect)->UseRealTime();
BENCHMARK(BM_UnorderedSetDifference)->UseRealTime();
KELD_BENCH_RATIO("BM_MprIdleBroadcast/real_time", "BM_PlainHookLoop/real_time",
                 "status polling of 20 players: the layer's idle / a std::function loop");
KELD_BENCH_RATIO("BM_MprClipDetect/real_time", "BM_UnorderedSetDifference/real_time",
                 "clip detection over 10,000 names: ours / std::unordered_set differences");
KELD_BENCH_MAIN();
