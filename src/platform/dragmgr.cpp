/*
 * dragmgr.cpp -- drags between the program's windows and in from the
 * desktop (see dragmgr.h).
 *
 * Tracking order as the mouse moves: entering the program gives
 * ENTER_HANDLER then ENTER_WINDOW; every step over a window gives
 * IN_WINDOW (also when the mouse rests, once per tick); crossing to
 * another window LEAVE_WINDOW then ENTER_WINDOW; leaving every window
 * LEAVE_WINDOW then LEAVE_HANDLER. On the drop the receiver runs first,
 * while the target the tracker chose is still set, then LEAVE_WINDOW and
 * LEAVE_HANDLER end the drag.
 */
#include "platform/dragmgr.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

namespace {

// One representation of an item's data. While PLAT_DRAG_FL_PROMISED is set in flags, data is not
// there yet and resolve asks the drag's send procedure for it. Empty data without that flag is a
// real, empty flavour.
struct Flavor {
    uint32_t type;
    uint32_t flags;
    std::vector<uint8_t> data;
};

// Known by ref, a number the caller chooses, and created the first time a flavour or bounds are
// given for it. Bounds stay empty until set, and showOutline skips empty ones.
struct Item {
    uint32_t ref;
    PLAT_RECT bounds;
    std::vector<Flavor> flavors;
};

// One set of callbacks serves every drag. Each may be null and is tested before it is called.
PLAT_DRAG_TRACK_PROC sTrack;
PLAT_DRAG_RECEIVE_PROC sReceive;
PLAT_DRAG_IDLE_PROC sIdle;
void *sRefcon;
// Is 1 for the whole of PLAT_DRAG_TRACK, and for a drag from outside from its first move until it
// drops or leaves.
int32_t sActive;

}  // namespace

// Holds both the carried data and the tracking state. over is the window that last got
// ENTER_WINDOW without a matching LEAVE_WINDOW. inHandler is true between ENTER_HANDLER and
// LEAVE_HANDLER. step, drop and PLAT_DRAG_OUTSIDE_LEAVE keep the two in agreement with the
// messages sent.
struct PLAT_DRAG {
    std::vector<Item> items;
    PLAT_DRAG_SEND_PROC send = nullptr;
    void *sendRefcon = nullptr;
    int16_t mouseV = 0, mouseH = 0;
    int16_t startV = 0, startH = 0;   // where the tracking began: the outline moves with the mouse from there
    bool local = false;
    // Tracking.
    PLAT_SURFACE *over = nullptr;
    bool inHandler = false;
};

// The result points into the items vector, so adding an item can make it invalid. A null drag
// finds nothing, which lets callers report a bad item without testing the drag first.
static Item *findItem(PLAT_DRAG *d, uint32_t ref)
{
    if (!d) return nullptr;
    for (Item &i : d->items)
        if (i.ref == ref) return &i;
    return nullptr;
}

static const Item *findItem(const PLAT_DRAG *d, uint32_t ref) { return findItem(const_cast<PLAT_DRAG *>(d), ref); }

static Flavor *findFlavor(Item *i, uint32_t type)
{
    if (!i) return nullptr;
    for (Flavor &f : i->flavors)
        if (f.type == type) return &f;
    return nullptr;
}

void PLAT_DRAG_INSTALL(PLAT_DRAG_TRACK_PROC track, PLAT_DRAG_RECEIVE_PROC receive, PLAT_DRAG_IDLE_PROC idle,
                       void *refcon)
{
    sTrack = track;
    sReceive = receive;
    sIdle = idle;
    sRefcon = refcon;
}

PLAT_DRAG *PLAT_DRAG_NEW(void) { return new (std::nothrow) PLAT_DRAG; }

// Clears the caller's pointer too, so a second call with the same variable does nothing.
void PLAT_DRAG_DISPOSE(PLAT_DRAG **drag)
{
    if (!drag) return;
    delete *drag;
    *drag = nullptr;
}

