// playout.h -- a stand-in playout system: a test program run again (its
// disabled serving test) serving a base 'BASS' with the playout system's
// tables through the database engine on a free loopback port. Station n
// (from 1, KELD_TEST_PLAYOUT_STATIONS of them) is named "Station n" and
// has its running order in table 'PL0n'.
//
// The serving test installs the messages of the link it stands in for
// (PlayoutStandIn::handler); the stand-in itself answers the database
// protocol, keeps a line per message its handler notes, carries out
// running-order updates (inserts with new record ids, moves of lines
// with a record id) and deletions on its station tables, and answers a
// control client's 'Tget' with 'Thrd' (what it heard) and 'Tunk' with a
// message of a type nobody knows to every pipe.
#pragma once
#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "app/basehelp.h"
#include "comm/childpeer.h"
#include "comm/client.h"
#include "comm/loopback.h"
#include "comm/server.h"
#include "core/async.h"
#include "core/byteorder.h"
#include "core/files.h"
#include "core/memory.h"
#include "core/strings.h"
#include "db/base.h"
#include "db/clsclient.h"
#include "db/clsserver.h"
#include "db/cursops.h"
#include "db/cursor.h"
#include "db/job.h"
#include "db/ntm_engine.h"
#include "db/tabledef.h"
#include "support/support.h"

constexpr uint32_t kPlayoutHeard = CP_FOURCC("Tget"), kPlayoutHeardReply = CP_FOURCC("Thrd"),
                   kPlayoutUnknown = CP_FOURCC("Tunk");
// Header of a running-order update or deletion: u32 table, u32 count, 48
// bytes the link fills as it likes.
constexpr uint32_t kPlayoutRequestHeader = 56;
inline uint32_t playoutStationTable(uint32_t n) { return CP_FOURCC("PL00") + n; }
inline std::string playoutStationName(uint32_t n) { return "Station " + std::to_string(n); }

