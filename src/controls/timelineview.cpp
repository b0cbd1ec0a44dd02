/*
 * timelineview.cpp -- the timeline's picture: time <-> x, the scale, the
 * track rows, header and footer, and the selection and locator drawn over
 * the rows after each pass of the row view.
 *
 * The locator never redraws rows: the strip under it is saved in
 * locatorBg before the line is drawn and copied back before it moves.
 */
#include "controls/timelineview.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/datetext.h"
#include "core/resources.h"
#include "core/shell.h"
#include "core/smpte.h"
#include "core/strings.h"
#include "draw/draw.h"
#include "draw/pixels.h"
#include "gui/view.h"
#include "gui/viewdraw.h"
#include "gui/wind.h"

namespace {

// Tick steps in frames, per SMPTE format (index 0..8).
constexpr uint32_t kSteps24[27] = {1, 2, 6, 12, 24, 48, 120, 240, 480, 720, 1440, 2880, 7200, 14400,
                                   21600, 43200, 86400, 172800, 432000, 864000, 2073600, 4147200, 10368000,
                                   20736000, 41472000, 82944000, 165888000};
// Each row must stay in ascending order, because N_TIMELINE_SCALE_STEP takes the first entry that
// is large enough. In this row 25 is one second, 1500 a minute, 90000 an hour and 2160000 a day.
constexpr uint32_t kSteps25[27] = {1, 2, 5, 10, 25, 50, 125, 250, 500, 750, 1500, 3000, 7500, 15000,
                                   22500, 45000, 90000, 180000, 450000, 900000, 2160000, 4320000, 10800000,
                                   21600000, 43200000, 86400000, 172800000};
constexpr uint32_t kSteps30[27] = {1, 2, 6, 15, 30, 60, 150, 300, 600, 900, 1800, 3600, 9000, 18000,
                                   27000, 54000, 108000, 216000, 540000, 1080000, 2592000, 5184000, 12960000,
                                   25920000, 51840000, 103680000, 207360000};
// The last entry, 3456000000, is beyond a signed 32-bit value, so steps have to stay uint32_t
// wherever they are passed on.
constexpr uint32_t kSteps100[27] = {1, 5, 25, 50, 100, 200, 500, 1000, 2000, 3000, 6000, 12000, 30000,
                                    60000, 90000, 180000, 360000, 720000, 1800000, 3600000, 43200000, 86400000,
                                    216000000, 432000000, 864000000, 1728000000, 3456000000u};
constexpr uint32_t kSteps60[27] = {1, 4, 12, 30, 60, 120, 300, 600, 1200, 1800, 3600, 7200, 18000, 36000,
                                   54000, 108000, 216000, 432000, 1080000, 2160000, 2592000, 10368000, 25920000,
                                   51840000, 103680000, 207360000, 414720000};
constexpr uint32_t kSteps50[27] = {1, 4, 10, 25, 50, 100, 250, 500, 1000, 1500, 3000, 6000, 15000, 30000,
                                   45000, 90000, 180000, 360000, 900000, 1800000, 4320000, 8640000, 21600000,
                                   43200000, 86400000, 172800000, 345600000};
// Indexed by the SMPTE format number. Formats 2, 3 and 8 share the 30 row, and 5 and 6 share the
// 60 row.
constexpr const uint32_t *kStepRows[9] = {kSteps24, kSteps25, kSteps30, kSteps30, kSteps100,
                                          kSteps60, kSteps60, kSteps50, kSteps30};

constexpr int16_t kBand = 11;   // the locator band's height

// Clamped at zero because a name column wider than the area would otherwise wrap to a huge
// unsigned width.
uint16_t timeWidth(const N_TIMELINE *tl) { return uint16_t(std::max(0, tl->areaWidth - tl->nameWidth)); }

// Frames per pixel; a time area under 2 pixels counts as 2.
double framesPerPixel(const N_TIMELINE *tl)
{
    // Divides by the gaps between pixels, not by the pixel count: 8000 frames over 801 pixels give
    // exactly 10 frames per pixel.
    return double(tl->visibleFrames) / double(std::max(1, timeWidth(tl) - 1));
}

CPT visibleEnd(const N_TIMELINE *tl)
{
    CPT e = tl->visibleStart;
    CPT_ADD_FRAMES(&e, tl->visibleFrames);
    return e;
}

uint32_t timeOfDay(const CPT &t)
{
    // The day number is dropped here, so the result counts from midnight.
    // N_TIMELINE_SCALE_FIRST_TICK needs that to align ticks to the clock.
    const SMPTERec tc = CPT_TC(&t);
    return SMPTE_TIME2FRAMES(&tc);
}

CPVIEW *viewOf(const N_TIMELINE *tl) { return tl->paneWindow ? tl->paneWindow->view : nullptr; }

// The rows' rectangle in the drawing context the row view draws into.
CP_RECT rowsRect(const N_TIMELINE *tl) { return tl->rv.offPresent ? tl->rv.offRowsRect : tl->rv.rowsRect; }
CP_RECT headerRect(const N_TIMELINE *tl) { return tl->rv.offPresent ? tl->rv.offHeaderRect : tl->rv.headerRect; }

// Notes a part of the buffer drawn outside a pass of the row view.
void touch(N_TIMELINE *tl, const CP_RECT &r)
{
    // Empty rectangles are dropped so that they cannot stretch the area that _N_TIMELINE_SHOW
    // later copies to the window.
    if (r.left >= r.right || r.top >= r.bottom) return;
    if (DRW_EMPTYRECT(&tl->touched)) tl->touched = r;
    else DRW_UNIONRECT(&tl->touched, &r, &tl->touched);
}

void drawScale(N_TIMELINE *tl, bool header, CP_RECT r)
{
    CPGDI *g = N_RV_GET_GDI(&tl->rv);
    CPT end = visibleEnd(tl);
    // The owner is told before the ticks are drawn and even without a drawing context. It receives
    // the address of this function's own copy of r, so a change it makes there moves the ticks and
    // labels below but not the caller's rectangle.
    N_TIMELINE_SEND(tl, header ? N_TIMELINE_CODE('C') : N_TIMELINE_CODE('D'), 0, uintptr_t(viewOf(tl)),
                    uintptr_t(&r), uintptr_t(g), uintptr_t(&tl->visibleStart), uintptr_t(&end));
    if (!g) return;
    N_RV_SET_DRAW_COLOR(&tl->rv, 0, 1, 1, 1);
    const int32_t a = timeWidth(tl);
    // One label slot per 80 pixels. N_TIMELINE_SCALE_STEP divides the same way, and the two must
    // agree or the loop below runs out of ticks before the right edge.
    const int32_t n = std::max(1, a / 80);
    const uint32_t step = N_TIMELINE_SCALE_STEP(tl, a);
    CPT tick;
    N_TIMELINE_SCALE_FIRST_TICK(tl, step, &tick);
    CPT rel{};
    const bool relative = tl->relative;
    if (relative) {
        // rel starts as the relative form of the visible start and is moved on only when the first
        // tick lies after it. A day-scale tick at midnight may lie earlier and leaves rel as it
        // is.
        N_TIMELINE_CPT_ABSOLUTE_TO_RELATIVE(tl, &tl->visibleStart, &rel);
        // The relative labels run with the ticks from the same first offset.
        CPD d;
        if (CPT_COMPARE(&tick, &tl->visibleStart, &d) > 0) CPT_ADD_DURATION(&rel, &d);
    }
    const int16_t f = int16_t(ap.fontSize[0]);
    const int16_t b = (tl->flags & N_TIMELINE_LOCATOR_BAND) ? kBand : 0;
    const bool dayScale = tl->flags & N_TIMELINE_DAY_SCALE;
    bool first = true;
    int32_t lastDay = 0;
    for (int32_t i = 0; i < n + 1; i++) {
        int16_t x = 0;
        // Ticks outside the visible span are skipped but still advance the loop. The day scale's
        // first tick, at midnight, is often such a one.
        if (N_TIMELINE_TIME_TO_X(tl, &tick, &x) == 0) {
            // x already includes the name column, so r has to be the full-width cell and not just
            // the part above the tracks.
            const int16_t px = int16_t(r.left + x);
            if (header) {
                DRW_MOVETO(g, px, int16_t(r.bottom - 1));
                DRW_LINETO(g, px, int16_t(r.bottom - 6));
            } else {
                DRW_MOVETO(g, px, r.top);
                DRW_LINETO(g, px, int16_t(r.top + 5));
            }
            const CPT &shown = relative ? rel : tick;
            // The date appears at the first tick actually drawn and then only where the day
            // changes, which keeps labels from repeating it.
            if (!(tl->flags & N_TIMELINE_NO_DATES) && (first || shown.day != lastDay)) {
                uint8_t text[64];
                if (relative) N_TIMELINE_RELATIVE_DAY_TEXT(shown.day, text);
                else CPT_TO_FORMAT_STRING(&shown, reinterpret_cast<const uint8_t *>("\x0A" "dd-mm-yyyy"), text);
                // Baselines for a font size of 9 with the band on: the header's date sits 24
                // pixels above the bottom and its time code 13 above. In the footer the order is
                // reversed, with the time at top + 9 and the date at top + 20.
                const int16_t y = header ? int16_t(dayScale ? r.bottom - b - 2 : r.bottom - b - 4 - f)
                                         : int16_t(r.top + 2 * f + 2);
                DRW_MOVETO(g, int16_t(px + 4), y);
                DRW_STRING(g, text);
            }
            if (!dayScale) {
                uint8_t text[32];
                const SMPTERec tc = CPT_TC(&shown);
                SMPTE_TIME2STRING(&tc, text, 1);
                DRW_MOVETO(g, int16_t(px + 4), header ? int16_t(r.bottom - b - 2) : int16_t(r.top + f));
                DRW_STRING(g, text);
            }
            lastDay = shown.day;
            first = false;
        }
        // Tick and relative label advance by the same step, also for skipped ticks. Moving either
        // alone would put wrong labels on the marks.
        CPT_ADD_FRAMES(&tick, step);
        if (relative) CPT_ADD_FRAMES(&rel, step);
    }
}

void drawRow(N_TIMELINE *tl, uint16_t row, CP_RECT cell)
{
    // Rows that map to no track are left unpainted and send the owner nothing.
    const uint16_t k = N_TIMELINE_ROW_TO_TRACK(tl, row);
    if (k == N_TIMELINE_NO_ROW) return;
    const uint32_t id = tl->tracks[k].id;
    CPGDI *g = N_RV_GET_GDI(&tl->rv);
    CPVIEW *view = viewOf(tl);
    CP_RECT name = cell;
    name.right = int16_t(std::min<int32_t>(cell.left + tl->nameWidth, cell.right));
    if (g) CP_VIEW_APPEARANCE_ERASE_RECT_EXT(view, &name, g);
    // The owner's answer decides: only a return of exactly 1 asks for the standard name cell with
    // shadow and text. Any other value leaves the cell as the owner drew it.
    if (N_TIMELINE_SEND(tl, N_TIMELINE_M_DRAW_NAME, id, uintptr_t(view), uintptr_t(&name), uintptr_t(g)) == 1 && g) {
        CP_VIEW_APPEARANCE_SHADOWRECT_EXT(view, &name, 2, 0, 0, 1, 1, g);
        CP_VIEW_APPEARANCE_SET_PEN_EXT(view, 8, 1, 1, g);
        CP_RECT box = name;
        DRW_INSETRECT(&box, 4, 2);
        DRW_STRING_BOX(g, tl->tracks[k].name, box, 0);
    }
    CP_RECT content = cell;
    content.left = name.right;
    // Kept in the record because N_TIMELINE_STD_VIEW_GET_DRAW_RECT reads it while the owner
    // handles the draw message below.
    tl->contentRect = content;
    if (g && content.left < content.right) {
        CP_VIEW_APPEARANCE_SET_PEN_EXT(view, 5, 1, 1, g);
        DRW_PAINT_RECT(g, &content);
        if (tl->flags & N_TIMELINE_TRACK_LINES) {
            CP_VIEW_APPEARANCE_SET_PEN_EXT(view, 2, 1, 1, g);
            DRW_MOVETO(g, content.left, int16_t(content.bottom - 1));
            DRW_LINETO(g, int16_t(content.right - 1), int16_t(content.bottom - 1));
        }
    }
    CP_RECT oldClip{};
    // The earlier clip is remembered so that it can be put back after the track. The content clip
    // stops items that begin before the visible start from painting over the name column.
    const bool hadClip = g && GDI_GET_CLIP_RECT(g, &oldClip);
    if (g) GDI_SET_CLIP_RECT(g, &content);
    CPT end = visibleEnd(tl);
    // Opens N_TIMELINE_STD_VIEW_GET_DRAW_RECT for the owner. Outside this one message that
    // function refuses, since contentRect would belong to some other row.
    tl->contentDrawing = 1;
    N_TIMELINE_SEND(tl, N_TIMELINE_M_DRAW_TRACK, id, uintptr_t(view), uintptr_t(&tl->contentRect), uintptr_t(g),
                    uintptr_t(&tl->visibleStart), uintptr_t(&end));
    tl->contentDrawing = 0;
    if (g) {
        if (hadClip) GDI_SET_CLIP_RECT(g, &oldClip);
        else GDI_RESTORE_CLIP(g);
    }
}

// Whether the track of a row takes part in the selection drawing.
bool rowSelected(const N_TIMELINE *tl, uint16_t k)
{
    const N_TIMELINE_TRACK &t = tl->tracks[k];
    // While a tool gesture has its own track list, that list alone decides and the tracks'
    // selected state is ignored. A zero id ends the list early: with {7, 9, 0, 12} and a count of
    // 4, track 12 is never reached.
    if (tl->toolGesture && tl->gestureTracks && tl->gestureCount) {
        for (uint16_t i = 0; i < tl->gestureCount && tl->gestureTracks[i]; i++)
            if (tl->gestureTracks[i] == t.id) return true;
        return false;
    }
    return t.shown && t.selected;
}

}  // namespace

