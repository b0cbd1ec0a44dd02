/*
 * players.cpp -- KELD_PLAYERS_REGISTER (see players.h).
 */
#include "players/players.h"

#include "core/applrecs.h"
#include "players/mpr.h"

void KELD_PLAYERS_REGISTER(void)
{
    KELD_APPL_PLAYERS_HANDLERS &h = gKELD_APPL_PLAYERS;
    h.mprInit = [](int32_t mode) { MPR_INIT(mode); };
    h.mprKill = [](int32_t) { MPR_KILL(); };
    h.mprShared = []() -> KELD_MPR_SHARED * { return gMPRSYS ? &gMPRSYS->shared : nullptr; };
    CP_SETREC_REGISTER(&gcMPR_DEVICE_SETREC);
    CP_SETREC_REGISTER(&gcMPR_EMULATOR_SETREC);
    CP_SETREC_REGISTER(&gcMPR_SERVER_SETREC);
}
