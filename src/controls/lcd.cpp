/*
 * lcd.cpp -- N_LC: the segment display element kind.
 *
 * Divisions, in order: glyphs, layout, drawing, values, the element hook
 * and construction. A cell is drawn as line segments with square pens of
 * thickness t (the pen draws below and right of its line); the geometry
 * of each segment is fixed by the segment table in drawGlyph.
 */
#include "controls/lcd.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/calendar.h"
#include "core/memory.h"
#include "core/message.h"
#include "core/shell.h"
#include "core/smpte.h"
#include "draw/draw.h"
#include "draw/gdi.h"
#include "draw/pen.h"
#include "gui/element.h"
#include "gui/elemvalue.h"
#include "gui/view.h"
#include "gui/viewdraw.h"
#include "gui/wind.h"
#include "platform/compositor.h"

/* ---------------------------------------------------------------- glyphs */

namespace {

constexpr uint16_t A = N_LC_S_A, B = N_LC_S_B, C = N_LC_S_C, D = N_LC_S_D, E = N_LC_S_E, F = N_LC_S_F,
                   G = N_LC_S_G, DP = N_LC_S_DP, GL = N_LC_S_GL, GR = N_LC_S_GR, UL = N_LC_S_UL, UR = N_LC_S_UR,
                   LL = N_LC_S_LL, LR = N_LC_S_LR;
// Half bars and diagonals that exist in text cells alone. N_LC_SEGMENTS strips them in the other
// modes, and drawCell adds them to the unlit background pattern in text mode.
constexpr uint16_t kTextOnly = GL | GR | UL | UR | LL | LR;
// The decimal point is left out of this set, so drawCell shows no unlit point behind a digit; it
// appears only when a code such as 18 lights it.
constexpr uint16_t kSevenSegments = A | B | C | D | E | F | G;

// Codes 0-28.
constexpr uint16_t kCodes[29] = {
    A | B | C | D | E | F,  B | C,          A | B | D | E | G,     A | B | C | D | G, B | C | F | G,
    A | C | D | F | G,      A | C | D | E | F | G, A | B | C, kSevenSegments,     A | B | C | D | F | G,
    A | B | C | E | F | G,  C | D | E | F | G, D | E | G,         B | C | D | E | G, A | D | E | F | G,
    A | E | F | G,          G,              0,                     DP,                B | C | E | F | G,
    E,                      0,              D | E | F,             C | E | G,         C | D | E | G,
    A | B | E | F | G,      0,              E | G,                 D | E | F | G,
};

// Letters A-Z (either case).
constexpr uint16_t kLetters[26] = {
    kCodes[10],               // A
    A | D | E | F | GL | UR | LR,  // B
    A | D | E | F,            // C
    kCodes[13],               // D
    A | D | E | F | GL,       // E
    A | E | F | GL,           // F
    A | C | D | E | F | GR,   // G
    kCodes[19],               // H
    kCodes[1],                // I
    B | C | D | E,            // J
    E | F | GL | UR | LR,     // K
    kCodes[22],               // L
    B | C | E | F | UL | UR,  // M
    A | B | C | E | F,        // N
    kCodes[0],                // O
    kCodes[25],               // P
    A | B | C | F | G,        // Q
    A | E | F | GL | UR | LR, // R
    kCodes[5],                // S
    D | E | F | GL,           // T
    B | C | D | E | F,        // U
    E | F | UR | LL,          // V
    B | C | E | F | LL | LR,  // W
    UL | UR | LL | LR,        // X
    UL | UR | LL,             // Y
    A | D | UR | LL,          // Z
};

} // namespace

// Codes below 29 index the table in any mode, and 0 to 15 give the hexadecimal digits, so numeric
// setters store plain digit values instead of characters. A code that matches no case, such as a
// space (32), lights nothing.
uint16_t N_LC_SEGMENTS(uint8_t code, uint8_t mode)
{
    const bool text = mode == N_LC_M_TEXT;
    uint16_t s = 0;
    if (code < 29) s = kCodes[code];
    else if (code >= '0' && code <= '9') s = text ? kCodes[code - '0'] : 0;
    else if (code >= 'A' && code <= 'Z') s = kLetters[code - 'A'];
    else if (code >= 'a' && code <= 'z') s = kLetters[code - 'a'];
    else if (code == '-') s = G;
    else if (code == '<') s = UR | LR;
    else if (code == '>') s = UL | LL;
    // In a seven-segment mode a letter keeps whatever it has among the plain segments: K is E, F,
    // GL, UR and LR, so only E and F stay lit.
    return text ? s : uint16_t(s & ~kTextOnly);
}

/* ---------------------------------------------------------------- layout */

static CPVIEW *viewOf(const N_LC *lc)
{
    // Gives null for a missing record, a record whose element was killed, or an element without a
    // window; windowDrawable relies on this to skip drawing.
    const CPELEMENT *e = lc ? lc->element : nullptr;
    return e && e->window ? e->window->view : nullptr;
}

