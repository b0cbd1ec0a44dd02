/*
 * recselect.cpp -- the record-select dialog.
 */
#include "dbui/recselect.h"

#include <cstring>
#include <string>

#include "comm/client.h"
#include "core/memory.h"
#include "core/shell.h"
#include "core/strings.h"
#include "db/cursops.h"
#include "db/curshook.h"
#include "db/cursor.h"
#include "dbui/fielddlg.h"
#include "db/query.h"
#include "dbui/recview.h"
#include "gui/dialog.h"
#include "gui/element.h"
#include "gui/elemvalue.h"
#include "gui/focus.h"
#include "gui/view.h"
#include "gui/wind.h"

namespace {
constexpr int16_t kWatchCursor = 4;
constexpr int32_t kPropTitle = 20;
constexpr uint16_t kFirstWidth = 200, kSecondWidth = 100;
constexpr uint32_t kRowsAbove = 2;
// Horizontal bar, backgrounds in the selection colour, lines between rows.
constexpr uint32_t kListOptions = N_RV_O_HBAR | N_RV_O_BACKGROUNDS | N_RV_O_HGRID;

// The bytes a field is compared and returned by: the record id for 'NULL'.
uint32_t valueSize(const NTM_FIELD *f) { return f->fieldId == NTM_HEADER_ID ? 4 : f->size; }

// The first record whose key field equals the current value becomes the
// current row, with two rows kept above it.
void preselect(NTM_UI_SELECT_DATA *d)
{
    NTM_CURS *c = d->cursor;
    const NTM_FIELD *f = c ? NTM_DESC_FIELD_GET(&c->desc, d->keyField) : nullptr;
    if (!f || !d->result) return;
    const uint32_t size = valueSize(f);
    for (uint32_t i = 0; i < c->recordCount; i++) {
        const uint8_t *r = _NTM_CURS_RECORD_AT(c, 0, i);
        if (!r || std::memcmp(r + f->offset, d->result, size) != 0) continue;
        N_RV_SELECT_ITEM_SPECIAL(&d->rv, i, kRowsAbove);
        return;
    }
}

void opening(CPWIND *w, NTM_UI_SELECT_DATA *d)
{
    NTM_CURS *c = d->cursor;
    w->classID = NTM_UI_CLASS;
    N_RV &rv = d->rv;
    rv.element = NTM_UI_SEL_LIST;
    rv.vBar = NTM_UI_SEL_VBAR;
    rv.hBar = NTM_UI_SEL_HBAR;
    rv.addButton = NTM_UI_SEL_NEW;
    rv.removeButton = NTM_UI_SEL_DELETE;
    rv.thirdButton = NTM_UI_SEL_QUERY;
    rv.fourthButton = NTM_UI_SEL_EDIT;
    rv.headerHeight = uint16_t(ap.fontSize[3] + 4);
    rv.slots[0].width = kFirstWidth;
    rv.slots[1].width = kSecondWidth;
    if (!N_RV_INIT_EXTENDED(&rv, w, NTM_UI_RV, kListOptions | NTM_UI_RV_BUTTON_OPTIONS(c))) return;
    NTM_UI_RV_ATTACH(&rv, c, 0);
    CP_WIND_ADD_FOCUS(w, NTM_UI_SEL_LIST);
    CP_WIND_SETFOCUS(w, NTM_UI_SEL_LIST);
    const std::string title =
        STR_TEXT(GETRESSTR(NTM_UI_STR_LIST, NTM_UI_STR_SELECT_FRAME)) + STR_TEXT(c->desc.d.name) + "\":";
    uint8_t t[256];
    STR_SET_TEXT(t, title, 255);
    CP_ELEMENT_ADD(w, CP_ELEMENT_T_GROUP, NTM_UI_SEL_FRAME, nullptr, 0, nullptr, nullptr);
    CP_ELEMENT_SET_PROPERTY(w, NTM_UI_SEL_FRAME, kPropTitle, t);
    NTM_CURS_ADD_HOOK(c, _NTM_UI_RECORD_SELECT_BY_FIELD_PATCH, reinterpret_cast<uintptr_t>(d));
    if (!c->pendingCount) preselect(d);
}

// OK: the chosen record's result field (and its fill-flag byte) to the caller.
void choose(CPWIND *w, NTM_UI_SELECT_DATA *d)
{
    NTM_CURS *c = d->cursor;
    const uint32_t row = d->rv.currentRow;
    const uint8_t *r = row < c->recordCount && row < d->rv.rowCount ? _NTM_CURS_RECORD_AT(c, 0, row) : nullptr;
    const NTM_FIELD *f = NTM_DESC_FIELD_GET(&c->desc, d->resultField ? d->resultField : d->keyField);
    if (!r || !f || !d->result) {
        CP_DLG_DONE(w, 0);
        return;
    }
    std::memcpy(d->result, r + f->offset, valueSize(f));
    if (d->fillFlagOut && NTM_DESC_HAS_FILL_FLAGS(&c->desc)) *d->fillFlagOut = r[f->offset + f->size];
    CP_DLG_DONE(w, 1);
}

void idle(NTM_UI_SELECT_DATA *d)
{
    NTM_CURS *c = d->cursor;
    if (c->client) CLS_CLIENT_IDLE(c->client);
    if (!d->autoQuery || (c->flags & NTM_CURS_F_NO_AUTO_QUERY)) return;
    d->autoQuery = 0;
    if (NTM_CURS_GET_TABLE_FLAGS(c) & NTM_TABLE_F_LIST_ALL) {
        if (!NTM_CURS_GET_QUERY(c)) NTM_CURS_SET_QUERY(c, NTM_QUERY_NEW(&c->desc));
        NTM_CURS_QUERY(c, NTM_CURS_GET_QUERY(c), 0);
    } else {
        CP_WIND_HIT_ELEMENT(d->rv.window, NTM_UI_SEL_QUERY);
    }
}

// The busy pointer, one step every 15 ticks while a query runs.
uint32_t busyPointer(NTM_UI_SELECT_DATA *d)
{
    return d->busy ? uint32_t(NTM_UI_BUSY_STEP(&d->busyCursor, &d->nextStep)) : 0;
}
}  // namespace

