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
#include "events/evmsched.h"
#include "xmli/objsrv.h"

namespace {

// Carries getprop and setprop requests to the content engine's property server and sends the
// answers back on the connection that asked. A request outlives the call that made it as a heap
// record, held in a file-level list and found again by the completion through its cookie. Single
// requests wait in sWaiting and are answered by done. An object send starts a group of reads that
// share one sReads entry, and readDone sends the values as they arrive and the object after the
// last. The lists have no lock, so all of this has to stay on one thread.
constexpr const char *kLocation = "KELD PREM PROP";
constexpr uint16_t kScheduleOnAir = 2;   // schedule mode: 'MOOA' marks a rundown on air

// One getprop or setprop under way. Header and property are copies, since the caller's pointers
// need not last until the completion. The record lives on the heap, so the address registered for
// its cookie holds when sWaiting grows or closes a gap.
struct Waiting {
    uint32_t cookie;
    KELD_PREM_SRV_CXN *cxn;
    uint32_t code;
    KELD_PREM_HEADER header;
    KELD_PREM_PROPERTY property;
};
std::vector<std::unique_ptr<Waiting>> sWaiting;

// A get waiting for its server's property reads before its object goes.
struct ObjectReads {
    uint32_t cookie;
    KELD_PREM_SRV_CXN *cxn;
    uint32_t code;
    KELD_PREM_HEADER header;
    KELD_PREM_OBJECT object;
    // Reads still out, plus one while the starting loop holds the record; the object is sent when
    // this reaches 0.
    uint32_t pending;
    // A completion names its job but not the property, so the id is looked up here.
    std::vector<std::pair<uint32_t, uint32_t>> jobs;   // (job, property id)
};
std::vector<std::unique_ptr<ObjectReads>> sReads;

// A value the property server returned, as the property record and its bytes.
void sendValue(KELD_PREM_SRV_CXN *cxn, uint32_t code, const KELD_PREM_HEADER *h, KELD_PREM_PROPERTY p,
               const KELD_PROP_DATA *data)
{
    // p is a by-value copy, so the stored request keeps its own fields. A null value forces the
    // size to 0, which keeps the stated size and the bytes sent in step.
    p.flavor = data->format;
    STR_COPY_MAX(p.name, data->name, sizeof p.name - 1);
    p.size = data->value ? data->size : 0;
    p.value = 0;
    KELD_PREM_SRV_SEND(cxn, &p, code, sizeof p, h, data->value, p.size);
}

void readDone(int32_t status, uint32_t job, KELD_PROP_DATA *data, uint32_t cookie)
{
    auto *r = static_cast<ObjectReads *>(CP_ASYNC_FIND_COOKIE(cookie));
    // A cookie that finds nothing gives a null r, which matches no entry; the call then does no
    // more than dispose of data.
    auto it = std::find_if(sReads.begin(), sReads.end(), [&](const auto &p) { return p.get() == r; });
    if (r && it != sReads.end()) {
        if (status == KELD_COM_PROP_VALUE && data) {
            KELD_PREM_PROPERTY p{};
            p.id = r->object.id;
            p.type = r->object.type;
            for (const auto &[j, id] : r->jobs)
                if (j == job) p.propId = id;
            const uint32_t code = r->code == KELD_PREM_C_GET ? KELD_PREM_C_GETPROP : KELD_PREM_C_SETPROP;
            sendValue(r->cxn, code, &r->header, p, data);
        }
        // Failed reads count down too, so one missing property does not hold back the object.
        if (r->pending) r->pending--;
        if (!r->pending) {
            CP_ASYNC_UNREGISTER_COOKIE(cookie);
            // The record leaves the list before the send and is kept alive by this local until the
            // object has gone out.
            const std::unique_ptr<ObjectReads> done = std::move(*it);
            sReads.erase(it);
            KELD_PREM_SRV_SEND(done->cxn, &done->object, done->code, sizeof done->object, &done->header);
        }
    }
    KELD_COM_PROP_DATA_DISPOSE(&data);
}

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
    // Any other status, or one of these without data, is answered with the header alone.
    const bool value = status == KELD_COM_PROP_VALUE || status == KELD_COM_PROP_WRITTEN || status == KELD_COM_PROP_REMOVED;
    if (value && data) {
        sendValue(job->cxn, job->code, &job->header, job->property, data);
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
        // The rundown's on-air mark goes to its schedule: newsroom servers
        // of schedule mode 2 only, with a value; dropped without a reply else.
        const KELD_PREM_SRV_SETTINGS &s = cxn->settings;
        if (!value || !property->size || s.kind != KELD_PREM_KIND_NEWSROOM || s.scheduleMode != kScheduleOnAir) {
            CP_CORE_MESSAGEC("[PROP] 'MOOA' dropped", 0, "", kLocation, 0, CP_MSG_LEVEL_MESSAGE);
            return;
        }
        // Any nonzero first byte counts as on air. The schedule is told directly, so the empty
        // answer goes out at once and no record waits.
        KELDEVM_SCHED_RUNDOWN_ON_AIR(cxn->serverId, s.channel, property->id, value[0] != 0);
        KELD_PREM_SRV_SEND(cxn, nullptr, code, 0, header);
        return;
    }
    auto w = std::make_unique<Waiting>(Waiting{0, cxn, code, *header, *property});
    w->property.value = 0;
    w->cookie = CP_ASYNC_REGISTER_COOKIE(w.get());
    // The name is length-prefixed: a first byte of 0 means there is none, and null is passed so
    // that the property id alone selects.
    const uint8_t *name = property->name[0] ? property->name : nullptr;
    const uint32_t job =
        code == KELD_PREM_C_GETPROP
            ? KELD_COM_PROP_GET_EXT(property->id, property->type, property->propId, name, 0, done, w->cookie, 0)
            : KELD_COM_PROP_SET_EXT(property->id, property->type, value, property->size, property->propId, name, 0,
                                    done, w->cookie, 0, property->flavor);
    // Without a job no completion will come to clean up, so the cookie is withdrawn here while w
    // still owns the record, which is freed on return.
    if (!job) {
        CP_ASYNC_UNREGISTER_COOKIE(w->cookie);
        CP_CORE_MESSAGEC("[PROP] The property request could not start", -1, "", kLocation, 0, CP_MSG_LEVEL_ERROR);
        KELD_PREM_SRV_SEND(cxn, nullptr, code, 0, header);
        return;
    }
    sWaiting.push_back(std::move(w));
}

