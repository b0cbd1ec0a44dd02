// A 200 MB file, already in the page cache, copied by CP_FS_OBJ_COPY (in
// the kernel, blocks reported one by one), through buffered file objects by
// hand (reads on one worker, writes on another, two buffers in turn) and by
// cp(1), in the same run.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/async.h"
#include "core/core.h"
#include "core/files.h"
#include "core/fsfile.h"
#include "core/fsops.h"
#include "ratio.h"

extern char **environ;

static constexpr uint64_t kSize = uint64_t(200) << 20;
static std::string sDir;

static bool prepare(void)
{
    if (!sDir.empty()) return true;
    const char *tmp = getenv("TMPDIR");
    std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/keld-fsfile-bench-XXXXXX";
    if (!mkdtemp(tmpl.data())) return false;
    sDir = tmpl;
    const int fd = open((sDir + "/src").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) return false;
    std::vector<uint8_t> chunk(8 << 20);
    for (size_t i = 0; i < chunk.size(); i++) chunk[i] = uint8_t(i * 13 + (i >> 12));
    for (uint64_t done = 0; done < kSize; done += chunk.size())
        if (write(fd, chunk.data(), chunk.size()) != ssize_t(chunk.size())) return false;
    // On disk before the first run: its writing out would otherwise fall
    // into whichever copy runs first.
    fsync(fd);
    close(fd);
    // Read once so that both copies start from the page cache.
    const int in = open((sDir + "/src").c_str(), O_RDONLY);
    while (read(in, chunk.data(), chunk.size()) > 0) {
    }
    close(in);
    _CP_ASYNC_INIT();
    return true;
}

static CP_FSSPEC specOf(const char *name)
{
    CP_FSSPEC folder{};
    FT_PATH_TO_SPEC(sDir.c_str(), &folder, 1);
    folder.name[0] = uint8_t(strlen(name));
    memcpy(folder.name + 1, name, folder.name[0]);
    return folder;
}

static void BM_FsFileCopy(benchmark::State &st)
{
    if (!prepare()) {
        st.SkipWithError("no temporary file");
        return;
    }
    const uint32_t chunk = uint32_t(st.range(0));
    std::vector<uint8_t> buf[2] = {std::vector<uint8_t>(chunk), std::vector<uint8_t>(chunk)};
    const CP_FSSPEC src = specOf("src"), dst = specOf("dst");
    for (auto _ : st) {
        CP_FS_FILE *in = nullptr, *out = nullptr;
        if (!CP_FS_FILE_OPEN(&src, CP_FS_FILE_F_READ, nullptr, 0, &in) ||
            !CP_FS_FILE_OPEN(&dst, CP_FS_FILE_F_WRITE, nullptr, 0, &out)) {
            st.SkipWithError("open failed");
            break;
        }
        int which = 0;
        for (uint64_t at = 0; at < kSize; at += chunk) {
            CP_FS_FILE_READ(in, buf[which].data(), chunk, 0, 0, 0, 0);
            // The previous write used the other buffer; it must be done
            // before that buffer is read into again.
            CP_FS_FILE_FINISH_IO(out);
            CP_FS_FILE_WRITE(out, buf[which].data(), chunk, 0, 0, CP_FSFILEIO_F_ASYNC | CP_FSFILEIO_F_NO_CALLBACK, 0);
            which ^= 1;
        }
        CP_FS_FILE_CLOSE(&in, 0);
        CP_FS_FILE_CLOSE(&out, 0);
        while (!gCPFSOPENOBJ.empty()) CP_CORE_HOOK_CALL(CP_HOOK_FOREGROUND);   // the workers' completions
        unlink((sDir + "/dst").c_str());
    }
    st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(kSize));
}

static void BM_FsObjCopy(benchmark::State &st)
{
    if (!prepare()) {
        st.SkipWithError("no temporary file");
        return;
    }
    const CP_FSSPEC src = specOf("src"), dst = specOf("dst");
    for (auto _ : st) {
        if (!CP_FS_OBJ_COPY(&src, &dst, 0, 0, nullptr, 0)) {
            st.SkipWithError("copy failed");
            break;
        }
        while (!gCPFSOPENOBJ.empty()) CP_CORE_HOOK_CALL(CP_HOOK_FOREGROUND);
        unlink((sDir + "/dst").c_str());
    }
    st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(kSize));
}

static void BM_CpCopy(benchmark::State &st)
{
    if (!prepare()) {
        st.SkipWithError("no temporary file");
        return;
    }
    const std::string from = sDir + "/src", to = sDir + "/dst";
    for (auto _ : st) {
        const char *argv[] = {"cp", from.c_str(), to.c_str(), nullptr};
        pid_t pid;
        int status = 0;
        if (posix_spawnp(&pid, "cp", nullptr, nullptr, const_cast<char **>(argv), environ) != 0 ||
            waitpid(pid, &status, 0) < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            st.SkipWithError("cp failed");
            break;
        }
        unlink(to.c_str());
    }
    st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(kSize));
}

BENCHMARK(BM_FsObjCopy)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_FsFileCopy)->Arg(1 << 20)->Arg(4 << 20)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_CpCopy)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
KELD_BENCH_RATIO("BM_FsObjCopy/iterations:5/real_time", "BM_CpCopy/iterations:5/real_time", "CP_FS_OBJ_COPY, 200 MB / cp");
KELD_BENCH_RATIO("BM_FsFileCopy/4194304/iterations:5/real_time", "BM_CpCopy/iterations:5/real_time",
                 "buffered files by hand, 4 MB blocks / cp");

int main(int argc, char **argv)
{
    const int rc = keld_bench::run(argc, argv);
    if (!sDir.empty()) {
        unlink((sDir + "/src").c_str());
        unlink((sDir + "/dst").c_str());
        rmdir(sDir.c_str());
    }
    return rc;
}
