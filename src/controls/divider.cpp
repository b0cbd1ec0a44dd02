/*
 * divider.cpp -- the divider (see divider.h).
 *
 * Divisions: helpers; drawing; tracking (outline and live); the interface;
 * the element hook; registration.
 */
#include "controls/divider.h"

#include "controls/mousetrack.h"
#include "core/memory.h"
#include "core/message.h"
#include "core/shell.h"
#include "core/strings.h"
#include "draw/draw.h"
#include "draw/gdi.h"
#include "draw/pen.h"
#include "gui/elemvalue.h"
#include "gui/view.h"
#include "gui/viewdraw.h"
#include "gui/wind.h"
#include "platform/compositor.h"

namespace {

// Applies to each side until a limit property is set. In a view 400 wide, a vertical bar's left
// edge cannot go below 50 nor its right edge beyond 350.
constexpr uint16_t kDefaultLimit = 50;
constexpr uint16_t kCursorVertical = 2004, kCursorHorizontal = 2014;

// Null if any link from record to view is missing; drawing and click handling then do nothing.
CPVIEW *viewOf(const N_DIV *d)
{
    return d && d->element && d->element->window ? d->element->window->view : nullptr;
}

bool vertical(const N_DIV *d) { return d->orientation == N_DIV_VERTICAL; }


// The position along the divider's axis.
int32_t along(const N_DIV *d, CP_POINT p) { return vertical(d) ? p.h : p.v; }

void moveBy(const N_DIV *d, CP_RECT &r, int32_t delta)
{
    if (vertical(d)) DRW_OFFSETRECT(&r, int16_t(delta), 0);
    else DRW_OFFSETRECT(&r, 0, int16_t(delta));
}

// Holds the bar inside the limits of a view of w x h (invariant 3).
void clamp(const N_DIV *d, CP_RECT &r, int32_t w, int32_t h)
{
    if (vertical(d)) {
        // Each correction moves both edges, so the thickness stays constant. The right limit is
        // applied second and wins when the room is too small for both: in a view 80 wide with
        // limits of 50, the bar ends with its right edge at 30.
        if (r.left < d->leftLimit) r.left = int16_t(d->leftLimit), r.right = int16_t(r.left + N_DIV_THICKNESS);
        if (r.right > w - d->rightLimit) r.right = int16_t(w - d->rightLimit), r.left = int16_t(r.right - N_DIV_THICKNESS);
    } else if (r.bottom > h - d->bottomLimit) {
        r.bottom = int16_t(h - d->bottomLimit), r.top = int16_t(r.bottom - N_DIV_THICKNESS);
    } else if (r.top < d->topLimit) {
        r.top = int16_t(d->topLimit), r.bottom = int16_t(r.top + N_DIV_THICKNESS);
    }
}

void erase(CPVIEW *v, const CP_RECT &r)
{
    CPGDISAVE save{};
    GDI_ENTER(&v->gdi, &save);
    CP_VIEW_APPEARANCE_ERASE_RECT_EXT(v, &r, &v->gdi);
    GDI_LEAVE(&v->gdi, &save);
}

// The element takes the rectangle and the owner hears of it (message 45).
void place(N_DIV *d, CP_RECT r)
{
    CPELEMENT *e = d->element;
    CPWIND *w = e->window;
    // The new rectangle is in place before the owner is told, so its hook can lay out the
    // neighbours from it.
    CP_ELEMENT_SETPOS_EXTENDED(w, e->index, &r, 0);
    // The owner gets the address of this function's own copy, valid only during the call. The hook
    // may kill the element or close the window, so callers must check alive before they touch
    // either again.
    if (CP_WIND_EXISTS(w) && w->hook)
        w->hook(w, CP_WM_DIVIDER, 0, int16_t(e->index), e, reinterpret_cast<uintptr_t>(&r), w->userData);
}

// The element is still one of the window's: the owner's hook may kill it.
bool alive(CPWIND *w, const CPELEMENT *e)
{
    // The window is checked before its list is walked, and the element pointer is only compared,
    // never followed, as it may already be freed.
    if (!CP_WIND_EXISTS(w)) return false;
    for (const CPELEMENT *o = w->elements; o; o = o->next)
        if (o == e) return true;
    return false;
}

CP_POINT localMouse(CPVIEW *v, CP_POINT global)
{
    CP_POINT local{};
    CP_VIEW_GLOBAL_TO_LOCAL_POINT(v, &global, &local);
    return local;
}

/* ---- tracking --------------------------------------------------------------------- */

// The band an outline drag inverts, for a bar at `r`.
CP_RECT band(const N_DIV *d, const CP_RECT &r)
{
    // One pixel narrower than the bar on each side across its thickness; a vertical bar starting
    // at 100 gets a band starting at 101.
    if (vertical(d)) return {r.top, int16_t(r.left + 1), r.bottom, int16_t(r.right - 1)};
    return {int16_t(r.top + 1), r.left, int16_t(r.bottom - 1), r.right};
}

// Inverting the same band twice restores the pixels, so the outline drag calls this in pairs: once
// to show a band and once more to remove it.
void invert(CPVIEW *v, const CP_RECT &r)
{
    CPGDISAVE save{};
    GDI_ENTER(&v->gdi, &save);
    GDI_SET_PENSIZE(&v->gdi, 1, 1);
    GDI_SET_PENPAT(&v->gdi, 1);
    GDI_SET_PENMODE(&v->gdi, 4);
    DRW_PAINT_RECT(&v->gdi, &r);
    GDI_SET_PENPAT(&v->gdi, 2);
    GDI_SET_PENMODE(&v->gdi, 2);
    GDI_LEAVE(&v->gdi, &save);
    if (v->window) PLAT_COMP_INVAL(v->window, nullptr);
}

void trackOutline(N_DIV *d, CPVIEW *v, CP_POINT press)
{
    CPELEMENT *e = d->element;
    CPWIND *w = e->window;
    uint16_t width = 0, height = 0;
    CP_VIEW_GET_SIZE(v, &width, &height);
    CP_RECT r = e->rect;
    // The pointer's distance from the bar's leading edge, kept constant during the drag. With the
    // bar at 100 and a press at 103 it is 3, so a pointer at 153 puts the band at 150.
    const int32_t grab = along(d, press) - (vertical(d) ? r.left : r.top);
    CP_RECT shown = r;   // the bar the band stands for
    invert(v, band(d, shown));
    CP_POINT mouse = press;
    {
        // The block ends the tracking object's life before the bar is moved and the owner's hook
        // runs.
        CP_MOUSE_TRACKING tracking;
        CP_POINT global{};
        CP_VIEW_LOCAL_TO_GLOBAL_POINT(v, &press, &global);
        for (bool down = true; down;) {
            // The body still runs to its end when the button is found up, so the release point
            // counts towards the final position.
            down = CP_MOUSE_STILLDOWN(&global);
            mouse = localMouse(v, global);
            const int32_t at = along(d, mouse) - grab;
            // An unmoved band is left alone, which avoids needless flicker.
            if (at == (vertical(d) ? shown.left : shown.top)) continue;
            invert(v, band(d, shown));
            // Each band is worked out from the starting rectangle rather than from the previous
            // band. The limits are not applied here, only after the release.
            shown = r;
            moveBy(d, shown, at - (vertical(d) ? r.left : r.top));
            invert(v, band(d, shown));
        }
    }
    const int32_t delta = along(d, mouse) - along(d, press);
    // Released where it was pressed: the bar is erased and redrawn to remove the band, and the
    // owner is not told.
    if (delta == 0) {
        erase(v, r);
        _N_DIV_DRAW(d);
        if (v->window) PLAT_COMP_INVAL(v->window, nullptr);
        return;
    }
    moveBy(d, r, delta);
    clamp(d, r, width, height);
    // Clears the whole strip the bar can travel through, which removes the old bar and the last
    // band wherever it stands.
    erase(v, vertical(d) ? CP_RECT{r.top, 0, r.bottom, int16_t(width)} : CP_RECT{0, r.left, int16_t(height), r.right});
    place(d, r);
    // The owner's hook may have killed the divider, so the window is updated only if the element
    // is still there.
    if (alive(w, e)) CP_WIND_UPDATE(w);
}

void trackLive(N_DIV *d, CPVIEW *v, CP_POINT press)
{
    CPELEMENT *e = d->element;
    CPWIND *w = e->window;
    uint16_t width = 0, height = 0;
    CP_VIEW_GET_SIZE(v, &width, &height);
    int32_t last = along(d, press);
    {
        CP_MOUSE_TRACKING tracking;
        CP_POINT global{};
        CP_VIEW_LOCAL_TO_GLOBAL_POINT(v, &press, &global);
        while (CP_MOUSE_STILLDOWN(&global)) {
            const int32_t now = along(d, localMouse(v, global));
            if (now == last) continue;
            // Each step starts from the element's present rectangle, which the limits or the
            // owner's hook may have changed since the last one. The step is the pointer's movement
            // since then: from 120 to 126 moves the bar by 6.
            CP_RECT r = e->rect;
            moveBy(d, r, now - last);
            last = now;
            erase(v, r);
            clamp(d, r, width, height);
            place(d, r);
            // Checked after every step, since the hook may have freed the record as well; nothing
            // of it may be read after this fails.
            if (!alive(w, e)) return;
            CP_WIND_UPDATE(w);
        }
    }
    // One refresh of the window ends the drag, after the updates made at each step.
    if (alive(w, e)) CP_WIND_REFRESH(w);
}

N_DIV *recordOf(CPELEMENT *e)
{
    if (!e || e->type != CP_ELEMENT_T_DIVIDER || e->hook != _N_DIV_ELEMENT_HOOK) return nullptr;
    auto *d = static_cast<N_DIV *>(e->control);
    // The record must point back at this element. A killed record has a null element and so is not
    // accepted.
    return d && d->element == e ? d : nullptr;
}

}  // namespace

