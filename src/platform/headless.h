/*
 * headless.h -- PLAT_HL: the test harness over the headless backend.
 *
 * Installs a headless display with the screens a test asks for, records
 * what the program did to it (beeps, cursor, presented frames), posts
 * input events as a user would make them, drives the tick clock, turns the
 * program's event cycle until nothing is queued, and reads back or saves
 * the composed desktop.
 *
 * The event cycle belongs to the core, above this layer: the test hands it
 * in (normally `[] { _Mac_EventCycle(1); }`).
 *
 * Used by tests only; main thread.
 */
#pragma once
#include <cstdint>

#include "platform/display.h"

// Installs the harness backend with these screens (null or 0: one screen
// of 1024 x 768, 32 bits) and sets the compositor's desktop to their
// union. Resets the counters.
void PLAT_HL_INSTALL(const PLAT_SCREEN *screens, int32_t count);
// Back to the plain headless backend; the compositor is reset.
void PLAT_HL_UNINSTALL(void);

int32_t PLAT_HL_BEEPS(void);
int32_t PLAT_HL_CURSOR(void);
// The cursor pictures the backend was given since it was installed.
struct PLAT_HL_CURSOR_PICTURE {
    int16_t width, height, hotV, hotH;
};
int32_t PLAT_HL_CURSOR_IMAGE(int32_t id, PLAT_HL_CURSOR_PICTURE *out);
int32_t PLAT_HL_PRESENTS(void);

// Input as the backend would deliver it. `mods` are system modifier bits
// (Command 0x100, Shift 0x200, Caps Lock 0x400, Option 0x800, Control
// 0x1000); a change of them is posted first as a modifiers event.
void PLAT_HL_KEY(uint8_t character, uint8_t keyNumber, uint16_t mods);
void PLAT_HL_MOUSE(PLAT_EVENT_KIND kind, int16_t v, int16_t h, uint16_t button, uint16_t mods);
// Down and up at one point.
void PLAT_HL_CLICK(int16_t v, int16_t h, uint16_t button, uint16_t mods);

// Moves the tick clock on.
void PLAT_HL_TICKS(uint32_t ticks);

// Turns `cycle` while events are queued, at most maxTurns times; the
// number of turns.
int32_t PLAT_HL_RUN_UNTIL_IDLE(void (*cycle)(void), int32_t maxTurns);

// Composes and presents; then reads a desktop pixel at a global point as
// 0xAARRGGBB (0 outside the desktop).
uint32_t PLAT_HL_PIXEL(int16_t v, int16_t h);
// Composes and writes the desktop as an RGB PNG; 1 or 0.
int32_t PLAT_HL_SAVE_PNG(const char *path);

// Writes 32-bit pixels (bytes alpha, red, green, blue) as an RGB PNG.
int32_t PLAT_PNG_WRITE_ARGB(const char *path, const uint8_t *pixels, int32_t width, int32_t height,
                            int32_t rowBytes);
