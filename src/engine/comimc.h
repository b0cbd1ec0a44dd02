/*
 * comimc.h -- 'mcom', the content engine's bus module: the request
 * dispatcher, the event it acts on, the byte-order conversions of its
 * messages, and the transactions its changes run in.
 *
 * Every process registers KELDCOM_IMC_HOOK under 'mcom'. Where the engine
 * runs (gKELDCOM_ENG) it takes the requests of the table in comimc.cpp;
 * elsewhere it takes none, so they travel to the server. Its conversions
 * (modes 3 and 4) act on every station: they turn what a peer of the other
 * byte order wrote into ours. Payloads are big-endian.
 *
 * A request that changes the content base runs as a transaction turn on
 * 'KLDC': the hook copies what it needs into a KELDCOM_TRANS and queues it;
 * the turn's work (the transWork of the first module in place that does
 * that kind, comeng.h) ends it; its end answers the request and frees the
 * context.
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>
#include <vector>

#include "content/clipres.h"
#include "content/comreq.h"
#include "engine/comeng.h"

struct KELDACM_IMC_MSG;

// Request codes.
enum : uint32_t {
    KELDCOM_IMC_SYNC_CONTAINERS = 1,
    KELDCOM_IMC_DELETE = KELDCOM_REQ_DELETE,
    KELDCOM_IMC_MATERIAL_JOB = KELDCOM_REQ_MATERIAL_JOB,
    KELDCOM_IMC_GET_GRAPHICS_ADR = 4,
    KELDCOM_IMC_SET_GRAPHICS_ADR = 5,
    KELDCOM_IMC_GET_GRAPHICS_CONTAINER = 6,
    KELDCOM_IMC_SET_GRAPHICS_CONTAINER = 7,
    KELDCOM_IMC_GET_CONTAINER = 8,
    KELDCOM_IMC_SET_CONTAINER = 9,
    KELDCOM_IMC_GET_PREVIEW_DEVICE = 10,
    KELDCOM_IMC_SET_PREVIEW_DEVICE = 11,
    KELDCOM_IMC_ADD_MATERIAL = KELDCOM_REQ_ADD_MATERIAL,
    KELDCOM_IMC_ADD_REFERENCE = KELDCOM_REQ_ADD_REFERENCE,
    KELDCOM_IMC_CLIP_NAME = KELDCOM_REQ_CLIP_NAME,
    KELDCOM_IMC_COLLECT_GARBAGE = KELDCOM_REQ_COLLECT_GARBAGE,
    KELDCOM_IMC_GET_SETUP = 58,
    KELDCOM_IMC_SET_SETUP = 59,
    KELDCOM_IMC_RE_INDEX = 60,
    KELDCOM_IMC_PROP_GET = 61,
    KELDCOM_IMC_PROP_65 = 65,
    KELDCOM_IMC_PROP_68 = 68,
    KELDCOM_IMC_PROP_81 = 81,
    KELDCOM_IMC_FETCH_RELATED = KELDCOM_REQ_FETCH_RELATED,
    KELDCOM_IMC_MARKER_DESCRIPTIONS = 87,
    KELDCOM_IMC_CLIP_DESCRIPTIONS = 92,
    KELDCOM_IMC_DETACH_MATERIAL = KELDCOM_REQ_COPY_MATERIALS_ADD,
    KELDCOM_IMC_ATTACH_MATERIAL = KELDCOM_REQ_COPY_MATERIALS_REPLACE,
    KELDCOM_IMC_SET_CREATOR = KELDCOM_REQ_SET_CREATOR,
    KELDCOM_IMC_LAST_REQUEST = 99,
};
// Events the hook converts or reads.
enum : uint32_t {
    KELDCOM_EVENT_PROPERTY = 72,
    KELDCOM_EVENT_MATERIAL = 3320,
    KELDCOM_EVENT_MATERIAL_CLIP = 3323,
    KELDCOM_EVENT_PROXY_DONE = 3324,
    KELDCOM_EVENT_NEXT_PROXY = 3325,
    KELDCOM_EVENT_THINGS_DELETED = 3340,
};
// Payload sizes.
enum : uint32_t {
    KELDCOM_IMC_WORD_SIZE = 4,
    KELDCOM_IMC_QUAD_SIZE = 16,           // codes 2, 3, 93, 94
    KELDCOM_IMC_NAME_REC_SIZE = sizeof(KELDCOM_NAME_RECORD),   // codes 13, 14, 99
    KELDCOM_IMC_ADD_MATERIAL_HEADER = sizeof(KELDCOM_ADD_MATERIAL_HEAD),   // code 12, before the specs
    KELDCOM_IMC_PREVIEW_FIELD = 64,
};
// Name record (codes 13, 14, 99): KELDCOM_NAME_RECORD.
enum : uint32_t {
    KELDCOM_NAME_REC_SECOND = offsetof(KELDCOM_NAME_RECORD, second),
    KELDCOM_NAME_REC_NAME = offsetof(KELDCOM_NAME_RECORD, name),
    KELDCOM_NAME_REC_CONTAINER = offsetof(KELDCOM_NAME_RECORD, container),
};
// Bit 31 of the flags of codes 3 and 12: the answer comes from the work.
constexpr uint32_t KELDCOM_IMC_F_ANSWER_LATER = KELDCOM_REQ_F_ANSWER;

// One request's transaction.
struct KELDCOM_TRANS {
    uint32_t kind;                  // KELDCOM_TRANS_* (comeng.h)
    uint32_t thing;                 // the thing id or first request word
    uint32_t number;                // the transaction's number
    uint32_t flags;                 // the request's flags
    uint32_t type;                  // the thing type or second word
    KELDACM_IMC_MSG *message;       // the request to answer; null none
    std::vector<uint8_t> request;   // copy of a variable-size request (code 12), big-endian
    uint8_t name[KELDCOM_IMC_NAME_REC_SIZE];   // copy of a name record, big-endian
};

int32_t KELDCOM_IMC_HOOK(void *message, uint32_t code, void *data, uint32_t size, uint32_t refcon, uint32_t flags,
                         int32_t mode);

// The word of a user's rights that things of the type belong to.
uint32_t KELDCOM_IMC_AREA(uint32_t type);
// The user proved on the request's pipe holds the right (or full access)
// in that word of his rights; a request of this process passes. A refusal
// is logged.
int32_t KELDCOM_IMC_PERMITTED(KELDACM_IMC_MSG *m, uint32_t code, uint32_t word, uint32_t right);

// Queues a transaction of the kind for the request (message may be null)
// with its payload; 1 queued, 0 not (reported).
int32_t KELDCOM_TRANS_REQUEST(uint32_t kind, KELDACM_IMC_MSG *message, const void *data, uint32_t size);
// Transactions queued and not yet ended.
uint32_t KELDCOM_TRANS_COUNT(void);
// The base went with its queue: the contexts it held are freed unanswered.
void KELDCOM_TRANS_FORGET_ALL(void);
