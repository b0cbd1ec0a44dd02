// bench/db_remote_bench.cpp: a remote cursor queries 100,000 records of
// about 500 bytes from an engine in a child process over loopback (query
// job, result parts, the station's cursor list), against the same bytes
// sent by the child down a plain loopback socket and read in the same run.
// Finds of one record by id and fetches of 1,000 records by id go the same
// way, each against the same call on a local cursor of an identical base
// in the station's process and against a raw TCP ping-pong of the bytes
// the protocol moves (request and answer with their packet headers): no
// other engine speaks this protocol, so the socket is the physical floor.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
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
#include "db/clsproto.h"
#include "db/clsserver.h"
#include "db/cursops.h"
#include "db/cursor.h"
#include "db/disk.h"
#include "db/index.h"
#include "db/query.h"
#include "db/record.h"
#include "db/table.h"
#include "fdio.h"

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


// The raw peer's requests: one byte, then for a ping-pong the sizes of the
// request that follows and of the answer, host order.
constexpr char kAskPingPong = 2;   // 1 asks for the table

bool writeAll(int fd, const void *from, size_t size)
{
    for (size_t at = 0; at < size;) {
        const ssize_t n = write(fd, static_cast<const uint8_t *>(from) + at, size - at);
        if (n <= 0) return false;
        at += size_t(n);
    }
    return true;
}

// A base of kRecords records in the settings folder; its record size.
uint32_t makeBase(void)
{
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
    return size;
}

