/*
 * ftmdb.cpp -- the file transfer manager's base 'FTMB' "File Transfer
 * Manager DB" beside its settings: the agents table 'FTMA' and the
 * transfers table 'FTMT', made when they cannot be mounted, and the
 * agents cursor whose notices start and end the agents.
 *
 * Agents follow their rows: the query of all rows at start makes one
 * agent per row in row order, an inserted row makes its agent, a deleted
 * row's agent goes. The agent's reported name is written back into its row.
 *
 * Main thread only.
 */
#include "app/ftmdb.h"

#include "app/appl.h"
#include "app/ftmxfer.h"

#include <cstring>
#include <new>

#include "core/async.h"
#include "core/cpt.h"
#include "core/byteorder.h"
#include "core/message.h"
#include "core/types.h"
#include "db/base.h"
#include "db/cursops.h"
#include "db/compare.h"
#include "db/cursor.h"
#include "db/curshook.h"
#include "db/hooks.h"
#include "db/query.h"
#include "db/record.h"
#include "db/table.h"
#include "db/tabledef.h"

namespace {

// The leading byte is the length, 0x18 = 24 characters. The literal is split in two because F is a
// hex digit: written as one string, the escape would run on into the F of "File".
const uint8_t kBaseName[] = "\x18" "File Transfer Manager DB";

// Both tables share this one list; the first column says which table a field belongs to, and the
// zero row ends it because no count is passed along. A new field goes above that row.
const NTM_TABLE_FIELD_DEF kFields[] = {
    {FTM_TABLE_AGENTS, FTM_FIELD_NAME, "Machine Name", NTM_TYPE_STR63, 0, 0x6},
    {FTM_TABLE_AGENTS, FTM_FIELD_ADDRESS, "IP Address", NTM_TYPE_BLOB, CLS_ADR_SIZE, 0x22},
    {FTM_TABLE_TRANSFERS, FTM_FIELD_SOURCE, "Source File", NTM_TYPE_BLOB, FTM_URL_SIZE, 0x22},
    {FTM_TABLE_TRANSFERS, FTM_FIELD_DEST, "Destination File", NTM_TYPE_BLOB, FTM_URL_SIZE, 0x22},
    {FTM_TABLE_TRANSFERS, FTM_FIELD_STATUS, "Status", NTM_TYPE_USHORT, 0, 0x22},
    {FTM_TABLE_TRANSFERS, FTM_FIELD_DISTRIBUTED, "Distributed", NTM_TYPE_USHORT, 0, 0x2},
    {FTM_TABLE_TRANSFERS, FTM_FIELD_SOURCE_AGENT, "Source Agent", NTM_TYPE_RECID, 0, 0x6},
    {FTM_TABLE_TRANSFERS, FTM_FIELD_DEST_AGENT, "Destination Agent", NTM_TYPE_BLOB, FTM_AGENT_ADR_SIZE, 0x22},
    {FTM_TABLE_TRANSFERS, FTM_FIELD_SOURCE_TYPE, "Source Path Type", NTM_TYPE_USHORT, 0, 0x22},
    {FTM_TABLE_TRANSFERS, FTM_FIELD_DEST_TYPE, "Destination Path Type", NTM_TYPE_USHORT, 0, 0x22},
    {FTM_TABLE_TRANSFERS, FTM_FIELD_MESSAGE, "Message", NTM_TYPE_STR63, 0, 0x2},
    {FTM_TABLE_TRANSFERS, FTM_FIELD_PRIORITY, "Priority", NTM_TYPE_USHORT, 0, 0x22},
    {FTM_TABLE_TRANSFERS, FTM_FIELD_FLAGS, "Flags", NTM_TYPE_HEX, 0, 0x2},
    {FTM_TABLE_TRANSFERS, FTM_FIELD_CALLBACK, "Callback", NTM_TYPE_BLOB, FTM_CALLBACK_SIZE, 0x22},
    {0, 0, nullptr, 0, 0, 0},
};
// Record views may neither create nor modify the rows; deleting stays.
constexpr uint32_t kTableFlags = 0x5;

bool tableUp(NTM_BASE *base, uint32_t table, const char *name)
{
    return NTM_BASE_TABLE_UP(base, table, name, kFields, 0, "[FTM] Cannot make a table of the transfer base") != 0;
}

// Makes the agent for one row of the cursor's list 0. Both the added echo and the end of the query
// come through here, so it must tolerate a row that already has its agent: the lookup by record id
// makes a second call for the same row do nothing.
void agentFromRow(FTM_MOD *m, NTM_CURS *c, uint32_t index)
{
    if (index >= NTM_CURS_RECORD_COUNT(c, 0)) return;
    const uint32_t id = NTM_CURS_RECORD_GET_ID(c, 0, index);
    if (!id || id == NTM_NONE || _FTM_AGENT_FIND_BY_ID(m, id)) return;
    uint8_t name[64] = {0};
    NTM_CURS_FIELD_GET(c, 0, FTM_FIELD_NAME, index, name, sizeof name);
    // The first byte is the name's length, so 64 bytes hold at most 63 characters. A stored length
    // of 200 becomes 63, which keeps readers of the name inside the buffer.
    if (name[0] >= sizeof name) name[0] = sizeof name - 1;
    CLS_ADR adr;
    CLS_ADR_INIT(&adr);
    // A row without address data still gets its agent, with the address as CLS_ADR_INIT left it.
    if (const uint8_t *p = NTM_CURS_FIELD_GET_PTR(c, 0, FTM_FIELD_ADDRESS, index)) CLS_ADR_FROM_STORED(p, &adr);
    _FTM_AGENT_NEW(m, id, name, &adr);
}

// Keeps the agents in step with their rows; adding or removing an agent elsewhere only changes the
// table, and the notice arriving here does the rest. During shut-down the notices are ignored.
int32_t agentsHook(NTM_CURS *c, int32_t code, void *param, uintptr_t user)
{
    auto *m = reinterpret_cast<FTM_MOD *>(user);
    const auto *p = static_cast<const NTM_CURS_HOOK_PARAM *>(param);
    if (!m || !p || m->shuttingDown) return 0;
    switch (code) {
    case NTM_CURS_MSG_ECHO_ADDED:
        agentFromRow(m, c, p->index);
        break;
    case NTM_CURS_MSG_QUERY_DONE:
        for (uint32_t i = 0; i < NTM_CURS_RECORD_COUNT(c, 0); i++) agentFromRow(m, c, i);
        break;
    case NTM_CURS_MSG_ECHO_REMOVED:
        // The agent is found by the record id from the notice, not by a row index as in the two
        // cases above.
        _FTM_AGENT_DISPOSE(m, p->recordId);
        break;
    default:
        break;
    }
    return 0;
}

// The transfers' rows as the tables see them: a new row is resolved or
// executed at once; a row whose every path reply is in (status 2, 'FTM5'
// 0) is queued; a queued row triggers the transfers; a finished one has
// its result delivered; the first query's end resets what a restart
// interrupted. Field changes on the cursor's copy are not acted on, only
// the table's echoes.
int32_t transfersHook(NTM_CURS *c, int32_t code, void *param, uintptr_t user)
{
    auto *m = reinterpret_cast<FTM_MOD *>(user);
    const auto *p = static_cast<const NTM_CURS_HOOK_PARAM *>(param);
    if (!m || !p || m->shuttingDown) return 0;
    if (code == NTM_CURS_MSG_QUERY_DONE) {
        // Sorting comes first, then the recovery. A non-zero answer means that interrupted rows
        // are still being reset; the trigger is then left to recoveryHook, so transfers do not
        // start from statuses about to change.
        NTM_CURS_SORT(c, 0, 0, 0, NTM_CURS_SORT_NOW);
        if (!_FTM_DB_TRANSFERS_RECOVER(m)) _FTM_TRANSFER_TRIGGER(m);
    } else if (code == NTM_CURS_MSG_ECHO_ADDED && p->index < NTM_CURS_RECORD_COUNT(c, 0)) {
        // The status the row was inserted with picks the path: unresolved rows are initialized,
        // queued ones executed, and a row with another status is only sorted in. The index is used
        // before the sort below, since sorting can move the row.
        uint16_t status = 0;
        NTM_CURS_FIELD_GET(c, 0, FTM_FIELD_STATUS, p->index, &status, sizeof status);
        if (status == FTM_STATUS_UNRESOLVED) _FTM_TRANSFER_INIT(m, p->index);
        else if (status == FTM_STATUS_QUEUED) _FTM_TRANSFER_EXECUTE(m, p->index);
        NTM_CURS_SORT(c, 0, 0, 0, NTM_CURS_SORT_NOW);
    } else if (code == NTM_CURS_MSG_CHANGED && p->item == 0 && p->index < NTM_CURS_RECORD_COUNT(c, 0)) {
        // An outdated echo is dropped before its status is read, so it can neither queue a row
        // again nor deliver a result; the display is not refreshed for it either.
        if (_FTM_TRANSFER_ECHO_IS_OLD(m, p->index)) return 0;
        uint16_t status = 0, outstanding = 0;
        NTM_CURS_FIELD_GET(c, 0, FTM_FIELD_STATUS, p->index, &status, sizeof status);
        NTM_CURS_FIELD_GET(c, 0, FTM_FIELD_DISTRIBUTED, p->index, &outstanding, sizeof outstanding);
        // While a row is initializing, the "Distributed" field counts the path replies still
        // expected. With 2 outstanding nothing happens here; once a change shows 0, the row moves
        // on to queued.
        if (status == FTM_STATUS_INITIALIZING && outstanding == 0) {
            const uint16_t queued = FTM_STATUS_QUEUED;
            NTM_CURS_FIELD_SET_EXTENDED(c, 0, FTM_FIELD_STATUS, p->index, &queued, sizeof queued,
                                        NTM_CURS_SET_QUIET);
            // Writes the status just set on the cursor's copy. The transfers are not triggered
            // here; that is left to the queued case below, when the row is next reported as
            // changed.
            _FTM_TRANSFER_WRITE(m, p->index);
        } else if (status == FTM_STATUS_QUEUED) {
            // This range check, like the one below, depends on the numeric order of the statuses:
            // whatever lies from done to aborted counts as finished.
            _FTM_TRANSFER_TRIGGER(m);
        } else if (status >= FTM_STATUS_DONE && status <= FTM_STATUS_ABORTED) {
            _FTM_TRANSFER_CALLBACK(m, p->index);
            _FTM_TRANSFER_TRIGGER(m);
        }
    } else if (code != NTM_CURS_MSG_LIST) {
        // A list notice needs no work of its own but still refreshes the display below; the
        // remaining notices end here without a refresh.
        return 0;
    }
    _FTM_UI_TRANSFERS_CHANGED(m);
    return 0;
}

// Cursors end outside their own notices.
void disposeLater(uintptr_t a, uintptr_t, uintptr_t, uintptr_t)
{
    // The cursor travels as a plain number and may already be gone when the callback runs, so its
    // existence is checked before it is touched.
    auto *c = reinterpret_cast<NTM_CURS *>(a);
    if (_NTM_CURS_EXISTS(c)) NTM_CURS_DISPOSE(&c);
}

// Ends the recovery that _FTM_DB_TRANSFERS_RECOVER began, once the modification is reported.
// Notices from a cursor that is not the current recovery cursor are ignored.
int32_t recoveryHook(NTM_CURS *c, int32_t code, void *, uintptr_t user)
{
    auto *m = reinterpret_cast<FTM_MOD *>(user);
    if (!m || code != NTM_CURS_MSG_MODIFIED || c != m->recoveryCurs) return 0;
    // The module lets go of the cursor before its disposal is scheduled, so _FTM_DB_KILL does not
    // dispose it as well and a later recovery can make a new one.
    m->recovering = 0;
    m->recoveryCurs = nullptr;
    CP_ASYNC_NEW_DEFERRED_CALLBACK(0, reinterpret_cast<uintptr_t>(c), 0, 0, 0, disposeLater);
    if (!m->shuttingDown) {
        // This is the trigger that transfersHook held back while the recovery was running.
        _FTM_TRANSFER_TRIGGER(m);
        _FTM_UI_TRANSFERS_CHANGED(m);
    }
    return 0;
}

// Runs the removal in steps: each received batch is searched for rows old enough, which are marked
// deleted; the end of the query deletes the marked rows. An aborted query ends the job without
// that deletion. The cursor comparison keeps out late notices from the cursor of an earlier job.
int32_t removalHook(NTM_CURS *c, int32_t code, void *, uintptr_t user)
{
    auto *m = reinterpret_cast<FTM_MOD *>(user);
    auto *job = m ? static_cast<FTM_REMOVAL *>(m->removalJob) : nullptr;
    if (!job || job->curs != c) return 0;
    if (code == NTM_CURS_MSG_RECEIVED) {
        CPT cutoff;
        CPT_GET(&cutoff);
        // The age is split into days and hours because the hours go into a single byte. 50 hours
        // become 2 days and 2 hours; the largest value, 65535, becomes 2730 days and 15 hours.
        if (job->hours) {
            CPD age{};
            age.hours = uint8_t(job->hours % 24);
            age.days = uint16_t(job->hours / 24);
            CPT_SUB_DURATION(&cutoff, &age);
        }
        for (uint32_t i = 0; i < NTM_CURS_RECORD_COUNT(c, 0); i++) {
            // The whole header: a field read of it gives the record id alone.
            const uint8_t *header = NTM_CURS_FIELD_GET_PTR(c, 0, NTM_HEADER_ID, i);
            const NTM_RECORD_HEADER h = header ? NTM_GET<NTM_RECORD_HEADER>(header) : NTM_RECORD_HEADER{};
            // With hours 0 every row the query found goes, whatever its time. Otherwise the row's
            // last change must lie before the cutoff, and a row with no change date, or whose
            // header could not be read, is kept.
            if (!job->hours || (h.changed.day != 0 && CPT_AFTER(&cutoff, &h.changed)))
                NTM_CURS_RECORD_DELETE_BY_ID(c, NTM_CURS_RECORD_GET_ID(c, 0, i));
        }
        // The batch is dropped once examined, so the next received notice does not go through the
        // same rows again.
        NTM_CURS_DATA_DISPOSE(c, 0);
    } else if (code == NTM_CURS_MSG_QUERY_DONE || code == NTM_CURS_MSG_ABORTED) {
        if (code == NTM_CURS_MSG_QUERY_DONE) NTM_CURS_DELETED_DELETE(c, 0);
        // The job ends before its cursor does: from here a new removal may start, while the old
        // cursor waits for the deferred disposal because it cannot be disposed inside its own
        // notice.
        m->removalJob = nullptr;
        delete job;
        CP_ASYNC_NEW_DEFERRED_CALLBACK(0, reinterpret_cast<uintptr_t>(c), 0, 0, 0, disposeLater);
    }
    return 0;
}

/* ---- field texts ---------------------------------------------------------------- */

uint16_t u16Of(const NTM_HOOK_PARAM *p)
{
    // Copied byte by byte because the field data need not be aligned for a 16-bit read.
    uint16_t v = 0;
    memcpy(&v, p->data, sizeof v);
    return v;
}

// Writes the display text of a field as a length-prefixed string and returns 1; 0 means nothing
// was written, because a pointer was null or the field is not one handled here. One procedure
// serves both tables, told apart by field id alone.
int32_t fieldText(NTM_HOOK_PARAM *p, uintptr_t)
{
    auto *text = static_cast<uint8_t *>(p->text);
    const auto *data = static_cast<const uint8_t *>(p->data);
    if (!text || !data) return 0;
    switch (p->fieldId) {
    case FTM_FIELD_ADDRESS: {
        CLS_ADR adr;
        CLS_ADR_FROM_STORED(data, &adr);
        CLS_ADR_TO_STRING(&adr, text);
        break;
    }
    case FTM_FIELD_SOURCE:
    case FTM_FIELD_DEST: {
        // The extra byte keeps the string terminated even when a stored URL fills its whole field.
        char url[FTM_URL_SIZE + 1] = {0};
        memcpy(url, data, FTM_URL_SIZE);
        _FTM_CPFSOBJURL_TO_STRING(url, text);
        break;
    }
    case FTM_FIELD_SOURCE_TYPE:
    case FTM_FIELD_DEST_TYPE: _FTM_PATH_TYPE_TO_STRING(u16Of(p), text); break;
    case FTM_FIELD_PRIORITY: _FTM_PRIORITY_TO_STRING(u16Of(p), text); break;
    case FTM_FIELD_STATUS: _FTM_STATUS_TO_STRING(u16Of(p), text); break;
    case FTM_FIELD_CALLBACK: _FTM_CALLBACK_TO_STRING(data, text); break;
    // The first byte is the name's length. One too large for the name field passes null instead,
    // so that no bytes beyond the name are read as text.
    case FTM_FIELD_DEST_AGENT: FTM_PSTR_SET(text, 256, data[0] < FTM_NAME_SIZE ? data : nullptr); break;
    default: return 0;
    }
    return 1;
}

// Each field registered here needs its case in fieldText, and the other way round.
void installTextHooks(void)
{
    NTM_HOOK_REGISTER(NTM_HOOK_FIELD_TO_STRING, FTM_BASE_ID, FTM_TABLE_AGENTS, FTM_FIELD_ADDRESS, fieldText, 0);
    for (uint32_t f : {FTM_FIELD_SOURCE, FTM_FIELD_DEST, FTM_FIELD_SOURCE_TYPE, FTM_FIELD_DEST_TYPE,
                       FTM_FIELD_PRIORITY, FTM_FIELD_STATUS, FTM_FIELD_CALLBACK, FTM_FIELD_DEST_AGENT})
        NTM_HOOK_REGISTER(NTM_HOOK_FIELD_TO_STRING, FTM_BASE_ID, FTM_TABLE_TRANSFERS, f, fieldText, 0);
}

// Opens a cursor with an unrestricted query on the table and starts it; rows and the end of the
// query are reported to the hook, with the module as its user value. Once set, the query belongs
// to the cursor; before that, a failure disposes the cursor here. Returns null on failure.
NTM_CURS *queryAll(uint32_t table, uint32_t flags, NTM_CURS_HOOK_PROC hook, FTM_MOD *m)
{
    NTM_CURS *c = NTM_CURS_NEW(FTM_BASE_ID, table, flags, nullptr, hook, reinterpret_cast<uintptr_t>(m));
    if (!c) return nullptr;
    NTM_QUERY *q = NTM_QUERY_NEW(&c->desc);
    if (!q) {
        NTM_CURS_DISPOSE(&c);
        return nullptr;
    }
    NTM_CURS_SET_QUERY(c, q);
    if (table == FTM_TABLE_TRANSFERS) {
        // Highest priority first, then the higher status.
        NTM_CURS_SORT(c, 0, FTM_FIELD_PRIORITY, 1, NTM_CURS_SORT_SET);
        NTM_CURS_SORT(c, 0, FTM_FIELD_STATUS, 1, NTM_CURS_SORT_ADD);
    }
    // The return below relies on the disposal leaving c null, so a query that could not start
    // reads as a failure.
    if (!NTM_CURS_QUERY(c, nullptr, 0)) NTM_CURS_DISPOSE(&c);
    return c;
}

}   // namespace

