/*
 * display.h -- the display backend: where input events come from and where
 * the composed desktop goes.
 *
 * One PLAT_DISPLAY of function pointers per backend, chosen at start-up:
 * headless (in memory, for tests and servers) or a window backend. Only the
 * main thread calls a backend, except PLAT_POST_EVENT, which any thread
 * (and the signal thread) may call to queue an event and wake the wait.
 */
#pragma once
#include <cstdint>
#include <string>

enum PLAT_EVENT_KIND : uint16_t {
    PLAT_EV_NONE = 0,
    PLAT_EV_KEY_DOWN,
    PLAT_EV_KEY_REPEAT,
    PLAT_EV_KEY_UP,
    PLAT_EV_MODIFIERS,
    PLAT_EV_TEXT,
    PLAT_EV_MOUSE_DOWN,
    PLAT_EV_MOUSE_UP,
    PLAT_EV_MOUSE_MOVE,
    PLAT_EV_WHEEL,
    PLAT_EV_DROP_FILE,
    PLAT_EV_DROP_TEXT,
    PLAT_EV_ACTIVATE,     // the application became the active one
    PLAT_EV_DEACTIVATE,
    PLAT_EV_APPLE,        // an Apple event: aeClass/aeID, paths for "odoc"
    PLAT_EV_COMMAND,      // a process command ('abou', 'pref', 'quit', ...)
    PLAT_EV_WAKE,         // no event: only turns the loop
};

struct PLAT_EVENT {
    PLAT_EVENT_KIND kind = PLAT_EV_NONE;
    uint32_t when = 0;        // ticks
    int16_t v = 0, h = 0;     // desktop point
    uint16_t button = 0;      // 1..4
    uint16_t keyCode = 0;     // character code, already translated
    uint16_t scanCode = 0;    // the system's key code
    uint16_t modifiers = 0;   // modifier word, already translated
    int32_t wheel = 0;
    uint8_t horizontal = 0;
    uint32_t aeClass = 0, aeID = 0;   // Apple events and commands
    std::string text;         // UTF-8 text, or a path for drops and "odoc"
};

// A screen of the desktop; index 0 of a backend's list is the main screen.
struct PLAT_SCREEN {
    int16_t top, left, bottom, right;         // bounds
    int16_t utop, uleft, ubottom, uright;     // usable bounds
    int16_t pixelSize;                        // bits per pixel; 0 means 32
};

struct PLAT_DISPLAY {
    const char *name;
    int32_t (*open)(int16_t width, int16_t height, int32_t fullScreen);
    void (*close)(void);
    int32_t (*screenCount)(void);
    int32_t (*screen)(int32_t index, PLAT_SCREEN *out);
    // Shows the composed desktop: 32-bit pixels (bytes alpha, red, green,
    // blue), rowBytes apart; top..right is the part that changed. Null on
    // a display that shows nothing.
    void (*present)(const uint32_t *pixels, int32_t width, int32_t height, int32_t rowBytes,
                    int16_t top, int16_t left, int16_t bottom, int16_t right);
    // Waits at most timeout seconds (negative: forever) for the next event;
    // 1 with the event, 0 on time-out.
    int32_t (*wait)(double timeout, PLAT_EVENT *out);
    void (*setCursor)(int32_t id);
    int32_t (*getClipboardText)(std::string *out);
    int32_t (*setClipboardText)(const std::string &text);
    void (*beep)(void);
    // Takes the input events waiting to be handed out (read from the
    // system now, without waiting) for which take(event) is true; the
    // others stay, in their order. Answers how many were taken.
    int32_t (*takeWaiting)(bool (*take)(const PLAT_EVENT &e));
    // The modifier keys held now (the modifier word, translated).
    uint16_t (*modifiers)(void);
    // The picture of cursor `id` (pixels as present's, width x 4 apart; hot
    // spot from the top left), for setCursor to show. A backend keeps the
    // first picture it is given for an id. Null: only the arrow and the
    // wait cursor (4) are known.
    void (*setCursorImage)(int32_t id, const uint8_t *pixels, int16_t width, int16_t height, int16_t hotV,
                           int16_t hotH);
    // Names the desktop window (UTF-8). Null: a display without a title.
    void (*setTitle)(const char *title);
};

// The backend in use (headless until another is chosen).
extern const PLAT_DISPLAY *gPLAT_DISPLAY;
extern const PLAT_DISPLAY gPLAT_HEADLESS;
// One SDL2 window showing the desktop (sdl.cpp).
extern const PLAT_DISPLAY gPLAT_SDL;
// A display is there to open a window on (X11 or Wayland).
int32_t PLAT_SDL_DISPLAY_PRESENT(void);
void PLAT_DISPLAY_USE(const PLAT_DISPLAY *d);

// The place of this process's desktop window among the program's windows
// on `display` (winslot.cpp): the lowest number from 0 that no living
// process holds; *lock keeps it until PLAT_DISPLAY_PLACE_FREE or the end of
// the process. -1 (and no lock) when no place can be had.
int32_t PLAT_DISPLAY_PLACE_TAKE(const char *display, int *lock);
void PLAT_DISPLAY_PLACE_FREE(int *lock);
// The desktop window's title, kept for a display opened later and handed
// to the one in use; "" before any was set.
void PLAT_DISPLAY_SET_TITLE(const char *title);
const char *PLAT_DISPLAY_TITLE(void);

// Queues an event for the main thread's wait; safe from any thread.
void PLAT_POST_EVENT(const PLAT_EVENT &e);
// Queues a PLAT_EV_WAKE unless one waits already: a wake-up only turns the
// loop, and one read turns it, however many were asked for. Any thread.
void PLAT_POST_WAKE(void);
// Takes a queued event without waiting; 1 when there was one.
int32_t PLAT_TAKE_EVENT(PLAT_EVENT *out);
// A descriptor readable once PLAT_POST_EVENT has posted (-1 when the system
// gave none), for a backend that waits in poll(); PLAT_EVENT_WAKE_DRAIN
// reads it empty again before the queue is looked at.
int PLAT_EVENT_WAKE_FD(void);
void PLAT_EVENT_WAKE_DRAIN(void);
// Waits on the shared queue (what the headless backend's wait is).
int32_t PLAT_WAIT_QUEUE(double timeout, PLAT_EVENT *out);
// The modifiers of the newest input event posted: what the keyboard holds
// for a backend whose input is what was posted (headless).
uint16_t PLAT_POSTED_MODIFIERS(void);
// Number of queued events.
int32_t PLAT_EVENTS_PENDING(void);
// Drops every queued event.
void PLAT_FLUSH_EVENTS(void);
// Drops the queued events for which drop(event) is true; the rest keep
// their order. Answers how many were dropped.
int32_t PLAT_FLUSH_EVENTS_IF(bool (*drop)(const PLAT_EVENT &e));

// SIGINT and SIGTERM become the "quit" Apple event: blocks both in the
// calling thread (call before other threads start) and starts a thread
// that posts the event.
void PLAT_CATCH_QUIT_SIGNALS(void);
// 1 once such a signal arrived: the system, not a user, asked to quit.
int32_t PLAT_QUIT_SIGNALLED(void);
