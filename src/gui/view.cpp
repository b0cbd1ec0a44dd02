/*
 * view.cpp -- views: creation, showing and hiding, geometry, zoom,
 * placement, dragging, coordinates and properties.
 *
 * The OS window of a view is a compositor surface whose reference value
 * is the view. Its content pixels are the view's port (RAS_PORT over the
 * surface buffer), so the view's drawing context draws straight into what
 * the compositor shows; every resize or frame change points the port at
 * the new buffer.
 *
 * Invariants:
 *  (1) a view is in gVIEWLIST from CP_VIEW_NEW to CP_VIEW_KILL; its window
 *      (when it has one) carries the view as reference value.
 *  (2) gdi.bounds is (0, 0, content height, content width) of the window.
 *  (3) a view without window (faceless) is never in a layer table.
 */
#include "gui/view.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

#include "core/core.h"
#include "core/desktop.h"
#include "core/input.h"
#include "core/message.h"
#include "core/resources.h"
#include "core/shell.h"
#include "core/strings.h"
#include "core/translation.h"
#include "core/tools.h"
#include "draw/draw.h"
#include "draw/pixels.h"
#include "gui/viewdraw.h"
#include "gui/wind.h"

// Views are made, placed, shown, hidden, resized and killed here, with the coordinate conversions
// and properties that go with them. Creation links the view into the list, makes its surface,
// binds the drawing port to it, places it and enters it in the layer table; killing hides it and
// undoes these steps. Positions are those of the content's top left corner, so code that thinks in
// whole windows adds or takes off the frame widths. The view's hook is told before and after
// showing, can refuse hiding and can take over a size change. Resizing goes through
// CP_VIEW_SET_SIZE, which binds the port again, and the zoom slots keep the geometry to return to.
CPVIEW *gVIEWLIST;

// Frame widths the window server gives each window definition.
static constexpr uint16_t kDocFrame[4] = {1, 22, 1, 1};     // left, top, right, bottom
static constexpr uint16_t kFloatFrame[4] = {1, 16, 1, 1};

static bool isDrawer(const CPVIEW *v) { return v->kind & CP_VIEW_K_DRAWER; }
static bool faceless(void) { return ap.flags & CP_AP_F_FACELESS; }

static uint32_t callHook(CPVIEW *v, uint16_t msg, void *p)
{
    // A result other than 0 means the hook dealt with the message; a view without hook answers 0,
    // so the default action follows.
    return v->hook ? v->hook(v, msg, p, v->hookData) : 0;
}

// Points the port and the context at the window's content pixels (2).
static void bindPort(CPVIEW *v)
{
    if (!v->window) return;
    const PLAT_RECT c = PLAT_COMP_GET_CONTENT(v->window);
    int16_t fl = 0, ft = 0;
    PLAT_COMP_GET_FRAME(v->window, &fl, &ft, nullptr, nullptr);
    int32_t rowBytes = 0;
    uint8_t *base = PLAT_COMP_PIXELS(v->window, &rowBytes);
    RAS_PORT &p = v->port;
    // The surface buffer includes the frame, so the content starts the top width in rows and the
    // left width in 4-byte pixels further on. With a frame of 1 and 22 and 408 bytes a row that is
    // 22 * 408 + 4 = 8980 bytes. Without pixels the base stays null.
    p.base = base ? base + size_t(ft) * size_t(rowBytes) + size_t(fl) * 4 : nullptr;
    p.rowBytes = rowBytes;
    p.depth = 32;
    p.componentCount = 3;
    p.ctab = nullptr;
    // The pixels belong to the compositor's surface, not to the port.
    p.ownsPixels = 0;
    p.bounds = {0, 0, int16_t(c.bottom - c.top), int16_t(c.right - c.left)};
    p.clip = p.bounds;
    v->gdi.port = &v->port;
    v->gdi.pixMap = &v->port;
    v->gdi.pixelBase = p.base;
    v->gdi.rowBytes = uint16_t(rowBytes);
    v->gdi.bounds = p.bounds;
}

int32_t CP_VIEW_EXISTS(CPVIEW **view)
{
    // Only compares addresses along the list, so a pointer to a killed view may be passed. The
    // caller's own variable is set to null when the view is not found; pass a copy where the old
    // value must stay.
    if (!view) return 0;
    if (*view)
        for (CPVIEW *v = gVIEWLIST; v; v = v->next)
            if (v == *view) return 1;
    *view = nullptr;
    return 0;
}

/* ---- state ----------------------------------------------------------------- */

int32_t CP_VIEW_IS_VISIBLE(const CPVIEW *view)
{
    if (!view || !view->window) return 0;
    // A drawer's visibility is its own state, which showing sets to 2 and hiding to 0; the
    // compositor is not asked.
    if (isDrawer(view)) return view->drawerState == 2;
    return PLAT_COMP_IS_VISIBLE(view->window);
}

int32_t CP_VIEW_IS_HILITED(const CPVIEW *view) { return view ? view->hilited : 0; }
int32_t CP_VIEW_IS_ACTIVE(const CPVIEW *view) { return CP_VIEW_IS_VISIBLE(view) && CP_VIEW_IS_HILITED(view); }

