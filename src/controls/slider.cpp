/*
 * slider.cpp -- N_SL: scroll bars, faders and sliders (see slider.h).
 *
 * Divisions, in order: geometry (layout and thumb), drawing, values and
 * the element hook, keys and wheel, tracking a click, start-up.
 *
 * Along the bar S and E are the track's start and end (top and bottom of
 * vertical kinds, left and right of horizontal ones), N = E - S. Pixel
 * arithmetic is on 16-bit coordinates; value arithmetic on 64 bits so
 * that v + page or a delta never wraps before it is clamped.
 *
 * Tracking runs inside the click: each pass takes at most one mouse event
 * (CP_MOUSE_STILLDOWN; other events wait until the button is up), yields
 * to the system and to the program's idle work, and reports every value
 * it passes through.
 */
#include "controls/slider.h"

#include "controls/mousetrack.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "core/core.h"
#include "core/memory.h"
#include "core/message.h"
#include "core/numbers.h"
#include "core/shell.h"
#include "core/strings.h"
#include "draw/draw.h"
#include "draw/gdi.h"
#include "draw/pen.h"
#include "gui/drag.h"
#include "gui/element.h"
#include "gui/elemvalue.h"
#include "gui/view.h"
#include "gui/viewdraw.h"
#include "gui/wind.h"
#include "platform/compositor.h"
#include "platform/ticks.h"

// The track starts 13 pixels in from the element's edge, so one pixel stays free between a box of
// this length and the track.
static constexpr int16_t kBox = 12;         // arrow box length
// With one free pixel at either end of the track this length takes up 13 pixels. That is the 13
// subtracted for scroll bars, and the reason a fader's track is its maximum plus 13 long.
static constexpr int16_t kSmallThumb = 11;  // fixed thumb of faders and scroll bars
static constexpr int16_t kThinThumb = 10;   // kinds 6 and 7 without an icon
// Ticks between the first step of a pressed arrow box and the start of its repeat.
static constexpr uint32_t kBoxPauseTicks = 6;
// Value types past the element layer's list: page size and origin.
static constexpr int16_t kVtPage = 20, kVtOrigin = 21;

/* ---------------------------------------------------------------- small helpers */

static bool emptyRect(const CP_RECT &r) { return r.bottom <= r.top || r.right <= r.left; }
// A negative distance grows the rectangle: _N_SL_SETPOS passes -2 to get a frame two pixels
// outside the element.
static CP_RECT inset(CP_RECT r, int16_t d)
{
    return {int16_t(r.top + d), int16_t(r.left + d), int16_t(r.bottom - d), int16_t(r.right - d)};
}

// The element keeps its value as a signed 32-bit number while sliders count unsigned. This pair of
// casts carries values of 2^31 and more through unchanged, so slider code must read and write the
// value through these two helpers.
static uint32_t valueOf(const CPELEMENT *e) { return uint32_t(e->value); }
static void storeValue(CPELEMENT *e, uint32_t v) { e->value = int32_t(v); }
// Takes 64 bits so that a sum or difference arrives here unwrapped: 5 - 20 is seen as -15 and
// becomes 0, and a result above max becomes max.
static uint32_t clampTo(int64_t v, uint32_t max) { return v < 0 ? 0 : v > int64_t(max) ? max : uint32_t(v); }

// Vertical kinds measure along v; the pad is handled per axis.
static bool vertical(uint16_t kind) { return kind == N_SL_K_VFADER || kind == N_SL_K_VSCROLL || kind == N_SL_K_VTHIN; }
static int16_t startOf(const CP_RECT &r, bool vert) { return vert ? r.top : r.left; }
static int16_t endOf(const CP_RECT &r, bool vert) { return vert ? r.bottom : r.right; }

static uint16_t appFontSize(void) { return ap.fontSize[0] ? ap.fontSize[0] : 9; }

static CPVIEW *viewOf(const N_SL *sl)
{
    const CPELEMENT *e = sl ? sl->element : nullptr;
    return e && e->window ? e->window->view : nullptr;
}

// The hook doubles as a type check: hookData is cast to a slider record only when this file's hook
// is installed. A null element or one of another kind gives null.
static N_SL *recordOf(CPELEMENT *e)
{
    return e && e->hook == _N_SL_ELEMENT_HOOK ? static_cast<N_SL *>(e->hookData) : nullptr;
}

// The element is still the slider of this record in a live window: value
// reports may kill either.
static bool alive(CPWIND *w, const CPELEMENT *e, const N_SL *sl)
{
    if (!CP_WIND_EXISTS(w)) return false;
    // The element is looked up by address in the window's list and is not dereferenced until
    // found, since it may already have been freed. Likewise sl->element is read only after
    // hookData has matched sl.
    for (const CPELEMENT *o = w->elements; o; o = o->next)
        if (o == e) return e->hook == _N_SL_ELEMENT_HOOK && e->hookData == sl && sl->element == e;
    return false;
}

/* ---------------------------------------------------------------- geometry */

void _N_SL_SETPOS(N_SL *sl)
{
    // Lays out the parts from the element's rectangle, kind and thickness. The thumb gets its
    // extent across the bar here; _N_SL_CALCTHUMP, called last, sets the extent along it and
    // relies on the rest being in place.
    CPELEMENT *e = sl ? sl->element : nullptr;
    if (!e) return;
    const int16_t t = int16_t(sl->thickness);
    const int32_t m = int32_t(std::min<uint32_t>(e->maximum, 0x7FFF));
    CP_RECT &r = e->rect;
    switch (sl->kind) {
    // A fader sizes itself so that one unit is one pixel. With a maximum of 100 the element is 139
    // long; taking 13 off either end leaves a track of 113, which is 100 units of travel plus the
    // 11-pixel thumb and a free pixel at both ends.
    case N_SL_K_VFADER: r.right = int16_t(r.left + t); r.bottom = int16_t(r.top + m + 39); break;
    case N_SL_K_HFADER: r.bottom = int16_t(r.top + t); r.right = int16_t(r.left + m + 39); break;
    case N_SL_K_VSCROLL:
    case N_SL_K_VTHIN: r.right = int16_t(r.left + t); break;
    case N_SL_K_HSCROLL:
    case N_SL_K_WIDE:
    case N_SL_K_HTHIN: r.bottom = int16_t(r.top + t); break;
    default: break;
    }
    // The parts start as the whole element, and the switch below trims just the sides that differ
    // for the kind.
    sl->incBox = sl->decBox = sl->track = sl->thumb = r;
    CP_RECT &inc = sl->incBox, &dec = sl->decBox, &tr = sl->track, &th = sl->thumb;
    switch (sl->kind) {
    case N_SL_K_VFADER:
    case N_SL_K_VSCROLL: {
        // Up raises a fader but lowers a scroll bar's value, so the increasing box is the top one
        // on a vertical fader and the bottom one on a vertical scroll bar.
        CP_RECT &top = sl->kind == N_SL_K_VFADER ? inc : dec, &bottom = sl->kind == N_SL_K_VFADER ? dec : inc;
        top.bottom = int16_t(r.top + kBox);
        bottom.top = int16_t(r.bottom - kBox);
        tr.top = int16_t(r.top + 13);
        tr.bottom = int16_t(r.bottom - 13);
        th.left = int16_t(th.left + 1);
        th.right = int16_t(th.right - 1);
        break;
    }
    case N_SL_K_HFADER:
    case N_SL_K_HSCROLL:
        inc.left = int16_t(r.right - kBox);
        dec.right = int16_t(r.left + kBox);
        tr.left = int16_t(r.left + 13);
        tr.right = int16_t(r.right - 13);
        th.top = int16_t(th.top + 1);
        th.bottom = int16_t(th.bottom - 1);
        break;
    case N_SL_K_WIDE:
    case N_SL_K_PAD:
        // Kinds without arrow boxes get boxes of zero width.
        inc.right = inc.left;
        dec.right = dec.left;
        th.top = int16_t(th.top + 1);
        th.bottom = int16_t(th.bottom - 1);
        break;
    case N_SL_K_HTHIN:
        inc.right = inc.left;
        dec.right = dec.left;
        // The thin kinds show a two-pixel groove in the middle of the thickness: with a thickness
        // of 16 it covers offsets 7 to 9. The thumb keeps the full thickness.
        tr.top = int16_t(r.top + t / 2 - 1);
        tr.bottom = int16_t(tr.top + 2);
        break;
    case N_SL_K_VTHIN:
        inc.right = inc.left;
        dec.right = dec.left;
        tr.left = int16_t(r.left + t / 2 - 1);
        tr.right = int16_t(tr.left + 2);
        break;
    default: break;
    }
    CP_RECT hit = r;
    const int16_t titleLen = e->title[0];
    const int16_t lift = int16_t(appFontSize() + 4);
    // Makes room for the origin marks, which drawIt places up to three pixels outside the box on
    // the left.
    if (sl->kind == N_SL_K_VFADER && sl->origin != 0) {
        hit.left = int16_t(hit.left - 4);
        hit.right = int16_t(hit.right + 4);
    }
    if (titleLen) {
        if (sl->kind == N_SL_K_VFADER) {
            // The title's width is estimated from its length byte, two pixels per character on
            // either side, without measuring the text. This is why a title change has to run the
            // layout again.
            hit.left = int16_t(hit.left - 2 * titleLen);
            hit.right = int16_t(hit.right + 2 * titleLen);
            hit.bottom = int16_t(hit.bottom + lift);
        } else if (sl->kind == N_SL_K_HFADER || sl->kind == N_SL_K_WIDE || sl->kind == N_SL_K_HTHIN) {
            hit.top = int16_t(hit.top - lift);
        }
    }
    e->hitRect = hit;
    // Grown by two pixels on all sides, outside the element itself.
    e->frameRect = inset(r, -2);
    _N_SL_CALCTHUMP(sl);
}

