/*
 * tvremote.h -- what a caller gives the link to the sibling playout
 * product's servers (complink.h, beside it): the fields of a clip creation,
 * and the link's calls as the batch manager's scripts reach them through
 * its handler table (gKELD_APPL_BATCH.tvRemote, appl.h), filled by the
 * content engine's registration. The link lives here, below the managers
 * that call it, so that a manager above the application may call it
 * directly.
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>

struct CLS_ADR;
struct CLS_CLIENT;

// What a create carries (texts length-prefixed, null for empty).
struct KELDTV_CLIP_CREATE {
    const uint8_t *name;
    const uint8_t *volume;
    uint32_t duration;          // frames
    uint16_t value132;
    const uint8_t *value136;    // 8 bytes or null
    const uint8_t *text144;
    uint32_t value208, value212;
    const uint8_t *file;        // at 216
    const uint8_t *text280;
    uint32_t clipId;            // at 344
    uint32_t value348;
    const uint8_t *description; // at 384
    const uint32_t *extra;      // at 484, null none
    const uint8_t *category[4];
};

// The link's three calls (client null: the link's own connection for the
// address). Null entries where the content engine is not built.
struct KELD_APPL_TV_REMOTE {
    int32_t (*createClip)(const CLS_ADR *address, CLS_CLIENT *client, const KELDTV_CLIP_CREATE *clip,
                          uint32_t *clipIdOut);
    int32_t (*deleteClip)(const CLS_ADR *address, CLS_CLIENT *client, const uint8_t *name, uint32_t clipId);
    int32_t (*clipSetProp)(const CLS_ADR *address, CLS_CLIENT *client, uint32_t clipId, uint8_t flag,
                           const uint8_t *property, const char *value);
};
