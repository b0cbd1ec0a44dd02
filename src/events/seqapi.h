/*
 * seqapi.h -- a station's sequences: the client records of the sequences
 * this station created, the calls that send 'mevm' codes 14 to 19 for
 * them, the reply routine and the 'mevc' catcher of event 3330, which
 * keeps each record's copy of its server sequence's event list.
 *
 * A client record lives from KELDEVM_SEQ_NEW until the reply to its close
 * (or a failed creation); its owner hears of it through its hook:
 *
 *   1  the server created the sequence        (no data)
 *   2  closed, or not created: the record goes (no data)
 *   3  a whole event list arrived             (the list, its count)
 *   4  one event changed                      (that event, 1)
 *   5  an event was added                     (the reply's event information, 0)
 *   6  an event went on air (status 6)        (that event, 0)
 *   7  an event left status 6                 (that event, 0)
 *
 * Every call finds its record by the client sequence id and answers 0
 * without one (KELDEVM_SEQ_CLOSE: 1); otherwise the bus send's result.
 * Each request starts from the record's template with only its two ids
 * kept, so a field a request does not set goes as zero.
 *
 * Replies and events that fail their sizes are dropped with the debug
 * message "Sequence Data Mismatch", replies for no record with "Local
 * Sequence not Found" (module bit 4). A failed control shows the server's
 * error text as a notice for 10 seconds.
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>

#include "events/seqrec.h"

struct CPD;
struct KELD_MATERIAL_SPEC;

// The module id under which the stations catch the event manager's events.
constexpr uint32_t KELDEVM_IMC_ID_CATCHER = 0x6D657663;   // 'mevc'

enum : uint32_t {
    KELDEVM_SEQ_HOOK_CREATED = 1,
    KELDEVM_SEQ_HOOK_CLOSED = 2,
    KELDEVM_SEQ_HOOK_LIST = 3,
    KELDEVM_SEQ_HOOK_CHANGED = 4,
    KELDEVM_SEQ_HOOK_ADDED = 5,
    KELDEVM_SEQ_HOOK_ON_AIR = 6,
    KELDEVM_SEQ_HOOK_OFF_AIR = 7,
};

// (client sequence id, code, data, count, the reply's error text, refcon)
typedef void (*KELDEVM_SEQ_HOOK)(uint32_t clientSeqId, uint32_t code, const KELDEVM_SEQ_EVT_INFO *data,
                                 uint32_t count, const uint8_t *errorText, uintptr_t refcon);

// The client sequence id (0: not sent, or refused by the server). Waits for the reply,
// so the hook has heard 1 or 2 when this returns. `name` length-prefixed,
// or null.
uint32_t KELDEVM_SEQ_NEW(uint32_t creator, uint32_t seqFlags, uint32_t destinationId, KELDEVM_SEQ_HOOK hook,
                         uintptr_t refcon, const uint8_t *name);
int32_t KELDEVM_SEQ_CLOSE(uint32_t clientSeqId, uint32_t mode);
// `count` native specifications follow the request; a duration adds event
// flag 16; event flag 2 waits for the reply.
int32_t KELDEVM_SEQ_ADD_EVENT(uint32_t clientSeqId, uint16_t kind, const uint8_t *name, uint32_t position,
                              uint32_t eventFlags, uint32_t clipId, const KELD_MATERIAL_SPEC *specs, uint32_t count,
                              const CPD *duration, uint32_t sourceId, uint32_t refValue);
int32_t KELDEVM_SEQ_SET_EVENT_DESTINATION(uint32_t clientSeqId, uint32_t eventId, uint32_t destinationFlags,
                                          uint32_t destinationId, const KELD_MATERIAL_SPEC *specs, uint32_t count);
// Value 1 from the pointer when given (its width by the property: a u16,
// a u32, property 2 a CPT, property 9 two u32 words), else `value`.
int32_t KELDEVM_SEQ_SET_PROPERTY(uint32_t clientSeqId, uint32_t eventId, uint32_t property, const void *pointer,
                                 uint32_t value);
// With the Option key held and the user's yes to forcing the unlock,
// control flag 1 is added (only where someone can answer).
int32_t KELDEVM_SEQ_CONTROL(uint32_t clientSeqId, uint32_t eventId, uint32_t code, uint32_t controlFlags);
// Without a client record, for a server sequence another station made.
int32_t KELDEVM_SEQ_CONTROL_RAW(uint32_t serverSeqId, uint32_t eventId, uint32_t code, uint32_t controlFlags);
// Control 12: command 9 takes the float the argument points to, 10 the
// s16 step count it points to; others 0.0.
int32_t KELDEVM_SEQ_CONTROL_EVT_MPR(uint32_t clientSeqId, uint32_t eventId, int16_t command, const void *argument,
                                    uint32_t controlFlags);
// The first event of the record's list with this non-zero reference value; 0 none.
uint32_t KELDEVM_SEQ_FIND_ITEM_ID_BY_REFCON(uint32_t clientSeqId, uint32_t refValue);

// The reply routine of every request above (refcon: the client sequence id).
void _KELDEVM_SEQ_IMC_HOOK(uint32_t code, void *data, uint32_t size, uintptr_t refcon, int32_t foreignOrder,
                           int32_t last);
// The 'mevc' catcher: converts event 3330 in mode 3, reads it in mode 1.
int32_t _KELDEVM_SEQ_EVENT_HOOK(void *message, uint32_t code, void *data, uint32_t size, uint32_t refcon,
                                uint32_t flags, int32_t mode);

// The record's event list (null and 0 without one), the server id.
const KELDEVM_SEQ_EVT_INFO *KELDEVM_SEQ_EVENTS(uint32_t clientSeqId, uint16_t *count);
uint32_t KELDEVM_SEQ_SERVER_ID(uint32_t clientSeqId);
// No records, the catcher to be registered again, ids from 1 (tests).
void _KELDEVM_SEQ_RESET(void);
