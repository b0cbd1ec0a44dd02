/*
 * comimc.cpp -- the 'mcom' hook (comimc.h).
 *
 * Requests (mode 2), taken only where the engine runs. Each row names its
 * code, the payload it accepts and its handler; a payload of another size
 * is not taken, so the sender hears from the bus that nobody handled it.
 * Answers "at once" are given inside the hook, "later" by the transaction
 * or the server that did the work.
 *
 *   CODE        PAYLOAD                 ANSWER                  TAKEN
 *   1           u32 container or none   empty, at once          yes
 *   2           16                      empty, later            when queued (id > 2 or a sweep)
 *   3           16                      at once / by the job    yes
 *   4, 6, 8     -                       the value               yes
 *   5, 7, 9     456, 4, 4               empty, at once          yes
 *   10          -                       the text (length + 1)   yes
 *   11          a text that fits        empty, at once          yes
 *   12          16 + 3880 x count       later                   when queued
 *   13          576                     empty, at once          when queued
 *   14          576                     the record, later       when queued
 *   15          -                       empty, later            when queued
 *   58          -                       the 1556 bytes          yes
 *   59          1556                    empty, at once          yes
 *   60, 87, 92  4                       empty, at once          no
 *   61..81      property server's       as it answers           as it says
 *   84          fetch-related           as it answers           as it says
 *   93, 94, 99  16, 16, 576             empty, at once          yes
 *
 * Rights, checked here for what stations send (a request of this process
 * passes: its callers checked their own user): settings writes (5, 7, 9,
 * 11, 59) and the work on the whole base (1, 60) need full access to the
 * configuration, a delete (2) the delete right of the thing's area, adds
 * (12, 13) the create right on materials, a material job (3) the modify
 * right on materials and clips (and create on clips where it makes its
 * clip), the collection and the description conversions (15, 87, 92) the
 * delete right on materials, copied materials and creators (93, 94, 99)
 * the modify right on clips. Every right is a proved user's, never the
 * guest's; full access stands for any. A refusal is logged and not taken.
 */
#include "engine/comimc.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

#include "app/acmadmit.h"
#include "app/acmeng.h"
#include "app/acmrec.h"
#include "app/imc.h"
#include "app/swixel.h"
#include "app/sysmess.h"
#include "core/byteorder.h"
#include "core/msgqueue.h"
#include "core/types.h"
#include "db/record.h"
#include "db/trans.h"
#include "engine/comdb.h"
#include "engine/comdel.h"
#include "engine/comeng.h"

