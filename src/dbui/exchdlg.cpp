/*
 * exchdlg.cpp -- the export dialog (9207) and the import mapping dialog
 * (9208).
 *
 * Export: a row per field of the caller's field-array copy; a click in the
 * mark column toggles NTM_FIELD_F_EXPORT, a row dragged onto another
 * exchanges the two in the copy, which is the order of the export. The
 * format pop-up starts without a choice; OK needs one.
 *
 * Import: a row per column of the file; a click on a row pops up the
 * cursor's field names at the mouse (item 1 not imported, item 2 the
 * separator, item k + 2 field k). Previous and Next read the samples of
 * another line of the file. Before it, a file that is not of the native
 * format asks for its format in the list of formats.
 *
 * Modal; main thread only.
 */
#include "dbui/exchdlg.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <utility>

#include "controls/popup.h"
#include "controls/rowedit.h"
#include "controls/rowview.h"
#include "controls/stddlg.h"
#include "core/memory.h"
#include "core/resources.h"
#include "core/shell.h"
#include "core/strings.h"
#include "draw/draw.h"
#include "gui/dialog.h"
#include "gui/element.h"
#include "gui/elemvalue.h"
#include "gui/focus.h"
#include "gui/menu.h"
#include "gui/view.h"
#include "gui/wind.h"

