/*
 * players.cpp -- KELD_PLAYERS_REGISTER (see players.h).
 */
#include "players/players.h"

#include "core/applrecs.h"
#include "players/mpr.h"
#include "players/mprkinds.h"
#include "players/cdreader.h"
#include "players/freedb.h"
#include "players/mprsrv.h"

// Connects the media players to the application's record: its entries become thin calls into the
// player system, then the player kinds and the settings records are registered.
void KELD_PLAYERS_REGISTER(void)
{
    KELD_APPL_PLAYERS_HANDLERS &h = gKELD_APPL_PLAYERS;
    h.mprInit = [](int32_t mode) { MPR_INIT(mode); };
    h.mprKill = [](int32_t) { MPR_KILL(); };
    // The system record may not exist when this is asked, so callers must be ready for null
    // instead of the shared record.
    h.mprShared = []() -> KELD_MPR_SHARED * { return gMPRSYS ? &gMPRSYS->shared : nullptr; };
    h.mprSrvMsg = MPR_CLS_SRV_MSG;
    h.mprSrvStatus = MPR_CLS_SRV_STATUS;
    MPR_KINDS_REGISTER();
    CP_SETREC_REGISTER(&gcMPR_DEVICE_SETREC);
    CP_SETREC_REGISTER(&gcMPR_EMULATOR_SETREC);
    CP_SETREC_REGISTER(&gcMPR_SERVER_SETREC);
    CP_SETREC_REGISTER(&gcMPR_SERVER_PEERS_SETREC);
    CP_SETREC_REGISTER(&gcMPR_MEDIA_ROOTS_SETREC);
    CP_SETREC_REGISTER(&gcCD_AUDIO_IMAGES_SETREC);
    CP_SETREC_REGISTER(&gcFREEDB_PREFS_SETREC);
    CP_SETREC_REGISTER(&gcFREEDB_SERVERS_SETREC);
}
