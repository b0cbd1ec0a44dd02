/*
 * timelinemouse.cpp -- the timeline's mouse work, context menu, keys,
 * Edit commands and drops (see timelinemouse.h).
 *
 * Every loop takes the pointer where the movement test left it first (the
 * moves that crossed the threshold are already taken off the queue), then
 * polls the button with CP_MOUSE_STILLDOWN, reads the pointer
 * in the pane's view coordinates and yields once per pass, so idle work
 * and timers go on during a gesture. Selection changes go through the
 * selection properties, whose setters keep the fields and the inverted
 * selection on screen up to date; a pass ends by copying the row view's
 * buffer to the window.
 */
#include "controls/timelinemouse.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "controls/mousetrack.h"
#include "controls/slider.h"
#include "controls/timelinepane.h"
#include "controls/timelineview.h"
#include "core/core.h"
#include "core/input.h"
#include "core/message.h"
#include "core/shell.h"
#include "draw/draw.h"
#include "draw/gdi.h"
#include "gui/elemvalue.h"
#include "gui/menu.h"
#include "gui/view.h"
#include "gui/wind.h"
#include "platform/ticks.h"

namespace {

// Lets an address travel as a message argument. Many arguments point at locals of the sending
// function, so a receiver may use them only until the send returns.
uintptr_t ptr(const void *p) { return reinterpret_cast<uintptr_t>(p); }
int32_t cmp(const CPT &a, const CPT &b) { return CPT_COMPARE(&a, &b, nullptr); }

CPVIEW *viewOf(const N_TIMELINE *tl) { return tl->paneWindow ? tl->paneWindow->view : nullptr; }

// Turns a screen point into the view coordinates that rowsRect and the hit tests use. With no pane
// window there is no view, and the global point comes back unchanged.
CP_POINT mouseLocal(const N_TIMELINE *tl, CP_POINT global)
{
    CP_POINT local = global;
    if (CPVIEW *v = viewOf(tl)) CP_VIEW_GLOBAL_TO_LOCAL_POINT(v, &global, &local);
    return local;
}

// Left edge of the time area and right edge of the track area.
int16_t timeLeft(const N_TIMELINE *tl) { return int16_t(tl->rv.rowsRect.left + tl->nameWidth); }
int16_t areaRight(const N_TIMELINE *tl) { return tl->rv.rowsRect.right; }

// The time conversion takes pixels counted from the left edge of the time area.
// N_TIMELINE_TIME_TO_X works differently: its result counts from rowsRect.left with the name
// column included, so the two are not interchangeable without adding nameWidth.
CPT timeAt(const N_TIMELINE *tl, int16_t h)
{
    CPT t{};
    N_TIMELINE_X_TO_TIME(tl, h - timeLeft(tl), &t);
    return t;
}

// Limits the upper end only; a time before the range start passes through unchanged.
CPT atMost(const CPT &t, const CPT &limit) { return cmp(t, limit) > 0 ? limit : t; }

uint32_t viewID(const N_TIMELINE *tl)
{
    uint32_t id = 0;
    N_TIMELINE_GET_PROPERTY(const_cast<N_TIMELINE *>(tl), N_TIMELINE_P_VIEW, &id);
    return id;
}

void moved(N_TIMELINE *tl, const CPT *t, uint8_t dragging)
{
    N_TIMELINE_SEND(tl, N_TIMELINE_M_MOVED, 0, ptr(t), ptr(&dragging));
}

void setT(N_TIMELINE *tl, uint32_t id, const CPT &t, uint32_t redraw) { N_TIMELINE_SET_PROPERTY(tl, id, &t, redraw); }

// Frames of |dx| pixels of movement.
uint32_t stepFrames(const N_TIMELINE *tl, int32_t dx)
{
    // The width is kept at 2 or more so that the division by a - 1 below cannot be by zero.
    const int32_t a = std::max(2, tl->areaWidth - tl->nameWidth);
    // The fraction is cut off. With 300 visible frames over 601 pixels a pixel is worth half a
    // frame, so 1 pixel gives 0 and 3 pixels give 1. Callers must expect 0 and keep their old
    // pointer position then, or slow movement would be lost.
    return uint32_t(double(tl->visibleFrames) / double(a - 1) * std::abs(dx));
}

// Distance of one auto-scroll step: 300 visible frames with a divisor of 4 give 75. A divisor of 0
// counts as 1, which makes the step a whole page.
uint32_t autoStep(const N_TIMELINE *tl) { return tl->visibleFrames / (tl->stepDivisor ? tl->stepDivisor : 1); }

bool deadlinePassed(N_TIMELINE *tl)
{
    // The signed difference keeps the test right when the tick counter wraps. With a deadline of 5
    // and a counter still at 0xFFFFFFFE the difference is -7, so the deadline has not passed,
    // although a plain comparison would say it had.
    return int32_t(PLAT_TICKS() - tl->autoScrollDeadline) >= 0;
}
void rearm(N_TIMELINE *tl) { tl->autoScrollDeadline = PLAT_TICKS() + N_TIMELINE_AUTOSCROLL_TICKS; }

// Does not limit the new start itself. Callers test visibleStart against the range before the
// step, and some again after it to see whether the edge was reached.
void scrollBy(N_TIMELINE *tl, uint32_t frames, bool back)
{
    CPT s = tl->visibleStart;
    if (back) CPT_SUB_FRAMES(&s, frames);
    else CPT_ADD_FRAMES(&s, frames);
    setT(tl, N_TIMELINE_P_VISIBLE_START, s, 1);
}

CPT shifted(CPT t, uint32_t frames, bool back)
{
    if (back) CPT_SUB_FRAMES(&t, frames);
    else CPT_ADD_FRAMES(&t, frames);
    return t;
}

// The row under a view point, or N_TIMELINE_NO_ROW.
uint16_t rowAt(const N_TIMELINE *tl, CP_POINT p)
{
    // Only the vertical position is tested, so callers that care about left and right must check
    // p.h themselves. With rows starting at 40, a height of 20 and firstVisible 3, a point at 85
    // gives 45 / 20 + 3, row 5.
    const int32_t v = p.v - tl->rv.rowsRect.top;
    // Negative offsets must leave here, before the cast to unsigned would turn them into huge
    // rows, and a track height of 0 before the division.
    if (v < 0 || p.v >= tl->rv.rowsRect.bottom || !tl->trackHeight) return N_TIMELINE_NO_ROW;
    const uint32_t row = uint32_t(v) / tl->trackHeight + tl->rv.firstVisible;
    return row < tl->shownTracks ? uint16_t(row) : N_TIMELINE_NO_ROW;
}

CP_RECT rowBand(const N_TIMELINE *tl, uint16_t row)
{
    // The subtraction is signed, so a row above firstVisible gets a band above the rows rather
    // than a wrapped one. Row 5 with firstVisible 3, height 20 and a top of 40 spans 80 to 100.
    // The band includes the name column.
    const int16_t top = int16_t(tl->rv.rowsRect.top + (int32_t(row) - int32_t(tl->rv.firstVisible)) * tl->trackHeight);
    return CP_RECT{top, tl->rv.rowsRect.left, int16_t(top + tl->trackHeight), areaRight(tl)};
}

N_TIMELINE_CLICK_INFO clickInfo(N_TIMELINE *tl, uint16_t row, CP_POINT p, const CPT &t)
{
    N_TIMELINE_CLICK_INFO ci{};
    ci.view = viewOf(tl);
    ci.gdi = tl->rv.window ? N_RV_GET_GDI(&tl->rv) : nullptr;
    // Without a row the rectangle handed to the owner has no height, while its left and right
    // still mark the time area.
    const CP_RECT band = row == N_TIMELINE_NO_ROW ? CP_RECT{} : rowBand(tl, row);
    ci.rect = CP_RECT{band.top, timeLeft(tl), band.bottom, areaRight(tl)};
    ci.visibleStart = tl->visibleStart;
    ci.visibleEnd = shifted(tl->visibleStart, tl->visibleFrames, false);
    ci.time = t;
    ci.v = p.v;
    ci.h = p.h;
    return ci;
}

// Copies the row view's buffer to the window.
void showRows(N_TIMELINE *tl) { _N_TIMELINE_SHOW(tl); }

// Sets the moving end to t and keeps the selection in order (invariant 2).
void moveEnd(N_TIMELINE *tl, const CPT &t)
{
    if (tl->endMoves) {
        // A time equal to the start still belongs to the moving end, which gives an empty
        // selection and no swap of ends.
        if (cmp(t, tl->selStart) >= 0) {
            setT(tl, N_TIMELINE_P_SEL_END, t, 0);
            setT(tl, N_TIMELINE_P_LOCATOR, t, 0);
            return;
        }
        // The end has crossed the start, so the old start becomes the fixed end. With 100 to 200
        // selected and the end dragged to 80, the start goes to 80 first and the end then to 100.
        // In that order the start is never after the end, not even between the two calls.
        const CPT oldStart = tl->selStart;
        setT(tl, N_TIMELINE_P_SEL_START, t, 0);
        setT(tl, N_TIMELINE_P_SEL_END, oldStart, 0);
        tl->moving = &tl->selStart;
        tl->endMoves = 0;
        return;
    }
    if (cmp(t, tl->selEnd) < 0) {
        setT(tl, N_TIMELINE_P_SEL_START, t, 0);
        return;
    }
    // The mirror case: with 100 to 200 selected and the start dragged to 250, the end goes to 250
    // first and the start then to 200. A time equal to the end also lands here and makes the end
    // the moving one. The locator is set only in the branches that leave the end moving.
    const CPT oldEnd = tl->selEnd;
    setT(tl, N_TIMELINE_P_SEL_END, t, 0);
    setT(tl, N_TIMELINE_P_SEL_START, oldEnd, 0);
    setT(tl, N_TIMELINE_P_LOCATOR, t, 0);
    tl->moving = &tl->selEnd;
    tl->endMoves = 1;
}

/* ---- the locator band ----------------------------------------------------------------- */

int32_t band(N_TIMELINE *tl, CP_POINT p)
{
    tl->moving = &tl->selStart;
    tl->endMoves = 0;
    setT(tl, N_TIMELINE_P_SEL_COLLAPSE, timeAt(tl, p.h), 1);
    moved(tl, &tl->locator, 0);
    N_TIMELINE_SEND(tl, N_TIMELINE_M_BAND_PRESS, 0, ptr(&tl->locator));
    if (!CP_DRAG_TEST_MOUSE_MOVE()) return 0;
    CP_MOUSE_TRACKING tracking;
    tl->bandDrag = 1;
    // State 0 keeps the selection collapsed on the locator. Shift starts state 1, where the
    // selection stretches to the locator. Letting go of the modifiers gives state 2, and the next
    // pass sends the end message and enters state 3. From there the locator still follows the
    // pointer but the selection stays as it is.
    int state = 0;
    bool ended = false;
    int16_t lastH = p.h;
    CP_POINT g = ap.mouse;
    rearm(tl);
    // The yield at the end of a pass lets other code run, which may close the pane, so paneWindow
    // is tested again before each pass.
    for (bool down = true; down && tl->paneWindow; down = CP_MOUSE_STILLDOWN(&g)) {
        const CP_POINT m = mouseLocal(tl, g);
        bool changed = false;
        const bool left = m.h < timeLeft(tl), right = m.h >= areaRight(tl);
        if (left || right) {
            // Outside the time area the view moves a whole page at a time, paced by the deadline
            // and not by pointer movement, so holding the mouse still keeps it going.
            if (deadlinePassed(tl)) {
                rearm(tl);
                const CPT &limit = left ? tl->rangeStart : tl->rangeEnd;
                // The view can go no further, so the locator jumps to the limit once; after that
                // nothing changes and no more messages are sent.
                if (cmp(tl->visibleStart, limit) == 0) {
                    if (cmp(tl->locator, limit) != 0) {
                        setT(tl, N_TIMELINE_P_LOCATOR, limit, 0);
                        changed = true;
                    }
                } else {
                    CPT s = shifted(tl->visibleStart, tl->visibleFrames, left);
                    CPT loc = shifted(tl->locator, tl->visibleFrames, left);
                    // A page that would reach or pass the limit puts both view and locator on it.
                    // With the view starting at frame 900, 300 visible frames and a range end of
                    // 1000, the shifted start of 1200 becomes 1000, and so does the locator.
                    if (left ? cmp(s, limit) <= 0 : cmp(s, limit) >= 0) s = loc = limit;
                    setT(tl, N_TIMELINE_P_VISIBLE_START, s, 0);
                    setT(tl, N_TIMELINE_P_LOCATOR, loc, 0);
                    // Both properties were set without a redraw, so that this one call draws them
                    // together.
                    N_TIMELINE_REDRAW(tl, 0);
                    changed = true;
                }
                if (changed) moved(tl, &tl->locator, 1);
            }
        } else if (m.h != lastH) {
            const CPT t = atMost(timeAt(tl, m.h), tl->rangeEnd);
            if (cmp(t, tl->locator) != 0) {
                setT(tl, N_TIMELINE_P_LOCATOR, t, 0);
                moved(tl, &tl->locator, 1);
                changed = true;
            }
        }
        lastH = m.h;
        const uint16_t mods = CP_CORE_GET_MODKEYS();
        if (state == 0) {
            if (changed) setT(tl, N_TIMELINE_P_SEL_COLLAPSE, tl->locator, 0);
            if (mods & CP_MODKEY_SHIFT) {
                N_TIMELINE_SEND(tl, N_TIMELINE_M_BAND_RANGE, 0, 0, 0, 0, ptr(tl->moving));
                state = 1;
            }
        } else if (state == 1) {
            if (changed) moveEnd(tl, tl->locator);
            // Any modifier that is still down, not just Shift, keeps the range growing.
            if (!mods) state = 2;
        } else if (state == 2) {
            N_TIMELINE_SEND(tl, N_TIMELINE_M_BAND_ENDED, 0, 0, 0, 0, ptr(&tl->selStart), ptr(&tl->selEnd));
            ended = true;
            state = 3;
        }
        if (changed) _N_TIMELINE_PANE_SCROLLERS(tl);
        showRows(tl);
        CP_CORE_YIELD_TO_ALL();
    }
    tl->bandDrag = 0;
    // Covers a button released in state 0, 1 or 2, so the owner gets the end message once per
    // drag.
    if (!ended) N_TIMELINE_SEND(tl, N_TIMELINE_M_BAND_ENDED, 0, 0, 0, 0, ptr(&tl->selStart), ptr(&tl->selEnd));
    return 1;
}

/* ---- the tools ------------------------------------------------------------------------- */

void selectTool(N_TIMELINE *tl, uint32_t id, CPT t, int16_t pressH)
{
    const uint32_t answer = N_TIMELINE_SEND(tl, N_TIMELINE_M_SELECT_PRESS, id, 0, 0, 0, ptr(&t));
    if (answer != N_TIMELINE_A_EXTEND) {
        tl->moving = &tl->selEnd;
        tl->endMoves = 1;
        setT(tl, N_TIMELINE_P_SEL_COLLAPSE, t, 1);
        if (answer != N_TIMELINE_A_DEFAULT) return;
    } else {
        CPD ds, de;
        CPT_COMPARE(&t, &tl->selStart, &ds);
        CPT_COMPARE(&t, &tl->selEnd, &de);
        // With 100 to 200 selected, a press at 130 is 30 from the start and 70 from the end, so
        // the start moves. At 150 the distances are equal and the start wins.
        const bool startNearer = CPD_TO_CPUInt64(&ds) <= CPD_TO_CPUInt64(&de);
        tl->moving = startNearer ? &tl->selStart : &tl->selEnd;
        tl->endMoves = startNearer ? 0 : 1;
        moveEnd(tl, t);
    }
    CP_MOUSE_TRACKING tracking;
    tl->toolGesture = 1;
    CP_POINT g = ap.mouse;
    int16_t lastH = pressH;
    rearm(tl);
    for (bool down = true; down && tl->paneWindow; down = CP_MOUSE_STILLDOWN(&g)) {
        const CP_POINT m = mouseLocal(tl, g);
        if (m.h < timeLeft(tl)) {
            if (deadlinePassed(tl)) {
                if (cmp(tl->visibleStart, tl->rangeStart) == 0) {
                    if (cmp(*tl->moving, tl->rangeStart) != 0) {
                        moveEnd(tl, tl->rangeStart);
                        moved(tl, tl->moving, 1);
                    }
                } else {
                    moveEnd(tl, shifted(*tl->moving, autoStep(tl), true));
                    scrollBy(tl, autoStep(tl), true);
                    // On reaching the range start the deadline is left expired, so a next pass
                    // with the pointer still out here goes straight to the branch above and snaps
                    // the moving end to rangeStart without a wait.
                    if (cmp(tl->visibleStart, tl->rangeStart) == 0) moved(tl, tl->moving, 1);
                    else rearm(tl);
                }
            }
        } else if (m.h >= areaRight(tl)) {
            if (deadlinePassed(tl) && cmp(tl->visibleStart, tl->rangeEnd) != 0) {
                // The moving end stops at rangeEnd even when the step is longer, while the view
                // goes on scrolling until its start reaches rangeEnd.
                moveEnd(tl, atMost(shifted(*tl->moving, autoStep(tl), false), tl->rangeEnd));
                scrollBy(tl, autoStep(tl), false);
                moved(tl, tl->moving, 1);
                rearm(tl);
            }
        } else if (m.h != lastH) {
            const CPT t2 = atMost(timeAt(tl, m.h), tl->rangeEnd);
            if (cmp(t2, *tl->moving) != 0) moveEnd(tl, t2);
            moved(tl, tl->moving, 1);
        }
        lastH = m.h;
        showRows(tl);
        CP_CORE_YIELD_TO_ALL();
    }
    tl->toolGesture = 0;
    N_TIMELINE_REDRAW(tl, 0);
    const uint32_t keep =
        N_TIMELINE_SEND(tl, N_TIMELINE_M_SELECT_ENDED, id, 0, 0, 0, ptr(&tl->selStart), ptr(&tl->selEnd));
    // Despite the variable's name, it is the default answer that keeps the selection. Any other
    // answer collapses it onto its end and tells the owner so.
    if (keep != N_TIMELINE_A_DEFAULT) {
        setT(tl, N_TIMELINE_P_SEL_COLLAPSE, tl->selEnd, 0);
        N_TIMELINE_SEND(tl, N_TIMELINE_M_SELECT_COLLAPSED);
    }
    showRows(tl);
}

void trimTool(N_TIMELINE *tl, uint16_t k, CPT t, int16_t pressH)
{
    const uint32_t id = tl->tracks[k].id;
    const uint16_t count = tl->trackCount;
    // One entry more than there are tracks, all zero, so the list the owner fills still ends in a
    // 0 when it names every track. That zero is what the count below stops on.
    auto *ids = static_cast<uint32_t *>(std::calloc(size_t(count) + 1, sizeof(uint32_t)));
    if (!ids) {
        CP_CORE_ERRORC("[TL] no memory for the trim's tracks", count, "N_TIMELINE trim");
        return;
    }
    N_TIMELINE_TRIM_INFO info{0, ids};
    CPT lower{}, upper{};
    // The owner fills in the track list, the flags and the two bounds while handling this message.
    // Unless it answers TRIM nothing has been changed yet, and freeing the list is enough.
    if (N_TIMELINE_SEND(tl, N_TIMELINE_M_TRIM_BEGIN, id, ptr(&t), ptr(&info), 0, ptr(&lower), ptr(&upper)) !=
        N_TIMELINE_A_TRIM) {
        std::free(ids);
        return;
    }
    uint16_t n = 0;
    while (n < count && ids[n]) n++;
    // An empty list means that just the pressed track is trimmed.
    if (n == 0) {
        ids[0] = id;
        n = 1;
    }
    const bool startMoves = info.flags & N_TIMELINE_TRIM_F_START;
    // The selection is shown on the trim's tracks from here on.
    _N_TIMELINE_OVERLAY(tl, 1, 1);   // off, on the tracks it was shown on
    // The overlay has to go off before this swap, while the timeline still knows the tracks it was
    // drawn on, or they would stay inverted. From the next line on the timeline owns ids, and the
    // end of this function frees it.
    std::free(tl->gestureTracks);
    tl->gestureTracks = ids;
    tl->gestureCount = n;
    tl->gestureFlags = info.flags;
    tl->toolGesture = 1;
    _N_TIMELINE_OVERLAY(tl, 1, 1);   // on again, on the trim's tracks
    // The selection shows what remains between the trim point and the far bound: t to upper when
    // the start moves, lower to t when the end moves.
    if (startMoves) {
        setT(tl, N_TIMELINE_P_SEL_START, t, 0);
        setT(tl, N_TIMELINE_P_SEL_END, upper, 0);
        tl->moving = &tl->selStart;
        tl->endMoves = 0;
    } else {
        setT(tl, N_TIMELINE_P_SEL_COLLAPSE, lower, 1);
        setT(tl, N_TIMELINE_P_SEL_END, t, 0);
        tl->moving = &tl->selEnd;
        tl->endMoves = 1;
    }
    // N_TIMELINE_CURSOR uses this during the gesture when the owner names no cursor of its own.
    // The owner flag takes precedence over the start and end shapes.
    tl->gestureCursor = int16_t((info.flags & N_TIMELINE_TRIM_F_CURSOR) ? N_TIMELINE_CURS_TRIM_OWNER
                                : startMoves                           ? N_TIMELINE_CURS_TRIM_START
                                                                       : N_TIMELINE_CURS_TRIM_END);
    CU_SET(tl->gestureCursor);
    // The times do not change here, but when the end is the moving one this also brings the
    // locator to the trim point.
    moveEnd(tl, *tl->moving);
    bool cancelled = false;
    {
        CP_MOUSE_TRACKING tracking;
        CP_POINT g = ap.mouse;
        int16_t lastH = pressH;
        int16_t upperX = 0, lowerX = 0;
        rearm(tl);
        if (gMACOS) gMACOS->userCancel = 0;
        for (bool down = true; down && tl->paneWindow; down = CP_MOUSE_STILLDOWN(&g)) {
            if (CP_CORE_USER_ABORTED()) {
                cancelled = true;
                break;
            }
            const CP_POINT m = mouseLocal(tl, g);
            if (m.h < timeLeft(tl) || m.h >= areaRight(tl)) {
                const bool left = m.h < timeLeft(tl);
                const CPT &limit = left ? tl->rangeStart : tl->rangeEnd;
                const CPT &bound = left ? lower : upper;
                // Scrolling stops when either the view is at the range limit or the moving end is
                // at its trim bound.
                if (deadlinePassed(tl) && cmp(tl->visibleStart, limit) != 0 && cmp(*tl->moving, bound) != 0) {
                    CPT to = shifted(*tl->moving, autoStep(tl), left);
                    // With the end at 190, upper at 200 and a step of 75, the target of 265 is cut
                    // to 200. The view still scrolls by the full step.
                    if (left ? cmp(to, lower) < 0 : cmp(to, upper) > 0) to = bound;
                    moveEnd(tl, to);
                    scrollBy(tl, autoStep(tl), left);
                    moved(tl, tl->moving, 1);
                    if (!left || cmp(tl->visibleStart, tl->rangeStart) != 0) rearm(tl);
                }
            } else if (m.h != lastH) {
                // The trim follows pointer movement rather than position, so the end does not jump
                // to the pointer after an auto-scroll has moved the times beneath it.
                const int32_t dx = m.h - lastH;
                const uint32_t step = stepFrames(tl, dx);
                bool consumed = false;
                // Worked out again on each move, because scrolling changes where the bounds lie on
                // screen.
                N_TIMELINE_TIME_TO_X(tl, &upper, &upperX);
                N_TIMELINE_TIME_TO_X(tl, &lower, &lowerX);
                const int16_t upperH = int16_t(tl->rv.rowsRect.left + upperX);
                const int16_t lowerH = int16_t(tl->rv.rowsRect.left + lowerX);
                if (dx < 0) {
                    if (cmp(*tl->moving, lower) == 0) consumed = true;
                    else if (cmp(*tl->moving, upper) == 0 && m.h > upperH) consumed = true;
                    else {
                        CPT to = shifted(*tl->moving, step, true);
                        if (cmp(to, lower) < 0) to = lower;
                        moveEnd(tl, to);
                    }
                } else {
                    if (cmp(*tl->moving, upper) == 0) consumed = true;
                    else if (cmp(*tl->moving, lower) == 0 && m.h < lowerH) consumed = true;
                    else {
                        CPT to = shifted(*tl->moving, step, false);
                        if (cmp(to, upper) > 0) to = upper;
                        moveEnd(tl, to);
                    }
                }
                // A move worth less than one frame leaves lastH alone, so the pixels add up until
                // they make a frame. Consumed moves do advance lastH but are not reported.
                if (step) {
                    lastH = m.h;
                    if (!consumed) moved(tl, tl->moving, 1);
                }
            }
            showRows(tl);
            CP_CORE_YIELD_TO_ALL();
        }
    }
    // Back to the tracks' own selection.
    const CPT endAt = *tl->moving;
    // Takes the overlay off while gestureTracks still lists the tracks it was drawn on, so it has
    // to come before the list is freed.
    _N_TIMELINE_OVERLAY(tl, 1, 1);
    tl->toolGesture = 0;
    tl->gestureCount = 0;
    std::free(tl->gestureTracks);
    tl->gestureTracks = nullptr;
    tl->selStart = tl->selEnd = endAt;   // drawn collapsed: nothing to invert
    tl->locator = endAt;
    _N_TIMELINE_OVERLAY(tl, 1, 0);
    setT(tl, N_TIMELINE_P_SEL_COLLAPSE, endAt, 1);
    const CP_POINT m = mouseLocal(tl, ap.mouse);
    CP_RECT content{};
    CP_WIND_GET_PROPERTY(tl->paneWindow, N_TIMELINE_WP_RECT, &content);
    N_TIMELINE_TRIM_INFO flagsOnly{info.flags, nullptr};
    // The final range has the dragged time on the side that moved and the owner's original bound
    // on the other.
    CPT a5 = startMoves ? endAt : lower, a6 = startMoves ? upper : endAt;
    // Letting go outside the pane's content counts as a cancel, just like a user abort.
    if (!cancelled && DRW_POINT_IN_RECT(content, m)) {
        if (N_TIMELINE_SEND(tl, N_TIMELINE_M_TRIM_ENDED, id, ptr(&t), ptr(&flagsOnly), 0, ptr(&a5), ptr(&a6)) ==
            N_TIMELINE_A_DEFAULT)
            N_TIMELINE_REDRAW(tl, 0);
    } else {
        N_TIMELINE_SEND(tl, N_TIMELINE_M_TRIM_CANCELLED);
    }
    CU_SET(0);
}

// The dragged item's rectangle (view coordinates) inverted or framed.
void dragFrame(N_TIMELINE *tl, const CP_RECT &r)
{
    _N_TIMELINE_DRAG_FRAME(tl, &r, (tl->flags & N_TIMELINE_FRAMED_DRAG) != 0);
}

CP_RECT dragRect(N_TIMELINE *tl, int16_t top, int16_t bottom, const CPT &s, const CPT &e)
{
    int16_t xs = 0, xe = 0;
    const int32_t cs = N_TIMELINE_TIME_TO_X(tl, &s, &xs), ce = N_TIMELINE_TIME_TO_X(tl, &e, &xe);
    const int16_t origin = tl->rv.rowsRect.left;
    // A negative result means the time lies before the visible part and a positive one after it,
    // so the edge is pinned to the time area. With left 10, nameWidth 100, a start off to the left
    // and an end at 300, the frame runs from 110 to 310.
    const int16_t l = int16_t(origin + (cs < 0 ? tl->nameWidth : cs > 0 ? tl->areaWidth : xs));
    const int16_t r = int16_t(origin + (ce < 0 ? tl->nameWidth : ce > 0 ? tl->areaWidth : xe));
    return CP_RECT{top, std::min(l, r), bottom, std::max(l, r)};
}

void dragTool(N_TIMELINE *tl, uint16_t k, uint16_t row, CPT t, int16_t pressH)
{
    const uint32_t id = tl->tracks[k].id;
    const uint16_t count = tl->trackCount;
    auto *ids = static_cast<uint32_t *>(std::calloc(size_t(count) + 1, sizeof(uint32_t)));
    if (!ids) {
        CP_CORE_ERRORC("[TL] no memory for the drag's tracks", count, "N_TIMELINE drag");
        return;
    }
    CPT itemStart{}, itemEnd{};
    if (N_TIMELINE_SEND(tl, N_TIMELINE_M_DRAG_BEGIN, id, ptr(&t), ptr(ids), 0, ptr(&itemStart), ptr(&itemEnd)) !=
        N_TIMELINE_A_DRAG) {
        std::free(ids);
        return;
    }
    CP_RECT band = rowBand(tl, row);
    int16_t top = band.top, bottom = band.bottom;
    // If the owner lists tracks, the frame runs from the first listed row on screen to the last,
    // rows between them included. Listed tracks on rows 4 and 6 give a frame that covers row 5
    // too. If none of them is on screen, the pressed row's band stays.
    if (ids[0]) {
        bool any = false;
        const uint32_t first = tl->rv.firstVisible;
        // The extra row takes in one that is only partly visible at the bottom; its band is cut to
        // the rows area below.
        for (uint32_t r = first; r < tl->shownTracks && r < first + tl->rv.visibleRows + 1; r++) {
            const uint16_t tk = N_TIMELINE_ROW_TO_TRACK(tl, uint16_t(r));
            bool listed = false;
            for (uint16_t i = 0; i < count && ids[i]; i++) listed = listed || ids[i] == tl->tracks[tk].id;
            if (!listed) continue;
            const CP_RECT rb = rowBand(tl, uint16_t(r));
            if (!any) top = rb.top;
            bottom = std::min(rb.bottom, tl->rv.rowsRect.bottom);
            any = true;
        }
    }
    std::free(ids);
    // The item's start before the drag, sent with each move and with the drop so that the owner
    // can tell how far the item went.
    const CPT before = itemStart;
    tl->toolGesture = 1;
    // Starts as allowed, so a drag released before the first offer can still drop.
    tl->dropAllowed = 1;
    CU_SET(int16_t(N_TIMELINE_CURS_DRAGGING));
    setT(tl, N_TIMELINE_P_SEL_COLLAPSE, tl->locator, 1);
    CP_RECT shownRect = dragRect(tl, top, bottom, itemStart, itemEnd);
    dragFrame(tl, shownRect);
    _N_TIMELINE_PANE_SHOW_TIMES(tl, &itemStart, &itemEnd);
    showRows(tl);
    bool cancelled = false;
    {
        CP_MOUSE_TRACKING tracking;
        CP_POINT g = ap.mouse;
        int16_t lastH = pressH;
        rearm(tl);
        if (gMACOS) gMACOS->userCancel = 0;
        // Moves the item by frames, keeping its length at the range start.
        auto shiftItem = [&](uint32_t frames, bool back) {
            const CPT s = shifted(itemStart, frames, back);
            // Moving back stops at the range start with the length kept. With a range start of
            // 100, an item at 130 to 180 moved back 50 would start at 80, so it becomes 100 to
            // 150. Forward moves have no limit here.
            if (back && cmp(s, tl->rangeStart) <= 0) {
                CPD len;
                // The length has to be measured before itemStart is overwritten.
                CPT_COMPARE(&itemEnd, &itemStart, &len);
                itemStart = tl->rangeStart;
                itemEnd = shifted(tl->rangeStart, uint32_t(std::min<uint64_t>(CPD_TO_CPUInt64(&len), 0xFFFFFFFFu)), false);
            } else {
                itemStart = s;
                itemEnd = shifted(itemEnd, frames, back);
            }
        };
        auto offer = [&] {
            // Refusal is the default: the drop stays forbidden unless the owner answers ACCEPT for
            // this position. N_TIMELINE_CURSOR reads the same field to show the no-drop cursor.
            tl->dropAllowed = 0;
            if (N_TIMELINE_SEND(tl, N_TIMELINE_M_DRAG_MOVED, 0, ptr(&t), ptr(&before), 0, ptr(&itemStart),
                                ptr(&itemEnd)) == N_TIMELINE_A_ACCEPT)
                tl->dropAllowed = 1;
        };
        for (bool down = true; down && tl->paneWindow; down = CP_MOUSE_STILLDOWN(&g)) {
            if (CP_CORE_USER_ABORTED()) {
                cancelled = true;
                break;
            }
            const CP_POINT m = mouseLocal(tl, g);
            const bool left = m.h < timeLeft(tl), right = m.h >= areaRight(tl);
            if (left || right) {
                if (deadlinePassed(tl)) {
                    bool change = true;
                    if (left && cmp(tl->visibleStart, tl->rangeStart) == 0) {
                        change = cmp(itemStart, tl->rangeStart) != 0;
                        // The largest possible step means "all the way back" and relies on
                        // shiftItem ending in its range start branch.
                        if (change) shiftItem(0xFFFFFFFFu, true);
                    } else if (right && cmp(tl->visibleStart, tl->rangeEnd) == 0) {
                        change = false;
                    } else {
                        // The old frame must come off before the scroll, because scrolling redraws
                        // the rows under it and the second toggle would then leave marks.
                        dragFrame(tl, shownRect);
                        scrollBy(tl, autoStep(tl), left);
                        if (left && cmp(tl->visibleStart, tl->rangeStart) == 0) shiftItem(0xFFFFFFFFu, true);
                        else shiftItem(autoStep(tl), left);
                        shownRect = dragRect(tl, top, bottom, itemStart, itemEnd);
                        dragFrame(tl, shownRect);
                    }
                    if (change) {
                        _N_TIMELINE_PANE_SHOW_TIMES(tl, &itemStart, &itemEnd);
                        rearm(tl);
                        offer();
                    }
                }
            } else if (m.h != lastH) {
                const int32_t dx = m.h - lastH;
                const uint32_t step = stepFrames(tl, dx);
                dragFrame(tl, shownRect);
                shiftItem(step, dx < 0);
                shownRect = dragRect(tl, top, bottom, itemStart, itemEnd);
                dragFrame(tl, shownRect);
                _N_TIMELINE_PANE_SHOW_TIMES(tl, &itemStart, &itemEnd);
                // As in the trim, moves of less than a frame are saved up in lastH, and the owner
                // is asked only when the item really moves.
                if (step) {
                    lastH = m.h;
                    offer();
                }
            }
            showRows(tl);
            CP_CORE_YIELD_TO_ALL();
        }
    }
    tl->toolGesture = 0;
    // The last toggle, which removes the frame before the selection changes or the owner draws
    // anything.
    dragFrame(tl, shownRect);
    showRows(tl);
    const bool dropped = tl->dropAllowed && !cancelled;
    if (dropped) {
        setT(tl, N_TIMELINE_P_SEL_COLLAPSE, itemStart, 1);
        if (tl->flags & N_TIMELINE_SELECT_TOOL) moved(tl, &itemStart, 0);
    } else {
        setT(tl, N_TIMELINE_P_SEL_COLLAPSE, tl->locator, 1);
    }
    const CP_POINT m = mouseLocal(tl, ap.mouse);
    CP_RECT content{};
    CP_WIND_GET_PROPERTY(tl->paneWindow, N_TIMELINE_WP_RECT, &content);
    const uint16_t target = rowAt(tl, m);
    // The target is the row under the pointer at release, which may differ from the row pressed.
    // The name column counts as part of a row here. A refused, cancelled or misplaced drop sends
    // DRAG_ENDED instead.
    if (dropped && DRW_POINT_IN_RECT(content, m) && target != N_TIMELINE_NO_ROW && m.h >= tl->rv.rowsRect.left &&
        m.h < areaRight(tl)) {
        CU_SET(int16_t(N_TIMELINE_CURS_DROP));
        const uint32_t targetID = tl->tracks[N_TIMELINE_ROW_TO_TRACK(tl, target)].id;
        if (N_TIMELINE_SEND(tl, N_TIMELINE_M_DROPPED, targetID, ptr(&t), ptr(&before), 0, ptr(&itemStart),
                            ptr(&itemEnd)) == N_TIMELINE_A_DEFAULT)
            N_TIMELINE_REDRAW(tl, 0);
    } else {
        N_TIMELINE_SEND(tl, N_TIMELINE_M_DRAG_ENDED);
    }
    CU_SET(0);
}

// A time with no time of day: the context menu's "no time".
CPT noTime()
{
    CPT t{};
    t.hours = t.minutes = t.seconds = t.frames = 0xFF;
    return t;
}

CPMENU *submenuOf(CPMENU *menu, int16_t id)
{
    if (!menu) return nullptr;
    // Submenus attached to this menu come first; the lookup by ID serves one that hangs on none of
    // its items.
    for (int16_t i = 0; i < menu->itemCount; i++)
        if (menu->items[i].submenu && menu->items[i].submenu->menuID == id) return menu->items[i].submenu;
    return CP_MENU_GET_REF(id);
}

}  // namespace

