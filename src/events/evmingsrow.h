/*
 * evmingsrow.h -- one row of INGS as the stations' views read it from a
 * cursor in the table's view layout (relations show the related record's
 * name, with its id in the slot before it).
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>

#include "core/cpt.h"
#include "events/evmdb.h"

struct NTM_CURS;

struct KELD_EVM_INGS_ROW {
    uint32_t recordId;
    uint32_t clipId, state, sourceId, destinationId, userId, groupId;
    uint8_t name[64], clipName[64], stateName[64], sourceName[64], destinationName[64], userName[64];
    uint8_t description[64];
    uint8_t automatic;
    CPT from, to;
    uint8_t data[KELD_EVM_INGS_DATA_SIZE];   // big-endian, as stored
};

// The row of a record of the cursor's layout (a list's or an echo's).
KELD_EVM_INGS_ROW KELD_EVM_INGS_ROW_READ(const NTM_CURS *c, const uint8_t *record);
