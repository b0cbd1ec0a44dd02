/*
 * markelem.cpp -- the marker element: its record and operations, the
 * marker object's messages, the filters, selection by mouse and keys, the
 * delete command, drags, double clicks, the View-menu items, the pane's
 * layout and the drawing of the list and icon views.
 */
#include "ui/content/markelem.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "app/clmsess.h"
#include "core/async.h"
#include "core/cpt.h"
#include "content/markerobj.h"
#include "core/byteorder.h"
#include "controls/popup.h"
#include "controls/slider.h"
#include "controls/stddlg.h"
#include "core/msgqueue.h"
#include "core/resources.h"
#include "core/shell.h"
#include "core/strings.h"
#include "core/tools.h"
#include "draw/draw.h"
#include "draw/gdi.h"
#include "gui/ctxmenu.h"
#include "gui/drag.h"
#include "gui/elemvalue.h"
#include "gui/focus.h"
#include "gui/menu.h"
#include "gui/pane.h"
#include "gui/view.h"
#include "gui/viewdraw.h"
#include "gui/wind.h"
#include "render/prxitems.h"
#include "ui/app/applmenu.h"
#include "ui/content/clipview.h"
#include "ui/content/guidrop.h"

// Runs a marker list in a pane of a host window. KELD_GUI_MARKER_ELEMENT_ADD builds the element,
// its pane and its marker object; after that a pane hook brings clicks, keys, menus and drawing,
// and an object hook brings changes of the markers. Both tell the owner through ask. The owner may
// remove the element while it answers, so code that goes on afterwards looks the element up again
// by id in sElements. Thumbnails come from one requester shared by the elements, whose callback
// redraws them after a short delay.
const CP_RGB gKELD_GUI_MARKER_COLORS[7] = {
    {0x3333, 0x3333, 0x3333}, {0x5555, 0x5555, 0xDDDD}, {0x6666, 0x3333, 0x6666}, {0xB0B0, 0x6060, 0x0000},
    {0x3333, 0x9999, 0x3333}, {0xDDDD, 0x2222, 0x2222}, {0xD0D0, 0xC0C0, 0x5050},
};

// Null until the first element registers for thumbnails.
KELD_GUI_MARKER_PROXY *gKELD_GUI_MARKER_PROXY;

