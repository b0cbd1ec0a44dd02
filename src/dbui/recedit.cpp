/*
 * recedit.cpp -- the record edit dialog: the working copy, the field list,
 * in-place editors, the field dialogs and applying the result.
 *
 * Divisions: rows and editing classes; drawing; in-place editing; field
 * dialogs; the dialog hook and size procedure; running and applying.
 *
 * Integer fields are edited as text and read back against their type's
 * own range (2: 0..4294967295, 5: -2147483648..2147483647, 4: 0..65535,
 * 6: -32768..32767); text that is no number or lies outside keeps the old
 * value, with a beep.
 */
#include "dbui/recedit.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "comm/address.h"
#include "commui/hostsel.h"
#include "controls/rowedit.h"
#include "controls/stddlg.h"
#include "controls/textfield.h"
#include "controls/textwin.h"
#include "core/core.h"
#include "core/dirs.h"
#include "core/files.h"
#include "core/input.h"
#include "core/memory.h"
#include "core/message.h"
#include "core/proc.h"
#include "core/resources.h"
#include "core/strings.h"
#include "core/tools.h"
#include "db/curshook.h"
#include "db/cursops.h"
#include "db/fieldtext.h"
#include "db/hooks.h"
#include "dbui/fielddlg.h"
#include "dbui/recselect.h"
#include "dbui/recview.h"
#include "draw/draw.h"
#include "draw/gdi.h"
#include "gui/appearance.h"
#include "gui/dialog.h"
#include "gui/element.h"
#include "gui/elemvalue.h"
#include "gui/focus.h"
#include "gui/view.h"
#include "gui/wind.h"

namespace {

// Runs a modal dialog that edits one record on a clone of the caller's cursor, then applies the
// result. NTM_UI_RECORD_EDIT_EXTENDED builds the clone, puts the record in its selection and
// starts the dialog, whose hook turns idle, key and click messages into in-place edits or field
// dialogs. Those write into the clone, so the caller's cursor is changed after acceptance, by the
// detached apply functions or by the selection insert and modify calls. List rows and table fields
// are numbered differently because hidden fields have no row, so code converts between the two.
// The hook, the drawing procedure and the editors share one NTM_UI_RECORD_EDIT_DATA, whose text
// buffers serve one open edit at a time.
constexpr int16_t kWatchCursor = 4;
constexpr uint32_t kDialogKind = CP_VIEW_K_FRONT | CP_VIEW_K_GROW;   // 0x804
constexpr uint32_t kListOptions = N_RV_O_BACKGROUNDS | N_RV_O_HGRID | N_RV_O_VGRID | N_RV_O_SORTARROWS;
constexpr uint16_t kValueWidth = 300;
// Added to the widest field name to size the name column. It covers kNameGap plus 5 pixels, which
// have to hold the colon, because names are measured without it: a widest name of 100 gives a
// column of 129.
constexpr uint16_t kNameExtra = 29;
constexpr int16_t kNameGap = 24;         // the name ends this far before the cell's right edge
constexpr int16_t kIcon = 16;
constexpr uint16_t kBold = 1;
constexpr uint32_t kContentText = CP_FOURCC("TEXT");
constexpr uint32_t kContentFile = CP_FOURCC("hfs ");
constexpr uint32_t kFileFlagOpen = 0x1;  // a file container opens its document
constexpr uint8_t kPasswordMax = 15;
constexpr uint8_t kDoubleMax = 20;
constexpr double kFloatLimit = 100000.0;
constexpr int32_t kPropTitle = 20;   // an element's title

// Loaded when a locked field is first drawn and kept for later dialogs; a failed load is tried
// again at the next locked row.
CP_CICON *sLockIcon;
const uint8_t kMonaco[] = {6, 'M', 'o', 'n', 'a', 'c', 'o'};
const uint8_t kMonacoCY[] = {9, 'M', 'o', 'n', 'a', 'c', 'o', ' ', 'C', 'Y'};
const uint8_t kColon[] = {1, ':'};

const uint8_t *str(int16_t item) { return GETRESSTR(NTM_UI_STR_LIST, item); }

bool optionHeld() { return (CP_CORE_GET_MODKEYS() & CP_MODKEY_OPTION) != 0; }

// Gives null until setUp has stored the pointer in userData, which is why the drawing procedure
// tests the result.
NTM_UI_RECORD_EDIT_DATA *dataOf(N_RV *rv) { return reinterpret_cast<NTM_UI_RECORD_EDIT_DATA *>(rv->userData); }

// Accepts the -1 that the row conversion returns for no such row and answers null, so callers can
// chain the two calls and test once.
const NTM_FIELD *fieldAt(const NTM_CURS *c, int32_t i)
{
    return c && i >= 0 && i < int32_t(c->desc.d.fieldCount) ? &c->desc.fields[i] : nullptr;
}

// List 1 is the selection of the working copy, which holds the one record being edited; the
// caller's record list is list 0.
uint8_t *recordOf(NTM_UI_RECORD_EDIT_DATA *d) { return _NTM_CURS_RECORD_AT(d->copy, 1, d->index); }

// Has to count by the same hidden-flag rule as the two row conversions, because the result becomes
// the row count of the list.
uint32_t visibleCount(const NTM_CURS *c)
{
    uint32_t n = 0;
    for (uint16_t i = 0; i < c->desc.d.fieldCount; i++) n += !(c->desc.fields[i].flags & NTM_FIELD_F_HIDDEN);
    return n;
}

// The range an integer type's in-place editor takes; false for others.
bool intRange(uint16_t type, int64_t *lo, int64_t *hi)
{
    switch (type) {
    case NTM_TYPE_ULONG: *lo = 0, *hi = 4294967295LL; return true;
    case NTM_TYPE_LONG: *lo = -2147483648LL, *hi = 2147483647LL; return true;
    case NTM_TYPE_USHORT: *lo = 0, *hi = 65535; return true;
    case NTM_TYPE_SHORT: *lo = -32768, *hi = 32767; return true;
    default: return false;
    }
}

}  // namespace

/* ---- rows and editing classes ------------------------------------------------------------- */

int32_t _NTM_UI_RECORD_EDIT_FLD_TO_RV(const NTM_CURS *c, uint32_t field)
{
    if (!c || field >= c->desc.d.fieldCount || (c->desc.fields[field].flags & NTM_FIELD_F_HIDDEN)) return -1;
    int32_t row = 0;
    for (uint32_t i = 0; i < field; i++) row += !(c->desc.fields[i].flags & NTM_FIELD_F_HIDDEN);
    return row;
}

