/*
 * popup.cpp -- the pop-up menu element (see popup.h).
 *
 * Divisions: helpers; layout and drawing; the interface; the element
 * hook; registration.
 */
#include "controls/popup.h"

#include <cstring>

#include "controls/tabs.h"
#include "core/memory.h"
#include "core/message.h"
#include "core/shell.h"
#include "core/strings.h"
#include "draw/draw.h"
#include "draw/gdi.h"
#include "draw/pen.h"
#include "gui/elemvalue.h"
#include "gui/view.h"
#include "gui/viewdraw.h"
#include "gui/wind.h"
#include "platform/compositor.h"

namespace {

CPVIEW *viewOf(const N_PU *pu)
{
    return pu && pu->element && pu->element->window ? pu->element->window->view : nullptr;
}

bool enabled(const CPELEMENT *e) { return e->flags & CP_ELEMENT_F_ENABLED; }

void showChanges(CPVIEW *v)
{
    if (v && v->window) PLAT_COMP_INVAL(v->window, nullptr);
}

CP_RECT grown(const CP_RECT &r, int16_t d)
{
    return {int16_t(r.top - d), int16_t(r.left - d), int16_t(r.bottom + d), int16_t(r.right + d)};
}

// Box width from the menu: its width + 1, 20 more when that is 9 or less.
int16_t boxWidth(CPMENU *menu)
{
    const int16_t w = int16_t(CP_MENU_GET_WIDTH(menu) + 1);
    return w <= 9 ? int16_t(w + 20) : w;
}

void takeMenuTitle(N_PU *pu)
{
    CPELEMENT *e = pu->element;
    uint8_t title[256] = {0};
    if (pu->menu) CP_MENU_GET_ITEM_TEXT(pu->menu, 0, title);
    STR_COPY(e->title, title);
}

/* ---- layout and drawing ------------------------------------------------------------ */

void layout(N_PU *pu)
{
    CPELEMENT *e = pu->element;
    CP_RECT &box = e->rect;
    box.bottom = int16_t(box.top + ap.fontSize[0] + 4);
    CP_RECT t = box;
    if (pu->titleAbove) {
        t.top = int16_t(t.top - 13);
        t.bottom = int16_t(box.top - 1);
        t.left = int16_t(t.left - 3);
    } else {
        t.left = int16_t(box.left - _N_TB_TEXT_WIDTH(viewOf(pu), ap.fontName[0], 0, ap.fontSize[0], e->title) - 6);
        t.right = int16_t(box.left - 2);
        t.top = int16_t(t.top + 1);
    }
    pu->titleRect = t;
    CP_RECT u;
    DRW_UNIONRECT(&box, &t, &u);
    e->hitRect = grown(u, 2);
    e->frameRect = grown(box, 2);
}

void drawText(CPGDI *g, int16_t h, int16_t v, const uint8_t *text)
{
    DRW_MOVETO(g, h, v);
    DRW_STRING(g, text);
}

void drawCont(CPVIEW *v, int32_t colour, int16_t, void *data)
{
    auto *pu = static_cast<N_PU *>(data);
    CPELEMENT *e = pu->element;
    CPGDI *g = &v->gdi;
    const CP_RECT &box = e->rect;
    const uint32_t state = enabled(e) ? 1 : 0;
    CP_VIEW_APPEARANCE_ERASE_RECT_EXT(v, &box, g);

    GDI_SET_TEXT_SPECS(g, ap.fontName[0], 0, ap.fontSize[0]);
    CP_VIEW_APPEARANCE_SET_PEN_EXT(v, 6, colour, state, g);
    drawText(g, int16_t(pu->titleRect.left + 3), int16_t(pu->titleRect.bottom - 3), e->title);

    const int16_t count = CP_MENU_COUNT_ITEMS(pu->menu);
    if (count <= 0) return;
    CP_VIEW_APPEARANCE_SHADOWRECT_EXT(v, &box, 1, 0, 1, colour, state, g);
    if (e->value == 0) e->value = 1;
    const int32_t item = e->value;
    uint8_t text[256] = {0};
    CP_MENU_GET_ITEM_TEXT(pu->menu, item, text);
    const bool lit = state && CP_MENU_GET_ITEM_ENABLE(pu->menu, item);
    CP_VIEW_APPEARANCE_SET_PEN_EXT(v, 8, colour, lit ? 1 : 0, g);
    GDI_SET_TEXT_SPECS(g, nullptr, uint16_t(CP_MENU_GET_ITEM_STYLE(pu->menu, item)), ap.fontSize[0]);
    drawText(g, int16_t(box.left + 12), int16_t(box.bottom - 3), text);
    GDI_SET_TEXT_SPECS(g, nullptr, 0, ap.fontSize[0]);

    if (const int16_t mark = CP_MENU_GET_ITEM_MARK(pu->menu, item)) {
        const uint8_t mk[2] = {1, uint8_t(mark)};
        GDI_SET_TEXT_SPECS(g, ap.fontName[1], 0, 9);
        drawText(g, int16_t(box.left + 2), int16_t(box.bottom - 3), mk);
        GDI_SET_TEXT_SPECS(g, ap.fontName[0], 0, ap.fontSize[0]);
    }

    CP_RECT arrow{int16_t(box.top + 2), int16_t(box.right - 12), int16_t(box.top + 7), int16_t(box.right - 2)};
    if (state) {
        CP_RECT shadow = arrow;
        DRW_OFFSETRECT(&shadow, 1, 1);
        CP_VIEW_APPEARANCE_SET_PEN_EXT(v, 3, colour, state, g);
        DRW_DRAWARROW(g, shadow, 0);
    }
    CP_VIEW_APPEARANCE_SET_PEN_EXT(v, 0, colour, state, g);
    DRW_DRAWARROW(g, arrow, 0);
}

// Changes the value to `item` and reports it (a = how).
void changeValue(N_PU *pu, int32_t item, int16_t how)
{
    CPELEMENT *e = pu->element;
    e->value = item;
    CP_ELEMENT_DRAW(e);
    CP_ELEMENT_DISPATCH_VALCHANGED(e, how);
}

// Arrow keys: the nearest enabled item before (step -1) or after (+1).
void step(N_PU *pu, int32_t dir)
{
    CPELEMENT *e = pu->element;
    const int32_t count = CP_MENU_COUNT_ITEMS(pu->menu);
    for (int32_t i = e->value + dir; i >= 1 && i <= count; i += dir)
        if (CP_MENU_GET_ITEM_ENABLE(pu->menu, i)) {
            changeValue(pu, i, 1);
            return;
        }
}

// The element is still one of the window's.
bool alive(CPWIND *w, const CPELEMENT *e)
{
    if (!CP_WIND_EXISTS(w)) return false;
    for (const CPELEMENT *o = w->elements; o; o = o->next)
        if (o == e) return true;
    return false;
}

N_PU *recordOf(CPELEMENT *e)
{
    if (!e || e->type != CP_ELEMENT_T_POPUP || e->hook != _N_PU_ELEMENT_HOOK) return nullptr;
    auto *pu = static_cast<N_PU *>(e->control);
    return pu && pu->element == e ? pu : nullptr;
}

}  // namespace

