/*
 * ioportprefs.cpp -- a GPI/GPO port's settings dialog (see ioportprefs.h).
 */
#include "ui/devices/ioportprefs.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "commui/hostsel.h"
#include "controls/fieldvalue.h"
#include "controls/popup.h"
#include "controls/ppdialog.h"
#include "controls/rowedit.h"
#include "controls/rowview.h"
#include "controls/textfield.h"
#include "core/codes.h"
#include "core/strings.h"
#include "draw/draw.h"
#include "gui/element.h"
#include "gui/elemvalue.h"
#include "gui/prefpanels.h"

namespace {
// Edits an I/O port's settings and string table on a heap copy that the three panels share, and
// writes both back only when the dialog is confirmed. Each panel hook receives that copy as its
// user pointer: "Main" and "Invert" fill their elements on init and read them back on pane done,
// while "Names" writes each cell as its edit ends. "Names" also keeps its view and edit state in
// one static, because the row view's draw callback gets no user pointer. The kind stored by "Main"
// decides what the other two list, so they read it from the copy when they open.
const uint8_t kTitle[] = "\x12" "I/O Port Settings:";
// The leading byte is the length, 0x1A for the 26 characters that follow, and has to change with
// the text.
const uint8_t kPrompt[] = "\x1A" "Select I/O Port Connection";
// Six byte ports of eight channels make the 48 channels, and each has an In and an Out element on
// "Main".
constexpr uint32_t kBytePorts = 6;
constexpr int16_t kDebounceMax = 100, kBoards = 8;
constexpr uint16_t kRowHeight = 16;

bool hasAddress(int16_t kind) { return kind == IOPORT_K_PARALLEL || (kind >= IOPORT_K_LINES && kind <= IOPORT_K_STRINGS); }
bool hasPairs(int16_t kind) { return kind == IOPORT_K_DIO48 || kind == IOPORT_K_DIO_PINS; }
bool hasBoard(int16_t kind) { return kind >= IOPORT_K_DIO48 && kind <= IOPORT_K_DIO_PINS; }
// A stored kind outside the known range is treated as no kind, so the menu and the tests on kind
// only meet values they know.
int16_t kindOf(const IOPORT_SETUP &s) { return s.kind >= IOPORT_K_NONE && s.kind <= IOPORT_K_STRINGS ? int16_t(s.kind) : int16_t(IOPORT_K_NONE); }

// Returns buf itself so the conversion can sit inside a call; buf has to hold the length byte as
// well as the text.
uint8_t *pstr(const char *c, uint8_t *buf)
{
    STR_C2P(c, buf);
    return buf;
}

// The number a channel goes by: its pin on the pin board.
int32_t pinOf(int16_t kind, int32_t channel)
{
    return kind == IOPORT_K_DIO_PINS ? _IOPORT_1751_PIN_MAP(channel, 0) : channel;
}

/* ---- "Main" ------------------------------------------------------------------------------------- */

int16_t chosenKind(CPWIND *w)
{
    // Reads the menu and not the settings, since the copy keeps the old kind until the pane is
    // done. A missing menu or a value out of range gives no kind.
    CPELEMENT *e = CP_ELEMENT_FIND_BY_INDEX(w->elements, IOPORT_MAIN_E_KIND);
    const auto *pu = e ? static_cast<const N_PU *>(e->hookData) : nullptr;
    const uint16_t k = pu ? N_PU_GETVAL(pu) : 0;
    return k >= IOPORT_K_NONE && k <= IOPORT_K_STRINGS ? int16_t(k) : int16_t(IOPORT_K_NONE);
}

// Runs on opening and again on each choice of kind; it only switches elements on or off, so the
// values in disabled ones are kept and still read by mainConfirmed.
void enableFor(CPWIND *w, int16_t kind)
{
    CP_ELEMENT_SETSTATE(w, IOPORT_MAIN_E_CONNECTION, hasAddress(kind));
    for (uint32_t p = 0; p < kBytePorts; p++) {
        CP_ELEMENT_SETSTATE(w, uint32_t(IOPORT_MAIN_E_IN + 2 * p), hasPairs(kind));
        CP_ELEMENT_SETSTATE(w, uint32_t(IOPORT_MAIN_E_IN + 2 * p + 1), hasPairs(kind));
    }
    CP_ELEMENT_SETSTATE(w, IOPORT_MAIN_E_BOARD, hasBoard(kind));
}

void numberField(CPWIND *w, int16_t element, const char *label, double lo, double hi, double value)
{
    uint8_t text[64];
    STR_C2P(label, text);
    if (N_TN *t = N_TN_INIT(nullptr, w, uint32_t(element), text, N_TN_K_INT, N_TN_O_SINGLE, nullptr, nullptr, 0, lo, hi))
        N_TN_SETVAL(t, value);   // held to the range
}

// Returns the field's number held to lo..hi, or otherwise, unclamped, when the element carries no
// number field.
int32_t numberOf(CPWIND *w, int16_t element, int32_t lo, int32_t hi, int32_t otherwise)
{
    N_TN *t = N_TN_OF(CP_ELEMENT_FIND_BY_INDEX(w->elements, uint32_t(element)));
    if (!t) return otherwise;
    // The typed text becomes the value only here; without this call t->value could lag behind what
    // the field shows.
    _N_TN_TEXTTOVAL(t);
    return std::clamp(int32_t(t->value), lo, hi);
}

void mainOpening(CPWIND *w, const IOPORT_SETUP &s)
{
    if (N_PU *pu = N_PU_INIT(nullptr, IOPORT_PREFS_KIND_MENU, w, IOPORT_MAIN_E_KIND, 0)) N_PU_SETVAL(pu, kindOf(s));
    for (uint32_t p = 0; p < kBytePorts; p++) {
        const uint32_t in = uint32_t(IOPORT_MAIN_E_IN + 2 * p), out = in + 1;
        // In and Out of a byte port share group p + 1, so each port is its own pair; port 2 has
        // elements 7 and 8 in group 3.
        CP_ELEMENT_SETGROUP(w, in, int16_t(p + 1));
        CP_ELEMENT_SETGROUP(w, out, int16_t(p + 1));
        // Bit p of the mask set means byte port p is an output: a mask of 0x05 shows ports 0 and 2
        // as Out and the other four as In.
        const bool isOut = (s.outputMask >> p) & 1;
        CP_ELEMENT_SETVAL(w, in, !isOut);
        CP_ELEMENT_SETVAL(w, out, isOut);
    }
    numberField(w, IOPORT_MAIN_E_DEBOUNCE, "Dither Delay (Ticks)", 0, kDebounceMax, s.debounce);
    // The board is stored from 0 and shown from 1, so a stored 0 appears as 1; mainConfirmed takes
    // the 1 off again.
    numberField(w, IOPORT_MAIN_E_BOARD, "Board#", 1, kBoards, s.board + 1);
    enableFor(w, kindOf(s));
}

// The pane's elements are read back into the copy. Only the Out element of each pair is asked, as
// In is its opposite.
void mainConfirmed(CPWIND *w, IOPORT_SETUP *s)
{
    s->kind = chosenKind(w);
    s->debounce = int16_t(numberOf(w, IOPORT_MAIN_E_DEBOUNCE, 0, kDebounceMax, s->debounce));
    // The fallback is also counted from 1, so the final - 1 leaves the stored board unchanged when
    // the field is missing.
    s->board = int16_t(numberOf(w, IOPORT_MAIN_E_BOARD, 1, kBoards, s->board + 1) - 1);
    uint32_t mask = 0;
    for (uint32_t p = 0; p < kBytePorts; p++)
        if (CP_ELEMENT_GETVAL(w, uint32_t(IOPORT_MAIN_E_IN + 2 * p + 1))) mask |= 1u << p;
    // The string device has no In/Out choice on the panel: all six byte ports are marked as
    // outputs, whatever the pairs held.
    s->outputMask = s->kind == IOPORT_K_STRINGS ? 0x3F : mask;
}

/* ---- "Names" ------------------------------------------------------------------------------------ */

// The panel shown: the rows it lists and the cell being edited.
struct Names {
    // Borrowed from the dialog, which keeps it alive until the panels are gone.
    IOPORT_PREFS_WORK *work;
    N_RV *rows;
    // The row and column are remembered when an edit begins, because the end message is answered
    // from them and not from the selection.
    uint32_t editRow;
    uint16_t editColumn;
    // The row view edits this buffer, not the cell; the text reaches the copy when the entry ends.
    uint8_t editText[256];
};
// One static means one names panel at a time; it is all zero while none is shown.
Names sNames;

bool strings(const Names &n) { return n.work && kindOf(n.work->setup) == IOPORT_K_STRINGS; }
uint32_t rowCount(const Names &n) { return strings(n) ? IOPORT_CHANNELS : IOPORT_OUT_NAMES; }
// One less than the entry size leaves room for the length byte in front of the text.
uint32_t maxOf(const Names &n) { return strings(n) ? IOPORT_ENTRY_SIZE - 1 : IOPORT_OUT_NAME_MAX; }

// The text a cell edits: an output name or a string table entry.
uint8_t *cellOf(Names &n, uint32_t row, uint16_t column)
{
    // Both tables are bounded by this row check, eight names or 48 channels; the pin column is
    // computed and has no text to edit.
    if (!n.work || row >= rowCount(n) || column == IOPORT_NAMES_C_PIN) return nullptr;
    if (!strings(n)) return column == IOPORT_NAMES_C_NAME ? n.work->setup.outNames[row] : nullptr;
    if (column > IOPORT_NAMES_C_DOWN) return nullptr;
    // Each channel has two neighbouring entries, Up then Down: row 3 (channel 4) Down is entry 2 *
    // 3 + 1 = 7.
    return n.work->table + (2 * row + (column == IOPORT_NAMES_C_DOWN ? 1 : 0)) * IOPORT_ENTRY_SIZE;
}

void drawName(N_RV *rv, uint16_t code, uint16_t row, uint16_t column, CP_RECT r, uint32_t)
{
    CPGDI *g = N_RV_GET_GDI(rv);
    if (!g) return;
    uint8_t text[256];
    if (code == N_RV_CODE_HEADER) {
        const char *h = column == IOPORT_NAMES_C_PIN ? "Pin" : !strings(sNames) ? "Name" : column == IOPORT_NAMES_C_UP ? "Up" : "Down";
        DRW_STRING_BOX(g, pstr(h, text), r, 0);
        return;
    }
    // A row view may ask for rows past the list; those are left blank.
    if (code != N_RV_CODE_CELL || row >= rowCount(sNames)) return;
    if (column == IOPORT_NAMES_C_PIN) {
        char pin[16];
        // Rows count from 0 and channels from 1, hence row + 1 before the pin lookup.
        snprintf(pin, sizeof pin, "%d", int(pinOf(kindOf(sNames.work->setup), row + 1)));
        pstr(pin, text);
    } else if (const uint8_t *cell = cellOf(sNames, row, column)) {
        STR_COPY_MAX(text, cell, maxOf(sNames));
    } else {
        return;
    }
    r.left = int16_t(r.left + 3);
    DRW_STRING_BOX(g, text, r, 0);
}

void namesOpening(CPWIND *w, IOPORT_PREFS_WORK *work)
{
    sNames = {};
    // Has to come before the column count and the view's creation, since strings() and drawName
    // both look at sNames.work.
    sNames.work = work;
    const uint16_t columns = strings(sNames) ? 3 : 2;
    sNames.rows = N_RV_INIT_NEW(w, IOPORT_NAMES_E_ROWS, IOPORT_NAMES_E_BAR, 0, 0, 0, 0, 0, columns, 0, drawName, 0);
    if (!sNames.rows) return;
    sNames.rows->rowHeight = kRowHeight;
    sNames.rows->headerHeight = kRowHeight;
    sNames.rows->slots[0].width = 40;
    // Either layout fills the same width: 40 + 2 * 160 or 40 + 320, 360 in all.
    for (uint16_t c = 1; c < columns; c++) sNames.rows->slots[c].width = columns == 3 ? 160 : 320;
    N_RV_SETMAX(sNames.rows, rowCount(sNames));
}

// A click on a text cell of the selected row edits it in place.
void namesHit(void)
{
    // The result N_RV_R_SAME is required, so the click that first selects a row does not also open
    // an editor.
    uint16_t column = 0, row = 0;
    if (!sNames.rows || N_RV_HANDLE_EXTENDED(sNames.rows, nullptr, nullptr, &column) != N_RV_R_SAME ||
        !N_RV_GET_FIRST_SELECTED(sNames.rows, &row))
        return;
    const uint8_t *cell = cellOf(sNames, row, column);
    // Null here is the pin column or a place outside the table, where nothing can be edited.
    if (!cell) return;
    sNames.editRow = row;
    sNames.editColumn = column;
    STR_COPY_MAX(sNames.editText, cell, maxOf(sNames));
    N_RV_HANDLE_TEXT_INPUT_BEGIN(sNames.rows, row, column, N_RV_EDIT_TEXT, 0, maxOf(sNames), sNames.editText, 0);
}

/* ---- "Invert" ----------------------------------------------------------------------------------- */

void invertOpening(CPWIND *w, const IOPORT_SETUP &s)
{
    const int16_t kind = kindOf(s);
    for (uint32_t n = 1; n <= IOPORT_CHANNELS; n++) {
        char label[16];
        // Pin board boxes carry the pin number; others carry byte port and channel, so channel 10
        // reads "1-10".
        if (kind == IOPORT_K_DIO_PINS) snprintf(label, sizeof label, "%d", int(pinOf(kind, int32_t(n))));
        else snprintf(label, sizeof label, "%d-%d", int((n - 1) / 8), int(n));
        uint8_t title[16];
        CP_ELEMENT_SET_PROPERTY(w, n, CP_ELEMENT_P_TITLE, pstr(label, title));
        // Channel n is bit (n - 1) % 8 of byte (n - 1) / 8: channel 10 is bit 1 of byte 1.
        CP_ELEMENT_SETVAL(w, n, (s.invert[(n - 1) / 8] >> ((n - 1) % 8)) & 1);
    }
}

void invertConfirmed(CPWIND *w, IOPORT_SETUP *s)
{
    // Cleared first because the loop only sets bits; a box now unchecked would otherwise keep its
    // old one.
    memset(s->invert, 0, sizeof s->invert);
    for (uint32_t n = 1; n <= IOPORT_CHANNELS; n++)
        if (CP_ELEMENT_GETVAL(w, n)) s->invert[(n - 1) / 8] = uint8_t(s->invert[(n - 1) / 8] | (1u << ((n - 1) % 8)));
}
}  // namespace

