/*
 * sdl.cpp -- gPLAT_SDL: the desktop in one SDL2 window.
 *
 * The window shows the composed desktop (scaled when the user resizes it)
 * and turns SDL's input into PLAT_EVENTs:
 *
 *   keys       Ctrl -> Command (0x100), Shift -> 0x200, Caps Lock -> 0x400,
 *              Alt -> Option (0x800), Super -> Control (0x1000); a change of
 *              them is delivered first as PLAT_EV_MODIFIERS.
 *              Printable characters come from SDL's text input (one key-down
 *              per character, in Windows Latin 1) unless Command, Option or
 *              Control is held; then, and for every other key, from the key
 *              itself with the system's character code and key number
 *              (function keys: character 16 and the key number of F1..F15).
 *   mouse      left button 1, right 2, middle 3, extra 4 and 5; desktop
 *              coordinates; wheel with the pointer's position.
 *   drops      a dropped file or text; focus in/out; the window closed
 *              becomes the "quit" Apple event.
 *
 * SDL is called from the main thread only (every PLAT_DISPLAY entry runs
 * there). Events that other threads post to the shared queue wake the wait
 * through the queue's descriptor on X11, elsewhere within one wait slice
 * (10 ms).
 */
#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>
#include <X11/Xlib.h>

#include <poll.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <string>

#include "platform/display.h"
#include "platform/ticks.h"

