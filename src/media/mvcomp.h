/*
 * mvcomp.h -- MV_ components: the registry of what this build of the movie
 * layer offers, found by type, subtype and manufacturer.
 *
 * Types: 'spit' movie exporters (one per muxer of the libraries), 'scom'
 * sound compressors and 'grex' graphics exporters (one per encoder),
 * 'grip' graphics importers (one per decoder). A row is offered only when
 * the libraries of this build hold what it needs, and none at all while
 * the layer is absent (movielib.h's probe: one answer for both).
 */
#pragma once
#include <cstdint>

struct MV_COMPONENT_DESC {
    uint32_t type, subtype, manufacturer;   // 0: any
    uint32_t flags, flagsMask;              // (component flags & mask) == (flags & mask)
};
struct MV_COMPONENT {
    MV_COMPONENT_DESC desc;
    const char *name;
    const char *info;
    const char *lib;   // the libraries' muxer or codec behind it
};

// The next component after prev (null: from the start) that matches
// looking; null when there is none.
const MV_COMPONENT *MV_FIND_NEXT_COMPONENT(const MV_COMPONENT *prev, const MV_COMPONENT_DESC *looking);
// How many components match.
int32_t MV_COUNT_COMPONENTS(const MV_COMPONENT_DESC *looking);