static N_LC *recordOf(CPELEMENT *e)
{
    // The hook identifies the element's kind. Without this test the hook data of another kind of
    // element would be cast to a display record.
    return e && e->hook == _N_LC_ELEMENT_HOOK ? static_cast<N_LC *>(e->hookData) : nullptr;
}

static uint16_t dialogFontSize(void) { return ap.fontSize[0] ? ap.fontSize[0] : 9; }

static void setRect(CP_RECT &r, int32_t left, int16_t top, int32_t right, int16_t bottom)
{
    // CP_RECT is initialised in the order top, left, bottom, right, unlike this function's
    // arguments.
    r = CP_RECT{top, int16_t(left), bottom, int16_t(right)};
}

// Splits the element's rectangle into equal cells and, for time codes and dates, separator gaps,
// then narrows the rectangle to what they really cover. It runs for CP_EM_RECT and CP_EM_TITLE.
// The codes start afresh each time there are cells, while the element's value is left alone.
static void layout(N_LC *lc)
{
    CPELEMENT *e = lc->element;
    CP_RECT &r = e->rect;
    // A width set from outside replaces the remembered one; our own
    // narrowing to the cells' extent does not.
    if (r.right - r.left != lc->laidWidth) lc->width = int16_t(r.right - r.left);
    // Cells are computed from the remembered width, not the narrowed one, or repeated layouts
    // would keep shrinking the display. A time code of 8 cells in width 100 gets cells of 11 and
    // gaps of 2, 94 in total; starting again from 94 would give cells of 10.
    const int32_t W = lc->width, n = lc->cellCount, left = r.left;
    lc->sepCount = 0;
    if (n > 0) {
        if (lc->mode == N_LC_M_NUMBER || lc->mode == N_LC_M_TEXT) {
            const int32_t w = W / n;
            r.right = int16_t(left + n * w);
            for (int32_t i = 0; i < n; i++) setRect(lc->cells[i], left + i * w, r.top, left + (i + 1) * w, r.bottom);
            std::memset(lc->codes, N_LC_C_BLANK, sizeof lc->codes);
            // An empty number display starts with a single 0 at the right, as showNumber would
            // show the value zero.
            if (lc->mode == N_LC_M_NUMBER) lc->codes[n - 1] = 0;
        } else {
            int32_t s, w, gap;
            if (lc->mode == N_LC_M_DATE) {
                // Up to four cells hold one separator, more hold two. For 6 cells in width 100 the
                // width is divided by 7, giving cells of 14 and gaps of 14 / 2 - 1 = 6, so the row
                // covers 2 * 6 + 6 * 14 = 96.
                s = n < 5 ? 1 : 2;
                w = W / (n + (s == 2 ? 1 : 0));
                gap = w / 2 - 1;
            } else {
                // One separator between neighbouring pairs: 8 cells have 3, after cells 2, 4 and
                // 6. Three gaps are budgeted as one cell width, which is why a gap is about a
                // third of a cell.
                s = n / 2 - 1;
                w = W / (n + s / 3);
                gap = w / 3 - 1;
            }
            // A time code of one cell gives 1 / 2 - 1 = -1, which must not enter the extent as a
            // negative gap.
            if (s < 0) s = 0;
            r.right = int16_t(left + s * gap + n * w);
            int32_t x = left, placed = 0;
            for (int32_t i = 0; i < n; i++) {
                setRect(lc->cells[i], x, r.top, x + w, r.bottom);
                x += w;
                // A gap follows a complete pair of cells and never the last cell. A date gets none
                // beyond its fourth cell, so the four digits of a long year stay together.
                const bool gapAfter = (i + 1) % 2 == 0 && placed < s && i + 1 < n &&
                                      (lc->mode == N_LC_M_TIMECODE || i + 1 <= 4);
                if (gapAfter) {
                    setRect(lc->seps[placed++], x, r.top, x + gap, r.bottom);
                    x += gap;
                }
            }
            // Drawing loops run to this count, so it must be the number of rectangles filled in
            // above.
            lc->sepCount = uint16_t(placed);
            std::memset(lc->codes, 0, sizeof lc->codes);
        }
    }
    // Remembered so that the next layout can tell this narrowing from a width set by someone else.
    lc->laidWidth = int16_t(r.right - r.left);
    e->frameRect = CP_ELEMENT_FRAME_RECT(r);
    // This rectangle serves both hit testing and as the area passed to the monitor drawer in draw,
    // so it must enclose the title too. With a 9 point title it reaches 1 + 11 = 12 pixels above
    // the cells.
    e->hitRect = CP_RECT{int16_t(r.top - 1), int16_t(r.left - 1), int16_t(r.bottom + 1), int16_t(r.right + 1)};
    if (e->title[0]) e->hitRect.top = int16_t(e->hitRect.top - (dialogFontSize() + 2));
}

/* ---------------------------------------------------------------- drawing */

