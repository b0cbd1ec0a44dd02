// bench/server_load_bench.cpp: a load test of the central server. A real
// keld server process holds 100,000 CLIP records; N stations (separate
// processes, each with its own connection, registered and logged on as the
// Administrator) run the same mix of requests at once: finds of one record
// by its indexed number, queries selecting 1% on an unindexed field,
// inserts of one record and modifies (the record fetched by id, one field
// changed, written back). With a PostgreSQL connection string the same rows
// are loaded there and the same mix runs over as many connections, prepared
// statements, in the same run. Printed per system and N: throughput,
// p50/p99 per kind of request, the requests that failed and the processor
// time a station used a request (its client's cost, on this machine beside
// the server's).
//
//   server_load_bench [--stations 1,50,200] [--ops 40] [--rows 100000] [--settle 1800] [--during 20]
//                     [--failover 200] [--kill-after 3] [--after 5] [--plant-loss] [--pg "host=... port=..."]
//
// --settle: the longest wait, after the load and between batches, for the
// server to finish the work the new clips gave it (their word index).
// While that work after the load goes on, --during stations (20 unless
// told) make finds alone, in rounds until the server has written nothing
// for a round; their p50/p99 is printed with the work's time.
//
// --failover N (the largest batch unless told, 0 none): after the keld
// batches, N stations insert (every other request; finds between) without
// pause; --kill-after seconds (3) into it the server is killed with SIGKILL
// and started again on its folder and port. Every station logs on again by
// itself, works --after seconds (5) more and reports every insert the server
// answered; each of those must be found on the restarted server. Printed:
// the time until the server answered again, the stations' outages, the
// acknowledged inserts and those lost. --plant-loss makes station 0 count one
// insert as answered that it never sent, as a server answering before its
// sync would: the check must show exactly that loss.
//
// scripts/load-test starts PostgreSQL in a temporary folder and runs this.
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#ifdef KELD_HAVE_LIBPQ
#include <libpq-fe.h>
#endif

#include "clip_rows.h"
#include "content_schema.h"
#include "core/cpt.h"
#include "core/msgqueue.h"
#include "core/smpte.h"
#include "db/query.h"
#include "fdio.h"
#include "keld_server.h"

namespace {

using content_schema::T;
using Clock = std::chrono::steady_clock;

// The loaded rows (--rows); the same in every station, which is given it.
uint32_t gRecords = 100000;
constexpr uint32_t kFirstClip = 0x100000, kFirstNew = 0x200000;
constexpr uint32_t kDurations = 9000, kOnePercent = kDurations / 100;
// Inserted rows carry a duration outside every query's range, so that a
// query's count stays the count over the loaded rows.
constexpr uint32_t kNewDuration = 99999;
// The loaded rows: the number as the clip's number field, the duration and
// number as its trim points.
const uint32_t kName = T("NAME"), kCode = T("NUMB"), kDur = T("FROM"), kNum = T("TO  "), kDate = T("DATE");

enum Kind : uint8_t { kFind, kQuery, kInsert, kModify, kKinds };
const char *const kKindNames[kKinds] = {"find", "query 1%", "insert", "modify"};
// Stations that log on at once (below the connections one address may hold
// on the server before they log on).
constexpr uint32_t kLogonWave = 4;
// One station's round of ten requests; stations start at different places.
constexpr Kind kMix[10] = {kFind, kFind, kQuery, kFind, kInsert, kFind, kFind, kModify, kFind, kFind};

struct Sample {
    uint8_t kind, ok;
    uint32_t micros;
};

uint32_t mixHash(uint32_t s, uint32_t j) { return (s * 2654435761u) ^ (j * 40503u + 0x9E3779B9u); }

// The stations of the phase after the load make finds alone.
bool gFindsOnly = false;
Kind kindOf(uint32_t station, uint32_t op) { return gFindsOnly ? kFind : kMix[(op + station * 3) % 10]; }
uint32_t keyOf(uint32_t station, uint32_t op) { return mixHash(station, op) % gRecords; }
uint32_t rangeOf(uint32_t station, uint32_t op) { return mixHash(op, station) % (kDurations - kOnePercent); }
// The most stations of a batch (nine bits of an inserted row's id) and the
// most requests of a station (eight bits).
constexpr uint32_t kMostStations = 511, kMostOps = 255;
// Ids and numbers of inserted rows, unique over every batch of the run.
uint32_t newId(uint32_t batch, uint32_t station, uint32_t op) { return kFirstNew + (batch << 17) + (station << 8) + op; }
std::string newCode(uint32_t batch, uint32_t station, uint32_t op)
{
    char b[32];
    snprintf(b, sizeof b, "B%uS%03uO%03u", batch, station, op);
    return b;
}

// The loaded rows whose duration lies in [lo, lo + kOnePercent).
uint32_t rowsInRange(uint32_t lo)
{
    uint32_t n = 0;
    for (uint32_t d = lo; d < lo + kOnePercent; d++) n += gRecords / kDurations + (d < gRecords % kDurations);
    return n;
}

/* ---- a station's requests -------------------------------------------------------------------------- */

// The requests a station makes, one kind at a time; each returns success.
struct Requests {
    virtual ~Requests() = default;
    virtual bool find(const std::string &code) = 0;
    virtual bool query(uint32_t lo, uint32_t want) = 0;
    virtual bool insert(uint32_t id, const std::string &code, uint32_t number) = 0;
    virtual bool modify(uint32_t id, uint32_t number) = 0;
    // Why the last request failed, as the system said it (may be empty).
    virtual std::string reason() = 0;
    // The connection's own work while the station waits for the start.
    virtual void idle() {}
};

// Says 'R' on fd 1 and waits for the go byte on fd 0, answering the
// server's polls meanwhile (the other stations may take a while to log
// on, and a silent link is closed); false when either end failed.
bool awaitGo(Requests &r)
{
    if (write(1, "R", 1) != 1) return false;
    for (;;) {
        struct pollfd p = {0, POLLIN, 0};
        const int n = poll(&p, 1, 20);
        if (n > 0) break;
        if (n < 0 && errno != EINTR) return false;
        r.idle();
    }
    char go;
    return read(0, &go, 1) == 1;
}

// After its report a station waits, its connection idle as before the go,
// until the parent has every station's report (fd 0 ends): a station that
// ended at once would spend its ending (its connection closed, the process
// gone) on this machine's processors while the others still measure.
void awaitEnd(Requests &r)
{
    for (;;) {
        struct pollfd p = {0, POLLIN, 0};
        const int n = poll(&p, 1, 20);
        if (n < 0 && errno != EINTR) return;
        if (n > 0) {
            char c;
            if (read(0, &c, 1) <= 0) return;
        }
        r.idle();
    }
}

// The processor time this process has used, in seconds.
double ownCpu()
{
    struct rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Waits for the go byte on fd 0, runs ops requests, writes the samples to
// fd 1, then the processor time the requests took, and waits for fd 0's end.
int runStation(Requests &r, uint32_t batch, uint32_t station, uint32_t ops)
{
    if (!awaitGo(r)) return 1;
    const double cpu0 = ownCpu();
    std::vector<Sample> samples;
    for (uint32_t j = 0; j < ops; j++) {
        const Kind kind = kindOf(station, j);
        const uint32_t k = keyOf(station, j);
        const auto t0 = Clock::now();
        bool ok = false;
        switch (kind) {
        case kFind: ok = r.find(keld_bench::clipRowOf(k).code); break;
        case kQuery: {
            const uint32_t lo = rangeOf(station, j);
            ok = r.query(lo, rowsInRange(lo));
            break;
        }
        case kInsert: ok = r.insert(newId(batch, station, j), newCode(batch, station, j), j); break;
        default: ok = r.modify(kFirstClip + k, j); break;
        }
        const auto us = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - t0).count();
        if (!ok) fprintf(stderr, "station %u, request %u (%s) failed:\n%s", station, j, kKindNames[kind], r.reason().c_str());
        samples.push_back({uint8_t(kind), uint8_t(ok), uint32_t(us)});
    }
    const double cpu = ownCpu() - cpu0;
    const uint32_t n = uint32_t(samples.size());
    const bool sent = write(1, &n, sizeof n) == sizeof n &&
                      write(1, samples.data(), n * sizeof(Sample)) == ssize_t(n * sizeof(Sample)) &&
                      write(1, &cpu, sizeof cpu) == sizeof cpu;
    if (sent) awaitEnd(r);
    return sent ? 0 : 1;
}

struct KeldRequests : Requests {
    keld_bench::KeldServer station;
    NTM_CURS *c = nullptr, *ins = nullptr;
    uint8_t text[256];