namespace {

SDL_Window *sWindow;
int sPlaceLock = -1;   // holds the window's place on its display
SDL_Renderer *sRenderer;
SDL_Texture *sTexture;
int32_t sTexW, sTexH;
int16_t sWidth, sHeight;
uint16_t sMods;                    // system modifiers last delivered
std::deque<PLAT_EVENT> sPending;   // translated, not yet handed out
bool sUnflushed;                   // requests may wait in Xlib's buffer

uint16_t systemModifiers(uint16_t kmod)
{
    uint16_t m = 0;
    if (kmod & KMOD_CTRL) m |= 0x0100;
    if (kmod & KMOD_SHIFT) m |= 0x0200;
    if (kmod & KMOD_CAPS) m |= 0x0400;
    if (kmod & KMOD_ALT) m |= 0x0800;
    if (kmod & KMOD_GUI) m |= 0x1000;
    return m;
}

void noteModifiers(uint16_t kmod)
{
    const uint16_t m = systemModifiers(kmod);
    if (m == sMods) return;
    sMods = m;
    PLAT_EVENT e;
    e.kind = PLAT_EV_MODIFIERS;
    e.modifiers = m;
    e.when = PLAT_TICKS();
    sPending.push_back(e);
}

// Character code and key number of keys that do not type text.
struct KeyRow { SDL_Keycode sym; uint8_t ch, keyNo; };
constexpr KeyRow kKeys[] = {
    {SDLK_RETURN, 13, 36},   {SDLK_KP_ENTER, 3, 76}, {SDLK_TAB, 9, 48},      {SDLK_BACKSPACE, 8, 51},
    {SDLK_ESCAPE, 27, 53},   {SDLK_DELETE, 127, 117}, {SDLK_HELP, 5, 114},   {SDLK_INSERT, 5, 114},
    {SDLK_HOME, 1, 115},     {SDLK_END, 4, 119},      {SDLK_PAGEUP, 11, 116}, {SDLK_PAGEDOWN, 12, 121},
    {SDLK_LEFT, 28, 123},    {SDLK_RIGHT, 29, 124},   {SDLK_UP, 30, 126},    {SDLK_DOWN, 31, 125},
    {SDLK_F1, 16, 122},      {SDLK_F2, 16, 120},      {SDLK_F3, 16, 99},     {SDLK_F4, 16, 118},
    {SDLK_F5, 16, 96},       {SDLK_F6, 16, 97},       {SDLK_F7, 16, 98},     {SDLK_F8, 16, 100},
    {SDLK_F9, 16, 101},      {SDLK_F10, 16, 109},     {SDLK_F11, 16, 103},   {SDLK_F12, 16, 111},
    {SDLK_F13, 16, 105},     {SDLK_F14, 16, 107},     {SDLK_F15, 16, 113},
};

bool commandLike(uint16_t kmod) { return kmod & (KMOD_CTRL | KMOD_ALT | KMOD_GUI); }

void keyEvent(const SDL_KeyboardEvent &k)
{
    noteModifiers(k.keysym.mod);
    PLAT_EVENT e;
    e.when = PLAT_TICKS();
    e.modifiers = sMods;
    bool found = false;
    for (const KeyRow &r : kKeys) {
        if (r.sym != k.keysym.sym) continue;
        e.keyCode = r.ch;
        e.scanCode = r.keyNo;
        found = true;
        break;
    }
    if (!found) {
        const SDL_Keycode s = k.keysym.sym;
        if (s < 32 || s > 126) return;   // modifier keys and the like
        // Typed text arrives as text input unless a command key is held;
        // the key-up goes out either way.
        if (k.type == SDL_KEYDOWN && !commandLike(k.keysym.mod)) return;
        char c = char(s);
        if ((k.keysym.mod & KMOD_SHIFT) && c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
        e.keyCode = uint8_t(c);
    }
    e.kind = k.type == SDL_KEYUP ? PLAT_EV_KEY_UP : k.repeat ? PLAT_EV_KEY_REPEAT : PLAT_EV_KEY_DOWN;
    sPending.push_back(e);
}

// Text input: one key-down per character that Windows Latin 1 holds.
void textEvent(const char *utf8)
{
    if (commandLike(SDL_GetModState())) return;   // already sent as a key
    const auto *p = reinterpret_cast<const uint8_t *>(utf8);
    while (*p) {
        uint32_t cp;
        int len;
        if (p[0] < 0x80) cp = p[0], len = 1;
        else if ((p[0] & 0xE0) == 0xC0 && (p[1] & 0xC0) == 0x80) cp = ((p[0] & 0x1Fu) << 6) | (p[1] & 0x3Fu), len = 2;
        else {
            len = 1;
            while (p[len] && (p[len] & 0xC0) == 0x80) len++;
            cp = 0;   // outside Latin 1: dropped
        }
        p += len;
        if (cp < 0x20 || cp == 0x7F || (cp >= 0x80 && cp < 0xA0) || cp > 0xFF) continue;
        PLAT_EVENT e;
        e.kind = PLAT_EV_KEY_DOWN;
        e.when = PLAT_TICKS();
        e.keyCode = uint16_t(cp);
        e.modifiers = sMods;
        sPending.push_back(e);
    }
}

uint16_t buttonOf(uint8_t b)
{
    switch (b) {
    case SDL_BUTTON_LEFT: return 1;
    case SDL_BUTTON_RIGHT: return 2;
    case SDL_BUTTON_MIDDLE: return 3;
    case SDL_BUTTON_X1: return 4;
    case SDL_BUTTON_X2: return 5;
    default: return 0;
    }
}

// A drop carries no point: the pointer is where it was let go. The X
// server is asked directly (the source holds the pointer during a drag,
// so no motion reached the window).
static void dropPoint(PLAT_EVENT *e)
{
    int x = 0, y = 0;
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    bool known = false;
    if (SDL_GetWindowWMInfo(sWindow, &info) && info.subsystem == SDL_SYSWM_X11) {
        Window root, child;
        int rx, ry;
        unsigned mask;
        known = XQueryPointer(info.info.x11.display, info.info.x11.window, &root, &child, &rx, &ry, &x, &y, &mask);
    }
    if (!known) {
        int wx = 0, wy = 0;
        SDL_GetGlobalMouseState(&x, &y);
        SDL_GetWindowPosition(sWindow, &wx, &wy);
        x -= wx;
        y -= wy;
    }
    float lx = 0, ly = 0;
    SDL_RenderWindowToLogical(sRenderer, x, y, &lx, &ly);
    e->v = int16_t(ly);
    e->h = int16_t(lx);
}

void translate(const SDL_Event &ev)
{
    PLAT_EVENT e;
    e.when = PLAT_TICKS();
    switch (ev.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP:
        keyEvent(ev.key);
        return;
    case SDL_TEXTINPUT:
        textEvent(ev.text.text);
        return;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
        noteModifiers(uint16_t(SDL_GetModState()));
        e.kind = ev.type == SDL_MOUSEBUTTONDOWN ? PLAT_EV_MOUSE_DOWN : PLAT_EV_MOUSE_UP;
        e.v = int16_t(ev.button.y);
        e.h = int16_t(ev.button.x);
        e.button = buttonOf(ev.button.button);
        e.modifiers = sMods;
        break;
    case SDL_MOUSEMOTION:
        e.kind = PLAT_EV_MOUSE_MOVE;
        e.v = int16_t(ev.motion.y);
        e.h = int16_t(ev.motion.x);
        e.modifiers = sMods;
        break;
    case SDL_MOUSEWHEEL: {
        int x = 0, y = 0;
        SDL_GetMouseState(&x, &y);
        float lx = 0, ly = 0;
        SDL_RenderWindowToLogical(sRenderer, x, y, &lx, &ly);
        e.kind = PLAT_EV_WHEEL;
        e.v = int16_t(ly);
        e.h = int16_t(lx);
        e.horizontal = ev.wheel.y == 0 && ev.wheel.x != 0;
        e.wheel = e.horizontal ? ev.wheel.x : ev.wheel.y;
        break;
    }
    case SDL_DROPFILE:
    case SDL_DROPTEXT:
        e.kind = ev.type == SDL_DROPFILE ? PLAT_EV_DROP_FILE : PLAT_EV_DROP_TEXT;
        dropPoint(&e);
        if (ev.drop.file) {
            e.text = ev.drop.file;
            SDL_free(ev.drop.file);
        }
        break;
    case SDL_WINDOWEVENT:
        if (ev.window.event == SDL_WINDOWEVENT_FOCUS_GAINED) e.kind = PLAT_EV_ACTIVATE;
        else if (ev.window.event == SDL_WINDOWEVENT_FOCUS_LOST) e.kind = PLAT_EV_DEACTIVATE;
        else if (ev.window.event == SDL_WINDOWEVENT_EXPOSED && sTexture) {
            SDL_RenderClear(sRenderer);
            SDL_RenderCopy(sRenderer, sTexture, nullptr, nullptr);
            SDL_RenderPresent(sRenderer);
            return;
        } else
            return;
        break;
    case SDL_QUIT:
        e.kind = PLAT_EV_APPLE;
        e.aeClass = 0x61657674;   // 'aevt'
        e.aeID = 0x71756974;      // 'quit'
        break;
    default:
        return;
    }
    sPending.push_back(e);
}

// The window's place on the main screen: the first of the program's
// windows on a display centred, each further one a step below and right
// of the one before, as a window manager staggers new windows.
void placeWindow(int width, int height, int *x, int *y)
{
    constexpr int kStep = 32;
    const char *wayland = getenv("WAYLAND_DISPLAY"), *x11 = getenv("DISPLAY");
    const int32_t place = PLAT_DISPLAY_PLACE_TAKE(wayland && *wayland ? wayland : x11, &sPlaceLock);
    SDL_Rect screen{};
    if (place <= 0 || SDL_GetDisplayUsableBounds(0, &screen) != 0) return;
    *x = screen.x + std::max(0, (screen.w - width) / 2) + place * kStep;
    *y = screen.y + std::max(0, (screen.h - height) / 2) + place * kStep;
}

void sdlSetTitle(const char *title)
{
    if (sWindow) SDL_SetWindowTitle(sWindow, title && *title ? title : "keld");
}

int32_t sdlOpen(int16_t width, int16_t height, int32_t fullScreen)
{
    if (sWindow) return 1;
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");   // the program catches them itself
    SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
    // Only the display the environment names: an X display that is not
    // there is then a failure here, not a try of other drivers that print
    // their own complaints.
    const char *wayland = getenv("WAYLAND_DISPLAY");
    if (!getenv("SDL_VIDEODRIVER") && !(wayland && *wayland)) SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) return 0;
    Uint32 flags = SDL_WINDOW_RESIZABLE;
    if (fullScreen) {
        SDL_DisplayMode mode;
        if (SDL_GetDesktopDisplayMode(0, &mode) == 0) width = int16_t(mode.w), height = int16_t(mode.h);
        flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    }
    int x = SDL_WINDOWPOS_CENTERED, y = SDL_WINDOWPOS_CENTERED;
    if (!fullScreen) placeWindow(width, height, &x, &y);
    const char *title = PLAT_DISPLAY_TITLE();
    sWindow = SDL_CreateWindow(*title ? title : "keld", x, y, width, height, flags);
    if (sWindow) sRenderer = SDL_CreateRenderer(sWindow, -1, 0);
    if (!sRenderer) sRenderer = sWindow ? SDL_CreateRenderer(sWindow, -1, SDL_RENDERER_SOFTWARE) : nullptr;
    if (!sRenderer) {
        if (sWindow) SDL_DestroyWindow(sWindow);
        sWindow = nullptr;
        PLAT_DISPLAY_PLACE_FREE(&sPlaceLock);
        SDL_Quit();
        return 0;
    }
    sWidth = width;
    sHeight = height;
    // Mouse coordinates arrive in desktop pixels however the window is sized.
    SDL_RenderSetLogicalSize(sRenderer, width, height);
    SDL_SetRenderDrawColor(sRenderer, 0, 0, 0, 255);
    SDL_RenderClear(sRenderer);
    SDL_RenderPresent(sRenderer);
    SDL_EventState(SDL_DROPFILE, SDL_ENABLE);
    SDL_EventState(SDL_DROPTEXT, SDL_ENABLE);
    SDL_StartTextInput();
    sMods = 0;
    sUnflushed = true;
    return 1;
}

void freeCursors(void);

void sdlClose(void)
{
    if (!sWindow) return;
    freeCursors();
    if (sTexture) SDL_DestroyTexture(sTexture);
    SDL_DestroyRenderer(sRenderer);
    SDL_DestroyWindow(sWindow);
    PLAT_DISPLAY_PLACE_FREE(&sPlaceLock);
    sTexture = nullptr;
    sRenderer = nullptr;
    sWindow = nullptr;
    sPending.clear();
    SDL_Quit();
}

int32_t sdlScreenCount(void) { return sWindow ? 1 : 0; }

int32_t sdlScreen(int32_t index, PLAT_SCREEN *out)
{
    if (!sWindow || index != 0 || !out) return 0;
    // The window shows the composed 32-bit desktop, whatever the display's depth.
    *out = {0, 0, sHeight, sWidth, 0, 0, sHeight, sWidth, 32};
    return 1;
}

void sdlPresent(const uint32_t *pixels, int32_t width, int32_t height, int32_t rowBytes, int16_t top, int16_t left,
                int16_t bottom, int16_t right)
{
    if (!sRenderer || !pixels || width <= 0 || height <= 0) return;
    if (!sTexture || sTexW != width || sTexH != height) {
        if (sTexture) SDL_DestroyTexture(sTexture);
        sTexture = SDL_CreateTexture(sRenderer, SDL_PIXELFORMAT_ARGB32, SDL_TEXTUREACCESS_STREAMING, width, height);
        if (!sTexture) return;
        sTexW = width;
        sTexH = height;
        top = 0, left = 0, bottom = int16_t(height), right = int16_t(width);
        SDL_RenderSetLogicalSize(sRenderer, width, height);
    }
    // Only the part of the rectangle inside the buffer is copied.
    top = int16_t(std::max<int32_t>(top, 0)), left = int16_t(std::max<int32_t>(left, 0));
    bottom = int16_t(std::min<int32_t>(bottom, height)), right = int16_t(std::min<int32_t>(right, width));
    if (rowBytes >= width * 4 && bottom > top && right > left) {
        const SDL_Rect r{left, top, right - left, bottom - top};
        const auto *start = reinterpret_cast<const uint8_t *>(pixels) + size_t(top) * size_t(rowBytes) + size_t(left) * 4;
        SDL_UpdateTexture(sTexture, &r, start, rowBytes);
    }
    SDL_RenderClear(sRenderer);
    SDL_RenderCopy(sRenderer, sTexture, nullptr, nullptr);
    SDL_RenderPresent(sRenderer);
    sUnflushed = true;
}

// The X connection's descriptor and display, or -1 on another video driver.
static int xConnection(Display **display)
{
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!sWindow || !SDL_GetWindowWMInfo(sWindow, &info) || info.subsystem != SDL_SYSWM_X11) return -1;
    *display = info.info.x11.display;
    return ConnectionNumber(info.info.x11.display);
}

