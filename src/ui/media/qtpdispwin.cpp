/*
 * qtpdispwin.cpp -- the playback objects' display in windows
 * (qtpdispwin.h).
 */
#include "ui/media/qtpdispwin.h"

#include "draw/draw.h"
#include "draw/gdi.h"
#include "gui/element.h"
#include "gui/elemvalue.h"
#include "gui/view.h"
#include "gui/viewdraw.h"
#include "gui/wind.h"
#include "media/qtpctl.h"
#include "media/qtpdisp.h"
#include "platform/compositor.h"

namespace {

// Gives the playback display its window-side calls: it finds a movie's target rectangle and
// pixels, marks a window as drawn on, and serves the movie element. _CP_QT_DISPLAY_REGISTER
// publishes the four helpers in gCP_QT_DISPLAY_WINDOWS and ties the element kind to the hook. An
// index of 0, or one with no element, makes target fall back to the whole view. On a draw message
// the hook first settles the background and then asks the object for an update, so the picture
// lands on top.
CPELEMENT *target(CPWIND *w, int16_t index, CP_RECT *rect, int32_t *visible)
{
    *visible = 0;
    CPELEMENT *e = index ? CP_ELEMENT_FIND_BY_INDEX(w->elements, uint32_t(index)) : nullptr;
    if (e) {
        CP_ELEMENT_GETPOS(w, uint32_t(index), rect);
        *visible = CP_ELEMENT_GETVIS(w, uint32_t(index)) != 0;
    } else if (w->view) {
        *rect = w->view->port.bounds;
        *visible = w->view->window && PLAT_COMP_IS_VISIBLE(w->view->window);
    }
    return e;
}

void attach(CPELEMENT *e)
{
    // User data left by a different hook means nothing to this one, so it is cleared; attaching
    // the same element again keeps it.
    if (e->hook != _CP_QT_VISUAL_CONTEXT_ELEM_HOOK) e->userData = nullptr;
    e->hook = _CP_QT_VISUAL_CONTEXT_ELEM_HOOK;
}

// The window's pixels under box (clipped to its port); 0 when none.
int32_t pixels(CPWIND *w, CP_RECT *box, MV_PIXELS *out)
{
    // The address below counts 4 bytes per pixel, so other depths are refused. With rowBytes 2560,
    // top 10 and left 5 the offset is 25600 + 20 = 25620.
    if (!w->view || !w->view->port.base || w->view->port.depth != 32) return 0;
    const RAS_PORT &p = w->view->port;
    CP_RECT r = *box;
    DRW_CLIP_RECT_TO_RECT(&r, &p.bounds);
    if (r.right <= r.left || r.bottom <= r.top) return 0;
    *out = {p.base + ptrdiff_t(r.top) * p.rowBytes + ptrdiff_t(r.left) * 4, p.rowBytes, r.right - r.left,
            r.bottom - r.top, MV_PIXELS_32};
    return 1;
}

void drawn(CPWIND *w)
{
    if (w->view && w->view->window) PLAT_COMP_INVAL(w->view->window, nullptr);
}

}   // namespace

uint32_t _CP_QT_VISUAL_CONTEXT_ELEM_HOOK(CPELEMENT *element, int16_t msg, int16_t, void *data, void *)
{
    switch (msg) {
    case CP_EM_DRAW: {
        CP_QT *o = _CP_QT_ELEMENT_OBJECT(element);
        if (!o) return 0;
        // The object's hook is notified before anything is painted. A nonzero answer asks for the
        // grey, and without a hook the grey is painted whatever the answer.
        if (_CP_QT_NOTIFY(o, CP_QT_HOOK_ELEMENT, 0, 0, element, 0) || !o->hook) {
            CPVIEW *view = element->window ? element->window->view : nullptr;
            if (view) {
                CPGDI *gdi = CP_VIEW_GET_GDI(view);
                CPGDISAVE save;
                GDI_ENTER(gdi, &save);
                GDI_SET_FORE_RGB(gdi, CP_QT_ELEMENT_GREY, CP_QT_ELEMENT_GREY, CP_QT_ELEMENT_GREY);
                DRW_PAINT_RECT(gdi, &element->rect);
                GDI_LEAVE(gdi, &save);
                CP_VIEW_SHADOWRECT(view, &element->rect, 1, 0, 1);
            }
        } else {
            _CP_QT_DEBUG("Custom Drawn Movie Background", 0);
        }
        CP_QT_DO(o, CP_QT_DO_UPDATE, nullptr);
        return 0;
    }
    case CP_EM_FOCUSFRAME: return 1;
    case CP_EM_HITTEST: {
        const CP_POINT *p = static_cast<const CP_POINT *>(data);
        return p && DRW_POINT_IN_RECT(element->rect, *p) ? 1 : 0;
    }
    case CP_EM_KILL: _CP_QT_ELEMENT_GONE(element); return 0;
    case CP_EM_RECT:
        // The object hears of the new rectangle before the frame and hit rectangles are derived
        // from it.
        _CP_QT_ELEMENT_MOVED(element, element->rect);
        element->frameRect = CP_ELEMENT_FRAME_RECT(element->rect);
        element->hitRect = element->rect;
        return 0;
    default: return 0;
    }
}

void _CP_QT_DISPLAY_REGISTER(void)
{
    static const CP_ELEMENT_KIND_DESC kMovieKind = [] {
        CP_ELEMENT_KIND_DESC d;
        d.hook = _CP_QT_VISUAL_CONTEXT_ELEM_HOOK;
        return d;
    }();
    CP_ELEMENT_KIND_REGISTER(CP_QT_ELEMENT_KIND, &kMovieKind);
    gCP_QT_DISPLAY_WINDOWS = {.target = target, .attach = attach, .pixels = pixels, .drawn = drawn};
}