// The window shows drawing now: its view visible, not suspended (unless
// a drawing override is on).
static bool windowDrawable(const N_LC *lc)
{
    CPVIEW *v = viewOf(lc);
    if (!v || !CP_VIEW_IS_VISIBLE(v)) return false;
    return !(lc->element->window->flags & CP_WIND_F_SUSPENDED) || GDI_IS_OVERIDE();
}

static bool elementShown(const N_LC *lc)
{
    return (lc->element->flags & CP_ELEMENT_F_VISIBLE) && CP_VIEW_IS_VISIBLE(viewOf(lc));
}

static bool enabled(const N_LC *lc) { return (lc->element->flags & CP_ELEMENT_F_ENABLED) != 0; }

static void penSize(CPPEN *pen, int16_t size)
{
    // The mask names the size alone, so the zeroed colour in this record is not applied to the
    // pen.
    CPPENATTR a{};
    a.mask = CP_PEN_A_SIZE;
    a.size = uint16_t(size);
    CP_PEN_CHANGE(pen, &a);
}

static void line(CPGDI *g, int32_t h0, int32_t v0, int32_t h1, int32_t v1)
{
    DRW_MOVETO(g, int16_t(h0), int16_t(v0));
    DRW_LINETO(g, int16_t(h1), int16_t(v1));
}

// Draws the segments of `mask` in an inset cell with the selected pen of
// thickness t.
static void drawSegments(CPGDI *g, const CP_RECT &cell, int32_t t, uint16_t mask)
{
    // The pen extends t pixels right and down from its line, so segments on the right and bottom
    // edges are placed t inside them. For a cell 20 wide and 40 high with t = 3, D runs at y = 37
    // and B at x = 17, both ending flush with the cell.
    const int32_t x0 = cell.left, y0 = cell.top, x1 = cell.right, y1 = cell.bottom;
    // For any t of 1 or more, t - k is 1: a segment starts one pixel in from its corner whatever
    // the thickness. With width 20 and t = 3, A runs from x = 1 to 20 + 2 - 6 = 16, and the pen
    // then covers up to x = 19.
    const int32_t k = t > 1 ? t - 1 : 0;
    const int32_t ym = y0 + (y1 - y0) / 2 - t / 2, xm = x0 + (x1 - x0) / 2;
    if (mask & A) line(g, x0 + t - k, y0, x1 + k - 2 * t, y0);
    if (mask & G) line(g, x0 + t - k, ym, x1 + k - 2 * t, ym);
    if (mask & D) line(g, x0 + t - k, y1 - t, x1 + k - 2 * t, y1 - t);
    if (mask & F) line(g, x0, y0 + t - k, x0, ym + k - t);
    if (mask & E) line(g, x0, ym + t - k, x0, y1 + k - 2 * t);
    if (mask & B) line(g, x1 - t, y0 + t - k, x1 - t, ym + k - t);
    if (mask & C) line(g, x1 - t, ym + t - k, x1 - t, y1 + k - 2 * t);
    if (mask & DP) line(g, x0 + 2 * t - k, y1 - t, x0 + 3 * t - k, y1 - t);
    if (mask & GL) line(g, x0 + t - k, ym, xm - t, ym);
    if (mask & GR) line(g, x1 + k - 2 * t, ym, xm, ym);
    if (mask & UR) line(g, x1 + k - 2 * t, y0 + t - k, xm, ym);
    if (mask & LR) line(g, xm, ym, x1 + k - 2 * t, y1 + k - 2 * t);
    if (mask & UL) line(g, x0 + t - k, y0 + t - k, xm - t, ym);
    if (mask & LL) line(g, xm - t, ym, x0 + t - k, y1 + k - 2 * t);
}

// Repaints one cell completely: background, then the unlit segments, then the lit ones on top, so
// that lit segments win where they meet. A disabled display shifts one shade down: unlit segments
// take the background colour and lit ones the unlit colour.
static void drawCell(N_LC *lc, CPGDI *g, int32_t i)
{
    if (!elementShown(lc)) return;
    CP_RECT r = lc->cells[i];
    DRW_INSETRECT(&r, 2, 2);
    const bool text = lc->mode == N_LC_M_TEXT;
    // Thickness follows the inset cell width: 20 pixels give 20 / 5 + 1 = 5 for seven segments and
    // 20 / 16 + 1 = 2 for text, whose diagonals need finer lines. The added 1 keeps the pen from
    // reaching zero in narrow cells.
    const int32_t t = (r.right - r.left) / (text ? 16 : 5) + 1;
    // The pens are shared by the cells and separators, which use different thicknesses, so the
    // size is set again before drawing.
    penSize(lc->unlitPen, int16_t(t));
    penSize(lc->litPen, int16_t(t));
    const uint16_t all = text ? uint16_t(kSevenSegments | kTextOnly) : kSevenSegments;
    const uint16_t lit = N_LC_SEGMENTS(lc->codes[i], lc->mode);
    const bool on = enabled(lc);
    // The cell's old glyph goes under the background first.
    CP_PEN_SELECT(lc->bgPen, g);
    DRW_PAINT_RECT(g, &lc->cells[i]);
    CP_PEN_SELECT(on ? lc->unlitPen : lc->bgPen, g);
    if (!on) penSize(lc->bgPen, int16_t(t));
    drawSegments(g, r, t, uint16_t(all & ~lit));
    CP_PEN_SELECT(on ? lc->litPen : lc->unlitPen, g);
    drawSegments(g, r, t, lit);
    // The background pen also fills the rectangles, so it goes back to its thin size once it has
    // served for segments.
    if (!on) penSize(lc->bgPen, 1);
}