/* ---- mapping ---------------------------------------------------------------------- */

int32_t N_TIMELINE_TIME_TO_X(const N_TIMELINE *tl, const CPT *t, int16_t *x)
{
    // Returns -1 before the visible span, 0 within it and 1 after it, and writes x in all three
    // cases. x counts from the left edge of the track area, name column included.
    if (!tl || !t) return 0;
    const CPT end = visibleEnd(tl);
    // Both ends count as visible, so a time exactly at the visible end gives 0.
    const int32_t cls = CPT_COMPARE(t, &tl->visibleStart, nullptr) < 0 ? -1 : CPT_COMPARE(t, &end, nullptr) > 0 ? 1 : 0;
    CPD d;
    // d is used as a plain distance; the direction comes from cls when x is computed.
    CPT_COMPARE(&tl->visibleStart, t, &d);
    const SMPTE_FORMAT *fmt = SMPTE_GETIT();
    const SMPTERec tc = CPD_TC(&d);
    // Multiplied before dividing, in double: the end of the span lands on
    // the last pixel exactly (a float quotient of a quotient falls short).
    const double df = double(SMPTE_TIME2FRAMES(&tc)) + double(d.days) * (fmt ? fmt->perDay : 0.0);
    const double pixels = double(std::max(1, timeWidth(tl) - 1));
    double px = tl->visibleFrames ? df * pixels / double(tl->visibleFrames) : 0.0;
    // Keeps name width plus offset within int16_t, however far away the time is.
    px = std::min(px, double(32767 - tl->nameWidth));
    const int16_t p = int16_t(std::trunc(px));
    const int16_t n = int16_t(tl->nameWidth);
    // With a 100 pixel name column, 801 pixels of time area and 8000 visible frames, a time 4000
    // frames in gives p = 400 and x = 499. A time 4000 frames before the start gives x = -301.
    if (x) *x = cls < 0 ? int16_t(n - p - 1) : int16_t(n + p - 1);
    return cls;
}

