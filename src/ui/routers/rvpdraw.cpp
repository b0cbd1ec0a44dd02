/*
 * rvpdraw.cpp -- drawing a value-point track (rvpdraw.h).
 */
#include "ui/routers/rvpdraw.h"

#include "core/memory.h"
#include "draw/draw.h"
#include "draw/pen.h"
#include "gui/view.h"
#include "gui/viewdraw.h"

namespace {

// Turns a track's points into a line in a rectangle. RVP_TRACK_DRAW fetches the properties and an
// array of points, passes both to _RVP_DRAW_ATOMS and then disposes of the array. _RVP_DRAW_ATOMS
// paints background and centre line, sets the clip and the curve's pen, and builds the Plot that
// maps frames and values to pixels. drawLine then walks the points with the pen, finding both ends
// of its span by binary search, so the points must be sorted by time.
constexpr int32_t kCentreFade = 140;   // the centre line against the background
constexpr uint32_t kPenShadow = 2, kPenCentre = 1, kPenCurve = 8;

// The appearance's pen of a frame part (its first state), else the
// standard pen.
void selectAppearancePen(uint32_t part, CPGDI *gdi)
{
    CPPEN *pen = gVIEWPENS[3 * part];
    CP_PEN_SELECT(_CP_PEN_IS_LIVE(pen) ? pen : CP_PEN_GET_STD(0), gdi);
}

// With left 0, right 102 and frames 0 to 50, xs is 2 and frame 10 lands on x 21. With top 0,
// bottom 103 and a range of 1, base is 101, ys is 100 and value 0.25 lands on y 76.
struct Plot {
    int16_t left, right, base;
    float xs, ys;
    uint32_t first;
    // Both frames become floats before the subtraction, so a frame before first gives a negative
    // offset instead of wrapping round.
    int16_t x(uint32_t frame) const { return int16_t(left + 1 + int32_t(xs * (float(frame) - float(first)))); }
    int16_t y(float value) const { return int16_t(base - int32_t(ys * value)); }
    // The height of the line from p to a at a frame between them.
    int16_t between(const RVP_ATOM &p, const RVP_ATOM &a, uint32_t frame) const
    {
        const float d = ys * (a.value - p.value);
        // Starts from a's height and goes back by the share of d still to come. With base 101, ys
        // 100, p 0.25 at frame 10 and a 0.75 at 30, frame 15 gives 101 - 25 - 50 + 37 = 63. The
        // frame must not lie after a, as the times are unsigned.
        return int16_t(base - int32_t(ys * p.value) - int32_t(d) +
                       int32_t(d / (float(a.time - p.time) / float(a.time - frame))));
    }
};

void mark(CPGDI *gdi)
{
    const CP_POINT at = gdi->penPos;
    CP_RECT r{int16_t(at.v - 2), int16_t(at.h - 2), int16_t(at.v + 2), int16_t(at.h + 2)};
    DRW_PAINT_RECT(gdi, &r);
    // The pen goes back to the point's centre, because the next DRW_LINETO starts from it.
    DRW_MOVETO(gdi, at.h, at.v);
}

void drawLine(const RVP_ATOM *atoms, uint32_t count, const Plot &p, CPGDI *gdi, uint32_t from, uint32_t to,
              uint32_t flags)
{
    const bool partial = flags & RVP_DRAW_F_PARTIAL;
    uint32_t i = 0;
    const bool onPoint = _RVP_FIND_FRAME(atoms, count, from, &i);
    if (!onPoint && i > 0) {
        const RVP_ATOM &prev = atoms[i - 1];
        // Past the last point i equals count; that test comes first so atoms[count] is never read,
        // and the line keeps the last value.
        const int16_t y0 = i == count || atoms[i].value == prev.value ? p.y(prev.value) : p.between(prev, atoms[i], from);
        DRW_MOVETO(gdi, int16_t(p.left + 1), y0);
        if (i < count) {
            DRW_LINETO(gdi, p.x(atoms[i].time), p.y(atoms[i].value));
        } else {
            DRW_LINETO(gdi, int16_t(p.right - 1), y0);
            if (!partial) return;
            i = count - 1;
        }
    } else {
        DRW_MOVETO(gdi, p.x(atoms[i].time), p.y(atoms[i].value));
    }
    uint32_t j = 0;
    const bool toPoint = _RVP_FIND_FRAME(atoms, count, to, &j);
    if (toPoint) j++;   // the point at `to` is drawn
    for (uint32_t k = i + 1; k < j; k++) {
        // The mark goes on the point the pen stands on, before the line leaves it; the last point
        // reached gets its mark after the loop.
        if (!partial || ((flags & RVP_DRAW_F_SEGMENT) && k == j - 1)) mark(gdi);
        DRW_LINETO(gdi, p.x(atoms[k].time), p.y(atoms[k].value));
    }
    mark(gdi);
    if (toPoint && !partial) return;
    const uint32_t k = j > i + 1 ? j : i + 1;
    if (k < count) {
        const RVP_ATOM &prev = atoms[k - 1], &a = atoms[k];
        const float d = p.ys * (a.value - prev.value);
        // The height at frame `to`, going from prev towards a. With base 101, ys 100, prev 0.25 at
        // frame 10, a 0.75 at 30 and `to` 20: 26 + 50 - 25 = 51.
        const int16_t yEnd =
            int16_t(p.y(a.value) + int32_t(d) - int32_t(d / (float(a.time - prev.time) / float(to - prev.time))));
        DRW_LINETO(gdi, partial ? p.x(a.time) : int16_t(p.right - 1), yEnd);
    } else {
        DRW_LINETO(gdi, int16_t(p.right - 1), gdi->penPos.v);
    }
}

}  // namespace