// Inverse of the conversion above: row counts down over visible fields until it reaches zero. With
// field 1 of three hidden, row 1 gives field 2, and row 2 gives -1.
int32_t _NTM_UI_RECORD_EDIT_RV_TO_FLD(const NTM_CURS *c, uint32_t row)
{
    if (!c) return -1;
    for (uint16_t i = 0; i < c->desc.d.fieldCount; i++) {
        if (c->desc.fields[i].flags & NTM_FIELD_F_HIDDEN) continue;
        if (row-- == 0) return i;
    }
    return -1;
}

// Each editable field belongs to one class, in place (byDialog 0) or dialog (byDialog 1), and a
// caller asks about one class at a time. Fields with an edit hook answer 0 to both, so listClick
// has to handle them before it asks.
int32_t _NTM_UI_RECORD_EDIT_IS_EDITABLE(const NTM_CURS *c, uint32_t field, int32_t byDialog)
{
    const NTM_FIELD *f = fieldAt(c, int32_t(field));
    if (!f || !NTM_CURS_GET_ACTION_ACCESS(c, NTM_CURS_ACTION_MODIFY)) return 0;
    if (f->flags & (NTM_FIELD_F_EDIT_HOOK | NTM_FIELD_F_HIDDEN)) return 0;
    // Holding Option lifts the lock. Without it a locked container still counts as a dialog field,
    // because its text can be viewed; editTextContainer then discards any change.
    if ((f->flags & NTM_FIELD_F_LOCKED) && !optionHeld())
        return byDialog && f->type == NTM_TYPE_CONTAINER ? 1 : 0;
    // A relation outranks the field's type: a related ULONG is picked from the other table in a
    // dialog, not typed as a number.
    if (f->relTable) return byDialog ? 1 : 0;
    switch (f->type) {
    case NTM_TYPE_ULONG: case NTM_TYPE_HEX: case NTM_TYPE_USHORT: case NTM_TYPE_LONG: case NTM_TYPE_SHORT:
    case NTM_TYPE_FLOAT: case NTM_TYPE_STR15: case NTM_TYPE_STR31: case NTM_TYPE_STR63: case NTM_TYPE_STR255:
    case NTM_TYPE_PASSWORD: case NTM_TYPE_TIME: case NTM_TYPE_DOUBLE:
        return byDialog ? 0 : 1;
    case NTM_TYPE_ADDRESS: case NTM_TYPE_FSPEC: case NTM_TYPE_BOOL: case NTM_TYPE_DATE: case NTM_TYPE_CPT:
    case NTM_TYPE_CPD: case NTM_TYPE_ACCESS: case NTM_TYPE_CONTAINER: case NTM_TYPE_CPS: case NTM_TYPE_SYNCHRO:
        return byDialog ? 1 : 0;
    default: return 0;
    }
}

namespace {

// Looks for the nearest row in the given direction that can be edited in place, wrapping at both
// ends. The starting row is tried last and is also the answer when no row qualifies, so a caller
// that needs an editable row has to check the result.
uint32_t stepRow(NTM_UI_RECORD_EDIT_DATA *d, uint32_t row, int32_t step)
{
    const uint32_t n = d->rv.rowCount;
    if (!n) return row;
    uint32_t r = row;
    for (uint32_t k = 0; k < n; k++) {
        // Adding n before the remainder keeps the sum from going negative: with 5 rows, stepping
        // back from row 0 gives (0 - 1 + 5) % 5 = 4. The 64-bit sum keeps the step signed.
        r = uint32_t((int64_t(r) + step + n) % n);
        const int32_t f = _NTM_UI_RECORD_EDIT_RV_TO_FLD(d->copy, r);
        if (f >= 0 && _NTM_UI_RECORD_EDIT_IS_EDITABLE(d->copy, uint32_t(f), 0)) return r;
    }
    return row;
}

}  // namespace

uint32_t _NTM_UI_RECORD_EDIT_GETNEXT(NTM_UI_RECORD_EDIT_DATA *d, uint32_t row) { return stepRow(d, row, 1); }
uint32_t _NTM_UI_RECORD_EDIT_GETPREV(NTM_UI_RECORD_EDIT_DATA *d, uint32_t row) { return stepRow(d, row, -1); }

/* ---- drawing --------------------------------------------------------------------------------- */

void _NTM_UI_RECORD_EDIT_RV(N_RV *rv, uint16_t code, uint16_t row, uint16_t column, CP_RECT cell, uint32_t)
{
    // The row number is converted against the working copy, so the list shows edits before they
    // are applied.
    NTM_UI_RECORD_EDIT_DATA *d = dataOf(rv);
    if (!d || code != N_RV_CODE_CELL) return;
    const int32_t fi = _NTM_UI_RECORD_EDIT_RV_TO_FLD(d->copy, row);
    const NTM_FIELD *f = fieldAt(d->copy, fi);
    if (!f) return;
    CPGDI *g = N_RV_GET_GDI(rv);
    GDI_SET_TEXT_SPECS(g, ap.fontName[0], 0, ap.fontSize[0]);
    if (column == 0) {
        uint8_t name[64];
        STR_COPY(name, f->name);
        STR_ADD(name, kColon);
        // Right-aligns the name: its end, colon included, falls kNameGap pixels before the cell's
        // right edge, which leaves room for the 16-pixel lock icon.
        DRW_MOVETO(g, int16_t(cell.right - kNameGap - GDI_GET_TEXT_WIDTH(g, name)), int16_t(cell.bottom - 4));
        DRW_STRING(g, name);
        if (f->flags & NTM_FIELD_F_LOCKED) {
            if (!sLockIcon) sLockIcon = GETCICON(NTM_UI_LOCK_ICON);
            // Centres the icon on the row. For a cell from 30 to 45 the top is (75 - 16) / 2 = 29,
            // so the icon spans 29 to 45 and is one pixel taller than the row.
            const int16_t top = int16_t((cell.top + cell.bottom - kIcon) / 2);
            const CP_RECT box{top, int16_t(cell.right - kIcon), int16_t(top + kIcon), cell.right};
            if (sLockIcon) DRW_DRAW_CICON(g, box, sLockIcon);
        }
        return;
    }
    // The open editor shows this value itself; drawing the stored one here would put the old text
    // in the same cell.
    if (d->editing && d->editField == uint16_t(fi)) return;
    if (f->type == NTM_TYPE_HEX || f->type == NTM_TYPE_TIME) {
        const uint8_t *face = ap.fontName[0];
        // Compares the last three bytes of a length-prefixed font name with " CY". The length test
        // comes first, since a shorter name would make the offset point before its text.
        const bool cyrillic = face[0] >= 3 && std::memcmp(face + 1 + face[0] - 3, " CY", 3) == 0;
        GDI_SET_TEXT_SPECS(g, cyrillic ? kMonacoCY : kMonaco, 0, 10);
    } else if (f->relTable) {
        GDI_SET_TEXT_SPECS(g, ap.fontName[0], kBold, ap.fontSize[0]);
    }
    DRW_MOVETO(g, int16_t(cell.left + 4), int16_t(cell.bottom - 4));
    uint8_t text[256];
    NTM_CURS_DATA_TO_STRING(d->copy, 1, f->fieldId, d->index, text);
    DRW_STRING(g, text);
}