// Windows with a collapse box: documents and floating frames.
static bool canCollapse(const CPVIEW *v)
{
    return v->window && !isDrawer(v) && !(v->kind & (CP_VIEW_K_PLAIN | CP_VIEW_K_DIALOG));
}

int32_t CP_VIEW_IS_MINIMIZED(const CPVIEW *view)
{
    return view && SYSTEM8UP() && canCollapse(view) && view->collapsed;
}

void CP_VIEW_MINIMIZE(CPVIEW *view, int32_t collapse)
{
    if (!view || !SYSTEM8UP() || !canCollapse(view)) return;
    view->collapsed = collapse ? 1 : 0;
}

CPGDI *CP_VIEW_GET_GDI(CPVIEW *view) { return view ? &view->gdi : nullptr; }
CP_RECT CP_VIEW_GET_GDI_RECT(const CPVIEW *view) { return view ? view->gdi.bounds : CP_RECT{0, 0, 0, 0}; }

/* ---- geometry -------------------------------------------------------------- */

void CP_VIEW_GET_POS(const CPVIEW *view, int16_t *h, int16_t *v)
{
    // Without a window the results are left as they were, so callers that may have none set them
    // beforehand.
    if (!view || !view->window) return;
    const PLAT_RECT c = PLAT_COMP_GET_CONTENT(view->window);
    if (h) *h = c.left;
    if (v) *v = c.top;
}

void CP_VIEW_GET_SIZE(const CPVIEW *view, uint16_t *width, uint16_t *height)
{
    if (!view) return;
    if (width) *width = uint16_t(view->gdi.bounds.right);
    if (height) *height = uint16_t(view->gdi.bounds.bottom);
}

void CP_VIEW_SET_POS_EXTENDED(CPVIEW *view, int16_t h, int16_t v, int32_t clamp)
{
    // Drawers are refused because their place comes from the parent when they are shown.
    if (!view || !view->window || isDrawer(view)) return;
    if (clamp) {
        const CP_RECT &s = ap.screenRect;
        const int32_t t = view->frameTop, w = view->gdi.bounds.right;
        // Worked out in 32 bits, so the sums do not wrap before the limits are applied.
        int32_t nh = h, nv = v;
        // The content may not rise above the screen's top plus the frame: with top 0 and frame 22,
        // a v of 10 becomes 22. At the bottom 5 pixels stay reachable, at the right 20.
        if (nv - t < s.top) nv = s.top + t;
        if (nv >= s.bottom - 5) nv = s.bottom - 5;
        if (nh >= s.right - 20) nh = s.right - 20;
        // Applies only when the view lies wholly beyond the left edge. With left 0, width 300 and
        // h -400 the result is -290, which leaves 10 pixels showing; an h of -295 is kept.
        if (s.left - w > nh) nh = s.left - w + 10;
        h = int16_t(nh), v = int16_t(nv);
    }
    PLAT_COMP_MOVE(view->window, h, v);
}

void CP_VIEW_SET_SIZE(CPVIEW *view, int16_t width, int16_t height, int32_t refresh)
{
    if (!view) return;
    if (view->window) {
        CPGDISAVE save;
        GDI_ENTER(&view->gdi, &save);
        // Callers may pass a negative size: attaching to a parent 30 high asks for 30 - 40 = -10,
        // which becomes 0.
        if (width < 0) width = 0;
        if (height < 0) height = 0;
        PLAT_COMP_SIZE(view->window, width, height);
        // Must follow the sizing at once: the port still describes the old buffer and bounds, and
        // both the clip and later drawing depend on them.
        bindPort(view);
        GDI_RESTORE_CLIP(&view->gdi);
        GDI_LEAVE(&view->gdi, &save);
    }
    CP_DESKTOP_APPLY_TO_VIEW(view);
    // Without refresh the redraw is left to the caller.
    if (refresh) CP_VIEW_REFRESH(view);
}

static CP_RECT sectRect(const CP_RECT &a, const CP_RECT &b)
{
    CP_RECT r{std::max(a.top, b.top), std::max(a.left, b.left), std::min(a.bottom, b.bottom),
              std::min(a.right, b.right)};
    // Rectangles that do not overlap, or only touch along an edge, give all zeros; CP_VIEW_CENTRE
    // tests for exactly that.
    if (r.bottom <= r.top || r.right <= r.left) r = {0, 0, 0, 0};
    return r;
}

void CP_VIEW_CENTRE(CPVIEW *view)
{
    if (!view || !view->window) return;
    CP_RECT f = view->gdi.bounds;
    CP_RECT target = ap.desktopRect;
    if (HAS_CDQ()) {
        // The frame is added around the content so that the whole window is centred, then the
        // rectangle goes to global coordinates to be compared with the screens.
        f.top = int16_t(f.top - view->frameTop);
        f.left = int16_t(f.left - view->frameLeft);
        f.bottom = int16_t(f.bottom + view->frameBottom);
        f.right = int16_t(f.right + view->frameRight);
        CP_VIEW_RECT_TO_GLOBAL(view, &f);
        for (uint16_t n = 1; n <= CP_DESKTOP_SCREEN_COUNT(); n++) {
            CP_RECT b;
            CP_DESKTOP_SCREEN_RECT(int16_t(n), &b, nullptr);
            const CP_RECT s = sectRect(b, f);
            if (s.bottom == 0 && s.right == 0 && s.top == 0 && s.left == 0) continue;
            // The first screen the window overlaps decides, even if more of it lies on another.
            // The main screen keeps the desktop rectangle as target; other screens use their full
            // rectangle.
            if (!gDESKTOP.screens[n - 1].main) target = b;
            break;
        }
    }
    // Centre F in the target.
    const int16_t w = int16_t(f.right - f.left), ht = int16_t(f.bottom - f.top);
    // For a target from 0 to 1024 and a window 302 wide, left is (1024 - 302) / 2 = 361; a left
    // frame of 1 then puts the content at 362.
    f.left = int16_t(target.left + (target.right - target.left - w) / 2);
    f.top = int16_t(target.top + (target.bottom - target.top - ht) / 2);
    CP_VIEW_SET_POS_EXTENDED(view, int16_t(f.left + view->frameLeft), int16_t(f.top + view->frameTop), 1);
}

