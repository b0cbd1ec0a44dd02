/*
 * comdb.h -- the content base "COM DB" ('KLDC'): its tables, their upgrade
 * in place, the fixed rows and the clean-up of client bins.
 *
 * The content engine opens the base once at start and is its only owner;
 * stations read and write its records through remote cursors and ask the
 * engine for everything else.
 *
 * Invariants:
 *  (1) layouts only grow: a start never removes or retypes a field, so a
 *      base written by an older release mounts and is upgraded in place;
 *      every code, name, type, size and flag stays as stored bases and
 *      stations know them.
 *  (2) the tables are mounted or made in one fixed order, GS_3 and GS_2
 *      last; relations are declared once all the tables they join are up.
 *  (3) cache settings are given to a table when it is made only; a table
 *      that exists keeps what its preference file holds.
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>

#include "content/comhooks.h"   // KELDCOM_BARCODE_SIZE, MCON 'MREF'
#include "content/comids.h"
#include "content/dirsetup.h"
#include "core/fsspec.h"
#include "core/types.h"

struct KELDACM_BASE_RULE;
struct NTM_BASE;

// The data blocks' sizes; what they hold is their owners' business.
enum : uint32_t {
    KELDCOM_PATH_SIZE = 500,              // XMLI folder and mapping file, MATD path
    KELDCOM_DIRSERVER_INFO_SIZE = DIR_SERVER_OBJECT_SETUP_SIZE,   // MCON 'DATA' (content/dirsetup.h)
    KELDCOM_AUTO_PURGE_SIZE = 916,        // MCON 'PRFS'
    KELDCOM_BIN_SETTINGS_SIZE = 512,      // PBIN 'DATA': the project server's
    KELDCOM_RVP_DATA_SIZE = 16384,        // TLIN 'DATS': the timeline server's
    KELDCOM_TL_PREFS_SIZE = 1024,         // TLIN 'PRFS'
};

// Opens or makes the base in the folder "COM DB" inside folder and brings
// it to the current layout; null when the base cannot be made.
NTM_BASE *KELDCOM_DB_INIT(const CP_FSSPEC *folder);
// The fixed rows of the material status table.
void KELDCOM_DB_FILL(void);
// Deletes the bins of one client (0: of every client); 0 when the query
// could not start.
int32_t KELDCOM_DB_CLEANUP(uint32_t clientId);
// Deletes the records of these ids from a table of the local content base,
// at once; ids not found are passed over. 1 done (also for none).
int32_t KELDCOM_DB_DELETE_IDS(uint32_t table, const uint32_t *ids, uint32_t count);
// Closes the base and empties the variable.
int32_t KELDCOM_DB_KILL(NTM_BASE **base);

// The stations' writes of the base, for the access-manager server's
// admission: every table by the base's rights word; the status rows and the
// word index written by the engine alone; the settings tables (news feeds,
// XML import) with full access only.
extern const KELDACM_BASE_RULE gKELDCOM_DB_RULE;
