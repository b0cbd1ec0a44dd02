/*
 * rem.h -- the resource manager's engine (module bit 32): the resource
 * base 'KLDR' in the folder "REM", its tables and relations made or
 * mounted and upgraded at start, the network device, the clean-up of rows
 * that connected stations registered, and the default rows.
 *
 * Every start offers the default rows with fixed ids again; the insert
 * skips the ids that are stored (cursor flag 0x1000), so administrators'
 * edits survive and deleted rows come back. Mapping and language rows
 * have no fixed ids and are written only into empty tables.
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>

#include "core/fsspec.h"

struct NTM_BASE;
struct NTM_CURS;

struct KELDREM_ENG {
    NTM_BASE *base;
    CP_FSSPEC folder;
};
extern KELDREM_ENG *gKELDREM_ENG;

void KELDREM_INIT(const CP_FSSPEC *modules);
void KELDREM_KILL(void);
void KELDREM_IDLE(void);
// The rows of 'DEVI', 'DEST' and 'SORC' that stations registered (ClientID
// above 0) go; at start, before any station connects.
void KELDREM_DB_CLEANUP(void);
// The destinations and sources of a client that left (queued deletes).
void KELDREM_DB_CLEANUP_CLIENT(uint32_t clientId);
// The default rows (the property forms complete once their cursor's query
// has run).
void KELDREM_DB_FILL(void);
// The engine's calls in the application's table.
void KELDREM_REGISTER(void);

// Shared with the flavour table.
// A selection of n records on a local cursor (flags 0x1003), each filled by
// set(cursor, index) which answers the record id (0 a fresh one), then one
// synchronous insert. 1 when it ran.
int32_t _KELDREM_FILL(uint32_t baseId, uint32_t tableId, uint32_t n, uint32_t (*set)(NTM_CURS *c, uint32_t i));
// A text field of selection record i.
void _KELDREM_SET_TEXT(NTM_CURS *c, uint32_t fieldId, uint32_t i, const char *text);
