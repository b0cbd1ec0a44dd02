/*
 * queryedit.cpp -- the query editor dialog.
 *
 * Divisions: value entries by field type; rows (make, remove, set up for a
 * field, the type editors); writing the rows into the query; the dialog.
 */
#include "dbui/queryedit.h"

#include <cstring>
#include <string>

#include "comm/address.h"
#include "commui/hostsel.h"
#include "controls/fieldvalue.h"
#include "controls/popup.h"
#include "controls/stddlg.h"
#include "controls/textfield.h"
#include "core/cpt.h"
#include "core/numbers.h"
#include "core/slots.h"
#include "core/smpte.h"
#include "core/strings.h"
#include "core/tools.h"
#include "db/compare.h"
#include "dbui/fielddlg.h"
#include "db/fieldtext.h"
#include "db/hooks.h"
#include "db/query.h"
#include "dbui/recselect.h"
#include "gui/dialog.h"
#include "gui/element.h"
#include "gui/elemvalue.h"
#include "gui/focus.h"
#include "gui/menu.h"
#include "gui/view.h"
#include "gui/wind.h"

namespace {
// A row is 35 pixels high, from the top of the field pop-up at y to the bottom of the operator
// pop-up at y + 35, so this step leaves 10 pixels between rows.
constexpr int16_t kRowStep = 45;
constexpr int16_t kFirstRowY = 35;
constexpr int16_t kLeft = 20, kPopupRight = 140;
constexpr uint32_t kDoubleDigits = 8;
// Counts characters: it is the text limit of the first value of a double, which is typed as text
// rather than into a number entry.
constexpr uint32_t kDoubleTextMax = 20;
constexpr uint32_t kViewTitle = 6;      // view property: the title

/* ---- value entries by field type ----------------------------------------------------------- */

struct Entry {
    uint16_t kind;      // N_TN_K_*
    // For number, date and time kinds these bound the value; for N_TN_K_TEXT they bound the
    // length, so the ULONG entry passes 10 digits as its maximum.
    double minimum, maximum;
    // False means that the entry only displays the value and a click on it goes to editValue.
    bool editable;
    N_TN_KEYFILTER filter = nullptr;   // null: the kind's own
};

// The integer entry holds 32 signed bits: unsigned 32-bit values are typed
// as digits and read here, so the whole range stays reachable.
constexpr uint32_t kU32Digits = 10;
// Reads a Pascal string, whose byte 0 is the length. Characters other than digits are skipped, so
// "12,345" gives 12345, and an empty text gives 0. The sum is tested after each digit, which keeps
// the next multiplication by ten well inside 64 bits; "4294967296" comes back as 4294967295
// instead of wrapping to 0.
uint32_t readU32(const uint8_t *text)
{
    uint64_t v = 0;
    for (uint32_t i = 1; i <= text[0]; i++) {
        if (text[i] < '0' || text[i] > '9') continue;
        v = v * 10 + uint32_t(text[i] - '0');
        if (v > 0xFFFFFFFFu) return 0xFFFFFFFFu;
    }
    return uint32_t(v);
}

// A relation is recognised by its table alone, whatever the field's type, so callers test this
// before they switch on the type.
bool isRelation(const NTM_FIELD *f) { return f->relTable != 0; }
bool byHook(const NTM_FIELD *f) { return (f->flags & NTM_FIELD_F_QUERY_EDIT_HOOK) != 0; }
// The text types form one contiguous range of type numbers. A relation is no string even when its
// type lies in that range, so it gets neither the text operators nor a typed entry.
bool isString(const NTM_FIELD *f)
{
    return f->type >= NTM_TYPE_STR15 && f->type <= NTM_TYPE_PASSWORD && !isRelation(f);
}

// The entry of one value; `second` for the second value (type 26 differs).
Entry entryOf(const NTM_FIELD *f, bool second)
{
    // Hook and relation fields are shown as text and never typed in, whatever their type, so this
    // test has to come before the switch.
    if (byHook(f) || isRelation(f)) return {N_TN_K_TEXT, 0, 255, false};
    switch (f->type) {
    case NTM_TYPE_RECID:
    case NTM_TYPE_HEX:
    case NTM_TYPE_RECORD: return {N_TN_K_HEX, 0, 4294967295.0, true};
    case NTM_TYPE_ULONG: return {N_TN_K_TEXT, 0, kU32Digits, true, N_TN_NUM_FILTER};
    case NTM_TYPE_LONG: return {N_TN_K_INT, -2147483648.0, 2147483647.0, true};
    case NTM_TYPE_USHORT: return {N_TN_K_INT, 0, 65535, true};
    case NTM_TYPE_SHORT: return {N_TN_K_INT, -32768, 32767, true};
    case NTM_TYPE_FLOAT: return {N_TN_K_FLOAT, -100000, 100000, true};
    case NTM_TYPE_STR15:
    case NTM_TYPE_STR31:
    case NTM_TYPE_STR63:
    case NTM_TYPE_STR255:
    // The field's size includes the length byte of the Pascal string: a field of 16 bytes takes 15
    // characters. A size of 0 must not wrap around, so it gives a limit of 0.
    case NTM_TYPE_PASSWORD: return {N_TN_K_TEXT, 0, double(f->size ? f->size - 1 : 0), true};
    case NTM_TYPE_DATE: return {N_TN_K_DATE, 0, 4294967295.0, true};
    case NTM_TYPE_TIME:
    case NTM_TYPE_CPD: return {N_TN_K_SMPTE, 0, 4294967295.0, true};
    case NTM_TYPE_DOUBLE:
        // The two values of a double use different entry kinds. showValue therefore looks at the
        // entry's kind, while readValue parses the text of either.
        return second ? Entry{N_TN_K_FLOAT, -1e300, 1e300, true} : Entry{N_TN_K_TEXT, 0, kDoubleTextMax, true};
    // The remaining types, such as addresses, dates with time and access masks, are display only;
    // editValue changes them.
    default: return {N_TN_K_TEXT, 0, 255, false};
    }
}

// Shows a value of the key in its entry.
void showValue(NTM_UI_QUERY_STATE *s, const NTM_FIELD *f, N_TN *tn, const uint8_t *v, bool editable)
{
    // The value pointer leads into the working query and may be null when the query has no place
    // for that value; the entry then stays as it is.
    if (!tn || !v) return;
    // Values that are not typed in go through the cursor's own formatting, which covers relations,
    // hooks and the types with a dialog in one path. The switch below handles typed values only.
    if (!editable) {
        uint8_t text[256] = {0};
        NTM_CURS_FIELD_DATA_TO_STRING(s->cursor, f->fieldId, v, text);
        N_TN_SETTEXT(tn, text);
        return;
    }
    switch (f->type) {
    case NTM_TYPE_RECID:
    case NTM_TYPE_HEX:
    case NTM_TYPE_RECORD: N_TN_SETVALHEX(tn, NTM_GET<uint32_t>(v)); break;
    case NTM_TYPE_ULONG: {
        uint8_t text[16];
        // Ten digits and the length byte take 11 of the 16 bytes. Going through text keeps values
        // above 2147483647 positive.
        STR_SET_TEXT(text, std::to_string(NTM_GET<uint32_t>(v)), kU32Digits);
        N_TN_SETTEXT(tn, text);
        break;
    }
    case NTM_TYPE_LONG: N_TN_SETVAL(tn, NTM_GET<int32_t>(v)); break;
    case NTM_TYPE_USHORT: N_TN_SETVAL(tn, NTM_GET<uint16_t>(v)); break;
    case NTM_TYPE_SHORT: N_TN_SETVAL(tn, NTM_GET<int16_t>(v)); break;
    case NTM_TYPE_FLOAT: N_TN_SETVAL(tn, NTM_GET<float>(v)); break;
    case NTM_TYPE_DATE: N_TN_SETVALGDN(tn, NTM_GET<int32_t>(v)); break;
    case NTM_TYPE_TIME: N_TN_SETVALSMPTE(tn, NTM_GET<uint32_t>(v)); break;
    // A CPD holds a frame count while the entry works with time codes, so the count is converted
    // here and readValue converts it back.
    case NTM_TYPE_CPD: N_TN_SETVALSMPTE(tn, SMPTE_FRAMES2TIME(NTM_GET<CPD>(v).frameCount)); break;
    case NTM_TYPE_DOUBLE: {
        uint8_t text[256];
        FLOAT_TO_PSTRING_X(NTM_GET<double>(v), text, kDoubleDigits, 0);
        // Depends on N_TN_CHANGE_TYPE having run first: the second value's entry has the float
        // kind and takes the number, the first one takes the text.
        if (tn->kind == N_TN_K_FLOAT) N_TN_SETVAL(tn, NTM_GET<double>(v));
        else N_TN_SETTEXT(tn, text);
        break;
    }
    default: {   // texts
        uint8_t text[256];
        // The limit is the same size - 1 as in entryOf, so a stored text is cut to what the field
        // can hold.
        STR_COPY_MAX(text, v, f->size ? f->size - 1 : 0);
        N_TN_SETTEXT(tn, text);
        break;
    }
    }
}

// Reads an entry into a value of the key.
void readValue(NTM_UI_QUERY_STATE *s, const NTM_FIELD *f, N_TN *tn, uint8_t *v)
{
    // The counterpart of showValue: it writes straight into the key's storage in the working
    // query, in the exact width of the field's type.
    if (!tn || !v) return;
    uint8_t text[256] = {0};
    N_TN_GETTEXT(tn, text);
    // A relation's entry shows the text made by NTM_CURS_FIELD_DATA_TO_STRING, so the cursor has
    // to translate it back. This comes before the switch because the field's type says only how
    // the reference is stored.
    if (isRelation(f)) {
        NTM_CURS_STRING_TO_FIELD_DATA(s->cursor, f->fieldId, text, v);
        return;
    }
    // Converts the typed text into the entry's hexValue, value, day or timeCode, which the cases
    // below read. Without it they could see the state from before the last keystrokes.
    _N_TN_TEXTTOVAL(tn);
    switch (f->type) {
    case NTM_TYPE_RECID:
    case NTM_TYPE_HEX:
    case NTM_TYPE_RECORD: NTM_PUT<uint32_t>(v, tn->hexValue); break;
    // Takes the text itself, since this entry is of the text kind and has no number to offer.
    case NTM_TYPE_ULONG: NTM_PUT<uint32_t>(v, readU32(text)); break;
    case NTM_TYPE_LONG: NTM_PUT<int32_t>(v, int32_t(tn->value)); break;
    case NTM_TYPE_USHORT: NTM_PUT<uint16_t>(v, uint16_t(tn->value)); break;
    case NTM_TYPE_SHORT: NTM_PUT<int16_t>(v, int16_t(tn->value)); break;
    case NTM_TYPE_FLOAT: NTM_PUT<float>(v, float(tn->value)); break;
    case NTM_TYPE_STR15:
    case NTM_TYPE_STR31:
    case NTM_TYPE_STR63:
    case NTM_TYPE_STR255:
    case NTM_TYPE_PASSWORD: STR_COPY_MAX(v, text, f->size ? f->size - 1 : 0); break;
    case NTM_TYPE_DATE: NTM_PUT<int32_t>(v, tn->day); break;
    case NTM_TYPE_TIME: NTM_PUT<uint32_t>(v, tn->timeCode); break;
    case NTM_TYPE_CPD: {
        CPD d{};
        const SMPTERec t = SMPTE_FROM_WORD(tn->timeCode);
        // An entry without a time is stored as zero frames rather than passing the SMPTE_NO_TIME
        // mark through the frame conversion. NTM_TYPE_TIME above stores the word unchanged, mark
        // included.
        CPD_MAKE_FROM_FRAMES(&d, tn->timeCode == SMPTE_NO_TIME ? 0 : SMPTE_TIME2FRAMES(&t));
        NTM_PUT<CPD>(v, d);
        break;
    }
    case NTM_TYPE_DOUBLE: NTM_PUT<double>(v, PSTRING_TO_FLOAT_X(text)); break;
    default: break;   // the type editors stored it
    }
}

/* ---- rows ------------------------------------------------------------------------------------ */

CPELEMENT *elementOf(CPWIND *w, uint16_t index) { return CP_ELEMENT_FIND_BY_INDEX(w->elements, index); }

// Row fields count from 1, as the pop-up's items do: item 3 is fields[2]. Item 0, a row without a
// field, and items past the last field give null.
const NTM_FIELD *fieldOfRow(const NTM_UI_QUERY_STATE *s, const NTM_UI_QUERY_ROW &row)
{
    return row.field && row.field <= s->fieldCount ? &s->cursor->desc.fields[row.field - 1] : nullptr;
}

// Finds the row that owns an element id. Rows take four ids each, 13 to 16, then 17 to 20, so id
// 18 is the second row's field pop-up. Ids of the fixed elements give null. The pointer leads into
// the vector and holds only until a row is added or removed.
NTM_UI_QUERY_ROW *rowOf(NTM_UI_QUERY_STATE *s, uint16_t index)
{
    for (NTM_UI_QUERY_ROW &row : s->rows)
        if (index >= row.first && index < row.first + 4) return &row;
    return nullptr;
}

// The pointers lead into the working query's own block, so writing through them changes the query
// at once. Both are cleared first, and callers test for null.
void keyValues(NTM_UI_QUERY_STATE *s, const NTM_FIELD *f, uint8_t **v1, uint8_t **v2)
{
    *v1 = *v2 = nullptr;
    NTM_QUERY_GET_KEY_VALUE_BASE(s->query, f->fieldId, v1, v2);
}

// Visibility and state change together, so a hidden entry is disabled as well.
void showEntry(CPWIND *w, uint16_t index, bool on)
{
    CP_ELEMENT_SETVIS(w, index, on ? 1 : 0);
    CP_ELEMENT_SETSTATE(w, index, on ? 1 : 0);
}

// Shows the values the operator asks for.
void showForKey(CPWIND *w, const NTM_UI_QUERY_ROW &row, uint16_t keyType)
{
    // Empty and filled compare with nothing and hide both values, between and outside need a pair,
    // and the other operators use the first value alone. Hiding does not clear an entry, so its
    // text is back when the operator changes again.
    const uint16_t v1 = uint16_t(row.first + 2), v2 = uint16_t(row.first + 3);
    if (keyType == NTM_KEY_EMPTY || keyType == NTM_KEY_FILLED) {
        showEntry(w, v1, false);
        showEntry(w, v2, false);
        return;
    }
    showEntry(w, v1, true);
    showEntry(w, v2, keyType == NTM_KEY_BETWEEN || keyType == NTM_KEY_OUTSIDE);
}

// Moves an element vertically only; its left and right edges stay as the dialog laid them out. An
// element without a position is skipped.
void setRect(CPWIND *w, uint16_t index, int16_t top, int16_t bottom)
{
    CP_RECT r{};
    if (!CP_ELEMENT_GETPOS(w, index, &r)) return;
    r.top = top;
    r.bottom = bottom;
    CP_ELEMENT_SETPOS_EXTENDED(w, index, &r, 1);
}

// The fixed elements below the last row and the window's height.
void placeFixed(CPWIND *w, int16_t y)
{
    // y is where the next row would start. With one row it is 35 + 45 = 80, which puts the buttons
    // at 140 to 160 and makes the window 170 high.
    for (uint16_t i : {NTM_UI_QE_OK, NTM_UI_QE_CANCEL, NTM_UI_QE_ADD, NTM_UI_QE_REMOVE})
        setRect(w, i, int16_t(y + 60), int16_t(y + 80));
    setRect(w, NTM_UI_QE_MATCH, int16_t(y + 15), int16_t(y + 45));
    // Relies on the ids of the two radios and the two boxes being consecutive, 8 to 11.
    for (uint16_t i = NTM_UI_QE_ALL; i <= NTM_UI_QE_DELETE; i++) setRect(w, i, int16_t(y + 25), int16_t(y + 40));
    setRect(w, NTM_UI_QE_LIMIT, int16_t(y + 24), int16_t(y + 39));
    uint16_t width = 0, height = 0;
    CP_VIEW_GET_SIZE(w->view, &width, &height);
    CP_VIEW_SET_SIZE(w->view, int16_t(width), int16_t(y + 90), 1);
}

// A query has one key per field, so there can be no more rows than fields. The last remaining row
// cannot be removed.
void enableAddRemove(CPWIND *w, const NTM_UI_QUERY_STATE *s)
{
    CP_ELEMENT_SETSTATE(w, NTM_UI_QE_ADD, s->rows.size() < s->fieldCount ? 1 : 0);
    CP_ELEMENT_SETSTATE(w, NTM_UI_QE_REMOVE, s->rows.size() > 1 ? 1 : 0);
}

// Creates the element first and then the text entry on it, spanning from left to 40 pixels before
// the window's right edge. It starts hidden and as plain text; _NTM_UI_QUERY_EDIT_SETUP_FIELDS
// gives it the field's kind and shows it. Null means that either step failed, and the caller
// clears up by element id.
N_TN *valueEntry(CPWIND *w, uint16_t index, int16_t top, int16_t left, const uint8_t *text)
{
    uint16_t width = 0, height = 0;
    CP_VIEW_GET_SIZE(w->view, &width, &height);
    const CP_RECT r{top, left, int16_t(top + 15), int16_t(width - 40)};
    if (!CP_ELEMENT_ADD(w, CP_ELEMENT_T_TEXT, index, &r, 0, nullptr, nullptr)) return nullptr;
    N_TN *tn = N_TN_INIT(nullptr, w, index, nullptr, N_TN_K_TEXT, N_TN_O_SINGLE, nullptr, nullptr, 0, 0, 255);
    if (tn) N_TN_SETTEXT(tn, text);
    CP_ELEMENT_SETVIS(w, index, 0);
    return tn;
}

// Looks each element up by id and skips those that do not exist, so it also clears up a row that
// was only partly built. The focus entry goes first, so the focus list does not keep the id of a
// killed element.
void killRowElements(CPWIND *w, const NTM_UI_QUERY_ROW &row)
{
    for (uint16_t i = 0; i < 4; i++) {
        CP_WIND_REMOVE_FOCUS(w, uint32_t(row.first + i));
        if (CPELEMENT *e = elementOf(w, uint16_t(row.first + i))) CP_ELEMENT_KILL(w, e);
    }
}

/* ---- the type editors ------------------------------------------------------------------------ */

// Edits the value in place with the field's own editor; true when the
// user confirmed.
bool editValue(NTM_UI_QUERY_STATE *s, const NTM_FIELD *f, uint8_t *v)
{
    // Relations come before hooks and types, since what has to be chosen is a record of the
    // related table, not a raw number.
    if (isRelation(f)) {
        return NTM_UI_RECORD_SELECT_BY_FIELD(v, f->relBase, f->relTable, f->relKey, s->cursor->client,
                                             s->cursor->userAccess, 0, nullptr) != 0;
    }
    if (byHook(f)) {
        uint8_t *id1 = nullptr, *id2 = nullptr;
        // The hook also receives the first value of the query's header id key, which stays null if
        // the query has none.
        NTM_QUERY_GET_KEY_VALUE_BASE(s->query, NTM_HEADER_ID, &id1, &id2);
        return _NTM_CALL_FIELD_EDIT_QUERY(s->cursor, f, v, id1) != 0;
    }
    switch (f->type) {
    case NTM_TYPE_ADDRESS: {
        CLS_ADR a;
        // The dialog cases work on a local copy and write it back only on confirmation, so a
        // cancelled dialog leaves the key's value as it was. The copy also avoids reading a
        // structure in place from a block that may not be aligned for it.
        std::memcpy(&a, v, sizeof a);
        if (!CLS_SELECT_HOST(&a, GETRESSTR(NTM_QUERY_STR_LIST, NTM_UI_QUERY_STR_HOST))) return false;
        std::memcpy(v, &a, sizeof a);
        return true;
    }
    // A click is the whole edit: any nonzero value becomes 0, and 0 becomes 1.
    case NTM_TYPE_BOOL: v[0] = v[0] ? 0 : 1; return true;
    case NTM_TYPE_CPT: {
        CPT t = NTM_GET<CPT>(v);
        if (!CP_STDDLG_ASK_DATE(&t, CP_STDDLG_DATE_ALL, GETRESSTR(NTM_QUERY_STR_LIST, NTM_UI_QUERY_STR_DATE)))
            return false;
        NTM_PUT<CPT>(v, t);
        return true;
    }
    case NTM_TYPE_CPS: {
        CPS slot;
        std::memcpy(&slot, v, sizeof slot);
        if (!CP_STDDLG_ASK_SLOT(&slot, CP_STDDLG_DATE_ALL, GETRESSTR(NTM_QUERY_STR_LIST, NTM_UI_QUERY_STR_DATE)))
            return false;
        std::memcpy(v, &slot, sizeof slot);
        return true;
    }
    case NTM_TYPE_ACCESS: {
        uint32_t mask = NTM_GET<uint32_t>(v);
        if (!NTM_UI_ACCESS_EDIT(&mask)) return false;
        NTM_PUT<uint32_t>(v, mask);
        return true;
    }
    case NTM_TYPE_FSPEC: return false;
    // No editor exists for the type; the beep tells the user that the click was received, and
    // false keeps the query unchanged.
    default: SysBeep(1); return false;
    }
}

/* ---- the dialog ------------------------------------------------------------------------------ */

void setLabel(CPWIND *w, uint16_t index, const std::string &text)
{
    uint8_t t[256];
    STR_SET_TEXT(t, text, 255);
    CP_ELEMENT_ADD(w, CP_ELEMENT_T_LABEL, index, nullptr, 0, t, nullptr);
}

// Runs on CP_WM_INIT and turns the query into dialog state. The window, nextId and nextY have to
// be set before the first row is made: creating a row takes its ids and position from them, and
// _NTM_UI_QUERY_EDIT_SETUP_FIELDS returns at once without a window.
void opening(CPWIND *w, NTM_UI_QUERY_STATE *s)
{
    s->window = w;
    NTM_QUERY *q = s->query;
    const std::string table = STR_TEXT(s->cursor->desc.d.name);
    setLabel(w, NTM_UI_QE_TABLE, STR_TEXT(GETRESSTR(NTM_QUERY_STR_LIST, NTM_UI_QUERY_STR_TABLE)) + table + '"');
    setLabel(w, NTM_UI_QE_MATCH, STR_TEXT(GETRESSTR(NTM_QUERY_STR_LIST, NTM_UI_QUERY_STR_MATCH)));
    s->nextId = NTM_UI_QE_FIRST_ROW;
    s->nextY = kFirstRowY;

    CP_ELEMENT_SETGROUP(w, NTM_UI_QE_ALL, 1);
    CP_ELEMENT_SETGROUP(w, NTM_UI_QE_ANY, 1);
    CP_ELEMENT_SETVAL(w, (q->flags & NTM_QUERY_F_OR) ? NTM_UI_QE_ANY : NTM_UI_QE_ALL, 1);
    CP_ELEMENT_SETVAL(w, NTM_UI_QE_DELETE, (q->flags & NTM_QUERY_F_DELETE) ? 1 : 0);
    CP_ELEMENT_SETVAL(w, NTM_UI_QE_REFINE, (q->flags & NTM_QUERY_F_REFINE) ? 1 : 0);
    if (N_TN *limit = N_TN_INIT_STR(nullptr, w, NTM_UI_QE_LIMIT, NTM_QUERY_STR_LIST, NTM_UI_QUERY_STR_LIMIT,
                                    N_TN_K_INT, N_TN_O_SINGLE, nullptr, nullptr, 0, 0, 4294967295.0))
        N_TN_SETVAL(limit, q->limit);

    // Comes before the flags and keys are read, because the loop below takes key i as the
    // condition on field i.
    NTM_QUERY_CHECK(&s->cursor->desc, q);
    // A query that finds everything has no condition to show, so it starts with one default row.
    if (q->flags & NTM_QUERY_F_ALL) {
        _NTM_UI_QUERY_EDIT_APPEND_ITEM(w, s);
    } else {
        for (uint16_t i = 0; i < s->fieldCount && i < q->keyCount; i++) {
            // Keys without a type are unused and get no row. A query with conditions on fields 0
            // and 4 of six opens with two rows, whose pop-ups stand on items 1 and 5.
            if (!_NTM_QUERY_GET_Nth_KEY(q, i)->keyType) continue;
            if (!_NTM_UI_QUERY_EDIT_CREATE_ITEM(w, s)) break;
            // Taken after the row was added, since adding may move the vector's storage. The
            // reference must not be kept into the next turn.
            NTM_UI_QUERY_ROW &row = s->rows.back();
            row.field = uint16_t(i + 1);
            N_PU_SETVAL(row.fieldPopup, row.field);
            // The key has a type here, so the set-up keeps the stored operator and values instead
            // of choosing defaults.
            _NTM_UI_QUERY_EDIT_SETUP_FIELDS(s, i, &row);
        }
    }
    CP_WIND_ADD_FOCUS(w, NTM_UI_QE_LIMIT);
    enableAddRemove(w, s);
    if (s->cursor->flags & NTM_CURS_F_DETACHED) {   // it has nothing to search but its list
        // Refine is forced on and delete off, and both are then disabled so that the user cannot
        // change them.
        CP_ELEMENT_SETVAL(w, NTM_UI_QE_REFINE, 1);
        CP_ELEMENT_SETVAL(w, NTM_UI_QE_DELETE, 0);
        CP_ELEMENT_SETSTATE(w, NTM_UI_QE_REFINE, 0);
        CP_ELEMENT_SETSTATE(w, NTM_UI_QE_DELETE, 0);
    }
    if (s->cursor->flags & NTM_UI_QE_CURS_TITLED) {
        uint8_t title[256];
        STR_SET_TEXT(title, STR_TEXT(GETRESSTR(NTM_QUERY_STR_LIST, NTM_UI_QUERY_STR_TITLE)) + ' ' + table, 255);
        CP_VIEW_SET_PROPERTY(w->view, kViewTitle, 0, title);
        // The options are only hidden: okHit still reads them, so the query keeps the refine and
        // limit settings it came with.
        for (uint16_t i : {NTM_UI_QE_REFINE, NTM_UI_QE_DELETE, NTM_UI_QE_LIMIT}) CP_ELEMENT_SETVIS(w, i, 0);
    }
}

// Moves the fixed elements and then the rows into the working copy. The rows have to be read
// before the dialog ends, because CP_WM_KILLBEGIN clears them. The caller's query is written
// later, by NTM_UI_QUERY_EDIT.
void okHit(CPWIND *w, NTM_UI_QUERY_STATE *s)
{
    NTM_QUERY *q = s->query;
    q->flags &= ~(NTM_QUERY_F_DELETE | NTM_QUERY_F_REFINE);
    if (N_TN *limit = N_TN_OF(elementOf(w, NTM_UI_QE_LIMIT))) {
        _N_TN_TEXTTOVAL(limit);
        // The limit is held as a double and clamped before the cast, since converting a number
        // outside the range of uint32_t is undefined. A negative entry becomes 0, and 5000000000
        // becomes 4294967295.
        q->limit = limit->value <= 0 ? 0 : limit->value >= 4294967295.0 ? 0xFFFFFFFFu : uint32_t(limit->value);
    }
    if (CP_ELEMENT_GETVAL(w, NTM_UI_QE_DELETE)) q->flags |= NTM_QUERY_F_DELETE;
    if (CP_ELEMENT_GETVAL(w, NTM_UI_QE_REFINE)) q->flags |= NTM_QUERY_F_REFINE;
    // Saying no drops only the delete option; the dialog still ends with OK and the query is kept
    // as a plain search.
    if ((q->flags & NTM_QUERY_F_DELETE) &&
        !CP_STDDLG_ASK_QUESTION(GETRESSTR(NTM_QUERY_STR_LIST, NTM_UI_QUERY_STR_DELETE), 0, 0))
        q->flags &= ~NTM_QUERY_F_DELETE;
    if (CP_ELEMENT_GETVAL(w, NTM_UI_QE_ANY)) q->flags |= NTM_QUERY_F_OR;
    else q->flags &= ~NTM_QUERY_F_OR;
    _NTM_UI_QUERY_EDIT_EXTRACT_DATA(s);
    s->result = 1;
    CP_DLG_DONE(w, 1);
}

void fieldChosen(NTM_UI_QUERY_STATE *s, NTM_UI_QUERY_ROW *row)
{
    const uint16_t item = N_PU_GETVAL(row->fieldPopup);
    // Choosing the same field again must not reset the row, and item 0 is no field.
    if (item == row->field || item == 0 || item > s->fieldCount) return;
    // The old field loses its operator, so it starts with the default one if a row picks it again.
    // This has to happen before row->field changes, as fieldOfRow reads it.
    if (const NTM_FIELD *old = fieldOfRow(s, *row)) NTM_QUERY_SET_KEY_TYPE(s->query, old->fieldId, NTM_KEY_NONE);
    row->field = item;
    _NTM_UI_QUERY_EDIT_SETUP_FIELDS(s, uint16_t(item - 1), row);
}

// Boxes 10 and 11 exclude each other; so do radios 8 and 9.
void boxHit(CPWIND *w, uint16_t index)
{
    // A click on a radio turns it on even if it was on already, so one of the pair is always set.
    // Of the boxes both may be off: only a box that has just been turned on clears the other.
    if (index == NTM_UI_QE_ALL || index == NTM_UI_QE_ANY) {
        CP_ELEMENT_SETVAL(w, index, 1);
        CP_ELEMENT_SETVAL(w, index == NTM_UI_QE_ALL ? NTM_UI_QE_ANY : NTM_UI_QE_ALL, 0);
    } else if (CP_ELEMENT_GETVAL(w, index)) {
        CP_ELEMENT_SETVAL(w, index == NTM_UI_QE_REFINE ? NTM_UI_QE_DELETE : NTM_UI_QE_REFINE, 0);
    }
}
}  // namespace