// On X11 the wait blocks in poll() on the connection and the shared
// queue's wake-up descriptor, and SDL is pumped only when the connection
// has something to read, Xlib or SDL hold events read already, or every
// kPumpEvery seconds (input methods talk over their own socket): an idle
// window costs one poll() per wait instead of rounds of empty reads.
// Xlib's flush also reads the connection, so it runs only when requests
// may wait in Xlib's buffer: after SDL was called for anything but the
// wait (sUnflushed).
constexpr double kPumpEvery = 0.1;
void pumpSdl(void)
{
    SDL_Event ev;
    while (sPending.empty() && SDL_PollEvent(&ev)) translate(ev);
    sUnflushed = true;
}

int32_t sdlWait(double timeout, PLAT_EVENT *out)
{
    const double end = timeout < 0 ? 0 : PLAT_SECONDS() + timeout;
    static double lastPump;
    bool xReady = false;   // the last poll() found the connection readable
    Display *display = nullptr;
    const int xfd = xConnection(&display);
    const int wakeFd = PLAT_EVENT_WAKE_FD();
    for (;;) {
        double now = PLAT_SECONDS();
        const bool due = xfd < 0 || now - lastPump >= kPumpEvery || XEventsQueued(display, QueuedAlready) > 0 ||
                         SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0 || xReady;
        if (sWindow && due) {
            lastPump = now;
            xReady = false;
            pumpSdl();
            now = PLAT_SECONDS();
        }
        if (!sPending.empty()) {
            if (out) *out = std::move(sPending.front());
            sPending.pop_front();
            return 1;
        }
        if (PLAT_TAKE_EVENT(out)) return 1;
        const double left = timeout < 0 ? 1.0 : end - now;
        if (left <= 0) return 0;
        if (sWindow && xfd >= 0 && wakeFd >= 0) {
            if (sUnflushed) {
                sUnflushed = false;
                XFlush(display);
                // The flush may have read events: they are pumped before waiting.
                if (XEventsQueued(display, QueuedAlready) > 0) continue;
            }
            const double slice = std::min(left, lastPump + kPumpEvery - now);
            pollfd fds[2] = {{xfd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
            // ppoll keeps the idle interval to the nanosecond (whole
            // milliseconds would turn 1/225 s into 1/200 s).
            const double s = slice > 0 ? slice : 0;
            timespec ts{time_t(s), long((s - std::floor(s)) * 1e9)};
            if (ppoll(fds, 2, &ts, nullptr) > 0) {
                xReady = fds[0].revents != 0;
                if (fds[1].revents & POLLIN) PLAT_EVENT_WAKE_DRAIN();
            }
            continue;
        }
        const int ms = left < 0.010 ? int(left * 1000.0) : 10;
        if (!sWindow || ms <= 0) {
            if (PLAT_WAIT_QUEUE(left < 0.010 ? left : 0.010, out)) return 1;
            continue;
        }
        SDL_Event ev;
        if (SDL_WaitEventTimeout(&ev, ms)) translate(ev);
    }
}

// What the window system holds is translated first, so a key typed a
// moment ago is seen; nothing else leaves the queues.
int32_t sdlTakeWaiting(bool (*take)(const PLAT_EVENT &e))
{
    if (!take) return 0;
    if (sWindow) {
        SDL_Event ev;
        while (SDL_PollEvent(&ev)) translate(ev);
        sUnflushed = true;
    }
    const int32_t taken = int32_t(std::erase_if(sPending, take));
    return taken + PLAT_FLUSH_EVENTS_IF(take);
}

uint16_t sdlModifiers(void) { return systemModifiers(uint16_t(SDL_GetModState())); }

// Colour cursors from their pictures, by id; the arrow and the wait cursor
// are the system's. All go with the window.
std::map<int32_t, SDL_Cursor *> sCursors;
SDL_Cursor *sArrow, *sWaitCursor;

void sdlSetCursorImage(int32_t id, const uint8_t *pixels, int16_t width, int16_t height, int16_t hotV, int16_t hotH)
{
    if (!sWindow || !pixels || width <= 0 || height <= 0 || sCursors.count(id)) return;
    SDL_Surface *surface = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<uint8_t *>(pixels), width, height, 32,
                                                              width * 4, SDL_PIXELFORMAT_ARGB32);
    if (!surface) return;
    const int x = std::clamp<int>(hotH, 0, width - 1), y = std::clamp<int>(hotV, 0, height - 1);
    if (SDL_Cursor *c = SDL_CreateColorCursor(surface, x, y)) sCursors[id] = c;
    SDL_FreeSurface(surface);
}

void sdlSetCursor(int32_t id)
{
    if (!sWindow) return;
    if (!sArrow) sArrow = SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_ARROW);
    if (!sWaitCursor) sWaitCursor = SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_WAIT);
    const auto it = sCursors.find(id);
    SDL_SetCursor(it != sCursors.end() ? it->second : id == 4 ? sWaitCursor : sArrow);
    sUnflushed = true;
}