static void rememberUser(CPVIEW *v)
{
    // Slot 3 holds the geometry the user gave the view. The size takes bottom and right as height
    // and width, as the bounds of a view with a window start at 0, 0.
    CP_VIEW_GET_POS(v, &v->zoomPos[3].h, &v->zoomPos[3].v);
    v->zoomSize[3] = {v->gdi.bounds.bottom, v->gdi.bounds.right};
}

// Message 12 with a size; unless the hook did it, the view takes it.
static void askSize(CPVIEW *v, CP_VIEW_SIZE_REC size, int32_t refresh)
{
    // A hook that answers other than 0 must have set the size itself.
    if (!callHook(v, CP_VIEW_M_SIZE, &size)) CP_VIEW_SET_SIZE(v, size.width, size.height, refresh);
}

void CP_VIEW_ZOOM(CPVIEW *view, int16_t state)
{
    if (!view || state < 0 || state > 4) return;
    // State 4 only picks one of the states 0 to 3 and goes round again; the second pass does the
    // work or returns.
    for (;;) {
        // The user's geometry is saved before anything changes it, even when the state asked for
        // is the present one; otherwise state 3 would return to an outdated place.
        if (view->zoomState == 3) rememberUser(view);
        if (state == view->zoomState) return;
        const CP_RECT &d = ap.desktopRect;
        switch (state) {
        case 0:
            // Slot 0 is the geometry from creation. The size is set before the position because
            // the clamping there uses the current width.
            askSize(view, view->zoomSize[0], 1);
            CP_VIEW_SET_POS_EXTENDED(view, view->zoomPos[0].h, view->zoomPos[0].v, 1);
            view->zoomState = 0;
            return;
        case 1:
            // Points are filled v first, while the position calls take h first. With a desktop
            // from 20 to 768 and a frame of 22 above and 1 below, the content starts at 42 and is
            // 748 - 23 = 725 high, so the frame ends exactly at 768.
            view->zoomPos[1] = {int16_t(d.top + view->frameTop), int16_t(d.left + view->frameLeft)};
            view->zoomSize[1] = {int16_t(d.bottom - d.top - (view->frameTop + view->frameBottom)),
                                 int16_t(d.right - d.left - (view->frameLeft + view->frameRight))};
            askSize(view, view->zoomSize[1], 1);
            CP_VIEW_SET_POS_EXTENDED(view, view->zoomPos[1].h, view->zoomPos[1].v, 1);
            view->zoomState = 1;
            return;
        case 2:
            view->zoomPos[2] = {int16_t(d.top + view->frameTop), int16_t(d.left + view->frameLeft)};
            view->zoomSize[2] = {0, 100};
            // The content shrinks to no height, which leaves the frame. The hook is not asked for
            // this size.
            CP_VIEW_SET_SIZE(view, 100, 0, 1);
            CP_VIEW_SET_POS_EXTENDED(view, view->zoomPos[2].h, view->zoomPos[2].v, 1);
            view->zoomState = 2;
            return;
        case 3:
            askSize(view, view->zoomSize[3], 1);
            CP_VIEW_SET_POS_EXTENDED(view, view->zoomPos[3].h, view->zoomPos[3].v, 1);
            view->zoomState = 3;
            return;
        default:   // 4: toggle
            // A held modifier picks state 2 or 0. Otherwise states 0 and 3 go to the full desktop,
            // and states 1 and 2 go back to the user's geometry.
            if (TEST_KEYMODIFIER(0))
                state = 2;
            else if (TEST_KEYMODIFIER(1))
                state = 0;
            else
                state = view->zoomState == 0 ? 1 : (view->zoomState == 3 ? 1 : 3);
            break;
        }
    }
}

void CP_VIEW_GET_PREF(const CPVIEW *view, CP_VIEW_PLACEMENT *p)
{
    if (!view || !p) return;
    // Reports the present geometry as the user's, whatever the zoom state, so a view saved at full
    // desktop size comes back with that as its user size.
    p->zoomState = 3;
    p->hidden = CP_VIEW_IS_VISIBLE(view) ? 0 : 1;
    CP_VIEW_GET_POS(view, &p->pos.h, &p->pos.v);
    p->size = {view->gdi.bounds.bottom, view->gdi.bounds.right};
}