// Brings the base up in a fixed order: the tables, their relation and flags before the mount, the
// cursors only after it. Returns the mount's result, or 0 on failure. Nothing is released here on
// failure; what was made stays in the module, where _FTM_DB_KILL looks for it.
int32_t _FTM_DB_INIT(FTM_MOD *m)
{
    if (!m) return 0;
    m->base = NTM_BASE_NEW(&m->home, kBaseName, FTM_BASE_ID);
    if (!m->base) return 0;
    KELD_APPL_BASE_MONITOR_UNTITLED(m->base);
    installTextHooks();
    if (!tableUp(m->base, FTM_TABLE_AGENTS, "Agents") || !tableUp(m->base, FTM_TABLE_TRANSFERS, "Transfers"))
        return 0;
    NTM_BASE_TABLE_CREATE_RELATION(m->base, FTM_TABLE_TRANSFERS, FTM_FIELD_SOURCE_AGENT, FTM_TABLE_AGENTS,
                                   FTM_FIELD_NAME, 0);
    NTM_BASE_TABLE_SET_FLAGS(m->base, FTM_TABLE_AGENTS, kTableFlags, kTableFlags);
    NTM_BASE_TABLE_SET_FLAGS(m->base, FTM_TABLE_TRANSFERS, kTableFlags, kTableFlags);
    const int32_t mounted = NTM_BASE_MOUNT(m->base);
    if (!mounted) return 0;
    m->agentsCurs = queryAll(FTM_TABLE_AGENTS, NTM_CURS_F_EMPTY_QUERY, agentsHook, m);
    m->transfersCurs = queryAll(FTM_TABLE_TRANSFERS, NTM_CURS_F_EMPTY_QUERY | NTM_CURS_F_RAW, transfersHook, m);
    if (!m->agentsCurs || !m->transfersCurs) {
        CP_CORE_ERRORC("[FTM] Cannot open the cursors of the transfer base", -1, nullptr);
        return 0;
    }
    return mounted;
}

