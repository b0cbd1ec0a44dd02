/*
 * apbedialog.cpp -- the appearance and behaviour editor's dialog and the
 * controls of its panes.
 *
 * Divisions: the panes' controls (made when a pane is initialised), the
 * slider captions, the version pane, the dialog hook, CP_APBE_EDIT.
 */
#include "controls/apbedialog.h"

#include <cstdio>
#include <cstring>

#include "controls/buttons.h"
#include "controls/colorpicker.h"
#include "controls/filepicker.h"
#include "controls/logdialog.h"
#include "controls/popup.h"
#include "controls/slider.h"
#include "controls/stddlg.h"
#include "controls/textfield.h"
#include "core/core.h"
#include "core/memory.h"
#include "core/resources.h"
#include "core/shell.h"
#include "core/strings.h"
#include "draw/draw.h"
#include "draw/gdi.h"
#include "gui/dialog.h"
#include "gui/element.h"
#include "gui/elemvalue.h"
#include "gui/focus.h"
#include "gui/pane.h"
#include "gui/view.h"
#include "gui/viewdraw.h"

namespace {

// Runs the appearance and behaviour editor on a private pair of records. CP_APBE_EDIT copies the
// caller's records into a CP_APBE_EDIT_STATE and runs the dialog on it; the copies go back, are
// applied and are stored when the dialog ends with item 1. The dialog hook adds the tabbed panes
// at its init message, and each pane's own init message makes its controls. After that, STORE and
// LOAD messages sent to the current pane move data between controls and state, so Apply alone
// changes nothing of the caller's.
constexpr int16_t kStrings = 2004;

uint8_t *str(int16_t index) { return GETRESSTR(kStrings, index); }

/* ---- the panes' controls ------------------------------------------------------------- */

// The sliders' captions sit in the 14 pixels above them: clicks there and
// erasing belong to the slider.
void captionRoom(CPWIND *w, uint16_t index)
{
    // An index without an element is skipped. With rect.top at 100 both rectangles start at 86,
    // while rect itself stays, so the slider is still drawn in its old place.
    if (CPELEMENT *e = _CP_ELEMENT_GET(w, index)) {
        e->hitRect.top = int16_t(e->rect.top - 14);
        e->frameRect.top = int16_t(e->rect.top - 14);
    }
}

void intField(CPWIND *w, uint16_t index, const uint8_t *label, double lo, double hi)
{
    // The limits are passed on as doubles even for whole numbers; the fonts pane's first field,
    // for example, gets 7 and 12. The field is entered for focus here too, so callers need no
    // second call.
    N_TN_INIT(nullptr, w, index, label, N_TN_K_INT, 0, nullptr, nullptr, 0, lo, hi);
    CP_WIND_ADD_FOCUS(w, index);
}

void appPane(CPWIND *w)
{
    // A Pascal string written by hand: \x12 is the length, 18, of the text after it. A hex escape
    // runs on over hex digits, so the literal depends on the text starting with a letter beyond F.
    static const uint8_t kThreshold[] = "\x12TC Break Threshold";
    N_PU_INIT(nullptr, 2007, w, 7, 0);
    // The hooks given to the two sliders draw their captions into the band that captionRoom
    // reserves below for the same two indexes.
    N_SL_INIT(nullptr, w, nullptr, 8, N_SL_K_WIDE, 200, 0, _CP_APBE_EDIT_APP_SLS_HOOK);
    N_SL_INIT(nullptr, w, nullptr, 9, N_SL_K_WIDE, 200, 0, _CP_APBE_EDIT_APP_SLB_HOOK);
    captionRoom(w, 8);
    captionRoom(w, 9);
    // This kills element 10 and adds a group box with the same index and rectangle, so a pointer
    // to the old element must not be kept across the call.
    CPGUI_MAKE_GROUP(w, 10, str(20));
    N_TN_INIT(nullptr, w, 14, kThreshold, N_TN_K_FLOAT, 0, nullptr, nullptr, 0, 1, 2000);
    CP_WIND_ADD_FOCUS(w, 14);
}

void behaviourPane(CPWIND *w)
{
    CP_ELEMENT_SETGROUP(w, 7, 2);
    CP_ELEMENT_SETGROUP(w, 3, 2);
    N_PU_INIT(nullptr, 2021, w, 8, 0);
    N_PU_INIT(nullptr, 2024, w, 19, 0);
    intField(w, 15, str(47), 0, 65535);
    CP_ELEMENT_SET_PROPERTY(w, 15, CP_ELEMENT_P_UNIT, str(49));
    intField(w, 16, str(48), 0, 65535);
    CP_ELEMENT_SET_PROPERTY(w, 16, CP_ELEMENT_P_UNIT, str(50));
}

void fontsPane(CPWIND *w)
{
    static const int16_t kMax[5] = {12, 20, 36, 36, 48};
    static const int16_t kNameLabel[5] = {23, 24, 44, 45, 46};
    // Sizes are elements 1 to 5 and names 6 to 10, paired by i. For i = 2, element 3 takes a size
    // from 7 to 36 and element 8 gets the name field with label string 44.
    for (uint16_t i = 0; i < 5; i++) intField(w, uint16_t(1 + i), str(19), 7, kMax[i]);
    for (uint16_t i = 0; i < 5; i++)
        N_TN_INIT(nullptr, w, uint16_t(6 + i), str(kNameLabel[i]), N_TN_K_TEXT, 0, nullptr, nullptr, 0, 1, 63);
}

void coloursPane(CPWIND *w)
{
    struct Picker {
        uint16_t swatch, r, g, b;
        int16_t label;
    };
    // Each row names a swatch, its three number fields and its label string. The indexes must
    // match the pane's item list; they step over 25, which is the pop-up made below, and the first
    // swatch is 35.
    static const Picker kPickers[] = {
        {35, 2, 3, 4, 14},     {5, 6, 7, 8, 15},      {9, 10, 11, 12, 16},   {13, 14, 15, 16, 25},
        {17, 18, 19, 20, 26},  {21, 22, 23, 24, 27},  {26, 27, 28, 29, 28},
    };
    N_PU_INIT(nullptr, 2010, w, 25, 0);
    for (const Picker &p : kPickers) {
        N_CP_INIT(nullptr, w, str(p.label), p.swatch, p.r, p.g, p.b, 0);
        for (uint16_t f : {p.r, p.g, p.b}) CP_WIND_ADD_FOCUS(w, f);
    }
}

}  // namespace

