/*
 * objprop.cpp -- the object-service engine's property requests (see
 * objprop.h).
 *
 * Invariant: a waiting request is in sWaiting and named by its cookie
 * until its completion, which unregisters it first.
 */
#include "xmli/objprop.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "content/thingprop.h"
#include "core/async.h"
#include "core/msgqueue.h"
#include "core/strings.h"
#include "xmli/objsrv.h"

namespace {

constexpr const char *kLocation = "KELD PREM PROP";

struct Waiting {
    uint32_t cookie;
    KELD_PREM_SRV_CXN *cxn;
    uint32_t code;
    KELD_PREM_HEADER header;
    KELD_PREM_PROPERTY property;
};
std::vector<std::unique_ptr<Waiting>> sWaiting;

void done(int32_t status, uint32_t, KELD_PROP_DATA *data, uint32_t cookie)
{
    auto *w = static_cast<Waiting *>(CP_ASYNC_FIND_COOKIE(cookie));
    auto it = std::find_if(sWaiting.begin(), sWaiting.end(), [&](const auto &p) { return p.get() == w; });
    if (!w || it == sWaiting.end()) {
        KELD_COM_PROP_DATA_DISPOSE(&data);
        return;
    }
    CP_ASYNC_UNREGISTER_COOKIE(cookie);
    const std::unique_ptr<Waiting> job = std::move(*it);
    sWaiting.erase(it);
    const bool value = status == KELD_COM_PROP_VALUE || status == KELD_COM_PROP_WRITTEN || status == KELD_COM_PROP_REMOVED;
    if (value && data) {
        KELD_PREM_PROPERTY p = job->property;
        p.flavor = data->format;
        STR_COPY_MAX(p.name, data->name, sizeof p.name - 1);
        p.size = data->value ? data->size : 0;
        p.value = 0;
        KELD_PREM_SRV_SEND(job->cxn, &p, job->code, sizeof p, &job->header, data->value, p.size);
    } else {
        KELD_PREM_SRV_SEND(job->cxn, nullptr, job->code, 0, &job->header);
    }
    KELD_COM_PROP_DATA_DISPOSE(&data);
}

}  // namespace

void KELD_PREM_PROP_START(KELD_PREM_SRV_CXN *cxn, uint32_t code, const KELD_PREM_PROPERTY *property,
                          const uint8_t *value, const KELD_PREM_HEADER *header)
{
    if (!property || !header || !KELD_PREM_SRV_CXN_ALIVE(cxn)) return;
    if (code == KELD_PREM_C_SETPROP && property->propId == KELD_PREM_PROP_ON_AIR) {
        CP_CORE_MESSAGEC("[PROP] No rundown schedules here: 'MOOA' dropped", 0, "", kLocation, 0, CP_MSG_LEVEL_MESSAGE);
        return;
    }
    auto w = std::make_unique<Waiting>(Waiting{0, cxn, code, *header, *property});
    w->property.value = 0;
    w->cookie = CP_ASYNC_REGISTER_COOKIE(w.get());
    const uint8_t *name = property->name[0] ? property->name : nullptr;
    const uint32_t job =
        code == KELD_PREM_C_GETPROP
            ? KELD_COM_PROP_GET_EXT(property->id, property->type, property->propId, name, 0, done, w->cookie, 0)
            : KELD_COM_PROP_SET_EXT(property->id, property->type, value, property->size, property->propId, name, 0,
                                    done, w->cookie, 0, property->flavor);
    if (!job) {
        CP_ASYNC_UNREGISTER_COOKIE(w->cookie);
        CP_CORE_MESSAGEC("[PROP] The property request could not start", -1, "", kLocation, 0, CP_MSG_LEVEL_ERROR);
        KELD_PREM_SRV_SEND(cxn, nullptr, code, 0, header);
        return;
    }
    sWaiting.push_back(std::move(w));
}

uint32_t _KELD_PREM_PROP_PENDING(void)
{
    return uint32_t(sWaiting.size());
}
