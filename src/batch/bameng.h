/*
 * bameng.h -- the batch manager's engine: its record, start and stop, the
 * module hook under 'mbam', the trigger matching and the job queue, the
 * cursors it keeps on the other managers' tables and the static list of
 * proxy formats.
 *
 * The engine runs where the module mask holds bit 64 (KELD_MOD_BATCH). A
 * trigger (event 3329, app/bamtrig.h) is matched against every row of
 * BATR: a row matches when its object's kind and id are the trigger's
 * target kind and id and its event is the trigger's (4 counts as 0); each
 * match becomes a row of COFI, due at the trigger's run time when its day
 * is not 0, else now plus the row's delay. A trigger of more than 1250
 * objects queues nothing: its client gets system message 74. A record
 * shorter than its header and ids, or longer than 5324 bytes, is dropped.
 *
 * The queue is scanned in a transaction of the base: the first scan 120 s
 * after the start, later ones one tick after an insert into COFI, or 5 s
 * after a scan that saw a job not due yet. A due job starts the script
 * (bamexec.h); a taken one leaves the queue, a refused one stays for a
 * later scan.
 *
 * Where the render manager's proxy formats cannot be opened the engine asks
 * 'mprm' for its static list (request 9), every 10 s until it can be sent.
 *
 * The module hook takes no requests. Mode 3 converts 3328 and 3329 as
 * trigger records, 3324 two words and 3331 one; mode 1 queues 3329 (the
 * engine running) and opens the file of 3331 for this station's client.
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>
#include <vector>

#include "core/fsspec.h"
#include "render/prmrec.h"

struct CP_ASYNC_REC;
struct NTM_BASE;
struct NTM_CURS;
struct NTM_HOOK_PARAM;

// Starts a job's script (KELDBAM_EXECUTE_ACTIONS' form): non-zero taken.
typedef int32_t (*KELDBAM_EXECUTE_PROC)(uint32_t sourceKind, uint32_t scriptId, uint32_t clientId,
                                        const uint32_t *ids, uint32_t n, uint32_t userId, const uint8_t *userName);

constexpr uint32_t KELDBAM_FIRST_SCAN_SECONDS = 120;
constexpr uint32_t KELDBAM_NOT_DUE_SECONDS = 5;
constexpr uint32_t KELDBAM_STATIC_RETRY_SECONDS = 10;
// The system message to a trigger's client of too many objects.
constexpr uint32_t KELDBAM_SMES_TOO_MANY = 74;
// The event that asks a station to open a file: u32 client id, at 40 the
// file's object address (length-prefixed).
constexpr uint32_t KELDBAM_EVENT_OPEN_FILE = 3331;
constexpr uint32_t KELDBAM_OPEN_FILE_URL = 40;
// Where a proxy format's name is not known: text list 3310, item 1.
constexpr int16_t KELDBAM_STR_LIST = 3310;

struct KELDBAM_ENG {
    NTM_BASE *base;
    CP_FSSPEC folder;               // "BAM" in the modules folder
    uint32_t queueTimer;            // tick of the next scan, 0 disarmed
    uint32_t pendingScan;           // the transaction that scans, 0 none
    NTM_CURS *triggers;             // every row of BATR
    NTM_CURS *proxyFormats;         // 'KLDP' PXYT
    NTM_CURS *flavours;             // 'KLDR' FLAV
    NTM_CURS *containers;           // 'KLDC' MCON
    NTM_CURS *components;           // 'KLDR' COMP
    uint8_t staticPending;          // the static list is asked for
    std::vector<KELD_PRM_FORMAT_ENTRY> staticList;
    CP_ASYNC_REC *retry;            // the static list's 10-second retry
    KELDBAM_EXECUTE_PROC execute;   // KELDBAM_EXECUTE_ACTIONS
};
extern KELDBAM_ENG *gKELDBAM_ENG;

void KELDBAM_INIT(const CP_FSSPEC *modules);
// The queue's insert hook: with the engine, the next scan one tick from now.
int32_t _KELDBAM_QUEUE_INSERTED_HOOK(NTM_HOOK_PARAM *param, uintptr_t user);
void KELDBAM_KILL(void);
void KELDBAM_IDLE(void);
int32_t KELDBAM_IMC_HOOK(void *message, uint32_t code, void *data, uint32_t size, uint32_t refcon, uint32_t flags,
                         int32_t mode);

// Queues the jobs of a trigger record (host order, as event 3329 carries
// it): the number of COFI rows written; 0 for none, a refused or a
// malformed record, or without the engine.
uint32_t KELDBAM_TRIGGER_QUEUE(const uint8_t *record, uint32_t size);

// 'FLAV', 'MCON', 'COMP': that cursor is open; 'PXYT': its cursor is, or
// no static list is being asked for. False without the engine.
int32_t KELD_BAM_CURS_IS_OPEN(uint32_t tableId);
// The id of the row named `name` (length-prefixed) in that cursor, 0 none;
// 'PXYT' without its cursor looks in the static list.
uint32_t KELD_BAM_CURS_RECORD_EXISTS(uint32_t tableId, const uint8_t *name);
// The name of a proxy format (out: 256 bytes, length-prefixed), from the
// cursor or the static list, else text 3310/1.
void KELD_BAM_PROXY_GET_NAME(uint32_t formatId, uint8_t *out);