// Undoes _FTM_DB_INIT in reverse: the removal job and the cursors go first, the base last, because
// the cursors work on its tables.
void _FTM_DB_KILL(FTM_MOD *m)
{
    if (!m) return;
    _FTM_DB_TRANSFER_REMOVE_FINISHED_DISPOSE(m);
    if (m->recoveryCurs) NTM_CURS_DISPOSE(&m->recoveryCurs);
    m->recovering = 0;
    NTM_CURS_DISPOSE(&m->agentsCurs);
    NTM_CURS_DISPOSE(&m->transfersCurs);
    _FTM_TRANSFER_FORGET();
    if (m->base) NTM_BASE_KILL(&m->base);
}

// Inserts the row only; the agent itself is made when the insertion is echoed to agentsHook. So 1
// means that the insert was accepted, not that the agent already exists. The name starts empty and
// is filled in later by _FTM_DB_AGENT_UPDATE.
int32_t _FTM_DB_AGENT_ADD(FTM_MOD *m, const CLS_ADR *address)
{
    if (!m || !m->base || !address) return 0;
    NTM_CURS *c = NTM_CURS_NEW(FTM_BASE_ID, FTM_TABLE_AGENTS, NTM_CURS_F_NO_AUTO_QUERY, nullptr, nullptr, 0);
    if (!c) return 0;
    // List 1 is the selection, where rows are built or changed before they go to the table; list 0
    // holds the rows of the query.
    int32_t ok = NTM_CURS_SELECTION_CREATE(c, 1, 1);
    if (ok) {
        uint8_t stored[CLS_ADR_SIZE];
        CLS_ADR_TO_STORED(address, stored);
        const uint8_t empty[1] = {0};
        NTM_CURS_FIELD_SET_EXTENDED(c, 1, FTM_FIELD_NAME, 0, empty, 0, NTM_CURS_SET_QUIET);
        NTM_CURS_FIELD_SET_EXTENDED(c, 1, FTM_FIELD_ADDRESS, 0, stored, sizeof stored, NTM_CURS_SET_QUIET);
        ok = NTM_CURS_SELECTION_INSERT(c, 1);
    }
    NTM_CURS_DISPOSE(&c);
    return ok ? 1 : 0;
}

