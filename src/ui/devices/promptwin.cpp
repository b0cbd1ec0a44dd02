/*
 * promptwin.cpp -- the prompters' windows (see promptwin.h).
 */
#include "ui/devices/promptwin.h"

#include <cstring>
#include <vector>

#include "controls/fieldvalue.h"
#include "controls/textfield.h"
#include "core/async.h"
#include "core/codes.h"
#include "core/strings.h"
#include "draw/fonts.h"
#include "draw/gdi.h"
#include "gui/dialog.h"
#include "gui/element.h"
#include "gui/elemvalue.h"
#include "gui/view.h"
#include "platform/display.h"

namespace {

// Gives the prompters their windows through a table of functions: a window of their own, or an
// element of another window that shows the prompter's picture. Handles are async cookies and not
// pointers; each call resolves its handle again and does nothing when the window has gone. A
// hooked element keeps its original hook in a static list, and messages the prompter does not take
// go on to it. The settings dialog is separate and edits a copy that is kept only on OK.
constexpr uint32_t kWindowKind = 0;
constexpr uint32_t kDialogKind = 0x10;
constexpr uint32_t kHiddenWindow = 0x100;           // a window flag: draw nothing into it
constexpr uint32_t kElementTakesPicture = 0x40000000;   // an element flag: the prompter's copy is wanted
constexpr int16_t kOk = 1, kCancel = 2;

// An element a prompter draws into, and its own hook to go on to.
struct Hooked {
    PROMPT *prompter;
    const CPELEMENT *element;   // only compared: it carries our hook while listed
    CP_ELEMENT_HOOK hook;
    void *hookData;
};
std::vector<Hooked> sHooked;

// Undoes the cast in openOwn: the handle is a 32-bit cookie carried in a pointer and is never
// dereferenced.
uint32_t cookieOf(void *handle) { return uint32_t(reinterpret_cast<uintptr_t>(handle)); }

// The result points into the vector, so it holds only until an entry is added or erased.
Hooked *hookedOf(const CPELEMENT *e)
{
    for (Hooked &h : sHooked)
        if (h.element == e) return &h;
    return nullptr;
}

// The prompter's picture into r of the window, stretched.
void copyPicture(PROMPT *p, CPWIND *w, const CP_RECT &r)
{
    CPGDI *off = PROMPT_QZT_OFFSCREEN(p);
    CPGDI *gdi = CP_WIND_GET_GDI(w);
    if (!off || !gdi) return;
    CPGDISAVE save{};
    // The enter and leave calls bracket the copy with the same save record; an early return
    // between them would leave the drawing state changed.
    GDI_ENTER(gdi, &save);
    GDI_COPYBITS_EXTENDED(off, nullptr, gdi, off->bounds, r, 0, 0, nullptr, nullptr);
    GDI_LEAVE(gdi, &save);
}

// _PROMPT_QZT_ELEM_HOOK: the element draws the prompter's picture and
// takes the wheel; the rest goes on to its own hook.
uint32_t elementHook(CPELEMENT *e, int16_t msg, int16_t a, void *data, void *hookData)
{
    // hookElement put the prompter here in place of the element's own hook data, which is kept in
    // the list.
    auto *p = static_cast<PROMPT *>(hookData);
    Hooked *h = hookedOf(e);
    // Without a selection the draw falls through to the element's own hook, so it looks as it did
    // before; the wheel is taken either way.
    if (msg == CP_EM_DRAW && PROMPT_QZT_HAS_SELECTION(p)) {
        copyPicture(p, e->window, e->rect);
        return 1;
    }
    if (msg == CP_EM_WHEEL) {
        PROMPT_QZT_WHEEL(p, a);
        return 1;
    }
    return h && h->hook ? h->hook(e, msg, a, data, h->hookData) : 0;
}

void *openOwn(PROMPT *p, int16_t width, int16_t height)
{
    // Without a display there is no window, and the null handle makes the later calls do nothing.
    if (gPLAT_DISPLAY == &gPLAT_HEADLESS) return nullptr;
    CPWIND *w = CP_WIND_NEW_EXT(PROMPT_OWN_DLOG, kWindowKind, _PROMPT_QZT_WIND, p, 0, nullptr, 0);
    if (!w) return nullptr;
    CP_VIEW_SET_SIZE(w->view, width, height, 0);
    // The window is not shown here; the caller does that with the table's show once size and title
    // are set.
    return reinterpret_cast<void *>(uintptr_t(CP_ASYNC_REGISTER_COOKIE(w)));
}

void closeWindow(void *handle)
{
    if (CPWIND *w = _PROMPT_WINDOW_OF(handle)) CP_WIND_KILL(w);
    // Done even when the window has already gone, so the cookie does not stay registered.
    CP_ASYNC_UNREGISTER_COOKIE(cookieOf(handle));
}

void showWindow(void *handle)
{
    if (CPWIND *w = _PROMPT_WINDOW_OF(handle)) CP_WIND_SHOW(w);
}

void setTitle(void *handle, const uint8_t *title)
{
    if (CPWIND *w = _PROMPT_WINDOW_OF(handle)) CP_WIND_SET_PROPERTY(w, CP_WIND_P_TITLE, 0, const_cast<uint8_t *>(title));
}

int32_t rectOf(void *handle, int16_t element, CP_RECT *out)
{
    CPWIND *w = _PROMPT_WINDOW_OF(handle);
    if (!w) return 0;
    // Element 0 stands for the whole window. On a return of 0 the caller's rectangle is left
    // untouched.
    if (!element) {
        *out = CP_WIND_GET_GDI_RECT(w);
        return 1;
    }
    CPELEMENT *e = _CP_ELEMENT_GET(w, uint32_t(element));
    if (!e) return 0;
    *out = e->rect;
    return 1;
}

void hookElement(PROMPT *p, void *handle, int16_t element, int32_t on)
{
    CPWIND *w = _PROMPT_WINDOW_OF(handle);
    CPELEMENT *e = w ? _CP_ELEMENT_GET(w, uint32_t(element)) : nullptr;
    // A prompter has at most one entry, so its old one goes before a new one is made. Were the
    // same element hooked again without this, elementHook would be saved as the element's own hook
    // and would call itself without end.
    for (auto it = sHooked.begin(); it != sHooked.end(); ++it)
        if (it->prompter == p) {
            // Put back only while our hook is still in place, so a hook set by someone else since
            // then is not overwritten.
            if (e && e->hook == elementHook) {
                e->hook = it->hook;
                e->hookData = it->hookData;
            }
            sHooked.erase(it);
            // The erase invalidates the iterator, so the loop has to end here.
            break;
        }
    if (!on || !e) return;
    // The element's own hook and data are saved before the two lines below replace them.
    sHooked.push_back({p, e, e->hook, e->hookData});
    e->hook = elementHook;
    e->hookData = p;
}

void refresh(void *handle, int32_t now)
{
    CPWIND *w = _PROMPT_WINDOW_OF(handle);
    if (!w) return;
    if (now) CP_WIND_UPDATE(w);
    else CP_WIND_REFRESH(w);
}

void copyToElement(PROMPT *p, void *handle, int16_t element)
{
    CPWIND *w = _PROMPT_WINDOW_OF(handle);
    CPELEMENT *e = w ? _CP_ELEMENT_GET(w, uint32_t(element)) : nullptr;
    // All of these have to hold before a copy is drawn: the element found, its window visible and
    // not flagged hidden, and the element marked as wanting the picture.
    if (!e || !w->view || !CP_VIEW_IS_VISIBLE(w->view) || (w->flags & kHiddenWindow) || !(e->flags & kElementTakesPicture))
        return;
    copyPicture(p, w, e->rect);
}

/* ---- the settings dialog ------------------------------------------------------------------------ */

struct Field {
    uint16_t element;
    const char *label;
    // A pointer to member, which lets one loop read and write different settings: p->*f.value is
    // p->width for the first row.
    uint16_t PROMPT_PREFS::*value;
    uint16_t min, max;
};
// Drives both the setup of the fields and the reading on OK, so a new number needs only a row here
// and an element in the dialog.
const Field kFields[] = {
    {PROMPT_EL_WIDTH, "Width", &PROMPT_PREFS::width, PROMPT_WIDTH_MIN, PROMPT_WIDTH_MAX},
    {PROMPT_EL_HEIGHT, "Height", &PROMPT_PREFS::height, PROMPT_HEIGHT_MIN, PROMPT_HEIGHT_MAX},
    {PROMPT_EL_MARGIN, "Margin", &PROMPT_PREFS::margin, 0, PROMPT_MARGIN_MAX},
    {PROMPT_EL_SIZE, "Text Size", &PROMPT_PREFS::textSize, 0, PROMPT_SIZE_MAX},
};

void showFont(CPWIND *w, const PROMPT_PREFS &p)
{
    CP_ELEMENT_SET_PROPERTY(w, PROMPT_EL_FONT_NAME, CP_ELEMENT_P_TITLE, const_cast<uint8_t *>(p.font));
}

}  // namespace

