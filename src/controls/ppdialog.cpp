/*
 * ppdialog.cpp -- the preference-panel dialog: set-up and placement, the
 * panel list, changing panels, and the routing of the window's messages to
 * the current panel.
 */
#include "controls/ppdialog.h"

#include "controls/apbedialog.h"
#include "controls/buttons.h"
#include "controls/rowview.h"
#include "core/core.h"
#include "core/memory.h"
#include "core/resources.h"
#include "core/strings.h"
#include "draw/draw.h"
#include "draw/gdi.h"
#include "gui/dialog.h"
#include "gui/element.h"
#include "gui/elemvalue.h"
#include "gui/focus.h"
#include "gui/view.h"
#include "gui/viewdraw.h"

namespace {

constexpr uint32_t kDialogID = 2001;
constexpr uint16_t kRowHeight = 48;

uint32_t callPanel(PP_DIALOG *d, CPWIND *w, int16_t msg, int16_t a = 0, int16_t index = 0, CPELEMENT *e = nullptr,
                   uintptr_t b = 0)
{
    if (d->current < 0 || d->current >= d->panelCount) return 0;
    const PP_PANEL &p = d->panels[d->current];
    return p.hook ? p.hook(w, msg, a, index, e, b, p.refcon) : 0;
}

// The current panel's hook, when it has one.
CP_WIND_HOOK panelHook(const PP_DIALOG *d)
{
    return d->current >= 0 && d->current < d->panelCount ? d->panels[d->current].hook : nullptr;
}

// The dialog's own items 1..6 become elements 1000..1005.
void renumber(CPWIND *w)
{
    CP_WIND_REMOVE_DITL_EXTENDED(w, 1, PP_E_OK, 0);
    CP_WIND_APPEND_DITL_EXTENDED(w, nullptr, kDialogID, PP_E_OK);
    if (CPELEMENT *ok = _CP_ELEMENT_GET(w, PP_E_OK)) ok->flags |= CP_ELEMENT_F_DEFAULT;
    if (CPELEMENT *cancel = _CP_ELEMENT_GET(w, PP_E_CANCEL)) cancel->flags |= CP_ELEMENT_F_CANCEL;
}

void place(CPWIND *w, uint16_t index, const CP_RECT &r)
{
    CP_ELEMENT_SETPOS_EXTENDED(w, index, &r, 0);
}

int32_t setUp(CPWIND *w, PP_DIALOG *d)
{
    d->window = w;
    renumber(w);
    if (!d->standardPanels) CP_ELEMENT_SETVIS(w, PP_E_APPEARANCE, 0);

    d->list = static_cast<N_RV *>(MEM_NEW_PTR(sizeof(N_RV), MEM_F_ALLOC | MEM_F_CLEAR));
    if (!d->list) return 0;
    N_RV *rv = d->list;
    rv->element = PP_E_LIST;
    rv->vBar = PP_E_SCROLL;
    rv->columnCount = 1;
    rv->slots[0].width = 200;
    rv->rowHeight = kRowHeight;
    rv->userData = reinterpret_cast<uintptr_t>(d);
    if (!N_RV_INIT(rv, w, _PP_DRW_RV)) return 0;
    CP_ELEMENT_SET_PROPERTY(w, PP_E_LIST, CP_ELEMENT_P_TOOLTIP, GETRESSTR(2001, 8));

    // Placement: the rules live with the description.
    CP_RECT rects[6];
    for (uint16_t i = 0; i < 6; i++) CP_ELEMENT_GETPOS(w, uint16_t(PP_E_OK + i), &rects[i]);
    uint16_t cw = 0, ch = 0;
    CP_VIEW_GET_SIZE(w->view, &cw, &ch);
    const CP_RECT content = {0, 0, int16_t(ch), int16_t(cw)};
    int16_t width = 0, height = 0;
    _PP_LAYOUT(d, &content, rects, &width, &height);
    for (uint16_t i = 0; i < 6; i++) place(w, uint16_t(PP_E_OK + i), rects[i]);
    CP_WIND_ADD_FOCUS(w, PP_E_LIST);
    CP_VIEW_SET_SIZE(w->view, width, height, 0);

    uint8_t title[256];
    _PP_FRAME_TITLE(d, title);
    if (d->panelCount == 1) {
        CP_ELEMENT_SETVIS(w, PP_E_LIST, 0);
        CP_ELEMENT_SETVIS(w, PP_E_SCROLL, 0);
    }
    CPGUI_MAKE_GROUP(w, PP_E_FRAME, title);
    CP_VIEW_CENTRE(w->view);
    return 1;
}

// The current panel's items and its first messages, drawing held back.
void showPanel(CPWIND *w, PP_DIALOG *d)
{
    CPGDI *g = CP_WIND_GET_GDI(w);
    GDI_SET_DRAW_LOCK(g, 1);
    _PP_APPEND_DITL(w, d->panels[d->current].items);
    callPanel(d, w, CP_WM_INIT);
    callPanel(d, w, CP_WM_SHOWN);
    GDI_SET_DRAW_LOCK(g, 0);
}

void leavePanel(CPWIND *w, PP_DIALOG *d, bool confirmed)
{
    callPanel(d, w, CP_WM_WILLHIDE);
    if (confirmed) callPanel(d, w, CP_WM_PANEDONE);
    callPanel(d, w, CP_WM_KILLED);
    _PP_REMOVE_DITL(w);
}

void changePanel(CPWIND *w, PP_DIALOG *d)
{
    uint16_t row = 0;
    if (!N_RV_GET_FIRST_SELECTED(d->list, &row) || row >= d->panelCount || row == d->current) return;
    CPGDI *g = CP_WIND_GET_GDI(w);
    GDI_SET_DRAW_LOCK(g, 1);
    leavePanel(w, d, true);
    GDI_SET_DRAW_LOCK(g, 0);   // a held lock would keep the old panel's pixels
    CPGDISAVE save;
    GDI_ENTER(g, &save);
    CP_VIEW_APPEARANCE_ERASE_RECT_EXT(w->view, &d->panelArea, g);
    GDI_LEAVE(g, &save);
    d->current = int16_t(row);
    showPanel(w, d);
    CP_WIND_UPDATE(w);
    CP_WIND_SETFOCUS(w, PP_E_LIST);
}

}  // namespace

