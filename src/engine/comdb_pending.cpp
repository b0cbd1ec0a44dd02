// replaced by comdb.cpp
/*
 * comdb_pending.cpp -- a bare content base (no tables) until the base's
 * own module lands.
 */
#include "engine/comdb.h"

#include "db/base.h"

NTM_BASE *KELDCOM_DB_INIT(const CP_FSSPEC *folder)
{
    NTM_BASE *base = NTM_BASE_NEW(folder, reinterpret_cast<const uint8_t *>("\x06" "COM DB"), KELDCOM_BASE_ID);
    if (base) NTM_BASE_MOUNT(base);
    return base;
}

void KELDCOM_DB_FILL(void) {}

int32_t KELDCOM_DB_CLEANUP(uint32_t) { return 1; }

int32_t KELDCOM_DB_KILL(NTM_BASE **base) { return NTM_BASE_KILL(base); }
