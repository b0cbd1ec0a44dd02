/*
 * hamstpane.h -- KELDGUI_HAM_STATUS_PANE: the small pane that follows one
 * material move of the hardware manager on an element of its owner's
 * window: four lights (prepared, running, off air, done), the time still
 * to run (HH:MM:SS) and a progress bar.
 *
 * The pane asks nothing: it learns the move's progress from the move-state
 * broadcast (window message 3300, a KELD_HAM_STATE) and answers it 0, so
 * that every window sees every state. Its count-down runs at window idle;
 * past the end time it shows 00:00:00 and a full bar until a done state.
 *
 * The owner keeps the record in a variable of its own, points it at a
 * move with _SET_HAMID and removes it with _REMOVE before its page goes.
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>

#include "controls/lcd.h"
#include "core/cpt.h"

struct CPWIND;
struct CPELEMENT;
struct CPPANE;

constexpr uint16_t KELDGUI_HAM_STATUS_DITL = 3434;
constexpr uint32_t KELDGUI_HAM_STATUS_PAGE = 1;
constexpr uint32_t KELDGUI_HAM_STATUS_HOST_OPTIONS = 14;   // host element's rectangle, no tabs, no frame
constexpr uint32_t KELDGUI_HAM_STATUS_NO_TIME = 0xFFFFFFFF;   // the read-out's dashes

// Elements of item list 3434.
enum : uint16_t {
    KELDGUI_HAM_STATUS_E_PREPARED = 1,
    KELDGUI_HAM_STATUS_E_RUNNING = 2,
    KELDGUI_HAM_STATUS_E_OFF_AIR = 3,
    KELDGUI_HAM_STATUS_E_DONE = 4,
    KELDGUI_HAM_STATUS_E_BAR = 5,
    KELDGUI_HAM_STATUS_E_FRAME = 6,
    KELDGUI_HAM_STATUS_E_TIME = 7,
};

struct KELDGUI_HAM_STATUS_PANE {
    CPWIND *window;      // the page, set at its init
    CPPANE *pane;        // the container on the host element
    int32_t moveId;
    uint32_t refCon;     // the owner's; never read here
    CPT start;
    CPT end;
    uint32_t duration;   // frames of the current format
    uint8_t running;
    N_LC time;           // the read-out's record
};

// A new pane on the host's element; null without memory. A container that
// cannot be made leaves a record without a page.
KELDGUI_HAM_STATUS_PANE *KELDGUI_HAM_STATUS_PANE_ADD(CPWIND *host, uint32_t hostElement, uint32_t refCon);
// Follows the move: another id darkens the lights, shows dashes and stops
// the count-down; the same id keeps everything. Null does nothing.
void KELDGUI_HAM_STATUS_PANE_SET_HAMID(KELDGUI_HAM_STATUS_PANE *pane, int32_t moveId);
// Kills the container and frees the record; the variable becomes null.
void KELDGUI_HAM_STATUS_PANE_REMOVE(KELDGUI_HAM_STATUS_PANE **pane);

// The page's hook (user data: the record).
uint32_t _KELDGUI_HAM_STATUS_PANE(CPWIND *window, int16_t msg, int16_t a, int16_t index, CPELEMENT *element,
                                  uintptr_t b, void *userData);
