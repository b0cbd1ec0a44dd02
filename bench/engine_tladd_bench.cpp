// A clip add (code 20, one video component) in the middle of a track of
// 10,000 contents, through the timeline server in this process: the request
// queued for its turn, the clip and its components read, the track's
// contents up to the new content's end read, and the sources of those it
// meets; these are trimmed, deleted or cut at the head, the new source and
// content stored, the images kept. Against the same edit in SQLite as one
// transaction: the same reads, trims, deletes, head cuts and inserts, on a
// file in the same folder with synchronous writes off (the base does not
// sync its writes either). Both edits are taken back after each run with
// the clock paused. The aim is under 50 ms an edit; most of ours is the
// base reading the 5,000 contents record by record.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <bit>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "app/imc.h"
#include "content/comids.h"
#include "core/byteorder.h"
#include "core/core.h"
#include "core/files.h"
#include "core/smpte.h"
#include "db/cursops.h"
#include "db/cursor.h"
#include "db/job.h"
#include "db/trans.h"
#include "engine/comeng.h"
#include "engine/engine.h"
#include "engine/comtladd.h"
#include "engine/comtlsrv.h"
#include "engine/comtlundo.h"
#include "engine/comtlval.h"
#include "ratio.h"

namespace {

// The numbers are picked so that the add meets each kind of overlap except a split: kPosition is
// 10000 / 2 * 10 + 5 = 50005, halfway into content 5000, and the new clip ends at 50035, halfway
// into content 5003. So content 5000 (50000 to 50010) loses its tail, 5001 and 5002 lie inside and
// go, and 5003 (50030 to 50040) loses its head. A position on a multiple of 10 would drop the
// trims from the measurement.
constexpr uint32_t kContents = 10000, kLength = 10;                 // frames each, end to end
constexpr uint32_t kPosition = kContents / 2 * kLength + 5, kClipLength = 30;
// Seeded contents take ids 100000 to 109999 and their sources 110000 to 119999, so a content's
// source id is its own id plus kContents.
constexpr uint32_t kTrack = 10, kTimeline = 1, kClip = 20, kFirst = 100000;
constexpr uint32_t kVideo = CP_FOURCC("VISO");

// The code of the last reply. send() clears it before a request and reads it once the base has
// nothing left to do.
uint32_t sAnswer;
void reply(uint32_t code, void *, uint32_t, uintptr_t, int32_t, int32_t) { sAnswer = code; }

struct World {
    std::string dir;
    bool up = false;

