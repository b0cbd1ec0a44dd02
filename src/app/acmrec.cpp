/*
 * acmrec.cpp -- byte-order converters of the access-manager protocol's
 * records. Texts and opaque bytes are never touched.
 */
#include "app/acmrec.h"

#include "core/byteorder.h"

namespace {
// The array is taken by reference, so N comes from the field's own type and the loop follows a
// resized field.
template <class T, size_t N> void swapAll(T (&a)[N])
{
    for (T &v : a) KELDACM_SWAP(v);
}
}  // namespace

void KELDACM_SETTINGS_SWIXEL(KELDACM_SETTINGS *s)
{
    if (!s) return;
    KELDACM_SWAP(s->applId);
    swapAll(s->uiMasks);
    KELDACM_SWAP(s->reserved24);
    swapAll(s->propColumns);
    swapAll(s->options);
    KELDACM_SWAP(s->logoffMinutes);
    KELDACM_SWAP(s->reserved136);
    KELDACM_SWAP(s->groupValue);
    // On a little-endian host 42 (0x0000002A) becomes 0x2A000000 here, so compare with
    // KELDACM_ACCEPTED only in host order.
    KELDACM_SWAP(s->accepted);
}

void KELDACM_APPL_INFO_SWIXEL(KELDACM_APPL_INFO *a)
{
    if (!a) return;
    KELDACM_SWAP(a->ip);
    KELDACM_SWAP(a->mask);
    // The swap follows the field's type: two bytes here, 0x1234 to 0x3412 on a little-endian host.
    KELDACM_SWAP(a->port);
}

void KELDACM_CLIENT_INFO_SWIXEL(KELDACM_CLIENT_INFO *c)
{
    if (!c) return;
    KELDACM_SWAP(c->userId);
    KELDACM_SWAP(c->locationId);
    swapAll(c->rights);
    // Handles are swapped as plain numbers; 0, meaning local, reads the same in either order.
    swapAll(c->conn);
    KELDACM_SWAP(c->clientId);
    KELDACM_SWAP(c->language);
    KELDACM_SWAP(c->groupCount);
}

void KELDACM_AUTH_CHALLENGE_SWIXEL(KELDACM_AUTH_CHALLENGE *c)
{
    if (!c) return;
    KELDACM_SWAP(c->opsLimit);
    KELDACM_SWAP(c->memLimitKiB);
}

void KELDACM_AUTH_RESULT_SWIXEL(KELDACM_AUTH_RESULT *r)
{
    if (!r) return;
    KELDACM_SWAP(r->userId);
    KELDACM_SWAP(r->reserved);
}
