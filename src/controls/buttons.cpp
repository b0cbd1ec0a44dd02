/*
 * buttons.cpp -- the basic element kinds (see buttons.h).
 *
 * Divisions, in order: shared helpers (drawing through the window's
 * context once per screen, pens, fonts, values), tracking a press,
 * blinking, push buttons, check boxes and radio buttons, icon buttons,
 * picture buttons, pictures, the group kinds (labels, progress bars,
 * separators, group boxes), registration.
 *
 * Invariants:
 *  (1) a kind draws only through _CPGUI_BUT_DRAW: nothing while the window
 *      is suspended or hidden (unless the drawing override is on), inside
 *      the window's context otherwise, once per screen device.
 *  (2) a press leaves the element's value as it was before the press.
 *  (3) a record a kind allocates at element message 10 is freed at 11 and
 *      the element's slots are cleared.
 */
#include "controls/buttons.h"

#include <cstring>

#include "controls/mousetrack.h"
#include "core/byteorder.h"
#include "core/core.h"
#include "core/memory.h"
#include "core/message.h"
#include "core/shell.h"
#include "core/strings.h"
#include "core/timers.h"
#include "draw/draw.h"
#include "draw/pixels.h"
#include "draw/raster.h"
#include "gui/elemvalue.h"
#include "gui/menu.h"
#include "gui/view.h"
#include "gui/viewdraw.h"
#include "gui/wind.h"
#include "platform/compositor.h"

/* ---------------------------------------------------------------- helpers */

static constexpr uint32_t kFrameShift = 22;
static constexpr CP_RGB kRed = {65535, 0, 0};

// One draw can run a routine several times, once for each screen the element lies on. What it
// draws must therefore depend on the element and on these arguments, with colour 0 for a device
// without colour.
typedef void (*DrawRoutine)(CPELEMENT *e, CPVIEW *v, CPGDI *g, int32_t colour, int16_t depth);

static bool enabled(const CPELEMENT *e) { return e->flags & CP_ELEMENT_F_ENABLED; }
static uint32_t st(const CPELEMENT *e) { return enabled(e) ? 1 : 0; }
// Reads back the two bits that setFrameStyle writes; nonzero means the element has a frame.
static uint32_t frameStyle(const CPELEMENT *e) { return (e->flags & CP_ELEMENT_F_KINDFIELD) >> kFrameShift; }
static bool gradient(const CPELEMENT *e) { return e->flags & CP_ELEMENT_F_RAISED; }
// Black counts as no colour given. An element whose colour is 0, 0, 0 therefore falls back to the
// appearance's pen or to the kind's default.
static bool isSet(const CP_RGB &c) { return c.red || c.green || c.blue; }
// Null for a null element, one without a window, or a window without a view; callers take that as
// nothing to draw.
static CPVIEW *viewOf(const CPELEMENT *e) { return e && e->window ? e->window->view : nullptr; }

// A negative d grows the rectangle: inset by -4 turns 10..30 into 6..34.
static CP_RECT inset(CP_RECT r, int16_t d)
{
    return {int16_t(r.top + d), int16_t(r.left + d), int16_t(r.bottom - d), int16_t(r.right - d)};
}

static CP_RECT offset(CP_RECT r, int16_t dh, int16_t dv)
{
    return {int16_t(r.top + dv), int16_t(r.left + dh), int16_t(r.bottom + dv), int16_t(r.right + dh)};
}


static void pen(CPVIEW *v, CPGDI *g, uint32_t role, int32_t colour, uint32_t state)
{
    CP_VIEW_APPEARANCE_SET_PEN_EXT(v, role, colour, state, g);
}

static void foreRGB(CPGDI *g, const CP_RGB &c) { GDI_SET_FORE_RGB(g, c.red, c.green, c.blue); }

static void line(CPGDI *g, int16_t h0, int16_t v0, int16_t h1, int16_t v1)
{
    DRW_MOVETO(g, h0, v0);
    DRW_LINETO(g, h1, v1);
}

static void sunken(CPVIEW *v, CPGDI *g, const CP_RECT &r, int16_t depth, int32_t colour, uint32_t state,
                   int32_t outside = 0)
{
    CP_VIEW_APPEARANCE_SHADOWRECT_EXT(v, &r, depth, 1, outside, colour, state, g);
}

static void raised(CPVIEW *v, CPGDI *g, const CP_RECT &r, int32_t colour, uint32_t state)
{
    CP_VIEW_APPEARANCE_SHADOWRECT_EXT(v, &r, 1, 0, 0, colour, state, g);
}

static void erase(CPVIEW *v, CPGDI *g, const CP_RECT &r) { CP_VIEW_APPEARANCE_ERASE_RECT_EXT(v, &r, g); }

// The context's text settings, put back when the scope ends.
struct FontKeep {
    CPGDI *g;
    RAS_PORT *port;
    uint8_t name[64];
    uint16_t face, size;
    int16_t number = 0;
    // The raster port is remembered along with its font number, so the destructor writes back to
    // the same port even if another has become current by then.
    explicit FontKeep(CPGDI *gdi) : g(gdi), port(RAS_GET_PORT())
    {
        std::memcpy(name, g->fontName, sizeof name);
        face = g->textFace;
        size = g->textSize;
        if (port) number = port->textFont;
    }
    ~FontKeep()
    {
        // The settings live twice, in the context and in the port, and both must go back or the
        // next text drawn would use mixed settings.
        std::memcpy(g->fontName, name, sizeof name);
        g->textFace = face;
        g->textSize = size;
        if (port) {
            port->textFont = number;
            port->textFace = face;
            port->textSize = size;
        }
    }
};

// The application font is the appearance's first font role.
static uint16_t appFontSize(void) { return ap.fontSize[0] ? ap.fontSize[0] : 9; }
// A size of 0 in the appearance becomes 9, so both drawing and measuring use a real size.
static void appFont(CPGDI *g, uint16_t face) { GDI_SET_TEXT_SPECS(g, ap.fontName[0], face, appFontSize()); }

// Width of the title in the application font (face), measured in the
// window's context.
static int16_t titleWidth(CPELEMENT *e, uint16_t face)
{
    CPVIEW *v = viewOf(e);
    if (!v || !e->title[0]) return 0;
    CPGDISAVE save{};
    GDI_ENTER(&v->gdi, &save);
    int16_t w;
    {
        // The inner scope ends before GDI_LEAVE, so the font settings are restored while the
        // context is still entered.
        FontKeep keep(&v->gdi);
        appFont(&v->gdi, face);
        w = GDI_GET_TEXT_WIDTH(&v->gdi, e->title);
    }
    GDI_LEAVE(&v->gdi, &save);
    return w;
}

struct DrawCall {
    CPELEMENT *e;
    DrawRoutine routine;
};

static void onDevice(CPVIEW *v, int32_t colour, int16_t depth, void *data)
{
    const DrawCall *c = static_cast<const DrawCall *>(data);
    c->routine(c->e, v, &v->gdi, colour, depth);
}

// Every kind draws through here (invariant 1).
static void _CPGUI_BUT_DRAW(CPELEMENT *e, DrawRoutine routine)
{
    CPVIEW *v = viewOf(e);
    if (!v) return;
    // A suspended window, an invisible view or an invisible element each count as hidden, and the
    // drawing override lifts all three. drawValue is stricter: there the override lifts only the
    // suspension.
    const bool hidden = (e->window->flags & CP_WIND_F_SUSPENDED) || !CP_VIEW_IS_VISIBLE(v) ||
                        !(e->flags & CP_ELEMENT_F_VISIBLE);
    if (hidden && !GDI_IS_OVERIDE()) return;
    CPGDISAVE save{};
    GDI_ENTER(&v->gdi, &save);
    DrawCall call{e, routine};
    CP_VIEW_MULTI_MONITOR_DRAW(v, e->rect, onDevice, &call);
    GDI_LEAVE(&v->gdi, &save);
    // The compositor is told after the context is left, when the pixels are complete. A view
    // without a platform window has nothing to report.
    if (v->window) PLAT_COMP_INVAL(v->window, nullptr);
}

// Element message 1 with a = 1 (the value only), as the element layer
// sends a = 0.
static void drawValue(CPELEMENT *e)
{
    CPVIEW *v = viewOf(e);
    if (!v || !(e->flags & CP_ELEMENT_F_VISIBLE) || !CP_VIEW_IS_VISIBLE(v)) return;
    if ((e->window->flags & CP_WIND_F_SUSPENDED) && !GDI_IS_OVERIDE()) return;
    CPGDISAVE save{};
    GDI_ENTER(&v->gdi, &save);
    // The draw goes through the element's own dispatch and not to a routine, so each kind picks
    // its value-only drawing. The kind may enter the context again inside this one.
    CP_ELEMENT_DISPATCH_MESSAGE(e, CP_EM_DRAW, 1, nullptr, 0);
    GDI_LEAVE(&v->gdi, &save);
    if (v->window) PLAT_COMP_INVAL(v->window, nullptr);
}