// Position of the 11-pixel (or wider) thumb: trunc(v * room / M), 0 at
// v = 0 and the whole room at v >= M.
static int32_t fixedPos(uint32_t v, uint32_t m, double room)
{
    if (v == 0 || m == 0) return 0;
    if (v >= m) return int32_t(std::trunc(room));
    return int32_t(std::trunc(double(v) * room / double(m)));
}

// Places the thumb for the current value. The result is 1 when there is a thumb to draw and grab
// and 0 when there is none; drawing and N_SL_HANDLE both branch on it. Callers run it afresh
// because value, maximum and enabled state can change without a new layout.
int32_t _N_SL_CALCTHUMP(N_SL *sl)
{
    CPELEMENT *e = sl ? sl->element : nullptr;
    if (!e) return 0;
    const uint32_t v = valueOf(e), m = e->maximum;
    const bool enabled = e->flags & CP_ELEMENT_F_ENABLED;
    const bool vert = vertical(sl->kind);
    const CP_RECT &tr = sl->track;
    const int32_t s = startOf(tr, vert), end = endOf(tr, vert), n = end - s;
    CP_RECT &th = sl->thumb;
    auto along = [&](int32_t a, int32_t b) {
        if (vert) th.top = int16_t(a), th.bottom = int16_t(b);
        else th.left = int16_t(a), th.right = int16_t(b);
    };
    switch (sl->kind) {
    case N_SL_K_VFADER:
        // One pixel per unit, counted up from the bottom. With the track ending at 149, value 0
        // puts the thumb at 137 to 148 and value 50 at 87 to 98. Maximum and enabled state play no
        // part for faders.
        th.bottom = int16_t(end - int32_t(v) - 1);
        th.top = int16_t(th.bottom - kSmallThumb);
        return 1;
    case N_SL_K_HFADER:
        th.left = int16_t(s + int32_t(v) + 1);
        th.right = int16_t(th.left + kSmallThumb);
        return 1;
    case N_SL_K_VSCROLL:
    case N_SL_K_HSCROLL: {
        if (m == 0 || !enabled) {
            // Without a range, or disabled, the thumb rectangle fills the track and 0 is returned,
            // so a click is not taken for a grab of the thumb.
            along(s + 1, end - 1);
            return 0;
        }
        // The thumb's share of the track is the share of the content in view. With n = 100, m =
        // 100 and one pixel per unit the length is 100 * 100 / 200 = 50, and value 50 puts the
        // thumb at s + 25 to s + 75. Lengths of 13 and less fall back to the fixed thumb.
        const double len = double(n) * n / (double(n) + double(m) * sl->pixelsPerUnit);
        int32_t a, b;
        if (len > 13 && ap.propThumbs && !sl->fixedThumb) {
            a = int32_t(std::trunc(s + double(v) * (n - len) / m));
            b = int32_t(std::trunc(a + len));
        } else {
            const int32_t p = fixedPos(v, m, n - 13);
            a = s + p + 1;
            b = s + p + 12;
        }
        // The proportional thumb reaches the track's very ends at value 0 and at the maximum. Both
        // ends are pulled in by a pixel so that the thumb does not cover the track's frame.
        if (b >= end) b = end - 1;
        if (a <= s) a = s + 1;
        along(a, b);
        return 1;
    }
    case N_SL_K_WIDE: {
        if (m == 0 || !enabled) {
            along(s + 1, end - 1);
            return 0;
        }
        // The thumb of this kind is 33 pixels long; with a free pixel at both ends that makes the
        // 35 taken off the room.
        const int32_t p = fixedPos(v, m, n - 35);
        along(s + p + 1, s + p + 34);
        return 1;
    }
    case N_SL_K_PAD: {
        if (m == 0 || !enabled) {
            th = inset(tr, 1);
            return 0;
        }
        // The pad's thumb is a 15-pixel square, hence 17 with the free pixels. The element's value
        // runs along h and value2 along v, each against its own maximum; a zero second maximum
        // pins the thumb to the top.
        const int32_t p = fixedPos(v, m, (tr.right - tr.left) - 17);
        const int32_t q = sl->max2 ? fixedPos(sl->value2, sl->max2, (tr.bottom - tr.top) - 17) : 0;
        th = {int16_t(tr.top + q + 1), int16_t(tr.left + p + 1), int16_t(tr.top + q + 16), int16_t(tr.left + p + 16)};
        return 1;
    }
    case N_SL_K_HTHIN: {
        if (m == 0) return 0;
        const int32_t w = sl->thumbIcon ? sl->iconWidth : kThinThumb;
        // Moves the thumb's left edge from s + 1 at value 0 to end - w - 1 at the maximum, leaving
        // one pixel free at both ends. Unlike the scroll bars, a disabled thin slider still shows
        // its thumb at the value.
        const int32_t a = int32_t(std::trunc(s + double(v) * (n - w - 2) / m + 1));
        along(a, a + w);
        return 1;
    }
    case N_SL_K_VTHIN: {
        if (m == 0) return 0;
        const int32_t h = sl->thumbIcon ? sl->iconHeight : kThinThumb;
        // Here a is the thumb's top edge, and the value grows upwards: end - h - 1 at value 0, s +
        // 1 at the maximum.
        const int32_t a = int32_t(std::trunc((end - h) - double(v) * (n - h - 2) / m - 1));
        along(a, a + h);
        return 1;
    }
    default:
        return 0;
    }
}