void _FTM_DB_AGENT_REMOVE(FTM_MOD *m, uint32_t id)
{
    if (!m || !m->agentsCurs) return;
    // Deleting takes two steps, marking the row and then deleting what is marked; the second is
    // skipped when the first fails. The agent goes when agentsHook hears of the removal.
    if (NTM_CURS_RECORD_DELETE_BY_ID(m->agentsCurs, id)) NTM_CURS_DELETED_DELETE(m->agentsCurs, 1);
}

// Writes an agent's reported name into its row through the shared agents cursor. A record id not
// in the list is ignored, as the row may have been deleted meanwhile.
void _FTM_DB_AGENT_UPDATE(FTM_MOD *m, uint32_t id, const uint8_t *name)
{
    NTM_CURS *c = m ? m->agentsCurs : nullptr;
    if (!c || !name) return;
    const int32_t index = NTM_CURS_RECORD_FIND_BY_ID(c, 0, id);
    if (index < 0) return;
    // The selection is emptied first because the modification covers the whole selection: a row
    // left there from earlier would be written again.
    NTM_CURS_DATA_DISPOSE(c, 1);
    if (!NTM_CURS_RECORD_TO_SELECTION(c, c, uint32_t(index), 0)) return;
    uint8_t text[64];
    FTM_PSTR_SET(text, sizeof text, name);
    NTM_CURS_FIELD_SET_EXTENDED(c, 1, FTM_FIELD_NAME, 0, text, 0, NTM_CURS_SET_QUIET);
    NTM_CURS_SELECTION_MODIFY(c, 1);
    NTM_CURS_DATA_DISPOSE(c, 1);
}

