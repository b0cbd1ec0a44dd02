/*
 * batchwind.cpp -- the batch recording window (batchwind.h).
 */
#include "ui/events/batchwind.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "app/vocab.h"
#include "controls/rowview.h"
#include "core/cpt.h"
#include "core/resources.h"
#include "core/smpte.h"
#include "core/strings.h"
#include "draw/gdi.h"
#include "events/evmbatch.h"
#include "gui/element.h"
#include "gui/elemvalue.h"
#include "gui/wind.h"
#include "ui/players/mprpane.h"

namespace {

// Shows a recording batch in a window with a list of its items, cue and EDL buttons and, unless
// the batch forbids it, a player pane. The batch reaches this code through the call table filled
// by KELD_GUI_EVM_BATCH_REGISTER's function at the end. A Window object ties the two together: the
// batch points to it and it points back. The batch raises flags that the window's idle picks up
// and clears. Either side may end first, and in both cases the hook frees the Window on the kill
// message.
constexpr uint32_t kWindowKind = 71;
constexpr int32_t kRed = 205;                  // the GDI's red pen colour
constexpr uint32_t kPaneOptions = 12;
constexpr uint16_t kWidths[KELD_GUI_EVM_BATCH_COLUMNS] = {90, 140, 90, 90, 140, 160};
enum : uint16_t { kVBar = 2, kHBar = 3 };
constexpr int16_t kInset = 8, kButtonRow = 50;

// What the window keeps beside its batch.
struct Window {
    // Null once close has cut the tie, so the idle, hit and kill branches test it first.
    KELDEVM_BATCH *batch;
    CPWIND *window;
    // Owned by the window's element and null until the init message has run, or if the row view
    // could not be made.
    N_RV *rv;
    MPR_PANE *pane;
    // The row count last given to the row view; idle compares it with the batch's item count.
    uint32_t rows;
};

Window *of(const KELDEVM_BATCH *b) { return b ? static_cast<Window *>(b->window) : nullptr; }

// Cuts at 255 characters, so text must have room for 256 bytes with the length byte.
void setC(uint8_t *text, const char *s) { STR_C2P_MAX(s, text, 255); }

void timecode(uint8_t *text, const SMPTERec &tc)
{
    // The usual result, such as 01:02:03:04, is 11 characters and a closing zero; anything longer
    // is cut by snprintf.
    char t[16];
    snprintf(t, sizeof t, "%02u:%02u:%02u:%02u", unsigned(tc.hours), unsigned(tc.minutes), unsigned(tc.seconds),
             unsigned(tc.frames));
    setC(text, t);
}

void drawCell(N_RV *rv, uint16_t code, uint16_t row, uint16_t column, CP_RECT cell, uint32_t)
{
    // The pointer given to N_RV_INIT_NEW as user data comes back here. Headings can be drawn
    // without it, cells cannot.
    auto *w = reinterpret_cast<Window *>(rv->userData);
    uint8_t text[256] = {};
    bool red = false;
    if (code == N_RV_CODE_HEADER) {
        GET_IND_STRING(text, KELDEVM_BATCH_STRINGS, int16_t(KELDEVM_BATCH_STR_COLUMN_FIRST + column));
    } else if (code == N_RV_CODE_CELL && w) {
        KELD_GUI_EVM_BATCH_CELL_TEXT(w->batch, row, column, text, &red);
    } else {
        return;
    }
    if (red) GDI_FORE_COLOR(N_RV_GET_GDI(rv), kRed);
    N_RV_DRAW_TEXT(rv, text, int16_t(cell.right - 2));
}

bool anySelected(const Window *w)
{
    uint32_t row = 0;
    return w->rv && N_RV_GET_FIRST_SELECTED_X(w->rv, &row);
}

void refreshButtons(Window *w)
{
    // Cueing needs a selected row, while the EDL button depends on the batch's destination alone.
    // The uncue button is left as it is.
    CP_ELEMENT_SETSTATE(w->window, KELD_GUI_EVM_BATCH_E_CUE, anySelected(w) ? 1 : 0);
    CP_ELEMENT_SETSTATE(w->window, KELD_GUI_EVM_BATCH_E_EDL,
                        KELDEVM_BATCH_DEST_KIND(w->batch) == KELDEVM_BATCH_DEST_RECORDER ? 1 : 0);
}

void eachSelected(Window *w, int32_t (*call)(KELDEVM_BATCH *, int32_t))
{
    // Row numbers double as item indexes, so rows must stay in the order of the batch's items.
    // Results of the calls are ignored: one failing item does not stop the rest.
    for (uint32_t r = 0; w->rv && r < w->rv->rowCount; r++)
        if (N_RV_GET_SELECTED(w->rv, r)) call(w->batch, int32_t(r));
}

// Installed as the window's cleanup callback. Width and height are raised in place to the minimum,
// and the elements are then laid out for the corrected height.
uint32_t keepSize(CPWIND *window, uint16_t *width, uint16_t *height)
{
    *width = std::max(*width, KELD_GUI_EVM_BATCH_MIN_WIDTH);
    *height = std::max(*height, KELD_GUI_EVM_BATCH_MIN_HEIGHT);
    CP_RECT r;
    if (CP_ELEMENT_GETPOS(window, KELD_GUI_EVM_BATCH_E_ROWS, &r)) {
        // With a height of 600 the list ends at 534 and the buttons start at 558.
        r.bottom = int16_t(*height - kButtonRow - 16);
        CP_ELEMENT_SETPOS_EXTENDED(window, KELD_GUI_EVM_BATCH_E_ROWS, &r, 0);
    }
    for (uint16_t e : {KELD_GUI_EVM_BATCH_E_CUE, KELD_GUI_EVM_BATCH_E_UNCUE, KELD_GUI_EVM_BATCH_E_EDL})
        if (CP_ELEMENT_GETPOS(window, e, &r)) {
            // Taken before top moves, so the button keeps its own height.
            const int16_t h = int16_t(r.bottom - r.top);
            r.top = int16_t(*height - kButtonRow + kInset);
            r.bottom = int16_t(r.top + h);
            CP_ELEMENT_SETPOS_EXTENDED(window, e, &r, 0);
        }
    return 1;
}

// The window's idle: the rows, redraws and buttons the model asks for.
void idle(Window *w)
{
    KELDEVM_BATCH *b = w->batch;
    if (!w->rv) return;
    // Notices a changed number of items only; a change within an item needs the batch's redraw
    // flag.
    if (w->rows != b->items.size()) {
        w->rows = uint32_t(b->items.size());
        N_RV_SETMAX(w->rv, w->rows);
    }
    if (b->redraw) {
        // Cleared before the call, so a request made during the redraw is not lost.
        b->redraw = 0;
        N_RV_REDRAW(w->rv);
    }
    if (b->refresh) {
        b->refresh = 0;
        refreshButtons(w);
    }
}

uint32_t hook(CPWIND *window, int16_t msg, int16_t a, int16_t index, CPELEMENT *el, uintptr_t p, void *user)
{
    auto *w = static_cast<Window *>(user);
    switch (msg) {
    case CP_WM_INIT:
        CP_WIND_SET_PROPERTY(window, CP_WIND_P_CLASS, KELD_GUI_EVM_BATCH_CLASS, nullptr);
        if (w) {
            // Must be set here: open never stores the window itself, yet calls refreshButtons,
            // which uses it.
            w->window = window;
            w->rv = N_RV_INIT_NEW(window, KELD_GUI_EVM_BATCH_E_ROWS, kVBar, kHBar, 0, 0, 0, 0,
                                  KELD_GUI_EVM_BATCH_COLUMNS, N_RV_O_MULTI, drawCell, reinterpret_cast<uintptr_t>(w));
            if (w->rv)
                for (uint16_t i = 0; i < KELD_GUI_EVM_BATCH_COLUMNS; i++)
                    w->rv->slots[i] = N_RV_SLOT{kWidths[i], uint16_t(i << 3)};
        }
        break;
    case CP_WM_IDLE:
        if (w && w->batch) idle(w);
        break;
    case CP_WM_RVSELECT:
        if (w) refreshButtons(w);
        break;
    case CP_WM_HIT:
        if (!w || !w->batch) break;
        if (index == KELD_GUI_EVM_BATCH_E_ROWS && w->rv) {
            N_RV_HANDLE_EXTENDED(w->rv, nullptr, nullptr, nullptr);
            // The click may have changed the selection, on which the cue button depends.
            refreshButtons(w);
            return 1;
        }
        if (index == KELD_GUI_EVM_BATCH_E_CUE) {
            eachSelected(w, KELDEVM_BATCH_CUE_ONE);
            return 1;
        }
        if (index == KELD_GUI_EVM_BATCH_E_UNCUE) {
            eachSelected(w, KELDEVM_BATCH_UNCUE_ONE);
            return 1;
        }
        if (index == KELD_GUI_EVM_BATCH_E_EDL) {
            uint32_t format = 0;
            // The settings are raw bytes, so the format is copied out, and only if all four of its
            // bytes are there; otherwise it stays 0.
            if (w->batch->settings.size() >= KELDEVM_BATCH_SET_EDL_FORMAT + 4)
                memcpy(&format, w->batch->settings.data() + KELDEVM_BATCH_SET_EDL_FORMAT, 4);
            KELDEVM_BATCH_2_EDL(w->batch, nullptr, format);
            return 1;
        }
        break;
    case CP_WM_CLOSE:
        // The kill brings the kill-begin message, which deletes w, so w must not be used after
        // this.
        CP_WIND_KILL(window);
        return 1;
    case CP_WM_KILLBEGIN:
        if (w) {
            // The pane goes first, then the batch drops its pointer to it, and only then is the
            // batch told. After close the batch is null and is not called back.
            if (w->pane) MPR_PANE_KILL(&w->pane);
            if (w->batch) {
                w->batch->pane = nullptr;
                KELDEVM_BATCH_WINDOW_CLOSED(w->batch);
            }
            delete w;
        }
        break;
    default:
        break;
    }
    return CP_WIND_STD_EVENT(window, msg, a, index, el, p);
}

/* ---- the batch's calls ---- */

void *open(KELDEVM_BATCH *b)
{
    // The nothrow form gives null instead of an exception; the braces zero the pointers that the
    // hook tests.
    auto *w = new (std::nothrow) Window{};
    if (!w) return nullptr;
    w->batch = b;
    // The batch finds its window from the first message on.
    b->window = w;
    CPWIND *window = CP_WIND_NEW_EXT(KELDEVM_BATCH_DIALOG, kWindowKind, hook, w, 0, nullptr, KELD_GUI_EVM_BATCH_CLASS);
    // Takes back the link made above, so that of finds no window for this batch.
    if (!window) {
        delete w;
        b->window = nullptr;
        return nullptr;
    }
    window->cleanup = keepSize;
    CP_WIND_SET_PROPERTY(window, CP_WIND_P_TITLE, 0,
                         GETRESSTR(KELDEVM_BATCH_STRINGS, KELDEVM_BATCH_STR_TITLE));
    // The pane is shared by pointer: the batch uses it, but the Window kills it.
    if (!(b->flags & KELDEVM_BATCH_F_NO_PLAYER)) {
        w->pane = MPR_PANE_NEW(window, int16_t(KELD_GUI_EVM_BATCH_E_PANE), kPaneOptions,
                               GETRESSTR(KELDEVM_BATCH_STRINGS, KELDEVM_BATCH_STR_PANE), 0);
        b->pane = w->pane;
    }
    // Sets the buttons at once instead of waiting for the batch to raise its refresh flag.
    refreshButtons(w);
    return w;
}

void close(KELDEVM_BATCH *b)
{
    Window *w = of(b);
    if (!w) return;
    // Both links are cut before the kill, because the hook runs during it and would otherwise
    // report back to the batch that is closing. The hook also deletes w, so nothing may follow the
    // kill.
    w->batch = nullptr;
    b->window = nullptr;
    b->pane = nullptr;
    if (w->window && CP_WIND_EXISTS(w->window)) CP_WIND_KILL(w->window);
}

void title(KELDEVM_BATCH *b, const uint8_t *text)
{
    if (Window *w = of(b)) CP_WIND_SET_PROPERTY(w->window, CP_WIND_P_TITLE, 0, const_cast<uint8_t *>(text));
}

void show(KELDEVM_BATCH *b)
{
    if (Window *w = of(b)) CP_WIND_SHOW(w->window);
}

void select(KELDEVM_BATCH *b, int32_t index)
{
    Window *w = of(b);
    // A negative index leaves the selection as it is.
    if (w && w->rv && index >= 0) N_RV_SELECT_NONE_BUT_ONE(w->rv, uint32_t(index), 1);
}

void paneDeviceRemoved(uint32_t device) { MPR_PANE_DEVICE_REMOVED(device); }

}  // namespace