void CP_VIEW_SET_PREF(CPVIEW *view, const CP_VIEW_PLACEMENT *p)
{
    if (!view || !p) return;
    view->zoomPos[3] = p->pos;
    view->zoomSize[3] = p->size;
    view->zoomState = 3;
    view->hiddenByPlacement = int16_t(p->hidden);
    // A size with a zero side is stored in the slot but not applied, and the position is then left
    // alone too.
    if (p->size.width && p->size.height) {
        // A view that can neither zoom nor grow keeps its size and takes only the position.
        if (view->kind & (CP_VIEW_K_ZOOM | CP_VIEW_K_GROW)) askSize(view, p->size, 0);
        CP_VIEW_SET_POS_EXTENDED(view, p->pos.h, p->pos.v, 1);
    }
    // Only shows: a record marked hidden does not hide a view that is already visible.
    if (!p->hidden) CP_VIEW_SHOW(view);
}

int32_t CP_VIEW_DRAG(CPVIEW *view, const CP_POINT *start)
{
    if (!view || !view->window || !gMACOS) return 1;
    CP_POINT pos{};
    CP_VIEW_GET_POS(view, &pos.h, &pos.v);
    const CP_POINT m = start ? *start : ap.mouse;
    // The distance from the content's corner to the mouse stays fixed through the drag, so the
    // grabbed spot stays under the pointer. Grabbing the title bar gives a negative v.
    const CP_POINT offset{int16_t(m.v - pos.v), int16_t(m.h - pos.h)};
    const int16_t bar = PLAT_COMP_MENUBAR_HEIGHT();
    CP_POINT last = m;
    while (gMACOS->buttons[0] && !gMACOS->quit) {
        CP_POINT n = ap.mouse;
        // Runs the event handling inside the loop; without it the button and mouse state would not
        // change and the loop would not end.
        _Mac_EventCycle(0);
        if (n.v == last.v && n.h == last.h) continue;
        // Stops the frame at the menu bar: with a bar of 20, a frame of 22 and an offset of -10, v
        // becomes 32, the content goes to 42 and the frame's top to 20. The other edges have no
        // limit.
        if (n.v - offset.v - view->frameTop < bar) n.v = int16_t(offset.v + bar + view->frameTop);
        PLAT_COMP_MOVE(view->window, int16_t(n.h - offset.h), int16_t(n.v - offset.v));
        last = n;
    }
    return 1;
}

/* ---- coordinates ----------------------------------------------------------- */

void CP_VIEW_LOCAL_TO_GLOBAL_POINT(const CPVIEW *view, const CP_POINT *in, CP_POINT *out)
{
    if (!view || !view->window || !in || !out) return;
    const PLAT_RECT c = PLAT_COMP_GET_CONTENT(view->window);
    *out = {int16_t(in->v + c.top), int16_t(in->h + c.left)};
}

void CP_VIEW_GLOBAL_TO_LOCAL_POINT(const CPVIEW *view, const CP_POINT *in, CP_POINT *out)
{
    if (!view || !view->window || !in || !out) return;
    const PLAT_RECT c = PLAT_COMP_GET_CONTENT(view->window);
    *out = {int16_t(in->v - c.top), int16_t(in->h - c.left)};
}

void CP_VIEW_RECT_TO_GLOBAL(const CPVIEW *view, CP_RECT *r)
{
    if (!view || !view->window || !r) return;
    const PLAT_RECT c = PLAT_COMP_GET_CONTENT(view->window);
    *r = {int16_t(r->top + c.top), int16_t(r->left + c.left), int16_t(r->bottom + c.top),
          int16_t(r->right + c.left)};
}

void CP_VIEW_RECT_TO_LOCAL(const CPVIEW *view, CP_RECT *r)
{
    if (!view || !view->window || !r) return;
    const PLAT_RECT c = PLAT_COMP_GET_CONTENT(view->window);
    *r = {int16_t(r->top - c.top), int16_t(r->left - c.left), int16_t(r->bottom - c.top),
          int16_t(r->right - c.left)};
}

int32_t CP_VIEW_GET_LOCAL_MOUSE(const CPVIEW *view, CP_POINT *out, const CP_POINT *global)
{
    if (!view || !view->window || !out) return 0;
    const CP_POINT g = global ? *global : ap.mouse;
    // The point is converted wherever it lies; only the result tells whether the mouse is on this
    // view's content.
    CP_VIEW_GLOBAL_TO_LOCAL_POINT(view, &g, out);
    PLAT_SURFACE *s = nullptr;
    return PLAT_COMP_FIND(ap.mouse.v, ap.mouse.h, &s) == PLAT_PART_CONTENT && s == view->window;
}

void CP_VIEW_GET_LOCAL_MOUSE_FROM_CLICK(const CPVIEW *view, CP_POINT *out)
{
    if (view && out) *out = view->lastClick[0];
}

void CP_VIEW_GET_GLOBAL_MOUSE_FROM_CLICK(const CPVIEW *view, CP_POINT *out)
{
    // The click is kept in local coordinates and converted by the window's present place, so after
    // a move the answer moves along.
    if (view && out) CP_VIEW_LOCAL_TO_GLOBAL_POINT(view, &view->lastClick[0], out);
}

void CP_VIEW_GET_GLOBAL_MOUSE(const CPVIEW *, CP_POINT *out)
{
    if (out) *out = ap.mouse;
}

/* ---- properties ------------------------------------------------------------ */

