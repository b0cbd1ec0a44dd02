/*
 * clipres.h -- a clip resolved into the materials it plays: its component
 * rows ('COME': clip, component, track, material, offset, size, trim) and
 * the material records ('MEDI') they point at, each made a material
 * specification and completed from its row. Also the requests to the
 * content module around a clip's materials: the clips related to a clip
 * (sharing one of its materials), copying one clip's materials to
 * another, and recording a clip's creator.
 *
 * A material is playable when its status ('MSTA') is 2, 3 or 6.
 *
 * Requests to 'mcom', big-endian:
 *   CODE  PAYLOAD                                            ANSWER
 *   84    KELDCOM_RELATED_HEAD (16) + n x u32 component ids  85
 *   93    KELDCOM_COPY_MATERIALS (16): add to the destination's rows
 *   94    KELDCOM_COPY_MATERIALS (16): replace them          empty, at once
 *   99    KELDCOM_NAME_RECORD (576): "clip", clip id, name   empty, at once
 *
 * KELDCOM_RELATED_HEAD (request 84, answer 85):
 *   OFFSET SIZE DESCRIPTION
 *   0      4    clip record id
 *   4      4    job id of the requester
 *   8      4    request: 0. Answer: byte 8 found (1 with ids); the word is 1
 *               when the search ended without a result, 0 on a failure
 *   12     4    count of the ids that follow
 *   16     4n   request: component ids (none: all); answer: related clips
 *
 * KELDCOM_COPY_MATERIALS (93, 94):
 *   0      4    source clip (0: none; with 94 the destination is emptied)
 *   4      4    0
 *   8      4    destination clip
 *   12     4    client to tell the outcome (system messages 113, 114), 0 none
 *
 * Main thread only.
 */
#pragma once
#include <cstddef>
#include <cstdint>

#include "app/matspec.h"
#include "core/cpt.h"

struct KELDACM_CLIENT_INFO;

// Material statuses ('MSTA' record ids).
enum : uint32_t {
    KELDCOM_MSTA_CREATED = 1,
    KELDCOM_MSTA_READY = 2,
    KELDCOM_MSTA_OFFLINE = 3,
    KELDCOM_MSTA_FLUSHED = 4,
    KELDCOM_MSTA_MISSING = 5,
    KELDCOM_MSTA_TRANSCODING = 6,
    KELDCOM_MSTA_TRANSCODE_DUE = 7,
};
inline bool KELDCOM_MSTA_PLAYABLE(uint32_t status)
{
    return status == KELDCOM_MSTA_READY || status == KELDCOM_MSTA_OFFLINE || status == KELDCOM_MSTA_TRANSCODING;
}
// The component argument that takes every row and every status.
constexpr uint32_t KELDCOM_COMPONENT_ALL = 0xFFFFFFFF;

// Request and answer codes of 'mcom'.
enum : uint32_t {
    KELDCOM_REQ_FETCH_RELATED = 84,
    KELDCOM_REQ_RELATED_ANSWER = 85,
    KELDCOM_REQ_COPY_MATERIALS_ADD = 93,
    KELDCOM_REQ_COPY_MATERIALS_REPLACE = 94,
    KELDCOM_REQ_SET_CREATOR = 99,
};

struct KELDCOM_RELATED_HEAD {
    uint32_t clipId;
    uint32_t jobId;
    uint8_t found;      // answer
    uint8_t ended[3];   // answer: low bytes of the word at 8 (see above)
    uint32_t count;
};
static_assert(sizeof(KELDCOM_RELATED_HEAD) == 16 && offsetof(KELDCOM_RELATED_HEAD, count) == 12);
// The ids a request or answer may carry.
constexpr uint32_t KELDCOM_RELATED_MAX = 0x100000;

struct KELDCOM_COPY_MATERIALS {
    uint32_t source;
    uint32_t zero4;
    uint32_t destination;
    uint32_t clientId;
};
static_assert(sizeof(KELDCOM_COPY_MATERIALS) == 16);

// Words 0, 4 and 12 of a request 84 or an answer 85, in place (their own
// inverse); the ids are the reader's. 1 when converted.
int32_t KELDCOM_CLIP_FETCH_RELATED_SWIXEL(void *data, uint32_t size);

