/*
 * events.cpp -- KELDEVM_REGISTER.
 */
#include "events/events.h"

#include "app/appl.h"

void KELDEVM_REGISTER(void) { gKELD_APPL_EVENTS = {}; }
