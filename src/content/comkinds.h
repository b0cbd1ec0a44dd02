/*
 * comkinds.h -- the display texts of clip, material and container kinds
 * (string list 3357).
 *
 * Clip kinds 1 to 6 are entries 1 to 6; material kinds 1, 2 and 4 entries
 * 8, 9 and 10; container kinds 1, 3 and 5 entries 11, 12 and 13; any other
 * kind is entry 7.
 */
#pragma once
#include <cstdint>

constexpr int16_t KELDCOM_KIND_STR = 3357;

// text: length-prefixed, 256 bytes.
void KELDCOM_CLIPKIND_TO_TEXT(uint32_t kind, uint8_t *text);
void KELDCOM_MATEKIND_TO_TEXT(uint32_t kind, uint8_t *text);
void KELDCOM_CONTKIND_TO_TEXT(uint32_t kind, uint8_t *text);