/* ---- press dispatch -------------------------------------------------------------------- */

int32_t N_TIMELINE_HANDLE_PRESS(N_TIMELINE *tl, CP_POINT p)
{
    if (!tl || !tl->rv.window) return 0;
    const uint32_t f = tl->flags;
    if ((f & N_TIMELINE_LOCATOR_BAND) && (f & N_TIMELINE_SELECT_TOOL) && DRW_POINT_IN_RECT(tl->rv.headerRect, p)) {
        if (p.h < timeLeft(tl)) return 1;   // over the name column: consumed
        return band(tl, p);
    }
    const uint16_t row = rowAt(tl, p);
    if (p.v < tl->rv.rowsRect.top || row == N_TIMELINE_NO_ROW) return 0;
    const uint16_t k = N_TIMELINE_ROW_TO_TRACK(tl, row);
    if (k == N_TIMELINE_NO_ROW) return 0;
    const uint32_t id = tl->tracks[k].id;
    // The pixel at nameWidth still belongs to the name: with left 10 and a width of 100, a press
    // at 110 is a name click although the time area starts there.
    const bool inName = p.h - tl->rv.rowsRect.left <= tl->nameWidth;
    CPT t = timeAt(tl, p.h);
    N_TIMELINE_CLICK_INFO info = clickInfo(tl, row, p, t);
    const uint32_t tool = tl->toolMode;
    // Name presses skip the movement test and can only be clicks. A press in the time area that
    // does not move falls through to the click code below.
    if (!inName && CP_DRAG_TEST_MOUSE_MOVE()) {
        if (f & N_TIMELINE_OWNER_DRAG) {
            uint32_t mode = tool;
            // An owner that takes the drag replaces the built-in tool altogether, and the last
            // click position stays as it was.
            if (N_TIMELINE_SEND(tl, N_TIMELINE_M_OWNER_DRAG, id, ptr(&info), ptr(&mode), ptr(info.gdi)) ==
                N_TIMELINE_A_TAKEN)
                return 1;
        }
        // A tool runs only if it is both the current mode and enabled in the flags. Otherwise the
        // drag has no effect but is still consumed.
        if (tool == N_TIMELINE_TOOL_SELECT && (f & N_TIMELINE_SELECT_TOOL)) selectTool(tl, id, t, p.h);
        else if (tool == N_TIMELINE_TOOL_TRIM && (f & N_TIMELINE_TRIM_TOOL)) trimTool(tl, k, t, p.h);
        else if (tool == N_TIMELINE_TOOL_DRAG && (f & N_TIMELINE_DRAG_TOOL)) dragTool(tl, k, row, t, p.h);
        tl->lastClickV = p.v;
        tl->lastClickH = p.h;
        return 1;
    }
    CP_RECT rowRect = rowBand(tl, row);
    CP_RECT nameBox{rowRect.top, tl->rv.rowsRect.left, rowRect.bottom, int16_t(tl->rv.rowsRect.left + tl->nameWidth)};
    if (inName) rowRect = nameBox;
    else rowRect.left = timeLeft(tl);
    CP_POINT point = p;
    uint32_t answer = 0;
    const uint32_t now = PLAT_TICKS();
    // A double click needs the same pixel as the last press and must come before the deadline; the
    // signed difference again copes with a wrapped counter. If TestDoubleClick says no, nothing is
    // sent and the press goes on to the default selection below.
    if (p.v == tl->lastClickV && p.h == tl->lastClickH && int32_t(now - tl->doubleClickDeadline) < 0) {
        if (TestDoubleClick()) {
            if (inName)
                answer = N_TIMELINE_SEND(tl, N_TIMELINE_M_NAME_DOUBLE, id, ptr(&point), ptr(&nameBox), 0, ptr(&t));
            else
                answer = N_TIMELINE_SEND(tl, N_TIMELINE_M_DOUBLE_CLICK, id, ptr(&info), ptr(&rowRect), 0, ptr(&t));
        }
    } else {
        tl->doubleClickDeadline = now + CP_DOUBLE_CLICK_TICKS;
        const bool context = CP_CORE_GET_MODKEYS() & CP_MODKEY_SECONDARY;
        if (inName)
            answer = N_TIMELINE_SEND(tl, context ? N_TIMELINE_M_NAME_CONTEXT : N_TIMELINE_M_NAME_CLICK, id, ptr(&point),
                                     ptr(&nameBox));
        else
            answer = N_TIMELINE_SEND(tl, context ? N_TIMELINE_M_CONTEXT_CLICK : N_TIMELINE_M_CLICK, id, ptr(&info), 0, 0,
                                     ptr(&t));
    }
    // The default action puts an empty selection at the press. The owner prevents it by answering
    // HANDLED, and clicks on names do not change the selection.
    if (!(answer == N_TIMELINE_A_HANDLED && !inName) && (f & N_TIMELINE_SELECT_TOOL) &&
        tool == N_TIMELINE_TOOL_SELECT && !inName) {
        setT(tl, N_TIMELINE_P_SEL_COLLAPSE, t, 1);
        _N_TIMELINE_PANE_ZERO_LENGTH(tl);
        showRows(tl);
    }
    tl->lastClickV = p.v;
    tl->lastClickH = p.h;
    return 1;
}