int32_t _CP_APBE_EDIT_PANE_MESSAGE(CPWIND *w, uint32_t paneID, int16_t msg, int16_t index, CP_APBE_EDIT_STATE *s)
{
    // Controls are made before the 0 goes back, because the caller loads values into them next. A
    // pane without a case here, such as files or version, gets no controls from this function.
    if (msg == CP_WM_INIT) {
        switch (paneID) {
        case CP_APBE_PANE_APPLICATION: appPane(w); break;
        case CP_APBE_PANE_BEHAVIOUR: behaviourPane(w); break;
        case CP_APBE_PANE_FONTS: fontsPane(w); break;
        case CP_APBE_PANE_COLOURS: coloursPane(w); break;
        default: break;
        }
        return 0;   // the pane's hook goes on and loads the controls
    }
    if (msg == CP_WM_HIT && paneID == CP_APBE_PANE_APPLICATION && index == 6) {
        // The log dialog edits the state's copy directly, without waiting for a STORE message. The
        // caller's record still changes only if the whole dialog is confirmed. Returning 1 reports
        // the hit as handled.
        CP_LOG_SETTINGS_EDIT_DIALOG(nullptr, &s->behaviour.errorLog, 15);
        return 1;
    }
    return 0;
}

namespace {

/* ---- slider captions ------------------------------------------------------------------ */

void drawCaption(N_SL *sl, const uint8_t *text)
{
    CPELEMENT *e = sl ? sl->element : nullptr;
    // A slider without an element, window or view has nowhere to draw, so the caption is skipped.
    if (!e || !e->window || !e->window->view) return;
    CPWIND *w = e->window;
    CPGDI *g = CP_WIND_GET_GDI(w);
    CPGDISAVE save;
    GDI_ENTER(g, &save);
    // Fields run top, left, bottom, right. With the slider's top at 100 the band covers 86 to 98
    // and the text's pen position is at 95. The band is erased first, since a new caption may be
    // shorter than the one it replaces.
    const CP_RECT band = {int16_t(e->rect.top - 14), e->rect.left, int16_t(e->rect.top - 2), e->rect.right};
    CP_VIEW_APPEARANCE_ERASE_RECT_EXT(w->view, &band, g);
    CP_VIEW_APPEARANCE_SET_PEN_EXT(w->view, 8, 1, (e->flags & CP_ELEMENT_F_ENABLED) ? 1 : 0, g);
    GDI_SET_TEXT_SPECS(g, ap.fontName[0], 0, ap.fontSize[0]);
    DRW_MOVETO(g, int16_t(e->rect.left + 2), int16_t(e->rect.top - 5));
    DRW_STRING(g, text);
    GDI_LEAVE(g, &save);
}

/* ---- the version pane ------------------------------------------------------------------ */

#ifndef KELD_BUILD_SYSTEM
#define KELD_BUILD_SYSTEM "unknown"
#endif
#ifndef KELD_BUILD_KERNEL
#define KELD_BUILD_KERNEL "unknown"
#endif
#ifndef KELD_BUILD_MACHINE
#define KELD_BUILD_MACHINE "unknown"
#endif

}  // namespace