namespace {

constexpr const char *kLocation = "markelem.cpp";
constexpr uint32_t kVideo = CP_FOURCC("VISO");
constexpr uint8_t kRedrawFrames = 8;
constexpr int16_t kThumbDepth = 32;
constexpr int32_t kPaneOptions = 46;
constexpr uint32_t kPaneId = 1;
const uint8_t kPaneTitle[] = "\016Marker element";
// Indexed by the pop-up's item minus one, so item 3 means 11; the order has to match the items of
// the pop-up menu.
constexpr uint32_t kPercentCounts[] = {3, 5, 11, 21};
constexpr uint32_t kIntervalSeconds[] = {1, 2, 5, 10, 20, 30, 60, 120, 300, 600};
constexpr uint32_t kDefaultIntervalItem = 4;   // 10 seconds
// The place in this table is the filter type minus one: type 4 is the sub-clip button.
// _KELD_GUI_MARKER_FILTER_BUTTON and _KELD_GUI_MARKER_FILTER_TYPE read it in opposite directions,
// and the menus count through it by type.
constexpr uint16_t kFilterButtons[] = {KELD_GUI_MARKER_E_USER,     KELD_GUI_MARKER_E_PERCENT,
                                       KELD_GUI_MARKER_E_INTERVAL, KELD_GUI_MARKER_E_SUB_CLIP,
                                       KELD_GUI_MARKER_E_TC_JUMP,  KELD_GUI_MARKER_E_LOOP};
constexpr uint32_t kRemarkMax = KELD_COM_MARKER_REMARK_MAX, kDefaultNameMax = 51;
constexpr int16_t kKeyLeft = 28, kKeyRight = 29, kKeyUp = 30, kKeyDown = 31;
// The numbers index e->columns, serve as item numbers of the context menu's column list (1 to 4)
// and, added to 9, as preference tags. Renumbering them would upset all three uses.
enum : uint8_t { kColExpand = 0, kColThumb = 1, kColText = 2, kColTime = 3, kColRating = 4, kNoColumn = 255 };

// The register of living elements. A hook or callback may come with a pointer or id that is out of
// date, and being listed here is what tells it that the element still exists.
std::vector<KELD_GUI_MARKER_ELEMENT *> sElements;
// Ids count up and do not follow the memory, so an id kept across a callback does not match a new
// element that happens to get the old address.
uint32_t sLastId;

uint32_t ask(KELD_GUI_MARKER_ELEMENT *e, uint32_t message, void *data = nullptr, void *extra = nullptr)
{
    // The owner's hook may remove the element, so e may be gone on return. Callers that go on
    // either save the id first and look it up again or work from copies. Without a hook the answer
    // is 0.
    return e->hook ? e->hook(e, message, data, extra, e->refcon) : 0;
}
bool refused(KELD_GUI_MARKER_ELEMENT *e) { return ask(e, KELD_GUI_MARKER_MSG_MAY_CHANGE) == KELD_GUI_MARKER_REFUSE; }

uint32_t count(const KELD_GUI_MARKER_ELEMENT *e)
{
    uint32_t n = 0;
    // No object, or a count that cannot be had, reads as no markers, so loops and range checks
    // find nothing.
    if (!e->object || !KELD_COM_MARKER_ITEM_COUNT_GET(e->object, &n)) return 0;
    return n;
}
uint32_t wordAt(const KELD_GUI_MARKER_ELEMENT *e, uint32_t selector, uint32_t index)
{
    // Needs an open object and an index below count(e); neither is checked here.
    uint32_t v = 0;
    KELD_COM_MARKER_ITEM_FIELD_GET(e->object, selector, index, &v);
    return v;
}
uint32_t typeAt(const KELD_GUI_MARKER_ELEMENT *e, uint32_t index)
{
    uint16_t t = 0;
    KELD_COM_MARKER_ITEM_FIELD_GET(e->object, KELD_COM_MARKER_FIELD_TYPE, index, &t);
    // A type outside the known range becomes 0, because the result is used directly as an index
    // into gKELD_GUI_MARKER_COLORS.
    return t < KELD_MARKER_TYPES ? t : 0;
}
int32_t indexOf(const KELD_GUI_MARKER_ELEMENT *e, uint32_t recordId)
{
    uint32_t at = 0;
    // Record id 0 stands for no selection and gives -1 without asking the object.
    if (!recordId || !e->object || !KELD_COM_MARKER_ITEM_INDEX_GET(e->object, recordId, &at)) return -1;
    return at < count(e) ? int32_t(at) : -1;
}
// Splits the ids in two: lower ones, 0 included, have no stored record. Such a marker can be
// selected but not deleted, and a drag sends it with id 0.
bool stored(uint32_t recordId) { return recordId >= KELD_COM_MARKER_FIRST_STORED_ID; }

bool buttonOn(const KELD_GUI_MARKER_ELEMENT *e, uint16_t button)
{
    // With no pane window a button counts as off, so the buttons have to be read while the window
    // is still there.
    return e->paneWindow && CP_ELEMENT_GETVAL(e->paneWindow, button) != 0;
}
CP_RECT rectOf(CPWIND *w, uint16_t index)
{
    CP_RECT r{};
    if (w) CP_ELEMENT_GETPOS(w, index, &r);
    return r;
}
void place(CPWIND *w, uint16_t index, const CP_RECT &r)
{
    if (w) CP_ELEMENT_SETPOS_EXTENDED(w, index, &r, 0);
}
void redraw(KELD_GUI_MARKER_ELEMENT *e)
{
    if (e->paneWindow) CP_WIND_REFRESH(e->paneWindow);
}

uint32_t percentOf(const KELD_GUI_MARKER_ELEMENT *e)
{
    const uint16_t item = e->percentPopup ? N_PU_GETVAL(e->percentPopup) : 1;
    // Item 4 gives 21; an item outside 1 to 4, or no pop-up, gives the first entry, 3.
    return kPercentCounts[item >= 1 && item <= 4 ? item - 1 : 0];
}
uint32_t intervalOf(const KELD_GUI_MARKER_ELEMENT *e)
{
    const uint16_t item = e->intervalPopup ? N_PU_GETVAL(e->intervalPopup) : kDefaultIntervalItem;
    // Without the pop-up the default item 4 gives 10 seconds, while an item outside 1 to 10 gives
    // the first entry, 1 second.
    return kIntervalSeconds[item >= 1 && item <= 10 ? item - 1 : 0];
}

/* ---- geometry ---- */

int16_t rowHeight(const KELD_GUI_MARKER_ELEMENT *e)
{
    // Hiding the thumbnails makes the rows lower, which changes the slider's range and the hit
    // test as well as the drawing.
    return e->columns[kColThumb].hidden ? KELD_GUI_MARKER_ROW_HEIGHT_NO_THUMB : KELD_GUI_MARKER_ROW_HEIGHT;
}

void calculateColumns(KELD_GUI_MARKER_ELEMENT *e, int16_t areaWidth)
{
    int32_t fixed = 0;
    for (uint8_t c = 0; c < 5; c++)
        if (c != kColText && !e->columns[c].hidden) fixed += KELD_GUI_MARKER_COLUMN_WIDTHS[c];
    // Too narrow for the fixed columns: the widths of the last layout that fitted stay, as the
    // text column would otherwise come out negative.
    if (areaWidth < fixed) {
        SYS_BEEP(1);
        return;
    }
    for (uint8_t c = 0; c < 5; c++)
        e->columns[c].width = e->columns[c].hidden ? 0 : KELD_GUI_MARKER_COLUMN_WIDTHS[c];
    // Text takes what the others leave: with 200 fixed in an area of 500 it gets 300.
    if (!e->columns[kColText].hidden) e->columns[kColText].width = int16_t(areaWidth - fixed);
}

CP_RECT areaRect(const KELD_GUI_MARKER_ELEMENT *e) { return rectOf(e->paneWindow, KELD_GUI_MARKER_E_AREA); }

// The top of a marker in the area's scrolled space, and its height.
void positionOf(const KELD_GUI_MARKER_ELEMENT *e, uint32_t index, int32_t *top, int32_t *height)
{
    // With 4 tiles per row, marker 6 lies in row 1 (6 / 4), so its top is one tile height.
    // drawArea and showSelected both rely on this function, which keeps drawing and scrolling in
    // step.
    if (e->viewType == KELD_GUI_MARKER_VIEW_ICONS) {
        *top = int32_t(index / std::max<uint16_t>(e->iconsPerRow, 1)) * KELD_GUI_MARKER_TILE_HEIGHT;
        *height = KELD_GUI_MARKER_TILE_HEIGHT;
        return;
    }
    *top = int32_t(index) * rowHeight(e);
    *height = rowHeight(e);
}

void calculateSlider(KELD_GUI_MARKER_ELEMENT *e)
{
    if (!e->slider) return;
    const CP_RECT a = areaRect(e);
    // The 2 taken off is the frame, 1 at the top and 1 at the bottom, that drawArea keeps around
    // the list.
    N_SL_SETPAGESIZE(e->slider, uint32_t(std::max(0, a.bottom - a.top - 2)));
    N_SL_SETMAX(e->slider, _KELD_GUI_MARKER_ELEMENT_SLIDER_MAX(e, count(e), int16_t(a.bottom - a.top)));
}

// The selection scrolled into view; false when it was in view already.
bool showSelected(KELD_GUI_MARKER_ELEMENT *e)
{
    const int32_t at = indexOf(e, e->selected);
    // No selection gives false as well; callers take false as the sign that they must redraw
    // themselves.
    if (at < 0 || !e->slider) return false;
    int32_t top = 0, height = 0;
    positionOf(e, uint32_t(at), &top, &height);
    const CP_RECT a = areaRect(e);
    const int32_t from = int32_t(N_SL_GETVAL(e->slider));
    // In view means wholly in view. With the slider at 100 and an area 200 high, a row from 280 to
    // 340 ends past 300, so the slider is set to 280 to bring the row to the top.
    if (top >= from && top + height <= from + (a.bottom - a.top)) return false;
    N_SL_SETVAL(e->slider, uint32_t(top));
    redraw(e);
    return true;
}

/* ---- state ---- */

void setButton(KELD_GUI_MARKER_ELEMENT *e, uint16_t button, bool on)
{
    if (e->paneWindow) CP_ELEMENT_SETSTATE(e->paneWindow, button, on ? 1 : 0);
}

void setState(KELD_GUI_MARKER_ELEMENT *e, bool selected)
{
    // Both must hold: true passed with nothing selected falls through to the state without a
    // selection.
    if (selected && e->selected) {
        if (e->options & KELD_GUI_MARKER_O_ADD) setButton(e, KELD_GUI_MARKER_E_ADD, false);
        if (e->options & KELD_GUI_MARKER_O_DELETE)
            setButton(e, KELD_GUI_MARKER_E_DELETE,
                      count(e) && stored(e->selected) && e->selectedType != KELD_MARKER_TYPE_TC_JUMP);
        // A marker without a stored record counts as editable only while the user filter is on.
        e->editAllowed = (e->options & KELD_GUI_MARKER_O_EDIT) &&
                         (stored(e->selected) || buttonOn(e, KELD_GUI_MARKER_E_USER));
        return;
    }
    e->editAllowed = 0;
    // Adding needs the marker editor, which this build does not have: the button stays off.
    if (e->options & KELD_GUI_MARKER_O_ADD) setButton(e, KELD_GUI_MARKER_E_ADD, false);
    if (e->options & KELD_GUI_MARKER_O_DELETE) setButton(e, KELD_GUI_MARKER_E_DELETE, false);
}

void clearSelection(KELD_GUI_MARKER_ELEMENT *e)
{
    // The fields and buttons are settled before the owner hears of it, so a hook that looks at the
    // element finds it in its new state. Nothing is redrawn here; that is left to the caller.
    e->selected = e->selectedType = 0;
    setState(e, false);
    ask(e, KELD_GUI_MARKER_MSG_DESELECTED);
}

// The marker of a record id becomes the selection and the owner hears it.
void selectRecord(KELD_GUI_MARKER_ELEMENT *e, uint32_t recordId, uint32_t type, uint32_t frames)
{
    e->selected = recordId;
    e->selectedType = type;
    setState(e, true);
    if (!showSelected(e)) redraw(e);
    // The owner comes last, as its hook may remove the element, and e is not touched afterwards.
    // The id and frame it gets are this function's own copies, valid for the length of the call.
    ask(e, KELD_GUI_MARKER_MSG_SELECTED, &recordId, &frames);
}

void refresh(KELD_GUI_MARKER_ELEMENT *e)
{
    const uint32_t id = e->id;
    // The change may have taken the selected marker away. clearSelection tells the owner, hence
    // the lookup after it.
    if (e->selected && indexOf(e, e->selected) < 0) {
        clearSelection(e);
        if (!(e = _KELD_GUI_MARKER_ELEMENT_FIND(id))) return;
    }
    // The slider's range has to fit the new number of markers before showSelected sets a position
    // in it.
    calculateSlider(e);
    if (!showSelected(e)) redraw(e);
    setState(e, e->selected != 0);
}

/* ---- the pane ---- */

void layout(KELD_GUI_MARKER_ELEMENT *e, CPWIND *w)
{
    CP_RECT p{};
    // When the pane gives no area, the whole window is laid out.
    if (!_CP_PANE_AREA(w, &p)) p = CP_WIND_GET_GDI_RECT(w);
    // The members go top, left, bottom, right; the band is 26 high, from 2 to 28 below the pane's
    // top.
    CP_RECT b{int16_t(p.top + 2), int16_t(p.left + 3), int16_t(p.top + 28), int16_t(p.right - 2)};
    e->band = b;
    // Moves a control, keeping its size or taking that of sizeOf, and returns the rectangle read
    // back from the window. The next control is thus placed against where this one really is, and
    // the order of the calls below matters.
    const auto moveTo = [&](uint16_t index, int16_t top, int16_t left, const CP_RECT *sizeOf = nullptr) {
        const CP_RECT old = rectOf(w, index);
        const CP_RECT &s = sizeOf ? *sizeOf : old;
        place(w, index, CP_RECT{top, left, int16_t(top + s.bottom - s.top), int16_t(left + s.right - s.left)});
        return rectOf(w, index);
    };
    const CP_RECT view = moveTo(KELD_GUI_MARKER_E_VIEW, int16_t(b.top + 6), int16_t(b.left + 10));
    const CP_RECT size = rectOf(w, KELD_GUI_MARKER_E_USER);
    CP_RECT prev = moveTo(KELD_GUI_MARKER_E_USER, int16_t(view.top - 2), int16_t(view.right + 30), &size);
    // Each of the three starts 5 to the right of the one before and takes the size read from the
    // user button.
    for (uint16_t button : {KELD_GUI_MARKER_E_SUB_CLIP, KELD_GUI_MARKER_E_TC_JUMP, KELD_GUI_MARKER_E_LOOP})
        prev = moveTo(button, prev.top, int16_t(prev.right + 5), &size);
    const CP_RECT pct = moveTo(KELD_GUI_MARKER_E_PERCENT, prev.top, int16_t(prev.right + 30), &size);
    const CP_RECT pctPop = moveTo(KELD_GUI_MARKER_E_PERCENT_COUNT, int16_t(pct.top + 2), int16_t(pct.right + 8));
    const CP_RECT intv = moveTo(KELD_GUI_MARKER_E_INTERVAL, int16_t(pctPop.top - 2), int16_t(pctPop.right + 30), &size);
    moveTo(KELD_GUI_MARKER_E_INTERVAL_SECONDS, int16_t(intv.top + 2), int16_t(intv.right + 8));
    // The area ends 20 short of the band's right edge, which leaves the strip for the slider and
    // the buttons under it.
    const CP_RECT area{int16_t(b.bottom + 3), int16_t(b.left + 1), int16_t(p.bottom - 4), int16_t(b.right - 20)};
    place(w, KELD_GUI_MARKER_E_AREA, area);
    const int16_t width = int16_t(area.right - area.left), height = int16_t(area.bottom - area.top);
    // At least 1 however narrow the area is, because drawArea takes a remainder by this number.
    e->iconsPerRow = uint16_t(std::max(1, width / KELD_GUI_MARKER_TILE_WIDTH));
    e->iconRows = uint16_t(std::max(0, (height - 2) / KELD_GUI_MARKER_TILE_HEIGHT));
    CP_RECT slider{area.top, int16_t(area.right + 4), area.bottom, int16_t(p.right - 2)};
    // The slider gives up 17 at its foot for Add and for Delete. With both, without the short
    // slider and with the area's bottom at 300, it ends at 266; Add then takes 268 to 284 and
    // Delete 285 to 301.
    if (e->options & KELD_GUI_MARKER_O_SHORT_SLIDER) slider.bottom = int16_t(slider.bottom - 20);
    if (e->options & KELD_GUI_MARKER_O_ADD) slider.bottom = int16_t(slider.bottom - 17);
    if (e->options & KELD_GUI_MARKER_O_DELETE) slider.bottom = int16_t(slider.bottom - 17);
    place(w, KELD_GUI_MARKER_E_SLIDER, slider);
    CP_RECT button{int16_t(slider.bottom + 2), slider.left, int16_t(slider.bottom + 18), slider.right};
    if (e->options & KELD_GUI_MARKER_O_ADD) {
        place(w, KELD_GUI_MARKER_E_ADD, button);
        DRW_OFFSETRECT(&button, 0, 17);
    }
    if (e->options & KELD_GUI_MARKER_O_DELETE) place(w, KELD_GUI_MARKER_E_DELETE, button);
    // The icon view does not use the widths. Changing to the list runs layout again, so they are
    // worked out by then.
    if (e->viewType == KELD_GUI_MARKER_VIEW_LIST) calculateColumns(e, width);
    calculateSlider(e);
}

void paneInit(KELD_GUI_MARKER_ELEMENT *e, CPWIND *w)
{
    // Set first, because setButton and layout's slider step work through e->paneWindow, and
    // KELD_GUI_MARKER_ELEMENT_ADD takes a null one as a pane that failed.
    e->paneWindow = w;
    w->classID = KELD_GUI_MARKER_WINDOW_CLASS;
    e->viewPopup = N_PU_INIT(nullptr, KELD_GUI_MARKER_VIEW_MENU, w, KELD_GUI_MARKER_E_VIEW, 0);
    e->percentPopup = N_PU_INIT(nullptr, KELD_GUI_MARKER_PERCENT_MENU, w, KELD_GUI_MARKER_E_PERCENT_COUNT, 0);
    e->intervalPopup = N_PU_INIT(nullptr, KELD_GUI_MARKER_INTERVAL_MENU, w, KELD_GUI_MARKER_E_INTERVAL_SECONDS, 0);
    e->slider = N_SL_INIT(nullptr, w, nullptr, KELD_GUI_MARKER_E_SLIDER, N_SL_K_VSCROLL, 0, 0, nullptr);
    // A missing control is reported but does not stop the element; the code that uses the pop-ups
    // and the slider tests them for null.
    if (!e->viewPopup || !e->percentPopup || !e->intervalPopup || !e->slider)
        CP_CORE_ERRORC("[MARKER ELEMENT] A control of the pane cannot be made", -1, kLocation);
    const uint16_t below[] = {KELD_GUI_MARKER_E_ADD, KELD_GUI_MARKER_E_DELETE, KELD_GUI_MARKER_E_CLOSE_SEARCH,
                              KELD_GUI_MARKER_E_QUERY};
    const uint32_t needs[] = {KELD_GUI_MARKER_O_ADD, KELD_GUI_MARKER_O_DELETE, KELD_GUI_MARKER_O_SEARCH,
                              KELD_GUI_MARKER_O_SEARCH};
    for (size_t i = 0; i < 4; i++)
        if (!(e->options & needs[i])) CP_ELEMENT_SETVIS(w, below[i], 0);
    // The search is not part of this build: its places stay hidden.
    CP_ELEMENT_SETVIS(w, KELD_GUI_MARKER_E_QUERY, 0);
    CP_ELEMENT_SETVIS(w, KELD_GUI_MARKER_E_CLOSE_SEARCH, 0);
    setButton(e, KELD_GUI_MARKER_E_DELETE, false);
    setButton(e, KELD_GUI_MARKER_E_ADD, false);
    CP_WIND_ADD_FOCUS(w, KELD_GUI_MARKER_E_AREA);
    CP_CTXM_REGISTER_BY_WIND(w, KELD_GUI_MARKER_E_AREA, KELD_GUI_MARKER_CTX_MENU);
    layout(e, w);
}

/* ---- thumbnails ---- */

void thumbRegister(uint32_t id)
{
    // The first element makes the shared requester. If that fails, the record stays without a
    // requester, later elements do not try again, and drawThumb draws nothing.
    if (!gKELD_GUI_MARKER_PROXY) {
        gKELD_GUI_MARKER_PROXY = new (std::nothrow) KELD_GUI_MARKER_PROXY{};
        if (!gKELD_GUI_MARKER_PROXY) return;
        gKELD_GUI_MARKER_PROXY->requester =
            KELD_PROXY_INIT(KELD_GUI_MARKER_PROXY_ITEMS, 0, _KELD_GUI_MARKER_THUMB_CALLBACK, 0);
        if (!gKELD_GUI_MARKER_PROXY->requester)
            CP_CORE_ERRORC("[MARKER ELEMENT] The thumbnails' requester cannot be made", -1, kLocation);
    }
    gKELD_GUI_MARKER_PROXY->elements.push_back(id);
}

void thumbUnregister(uint32_t id)
{
    if (!gKELD_GUI_MARKER_PROXY) return;
    auto &v = gKELD_GUI_MARKER_PROXY->elements;
    v.erase(std::remove(v.begin(), v.end(), id), v.end());
}

int32_t thumbRedraw(int32_t result, uintptr_t cookie)
{
    KELD_GUI_MARKER_PROXY *x = gKELD_GUI_MARKER_PROXY;
    // Only the delay that is still the pending one may act; a cookie that has been withdrawn or
    // replaced does nothing.
    if (!x || x->pendingRedraw != uint32_t(cookie)) return 0;
    x->pendingRedraw = 0;
    if (result == CP_ASYNC_ABORTED) return 0;
    // A copy, so that the loop stays valid should a refresh lead to elements being added or
    // removed.
    const std::vector<uint32_t> ids = x->elements;
    for (uint32_t id : ids)
        if (KELD_GUI_MARKER_ELEMENT *e = _KELD_GUI_MARKER_ELEMENT_FIND(id)) redraw(e);
    return 0;
}

// The thumbnail of a clip's frame drawn in the rectangle (asked for first when new).
void drawThumb(KELD_GUI_MARKER_ELEMENT *e, CPGDI *g, uint32_t frame, const CP_RECT &r, const CP_RGB &colour)
{
    KELD_GUI_MARKER_PROXY *x = gKELD_GUI_MARKER_PROXY;
    if (!x || !x->requester || !e->clip || !e->paneWindow) return;
    uint32_t item = 0;
    // Items are found by clip and frame, so a redraw, or a second element on the same clip, uses
    // the one already asked for.
    for (const KELD_GUI_MARKER_THUMB &t : x->thumbs)
        if (t.clip == e->clip && t.frame == frame) item = t.item;
    if (!item) {
        KELD_PROXY_PARAMS params{};
        params.mask = KELD_PROXY_ALL_FIELDS;
        params.clipId = e->clip;
        params.component = kVideo;
        params.kind = KELD_PROXY_KIND_PICTURE;
        params.frame = frame;
        params.span = 1.0f;
        params.bottom = KELD_GUI_MARKER_THUMB_HEIGHT;
        params.right = KELD_GUI_MARKER_THUMB_WIDTH;
        params.waveWidth = KELD_GUI_MARKER_THUMB_WIDTH - 2;
        params.depth = kThumbDepth;
        item = KELD_PROXY_ITEM_CREATE(x->requester, &params, 0, 0);
        if (!item) return;
        // Remembered for the next draw; _KELD_GUI_MARKER_THUMB_CALLBACK takes it out again when
        // the requester disposes of the item.
        x->thumbs.push_back(KELD_GUI_MARKER_THUMB{item, e->clip, frame});
    }
    const uint16_t c[3] = {colour.red, colour.green, colour.blue};
    KELD_PROXY_ITEM_DRAW(x->requester, item, e->paneWindow, g, &r, 0, c, KELD_PROXY_DRAW_FRAME);
}

/* ---- drawing ---- */

void setColour(CPGDI *g, const CP_RGB &c, int32_t percent = 100)
{
    // Worked out in 32 bits and capped: 0xDDDD (56797) at 150 percent would be 85195 and becomes
    // 0xFFFF.
    const auto scale = [&](uint16_t v) { return uint16_t(std::min<uint32_t>(0xFFFF, uint32_t(v) * uint32_t(percent) / 100)); };
    GDI_SET_FORE_RGB(g, scale(c.red), scale(c.green), scale(c.blue));
}

void bevel(CPGDI *g, CP_RECT r)
{
    // Two outlines, the second one further in. The dark colour runs along the bottom and up the
    // right side; the light one goes on from where the pen stands, along the top and down the left
    // side. The order of the line calls therefore matters.
    for (int16_t in = 1; in <= 2; in++) {
        GDI_SET_FORE_RGB(g, 0xBBBB, 0xBBBB, 0x4444);
        DRW_MOVETO(g, int16_t(r.left + in), int16_t(r.bottom - in));
        DRW_LINETO(g, int16_t(r.right - in), int16_t(r.bottom - in));
        DRW_LINETO(g, int16_t(r.right - in), int16_t(r.top + in - 1));
        GDI_SET_FORE_RGB(g, 0xFFFF, 0xFFFF, 0x8888);
        DRW_LINETO(g, int16_t(r.left + in), int16_t(r.top + in - 1));
        DRW_LINETO(g, int16_t(r.left + in), int16_t(r.bottom - in));
    }
}

void drawRating(CPGDI *g, uint32_t rating, int16_t top, int16_t left, const CP_RGB &c)
{
    setColour(g, c);
    // Dots 12 wide at steps of 13. A rating of 3 paints three and outlines two; anything above 5
    // looks like 5.
    for (uint32_t i = 0; i < 5; i++) {
        const CP_RECT dot{int16_t(top + 2), int16_t(left + 2 + 13 * int16_t(i)), int16_t(top + 14),
                          int16_t(left + 14 + 13 * int16_t(i))};
        if (i < rating) DRW_PAINT_OVAL(g, &dot);
        else DRW_FRAME_OVAL(g, &dot);
    }
}

void drawRow(KELD_GUI_MARKER_ELEMENT *e, CPGDI *g, uint32_t index, CP_RECT r)
{
    const uint32_t recordId = wordAt(e, KELD_COM_MARKER_FIELD_ID, index);
    const uint32_t type = typeAt(e, index);
    const CP_RGB &colour = gKELD_GUI_MARKER_COLORS[type];
    // Drawn before the columns, so that their contents lie over the bevel.
    if (recordId == e->selected) bevel(g, r);
    int16_t x = r.left;
    for (uint8_t c : KELD_GUI_MARKER_COLUMN_ORDER) {
        const int16_t width = e->columns[c].width;
        // A width of 0 also occurs for a visible text column, when the fixed columns fill the area
        // exactly.
        if (e->columns[c].hidden || !width) continue;
        if (c == kColThumb) {
            const CP_RECT t{int16_t(r.top + 2), int16_t(x + 2), int16_t(r.top + 56), int16_t(x + 68)};
            setColour(g, colour);
            // The panel is 54 high and 66 wide, the thumbnail over it 48 by 60, so the marker's
            // colour shows as a border of 3.
            DRW_PAINT_RECT(g, &t);
            drawThumb(e, g, wordAt(e, KELD_COM_MARKER_FIELD_FRAMES, index),
                      CP_RECT{int16_t(r.top + 5), int16_t(x + 5), int16_t(r.top + 53), int16_t(x + 65)}, colour);
        } else if (c == kColText) {
            uint8_t remark[64] = {};
            KELD_COM_MARKER_ITEM_FIELD_GET(e->object, KELD_COM_MARKER_FIELD_REMARK, index, remark);
            GDI_SET_FORE_RGB(g, 0, 0, 0);
            DRW_MOVETO(g, int16_t(x + 5), int16_t(r.top + 15));
            DRW_STRING_FIT(g, remark, int16_t(x + width - 2));
        } else if (c == kColTime) {
            uint8_t text[16] = {};
            KELD_COM_MARKER_ITEM_FIELD_GET(e->object, KELD_COM_MARKER_FIELD_OFFSET_TEXT, index, text);
            GDI_SET_FORE_RGB(g, 0, 0, 0);
            DRW_MOVETO(g, int16_t(x + 4), int16_t(r.top + 15));
            DRW_STRING(g, text);
        } else if (c == kColRating && (type == KELD_MARKER_TYPE_USER || type >= KELD_MARKER_TYPE_SUB_CLIP)) {
            uint8_t rating = 0;
            KELD_COM_MARKER_ITEM_FIELD_GET(e->object, KELD_COM_MARKER_FIELD_RATING, index, &rating);
            drawRating(g, rating, r.top, x, colour);
        }
        // Moves on even when the column drew nothing, as with the rating of types that have none,
        // so the columns stay in line.
        x = int16_t(x + width);
    }
    GDI_SET_FORE_RGB(g, 0xEEEE, 0xEEEE, 0xEEEE);
    DRW_MOVETO(g, int16_t(r.left + 1), int16_t(r.bottom - 1));
    DRW_LINETO(g, int16_t(r.right - 1), int16_t(r.bottom - 1));
}

void drawTile(KELD_GUI_MARKER_ELEMENT *e, CPGDI *g, uint32_t index, CP_RECT c)
{
    const uint32_t recordId = wordAt(e, KELD_COM_MARKER_FIELD_ID, index);
    const CP_RGB &colour = gKELD_GUI_MARKER_COLORS[typeAt(e, index)];
    const CP_RECT f{int16_t(c.top + 5), int16_t(c.left + 5), int16_t(c.bottom - 5), int16_t(c.right - 4)};
    if (recordId == e->selected) {
        CP_RECT out = f;
        // The bevel goes 2 outside the frame. The frame keeps 4 or 5 clear of the tile's edge, so
        // the bevel does not reach the neighbouring tile.
        DRW_INSETRECT(&out, -2, -2);
        bevel(g, out);
    }
    DRW_GRADIENT_RECT(g, &f, &colour, 100, 65, 4);
    drawThumb(e, g, wordAt(e, KELD_COM_MARKER_FIELD_FRAMES, index),
              CP_RECT{int16_t(f.top + 3), int16_t(f.left + 3), int16_t(f.top + 99), int16_t(f.left + 123)}, colour);
    uint8_t text[16] = {};
    KELD_COM_MARKER_ITEM_FIELD_GET(e->object, KELD_COM_MARKER_FIELD_OFFSET_TEXT, index, text);
    GDI_SET_FORE_RGB(g, 0, 0, 0);
    DRW_STRING_BOX(g, text, CP_RECT{int16_t(c.bottom - 23), int16_t(f.left + 3), int16_t(c.bottom - 5),
                                    int16_t(c.right + 1)}, 1);
}

void drawArea(KELD_GUI_MARKER_ELEMENT *e, CPWIND *w)
{
    CPGDI *g = CP_WIND_GET_GDI(w);
    const CP_RECT a = areaRect(e);
    if (!g || !w->view || a.right <= a.left) return;
    CP_VIEW_APPEARANCE_SHADOWRECT_EXT(w->view, &e->band, 1, 0, 0, -1, 0, g);
    CP_VIEW_APPEARANCE_SHADOWRECT_EXT(w->view, &a, 1, 1, 0, -1, 0, g);
    CP_RECT inner = a;
    DRW_INSETRECT(&inner, 1, 1);
    GDI_SET_FORE_RGB(g, 0xDCDC, 0xDCDC, 0xDCDC);
    DRW_PAINT_RECT(g, &inner);
    if (!e->object) return;
    const uint32_t n = count(e);
    const int32_t scroll = e->slider ? int32_t(N_SL_GETVAL(e->slider)) : 0;
    for (uint32_t i = 0; i < n; i++) {
        int32_t top = 0, height = 0;
        positionOf(e, i, &top, &height);
        top += inner.top - scroll;
        // Markers wholly above the visible part are passed over, but one that is partly visible is
        // drawn.
        if (top + height <= inner.top) continue;
        // Tops do not fall as the index rises, so nothing after the first marker below the area
        // can be visible.
        if (top >= inner.bottom) break;
        if (e->viewType == KELD_GUI_MARKER_VIEW_ICONS) {
            // With 4 tiles per row, marker 6 goes to column 2 (6 % 4). iconsPerRow must not be 0
            // here; layout sees to that.
            const int16_t left = int16_t(inner.left + int16_t(i % e->iconsPerRow) * KELD_GUI_MARKER_TILE_WIDTH);
            drawTile(e, g, i, CP_RECT{int16_t(top), left, int16_t(top + height), int16_t(left + KELD_GUI_MARKER_TILE_WIDTH)});
        } else {
            drawRow(e, g, i, CP_RECT{int16_t(top), inner.left, int16_t(top + height), inner.right});
        }
    }
}

/* ---- mouse ---- */

void dragMarker(KELD_GUI_MARKER_ELEMENT *e, uint32_t index)
{
    KELD_GUI_DROPPED_THING thing{};
    thing.type = KELD_GUI_THING_MARKER;
    const uint32_t recordId = wordAt(e, KELD_COM_MARKER_FIELD_ID, index);
    // A marker without a stored record travels with id 0; the clip in owner and the frame in extra
    // still say where it is.
    thing.id = stored(recordId) ? recordId : 0;
    thing.owner = e->clip;
    thing.extra = wordAt(e, KELD_COM_MARKER_FIELD_FRAMES, index);
    KELD_COM_MARKER_ITEM_FIELD_GET(e->object, KELD_COM_MARKER_FIELD_REMARK, index, thing.name);
    // The flavour is big-endian, so the swap comes after the last number is filled in; from here
    // on the record's numbers are no longer in host order.
    KELD_GUI_DROPPED_THING_SWAP(&thing, 1);
    CPDD_FLAVOR f{};
    f.flavor = KELD_GUI_FLAVOR_THINGS;
    // Points at the local record, which lives only until this function returns.
    f.data = reinterpret_cast<uintptr_t>(&thing);
    f.size = sizeof thing;
    CP_DRAG(e->paneWindow, KELD_GUI_MARKER_E_AREA, &f, 1, nullptr, nullptr, 0);
}

void openMarker(KELD_GUI_MARKER_ELEMENT *e, uint32_t index)
{
    uint32_t recordId = wordAt(e, KELD_COM_MARKER_FIELD_ID, index);
    uint32_t frames = wordAt(e, KELD_COM_MARKER_FIELD_FRAMES, index);
    // Copied before the owner is asked, as the element may be gone afterwards. The id and frame go
    // by address, so a frame the owner changes is the one the clip view opens at.
    const uint32_t clip = e->clip;
    KELDACM_CLIENT_INFO *client = e->client;
    if (ask(e, KELD_GUI_MARKER_MSG_OPEN, &recordId, &frames) == KELD_GUI_MARKER_OPENED || !clip) return;
    KELDGUI_CLIP_VIEW_EXT2(&clip, 1, client, KELDGUI_CLIP_VIEW_F_LIST, frames);
}

// The marker under a point of the pane window, or -1.
int32_t indexAt(KELD_GUI_MARKER_ELEMENT *e, CP_POINT pt)
{
    const CP_RECT a = areaRect(e);
    // From window to list coordinates: the area's corner and its frame of 1 go off, and the
    // slider's value is added downwards. With the area's top at 40 and the slider at 100, v = 61
    // becomes 120.
    pt.h = int16_t(pt.h - a.left - 1);
    pt.v = int16_t(pt.v - a.top - 1 + (e->slider ? int32_t(N_SL_GETVAL(e->slider)) : 0));
    uint8_t column = kNoColumn;
    return _KELD_GUI_MARKER_ELEMENT_POINT_TO_INDEX(e, count(e), pt, &column);
}

void areaClick(KELD_GUI_MARKER_ELEMENT *e, const CP_POINT *at)
{
    const uint32_t id = e->id;
    CP_WIND_SETFOCUS(e->paneWindow, 0);
    CP_POINT pt{};
    // A hit may come without a point; the place of the click is then asked from the view.
    if (at) pt = *at;
    else if (e->paneWindow->view) CP_VIEW_GET_LOCAL_MOUSE_FROM_CLICK(e->paneWindow->view, &pt);
    const int32_t index = indexAt(e, pt);
    if (index < 0) {
        // A click beside the markers takes the selection away, provided the owner does not refuse.
        if (e->selected && !refused(e) && (e = _KELD_GUI_MARKER_ELEMENT_FIND(id))) {
            clearSelection(e);
            if ((e = _KELD_GUI_MARKER_ELEMENT_FIND(id))) redraw(e);
        }
        return;
    }
    const uint32_t recordId = wordAt(e, KELD_COM_MARKER_FIELD_ID, uint32_t(index));
    // A marker already selected does not ask the owner again and goes straight on to the drag or
    // double click. A refused selection ends the click here.
    if (recordId != e->selected && !_KELD_GUI_MARKER_ELEMENT_SELECT_INDEX(e, uint32_t(index))) return;
    if (!(e = _KELD_GUI_MARKER_ELEMENT_FIND(id)) || !e->paneWindow) return;
    // The drag is tested first, so a second click that turns into a drag does not open the marker
    // as well.
    if (CP_DRAG_TEST_DRAG_START(e->paneWindow, KELD_GUI_MARKER_E_AREA)) dragMarker(e, uint32_t(index));
    else if (ap.clickCount >= 2) openMarker(e, uint32_t(index));
}

void keyPressed(KELD_GUI_MARKER_ELEMENT *e, int16_t key)
{
    const uint32_t n = count(e);
    const int32_t at = indexOf(e, e->selected);
    if (at < 0 || n <= 1) return;
    // 0 tells KELD_GUI_MARKER_KEY_INDEX to move as in a list, where only up and down count.
    const uint32_t k = e->viewType == KELD_GUI_MARKER_VIEW_ICONS ? e->iconsPerRow : 0;
    const uint32_t to = KELD_GUI_MARKER_KEY_INDEX(n, uint32_t(at), k, key);
    if (to != uint32_t(at)) _KELD_GUI_MARKER_ELEMENT_SELECT_INDEX(e, to);
}

// 'MaPr' tags.
enum : uint32_t {
    // These numbers are in the stored preferences, so giving one a new meaning would make existing
    // records read wrongly.
    kTagView = 1, kTagUser = 2, kTagPercent = 3, kTagInterval = 4, kTagPercentCount = 5, kTagSeconds = 6,
    // The five columns take 9 to 13, the first tag plus the column number, which is why the loop
    // filter has 14.
    kTagSubClip = 7, kTagTcJump = 8, kTagFirstColumn = 9, kTagLoop = 14,
};
// The one-byte entries that stand for a filter button; KELD_GUI_MARKER_PREFS_READ looks up a tag
// here.
constexpr struct {
    uint32_t tag;
    uint16_t button;
} kFilterTags[] = {{kTagUser, KELD_GUI_MARKER_E_USER},         {kTagPercent, KELD_GUI_MARKER_E_PERCENT},
                   {kTagInterval, KELD_GUI_MARKER_E_INTERVAL}, {kTagSubClip, KELD_GUI_MARKER_E_SUB_CLIP},
                   {kTagTcJump, KELD_GUI_MARKER_E_TC_JUMP},    {kTagLoop, KELD_GUI_MARKER_E_LOOP}};

uint8_t *putEntry(uint8_t *o, uint32_t tag, uint32_t size, uint32_t value)
{
    // An entry is a tag and a size of four bytes each and then the value, big-endian and without
    // padding. The size must be 1, 2 or 4: another one would be written as four bytes but counted
    // as given. The caller provides the room.
    CORE_PUT_BE32(o, tag);
    CORE_PUT_BE32(o + 4, size);
    if (size == 1) o[8] = uint8_t(value);
    else if (size == 2) CORE_PUT_BE16(o + 8, uint16_t(value));
    else CORE_PUT_BE32(o + 8, value);
    return o + 8 + size;
}

// The pop-up item of a value, 1 for an unknown one.
template <size_t N>
int32_t itemOf(const uint32_t (&values)[N], uint32_t value)
{
    // The way back from percentOf and intervalOf: 20 seconds is the fifth value and gives item 5.
    for (size_t i = 0; i < N; i++)
        if (values[i] == value) return int32_t(i + 1);
    return 1;
}

void removeParts(KELD_GUI_MARKER_ELEMENT *e)
{
    // Serves the removal of a finished element and an ADD that fails half way, so the object and
    // the container may still be missing. The caller must not use e afterwards.
    thumbUnregister(e->id);
    sElements.erase(std::remove(sElements.begin(), sElements.end(), e), sElements.end());
    if (e->object) KELD_COM_MARKER_CLOSE(e->object);
    e->object = 0;
    if (e->container) CP_PANE_KILL(e->container);
    delete e;
}

}  // namespace