static uint32_t sendWindow(CPELEMENT *e, int16_t msg, int16_t a, uintptr_t b)
{
    CPWIND *w = e->window;
    // A window that is gone or has no hook answers 0, the same as a hook that did not handle the
    // message.
    if (!CP_WIND_EXISTS(w) || !w->hook) return 0;
    return w->hook(w, msg, a, int16_t(e->index), e, b, w->userData);
}

// The element is still one of its window's: window hooks may kill either.
static bool alive(CPWIND *w, const CPELEMENT *e, uint16_t index)
{
    // Only the pointer e is compared, not read, so the test holds for an element that has been
    // freed. Callers must therefore save the window and index before anything that may kill it.
    return CP_WIND_EXISTS(w) && CP_ELEMENT_FIND_BY_INDEX(w->elements, index) == e;
}

void CPGUI_ELEM_SETCOLOR(CPELEMENT *e, int32_t colour)
{
    CPVIEW *v = viewOf(e);
    if (!v) return;
    // The element's own text colour applies only while it is enabled; a disabled element takes the
    // pen for state 0 so that it still looks disabled.
    if (enabled(e) && isSet(e->textColour)) foreRGB(&v->gdi, e->textColour);
    else pen(v, &v->gdi, 8, colour, st(e));
}

/* ---------------------------------------------------------------- values */

// Element message 16 of the button kinds.
static uint32_t setValue(CPELEMENT *e, int16_t type, const void *data)
{
    if (!data) return 0;
    int32_t v;
    switch (type) {
    case CP_VT_U8: v = *static_cast<const uint8_t *>(data); break;
    case CP_VT_S16: v = *static_cast<const int16_t *>(data); break;
    case CP_VT_U16: v = *static_cast<const uint16_t *>(data); break;
    case CP_VT_S32:
    case CP_VT_U32: v = *static_cast<const int32_t *>(data); break;
    case CP_VT_COLOUR:
        // A colour is stored and the whole element drawn again, but no value change is reported,
        // since the value is the same.
        e->kindColour = *static_cast<const CP_RGB *>(data);
        CP_ELEMENT_DRAW(e);
        return 0;
    default: return 0;
    }
    // Setting the present value again neither draws nor reports, which also stops a change handler
    // that writes the same value back from looping.
    if (v == e->value) return 0;
    e->value = v;
    // Saved before drawing, because e may not be readable afterwards if a hook killed it; the
    // change is reported only when alive confirms it.
    CPWIND *w = e->window;
    const uint16_t index = e->index;
    drawValue(e);
    if (alive(w, e, index)) CP_ELEMENT_DISPATCH_VALCHANGED(e, 0);
    return 0;
}

// Element message 17 of the button kinds.
static uint32_t getValue(const CPELEMENT *e, int16_t type, void *data)
{
    if (!data) return 0;
    switch (type) {
    case CP_VT_U8: *static_cast<uint8_t *>(data) = uint8_t(e->value); break;
    case CP_VT_S16:
    // Signed and unsigned 16-bit reads store the same low 16 bits, so one assignment serves both.
    // A value beyond the type's range is cut, not clamped.
    case CP_VT_U16: *static_cast<uint16_t *>(data) = uint16_t(e->value); break;
    case CP_VT_S32:
    case CP_VT_U32: *static_cast<int32_t *>(data) = e->value; break;
    case CP_VT_COLOUR: *static_cast<CP_RGB *>(data) = e->kindColour; break;
    default: break;
    }
    return 0;
}

static uint32_t hitTest(const CPELEMENT *e, const void *data)
{
    // The test uses rect and not hitRect, so the border that a default button adds to hitRect does
    // not take clicks.
    return data && DRW_POINT_IN_RECT(e->rect, *static_cast<const CP_POINT *>(data)) ? 1 : 0;
}

static void layoutPlain(CPELEMENT *e)
{
    e->hitRect = e->rect;
    e->frameRect = CP_ELEMENT_FRAME_RECT(e->rect);
}

/* ---------------------------------------------------------------- tracking */

static constexpr CP_POINT kNoPoint{-32768, -32768};

// The pressed look keeps track of what it was pressed from: 0 gives 3, 1 gives 4 and 2 gives 5.
// Drawing code can thus treat values above 2 as pressed.
static int32_t pressedFrom(int32_t value) { return value == 1 ? 4 : value == 2 ? 5 : 3; }

static bool pointInside(CPELEMENT *e, CP_POINT local)
{
    // Asking through the dispatch lets the kind's own hit test decide what counts as inside.
    return CP_ELEMENT_DISPATCH_MESSAGE(e, CP_EM_HITTEST, 0, &local, 0) != 0;
}

// Shows value v and tells the window whether it is set.
static void showValue(CPELEMENT *e, int32_t v)
{
    // The value is set before the window hears of it, so a hook that reads the element sees what
    // is on screen. The hook may kill the element, so callers check alive afterwards.
    e->value = v;
    CP_ELEMENT_DRAW(e);
    sendWindow(e, v ? CP_WM_PRESSED : CP_WM_RELEASED, 0, 0);
}

// The attached menu below the button; the old value comes back.
static uint32_t trackMenu(CPELEMENT *e, int32_t old)
{
    CPWIND *w = e->window;
    const uint16_t index = e->index;
    CP_MOUSE_TRACK_END();   // set-aside events go to the menu
    CP_MOUSE_TRACK_BEGIN();
    // CP_POINT holds v first, so this is the button's lower left corner.
    const CP_POINT corner{e->rect.bottom, e->rect.left};
    CP_POINT g{};
    CP_VIEW_LOCAL_TO_GLOBAL_POINT(w->view, &corner, &g);
    CPMENU *menu = static_cast<CPMENU *>(e->popupMenu);
    sendWindow(e, CP_WM_POPUPSHOW, 0, reinterpret_cast<uintptr_t>(menu));
    // The show message lets the window change the menu or kill the element, so both are checked
    // again before the menu is used.
    if (!alive(w, e, index) || e->popupMenu != menu) return 0;
    // The vertical position goes in the high half. The casts to 16 bits keep a negative h from
    // spilling into it: v = 100 and h = -5 give 0x0064FFFB.
    const uint32_t where = (uint32_t(uint16_t(g.v)) << 16) | uint16_t(g.h);
    const int16_t item = CP_MENU_POPUP(menu, where, 0, nullptr);
    if (!alive(w, e, index)) return 0;
    // Item 0 means nothing was chosen and sends no message. The return value is 0 either way, so
    // opening the menu does not also count as a press of the button.
    if (item) sendWindow(e, CP_WM_POPUPITEM, item, 0);
    if (!alive(w, e, index)) return 0;
    e->value = old;
    CP_ELEMENT_DRAW(e);
    return 0;
}

uint32_t _CPGUI_BUT_TRACK(CPELEMENT *e, const CP_POINT *click)
{
    if (!e || !click || !CP_WIND_EXISTS(e->window) || !e->window->view) return 0;
    CPWIND *w = e->window;
    CPVIEW *v = w->view;
    // Taken now for the alive checks: the yield and every message below can run code that kills
    // the window or the element.
    const uint16_t index = e->index;
    const uint32_t deadline = TIMEOUT_MARK(30, 0);
    if (!pointInside(e, *click)) return 0;
    const int32_t old = e->value;
    // With an old value of 1, pressed is 4 and shown moves between 4 inside and 1 outside. A
    // release outside ends with value 1 and returns 0.
    const int32_t pressed = pressedFrom(old);
    int32_t shown = pressed;
    bool held = false;
    CP_POINT local = *click;
    CP_MOUSE_TRACKING tracking;
    int32_t down;
    do {
        CP_CORE_YIELD_TO_ALL();
        if (!alive(w, e, index)) return 0;
        // If the call leaves the point unset, the last known position stays in local and decides
        // whether the mouse is inside.
        CP_POINT global = kNoPoint;
        down = CP_MOUSE_STILLDOWN(&global);
        if (global.v != kNoPoint.v || global.h != kNoPoint.h) CP_VIEW_GLOBAL_TO_LOCAL_POINT(v, &global, &local);
        const bool late = TIMEOUT_IS_EXPIRED(deadline);
        // A button with a menu turns into a menu press once the deadline passes; the menu code
        // then takes over the restoring of old.
        if (late && e->popupMenu) return trackMenu(e, old);
        // The held message goes out once per press, guarded by held, and tracking carries on
        // afterwards.
        if (late && !held) {
            held = true;
            sendWindow(e, CP_WM_HELD, 0, 0);
            if (!alive(w, e, index)) return 0;
        }
        // Drawing and messages happen only on a change, so holding the mouse still does not
        // flicker or flood the window.
        if (e->value != shown) {
            showValue(e, shown);
            if (!alive(w, e, index)) return 0;
        }
        shown = pointInside(e, local) ? pressed : old;
    } while (down);
    // The old value returns before the result does. Flipping a check box or acting on a press is
    // left to whoever receives the 1.
    if (e->value != old) showValue(e, old);
    return shown == pressed ? 1 : 0;
}