namespace {

constexpr uint32_t kListOptions = N_RV_O_HGRID;
constexpr uint16_t kMarkWidth = 20;
constexpr uint16_t kNameWidth = 300;
constexpr uint16_t kSampleWidth = 150;
constexpr uint16_t kMappedWidth = 300;
constexpr uint16_t kArrowSize = 8;
constexpr int16_t kMappingMenu = 9205;   // built here, never read from the resources
// Pop-up items before the field names.
enum : int16_t { kItemNotImported = 1, kItemSeparator = 2, kItemFirstField = 3 };
const uint8_t kDash[] = "\x01-";
constexpr int16_t kCheckIcon = 2005;
constexpr int16_t kCheckSize = 12;

uint16_t rowHeight(void) { return uint16_t(ap.fontSize[0] + 6); }

// The check mark of a chosen or mapped row.
void drawCheck(N_RV *rv, CP_CICON *check, const CP_RECT &cell)
{
    if (!check) return;
    const CP_RECT box{int16_t(cell.top + 1), int16_t(cell.left + 4), int16_t(cell.top + 1 + kCheckSize),
                      int16_t(cell.left + 4 + kCheckSize)};
    DRW_DRAW_CICON(N_RV_GET_GDI(rv), box, check);
}

// Results of a row-view click that choose the row.
bool choosesRow(uint32_t result)
{
    return result == N_RV_R_CHANGED || result == N_RV_R_SAME || result == N_RV_R_OPEN;
}

/* ---- export --------------------------------------------------------------------- */

struct ExportDlg {
    N_RV rv;
    N_PU *format;
    CP_CICON *check;
    NTM_FIELD *fields;
    uint16_t count;
    int32_t chosenFormat;   // 0 until the pop-up is used
    uint8_t cr, lf;
};

ExportDlg *exportOf(N_RV *rv) { return rv ? reinterpret_cast<ExportDlg *>(rv->userData) : nullptr; }

// The list for every format but the native one; the line ends for text only.
void enableForFormat(CPWIND *w, int32_t format)
{
    CP_ELEMENT_SETSTATE(w, NTM_EXCHANGE_EXP_LIST, format != NTM_EXCHANGE_FORMAT_NATIVE);
    CP_ELEMENT_SETSTATE(w, NTM_EXCHANGE_EXP_CR, format == NTM_EXCHANGE_FORMAT_TEXT);
    CP_ELEMENT_SETSTATE(w, NTM_EXCHANGE_EXP_LF, format == NTM_EXCHANGE_FORMAT_TEXT);
}

void swapFields(N_RV *rv, int16_t from, int16_t to)
{
    ExportDlg *d = exportOf(rv);
    if (!d || from < 0 || to < 0 || from >= d->count || to >= d->count || from == to) return;
    std::swap(d->fields[from], d->fields[to]);
    N_RV_REDRAW_ONE(rv, uint32_t(from));
    N_RV_REDRAW_ONE(rv, uint32_t(to));
}

// The text element and the list of a dialog: columns as wide as given,
// rows lined, one per row of the owner's (user is the dialog's record).
N_RV *initList(CPWIND *w, N_RV *rv, uint16_t text, int16_t textString, uint16_t list, uint16_t vBar,
               std::initializer_list<uint16_t> widths, N_RV_DRAWPROC draw, void *user, uint32_t rows)
{
    _CP_ELEMENT_SETTEXT(w, text, GETRESSTR(NTM_EXCHANGE_STR_LIST, textString));
    rv->element = list;
    rv->vBar = vBar;
    rv->columnCount = uint16_t(widths.size());
    rv->rowHeight = rowHeight();
    rv->userData = reinterpret_cast<uintptr_t>(user);
    if (!N_RV_INIT_EXTENDED(rv, w, draw, kListOptions)) return nullptr;
    uint16_t k = 0;
    for (uint16_t width : widths) rv->slots[k++].width = width;
    N_RV_SETMAX_NO_DRAW(rv, rows);
    CP_WIND_ADD_FOCUS(w, list);
    return rv;
}

void exportInit(CPWIND *w, ExportDlg *d)
{
    initList(w, &d->rv, NTM_EXCHANGE_EXP_TEXT, NTM_EXCHANGE_STR_EXPORT_TEXT, NTM_EXCHANGE_EXP_LIST,
             NTM_EXCHANGE_EXP_VBAR, {kMarkWidth, kNameWidth}, _NTM_EXCHANGE_EXPORT_RV, d, d->count);
    d->format = N_PU_INIT(nullptr, NTM_EXCHANGE_FORMAT_MENU, w, NTM_EXCHANGE_EXP_FORMAT, 0);
    if (d->format) N_PU_SETVAL(d->format, 0);
    CP_ELEMENT_SETVAL(w, NTM_EXCHANGE_EXP_CR, d->cr ? 1 : 0);
    CP_ELEMENT_SETVAL(w, NTM_EXCHANGE_EXP_LF, d->lf ? 1 : 0);
    enableForFormat(w, 0);
}

// A click in the list: the mark column toggles, a drag elsewhere reorders.
void exportListClick(ExportDlg *d)
{
    N_RV *rv = &d->rv;
    if (N_RV_FIND_COLUMN_CLICK(rv) != 0) {
        N_RV_HANDLE(rv, 0, nullptr, swapFields, nullptr);
        return;
    }
    uint16_t column = 0;
    if (!choosesRow(N_RV_HANDLE_EXTENDED(rv, nullptr, nullptr, &column)) || column != 0) return;
    if (rv->currentRow >= d->count) return;
    d->fields[rv->currentRow].flags ^= NTM_FIELD_F_EXPORT;
    N_RV_REDRAW_ONE(rv, rv->currentRow);
}

/* ---- import --------------------------------------------------------------------- */

struct ImportDlg {
    N_RV rv;
    NTM_CURS *cursor;
    const CP_FSSPEC *file;
    NTM_EXCHANGE_IMPORT_STATE *state;
    CP_CICON *check;
};

ImportDlg *importOf(N_RV *rv) { return rv ? reinterpret_cast<ImportDlg *>(rv->userData) : nullptr; }

void importInit(CPWIND *w, ImportDlg *d)
{
    d->state->rv = initList(w, &d->rv, NTM_EXCHANGE_IMP_TEXT, NTM_EXCHANGE_STR_IMPORT_TEXT, NTM_EXCHANGE_IMP_LIST,
                            NTM_EXCHANGE_IMP_VBAR, {kMarkWidth, kSampleWidth, kMappedWidth}, _NTM_EXCHANGE_IMPORT_RV,
                            d, d->state->columnCount);
}

// The mapping pop-up at the mouse for one column.
void mapColumn(CPWIND *w, ImportDlg *d, uint32_t column)
{
    NTM_EXCHANGE_IMPORT_STATE *s = d->state;
    const NTM_DESC &desc = d->cursor->desc;
    CPMENU *menu = CP_MENU_NEW(kMappingMenu, nullptr);
    if (!menu) return;
    CP_MENU_APPEND_ITEM(menu, GETRESSTR(NTM_EXCHANGE_STR_LIST, NTM_EXCHANGE_STR_NOT_IMPORTED), 0, 0);
    CP_MENU_APPEND_ITEM(menu, kDash, 0, 0);
    int16_t current = kItemNotImported;
    for (uint16_t k = 0; k < desc.d.fieldCount; k++) {
        CP_MENU_APPEND_ITEM(menu, desc.fields[k].name, 0, 0);
        if (desc.fields[k].fieldId == s->columns[column].fieldId) current = int16_t(kItemFirstField + k);
    }
    CP_POINT m{};
    CP_VIEW_GET_GLOBAL_MOUSE(w->view, &m);
    const int16_t item = CP_MENU_POPUP(menu, uint32_t(uint16_t(m.v)) << 16 | uint16_t(m.h), uint16_t(current), nullptr);
    CP_MENU_KILL(menu);
    if (item <= 0) return;
    _NTM_EXCHANGE_IMPORT_MAP(d->cursor, s, column, item);
    N_RV_REDRAW_ONE(&d->rv, column);
}

// Shows line n's samples; a beep when there is none.
void showLine(ImportDlg *d, int64_t n)
{
    if (n < 0 || !_NTM_EXCHANGE_IMPORT_PEEK_Nth_RECORD(d->file, d->state, uint32_t(n))) {
        SysBeep(1);
        return;
    }
    N_RV_REDRAW(&d->rv);
}

}  // namespace