/* ---- pure parts ---- */

uint16_t _KELD_GUI_MARKER_FILTER_BUTTON(uint32_t type)
{
    return type >= 1 && type <= 6 ? kFilterButtons[type - 1] : 0;
}

uint32_t _KELD_GUI_MARKER_FILTER_TYPE(uint16_t button)
{
    for (uint32_t t = 1; t <= 6; t++)
        if (kFilterButtons[t - 1] == button) return t;
    return 0;
}

uint32_t KELD_GUI_MARKER_KEY_INDEX(uint32_t n, uint32_t i, uint32_t k, int16_t key)
{
    // A lone marker, or an index out of range, stays as it is.
    if (n <= 1 || i >= n) return i;
    if (!k) {
        if (key == kKeyUp) return i ? i - 1 : n - 1;
        if (key == kKeyDown) return i + 1 < n ? i + 1 : 0;
        return i;
    }
    switch (key) {
    case kKeyRight: return i + 1 < n ? i + 1 : 0;
    case kKeyLeft: return i ? i - 1 : n - 1;
    case kKeyUp: {
        // With a single row there is nothing above or below to go to.
        if (n <= k) return i;
        if (i >= k) return i - k;
        // Up from the top row goes to the lowest marker in the same column. With 10 markers at 4
        // per row, 1 gives 1 + 8 = 9; 3 gives 11, which is past the end, so one row less, 7.
        uint32_t to = i + k * (n / k);
        if (to >= n) to -= k;
        return to;
    }
    case kKeyDown: {
        if (n <= k) return i;
        const uint32_t to = i + k;
        // Down past the end goes back to the top row in the same column: with 10 markers at 4 per
        // row, 9 gives 13 and so 1.
        return to < n ? to : to % k;
    }
    default: return i;
    }
}