void _N_PU_DRAW(N_PU *pu)
{
    CPVIEW *v = viewOf(pu);
    if (!v) return;
    CPWIND *w = pu->element->window;
    if ((w->flags & CP_WIND_F_SUSPENDED) && !GDI_IS_OVERIDE()) return;
    CPGDISAVE save{};
    GDI_ENTER(&v->gdi, &save);
    uint8_t name[64];
    STR_COPY(name, v->gdi.fontName);
    const uint16_t face = v->gdi.textFace, size = v->gdi.textSize;
    CP_VIEW_MULTI_MONITOR_DRAW(v, pu->element->hitRect, drawCont, pu);
    GDI_SET_TEXT_SPECS(&v->gdi, name[0] ? name : nullptr, face, size);
    GDI_LEAVE(&v->gdi, &save);
}

/* ---- the interface ---------------------------------------------------------------- */

N_PU *N_PU_INIT(N_PU *pu, int16_t menuID, CPWIND *window, uint16_t index, uint8_t titleAbove)
{
    CPELEMENT *e = window ? CP_ELEMENT_FIND_BY_INDEX(window->elements, index) : nullptr;
    if (!e) {
        CP_CORE_ERRORC("[PU] no such element", index, "N_PU_INIT");
        return nullptr;
    }
    bool owned = false;
    if (!pu) {
        pu = static_cast<N_PU *>(MEM_NEW_PTR(sizeof(N_PU), MEM_F_ALLOC | MEM_F_CLEAR));
        if (!pu) {
            CP_CORE_ERRORC("[PU] no memory for the record", index, "N_PU_INIT");
            return nullptr;
        }
        owned = true;
    }
    // Made a pop-up again: the old record goes as at a kill.
    if (N_PU *old = recordOf(e); old && old != pu) _N_PU_KILL(old);
    pu->owned = owned;
    pu->element = e;
    if (owned) e->kindData = pu;   // freed with the element even without its kill
    pu->titleAbove = titleAbove;
    e->type = CP_ELEMENT_T_POPUP;
    e->hook = _N_PU_ELEMENT_HOOK;
    e->hookData = pu;
    e->control = pu;
    if (menuID) pu->menu = CP_MENU_GET(menuID, 0);
    else if (!pu->menu) pu->menu = CP_MENU_NEW(0, nullptr);
    pu->menuID = uint16_t(pu->menu ? CP_MENU_GET_ID(pu->menu) : menuID);
    e->rect.right = int16_t(e->rect.left + boxWidth(pu->menu));
    takeMenuTitle(pu);
    e->value = 1;
    e->popupMenu = pu->menu;
    CP_ELEMENT_DISPATCH_MESSAGE(e, CP_EM_RECT, 0, nullptr, 0);
    return pu;
}

