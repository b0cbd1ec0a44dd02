/*
 * vumeter.cpp -- N_VU: the level meter element kind.
 *
 * Divisions, in order: pens and zones, layout, bar drawing, the analog
 * scale and needle, idle ballistics, the element hook and construction.
 *
 * Bar geometry (vertical; the horizontal bar is the same along x):
 * y0 = top, y1 = bottom, h = y1 - y0, R = full scale - minimum. LED rows
 * lie at even distances from y1 (y1, y1 - 2, ... down to y0), the black
 * gaps at odd ones. Row y shows min + R * (y1 - y) / h and is lit while
 * that value is below the shown level. The row of a value v is
 * y1 - h * (v - min) / R, moved up one pixel when its distance is odd.
 */
#include "controls/vumeter.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/memory.h"
#include "core/message.h"
#include "core/shell.h"
#include "draw/draw.h"
#include "draw/gdi.h"
#include "draw/pen.h"
#include "draw/pixels.h"
#include "gui/element.h"
#include "gui/elemvalue.h"
#include "gui/view.h"
#include "gui/viewdraw.h"
#include "gui/wind.h"
#include "platform/compositor.h"

/* ---------------------------------------------------------------- pens and zones */

static const CP_RGB kStdColours[6] = {
    {0, 65535, 0},     {0, 32767, 0},       // green lit, unlit
    {65535, 65535, 0}, {32767, 32767, 0},   // yellow
    {65535, 0, 0},     {32767, 0, 0},       // red
};
// Same order as kStdColours: the lit pen of a zone at an even index, its unlit pen right after it.
// N_VU::pens copies that pairing.
static CPPEN *sStdPens[6];

// The colour read back starts as black, which none of the six standard colours is, so a pen that
// reports nothing counts as different.
static bool samePenColour(const CPPEN *p, const CP_RGB &c)
{
    CP_RGB have{};
    CP_PEN_GET_ATTRIB(p, CP_PEN_A_COLOR, &have);
    return std::memcmp(&have, &c, sizeof c) == 0;
}

// The six shared pens, made on first use (and again after the pen layer
// was restarted).
static bool stdPens(void)
{
    bool ok = true;
    // The order of the tests matters: a pointer kept from before a restart of the pen layer may be
    // stale, so the pen is asked for its colour only once it is known to be live. One bad pen is
    // enough to have all six made again.
    for (int i = 0; i < 6; i++)
        ok = ok && sStdPens[i] && _CP_PEN_IS_LIVE(sStdPens[i]) && samePenColour(sStdPens[i], kStdColours[i]);
    if (ok) return true;
    for (int i = 0; i < 6; i++) {
        sStdPens[i] = CP_PEN_CREATE();
        if (!sStdPens[i]) return false;
        CPPENATTR a{};
        a.mask = CP_PEN_A_COLOR;
        a.color = kStdColours[i];
        CP_PEN_CHANGE(sStdPens[i], &a);
    }
    return true;
}

// Decides whether a pen may be disposed. Callers test for null first, because null would match a
// slot of sStdPens that is not filled yet.
static bool isStdPen(const CPPEN *p) { return std::find(sStdPens, sStdPens + 6, p) != sStdPens + 6; }

// Zone 0, 1 or 2 of a value.
static int zoneOf(const N_VU *vu, uint32_t v)
{
    // A level is the first value of the next zone. With levels 60, 80 and 100, 59 is in zone 0, 60
    // and 79 in zone 1, 80 and up in zone 2. With levels 60, 80 and 0 everything from 60 up stays
    // in zone 1.
    if (vu->level[2] && v >= vu->level[1]) return 2;
    if (vu->level[1] && v >= vu->level[0]) return 1;
    return 0;
}

// For example, an unlit row in zone 2 takes pens[5], a lit one pens[4].
static CPPEN *penOf(const N_VU *vu, uint32_t v, bool lit) { return vu->pens[2 * zoneOf(vu, v) + (lit ? 0 : 1)]; }

// The element keeps its value signed; the cast gives back the unsigned level that idle() stored.
static uint32_t shownOf(const CPELEMENT *e) { return uint32_t(e->value); }

/* ---------------------------------------------------------------- layout */

static uint16_t dialogFontSize(void) { return ap.fontSize[0] ? ap.fontSize[0] : 9; }

// The distance between the two edge lines. Both edges are drawn, so the bar covers one pixel line
// more than this.
static int32_t barLength(const N_VU *vu)
{
    const CP_RECT &r = vu->element->rect;
    return (vu->options & N_VU_O_HORIZONTAL) ? r.right - r.left : r.bottom - r.top;
}

