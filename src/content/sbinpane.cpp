/*
 * sbinpane.cpp -- the rows behind a filter editor pane (sbinpane.h).
 */
#include "content/sbinpane.h"

#include <new>

#include "app/acmlink.h"
#include "app/acmrec.h"
#include "app/clmsess.h"
#include "content/comids.h"
#include "content/sbinedit.h"
#include "content/sbinrows.h"
#include "core/msgqueue.h"
#include "db/cursops.h"
#include "db/curshook.h"
#include "db/cursor.h"
#include "db/query.h"

namespace {

constexpr const char *kWhere = "[FILTER EDITOR]";
constexpr uint32_t kCursorFlags = NTM_CURS_F_RAW | NTM_CURS_F_NO_ECHO | NTM_CURS_F_MOUNT_NO_WAIT;
constexpr uint32_t kFBin = CP_FOURCC("PBIN"), kFFlag = CP_FOURCC("FLAG");

// The query goes to the cursor on success and is disposed of here when it could not be completed.
// In that case the rows already held stay, because they are dropped only after the new query is in
// place.
void readRows(KELDCOM_SBIN_GUI_SETUP *e)
{
    NTM_CURS *c = e->rows;
    NTM_QUERY *q = NTM_QUERY_NEW(&c->desc);
    if (!q || !NTM_QUERY_SET_KEY_VALUE(q, kFBin, NTM_KEY_EQUAL, &e->bin, nullptr)) {
        NTM_QUERY_DISPOSE(&q);
        CP_CORE_ERRORC("The filter rows' query cannot be made", -108, kWhere);
        return;
    }
    NTM_CURS_SET_QUERY(c, q);
    NTM_CURS_DATA_DISPOSE(c, 0);
    // A cursor that no longer exists after the call is not reported as a failed read.
    if (!NTM_CURS_QUERY(c, nullptr, 0) && _NTM_CURS_EXISTS(c)) CP_CORE_ERRORC("The filter rows cannot be read", -1, kWhere);
}

// The result of the write is not passed on to the caller; _KELDCOM_SBIN_GUI_APPLY reports a failed
// step itself.
void written(KELDCOM_SBIN_GUI_SETUP *e)
{
    if (e->paneIndex == KELDCOM_SBIN_PANE_AT_ONCE) _KELDCOM_SBIN_GUI_APPLY(e);
}

}  // namespace

int32_t _KELDCOM_SBIN_GUI_SETUP_FILT_CURS(NTM_CURS *c, int32_t code, void *param, uintptr_t user)
{
    auto *e = reinterpret_cast<KELDCOM_SBIN_GUI_SETUP *>(user);
    const auto *n = static_cast<const NTM_CURS_HOOK_PARAM *>(param);
    if (e->rows && c != e->rows) return 0;   // null: the cursor is being made
    switch (code) {
    case NTM_CURS_MSG_MOUNTED:
        if (!(n && n->flag)) {
            // Needed when the mount is heard inside NTM_CURS_NEW: KELDCOM_SBIN_GUI_SETUP_OPEN has
            // not stored the cursor yet, and readRows takes it from here.
            e->rows = c;
            readRows(e);
        }
        break;
    case NTM_CURS_MSG_QUERY_DONE:
        NTM_CURS_SORT(c, 0, NTM_HEADER_ID, 0, NTM_CURS_SORT_ADD);
        NTM_CURS_SORT(c, 0, 0, 0, NTM_CURS_SORT_NOW);
        // Set before the callback, since adding and writing are refused until it is.
        e->loaded = 1;
        if (e->read) e->read(e->refcon);
        break;
    default: break;
    }
    return 0;
}

KELDCOM_SBIN_GUI_SETUP *KELDCOM_SBIN_GUI_SETUP_OPEN(uint32_t bin, uint32_t paneIndex, bool form,
                                                     KELDCOM_SBIN_ROWS_READ read, uintptr_t refcon)
{
    // The editor is made before the cursor because its address is the hook's user value. If the
    // rows arrive while NTM_CURS_NEW is still running, read is called before the caller has the
    // editor.
    auto *e = new (std::nothrow) KELDCOM_SBIN_GUI_SETUP{bin, 0, paneIndex, 0, uint8_t(form), nullptr, read, refcon};
    if (!e) return nullptr;
    const KELDACM_CLIENT_INFO *info = KELDCLM_GET_CURRENT_INFO();
    NTM_CURS *c = NTM_CURS_NEW(KELD_COM_BASE_ID, KELDCOM_SBIN_ROW_TABLE, kCursorFlags,
                               info ? KELDACM_CLIENT_CONNECTION(info, KELDACM_CONN_CONTENT) : nullptr,
                               _KELDCOM_SBIN_GUI_SETUP_FILT_CURS, reinterpret_cast<uintptr_t>(e));
    if (!c) {
        CP_CORE_ERRORC("The filter rows cannot be opened", -1, kWhere);
        delete e;
        return nullptr;
    }
    e->rows = c;
    return e;
}

void KELDCOM_SBIN_GUI_SETUP_CLOSE(KELDCOM_SBIN_GUI_SETUP **editor)
{
    if (!editor || !*editor) return;
    // The cursor goes first: its hook was given the editor's address, which has to stay valid
    // until then.
    if ((*editor)->rows) NTM_CURS_DISPOSE(&(*editor)->rows);
    delete *editor;
    *editor = nullptr;
}

