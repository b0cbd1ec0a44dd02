/*
 * uimos.cpp -- the folder's one register function.
 */
#include "ui/mos/uimos.h"

#include "app/appl.h"
#include "mos/mosglue.h"
#include "mos/mosset.h"
#include "mos/moswindows.h"
#include "ui/mos/mosconwin.h"
#include "ui/mos/mosgpanel.h"
#include "ui/mos/mospanel.h"
#include "ui/mos/mosv1win.h"
#include "ui/mos/moswin.h"

// Fills two global tables with function pointers, through which the driver opens, updates and
// closes its windows, and the application adds, saves and loads the preferences. It calls none of
// them itself.
void KELD_UI_MOS_REGISTER(void)
{
    // The whole table is assigned at once, so a slot not named here goes back to its default.
    gKELD_MOS_WINDOWS = {
        .connOpen = _MOS_CLS_WIND_OPEN,
        .connClose = _MOS_CLS_WIND_CLOSE,
        .connUpdate = _MOS_CLS_WIND_UPDATE,
        .roListOpen = _MOS_RO_LIST_WIND_OPEN,
        .roListClose = _MOS_RO_LIST_WIND_CLOSE,
        .roUpdate = _MOS_RO_WIND_UPDATE,
        .roClose = _MOS_RO_WIND_CLOSE,
        .linkNew = _KELD_MOS_V1x_WIND_NEW,
        .linkShow = _KELD_MOS_V1x_WIND_SHOW,
        .linkKill = _KELD_MOS_V1x_WIND_KILL,
        .linkShowState = _KELD_MOS_V1x_WIND_SHOW_STATE,
    };
    // Two groups of settings share one record, so each lambda runs both calls.
    gKELD_APPL_MOS.mosPrefs = {KELD_MOS_PREFS_APPEND,
                               [] {
                                   KELD_MOS_PREFS_SAVE();
                                   MOS_PREFS_SAVE();
                               },
                               [] {
                                   KELD_MOS_PREFS_LOAD();
                                   MOS_PREFS_LOAD();
                               }};
}