    // Each early return leaves up false, which the benchmarks test before they run. dir is set
    // only after mkdtemp has succeeded, so the destructor does not remove a folder that was not
    // made here. The module entry has to be in the table before KELDCOM_INIT, which starts the
    // modules from it.
    World()
    {
        _CP_CORE_CREATE();
        SMPTE_SET_FORMAT(SMPTE_F_25);
        const char *tmp = getenv("TMPDIR");
        std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/keld-tladd-bench-XXXXXX";
        if (!mkdtemp(tmpl.data())) return;
        dir = tmpl;
        CP_FSSPEC modules{};
        if (FT_PATH_TO_SPEC(dir.c_str(), &modules, 1) != 0) return;
        // The timeline server alone, started and stopped with the engine.
        gKELDCOM_MODULES[KELDCOM_MOD_TL] = gcKELDCOM_MODULE_LIST[KELDCOM_MOD_TL];
        KELDCOM_INIT(&modules);
        if (!gKELDCOM_ENG) return;
        // fill() runs only when the timeline server is there, and up also needs each of its
        // inserts to have stored its rows.
        up = gKELD_COM_TL_SRV_IS_HERE && fill();
    }
    ~World()
    {
        // The engine ends before its module entry is cleared and before the folder is removed,
        // since the base's files lie in that folder.
        KELDCOM_KILL();
        gKELDCOM_MODULES[KELDCOM_MOD_TL] = nullptr;
        if (!dir.empty()) std::filesystem::remove_all(dir);
    }
    // n records of a table, each set by the function, stored at once.
    template <class F> static bool insert(uint32_t table, uint32_t n, F &&set)
    {
        NTM_CURS *c = NTM_CURS_NEW(KELD_COM_BASE_ID, table, NTM_CURS_F_RAW | NTM_CURS_F_NO_ECHO, nullptr, nullptr, 0);
        if (!c || !NTM_CURS_SELECTION_CREATE(c, n, 0)) return false;
        KELD_COM_TL_LAYOUT l;
        // The layout is set up from this cursor's own table description, so the callbacks can name
        // fields by code, and one layout serves all n records.
        l.Init(&c->desc, {});
        for (uint32_t i = 0; i < n; i++) set(l, _NTM_CURS_RECORD_AT(c, 1, i), i);
        const bool ok = NTM_CURS_SELECTION_INSERT(c, 1) == 1;
        NTM_CURS_DISPOSE(&c);
        return ok;
    }
    static bool fill()
    {
        using L = KELD_COM_TL_LAYOUT;
        // The inserts are chained with &&, so the first that fails stops the rest and World stays
        // down. The rows refer to one another by id: track to timeline, component to clip, content
        // to track and source.
        return insert(CP_FOURCC("TLIN"), 1,
                      [](const L &, uint8_t *r, uint32_t) { KELD_COM_TL_RECORD_INIT(r, kTimeline, 0); }) &&
               insert(CP_FOURCC("TLTR"), 1, [](const L &l, uint8_t *r, uint32_t) {
                   KELD_COM_TL_RECORD_INIT(r, kTrack, 0);
                   l.SetWord(r, CP_FOURCC("TLIN"), kTimeline);
                   l.SetWord(r, CP_FOURCC("COMP"), kVideo);
               }) &&
               insert(CP_FOURCC("CLIP"), 1, [](const L &l, uint8_t *r, uint32_t) {
                   KELD_COM_TL_RECORD_INIT(r, kClip, 0);
                   l.SetFrames(r, CP_FOURCC("DURA"), kClipLength);
               }) &&
               insert(CP_FOURCC("COME"), 1, [](const L &l, uint8_t *r, uint32_t) {
                   KELD_COM_TL_RECORD_INIT(r, kClip + 1, 0);
                   l.SetWord(r, CP_FOURCC("CLIP"), kClip);
                   l.SetWord(r, CP_FOURCC("COMP"), kVideo);
               }) &&
               insert(CP_FOURCC("TLTM"), kContents, [](const L &l, uint8_t *r, uint32_t i) {
                   // Source i gets id 110000 + i, the number the content insert below writes into
                   // its TLTM field. Both must use the same formula, or contents would point at
                   // the wrong sources.
                   KELD_COM_TL_RECORD_INIT(r, kFirst + kContents + i, 0);
                   l.SetWord(r, CP_FOURCC("CLIP"), kClip);
                   l.SetReal(r, CP_FOURCC("OFFS"), 0.0f);
               }) &&
               insert(CP_FOURCC("TLTC"), kContents, [](const L &l, uint8_t *r, uint32_t i) {
                   KELD_COM_TL_RECORD_INIT(r, kFirst + i, 0);
                   l.SetWord(r, CP_FOURCC("TLTR"), kTrack);
                   l.SetWord(r, CP_FOURCC("TLTM"), kFirst + kContents + i);
                   // Content i covers frames i * 10 up to (i + 1) * 10, so the track has no gaps
                   // and no overlaps: content 5000 starts at 50000 and 5001 at 50010.
                   l.SetFrames(r, CP_FOURCC("OFFS"), i * kLength);
                   l.SetFrames(r, CP_FOURCC("DURA"), kLength);
                   l.SetWord(r, CP_FOURCC("ID  "), i + 1);
                   l.SetReal(r, CP_FOURCC("RATE"), 1.0f);
               });
    }
    static void drain()
    {
        NTM_BASE *b = gKELDCOM_ENG->base;
        // The server's work is done in idle passes of the base, so this loop is what carries a
        // request through. It ends when no read or write job is left and no transaction waits or
        // runs. The cap of 100,000 passes turns a stuck job into a failed run instead of a hang.
        for (int i = 0; i < 100000 && (b->writeJobs || b->readJobs || b->transQueue || b->transRunning); i++)
            _NTM_JOB_IDLE_ALL(b);
    }
    // Sends a request and works the base until it is idle, so the answer can be returned as if the
    // call were synchronous. Clearing sAnswer first keeps the previous request's code from being
    // taken for this one's when no reply comes.
    static uint32_t send(uint32_t code, const std::vector<uint8_t> &payload)
    {
        sAnswer = 0;
        KELDACM_IMC_SEND(KELD_IMC_ID_TIMELINE, code, payload.data(), uint32_t(payload.size()), reply, 0, 0);
        drain();
        return sAnswer;
    }
};

World &world()
{
    // Built on the first call, which both benchmarks make before their timed loops, and kept until
    // the process exits. The SQLite peer puts its file in the same folder, so this object has to
    // outlive it.
    static World w;
    return w;
}

std::vector<uint8_t> request(uint32_t code, uint32_t uid)
{
    // A clip add takes 64 bytes, the undo and dispose requests 12. The uid sits at byte 56 in the
    // first and at byte 0 in the others, with the value 6 in the word after it; bytes not set stay
    // zero.
    std::vector<uint8_t> b(code == KELD_COM_TL_REQ_CLIP_ADD ? 64 : 12, 0);
    if (code != KELD_COM_TL_REQ_CLIP_ADD) {
        CORE_PUT_BE32(b.data(), uid);
        CORE_PUT_BE32(b.data() + 4, 6);
        return b;
    }
    CORE_PUT_BE32(b.data(), kTimeline);
    CORE_PUT_BE32(b.data() + 4, kClip);
    CPD at{};
    CPD_MAKE_FROM_FRAMES(&at, kPosition);
    // The position is copied in as raw bytes, so it goes through CPD_SWIXEL first; the integers
    // around it are written big-endian by CORE_PUT_BE32.
    CPD_SWIXEL(&at);
    memcpy(b.data() + 8, &at, sizeof at);
    b[40] = 1;
    // The float travels as its bit pattern: 1.0f is 0x3F800000 and is stored as 3F 80 00 00. A
    // plain conversion to an integer would store 1 instead.
    CORE_PUT_BE32(b.data() + 44, std::bit_cast<uint32_t>(1.0f));
    CORE_PUT_BE32(b.data() + 56, uid);
    CORE_PUT_BE32(b.data() + 60, 6);
    return b;
}

void BM_TlClipAdd(benchmark::State &state)
{
    World &w = world();
    if (!w.up) {
        state.SkipWithError("no content base");
        return;
    }
    uint32_t uid = 1;
    for (auto _ : state) {
        // The timed part covers building the request, sending it and draining the base until the
        // edit is stored, not just the server's reply.
        if (World::send(KELD_COM_TL_REQ_CLIP_ADD, request(KELD_COM_TL_REQ_CLIP_ADD, uid)) != KELD_COM_TL_DONE) {
            state.SkipWithError("the clip add failed");
            return;
        }
        state.PauseTiming();
        // Undo and dispose carry the uid of the add just made, and undo goes first because dispose
        // gives up what it works from. The next add must find the track as it was seeded, or it
        // would meet the previous run's clip instead of four old contents. The uid then moves on,
        // so each add has its own.
        World::send(KELD_COM_TL_REQ_UNDO, request(KELD_COM_TL_REQ_UNDO, uid));
        World::send(KELD_COM_TL_REQ_DISPOSE, request(KELD_COM_TL_REQ_DISPOSE, uid));
        uid++;
        state.ResumeTiming();
    }
}

// The peer: the same tables as far as the edit reads and writes them.
struct Peer {
    sqlite3 *db = nullptr;
    Peer()
    {
        const std::string path = world().dir + "/peer.sqlite";
        // The path is the same on each construction, and CREATE TABLE would fail on a file left by
        // an earlier run of the benchmark.
        std::filesystem::remove(path);
        sqlite3_open(path.c_str(), &db);
        // The batch ends with BEGIN, and the transaction stays open until the COMMIT after the
        // loop. Otherwise each of the 20,000 inserts would be a transaction of its own and the
        // setup would crawl.
        sqlite3_exec(db,
                     "PRAGMA synchronous=OFF;"
                     "CREATE TABLE tracks(id INTEGER PRIMARY KEY, timeline INTEGER, comp INTEGER);"
                     "CREATE INDEX tt ON tracks(timeline);"
                     "CREATE TABLE clips(id INTEGER PRIMARY KEY, dura INTEGER);"
                     "CREATE TABLE come(id INTEGER PRIMARY KEY, clip INTEGER, comp INTEGER);"
                     "CREATE INDEX cc ON come(clip);"
                     "CREATE TABLE sources(id INTEGER PRIMARY KEY, clip INTEGER, comp INTEGER, offs REAL);"
                     "CREATE TABLE contents(id INTEGER PRIMARY KEY, track INTEGER, source INTEGER, offs INTEGER,"
                     " dura INTEGER, grp INTEGER, rate REAL);"
                     "CREATE INDEX ct ON contents(track, offs);"
                     "BEGIN;",
                     nullptr, nullptr, nullptr);
        char sql[256];
        snprintf(sql, sizeof sql, "INSERT INTO tracks VALUES(%u, %u, %u); INSERT INTO clips VALUES(%u, %u);"
                 "INSERT INTO come VALUES(%u, %u, %u);", kTrack, kTimeline, kVideo, kClip, kClipLength, kClip + 1,
                 kClip, kVideo);
        sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
        sqlite3_stmt *s = nullptr, *c = nullptr;
        sqlite3_prepare_v2(db, "INSERT INTO sources VALUES(?, ?, 0, 0.0)", -1, &s, nullptr);
        sqlite3_prepare_v2(db, "INSERT INTO contents VALUES(?, ?, ?, ?, ?, ?, 1.0)", -1, &c, nullptr);
        for (uint32_t i = 0; i < kContents; i++) {
            sqlite3_bind_int64(s, 1, kFirst + kContents + i);
            sqlite3_bind_int64(s, 2, kClip);
            sqlite3_step(s);
            sqlite3_reset(s);
            // The order follows the six placeholders: id, track, source, offs, dura, grp. The rate
            // is fixed in the statement.
            const int64_t v[] = {kFirst + i, kTrack, kFirst + kContents + i, i * kLength, kLength, i + 1};
            for (int k = 0; k < 6; k++) sqlite3_bind_int64(c, k + 1, v[k]);
            sqlite3_step(c);
            sqlite3_reset(c);
        }
        sqlite3_finalize(s);
        sqlite3_finalize(c);
        sqlite3_exec(db, "COMMIT;", nullptr, nullptr, nullptr);
    }
    ~Peer() { sqlite3_close(db); }
    int64_t scalar(const char *sql)
    {
        sqlite3_stmt *st = nullptr;
        sqlite3_prepare_v2(db, sql, -1, &st, nullptr);
        // Gives -1 when there is no row or the statement could not be prepared; stepping and
        // finalizing a null statement does no harm in SQLite.
        const int64_t v = sqlite3_step(st) == SQLITE_ROW ? sqlite3_column_int64(st, 0) : -1;
        sqlite3_finalize(st);
        return v;
    }
    void exec(const std::string &sql) { sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr); }
    // A content the edit read, as it was.
    struct Row {
        int64_t id, source, start, length;
        double offset;
    };
    // The rows the last edit changed, with their values from before it. edit() clears and fills
    // the list and undo() writes it back, so an undo must follow its own edit.
    std::vector<Row> touched;
    // The edit, merging the new content into the track as the server does:
    // trim, piece, delete or head cut; 1 when it was made.
    bool edit(int64_t newId)
    {
        touched.clear();
        exec("BEGIN;");
        char sql[512];
        snprintf(sql, sizeof sql, "SELECT count(*) FROM tracks WHERE timeline = %u", kTimeline);
        // The two counts are thrown away; the queries run so that their reads are part of the
        // measured time.
        scalar(sql);
        snprintf(sql, sizeof sql, "SELECT dura FROM clips WHERE id = %u", kClip);
        const int64_t length = scalar(sql), P = kPosition, end = P + length;
        snprintf(sql, sizeof sql, "SELECT count(*) FROM come WHERE clip = %u", kClip);
        scalar(sql);
        // The track up to the new end, with the sources of what it read.
        snprintf(sql, sizeof sql,
                 "SELECT id, source, offs, dura FROM contents WHERE track = %u AND offs <= %lld ORDER BY offs",
                 kTrack, (long long)end);
        sqlite3_stmt *st = nullptr;
        sqlite3_prepare_v2(db, sql, -1, &st, nullptr);
        // Writes are gathered as text and run after the scan. Updating or deleting contents while
        // the SELECT still steps through them would leave it open which rows the scan returns.
        std::string writes;
        int64_t next = newId;
        // Takes two ids from next, the first for the source and the second for the content that
        // refers to it. Without a split an edit makes one pair: newId and newId + 1.
        const auto add = [&](int64_t start, int64_t n, double offset) {
            char w[256];
            snprintf(w, sizeof w, "INSERT INTO sources VALUES(%lld, %u, %u, %f);"
                     "INSERT INTO contents VALUES(%lld, %u, %lld, %lld, %lld, 1, 1.0);",
                     (long long)next, kClip, kVideo, offset, (long long)next + 1, kTrack, (long long)next,
                     (long long)start, (long long)n);
            writes += w;
            next += 2;
        };
        sqlite3_stmt *src = nullptr;
        sqlite3_prepare_v2(db, "SELECT offs FROM sources WHERE id = ?", -1, &src, nullptr);
        while (sqlite3_step(st) == SQLITE_ROW) {
            Row r{sqlite3_column_int64(st, 0), sqlite3_column_int64(st, 1), sqlite3_column_int64(st, 2),
                  sqlite3_column_int64(st, 3), 0.0};
            const int64_t e = r.start + r.length;
            // Contents 0 to 4999 end at 50000 or before and leave here without a source lookup.
            // The comparisons are strict, so a content that just touches the clip at P or end
            // passes, has its source read, and falls to the last branch unchanged.
            if (r.start > end || e < P) continue;   // meets nothing: its source is not read
            sqlite3_bind_int64(src, 1, r.source);
            if (sqlite3_step(src) == SQLITE_ROW) r.offset = sqlite3_column_double(src, 0);
            sqlite3_reset(src);
            char w[256] = "";
            // The content begins before the clip and reaches into it, so it keeps its head:
            // content 5000 goes from 10 frames to 50005 - 50000 = 5.
            if (r.start < P && e > P) {
                snprintf(w, sizeof w, "UPDATE contents SET dura = %lld WHERE id = %lld;", (long long)(P - r.start),
                         (long long)r.id);
                // A content that also runs past the clip needs a second piece. One from 50000 to
                // 50100 would keep 5 frames and gain a piece at 50035 of 65 frames, its source
                // offset moved on by 35. The 10-frame contents here are too short for it.
                if (e > end) add(end, e - end, r.offset + double(end - r.start));
            } else if (r.start >= P && e <= end) {
                snprintf(w, sizeof w, "DELETE FROM contents WHERE id = %lld; DELETE FROM sources WHERE id = %lld;",
                         (long long)r.id, (long long)r.source);
            } else if (r.start >= P && r.start < end && e > end) {
                // The start moves to the clip's end and the source offset by the same amount, so
                // the remaining frames still show the same pictures: content 5003 becomes start
                // 50035, length 5, offset 0 + 5.
                snprintf(w, sizeof w, "UPDATE contents SET offs = %lld, dura = %lld WHERE id = %lld;"
                         "UPDATE sources SET offs = %f WHERE id = %lld;", (long long)end, (long long)(e - end),
                         (long long)r.id, r.offset + double(end - r.start), (long long)r.source);
            } else {
                continue;
            }
            writes += w;
            touched.push_back(r);
        }
        sqlite3_finalize(st);
        sqlite3_finalize(src);
        add(P, length, 0.0);
        // sqlite3_exec stops at the first statement that fails, so COMMIT is reached only when the
        // writes before it went through, and the result then tells whether the edit was made.
        return sqlite3_exec(db, (writes + "COMMIT;").c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
    }
    void undo(int64_t newId)
    {
        // Seeded ids end at 119999 and newId is 1,000,000, so this range holds just what the edit
        // added.
        std::string sql = "BEGIN; DELETE FROM sources WHERE id >= " + std::to_string(newId) +
                          "; DELETE FROM contents WHERE id >= " + std::to_string(newId) + ";";
        for (const Row &r : touched) {
            char w[256];
            // INSERT OR REPLACE serves both kinds of change: it overwrites a row that was trimmed
            // and puts back one that was deleted.
            snprintf(w, sizeof w, "INSERT OR REPLACE INTO sources VALUES(%lld, %u, 0, %f);"
                     "INSERT OR REPLACE INTO contents VALUES(%lld, %u, %lld, %lld, %lld, 1, 1.0);",
                     (long long)r.source, kClip, r.offset, (long long)r.id, kTrack, (long long)r.source,
                     (long long)r.start, (long long)r.length);
            sql += w;
        }
        exec(sql + "COMMIT;");
    }
};

void BM_SqliteClipAdd(benchmark::State &state)
{
    // The peer needs the world for its folder, so this call starts the engine even when this
    // benchmark is run alone.
    if (!world().up) {
        state.SkipWithError("no folder");
        return;
    }
    Peer p;
    const int64_t newId = 10 * int64_t(kFirst);
    for (auto _ : state) {
        if (!p.edit(newId)) {
            state.SkipWithError("the peer's edit failed");
            return;
        }
        state.PauseTiming();
        p.undo(newId);
        state.ResumeTiming();
    }
}

}  // namespace

// Fixed iterations become part of the benchmark's name, so the count here and the "/iterations:20"
// in the ratio's names have to change together.
BENCHMARK(BM_TlClipAdd)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_SqliteClipAdd)->Unit(benchmark::kMillisecond)->Iterations(20);
KELD_BENCH_RATIO("BM_TlClipAdd/iterations:20", "BM_SqliteClipAdd/iterations:20",
                 "clip add on a track of 10,000 contents / SQLite transaction");
KELD_BENCH_MAIN();