uint32_t _KELD_GUI_MARKER_ELEMENT_SLIDER_MAX(const KELD_GUI_MARKER_ELEMENT *e, uint32_t markers, int16_t areaHeight)
{
    if (!e) return 0;
    const int32_t visible = areaHeight - 2, n = int32_t(markers);
    if (e->viewType == KELD_GUI_MARKER_VIEW_ICONS) {
        const int32_t k = std::max<int32_t>(e->iconsPerRow, 1);
        // Rounds up: 10 markers at 4 per row make 3 rows. If only 2 whole rows fit, the range is
        // the height of the 3 rows less the visible height.
        const int32_t rows = (n + k - 1) / k;
        if (n > k && rows > e->iconRows) return uint32_t(std::max(0, rows * KELD_GUI_MARKER_TILE_HEIGHT - visible));
        return 0;
    }
    // The part of the list that does not fit, or 0 when it all does; a negative number would turn
    // into a huge range as unsigned.
    return uint32_t(std::max(0, 2 + n * rowHeight(e) - visible));
}

int32_t _KELD_GUI_MARKER_ELEMENT_POINT_TO_INDEX(const KELD_GUI_MARKER_ELEMENT *e, uint32_t n, CP_POINT pt,
                                                uint8_t *column)
{
    if (column) *column = kNoColumn;
    if (!e || pt.h < 0 || pt.v < 0) return -1;
    if (e->viewType == KELD_GUI_MARKER_VIEW_ICONS) {
        // The strip to the right of the last tile belongs to no marker. Without this test a point
        // in it would count as the first tile of the next row.
        if (pt.h >= e->iconsPerRow * KELD_GUI_MARKER_TILE_WIDTH) return -1;
        // With 4 per row, a point in the second row and third column gives 4 * 1 + 2 = 6.
        const uint32_t at = uint32_t(e->iconsPerRow) * uint32_t(pt.v / KELD_GUI_MARKER_TILE_HEIGHT) +
                            uint32_t(pt.h / KELD_GUI_MARKER_TILE_WIDTH);
        return at < n ? int32_t(at) : -1;
    }
    if (column) {
        int32_t right = 0;
        for (uint8_t c : KELD_GUI_MARKER_COLUMN_ORDER) {
            if (e->columns[c].hidden) continue;
            // Adds up the visible widths in display order until they reach the point. To the right
            // of the last column the column stays 255, while the row is still found.
            right += e->columns[c].width;
            if (right >= pt.h) {
                *column = c;
                break;
            }
        }
    }
    const uint32_t at = uint32_t(pt.v / rowHeight(e));
    return at < n ? int32_t(at) : -1;
}