void N_TIMELINE_X_TO_TIME(const N_TIMELINE *tl, int32_t dx, CPT *t)
{
    if (!tl || !t) return;
    CPT r = tl->visibleStart;
    // dx counts from the start of the time area, without the name column, and may be negative. At
    // 10 frames per pixel, 40 adds 400 frames and -5 takes off 50.
    const double f = std::trunc(framesPerPixel(tl) * dx);
    // The limit matters because converting a double beyond the uint32_t range is undefined.
    if (f >= 0) CPT_ADD_FRAMES(&r, uint32_t(std::min(f, 4294967295.0)));
    else CPT_SUB_FRAMES(&r, uint32_t(std::min(-f, 4294967295.0)));
    *t = r;
}

/* ---- scale ------------------------------------------------------------------------ */

uint32_t N_TIMELINE_SCALE_STEP(const N_TIMELINE *tl, int32_t a)
{
    if (!tl) return 1;
    const uint16_t format = SMPTE_GET_FORMAT();
    // An unknown format number falls back to row 1, the 25 table, instead of reading past the
    // array.
    const uint32_t *row = kStepRows[format < 9 ? format : 1];
    const int32_t n = std::max(1, a / 80);
    const uint32_t want = tl->visibleFrames / uint32_t(n);
    // Takes the smallest step not below the wanted one. For 8000 frames on 800 pixels in format 1,
    // n is 10, want is 800 and the result is 1500. The last entry serves when nothing is large
    // enough.
    for (int32_t i = 0; i < N_TIMELINE_SCALE_STEPS - 1; i++)
        if (row[i] >= want) return row[i];
    return row[N_TIMELINE_SCALE_STEPS - 1];
}