inline std::vector<NTM_TABLE_FIELD_DEF> playoutFields(uint32_t stations)
{
    const uint32_t clip = BASE_PLAYOUT_CLIP_TABLE, comm = BASE_PLAYOUT_COMM_TABLE, csgm = BASE_PLAYOUT_CSGM_TABLE,
                   blck = BASE_PLAYOUT_BLCK_TABLE;
    const uint32_t ix = NTM_FIELD_F_INDEXED;
    std::vector<NTM_TABLE_FIELD_DEF> f = {
        {clip, CP_FOURCC("CLIP"), "Name", NTM_TYPE_STR63, 0, ix},
        {clip, CP_FOURCC("CATT"), "Category", NTM_TYPE_STR31, 0, 0},
        {clip, CP_FOURCC("PRXY"), "Proxy", NTM_TYPE_STR255, 0, 0},
        {clip, CP_FOURCC("OPTI"), "Options", NTM_TYPE_BLOB, BASE_PLAYOUT_OPTI_SIZE, 0},
        {clip, CP_FOURCC("DURA"), "Duration", NTM_TYPE_CPD, 0, 0},
        {clip, CP_FOURCC("CONT"), "Container", NTM_TYPE_STR31, 0, 0},
        {clip, CP_FOURCC("TRIM"), "Trim", NTM_TYPE_BLOB, BASE_EVENT_TRIM_SIZE, 0},
        {clip, CP_FOURCC("TYPE"), "Type", NTM_TYPE_ULONG, 0, 0},
        {clip, CP_FOURCC("GRSR"), "Sequence", NTM_TYPE_STR63, 0, 0},
        {comm, CP_FOURCC("NUMB"), "Number", NTM_TYPE_STR31, 0, ix},
        {comm, CP_FOURCC("CLIP"), "Name", NTM_TYPE_STR63, 0, 0},
        {comm, CP_FOURCC("TRIM"), "Trim", NTM_TYPE_BLOB, BASE_EVENT_TRIM_SIZE, 0},
        {comm, CP_FOURCC("OPTI"), "Options", NTM_TYPE_BLOB, BASE_PLAYOUT_OPTI_SIZE, 0},
        {comm, CP_FOURCC("TYPE"), "Type", NTM_TYPE_ULONG, 0, 0},
        {csgm, CP_FOURCC("KIND"), "Kind", NTM_TYPE_ULONG, 0, ix},
        {csgm, CP_FOURCC("STAT"), "Station", NTM_TYPE_ULONG, 0, 0},
        {csgm, CP_FOURCC("NAME"), "Name", NTM_TYPE_STR255, 0, 0},
        {csgm, CP_FOURCC("MOSI"), "roID", NTM_TYPE_STR255, 0, ix},
        {csgm, CP_FOURCC("TIME"), "Start", NTM_TYPE_CPT, 0, 0},
        {csgm, CP_FOURCC("DURa"), "Duration", NTM_TYPE_CPD, 0, 0},
        {csgm, CP_FOURCC("RTAI"), "Ready", NTM_TYPE_BOOL, 0, 0},
        {blck, CP_FOURCC("SEGM"), "Segment", NTM_TYPE_ULONG, 0, ix},
        {blck, CP_FOURCC("ORDR"), "Order", NTM_TYPE_ULONG, 0, 0},
        {blck, CP_FOURCC("MSid"), "storyID", NTM_TYPE_STR255, 0, 0},
        {blck, CP_FOURCC("MSsl"), "storySlug", NTM_TYPE_STR255, 0, 0},
        {blck, CP_FOURCC("MSii"), "itemID", NTM_TYPE_STR255, 0, 0},
        {blck, CP_FOURCC("MSis"), "itemSlug", NTM_TYPE_STR255, 0, 0},
        {blck, CP_FOURCC("MSst"), "itemEdStart", NTM_TYPE_CPT, 0, 0},
        {blck, CP_FOURCC("MSdu"), "itemEdDur", NTM_TYPE_CPD, 0, 0},
        {blck, CP_FOURCC("MStr"), "Trigger", NTM_TYPE_ULONG, 0, 0},
        {blck, CP_FOURCC("MSfl"), "Flags", NTM_TYPE_ULONG, 0, 0},
        {blck, CP_FOURCC("MSnu"), "Number", NTM_TYPE_STR31, 0, 0},
        {blck, CP_FOURCC("CLIP"), "Clip", NTM_TYPE_ULONG, 0, 0},
    };
    for (uint32_t n = 1; n <= stations; n++) {
        const uint32_t t = playoutStationTable(n);
        f.push_back({t, CP_FOURCC("NAME"), "Name", NTM_TYPE_STR31, 0, 0});
        f.push_back({t, CP_FOURCC("MEMO"), "Memo", NTM_TYPE_BLOB, 100, 0});
        f.push_back({t, CP_FOURCC("TCIN"), "Start", NTM_TYPE_CPT, 0, ix});
        f.push_back({t, CP_FOURCC("SCHE"), "Schedule", NTM_TYPE_BLOB, 8, 0});
        f.push_back({t, CP_FOURCC("EVNT"), "Event", NTM_TYPE_BLOB, BASE_EVENT_DATA_SIZE, 0});
        f.push_back({t, CP_FOURCC("ORDR"), "Order", NTM_TYPE_ULONG, 0, 0});
    }
    f.push_back({0, 0, nullptr, 0, 0, 0});
    return f;
}

// The stand-in's tables in a new base 'BASS' in dir; null when it failed.
inline NTM_BASE *playoutBase(const std::string &dir, uint32_t stations)
{
    CP_FSSPEC parent{};
    if (FT_PATH_TO_SPEC(dir.c_str(), &parent, 1) != 0) return nullptr;
    NTM_BASE *b = NTM_BASE_NEW(&parent, TEST_PSTR("Playout"), BASE_PLAYOUT_BASE_ID);
    if (!b) return nullptr;
    const std::vector<NTM_TABLE_FIELD_DEF> f = playoutFields(stations);
    std::vector<uint32_t> tables = {BASE_PLAYOUT_CLIP_TABLE, BASE_PLAYOUT_COMM_TABLE, BASE_PLAYOUT_CSGM_TABLE,
                                    BASE_PLAYOUT_BLCK_TABLE};
    for (uint32_t n = 1; n <= stations; n++) tables.push_back(playoutStationTable(n));
    for (uint32_t t : tables) {
        const char name[5] = {char(t >> 24), char(t >> 16), char(t >> 8), char(t), 0};
        if (!NTM_BASE_TABLE_UP(b, t, name, f.data(), 0, "stand-in table")) return nullptr;
    }
    return NTM_BASE_MOUNT(b) ? b : nullptr;
}

