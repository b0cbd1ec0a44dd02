/*
 * hamstpane.cpp -- the hardware status pane (hamstpane.h).
 */
#include "ui/admin/hamstpane.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "app/imc.h"
#include "core/byteorder.h"
#include "core/codes.h"
#include "core/memory.h"
#include "core/smpte.h"
#include "gui/element.h"
#include "gui/elemvalue.h"
#include "gui/layout.h"
#include "gui/pane.h"
#include "gui/viewdraw.h"
#include "gui/wind.h"
#include "hardware/hamrec.h"

namespace {

constexpr int16_t kLightVariant = 1, kTimeVariant = 2;
constexpr uint8_t kTimeCells = 6;
constexpr uint32_t kTimeFrame = 2;
constexpr CP_RGB kYellow{65535, 65535, 0}, kGreen{0, 65535, 0};
constexpr int32_t kStripHeight = 20, kLightsWidth = 64, kTimeWidth = 68, kNothing = 99;
constexpr int16_t kFrameOut = 2;

// Where the pane reads the move state (wire order, as the bus delivers it).
constexpr uint32_t kStateMoveId = offsetof(KELD_HAM_STATE, moveId);
constexpr uint32_t kStateCode = offsetof(KELD_HAM_STATE, code);
constexpr uint32_t kStateTotal = offsetof(KELD_HAM_STATE, total);
// The bytes an event must hold for moveState: everything up to the end of total. Whatever follows
// total in the record is not needed here.
constexpr uint32_t kStateRead = kStateTotal + sizeof(CPD);

// A Pascal string: 0x0B is the length, 11 for "Status Pane", and must change with the text. A
// title starting with a hex digit, such as A to F, would be swallowed by the escape.
const uint8_t kTitle[] = "\x0BStatus Pane";

void setLight(CPWIND *w, uint16_t light, int32_t on) { CP_ELEMENT_SETVAL(w, light, on); }

// Without a window nothing is remembered: the lights exist only as element values, so a state that
// arrives then is not shown later.
void setLights(KELDGUI_HAM_STATUS_PANE *p, int32_t prepared, int32_t running, int32_t offAir, int32_t done)
{
    if (!p->window) return;
    setLight(p->window, KELDGUI_HAM_STATUS_E_PREPARED, prepared);
    setLight(p->window, KELDGUI_HAM_STATUS_E_RUNNING, running);
    setLight(p->window, KELDGUI_HAM_STATUS_E_OFF_AIR, offAir);
    setLight(p->window, KELDGUI_HAM_STATUS_E_DONE, done);
}

void setColour(CPWIND *w, uint16_t index, CP_RGB colour) { CP_ELEMENT_SETVAL_BY_TYPE(w, index, CP_VT_COLOUR, &colour); }

CP_RECT elementRect(CPWIND *w, uint16_t index)
{
    CP_RECT r{};
    CP_ELEMENT_GETPOS(w, index, &r);
    return r;
}

void layout(CPWIND *w)
{
    CP_RECT area{};
    const bool inPane = _CP_PANE_AREA(w, &area) != 0;
    CP_WIND_LAYOUT(w, inPane ? &area : nullptr,
                   CP_LAY_SPLIT, CP_LAY_TOP, CP_LAY_PIXELS, kStripHeight, 0,
                   // the strip: the lights, the read-out and the bar from the left
                   CP_LAY_SPLIT, CP_LAY_LEFT, CP_LAY_PIXELS, kLightsWidth, 0,
                   CP_LAY_MARGIN, 2, 2, 1, 1,
                   CP_LAY_GRID, CP_LAY_LEFT, 4, 0,
                   CP_LAY_ELEMENT, KELDGUI_HAM_STATUS_E_PREPARED, CP_LAY_ELEMENT, KELDGUI_HAM_STATUS_E_RUNNING,
                   CP_LAY_ELEMENT, KELDGUI_HAM_STATUS_E_OFF_AIR, CP_LAY_ELEMENT, KELDGUI_HAM_STATUS_E_DONE,
                   CP_LAY_SPLIT, CP_LAY_LEFT, CP_LAY_PIXELS, kTimeWidth, 0,
                   CP_LAY_ELEMENT, KELDGUI_HAM_STATUS_E_TIME,
                   CP_LAY_ELEMENT, KELDGUI_HAM_STATUS_E_BAR,
                   // below the strip: nothing
                   kNothing);
    // The frame is built from where the layout has just put the lights, so this must follow
    // CP_WIND_LAYOUT. The first and last light are enough, as all four sit in one grid; min and
    // max give the box around both.
    const CP_RECT a = elementRect(w, KELDGUI_HAM_STATUS_E_PREPARED), d = elementRect(w, KELDGUI_HAM_STATUS_E_DONE);
    CP_RECT frame{std::min(a.top, d.top), std::min(a.left, d.left), std::max(a.bottom, d.bottom),
                  std::max(a.right, d.right)};
    frame.top = int16_t(frame.top - kFrameOut);
    frame.left = int16_t(frame.left - kFrameOut);
    CP_ELEMENT_SETPOS_EXTENDED(w, KELDGUI_HAM_STATUS_E_FRAME, &frame, 0);
}

// Setting p->window is what lets the other functions touch the elements. The bar is created here,
// so it must be added before its position is read or layout() places it.
void init(CPWIND *w, KELDGUI_HAM_STATUS_PANE *p)
{
    CP_ELEMENT_SETVARIANT(w, KELDGUI_HAM_STATUS_E_TIME, kTimeVariant);
    N_LC_INIT(&p->time, w, KELDGUI_HAM_STATUS_E_TIME, N_LC_M_TIMECODE, kTimeCells, nullptr, kTimeFrame);
    p->window = w;
    CP_ELEMENT_ADD(w, CP_ELEMENT_T_PROGRESS, KELDGUI_HAM_STATUS_E_BAR, nullptr, 0, nullptr, nullptr);
    // Relies on the four light numbers being consecutive, as does the hit test in the event
    // procedure.
    for (uint16_t light = KELDGUI_HAM_STATUS_E_PREPARED; light <= KELDGUI_HAM_STATUS_E_DONE; light++)
        CP_ELEMENT_SETVARIANT(w, light, kLightVariant);
    CP_RECT bar = elementRect(w, KELDGUI_HAM_STATUS_E_BAR);
    CP_RECT area{};
    if (_CP_PANE_AREA(w, &area)) {
        bar.right = area.right;
        CP_ELEMENT_SETPOS_EXTENDED(w, KELDGUI_HAM_STATUS_E_BAR, &bar, 0);
    }
    setColour(w, KELDGUI_HAM_STATUS_E_PREPARED, kYellow);
    setColour(w, KELDGUI_HAM_STATUS_E_OFF_AIR, kGreen);
    setColour(w, KELDGUI_HAM_STATUS_E_DONE, kGreen);
    N_LC_SETVAL_SMPTE(&p->time, KELDGUI_HAM_STATUS_NO_TIME);
    layout(w);
}

void drawFrame(CPWIND *w)
{
    if (!w->view) return;
    const CP_RECT r = elementRect(w, KELDGUI_HAM_STATUS_E_FRAME);
    CP_VIEW_SHADOWRECT(w->view, &r, 1, 0, 1);
}

// Runs on each idle event. When no move is running it empties the bar but leaves the time read-out
// as it stands.
void countDown(KELDGUI_HAM_STATUS_PANE *p)
{
    CPWIND *w = p->window;
    if (!w) return;
    if (!p->running) {
        CP_ELEMENT_SETBAR(w, KELDGUI_HAM_STATUS_E_BAR, 0, 0);
        return;
    }
    CPT now;
    CPT_GET(&now);
    CPD left{};
    uint32_t remaining = 0;
    // Past the end the move has no time left: 00:00:00 and a full bar
    // until its done state comes.
    if (!CPT_AFTER(&now, &p->end)) {
        CPT_COMPARE(&now, &p->end, &left);
        // Capping at the duration keeps the unsigned subtraction below from wrapping. With a
        // duration of 250 frames and 100 remaining, the bar shows 150 of 250.
        remaining = std::min(CPD_TO_FRAMES(&left), p->duration);
    } else {
        left = CPD{};
    }
    CP_ELEMENT_SETBAR(w, KELDGUI_HAM_STATUS_E_BAR, double(p->duration - remaining), double(p->duration));
    // The frames field is set to 0, so the read-out counts in whole seconds while the bar moves by
    // frames.
    const SMPTERec shown{left.hours, left.minutes, left.seconds, 0};
    N_LC_SETVAL_SMPTE(&p->time, SMPTE_TO_WORD(&shown));
}

// States of other moves are dropped by their id, so the pane follows only the move set by
// KELDGUI_HAM_STATUS_PANE_SET_HAMID.
void moveState(KELDGUI_HAM_STATUS_PANE *p, const uint8_t *state)
{
    if (!state || uint32_t(CORE_GET_BE32(state + kStateMoveId)) != uint32_t(p->moveId)) return;
    switch (int16_t(CORE_GET_BE16(state + kStateCode))) {
    case KELDHAM_STATE_READY:
        if (p->window) setLight(p->window, KELDGUI_HAM_STATUS_E_PREPARED, 1);
        return;
    case KELDHAM_STATE_STARTING: {
        CPD total;
        // Copied out because the bytes may not be aligned for a CPD; the copy is then swapped from
        // big-endian on a little-endian machine, leaving the event's data untouched.
        memcpy(&total, state + kStateTotal, sizeof total);
        if constexpr (std::endian::native == std::endian::little) CPD_SWIXEL(&total);
        p->running = 1;
        // The countdown starts from the local clock when the state arrives. The end begins as a
        // copy of the start because CPT_ADD_DURATION adds in place. All this is stored even
        // without a window.
        CPT_GET(&p->start);
        p->end = p->start;
        p->duration = CPD_TO_FRAMES(&total);
        CPT_ADD_DURATION(&p->end, &total);
        if (p->window) setLight(p->window, KELDGUI_HAM_STATUS_E_RUNNING, 1);
        return;
    }
    case KELDHAM_STATE_OFF_AIR:
        if (!p->window) return;
        // Only the lights change: p->running stays set, so the countdown goes on until the move is
        // completed or disposed.
        setLight(p->window, KELDGUI_HAM_STATUS_E_OFF_AIR, 1);
        setLight(p->window, KELDGUI_HAM_STATUS_E_RUNNING, 0);
        return;
    case KELDHAM_STATE_DISPOSED:
    case KELDHAM_STATE_COMPLETED:
        // Stops the countdown; the next idle event then empties the bar. Both final states leave
        // only the done light on.
        p->running = 0;
        setLights(p, 0, 0, 0, 1);
        return;
    default: return;
    }
}

}  // namespace