// Returns a pop-up item, field index + 1, or 0 when each field has a row. Hidden fields are
// offered only after the visible ones are used up, which takes the second pass.
uint16_t _NTM_UI_QUERY_EDIT_FIRSTFIELD(const NTM_UI_QUERY_STATE *s)
{
    auto chosen = [s](uint16_t item) {
        for (const NTM_UI_QUERY_ROW &row : s->rows)
            if (row.field == item) return true;
        return false;
    };
    for (uint16_t i = 0; i < s->fieldCount; i++)
        if (!(s->cursor->desc.fields[i].flags & NTM_FIELD_F_HIDDEN) && !chosen(uint16_t(i + 1))) return uint16_t(i + 1);
    for (uint16_t i = 0; i < s->fieldCount; i++)
        if (!chosen(uint16_t(i + 1))) return uint16_t(i + 1);
    return 0;
}

// Builds a row in a local variable and appends it only when all four elements exist. Until then s
// is untouched, so each failure just kills the elements made so far and the next attempt uses the
// same ids and position. The new row has no field yet; the caller picks one and calls
// _NTM_UI_QUERY_EDIT_SETUP_FIELDS.
int32_t _NTM_UI_QUERY_EDIT_CREATE_ITEM(CPWIND *w, NTM_UI_QUERY_STATE *s)
{
    if (s->rows.size() >= s->fieldCount) return 0;
    NTM_UI_QUERY_ROW row{};
    row.first = s->nextId;
    row.y = s->nextY;
    const int16_t y = row.y;
    const bool firstRow = s->rows.empty();
    const CP_RECT fieldRect{y, kLeft, int16_t(y + 15), kPopupRight};
    // The operator pop-up has the lower id but lies below the field pop-up, 20 pixels further
    // down.
    const CP_RECT keyRect{int16_t(y + 20), kLeft, int16_t(y + 35), kPopupRight};
    if (!CP_ELEMENT_ADD(w, CP_ELEMENT_T_POPUP, row.first, &keyRect, 0, nullptr, nullptr) ||
        !CP_ELEMENT_ADD(w, CP_ELEMENT_T_POPUP, uint16_t(row.first + 1), &fieldRect, 0, nullptr, nullptr)) {
        killRowElements(w, row);
        return 0;
    }
    row.keyPopup = N_PU_INIT(nullptr, NTM_UI_QUERY_KEY_MENU, w, row.first, 0);
    row.fieldPopup = N_PU_INIT(nullptr, NTM_UI_QUERY_FIELD_MENU, w, uint16_t(row.first + 1), 0);
    if (!row.keyPopup || !row.fieldPopup) {
        killRowElements(w, row);
        return 0;
    }
    if (CPMENU *menu = N_PU_GET_MENU(row.fieldPopup)) {
        static const uint8_t kEmpty[1] = {0};
        if (!firstRow) CP_MENU_SET_ITEM_TEXT(menu, 0, kEmpty);
        // Hidden fields are appended too, because item i + 1 has to stay field i.
        for (uint16_t i = 0; i < s->fieldCount; i++) CP_MENU_APPEND_ITEM(menu, s->cursor->desc.fields[i].name, 0, 0);
        N_PU_MENU_CHANGED(row.fieldPopup, 0);
    }
    CP_RECT keyBox{};
    CP_ELEMENT_GETPOS(w, row.first, &keyBox);
    const int16_t left = int16_t(keyBox.right + 20);
    static const uint8_t kEmpty[1] = {0};
    row.value[0] = valueEntry(w, uint16_t(row.first + 2), y, left,
                              firstRow ? GETRESSTR(NTM_QUERY_STR_LIST, NTM_UI_QUERY_STR_VALUE) : kEmpty);
    row.value[1] = valueEntry(w, uint16_t(row.first + 3), int16_t(y + 20), left, kEmpty);
    if (!row.value[0] || !row.value[1]) {
        killRowElements(w, row);
        return 0;
    }
    s->rows.push_back(row);
    s->nextId = uint16_t(s->nextId + 4);
    s->nextY = int16_t(s->nextY + kRowStep);
    // nextY already points below the new row here, so the buttons move down and the window grows
    // by one row.
    placeFixed(w, s->nextY);
    enableAddRemove(w, s);
    return 1;
}