void _CP_APBE_EDIT_APP_SLS_HOOK(N_SL *slider)
{
    // 256 bytes hold the longest Pascal string, a length byte and 255 characters.
    uint8_t caption[256];
    _CP_APBE_EDIT_IDLE_CAPTION(int32_t(N_SL_GETVAL(slider)), caption);
    drawCaption(slider, caption);
}

void _CP_APBE_EDIT_APP_SLB_HOOK(N_SL *slider)
{
    uint8_t caption[256];
    _CP_APBE_EDIT_YIELD_CAPTION(int32_t(N_SL_GETVAL(slider)), caption);
    drawCaption(slider, caption);
}

void _CP_APBE_VERSION_TEXT(int32_t field, uint8_t *out)
{
    if (!out) return;
    // An unknown field, or field 5 under a compiler with neither macro, leaves this empty and so
    // yields an empty string. The caller's buffer then still holds a valid result.
    const char *t = "";
    switch (field) {
    case 1: t = KELD_BUILD_SYSTEM; break;
    case 2: t = KELD_BUILD_KERNEL; break;
    case 3: t = KELD_BUILD_MACHINE; break;
    case 4: t = __DATE__; break;
#if defined(__clang__)
    case 5: t = "clang " __clang_version__; break;
#elif defined(__GNUC__)
    case 5: t = "gcc " __VERSION__; break;
#endif
    default: break;
    }
    STR_C2P(t, out);
}

uint32_t _CP_APBE_VERSION_PANE(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e, uintptr_t b, void *)
{
    switch (msg) {
    case CP_WM_INIT:
        for (uint16_t i = 1; i <= 5; i++) {
            // Field i takes string 51 + i as its label, so fields 1 to 5 use strings 52 to 56.
            N_TN *field = N_TN_INIT(nullptr, w, i, GETRESSTR(kStrings, int16_t(51 + i)), N_TN_K_TEXT, 0, nullptr,
                                    nullptr, 0, 0, 255);
            uint8_t text[256];
            _CP_APBE_VERSION_TEXT(i, text);
            if (field) N_TN_SETTEXT(field, text);
            // State 0 comes after the text is set and leaves the field disabled, for display only.
            CP_ELEMENT_SETSTATE(w, i, 0);
        }
        break;
    case CP_APBE_PM_STORE:
    case CP_APBE_PM_LOAD:
        return 1;   // nothing to edit
    default:
        break;
    }
    return CP_WIND_HANDLE_STD_EVENT(w, msg, a, uint32_t(index), e, reinterpret_cast<void *>(b));
}

/* ---- the dialog ------------------------------------------------------------------------ */

namespace {

enum : uint16_t { kOK = 1, kCancel = 2, kApply = 3, kPanes = 4, kDefaults = 5 };

void sendToPane(CP_APBE_EDIT_STATE *s, int16_t msg)
{
    // The pane's hook is called directly with the pane's own user data, not with s. Without a
    // current pane the message is dropped.
    if (CPWIND *p = s->currentPane) p->hook(p, msg, 0, 0, nullptr, 0, p->userData);
}

void fileTabState(CP_APBE_EDIT_STATE *s)
{
    CP_PANE_SET_TAB_STATE(s->panes, CP_APBE_PANE_FILES, (s->behaviour.fileFlags & 2) ? 1 : 0);
}

void defaults(CP_APBE_EDIT_STATE *s)
{
    // The defaults are swapped into the state just long enough for the current pane to load them
    // into its controls, then the edited records return. Other panes keep their values, and the
    // defaults shown reach the state only through a later STORE.
    if (!s->currentPane) return;
    const CP_APBE_APPE appearance = s->appearance;
    const CP_APBE_BEHA behaviour = s->behaviour;
    CP_APBE_APPE_DEFAULT(&s->appearance);
    CP_APBE_BEHA_DEFAULT(&s->behaviour);
    sendToPane(s, CP_APBE_PM_LOAD);
    s->appearance = appearance;
    s->behaviour = behaviour;
}

}  // namespace