/* ---------------------------------------------------------------- blinking */

// Element message 12: the element shows the blink phase while its value
// is 0 or 1; draw(e) draws it with the value replaced.
static void blink(CPELEMENT *e, bool mustBeVisible, DrawRoutine routine)
{
    if (!(e->flags & CP_ELEMENT_F_MARK)) return;
    if (mustBeVisible && !(e->flags & CP_ELEMENT_F_VISIBLE)) return;
    if (e->value != 0 && e->value != 1) return;
    const bool phase = gWIND_BLINK != 0;
    // The flag records the phase last drawn, so an idle call draws only when the phase has turned.
    if (bool(e->flags & CPGUI_F_BLINKPHASE) == phase) return;
    // The routines read e->value, so the phase is lent to it for one draw. Restoring it straight
    // after means getValue never sees the blinking.
    const int32_t real = e->value;
    e->value = phase ? 1 : 0;
    _CPGUI_BUT_DRAW(e, routine);
    e->value = real;
    if (phase) e->flags |= CPGUI_F_BLINKPHASE;
    else e->flags &= ~CPGUI_F_BLINKPHASE;
}

/* ---------------------------------------------------------------- push buttons */

// The title by its last character: "^" application font, "#" application
// font in bold, "[" a standard small icon, else the element's font (the
// button font). Centred, shortened or on several lines.
static void _CPGUI_BUT_NORMAL_DRAW_TEXT(CPELEMENT *e, CPGDI *g, CP_RECT r)
{
    const uint8_t n = e->title[0];
    if (!n) return;
    FontKeep keep(g);
    uint8_t text[256];
    std::memcpy(text, e->title, size_t(n) + 1);
    const uint8_t last = e->title[n];
    // The code character is cut off by shortening the copy; the element's own title keeps it, so
    // the next draw can read it again.
    if (last == '^' || last == '#' || last == '[') text[0] = uint8_t(n - 1);
    if (last == '[') {
        DRW_STD_ICON(g, r, text);
        return;
    }
    // The specs set here are undone by keep at the end of the function, on the early return as
    // well.
    if (last == '^') appFont(g, 0);
    else if (last == '#') appFont(g, 1);
    else GDI_SET_TEXT_SPECS(g, e->fontName, e->fontStyle, e->fontSize);
    DRW_STRING_BOX(g, text, r, 1);
}

static void _CPGUI_BUT_NORMAL_DRAW_DO(CPELEMENT *e, CPVIEW *v, CPGDI *g, int32_t colour, int16_t)
{
    const uint32_t s = st(e);
    const bool shaded = e->type == CP_ELEMENT_T_BUTTON2;
    CP_RECT inner = inset(e->rect, 1);
    // Without colour the shading cannot show the state, so the whole rectangle is first painted
    // when the value is nonzero and erased when it is 0.
    if (!colour) {
        if (e->value) {
            CP_PEN_SELECT(CP_PEN_GET_STD(0), g);
            DRW_PAINT_RECT(g, &e->rect);
        } else {
            erase(v, g, e->rect);
        }
    }
    if (e->value) {
        // The inside shrinks by a second pixel because the pressed border is two deep on colour
        // devices; the fill must not cover it.
        inner = inset(inner, 1);
        sunken(v, g, e->rect, colour ? 2 : 1, colour, s);
        if (shaded) {
            DRW_GRADIENT_RECT(g, &inner, &ap.face, 80, 100, 5);
        } else {
            pen(v, g, 5, colour, s);
            DRW_PAINT_RECT(g, &inner);
        }
    } else if (shaded) {
        raised(v, g, e->rect, colour, s);
        DRW_GRADIENT_RECT(g, &inner, &ap.face, 80, 60, 5);
    } else {
        // A raised button has a one-pixel edge. A plain one has a sunken line with a raised edge
        // inside it on colour devices, so its inside starts one pixel further in.
        if (gradient(e)) {
            raised(v, g, e->rect, colour, s);
        } else {
            sunken(v, g, e->rect, 1, colour, s);
            if (colour) {
                raised(v, g, inner, colour, s);
                inner = inset(inner, 1);
            }
        }
        erase(v, g, inner);
    }
    const uint8_t last = e->title[0] ? e->title[e->title[0]] : 0;
    // The title's shadow lies one pixel right and down and is drawn first, so the title covers it.
    // It is left out for disabled or nonzero values and for the two application-font codes.
    if (colour && enabled(e) && e->value == 0 && last != '^' && last != '#' && e->title[0]) {
        pen(v, g, 3, colour, s);
        _CPGUI_BUT_NORMAL_DRAW_TEXT(e, g, offset(e->rect, 1, 1));
    }
    // Disabled comes first and overrides the element's own colour. That colour serves values 0 and
    // 1; other values use the pen for state 2.
    if (!enabled(e)) pen(v, g, 8, colour, 0);
    else if (e->value <= 1 && isSet(e->kindColour)) foreRGB(g, e->kindColour);
    else pen(v, g, 8, colour, e->value == 0 ? 1 : 2);
    _CPGUI_BUT_NORMAL_DRAW_TEXT(e, g, e->rect);
    if (e->flags & CP_ELEMENT_F_DEFAULT) {
        pen(v, g, 6, colour, s);
        // Two one-pixel frames side by side make a two-pixel ring outside rect, with two pixels
        // free between it and the button.
        const CP_RECT f4 = inset(e->rect, -4), f3 = inset(e->rect, -3);
        DRW_FRAME_RECT(g, &f4);
        DRW_FRAME_RECT(g, &f3);
    }
}

static uint32_t pressKey(CPELEMENT *e, int16_t a)
{
    // Only the space key presses; returning 0 for others leaves them to the caller.
    if (a != ' ') return 0;
    CP_WIND_HIT_ELEMENT(e->window, e->index);
    return 1;
}

uint32_t CPGUI_BUT_NORMAL(CPELEMENT *e, int16_t msg, int16_t a, void *data, void *)
{
    if (!e) return 0;
    switch (msg) {
    case CP_EM_DRAW: _CPGUI_BUT_DRAW(e, _CPGUI_BUT_NORMAL_DRAW_DO); return 0;
    case CP_EM_KEY: return pressKey(e, a);
    case CP_EM_TRACK: return _CPGUI_BUT_TRACK(e, static_cast<const CP_POINT *>(data));
    case CP_EM_HITTEST: return hitTest(e, data);
    case CP_EM_CREATE:
        std::memcpy(e->fontName, ap.fontName[1], sizeof e->fontName);
        // The copied name is a Pascal string. Its length is clamped to 63 so that it cannot claim
        // more characters than the buffer is meant to hold.
        e->fontName[0] = uint8_t(e->fontName[0] > 63 ? 63 : e->fontName[0]);
        e->fontSize = ap.fontSize[1];
        e->fontStyle = 0;
        return 0;
    case CP_EM_SETVALUE: return setValue(e, a, data);
    case CP_EM_GETVALUE: return getValue(e, a, data);
    case CP_EM_RECT:
        // Hit rectangle and ring go together: the ring is drawn up to 4 pixels outside rect, so a
        // default button's rectangle must reach as far.
        e->hitRect = (e->flags & CP_ELEMENT_F_DEFAULT) ? inset(e->rect, -4) : e->rect;
        e->frameRect = CP_ELEMENT_FRAME_RECT(e->rect);
        return 0;
    default: return 0;
    }
}

/* ---------------------------------------------------------------- check boxes and radio buttons */

static CP_RECT checkBox(const CPELEMENT *e)
{
    return {e->rect.top, e->rect.left, int16_t(e->rect.top + 11), int16_t(e->rect.left + 11)};
}

static void _CPGUI_BUT_CHECK_DRAW_TEXT(CPELEMENT *e, CPGDI *g)
{
    if (!e->title[0]) return;
    FontKeep keep(g);
    appFont(g, 0);
    // With the item list's rectangle kept, the title may wrap inside it. Otherwise it is one line
    // set from the rectangle's middle.
    if (e->flags & CPGUI_F_KEEPRECT) {
        const CP_RECT r{int16_t(e->rect.top - 1), int16_t(e->rect.left + 14), e->rect.bottom, e->rect.right};
        DRW_TEXTBOX(g, e->title + 1, e->title[0], &r, 0);
        return;
    }
    DRW_MOVETO(g, int16_t(e->rect.left + 15), int16_t((e->rect.top + e->rect.bottom) / 2 + 4));
    DRW_STRING(g, e->title);
}

