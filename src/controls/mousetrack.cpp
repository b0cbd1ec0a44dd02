/*
 * mousetrack.cpp -- the mouse button for tracking loops (see mousetrack.h).
 */
#include "controls/mousetrack.h"

#include <vector>

#include "core/input.h"
#include "core/shell.h"
#include "platform/display.h"

// Tracking steps pull events from the display's queue and sort them: mouse events update the
// pointer and buttons, modifier changes and cancel keys act at once, wakes are dropped and the
// rest wait in sAside. CP_MOUSE_TRACK_END posts those back once sDepth falls to zero, so steps
// belong between a begin and an end.
static std::vector<PLAT_EVENT> sAside;   // non-mouse events taken while tracking
static int32_t sDepth;

void CP_MOUSE_TRACK_BEGIN(void) { sDepth++; }

void CP_MOUSE_TRACK_END(void)
{
    if (sDepth > 0) sDepth--;
    // When an inner loop ends, depth 2 becomes 1 and the events stay aside for the outer one.
    if (sDepth > 0) return;
    std::vector<PLAT_EVENT> aside;
    aside.swap(sAside);
    for (const PLAT_EVENT &e : aside) PLAT_POST_EVENT(e);
}

static bool isMouse(PLAT_EVENT_KIND k)
{
    return k == PLAT_EV_MOUSE_DOWN || k == PLAT_EV_MOUSE_UP || k == PLAT_EV_MOUSE_MOVE;
}

// Applies a mouse event to the pointer and the button state.
static void take(const PLAT_EVENT &e)
{
    ap.mouse = {e.v, e.h};
    // Button 0 counts as button 1, the primary, kept in buttons[0].
    const uint16_t button = e.button ? e.button : 1;
    if (e.kind == PLAT_EV_MOUSE_UP) _MacMouseUp(button);
    else if (e.kind == PLAT_EV_MOUSE_DOWN && gMACOS && button <= 4) gMACOS->buttons[button - 1] = 1;
}

int32_t CP_MOUSE_STILLDOWN(CP_POINT *global)
{
    if (!gMACOS) return 0;
    PLAT_EVENT e;
    double wait = 1.0 / 60.0;
    while (gPLAT_DISPLAY && gPLAT_DISPLAY->wait && gPLAT_DISPLAY->wait(wait, &e)) {
        if (isMouse(e.kind)) {
            take(e);
            if (global) *global = ap.mouse;
            break;
        }
        if (e.kind == PLAT_EV_MODIFIERS) _Mac_Carbon_KeyModifiers(e.modifiers);
        else if (CP_CORE_IS_CANCEL_KEY(e)) gMACOS->userCancel = 1;   // taken: it cancels the tracking
        else if (e.kind != PLAT_EV_WAKE) sAside.push_back(std::move(e));
        // Only the first wait may last a frame; later passes just drain what is queued.
        wait = 0;
    }
    return gMACOS->buttons[0] && !gMACOS->quit ? 1 : 0;
}

int32_t CP_MOUSE_BUTTON(void)
{
    if (!gMACOS) return 0;
    bool down = gMACOS->buttons[0];
    std::vector<PLAT_EVENT> seen;   // looked at, not taken
    PLAT_EVENT e;
    while (gPLAT_DISPLAY && gPLAT_DISPLAY->wait && gPLAT_DISPLAY->wait(0, &e)) {
        if (e.kind == PLAT_EV_MOUSE_DOWN && e.button <= 1) down = true;
        if (e.kind != PLAT_EV_WAKE) seen.push_back(std::move(e));
    }
    // Posted only after the loop, which would otherwise read its own events again.
    for (const PLAT_EVENT &x : seen) PLAT_POST_EVENT(x);
    return down ? 1 : 0;
}
