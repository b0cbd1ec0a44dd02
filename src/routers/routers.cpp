/*
 * routers.cpp -- the routers folder's one registration.
 */
#include "routers/routers.h"

#include "core/applrecs.h"
#include "media/qttween.h"
#include "routers/hifd.h"
#include "routers/rvp.h"

// Fills two handler tables with plain function pointers, hifdInit through a lambda that returns
// nothing, and then has the HIFD settings records registered.
void KELD_ROUTERS_REGISTER(void)
{
    gQT_TWEEN_HANDLERS.trackGetAtoms = RVP_TRACK_GET_ATOMS;
    gKELD_APPL_ROUTERS.hifdInit = [](int32_t which) { HIFD_INIT(which); };
    gKELD_APPL_ROUTERS.hifdAddNeeds = HIFD_ADD_NEEDS;
    gKELD_APPL_ROUTERS.hifdRemoveNeeds = HIFD_REMOVE_NEEDS;
    HIFD_SETRECS_REGISTER();
}
