/*
 * evlisten.cpp -- the listeners of the bus's events (see evlisten.h).
 */
#include "core/evlisten.h"

#include <algorithm>
#include <vector>

namespace {
std::vector<CP_EVENT_LISTENER> &listeners(void)
{
    static std::vector<CP_EVENT_LISTENER> list;
    return list;
}
}  // namespace

void CP_EVENT_LISTEN(CP_EVENT_LISTENER listener)
{
    auto &list = listeners();
    if (listener && std::find(list.begin(), list.end(), listener) == list.end()) list.push_back(listener);
}

void CP_EVENT_UNLISTEN(CP_EVENT_LISTENER listener) { std::erase(listeners(), listener); }

void CP_EVENT_DELIVER(uint16_t code, int32_t size, void *data)
{
    // A listener may join or leave while the event goes round.
    const std::vector<CP_EVENT_LISTENER> now = listeners();
    for (CP_EVENT_LISTENER l : now) l(code, size, data);
}
