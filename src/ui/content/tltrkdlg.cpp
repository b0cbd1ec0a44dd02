/*
 * tltrkdlg.cpp -- the new-track dialog (tltrkdlg.h).
 */
#include "ui/content/tltrkdlg.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "app/acmlink.h"
#include "app/remdata.h"
#include "content/tlobj.h"
#include "core/msgqueue.h"
#include "core/shell.h"
#include "core/strings.h"
#include "core/tools.h"
#include "db/curshook.h"
#include "db/cursops.h"
#include "db/cursor.h"
#include "db/query.h"
#include "gui/dialog.h"
#include "gui/focus.h"
#include "gui/view.h"
#include "gui/wind.h"

namespace {

// Offers the components that have no track on the object yet and requests a track on each one
// chosen. The entry function makes the dialog record and a cursor; opening starts the query, the
// cursor hook thins out what is delivered, the list draws straight from the cursor, and choose
// gathers ids before the dialog ends. A list row number is also a record index in the cursor, so
// the row count must be set again whenever records are removed. The request is sent after the
// cursor is gone and works from the gathered ids alone.
constexpr uint32_t kDialogKind = 16;
constexpr int16_t kBeep = 1;
constexpr uint8_t kMissingName[] = "\x03???";

// Works only once opening has stored the record's address in userData, which it does before the
// list is initialised with its drawing hook.
KELD_COM_TL_TRACK_NEW_DIALOG *dialogOf(const N_RV *rv)
{
    return reinterpret_cast<KELD_COM_TL_TRACK_NEW_DIALOG *>(rv->userData);
}

// The components a track of the object uses leave the list; the row
// count follows what is left.
void dropUsed(KELD_COM_TL_TRACK_NEW_DIALOG *d)
{
    NTM_CURS *c = d->components;
    // With records A, B, C of which B and C are used, i = 2 removes C and i = 1 removes B, while A
    // keeps index 0. Testing before the decrement also ends the loop at once for an empty cursor,
    // where the unsigned index would otherwise wrap.
    for (uint32_t i = NTM_CURS_RECORD_COUNT(c, 0); i-- > 0;)   // from the end: removal keeps the rest in place
        if (_KELD_COM_TL_TRACK_FIND_BY_DEST_COMPONENT(d->objectId, NTM_CURS_RECORD_GET_ID(c, 0, i)))
            NTM_CURS_DATA_REMOVE_ONE(c, 0, i);
    // The cursor hook may run before the list is set up; rv.window is still null then, and opening
    // comes through here again once the list exists.
    if (d->rv.window) N_RV_SETMAX(&d->rv, NTM_CURS_RECORD_COUNT(c, 0));
}

void opening(CPWIND *w, KELD_COM_TL_TRACK_NEW_DIALOG *d)
{
    CP_VIEW_SET_PROPERTY(w->view, CP_VIEW_P_TITLE, 0,
                         GETRESSTR(KELD_COM_TL_STRINGS, KELD_COM_TL_STR_TRACK_NEW_TITLE));
    N_RV &rv = d->rv;
    rv.element = KELD_COM_TL_TRACK_NEW_LIST;
    rv.vBar = KELD_COM_TL_TRACK_NEW_VBAR;
    rv.columnCount = 1;
    rv.headerHeight = uint16_t(ap.fontSize[3] + 4);
    rv.userData = reinterpret_cast<uintptr_t>(d);
    if (!N_RV_INIT_EXTENDED(&rv, w, _KELD_COM_TL_TRACK_NEW_DIALOG_RV_HOOK, KELD_COM_TL_TRACK_NEW_LIST_OPTIONS)) {
        CP_CORE_ERRORC("The component list cannot be shown", -108, "[TLTRKDLG]");
        return;
    }
    // The element's rectangle is zero in a fresh record and not set here, so the width can be
    // taken only after the initialisation. The single column fills the whole list.
    rv.slots[0].width = uint16_t(rv.elementRect.right - rv.elementRect.left);
    for (uint16_t item : {KELD_COM_TL_TRACK_NEW_OK, KELD_COM_TL_TRACK_NEW_CANCEL, KELD_COM_TL_TRACK_NEW_LIST})
        CP_WIND_ADD_FOCUS(w, item);
    NTM_CURS *c = d->components;
    if (!NTM_CURS_GET_QUERY(c)) NTM_CURS_SET_QUERY(c, NTM_QUERY_NEW(&c->desc));
    if (!NTM_CURS_QUERY(c, NTM_CURS_GET_QUERY(c), 0))
        CP_CORE_ERRORC("The components cannot be read", -1, "[TLTRKDLG]");
    // Covers records already present when the query call returns; later ones come through the
    // cursor hook.
    dropUsed(d);
}

// OK: the ids of the selected rows, or a beep when none is.
void choose(CPWIND *w, KELD_COM_TL_TRACK_NEW_DIALOG *d)
{
    d->selected.clear();
    // The list's row count and the cursor's record count can differ, and the smaller one keeps
    // both lookups below in range.
    const uint32_t n = std::min(d->rv.rowCount, NTM_CURS_RECORD_COUNT(d->components, 0));
    for (uint32_t row = 0; row < n; row++)
        if (N_RV_GET_SELECTED(&d->rv, row)) d->selected.push_back(NTM_CURS_RECORD_GET_ID(d->components, 0, row));
    if (d->selected.empty()) {
        SYS_BEEP(kBeep);
        return;
    }
    CP_DLG_DONE(w, 1);
}

}  // namespace

