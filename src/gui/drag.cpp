/*
 * drag.cpp -- drag and drop between elements, and in from the desktop
 * (see drag.h).
 *
 * Divisions, in order: the accept table; starting a drag and supplying
 * its promised data; tracking (with the row views' scroll zones,
 * insertion mark and hover delay); receiving and taking data out;
 * delivery; the rectangle drag; drops from the desktop; start-up.
 *
 * Invariants:
 *  (1) gCPDD_DATA.accept/acceptCount mirror sAccept after every change.
 *  (2) the target element, when set, carries CP_ELEMENT_F_OWNFOCUS and no
 *      other element does because of a drag.
 *  (3) an entry array handed to a delivery is owned by it: the delivery
 *      releases every entry's data and the array, whether or not the
 *      window is still there.
 */
#include "gui/drag.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "core/async.h"
#include "core/byteorder.h"
#include "core/core.h"
#include "core/files.h"
#include "core/fsobj.h"
#include "core/input.h"
#include "core/memory.h"
#include "core/message.h"
#include "core/shell.h"
#include "core/strings.h"
#include "core/timers.h"
#include "core/tools.h"
#include "draw/draw.h"
#include "draw/gdi.h"
#include "draw/pen.h"
#include "gui/focus.h"
#include "gui/texted.h"
#include "gui/textengine.h"
#include "gui/view.h"
#include "gui/wind.h"
#include "platform/compositor.h"
#include "platform/dragmgr.h"
#include "platform/text1252.h"
#include "platform/ticks.h"

// Carries a drag from its start to the delivery of its data. CP_DRAG promises flavours and stays
// in PLAT_DRAG_TRACK until the drag ends; the handlers installed by _CP_DRAG_INIT follow the mouse
// and receive the drop. Tracking chooses a target from the accept table and keeps it in
// gCPDD_DATA, and receiving relies on that target, so a drop without earlier tracking delivers
// nothing. Text and data an element kind takes itself go in at once, while row moves and other
// flavours are queued and reach the window hook later. Drops from the desktop use the same
// handlers, with no source element. The rectangle drag is separate and runs its own event loop.
CPDD_DATA gCPDD_DATA;
CP_ASYNC_REC *gCP_DRAG_RV_HOVER_TIMEOUT;
CP_DRAG_HANDLERS gCP_DRAG_HANDLERS;

static std::vector<CPDD_ACCEPT> sAccept;
static bool sDelivered;   // the last receive delivered something
// The selection a drag from a text editor carries (moved on a drop onto
// the same editor); valid while sSourceText is set.
static bool sSourceText;
static uint32_t sSourceStart, sSourceEnd;

// Converts in place between host order and big-endian. Doing it twice gives the first value back,
// so dragSend uses it before sending and hfsItems after receiving. The name is plain bytes and
// stays as it is.
void CPDD_HFSFLAVOR_SWAP(CPDD_HFSFLAVOR *f)
{
    f->fileType = CORE_BE(f->fileType);
    f->creator = CORE_BE(f->creator);
    f->finderFlags = CORE_BE(f->finderFlags);
    f->vRefNum = CORE_BE(f->vRefNum);
    f->parID = CORE_BE(f->parID);
}

static bool dragOff(void)
{
    // With no behaviour record, dragging is on.
    const CP_APBE_BEHA *b = CP_CORE_GET_BEHAVIOR();
    return b && (b->windowFlags & CP_APBE_WF_NO_DRAG);
}

static uint32_t send(CPWIND *w, int16_t msg, int16_t a = 0, int16_t index = 0, CPELEMENT *e = nullptr,
                     uintptr_t b = 0)
{
    // Tests the window for null only. A caller whose window may have gone in the meantime has to
    // ask CP_WIND_EXISTS first.
    return w && w->hook ? w->hook(w, msg, a, index, e, b, w->userData) : 0;
}

// The rows of the element's kind, or null.
static const CP_ELEMENT_ROWS *rowsOf(const CPELEMENT *e)
{
    const CP_ELEMENT_KIND_DESC *d = CP_ELEMENT_KIND_OF(e);
    return d ? d->rows : nullptr;
}

static bool isRowView(const CPELEMENT *e) { return rowsOf(e) != nullptr; }

static bool rvInfo(CPELEMENT *rv, CPDD_RV_INFO *out)
{
    *out = {};
    // Row 0 is a real row, so the cleared record needs this mark. It also lets callers read
    // currentRow after a false answer.
    out->currentRow = CPDD_NO_ROW;
    const CP_ELEMENT_ROWS *r = rowsOf(rv);
    return r && r->info && r->info(rv, out);
}

static void rvRedrawOne(CPELEMENT *rv, uint16_t row)
{
    if (const CP_ELEMENT_ROWS *r = rowsOf(rv); r && r->redrawOne) r->redrawOne(rv, row);
}

static bool local(void) { return gCPDD_DATA.source != nullptr; }

static void cursor(int16_t id)
{
    // Only a drag started here may change the cursor; with no source element the call does
    // nothing.
    if (local()) CU_SET(id);
}

static void setFocus(CPWIND *w, uint16_t index) { CP_WIND_SETFOCUS(w, index); }

static void releaseData(CPDD_FLAVOR *e)
{
    // Clearing data afterwards makes a second release of the same entry do nothing.
    if (!e->data) return;
    void *p = reinterpret_cast<void *>(e->data);
    MEM_DISPOSE_PTR(&p);
    e->data = 0;
}

static void freeEntries(CPDD_FLAVOR **entries, int32_t count)
{
    if (!entries || !*entries) return;
    for (int32_t i = 0; i < count; i++) releaseData(&(*entries)[i]);
    MEM_DISPOSE_PTR(entries);
}

/* ---------------------------------------------------------------- the accept table */

static void syncTable(void)
{
    // Adding to the vector can move its storage, so the public pointer has to be taken again after
    // each change, and an empty table shows as null.
    gCPDD_DATA.accept = sAccept.empty() ? nullptr : sAccept.data();
    gCPDD_DATA.acceptCount = uint32_t(sAccept.size());
}

// Lets the element take drops of one flavour. Adding the same pair again succeeds without a second
// entry. The window is stored beside the element so that all entries of a window can be removed
// without looking at its elements.
int32_t CP_DRAG_ADD_ELEMENT_FLAVOR(CPWIND *window, uint32_t index, uint32_t flavor)
{
    CPELEMENT *e = window ? _CP_ELEMENT_GET(window, index) : nullptr;
    if (!e || !e->window) {
        CP_CORE_ERRORC("Element Withour an Owner!!", -1, "CP_DRAG_ADD_ELEMENT_FLAVOR");
        return 0;
    }
    for (const CPDD_ACCEPT &a : sAccept)
        if (a.element == e && a.flavor == flavor) return 1;
    // The vector throws when memory runs out; callers get 0 instead, and the table is as before.
    try {
        sAccept.push_back({e, flavor, e->window});
    } catch (...) {
        return 0;
    }
    syncTable();
    return 1;
}

