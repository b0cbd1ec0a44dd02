// A 1 GiB file copied by the file transfer manager to another station over
// loopback (this process sends, keld with the file-transfer bit receives
// into its drop folder), to this station by direct calls, and by cp(1), in
// the same run. The files live in a
// temporary folder that is removed at the end.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "app/applsetup.h"
#include "app/ftm.h"
#include "app/ftmblock.h"
#include "comm/address.h"
#include "comm/pipe.h"
#include "comm/tcp.h"
#include "core/async.h"
#include "core/core.h"
#include "core/files.h"
#include "core/objurl.h"
#include "core/shell.h"
#include "core/smpte.h"
#include "loopback.h"
#include "platform/display.h"
#include "platform/ticks.h"
#include "ratio.h"

extern char **environ;

namespace {

constexpr uint64_t kSize = uint64_t(1) << 30;
std::string sDir;
pid_t sStation = -1;
uint16_t sPort;
bool sReady;
uint32_t sDone, sFailed;

void writeFile(const std::string &path, const void *data, size_t size)
{
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) return;
    if (write(fd, data, size) != ssize_t(size)) perror(path.c_str());
    close(fd);
}

void writeSettings(const std::string &folder, uint16_t port)
{
    mkdir(folder.c_str(), 0755);
    FTM_SETTINGS s;
    FTM_SETTINGS_DEFAULTS(&s);
    s.server.tcpPort = int16_t(port);
    FTM_SETTINGS_SWIXEL(&s);
    writeFile(folder + "/FTM Settings", &s, sizeof s);
    KELD_APPL_SETUP_REC setup;
    KELD_APPL_SETUP_DEFAULTS(&setup);
    const uint16_t other = BENCH_FREE_PORT();
    setup.server[KELD_SRV_TCP_PORT] = uint8_t(other >> 8);
    setup.server[KELD_SRV_TCP_PORT + 1] = uint8_t(other);
    writeFile(folder + "/KELD Setup", &setup, sizeof setup);
}

std::string urlOf(const std::string &folder, const char *name)
{
    CP_FSSPEC spec{};
    FT_PATH_TO_SPEC(folder.c_str(), &spec, 1);
    spec.name[0] = uint8_t(strlen(name));
    memcpy(spec.name + 1, name, spec.name[0]);
    char url[OBJURL_SIZE] = {0};
    CP_FS_OBJ_OBJURL_FROM_FSPEC(&spec, url, 0);
    return url;
}

uint32_t report(FTM_HANDLER *, uint32_t message, void *, void *)
{
    (message == FTM_HMSG_FILE_DONE ? sDone : sFailed)++;
    return 0;
}

// The sending station's event loop: a round of idling, then sleep until a
// network event or a finished file job posts a wake, as the shell's loop
// does (a millisecond at most).
CP_MACOS sShell;

void pump(void)
{
    FTM_IDLE();
    _OT_IDLE(0);
    CP_CORE_HOOK_CALL(CP_HOOK_FOREGROUND);
    _CP_ASYNC_TASKS();
    PLAT_EVENT e;
    if (PLAT_WAIT_QUEUE(0.001, &e)) {
        while (PLAT_TAKE_EVENT(&e)) {
        }
        __atomic_store_n(&gMACOS->timerArmed, 0, __ATOMIC_RELEASE);
    }
}