/* ---------------------------------------------------------------- drawing */

// The element can be drawn now: visible in a shown view whose window is
// not suspended (unless a drawing override is on).
static bool drawable(const N_SL *sl)
{
    const CPELEMENT *e = sl ? sl->element : nullptr;
    CPVIEW *v = viewOf(sl);
    if (!e || !v || !v->window || !(e->flags & CP_ELEMENT_F_VISIBLE) || !CP_VIEW_IS_VISIBLE(v)) return false;
    return !(e->window->flags & CP_WIND_F_SUSPENDED) || GDI_IS_OVERIDE();
}

namespace {

// Carries the arguments of _N_SL_DRAWUPDOWN through the single data pointer that the drawing
// callback receives.
struct UpDown {
    N_SL *sl;
    int32_t pressed, which;
};

}  // namespace

static uint32_t stateOf(const CPELEMENT *e) { return (e->flags & CP_ELEMENT_F_ENABLED) ? 1 : 0; }

static void frame(CPVIEW *v, const CP_RECT &r, int32_t sunken, int32_t colour, uint32_t state, int16_t depth = 1)
{
    CP_VIEW_APPEARANCE_SHADOWRECT_EXT(v, &r, depth, sunken, 0, colour, state, &v->gdi);
}

static void erase(CPVIEW *v, const CP_RECT &r)
{
    if (!emptyRect(r)) CP_VIEW_APPEARANCE_ERASE_RECT_EXT(v, &r, &v->gdi);
}

static void paint(CPVIEW *v, const CP_RECT &r, uint32_t role, int32_t colour, uint32_t state)
{
    if (emptyRect(r)) return;
    CP_VIEW_APPEARANCE_SET_PEN_EXT(v, role, colour, state, &v->gdi);
    DRW_PAINT_RECT(&v->gdi, &r);
}

static CP_RGB shadeColour(void)
{
    // Mid grey is the starting value, so it remains the shade if the pen lookup leaves c
    // unwritten.
    CP_RGB c{0x8000, 0x8000, 0x8000};
    CP_PEN_GET_ATTRIB(gVIEWPENS[3 * 5 + 1], CP_PEN_A_COLOR, &c);
    return c;
}

// Shaded across the bar: column by column for vertical bars, row by row
// for horizontal ones.
static void shade(CPVIEW *v, const CP_RECT &r, bool vert, int16_t from, int16_t to)
{
    if (emptyRect(r)) return;
    const CP_RGB c = shadeColour();
    DRW_GRADIENT_RECT(&v->gdi, &r, &c, from, to, vert ? 4 : 5);
}

static void text(CPVIEW *v, const uint8_t *s, int16_t h, int16_t baseline)
{
    DRW_MOVETO(&v->gdi, h, baseline);
    DRW_STRING(&v->gdi, s);
}

static void appFont(CPVIEW *v, uint16_t size) { GDI_SET_TEXT_SPECS(&v->gdi, ap.fontName[0], 0, size); }

// The thumb's interior in its resting colours (drawing and focus changes).
static void thumbFace(N_SL *sl, CPVIEW *v, int32_t colour)
{
    const CPELEMENT *e = sl->element;
    const CP_RECT ti = inset(sl->thumb, 1);
    const bool focused = e->flags & CP_ELEMENT_F_FOCUS;
    if (sl->thumbIcon) DRW_DRAW_CICON(&v->gdi, ti, sl->thumbIcon);
    else if (!focused && (ap.look == 5 || ap.look == 6)) erase(v, ti);
    else if (e->flags & CP_ELEMENT_F_RAISED) {
        if (sl->kind <= N_SL_K_HSCROLL) shade(v, ti, vertical(sl->kind), 90, 70);
        else erase(v, ti);
    } else {
        paint(v, ti, 4, colour, focused ? 2 : stateOf(e));
    }
}

static void drawNumber(N_SL *sl, CPVIEW *v)
{
    const CPELEMENT *e = sl->element;
    uint8_t num[32];
    // Shows the distance from the origin, signed: value 30 with origin 50 reads -20. The
    // subtraction is in 64 bits because the value is unsigned and the origin signed.
    NUM_TO_STRING(int64_t(valueOf(e)) - sl->origin, num);
    appFont(v, appFontSize());
    const int16_t w = GDI_GET_TEXT_WIDTH(&v->gdi, num);
    if (sl->kind == N_SL_K_VFADER) {
        const CP_RECT &b = sl->incBox;
        erase(v, {int16_t(b.top - 11), int16_t(b.left - 2), int16_t(b.top - 3), int16_t(b.right + 2)});
        CP_VIEW_APPEARANCE_SET_PEN_EXT(v, 6, sl->colour, stateOf(e), &v->gdi);
        text(v, num, int16_t((b.left + b.right) / 2 - w / 2), int16_t(b.top - 3));
        if (sl->origin > 0) {
            const CP_RECT &t = sl->thumb;
            CP_RGB fore{};   // the text colour, in the context's own pen with the grey pattern
            GDI_GET_FORE(&v->gdi, &fore);
            GDI_SET_FORE_RGB(&v->gdi, fore.red, fore.green, fore.blue);
            GDI_SET_PENPAT(&v->gdi, 1);
            DRW_MOVETO(&v->gdi, int16_t(t.left + 2), int16_t(t.top + 5));
            DRW_LINETO(&v->gdi, int16_t(t.right - 4), int16_t(t.top + 5));
            GDI_SET_PENPAT(&v->gdi, 2);
        }
    } else {
        const CP_RECT &r = e->rect;
        // Clears more than the new number needs, twice its width plus five pixels, so that digits
        // of a longer previous number go too, as when 100 becomes 99.
        erase(v, {int16_t(r.top - 11), int16_t(r.right - 2 * w - 5), int16_t(r.top - 1), r.right});
        CP_VIEW_APPEARANCE_SET_PEN_EXT(v, 6, sl->colour, stateOf(e), &v->gdi);
        text(v, num, int16_t(r.right - w), int16_t(r.top - 3));
    }
}