/* ---- operations ---- */

KELD_GUI_MARKER_ELEMENT *_KELD_GUI_MARKER_ELEMENT_FIND(uint32_t id)
{
    for (KELD_GUI_MARKER_ELEMENT *e : sElements)
        if (e->id == id) return e;
    return nullptr;
}

KELD_GUI_MARKER_ELEMENT *KELD_GUI_MARKER_ELEMENT_ADD(CPWIND *window, int32_t hostElement, uint32_t clip,
                                                     KELDACM_CLIENT_INFO *client, uint32_t options,
                                                     KELD_GUI_MARKER_HOOK hook, uintptr_t refcon)
{
    if (!window || hostElement <= 0 || !client) return nullptr;
    auto *e = new (std::nothrow) KELD_GUI_MARKER_ELEMENT{};
    if (!e) return nullptr;
    e->id = ++sLastId;
    // Listed before the pane is made, because the pane's hook ignores an element it does not find
    // here, and paneInit has to run while the pane is being set up.
    sElements.push_back(e);
    e->client = client;
    e->options = options;
    e->viewType = KELD_GUI_MARKER_VIEW_LIST;
    e->hostWindow = window;
    e->hostElement = hostElement;
    e->hook = hook;
    e->refcon = refcon;
    for (uint8_t c = 0; c < 5; c++) e->columns[c] = KELD_GUI_MARKER_COLUMN{KELD_GUI_MARKER_COLUMN_WIDTHS[c], 0, c};
    e->container = CP_PANE_NEW(window, hostElement, nullptr, kPaneOptions);
    if (!e->container || !CP_PANE_ADD(e->container, kPaneTitle, kPaneId, uint32_t(KELD_GUI_MARKER_ELEMENT_DITL), 0,
                                      _KELD_GUI_MARKER_ELEMENT_PANE_HOOK, e) ||
        !CP_PANE_SELECT(e->container, int32_t(kPaneId), 0) || !e->paneWindow) {
        removeParts(e);
        return nullptr;
    }
    e->shown = 1;
    thumbRegister(e->id);
    e->clip = clip;
    // The object is given the id, not the pointer, so a late message cannot lead to freed memory.
    // e->object is still 0 while this call runs, which the object's hook allows for.
    e->object = KELD_COM_MARKER_OPEN(clip, client, 0, _KELD_GUI_MARKER_ELEMENT_OBJECT_HOOK, e->id);
    if (!e->object) {
        removeParts(e);
        return nullptr;
    }
    // The interval's default, set as the application does: the key follows the pop-up.
    if (e->intervalPopup) N_PU_SETVAL(e->intervalPopup, int32_t(kDefaultIntervalItem));
    KELD_COM_MARKER_KEY_SET(e->object, KELD_MARKER_TYPE_INTERVAL, buttonOn(e, KELD_GUI_MARKER_E_INTERVAL),
                            intervalOf(e));
    // Comes last: applying the preferences clicks filter buttons and sends keys, which needs the
    // pop-ups and the object to be there. The stored values then override the interval set above.
    if (const uint8_t *stored = KELDCLM_READ_PREFERENCE(client, KELD_GUI_MARKER_PREFS_KEY, KELD_GUI_MARKER_PREFS_SIZE))
        KELD_GUI_MARKER_PREFS_READ(e, stored, KELD_GUI_MARKER_PREFS_SIZE);
    return e;
}

void KELD_GUI_MARKER_ELEMENT_REMOVE(KELD_GUI_MARKER_ELEMENT **pe)
{
    KELD_GUI_MARKER_ELEMENT *e = pe ? *pe : nullptr;
    if (!e) return;
    *pe = nullptr;
    // The pointer is only compared, not followed, so an element that is already gone is left
    // alone.
    if (std::find(sElements.begin(), sElements.end(), e) == sElements.end()) return;
    removeParts(e);
}

