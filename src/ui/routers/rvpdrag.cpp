/*
 * rvpdrag.cpp -- editing a value-point track with the mouse (rvpdrag.h).
 *
 * The drag works on a copy of the track's points and hands them back
 * whole when the button goes up, so a cancelled drag leaves the track as
 * it was.
 */
#include "ui/routers/rvpdrag.h"

#include <cmath>
#include <vector>

#include "controls/mousetrack.h"
#include "core/core.h"
#include "core/input.h"
#include "core/memory.h"
#include "core/numbers.h"
#include "core/shell.h"
#include "draw/draw.h"
#include "draw/pixels.h"
#include "gui/view.h"
#include "routers/rvp.h"
#include "ui/routers/rvpdraw.h"

namespace {

// Turns one mouse press in a value-point track into a selection, an insertion, a deletion or a
// drag of a point or a line. The press is converted to a frame and a value, and Drag tests it
// against a copy of the points. Modifier keys and the caller's flags then decide what is taken.
// While the button is down, each change is drawn into an off-screen buffer and copied to the
// window. The points go back to the track through commit.
constexpr uint32_t kNone = 0xFFFFFFFF;
constexpr int16_t kBoxHeight = 15, kBoxAbove = 17, kBoxRight = 3, kBoxPad = 8, kBoxTextLeft = 4, kBoxTextUp = 3;
constexpr uint16_t kBoxTextSize = 10;
constexpr uint16_t kModifierKeys = CP_MOD_CMD | CP_MOD_SHIFT | CP_MOD_OPTION | CP_MOD_CONTROL;

// The whole frames from b to a (or from a to b).
uint32_t framesBetween(const CPT &a, const CPT &b)
{
    CPD d{};
    CPT_COMPARE(&a, &b, &d);
    return CPD_TO_FRAMES(&d);
}

// On a miss the index is taken below as the place where the frame belongs: the point before it is
// at index - 1.
bool findFrame(const std::vector<RVP_ATOM> &a, uint32_t frame, uint32_t *index)
{
    return _RVP_FIND_FRAME(a.data(), uint32_t(a.size()), frame, index);
}

// A set that is not in the list counts as having no flags.
uint32_t setFlags(uint32_t setId)
{
    for (const RVP_TRACK_SET *s = gRVP_SETS; s; s = reinterpret_cast<const RVP_TRACK_SET *>(s->link.next))
        if (s->id == setId) return s->flags;
    return 0;
}

float clampTo(float v, const RVP_TRACK_PROPERTIES &p)
{
    if (v < p.minimum) return p.minimum;
    if (v > p.maximum) return p.maximum;
    return v;
}

// One press and its scales: fpp is frames per pixel across, vpp value per pixel up. clickValue is
// where the mouse was, clickCurve what the track yields at that frame. ctx is a reference, so the
// caller's context must outlive the Drag.
struct Drag {
    uint32_t setId, trackId;
    const RVP_DRAG_CONTEXT &ctx;
    RVP_TRACK_PROPERTIES props{};
    std::vector<RVP_ATOM> a;
    uint32_t firstFrame = 0, span = 0;
    float fpp = 0, vpp = 0, clickValue = 0, clickCurve = 0;
    uint32_t clickFrame = 0;

    Drag(uint32_t s, uint32_t t, const RVP_DRAG_CONTEXT &c) : setId(s), trackId(t), ctx(c) {}