static void drawThumbIt(N_SL *sl, CPVIEW *v, int32_t colour)
{
    CPELEMENT *e = sl->element;
    // Kept in the record because drawNumber takes its colour from there instead of from an
    // argument; it has to be stored before that call.
    sl->colour = uint8_t(colour);
    const bool has = _N_SL_CALCTHUMP(sl);
    const uint32_t st = stateOf(e);
    const bool vert = vertical(sl->kind), gradient = e->flags & CP_ELEMENT_F_RAISED;
    const CP_RECT &th = sl->thumb, &tr = sl->track;
    const bool thin = sl->kind == N_SL_K_HTHIN || sl->kind == N_SL_K_VTHIN;
    if (has) {
        if (thin) {
            const CP_RECT &r = e->rect;
            // A thin slider's thumb is wider than its groove, so the whole strip it can travel
            // over is erased first and the groove framed again. Otherwise the thumb would leave
            // traces beside the groove.
            erase(v, vert ? CP_RECT{r.top, th.left, r.bottom, th.right} : CP_RECT{th.top, r.left, th.bottom, r.right});
            frame(v, tr, 1, colour, st);
        } else {
            const CP_RECT ti = inset(tr, 1);
            // Fills the track around the thumb and leaves the thumb's own area out, so that it is
            // not painted over before it is drawn again.
            std::vector<CP_RECT> parts;
            if (sl->kind == N_SL_K_PAD) {
                parts = {{ti.top, ti.left, ti.bottom, th.left}, {ti.top, th.right, ti.bottom, ti.right},
                         {ti.top, ti.left, th.top, th.right}, {th.bottom, ti.left, ti.bottom, th.right}};
            } else if (vert) {
                parts = {{ti.top, ti.left, th.top, ti.right}, {th.bottom, ti.left, ti.bottom, ti.right}};
            } else {
                parts = {{ti.top, ti.left, ti.bottom, th.left}, {ti.top, th.right, ti.bottom, ti.right}};
            }
            for (const CP_RECT &p : parts) {
                if (gradient && sl->kind <= N_SL_K_WIDE) shade(v, p, vert, 55, 75);
                else paint(v, p, 3, colour, st);
            }
        }
        thumbFace(sl, v, colour);
        if (!sl->thumbIcon) frame(v, th, 0, colour, st);
    } else {
        const CP_RECT ti = inset(tr, 1);
        if (gradient && sl->kind <= N_SL_K_HSCROLL) shade(v, ti, vert, 90, 70);
        else erase(v, ti);
        if (colour) frame(v, th, 0, colour, st);
    }
    if (!thin) frame(v, tr, 1, colour, st);
    const bool fader = sl->kind == N_SL_K_VFADER || sl->kind == N_SL_K_HFADER;
    // The owner's procedure takes the place of the number on a fader. For the other kinds it is
    // called as well when set, after the thumb and frame, so what it draws lies on top.
    if (fader && !sl->proc) drawNumber(sl, v);
    else if (sl->proc) sl->proc(sl);
}

static void drawBox(N_SL *sl, CPVIEW *v, int32_t pressed, const CP_RECT &box, int32_t colour)
{
    // Without colour the pressed look is an inversion, so a second call undoes the first. The
    // press and release calls must therefore come in pairs.
    if (!colour) {
        const CP_RECT in = inset(box, 1);
        DRW_INVERT_RECT(&v->gdi, &in);
        return;
    }
    const uint32_t st = stateOf(sl->element);
    if (pressed) {
        frame(v, box, 1, colour, st, 2);
    } else {
        frame(v, box, 1, colour, st);
        frame(v, inset(box, 1), 0, colour, st);
    }
}

static void drawIt(CPVIEW *v, int32_t colour, int16_t, void *data)
{
    N_SL *sl = static_cast<N_SL *>(data);
    CPELEMENT *e = sl->element;
    const CP_RECT &r = e->rect, &inc = sl->incBox, &dec = sl->decBox;
    const uint32_t st = stateOf(e);
    const uint16_t fs = appFontSize();
    // This and similar tests rely on the order of the kind numbers: the kinds up to N_SL_K_HSCROLL
    // are the ones with arrow boxes.
    if (sl->kind <= N_SL_K_HSCROLL) {
        for (const CP_RECT *b : {&inc, &dec}) {
            erase(v, inset(*b, 2));
            if (colour) {
                frame(v, *b, 1, colour, st);
                frame(v, inset(*b, 1), 0, colour, st);
            } else {
                frame(v, *b, 0, 0, st);
            }
        }
    }
    // Strings carry their length in the first byte, hence the 1 before the sign.
    const uint8_t plus[2] = {1, '+'}, minus[2] = {1, '-'};
    switch (sl->kind) {
    case N_SL_K_HFADER: {
        CP_VIEW_APPEARANCE_SET_PEN_EXT(v, 6, colour, st, &v->gdi);
        if (e->title[0]) {
            appFont(v, fs);
            text(v, e->title, r.left, int16_t(r.top - 3));
        }
        appFont(v, 9);
        for (const auto &[box, s] : {std::pair{&inc, plus}, std::pair{&dec, minus}}) {
            const int16_t w = GDI_GET_TEXT_WIDTH(&v->gdi, s);
            text(v, s, int16_t((box->left + box->right) / 2 - w / 2), int16_t(box->bottom - 4));
        }
        break;
    }
    case N_SL_K_VFADER: {
        CP_VIEW_APPEARANCE_SET_PEN_EXT(v, 6, colour, st, &v->gdi);
        if (e->title[0]) {
            appFont(v, fs);
            const int16_t w = GDI_GET_TEXT_WIDTH(&v->gdi, e->title);
            text(v, e->title, int16_t((r.left + r.right) / 2 - w / 2), int16_t(dec.bottom + fs + 1));
        }
        appFont(v, 9);
        const int16_t w = GDI_GET_TEXT_WIDTH(&v->gdi, plus);
        const int16_t h = int16_t((inc.left + inc.right) / 2 - w / 2);
        text(v, plus, h, int16_t(inc.top + 10));
        text(v, minus, h, int16_t(dec.bottom - 2));
        if (sl->origin > 0) {
            // The marks line up with the line drawNumber puts across the thumb, five pixels below
            // its top, when the value equals the origin. With dec.top = 150 and origin 50 the mark
            // is at 92; the track ends at 149, so the thumb covers 87 to 98 and its line is at 92
            // too.
            const int16_t y = int16_t(dec.top - sl->origin - 8);
            DRW_MOVETO(&v->gdi, int16_t(dec.left - 3), y);
            DRW_LINETO(&v->gdi, int16_t(dec.left - 2), y);
            DRW_MOVETO(&v->gdi, int16_t(dec.right + 1), y);
            DRW_LINETO(&v->gdi, dec.right, y);
        }
        break;
    }
    case N_SL_K_VSCROLL:
    case N_SL_K_HSCROLL: {
        const bool vert = sl->kind == N_SL_K_VSCROLL;
        const bool live = (e->flags & CP_ELEMENT_F_ENABLED) && e->maximum != 0;
        // Pointing away from the track: up / down, left / right.
        for (const auto &[box, dir] : {std::pair{&dec, int16_t(vert ? 1 : 2)}, std::pair{&inc, int16_t(vert ? 0 : 3)}}) {
            CP_RECT a{0, 0, int16_t(vert ? 5 : 10), int16_t(vert ? 10 : 5)};
            DRW_CENTRE_RECT(*box, &a);
            // A usable bar gets its arrow over a copy shifted by one pixel, which reads as a
            // shadow. A bar that is disabled or has nothing to scroll gets one arrow, in the pen
            // role otherwise used for that shadow.
            if (live) {
                CP_VIEW_APPEARANCE_SET_PEN_EXT(v, 3, colour, 1, &v->gdi);
                CP_RECT s = a;
                DRW_OFFSETRECT(&s, 1, 1);
                DRW_DRAWARROW(&v->gdi, s, dir);
                CP_VIEW_APPEARANCE_SET_PEN_EXT(v, 0, colour, 1, &v->gdi);
            } else {
                CP_VIEW_APPEARANCE_SET_PEN_EXT(v, 3, colour, 1, &v->gdi);
            }
            DRW_DRAWARROW(&v->gdi, a, dir);
        }
        break;
    }
    case N_SL_K_WIDE:
    case N_SL_K_HTHIN:
    case N_SL_K_VTHIN:
        if (e->title[0]) {
            appFont(v, fs);
            CP_VIEW_APPEARANCE_SET_PEN_EXT(v, 6, colour, st, &v->gdi);
            int16_t h = r.left;
            if (sl->kind == N_SL_K_VTHIN) h = int16_t((r.left + r.right) / 2 - GDI_GET_TEXT_WIDTH(&v->gdi, e->title) / 2);
            text(v, e->title, h, int16_t(r.top - 3));
        }
        break;
    default:
        break;
    }
    // Comes last because it also draws the number or runs the owner's procedure, which belong on
    // top of boxes and labels.
    drawThumbIt(sl, v, colour);
}

