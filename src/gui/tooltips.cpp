/*
 * tooltips.cpp -- tooltips of elements (see tooltips.h).
 *
 * The tooltip window is a plain front-layer view (kind 0x2900: never
 * remembered) made from nothing, whose user data is the element's tooltip
 * text; it sizes itself to the text on creation and draws the text on the
 * appearance's tooltip colour.
 *
 * Invariants:
 *  (1) gTOOLTIP.shown is set exactly while gTOOLTIPWINDOW exists.
 *  (2) gTOOLTIPLASTELEMENT is only compared, never followed: the element
 *      may be gone.
 */
#include "gui/tooltips.h"

#include <algorithm>
#include <cstring>

#include "core/core.h"
#include "core/shell.h"
#include "core/timers.h"
#include "draw/draw.h"
#include "draw/gdi.h"
#include "draw/pen.h"
#include "gui/focus.h"
#include "gui/view.h"
#include "gui/wind.h"
#include "platform/compositor.h"

// Every mouse move stores the global point and arms a show deadline; the idle call acts on the
// deadlines, showing the tip once the mouse has rested and hiding it when its time is up. Showing
// copies the element's text into a static buffer before the window is made, because the window's
// hook measures and draws from that buffer and places itself by the stored mouse point. The last
// element is remembered after its tip has gone, which keeps the tip from coming back while the
// mouse stays there.
CP_TOOLTIP_STATE gTOOLTIP;
CPWIND *gTOOLTIPWINDOW;
CPELEMENT *gTOOLTIPLASTELEMENT;

static uint8_t sText[64];   // the shown tooltip's text
static uint32_t sSerial;    // the tooltip window's creation number

static bool passed(uint32_t deadline) { return deadline && TIMEOUT_IS_EXPIRED(deadline); }

static CPELEMENT *elementUnderMouse(void)
{
    CPELEMENT *e = nullptr;
    CP_WIND_GET_FROM_SCREEN_LOCATION(&gTOOLTIP.mouse, nullptr, &e);
    return e;
}

// The text is length-prefixed, so a zero first byte means no tooltip.
static bool hasTooltip(const CPELEMENT *e) { return e && e->tooltip[0]; }

void _CP_WIND_TOOLTIPS_HIDE(void)
{
    if (!gTOOLTIP.shown) return;
    CPWIND *w = gTOOLTIPWINDOW;
    // The state is cleared before the kill, so a call that comes back here meanwhile returns at
    // the first test.
    gTOOLTIPWINDOW = nullptr;
    gTOOLTIP.shown = 0;
    gTOOLTIP.hideDeadline = 0;
    // Killed already (a kill by class): never another window at its address.
    if (CP_WIND_EXISTS(w) && w->serial == sSerial && w->hook == _CP_WIND_TOOLTIPS_HOOK) CP_WIND_KILL(w);
}

void _CP_WIND_TOOLTIPS_SHOW(void)
{
    if (gTOOLTIP.shown) return;
    CPELEMENT *e = elementUnderMouse();
    if (!e) return;
    if (!hasTooltip(e)) {
        // Resting on an element without text forgets the last one, so its tip can show again;
        // resting where there is no element does not.
        gTOOLTIPLASTELEMENT = nullptr;
        return;
    }
    if (e == gTOOLTIPLASTELEMENT) return;
    gTOOLTIPLASTELEMENT = e;
    CPWIND *focus = gFOCUSWINDOW;
    const uint16_t focusIndex = gFOCUSINDEX;
    // Copies all 64 bytes whatever the text's length, so the element's field must hold that many;
    // the length is then held to 63, the room after the length byte.
    std::memcpy(sText, e->tooltip, sizeof sText);
    sText[0] = std::min<uint8_t>(sText[0], 63);
    CPWIND *w = CP_WIND_NEW_EXT(0, 0x2900, _CP_WIND_TOOLTIPS_HOOK, sText, 0, nullptr, 0);
    if (!w) return;
    gTOOLTIPWINDOW = w;
    sSerial = w->serial;
    gTOOLTIP.shown = 1;
    // 0x50 is 80 hundredths, an opacity of 0.8.
    CP_VIEW_SET_PROPERTY(w->view, CP_VIEW_P_ALPHA, 0x50, nullptr);
    CP_WIND_SHOW(w);
    if (CP_WIND_EXISTS(focus)) CP_WIND_SETFOCUS(focus, focusIndex);
    gTOOLTIP.hideDeadline = TIMEOUT_MARK(480, 0);
}

