/*
 * viewdraw.cpp -- view drawing and the appearance pens (see viewdraw.h).
 *
 * Divisions: the pens and patterns; pens and shapes; the background;
 * drawing views; drawing once per screen.
 *
 * The window server has no update events: CP_VIEW_UPDATE marks a view
 * invalid and the next GUI idle answers it as the system would
 * (_CP_VIEW_UPDATE_PENDING). "Flushing" a view marks its surface changed
 * so that the compositor shows it again.
 *
 * Invariants:
 *  (1) gVIEWPENS is all null or all made; after _CP_VIEW_KILL all null
 *      (the pen layer frees every pen at exit).
 *  (2) a per-screen loop that ran to -1 left the clip as it found it.
 */
#include "gui/viewdraw.h"

#include <algorithm>
#include <set>
#include <unordered_map>

#include "core/desktop.h"
#include "core/resources.h"
#include "core/shell.h"
#include "draw/draw.h"
#include "draw/fonts.h"
#include "draw/pen.h"
#include "gui/view.h"
#include "platform/compositor.h"

// Indexed by 3 * part + state, with parts 0 to 8 and states 0 to 2: part 4 in state 1 is pen 13.
// The pens are changed in place when the appearance changes, so the pointers stay the same.
CPPEN *gVIEWPENS[CP_VIEW_PEN_COUNT];
GDI_PIXPAT *gVIEWGRANITEPP, *gVIEWWOODPP;

// A set, so a view marked several times between two idles is updated once. It holds plain pointers
// that can outlive their view, which is why _CP_VIEW_UPDATE_PENDING asks CP_VIEW_EXISTS before it
// uses one.
static std::set<CPVIEW *> sInvalid;   // views waiting for their update

static bool faceless(void) { return ap.flags & CP_AP_F_FACELESS; }

// A view without a hook answers 0, which the erase code takes as "not handled".
static uint32_t callHook(CPVIEW *v, uint16_t msg, void *p) { return v->hook ? v->hook(v, msg, p, v->hookData) : 0; }

static CPGDI *ctxOf(CPVIEW *view, CPGDI *gdi) { return gdi ? gdi : &view->gdi; }

/* ---------------------------------------------------------------- the pens and patterns */

void _CP_VIEW_MAKE_PENS(void)
{
    // The first pen stands for the whole table, which is either all null or all made, so repeated
    // calls cost nothing.
    if (gVIEWPENS[0]) return;
    // The patterns are tested on their own because they survive a failed pen creation below; a
    // later attempt then makes only the pens.
    if (!gVIEWGRANITEPP) {
        CP_PICTURE *p = GETPICTURE(2000);
        gVIEWGRANITEPP = _GDI_PICT2PIXPAT(p, 7);
        DISPOSEPICTURE(p);
    }
    if (!gVIEWWOODPP) {
        CP_PICTURE *p = GETPICTURE(2001);
        gVIEWWOODPP = _GDI_PICT2PIXPAT(p, 7);
        DISPOSEPICTURE(p);
    }
    for (CPPEN *&p : gVIEWPENS) {
        p = CP_PEN_CREATE();
        if (!p) {
            // One failure undoes the pens made so far. A half-filled table would pass the test of
            // entry 0 and never be completed.
            for (CPPEN *&q : gVIEWPENS) {
                if (q) CP_PEN_DISPOSE(q);
                q = nullptr;
            }
            return;
        }
    }
}

// Colour and settings of pen 3 * part + state from the appearance values.
static CPPENATTR penAttr(int part, int state)
{
    // Each pen starts as a solid, one-pixel copying pen; the part and state then change only what
    // differs.
    CPPENATTR a{};
    a.mask = CP_PEN_A_ALL;
    a.size = 1;
    a.mode = CP_PEN_MODE_COPY;
    a.patKind = CP_PEN_PAT_SOLID;
    CP_RGB hilite;
    GDI_GET_HILITE_COLOR(&hilite);
    const CP_RGB *shade = ap.faceShade;   // face shade n is shade[n - 1]
    const CP_RGB lilac{52942, 52942, 65535};
    // Parts 0 to 3 take face shades 1 to 4 in every state. Part 4 is the face itself, shade 5, and
    // turns to the hilite colour in state 2; part 5 is shade 5, shade 6 or the hilite colour for
    // states 0, 1 and 2.
    switch (part) {
    case 0: case 1: case 2: case 3: a.color = shade[part]; break;
    case 4: a.color = state == 2 ? hilite : shade[4]; break;
    case 5: a.color = state == 0 ? shade[4] : state == 1 ? shade[5] : hilite; break;
    case 6: a.color = state == 1 ? ap.text : ap.dimmedText; break;
    case 7: a.color = lilac; break;
    default: a.color = state == 0 ? ap.dimmedText : ap.text; break;
    }
    // State 0 is the dimmed look. Parts 6 and 8 are left out because their dimming is already in
    // the colour, ap.dimmedText. Part 4 paints its gray pattern transparently, so that what lies
    // beneath shows through (the dimming of CP_VIEW_APPEARANCE_DIM_RECT_EXT); the others mix their
    // colour with the face shade.
    if (state == 0 && part <= 7 && part != 6) {
        a.patKind = CP_PEN_PAT_GRAY;
        if (part == 4) {
            a.mode = CP_PEN_MODE_TRANSPARENT;
        } else {
            a.mode = CP_PEN_MODE_TWO_COLOR;
            a.color2 = shade[4];
        }
    }
    return a;
}

