// bench/engine_dirsrv_bench.cpp: a folder of 10,000 files listed by the
// directory server (a mount with "list at mount", idle passes until its
// list done, then the unmount): each entry's name, modification and
// creation dates, data size, resource-stream size and folder flag into an
// item at the front of the list. Against std::filesystem's
// directory_iterator over the same folder in the same run, taking each
// entry's name, folder flag, size and modification time into a vector.
// The aim is well under a second for ours.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "content/dirsetup.h"
#include "core/core.h"
#include "core/files.h"
#include "core/objurl.h"
#include "engine/comdirsrv.h"
#include "ratio.h"

namespace {

constexpr int kFiles = 10000;

struct World {
    std::string dir;
    std::vector<uint8_t> setup;
    bool up = false;

    World()
    {
        _CP_CORE_CREATE();
        const char *tmp = getenv("TMPDIR");
        std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/keld-dirsrv-bench-XXXXXX";
        if (!mkdtemp(tmpl.data())) return;
        dir = tmpl;
        for (int i = 0; i < kFiles; i++) std::ofstream(dir + "/clip " + std::to_string(i) + ".mov") << "sixteen bytes..";
        CP_FSSPEC folder;
        char url[OBJURL_SIZE];
        if (FT_PATH_TO_SPEC(dir.c_str(), &folder, 1) || !CP_FS_OBJ_OBJURL_FROM_FSPEC(&folder, url, 2)) return;
        setup.assign(DIR_SERVER_OBJECT_SETUP_SIZE, 0);
        DIR_SERVER_OBJECT_SETUP_INIT(setup.data(), DIR_SERVER_KIND_FOLDER);
        const uint32_t flags = DIR_SERVER_F_LIST_AT_MOUNT;
        memcpy(&setup[DIR_SERVER_SETUP_FLAGS], &flags, sizeof flags);
        memcpy(&setup[DIR_SERVER_SETUP_FOLDER], url, strlen(url));
        up = DIR_SERVER_INIT(0) == 1;
        keld_bench::note("files in the folder: " + std::to_string(kFiles));
    }
    ~World()
    {
        DIR_SERVER_KILL();
        if (!dir.empty()) std::filesystem::remove_all(dir);
    }
};

World &world()
{
    static World w;
    return w;
}

struct Listed {
    bool done = false;
    uint32_t items = 0;
};

int32_t owner(DIR_SERVER_OBJECT *, int32_t message, DIR_SERVER_ITEM *item, void *, uintptr_t context)
{
    auto *l = reinterpret_cast<Listed *>(context);
    if (message == DIR_SERVER_CB_LIST_DONE) {
        l->done = true;
        for (; item; item = item->next) l->items++;
    }
    return 0;
}

void BM_DirServerList(benchmark::State &st)
{
    World &w = world();
    if (!w.up) {
        st.SkipWithError("no folder");
        return;
    }
    for (auto _ : st) {
        Listed l;
        DIR_SERVER_OBJECT *o = DIR_SERVER_OBJECT_MOUNT(w.setup.data(), owner, reinterpret_cast<uintptr_t>(&l));
        while (o && !l.done) CP_CORE_HOOK_CALL(CP_HOOK_FOREGROUND);
        if (l.items != kFiles) st.SkipWithError("not every file listed");
        DIR_SERVER_OBJECT_UNMOUNT(o);
    }
}

struct Entry {
    std::string name;
    bool folder;
    uintmax_t size;
    std::filesystem::file_time_type modified;
};

void BM_FilesystemIterator(benchmark::State &st)
{
    World &w = world();
    if (!w.up) {
        st.SkipWithError("no folder");
        return;
    }
    for (auto _ : st) {
        std::vector<Entry> entries;
        for (const auto &e : std::filesystem::directory_iterator(w.dir)) {
            std::string name = e.path().filename().string();
            if (name[0] == '.') continue;
            const bool folder = e.is_directory();
            entries.push_back({std::move(name), folder, folder ? 0 : e.file_size(), e.last_write_time()});
        }
        if (entries.size() != kFiles) st.SkipWithError("not every file listed");
        benchmark::DoNotOptimize(entries.data());
    }
}

}  // namespace

BENCHMARK(BM_DirServerList)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_FilesystemIterator)->Unit(benchmark::kMillisecond)->Iterations(3);
KELD_BENCH_RATIO("BM_DirServerList/iterations:3", "BM_FilesystemIterator/iterations:3", "directory server list / directory_iterator");
KELD_BENCH_MAIN();
