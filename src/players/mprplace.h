/*
 * mprplace.h -- the player layer's calls whose own modules are not built
 * yet, each answering as a station without them would, and each replaced
 * in place when its module lands: the player server (no server starts, so
 * nothing is pushed), remote players (no alias is made), the status read
 * and the drivers' status bits,
 * automatic clip detection, and the media-server player kind the
 * directory server drives (it does not open).
 *
 * The status read already gives the block the layer keeps, so that start
 * conditions on a player's position work; hooks and broadcasts come with
 * the status module.
 *
 * Media-server settings, 192 bytes: server name at 0, player name at 64,
 * the folder's player path at 128 (length-prefixed each).
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>

#include "players/mpr.h"

// The player server: a new server on the settings, or null.
void *_MPR_SRV_INIT(const CLS_SERVER_SETTINGS *settings);
void _MPR_SRV_IDLE(void *server);
// Stops the server and clears the variable.
void _MPR_SRV_KILL(void **server);
// Tells the player's subscribers and hooks of its status.
void _MPR_BROADCAST_STATUS(MPR_DEVICE *device);

// The drivers' changes of the status bits (the status module's, replaced
// in place): transport bits set when none of them is set, cleared when
// any is; a word of 0 becomes idle (1), and idle goes beside any other
// bit. The channel is ignored. Device-state bits the same, without the
// idle rule. Every real change marks the status changed.
void _MPR_DEV_MODIFY_STATUS(MPR_DEVICE *device, int32_t channel, uint32_t bits, int32_t on);
void _MPR_DEV_MODIFY_DEV_STATUS(MPR_DEVICE *device, uint32_t bits, int32_t on);

// For a player (not an emulator): copies its status block, first setting
// its device id when that is 0; 1, or 0 for an unknown id.
int32_t MPR_GET_STATUS(uint32_t device, MPR_STATUS *status);

// The completion of automatic clip detection's list command.
void _MPR_DEV_AUTO_CLIPDETECT_COMPLETION(uint32_t device, int32_t result, uint32_t command, uint32_t clipRef,
                                         void *data, uint32_t size, uint32_t context);

// A local player controlling device on the station at address (456
// bytes); its device id, 0 when none could be made.
uint32_t MPR_ALIAS_CREATE(uint32_t device, const uint8_t *address, const uint8_t *name);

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