void KELD_GUI_MARKER_ELEMENT_RESIZE(KELD_GUI_MARKER_ELEMENT *e, CP_RECT *rect)
{
    if (!e || !rect || !e->container) return;
    CP_PANE_SET_RECT(e->container, rect);
    // The caller's rectangle is an output too: it returns with the position the pane has taken.
    CP_PANE_GET_POS(e->container, rect);
    if (e->paneWindow) {
        layout(e, e->paneWindow);
        redraw(e);
    }
}

void KELD_GUI_MARKER_ELEMENT_SETVIS(KELD_GUI_MARKER_ELEMENT *e, int32_t visible)
{
    if (!e || !e->container) return;
    CP_PANE_SELECT(e->container, visible ? int32_t(kPaneId) : 0, 0);
    e->shown = visible ? 1 : 0;
}

int32_t KELD_GUI_MARKER_ELEMENT_SET_PROPERTY(KELD_GUI_MARKER_ELEMENT *e, uint32_t property, const uint8_t *value)
{
    if (!e || !value || property != KELD_GUI_MARKER_P_LOOPS) return 0;
    // A filter click flips the button, so it is made only when the wanted state differs from the
    // present one.
    if (buttonOn(e, KELD_GUI_MARKER_E_LOOP) != (*value != 0)) _KELD_GUI_MARKER_ELEMENT_FILTER_CLICK(e, KELD_GUI_MARKER_E_LOOP);
    return 1;
}

int32_t KELD_GUI_MARKER_ELEMENT_CLIP_SELECT(KELD_GUI_MARKER_ELEMENT *e, uint32_t clip)
{
    if (!e) return 0;
    const uint32_t id = e->id;
    // A refusal leaves the old clip and selection as they were.
    if (refused(e) || !(e = _KELD_GUI_MARKER_ELEMENT_FIND(id))) return 0;
    e->clip = clip;
    e->selected = e->selectedType = 0;
    setState(e, false);
    ask(e, KELD_GUI_MARKER_MSG_DESELECTED);
    // The object gets the new clip after the owner has been told of the lost selection. The answer
    // is 1 even if the owner removed the element meanwhile.
    if ((e = _KELD_GUI_MARKER_ELEMENT_FIND(id)) && e->object) KELD_COM_MARKER_SELECT_CLIP(e->object, clip);
    return 1;
}

uint32_t KELD_GUI_MARKER_ELEMENT_NEW_MARKER(KELD_GUI_MARKER_ELEMENT *e, const SMPTERec *time, const uint8_t *remark,
                                            const char *description, uint32_t rating, uint32_t type,
                                            uint32_t source, uint32_t flags)
{
    if (!e || !time || !e->object) return 0;
    // Types other than user, sub-clip and loop are taken as user markers.
    if (type != KELD_MARKER_TYPE_USER && type != KELD_MARKER_TYPE_SUB_CLIP && type != KELD_MARKER_TYPE_LOOP)
        type = KELD_MARKER_TYPE_USER;
    const uint32_t id = e->id;
    if (refused(e) || !(e = _KELD_GUI_MARKER_ELEMENT_FIND(id))) return 0;
    KELD_COM_MARKER_ITEM item{};
    uint8_t name[64] = {};
    if (!KELD_COM_MARKER_GET_CLIP_VARS(e->object, &item.clipId, &item.clipDuration, &item.clipStart,
                                       &item.materialOrigin, name) ||
        !item.clipId)
        return 0;
    const uint32_t frames = SMPTE_TIME2FRAMES(time);
    // Both ends count: a clip that starts at 100 and lasts 50 takes 100 to 150.
    if (frames < item.clipStart || frames > item.clipStart + item.clipDuration) return 0;
    // The default remark: the clip's name and the marker's time code.
    STR_COPY_MAX(item.remark, name, kDefaultNameMax);
    STR_ADD_MAX(item.remark, reinterpret_cast<const uint8_t *>("\003 - "), kRemarkMax);
    // The offset shifts the time shown in the remark only; item.position keeps the time as given.
    SMPTERec shown = SMPTE_FROM_WORD(SMPTE_FRAMES2TIME(frames + e->tcOffset));
    uint8_t text[16] = {};
    SMPTE_TIME2STRING(&shown, text, 1);
    STR_ADD_MAX(item.remark, text, kRemarkMax);
    if (remark && remark[0]) {
        if (remark[0] <= kRemarkMax) STR_COPY(item.remark, remark);
        else {
            // Cut 3 short of the limit, so that the dots still fit and show that text is missing.
            STR_COPY_MAX(item.remark, remark, kRemarkMax - 3);
            STR_ADD_MAX(item.remark, reinterpret_cast<const uint8_t *>("\003..."), kRemarkMax);
        }
    }
    item.position = *time;
    item.type = type;
    item.source = source;
    item.flags = flags & ~KELD_MARKER_LOW_FLAGS;
    item.rating = uint8_t(std::min<uint32_t>(rating, KELD_MARKER_RATING_MAX));
    // Declared outside the block below because item.description points into it until
    // KELD_COM_MARKER_ITEM_ADD has returned. The copy takes the closing zero along.
    std::vector<char> text2;
    if (description && description[0]) {
        text2.assign(description, description + strlen(description) + 1);
        item.description = text2.data();
    }
    const uint32_t made = KELD_COM_MARKER_ITEM_ADD(e->object, &item);
    // The element may have gone during the add; the new record's id is returned all the same.
    if (!made || !(e = _KELD_GUI_MARKER_ELEMENT_FIND(id))) return made;
    selectRecord(e, made, type, frames);
    return made;
}

void KELD_GUI_MARKER_MENU_VIEW_SETUP(KELD_GUI_MARKER_ELEMENT *e)
{
    if (!e) return;
    uint8_t text[256];
    const bool icons = e->viewType == KELD_GUI_MARKER_VIEW_ICONS;
    GET_IND_STRING(text, KELD_GUI_MARKER_STR, KELD_GUI_MARKER_STR_VIEW_LIST);
    KELD_APPL_MENU_VIEW_ITEM_APPEND(text, KELD_GUI_MARKER_MENU_LIST, !icons);
    GET_IND_STRING(text, KELD_GUI_MARKER_STR, KELD_GUI_MARKER_STR_VIEW_ICONS);
    KELD_APPL_MENU_VIEW_ITEM_APPEND(text, KELD_GUI_MARKER_MENU_ICONS, icons);
    KELD_APPL_MENU_VIEW_ITEM_APPEND(reinterpret_cast<const uint8_t *>("\001-"), 0, 0);
    // The name of filter 6 does not follow the other five in the string list and has an index of
    // its own; the menu codes run straight on.
    for (uint32_t t = 1; t <= 6; t++) {
        GET_IND_STRING(text, KELD_GUI_MARKER_STR,
                       t == 6 ? int16_t(KELD_GUI_MARKER_STR_LOOP_FILTER) : int16_t(KELD_GUI_MARKER_STR_FIRST_FILTER + t - 1));
        KELD_APPL_MENU_VIEW_ITEM_APPEND(text, KELD_GUI_MARKER_MENU_FIRST_FILTER + t - 1,
                                        buttonOn(e, _KELD_GUI_MARKER_FILTER_BUTTON(t)));
    }
}

int32_t KELD_GUI_MARKER_MENU_VIEW_HANDLE(KELD_GUI_MARKER_ELEMENT *e, uint32_t code)
{
    if (!e || code < KELD_GUI_MARKER_MENU_LIST || code > KELD_GUI_MARKER_MENU_LAST) return 0;
    // Turns the codes of the set-up back: the first filter code plus 2 is type 3, the interval
    // button.
    if (code == KELD_GUI_MARKER_MENU_LIST || code == KELD_GUI_MARKER_MENU_ICONS)
        _KELD_GUI_MARKER_ELEMENT_SET_VIEW_TYPE(e, code == KELD_GUI_MARKER_MENU_LIST ? KELD_GUI_MARKER_VIEW_LIST
                                                                                   : KELD_GUI_MARKER_VIEW_ICONS);
    else _KELD_GUI_MARKER_ELEMENT_FILTER_CLICK(e, _KELD_GUI_MARKER_FILTER_BUTTON(code - KELD_GUI_MARKER_MENU_FIRST_FILTER + 1));
    return 1;
}

/* ---- thumbnails ---- */

void _KELD_GUI_MARKER_THUMB_CALLBACK(uint32_t, uint32_t code, uint32_t item, uint32_t, uint32_t, void *, uint32_t,
                                     uintptr_t)
{
    KELD_GUI_MARKER_PROXY *x = gKELD_GUI_MARKER_PROXY;
    if (!x) return;
    if (code == KELD_PROXY_ITEM_DISPOSED) {
        // Once the item is forgotten, the next draw that needs the picture asks for a new one.
        x->thumbs.erase(std::remove_if(x->thumbs.begin(), x->thumbs.end(),
                                       [&](const KELD_GUI_MARKER_THUMB &t) { return t.item == item; }),
                        x->thumbs.end());
        return;
    }
    // Pictures may arrive close together. While a redraw is pending it will cover this change too,
    // so no second delay is started.
    if (code != KELD_PROXY_ITEM_CHANGED || x->pendingRedraw) return;
    static uint32_t sCookies;
    // 0 means that no redraw is pending, so the counter steps over it when it wraps round.
    const uint32_t cookie = ++sCookies ? sCookies : ++sCookies;
    CPD d{};
    CPD_MAKE_FROM_FRAMES(&d, kRedrawFrames);
    CP_ASYNC_REC *delay = nullptr;
    // Set before the delay is made, so that thumbRedraw recognises the cookie however soon it
    // runs.
    x->pendingRedraw = cookie;
    if (!CP_ASYNC_NEW_DELAY(&delay, 0, &d, thumbRedraw, cookie)) {
        // Left set, it would hold back the redraws of later pictures.
        x->pendingRedraw = 0;
        CP_CORE_ERRORC("[MARKER ELEMENT] The thumbnails' redraw could not wait", -1, kLocation);
    }
}

/* ---- the context menu ---- */

