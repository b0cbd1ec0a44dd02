/*
 * events.cpp -- KELDEVM_REGISTER.
 */
#include "events/events.h"

#include "app/acmadmit.h"
#include "app/appl.h"
#include "core/setrec.h"
#include "events/evmcisol.h"
#include "events/evmdb.h"
#include "events/evmeng.h"
#include "events/evmhooks.h"

// Puts the event manager's entry points into the application's record, then registers its
// settings, the rule for its base and the KELD_EVM_CISO_REGISTER part; no engine is started here.
void KELDEVM_REGISTER(void)
{
    gKELD_APPL_EVENTS.engine = {KELDEVM_INIT, KELDEVM_IDLE, KELDEVM_KILL, KELDEVM_IMC_HOOK};
    gKELD_APPL_EVENTS.evmDbInstallHooks = [] { KELDEVM_DB_INSTALL_HOOKS(); };
    CP_SETREC_REGISTER(&gcKELDEVM_SETUP_SETREC);
    KELDACM_DB_RULE_REGISTER(&gKELDEVM_DB_RULE);
    KELD_EVM_CISO_REGISTER();
}