void _N_SL_DRAW(N_SL *sl)
{
    if (!drawable(sl)) return;
    CPVIEW *v = viewOf(sl);
    CP_VIEW_DRAW_SCOPE d(v);
    CP_VIEW_MULTI_MONITOR_DRAW(v, sl->element->rect, drawIt, sl);
}

// The partial redraw for a changed value: track, thumb, and number or owner's procedure. Boxes,
// arrows and title do not depend on the value and stay as they are.
void _N_SL_DRAWTHUMP(N_SL *sl)
{
    if (!drawable(sl)) return;
    CPVIEW *v = viewOf(sl);
    CP_VIEW_DRAW_SCOPE d(v);
    CP_VIEW_MULTI_MONITOR_DRAW(
        v, sl->element->rect, [](CPVIEW *view, int32_t colour, int16_t, void *data) {
            drawThumbIt(static_cast<N_SL *>(data), view, colour);
        },
        sl);
}

// A non-zero which means the increasing box, zero the decreasing one. Kinds without boxes return
// at once.
void _N_SL_DRAWUPDOWN(N_SL *sl, int32_t pressed, int32_t which)
{
    if (!drawable(sl) || sl->kind > N_SL_K_HSCROLL) return;
    CPVIEW *v = viewOf(sl);
    CP_VIEW_DRAW_SCOPE d(v);
    UpDown u{sl, pressed, which};
    CP_VIEW_MULTI_MONITOR_DRAW(
        v, sl->element->rect, [](CPVIEW *view, int32_t colour, int16_t, void *data) {
            const UpDown &u = *static_cast<UpDown *>(data);
            drawBox(u.sl, view, u.pressed, u.which ? u.sl->incBox : u.sl->decBox, colour);
        },
        &u);
}

static void drawFocus(N_SL *sl)
{
    if (!drawable(sl)) return;
    CPVIEW *v = viewOf(sl);
    CP_VIEW_DRAW_SCOPE d(v);
    // Repaints just the thumb's interior, where focus shows, and nothing at all when the slider
    // has no thumb.
    if (_N_SL_CALCTHUMP(sl)) thumbFace(sl, v, CP_VIEW_IS_COLOR(v));
}

/* ---------------------------------------------------------------- values and the element hook */

static void report(N_SL *sl, int16_t a)
{
    // Leaves the thumb to the next idle message, so several changes in between cost one redraw.
    // The flag is set before the dispatch because the receiver may kill the slider; for the same
    // reason callers must not touch the record after this returns.
    sl->element->flags |= N_SL_F_THUMB_REDRAW;
    CP_ELEMENT_DISPATCH_VALCHANGED(sl->element, a);
}

// A float value: 2^31 and more convert unsigned; below 0 (and not a
// number) is 0, beyond the u32 range the largest value.
static uint32_t fromFloat(float f)
{
    if (!(f > 0)) return 0;
    if (f >= 4294967296.0f) return 0xFFFFFFFFu;
    if (f >= 2147483648.0f) return uint32_t(f);
    return uint32_t(int32_t(f));
}

// Serves values as well as limits and steps: the result is 1 when the type was handled and 0 for
// an unknown type or null data. Data is copied bytewise, so the caller's pointer needs no
// alignment, but it must offer the full size of the type.
static uint32_t setValue(N_SL *sl, int16_t type, const void *data)
{
    CPELEMENT *e = sl->element;
    if (!data) return 0;
    const uint32_t old = valueOf(e), oldMax = e->maximum;
    int64_t n;
    switch (type) {
    case CP_VT_S16: { int16_t x; std::memcpy(&x, data, 2); n = x; break; }
    case CP_VT_U16: { uint16_t x; std::memcpy(&x, data, 2); n = x; break; }
    case CP_VT_S32: { int32_t x; std::memcpy(&x, data, 4); n = x; break; }
    case CP_VT_U32: { uint32_t x; std::memcpy(&x, data, 4); n = x; break; }
    case CP_VT_DOUBLE: {
        // This type carries a four-byte float here, in getValue too, so callers must pass the
        // address of a float.
        float f;
        std::memcpy(&f, data, 4);
        // A float holds 24 significant bits, so a value read and written back could drift.
        // 16777217 reads as 16777216.0; giving that back matches the rounded old value and leaves
        // 16777217 in place.
        if (f == float(old)) return 1;
        n = fromFloat(f);
        break;
    }
    case CP_VT_MAX: {
        std::memcpy(&e->maximum, data, 4);
        // Lowering the maximum pulls the value down with it, which keeps the value within the
        // range. The redraw comes before the report because the receiver may kill the slider.
        if (old > e->maximum) storeValue(e, e->maximum);
        // Going to or from a zero maximum makes the thumb vanish or appear, and a proportional
        // thumb changes its length with the maximum. In those cases the whole slider is drawn at
        // once.
        if ((oldMax == 0) != (e->maximum == 0) || (ap.propThumbs && !sl->fixedThumb)) _N_SL_DRAW(sl);
        if (valueOf(e) != old) report(sl, 0);
        return 1;
    }
    case CP_VT_STEP: std::memcpy(&sl->step, data, 4); return 1;
    case kVtPage: std::memcpy(&sl->pageSize, data, 4); return 1;
    case kVtOrigin: std::memcpy(&sl->origin, data, 4); return 1;
    default: return 0;
    }
    // With a maximum of 255, a signed -5 is stored as 0 and 300 as 255. The report compares the
    // stored values, so setting 300 on a slider already at 255 tells nobody.
    storeValue(e, clampTo(n, e->maximum));
    if (valueOf(e) != old) report(sl, 0);
    return 1;
}

static void getValue(N_SL *sl, int16_t type, void *data)
{
    const CPELEMENT *e = sl->element;
    if (!data) return;
    const uint32_t v = valueOf(e);
    switch (type) {
    // The 16-bit types deliver the low 16 bits: a value of 65537 reads as 1.
    case CP_VT_S16:
    case CP_VT_U16: { const uint16_t x = uint16_t(v); std::memcpy(data, &x, 2); break; }
    case CP_VT_S32:
    case CP_VT_U32: std::memcpy(data, &v, 4); break;
    case CP_VT_DOUBLE: { const float f = float(v); std::memcpy(data, &f, 4); break; }
    case CP_VT_MAX: std::memcpy(data, &e->maximum, 4); break;
    case CP_VT_STEP: std::memcpy(data, &sl->step, 4); break;
    case kVtPage: std::memcpy(data, &sl->pageSize, 4); break;
    case kVtOrigin: std::memcpy(data, &sl->origin, 4); break;
    default: break;
    }
}