// An unknown item number creates the item, so items need no separate call. Adding the same flavour
// twice to an item is refused, and the first one stays as it was.
int16_t PLAT_DRAG_ADD_FLAVOR(PLAT_DRAG *drag, uint32_t item, uint32_t flavor, const void *data, uint32_t size,
                             uint32_t flags)
{
    if (!drag) return PLAT_DRAG_ERR_BAD_DRAG;
    Item *i = findItem(drag, item);
    if (!i) {
        drag->items.push_back({item, {0, 0, 0, 0}, {}});
        i = &drag->items.back();
    }
    if (findFlavor(i, flavor)) return PLAT_DRAG_ERR_DUP_FLAVOR;
    // The caller's promised bit is dropped: only null data makes a promise. A non-null pointer
    // with size 0 therefore adds an empty flavour that needs no sender.
    Flavor f{flavor, flags & ~PLAT_DRAG_FL_PROMISED, {}};
    if (data) f.data.assign(static_cast<const uint8_t *>(data), static_cast<const uint8_t *>(data) + size);
    else f.flags |= PLAT_DRAG_FL_PROMISED;
    i->flavors.push_back(std::move(f));
    return PLAT_DRAG_NO_ERR;
}

// This is how a send procedure keeps a promise: the flavour must exist already, and its promised
// flag is cleared. Null data also counts as delivery and leaves the flavour empty.
int16_t PLAT_DRAG_SET_FLAVOR_DATA(PLAT_DRAG *drag, uint32_t item, uint32_t flavor, const void *data, uint32_t size)
{
    if (!drag) return PLAT_DRAG_ERR_BAD_DRAG;
    Item *i = findItem(drag, item);
    if (!i) return PLAT_DRAG_ERR_BAD_ITEM;
    Flavor *f = findFlavor(i, flavor);
    if (!f) return PLAT_DRAG_ERR_BAD_FLAVOR;
    if (data) f->data.assign(static_cast<const uint8_t *>(data), static_cast<const uint8_t *>(data) + size);
    else f->data.clear();
    f->flags &= ~PLAT_DRAG_FL_PROMISED;
    return PLAT_DRAG_NO_ERR;
}

void PLAT_DRAG_SET_SEND_PROC(PLAT_DRAG *drag, PLAT_DRAG_SEND_PROC proc, void *refcon)
{
    if (!drag) return;
    drag->send = proc;
    drag->sendRefcon = refcon;
}

uint16_t PLAT_DRAG_COUNT_ITEMS(const PLAT_DRAG *drag) { return drag ? uint16_t(drag->items.size()) : 0; }

uint32_t PLAT_DRAG_ITEM_REF(const PLAT_DRAG *drag, uint16_t index)
{
    // Indexes count from 1: with two items, 1 and 2 are valid, and 0 or 3 answers 0.
    if (!drag || index < 1 || index > drag->items.size()) return 0;
    return drag->items[index - 1].ref;
}

uint16_t PLAT_DRAG_COUNT_FLAVORS(const PLAT_DRAG *drag, uint32_t item)
{
    const Item *i = findItem(drag, item);
    return i ? uint16_t(i->flavors.size()) : 0;
}

uint32_t PLAT_DRAG_FLAVOR_TYPE(const PLAT_DRAG *drag, uint32_t item, uint16_t index)
{
    const Item *i = findItem(drag, item);
    if (!i || index < 1 || index > i->flavors.size()) return 0;
    return i->flavors[index - 1].type;
}

// Reads the flags as they stand without calling the sender, so a receiver can see that a flavour
// is only promised. A null drag answers the bad item error.
int16_t PLAT_DRAG_FLAVOR_FLAGS(const PLAT_DRAG *drag, uint32_t item, uint32_t flavor, uint32_t *flags)
{
    Item *i = findItem(const_cast<PLAT_DRAG *>(drag), item);
    if (!i) return PLAT_DRAG_ERR_BAD_ITEM;
    const Flavor *f = findFlavor(i, flavor);
    if (!f) return PLAT_DRAG_ERR_BAD_FLAVOR;
    if (flags) *flags = f->flags;
    return PLAT_DRAG_NO_ERR;
}