/* ---- export dialog -------------------------------------------------------------------- */

void _NTM_EXCHANGE_EXPORT_RV(N_RV *rv, uint16_t code, uint16_t row, uint16_t column, CP_RECT cell, uint32_t)
{
    ExportDlg *d = exportOf(rv);
    if (!d || code != N_RV_CODE_CELL || row >= d->count) return;
    const NTM_FIELD &f = d->fields[row];
    if (column == 0) {
        if (f.flags & NTM_FIELD_F_EXPORT) drawCheck(rv, d->check, cell);
    } else if (column == 1) {
        N_RV_DRAW_TEXT(rv, f.name, cell.right);
    }
}

uint32_t _NTM_EXCHANGE_EXPORT_HOOK(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e, uintptr_t b,
                                   void *user)
{
    auto *d = static_cast<ExportDlg *>(user);
    if (!d) return msg == CP_WM_INIT ? 1 : 0;
    switch (msg) {
    case CP_WM_INIT: exportInit(w, d); break;
    case CP_WM_HIT:
        switch (index) {
        case NTM_EXCHANGE_EXP_LIST: exportListClick(d); return 1;
        case NTM_EXCHANGE_EXP_FORMAT:   // the pop-up has its new value
            d->chosenFormat = d->format ? N_PU_GETVAL(d->format) : 0;
            enableForFormat(w, d->chosenFormat);
            return 1;
        case NTM_EXCHANGE_EXP_OK: {
            if (!d->chosenFormat) {
                SysBeep(1);   // a format first
                return 1;
            }
            d->cr = CP_ELEMENT_GETVAL(w, NTM_EXCHANGE_EXP_CR) ? 1 : 0;
            d->lf = CP_ELEMENT_GETVAL(w, NTM_EXCHANGE_EXP_LF) ? 1 : 0;
            CP_DLG_DONE(w, 1);
            return 1;
        }
        case NTM_EXCHANGE_EXP_CANCEL: CP_DLG_DONE(w, 0); return 1;
        default: break;
        }
        break;
    case CP_WM_CLOSE: CP_DLG_DONE(w, 0); return 1;
    default: break;
    }
    return CP_WIND_STD_EVENT(w, msg, a, index, e, b);
}

int32_t NTM_EXCHANGE_EXPORT_DLG(NTM_CURS *c, int32_t *format, NTM_FIELD *fields, uint8_t *cr, uint8_t *lf)
{
    if (!_NTM_CURS_EXISTS(c) || !format || !fields || !cr || !lf) return 0;
    ExportDlg d;
    std::memset(static_cast<void *>(&d), 0, sizeof d);
    d.fields = fields;
    d.count = c->desc.d.fieldCount;
    d.cr = *cr;
    d.lf = *lf;
    d.check = GETCICON(kCheckIcon);
    const uint32_t done = CP_DLG_DO(NTM_EXCHANGE_EXPORT_DLOG, 16, _NTM_EXCHANGE_EXPORT_HOOK, &d);
    if (d.check) DISPOSECICON(d.check);
    if (done != 1) return 0;
    *format = d.chosenFormat;
    *cr = d.cr;
    *lf = d.lf;
    return 1;
}

/* ---- import dialog -------------------------------------------------------------------- */