// Home, end, page and arrow keys; a vertical fader turns them round so
// that up raises it.
static void key(N_SL *sl, uint16_t k)
{
    CPELEMENT *e = sl->element;
    const uint32_t m = e->maximum, v = valueOf(e);
    if (m == 0) return;
    if (sl->kind == N_SL_K_VFADER) {
        static const uint16_t kPairs[4][2] = {{1, 4}, {11, 12}, {28, 29}, {30, 31}};
        for (const auto &p : kPairs) {
            // The break is needed: without it the second test would see the exchanged key and turn
            // it back. Key 30 becomes 31, so it adds one on a vertical fader where it subtracts
            // one on a scroll bar.
            if (k == p[0]) { k = p[1]; break; }
            if (k == p[1]) { k = p[0]; break; }
        }
    }
    const int64_t page = sl->pageSize;
    int64_t n = v;
    switch (k) {
    case 1: n = 0; break;
    case 4: n = m; break;
    // Limiting the page to the distance left keeps the result at 0 or above: from 7 with a page of
    // 10 it subtracts 7.
    case 11: n = v - std::min<int64_t>(v, page); break;
    case 12: n = std::min<int64_t>(v + page, m); break;
    case 28: case 30: if (v > 0) n = v - 1; break;
    case 29: case 31: if (v < m) n = v + 1; break;
    default: return;
    }
    // A key pressed at the limit changes nothing and sends no report.
    if (uint32_t(n) == v) return;
    storeValue(e, uint32_t(n));
    report(sl, 1);
}

// Positive deltas lower a vertical bar's value (scroll up); horizontal
// kinds turn them round. The delta is scaled in 32 bits: a large
// multiplier must not flip the direction.
static void wheel(N_SL *sl, int16_t delta)
{
    CPELEMENT *e = sl->element;
    const uint32_t m = e->maximum, v = valueOf(e);
    // On a vertical bar at 10, a delta of -2 with multiplier 3 gives d = -6 and the value 16. On a
    // horizontal scroll bar the sign is turned and the same delta leads to 4.
    int64_t d = int64_t(delta) * sl->wheelMultiplier;
    if (sl->kind == N_SL_K_HFADER || sl->kind == N_SL_K_HSCROLL || sl->kind == N_SL_K_WIDE) d = -d;
    if (d > 0) {
        if (v == 0) return;
        storeValue(e, uint32_t(v - std::min<int64_t>(v, d)));
    } else {
        if (v == m) return;
        storeValue(e, uint32_t(std::min<int64_t>(m, v - d)));
    }
    report(sl, 1);
}

static void kill(N_SL *sl, CPELEMENT *e)
{
    if (sl->thumbIcon) DISPOSECICON(sl->thumbIcon);
    sl->thumbIcon = nullptr;
    // From here on the hook ignores further messages for this record, as its element no longer
    // matches.
    sl->element = nullptr;
    CP_ELEMENT_RELEASE_RECORD(e, sl);
    // Memory is freed only when _N_SL_INIT allocated it; a record supplied by the caller stays the
    // caller's.
    if (sl->allocated) MEM_DISPOSE_PTR(&sl);
}

uint32_t _N_SL_ELEMENT_HOOK(CPELEMENT *e, int16_t msg, int16_t a, void *data, void *hookData)
{
    N_SL *sl = static_cast<N_SL *>(hookData);
    // Turns away a record that has been killed or now belongs to another element, and messages
    // beyond the range handled here.
    if (!e || !sl || sl->element != e || msg > CP_EM_SETPROP) return 0;
    switch (msg) {
    case CP_EM_DRAW:
        _N_SL_DRAW(sl);
        return 0;
    case CP_EM_FOCUSFRAME:
        drawFocus(sl);
        return 1;
    case CP_EM_KEY:
        key(sl, uint16_t(a));
        return 0;
    case CP_EM_TRACK:
        return 1;
    case CP_EM_HITTEST:
        // Tests the hit rectangle, which can be larger than the element because it takes in title
        // and origin marks.
        return data && DRW_POINT_IN_RECT(e->hitRect, *static_cast<const CP_POINT *>(data)) ? 1 : 0;
    case CP_EM_WHEEL:
        if (data) wheel(sl, *static_cast<const int16_t *>(data));
        return 0;
    case CP_EM_KILL:
        kill(sl, e);
        return 0;
    case CP_EM_IDLE:
        if (e->flags & N_SL_F_THUMB_REDRAW) {
            // Cleared before drawing, because the draw runs the owner's procedure: if that changes
            // the value, the flag it sets has to survive for the next idle message.
            e->flags &= ~N_SL_F_THUMB_REDRAW;
            _N_SL_DRAWTHUMP(sl);
        }
        return 0;
    case CP_EM_SETVALUE:
        return setValue(sl, a, data);
    case CP_EM_GETVALUE:
        getValue(sl, a, data);
        return 0;
    // A title change moves the hit rectangle just as a new position does, so both run the full
    // layout.
    case CP_EM_TITLE:
    case CP_EM_RECT:
        _N_SL_SETPOS(sl);
        return 0;
    case CP_EM_SETPROP:
        if (!data) return 0;
        if (a == CP_ELEMENT_P_PIXELS_PER_UNIT) {
            // The units' pixel size determines the length of a proportional thumb, hence the
            // redraw. The wheel multiplier below has no visible effect.
            std::memcpy(&sl->pixelsPerUnit, data, 2);
            _N_SL_DRAW(sl);
        } else if (a == CP_ELEMENT_P_WHEEL_STEP) {
            std::memcpy(&sl->wheelMultiplier, data, 2);
        }
        return 0;
    default:
        return 0;
    }
}

/* ---------------------------------------------------------------- tracking a click */

namespace {

// The pointer and the button while a click is tracked.
class Tracker {
public:
    Tracker(CPWIND *w, CPELEMENT *e, N_SL *sl, CP_POINT globalStart)
        : window(w), element(e), slider(sl), mouse(globalStart), value(valueOf(e)) {}

    // Also turns false when the program is quitting, so that a held button cannot keep the
    // tracking loops running.
    static bool down(void) { return gMACOS && gMACOS->buttons[0] && !gMACOS->quit; }
    // One pass: at most one mouse event, then the yield. False when the
    // slider went away meanwhile.
    bool pass(void)
    {
        // Moves the stored pointer position along. The yield that follows can run program code
        // that kills the slider, which is why the result must be checked before the record is used
        // again.
        CP_MOUSE_STILLDOWN(&mouse);
        CP_CORE_YIELD_TO_ALL();
        return alive(window, element, slider);
    }
    // Converts from global coordinates at the time of the call, so the position is relative to
    // where the view is now and not to where it was at the click.
    CP_POINT local(void) const
    {
        CP_POINT p = mouse;
        CP_VIEW_GLOBAL_TO_LOCAL_POINT(window->view, &mouse, &p);
        return p;
    }
    // A change by the user: stored, the thumb drawn, reported with a = 1.
    bool change(uint32_t v, uint32_t v2)
    {
        storeValue(element, v);
        slider->value2 = v2;
        // Kept outside the element before the report goes out, so that N_SL_HANDLE can still
        // return the last value if the receiver kills the slider.
        value = v;
        // Drawn at once instead of by the idle flag that report uses, so the thumb follows the
        // pointer during the drag.
        _N_SL_DRAWTHUMP(slider);
        CP_ELEMENT_DISPATCH_VALCHANGED(element, 1);
        return alive(window, element, slider);
    }

    CP_MOUSE_TRACKING tracking;   // other events wait until the button is up
    CPWIND *window;
    CPELEMENT *element;
    N_SL *slider;
    CP_POINT mouse;
    uint32_t value;   // the last value, kept when the slider goes away
};

}  // namespace