static void drawSeparator(N_LC *lc, CPGDI *g, int32_t i)
{
    if (!elementShown(lc)) return;
    const CP_RECT &s = lc->seps[i];
    const int32_t sw = s.right - s.left;
    const int16_t t = int16_t(sw / 5 + 1);
    const bool on = enabled(lc);
    // A display without the blink flag keeps its separators lit; with it they follow the phase
    // kept by blink. A disabled display never lights them.
    const bool lit = on && (!(lc->element->flags & N_LC_F_BLINK) || lc->blinkPhase);
    CP_PEN_SELECT(lc->bgPen, g);
    DRW_PAINT_RECT(g, &s);
    CPPEN *pen = lit ? lc->litPen : lc->unlitPen;
    penSize(pen, t);
    CP_PEN_SELECT(pen, g);
    if (lc->mode == N_LC_M_TIMECODE) {
        const int32_t mid = s.top + (s.bottom - s.top) / 2;
        // Centres the two dots of the colon in the upper and lower halves. For a separator from 0
        // to 40 that is 8 wide, the centres are 11 and 30, so the dots span 7 to 15 and 26 to 34.
        const int32_t cu = s.top + (mid - s.top) / 2 + 1, cl = mid + (s.bottom - mid) / 2;
        const CP_RECT up{int16_t(cu - sw / 2), s.left, int16_t(cu - sw / 2 + sw), s.right};
        const CP_RECT low{int16_t(cl - sw / 2), s.left, int16_t(cl - sw / 2 + sw), s.right};
        DRW_PAINT_OVAL(g, &up);
        DRW_PAINT_OVAL(g, &low);
    } else {
        CP_RECT r = s;
        DRW_INSETRECT(&r, 2, 2);
        if (!on) {
            CP_PEN_SELECT(lc->unlitPen, g);
            drawSegments(g, r, t, uint16_t(kSevenSegments & ~G));
        } else {
            drawSegments(g, r, t, G);
        }
    }
}

// The drawer draw passes for a full repaint. The whole rectangle is filled before the cells, which
// also clears any strip outside them, and the frame comes last so that cell backgrounds do not
// cover it.
static void drawAll(CPVIEW *view, int32_t colour, int16_t, void *data)
{
    N_LC *lc = static_cast<N_LC *>(data);
    CPELEMENT *e = lc->element;
    CPGDI *g = &view->gdi;
    if (e->title[0]) {
        GDI_SET_TEXT_SPECS(g, ap.fontName[0], 0, dialogFontSize());
        CP_VIEW_APPEARANCE_SET_PEN_EXT(view, 6, colour, enabled(lc) ? 1 : 0, g);
        DRW_MOVETO(g, int16_t(e->rect.left + 1), int16_t(e->rect.top - 4));
        DRW_STRING(g, e->title);
    }
    CP_PEN_SELECT(lc->bgPen, g);
    DRW_PAINT_RECT(g, &e->rect);
    for (int32_t i = 0; i < lc->cellCount; i++) drawCell(lc, g, i);
    for (int32_t i = 0; i < lc->sepCount; i++) drawSeparator(lc, g, i);
    // The two-bit frame style N_LC_INIT stored at bit 22. Styles 1 and 2 draw a frame, differing
    // in one argument; 0 and 3 draw none, and neither does a zero colour value.
    const uint32_t style = (e->flags & CP_ELEMENT_F_KINDFIELD) >> 22;
    if (colour && (style == 1 || style == 2))
        CP_VIEW_APPEARANCE_SHADOWRECT_EXT(view, &e->rect, 1, style == 2, 1, colour, enabled(lc) ? 1 : 0, g);
    // Leaves a standard pen selected instead of one of the record's own, which kill disposes of.
    CP_PEN_SELECT(CP_PEN_GET_STD(0), g);
}

// The lighter drawer used by blink: cells, title and frame stay untouched, so a phase change
// repaints the separators alone.
static void drawSeparators(CPVIEW *view, int32_t, int16_t, void *data)
{
    N_LC *lc = static_cast<N_LC *>(data);
    for (int32_t i = 0; i < lc->sepCount; i++) drawSeparator(lc, &view->gdi, i);
    CP_PEN_SELECT(CP_PEN_GET_STD(0), &view->gdi);
}