void N_TIMELINE_SCALE_FIRST_TICK(const N_TIMELINE *tl, uint32_t step, CPT *first)
{
    if (!tl || !first) return;
    CPT t = tl->visibleStart;
    if (tl->flags & N_TIMELINE_DAY_SCALE) {
        // The day scale starts at midnight of the visible day, which may lie before the visible
        // start.
        t = CPT{0, 0, 0, 0, t.day};
    } else if (step) {
        const uint32_t f = timeOfDay(t);
        // Rounds up to the next multiple of step since midnight: with step 1500, frame 1000 needs
        // 500 more. The outer remainder turns a full step into 0 when the start is already on a
        // multiple.
        const uint32_t up = (step - f % step) % step;
        CPT_ADD_FRAMES(&t, up);
    }
    *first = t;
}

void N_TIMELINE_RELATIVE_DAY_TEXT(int32_t day, uint8_t *text)
{
    if (!text) return;
    char buf[16];
    std::snprintf(buf, sizeof buf, "%d", day);
    STR_C2P(buf, text);
    // Day zero stays a bare "0"; other days get the word from the string list.
    if (day == 0) return;
    uint8_t word[256];
    GET_IND_STRING(word, int16_t(N_TIMELINE_STR_LIST), 1);
    // If the word is missing, or the joined text would exceed what a length byte can count, the
    // bare number stands.
    if (!word[0] || text[0] + 1 + word[0] > 255) return;
    // The length byte grows first, so the space lands just behind the digits: for "12" it goes to
    // text[3], and the word follows from text[4].
    text[++text[0]] = ' ';
    std::memcpy(text + 1 + text[0], word + 1, word[0]);
    text[0] = uint8_t(text[0] + word[0]);
}

