/*
 * routers.cpp -- the routers folder's one registration.
 */
#include "routers/routers.h"

#include "media/qttween.h"
#include "routers/rvp.h"

void KELD_ROUTERS_REGISTER(void)
{
    gQT_TWEEN_HANDLERS.trackGetAtoms = RVP_TRACK_GET_ATOMS;
}