int16_t NTM_UI_BUSY_STEP(int16_t *busyCursor, uint32_t *nextStep)
{
    const uint32_t now = TickCount();
    if (int32_t(now - *nextStep) >= 0) {
        *busyCursor = *busyCursor >= NTM_UI_BUSY_LAST || *busyCursor < NTM_UI_BUSY_FIRST ? NTM_UI_BUSY_FIRST
                                                                                          : int16_t(*busyCursor + 1);
        *nextStep = now + NTM_UI_BUSY_TICKS;
    }
    return *busyCursor;
}

int32_t _NTM_UI_RECORD_SELECT_BY_FIELD_PATCH(NTM_CURS *, int32_t code, void *, uintptr_t user)
{
    auto *d = reinterpret_cast<NTM_UI_SELECT_DATA *>(user);
    if (code == NTM_CURS_MSG_QUERY_START) {
        d->busy = 1;
        d->busyCursor = NTM_UI_BUSY_FIRST;
        d->nextStep = TickCount() + NTM_UI_BUSY_TICKS;
    } else if (code == NTM_CURS_MSG_QUERY_DONE) {
        d->busy = 0;
        preselect(d);
    }
    return 0;
}

uint32_t _NTM_UI_RECORD_SELECT_BY_FIELD_HOOK(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e,
                                             uintptr_t b, void *user)
{
    auto *d = static_cast<NTM_UI_SELECT_DATA *>(user);
    if (msg != CP_WM_INIT && d->rv.window && NTM_UI_RV_HANDLE_EVENT(&d->rv, w, msg, a, index, e, b)) return 1;
    switch (msg) {
    case CP_WM_INIT: opening(w, d); break;
    case CP_WM_HIT:
        if (index == NTM_UI_SEL_OK) {
            choose(w, d);
            return 1;
        }
        if (index == NTM_UI_SEL_CANCEL) {
            CP_DLG_DONE(w, 0);
            return 1;
        }
        break;
    case CP_WM_CLOSE: CP_DLG_DONE(w, 0); return 1;
    case CP_WM_KILLBEGIN:
        NTM_CURS_REM_HOOK(d->cursor, _NTM_UI_RECORD_SELECT_BY_FIELD_PATCH, reinterpret_cast<uintptr_t>(d));
        NTM_UI_RV_DETTACH(&d->rv);
        break;
    case CP_WM_IDLE: idle(d); break;
    case CP_WM_CURSOR:
        if (const uint32_t id = busyPointer(d)) return id;
        break;
    default: break;
    }
    return CP_WIND_STD_EVENT(w, msg, a, index, e, b);
}