// Index 0 removes the entries of the whole window, and flavor 0 those of any flavour of the
// element.
void CP_DRAG_REMOVE_ELEMENT_FLAVOR(CPWIND *window, uint32_t index, uint32_t flavor)
{
    if (!window) return;
    if (index == 0) {
        std::erase_if(sAccept, [&](const CPDD_ACCEPT &a) { return a.window == window; });
    } else {
        CPELEMENT *e = CP_ELEMENT_FIND_BY_INDEX(window->elements, index);
        if (!e) return;
        std::erase_if(sAccept, [&](const CPDD_ACCEPT &a) { return a.element == e && (!flavor || a.flavor == flavor); });
    }
    // A target that no longer has an entry is forgotten at once, as its owner may be about to free
    // it while a drag is still running.
    if (gCPDD_DATA.target && gCPDD_DATA.target->window == window &&
        !std::any_of(sAccept.begin(), sAccept.end(), [](const CPDD_ACCEPT &a) { return a.element == gCPDD_DATA.target; }))
        gCPDD_DATA.target = nullptr;
    syncTable();
}

CPDD_FLAVOR *CP_DRAG_FIND_FLAVOR(CPDD_FLAVOR *entries, int32_t count, uint32_t flavor)
{
    if (!entries || count < 1) return nullptr;
    for (int32_t i = 0; i < count; i++)
        if (entries[i].flavor == flavor) return &entries[i];
    return nullptr;
}

/* ---------------------------------------------------------------- starting a drag */

struct SendRef {
    // Borrowed from the caller of CP_DRAG. The record itself is on CP_DRAG's stack, so dragSend
    // can use it only until tracking returns.
    CPDD_FLAVOR *entries;
    int32_t count;
};

// "file://" and the path, every byte but the unreserved ones and "/"
// percent-encoded.
static std::string fileURL(const std::string &path)
{
    static const char kHex[] = "0123456789ABCDEF";
    std::string url = "file://";
    // Read as unsigned, since isalnum must not be given a negative value. A space, 0x20, becomes
    // %20: the high four bits give the 2, the low four the 0.
    for (const unsigned char c : path) {
        if (isalnum(c) || c == '/' || c == '-' || c == '.' || c == '_' || c == '~') {
            url += char(c);
        } else {
            url += '%';
            url += kHex[c >> 4];
            url += kHex[c & 15];
        }
    }
    return url;
}

// Supplies promised data when a receiver asks for it. The file URL is made on the spot from the
// file entries, file flavours are rewritten as a big-endian record, and other flavours go out as
// they are stored.
static int16_t dragSend(uint32_t flavor, void *refcon, uint32_t item, PLAT_DRAG *drag)
{
    const SendRef *r = static_cast<const SendRef *>(refcon);
    if (flavor == CPDD_FLAVOR_FURL) {
        // The first file's POSIX path as a file URL.
        std::string url;
        // Entries whose spec has no path are passed over, so the URL names the first file that can
        // be resolved.
        for (int32_t i = 0; i < r->count && url.empty(); i++) {
            const CPDD_FLAVOR &e = r->entries[i];
            if (e.flavor != CPDD_FLAVOR_HFS || !e.data) continue;
            const auto *it = reinterpret_cast<const CPDD_HFSITEM *>(e.data);
            std::string path;
            if (FT_SPEC_TO_PATH(&it->spec, path) == 0) url = fileURL(path);
        }
        return PLAT_DRAG_SET_FLAVOR_DATA(drag, item, flavor, url.data(), uint32_t(url.size()));
    }
    const CPDD_FLAVOR *e = CP_DRAG_FIND_FLAVOR(r->entries, r->count, flavor);
    if (!e) return PLAT_DRAG_ERR_BAD_FLAVOR;
    if (flavor == CPDD_FLAVOR_HFS || flavor == CPDD_FLAVOR_DIRY) {
        const auto *it = reinterpret_cast<const CPDD_HFSITEM *>(e->data);
        CPDD_HFSFLAVOR f{};
        f.fileType = it->fileType;
        f.creator = it->creator;
        f.finderFlags = it->finderFlags;
        f.vRefNum = it->spec.vRefNum;
        f.parID = it->spec.parID;
        // Byte 0 is the length. The limit of 63 bounds the copy below, and hfsItems applies the
        // same one on the way in.
        f.name[0] = std::min<uint8_t>(it->spec.name[0], 63);
        std::memcpy(f.name + 1, it->spec.name + 1, f.name[0]);
        CPDD_HFSFLAVOR_SWAP(&f);
        return PLAT_DRAG_SET_FLAVOR_DATA(drag, item, flavor, &f, sizeof f);
    }
    return PLAT_DRAG_SET_FLAVOR_DATA(drag, item, flavor, reinterpret_cast<const void *>(e->data), e->size);
}

// Runs a whole drag and returns when it is over. 1 says that a drag took place, not that something
// was dropped. After a drag, data marked with an ownership flag is released here, while on 0 the
// entries are left untouched. The entries array stays with the caller in both cases.
int32_t CP_DRAG(CPWIND *window, uint32_t index, CPDD_FLAVOR *entries, int32_t count, const CP_RECT *region,
                const CP_RECT *rect, uint32_t flags)
{
    CPELEMENT *e = window ? _CP_ELEMENT_GET(window, index) : nullptr;
    if (dragOff() || !e || !e->window || !entries || count <= 0) return 0;
    CPWIND *w = e->window;
    PLAT_DRAG *drag = PLAT_DRAG_NEW();
    if (!drag) return 0;
    CP_RECT outline = region ? *region : rect ? *rect : e->rect;
    CPDD_DATA &d = gCPDD_DATA;
    d.rowMove = 1;
    // All flavours belong to one item, whose reference is the count and so is not 0.
    const uint32_t item = uint32_t(count);
    bool hfs = false;
    for (int32_t i = 0; i < count; i++) {
        if (!entries[i].data) continue;
        // Null data makes this a promise: dragSend is asked for the bytes only when a receiver
        // wants them.
        PLAT_DRAG_ADD_FLAVOR(drag, item, entries[i].flavor, nullptr, 0, 0);
        hfs = hfs || entries[i].flavor == CPDD_FLAVOR_HFS;
    }
    if (hfs) PLAT_DRAG_ADD_FLAVOR(drag, item, CPDD_FLAVOR_FURL, nullptr, 0, 0);
    SendRef ref{entries, count};
    PLAT_DRAG_SET_SEND_PROC(drag, dragSend, &ref);
    const CP_POINT mouse = ap.mouse;
    d.selfDrop = (flags & CPDD_F_SELFDROP) ? 1 : 0;
    // A box 40 wide and 10 high around the mouse: at v 100, h 200 it runs from 95 to 105 and from
    // 180 to 220.
    d.dragBox = {int16_t(mouse.v - 5), int16_t(mouse.h - 20), int16_t(mouse.v + 5), int16_t(mouse.h + 20)};
    d.source = e;
    d.sourceRow = d.targetRow = CPDD_NO_ROW;
    sSourceText = false;
    if (CP_TEXTED *ed = CP_TEXTED_FIND_BY_ELEMENT(e))
        sSourceText = CP_TEXTED_GET_SELECTION(ed, &sSourceStart, &sSourceEnd) && sSourceEnd > sSourceStart;
    CPDD_RV_INFO info;
    if (rvInfo(e, &info)) {
        d.sourceRow = info.currentRow;
        // A row move names a single source row, so with several rows selected the drag becomes an
        // ordinary drop.
        if (info.multiple && info.selectedCount > 1) d.rowMove = 0;
    }
    // The outline is in the window's coordinates until here, but the drag layer needs it in global
    // ones.
    CP_VIEW_RECT_TO_GLOBAL(w->view, &outline);
    const CP_RECT bounds = (flags & CPDD_F_OUTLINE) ? outline : d.dragBox;
    PLAT_RECT pb{bounds.top, bounds.left, bounds.bottom, bounds.right};
    PLAT_DRAG_SET_ITEM_BOUNDS(drag, item, &pb);
    CU_SET(CPDD_CURS_OUTSIDE);
    PLAT_DRAG_TRACK(drag, mouse.v, mouse.h);
    PLAT_DRAG_DISPOSE(&drag);
    // From here local() answers false, so that a later drag from another program is not taken for
    // one of ours.
    d.source = nullptr;
    sSourceText = false;
    // Not before tracking has ended, since dragSend reads these bytes. Receivers hold copies of
    // their own, so queued deliveries do not depend on them.
    for (int32_t i = 0; i < count; i++)
        if (entries[i].ownership & (CPDD_OWN_HANDLE | CPDD_OWN_PTR)) releaseData(&entries[i]);
    CU_SET(0);
    return 1;
}

