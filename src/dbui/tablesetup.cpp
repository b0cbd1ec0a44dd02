/*
 * tablesetup.cpp -- the table set-up dialog (see tablesetup.h).
 */
#include "dbui/tablesetup.h"

#include <cstring>
#include <string>

#include "controls/fieldvalue.h"
#include "controls/popup.h"
#include "controls/rowedit.h"
#include "controls/stddlg.h"
#include "controls/textfield.h"
#include "core/dirs.h"
#include "core/files.h"
#include "core/memory.h"
#include "core/shell.h"
#include "core/strings.h"
#include "db/disk.h"
#include "db/table.h"
#include "dbui/basemon.h"
#include "draw/draw.h"
#include "gui/dialog.h"
#include "gui/elemvalue.h"
#include "gui/focus.h"
#include "gui/wind.h"

namespace {

// Runs a modal dialog that edits a working copy of one table's field list and commits it when the
// user presses OK. _NTM_BASE_PREF_EDIT copies the live descriptor into sEdit and starts the
// dialog, and the hook passes messages on to small handlers that change s->work rather than the
// table. Those handlers mark what they did in layoutChanged or flagsChanged, and okHit reads the
// two marks to choose between converting the table and handing over flags. Preferences go another
// way: setUp reads them from the table into the boxes, and storePreferences reads the boxes back.
constexpr uint32_t kDialogKind = 16;
constexpr int32_t kPropTitle = 20;
constexpr uint32_t kListOptions = N_RV_O_ADD | N_RV_O_REMOVE | N_RV_O_BACKGROUNDS;   // 0x20C
constexpr uint16_t kListWidth = 100;
constexpr uint32_t kKB = 1024;

// Its address is handed to the dialog hook and stored in the list's userData, so it must stay in
// place while the dialog runs. The contents count only while sOpen is set.
NTM_PREF_EDIT sEdit;
bool sOpen;

// The seven field flag boxes.
struct FlagBox {
    uint16_t index;
    uint32_t flag;
};
// Walked by showField, flagBoxHit and the hook's default case, so a new row here is enough to
// show, read and react to a box. Its flag must also be in NTM_PE_FIELD_FLAGS, or storeFlags will
// not pass it on to the view layout.
constexpr FlagBox kFlagBoxes[] = {
    {NTM_PE_HIDDEN, NTM_FIELD_F_HIDDEN},          {NTM_PE_UNIQUE, NTM_FIELD_F_UNIQUE},
    {NTM_PE_INDEXED, NTM_FIELD_F_INDEXED},        {NTM_PE_IN_MEMORY, NTM_FIELD_F_INDEX_RESIDENT},
    {NTM_PE_DEFAULT_SORT, NTM_FIELD_F_DEFAULT_SORT}, {NTM_PE_LENGTH_FIRST, NTM_FIELD_F_LENGTH_FIRST},
    {NTM_PE_CASE, NTM_FIELD_F_CASE},
};

// The byte preferences and their boxes.
struct PrefBox {
    uint16_t index;
    uint32_t offset;
};
constexpr PrefBox kPrefBoxes[] = {
    {NTM_PE_LIST_ALL, NTM_PREF_LIST_ALL}, {NTM_PE_FLAG_100, NTM_PREF_FLAG_100}, {NTM_PE_FLAG_80, NTM_PREF_FLAG_80},
    {NTM_PE_ENCIPHER, NTM_PREF_ENCIPHER}, {NTM_PE_NO_FREE_LIST, NTM_PREF_NO_FREE_LIST},
};

// The number fields: label, range, preference, shown in KB or as is.
struct NumberField {
    uint16_t index;
    int16_t label;
    double maximum;
    uint32_t offset;
    bool kilobytes;
};
// setUp and storePreferences both walk this table, so the two directions use the same unit. With
// kilobytes set, a stored 65536 is shown as 64 and goes back as 64 * 1024 = 65536; without it the
// number is stored as typed.
constexpr NumberField kNumbers[] = {
    {NTM_PE_CACHE_KB, 28, NTM_PE_MAX_BYTES_KB, NTM_PREF_CACHE_SIZE, true},
    {NTM_PE_MEMORY_KB, 29, NTM_PE_MAX_BYTES_KB, NTM_PREF_MEMORY, true},
    {NTM_PE_BLOCK_KB, 30, NTM_PE_MAX_BYTES_KB, NTM_PREF_BLOCK_SIZE, true},
    {NTM_PE_UNLOAD, 31, NTM_PE_MAX_SECONDS, NTM_PREF_UNLOAD_DELAY, false},
    {NTM_PE_WRITE_DELAY, 32, NTM_PE_MAX_SECONDS, NTM_PREF_WRITE_DELAY, false},
    {NTM_PE_KEEP_OPEN, 34, NTM_PE_MAX_SECONDS, NTM_PREF_KEEP_OPEN, false},
    {NTM_PE_WRITE_BACK, 42, NTM_PE_MAX_SECONDS, NTM_PREF_WRITE_BACK, false},
};
constexpr int16_t kFolderLabel = 33;
// Tab order; 0 stands for the field list.
constexpr uint16_t kTabOrder[] = {NTM_PE_CACHE_KB, NTM_PE_WRITE_BACK, NTM_PE_MEMORY_KB, NTM_PE_BLOCK_KB,
                                  NTM_PE_WRITE_DELAY, NTM_PE_UNLOAD, NTM_PE_LIST, NTM_PE_KEEP_OPEN,
                                  NTM_PE_NAME, NTM_PE_SIZE};

N_TN *fieldOf(CPWIND *w, uint16_t index) { return N_TN_OF(CP_ELEMENT_FIND_BY_INDEX(w->elements, index)); }

// Converts the typed text first, so that the value returned is what the field shows now and not an
// earlier one. A missing field counts as 0.
double numberOf(CPWIND *w, uint16_t index)
{
    N_TN *tn = fieldOf(w, index);
    if (!tn) return 0;
    _N_TN_TEXTTOVAL(tn);
    return tn->value;
}

void setNumber(CPWIND *w, uint16_t index, double value)
{
    if (N_TN *tn = fieldOf(w, index)) N_TN_SETVAL(tn, value);
}

// Relies on the string types having consecutive numbers from NTM_TYPE_STR15 to NTM_TYPE_STR255.
bool isString(uint16_t type) { return type >= NTM_TYPE_STR15 && type <= NTM_TYPE_STR255; }

// Falls back to row 0 when the list has no selection or its row lies past the last working field.
// The result is null only when the working copy has no field array. The pointer goes into that
// array, so it must not be kept across adding, deleting or moving a field.
NTM_FIELD *selected(NTM_PREF_EDIT *s, uint32_t *row = nullptr)
{
    uint32_t r = 0;
    if (!N_RV_GET_FIRST_SELECTED_X(&s->list, &r) || r >= s->work.d.fieldCount) r = 0;
    if (row) *row = r;
    return s->work.fields ? &s->work.fields[r] : nullptr;
}

void showFolder(CPWIND *w, NTM_PREF_EDIT *s)
{
    std::string path;
    if (s->useFolder) FT_SPEC_TO_PATH(&s->folder, path);
    // Keeps the end of the path, which tells folders apart better than its start. A path of 40
    // characters loses its first 7 and shows the last 33.
    if (path.size() > NTM_PE_FOLDER_CHARS) path = path.substr(path.size() - NTM_PE_FOLDER_CHARS);
    uint8_t text[256];
    STR_C2P(path.c_str(), text);
    if (N_TN *tn = fieldOf(w, NTM_PE_FOLDER)) N_TN_SETTEXT(tn, text);
}

// The selected field's boxes, type, name and size.
void showField(CPWIND *w, NTM_PREF_EDIT *s)
{
    uint32_t row = 0;
    const NTM_FIELD *f = selected(s, &row);
    if (!f) return;
    // While this is set, value messages for type, name and size are ignored; otherwise filling the
    // controls could be taken for edits and mark the layout as changed.
    s->showing = 1;
    for (const FlagBox &box : kFlagBoxes) CP_ELEMENT_SETVAL(w, box.index, (f->flags & box.flag) ? 1 : 0);
    // Row 0 is the header field: it cannot be retyped, resized, made unique or indexed here, and
    // deleteField and moveField leave it in place. System fields keep their type and size too, but
    // can be moved.
    const bool header = row == 0, system = (f->flags & NTM_FIELD_F_SYSTEM) != 0;
    CP_ELEMENT_SETSTATE(w, NTM_PE_UNIQUE, !header);
    CP_ELEMENT_SETSTATE(w, NTM_PE_INDEXED, !header);
    CP_ELEMENT_SETSTATE(w, NTM_PE_CASE, isString(f->type));
    CP_ELEMENT_SETSTATE(w, NTM_PE_TYPE, !header && !system);
    // The size can be typed for blobs alone; for other types it follows from the type, as
    // typeChosen sets it.
    CP_ELEMENT_SETSTATE(w, NTM_PE_SIZE, f->type == NTM_TYPE_BLOB && !header && !system);
    if (s->typePopup) N_PU_SETVAL(s->typePopup, f->type);
    if (N_TN *tn = fieldOf(w, NTM_PE_NAME)) N_TN_SETTEXT(tn, f->name);
    setNumber(w, NTM_PE_SIZE, f->size);
    s->showing = 0;
}

void flagBoxHit(CPWIND *w, NTM_PREF_EDIT *s)
{
    s->flagsChanged = 1;
    for (uint16_t i = 0; i < s->work.d.fieldCount; i++) s->work.fields[i].flags &= ~NTM_FIELD_F_DEFAULT_SORT;
    NTM_FIELD *f = selected(s);
    if (!f) return;
    for (const FlagBox &box : kFlagBoxes) {
        if (CP_ELEMENT_GETVAL(w, box.index)) f->flags |= box.flag;
        else f->flags &= ~box.flag;
    }
}

// Called by the handlers after a change to the number, order, name, type or size of fields. The
// mark is never taken back while the dialog is open, so undoing an edit by hand still leads to the
// conversion question.
void layoutChanged(NTM_PREF_EDIT *s)
{
    s->layoutChanged = 1;
    N_RV_REDRAW(&s->list);
}

void newField(CPWIND *w, NTM_PREF_EDIT *s)
{
    const uint32_t id = _NTM_BASE_PREF_NEW_FIELD_ID(&s->work);
    if (!_NTM_BASE_FIELD_ADD(&s->work, id, GETRESSTR(NTM_BASE_MON_STRINGS, NTM_PE_STR_NEW_FIELD), NTM_TYPE_STR31, 0,
                             0))
        return;   // logged; nothing changes
    // The list holds only a row count and draws names from s->work, so the count has to follow
    // each addition or removal.
    N_RV_SETMAX(&s->list, s->work.d.fieldCount);
    layoutChanged(s);
    showField(w, s);
}

void deleteField(CPWIND *w, NTM_PREF_EDIT *s)
{
    uint32_t row = 0;
    selected(s, &row);
    // The header in row 0 stays, and so does the last remaining field.
    if (s->work.d.fieldCount < 2 || row == 0) return;
    NTM_FIELD *f = s->work.fields;
    // Closes the gap. With 5 fields and row 2 deleted, 5 - 2 - 1 = 2 fields move down one place;
    // for the last row the count is 0 and nothing moves.
    memmove(f + row, f + row + 1, (s->work.d.fieldCount - row - 1) * sizeof(NTM_FIELD));
    s->work.d.fieldCount--;
    N_RV_SETMAX(&s->list, s->work.d.fieldCount);
    // The deleted row may have been the last one, so the selection returns to a row that is sure
    // to exist before showField reads it.
    N_RV_SELECT_ITEM(&s->list, 0);
    layoutChanged(s);
    showField(w, s);
}

// Takes the field out and shifts those between the two rows by one place. From 1 to 3, the fields
// H A B C become H B C A; from 3 to 1 they become H C A B. Neither row may be 0, so the header
// remains first.
void moveField(CPWIND *w, NTM_PREF_EDIT *s, uint32_t from, uint32_t to)
{
    const uint32_t n = s->work.d.fieldCount;
    if (from == 0 || to == 0 || from >= n || to >= n || from == to) return;
    NTM_FIELD *f = s->work.fields;
    // Saved by value because the memmove below overwrites its place.
    const NTM_FIELD moving = f[from];
    if (from < to) memmove(f + from, f + from + 1, (to - from) * sizeof(NTM_FIELD));
    else memmove(f + to + 1, f + to, (from - to) * sizeof(NTM_FIELD));
    f[to] = moving;
    N_RV_SELECT_ITEM(&s->list, to);
    layoutChanged(s);
    showField(w, s);
}

void typeChosen(CPWIND *w, NTM_PREF_EDIT *s)
{
    NTM_FIELD *f = selected(s);
    if (!s->typePopup || !f) return;
    f->type = N_PU_GETVAL(s->typePopup);
    uint32_t size = 0;
    // Types without a size of their own leave the old size standing, which the user can then edit
    // if the type is a blob.
    if (_NTM_BASE_FIELD_SIZE_BY_TYPE(f->type, &size)) f->size = size;
    layoutChanged(s);
    showField(w, s);
}

// Handles typing in the name and size fields. Text equal to what the field already holds does not
// count as a change, so the conversion question is not raised for it.
void textChanged(CPWIND *w, NTM_PREF_EDIT *s, uint16_t index)
{
    uint32_t row = 0;
    NTM_FIELD *f = selected(s, &row);
    if (!f || s->showing) return;
    if (index == NTM_PE_NAME) {
        uint8_t name[256];
        if (N_TN *tn = fieldOf(w, NTM_PE_NAME)) N_TN_GETTEXT(tn, name);
        else return;
        if (STR_COMPARE_CASE(name, f->name) == 0) return;
        STR_COPY_MAX(f->name, name, NTM_PE_NAME_CHARS);
    } else {
        const auto size = uint32_t(numberOf(w, NTM_PE_SIZE));
        // An empty or zero size is passed over, so clearing the field in order to type a new
        // number does not leave a blob of size 0 behind.
        if (!size || size == f->size || f->type != NTM_TYPE_BLOB || row == 0) return;
        f->size = size;
    }
    layoutChanged(s);
}

void chooseFolder(CPWIND *w, NTM_PREF_EDIT *s)
{
    CP_FSSPEC spec{};
    if (FT_GET_DIRECTORY(&spec) == 1) {
        s->folder = spec;
        s->useFolder = 1;
    } else {
        // Leaving the folder dialog without a choice switches the alternative folder off. The old
        // folder stays in s->folder, but showFolder then shows an empty text.
        s->useFolder = 0;
    }
    showFolder(w, s);
}

// Answers CP_WM_INIT. The controls are made first and filled last, because showFolder and
// showField look them up by index and skip those that are not there.
void setUp(CPWIND *w, NTM_PREF_EDIT *s)
{
    NTM_TABLE *t = s->table;
    s->layoutChanged = s->flagsChanged = 0;
    // Copied as bytes, since the preferences are one byte block addressed by offset;
    // storePreferences writes the folder back in the same way.
    memcpy(&s->folder, t->prefs + NTM_PREF_ALT_FOLDER, sizeof s->folder);
    s->useFolder = NTM_PREF_GET8(t, NTM_PREF_USE_ALT);
    CP_ELEMENT_ADD(w, CP_ELEMENT_T_GROUP, NTM_PE_PREFS_FRAME, nullptr, 0, nullptr, nullptr);
    CP_ELEMENT_SET_PROPERTY(w, NTM_PE_PREFS_FRAME, kPropTitle,
                            GETRESSTR(NTM_BASE_MON_STRINGS, NTM_PE_STR_PREFS_FRAME));
    CP_ELEMENT_ADD(w, CP_ELEMENT_T_GROUP, NTM_PE_FIELD_FRAME, nullptr, 0, nullptr, nullptr);
    CP_ELEMENT_SET_PROPERTY(w, NTM_PE_FIELD_FRAME, kPropTitle,
                            GETRESSTR(NTM_BASE_MON_STRINGS, NTM_PE_STR_FIELD_FRAME));

    N_RV &rv = s->list;
    rv = {};
    rv.element = NTM_PE_LIST;
    rv.vBar = NTM_PE_LIST_BAR;
    rv.addButton = NTM_PE_NEW;
    rv.removeButton = NTM_PE_DELETE;
    rv.columnCount = 1;
    rv.slots[0] = {kListWidth, 0};
    rv.headerHeight = uint16_t(ap.fontSize[0] + 4);
    // Lets _NTM_BASE_PREF_EDITHOOKRV find the working fields. It is set before the list is
    // initialised, so the state is there from the first cell drawn.
    rv.userData = reinterpret_cast<uintptr_t>(s);
    N_RV_INIT_EXTENDED(&rv, w, _NTM_BASE_PREF_EDITHOOKRV, kListOptions);
    N_RV_SETMAX(&rv, s->work.d.fieldCount);
    N_RV_SELECT_ITEM(&rv, 0);
    CP_ELEMENT_SETSTATE(w, NTM_PE_DELETE, 1);

    for (const NumberField &n : kNumbers) {
        N_TN *tn = N_TN_INIT_STR(nullptr, w, n.index, NTM_BASE_MON_STRINGS, n.label, N_TN_K_INT, N_TN_O_SINGLE,
                                 nullptr, nullptr, 0, 0, n.maximum);
        const uint32_t value = NTM_PREF_GET(t, n.offset);
        // Whole kilobytes, rounded down by integer division.
        if (tn) N_TN_SETVAL(tn, n.kilobytes ? value / kKB : value);
    }
    // Shown, never typed: a click on it chooses the folder.
    if (N_TN *folder = N_TN_INIT_STR(nullptr, w, NTM_PE_FOLDER, NTM_BASE_MON_STRINGS, kFolderLabel, N_TN_K_TEXT,
                                     N_TN_O_SINGLE, nullptr, nullptr, 0, 0, NTM_PE_FOLDER_CHARS))
        folder->state |= N_TN_S_READONLY;
    N_TN_INIT_STR(nullptr, w, NTM_PE_NAME, NTM_BASE_MON_STRINGS, NTM_PE_STR_NAME, N_TN_K_TEXT, N_TN_O_SINGLE,
                  nullptr, nullptr, 0, 0, NTM_PE_NAME_CHARS);
    N_TN_INIT_STR(nullptr, w, NTM_PE_SIZE, NTM_BASE_MON_STRINGS, NTM_PE_STR_SIZE, N_TN_K_INT, N_TN_O_SINGLE,
                  nullptr, nullptr, 0, 1, NTM_PE_MAX_BYTES_KB);
    s->typePopup = N_PU_INIT(nullptr, NTM_PREF_EDIT_TYPE_MENU, w, NTM_PE_TYPE, 0);
    for (const PrefBox &box : kPrefBoxes) CP_ELEMENT_SETVAL(w, box.index, NTM_PREF_GET8(t, box.offset) ? 1 : 0);
    for (uint16_t index : kTabOrder) CP_WIND_ADD_FOCUS(w, index);
    showFolder(w, s);
    showField(w, s);
}

// The preferences from the dialog into the table, saved and applied.
void storePreferences(CPWIND *w, NTM_PREF_EDIT *s)
{
    NTM_TABLE *t = s->table;
    for (const PrefBox &box : kPrefBoxes) NTM_PREF_SET8(t, box.offset, CP_ELEMENT_GETVAL(w, box.index) ? 1 : 0);
    for (const NumberField &n : kNumbers) {
        const double v = numberOf(w, n.index);
        // Multiplied in 64 bits, since the largest number the field takes would overflow 32 bits.
        // 4194304 KB gives 4294967296, one more than fits, and is stored as 4294967295.
        const uint64_t value = n.kilobytes ? uint64_t(v) * kKB : uint64_t(v);
        NTM_PREF_SET(t, n.offset, value > UINT32_MAX ? UINT32_MAX : uint32_t(value));
    }
    memcpy(t->prefs + NTM_PREF_ALT_FOLDER, &s->folder, sizeof s->folder);
    NTM_PREF_SET8(t, NTM_PREF_USE_ALT, s->useFolder);
    // Saved and applied only after all the values are in the block, so that neither step works
    // from a half-updated set.
    _NTM_DISK_SAVE_PREF(t);
    _NTM_BASE_TABLE_APPLY_PREFS(t);
}

// The flags of the working fields given to the table's own fields (both
// layouts); a change of an index bit re-indexes the table at once.
void storeFlags(NTM_PREF_EDIT *s)
{
    NTM_TABLE *t = s->table;
    bool indexesChanged = false;
    // Matching by position is right here because okHit calls this only when the layout is
    // unchanged, so row i is the same field in both descriptors.
    for (uint16_t i = 0; i < s->work.d.fieldCount && i < t->live.d.fieldCount; i++) {
        NTM_FIELD &live = t->live.fields[i];
        const uint32_t flags = s->work.fields[i].flags;
        // The XOR leaves the bits that differ, and the mask keeps those that decide indexes.
        // Switching "hidden" alone gives 0 and no re-indexing; switching "unique" does not.
        if ((live.flags ^ flags) & NTM_PE_INDEX_FLAGS) indexesChanged = true;
        live.flags = flags;
        // The view layout is searched by field id, not by position. Only the bits with boxes are
        // replaced there, so its other flags survive.
        if (NTM_FIELD *view = NTM_DESC_FIELD_GET(&t->view, live.fieldId))
            view->flags = (view->flags & ~NTM_PE_FIELD_FLAGS) | (flags & NTM_PE_FIELD_FLAGS);
    }
    _NTM_DISK_SAVE_DESC(t);
    if (indexesChanged && t->base) NTM_BASE_TABLE_REINDEX(t->base, t->live.d.tableId);
}

void okHit(CPWIND *w, NTM_PREF_EDIT *s)
{
    NTM_TABLE *t = s->table;
    // Comes before the question, so the preferences are kept even if the conversion is declined,
    // and before the conversion, after which s->table is null.
    storePreferences(w, s);
    if (s->layoutChanged) {
        if (CP_STDDLG_ASK_QUESTION(GETRESSTR(NTM_BASE_MON_STRINGS, NTM_PE_STR_CONVERT), 0, 0) == 1 && t->base) {
            CP_WIND_HIDE(w);
            // Reads s->work, which _NTM_BASE_PREF_EDIT disposes of only after the dialog has
            // returned.
            NTM_BASE_TABLE_CONVERT(t->base, t->live.d.tableId, &s->work, nullptr, 0, 0);
            s->table = nullptr;   // made anew by the conversion
        }
    } else if (s->flagsChanged) {
        CP_STDDLG_ALERT(nullptr, NTM_BASE_MON_STRINGS, NTM_PE_STR_FLAGS_SAVED, 0);
        storeFlags(s);
    }
    CP_DLG_DONE(w, 1);
}

}  // namespace