void N_PU_MENU_CHANGED(N_PU *pu, int32_t redraw)
{
    if (!pu || !pu->element) return;
    CPELEMENT *e = pu->element;
    if (redraw) CP_ELEMENT_UNDRAW(e);
    e->popupMenu = pu->menu;
    e->rect.right = int16_t(e->rect.left + boxWidth(pu->menu));
    takeMenuTitle(pu);
    if (e->value > CP_MENU_COUNT_ITEMS(pu->menu)) e->value = 1;
    layout(pu);
    if (redraw) CP_ELEMENT_DRAW(e);
}

uint16_t N_PU_GETVAL(const N_PU *pu)
{
    return pu && pu->element ? uint16_t(pu->element->value) : 1;
}

void N_PU_SETVAL(N_PU *pu, int32_t item)
{
    if (pu && pu->element) CP_ELEMENT_SETVAL(pu->element->window, pu->element->index, item);
}

CPMENU *N_PU_GET_MENU(const N_PU *pu) { return pu ? pu->menu : nullptr; }

int32_t N_PU_HANDLE(N_PU *pu)
{
    if (!pu || !pu->element) return 0;
    CPELEMENT *e = pu->element;
    if (!enabled(e)) return e->value;
    CPVIEW *v = viewOf(pu);
    if (!v) return 0;
    CPWIND *w = e->window;
    static const uint8_t kBlank[2] = {1, ' '};
    const bool hilite = !pu->titleAbove && e->title[0] && STR_COMPARE_CASE(e->title, kBlank) != 0;
    if (hilite) {
        CPGDISAVE save{};
        GDI_ENTER(&v->gdi, &save);
        CP_PEN_SELECT(CP_PEN_GET_STD(0), &v->gdi);
        DRW_PAINT_RECT(&v->gdi, &pu->titleRect);
        CP_PEN_SELECT(CP_PEN_GET_STD(1), &v->gdi);
        GDI_SET_TEXT_SPECS(&v->gdi, ap.fontName[0], 0, ap.fontSize[0]);
        drawText(&v->gdi, int16_t(pu->titleRect.left + 3), int16_t(pu->titleRect.bottom - 3), e->title);
        CP_PEN_SELECT(CP_PEN_GET_STD(0), &v->gdi);
        GDI_LEAVE(&v->gdi, &save);
        showChanges(v);
    }
    const CP_POINT local{e->rect.top, e->rect.left};
    CP_POINT global{};
    CP_VIEW_LOCAL_TO_GLOBAL_POINT(v, &local, &global);
    const uint32_t where = (uint32_t(uint16_t(global.v)) << 16) | uint16_t(global.h);
    const int16_t item = CP_MENU_POPUP(pu->menu, where, uint16_t(e->value), nullptr);
    // The menu's tracking runs the event loop: the element may be gone.
    if (!alive(w, e)) return item;
    const bool changed = item > 0 && item <= CP_MENU_COUNT_ITEMS(pu->menu) && item != e->value;
    if (changed) e->value = item;
    if (hilite) {
        CPGDISAVE save{};
        GDI_ENTER(&v->gdi, &save);
        CP_VIEW_APPEARANCE_ERASE_RECT_EXT(v, &pu->titleRect, &v->gdi);
        GDI_LEAVE(&v->gdi, &save);
    }
    CP_ELEMENT_DRAW(e);
    if (changed) CP_ELEMENT_DISPATCH_VALCHANGED(e, 1);
    return item;
}

