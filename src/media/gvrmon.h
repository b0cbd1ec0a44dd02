/*
 * gvrmon.h -- the texts of the router monitor's rows: a level, its
 * "Sources" and "Destinations" groups, and a port with its columns
 * ("Connected", "Description", "Bytes/Sec", "bps", "Total RXD",
 * "Total TXD"). Port numbers have three digits with leading zeros.
 *
 * Main thread only (the counters are read as they stand).
 */
#pragma once
#include <cstdint>

#include "media/gvr.h"

// Columns of a port row; 0 is the tree's own.
enum : uint16_t {
    GVR_COL_NAME = 0,
    GVR_COL_CONNECTED,
    GVR_COL_DESCRIPTION,
    GVR_COL_BYTES_PER_SEC,
    GVR_COL_BITS_PER_SEC,
    GVR_COL_TOTAL_RXD,
    GVR_COL_TOTAL_TXD,
};

// ' Level 3 "Uncompressed Audio"'; out: 256 bytes, length-prefixed.
void GVR_MONITOR_LEVEL_TEXT(const GVR_LEVEL *l, uint8_t *out);
// A source or destination port's column; empty where the row has none.
void GVR_MONITOR_PORT_TEXT(const GVR_PORT *p, int32_t source, uint16_t column, uint8_t *out);
