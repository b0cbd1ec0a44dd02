/*
 * mprclip.cpp -- the clip record's byte order (see mprclip.h).
 */
#include "players/mprclip.h"

#include "core/byteorder.h"

void MPR_CLIPSPEC_SWIXEL(MPR_CLIPSPEC *c)
{
    if (!c) return;
    c->flags = CORE_BE(c->flags);
    c->material[0] = CORE_BE(c->material[0]);
    c->material[1] = CORE_BE(c->material[1]);
    c->timeFlags = CORE_BE(c->timeFlags);
    c->inPoint = CORE_BE(c->inPoint);
    c->outPoint = CORE_BE(c->outPoint);
    c->cdTrack = CORE_BE(c->cdTrack);
}