/* ---- cursor ---------------------------------------------------------------------------- */

uint32_t N_TIMELINE_CURSOR(N_TIMELINE *tl, CP_POINT p)
{
    if (!tl || !tl->rv.window) return 0;
    const uint16_t row = rowAt(tl, p);
    const uint32_t id = row == N_TIMELINE_NO_ROW ? 0 : tl->tracks[N_TIMELINE_ROW_TO_TRACK(tl, row)].id;
    const bool overTime = DRW_POINT_IN_RECT(tl->rv.elementRect, p) && p.h > timeLeft(tl);
    CPT t = overTime ? timeAt(tl, p.h) : CPT{};
    N_TIMELINE_CLICK_INFO info = clickInfo(tl, row, p, t);
    // The owner gets no drawing context for a cursor question, unlike for a press.
    info.gdi = nullptr;
    uint16_t cursor = 0;
    if (N_TIMELINE_SEND(tl, N_TIMELINE_M_CURSOR, id, ptr(&info), ptr(&cursor), 0, ptr(&t)) != N_TIMELINE_A_TAKEN)
        cursor = 0;
    // Comes after the send, so the owner still hears of pointer positions during a band drag, but
    // its cursor is not used.
    if (tl->bandDrag) return 0;
    const bool gesture = tl->toolGesture;
    const auto ownerOr = [cursor](uint32_t fallback) { return cursor ? uint32_t(cursor) : fallback; };
    switch (tl->toolMode) {
    case N_TIMELINE_TOOL_SELECT:
        return overTime || gesture ? ownerOr(N_TIMELINE_CURS_SELECT) : 0;
    case N_TIMELINE_TOOL_TRIM:
        if (gesture) return ownerOr(uint16_t(tl->gestureCursor));
        return overTime ? ownerOr(N_TIMELINE_CURS_TRIM) : 0;
    case N_TIMELINE_TOOL_DRAG:
        // While the drop is refused the no-drop cursor overrides the owner's choice. Without a
        // gesture the drag tool has no cursor of its own and shows just what the owner gave.
        if (gesture) return tl->dropAllowed ? ownerOr(N_TIMELINE_CURS_DRAGGING) : uint32_t(N_TIMELINE_CURS_NO_DROP);
        return cursor;
    default:
        return 0;
    }
}

