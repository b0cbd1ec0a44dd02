/*
 * comdb.h -- the content base "COM DB" ('KLDC'): its tables, their upgrade
 * in place, the fixed rows and the clean-up of client bins.
 *
 * The content engine opens the base once at start and is its only owner;
 * stations read and write its records through remote cursors and ask the
 * engine for everything else.
 */
#pragma once
#include <cstdint>

#include "core/fsspec.h"
#include "core/types.h"

struct NTM_BASE;

constexpr uint32_t KELDCOM_BASE_ID = CP_FOURCC("KLDC");

// Opens or makes the base in the folder "COM DB" inside folder and brings
// it to the current layout; null when the base cannot be made.
NTM_BASE *KELDCOM_DB_INIT(const CP_FSSPEC *folder);
// The fixed rows of the material status table.
void KELDCOM_DB_FILL(void);
// Deletes the bins of one client (0: of every client); 0 when the query
// could not start.
int32_t KELDCOM_DB_CLEANUP(uint32_t clientId);
// Closes the base and empties the variable.
int32_t KELDCOM_DB_KILL(NTM_BASE **base);