    // The fraction is cut off and anything left of frame 0 gives 0. With 300 frames across 600
    // pixels fpp is 0.5, so 101 pixels from the left edge is frame 50 past firstFrame.
    uint32_t frameAt(int16_t h) const
    {
        const float f = fpp * float(h - ctx.rect.left) + float(firstFrame);
        return f <= 0 ? 0 : uint32_t(f);
    }
    float valueAt(int16_t v) const { return vpp * float(ctx.rect.bottom - v); }
    bool hit(uint32_t k) const
    {
        // The tolerance is two pixels sideways and four up or down, scaled so that it looks the
        // same at any zoom. The lower bound stops at 0 because a negative float must not be
        // converted to an unsigned number.
        const float lo = float(clickFrame) - 2 * fpp, hi = float(clickFrame) + 2 * fpp;
        const uint32_t from = lo <= 0 ? 0 : uint32_t(lo), to = uint32_t(hi);
        return a[k].time >= from && a[k].time <= to && std::fabs(a[k].value - clickValue) <= 4 * vpp;
    }
    // Of two points, the nearer in frames is tried first (the later on a
    // tie); the one hit, else -1.
    int64_t pick(uint32_t x, uint32_t y) const
    {
        const auto dist = [&](uint32_t k) {
            // Times are unsigned, so the smaller is subtracted from the larger.
            return a[k].time > clickFrame ? a[k].time - clickFrame : clickFrame - a[k].time;
        };
        // After the swap y is the one to try first. For a click at 100 between points at 97 and
        // 103 both distances are 3, so 103 is tried first.
        if (dist(x) < dist(y) || (dist(x) == dist(y) && a[x].time >= a[y].time)) std::swap(x, y);
        if (hit(y)) return y;
        return hit(x) ? int64_t(x) : -1;
    }
    int64_t hitTest() const
    {
        uint32_t i = 0;
        const uint32_t n = uint32_t(a.size());
        if (!findFrame(a, clickFrame, &i)) {
            // Left of the first point there is no other candidate. The copy must not be empty
            // here; the caller returns earlier if it is.
            if (i == 0) return hit(0) ? 0 : -1;
            // Right of the last point both candidates are that last point.
            return pick(i - 1, i < n ? i : i - 1);
        }
        // A point lies exactly on the frame, but its value may be far off while a neighbour is
        // within reach. It is compared with the one before, and the winner with the one after.
        int64_t w = pick(i > 0 ? i - 1 : i, i);
        // With neither hit, the point itself still goes into the second comparison.
        if (w < 0) w = i;
        return pick(uint32_t(w), i + 1 < n ? i + 1 : uint32_t(w));
    }
    // The track takes the copy: message 7.
    int32_t commit() const { return RVP_TRACK_SET_ATOMS(setId, trackId, a.data(), uint32_t(a.size())); }
};

// The value box next to the mouse, inside the rectangle (origin at 0).
void drawValueBox(CPGDI *g, const CP_RECT &area, CP_POINT mouse, const uint8_t *text)
{
    int16_t width = int16_t(GDI_GET_TEXT_WIDTH(g, text) + kBoxPad);
    if (width <= kBoxPad) width = 0;
    CP_RECT box{int16_t(mouse.v - kBoxAbove), int16_t(mouse.h + kBoxRight), 0, 0};
    // Pushed back inside near the edges: with the mouse 10 below the top the box would begin at
    // -7, so it begins at 0 and ends at 15.
    if (box.top < area.top) box.top = area.top;
    if (box.top + kBoxHeight > area.bottom) box.top = int16_t(area.bottom - kBoxHeight);
    if (box.left + width > area.right) box.left = int16_t(area.right - width);
    box.bottom = int16_t(box.top + kBoxHeight);
    box.right = int16_t(box.left + width);
    GDI_SET_FORE_RGB(g, 0xFFFF, 0xFFFF, 0xFFFF);
    DRW_PAINT_RECT(g, &box);
    GDI_SET_FORE_RGB(g, 0, 0, 0);
    DRW_FRAME_RECT(g, &box);
    DRW_MOVETO(g, int16_t(box.left + kBoxTextLeft), int16_t(box.bottom - kBoxTextUp));
    DRW_STRING(g, text);
}

// The hook's text cut to one line, else the value with two decimals.
void valueText(const Drag &d, RVP_VALUE_TEXT_HOOK hook, const RVP_DRAG_INFO &info, uint8_t *text)
{
    text[0] = 0;
    if (hook && hook(d.setId, d.trackId, &info, text) == 1) {
        // Shortens the length byte to end before the first line break: a 9-byte "12 dB", return,
        // "abc" becomes the 5 bytes "12 dB".
        uint8_t n = 0;
        while (n < text[0] && text[1 + n] != '\r' && text[1 + n] != '\n') n++;
        text[0] = n;
        return;
    }
    FLOAT_TO_PSTRING_X(info.value, text, 2, 0);
}

}  // namespace