void KELD_PREM_PROP_SEND_OBJECT(KELD_PREM_SRV_CXN *cxn, uint32_t code, const KELD_PREM_HEADER *header,
                                const KELD_PREM_OBJECT *object, const std::vector<uint32_t> &props)
{
    if (!object || !header || !KELD_PREM_SRV_CXN_ALIVE(cxn)) return;
    auto r = std::make_unique<ObjectReads>(ObjectReads{0, cxn, code, *header, *object, 0, {}});
    r->cookie = CP_ASYNC_REGISTER_COOKIE(r.get());
    sReads.push_back(std::move(r));
    ObjectReads *w = sReads.back().get();
    const uint32_t cookie = w->cookie;
    // With two reads started the count is 3; releasing the hold leaves 2, and the second
    // completion brings it to 0.
    w->pending = 1;   // held until every read has started
    for (uint32_t id : props)
        if (const uint32_t job = KELD_COM_PROP_GET_EXT(object->id, object->type, id, nullptr, 0, readDone, cookie, 0)) {
            w->jobs.push_back({job, id});
            w->pending++;
        }
    // Null data means no value is sent for this call. With no reads started it takes the count
    // from 1 to 0 and sends the object at once, freeing the record, so w must not be used after
    // it.
    readDone(KELD_COM_PROP_FAILED, 0, nullptr, cookie);   // the hold released
}

uint32_t _KELD_PREM_PROP_PENDING(void)
{
    return uint32_t(sWaiting.size() + sReads.size());
}