/* ---- in-place editing ------------------------------------------------------------------------- */

namespace {

// The field's value into its buffer; the editor kind and its limits.
bool loadBuffer(NTM_UI_RECORD_EDIT_DATA *d, const NTM_FIELD *f, uint32_t *kind, double *lo, double *hi,
                uint16_t *options)
{
    // Fetched after the caller's prepare hook has run, so the value loaded is the one that hook
    // left in the record.
    const uint8_t *data = NTM_CURS_FIELD_GET_PTR(d->copy, 1, f->fieldId, d->index);
    if (!data) return false;
    *options = 0;
    *lo = *hi = 0;
    int64_t a = 0, b = 0;
    // For text and password editors *hi is the greatest number of characters, while for hex and
    // float editors it is the greatest value. The 11 set for integers fits "-2147483648", the
    // longest value in the four ranges.
    if (intRange(f->type, &a, &b)) {
        int64_t v = 0;
        switch (f->type) {
        case NTM_TYPE_ULONG: v = NTM_GET<uint32_t>(data); break;
        case NTM_TYPE_LONG: v = NTM_GET<int32_t>(data); break;
        case NTM_TYPE_USHORT: v = NTM_GET<uint16_t>(data); break;
        default: v = NTM_GET<int16_t>(data); break;
        }
        // An unfilled field starts as empty text instead of "0". storeBuffer ignores empty text,
        // so passing through such a field without typing does not turn it into a zero.
        STR_C2P(NTM_FIELD_FILLED(recordOf(d), f) ? std::to_string(v).c_str() : "", d->text);
        *kind = N_RV_EDIT_TEXT;
        *hi = 11;
        return true;
    }
    switch (f->type) {
    case NTM_TYPE_HEX: d->value32 = NTM_GET<uint32_t>(data); *kind = N_RV_EDIT_HEX; *hi = 4294967295.0; return true;
    case NTM_TYPE_TIME: d->value32 = NTM_GET<uint32_t>(data); *kind = N_RV_EDIT_SMPTE; return true;
    case NTM_TYPE_FLOAT:
        d->valueFloat = NTM_GET<float>(data);
        *kind = N_RV_EDIT_FLOAT;
        *lo = -kFloatLimit, *hi = kFloatLimit;
        return true;
    case NTM_TYPE_STR15: case NTM_TYPE_STR31: case NTM_TYPE_STR63: case NTM_TYPE_STR255:
        // The first byte of the field is the length, so a field of f->size bytes holds f->size - 1
        // characters.
        STR_COPY_MAX(d->text, data, uint8_t(std::min<uint32_t>(f->size - 1, 255)));
        *kind = N_RV_EDIT_TEXT;
        *hi = double(f->size - 1);
        return true;
    case NTM_TYPE_PASSWORD:
        STR_COPY_MAX(d->text, data, kPasswordMax);
        *kind = N_RV_EDIT_PASSWORD;
        *options = N_TN_O_SINGLE;
        *hi = kPasswordMax;
        return true;
    case NTM_TYPE_DOUBLE: {
        char t[64];
        std::snprintf(t, sizeof t, "%.3f", NTM_GET<double>(data));
        STR_C2P(t, d->text);
        if (d->text[0] > kDoubleMax) d->text[0] = kDoubleMax;
        *kind = N_RV_EDIT_TEXT;
        *options = N_TN_O_SINGLE;
        *hi = kDoubleMax;
        return true;
    }
    default: return false;
    }
}

// The store functions and most field dialogs write through this one call, addressed to the edited
// record in the copy's selection; relations, synchro links, containers and emptyField take their
// own paths.
void setField(NTM_UI_RECORD_EDIT_DATA *d, const NTM_FIELD *f, const void *data, uint32_t size)
{
    NTM_CURS_FIELD_SET_EXTENDED(d->copy, 1, f->fieldId, d->index, data, size, 0);
}

// The buffer back into the field; false (with a beep) when the text is
// no value of the field's type.
bool storeBuffer(NTM_UI_RECORD_EDIT_DATA *d, const NTM_FIELD *f)
{
    int64_t lo = 0, hi = 0;
    if (intRange(f->type, &lo, &hi)) {
        // The buffer is length-prefixed and not zero-terminated, so it is copied into a string
        // before strtoll reads it.
        const std::string s(reinterpret_cast<const char *>(d->text + 1), d->text[0]);
        char *end = nullptr;
        // strtoll reports overflow through errno and leaves it alone on success, so an old error
        // has to be cleared first or a good number would be refused.
        errno = 0;
        const long long v = s.empty() ? 0 : std::strtoll(s.c_str(), &end, 10);
        // *end rejects trailing characters: "12a" stops at the a and is refused. The range test
        // catches what 64 bits can hold but the field cannot, such as 70000 in a USHORT. Empty
        // text also keeps the old value, but without a beep.
        if (s.empty() || errno || !end || *end || v < lo || v > hi) {
            if (!s.empty()) SYS_BEEP(1);
            return false;
        }
        // After the range test the narrowing keeps the field's exact bits, signed or not: -2 in a
        // SHORT becomes 65534, which is the same 0xFFFE. One unsigned copy for each width
        // therefore serves both signs.
        const uint32_t w32 = uint32_t(v);
        const uint16_t w16 = uint16_t(v);
        if (f->type == NTM_TYPE_ULONG || f->type == NTM_TYPE_LONG) setField(d, f, &w32, 4);
        else setField(d, f, &w16, 2);
        return true;
    }
    switch (f->type) {
    case NTM_TYPE_HEX: case NTM_TYPE_TIME: setField(d, f, &d->value32, 4); return true;
    case NTM_TYPE_FLOAT: setField(d, f, &d->valueFloat, 4); return true;
    case NTM_TYPE_STR15: case NTM_TYPE_STR31: case NTM_TYPE_STR63: case NTM_TYPE_STR255: case NTM_TYPE_PASSWORD:
        // The extra byte is the length prefix: a text of 5 characters is stored as 6 bytes.
        setField(d, f, d->text, d->text[0] + 1u);
        return true;
    case NTM_TYPE_DOUBLE: {
        const std::string s(reinterpret_cast<const char *>(d->text + 1), d->text[0]);
        char *end = nullptr;
        const double v = std::strtod(s.c_str(), &end);
        // The whole text has to be consumed as a number; otherwise the old value stays, as for
        // integers.
        if (s.empty() || !end || *end) {
            SYS_BEEP(1);
            return false;
        }
        setField(d, f, &v, 8);
        return true;
    }
    default: return false;
    }
}

// Has to agree with loadBuffer about which buffer belongs to which kind, since the editor works on
// the address returned here and storeBuffer reads the same member back.
void *bufferOf(NTM_UI_RECORD_EDIT_DATA *d, uint32_t kind)
{
    switch (kind) {
    case N_RV_EDIT_HEX: case N_RV_EDIT_SMPTE: return &d->value32;
    case N_RV_EDIT_FLOAT: return &d->valueFloat;
    default: return d->text;
    }
}

// Opens the editor on the value cell of a row. A row that cannot be edited in place is left alone,
// but an edit already open has been closed by then.
void editInPlace(NTM_UI_RECORD_EDIT_DATA *d, uint32_t row)
{
    // Closing comes first because the old edit and the new one share the buffers and editField.
    // Loading before the close would let the old field be stored from the new field's value.
    if (d->editing) N_RV_HANDLE_TEXT_INPUT_END();
    const int32_t fi = _NTM_UI_RECORD_EDIT_RV_TO_FLD(d->copy, row);
    const NTM_FIELD *f = fieldAt(d->copy, fi);
    if (!f || !_NTM_UI_RECORD_EDIT_IS_EDITABLE(d->copy, uint32_t(fi), 0)) return;
    _NTM_CALL_PREP_DATA(d->copy, f, d->index);
    uint32_t kind = 0;
    double lo = 0, hi = 0;
    uint16_t options = 0;
    if (!loadBuffer(d, f, &kind, &lo, &hi, &options)) return;
    // The field and the editing flag are set before the editor starts, since drawing and the
    // hook's messages consult both.
    d->editField = uint16_t(fi);
    d->editing = 1;
    N_RV_HANDLE_TEXT_INPUT_BEGIN_EXTENDED(&d->rv, row, 1, kind, lo, hi, bufferOf(d, kind), options, nullptr,
                                          ap.fontSize[0], ap.fontName[0]);
    // If the editor did not start, the flag has to be taken back, or the cell would stay undrawn
    // and keys would be treated as part of an edit.
    if (!_N_RV_IN_TEXT_ENTRY(d->rv.window)) d->editing = 0;
}

void moveAndEdit(NTM_UI_RECORD_EDIT_DATA *d, uint32_t row)
{
    N_RV_SELECT_ITEM(&d->rv, row);
    editInPlace(d, row);
}

// Clamps to the last row when the list has no valid current row, and gives 0 for an empty list, so
// the result can be passed to the stepping functions.
uint32_t currentRow(NTM_UI_RECORD_EDIT_DATA *d)
{
    return d->rv.currentRow < d->rv.rowCount ? d->rv.currentRow : (d->rv.rowCount ? d->rv.rowCount - 1 : 0);
}

}  // namespace

