/*
 * batch.cpp -- KELDBAM_REGISTER.
 */
#include "batch/batch.h"

#include "app/acmadmit.h"
#include "app/appl.h"
#include "batch/bamarch.h"
#include "batch/bamcat.h"
#include "batch/bamdb.h"
#include "batch/bameng.h"
#include "batch/bamprog.h"

void KELDBAM_REGISTER(void)
{
    gKELD_APPL_BATCH.engine = {KELDBAM_INIT, KELDBAM_IDLE, KELDBAM_KILL, KELDBAM_IMC_HOOK};
    gKELD_APPL_BATCH.archiveJobMessage = KELDBAM_ARCHIVE_JOB_MESSAGE;
    gKELD_APPL_BATCH.bamDbInstallHooks = KELDBAM_DB_INSTALL_HOOKS;
    gKELD_APPL_BATCH.bamScriptInfoSwixel = KELD_BAM_SCRIPT_INFO_SWIXEL;
    gKELD_APPL_BATCH.bamScriptInfoHandle = KELD_BAM_SCRIPT_INFO_HANDLE;
    KELDACM_DB_RULE_REGISTER(&gKELDBAM_DB_RULE);
}