// Run at start-up and again whenever the appearance values change. The pens come first, since the
// refresh of the views draws with them; if they could not be made, the views are still refreshed.
void CP_VIEW_CHANGE_COLORS(void)
{
    if (faceless()) return;
    _CP_VIEW_MAKE_PENS();
    if (gVIEWPENS[0])
        for (int i = 0; i < CP_VIEW_PEN_COUNT; i++) {
            const CPPENATTR a = penAttr(i / 3, i % 3);
            CP_PEN_CHANGE(gVIEWPENS[i], &a);
        }
    for (CPVIEW *v = gVIEWLIST; v; v = v->next) {
        // The port's background colour is derived from the face shades, so it must be set anew
        // before the view is drawn.
        _CP_VIEW_SETBG(v, 0);
        CP_VIEW_REFRESH(v);
    }
}

void _CP_VIEW_KILL(void)
{
    // The services of the system's appearance are not there: no client to
    // unregister. The pens go with the pen layer.
    for (CPPEN *&p : gVIEWPENS) {
        // The pen layer may have freed the pens already; the test keeps a pen from being disposed
        // twice.
        if (_CP_PEN_IS_LIVE(p)) CP_PEN_DISPOSE(p);
        p = nullptr;
    }
    GDI_DISPOSE_PIXPAT(&gVIEWGRANITEPP);
    GDI_DISPOSE_PIXPAT(&gVIEWWOODPP);
    sInvalid.clear();
}

/* ---------------------------------------------------------------- pens and shapes */

void CP_VIEW_APPEARANCE_SET_PEN_EXT(CPVIEW *view, uint32_t part, int32_t colour, uint32_t state, CPGDI *gdi)
{
    // Selects the pen for a part and state into the context, or a standard pen when colour is 0. A
    // part above 8, a state above 2 or a pen that is not live leaves the context's present pen
    // selected.
    if (!view) return;
    gdi = ctxOf(view, gdi);
    if (_GDI_CHECKGDI(&gdi)) return;
    if (colour) {
        const uint32_t i = 3 * part + state;
        if (part > 8 || state > 2 || !_CP_PEN_IS_LIVE(gVIEWPENS[i])) return;
        CP_PEN_SELECT(gVIEWPENS[i], gdi);
        return;
    }
    // Without colour there are only two pens to choose from: parts 4, 5 and 7 use standard pen 1
    // in every state, parts 6 and 8 use it only in state 2, and the rest use standard pen 0.
    uint32_t std = 0;
    if (part == 4 || part == 5 || part == 7) std = 1;
    else if (part == 6 || part == 8) std = state == 2 ? 1 : 0;
    CP_PEN_SELECT(CP_PEN_GET_STD(std), gdi);
}

int32_t CP_VIEW_IS_COLOR(CPVIEW *view)
{
    // Look 4 counts as black and white even when the view's context has colour, so callers that
    // pass this answer on as their colour argument draw with the standard pens.
    if (!view || ap.look == 4) return 0;
    return (view->gdi.flags & GDI_F_COLOR) ? 1 : 0;
}

static void fillPattern(CPVIEW *view, CPGDI *gdi, const CP_RECT *r, const GDI_PIXPAT *pat)
{
    if (_GDI_CHECKGDI(&gdi) || !gdi->port) return;
    // The pixels are copied without conversion between depths, so a port of another depth gets the
    // plain face colour, pen 13, instead.
    if (pat->depth != gdi->port->depth) {   // patterns are made for 32-bit screens
        CP_VIEW_APPEARANCE_SET_PEN_EXT(view, 4, 1, 1, gdi);
        DRW_PAINT_RECT(gdi, r);
        return;
    }
    RAS_FILL_PIXELS(gdi->port, r, pat->data, pat->rowBytes, int16_t(pat->bounds.right - pat->bounds.left),
                    int16_t(pat->bounds.bottom - pat->bounds.top), pat->depth, pat->ctab);
}