void KELD_GUI_EVM_BATCH_CELL_TEXT(const KELDEVM_BATCH *b, uint32_t row, uint16_t column, uint8_t *text, bool *red)
{
    text[0] = 0;
    if (red) *red = false;
    // The row view may still ask for a row the batch has dropped, as its count is corrected on the
    // next idle; such a cell is empty.
    if (!b || row >= b->items.size()) return;
    const KELDEVM_BATCH_ITEM &item = b->items[row];
    // Set before the column is looked at, so the whole row of a recording item turns red.
    if (red) *red = item.recording != 0;
    switch (column) {
    case 0: timecode(text, CPT_TC(&item.plannedStart)); break;
    case 1: STR_COPY(text, item.name); break;
    case 2:
        // A state beyond the last named one leaves the cell empty instead of reading a string past
        // the list.
        if (item.state <= KELDEVM_BATCH_ST_WAITING)
            GET_IND_STRING(text, KELDEVM_BATCH_STRINGS, int16_t(KELDEVM_BATCH_STR_STATE_FIRST + item.state));
        break;
    case 3: timecode(text, CPD_TC(&item.duration)); break;
    case 4:
        for (const auto &s : item.sources) {
            uint8_t name[256];
            KELD_COMP_2_TEXT(s.component, name);
            // The separator goes before each name but the first: sources A and B give "A, B". Text
            // past 255 characters is cut.
            if (text[0]) STR_ADD_MAX(text, reinterpret_cast<const uint8_t *>("\x02, "), 255);
            STR_ADD_MAX(text, name, 255);
        }
        break;
    case 5:
        // The status text counts only while the item is started or waiting; otherwise a dash is
        // shown.
        if (item.state == KELDEVM_BATCH_ST_STARTED || item.state == KELDEVM_BATCH_ST_WAITING) STR_COPY(text, item.status);
        else setC(text, "-");
        break;
    default: break;
    }
}

CPWIND *KELD_GUI_EVM_BATCH_WINDOW(const KELDEVM_BATCH *b)
{
    const Window *w = of(b);
    return w ? w->window : nullptr;
}

void _KELD_GUI_EVM_BATCH_REGISTER(void)
{
    // The entries are matched by position, so their order must follow the members of the table.
    gKELDEVM_BATCH_UI = {open, close, title, show, select, paneDeviceRemoved};
}