// Walks the object's tracks by id: 0 asks for the first, each found id for the one after it, and a
// returned 0 ends the walk. If several tracks use the component, the first one met is the answer.
// dropUsed makes this walk once for each record.
uint32_t _KELD_COM_TL_TRACK_FIND_BY_DEST_COMPONENT(uint32_t objectId, uint32_t componentId)
{
    TimelineTrackInfo info;
    for (uint32_t t = KELD_COM_TL_TRACK_GET_NEXT_BY_ID(objectId, 0, &info); t;
         t = KELD_COM_TL_TRACK_GET_NEXT_BY_ID(objectId, t, &info))
        if (info.componentId == componentId) return t;
    return 0;
}

// Each event that can change the cursor's records leads to the same full pass, so a component in
// use that comes in again through an echo is dropped as well. The user value is a plain pointer to
// the dialog's record, which therefore has to outlive the cursor.
int32_t _KELD_COM_TL_TRACK_NEW_CURS_HOOK(NTM_CURS *, int32_t code, void *, uintptr_t user)
{
    switch (code) {
    case NTM_CURS_MSG_RECEIVED:
    case NTM_CURS_MSG_QUERY_DONE:
    case NTM_CURS_MSG_ECHO_ADDED:
    case NTM_CURS_MSG_ECHO_REMOVED: dropUsed(reinterpret_cast<KELD_COM_TL_TRACK_NEW_DIALOG *>(user)); break;
    default: break;
    }
    return 0;
}

// Names are fetched from the cursor at each draw and not kept, so a draw for a row that has since
// been removed shows the missing name.
void _KELD_COM_TL_TRACK_NEW_DIALOG_RV_HOOK(N_RV *rv, uint16_t code, uint16_t row, uint16_t, CP_RECT cell, uint32_t)
{
    const int16_t right = int16_t(cell.right - 2);
    if (code == N_RV_CODE_HEADER) {
        N_RV_DRAW_TEXT(rv, GETRESSTR(KELD_COM_TL_STRINGS, KELD_COM_TL_STR_TRACK_NEW_HEADER), right);
        return;
    }
    if (code != N_RV_CODE_CELL) return;
    uint8_t name[256];
    _KELD_COM_TL_TRACK_NEW_ROW_NAME(dialogOf(rv)->components, row, name);
    N_RV_DRAW_TEXT(rv, name, right);
}

