/*
 * comrtrstub.h -- the router layer's calls the router glue makes, until the
 * routers folder lands below the engine: a router is never opened (no
 * handle), a crosspoint set goes nowhere, the settings get their defaults
 * and the settings dialog cancels. Each goes when the real call comes.
 *
 * Router settings (1548 bytes): a length-prefixed name first (64 bytes),
 * the rest the router layer's.
 */
#pragma once
#include <cstdint>

constexpr uint32_t MTX_PREFS_SIZE = 1548;
constexpr uint32_t MTX_EVENT_CROSS = 3;   // (address of the u16 input, output, level)

struct MTX_ROUTER;
// (router, event, a, b, c, context): a crosspoint change is event 3 with the
// input's address, the output and the level.
typedef int32_t (*MTX_HOOK)(MTX_ROUTER *router, int32_t event, uintptr_t a, uintptr_t b, uintptr_t c,
                            uintptr_t context);

void MTX_INIT_PREFS(uint8_t *settings);
// 1 when the user confirmed.
int32_t MTX_EDIT_PREFS(uint8_t *settings);
// The router of the settings; null when it cannot be opened.
MTX_ROUTER *MTX_NEW(const uint8_t *settings, int32_t mode, MTX_HOOK hook, uintptr_t context);
void MTX_DISPOSE(MTX_ROUTER **router);
// Level 0: every level married to it.
int32_t MTX_SET_CROSS(MTX_ROUTER *router, uint16_t output, uint16_t input, uint16_t level);
