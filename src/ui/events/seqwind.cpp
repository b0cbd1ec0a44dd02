/*
 * seqwind.cpp -- a server sequence's monitor window (seqwind.h).
 */
#include "ui/events/seqwind.h"

#include <algorithm>
#include <cstdio>
#include <new>
#include <vector>

#include "app/appl.h"
#include "controls/rowview.h"
#include "core/cpt.h"
#include "core/datetext.h"
#include "core/resources.h"
#include "core/shell.h"
#include "core/strings.h"
#include "events/seqrec.h"
#include "events/seqsrv.h"
#include "gui/element.h"
#include "gui/elemvalue.h"
#include "gui/view.h"
#include "gui/wind.h"
#include "ui/players/mprpane.h"

namespace {

// Shows a sequence's events in a table window and turns button hits into controls on the selected
// events. The sequence server drives it through the functions put into gKELDEVM_SEQ_UI: open makes
// a Window record and its dialog, changed refreshes them, close kills them. The dialog's messages
// arrive in hook, which builds the table, refreshes it at idle, runs the actions and frees the
// record. Record and sequence point at each other, and whichever goes first clears the other's
// pointer. Cell text is made from the sequence when a cell is drawn, so no copy of the events is
// kept here.
constexpr uint32_t kWindowKind =
    CP_VIEW_K_NOREMEMBER | CP_VIEW_K_FLOATFRAME | CP_VIEW_K_GROW | CP_VIEW_K_ZOOM | CP_VIEW_K_CLOSE;
constexpr int16_t kTexts = 3381;
enum : int16_t {
    kTextCreatedBy = 2,
    kTextFor = 3,
    kTextByServer = 4,
    kTextTitle = 5,
    // Column n takes its heading from text 6 + n, so the six columns use 6 to 11 and the next free
    // number is 12, the close question.
    kTextColumnFirst = 6,
    kTextCloseQuestion = 12,
};
// The widths add up to 920, more than the smallest window shows, which is why there is a
// horizontal bar.
constexpr uint16_t kWidths[KELD_GUI_EVM_SEQ_COLUMNS] = {120, 200, 200, 150, 100, 150};
enum : uint16_t { kVBar = 2, kHBar = 3 };
constexpr int16_t kMargin = 10, kBar = 16, kButtonRow = 40, kTop = 30;
constexpr uint16_t kFontSize = 12;

// One per open window. Made by open, hung on the sequence's window field, and deleted by hook at
// CP_WM_KILLBEGIN. seq turns null once the sequence is closing, so code reached from a window
// message tests it first.
struct Window {
    KELDEVM_SEQ_SRV *seq;
    CPWIND *window;
    N_RV *rv;
    // The count last given to the table; refresh compares it with the sequence to see whether rows
    // came or went.
    uint32_t rows;
};

Window *of(const KELDEVM_SEQ_SRV *s) { return s ? static_cast<Window *>(s->window) : nullptr; }

// Walks from the first event, so the cost grows with the row. The pointer is good until the event
// list changes; a row past the end gives null.
const KELDEVM_SEQ_EVT *eventAt(const KELDEVM_SEQ_SRV *s, uint32_t row)
{
    if (row >= s->events.size()) return nullptr;
    auto it = s->events.begin();
    std::advance(it, row);
    return &*it;
}

// Strings here carry their length in byte 0, so a 256-byte buffer holds 255 characters; longer
// results are cut, not overrun.
void add(uint8_t *text, const uint8_t *more) { STR_ADD_MAX(text, more, 255); }
void addC(uint8_t *text, const char *more)
{
    uint8_t t[256];
    STR_C2P_MAX(more, t, 255);
    add(text, t);
}

// "Created by <user> @ <machine>[ for <destination>]", or "Created by the server".
void ownerText(const KELDEVM_SEQ_SRV *s, uint8_t *text)
{
    text[0] = 0;
    // A client id of zero means the server itself made the sequence, and then no user, machine or
    // destination is shown.
    if (!s->clientId) {
        GET_IND_STRING(text, kTexts, kTextByServer);
        return;
    }
    GET_IND_STRING(text, kTexts, kTextCreatedBy);
    addC(text, " ");
    add(text, s->userName);
    addC(text, " @ ");
    add(text, s->machine);
    if (s->destinationName[0]) {
        uint8_t word[256];
        GET_IND_STRING(word, kTexts, kTextFor);
        addC(text, " ");
        add(text, word);
        addC(text, " ");
        add(text, s->destinationName);
    }
}

void titleText(const KELDEVM_SEQ_SRV *s, uint8_t *text)
{
    GET_IND_STRING(text, kTexts, kTextTitle);
    if (s->name[0]) {
        addC(text, " - ");
        add(text, s->name);
    }
}

// Headings need no sequence, so they are drawn even when w->seq is null; cells are not. The text
// is limited to two pixels short of the cell's right edge.
void drawCell(N_RV *rv, uint16_t code, uint16_t row, uint16_t column, CP_RECT cell, uint32_t)
{
    auto *w = reinterpret_cast<Window *>(rv->userData);
    uint8_t text[256] = {};
    if (code == N_RV_CODE_HEADER) GET_IND_STRING(text, kTexts, int16_t(kTextColumnFirst + column));
    else if (code == N_RV_CODE_CELL && w && w->seq) KELD_GUI_EVM_SEQ_CELL_TEXT(w->seq, row, column, text);
    else return;
    N_RV_DRAW_TEXT(rv, text, int16_t(cell.right - 2));
}

// The rows and the hold flag as the sequence has them.
void refresh(Window *w, bool redraw)
{
    KELDEVM_SEQ_SRV *s = w->seq;
    if (!s || !w->rv) return;
    // A new count goes to the table as its new maximum. With the same count the table is redrawn
    // only if the caller asks: idle does not, so a changed status or name shows through changed().
    if (w->rows != s->events.size()) {
        w->rows = uint32_t(s->events.size());
        N_RV_SETMAX(w->rv, w->rows);
    } else if (redraw) {
        N_RV_REDRAW(w->rv);
    }
    // The element mirrors s->hold: each refresh overwrites it with the sequence's value.
    CP_ELEMENT_SETVAL(w->window, KELD_GUI_EVM_SEQ_E_HOLD, s->hold ? 1 : 0);
}

// The action element's value on every selected row's event.
void act(Window *w)
{
    KELDEVM_SEQ_SRV *s = w->seq;
    if (!s || !w->rv) return;
    uint32_t code = 0;
    // The action values are the buttons' own element numbers, which lets hook store the hit
    // button's index here unchanged. Other values do nothing.
    switch (CP_ELEMENT_GETVAL(w->window, KELD_GUI_EVM_SEQ_E_ACTION)) {
    case KELD_GUI_EVM_SEQ_E_CUE: code = KELDEVM_SEQ_CTL_CUE; break;
    case KELD_GUI_EVM_SEQ_E_UNCUE: code = KELDEVM_SEQ_CTL_UNCUE; break;
    case KELD_GUI_EVM_SEQ_E_START: code = KELDEVM_SEQ_CTL_START; break;
    default: return;
    }
    // A control may change the list: the events are found again by id.
    std::vector<uint32_t> ids;
    uint32_t row = 0;
    for (const auto &e : s->events) {
        // row counts along with the events, selected or not, because the table knows its selection
        // by row number alone.
        if (N_RV_GET_SELECTED(w->rv, row)) ids.push_back(e.info.eventId);
        row++;
    }
    // Kept aside because a control may dispose the sequence itself. Before each event the server
    // is asked whether this id still leads to the same pointer; if not, neither s nor w is touched
    // again.
    const uint32_t me = s->serverSeqId;
    for (const uint32_t id : ids) {
        if (_KELDEVM_SEQ_FIND_SRV(me) != s) return;
        if (KELDEVM_SEQ_EVT *e = _KELDEVM_SEQ_FIND_EVT(s, id)) _KELDEVM_SEQ_SRV_EVT_CONTROL(code, s, e);
    }
}

// Raises the size to the minimum, then lays out the elements from it. At 470 by 200 the rows end
// at 444 across and 144 down, the bars take the next 16 pixels, and the buttons start at 170.
// Rectangles are written top, left, bottom, right.
uint32_t keepSize(CPWIND *window, uint16_t *width, uint16_t *height)
{
    *width = std::max(*width, KELD_GUI_EVM_SEQ_MIN_WIDTH);
    *height = std::max(*height, KELD_GUI_EVM_SEQ_MIN_HEIGHT);
    const int16_t right = int16_t(*width - kMargin - kBar), bottom = int16_t(*height - kButtonRow - kBar);
    const CP_RECT rows = {kTop, kMargin, bottom, right};
    CP_ELEMENT_SETPOS_EXTENDED(window, KELD_GUI_EVM_SEQ_E_ROWS, &rows, 0);
    const CP_RECT vbar = {kTop, right, bottom, int16_t(right + kBar)};
    CP_ELEMENT_SETPOS_EXTENDED(window, kVBar, &vbar, 0);
    const CP_RECT hbar = {bottom, kMargin, int16_t(bottom + kBar), right};
    CP_ELEMENT_SETPOS_EXTENDED(window, kHBar, &hbar, 0);
    // These move vertically and keep their height and horizontal place; one the dialog lacks is
    // passed over.
    for (uint16_t e : {KELD_GUI_EVM_SEQ_E_CUE, KELD_GUI_EVM_SEQ_E_UNCUE, KELD_GUI_EVM_SEQ_E_START,
                       KELD_GUI_EVM_SEQ_E_HOLD}) {
        CP_RECT r;
        if (!CP_ELEMENT_GETPOS(window, e, &r)) continue;
        const int16_t h = int16_t(r.bottom - r.top);
        r.top = int16_t(*height - kButtonRow + kMargin);
        r.bottom = int16_t(r.top + h);
        CP_ELEMENT_SETPOS_EXTENDED(window, e, &r, 0);
    }
    return 1;
}

uint32_t hook(CPWIND *window, int16_t msg, int16_t a, int16_t index, CPELEMENT *el, uintptr_t p, void *user)
{
    auto *w = static_cast<Window *>(user);
    switch (msg) {
    case CP_WM_INIT:
        CP_WIND_SET_PROPERTY(window, CP_WIND_P_CLASS, KELD_GUI_EVM_SEQ_CLASS, nullptr);
        if (w) {
            // Set here rather than in open, since refresh needs both window and rv. If the table
            // cannot be made, rv stays null and refresh and act return at once.
            w->window = window;
            w->rv = N_RV_INIT_NEW(window, KELD_GUI_EVM_SEQ_E_ROWS, kVBar, kHBar, 0, 0, 0, 0, KELD_GUI_EVM_SEQ_COLUMNS,
                                  N_RV_O_MULTI, drawCell, reinterpret_cast<uintptr_t>(w));
            if (w->rv) {
                for (uint16_t i = 0; i < KELD_GUI_EVM_SEQ_COLUMNS; i++)
                    w->rv->slots[i] = N_RV_SLOT{kWidths[i], uint16_t(i << 3)};
                // A row as high as the text, without a font size of the application's too.
                w->rv->rowHeight = uint16_t((ap.fontSize[0] ? ap.fontSize[0] : kFontSize) + 4);
                w->rv->headerHeight = w->rv->rowHeight;
            }
        }
        break;
    case CP_WM_IDLE:
        if (w) refresh(w, false);
        break;
    case CP_WM_HIT:
        if (!w || !w->seq) break;
        if (index == KELD_GUI_EVM_SEQ_E_ROWS && w->rv) {
            N_RV_HANDLE_EXTENDED(w->rv, nullptr, nullptr, nullptr);
            return 1;
        }
        if (index == KELD_GUI_EVM_SEQ_E_CUE || index == KELD_GUI_EVM_SEQ_E_UNCUE ||
            index == KELD_GUI_EVM_SEQ_E_START) {
            // A button does not act itself: it stores its number in the action element and hits
            // that, so buttons and a direct hit on the element share the one path through act.
            CP_ELEMENT_SETVAL(window, KELD_GUI_EVM_SEQ_E_ACTION, index);
            CP_WIND_HIT_ELEMENT(window, KELD_GUI_EVM_SEQ_E_ACTION);
            return 1;
        }
        if (index == KELD_GUI_EVM_SEQ_E_ACTION) {
            act(w);
            return 1;
        }
        break;
    case CP_WM_CLOSE:
        // On yes, disposing leads through close to CP_WM_KILLBEGIN, where w is deleted, so nothing
        // after it may use w or window. On no, or without a question function, the standard
        // handling goes on.
        if (w && w->seq && gKELD_APPL_UI.askQuestion &&
            gKELD_APPL_UI.askQuestion(GETRESSTR(kTexts, kTextCloseQuestion), 0, 0)) {
            // The sequence goes, and its window with it.
            _KELDEVM_SEQ_SRV_DISPOSE(w->seq);
            return 1;
        }
        break;
    case CP_WM_KILLBEGIN:
        if (w) {
            // Leaves the sequence without a window, so later changed and close calls on it find
            // nothing. When close started the kill, seq is null already.
            if (w->seq) w->seq->window = nullptr;
            delete w;
        }
        break;
    default:
        break;
    }
    return CP_WIND_STD_EVENT(window, msg, a, index, el, p);
}

/* ---- the sequence server's calls ---- */

void *open(KELDEVM_SEQ_SRV *s)
{
    auto *w = new (std::nothrow) Window{};
    if (!w) return nullptr;
    w->seq = s;
    s->window = w;
    CPWIND *window = CP_WIND_NEW_EXT(KELD_GUI_EVM_SEQ_DIALOG, kWindowKind, hook, w, 0, nullptr, KELD_GUI_EVM_SEQ_CLASS);
    if (!window) {
        delete w;
        s->window = nullptr;
        return nullptr;
    }
    window->cleanup = keepSize;
    uint8_t text[256];
    titleText(s, text);
    CP_WIND_SET_PROPERTY(window, CP_WIND_P_TITLE, 0, text);
    ownerText(s, text);
    CP_ELEMENT_SET_PROPERTY(window, KELD_GUI_EVM_SEQ_E_OWNER, CP_ELEMENT_P_TITLE, text);
    refresh(w, false);
    CP_WIND_SHOW(window);
    return w;
}

void changed(KELDEVM_SEQ_SRV *s)
{
    if (Window *w = of(s)) refresh(w, true);
}

void close(KELDEVM_SEQ_SRV *s)
{
    Window *w = of(s);
    if (!w) return;
    // Both links are cut before the kill, since CP_WM_KILLBEGIN deletes w and must not reach back
    // into a sequence that is going away.
    w->seq = nullptr;
    s->window = nullptr;
    if (w->window && CP_WIND_EXISTS(w->window)) CP_WIND_KILL(w->window);
}

void deviceRemoved(uint32_t player) { MPR_PANE_DEVICE_REMOVED(player); }

}  // namespace

