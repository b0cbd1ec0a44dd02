/*
 * moswin.cpp -- the newsroom driver's windows (moswin.h).
 *
 * "MOS Running Orders" (7122): one column of the running orders' slugs in
 * list order; a double-click opens the running order's window, the close
 * box and context menu 7121's first item hide the list. It keeps at least
 * 240 by 300, its rows 20 inside.
 *
 * A running order's window (7123), titled with its slug: the air-ready
 * flag (1), start, duration, trigger and channel (5 to 8) and a row view
 * (2) of one row per item, or per story without items. The story columns
 * show on a story's first row only; a row whose item lacks its object or
 * MOS ID is grey. The close box and context menu 7120's first item
 * destroy it. At least 415 by 200.
 *
 * Main thread only; the row-view records live with their windows.
 */
#include "ui/mos/moswin.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "controls/rowview.h"
#include "controls/textfield.h"
#include "core/calendar.h"
#include "core/strings.h"
#include "draw/draw.h"
#include "draw/gdi.h"
#include "gui/ctxmenu.h"
#include "gui/element.h"
#include "gui/elemvalue.h"
#include "gui/wind.h"
#include "mos/mosdrv.h"
#include "mos/mosfmt.h"
#include "mos/mosro.h"

namespace {

// Shows running orders in two kinds of window that keep no copy of the data: the row views hold a
// row count, and the cell routines look up the running order, story or item by row number at each
// drawing. After a change to the data, _MOS_RO_WIND_UPDATE must therefore run to bring counts and
// fields up to date. The driver's listWind and each running order's wind tell whether a window
// exists. The close routines clear that pointer before killing, so the hooks' CP_WM_KILLED code
// acts on kills that come from elsewhere.
constexpr uint32_t kListDlog = 7122, kRoDlog = 7123, kWindowKind = 7;
// Context menus: item 1 hides the list window, closes a running order's.
constexpr int16_t kListMenu = 7121, kRoMenu = 7120, kMenuHideOrClose = 1;
constexpr uint16_t kListRows = 1;
enum : uint16_t { kAirReady = 1, kRoRows = 2, kStart = 5, kDuration = 6, kTrigger = 7, kChannel = 8 };
constexpr uint16_t kInset = 20;
constexpr uint16_t kListMinW = 240, kListMinH = 300, kRoMinW = 415, kRoMinH = 200;
constexpr uint16_t kListWidth = 400;
// 16-bit colour channels: 26214 of 65535 is 40 percent brightness.
constexpr uint16_t kGrey = 26214;
constexpr uint16_t kRowPad = 4, kDefaultFont = 12;

// The order matters: columns before kItemSlug belong to the story, those from it on to the item,
// and roCell compares against that border. kHeaders and kWidths are indexed by the same numbers.
enum : uint16_t { kStorySlug, kStoryNumber, kCommitted, kItemSlug, kItemStart, kItemDur, kItemTrigger, kItemChannel,
                  kObjectId, kColumns };
constexpr const char *kHeaders[kColumns] = {"Story Slug", "Story #", "Commited", "Item Slug", "Start",
                                            "Duration",   "Trigger", "Channel",  "Object ID"};
// The widths add up to 810, more than the window's minimum of 415, so not all columns fit at that
// size.
constexpr uint16_t kWidths[kColumns] = {140, 50, 90, 140, 60, 60, 80, 80, 110};
constexpr const char *kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// The list window's row view. It must be cleared together with the driver's listWind, since
// updates and clicks go through it.
N_RV *sListRows;

N_RV *rowsOf(CPWIND *w, uint16_t element) { return N_RV_OF(CP_ELEMENT_FIND_BY_INDEX(w->elements, element)); }

void cellText(N_RV *rv, CP_RECT cell, const uint8_t *text)
{
    CPGDI *g = N_RV_GET_GDI(rv);
    if (!g) return;
    cell.left = int16_t(cell.left + 3);
    DRW_STRING_BOX(g, text, cell, 0);
}

void listCell(N_RV *rv, uint16_t code, uint16_t row, uint16_t column, CP_RECT cell, uint32_t)
{
    if (column != 0) return;
    uint8_t text[256] = {0};
    if (code == N_RV_CODE_CELL) {
        // A row without a running order leaves the text empty. The header is drawn empty too.
        if (MOS_RUNNING_ORDER *ro = _MOS_RO_GET_Nth(gMOS, row)) STR_COPY(text, ro->desc.roSlug);
    } else if (code != N_RV_CODE_HEADER) {
        return;
    }
    cellText(rv, cell, text);
}

// Keeps a window at least minW x minH with its row view kInset inside.
uint32_t keepSize(CPWIND *w, uint16_t *width, uint16_t *height, uint16_t rows, uint16_t minW, uint16_t minH)
{
    *width = std::max(*width, minW);
    *height = std::max(*height, minH);
    // Width and height are raised in place, then the rows' right and bottom edges follow while
    // left and top stay. For the list, a request of 200 by 500 becomes 240 by 500, with the rows
    // ending at 220 and 480.
    CP_RECT r;
    if (CP_ELEMENT_GETPOS(w, rows, &r)) {
        r.right = int16_t(*width - kInset);
        r.bottom = int16_t(*height - kInset);
        CP_ELEMENT_SETPOS_EXTENDED(w, rows, &r, 0);
    }
    return 1;
}

uint32_t listSize(CPWIND *w, uint16_t *width, uint16_t *height)
{
    return keepSize(w, width, height, kListRows, kListMinW, kListMinH);
}

uint32_t roSize(CPWIND *w, uint16_t *width, uint16_t *height)
{
    return keepSize(w, width, height, kRoRows, kRoMinW, kRoMinH);
}

void itemNumber(int32_t v, uint8_t *text)
{
    // The longest 32-bit value, -2147483648, takes 12 bytes with its end mark.
    char buf[16];
    snprintf(buf, sizeof buf, "%d", int(v));
    STR_C2P(buf, text);
}

// A missing value shows "-".
void orDash(uint8_t *text)
{
    if (text[0] == 0) STR_C2P("-", text);
}

void roCell(N_RV *rv, uint16_t code, uint16_t row, uint16_t column, CP_RECT cell, uint32_t)
{
    // The running order was handed to N_RV_INIT_NEW as a plain pointer, so it has to exist as long
    // as the view does.
    auto *ro = reinterpret_cast<MOS_RUNNING_ORDER *>(rv->userData);
    uint8_t text[256] = {0};
    if (code == N_RV_CODE_HEADER) {
        if (column < kColumns) STR_C2P(kHeaders[column], text);
        cellText(rv, cell, text);
        return;
    }
    MOS_STORY *s = nullptr;
    MOS_ITEM *i = nullptr;
    if (code != N_RV_CODE_CELL || !ro || !_MOS_RO_ITEM_GET_Nth(ro, row, &s, &i)) return;
    // A story without items comes back with i null and takes one row. With three items in the
    // first story and none in the second, rows 0 and 3 are first rows, rows 1 and 2 are not.
    const bool firstRow = !i || i == s->items;
    // The colour has to be set before cellText draws. A story without items is not grey.
    if (_MOS_RO_ROW_IS_GREY(i)) GDI_SET_FORE_RGB(N_RV_GET_GDI(rv), kGrey, kGrey, kGrey);
    switch (column) {
    case kStorySlug: if (firstRow) STR_COPY(text, s->storySlug); break;
    case kStoryNumber: if (firstRow) STR_COPY(text, s->storyNumber); break;
    case kCommitted:
        // The dash is set inside the test, so a story's further rows stay blank here and do not
        // look like missing values.
        if (firstRow) {
            STR_COPY(text, s->committedObjID);
            orDash(text);
        }
        break;
    case kItemSlug: if (i) STR_COPY(text, i->itemSlug); break;
    case kItemStart: if (i) itemNumber(i->edStart, text); break;
    case kItemDur: if (i) itemNumber(i->edDur, text); break;
    case kItemTrigger: if (i) _MOS_TOOLS_TRIGGER_DATA_TO_STRING(i->triggerKind, i->triggerValue, text); break;
    // An item without its own channel shows the running order's; if that is empty too, the dash
    // follows below.
    case kItemChannel: if (i) STR_COPY(text, i->itemChannel[0] ? i->itemChannel : ro->desc.roChannel); break;
    case kObjectId: if (i) STR_COPY(text, i->objID); break;
    default: return;
    }
    if (column >= kItemSlug) orDash(text);
    cellText(rv, cell, text);
}

void setField(CPWIND *w, uint16_t element, const uint8_t *text)
{
    if (N_TN *f = N_TN_OF(CP_ELEMENT_FIND_BY_INDEX(w->elements, element))) N_TN_SETTEXT(f, text);
}

// ro->wind must be an existing window; _MOS_RO_WIND_OPEN and _MOS_RO_WIND_UPDATE see to that
// before calling.
void showRunningOrder(MOS_RUNNING_ORDER *ro)
{
    CPWIND *w = ro->wind;
    uint8_t text[256];
    CP_WIND_SET_PROPERTY(w, CP_WIND_P_TITLE, 0, ro->desc.roSlug);
    CP_ELEMENT_SETVAL(w, kAirReady, ro->airReady ? 1 : 0);
    _MOS_RO_START_TEXT(&ro->desc.roEdStart, text);
    setField(w, kStart, text);
    const CPD &d = ro->desc.roEdDur;
    char buf[32];
    snprintf(buf, sizeof buf, "%02u:%02u:%02u:%02u", unsigned(d.hours), unsigned(d.minutes), unsigned(d.seconds),
             unsigned(d.frames));
    STR_C2P(buf, text);
    setField(w, kDuration, text);
    _MOS_TOOLS_TRIGGER_DATA_TO_STRING(ro->desc.triggerKind, ro->desc.triggerValue, text);
    setField(w, kTrigger, text);
    setField(w, kChannel, ro->desc.roChannel);
    // The count has to agree with the rows _MOS_RO_ITEM_GET_Nth finds, one per item or per story
    // without items; roCell draws nothing for a row it cannot resolve.
    if (N_RV *rv = rowsOf(w, kRoRows)) N_RV_SETMAX(rv, _MOS_RO_ITEM_COUNT(ro));
}

// A window's context menu, on the window and on its rows.
void registerMenus(CPWIND *w, uint16_t rows, int16_t menu)
{
    // Index 0 stands for the window itself. Both registrations are undone by unregisterMenus at
    // CP_WM_KILLBEGIN, before the window is gone.
    CP_CTXM_REGISTER_BY_WIND(w, 0, menu);
    CP_CTXM_REGISTER_BY_WIND(w, int16_t(rows), menu);
}

void unregisterMenus(CPWIND *w, uint16_t rows)
{
    CP_CTXM_UNREGISTER_BY_WIND(w, 0);
    CP_CTXM_UNREGISTER_BY_WIND(w, int16_t(rows));
}

uint32_t roHook(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e, uintptr_t b, void *user)
{
    auto *ro = static_cast<MOS_RUNNING_ORDER *>(user);
    if (msg == CP_WM_CLOSE && ro) {
        // This kills w while its own hook is running, so the hook returns at once and does not
        // touch w again.
        _MOS_RO_WIND_CLOSE(ro);
        return 1;
    }
    if (msg == CP_WM_CTXCHOSEN && a == kMenuHideOrClose && ro) {
        _MOS_RO_WIND_CLOSE(ro);
        return 1;
    }
    if (msg == CP_WM_HIT && index == kAirReady) return 1;   // shown, not edited
    if (msg == CP_WM_KILLBEGIN) unregisterMenus(w, kRoRows);
    if (msg == CP_WM_KILLED && ro && ro->wind == w) ro->wind = nullptr;   // killed from outside
    return CP_WIND_STD_EVENT(w, msg, a, index, e, b);
}

uint32_t listHook(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e, uintptr_t b, void *user)
{
    auto *d = static_cast<MOS_DRIVER *>(user);
    switch (msg) {
    case CP_WM_CLOSE: CP_WIND_HIDE(w); return 1;
    case CP_WM_CTXCHOSEN:
        if (a == kMenuHideOrClose) CP_WIND_HIDE(w);
        return 1;
    case CP_WM_KILLBEGIN: unregisterMenus(w, kListRows); break;
    case CP_WM_KILLED:   // killed from outside: forgotten
        // After _MOS_RO_LIST_WIND_CLOSE listWind is already null and this is skipped.
        if (d && d->listWind == w) {
            d->listWind = nullptr;
            sListRows = nullptr;
        }
        break;
    case CP_WM_HIT:
        if (index == kListRows && sListRows && d) {
            uint16_t row = 0;
            // The row view handles every click on the list here; an open result also needs a
            // selected row. If that row has no running order, _MOS_RO_WIND_OPEN gets null and
            // returns 0.
            if (N_RV_HANDLE_EXTENDED(sListRows, nullptr, nullptr, nullptr) == N_RV_R_OPEN &&
                N_RV_GET_FIRST_SELECTED(sListRows, &row))
                _MOS_RO_WIND_OPEN(_MOS_RO_GET_Nth(d, row));
            return 1;
        }
        break;
    default: break;
    }
    return CP_WIND_STD_EVENT(w, msg, a, index, e, b);
}

N_TN *labelled(CPWIND *w, uint16_t element, const char *label)
{
    uint8_t p[256];
    STR_C2P(label, p);
    return N_TN_INIT(nullptr, w, element, p, N_TN_K_TEXT, N_TN_O_LABELTOP | N_TN_O_SINGLE, nullptr, nullptr, 0, 0,
                     255);
}

}   // namespace