    bool open(uint16_t port, const char *dir)
    {
        station.dir = dir;
        NTM_CLS_INSTALL();
        const bool ok = CLS_INIT() && station.connect(port);
        station.dir.clear();   // the folder is the parent's
        if (!ok) return false;
        const uint32_t flags = NTM_CURS_F_RAW | NTM_CURS_F_NO_AUTO_QUERY | NTM_CURS_F_NO_ECHO;
        c = NTM_CURS_NEW(KELD_COM_BASE_ID, T("CLIP"), flags, station.client, nullptr, 0);
        ins = NTM_CURS_NEW(KELD_COM_BASE_ID, T("CLIP"), flags, station.client, nullptr, 0);
        return c && ins;
    }
    ~KeldRequests() override
    {
        NTM_CURS_DISPOSE(&c);
        NTM_CURS_DISPOSE(&ins);
    }
    const uint8_t *pstr(const std::string &s)
    {
        STR_C2P(s.c_str(), text);
        return text;
    }
    bool find(const std::string &code) override
    {
        NTM_QUERY *q = NTM_QUERY_BY_FIELD(&c->desc, kCode, pstr(code));
        NTM_CURS_DATA_DISPOSE(c, 0);
        const bool ok = q && NTM_CURS_QUERY(c, q, 1) && c->recordCount == 1;
        NTM_QUERY_DISPOSE(&q);
        return ok;
    }
    bool query(uint32_t lo, uint32_t want) override
    {
        const uint32_t hi = lo + kOnePercent - 1;
        NTM_QUERY *q = NTM_QUERY_NEW(&c->desc);
        NTM_CURS_DATA_DISPOSE(c, 0);
        const bool ok = q && NTM_QUERY_SET_KEY_VALUE(q, kDur, NTM_KEY_BETWEEN, &lo, &hi) && NTM_CURS_QUERY(c, q, 1) &&
                        c->recordCount == want;
        NTM_QUERY_DISPOSE(&q);
        return ok;
    }
    bool insert(uint32_t id, const std::string &code, uint32_t number) override
    {
        return insertWith(id, code, number, kNewDuration);
    }
    bool insertWith(uint32_t id, const std::string &code, uint32_t number, uint32_t dur)
    {
        if (!NTM_CURS_SELECTION_CREATE(ins, 1, 0)) return false;
        keld_bench::KeldServer::set(ins, 0, NTM_HEADER_ID, &id, 4);
        keld_bench::KeldServer::set(ins, 0, kName, pstr("inserted by a station"));
        keld_bench::KeldServer::set(ins, 0, kCode, pstr(code));
        keld_bench::KeldServer::set(ins, 0, kDur, &dur, 4);
        keld_bench::KeldServer::set(ins, 0, kNum, &number, 4);
        return NTM_CURS_SELECTION_INSERT(ins, 1) != 0;
    }
    void idle() override { CLS_CLIENT_IDLE(station.client); }
    // The connection dropped and made again to the port (a station logging
    // on again after its server was lost); true once logged on.
    bool reopen(uint16_t port, const char *dir)
    {
        NTM_CURS_DISPOSE(&c);
        NTM_CURS_DISPOSE(&ins);
        if (station.client) CLS_CLIENT_KILL(station.client);
        station.client = nullptr;
        station.dir = dir;
        const bool ok = station.connect(port);
        station.dir.clear();
        if (!ok) return false;
        const uint32_t flags = NTM_CURS_F_RAW | NTM_CURS_F_NO_AUTO_QUERY | NTM_CURS_F_NO_ECHO;
        c = NTM_CURS_NEW(KELD_COM_BASE_ID, T("CLIP"), flags, station.client, nullptr, 0);
        ins = NTM_CURS_NEW(KELD_COM_BASE_ID, T("CLIP"), flags, station.client, nullptr, 0);
        return c && ins;
    }
    std::string reason() override
    {
        std::string out;
        CP_CORE_MSG m;
        char line[600];
        while (_CP_CORE_MESSAGE_TAKE(&m)) {
            snprintf(line, sizeof line, "  %d: %.*s (%.*s)\n", m.code, m.text[0], reinterpret_cast<const char *>(m.text + 1),
                     m.info[0], reinterpret_cast<const char *>(m.info + 1));
            out += line;
        }
        char counts[120];
        snprintf(counts, sizeof counts, "  records in the answer: %u, online: %d\n", c->recordCount,
                 CLS_CLIENT_IS_ONLINE(station.client));
        return out + counts;
    }
    bool modify(uint32_t id, uint32_t number) override
    {
        NTM_CURS_DATA_DISPOSE(c, 0);
        if (!NTM_CURS_FETCH_BY_ID(c, &id, 1, 1, 0) || c->recordCount != 1 || !NTM_CURS_SELECTION_CREATE(c, 0, 0) ||
            !NTM_CURS_RECORD_TO_SELECTION(c, c, 0, 0))
            return false;
        keld_bench::KeldServer::set(c, 0, kNum, &number, 4);
        return NTM_CURS_SELECTION_MODIFY(c, 1) != 0;
    }
};


/* ---- the failover phase ---------------------------------------------------------------------------- */

// The failover phase's inserts: a duration of their own (outside every
// query's range and apart from the batches' inserts), ids and numbers
// unique per station.
constexpr uint32_t kFailDuration = 99998, kFirstFailId = 0x400000, kFailIdsPerStation = 0x1000;
constexpr uint32_t kAckEnd = 0xFFFFFFFFu;
// The longest a station tries to log on again before it gives up.
constexpr auto kReopenFor = std::chrono::seconds(60);

struct FailoverReport {
    uint32_t failed = 0;         // requests that failed (the outage's)
    uint32_t outageMs = 0;       // from the first failed request to logged on again
    uint8_t lost = 0, back = 0;  // lost its server, logged on again
};

// A failover station: until the parent's 'S' on fd 0, inserts and finds by
// turns; each insert the server answered goes to fd 1 at once (its id), so
// that what the parent counts is what the station had been told. When a
// request fails the station logs on again by itself, retrying until it is
// back (a stop meanwhile waits for that). At the stop: kAckEnd and its
// report.
int runFailoverStation(KeldRequests &r, uint16_t port, const char *dir, uint32_t station, bool plant)
{
    if (!awaitGo(r)) return 1;
    FailoverReport rep;
    uint32_t k = 0;
    bool planted = !plant || station != 0;
    Clock::time_point lostAt{};
    bool down = false;
    for (uint32_t j = 0; k < kFailIdsPerStation; j++) {
        struct pollfd p = {0, POLLIN, 0};
        if (poll(&p, 1, 0) > 0) break;   // the stop
        bool ok;
        if (j % 2 == 0) {
            const uint32_t id = kFirstFailId + station * kFailIdsPerStation + k;
            char code[16];
            snprintf(code, sizeof code, "F%03u-%04u", station, k);
            k++;
            if (!planted && !down && j >= 20) {
                // The planted fault: counted as answered, never sent.
                planted = true;
                ok = write(1, &id, sizeof id) == sizeof id;
                if (!ok) return 1;
                continue;
            }
            ok = r.insertWith(id, code, j, kFailDuration);
            if (ok && write(1, &id, sizeof id) != sizeof id) return 1;
        } else {
            ok = r.find(keld_bench::clipRowOf(keyOf(station, j)).code);
        }
        if (ok) continue;
        rep.failed++;
        while (_CP_CORE_MESSAGE_TAKE(nullptr)) {
        }
        if (!down) {
            down = true;
            rep.lost = 1;
            lostAt = Clock::now();
        }
        // Logging on again: a pause that differs by station so that the
        // stations do not all knock at once, then a new connection.
        while (down && Clock::now() - lostAt < kReopenFor) {
            usleep(20000 + (station % 16) * 5000);
            if (r.reopen(port, dir)) {
                rep.outageMs = uint32_t(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - lostAt).count());
                rep.back = 1;
                down = false;
            }
            while (_CP_CORE_MESSAGE_TAKE(nullptr)) {
            }
        }
        if (down) break;
    }
    const uint32_t end = kAckEnd;
    const bool sent = write(1, &end, sizeof end) == sizeof end && write(1, &rep, sizeof rep) == sizeof rep;
    return sent ? 0 : 1;
}