// Runs on every rectangle or title message. The hit rectangle is rebuilt from the frame each time,
// so the room for the title does not add up over repeated calls.
static void layout(N_VU *vu)
{
    CPELEMENT *e = vu->element;
    CP_RECT &r = e->rect;
    // An analog meter is at least as wide as it is high: 40 x 60 becomes 60 x 60. This changes the
    // element's own rectangle, so its size must be read after the layout.
    if ((vu->options & N_VU_O_ANALOG) && r.right - r.left < r.bottom - r.top) r.right = int16_t(r.left + (r.bottom - r.top));
    e->frameRect = CP_ELEMENT_FRAME_RECT(r);
    e->hitRect = e->frameRect;
    if (e->title[0]) e->hitRect.top = int16_t(e->hitRect.top - (dialogFontSize() + 2));
    e->maximum = vu->level[2] ? vu->level[2] : vu->level[1] ? vu->level[1] : vu->level[0];
    const int64_t L = barLength(vu), range = int64_t(e->maximum) - vu->minimum;
    // The value of the highest even distance, so that a peak at full scale still lands on an LED
    // row. With a length of 101 and a range of 0 to 100 this is 100 * 100 / 101 = 99, which
    // distOf() puts at distance 99 and then moves to 100.
    vu->peakCeiling = L > 0 ? uint32_t(vu->minimum + (2 * (L / 2)) * range / L) : e->maximum;
}

/* ---------------------------------------------------------------- bar drawing */

static CPVIEW *viewOf(const N_VU *vu)
{
    // Accepts a missing record, element or window, so callers can ask before they have checked any
    // of these.
    const CPELEMENT *e = vu ? vu->element : nullptr;
    return e && e->window ? e->window->view : nullptr;
}

static bool drawable(const N_VU *vu)
{
    const CPELEMENT *e = vu->element;
    CPVIEW *v = viewOf(vu);
    if (!e || !v || !(e->flags & CP_ELEMENT_F_VISIBLE) || !CP_VIEW_IS_VISIBLE(v)) return false;
    // A view was found, so the window is known to exist here. A suspended window is painted only
    // while the drawing override is on.
    return !(e->window->flags & CP_WIND_F_SUSPENDED) || GDI_IS_OVERIDE();
}

namespace {

// Selects a pen only when it differs from the last one.
struct PenCache {
    CPGDI *gdi;
    // Null makes the first use() select its pen whatever the port had before. The cache holds only
    // as long as nothing else selects a pen on the same port, so drawBar() makes a new one for
    // each pass.
    CPPEN *last = nullptr;
    void use(CPPEN *p)
    {
        if (p != last) CP_PEN_SELECT(p, gdi);
        last = p;
    }
};

} // namespace

// The range R (never 0) and the bar's ends.
static int64_t rangeOf(const N_VU *vu)
{
    const int64_t R = int64_t(vu->element->maximum) - vu->minimum;
    // valueAt(), distOf() and drawNeedle() divide by this; a full scale at or below the minimum
    // would otherwise give zero or a negative divisor.
    return R > 0 ? R : 1;
}

// The inverse of distOf() apart from rounding: with a minimum of 0, a range of 100 and a length of
// 50, distance 10 stands for 20.
static uint32_t valueAt(const N_VU *vu, int64_t dist, int64_t len)
{
    return uint32_t(vu->minimum + (len > 0 ? rangeOf(vu) * dist / len : 0));
}

// Distance from the bar's start of the LED of value v (even for a
// vertical bar, odd for a horizontal one), within [lo, len].
static int64_t distOf(const N_VU *vu, uint32_t v, int64_t len, bool horiz)
{
    // Values below the minimum count as the minimum, which also keeps the subtraction from
    // wrapping.
    const int64_t above = v > vu->minimum ? int64_t(v) - vu->minimum : 0;
    int64_t d = len * above / rangeOf(vu);
    // With a range of 0 to 100 and a length of 50, value 35 gives 17: a horizontal bar keeps it, a
    // vertical one moves on to 18. The parity must agree with the gaps painted in fullPass(), or
    // an LED would be drawn over a gap.
    if (horiz ? (d % 2 == 0) : (d % 2 != 0)) d++;
    return std::clamp<int64_t>(d, horiz ? 1 : 0, len);
}

// One LED line at distance d from the bar's start.
static void led(N_VU *vu, PenCache &pc, int64_t d, int64_t len, bool forcedLit)
{
    const CP_RECT &r = vu->element->rect;
    const uint32_t v = valueAt(vu, d, len);
    // The zone comes from the row's own value and not from the shown level, so the lower rows keep
    // their colour when the level reaches a higher zone. forcedLit is for the peak mark, which may
    // lie above the level.
    pc.use(penOf(vu, v, forcedLit || v < shownOf(vu->element)));
    if (vu->options & N_VU_O_HORIZONTAL) {
        const int16_t x = int16_t(r.left + d);
        DRW_MOVETO(pc.gdi, x, r.top);
        DRW_LINETO(pc.gdi, x, r.bottom);
    } else {
        const int16_t y = int16_t(r.bottom - d);
        DRW_MOVETO(pc.gdi, r.left, y);
        DRW_LINETO(pc.gdi, r.right, y);
    }
}