uint32_t _PP_HANDLE_PANEL_HOOK(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e, uintptr_t b,
                               void *user)
{
    auto *d = static_cast<PP_DIALOG *>(user);
    auto standard = [&] {
        return CP_WIND_HANDLE_STD_EVENT(w, msg, a, uint32_t(index), e, reinterpret_cast<void *>(b));
    };
    if (!d) return standard();
    switch (msg) {
    case CP_WM_INIT:
        return setUp(w, d) ? 0 : 1;
    case CP_WM_SHOWN:
        if (d->panelCount) {
            showPanel(w, d);
            CP_WIND_SETFOCUS(w, PP_E_LIST);
            N_RV_SETMAX(d->list, uint32_t(d->panelCount));
            N_RV_SELECT_ITEM(d->list, uint32_t(d->current));
            CP_WIND_REFRESH(w);
        }
        return standard();
    case CP_WM_RVSELECT:
        if (index == PP_E_LIST) {
            changePanel(w, d);
            return 1;
        }
        break;
    case CP_WM_HIT:
        switch (index) {
        case PP_E_OK:
            callPanel(d, w, CP_WM_PANEDONE);
            CP_DLG_DONE(w, 1);
            return 1;
        case PP_E_CANCEL:
            callPanel(d, w, CP_WM_PANEGONE);
            CP_DLG_DONE(w, 0);
            return 1;
        case PP_E_APPEARANCE:
            CP_APBE_EDIT(CP_CORE_GET_APPEARANCE(), CP_CORE_GET_BEHAVIOR());
            return 1;
        default:
            // A panel's hook ends in the standard handling itself, as every
            // window hook does: handled here as well, a check box would flip
            // twice on one click and never change.
            if (index > 0 && index < PP_E_OK && panelHook(d)) return callPanel(d, w, msg, a, index, e, b);
            return standard();
        }
    case CP_WM_ACTIVATE:
    case CP_WM_DEACTIVATE:
        for (uint16_t i : {PP_E_OK, PP_E_CANCEL, PP_E_LIST, PP_E_FRAME, PP_E_APPEARANCE})
            CP_ELEMENT_SETSTATE(w, i, msg == CP_WM_ACTIVATE ? 1 : 0);
        break;
    case CP_WM_KILLBEGIN:
        callPanel(d, w, CP_WM_WILLHIDE);
        callPanel(d, w, CP_WM_KILLED);
        _PP_REMOVE_DITL(w);
        d->current = 0;
        return standard();
    default:
        break;
    }
    if (panelHook(d)) return callPanel(d, w, msg, a, index, e, b);
    return standard();
}

void _PP_DRW_RV(N_RV *rv, uint16_t code, uint16_t row, uint16_t column, CP_RECT cell, uint32_t)
{
    auto *d = rv ? reinterpret_cast<PP_DIALOG *>(rv->userData) : nullptr;
    if (!d || code != N_RV_CODE_CELL || column != 0 || row >= d->panelCount) return;
    const PP_PANEL &p = d->panels[row];
    CPGDI *g = N_RV_GET_GDI(rv);
    if (p.icon) {
        const int16_t left = int16_t(cell.left + (cell.right - cell.left - 32) / 2);
        const CP_RECT r = {int16_t(cell.top + 2), left, int16_t(cell.top + 34), int16_t(left + 32)};
        DRW_DRAW_CICON(g, r, p.icon);
        if (p.crossedOut) {
            GDI_SET_PENSIZE(g, 3, 3);
            DRW_MOVETO(g, r.left, r.top);
            DRW_LINETO(g, r.right, r.bottom);
            DRW_MOVETO(g, r.left, r.bottom);
            DRW_LINETO(g, r.right, r.top);
            GDI_SET_PENSIZE(g, 1, 1);
        }
    }
    const int16_t width = GDI_GET_TEXT_WIDTH(g, p.name);
    DRW_MOVETO(g, int16_t(cell.left + (cell.right - cell.left - width) / 2), int16_t(cell.bottom - 3));
    DRW_STRING(g, p.name);
}

bool PP_HANDLE_PANEL(PP_DIALOG *d)
{
    if (!d || d->panelCount <= 0) return CP_APBE_EDIT(CP_CORE_GET_APPEARANCE(), CP_CORE_GET_BEHAVIOR());
    CPWIND *w = CP_WIND_NEW_EXT(kDialogID, 16, _PP_HANDLE_PANEL_HOOK, d, 0, nullptr, 0);
    if (!w) {
        MEM_DISPOSE_PTR(&d->list);
        return false;
    }
    CP_DLG_HANDLE(w);
    if (CP_WIND_EXISTS(w)) CP_WIND_KILL(w);
    d->window = nullptr;
    MEM_DISPOSE_PTR(&d->list);
    return (CP_DLG_GETRESULT() & 0xFF) != 0;
}

void PP_STANDARD_PANELS(const uint8_t *title)
{
    PP_DIALOG *d = PP_INIT(0, 0, title);
    if (!d) return;
    PP_ADD_STD_PREFS(d);
    PP_HANDLE_PANEL(d);
    PP_KILL(d);
}