CPWIND *_PROMPT_WINDOW_OF(void *handle)
{
    if (!handle) return nullptr;
    auto *w = static_cast<CPWIND *>(CP_ASYNC_FIND_COOKIE(cookieOf(handle)));
    // Two checks: the cookie has to be known, and the window it leads to still has to exist.
    return w && CP_WIND_EXISTS(w) ? w : nullptr;
}

uint32_t _PROMPT_QZT_WIND(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e, uintptr_t b, void *user)
{
    auto *p = static_cast<PROMPT *>(user);
    switch (msg) {
    // The window has no content of its own; the picture is stretched over its whole drawing area,
    // whatever size it is.
    case CP_WM_UPDATE: copyPicture(p, w, CP_WIND_GET_GDI_RECT(w)); return 1;
    case CP_WM_WHEEL: PROMPT_QZT_WHEEL(p, a); return 1;
    case CP_WM_CLICK: PROMPT_QZT_CLICK(p); return 1;
    default: return CP_WIND_STD_EVENT(w, msg, a, index, e, b);
    }
}

uint32_t _PROMPT_PREFS_HOOK(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e, uintptr_t b, void *user)
{
    auto *p = static_cast<PROMPT_PREFS *>(user);
    switch (msg) {
    case CP_WM_INIT:
        for (const Field &f : kFields) {
            uint8_t label[32];
            STR_C2P(f.label, label);
            if (N_TN *t = N_TN_INIT(nullptr, w, f.element, label, N_TN_K_INT, N_TN_O_SINGLE, nullptr, nullptr, 0, f.min,
                                    f.max))
                N_TN_SETVAL(t, p->*f.value);
        }
        showFont(w, *p);
        return 0;
    case CP_WM_HIT:
        if (index == PROMPT_EL_FONT) {
            // Null means no font was chosen, and the copy keeps the one it had.
            if (const CPFONT *f = CP_FONTS_SELECT(p->font)) {
                // One less than the buffer size leaves room for the length byte.
                STR_COPY_MAX(p->font, f->name, PROMPT_FONT_SIZE - 1);
                showFont(w, *p);
            }
            return 1;
        }
        if (index == kOk) {
            for (const Field &f : kFields)
                if (N_TN *t = N_TN_OF(CP_ELEMENT_FIND_BY_INDEX(w->elements, f.element))) {
                    // Turns the typed text into the value; it has to run before t->value is read,
                    // or an edit still in the field is missed.
                    _N_TN_TEXTTOVAL(t);
                    p->*f.value = uint16_t(t->value);
                }
        }
        // Reached for OK after the fields are stored, and for Cancel without storing them; the 1
        // or 0 given here is what CP_DLG_DO is compared with.
        if (index == kOk || index == kCancel) {
            CP_DLG_DONE(w, index == kOk ? 1 : 0);
            return 1;
        }
        break;
    case CP_WM_CLOSE: CP_DLG_DONE(w, 0); return 1;
    default: break;
    }
    return CP_WIND_STD_EVENT(w, msg, a, index, e, b);
}

int32_t PROMPT_EDIT_PREF_DIALOG(PROMPT_PREFS *prefs)
{
    if (!prefs) return 0;
    // The hook writes a chosen font straight into the settings it is given, so it gets this copy
    // and Cancel can drop the change.
    PROMPT_PREFS work = *prefs;
    if (CP_DLG_DO(PROMPT_PREFS_DLOG, kDialogKind, _PROMPT_PREFS_HOOK, &work) != 1) return 0;
    *prefs = work;
    return 1;
}

void PROMPT_WINDOWS_REGISTER(void)
{
    // Replaces the whole table at once. The named members have to stay in the order of the
    // struct's declaration, and one left out becomes null.
    gPROMPT_WINDOWS = {
        .openOwn = openOwn,
        .close = closeWindow,
        .show = showWindow,
        .setTitle = setTitle,
        .rect = rectOf,
        .hookElement = hookElement,
        .refresh = refresh,
        .copyToElement = copyToElement,
        .editPrefs = PROMPT_EDIT_PREF_DIALOG,
    };
}
