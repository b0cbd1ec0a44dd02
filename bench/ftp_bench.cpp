// bench/ftp_bench.cpp: a 100 MB download from our FTP server (passive data
// connection, 64 KB blocks) by our client against the same download by
// curl from the same server, same run; both on loopback with the server
// and our client idled by this thread.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <set>
#include <string>

#include "comm/ftp.h"
#include "comm/pipe.h"
#include "core/core.h"
#include "core/shell.h"
#include "core/strings.h"

namespace {
constexpr uint64_t kBytes = 100ull << 20;
constexpr uint32_t kServerBlock = 65536;

struct World {
    CLS_EAR *ears = nullptr;
    CLS_EAR *ear = nullptr;
    uint16_t port = 0;
    std::string chunk = std::string(kServerBlock, 'k');
    uint64_t served = 0;     // bytes given to the current sending server
    uint64_t received = 0;   // bytes our client got
    bool clientDone = false, clientEnded = false;
    bool ok = false;
    std::set<FTP_CXN *> servers;   // live server connections
};
World *sWorld;

void pump(void)
{
    CP_CORE_HOOK_CALL(CP_HOOK_FOREGROUND);
    CLS_EARS_IDLE(&sWorld->ears);
}

uint32_t serverHook(FTP_CXN *c, uint32_t event, int32_t value, const uint8_t *, uintptr_t, uint32_t *)
{
    World &w = *sWorld;
    switch (event) {
    case FTP_E_OPENED:
        if (FTP_CXN *next = FTP_CXN_NEW(nullptr, w.ear, serverHook, 0)) {
            FTP_CXN_SET_OPTION(next, FTP_O_BLOCK_SIZE, kServerBlock, nullptr);
            w.servers.insert(next);
        }
        return 1;
    case FTP_E_FAILED:
    case FTP_E_END: w.servers.erase(c); return 0;
    case FTP_E_SEND_START: w.served = 0; return 0;
    case FTP_E_DATA_WANTED: {
        const uint64_t n = std::min<uint64_t>(uint64_t(value), kBytes - w.served);
        w.served += n;
        FTP_CXN_REPLY(c, int32_t(n), n ? w.chunk.data() : nullptr);
        return 0;
    }
    default: return 1;   // every login, directory and listener accepted
    }
}

uint32_t clientHook(FTP_CXN *c, uint32_t event, int32_t value, const uint8_t *, uintptr_t, uint32_t *)
{
    static const uint8_t kUser[] = "\004keld", kPass[] = "\006secret";
    World &w = *sWorld;
    switch (event) {
    case FTP_E_USER: FTP_CXN_REPLY(c, 1, kUser); return 0;
    case FTP_E_PASSWORD: FTP_CXN_REPLY(c, 1, kPass); return 0;
    case FTP_E_DATA: w.received += uint64_t(value); return 0;
    case FTP_E_FILE_DONE: w.clientDone = true; return 0;
    case FTP_E_XFER_FAILED: w.clientDone = true; return 0;
    case FTP_E_END: w.clientEnded = true; return 0;
    default: return 1;
    }
}

World &world(void)
{
    if (sWorld) return *sWorld;
    sWorld = new World;
    gMACOS = static_cast<CP_MACOS *>(calloc(1, sizeof(CP_MACOS)));
    STD_APP_REGISTER(nullptr);
    ap.running = 1;
    if (!_CP_CORE_CREATE() || !CLS_INIT() || !CLS_TCPIP_AVAILABLE()) return *sWorld;
    static uint16_t sPort;
    auto earHook = [](CLS_EAR *ear, void *, int16_t code) -> void * {
        if (code == CLS_EAR_C_BOUND) sPort = ear->port;
        return nullptr;
    };
    sWorld->ear = CLS_EAR_NEW(&sWorld->ears, earHook, CLS_PIPE_KIND_TCPIP, nullptr, nullptr, nullptr, 0, 4);
    for (int i = 0; i < 100000 && !sPort; i++) pump();
    sWorld->port = sPort;
    FTP_CXN *first = sPort ? FTP_CXN_NEW(nullptr, sWorld->ear, serverHook, 0) : nullptr;
    if (first) {
        FTP_CXN_SET_OPTION(first, FTP_O_BLOCK_SIZE, kServerBlock, nullptr);
        sWorld->servers.insert(first);
    }
    sWorld->ok = first != nullptr;
    return *sWorld;
}

void BM_OurClientDownload(benchmark::State &st)
{
    World &w = world();
    if (!w.ok) {
        st.SkipWithError("no server");
        return;
    }
    for (auto _ : st) {
        w.received = 0;
        w.clientDone = w.clientEnded = false;
        CLS_ADR a;
        CLS_ADR_INIT(&a);
        a.kind = CLS_ADR_KIND_TCPIP;
        STR_C2P("127.0.0.1", a.host);
        a.port = int16_t(w.port);
        FTP_CXN *c = FTP_CXN_NEW(&a, nullptr, clientHook, 0);
        static const uint8_t kName[] = "\007big.bin";
        if (c) FTP_XFER_FILE(c, nullptr, kName);
        while (c && !w.clientDone) pump();
        if (c) FTP_CXN_CLOSE(c);
        while (c && !w.clientEnded) pump();
        if (w.received != kBytes) st.SkipWithError("short download");
    }
    st.SetBytesProcessed(int64_t(st.iterations() * kBytes));
}

void BM_CurlDownload(benchmark::State &st)
{
    World &w = world();
    if (!w.ok) {
        st.SkipWithError("no server");
        return;
    }
    const std::string url = "ftp://keld:secret@127.0.0.1:" + std::to_string(w.port) + "/big.bin";
    for (auto _ : st) {
        const pid_t pid = fork();
        if (pid == 0) {
            execlp("curl", "curl", "-s", "-S", "--max-time", "120", "--disable-epsv", "-o", "/dev/null", url.c_str(),
                   static_cast<char *>(nullptr));
            _exit(127);
        }
        int status = 0;
        while (waitpid(pid, &status, WNOHANG) == 0) pump();
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) st.SkipWithError("curl failed");
    }
    st.SetBytesProcessed(int64_t(st.iterations() * kBytes));
}

} // namespace

BENCHMARK(BM_OurClientDownload)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
BENCHMARK(BM_CurlDownload)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
// The network engine's thread ends before the program does.
int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (!sWorld) return 0;
    for (int i = 0; i < 100000 && !sWorld->servers.empty(); i++) {
        for (FTP_CXN *c : sWorld->servers) c->end = 1;
        pump();
    }
    while (sWorld->ears) CLS_EAR_KILL(sWorld->ears, &sWorld->ears);
    _CLS_KILL(0);
    return 0;
}