// Leaves drawnLevel and drawnPeak as the record of what is on screen; the next incremental pass
// works out from them which rows to touch. The rows are painted first and the peak mark last,
// since the row loop may run over the mark.
static void drawBar(N_VU *vu, CPGDI *g)
{
    CPELEMENT *e = vu->element;
    const bool horiz = vu->options & N_VU_O_HORIZONTAL;
    const int64_t len = barLength(vu);
    const int64_t first = horiz ? 1 : 0;
    PenCache pc{g};
    const uint32_t shown = shownOf(e);
    if (vu->fullRedraw) {
        for (int64_t d = first; d <= len; d += 2) led(vu, pc, d, len, false);
    } else if (shown != vu->drawnLevel) {
        // The LEDs between the two levels, one more on each side.
        int64_t a = distOf(vu, vu->drawnLevel, len, horiz), b = distOf(vu, shown, len, horiz);
        // The level may have risen or fallen; the loop runs upwards in both cases.
        if (a > b) std::swap(a, b);
        // Steps of 2 keep the parity, so the loop stays on LED rows. The extra row on each side
        // covers the rounding between distOf() and valueAt(). With a range of 0 to 100 and a
        // length of 50, a vertical move from 33 to 60 spans 16 to 30, and rows 14 to 32 are
        // redrawn.
        a = std::max(first, a - 2);
        b = std::min(len, b + 2);
        for (int64_t d = a; d <= b; d += 2) led(vu, pc, d, len, false);
    }
    vu->drawnLevel = shown;
    if (vu->options & N_VU_O_PEAK) {
        // The old mark goes back to what its row shows without a peak: lit below the level, unlit
        // otherwise. A full redraw has just painted that row.
        if (vu->peak != vu->drawnPeak && !vu->fullRedraw) led(vu, pc, distOf(vu, vu->drawnPeak, len, horiz), len, false);
        // Drawn even when the peak has not moved, because the rows above may just have covered it.
        // A peak at or below the minimum has no mark.
        if (vu->peak > vu->minimum) led(vu, pc, distOf(vu, vu->peak, len, horiz), len, true);
        vu->drawnPeak = vu->peak;
    }
    vu->fullRedraw = 0;
}

/* ---------------------------------------------------------------- analog scale and needle */

static CP_RGB lightShade(void) { return ap.faceShade[2]; }
static CP_RGB midShade(void) { return ap.faceShade[3]; }
static CP_RGB darkShade(void) { return ap.faceShade[0]; }

static void fore(CPGDI *g, const CP_RGB &c) { GDI_SET_FORE_RGB(g, c.red, c.green, c.blue); }

// Angle 0 points straight up and positive angles turn to the right; v grows downwards, hence the
// minus. An angle of pi / 2 gives (cx + r, cy).
static void polar(double cx, double cy, double r, double angle, int16_t *h, int16_t *v)
{
    *h = int16_t(std::lround(cx + r * std::sin(angle)));
    *v = int16_t(std::lround(cy - r * std::cos(angle)));
}