uint32_t _KELDGUI_HAM_STATUS_PANE(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e, uintptr_t b,
                                  void *userData)
{
    auto *p = static_cast<KELDGUI_HAM_STATUS_PANE *>(userData);
    if (!p) return CP_WIND_STD_EVENT(w, msg, a, index, e, b);
    switch (msg) {
    case CP_WM_INIT: init(w, p); return 0;
    case CP_WM_SIZE: layout(w); return 0;
    case CP_WM_UPDATE: drawFrame(w); return 0;
    case CP_WM_HIT:
        // Hits on the lights end here and do not reach the standard handler, so they stay
        // indicators driven by the move state.
        if (index >= KELDGUI_HAM_STATUS_E_PREPARED && index <= KELDGUI_HAM_STATUS_E_DONE) return 0;
        break;
    case CP_WM_KILLED:
        // Forgetting the window makes later states and idle events skip the elements. The
        // comparison keeps the pointer if another window is the one that was killed.
        if (p->window == w) p->window = nullptr;
        return 0;
    case CP_WM_VALUE: return 0;
    case CP_WM_IDLE: countDown(p); return 0;
    default:
        if (uint32_t(msg) == KELDACM_EVENT_MATERIAL_MOVE) {
            // For this event a is the size of the data and b its address; data too short to reach
            // the end of total is ignored.
            if (uint32_t(a) >= kStateRead) moveState(p, reinterpret_cast<const uint8_t *>(b));
            return 0;
        }
        break;
    }
    return CP_WIND_STD_EVENT(w, msg, a, index, e, b);
}