void _CP_WIND_TOOLTIPS_MOUSE_MOVE(CP_POINT where)
{
    gTOOLTIP.mouse = where;
    gTOOLTIP.moveTick = ap.lastMouseMoveTick;
    gTOOLTIP.showDeadline = gTOOLTIP.moveTick + 60;
    // A sum that wraps to 0 would read as not set: 0xFFFFFFC4 + 60 gives 0, stored as 1.
    if (!gTOOLTIP.showDeadline) gTOOLTIP.showDeadline = 1;
    if (!gTOOLTIP.shown) return;
    if (passed(gTOOLTIP.hideDeadline)) {
        _CP_WIND_TOOLTIPS_HIDE();
        return;
    }
    CPELEMENT *e = elementUnderMouse();
    if (hasTooltip(e) && e != gTOOLTIPLASTELEMENT) {
        // The old tip must go first, since showing does nothing while one is shown; the new tip
        // comes without the delay.
        _CP_WIND_TOOLTIPS_HIDE();
        _CP_WIND_TOOLTIPS_SHOW();
    } else if (e) {
        if (e != gTOOLTIPLASTELEMENT) {
            _CP_WIND_TOOLTIPS_HIDE();
            gTOOLTIPLASTELEMENT = nullptr;
        }
    } else {
        gTOOLTIP.hideDeadline = TIMEOUT_MARK(120, 0);
    }
}

static bool buttonDown(void)
{
    return gMACOS && (gMACOS->buttons[0] || gMACOS->buttons[1] || gMACOS->buttons[2] || gMACOS->buttons[3]);
}

void _CP_WIND_TOOLTIPS_IDLE(void)
{
    const CP_APBE_BEHA *b = CP_CORE_GET_BEHAVIOR();
    const bool off = b && (b->windowFlags & CP_APBE_WF_NO_TOOLTIPS);
    if (!buttonDown() && !off && !gTOOLTIP.shown && passed(gTOOLTIP.showDeadline)) {
        // Used up before the attempt, so a failed or refused tip is not tried again until the next
        // move.
        gTOOLTIP.showDeadline = 0;
        _CP_WIND_TOOLTIPS_SHOW();
    } else if (passed(gTOOLTIP.hideDeadline)) {
        _CP_WIND_TOOLTIPS_HIDE();
        // Hiding leaves the deadline alone when no tip is shown; it is cleared here too.
        gTOOLTIP.hideDeadline = 0;
    }
}

static void useFont(CPGDI *g)
{
    GDI_SET_TEXT_SPECS(g, ap.fontName[0], 0, ap.fontSize[0] ? ap.fontSize[0] : 9);
}

uint32_t _CP_WIND_TOOLTIPS_HOOK(CPWIND *w, int16_t msg, int16_t, int16_t, CPELEMENT *, uintptr_t, void *userData)
{
    const uint8_t *text = static_cast<const uint8_t *>(userData);
    CPVIEW *v = w ? w->view : nullptr;
    if (!v || !text) return 0;
    const int16_t size = int16_t(ap.fontSize[0] ? ap.fontSize[0] : 9);
    switch (msg) {
    case CP_WM_INIT: {
        CPGDISAVE save{};
        GDI_ENTER(&v->gdi, &save);
        useFont(&v->gdi);
        // Five pixels on each side of the text; the update starts drawing at 5.
        const int16_t width = int16_t(GDI_GET_TEXT_WIDTH(&v->gdi, text) + 10);
        GDI_LEAVE(&v->gdi, &save);
        CP_VIEW_SET_SIZE(v, width, int16_t(size + 8), 0);
        const PLAT_RECT desk = PLAT_COMP_GET_DESKTOP();
        // Keeps the right edge on the desktop: with right 1024 and width 90, h is at most 934.
        const int16_t h = std::min<int16_t>(gTOOLTIP.mouse.h, int16_t(desk.right - width));
        CP_VIEW_SET_POS_EXTENDED(v, h, int16_t(gTOOLTIP.mouse.v + 16), 0);
        return 0;
    }
    case CP_WM_UPDATE: {
        CPGDI *g = &v->gdi;
        CPGDISAVE save{};
        GDI_ENTER(g, &save);
        const CP_RECT r = g->bounds;
        GDI_SET_FORE_RGB(g, ap.tooltip.red, ap.tooltip.green, ap.tooltip.blue);
        DRW_PAINT_RECT(g, &r);
        GDI_SET_FORE_RGB(g, 0, 0, 0);
        DRW_FRAME_RECT(g, &r);
        useFont(g);
        DRW_MOVETO(g, 5, int16_t(size + 3));
        DRW_STRING(g, text);
        GDI_LEAVE(g, &save);
        return 0;
    }
    case CP_WM_CURSOR:
        gTOOLTIP.hideDeadline = 1;   // the next idle hides it
        return 0;
    default:
        return 0;
    }
}

void _CP_WIND_TOOLTIPS_INIT(void)
{
    gTOOLTIP = {};
    gTOOLTIPWINDOW = nullptr;
    gTOOLTIPLASTELEMENT = nullptr;
}
