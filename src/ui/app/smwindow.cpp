/*
 * smwindow.cpp -- the system-message window.
 */
#include "ui/app/smwindow.h"

#include <cstdio>
#include <cstring>

#include "app/clmsess.h"
#include "app/sysmess.h"
#include "controls/rowview.h"
#include "core/core.h"
#include "core/desktop.h"
#include "core/resources.h"
#include "core/shell.h"
#include "core/strings.h"
#include "core/tools.h"
#include "draw/draw.h"
#include "draw/gdi.h"
#include "draw/pen.h"
#include "gui/ctxmenu.h"
#include "gui/elemvalue.h"
#include "gui/menu.h"
#include "gui/view.h"
#include "gui/viewdraw.h"
#include "platform/ticks.h"

namespace {

constexpr uint16_t kColumnWidths[3] = {100, 200, 200};
// Gaps are measured from the window's right edge, kListGap from the bottom edge too. At a width of
// 500 the message area ends at 390 and OK spans 410 to 490.
constexpr int16_t kAreaRightGap = 110, kOkLeftGap = 90, kOkRightGap = 10, kListGap = 20;
constexpr uint32_t kAreaPen = 5, kTextPen = 6;

// Null for a window whose userData has been cleared, as KELDCLM_SYS_MESS_WIND_KILL does before
// killing it; callers must handle that.
KELDCLM_SESSION *sessionOf(CPWIND *w) { return w ? static_cast<KELDCLM_SESSION *>(w->userData) : nullptr; }

uint16_t fontSize(void) { return ap.fontSize[0] ? ap.fontSize[0] : 12; }

// Paints history entry 0 as the current message, or just the empty area when there is no text. The
// only early return comes before GDI_ENTER, so enter and leave stay paired.
void drawArea(CPWIND *w, KELDCLM_SESSION *s, bool highlighted)
{
    CP_RECT r;
    if (!w->view || !CP_ELEMENT_GETPOS(w, KELDCLM_SMW_E_AREA, &r)) return;
    CPGDI *g = &w->view->gdi;
    CPGDISAVE save{};
    GDI_ENTER(g, &save);
    CP_PEN_SELECT(CP_PEN_GET_STD(kAreaPen), g);
    if (highlighted) GDI_SET_FORE_RGB(g, 0xFFFF, 0, 0);
    DRW_PAINT_RECT(g, &r);
    const KELDACM_SYS_MESS *m = s->smw.historyCount ? &s->smw.history[0] : nullptr;
    if (m && (m->text[0] || m->detail[0])) {
        CP_PEN_SELECT(CP_PEN_GET_STD(kTextPen), g);
        GDI_SET_TEXT_SPECS(g, ap.fontName[0], 0, fontSize());
        GDI_SET_CLIP_RECT(g, &r);
        const int16_t size = int16_t(fontSize());
        // With a 12 point font the baselines are top + 15 and top + 30. An empty text is skipped
        // without advancing, so a lone detail string takes the first line.
        int16_t line = int16_t(r.top + size + 3);
        for (const uint8_t *text : {m->text, m->detail}) {
            if (!text[0]) continue;
            DRW_MOVETO(g, int16_t(r.left + 4), line);
            DRW_STRING(g, text);
            line = int16_t(r.top + size * 2 + 6);
        }
    }
    // The frame too is drawn while the window's drawing context is set:
    // a blink step comes from idle, outside any update.
    CP_VIEW_SHADOWRECT(w->view, &r, 1, 1, 0);
    GDI_LEAVE(g, &save);
}

// Callback of the message queue, also called directly after the history is cleared. It repaints
// the area and brings the list's row count up to date.
void redraw(KELDCLM_SMW *smw, int32_t highlighted)
{
    auto *s = static_cast<KELDCLM_SESSION *>(smw->user);
    if (!s || !CP_WIND_EXISTS(s->smWindow)) return;
    // The window comes up with its first message, at the place the user
    // left it, and again with every message after it was put away.
    CPWIND *w = s->smWindow;
    // An empty history never brings a hidden window up, so clearing it leaves the window as it
    // was.
    if (smw->historyCount && w->view && !CP_VIEW_IS_VISIBLE(w->view)) {
        CP_ELEMENT_SETSTATE(w, KELDCLM_SMW_E_OK, 1);
        if (s->smPlaced) {
            CP_WIND_SHOW(w);
        } else {
            s->smPlaced = 1;
            CP_WIND_SHOW_PREFERED(w);
        }
    }
    drawArea(s->smWindow, s, highlighted != 0);
    if (s->smRows) {
        // The row count is set before the redraw so that the list asks for the rows the history
        // now has.
        N_RV_SETMAX(s->smRows, smw->historyCount);
        N_RV_REDRAW(s->smRows);
    }
}

// Turns position and size into edges, in 32 bits so that a sum such as 32000 + 1000 does not wrap.
// Without a screen rectangle the answer is false and the window is left where it is.
bool outOfSight(CPWIND *w)
{
    int16_t h = 0, v = 0;
    uint16_t width = 0, height = 0;
    CP_VIEW_GET_POS(w->view, &h, &v);
    CP_VIEW_GET_SIZE(w->view, &width, &height);
    CP_RECT screen{}, size{};
    if (!CP_DESKTOP_SCREEN_RECT(0, &screen, &size)) return false;
    const KELDCLM_SMW_RECT win{h, v, int32_t(h + width), int32_t(v + height)};
    const KELDCLM_SMW_RECT scr{screen.left, screen.top, screen.right, screen.bottom};
    return _KELDCLM_SYS_MESS_WIND_IS_OUT_OF_SIGHT(win, scr) != 0;
}

// Called by the queue when a wait for OK begins or ends. The two branches mirror each other: front
// window remembered and menu bar disabled, then menu bar enabled and the front given back.
void waitChanged(KELDCLM_SMW *smw, int32_t waiting)
{
    auto *s = static_cast<KELDCLM_SESSION *>(smw->user);
    if (!s || !CP_WIND_EXISTS(s->smWindow)) return;
    CPWIND *w = s->smWindow;
    if (waiting) {
        CPWIND *front = CP_WIND_GET_TOP_WINDOW();
        // If this window is already in front, null is stored, so the end of the wait selects no
        // other window.
        s->smPrevious = front != w ? front : nullptr;
        CP_ELEMENT_SETSTATE(w, KELDCLM_SMW_E_OK, 1);
        CP_WIND_SHOW(w);
        CP_WIND_SELECT(w);
        if (outOfSight(w)) CP_VIEW_CENTRE(w->view);
        CP_MENU_SET_MENUBAR_ENABLE(0, 1);
        return;
    }
    CP_MENU_SET_MENUBAR_ENABLE(1, 1);
    if (!smw->keepOpen) CP_WIND_HIDE(w);
    // The remembered window may have been closed during the wait, hence the existence check before
    // it is selected.
    if (s->smPrevious && CP_WIND_EXISTS(s->smPrevious)) CP_WIND_SELECT(s->smPrevious);
    s->smPrevious = nullptr;
}

// Draws one header or history cell on request of the row view; nothing is stored in the list
// itself, so each cell reads the session's history directly.
void historyCell(N_RV *rv, uint16_t code, uint16_t row, uint16_t column, CP_RECT cell, uint32_t)
{
    KELDCLM_SESSION *s = sessionOf(rv ? rv->window : nullptr);
    CPGDI *g = N_RV_GET_GDI(rv);
    if (!s || !g || column >= 3) return;
    uint8_t text[256] = {0};
    if (code == N_RV_CODE_HEADER) {
        static const int16_t kTitles[3] = {KELDCLM_SMW_STR_TIME, KELDCLM_SMW_STR_TEXT, KELDCLM_SMW_STR_DETAIL};
        GET_IND_STRING(text, KELDCLM_STRINGS, kTitles[column]);
    } else if (code == N_RV_CODE_CELL) {
        if (row >= s->smw.historyCount) return;
        const KELDACM_SYS_MESS &m = s->smw.history[row];
        if (column == 0) {
            char c[16];
            // The remainders hold each part to two digits, so the result is always eight
            // characters and fits the buffer: 9, 5, 7 gives "09:05:07".
            snprintf(c, sizeof c, "%02u:%02u:%02u", m.time.hours % 100u, m.time.minutes % 100u,
                     m.time.seconds % 100u);
            STR_C2P(c, text);
        } else {
            STR_COPY(text, column == 1 ? m.text : m.detail);
        }
        // Runs for each column's cell, so an error's whole row is red while the header keeps its
        // colour.
        if (_KELDCLM_SYS_MESS_IS_ERROR(m.type)) GDI_SET_FORE_RGB(g, 0xFFFF, 0, 0);
    } else {
        return;
    }
    // One line at the pen, cut with an ellipsis: a row is one line high.
    N_RV_DRAW_TEXT(rv, text, int16_t(cell.right - 2));
}

void setupList(CPWIND *w, KELDCLM_SESSION *s)
{
    N_RV *rv = N_RV_INIT_NEW(w, KELDCLM_SMW_E_LIST, 0, 0, 0, 0, 0, 0, 3, N_RV_O_HBAR, historyCell, 0);
    s->smRows = rv;
    if (!rv) return;
    rv->rowHeight = uint16_t(fontSize() + 4);
    for (uint32_t i = 0; i < 3; i++) rv->slots[i].width = kColumnWidths[i];
    N_RV_SETMAX(rv, s->smw.historyCount);
}

// Returns 1 on both paths, so the standard handler never sees the request: the window is either
// brought forward or hidden, and stays available for later messages.
uint32_t closeRequest(CPWIND *w, KELDCLM_SESSION *s)
{
    if (KELDCLM_SMW_CLOSE(&s->smw)) {
        CP_WIND_SELECT(w);
        return 1;
    }
    CP_WIND_HIDE(w);
    return 1;
}

}  // namespace

