/*
 * commpr.h -- the media players' calls the directory server makes: the
 * players' own folder is not built yet, so until it lands these answer as
 * a station without players would: no alias player is made, no command is
 * queued (no clip list, no clip deleted), no status is read, and a
 * media-server player does not open. Each goes when the players' folder
 * brings the real call.
 *
 * Player clip specification, 856 bytes:
 *   OFFSET SIZE DESCRIPTION
 *   0      4    kind (MPR_CLIP_KIND_NAMED: the clip is named at 4)
 *   4      64   clip name, length-prefixed
 *   344    4    duration time code (hours, minutes, seconds, frames)
 * Player status, 1648 bytes: a float at 8 is the storage's used percentage.
 * Media-server settings, 192 bytes: server name at 0, player name at 64,
 * the folder's player path at 128 (length-prefixed each).
 *
 * Main thread only: completions and media-server events come from the
 * core idle.
 */
#pragma once
#include <cstdint>

constexpr uint32_t MPR_CLIP_SIZE = 856;
constexpr uint32_t MPR_CLIP_KIND = 0;
constexpr uint32_t MPR_CLIP_NAME = 4;
constexpr uint32_t MPR_CLIP_DURATION = 344;
constexpr uint32_t MPR_CLIP_KIND_NAMED = 3;
constexpr uint32_t MPR_STATUS_SIZE = 1648;
constexpr uint32_t MPR_STATUS_USED_PERCENT = 8;

// Player commands.
enum : int32_t {
    MPR_CMD_LIST_CLIPS = 20,
    MPR_CMD_DELETE_CLIP = 23,
};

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

// (device, command, error, data: clip specifications, count, context).
typedef void (*MPR_COMPLETION)(uint32_t device, int32_t command, int32_t error, const uint8_t *clips,
                               uint32_t count, uintptr_t context);
// (player, event, data, context).
typedef void (*OMNEON_PLR_HOOK)(void *player, int32_t event, const void *data, uintptr_t context);

// A local player controlling device on the station at address (456
// bytes); its device id, 0 when none could be made.
uint32_t MPR_ALIAS_CREATE(uint32_t device, const uint8_t *address, const uint8_t *name);
void MPR_DEVICE_REMOVE(uint32_t device);
// Queues a command; 0 when it cannot be queued.
int32_t MPR_CONTROL(uint32_t device, int32_t command, const uint8_t *clip, MPR_COMPLETION completion,
                    uintptr_t context);
// Copies the player's status (MPR_STATUS_SIZE bytes); 0 when it has none.
int32_t MPR_GET_STATUS(uint32_t device, uint8_t *status);

void OMNEON_INIT_PREFS(uint8_t *settings);
// Null when either name is empty or the player cannot be opened.
void *OMNEON_PLR_OPEN(const uint8_t *settings, OMNEON_PLR_HOOK hook, uintptr_t context);
void OMNEON_PLR_IDLE(void *player);
void OMNEON_PLR_CLOSE(void *player);