// The flags carry the mode in and the outcome back. The result is 1 for a reported selection or a
// drag the track accepted; deleting a point returns what commit returns.
int32_t RVP_TRACK_HANDLE_CLICK_AND_DRAG(uint32_t setId, uint32_t trackId, const RVP_DRAG_CONTEXT *context,
                                        uint32_t *flags, uint32_t *first, uint32_t *second, RVP_VALUE_TEXT_HOOK hook)
{
    // Written before any test, so that an early return still leaves a defined answer.
    if (first) *first = kNone;
    if (second) *second = kNone;
    if (!context || !context->view) return 0;
    Drag d(setId, trackId, *context);
    if (!RVP_TRACK_GET_PROPERTY(setId, trackId, RVP_TP_PROPERTIES, &d.props)) return 0;
    {
        uint32_t n = 0;
        RVP_ATOM *atoms = RVP_TRACK_GET_ATOMS(setId, trackId, &n);
        // A vector because the press may insert or erase a point; the array that was handed out is
        // disposed of at once.
        d.a.assign(atoms, atoms + n);
        MEM_DISPOSE_PTR(&atoms);
    }
    if (d.a.empty()) return 0;
    const CP_RECT &r = context->rect;
    // The scales below divide by the width and the height.
    if (r.right <= r.left || r.bottom <= r.top) return 0;

    const uint32_t in = flags ? *flags : 0;
    // At most one mode holds: the value box outranks relative dragging, which outranks selecting.
    const bool box = in & RVP_CLICK_F_VALUE_BOX;
    const bool relative = !box && (in & RVP_CLICK_F_RELATIVE);
    const bool select = !box && !relative && (in & RVP_CLICK_F_SELECT);
    const uint16_t mods = ap.event.modifiers;
    // Compared under a mask, so Command together with Shift does not count as Command alone.
    const bool commandAlone = (mods & kModifierKeys) == CP_MOD_CMD, shift = mods & CP_MOD_SHIFT;

    const CPT zero{};
    d.firstFrame = framesBetween(zero, context->left);
    d.span = framesBetween(context->left, context->right);
    d.fpp = float(d.span) / float(r.right - r.left);
    d.vpp = (d.props.maximum - d.props.minimum) / float(r.bottom - r.top);
    d.clickValue = d.valueAt(context->click.v);
    d.clickFrame = d.frameAt(context->click.h);
    if (!RVP_TRACK_GET_VAL(setId, trackId, d.clickFrame, &d.clickCurve)) return 0;

    // What the press takes: a point (index i) or the line from point i to
    // point i + 1 (segment; i + 1 may be past the last).
    uint32_t i = 0;
    bool segment = false, inserted = false;
    const int64_t h = d.hitTest();
    if (h < 0) {
        uint32_t after = 0;
        findFrame(d.a, d.clickFrame, &after);
        const bool before = after > 0;
        if (commandAlone) return 0;
        // No new point on the previous point's frame or the one right after it: with a point at
        // 40, presses at 40 and 41 are refused.
        if (before && (d.clickFrame == d.a[after - 1].time || d.clickFrame == d.a[after - 1].time + 1)) return 0;
        // For such a set the press has to be within four pixels of the curve, up or down.
        if ((setFlags(setId) & RVP_F_ADD_ON_CURVE) && std::fabs(d.clickValue - d.clickCurve) > 4 * d.vpp) return 0;
        if (select) {
            // Shift reports the line under the press by the frames of its two ends. Past the last
            // point both are that point's frame.
            if (flags && shift && before) {
                *flags |= RVP_CLICK_F_SEGMENT;
                if (first) *first = d.a[after - 1].time;
                if (second) *second = d.a[after < d.a.size() ? after : after - 1].time;
            } else if (first) {
                *first = d.clickFrame;
            }
            return 1;
        }
        // Shift takes the whole line to the right of the previous point; otherwise a new point is
        // made and dragged.
        if (shift && before) {
            segment = true;
            i = after - 1;
        } else {
            // A point on the line: the shape stays.
            d.a.insert(d.a.begin() + after, RVP_ATOM{d.clickFrame, d.clickCurve});
            inserted = true;
            i = after;
        }
    } else {
        i = uint32_t(h);
        if (select) {
            if (first) *first = d.a[i].time;
            return 1;
        }
        if (commandAlone) {
            if (i == 0) return 0;   // the first point stays
            d.a.erase(d.a.begin() + i);
            return d.commit();
        }
    }
    // Counted after a possible insertion, so that the neighbours below are the right ones.
    const uint32_t n = uint32_t(d.a.size());
    const bool hasNext = i + 1 < n;
    const uint32_t edge = d.firstFrame + d.span;
    uint32_t lo = 0, hi = 0;
    // For a line these limits serve only the redraw, since dragging a line changes values and not
    // times.
    if (segment) {
        lo = i > 1 ? d.a[i - 2].time + 1 : 0;
        hi = i + 2 < n ? d.a[i + 2].time - 1 : edge;
    } else {
        // A point stays strictly between its neighbours, which keeps the times in order: with
        // points at 10, 20 and 30 the middle one can go from 11 to 29. The first point has both
        // limits at its own time and moves only up and down.
        lo = i > 0 ? d.a[i - 1].time + 1 : d.a[0].time;
        hi = i == 0 ? d.a[0].time : hasNext ? d.a[i + 1].time - 1 : edge;
    }
    // Relative dragging starts from these values at each step, so what the clamp cut off comes
    // back when the mouse returns.
    const RVP_ATOM saved = d.a[i];
    const float savedNext = hasNext ? d.a[i + 1].value : 0;

    // The button is already up: there is nothing to drag, and a plain click still delivers its new
    // point.
    if (!CP_MOUSE_BUTTON()) return d.commit() ? 1 : 0;

    CPGDI *win = context->gdi ? context->gdi : CP_VIEW_GET_GDI(context->view);
    const int16_t w = int16_t(r.right - r.left), ht = int16_t(r.bottom - r.top);
    CPGDI snap{}, work{};
    const uint16_t format = GDI_FORMAT_OF_DEPTH(win ? win->depth : 32);
    if (!win || !GDI_NEW(&snap, uint16_t(w), uint16_t(ht), format, 0)) {
        // Without an off-screen buffer there is no drag, but a point just inserted still reaches
        // the track.
        if (inserted) d.commit();
        return 0;
    }
    if (!GDI_NEW(&work, uint16_t(w), uint16_t(ht), format, 0)) {
        GDI_DISPOSE(&snap);
        if (inserted) d.commit();
        return 0;
    }
    const CP_RECT local{0, 0, ht, w};
    // Each step starts again from this picture of the window, so nothing of the previous step
    // remains.
    GDI_COPYBITS_EXTENDED(win, nullptr, &snap, r, local, 0, 0, nullptr, nullptr);
    CU_SET(segment ? RVP_CURSOR_SEGMENT : RVP_CURSOR_POINT);
    RVP_DRAG_INFO info{uint8_t(segment), saved.time, saved.time, saved.value, saved.value};
    if (box) GDI_SET_TEXT_SPECS(&work, win->fontName, 0, kBoxTextSize);
    const CP_RGB curve{context->red, context->green, context->blue};
    // The redraw begins at the neighbour before the limits; with the middle of 10, 20 and 30
    // dragged it covers 10 to 30. A limit of 0 is kept, since the unsigned subtraction would wrap.
    const uint32_t from = lo == 0 ? 0 : lo - 1;

    bool aborted = false;
    {
        // Lives to the closing brace, so tracking has ended before the buffers are disposed of and
        // the cursor is reset.
        CP_MOUSE_TRACKING tracking;
        CP_POINT global{}, last = context->click;
        CP_VIEW_LOCAL_TO_GLOBAL_POINT(context->view, &context->click, &global);
        while (CP_MOUSE_STILLDOWN(&global)) {
            if ((aborted = CP_CORE_USER_ABORTED() != 0)) break;
            CP_POINT m{};
            CP_VIEW_GLOBAL_TO_LOCAL_POINT(context->view, &global, &m);
            bool changed = false;
            if (!segment) {
                // A mouse beyond the rectangle counts as being on its edge.
                const int16_t x = m.h < r.left ? r.left : m.h > r.right ? r.right : m.h;
                // The time is recomputed only after a sideways move. A purely vertical drag
                // therefore keeps the point's frame, even if the press was a pixel or two beside
                // it.
                if (x != last.h) {
                    last.h = x;
                    uint32_t f = d.frameAt(x);
                    f = f < lo ? lo : f > hi ? hi : f;
                    changed = f != d.a[i].time;
                    d.a[i].time = f;
                }
            }
            if (m.v != last.v) {
                last.v = m.v;
                const float v = d.valueAt(m.v);
                if (segment && relative) {
                    // Both ends move by the mouse's distance from the curve at the press: ends at
                    // 2 and 4 with the curve at 3 and the mouse at 5 become 4 and 6. Each end is
                    // clamped by itself, so the slope changes at a limit.
                    d.a[i].value = clampTo(saved.value + (v - d.clickCurve), d.props);
                    if (hasNext) d.a[i + 1].value = clampTo(savedNext + (v - d.clickCurve), d.props);
                    changed = true;
                } else if (const float c = clampTo(v, d.props); c != d.a[i].value) {
                    d.a[i].value = c;
                    // Without relative dragging the line goes flat, both ends taking the mouse's
                    // value.
                    if (segment && hasNext) d.a[i + 1].value = c;
                    changed = true;
                }
            }
            if (!changed) continue;
            GDI_COPYBITS_EXTENDED(&snap, nullptr, &work, local, local, 0, 0, nullptr, nullptr);
            const uint32_t to = lo == 0 ? (n > 1 ? d.a[1].time : 0) : hi + 1;
            _RVP_DRAW_ATOMS(d.a.data(), n, d.props, nullptr, &work, local, d.firstFrame, d.firstFrame + d.span,
                            from, to, nullptr, &curve,
                            RVP_DRAW_F_ENTER_GDI | RVP_DRAW_F_PARTIAL | (segment ? uint32_t(RVP_DRAW_F_SEGMENT) : 0u));
            if (box) {
                info.frame = d.a[i].time;
                info.value = d.a[i].value;
                uint8_t text[256];
                valueText(d, hook, info, text);
                CPGDISAVE save{};
                GDI_ENTER(&work, &save);
                // The buffer's origin is the rectangle's top left corner, so the mouse is shifted
                // to match.
                drawValueBox(&work, local, CP_POINT{int16_t(m.v - r.top), int16_t(m.h - r.left)}, text);
                GDI_LEAVE(&work, &save);
            }
            // The window receives only the finished picture, in one copy.
            GDI_COPYBITS_EXTENDED(&work, nullptr, win, local, r, 0, 0, nullptr, nullptr);
        }
        // Catches an abort that came after the loop's last check.
        if (!aborted) aborted = CP_CORE_USER_ABORTED() != 0;
    }
    GDI_DISPOSE(&work);
    GDI_DISPOSE(&snap);
    CU_RESET();
    if (aborted) {
        // The track never saw the copy: it is as it was before the press.
        if (flags) *flags |= RVP_CLICK_F_CANCELLED;
        return 0;
    }
    return d.commit() ? 1 : 0;
}
