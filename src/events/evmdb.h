/*
 * evmdb.h -- the event base 'KLDE' ("EVM DB"): the ingest schedule
 * (INGS), the rundowns and their events (PLST, PLEV), the scheduler's
 * schedules, templates, stations, servers and container mappings (BCSC,
 * STEV, SCTP, BCCH, SERV, CMAP) and the control rooms (CORO).
 *
 * KELDEVM_DB_INIT makes or mounts the tables in that order (INGS, BCSC,
 * STEV, SCTP, PLEV, PLST, BCCH, CMAP, SERV, CORO); a mounted table of an
 * older layout gains the fields newer versions added, and SERV's DATA is
 * re-declared at its full size (a smaller one keeps its bytes). Then the
 * PLST table flags, the relations, the byte-order conversion and the
 * mount follow the application's switches. The base's rule: the stations
 * write SERV and CMAP, which name outside servers, with full access only.
 *
 * KELD_EVM_INGS_DATA, INGS.DATA, 100 bytes, big-endian in the base:
 *   0 client id of the station that owns the sequence   4 server sequence
 *   id   8 event id   20 the first source id of the move's selected path;
 *   zero elsewhere, and all zero while no recording is scheduled or runs.
 *
 * Main thread only.
 */
#pragma once
#include <cstddef>
#include <cstdint>

#include "app/acmadmit.h"
#include "core/types.h"

struct CP_FSSPEC;
struct NTM_BASE;

constexpr uint32_t KELDEVM_TABLE_INGS = CP_FOURCC("INGS");
constexpr uint32_t KELDEVM_TABLE_BCSC = CP_FOURCC("BCSC");
constexpr uint32_t KELDEVM_TABLE_STEV = CP_FOURCC("STEV");
constexpr uint32_t KELDEVM_TABLE_SCTP = CP_FOURCC("SCTP");
constexpr uint32_t KELDEVM_TABLE_PLEV = CP_FOURCC("PLEV");
constexpr uint32_t KELDEVM_TABLE_PLST = CP_FOURCC("PLST");
constexpr uint32_t KELDEVM_TABLE_BCCH = CP_FOURCC("BCCH");
constexpr uint32_t KELDEVM_TABLE_CMAP = CP_FOURCC("CMAP");
constexpr uint32_t KELDEVM_TABLE_SERV = CP_FOURCC("SERV");
constexpr uint32_t KELDEVM_TABLE_CORO = CP_FOURCC("CORO");
// The stop time's field id: 'TO' and two blanks.
constexpr uint32_t KELDEVM_FIELD_TO = CP_FOURCC("TO  ");

// Fields of INGS, by their codes.
enum : uint32_t {
    KELDEVM_INGS_F_NAME = CP_FOURCC("NAME"),   // the row's description
    KELDEVM_INGS_F_MSTA = CP_FOURCC("MSTA"),   // status: a KELDEVM_INGS_* state
    KELDEVM_INGS_F_CLIP = CP_FOURCC("CLIP"),
    KELDEVM_INGS_F_SORC = CP_FOURCC("SORC"),   // source
    KELDEVM_INGS_F_DEST = CP_FOURCC("DEST"),   // destination
    KELDEVM_INGS_F_BOOL = CP_FOURCC("BOOL"),   // automatic
    KELDEVM_INGS_F_USER = CP_FOURCC("USER"),   // the initiating user
    KELDEVM_INGS_F_FROM = CP_FOURCC("FROM"),   // start
    KELDEVM_INGS_F_TO = KELDEVM_FIELD_TO,      // stop
    KELDEVM_INGS_F_DESC = CP_FOURCC("DESC"),   // the devices involved
    KELDEVM_INGS_F_DATA = CP_FOURCC("DATA"),   // KELD_EVM_INGS_DATA
    KELDEVM_INGS_F_IDXX = CP_FOURCC("IDXx"),   // the group id
};

// States of INGS.MSTA (record ids of the content base's state table).
enum : uint32_t {
    KELDEVM_INGS_WAITING = 1,
    KELDEVM_INGS_DONE = 2,
    KELDEVM_INGS_FAILED = 3,
    KELDEVM_INGS_RECORDING = 6,
    KELDEVM_INGS_SCHEDULED = 7,
};

constexpr uint32_t KELDEVM_SERV_DATA_SIZE = 2564;
constexpr uint32_t KELDEVM_CORO_DESC_SIZE = 11816;
constexpr uint32_t KELD_EVM_INGS_DATA_SIZE = 100;

struct KELD_EVM_INGS_DATA {
    uint32_t clientId;
    uint32_t serverSeqId;
    uint32_t eventId;
    uint8_t zero12[8];
    uint32_t pathSourceId;   // 20
    uint8_t zero24[76];
};
static_assert(sizeof(KELD_EVM_INGS_DATA) == KELD_EVM_INGS_DATA_SIZE &&
              offsetof(KELD_EVM_INGS_DATA, pathSourceId) == 20);

// The base made or mounted in `folder` (the engine's "EVM" folder); null,
// reported, when the base object cannot be made.
NTM_BASE *KELDEVM_DB_INIT(const CP_FSSPEC *folder);

// The stations' writes of the event base (KELDACM_DB_RULE_REGISTER).
extern const KELDACM_BASE_RULE gKELDEVM_DB_RULE;
