/*
 * batch.cpp -- KELDBAM_REGISTER.
 */
#include "batch/batch.h"

#include "app/acmadmit.h"
#include "app/appl.h"
#include "batch/bamdb.h"
#include "batch/bameng.h"

void KELDBAM_REGISTER(void)
{
    gKELD_APPL_BATCH.engine = {KELDBAM_INIT, KELDBAM_IDLE, KELDBAM_KILL, KELDBAM_IMC_HOOK};
    KELDACM_DB_RULE_REGISTER(&gKELDBAM_DB_RULE);
}