// The child: a base of kRecords records served on one port, and the same
// bytes sent down a plain socket to whoever connects to the other.
[[noreturn]] void engine(int report, int parentGone)
{
    common("engine");
    const uint32_t size = makeBase();
    NTM_BASE *base = NTM_BASE_FIND(kBase);
    CLS_SERVER_SETTINGS s{};
    s.transports = CLS_SERVER_T_TCPIP;
    s.tcpPipes = 2;
    uint16_t rawPort = 0;
    const int raw = BENCH_LOOPBACK_LISTENER(&rawPort);
    uint16_t port = 0;
    close(BENCH_LOOPBACK_LISTENER(&port));   // a port free at the moment
    s.tcpPort = int16_t(port);
    sServer = CLS_SERVER_INIT(&s, serverData, nullptr, serverStatus, nullptr, 0);
    // The one station of the run may read everything.
    NTM_CLS_SERVER_SET_ADMISSION([](CLS_PIPE *, uint32_t, uint32_t, uint16_t) { return int32_t(1); });
    const uint32_t ports[3] = {uint32_t(uint16_t(s.tcpPort)), rawPort, size};
    if (!sServer || write(report, ports, sizeof ports) != sizeof ports) _exit(1);
    // The plain socket is served by a thread of its own, which also ends
    // the process when the station has gone: the engine's loop below pays
    // for nothing but the engine.
    std::thread([raw, parentGone, size] {
        const std::vector<uint8_t> bytes(size_t(size) * kRecords, 0x5A);
        for (;;) {
            pollfd p[2] = {{parentGone, POLLIN, 0}, {raw, POLLIN, 0}};
            if (poll(p, 2, -1) <= 0) continue;
            if (p[0].revents) _exit(0);
            if (!p[1].revents) continue;
            const int c = accept(raw, nullptr, nullptr);
            const int on = 1;
            if (c >= 0) setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
            char ask;
            std::vector<uint8_t> request;
            while (c >= 0 && read(c, &ask, 1) == 1) {
                size_t reply = bytes.size();
                if (ask == kAskPingPong) {
                    uint32_t sizes[2];
                    if (!BENCH_READ_ALL(c, sizes, sizeof sizes)) break;
                    request.resize(sizes[0]);
                    if (!BENCH_READ_ALL(c, request.data(), request.size())) break;
                    reply = std::min<size_t>(sizes[1], bytes.size());
                }
                if (!writeAll(c, bytes.data(), reply)) break;
            }
            if (c >= 0) close(c);
        }
    }).detach();
    for (;;) {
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

// A station with one remote cursor on the engine's table.
struct Station {
    CLS_CLIENT *client = nullptr;
    NTM_CURS *cursor = nullptr;
    Station()
    {
        if (!sEngine || !sEngine->ports[0]) return;
        CLS_ADR a;
        CLS_ADR_INIT(&a);
        a.kind = CLS_ADR_KIND_TCPIP;
        STR_C2P("127.0.0.1", a.host);
        a.port = int16_t(sEngine->ports[0]);
        client = CLS_CLIENT_INIT_AND_OPEN(&a, stationData, nullptr, nullptr, 0);
        // The link's negotiation ends before the first request.
        for (int i = 0; i < 20000 && client && !(client->pipe->flags & CLS_PIPE_F_BUNDLING); i++) {
            CLS_CLIENT_IDLE(client);
            _OT_IDLE(0);
        }
        cursor = client ? NTM_CURS_NEW(kBase, kTable, 0, client, nullptr, 0) : nullptr;
    }
    ~Station()
    {
        NTM_CURS_DISPOSE(&cursor);
        CLS_CLIENT_KILL(client);
    }
};

void BM_RemoteCursorQuery(benchmark::State &st)
{
    Station s;
    if (!s.cursor) {
        st.SkipWithError("no cursor");
        return;
    }
    NTM_CURS *c = s.cursor;
    NTM_CURS_SET_QUERY(c, NTM_QUERY_NEW(&c->desc));
    for (auto _ : st) {
        NTM_CURS_QUERY(c, nullptr, 1);
        if (c->recordCount != kRecords) st.SkipWithError("records missing");
    }
    st.SetBytesProcessed(int64_t(st.iterations()) * kRecords * c->desc.d.recordSize);
}

// The same base in the station's own process, made at the first use.
NTM_CURS *localCursor(void)
{
    static NTM_CURS *c = [] {
        makeBase();
        return NTM_CURS_NEW(kBase, kTable, 0, nullptr, nullptr, 0);
    }();
    return c;
}

// Fetches count records by id, the next ids round after round.
void fetch(benchmark::State &st, NTM_CURS *c, uint32_t count)
{
    std::vector<uint32_t> ids(count);
    uint32_t next = 1;
    for (auto _ : st) {
        for (uint32_t &id : ids) {
            id = next;
            next = next % kRecords + 1;
        }
        NTM_CURS_DATA_DISPOSE(c, 0);   // a fetch adds to the cursor's list
        const int32_t ok = NTM_CURS_FETCH_BY_ID(c, ids.data(), count, 1, 0);
        if (!ok || c->recordCount != count) {
            const std::string why = "records missing: result " + std::to_string(ok) + ", " +
                                    std::to_string(c->recordCount) + " records";
            st.SkipWithError(why.c_str());
            return;
        }
    }
    st.SetItemsProcessed(int64_t(st.iterations()) * count);
}

void BM_RemoteFetch(benchmark::State &st)
{
    Station s;
    if (!s.cursor) {
        st.SkipWithError("no cursor");
        return;
    }
    fetch(st, s.cursor, uint32_t(st.range(0)));
}

void BM_LocalFetch(benchmark::State &st)
{
    NTM_CURS *c = localCursor();
    if (!c) {
        st.SkipWithError("no local cursor");
        return;
    }
    fetch(st, c, uint32_t(st.range(0)));
}

// What a fetch of count records moves: the request (one transaction with
// the ids) and the answer (one part per packet's worth of records and the
// completion), each message with its packet header.
void fetchBytes(uint32_t count, uint32_t *request, uint32_t *answer)
{
    const uint32_t recordSize = sEngine ? sEngine->ports[2] : 0;
    const uint32_t perPart = std::max<uint32_t>(1, (OT_BUFSIZE - CLS_PAD_HEADER_SIZE) / std::max<uint32_t>(1, recordSize));
    const uint32_t parts = (count + perPart - 1) / perPart;
    *request = CLS_PAD_HEADER_SIZE + NTM_CLS_TRANS_SIZE + 4 * count;
    *answer = parts * (CLS_PAD_HEADER_SIZE + NTM_CLS_TRANS_SIZE) + count * recordSize + CLS_PAD_HEADER_SIZE +
              NTM_CLS_TRANS_SIZE;
}

int rawConnect(void)
{
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(sEngine->ports[1]));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const int on = 1;
    setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    if (connect(s, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
        close(s);
        return -1;
    }
    return s;
}

// The floor of a fetch: its request bytes written, its answer bytes read.
void BM_RawPingPong(benchmark::State &st)
{
    const int s = sEngine && sEngine->ports[1] ? rawConnect() : -1;
    if (s < 0) {
        st.SkipWithError("no connection");
        return;
    }
    uint32_t sizes[2];
    fetchBytes(uint32_t(st.range(0)), &sizes[0], &sizes[1]);
    std::vector<uint8_t> out(1 + sizeof sizes + sizes[0], 0x5A), in(sizes[1]);
    out[0] = uint8_t(kAskPingPong);
    std::memcpy(out.data() + 1, sizes, sizeof sizes);
    for (auto _ : st)
        if (!writeAll(s, out.data(), out.size()) || !BENCH_READ_ALL(s, in.data(), in.size())) break;
    st.SetItemsProcessed(int64_t(st.iterations()) * st.range(0));
    close(s);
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

BENCHMARK(BM_RemoteFetch)->Arg(1)->Arg(1000)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LocalFetch)->Arg(1)->Arg(1000)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RawPingPong)->Arg(1)->Arg(1000)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RemoteCursorQuery)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawSocketSameBytes)->UseRealTime()->Unit(benchmark::kMillisecond);
KELD_BENCH_RATIO("BM_RemoteFetch/1/real_time", "BM_RawPingPong/1/real_time", "remote find / raw ping-pong");
KELD_BENCH_RATIO("BM_RemoteFetch/1/real_time", "BM_LocalFetch/1/real_time", "remote find / local find");
KELD_BENCH_RATIO("BM_RemoteFetch/1000/real_time", "BM_LocalFetch/1000/real_time",
                 "remote fetch of 1,000 / local fetch of 1,000");
KELD_BENCH_RATIO("BM_RemoteFetch/1000/real_time", "BM_RawPingPong/1000/real_time",
                 "remote fetch of 1,000 / raw ping-pong of its bytes");
KELD_BENCH_RATIO("BM_RemoteFetch/1000/real_time", "BM_LocalFetch/1000/real_time + BM_RawPingPong/1000/real_time",
                 "remote fetch of 1,000 / (local + ping-pong of its bytes)");
KELD_BENCH_RATIO("BM_RemoteCursorQuery/real_time", "BM_RawSocketSameBytes/real_time", "remote query / raw stream");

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
    keld_bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    sEngine = nullptr;
    if (gCLS) _CLS_KILL(0);
    return 0;
}