uint32_t _NTM_BASE_PREF_NEW_FIELD_ID(const NTM_DESC *d)
{
    // Starts at the field count and steps past ids in use. With four fields whose ids are 0, 1, 2
    // and 4, it tries 4, finds it taken and returns 5. The loop ends because a descriptor has
    // finitely many fields.
    for (uint32_t id = d->d.fieldCount;; id++) {
        if (!NTM_DESC_FIELD_GET(d, id)) return id;
    }
}

NTM_PREF_EDIT *_NTM_BASE_PREF_EDIT_STATE(void) { return sOpen ? &sEdit : nullptr; }

void _NTM_BASE_PREF_EDITHOOKRV(N_RV *rv, uint16_t code, uint16_t row, uint16_t column, CP_RECT cell, uint32_t)
{
    auto *s = reinterpret_cast<NTM_PREF_EDIT *>(rv->userData);
    // The row is checked against the working copy, so a draw request for a row that no longer
    // exists reads nothing.
    if (code != N_RV_CODE_CELL || column != 0 || !s || row >= s->work.d.fieldCount) return;
    N_RV_DRAW_TEXT(rv, s->work.fields[row].name, int16_t(cell.right - 2));
}

uint32_t _NTM_BASE_PREF_EDITHOOK(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e, uintptr_t b,
                                 void *user)
{
    auto *s = static_cast<NTM_PREF_EDIT *>(user);
    switch (msg) {
    case CP_WM_INIT: setUp(w, s); break;
    case CP_WM_RVSELECT:
        showField(w, s);   // the list is the only row view
        break;
    case CP_WM_RVMOVED:
        if (index == NTM_PE_LIST) {
            // a is the old row and b the new one. The cast to uint16_t keeps a row above 32767
            // from turning negative.
            moveField(w, s, uint16_t(a), uint32_t(b));
            return 1;
        }
        break;
    case CP_WM_VALUE:
        // The showing mark is tested here because typeChosen does not test it; textChanged does so
        // itself.
        if (index == NTM_PE_TYPE && !s->showing) typeChosen(w, s);
        else if (index == NTM_PE_NAME || index == NTM_PE_SIZE) textChanged(w, s, uint16_t(index));
        break;
    case CP_WM_HIT:
        switch (index) {
        case NTM_PE_OK: okHit(w, s); return 1;
        case NTM_PE_CANCEL: CP_DLG_DONE(w, 0); return 1;
        case NTM_PE_LIST: {
            const uint32_t r = N_RV_HANDLE_EXTENDED(&s->list, nullptr, N_RV_BUILTIN_DRAG, nullptr);
            if (r == N_RV_R_CHANGED || r == N_RV_R_SAME) showField(w, s);
            return 1;
        }
        case NTM_PE_NEW: newField(w, s); return 1;
        case NTM_PE_DELETE: deleteField(w, s); return 1;
        case NTM_PE_FOLDER: chooseFolder(w, s); return 1;
        case NTM_PE_LIST_ALL:
        case NTM_PE_FLAG_100: {
            // The standard handling comes first because it switches the box; the value read
            // afterwards is the new one. These two boxes exclude each other: turning one on turns
            // the other off, while both may be off.
            const uint32_t rc = CP_WIND_STD_EVENT(w, msg, a, index, e, b);
            if (CP_ELEMENT_GETVAL(w, uint32_t(index)))
                CP_ELEMENT_SETVAL(w, index == NTM_PE_LIST_ALL ? NTM_PE_FLAG_100 : NTM_PE_LIST_ALL, 0);
            return rc;
        }
        default:
            for (const FlagBox &box : kFlagBoxes) {
                if (box.index != index) continue;
                // As above, the box must have its new value before flagBoxHit reads the boxes into
                // the field.
                const uint32_t rc = CP_WIND_STD_EVENT(w, msg, a, index, e, b);
                flagBoxHit(w, s);
                return rc;
            }
            break;
        }
        break;
    case CP_WM_CLOSE: CP_DLG_DONE(w, 0); return 1;
    default: break;
    }
    return CP_WIND_STD_EVENT(w, msg, a, index, e, b);
}

int32_t _NTM_BASE_PREF_EDIT(NTM_TABLE *table)
{
    if (!table || sOpen) return 0;
    sEdit = {};
    sEdit.table = table;
    // sOpen is set only after the copy has succeeded, so a failure here does not block the next
    // call.
    if (!NTM_DESC_COPY(&sEdit.work, &table->live)) return 0;
    sOpen = true;
    const uint32_t result = CP_DLG_DO(NTM_PREF_EDIT_DLOG, kDialogKind, _NTM_BASE_PREF_EDITHOOK, &sEdit);
    // Must come before sEdit is cleared, which would lose the pointer to the copied fields.
    NTM_DESC_DISPOSE(&sEdit.work);
    sOpen = false;
    sEdit = {};
    return result == 1 ? 1 : 0;
}