#ifdef KELD_HAVE_LIBPQ
struct PgRequests : Requests {
    PGconn *db = nullptr;

    ~PgRequests() override
    {
        if (db) PQfinish(db);
    }
    bool prepare(const char *name, const char *sql, int params)
    {
        PGresult *r = PQprepare(db, name, sql, params, nullptr);
        const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
        PQclear(r);
        return ok;
    }
    bool open(const char *conninfo)
    {
        db = PQconnectdb(conninfo);
        if (PQstatus(db) != CONNECTION_OK) return false;
        const char *cols = "SELECT id, name, code, duration, number FROM clips WHERE ";
        return prepare("find", (std::string(cols) + "code = $1").c_str(), 1) &&
               prepare("range", (std::string(cols) + "duration BETWEEN $1 AND $2").c_str(), 2) &&
               prepare("byid", (std::string(cols) + "id = $1").c_str(), 1) &&
               prepare("ins", "INSERT INTO clips VALUES ($1, $2, $3, $4, $5)", 5) &&
               prepare("mod", "UPDATE clips SET number = $2 WHERE id = $1", 2);
    }
    // The rows a prepared statement returned, -1 when it failed.
    int64_t exec(const char *name, std::initializer_list<std::string> params)
    {
        std::vector<const char *> v;
        for (const std::string &p : params) v.push_back(p.c_str());
        PGresult *r = PQexecPrepared(db, name, int(v.size()), v.data(), nullptr, nullptr, 0);
        const ExecStatusType s = PQresultStatus(r);
        const int64_t n = s == PGRES_TUPLES_OK ? PQntuples(r) : s == PGRES_COMMAND_OK ? atoll(PQcmdTuples(r)) : -1;
        PQclear(r);
        return n;
    }
    std::string reason() override { return std::string("  ") + PQerrorMessage(db) + "\n"; }
    bool find(const std::string &code) override { return exec("find", {code}) == 1; }
    bool query(uint32_t lo, uint32_t want) override
    {
        return exec("range", {std::to_string(lo), std::to_string(lo + kOnePercent - 1)}) == want;
    }
    bool insert(uint32_t id, const std::string &code, uint32_t number) override
    {
        return exec("ins", {std::to_string(id), "inserted by a station", code, std::to_string(kNewDuration),
                            std::to_string(number)}) == 1;
    }
    bool modify(uint32_t id, uint32_t number) override
    {
        const std::string key = std::to_string(id);
        return exec("byid", {key}) == 1 && exec("mod", {key, std::to_string(number)}) == 1;
    }
};

