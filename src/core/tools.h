/*
 * tools.h -- small services used everywhere: BCD, byte-order swaps, 16.16
 * fixed point, index quicksort and bisection, bit helpers, the unique-id
 * counter, beeps and sounds, short waits, the double-click and modifier
 * tests.
 *
 * Everything here runs on the main thread (the unique-id counter and the
 * event waits in particular); the pure conversions may be called anywhere.
 */
#pragma once
#include <cstdint>

/* ---- BCD: one decimal digit per nibble, most significant first ---------- */
uint8_t BCD2DEC_C(uint8_t bcd);       // 0..99
uint8_t DEC2BCD_C(uint8_t dec);
uint16_t BCD2DEC_S(uint16_t bcd);     // 0..9999
uint16_t DEC2BCD_S(uint16_t dec);
uint32_t BCD2DEC_L(uint32_t bcd);     // 0..99,999,999
uint32_t DEC2BCD_L(uint32_t dec);

/* ---- byte order, for records exchanged with little-endian peers -------- */
int32_t M2I_S(uint16_t v);            // bytes exchanged, sign-extended from 16 bits
uint32_t M2I_L(uint32_t v);
uint64_t M2I_LL(uint64_t v);
void M2I_F(float *f);                 // in place; nothing for null

/* ---- 16.16 fixed point; the fraction is scaled by 65535 both ways ------- */
double FIXED_TO_FLOAT(int32_t fixed);
int32_t FLOAT_TO_FIXED(double x);

/* ---- sorting and searching --------------------------------------------- */
// compare(i, j, data): negative, 0 or positive for the items at i and j.
typedef int32_t (*QSORT_COMPARE)(int32_t i, int32_t j, void *data);
typedef void (*QSORT_SWAP)(int32_t i, int32_t j, void *data);
// Sorts the items at indexes first .. count - 1 through the callbacks.
// Equal items are never swapped with each other.
void QSORT(int32_t first, int32_t count, QSORT_COMPARE compare, QSORT_SWAP swap, void *data);

typedef int32_t (*BSEARCH_COMPARE)(const void *key, const void *element);
typedef int32_t (*BSEARCH_COMPARE_EX)(const void *key, const void *element, uint32_t a, uint32_t b);
// Bisects a growable array (a pointer block of elements of `size` bytes).
// On entry *index is the lower bound of the search. 1 when found, with the
// index of the first matching element; 0 with the insertion index.
int32_t BSEARCH(const void *key, int32_t *index, const void *array, uint32_t size, BSEARCH_COMPARE compare);
// The same over `count` elements at `array`; count 0 takes the count from
// the array's block size.
int32_t BSEARCH_EXEXTENDED(const void *key, int32_t *index, const void *array, uint32_t size,
                           BSEARCH_COMPARE_EX compare, uint32_t a, uint32_t b, int32_t count);

/* ---- bits --------------------------------------------------------------- */
// The bit's weight (value & (1 << bit)) in the low 8 bits only.
uint8_t BB_GETBIT(uint32_t value, int16_t bit);
void BB_SETBIT(uint16_t *word, int16_t bit);
// (value & bits first..last of a 16-bit mask) >> first, as a signed number.
int16_t BB_GETBITFIELDVALUE(uint32_t value, int16_t first, int16_t last);
// Euclid on the magnitudes; gcd(a, 0) = |a|, gcd(0, 0) = 0.
int32_t GET_COMMON_DIVISOR(int32_t a, int32_t b);

/* ---- unique ids ---------------------------------------------------------- */
extern uint32_t gUID;   // the next id to hand out
// Core start-up: the counter from the preference "Last UniqueID" (4 bytes,
// big-endian, in the settings folder), else seconds since 1904.
void _INIT_TOOLS(void);
uint32_t GET_UID(void);
// n consecutive ids; answers the first.
uint32_t GET_UIDS(uint32_t n);
// Core exit: writes the exact counter.
void _KILL_TOOLS(void);

// Optional replacements: null entries take the defaults.
struct CP_TOOLS_HANDLERS {
    // Where the counter is kept; by default the preference file. read: 1
    // with the stored value, 0 when none.
    int32_t (*uidRead)(uint32_t *value);
    int32_t (*uidWrite)(uint32_t value);
    // Plays sound resource `id`; 0 when there is no such sound. Filled by
    // the sound layer; null: no sound output.
    int32_t (*playSound)(int16_t id);
};
extern CP_TOOLS_HANDLERS gCP_TOOLS_HANDLERS;

/* ---- user feedback and input ----------------------------------------------- */
void SYS_BEEP(int16_t duration);
void PLAY_SND(int16_t id);
// Waits 2n ticks of 1/60 second.
void WAIT_FRAMES(int32_t n);
// Drops pending mouse-down, mouse-up, key-down, key-up and auto-key events.
void FLUSH_EVENTS(void);
// While the button is down after a first click: 1 when it is released,
// pressed and released again within the double-click time.
int32_t WAIT_DBLCLICK(void);
// 0 option, 1 command, 2 control, 3 shift, 4 caps lock; others 0.
int32_t TEST_KEYMODIFIER(int16_t index);
