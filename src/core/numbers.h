/*
 * numbers.h -- number and text conversion: decimal, hexadecimal, floats,
 * byte counts, version texts and hex dumps, all as length-prefixed strings.
 *
 * Nothing here fails: unparsable text reads as 0, and a text that would
 * pass 255 characters is cut (or, for STR_ADD_NUM, not appended).
 */
#pragma once
#include <cstdint>

#include "core/types.h"

// Decimal integers.
void NUM_TO_STRING(int64_t value, uint8_t *dst);
void STR_ADD_NUM(uint8_t *dst, int64_t value);
// Leading white space, an optional sign, then digits up to the first other
// character (0 when none); stored in *result (when given) and returned.
int32_t STRING_TO_NUM(const uint8_t *s, int32_t *result);

// Floating point. Flags: exponential notation, or chosen by magnitude.
enum : uint32_t {
    FLOAT_F_EXP  = 1,
    FLOAT_F_AUTO = 2,
};
void FLOAT_TO_PSTRING_X(double value, uint8_t *dst, int32_t decimals, uint32_t flags);
void FLOAT_TO_PSTRING(double value, uint8_t *dst);   // 2 decimals, truncated
double PSTRING_TO_FLOAT_X(const uint8_t *s);         // as atof reads it
double PSTRING_TO_FLOAT(const uint8_t *s);           // '-', digits, ',' or '.', digits

// Hexadecimal; _UPPER writes 'A'..'F'.
char HEX_NIBBLE2CHAR(uint32_t value);
char HEX_NIBBLE2CHAR_UPPER(uint32_t value);
uint8_t HEX_CHAR2NIBBLE(int32_t c);   // 0 for a non-digit
void HEX_BYTE2STRING(uint32_t value, uint8_t *dst);
void HEX_BYTE2STRING_UPPER(uint32_t value, uint8_t *dst);
void HEX_WORD2STRING(uint32_t value, uint8_t *dst);
void HEX_WORD2STRING_UPPER(uint32_t value, uint8_t *dst);
void HEX_LONG2STRING(uint32_t value, uint8_t *dst);
void HEX_LONG2STRING_UPPER(uint32_t value, uint8_t *dst);
void HEX_LONGLONG2STRING(uint64_t value, uint8_t *dst);
uint32_t HEX_STRING2LONG(const uint8_t *s);   // first 8 characters at most

// Sizes and versions.
void BYTECOUNT_TO_STRING(uint64_t count, uint8_t *dst);     // "1.050000 Mb"
void NUM_TO_BYTESIZESTRING(uint64_t count, uint8_t *dst);   // "4.882 M"
// record: the 4 numeric bytes of a version resource -> "1.2.3 f5".
void VERSION2STRING(const uint8_t *record, uint8_t *dst);

// Dumps: up to 16 bytes as "0A 41 ..  .A." lines.
void DUMP_MAKE_LINE(const void *bytes, uint32_t count, uint8_t *dst);
// A header line and one line per 16 bytes, each ended by a CR, added to a
// text window through gDUMP_HANDLERS (nothing until the window kind is
// registered).
void DUMP_DATA(const void *bytes, uint32_t count, void *textWindow);

struct DUMP_HANDLERS {
    void (*addString)(void *textWindow, const uint8_t *text);   // TW_ADD_STRING
};
extern DUMP_HANDLERS gDUMP_HANDLERS;
