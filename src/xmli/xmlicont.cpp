/*
 * xmlicont.cpp -- the container jobs (see xmlicont.h).
 */
#include "xmli/xmlicont.h"

#include <cstddef>

#include "app/appl.h"
#include "app/imc.h"
#include "comm/xmlnav.h"
#include "content/container.h"
#include "core/byteorder.h"
#include "engine/comimc.h"
#include "engine/comsetup.h"
#include "xmli/xmlinode.h"
#include "xmli/xmlireq.h"
#include "xmli/xmlires.h"
#include "xmli/xmlisub.h"
#include "xmli/xmlival.h"

namespace {

constexpr uint32_t kNoContainer = 0xFFFFFFFF;
// Place of the default container's id within the settings record. The reply is read at this offset
// as raw bytes, so it depends on the layout of KELDCOM_SETUP.
constexpr size_t kDefaultAt = offsetof(KELDCOM_SETUP, defaultContainer);

// The request of that id while it still runs the job.
KELD_XMLI_REQUEST *waiting(uint32_t id, uint32_t job)
{
    KELD_XMLI_REQUEST *r = _KELD_XMLI_REQUEST_FIND(id);
    return r && r->groupId == KELD_XMLI_GROUP_CONTAINER && r->jobId == job ? r : nullptr;
}

// Common end of both jobs: adds the "containerData" answer, then either reports the fault or moves
// the request to its next job. The request may be gone afterwards, so callers return straight
// after it.
void writeContainer(KELD_XMLI_REQUEST *r, const char *jobName, const KELDCOM_CONTAINER_INFO *info)
{
    KELD_XMLI_FAULT fault{};
    _KELD_XMLI_TOOLS_CONTAINER_TO_XML(_KELD_XMLI_REQUEST_XML(r), r->job, jobName, info, &fault);
    if (fault.code) _KELD_XMLI_HANDLE_ERROR(r, fault.code, fault.text);
    else _KELD_XMLI_GROUP_JOB_NEXT(r);
}

// The id in the settings may name a container that no longer exists. Such a result gets the same
// error code as having no default at all, with a different text.
void defaultResolved(int32_t found, const KELDCOM_CONTAINER_INFO *info, uintptr_t requestId)
{
    KELD_XMLI_REQUEST *r = waiting(uint32_t(requestId), KELD_XMLI_JOB_GET_DEFAULT_CONTAINER);
    if (!r) return;
    if (!found || !info)
        return _KELD_XMLI_HANDLE_ERROR(r, KELD_XMLI_E_NO_DEFAULT_CONTAINER, "Default container does not exist");
    writeContainer(r, "getDefaultContainer", info);
}

void settingsReply(uint32_t code, void *data, uint32_t size, uintptr_t requestId, int32_t foreignOrder, int32_t)
{
    KELD_XMLI_REQUEST *r = waiting(uint32_t(requestId), KELD_XMLI_JOB_GET_DEFAULT_CONTAINER);
    if (!r) return;
    // The reply only has to reach the end of the defaultContainer field. If that field lay at
    // offset 40, 44 bytes would do, and a longer record would pass too.
    if (code != KELDCOM_IMC_GET_SETUP || !data || size < kDefaultAt + sizeof(uint32_t))
        return _KELD_XMLI_HANDLE_ERROR(r, KELD_XMLI_E_NEGATIVE_ANSWER, "Failed to retrieve COM settings");
    // The settings record keeps its words big-endian; a peer of the other
    // order sent them the other way round.
    uint32_t id = CORE_GET_BE32(static_cast<const uint8_t *>(data) + kDefaultAt);
    // Example for id 0x2A: bytes 00 00 00 2A read directly as 0x2A. A peer of the other order
    // sends 2A 00 00 00, which reads as 0x2A000000 and becomes 0x2A after the swap.
    if (foreignOrder) id = __builtin_bswap32(id);
    // Both 0 and all bits set stand for "none assigned", so neither is sent on to be resolved.
    if (id == 0 || id == kNoContainer)
        return _KELD_XMLI_HANDLE_ERROR(r, KELD_XMLI_E_NO_DEFAULT_CONTAINER,
                                       "No default container assigned in KELD configuration");
    if (!KELDCOM_RESOLVE_CONTAINER_ASYNC(id, defaultResolved, r->id))
        _KELD_XMLI_HANDLE_ERROR(r, KELD_XMLI_E_CONTAINER_RESOLVE, "Failed to resolve default container");
}

void containerFound(uint32_t requestId, const KELD_XMLI_OBJECT_DATA *data, int32_t error, const char *text, uintptr_t)
{
    KELD_XMLI_REQUEST *r = waiting(requestId, KELD_XMLI_JOB_GET_CONTAINER);
    if (!r) return;
    // Missing data without an error code still ends the job, reported as KELD_XMLI_E_NO_CONTAINER.
    if (error || !data) return _KELD_XMLI_HANDLE_ERROR(r, error ? error : KELD_XMLI_E_NO_CONTAINER, text);
    // The element that described the wanted container is removed first, so the job holds only the
    // one written as the answer.
    if (XML_NODE *given = _KELD_XMLI_TOOLS_CHILD(r->job, "containerData"))
        XML_NAVIGATE_REMOVE_ELEMENT(_KELD_XMLI_REQUEST_XML(r), given, 1);
    writeContainer(r, "getContainer", &data->container);
}

} // namespace

void _KELD_XMLI_JOB_CONTAINER(KELD_XMLI_REQUEST *r)
{
    if (r->jobId == KELD_XMLI_JOB_GET_CONTAINER)
        return _KELD_XMLI_JOB_SUB_GET_CONTAINER_DATA(r, r->job, "getContainer", containerFound, 0);
    // Kept aside because the send may call settingsReply, which can end the request and leave r
    // pointing at nothing.
    const uint32_t id = r->id;
    if (!KELDACM_IMC_SEND(KELD_IMC_ID_CONTENT, KELDCOM_IMC_GET_SETUP, nullptr, 0, settingsReply, id, 0)) {
        // A reply may have ended the request already.
        if ((r = waiting(id, KELD_XMLI_JOB_GET_DEFAULT_CONTAINER)))
            _KELD_XMLI_HANDLE_ERROR(r, KELD_XMLI_E_MESSAGE_SEND, "Failed to retrieve default container.");
    }
}
