/*
 * element.cpp -- elements: creation and destruction, lookup, dispatch,
 * hit finding and drawing (see element.h).
 *
 * Lookups walk the list from its head; windows hold tens of elements.
 */
#include "gui/element.h"

#include <cstring>

#include "core/invariant.h"
#include "core/memory.h"
#include "core/msgqueue.h"
#include "core/numbers.h"
#include "core/resources.h"
#include "core/shell.h"
#include "core/strings.h"
#include "draw/draw.h"
#include "draw/gdi.h"
#include "draw/pen.h"
#include "gui/drag.h"
#include "gui/focus.h"
#include "gui/texted.h"
#include "gui/view.h"
#include "gui/viewdraw.h"
#include "gui/wind.h"
#include "platform/compositor.h"

// Creates, finds, draws and destroys the elements in a window's linked list, leaving looks and
// reactions to a hook per element. CP_ELEMENT_ADD picks that hook from the kind table, so a kind
// must be registered before its elements are made. Messages then pass through
// CP_ELEMENT_DISPATCH_MESSAGE, where a container may answer ahead of the element's own hook. Kinds
// that answer by field share a generic hook, which falls back to the kind's hook and then to the
// default one. CP_ELEMENT_DRAW and CP_ELEMENT_UNDRAW enter the view's drawing context themselves;
// the underscored drawing routines count on it being entered, except _CP_ELEMENT_SETTEXT, which
// enters it itself.
CP_CONTROLS_HANDLERS gCP_CONTROLS_HANDLERS;

// The string list of the standard button titles: OK, Cancel.
constexpr int16_t kButtonWords = 2004, kWordOK = 8, kWordCancel = 9;