/* ---- field dialogs ------------------------------------------------------------------------------- */

void _NTM_UI_RECORD_EDIT_TEXT_NAME(const uint8_t *text, uint32_t length, uint8_t *name)
{
    name[0] = 0;
    if (!length) return;
    const uint32_t n = std::min<uint32_t>(length, NTM_UI_RE_NAME_CHARS);
    std::memcpy(name + 1, text, n);
    name[0] = uint8_t(n);
    std::memcpy(name + 1 + n, "...", 3);
    name[0] = uint8_t(n + 3);
}

namespace {

// The field index comes from pointer subtraction, so f has to point into the field array of
// d->copy, not at a copied descriptor.
void redrawRow(NTM_UI_RECORD_EDIT_DATA *d, const NTM_FIELD *f)
{
    const int32_t row = _NTM_UI_RECORD_EDIT_FLD_TO_RV(d->copy, uint32_t(f - d->copy->desc.fields));
    if (row >= 0) N_RV_REDRAW_ONE(&d->rv, uint32_t(row));
}

// A regular file that is not executable may be opened by the desktop.
bool openableDocument(const std::string &path)
{
    struct stat st{};
    if (path.empty() || stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    return !(st.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH));
}

void editTextContainer(NTM_UI_RECORD_EDIT_DATA *d, const NTM_FIELD *f, const NTM_CONTAINER &info)
{
    // The limit is tested before the content is fetched, so an oversized text costs an alert and
    // no allocation.
    if (info.length > NTM_UI_RE_TEXT_MAX) {
        CP_STDDLG_ALERT(nullptr, NTM_UI_STR_LIST, NTM_UI_STR_TEXT_TOO_LONG, 0);
        return;
    }
    void *content = nullptr;
    if (!NTM_CURS_CONTAINER_GET_CONTENT(d->copy, 1, f->fieldId, d->index, &content, 0)) return;
    uint32_t length = content ? info.length : 0;
    // Asks for at least one byte, so that an empty container still gives the editor a block to
    // work on.
    auto *text = static_cast<uint8_t *>(MEM_NEW_PTR(length ? length : 1, MEM_F_ALLOC));
    if (!text) {
        MEM_DISPOSE_PTR(&content);
        return;
    }
    if (length) std::memcpy(text, content, length);
    MEM_DISPOSE_PTR(&content);
    uint32_t s0 = 0, s1 = 0;
    const bool locked = (f->flags & NTM_FIELD_F_LOCKED) && !optionHeld();
    // The editor receives the addresses of text and length, so both are read again from here on. A
    // locked container is shown read-only, and its content is not written back whatever the editor
    // answers.
    if (TW_DO_MODALTEXTEDIT_EXTENDED(&text, &length, &s0, &s1, locked, 1, 1, f->name) == 1 && !locked) {
        uint8_t name[40];
        _NTM_UI_RECORD_EDIT_TEXT_NAME(text, length, name);
        NTM_CURS_CONTAINER_SET_CONTENT(d->copy, 1, f->fieldId, d->index, text, length, name, kContentText, 0, 0);
        redrawRow(d, f);
    }
    MEM_DISPOSE_PTR(&text);
}

// For a container whose content is a file specification: resolves it to a path and, after a
// question, hands it to the desktop.
void openFileContainer(NTM_UI_RECORD_EDIT_DATA *d, const NTM_FIELD *f)
{
    void *content = nullptr;
    if (!NTM_CURS_CONTAINER_GET_CONTENT(d->copy, 1, f->fieldId, d->index, &content, 0) || !content) return;
    CP_FSSPEC spec{};
    std::memcpy(&spec, content, sizeof spec);
    MEM_DISPOSE_PTR(&content);
    std::string path;
    // A specification that does not resolve, a missing file, a directory and an executable file
    // all end in the same alert, before any question is asked.
    if (FT_SPEC_TO_PATH(&spec, path) != 0 || !openableDocument(path)) {
        CP_STDDLG_ALERT(nullptr, NTM_UI_STR_LIST, NTM_UI_STR_NOT_OPENED, 0);
        return;
    }
    // Never opened by itself: the user sees the path and agrees first.
    uint8_t question[256];
    STR_COPY(question, str(NTM_UI_STR_OPEN_FILE));
    uint8_t p[256];
    STR_C2P(path.substr(0, 200).c_str(), p);
    STR_ADD_MAX(question, p, 255);
    if (CP_STDDLG_ASK_QUESTION(question, 0, 0)) _CP_PROC_LAUNCH_DOC(&spec);
}

// The application's container hook gets the first chance, and a non-zero answer ends the edit
// here. An untyped, empty container is treated as text, which is how a new one gets its first
// content. A file container without the open flag, or another content type, does nothing.
void editContainer(NTM_UI_RECORD_EDIT_DATA *d, const NTM_FIELD *f)
{
    NTM_CONTAINER info{};
    if (!NTM_CURS_CONTAINER_GET_INFO(d->copy, 1, f->fieldId, d->index, &info)) return;
    if (_NTM_CALL_CONTAINER_EDIT(d->copy, f, 0, d->index, 1, recordOf(d))) return;
    if (info.dataType == kContentText || (info.dataType == 0 && info.length == 0)) editTextContainer(d, f, info);
    else if (info.dataType == kContentFile && (info.flags & kFileFlagOpen)) openFileContainer(d, f);
}

// Edits a field of the dialog class. Most cases copy the value out, let a dialog change the copy
// and store it on confirmation, so cancelling leaves the record as it was and the dialog works on
// a properly aligned value.
void editByDialog(NTM_UI_RECORD_EDIT_DATA *d, const NTM_FIELD *f)
{
    _NTM_CALL_PREP_DATA(d->copy, f, d->index);
    uint8_t *data = NTM_CURS_FIELD_GET_PTR(d->copy, 1, f->fieldId, d->index);
    if (!data) return;
    // Tested before the type, in line with the editability rule. The byte at data + f->size is the
    // field's fill flag, which directly follows its value.
    if (f->relTable) {   // the chosen record's key value and fill flag go straight into the record
        if (NTM_UI_RECORD_SELECT_BY_FIELD(data, f->relBase, f->relTable, f->relKey, d->copy->client,
                                          d->copy->userAccess, 0, data + f->size) == 1)
            redrawRow(d, f);
        return;
    }
    bool stored = false;
    switch (f->type) {
    case NTM_TYPE_ADDRESS: {
        CLS_ADR adr;
        std::memcpy(&adr, data, sizeof adr);
        // An address of kind 0 is initialised first, so the host dialog does not start from a
        // blank one.
        if (adr.kind == 0) CLS_ADR_INIT(&adr);
        if ((stored = CLS_SELECT_HOST(&adr, str(NTM_UI_STR_HOST_TITLE)) == 1)) setField(d, f, &adr, sizeof adr);
        break;
    }
    case NTM_TYPE_FSPEC: {
        CP_FSSPEC spec;
        std::memcpy(&spec, data, sizeof spec);
        // With Option held a directory is asked for first; cancelling that, or not holding Option,
        // leads to the ordinary file dialog.
        bool chosen = optionHeld() && FT_GET_DIRECTORY(&spec) == 1;
        if (!chosen) chosen = FT_SFOPEN(&spec, str(NTM_UI_STR_FILE_TITLE), nullptr, 0) == 1;
        if ((stored = chosen)) setField(d, f, &spec, sizeof spec);
        break;
    }
    case NTM_TYPE_BOOL: {
        // Toggles at once without a dialog. A stored value other than 0 counts as true, so 2
        // becomes 0 and the next click gives 1.
        const uint8_t v = data[0] ? 0 : 1;
        setField(d, f, &v, 1);
        stored = true;
        break;
    }
    case NTM_TYPE_DATE: {
        CPT t{};
        // The field keeps just the day number, so the rest of the time value starts at zero and is
        // dropped again when storing.
        t.day = NTM_GET<int32_t>(data);
        if ((stored = CP_STDDLG_ASK_DATE(&t, 7, str(NTM_UI_STR_DATE_TITLE)) == 1)) setField(d, f, &t.day, 4);
        break;
    }
    case NTM_TYPE_CPT: {
        CPT t;
        std::memcpy(&t, data, sizeof t);
        if ((stored = CP_STDDLG_ASK_DATE(&t, 0xFFFFFFFFu, str(NTM_UI_STR_STAMP_TITLE)) == 1))
            setField(d, f, &t, sizeof t);
        break;
    }
    case NTM_TYPE_CPD: {
        CPD v;
        std::memcpy(&v, data, sizeof v);
        if ((stored = CP_STDDLG_ASK_DURATION(&v, 0, f->name) == 1)) setField(d, f, &v, sizeof v);
        break;
    }
    case NTM_TYPE_CPS: {
        CPS v;
        std::memcpy(&v, data, sizeof v);
        if ((stored = CP_STDDLG_ASK_SLOT(&v, 0xFFFFFFFFu, str(NTM_UI_STR_SLOT_TITLE)) == 1))
            setField(d, f, &v, sizeof v);
        break;
    }
    case NTM_TYPE_ACCESS: {
        // Needs full access on the copy, which carries the user access passed to the edit call,
        // even when the record itself may be modified.
        if (!(d->copy->userAccess & NTM_ACCESS_FULL)) return;
        uint32_t mask = NTM_GET<uint32_t>(data);
        if ((stored = NTM_UI_ACCESS_EDIT(&mask) == 1)) setField(d, f, &mask, 4);
        break;
    }
    case NTM_TYPE_SYNCHRO: {
        NTM_SYNCHRO link;
        std::memcpy(&link, data, sizeof link);
        // Raw bytes: the type's own limit keeps only the record id.
        if ((stored = _NTM_UI_SYNCHRO_EDIT(&link) == 1))
            NTM_CURS_FIELD_SET_EXTENDED(d->copy, 1, f->fieldId, d->index, &link, sizeof link, NTM_CURS_SET_RAW_SIZE);
        break;
    }
    // Returns without reaching the common redraw, because the text editor redraws its own row and
    // opening a file changes nothing.
    case NTM_TYPE_CONTAINER: editContainer(d, f); return;
    default: SYS_BEEP(1); return;
    }
    if (stored) redrawRow(d, f);
}

// Backspace or forward delete on the current row.
void emptyField(NTM_UI_RECORD_EDIT_DATA *d)
{
    if (!NTM_CURS_GET_ACTION_ACCESS(d->copy, NTM_CURS_ACTION_MODIFY) || d->rv.currentRow >= d->rv.rowCount) return;
    const NTM_FIELD *f = fieldAt(d->copy, _NTM_UI_RECORD_EDIT_RV_TO_FLD(d->copy, d->rv.currentRow));
    uint8_t *r = recordOf(d);
    if (!f || !r) return;
    // Clears the value and then the fill flag behind it: a 4-byte field at offset 8 has bytes 8 to
    // 11 zeroed and then byte 12. Without the second step an integer would show as 0 when edited
    // instead of as empty.
    std::memset(r + f->offset, 0, f->size);
    r[f->offset + f->size] = 0;
    N_RV_REDRAW_ONE(&d->rv, d->rv.currentRow);
}

// Lets the list track the click and then edits the row that became current. The order of the tests
// matters, because fields with an edit hook fail both editability questions and would be skipped
// if those came first.
void listClick(NTM_UI_RECORD_EDIT_DATA *d)
{
    const uint32_t before = d->rv.currentRow;
    const uint32_t r = N_RV_HANDLE_EXTENDED(&d->rv, nullptr, nullptr, nullptr);
    if (r != N_RV_R_CHANGED && r != N_RV_R_SAME && r != N_RV_R_OPEN) return;
    (void)before;
    // A click in the name column selects the row without starting an edit.
    if (N_RV_FIND_COLUMN_CLICK(&d->rv) != 1) return;
    const uint32_t row = d->rv.currentRow;
    const int32_t fi = _NTM_UI_RECORD_EDIT_RV_TO_FLD(d->copy, row);
    const NTM_FIELD *f = fieldAt(d->copy, fi);
    if (!f || !NTM_CURS_GET_ACTION_ACCESS(d->copy, NTM_CURS_ACTION_MODIFY)) return;
    // Locked containers pass this test so that their text can still be viewed.
    if ((f->flags & NTM_FIELD_F_LOCKED) && !optionHeld() && f->type != NTM_TYPE_CONTAINER) return;
    if (f->flags & NTM_FIELD_F_EDIT_HOOK) {
        // The application's editor may have changed other fields as well, so the whole list is
        // redrawn and not one row.
        if (_NTM_CALL_FIELD_EDIT(d->copy, f, d->index)) N_RV_REDRAW(&d->rv);
        return;
    }
    if (_NTM_UI_RECORD_EDIT_IS_EDITABLE(d->copy, uint32_t(fi), 0)) {
        editInPlace(d, row);
        return;
    }
    if (!_NTM_UI_RECORD_EDIT_IS_EDITABLE(d->copy, uint32_t(fi), 1)) return;
    if (f->type == NTM_TYPE_ACCESS && !(d->copy->userAccess & NTM_ACCESS_FULL)) return;
    editByDialog(d, f);
}

}  // namespace