// The check mark in the box inset by 3, twice one pixel apart.
static void checkMark(CPGDI *g, const CP_RECT &box)
{
    const CP_RECT r = inset(box, 3);
    for (int16_t d = 0; d < 2; d++) {
        // For a box from 0 to 11 the inset gives 3..8, and the first stroke runs from (2, 5) down
        // to (5, 8) and up to (8, 2). The second is the same, one pixel right.
        DRW_MOVETO(g, int16_t(r.left - 1 + d), int16_t(r.bottom - 3));
        DRW_LINETO(g, int16_t(r.left + 2 + d), r.bottom);
        DRW_LINETO(g, int16_t(r.left + 5 + d), int16_t(r.bottom - 6));
    }
}

// One character for each pixel: D and L are the two edges, F is the filling, and a dot leaves the
// background alone.
static const char *const kRadioBits[12] = {
    "....DDDD....", "..DDFFFFDD..", ".DFFFFFFFFL.", ".DFFFFFFFFL.", "DFFFFFFFFFFL", "DFFFFFFFFFFL",
    "DFFFFFFFFFFL", "DFFFFFFFFFFL", ".DFFFFFFFFL.", ".DFFFFFFFFL.", "..LLFFFFLL..", "....LLLL....",
};

static uint32_t fillRole(const CPELEMENT *e) { return !enabled(e) ? 5 : e->value == 5 ? 4 : 2; }

static void _CP_GUI_DRAW_RADIO_CLASSIC(CPELEMENT *e, CPVIEW *v, CPGDI *g, int32_t colour)
{
    const int16_t top = e->rect.top, left = e->rect.left;
    const uint32_t s = st(e);
    // The bitmap is walked once per pen, so each role is selected once and not for every pixel.
    const struct { char code; uint32_t role; } passes[] = {{'D', 0}, {'L', 1}, {'F', fillRole(e)}};
    for (const auto &p : passes) {
        pen(v, g, p.role, colour, s);
        for (int16_t y = 0; y < 12; y++)
            for (int16_t x = 0; x < 12; x++)
                if (kRadioBits[y][x] == p.code) DRW_PIXEL(g, int16_t(left + x), int16_t(top + y));
    }
    if (e->value == 1) {
        // Insetting the 12-pixel square by 4 leaves a 4-pixel dot in its centre.
        const CP_RECT dot = inset(CP_RECT{top, left, int16_t(top + 12), int16_t(left + 12)}, 4);
        pen(v, g, 8, colour, s);
        DRW_PAINT_OVAL(g, &dot);
    }
}

static void _CP_GUI_DRAW_CHECK_CLASSIC(CPELEMENT *e, CPVIEW *v, CPGDI *g, int32_t colour)
{
    // A 10-pixel box moved by one leaves room for the sunken edge, which is drawn outside it;
    // together they fill the 12 pixels that checkLayout allows.
    const CP_RECT box = offset(CP_RECT{e->rect.top, e->rect.left, int16_t(e->rect.top + 10),
                                       int16_t(e->rect.left + 10)}, 1, 1);
    const uint32_t s = st(e);
    pen(v, g, fillRole(e), colour, s);
    DRW_PAINT_RECT(g, &box);
    sunken(v, g, box, 1, colour, s, 1);
    if (e->value == 1) {
        pen(v, g, 8, colour, s);
        checkMark(g, box);
    }
}

// The box (or LED) and its mark; all = the title too.
static void checkDraw(CPELEMENT *e, CPVIEW *v, CPGDI *g, int32_t colour, int16_t depth, bool all)
{
    const bool radio = e->type == CP_ELEMENT_T_RADIO;
    const CP_RECT box = checkBox(e);
    const uint32_t s = st(e);
    // The title must be drawn on every path out of this function, but only when the whole element
    // is drawn. A value-only draw skips it, so the text does not flicker on a click.
    auto title = [&] {
        if (!all) return;
        CPGUI_ELEM_SETCOLOR(e, colour);
        _CPGUI_BUT_CHECK_DRAW_TEXT(e, g);
    };
    if (radio && e->variant == 1) {
        const CP_RECT led = inset(box, 1);
        DRW_DRAW_LED(g, isSet(e->kindColour) ? &e->kindColour : &kRed, &led, e->value == 1);
        title();
        return;
    }
    if (radio && e->variant == 2) {
        _CP_GUI_DRAW_RADIO_CLASSIC(e, v, g, colour);
        title();
        return;
    }
    // Check boxes test the raised flag at each draw, while a raised radio button was given variant
    // 2 when it was created.
    if (!radio && (e->variant == 2 || gradient(e))) {
        _CP_GUI_DRAW_CHECK_CLASSIC(e, v, g, colour);
        title();
        return;
    }
    erase(v, g, box);
    if (e->value > 2) {
        sunken(v, g, box, colour ? 2 : 1, colour, s);
    } else {
        sunken(v, g, box, 1, colour, s);
        if (colour) raised(v, g, inset(box, 1), colour, s);
    }
    title();
    // Values above 2 show only the pressed box, without a mark; values 1 and 2 both get the mark
    // here, whereas the classic looks mark 1 alone.
    if (e->value != 1 && e->value != 2) return;
    // Set again although title() may have set it: that call is skipped in a value-only draw.
    CPGUI_ELEM_SETCOLOR(e, colour);
    if (!radio) {
        checkMark(g, box);
        return;
    }
    const CP_RECT dot = inset(box, 2);
    // The shaded dot needs colour and at least 16 bits of depth; other devices get a plain fill in
    // the pen chosen above.
    if (colour && depth >= 16) DRW_GRADIENT_RECT(g, &dot, &ap.face, 100, 30, 5);
    else DRW_PAINT_RECT(g, &dot);
}

static void _CPGUI_BUT_CHECK_DRAW_ALL(CPELEMENT *e, CPVIEW *v, CPGDI *g, int32_t colour, int16_t depth)
{
    checkDraw(e, v, g, colour, depth, true);
}

static void _CPGUI_BUT_CHECK_DRAW_VAL(CPELEMENT *e, CPVIEW *v, CPGDI *g, int32_t colour, int16_t depth)
{
    checkDraw(e, v, g, colour, depth, false);
}

static void _CPGUI_BUT_CHECK_BLINK_DO(CPELEMENT *e, CPVIEW *, CPGDI *g, int32_t, int16_t)
{
    // Centred on the rectangle's height, so it stays beside the title when a kept rectangle is
    // taller than 11. From 20 to 40 the LED starts at 25.
    const int16_t top = int16_t((e->rect.top + e->rect.bottom) / 2 - 5);
    const CP_RECT led{top, e->rect.left, int16_t(top + 11), int16_t(e->rect.left + 11)};
    DRW_DRAW_LED(g, isSet(e->kindColour) ? &e->kindColour : &kRed, &led, e->value == 1);
}

// Unless the item list's rectangle is kept: as wide as the title plus 16,
// 11 pixels high (12 for the classic looks).
static void checkLayout(CPELEMENT *e)
{
    if (!(e->flags & CPGUI_F_KEEPRECT)) {
        // A title 60 pixels wide on an element at left 10 gives right 86. Drawing starts the title
        // at left + 15, so one pixel remains after it.
        e->rect.right = int16_t(e->rect.left + titleWidth(e, 0) + 16);
        e->rect.bottom = int16_t(e->rect.top + ((e->variant == 2 || gradient(e)) ? 12 : 11));
    }
    layoutPlain(e);
}

// Property 47: keep the item list's rectangle, put back at once.
static void keepItemRect(CPELEMENT *e, const void *data)
{
    const bool on = data && *static_cast<const uint8_t *>(data);
    if (!on) {
        // Turning the property off only clears the flag; the rectangle changes at the next title
        // or rectangle message.
        e->flags &= ~CPGUI_F_KEEPRECT;
        return;
    }
    e->flags |= CPGUI_F_KEEPRECT;
    CPWIND *w = e->window;
    // A window not made from an item list has no rectangle to put back, so the present one is
    // simply kept from now on.
    if (!w || w->ditlID <= 0) return;
    CP_DITL_ITEM *items = static_cast<CP_DITL_ITEM *>(GET_RESOURCE(CP_FOURCC("DITL"), int16_t(w->ditlID)));
    if (!items) return;
    // Elements count from 1 and the array from 0. The bound matters because elements can be added
    // beyond the item list's end.
    if (e->index >= 1 && e->index <= MEM_DB_OBJCOUNT(items, sizeof(CP_DITL_ITEM))) {
        e->rect = items[e->index - 1].bounds;
        layoutPlain(e);
    }
    // The bounds were copied into the element, so the list can go.
    DISPOSE_RESOURCE(items);
}