// trunc(d / unit) into *out; nothing when the bar has no room to move in.
static void scaled(double d, double unit, int64_t *out)
{
    // Leaves *out at the caller's old value, and written this way the test catches not-a-number
    // too. The clamp below comes before the conversion because turning an out-of-range double into
    // an integer is undefined.
    if (!(unit > 0)) return;
    *out = int64_t(std::clamp(std::trunc(d / unit), -1e12, 1e12));
}

static void trackThumb(Tracker &t, CP_POINT click)
{
    N_SL *sl = t.slider;
    CPELEMENT *e = t.element;
    const uint16_t kind = sl->kind;
    const bool vert = vertical(kind);
    // Track, thumb and grab offsets are copied once at the click. Positions are worked out from
    // them and the pointer, not from the previous pass, so rounding does not add up over a long
    // drag.
    const CP_RECT tr = sl->track, th = sl->thumb;
    const int32_t s = startOf(tr, vert), end = endOf(tr, vert), n = end - s;
    const int32_t at = vert ? click.v : click.h;
    const int32_t len = endOf(th, vert) - startOf(th, vert);
    const int32_t g = at - startOf(th, vert);
    const int32_t gh = click.h - th.left, gv = click.v - th.top;
    while (Tracker::down()) {
        // Read again in each pass, since receivers of a report and idle work may change value and
        // maximum during the drag.
        const uint32_t old = valueOf(e), old2 = sl->value2, m = e->maximum;
        if (!t.pass()) return;
        const CP_POINT p = t.local();
        const int32_t pos = vert ? p.v : p.h;
        int64_t nv = old, nv2 = old2;
        switch (kind) {
        // The bracket holds the distance from the pointer to the thumb's zero line, which keeps
        // the grabbed pixel under the pointer. At value 20 with end = 200 the thumb's bottom is
        // 179; a grab at 170 gives 30 - 10 = 20, and moving up to 160 gives 40 - 10 = 30.
        case N_SL_K_VFADER: nv = int64_t(end - pos) - (th.bottom - at + 1); break;
        case N_SL_K_HFADER: nv = int64_t(pos - s) - (at - th.left + 1); break;
        case N_SL_K_VSCROLL:
        case N_SL_K_HSCROLL:
        case N_SL_K_HTHIN: scaled((pos - s) - g, double(n - len - 2) / m, &nv); break;
        case N_SL_K_WIDE: scaled((pos - s) - g, double(n - 35) / m, &nv); break;
        // Measured downwards from end - len - 1, the thumb's top edge at value 0, so that moving
        // up raises the value.
        case N_SL_K_VTHIN: scaled((end - len - 1) - (pos - g), double(n - len - 2) / m, &nv); break;
        case N_SL_K_PAD: {
            const int32_t dh = (p.h - tr.left) - gh, dv = (p.v - tr.top) - gv;
            if (dh >= 0) scaled(dh, double((tr.right - tr.left) - 17) / m, &nv);
            if (dv >= 0 && sl->max2) scaled(dv, double((tr.bottom - tr.top) - 17) / sl->max2, &nv2);
            break;
        }
        default: break;
        }
        const uint32_t v = clampTo(nv, m), v2 = kind == N_SL_K_PAD ? clampTo(nv2, sl->max2) : old2;
        // A pass without a new value draws and reports nothing. A false result means the slider is
        // gone, and the locals pointing at it must not be used any more.
        if ((v != old || v2 != old2) && !t.change(v, v2)) return;
    }
}

static uint32_t stepped(uint32_t v, uint32_t m, uint32_t step, bool up)
{
    // Close to the limit a step that would reach or pass it shrinks to one unit. With step 5 and
    // maximum 12 the values run 0, 5, 10, 11, 12, and downwards 12, 7, 2, 1, 0. The sum is in 64
    // bits so that a large step cannot wrap.
    if (up) return uint64_t(v) + step < m ? v + step : v < m ? v + 1 : v;
    return v >= step ? v - step : v > 0 ? v - 1 : v;
}

static void trackBox(Tracker &t, bool up)
{
    N_SL *sl = t.slider;
    const int32_t which = up ? 1 : 0;
    auto stepOnce = [&] {
        const uint32_t v = valueOf(t.element);
        const uint32_t n = stepped(v, t.element->maximum, sl->step, up);
        // At the limit there is nothing to change and this still returns true, so the box stays
        // pressed while the button is held. False means that the slider went away.
        return n == v || t.change(n, sl->value2);
    };
    _N_SL_DRAWUPDOWN(sl, 1, which);
    // The first step comes before the button is looked at, so even a very short click moves the
    // value once.
    if (!stepOnce()) return;
    const uint32_t until = PLAT_TICKS() + kBoxPauseTicks;
    // The signed difference copes with the tick counter wrapping: a start at 0xFFFFFFFD gives
    // until = 3, and the difference is -6, still waiting.
    while (Tracker::down() && int32_t(PLAT_TICKS() - until) < 0)
        if (!t.pass()) return;
    while (Tracker::down()) {
        if (!t.pass()) return;
        // The button may have gone up during the pass; without this test releasing it could add
        // one more step.
        if (!Tracker::down()) break;
        if (!stepOnce()) return;
    }
    // Reached only while the slider still exists; the returns above skip it because there is no
    // box left to draw.
    _N_SL_DRAWUPDOWN(sl, 0, which);
}

// A click in the track beside the thumb: one page (10 units for faders).
static void pageClick(Tracker &t, CP_POINT click)
{
    N_SL *sl = t.slider;
    const CP_RECT &th = sl->thumb;
    const uint32_t v = valueOf(t.element), m = t.element->maximum;
    const int64_t page = (sl->kind == N_SL_K_VFADER || sl->kind == N_SL_K_HFADER) ? 10 : sl->pageSize;
    const bool vert = vertical(sl->kind);
    const int32_t at = vert ? click.v : click.h;
    // Both false means the click lies level with the thumb along the bar, and then nothing moves.
    const bool before = at < startOf(th, vert), after = at >= endOf(th, vert);
    int64_t n;
    switch (sl->kind) {
    case N_SL_K_VFADER:   // up raises a fader
    case N_SL_K_HSCROLL:
    case N_SL_K_VSCROLL:
    case N_SL_K_HFADER: {
        const bool raise = sl->kind == N_SL_K_VFADER ? before : after;
        const bool lower = sl->kind == N_SL_K_VFADER ? after : before;
        // Stops at the limits: with a page of 10 and a maximum of 100, 95 goes to 100, and 4 goes
        // down to 0.
        if (raise) n = std::min<int64_t>(v + page, m);
        else if (lower) n = v < page ? 0 : v - page;
        else return;
        break;
    }
    default:
        return;
    }
    t.change(uint32_t(n), sl->value2);
}