// Erases in order of precedence: the owner's hook if the view has CP_VIEW_K_OWNERASE, then the
// view's own background, then the appearance's pattern or face colour. A null context means the
// view's own.
void CP_VIEW_APPEARANCE_ERASE_RECT_EXT(CPVIEW *view, const CP_RECT *r, CPGDI *gdi)
{
    if (!view || !view->window || !r) return;
    gdi = ctxOf(view, gdi);
    if (view->kind & CP_VIEW_K_OWNERASE) {
        CP_RECT old;
        const bool had = GDI_GET_CLIP_RECT(gdi, &old);
        // The hook gets no rectangle; the clip alone tells it where to erase and keeps its
        // painting inside r.
        GDI_SET_CLIP_RECT(gdi, r);
        const uint32_t answer = callHook(view, CP_VIEW_M_ERASE, nullptr);
        // The clip is put back before the answer is looked at, so the fallbacks below run under
        // the caller's clip as well.
        if (had) GDI_SET_CLIP_RECT(gdi, &old);
        else GDI_RESTORE_CLIP(gdi);
        // Only the low byte of the answer counts: non-zero means the hook has erased and nothing
        // more is painted.
        if (answer & 0xFF) return;
    }
    switch (view->bgKind) {
    case 2:
        // Source and destination are the same rectangle, so the image lies fixed to the view's
        // origin and a partial erase joins up with its surroundings.
        if (view->bgImage) GDI_COPYBITS_EXTENDED(view->bgImage, nullptr, gdi, *r, *r, 1, 0, nullptr, nullptr);
        return;
    case 3: {
        CP_RECT old;
        const bool had = GDI_GET_CLIP_RECT(gdi, &old);
        // The picture is drawn to the full bounds of the view and cut to r by the clip. Drawing it
        // into r itself would scale the whole picture into the part being erased.
        GDI_SET_CLIP_RECT(gdi, r);
        DRW_DRAW_PICTURE(gdi, view->gdi.bounds, view->bgPicture);
        if (had) GDI_SET_CLIP_RECT(gdi, &old);
        else GDI_RESTORE_CLIP(gdi);
        return;
    }
    case 1:
        GDI_SET_FORE_RGB(gdi, view->bgColour.red, view->bgColour.green, view->bgColour.blue);
        DRW_PAINT_RECT(gdi, r);
        return;
    default:
        break;
    }
    // The patterns need a context deeper than 15 bits; shallower ones, and looks other than 5 and
    // 6, get the plain face colour.
    if (ap.look == 6 && gdi->depth > 15 && gVIEWGRANITEPP) {
        fillPattern(view, gdi, r, gVIEWGRANITEPP);
    } else if (ap.look == 5 && gdi->depth > 15 && gVIEWWOODPP) {
        fillPattern(view, gdi, r, gVIEWWOODPP);
    } else {
        CP_VIEW_APPEARANCE_SET_PEN_EXT(view, 4, 1, 1, gdi);
        DRW_PAINT_RECT(gdi, r);
    }
}

void CP_VIEW_APPEARANCE_DIM_RECT_EXT(CPVIEW *view, const CP_RECT *r, CPGDI *gdi)
{
    if (!view || !view->window || !r) return;
    gdi = ctxOf(view, gdi);
    // Pen 12, the transparent gray one: it covers part of the pixels and leaves the others as they
    // were, so the contents must be drawn before they are dimmed.
    CP_VIEW_APPEARANCE_SET_PEN_EXT(view, 4, 1, 0, gdi);
    DRW_PAINT_RECT(gdi, r);
}

static void line(CPGDI *gdi, int16_t h0, int16_t v0, int16_t h1, int16_t v1)
{
    DRW_MOVETO(gdi, h0, v0);
    DRW_LINETO(gdi, h1, v1);
}

