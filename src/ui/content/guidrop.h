/*
 * guidrop.h -- the things of a drag between content windows: the 608-byte
 * records of the flavour 'fdrg', and any accepted drop turned into them.
 *
 * The flavour's data is an array of records in big-endian order (it is a
 * format: other stations and the clipboard carry it); the arrays
 * KELDGUI_GET_DROPPED_THINGS returns are in host order.
 * KELD_GUI_DROPPED_THING_SWAP turns one into the other.
 *
 * Main thread only.
 */
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/fsspec.h"
#include "core/types.h"

struct CPDD_FLAVOR;

constexpr uint32_t KELD_GUI_FLAVOR_THINGS = CP_FOURCC("fdrg");

// Thing types.
enum : uint32_t {
    KELD_GUI_THING_BIN = CP_FOURCC("dsrb"),        // the bin a drag of bin items comes from
    KELD_GUI_THING_PROJECT = CP_FOURCC("proj"),
    KELD_GUI_THING_CLIP = CP_FOURCC("clip"),
    KELD_GUI_THING_CONTAINER = CP_FOURCC("mcon"),
    KELD_GUI_THING_MATERIAL = CP_FOURCC("mate"),
    KELD_GUI_THING_TIMELINE = CP_FOURCC("timl"),
    KELD_GUI_THING_PLAYLIST = CP_FOURCC("plst"),
    KELD_GUI_THING_PROJECT_ITEM = CP_FOURCC("prit"), // followed by a 'clip' record of its clip
    KELD_GUI_THING_MARKER = CP_FOURCC("mark"),
    KELD_GUI_THING_FILE = CP_FOURCC("hfs "),
};

struct KELD_GUI_DROPPED_THING {
    uint32_t type;        // 0
    uint32_t id;          // 4   record id; 0 none stored
    uint32_t owner;       // 8   the project of a 'prit', the clip of a 'mark'
    uint32_t dispAttr;    // 12  the bin item's display attribute
    uint32_t extra;       // 16  the row dragged from; a marker's time in frames
    uint8_t name[64];     // 20  length-prefixed, at most 63 characters
    CP_FSSPEC spec;       // 84  of a file thing
    uint8_t binBool;      // 606 the bin item's 'BOOL' byte
    uint8_t zero;         // 607
};
static_assert(sizeof(KELD_GUI_DROPPED_THING) == 608 && offsetof(KELD_GUI_DROPPED_THING, name) == 20 &&
              offsetof(KELD_GUI_DROPPED_THING, spec) == 84 && offsetof(KELD_GUI_DROPPED_THING, binBool) == 606);

// Host <-> big-endian, count records in place; its own inverse.
void KELD_GUI_DROPPED_THING_SWAP(KELD_GUI_DROPPED_THING *things, uint32_t count);

// The drop's flavours (entries of CP_WM_DROP, count of them) as a new
// array of records in host order (the caller frees it with
// MEM_DISPOSE_PTR); the number of records into *count when given. The
// first flavour of these decides: a record list's ('PROJ', 'CLIP',
// 'MCON', 'MEDI', 'TLIN'), 'fdrg', 'hfs '. Null and 0 when none is
// usable, a record list holds no record, or memory fails.
KELD_GUI_DROPPED_THING *KELDGUI_GET_DROPPED_THINGS(CPDD_FLAVOR *entries, int32_t entryCount, uint32_t *count);