/* ---- context menu ---------------------------------------------------------------------- */

void N_TIMELINE_CONTEXT_SETUP(N_TIMELINE *tl, CPMENU *menu, int32_t standardView)
{
    if (!tl || !menu) return;
    const bool std = standardView && viewID(tl) == N_TIMELINE_STD_VIEW;
    CP_MENU_SET_ITEM_ENABLE(menu, 1, std);
    CP_MENU_SET_ITEM_ENABLE(menu, 3, std && tl->trackCount > 0);
    while (CP_MENU_COUNT_ITEMS(menu) >= 5) CP_MENU_DELETE_ITEM(menu, uint32_t(CP_MENU_COUNT_ITEMS(menu)));
    if (CPMENU *views = submenuOf(menu, N_TIMELINE_MENU_VIEWS)) {
        CP_MENU_SET_ITEM_CHECK(views, 1, viewID(tl) == N_TIMELINE_STD_VIEW);
        CP_MENU_SET_ITEM_CHECK(views, 2, viewID(tl) == N_TIMELINE_LIST_VIEW);
        CP_MENU_SET_ITEM_ENABLE(views, 2, 0);
    }
    if (CPMENU *tracks = submenuOf(menu, N_TIMELINE_MENU_TRACKS); tracks && std) {
        CP_MENU_DEL_ITEMS(tracks);
        // Item i + 1 stands for tracks[i], and N_TIMELINE_CONTEXT_CHOICE depends on this order to
        // find the track.
        for (uint16_t i = 0; i < tl->trackCount; i++) {
            CP_MENU_APPEND_ITEM(tracks, tl->tracks[i].name, 0, 0);
            CP_MENU_SET_ITEM_MARK(tracks, i + 1, 1);
            CP_MENU_SET_ITEM_CHECK(tracks, i + 1, tl->tracks[i].shown);
        }
    }
    // Track and time are kept in the timeline because the choice arrives later, when the pointer
    // is elsewhere. A click on a name sets the track but leaves the time at "no time".
    tl->contextTrack = 0;
    tl->contextTime = noTime();
    if (std && tl->rv.window) {
        CP_POINT g{};
        CP_VIEW_GET_GLOBAL_MOUSE(viewOf(tl), &g);
        const CP_POINT m = mouseLocal(tl, g);
        const uint16_t row = rowAt(tl, m);
        if (row != N_TIMELINE_NO_ROW && m.h >= tl->rv.rowsRect.left && m.h < areaRight(tl)) {
            tl->contextTrack = tl->tracks[N_TIMELINE_ROW_TO_TRACK(tl, row)].id;
            if (m.h > timeLeft(tl)) tl->contextTime = timeAt(tl, m.h);
        }
    }
    uint32_t view = viewID(tl);
    // Sent before the owner's items are read, so changes the owner makes to them while handling it
    // show up in this menu.
    N_TIMELINE_SEND(tl, N_TIMELINE_M_CONTEXT_SETUP, tl->contextTrack, 0, ptr(&view), 0, ptr(&tl->contextTime));
    for (uint16_t i = 0; i < tl->contextCount; i++) {
        CP_MENU_APPEND_ITEM(menu, tl->context[i].text, 0, 0);
        const int16_t item = CP_MENU_COUNT_ITEMS(menu);
        // The first owner item lands at position 5 and gets no enable or check state; choosing it
        // sends nothing either.
        if (i > 0) {
            CP_MENU_SET_ITEM_ENABLE(menu, item, tl->context[i].enabled);
            CP_MENU_SET_ITEM_CHECK(menu, uint32_t(item), tl->context[i].checked);
        }
    }
}