void _KELD_COM_TL_TRACK_NEW_ROW_NAME(const NTM_CURS *c, uint32_t row, uint8_t *out)
{
    const NTM_FIELD *f = NTM_CURS_GET_FIELD(c, KELD_COM_F_NAME);
    // The limit of 255 leaves the last byte of the 256-byte output zero, however large the field
    // is.
    const uint32_t room = f ? std::min<uint32_t>(f->size, 255) : 0;
    memset(out, 0, 256);
    // The order matters: the field pointer and the row are checked before the cursor is asked for
    // data. An empty name counts as missing too.
    if (!f || row >= NTM_CURS_RECORD_COUNT(c, 0) || !NTM_CURS_FIELD_IS_FILLED(c, 0, KELD_COM_F_NAME, row) ||
        !NTM_CURS_FIELD_GET(c, 0, KELD_COM_F_NAME, row, out, room) || !out[0]) {
        memcpy(out, kMissingName, sizeof kMissingName);
        return;
    }
    // For a field of 32 bytes, a stored length of 40 becomes 31, the characters that fit behind
    // the length byte.
    out[0] = uint8_t(std::min<uint32_t>(out[0], room - 1));   // never past the field
}

uint32_t _KELD_COM_TL_TRACK_NEW_DIALOG_HOOK(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e,
                                            uintptr_t b, void *user)
{
    auto *d = static_cast<KELD_COM_TL_TRACK_NEW_DIALOG *>(user);
    switch (msg) {
    case CP_WM_INIT: opening(w, d); break;
    case CP_WM_HIT:
        switch (index) {
        case KELD_COM_TL_TRACK_NEW_OK: choose(w, d); return 1;
        case KELD_COM_TL_TRACK_NEW_CANCEL: CP_DLG_DONE(w, 0); return 1;
        case KELD_COM_TL_TRACK_NEW_LIST:
            // Without a list the click is still used up, but there is nothing to pass it to.
            if (d->rv.window) N_RV_HANDLE_EXTENDED(&d->rv, nullptr, nullptr, nullptr);
            return 1;
        default: break;
        }
        break;
    case CP_WM_CLOSE: CP_DLG_DONE(w, 0); return 1;
    default: break;
    }
    return CP_WIND_STD_EVENT(w, msg, a, index, e, b);
}

int32_t KELD_COM_TL_TRACK_NEW(uint32_t objectId, const TimelineEditOwner &owner)
{
    // An object without a job list is turned down before anything is allocated; the same test is
    // repeated after the dialog.
    if (!_KELD_COM_TL_JOBS(objectId)) return 0;
    std::unique_ptr<KELD_COM_TL_TRACK_NEW_DIALOG> d(new (std::nothrow) KELD_COM_TL_TRACK_NEW_DIALOG{});
    if (!d) {
        CP_CORE_ERRORC("No memory for the new-track dialog", -108, "[TLTRKDLG]");
        return 0;
    }
    d->objectId = objectId;
    const KELDACM_APPL_CONTEXT *ctx = KELDACM_APPL_CONTEXT_GET();
    d->components = NTM_CURS_NEW(KELDREM_BASE_ID, KELD_COM_T_COMPONENT, KELD_COM_TL_TRACK_NEW_CURSOR_FLAGS,
                                 ctx ? ctx->conn[KELDACM_CONN_RESOURCE] : nullptr, _KELD_COM_TL_TRACK_NEW_CURS_HOOK,
                                 reinterpret_cast<uintptr_t>(d.get()));
    if (!d->components) {
        CP_CORE_ERRORC("The components cannot be read", -1, "[TLTRKDLG]");
        return 0;
    }
    const uint32_t chosen = CP_DLG_DO(KELD_COM_TL_TRACK_NEW_DLOG, kDialogKind, _KELD_COM_TL_TRACK_NEW_DIALOG_HOOK, d.get());
    // The cursor's hook holds a plain pointer to the record, so the cursor goes while the record
    // still exists; the record itself is freed on return.
    NTM_CURS_DISPOSE(&d->components);
    // The object may have closed while the dialog ran: then nothing goes.
    if (chosen != 1 || d->selected.empty() || !_KELD_COM_TL_JOBS(objectId)) return 0;
    // The count is passed in 16 bits. 70000 selected ids are cut to 65535; a bare cast would wrap
    // to 4464.
    return _KELD_COM_TL_TRACKS_CREATE(objectId, d->selected.data(), uint16_t(std::min<size_t>(d->selected.size(), 0xFFFF)),
                                      owner);
}
