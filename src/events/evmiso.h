/*
 * evmiso.h -- the ingest schedule overview: views of the rows of INGS on
 * the server's event base whose start lies in a time range, as items on
 * tracks (one per source; with option 1 one per clip for a row without
 * source), each track's items in start order. A view follows the table
 * through a remote cursor and tells its owner every change; its item
 * requests go to the ingest schedule server as 'mevm' codes 5 to 8.
 *
 * A view is reached by an id (from 1). Its owner hook is never called
 * after the view was marked disposed, but for the one message 1.
 *
 * Main thread only; the cursor's notices come from the database idle.
 */
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/cpt.h"

struct KELDACM_CLIENT_INFO;
struct KELD_EVM_ISO_ITEM_MSG;

// The item data: the first 196 bytes of the item message.
struct KELD_EVM_ISO_ITEM_DATA {
    uint32_t recordId;
    uint8_t name[64];     // the clip's name when CLIP is filled, else NAME
    uint8_t source[64];   // the source's name, empty without source
    CPT from;
    CPT to;
    CPD duration;
    uint32_t clipId;
    uint32_t state;
    uint32_t sourceId;
    uint32_t destinationId;
    uint32_t groupId;
    uint32_t dataWord20;   // these three from DATA, only with a clip
    uint32_t serverSeqId;
    uint32_t eventId;
};
static_assert(sizeof(KELD_EVM_ISO_ITEM_DATA) == 196 && offsetof(KELD_EVM_ISO_ITEM_DATA, from) == 132 &&
              offsetof(KELD_EVM_ISO_ITEM_DATA, clipId) == 164 && offsetof(KELD_EVM_ISO_ITEM_DATA, eventId) == 192);

enum : uint32_t {
    KELD_EVM_ISO_O_CLIP_TRACKS = 1,    // view option: a row without source gets its clip's track
    KELD_EVM_ISO_Q_CLEAR_TRACKS = 1,   // query option: every track goes first
};

// Owner messages: (view, message, data 1, data 2, refcon).
enum : uint32_t {
    KELD_EVM_ISO_MSG_READY = 0,
    KELD_EVM_ISO_MSG_DISPOSED = 1,
    KELD_EVM_ISO_MSG_TRACK_ADDED = 2,      // track id, name
    KELD_EVM_ISO_MSG_TRACK_REMOVED = 3,    // track id, name
    KELD_EVM_ISO_MSG_PART = 4,
    KELD_EVM_ISO_MSG_QUERY_DONE = 5,
    KELD_EVM_ISO_MSG_ITEM_ADDED = 6,       // &track id, item data
    KELD_EVM_ISO_MSG_ITEM_REMOVED = 7,     // &track id, &record id
    KELD_EVM_ISO_MSG_ITEM_CHANGED = 8,     // &track id, item data
    KELD_EVM_ISO_MSG_ITEM_MOVED = 9,       // &new track id, item data
    KELD_EVM_ISO_MSG_ITEM_STATE = 10,      // &track id, item data; before 8 or 9
    KELD_EVM_ISO_MSG_TRACK_ORDER = 11,     // track ids in order, &count
};
typedef void (*KELD_EVM_ISO_HOOK)(uint32_t view, uint32_t message, uintptr_t data1, uintptr_t data2,
                                  uintptr_t refcon);

// A view for the client's user; its id, 0 when the cursor cannot be opened.
uint32_t KELD_EVM_ISO_NEW(const KELDACM_CLIENT_INFO *client, uint32_t options, KELD_EVM_ISO_HOOK hook,
                          uintptr_t refcon);
void KELD_EVM_ISO_DISPOSE(uint32_t view);
// Rows whose FROM lies in [from, to]; zero and zero2 must be 0.
int32_t KELD_EVM_ISO_QUERY(uint32_t view, const CPT *from, const CPT *to, uint32_t zero, uint32_t zero2,
                           uint32_t options);
// The track's items overlapping [from, to], or (to null) running at from,
// in a new array for KELD_EVM_ISO_TRACK_ITEMS_DISPOSE; 1, or 0.
int32_t KELD_EVM_ISO_TRACK_ITEMS_GET(uint32_t view, uint32_t track, const CPT *from, const CPT *to,
                                     KELD_EVM_ISO_ITEM_DATA **array, uint32_t *count);
void KELD_EVM_ISO_TRACK_ITEMS_DISPOSE(KELD_EVM_ISO_ITEM_DATA **array);
int32_t KELD_EVM_ISO_TRACK_ITEM_GET_DATA(uint32_t view, uint32_t track, uint32_t recordId,
                                         KELD_EVM_ISO_ITEM_DATA *data);
// The requests of a ready view; the send's result.
int32_t KELD_EVM_ISO_ITEM_ADD(uint32_t view, const KELD_EVM_ISO_ITEM_MSG *message, uint16_t recurrence,
                              uint16_t count);
int32_t KELD_EVM_ISO_ITEM_EDIT(uint32_t view, const KELD_EVM_ISO_ITEM_MSG *message, uint16_t editGroup);
int32_t KELD_EVM_ISO_ITEM_DELETE(uint32_t view, uint32_t recordId, uint32_t groupId, uint8_t deleteClips);
int32_t KELD_EVM_ISO_ITEM_RESTART(uint32_t view, uint32_t recordId);
