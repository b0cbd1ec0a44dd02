// mos_playout.h -- a stand-in playout server for the version 1.x media
// object: this test program run again (MosV1Playout.DISABLED_Serve)
// serving a base 'BASS' with the playout server's tables through the
// database engine on a free loopback port. It answers 'SInf' with its
// stations (KELD_TEST_PLAYOUT_STATIONS of them, one short when
// KELD_TEST_PLAYOUT_SHORT is set), a playlist insert or delete with 41 and
// keeps what it heard. A control client asks 'Tget' (answered 'Thrd': one
// line per message heard), 'Tmod' (u32 clip id sent as 'cMod' to every
// pipe) and 'Tunk' (a message of a type nobody knows to every pipe).
#pragma once
#include <cstdlib>
#include <string>
#include <vector>

#include "comm/client.h"
#include "comm/server.h"
#include "core/byteorder.h"
#include "core/files.h"
#include "db/base.h"
#include "db/clsserver.h"
#include "db/cursops.h"
#include "db/cursor.h"
#include "db/job.h"
#include "db/ntm_engine.h"
#include "db/tabledef.h"
#include "mos/mosv1.h"

constexpr uint32_t kPlayoutHeard = CP_FOURCC("Tget"), kPlayoutHeardReply = CP_FOURCC("Thrd"),
                   kPlayoutChange = CP_FOURCC("Tmod"), kPlayoutUnknown = CP_FOURCC("Tunk");
// Station n (from 1) has its playlist in table 'PL0n' of 'BASS'.
inline uint32_t playoutStationTable(uint32_t n) { return CP_FOURCC("PL00") + n; }