// A queued row move still counts as dragging. Without that, a new drag could start before the
// window has moved the row.
int32_t CP_DRAG_DRAGGING(void) { return gCPDD_DATA.tracking || gCPDD_DATA.movePending; }

// Waits for the mouse to move more than 3 pixels with the button held.
static int32_t testMove(double seconds)
{
    if (!gMACOS) return 0;
    const CP_POINT start = ap.mouse;
    // A fixed end time: events that arrive meanwhile do not lengthen the wait.
    const double deadline = PLAT_SECONDS() + seconds;
    std::vector<PLAT_EVENT> others;
    int32_t moved = 0;
    for (;;) {
        const double left = deadline - PLAT_SECONDS();
        if (left <= 0) break;
        PLAT_EVENT ev;
        if (!gPLAT_DISPLAY->wait(left, &ev)) break;
        if (ev.kind == PLAT_EV_MOUSE_MOVE) {
            ap.mouse = {ev.v, ev.h};
            // Moving 3 pixels is still a click; from h 100, 103 does not count and 104 does.
            if (std::abs(ev.h - start.h) > 3 || std::abs(ev.v - start.v) > 3) {
                moved = 1;
                break;
            }
        } else if (ev.kind == PLAT_EV_MOUSE_UP) {
            others.push_back(std::move(ev));   // the click's own handling sees it
            break;
        } else if (ev.kind != PLAT_EV_WAKE) {
            others.push_back(std::move(ev));
        }
    }
    // Put back only after the loop, in their old order. Posted inside it, they would come straight
    // back from wait. Mouse moves are not put back, but ap.mouse has followed them.
    for (const PLAT_EVENT &e : others) PLAT_POST_EVENT(e);
    return moved;
}

int32_t CP_DRAG_TEST_MOUSE_MOVE(void) { return gMACOS && gMACOS->buttons[0] ? testMove(2.0) : 0; }

int32_t CP_DRAG_TEST_DRAG_START(CPWIND *, uint32_t)
{
    // The quick tests come first because testMove can hold the program for up to a second.
    if (dragOff() || !gMACOS || !gMACOS->buttons[0] || CP_DRAG_DRAGGING() || PLAT_DRAG_ACTIVE()) return 0;
    if (!testMove(1.0)) return 0;
    CU_SET(CPDD_CURS_STARTED);
    return 1;
}

void CP_DRAG_GET_DROPRECT(CP_RECT *out)
{
    if (out) *out = gCPDD_DATA.dropBounds;
}

/* ---------------------------------------------------------------- tracking */

static int32_t hoverDone(int32_t result, uintptr_t)
{
    // Cleared first, so that hoverKill cannot abort a record whose callback has already run.
    gCP_DRAG_RV_HOVER_TIMEOUT = nullptr;
    CPELEMENT *t = gCPDD_DATA.target;
    if (result == 0 && isRowView(t) && CP_WIND_EXISTS(t->window))
        send(t->window, CP_WM_DRAGHOVER, 0, int16_t(t->index), t, 0);
    return 0;
}

// The starting value lies outside the usual mouse range, so the first step in a window counts as a
// movement and starts the hover delay.
static int16_t sHoverV = -32768, sHoverH = -32768;   // mouse of the last step

static void hoverKill(void)
{
    if (CP_ASYNC_REC *r = gCP_DRAG_RV_HOVER_TIMEOUT) {
        gCP_DRAG_RV_HOVER_TIMEOUT = nullptr;
        // The callback then sees an abort and sends nothing.
        CP_ASYNC_ABORT(r, 0);
    }
}

static void dropTarget(void)
{
    // Undoes what inWindow did when it chose the target: the focus, the flag and the pointer go
    // together, which keeps invariant (2).
    CPELEMENT *t = gCPDD_DATA.target;
    if (!t) return;
    setFocus(nullptr, 0);
    t->flags &= ~CP_ELEMENT_F_OWNFOCUS;
    gCPDD_DATA.target = nullptr;
    cursor(CPDD_CURS_OUTSIDE);
}

static CPWIND *windowOfSurface(PLAT_SURFACE *s)
{
    CPVIEW *v = s ? _CP_VIEW_GET_VIEW(s) : nullptr;
    // hookData is a window only if the view carries this owner tag; for other views the cast would
    // be wrong.
    return v && v->ownerTag == CP_FOURCC("WIND") ? static_cast<CPWIND *>(v->hookData) : nullptr;
}

static void selectNoneIfMultiple(CPELEMENT *rv, const CPDD_RV_INFO &info, uint16_t row)
{
    const CP_ELEMENT_ROWS *r = rowsOf(rv);
    // Tracking repeats while the mouse rests, so the selection is cleared only when the target row
    // changes.
    if (gCPDD_DATA.targetRow != row && info.multiple && r && r->selectNone) r->selectNone(rv);
    gCPDD_DATA.targetRow = row;
}

static bool inZone(CP_POINT m, int16_t top, int16_t bottom, const CP_RECT &r)
{
    return m.v >= top && m.v < bottom && m.h >= r.left && m.h < r.right;
}

static void scrollBy(CPELEMENT *bar, int32_t delta)
{
    if (gCP_DRAG_HANDLERS.slSetVal) gCP_DRAG_HANDLERS.slSetVal(bar, bar->value + delta);
    else bar->value += delta;
    CP_ELEMENT_DISPATCH_VALCHANGED(bar, 0);
    // Holds the scrolling to one unit a frame; tracking steps would otherwise race through the
    // list.
    WAIT_FRAMES(1);
}

static void paintMark(CPELEMENT *rv, const CPDD_RV_INFO &info, uint16_t row)
{
    CPWIND *w = rv->window;
    CPGDI *g = CP_WIND_GET_GDI(w);
    if (!g || info.visibleRows == 0) return;
    // Rows from 100 to 260 with 8 visible are 20 high. With row 2 at the top, the mark for row 5
    // is at 100 + 3 * 20 = 160 and covers 160 and 161. The test above keeps visibleRows from being
    // a zero divisor.
    const int16_t h = int16_t((info.rows.bottom - info.rows.top) / info.visibleRows);
    const int16_t top = int16_t(info.rows.top + (row - info.firstVisible) * h);
    CP_RECT bar{top, info.rows.left, int16_t(top + 2), info.rows.right};
    CPGDISAVE save{};
    GDI_ENTER(g, &save);
    CP_PEN_SELECT(CP_PEN_GET_STD(0), g);
    DRW_PAINT_RECT(g, &bar);
    GDI_LEAVE(g, &save);
}