void CP_VIEW_APPEARANCE_SHADOWRECT_EXT(CPVIEW *view, const CP_RECT *rect, int16_t depth, int32_t sunken,
                                       int32_t outset, int32_t colour, uint32_t state, CPGDI *gdi)
{
    if (!view || !rect) return;
    gdi = ctxOf(view, gdi);
    if (_GDI_CHECKGDI(&gdi)) return;
    CP_RECT r = *rect;
    auto grow = [&r](int16_t d) {
        r = {int16_t(r.top - d), int16_t(r.left - d), int16_t(r.bottom + d), int16_t(r.right + d)};
    };
    // For an outset shadow the first ring lies just outside the given rectangle; otherwise it lies
    // on its edge and further rings go inwards.
    if (outset) grow(1);
    // Without colour there is a single frame, whatever the depth and whether sunken or not.
    if (!colour) {
        CP_VIEW_APPEARANCE_SET_PEN_EXT(view, 0, 0, state, gdi);
        DRW_FRAME_RECT(gdi, &r);
        return;
    }
    // One ring per step. For a rectangle from 0,0 to right 20, bottom 10, the top runs from h 0 to
    // 18 at v 0, the right side from v 0 to 9 at h 19, the bottom back to h 0 at v 9, and the left
    // side from v 8 up to 1. Each corner is thus drawn by one side only, apart from the sides'
    // shared end point at the lower right.
    for (int16_t i = 0; i < depth; i++) {
        CP_VIEW_APPEARANCE_SET_PEN_EXT(view, sunken ? 2 : 0, 1, state, gdi);
        line(gdi, r.left, r.top, int16_t(r.right - 2), r.top);
        CP_VIEW_APPEARANCE_SET_PEN_EXT(view, sunken ? 0 : 1, 1, state, gdi);
        line(gdi, int16_t(r.right - 1), r.top, int16_t(r.right - 1), int16_t(r.bottom - 1));
        // A sunken ring keeps the pen of its right side for the bottom; a raised one changes to
        // part 2.
        if (!sunken) CP_VIEW_APPEARANCE_SET_PEN_EXT(view, 2, 1, state, gdi);
        // Continues from where the right side ended, so no other move of the pen may come between
        // the two lines.
        DRW_LINETO(gdi, r.left, int16_t(r.bottom - 1));
        CP_VIEW_APPEARANCE_SET_PEN_EXT(view, sunken ? 1 : 0, 1, state, gdi);
        line(gdi, r.left, int16_t(r.bottom - 2), r.left, int16_t(r.top + 1));
        grow(outset ? 1 : -1);
    }
}

void CP_VIEW_SHADOWRECT(CPVIEW *view, const CP_RECT *r, int16_t depth, int32_t sunken, int32_t outset)
{
    if (!view) return;
    CP_VIEW_APPEARANCE_SHADOWRECT_EXT(view, r, depth, sunken, outset, CP_VIEW_IS_COLOR(view), 1, &view->gdi);
}

static CP_RECT offset(CP_RECT r, int16_t dh, int16_t dv)
{
    return {int16_t(r.top + dv), int16_t(r.left + dh), int16_t(r.bottom + dv), int16_t(r.right + dh)};
}

static CP_RECT inset(CP_RECT r, int16_t d)
{
    return {int16_t(r.top + d), int16_t(r.left + d), int16_t(r.bottom - d), int16_t(r.right - d)};
}

void CP_VIEW_DRAW_GROW(CPVIEW *view)
{
    if (!view || !view->window || !CP_VIEW_IS_VISIBLE(view) || !(view->kind & CP_VIEW_K_GROW)) return;
    const int32_t colour = CP_VIEW_IS_COLOR(view);
    const bool hilited = view->hilited;
    CPGDI *g = &view->gdi;
    const CP_RECT &c = g->bounds;
    // With bounds ending at 100,100 this box is 89 to 98 both ways, and the smaller one behind it,
    // inset by 1 and moved by -4, is 86 to 93.
    const CP_RECT b{int16_t(c.bottom - 11), int16_t(c.right - 11), int16_t(c.bottom - 2), int16_t(c.right - 2)};
    CP_VIEW_APPEARANCE_SET_PEN_EXT(view, hilited ? 2 : 4, colour, 1, g);
    DRW_FRAME_RECT(g, &b);
    CP_RECT s = offset(inset(b, 1), -4, -4);
    DRW_FRAME_RECT(g, &s);
    // The same two boxes again, one pixel up and to the left in another shade, which gives the
    // grow box its relief. They come second so that they lie on top.
    CP_VIEW_APPEARANCE_SET_PEN_EXT(view, hilited ? 0 : 1, colour, 1, g);
    const CP_RECT m = offset(b, -1, -1);
    DRW_FRAME_RECT(g, &m);
    s = offset(inset(m, 1), -4, -4);
    DRW_FRAME_RECT(g, &s);
}

/* ---------------------------------------------------------------- the background */

void _CP_VIEW_SETBG(CPVIEW *view, int32_t)
{
    if (!view || !view->window) return;
    // The window server erases nothing itself: the content background is
    // the port's background colour, which erasing by the system would use.
    if (ap.look == 6 || ap.look == 5) return;
    // faceShade[4] is face shade 5, the colour of pen 13, so a server erase and an erase by the
    // appearance pens match.
    const CP_RGB c = view->bgKind == 1 ? view->bgColour : ap.faceShade[4];
    CPGDISAVE save{};
    GDI_ENTER(&view->gdi, &save);
    if (view->gdi.port) view->gdi.port->back = c;
    // The saved state gets the colour too, so that leaving the context does not bring the former
    // one back.
    save.back = c;
    GDI_LEAVE(&view->gdi, &save);
}

