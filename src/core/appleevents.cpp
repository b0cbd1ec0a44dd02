/*
 * appleevents.cpp -- the registry of Apple event handlers.
 */
#include "core/appleevents.h"

#include <cstring>
#include <list>

#include "core/message.h"
#include "core/tools.h"

namespace {
// Keeps a list of event handlers and builds, fills, reads and dispatches the events given to them.
// Installing appends an entry to one shared list, and dispatch searches it from the end, so a
// later handler hides an earlier one for the same class and id. Events are separate heap objects,
// made by CP_AE_CREATE_APPLE_EVENT and released by CP_AE_DISPOSE_APPLE_EVENT.
struct Entry {
    uint32_t id, eventClass, eventID;
    CP_AE_HANDLER handler;
    uint32_t refcon;
};
std::list<Entry> *sRegistry;   // made on first use

std::list<Entry> *registry(void)
{
    if (!sRegistry) sRegistry = new (std::nothrow) std::list<Entry>();
    return sRegistry;
}
}  // namespace

// Returns the id that removes this entry later, or 0 when nothing was installed. The same class
// and id may be registered repeatedly.
uint32_t CP_AE_INSTALL_EVENT_HANDLER(uint32_t eventClass, uint32_t eventID, CP_AE_HANDLER handler, uint32_t refcon)
{
    auto *r = registry();
    if (!r || !handler) return 0;
    uint32_t id = GET_UID();
    if (!id) id = GET_UID();   // 0 names no handler: a fresh id counter starts there
    r->push_back({id, eventClass, eventID, handler, refcon});
    return id;
}

void CP_AE_REMOVE_EVENT_HANDLER(uint32_t id, uint32_t eventClass, uint32_t eventID)
{
    if (!sRegistry) return;
    sRegistry->remove_if([&](const Entry &e) {
        // One matching criterion is enough, and a zero criterion matches nothing. To remove a
        // single handler, pass its id and zeros for the rest: a class given as well takes out
        // every handler of that class.
        return (id && e.id == id) || (eventClass && e.eventClass == eventClass) || (eventID && e.eventID == eventID);
    });
}

int32_t CP_AE_CREATE_APPLE_EVENT(const uint8_t psn[8], uint32_t eventClass, uint32_t eventID, int16_t returnID,
                                 int32_t transactionID, CP_AEVENT **result)
{
    if (!psn || !eventClass || !eventID || !result) return 0;
    CP_AEVENT *e = new (std::nothrow) CP_AEVENT();
    if (!e) return 0;
    e->eventClass = eventClass;
    e->eventID = eventID;
    memcpy(e->target, psn, 8);
    static int16_t sReturnID;
    // A returnID of 0 asks for a generated one, starting at 1.
    e->returnID = returnID ? returnID : ++sReturnID;
    e->transactionID = transactionID;
    *result = e;
    return 1;
}

void CP_AE_DISPOSE_APPLE_EVENT(CP_AEVENT *event) { delete event; }

int32_t CP_AE_GET_PARAM(const CP_AEVENT *event, uint32_t keyword, void *buffer, uint32_t bufferSize,
                        uint32_t *actualSize, uint32_t *actualType, uint32_t desiredType, int16_t *err)
{
    if (err) *err = 0;
    if (!event || (!buffer && bufferSize)) return 0;
    for (const auto &p : event->params) {
        if (p.keyword != keyword) continue;
        if (desiredType && p.type != desiredType) {
            if (err) *err = -1700;  // cannot coerce
            return 0;
        }
        // A short buffer is no error: 10 bytes read into 4 copy 4, report an actual size of 10 and
        // return 1. A null buffer with size 0 thus asks for the size.
        const uint32_t n = uint32_t(p.data.size()) < bufferSize ? uint32_t(p.data.size()) : bufferSize;
        if (n) memcpy(buffer, p.data.data(), n);
        if (actualSize) *actualSize = uint32_t(p.data.size());
        if (actualType) *actualType = p.type;
        return 1;
    }
    if (err) *err = -1701;  // no such parameter
    return 0;
}

int32_t CP_AE_SET_PARAM(CP_AEVENT *event, uint32_t keyword, const void *data, uint32_t size, uint32_t type,
                        int16_t *err)
{
    if (err) *err = 0;
    if (!event || !data || !size) return 0;
    const auto *b = static_cast<const uint8_t *>(data);
    // Replacing in place keeps one entry per keyword, which matters because CP_AE_GET_PARAM stops
    // at the first match.
    for (auto &p : event->params)
        if (p.keyword == keyword) {
            p.type = type;
            p.data.assign(b, b + size);
            return 1;
        }
    event->params.push_back({keyword, type, std::vector<uint8_t>(b, b + size)});
    return 1;
}

int16_t CP_AE_DISPATCH(const CP_AEVENT *event, CP_AEVENT *reply)
{
    if (!event || !sRegistry) return CP_AE_ERR_NOT_HANDLED;
    // One handler runs at most. Its result is returned even when it is an error, and older
    // handlers are not tried.
    for (auto it = sRegistry->rbegin(); it != sRegistry->rend(); ++it)
        if (it->eventClass == event->eventClass && it->eventID == event->eventID)
            return it->handler(event, reply, it->refcon);
    return CP_AE_ERR_NOT_HANDLED;
}
