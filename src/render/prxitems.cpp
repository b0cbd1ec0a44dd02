/*
 * prxitems.cpp -- proxy display items; see prxitems.h. The requesters are
 * kept by id; no item is made yet.
 */
#include "render/prxitems.h"

#include <map>

#include "core/msgqueue.h"

namespace {

struct Requester {
    uint32_t maximumItems, flag;
    KELD_PROXY_HOOK hook;
    uintptr_t refcon;
};

std::map<uint32_t, Requester> sRequesters;
uint32_t sLastId;

}  // namespace

uint32_t KELD_PROXY_INIT(uint32_t maximumItems, uint32_t flag, KELD_PROXY_HOOK hook, uintptr_t refcon)
{
    if (++sLastId == 0) ++sLastId;
    sRequesters[sLastId] = Requester{maximumItems, flag, hook, refcon};
    return sLastId;
}

uint32_t KELD_PROXY_ITEM_CREATE(uint32_t requester, const KELD_PROXY_REQUEST *request, uint32_t, uint32_t, uint32_t)
{
    if (!request || !sRequesters.count(requester)) return 0;
    if (request->right <= request->left) {
        CP_CORE_ERRORC("A proxy item needs a picture wider than 0", -50, nullptr);
        return 0;
    }
    return 0;
}

int32_t KELD_PROXY_ITEM_DRAW(uint32_t, uint32_t, void *, CPGDI *, const CP_RECT *, int16_t, const uint16_t *,
                             uint32_t)
{
    return 0;
}

void KELD_PROXY_KILL(uint32_t requester) { sRequesters.erase(requester); }

uint32_t _KELD_PROXY_COUNT(void) { return uint32_t(sRequesters.size()); }