static void dropBackground(CPVIEW *v)
{
    _CP_VIEW_REMOVE_BACKGROUND(v);
    if (v->bgImage) {
        // Disposing frees what the context holds; the record itself came from new and is deleted
        // separately.
        GDI_DISPOSE(v->bgImage);
        delete v->bgImage;
        v->bgImage = nullptr;
    }
    // A picture ID other than 0 marks a picture loaded here, which is disposed with its last user.
    // One handed in by pointer has ID 0 and stays the caller's.
    if (v->bgPicture && v->bgPictureID) {
        // A picture loaded from a resource is shared by every view showing it.
        bool shared = false;
        for (CPVIEW *o = gVIEWLIST; o; o = o->next)
            if (o != v && o->bgPicture == v->bgPicture) shared = true;
        if (!shared) DISPOSEPICTURE(v->bgPicture);
    }
    v->bgPicture = nullptr;
    v->bgPictureID = 0;
    v->bgKind = 0;
}

static void setBackground(CPVIEW *v) { _CP_VIEW_SETBG(v, 0); }

uint32_t CP_VIEW_SET_PROPERTY(CPVIEW *view, uint32_t id, uint32_t value, void *p)
{
    if (!view || id > CP_VIEW_P_PARENT_ALT) return 0;
    switch (id) {
    case CP_VIEW_P_BG_PICTURE_ID: {
        dropBackground(view);
        view->bgKind = 3;
        view->bgPictureID = uint16_t(value);
        // Takes over the picture of another view with the same ID instead of loading it twice. The
        // loop relies on the drop above having cleared the pointer.
        for (CPVIEW *o = gVIEWLIST; o && !view->bgPicture; o = o->next)
            if (o != view && o->bgKind == 3 && o->bgPictureID == view->bgPictureID) view->bgPicture = o->bgPicture;
        if (!view->bgPicture) view->bgPicture = GETPICTURE(int16_t(value));
        // A missing picture leaves the view without background, yet the result is still 1.
        if (!view->bgPicture) view->bgKind = 0, view->bgPictureID = 0;
        setBackground(view);
        return 1;
    }
    case CP_VIEW_P_BG_PICTURE:
        dropBackground(view);
        view->bgPicture = static_cast<CP_PICTURE *>(p);
        view->bgKind = p ? 3 : 0;
        setBackground(view);
        return 1;
    case CP_VIEW_P_BG_COLOUR:
        dropBackground(view);
        // A null colour just removes the background.
        if (p) {
            view->bgColour = *static_cast<const CP_RGB *>(p);
            view->bgKind = 1;
        }
        setBackground(view);
        return 1;
    case CP_VIEW_P_BG_IMAGE: {
        dropBackground(view);
        CPGDI *img = new (std::nothrow) CPGDI{};
        uint32_t rc = 0;
        // The image gets the view's size of this moment. A value of 0, or a picture that cannot be
        // found, leaves the image undrawn but still counts as success; only failing to make the
        // image gives 0.
        if (img && GDI_NEW(img, uint16_t(view->gdi.bounds.right), uint16_t(view->gdi.bounds.bottom),
                           view->gdi.pixelFormat ? view->gdi.pixelFormat : 7, 0)) {
            view->bgImage = img;
            view->bgKind = 2;
            rc = 1;
            CP_PICTURE *pic = value ? GETPICTURE(int16_t(value)) : nullptr;
            if (pic) {
                CPGDISAVE save;
                GDI_ENTER(img, &save);
                DRW_DRAW_PICTURE(img, img->bounds, pic);
                GDI_LEAVE(img, &save);
                // The image now holds the drawn pixels, so the picture is no longer needed.
                DISPOSEPICTURE(pic);
            }
        } else {
            delete img;
        }
        setBackground(view);
        return rc;
    }
    case CP_VIEW_P_BG_NONE:
        dropBackground(view);
        setBackground(view);
        return 1;
    case CP_VIEW_P_TITLE: {
        const uint8_t *t = static_cast<const uint8_t *>(p);
        if (!t) return 1;
        STR_COPY_MAX(view->title, t, 99);
        // value: the title's encoding; a Mac Cyrillic title keeps its bytes.
        view->titleEncoding = value == CONV_ENC_MAC_CYRILLIC ? CONV_ENC_MAC_CYRILLIC : CONV_ENC_DRAWING;
        if (view->window) {
            // The application may translate what the window shows.
            uint8_t shown[256];
            STR_COPY(shown, view->title);
            // The hook may rewrite the text in place, so it gets a 256-byte copy; the result is
            // cut back to 99 when stored.
            CP_APP_HOOK_CALL(CP_APP_HOOK_TEXT_TO_OS, value, 0, 0, 0, shown);
            STR_COPY_MAX(view->title, shown, 99);
            PLAT_COMP_INVAL(view->window, nullptr);
        }
        return 1;
    }
    case CP_VIEW_P_ALPHA: {
        // A float behind the pointer wins; otherwise the value counts in hundredths. The result is
        // 0 even when the opacity was set.
        const float a = p ? *static_cast<const float *>(p) : float(value) * 0.01f;
        if (view->window) PLAT_COMP_SET_ALPHA(view->window, a);
        return 0;
    }
    default: {   // CP_VIEW_P_PARENT*: attach to a parent
        CPVIEW *parent = static_cast<CPVIEW *>(p);
        if (!parent) return 0;
        if (isDrawer(view)) {
            // Only noted here; the drawer is placed when it is shown.
            view->drawerParent = parent;
            return 0;
        }
        uint16_t pw = 0, ph = 0;
        int16_t phz = 0, pv = 0;
        CP_VIEW_GET_SIZE(parent, &pw, &ph);
        CP_VIEW_GET_POS(parent, &phz, &pv);
        // Puts the view along the parent's right side, 20 pixels short at either end: a parent 400
        // high gives a height of 360. This is done once, so a later move of the parent is not
        // followed here.
        CP_VIEW_SET_SIZE(view, view->gdi.bounds.right, int16_t(ph - 40), 0);
        CP_VIEW_SET_POS_EXTENDED(view, int16_t(phz + pw), int16_t(pv + 20), 0);
        return 0;
    }
    }
}

