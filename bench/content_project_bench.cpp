// A project object loading a bin of 100,000 clips from a real server over
// loopback (keld with the content engine, started here), against one plain
// query of the same remote cursor layer for the bin's links followed by a
// fetch of their clips by id, in the same run. Both end holding the same
// records; the object also builds its item list, in 256-record appends.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "app/acmeng.h"
#include "app/acmlink.h"
#include "app/acmrec.h"
#include "app/appl.h"
#include "app/applsetup.h"
#include "comm/address.h"
#include "comm/client.h"
#include "comm/pipe.h"
#include "content/project.h"
#include "content_schema.h"
#include "core/async.h"
#include "core/core.h"
#include "core/files.h"
#include "core/memory.h"
#include "core/smpte.h"
#include "core/strings.h"
#include "db/base.h"
#include "db/clsclient.h"
#include "db/clsserver.h"
#include "db/cursops.h"
#include "db/cursor.h"
#include "db/job.h"
#include "keld_server.h"
#include "ratio.h"

namespace {

using content_schema::T;
constexpr uint32_t kItems = 100000;
// The clip ids form one unbroken run from kFirstClip, 0x100000 to 0x11869F for the 100,000 clips.
// fill() gives them to the clips and the links, and the plain query counts them out again, so the
// rule has to stay the same in all three.
constexpr uint32_t kProject = 0x500, kRoot = 0x501, kBin = 0x502, kFirstClip = 0x100000;

// What the object's hook heard last: the visible count of message 9.
uint32_t sDone;
bool sLoaded;
// Runs from inside the object's own work while pump() turns. It records what arrived and nothing
// more, and the waiting code polls the two statics. data is read as a count for the items-done
// message alone.
uint32_t hook(uint32_t, uint32_t message, void *data, uintptr_t, uintptr_t)
{
    if (message == KELD_COM_PROJECT_MSG_LOAD) sLoaded = true;
    if (message == KELD_COM_PROJECT_MSG_ITEMS_DONE) sDone = *static_cast<const uint32_t *>(data);
    return 0;
}

// Adds a local event base to the server and client it inherits. The content records go to the
// server, while the event base is made in dir on this side. An empty failure string is what tells
// both benchmarks that the setup worked.
struct World : keld_bench::KeldServer {
    NTM_BASE *events = nullptr;

    World()
    {
        _CP_CORE_CREATE();
        SMPTE_SET_FORMAT(SMPTE_F_25);
        if (!start("project-bench") || !fill()) return;
        CP_FSSPEC folder{};
        // The name is a length-prefixed string: \006 counts the six characters of "EVM DB". A
        // changed name needs a changed count.
        events = FT_PATH_TO_SPEC(dir.c_str(), &folder, 1) == 0 ? NTM_BASE_NEW(&folder, (const uint8_t *)"\006EVM DB",
                                                                                 KELD_EVM_BASE_ID)
                                                                 : nullptr;
        // The null test comes first, so the schema call is not reached without a base. A nonzero
        // result from that call counts as failure.
        if (!events || content_schema::CONTENT_SCHEMA_UP(events, {T("PLST")}, content_schema::kEventFields)) {
            failure = "no local event base";
            return;
        }
        NTM_BASE_MOUNT_EXT(events, 0, 0);
        // Reached after the server, the records and the event base have all succeeded. The early
        // returns above leave the string as it was set.
        failure.clear();
    }
    ~World()
    {
        // The project objects go before the event base they were opened beside. This body also
        // runs ahead of the inherited destructor, so the server side of the world still exists
        // here.
        _KELD_COM_PROJECT_RESET();
        if (events) NTM_BASE_KILL(&events);
    }

    // The bytes are copied after the swixel call, so the vector holds the converted form and
    // outlives the local struct.
    static std::vector<uint8_t> settings(uint32_t type)
    {
        KELD_COM_BIN_SETTINGS s{};
        s.type = type;
        KELD_COM_BIN_SETTINGS_SWIXEL(&s);
        const auto *b = reinterpret_cast<const uint8_t *>(&s);
        return std::vector<uint8_t>(b, b + sizeof s);
    }

    // Project, root bin, the bin, the clips and the bin's links to them.
    bool fill()
    {
        // The inserts are chained with &&, so the first one that fails stops the rest and fill()
        // returns false.
        const bool ok =
            insert(T("PROJ"), 1,
                   [](NTM_CURS *c, uint32_t i, uint32_t) {
                       set(c, i, NTM_HEADER_ID, &kProject, 4);
                       set(c, i, T("PBIN"), &kRoot, 4);
                   }) &&
            insert(T("PBIN"), 2,
                   [](NTM_CURS *c, uint32_t i, uint32_t k) {
                       // Record 0 is the root bin with parent 0, and record 1 is the bin under
                       // test with the root as its parent.
                       const uint32_t id = k ? kBin : kRoot, parent = k ? kRoot : 0;
                       const std::vector<uint8_t> s = settings(k ? KELD_BIN_STANDARD : KELD_BIN_ROOT);
                       set(c, i, NTM_HEADER_ID, &id, 4);
                       set(c, i, T("PROJ"), &kProject, 4);
                       set(c, i, T("PBIN"), &parent, 4);
                       NTM_CURS_FIELD_SET_EXTENDED(c, 1, T("DATA"), i, s.data(), uint32_t(s.size()),
                                                   NTM_CURS_SET_RAW_SIZE | NTM_CURS_SET_QUIET);
                   }) &&
            insert(T("CLIP"), kItems,
                   [](NTM_CURS *c, uint32_t i, uint32_t k) {
                       // i is the place in the cursor being filled and k is the number of the
                       // record, so ids and names are built from k while set() gets i.
                       const uint32_t id = kFirstClip + k;
                       set(c, i, NTM_HEADER_ID, &id, 4);
                       uint8_t name[64];
                       STR_C2P(("clip " + std::to_string(k)).c_str(), name);
                       set(c, i, T("NAME"), name);
                   }) &&
            insert(T("INBI"), kItems, [](NTM_CURS *c, uint32_t i, uint32_t k) {
                // Link k points at clip k through the same sum as the clip's id. The values sit in
                // locals because set() takes their address.
                const uint32_t clip = kFirstClip + k, type = CP_FOURCC("clip");
                set(c, i, T("ID  "), &clip, 4);
                set(c, i, T("PBIN"), &kBin, 4);
                set(c, i, T("TYPE"), &type, 4);
            });
        return ok;
    }