void _CP_VIEW_REMOVE_BACKGROUND(CPVIEW *view)
{
    if (!view) return;
    // Pictures with a resource ID can be shared between views. The picture is disposed only when
    // no other view shows the same ID and pointer; with ID 0 it counts as the view's own.
    if (view->bgKind == 3 && view->bgPicture) {
        bool shared = false;
        if (view->bgPictureID)
            for (CPVIEW *o = gVIEWLIST; o && !shared; o = o->next)
                shared = o != view && o->bgKind == 3 && o->bgPictureID == view->bgPictureID &&
                         o->bgPicture == view->bgPicture;
        if (!shared) DISPOSEPICTURE(view->bgPicture);
    }
    view->bgPicture = nullptr;
    view->bgPictureID = 0;
    if (view->bgImage) {
        // The image context belongs to the view: first its contents are disposed, then the record
        // itself.
        GDI_DISPOSE(view->bgImage);
        delete view->bgImage;
        view->bgImage = nullptr;
    }
    view->bgKind = 0;
}

/* ---------------------------------------------------------------- drawing views */

static void flush(CPVIEW *view)
{
    // A complete drawing also answers a waiting update, so the view is taken off the list and not
    // drawn again at the next idle.
    sInvalid.erase(view);
    if (view->window) PLAT_COMP_INVAL(view->window, nullptr);
}

// The common core of all view drawing. The callers here enter the view's context before and leave
// it after. The hook draws last, over the background and the grow box; without doFlush the view
// stays on the update list and its surface is not marked.
void _CP_VIEW_DRAW_VIEW(CPVIEW *view, int32_t erase, int32_t doFlush)
{
    if (!view) return;
    CPGDI *g = &view->gdi;
    GDI_RESTORE_CLIP(g);
    if (erase) {
        const CP_RECT b = g->bounds;
        CP_VIEW_APPEARANCE_ERASE_RECT_EXT(view, &b, g);
    }
    CP_VIEW_DRAW_GROW(view);
    callHook(view, CP_VIEW_M_DRAW, nullptr);
    if (doFlush) flush(view);
}

static void drawEntered(CPVIEW *view, int32_t erase)
{
    // A view without a window or not visible is skipped, because showing it later draws it
    // completely (_CP_VIEW_DRAW_SHOWN).
    if (!view || !view->window || !CP_VIEW_IS_VISIBLE(view)) return;
    CPGDISAVE save{};
    GDI_ENTER(&view->gdi, &save);
    _CP_VIEW_DRAW_VIEW(view, erase, 1);
    GDI_LEAVE(&view->gdi, &save);
}

// Draws the contents over what is there; neither the background nor the frame is touched, unlike
// CP_VIEW_REFRESH.
void CP_VIEW_DRAW(CPVIEW *view) { drawEntered(view, 0); }
void CP_VIEW_REFRESH(CPVIEW *view)
{
    drawEntered(view, 1);
    if (CP_VIEW_IS_VISIBLE(view)) _CP_VIEW_DRAW_FRAME(view);
}

void CP_VIEW_UPDATE(CPVIEW *view)
{
    if (view && view->window) sInvalid.insert(view);
}

// What the window server does before it asks a view to draw: the content
// is erased with the window's content background (_CP_VIEW_SETBG).
static void serverErase(CPVIEW *view)
{
    CPGDI *g = &view->gdi;
    GDI_RESTORE_CLIP(g);
    const GDI_PIXPAT *pat = ap.look == 6 ? gVIEWGRANITEPP : ap.look == 5 ? gVIEWWOODPP : nullptr;
    if (pat && g->port && pat->depth == g->port->depth) {
        RAS_FILL_PIXELS(g->port, &g->bounds, pat->data, pat->rowBytes, int16_t(pat->bounds.right - pat->bounds.left),
                        int16_t(pat->bounds.bottom - pat->bounds.top), pat->depth, pat->ctab);
    } else if (g->port) {
        const CP_RGB back = g->port->back;
        GDI_SET_FORE_RGB(g, back.red, back.green, back.blue);
        DRW_PAINT_RECT(g, &g->bounds);
    }
}

// A view shown: erased by the server, then drawn.
void _CP_VIEW_DRAW_SHOWN(CPVIEW *view)
{
    if (!view || !view->window || !CP_VIEW_IS_VISIBLE(view)) return;
    CPGDISAVE save{};
    GDI_ENTER(&view->gdi, &save);
    serverErase(view);
    _CP_VIEW_DRAW_VIEW(view, 0, 1);
    GDI_LEAVE(&view->gdi, &save);
    _CP_VIEW_DRAW_FRAME(view);
}

// The answer to an update event.
void _CP_VIEW_ANSWER_UPDATE(CPVIEW *view)
{
    if (!view || !view->window) return;
    CPGDISAVE save{};
    GDI_ENTER(&view->gdi, &save);
    serverErase(view);
    _CP_VIEW_DRAW_VIEW(view, 0, 1);
    GDI_LEAVE(&view->gdi, &save);
    _CP_VIEW_DRAW_FRAME(view);
    flush(view);
}

