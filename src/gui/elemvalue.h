/*
 * elemvalue.h -- CP_ELEMENT values, states and properties: what screens
 * call to read and change their elements.
 *
 * Every call takes (window, index); index 0 means the first argument is
 * the element itself, and its reports go to the element's own window. An
 * index that names no element does nothing (answers 0).
 *
 * Typed values travel through element messages 16 (set) and 17 (get) with
 * a = the value type below and the data pointing to a value of that form;
 * the kinds convert them (the controls subsystem). The library itself
 * keeps the plain 16-bit value of buttons, radio groups, the enabled and
 * visible flags, the rectangles and the properties it answers.
 *
 * Invariants:
 *  (1) nothing changes the value, state, visibility, position or title of
 *      a frozen element (CP_ELEMENT_F_FROZEN); reads still work.
 *  (2) a radio button of a group is switched off only by another button of
 *      its group: setting it to 0 does nothing.
 *  (3) every value change the library makes is reported to the window
 *      hook as message 35 (a = 0; a = 1 once more after a flip).
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>

#include "core/types.h"
#include "gui/element.h"

struct CPWIND;

// Value types (the a argument of element messages 16 and 17).
enum : uint32_t {
    CP_VT_U8 = 1,        // unsigned 8-bit
    CP_VT_S8,            // 8-bit, read like 1
    CP_VT_S16,           // signed 16-bit
    CP_VT_U16,           // unsigned 16-bit
    CP_VT_S32,           // signed 32-bit
    CP_VT_U32,           // unsigned 32-bit (date fields: a day number)
    CP_VT_DOUBLE,        // 32-bit float
    CP_VT_SMPTE,         // SMPTE time code word
    CP_VT_SMPTE2,        // as 8
    CP_VT_HEX,           // u32 in hexadecimal; pop-up fields: the chosen item's data word
    CP_VT_TC_DAY,        // CP_VT_TC_DAY_REC
    CP_VT_TC16,          // CP_VT_TC16_REC
    CP_VT_HEX2,          // as 10
    CP_VT_PSTR,          // length-prefixed string
    CP_VT_COLOUR,        // CP_RGB
    CP_VT_CSTR,          // zero-terminated text of any length
    CP_VT_MAX,           // maximum, u32
    CP_VT_MIN,           // minimum, u32
    CP_VT_STEP,          // step, u32
};

// Type 11: a time code word and a day number.
struct CP_VT_TC_DAY_REC {
    uint32_t timeCode;
    uint32_t day;
};
static_assert(sizeof(CP_VT_TC_DAY_REC) == 8);

// Type 12, 16 bytes: frames, seconds, minutes, hours; eight zero bytes; the
// same time code as a frame count (filled when read).
struct CP_VT_TC16_REC {
    uint8_t frames, seconds, minutes, hours;
    uint8_t zero[8];
    uint32_t frameCount;
};
static_assert(sizeof(CP_VT_TC16_REC) == 16);

// Values.
uint16_t CP_ELEMENT_GETVAL(CPWIND *window, uint32_t index);
void CP_ELEMENT_SETVAL(CPWIND *window, uint32_t index, int32_t value);
void CP_ELEMENT_SETVAL_BY_TYPE(CPWIND *window, uint32_t index, uint32_t type, void *p);
void CP_ELEMENT_GETVAL_BY_TYPE(CPWIND *window, uint32_t index, uint32_t type, void *p);
uint16_t CP_ELEMENT_FLIP(CPWIND *window, uint32_t index);
void CP_ELEMENT_HILITESHORT(CPWIND *window, uint32_t index);
void CP_ELEMENT_SETBAR(CPWIND *window, uint32_t index, double value, double maximum);

// State, visibility, position.
int32_t CP_ELEMENT_GETSTATE(CPWIND *window, uint32_t index);
void CP_ELEMENT_SETSTATE(CPWIND *window, uint32_t index, int32_t state);
int32_t CP_ELEMENT_GETVIS(CPWIND *window, uint32_t index);
void CP_ELEMENT_SETVIS(CPWIND *window, uint32_t index, int32_t visible);
int32_t CP_ELEMENT_GETPOS(CPWIND *window, uint32_t index, CP_RECT *rect);
void CP_ELEMENT_SETPOS_EXTENDED(CPWIND *window, uint32_t index, const CP_RECT *rect, uint32_t redraw);

// Properties (ids in elemvalue.cpp's table).
int32_t CP_ELEMENT_SET_PROPERTY(CPWIND *window, uint32_t index, int32_t id, void *p);
int32_t CP_ELEMENT_GET_PROPERTY(CPWIND *window, uint32_t index, int32_t id, void *out);
int32_t CP_ELEMENT_SET_PROPERTY_BY_VAL(CPWIND *window, uint32_t index, int32_t id, int32_t value);
int32_t CP_ELEMENT_SETSHADOWICON(CPWIND *window, uint32_t index, int32_t value);
int32_t CP_ELEMENT_SETVARIANT(CPWIND *window, uint32_t index, int32_t value);
int32_t CP_ELEMENT_SETGROUP(CPWIND *window, uint32_t index, int32_t value);