    // Drives the client, the event base's jobs and the async tasks from this thread until done()
    // holds or the time is up. It does not report which of the two happened, so callers test the
    // state themselves afterwards.
    void pump(const std::function<bool()> &done, double seconds)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (!done() && std::chrono::steady_clock::now() < end) {
            CLS_CLIENT_IDLE(client);
            _NTM_JOB_IDLE_ALL(events);
            _CP_ASYNC_TASKS();
            _CLS_WAIT(1);
        }
    }
};

World &world()
{
    // Built on the first call and shared by both benchmarks. Each of them calls world() ahead of
    // its timed loop, so starting the server and filling it are not measured.
    static World w;
    return w;
}

void BM_ProjectLoadsABinOf100000(benchmark::State &st)
{
    World &w = world();
    if (!w.failure.empty()) {
        st.SkipWithError(w.failure.c_str());
        return;
    }
    KELDACM_CLIENT_INFO info{};
    info.userId = KELDACM_USER_ADMIN;
    info.conn[KELDACM_CONN_CONTENT] = w.client->handle;
    for (auto _ : st) {
        // Both statics still hold the last iteration's values. Without the reset the pumps below
        // would return at once and a stale count of 100,000 would pass the check.
        sLoaded = false;
        sDone = 0;
        const uint32_t id = KELD_COM_PROJECT_OPEN(kProject, &info, 0, hook, 0);
        w.pump([] { return sLoaded; }, 60);
        KELD_COM_PROJECT_ITEM_QUERY_BIN(id, kBin);
        w.pump([] { return sDone >= kItems; }, 120);
        // Covers a timeout in either pump, since a project that did not load leaves the count
        // short too. There is no early exit, so the project is still closed.
        if (sDone < kItems) st.SkipWithError("the bin did not load");
        // Closing is inside the timed loop, so its cost is part of the result, as disposing the
        // cursors is for the plain query.
        KELD_COM_PROJECT_CLOSE(id);
    }
}

void BM_OnePlainQueryOfTheSameRecords(benchmark::State &st)
{
    World &w = world();
    if (!w.failure.empty()) {
        st.SkipWithError(w.failure.c_str());
        return;
    }
    for (auto _ : st) {
        NTM_CURS *links = NTM_CURS_NEW_BY_FIELD(KELD_COM_BASE_ID, T("INBI"), w.client, T("PBIN"), &kBin, NTM_CURS_F_RAW);
        // A missing links cursor gives n = 0, which leads to an empty id list and then to the
        // "records missing" error below.
        const uint32_t n = links ? NTM_CURS_RECORD_COUNT(links, 0) : 0;
        std::vector<uint32_t> ids(n);
        // The ids are rebuilt from the numbering used by fill(), not read out of the link records.
        for (uint32_t i = 0; i < n; i++) ids[i] = kFirstClip + i;
        NTM_CURS *clips = NTM_CURS_NEW(KELD_COM_BASE_ID, T("CLIP"), NTM_CURS_F_RAW | NTM_CURS_F_NO_AUTO_QUERY,
                                       w.client, nullptr, 0);
        if (clips) NTM_CURS_FETCH_BY_ID(clips, ids.data(), n, 1, 0);
        // The null test stands before the count, so a cursor that could not be made is reported
        // and not asked for its records.
        if (n != kItems || !clips || NTM_CURS_RECORD_COUNT(clips, 0) != kItems) st.SkipWithError("records missing");
        if (clips) NTM_CURS_DISPOSE(&clips);
        if (links) NTM_CURS_DISPOSE(&links);
    }
}

}  // namespace

BENCHMARK(BM_ProjectLoadsABinOf100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OnePlainQueryOfTheSameRecords)->Unit(benchmark::kMillisecond);
// The first two strings have to match the names registered above, so a renamed benchmark must be
// renamed here too.
KELD_BENCH_RATIO("BM_ProjectLoadsABinOf100000", "BM_OnePlainQueryOfTheSameRecords",
                 "a project object loading a bin of 100,000 clips / one query of its links and a fetch of the clips");

int main(int argc, char **argv)
{
    keld_bench::note("keld --mask 0x31 over loopback; 100,000 links to 100,000 clips in one bin");
    return keld_bench::run(argc, argv);
}