// An event (host order) into entry i of a station cursor's selection, in
// the playout system's record layout.
inline void PLAYOUT_TEST_EVENT_SET(NTM_CURS *c, uint32_t i, BASE_EVENT e)
{
    NTM_CURS_FIELD_SET_EXTENDED(c, 1, CP_FOURCC("NAME"), i, e.name, e.name[0] + 1u, 0);
    NTM_CURS_FIELD_SET_EXTENDED(c, 1, CP_FOURCC("MEMO"), i, e.memo, sizeof e.memo, 0);
    NTM_CURS_FIELD_SET_EXTENDED(c, 1, CP_FOURCC("TCIN"), i, &e.start, sizeof e.start, 0);
    NTM_CURS_FIELD_SET_EXTENDED(c, 1, CP_FOURCC("SCHE"), i, e.schedule, sizeof e.schedule, 0);
    NTM_CURS_FIELD_SET_BY_VAL(c, 1, CP_FOURCC("ORDR"), i, e.data.order);
    BASE_SWIXEL_BOB(&e.data);   // stored as on the wire
    NTM_CURS_FIELD_SET_EXTENDED(c, 1, CP_FOURCC("EVNT"), i, &e.data, sizeof e.data, 0);
}

// Events (host order) as a new selection of a station cursor: whether it
// was made.
inline bool PLAYOUT_TEST_EVENTS_SELECT(NTM_CURS *c, const BASE_EVENT *events, uint32_t count)
{
    if (!NTM_CURS_SELECTION_CREATE(c, count, 1)) return false;
    for (uint32_t i = 0; i < count; i++) PLAYOUT_TEST_EVENT_SET(c, i, events[i]);
    return true;
}

struct PlayoutStandIn {
    static inline CLS_SERVER *server;
    static inline std::string heard;
    static inline uint32_t stations;
    static inline NTM_BASE *base;
    // The link's messages: true when the handler took the message (the
    // stand-in frees it).
    static inline std::function<bool(CLS_PIPE *, uint32_t, const uint8_t *, uint32_t)> handler;

    // An update (insert) or deletion carried out on its station's table:
    // whether every record was written. An update's line with a record
    // id is one of the table's, moved.
    static bool apply(bool insert, const uint8_t *b, uint32_t size)
    {
        if (size < kPlayoutRequestHeader) return false;
        const uint32_t table = CORE_GET_BE32(b), count = CORE_GET_BE32(b + 4);
        const uint8_t *items = b + kPlayoutRequestHeader;
        const uint32_t itemSize = insert ? BASE_EVENT_SIZE : 4u;
        if (!count || size != kPlayoutRequestHeader + uint64_t(count) * itemSize) return false;
        NTM_CURS *c = NTM_CURS_NEW(BASE_PLAYOUT_BASE_ID, table, NTM_CURS_F_RAW, nullptr, nullptr, 0);
        if (!c) return false;
        bool ok;
        if (!insert) {
            std::vector<uint32_t> ids(count);
            for (uint32_t i = 0; i < count; i++) ids[i] = CORE_GET_BE32(items + 4 * i);
            ok = NTM_CURS_FETCH_BY_ID(c, ids.data(), count, 1, 0) && NTM_CURS_RECORD_COUNT(c, 0) == count &&
                 NTM_CURS_RECORD_DELETE(c, 0, count) && NTM_CURS_DELETED_DELETE(c, 1) == 1;
        } else {
            std::vector<BASE_EVENT> fresh;
            ok = true;
            for (uint32_t i = 0; ok && i < count; i++) {
                BASE_EVENT e;
                memcpy(&e, items + size_t(i) * sizeof e, sizeof e);
                BASE_SWIXEL_EVENT(&e);
                BASE_SWIXEL_BOB(&e.data);
                if (!e.recordId) {
                    fresh.push_back(e);
                    continue;
                }
                NTM_CURS_DATA_DISPOSE(c, 0);
                NTM_CURS_DATA_DISPOSE(c, 1);
                ok = NTM_CURS_FETCH_BY_ID(c, &e.recordId, 1, 1, 0) && NTM_CURS_RECORD_COUNT(c, 0) == 1 &&
                     NTM_CURS_RECORD_TO_SELECTION(c, c, 0, 0);
                if (ok) PLAYOUT_TEST_EVENT_SET(c, 0, e);
                ok = ok && NTM_CURS_SELECTION_MODIFY(c, 1) == 1;
            }
            if (ok && !fresh.empty()) {
                NTM_CURS_DATA_DISPOSE(c, 1);
                ok = PLAYOUT_TEST_EVENTS_SELECT(c, fresh.data(), uint32_t(fresh.size())) &&
                     NTM_CURS_SELECTION_INSERT(c, 1) == 1;
            }
        }
        NTM_CURS_DISPOSE(&c);
        return ok;
    }
    // A request's bytes as hexadecimal digits.
    static std::string hex(const uint8_t *b, uint32_t size)
    {
        std::string out;
        char h[3];
        for (uint32_t i = 0; i < size; i++) snprintf(h, sizeof h, "%02x", b[i]), out += h;
        return out;
    }