// Update events for the views made invalid since the last call.
void _CP_VIEW_UPDATE_PENDING(void)
{
    while (!sInvalid.empty()) {
        CPVIEW *v = *sInvalid.begin();
        // Taken off before the update runs, since drawing calls hooks that may mark or kill views.
        // For the same reason the loop starts from the beginning of the set each time instead of
        // keeping an iterator.
        sInvalid.erase(sInvalid.begin());
        if (CP_VIEW_EXISTS(&v) && CP_VIEW_IS_VISIBLE(v)) _CP_VIEW_UPDATE(v);
    }
}

/* ---------------------------------------------------------------- window frames */

// The window server's frame of a view, in the appearance's colours: a
// border, the title bar (striped while the view is hilited) with the close
// and zoom boxes and the centred title. Drawn straight into the surface's
// structure pixels around the content.
// What a frame's pixels depend on, folded into one number: the idle pass
// draws a frame again only when it changed.
static std::unordered_map<const CPVIEW *, uint64_t> sFrameDrawn;

static uint64_t frameSignature(const CPVIEW *view)
{
    // An FNV-1a hash over everything the frame is drawn from. The pixel pointer and the structure
    // rectangle are part of it, so a surface whose buffer was replaced or moved gets its frame
    // drawn again. Anything new that _CP_VIEW_DRAW_FRAME comes to depend on must be mixed in here
    // too, or the idle pass will miss its changes.
    uint64_t h = 1469598103934665603ull;
    auto mix = [&h](const void *p, size_t n) {
        for (size_t i = 0; i < n; i++) h = (h ^ static_cast<const uint8_t *>(p)[i]) * 1099511628211ull;
    };
    int32_t rowBytes = 0;
    const uint8_t *px = PLAT_COMP_PIXELS(view->window, &rowBytes);
    const PLAT_RECT st = PLAT_COMP_GET_STRUCTURE(view->window);
    const int32_t frame[4] = {view->frameTop, view->frameLeft, view->frameRight, view->frameBottom};
    mix(&view->window, sizeof view->window);
    mix(&px, sizeof px);
    mix(&st, sizeof st);
    mix(frame, sizeof frame);
    mix(&view->hilited, sizeof view->hilited);
    // The length byte and the characters in use only; bytes left over from a longer title must not
    // change the number.
    mix(view->title, size_t(view->title[0]) + 1);
    mix(ap.faceShade, sizeof ap.faceShade);
    mix(&ap.text, sizeof ap.text);
    mix(&ap.dimmedText, sizeof ap.dimmedText);
    return h | 1;   // never 0, the value of a frame not drawn yet
}

