/*
 * dragmgr.h -- PLAT_DRAG: drags of typed data between windows of the
 * program and in from the desktop.
 *
 * A drag holds items (each with a reference number) and, per item, an
 * ordered list of flavours: a four-character type, flags and data. Data
 * may be promised: it is asked from the drag's send procedure the first
 * time a receiver wants it. One tracking and one receiving procedure
 * serve every window; they get the messages below while a drag is over
 * the program, and the receiver is called on the drop.
 *
 * A drag started here runs modally in PLAT_DRAG_TRACK, reading the
 * backend's events until the button is released. A drag from the desktop
 * is stepped by its source (PLAT_DRAG_OUTSIDE_*): moves, then a drop or a
 * leave.
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>

#include "platform/compositor.h"
#include "platform/display.h"

struct PLAT_DRAG;

// Tracking messages.
enum : int16_t {
    PLAT_DRAG_ENTER_HANDLER = 1,
    PLAT_DRAG_ENTER_WINDOW  = 2,
    PLAT_DRAG_IN_WINDOW     = 3,
    PLAT_DRAG_LEAVE_WINDOW  = 4,
    PLAT_DRAG_LEAVE_HANDLER = 5,
};

// Results.
enum : int16_t {
    PLAT_DRAG_NO_ERR          = 0,
    PLAT_DRAG_ERR_NO_MEMORY   = -108,
    PLAT_DRAG_ERR_BAD_DRAG    = -1850,
    PLAT_DRAG_ERR_BAD_ITEM    = -1851,
    PLAT_DRAG_ERR_BAD_FLAVOR  = -1852,
    PLAT_DRAG_ERR_DUP_FLAVOR  = -1853,
    PLAT_DRAG_ERR_NOT_ACCEPTED = -1857,
    PLAT_DRAG_ERR_CANCELLED   = -128,
};

// Flavour flags.
enum : uint32_t {
    PLAT_DRAG_FL_SENDER_ONLY = 0x1,   // never shown to receivers elsewhere
    PLAT_DRAG_FL_PROMISED    = 0x100, // no data yet: the send procedure makes it
};

// (flavour, refcon, item, drag) -> 0 or an error; sets the data with
// PLAT_DRAG_SET_FLAVOR_DATA.
typedef int16_t (*PLAT_DRAG_SEND_PROC)(uint32_t flavor, void *refcon, uint32_t item, PLAT_DRAG *drag);
typedef int16_t (*PLAT_DRAG_TRACK_PROC)(int16_t message, PLAT_SURFACE *window, void *refcon, PLAT_DRAG *drag);
typedef int16_t (*PLAT_DRAG_RECEIVE_PROC)(PLAT_SURFACE *window, void *refcon, PLAT_DRAG *drag);
// Called by the modal loop with every event it takes (null: a turn without
// one), so the program keeps its modifier state and timers running.
typedef void (*PLAT_DRAG_IDLE_PROC)(const PLAT_EVENT *event);

// The handlers for all windows; null procedures remove them.
void PLAT_DRAG_INSTALL(PLAT_DRAG_TRACK_PROC track, PLAT_DRAG_RECEIVE_PROC receive, PLAT_DRAG_IDLE_PROC idle,
                       void *refcon);

PLAT_DRAG *PLAT_DRAG_NEW(void);
void PLAT_DRAG_DISPOSE(PLAT_DRAG **drag);

// Adds a flavour to an item (the item is made on first use); null data is
// a promise. A flavour already on the item: PLAT_DRAG_ERR_DUP_FLAVOR.
int16_t PLAT_DRAG_ADD_FLAVOR(PLAT_DRAG *drag, uint32_t item, uint32_t flavor, const void *data, uint32_t size,
                             uint32_t flags);
// Sets (replaces) the data of a flavour that is on the item.
int16_t PLAT_DRAG_SET_FLAVOR_DATA(PLAT_DRAG *drag, uint32_t item, uint32_t flavor, const void *data, uint32_t size);
void PLAT_DRAG_SET_SEND_PROC(PLAT_DRAG *drag, PLAT_DRAG_SEND_PROC proc, void *refcon);

uint16_t PLAT_DRAG_COUNT_ITEMS(const PLAT_DRAG *drag);
// The reference number of item index (1-based); 0 when there is none.
uint32_t PLAT_DRAG_ITEM_REF(const PLAT_DRAG *drag, uint16_t index);
uint16_t PLAT_DRAG_COUNT_FLAVORS(const PLAT_DRAG *drag, uint32_t item);
// The type of flavour index (1-based) of the item; 0 when there is none.
uint32_t PLAT_DRAG_FLAVOR_TYPE(const PLAT_DRAG *drag, uint32_t item, uint16_t index);
int16_t PLAT_DRAG_FLAVOR_FLAGS(const PLAT_DRAG *drag, uint32_t item, uint32_t flavor, uint32_t *flags);
// Size and data of a flavour; a promise is kept first. buffer may be null
// to ask the size; *size in: room, out: bytes copied (or the whole size).
int16_t PLAT_DRAG_FLAVOR_SIZE(PLAT_DRAG *drag, uint32_t item, uint32_t flavor, uint32_t *size);
int16_t PLAT_DRAG_FLAVOR_DATA(PLAT_DRAG *drag, uint32_t item, uint32_t flavor, void *buffer, uint32_t *size);

void PLAT_DRAG_SET_ITEM_BOUNDS(PLAT_DRAG *drag, uint32_t item, const PLAT_RECT *bounds);
int16_t PLAT_DRAG_GET_ITEM_BOUNDS(const PLAT_DRAG *drag, uint32_t item, PLAT_RECT *bounds);
// The mouse (global) at the last tracking step.
void PLAT_DRAG_GET_MOUSE(const PLAT_DRAG *drag, int16_t *v, int16_t *h);
// The drag started in this program.
int32_t PLAT_DRAG_IS_LOCAL(const PLAT_DRAG *drag);

// Runs a drag started here from the global point (v, h) until the button
// is released: the tracking messages as the mouse crosses windows, the
// receiver on the drop. PLAT_DRAG_ERR_NOT_ACCEPTED when the drop was
// outside every window or the receiver refused it.
int16_t PLAT_DRAG_TRACK(PLAT_DRAG *drag, int16_t v, int16_t h);
// A drag from outside: over the global point (v, h) (the tracking
// messages of one step), dropped there, or gone without a drop. A drop
// without a move before it is the whole drag in one call.
int16_t PLAT_DRAG_OUTSIDE_MOVE(PLAT_DRAG *drag, int16_t v, int16_t h);
int16_t PLAT_DRAG_OUTSIDE_DROP(PLAT_DRAG *drag, int16_t v, int16_t h);
void PLAT_DRAG_OUTSIDE_LEAVE(PLAT_DRAG *drag);
// A drag is being tracked (started here or from outside).
int32_t PLAT_DRAG_ACTIVE(void);
