/*
 * msgbox.cpp -- message boxes, progress windows and the splash closer
 * (see msgbox.h).
 *
 * A box keeps its state in the window's own user block: the pending close
 * delay, or the clock time it was shown at. The text or title a window is
 * built with reaches its hook through sInitText during the build.
 *
 * Invariants:
 *  (1) sMessageCount and sProgressCount count the shown windows of each
 *      sort; a window leaves its count when its kill begins, however it is
 *      killed (its `counted` byte says whether it is in).
 *  (2) a box's close delay never outlives the box: its kill aborts it.
 *  (3) sProgress is the global progress window or null, never a window
 *      that was killed.
 */
#include "controls/msgbox.h"

#include <chrono>
#include <thread>

#include "core/async.h"
#include "core/core.h"
#include "core/cpt.h"
#include "core/desktop.h"
#include "core/message.h"
#include "core/timers.h"
#include "controls/mousetrack.h"
#include "gui/elemvalue.h"
#include "gui/view.h"
#include "gui/wind.h"

static constexpr uint32_t kDialogID = 2011;
static constexpr uint32_t kKind = 0x2840;   // no remembered place, front layer, floating frame
static constexpr uint16_t kTextItem = 2, kBarItem = 1;
static constexpr uint32_t kBarMaximum = 255;

struct MessageBox {
    CP_ASYNC_REC *delay;   // the pending close, or null
    CPT shown;             // when a box without a close delay was shown
    uint8_t counted;       // in sMessageCount
};

struct ProgressWindow {
    uint8_t counted;       // in sProgressCount
};

static const uint8_t *sInitText;
static uint16_t sMessageCount;
static uint16_t sNextPos;
static uint32_t sProgressCount;
static CPWIND *sProgress;
static CPWIND *sSplash;
static uint32_t sSplashDeadline;

static MessageBox *boxOf(CPWIND *w) { return static_cast<MessageBox *>(w->userData); }

/* ---------------------------------------------------------------- message boxes */

// Aborts a pending close delay; its completion then does nothing.
static bool abortDelay(MessageBox *box)
{
    CP_ASYNC_REC *d = box->delay;
    if (!d) return false;
    box->delay = nullptr;
    CP_ASYNC_ABORT(d, 0);
    return true;
}

static int32_t _MESSAGE_SHOW_ASYNC(int32_t status, uintptr_t refcon)
{
    CPWIND *w = reinterpret_cast<CPWIND *>(refcon);
    if (status != 0 || !CP_WIND_EXISTS(w)) return 0;
    boxOf(w)->delay = nullptr;
    CP_STDDLG_MESSAGE_HIDE(w, 0);
    return 0;
}

static uint32_t _MESSAGE_SETUP_HOOK(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e, uintptr_t b,
                                    void *)
{
    switch (msg) {
    case CP_WM_INIT:
        if (!CP_ELEMENT_ADD(w, CP_ELEMENT_T_LABEL, kTextItem, nullptr, 0, sInitText, nullptr)) return 1;
        CP_ELEMENT_SETSHADOWICON(w, kTextItem, 1);
        return 0;
    case CP_WM_KILLBEGIN:
        abortDelay(boxOf(w));
        if (boxOf(w)->counted && sMessageCount) sMessageCount--;
        boxOf(w)->counted = 0;
        break;
    default:
        break;
    }
    return CP_WIND_HANDLE_STD_EVENT(w, msg, a, uint32_t(index), e, reinterpret_cast<void *>(b));
}

// Below the last box, or from a sixth of the main screen down.
static void placeBox(CPWIND *w, const CP_RECT &item)
{
    CP_RECT screen{0, 0, 768, 1024};
    CP_DESKTOP_SCREEN_RECT(1, &screen, nullptr);
    if (sMessageCount == 0 || sNextPos == 0) sNextPos = uint16_t(screen.top + (screen.bottom - screen.top) / 6);
    CPVIEW *v = w->view;
    CP_VIEW_CENTRE(v);
    int16_t h = 0, top = 0;
    CP_VIEW_GET_POS(v, &h, &top);
    CP_VIEW_SET_POS_EXTENDED(v, h, int16_t(sNextPos + v->frameTop), 0);
    const int32_t next = sNextPos + item.bottom + v->frameTop + v->frameBottom + 10;
    sNextPos = next > screen.bottom - 100 ? 0 : uint16_t(next);
}