void N_TIMELINE_CONTEXT_CHOICE(N_TIMELINE *tl, int16_t item, int16_t menuID)
{
    if (!tl || item <= 0) return;
    if (menuID == N_TIMELINE_MENU_VIEWS) {
        const uint32_t view = item == 1 ? N_TIMELINE_STD_VIEW : N_TIMELINE_LIST_VIEW;
        if (item <= 2) N_TIMELINE_SET_PROPERTY(tl, N_TIMELINE_P_VIEW, &view, 0);
        return;
    }
    if (menuID == N_TIMELINE_MENU_TRACKS) {
        if (viewID(tl) != N_TIMELINE_STD_VIEW || item > tl->trackCount) return;
        // Choosing a track flips its shown state.
        const uint8_t show = tl->tracks[item - 1].shown ? 0 : 1;
        N_TIMELINE_TRACK_SET_PROPERTY(tl, tl->tracks[item - 1].id, N_TIMELINE_TP_SHOWN, &show, 1);
        return;
    }
    // Item 1 returns to the default view: start, height if the controls are enabled, and zoom.
    // Only the zoom asks for a redraw, so the changes appear together.
    if (item == 1) {
        _N_TIMELINE_DEFAULT_START(tl);
        if (tl->flags & N_TIMELINE_HEIGHT_CONTROLS) {
            const int16_t two = 2;
            N_TIMELINE_SET_PROPERTY(tl, N_TIMELINE_P_HEIGHT, &two, 0);
        }
        const int16_t zero = 0;
        N_TIMELINE_SET_PROPERTY(tl, N_TIMELINE_P_ZOOM, &zero, 1);
    } else if (item > 5) {
        // Owner items are numbered from 1 after the one at position 5, so menu item 6 is reported
        // as 1, which is context[1].
        uint16_t owner = uint16_t(item - 5);
        uint32_t view = viewID(tl);
        N_TIMELINE_SEND(tl, N_TIMELINE_M_CONTEXT_CHOSEN, tl->contextTrack, ptr(&owner), ptr(&view), 0,
                        ptr(&tl->contextTime));
    }
}