void _KELD_GUI_MARKER_ELEMENT_CONTEXT_SETUP(KELD_GUI_MARKER_ELEMENT *e, CPMENU *menu, const CP_POINT *local)
{
    if (!e || !menu) return;
    const uint32_t id = e->id;
    // The marker under the mouse becomes the selection (or none), as a click makes it.
    if (local && e->paneWindow) {
        const int32_t at = indexAt(e, *local);
        if (at < 0 && e->selected) {
            if (!refused(e) && (e = _KELD_GUI_MARKER_ELEMENT_FIND(id))) {
                clearSelection(e);
                if ((e = _KELD_GUI_MARKER_ELEMENT_FIND(id))) redraw(e);
            }
        } else if (at >= 0 && wordAt(e, KELD_COM_MARKER_FIELD_ID, uint32_t(at)) != e->selected) {
            _KELD_GUI_MARKER_ELEMENT_SELECT_INDEX(e, uint32_t(at));
        }
        // Selecting and deselecting both reach the owner, and e may also be null from a failed
        // lookup above, so it is fetched afresh.
        if (!(e = _KELD_GUI_MARKER_ELEMENT_FIND(id))) return;
    }
    const bool list = e->viewType != KELD_GUI_MARKER_VIEW_ICONS;
    CP_MENU_SET_ITEM_ENABLE(menu, KELD_GUI_MARKER_CTX_COLUMN_MENU, list);
    // Expanded rows, adding and editing (the marker editor) and the export are not part of this build.
    for (int16_t item : {KELD_GUI_MARKER_CTX_EXPAND_ALL, KELD_GUI_MARKER_CTX_ADD, KELD_GUI_MARKER_CTX_EDIT,
                         KELD_GUI_MARKER_CTX_EXPORT})
        CP_MENU_SET_ITEM_ENABLE(menu, item, 0);
    // Follows the Delete button, whose state setState keeps in step with the selection.
    CP_MENU_SET_ITEM_ENABLE(menu, KELD_GUI_MARKER_CTX_DELETE,
                            (e->options & KELD_GUI_MARKER_O_DELETE) && e->paneWindow &&
                                CP_ELEMENT_GETSTATE(e->paneWindow, KELD_GUI_MARKER_E_DELETE));
    if (CPMENU *view = CP_MENU_GET_REF(KELD_GUI_MARKER_CTX_VIEW)) {
        CP_MENU_SET_ITEM_CHECK(view, 1, list);
        CP_MENU_SET_ITEM_CHECK(view, 2, !list);
    }
    if (CPMENU *filters = CP_MENU_GET_REF(KELD_GUI_MARKER_CTX_FILTERS))
        for (uint32_t t = 1; t <= 6; t++) CP_MENU_SET_ITEM_CHECK(filters, t, buttonOn(e, _KELD_GUI_MARKER_FILTER_BUTTON(t)));
    if (CPMENU *columns = CP_MENU_GET_REF(KELD_GUI_MARKER_CTX_COLUMNS))
        for (uint32_t c = kColThumb; c <= kColRating; c++) CP_MENU_SET_ITEM_CHECK(columns, c, !e->columns[c].hidden);
}

void _KELD_GUI_MARKER_ELEMENT_CONTEXT_HIT(KELD_GUI_MARKER_ELEMENT *e, int16_t menuId, int16_t item)
{
    if (!e) return;
    switch (menuId) {
    case KELD_GUI_MARKER_CTX_VIEW:
        _KELD_GUI_MARKER_ELEMENT_SET_VIEW_TYPE(e, item == 2 ? KELD_GUI_MARKER_VIEW_ICONS : KELD_GUI_MARKER_VIEW_LIST);
        return;
    case KELD_GUI_MARKER_CTX_FILTERS:
        if (item >= 1 && item <= 6) _KELD_GUI_MARKER_ELEMENT_FILTER_CLICK(e, _KELD_GUI_MARKER_FILTER_BUTTON(uint32_t(item)));
        return;
    case KELD_GUI_MARKER_CTX_COLUMNS:
        if (item >= kColThumb && item <= kColRating) {
            KELD_GUI_MARKER_COLUMN &c = e->columns[item];
            c.hidden = c.hidden ? 0 : 1;
            // The expand mark follows the text.
            if (item == kColText) e->columns[kColExpand].hidden = c.hidden;
            // Shown columns decide the text column's width and the row height, so the layout, and
            // with it the slider's range, is worked out again.
            if (e->paneWindow) layout(e, e->paneWindow);
            redraw(e);
        }
        return;
    case KELD_GUI_MARKER_CTX_MENU:
        if (item == KELD_GUI_MARKER_CTX_DELETE) _KELD_GUI_MARKER_ELEMENT_ITEM_DELETE(e);
        return;
    default: return;
    }
}

/* ---- 'MaPr' ---- */

void KELD_GUI_MARKER_PREFS_WRITE(const KELD_GUI_MARKER_ELEMENT *e, uint8_t *out)
{
    uint8_t *o = out;
    const auto on = [&](uint16_t button) { return buttonOn(e, button) ? 1u : 0u; };
    // The entries take 133 bytes: 14 headers of 8 make 112, the values 21. The caller's buffer
    // must hold them, so a new entry has to fit into KELD_GUI_MARKER_PREFS_SIZE as well.
    o = putEntry(o, kTagView, 2, e->viewType == KELD_GUI_MARKER_VIEW_ICONS ? 2 : 1);
    o = putEntry(o, kTagUser, 1, on(KELD_GUI_MARKER_E_USER));
    o = putEntry(o, kTagPercent, 1, on(KELD_GUI_MARKER_E_PERCENT));
    o = putEntry(o, kTagPercentCount, 4, percentOf(e));
    o = putEntry(o, kTagInterval, 1, on(KELD_GUI_MARKER_E_INTERVAL));
    o = putEntry(o, kTagSeconds, 4, intervalOf(e));
    o = putEntry(o, kTagSubClip, 1, on(KELD_GUI_MARKER_E_SUB_CLIP));
    o = putEntry(o, kTagTcJump, 1, on(KELD_GUI_MARKER_E_TC_JUMP));
    o = putEntry(o, kTagLoop, 1, on(KELD_GUI_MARKER_E_LOOP));
    for (uint32_t c = 0; c < 5; c++) o = putEntry(o, kTagFirstColumn + c, 1, e->columns[c].hidden);
}

void KELD_GUI_MARKER_PREFS_READ(KELD_GUI_MARKER_ELEMENT *e, const uint8_t *data, uint32_t size)
{
    if (!e || !data) return;
    const uint32_t id = e->id;
    bool columns = false;
    // at does not pass size, so the subtraction cannot wrap; a rest of fewer than 8 bytes is
    // ignored.
    for (uint32_t at = 0; size - at >= 8;) {
        const uint32_t tag = CORE_GET_BE32(data + at), length = CORE_GET_BE32(data + at + 4);
        at += 8;
        if (length > size - at) break;   // runs past the record
        const uint8_t *v = data + at;
        at += length;
        if (tag == kTagView && length == 2) {
            const uint16_t view = CORE_GET_BE16(v);
            _KELD_GUI_MARKER_ELEMENT_SET_VIEW_TYPE(e, view == KELD_GUI_MARKER_VIEW_ICONS ? view : uint16_t(KELD_GUI_MARKER_VIEW_LIST));
        } else if ((tag == kTagPercentCount || tag == kTagSeconds) && length == 4) {
            const bool pct = tag == kTagPercentCount;
            N_PU *popup = pct ? e->percentPopup : e->intervalPopup;
            // The pop-up is set first because percentOf and intervalOf read the value back from
            // it. A stored number that is not in the table thus reaches the object as the value of
            // item 1.
            if (popup) N_PU_SETVAL(popup, pct ? itemOf(kPercentCounts, CORE_GET_BE32(v)) : itemOf(kIntervalSeconds, CORE_GET_BE32(v)));
            KELD_COM_MARKER_KEY_SET(e->object, pct ? KELD_MARKER_TYPE_PERCENT : KELD_MARKER_TYPE_INTERVAL,
                                    buttonOn(e, pct ? KELD_GUI_MARKER_E_PERCENT : KELD_GUI_MARKER_E_INTERVAL),
                                    pct ? percentOf(e) : intervalOf(e));
        } else if (tag >= kTagFirstColumn && tag < kTagFirstColumn + 5 && length == 1) {
            e->columns[tag - kTagFirstColumn].hidden = v[0] ? 1 : 0;
            // The layout waits until the end, so five column entries cost one pass instead of
            // five.
            columns = true;
        } else if (length == 1) {
            // A tag that is not in the table changes nothing; at has already moved past its value.
            for (const auto &f : kFilterTags)
                if (f.tag == tag && buttonOn(e, f.button) != (v[0] != 0)) _KELD_GUI_MARKER_ELEMENT_FILTER_CLICK(e, f.button);
        }
        // Changing a filter may reach the owner, who may remove the element between two entries.
        if (!(e = _KELD_GUI_MARKER_ELEMENT_FIND(id))) return;
    }
    if (columns && e->paneWindow) {
        layout(e, e->paneWindow);
        redraw(e);
    }
}

/* ---- inside ---- */

void _KELD_GUI_MARKER_ELEMENT_SET_VIEW_TYPE(KELD_GUI_MARKER_ELEMENT *e, uint32_t type)
{
    if (!e || (type != KELD_GUI_MARKER_VIEW_LIST && type != KELD_GUI_MARKER_VIEW_ICONS)) return;
    // Set before layout, which chooses the column widths and the slider's range by it. The pop-up
    // is brought in line too, as the change may come from a menu or the preferences.
    e->viewType = type;
    if (e->viewPopup) N_PU_SETVAL(e->viewPopup, int32_t(type));
    if (e->paneWindow) layout(e, e->paneWindow);
    if (!showSelected(e)) redraw(e);
}