/* ---- the dialog hook and size procedure --------------------------------------------------------- */

namespace {

// 0 when the dialog is ready; non-zero refuses it.
uint32_t setUp(CPWIND *w, NTM_UI_RECORD_EDIT_DATA *d)
{
    NTM_CURS *c = d->copy;
    N_RV &rv = d->rv;
    rv.element = NTM_UI_RE_LIST;
    rv.vBar = NTM_UI_RE_BAR;
    rv.rowHeight = uint16_t(ap.fontSize[0] + 6);
    rv.columnCount = 2;
    rv.slots[0].column = 0 << 3;
    rv.slots[1].column = 1 << 3;
    rv.slots[1].width = kValueWidth;
    uint16_t widest = 0;
    CPGDI *g = CP_WIND_GET_GDI(w);
    if (g) {
        CPGDISAVE save{};
        GDI_ENTER(g, &save);
        // Has to be the font the drawing procedure uses for names, or the measured column would
        // not fit them.
        GDI_SET_TEXT_SPECS(g, ap.fontName[0], 0, ap.fontSize[0]);
        for (uint16_t i = 0; i < c->desc.d.fieldCount; i++)
            if (!(c->desc.fields[i].flags & NTM_FIELD_F_HIDDEN))
                widest = std::max<uint16_t>(widest, uint16_t(GDI_GET_TEXT_WIDTH(g, c->desc.fields[i].name)));
        GDI_LEAVE(g, &save);
    }
    rv.slots[0].width = uint16_t(widest + kNameExtra);
    // Set before the list is initialised, so that the drawing procedure can find the data as soon
    // as it is called.
    rv.userData = reinterpret_cast<uintptr_t>(d);
    if (!N_RV_INIT_EXTENDED(&rv, w, _NTM_UI_RECORD_EDIT_RV, kListOptions)) return 1;
    N_RV_SETMAX_NO_DRAW(&rv, visibleCount(c));
    uint8_t title[256];
    STR_COPY(title, str(d->newRecord ? NTM_UI_STR_NEW_RECORD : NTM_UI_STR_EDIT_RECORD));
    STR_ADD(title, c->desc.d.name);
    STR_ADD(title, str(NTM_UI_STR_RECORD_SUFFIX));
    CP_ELEMENT_ADD(w, CP_ELEMENT_T_GROUP, NTM_UI_RE_GROUP, nullptr, 0, nullptr, nullptr);
    CP_ELEMENT_SET_PROPERTY(w, NTM_UI_RE_GROUP, kPropTitle, title);
    w->cleanup = _NTM_UI_RECORD_EDIT_CLEANUP;
    CP_WIND_ADD_FOCUS(w, NTM_UI_RE_LIST);
    // Puts off the first in-place edit until the first idle message, after initialisation has
    // returned.
    d->firstIdle = 1;
    return 0;
}

// A key that ended an in-place edit: close it, then move for the moving keys.
void endKey(NTM_UI_RECORD_EDIT_DATA *d, int16_t key)
{
    // Taken before the edit is closed, so the move starts from the row that was being edited.
    const uint32_t row = currentRow(d);
    N_RV_HANDLE_TEXT_INPUT_END();
    const bool shift = CP_CORE_GET_MODKEYS() & CP_MODKEY_SHIFT;
    if (key == 9 || key == 13 || key == 30 || key == 31) {
        const bool back = (key == 9 && shift) || key == 30;
        const uint32_t next = back ? _NTM_UI_RECORD_EDIT_GETPREV(d, row) : _NTM_UI_RECORD_EDIT_GETNEXT(d, row);
        moveAndEdit(d, next);
    }
}

}  // namespace