/* ---- keys, Edit commands, drops and the wheel -------------------------------------------- */

uint32_t N_TIMELINE_KEY(N_TIMELINE *tl, int16_t msg, int16_t key)
{
    if (!tl || !tl->paneWindow) return 0;
    if (gFOCUSWINDOW == tl->paneWindow && gFOCUSINDEX) return 0;
    // Codes 28 to 31 are the Mac character codes for the left, right, up and down arrows.
    const bool arrow = key >= 28 && key <= 31;
    if (msg == CP_WM_SHORTCUT && !arrow) return 0;
    int16_t code = key;
    N_TIMELINE_SEND(tl, N_TIMELINE_M_KEY, 0, ptr(&code));
    // The owner gets plain keys as well, but only an arrow shortcut is reported as used.
    return msg == CP_WM_SHORTCUT ? 1 : 0;
}

uint32_t N_TIMELINE_EDIT(N_TIMELINE *tl, int16_t msg)
{
    if (!tl) return 0;
    static const struct {
        int16_t msg;
        uint32_t code;
    } kEdit[] = {{CP_WM_COPY, N_TIMELINE_M_COPY},   {CP_WM_PASTE, N_TIMELINE_M_PASTE},
                 {CP_WM_CUT, N_TIMELINE_M_CUT},     {CP_WM_SELECTALL, N_TIMELINE_M_SELECT_ALL},
                 {CP_WM_CLEAR, N_TIMELINE_M_CLEAR}, {CP_WM_UNDO, N_TIMELINE_M_UNDO},
                 {CP_WM_REDO, N_TIMELINE_M_REDO}};
    for (const auto &e : kEdit)
        if (e.msg == msg) {
            uint32_t view = viewID(tl);
            N_TIMELINE_SEND(tl, e.code, 0, ptr(&view));
            // A known command counts as handled whatever the owner answers.
            return 1;
        }
    return 0;
}

