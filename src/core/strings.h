/*
 * strings.h -- STR_: length-prefixed and zero-terminated strings.
 *
 * A length-prefixed string is one length byte (0..255) and that many 8-bit
 * characters; a full one needs 256 bytes (STR255). Record fields hold
 * shorter ones: write into them with the _MAX operations and the field's
 * character capacity. Names ending in C take zero-terminated strings
 * (shorter than 32,768 characters); _CASE marks the case-sensitive form.
 *
 * The operations fix no character set, except the UTF-16 conversions,
 * which read and write Windows Latin 1 (code page 1252).
 *
 * Unless said otherwise, dst and src must not be null; dst and src may be
 * the same string.
 */
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/types.h"

// Copying, appending and parts.
void STR_COPY(uint8_t *dst, const uint8_t *src);
void STR_ADD(uint8_t *dst, const uint8_t *src);   // refused when over 255
void STR_COPY_MAX(uint8_t *dst, const uint8_t *src, uint32_t max);
void STR_ADD_MAX(uint8_t *dst, const uint8_t *src, uint32_t max);
void STR_LEFT(uint8_t *dst, const uint8_t *src, uint32_t n);
void STR_RIGHT(uint8_t *dst, const uint8_t *src, uint32_t n);
void STR_PART(uint8_t *dst, const uint8_t *src, uint32_t offset, uint32_t n);
uint8_t STR_LEN(const uint8_t *s);
void STR_STRIP_CHAR(uint8_t *s, uint8_t c);

// STR_CLEANUP_EXTENDED flags: trims run first (one character per pass, in
// this order), then STR_CLEAN_WORDPART, then STR_CLEAN_CAPITALIZE.
enum : uint32_t {
    STR_CLEAN_CAPITALIZE    = 1,     // each run of letters: Upper, then lower
    STR_CLEAN_TRAIL_BLANK   = 2,     // trailing blank or zero byte
    STR_CLEAN_TRAIL_CRLF    = 4,     // trailing CR or LF
    STR_CLEAN_WORDPART      = 8,     // keep only CHAR_IS_WORDPART characters
    STR_CLEAN_LEAD_BLANK    = 16,
    STR_CLEAN_TRAIL_TAB     = 32,
    STR_CLEAN_LEAD_CRLF     = 64,
    STR_CLEAN_LEAD_TAB      = 128,
};
void STR_CLEANUP_EXTENDED(uint8_t *s, uint32_t flags);   // null: nothing

// Zero-terminated strings.
uint16_t STR_LENC(const char *s);
void STR_P2C(const uint8_t *src, char *dst);           // dst: 256 bytes
void STR_C2P(const char *src, uint8_t *dst);           // first 255 characters
void STR_C2P_MAX(const char *src, uint8_t *dst, uint32_t max);   // max 0: 255
void STR_COPYC(char *dst, const char *src);
void STR_ADDC(char *dst, const char *src);
void STR_ADDP2C(char *dst, const uint8_t *src);
// The same bounded by dst's size in bytes (terminator included): as much
// as fits is written and always terminated; 1 when all of src fitted.
int32_t STR_COPYC_CAP(char *dst, const char *src, size_t cap);
int32_t STR_ADDC_CAP(char *dst, const char *src, size_t cap);
int32_t STR_ADDP2C_CAP(char *dst, const uint8_t *src, size_t cap);

// Bridges to std::string for code that builds texts: the characters of a
// length-prefixed string (empty for null), and the first max (at most 255)
// bytes of a std::string as a length-prefixed one, cut without a mark.
std::string STR_TEXT(const uint8_t *s);
void STR_SET_TEXT(uint8_t *dst, const std::string &s, uint32_t max);

// Text buffers: a pointer block holding characters alone; buffer is the
// address of its variable (a null variable starts a new buffer). 1/0.
int32_t STR_BUF_ADD_BUF(void *buffer, const void *bytes, uint32_t count);
int32_t STR_BUF_ADD_STRC(void *buffer, const char *s);
int32_t STR_BUF_ADD_STR(void *buffer, const uint8_t *s);