int32_t _IOPORT_PREFS_HOOK(IOPORT_SETUP *setup)
{
    if (!setup) return 0;
    // Starts zeroed, so a port without a string file begins with empty strings and the test for
    // any text below starts from nothing.
    auto *work = new IOPORT_PREFS_WORK{};
    work->setup = *setup;
    work->tableRead = IOPORT_TABLE_READ(setup->name, work->table);
    PP_DIALOG *d = PP_INIT(0, 0, kTitle);
    int32_t ok = 0;
    if (d) {
        IOPORT_PREFS_APPEND(d, work);
        // The panels hold the work pointer, so the dialog is run and killed before work is read
        // back and deleted.
        ok = PP_HANDLE_PANEL(d) ? 1 : 0;
        PP_KILL(d);
    }
    if (ok) {
        *setup = work->setup;
        // A port that never had strings gets no file of empty ones.
        const bool any = std::any_of(work->table, work->table + IOPORT_TABLE_SIZE, [](uint8_t b) { return b != 0; });
        // A table that was read is written even when now empty, so clearing all strings takes
        // effect in the file.
        if (work->tableRead || any) IOPORT_TABLE_WRITE(setup->name, work->table);
    }
    delete work;
    return ok;
}

// The order of the calls is the order of the panels. All three get the same work, which is how a
// kind stored by "Main" reaches the others.
void IOPORT_PREFS_APPEND(PP_DIALOG *d, IOPORT_PREFS_WORK *work)
{
    if (!d || !work) return;
    PP_ADD_PANEL(d, reinterpret_cast<const uint8_t *>("\x04" "Main"), IOPORT_PREFS_MAIN_DITL, 0, _IOPORT_PREFS_MAIN,
                 work, IOPORT_PREFS_PANEL_MAIN);
    PP_ADD_PANEL(d, reinterpret_cast<const uint8_t *>("\x05" "Names"), IOPORT_PREFS_NAMES_DITL, 0, _IOPORT_PREFS_NAMES,
                 work, IOPORT_PREFS_PANEL_NAMES);
    PP_ADD_PANEL(d, reinterpret_cast<const uint8_t *>("\x06" "Invert"), IOPORT_PREFS_INVERT_DITL, 0,
                 _IOPORT_PREFS_INVERT, work, IOPORT_PREFS_PANEL_INVERT);
}