namespace {

std::vector<KELDCOM_TRANS *> sTrans;   // queued, not yet ended

void swap32At(uint8_t *p) { CORE_PUT_BE32(p, CORE_BE(CORE_GET_BE32(p))); }
void swap16At(uint8_t *p) { CORE_PUT_BE16(p, CORE_BE(CORE_GET_BE16(p))); }
void swapWords(uint8_t *p, uint32_t count)
{
    for (uint32_t i = 0; i < count; i++) swap32At(p + 4 * i);
}

void refuse(uint32_t code, const char *why, uint32_t value)
{
    char info[96];
    snprintf(info, sizeof info, "code %u: %s %u", code, why, value);
    CP_CORE_MESSAGEC("[COM] Request not taken", -1, info, KELDCOM_LOCATION, 0, CP_MSG_LEVEL_ERROR);
}

bool settingsWrite(KELDACM_IMC_MSG *m, uint32_t code)
{
    return KELDCOM_IMC_PERMITTED(m, code, KELDACM_RIGHTS_GENERAL, NTM_ACCESS_FULL);
}

void answer(KELDACM_IMC_MSG *m, uint32_t code = 0, const void *data = nullptr, uint32_t size = 0)
{
    KELDACM_IMC_REPLY(m, code, data, size, 0);
}

// The settings changed by a request: kept at once, and the file written.
void stored(KELDACM_IMC_MSG *m)
{
    KELDCOM_SETUP_WRITE(&gKELDCOM_ENG->setup, &gKELDCOM_ENG->folder);
    answer(m);
}

uint8_t *setupBytes(void) { return reinterpret_cast<uint8_t *>(&gKELDCOM_ENG->setup); }

/* ---- the handlers: (message, code, payload, size) -> taken ---- */

typedef int32_t (*Handler)(KELDACM_IMC_MSG *m, uint32_t code, uint8_t *data, uint32_t size, uint32_t flags);

// Work on the whole base (every container synchronised, the full
// re-index): full access to the configuration.
bool wholeBase(KELDACM_IMC_MSG *m, uint32_t code)
{
    return KELDCOM_IMC_PERMITTED(m, code, KELDACM_RIGHTS_GENERAL, NTM_ACCESS_FULL);
}

int32_t syncContainers(KELDACM_IMC_MSG *m, uint32_t code, uint8_t *data, uint32_t size, uint32_t)
{
    if (!wholeBase(m, code)) return 0;
    KELDCOM_MODULE_CALL<&KELDCOM_MODULE::containerSync>(KELDCOM_MOD_CONTAINERS,
                                                         size == KELDCOM_IMC_WORD_SIZE ? CORE_GET_BE32(data) : 0);
    answer(m);
    return 1;
}

int32_t deleteThing(KELDACM_IMC_MSG *m, uint32_t code, uint8_t *data, uint32_t size, uint32_t)
{
    if (!KELDCOM_IMC_PERMITTED(m, code, KELDCOM_IMC_AREA(CORE_GET_BE32(data + 8)), NTM_ACCESS_DELETE)) return 0;
    // A bin goes only as its user's thing access lets it.
    if (CORE_GET_BE32(data + 8) == CP_FOURCC("pbin") &&
        (KELDACM_PIPE_THING_ACCESS(KELDACM_IMC_MSG_PIPE(m), CP_FOURCC("pbin"), CORE_GET_BE32(data)) &
         KELDACM_BIN_ACCESS_NOT_DELETABLE)) {
        refuse(code, "bin not deletable for user", _KELDACM_PIPE_VERIFIED_USER(KELDACM_IMC_MSG_PIPE(m)));
        return 0;
    }
    // Ids 0 to 2 are no things of their own; a sweep of materials names none.
    const bool sweep = CORE_GET_BE32(data + 8) == CP_FOURCC("mate") && (CORE_GET_BE32(data + 4) & KELDCOM_DEL_F_SWEEP);
    if ((CORE_GET_BE32(data) <= 2 && !sweep) || !KELDCOM_TRANS_REQUEST(KELDCOM_TRANS_DELETE, m, data, size)) {
        answer(m);
        return 0;
    }
    return 1;
}

// A material job changes the material and the clip it goes with, and
// makes that clip when it names none.
int32_t materialJob(KELDACM_IMC_MSG *m, uint32_t code, uint8_t *data, uint32_t, uint32_t)
{
    const uint32_t flags = CORE_GET_BE32(data + 4);
    const bool makesClip = (flags & KELDCOM_REQ_F_ATTACH) && !CORE_GET_BE32(data + 8);
    if (!KELDCOM_IMC_PERMITTED(m, code, KELDACM_RIGHTS_MATERIALS, NTM_ACCESS_MODIFY) ||
        !KELDCOM_IMC_PERMITTED(m, code, KELDACM_RIGHTS_CLIPS, NTM_ACCESS_MODIFY) ||
        (makesClip && !KELDCOM_IMC_PERMITTED(m, code, KELDACM_RIGHTS_CLIPS, NTM_ACCESS_CREATE)))
        return 0;
    const bool queued = KELDCOM_MODULE_CALL<&KELDCOM_MODULE::materialJob>(KELDCOM_MOD_CJOB, m, CORE_GET_BE32(data),
                                                                         flags, CORE_GET_BE32(data + 8));
    // Without a job nobody else would answer.
    if (!queued || !(flags & KELDCOM_IMC_F_ANSWER_LATER)) answer(m);
    return 1;
}

int32_t getGraphicsAdr(KELDACM_IMC_MSG *m, uint32_t code, uint8_t *, uint32_t, uint32_t)
{
    answer(m, code, gKELDCOM_ENG->setup.graphicsAdr, KELDCOM_SETUP_ADR_SIZE);
    return 1;
}

int32_t setGraphicsAdr(KELDACM_IMC_MSG *m, uint32_t code, uint8_t *data, uint32_t, uint32_t)
{
    if (!settingsWrite(m, code)) return 0;
    memcpy(gKELDCOM_ENG->setup.graphicsAdr, data, KELDCOM_SETUP_ADR_SIZE);
    stored(m);
    return 1;
}

// The word each get / set pair keeps.
size_t wordAt(uint32_t code)
{
    return code <= KELDCOM_IMC_SET_GRAPHICS_CONTAINER ? offsetof(KELDCOM_SETUP, graphicsContainer)
                                                      : offsetof(KELDCOM_SETUP, container);
}

int32_t getWord(KELDACM_IMC_MSG *m, uint32_t code, uint8_t *, uint32_t, uint32_t)
{
    answer(m, code, setupBytes() + wordAt(code), KELDCOM_IMC_WORD_SIZE);
    return 1;
}

int32_t setWord(KELDACM_IMC_MSG *m, uint32_t code, uint8_t *data, uint32_t, uint32_t)
{
    if (!settingsWrite(m, code)) return 0;
    memcpy(setupBytes() + wordAt(code), data, KELDCOM_IMC_WORD_SIZE);
    stored(m);
    return 1;
}

int32_t getPreviewDevice(KELDACM_IMC_MSG *m, uint32_t code, uint8_t *, uint32_t, uint32_t)
{
    const uint8_t *text = gKELDCOM_ENG->setup.previewDevice;
    const uint32_t n = std::min<uint32_t>(text[0], KELDCOM_IMC_PREVIEW_FIELD - 1);   // a damaged file
    uint8_t out[KELDCOM_IMC_PREVIEW_FIELD];
    out[0] = uint8_t(n);
    memcpy(out + 1, text + 1, n);
    answer(m, code, out, n + 1);
    return 1;
}

int32_t setPreviewDevice(KELDACM_IMC_MSG *m, uint32_t code, uint8_t *data, uint32_t, uint32_t)
{
    if (!settingsWrite(m, code)) return 0;
    uint8_t *field = gKELDCOM_ENG->setup.previewDevice;
    memset(field, 0, KELDCOM_IMC_PREVIEW_FIELD);
    memcpy(field, data, data[0] + 1u);
    stored(m);
    return 1;
}

int32_t addMaterial(KELDACM_IMC_MSG *m, uint32_t code, uint8_t *data, uint32_t size, uint32_t)
{
    if (!KELDCOM_IMC_PERMITTED(m, code, KELDACM_RIGHTS_MATERIALS, NTM_ACCESS_CREATE)) return 0;
    if (!KELDCOM_TRANS_REQUEST(KELDCOM_TRANS_ADD_MATERIAL, m, data, size)) {
        answer(m);
        return 0;
    }
    return 1;
}

int32_t addReference(KELDACM_IMC_MSG *m, uint32_t code, uint8_t *data, uint32_t size, uint32_t)
{
    if (!KELDCOM_IMC_PERMITTED(m, code, KELDACM_RIGHTS_MATERIALS, NTM_ACCESS_CREATE)) return 0;
    if (!KELDCOM_TRANS_REQUEST(KELDCOM_TRANS_ADD_REFERENCE, m, data, size)) return 0;
    answer(m);
    return 1;
}

int32_t clipName(KELDACM_IMC_MSG *m, uint32_t, uint8_t *data, uint32_t size, uint32_t)
{
    if (!KELDCOM_TRANS_REQUEST(KELDCOM_TRANS_CLIP_NAME, m, data, size)) {
        answer(m);
        return 0;
    }
    return 1;
}

// The collection, and the conversions of descriptions that replace what
// they convert: the delete right on materials.
bool removesMaterial(KELDACM_IMC_MSG *m, uint32_t code)
{
    return KELDCOM_IMC_PERMITTED(m, code, KELDACM_RIGHTS_MATERIALS, NTM_ACCESS_DELETE);
}

int32_t collectGarbage(KELDACM_IMC_MSG *m, uint32_t code, uint8_t *, uint32_t, uint32_t)
{
    if (!removesMaterial(m, code)) return 0;
    if (!KELDCOM_TRANS_REQUEST(KELDCOM_TRANS_GARBAGE, m, nullptr, 0)) {
        answer(m);
        return 0;
    }
    return 1;
}

int32_t getSetup(KELDACM_IMC_MSG *m, uint32_t code, uint8_t *, uint32_t, uint32_t)
{
    answer(m, code, &gKELDCOM_ENG->setup, KELDCOM_SETUP_SIZE);
    return 1;
}

int32_t setSetup(KELDACM_IMC_MSG *m, uint32_t code, uint8_t *data, uint32_t, uint32_t)
{
    if (!settingsWrite(m, code)) return 0;
    memcpy(&gKELDCOM_ENG->setup, data, KELDCOM_SETUP_SIZE);
    stored(m);
    return 1;
}

// Started and answered, yet reported as not taken: the bus's notice
// follows the answer, and the sender's reply hook has already gone.
int32_t reIndex(KELDACM_IMC_MSG *m, uint32_t code, uint8_t *data, uint32_t, uint32_t)
{
    if (!wholeBase(m, code)) return 0;
    KELDCOM_MODULE_CALL<&KELDCOM_MODULE::reIndex>(KELDCOM_MOD_FINDER, CORE_GET_BE32(data));
    answer(m);
    return 0;
}

int32_t describeToProperties(KELDACM_IMC_MSG *m, uint32_t code, uint8_t *data, uint32_t, uint32_t)
{
    if (!removesMaterial(m, code)) return 0;
    const uint32_t type = code == KELDCOM_IMC_MARKER_DESCRIPTIONS ? CP_FOURCC("mark") : CP_FOURCC("clip");
    KELDCOM_MODULE_CALL<&KELDCOM_MODULE::describeToProperties>(KELDCOM_MOD_KEYS, type, CORE_GET_BE32(data));
    answer(m);
    return 0;
}

int32_t property(KELDACM_IMC_MSG *m, uint32_t code, uint8_t *data, uint32_t size, uint32_t flags)
{
    return KELDCOM_MODULE_CALL<&KELDCOM_MODULE::propHandle>(KELDCOM_MOD_PROP, m, code, data, size, flags);
}

int32_t fetchRelated(KELDACM_IMC_MSG *m, uint32_t, uint8_t *data, uint32_t size, uint32_t flags)
{
    return KELDCOM_MODULE_CALL<&KELDCOM_MODULE::fetchRelated>(KELDCOM_MOD_PROP, m, data, size, flags);
}

// Writes to a clip the bus carries past the base's admission: the modify
// right on clips.
bool modifiesClip(KELDACM_IMC_MSG *m, uint32_t code)
{
    return KELDCOM_IMC_PERMITTED(m, code, KELDACM_RIGHTS_CLIPS, NTM_ACCESS_MODIFY);
}

int32_t attachMaterial(KELDACM_IMC_MSG *m, uint32_t code, uint8_t *data, uint32_t, uint32_t)
{
    if (!modifiesClip(m, code)) return 0;
    const bool attach = code == KELDCOM_IMC_ATTACH_MATERIAL;
    KELDCOM_MODULE_CALL<&KELDCOM_MODULE::attachClipMaterial>(KELDCOM_MOD_PROP, CORE_GET_BE32(data),
                                                             CORE_GET_BE32(data + 8), attach, CORE_GET_BE32(data + 12));
    answer(m);
    return 1;
}

int32_t setCreator(KELDACM_IMC_MSG *m, uint32_t code, uint8_t *data, uint32_t, uint32_t)
{
    if (!modifiesClip(m, code)) return 0;
    KELDCOM_MODULE_CALL<&KELDCOM_MODULE::setCreator>(KELDCOM_MOD_PROP, data);
    answer(m);
    return 1;
}

/* ---- payload rules ---- */

bool anySize(const uint8_t *, uint32_t) { return true; }
template <uint32_t N> bool exactly(const uint8_t *data, uint32_t size) { return data && size == N; }
// A length byte whose text lies in the payload and fits the field.
bool fittingText(const uint8_t *data, uint32_t size)
{
    return data && size >= 1 && data[0] < KELDCOM_IMC_PREVIEW_FIELD && data[0] <= size - 1;
}
// The header and every specification it counts.
bool materialsHeld(const uint8_t *data, uint32_t size)
{
    if (!data || size < KELDCOM_IMC_ADD_MATERIAL_HEADER) return false;
    return CORE_GET_BE16(data + 8) <= (size - KELDCOM_IMC_ADD_MATERIAL_HEADER) / KELD_SWXL_MATERIAL_SIZE;
}

struct Request {
    uint32_t code;
    bool (*accepts)(const uint8_t *data, uint32_t size);
    Handler handle;
};

constexpr uint32_t kAdr = KELDCOM_SETUP_ADR_SIZE, kWord = KELDCOM_IMC_WORD_SIZE, kQuad = KELDCOM_IMC_QUAD_SIZE,
                   kName = KELDCOM_IMC_NAME_REC_SIZE;

const Request kRequests[] = {
    {KELDCOM_IMC_SYNC_CONTAINERS, anySize, syncContainers},
    {KELDCOM_IMC_DELETE, exactly<kQuad>, deleteThing},
    {KELDCOM_IMC_MATERIAL_JOB, exactly<kQuad>, materialJob},
    {KELDCOM_IMC_GET_GRAPHICS_ADR, anySize, getGraphicsAdr},
    {KELDCOM_IMC_SET_GRAPHICS_ADR, exactly<kAdr>, setGraphicsAdr},
    {KELDCOM_IMC_GET_GRAPHICS_CONTAINER, anySize, getWord},
    {KELDCOM_IMC_SET_GRAPHICS_CONTAINER, exactly<kWord>, setWord},
    {KELDCOM_IMC_GET_CONTAINER, anySize, getWord},
    {KELDCOM_IMC_SET_CONTAINER, exactly<kWord>, setWord},
    {KELDCOM_IMC_GET_PREVIEW_DEVICE, anySize, getPreviewDevice},
    {KELDCOM_IMC_SET_PREVIEW_DEVICE, fittingText, setPreviewDevice},
    {KELDCOM_IMC_ADD_MATERIAL, materialsHeld, addMaterial},
    {KELDCOM_IMC_ADD_REFERENCE, exactly<kName>, addReference},
    {KELDCOM_IMC_CLIP_NAME, exactly<kName>, clipName},
    {KELDCOM_IMC_COLLECT_GARBAGE, anySize, collectGarbage},
    {KELDCOM_IMC_GET_SETUP, anySize, getSetup},
    {KELDCOM_IMC_SET_SETUP, exactly<KELDCOM_SETUP_SIZE>, setSetup},
    {KELDCOM_IMC_RE_INDEX, exactly<kWord>, reIndex},
    {KELDCOM_IMC_PROP_GET, anySize, property},
    {KELDCOM_IMC_PROP_65, anySize, property},
    {KELDCOM_IMC_PROP_68, anySize, property},
    {KELDCOM_IMC_PROP_81, anySize, property},
    {KELDCOM_IMC_FETCH_RELATED, anySize, fetchRelated},
    {KELDCOM_IMC_MARKER_DESCRIPTIONS, exactly<kWord>, describeToProperties},
    {KELDCOM_IMC_CLIP_DESCRIPTIONS, exactly<kWord>, describeToProperties},
    {KELDCOM_IMC_DETACH_MATERIAL, exactly<kQuad>, attachMaterial},
    {KELDCOM_IMC_ATTACH_MATERIAL, exactly<kQuad>, attachMaterial},
    {KELDCOM_IMC_SET_CREATOR, exactly<kName>, setCreator},
};

int32_t request(KELDACM_IMC_MSG *m, uint32_t code, uint8_t *data, uint32_t size, uint32_t flags)
{
    if (!gKELDCOM_ENG || code > KELDCOM_IMC_LAST_REQUEST) return 0;
    for (const Request &r : kRequests) {
        if (r.code != code) continue;
        if (!r.accepts(data, size)) {
            refuse(code, "payload of size", size);
            return 0;
        }
        return r.handle(m, code, data, size, flags);
    }
    return 0;
}

/* ---- byte order: what a peer of the other order wrote, in place ---- */

// Requests (mode 4); 1 when converted.
int32_t swapRequest(uint32_t code, uint8_t *data, uint32_t size)
{
    if (!data) return 0;
    switch (code) {
    case KELDCOM_IMC_SYNC_CONTAINERS:
    case KELDCOM_IMC_GET_GRAPHICS_CONTAINER:
    case KELDCOM_IMC_SET_GRAPHICS_CONTAINER:
    case KELDCOM_IMC_GET_CONTAINER:
    case KELDCOM_IMC_SET_CONTAINER:
    case KELDCOM_IMC_RE_INDEX:
    case KELDCOM_IMC_MARKER_DESCRIPTIONS:
    case KELDCOM_IMC_CLIP_DESCRIPTIONS:
        if (size != KELDCOM_IMC_WORD_SIZE) return 0;
        swap32At(data);
        return 1;
    case KELDCOM_IMC_DELETE:
    case KELDCOM_IMC_MATERIAL_JOB:
    case KELDCOM_IMC_DETACH_MATERIAL:
    case KELDCOM_IMC_ATTACH_MATERIAL:
        if (size != KELDCOM_IMC_QUAD_SIZE) return 0;
        swapWords(data, 4);
        return 1;
    case KELDCOM_IMC_GET_GRAPHICS_ADR:
    case KELDCOM_IMC_SET_GRAPHICS_ADR:
        if (size != KELDCOM_SETUP_ADR_SIZE) return 0;
        KELDCOM_SETUP_ADR_SWIXEL(data);
        return 1;
    case KELDCOM_IMC_ADD_MATERIAL: {
        if (size < KELDCOM_IMC_ADD_MATERIAL_HEADER) return 0;
        swapWords(data, 2);
        swap16At(data + 8);
        // Only the specifications the payload holds, whatever it counts.
        const uint32_t held = (size - KELDCOM_IMC_ADD_MATERIAL_HEADER) / KELD_SWXL_MATERIAL_SIZE;
        const uint32_t n = std::min<uint32_t>(CORE_GET_BE16(data + 8), held);
        for (uint32_t i = 0; i < n; i++)
            _KELD_SWXL_MATERIAL(data + KELDCOM_IMC_ADD_MATERIAL_HEADER + i * KELD_SWXL_MATERIAL_SIZE);
        return 1;
    }
    case KELDCOM_IMC_ADD_REFERENCE:
    case KELDCOM_IMC_CLIP_NAME:
    case KELDCOM_IMC_SET_CREATOR:
        if (size != KELDCOM_IMC_NAME_REC_SIZE) return 0;
        swap32At(data);
        swap32At(data + KELDCOM_NAME_REC_SECOND);
        swap32At(data + KELDCOM_NAME_REC_CONTAINER);
        return 1;
    case KELDCOM_IMC_GET_SETUP:
    case KELDCOM_IMC_SET_SETUP:
        // Converted, yet answered 0: the hook then sees the request marked
        // as the other order's and leaves it as it is now.
        if (size == KELDCOM_SETUP_SIZE) KELDCOM_SETUP_SWIXEL(data);
        return 0;
    case KELDCOM_IMC_PROP_GET:
    case KELDCOM_IMC_PROP_65:
    case KELDCOM_IMC_PROP_68:
    case KELDCOM_IMC_PROP_81:
        return KELDCOM_MODULE_CALL<&KELDCOM_MODULE::propSwixel>(KELDCOM_MOD_PROP, code, data, size);
    case KELDCOM_IMC_FETCH_RELATED:
        return KELDCOM_MODULE_CALL<&KELDCOM_MODULE::fetchRelatedSwixel>(KELDCOM_MOD_PROP, data, size);
    default:
        return 0;
    }
}

// Events (mode 3); 1 when converted.
int32_t swapEvent(uint32_t code, uint8_t *data, uint32_t size)
{
    if (!data) return 0;
    switch (code) {
    case KELDCOM_EVENT_PROPERTY:
        for (uint32_t at = 0; size - at >= KELD_SWXL_PROP_UPDATE_SIZE; at += KELD_SWXL_PROP_UPDATE_SIZE)
            KELD_SWIXEL_PROP_UPDATE(data + at);
        return 1;
    case KELDCOM_EVENT_MATERIAL:
        if (size < KELD_SWXL_MATERIAL_SIZE) return 0;
        _KELD_SWXL_MATERIAL(data);
        return 1;
    case KELDCOM_EVENT_MATERIAL_CLIP:
    case KELDCOM_EVENT_PROXY_DONE:
    case KELDCOM_EVENT_NEXT_PROXY:
        if (size < 12) return 0;
        swapWords(data, 3);
        return 1;
    case KELDCOM_EVENT_THINGS_DELETED:
        // The count and its pad are one more pair.
        KELD_ACM_SYS_MESS_DELETE_SWIXEL(data, size / KELDACM_THING_SIZE);
        return 1;
    default:
        return 0;
    }
}

// Event 3340: a count, a pad, then count pairs of thing id and type.
void thingsDeleted(const uint8_t *data, uint32_t size)
{
    if (!gKELDCOM_ENG || !data || size < KELDACM_DELETED_HEADER) return;
    const uint32_t count = CORE_GET_BE32(data);
    if (count > (size - KELDACM_DELETED_HEADER) / KELDACM_THING_SIZE) {
        char info[64];
        snprintf(info, sizeof info, "count %u in %u bytes", count, size);
        CP_CORE_MESSAGEC("[COM] Deleted things beyond the event's data", -1, info, KELDCOM_LOCATION, 0,
                         CP_MSG_LEVEL_ERROR);
        return;
    }
    const uint8_t *pairs = data + KELDACM_DELETED_HEADER;
    for (uint8_t told : {KELDCOM_MOD_PROP, KELDCOM_MOD_PROJECT, KELDCOM_MOD_KEYS})
        KELDCOM_MODULE_CALL<&KELDCOM_MODULE::thingsDeleted>(told, pairs, count);
}

/* ---- transactions ---- */

void forget(KELDCOM_TRANS *t)
{
    std::erase(sTrans, t);
    delete t;
}

void answerTurn(KELDCOM_TRANS *t)
{
    if (!t->message) return;
    switch (t->kind) {
    case KELDCOM_TRANS_ADD_MATERIAL:
        if (t->flags & KELDCOM_IMC_F_ANSWER_LATER)
            answer(t->message, KELDCOM_IMC_ADD_MATERIAL, t->request.data(), uint32_t(t->request.size()));
        else
            answer(t->message, KELDCOM_IMC_ADD_MATERIAL);
        break;
    case KELDCOM_TRANS_ADD_REFERENCE:   // answered when queued
        break;
    case KELDCOM_TRANS_CLIP_NAME:
        answer(t->message, KELDCOM_IMC_CLIP_NAME, t->name, sizeof t->name);
        break;
    default:
        answer(t->message);
    }
}

// The work of a kind: the first module in place that does it.
auto transWork(uint32_t kind) -> void (*)(KELDCOM_TRANS *)
{
    for (const KELDCOM_MODULE *mod : gKELDCOM_MODULES)
        if (mod && mod->transWork[kind]) return mod->transWork[kind];
    return nullptr;
}

int32_t turn(uint32_t number, int32_t msg, uintptr_t user)
{
    auto *t = reinterpret_cast<KELDCOM_TRANS *>(user);
    if (msg == kNTM_TRANSACTION_BEGIN) {
        t->number = number;
        if (auto work = transWork(t->kind)) work(t);
        else NTM_BASE_TRANSACTION_END(KELD_COM_BASE_ID, number);
    } else if (msg == kNTM_TRANSACTION_END) {
        answerTurn(t);
        forget(t);
    }
    return 1;
}

}  // namespace

