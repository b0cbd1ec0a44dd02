/*
 * smmoni.cpp -- the Sound Monitor window (smmoni.h).
 *
 * Dialog 4510: the "Disk Load" and "CPU Load" level bars, the activity
 * light and their labels, then one host element per monitor slot. Each
 * host carries a pane container (no tabs, every pane kept) with one pane
 * of dialog 4500, placed below the window's elements in columns of six,
 * each column 200 wide and each pane 60 high inside a 3-point margin.
 *
 * The output has no processor load to report: "CPU Load" stays at 0.
 */
#include "ui/media/smmoni.h"

#include <algorithm>

#include "controls/vumeter.h"
#include "core/strings.h"
#include "gui/element.h"
#include "gui/elemvalue.h"
#include "gui/pane.h"
#include "gui/view.h"
#include "gui/wind.h"
#include "media/smplay.h"

namespace {

// Elements of dialog 4510.
enum : uint16_t {
    E_DISK_LOAD = 1,
    E_CPU_LOAD = 2,
    E_ACTIVITY = 3,
    // Slot s is hosted by element 6 + s, so no other element of the window may use the numbers
    // from 6 up to the last slot's.
    E_FIRST_HOST = 6,   // one per slot
};
// Elements of the pane, dialog 4500.
enum : uint16_t {
    P_NAME = 1,
    P_PLAYING = 2,
    P_LEFT = 3,
    P_RIGHT = 4,
    P_POSITION = 5,
};
constexpr uint32_t kPaneId = 1;
constexpr int16_t kLampVariant = 1;
constexpr int16_t kPanesTop = 46, kColumnWidth = 200, kPaneHeight = 60, kMargin = 3;
constexpr int32_t kPerColumn = 6;
constexpr uint32_t kCpuMax = 100;
constexpr uint32_t kViewKind = CP_VIEW_K_DOCUMENT | CP_VIEW_K_CLOSE;

// The caller must have checked gSM and must pass a valid slot.
CPPANE *container(int32_t slot) { return static_cast<CPPANE *>(gSM->monitorPanes[slot]); }

CPWIND *paneWindow(int32_t slot)
{
    // Null covers no sound layer, no monitor window and a slot without a container, so callers
    // need just one test.
    return gSM && gSM->monitor && container(slot) ? CP_PANE_GET_SELECTED_WIND(container(slot)) : nullptr;
}

void setValue(CPWIND *w, uint16_t index, uint32_t v) { CP_ELEMENT_SETVAL_BY_TYPE(w, index, CP_VT_U32, &v); }

uint32_t paneHook(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e, uintptr_t b, void *)
{
    return CP_WIND_HANDLE_STD_EVENT(w, msg, a, uint32_t(index), e, reinterpret_cast<void *>(b));
}

void setUpPane(CPWIND *pw)
{
    CP_ELEMENT_SETVARIANT(pw, P_PLAYING, kLampVariant);
    N_VU_INIT(nullptr, pw, P_LEFT, N_VU_O_HORIZONTAL, 0, 162, 230, 255);
    N_VU_INIT(nullptr, pw, P_RIGHT, N_VU_O_HORIZONTAL, 0, 162, 230, 255);
    N_VU_INIT(nullptr, pw, P_POSITION, N_VU_O_HORIZONTAL, 0, 100, 0, 0);
}

// Shows the slot's player, or nothing for an empty slot.
void showSlot(int32_t slot)
{
    CPWIND *pw = paneWindow(slot);
    if (!pw) return;
    const SM_PLAYER *p = gSM->slots[slot];
    // The loop relies on the pane's element numbers running without a gap from P_NAME to
    // P_POSITION. An empty slot keeps its old name text, hidden.
    for (uint16_t i = P_NAME; i <= P_POSITION; i++) CP_ELEMENT_SETVIS(pw, i, p ? 1 : 0);
    if (p) _CP_ELEMENT_SETTEXT(pw, P_NAME, p->spec.name);
}

void setUp(CPWIND *w)
{
    N_VU_INIT(nullptr, w, E_DISK_LOAD, N_VU_O_HORIZONTAL, 0, 50, 75, 100);
    // Integer arithmetic turns the maximum of 100 into marks at 75, 87 and 100.
    N_VU_INIT(nullptr, w, E_CPU_LOAD, N_VU_O_HORIZONTAL, 0, kCpuMax * 3 / 4, kCpuMax * 7 / 8, kCpuMax);
    CP_ELEMENT_SETVARIANT(w, E_ACTIVITY, kLampVariant);
    static const uint8_t kNoTitle[1] = {0};
    for (int32_t s = 0; s < SM_MONITOR_SLOTS; s++) {
        // Slots fill a column downwards before starting the next. Slot 8 is column 1, row 2: left
        // 3 + 200 = 203, top 46 + 120 = 166, bottom 223 and right 400.
        const int16_t left = int16_t(kMargin + kColumnWidth * (s / kPerColumn));
        const int16_t top = int16_t(kPanesTop + kPaneHeight * (s % kPerColumn));
        const CP_RECT r{top, left, int16_t(top + kPaneHeight - kMargin), int16_t(left + kColumnWidth - kMargin)};
        CPPANE *c = CP_PANE_NEW(w, E_FIRST_HOST + s, &r, CP_PANE_O_NOTABS | CP_PANE_O_KEEP | CP_PANE_O_NOFRAME);
        // Stored at once, even when null or when the pane cannot be added below: showSlot finds
        // the container through this array, and disposePanes releases it from there.
        gSM->monitorPanes[s] = c;
        if (!c || !CP_PANE_ADD(c, kNoTitle, kPaneId, SM_MONI_PANE_DITL, 0, paneHook, nullptr) ||
            !CP_PANE_SELECT(c, kPaneId, 0))
            continue;
        if (CPWIND *pw = CP_PANE_GET_SELECTED_WIND(c)) setUpPane(pw);
        // Players may already occupy slots when the window opens, so each pane starts from the
        // slot's present state.
        showSlot(s);
    }
}

void disposePanes()
{
    // Going by reference clears the array entry itself, so a second call finds nothing left to
    // kill.
    for (void *&c : gSM->monitorPanes) {
        if (c) CP_PANE_KILL(static_cast<CPPANE *>(c));
        c = nullptr;
    }
}

uint32_t monitorHook(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e, uintptr_t b, void *)
{
    switch (msg) {
    case CP_WM_INIT:
        if (gSM) {
            // Must come before setUp: paneWindow answers null while gSM->monitor is unset, and
            // showSlot would then leave the new panes as they were created.
            gSM->monitor = w;
            setUp(w);
        }
        return 0;
    case CP_WM_KILLBEGIN:
        // The containers go when the kill begins, while gSM->monitor still names the window; the
        // pointer itself is cleared at CP_WM_KILLED.
        if (gSM && gSM->monitor == w) disposePanes();
        break;
    case CP_WM_KILLED:
        if (gSM && gSM->monitor == w) gSM->monitor = nullptr;
        break;
    default: break;
    }
    return CP_WIND_HANDLE_STD_EVENT(w, msg, a, uint32_t(index), e, reinterpret_cast<void *>(b));
}

}  // namespace