/* ---- resolution ------------------------------------------------------------------------ */

// A clip resolved asynchronously: the result the hook receives.
struct KELDCOM_CLIP2MAT_RESULT {
    KELD_MATERIAL_SPEC *specs;   // a block (core/memory.h), owned
    uint32_t count;
    uint8_t name[64];            // 'NAME'
    uint8_t number[64];          // 'NUMB'
    CPD duration;                // 'DURA'
    uint32_t from;               // 'FROM'
    uint32_t to;                 // 'TO  '
    uint32_t clipId;
};
// (result or null when the clip is not there or the server refused a
// cursor, refcon). The result is the hook's (KELDCOM_CLIP2MATERIALS_DISPOSE).
typedef void (*KELDCOM_CLIP2MAT_HOOK)(KELDCOM_CLIP2MAT_RESULT *result, uintptr_t refcon);

// Resolves a clip now, on the client's content connection (the local base
// without a client). *specs: a block of specifications or null; the new
// ones are appended (it may move); *count their number. specs null: the
// built block is freed. component: 0 every row, a component id only its
// rows, KELDCOM_COMPONENT_ALL every row whatever the material's status.
// Each output may be null; asking for one fetches the clip, which must be
// there. 1 when the block holds a specification, else 0.
int32_t KELDCOM_CLIP2MATERIALS(const KELDACM_CLIENT_INFO *client, uint32_t clipId, KELD_MATERIAL_SPEC **specs,
                               uint16_t *count, uint32_t component, uint8_t *name, CPD *duration, uint32_t *from,
                               uint32_t *to, uint8_t *number, uint8_t *description);
// The same later: the hook hears once. specs (a block or null) becomes the
// result's. 1 when begun.
int32_t KELDCOM_CLIP2MATERIALS_ASYNC(const KELDACM_CLIENT_INFO *client, uint32_t clipId, KELD_MATERIAL_SPEC *specs,
                                     uint32_t component, KELDCOM_CLIP2MAT_HOOK hook, uintptr_t refcon);
// Frees the specifications' data blocks (last first), the block and the
// result; clears *result.
void KELDCOM_CLIP2MATERIALS_DISPOSE(KELDCOM_CLIP2MAT_RESULT **result);
// Resolutions running (tests).
uint32_t _KELDCOM_CLIP2MAT_JOB_COUNT(void);

/* ---- related clips ----------------------------------------------------------------------- */

// (job, found, clip, ids or null (the hook's, MEM_DISPOSE_PTR), count, refcon)
typedef void (*KELDCOM_RELATED_HOOK)(uint32_t job, uint32_t found, uint32_t clipId, uint32_t *ids, uint32_t count,
                                     uintptr_t refcon);
// The clips sharing a material of the clip's rows (of those components
// when count > 0). The job id, or 0 when nothing was sent.
uint32_t KELDCOM_CLIP_FETCH_RELATED(uint32_t clipId, const uint32_t *components, uint32_t count,
                                    KELDCOM_RELATED_HOOK hook, uintptr_t refcon);
// The job dropped; its answer is then ignored.
void KELDCOM_CLIP_FETCH_RELATED_ABORT(uint32_t job);
void _KELDCOM_CLIP_FETCH_RELATED_IMC_REPLY_HOOK(uint32_t code, void *data, uint32_t size, uintptr_t refcon,
                                                int32_t foreignOrder, int32_t last);
// Jobs waiting (tests); all dropped (tests).
uint32_t _KELDCOM_CLIP_FETCH_RELATED_JOBS(void);
void _KELDCOM_CLIP_FETCH_RELATED_RESET(void);

/* ---- requests ------------------------------------------------------------------------- */

// Code 94 (replace) or 93 (add); 1 when sent.
int32_t KELDCOM_CLIP_ATTACH_CLIP_MATERIAL(uint32_t source, uint32_t destination, int32_t replace, uint32_t clientId);
// Code 99 with the name (length-prefixed; over 63 characters: 60 and three
// dots); 0 for clip 0 or all ones, or an empty name.
int32_t KELDCOM_CLIP_SET_CREATOR(uint32_t clipId, const uint8_t *name);
