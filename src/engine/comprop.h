/*
 * comprop.h -- free property values: how each property kind is written
 * into a PLNK row, read back, compared, cleaned and converted from text.
 *
 * A value is stored in up to three fields of its PLNK row:
 *   'IDXx' the data index, 256 bytes, written zeroed: a length-prefixed
 *          text of the value at 0 and, for small kinds, the value's own
 *          bytes at KELD_COM_PROP_INLINE (55);
 *   'NUMB' the compare key, a CPT (first word: hours, minutes, seconds,
 *          frames; second word: the day), for numbers, times and booleans;
 *   'DATA' a container, for values that do not fit the index.
 *
 *   KIND    VALUE (big-endian)     INDEX TEXT            INLINE  KEY        CONTAINER
 *   'STRG'  length-prefixed <=255  the text              -       -          size >= 255
 *   'TEXT'  zero-terminated        first 255 chars       -       -          size >= 255
 *   'UL  '  u32                    decimal               4       0, value   -
 *   'TC  '  time code, 4 bytes     HH:MM:SS:FF           4       time, 0    -
 *   'CPT '  u32 day number         the date              4       0, day     -
 *   'CPTT'  CPT, 8 bytes           date and time         8       the stamp  -
 *   'DURA'  CPD, 16 bytes          the duration          16      time, days -
 *   'BOOL'  u8 0 or 1              3350/12 or 3350/13    1       0, value   -
 *   'VISE'  200 bytes              settings, <= 54 chars 200     -          -
 *   'MORI'  200 bytes              times and texts       200     -          -
 *   'POFR'  poster frame record    frame as time code    -       -          always
 *   other   bytes                  none                  -       -          always
 * Texts beside inline bytes keep to 54 characters, so they end before 55.
 *
 * Values cross the wire and the container as the stations wrote them
 * (big-endian); the compare key is a native CPT like every field in memory.
 *
 * Main thread (resource strings, the current time-code format).
 */
#pragma once
#include <cstdint>
#include <vector>

#include "content/matorigin.h"
#include "core/cpt.h"
#include "core/types.h"

enum : uint32_t {
    KELD_COM_PROP_INDEX_SIZE = 256,
    KELD_COM_PROP_INLINE = 55,
    KELD_COM_PROP_BLOCK_SIZE = 200,      // 'VISE' and 'MORI'
    KELD_COM_PROP_CONTAINER_FROM = 255,  // texts of this size and above go to the container
};

// Kinds ('FLAV' of a property definition).
enum : uint32_t {
    KELD_PROP_KIND_STRG = CP_FOURCC("STRG"),
    KELD_PROP_KIND_TEXT = CP_FOURCC("TEXT"),
    KELD_PROP_KIND_UL = CP_FOURCC("UL  "),
    KELD_PROP_KIND_TC = CP_FOURCC("TC  "),
    KELD_PROP_KIND_CPT = CP_FOURCC("CPT "),
    KELD_PROP_KIND_CPTT = CP_FOURCC("CPTT"),
    KELD_PROP_KIND_DURA = CP_FOURCC("DURA"),
    KELD_PROP_KIND_BOOL = CP_FOURCC("BOOL"),
    KELD_PROP_KIND_VISE = CP_FOURCC("VISE"),
    KELD_PROP_KIND_MORI = CP_FOURCC("MORI"),
    KELD_PROP_KIND_POFR = CP_FOURCC("POFR"),
};

// 'MORI' block: content/matorigin.h; texts at 0 (63), 64 (31), 96 (31), 136 (63).

// Resource texts: 3350/12 and /13 the words of a boolean; 3353/1 the
// description of a property made by name, /2 a picture poster frame, /3
// what precedes a poster frame's two numbers.
constexpr int16_t KELD_PROP_STR_BOOL = 3350;
enum : int16_t { KELD_PROP_STR_YES = 12, KELD_PROP_STR_NO = 13 };
constexpr int16_t KELD_PROP_STR_SERVER = 3353;
enum : int16_t { KELD_PROP_STR_MADE_BY_NAME = 1, KELD_PROP_STR_PICTURE = 2, KELD_PROP_STR_POSTER_AT = 3 };

// Where a written value goes.
struct KELD_PROP_STORED {
    uint8_t index[KELD_COM_PROP_INDEX_SIZE];   // zeroed first
    CPT key;                                    // native; valid when keyed
    bool keyed;
    bool container;                             // the value goes to 'DATA' as well
};

// 1 when the kind has an index form (the index filled); 0 for the kinds
// without one (index zero, container only). A value too short for its kind
// leaves the inline bytes zero.
int32_t KELD_COM_PROP_DATA_TO_DATA_INDEX(uint32_t kind, const uint8_t *value, uint32_t size, KELD_PROP_STORED *out);

// The value a row holds without container data, from its index; false
// when the kind keeps nothing there (other kinds: no value).
bool KELD_COM_PROP_INDEX_TO_DATA(uint32_t kind, const uint8_t *index, std::vector<uint8_t> *value);
// With container data of that size: whether the value is read from the
// index all the same (texts shorter than KELD_COM_PROP_CONTAINER_FROM).
bool KELD_COM_PROP_READS_INDEX(uint32_t kind, uint32_t containerSize);

// Whether the new value equals the one the row's index holds (a row
// without container data).
bool KELD_COM_PROP_EQUALS_INDEX(uint32_t kind, const uint8_t *index, const uint8_t *value, uint32_t size);

// Removes bytes below 32 other than 9, 10, 13 from 'STRG' and 'TEXT'
// values; *size shrinks. 'TEXT' keeps its final zero; a 'STRG' length byte
// that covered the whole value is lowered with it. True when it changed.
bool KELD_COM_PROP_SRV_FILTER_DATA(uint8_t *value, uint32_t kind, uint32_t *size);

// The value of a zero-terminated text (size bytes at most) for the kind;
// false when the kind has no text form or the text fails it.
bool KELD_COM_PROP_TEXT_TO_DATA(uint32_t kind, const uint8_t *text, uint32_t size, std::vector<uint8_t> *value);

// A stored boolean's index text: 1 when it reads as 3350/12 (ignoring
// case). The index, inline byte and key of that value into *out.
uint8_t KELD_COM_PROP_BOOL_FROM_INDEX(const uint8_t *index, KELD_PROP_STORED *out);