// Tracks one click from press to release and returns the resulting value. Reports go out while it
// runs, so on return the slider, and even its window, may be gone; callers have to allow for that.
uint32_t N_SL_HANDLE(N_SL *sl)
{
    CPELEMENT *e = sl ? sl->element : nullptr;
    CPVIEW *v = viewOf(sl);
    if (!e || !v || !v->window) return e ? valueOf(e) : 0;
    if (!(e->flags & CP_ELEMENT_F_ENABLED) || e->maximum == 0) return valueOf(e);
    CP_POINT click{}, global{};
    // Starts from where the button went down, not from where the pointer is now, so a quick
    // movement after the press does not change which part was hit.
    CP_VIEW_GET_LOCAL_MOUSE_FROM_CLICK(v, &click);
    CP_VIEW_LOCAL_TO_GLOBAL_POINT(v, &click, &global);
    Tracker t(e->window, e, sl, global);
    // The thumb is placed afresh before the test because its rectangle may be older than the last
    // value change. It is tested before the track, which contains it.
    const bool thumb = _N_SL_CALCTHUMP(sl) && DRW_POINT_IN_RECT(sl->thumb, click);
    const uint16_t kind = sl->kind;   // the record may be gone after tracking
    if (thumb) {
        trackThumb(t, click);
        if (kind == N_SL_K_WIDE || kind == N_SL_K_PAD || kind == N_SL_K_HTHIN) CU_RESET();
    } else if (DRW_POINT_IN_RECT(sl->incBox, click)) {
        trackBox(t, true);
    } else if (DRW_POINT_IN_RECT(sl->decBox, click)) {
        trackBox(t, false);
    } else if (DRW_POINT_IN_RECT(sl->track, click)) {
        pageClick(t, click);
    }
    // The element is read only if it survived; otherwise the result is the last value the tracker
    // stored.
    return alive(t.window, e, sl) ? valueOf(e) : t.value;
}

/* ---------------------------------------------------------------- set-up and calls */

N_SL *_N_SL_INIT(N_SL *rec, CPWIND *window, const uint8_t *title, uint32_t index, uint16_t kind, uint32_t maximum,
                 int32_t origin, N_SL_PROC proc, int16_t thickness)
{
    char info[64];
    CPELEMENT *e = window ? CP_ELEMENT_FIND_BY_INDEX(window->elements, index) : nullptr;
    if (!e || kind > N_SL_K_VTHIN) {
        snprintf(info, sizeof info, "element %u kind %u", unsigned(index), unsigned(kind));
        CP_CORE_ERRORC(window ? "[SLIDER] no such element or kind" : "[SLIDER] no window", 0, info);
        return nullptr;
    }
    // A null record asks for one from the heap, cleared, which kill frees later. A caller's own
    // record must live as long as the element uses it.
    const bool allocate = rec == nullptr;
    if (allocate) {
        rec = static_cast<N_SL *>(MEM_NEW_PTR(sizeof(N_SL), MEM_F_ALLOC | MEM_F_CLEAR));
        if (!rec) {
            snprintf(info, sizeof info, "element %u", unsigned(index));
            CP_CORE_ERRORC("[SLIDER] no memory for the slider", -108, info);
            return nullptr;
        }
    }
    // Made a slider again: the old record goes as at a kill.
    if (N_SL *old = recordOf(e); old && old != rec) _N_SL_ELEMENT_HOOK(e, CP_EM_KILL, 0, nullptr, old);
    // Everything from here on is written after the old record's kill, because that kill releases
    // the element's hold on its record and would undo the new links.
    rec->allocated = allocate ? 1 : 0;
    e->type = CP_ELEMENT_T_SLIDER;
    e->hook = _N_SL_ELEMENT_HOOK;
    e->control = rec;
    e->hookData = rec;
    if (allocate) e->kindData = rec;
    rec->element = e;
    rec->thumbIcon = nullptr;
    rec->iconWidth = rec->iconHeight = 0;
    rec->thickness = uint16_t(thickness);
    storeValue(e, 0);
    rec->value2 = 0;
    rec->origin = origin;
    // Both axes start with the same maximum; the second matters for the pad kind alone.
    e->maximum = maximum;
    rec->max2 = maximum;
    rec->kind = kind;
    rec->proc = proc;
    rec->pageSize = 1;
    rec->step = 1;
    rec->pixelsPerUnit = 1;
    rec->wheelMultiplier = 1;
    // A null title leaves the element's present title as it is.
    if (title) STR_COPY(e->title, title);
    // The rectangle message makes the hook run the layout. It has to be last: the layout needs the
    // hook and record links, kind, thickness, maximum, origin and title.
    CP_ELEMENT_DISPATCH_MESSAGE(e, CP_EM_RECT, 0, nullptr, 0);
    return rec;
}

N_SL *N_SL_INIT(N_SL *rec, CPWIND *window, const uint8_t *title, uint32_t index, uint16_t kind, uint32_t maximum,
                int32_t origin, N_SL_PROC proc)
{
    return _N_SL_INIT(rec, window, title, index, kind, maximum, origin, proc, kind == N_SL_K_WIDE ? 10 : 16);
}

N_SL *N_SL_INIT_BIG(N_SL *rec, CPWIND *window, const uint8_t *title, uint32_t index, uint16_t kind,
                    uint32_t maximum, int32_t origin, N_SL_PROC proc, int16_t thickness)
{
    return _N_SL_INIT(rec, window, title, index, kind, maximum, origin, proc, thickness);
}

static void sendSet(N_SL *sl, uint32_t type, uint32_t value)
{
    // The type must be one that setValue reads as four bytes, as the address of a 32-bit number is
    // passed. Going through the message gives these calls the same clamping and change report as
    // other senders.
    if (sl && sl->element) CP_ELEMENT_DISPATCH_MESSAGE(sl->element, CP_EM_SETVALUE, int16_t(type), &value, 0);
}

// The value is limited to the maximum in force at the time, so a larger maximum has to be set
// first: with a maximum of 50, setting 80 and then raising the maximum to 100 leaves 50.
void N_SL_SETVAL(N_SL *sl, uint32_t value) { sendSet(sl, CP_VT_U32, value); }
void N_SL_SETMAX(N_SL *sl, uint32_t maximum) { sendSet(sl, CP_VT_MAX, maximum); }
void N_SL_SETPAGESIZE(N_SL *sl, uint32_t pageSize) { sendSet(sl, kVtPage, pageSize); }
uint32_t N_SL_GETVAL(const N_SL *sl) { return sl && sl->element ? valueOf(sl->element) : 0; }

// A hit on a bar: a bar of its own or of a text field moves by itself;
// one linked to another element (a row view, a raster) lets it scroll.
static void sliderHit(CPELEMENT *e, uint16_t index)
{
    // A link of 0 means none. A link whose element cannot be found is treated the same way, and
    // the bar then tracks the click itself.
    CPELEMENT *link = e->link && e->window ? CP_ELEMENT_FIND_BY_INDEX(e->window->elements, e->link) : nullptr;
    if (!link || link->type == CP_ELEMENT_T_TEXT) {
        if (N_SL *sl = recordOf(e)) N_SL_HANDLE(sl);
    } else {
        // The linked element gets the bar's index and the bar itself, which lets it tell two bars
        // apart.
        CP_ELEMENT_DISPATCH_MESSAGE(link, CP_EM_BARHIT, int16_t(index), e, 0);
    }
}

static const CP_ELEMENT_KIND_DESC kSliderKind = {.hit = sliderHit, .tabAccess = CP_ELEMENT_TAB_CONTROLS};

void N_SL_REGISTER(void)
{
    CP_ELEMENT_KIND_REGISTER(CP_ELEMENT_T_SLIDER, &kSliderKind);
}

void _N_SL_DROP_VALUE(CPELEMENT *e, int32_t v)
{
    // A slider takes the value through the normal path, with negatives raised to 0 and the maximum
    // applied. An element that is not a slider gets the number stored as it is, without a report.
    if (N_SL *sl = recordOf(e)) N_SL_SETVAL(sl, v < 0 ? 0u : uint32_t(v));
    else if (e) e->value = v;
}