// The text is emptied first, so a null sequence, a row past the end or an unknown column gives an
// empty string, and the cases that append have a start.
void KELD_GUI_EVM_SEQ_CELL_TEXT(const KELDEVM_SEQ_SRV *s, uint32_t row, uint16_t column, uint8_t *text)
{
    text[0] = 0;
    const KELDEVM_SEQ_EVT *e = s ? eventAt(s, row) : nullptr;
    if (!e) return;
    switch (column) {
    case 0: KELDEVM_SEQ_STATUS_TO_STRING(&e->info, text); break;
    case 1: STR_COPY_MAX(text, e->info.name, 255); break;
    case 2: {
        // The date has to come first, as the time is appended to it: 9 h 5 min 3 s frame 12 adds "
        // - 09:05:03:12".
        CPT_TO_STRING(&e->info.start, 0, 1, 0, 0, text);
        char tc[32];
        snprintf(tc, sizeof tc, " - %02u:%02u:%02u:%02u", unsigned(e->info.start.hours), unsigned(e->info.start.minutes),
                 unsigned(e->info.start.seconds), unsigned(e->info.start.frames));
        addC(text, tc);
        break;
    }
    case 3: KELDEVM_SEQ_ERROR_TO_STRING(&e->info, text); break;
    case 4: CPD_TO_STRING(&e->info.duration, text); break;
    case 5:
        if (e->emulatorId) addC(text, "[+EMU] ");
        add(text, e->movePlayerName);
        break;
    default: break;
    }
}

CPWIND *KELD_GUI_EVM_SEQ_WINDOW(const KELDEVM_SEQ_SRV *s)
{
    const Window *w = of(s);
    return w ? w->window : nullptr;
}

// The functions are matched to the table's fields by position, so their order here must follow the
// order of the fields there.
void _KELD_GUI_EVM_SEQ_REGISTER(void) { gKELDEVM_SEQ_UI = {open, changed, close, deviceRemoved}; }