uint32_t CPGUI_BUT_CHECK(CPELEMENT *e, int16_t msg, int16_t a, void *data, void *)
{
    if (!e) return 0;
    switch (msg) {
    case CP_EM_DRAW: _CPGUI_BUT_DRAW(e, a ? _CPGUI_BUT_CHECK_DRAW_VAL : _CPGUI_BUT_CHECK_DRAW_ALL); return 0;
    case CP_EM_KEY: return pressKey(e, a);
    case CP_EM_TRACK: return _CPGUI_BUT_TRACK(e, static_cast<const CP_POINT *>(data));
    case CP_EM_HITTEST: return hitTest(e, data);
    case CP_EM_CREATE:
        if (e->type == CP_ELEMENT_T_RADIO && gradient(e)) e->variant = 2;
        return 0;
    case CP_EM_IDLE: blink(e, true, _CPGUI_BUT_CHECK_BLINK_DO); return 0;
    case CP_EM_SETVALUE: return setValue(e, a, data);
    case CP_EM_GETVALUE: return getValue(e, a, data);
    // A new title changes the width, so it needs the same layout as a new rectangle.
    case CP_EM_TITLE:
    case CP_EM_RECT: checkLayout(e); return 0;
    case CP_EM_SETPROP:
        if (a == CP_ELEMENT_P_KEEP_RECT) keepItemRect(e, data);
        return 0;
    default: return 0;
    }
}

uint32_t CPGUI_BUT_RADIO(CPELEMENT *e, int16_t msg, int16_t a, void *data, void *hookData)
{
    return CPGUI_BUT_CHECK(e, msg, a, data, hookData);
}

/* ---------------------------------------------------------------- icon buttons */

static CPGUI_ICONSET *iconSet(const CPELEMENT *e) { return static_cast<CPGUI_ICONSET *>(e->control); }

// The frame of icon and picture buttons; paint = paint or erase inside.
static void imageFrame(CPELEMENT *e, CPVIEW *v, CPGDI *g, int32_t colour, bool paint)
{
    const uint32_t s = st(e);
    if (e->value) {
        // Pressed borders are two pixels deep on colour devices, and the fill is inset by 2 on
        // every device.
        sunken(v, g, e->rect, colour ? 2 : 1, colour, s);
        if (paint) {
            pen(v, g, 5, colour, s);
            const CP_RECT r = inset(e->rect, 2);
            DRW_PAINT_RECT(g, &r);
        }
    } else if (gradient(e)) {
        raised(v, g, e->rect, colour, s);
        // The raised frame is one pixel wide and the plain one two, so the erased inside differs
        // by one pixel.
        if (paint) erase(v, g, inset(e->rect, 1));
    } else {
        sunken(v, g, e->rect, 1, colour, s);
        raised(v, g, inset(e->rect, 1), colour, s);
        if (paint) erase(v, g, inset(e->rect, 2));
    }
}

static CP_RECT centred(const CP_RECT &outer, int16_t width, int16_t height)
{
    // Fields run top, left, bottom, right, so height comes before width. DRW_CENTRE_RECT then
    // moves this size to the middle of outer.
    CP_RECT r{0, 0, height, width};
    DRW_CENTRE_RECT(outer, &r);
    return r;
}

static void _CPGUI_BUT_ICON_DRAW_DO(CPELEMENT *e, CPVIEW *v, CPGDI *g, int32_t colour, int16_t)
{
    if (frameStyle(e)) imageFrame(e, v, g, colour, true);
    CPGUI_ICONSET *set = iconSet(e);
    if (!set) return;
    const bool on = enabled(e);
    // Even slots are enabled and odd ones disabled for values 0 to 2; the pressed values 3, 4 and
    // 5 take slots 6, 7 and 8. Any other value shows the frame without an icon.
    int32_t slot = -1;
    switch (e->value) {
    case 0: slot = on ? 0 : 1; break;
    case 1: slot = on ? 2 : 3; break;
    case 2: slot = on ? 4 : 5; break;
    case 3: case 4: case 5: slot = 6 + (e->value - 3); break;
    default: return;
    }
    bool dim = false;
    // A missing icon falls back by state. A disabled button tries slot 1, then slot 0 dimmed; an
    // enabled one takes slot 0 as it is. So value 4 with no icon in slot 7 shows the normal icon.
    if (!set->icon[slot]) {
        if (!on && set->icon[1]) slot = 1;
        else {
            slot = 0;
            dim = !on;
        }
    }
    CP_CICON *icon = set->icon[slot];
    if (!icon) return;
    int16_t w = 0, h = 0;
    GET_ICON_SIZE(icon, &w, &h);
    const CP_RECT r = centred(e->rect, w, h);
    DRW_DRAW_CICON(g, r, icon);
    if (dim) CP_VIEW_APPEARANCE_DIM_RECT_EXT(v, &r, g);
}

static void freeIcons(CP_CICON **icons, const uint8_t *shared, int n)
{
    for (int i = 0; i < n; i++) {
        // A shared icon belongs to someone else and is not disposed of, yet its slot is cleared
        // like the others.
        if (icons[i] && !shared[i]) DISPOSECICON(icons[i]);
        icons[i] = nullptr;
    }
}

static CP_CICON *iconOf(int16_t id) { return id ? GETCICON(id) : nullptr; }

static void setFrameStyle(CPELEMENT *e, uint32_t style)
{
    // Only the two-bit field changes; style 5, for example, is masked to 1 and the other flags
    // stay.
    e->flags = (e->flags & ~CP_ELEMENT_F_KINDFIELD) | ((style & 3) << kFrameShift);
}

static uint32_t iconCreate(CPELEMENT *e)
{
    CPGUI_ICONSET *set = static_cast<CPGUI_ICONSET *>(MEM_NEW_PTR(sizeof(CPGUI_ICONSET), MEM_F_ALLOC | MEM_F_CLEAR));
    if (!set) {
        CP_CORE_ERRORC("[BUT] no memory for an icon set", -108, nullptr);
        return 1;
    }
    // Two names for one block: hooks reach it through hookData, this code through control. It is
    // freed once and both are cleared together.
    e->control = e->hookData = set;
    const int16_t id = int16_t(e->link);
    // The 1 in cursor is a one-time mark from the item list, so it is cleared once it has been
    // read. Such an icon gets no frame.
    if (e->cursor == 1) {   // an icon item of an item list
        set->icon[0] = iconOf(id);
        set->iconItem = 1;
        e->cursor = 0;
        return 0;
    }
    uint32_t size = 0;
    const uint8_t *gssb = static_cast<const uint8_t *>(CP_RES_GET_BYTES(CP_FOURCC("GSSB"), id, &size));
    // Five big-endian 16-bit ids need 10 bytes. They fill the enabled and disabled icons for
    // values 0 and 1 and the first pressed slot; a zero id leaves its slot empty for the drawing's
    // fallback.
    if (gssb && size >= 10) {
        static const int kSlots[5] = {0, 1, 2, 3, 6};
        for (int i = 0; i < 5; i++) set->icon[kSlots[i]] = iconOf(int16_t(CORE_GET_BE16(gssb + 2 * i)));
        return 0;
    }
    // Without a usable description the id is taken as a single icon's, and a frame is added since
    // there are no other icons to show the state.
    setFrameStyle(e, 1);
    set->icon[0] = iconOf(id);
    return 0;
}

static void iconKill(CPELEMENT *e)
{
    if (CPGUI_ICONSET *set = iconSet(e)) {
        // The icons go before the record that points to them.
        freeIcons(set->icon, set->shared, 9);
        MEM_DISPOSE_PTR(&set);
    }
    e->control = e->hookData = nullptr;
}

uint32_t CPGUI_BUT_ICON(CPELEMENT *e, int16_t msg, int16_t a, void *data, void *)
{
    if (!e) return 0;
    switch (msg) {
    case CP_EM_DRAW: _CPGUI_BUT_DRAW(e, _CPGUI_BUT_ICON_DRAW_DO); return 0;
    case CP_EM_TRACK: return _CPGUI_BUT_TRACK(e, static_cast<const CP_POINT *>(data));
    case CP_EM_HITTEST: return hitTest(e, data);
    case CP_EM_CREATE: return iconCreate(e);
    case CP_EM_KILL: iconKill(e); return 0;
    // False lets the blink test pass for an invisible icon; the drawing itself still does nothing
    // while the element is hidden.
    case CP_EM_IDLE: blink(e, false, _CPGUI_BUT_ICON_DRAW_DO); return 0;
    case CP_EM_SETVALUE: return setValue(e, a, data);
    case CP_EM_GETVALUE: return getValue(e, a, data);
    case CP_EM_RECT: layoutPlain(e); return 0;
    default: return 0;
    }
}

/* ---------------------------------------------------------------- picture buttons */

static CPGUI_IMAGESET *imageSet(const CPELEMENT *e) { return static_cast<CPGUI_IMAGESET *>(e->control); }

