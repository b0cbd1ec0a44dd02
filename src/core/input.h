/*
 * input.h -- keyboard and mouse input: the shell's key and mouse events
 * become the library's key codes, modifier word and clicks.
 */
#pragma once
#include <cstdint>

#include "core/shell.h"

// Modifier word bits (the event record's modifiers).
enum : uint16_t {
    CP_MOD_BUTTON  = 0x0080,
    CP_MOD_CMD     = 0x0100,
    CP_MOD_SHIFT   = 0x0200,
    CP_MOD_CAPS    = 0x0400,
    CP_MOD_OPTION  = 0x0800,
    CP_MOD_CONTROL = 0x1000,
};

// A key-down or repeat in ap.event: the key reaches the core's dispatch.
void _MacKeyEvent(void);
// Mouse down / up in ap.event (button 1..4).
void _MacMouseDown(uint16_t button);
void _MacMouseUp(uint16_t button);
// Stores the current modifier state.
void _Mac_Carbon_KeyModifiers(uint32_t modifiers);
uint16_t _Mac_GetModKeys(void);