int32_t _NTM_UI_RECORD_SELECT_FIELD_BY_FIELD_EXT(void *result, uint32_t resultField, uint32_t baseId,
                                                 uint32_t tableId, uint32_t keyField, CLS_CLIENT *client,
                                                 uint32_t access, uint32_t, uint8_t *fillFlagOut, NTM_CURS *cursor)
{
    auto *d = static_cast<NTM_UI_SELECT_DATA *>(MEM_NEW_PTR(sizeof(NTM_UI_SELECT_DATA), MEM_F_ALLOC | MEM_F_CLEAR));
    if (!d) return 0;
    CU_SET(kWatchCursor);
    const bool own = cursor == nullptr;
    if (own) cursor = NTM_CURS_NEW(baseId, tableId, 0, client, nullptr, 0);
    if (!cursor) {
        MEM_DISPOSE_PTR(&d);
        CU_RESET();
        return 0;
    }
    NTM_CURS_SET_USER_ACCESS(cursor, access);
    d->cursor = cursor;
    d->result = result;
    d->keyField = keyField;
    d->fillFlagOut = fillFlagOut;
    d->resultField = resultField;
    d->autoQuery = own ? 1 : 0;
    CU_RESET();
    const uint32_t chosen = CP_DLG_DO(NTM_UI_SELECT_DLOG, 16, _NTM_UI_RECORD_SELECT_BY_FIELD_HOOK, d);
    if (own) NTM_CURS_DISPOSE(&cursor);
    MEM_DISPOSE_PTR(&d);
    CU_RESET();
    return chosen ? 1 : 0;
}

int32_t NTM_UI_RECORD_SELECT_BY_FIELD(void *result, uint32_t baseId, uint32_t tableId, uint32_t keyField,
                                      CLS_CLIENT *client, uint32_t access, uint32_t unused, uint8_t *fillFlagOut)
{
    return _NTM_UI_RECORD_SELECT_FIELD_BY_FIELD_EXT(result, 0, baseId, tableId, keyField, client, access, unused,
                                                    fillFlagOut, nullptr);
}

int32_t NTM_UI_RECORD_SELECT_FIELD_BY_FIELD(void *result, uint32_t resultField, uint32_t baseId, uint32_t tableId,
                                            uint32_t keyField, CLS_CLIENT *client, uint32_t access, uint32_t unused,
                                            uint8_t *fillFlagOut)
{
    return _NTM_UI_RECORD_SELECT_FIELD_BY_FIELD_EXT(result, resultField, baseId, tableId, keyField, client, access,
                                                    unused, fillFlagOut, nullptr);
}

int32_t NTM_UI_RECORD_SELECT_FIELD_FROM_CURSOR(NTM_CURS *cursor, void *result, uint32_t resultField,
                                               uint32_t keyField, uint32_t access, uint8_t *fillFlagOut)
{
    if (!cursor) return 0;
    return _NTM_UI_RECORD_SELECT_FIELD_BY_FIELD_EXT(result, resultField, cursor->baseId, cursor->desc.d.tableId,
                                                    keyField, cursor->client, access, 0, fillFlagOut, cursor);
}