// The field is looked up first, so no elements are made when none is left to offer. The first
// call, on an empty dialog, yields the first visible field.
int32_t _NTM_UI_QUERY_EDIT_APPEND_ITEM(CPWIND *w, NTM_UI_QUERY_STATE *s)
{
    const uint16_t item = _NTM_UI_QUERY_EDIT_FIRSTFIELD(s);
    if (!item || !_NTM_UI_QUERY_EDIT_CREATE_ITEM(w, s)) return 0;
    NTM_UI_QUERY_ROW &row = s->rows.back();
    row.field = item;
    N_PU_SETVAL(row.fieldPopup, item);
    _NTM_UI_QUERY_EDIT_SETUP_FIELDS(s, uint16_t(item - 1), &row);
    return 1;
}

// Takes away the newest row, whichever was used last, so the ids and positions handed out stay
// without gaps.
int32_t _NTM_UI_QUERY_EDIT_REMOVE_ITEM(CPWIND *w, NTM_UI_QUERY_STATE *s)
{
    if (s->rows.size() <= 1) return 0;
    // A copy, because pop_back destroys the element while its ids and position are still needed
    // below.
    const NTM_UI_QUERY_ROW row = s->rows.back();
    if (const NTM_FIELD *f = fieldOfRow(s, row)) NTM_QUERY_SET_KEY_TYPE(s->query, f->fieldId, NTM_KEY_NONE);
    s->rows.pop_back();
    killRowElements(w, row);
    // The freed ids and the position go to the next row: removing the row with ids 17 to 20 sets
    // nextId back to 17.
    s->nextId = row.first;
    s->nextY = row.y;
    placeFixed(w, s->nextY);
    enableAddRemove(w, s);
    return 1;
}