static void draw(N_LC *lc, CP_VIEW_MONITOR_DRAWER drawer)
{
    if (!windowDrawable(lc)) return;
    CPVIEW *v = viewOf(lc);
    CP_VIEW_DRAW_SCOPE d(v);
    CP_VIEW_MULTI_MONITOR_DRAW(v, lc->element->hitRect, drawer, lc);
}

// The common end of the value setters that change the cells. At most cellCount codes are taken and
// cells past n keep theirs. Only cells whose code changed are redrawn, which keeps a running time
// code cheap and steady.
void N_LC_SETVAL_BCD(N_LC *lc, const uint8_t *codes, uint32_t n)
{
    if (!lc || !lc->element || !codes) return;
    const uint32_t count = std::min<uint32_t>(n, lc->cellCount);
    if (!windowDrawable(lc)) {
        // Nothing can be drawn now, but the codes are kept so that the next full draw shows them.
        std::memcpy(lc->codes, codes, count);
        return;
    }
    CPVIEW *v = viewOf(lc);
    CP_VIEW_DRAW_SCOPE d(v);
    for (uint32_t i = 0; i < count; i++) {
        if (lc->codes[i] == codes[i]) continue;
        lc->codes[i] = codes[i];
        drawCell(lc, &v->gdi, int32_t(i));
    }
    CP_PEN_SELECT(CP_PEN_GET_STD(0), &v->gdi);
}

/* ---------------------------------------------------------------- values */

static uint32_t valueOf(const CPELEMENT *e) { return uint32_t(e->value); }

constexpr int16_t kVtOffset = 21;   // i32 frames added to time codes

// Shows `codes`, blank past `count`.
static void show(N_LC *lc, const uint8_t *codes, uint32_t count)
{
    // Sixteen is the largest cell count N_LC_INIT admits, so passing cellCount on reads inside
    // this buffer. Eight time code digits on 12 cells leave four blanks at the right; on 6 cells
    // the frames are cut off.
    uint8_t all[16];
    std::memset(all, N_LC_C_BLANK, sizeof all);
    std::memcpy(all, codes, std::min<uint32_t>(count, 16));
    N_LC_SETVAL_BCD(lc, all, lc->cellCount);
}

// Right-aligns the unsigned value with blanks before it. The test for zero follows the digit, so 0
// still shows one digit. A value too long loses its high digits: 12345 in three cells shows 345.
static void showNumber(N_LC *lc, uint32_t v)
{
    uint8_t codes[16];
    std::memset(codes, N_LC_C_BLANK, sizeof codes);
    for (int32_t i = lc->cellCount - 1; i >= 0; i--) {
        codes[i] = uint8_t(v % 10);
        v /= 10;
        if (v == 0) break;
    }
    N_LC_SETVAL_BCD(lc, codes, lc->cellCount);
}

static void pair(uint8_t *out, uint8_t b)
{
    // Keeps the two low decimal digits, so every result is a valid digit code: 123 gives 2 and 3.
    out[0] = uint8_t(b / 10 % 10);
    out[1] = uint8_t(b % 10);
}

static void showTimeCode(N_LC *lc, uint32_t word)
{
    uint8_t codes[8] = {};
    if (lc->mode != N_LC_M_TIMECODE) return show(lc, codes, 0);
    if (word == SMPTE_NO_TIME) {
        std::memset(codes, N_LC_C_DASH, sizeof codes);
    } else {
        SMPTERec tc = SMPTE_FROM_WORD(word);
        // The offset affects the display alone. The element's value stays the word that was set,
        // and that is what N_LC_GETVAL_SMPTE returns.
        if (lc->frameOffset) SMPTE_TIMEADD(&tc, lc->frameOffset);
        pair(codes, tc.hours);
        pair(codes + 2, tc.minutes);
        pair(codes + 4, tc.seconds);
        pair(codes + 6, tc.frames);
    }
    show(lc, codes, 8);
}

// Shows day, month and year: four year digits with 8 cells or more, otherwise two. The year 2024
// becomes the pairs 20 and 24, or just 24. Day number -1 stands for no date and shows dashes.
static void showDate(N_LC *lc, int32_t day)
{
    uint8_t codes[8];
    const bool longYear = lc->cellCount > 7;
    if (day == -1) {
        std::memset(codes, N_LC_C_DASH, sizeof codes);
        return show(lc, codes, longYear ? 8 : 6);
    }
    DT_DATE d{};
    d.gdn = day;
    DT_GDN_TO_DATE(&d);
    pair(codes, uint8_t(d.day));
    pair(codes + 2, uint8_t(d.month));
    const uint32_t y = uint16_t(d.year);
    if (longYear) {
        pair(codes + 4, uint8_t(y / 100 % 100));
        pair(codes + 6, uint8_t(y % 100));
    } else {
        pair(codes + 4, uint8_t(y % 100));
    }
    show(lc, codes, longYear ? 8 : 6);
}

