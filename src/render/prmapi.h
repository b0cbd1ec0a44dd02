/*
 * prmapi.h -- the proxy and render manager's calls: each packs one 'mprm'
 * request big-endian and sends it on the message bus. Where the engine
 * runs in this process its hook answers; on a workstation the bus carries
 * the request to the server, which answers the same codes.
 *
 *   request                      payload                      replies
 *   1 create proxies             KELDPRM_CREATE_REQUEST, ids   1, no payload
 *   3 get set-up                 none                         3 with KELD_PRM_SETUP
 *   4 set set-up                 KELD_PRM_SETUP               0, no payload
 *   5 render job                 KELD_RFU_JOB                 12 ..., then 5: none done, 4 bytes failed
 *   6 proxy now                  the request with one clip    12 ..., then 7 or 8 (KELD_PRM_PROXY_INFO)
 *   9 proxy format list          none                         10 (KELD_PRM_FORMAT_ENTRY each) or 11
 *
 * Replies 12 (KELD_PRM_PROGRESS) are not final: the bus keeps the request
 * open, and its reply hook hears each with last 0, until the final reply.
 * A reply hook reads a progress or the render result through the readers
 * below, which take the reply's order into account.
 *
 * Events, broadcast through the server to every station (324 bytes,
 * big-endian, the rest zero):
 *   3324 a proxy generation ended without failure: clip, format, proxy material (0 none made)
 *   3325 a live proxy grew: clip, proxy material, 0 the first of a generation, 1 later ones
 *
 * A call that cannot send reports why through the core's message queue.
 * Main thread only.
 */
#pragma once
#include <cstddef>
#include <cstdint>

#include "app/imc.h"
#include "render/prmrec.h"

/* ---- 'mprm' message codes ---- */

enum : uint32_t {
    KELDPRM_MSG_CREATE_PROXIES = 1,   // request, and its reply
    KELDPRM_MSG_SETUP_GET = 3,        // request, and its reply with the set-up
    KELDPRM_MSG_SETUP_SET = 4,
    KELDPRM_MSG_RENDER_JOB = 5,       // request, and its final reply
    KELDPRM_MSG_PROXY_NOW = 6,
    KELDPRM_MSG_PROXY_MADE = 7,       // final replies of 6
    KELDPRM_MSG_PROXY_NOT_MADE = 8,
    KELDPRM_MSG_FORMAT_LIST = 9,
    KELDPRM_MSG_FORMATS = 10,         // replies of 9
    KELDPRM_MSG_NO_FORMATS = 11,
    KELDPRM_MSG_PROGRESS = 12,        // not final
};

// Results of a render job's final reply 5 with a payload.
enum : int32_t {
    KELDPRM_RESULT_DONE = 0,
    KELDPRM_RESULT_START_FAILED = 12,
    KELDPRM_RESULT_FAILED = 14,       // or cancelled
    KELDPRM_RESULT_TIMEOUT = 15,
    KELDPRM_RESULT_MALFORMED = -2,    // a final reply that is not one of the above
};
constexpr uint32_t KELDPRM_RESULT_SIZE = 4;

/* ---- the proxy creation request (codes 1 and 6) ---- */

constexpr uint32_t KELDPRM_CREATE_HEADER = 60;
constexpr uint32_t KELDPRM_CREATE_F_MATERIALS = 0x1;   // the ids are material ids (code 1)

struct KELDPRM_CREATE_REQUEST {
    uint32_t count;         // ids at +60; code 6 always 1
    uint32_t container;     // 'MCON' id, 0 the set-up's default
    uint32_t flags;         // KELDPRM_CREATE_F_*, code 6 0
    uint32_t delay;         // seconds before the rows fall due (0 is taken as 1); code 6 0
    uint32_t format;        // 'PXYT' row id, 0 the manager's own set-up
    uint32_t priority;      // code 6: the low 16 bits, signed, 0 the defaults; code 1 zero
    uint32_t zero24[9];
};
static_assert(sizeof(KELDPRM_CREATE_REQUEST) == KELDPRM_CREATE_HEADER &&
              offsetof(KELDPRM_CREATE_REQUEST, priority) == 20);

// The size of a request with count ids, 0 when it would not fit 32 bits.
constexpr uint32_t KELDPRM_CREATE_SIZE(uint32_t count)
{
    return count > (UINT32_MAX - KELDPRM_CREATE_HEADER) / 4 ? 0 : KELDPRM_CREATE_HEADER + 4 * count;
}

/* ---- the events ---- */

constexpr uint32_t KELDPRM_EVENT_SIZE = 324;

struct KELDPRM_PROXY_EVENT {
    uint32_t clipId;
    uint32_t second;   // 3324: format id; 3325: proxy material
    uint32_t third;    // 3324: proxy material; 3325: 0 first, 1 later
    uint8_t zero12[KELDPRM_EVENT_SIZE - 12];
};
static_assert(sizeof(KELDPRM_PROXY_EVENT) == KELDPRM_EVENT_SIZE);

// The wire payloads of 3324 and 3325 (KELDACM_EVENT_PROXY_DONE, _NEXT_PROXY).
KELDPRM_PROXY_EVENT KELDPRM_PROXY_DONE_EVENT(uint32_t clipId, uint32_t formatId, uint32_t materialId);
KELDPRM_PROXY_EVENT KELDPRM_NEXT_PROXY_EVENT(uint32_t clipId, uint32_t materialId, int32_t later);

/* ---- the calls ---- */

// Queues proxies of the clips (or materials, with flags 1) into the
// container after the delay; code 1, no reply. Nothing is sent without
// memory or without ids for a count.
void KELDPRM_CREATE_PROXIES(const uint32_t *ids, uint32_t count, uint32_t container, uint32_t flags, uint32_t delay,
                            uint32_t format);
// The proxy of one clip now (code 6), answered to reply; the bus's send
// result (0 not sent).
int32_t KELDPRM_CREATE_CLIP_PROXY_ASYNC(uint32_t clipId, uint32_t container, uint32_t format,
                                        KELDACM_IMC_REPLY_HOOK reply, uintptr_t reference, uint32_t priority);
// A render job (code 5; the caller's native record, sent as a converted
// copy), answered to reply; the bus's send result.
int32_t KELDPRM_EXECUTE_RFU_JOB(const KELD_RFU_JOB *job, KELDACM_IMC_REPLY_HOOK reply, uintptr_t reference);

/* ---- reading the replies ---- */

// A reply 12 in this host's order: 1 when it is one (72 bytes), its counts
// read in the order the reply came in.
int32_t KELDPRM_PROGRESS_READ(uint32_t code, const void *data, uint32_t size, int32_t foreignOrder,
                              KELD_PRM_PROGRESS *progress);
// The outcome of a final reply to a render job: KELDPRM_RESULT_DONE for a
// 5 without payload, the result code of a 5 with one, KELDACM_IMC_LOST
// when the request was lost, KELDPRM_RESULT_MALFORMED (reported) else.
int32_t KELDPRM_RENDER_RESULT(uint32_t code, const void *data, uint32_t size, int32_t foreignOrder);