void _CP_VIEW_DRAW_FRAME(CPVIEW *view)
{
    // A view whose four frame widths are all 0 has no frame, and nothing is recorded for it.
    if (!view || !view->window || !(view->frameTop | view->frameLeft | view->frameRight | view->frameBottom)) return;
    // Recorded before the pixels are checked: a surface without a buffer is not tried at every
    // idle, but as soon as its pixel pointer changes.
    sFrameDrawn[view] = frameSignature(view);
    int32_t rowBytes = 0;
    uint8_t *px = PLAT_COMP_PIXELS(view->window, &rowBytes);
    const PLAT_RECT st = PLAT_COMP_GET_STRUCTURE(view->window);
    const int16_t w = int16_t(st.right - st.left), h = int16_t(st.bottom - st.top);
    if (!px || w <= 0 || h <= 0) return;
    RAS_PORT port;
    RAS_WRAP(px, w, h, rowBytes, 32, &port);
    port.componentCount = 3;
    const bool active = view->hilited;
    const CP_RGB *shade = ap.faceShade;
    const CP_RGB border = active ? ap.text : shade[3];
    // From here on coordinates count from the structure's top left corner; the content is the
    // rectangle top, left, bottom, right.
    const int16_t top = int16_t(view->frameTop), left = int16_t(view->frameLeft);
    const int16_t right = int16_t(w - view->frameRight), bottom = int16_t(h - view->frameBottom);
    auto paint = [&port](CP_RECT r, const CP_RGB &c) {
        port.fore = c;
        RAS_PAINT_RECT(&port, &r);
    };
    auto frame = [&port](CP_RECT r, const CP_RGB &c) {
        port.fore = c;
        RAS_FRAME_RECT(&port, &r);
    };
    // Bands around the content, then the border.
    paint({0, 0, top, w}, active ? shade[1] : shade[4]);
    paint({top, 0, bottom, left}, shade[4]);
    paint({top, right, bottom, w}, shade[4]);
    paint({bottom, 0, h, w}, shade[4]);
    frame({0, 0, h, w}, border);
    if (top > 1) paint({int16_t(top - 1), 0, top, w}, border);
    // One-pixel stripes on every second row, 4 pixels clear of the edges: a title bar 20 high has
    // them on rows 4, 6 and so on to 14. The boxes and the title then paint over them.
    if (active)
        for (int16_t y = 4; y < top - 4; y += 2) paint({y, 4, int16_t(y + 1), int16_t(w - 4)}, shade[3]);
    auto box = [&](int16_t part, bool zoom) {
        PLAT_RECT r;
        // An inactive view shows no boxes, and a view without the part has no rectangle for it.
        if (!active || !PLAT_COMP_PART_RECT(view->window, part, &r)) return;
        const CP_RECT b{int16_t(r.top - st.top), int16_t(r.left - st.left), int16_t(r.bottom - st.top),
                        int16_t(r.right - st.left)};
        // Clears the stripes around the box, with 4 pixels of room at either side.
        paint({int16_t(b.top - 1), int16_t(b.left - 4), int16_t(b.bottom + 1), int16_t(b.right + 4)}, shade[1]);
        paint(b, shade[4]);
        frame(b, border);
        if (zoom) frame({b.top, b.left, int16_t(b.top + (b.bottom - b.top) / 2 + 1), int16_t(b.left + (b.right - b.left) / 2 + 1)}, border);
    };
    box(PLAT_PART_GOAWAY, false);
    box(PLAT_PART_ZOOMIN, true);
    if (view->title[0] && top > 8) {
        int16_t ascent = 0, descent = 0, widMax = 0, leading = 0;
        port.textSize = uint16_t(top > 18 ? 12 : 10);
        CP_FONTS_INFO(&port, &ascent, &descent, &widMax, &leading);
        const int32_t tw = CP_FONTS_TEXT_WIDTH_ENC(&port, view->title + 1, view->title[0], view->titleEncoding);
        // Centred, but never closer than 24 pixels to the left edge: 100 pixels of text in a width
        // of 300 start at 100, and a title too long for the bar starts at 24 and is cut by the
        // clip 24 pixels before the right edge.
        const int16_t x = int16_t(std::max<int32_t>(24, (w - tw) / 2));
        const CP_RECT bar{1, x, int16_t(top - 1), int16_t(std::min<int32_t>(w - 24, x + tw))};
        paint({bar.top, int16_t(bar.left - 6), bar.bottom, int16_t(bar.right + 6)}, active ? shade[1] : shade[4]);
        RAS_CLIP_RECT(&port, &bar);
        port.fore = active ? ap.text : ap.dimmedText;
        // The baseline that centres the text's height in the bar: height 20, ascent 12 and descent
        // 3 give 14.
        port.penLoc = {int16_t((top + ascent - descent) / 2), x};
        CP_FONTS_DRAW_TEXT_ENC(&port, view->title + 1, view->title[0], view->titleEncoding);
    }
    PLAT_COMP_INVAL(view->window, nullptr);
}

// The idle pass: draws the frames whose signature differs from the one last drawn. Hidden views
// drop out of the table, so their frames are drawn again once they are visible.
void _CP_VIEW_DRAW_FRAMES(void)
{
    std::unordered_map<const CPVIEW *, uint64_t> live;   // views gone drop out
    for (CPVIEW *v = gVIEWLIST; v; v = v->next) {
        if (!CP_VIEW_IS_VISIBLE(v) || !v->window) continue;
        const auto it = sFrameDrawn.find(v);
        if (it == sFrameDrawn.end() || it->second != frameSignature(v)) _CP_VIEW_DRAW_FRAME(v);
        // Looked up again because drawing the frame may have added the entry or changed it; the
        // first iterator may no longer be valid then.
        const auto drawn = sFrameDrawn.find(v);
        if (drawn != sFrameDrawn.end()) live.emplace(v, drawn->second);
    }
    sFrameDrawn.swap(live);
}

/* ---------------------------------------------------------------- drawing once per screen */

// The offset of a context's port on the desktop: a view's content origin.
static CP_POINT globalOrigin(const CPGDI *gdi)
{
    for (CPVIEW *v = gVIEWLIST; v; v = v->next)
        if (&v->gdi == gdi && v->window) {
            const PLAT_RECT c = PLAT_COMP_GET_CONTENT(v->window);
            return {c.top, c.left};
        }
    // A context that is no view's, such as an offscreen one, is treated as lying at the desktop's
    // origin.
    return {0, 0};
}

