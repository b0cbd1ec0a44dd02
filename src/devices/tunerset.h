/*
 * tunerset.h -- the receivers' settings as the settings command sees them:
 * the stored TUNER_SETUP and its field rows (for the hardware manager's
 * device settings), and the records of a receiver's files.
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>

#include "core/setrec.h"
#include "devices/tuner.h"

constexpr uint32_t TUNER_SETUP_STORED_SIZE = 496;

// The stored form (the bouquets are not in it: they live in their file).
void TUNER_SETUP_TO_STORED(const TUNER_SETUP *s, uint8_t out[TUNER_SETUP_STORED_SIZE]);
void TUNER_SETUP_FROM_STORED(const uint8_t in[TUNER_SETUP_STORED_SIZE], TUNER_SETUP *s);
// The rows of the stored form, from its byte 0.
extern const CP_SETREC_FIELD gcTUNER_SETUP_FIELDS[];
extern const uint32_t gcTUNER_SETUP_FIELD_COUNT;

// Registers a receiver's records: "<name> Presets" and "<name> Bouquets"
// (lists of stored TUNER_PARAMS) and "<name> SNMP" (its community word);
// again for the same name adds nothing. 1 registered, 0 refused (said).
int32_t TUNER_SETREC_REGISTER(const uint8_t *name);