void _N_PU_KILL(N_PU *pu)
{
    if (!pu) return;
    if (pu->menu) CP_MENU_KILL(pu->menu);
    pu->menu = nullptr;
    if (CPELEMENT *e = pu->element) {
        e->popupMenu = nullptr;
        CP_ELEMENT_RELEASE_RECORD(e, pu);
    }
    pu->element = nullptr;
    if (pu->owned) MEM_DISPOSE_PTR(&pu);
}

/* ---- the element hook ------------------------------------------------------------- */

// The pop-up menu property: the given menu becomes the element's; the one it replaces
// belonged to the element and goes.
static void setMenu(CPELEMENT *e, void *menu)
{
    N_PU *pu = recordOf(e);
    if (!pu) return;
    auto *m = static_cast<CPMENU *>(menu);
    if (pu->menu && pu->menu != m) CP_MENU_KILL(pu->menu);
    pu->menu = m;
    N_PU_MENU_CHANGED(pu, 1);
}

uint32_t _N_PU_ELEMENT_HOOK(CPELEMENT *e, int16_t msg, int16_t a, void *data, void *hookData)
{
    auto *pu = static_cast<N_PU *>(hookData);
    if (!e || !pu || pu->element != e) return 0;
    switch (msg) {
    case CP_EM_DRAW:
        _N_PU_DRAW(pu);
        return 0;
    case CP_EM_KEY:
        switch (a) {
        case 13:
        case 32:
            if (SYSTEM8UP()) CP_WIND_HIT_ELEMENT(e->window, e->index);
            break;
        case 28:
        case 30:
            step(pu, -1);
            break;
        case 29:
        case 31:
            step(pu, +1);
            break;
        default:
            break;
        }
        return 0;
    case CP_EM_TRACK:
        return 1;
    case CP_EM_HITTEST: {
        if (!data) return 0;
        return DRW_POINT_IN_RECT(e->hitRect, *static_cast<const CP_POINT *>(data)) ? 1 : 0;
    }
    case CP_EM_KILL:
        _N_PU_KILL(pu);
        return 0;
    case CP_EM_SETVALUE: {
        if (!data) return 0;
        int32_t v;
        switch (a) {
        case CP_VT_S16: v = *static_cast<const int16_t *>(data); break;
        case CP_VT_U16: v = *static_cast<const uint16_t *>(data); break;
        case CP_VT_S32:
        case CP_VT_U32: v = *static_cast<const int32_t *>(data); break;
        default: return 0;
        }
        if (v == e->value) return 0;
        changeValue(pu, v, 0);
        return 1;   // drawn and reported here: the element layer does neither again
    }
    case CP_EM_GETVALUE:
        if (!data) return 0;
        switch (a) {
        case CP_VT_S16:
        case CP_VT_U16: *static_cast<uint16_t *>(data) = uint16_t(e->value); break;
        case CP_VT_S32:
        case CP_VT_U32: *static_cast<int32_t *>(data) = e->value; break;
        default: break;
        }
        return 0;
    case CP_EM_TITLE:
    case CP_EM_RECT:
        layout(pu);
        return 0;
    case CP_EM_SETPROP:
        if (a == CP_ELEMENT_P_POPUPMENU) setMenu(e, data);
        return 0;
    default:
        return 0;
    }
}

/* ---- registration ----------------------------------------------------------------- */

static void handle(CPELEMENT *e) { N_PU_HANDLE(recordOf(e)); }

// Room for the frame and the arrow on the right.
static const CP_ELEMENT_KIND_DESC kPopupKind = {
    .hit = [](CPELEMENT *e, uint16_t) { handle(e); },
    .tabAccess = CP_ELEMENT_TAB_CONTROLS,
    .margins = [](const CPELEMENT *, int16_t m[4]) { CP_ELEMENT_MARGINS_FILL(m, 3, 3, 3, 15); },
    // Keyboard access to pop-ups needs system 8's menu tracking.
    .tabReady = [](const CPELEMENT *) { return SYSTEM8UP(); },
};

void N_PU_REGISTER(void) { CP_ELEMENT_KIND_REGISTER(CP_ELEMENT_T_POPUP, &kPopupKind); }