// Disables the fields that other rows use, so no two rows share one key. It runs just before the
// pop-up opens, and enables everything first because the other rows may have changed since. The
// row has to be the element of s->rows itself, as it is told apart by address.
void _NTM_UI_QUERY_EDIT_SETUP_POPUP(NTM_UI_QUERY_STATE *s, NTM_UI_QUERY_ROW *row)
{
    CPMENU *menu = row ? N_PU_GET_MENU(row->fieldPopup) : nullptr;
    if (!menu) return;
    for (uint16_t i = 1; i <= s->fieldCount; i++) CP_MENU_SET_ITEM_ENABLE(menu, i, 1);
    for (const NTM_UI_QUERY_ROW &other : s->rows)
        if (&other != row && other.field) CP_MENU_SET_ITEM_ENABLE(menu, other.field, 0);
}

// Fits a row to its field: the kind of both entries, their values and focus, the operators on
// offer and the current one. It is used for a new row, for a query being opened and after the user
// picks another field.
void _NTM_UI_QUERY_EDIT_SETUP_FIELDS(NTM_UI_QUERY_STATE *s, uint16_t fieldIndex, NTM_UI_QUERY_ROW *row)
{
    CPWIND *w = s->window;
    if (!w || !row || fieldIndex >= s->fieldCount) return;
    const NTM_FIELD *f = &s->cursor->desc.fields[fieldIndex];
    NTM_QUERY_CHECK(&s->cursor->desc, s->query);
    // Both entries are hidden and taken out of the focus first, since the previous field may have
    // been typed in while the new one is not.
    for (uint16_t i = 0; i < 2; i++) {
        CP_ELEMENT_SETVIS(w, uint16_t(row->first + 2 + i), 0);
        CP_WIND_REMOVE_FOCUS(w, uint32_t(row->first + 2 + i));
    }
    uint8_t *values[2];
    keyValues(s, f, &values[0], &values[1]);
    row->editable = entryOf(f, false).editable ? 1 : 0;
    for (uint16_t i = 0; i < 2; i++) {
        const Entry entry = entryOf(f, i == 1);
        N_TN *tn = row->value[i];
        // The kind is set before the value, as showValue chooses between number and text by it.
        N_TN_CHANGE_TYPE(tn, entry.kind, entry.filter, entry.minimum, entry.maximum);
        if (entry.editable) {
            tn->state &= uint16_t(~N_TN_S_READONLY);
            CP_WIND_ADD_FOCUS(w, uint32_t(row->first + 2 + i));
        } else {
            tn->state |= N_TN_S_READONLY;
        }
        showValue(s, f, tn, values[i], entry.editable);
    }
    uint16_t keyType = NTM_QUERY_GET_KEY_TYPE(s->query, f->fieldId);
    // A field without an operator gets a default, begins for texts and equal for the rest, and it
    // is stored in the query at once. An existing operator is kept.
    if (keyType == NTM_KEY_NONE) {
        keyType = isString(f) ? NTM_KEY_BEGINS : NTM_KEY_EQUAL;
        NTM_QUERY_SET_KEY_TYPE(s->query, f->fieldId, keyType);
    }
    if (CPMENU *menu = N_PU_GET_MENU(row->keyPopup))
        for (uint16_t item = NTM_KEY_BEGINS; item <= NTM_KEY_ENDS; item++)
            CP_MENU_SET_ITEM_ENABLE(menu, item, isString(f) ? 1 : 0);
    N_PU_SETVAL(row->keyPopup, keyType);
    // Last, so that the entries reappear only when their kind and content are right, and only as
    // many as the operator uses.
    showForKey(w, *row, keyType);
}

