/*
 * ms.h -- master and slave stations: two server stations as a redundant
 * pair. The master keeps no connection; the slave connects to its master,
 * registers there like any station, logs on as the master's Administrator
 * (the password in its "Master Password" file) and, once the master took
 * it as its slave, mirrors the tables listed in its local table 'REDU'
 * (db/mirror.h): one synchronisation set per run of rows of one base; the
 * key table of the access base joins the set of its users.
 *
 * "MS Setup" (460 bytes, big-endian, in the "Redundancy" folder):
 *   0    1    role: non-zero master, 0 slave         (default 1)
 *   1    3    reserved, 0
 *   4  456    the counterpart's address (CLS_ADR, stored form)
 *
 * Base 'REDU' "Mirror Tables", table 'REDU' "Mirror Table": 'base' and
 * 'tabl', u32 shown as their four characters; filled with the default
 * list when empty.
 *
 * The role is engaged when the trigger deadline (ticks) passes: 1 s after
 * start for a slave, 1 s after a change in the pane, 10 s after a failed
 * connection attempt. Engaging drops the sets and the connection and, for
 * a slave, connects again.
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>
#include <utility>
#include <vector>

#include "comm/address.h"
#include "core/fsspec.h"

struct CLS_CLIENT;
struct CLS_PIPE;
struct CPELEMENT;
struct CPWIND;
struct NTM_BASE;

constexpr uint32_t KELD_MS_BASE_ID = 0x52454455;   // 'REDU'
constexpr uint32_t KELD_MS_TABLE_ID = 0x52454455;  // 'REDU'
constexpr uint32_t KELD_MS_FIELD_BASE = 0x62617365;   // 'base'
constexpr uint32_t KELD_MS_FIELD_TABLE = 0x7461626C;  // 'tabl'
constexpr uint32_t KELD_MS_PANE_ID = 0x6D61736C;      // 'masl'
constexpr uint32_t KELD_MS_PANE_DITL = 3535;
// Pane items.
enum : int16_t {
    KELD_MS_ITEM_TABLES = 1,         // the list of mirrored tables
    KELD_MS_ITEM_MASTER = 2,         // radio group 2
    KELD_MS_ITEM_SLAVE = 3,
    KELD_MS_ITEM_COUNTERPART = 4,
};
constexpr int16_t KELD_MS_RADIO_GROUP = 2;
constexpr uint32_t KELD_MS_SETUP_SIZE = 460;
// Ticks to a re-engage: after a change in the pane (and at start), after a
// failed connection attempt.
constexpr uint32_t KELD_MS_ENGAGE_TICKS = 60;
constexpr uint32_t KELD_MS_RETRY_TICKS = 600;

struct KELD_MS_SETUP {
    uint8_t master;                  // non-zero: master
    uint8_t reserved[3];
    CLS_ADR counterpart;             // in memory; stored with CLS_ADR_TO_STORED
};
static_assert(sizeof(KELD_MS_SETUP) == KELD_MS_SETUP_SIZE);

// The stored bytes of the record and back (the address in its stored form).
void KELD_MS_SETUP_TO_STORED(const KELD_MS_SETUP *s, uint8_t out[KELD_MS_SETUP_SIZE]);
void KELD_MS_SETUP_FROM_STORED(const uint8_t in[KELD_MS_SETUP_SIZE], KELD_MS_SETUP *s);
// The stored defaults (master, no counterpart); the defaults, then "MS Setup"
// of the folder over them (1 read, 0 missing).
void KELD_MS_SETUP_DEFAULTS(uint8_t stored[KELD_MS_SETUP_SIZE]);
int32_t KELD_MS_SETUP_READ(uint8_t stored[KELD_MS_SETUP_SIZE], const CP_FSSPEC *folder);
// The record's field table, registered by KELD_MS_REGISTER.
extern const CP_SETREC_DESC gcKELD_MS_SETUP_SETREC;

struct KELD_MS_TRACK_ENTRY {
    uint32_t table;
    uint32_t set;                    // synchronisation set id
};

// The slave's file of its master's Administrator password, in the
// "Redundancy" folder; one line.
extern const char gcKELD_MS_PASSWORD_FILE[];

extern uint8_t gKELD_MS_ACTIVE;
extern KELD_MS_SETUP gKELD_MS_PREFS;
extern CP_FSSPEC gKELD_MS_PREFS_DIR;
extern NTM_BASE *gKELD_MS_BASE;
extern CLS_CLIENT *gKELD_MS_REMOTE;
extern std::vector<KELD_MS_TRACK_ENTRY> gKELD_MS_TRACK;
extern uint32_t gKELD_MS_TRIGGER;    // tick deadline, 0 none

// False while converting; true when the module is not active or the role
// is master.
int32_t KELD_MS_AM_I_MASTER(void);
void KELD_MS_INIT(const CP_FSSPEC *folder);
void KELD_MS_KILL(void);
void KELD_MS_IDLE(void);
// Fills the application's entries (start-up, idle, shut-down).
void KELD_MS_REGISTER(void);

void _KELD_MS_ENGAGE(void);
void _KELD_MS_REMOTE_STATUS(CLS_PIPE *pipe, uint16_t code, uintptr_t user);
void _KELD_MS_REMOTE_DATA(uintptr_t user, uint32_t type, void *data, uint32_t size, CLS_PIPE *pipe);
int32_t _KELD_MS_REMOTE_TRACKER_HOOK(uint32_t setId, int32_t message, void *data, void *extra, uintptr_t reference);
// The role or the counterpart changed (the pane): re-engaged after
// KELD_MS_ENGAGE_TICKS.
void _KELD_MS_ENGAGE_LATER(void);
// The pane of the monitor window (ui/app/mspane.h), filled by the window
// storey's register function; a null entry is not there (the module runs
// without the pane).
struct KELD_MS_UI_HANDLERS {
    void (*paneAdd)(void);
    void (*paneRemove)(void);
};
extern KELD_MS_UI_HANDLERS gKELD_MS_UI;
// The rows of 'REDU' in table order: (base, table) pairs.
std::vector<std::pair<uint32_t, uint32_t>> _KELD_MS_ROWS(void);
// Starts the synchronisation sets of the rows on the counterpart connection.
void _KELD_MS_START_SETS(void);