int32_t CP_VIEW_GET_PROPERTY(const CPVIEW *view, uint32_t id, void *buffer)
{
    if (!view || !buffer || id != CP_VIEW_P_TITLE) return 0;
    STR_COPY_MAX(static_cast<uint8_t *>(buffer), view->title, 99);
    return 1;
}

/* ---- creation -------------------------------------------------------------- */

// A document view goes where a new one is seen best: one step (its own
// frame widths) below and right of the frontmost visible document view, or
// at the desktop's corner plus that step; a further step while another
// visible document view already sits there.
static void placeDocument(CPVIEW *v)
{
    CPVIEW *front = nullptr;
    // Scans the table from its end. The signed index matters: with no documents it starts at -1
    // and the loop does not run.
    for (int32_t i = int32_t(gNUM_VIEW_DOC) - 1; i >= 0 && !front; i--)
        if (gVIEW_DOC[i] != v && CP_VIEW_IS_VISIBLE(gVIEW_DOC[i])) front = gVIEW_DOC[i];
    int16_t h = ap.desktopRect.left, vv = ap.desktopRect.top;
    if (front) CP_VIEW_GET_POS(front, &h, &vv);
    h = int16_t(h + v->frameLeft);
    vv = int16_t(vv + v->frameTop);
    const auto taken = [v](int16_t atH, int16_t atV) {
        for (uint16_t i = 0; i < gNUM_VIEW_DOC; i++) {
            CPVIEW *o = gVIEW_DOC[i];
            int16_t oh = 0, ov = 0;
            if (o == v || !CP_VIEW_IS_VISIBLE(o)) continue;
            CP_VIEW_GET_POS(o, &oh, &ov);
            if (oh == atH && ov == atV) return true;
        }
        return false;
    };
    // From a front view at h 50, v 60 with a frame of 1 and 22 the first spot is 51, 82, the next
    // 52, 104. The count limits the steps; a view with frame widths of 0 would otherwise test the
    // same spot forever.
    for (uint16_t step = 0; step < gNUM_VIEW_DOC && taken(h, vv); step++) {
        h = int16_t(h + v->frameLeft);
        vv = int16_t(vv + v->frameTop);
    }
    CP_VIEW_SET_POS_EXTENDED(v, h, vv, 1);
}

static int32_t createWindow(CPVIEW *v, const CP_RECT &rect, const uint8_t *title)
{
    if (faceless()) {
        // A faceless view has no surface and returns before it could reach a layer table.
        v->gdi.bounds = rect;
        _GDI_INIT(&v->gdi);
        return 1;
    }
    const PLAT_RECT content{rect.top, rect.left, rect.bottom, rect.right};
    uint32_t style = 0;
    if (v->kind & CP_VIEW_K_CLOSE) style |= PLAT_SURF_CLOSE;
    if (v->kind & CP_VIEW_K_ZOOM) style |= PLAT_SURF_ZOOM;
    if (v->kind & CP_VIEW_K_GROW) style |= PLAT_SURF_GROW;
    v->window = PLAT_COMP_NEW(content, isDrawer(v) ? 0 : style);
    if (!v->window) return 0;
    const uint16_t *frame = nullptr;
    if (!isDrawer(v) && !(v->kind & CP_VIEW_K_PLAIN))
        frame = (v->kind & (CP_VIEW_K_DIALOG | CP_VIEW_K_FLOATFRAME)) ? kFloatFrame : kDocFrame;
    if (frame) PLAT_COMP_SET_FRAME(v->window, int16_t(frame[0]), int16_t(frame[1]), int16_t(frame[2]), int16_t(frame[3]));
    PLAT_COMP_SET_REFCON(v->window, v);
    // Comes after the frame is set, because the port's start is worked out from the frame widths.
    bindPort(v);
    RAS_PORT_RESET(&v->port);
    _GDI_INIT(&v->gdi);
    setBackground(v);
    if (!(v->kind & CP_VIEW_K_PLAIN)) {
        CP_VIEW_SET_PROPERTY(v, 6, 0, const_cast<uint8_t *>(title));
        if (frame) {
            // These widths must be known before placing: both the document step and the centring
            // use them.
            v->frameLeft = frame[0], v->frameTop = frame[1], v->frameRight = frame[2], v->frameBottom = frame[3];
        }
        if (v->kind & CP_VIEW_K_FLOATFRAME) v->frameTop = uint16_t(v->frameTop + 5);
    }
    // A drawer skips placement, zoom slots and the layer table; hiding and activating leave the
    // layers out for it as well.
    if (isDrawer(v)) return 1;
    if (v->kind & CP_VIEW_K_DOCUMENT) placeDocument(v);
    else CP_VIEW_CENTRE(v);
    if (title && title[0]) CP_VIEW_SET_PROPERTY(v, 6, 0, const_cast<uint8_t *>(title));
    // Taken after placing, as the first show compares the present position with slot 0 to see
    // whether the view was moved.
    CP_VIEW_GET_POS(v, &v->zoomPos[0].h, &v->zoomPos[0].v);
    v->zoomSize[0] = {v->gdi.bounds.bottom, v->gdi.bounds.right};
    v->zoomPos[3] = v->zoomPos[0];
    v->zoomSize[3] = v->zoomSize[0];
    _CP_VIEW_LAYER_ADD(v);
    return 1;
}