CPWIND *CP_STDDLG_MESSAGE_SHOW(const uint8_t *text, uint32_t seconds)
{
    static const uint8_t kEmpty[1] = {0};
    sInitText = text ? text : kEmpty;
    CPWIND *w = CP_WIND_NEW_EXT(kDialogID, kKind, _MESSAGE_SETUP_HOOK, nullptr, sizeof(MessageBox), nullptr, 0);
    sInitText = nullptr;
    if (!w) return nullptr;
    MessageBox *box = boxOf(w);
    if (seconds) {
        CPD d{};
        CPD_MAKE_FROM_FRAMES(&d, seconds * 25);
        if (!CP_ASYNC_NEW_DELAY(&box->delay, 0, &d, _MESSAGE_SHOW_ASYNC, reinterpret_cast<uintptr_t>(w))) {
            box->delay = nullptr;
            CP_CORE_ERRORC("[MSG] the message box's close delay could not start", -108, nullptr);
            CP_WIND_KILL(w);
            return nullptr;
        }
    } else {
        CP_ASYNC_CLOCK_TIME(&box->shown);
    }
    CPELEMENT *item = CP_ELEMENT_FIND_BY_INDEX(w->elements, kTextItem);
    const CP_RECT r = item ? item->rect : CP_RECT{0, 0, 20, 200};
    CP_VIEW_SET_SIZE(w->view, int16_t(r.right + 10), int16_t(r.bottom + 10), 0);
    placeBox(w, r);
    sMessageCount++;
    box->counted = 1;
    CP_WIND_SHOW(w);
    return seconds ? nullptr : w;
}

int32_t CP_STDDLG_MESSAGE_HIDE(CPWIND *window, uint32_t minSeconds)
{
    if (!window || !CP_WIND_EXISTS(window)) return 0;
    MessageBox *box = boxOf(window);
    if (!abortDelay(box) && minSeconds) {
        CPT due = box->shown;
        CPT_ADD_FRAMES(&due, minSeconds * 25);
        for (;;) {
            CPT now{};
            CP_ASYNC_CLOCK_TIME(&now);
            if (CPT_AFTER(&now, &due)) break;
            CP_CORE_YIELD_TO_OS();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            if (!CP_WIND_EXISTS(window)) return 0;
        }
    }
    CP_WIND_KILL(window);
    return 1;
}

/* ---------------------------------------------------------------- progress windows */

static uint32_t _PROGRESS_SETUP_HOOK(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e, uintptr_t b,
                                     void *)
{
    switch (msg) {
    case CP_WM_INIT:
        if (!CP_ELEMENT_ADD(w, CP_ELEMENT_T_GROUP, kTextItem, nullptr, 0, sInitText, nullptr)) return 1;
        if (!CP_ELEMENT_ADD(w, CP_ELEMENT_T_PROGRESS, kBarItem, nullptr, 0, nullptr, nullptr)) return 1;
        return 0;
    case CP_WM_KILLBEGIN:
        if (static_cast<ProgressWindow *>(w->userData)->counted && sProgressCount) sProgressCount--;
        static_cast<ProgressWindow *>(w->userData)->counted = 0;
        if (sProgress == w) sProgress = nullptr;
        break;
    default:
        break;
    }
    return CP_WIND_HANDLE_STD_EVENT(w, msg, a, uint32_t(index), e, reinterpret_cast<void *>(b));
}

