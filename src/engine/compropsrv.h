/*
 * compropsrv.h -- the property server: the property requests of 'mcom'
 * (61 get, 65 abort, 68 set, 81 clone), the values of deleted things, and
 * event 72, which tells every station and the word index what changed.
 *
 * A thing (type and record id) has built-in properties, fields of its own
 * record (the table below), and free ones: rows of PLNK ('FROM' the thing
 * id, 'FLAV' its type, 'PROP' the definition) whose values comprop.h
 * stores. Definitions are the PROP rows of the resource base, read once at
 * start into the property cursor and kept open.
 *
 *   TYPE (TABLE)   PROPERTY: FIELD (KIND)
 *   'clip' CLIP    KIND, DATE, COLO: USER, DURA, FLAG, LOCK: bit 0x100 of
 *                  FLAG (BOOL), MAST: MEDI, NAME, NUMB, OFFS
 *   'mate' MEDI    FLAG, DATA: the container, COLO: USER, DATE, DURA, LOCK:
 *                  bit 0x400 of FLAG (BOOL), KIND, MAST: MEDI, NAME
 *   'mark' MARK    NAME, RATI: low three bits of FLAG (UL), COLO: USER
 *   'mcon' MCON    KIND, NAME, DURA
 *   'proj' PROJ    DURA, COLO, DATE: FROM, FLAG, NAME
 *   'timl' TLIN    DURA, NAME, COLO: USER
 *   'plst' PLST of the event base: DURA, COLO: USER, DATE, NAME, NUMB
 *
 * Requests (content/propdata.h: an 8-byte head, the 612-byte property
 * data in the sender's order, for 68 the value):
 *   CODE  PAYLOAD               ANSWERS
 *   61    exactly 620           62 value, 63 no value, 64 failed
 *   65    exactly 8             0 (a queued job of the station dropped, answered 0)
 *   68    exactly 620 + size    69 stored or unchanged, 70 failed, 71 removed, 103 no such text
 *   81    exactly 620           82 done, 83 failed
 * A name whose length byte exceeds 63 fails the request. Values travel
 * big-endian, as comprop.h keeps them. Gets need a logged-on user on the
 * request's pipe, sets and clones the modify right on the thing's area,
 * a property made by name the create right too; a request of this process
 * passes.
 *
 * Scheduling: reads and writes wait in two queues, first in first out;
 * at most KELD_COM_PROP_SRV_MAX_RUNNING of each run. A write starts when
 * no running write concerns its thing id, a read when no running write
 * does; a job passed over keeps its place. A started job runs from a
 * deferred call on the next turn of the main loop and holds its place
 * until answered. A newer write of the same property of the same thing
 * replaces a queued one, which is answered 69 without a value.
 *
 * Update entry (28 bytes, in this process's order; event 72 carries an
 * array): change (KELD_PROP_CHANGE_*), thing id, thing type, property id,
 * value id (0 none), kind, definition flags. Pending entries go to the
 * word index and out as event 72 when the write queue runs empty, and are
 * freed once the event went out.
 *
 * Invariants:
 *  (1) a job is in exactly one of: the read queue, the write queue, the
 *      running list; the running counts equal the running list's jobs of
 *      each sort, never above KELD_COM_PROP_SRV_MAX_RUNNING.
 *  (2) no two running writes share a thing id; no read runs beside a
 *      write of its thing.
 *  (3) every accepted request is answered exactly once.
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>

#include "core/types.h"

struct KELDACM_IMC_MSG;

constexpr uint32_t KELD_COM_PROP_SRV_MAX_RUNNING = 5;

// Changes of an update entry.
enum : uint32_t {
    KELD_PROP_CHANGE_ADDED = 0xF0000000u,
    KELD_PROP_CHANGE_CHANGED = 0xF0000001u,
    KELD_PROP_CHANGE_REMOVED = 0xF0000002u,
    KELD_PROP_CHANGE_THING_DELETED = 0xF0000003u,
};

// Definition flags: the word index indexes the values; a clone copies them.
enum : uint32_t {
    KELD_PROP_DEF_F_INDEXED = 0x20,
    KELD_PROP_DEF_F_CLONED = 0x400,
};

struct KELD_PROP_UPDATE {
    uint32_t change;
    uint32_t thing;
    uint32_t thingType;
    uint32_t property;
    uint32_t valueId;
    uint32_t kind;
    uint32_t flags;
};
static_assert(sizeof(KELD_PROP_UPDATE) == 28);


void KELD_COM_PROP_SRV_INIT(void);
void KELD_COM_PROP_SRV_KILL(void);
// 0 when the server is not ready or the code is none of 61, 65, 68, 81;
// else 1 (the request is answered, at once or by its job).
int32_t KELD_COM_PROP_SRV_HANDLE(KELDACM_IMC_MSG *message, uint32_t code, void *payload, uint32_t size);
// A request of a peer of the other byte order, in place; 1 converted.
int32_t KELD_COM_PROP_SRV_SWIXEL(uint32_t code, void *payload, uint32_t size);
// Event 3340's pairs (thing id, thing type; big-endian): their free
// property values go, one 0xF0000003 entry each.
void KELD_COM_PROP_SRV_HANDLE_THING_DELETE(const uint8_t *pairs, uint32_t count);
// A definition's kind: the property cursor's where the server runs, else
// the fixed definitions'; 0 unknown.
uint32_t KELD_COM_PROP_SRV_PROP_FLAVOR(uint32_t property);

// State seen by tests.
struct KELD_COM_PROP_SRV_STATUS {
    uint32_t queuedReads, queuedWrites;
    uint32_t runningReads, runningWrites;
    uint32_t pendingUpdates;
    uint8_t ready;
};
int32_t _KELD_COM_PROP_SRV_STATUS(KELD_COM_PROP_SRV_STATUS *out);
