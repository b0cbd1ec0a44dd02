/*
 * templates.h -- STR_HAS_VALID_FORMAT: does a text have a given shape?
 *
 * A template is a length-prefixed string of literal characters and '%'
 * codes (the code letter in either case):
 *
 *   %%        a '%'
 *   %A        an ASCII letter; %A#X-Y: its upper-case form within X..Y
 *   %B        '0' or '1'
 *   %D        a decimal digit; %D#x-y: within the digits x..y
 *   %H, %O    a hexadecimal, an octal digit
 *   %W        a word character (letter, digit, '-')
 *   %S        a date separator: '-' or the locale's (DT_GETDATESEP)
 *   %N, %M, %T   a run of digits, word characters, text characters
 *             (word characters, '_', blank, apostrophe); #n-m bounds its
 *             length, else 1..256
 *   %V        a decimal number; %V#lo-hi bounds its value
 *
 * Other template characters match themselves, ignoring ASCII case. Blanks
 * in the text that a code or a literal other than a blank faces are
 * skipped (and deleted on request); trailing blanks are removed first.
 */
#pragma once
#include <cstdint>

// 1 when the whole text matches the whole template; 0 otherwise and for a
// null or empty template or text. The text may be tidied in place.
int32_t STR_HAS_VALID_FORMAT(const uint8_t *format, uint8_t *text, int32_t removeBlanks);