/* ---- drawing ---------------------------------------------------------------------- */

void _N_DIV_DRAW(N_DIV *d)
{
    CPVIEW *v = viewOf(d);
    if (!v) return;
    CPELEMENT *e = d->element;
    if ((e->window->flags & CP_WIND_F_SUSPENDED) && !GDI_IS_OVERIDE()) return;
    CPGDI *g = &v->gdi;
    CPGDISAVE save{};
    GDI_ENTER(g, &save);
    const CP_RECT &r = e->rect;
    const uint32_t state = (e->flags & CP_ELEMENT_F_ENABLED) ? 1 : 0;
    // With neither option no frame is drawn; with both, raised wins.
    if (d->options & (N_DIV_O_RAISED | N_DIV_O_SUNKEN)) {
        const int32_t sunken = (d->options & N_DIV_O_RAISED) ? 0 : 1;
        CP_VIEW_APPEARANCE_SHADOWRECT_EXT(v, &r, 1, sunken, 0, CP_VIEW_IS_COLOR(v), state, g);
    }
    uint8_t name[64];
    // The font name is copied, not just pointed to, because setting the dots' font changes the
    // context it is read from. Name, face and size are put back after the dots.
    STR_COPY(name, g->fontName);
    const uint16_t face = g->textFace, size = g->textSize;
    GDI_SET_TEXT_SPECS(g, ap.fontName[0], 0, ap.fontSize[0]);
    CP_PEN_SELECT(CP_PEN_GET_STD(0), g);
    static const uint8_t kDot[2] = {1, '.'};
    const int16_t ch = int16_t((r.left + r.right) / 2), cv = int16_t((r.top + r.bottom) / 2);
    // Five dots, 4 pixels apart and centred on the bar: around a centre of 200 they fall at 192,
    // 196, 200, 204 and 208. They run along the bar's length, down a vertical one and across a
    // horizontal one.
    for (int16_t k = -8; k <= 8; k += 4) {
        if (vertical(d)) DRW_MOVETO(g, int16_t(ch - 1), int16_t(cv + k));
        else DRW_MOVETO(g, int16_t(ch + k), cv);
        DRW_STRING(g, kDot);
    }
    GDI_SET_TEXT_SPECS(g, name[0] ? name : nullptr, face, size);
    GDI_LEAVE(g, &save);
}

