/*
 * hardware.cpp -- KELDHAM_REGISTER and the 'mham' bus hook's byte-order
 * conversions: one row per request code.
 */
#include "hardware/hardware.h"

#include <bit>
#include <cstdio>

#include "app/appl.h"
#include "app/imc.h"
#include "app/swixel.h"
#include "app/sysmess.h"
#include "core/msgqueue.h"
#include "core/strings.h"
#include "core/setrec.h"
#include "hardware/hamapi.h"
#include "hardware/hamavmon.h"
#include "hardware/hameng.h"
#include "hardware/hamflexi.h"
#include "hardware/hamlocal.h"
#include "hardware/hammove.h"
#include "hardware/hamrec.h"

namespace {

// swapRequest picks the row by code and checks the payload's length against it before calling the
// converter. The adapters below therefore need a non-null pointer and a length that has already
// been checked.
struct SwapRow {
    uint32_t code;
    uint32_t size;
    bool exact;                                    // else at least `size`
    int32_t (*swap)(uint8_t *data, uint32_t size);   // 1 converted
};

// The payload came in the other order than the wire's (big-endian): on a
// little-endian host that is the host's own, so its counts read before the
// conversion, as in a request about to leave.
constexpr int32_t kOtherOrder =
    std::endian::native == std::endian::big ? KELD_SWXL_PACK_ARRIVED : KELD_SWXL_PACK_LEAVING;
// The one converter that is handed the length and whose own answer is passed on; the other
// adapters answer 1 unconditionally.
int32_t swapMove(uint8_t *p, uint32_t size) { return _KELD_SWXL_HAM_PACK(p, size, kOtherOrder); }
int32_t swapControl(uint8_t *p, uint32_t)
{
    _KELD_SWXL_HAM_CONTROL(p);
    return 1;
}
// Serves two rows of the table, the container message and the move link.
int32_t swapContainer(uint8_t *p, uint32_t)
{
    KELDHAM_CONTAINER_MSG_SWIXEL(p);
    return 1;
}
int32_t swapAvmon(uint8_t *p, uint32_t)
{
    KELDHAM_AVMON_SWIXEL(p);
    return 1;
}
int32_t swapSetup(uint8_t *p, uint32_t)
{
    KELDHAM_SETUP_SWIXEL(p);
    return 1;
}

// Keep each code in one row: the search does not stop at a match, so a later duplicate would win.
// With exact set, a 176-byte AV monitor record passes and a 180-byte one is refused; without it, a
// 12-byte set-up passes its 8-byte minimum.
constexpr SwapRow kRequests[] = {
    {KELDHAM_MSG_MMOVE, KELD_SWXL_HAM_PACK_HEADER, false, swapMove},
    {KELDHAM_MSG_CONTROL, sizeof(KELD_HAM_CONTROL), true, swapControl},
    {KELDHAM_MSG_CONTAINER, sizeof(KELDHAM_CONTAINER_MSG), true, swapContainer},
    {KELDHAM_MSG_AVMON_CREATE, sizeof(KELDHAM_AVMON), true, swapAvmon},
    {KELDHAM_MSG_AVMON_DISPOSE, sizeof(KELDHAM_AVMON), true, swapAvmon},
    {KELDHAM_MSG_SETUP_GET, sizeof(KELDHAM_SETUP), false, swapSetup},
    {KELDHAM_MSG_SETUP_SET, sizeof(KELDHAM_SETUP), false, swapSetup},
    {KELDHAM_MSG_LINK, sizeof(KELDHAM_MOVE_LINK), true, swapContainer},
};

// Returns 0 so that a caller can report and decline in one statement. The longest text, with two
// ten-digit numbers, takes 35 characters and fits the buffer.
int32_t notConverted(const char *what, uint32_t code, uint32_t size)
{
    char info[64];
    snprintf(info, sizeof info, "'mham' %u: %u bytes", code, size);
    CP_CORE_MESSAGEC(what, -1, info, "HAM", 0, CP_MSG_LEVEL_ERROR);
    return 0;
}

// A code without a row only leaves a debug message, while a known code with a bad payload is
// reported as an error. Both answer 0 with the data untouched.
int32_t swapRequest(uint32_t code, uint8_t *data, uint32_t size)
{
    const SwapRow *row = nullptr;
    for (const SwapRow &r : kRequests)
        if (r.code == code) row = &r;
    if (!row) {
        uint8_t text[64];
        STR_C2P("Swixel Event not Handled", text);
        KELDACM_IMC_DEBUG_MESSAGE(KELD_MOD_HARDWARE, text, nullptr, 0);
        return 0;
    }
    // Null data is refused whatever length came with it, and is reported as 0 bytes.
    if (!data || (row->exact ? size != row->size : size < row->size))
        return notConverted("[HAM] A request in the other byte order has the wrong size", code, data ? size : 0);
    return row->swap(data, size);
}

// Other events and null data are declined without a report; only a move state that is too short is
// worth an error.
int32_t swapEvent(uint32_t code, uint8_t *data, uint32_t size)
{
    if (code != KELDACM_EVENT_MATERIAL_MOVE || !data) return 0;
    // The converter walks the whole record: a shorter payload stays as it came.
    if (size < sizeof(KELD_HAM_STATE))
        return notConverted("[HAM] A move state in the other byte order is too short", code, size);
    _KELD_SWXL_HAM_STATE(data);
    return 1;
}

}  // namespace