// Inserts a transfer row and returns its record id, or 0 on failure. The status given decides what
// happens next: transfersHook initializes an unresolved row and executes a queued one as soon as
// its insertion is echoed.
uint32_t _FTM_DB_TRANSFER_ADD(FTM_MOD *m, const char *source, const char *dest, uint16_t priority, uint16_t status,
                              uint32_t flags, uint32_t sourceAgent, const FTM_AGENT_ADR *destAgent,
                              const uint8_t *callback)
{
    if (!m || !m->base || !source || !dest) return 0;
    NTM_CURS *c = NTM_CURS_NEW(FTM_BASE_ID, FTM_TABLE_TRANSFERS, NTM_CURS_F_RAW | NTM_CURS_F_NO_AUTO_QUERY, nullptr,
                               nullptr, 0);
    if (!c) return 0;
    uint32_t id = 0;
    if (NTM_CURS_SELECTION_CREATE(c, 1, 1)) {
        char url[FTM_URL_SIZE] = {0};
        // strncpy pads with zeros and the last byte is never written, so the whole field has
        // defined contents and always ends in a zero; a longer URL is cut to FTM_URL_SIZE - 1
        // characters.
        strncpy(url, source, sizeof url - 1);
        NTM_CURS_FIELD_SET_EXTENDED(c, 1, FTM_FIELD_SOURCE, 0, url, sizeof url, NTM_CURS_SET_QUIET);
        memset(url, 0, sizeof url);
        strncpy(url, dest, sizeof url - 1);
        NTM_CURS_FIELD_SET_EXTENDED(c, 1, FTM_FIELD_DEST, 0, url, sizeof url, NTM_CURS_SET_QUIET);
        NTM_CURS_FIELD_SET_BY_VAL(c, 1, FTM_FIELD_PRIORITY, 0, priority);
        NTM_CURS_FIELD_SET_BY_VAL(c, 1, FTM_FIELD_STATUS, 0, status);
        NTM_CURS_FIELD_SET_BY_VAL(c, 1, FTM_FIELD_DISTRIBUTED, 0, 0);
        NTM_CURS_FIELD_SET_BY_VAL(c, 1, FTM_FIELD_FLAGS, 0, flags);
        if (sourceAgent) NTM_CURS_FIELD_SET_BY_VAL(c, 1, FTM_FIELD_SOURCE_AGENT, 0, sourceAgent);
        FTM_AGENT_ADR none{};
        // Without a destination agent or a callback the fields are stored as zeros, not left
        // unset, so their readers find a full-sized value; a zero callback shows as "-".
        NTM_CURS_FIELD_SET_EXTENDED(c, 1, FTM_FIELD_DEST_AGENT, 0, destAgent ? destAgent : &none, sizeof none,
                                    NTM_CURS_SET_QUIET);
        uint8_t zeros[FTM_CALLBACK_SIZE] = {0};
        NTM_CURS_FIELD_SET_EXTENDED(c, 1, FTM_FIELD_CALLBACK, 0, callback ? callback : zeros, FTM_CALLBACK_SIZE,
                                    NTM_CURS_SET_QUIET);
        NTM_CURS_FIELD_SET_BY_VAL(c, 1, FTM_FIELD_SOURCE_TYPE, 0, FTM_PATH_LOCAL);
        NTM_CURS_FIELD_SET_BY_VAL(c, 1, FTM_FIELD_DEST_TYPE, 0, FTM_PATH_LOCAL);
        // The id exists as soon as the selection row does. It is read before the insert but
        // returned only if the insert succeeds.
        const uint32_t made = NTM_CURS_RECORD_GET_ID(c, 1, 0);
        if (NTM_CURS_SELECTION_INSERT(c, 1)) id = made;
    }
    NTM_CURS_DISPOSE(&c);
    return id;
}

