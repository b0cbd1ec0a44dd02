/*
 * hamapi.cpp -- the hardware manager's calls on the message bus.
 *
 * Records are built native, converted to their wire order (big-endian) on
 * a copy, and sent; the caller's records are never converted in place.
 */
#include "hardware/hamapi.h"

#include <cstdio>
#include <cstring>

#include "app/acmrec.h"
#include "app/appl.h"
#include "app/imc.h"
#include "core/byteorder.h"
#include "core/memory.h"
#include "core/msgqueue.h"

namespace {

int32_t failed(const char *what, uint32_t code, uint32_t id)
{
    char info[64];
    snprintf(info, sizeof info, "'mham' code %u, id %u", code, id);
    CP_CORE_ERRORC(what, -1, info);
    return 0;
}

// A request without reply; its result, reported when it did not leave.
int32_t send(uint32_t code, const void *data, uint32_t size, uint32_t id)
{
    if (KELDACM_IMC_SEND(KELD_IMC_ID_HARDWARE, code, data, size, nullptr, 0, 0)) return 1;
    return failed("[HAM] The request to the hardware manager was not delivered", code, id);
}

int32_t sendControl(KELD_HAM_CONTROL c)
{
    _KELD_SWXL_HAM_CONTROL(&c);
    return send(KELDHAM_MSG_CONTROL, &c, sizeof c, CORE_BE(c.moveId));
}

int32_t sendContainer(KELDHAM_CONTAINER_MSG m)
{
    const uint32_t id = m.containerId;
    KELDHAM_CONTAINER_MSG_SWIXEL(&m);
    return send(KELDHAM_MSG_CONTAINER, &m, sizeof m, id);
}

KELDHAM_CONTAINER_MSG container(uint32_t componentId, uint32_t containerId, uint32_t subCode, uint32_t slotOrTask)
{
    KELDHAM_CONTAINER_MSG m{};
    m.componentId = componentId;
    m.containerId = containerId;
    m.slotOrTask = slotOrTask;
    m.subCode = subCode;
    return m;
}

}  // namespace

void _KELDHAM_MMOVE_ALLOCATE_HOOK(uint32_t, void *data, uint32_t size, uintptr_t refcon, int32_t foreignOrder,
                                  int32_t)
{
    auto *result = reinterpret_cast<uint32_t *>(refcon);
    if (!result) return;
    // The id is a wire word: big-endian, unless the writer left it in its own order.
    if (data && size == KELDHAM_MMOVE_REPLY_SIZE) *result = CORE_GET_BE32(static_cast<const uint8_t *>(data));
    if (foreignOrder) *result = CORE_BE(*result);
}

uint32_t KELDHAM_MMOVE_ALLOCATE(KELDACM_CLIENT_INFO *info, KELDHAM_MMOVE *header, const KELD_MATERIAL_SPEC *sources,
                                const KELD_MATERIAL_SPEC *destinations)
{
    if (!header) return uint32_t(failed("[HAM] A move request without its header", KELDHAM_MSG_MMOVE, 0));
    const uint32_t nSources = header->sourceCount, nDestinations = header->destinationCount;
    if ((nSources && !sources) || (nDestinations && !destinations))
        return uint32_t(failed("[HAM] A move request counts specifications it was not given", KELDHAM_MSG_MMOVE,
                               nSources + nDestinations));
    const uint32_t size = KELDHAM_MMOVE_SIZE(nSources, nDestinations);
    auto *block = static_cast<uint8_t *>(MEM_NEW_PTR(size, MEM_F_ALLOC));
    if (!block) return uint32_t(failed("[HAM] No memory for a move request", KELDHAM_MSG_MMOVE, size));
    if (info) {
        if (!header->ownerId) {
            header->ownerId = info->userId;
            static_assert(sizeof header->ownerName == sizeof info->userName);
            memcpy(header->ownerName, info->userName, sizeof header->ownerName);
        }
        header->clientId = info->clientId;
    }
    memcpy(block, header, sizeof *header);
    uint8_t *at = block + sizeof *header;
    if (nSources) memcpy(at, sources, nSources * sizeof *sources);
    at += nSources * sizeof *sources;
    if (nDestinations) memcpy(at, destinations, nDestinations * sizeof *destinations);
    uint32_t moveId = 0;
    int32_t sent = 0;
    if (_KELD_SWXL_HAM_PACK(block, size, KELD_SWXL_PACK_LEAVING))
        sent = KELDACM_IMC_SEND(KELD_IMC_ID_HARDWARE, KELDHAM_MSG_MMOVE, block, size, _KELDHAM_MMOVE_ALLOCATE_HOOK,
                                reinterpret_cast<uintptr_t>(&moveId), KELDACM_IMC_F_WAIT);
    MEM_DISPOSE_PTR(&block);
    if (!sent) return uint32_t(failed("[HAM] The move request was not answered", KELDHAM_MSG_MMOVE, 0));
    return moveId;
}