uint32_t KELDCOM_SBIN_GUI_SETUP_ROW_COUNT(const KELDCOM_SBIN_GUI_SETUP *e)
{
    return e && e->rows ? NTM_CURS_RECORD_COUNT(e->rows, 0) + NTM_CURS_RECORD_COUNT(e->rows, 1) : 0;
}

// With 3 stored and 2 new rows, row 2 is (0, 2) and row 4 is (1, 1). On false sel and index are
// left as they were.
bool KELDCOM_SBIN_GUI_SETUP_ROW_AT(const KELDCOM_SBIN_GUI_SETUP *e, uint32_t row, int32_t *sel, uint32_t *index)
{
    if (!e || !e->rows || row >= KELDCOM_SBIN_GUI_SETUP_ROW_COUNT(e)) return false;
    const uint32_t stored = NTM_CURS_RECORD_COUNT(e->rows, 0);
    *sel = row < stored ? 0 : 1;
    *index = row < stored ? row : row - stored;
    return true;
}

int32_t KELDCOM_SBIN_GUI_SETUP_ADD(KELDCOM_SBIN_GUI_SETUP *e)
{
    if (!e || !e->rows || !e->loaded || !NTM_CURS_SELECTION_CREATE_MORE(e->rows, 1, 1)) return 0;
    // The record just made is the last of selection 1. Without the bin's id, the query in
    // readRows, which matches this field, would not find the row once it is stored.
    NTM_CURS_FIELD_SET_BY_VAL(e->rows, 1, kFBin, NTM_CURS_RECORD_COUNT(e->rows, 1) - 1, e->bin);
    written(e);
    return 1;
}

int32_t KELDCOM_SBIN_GUI_SETUP_DELETE(KELDCOM_SBIN_GUI_SETUP *e, uint32_t row)
{
    int32_t sel = 0;
    uint32_t index = 0;
    if (!KELDCOM_SBIN_GUI_SETUP_ROW_AT(e, row, &sel, &index)) return 0;
    uint32_t flags = 0;
    NTM_CURS_FIELD_GET(e->rows, sel, kFFlag, index, &flags, 4);
    if (!KELDCOM_SBIN_DELETABLE(flags, e->form)) return 0;
    // A stored row is marked for the write and leaves the list; a new one goes.
    if (sel == 0 && !NTM_CURS_RECORD_DELETE(e->rows, index, 0)) return 0;
    // Has to follow the marking above, which needs the row still at this index.
    NTM_CURS_DATA_REMOVE_ONE(e->rows, sel, index);
    written(e);
    return 1;
}

int32_t KELDCOM_SBIN_GUI_SETUP_SET(KELDCOM_SBIN_GUI_SETUP *e, uint32_t row, uint32_t field, const void *value,
                                   uint32_t size)
{
    int32_t sel = 0;
    uint32_t index = 0;
    if (!KELDCOM_SBIN_GUI_SETUP_ROW_AT(e, row, &sel, &index) ||
        !NTM_CURS_FIELD_SET_EXTENDED(e->rows, sel, field, index, value, size, NTM_CURS_SET_QUIET))
        return 0;
    // In a pane that writes at once this also reads the rows again, so row numbers taken earlier
    // may no longer fit: a new row becomes a stored one and is sorted by its id.
    written(e);
    return 1;
}

int32_t KELDCOM_SBIN_GUI_SETUP_CONFIRM(KELDCOM_SBIN_GUI_SETUP *e)
{
    if (!e) return 0;
    // A pane of index 1 wrote its changes as they were made, so the confirmation just succeeds.
    return e->paneIndex == KELDCOM_SBIN_PANE_AT_ONCE ? 1 : _KELDCOM_SBIN_GUI_APPLY(e);
}

// Goes on after a failed step, so one refusal does not hold back the other writes; ok remembers it
// for the result. Before the rows have first arrived nothing is written and the result is 0.
int32_t _KELDCOM_SBIN_GUI_APPLY(KELDCOM_SBIN_GUI_SETUP *e)
{
    if (!e || !e->rows || !e->loaded) return 0;
    NTM_CURS *c = e->rows;
    bool ok = true;
    if (c->deleteCount && NTM_CURS_DELETED_DELETE(c, 1) != 1) ok = false;
    if (NTM_CURS_RECORD_COUNT(c, 1) && NTM_CURS_SELECTION_INSERT(c, 1) != 1) ok = false;
    // Selection 1 held the new rows and is used next for the copies of the stored ones. It is
    // emptied in between so that the modify does not meet the new rows as well.
    NTM_CURS_DATA_DISPOSE(c, 1);
    if (NTM_CURS_RECORD_COUNT(c, 0)) {
        if (!NTM_CURS_RECORD_TO_SELECTION(c, c, 0, 1) || NTM_CURS_SELECTION_MODIFY(c, 1) != 1) ok = false;
        NTM_CURS_DATA_DISPOSE(c, 1);
    }
    if (!ok) CP_CORE_ERRORC("The filter rows were not all written", -1, kWhere);
    readRows(e);   // what is stored shows, a refused write included
    return ok ? 1 : 0;
}