// The flavour with its promise kept.
static int16_t resolve(PLAT_DRAG *drag, uint32_t item, uint32_t flavor, Flavor **out)
{
    if (!drag) return PLAT_DRAG_ERR_BAD_DRAG;
    Item *i = findItem(drag, item);
    if (!i) return PLAT_DRAG_ERR_BAD_ITEM;
    Flavor *f = findFlavor(i, flavor);
    if (!f) return PLAT_DRAG_ERR_BAD_FLAVOR;
    if (f->flags & PLAT_DRAG_FL_PROMISED) {
        // A promise without a sender can't be kept, so the flavour counts as missing.
        if (!drag->send) return PLAT_DRAG_ERR_BAD_FLAVOR;
        // The sender runs inside this call and is expected to store the data with
        // PLAT_DRAG_SET_FLAVOR_DATA. Its non-zero result goes to the caller unchanged.
        if (const int16_t err = drag->send(flavor, drag->sendRefcon, item, drag)) return err;
        // The sender may have added flavours: look again.
        f = findFlavor(findItem(drag, item), flavor);
        // A sender that reports success but delivered nothing leaves the flag set, and the request
        // fails here. Once data has arrived the flag is clear, so later requests don't call the
        // sender again.
        if (!f || (f->flags & PLAT_DRAG_FL_PROMISED)) return PLAT_DRAG_ERR_BAD_FLAVOR;
    }
    *out = f;
    return PLAT_DRAG_NO_ERR;
}

// The size of a promised flavour is known only when its data exists, so asking for it makes the
// sender deliver.
int16_t PLAT_DRAG_FLAVOR_SIZE(PLAT_DRAG *drag, uint32_t item, uint32_t flavor, uint32_t *size)
{
    Flavor *f = nullptr;
    if (const int16_t err = resolve(drag, item, flavor, &f)) return err;
    if (size) *size = uint32_t(f->data.size());
    return PLAT_DRAG_NO_ERR;
}

int16_t PLAT_DRAG_FLAVOR_DATA(PLAT_DRAG *drag, uint32_t item, uint32_t flavor, void *buffer, uint32_t *size)
{
    Flavor *f = nullptr;
    if (const int16_t err = resolve(drag, item, flavor, &f)) return err;
    if (!size) return PLAT_DRAG_NO_ERR;
    // On entry *size is the room in the buffer, on return the bytes copied. For a flavour of 10
    // bytes, a buffer with room for 4 gets 4 and *size stays 4; a null buffer copies nothing and
    // sets *size to 10.
    const uint32_t n = buffer ? std::min<uint32_t>(*size, uint32_t(f->data.size())) : uint32_t(f->data.size());
    if (buffer && n) std::memcpy(buffer, f->data.data(), n);
    *size = n;
    return PLAT_DRAG_NO_ERR;
}

void PLAT_DRAG_SET_ITEM_BOUNDS(PLAT_DRAG *drag, uint32_t item, const PLAT_RECT *bounds)
{
    if (!drag || !bounds) return;
    Item *i = findItem(drag, item);
    // Bounds may come before any flavour; the item is then created with none.
    if (!i) {
        drag->items.push_back({item, *bounds, {}});
        return;
    }
    i->bounds = *bounds;
}

int16_t PLAT_DRAG_GET_ITEM_BOUNDS(const PLAT_DRAG *drag, uint32_t item, PLAT_RECT *bounds)
{
    const Item *i = findItem(drag, item);
    if (!i) return PLAT_DRAG_ERR_BAD_ITEM;
    if (bounds) *bounds = i->bounds;
    return PLAT_DRAG_NO_ERR;
}

void PLAT_DRAG_GET_MOUSE(const PLAT_DRAG *drag, int16_t *v, int16_t *h)
{
    if (v) *v = drag ? drag->mouseV : 0;
    if (h) *h = drag ? drag->mouseH : 0;
}

int32_t PLAT_DRAG_IS_LOCAL(const PLAT_DRAG *drag) { return drag && drag->local; }
int32_t PLAT_DRAG_ACTIVE(void) { return sActive; }

