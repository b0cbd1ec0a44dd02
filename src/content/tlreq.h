/*
 * tlreq.h -- the requests of the timeline server that place new contents:
 * clip add (20) and paste (29), big-endian, as a station sends them.
 *
 * Clip add: 64 bytes, then route count routes of 16 bytes, then (with the
 * ripple flag) extra track count track ids of 4 bytes.
 * Route: a word the server does not read, the source component, the
 * target component (0: the same) and the skip flag (1 byte, 3 zero bytes).
 *
 * Paste: 60 bytes, then the clipboard block of block size bytes
 * (content/tlclip.h), then (with the ripple flag) extra track count track
 * ids of 4 bytes.
 */
#pragma once
#include <cstdint>

enum : uint32_t {
    KELD_COM_TL_ADD_TIMELINE = 0,        // TLIN record id
    KELD_COM_TL_ADD_CLIP = 4,            // CLIP record id
    KELD_COM_TL_ADD_POSITION = 8,        // CPD from the timeline's start
    KELD_COM_TL_ADD_IN = 24,             // CPT on the clip's axis; zero: its start
    KELD_COM_TL_ADD_OUT = 32,            // CPT; all zero: its end
    KELD_COM_TL_ADD_MAKE_TRACKS = 40,    // create missing tracks
    KELD_COM_TL_ADD_IN_IS_MATERIAL = 41, // the clip's trim in is not added
    KELD_COM_TL_ADD_RIPPLE = 42,
    KELD_COM_TL_ADD_RATE = 44,           // f32
    KELD_COM_TL_ADD_ROUTES = 48,         // u16 count
    KELD_COM_TL_ADD_EXTRA = 50,          // u16 count
    KELD_COM_TL_ADD_CLIENT = 52,
    KELD_COM_TL_ADD_UID = 56,
    KELD_COM_TL_ADD_OBJECT = 60,
    KELD_COM_TL_ADD_SIZE = 64,
    KELD_COM_TL_ROUTE_SOURCE = 4,
    KELD_COM_TL_ROUTE_TARGET = 8,
    KELD_COM_TL_ROUTE_SKIP = 12,
    KELD_COM_TL_ROUTE_SIZE = 16,
};

enum : uint32_t {
    KELD_COM_TL_PASTE_TIMELINE = 0,
    KELD_COM_TL_PASTE_BLOCK_SIZE = 20,
    KELD_COM_TL_PASTE_EXTRA = 24,        // u32 count
    KELD_COM_TL_PASTE_POSITION = 28,     // CPD
    KELD_COM_TL_PASTE_RIPPLE = 44,
    KELD_COM_TL_PASTE_CLIENT = 48,
    KELD_COM_TL_PASTE_UID = 52,
    KELD_COM_TL_PASTE_OBJECT = 56,
    KELD_COM_TL_PASTE_SIZE = 60,         // the block follows
};
