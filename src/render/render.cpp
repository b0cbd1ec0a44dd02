/*
 * render.cpp -- KELDPRM_REGISTER and the 'mprm' bus hook's byte-order
 * conversions: one row per code.
 */
#include "render/render.h"

#include <cstdio>

#include "app/acmadmit.h"
#include "app/appl.h"
#include "app/imc.h"
#include "app/swixel.h"
#include "core/byteorder.h"
#include "core/msgqueue.h"
#include "core/setrec.h"
#include "render/prmapi.h"
#include "render/prmeng.h"
#include "render/prmgen.h"
#include "render/prmrec.h"

namespace {

// Turns 'mprm' payloads that arrive in the other byte order into wire order, in place, and hands
// ordinary requests to the render engine. The bus hook branches on its mode: a conversion goes to
// swapPayload, which finds the code's row in kRows, checks the size through sizeFits and then runs
// the row's converter, so a converter can rely on the size it gets. The registration at the end
// links the engine, the proxy generations and the settings records to the layers that reach them
// through function pointers.
struct SwapRow {
    uint32_t code;
    uint32_t size;                          // exact, or the least with `atLeast`
    bool atLeast;
    bool entries;                           // a whole number of `size` entries
    void (*swap)(uint8_t *data, uint32_t size);
};

// The header is reversed first because the count that bounds the ids is one of its words. Size
// must be at least the header, which sizeFits has checked by then; a smaller one would wrap the
// subtraction for room.
void swapCreate(uint8_t *p, uint32_t size)
{
    for (uint32_t at = 0; at < KELDPRM_CREATE_HEADER; at += 4) {
        const uint32_t w = CORE_GET_BE32(p + at);
        CORE_PUT_BE32(p + at, __builtin_bswap32(w));
    }
    // The count as the engine reads it now, bounded by what came.
    const uint32_t count = CORE_GET_BE32(p + offsetof(KELDPRM_CREATE_REQUEST, count));
    // Ids past the payload's end are left alone whatever the count claims: 72 bytes leave room for
    // 3 ids behind the 60-byte header, so a count of 5 converts 3.
    const uint32_t room = (size - KELDPRM_CREATE_HEADER) / 4;
    for (uint32_t i = 0; i < count && i < room; i++) {
        uint8_t *id = p + KELDPRM_CREATE_HEADER + 4 * i;
        CORE_PUT_BE32(id, __builtin_bswap32(CORE_GET_BE32(id)));
    }
}
void swapSetup(uint8_t *p, uint32_t) { KELD_SWIXEL_PRM_SETUP(p); }
void swapJob(uint8_t *p, uint32_t) { KELD_RFU_SWIXEL(p); }
void swapInfo(uint8_t *p, uint32_t) { _KELD_PRM_PROXY_INFO_SWIXEL(p); }
void swapFormats(uint8_t *p, uint32_t size) { KELD_PRM_FORMAT_LIST_SWIXEL(p, size); }

constexpr SwapRow kRows[] = {
    {KELDPRM_MSG_CREATE_PROXIES, KELDPRM_CREATE_HEADER, true, false, swapCreate},
    {KELDPRM_MSG_PROXY_NOW, KELDPRM_CREATE_HEADER, true, false, swapCreate},
    {KELDPRM_MSG_SETUP_GET, KELD_PRM_SETUP_SIZE, false, false, swapSetup},
    {KELDPRM_MSG_SETUP_SET, KELD_PRM_SETUP_SIZE, false, false, swapSetup},
    {KELDPRM_MSG_RENDER_JOB, KELD_RFU_JOB_SIZE, false, false, swapJob},
    {KELDPRM_MSG_PROXY_MADE, KELD_PRM_PROXY_INFO_SIZE, false, false, swapInfo},
    {KELDPRM_MSG_PROXY_NOT_MADE, KELD_PRM_PROXY_INFO_SIZE, false, false, swapInfo},
    {KELDPRM_MSG_FORMATS, KELD_PRM_FORMAT_ENTRY_SIZE, false, true, swapFormats},
};

bool sizeFits(const SwapRow &r, uint32_t size)
{
    // An empty list passes, since 0 leaves no remainder; with 68-byte entries 136 bytes fit and
    // 100 do not.
    if (r.entries) return size % r.size == 0;
    return r.atLeast ? size >= r.size : size == r.size;
}

int32_t swapPayload(uint32_t code, uint8_t *data, uint32_t size)
{
    for (const SwapRow &r : kRows) {
        if (r.code != code) continue;
        // Null data is refused even where an empty list would fit, and is reported as 0 bytes.
        if (!data || !sizeFits(r, size)) {
            char info[64];
            snprintf(info, sizeof info, "'mprm' %u: %u bytes", code, data ? size : 0);
            CP_CORE_MESSAGEC("[PROX] A payload in the other byte order has the wrong size", -1, info, "PRM", 0,
                             CP_MSG_LEVEL_ERROR);
            return 0;
        }
        r.swap(data, size);
        return 1;
    }
    return 0;
}

}  // namespace

int32_t KELDPRM_IMC_HOOK(void *message, uint32_t code, void *data, uint32_t size, uint32_t, uint32_t flags,
                         int32_t mode)
{
    // Conversion has to be tested first, because the next test turns away every mode but a
    // request.
    if (mode == KELD_IMC_MODE_SWAP_REQUEST) return swapPayload(code, static_cast<uint8_t *>(data), size);
    // Without the engine here the bus carries requests on; a payload still
    // in its sender's order is not read.
    if (mode != KELD_IMC_MODE_REQUEST || (flags & KELDACM_IMC_HF_FOREIGN)) return 0;
    return KELDPRM_ENG_REQUEST(static_cast<KELDACM_IMC_MSG *>(message), code, data, size);
}

void KELDPRM_REGISTER(void)
{
    gKELD_APPL_RENDER = {KELDPRM_INIT, KELDPRM_IDLE, KELDPRM_KILL, KELDPRM_IMC_HOOK};
    KELDACM_IMC_SET_REMOTE_GATE(KELD_IMC_ID_PROXY, KELDPRM_ENG_REFUSED_FOR_REMOTE);
    gKELDPRM_PARTS.genProxyForClip = KELDPRM_GENPROXY_FOR_CLIP;
    gKELDPRM_PARTS.generationsKill = KELDPRM_GENERATIONS_KILL;
    gKELDPRM_PARTS.generationsIdle = _KELDPRM_GENPROXY_IDLE;
    CP_SETREC_REGISTER(&gcKELDPRM_SETUP_SETREC);
    CP_SETREC_REGISTER(&gcKELDPRM_HINTED_SETREC);
    KELDACM_DB_RULE_REGISTER(&gKELDPRM_DB_RULE);
}