uint32_t _KELDCLM_SYS_MESS_WIND_HOOK(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e, uintptr_t b,
                                     void *)
{
    KELDCLM_SESSION *s = sessionOf(w);
    if (!s) return CP_WIND_HANDLE_STD_EVENT(w, msg, a, uint32_t(index), e, reinterpret_cast<void *>(b));
    const uint32_t now = PLAT_TICKS();
    switch (msg) {
    case CP_WM_INIT:
        setupList(w, s);
        CP_CTXM_REGISTER_BY_WIND(w, 0, int16_t(KELDCLM_SMW_MENU));
        break;
    case CP_WM_KILLBEGIN:
        CP_CTXM_UNREGISTER_BY_WIND(w, 0);
        break;
    case CP_WM_KILLED:
        // The session's pointers are cleared only if they still refer to this window.
        if (s->smWindow == w) {
            s->smWindow = nullptr;
            s->smRows = nullptr;
        }
        break;
    case CP_WM_IDLE:
        // Idle time drives the queue's timing.
        KELDCLM_SMW_IDLE(&s->smw, now);
        return 0;
    case CP_WM_HIT:
        if (index == KELDCLM_SMW_E_OK) {
            // With nothing waiting, OK puts the window away (unless it is
            // to stay open).
            if (s->smw.waiting) KELDCLM_SMW_OK(&s->smw, now);
            else if (!s->smw.keepOpen) CP_WIND_HIDE(w);
            return 1;
        }
        break;
    case CP_WM_CLOSE:
    case CP_WM_DEACTIVATE:
        if (msg == CP_WM_CLOSE) return closeRequest(w, s);
        // While a message waits, the window refuses to lose the front: it beeps and selects itself
        // again.
        if (s->smw.waiting) {
            SYS_BEEP(1);
            CP_WIND_SELECT(w);
            return 1;
        }
        break;
    case KELDCLM_SMW_WM_KEEP_OPEN:
        if (!s->smw.waiting) s->smw.keepOpen = 1;
        break;
    case KELDCLM_SMW_WM_CLOSE_OPEN:
        // Returning 1 here keeps the window up and keepOpen unchanged until the wait is over.
        if (s->smw.waiting) return 1;
        s->smw.keepOpen = 0;
        break;
    case CP_WM_UPDATE:
        // An update repaints the current blink phase: during a wait a count of 3 draws red, 4
        // draws plain.
        drawArea(w, s, s->smw.waiting && (s->smw.blinkCount & 1));
        break;
    case CP_WM_CTXCHOSEN:
        if (uint32_t(b) == KELDCLM_SMW_CMD_CLEAR) {
            KELDCLM_SMW_CLEAR_HISTORY(&s->smw);
            redraw(&s->smw, 0);
            return 1;
        }
        if (uint32_t(b) == KELDCLM_SMW_CMD_HIDE) return closeRequest(w, s);
        break;
    default:
        break;
    }
    return CP_WIND_HANDLE_STD_EVENT(w, msg, a, uint32_t(index), e, reinterpret_cast<void *>(b));
}