// The swap modes rewrite the caller's buffer in place and never reach the engine. The message is
// used for requests alone, and an unknown mode is declined with 0.
int32_t KELDHAM_IMC_HOOK(void *message, uint32_t code, void *data, uint32_t size, uint32_t, uint32_t flags,
                         int32_t mode)
{
    auto *bytes = static_cast<uint8_t *>(data);
    switch (mode) {
    case KELD_IMC_MODE_SWAP_EVENT:
        return swapEvent(code, bytes, size);
    case KELD_IMC_MODE_SWAP_REQUEST:
        return swapRequest(code, bytes, size);
    case KELD_IMC_MODE_REQUEST:
        // Without the engine here the bus carries the request on.
        return KELDHAM_ENG_REQUEST(static_cast<KELDACM_IMC_MSG *>(message), code, data, size, flags);
    case KELD_IMC_MODE_EVENT:
        return KELDHAM_ENG_EVENT(code, data, size, flags);
    default:
        return 0;
    }
}

// The record is cleared first, so whatever is to be added to it from elsewhere must be added after
// this call.
void KELDHAM_REGISTER(void)
{
    gKELD_APPL_HARDWARE = {};
    gKELD_APPL_HARDWARE.engine = {KELDHAM_INIT, KELDHAM_IDLE, KELDHAM_KILL, KELDHAM_IMC_HOOK};
    KELDACM_IMC_SET_REMOTE_GATE(KELD_IMC_ID_HARDWARE, KELDHAM_ENG_REFUSED_FOR_REMOTE);
    CP_SETREC_REGISTER(&gcKELDHAM_SETUP_SETREC);
    gKELD_APPL_HARDWARE.hamTrigger = [](uint32_t code) { KELDHAM_TRIGGER(code); };
    gKELD_APPL_HARDWARE.hamLocalInit = KELDHAM_LOCAL_INIT;
    // Unlike the record above, this table is not cleared: an entry that is not assigned here keeps
    // its value.
    KELDHAM_PARTS &p = gKELDHAM_PARTS;
    p.moveAllocate = _KELDHAM_MMOVE_ALLOCATE_REQUEST;
    p.moveControl = _KELDHAM_MMOVE_CONTROL;
    p.moveLink = _KELDHAM_MMOVE_LINK;
    p.moveIdle = KELDHAM_MMOVE_IDLE;
    p.disposeByClient = _KELDHAM_MMOVE_DISPOSE_BY_CLIENT_ERROR;
    p.disposeByComponent = _KELDHAM_MMOVE_DISPOSE_BY_DEVCOMPONENT_ERROR;
    p.nodeReferred = _KELDHAM_MMOVE_NODE_REFERRED;
    p.movesDispose = _KELDHAM_MMOVE_DISPOSE_ALL;
    p.container = KELDHAM_FLEXI_CONTAINER;
    p.avmonCreate = _KELDHAM_AVMON_CREATE;
    p.avmonDispose = _KELDHAM_AVMON_DISPOSE;
    p.registerComputer = _KELDHAM_REGISTER_THIS_COMPUTER;
}