// Draws the scale five times as large and shrinks it into vu->scale, which smooths the lines. It
// also leaves the angles, pivot and needle length that drawNeedle() uses, so it must have run
// before the needle is drawn.
static void renderScale(N_VU *vu)
{
    if (!vu->hasPictures) return;
    CPELEMENT *e = vu->element;
    const int32_t W = e->rect.right - e->rect.left, H = e->rect.bottom - e->rect.top;
    if (W <= 0 || H <= 0) return;
    CPGDI big{};
    if (!GDI_NEW(&big, uint16_t(5 * W), uint16_t(5 * H), 6, 0)) {
        CP_CORE_ERRORC("[VU] no memory for the scale", -108, nullptr);
        return;
    }
    // The pivot is centred and lies below the picture. For H = 60 it is at 15 * 25 = 375 in a
    // large picture 300 high, and the radius of 360 reaches up to 15, which is 3 pixels from the
    // top after shrinking. H / 4 is cut to a whole number first.
    const int32_t pivotH = 5 * W / 2, pivotV = (H / 4) * 25;
    const double L = std::trunc(6.0 * H);
    // The arc is symmetric about the vertical, so half scale points straight up. W = 100 and H =
    // 60 give atan2(-79.2, 60), about -53 degrees, and +53 at the other end.
    vu->startAngle = std::atan2(-double(W - 5) * W / (2.0 * H), double(H));
    vu->endAngle = -vu->startAngle;
    const double start = vu->startAngle, end = vu->endAngle;
    CPGDISAVE save{};
    GDI_ENTER(&big, &save);
    CP_PEN_SELECT(CP_PEN_GET_STD(0), &big);
    fore(&big, lightShade());
    // CP_RECT lists top, left, bottom, right, so the height comes before the width.
    const CP_RECT all{0, 0, int16_t(5 * H), int16_t(5 * W)};
    DRW_PAINT_RECT(&big, &all);
    // Ticks; those from level 1 up are red and joined at their outer ends.
    const uint32_t step = uint32_t(rangeOf(vu) / 11);
    const CP_RGB red{65535, 0, 0};
    int16_t prevH = 0, prevV = 0;
    bool havePrev = false;
    GDI_SET_PENSIZE(&big, 5, 5);
    // The arc is cut into 11 parts and its two ends get no tick. With a range of 0 to 100 the step
    // is 9; for a level 1 of 60, tick 6 (54) is still grey and tick 7 (63) is the first red one.
    for (int k = 1;; k++) {
        const double angle = start + k * (end - start) / 11;
        if (angle >= end) break;
        const uint32_t value = vu->minimum + uint32_t(k) * step;
        const bool isRed = value >= vu->level[0];
        int16_t h0, v0, h1, v1;
        polar(pivotH, pivotV, L - 30, angle, &h0, &v0);
        polar(pivotH, pivotV, L, angle, &h1, &v1);
        fore(&big, isRed ? red : midShade());
        DRW_MOVETO(&big, h0, v0);
        DRW_LINETO(&big, h1, v1);
        // The previous tick may be a grey one, so the red line starts one tick before the first
        // red tick.
        if (isRed && havePrev) {
            DRW_MOVETO(&big, prevH, prevV);
            DRW_LINETO(&big, h1, v1);
        }
        prevH = h1;
        prevV = v1;
        havePrev = true;
    }
    // The hub: a sector of radial lines.
    GDI_SET_PENSIZE(&big, 10, 10);
    fore(&big, midShade());
    // At least two spokes, since the angle below is divided by spokes - 1. The first lies on the
    // start angle and the last on the end angle.
    const int32_t spokes = std::max(2, W / 2);
    for (int32_t i = 0; i < spokes; i++) {
        const double angle = start + i * (end - start) / (spokes - 1);
        int16_t h, v;
        polar(pivotH, pivotV, 0.375 * L, angle, &h, &v);
        DRW_MOVETO(&big, int16_t(pivotH), int16_t(pivotV));
        DRW_LINETO(&big, h, v);
    }
    GDI_SET_PENSIZE(&big, 1, 1);
    // The title is drawn twice, the dark copy 5 units up and to the left, which is one pixel after
    // shrinking.
    if (e->title[0]) {
        GDI_SET_TEXT_SPECS(&big, ap.fontName[0], 4, 60);
        const int16_t tw = GDI_GET_TEXT_WIDTH(&big, e->title);
        fore(&big, darkShade());
        DRW_MOVETO(&big, int16_t((5 * W - tw) / 2 - 5), int16_t(5 * H / 2 + 20));
        DRW_STRING(&big, e->title);
        fore(&big, ap.field2);
        DRW_MOVETO(&big, int16_t((5 * W - tw) / 2), int16_t(5 * H / 2 + 25));
        DRW_STRING(&big, e->title);
    }
    GDI_LEAVE(&big, &save);
    const CP_RECT small{0, 0, int16_t(H), int16_t(W)};
    GDI_COPYBITS_EXTENDED(&big, nullptr, &vu->scale, all, small, 0, 0, nullptr, nullptr);
    GDI_DISPOSE(&big);
    // Back from the large picture to the size of vu->scale and vu->work.
    vu->pivotH = int16_t(pivotH / 5);
    vu->pivotV = int16_t(pivotV / 5);
    vu->needleLength = uint16_t(L / 5);
}