// Takes the proposed size, corrects it by the size rule, lays out the three elements and hands the
// final size back through the same pointers.
uint32_t _KELDCLM_SYS_MESS_WIND_SIZE_HOOK(CPWIND *w, uint16_t *width, uint16_t *height)
{
    int32_t wd = *width, ht = *height;
    KELDCLM_SMW_SIZE_RULE(&wd, &ht);
    *width = uint16_t(wd);
    *height = uint16_t(ht);
    CP_RECT area, ok;
    if (CP_ELEMENT_GETPOS(w, KELDCLM_SMW_E_AREA, &area)) {
        area.right = int16_t(wd - kAreaRightGap);
        CP_ELEMENT_SETPOS_EXTENDED(w, KELDCLM_SMW_E_AREA, &area, 0);
    }
    if (CP_ELEMENT_GETPOS(w, KELDCLM_SMW_E_OK, &ok)) {
        ok.left = int16_t(wd - kOkLeftGap);
        ok.right = int16_t(wd - kOkRightGap);
        CP_ELEMENT_SETPOS_EXTENDED(w, KELDCLM_SMW_E_OK, &ok, 0);
    }
    CP_RECT list;
    if (CP_ELEMENT_GETPOS(w, KELDCLM_SMW_E_LIST, &list)) {
        // At or below the short height the list is hidden and its position left alone; only the
        // area and OK follow the width.
        const bool full = ht > int32_t(KELDCLM_SMW_SHORT_HEIGHT);
        CP_ELEMENT_SETVIS(w, KELDCLM_SMW_E_LIST, full);
        if (full) {
            list.right = int16_t(wd - kListGap);
            list.bottom = int16_t(ht - kListGap);
            CP_ELEMENT_SETPOS_EXTENDED(w, KELDCLM_SMW_E_LIST, &list, 0);
            // The window follows the list's final size.
            if (CP_ELEMENT_GETPOS(w, KELDCLM_SMW_E_LIST, &list)) {
                *width = uint16_t(list.right + kListGap);
                *height = uint16_t(list.bottom + kListGap);
            }
        }
    }
    return 1;
}