void _CP_VIEW_PLACE_ON_SHOW(CPVIEW *v)
{
    if (!v || !v->window || isDrawer(v) || !(v->kind & CP_VIEW_K_DOCUMENT)) return;
    int16_t h = 0, vv = 0;
    CP_VIEW_GET_POS(v, &h, &vv);
    if (h != v->zoomPos[0].h || vv != v->zoomPos[0].v) return;   // its owner placed it
    // Placed again because other documents may have come or gone since creation; both slots then
    // take the new position, so the view does not count as moved.
    placeDocument(v);
    CP_VIEW_GET_POS(v, &v->zoomPos[0].h, &v->zoomPos[0].v);
    v->zoomPos[3] = v->zoomPos[0];
}

// The 'DLOG' record's rectangle and title; 0 when missing.
static int32_t loadDialog(uint16_t id, CP_RECT *rect, uint8_t *title)
{
    auto *d = static_cast<CP_DLOG_REC *>(GET_RESOURCE(CP_FOURCC("DLOG"), int16_t(id)));
    if (!d) return 0;
    *rect = d->bounds;
    STR_COPY(title, d->title);
    // The caller has copies of the rectangle and the title, so the record can go.
    DISPOSE_RESOURCE(d);
    return 1;
}

CPVIEW *CP_VIEW_NEW(uint16_t dialogID, uint32_t kind, CP_VIEW_HOOK hook, void *hookData)
{
    // A hook is required, though it is tested again at each call.
    if (!hook) return nullptr;
    CP_RECT rect{100, 100, 200, 200};
    uint8_t title[256] = {0};
    if (dialogID) {
        if (!loadDialog(dialogID, &rect, title)) {
            char info[32];
            snprintf(info, sizeof info, "DLOG %u", dialogID);
            CP_CORE_ERRORC("[CP_VIEW] dialog record missing", -192, info);
            return nullptr;
        }
    }
    CPVIEW *v = static_cast<CPVIEW *>(MEM_NEW_PTR(sizeof(CPVIEW), 5));
    if (!v) return nullptr;
    MEM_LLD_LINK_BEFORE(v, &gVIEWLIST);
    v->dialogID = dialogID;
    v->hook = hook;
    v->hookData = hookData;
    // A toolbar kind replaces the whole word, dropping the other flags the caller passed. A kind
    // without a layer becomes a document.
    if (kind & CP_VIEW_K_TOOLBAR_T)
        kind = 0x300;
    else if (kind & CP_VIEW_K_TOOLBAR_B)
        kind = 0x500;
    else if (!(kind & CP_VIEW_K_LAYERS))
        kind |= CP_VIEW_K_DOCUMENT;
    v->kind = kind;
    if (!createWindow(v, rect, title)) {
        // Undoes the partial creation: the view must leave the list before its memory is freed, or
        // the list would lead to a dead record.
        PLAT_COMP_DISPOSE(&v->window);
        MEM_LLD_UNLINK(v, &gVIEWLIST);
        MEM_DISPOSE_PTR(&v);
        CP_CORE_ERRORC("[CP_VIEW] window not made", -108, nullptr);
        return nullptr;
    }
    CP_DESKTOP_APPLY_TO_VIEW(v);
    return v;
}

void CP_VIEW_KILL(CPVIEW *view)
{
    if (!view) return;
    static bool sToldPanes;
    // Reported once per run; the kill goes on all the same.
    if (!sToldPanes && _CP_WIND_HAS_PANE_ON(view)) {
        CP_CORE_ERRORC("[DEBUG] There is a View killed while there were still Panes with that view", -1, nullptr);
        sToldPanes = true;
    }
    // The hook's refusal to hide does not stop the kill. A view that is not visible gets no hide
    // message.
    CP_VIEW_HIDE(view);
    _GDI_KILL(&view->gdi);
    dropBackground(view);
    // Noted now, since the view is freed before the last test and must not be touched after that.
    const bool hadWindow = view->window != nullptr;
    PLAT_COMP_DISPOSE(&view->window);
    _CP_VIEW_LAYER_DEL(view);
    MEM_LLD_UNLINK(view, &gVIEWLIST);
    MEM_DISPOSE_PTR(&view);
    // The window that comes to the front is activated, as the system's
    // window manager would report it to the shell.
    if (hadWindow) _CP_VIEW_LAYER_CHECK_HILITE();
}

