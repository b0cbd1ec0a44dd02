/*
 * recwind.cpp -- the record-list window (see recwind.h): opening, the
 * window hook, the cursor hook, the query strip, the size procedure and
 * closing.
 *
 * Invariants:
 *  (1) while d->cursor is set and the cursor is not gone, the cursor
 *      carries _NTM_UI_WIND_PATCH with d as user word and the row view is
 *      bound to it; NTM_UI_WIND_DETTACH removes both and clears d->cursor.
 *  (2) d->window is set only once the window is made: from then on the
 *      window's message 19 frees d, before that the opener does.
 */
#include "dbui/recwind.h"

#include <algorithm>
#include <cstring>

#include "core/memory.h"
#include "core/message.h"
#include "core/shell.h"
#include "core/strings.h"
#include "db/curshook.h"
#include "db/cursops.h"
#include "db/exchange.h"
#include "db/query.h"
#include "dbui/recselect.h"
#include "dbui/recview.h"
#include "draw/draw.h"
#include "draw/gdi.h"
#include "draw/pen.h"
#include "gui/drag.h"
#include "gui/elemvalue.h"
#include "gui/focus.h"
#include "gui/view.h"
#include "gui/viewdraw.h"
#include "gui/wind.h"

namespace {

constexpr uint16_t kFirstWidth = 200, kSecondWidth = 100;
// Horizontal bar, several rows, room below the vertical bar, cell
// backgrounds in the selection colour, lines between rows, sort arrows.
constexpr uint32_t kListOptions = N_RV_O_HBAR | N_RV_O_MULTI | N_RV_O_GROWBOX | N_RV_O_BACKGROUNDS |
                                  N_RV_O_HGRID | N_RV_O_SORTARROWS;
static_assert(kListOptions == 0x1613);
// The query strip: height, pen position, text size.
constexpr int16_t kStripHeight = 14, kStripTextH = 3, kStripTextV = 11;
constexpr uint16_t kStripTextSize = 9;
// The list's margins: above it (the strip), left, right and below (bars).
constexpr int16_t kListTop = 20, kListLeft = 3, kListRight = 20, kListBottom = 20;
constexpr int16_t kFrameOutset = 2;
constexpr int16_t kViewPenText = 6;

NTM_UI_WIND_DATA *dataOf(CPWIND *w)
{
    if (!CP_WIND_EXISTS(w) || w->hook != _NTM_UI_WIND_HOOK || w->classID != NTM_UI_CLASS) return nullptr;
    return static_cast<NTM_UI_WIND_DATA *>(w->userData);
}

// A live cursor still bound to the window.
NTM_CURS *liveCursor(const NTM_UI_WIND_DATA *d)
{
    return d && !d->cursorGone && _NTM_CURS_EXISTS(d->cursor) ? d->cursor : nullptr;
}

// Message 18: the list, its buttons, drops and the binding. Non-zero when
// the list cannot be made (the window is not made either).
uint32_t opening(CPWIND *w, NTM_UI_WIND_DATA *d)
{
    NTM_CURS *c = d->cursor;
    N_RV &rv = d->rv;
    rv.element = NTM_UI_WIND_LIST;
    rv.vBar = NTM_UI_WIND_VBAR;
    rv.hBar = NTM_UI_WIND_HBAR;
    rv.addButton = NTM_UI_WIND_NEW;
    rv.removeButton = NTM_UI_WIND_DELETE;
    rv.thirdButton = NTM_UI_WIND_QUERY;
    rv.fourthButton = NTM_UI_WIND_EDIT;
    rv.headerHeight = uint16_t(ap.fontSize[3] + 4);
    rv.slots[0].width = kFirstWidth;
    rv.slots[1].width = kSecondWidth;
    if (!N_RV_INIT_EXTENDED(&rv, w, NTM_UI_RV, kListOptions | NTM_UI_RV_BUTTON_OPTIONS(c))) {
        CP_CORE_ERRORC("[RV] the record list cannot be made", NTM_UI_WIND_DLOG, "NTM_UI_WIND_ATTACH");
        return 1;
    }
    // A button the rights leave out is no element at all.
    const uint32_t made = kListOptions | NTM_UI_RV_BUTTON_OPTIONS(c);
    const std::pair<uint16_t, uint32_t> buttons[] = {{NTM_UI_WIND_NEW, N_RV_O_ADD},
                                                     {NTM_UI_WIND_DELETE, N_RV_O_REMOVE},
                                                     {NTM_UI_WIND_QUERY, N_RV_O_THIRD},
                                                     {NTM_UI_WIND_EDIT, N_RV_O_FOURTH}};
    for (const auto &[index, option] : buttons)
        if (!(made & option)) CP_ELEMENT_KILL(w, CP_ELEMENT_FIND_BY_INDEX(w->elements, index));
    CP_WIND_ADD_FOCUS(w, NTM_UI_WIND_LIST);
    CP_ELEMENT_ADD(w, CP_ELEMENT_T_GROUP, NTM_UI_WIND_FRAME, nullptr, 0, nullptr, nullptr);
    if (NTM_CURS_GET_ACTION_ACCESS(c, NTM_CURS_ACTION_CREATE)) {
        CP_DRAG_ADD_ELEMENT_FLAVOR(w, NTM_UI_WIND_LIST, c->desc.d.tableId);
        CP_DRAG_ADD_ELEMENT_FLAVOR(w, NTM_UI_WIND_LIST, CPDD_FLAVOR_ANY);
    }
    d->autoQuery = (c->flags & NTM_CURS_F_NO_AUTO_QUERY) ? 0 : 1;
    if (!NTM_UI_RV_ATTACH(&rv, c, 0)) return 1;
    CP_WIND_SET_PROPERTY(w, CP_WIND_P_CLEANUP, 0, reinterpret_cast<void *>(_NTM_UI_WIND_CLEANUP));
    // A detached cursor has no query to run until the view says so.
    if ((c->flags & NTM_CURS_F_DETACHED) && CP_ELEMENT_FIND_BY_INDEX(w->elements, NTM_UI_WIND_QUERY))
        CP_ELEMENT_SETSTATE(w, NTM_UI_WIND_QUERY, 0);
    return 0;
}

// The query's text, with the strip's prefix; empty when the query says nothing.
void stripText(NTM_CURS *c, uint8_t *out)
{
    out[0] = 0;
    uint8_t query[256];
    NTM_QUERY_TO_STRING(NTM_CURS_GET_QUERY(c), c, query);
    if (!query[0]) return;
    if (c->flags & NTM_CURS_F_DETACHED) {
        STR_COPY(out, GETRESSTR(NTM_UI_STR_LIST, NTM_UI_STR_DETACHED_QUERY));
        STR_ADD(out, reinterpret_cast<const uint8_t *>("\x01 "));
    } else {
        STR_COPY(out, GETRESSTR(NTM_UI_STR_LIST, NTM_UI_STR_TABLE_QUERY));
    }
    STR_ADD(out, query);
}

void drawStrip(CPWIND *w, NTM_UI_WIND_DATA *d)
{
    if (!w->view) return;
    uint16_t width = 0, height = 0;
    CP_VIEW_GET_SIZE(w->view, &width, &height);
    CPGDI *g = &w->view->gdi;
    CPGDISAVE save{};
    GDI_ENTER(g, &save);
    const CP_RECT strip{0, 0, kStripHeight, int16_t(width)};
    CP_VIEW_APPEARANCE_ERASE_RECT_EXT(w->view, &strip, g);
    if (NTM_CURS *c = liveCursor(d)) {
        uint8_t text[256];
        stripText(c, text);
        if (text[0]) {
            CP_VIEW_APPEARANCE_SET_PEN_EXT(w->view, kViewPenText, CP_VIEW_IS_COLOR(w->view), 1, g);
            GDI_SET_TEXT_SPECS(g, ap.fontName[0], 0, kStripTextSize);
            DRW_MOVETO(g, kStripTextH, kStripTextV);
            DRW_STRING(g, text);
        }
    }
    GDI_LEAVE(g, &save);
}

void redrawStrip(NTM_UI_WIND_DATA *d)
{
    CPWIND *w = d->window;
    if (!w || !w->view || !CP_VIEW_IS_VISIBLE(w->view)) return;
    CP_VIEW_DRAW_SCOPE scope(w->view);
    drawStrip(w, d);
}

// Copies at most `max` characters of a length-prefixed text.
void copyCut(uint8_t *to, const uint8_t *from, uint8_t max)
{
    const uint8_t n = std::min(from[0], max);
    to[0] = n;
    std::memcpy(to + 1, from + 1, n);
}

// Notice 7: the pointer turns, the title names the query.
void queryStarted(NTM_UI_WIND_DATA *d, NTM_CURS *c)
{
    d->busyCursor = NTM_UI_BUSY_FIRST;
    d->nextStep = TickCount() + NTM_UI_BUSY_TICKS;
    d->busy = 1;
    CPWIND *w = d->window;
    if (!w) return;
    if (!d->titleSaved) {
        uint8_t now[256] = {0};
        CP_WIND_GET_PROPERTY(w, CP_WIND_P_TITLE, now);
        copyCut(d->savedTitle, now, NTM_UI_WIND_TITLE_MAX);
        d->titleSaved = 1;
    }
    uint8_t query[256], title[256];
    NTM_QUERY_TO_STRING(NTM_CURS_GET_QUERY(c), c, query);
    STR_COPY(title, d->savedTitle);
    STR_ADD(title, reinterpret_cast<const uint8_t *>("\x02: "));
    STR_ADD(title, query);
    if (title[0] > NTM_UI_WIND_TITLE_MAX) title[0] = NTM_UI_WIND_TITLE_MAX;
    CP_WIND_SET_PROPERTY(w, CP_WIND_P_TITLE, 0, title);
    redrawStrip(d);
}

// The first idle: the table's opening action.
void firstIdle(NTM_UI_WIND_DATA *d)
{
    NTM_CURS *c = liveCursor(d);
    if (!c || !d->autoQuery || (c->flags & NTM_CURS_F_NO_AUTO_QUERY)) return;
    d->autoQuery = 0;
    const uint32_t flags = NTM_CURS_GET_TABLE_FLAGS(c);
    if (flags & NTM_TABLE_F_LIST_ALL) {
        NTM_QUERY *q = NTM_QUERY_NEW(&c->desc);
        if (!q) return;
        NTM_CURS_SET_QUERY(c, q);
        NTM_CURS_QUERY(c, q, 0);
    } else if (flags & NTM_TABLE_F_SEARCH_ON_OPEN) {
        CP_WIND_HIT_ELEMENT(d->window, NTM_UI_WIND_QUERY);
    }
}

// The File commands: 1 when the window took the message. Export asks for
// the file, the format and the fields and runs on the cursor itself;
// import asks for the file and reads into the cursor's table.
uint32_t fileCommand(NTM_UI_WIND_DATA *d, int16_t msg)
{
    NTM_CURS *c = liveCursor(d);
    if (!c || !NTM_UI_WIND_ACCEPTS(d->window, msg)) return 0;
    if (msg == CP_WM_EXPORT) NTM_EXCHANGE_EXPORT(c, NTM_EXCHANGE_SET_RECORDS, nullptr, 0, 0, 1);
    else NTM_EXCHANGE_IMPORT(c->baseId, c->desc.d.tableId, c->client, nullptr, 0, 0);
    return 1;
}

void close(CPWIND *w, NTM_UI_WIND_DATA *d)
{
    if (d->hideOnClose) CP_WIND_HIDE(w);
    else CP_WIND_KILL(w);
}

}  // namespace

