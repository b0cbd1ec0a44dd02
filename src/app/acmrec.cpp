/*
 * acmrec.cpp -- byte-order converters of the access-manager protocol's
 * records. Texts and opaque bytes are never touched.
 */
#include "app/acmrec.h"

#include "core/byteorder.h"

namespace {
template <class T, size_t N> void swapAll(T (&a)[N])
{
    for (T &v : a) v = CORE_BE(v);
}
template <class T> void swap(T &v) { v = CORE_BE(v); }
}  // namespace

void KELDACM_SETTINGS_SWIXEL(KELDACM_SETTINGS *s)
{
    if (!s) return;
    swap(s->applId);
    swapAll(s->uiMasks);
    swap(s->reserved24);
    swapAll(s->propColumns);
    swapAll(s->options);
    swap(s->logoffMinutes);
    swap(s->reserved136);
    swap(s->groupValue);
    swap(s->accepted);
}

void KELDACM_APPL_INFO_SWIXEL(KELDACM_APPL_INFO *a)
{
    if (!a) return;
    swap(a->ip);
    swap(a->mask);
    swap(a->port);
}

void KELDACM_CLIENT_INFO_SWIXEL(KELDACM_CLIENT_INFO *c)
{
    if (!c) return;
    swap(c->userId);
    swap(c->locationId);
    swapAll(c->rights);
    swapAll(c->conn);
    swap(c->clientId);
    swap(c->language);
    swap(c->groupCount);
}

void KELDACM_AUTH_CHALLENGE_SWIXEL(KELDACM_AUTH_CHALLENGE *c)
{
    if (!c) return;
    swap(c->opsLimit);
    swap(c->memLimitKiB);
}

void KELDACM_AUTH_RESULT_SWIXEL(KELDACM_AUTH_RESULT *r)
{
    if (!r) return;
    swap(r->userId);
    swap(r->reserved);
}