// The comparisons are strict, so rectangles that merely share an edge do not intersect: one ending
// at 50 and one starting at 50 are apart.
static bool intersects(const CP_RECT &a, const CP_RECT &b)
{
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

// Fields run top, left, bottom, right: {10, 20, 30, 60} grown by 2 gives {8, 18, 32, 62}. The
// casts are needed because the sums are int and braces refuse to narrow.
static CP_RECT grown(const CP_RECT &r, int16_t d)
{
    return {int16_t(r.top - d), int16_t(r.left - d), int16_t(r.bottom + d), int16_t(r.right + d)};
}

static CPVIEW *viewOf(const CPELEMENT *e) { return e && e->window ? e->window->view : nullptr; }

// The window is shown and drawing: not suspended, its view visible.
static bool drawable(const CPELEMENT *e)
{
    // The element's own visible flag is not part of this test; callers check it where it matters.
    return e->window && !(e->window->flags & CP_WIND_F_SUSPENDED) && CP_VIEW_IS_VISIBLE(viewOf(e));
}

static void showChanges(CPVIEW *v)
{
    if (v && v->window) PLAT_COMP_INVAL(v->window, nullptr);
}

/* ---------------------------------------------------------------- kinds */

uint32_t _CP_ELEMENT_DUMMY_HOOK(CPELEMENT *e, int16_t msg, int16_t, void *data, void *)
{
    if (!e) return 0;
    switch (msg) {
    case CP_EM_HITTEST:
        // A hit test without a point in data answers 0.
        return data && DRW_POINT_IN_RECT(e->hitRect, *static_cast<const CP_POINT *>(data)) ? 1 : 0;
    case CP_EM_CURSOR:
        // A plain element with a text editor attached answers cursor 1, whatever its cursor field
        // holds.
        if (e->type == CP_ELEMENT_T_PLAIN && CP_TEXTED_FIND_BY_ELEMENT(e)) return 1;
        return e->cursor;
    case CP_EM_TRACK:
        return 1;
    default:
        return 0;
    }
}

// Plain elements: the default hook, kept through creation (cursor and
// tab list stay as set).
static const CP_ELEMENT_KIND_DESC kPlainKind = {
    .hook = _CP_ELEMENT_DUMMY_HOOK,
    .margins = [](const CPELEMENT *, int16_t m[4]) { CP_ELEMENT_MARGINS_FILL(m, 0, 0, 0, 0); },
};

// Being constinit, the table is filled before any dynamic initialiser runs, so kinds registering
// from static constructors in other sources cannot have their entries overwritten.
constinit CP_ELEMENT_KINDS gCP_ELEMENT_KINDS = [] {
    CP_ELEMENT_KINDS k{};
    k.desc[CP_ELEMENT_T_PLAIN] = &kPlainKind;
    return k;
}();

void CP_ELEMENT_KIND_REGISTER(uint16_t kind, const CP_ELEMENT_KIND_DESC *desc)
{
    if (kind == 0 || kind >= CP_ELEMENT_KIND_MAX) {
        CP_CORE_ERRORC("[ELEM] kind code out of range", -50, "CP_ELEMENT_KIND_REGISTER");
        return;
    }
    // A second registration replaces the first. Existing elements keep the hook they were given,
    // but the generic hook looks the descriptor up again at each message.
    gCP_ELEMENT_KINDS.desc[kind] = desc;
}

const CP_ELEMENT_KIND_DESC *CP_ELEMENT_KIND_GET(uint16_t kind)
{
    // Any 16-bit type may be asked for; codes from 256 up give null instead of reading past the
    // table.
    return kind < CP_ELEMENT_KIND_MAX ? gCP_ELEMENT_KINDS.desc[kind] : nullptr;
}

// One filled field among these is enough to put the kind on the generic hook; idle, for instance,
// counts even when draw is null.
static bool answersByField(const CP_ELEMENT_KIND_DESC *d)
{
    return d->draw || d->kill || d->idle || d->setValue || d->getValue || d->layout;
}

// The hook an element of the kind gets when added; null: none of its own.
static CP_ELEMENT_HOOK kindHook(uint16_t type)
{
    const CP_ELEMENT_KIND_DESC *d = CP_ELEMENT_KIND_GET(type);
    if (!d) return nullptr;
    if (answersByField(d)) return _CP_ELEMENT_KIND_HOOK;
    return d->hook;
}

uint32_t _CP_ELEMENT_KIND_HOOK(CPELEMENT *e, int16_t msg, int16_t a, void *data, void *hookData)
{
    if (!e) return 0;
    const CP_ELEMENT_KIND_DESC *d = CP_ELEMENT_KIND_GET(e->type);
    // The descriptor may have been removed since the element was added; the default hook then
    // answers.
    if (!d) return _CP_ELEMENT_DUMMY_HOOK(e, msg, a, data, hookData);
    switch (msg) {
    case CP_EM_DRAW:
        // An empty field leaves the switch, so the message still reaches the kind's own hook
        // below.
        if (!d->draw) break;
        d->draw(e, a);
        return 0;
    case CP_EM_KILL:
        if (!d->kill) break;
        d->kill(e);
        return 0;
    case CP_EM_IDLE:
        if (!d->idle) break;
        d->idle(e);
        return 0;
    case CP_EM_SETVALUE:
        if (d->setValue) return d->setValue(e, a, data);
        break;
    case CP_EM_GETVALUE:
        if (d->getValue) return d->getValue(e, a, data);
        break;
    case CP_EM_RECT:
        if (!d->layout) break;
        d->layout(e, a);
        return 0;
    default:
        break;
    }
    return (d->hook ? d->hook : _CP_ELEMENT_DUMMY_HOOK)(e, msg, a, data, hookData);
}

void _CP_ELEMENT_KINDS_END_ENTRY(CPWIND *window)
{
    // The walk goes by kind code, so a descriptor registered under two codes is called twice.
    for (const CP_ELEMENT_KIND_DESC *d : gCP_ELEMENT_KINDS.desc)
        if (d && d->endEntry) d->endEntry(window);
}

CP_RECT CP_ELEMENT_FRAME_RECT(const CP_RECT &rect) { return grown(rect, 2); }

// Invariant (2): no other element of the window has e's index.
[[maybe_unused]] static bool indexUnique(const CPWIND *window, const CPELEMENT *e)
{
    for (const CPELEMENT *o = window->elements; o; o = o->next)
        if (o != e && o->index == e->index) return false;
    return e->index >= 1;
}

/* ---------------------------------------------------------------- lookup */

CPELEMENT *CP_ELEMENT_FIND_BY_INDEX(CPELEMENT *first, uint32_t index)
{
    for (CPELEMENT *e = first; e; e = e->next)
        if (e->index == index) return e;
    return nullptr;
}

CPELEMENT *_CP_ELEMENT_GET(CPWIND *window, uint32_t index)
{
    if (!window) return nullptr;
    // With index 0 the pointer is taken for an element unchecked; passing a real window here would
    // have its memory read as an element.
    if (index == 0) return reinterpret_cast<CPELEMENT *>(window);
    return CP_ELEMENT_FIND_BY_INDEX(window->elements, index);
}

// Hidden elements are passed over but disabled ones are not. With several matches the one nearest
// the head, the newest, wins.
static CPELEMENT *findFlagged(CPELEMENT *first, uint32_t flag)
{
    for (CPELEMENT *e = first; e; e = e->next)
        if ((e->flags & CP_ELEMENT_F_VISIBLE) && (e->flags & flag)) return e;
    return nullptr;
}

CPELEMENT *CP_ELEMENT_FIND_DEFAULT(CPELEMENT *first) { return findFlagged(first, CP_ELEMENT_F_DEFAULT); }
CPELEMENT *CP_ELEMENT_FIND_CANCEL(CPELEMENT *first) { return findFlagged(first, CP_ELEMENT_F_CANCEL); }

uint16_t _CP_ELEMENT_FIND_FREE(CPWIND *window)
{
    if (!window) return 0;
    // The lowest gap is taken: with 1, 2 and 4 in use the answer is 3. The counter is 32 bits wide
    // because a 16-bit one would wrap at 0xFFFF and never end the loop; 0 means all indexes are
    // taken.
    for (uint32_t n = 1; n <= 0xFFFF; n++)
        if (!CP_ELEMENT_FIND_BY_INDEX(window->elements, n)) return uint16_t(n);
    return 0;
}

void CP_ELEMENT_RELEASE_RECORD(CPELEMENT *e, const void *record)
{
    if (!e) return;
    e->control = nullptr;
    e->hookData = nullptr;
    // CP_ELEMENT_UNUSE disposes of kindData after the kill message, so a slot still holding the
    // kind's released record would be freed twice. A different block stays for that disposal.
    if (e->kindData == record) e->kindData = nullptr;
}

void *CP_ELEMENT_GET_NDATA(CPWIND *window, uint32_t index)
{
    CPELEMENT *e = _CP_ELEMENT_GET(window, index);
    return e ? e->kindData : nullptr;
}

static bool hits(CPELEMENT *e, CP_POINT pt)
{
    // Without a hook the plain rectangle decides, and a container is not asked.
    if (!e->hook) return DRW_POINT_IN_RECT(e->hitRect, pt);
    return CP_ELEMENT_DISPATCH_MESSAGE(e, CP_EM_HITTEST, 0, &pt, 0) != 0;
}

// One walk of the finders: the first hit that is not plain wins; else the
// last plain one hit.
static CPELEMENT *findHit(CPELEMENT *first, CP_POINT pt, bool newestFirst, bool clicks)
{
    if (!first) return nullptr;
    CPELEMENT *plain = nullptr;
    CPELEMENT *e = newestFirst ? first : first->prev;   // the head's prev is the tail
    while (e) {
        // The neighbour is read before the hook runs. Walking backwards must stop at the head
        // explicitly, since its prev leads round to the tail.
        CPELEMENT *following = newestFirst ? e->next : (e == first ? nullptr : e->prev);
        const bool eligible = (e->flags & CP_ELEMENT_F_VISIBLE) && !(clicks && (e->flags & CP_ELEMENT_F_NOCLICK));
        if (eligible && hits(e, pt)) {
            if (e->type != CP_ELEMENT_T_PLAIN) return e;
            // Plain elements act as background: the walk goes on, and a later plain hit replaces
            // this one. Walking from the oldest, that leaves the newest plain element; walking
            // from the newest, the oldest.
            plain = e;
        }
        e = following;
    }
    return plain;
}

CPELEMENT *CP_ELEMENT_FIND_BY_POINT(CPELEMENT *first, CP_POINT pt) { return findHit(first, pt, false, false); }
// Overlapping elements can resolve differently in the two finders: this one gives the newest
// non-plain hit, the one above the oldest. This one also skips elements flagged as not clickable.
CPELEMENT *CP_ELEMENT_FIND_BY_CLICK(CPELEMENT *first, CP_POINT pt) { return findHit(first, pt, true, true); }

/* ---------------------------------------------------------------- dispatch */

uint32_t CP_ELEMENT_DISPATCH_MESSAGE(CPELEMENT *e, int16_t msg, int16_t a, void *data, uint32_t extra)
{
    if (!e) return 0;
    if (CPELEMENT *c = e->container; c && c->hook) {
        // The extra value travels in this record alone; the element's hook does not get it. A
        // negative a survives the trip through uint16_t: -1 becomes 65535 and turns back into -1.
        CP_ELEMENT_DISPATCH_REC rec{e, msg, uint16_t(a), data, extra, 0};
        // A nonzero answer ends the dispatch, with the record's result as the answer (0 unless the
        // container set it). On zero the element's hook runs with whatever message, a and data the
        // container left in the record.
        if (c->hook(c, CP_EM_CONTAINER, 0, &rec, c->hookData)) return uint32_t(rec.result);
        msg = rec.msg;
        a = int16_t(rec.a);
        data = rec.data;
    }
    return e->hook ? e->hook(e, msg, a, data, e->hookData) : 0;
}

void CP_ELEMENT_DISPATCH_VALCHANGED(CPELEMENT *e, int16_t a)
{
    if (!e || !e->window) return;
    CPWIND *w = e->window;
    // The linked element hears of the change first, with the index of the changed element as data;
    // if it answers nonzero, the window is not told. An element linked to itself is not sent its
    // own change.
    if (e->link)
        if (CPELEMENT *l = CP_ELEMENT_FIND_BY_INDEX(w->elements, e->link); l && l != e) {
            uint16_t index = e->index;
            if (CP_ELEMENT_DISPATCH_MESSAGE(l, CP_EM_LINKED, a, &index, 0)) return;
        }
    // Going through uint32_t keeps a negative value from sign-extending: -1 reaches the window
    // hook as 0xFFFFFFFF on 64-bit builds too.
    if (w->hook) w->hook(w, CP_WM_VALUE, a, int16_t(e->index), e, uintptr_t(uint32_t(e->value)), w->userData);
}

/* ---------------------------------------------------------------- creation and destruction */

CPELEMENT *CP_ELEMENT_ADD(CPWIND *window, uint32_t type, uint32_t index, const CP_RECT *rect, uint32_t refValue,
                          const uint8_t *title, void *userData)
{
    if (!window) return nullptr;
    if (index == 0) index = _CP_ELEMENT_FIND_FREE(window);
    if (index == 0 || index > 0xFFFF) return nullptr;
    CPELEMENT *e = CP_ELEMENT_FIND_BY_INDEX(window->elements, index);
    if (e) {
        CP_ELEMENT_UNUSE(e);   // the old kind releases what it holds before the record is reused
    } else {
        // New elements go in at the head, which keeps the list running from newest to oldest. A
        // reused record keeps its old place.
        e = static_cast<CPELEMENT *>(MEM_LLD_CREATE_BEFORE(&window->elements, sizeof(CPELEMENT), MEM_F_ALLOC | MEM_F_CLEAR));
        if (!e) return nullptr;
    }
    e->value = 0;
    e->index = uint16_t(index);
    // Kinds find the reference value here during the create message; it is cut to 16 bits and
    // cleared afterwards, when the field starts to serve as a link.
    e->link = uint16_t(refValue);
    e->type = type ? uint16_t(type) : uint16_t(CP_ELEMENT_T_PLAIN);
    e->window = window;
    e->userData = userData;
    e->flags = CP_ELEMENT_F_ENABLED | CP_ELEMENT_F_VISIBLE | (ap.newElementFlag400 ? uint32_t(CP_ELEMENT_F_RAISED) : 0u);
    e->fontStyle = 0;
    e->fontSize = ap.fontSize[0];
    std::memcpy(e->fontName, ap.fontName[0], sizeof e->fontName);
    // The field holds a length byte and 63 characters, so a larger length would claim characters
    // that were not copied.
    e->fontName[0] = uint8_t(e->fontName[0] > 63 ? 63 : e->fontName[0]);
    // Without a rectangle a new element stays at all zeros, while a reused one keeps its former
    // geometry.
    if (rect) {
        e->rect = e->hitRect = *rect;
        e->frameRect = CP_ELEMENT_FRAME_RECT(*rect);
    }
    if (title && title[0]) STR_COPY(e->title, title);
    CP_INVARIANT(indexUnique(window, e));
    // Both codes are turned into the icon kind before the hook is looked up, so the icon
    // descriptor serves them and their own codes are not consulted.
    if (e->type == CP_ELEMENT_T_CICON) {
        e->type = CP_ELEMENT_T_ICON;
        e->cursor = 1;
    } else if (e->type == CP_ELEMENT_T_CONTROL) {
        e->type = CP_ELEMENT_T_ICON;
    }
    const CPVIEW *v = window->view;
    // A dialog button without a title gets a standard one and the matching role: index 1 becomes
    // the default, 2 or 3 the cancel button. A button that has a title gets neither flag here.
    if (v && (v->kind & CP_VIEW_K_DIALOG) && e->type == CP_ELEMENT_T_BUTTON && !e->title[0]) {
        if (index == 1) {
            GET_IND_STRING(e->title, kButtonWords, kWordOK);
            e->flags |= CP_ELEMENT_F_DEFAULT;
        } else if (index == 2 || index == 3) {
            GET_IND_STRING(e->title, kButtonWords, kWordCancel);
            e->flags |= CP_ELEMENT_F_CANCEL;
        }
    }
    if (CP_ELEMENT_HOOK h = kindHook(e->type)) {
        e->hook = h;
    } else {
        e->hook = _CP_ELEMENT_DUMMY_HOOK;
        // This also undoes the cursor set for a colour icon above when the icon kind has no hook
        // of its own.
        e->cursor = 0;
        e->flags &= ~CP_ELEMENT_F_TABLIST;
    }
    // A nonzero answer means the kind refused. The default hook is put in first so that the kind
    // gets no kill message for something it did not set up. The record goes even if it was reused,
    // so the index is then empty.
    if (CP_ELEMENT_DISPATCH_MESSAGE(e, CP_EM_CREATE, 0, nullptr, 0)) {
        e->hook = _CP_ELEMENT_DUMMY_HOOK;
        CP_ELEMENT_KILL(window, e);
        return nullptr;
    }
    e->link = 0;
    CP_ELEMENT_DISPATCH_MESSAGE(e, CP_EM_RECT, 0, nullptr, 0);
    return e;
}

void CP_ELEMENT_UNUSE(CPELEMENT *e)
{
    if (!e) return;
    // Sent while type, hook and records still stand, because the dispatch and the kind need them
    // to release what they hold.
    CP_ELEMENT_DISPATCH_MESSAGE(e, CP_EM_KILL, 0, nullptr, 0);
    MEM_DISPOSE_PTR(&e->kindData);   // the kind's own allocation, when it left it there
    e->type = CP_ELEMENT_T_PLAIN;
    e->hook = _CP_ELEMENT_DUMMY_HOOK;
    e->focusProc = nullptr;
    e->hookData = nullptr;
    e->control = nullptr;
    // Index, title, rectangle and the visible and enabled flags stay: the record remains in the
    // window's list as a plain element.
    e->flags &= ~(CP_ELEMENT_F_TABLIST | CP_ELEMENT_F_FROZEN);
    e->cursor = e->link = e->group = 0;
    e->hitRect = e->rect;
    e->frameRect = CP_ELEMENT_FRAME_RECT(e->rect);
}

static void dropTabEntries(CPWIND *w, uint16_t index)
{
    // Running from the end keeps the remaining positions valid while entries are deleted. In 3, 5,
    // 5 a forward walk removing 5 would skip the second one.
    for (uint32_t i = MEM_DB_OBJCOUNT(w->tabList, sizeof(uint16_t)); i-- > 0;)
        if (w->tabList[i] == index) MEM_DB_DELETE_BY_INDEX(&w->tabList, sizeof(uint16_t), i);
    w->tabCount = uint16_t(MEM_DB_OBJCOUNT(w->tabList, sizeof(uint16_t)));
    // A position past the shortened list starts over at 0, which also covers an emptied list.
    if (w->tabPos >= w->tabCount) w->tabPos = 0;
}

void CP_ELEMENT_KILL(CPWIND *window, CPELEMENT *e)
{
    if (!e) return;
    if (!window) window = e->window;
    if (!window) return;
    CP_DRAG_REMOVE_ELEMENT_FLAVOR(window, e->index, 0);
    // Focus, drag and tab entries are given up before the element is undone, while its hook and
    // index can still serve.
    if (e->flags & CP_ELEMENT_F_FOCUS) CP_WIND_SETFOCUS(window, 0);
    if (gFOCUSWINDOW == window && gFOCUSINDEX == e->index) gFOCUSINDEX = 0;
    dropTabEntries(window, e->index);
    CP_ELEMENT_UNUSE(e);
    MEM_LLD_UNLINK(e, &window->elements);
    // The pointer passed is the local copy; callers must drop theirs, as the element is gone.
    MEM_DISPOSE_PTR(&e);
}

/* ---------------------------------------------------------------- drawing */

void _CP_ELEMENT_DRAW_FOCUS(CPELEMENT *e)
{
    if (!e) return;
    const uint32_t shown = CP_ELEMENT_F_ENABLED | CP_ELEMENT_F_VISIBLE;
    // Plain elements pass in any state; other kinds must be both enabled and visible.
    if (e->type != CP_ELEMENT_T_PLAIN && (e->flags & shown) != shown) return;
    if (!(e->flags & (CP_ELEMENT_F_TABLIST | CP_ELEMENT_F_OWNFOCUS))) return;
    // An unfocused element is handled too, with 0 here and pen state 1 instead of 2 below, so a
    // lost focus can be drawn over.
    const uint32_t focused = (e->flags & CP_ELEMENT_F_FOCUS) ? 1 : 0;
    // Three ways in order: the hook may draw the indication and answer nonzero, then the focus
    // procedure, then the standard frame.
    if (CP_ELEMENT_DISPATCH_MESSAGE(e, CP_EM_FOCUSFRAME, int16_t(focused), nullptr, 0)) return;
    if (e->focusProc) {
        e->focusProc(e, focused);
        return;
    }
    CPVIEW *v = viewOf(e);
    if (!v) return;
    CP_VIEW_APPEARANCE_SET_PEN_EXT(v, 4, CP_VIEW_IS_ACTIVE(v), focused ? 2 : 1, nullptr);
    DRW_FRAME_RECT(&v->gdi, &e->frameRect);
}

// The caller must have entered the view's context, or the drawing calls draw nothing.
void _CP_ELEMENT_DRAW_ONE(CPELEMENT *e)
{
    if (!e || !(e->flags & CP_ELEMENT_F_VISIBLE) || !CP_VIEW_IS_VISIBLE(viewOf(e))) return;
    CP_ELEMENT_DISPATCH_MESSAGE(e, CP_EM_DRAW, 0, nullptr, 0);
    // The debug flag replaces the focus indication with the element's index and the window's
    // ditlID, such as "12 128".
    if (!(e->flags & CP_ELEMENT_F_DEBUG)) {
        _CP_ELEMENT_DRAW_FOCUS(e);
        return;
    }
    CPGDI *g = &viewOf(e)->gdi;
    if (e->type == CP_ELEMENT_T_PLAIN) {
        CP_PEN_SELECT(CP_PEN_GET_STD(0), g);
        DRW_FRAME_RECT(g, &e->hitRect);
    }
    if (e->flags & CP_ELEMENT_F_DEBUGFRAME) {
        CP_PEN_SELECT(CP_PEN_GET_STD(4), g);
        DRW_FRAME_RECT(g, &e->hitRect);
    }
    CP_PEN_SELECT(CP_PEN_GET_STD(0), g);
    uint8_t text[40] = {0};
    const uint8_t blank[2] = {1, ' '};
    STR_ADD_NUM(text, e->index);
    STR_ADD(text, blank);
    STR_ADD_NUM(text, e->window->ditlID);
    DRW_MOVETO(g, int16_t(e->hitRect.left + 2), int16_t(e->hitRect.top + 12));
    DRW_STRING(g, text);
}

void _CP_ELEMENT_DRAW_ALL(CPELEMENT *first)
{
    // The oldest element is drawn last and so lies on top where elements overlap.
    for (CPELEMENT *e = first; e; e = e->next) _CP_ELEMENT_DRAW_ONE(e);
}

void CP_ELEMENT_DRAW(CPELEMENT *e)
{
    if (!e || !(e->flags & CP_ELEMENT_F_VISIBLE) || !drawable(e)) return;
    CPVIEW *v = viewOf(e);
    CPGDISAVE save{};
    GDI_ENTER(&v->gdi, &save);
    _CP_ELEMENT_DRAW_ONE(e);
    GDI_LEAVE(&v->gdi, &save);
    // Reported after leaving the context, once the drawing is complete.
    showChanges(v);
}

void CP_ELEMENT_UNDRAW(CPELEMENT *e)
{
    // The visible flag is not tested, so an element already marked hidden can still be erased.
    if (!e || !drawable(e)) return;
    CPVIEW *v = viewOf(e);
    CPGDISAVE save{};
    GDI_ENTER(&v->gdi, &save);
    // A nonzero answer means the kind erased itself; otherwise the hit rectangle is cleared,
    // without redrawing what lies beneath it.
    if (!CP_ELEMENT_DISPATCH_MESSAGE(e, CP_EM_ERASE, 0, nullptr, 0))
        CP_VIEW_APPEARANCE_ERASE_RECT_EXT(v, &e->hitRect, nullptr);
    GDI_LEAVE(&v->gdi, &save);
    showChanges(v);
}

void _CP_ELEMENT_ERASE_BACKGROUND(CPWIND *window, CPGDI *gdi, CPELEMENT *element, const CP_RECT *r)
{
    if (!window || !r) return;
    CPVIEW *v = window->view;
    if (!v) return;
    if (!gdi) gdi = &v->gdi;
    CP_VIEW_APPEARANCE_ERASE_RECT_EXT(v, r, gdi);
    // Erasing may have cut into neighbours, so those overlapping r are redrawn, clipped to r to
    // leave the rest untouched. The given element is left out; its caller draws it.
    for (CPELEMENT *o = window->elements; o; o = o->next) {
        if (o == element || !intersects(o->hitRect, *r)) continue;
        CP_RECT old;
        const bool had = GDI_GET_CLIP_RECT(gdi, &old);
        GDI_SET_CLIP_RECT(gdi, r);
        _CP_ELEMENT_DRAW_ONE(o);
        // The former clip comes back after each neighbour; if there was none, the clip is taken
        // off instead of being set to an unfilled rectangle.
        if (had) GDI_SET_CLIP_RECT(gdi, &old);
        else GDI_RESTORE_CLIP(gdi);
    }
}

void _CP_ELEMENT_SETTEXT(CPWIND *window, uint32_t index, const uint8_t *text)
{
    CPELEMENT *e = _CP_ELEMENT_GET(window, index);
    if (!e || !text || (e->flags & CP_ELEMENT_F_FROZEN)) return;
    // The length bytes are compared first, then that many characters; an equal title costs neither
    // a message nor a redraw.
    if (text[0] == e->title[0] && !std::memcmp(text + 1, e->title + 1, text[0])) return;
    STR_COPY(e->title, text);
    // Kept from before the title message, since the kind may change hitRect in answer to it, and
    // the old area is what needs erasing.
    const CP_RECT old = e->hitRect;
    CP_ELEMENT_DISPATCH_MESSAGE(e, CP_EM_TITLE, 0, nullptr, 0);
    // A hidden element has its title stored and its kind told, but nothing is drawn.
    if (!(e->flags & CP_ELEMENT_F_VISIBLE) || !drawable(e)) return;
    CPVIEW *v = viewOf(e);
    CPGDISAVE save{};
    GDI_ENTER(&v->gdi, &save);
    _CP_ELEMENT_ERASE_BACKGROUND(e->window, &v->gdi, e, &old);
    _CP_ELEMENT_DRAW_ONE(e);
    GDI_LEAVE(&v->gdi, &save);
    showChanges(v);
}

/* ---------------------------------------------------------------- keys, clicks, cursor */

uint32_t _CP_ELEMENT_KEY(CPELEMENT *e, uint16_t key)
{
    // The low byte alone counts, so an answer of 0x100 reads as 0.
    return CP_ELEMENT_DISPATCH_MESSAGE(e, CP_EM_KEY, int16_t(key), nullptr, 0) & 0xFF;
}

uint32_t _CP_ELEMENT_TRACK(CPELEMENT *e, void *click)
{
    if (!e || (e->flags & CP_ELEMENT_F_NOCLICK)) return 0;
    // A click on a linked element focuses its partner: element 3 with link 7 gives the focus to 7.
    // This comes before the context is entered for tracking.
    CP_WIND_SETFOCUS(e->window, e->link ? e->link : e->index);
    CPVIEW *v = viewOf(e);
    CPGDISAVE save{};
    // Without a view the click is still tracked, just with no context entered.
    if (v) GDI_ENTER(&v->gdi, &save);
    const uint32_t answer = CP_ELEMENT_DISPATCH_MESSAGE(e, CP_EM_TRACK, 0, click, 0) & 0xFF;
    if (v) {
        GDI_LEAVE(&v->gdi, &save);
        showChanges(v);
    }
    return answer;
}

uint32_t _CP_ELEMENT_DETERMIN_CURSOR(CPELEMENT *e, CP_POINT pt)
{
    if (!e || !(e->flags & CP_ELEMENT_F_VISIBLE)) return 0;
    return CP_ELEMENT_DISPATCH_MESSAGE(e, CP_EM_CURSOR, 0, &pt, 0) & 0xFFFF;
}