int32_t _NTM_UI_WIND_PATCH(NTM_CURS *c, int32_t code, void *, uintptr_t user)
{
    auto *d = reinterpret_cast<NTM_UI_WIND_DATA *>(user);
    if (!d || d->cursor != c) return 0;
    switch (code) {
    case NTM_CURS_MSG_QUERY_START: queryStarted(d, c); break;
    case NTM_CURS_MSG_QUERY_DONE: d->busy = 0; break;
    case NTM_CURS_MSG_DISPOSED:
        // The cursor's disposer disposes it: unhook and close, nothing more.
        d->cursorGone = 1;
        NTM_UI_RV_DETTACH(&d->rv);
        NTM_CURS_REM_HOOK(c, _NTM_UI_WIND_PATCH, user);
        if (d->window) CP_WIND_KILL(d->window);
        break;
    default: break;
    }
    return 0;
}

uint32_t _NTM_UI_WIND_CLEANUP(CPWIND *w, uint16_t *width, uint16_t *height)
{
    *width = std::max(*width, NTM_UI_WIND_MIN_SIZE);
    *height = std::max(*height, NTM_UI_WIND_MIN_SIZE);
    const CP_RECT list{kListTop, kListLeft, int16_t(*height - kListBottom), int16_t(*width - kListRight)};
    CP_ELEMENT_SETPOS_EXTENDED(w, NTM_UI_WIND_LIST, &list, 0);
    CP_RECT got = list;
    CP_ELEMENT_GETPOS(w, NTM_UI_WIND_LIST, &got);
    CP_RECT frame = got;
    DRW_INSETRECT(&frame, -kFrameOutset, -kFrameOutset);
    if (CP_ELEMENT_FIND_BY_INDEX(w->elements, NTM_UI_WIND_FRAME))
        CP_ELEMENT_SETPOS_EXTENDED(w, NTM_UI_WIND_FRAME, &frame, 0);
    // The list keeps whole rows, so its frame may end short of the place
    // asked: the window fits it, but never below the minimum.
    *width = std::max(uint16_t(got.right + kListRight), NTM_UI_WIND_MIN_SIZE);
    *height = std::max(uint16_t(got.bottom + kListBottom), NTM_UI_WIND_MIN_SIZE);
    return 1;
}