CPWIND *PROG_SETUP(const uint8_t *title)
{
    static const uint8_t kEmpty[1] = {0};
    sInitText = title ? title : kEmpty;
    CPWIND *w = CP_WIND_NEW_EXT(kDialogID, kKind, _PROGRESS_SETUP_HOOK, nullptr, sizeof(ProgressWindow), nullptr, 0);
    sInitText = nullptr;
    if (!w) return nullptr;
    int16_t h = 0, v = 0;
    CP_VIEW_GET_POS(w->view, &h, &v);
    const int32_t step = int32_t(20 * (sProgressCount > 1000 ? 1000 : sProgressCount));
    CP_VIEW_SET_POS_EXTENDED(w->view, int16_t(h + step), int16_t(v + step), 0);
    uint32_t maximum = kBarMaximum;
    CP_ELEMENT_SETVAL_BY_TYPE(w, kBarItem, CP_VT_MAX, &maximum);
    CP_WIND_SHOW(w);
    sProgressCount++;
    static_cast<ProgressWindow *>(w->userData)->counted = 1;
    return w;
}

void PROG_SETUP_BOX_TITLE(CPWIND *window, const uint8_t *text)
{
    if (!window || !text || !CP_WIND_EXISTS(window)) return;
    CP_ELEMENT_SET_PROPERTY(window, kTextItem, CP_ELEMENT_P_TITLE, const_cast<uint8_t *>(text));
}

void PROG_SETUP_WIND_TITLE(CPWIND *window, const uint8_t *text)
{
    if (!window || !text || !CP_WIND_EXISTS(window)) return;
    CP_VIEW_SET_PROPERTY(window->view, CP_VIEW_P_TITLE, 0, const_cast<uint8_t *>(text));
}

void PROG_DRAW(CPWIND *window, double total, double done)
{
    if (!window || !CP_WIND_EXISTS(window)) return;
    // A total of 0 (or not a number) has no share to show; converting its
    // quotient would be undefined.
    if (!(total > 0)) {
        CP_CORE_ERRORC("[PROG] progress without a total", -50, nullptr);
        return;
    }
    float share = float(done) * float(kBarMaximum) / float(total);
    if (!(share > 0)) share = 0;
    if (share > float(kBarMaximum)) share = float(kBarMaximum);
    uint32_t value = uint32_t(share);
    CP_ELEMENT_SETVAL_BY_TYPE(window, kBarItem, CP_VT_U32, &value);
}

void PROG_EXIT(CPWIND *window)
{
    if (!window || !CP_WIND_EXISTS(window)) return;
    CP_WIND_KILL(window);
}

void PROGRESS_SETUP(const uint8_t *title)
{
    if (!sProgress) sProgress = PROG_SETUP(title);
}

void PROGRESS_DRAW(double total, double done)
{
    if (sProgress) PROG_DRAW(sProgress, total, done);
}

void PROGRESS_EXIT(void)
{
    CPWIND *w = sProgress;
    sProgress = nullptr;
    PROG_EXIT(w);
}

/* ---------------------------------------------------------------- splash */

void _CP_STDDLG_SPLASH_REGISTER(CPWIND *window, uint32_t deadline)
{
    sSplash = window;
    sSplashDeadline = deadline;
}

void CP_STDDLG_SPLASH_HIDE(void)
{
    if (!sSplash) return;
    while (!TIMEOUT_IS_EXPIRED(sSplashDeadline) && !CP_MOUSE_BUTTON()) {
        CP_CORE_YIELD_TO_OS();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    CPWIND *w = sSplash;
    sSplash = nullptr;
    if (CP_WIND_EXISTS(w)) CP_WIND_KILL(w);
}

/* ---------------------------------------------------------------- state */

uint16_t _CP_STDDLG_MESSAGE_COUNT(void) { return sMessageCount; }
uint16_t _CP_STDDLG_MESSAGE_NEXT_POS(void) { return sNextPos; }
uint32_t _CP_STDDLG_PROGRESS_COUNT(void) { return sProgressCount; }
CPWIND *_CP_STDDLG_PROGRESS_GLOBAL(void) { return sProgress; }