// Writes one row of the cursor's list 0, with whatever the caller has changed in it, back to the
// table by way of the selection. The selection is emptied before, so no other row is written
// along, and again afterwards.
int32_t _FTM_DB_TRANSFER_RECORD_MODIFY(NTM_CURS *c, uint32_t index)
{
    if (!c || index >= NTM_CURS_RECORD_COUNT(c, 0)) return 0;
    NTM_CURS_DATA_DISPOSE(c, 1);
    int32_t ok = NTM_CURS_RECORD_TO_SELECTION(c, c, index, 0);
    if (ok) ok = NTM_CURS_SELECTION_MODIFY(c, 0);   // the job takes a copy
    NTM_CURS_DATA_DISPOSE(c, 1);
    return ok;
}

// Puts rows that a restart interrupted back to a status from which they can start again, and
// returns non-zero while that change is under way. A call during a running recovery starts no
// second one and returns the current state.
int32_t _FTM_DB_TRANSFERS_RECOVER(FTM_MOD *m)
{
    NTM_CURS *t = m ? m->transfersCurs : nullptr;
    if (!t || m->recoveryCurs) return m ? m->recovering : 0;
    for (uint32_t i = 0; i < NTM_CURS_RECORD_COUNT(t, 0); i++) {
        uint16_t status = 0;
        NTM_CURS_FIELD_GET(t, 0, FTM_FIELD_STATUS, i, &status, sizeof status);
        uint16_t next;
        // Initializing goes back to unresolved, so the paths are asked for again; executing and
        // distributing go back to queued. Other statuses are left as they are.
        if (status == FTM_STATUS_INITIALIZING) next = FTM_STATUS_UNRESOLVED;
        else if (status == FTM_STATUS_EXECUTING || status == FTM_STATUS_DISTRIBUTING) next = FTM_STATUS_QUEUED;
        else continue;
        // The cursor is made at the first row that needs it, so a table with nothing interrupted
        // costs no cursor.
        if (!m->recoveryCurs)
            m->recoveryCurs = NTM_CURS_NEW(FTM_BASE_ID, FTM_TABLE_TRANSFERS, NTM_CURS_F_RAW, nullptr, recoveryHook,
                                           reinterpret_cast<uintptr_t>(m));
        if (!m->recoveryCurs || !NTM_CURS_RECORD_TO_SELECTION(t, m->recoveryCurs, i, 0)) continue;
        // The row just copied is the last of the selection. With the statuses initializing, queued
        // and executing, two rows are copied: the first is set at index 0 to unresolved, the
        // second at index 1 to queued.
        NTM_CURS_FIELD_SET_BY_VAL(m->recoveryCurs, 1, FTM_FIELD_STATUS,
                                  NTM_CURS_RECORD_COUNT(m->recoveryCurs, 1) - 1, next);
        m->recovering = 1;
    }
    // All collected rows go out in one modification, and recoveryHook hears when it is done. If it
    // cannot start, 0 is returned and transfersHook triggers the transfers at once.
    if (m->recovering && !NTM_CURS_SELECTION_MODIFY(m->recoveryCurs, 0)) {
        CP_CORE_ERRORC("[FTM] Cannot reset the interrupted transfers", -1, nullptr);
        NTM_CURS_DISPOSE(&m->recoveryCurs);
        m->recovering = 0;
    }
    return m->recovering;
}