// The clips table in PostgreSQL: the same rows, an index on each field the
// server's CLIP table indexes among these (id, name, number).
bool pgLoad(const char *conninfo)
{
    PGconn *db = PQconnectdb(conninfo);
    const auto run = [db](const char *sql, ExecStatusType want) {
        PGresult *r = PQexec(db, sql);
        const bool ok = PQresultStatus(r) == want;
        if (!ok) fprintf(stderr, "postgresql: %s", PQerrorMessage(db));
        PQclear(r);
        return ok;
    };
    bool ok = PQstatus(db) == CONNECTION_OK && run("DROP TABLE IF EXISTS clips", PGRES_COMMAND_OK) &&
              run("CREATE TABLE clips (id integer PRIMARY KEY, name varchar(63), code varchar(15), "
                  "duration integer, number integer)",
                  PGRES_COMMAND_OK) &&
              run("COPY clips FROM STDIN", PGRES_COPY_IN);
    for (uint32_t i = 0; ok && i < gRecords; i++) {
        const keld_bench::ClipRow r = keld_bench::clipRowOf(i);
        const std::string line = std::to_string(kFirstClip + i) + "\t" + r.name + "\t" + r.code + "\t" +
                                 std::to_string(r.duration) + "\t" + std::to_string(r.number) + "\n";
        ok = PQputCopyData(db, line.data(), int(line.size())) == 1;
    }
    if (ok) {
        ok = PQputCopyEnd(db, nullptr) == 1;
        PGresult *r = PQgetResult(db);
        ok = ok && PQresultStatus(r) == PGRES_COMMAND_OK;
        PQclear(r);
        while ((r = PQgetResult(db))) PQclear(r);
    }
    ok = ok && run("CREATE INDEX clips_code ON clips (code)", PGRES_COMMAND_OK) &&
         run("CREATE INDEX clips_name ON clips (name)", PGRES_COMMAND_OK) && run("VACUUM ANALYZE clips", PGRES_COMMAND_OK);
    if (!ok) fprintf(stderr, "postgresql: the rows were not loaded: %s", PQerrorMessage(db));
    PQfinish(db);
    return ok;
}
#endif

/* ---- the parent: loading, batches, the table ------------------------------------------------------- */

struct Batch {
    std::string system;
    uint32_t stations = 0, refused = 0;
    double seconds = 0;
    double stationCpu = 0;   // seconds of processor the stations used for their requests
    std::vector<Sample> samples;

    uint32_t failed() const
    {
        return uint32_t(std::count_if(samples.begin(), samples.end(), [](const Sample &s) { return !s.ok; }));
    }
    // Requests answered a second.
    double throughput() const { return seconds > 0 ? double(samples.size() - failed()) / seconds : 0.0; }
};

