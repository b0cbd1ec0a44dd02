/*
 * evmbrows.h -- the clip browser: a user views a clip on a player of a
 * destination. The station asks the event manager ('mevm' code 3) for a
 * material move from the clip's materials to the destination's components;
 * the engine picks the materials that suit the request, allocates the move
 * with the hardware manager and answers with its id. The station follows
 * the move's states (event 3300) and, once prepared, selects the clip on
 * the player (through an alias when the player is the server's) and tells
 * its owner. Closing the browser releases the move.
 *
 * KELDEVM_BROWSE_REQUEST, 324 bytes in the sender's byte order (the bus
 * converts it for an engine of the other order), other bytes zero:
 *   0 thing id   4 thing type ('clip')   8 destination id   12 options
 *   16 client id of the requesting user
 * The reply (code 3): one u32 move id, 0 when no move was allocated.
 *
 * Options: 1 and 32 pick the materials (32: leave out material flag 1;
 * else 4 keeps only material flag 16, 8 only material flag 1); 16 lets
 * growing materials (status 6) be browsed up to the clip's duration;
 * without 1 and 32 the move prefers the lowest source bandwidth (0x80).
 *
 * The engine takes code 3 from a logged-on station whose proved user holds
 * browse on clips (rights word 0), for a client id registered on the
 * request's pipe, and applies that user's browse bits 8 and 0x800 to the
 * options itself; a refusal is logged and answered with move id 0.
 *
 * Owner hook: (browser, code, data, refcon): 1 ready, data the three words
 * player device id, remote player id and move id; 2 failed or ended, no
 * data. A browser lives until KELDEVM_BROWSER_CLOSE (closed while its reply
 * is awaited, it goes when the reply comes, the owner not called).
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>

#include "app/acmrec.h"
#include "app/matspec.h"

struct KELDACM_IMC_MSG;

constexpr uint32_t KELDEVM_MSG_BROWSE = 3;
constexpr uint32_t KELDEVM_BROWSE_REQUEST_SIZE = 324;
constexpr uint32_t KELDEVM_BROWSE_REPLY_SIZE = 4;

enum : uint32_t {
    KELDEVM_BROWSE_O_MATERIAL = 0x1,
    KELDEVM_BROWSE_O_FLAG16 = 0x4,     // only materials with material flag 16
    KELDEVM_BROWSE_O_FLAG1 = 0x8,      // only materials with material flag 1
    KELDEVM_BROWSE_O_GROWING = 0x10,
    KELDEVM_BROWSE_O_NOT_FLAG1 = 0x20, // leave out materials with material flag 1
};
// The user's browse bits (rights word 0).
enum : uint32_t {
    KELDEVM_BROWSE_R_FLAG1 = 0x8,      // option 1 asked: option 8 instead
    KELDEVM_BROWSE_R_ALWAYS = 0x800,   // option 1 always, never 8
};

struct KELDEVM_BROWSE_REQUEST {
    uint32_t thingId;
    uint32_t thingType;
    uint32_t destinationId;
    uint32_t options;
    uint32_t clientId;
    uint8_t zero20[KELDEVM_BROWSE_REQUEST_SIZE - 20];
};
static_assert(sizeof(KELDEVM_BROWSE_REQUEST) == KELDEVM_BROWSE_REQUEST_SIZE);
// The five words, in place; its own inverse.
void KELDEVM_BROWSE_REQUEST_SWIXEL(void *request);

enum : int32_t {
    KELDEVM_BROWSER_READY = 1,
    KELDEVM_BROWSER_FAILED = 2,
};

struct KELDEVM_BROWSER;
typedef void (*KELDEVM_BROWSER_HOOK)(KELDEVM_BROWSER *browser, int32_t code, const uint32_t *data, uintptr_t refcon);

struct KELDEVM_BROWSER {
    uint32_t id;                 // the reply finds it by this
    uint8_t closing;
    uint8_t waiting;
    KELDACM_CLIENT_INFO client;
    uint32_t options;
    uint32_t playerId;
    uint32_t remotePlayerId;     // the server's player when an alias was made, else 0
    uint32_t moveId;
    KELD_MATERIAL_SPEC spec;     // the destination's, from the prepared move
    KELDEVM_BROWSER_HOOK hook;
    uintptr_t refcon;
};

// The options as the user's browse bits make them.
uint32_t KELDEVM_BROWSE_OPTIONS(uint32_t options, uint32_t rights);
KELDEVM_BROWSER *KELDEVM_BROWSER_PREPARE(uint32_t thingId, uint32_t thingType, uint32_t destinationId,
                                         const KELDACM_CLIENT_INFO *client, uint32_t options,
                                         KELDEVM_BROWSER_HOOK hook, uintptr_t refcon);
void KELDEVM_BROWSER_CLOSE(KELDEVM_BROWSER **browser);
// The reply routine of code 3.
void _KELDEVM_BROWSER_REPLY(uint32_t code, void *data, uint32_t size, uintptr_t refcon, int32_t foreignOrder,
                            int32_t last);
// The engine's code 3 (payload in this host's order); 1 taken.
int32_t _KELDEVM_IMC_OPEN_BROWSER(KELDACM_IMC_MSG *message, const uint8_t *data, uint32_t size);
// The browsers of this station (tests), and back to none (tests).
uint32_t _KELDEVM_BROWSER_COUNT(void);
void _KELDEVM_BROWSER_RESET(void);