// 12 plus 4 gives rows of 16; the NCS list in the preferences uses the same height.
uint16_t _MOS_WIND_ROW_HEIGHT(void) { return uint16_t(kDefaultFont + kRowPad); }

int32_t _MOS_RO_ROW_IS_GREY(const MOS_ITEM *item) { return item && (!item->objID[0] || !item->mosID[0]) ? 1 : 0; }

void _MOS_RO_START_TEXT(const CPT *start, uint8_t *text)
{
    text[0] = 0;
    // Day 0 means no start is set and leaves the text empty.
    if (!start || start->day == 0) return;
    DT_DATE d{};
    d.gdn = start->day;
    DT_GDN_TO_DATE(&d);
    char buf[48];
    // The month is clamped to 1 to 12 before it indexes the table, so month 3 reads entry 2,
    // "Mar", and a bad value cannot reach outside it.
    snprintf(buf, sizeof buf, "%d %s %d %02u:%02u:%02u:%02u", int(d.day), kMonths[std::clamp<int>(d.month, 1, 12) - 1],
             int(d.year), unsigned(start->hours), unsigned(start->minutes), unsigned(start->seconds),
             unsigned(start->frames));
    STR_C2P(buf, text);
}

int32_t _MOS_RO_LIST_WIND_OPEN(MOS_DRIVER *driver)
{
    // An existing list window counts as success even when hidden; it is not brought to the front
    // here.
    if (!driver || driver->listWind) return driver ? 1 : 0;
    CPWIND *w = CP_WIND_NEW_EXT(kListDlog, kWindowKind, listHook, driver, 0, nullptr, 0);
    if (!w) return 0;
    driver->listWind = w;
    // The cleanup field takes the sizing routine, which enforces the minimum size and moves the
    // rows.
    w->cleanup = listSize;
    registerMenus(w, kListRows, kListMenu);
    sListRows = N_RV_INIT_NEW(w, kListRows, 0, 0, 0, 0, 0, 0, 1, 0, listCell, 0);
    if (sListRows) {
        sListRows->rowHeight = _MOS_WIND_ROW_HEIGHT();
        sListRows->slots[0].width = kListWidth;
        N_RV_SETMAX(sListRows, _MOS_RO_COUNT(driver));
    }
    CP_WIND_SHOW_PREFERED(w);
    return 1;
}

