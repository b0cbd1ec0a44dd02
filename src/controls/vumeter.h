/*
 * vumeter.h -- N_VU: the level meter element kind (type 21): a bar of
 * one-pixel LED rows (vertical or horizontal) in up to three coloured
 * zones with an optional peak-hold mark, or an analog needle instrument
 * drawn over a pre-rendered scale picture.
 *
 * The owner sets a target level (element message 16) at any rate; every
 * idle pass moves the shown level (the element's value) towards it:
 * new = (target + shown * w) / (w + 1), w the rise weight while below the
 * target, else the fall weight. Only the rows between the last drawn and
 * the new level, and the peak row, are redrawn.
 *
 * Invariants:
 *  (1) level[0] != 0; zones = 3 when level[2] is set, else 2 when
 *      level[1] is set, else 1; the element's maximum is the full scale
 *      (the highest level set).
 *  (2) peak <= peakCeiling once raised by a level; a held peak drops to
 *      the shown level at holdEnd (option 0x02).
 *  (3) pens[2z] / pens[2z + 1] are zone z's lit and unlit pens; the six
 *      standard pens are shared by all meters and never disposed here.
 *  (4) scale and work exist together or not at all (hasPictures).
 *
 * Kept in the element: the shown level (value), the full scale (maximum),
 * the title, frame bits 22-23 (any non-zero value: a sunken frame) and
 * flag 0x800 (an incremental redraw is due).
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>

#include "core/cpt.h"
#include "core/types.h"
#include "draw/gdi.h"

struct CPWIND;
struct CPELEMENT;
struct CPPEN;

enum : uint32_t {
    N_VU_O_HORIZONTAL = 0x01,
    N_VU_O_PEAK       = 0x02,
    N_VU_O_SWAP       = 0x04,   // zone 1 red, zone 3 green
    N_VU_O_ANALOG     = 0x10,
};

// Properties of a meter element.
enum : int16_t {
    N_VU_P_COLOR1 = 21,        // CP_RGB of zone 1; 22 and 23 zones 2 and 3
    N_VU_P_HOLD_SECONDS = 25,  // u32, how long the peak mark holds
    N_VU_P_FALL_WEIGHT = 26,   // u16
    N_VU_P_RISE_WEIGHT = 48,   // u16
};
constexpr uint32_t N_VU_F_REDRAW = 0x00000800u;   // element flag

struct N_VU {
    CPELEMENT *element;       // null once killed
    int16_t zones;
    uint16_t fallWeight, riseWeight;
    CPPEN *pens[6];           // zone 1 lit, unlit, zone 2 lit, unlit, zone 3 lit, unlit
    uint32_t options;         // N_VU_O_*
    uint32_t minimum;
    uint32_t level[3];        // upper limits of the zones; 0 = zone not present
    uint32_t peak, peakCeiling;
    uint32_t holdTime;        // seconds
    uint32_t target;
    uint32_t drawnLevel, drawnPeak;
    uint8_t fullRedraw;
    CPT holdEnd;
    CPGDI scale, work;        // analog meters only
    uint8_t hasPictures;
    int16_t pivotV, pivotH;
    uint16_t needleLength;
    double startAngle, endAngle;
    uint8_t allocated;        // the meter allocated this record
};

N_VU *N_VU_INIT(N_VU *rec, CPWIND *window, uint32_t index, uint32_t options, uint32_t minimum, uint32_t level1,
                uint32_t level2, uint32_t level3);
void N_VU_SET_COLOR(N_VU *vu, int32_t zone, const CP_RGB *colour);

uint32_t _N_VU_ELEMENT_HOOK(CPELEMENT *e, int16_t msg, int16_t a, void *data, void *hookData);
