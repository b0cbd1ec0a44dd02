/*
 * mos.cpp -- the newsroom interface folder's one registration.
 *
 * Until the application's newsroom glue is built, the engine entry starts
 * the driver itself with a hook that refuses every event (no content is
 * offered to an NCS) and no message block, runs its idle and stops it; the
 * preferences panels edit the running driver's settings.
 */
#include "mos/mos.h"

#include "app/appl.h"
#include "mos/moscls.h"
#include "mos/mosdrv.h"

namespace {

int32_t refuseAll(const char *, const uint8_t *, uint32_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t)
{
    return MOS_ANSWER_REFUSED;
}

}   // namespace

void KELD_MOS_REGISTER(void)
{
    _MOS_CLS_PARTS_INSTALL();
    gKELD_APPL_MOS.engine.init = [](const CP_FSSPEC *) {
        if (MOS_INIT(refuseAll, 0, 0)) MOS_SET_MESSAGE_BLOCK(0);   // answered (refused) from the start
    };
    gKELD_APPL_MOS.engine.idle = MOS_IDLE;
    gKELD_APPL_MOS.engine.kill = MOS_KILL;
    gKELD_APPL_MOS.mosPrefs = {MOS_PREFS_APPEND, [] { MOS_PREFS_SAVE(); }, MOS_PREFS_LOAD};
}

int32_t KELD_MOS_PROPERTY_GET(uint32_t, uint8_t *)
{
    return 0;
}
