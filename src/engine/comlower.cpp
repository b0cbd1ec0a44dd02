/*
 * comlower.cpp -- stand-ins for the devices, render and event folders' calls
 * (the batch manager's script trigger is app/bamtrig.h's).
 */
#include "engine/comlower.h"

void *VACP_EMU_NEW(const uint8_t *, VACP_EMU_HOOK, uintptr_t) { return nullptr; }

void VACP_EMU_IDLE(void *) {}

void VACP_EMU_KILL(void **emulator)
{
    if (emulator) *emulator = nullptr;
}

void VACP_EMU_TRIGGER(void *, int32_t) {}

int32_t KELDEVM_PLST_DELETE(uint32_t) { return 0; }