uint32_t _NTM_UI_RECORD_EDIT_HOOK(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e, uintptr_t b,
                                  void *user)
{
    auto *d = static_cast<NTM_UI_RECORD_EDIT_DATA *>(user);
    // Without its data the dialog cannot work, so initialisation is refused with 1, the same sign
    // setUp uses.
    if (!d) return msg == CP_WM_INIT ? 1 : 0;
    switch (msg) {
    case CP_WM_INIT: return setUp(w, d);
    case CP_WM_IDLE:
        if (d->firstIdle) {
            d->firstIdle = 0;
            const uint32_t last = d->rv.rowCount ? d->rv.rowCount - 1 : 0;
            // Stepping forward from the last row wraps to row 0, so this finds the first editable
            // row. With no such row it returns the last one, hence the test before the edit is
            // opened.
            const uint32_t row = _NTM_UI_RECORD_EDIT_GETNEXT(d, last);
            const int32_t fi = _NTM_UI_RECORD_EDIT_RV_TO_FLD(d->copy, row);
            if (fi >= 0 && _NTM_UI_RECORD_EDIT_IS_EDITABLE(d->copy, uint32_t(fi), 0)) moveAndEdit(d, row);
        }
        break;
    case NTM_UI_RE_MSG_EDIT: editInPlace(d, currentRow(d)); return 1;
    case CP_WM_RVENTRYEND: {
        const NTM_FIELD *f = fieldAt(d->copy, d->editField);
        // Escape (27) drops the buffer. Otherwise it is stored, and if the text is refused the
        // record keeps its old value; the edit counts as closed either way.
        if (d->editing && f && ap.lastKey != 27) storeBuffer(d, f);
        d->editing = 0;
        return 1;
    }
    case CP_WM_ENDENTRY:
        if (d->editing) {
            endKey(d, a);
            return 1;
        }
        break;
    case CP_WM_KEY:
        // Tab with no edit open starts one on the next or previous editable row. The key is
        // consumed even when no row qualifies.
        if (a == 9 && !d->editing) {
            const uint32_t row = currentRow(d);
            const bool shift = CP_CORE_GET_MODKEYS() & CP_MODKEY_SHIFT;
            const uint32_t next = shift ? _NTM_UI_RECORD_EDIT_GETPREV(d, row) : _NTM_UI_RECORD_EDIT_GETNEXT(d, row);
            const int32_t fi = _NTM_UI_RECORD_EDIT_RV_TO_FLD(d->copy, next);
            if (fi >= 0 && _NTM_UI_RECORD_EDIT_IS_EDITABLE(d->copy, uint32_t(fi), 0)) moveAndEdit(d, next);
            return 1;
        }
        // Backspace (8) and forward delete (6) empty the current field; during an edit they are
        // left to the standard handling below.
        if ((a == 8 || a == 6) && !d->editing) {
            emptyField(d);
            return 1;
        }
        break;
    case CP_WM_HIT:
        if (index == NTM_UI_RE_LIST) {
            // Closes the open edit before the click is handled, so its value is stored in its own
            // field before the current row changes.
            if (d->editing) N_RV_HANDLE_TEXT_INPUT_END();
            listClick(d);
            return 1;
        }
        // Both buttons close an open edit first. For OK this brings the last typed value into the
        // copy before the dialog ends; for Cancel the faked Escape makes the entry-end message
        // drop it. Control then goes on to the standard handler, which deals with the button
        // itself.
        if ((index == NTM_UI_RE_OK || index == NTM_UI_RE_CANCEL) && d->editing) {
            if (index == NTM_UI_RE_CANCEL) ap.lastKey = 27;   // nothing to keep
            N_RV_HANDLE_TEXT_INPUT_END();
        }
        break;
    default: break;
    }
    return CP_WIND_HANDLE_STD_EVENT(w, msg, a, uint32_t(index), e, reinterpret_cast<void *>(b));
}