static void setColour(N_LC *lc, const CP_RGB &c)
{
    CPELEMENT *e = lc->element;
    // Setting the present colour again costs no pen changes and no redraw.
    if (std::memcmp(&c, &e->kindColour, sizeof c) == 0) return;
    e->kindColour = c;
    CP_RGB unlit{}, bg{};
    GDI_FADE_RGB(&c, &unlit, e->variant == 1 ? 10 : 30);
    GDI_FADE_RGB(&c, &bg, 10);
    CPPENATTR a{};
    a.mask = CP_PEN_A_COLOR;
    a.color = c;
    CP_PEN_CHANGE(lc->litPen, &a);
    a.color = unlit;
    CP_PEN_CHANGE(lc->unlitPen, &a);
    a.color = bg;
    CP_PEN_CHANGE(lc->bgPen, &a);
    // Both lit and unlit segments changed colour while the codes did not, so N_LC_SETVAL_BCD would
    // find nothing to draw; a full repaint is needed.
    draw(lc, drawAll);
}

// Turns typed data into cell codes. The numeric, time and date types also store the element's
// value; raw codes, strings, colour and the frame offset leave it as it was. The data is copied
// out byte by byte, so it need not be aligned. Null data and unknown types do nothing.
static void setValue(N_LC *lc, int16_t type, const void *data)
{
    CPELEMENT *e = lc->element;
    if (!data) return;
    uint32_t u = 0;
    switch (type) {
    case CP_VT_S16:
    case CP_VT_U16: {
        uint16_t v;
        std::memcpy(&v, data, 2);
        e->value = int32_t(v);
        return showNumber(lc, v);
    }
    case CP_VT_S32:
    case CP_VT_U32:
        std::memcpy(&u, data, 4);
        e->value = int32_t(u);
        return showNumber(lc, u);
    case CP_VT_SMPTE:
        std::memcpy(&u, data, 4);
        e->value = int32_t(u);
        return showTimeCode(lc, u);
    case CP_VT_SMPTE2: {
        std::memcpy(&u, data, 4);
        e->value = int32_t(u);
        uint8_t codes[6];
        if (u == SMPTE_NO_TIME) {
            std::memset(codes, N_LC_C_DASH, sizeof codes);
        } else {
            // Three plain binary bytes, not packed decimal: 0x0C1E2D shows 12, 30, 45.
            pair(codes, uint8_t(u >> 16));
            pair(codes + 2, uint8_t(u >> 8));
            pair(codes + 4, uint8_t(u));
        }
        return show(lc, codes, 6);
    }
    case CP_VT_HEX: {
        std::memcpy(&u, data, 4);
        e->value = int32_t(u);
        uint8_t codes[8];
        // Takes the digits from the highest down. 0x1A2B gives 0, 0, 0, 0, 1, 10, 2, 11, and codes
        // 10 and 11 are the shapes of A and b in the code table.
        for (int i = 0; i < 8; i++) codes[i] = uint8_t((u >> (28 - 4 * i)) & 0xF);
        return show(lc, codes, 8);
    }
    case CP_VT_TC_DAY: {
        CP_VT_TC_DAY_REC t;
        std::memcpy(&t, data, sizeof t);
        // One record serves both kinds of display: a date takes the day, a time code display the
        // time. In the remaining modes the time code is stored as the value but the cells do not
        // change.
        if (lc->mode == N_LC_M_DATE) {
            e->value = int32_t(t.day);
            return showDate(lc, int32_t(t.day));
        }
        u = t.timeCode;
        e->value = int32_t(u);
        if (lc->mode == N_LC_M_TIMECODE) showTimeCode(lc, u);
        return;
    }
    case CP_VT_HEX2:
        // The caller must supply cellCount bytes here, since no length comes with the data.
        return N_LC_SETVAL_BCD(lc, static_cast<const uint8_t *>(data), lc->cellCount);
    case CP_VT_PSTR: {
        const uint8_t *s = static_cast<const uint8_t *>(data);
        uint8_t codes[16];
        std::memset(codes, ' ', sizeof codes);
        // The first byte is the length. Longer strings are cut to the cells, and shorter ones end
        // in spaces, which light no segments.
        std::memcpy(codes, s + 1, std::min<uint32_t>(s[0], lc->cellCount));
        return N_LC_SETVAL_BCD(lc, codes, lc->cellCount);
    }
    case CP_VT_COLOUR: {
        CP_RGB c;
        std::memcpy(&c, data, sizeof c);
        return setColour(lc, c);
    }
    case kVtOffset:
        // Nothing is redrawn: the new offset shows when the next time code is set.
        std::memcpy(&lc->frameOffset, data, 4);
        return;
    default:
        return;
    }
}