uint32_t _IOPORT_PREFS_MAIN(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e, uintptr_t b, void *user)
{
    auto *work = static_cast<IOPORT_PREFS_WORK *>(user);
    if (!work) return CP_WIND_STD_EVENT(w, msg, a, index, e, b);
    switch (msg) {
    case CP_WM_INIT: mainOpening(w, work->setup); break;
    case CP_WM_VALUE:
        if (index == IOPORT_MAIN_E_KIND && a) {   // the user's choice
            enableFor(w, chosenKind(w));
            return 1;
        }
        break;
    case CP_WM_HIT:
        if (index == IOPORT_MAIN_E_CONNECTION) {
            // Edits the address in the copy at once, without waiting for pane done; a cancelled
            // dialog still drops it with the copy.
            CLS_SELECT_HOST(&work->setup.adr, kPrompt);
            return 1;
        }
        break;
    case CP_WM_PANEDONE: mainConfirmed(w, &work->setup); break;
    default: break;
    }
    return CP_WIND_STD_EVENT(w, msg, a, index, e, b);
}

uint32_t _IOPORT_PREFS_NAMES(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e, uintptr_t b, void *user)
{
    auto *work = static_cast<IOPORT_PREFS_WORK *>(user);
    switch (msg) {
    case CP_WM_INIT:
        if (work) namesOpening(w, work);
        break;
    case CP_WM_HIT:
        if (index == IOPORT_NAMES_E_ROWS) {
            namesHit();
            return 1;
        }
        break;
    case CP_WM_RVENTRYEND:
        // cellOf checks row and column again before the text is stored, and gives null once the
        // state has been cleared.
        if (index == IOPORT_NAMES_E_ROWS)
            if (uint8_t *cell = cellOf(sNames, sNames.editRow, sNames.editColumn))
                STR_COPY_MAX(cell, sNames.editText, maxOf(sNames));
        return 0;
    case CP_WM_KILLED:
        // The view has to drop its text input while sNames still names it; clearing afterwards
        // makes later calls find no view and no work.
        if (sNames.rows) _N_RV_FORGET_TEXT_INPUT(sNames.rows);
        sNames = {};
        break;
    default: break;
    }
    return CP_WIND_STD_EVENT(w, msg, a, index, e, b);
}

uint32_t _IOPORT_PREFS_INVERT(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e, uintptr_t b,
                              void *user)
{
    auto *work = static_cast<IOPORT_PREFS_WORK *>(user);
    // Init and pane done both go on to the standard handler after the panel's own work.
    if (work && msg == CP_WM_INIT) invertOpening(w, work->setup);
    if (work && msg == CP_WM_PANEDONE) invertConfirmed(w, &work->setup);
    return CP_WIND_STD_EVENT(w, msg, a, index, e, b);
}

N_RV *_IOPORT_PREFS_NAMES_ROWS(void) { return sNames.rows; }
