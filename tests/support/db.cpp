/*
 * db.cpp -- the database part of the test support: the engine's reset
 * (see support.h).
 */
#include "db/base.h"
#include "db/cursor.h"
#include "db/hooks.h"
#include "db/index.h"
#include "db/job.h"
#include "db/record.h"
#include "db/uinotice.h"
#include "support/support.h"

namespace {
// The engine's call tables, filled by the remote protocol's installation,
// the first table and the windows' part: each test starts with them as the
// program did.
const bool sKept = [] {
    TEST_KEEP_START(&gNTM_IDX_HANDLERS, sizeof gNTM_IDX_HANDLERS);
    TEST_KEEP_START(&gNTM_JOB_HANDLERS, sizeof gNTM_JOB_HANDLERS);
    TEST_KEEP_START(&gNTM_UI_HANDLERS, sizeof gNTM_UI_HANDLERS);
    return true;
}();
// Bases left open (each with its idle hook and tables), cursors left (one
// still waiting for a mount would otherwise outlive its test; its hooks
// belong to the test that ended; nothing is aborted or unmounted on bases
// and connections that are gone), the job kinds and the engine hook table,
// before the core is made anew.
const TEST_RESET_STEP sDb(TEST_LAYER_DB, [] {
    while (NTM_BASE *b = gBASES) NTM_BASE_KILL(&b);
    while (NTM_CURS *c = gCURSORS) {
        c->hookCount = 0;
        c->pendingCount = 0;
        c->client = nullptr;
        c->flags |= NTM_CURS_F_DETACHED;
        NTM_CURS_DISPOSE(&c);
    }
    for (uint16_t k = 0; k < NTM_JOB_KIND_COUNT; k++) _NTM_JOB_KIND_UNREGISTER(k);
    _NTM_HOOK_DISPOSE_ALL();
});
}  // namespace
