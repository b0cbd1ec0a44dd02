/*
 * evmciso.cpp -- the table of the event manager's ingest-schedule calls.
 */
#include "content/evmciso.h"

KELD_COM_EVM_HANDLERS gKELD_COM_EVM = {};