// Handles one tracking step over a row view. The two scroll zones are tried first and end the
// step, so no insertion mark is drawn while scrolling; otherwise the row under the mouse is
// selected and its mark blinks.
static void trackRowView(CPELEMENT *rv, CP_POINT m)
{
    CPDD_DATA &d = gCPDD_DATA;
    CPDD_RV_INFO info;
    if (!rvInfo(rv, &info)) return;
    const CP_RECT &r = info.rows;
    CPELEMENT *bar = info.scrollBar;
    const bool canScroll = bar && bar->maximum > 0;
    const bool rowMoveHere = d.rowMove && rv == d.source;
    // With rows from 100 to 260 this zone is 90 to 104, and the lower one 255 to 274. Once the
    // list is at its top, the step falls through to the normal row handling.
    if (inZone(m, int16_t(r.top - 10), int16_t(r.top + 5), r) && canScroll && bar->value > 0) {
        d.inRows = 1;
        selectNoneIfMultiple(rv, info, 0);
        cursor(CPDD_CURS_SCROLL_UP);
        scrollBy(bar, -1);
        return;
    }
    if (inZone(m, int16_t(r.bottom - 5), int16_t(r.bottom + 15), r) && canScroll) {
        d.inRows = 1;
        // No row here means the end of the list: the receive handler turns it into the row count.
        selectNoneIfMultiple(rv, info, CPDD_NO_ROW);
        const bool more = bar->value < int32_t(bar->maximum);
        cursor(more ? CPDD_CURS_SCROLL_DOWN : rowMoveHere ? CPDD_CURS_ROWMOVE : CPDD_CURS_ACCEPT);
        if (more) scrollBy(bar, 1);
        else WAIT_FRAMES(1);
        return;
    }
    if (!d.inRows) {
        d.inRows = 1;
        d.blinkDeadline = TIMEOUT_MARK(0, 0);
        d.blinkPhase = 1;
    }
    cursor(rowMoveHere ? CPDD_CURS_ROWMOVE : CPDD_CURS_ACCEPT);
    uint32_t under = CPDD_NO_ROW;
    if (info.visibleRows && m.v >= r.top && m.v < r.bottom && r.bottom > r.top) {
        // Scales the distance to whole rows: 70 pixels down in a list 160 high with 8 visible rows
        // is 70 * 8 / 160 = 3, and with row 2 at the top that is row 5. The product comes before
        // the division to keep precision.
        under = uint32_t(m.v - r.top) * info.visibleRows / uint32_t(r.bottom - r.top) + info.firstVisible;
        if (const CP_ELEMENT_ROWS *rows = rowsOf(rv); under < info.rowCount && rows && rows->selectItem) {
            rows->selectItem(rv, uint16_t(under));
            // Selecting may change the current row, and the mark below is drawn from this record.
            rvInfo(rv, &info);
        }
    }
    // Movement starts the blink over with the mark showing, so that it does not vanish while the
    // user is aiming.
    if (m.v != d.lastMouse.v || m.h != d.lastMouse.h) {
        d.blinkDeadline = TIMEOUT_MARK(5, 0);
        d.blinkPhase = 1;
        d.lastMouse = m;
    }
    if (info.currentRow != CPDD_NO_ROW) {
        // Nothing is drawn while the row is the same and its time has not run out. Otherwise the
        // phase decides: 1 paints the mark, 0 redraws the plain row over it.
        if (!(info.currentRow == d.blinkRow && !TIMEOUT_IS_EXPIRED(d.blinkDeadline))) {
            if (info.currentRow != d.blinkRow) d.blinkPhase = 1;
            d.blinkRow = info.currentRow;
            if (d.blinkPhase) paintMark(rv, info, info.currentRow);
            else rvRedrawOne(rv, info.currentRow);
            d.blinkPhase = uint8_t(!d.blinkPhase);
            d.blinkDeadline = TIMEOUT_MARK(10, 0);
        }
        // Set even if this step drew nothing. The track handler clears it before each step and
        // takes a missing value to mean that the view was left.
        d.markedRV = rv;
        d.markedRow = info.currentRow;
    }
    // Below the last row, as in a short list, the drop goes to the end.
    if (under == CPDD_NO_ROW || under >= info.rowCount) selectNoneIfMultiple(rv, info, CPDD_NO_ROW);
    else d.targetRow = info.currentRow;
    const CP_ELEMENT_ROWS *rows = rowsOf(rv);
    d.targetColumn = rows && rows->findColumn ? rows->findColumn(rv, m) : -1;
}

static bool itemHas(PLAT_DRAG *drag, uint32_t item, uint32_t flavor)
{
    uint32_t flags = 0;
    return PLAT_DRAG_FLAVOR_FLAGS(drag, item, flavor, &flags) == PLAT_DRAG_NO_ERR;
}

// Finds the accept entry under the mouse and makes its element the target, or gives up the old
// target when the mouse has left it. The new target then gets its feedback: row tracking for a row
// view, a moving caret for an editor.
static void inWindow(CPWIND *w, PLAT_DRAG *drag)
{
    CPDD_DATA &d = gCPDD_DATA;
    int16_t gv = 0, gh = 0;
    PLAT_DRAG_GET_MOUSE(drag, &gv, &gh);
    // A step where the mouse rests (the drag layer repeats them for the
    // scroll zones and the mark's blink) leaves a running hover delay be.
    const bool moved = gv != sHoverV || gh != sHoverH;
    sHoverV = gv;
    sHoverH = gh;
    CPELEMENT *before = d.target;
    if (moved) hoverKill();
    const CP_POINT global{gv, gh};
    CP_POINT m{};
    if (w && w->view) CP_VIEW_GLOBAL_TO_LOCAL_POINT(w->view, &global, &m);
    CPELEMENT *found = nullptr;
    for (size_t i = 0; i < sAccept.size() && !found; i++) {
        // A copy, reached by index: the calls below can run code that changes the table, which
        // would spoil a reference or an iterator.
        const CPDD_ACCEPT a = sAccept[i];
        CPWIND *aw = a.element ? a.element->window : nullptr;
        const char *gone = !aw ? "Element Without an Owner!!"
                         : !CP_WIND_EXISTS(aw) ? "Element Owner is gone!!"
                         : !aw->view || !CP_VIEW_EXISTS(&aw->view) ? "Element Owner->VIEW is gone!!"
                                                                   : nullptr;
        if (gone) {
            CP_CORE_ERRORC(gone, -1, "_CP_DRAG_TRACK_HANDLER");
            SYS_BEEP(1);
            continue;
        }
        CPELEMENT *e = a.element;
        if (aw != w || (aw->flags & CP_WIND_F_SUSPENDED) || !(e->flags & CP_ELEMENT_F_VISIBLE)) continue;
        // The smallest rectangle around both the element and its frame, so that the border takes
        // drops too.
        CP_RECT hot{std::min(e->rect.top, e->frameRect.top), std::min(e->rect.left, e->frameRect.left),
                    std::max(e->rect.bottom, e->frameRect.bottom), std::max(e->rect.right, e->frameRect.right)};
        if (isRowView(e)) {
            // The scroll zones reach beyond the rows, and without this margin the mouse would lose
            // the target on its way into them.
            hot.top = int16_t(hot.top - 15);
            hot.bottom = int16_t(hot.bottom + 15);
        }
        if (m.v < hot.top || m.v >= hot.bottom || m.h < hot.left || m.h >= hot.right) continue;
        // The flavours were tested when this element became the target, so they are not asked for
        // again.
        if (d.target == e) {
            found = e;
            break;
        }
        dropTarget();
        const uint16_t items = PLAT_DRAG_COUNT_ITEMS(drag);
        for (uint16_t k = 1; k <= items; k++) {
            const uint32_t ref = PLAT_DRAG_ITEM_REF(drag, k);
            // An element with several entries gets a try for each flavour, in the order they were
            // added, until the drag has one of them.
            if (a.flavor != CPDD_FLAVOR_ANY && !itemHas(drag, ref, a.flavor)) continue;
            // An element refuses its own drag unless self drops were asked for or a row move is
            // still possible.
            if (local() && e == d.source && !d.selfDrop && !d.rowMove) break;
            cursor(CPDD_CURS_ACCEPT);
            d.target = e;
            e->flags |= CP_ELEMENT_F_OWNFOCUS;
            setFocus(aw, e->index);
            found = e;
            break;
        }
    }
    // Leaving the source ends the row move for good: coming back does not set rowMove again, only
    // the next CP_DRAG does.
    if (d.target != d.source) {
        d.rowMove = 0;
        d.sourceRow = CPDD_NO_ROW;
    }
    if (found || !d.target) {
        // With Option held, the row is dropped as data and not moved.
        if (TEST_KEYMODIFIER(0)) d.rowMove = 0;
        CPELEMENT *t = d.target;
        if (isRowView(t)) {
            // The delay runs only while the mouse rests on one target; two seconds without
            // movement send the hover message.
            if (moved || t != before) {
                hoverKill();
                CPD two{};
                two.seconds = 2;
                CP_ASYNC_NEW_DELAY(&gCP_DRAG_RV_HOVER_TIMEOUT, 0, &two, hoverDone, 0);
            }
            trackRowView(t, m);
        } else if (CP_TEXTED *ed = t ? CP_TEXTED_FIND_BY_ELEMENT(t) : nullptr) {
            // The caret follows the mouse, the editor active for the call.
            const uint8_t active = ed->active;
            ed->active = 1;
            const int32_t at = ed->te ? TE_GET_OFFSET(ed->te, m) : 0;
            // A negative offset would become a huge number as unsigned, so it is taken as the
            // start of the text.
            CP_TEXTED_SET_SELECTION(ed, uint32_t(std::max(0, at)), uint32_t(std::max(0, at)));
            ed->active = active;
        }
    } else {
        dropTarget();
        d.rowMove = 0;
    }
}

