/*
 * desktop.cpp -- gDESKTOP, rebuilt from the display backend's screens.
 *
 * Invariants:
 *  (1) screens[0..screenCount) are filled in the backend's order; the rest
 *      stay zero, so that comparing the whole record byte by byte tells a
 *      change of screens.
 *  (2) desktop is the union of the filled slots' bounds; (0,0,0,0) when
 *      there is no screen.
 *  (3) A backend listing more than 16 screens has the rest left out (not
 *      counted, not in the desktop); this is reported once.
 */
#include "core/desktop.h"

#include <cstring>

#include "core/message.h"
#include "core/shell.h"
#include "platform/compositor.h"
#include "platform/display.h"

CP_DESKTOP gDESKTOP;
CP_DESKTOP_HANDLERS gCP_DESKTOP_HANDLERS;

static bool rectEmpty(const CP_RECT &r) { return r.bottom <= r.top || r.right <= r.left; }

static bool rectsMeet(const CP_RECT &a, const CP_RECT &b)
{
    if (rectEmpty(a) || rectEmpty(b)) return false;
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

static void rectUnion(CP_RECT *acc, const CP_RECT &r, bool first)
{
    if (first) {
        *acc = r;
        return;
    }
    if (r.top < acc->top) acc->top = r.top;
    if (r.left < acc->left) acc->left = r.left;
    if (r.bottom > acc->bottom) acc->bottom = r.bottom;
    if (r.right > acc->right) acc->right = r.right;
}

int32_t CP_DESKTOP_DEPTH_OF(int16_t pixelSize, uint16_t *depth, uint16_t *pixelFormat, uint16_t *depthIndex)
{
    struct Row { int16_t size; uint16_t depth, format, index; };
    static constexpr Row kRows[] = {
        {1, 1, 1, 1}, {2, 1, 1, 1}, {33, 1, 1, 1}, {34, 1, 1, 1},
        {4, 4, 3, 2}, {36, 4, 3, 2},
        {8, 8, 4, 3}, {40, 8, 2, 3},
        {16, 16, 5, 4}, {24, 24, 6, 7}, {32, 32, 7, 6},
    };
    for (const Row &r : kRows) {
        if (r.size != pixelSize) continue;
        *depth = r.depth;
        *pixelFormat = r.format;
        *depthIndex = r.index;
        return 1;
    }
    return 0;
}

void CP_DESKTOP_GET_RECT(CP_RECT *out)
{
    if (out) *out = gDESKTOP.desktop;
}

uint16_t CP_DESKTOP_SCREEN_COUNT(void) { return gDESKTOP.screenCount; }

int32_t CP_DESKTOP_SCREEN_RECT(int16_t n, CP_RECT *bounds, CP_RECT *size)
{
    if (n == 0) n = 1;
    // A negative number names no screen.
    if (n < 0 || n > gDESKTOP.screenCount) return 0;
    const CP_DESKTOP_SCREEN &s = gDESKTOP.screens[n - 1];
    if (bounds) *bounds = s.bounds;
    if (size) *size = s.size;
    return 1;
}

int32_t CP_DESKTOP_CHANGED(void)
{
    const CP_DESKTOP before = gDESKTOP;
    // The slots are cleared too (invariant 1): a screen that went away
    // leaves no trace in the comparison.
    memset(gDESKTOP.screens, 0, sizeof gDESKTOP.screens);
    gDESKTOP.screenCount = 0;
    gDESKTOP.desktop = {0, 0, 0, 0};
    gDESKTOP.mainUsable = {0, 0, 0, 0};
    CP_RECT mainUsable{0, 0, 0, 0};
    const int32_t listed = gPLAT_DISPLAY->screenCount ? gPLAT_DISPLAY->screenCount() : 0;
    static bool sToldTooMany;
    for (int32_t i = 0; i < listed; i++) {
        PLAT_SCREEN ps{};
        if (!gPLAT_DISPLAY->screen || !gPLAT_DISPLAY->screen(i, &ps)) continue;
        if (gDESKTOP.screenCount == CP_DESKTOP_MAX_SCREENS) {
            if (!sToldTooMany) {
                char info[48];
                snprintf(info, sizeof info, "%d screens", int(listed));
                CP_CORE_ERRORC("[CP_DESKTOP] more screens than the desktop record holds", 0, info);
                sToldTooMany = true;
            }
            break;
        }
        CP_DESKTOP_SCREEN &s = gDESKTOP.screens[gDESKTOP.screenCount];
        s.main = i == 0;
        s.bounds = {ps.top, ps.left, ps.bottom, ps.right};
        s.size = {0, 0, int16_t(ps.bottom - ps.top), int16_t(ps.right - ps.left)};
        CP_DESKTOP_DEPTH_OF(ps.pixelSize ? ps.pixelSize : 32, &s.depth, &s.pixelFormat, &s.depthIndex);
        s.usable = {ps.utop, ps.uleft, ps.ubottom, ps.uright};
        if (s.main) {
            // The menu bar takes the top of the main screen, as on any desktop.
            mainUsable = s.usable;
            const int16_t barBottom = int16_t(s.bounds.top + PLAT_COMP_MENUBAR_HEIGHT());
            if (mainUsable.top < barBottom) mainUsable.top = barBottom;
        }
        rectUnion(&gDESKTOP.desktop, s.bounds, gDESKTOP.screenCount == 0);
        gDESKTOP.screenCount++;
    }
    gDESKTOP.mainUsable = mainUsable;
    const CP_RECT &d = gDESKTOP.desktop;
    ap.screenWidth = int16_t(d.right - d.left);
    ap.usableHeight = int16_t(d.bottom - d.top);
    ap.screenRect = d;
    ap.desktopRect = mainUsable;
    // The window server composes exactly the desktop.
    const PLAT_RECT comp = PLAT_COMP_GET_DESKTOP();
    if (!(ap.flags & CP_AP_F_FACELESS) &&
        (comp.top != d.top || comp.left != d.left || comp.bottom != d.bottom || comp.right != d.right))
        PLAT_COMP_SET_DESKTOP({d.top, d.left, d.bottom, d.right});
    return memcmp(&before, &gDESKTOP, sizeof before) != 0;
}

int32_t CP_DESKTOP_APPLY_TO_VIEW(CPVIEW *view)
{
    const CP_DESKTOP_HANDLERS &h = gCP_DESKTOP_HANDLERS;
    if (!view || !h.viewRect || !h.getDepth || !h.setDepth) return 0;
    CP_RECT r;
    if (!h.viewRect(view, &r)) return 0;
    CP_DESKTOP_VIEW_DEPTH d{};
    h.getDepth(view, &d);
    const uint16_t old = d.depth;
    d.depth = 100;
    for (uint16_t i = 0; i < gDESKTOP.screenCount; i++) {
        const CP_DESKTOP_SCREEN &s = gDESKTOP.screens[i];
        if (!rectsMeet(s.bounds, r) || s.depth >= d.depth) continue;
        d.depth = s.depth;
        d.pixelFormat = s.pixelFormat;
        d.depthIndex = s.depthIndex;
        d.colour = s.depth >= 8;
    }
    if (d.depth == 100) d.depth = d.pixelFormat = d.depthIndex = 0;
    h.setDepth(view, &d);
    return d.depth != old;
}

void CP_DESKTOP_UPDATE(void)
{
    const CP_DESKTOP_HANDLERS &h = gCP_DESKTOP_HANDLERS;
    if (h.firstView && h.nextView)
        for (CPVIEW *v = h.firstView(); v; v = h.nextView(v)) CP_DESKTOP_APPLY_TO_VIEW(v);
    if (h.cleanupStickies) h.cleanupStickies();
}

int32_t _CP_DESKTOP_INIT(void)
{
    memset(&gDESKTOP, 0, sizeof gDESKTOP);
    gDESKTOP.displayServices = 1;   // the backend always lists its screens
    CP_DESKTOP_CHANGED();
    return 1;
}

void _CP_DESKTOP_ACTIVATE(void)
{
    if (CP_DESKTOP_CHANGED()) CP_DESKTOP_UPDATE();
}

void _CP_DESKTOP_KILL(void) {}
void _CP_DESKTOP_IDLE(void) {}