void N_TIMELINE_HEADER_FOOTER_HEIGHTS(const N_TIMELINE *tl, uint16_t *header, uint16_t *footer)
{
    if (!tl) return;
    const uint16_t line = uint16_t(ap.fontSize[0] + 4);
    // Two lines hold date and time code; without dates, or with the day scale, only one of them is
    // drawn. drawScale's baselines rely on these heights. Font size 9 gives lines of 13, so 26 for
    // two and 37 with the band.
    const uint16_t lines = (tl->flags & (N_TIMELINE_NO_DATES | N_TIMELINE_DAY_SCALE)) ? 1 : 2;
    if (header) *header = uint16_t(lines * line + ((tl->flags & N_TIMELINE_LOCATOR_BAND) ? kBand : 0));
    if (footer) *footer = (tl->flags & N_TIMELINE_NO_FOOTER) ? 0 : uint16_t(lines * line);
}

/* ---- owner helpers ---------------------------------------------------------------- */

int32_t N_TIMELINE_STD_VIEW_CPT_IS_VISIBLE(N_TIMELINE *tl, const CPT *t, int16_t *x)
{
    if (!tl || !t) return 0;
    // x is filled in even when the answer is 0 and then holds a position outside the time area.
    return N_TIMELINE_TIME_TO_X(tl, t, x) == 0 ? 1 : 0;
}

int32_t N_TIMELINE_STD_VIEW_GET_DRAW_RECT(N_TIMELINE *tl, const CPT *first, const CPT *second, CP_RECT *out,
                                          uint32_t *flags)
{
    if (!tl || !first || !second || !out || !tl->contentDrawing) return 0;
    int16_t x1 = 0, x2 = 0;
    const int32_t c1 = N_TIMELINE_TIME_TO_X(tl, first, &x1);
    const int32_t c2 = N_TIMELINE_TIME_TO_X(tl, second, &x2);
    // Expects first not to be later than second. Only a span wholly after or wholly before the
    // visible time is refused; one that covers the entire view is accepted.
    if (c1 > 0 || c2 < 0) return 0;
    // x is relative to the track area; the content rectangle is in drawing
    // coordinates, whose left edge lies N pixels before the content's.
    const int16_t origin = int16_t(tl->contentRect.left - tl->nameWidth);
    CP_RECT r = tl->contentRect;
    r.left = int16_t(origin + x1);
    r.right = int16_t(origin + x2);
    // The caller sets the top bit to have the rectangle cut to the content. Bits 1 and 2 then
    // report a cut left and right side, so an item that began earlier returns 0x80000001. Without
    // the bit the rectangle may reach beyond the content.
    if (flags && (*flags & 0x80000000u)) {
        if (c1 < 0) {
            r.left = tl->contentRect.left;
            *flags |= 1;
        }
        if (c2 > 0) {
            r.right = tl->contentRect.right;
            *flags |= 2;
        }
    }
    *out = r;
    return 1;
}

void N_TIMELINE_STD_VIEW_MOVE_TO_LOCATOR(N_TIMELINE *tl, uint32_t onlyOutside)
{
    if (!tl) return;
    if (onlyOutside) {
        const CPT end = visibleEnd(tl);
        // The visible end is exclusive here, unlike in N_TIMELINE_TIME_TO_X, so a locator exactly
        // on it still causes the move.
        if (CPT_COMPARE(&tl->locator, &tl->visibleStart, nullptr) >= 0 && CPT_COMPARE(&tl->locator, &end, nullptr) < 0)
            return;
    }
    _N_TIMELINE_DEFAULT_START(tl);
    N_TIMELINE_REDRAW(tl, 0);
}