    static void send(CLS_PIPE *pipe, uint32_t type, const std::vector<uint8_t> &m)
    {
        CLS_SERVER_SEND(server, pipe, m.data(), type, uint32_t(m.size()));
    }
    static void data(uintptr_t, uint32_t type, void *data, uint32_t size, CLS_PIPE *pipe)
    {
        if (NTM_CLS_SERVER_DATA(server, type, data, size, pipe)) return;
        const auto *b = static_cast<const uint8_t *>(data);
        std::vector<uint8_t> m;
        if (type == kPlayoutHeard) {
            m.assign(heard.begin(), heard.end());
            send(pipe, kPlayoutHeardReply, m);
        } else if (type == kPlayoutUnknown) {
            m.assign(4, 7);
            CLS_SERVER_BROADCAST(server, m.data(), CP_FOURCC("Zzzz"), 4);
        } else if (handler) {
            handler(pipe, type, b, b ? size : 0);
        }
        MEM_DISPOSE_PTR(&data);
    }
    static void status(CLS_PIPE *pipe, uint16_t code, uintptr_t) { NTM_CLS_SERVER_STATUS(pipe, code); }

    // In the child: never returns once it listened.
    static void serve(NTM_BASE *served)
    {
        base = served;
        if (!CLS_INIT()) return;
        NTM_CLS_INSTALL();
        NTM_CLS_SERVER_SET_ADMISSION(TEST_NTM_ADMIT_ALL);
        CLS_SERVER_SETTINGS s{};
        s.transports = CLS_SERVER_T_TCPIP;
        s.tcpPipes = 8;
        s.tcpPort = int16_t(TEST_LOOPBACK_FREE_PORT(SOCK_STREAM));
        server = CLS_SERVER_INIT(&s, data, nullptr, status, nullptr, 0);
        if (!server) return;
        std::printf("\nPORT %d\n", int(uint16_t(s.tcpPort)));
        std::fflush(stdout);
        const double end = PLAT_SECONDS() + 300;
        while (PLAT_SECONDS() < end && TEST_CHILD_PEER_PARENT_THERE()) {
            CLS_SERVER_IDLE(server);
            _OT_IDLE(0);
            _NTM_JOB_IDLE_ALL(base);
            CP_TIMERS_IDLE();
            _CLS_WAIT(1);
        }
        std::_Exit(0);
    }
};

// The number of stations the child serves.
inline uint32_t PLAYOUT_TEST_STATIONS(void)
{
    const char *n = std::getenv("KELD_TEST_PLAYOUT_STATIONS");
    return n ? uint32_t(std::atoi(n)) : 0;
}