// Lays the dialog out for a requested size and may change that size through the two pointers.
uint32_t _NTM_UI_RECORD_EDIT_CLEANUP(CPWIND *w, uint16_t *width, uint16_t *height)
{
    if (*width < 120) *width = 120;
    if (*height < 120) *height = 120;
    CP_RECT list{20, 19, int16_t(*height - 38), int16_t(*width - 36)};
    CP_ELEMENT_SETPOS_EXTENDED(w, NTM_UI_RE_LIST, &list, 0);
    // The list may settle on another rectangle than requested, so its position is read back and
    // the group, the window size and the buttons follow from the real one.
    CP_ELEMENT_GETPOS(w, NTM_UI_RE_LIST, &list);
    const CP_RECT group{10, 14, int16_t(list.bottom + 5), int16_t(list.right + 24)};
    CP_ELEMENT_SETPOS_EXTENDED(w, NTM_UI_RE_GROUP, &group, 0);
    *width = uint16_t(list.right + 36);
    *height = uint16_t(list.bottom + 46);
    // Moves an element by the difference between its current and wanted corner, which keeps its
    // size.
    auto place = [w](uint16_t item, int16_t left, int16_t top) {
        CP_RECT r{};
        if (!CP_ELEMENT_GETPOS(w, item, &r)) return;
        DRW_OFFSETRECT(&r, int16_t(left - r.left), int16_t(top - r.top));
        CP_ELEMENT_SETPOS_EXTENDED(w, item, &r, 0);
    };
    for (uint16_t item : {NTM_UI_RE_OK, NTM_UI_RE_CANCEL}) {
        CP_RECT r{};
        if (!CP_ELEMENT_GETPOS(w, item, &r)) continue;
        // Places the buttons from the adjusted window size: at a width of 400, OK starts at 316
        // and Cancel at 240.
        place(item, int16_t(*width - (item == NTM_UI_RE_OK ? 84 : 160)), int16_t(*height - 30));
    }
    return 1;
}

/* ---- running and applying ---------------------------------------------------------------------- */