// Takes the messages of the drag layer. Each step first puts the mark of the previous step aside,
// so that the end of the function can see whether the marked row view has changed and redraw its
// row.
int16_t _CP_DRAG_TRACK_HANDLER(int16_t message, CPWIND *window, CPDD_DATA *state, PLAT_DRAG *drag)
{
    if (dragOff()) return 0;
    CPDD_DATA &d = state ? *state : gCPDD_DATA;
    d.prevMarkedRV = d.markedRV;
    d.prevMarkedRow = d.markedRow;
    d.markedRV = nullptr;
    d.markedRow = 0;
    switch (message) {
    case PLAT_DRAG_ENTER_HANDLER:
        d.tracking = 1;
        // Choosing a target moves the focus, so the user's own is kept here and put back when the
        // drag leaves or drops.
        d.focusWindow = gFOCUSWINDOW;
        d.focusIndex = int16_t(gFOCUSINDEX);
        CP_WIND_SEND_EVENT(CP_WM_DRAGENTER, 0, 0, 0, 1, 0);
        break;
    case PLAT_DRAG_IN_WINDOW:
        inWindow(window, drag);
        break;
    case PLAT_DRAG_LEAVE_WINDOW:
        hoverKill();
        // Coming back at the very same point must count as a movement again.
        sHoverV = sHoverH = -32768;
        d.rowMove = 0;
        dropTarget();
        break;
    case PLAT_DRAG_LEAVE_HANDLER:
        d.tracking = 0;
        hoverKill();
        if (CP_WIND_EXISTS(d.focusWindow)) setFocus(d.focusWindow, uint16_t(d.focusIndex));
        CP_WIND_SEND_EVENT(CP_WM_DRAGLEAVE, 0, 0, 0, 1, 0);
        break;
    default:
        break;
    }
    // Redrawing the row wipes the mark from a view the mouse has left.
    if (d.prevMarkedRV && d.prevMarkedRV != d.markedRV && CP_WIND_EXISTS(d.prevMarkedRV->window))
        rvRedrawOne(d.prevMarkedRV, d.prevMarkedRow);
    return 0;
}

/* ---------------------------------------------------------------- taking data out */

// The data of the first item that has the flavour, as a new pointer block.
static void *extractFlavor(PLAT_DRAG *drag, uint32_t flavor, uint32_t *size)
{
    *size = 0;
    const uint16_t items = PLAT_DRAG_COUNT_ITEMS(drag);
    for (uint16_t k = 1; k <= items; k++) {
        const uint32_t ref = PLAT_DRAG_ITEM_REF(drag, k);
        // The first item with the flavour decides: if its data is empty or cannot be read, the
        // answer is null and later items are not tried. On success the caller owns the block.
        if (!itemHas(drag, ref, flavor)) continue;
        uint32_t n = 0;
        if (PLAT_DRAG_FLAVOR_SIZE(drag, ref, flavor, &n) || n == 0) return nullptr;
        void *p = MEM_NEW_PTR(n, MEM_F_ALLOC);
        if (!p) return nullptr;
        if (PLAT_DRAG_FLAVOR_DATA(drag, ref, flavor, p, &n)) {
            MEM_DISPOSE_PTR(&p);
            return nullptr;
        }
        *size = n;
        return p;
    }
    return nullptr;
}

// HFSFlavor records to an array of CPDD_HFSITEM; folders are looked up.
static CPDD_HFSITEM *hfsItems(const uint8_t *bytes, uint32_t size, uint32_t *outSize)
{
    // The division drops an incomplete record at the end, and data shorter than one record gives
    // null.
    const uint32_t n = size / sizeof(CPDD_HFSFLAVOR);
    if (n == 0) return nullptr;
    auto *items = static_cast<CPDD_HFSITEM *>(MEM_NEW_PTR(uint32_t(n * sizeof(CPDD_HFSITEM)), MEM_F_ALLOC | MEM_F_CLEAR));
    if (!items) return nullptr;
    for (uint32_t i = 0; i < n; i++) {
        CPDD_HFSFLAVOR f;
        // Copied out because the bytes need not be aligned for the structure.
        std::memcpy(&f, bytes + i * sizeof f, sizeof f);
        CPDD_HFSFLAVOR_SWAP(&f);
        CPDD_HFSITEM &it = items[i];
        it.fileType = f.fileType;
        it.creator = f.creator;
        it.finderFlags = f.finderFlags;
        it.spec.vRefNum = f.vRefNum;
        it.spec.parID = f.parID;
        // The length byte comes from the sender, so it is limited before it steers the copy.
        const uint8_t len = std::min<uint8_t>(f.name[0], 63);
        it.spec.name[0] = len;
        std::memcpy(it.spec.name + 1, f.name + 1, len);
        if (it.fileType == CP_FOURCC("fold") && it.creator == CP_FOURCC("MACS")) {
            // The record names the folder: look its name up in its parent.
            CP_FSSPEC parent{};
            parent.vRefNum = f.vRefNum;
            parent.parID = f.parID;
            CP_FSSPEC child{};
            uint8_t name[256];
            STR_COPY(name, it.spec.name);
            // If the child is not found, the spec stays as received and folderResolved is 0, which
            // tells the receiver so.
            it.folderResolved = uint8_t(CP_FS_OBJ_GET_CHILD(&parent, &child, name, 0) ? 1 : 0);
            if (it.folderResolved) it.spec = child;
        }
    }
    *outSize = uint32_t(n * sizeof(CPDD_HFSITEM));
    return items;
}