CPWIND *SM_MONI_OPEN(void)
{
    if (!SM_INIT()) return nullptr;
    // An existing window is shown again instead of making a second one, since gSM holds a single
    // monitor and one set of containers.
    if (gSM->monitor && CP_WIND_EXISTS(gSM->monitor)) {
        CP_WIND_SHOW(gSM->monitor);
        return gSM->monitor;
    }
    // A pointer to a window that no longer exists is dropped here; monitorHook stores the new one
    // at CP_WM_INIT.
    gSM->monitor = nullptr;
    CPWIND *w = CP_WIND_NEW_EXT(uint32_t(SM_MONI_DLOG), kViewKind, monitorHook, nullptr, 0, nullptr, SM_MONI_KIND);
    if (!w) return nullptr;
    CP_WIND_SHOW(w);
    return w;
}

void SM_MONI_CLOSE(void)
{
    if (gSM && gSM->monitor && CP_WIND_EXISTS(gSM->monitor)) CP_WIND_KILL(gSM->monitor);
    if (gSM) gSM->monitor = nullptr;
}

void SM_MONI_SLOT_CHANGED(int32_t slot)
{
    // The slot number is checked here because showSlot and container index their arrays without a
    // test.
    if (gSM && slot >= 0 && slot < SM_MONITOR_SLOTS) showSlot(slot);
}

void SM_MONI_IDLE(void)
{
    // Nothing is measured while the window is absent or hidden, and the existence test comes
    // before the view is read.
    if (!gSM || !gSM->monitor || !CP_WIND_EXISTS(gSM->monitor) || !CP_VIEW_IS_VISIBLE(gSM->monitor->view)) return;
    CPWIND *w = gSM->monitor;
    setValue(w, E_CPU_LOAD, 0);
    // The share of players with a channel that are reading now: 2 of 8 gives 25. With no channel
    // the load is 0, which also avoids dividing by zero.
    setValue(w, E_DISK_LOAD, gSM->withChannel ? uint32_t(gSM->readingCount) * 100 / gSM->withChannel : 0);
    CP_ELEMENT_SETVAL(w, E_ACTIVITY, gSM->readingCount ? 1 : 0);
    for (int32_t s = 0; s < SM_MONITOR_SLOTS; s++) {
        SM_PLAYER *p = gSM->slots[s];
        CPWIND *pw = paneWindow(s);
        if (!p || !pw) continue;
        uint8_t right = 0, left = 0;
        // The right level comes before the left in this call.
        SM_GET_VULEVEL(p, &right, &left, 0);
        uint32_t position = 0;
        SM_GET_PROPERTY(p, SM_PROP_FRAMES, &position);
        const uint32_t duration = p->info.durationFrames;
        CP_ELEMENT_SETVAL(pw, P_PLAYING, p->playing ? 1 : 0);
        setValue(pw, P_LEFT, left);
        setValue(pw, P_RIGHT, right);
        // The product is taken in 64 bits, as position 48000000 times 100 no longer fits in 32. A
        // position past the end stays at 100, and an unknown duration of 0 shows 0.
        setValue(pw, P_POSITION, duration ? uint32_t(std::min<uint64_t>(uint64_t(position) * 100 / duration, 100)) : 0);
    }
}

void _SM_MONI_REGISTER(void)
{
    // The assignment replaces the whole table; the first lambda only drops the window SM_MONI_OPEN
    // returns.
    gSM_WINDOWS = {
        .monitorOpen = [] { SM_MONI_OPEN(); },
        .monitorClose = SM_MONI_CLOSE,
        .monitorIdle = SM_MONI_IDLE,
        .monitorSlotChanged = SM_MONI_SLOT_CHANGED,
        .windowKill = [](CPWIND *w) {
            if (CP_WIND_EXISTS(w)) CP_WIND_KILL(w);
        },
    };
}