// Comparison: -1, 0, 1. Folded: 'a'..'z' and bytes above 191 lose 0x20.
int32_t STR_COMPARE(const uint8_t *a, const uint8_t *b);
int32_t STR_COMPARE_CASE(const uint8_t *a, const uint8_t *b);
int32_t STR_COMPAREC(const char *a, const char *b);
int32_t STR_COMPAREC_CASE(const char *a, const char *b);
int32_t STR_COMPARE_BEGIN(const uint8_t *a, const uint8_t *b);       // 0: b begins with a
int32_t STR_COMPARE_BEGIN_CASE(const uint8_t *a, const uint8_t *b);
int32_t STR_COMPARE_END(const uint8_t *a, const uint8_t *b);         // 0: b ends with a
int32_t STR_COMPARE_END_CASE(const uint8_t *a, const uint8_t *b);

// Search. STR_INSTR: 1-based position of needle in haystack, 0 absent.
int32_t STR_INSTR(const uint8_t *needle, const uint8_t *haystack);
int32_t STR_INSTR_CASE(const uint8_t *needle, const uint8_t *haystack);

// Kinds of text for STR_FIND_PATTERN.
enum : int32_t {
    STR_KIND_C     = 0,   // zero-terminated
    STR_KIND_P     = 1,   // length-prefixed: results index its bytes
    STR_KIND_BLOCK = 2,   // pointer block, length = block size
};
int32_t STR_FIND_PATTERN(const void *text, int32_t start, int32_t textKind, const void *pattern,
                         int32_t patternKind, int32_t caseSensitive);

// Characters: only the low byte counts; ASCII classes.
int32_t CHAR_IS_NUMBER(int32_t c);
int32_t CHAR_IS_BIN(int32_t c);
int32_t CHAR_IS_OCT(int32_t c);
int32_t CHAR_IS_HEX(int32_t c);
int32_t CHAR_IS_UPPER(int32_t c);
int32_t CHAR_IS_LOWER(int32_t c);
int32_t CHAR_IS_ALPHA(int32_t c);
int32_t CHAR_IS_WORDPART(int32_t c);
int32_t CHAR_IS_TEXTPART(int32_t c);
int32_t CHAR_IS_VALID(int32_t c);
uint8_t CHAR_TO_UPPER(int32_t c);
uint8_t CHAR_TO_LOWER(int32_t c);

// Resource strings. GETRESSTR fills gSTRINGBUF (GETRESSTR2 gSTRINGBUF2)
// with string `index` (1-based) of the string list `listId`, or an empty
// string; the next fetch overwrites it. Main thread only.
extern STR255 gSTRINGBUF;
extern STR255 gSTRINGBUF2;
uint8_t *GETRESSTR(int16_t listId, int16_t index);
uint8_t *GETRESSTR2(int16_t listId, int16_t index);
// String list data: a big-endian u16 count, then the strings back to back.
const uint8_t *GETINDSTR(const void *data, int16_t index);

// UTF-16 conversions, Windows Latin 1 inside. A text that cannot be
// converted gives 0 and an empty string in dst.
constexpr uint32_t gMacCodePage = 0x0500;
enum : uint32_t { STR_UNI_F_LOSSY = 4 };
int32_t STR_UNI_STR2UNI(const uint8_t *src, uint16_t *dst);   // dst: length + 1
int32_t STR_UNI_STRC2UNI(const char *src, uint32_t count, uint16_t *dst, uint32_t capacity);
int32_t STR_UNI_UNI2STR(const uint16_t *src, uint8_t *dst, uint32_t max);   // dst: max + 1
int32_t STR_UNI_UNI2CSTR(const uint16_t *src, uint32_t count, char *dst, uint32_t flags,
                         uint8_t loss);   // dst: count + 1