uint32_t _N_DIV_GETCURSOR(N_DIV *d)
{
    if (!d) return 0;
    return vertical(d) ? kCursorVertical : kCursorHorizontal;
}

/* ---- the interface ---------------------------------------------------------------- */

N_DIV *N_DIV_INIT(N_DIV *d, CPWIND *window, uint16_t index, uint16_t orientation, uint32_t options)
{
    CPELEMENT *e = window ? CP_ELEMENT_FIND_BY_INDEX(window->elements, index) : nullptr;
    if (!e) {
        CP_CORE_ERRORC("[DIV] no such element", index, "N_DIV_INIT");
        return nullptr;
    }
    // Held in a local because the assignment below rewrites the whole record, including its own
    // flag.
    bool owned = false;
    if (!d) {
        d = static_cast<N_DIV *>(MEM_NEW_PTR(sizeof(N_DIV), MEM_F_ALLOC | MEM_F_CLEAR));
        if (!d) {
            CP_CORE_ERRORC("[DIV] no memory for the record", index, "N_DIV_INIT");
            return nullptr;
        }
        owned = true;
    }
    // Made a divider again: the old record goes as at a kill.
    if (N_DIV *old = recordOf(e); old && old != d) _N_DIV_ELEMENT_HOOK(e, CP_EM_KILL, 0, nullptr, old);
    if (owned) e->kindData = d;   // freed with the element even without its kill
    e->hook = _N_DIV_ELEMENT_HOOK;
    e->type = CP_ELEMENT_T_DIVIDER;
    e->control = d;
    e->hookData = d;
    *d = {e, index, orientation, options, kDefaultLimit, kDefaultLimit, kDefaultLimit, kDefaultLimit, owned};
    uint8_t plain = 0;
    CP_ELEMENT_SET_PROPERTY(window, index, CP_ELEMENT_P_FIELD, &plain);
    // Only the thickness is forced; the bar keeps its length and its top left corner.
    if (vertical(d)) e->rect.right = int16_t(e->rect.left + N_DIV_THICKNESS);
    else e->rect.bottom = int16_t(e->rect.top + N_DIV_THICKNESS);
    // The rectangle was changed directly, without a rectangle message, so the hit area has to be
    // copied here.
    e->hitRect = e->rect;
    return d;
}