// Puts the picture together in vu->work and copies it to the view in one go, so the bare scale
// never shows between two needle positions. vu->scale itself is left without a needle and serves
// every later pass.
static void drawNeedle(N_VU *vu, CPGDI *g)
{
    if (!vu->hasPictures) return;
    CPELEMENT *e = vu->element;
    const int32_t W = e->rect.right - e->rect.left, H = e->rect.bottom - e->rect.top;
    const CP_RECT small{0, 0, int16_t(H), int16_t(W)};
    GDI_COPYBITS_EXTENDED(&vu->scale, nullptr, &vu->work, small, small, 0, 0, nullptr, nullptr);
    // The value starts at 0, which may be below the minimum; without this the unsigned difference
    // in the next line would wrap to a huge angle.
    const uint32_t shown = std::max(shownOf(e), vu->minimum);
    double angle = vu->startAngle + double(shown - vu->minimum) * (vu->endAngle - vu->startAngle) / double(rangeOf(vu));
    // Levels over the full scale rest at the end of the arc. With a range of 0 to 100, 25 lies a
    // quarter of the way along, at half the start angle.
    angle = std::min(angle, vu->endAngle);
    int16_t h, v;
    polar(vu->pivotH, vu->pivotV, vu->needleLength, angle, &h, &v);
    CPGDISAVE save{};
    GDI_ENTER(&vu->work, &save);
    CP_PEN_SELECT(CP_PEN_GET_STD(0), &vu->work);
    fore(&vu->work, midShade());
    // The shadow, one pixel down and to the right, goes first so that the needle covers it where
    // they cross.
    DRW_MOVETO(&vu->work, int16_t(vu->pivotH + 1), int16_t(vu->pivotV + 1));
    DRW_LINETO(&vu->work, int16_t(h + 1), int16_t(v + 1));
    fore(&vu->work, ap.text);
    DRW_MOVETO(&vu->work, vu->pivotH, vu->pivotV);
    DRW_LINETO(&vu->work, h, v);
    GDI_LEAVE(&vu->work, &save);
    GDI_COPYBITS_EXTENDED(&vu->work, nullptr, g, small, e->rect, 0, 0, nullptr, nullptr);
}

/* ---------------------------------------------------------------- drawing passes */

static void fullPass(CPVIEW *view, int32_t colour, int16_t, void *data)
{
    N_VU *vu = static_cast<N_VU *>(data);
    CPELEMENT *e = vu->element;
    CPGDI *g = &view->gdi;
    CP_PEN_SELECT(CP_PEN_GET_STD(0), g);
    DRW_PAINT_RECT(g, &e->rect);
    if (e->flags & CP_ELEMENT_F_KINDFIELD) {
        // One pixel larger at the bottom and right, because the bar also draws on those edge
        // lines.
        const CP_RECT f{e->rect.top, e->rect.left, int16_t(e->rect.bottom + 1), int16_t(e->rect.right + 1)};
        CP_VIEW_APPEARANCE_SHADOWRECT_EXT(view, &f, 1, 1, 1, colour, 1, g);
    }
    if (vu->options & N_VU_O_ANALOG) {
        // The title is part of the scale picture, so the picture is rendered again before the
        // needle is drawn over it.
        if (e->title[0]) renderScale(vu);
        drawNeedle(vu, g);
    } else {
        if (e->title[0]) {
            GDI_SET_TEXT_SPECS(g, ap.fontName[0], 0, dialogFontSize());
            CP_VIEW_APPEARANCE_SET_PEN_EXT(view, 6, colour, 1, g);
            DRW_MOVETO(g, int16_t(e->rect.left + 1), int16_t(e->rect.top - 4));
            DRW_STRING(g, e->title);
        }
        // The black gaps between the LEDs.
        CP_PEN_SELECT(CP_PEN_GET_STD(0), g);
        const CP_RECT &r = e->rect;
        if (vu->options & N_VU_O_HORIZONTAL) {
            // Gaps at even distances from the left leave the odd ones to the LEDs. The vertical
            // bar below starts at bottom - 1, so there the gaps are at the odd distances.
            for (int32_t x = r.left; x <= r.right; x += 2) {
                DRW_MOVETO(g, int16_t(x), r.top);
                DRW_LINETO(g, int16_t(x), r.bottom);
            }
        } else {
            for (int32_t y = r.bottom - 1; y >= r.top; y -= 2) {
                DRW_MOVETO(g, r.left, int16_t(y));
                DRW_LINETO(g, r.right, int16_t(y));
            }
        }
        // Set inside the pass and not once before it, because drawBar() clears it: each run of
        // this pass has just painted over the LEDs and needs all of them again.
        vu->fullRedraw = 1;
        drawBar(vu, g);
    }
    CP_PEN_SELECT(CP_PEN_GET_STD(0), g);
}

// Paints no background, title or gaps; it relies on a full pass having put them there.
static void barPass(CPVIEW *view, int32_t, int16_t, void *data)
{
    N_VU *vu = static_cast<N_VU *>(data);
    if (vu->options & N_VU_O_ANALOG) drawNeedle(vu, &view->gdi);
    else drawBar(vu, &view->gdi);
    CP_PEN_SELECT(CP_PEN_GET_STD(0), &view->gdi);
}

