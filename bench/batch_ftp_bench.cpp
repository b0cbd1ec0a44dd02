// bench/batch_ftp_bench.cpp: a 256 MB file uploaded by a packager
// transfer to pyftpdlib on loopback, against curl -T of the same file to
// the same server in the same run; notes the transfer's data buffer (one
// read block) and the process's peak memory.
#include <benchmark/benchmark.h>

#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "batch/bampack.h"
#include "batch/bampkfile.h"
#include "batch/bampkxfr.h"
#include "comm/pipe.h"
#include "core/async.h"
#include "core/core.h"
#include "core/files.h"
#include "core/objurl.h"
#include "core/strings.h"
#include "platform/ticks.h"
#include "ratio.h"

namespace {

namespace fs = std::filesystem;
constexpr uint64_t kSize = 256ull << 20;

struct Peer {
    FILE *out = nullptr;
    pid_t pid = -1;
    uint16_t port = 0;
    std::string root, file;
    Peer()
    {
        char tmpl[] = "/tmp/keld-ftp-bench-XXXXXX";
        root = mkdtemp(tmpl);
        fs::create_directories(root + "/srv");
        file = root + "/big.bin";
        std::ofstream f(file, std::ios::binary);
        std::string block(1 << 20, 0);
        for (size_t i = 0; i < block.size(); i++) block[i] = char(i * 7);
        for (uint64_t n = 0; n < kSize; n += block.size()) f.write(block.data(), std::streamsize(block.size()));
        // The shell prints the server's pid, then the server its port.
        const std::string cmd = "python3 " KELD_BENCH_SOURCE_DIR "/tests/comm/ftp_peer.py server " + root +
                                "/srv & echo $!; wait";
        out = popen(cmd.c_str(), "r");
        char line[64] = {};
        if (out && fgets(line, sizeof line, out)) pid = atoi(line);
        if (out && fgets(line, sizeof line, out)) port = uint16_t(atoi(line));
    }
    ~Peer()
    {
        if (pid > 0) kill(pid, SIGKILL);
        if (out) pclose(out);
        fs::remove_all(root);
    }
};

Peer &peer()
{
    static Peer p;
    return p;
}

bool gDone;
int32_t gSuccess;
size_t gBuffer;
void progress(uint32_t, uint32_t, uint32_t, uint32_t, uintptr_t)
{
    for (const KELD_BAM_PACK_TRANSFER_JOB *j : gKELD_BAM_PACK_TRANSFER_JOBS) gBuffer = std::max(gBuffer, j->buffer.capacity());
}
std::string gError;
void done(uint32_t, const KELD_BAM_PACK_TRANSFER_RESULT *r, int32_t success, uintptr_t)
{
    gError = STR_TEXT(r->error);
    gDone = true;
    gSuccess = success;
}

void BM_PackagerUpload(benchmark::State &st)
{
    Peer &p = peer();
    if (!p.port) return st.SkipWithError("python3-pyftpdlib missing");
    _CP_CORE_CREATE();
    CLS_INIT();
    CP_FS_OBJ_CRED_SET_FILE((p.root + "/credentials").c_str());
    gKELD_BAM_PACK_PREFS = KELD_BAM_PACK_PREFS_DEFAULT;
    KELD_BAM_PACK_DEST d{};
    STR_C2P("Bench", d.targetName);
    std::string url = "[m=ftp][h=127.0.0.1][t=" + std::to_string(p.port) + "][u=keld]";
    strncpy(d.url, url.c_str(), OBJURL_MAX);
    CP_FS_OBJ_OBJURL_SET_VAL(d.url, OBJURL_PASSWORD, reinterpret_cast<const uint8_t *>("\006secret"));
    KELD_BAM_PACK_FILE_ENTRY e{};
    FT_PATH_TO_SPEC(p.file.c_str(), &e.file, 0);
    e.kind = KELD_BAM_PACK_FILE_CONTENT;
    d.files.push_back(e);
    for (auto _ : st) {
        gDone = false;
        if (!KELD_BAM_PACK_TRANSFER_ADD(0, &d, progress, done, 0)) return st.SkipWithError("not started");
        while (!gDone) {
            progress(0, 0, 0, 0, 0);
            CP_CORE_HOOK_CALL(CP_HOOK_FOREGROUND);
            _CP_ASYNC_TASKS();
            _CLS_WAIT(0);
        }
        if (!gSuccess || fs::file_size(p.root + "/srv/big.bin") != kSize) return st.SkipWithError(("upload failed: " + gError).c_str());
    }
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    keld_bench::note("file: 256 MB; our data buffer: " + std::to_string(gBuffer) + " bytes (one block); peak memory: " +
                     std::to_string(ru.ru_maxrss / 1024) + " MB");
    st.SetBytesProcessed(int64_t(st.iterations() * kSize));
}

void BM_CurlUpload(benchmark::State &st)
{
    Peer &p = peer();
    if (!p.port) return st.SkipWithError("python3-pyftpdlib missing");
    const std::string cmd = "curl -s -T " + p.file + " ftp://keld:secret@127.0.0.1:" + std::to_string(p.port) +
                            "/curl.bin";
    for (auto _ : st)
        if (std::system(cmd.c_str()) != 0) return st.SkipWithError("curl failed");
    st.SetBytesProcessed(int64_t(st.iterations() * kSize));
}

}  // namespace

BENCHMARK(BM_PackagerUpload)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_CurlUpload)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
KELD_BENCH_RATIO("BM_PackagerUpload/iterations:3/real_time", "BM_CurlUpload/iterations:3/real_time",
                 "a 256 MB upload by a packager transfer / curl -T to the same pyftpdlib server");
KELD_BENCH_MAIN();