uint32_t KELDCOM_IMC_AREA(uint32_t type)
{
    switch (type) {
    case CP_FOURCC("mate"): return KELDACM_RIGHTS_MATERIALS;
    case CP_FOURCC("proj"): return KELDACM_RIGHTS_PROJECTS;
    case CP_FOURCC("plst"): return KELDACM_RIGHTS_PLAYLISTS;
    default: return KELDACM_RIGHTS_CLIPS;
    }
}

int32_t KELDCOM_IMC_PERMITTED(KELDACM_IMC_MSG *m, uint32_t code, uint32_t word, uint32_t right)
{
    if (KELDACM_IMC_PERMITTED(m, word, right)) return 1;
    const uint32_t pipe = KELDACM_IMC_MSG_PIPE(m);
    refuse(code, "no right for user", _KELDACM_PIPE_VERIFIED_USER(pipe));
    return 0;
}

int32_t KELDCOM_TRANS_REQUEST(uint32_t kind, KELDACM_IMC_MSG *message, const void *data, uint32_t size)
{
    // What each kind copies of its request.
    static const uint32_t kNeeds[KELDCOM_TRANS_KINDS] = {KELDCOM_IMC_QUAD_SIZE, KELDCOM_IMC_ADD_MATERIAL_HEADER,
                                                         KELDCOM_IMC_NAME_REC_SIZE, KELDCOM_IMC_NAME_REC_SIZE, 0};
    char info[48];
    snprintf(info, sizeof info, "transaction kind %u, %u bytes", kind, data ? size : 0);
    if (kind >= KELDCOM_TRANS_KINDS || (kNeeds[kind] && (!data || size < kNeeds[kind]))) {
        CP_CORE_MESSAGEC("[COM] No transaction of that kind and request", -50, info, KELDCOM_LOCATION, 0,
                         CP_MSG_LEVEL_ERROR);
        return 0;
    }
    auto *t = new (std::nothrow) KELDCOM_TRANS{};
    if (!t) {
        CP_CORE_MESSAGEC("[COM] No memory for a transaction", -108, info, KELDCOM_LOCATION, 0, CP_MSG_LEVEL_ERROR);
        return 0;
    }
    t->kind = kind;
    t->message = message;
    const auto *p = static_cast<const uint8_t *>(data);
    switch (kind) {
    case KELDCOM_TRANS_DELETE:
        t->thing = CORE_GET_BE32(p);
        t->flags = CORE_GET_BE32(p + 4);
        t->type = CORE_GET_BE32(p + 8);
        break;
    case KELDCOM_TRANS_ADD_MATERIAL:
        t->thing = CORE_GET_BE32(p);
        t->flags = CORE_GET_BE32(p + 4);
        t->request.assign(p, p + size);
        break;
    case KELDCOM_TRANS_ADD_REFERENCE:
    case KELDCOM_TRANS_CLIP_NAME:
        memcpy(t->name, p, sizeof t->name);
        t->thing = CORE_GET_BE32(p);
        t->type = CORE_GET_BE32(p + KELDCOM_NAME_REC_SECOND);
        break;
    default:
        break;
    }
    sTrans.push_back(t);
    t->number = NTM_BASE_TRANSACTION_REQUEST(KELD_COM_BASE_ID, turn, reinterpret_cast<uintptr_t>(t), 0);
    if (!t->number) {
        CP_CORE_MESSAGEC("[COM] The content base queues no transaction", -1, info, KELDCOM_LOCATION, 0,
                         CP_MSG_LEVEL_ERROR);
        forget(t);
        return 0;
    }
    return 1;
}

uint32_t KELDCOM_TRANS_COUNT(void) { return uint32_t(sTrans.size()); }

void KELDCOM_TRANS_FORGET_ALL(void)
{
    for (KELDCOM_TRANS *t : sTrans) delete t;
    sTrans.clear();
}

int32_t KELDCOM_IMC_HOOK(void *message, uint32_t code, void *data, uint32_t size, uint32_t, uint32_t flags,
                         int32_t mode)
{
    auto *bytes = static_cast<uint8_t *>(data);
    switch (mode) {
    case KELD_IMC_MODE_REQUEST:
        return request(static_cast<KELDACM_IMC_MSG *>(message), code, bytes, bytes ? size : 0, flags);
    case KELD_IMC_MODE_EVENT:
        if (code == KELDCOM_EVENT_THINGS_DELETED) thingsDeleted(bytes, bytes ? size : 0);
        return 0;   // the event goes on to the other hooks
    case KELD_IMC_MODE_SWAP_EVENT:
        return swapEvent(code, bytes, size);
    case KELD_IMC_MODE_SWAP_REQUEST:
        return swapRequest(code, bytes, size);
    default:
        return 0;
    }
}
