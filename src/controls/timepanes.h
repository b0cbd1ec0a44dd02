/*
 * timepanes.h -- CP_STDPANE_EDIT_: editors for a time point (CPT), a
 * calendar date, a duration (CPD) and a time slot (CPS) that take the
 * place of a host element of any window.
 *
 * Each editor lives in a pane container (gui/pane.h) on the host element
 * and has create, set, get and remove calls. The time-point, calendar and
 * duration editors report every change to the host window's hook as
 * window message 35 on the host element's index (a = 1 from the calendar,
 * else the field's own change argument); the time-slot editor reports
 * nothing and is read with its get call.
 *
 * Pane entries: time point and duration "CPT Pane" / "CPD Pane", id 1, the
 * empty item list 2002 (the editor adds its fields); calendar "Calendar
 * Pane", id 1, list 2043; time slot: the range page 'RANG' (list 2018,
 * tab string 2017/15) and the weekday pages 1..7 (list 2019, Sunday
 * first).
 *
 * Slot presets: one preferences entry (key string 2017/3) of n records of
 * 1400 bytes, big-endian: a name (length byte and up to 35 characters, 36
 * bytes) and the CPS (1364 bytes). Without the entry the editor offers
 * three built-in presets (not written until the list changes). The list is
 * loaded once per process.
 *
 * Invariants:
 *  (1) paneWindow is the pane's window from its message 18 to its
 *      message 20, else null; get and set do nothing while it is null.
 *  (2) the record is allocated by create and freed by remove, which kills
 *      the container first; the caller removes it before its window goes.
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>

#include "controls/rowview.h"
#include "core/cpt.h"
#include "core/slots.h"
#include "gui/pane.h"

// Flags.
enum : uint32_t {
    CP_STDPANE_F_DATE      = 0x1,          // time point: the date field
    CP_STDPANE_F_TIME      = 0x2,          // time point: the time-code field
    CP_STDPANE_F_NODAYTAB  = 0x1,          // duration: days field out of the Tab order
    CP_STDPANE_F_FRAMES    = 0x40,         // time slot: ranges with frames
    CP_STDPANE_F_EXCEPTIONS = 0x400,       // time slot: the exception switches can be edited
    CP_STDPANE_F_WIDEDAYS  = 0x10000000,   // duration: days field 85 pixels wide
    CP_STDPANE_F_FLAT      = 0x20000000,   // flat style
};

struct CP_STDPANE_EDIT {
    CPPANE *pane;
    CPWIND *paneWindow;       // while the pane's window exists
    uint8_t title[64];        // length-prefixed, at most 63 characters
    uint32_t flags;
    uint32_t hostIndex;
    // Calendar: the edited pair (time word and day number), the day of the
    // grid's first cell and the grid.
    CPT pair;
    int32_t firstCell;
    N_RV *grid;
    // Time slot: the edited slot.
    CPS slot;
};

// One slot preset as stored: 1400 bytes, big-endian.
struct CP_STDPANE_SLOT_PRESET {
    uint8_t name[36];         // length byte and up to 35 characters
    CPS slot;
};
static_assert(sizeof(CP_STDPANE_SLOT_PRESET) == 1400);

// Create: (window, host element index, flags, title or null) -> the
// editor, or null. Remove: (address of the record pointer), cleared.
CP_STDPANE_EDIT *CP_STDPANE_EDIT_CPT_CREATE(CPWIND *window, uint16_t hostIndex, uint32_t flags,
                                           const uint8_t *title);
void CP_STDPANE_EDIT_CPT_REMOVE(CP_STDPANE_EDIT **rec);
// Zero-fills t, then the day number from the date field and the time word
// from the time-code field, each when its flag is set.
void CP_STDPANE_EDIT_CPT_GET(CP_STDPANE_EDIT *rec, int32_t unused, CPT *t);
void CP_STDPANE_EDIT_CPT_SET(CP_STDPANE_EDIT *rec, int32_t unused, const CPT *t);

CP_STDPANE_EDIT *CP_STDPANE_EDIT_CAL_CREATE(CPWIND *window, uint16_t hostIndex, uint32_t flags,
                                           const uint8_t *title);
void CP_STDPANE_EDIT_CAL_REMOVE(CP_STDPANE_EDIT **rec);
void CP_STDPANE_EDIT_CAL_GET(CP_STDPANE_EDIT *rec, int32_t unused, CPT *pair);
void CP_STDPANE_EDIT_CAL_SET(CP_STDPANE_EDIT *rec, int32_t unused, const CPT *pair);

CP_STDPANE_EDIT *CP_STDPANE_EDIT_CPD_CREATE(CPWIND *window, uint16_t hostIndex, uint32_t flags,
                                           const uint8_t *title);
void CP_STDPANE_EDIT_CPD_REMOVE(CP_STDPANE_EDIT **rec);
// Zero-fills d; days from the days field, the time part from the
// time-code field, then the total frame count (CPD_TO_FRAMES).
void CP_STDPANE_EDIT_CPD_GET(CP_STDPANE_EDIT *rec, int32_t unused, CPD *d);
void CP_STDPANE_EDIT_CPD_SET(CP_STDPANE_EDIT *rec, int32_t unused, const CPD *d);

CP_STDPANE_EDIT *CP_STDPANE_EDIT_CPTSLOT_CREATE(CPWIND *window, uint16_t hostIndex, uint32_t flags,
                                               const uint8_t *title);
void CP_STDPANE_EDIT_CPTSLOT_REMOVE(CP_STDPANE_EDIT **rec);
// 1, or 0 while the pane window does not exist.
int32_t CP_STDPANE_EDIT_CPTSLOT_GET(CP_STDPANE_EDIT *rec, int32_t unused, CPS *slot);
int32_t CP_STDPANE_EDIT_CPTSLOT_SET(CP_STDPANE_EDIT *rec, int32_t unused, const CPS *slot);

// The presets in memory (loaded on first use): their array (MEM_DB of
// CP_STDPANE_SLOT_PRESET, host order) and count; null when none can be had.
CP_STDPANE_SLOT_PRESET *_CP_STDPANE_SLOT_PRESETS(uint32_t *count);
// Writes the whole list to the preferences entry; 1 when written.
int32_t _CP_STDPANE_SLOT_PRESETS_WRITE(void);
// Tests: forget the list so the next use loads it again.
void _CP_STDPANE_SLOT_PRESETS_FORGET(void);

// The pane hooks and the calendar's drawing.
uint32_t _CP_STDPANE_EDIT_CPT_PANE(CPWIND *window, int16_t msg, int16_t a, int16_t index, CPELEMENT *element,
                                   uintptr_t b, void *userData);
uint32_t _CP_STDPANE_EDIT_CPD_PANE(CPWIND *window, int16_t msg, int16_t a, int16_t index, CPELEMENT *element,
                                   uintptr_t b, void *userData);
uint32_t _CP_STDPANE_EDIT_CAL_PANE(CPWIND *window, int16_t msg, int16_t a, int16_t index, CPELEMENT *element,
                                   uintptr_t b, void *userData);
uint32_t _CP_STDPANE_EDIT_CPTSLOT_RANGE_PANE(CPWIND *window, int16_t msg, int16_t a, int16_t index,
                                             CPELEMENT *element, uintptr_t b, void *userData);
uint32_t _CP_STDPANE_EDIT_CPTSLOT_DAY_PANE(CPWIND *window, int16_t msg, int16_t a, int16_t index,
                                           CPELEMENT *element, uintptr_t b, void *userData);
void _CP_STDPANE_EDIT_CAL_RV(N_RV *rv, uint16_t code, uint16_t row, uint16_t column, CP_RECT cell, uint32_t colour);
