// bench/hotfolder_bench.cpp: one whole hot-folder pass (the steps of
// CP_FS_OBJ_HOTFOLDER_SCAN from the pass's start until it has read every
// item; each step stops after CP_FS_OBJ_HOTFOLDER_STEP_US) against one walk
// of the same folder with std::filesystem::directory_iterator, for folders
// of 1,000 and 10,000 files, same run: the ratios show how the cost grows.
// A pass also reads each file's catalog information (lstat and the Finder
// information attribute, else its "._" companion), so a walk that does the
// same per file is the like-for-like peer; the plain walk shows what reading
// names alone costs.
// The counter "steps" is how many scans a pass took.
#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "core/files.h"
#include "core/hotfolder.h"
#include "platform/ticks.h"
#include "ratio.h"

namespace {

struct Folders {
    std::map<int64_t, std::string> dirs;
    ~Folders()
    {
        std::error_code ec;
        for (const auto &d : dirs) std::filesystem::remove_all(d.second, ec);
    }
};

const std::string &folderOf(int64_t files)
{
    static Folders keep;
    std::string &dir = keep.dirs[files];
    if (dir.empty()) {
        char tmpl[] = "/tmp/keld_hot_bench_XXXXXX";
        dir = mkdtemp(tmpl);
        for (int64_t i = 0; i < files; i++) {
            FILE *f = fopen((dir + "/clip" + std::to_string(i) + ".mov").c_str(), "wb");
            if (f) fputc('x', f), fclose(f);
        }
    }
    return dir;
}

uint32_t onEvent(CP_FS_OBJ_HOTFOLDER_ITEM *, uint32_t, uint32_t, uint32_t) { return 0; }
}  // namespace

static void BM_HotFolderPass(benchmark::State &st)
{
    CP_FSSPEC folder{};
    if (FT_PATH_TO_SPEC(folderOf(st.range(0)).c_str(), &folder, 1)) {
        st.SkipWithError("no folder");
        return;
    }
    uint32_t ticks = 1000;
    PLAT_TICKS_FIX(1, ticks);
    CP_FS_OBJ_HOTFOLDER *hf = CP_FS_OBJ_HOTFOLDER_SETUP(&folder, 0, onEvent, 0);
    while (hf->state != 1) CP_FS_OBJ_HOTFOLDER_SCAN(hf);   // the first pass: every file is new
    int64_t steps = 0;
    for (auto _ : st) {
        st.PauseTiming();
        hf->folderStamp[0] = -1;   // the folder counts as changed
        ticks += 120;              // and the second between passes is over
        PLAT_TICKS_FIX(1, ticks);
        st.ResumeTiming();
        do {
            CP_FS_OBJ_HOTFOLDER_SCAN(hf);
            steps++;
        } while (hf->state == 2);   // back between passes: the pass has ended
    }
    st.counters["steps"] = benchmark::Counter(double(steps), benchmark::Counter::kAvgIterations);
    CP_FS_OBJ_HOTFOLDER_KILL(&hf);
    PLAT_TICKS_FIX(0, 0);
}

static void BM_DirectoryIteratorWalk(benchmark::State &st)
{
    const std::string &dir = folderOf(st.range(0));
    for (auto _ : st) {
        size_t n = 0;
        for (const auto &e : std::filesystem::directory_iterator(dir)) n += e.is_regular_file();
        benchmark::DoNotOptimize(n);
    }
}

static void BM_DirectoryWalkWithCatalogInfo(benchmark::State &st)
{
    const std::string &dir = folderOf(st.range(0));
    for (auto _ : st) {
        size_t n = 0;
        for (const auto &e : std::filesystem::directory_iterator(dir)) {
            struct stat ls;
            uint8_t finfo[16];
            const std::string path = e.path().string();
            if (lstat(path.c_str(), &ls) != 0 || !S_ISREG(ls.st_mode)) continue;
            if (getxattr(path.c_str(), "user.keld.finfo", finfo, sizeof finfo) != ssize_t(sizeof finfo)) {
                const std::string companion = dir + "/._" + e.path().filename().string();
                n += access(companion.c_str(), F_OK) == 0;
            }
            n++;
        }
        benchmark::DoNotOptimize(n);
    }
}

BENCHMARK(BM_HotFolderPass)->Unit(benchmark::kMillisecond)->Arg(1000)->Arg(10000);
BENCHMARK(BM_DirectoryIteratorWalk)->Unit(benchmark::kMillisecond)->Arg(1000)->Arg(10000);
BENCHMARK(BM_DirectoryWalkWithCatalogInfo)->Unit(benchmark::kMillisecond)->Arg(1000)->Arg(10000);
KELD_BENCH_RATIO("BM_HotFolderPass/1000", "BM_DirectoryIteratorWalk/1000", "one pass / one walk, 1,000 files");
KELD_BENCH_RATIO("BM_HotFolderPass/10000", "BM_DirectoryIteratorWalk/10000", "one pass / one walk, 10,000 files");
KELD_BENCH_RATIO("BM_HotFolderPass/1000", "BM_DirectoryWalkWithCatalogInfo/1000", "one pass / walk with catalog info, 1,000 files");
KELD_BENCH_RATIO("BM_HotFolderPass/10000", "BM_DirectoryWalkWithCatalogInfo/10000", "one pass / walk with catalog info, 10,000 files");
KELD_BENCH_MAIN()