/* ---------------------------------------------------------------- tracking */

static void track(PLAT_DRAG *d, int16_t msg, PLAT_SURFACE *s)
{
    if (sTrack) sTrack(msg, s, sRefcon, d);
}

// The window under the point (any part of its frame), or none.
static PLAT_SURFACE *windowAt(int16_t v, int16_t h)
{
    PLAT_SURFACE *s = nullptr;
    const int16_t part = PLAT_COMP_FIND(v, h, &s);
    // The menu bar is a surface too, but it takes no drops, so it counts as no window.
    return part == PLAT_PART_DESK || part == PLAT_PART_MENUBAR ? nullptr : s;
}

// The items' bounds, moved as far as the mouse moved, shown over the desktop.
static void showOutline(const PLAT_DRAG *d)
{
    PLAT_RECT u{0, 0, 0, 0};
    for (const Item &i : d->items) {
        const PLAT_RECT &b = i.bounds;
        if (b.bottom <= b.top || b.right <= b.left) continue;
        // The first item with an area replaces the empty start value. Merging with {0, 0, 0, 0}
        // would stretch the outline to the desktop's origin.
        if (u.bottom <= u.top) u = b;
        u = {std::min(u.top, b.top), std::min(u.left, b.left), std::max(u.bottom, b.bottom), std::max(u.right, b.right)};
    }
    if (u.bottom <= u.top) return;
    // The outline moves by the distance from the start, not from the last step, so nothing
    // accumulates. With a union of top 10, left 10, bottom 40, right 60, a start at v 100, h 100
    // and the mouse at v 105, h 90, it is drawn at 15, 0, 45, 50.
    const int16_t dv = int16_t(d->mouseV - d->startV), dh = int16_t(d->mouseH - d->startH);
    const PLAT_RECT moved{int16_t(u.top + dv), int16_t(u.left + dh), int16_t(u.bottom + dv), int16_t(u.right + dh)};
    PLAT_COMP_SET_OUTLINE(&moved);
    PLAT_COMP_PRESENT();
}

// Brings the drag to a new mouse point and sends the tracker the messages this causes. The same
// point may be given again: over an unchanged window that sends just IN_WINDOW.
static void step(PLAT_DRAG *d, int16_t v, int16_t h)
{
    // Stored before any callback runs, so PLAT_DRAG_GET_MOUSE answers the current point inside the
    // tracker.
    d->mouseV = v;
    d->mouseH = h;
    if (d->local) showOutline(d);
    PLAT_SURFACE *s = windowAt(v, h);
    if (s != d->over) {
        if (d->over) track(d, PLAT_DRAG_LEAVE_WINDOW, d->over);
        if (!s && d->inHandler) {
            // over still names the window just left, which is what the tracker gets with this
            // message; it is replaced only further down.
            track(d, PLAT_DRAG_LEAVE_HANDLER, d->over);
            d->inHandler = false;
        }
        if (s && !d->inHandler) {
            d->inHandler = true;
            track(d, PLAT_DRAG_ENTER_HANDLER, s);
        }
        d->over = s;
        if (s) track(d, PLAT_DRAG_ENTER_WINDOW, s);
    }
    if (d->over) track(d, PLAT_DRAG_IN_WINDOW, d->over);
}

static int16_t drop(PLAT_DRAG *d, int16_t v, int16_t h)
{
    // The button may come up at a point no move reported, so one more step makes over the window
    // at the drop point, with its enter messages sent, before the receiver runs.
    step(d, v, h);
    int16_t result = PLAT_DRAG_ERR_NOT_ACCEPTED;
    // The receiver answers 0 for success; any other value is reported as not accepted. Without a
    // window or a receiver the drop is not accepted either.
    if (d->over && sReceive) result = sReceive(d->over, sRefcon, d) ? PLAT_DRAG_ERR_NOT_ACCEPTED : PLAT_DRAG_NO_ERR;
    if (d->over) track(d, PLAT_DRAG_LEAVE_WINDOW, d->over);
    if (d->inHandler) track(d, PLAT_DRAG_LEAVE_HANDLER, d->over);
    d->over = nullptr;
    d->inHandler = false;
    return result;
}