static void _CPGUI_BUT_QZT_DRAW_DO(CPELEMENT *e, CPVIEW *v, CPGDI *g, int32_t colour, int16_t)
{
    CPGUI_IMAGESET *set = imageSet(e);
    const bool pictures = set && set->hasOffscreen;
    // With pictures only the frame's edge is drawn, as the copied image fills the inside; with
    // icons the inside must be painted or erased first.
    if (frameStyle(e)) imageFrame(e, v, g, colour, !pictures);
    if (!set) return;
    int slot;
    switch (e->value) {
    case 0: slot = 0; break;
    case 1: slot = 2; break;
    case 2: slot = 4; break;
    // All pressed values share slot 6, so the image does not show which value the press started
    // from.
    case 3: case 4: case 5: slot = 6; break;
    default: return;
    }
    const bool pressed = e->value >= 3 && e->value <= 5;
    const bool noPressedImage = pictures ? !set->pict[6] : !set->icon[6];
    const CP_RECT image = centred(e->rect, int16_t(set->width), int16_t(set->height));
    if (pictures) {
        CP_PICTURE *pic = set->pict[slot] ? set->pict[slot] : set->pict[0];
        CPGDI *off = &set->offscreen;
        CPGDISAVE save{};
        GDI_ENTER(off, &save);
        // The offscreen image is reused for every draw, so the last picture and its brightening or
        // dimming must be painted over first.
        pen(v, off, 4, 1, 1);
        DRW_PAINT_RECT(off, &off->bounds);
        if (pic) DRW_DRAW_PICTURE(off, off->bounds, pic);
        // The change is made to the offscreen pixels, so the loaded picture stays as it is.
        // Disabled wins over pressed, and a pressed image of its own needs no adjusting.
        if (!enabled(e)) GDI_AMPLIFY(off, off->bounds, 60);
        else if (pressed && noPressedImage) GDI_AMPLIFY(off, off->bounds, 130);
        GDI_LEAVE(off, &save);
        // Variant 1 stretches the picture to the button less 2 pixels on each side; otherwise it
        // keeps its own size, centred.
        const CP_RECT to = e->variant ? inset(e->rect, 2) : image;
        GDI_COPYBITS_EXTENDED(off, nullptr, g, off->bounds, to, 0, 0, nullptr, nullptr);
    } else {
        CP_CICON *icon = set->icon[slot] ? set->icon[slot] : set->icon[0];
        if (icon) DRW_DRAW_CICON(g, image, icon);
        if (pressed && noPressedImage) {
            // Inside a frame the inversion spares the two-pixel border.
            const CP_RECT r = frameStyle(e) ? inset(e->rect, 2) : e->rect;
            DRW_INVERT_RECT(g, &r);
        }
    }
    if (e->title[0]) {
        CPGUI_ELEM_SETCOLOR(e, colour);
        _CPGUI_BUT_NORMAL_DRAW_TEXT(e, g, e->rect);
    }
    // The dimming comes last and so also covers the part of the title that lies on the icon.
    // Pictures were already adjusted offscreen.
    if (!pictures && !enabled(e)) CP_VIEW_APPEARANCE_DIM_RECT_EXT(v, &image, g);
}

static void imageSetFree(CPGUI_IMAGESET *set)
{
    if (!set) return;
    freeIcons(set->icon, set->shared, 9);
    for (int i = 0; i < 9; i++) {
        if (set->pict[i] && !set->shared[i]) DISPOSEPICTURE(set->pict[i]);
        set->pict[i] = nullptr;
    }
    // The flag tells whether the context was ever made. After a failed GDI_NEW it is still 0, so
    // the half-built set can be freed by this same function.
    if (set->hasOffscreen) GDI_DISPOSE(&set->offscreen);
    set->hasOffscreen = 0;
    MEM_DISPOSE_PTR(&set);
}

// "QZTB", 16 bytes big-endian: four image ids (normal, value 1, value 2,
// pressed), take the image's size, unused, framed, pictures (else icons).
static uint32_t qztCreate(CPELEMENT *e)
{
    const int16_t id = int16_t(e->link);
    uint32_t size = 0;
    const uint8_t *res = static_cast<const uint8_t *>(CP_RES_GET_BYTES(CP_FOURCC("QZTB"), id, &size));
    // All eight 16-bit fields are read below, so a shorter resource is refused before anything is
    // allocated.
    if (!res || size < 16) {
        char info[32];
        snprintf(info, sizeof info, "QZTB %d", id);
        CP_CORE_ERRORC("[BUT] picture button without its description", -192, info);
        e->link = 0;
        return 1;
    }
    CPGUI_IMAGESET *set = static_cast<CPGUI_IMAGESET *>(MEM_NEW_PTR(sizeof(CPGUI_IMAGESET), MEM_F_ALLOC | MEM_F_CLEAR));
    if (!set) {
        CP_CORE_ERRORC("[BUT] no memory for an image set", -108, nullptr);
        return 1;
    }
    const bool takeSize = CORE_GET_BE16(res + 8) != 0;
    const bool framed = CORE_GET_BE16(res + 12) != 0;
    const bool pictures = CORE_GET_BE16(res + 14) != 0;
    for (int i = 0; i < 4; i++) {
        const int16_t imageID = int16_t(CORE_GET_BE16(res + 2 * i));
        if (!imageID) continue;
        // Id i goes to slot 2 * i: normal to 0, value 1 to 2, value 2 to 4 and pressed to 6. The
        // odd slots stay empty.
        if (pictures) set->pict[2 * i] = GETPICTURE(imageID);
        else set->icon[2 * i] = GETCICON(imageID);
    }
    if (pictures) {
        CP_RECT box{};
        // The normal picture sets the size of the offscreen image for all four; the others are
        // drawn into the same bounds.
        if (set->pict[0]) GETPICTURE_BOX(set->pict[0], &box);
        set->width = uint16_t(box.right - box.left);
        set->height = uint16_t(box.bottom - box.top);
        // An empty size makes no context. hasOffscreen then stays 0 and the drawing takes the icon
        // path.
        if (set->width && set->height) {
            if (!GDI_NEW(&set->offscreen, set->width, set->height, 6, 0)) {
                CP_CORE_ERRORC("[BUT] no memory for a picture button's image", -108, nullptr);
                // The set is not attached to the element yet, so it must be freed here; the kill
                // message would not find it.
                imageSetFree(set);
                return 1;
            }
            set->hasOffscreen = 1;
        }
    } else if (set->icon[0]) {
        int16_t w = 0, h = 0;
        GET_ICON_SIZE(set->icon[0], &w, &h);
        set->width = uint16_t(w);
        set->height = uint16_t(h);
    }
    e->control = e->hookData = set;
    e->link = 0;
    if (framed) setFrameStyle(e, 1);
    if (takeSize) {
        e->rect.bottom = int16_t(e->rect.top + set->height);
        e->rect.right = int16_t(e->rect.left + set->width);
    } else {
        e->variant = 1;
    }
    if (framed) {
        // Four more pixels each way hold the two-pixel frame on both sides: a framed 32 by 32
        // image makes a button of 36 by 36. This must follow the size taken from the image.
        e->rect.bottom = int16_t(e->rect.bottom + 4);
        e->rect.right = int16_t(e->rect.right + 4);
    }
    layoutPlain(e);
    return 0;
}

uint32_t CPGUI_BUT_QZT(CPELEMENT *e, int16_t msg, int16_t a, void *data, void *)
{
    if (!e) return 0;
    switch (msg) {
    case CP_EM_DRAW: _CPGUI_BUT_DRAW(e, _CPGUI_BUT_QZT_DRAW_DO); return 0;
    case CP_EM_TRACK: return _CPGUI_BUT_TRACK(e, static_cast<const CP_POINT *>(data));
    case CP_EM_HITTEST: return hitTest(e, data);
    case CP_EM_CREATE:
        e->flags &= ~CP_ELEMENT_F_RAISED;   // picture buttons are never raised
        return qztCreate(e);
    case CP_EM_KILL:
        imageSetFree(imageSet(e));
        e->control = e->hookData = nullptr;
        return 0;
    case CP_EM_IDLE: blink(e, false, _CPGUI_BUT_QZT_DRAW_DO); return 0;
    case CP_EM_SETVALUE: return setValue(e, a, data);
    case CP_EM_GETVALUE: return getValue(e, a, data);
    case CP_EM_RECT: layoutPlain(e); return 0;
    default: return 0;
    }
}

/* ---------------------------------------------------------------- pictures */

static CP_PICTURE *pictureOf(const CPELEMENT *e) { return static_cast<CP_PICTURE *>(e->hookData); }

static void _CPGUI_ITM_PICTURE_DRAW_DO(CPELEMENT *e, CPVIEW *v, CPGDI *g, int32_t colour, int16_t)
{
    if (frameStyle(e)) {
        sunken(v, g, e->rect, 1, colour, st(e));
        raised(v, g, inset(e->rect, 1), colour, st(e));
    }
    if (CP_PICTURE *pic = pictureOf(e)) DRW_DRAW_PICTURE(g, e->rect, pic);
}

static void setPicture(CPELEMENT *e, int16_t id)
{
    if (!e) return;
    // The old picture is released first. If the new one cannot be loaded both fields become null,
    // and the element draws its frame at most.
    if (CP_PICTURE *old = pictureOf(e)) DISPOSEPICTURE(old);
    e->hookData = e->control = GETPICTURE(id);
}

