/*
 * tabsel.cpp -- the record list dialog.
 */
#include "ui/app/tabsel.h"

#include <cstring>

#include "app/acmlink.h"
#include "app/appl.h"
#include "app/clmsess.h"
#include "app/remdata.h"
#include "controls/stddlg.h"
#include "core/cpt.h"
#include "core/memory.h"
#include "core/msgqueue.h"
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
// Runs a modal list of database records and reports the id of the one picked; a second entry point
// lists destinations and passes the pick on to a send trigger. Both allocate a zeroed
// KELD_UTIL_TABRECORD, query a cursor whose hook drops unwanted records, and run the same window
// hook. opening() ties that state to the record view, choose() writes the pick back into it, and
// the entry point reads it once the dialog returns. Cursor and dialog are both given the state's
// address, so the cursor is disposed before the state is freed.
constexpr int32_t kPropTitle = 20;
constexpr uint32_t kDialogOptions = 16;

void opening(CPWIND *w, KELD_UTIL_TABRECORD *d)
{
    w->classID = NTM_UI_CLASS;   // a record dialog: a double click in the list chooses, as OK does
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
    // The box starts ticked; when askDate is 0 it is neither set here nor read in choose().
    if (d->askDate) CP_ELEMENT_SETVAL(w, KELD_UTIL_SEL_ASK_DATE, 1);
    CP_WIND_ADD_FOCUS(w, KELD_UTIL_SEL_LIST);
    CP_WIND_SETFOCUS(w, KELD_UTIL_SEL_LIST);
    // An id of 0 means no initial record, and a negative row means that the id is not in the list,
    // for instance because the filter dropped it. Either way nothing is selected here.
    const int32_t row = NTM_CURS_RECORD_FIND_BY_ID(d->cursor, 0, d->selectedId);
    if (d->selectedId && row >= 0) N_RV_SELECT_ITEM_SPECIAL(&rv, uint32_t(row), 0);
}

// Turns the current row into a record id and ends the dialog with 1 even when no row is chosen.
// selectedId is then 0, which both entry points treat as no choice.
void choose(CPWIND *w, KELD_UTIL_TABRECORD *d)
{
    const uint32_t row = d->rv.currentRow;
    if (row != N_RV_NONE && row < NTM_CURS_RECORD_COUNT(d->cursor, 0))
        d->selectedId = NTM_CURS_RECORD_GET_ID(d->cursor, 0, row);
    else
        d->selectedId = 0;
    // askDate changes its meaning here: until now it said that the question is offered, afterwards
    // it holds the user's answer.
    if (d->askDate) d->askDate = CP_ELEMENT_GETVAL(w, KELD_UTIL_SEL_ASK_DATE) != 0;
    CP_DLG_DONE(w, 1);
}
}  // namespace

int32_t _KELD_UTIL_TABRECORD_SELECT_CURS(NTM_CURS *cursor, int32_t code, void *, uintptr_t user)
{
    auto *d = reinterpret_cast<KELD_UTIL_TABRECORD *>(user);
    if (code != NTM_CURS_MSG_QUERY_DONE || !d->filter) return 0;
    for (uint32_t i = NTM_CURS_RECORD_COUNT(cursor, 0); i-- > 0;)   // from the end: removal keeps the rest in place
        if (d->filter(cursor, i, d->filterRefcon)) NTM_CURS_DATA_REMOVE_ONE(cursor, 0, i);
    return 0;
}

uint32_t _KELD_UTIL_TABRECORD_SELECT_HOOK(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e,
                                          uintptr_t b, void *user)
{
    auto *d = static_cast<KELD_UTIL_TABRECORD *>(user);
    // The record view gets first look at each message but CP_WM_INIT, and what it handles stops
    // here. The state starts zeroed, so rv.window is null until opening() has set the view up.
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
    // The view lets go of the cursor while the window is being taken down; the cursor itself is
    // disposed only after CP_DLG_DO has returned.
    case CP_WM_KILLBEGIN: NTM_UI_RV_DETTACH(&d->rv); break;
    default: break;
    }
    return CP_WIND_STD_EVENT(w, msg, a, index, e, b);
}

int32_t KELD_UTIL_TABRECORD_SELECT(uint32_t baseId, uint32_t tableId, uint32_t cursorFlags, CLS_CLIENT *client,
                                   uint32_t *recordId, KELD_UTIL_FILTER_PROC filter, uint32_t filterRefcon)
{
    if (!recordId) return 0;
    auto *d = static_cast<KELD_UTIL_TABRECORD *>(MEM_NEW_PTR(sizeof(KELD_UTIL_TABRECORD), MEM_F_ALLOC | MEM_F_CLEAR));
    if (!d) return 0;
    d->filter = filter;
    d->filterRefcon = filterRefcon;
    // The initial id is saved before *recordId is cleared; from then on a missing cursor, an empty
    // list and a cancel all report 0 without further code.
    d->selectedId = *recordId;
    *recordId = 0;
    d->cursor = NTM_CURS_NEW(baseId, tableId, cursorFlags | KELD_UTIL_TABRECORD_CURS_FLAGS, client,
                             _KELD_UTIL_TABRECORD_SELECT_CURS, reinterpret_cast<uintptr_t>(d));
    if (d->cursor) {
        // A query is made only for a cursor that has none. The count tested afterwards is what the
        // filter left, not what the table holds.
        if (!NTM_CURS_GET_QUERY(d->cursor)) NTM_CURS_SET_QUERY(d->cursor, NTM_QUERY_NEW(&d->cursor->desc));
        NTM_CURS_QUERY(d->cursor, NTM_CURS_GET_QUERY(d->cursor), 1);
        if (!NTM_CURS_RECORD_COUNT(d->cursor, 0))
            CP_STDDLG_ALERT(nullptr, KELD_UTIL_SELECT_STR, KELD_UTIL_SELECT_STR_NOTHING, 0);
        else if (CP_DLG_DO(KELD_UTIL_TABRECORD_DLOG, kDialogOptions, _KELD_UTIL_TABRECORD_SELECT_HOOK, d) == 1)
            *recordId = d->selectedId;
        NTM_CURS_DISPOSE(&d->cursor);
    }
    MEM_DISPOSE_PTR(&d);
    return *recordId > 0 ? 1 : 0;
}

