/*
 * text1252.h -- Windows Latin 1 (code page 1252) <-> UTF-8.
 *
 * Texts inside the system are 8-bit Windows Latin 1; Linux shows and
 * returns UTF-8 (file names, the terminal, the clipboard). These convert at
 * that boundary and never guess: a byte the code page leaves undefined
 * (0x81, 0x8D, 0x8F, 0x90, 0x9D), a malformed UTF-8 sequence or a character
 * outside the code page makes the conversion fail.
 */
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

// Appends the UTF-8 form of n Latin-1 bytes to out; false (out unchanged)
// when a byte is undefined in the code page.
bool PLAT_1252_TO_UTF8(const uint8_t *s, size_t n, std::string &out);
// Appends the Latin-1 bytes of n bytes of UTF-8 to out; false (out
// unchanged) for malformed UTF-8 or a character the code page lacks.
bool PLAT_UTF8_TO_1252(const char *s, size_t n, std::string &out);

// One character: the Unicode code point of a code-page byte, or -1 for an
// undefined byte; the byte of a code point, or -1 when the code page
// lacks it.
int32_t PLAT_1252_TO_UNI(uint8_t b);
int32_t PLAT_UNI_TO_1252(uint32_t c);
// Appends the UTF-8 form of a code point of the basic plane to out.
void PLAT_UNI_TO_UTF8(uint32_t c, std::string &out);