void CPGUI_PIC_SET(CPELEMENT *e, int16_t pictID) { setPicture(e, pictID); }

static void pictureDraw(CPELEMENT *e, int16_t) { _CPGUI_BUT_DRAW(e, _CPGUI_ITM_PICTURE_DRAW_DO); }

static void pictureKill(CPELEMENT *e)
{
    if (CP_PICTURE *pic = pictureOf(e)) DISPOSEPICTURE(pic);
    e->hookData = e->control = nullptr;
}

static void pictureLayout(CPELEMENT *e, int16_t) { e->hitRect = e->frameRect = e->rect; }

uint32_t CPGUI_ITM_PICTURE(CPELEMENT *e, int16_t msg, int16_t a, void *data, void *)
{
    if (!e) return 0;
    switch (msg) {
    // A picture does not follow the mouse: the press counts as a hit at once.
    case CP_EM_TRACK: return 1;
    case CP_EM_HITTEST: return hitTest(e, data);
    case CP_EM_CREATE: {
        CP_PICTURE *pic = GETPICTURE(int16_t(e->link));
        if (!pic) {
            char info[32];
            snprintf(info, sizeof info, "PICT %d", int(int16_t(e->link)));
            CP_CORE_ERRORC("[BUT] picture not found", -192, info);
            return 1;
        }
        e->hookData = e->control = pic;
        return 0;
    }
    case CP_EM_ENABLED:
        // The click flag follows the enabled state, so a disabled picture does not take clicks.
        if (enabled(e)) e->flags &= ~CP_ELEMENT_F_NOCLICK;
        else e->flags |= CP_ELEMENT_F_NOCLICK;
        return 0;
    case CP_EM_SETPROP:
        if (a != CP_ELEMENT_P_PICTURE) return 0;
        setPicture(e, int16_t(data ? *static_cast<const uint16_t *>(data) : 0));
        CP_ELEMENT_DRAW(e);
        return 0;
    default: return 0;
    }
}

/* ---------------------------------------------------------------- labels, progress bars, separators, group boxes */

// Title shadow and title of the group kinds at (h, v).
static void groupTitle(CPELEMENT *e, CPVIEW *v, CPGDI *g, int32_t colour, int16_t h, int16_t vv, uint32_t role)
{
    if (!e->title[0]) return;
    if (colour && enabled(e)) {
        // The shadow goes one pixel right and down before the title, so the title lies on top.
        pen(v, g, 3, colour, st(e));
        DRW_MOVETO(g, int16_t(h + 1), int16_t(vv + 1));
        DRW_STRING(g, e->title);
    }
    if (enabled(e) && isSet(e->kindColour)) foreRGB(g, e->kindColour);
    else pen(v, g, role, colour, st(e));
    DRW_MOVETO(g, h, vv);
    DRW_STRING(g, e->title);
}

static void _CPGUI_ITM_LABEL_DRAW_DO(CPELEMENT *e, CPVIEW *v, CPGDI *g, int32_t colour, int16_t depth)
{
    FontKeep keep(g);
    appFont(g, 1);
    // The shading covers hitRect, which groupLayout makes slightly larger than the text. It must
    // come before the title.
    if (colour && depth >= 16 && frameStyle(e)) DRW_GRADIENT_RECT(g, &e->hitRect, &ap.face, 50, 73, 4);
    groupTitle(e, v, g, colour, e->rect.left, e->rect.bottom, 6);
}

// The etched line from (h0, v0) to (h1, v1): role 0, then on colour
// devices role 2 one pixel further right (vertical) or down (horizontal).
static void etched(CPELEMENT *e, CPVIEW *v, CPGDI *g, int32_t colour, int16_t h0, int16_t v0, int16_t h1, int16_t v1)
{
    pen(v, g, 0, colour, st(e));
    line(g, h0, v0, h1, v1);
    if (!colour) return;
    pen(v, g, 2, colour, st(e));
    if (h0 == h1) line(g, int16_t(h0 + 1), v0, int16_t(h1 + 1), v1);
    else line(g, h0, int16_t(v0 + 1), h1, int16_t(v1 + 1));
}

static void _CPGUI_ITM_GROUP_DRAW_DO(CPELEMENT *e, CPVIEW *v, CPGDI *g, int32_t colour, int16_t)
{
    FontKeep keep(g);
    appFont(g, 1);
    const CP_RECT &r = e->rect;
    // Where the top line resumes after the title. At left 10 with a title 50 wide, the text covers
    // 17 to 67 and the line starts again at 68; without a title the gap closes at left + 4.
    const int16_t t = int16_t(e->title[0] ? r.left + GDI_GET_TEXT_WIDTH(g, e->title) + 8 : r.left + 4);
    groupTitle(e, v, g, colour, int16_t(r.left + 7), int16_t(r.top + 1), 6);
    const int16_t right = int16_t(r.right - 2), bottom = int16_t(r.bottom - 2);
    if (e->type == CP_ELEMENT_T_GROUP) {
        etched(e, v, g, colour, int16_t(r.left + 4), r.top, r.left, r.top);
        etched(e, v, g, colour, r.left, r.top, r.left, bottom);
        etched(e, v, g, colour, r.left, bottom, right, bottom);
        etched(e, v, g, colour, right, bottom, right, r.top);
        // A title as wide as the box leaves no line to draw; without the test the line would run
        // back through the text.
        if (t < right) etched(e, v, g, colour, right, r.top, t, r.top);
    } else if (r.right - r.left > r.bottom - r.top) {
        etched(e, v, g, colour, int16_t(r.left + 4), r.top, r.left, r.top);
        if (t < r.right) etched(e, v, g, colour, r.right, r.top, t, r.top);
    } else {
        etched(e, v, g, colour, r.left, r.top, r.left, r.bottom);
    }
}

static void _CPGUI_ITM_SEPERATOR_DRAW_DO(CPELEMENT *e, CPVIEW *v, CPGDI *g, int32_t colour, int16_t depth)
{
    _CPGUI_ITM_GROUP_DRAW_DO(e, v, g, colour, depth);
}

// Both bar drawings; empty = the pen role of the part not filled.
static void progressBar(CPELEMENT *e, CPVIEW *v, CPGDI *g, int32_t colour, uint32_t empty)
{
    // The comparison is unsigned, so a negative value also counts as too large and becomes the
    // maximum. The clamped value is written back to the element.
    if (uint32_t(e->value) > e->maximum) e->value = int32_t(e->maximum);
    const CP_RECT &r = e->rect;
    const uint32_t s = st(e);
    // This also keeps a maximum of 0 away from the division below.
    if (e->maximum == 0 || e->value == 0) {
        pen(v, g, empty, colour, s);
        DRW_PAINT_RECT(g, &r);
        return;
    }
    if (uint32_t(e->value) == e->maximum) {
        pen(v, g, 0, colour, s);
        DRW_PAINT_RECT(g, &r);
        return;
    }
    // Value 30 of 120 on a bar 200 wide fills 50 pixels. The fraction of a pixel is dropped, and
    // rest starts where filled ends, so no gap shows.
    const float part = float(uint32_t(e->value)) / float(e->maximum) * float(r.right - r.left);
    const CP_RECT filled{r.top, r.left, r.bottom, int16_t(r.left + int32_t(part))};
    const CP_RECT rest{r.top, filled.right, r.bottom, r.right};
    pen(v, g, 0, colour, s);
    DRW_PAINT_RECT(g, &filled);
    pen(v, g, empty, colour, s);
    DRW_PAINT_RECT(g, &rest);
}

static void _CPGUI_ITM_PROGBAR_DRAW_ALL(CPELEMENT *e, CPVIEW *v, CPGDI *g, int32_t colour, int16_t)
{
    sunken(v, g, e->rect, 1, colour, st(e), 1);
    progressBar(e, v, g, colour, 1);
}

static void _CPGUI_ITM_PROGBAR_DRAW_VAL(CPELEMENT *e, CPVIEW *v, CPGDI *g, int32_t colour, int16_t)
{
    progressBar(e, v, g, colour, 7);
}