void freeCursors(void)
{
    for (auto &[id, c] : sCursors) SDL_FreeCursor(c);
    sCursors.clear();
    if (sArrow) SDL_FreeCursor(sArrow);
    if (sWaitCursor) SDL_FreeCursor(sWaitCursor);
    sArrow = sWaitCursor = nullptr;
}

int32_t sdlGetClip(std::string *out)
{
    if (!sWindow || !out) return 0;
    char *t = SDL_GetClipboardText();
    sUnflushed = true;
    if (!t) return 0;
    *out = t;
    SDL_free(t);
    return 1;
}

int32_t sdlSetClip(const std::string &text)
{
    sUnflushed = true;
    return sWindow && SDL_SetClipboardText(text.c_str()) == 0;
}

// SDL has no system beep; the window flashes instead.
void sdlBeep(void)
{
    if (sWindow) SDL_FlashWindow(sWindow, SDL_FLASH_BRIEFLY);
    sUnflushed = true;
}

}  // namespace

const PLAT_DISPLAY gPLAT_SDL = {
    .name = "sdl2",
    .open = sdlOpen,
    .close = sdlClose,
    .screenCount = sdlScreenCount,
    .screen = sdlScreen,
    .present = sdlPresent,
    .wait = sdlWait,
    .setCursor = sdlSetCursor,
    .getClipboardText = sdlGetClip,
    .setClipboardText = sdlSetClip,
    .beep = sdlBeep,
    .takeWaiting = sdlTakeWaiting,
    .modifiers = sdlModifiers,
    .setCursorImage = sdlSetCursorImage,
    .setTitle = sdlSetTitle,
};

int32_t PLAT_SDL_DISPLAY_PRESENT(void)
{
    const char *x = getenv("DISPLAY"), *w = getenv("WAYLAND_DISPLAY");
    return (x && *x) || (w && *w);
}