uint32_t N_TIMELINE_DROP(N_TIMELINE *tl, const CPDD_FLAVOR *drop)
{
    if (!tl || !drop) return 0;
    const uint16_t row = drop->dropRow;
    const uint32_t id = row < tl->shownTracks ? tl->tracks[N_TIMELINE_ROW_TO_TRACK(tl, row)].id : 0;
    const CP_POINT m = mouseLocal(tl, ap.mouse);
    // A drop outside the time area, for example on a name, gets the first visible time. A row past
    // the shown tracks is reported as track 0.
    CPT t = tl->visibleStart;
    if (DRW_POINT_IN_RECT(tl->rv.elementRect, m) && m.h > timeLeft(tl)) t = timeAt(tl, m.h);
    N_TIMELINE_SEND(tl, N_TIMELINE_M_DROP, id, ptr(drop), 0, 0, ptr(&t));
    N_TIMELINE_REDRAW(tl, 0);
    return 1;
}

uint32_t N_TIMELINE_WHEEL(N_TIMELINE *tl, int16_t delta)
{
    if (!tl || !gMOUSE_WHEEL_HORIZ || tl->sliderMode != 1 || !tl->slider || !tl->slider->element) return 0;
    // The product is worked out in 32 bits and then limited, since it may not fit the 16-bit
    // field: a delta of 3 gives -30, while 5000 would give -50000 and is held at -32768.
    int16_t d = int16_t(std::clamp(int32_t(delta) * -10, -32768, 32767));
    CP_ELEMENT_DISPATCH_MESSAGE(tl->slider->element, CP_EM_WHEEL, 0, &d, 0);
    return 1;
}