// Handles a click on a value that has its own editor. Typed values and the two pop-ups are left
// alone.
void _NTM_UI_QUERY_EDIT_ENTER_FIELD(NTM_UI_QUERY_STATE *s, uint16_t index)
{
    NTM_UI_QUERY_ROW *row = rowOf(s, index);
    const NTM_FIELD *f = row ? fieldOfRow(s, *row) : nullptr;
    if (!f || row->editable || index < row->first + 2) return;
    // Gives 0 or 1: in a row starting at 17, element 20 is the second value.
    const uint16_t which = uint16_t(index - row->first - 2);
    uint8_t *values[2];
    keyValues(s, f, &values[0], &values[1]);
    // editValue changes the value inside the working query, so there is nothing to copy back. When
    // it is cancelled, neither the operator nor the display changes.
    if (!values[which] || !editValue(s, f, values[which])) return;
    NTM_QUERY_SET_KEY_TYPE(s->query, f->fieldId, NTM_KEY_EQUAL);
    N_PU_SETVAL(row->keyPopup, NTM_KEY_EQUAL);
    showForKey(s->window, *row, NTM_KEY_EQUAL);
    showValue(s, f, row->value[which], values[which], false);
}

void _NTM_UI_QUERY_EDIT_EXTRACT_DATA(NTM_UI_QUERY_STATE *s)
{
    NTM_QUERY *q = s->query;
    // All operators are cleared and then set again from the rows, so a field without a row ends up
    // without a condition.
    for (uint16_t i = 0; i < s->fieldCount && i < q->keyCount; i++) _NTM_QUERY_GET_Nth_KEY(q, i)->keyType = 0;
    for (NTM_UI_QUERY_ROW &row : s->rows) {
        const NTM_FIELD *f = fieldOfRow(s, row);
        if (!f) continue;
        if (!byHook(f)) {   // a hook's values were set by the hook
            uint8_t *values[2];
            keyValues(s, f, &values[0], &values[1]);
            // Values from a type editor are already in the query and are not read from their text.
            // The typed ones are, and so are relations, whose text the cursor translates. Both
            // entries are read even if the operator uses just one.
            if (isRelation(f) || row.editable)
                for (uint16_t i = 0; i < 2; i++) readValue(s, f, row.value[i], values[i]);
        }
        NTM_QUERY_SET_KEY_TYPE(q, f->fieldId, N_PU_GETVAL(row.keyPopup));
    }
    // Runs after the last key is in place, so the check sees the finished set of conditions.
    NTM_QUERY_CHECK(&s->cursor->desc, q);
}

