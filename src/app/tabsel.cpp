/*
 * tabsel.cpp -- the record list dialog.
 */
#include "app/tabsel.h"

#include "controls/stddlg.h"
#include "core/memory.h"
#include "core/strings.h"
#include "db/cursops.h"
#include "db/curshook.h"
#include "db/cursor.h"
#include "db/query.h"
#include "gui/dialog.h"
#include "gui/element.h"
#include "gui/elemvalue.h"
#include "gui/focus.h"
#include "gui/wind.h"

namespace {
// Lets the user pick one record of a table from a list dialog and hands its id back. The entry
// function keeps all state in one cleared heap block, which the cursor hook and the dialog hook
// both receive as their user pointer. The query runs first, the cursor hook drops records by the
// caller's filter, and the dialog opens only if some remain. The dialog hook leaves the choice in
// the block, from where it is copied out when the dialog returns 1.
constexpr int32_t kPropTitle = 20;
constexpr uint32_t kDialogOptions = 16;

uint32_t stdEvent(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e, uintptr_t b)
{
    return CP_WIND_HANDLE_STD_EVENT(w, msg, a, uint32_t(index), e, reinterpret_cast<void *>(b));
}

void opening(CPWIND *w, KELD_UTIL_TABRECORD *d)
{
    CP_ELEMENT_ADD(w, CP_ELEMENT_T_GROUP, KELD_UTIL_SEL_TITLE, nullptr, 0, nullptr, nullptr);
    uint8_t title[256];
    STR_COPY(title, GETRESSTR(KELD_UTIL_SELECT_STR, KELD_UTIL_SELECT_STR_TITLE));
    CP_ELEMENT_SET_PROPERTY(w, KELD_UTIL_SEL_TITLE, kPropTitle, title);
    N_RV &rv = d->rv;
    rv.element = KELD_UTIL_SEL_LIST;
    rv.vBar = KELD_UTIL_SEL_VBAR;
    rv.hBar = KELD_UTIL_SEL_HBAR;
    if (!N_RV_INIT_EXTENDED(&rv, w, NTM_UI_RV, N_RV_O_HBAR)) return;
    NTM_UI_RV_ATTACH(&rv, d->cursor, 0);
    CP_WIND_ADD_FOCUS(w, KELD_UTIL_SEL_LIST);
    CP_WIND_SETFOCUS(w, KELD_UTIL_SEL_LIST);
    // The id the caller passed in becomes a row here; a record that is gone or filtered out has no
    // row, and nothing is preselected.
    const int32_t row = NTM_CURS_RECORD_FIND_BY_ID(d->cursor, 0, d->selectedId);
    if (d->selectedId && row >= 0) N_RV_SELECT_ITEM_SPECIAL(&rv, uint32_t(row), 0);
}

void choose(CPWIND *w, KELD_UTIL_TABRECORD *d)
{
    const uint32_t row = d->rv.currentRow;
    // With no valid current row the id becomes 0, so the caller gets 0 as after a cancel, although
    // the dialog ends with 1.
    if (row != N_RV_NONE && row < NTM_CURS_RECORD_COUNT(d->cursor, 0))
        d->selectedId = NTM_CURS_RECORD_GET_ID(d->cursor, 0, row);
    else
        d->selectedId = 0;
    CP_DLG_DONE(w, 1);
}
}  // namespace

int32_t _KELD_UTIL_TABRECORD_SELECT_CURS(NTM_CURS *cursor, int32_t code, void *, uintptr_t user)
{
    auto *d = reinterpret_cast<KELD_UTIL_TABRECORD *>(user);
    if (code != NTM_CURS_MSG_QUERY_DONE || !d->filter) return 0;
    // A nonzero filter result removes the record. Of rows 0 to 3 with 1 and 2 unwanted, 2 goes
    // first and 1 still has its index.
    for (uint32_t i = NTM_CURS_RECORD_COUNT(cursor, 0); i-- > 0;)   // from the end: removal keeps the rest in place
        if (d->filter(cursor, i, d->filterRefcon)) NTM_CURS_DATA_REMOVE_ONE(cursor, 0, i);
    return 0;
}

uint32_t _KELD_UTIL_TABRECORD_SELECT_HOOK(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e,
                                          uintptr_t b, void *user)
{
    auto *d = static_cast<KELD_UTIL_TABRECORD *>(user);
    // The list sees events first and may consume them. The window check skips it while the cleared
    // block holds no list that is set up.
    if (msg != CP_WM_INIT && d->rv.window && NTM_UI_RV_HANDLE_EVENT(&d->rv, w, msg, a, index, e, b)) return 1;
    switch (msg) {
    case CP_WM_INIT: opening(w, d); break;
    case CP_WM_HIT:
        if (index == KELD_UTIL_SEL_CANCEL) {
            CP_DLG_DONE(w, 0);
            return 1;
        }
        if (index == KELD_UTIL_SEL_OK || index == KELD_UTIL_SEL_LIST) {
            choose(w, d);
            return 1;
        }
        break;
    case CP_WM_CLOSE: CP_DLG_DONE(w, 0); return 1;
    case CP_WM_KILLBEGIN: NTM_UI_RV_DETTACH(&d->rv); break;
    default: break;
    }
    return stdEvent(w, msg, a, index, e, b);
}

int32_t KELD_UTIL_TABRECORD_SELECT(uint32_t baseId, uint32_t tableId, uint32_t cursorFlags, CLS_CLIENT *client,
                                   uint32_t *recordId, KELD_UTIL_FILTER_PROC filter, uint32_t filterRefcon)
{
    if (!recordId) return 0;
    auto *d = static_cast<KELD_UTIL_TABRECORD *>(MEM_NEW_PTR(sizeof(KELD_UTIL_TABRECORD), MEM_F_ALLOC | MEM_F_CLEAR));
    if (!d) return 0;
    d->filter = filter;
    d->filterRefcon = filterRefcon;
    // Saved for the preselection before the output is zeroed; from then on a failed cursor, an
    // empty list and a cancel all return 0.
    d->selectedId = *recordId;
    *recordId = 0;
    d->cursor = NTM_CURS_NEW(baseId, tableId, cursorFlags | KELD_UTIL_TABRECORD_CURS_FLAGS, client,
                             _KELD_UTIL_TABRECORD_SELECT_CURS, reinterpret_cast<uintptr_t>(d));
    if (d->cursor) {
        if (!NTM_CURS_GET_QUERY(d->cursor)) NTM_CURS_SET_QUERY(d->cursor, NTM_QUERY_NEW(&d->cursor->desc));
        NTM_CURS_QUERY(d->cursor, NTM_CURS_GET_QUERY(d->cursor), 1);
        if (!NTM_CURS_RECORD_COUNT(d->cursor, 0))
            CP_STDDLG_ALERT(nullptr, KELD_UTIL_SELECT_STR, KELD_UTIL_SELECT_STR_NOTHING, 0);
        else if (CP_DLG_DO(KELD_UTIL_TABRECORD_DLOG, kDialogOptions, _KELD_UTIL_TABRECORD_SELECT_HOOK, d) == 1)
            *recordId = d->selectedId;
        // The cursor goes before the block, because its hook reaches the filter through that
        // block.
        NTM_CURS_DISPOSE(&d->cursor);
    }
    MEM_DISPOSE_PTR(&d);
    return *recordId > 0 ? 1 : 0;
}
