/*
 * smmoni.cpp -- the Sound Monitor window (smmoni.h).
 */
#include "media/smmoni.h"

#include "media/smplay.h"

CPWIND *SM_MONI_OPEN(void) { return nullptr; }
void SM_MONI_CLOSE(void) {}
void SM_MONI_IDLE(void) {}
void SM_MONI_SLOT_CHANGED(int32_t) {}
