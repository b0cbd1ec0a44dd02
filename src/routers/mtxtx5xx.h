/*
 * mtxtx5xx.h -- the TX5xx switcher's table of transitions: what its
 * crosspoints are made of, kept per router in the preferences file
 * "<router name> Transitions" (kind 2), the records back to back.
 *
 * TX5XX_TRANSITION, 256 bytes, stored big-endian:
 *   0   u32 id           "ID"
 *   4   64  name, length-prefixed (63) "Name"
 *   68  u32 video type   "V Type"
 *   72  u32 audio type   "A Type"
 *   76  u32 video rate   "V Rate"
 *   80  u32 audio rate   "A Rate"
 *   84  u32 video offset, frames "V Offset"
 *   88  u32 audio offset, frames "A Offset"
 *   92  164 reserved, zero
 * A stored size that is not a multiple of 256 is discarded: the router
 * then has the one transition "Cut" (id 0, video and audio type 5).
 *
 * The transitions window is the window storey's, opened and closed
 * through gMTX_TX5XX_HANDLERS; without it (a server, tests) the table is
 * still read, used, edited through the calls below and saved.
 */
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "routers/mtx.h"

constexpr uint32_t TX5XX_TRANSITION_SIZE = 256;
constexpr uint32_t TX5XX_NAME_MAX = 63;
constexpr uint32_t TX5XX_NUMBER_MAX = 999;
constexpr uint32_t TX5XX_COLUMNS = 8;
constexpr uint32_t TX5XX_TYPE_CUT = 5;
constexpr uint32_t MTX_TYPE_TX5XX = 36;

struct TX5XX_TRANSITION {
    uint32_t id;
    uint8_t name[64];
    uint32_t videoType;
    uint32_t audioType;
    uint32_t videoRate;
    uint32_t audioRate;
    uint32_t videoOffset;
    uint32_t audioOffset;
    uint8_t reserved[164];
};
static_assert(sizeof(TX5XX_TRANSITION) == TX5XX_TRANSITION_SIZE && offsetof(TX5XX_TRANSITION, videoType) == 68 &&
              offsetof(TX5XX_TRANSITION, audioOffset) == 88);

// The column titles, "ID" .. "A Offset".
extern const char *const gTX5XX_COLUMN_TITLES[TX5XX_COLUMNS];

// The window storey's transitions window; null members: no window.
struct MTX_TX5XX_HANDLERS {
    // Opens the window titled router name + " Transitions"; its handle.
    void *(*open)(MTX_ROUTER *router);
    void (*close)(void *window);
};
extern MTX_TX5XX_HANDLERS gMTX_TX5XX_HANDLERS;

// The open TX5xx router's table (null for any other router).
std::vector<TX5XX_TRANSITION> *MTX_TX5XX_TABLE(MTX_ROUTER *router);
// A column of a row as text: the name, or the number.
std::string MTX_TX5XX_CELL(const TX5XX_TRANSITION &t, uint32_t column);
// The cell edit's end: the name cut to 63 characters, a number kept in 0
// to 999 (not a number: 0); the table is saved. 1 saved.
int32_t MTX_TX5XX_EDIT_CELL(MTX_ROUTER *router, uint32_t row, uint32_t column, const std::string &text);
// A transition of 256 zero bytes at the end (not saved until an edit).
void MTX_TX5XX_ADD(MTX_ROUTER *router);
// Takes out a row and saves the table; 1 saved.
int32_t MTX_TX5XX_DELETE(MTX_ROUTER *router, uint32_t row);
// Writes the table under router name + " Transitions"; 1 written.
int32_t _MTX_DRVR_TX5XX_XITNS_SAVE(MTX_ROUTER *router);
// Reads a router's stored table; the "Cut" transition alone when none is
// stored or its size is not a multiple of 256.
std::vector<TX5XX_TRANSITION> MTX_TX5XX_READ(const uint8_t *routerName);
// The settings command's list record router name + " Transitions" (its
// fields "id", "name", "videoType" ...); registered once a name.
int32_t MTX_TX5XX_SETREC_REGISTER(const uint8_t *routerName);
