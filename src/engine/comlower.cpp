/*
 * comlower.cpp -- stand-ins for the batch, render and event folders' calls
 * (the batch manager's script trigger is app/bamtrig.h's).
 */
#include "engine/comlower.h"

int32_t KELDBAM_EXECUTE_ACTIONS(uint32_t, uint32_t, uint32_t, const uint32_t *, uint32_t) { return 0; }

int32_t KELDEVM_PLST_DELETE(uint32_t) { return 0; }