KELDGUI_HAM_STATUS_PANE *KELDGUI_HAM_STATUS_PANE_ADD(CPWIND *host, uint32_t hostElement, uint32_t refCon)
{
    auto *p = static_cast<KELDGUI_HAM_STATUS_PANE *>(
        MEM_NEW_PTR(sizeof(KELDGUI_HAM_STATUS_PANE), MEM_F_ALLOC | MEM_F_CLEAR));
    if (!p) return nullptr;
    p->refCon = refCon;
    p->pane = CP_PANE_NEW(host, int32_t(hostElement), nullptr, int32_t(KELDGUI_HAM_STATUS_HOST_OPTIONS));
    // The record is returned even when no pane could be made, so null means only that memory ran
    // out. The caller still has to remove it.
    if (!p->pane) return p;
    if (CP_PANE_ADD(p->pane, kTitle, KELDGUI_HAM_STATUS_PAGE, KELDGUI_HAM_STATUS_DITL, 0, _KELDGUI_HAM_STATUS_PANE, p))
        CP_PANE_SELECT(p->pane, int32_t(KELDGUI_HAM_STATUS_PAGE), 0);
    return p;
}

void KELDGUI_HAM_STATUS_PANE_SET_HAMID(KELDGUI_HAM_STATUS_PANE *p, int32_t moveId)
{
    if (!p) return;
    // Setting the same id again changes nothing, so a running countdown survives. A new id clears
    // the lights and the time at once, and the bar at the next idle event.
    if (moveId != p->moveId) {
        setLights(p, 0, 0, 0, 0);
        if (p->window) N_LC_SETVAL_SMPTE(&p->time, KELDGUI_HAM_STATUS_NO_TIME);
        p->running = 0;
    }
    p->moveId = moveId;
}

void KELDGUI_HAM_STATUS_PANE_REMOVE(KELDGUI_HAM_STATUS_PANE **pane)
{
    if (!pane || !*pane) return;
    KELDGUI_HAM_STATUS_PANE *p = *pane;
    // The pane goes first because its event procedure holds this record as user data and may still
    // use it while closing.
    if (p->pane) CP_PANE_KILL(p->pane);
    MEM_DISPOSE_PTR(pane);
    *pane = nullptr;
}