// The way to the screen for both passes; a meter that can't be seen is skipped here. drawBar()
// then doesn't run, so drawnLevel keeps the level last painted and the difference is not lost.
static void draw(N_VU *vu, CP_VIEW_MONITOR_DRAWER pass)
{
    if (!drawable(vu)) return;
    CPVIEW *v = viewOf(vu);
    CP_VIEW_DRAW_SCOPE d(v);
    CP_RECT r = vu->element->hitRect;
    // The edge lines at the bottom and right are drawn on, so the area takes in one pixel more
    // each way.
    r.bottom = int16_t(r.bottom + 1);
    r.right = int16_t(r.right + 1);
    CP_VIEW_MULTI_MONITOR_DRAW(v, r, pass, vu);
}

// Zones count from 1 here: zone 2 sets pens[2] to the colour and pens[3] to its faded form. The
// zone is the position on the scale, also when N_VU_O_SWAP has exchanged the standard colours.
void N_VU_SET_COLOR(N_VU *vu, int32_t zone, const CP_RGB *colour)
{
    if (!vu || !vu->element || !colour || zone < 1 || zone > 3) return;
    CP_RGB half{};
    GDI_FADE_RGB(colour, &half, 50);
    for (int i = 0; i < 2; i++) {
        CPPEN *&slot = vu->pens[2 * (zone - 1) + i];
        // The new pen is made before the old one goes, so a failure leaves the slot with the pen
        // it had. If only the second pen fails, the lit colour is already changed.
        CPPEN *p = CP_PEN_CREATE();
        if (!p) {
            CP_CORE_ERRORC("[VU] no memory for a pen", -108, nullptr);
            return;
        }
        CPPENATTR a{};
        a.mask = CP_PEN_A_COLOR;
        a.color = i == 0 ? *colour : half;
        CP_PEN_CHANGE(p, &a);
        // A standard pen is still in use by other meters; only a pen from an earlier call of this
        // function is disposed.
        if (slot && !isStdPen(slot)) CP_PEN_DISPOSE(slot);
        slot = p;
    }
    draw(vu, fullPass);
}

/* ---------------------------------------------------------------- idle ballistics */

static void idle(N_VU *vu)
{
    CPELEMENT *e = vu->element;
    const uint64_t T = vu->target, S = shownOf(e);
    // With a weight of 3 and a target of 100, a level of 0 goes to 25, then 43, then 57. A weight
    // of 0 jumps to the target in one pass, which is how a bar behaves until its weights are set.
    const uint64_t w = S < T ? vu->riseWeight : vu->fallWeight;
    // In 64 bits: the weighted sum of two u32 levels must not wrap.
    const uint32_t level = uint32_t((T + S * w) / (w + 1));
    if (level != S) {
        e->value = int32_t(level);
        e->flags |= N_VU_F_REDRAW;
    }
    CPT now{};
    CPT_GET_LAST(&now);
    if (vu->peak < level) {
        // The ceiling keeps the mark on a drawable row; the hold time starts again with every
        // rise.
        vu->peak = std::min(level, vu->peakCeiling);
        vu->holdEnd = now;
        CPT_ADD_SECONDS(&vu->holdEnd, vu->holdTime);
        e->flags |= N_VU_F_REDRAW;
    }
    if (e->flags & N_VU_F_REDRAW) {
        draw(vu, barPass);
        e->flags &= ~N_VU_F_REDRAW;
    }
    // Comes after the drawing, so the flag it sets stays up and the lowered mark is painted in the
    // next idle pass. The hold starts again, so during a long fall the mark comes down in steps,
    // one per hold time.
    if ((vu->options & N_VU_O_PEAK) && vu->peak > level && CPT_AFTER(&now, &vu->holdEnd)) {
        vu->peak = level;
        vu->holdEnd = now;
        CPT_ADD_SECONDS(&vu->holdEnd, vu->holdTime);
        e->flags |= N_VU_F_REDRAW;
    }
}

/* ---------------------------------------------------------------- the element hook */

static N_VU *recordOf(CPELEMENT *e)
{
    // hookData is taken for a meter record only when the hook is the meter's own; an element of
    // another kind may keep something else there.
    return e && e->hook == _N_VU_ELEMENT_HOOK ? static_cast<N_VU *>(e->hookData) : nullptr;
}

// Changes only the target; the shown level follows in idle(). The value is copied bytewise, so
// data needs no particular alignment. Unknown types leave the target as it is.
static void setTarget(N_VU *vu, int16_t type, const void *data)
{
    if (!data) return;
    switch (type) {
    case CP_VT_S16: {
        int16_t v;
        std::memcpy(&v, data, 2);
        vu->target = uint32_t(int32_t(v));
        return;
    }
    case CP_VT_U16: {
        uint16_t v;
        std::memcpy(&v, data, 2);
        vu->target = v;
        return;
    }
    case CP_VT_S32:
    case CP_VT_U32:
        std::memcpy(&vu->target, data, 4);
        return;
    default:
        return;
    }
}