uint32_t _NTM_UI_WIND_HOOK(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e, uintptr_t b, void *user)
{
    auto *d = static_cast<NTM_UI_WIND_DATA *>(user);
    if (!d) return CP_WIND_STD_EVENT(w, msg, a, index, e, b);
    if (msg != CP_WM_INIT && d->rv.window && NTM_UI_RV_HANDLE_EVENT(&d->rv, w, msg, a, index, e, b)) return 0;
    switch (msg) {
    case CP_WM_CLOSE: close(w, d); return 1;
    case CP_WM_UPDATE: drawStrip(w, d); break;
    case CP_WM_INIT: return opening(w, d);
    case CP_WM_KILLED:
        w->userData = nullptr;
        if (d->window) MEM_DISPOSE_PTR(&d);   // before the window is made, the opener frees it
        return 0;
    case CP_WM_KILLBEGIN: NTM_UI_WIND_DETTACH(w); break;
    case CP_WM_IDLE: firstIdle(d); break;
    case CP_WM_CURSOR:
        if (!d->busy) return 0;
        return uint32_t(NTM_UI_BUSY_STEP(&d->busyCursor, &d->nextStep));
    case CP_WM_SELECTALL:
        CP_WIND_SETFOCUS(w, NTM_UI_WIND_LIST);
        N_RV_SELECT_ALL(&d->rv, 1);
        return 1;
    case CP_WM_EXPORT:
    case CP_WM_IMPORT:
        if (fileCommand(d, msg)) return 1;
        break;
    default: break;
    }
    return CP_WIND_STD_EVENT(w, msg, a, index, e, b);
}