/* ---- selection and locator -------------------------------------------------------- */

void _N_TIMELINE_LOCATOR_FREE(N_TIMELINE *tl)
{
    if (tl && tl->locatorBgMade) GDI_DISPOSE(&tl->locatorBg);
    // Both flags are cleared together, so no later draw copies from the disposed buffer, and a
    // second call does nothing.
    if (tl) tl->locatorBgMade = tl->locatorSaved = 0;
}

void N_TIMELINE_DRAW_SELECTION_AND_LOCATOR(N_TIMELINE *tl, uint32_t restore, uint32_t selection)
{
    if (!tl || !tl->alive || !(tl->flags & N_TIMELINE_SELECT_TOOL) || !tl->rv.window) return;
    CPGDI *g = N_RV_GET_GDI(&tl->rv);
    if (!g) return;
    const CP_RECT rows = rowsRect(tl);
    const int16_t origin = rows.left;
    // The old strip goes back before anything else is drawn. Otherwise the inversion below would
    // act on the locator's pixels, and the next saved strip would contain the old line.
    if (restore && tl->locatorSaved && tl->locatorBgMade) {
        const CP_RECT &s = tl->savedLocatorRect;
        const CP_RECT src{0, 0, int16_t(s.bottom - s.top), int16_t(s.right - s.left)};
        GDI_COPYBITS_EXTENDED(&tl->locatorBg, nullptr, g, src, s, 0, 0, nullptr, nullptr);
        touch(tl, s);
        tl->locatorSaved = 0;
    }
    const uint32_t first = tl->rv.firstVisible;
    const uint16_t h = tl->rv.rowHeight ? tl->rv.rowHeight : 1;
    // The extra row covers one that is cut off at the bottom: 105 pixels at height 20 give 6.
    const uint32_t fit = uint32_t(std::max(0, rows.bottom - rows.top)) / h + 1;
    // Inverting is its own undo: calling again with the same range and rows removes the highlight.
    // Callers must therefore pass selection only when rows are fresh or when they mean to toggle
    // it.
    if (selection && CPT_COMPARE(&tl->selStart, &tl->selEnd, nullptr) != 0) {
        int16_t xs = 0, xe = 0;
        const int32_t cs = N_TIMELINE_TIME_TO_X(tl, &tl->selStart, &xs);
        const int32_t ce = N_TIMELINE_TIME_TO_X(tl, &tl->selEnd, &xe);
        // An end outside the view is pinned to the edge of the time area, so the name column is
        // never inverted.
        const int16_t left = int16_t(origin + (cs < 0 ? tl->nameWidth : cs > 0 ? tl->areaWidth : xs));
        const int16_t right = int16_t(origin + (ce < 0 ? tl->nameWidth : ce > 0 ? tl->areaWidth : xe));
        for (uint32_t r = first; r < tl->rv.rowCount && r < first + fit; r++) {
            const uint16_t k = N_TIMELINE_ROW_TO_TRACK(tl, uint16_t(r));
            if (k == N_TIMELINE_NO_ROW || !rowSelected(tl, k)) continue;
            const int16_t top = int16_t(rows.top + (r - first) * h);
            // The smaller x goes to the left, so a selection whose end lies before its start is
            // drawn as well.
            CP_RECT inv{int16_t(top - 1), std::min(left, right), int16_t(std::min<int32_t>(top + h, rows.bottom)),
                        std::max(left, right)};
            DRW_INVERT_RECT(g, &inv);
            touch(tl, inv);
        }
    }
    int16_t x = 0;
    if (N_TIMELINE_TIME_TO_X(tl, &tl->locator, &x) != 0) return;
    const bool band = tl->flags & N_TIMELINE_LOCATOR_BAND;
    const int16_t lx = int16_t(origin + x);
    const CP_RECT head = headerRect(tl);
    const uint32_t shownRows = tl->rv.rowCount > first ? tl->rv.rowCount - first : 0;
    // The line stops at the last existing row, not at the bottom of the area, when there are few
    // tracks.
    const int16_t lastRow = int16_t(std::min<int32_t>(rows.top + int32_t(std::min(shownRows, fit)) * h, rows.bottom));
    // Ten pixels wide from the header's top with the band, otherwise two pixels wide over the rows
    // alone. _N_TIMELINE_LOCATOR_MAKE uses the same widths.
    CP_RECT strip{int16_t(band ? head.top : rows.top - 1), int16_t(lx - (band ? 5 : 1)), rows.bottom,
                  int16_t(lx + (band ? 5 : 1))};
    const int16_t sw = int16_t(strip.right - strip.left), sh = int16_t(strip.bottom - strip.top);
    if (sw > 0 && sh > 0) {
        // A buffer that has become too small, for instance after the area grew, is replaced. If
        // that fails the line is still drawn, but there is no strip to copy back later.
        if (!tl->locatorBgMade || tl->locatorBg.bounds.right < sw || tl->locatorBg.bounds.bottom < sh) {
            _N_TIMELINE_LOCATOR_FREE(tl);
            tl->locatorBgMade = GDI_NEW(&tl->locatorBg, uint16_t(sw), uint16_t(sh), 6, 0) ? 1 : 0;
        }
        if (tl->locatorBgMade) {
            // Saved after the selection was inverted and before the line is drawn, so copying the
            // strip back leaves the highlight intact.
            GDI_COPYBITS_EXTENDED(g, nullptr, &tl->locatorBg, strip, CP_RECT{0, 0, sh, sw}, 0, 0, nullptr, nullptr);
            tl->savedLocatorRect = strip;
            tl->locatorSaved = 1;
            touch(tl, strip);
        }
    }
    GDI_SET_FORE_RGB(g, tl->locatorColour[0], tl->locatorColour[1], tl->locatorColour[2]);
    DRW_MOVETO(g, lx, int16_t(rows.top - 1));
    DRW_LINETO(g, lx, int16_t(std::max<int32_t>(rows.top - 1, lastRow - 1)));
    if (band) {
        const int16_t bottom = head.bottom;
        // Points are given vertical first: two corners 9 pixels above the header's bottom and the
        // tip on its lower edge at the locator.
        const CP_POINT arrow[3] = {{int16_t(bottom - 9), int16_t(lx - 5)}, {int16_t(bottom - 9), int16_t(lx + 5)},
                                   {bottom, lx}};
        CP_RECT clip{int16_t(head.top), head.left, head.bottom, head.right};
        GDI_SET_CLIP_RECT(g, &clip);
        DRW_PAINT_POLYPOINT(g, arrow, 3);
        GDI_RESTORE_CLIP(g);
    }
}