uint32_t _CP_APBE_EDIT_HOOK(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e, uintptr_t b, void *user)
{
    auto *s = static_cast<CP_APBE_EDIT_STATE *>(user);
    // Without a state none of the cases below can work, so the message goes straight to the
    // standard handling.
    if (!s) return CP_WIND_HANDLE_STD_EVENT(w, msg, a, uint32_t(index), e, reinterpret_cast<void *>(b));
    switch (msg) {
    case CP_WM_INIT: {
        CP_WIND_SET_PROPERTY(w, CP_WIND_P_TITLE, 0, str(18));
        s->panes = CP_PANE_NEW(w, kPanes, nullptr, CP_PANE_O_ELEMENT | CP_PANE_O_TABS2);
        if (!s->panes) return 1;
        struct PaneDef {
            int16_t title;
            uint32_t id, ditl;
            CP_WIND_HOOK hook;
            bool state;
        };
        const PaneDef panes[] = {
            {17, CP_APBE_PANE_APPLICATION, 2023, _CP_APBE_EDIT_APP_HOOK, true},
            {13, CP_APBE_PANE_BEHAVIOUR, 2022, _CP_APBE_EDIT_BE_HOOK, true},
            {30, CP_APBE_PANE_FONTS, 2024, _CP_APBE_EDIT_FO_HOOK, true},
            {12, CP_APBE_PANE_COLOURS, 2025, _CP_APBE_EDIT_CO_HOOK, true},
            {37, CP_APBE_PANE_FILES, 2026, _CP_FP_HOTLIST_PANEL, true},
            {51, CP_APBE_PANE_VERSION, 2039, _CP_APBE_VERSION_PANE, false},
        };
        // The version pane gets a null user pointer, as it edits nothing; the others share s and
        // so see each other's stored changes.
        for (const PaneDef &p : panes) CP_PANE_ADD(s->panes, str(p.title), p.id, p.ditl, 0, p.hook, p.state ? s : nullptr);
        fileTabState(s);
        return 0;
    }
    case CP_WM_SHOWN:
        CP_PANE_SELECT(s->panes, CP_APBE_PANE_APPLICATION, 1);
        break;
    case CP_WM_HIT:
        switch (index) {
        case kApply:
            sendToPane(s, CP_APBE_PM_STORE);
            // The STORE just sent may have changed the flag that decides whether the files tab is
            // enabled.
            fileTabState(s);
            return 1;
        case kDefaults:
            defaults(s);
            return 1;
        case kOK:
            // OK first runs the Apply case through this same hook, so the current pane is stored.
            // It then breaks instead of returning, which lets the standard handling see the hit on
            // OK.
            _CP_APBE_EDIT_HOOK(w, CP_WM_HIT, 0, kApply, _CP_ELEMENT_GET(w, kApply), 0, s);
            break;
        default:
            break;
        }
        break;
    case CP_WM_KILLBEGIN:
        // Both pointers are cleared after the kill, so a later message finds no pane to send to
        // and a second pass kills nothing.
        if (s->panes) CP_PANE_KILL(s->panes);
        s->panes = nullptr;
        s->currentPane = nullptr;
        break;
    default:
        break;
    }
    return CP_WIND_HANDLE_STD_EVENT(w, msg, a, uint32_t(index), e, reinterpret_cast<void *>(b));
}

bool CP_APBE_EDIT(CP_APBE_APPE *appearance, CP_APBE_BEHA *behaviour)
{
    if (!appearance || !behaviour) return false;
    // The cleared block matters: panes and currentPane start as null, which sendToPane, defaults
    // and the kill case test for.
    auto *s = static_cast<CP_APBE_EDIT_STATE *>(MEM_NEW_PTR(sizeof(CP_APBE_EDIT_STATE), MEM_F_ALLOC | MEM_F_CLEAR));
    if (!s) return false;
    s->appearance = *appearance;
    s->behaviour = *behaviour;
    const bool ok = CP_DLG_DO(2021, 16, _CP_APBE_EDIT_HOOK, s) == 1;
    if (ok) {
        if (s->restartNeeded) CP_STDDLG_ALERT(str(33), 0, 0, 0);
        *appearance = s->appearance;
        *behaviour = s->behaviour;
        // The caller's records are already overwritten here, because the apply and store calls
        // read them and not the state, which is freed below on both outcomes.
        CP_APBE_BEHA_APPLY_LOG(behaviour);
        CP_APBE_BEHA_APPLY(behaviour);
        CP_APBE_APPE_APPLY(appearance);
        CP_APBE_STORE(appearance, behaviour);
    }
    MEM_DISPOSE_PTR(&s);
    return ok;
}
