/*
 * comsbineng.h -- the smart-bin engine: bins of type 'bin3' whose items the
 * engine keeps from their filter rows (FLTR), started and stopped by the
 * project server.
 *
 * It holds three cursors with hooks: all PBIN rows, all FLTR rows and the
 * property definitions (PROP of the resource base, for each filter's
 * flavour). Every smart bin keeps a copy of its valid filter rows sorted by
 * weight (one invalid row leaves it none: it collects nothing), a kind
 * mask (bit k: row k of gKELD_COM_PROJECT_THINGS) and a list of queries,
 * the first of which runs.
 *
 * When queries are made:
 *   - a bin's filters changed (after the start): a full query; filter
 *     reloads wait 10 frames, gathering the changes of that time;
 *   - a bin's interval timer: first 4 s after its filters were first
 *     loaded, then hourly; a full query pushes its next run an hour on;
 *   - things changed (KELDCOM_SBIN_ENG_THING_CHANGED): gathered per kind for
 *     5 s, or until 10 are held; then each bin whose kinds changed gets an
 *     incremental query over those ids.
 * A bin holds at most one full query behind the running one (another full
 * request sets "query again"); an incremental request that finds four
 * queries becomes a full one. A one-shot bin (FLAG 0x200) turns into an
 * ordinary bin ('bin1') after its first query and keeps its items.
 *
 * The evaluation of a query is the project server module's (queryStart,
 * queryKill in its place in gKELDCOM_MODULES): it ends the query with
 * KELDCOM_SBIN_ENG_QUERY_DONE. With none in place a query answers an empty
 * set on the next turn of the main loop.
 *
 * Bins whose filters load during the start get every kind, so that their
 * first query selects something.
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>
#include <vector>

#include "content/project.h"
#include "db/cursor.h"
#include "engine/comsetup.h"

struct NTM_CURS;
struct CP_ASYNC_REC;

constexpr uint32_t KELDCOM_SBIN_FILTER_VALUE = 64;
constexpr uint32_t KELDCOM_SBIN_MAX_QUERIES = 4;
constexpr uint32_t KELDCOM_SBIN_CHANGED_AT_ONCE = 10;
constexpr uint32_t KELDCOM_SBIN_CHANGE_DELAY_SECONDS = 5;
constexpr uint32_t KELDCOM_SBIN_FIRST_QUERY_SECONDS = 4;
constexpr uint32_t KELDCOM_SBIN_REQUERY_SECONDS = 3600;
constexpr uint32_t KELDCOM_SBIN_RELOAD_FRAMES = 10;
constexpr uint32_t KELDCOM_SBIN_ALL_KINDS = 0xFFFFFFFFu;
constexpr uint32_t KELDCOM_SBIN_F_ONE_SHOT = 0x200;   // PBIN FLAG

// One valid filter row of a bin.
struct KELDCOM_SBIN_FILTER {
    uint32_t id;
    uint32_t property;     // a definition's id, a thing field code, or 0 any
    uint32_t flavour;      // the definition's; 'TEXT' for 0; 0 none
    uint16_t mode;         // the operator, 1 to 10
    uint16_t dateCalc;     // text: 1 starts with, 2 contains
    uint8_t from[KELDCOM_SBIN_FILTER_VALUE];
    uint8_t to[KELDCOM_SBIN_FILTER_VALUE];
    uint32_t weight;       // evaluation order, lowest first
};

struct KELDCOM_SBIN;

// One query of a bin; the evaluation's fields are its own.
struct KELDCOM_SBIN_QUERY {
    KELDCOM_SBIN *bin;
    uint8_t full;
    uint8_t started;
    // Incremental: the changed ids of each of the bin's kinds, sorted.
    std::vector<uint32_t> candidates[KELD_COM_PROJECT_KINDS];
    uint32_t keptKinds;    // a full query's result: the kinds it kept
    void *work;            // the evaluation's state
};

struct KELDCOM_SBIN {
    uint32_t id;
    uint8_t name[64];      // length-prefixed
    CP_ASYNC_REC *timer;   // the hourly full query
    uint8_t reloadPending, filtersChanged, queryAgain, oneShot;
    std::vector<KELDCOM_SBIN_FILTER> filters;
    uint32_t kindMask;
    std::vector<KELDCOM_SBIN_QUERY *> queries;   // the first runs
};

struct KELDCOM_SBIN_ENG {
    uint32_t language;
    std::vector<KELDCOM_SBIN *> bins;
    NTM_CURS *binCurs, *filterCurs, *propCurs;
    uint8_t starting;
    CP_ASYNC_REC *reloadDelay;
    CP_ASYNC_REC *changeDelay;
    std::vector<uint32_t> changed[KELD_COM_PROJECT_KINDS];
    uint32_t changedTotal;
};
extern KELDCOM_SBIN_ENG *gKELDCOM_SBIN_ENG;

// The evaluation is the project server module's (comeng.h); with none in
// place every query ends with an empty set.

void KELDCOM_SBIN_ENG_INIT(const KELDCOM_SETUP *settings);
void KELDCOM_SBIN_ENG_KILL(void);
void KELDCOM_SBIN_ENG_THING_CHANGED(uint32_t thingType, uint32_t recordId);
// The evaluation ended the query (keptKinds set for a full one); the next
// of its bin starts.
void KELDCOM_SBIN_ENG_QUERY_DONE(KELDCOM_SBIN_QUERY *query);

// The weight of a filter (its property, flavour, mode and date calculation).
uint32_t _KELDCOM_SBIN_ENG_FILTER_WEIGH(const KELDCOM_SBIN_FILTER *f);
// Whether a row may run: property, flavour, mode and the two values.
int32_t _KELDCOM_SBIN_ENG_FILTER_VALID(uint32_t property, uint32_t flavour, uint16_t mode, const uint8_t *from,
                                       const uint8_t *to);
// Asks for a query of the bin (full 1) or of the changed things (0).
void _KELDCOM_SBIN_ENG_QUERY_NEW(KELDCOM_SBIN *bin, int32_t full);
// A cursor on the table with an empty query (every record) and the hook
// (may be null); null when it cannot be made.
NTM_CURS *_KELDCOM_SBIN_ENG_CURSOR(uint32_t base, uint32_t table, uint32_t flags, NTM_CURS_HOOK_PROC hook);
// The smart bin of a PBIN id, or null.
KELDCOM_SBIN *_KELDCOM_SBIN_ENG_BIN_FIND(uint32_t bin);
