/*
 * comlower.cpp -- stand-ins for the event folder's calls
 * (the batch manager's script trigger is app/bamtrig.h's).
 */
#include "engine/comlower.h"

int32_t KELDEVM_PLST_DELETE(uint32_t) { return 0; }
