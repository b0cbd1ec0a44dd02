/*
 * comthkey.h -- the thing keys (THID: a thing's key in an outside system)
 * kept in step with their things, and the move of old description fields
 * into description properties.
 *
 * Thing keys are never removed here: a deleted thing's keys get 'FREE'
 * ("Deleted") 1, a changed thing's keys 'BOOL' ("Dirty") 1, so whoever
 * synchronises with the outside system sees what to send. Two local
 * cursors on THID, one per kind of change, live from the engine's start
 * to its stop; each runs one query at a time, further calls wait in its
 * queue in arrival order. A key already marked is not written again.
 *
 * Description conversion ('mcom' 87 markers, 92 clips): the length-prefixed
 * 'DESC' field that bases of an earlier layout still hold is moved, record
 * by record, into the thing's text property 'DESC' and cleared. One runs
 * at a time; its progress goes to the requester as system messages
 * (KELDCOM_DESC_MSG_*), each with the kind's name (string list 3335: item
 * 2 clips, 1 markers). A table without the field has nothing to move.
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>

struct ComModule;

// System messages of the conversion.
enum : uint32_t {
    KELDCOM_DESC_MSG_RUNNING = 109,
    KELDCOM_DESC_MSG_STARTED = 110,
    KELDCOM_DESC_MSG_DONE = 111,
    KELDCOM_DESC_MSG_NO_CURSOR = 112,
};
constexpr int16_t KELDCOM_THING_KIND_NAMES = 3335;
enum : int16_t { KELDCOM_THING_KIND_MARKER = 1, KELDCOM_THING_KIND_CLIP = 2 };

// The two key cursors (engine start) and their end (engine stop).
void KELDCOM_THING_KEY_INIT(ComModule *m);
void KELDCOM_THING_KEY_KILL(void);
// Marks the keys of the thing (of that type; 0 any type) dirty.
void KELDCOM_THING_KEY_HANDLE_DIRTY(uint32_t thingId, uint32_t thingType);
// Event 3340's pairs (thing id, type; big-endian): their keys deleted.
void _KELD_COM_THING_KEY_HANDLE_DELETE(const uint8_t *pairs, uint32_t count);
// Queries queued or running on the key cursors (tests).
uint32_t _KELD_COM_THING_KEY_PENDING(void);

// Starts the conversion of the table's 'DESC' fields ('CLIP' or 'MARK');
// requester: the client id the messages go to.
void _KELD_COM_DESC_FIELD_TO_PROPERTY(uint32_t table, uint32_t requester);
// 1 while a conversion runs (tests).
int32_t _KELD_COM_DESC_RUNNING(void);
