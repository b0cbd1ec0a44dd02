// bench/db_remote_bench.cpp: a remote cursor queries 100,000 records of
// about 500 bytes from an engine in a child process over loopback (query
// job, result parts, the station's cursor list), against the same bytes
// sent by the child down a plain loopback socket and read in the same run.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "comm/client.h"
#include "comm/server.h"
#include "comm/tcp.h"
#include "core/core.h"
#include "core/files.h"
#include "core/shell.h"
#include "core/smpte.h"
#include "core/strings.h"
#include "db/base.h"
#include "db/clsclient.h"
#include "db/clsserver.h"
#include "db/cursops.h"
#include "db/cursor.h"
#include "db/disk.h"
#include "db/index.h"
#include "db/query.h"
#include "db/table.h"

#include "loopback.h"

namespace {

constexpr uint32_t kBase = CP_FOURCC("RBEN"), kTable = CP_FOURCC("RECS");
constexpr uint32_t kRecords = 100000;

CLS_SERVER *sServer;

void serverData(uintptr_t, uint32_t type, void *data, uint32_t size, CLS_PIPE *pipe)
{
    if (!NTM_CLS_SERVER_DATA(sServer, type, data, size, pipe)) MEM_DISPOSE_PTR(&data);
}
void serverStatus(CLS_PIPE *pipe, uint16_t code, uintptr_t) { NTM_CLS_SERVER_STATUS(pipe, code); }

// One temporary folder holds both processes' settings and the engine's
// base; the station removes it when the run ends (the engine is killed).
std::string sRoot = "/tmp/keld-bench-remote-XXXXXX";

void common(const char *tag)
{
    _CP_CORE_CREATE();
    SMPTE_SET_FORMAT(SMPTE_F_25);
    static std::string dir = sRoot + "/" + tag;
    std::error_code ec;
    if (std::filesystem::create_directory(dir, ec)) gSHELL_OPTIONS.settingsDir = dir.c_str();
    CLS_INIT();
    NTM_CLS_INSTALL();
}


// The child: a base of kRecords records served on one port, and the same
// bytes sent down a plain socket to whoever connects to the other.
[[noreturn]] void engine(int report, int parentGone)
{
    common("engine");
    CP_FSSPEC parent{};
    FT_PATH_TO_SPEC(gSHELL_OPTIONS.settingsDir, &parent, 1);
    const auto pstr = [](const char *s) {
        static uint8_t p[256];
        STR_C2P(s, p);
        return p;
    };
    NTM_BASE *base = NTM_BASE_NEW(&parent, pstr("Bench"), kBase);
    NTM_BASE_TABLE_CREATE_BEGIN(base, pstr("Records"), kTable);
    NTM_BASE_TABLE_CREATE_FIELD(base, kTable, CP_FOURCC("NAME"), pstr("Name"), NTM_TYPE_STR255, 0, 0);
    for (uint32_t f = 0; f < 43; f++)
        NTM_BASE_TABLE_CREATE_FIELD(base, kTable, CP_FOURCC("N000") + f, pstr("N"), NTM_TYPE_ULONG, 0, 0);
    NTM_BASE_TABLE_CREATE_END(base, kTable);
    NTM_TABLE *t = _NTM_BASE_TABLE_FIND(base, kTable);
    const uint32_t size = t->live.d.recordSize;
    std::vector<uint8_t> r(size, 0);
    for (uint32_t i = 1; i <= kRecords; i++) {
        std::memset(r.data(), 0, size);
        NTM_PUT<uint32_t>(r.data(), i);
        r[NTM_HEADER_SIZE] = NTM_FILL_FILLED;
        uint32_t n = NTM_NONE;
        _NTM_DISK_SAVE_RECORD(t, r.data(), &n, 1);
        for (NTM_INDEX *x = t->indexes; x; x = reinterpret_cast<NTM_INDEX *>(x->link.next))
            _NTM_IDX_INSERT(x, r.data(), n, 0, 0, 0, x->field.fieldId != NTM_HEADER_ID);
    }
    CLS_SERVER_SETTINGS s{};
    s.transports = CLS_SERVER_T_TCPIP;
    s.tcpPipes = 2;
    uint16_t rawPort = 0;
    const int raw = BENCH_LOOPBACK_LISTENER(&rawPort);
    uint16_t port = 0;
    close(BENCH_LOOPBACK_LISTENER(&port));   // a port free at the moment
    s.tcpPort = int16_t(port);
    sServer = CLS_SERVER_INIT(&s, serverData, nullptr, serverStatus, nullptr, 0);
    const uint32_t ports[3] = {uint32_t(uint16_t(s.tcpPort)), rawPort, size};
    if (!sServer || write(report, ports, sizeof ports) != sizeof ports) _exit(1);
    const std::vector<uint8_t> bytes(size_t(size) * kRecords, 0x5A);
    for (;;) {
        pollfd p[2] = {{parentGone, POLLIN, 0}, {raw, POLLIN, 0}};
        if (poll(p, 2, 0) > 0) {
            if (p[0].revents) _exit(0);
            if (p[1].revents) {
                const int c = accept(raw, nullptr, nullptr);
                char ask;
                while (c >= 0 && read(c, &ask, 1) == 1) {
                    size_t at = 0;
                    while (at < bytes.size()) {
                        const ssize_t n = write(c, bytes.data() + at, bytes.size() - at);
                        if (n <= 0) break;
                        at += size_t(n);
                    }
                }
                if (c >= 0) close(c);
            }
        }
        CLS_SERVER_IDLE(sServer);
        _OT_IDLE(0);
        _NTM_JOB_IDLE_ALL(base);
    }
}

struct Engine {
    pid_t pid = -1;
    int keep = -1;
    uint32_t ports[3] = {};
    Engine()
    {
        int rep[2], gone[2];
        if (pipe(rep) != 0 || pipe(gone) != 0) return;
        pid = fork();
        if (pid == 0) {
            close(rep[0]);
            close(gone[1]);
            engine(rep[1], gone[0]);
        }
        close(rep[1]);
        close(gone[0]);
        keep = gone[1];
        pollfd p{rep[0], POLLIN, 0};
        if (poll(&p, 1, 120000) <= 0 || read(rep[0], ports, sizeof ports) != sizeof ports) ports[0] = 0;
        close(rep[0]);
    }
    ~Engine()
    {
        close(keep);
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
};

Engine *sEngine;

void stationData(uintptr_t, uint32_t type, void *data, uint32_t size, CLS_PIPE *pipe)
{
    if (!NTM_CLS_CLIENT_DATA(type, data, size, pipe)) MEM_DISPOSE_PTR(&data);
}

void BM_RemoteCursorQuery(benchmark::State &st)
{
    if (!sEngine || !sEngine->ports[0]) {
        st.SkipWithError("no engine");
        return;
    }
    CLS_ADR a;
    CLS_ADR_INIT(&a);
    a.kind = CLS_ADR_KIND_TCPIP;
    STR_C2P("127.0.0.1", a.host);
    a.port = int16_t(sEngine->ports[0]);
    CLS_CLIENT *client = CLS_CLIENT_INIT_AND_OPEN(&a, stationData, nullptr, nullptr, 0);
    NTM_CURS *c = client ? NTM_CURS_NEW(kBase, kTable, 0, client, nullptr, 0) : nullptr;
    if (!c) {
        st.SkipWithError("no cursor");
        return;
    }
    NTM_CURS_SET_QUERY(c, NTM_QUERY_NEW(&c->desc));
    for (auto _ : st) {
        NTM_CURS_QUERY(c, nullptr, 1);
        if (c->recordCount != kRecords) st.SkipWithError("records missing");
    }
    st.SetBytesProcessed(int64_t(st.iterations()) * kRecords * c->desc.d.recordSize);
    NTM_CURS_DISPOSE(&c);
    CLS_CLIENT_KILL(client);
}

void BM_RawSocketSameBytes(benchmark::State &st)
{
    if (!sEngine || !sEngine->ports[1]) {
        st.SkipWithError("no engine");
        return;
    }
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(sEngine->ports[1]));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(s, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
        st.SkipWithError("no connection");
        return;
    }
    const size_t total = size_t(sEngine->ports[2]) * kRecords;
    std::vector<uint8_t> into(total);   // kept, as the cursor keeps its records
    for (auto _ : st) {
        const char ask = 1;
        if (write(s, &ask, 1) != 1) break;
        size_t got = 0;
        while (got < total) {
            const ssize_t n = read(s, into.data() + got, total - got);
            if (n <= 0) break;
            got += size_t(n);
        }
        benchmark::DoNotOptimize(into.data());
    }
    st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(total));
    close(s);
}

}  // namespace

BENCHMARK(BM_RemoteCursorQuery)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawSocketSameBytes)->UseRealTime()->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    if (!mkdtemp(sRoot.data())) return 1;
    struct Removed {
        ~Removed()
        {
            std::error_code ec;
            std::filesystem::remove_all(sRoot, ec);
        }
    } removed;   // after the engine has gone
    Engine engine;   // before this process starts any thread of its own
    common("station");
    sEngine = &engine;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    sEngine = nullptr;
    if (gCLS) _CLS_KILL(0);
    return 0;
}