// On a miss the index may equal count, so callers check it before reading a point. For times 10,
// 20, 30, frame 25 gives index 2 and frame 35 gives 3, both false.
bool _RVP_FIND_FRAME(const RVP_ATOM *atoms, uint32_t count, uint32_t frame, uint32_t *index)
{
    uint32_t lo = 0, hi = count;
    while (lo < hi) {
        const uint32_t mid = lo + (hi - lo) / 2;
        if (atoms[mid].time == frame) {
            *index = mid;
            return true;
        }
        if (atoms[mid].time < frame) lo = mid + 1;
        else hi = mid;
    }
    *index = lo;
    return false;
}

void _RVP_DRAW_ATOMS(const RVP_ATOM *atoms, uint32_t count, const RVP_TRACK_PROPERTIES &props, CPVIEW *view,
                     CPGDI *gdi, const CP_RECT &rect, uint32_t first, uint32_t last, uint32_t from, uint32_t to,
                     const CP_RGB *background, const CP_RGB *curve, uint32_t flags)
{
    if (!gdi && view) gdi = CP_VIEW_GET_GDI(view);
    // Returning here, before GDI_ENTER, keeps enter and leave paired; first below last also keeps
    // the scale's divisor above zero.
    if (!gdi || first >= last) return;
    CPGDISAVE save{};
    if (flags & RVP_DRAW_F_ENTER_GDI) GDI_ENTER(gdi, &save);
    if ((flags & RVP_DRAW_F_BACKGROUND) && view) {
        if (background) {
            GDI_SET_FORE_RGB(gdi, background->red, background->green, background->blue);
            DRW_PAINT_RECT(gdi, &rect);
        } else {
            selectAppearancePen(kPenShadow, gdi);
            DRW_PAINT_RECT(gdi, &rect);
            CP_VIEW_APPEARANCE_SHADOWRECT_EXT(view, &rect, 1, 1, 0, 1, 0, gdi);
        }
    }
    CP_RECT inner = rect;
    DRW_INSETRECT(&inner, 1, 1);
    // Clipping one pixel inside the rectangle keeps line and marks off the shadow frame.
    GDI_SET_CLIP_RECT(gdi, &inner);
    // The 3 taken from the height puts a value as large as the whole range on top + 1, the first
    // row inside the clip.
    const int16_t w = int16_t(rect.right - rect.left - 2), h = int16_t(rect.bottom - rect.top - 3);
    if ((flags & RVP_DRAW_F_CENTRE) && view) {
        if (background) {
            CP_RGB faded{};
            GDI_FADE_RGB(background, &faded, kCentreFade);
            GDI_SET_FORE_RGB(gdi, faded.red, faded.green, faded.blue);
        } else {
            selectAppearancePen(kPenCentre, gdi);
        }
        const int16_t y = int16_t(rect.top + 1 + h / 2);
        DRW_MOVETO(gdi, int16_t(rect.left + 2), y);
        DRW_LINETO(gdi, int16_t(rect.right - 2), y);
    }
    if (curve) GDI_SET_FORE_RGB(gdi, curve->red, curve->green, curve->blue);
    else if (props.red || props.green || props.blue) GDI_SET_FORE_RGB(gdi, props.red, props.green, props.blue);
    else selectAppearancePen(kPenCurve, gdi);
    // Without a range of values there is no scale: the line lies on the baseline.
    const float range = props.maximum - props.minimum;
    const Plot plot{rect.left, rect.right, int16_t(rect.bottom - 2), float(w) / float(last - first),
                    range != 0.0f ? float(h) / range : 0.0f, first};
    // drawLine reads a point without checking, so it needs at least one.
    if (atoms && count) drawLine(atoms, count, plot, gdi, from, to, flags);
    GDI_RESTORE_CLIP(gdi);
    if (flags & RVP_DRAW_F_ENTER_GDI) GDI_LEAVE(gdi, &save);
}

int32_t RVP_TRACK_DRAW(uint32_t setId, uint32_t trackId, CPVIEW *view, CPGDI *gdi, const CP_RECT *rect, uint32_t first,
                       uint32_t last, const CP_RGB *background, const CP_RGB *curve, uint32_t flags)
{
    RVP_TRACK_PROPERTIES props{};
    if (!view || !rect || first >= last || !RVP_TRACK_GET_PROPERTY(setId, trackId, RVP_TP_PROPERTIES, &props)) return 0;
    uint32_t count = 0;
    RVP_ATOM *atoms = RVP_TRACK_GET_ATOMS(setId, trackId, &count);
    _RVP_DRAW_ATOMS(atoms, count, props, view, gdi, *rect, first, last, first, last, background, curve, flags);
    MEM_DISPOSE_PTR(&atoms);
    return 1;
}