// Gives the level on display, not the target, so a read straight after a set still returns the old
// level. The 16-bit types get the low 16 bits: 70000 reads as 4464.
static void getShown(const N_VU *vu, int16_t type, void *data)
{
    if (!data) return;
    const uint32_t v = shownOf(vu->element);
    if (type == CP_VT_S16 || type == CP_VT_U16) {
        const uint16_t w = uint16_t(v);
        std::memcpy(data, &w, 2);
    } else if (type == CP_VT_S32 || type == CP_VT_U32) {
        std::memcpy(data, &v, 4);
    }
}

// Returns 1 for a property it knows and 0 for missing data or an unknown id. Weights count from
// the next idle pass, the hold time from the next time a hold starts.
static uint32_t setProperty(N_VU *vu, int16_t id, const void *data)
{
    if (!data) return 0;
    switch (id) {
    case N_VU_P_COLOR1: case N_VU_P_COLOR1 + 1: case N_VU_P_COLOR1 + 2: {
        CP_RGB c;
        std::memcpy(&c, data, sizeof c);
        // Ids 21 to 23 become zones 1 to 3.
        N_VU_SET_COLOR(vu, id - N_VU_P_COLOR1 + 1, &c);
        return 1;
    }
    case N_VU_P_HOLD_SECONDS:
        std::memcpy(&vu->holdTime, data, 4);
        return 1;
    case N_VU_P_FALL_WEIGHT:
        std::memcpy(&vu->fallWeight, data, 2);
        return 1;
    case N_VU_P_RISE_WEIGHT:
        std::memcpy(&vu->riseWeight, data, 2);
        return 1;
    default:
        return 0;
    }
}

// The pictures and the pens of its own.
static void releaseOwned(N_VU *vu)
{
    // The flag and the pen slots are cleared as things are released, so a second call finds
    // nothing left to dispose.
    if (vu->hasPictures) {
        GDI_DISPOSE(&vu->scale);
        GDI_DISPOSE(&vu->work);
        vu->hasPictures = 0;
    }
    for (CPPEN *&p : vu->pens) {
        if (p && !isStdPen(p)) CP_PEN_DISPOSE(p);
        p = nullptr;
    }
}

// The memory goes last, and only if N_VU_INIT allocated it. A record that belongs to the caller
// stays behind with a null element, which makes the hook ignore it from then on.
static void kill(N_VU *vu, CPELEMENT *e)
{
    releaseOwned(vu);
    vu->element = nullptr;
    CP_ELEMENT_RELEASE_RECORD(e, vu);
    e->userData = nullptr;
    if (vu->allocated) MEM_DISPOSE_PTR(&vu);
}

uint32_t _N_VU_ELEMENT_HOOK(CPELEMENT *e, int16_t msg, int16_t a, void *data, void *hookData)
{
    N_VU *vu = static_cast<N_VU *>(hookData);
    // The record must point back at this element; that turns away a killed record and one that now
    // serves another element.
    if (!e || !vu || vu->element != e || msg > CP_EM_SETPROP) return 0;
    switch (msg) {
    case CP_EM_DRAW:
        draw(vu, fullPass);
        return 0;
    case CP_EM_TRACK:
        return 1;
    case CP_EM_HITTEST: {
        const auto *pt = static_cast<const CP_POINT *>(data);
        return pt && DRW_POINT_IN_RECT(e->hitRect, *pt) ? 1 : 0;
    }
    case CP_EM_KILL:
        kill(vu, e);
        return 0;
    case CP_EM_IDLE:
        idle(vu);
        return 0;
    case CP_EM_SETVALUE:
        setTarget(vu, a, data);
        return 0;
    case CP_EM_GETVALUE:
        getShown(vu, a, data);
        return 0;
    // A title needs a new layout too, as it adds room above the hit rectangle. Nothing is painted
    // here.
    case CP_EM_TITLE:
    case CP_EM_RECT:
        layout(vu);
        return 0;
    case CP_EM_SETPROP:
        return setProperty(vu, a, data);
    default:
        return 0;
    }
}

/* ---------------------------------------------------------------- construction */

