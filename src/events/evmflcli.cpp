/*
 * evmflcli.cpp -- the station's side of flattening (see evmflat.h): the
 * request, its reply routine, the entries of gEVMFLATTENERS and the 'mevc'
 * catcher that forgets an entry when its flattener is closed (event 3304,
 * state 3). The other states are left to the callers' own catchers.
 */
#include <algorithm>
#include <cstring>

#include "app/acmrec.h"
#include "app/appl.h"
#include "app/clmsess.h"
#include "app/imc.h"
#include "app/swixel.h"
#include "core/byteorder.h"
#include "core/msgqueue.h"
#include "core/strings.h"
#include "events/evmflat.h"
#include "events/seqapi.h"

// Owns one heap entry per flatten request, from just before the send until the send fails, the
// reply is lost, short or carries id 0, the closed event arrives, or the list is reset. The
// entry's address travels as the reply's refcon, and the reply stores the flattener id by which
// the catcher later finds the entry. Callers hold no pointer to free; their hook only gets the
// address of the id.
std::vector<KELDEVM_FLATTEN_ENTRY *> gEVMFLATTENERS;

namespace {

bool sCatcher;

// Compares addresses only and never reads through e, so it may be asked about an entry that is
// already deleted.
bool known(const KELDEVM_FLATTEN_ENTRY *e)
{
    return std::find(gEVMFLATTENERS.begin(), gEVMFLATTENERS.end(), e) != gEVMFLATTENERS.end();
}

void forget(KELDEVM_FLATTEN_ENTRY *e)
{
    const auto it = std::find(gEVMFLATTENERS.begin(), gEVMFLATTENERS.end(), e);
    if (it == gEVMFLATTENERS.end()) return;
    gEVMFLATTENERS.erase(it);
    delete e;
}

void replied(uint32_t code, void *data, uint32_t size, uintptr_t refcon, int32_t foreignOrder, int32_t)
{
    auto *e = reinterpret_cast<KELDEVM_FLATTEN_ENTRY *>(refcon);
    if (!known(e)) return;
    // A lost or short reply drops the entry without calling the hook.
    if (code == uint32_t(KELDACM_IMC_LOST) || !data || size < 4) {
        forget(e);
        return;
    }
    uint32_t id = CORE_GET_BE32(static_cast<const uint8_t *>(data));
    // Id 5 sent in the other order arrives as 05 00 00 00, reads as 0x05000000 and is swapped back
    // to 5.
    if (foreignOrder) id = __builtin_bswap32(id);
    e->id = id;
    if (e->hook) e->hook(1, &e->id, e->refcon);
    // The hook may have removed the entry, hence the local id and the second lookup. A refusal
    // reaches the hook as id 0 before the entry goes.
    if (!id && known(e)) forget(e);
}

int32_t catcher(void *, uint32_t code, void *data, uint32_t size, uint32_t, uint32_t, int32_t mode)
{
    if (code != KELDACM_EVENT_FLATTEN_PROGRESS || !data || size != KELD_SWXL_WINDPARAM_SIZE) return 0;
    if (mode == KELD_IMC_MODE_SWAP_EVENT) {
        _KELD_SWXL_WINDPARAM(data);
        return 1;
    }
    if (mode != KELD_IMC_MODE_EVENT) return 0;
    const auto *p = static_cast<const uint8_t *>(data);
    const uint32_t id = CORE_GET_BE32(p), state = CORE_GET_BE32(p + 4);
    if (state != KELDEVM_FLAT_S_CLOSED) return 0;
    for (KELDEVM_FLATTEN_ENTRY *e : gEVMFLATTENERS)
        if (e->id && e->id == id) {
            // Erasing invalidates the loop's iterator, so the return must follow at once.
            forget(e);
            return 1;
        }
    return 0;
}

}  // namespace

void KELDEVM_FLATTEN_REQUEST_SWIXEL(KELDEVM_FLATTEN_REQUEST *r)
{
    if (!r) return;
    for (uint32_t *w : {&r->timelineId, &r->clipId, &r->options, &r->destinationId, &r->clientId, &r->startTimeCode})
        *w = __builtin_bswap32(*w);
    r->first.day = int32_t(__builtin_bswap32(uint32_t(r->first.day)));
    r->second.day = int32_t(__builtin_bswap32(uint32_t(r->second.day)));
    r->mode = __builtin_bswap16(r->mode);
}

int32_t KELDEVM_TL_FLATTEN_BEGIN(uint32_t timelineId, uint32_t clipId, uint32_t destinationId, const CPT *first,
                                 const CPT *second, uint32_t flags, uint16_t mode, const uint8_t *name,
                                 KELDEVM_FLATTEN_HOOK hook, uintptr_t refcon, uint32_t clientId,
                                 const uint32_t *startTimeCode)
{
    if (!sCatcher) {
        // A failed registration leaves the flag false, so the next request tries again; this one
        // is still sent.
        sCatcher = KELDACM_IMC_REGISTER_MODULE_EXT(KELDEVM_IMC_ID_CATCHER, catcher, 0, 0, 0, 0, 0) != 0;
    }
    KELDEVM_FLATTEN_REQUEST r{};
    r.timelineId = timelineId;
    r.clipId = clipId;
    r.options = flags;
    r.destinationId = destinationId;
    r.clientId = clientId;
    if (first) r.first = *first;
    if (second) r.second = *second;
    r.mode = mode;
    if (name) STR_COPY_MAX(r.name, name, KELDEVM_FLATTEN_NAME_MAX);
    if (startTimeCode) r.startTimeCode = *startTimeCode;
    if (const KELDACM_CLIENT_INFO *info = KELDCLM_GET_CURRENT_INFO())
        STR_COPY_MAX(r.userName, info->userName, KELDEVM_FLATTEN_NAME_MAX);
    auto *e = new KELDEVM_FLATTEN_ENTRY{0, hook, refcon};
    // Listed before the send, because replied ignores a refcon it cannot find here.
    gEVMFLATTENERS.push_back(e);
    KELDEVM_FLATTEN_REQUEST_SWIXEL(&r);   // big-endian on the bus
    if (!KELDACM_IMC_SEND(KELD_IMC_ID_EVENT, KELDEVM_MSG_TL_FLATTEN, &r, sizeof r, replied,
                          reinterpret_cast<uintptr_t>(e), 0)) {
        forget(e);
        CP_CORE_ERRORC("[EVM] The flatten request did not leave", -1, "'mevm' code 1");
        return 0;
    }
    return 1;
}

void _KELDEVM_TL_FLATTEN_CLIENT_RESET(void)
{
    for (KELDEVM_FLATTEN_ENTRY *e : gEVMFLATTENERS) delete e;
    gEVMFLATTENERS.clear();
    // Makes the next request register the catcher again.
    sCatcher = false;
}