void KELDHAM_MMOVE_DEALLOCATE(KELDACM_CLIENT_INFO *, uint32_t moveId)
{
    if (moveId) sendControl({moveId, KELDHAM_CTL_DEALLOCATE, 0, 0.0f});
}

int32_t KELDHAM_MMOVE_DIRECT_MPR_CONTROL(uint32_t moveId, int16_t command, float value)
{
    return sendControl({moveId, KELDHAM_CTL_DIRECT_MPR, command, value});
}

void KELDHAM_MMOVE_CONTROL(void *, const KELD_HAM_CONTROL *record)
{
    if (record) sendControl(*record);
}

int32_t KELDHAM_MMOVE_LINK(uint32_t moveId, uint32_t next)
{
    KELDHAM_MOVE_LINK link{};
    link.moveId = moveId;
    link.nextMoveId = next;
    KELDHAM_CONTAINER_MSG_SWIXEL(&link);
    return send(KELDHAM_MSG_LINK, &link, sizeof link, moveId);
}

int32_t KELDHAM_TRIGGER(uint32_t code) { return sendControl({code, KELDHAM_CTL_TRIGGER, 0, 0.0f}); }

int32_t KELDHAM_SET_MOUNTED_CONTAINER(uint32_t componentId, uint32_t containerId, const uint8_t *name,
                                      uint32_t slot)
{
    KELDHAM_CONTAINER_MSG m = container(componentId, containerId, KELDHAM_CONTAINER_SET_MOUNTED, slot);
    if (name) memcpy(m.name, name, size_t(name[0]) + 1);   // 256 bytes hold any length-prefixed name
    return sendContainer(m);
}

int32_t KELDHAM_UNMOUNT_CONTAINER(uint32_t componentId, uint32_t containerId)
{
    return sendContainer(container(componentId, containerId, KELDHAM_CONTAINER_UNMOUNT, 0));
}

int32_t KELDHAM_MOUNT_CONTAINER(uint32_t componentId, uint32_t containerId)
{
    return sendContainer(container(componentId, containerId, KELDHAM_CONTAINER_TAPE_MOVE, 0));
}

int32_t KELDHAM_SCHEDULE_CONTAINER(uint32_t componentId, uint32_t containerId, const CPT *start, const CPD *duration,
                                   uint32_t task)
{
    KELDHAM_CONTAINER_MSG m = container(componentId, containerId, KELDHAM_CONTAINER_SCHEDULE, task);
    if (start) {
        m.from = m.until = *start;
        if (duration) {
            CPD d = *duration;
            CPT_ADD_DURATION(&m.until, &d);
        }
    }
    return sendContainer(m);
}

int32_t KELDHAM_UNSCHEDULE_CONTAINER(uint32_t containerId, uint32_t task)
{
    return sendContainer(container(0, containerId, KELDHAM_CONTAINER_UNSCHEDULE, task));
}