void NTM_UI_WIND_DETTACH(CPWIND *w)
{
    NTM_UI_WIND_DATA *d = dataOf(w);
    if (!d || !d->cursor) return;
    if (d->cursorGone || !_NTM_CURS_EXISTS(d->cursor)) {
        d->cursor = nullptr;   // gone with its hooks; never disposed twice
        return;
    }
    NTM_CURS *c = d->cursor;
    d->cursor = nullptr;
    NTM_UI_RV_DETTACH(&d->rv);
    NTM_CURS_REM_HOOK(c, _NTM_UI_WIND_PATCH, reinterpret_cast<uintptr_t>(d));
    if (d->disposeCursor) NTM_CURS_DISPOSE(&c);
}

NTM_CURS *NTM_UI_WIND_GET_INFO(CPWIND *w, N_RV **rv, uint32_t *tableId)
{
    NTM_UI_WIND_DATA *d = dataOf(w);
    if (!d) return nullptr;
    NTM_CURS *c = liveCursor(d);
    if (rv) *rv = &d->rv;
    if (tableId) *tableId = c ? c->desc.d.tableId : 0;
    return c;
}

int32_t NTM_UI_WIND_ACCEPTS(CPWIND *w, int16_t msg)
{
    NTM_CURS *c = NTM_UI_WIND_GET_INFO(w, nullptr, nullptr);
    if (!c) return 0;
    if (msg == CP_WM_EXPORT) return NTM_CURS_GET_ACTION_ACCESS(c, NTM_CURS_ACTION_BROWSE) ? 1 : 0;
    if (msg == CP_WM_IMPORT) return NTM_CURS_GET_ACTION_ACCESS(c, NTM_CURS_ACTION_CREATE) ? 1 : 0;
    return 0;
}

