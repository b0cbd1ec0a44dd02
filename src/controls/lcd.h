/*
 * lcd.h -- N_LC: the segment display element kind (type 12): numbers,
 * running time codes, dates and short texts drawn as lit line segments
 * over a dark background, with faint unlit segments.
 *
 * Modes: 0 number, 1 time code HH MM SS FF (dots between the pairs),
 * 2 date DD MM YY(YY) (dashes between the pairs), 3 text (thin segments,
 * half middles and diagonals).
 *
 * Invariants:
 *  (1) 0 <= cellCount <= 16 (mode 1: <= 12, one separator per pair gap);
 *      cells[0..cellCount) and seps[0..sepCount) are laid out by message
 *      20 from the remembered width.
 *  (2) codes[] hold what the cells show; a value change redraws only the
 *      cells whose code changed, a blink only the separators.
 *  (3) the three pens belong to the display and go at the kill message;
 *      a record the display allocated itself goes with them.
 *
 * Kept in the element: the value (number, time code or day number), the
 * own segment colour (kindColour), the variant (the palette), flag 0x2000
 * (separators blink) and the frame bits 22-23 (1 raised, 2 sunken).
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>

#include "core/types.h"

struct CPWIND;
struct CPELEMENT;
struct CPPEN;

// Glyph codes with a meaning of their own (digits are codes 0-15).
enum : uint8_t { N_LC_C_DASH = 16, N_LC_C_BLANK = 17, N_LC_C_BAR = 18 };

enum : uint8_t { N_LC_M_NUMBER = 0, N_LC_M_TIMECODE, N_LC_M_DATE, N_LC_M_TEXT };

// Segment bits of a glyph.
enum : uint16_t {
    N_LC_S_A = 1 << 0, N_LC_S_B = 1 << 1, N_LC_S_C = 1 << 2, N_LC_S_D = 1 << 3, N_LC_S_E = 1 << 4,
    N_LC_S_F = 1 << 5, N_LC_S_G = 1 << 6, N_LC_S_DP = 1 << 7, N_LC_S_GL = 1 << 8, N_LC_S_GR = 1 << 9,
    N_LC_S_UL = 1 << 10, N_LC_S_UR = 1 << 11, N_LC_S_LL = 1 << 12, N_LC_S_LR = 1 << 13,
};

constexpr uint32_t N_LC_F_BLINK = 0x00002000u;   // element flag: separators blink

struct N_LC {
    CPELEMENT *element;       // null once killed
    CP_RECT cells[16];
    CP_RECT seps[5];
    uint8_t mode;             // N_LC_M_*
    uint8_t cellCount;
    uint16_t sepCount;
    uint8_t codes[16];        // glyph code of each cell
    CPPEN *bgPen, *unlitPen, *litPen;
    uint8_t blinkPhase;       // blinking separators are lit now
    int32_t frameOffset;      // value type 21: added to time codes before they are shown
    int16_t width;            // the width the cells are laid over
    int16_t laidWidth;        // the element's width after the last layout
    uint8_t allocated;        // the display allocated this record
};

// The segments a glyph code lights in a mode (half middles and diagonals
// only in the text mode; '0'-'9' are digits only there).
uint16_t N_LC_SEGMENTS(uint8_t code, uint8_t mode);

N_LC *N_LC_INIT(N_LC *rec, CPWIND *window, uint32_t index, uint8_t mode, uint8_t cellCount, const CP_RGB *colour,
                uint32_t frameStyle);
void N_LC_SETVAL_LONG(N_LC *lc, uint32_t value);
void N_LC_SETVAL_SMPTE(N_LC *lc, uint32_t timeCode);
uint32_t N_LC_GETVAL_SMPTE(const N_LC *lc);
void N_LC_SETVAL_BCD(N_LC *lc, const uint8_t *codes, uint32_t n);
void N_LC_GETVAL_STR(const N_LC *lc, uint8_t *text);

uint32_t _N_LC_ELEMENT_HOOK(CPELEMENT *e, int16_t msg, int16_t a, void *data, void *hookData);
