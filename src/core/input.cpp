/*
 * input.cpp -- keyboard and mouse input of the shell.
 */
#include "core/input.h"

#include "core/core.h"

void _MacKeyEvent(void)
{
    const uint16_t key = uint16_t(ap.event.message & 0xFF);
    _CP_CORE_DISPATCH_KEY_HIT(key);
}

void _MacMouseDown(uint16_t button)
{
    if (gMACOS && button >= 1 && button <= 4) gMACOS->buttons[button - 1] = 1;
}

void _MacMouseUp(uint16_t button)
{
    if (gMACOS && button >= 1 && button <= 4) gMACOS->buttons[button - 1] = 0;
}

void _Mac_Carbon_KeyModifiers(uint32_t modifiers)
{
    if (gMACOS) gMACOS->modifiers = modifiers;
}

uint16_t _Mac_GetModKeys(void)
{
    return gMACOS ? uint16_t(gMACOS->modifiers) : 0;
}