void NTM_UI_WIND_KILL_ALL_FOR_CLIENT(const CLS_CLIENT *client)
{
    if (!client) return;
    // Closing may dispose cursors and other windows: look again each time.
    for (bool again = true; again;) {
        again = false;
        for (CPWIND *w = gWINDLIST; w; w = w->next) {
            const NTM_CURS *c = NTM_UI_WIND_GET_INFO(w, nullptr, nullptr);
            if (!c || c->client != client) continue;
            CP_WIND_KILL(w);
            again = true;
            break;
        }
    }
}

CPWIND *NTM_UI_WIND_ATTACH(NTM_CURS *cursor, const uint8_t *title, uint32_t access, uint32_t style,
                           int32_t disposeCursor)
{
    if (!_NTM_CURS_EXISTS(cursor)) return nullptr;
    auto *d = static_cast<NTM_UI_WIND_DATA *>(MEM_NEW_PTR(sizeof(NTM_UI_WIND_DATA), MEM_F_ALLOC | MEM_F_CLEAR));
    if (!d) {
        CP_CORE_ERRORC("[RV] no memory for a record-list window", int32_t(sizeof(NTM_UI_WIND_DATA)),
                       "NTM_UI_WIND_ATTACH");
        return nullptr;
    }
    d->cursor = cursor;
    NTM_CURS_SET_USER_ACCESS(cursor, access);
    d->hideOnClose = style && !(style & CP_VIEW_K_CLOSE) ? 1 : 0;
    const uint32_t kind = style ? style | CP_VIEW_K_CLOSE : NTM_UI_WIND_DEFAULT_STYLE;
    CPWIND *w = CP_WIND_NEW_EXT(NTM_UI_WIND_DLOG, kind, _NTM_UI_WIND_HOOK, d, 0, nullptr, NTM_UI_CLASS);
    if (!w) {
        CP_CORE_ERRORC("[RV] the record-list window cannot be made", NTM_UI_WIND_DLOG, "NTM_UI_WIND_ATTACH");
        MEM_DISPOSE_PTR(&d);
        return nullptr;
    }
    d->window = w;
    if (!NTM_CURS_ADD_HOOK(cursor, _NTM_UI_WIND_PATCH, reinterpret_cast<uintptr_t>(d))) {
        CP_WIND_KILL(w);   // unbinds the view and frees d; the cursor stays the caller's
        return nullptr;
    }
    d->disposeCursor = disposeCursor ? 1 : 0;
    uint8_t name[256];
    copyCut(name, title && title[0] ? title : cursor->desc.d.name, NTM_UI_WIND_TITLE_MAX);
    CP_WIND_SET_PROPERTY(w, CP_WIND_P_TITLE, 0, name);
    CP_WIND_SHOW(w);
    return w;
}