/* ---- sending to a drop target ----------------------------------------------------------- */

namespace {
constexpr uint32_t kName = CP_FOURCC("NAME");

// A record must pass both tests. An access value of 0x6 contains KELD_UTIL_ACCESS_HIDDEN (0x4) and
// hides the target, 0x3 does not.
bool visibleTarget(NTM_CURS *c, uint32_t i)
{
    if (!KELD_UTIL_DEST_IS_DROPTARGET(c, i)) return false;
    return !(KELDCLM_GET_THING_ACCESS(KELD_UTIL_THING_DEST, NTM_CURS_RECORD_GET_ID(c, 0, i)) & KELD_UTIL_ACCESS_HIDDEN);
}

// Without a current client info both ids go out as 0 and the info pointer as null.
int32_t trigger(const uint32_t *things, uint32_t count, uint32_t kind, uint32_t target, const CPT *date)
{
    KELDACM_CLIENT_INFO *info = KELDCLM_GET_CURRENT_INFO();
    return _KELDBAM_TRIGGER_SEND_TO(things, count, kind, target, KELD_UTIL_THING_DEST, date, info ? info->clientId : 0,
                                    info ? info->userId : 0, info);
}
}  // namespace

int32_t _KELD_UTIL_SELECT_DROPTARGET_CURS(NTM_CURS *cursor, int32_t code, void *, uintptr_t)
{
    if (code != NTM_CURS_MSG_QUERY_DONE) return 0;
    NTM_CURS_SORT(cursor, 0, kName, 0, NTM_CURS_SORT_SET);
    NTM_CURS_SORT(cursor, 0, 0, 0, NTM_CURS_SORT_NOW);
    // With records 0, 1 and 2, dropping 1 moves only the old record 2, which has been checked
    // already; counting upwards would skip it.
    for (uint32_t i = NTM_CURS_RECORD_COUNT(cursor, 0); i-- > 0;)
        if (!visibleTarget(cursor, i)) NTM_CURS_DATA_REMOVE_ONE(cursor, 0, i);
    return 0;
}

int32_t KELD_UTIL_SEND_TO_DROPTARGET(const uint32_t *things, uint32_t count, uint32_t kind)
{
    auto *d = static_cast<KELD_UTIL_TABRECORD *>(MEM_NEW_PTR(sizeof(KELD_UTIL_TABRECORD), MEM_F_ALLOC | MEM_F_CLEAR));
    if (!d) return 0;
    d->askDate = 1;
    const KELDACM_APPL_CONTEXT *ctx = KELDACM_APPL_CONTEXT_GET();
    d->cursor = NTM_CURS_NEW(KELDREM_BASE_ID, CP_FOURCC("DEST"), KELD_UTIL_DROPTARGET_CURS_FLAGS,
                             ctx ? ctx->conn[KELDACM_CONN_RESOURCE] : nullptr, _KELD_UTIL_SELECT_DROPTARGET_CURS,
                             reinterpret_cast<uintptr_t>(d));
    int32_t result = 0;
    if (d->cursor) {
        if (!NTM_CURS_GET_QUERY(d->cursor)) NTM_CURS_SET_QUERY(d->cursor, NTM_QUERY_NEW(&d->cursor->desc));
        NTM_CURS_QUERY(d->cursor, NTM_CURS_GET_QUERY(d->cursor), 1);
        CPT date{};
        if (!NTM_CURS_RECORD_COUNT(d->cursor, 0)) {
            CP_STDDLG_ALERT(nullptr, KELD_UTIL_SELECT_STR, KELD_UTIL_SELECT_STR_NO_TARGET, 0);
            result = 1;
        } else if (CP_DLG_DO(KELD_UTIL_DROPTARGET_DLOG, kDialogOptions, _KELD_UTIL_TABRECORD_SELECT_HOOK, d) != 1 ||
                   !d->selectedId) {
            // Cancel and OK without a chosen row end alike: nothing is sent and the result is 1.
            result = 1;
        } else if (d->askDate &&
                   !CP_STDDLG_ASK_DATE(CPT_GET(&date), CP_STDDLG_DATE_ALL,
                                       GETRESSTR(KELD_UTIL_SELECT_STR, KELD_UTIL_SELECT_STR_DATE))) {
            result = 0;
        } else {
            // choose() has replaced askDate with the state of the box, so an unticked box skips
            // the date question and sends a null date.
            result = trigger(things, count, kind, d->selectedId, d->askDate ? &date : nullptr);
        }
        NTM_CURS_DISPOSE(&d->cursor);
    } else {
        // Without a cursor the result stays 0.
        CP_CORE_ERRORC("The destinations cannot be read", -1, nullptr);
    }
    MEM_DISPOSE_PTR(&d);
    return result;
}
