/*
 * mprplace.cpp -- stand-ins for the player modules still to come (see
 * mprplace.h).
 */
#include "players/mprplace.h"

#include <cstring>

void OMNEON_INIT_PREFS(uint8_t *settings)
{
    if (settings) memset(settings, 0, OMNEON_PREFS_SIZE);
}

void *OMNEON_PLR_OPEN(const uint8_t *, OMNEON_PLR_HOOK, uintptr_t) { return nullptr; }

void OMNEON_PLR_IDLE(void *) {}

void OMNEON_PLR_CLOSE(void *) {}