// Station programs (this program again, its arguments given) started a
// few at a time: each says 'R' on its output once logged on and waits on
// its input for the word to go.
struct Stations {
    struct Child {
        pid_t pid;
        int go, out;
    };
    std::vector<Child> children, ready;
    uint32_t refused = 0;   // not logged on: no connection, refused, or the program failed
    size_t heard = 0;

    // Waits for the logon of every station started and not yet heard.
    void hearLogons()
    {
        for (; heard < children.size(); heard++) {
            const Child &c = children[heard];
            char r = 0;
            if (read(c.out, &r, 1) == 1 && r == 'R') {
                ready.push_back(c);
                continue;
            }
            refused++;
            close(c.go);
            close(c.out);
            waitpid(c.pid, nullptr, 0);
        }
    }
    // One more station; false when no pipe or process could be made.
    bool start(std::vector<std::string> args)
    {
        int in[2], out[2];
        if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) return false;
        const pid_t pid = fork();
        if (pid == 0) {
            dup2(in[0], 0);
            dup2(out[1], 1);
            std::vector<char *> argv;
            static char self[] = "/proc/self/exe";
            argv.push_back(self);
            for (std::string &a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(self, argv.data());
            _exit(127);
        }
        close(in[0]);
        close(out[1]);
        children.push_back({pid, in[1], out[0]});
        return true;
    }
};

// Starts n copies of this program with args (each station's number and the
// ops added), waits until every one is logged on, releases them together
// and gathers their samples.
Batch runBatch(const std::string &system, const std::vector<std::string> &args, uint32_t n, uint32_t ops)
{
    Batch b;
    b.system = system;
    b.stations = n;
    Stations st;
    for (uint32_t s = 0; s < n; s++) {
        // The stations all share one address here, and the server lets one
        // address hold only a few connections that have not logged on yet:
        // they log on a few at a time, as stations of a site do.
        if (s % kLogonWave == 0) st.hearLogons();
        std::vector<std::string> all = args;
        all.push_back(std::to_string(s));
        all.push_back(std::to_string(ops));
        if (!st.start(std::move(all))) break;
    }
    st.hearLogons();
    b.refused += st.refused + n - uint32_t(st.children.size());
    using Child = Stations::Child;
    std::vector<Child> &ready = st.ready;
    const auto t0 = Clock::now();
    for (Child &c : ready)
        if (write(c.go, "G", 1) != 1) b.refused++;
    for (Child &c : ready) {
        uint32_t count = 0;
        std::vector<Sample> got;
        double cpu = 0;
        if (BENCH_READ_ALL(c.out, &count, sizeof count) && count <= ops) {
            got.resize(count);
            if (!BENCH_READ_ALL(c.out, got.data(), count * sizeof(Sample))) got.clear();
            else if (BENCH_READ_ALL(c.out, &cpu, sizeof cpu)) b.stationCpu += cpu;
        }
        // A station that did not report lost every request it had to make.
        for (uint32_t j = uint32_t(got.size()); j < ops; j++) got.push_back({uint8_t(kFind), 0, 0});
        b.samples.insert(b.samples.end(), got.begin(), got.end());
        close(c.out);
    }
    b.seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    // Every report is in: the stations end together.
    for (Child &c : ready) close(c.go);
    for (Child &c : ready) waitpid(c.pid, nullptr, 0);
    return b;
}

double percentile(std::vector<uint32_t> v, double p)
{
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(p * double(v.size())))] / 1000.0;
}

void printHeader()
{
    printf("%-10s %8s %8s %10s", "system", "stations", "requests", "req/s");
    for (const char *k : kKindNames) printf(" %20s", (std::string(k) + " p50/p99 ms").c_str());
    printf(" %7s %7s %14s\n", "failed", "refused", "cpu us/req");
}

void printBatch(const Batch &b)
{
    std::vector<uint32_t> by[kKinds];
    for (const Sample &s : b.samples)
        if (s.ok) by[s.kind].push_back(s.micros);
    printf("%-10s %8u %8zu %10.0f", b.system.c_str(), b.stations, b.samples.size(), b.throughput());
    for (const auto &v : by) {
        char cell[32];
        snprintf(cell, sizeof cell, "%.2f / %.2f", percentile(v, 0.5), percentile(v, 0.99));
        printf(" %20s", cell);
    }
    printf(" %7u %7u %14.0f\n", b.failed(), b.refused, b.samples.empty() ? 0.0 : b.stationCpu * 1e6 / double(b.samples.size()));
    fflush(stdout);
}