// The buffer needs cellCount + 1 bytes. It receives the cell codes as stored, so a number display
// yields values 0 to 9, not digit characters. With no cells the buffer is left untouched.
void N_LC_GETVAL_STR(const N_LC *lc, uint8_t *text)
{
    if (!lc || !text || lc->cellCount == 0) return;
    text[0] = lc->cellCount;
    std::memcpy(text + 1, lc->codes, lc->cellCount);
}

// The counterpart of setValue for fewer types; for the others the caller's buffer stays as it was.
// Raw codes need room for cellCount bytes.
static void getValue(N_LC *lc, int16_t type, void *data)
{
    const CPELEMENT *e = lc->element;
    if (!data) return;
    const uint32_t v = valueOf(e);
    switch (type) {
    case CP_VT_S16:
    case CP_VT_U16: {
        const uint16_t w = uint16_t(v);
        std::memcpy(data, &w, 2);
        return;
    }
    case CP_VT_S32:
    case CP_VT_U32:
    case CP_VT_SMPTE:
        std::memcpy(data, &v, 4);
        return;
    case CP_VT_HEX2:
        std::memcpy(data, lc->codes, lc->cellCount);
        return;
    case CP_VT_PSTR:
        return N_LC_GETVAL_STR(lc, static_cast<uint8_t *>(data));
    case CP_VT_COLOUR:
        std::memcpy(data, &e->kindColour, sizeof e->kindColour);
        return;
    default:
        return;
    }
}

void N_LC_SETVAL_LONG(N_LC *lc, uint32_t value)
{
    // Going through the element's message reaches setValue by way of the hook. The address of the
    // local parameter suffices because the data is copied out during the call.
    if (lc && lc->element) CP_ELEMENT_DISPATCH_MESSAGE(lc->element, CP_EM_SETVALUE, CP_VT_U32, &value, 0);
}

void N_LC_SETVAL_SMPTE(N_LC *lc, uint32_t timeCode)
{
    if (lc && lc->element) CP_ELEMENT_DISPATCH_MESSAGE(lc->element, CP_EM_SETVALUE, CP_VT_SMPTE, &timeCode, 0);
}

uint32_t N_LC_GETVAL_SMPTE(const N_LC *lc) { return lc && lc->element ? valueOf(lc->element) : 0; }

/* ---------------------------------------------------------------- the element hook */

static void blink(N_LC *lc)
{
    CPELEMENT *e = lc->element;
    if (!(e->flags & N_LC_F_BLINK)) return;
    uint8_t phase;
    if (lc->mode == N_LC_M_TIMECODE) {
        const uint32_t fps = uint32_t(gSMTPE[SMPTE_GET_FORMAT()].perSecond + 0.5f);
        // The low byte of a time code word is its frame number, so the colon is lit for the first
        // half of each second in step with the time shown. At 25 frames the limit is (25 + 1) / 2
        // = 13: frames 0 to 12 lit, 13 to 24 unlit. Adding 0.5 above rounds a rate such as 29.97
        // to 30.
        phase = (valueOf(e) & 0xFF) < (fps + 1) / 2 ? 1 : 0;
    } else {
        phase = gWIND_BLINK ? 1 : 0;
    }
    if (phase == lc->blinkPhase) return;
    lc->blinkPhase = phase;
    draw(lc, drawSeparators);
}

static void kill(N_LC *lc, CPELEMENT *e)
{
    CP_PEN_DISPOSE(lc->bgPen);
    CP_PEN_DISPOSE(lc->unlitPen);
    CP_PEN_DISPOSE(lc->litPen);
    lc->bgPen = lc->unlitPen = lc->litPen = nullptr;
    // Marks a record owned by the caller as dead: the public setters and getters that use the
    // element test this pointer and then do nothing.
    lc->element = nullptr;
    CP_ELEMENT_RELEASE_RECORD(e, lc);
    e->userData = nullptr;
    // Must stay last, as it frees the record itself. Only records N_LC_INIT allocated are freed; a
    // caller's own memory remains the caller's.
    if (lc->allocated) MEM_DISPOSE_PTR(&lc);
}

uint32_t _N_LC_ELEMENT_HOOK(CPELEMENT *e, int16_t msg, int16_t a, void *data, void *hookData)
{
    N_LC *lc = static_cast<N_LC *>(hookData);
    // A record tied to another element, or already killed, is ignored, so a stale hook pointer
    // cannot act on the wrong display.
    if (!e || !lc || lc->element != e || msg > CP_EM_RECT) return 0;
    switch (msg) {
    case CP_EM_DRAW:
        draw(lc, drawAll);
        return 0;
    case CP_EM_TRACK:
        return 1;
    case CP_EM_HITTEST: {
        const auto *pt = static_cast<const CP_POINT *>(data);
        return pt && DRW_POINT_IN_RECT(e->hitRect, *pt) ? 1 : 0;
    }
    case CP_EM_KILL:
        kill(lc, e);
        return 0;
    case CP_EM_IDLE:
        blink(lc);
        return 0;
    case CP_EM_SETVALUE:
        setValue(lc, a, data);
        return 0;
    case CP_EM_GETVALUE:
        getValue(lc, a, data);
        return 0;
    case CP_EM_TITLE:
    // A title change needs a layout too, because the hit rectangle grows upward when there is a
    // title.
    case CP_EM_RECT:
        layout(lc);
        return 0;
    default:
        return 0;
    }
}