namespace {

// Hook answers 1, 2 and 3 select three consecutive alerts; a different refusal code shows none.
void alertAdd(int32_t answer)
{
    if (answer >= 1 && answer <= 3)
        CP_STDDLG_ALERT(nullptr, NTM_UI_ALERT_LIST, int16_t(NTM_UI_ALERT_ADD_REFUSED_1 + answer - 1), 0);
}

// A new record into the caller's detached record list; its id, or 0.
uint32_t applyNewDetached(NTM_CURS *c, NTM_CURS *copy)
{
    const uint8_t *edited = _NTM_CURS_RECORD_AT(copy, 1, 0);
    // The sequence number tells this cursor from another one that may occupy the same address
    // after a hook or alert has run, which the existence test alone cannot do.
    const uint32_t seq = c->seqId;
    uint8_t *dst = edited ? _NTM_CURS_RECORD_APPEND(c) : nullptr;
    if (!dst) {
        CP_STDDLG_ALERT(nullptr, NTM_UI_ALERT_LIST, NTM_UI_ALERT_ADD_REFUSED_1, 0);
        return 0;
    }
    std::memcpy(dst, edited, c->desc.d.recordSize);
    // The id is the first four bytes of the record. It is read now because it is returned after
    // hooks have run.
    const uint32_t index = c->recordCount - 1, id = NTM_GET<uint32_t>(edited);
    const int32_t answer = _NTM_CURS_CALL_HOOK(c, NTM_CURS_MSG_VIEW_ADD, index, 0);
    // The hook can dispose of the cursor, so it is checked before the cursor is touched again.
    if (!_NTM_CURS_EXISTS(c) || c->seqId != seq) return 0;
    // Zero accepts the record. Otherwise it has already been appended and has to be removed again,
    // after another check, because the cursor may go away while the alert is up.
    if (answer) {
        alertAdd(answer);
        if (_NTM_CURS_EXISTS(c) && c->seqId == seq) NTM_CURS_DATA_REMOVE_ONE(c, 0, index);
        return 0;
    }
    _NTM_CURS_CALL_HOOK(c, NTM_CURS_MSG_LIST, c->recordCount, 0);
    return id;
}

// An edited record over the caller's detached record; 1, or 0 when refused.
uint32_t applyEditDetached(NTM_CURS *c, NTM_CURS *copy, uint32_t index)
{
    uint8_t *r = _NTM_CURS_RECORD_AT(c, 0, index);
    const uint8_t *edited = _NTM_CURS_RECORD_AT(copy, 1, 0);
    if (!r || !edited) return 0;
    const uint32_t size = c->desc.d.recordSize, seq = c->seqId;
    // The new bytes go into the record before the hook is asked, so that the hook sees the edited
    // values. This saved copy is what a refusal puts back.
    std::vector<uint8_t> old(r, r + size);
    std::memcpy(r, edited, size);
    const int32_t answer = _NTM_CURS_CALL_HOOK(c, NTM_CURS_MSG_VIEW_STORE, index, 0);
    if (!_NTM_CURS_EXISTS(c) || c->seqId != seq) return 0;
    if (answer) {
        CP_STDDLG_ALERT(nullptr, NTM_UI_ALERT_LIST, NTM_UI_ALERT_STORE_REFUSED, 0);
        if (_NTM_CURS_EXISTS(c) && c->seqId == seq) {
            // The record's address is looked up again, since the list may have moved in memory
            // during the hook or the alert.
            if (uint8_t *back = _NTM_CURS_RECORD_AT(c, 0, index)) std::memcpy(back, old.data(), size);
        }
        return 0;
    }
    _NTM_CURS_CALL_HOOK(c, NTM_CURS_MSG_CHANGED, index, 0);
    return 1;
}

// Shows the watch while work goes on; the destructor resets the pointer on every return path of
// the edit call.
struct BusyPointer {
    BusyPointer() { CU_SET(kWatchCursor); }
    ~BusyPointer() { CU_RESET(); }
};

}  // namespace

// Returns 0 when nothing was applied. A new record, or an edit through the base, gives the
// record's id; an edit of a detached cursor gives 1, as does an existing record taken over by the
// application.
uint32_t NTM_UI_RECORD_EDIT_EXTENDED(NTM_CURS *c, uint32_t index, uint32_t userAccess, uint32_t options)
{
    if (!_NTM_CURS_EXISTS(c)) {
        SYS_BEEP(1);
        return 0;
    }
    const bool isNew = options & NTM_UI_RE_O_NEW;
    const bool detached = c->flags & NTM_CURS_F_DETACHED;
    BusyPointer busy;
    // The cleared block matters: index 0 is where the one record of the copy's selection sits, and
    // editing and firstIdle start off.
    auto *d = static_cast<NTM_UI_RECORD_EDIT_DATA *>(
        MEM_NEW_PTR(sizeof(NTM_UI_RECORD_EDIT_DATA), MEM_F_ALLOC | MEM_F_CLEAR));
    if (!d) return 0;
    // Frees the copy and then the data block on every return below. Code that gives the copy away
    // has to null d->copy first.
    struct Owned {
        NTM_UI_RECORD_EDIT_DATA *d;
        ~Owned()
        {
            if (d->copy) NTM_CURS_DISPOSE(&d->copy);
            MEM_DISPOSE_PTR(&d);
        }
    } owned{d};
    d->newRecord = isNew ? 1 : 0;
    d->copy = NTM_CURS_CLONE(c, 0, NTM_CURS_F_NO_ECHO);
    if (!d->copy) return 0;
    NTM_CURS *copy = d->copy;
    NTM_CURS_SET_USER_ACCESS(copy, userAccess);
    bool ok;
    // A new record of a detached cursor may have all its fields typed in, so locks are lifted in
    // the copy, except on field 0, the id.
    if (isNew) {
        if (copy->flags & NTM_CURS_F_DETACHED)
            for (uint16_t i = 1; i < copy->desc.d.fieldCount; i++) copy->desc.fields[i].flags &= ~NTM_FIELD_F_LOCKED;
        ok = NTM_CURS_SELECTION_CREATE(copy, 1, 1) != 0;
    } else {
        ok = NTM_CURS_RECORD_TO_SELECTION(c, copy, index, 0) != 0;
    }
    if (!ok || !_NTM_CURS_EXISTS(copy) || !copy->selectionCount) return 0;

    // The normal pointer returns while the user works in a dialog; the watch is set again for
    // applying.
    CU_RESET();
    int32_t outcome = 0;   // 0 standard dialog, 1 taken over, 2 apply, 3 cancel
    if (NTM_CURS_GET_TABLE_FLAGS(copy) & NTM_TABLE_F_EDIT_HOOK) {
        // The application may run its own dialog. Answer 1 means it keeps the copy, 2 applies and
        // 3 cancels; a different answer falls through to the standard dialog.
        outcome = _NTM_CALL_RECORD_EDIT(copy, d->index, isNew ? 1 : 0);   // the copy's one record
        if (outcome == 1) {
            // The application owns the copy now.
            const uint32_t id = isNew ? NTM_CURS_RECORD_GET_ID(copy, 1, 0) : 1;
            d->copy = nullptr;
            return id;
        }
    }
    if (outcome != 2 && outcome != 3) outcome = CP_DLG_DO(NTM_UI_RECORD_EDIT_DLOG, kDialogKind,
                                                          _NTM_UI_RECORD_EDIT_HOOK, d) == 1 ? 2 : 3;
    CU_SET(kWatchCursor);
    // Either cursor may have been disposed of while the dialog was open, in which case there is
    // nothing left to apply.
    if (outcome != 2 || !_NTM_CURS_EXISTS(copy) || !_NTM_CURS_EXISTS(c)) return 0;
    // Read before the insert or modify call, which works on the selection the id comes from.
    const uint32_t id = NTM_CURS_RECORD_GET_ID(copy, 1, 0);
    if (isNew) {
        if (detached) return applyNewDetached(c, copy);
        return NTM_CURS_SELECTION_INSERT(copy, 0) ? id : 0;
    }
    // A detached cursor is updated in memory, at the caller's index, with its own hooks asked; the
    // calls for other cursors work from the copy's selection instead.
    if (detached) return applyEditDetached(c, copy, index);
    return NTM_CURS_SELECTION_MODIFY(copy, 0) ? id : 0;
}

int32_t NTM_UI_RECORD_EDIT(NTM_CURS *c, uint32_t index, int32_t newRecord, uint32_t userAccess)
{
    return int32_t(NTM_UI_RECORD_EDIT_EXTENDED(c, index, userAccess, newRecord ? uint32_t(NTM_UI_RE_O_NEW) : 0u));
}
