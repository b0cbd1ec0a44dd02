/*
 * comclipsrv.h -- the content engine's answers about a clip's materials:
 * the clips related to a clip (request 84, answer 85), copying one clip's
 * materials to another (93 adds, 94 replaces) and recording a clip's
 * creator (99). The requests and their payloads are content/clipres.h's.
 *
 * Related clips: the clip's component rows (of the components asked for)
 * give its materials; every other clip with a row on one of them is
 * related. Exactly one answer 85 ends every search.
 *
 * Copying materials, on the local base:
 *  1 the destination clip is read (its name goes into the messages), then
 *    the source clip when one is named;
 *  2 the source's rows are cloned onto the destination (new ids) and the
 *    destination loses its "new" flag (4);
 *  3 with replace, the destination's own earlier rows are removed only
 *    after the clones are in, so a failure never leaves the clip without
 *    materials; with replace and no source they are simply removed and the
 *    flag set;
 *  4 the destination takes the source's duration, offset, in and out and
 *    base material, and is stored;
 *  5 event 3357 (with a source) or 3356 (without), 324 bytes whose first
 *    word is the destination, and system message 113 with its name to the
 *    client named; any failure sends 114 with the name, ": " and a reason.
 *
 * Creator: only when the engine's set-up makes creators automatic, for a
 * clip and a name that is not empty: property "CREA" of the clip, a text.
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>

#include "app/imc.h"

struct KELDACM_IMC_MSG;
struct NTM_CURS;

// Events of a copy's end.
enum : uint32_t {
    KELDCOM_EVENT_CLIP_MATERIALS = 3357,
    KELDCOM_EVENT_CLIP_SIZE = 324,
};
// System messages of a copy's end.
enum : uint32_t {
    KELDCOM_SYSMESS_COPY_DONE = 113,
    KELDCOM_SYSMESS_COPY_FAILED = 114,
};

// Request 84 (big-endian); 1 taken (answered now or by the search), 0 not
// (a payload that does not hold its count).
int32_t KELDCOM_CLIP_FETCH_RELATED_SRV(KELDACM_IMC_MSG *message, const void *request, uint32_t size);
// Requests 93 and 94.
void KELDCOM_CLIP_ATTACH_CLIP_MATERIAL_SRV(uint32_t source, uint32_t destination, int32_t replace, uint32_t clientId);
// Request 99: the name record, big-endian.
void KELDCOM_CLIP_SET_CREATOR_SRV(const uint8_t *nameRecord);

// Searches running (tests); all ended, their requests released (the stop).
uint32_t _KELDCOM_CLIP_RELATED_SRV_COUNT(void);
void KELDCOM_CLIP_RELATED_SRV_KILL(void);

// The insert of the cloned rows; tests put a failing one in.
struct KELDCOM_CLIPSRV_OPS {
    int32_t (*insert)(NTM_CURS *rows);
};
extern KELDCOM_CLIPSRV_OPS gKELDCOM_CLIPSRV_OPS;