// The stand-in as a child: program and test name its serving test.
struct PlayoutProcess : TEST_CHILD_PEER {
    PlayoutProcess(const char *program, const char *test, uint32_t stations, std::vector<std::string> env = {})
        : TEST_CHILD_PEER(program, test, "KELD_TEST_PLAYOUT", withStations(std::move(env), stations))
    {
    }
    static std::vector<std::string> withStations(std::vector<std::string> env, uint32_t stations)
    {
        env.push_back("KELD_TEST_PLAYOUT_STATIONS=" + std::to_string(stations));
        return env;
    }
};

// A client of the stand-in at port (the tests' control client), online;
// null when it did not come up within `seconds`.
inline CLS_CLIENT *PLAYOUT_TEST_CONTROL(uint16_t port, const std::function<void()> &idle, double seconds = 20)
{
    CLS_ADR a;
    CLS_ADR_INIT(&a);
    a.kind = CLS_ADR_KIND_TCPIP;
    STR_C2P("127.0.0.1", a.host);
    a.port = int16_t(port);
    const auto data = [](uintptr_t, uint32_t type, void *d, uint32_t size, CLS_PIPE *pipe) {
        if (!NTM_CLS_CLIENT_DATA(type, d, size, pipe)) MEM_DISPOSE_PTR(&d);
    };
    const auto status = [](CLS_PIPE *pipe, uint16_t code, uintptr_t) { NTM_CLS_CLIENT_STATUS(pipe, code); };
    CLS_CLIENT *c = CLS_CLIENT_INIT_AND_OPEN(&a, data, nullptr, status, 0);
    if (!c) return nullptr;
    const double end = PLAT_SECONDS() + seconds;
    while (!CLS_CLIENT_IS_ONLINE(c)) {
        if (PLAT_SECONDS() > end) {
            CLS_CLIENT_KILL(c);
            return nullptr;
        }
        CLS_CLIENT_IDLE(c);
        if (idle) idle();
        _OT_IDLE(0);
        _CLS_WAIT(1);
    }
    return c;
}

// What the stand-in has heard, one line per message its handler noted.
inline std::string PLAYOUT_TEST_HEARD(CLS_CLIENT *control)
{
    uint8_t timedOut = 0;
    uint32_t type = 0;
    void *r = CLS_CLIENT_SYNC_RETRIEVE_EXTENDED(control, kPlayoutHeard, nullptr, 0, kPlayoutHeardReply,
                                                kPlayoutHeardReply, &timedOut, &type, 20, CLS_RETRIEVE_NO_CANCEL);
    std::string s = r ? std::string(static_cast<char *>(r), MEM_GET_SIZE_PTR(r)) : "no answer";
    MEM_DISPOSE_PTR(&r);
    return s;
}

// The playout system's records of a table, sorted: per record the number
// fields asked, then the text fields, each followed by a space.
inline std::vector<std::string> PLAYOUT_TEST_RECORDS(CLS_CLIENT *control, uint32_t table,
                                                     const std::vector<uint32_t> &texts,
                                                     const std::vector<uint32_t> &numbers)
{
    NTM_CURS *c =
        NTM_CURS_NEW(BASE_PLAYOUT_BASE_ID, table, NTM_CURS_F_RAW | NTM_CURS_F_EMPTY_QUERY, control, nullptr, 0);
    std::vector<std::string> out;
    if (!c) return out;
    if (!NTM_CURS_QUERY(c, nullptr, 1)) {
        NTM_CURS_DISPOSE(&c);
        return out;
    }
    for (uint32_t i = 0; i < NTM_CURS_RECORD_COUNT(c, 0); i++) {
        std::string line;
        for (uint32_t f : numbers) {
            uint32_t v = 0;
            NTM_CURS_FIELD_GET(c, 0, f, i, &v, sizeof v);
            line += std::to_string(v) + " ";
        }
        for (uint32_t f : texts) {
            uint8_t t[256] = {0};
            NTM_CURS_FIELD_GET(c, 0, f, i, t, sizeof t);
            line += STR_TEXT(t) + " ";
        }
        out.push_back(line);
    }
    NTM_CURS_DISPOSE(&c);
    std::sort(out.begin(), out.end());
    return out;
}