void _KELD_GUI_MARKER_ELEMENT_FILTER_CLICK(KELD_GUI_MARKER_ELEMENT *e, uint16_t button)
{
    const uint32_t key = _KELD_GUI_MARKER_FILTER_TYPE(button);
    if (!e || !key || !e->paneWindow) return;
    const uint32_t id = e->id;
    // The button is flipped first and flipped back at the end when the change did not go through.
    CP_ELEMENT_FLIP(e->paneWindow, button);
    const bool on = buttonOn(e, button);
    bool set = true;
    // True for the user filter and for sub-clip and above. Percent and interval do not ask the
    // owner, and their button keeps its new state whatever the object answers.
    const bool keyed = key == KELD_MARKER_TYPE_USER || key >= KELD_MARKER_TYPE_SUB_CLIP;
    if (stored(e->selected) && keyed && refused(e)) set = false;
    if (!(e = _KELD_GUI_MARKER_ELEMENT_FIND(id))) return;
    // A selected marker without a stored record is given up before the object gets the new filter,
    // so the selection does not point to a marker that the change may take away.
    if (set && e->selected && !stored(e->selected)) {
        clearSelection(e);
        if (!(e = _KELD_GUI_MARKER_ELEMENT_FIND(id))) return;
        redraw(e);
    }
    // Percent passes its count and interval its seconds; the other filters have no value and pass
    // 0.
    const uint32_t value = key == KELD_MARKER_TYPE_PERCENT ? percentOf(e) : key == KELD_MARKER_TYPE_INTERVAL ? intervalOf(e) : 0;
    if (set) set = KELD_COM_MARKER_KEY_SET(e->object, key, on ? 1 : 0, value) != 0;
    if (!(e = _KELD_GUI_MARKER_ELEMENT_FIND(id))) return;
    if (!set && keyed) CP_ELEMENT_FLIP(e->paneWindow, button);
}

int32_t _KELD_GUI_MARKER_ELEMENT_SELECT_INDEX(KELD_GUI_MARKER_ELEMENT *e, uint32_t index)
{
    if (!e || index >= count(e)) return 0;
    const uint32_t id = e->id;
    // The index is checked a second time because the markers may have changed while the owner was
    // asked.
    if (refused(e) || !(e = _KELD_GUI_MARKER_ELEMENT_FIND(id)) || index >= count(e)) return 0;
    selectRecord(e, wordAt(e, KELD_COM_MARKER_FIELD_ID, index), typeAt(e, index),
                 wordAt(e, KELD_COM_MARKER_FIELD_FRAMES, index));
    return 1;
}

void _KELD_GUI_MARKER_ELEMENT_ITEM_DELETE(KELD_GUI_MARKER_ELEMENT *e)
{
    if (!e || !(e->options & KELD_GUI_MARKER_O_DELETE) || !stored(e->selected) ||
        e->selectedType == KELD_MARKER_TYPE_TC_JUMP || indexOf(e, e->selected) < 0)
        return;
    const uint32_t id = e->id;
    uint8_t question[256];
    GET_IND_STRING(question, KELD_GUI_MARKER_STR, KELD_GUI_MARKER_STR_DELETE_QUESTION);
    // The element is looked up again after the question, since it may have gone while the dialog
    // was open.
    if (CP_STDDLG_ASK_QUESTION(question, 0, 0) != 1 || !(e = _KELD_GUI_MARKER_ELEMENT_FIND(id))) return;
    if (!KELD_COM_MARKER_ITEM_DELETE(e->object, e->selected))
        CP_CORE_ERRORC("[MARKER ELEMENT] The marker could not be deleted", int32_t(e->selected), kLocation);
    if ((e = _KELD_GUI_MARKER_ELEMENT_FIND(id))) clearSelection(e);
}

uint32_t _KELD_GUI_MARKER_ELEMENT_OBJECT_HOOK(uint32_t object, uint32_t message, void *data, uint32_t, uintptr_t id)
{
    KELD_GUI_MARKER_ELEMENT *e = _KELD_GUI_MARKER_ELEMENT_FIND(uint32_t(id));
    // Messages of another object are ignored. With e->object still 0 any object is accepted, which
    // lets messages through that arrive while KELD_COM_MARKER_OPEN is running.
    if (!e || (e->object && object != e->object)) return 0;
    switch (message) {
    case KELD_COM_MARKER_MSG_CLIP_INFO:
        if (const auto *info = static_cast<const KELD_COM_MARKER_CLIP_INFO *>(data)) {
            // Kept for the default remark in KELD_GUI_MARKER_ELEMENT_NEW_MARKER, which adds it to
            // the marker's frame.
            e->tcOffset = info->materialOrigin;
            STR_COPY_MAX(e->clipName, info->name, 63);
        }
        ask(e, KELD_GUI_MARKER_MSG_CLIP_INFO, data);
        break;
    case KELD_COM_MARKER_MSG_CLIP_DELETED:
        // With clip 0 no thumbnails are drawn and openMarker opens no clip view.
        e->clip = 0;
        setState(e, e->selected != 0);
        ask(e, KELD_GUI_MARKER_MSG_CLIP_GONE, data);
        break;
    case KELD_COM_MARKER_MSG_LOADED: {
        // Success and failure go out as the same message; the number tells them apart, 0 here and
        // 1 when there is no clip.
        uint32_t loaded = 0;
        ask(e, KELD_GUI_MARKER_MSG_LOADED, &loaded);
        if ((e = _KELD_GUI_MARKER_ELEMENT_FIND(uint32_t(id)))) refresh(e);
        break;
    }
    case KELD_COM_MARKER_MSG_NO_CLIP: {
        uint32_t failed = 1;
        ask(e, KELD_GUI_MARKER_MSG_LOADED, &failed, data);
        break;
    }
    case KELD_COM_MARKER_MSG_CHANGED: refresh(e); break;
    case KELD_COM_MARKER_MSG_DESCRIPTIONS: redraw(e); break;
    case KELD_COM_MARKER_MSG_CLOSED:
        // From here on count gives 0, so the list draws empty and the closed object is not asked
        // again.
        if (object == e->object) e->object = 0;
        break;
    default: break;
    }
    return 0;
}

uint32_t _KELD_GUI_MARKER_ELEMENT_PANE_HOOK(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *el,
                                            uintptr_t b, void *userData)
{
    auto *e = static_cast<KELD_GUI_MARKER_ELEMENT *>(userData);
    // userData may be out of date; searching the list compares the pointer without following it.
    if (e && std::find(sElements.begin(), sElements.end(), e) == sElements.end()) e = nullptr;
    if (!e) return CP_WIND_STD_EVENT(w, msg, a, index, el, b);
    switch (msg) {
    case CP_WM_INIT: paneInit(e, w); break;
    case CP_WM_SIZE: layout(e, w); break;
    case CP_WM_UPDATE: {
        // The standard drawing goes first, so that the list is painted over it.
        const uint32_t r = CP_WIND_STD_EVENT(w, msg, a, index, el, b);
        drawArea(e, w);
        return r;
    }
    case CP_WM_CTXOFFER:
        if (index == KELD_GUI_MARKER_E_AREA && b) {
            CP_POINT at{};
            if (w->view) CP_VIEW_GET_LOCAL_MOUSE(w->view, &at, nullptr);
            _KELD_GUI_MARKER_ELEMENT_CONTEXT_SETUP(e, reinterpret_cast<CPMENU *>(b), &at);
        }
        return 0;
    case CP_WM_CTXCHOSEN:
        if (index == KELD_GUI_MARKER_E_AREA) {
            // The low 16 bits of b are the menu's id and a is the item.
            _KELD_GUI_MARKER_ELEMENT_CONTEXT_HIT(e, int16_t(b & 0xFFFF), a);
            return 1;
        }
        break;
    case CP_WM_KILLBEGIN:
        CP_CTXM_UNREGISTER_BY_WIND(w, KELD_GUI_MARKER_E_AREA);
        if (e->shown) {
            uint8_t record[KELD_GUI_MARKER_PREFS_SIZE];
            // Written while the window and pop-ups are still set. After the lines below the
            // buttons would read as off and the counts as their fallbacks, and those would be
            // saved.
            KELD_GUI_MARKER_PREFS_WRITE(e, record);
            KELDCLM_SAVE_PREFERENCE(e->client, KELD_GUI_MARKER_PREFS_KEY, sizeof record, record);
        }
        e->viewPopup = e->percentPopup = e->intervalPopup = nullptr;
        e->slider = nullptr;
        e->paneWindow = nullptr;
        break;
    case CP_WM_HIT:
        // The filter buttons are recognised by their table, so a seventh one would need no case of
        // its own in the switch.
        if (_KELD_GUI_MARKER_FILTER_TYPE(uint16_t(index))) {
            _KELD_GUI_MARKER_ELEMENT_FILTER_CLICK(e, uint16_t(index));
            return 1;
        }
        switch (index) {
        case KELD_GUI_MARKER_E_AREA: areaClick(e, reinterpret_cast<const CP_POINT *>(b)); return 1;
        case KELD_GUI_MARKER_E_DELETE: _KELD_GUI_MARKER_ELEMENT_ITEM_DELETE(e); return 1;
        case KELD_GUI_MARKER_E_VIEW:
            if (e->viewPopup) _KELD_GUI_MARKER_ELEMENT_SET_VIEW_TYPE(e, N_PU_GETVAL(e->viewPopup));
            return 1;
        case KELD_GUI_MARKER_E_PERCENT_COUNT:
        case KELD_GUI_MARKER_E_INTERVAL_SECONDS: {
            const bool pct = index == KELD_GUI_MARKER_E_PERCENT_COUNT;
            const uint16_t button = pct ? KELD_GUI_MARKER_E_PERCENT : KELD_GUI_MARKER_E_INTERVAL;
            // The new number is sent even while the filter is off; the button's state goes along
            // with it.
            KELD_COM_MARKER_KEY_SET(e->object, pct ? KELD_MARKER_TYPE_PERCENT : KELD_MARKER_TYPE_INTERVAL,
                                    buttonOn(e, button), pct ? percentOf(e) : intervalOf(e));
            return 1;
        }
        default: break;
        }
        break;
    case CP_WM_VALUE:
        if (index == KELD_GUI_MARKER_E_SLIDER) {
            redraw(e);
            return 1;
        }
        break;
    case CP_WM_WHEEL:
        if (e->slider) {
            // 10 for each step, stopped at 0: from 25 with a = 3 the sum is -5, which would be a
            // huge position once unsigned.
            const int32_t v = int32_t(N_SL_GETVAL(e->slider)) - 10 * a;
            N_SL_SETVAL(e->slider, uint32_t(std::max(0, v)));
            redraw(e);
            return 1;
        }
        break;
    case CP_WM_KEY: {
        uint16_t focused = 0;
        // The four arrow codes are consecutive, 28 to 31, so a range test takes them. They count
        // only while this window has the focus, which areaClick gives it.
        if (CP_WIND_GETFOCUS(&focused) == w && a >= kKeyLeft && a <= kKeyDown) {
            keyPressed(e, a);
            return 1;
        }
        break;
    }
    default: break;
    }
    return CP_WIND_STD_EVENT(w, msg, a, index, el, b);
}