static bool appendEntry(CPDD_FLAVOR **entries, int32_t *count, const CPDD_FLAVOR &e)
{
    // On failure the entry has not been taken over, so the caller still has to release its data.
    if (!MEM_DB_ADD_AT_END(entries, sizeof(CPDD_FLAVOR), MEM_F_ALLOC | MEM_F_CLEAR)) return false;
    (*entries)[*count] = e;
    (*count)++;
    return true;
}

// Copies every readable flavour of every item into a new array. Flavours that fail are skipped and
// the rest still arrive; with none left the answer is null.
static CPDD_FLAVOR *extractAll(CPDD_DATA &d, int32_t *count, PLAT_DRAG *drag)
{
    CPDD_FLAVOR *entries = nullptr;
    *count = 0;
    const uint16_t items = PLAT_DRAG_COUNT_ITEMS(drag);
    for (uint16_t k = 1; k <= items; k++) {
        const uint32_t ref = PLAT_DRAG_ITEM_REF(drag, k);
        // The drop rectangle comes from the first item only, turned into the coordinates of the
        // target's window.
        if (k == 1) {
            PLAT_RECT b{};
            PLAT_DRAG_GET_ITEM_BOUNDS(drag, ref, &b);
            d.dropBounds = {b.top, b.left, b.bottom, b.right};
            if (d.target && d.target->window) CP_VIEW_RECT_TO_LOCAL(d.target->window->view, &d.dropBounds);
        }
        const uint16_t flavors = PLAT_DRAG_COUNT_FLAVORS(drag, ref);
        for (uint16_t f = 1; f <= flavors; f++) {
            const uint32_t type = PLAT_DRAG_FLAVOR_TYPE(drag, ref, f);
            uint32_t flags = 0, size = 0;
            PLAT_DRAG_FLAVOR_FLAGS(drag, ref, type, &flags);
            // Flavours meant for the sender alone are passed on only when the drag began in this
            // program.
            if ((flags & PLAT_DRAG_FL_SENDER_ONLY) && !PLAT_DRAG_IS_LOCAL(drag)) continue;
            if (PLAT_DRAG_FLAVOR_SIZE(drag, ref, type, &size) || size == 0) continue;
            void *p = MEM_NEW_PTR(size, MEM_F_ALLOC);
            if (!p) continue;
            if (PLAT_DRAG_FLAVOR_DATA(drag, ref, type, p, &size)) {
                MEM_DISPOSE_PTR(&p);
                continue;
            }
            CPDD_FLAVOR e{};
            e.flavor = type;
            e.data = reinterpret_cast<uintptr_t>(p);
            e.size = size;
            if (type == CPDD_FLAVOR_PICT) {
                e.ownership = CPDD_OWN_HANDLE;
            } else if (type == CPDD_FLAVOR_HFS || type == CPDD_FLAVOR_DIRY) {
                // The raw records are replaced by host-order items, so the size changes as well.
                // Both file flavours reach the receiver as CPDD_FLAVOR_HFS.
                uint32_t n = 0;
                CPDD_HFSITEM *it = hfsItems(static_cast<uint8_t *>(p), size, &n);
                MEM_DISPOSE_PTR(&p);
                if (!it) continue;
                e.flavor = CPDD_FLAVOR_HFS;
                e.data = reinterpret_cast<uintptr_t>(it);
                e.size = n;
                e.ownership = CPDD_OWN_PTR;
            }
            if (!appendEntry(&entries, count, e)) releaseData(&e);
        }
    }
    if (*count == 0) MEM_DISPOSE_PTR(&entries);
    return entries;
}

/* ---------------------------------------------------------------- delivery */

struct DropRef {
    CPDD_FLAVOR *entries;
    int32_t count;
    CPWIND *window;
    uint32_t serial;
};

// A new window can get the address of one that was killed, so a queued delivery compares the
// serial number too.
static bool sameWindow(CPWIND *w, uint32_t serial) { return CP_WIND_EXISTS(w) && w->serial == serial; }

static int32_t dropEv(int32_t result, uintptr_t refcon)
{
    auto *r = reinterpret_cast<DropRef *>(refcon);
    CPELEMENT *e = r->entries[0].dropElement;
    if (result == 0 && sameWindow(r->window, r->serial) && CP_ELEMENT_FIND_BY_INDEX(r->window->elements, e->index) == e)
        send(r->window, CP_WM_DROP, int16_t(r->count), int16_t(e->index), e, reinterpret_cast<uintptr_t>(r->entries));
    // Reached also when the timer was aborted or the window has gone. The hook has the entries
    // only during its call and must copy what it wants to keep.
    freeEntries(&r->entries, r->count);
    delete r;
    return 0;
}

struct SwapRef {
    // A full copy, because the receive handler clears rowMove and leaving the window clears the
    // target before the timer runs.
    CPDD_DATA state;
    uint32_t serial;
};

static int32_t swapEv(int32_t result, uintptr_t refcon)
{
    auto *r = reinterpret_cast<SwapRef *>(refcon);
    // Cleared whatever the result; left set, CP_DRAG_DRAGGING would hold back each later drag.
    gCPDD_DATA.movePending = 0;
    CPELEMENT *t = r->state.target;
    CPWIND *w = t ? t->window : nullptr;
    if (result == 0 && sameWindow(w, r->serial))
        send(w, CP_WM_RVMOVED, int16_t(r->state.sourceRow), int16_t(t->index), t, r->state.targetRow);
    delete r;
    return 0;
}

static void animate(CPDD_DATA &d)
{
    if (!local()) return;
    const CP_POINT m = ap.mouse;
    d.dragBox = {int16_t(m.v - 5), int16_t(m.h - 20), int16_t(m.v + 5), int16_t(m.h + 20)};
}

// scrap: the drag's 'styl' data for an editor that keeps styles, else null.
static void receiveInTextEdit(CPDD_DATA &d, void *text, uint32_t length, void *scrap, uint32_t scrapSize)
{
    // Takes over both blocks, text and scrap, and releases them at the end. The caret that
    // tracking left under the mouse is the place of insertion.
    animate(d);
    CPELEMENT *t = d.target;
    CP_TEXTED *ed = CP_TEXTED_FIND_BY_ELEMENT(t);
    uint32_t at = 0, end = 0;
    CP_TEXTED_GET_SELECTION(ed, &at, &end);
    // Onto its own editor without Option the text moves: the dragged
    // selection goes first (tracking moved the caret, so the range was
    // kept from the start of the drag).
    if (ed && d.source == t && !TEST_KEYMODIFIER(0) && sSourceText) {
        CP_TEXTED_SET_SELECTION(ed, sSourceStart, sSourceEnd);
        CP_TEXTED_EDIT(ed, CP_TEXTED_CMD_CLEAR);
        // Removing the dragged text shifts what follows it. With 10 to 15 dragged, a drop at 20
        // becomes 15, a drop inside at 12 becomes 10, and one at 5 stays.
        if (at >= sSourceEnd) at -= sSourceEnd - sSourceStart;
        else if (at > sSourceStart) at = sSourceStart;
        sSourceText = false;
    }
    if (ed) CP_TEXTED_SET_INSERT_STYLED(ed, static_cast<uint8_t *>(text), length, at, scrap, scrapSize);
    send(t->window, CP_WM_DROP, 0, int16_t(t->index), t, 0);
    MEM_DISPOSE_PTR(&text);
    MEM_DISPOSE_PTR(&scrap);
}