N_VU *N_VU_INIT(N_VU *rec, CPWIND *window, uint32_t index, uint32_t options, uint32_t minimum, uint32_t level1,
                uint32_t level2, uint32_t level3)
{
    char info[64];
    CPELEMENT *e = window ? CP_ELEMENT_FIND_BY_INDEX(window->elements, index) : nullptr;
    if (!e || level1 == 0) {
        snprintf(info, sizeof info, "element %u level 1 %u", unsigned(index), unsigned(level1));
        CP_CORE_ERRORC(!e ? "[VU] no such element" : "[VU] level 1 is 0", 0, info);
        return nullptr;
    }
    // Tested before the old meter is touched, so on failure the element keeps the meter it had.
    if (!stdPens()) {
        CP_CORE_ERRORC("[VU] no memory for the meter pens", -108, info);
        return nullptr;
    }
    // Made a meter again: the old record goes as at a kill; the same
    // record handed in again only gives up its pens and pictures.
    if (N_VU *old = recordOf(e); old && old != rec) {
        _N_VU_ELEMENT_HOOK(e, CP_EM_KILL, 0, nullptr, old);
    } else if (old) {
        releaseOwned(old);
        if (e->kindData == old) e->kindData = nullptr;
    }
    const bool allocate = rec == nullptr;
    if (allocate) {
        rec = static_cast<N_VU *>(MEM_NEW_PTR(sizeof(N_VU), MEM_F_ALLOC | MEM_F_CLEAR));
        // By now a former meter on this element has already been killed, so this failure leaves
        // the element without one.
        if (!rec) {
            snprintf(info, sizeof info, "element %u", unsigned(index));
            CP_CORE_ERRORC("[VU] no memory for the meter", -108, info);
            return nullptr;
        }
    } else {
        // Has to come after releaseOwned() above: clearing the record first would lose the only
        // pointers to its pens and pictures.
        std::memset(rec, 0, sizeof *rec);
    }
    rec->allocated = allocate ? 1 : 0;
    e->type = CP_ELEMENT_T_METER;
    e->hook = _N_VU_ELEMENT_HOOK;
    e->control = rec;
    e->hookData = rec;
    e->userData = rec;
    if (allocate) e->kindData = rec;
    rec->element = e;
    // Clears the whole frame field and sets its lowest bit, which is enough for fullPass() to draw
    // the sunken frame.
    e->flags = (e->flags & ~CP_ELEMENT_F_KINDFIELD) | (1u << 22);
    rec->zones = int16_t(level3 ? 3 : level2 ? 2 : 1);
    rec->options = options;
    rec->minimum = minimum;
    rec->level[0] = level1;
    rec->level[1] = level2;
    rec->level[2] = level3;
    const bool swap = options & N_VU_O_SWAP;
    for (int z = 0; z < 3; z++) {
        // Swapping exchanges zones 0 and 2 and leaves the middle one: zone 0 takes the red pair,
        // indexes 4 and 5. Lit and unlit stay in order within a pair.
        const int from = swap ? 2 - z : z;
        rec->pens[2 * z] = sStdPens[2 * from];
        rec->pens[2 * z + 1] = sStdPens[2 * from + 1];
    }
    rec->peak = 0;
    e->value = 0;
    // Reaches layout() through the hook, so the hook, the back pointer, the options and the levels
    // must be set by now. It sets the full scale and may widen the rectangle, so the picture size
    // is read only afterwards.
    CP_ELEMENT_DISPATCH_MESSAGE(e, CP_EM_RECT, 0, nullptr, 0);
    if ((options & N_VU_O_PEAK) && rec->holdTime == 0) rec->holdTime = 2;
    if (options & N_VU_O_ANALOG) {
        // Each idle pass covers a quarter of the way up but only a seventh of the way down, so the
        // needle rises faster than it falls.
        rec->fallWeight = 6;
        rec->riseWeight = 3;
        const int32_t W = e->rect.right - e->rect.left, H = e->rect.bottom - e->rect.top;
        CPGDI *vg = CP_WIND_GET_GDI(window);
        const uint16_t fmt = vg && vg->pixelFormat ? vg->pixelFormat : 7;
        bool ok = W > 0 && H > 0 && GDI_NEW(&rec->scale, uint16_t(W), uint16_t(H), fmt, 0);
        if (ok && !GDI_NEW(&rec->work, uint16_t(W), uint16_t(H), fmt, 0)) {
            // The two pictures share one flag, so a scale without its work picture is given back
            // at once.
            GDI_DISPOSE(&rec->scale);
            ok = false;
        }
        if (!ok) {
            snprintf(info, sizeof info, "element %u %d x %d", unsigned(index), int(W), int(H));
            CP_CORE_ERRORC("[VU] no pictures for the analog meter", -108, info);
        }
        // Must be set before renderScale(), which does nothing without it. Lack of pictures is
        // reported but the meter is still returned; its full pass then paints just the background
        // and the frame.
        rec->hasPictures = ok ? 1 : 0;
        renderScale(rec);
    }
    return rec;
}