bool prepare(void)
{
    if (sReady) return true;
    if (!sDir.empty()) return false;
    const char *tmp = getenv("TMPDIR");
    std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/keld-ftm-bench-XXXXXX";
    if (!mkdtemp(tmpl.data())) return false;
    sDir = tmpl;
    const int fd = open((sDir + "/src").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) return false;
    std::vector<uint8_t> chunk(8 << 20);
    for (size_t i = 0; i < chunk.size(); i++) chunk[i] = uint8_t(i * 13 + (i >> 12));
    for (uint64_t done = 0; done < kSize; done += chunk.size())
        if (write(fd, chunk.data(), chunk.size()) != ssize_t(chunk.size())) return false;
    close(fd);

    // The receiving station.
    sPort = BENCH_FREE_PORT();
    writeSettings(sDir + "/there", sPort);
    const std::string there = sDir + "/there";
    const char *argv[] = {KELD_BINARY, "--headless", "--settings", there.c_str(), "--mask", "0x200", nullptr};
    if (posix_spawn(&sStation, KELD_BINARY, nullptr, nullptr, const_cast<char **>(argv), environ) != 0) return false;
    int probe = -1;
    for (int i = 0; i < 600 && probe < 0; i++) {
        probe = BENCH_CONNECT(sPort, 1000);
        if (probe < 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (probe < 0) {
        fprintf(stderr, "ftm_bench: the receiving station does not listen on %u\n", sPort);
        return false;
    }
    close(probe);

    // This station.
    _CP_CORE_CREATE();
    gMACOS = &sShell;   // wakes from other threads reach pump()
    SMPTE_SET_FORMAT(SMPTE_F_25);
    writeSettings(sDir + "/here", 0);
    static std::string here = sDir + "/here";
    gSHELL_OPTIONS.settingsDir = here.c_str();
    if (!CLS_INIT() || !FTM_INIT(0, nullptr, 0)) {
        fprintf(stderr, "ftm_bench: the sending station does not start\n");
        return false;
    }
    gFTM_FILE_TRANSFER_REPORT = report;
    sReady = true;
    return true;
}

void BM_FtmLoopback(benchmark::State &st)
{
    if (!prepare()) {
        st.SkipWithError("no station to send to");
        return;
    }
    const std::string source = urlOf(sDir, "src");
    const std::string dropFolder = sDir + "/there/FTM Drop Folder";
    const std::string dest = urlOf(dropFolder, "dst");
    FTM_AGENT_ADR agent{};
    CLS_ADR adr;
    CLS_ADR_INIT(&adr);
    adr.kind = CLS_ADR_KIND_TCPIP;
    adr.host[0] = 9;
    memcpy(adr.host + 1, "127.0.0.1", 9);
    adr.port = int16_t(sPort);
    memcpy(agent.adr, &adr, sizeof agent.adr);
    uint32_t id = 1;
    for (auto _ : st) {
        const uint32_t before = sDone;
        if (!_FTM_FILE_TRANSFER_NEW(gFTM, nullptr, id++, source.c_str(), dest.c_str(), 0, &agent)) {
            st.SkipWithError("the transfer did not start");
            break;
        }
        while (sDone == before && !sFailed) pump();
        if (sFailed) {
            st.SkipWithError("the transfer failed");
            break;
        }
        while (!gFTM->fileTransfers.empty()) pump();
        st.PauseTiming();
        std::error_code ec;
        if (std::filesystem::file_size(dropFolder + "/dst", ec) != kSize) st.SkipWithError("incomplete copy");
        unlink((dropFolder + "/dst").c_str());
        st.ResumeTiming();
    }
    st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(kSize));
}

void BM_FtmLocal(benchmark::State &st)
{
    if (!prepare()) {
        st.SkipWithError("no station");
        return;
    }
    const std::string source = urlOf(sDir, "src");
    const std::string dropFolder = sDir + "/here/FTM Drop Folder";
    const std::string dest = urlOf(dropFolder, "dst");
    FTM_AGENT_ADR agent{};
    uint32_t id = 1000;
    for (auto _ : st) {
        const uint32_t before = sDone;
        if (!_FTM_FILE_TRANSFER_NEW(gFTM, nullptr, id++, source.c_str(), dest.c_str(), 0, &agent)) {
            st.SkipWithError("the transfer did not start");
            break;
        }
        while (sDone == before && !sFailed) pump();
        while (!gFTM->fileTransfers.empty()) pump();
        unlink((dropFolder + "/dst").c_str());
    }
    st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(kSize));
}
BENCHMARK(BM_FtmLocal)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

void BM_CpCopy(benchmark::State &st)
{
    if (!prepare()) {
        st.SkipWithError("no temporary file");
        return;
    }
    const std::string from = sDir + "/src", to = sDir + "/cp-dst";
    for (auto _ : st) {
        const char *argv[] = {"cp", from.c_str(), to.c_str(), nullptr};
        pid_t pid;
        int status = 0;
        if (posix_spawnp(&pid, "cp", nullptr, nullptr, const_cast<char **>(argv), environ) != 0 ||
            waitpid(pid, &status, 0) < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            st.SkipWithError("cp failed");
            break;
        }
        st.PauseTiming();
        unlink(to.c_str());
        st.ResumeTiming();
    }
    st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(kSize));
}

}   // namespace

BENCHMARK(BM_FtmLoopback)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_CpCopy)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
KELD_BENCH_RATIO("BM_FtmLoopback/iterations:2/real_time", "BM_CpCopy/iterations:2/real_time",
                 "file transfer to another station over loopback, 1 GiB / cp");
KELD_BENCH_RATIO("BM_FtmLocal/iterations:2/real_time", "BM_CpCopy/iterations:2/real_time",
                 "file transfer to this station, 1 GiB / cp");

int main(int argc, char **argv)
{
    const int rc = keld_bench::run(argc, argv);
    if (gFTM) FTM_KILL();
    if (gCLS) _CLS_KILL(0);
    if (gMACOS == &sShell) gMACOS = nullptr;
    if (sStation > 0) {
        kill(sStation, SIGTERM);
        for (int i = 0; i < 200 && waitpid(sStation, nullptr, WNOHANG) == 0; i++)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        kill(sStation, SIGKILL);
        waitpid(sStation, nullptr, 0);
    }
    if (!sDir.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(sDir, ec);
    }
    return rc;
}