// Runs its own event loop and returns only after the mouse button is released. The callbacks run
// inside it, so a second drag they try to start is refused by the sActive test.
int16_t PLAT_DRAG_TRACK(PLAT_DRAG *drag, int16_t v, int16_t h)
{
    if (!drag) return PLAT_DRAG_ERR_BAD_DRAG;
    if (sActive) return PLAT_DRAG_ERR_CANCELLED;
    sActive = 1;
    drag->local = true;
    drag->startV = v;
    drag->startH = h;
    step(drag, v, h);
    int16_t result = PLAT_DRAG_ERR_CANCELLED;
    std::vector<PLAT_EVENT> later;   // a quit, keys, drops: handled after the drag
    for (;;) {
        PLAT_EVENT ev;
        // The wait ends after a sixtieth of a second at the latest, which gives the tracker its
        // regular IN_WINDOW while the mouse rests.
        const bool got = gPLAT_DISPLAY && gPLAT_DISPLAY->wait && gPLAT_DISPLAY->wait(1.0 / 60.0, &ev);
        // The idle procedure sees the event before the drag acts on it, and null when the wait
        // timed out.
        if (sIdle) sIdle(got ? &ev : nullptr);
        if (!got || ev.kind == PLAT_EV_WAKE) {
            // A time-out or a wake carries no mouse position, so the last known point is used
            // again.
            step(drag, drag->mouseV, drag->mouseH);
            continue;
        }
        if (ev.kind == PLAT_EV_MOUSE_MOVE) {
            step(drag, ev.v, ev.h);
        } else if (ev.kind == PLAT_EV_MOUSE_UP) {
            result = drop(drag, ev.v, ev.h);
            break;
        } else if (ev.kind != PLAT_EV_MODIFIERS) {
            // Modifier changes are left out and not posted again after the drag; everything else
            // that isn't a mouse move or release is kept.
            later.push_back(std::move(ev));
        }
    }
    sActive = 0;
    // The step made by the drop may have drawn the outline once more, so it is removed after the
    // loop, and the present takes it off the display.
    PLAT_COMP_SET_OUTLINE(nullptr);
    PLAT_COMP_PRESENT();
    // Posted only now, because the loop above would otherwise take them out again at once. They
    // keep their order but go behind whatever is already queued.
    for (const PLAT_EVENT &e : later) PLAT_POST_EVENT(e);
    return result;
}

int16_t PLAT_DRAG_OUTSIDE_MOVE(PLAT_DRAG *drag, int16_t v, int16_t h)
{
    if (!drag) return PLAT_DRAG_ERR_BAD_DRAG;
    // A drag being tracked by PLAT_DRAG_TRACK can't be steered from outside. Later moves of an
    // outside drag pass, since local is false for it.
    if (sActive && drag->local) return PLAT_DRAG_ERR_CANCELLED;
    sActive = 1;
    drag->local = false;
    step(drag, v, h);
    return PLAT_DRAG_NO_ERR;
}

// Works without an earlier move: drop makes a step first, so the window still gets its enter
// messages before the receiver runs.
int16_t PLAT_DRAG_OUTSIDE_DROP(PLAT_DRAG *drag, int16_t v, int16_t h)
{
    if (!drag) return PLAT_DRAG_ERR_BAD_DRAG;
    drag->local = false;
    sActive = 1;
    const int16_t result = drop(drag, v, h);
    sActive = 0;
    return result;
}

// Ends an outside drag without a drop: the same closing messages, but no receiver. The drag object
// stays usable, and a later move over a window begins again with ENTER_HANDLER.
void PLAT_DRAG_OUTSIDE_LEAVE(PLAT_DRAG *drag)
{
    if (!drag) return;
    if (drag->over) track(drag, PLAT_DRAG_LEAVE_WINDOW, drag->over);
    if (drag->inHandler) track(drag, PLAT_DRAG_LEAVE_HANDLER, drag->over);
    drag->over = nullptr;
    drag->inHandler = false;
    sActive = 0;
}