// Data the target's kind takes itself.
static void receiveInKind(CPDD_DATA &d, const CP_ELEMENT_KIND_DESC *kind, void *data, uint32_t size)
{
    animate(d);
    CPELEMENT *t = d.target;
    kind->takeDrop(t, data, size);
    // The message comes without entries, as the kind already has the data. Taking the drop may
    // have closed the window, hence the test.
    if (CP_WIND_EXISTS(t->window)) send(t->window, CP_WM_DROP, 0, int16_t(t->index), t, 0);
    MEM_DISPOSE_PTR(&data);
}

// Delivers to the target chosen by tracking, in one of four ways: a row moved within its own view,
// text for an editor, data for a kind that takes its own flavour, or all flavours as an entry
// array for the window hook. The first and the last are queued on a timer, so the hook does not
// run inside this call.
int16_t _CP_DRAG_RECEIVE_HANDLER(CPWIND *, CPDD_DATA *state, PLAT_DRAG *drag)
{
    CPDD_DATA &d = state ? *state : gCPDD_DATA;
    hoverKill();
    sDelivered = false;
    CPELEMENT *t = d.target;
    if (dragOff() || !t || !CP_WIND_EXISTS(t->window)) return 0;
    CPWIND *w = t->window;
    const CP_ELEMENT_KIND_DESC *kind = CP_ELEMENT_KIND_GET(t->type);
    // A move needs a known row at both ends. Dropped past the last row, a dragged row goes through
    // the other branches as an ordinary drop.
    const bool move = t == d.source && isRowView(t) && d.rowMove && d.inRows && d.sourceRow != CPDD_NO_ROW &&
                      d.targetRow != CPDD_NO_ROW;
    CPDD_RV_INFO info;
    const bool rv = rvInfo(t, &info);
    if (move) {
        // Wipes the insertion mark before the window changes the rows.
        if (info.currentRow != CPDD_NO_ROW) rvRedrawOne(t, info.currentRow);
    } else {
        cursor(CPDD_CURS_STARTED);
    }
    setFocus(w, t->index);
    if (move) {
        auto *r = new (std::nothrow) SwapRef{d, w->serial};
        if (r && CP_ASYNC_NEW_TIMER(nullptr, 0, nullptr, swapEv, reinterpret_cast<uintptr_t>(r))) {
            d.movePending = 1;
            sDelivered = true;
        } else {
            delete r;
        }
    } else if (CP_TEXTED_FIND_BY_ELEMENT(t)) {   // a text field's or a text window's editor
        uint32_t n = 0;
        // An editor takes nothing but text; without that flavour the drop counts as not delivered.
        if (void *text = extractFlavor(drag, CPDD_FLAVOR_TEXT, &n)) {
            // Editors of one style take no styles; others take the dragged ones.
            uint32_t sn = 0;
            void *scrap = kind && kind->plainText ? nullptr : extractFlavor(drag, CPDD_FLAVOR_STYL, &sn);
            receiveInTextEdit(d, text, n, scrap, sn);
            sDelivered = true;
        }
    } else if (kind && kind->takeDrop && kind->dropFlavor) {
        uint32_t n = 0;
        if (void *data = extractFlavor(drag, kind->dropFlavor, &n)) {
            receiveInKind(d, kind, data, n);
            sDelivered = true;
        }
    } else {
        int32_t count = 0;
        CPDD_FLAVOR *entries = extractAll(d, &count, drag);
        if (entries) {
            if (local()) {
                // extractAll left these bounds in window coordinates, while dragBox is global.
                d.dragBox = d.dropBounds;
                CP_VIEW_RECT_TO_GLOBAL(w->view, &d.dragBox);
            }
            CPDD_FLAVOR &first = entries[0];
            // No row becomes the row count: in a list of 12 rows, a drop past the end gets row 12.
            // Only the first entry carries the place of the drop.
            first.dropRow = rv ? (d.targetRow == CPDD_NO_ROW ? info.rowCount : d.targetRow) : 0;
            first.dropColumn = rv ? uint16_t(d.targetColumn) : 0;
            first.dropElement = t;
            first.count = uint16_t(count);
            auto *r = new (std::nothrow) DropRef{entries, count, w, w->serial};
            if (r && CP_ASYNC_NEW_TIMER(nullptr, 0, nullptr, dropEv, reinterpret_cast<uintptr_t>(r))) {
                sDelivered = true;
            } else {
                delete r;
                // The timer did not take the entries over, so they are released here; otherwise
                // dropEv does it.
                freeEntries(&entries, count);
            }
        }
    }
    if (CP_WIND_EXISTS(d.focusWindow)) setFocus(d.focusWindow, uint16_t(d.focusIndex));
    cursor(CPDD_CURS_ARROW);
    d.rowMove = 0;
    return 0;
}

/* ---------------------------------------------------------------- the rectangle drag */

// The global point is on the content of the view's window.
static bool viewHas(const CPVIEW *v, CP_POINT global)
{
    PLAT_SURFACE *s = nullptr;
    return v && v->window && PLAT_COMP_FIND(global.v, global.h, &s) == PLAT_PART_CONTENT && s == v->window;
}

static void frameXor(CPGDI *g, const CP_RECT &r)
{
    // Drawing the same rectangle a second time removes it, so each outline has to be drawn again
    // unchanged before the next one. This needs the pen that CP_DRAG_RECT selects in enter.
    if (!g) return;
    DRW_FRAME_RECT(g, &r);
}