// Starts deleting the finished transfers last changed more than the given hours ago, or all of
// them with 0. Only one removal runs at a time; a call during another does nothing. The work
// itself happens in removalHook.
void _FTM_DB_TRANSFER_REMOVE_FINISHED(FTM_MOD *m, uint16_t hours)
{
    if (!m || !m->base || m->removalJob) return;
    auto *job = new (std::nothrow) FTM_REMOVAL{};
    if (!job) return;
    job->hours = hours;
    // The job is hooked into the module before its cursor exists, because removalHook finds it
    // there.
    m->removalJob = job;
    job->curs = NTM_CURS_NEW(FTM_BASE_ID, FTM_TABLE_TRANSFERS,
                             NTM_CURS_F_RAW | NTM_CURS_F_NO_ECHO | NTM_CURS_F_EMPTY_QUERY, nullptr, removalHook,
                             reinterpret_cast<uintptr_t>(m));
    NTM_QUERY *q = job->curs ? NTM_QUERY_NEW(&job->curs->desc) : nullptr;
    const uint16_t finished = FTM_STATUS_DONE_DELIVERED;
    if (!q || !NTM_QUERY_SET_KEY_VALUE(q, FTM_FIELD_STATUS, NTM_KEY_GREATER_EQUAL, &finished, nullptr)) {
        // The query still belongs to this function here, as it has not been given to the cursor
        // yet.
        NTM_QUERY_DISPOSE(&q);
        _FTM_DB_TRANSFER_REMOVE_FINISHED_DISPOSE(m);
        return;
    }
    NTM_CURS_SET_QUERY(job->curs, q);
    // The disposal looks the job up in the module again, so it does no harm if the hook has
    // already ended the job.
    if (!NTM_CURS_QUERY(job->curs, nullptr, 0)) _FTM_DB_TRANSFER_REMOVE_FINISHED_DISPOSE(m);
}

void _FTM_DB_TRANSFER_REMOVE_FINISHED_DISPOSE(FTM_MOD *m)
{
    auto *job = m ? static_cast<FTM_REMOVAL *>(m->removalJob) : nullptr;
    if (!job) return;
    // Cleared before the cursor is disposed, so that a notice given during the disposal finds no
    // job in removalHook.
    m->removalJob = nullptr;
    if (job->curs) NTM_CURS_DISPOSE(&job->curs);
    delete job;
}

// Writes who is to hear of a transfer's end, as a length-prefixed text without a closing zero. A
// non-zero first byte means an address, held big-endian at offset 4: the bytes 10, 0, 0, 5 are
// read as 0x0A000005. Otherwise a non-zero 32-bit value at offset 16 gives "Local", and a null or
// zero callback gives "-".
void _FTM_CALLBACK_TO_STRING(const uint8_t *callback, uint8_t *text)
{
    if (!text) return;
    if (callback && callback[0]) {
        CLS_IP2IPS(CORE_GET_BE32(callback + 4), text);
    } else if (callback && CORE_GET_BE32(callback + 16)) {
        text[0] = 5;
        memcpy(text + 1, "Local", 5);
    } else {
        text[0] = 1;
        text[1] = '-';
    }
}
