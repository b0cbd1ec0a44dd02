/*
 * mos.cpp -- the newsroom interface folder's one registration.
 *
 * The engine entry runs the newsroom glue, which starts the driver with
 * its own hook. The driver's connections and the media objects are
 * modules with one const descriptor each, put in their places here. The
 * windows and the preferences panels are the window storey's
 * (KELD_UI_MOS_REGISTER).
 */
#include "mos/mos.h"

#include "app/appl.h"
#include "mos/moscls.h"
#include "mos/mosdrv.h"
#include "mos/mosglue.h"
#include "mos/mosset.h"
#include "mos/mosv1.h"
#include "mos/mosv1ro.h"
#include "mos/mosv2.h"
#include "mos/moswindows.h"

KELD_MOS_WINDOWS gKELD_MOS_WINDOWS;

void KELD_MOS_REGISTER(void)
{
    CP_SETREC_REGISTER(&gcMOS_SETTINGS_SETREC);
    CP_SETREC_REGISTER(&gcMOS_NCS_LIST_SETREC);
    CP_SETREC_REGISTER(&gcKELD_MOS_SETTINGS_SETREC);
    gMOS_CLS = &gcMOS_CLS_MODULE;
    gKELD_APPL_MOS.engine.init = KELD_MOS_INIT;
    gKELD_APPL_MOS.engine.idle = KELD_MOS_IDLE;
    gKELD_APPL_MOS.engine.kill = KELD_MOS_KILL;
    // The media objects: version 1.x (the playout server link) and version
    // 2, with the rule of its base for the stations.
    gKELD_MOS_OBJECTS = {&gcKELD_MOS_V1X_OBJECT, &gcKELD_MOS_V2_OBJECT};
    KELDACM_DB_RULE_REGISTER(&gKELD_MOS_2_DB_RULE);
    // The version 1.x media object's running orders and station playlists.
    gKELD_MOS_V1X_RO = &gcKELD_MOS_V1X_RO_MODULE;
}