/* ---------------------------------------------------------------- construction */

static CPPEN *newPen(const CP_RGB &c)
{
    CPPEN *p = CP_PEN_CREATE();
    if (!p) return nullptr;
    CPPENATTR a{};
    a.mask = CP_PEN_A_COLOR;
    a.color = c;
    CP_PEN_CHANGE(p, &a);
    return p;
}

// Turns an existing element of the window into a segment display. Pass a record to keep ownership
// of it, or null to have one allocated and freed at the kill. Returns null when the element does
// not exist or memory runs out. It lays the display out but does not draw it.
N_LC *N_LC_INIT(N_LC *rec, CPWIND *window, uint32_t index, uint8_t mode, uint8_t cellCount, const CP_RGB *colour,
                uint32_t frameStyle)
{
    char info[64];
    CPELEMENT *e = window ? CP_ELEMENT_FIND_BY_INDEX(window->elements, index) : nullptr;
    if (!e) {
        snprintf(info, sizeof info, "element %u", unsigned(index));
        CP_CORE_ERRORC(window ? "[LCD] no such element" : "[LCD] no window", 0, info);
        return nullptr;
    }
    // Made a display again: the old record goes as at a kill; the same
    // record handed in again only gives up its pens.
    if (N_LC *old = recordOf(e); old && old != rec) {
        _N_LC_ELEMENT_HOOK(e, CP_EM_KILL, 0, nullptr, old);
    } else if (old) {
        // The pens have to go before the record is cleared below, since clearing would lose the
        // pointers to them.
        CP_PEN_DISPOSE(old->bgPen);
        CP_PEN_DISPOSE(old->unlitPen);
        CP_PEN_DISPOSE(old->litPen);
        if (e->kindData == old) e->kindData = nullptr;
    }
    const bool allocate = rec == nullptr;
    if (allocate) {
        rec = static_cast<N_LC *>(MEM_NEW_PTR(sizeof(N_LC), MEM_F_ALLOC | MEM_F_CLEAR));
        if (!rec) {
            snprintf(info, sizeof info, "element %u", unsigned(index));
            CP_CORE_ERRORC("[LCD] no memory for the display", -108, info);
            return nullptr;
        }
    } else {
        std::memset(rec, 0, sizeof *rec);
    }
    rec->allocated = allocate ? 1 : 0;
    e->type = CP_ELEMENT_T_LCD;
    e->hook = _N_LC_ELEMENT_HOOK;
    e->control = rec;
    e->hookData = rec;
    e->userData = rec;
    if (allocate) e->kindData = rec;
    rec->element = e;
    e->flags = (e->flags & ~CP_ELEMENT_F_KINDFIELD) | ((frameStyle & 3u) << 22);
    rec->width = int16_t(e->rect.right - e->rect.left);
    // Equal widths tell the first layout that nobody has resized the element, so it works from the
    // width just stored.
    rec->laidWidth = rec->width;
    rec->mode = mode;
    // The limits protect the fixed code buffers: 16 is the size the number, string and show code
    // builds. A time code stops at 12 cells, which makes 12 / 2 - 1 = 5 separators.
    rec->cellCount = std::min<uint8_t>(cellCount, mode == N_LC_M_TIMECODE ? 12 : 16);
    rec->sepCount = 0;
    // Palettes by variant: 2 is the grey-green panel; the others derive
    // unlit and background from the segment colour.
    CP_RGB lit = colour ? *colour : CP_RGB{8191, 61439, 8191}, unlit{}, bg{};
    if (e->variant == 2) {
        lit = CP_RGB{27499, 27499, 23130};
        unlit = CP_RGB{46517, 52942, 48573};
        bg = CP_RGB{54998, 57054, 48573};
        // The element records the requested colour although the pens use the fixed palette.
        // Setting that same colour later therefore changes nothing; a different one replaces the
        // palette in setColour.
        e->kindColour = colour ? *colour : CP_RGB{8191, 61439, 8191};
    } else {
        GDI_FADE_RGB(&lit, &unlit, e->variant == 1 ? 10 : 30);
        GDI_FADE_RGB(&lit, &bg, 10);
        e->kindColour = lit;
    }
    rec->bgPen = newPen(bg);
    rec->unlitPen = newPen(unlit);
    rec->litPen = newPen(lit);
    // Runs layout through the hook, so the element link, mode, cell count and widths must be in
    // place before this.
    CP_ELEMENT_DISPATCH_MESSAGE(e, CP_EM_RECT, 0, nullptr, 0);
    return rec;
}