static void groupLayout(CPELEMENT *e)
{
    const int16_t fs = int16_t(appFontSize());
    CP_RECT &r = e->rect;
    switch (e->type) {
    case CP_ELEMENT_T_LABEL:
        r.right = int16_t(r.left + titleWidth(e, 1) + 1);
        r.bottom = int16_t(r.top + fs);
        e->frameRect = r;
        // At font size 9, a label at top 20 ends at 29 and its hit rectangle covers 19 to 32. That
        // leaves room for descenders, the title's shadow and the shading.
        e->hitRect = {int16_t(r.top - 1), int16_t(r.left - 3), int16_t(r.bottom + fs / 3), int16_t(r.right + 2)};
        break;
    case CP_ELEMENT_T_GROUP:
        // Only the title band is the hit rectangle, so the elements inside the box remain free to
        // be hit. groupErase uses the same band to remove the title.
        e->hitRect = {int16_t(r.top - fs), r.left, int16_t(r.top + fs / 3 + 1), int16_t(r.right + 2)};
        e->frameRect = {int16_t(r.top + 3), int16_t(r.left + 3), int16_t(r.bottom - 2), int16_t(r.right - 2)};
        break;
    case CP_ELEMENT_T_LINE:
        // Same split as in the drawing, with a square as vertical. The thickness becomes 2, one
        // pixel for each line of the etching.
        if (r.right - r.left <= r.bottom - r.top) {
            r.right = int16_t(r.left + 2);
            e->hitRect = r;
            e->hitRect.bottom = int16_t(r.bottom + 2);
        } else {
            r.bottom = int16_t(r.top + 2);
            e->hitRect = r;
            e->hitRect.right = int16_t(r.right + 2);
            if (e->title[0]) {
                // A titled line needs its text's height above the line, and a little below it for
                // descenders.
                e->hitRect.top = int16_t(e->hitRect.top - fs);
                e->hitRect.bottom = int16_t(e->hitRect.bottom + fs / 4);
            }
        }
        e->frameRect = r;
        break;
    case CP_ELEMENT_T_PROGRESS:
        e->hitRect = inset(r, -2);
        break;
    default:
        break;
    }
}

// A group box's undraw: its frame lines and its title band only.
static void groupErase(CPELEMENT *e)
{
    CPVIEW *v = viewOf(e);
    if (!v) return;
    const CP_RECT &r = e->rect;
    const CP_RECT parts[] = {
        e->hitRect,
        {r.top, r.left, int16_t(r.top + 2), r.right},
        {int16_t(r.bottom - 2), r.left, r.bottom, r.right},
        {r.top, r.left, r.bottom, int16_t(r.left + 2)},
        {r.top, int16_t(r.right - 2), r.bottom, r.right},
    };
    // Erasing the whole rectangle would also wipe out the elements that lie inside the box, so
    // only the edges and the title are removed.
    for (const CP_RECT &p : parts) erase(v, &v->gdi, p);
}

static uint32_t groupSetValue(CPELEMENT *e, int16_t type, const void *data)
{
    if (!data) return 0;
    switch (type) {
    case CP_VT_COLOUR:
        e->kindColour = *static_cast<const CP_RGB *>(data);
        CP_ELEMENT_DRAW(e);
        break;
    // A new maximum is stored without a redraw; the bar shows it at the next draw.
    case CP_VT_MAX: e->maximum = *static_cast<const uint32_t *>(data); break;
    case CP_VT_U32: {
        const int32_t v = int32_t(*static_cast<const uint32_t *>(data));
        const bool changed = v != e->value;
        e->value = v;
        // Only a progress bar shows its value, so the other group kinds just store it. The
        // value-only draw leaves the bar's border alone.
        if (changed && e->type == CP_ELEMENT_T_PROGRESS && CP_ELEMENT_GETVIS(e->window, e->index) > 0) drawValue(e);
        break;
    }
    default: break;
    }
    return 0;
}

static void groupDraw(CPELEMENT *e, int16_t a)
{
    switch (e->type) {
    case CP_ELEMENT_T_LABEL: _CPGUI_BUT_DRAW(e, _CPGUI_ITM_LABEL_DRAW_DO); break;
    case CP_ELEMENT_T_GROUP: _CPGUI_BUT_DRAW(e, _CPGUI_ITM_GROUP_DRAW_DO); break;
    case CP_ELEMENT_T_LINE: _CPGUI_BUT_DRAW(e, _CPGUI_ITM_SEPERATOR_DRAW_DO); break;
    case CP_ELEMENT_T_PROGRESS: _CPGUI_BUT_DRAW(e, a ? _CPGUI_ITM_PROGBAR_DRAW_VAL : _CPGUI_ITM_PROGBAR_DRAW_ALL); break;
    default: break;
    }
}

static uint32_t groupGetValue(CPELEMENT *e, int16_t type, void *data)
{
    if (type == CP_VT_COLOUR && data) *static_cast<CP_RGB *>(data) = e->kindColour;
    return 0;
}

uint32_t CPGUI_ITM_GROUP(CPELEMENT *e, int16_t msg, int16_t, void *, void *)
{
    if (!e) return 0;
    switch (msg) {
    case CP_EM_ERASE:
        if (e->type != CP_ELEMENT_T_GROUP) return 0;
        groupErase(e);
        // The 1 says that the erasing is done; for the other kinds 0 leaves it to the element
        // layer.
        return 1;
    case CP_EM_CREATE:
        e->textColour = {0, 0, 0};
        // These kinds are for display, so clicks are not meant for them.
        e->flags |= CP_ELEMENT_F_NOCLICK;
        // A box less than 3 pixels high has no room for two edges and becomes a separator. The
        // type must change here, before layout and drawing choose by it.
        if (e->type == CP_ELEMENT_T_GROUP && e->rect.bottom - e->rect.top < 3) e->type = CP_ELEMENT_T_LINE;
        return 0;
    case CP_EM_TITLE: groupLayout(e); return 0;
    default: return 0;
    }
}

/* ---------------------------------------------------------------- registration */

CPELEMENT *CPGUI_MAKE_GROUP(CPWIND *w, uint16_t index, const uint8_t *title)
{
    CPELEMENT *e = _CP_ELEMENT_GET(w, index);
    if (!e) return nullptr;
    // Copied by value, because the kill below ends the element that holds it.
    const CP_RECT r = e->rect;
    CP_ELEMENT_KILL(w, e);
    return CP_ELEMENT_ADD(w, CP_ELEMENT_T_GROUP, index, &r, 0, title, nullptr);
}

static const CP_ELEMENT_KIND_DESC kPush = {
    .hook = CPGUI_BUT_NORMAL, .onHit = CP_ELEMENT_HIT_PRESS, .tabAccess = CP_ELEMENT_TAB_BUTTONS};
// The second push-button code: the same button, outside the dialog-button access.
static const CP_ELEMENT_KIND_DESC kPush2 = {.hook = CPGUI_BUT_NORMAL, .onHit = CP_ELEMENT_HIT_PRESS};
static const CP_ELEMENT_KIND_DESC kCheck = {
    .hook = CPGUI_BUT_CHECK, .onHit = CP_ELEMENT_HIT_FLIP, .tabAccess = CP_ELEMENT_TAB_BUTTONS};
static const CP_ELEMENT_KIND_DESC kRadio = {
    .hook = CPGUI_BUT_RADIO, .onHit = CP_ELEMENT_HIT_FLIP, .tabAccess = CP_ELEMENT_TAB_BUTTONS};
// No tab access is given, so icon buttons stay out of the keyboard access that the push, check and
// radio kinds have.
static const CP_ELEMENT_KIND_DESC kIcon = {.hook = CPGUI_BUT_ICON, .onHit = CP_ELEMENT_HIT_FLIP};
static const CP_ELEMENT_KIND_DESC kPictureButton = {.hook = CPGUI_BUT_QZT};
static const CP_ELEMENT_KIND_DESC kPicture = {
    .hook = CPGUI_ITM_PICTURE, .draw = pictureDraw, .kill = pictureKill, .layout = pictureLayout};
// One descriptor serves four element types, so its functions tell them apart by e->type. Drawing,
// values and layout come through these entries, and the hook handles only what is left.
static const CP_ELEMENT_KIND_DESC kGroup = {.hook = CPGUI_ITM_GROUP,
                                            .draw = groupDraw,
                                            .setValue = groupSetValue,
                                            .getValue = groupGetValue,
                                            .layout = [](CPELEMENT *e, int16_t) { groupLayout(e); }};

void CPGUI_BUTTONS_REGISTER(void)
{
    // The descriptors are static constants, so the addresses given here stay valid for as long as
    // the program runs.
    CP_ELEMENT_KIND_REGISTER(CP_ELEMENT_T_BUTTON, &kPush);
    CP_ELEMENT_KIND_REGISTER(CP_ELEMENT_T_BUTTON2, &kPush2);
    CP_ELEMENT_KIND_REGISTER(CP_ELEMENT_T_CHECK, &kCheck);
    CP_ELEMENT_KIND_REGISTER(CP_ELEMENT_T_RADIO, &kRadio);
    CP_ELEMENT_KIND_REGISTER(CP_ELEMENT_T_ICON, &kIcon);
    CP_ELEMENT_KIND_REGISTER(CP_ELEMENT_T_HOUSEBUTTON, &kPictureButton);
    CP_ELEMENT_KIND_REGISTER(CP_ELEMENT_T_PICTURE, &kPicture);
    for (uint16_t k : {CP_ELEMENT_T_LABEL, CP_ELEMENT_T_PROGRESS, CP_ELEMENT_T_LINE, CP_ELEMENT_T_GROUP})
        CP_ELEMENT_KIND_REGISTER(k, &kGroup);
}