namespace {

// Whether the row view can be drawn into outside its own passes.
bool overlayReady(const N_TIMELINE *tl)
{
    return tl && tl->alive && tl->rv.window && tl->paneWindow && (tl->flags & N_TIMELINE_SELECT_TOOL);
}

// Enters the drawing context for its lifetime and leaves it at the end of the block.
// _N_TIMELINE_OVERLAY and _N_TIMELINE_RESELECT use an inner block so that it is left before
// _N_TIMELINE_SHOW copies the buffer.
struct BufferScope {
    CPGDI *g;
    CPGDISAVE save{};
    explicit BufferScope(N_TIMELINE *tl) : g(N_RV_GET_GDI(&tl->rv))
    {
        if (g) GDI_ENTER(g, &save);
    }
    ~BufferScope()
    {
        if (g) GDI_LEAVE(g, &save);
    }
};

}  // namespace

void _N_TIMELINE_SHOW(N_TIMELINE *tl)
{
    // Without an offscreen buffer the drawing went straight to its target and there is nothing to
    // copy.
    if (!tl || !tl->rv.window || !tl->rv.offPresent || DRW_EMPTYRECT(&tl->touched)) return;
    // Only what was touched goes to the window: the rows' part as dirty
    // rows, the header's part by redrawing nothing but copying it.
    tl->rv.dirty = tl->touched;
    tl->rv.offState |= N_RV_OS_ROWS;
    CP_RECT head{};
    if (DRW_SECTRECT(&tl->touched, &tl->rv.offHeaderRect, &head)) tl->rv.offState |= N_RV_OS_HEADER;
    // Emptied before the copy, so the next overlay collects its own area from nothing.
    tl->touched = CP_RECT{};
    _N_RV_COPY_GDI_TO_VIEW(&tl->rv);
}

void _N_TIMELINE_OVERLAY(N_TIMELINE *tl, uint32_t restore, uint32_t selection)
{
    if (!overlayReady(tl)) return;
    {
        BufferScope scope(tl);
        if (!scope.g) return;
        N_TIMELINE_DRAW_SELECTION_AND_LOCATOR(tl, restore, selection);
    }
    _N_TIMELINE_SHOW(tl);
}

