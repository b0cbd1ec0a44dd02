/*
 * gvrvidwin.cpp -- the video monitor's window and its drawing into a
 * display element (gvrvidwin.h).
 */
#include "ui/media/gvrvidwin.h"

#include "core/codes.h"
#include "core/strings.h"
#include "draw/draw.h"
#include "draw/gdi.h"
#include "gui/element.h"
#include "gui/view.h"
#include "gui/wind.h"
#include "media/gvrvideo.h"

namespace {

// Keeps a video window in a pointer slot owned by the caller and draws pictures into that window
// or into an element of another one. The slot's address is the window's user data, through which
// the hook empties the slot when the window dies. The media code reaches these functions through
// the table gMST_VIDEO_WINDOWS.
constexpr int32_t kBlackColour = 33;
constexpr uint32_t kWindowKind = CP_VIEW_K_DOCUMENT | CP_VIEW_K_CLOSE | CP_VIEW_K_GROW;
constexpr char kTitle[] = "Video Monitor";

CPWIND **slotOf(void *data) { return static_cast<CPWIND **>(data); }

}   // namespace

int32_t MST_VIDEO_WINDOW_OPEN(CPWIND **slot)
{
    if (!slot) return 0;
    // The window keeps the slot's address, so the slot must stay in place until the window is gone
    // or MST_VIDEO_WINDOW_CLOSE has cut the link.
    CPWIND *w = CP_WIND_NEW_EXT(MST_VIDEO_MONITOR_DLOG, kWindowKind, _MST_VIDEO_TRANSCODER_WINDOW_HOOK, slot, 0,
                                nullptr, 0);
    if (!w) return 0;
    *slot = w;
    uint8_t title[64];
    STR_C2P(kTitle, title);
    MST_VIDEO_WINDOW_TITLE(w, title);
    CP_WIND_SHOW_PREFERED(w);
    return 1;
}

void MST_VIDEO_WINDOW_CLOSE(CPWIND **slot)
{
    if (!slot || !*slot) return;
    CPWIND *w = *slot;
    *slot = nullptr;
    if (!CP_WIND_EXISTS(w)) return;
    // The slot is already empty; without user data the hook does not touch it again, so the caller
    // may drop it.
    w->userData = nullptr;
    CP_WIND_KILL(w);
}

void MST_VIDEO_WINDOW_TITLE(CPWIND *w, const uint8_t *title)
{
    // The first byte is the length; an empty title leaves the present one standing.
    if (w && title && title[0]) CP_WIND_SET_PROPERTY(w, CP_WIND_P_TITLE, 0, const_cast<uint8_t *>(title));
}

void MST_VIDEO_ELEMENT_PAINT(CPELEMENT *e)
{
    CPGDI *gdi = e ? CP_WIND_GET_GDI(e->window) : nullptr;
    if (!gdi) return;
    CPGDISAVE save;
    GDI_ENTER(gdi, &save);
    GDI_FORE_COLOR(gdi, kBlackColour);
    DRW_PAINT_RECT(gdi, &e->rect);
    GDI_LEAVE(gdi, &save);
}

void MST_VIDEO_SHOW(CPGDI *picture, CPELEMENT *e, const CP_RECT &rect, CPWIND *w)
{
    // `w` counts only when there is no element.
    CPWIND *window = e ? e->window : w;
    CPGDI *gdi = CP_WIND_GET_GDI(window);
    if (!picture || !gdi) return;
    CP_RECT to = rect;
    if (!e) {
        uint16_t width = 0, height = 0;
        CP_VIEW_GET_SIZE(window->view, &width, &height);
        // Without an element `rect` is ignored and the whole view is filled. The order is top,
        // left, bottom, right: a view 640 wide and 480 high gives {0, 0, 480, 640}.
        to = CP_RECT{0, 0, int16_t(height), int16_t(width)};
    }
    CPGDISAVE save;
    GDI_ENTER(gdi, &save);
    GDI_COPYBITS_EXTENDED(picture, nullptr, gdi, picture->bounds, to, 0, 0, nullptr, nullptr);
    GDI_LEAVE(gdi, &save);
}

uint32_t _MST_VIDEO_TRANSCODER_WINDOW_HOOK(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e,
                                           uintptr_t b, void *data)
{
    switch (msg) {
    case CP_WM_INIT:
    case CP_WM_IDLE: return 0;
    // Closing by the user only hides the window, so the slot stays valid; returning 1 here skips
    // the standard handling.
    case CP_WM_CLOSE: CP_WIND_HIDE(w); return 1;
    case CP_WM_KILLED:
        // The comparison spares a slot that already holds a different window.
        if (CPWIND **slot = slotOf(data); slot && *slot == w) *slot = nullptr;
        w->userData = nullptr;
        break;
    default: break;
    }
    return CP_WIND_HANDLE_STD_EVENT(w, msg, a, uint32_t(index), e, reinterpret_cast<void *>(b));
}

void _MST_VIDEO_WINDOWS_REGISTER(void)
{
    // `rect` reads the element directly and needs a real one, whereas `paint` accepts null.
    gMST_VIDEO_WINDOWS = {
        .open = MST_VIDEO_WINDOW_OPEN,
        .close = MST_VIDEO_WINDOW_CLOSE,
        .title = MST_VIDEO_WINDOW_TITLE,
        .rect = [](const CPELEMENT *e) { return e->rect; },
        .paint = MST_VIDEO_ELEMENT_PAINT,
        .show = MST_VIDEO_SHOW,
    };
}
