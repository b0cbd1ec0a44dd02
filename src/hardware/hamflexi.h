/*
 * hamflexi.h -- the cassette library: which tape sits in which device
 * (MOUN rows of 'KLDH'), the cart machines of the automated libraries and
 * their job queues, the container requests of 'mham' code 3.
 *
 * A library component (kind 5, library type 5) opens its cart machine
 * (devices/flx.h) from the settings at setup offset 4 when the address's
 * kind (setup 458) is set; a core hook "Flexi" drives it and the head of
 * its job queue. A job moves a cassette from a bin into a player or
 * returns a player's cassette to its bin; it starts when it reaches the
 * head of the queue and ends with the cart machine's report, a refusal or
 * 30 seconds.
 *
 * A cassette the cart machine reports in a bin is mounted in the library:
 * its tape is the content base's container whose barcode is the label's,
 * or one made for it there (the content base in this process).
 *
 * Players (transcoders in media-player mode) hold at most one mounted
 * container; their number inside the cart machine is the u32 at setup 572
 * and their library the u32 at setup 580 (0 or -1 none).
 *
 * Invariants:
 *  (1) a library's record lives from KELDHAM_FLEXI_OPEN to _CLOSE; its
 *      hook and cart machine for the same span; the component reaches it
 *      by id only, so a rebuilt graph never leaves a pointer behind.
 *  (2) a queue holds at most KELDHAM_FLEXI_JOBS_MAX jobs; only its head
 *      is ever started.
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>

#include "hardware/hamgraph.h"
#include "hardware/hamrec.h"

struct FLX_CART;

constexpr uint32_t KELDHAM_FLEXI_JOBS_MAX = 64;
constexpr uint32_t KELDHAM_FLEXI_SETTINGS = 4;         // the cart machine's settings in the setup
constexpr uint32_t KELDHAM_FLEXI_KIND = 458;           // u16: its address's kind; 0 closed
constexpr uint32_t KELDHAM_TRC_CART_PLAYER = 572;      // u32: the player's number in the cart machine
constexpr uint32_t KELDHAM_FLEXI_IN_USE_MAX = 4095;    // slots up to this are bins
constexpr uint32_t KELDHAM_FLEXI_JOB_SECONDS = 30;
// A cassette found in a bin whose label the content base does not know
// becomes a tape there: a container of this kind and flavour, an hour
// long, its barcode (MREF) the label's reference block: u16 1 big-endian
// at 4, the label cut to KELDHAM_FLEXI_LABEL_MAX as a length-prefixed
// string at 6.
constexpr uint32_t KELDHAM_FLEXI_LABEL_MAX = 24;
constexpr uint16_t KELDHAM_FLEXI_TAPE_KIND = 1;
constexpr uint32_t KELDHAM_FLEXI_TAPE_FLAVOR = CP_FOURCC("BTAD");
constexpr uint32_t KELDHAM_FLEXI_CASS_BIN = 48;        // u16 in the cassette record: its bin

enum : int16_t {
    KELDHAM_TAPE_JOB_TO_PLAYER = 2,
    KELDHAM_TAPE_JOB_RETURN = 3,
};

struct KELDHAM_TAPE_JOB {
    int16_t kind;            // KELDHAM_TAPE_JOB_*
    uint8_t started;
    uint32_t deadline;       // ticks
    uint32_t slot;           // the low 16 bits are the bin
    uint32_t returnSlot;
    uint32_t container;
    uint32_t player;         // the player component
    int16_t playerNumber;    // in the cart machine
};

// The library component's cart machine opened (or nothing for another
// kind, a closed address or a missing driver); closed again.
void KELDHAM_FLEXI_OPEN(KELDHAM_DEVCOMPONENT *library);
void KELDHAM_FLEXI_CLOSE(KELDHAM_DEVCOMPONENT *library);

// The container requests (sub-codes 1 to 5), as gKELDHAM_PARTS.container.
void KELDHAM_FLEXI_CONTAINER(const KELDHAM_CONTAINER_MSG *message);

// The driver of the component of this id (a library's cart machine), or
// null; the component when asked.
void *_KELDHAM_GET_FLEXI(uint32_t componentId, KELDHAM_DEVCOMPONENT **component);
void _KELDHAM_SET_MOUNT_CONTAINER(uint32_t componentId, uint32_t containerId, const uint8_t *name, uint32_t slot,
                                  int32_t unmount, const uint8_t *cassette);
void _KELDHAM_UNMOUNT_CONTAINER(uint32_t componentId, uint32_t containerId);
uint32_t _KELDHAM_RETURN_CONTAINER(uint32_t containerId);
void _KELDHAM_UNSCHEDULE_CONTAINER(const KELDHAM_CONTAINER_MSG *message);
int32_t _KELDHAM_TAPE_MOVE(uint32_t playerComponentId, uint32_t containerId, uint32_t slot);

// The cart machine's owner hook and the library's idle (refcon: the library component's id).
void _KELDHAM_FLEXI_STATUS_HOOK(FLX_CART *cart, int32_t event, int32_t a, int32_t b, uintptr_t libraryId);
void _KELDHAM_FLEXI_IDLE_HOOK(uint32_t libraryId);

// Tests: the jobs waiting in a library and its count of cassettes in players.
uint32_t _KELDHAM_FLEXI_JOB_COUNT(uint32_t libraryId);
int16_t _KELDHAM_FLEXI_IN_PLAYERS(uint32_t libraryId);
