/*
 * objjob.h -- KELD_PREM_JOB_: the object-service engine's object requests
 * (list, get, put, del) and the new and mod jobs that carry a changed
 * object to the clients.
 *
 * Every request and change becomes a job in the engine's list. Get, put,
 * del and list run at once on local cursors of the content base and end
 * with their reply; new and mod jobs wait 10 ticks, so that a burst of
 * changes of one object goes out once: a new or mod job for a record id
 * that already has one waiting replaces it, and a mod replacing a new
 * stays a new.
 *
 * Replies: get 'kNG[' one object record, or none when the key, type or
 * object is not found; list 'kNGZ' batches of object records then one
 * empty 'kNGZ'; put 'kNG\' the stored object (record id 0 when a clip may
 * not be made); del 'kNG_' empty. New and mod answers carry an event
 * header and go to every connection of the server.
 *
 * Object record fields read by type: every type 'NAME', 'FLAG'; bin
 * 'TYPE', 'PBIN', 'PROJ'; project 'DURA', 'FROM' (the date), 'PBIN' (root
 * bin); clip 'NUMB', 'DURA', 'OFFS', 'FROM', 'TO  ', 'DATE', 'KIND'.
 * Rundowns live in the event manager's base and are answered as not found
 * while it is not here.
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>
#include <vector>

#include "xmli/objrec.h"

struct KELD_PREM_SRV_CXN;
struct NTM_CURS;

constexpr uint32_t KELD_PREM_BIN_ROOT = CP_FOURCC("bin0");    // a project's root bin
constexpr uint32_t KELD_PREM_BIN_CLIPS = CP_FOURCC("bin1");   // a clip bin

constexpr uint32_t KELD_PREM_JOB_DELAY_TICKS = 10;

struct KELD_PREM_JOB {
    uint32_t code;
    KELD_PREM_SRV_CXN *cxn;
    KELD_PREM_HEADER header;     // the answer's
    KELD_PREM_OBJECT object;
    uint32_t dueTick;            // new and mod: when the get runs
};

// A job of a request or change on the connection; header null: a change
// (answered to every connection of the server). Runs it, or queues a new
// or mod job.
void KELD_PREM_JOB_START(KELD_PREM_SRV_CXN *cxn, uint32_t code, const KELD_PREM_OBJECT *object,
                         const KELD_PREM_HEADER *header);
// The jobs whose delay is over, run (the engine's idle).
void KELD_PREM_JOB_IDLE(void);
// The connection's jobs dropped (it goes).
void KELD_PREM_JOB_DROP_CXN(const KELD_PREM_SRV_CXN *cxn);

// The object of a type and record id read into an object record (key
// left as it is); 0 when it is not there.
int32_t KELD_PREM_JOB_READ_OBJECT(uint32_t type, uint32_t id, KELD_PREM_OBJECT *out);

// A local raw cursor on a table of the content base (null reported), gone
// with the scope.
struct KELD_PREM_ROWS {
    NTM_CURS *c = nullptr;
    explicit KELD_PREM_ROWS(uint32_t table);
    ~KELD_PREM_ROWS();
    KELD_PREM_ROWS(const KELD_PREM_ROWS &) = delete;
    KELD_PREM_ROWS &operator=(const KELD_PREM_ROWS &) = delete;
};
// A bin's settings block ('PBIN' 'DATA', 512 bytes as stored): the bin
// type, the value at 4 and, for a clip bin, value12 at 12.
std::vector<uint8_t> KELD_PREM_BIN_SETTINGS(uint32_t binType, int16_t value4, uint32_t value12);
