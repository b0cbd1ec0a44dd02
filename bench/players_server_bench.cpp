// bench/players_server_bench.cpp: the player server's status pushes, 20
// players x 50 subscribing stations on loopback, at the pace of 15 pushes a
// second (one round per 4 ticks).
//
// Ours: each round marks the 20 players' status changed as their
// broadcasts do, moves the tick counter 4 on and runs the server's push
// (1,000 pushes of 1,648 bytes, each replacing a waiting one of its
// player), then the 50 stations read until every push arrived. The peer
// sends the same 1,000 status blocks on the same server pipes with
// CLS_SERVER_SEND and the stations read them the same way.
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "comm/address.h"
#include "core/byteorder.h"
#include "comm/client.h"
#include "comm/pipe.h"
#include "comm/tcp.h"
#include "core/core.h"
#include "core/memory.h"
#include "core/shell.h"
#include "core/strings.h"
#include "platform/ticks.h"
#include "players/mpr.h"
#include "players/mprkinds.h"
#include "players/mprsrv.h"
#include "players/mprstat.h"
#include "ratio.h"

namespace {

// The two counts multiply to the 1,000 messages that one round must deliver. The ratio label at
// the end states both as text.
constexpr int kPlayers = 20;
constexpr int kStations = 50;

// A loopback port free at the moment (the kernel's choice).
uint16_t freePort()
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t n = sizeof a;
    // Port 0 in the zeroed address asks the kernel to choose, and getsockname reads back the
    // choice. The socket is closed before returning so that the server can bind the port itself.
    // Any failure gives 0, which the constructor treats as no port.
    const bool ok = bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0 &&
                    getsockname(fd, reinterpret_cast<sockaddr *>(&a), &n) == 0;
    close(fd);
    return ok ? ntohs(a.sin_port) : 0;
}

// One counter for all stations together. The callback counts status messages only but releases the
// data of every message it is given, since it owns that block.
uint64_t sHeard;
void heard(uintptr_t, uint32_t type, void *data, uint32_t, CLS_PIPE *)
{
    if (type == MPR_MSG_STATUS) sHeard++;
    MEM_DISPOSE_PTR(&data);
}

// The tick value last set. It only moves when BM_MprServerPush advances it, so the pace of the
// pushes does not depend on how fast the rounds run.
uint32_t sTicks = 1000000;

struct World {
    std::string dir;
    std::vector<uint32_t> ids;
    std::vector<CLS_CLIENT *> stations;
    std::vector<CLS_PIPE *> pipes;   // the server's ends
    CLS_SERVER *server = nullptr;
    bool up = false;

    void idleAll()
    {
        for (CLS_CLIENT *c : stations) CLS_CLIENT_IDLE(c);
        CLS_SERVER_IDLE(server);
        _OT_IDLE(0);
    }
    // Reads until `count` more pushes arrived (a bound of 5 s).
    bool drain(uint64_t count)
    {
        // The target is relative to the count at entry: with 3,000 heard and 1,000 asked for, it
        // waits for 4,000. Messages read before the call do not count towards it, so call it
        // straight after sending, before anything else idles the stations.
        const uint64_t want = sHeard + count;
        const double end = PLAT_SECONDS() + 5;
        while (sHeard < want) {
            if (PLAT_SECONDS() > end) return false;
            idleAll();
        }
        return true;
    }
    // The steps depend on each other: the server must run before stations connect, stations must
    // be online before they subscribe, and the subscriptions must be in place before the pipes are
    // collected. Any failure returns with up still false.
    World()
    {
        _CP_CORE_CREATE();
        const char *tmp = getenv("TMPDIR");
        std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/keld-mprsrv-bench-XXXXXX";
        if (!mkdtemp(tmpl.data())) return;
        dir = tmpl;
        gSHELL_OPTIONS.settingsDir = dir.c_str();
        PLAT_TICKS_FIX(1, sTicks);
        MPR_KINDS_REGISTER();
        const uint16_t port = freePort();
        if (!port || MPR_INIT_EXT(MPR_INIT_F_SERVER, port) != 1 || !gMPRSYS->shared.server) return;
        server = static_cast<CLS_SERVER *>(gMPRSYS->shared.server);
        for (int i = 0; i < kPlayers; i++) {
            uint8_t name[32];
            STR_C2P(("Sim " + std::to_string(i)).c_str(), name);
            const uint32_t id = MPR_DEVICE_CREATE(name, MPR_KIND_SIMULATION, 1);
            if (!id) return;
            ids.push_back(id);
        }
        CLS_ADR a;
        CLS_ADR_INIT(&a);
        a.kind = CLS_ADR_KIND_TCPIP;
        STR_C2P("127.0.0.1", a.host);
        // The cast keeps the 16 bits but can change the sign: port 50000 is stored as -15536.
        a.port = int16_t(port);
        for (int s = 0; s < kStations; s++) {
            CLS_CLIENT *c = CLS_CLIENT_INIT_AND_OPEN(&a, heard, nullptr, nullptr, 0);
            if (!c) return;
            stations.push_back(c);
        }
        // This one deadline of 10 seconds covers both connecting and subscribing. Each wait idles
        // all stations and the server, so the later stations make progress while an earlier one is
        // awaited.
        const double end = PLAT_SECONDS() + 10;
        for (CLS_CLIENT *c : stations)
            while (!CLS_CLIENT_IS_ONLINE(c)) {
                if (PLAT_SECONDS() > end) return;
                idleAll();
            }
        for (CLS_CLIENT *c : stations)
            for (uint32_t id : ids) {
                // A subscription is a zeroed device entry with only the player's id filled in,
                // big-endian at offset 64.
                uint8_t e[MPR_DEVICE_ENTRY_SIZE] = {};
                CORE_PUT_BE32(e + 64, id);
                CLS_CLIENT_SEND(c, e, MPR_MSG_SUBSCRIBE, sizeof e);
            }
        // Checking the last player is enough as long as each station's messages are handled in the
        // order sent, because every station subscribes to that player last.
        while (_MPR_SRV_SUBSCRIBER_COUNT(ids.back()) < uint32_t(kStations)) {
            if (PLAT_SECONDS() > end) return;
            idleAll();
        }
        // Collects the server's pipes that have a peer address, for the direct sends of
        // BM_PlainSends. Anything other than one pipe per station leaves the world unusable, since
        // the expected message count would be wrong.
        for (CLS_PIPE *p = server->pipes; p; p = reinterpret_cast<CLS_PIPE *>(p->links.next))
            if (p->peerIP) pipes.push_back(p);
        up = pipes.size() == size_t(kStations);
        keld_bench::note("players: " + std::to_string(kPlayers) + ", stations: " + std::to_string(kStations) +
                         ", status bytes: " + std::to_string(sizeof(MPR_STATUS)));
    }
    ~World()
    {
        // Stations go first, while the server they are connected to still exists; then the player
        // system, the fixed ticks and last the folder.
        for (CLS_CLIENT *c : stations) CLS_CLIENT_KILL(c);
        MPR_KILL();
        PLAT_TICKS_FIX(0, 0);
        if (!dir.empty()) std::filesystem::remove_all(dir);
    }
};