inline std::vector<NTM_TABLE_FIELD_DEF> playoutFields(uint32_t stations)
{
    const uint32_t clip = KELD_MOS_V1X_CLIP_TABLE, comm = KELD_MOS_V1X_COMM_TABLE, csgm = KELD_MOS_V1X_CSGM_TABLE,
                   blck = KELD_MOS_V1X_BLCK_TABLE;
    const uint32_t ix = NTM_FIELD_F_INDEXED;
    std::vector<NTM_TABLE_FIELD_DEF> f = {
        {clip, CP_FOURCC("CLIP"), "Name", NTM_TYPE_STR63, 0, ix},
        {clip, CP_FOURCC("CATT"), "Category", NTM_TYPE_STR31, 0, 0},
        {clip, CP_FOURCC("PRXY"), "Proxy", NTM_TYPE_STR255, 0, 0},
        {clip, CP_FOURCC("OPTI"), "Options", NTM_TYPE_BLOB, KELD_MOS_V1X_OPTI_SIZE, 0},
        {clip, CP_FOURCC("DURA"), "Duration", NTM_TYPE_CPD, 0, 0},
        {clip, CP_FOURCC("CONT"), "Container", NTM_TYPE_STR31, 0, 0},
        {clip, CP_FOURCC("TRIM"), "Trim", NTM_TYPE_BLOB, sizeof(PLAYOUT_TRIM), 0},
        {clip, CP_FOURCC("TYPE"), "Type", NTM_TYPE_ULONG, 0, 0},
        {clip, CP_FOURCC("GRSR"), "Sequence", NTM_TYPE_STR63, 0, 0},
        {comm, CP_FOURCC("NUMB"), "Number", NTM_TYPE_STR31, 0, ix},
        {comm, CP_FOURCC("CLIP"), "Name", NTM_TYPE_STR63, 0, 0},
        {comm, CP_FOURCC("TRIM"), "Trim", NTM_TYPE_BLOB, sizeof(PLAYOUT_TRIM), 0},
        {comm, CP_FOURCC("OPTI"), "Options", NTM_TYPE_BLOB, KELD_MOS_V1X_OPTI_SIZE, 0},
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
        f.push_back({t, CP_FOURCC("EVNT"), "Event", NTM_TYPE_BLOB, sizeof(PLAYOUT_EVENT_DATA), 0});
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
    NTM_BASE *b = NTM_BASE_NEW(&parent, TEST_PSTR("Playout"), KELD_MOS_V1X_BASE_ID);
    if (!b) return nullptr;
    const std::vector<NTM_TABLE_FIELD_DEF> f = playoutFields(stations);
    std::vector<uint32_t> tables = {KELD_MOS_V1X_CLIP_TABLE, KELD_MOS_V1X_COMM_TABLE, KELD_MOS_V1X_CSGM_TABLE,
                                    KELD_MOS_V1X_BLCK_TABLE};
    for (uint32_t n = 1; n <= stations; n++) tables.push_back(playoutStationTable(n));
    for (uint32_t t : tables) {
        const char name[5] = {char(t >> 24), char(t >> 16), char(t >> 8), char(t), 0};
        if (!NTM_BASE_TABLE_UP(b, t, name, f.data(), 0, "stand-in table")) return nullptr;
    }
    return NTM_BASE_MOUNT(b) ? b : nullptr;
}

struct PlayoutStandIn {
    static inline CLS_SERVER *server;
    static inline std::string heard;
    static inline uint32_t stations, announced;

    static void send(CLS_PIPE *pipe, uint32_t type, const std::vector<uint8_t> &m)
    {
        CLS_SERVER_SEND(server, pipe, m.data(), type, uint32_t(m.size()));
    }
    static void data(uintptr_t, uint32_t type, void *data, uint32_t size, CLS_PIPE *pipe)
    {
        if (NTM_CLS_SERVER_DATA(server, type, data, size, pipe)) return;
        const auto *b = static_cast<const uint8_t *>(data);
        std::vector<uint8_t> m;
        switch (type) {
        case KELD_MOS_V1X_MSG_STATIONS: {
            heard += "SInf\n";
            m.resize(4 + stations * sizeof(KELD_MOS_V1X_STATION_ENTRY));
            CORE_PUT_BE32(m.data(), announced);
            for (uint32_t n = 1; n <= stations; n++) {
                uint8_t *e = m.data() + 4 + (n - 1) * sizeof(KELD_MOS_V1X_STATION_ENTRY);
                CORE_PUT_BE32(e, KELD_MOS_V1X_BASE_ID);
                CORE_PUT_BE32(e + 4, playoutStationTable(n));
                STR_C2P(("Station " + std::to_string(n)).c_str(), e + 8);
            }
            send(pipe, KELD_MOS_V1X_MSG_STATIONS, m);
            break;
        }
        case KELD_MOS_V1X_MSG_PL_INSERT:
        case KELD_MOS_V1X_MSG_PL_DELETE: {
            std::string hex;
            char h[3];
            for (uint32_t i = 0; i < size; i++) snprintf(h, sizeof h, "%02x", b[i]), hex += h;
            heard += std::to_string(type) + " " + hex + "\n";
            m.assign(b + 16, b + 20);   // the request id
            send(pipe, KELD_MOS_V1X_MSG_PL_DONE, m);
            break;
        }
        case KELD_MOS_V1X_MSG_GATEWAY_STATUS: heard += "43 " + std::to_string(size ? b[0] : -1) + "\n"; break;
        case kPlayoutHeard: m.assign(heard.begin(), heard.end()), send(pipe, kPlayoutHeardReply, m); break;
        case kPlayoutChange:
            m.assign(b, b + 4);
            CLS_SERVER_BROADCAST(server, m.data(), KELD_MOS_V1X_MSG_CLIP_CHANGED, 4);
            break;
        case kPlayoutUnknown:
            m.assign(4, 7);
            CLS_SERVER_BROADCAST(server, m.data(), CP_FOURCC("Zzzz"), 4);
            break;
        default: break;
        }
        MEM_DISPOSE_PTR(&data);
    }
    static void status(CLS_PIPE *pipe, uint16_t code, uintptr_t) { NTM_CLS_SERVER_STATUS(pipe, code); }

    // In the child: never returns once it listened.
    static void serve(NTM_BASE *base)
    {
        const char *n = std::getenv("KELD_TEST_PLAYOUT_STATIONS");
        stations = n ? uint32_t(std::atoi(n)) : 0;
        announced = stations + (std::getenv("KELD_TEST_PLAYOUT_SHORT") ? 1 : 0);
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

struct PlayoutProcess : TEST_CHILD_PEER {
    explicit PlayoutProcess(uint32_t stations, bool shortList = false)
        : TEST_CHILD_PEER("mos_tests", "MosV1Playout.DISABLED_Serve", "KELD_TEST_PLAYOUT",
                          shortList ? std::vector<std::string>{"KELD_TEST_PLAYOUT_STATIONS=" + std::to_string(stations),
                                                               "KELD_TEST_PLAYOUT_SHORT=1"}
                                    : std::vector<std::string>{"KELD_TEST_PLAYOUT_STATIONS=" +
                                                               std::to_string(stations)})
    {
    }
};
