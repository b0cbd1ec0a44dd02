/*
 * bamdb.h -- the script base 'KLDB' ("BAM DB"): the scripts (IMPA), their
 * commands (STEP), the triggers (BATR), the job queue (COFI), the counters
 * (CUNT) and the tables of the older project layout (PROJ, PBIN, COBI,
 * TLBI, BIPR, PRPR, BIBI), which the start converts into the content base
 * once and then leaves empty of projects.
 *
 * KELDBAM_OBJECT_SPEC, 72 bytes, in BATR.FLAG, COFI.FLAG, COFI.DATA and
 * STEP.FROM (host order in a cursor, converted in the base's files):
 *   0 object kind (a thing type, 0 any)   4 record id (0 any)
 *   8 its name, length-prefixed, shown only.
 * COFI.SEEN holds the trigger record as it came (app/bamtrig.h): 324
 * bytes and at most 1250 ids.
 *
 * Main thread only.
 */
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "app/bamtrig.h"
#include "core/types.h"

struct CP_FSSPEC;
struct KELDACM_BASE_RULE;
struct NTM_BASE;
struct NTM_CURS;

constexpr uint32_t KELD_BAM_BASE_ID = CP_FOURCC("KLDB");

enum : uint32_t {
    KELDBAM_TABLE_IMPA = CP_FOURCC("IMPA"),
    KELDBAM_TABLE_STEP = CP_FOURCC("STEP"),
    KELDBAM_TABLE_BATR = CP_FOURCC("BATR"),
    KELDBAM_TABLE_COFI = CP_FOURCC("COFI"),
    KELDBAM_TABLE_CUNT = CP_FOURCC("CUNT"),
    KELDBAM_TABLE_PROJ = CP_FOURCC("PROJ"),
    KELDBAM_TABLE_PBIN = CP_FOURCC("PBIN"),
    KELDBAM_TABLE_COBI = CP_FOURCC("COBI"),
    KELDBAM_TABLE_TLBI = CP_FOURCC("TLBI"),
    KELDBAM_TABLE_BIPR = CP_FOURCC("BIPR"),
    KELDBAM_TABLE_PRPR = CP_FOURCC("PRPR"),
    KELDBAM_TABLE_BIBI = CP_FOURCC("BIBI"),
};

// Fields by their codes (each table names its own by these).
enum : uint32_t {
    KELDBAM_F_NAME = CP_FOURCC("NAME"),
    KELDBAM_F_FLAG = CP_FOURCC("FLAG"),
    KELDBAM_F_DESC = CP_FOURCC("DESC"),
    KELDBAM_F_DATA = CP_FOURCC("DATA"),
    KELDBAM_F_IMPA = CP_FOURCC("IMPA"),
    KELDBAM_F_DATE = CP_FOURCC("DATE"),
    KELDBAM_F_FROM = CP_FOURCC("FROM"),
    KELDBAM_F_SEEN = CP_FOURCC("SEEN"),
    KELDBAM_F_TO = CP_FOURCC("TO  "),
    KELDBAM_F_STEP = CP_FOURCC("STEP"),
};

constexpr uint32_t KELDBAM_OBJECT_SPEC_SIZE = 72;
struct KELDBAM_OBJECT_SPEC {
    uint32_t kind;       // thing type, 0 any
    uint32_t id;         // record id, 0 any
    uint8_t name[64];    // length-prefixed, shown only
};
static_assert(sizeof(KELDBAM_OBJECT_SPEC) == KELDBAM_OBJECT_SPEC_SIZE && offsetof(KELDBAM_OBJECT_SPEC, name) == 8);

// A trigger names at most this many objects; its record is then this long.
constexpr uint32_t KELDBAM_TRIGGER_MAX_OBJECTS = 1250;
constexpr uint32_t KELDBAM_TRIGGER_MAX_SIZE = KELDBAM_TRIGGER_HEADER_SIZE + 4 * KELDBAM_TRIGGER_MAX_OBJECTS;   // 5324
constexpr uint32_t KELDBAM_COMMAND_SETUP_SIZE = 8368;
// BATR counts its rows in 16 bits.
constexpr uint32_t KELDBAM_TRIGGER_ROWS_MAX = 65535;

// The stations write the scripts, their commands and the triggers with full
// access only: a script runs with the server's powers.
extern const KELDACM_BASE_RULE gKELDBAM_DB_RULE;

// The base made or mounted in `folder` (the engine's "BAM" folder) with
// its relations, converted and mounted by the application's switches;
// null, reported, when the base object cannot be made.
NTM_BASE *KELDBAM_DB_INIT(const CP_FSSPEC *folder);

// Deletes the rows of these ids from the cursor's table at once (its list
// and selection are used up); 1 done, also for none.
int32_t KELDBAM_DB_DELETE(NTM_CURS *c, const std::vector<uint32_t> &ids);
