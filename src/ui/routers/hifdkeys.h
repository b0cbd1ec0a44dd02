/*
 * hifdkeys.h -- the computer keyboard as a control-surface device: a
 * button per known key, the J-K-L shuttle and the N-M jog wheel.
 *
 * The device's OS hook "HIFD" watches key and modifier events without
 * taking them; it reads the keyboard focus, so it lives with the windows.
 * While a text field holds the focus only function keys reach it.
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>

struct CP_EVENT;

constexpr uint16_t HIFD_KEY_SHUTTLE = 0xFF;
constexpr uint16_t HIFD_KEY_JOG = 0xFE;
constexpr int32_t HIFD_KEY_RANGE = 15;        // the virtual controls read -15..15

// The "Keyboard" device and its hook (once); both go again by the remove.
void HIFD_KEYBOARD_ADD(void);
void HIFD_KEYBOARD_REMOVE(void);
// The hook's work on one event; never consumes it.
int32_t _HIFD_KEYBOARD_EVENT(CP_EVENT **event, uint32_t refcon);