/* ---- showing ---------------------------------------------------------------- */

void CP_VIEW_SHOW(CPVIEW *view)
{
    if (!view) return;
    // A visible view is only brought to the front, without the hook being told. A drawer always
    // goes through the full opening.
    if (!isDrawer(view) && CP_VIEW_IS_VISIBLE(view)) {
        if (!CP_VIEW_IS_FRONT(view)) CP_VIEW_ACTIVATE(view);
        return;
    }
    callHook(view, CP_VIEW_M_WILLSHOW, nullptr);
    view->shown = 1;
    if (!isDrawer(view)) {
        _CP_VIEW_CLEANUP_STICKIES();
        CP_VIEW_ACTIVATE(view);
    }
    if (view->window) {
        if (isDrawer(view)) {
            // Opened on its preferred edge: out of the parent's right side,
            // just behind the parent.
            CPVIEW *parent = view->drawerParent;
            // The parent may have been killed since it was set, so it is looked up first, through
            // a local copy that can be cleared without touching the drawer's field. Without a
            // parent the drawer opens where it is.
            if (CP_VIEW_EXISTS(&parent) && parent->window) {
                const PLAT_RECT pc = PLAT_COMP_GET_CONTENT(parent->window);
                PLAT_COMP_MOVE(view->window, int16_t(pc.right + parent->frameRight), pc.top);
                PLAT_COMP_SEND_BEHIND(view->window, parent->window);
            }
            // Set before the refresh, because a drawer counts as visible by this state alone.
            view->drawerState = 2;
            PLAT_COMP_SHOW(view->window, 1);
            bindPort(view);
            CP_VIEW_REFRESH(view);
        } else {
            PLAT_COMP_SHOW(view->window, 1);
        }
    }
    // Comes after the compositor has shown the window, and before the hook hears that showing is
    // done.
    if (!isDrawer(view)) _CP_VIEW_DRAW_SHOWN(view);
    callHook(view, CP_VIEW_M_SHOWN, nullptr);
}

void CP_VIEW_HIDE(CPVIEW *view)
{
    if (!view || !CP_VIEW_IS_VISIBLE(view)) return;
    // Cleared while the hook is asked and set again if it refuses; nothing else has changed by
    // then.
    view->shown = 0;
    if (callHook(view, CP_VIEW_M_WILLHIDE, nullptr)) {
        view->shown = 1;
        return;
    }
    if (isDrawer(view)) view->drawerState = 0;
    PLAT_COMP_SHOW(view->window, 0);
    if (isDrawer(view)) return;
    // The highlight goes before the view moves to the back of its layer, so a hidden view does not
    // stay highlighted.
    if (view->hilited) _CP_VIEW_SET_HILITE(view, 0);
    _CP_VIEW_LAYER_VIEW_TO_BACK(view);
    _CP_VIEW_CLEANUP_STICKIES();
}

void CP_VIEW_ACTIVATE(CPVIEW *view)
{
    if (!view || isDrawer(view)) return;
    _CP_VIEW_LAYER_VIEW_TO_FRONT(view);
}

/* ---- start-up and exit -------------------------------------------------------- */

/* ---- the core's calls (CP_GUI_REGISTER) --------------------------------------- */

int32_t _CP_VIEW_GLOBAL_RECT(CPVIEW *v, CP_RECT *r)
{
    int16_t h = 0, vv = 0;
    CP_VIEW_GET_POS(v, &h, &vv);
    *r = {vv, h, int16_t(vv + v->gdi.bounds.bottom), int16_t(h + v->gdi.bounds.right)};
    return 1;
}

void _CP_VIEW_GET_DEPTH(CPVIEW *v, CP_DESKTOP_VIEW_DEPTH *d)
{
    *d = {v->gdi.depth, v->gdi.pixelFormat, v->depthIndex, uint8_t((v->gdi.flags & GDI_F_COLOR) ? 1 : 0)};
}

void _CP_VIEW_SET_DEPTH(CPVIEW *v, const CP_DESKTOP_VIEW_DEPTH *d)
{
    v->gdi.depth = d->depth;
    v->gdi.pixelFormat = d->pixelFormat;
    v->depthIndex = d->depthIndex;
    // Changes the colour bit alone and keeps the context's other flags.
    v->gdi.flags = uint16_t(d->colour ? (v->gdi.flags | GDI_F_COLOR) : (v->gdi.flags & ~GDI_F_COLOR));
}

int32_t _CP_VIEW_TOP_DIALOG_IS_WINDOW(void)
{
    const CPVIEW *d = CP_VIEW_GET_TOP_DIALOG();
    return d && d->ownerTag == CP_FOURCC("WIND");
}

int32_t _CP_VIEW_DISMISS_TOP_DIALOG(void)
{
    CPVIEW *d = CP_VIEW_GET_TOP_DIALOG();
    // Gives 0 when there is no dialog; otherwise the window code decides.
    return d ? _CP_WIND_END_OUTSIDE_CLICK_DIALOG(d) : 0;
}

/* ---- start-up and exit -------------------------------------------------------- */

void _CP_VIEW_INIT(void) { gOLDCURS = 0; }

void _CP_VIEW_KILL_ALL(void)
{
    while (gVIEWLIST) CP_VIEW_KILL(gVIEWLIST);
}
