/*
 * comrtrstub.cpp -- the router layer's stand-ins. See comrtrstub.h.
 */
#include "engine/comrtrstub.h"

#include <cstring>

// Fills in default router settings and answers the other router calls with zero or a null handle.
void MTX_INIT_PREFS(uint8_t *settings)
{
    if (!settings) return;
    memset(settings, 0, MTX_PREFS_SIZE);
    static const char kName[] = "Router";
    // sizeof counts the terminator, so the length byte is 6 and six letters follow it.
    settings[0] = uint8_t(sizeof kName - 1);
    memcpy(settings + 1, kName, sizeof kName - 1);
}

int32_t MTX_EDIT_PREFS(uint8_t *) { return 0; }

MTX_ROUTER *MTX_NEW(const uint8_t *, int32_t, MTX_HOOK, uintptr_t) { return nullptr; }

void MTX_DISPOSE(MTX_ROUTER **router)
{
    if (router) *router = nullptr;
}

int32_t MTX_SET_CROSS(MTX_ROUTER *, uint16_t, uint16_t, uint16_t) { return 0; }