uint32_t _NTM_UI_QUERY_EDIT_HOOK(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e, uintptr_t b,
                                 void *user)
{
    auto *s = static_cast<NTM_UI_QUERY_STATE *>(user);
    switch (msg) {
    case CP_WM_INIT: opening(w, s); break;
    case CP_WM_PREHIT:
        // A click reaches this before the element handles it: the field pop-up gets its menu
        // brought up to date, and a value with its own editor is edited here, with 1 returned to
        // keep the click from the text entry.
        if (NTM_UI_QUERY_ROW *row = rowOf(s, uint16_t(index))) {
            if (index == row->first + 1) _NTM_UI_QUERY_EDIT_SETUP_POPUP(s, row);
            if (index >= row->first + 2 && !row->editable) {
                _NTM_UI_QUERY_EDIT_ENTER_FIELD(s, uint16_t(index));
                return 1;
            }
        }
        break;
    case CP_WM_VALUE:
        // Without this, the N_PU_SETVAL calls made while a row is set up would come back as
        // choices of the user.
        if (!a) break;   // set by the program
        if (NTM_UI_QUERY_ROW *row = rowOf(s, uint16_t(index))) {
            if (index == row->first + 1) fieldChosen(s, row);
            else if (index == row->first) showForKey(w, *row, N_PU_GETVAL(row->keyPopup));
            return 1;
        }
        break;
    case CP_WM_HIT:
        switch (index) {
        case NTM_UI_QE_OK: okHit(w, s); return 1;
        case NTM_UI_QE_CANCEL: CP_DLG_DONE(w, 0); return 1;
        case NTM_UI_QE_ADD: _NTM_UI_QUERY_EDIT_APPEND_ITEM(w, s); return 1;
        case NTM_UI_QE_REMOVE: _NTM_UI_QUERY_EDIT_REMOVE_ITEM(w, s); return 1;
        case NTM_UI_QE_ALL:
        case NTM_UI_QE_ANY:
        case NTM_UI_QE_REFINE:
        case NTM_UI_QE_DELETE: {
            // The standard handling comes first because it switches the box, and boxHit decides by
            // the new value.
            const uint32_t rc = CP_WIND_STD_EVENT(w, msg, a, index, e, b);
            boxHit(w, uint16_t(index));
            return rc;
        }
        default: break;
        }
        break;
    case CP_WM_CLOSE: CP_DLG_DONE(w, 0); return 1;
    case CP_WM_KILLBEGIN:
        // The rows go while the window still exists, as killing elements needs it. The state
        // itself belongs to NTM_UI_QUERY_EDIT, which reads the result after the dialog is gone.
        for (const NTM_UI_QUERY_ROW &row : s->rows) killRowElements(w, row);
        s->rows.clear();
        s->window = nullptr;
        break;
    default: break;
    }
    return CP_WIND_STD_EVENT(w, msg, a, index, e, b);
}

int32_t NTM_UI_QUERY_EDIT(NTM_CURS *cursor, NTM_QUERY *query)
{
    if (!cursor || !query) return 0;
    if (TEST_KEYMODIFIER(0)) {
        NTM_QUERY_CLEAR(query);
        return NTM_QUERY_CHECK(&cursor->desc, query);
    }
    NTM_UI_QUERY_STATE s{};
    s.cursor = cursor;
    s.fieldCount = cursor->desc.d.fieldCount;
    s.query = NTM_QUERY_CLONE(query);
    if (!s.query) return 0;
    const uint32_t done = CP_DLG_DO(NTM_UI_QUERY_DLOG, 16, _NTM_UI_QUERY_EDIT_HOOK, &s);
    // Needs both the dialog's answer and okHit's mark. The caller's block is overwritten in place
    // and cannot grow, so the copy is made only when both blocks have the same size.
    if (done && s.result && s.query->blockSize == query->blockSize) std::memcpy(query, s.query, query->blockSize);
    // Disposed on both paths, cancelled or not, before the result is looked at again.
    NTM_QUERY_DISPOSE(&s.query);
    if (!done || !s.result) return 0;
    return NTM_QUERY_CHECK(&cursor->desc, query);
}