World &world()
{
    static World w;
    return w;
}

void BM_MprServerPush(benchmark::State &st)
{
    World &w = world();
    if (!w.up) {
        st.SkipWithError("the player server did not start");
        return;
    }
    for (auto _ : st) {
        // Changing the position gives each round a new status to report, and the call after it
        // marks the player as changed. Nothing is read by the stations until drain.
        for (uint32_t id : w.ids) {
            MPR_DEVICE *d = _MPR_DEV_FIND(nullptr, id, 0);
            d->status.position++;
            _MPR_SRV_DEV_STATUS_CHANGED(gMPRSYS, &d->status);
        }
        // The ticks must move on by a full push interval before the idle call, since the server
        // paces its pushes by them. Each round then owes one push per player and station.
        PLAT_TICKS_FIX(1, sTicks += MPR_SRV_PUSH_TICKS);
        _MPR_SRV_IDLE();
        if (!w.drain(uint64_t(kPlayers) * kStations)) {
            st.SkipWithError("pushes went missing");
            return;
        }
    }
    st.SetItemsProcessed(int64_t(st.iterations()) * kPlayers * kStations);
}

void BM_PlainSends(benchmark::State &st)
{
    World &w = world();
    if (!w.up) {
        st.SkipWithError("the player server did not start");
        return;
    }
    MPR_STATUS status;
    for (auto _ : st) {
        for (CLS_PIPE *p : w.pipes)
            for (uint32_t id : w.ids) {
                MPR_DEVICE *d = _MPR_DEV_FIND(nullptr, id, 0);
                // Takes a fresh copy for each send because MPR_SWIXEL_STATUS converts the block in
                // place. Converting the device's own status would spoil it for the next station
                // and for the other benchmark.
                status = d->status;
                MPR_SWIXEL_STATUS(&status);
                CLS_SERVER_SEND(w.server, p, &status, MPR_MSG_STATUS, sizeof status);
            }
        // This loop neither advances the ticks nor calls _MPR_SRV_IDLE, so the messages drain
        // waits for are the ones sent just above.
        CLS_SERVER_IDLE(w.server);
        if (!w.drain(uint64_t(kPlayers) * kStations)) {
            st.SkipWithError("sends went missing");
            return;
        }
    }
    st.SetItemsProcessed(int64_t(st.iterations()) * kPlayers * kStations);
}

}  // namespace

// Wall time is used for both, and the "/real_time" it adds to the names is what the ratio entry
// looks up.
BENCHMARK(BM_MprServerPush)->UseRealTime();
BENCHMARK(BM_PlainSends)->UseRealTime();
KELD_BENCH_RATIO("BM_MprServerPush/real_time", "BM_PlainSends/real_time",
                 "status pushes of 20 players to 50 stations: the player server / plain sends");
KELD_BENCH_MAIN();
