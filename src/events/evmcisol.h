/*
 * evmcisol.h -- the client ingest schedule list: the rows of INGS on the
 * server's event base that are scheduled or recording, kept live through
 * two remote cursors (one for the first result, one for the change
 * echoes), ordered by state (higher first) and start (later first). A row
 * that leaves those states stays KELD_EVM_CISO_LINGER_SECONDS after its
 * last change; one 5-second interval, shared by the station's lists,
 * removes the rows whose time is up.
 *
 * The content client reaches these lists through gKELD_COM_EVM, which
 * KELDEVM_REGISTER fills.
 *
 * Main thread only.
 */
#pragma once
#include <cstddef>
#include <cstdint>

#include "content/evmciso.h"
#include "core/cpt.h"

struct KELDACM_CLIENT_INFO;

constexpr uint32_t KELD_EVM_CISO_LINGER_SECONDS = 300;
constexpr uint32_t KELD_EVM_CISO_SWEEP_SECONDS = 5;

struct KELD_EVM_CISO_ITEM {
    uint32_t recordId, clipId, groupId, state, sourceId, destinationId, userId;
    uint8_t clipName[64], name[64], stateName[64], sourceName[64], destinationName[64], userName[64];
    uint8_t description[64];
    uint8_t automatic;
    uint8_t zero477[3];
    CPT from, to;
    uint8_t data[100];     // KELD_EVM_INGS_DATA, big-endian
    uint32_t deadline;     // ticks when the item goes, 0 never
};
static_assert(sizeof(KELD_EVM_CISO_ITEM) == 600 && offsetof(KELD_EVM_CISO_ITEM, clipName) == 28 &&
              offsetof(KELD_EVM_CISO_ITEM, description) == 412 && offsetof(KELD_EVM_CISO_ITEM, from) == 480 &&
              offsetof(KELD_EVM_CISO_ITEM, data) == 496 && offsetof(KELD_EVM_CISO_ITEM, deadline) == 596);

// Item fields beside KELD_EVM_CISO_FIELD_STATUS.
enum : uint32_t {
    KELD_EVM_CISO_FIELD_ID = 0,
    KELD_EVM_CISO_FIELD_CLIP = 1,
    KELD_EVM_CISO_FIELD_GROUP = 2,
    KELD_EVM_CISO_FIELD_CLIP_NAME = 3,
    KELD_EVM_CISO_FIELD_NAME = 4,
    KELD_EVM_CISO_FIELD_STATUS_NAME = 5,
    KELD_EVM_CISO_FIELD_SOURCE = 8,
    KELD_EVM_CISO_FIELD_FROM = 14,
    KELD_EVM_CISO_FIELD_FROM_TEXT = 15,
    KELD_EVM_CISO_FIELD_DURATION = 18,
    KELD_EVM_CISO_FIELD_DATA = 20,
};
// Properties.
enum : uint32_t {
    KELD_EVM_CISO_PROP_COUNT = 0,
    KELD_EVM_CISO_PROP_RECORDING = 1,
};
// Owner messages: (list, message, data 1, data 2, refcon).
enum : uint32_t {
    KELD_EVM_CISO_MSG_READY = 0,
    KELD_EVM_CISO_MSG_DISPOSED = 1,
    KELD_EVM_CISO_MSG_LOADED = 2,     // &count
    KELD_EVM_CISO_MSG_ADDED = 3,      // &count, item
    KELD_EVM_CISO_MSG_CHANGED = 4,    // none, item
    KELD_EVM_CISO_MSG_REMOVED = 5,    // &count, &record id
    KELD_EVM_CISO_MSG_SORTED = 6,     // &count
};
typedef void (*KELD_EVM_CISO_OWNER)(uint32_t list, uint32_t message, void *data1, void *data2, uintptr_t refcon);

// A list (client null: this station's event link); its id, 0 on failure.
uint32_t KELD_EVM_CISO_NEW(const KELDACM_CLIENT_INFO *client, uint32_t options, KELD_EVM_CISO_OWNER hook,
                           uintptr_t refcon);
void KELD_EVM_CISO_DISPOSE(uint32_t list);
int32_t KELD_EVM_CISO_PROPERTY_GET(uint32_t list, uint32_t property, uint32_t *value);
// 1 with field 0 to 21 of the item at index; 1 unwritten above 21; 0 none.
int32_t KELD_EVM_CISO_ITEM_FIELD_GET(uint32_t list, uint32_t field, uint32_t index, void *value);
int32_t KELD_EVM_CISO_ITEM_INDEX_FIND_BY_ID(uint32_t list, uint32_t recordId, uint32_t *index, uint32_t clipId);
// The row set done (2) through a cursor of its own; 1 when it opened.
int32_t KELD_EVM_CISO_ITEM_MARK_AS_DONE(uint32_t list, uint32_t recordId);

// gKELD_COM_EVM's entries.
void KELD_EVM_CISO_REGISTER(void);