// The CPU time a process has used, in clock ticks; 0 when unknown.
uint64_t cpuTicks(pid_t pid)
{
    char path[64];
    snprintf(path, sizeof path, "/proc/%d/stat", int(pid));
    FILE *f = fopen(path, "r");
    if (!f) return 0;
    char line[1024] = {};
    const bool got = fgets(line, sizeof line, f) != nullptr;
    fclose(f);
    // utime and stime are fields 14 and 15; the name (field 2) ends at the last ')'.
    const char *p = got ? strrchr(line, ')') : nullptr;
    unsigned long long user = 0, sys = 0;
    if (!p || sscanf(p + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu", &user, &sys) != 2) return 0;
    return user + sys;
}

// The bytes and the latest change of every file under a folder: two readings
// differ once anything was written there between them.
std::pair<uint64_t, int64_t> filesState(const std::string &folder)
{
    uint64_t bytes = 0;
    int64_t latest = 0;
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(folder, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        struct stat st;
        if (stat(it->path().c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        bytes += uint64_t(st.st_size);
        latest = std::max<int64_t>(latest, int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec);
    }
    return {bytes, latest};
}

// Until the process has used under a tenth of a CPU for two seconds and
// wrote nothing under its bases' folder meanwhile, at most seconds long;
// false when it never went quiet. The CPU alone is not enough: work that
// waits on its syncs uses little of it while it goes on writing.
bool waitQuiet(pid_t pid, const std::string &bases, uint32_t seconds)
{
    const long hz = sysconf(_SC_CLK_TCK);
    const auto end = Clock::now() + std::chrono::seconds(seconds);
    uint64_t was = cpuTicks(pid);
    auto files = filesState(bases);
    while (Clock::now() < end) {
        sleep(2);
        const uint64_t now = cpuTicks(pid);
        const auto filesNow = filesState(bases);
        if (now - was < uint64_t(hz / 5) && filesNow == files) return true;
        was = now;
        files = filesNow;
    }
    return false;
}

// What the core queued (the loader's reasons when it fails), on stderr.
void printMessages()
{
    CP_CORE_MSG m;
    while (_CP_CORE_MESSAGE_TAKE(&m))
        fprintf(stderr, "  %d: %.*s (%.*s)\n", m.code, m.text[0], reinterpret_cast<const char *>(m.text + 1), m.info[0],
                reinterpret_cast<const char *>(m.info + 1));
}

std::vector<uint32_t> numbersOf(const std::string &list)
{
    std::vector<uint32_t> v;
    for (size_t at = 0; at < list.size();) {
        const size_t comma = std::min(list.find(',', at), list.size());
        v.push_back(uint32_t(std::stoul(list.substr(at, comma - at))));
        at = comma + 1;
    }
    return v;
}

// The failover phase (see the top): n stations, the server killed and
// started again under them, every answered insert looked for afterwards.
// False when the server did not come back or could not be asked.
struct FailoverOutcome {
    size_t lost = 0;        // answered inserts not found
    bool allBack = false;   // every station that lost the server logged on again and reported
};
bool runFailover(keld_bench::KeldServer &server, uint32_t n, bool plant, uint32_t killAfter, uint32_t after,
                 FailoverOutcome *outcome)
{
    const std::string port = std::to_string(server.port), rows = std::to_string(gRecords);
    Stations st;
    const auto logonStart = Clock::now();
    for (uint32_t s = 0; s < n; s++) {
        if (s % kLogonWave == 0) st.hearLogons();
        if (!st.start({"--keld-failover", port, server.dir, rows, plant ? "1" : "0", std::to_string(s)})) break;
    }
    st.hearLogons();
    const double firstLogons = std::chrono::duration<double>(Clock::now() - logonStart).count();
    uint32_t refused = st.refused + n - uint32_t(st.children.size());
    using Child = Stations::Child;
    std::vector<Child> &ready = st.ready;
    for (Child &c : ready)
        if (write(c.go, "G", 1) != 1) refused++;
    sleep(killAfter);
    Clock::time_point killedAt;
    const bool up = server.killAndRestart(&killedAt) != 0;
    const double answeredAfter = std::chrono::duration<double>(Clock::now() - killedAt).count();
    sleep(after);
    for (Child &c : ready)
        if (write(c.go, "S", 1) != 1) {
        }
    std::vector<uint32_t> acked, outages;
    uint32_t failed = 0, lost = 0, back = 0, silent = 0;
    for (Child &c : ready) {
        uint32_t id = 0;
        FailoverReport rep;
        bool ended = false;
        while (BENCH_READ_ALL(c.out, &id, sizeof id)) {
            if (id == kAckEnd) {
                ended = BENCH_READ_ALL(c.out, &rep, sizeof rep);
                break;
            }
            acked.push_back(id);
        }
        close(c.go);
        close(c.out);
        waitpid(c.pid, nullptr, 0);
        if (!ended) {
            silent++;
            continue;
        }
        failed += rep.failed;
        lost += rep.lost;
        back += rep.back;
        if (rep.back) outages.push_back(rep.outageMs * 1000);
    }
    printf("failover: %u stations (%u refused, their first logons %.2f s, %u at a time), the server killed with "
           "SIGKILL %u s into their work%s; it answered again %.2f s after the kill\n",
           n, refused, firstLogons, kLogonWave, killAfter,
           plant ? " (station 0 counts one insert as answered that it never sent)" : "", answeredAfter);
    if (!up) {
        fprintf(stderr, "keld: %s\n", server.failure.c_str());
        return false;
    }
    // Every insert of the phase on the restarted server.
    if (!server.connect(server.port)) {
        fprintf(stderr, "keld: after the restart: %s\n", server.failure.c_str());
        printMessages();
        return false;
    }
    NTM_CURS *c = NTM_CURS_NEW(KELD_COM_BASE_ID, T("CLIP"), NTM_CURS_F_RAW | NTM_CURS_F_NO_AUTO_QUERY, server.client,
                               nullptr, 0);
    NTM_QUERY *q = c ? NTM_QUERY_NEW(&c->desc) : nullptr;
    uint32_t lo = kFailDuration, hi = kFailDuration;
    const bool asked = q && NTM_QUERY_SET_KEY_VALUE(q, kDur, NTM_KEY_BETWEEN, &lo, &hi) &&
                       NTM_CURS_QUERY(c, q, 1);
    std::vector<uint32_t> stored;
    for (uint32_t i = 0; asked && i < c->recordCount; i++) {
        uint32_t id = 0;
        if (NTM_CURS_FIELD_GET(c, 0, NTM_HEADER_ID, i, &id, 0)) stored.push_back(id);
    }
    NTM_QUERY_DISPOSE(&q);
    NTM_CURS_DISPOSE(&c);
    if (!asked) {
        fprintf(stderr, "keld: the inserts could not be looked for after the restart\n");
        printMessages();
        return false;
    }
    std::sort(acked.begin(), acked.end());
    std::sort(stored.begin(), stored.end());
    std::vector<uint32_t> missing;
    std::set_difference(acked.begin(), acked.end(), stored.begin(), stored.end(), std::back_inserter(missing));
    std::sort(outages.begin(), outages.end());
    printf("failover: %u stations lost the server, %u logged on again by themselves (from the first failed request: "
           "p50 %.2f s, max %.2f s), "
           "%u did not report; %u requests failed meanwhile\n",
           lost, back, percentile(outages, 0.5) / 1000, outages.empty() ? 0.0 : outages.back() / 1e6, silent, failed);
    printf("failover: %zu inserts answered, %zu stored (%zu unanswered ones made it), LOST %zu\n", acked.size(),
           stored.size(), stored.size() + missing.size() - acked.size(), missing.size());
    for (size_t i = 0; i < missing.size() && i < 5; i++) printf("  lost: id 0x%X\n", missing[i]);
    outcome->lost = missing.size();
    outcome->allBack = back == lost && !silent;
    fflush(stdout);
    return true;
}

}  // namespace

int main(int argc, char **argv)
{
    signal(SIGPIPE, SIG_IGN);
    const std::vector<std::string> a(argv + 1, argv + argc);
    // A station: --keld-station port folder batch rows [finds] station ops.
    if ((a.size() == 7 || (a.size() == 8 && a[5] == "finds")) && a[0] == "--keld-station") {
        gFindsOnly = a.size() == 8;
        const size_t at = gFindsOnly ? 6 : 5;
        _CP_CORE_CREATE();
        SMPTE_SET_FORMAT(SMPTE_F_25);
        gRecords = uint32_t(std::stoul(a[4]));
        KeldRequests r;
        if (!r.open(uint16_t(std::stoul(a[1])), a[2].c_str())) {
            fprintf(stderr, "station %s: %s\n", a[at].c_str(), r.station.failure.c_str());
            printMessages();
            return 1;
        }
        return runStation(r, uint32_t(std::stoul(a[3])), uint32_t(std::stoul(a[at])), uint32_t(std::stoul(a[at + 1])));
    }
    // A failover station: --keld-failover port folder rows plant station.
    if (a.size() == 6 && a[0] == "--keld-failover") {
        _CP_CORE_CREATE();
        SMPTE_SET_FORMAT(SMPTE_F_25);
        gRecords = uint32_t(std::stoul(a[3]));
        KeldRequests r;
        const uint16_t port = uint16_t(std::stoul(a[1]));
        if (!r.open(port, a[2].c_str())) {
            fprintf(stderr, "station %s: %s\n", a[5].c_str(), r.station.failure.c_str());
            printMessages();
            return 1;
        }
        return runFailoverStation(r, port, a[2].c_str(), uint32_t(std::stoul(a[5])), a[4] == "1");
    }
#ifdef KELD_HAVE_LIBPQ
    // --pg-station conninfo batch rows station ops.
    if (a.size() == 6 && a[0] == "--pg-station") {
        gRecords = uint32_t(std::stoul(a[3]));
        PgRequests r;
        if (!r.open(a[1].c_str())) {
            fprintf(stderr, "connection %s: %s", a[4].c_str(), r.db ? PQerrorMessage(r.db) : "no memory\n");
            return 1;
        }
        return runStation(r, uint32_t(std::stoul(a[2])), uint32_t(std::stoul(a[4])), uint32_t(std::stoul(a[5])));
    }
#endif
    std::vector<uint32_t> stations = {1, 50, 200};
    uint32_t ops = 40, settle = 1800, during = 20, failover = ~0u, killAfter = 3, after = 5;
    bool plant = false;
    std::string pg;
    for (size_t i = 0; i < a.size(); i += 2) {
        if (a[i] == "--plant-loss") {
            plant = true;
            i--;
            continue;
        }
        if (i + 1 >= a.size()) break;
        if (a[i] == "--failover") failover = uint32_t(std::stoul(a[i + 1]));
        else if (a[i] == "--kill-after") killAfter = uint32_t(std::stoul(a[i + 1]));
        else if (a[i] == "--after") after = uint32_t(std::stoul(a[i + 1]));
        else if (a[i] == "--stations") stations = numbersOf(a[i + 1]);
        else if (a[i] == "--ops") ops = uint32_t(std::stoul(a[i + 1]));
        else if (a[i] == "--pg") pg = a[i + 1];
        else if (a[i] == "--rows") gRecords = uint32_t(std::stoul(a[i + 1]));
        else if (a[i] == "--settle") settle = uint32_t(std::stoul(a[i + 1]));
        else if (a[i] == "--during") during = uint32_t(std::stoul(a[i + 1]));
    }
    if (ops == 0 || ops > kMostOps || during > kMostStations || gRecords == 0 || gRecords > kFirstNew - kFirstClip ||
        stations.empty() || *std::max_element(stations.begin(), stations.end()) > kMostStations ||
        stations.size() > (kFirstFailId - kFirstNew) >> 17) {
        fprintf(stderr, "usage: server_load_bench [--stations 1,50,200] [--ops 1..%u] [--rows 100000] [--settle seconds] [--pg conninfo]\n"
                        "  [--failover stations] [--kill-after seconds] [--after seconds] [--plant-loss]\n"
                        "(at most %u stations a batch, %u batches)\n",
                kMostOps, kMostStations, (kFirstFailId - kFirstNew) >> 17);
        return 2;
    }
    const uint32_t most = *std::max_element(stations.begin(), stations.end());
    if (failover == ~0u) failover = most;
    if (failover > kMostStations) {
        fprintf(stderr, "server_load_bench: at most %u failover stations\n", kMostStations);
        return 2;
    }

    _CP_CORE_CREATE();
    SMPTE_SET_FORMAT(SMPTE_F_25);
    keld_bench::KeldServer server;
    // One TCP pipe for every station and the loader, and the set-up's
    // default at least: the probe that found the server up holds a pipe
    // until the server sees it closed, and the server keeps its last pipes
    // for stations logged on.
    server.pipes = uint16_t(std::max<uint32_t>(std::max(most, failover) + 4, KELD_SETUP_DEFAULT_PIPES));
    const auto loadStart = Clock::now();
    // Loaded clips carry their date, as imported ones do.
    CPT loadDate{};
    CPT_GET(&loadDate);
    const bool loaded = server.start("load") &&
                        server.insert(T("CLIP"), gRecords, [&](NTM_CURS *c, uint32_t i, uint32_t k) {
                            const keld_bench::ClipRow r = keld_bench::clipRowOf(k);
                            const uint32_t id = kFirstClip + k;
                            uint8_t text[256];
                            keld_bench::KeldServer::set(c, i, NTM_HEADER_ID, &id, 4);
                            STR_C2P(r.name.c_str(), text);
                            keld_bench::KeldServer::set(c, i, kName, text);
                            STR_C2P(r.code.c_str(), text);
                            keld_bench::KeldServer::set(c, i, kCode, text);
                            keld_bench::KeldServer::set(c, i, kDur, &r.duration, 4);
                            keld_bench::KeldServer::set(c, i, kNum, &r.number, 4);
                            keld_bench::KeldServer::set(c, i, kDate, &loadDate, sizeof loadDate);
                        });
    if (!loaded) {
        fprintf(stderr, "keld: %s\n", server.failure.c_str());
        printMessages();
        return 1;
    }
    const double loadSeconds = std::chrono::duration<double>(Clock::now() - loadStart).count();
    // The server indexes the new clips' words and dates them after the
    // inserts were answered: the batches measure it once that is done.
    const std::string bases = server.dir + "/server/KELD Modules";
    const std::string port = std::to_string(server.port), rows = std::to_string(gRecords);
    const auto settleStart = Clock::now();
    // Finds from other stations while the server works, round after round
    // until a round saw nothing written (the work done, or never begun).
    Batch meanwhile;
    meanwhile.system = "keld";
    meanwhile.stations = during;
    uint32_t rounds = 0;
    for (auto files = filesState(bases); during && Clock::now() - settleStart < std::chrono::seconds(settle); rounds++) {
        Batch b = runBatch("keld", {"--keld-station", port, server.dir, "0", rows, "finds"}, during, 255);
        meanwhile.samples.insert(meanwhile.samples.end(), b.samples.begin(), b.samples.end());
        meanwhile.seconds += b.seconds;
        meanwhile.refused += b.refused;
        const auto now = filesState(bases);
        if (now == files) break;
        files = now;
    }
    const bool settled = waitQuiet(server.server, bases, settle);
    printf("keld: %u CLIP records loaded through one station in %.1f s, the server's work after it %s in %.1f s "
           "(the last 2 s quiet); %u requests per station, mix of ten: 7 finds, 1 query 1%%, 1 insert, 1 modify\n",
           gRecords, loadSeconds, settled ? "done" : "NOT done (still working)",
           std::chrono::duration<double>(Clock::now() - settleStart).count(), ops);
    if (during) {
        printf("meanwhile (%u rounds of %u stations making 255 finds each, logons between the rounds):\n", rounds, during);
        printHeader();
        printBatch(meanwhile);
    }
    fflush(stdout);
    std::vector<Batch> batches;
    bool failed = false;
    // Each batch's line as soon as it is done: a long run shows its way.
    printHeader();
    for (size_t i = 0; i < stations.size(); i++) {
        // What the batch before left the server to do is not this one's.
        if (i && !waitQuiet(server.server, bases, settle))
            fprintf(stderr, "keld: the work the batch before left was not done after %u s\n", settle);
        batches.push_back(runBatch("keld", {"--keld-station", port, server.dir, std::to_string(i), rows}, stations[i], ops));
        printBatch(batches.back());
    }
    // The failover phase kills the server: after every keld batch.
    if (failover) {
        if (!waitQuiet(server.server, bases, settle))
            fprintf(stderr, "keld: the work the batches left was not done after %u s\n", settle);
        FailoverOutcome o;
        if (!runFailover(server, failover, plant, killAfter, after, &o)) return 1;
        // A loss or a station left out fails the run; with the planted loss,
        // anything but exactly it.
        if (o.lost != (plant ? 1u : 0u) || !o.allBack) failed = true;
    }
#ifdef KELD_HAVE_LIBPQ
    if (!pg.empty()) {
        if (!pgLoad(pg.c_str())) return 1;
        for (size_t i = 0; i < stations.size(); i++) {
            batches.push_back(runBatch("postgresql", {"--pg-station", pg, std::to_string(i), rows}, stations[i], ops));
            printBatch(batches.back());
        }
    }
#else
    if (!pg.empty()) fprintf(stderr, "postgresql: built without libpq, its run is skipped\n");
#endif
    for (size_t i = 0; i < stations.size() && batches.size() == 2 * stations.size(); i++) {
        const Batch &k = batches[i], &p = batches[i + stations.size()];
        if (p.throughput() > 0)
            printf("%u stations: keld throughput / postgresql throughput = %.2f\n", stations[i],
                   k.throughput() / p.throughput());
    }
    return failed ? 3 : 0;
}
