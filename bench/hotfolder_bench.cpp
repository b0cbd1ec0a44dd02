// bench/hotfolder_bench.cpp: a hot folder's pass over a folder of 10,000
// files (ours: steps of CP_FS_OBJ_HOTFOLDER_SCAN until a dropped file is
// reported) against one walk of the same folder with
// std::filesystem::directory_iterator, same run. The counter "steps" is how
// many scans the pass took; at one scan per idle pass a new file must be
// seen within 2 seconds.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/files.h"
#include "core/hotfolder.h"
#include "platform/ticks.h"

namespace {
constexpr int kFiles = 10000;

struct Folder {
    std::string dir;
    ~Folder()
    {
        std::error_code ec;
        if (!dir.empty()) std::filesystem::remove_all(dir, ec);
    }
};

const std::string &bigFolder(void)
{
    static Folder keep;
    std::string &dir = keep.dir;
    if (dir.empty()) {
        char tmpl[] = "/tmp/keld_hot_bench_XXXXXX";
        dir = mkdtemp(tmpl);
        for (int i = 0; i < kFiles; i++) {
            FILE *f = fopen((dir + "/clip" + std::to_string(i) + ".mov").c_str(), "wb");
            if (f) fputc('x', f), fclose(f);
        }
    }
    return dir;
}

bool sSeen;
uint32_t onEvent(CP_FS_OBJ_HOTFOLDER_ITEM *item, uint32_t code, uint32_t, uint32_t)
{
    if (code == CP_FS_OBJ_HF_NEW && item && item->spec.name[0] == 7 && item->spec.name[1] == 'n') sSeen = true;
    return 0;
}
}  // namespace

static void BM_HotFolderSeesNewFile(benchmark::State &st)
{
    CP_FSSPEC folder{};
    if (FT_PATH_TO_SPEC(bigFolder().c_str(), &folder, 1)) {
        st.SkipWithError("no folder");
        return;
    }
    uint32_t ticks = 1000;
    PLAT_TICKS_FIX(1, ticks);
    CP_FS_OBJ_HOTFOLDER *hf = CP_FS_OBJ_HOTFOLDER_SETUP(&folder, 0, onEvent, 0);
    while (hf->state != 1) CP_FS_OBJ_HOTFOLDER_SCAN(hf);   // the first pass
    const std::string dropped = bigFolder() + "/new.mov";
    int64_t steps = 0;
    for (auto _ : st) {
        st.PauseTiming();
        FILE *f = fopen(dropped.c_str(), "wb");
        if (f) fclose(f);
        ticks += 120;
        PLAT_TICKS_FIX(1, ticks);
        sSeen = false;
        st.ResumeTiming();
        while (!sSeen) {
            CP_FS_OBJ_HOTFOLDER_SCAN(hf);
            steps++;
        }
        st.PauseTiming();
        while (hf->state == 2) CP_FS_OBJ_HOTFOLDER_SCAN(hf);
        unlink(dropped.c_str());
        ticks += 120;
        PLAT_TICKS_FIX(1, ticks);
        while (hf->state != 1 || hf->changed) CP_FS_OBJ_HOTFOLDER_SCAN(hf);
        CP_FS_OBJ_HOTFOLDER_SCAN(hf);   // a pass that forgets the file
        while (hf->state == 2) CP_FS_OBJ_HOTFOLDER_SCAN(hf);
        CP_FS_OBJ_HOTFOLDER_SCAN(hf);
        st.ResumeTiming();
    }
    st.counters["steps"] = benchmark::Counter(double(steps), benchmark::Counter::kAvgIterations);
    CP_FS_OBJ_HOTFOLDER_KILL(&hf);
    PLAT_TICKS_FIX(0, 0);
}

static void BM_DirectoryIteratorWalk(benchmark::State &st)
{
    const std::string &dir = bigFolder();
    for (auto _ : st) {
        size_t n = 0;
        for (const auto &e : std::filesystem::directory_iterator(dir)) n += e.is_regular_file();
        benchmark::DoNotOptimize(n);
    }
}

BENCHMARK(BM_HotFolderSeesNewFile)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_DirectoryIteratorWalk)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
