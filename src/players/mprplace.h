/*
 * mprplace.h -- the player layer's calls whose own modules are not built
 * yet, each answering as a station without them would, and each replaced
 * in place when its module lands: the media-server player kind the
 * directory server drives (it does not open).
 *
 * Media-server settings, 192 bytes: server name at 0, player name at 64,
 * the folder's player path at 128 (length-prefixed each).
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>

#include "players/mpr.h"

constexpr uint32_t OMNEON_PREFS_SIZE = 192;
constexpr uint32_t OMNEON_PREFS_SERVER = 0;
constexpr uint32_t OMNEON_PREFS_PLAYER = 64;
constexpr uint32_t OMNEON_PREFS_PATH = 128;

// Media-server player events.
enum : int32_t {
    OMNEON_EVENT_SPACE = 6,          // data: float, the used percentage
    OMNEON_EVENT_CLIP_ADDED = 8,     // data: the clip's name, length-prefixed
    OMNEON_EVENT_CLIP_REMOVED = 9,   // data: the clip's name, length-prefixed
};
// (player, event, data, context).
typedef void (*OMNEON_PLR_HOOK)(void *player, int32_t event, const void *data, uintptr_t context);

void OMNEON_INIT_PREFS(uint8_t *settings);
// Null when either name is empty or the player cannot be opened.
void *OMNEON_PLR_OPEN(const uint8_t *settings, OMNEON_PLR_HOOK hook, uintptr_t context);
void OMNEON_PLR_IDLE(void *player);
void OMNEON_PLR_CLOSE(void *player);