void _MOS_RO_LIST_WIND_CLOSE(MOS_DRIVER *driver)
{
    if (!driver || !driver->listWind) return;
    CPWIND *w = driver->listWind;
    // Both pointers are cleared first, so nothing reached during the kill can use the dying window
    // or its rows.
    driver->listWind = nullptr;
    sListRows = nullptr;
    if (CP_WIND_EXISTS(w)) CP_WIND_KILL(w);
}

int32_t _MOS_RO_WIND_OPEN(MOS_RUNNING_ORDER *ro)
{
    if (!ro) return 0;
    if (ro->wind) {
        CP_WIND_SELECT(ro->wind);
        return 1;
    }
    CPWIND *w = CP_WIND_NEW_EXT(kRoDlog, kWindowKind, roHook, ro, 0, nullptr, 0);
    if (!w) return 0;
    // Must be set before showRunningOrder, which finds the window through it. The hook and the row
    // view keep ro itself, so the window has to be closed before ro is freed.
    ro->wind = w;
    w->cleanup = roSize;
    registerMenus(w, kRoRows, kRoMenu);
    for (const auto &[element, label] : {std::pair{kStart, "Start"}, std::pair{kDuration, "Duration"},
                                         std::pair{kTrigger, "Trigger"}, std::pair{kChannel, "Channel"}})
        labelled(w, element, label);
    if (N_RV *rv = N_RV_INIT_NEW(w, kRoRows, 0, 0, 0, 0, 0, 0, kColumns, N_RV_O_HBAR, roCell,
                                 reinterpret_cast<uintptr_t>(ro))) {
        rv->rowHeight = _MOS_WIND_ROW_HEIGHT();
        rv->headerHeight = _MOS_WIND_ROW_HEIGHT();
        for (uint16_t c = 0; c < kColumns; c++) rv->slots[c].width = kWidths[c];
    }
    // Comes after the fields and rows are made, as it fills them, and before the window is shown.
    showRunningOrder(ro);
    CP_WIND_SHOW_PREFERED(w);
    return 1;
}

void _MOS_RO_WIND_UPDATE(MOS_RUNNING_ORDER *ro)
{
    MOS_DRIVER *d = gMOS;
    // The list's count is refreshed even when ro is null, which suits a change that only adds or
    // removes running orders.
    if (d && d->listWind && sListRows) N_RV_SETMAX(sListRows, _MOS_RO_COUNT(d));
    if (ro && ro->wind && CP_WIND_EXISTS(ro->wind)) showRunningOrder(ro);
}

// Does nothing for null or for a running order without a window, so it can be called more than
// once.
void _MOS_RO_WIND_CLOSE(MOS_RUNNING_ORDER *ro)
{
    if (!ro || !ro->wind) return;
    CPWIND *w = ro->wind;
    ro->wind = nullptr;
    if (CP_WIND_EXISTS(w)) CP_WIND_KILL(w);
}