// The list is not made here but in the hook's CP_WM_INIT case, which reaches the session through
// the window's user data.
int32_t KELDCLM_SYS_MESS_WIND_OPEN(KELDCLM_SESSION *s)
{
    if (!s) return 0;
    KELDCLM_SMW_INIT(&s->smw, s->info.clientId);
    s->smw.redraw = redraw;
    s->smw.waitChanged = waitChanged;
    s->smw.user = s;
    CPWIND *w = CP_WIND_NEW_EXT(KELDCLM_SMW_DLOG, KELDCLM_SMW_LAYER, _KELDCLM_SYS_MESS_WIND_HOOK, s, 0, nullptr,
                                KELDCLM_SMW_CLASS);
    if (!w) return 0;
    s->smWindow = w;
    w->cleanup = _KELDCLM_SYS_MESS_WIND_SIZE_HOOK;
    uint8_t title[256];
    GET_IND_STRING(title, KELDCLM_STRINGS, KELDCLM_SMW_STR_TITLE);
    if (title[0]) CP_WIND_SET_PROPERTY(w, CP_WIND_P_TITLE, 0, title);
    // Hidden until there is a message to show.
    s->smPlaced = 0;
    return 1;
}

// Ends a wait by itself, because waitChanged does nothing once smWindow is null; without the call
// here the menu bar would stay disabled.
void KELDCLM_SYS_MESS_WIND_KILL(KELDCLM_SESSION *s)
{
    if (!s) return;
    if (s->smw.waiting) CP_MENU_SET_MENUBAR_ENABLE(1, 1);
    s->smw.waiting = 0;
    CPWIND *w = s->smWindow;
    s->smWindow = nullptr;
    s->smRows = nullptr;
    if (w && CP_WIND_EXISTS(w)) {
        // From here the hook finds no session and passes everything to the standard handler, its
        // CP_WM_KILLBEGIN case included, so the context menu is unregistered here.
        w->userData = nullptr;
        CP_CTXM_UNREGISTER_BY_WIND(w, 0);
        CP_WIND_KILL(w);
    }
    s->smw.redraw = nullptr;
    s->smw.waitChanged = nullptr;
}

// Leaves keepOpen alone, so the end of a later wait can still hide the window.
void KELDCLM_SYS_MESS_WIND_SHOW(void)
{
    KELDCLM_SESSION *s = gFCL;
    if (!s || !CP_WIND_EXISTS(s->smWindow)) return;
    CP_WIND_SHOW(s->smWindow);
}

void KELDCLM_SYS_MESS_WIND_RECEIVE(const KELDACM_SYS_MESS *rec)
{
    KELDCLM_SESSION *s = gFCL;
    if (s && rec) KELDCLM_SMW_RECEIVE(&s->smw, rec, PLAT_TICKS());
}

// Builds a zeroed record, so the detail stays empty, and feeds it through the same queue call as a
// received message. Without a logged-on session it does nothing.
void KELDCLM_SYS_MESS_WIND_INSERT_LOCAL_MESSAGE(int16_t list, int16_t index, int32_t type)
{
    KELDCLM_SESSION *s = gFCL;
    if (!s) return;
    KELDACM_SYS_MESS m;
    memset(&m, 0, sizeof m);
    m.moduleBits = 0x2;
    m.clientId = s->info.clientId;
    m.type = uint32_t(type);
    CPT_GET(&m.time);
    GET_IND_STRING(m.text, list, index);
    KELDCLM_SMW_RECEIVE(&s->smw, &m, PLAT_TICKS());
}
