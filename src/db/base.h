/*
 * base.h -- NTM_BASE: the unit an engine opens at start-up. A folder of
 * tables with its own job queue, transaction queue, open-cursor registry,
 * set-up record and monitor window.
 *
 * An engine calls NTM_BASE_NEW, mounts or creates its tables, then
 * NTM_BASE_MOUNT_EXT, which registers the base's idle hook; from then on
 * the base runs from the core idle until NTM_BASE_KILL.
 *
 * On disk a base is the folder named after it inside the parent folder; its
 * "Database-Setup" sub-folder holds the "Base Setup" record:
 *
 *   OFFSET SIZE DESCRIPTION (big-endian)
 *   0      522  backup folder: the core's file specification (CP_FSSPEC)
 *   522    202  reserved, 0
 *   724    1    copy into the folder itself (0: a new sub-folder per backup)
 *   725    3    reserved, 0
 *   728    1364 schedule: CPS time slots of the backup times
 *   2092   2    u16 slot value seen at the last schedule check, 0 none
 *   2094   2    reserved, 0
 *   2096   8    CPT of the last completed backup; day 0: none yet
 *   2104   1    scheduled: non-zero when the schedule is active
 *   2105   3    reserved, 0
 *
 * Invariants:
 *  (1) every base in gBASES has a unique base id and a unique instance id;
 *      its idle hook's refcon is the instance id, so a hook call for a base
 *      that is gone finds nothing.
 *  (2) the set-up record (NTM_BASE::setup) is held in host order; it
 *      crosses NTM_BASE_SETUP_SWIXEL on its way to and from the file.
 *  (3) both read-only bytes are set together, by the write test only.
 *
 * Main thread only.
 */
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/cpt.h"
#include "core/fsspec.h"
#include "core/slots.h"
#include "db/job.h"
#include "db/record.h"
#include "db/trans.h"

struct CPWIND;
struct CLS_CLIENT;

/* ---- "Base Setup" ------------------------------------------------------------ */

struct NTM_BASE_SETUP {
    CP_FSSPEC backupFolder;
    uint8_t reserved1[202];
    uint8_t copyIntoFolder;
    uint8_t reserved2[3];
    CPS schedule;
    uint16_t lastSlot;
    uint16_t reserved3;
    CPT lastBackup;
    uint8_t scheduled;
    uint8_t reserved4[3];
};
static_assert(sizeof(NTM_BASE_SETUP) == NTM_BASE_SETUP_SIZE && offsetof(NTM_BASE_SETUP, copyIntoFolder) == 724 &&
              offsetof(NTM_BASE_SETUP, schedule) == 728 && offsetof(NTM_BASE_SETUP, lastSlot) == 2092 &&
              offsetof(NTM_BASE_SETUP, lastBackup) == 2096 && offsetof(NTM_BASE_SETUP, scheduled) == 2104);

// Host <-> big-endian; its own inverse.
void NTM_BASE_SETUP_SWIXEL(NTM_BASE_SETUP *s);
// The base's record, copied out of and back into its bytes; a backup
// folder put by ids is kept by its path (the path form of core/fsspec.h),
// which a restart does not change.
NTM_BASE_SETUP NTM_BASE_SETUP_GET(const NTM_BASE *base);
void NTM_BASE_SETUP_PUT(NTM_BASE *base, const NTM_BASE_SETUP *s);

/* ---- the base ------------------------------------------------------------------ */

// Window of the base monitor.
constexpr int16_t NTM_BASE_MONITOR_DLOG = 9200;
constexpr uint32_t NTM_BASE_MONITOR_KIND = 16487;
constexpr uint32_t NTM_BASE_MONITOR_CLASS = 0x62617365;   // 'base'
// String list of the status report.
constexpr int16_t NTM_BASE_STATUS_STRINGS = 9202;
// Ticks between two statistics checks of the base idle.
constexpr uint32_t NTM_BASE_STATS_TICKS = 30;
// Cache hits plus misses above which both are halved.
constexpr uint32_t NTM_BASE_STATS_HALVE_ABOVE = 100;
// Released open-cursor entries the registry's pool keeps.
constexpr uint32_t NTM_BASE_OPEN_CURSOR_POOL_KEEP = 64;
// One entry of NTM_LIST_TABLES.
struct NTM_TABLE_LIST_ENTRY {
    uint32_t baseID;
    uint32_t tableID;
    uint8_t name[64];   // length-prefixed, at most 63 characters
};
static_assert(sizeof(NTM_TABLE_LIST_ENTRY) == 72);

NTM_BASE *NTM_BASE_NEW(const CP_FSSPEC *parent, const uint8_t *name, uint32_t baseID);
int32_t NTM_BASE_MOUNT_EXT(NTM_BASE *base, uint32_t ignored, int32_t reindex);
int32_t NTM_BASE_MOUNT(NTM_BASE *base);
int32_t NTM_BASE_KILL(NTM_BASE **variable);
CPWIND *NTM_BASE_GET_WIND(NTM_BASE *base);
// A growable array (core/memory.h, the caller's) of entries; count may be null.
NTM_TABLE_LIST_ENTRY *NTM_LIST_TABLES(uint32_t baseID, CLS_CLIENT *client, uint16_t *count);
void NTM_BASE_REINDEX_ALL(void);
void NTM_BASE_BACKUP(NTM_BASE *base);
void NTM_REPORT_STATUS(void);

// The base idle hook; refcon: the base's instance id.
void _NTM_BASE_IDLE(uint32_t refcon);
// The base's transaction hook of a backup.
int32_t _NTM_BASE_BACKUP(uint32_t number, int32_t msg, uintptr_t userData);
// Writes "Base Setup" into the "Database-Setup" folder; 1 or 0.
int32_t _NTM_BASE_SETUP_WRITE(NTM_BASE *base);