// Drags an outline until the button is let go, across windows, and writes back where it ended.
// Start rectangle and point are turned into global coordinates once, and each position is worked
// out from them. The answer is that of the last callback, or 1 if none ran.
int32_t CP_DRAG_RECT(CP_POINT *point, CPWIND **window, CP_RECT *rect, CP_DRAG_RECT_PROC callback, void *data)
{
    if (!window || !rect) return 0;
    CPWIND *w = CP_WIND_EXISTS(*window) ? *window : nullptr;
    CU_SET(CPDD_CURS_STARTED);
    WAIT_FRAMES(2);
    CU_SET(CPDD_CURS_OUTSIDE);
    CP_RECT start = *rect;
    CP_POINT startPt{};
    if (point) startPt = *point;
    else if (w) startPt = w->view->lastClick[0];
    if (w) {
        CP_VIEW_RECT_TO_GLOBAL(w->view, &start);
        CP_POINT g{};
        CP_VIEW_LOCAL_TO_GLOBAL_POINT(w->view, &startPt, &g);
        startPt = g;
    }
    int32_t result = 1;
    CPGDISAVE save{};
    CPGDI *g = w ? CP_WIND_GET_GDI(w) : nullptr;
    auto enter = [&](CPWIND *x) {
        g = x ? CP_WIND_GET_GDI(x) : nullptr;
        if (g) {
            GDI_ENTER(g, &save);
            CP_PEN_SELECT(CP_PEN_GET_STD(2), g);
        }
    };
    auto leave = [&]() {
        if (g) GDI_LEAVE(g, &save);
        // Makes a second leave harmless and turns frameXor off until the next enter.
        g = nullptr;
    };
    auto localRect = [&](CPWIND *x, CP_POINT m) {
        // Offsets count from the start, so errors cannot add up. A rectangle at top 50, grabbed at
        // v 60, has its top at 60 when the mouse is at v 70.
        CP_RECT r = start;
        r.top = int16_t(r.top + m.v - startPt.v);
        r.bottom = int16_t(r.bottom + m.v - startPt.v);
        r.left = int16_t(r.left + m.h - startPt.h);
        r.right = int16_t(r.right + m.h - startPt.h);
        if (x) CP_VIEW_RECT_TO_LOCAL(x->view, &r);
        return r;
    };
    auto call = [&](CPWIND *x, CP_POINT global) {
        if (!callback) return;
        CP_POINT m = global;
        if (x) CP_VIEW_GLOBAL_TO_LOCAL_POINT(x->view, &global, &m);
        // The callback may draw or close windows, so the drawing state is given back first and
        // entered again only if the window is still there.
        leave();
        result = callback(x, m, data);
        if (x && CP_WIND_EXISTS(x)) enter(x);
    };
    enter(w);
    CP_POINT mouse = startPt;
    CP_RECT drawn = localRect(w, mouse);
    frameXor(g, drawn);
    for (;;) {
        PLAT_EVENT ev;
        // Waking 60 times a second lets the callback run while the mouse rests, for example to
        // scroll.
        const bool got = gPLAT_DISPLAY->wait(1.0 / 60.0, &ev);
        const bool up = got && ev.kind == PLAT_EV_MOUSE_UP;
        if (got && !up && ev.kind != PLAT_EV_MOUSE_MOVE) continue;
        const CP_POINT now = got ? CP_POINT{ev.v, ev.h} : mouse;
        if (up && now.v == mouse.v && now.h == mouse.h) break;
        if (now.v == mouse.v && now.h == mouse.h) {
            if (w && viewHas(w->view, now)) call(w, now);
            continue;
        }
        // The old outline has to go while its window is still entered; after a change of window it
        // could no longer be reached.
        frameXor(g, drawn);
        mouse = now;
        if (!w || !viewHas(w->view, mouse)) {
            leave();
            w = nullptr;
            for (CPWIND *x = CP_WIND_GET_LIST_HEADER(); x && !w; x = x->next)
                if (x->view && CP_VIEW_IS_VISIBLE(x->view) && viewHas(x->view, mouse)) w = x;
            enter(w);
        }
        if (!w) {
            call(nullptr, mouse);
            if (up) break;
            continue;
        }
        call(w, mouse);
        drawn = localRect(w, mouse);
        frameXor(g, drawn);
        if (up) break;   // let go somewhere new: that place counts
    }
    frameXor(g, drawn);
    leave();
    // This loop took the mouse-up event itself, so the button state has to be corrected by hand.
    if (gMACOS) gMACOS->buttons[0] = 0;
    *rect = localRect(w, mouse);
    *window = w;
    // Let go over no window, *window is null, *rect is global and *point keeps its old value.
    if (point && w) CP_VIEW_GLOBAL_TO_LOCAL_POINT(w->view, &mouse, point);
    CU_SET(CPDD_CURS_STARTED);
    WAIT_FRAMES(2);
    CU_SET(0);
    return callback ? result : 1;
}

/* ---------------------------------------------------------------- drops from the desktop */

int32_t CP_DRAG_DROP_FROM_DESKTOP(const char *const *paths, int32_t count, const char *utf8Text, CP_POINT where)
{
    // Builds a drag with its data already in place and drops it at the given point in one go. The
    // answer is 1 if a target took the data or its delivery was queued.
    PLAT_DRAG *drag = PLAT_DRAG_NEW();
    if (!drag) return 0;
    uint32_t item = 0;
    bool any = false;
    for (int32_t i = 0; paths && i < count; i++) {
        CP_FSSPEC spec{};
        // Paths that cannot be resolved, or whose name does not fit the record, are left out; the
        // others still arrive.
        if (FT_PATH_TO_SPEC(paths[i], &spec, 0) != 0 || spec.name[0] == 0 || spec.name[0] > 63) continue;
        FT_FINFO info{};
        CP_FSSPEC probe = spec;   // the look-up may turn it into the folder's own form
        FT_GET_FINFO(&probe, nullptr, nullptr, &info, nullptr, nullptr);
        CPDD_HFSFLAVOR f{};
        const bool folder = info.fdType == FT_TYPE_FOLDER;
        // Folders get this pair of codes because hfsItems looks for it to resolve them.
        f.fileType = folder ? CP_FOURCC("fold") : info.fdType;
        f.creator = folder ? CP_FOURCC("MACS") : info.fdCreator;
        f.finderFlags = info.fdFlags;
        f.vRefNum = spec.vRefNum;
        f.parID = spec.parID;
        std::memcpy(f.name, spec.name, size_t(spec.name[0]) + 1);
        CPDD_HFSFLAVOR_SWAP(&f);
        // Each file becomes an item of its own, numbered from 1, and the text follows as the last
        // one.
        PLAT_DRAG_ADD_FLAVOR(drag, ++item, CPDD_FLAVOR_HFS, &f, sizeof f, 0);
        any = true;
    }
    if (utf8Text) {
        std::string text;
        PLAT_UTF8_TO_1252(utf8Text, std::strlen(utf8Text), text);
        if (!text.empty()) {
            PLAT_DRAG_ADD_FLAVOR(drag, ++item, CPDD_FLAVOR_TEXT, text.data(), uint32_t(text.size()), 0);
            any = true;
        }
    }
    // The receive handler reports through this flag, so it is cleared before the drop and read
    // after it.
    sDelivered = false;
    if (any) {
        ap.mouse = where;
        PLAT_DRAG_OUTSIDE_DROP(drag, where.v, where.h);
    }
    PLAT_DRAG_DISPOSE(&drag);
    const bool delivered = sDelivered;
    sDelivered = false;
    return delivered ? 1 : 0;
}

/* ---------------------------------------------------------------- start-up */

static int16_t trackProc(int16_t message, PLAT_SURFACE *s, void *refcon, PLAT_DRAG *drag)
{
    return _CP_DRAG_TRACK_HANDLER(message, windowOfSurface(s), static_cast<CPDD_DATA *>(refcon), drag);
}

static int16_t receiveProc(PLAT_SURFACE *s, void *refcon, PLAT_DRAG *drag)
{
    return _CP_DRAG_RECEIVE_HANDLER(windowOfSurface(s), static_cast<CPDD_DATA *>(refcon), drag);
}

// Inside a drag started here: the modifier state stays current, the
// mouse is followed and the async layer keeps running (the hover delay).
static void dragIdle(const PLAT_EVENT *ev)
{
    if (ev) {
        if (ev->kind == PLAT_EV_MODIFIERS) _Mac_Carbon_KeyModifiers(ev->modifiers);
        if (ev->kind == PLAT_EV_MOUSE_MOVE || ev->kind == PLAT_EV_MOUSE_UP) ap.mouse = {ev->v, ev->h};
        // The drag uses up the release, so the button would otherwise still seem held after it.
        if (ev->kind == PLAT_EV_MOUSE_UP && gMACOS) gMACOS->buttons[0] = 0;
    }
    _CP_ASYNC_TASKS();
}

int32_t _CP_DRAG_INIT(void)
{
    // Must run before elements are added, as it empties the accept table. It succeeds without drag
    // and drop support too: the table then works, but no handlers are installed.
    sAccept.clear();
    syncTable();
    gCPDD_DATA.target = nullptr;
    gCPDD_DATA.source = nullptr;
    if (DRAGANDROP()) PLAT_DRAG_INSTALL(trackProc, receiveProc, dragIdle, &gCPDD_DATA);
    return 1;
}
