/*
 * events.cpp -- KELDEVM_REGISTER.
 */
#include "events/events.h"

#include "app/acmadmit.h"
#include "app/appl.h"
#include "events/evmdb.h"

void KELDEVM_REGISTER(void)
{
    gKELD_APPL_EVENTS = {};
    KELDACM_DB_RULE_REGISTER(&gKELDEVM_DB_RULE);
}
