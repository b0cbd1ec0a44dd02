// rtr_handlers.h -- the tables KELD_UI_ROUTERS_REGISTER fills, emptied
// again so that a later test of the program opens no window it did not ask for.
#pragma once
#include "routers/egr.h"
#include "routers/hifd.h"
#include "routers/mtrx.h"
#include "routers/mtx.h"
#include "routers/mtxtx5xx.h"

inline void TEST_ROUTERS_HANDLERS_CLEAR(void)
{
    gMTX_HANDLERS = {};
    gMTRX_HANDLERS = {};
    gMTX_TX5XX_HANDLERS = {};
    gHIFD_HANDLERS = {};
    gEGR_HANDLERS = {};
}