void N_DIV_HANDLE(N_DIV *d)
{
    CPVIEW *v = viewOf(d);
    if (!v) return;
    CP_POINT press{};
    // The drag starts from where the click happened, not from where the pointer is by now.
    CP_VIEW_GET_LOCAL_MOUSE_FROM_CLICK(v, &press);
    // The record may be gone when either call returns, so nothing may use it afterwards.
    if (d->options & N_DIV_O_OUTLINE) trackOutline(d, v, press);
    else trackLive(d, v, press);
}

/* ---- the element hook ------------------------------------------------------------- */

uint32_t _N_DIV_ELEMENT_HOOK(CPELEMENT *e, int16_t msg, int16_t a, void *data, void *hookData)
{
    auto *d = static_cast<N_DIV *>(hookData);
    // Ignores messages for a record that is no longer tied to this element, for instance after its
    // kill.
    if (!e || !d || d->element != e) return 0;
    switch (msg) {
    case CP_EM_DRAW:
        _N_DIV_DRAW(d);
        return 0;
    case CP_EM_TRACK:
        return 1;
    case CP_EM_HITTEST:
        return data && DRW_POINT_IN_RECT(e->hitRect, *static_cast<const CP_POINT *>(data)) ? 1 : 0;
    case CP_EM_KILL:
        // The element releases the record while it is still valid, and only then is an owned one
        // freed. A caller's record survives with a null element, which makes the other functions
        // ignore it.
        CP_ELEMENT_RELEASE_RECORD(e, d);
        d->element = nullptr;
        if (d->owned) MEM_DISPOSE_PTR(&d);
        return 0;
    case CP_EM_CURSOR:
        return data && DRW_POINT_IN_RECT(e->hitRect, *static_cast<const CP_POINT *>(data)) ? _N_DIV_GETCURSOR(d) : 0;
    case CP_EM_RECT:
        e->hitRect = e->rect;
        return 0;
    case CP_EM_SETPROP: {
        // The range test relies on the four limit properties being numbered consecutively from
        // left to bottom.
        if (!data || a < CP_ELEMENT_P_LIMIT_LEFT || a > CP_ELEMENT_P_LIMIT_BOTTOM) return 0;
        // The data must point to a 16-bit value. The new limit is only stored; the bar does not
        // move until a drag applies it.
        const uint16_t limit = *static_cast<const uint16_t *>(data);
        switch (a) {
        case CP_ELEMENT_P_LIMIT_LEFT: d->leftLimit = limit; break;
        case CP_ELEMENT_P_LIMIT_RIGHT: d->rightLimit = limit; break;
        case CP_ELEMENT_P_LIMIT_TOP: d->topLimit = limit; break;
        case CP_ELEMENT_P_LIMIT_BOTTOM: d->bottomLimit = limit; break;
        default: break;
        }
        return 0;
    }
    default:
        return 0;
    }
}

/* ---- registration ----------------------------------------------------------------- */

static void handle(CPELEMENT *e)
{
    // An element that is not a live divider is ignored.
    if (N_DIV *d = recordOf(e)) N_DIV_HANDLE(d);
}

static const CP_ELEMENT_KIND_DESC kDividerKind = {
    .hit = [](CPELEMENT *e, uint16_t) { handle(e); },
    .margins = [](const CPELEMENT *, int16_t m[4]) { CP_ELEMENT_MARGINS_FILL(m, 0, 0, 0, 0); },   // it fills its room
};

void N_DIV_REGISTER(void) { CP_ELEMENT_KIND_REGISTER(CP_ELEMENT_T_DIVIDER, &kDividerKind); }