void _NTM_EXCHANGE_IMPORT_RV(N_RV *rv, uint16_t code, uint16_t row, uint16_t column, CP_RECT cell, uint32_t)
{
    ImportDlg *d = importOf(rv);
    if (!d || code != N_RV_CODE_CELL || row >= d->state->columnCount) return;
    const NTM_EXCHANGE_COLUMN &col = d->state->columns[row];
    const NTM_FIELD *f = col.fieldId ? NTM_DESC_FIELD_GET(&d->cursor->desc, col.fieldId) : nullptr;
    switch (column) {
    case 0:
        if (f) drawCheck(rv, d->check, cell);
        break;
    case 1: N_RV_DRAW_TEXT(rv, col.sample, cell.right); break;
    case 2: {
        const int16_t arrowLeft = int16_t(cell.right - kArrowSize - 4);
        N_RV_DRAW_TEXT(rv, f ? f->name : kDash, int16_t(arrowLeft - 2));
        const int16_t mid = int16_t((cell.top + cell.bottom) / 2);
        const CP_RECT arrow{int16_t(mid - kArrowSize / 4), arrowLeft, int16_t(mid + kArrowSize / 4),
                            int16_t(arrowLeft + kArrowSize)};
        DRW_DRAWARROW(N_RV_GET_GDI(rv), arrow, 0);
        break;
    }
    default: break;
    }
}

uint32_t _NTM_EXCHANGE_IMPORT_HOOK(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e, uintptr_t b,
                                   void *user)
{
    auto *d = static_cast<ImportDlg *>(user);
    if (!d) return msg == CP_WM_INIT ? 1 : 0;
    switch (msg) {
    case CP_WM_INIT: importInit(w, d); break;
    case CP_WM_HIT:
        switch (index) {
        case NTM_EXCHANGE_IMP_LIST:
            if (choosesRow(N_RV_HANDLE_EXTENDED(&d->rv, nullptr, nullptr, nullptr)) &&
                d->rv.currentRow < d->state->columnCount)
                mapColumn(w, d, d->rv.currentRow);
            return 1;
        case NTM_EXCHANGE_IMP_NEXT: showLine(d, int64_t(d->state->line) + 1); return 1;
        case NTM_EXCHANGE_IMP_PREVIOUS: showLine(d, int64_t(d->state->line) - 1); return 1;
        case NTM_EXCHANGE_IMP_OK: CP_DLG_DONE(w, 1); return 1;
        case NTM_EXCHANGE_IMP_CANCEL: CP_DLG_DONE(w, 0); return 1;
        default: break;
        }
        break;
    case CP_WM_CLOSE: CP_DLG_DONE(w, 0); return 1;
    default: break;
    }
    return CP_WIND_STD_EVENT(w, msg, a, index, e, b);
}

int32_t NTM_EXCHANGE_IMPORT_DLG(NTM_CURS *c, const CP_FSSPEC *file, NTM_EXCHANGE_IMPORT_STATE *s)
{
    if (!_NTM_CURS_EXISTS(c) || !file || !s || !s->columns) return 0;
    ImportDlg d;
    std::memset(static_cast<void *>(&d), 0, sizeof d);
    d.cursor = c;
    d.file = file;
    d.state = s;
    d.check = GETCICON(kCheckIcon);
    const uint32_t done = CP_DLG_DO(NTM_EXCHANGE_IMPORT_DLOG, 16, _NTM_EXCHANGE_IMPORT_HOOK, &d);
    if (d.check) DISPOSECICON(d.check);
    s->rv = nullptr;
    return done == 1 ? 1 : 0;
}

void _NTM_EXCHANGE_IMPORT_PICKER(CPGDI *gdi, void *, int32_t item, uint32_t topLeft, uint32_t, uint32_t)
{
    if (!gdi || item < 0 || item > 2) return;
    DRW_MOVETO(gdi, int16_t(topLeft & 0xFFFF) + 4, int16_t(int16_t(topLeft >> 16) + ap.fontSize[0] + 1));
    DRW_STRING(gdi, GETRESSTR(NTM_EXCHANGE_STR_LIST, int16_t(NTM_EXCHANGE_STR_FORMAT_FIRST + item)));
}

int32_t _NTM_EXCHANGE_ASK_IMPORT_FORMAT(uint16_t *item)
{
    return CP_STDDLG_ASK_LIST_ITEM(GETRESSTR(NTM_EXCHANGE_STR_LIST, NTM_EXCHANGE_STR_FORMAT_TITLE), item, 3, nullptr,
                                   _NTM_EXCHANGE_IMPORT_PICKER);
}
