/*
 * omneon.h -- OMNEON_: a media-server player reached over the server's
 * network interface, and the media copier. The player record, its prefs and
 * the reports' callback exist; the network request path does not yet: every
 * request is refused (and reported nowhere), so a player of this link never
 * plays and never lists a clip. The media copier hands out a handle whose
 * track adding and copying report failure.
 *
 * Prefs, 192 bytes: director name or address at 0 (default "Director"),
 * player name at 64 (default "Player"), the player's path at 128 (empty);
 * each length-prefixed in 64 bytes.
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>

constexpr uint32_t OMNEON_PREFS_SIZE = 192;
constexpr uint32_t OMNEON_PREFS_SERVER = 0;
constexpr uint32_t OMNEON_PREFS_PLAYER = 64;
constexpr uint32_t OMNEON_PREFS_PATH = 128;
constexpr uint32_t OMNEON_NAME_MAX = 63;

// Callback events.
enum : int32_t {
    OMNEON_EVENT_OPENED = 1,         // data: two bytes, can play and can record
    OMNEON_EVENT_STATE = 3,          // result: the state 0-6
    OMNEON_EVENT_TIMES = 4,          // data: u32 position, start and end time values
    OMNEON_EVENT_DONE = 5,           // data: u32 server clip handle, u32 duration; the command
    OMNEON_EVENT_SPACE = 6,          // data: f32, the used percentage (the level)
    OMNEON_EVENT_CLIP_LIST = 7,      // second data: count; data: entries of a name (64) and a u32 duration
    OMNEON_EVENT_CLIP_ADDED = 8,     // data: the clip's name (64), u32 duration
    OMNEON_EVENT_CLIP_REMOVED = 9,   // data: the clip's name
};
constexpr uint32_t OMNEON_LIST_ENTRY_SIZE = 68;

// Operations of OMNEON_PLR_CONTROL.
enum : int32_t {
    OMNEON_OP_RECORD_OPEN = 1,
    OMNEON_OP_RECORD_ON = 2,
    OMNEON_OP_RECORD_OFF = 3,
    OMNEON_OP_RECORD_CLOSE = 4,
    OMNEON_OP_PLAY = 6,
    OMNEON_OP_STOP = 7,
    OMNEON_OP_STEP = 8,
    OMNEON_OP_GOTO = 9,
    OMNEON_OP_DELETE = 10,
    OMNEON_OP_LIST = 11,
    OMNEON_OP_ABORT = 12,
    OMNEON_OP_LOAD = 13,
    OMNEON_OP_UNLOAD = 14,
    OMNEON_OP_SELECT = 15,
    OMNEON_OP_TIMED_PLAY = 16,
    OMNEON_OP_POSITION = 17,
};

// (player, event, result, 0, data, second data, command, refcon).
typedef void (*OMNEON_PLR_HOOK)(void *player, int32_t event, int32_t result, int32_t reserved, const void *data,
                                uint32_t secondData, uint32_t command, uintptr_t refcon);

void OMNEON_INIT_PREFS(uint8_t *prefs);
// The three questions of the window storey (gOMNEON_EDIT_PREFS_WIND); 1.
int32_t OMNEON_EDIT_PREFS(uint8_t *prefs);
extern int32_t (*gOMNEON_EDIT_PREFS_WIND)(uint8_t *prefs);
// Null when the director or the player name is empty.
void *OMNEON_PLR_OPEN(const uint8_t *prefs, OMNEON_PLR_HOOK hook, uintptr_t refcon);
// 1 when the player record is one of the list's.
int32_t OMNEON_PLR_EXISTS(const void *player);
void OMNEON_PLR_IDLE(void *player);
void OMNEON_PLR_CLOSE(void *player);
// 1 when the request was sent; the network path is not built: 0.
int32_t OMNEON_PLR_CONTROL(void *player, int32_t operation, uint32_t argument);

// The media copier: a handle (0 when memory is short); adding a track and
// copying do nothing and answer 0.
uint32_t OMNEON_MEDIA_COPIER_NEW(void);
int32_t OMNEON_MEDIA_COPIER_ADD_TRACK(uint32_t copier, const void *track);
int32_t OMNEON_MEDIA_COPIER_COPY_TO(uint32_t copier, const void *destination);
void OMNEON_MEDIA_COPIER_DISPOSE(uint32_t *copier);