void _N_TIMELINE_RESELECT(N_TIMELINE *tl, const CPT &oldStart, const CPT &oldEnd)
{
    if (!overlayReady(tl)) return;
    {
        BufferScope scope(tl);
        if (!scope.g) return;
        const CPT s = tl->selStart, e = tl->selEnd;
        // The old range is put in place briefly to invert it away, then the new one is drawn. tl
        // must already hold the new selection, and rowSelected must still name the rows that were
        // highlighted, or remains stay on screen.
        tl->selStart = oldStart;
        tl->selEnd = oldEnd;
        N_TIMELINE_DRAW_SELECTION_AND_LOCATOR(tl, 1, 1);
        tl->selStart = s;
        tl->selEnd = e;
        N_TIMELINE_DRAW_SELECTION_AND_LOCATOR(tl, 1, 1);
    }
    _N_TIMELINE_SHOW(tl);
}

void _N_TIMELINE_DRAG_FRAME(N_TIMELINE *tl, const CP_RECT *r, int32_t framed)
{
    if (!tl || !r || !tl->rv.window || r->left >= r->right || r->top >= r->bottom) return;
    BufferScope scope(tl);
    if (!scope.g) return;
    CP_RECT b = *r;
    // The caller's rectangle is in the window's coordinates; the offscreen buffer starts at the
    // element's corner, hence the shift.
    if (tl->rv.offPresent) DRW_OFFSETRECT(&b, int16_t(-tl->rv.elementRect.left), int16_t(-tl->rv.elementRect.top));
    // Only noted here. With an offscreen buffer the frame becomes visible at the next
    // _N_TIMELINE_SHOW, and a second call with the same arguments erases it.
    touch(tl, b);
    if (!framed) {
        DRW_INVERT_RECT(scope.g, &b);
        return;
    }
    const int16_t t = 2;
    // The four sides never overlap, since a corner inverted twice would vanish. For a frame 3
    // pixels high the top takes 2 rows, the bottom 1, and the empty left and right sides are
    // skipped below.
    const CP_RECT sides[4] = {
        {b.top, b.left, int16_t(std::min<int32_t>(b.top + t, b.bottom)), b.right},
        {int16_t(std::max<int32_t>(b.bottom - t, b.top + t)), b.left, b.bottom, b.right},
        {int16_t(b.top + t), b.left, int16_t(b.bottom - t), int16_t(std::min<int32_t>(b.left + t, b.right))},
        {int16_t(b.top + t), int16_t(std::max<int32_t>(b.right - t, b.left + t)), int16_t(b.bottom - t), b.right},
    };
    for (const CP_RECT &s : sides)
        if (s.top < s.bottom && s.left < s.right) DRW_INVERT_RECT(scope.g, &s);
}

int32_t _N_TIMELINE_LOCATOR_MAKE(N_TIMELINE *tl)
{
    if (!tl) return 0;
    const bool band = tl->flags & N_TIMELINE_LOCATOR_BAND;
    uint16_t header = 0, footer = 0;
    N_TIMELINE_HEADER_FOOTER_HEIGHTS(tl, &header, &footer);
    const CP_RECT area = tl->rv.window ? tl->rv.elementRect : CP_RECT{};
    const int32_t h = std::max(1, area.bottom - area.top) + (band ? header : 0);
    // An existing buffer is kept whatever its size; the drawing code replaces it when the strip no
    // longer fits.
    if (tl->locatorBgMade) return 1;
    tl->locatorBgMade = GDI_NEW(&tl->locatorBg, uint16_t(band ? 10 : 2), uint16_t(std::min(h, 4000)), 6, 0) ? 1 : 0;
    tl->locatorSaved = 0;
    return tl->locatorBgMade;
}

/* ---- the draw procedure ----------------------------------------------------------- */

void _N_TIMELINE_DRAW_PROC(N_RV *rv, uint16_t code, uint16_t row, uint16_t column, CP_RECT cell, uint32_t)
{
    auto *tl = reinterpret_cast<N_TIMELINE *>(rv ? rv->userData : 0);
    if (!tl) return;
    switch (code) {
    case N_RV_CODE_HEADER:
        // The whole timeline lives in column 0, so other columns draw nothing here or in the cases
        // below.
        if (column == 0) drawScale(tl, true, cell);
        break;
    case N_RV_CODE_FOOTER:
        if (column == 0 && !(tl->flags & N_TIMELINE_NO_FOOTER)) drawScale(tl, false, cell);
        break;
    case N_RV_CODE_CELL:
        if (column == 0) drawRow(tl, row, cell);
        break;
    case N_RV_CODE_DRAWN:
        tl->locatorSaved = 0;   // the pass painted over the old strip
        // Fresh rows carry no highlight, so the selection is inverted once and no strip is
        // restored.
        N_TIMELINE_DRAW_SELECTION_AND_LOCATOR(tl, 0, 1);
        break;
    default:
        break;
    }
}