// Prepares a loop over the screens for the current context, so a caller drawing a view must have
// that view's context entered. The answer 0 means no loop is needed, with one screen or a context
// without colour, and the caller draws once itself.
int32_t CP_VIEW_START_DEVICE_LOOP(CP_VIEW_DEVICE_LOOP_STATE *state)
{
    if (!state) return 0;
    CPGDI *g = GDI_GET_CURRENT();
    if (g && !(g->flags & GDI_F_COLOR)) return 0;
    if (!HAS_CDQ() || CP_DESKTOP_SCREEN_COUNT() < 2) return 0;
    *state = {};
    state->screen = 0;
    state->gdi = g;
    state->hadClip = g && GDI_GET_CLIP_RECT(g, &state->savedClip) ? 1 : 0;
    // Without a clip of its own the context is limited to its bounds; hadClip remembers that there
    // was none to put back.
    if (!state->hadClip && g) state->savedClip = g->bounds;
    return 1;
}

// One step of the loop: answers 1 for a screen of depth 4 or more, 0 for a shallower one, 2 for a
// screen the rectangle does not touch, and -1 at the end. Callers must go on until -1, since only
// that step puts the clip back.
int32_t CP_VIEW_DEVICE_LOOP(CP_RECT r, CP_VIEW_DEVICE_LOOP_STATE *state)
{
    if (!state) return -1;
    CPGDI *g = state->gdi;
    if (state->screen < 0 || state->screen >= int16_t(CP_DESKTOP_SCREEN_COUNT())) {
        if (g) {
            if (state->hadClip) GDI_SET_CLIP_RECT(g, &state->savedClip);
            else GDI_RESTORE_CLIP(g);
        }
        state->screen = -1;
        return -1;
    }
    const CP_DESKTOP_SCREEN &s = gDESKTOP.screens[state->screen++];
    const CP_POINT o = g ? globalOrigin(g) : CP_POINT{0, 0};
    const CP_RECT gr = offset(r, o.h, o.v);
    const CP_RECT &b = s.bounds;
    if (gr.right <= b.left || gr.left >= b.right || gr.bottom <= b.top || gr.top >= b.bottom) return 2;
    // The screen in the context's coordinates. For a view at h 1800 and a screen starting at 1920
    // the screen's left edge is 120, so this step draws from 120 on and the step for the screen to
    // its left draws up to 120.
    const CP_RECT local = offset(b, int16_t(-o.h), int16_t(-o.v));
    const CP_RECT &sc = state->savedClip;
    CP_RECT clip{std::max(sc.top, local.top), std::max(sc.left, local.left), std::min(sc.bottom, local.bottom),
                 std::min(sc.right, local.right)};
    // A clip that lies wholly outside the screen becomes an empty rectangle instead of an inverted
    // one.
    if (clip.bottom < clip.top) clip.bottom = clip.top;
    if (clip.right < clip.left) clip.right = clip.left;
    if (g) GDI_SET_CLIP_RECT(g, &clip);
    state->depth = s.depth;
    return s.depth >= 4 ? 1 : 0;
}

void CP_VIEW_MULTI_MONITOR_DRAW(CPVIEW *view, CP_RECT r, CP_VIEW_MONITOR_DRAWER drawer, void *data)
{
    if (!view || !view->window || !drawer) return;
    if (ap.look == 4) {
        drawer(view, 0, 1, data);
        return;
    }
    CP_VIEW_DEVICE_LOOP_STATE st;
    if (CP_VIEW_START_DEVICE_LOOP(&st)) {
        // The drawer is told depth 8 for every screen of 4 bits or more and depth 1 for the
        // others, not the real depth. Step 2 draws nothing but the loop goes on.
        for (int32_t step; (step = CP_VIEW_DEVICE_LOOP(r, &st)) != -1;) {
            if (step == 1) drawer(view, 1, 8, data);
            else if (step == 0) drawer(view, 0, 1, data);
        }
        return;
    }
    // No loop was needed: one call with the context's real depth.
    drawer(view, (view->gdi.flags & GDI_F_COLOR) ? 1 : 0, int16_t(view->gdi.depth), data);
}

/* ---------------------------------------------------------------- registration */

void _CP_VIEW_DRAW_INIT(void)
{
    if (!faceless()) CP_VIEW_CHANGE_COLORS();
}

// Holds the view's context entered for the life of the object. The view must not be null and must
// outlive the scope, as the destructor uses it again.
CP_VIEW_DRAW_SCOPE::CP_VIEW_DRAW_SCOPE(CPVIEW *v) : view(v) { GDI_ENTER(&view->gdi, &save); }

CP_VIEW_DRAW_SCOPE::~CP_VIEW_DRAW_SCOPE()
{
    GDI_LEAVE(&view->gdi, &save);
    // Shows what was drawn in the scope. A waiting update stays on the list, because the scope may
    // have drawn only part of the view.
    if (view->window) PLAT_COMP_INVAL(view->window, nullptr);
}
