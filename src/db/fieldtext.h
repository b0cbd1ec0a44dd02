/*
 * fieldtext.h -- field values as text and text as field values, for every
 * place that shows a value to a person or reads one typed or imported.
 *
 * A field with NTM_FIELD_F_TEXT_HOOK is first offered to the to-text hooks
 * (code 4); every text is first offered to the to-field hooks (code 5).
 * Otherwise the conversion is fixed by type (fieldtext.cpp lists it).
 * Texts are length-prefixed, at most 255 characters, Windows-1252.
 *
 * Signed types (5, 6) show as signed numbers; reading also takes the
 * unsigned text of the same bits. A password shows one bullet (0x95) per
 * character, never itself.
 */
#pragma once
#include <cstdint>

#include "db/cursor.h"

// String list: 1 false, 2 true, 3 the placeholder of blob fields.
constexpr int16_t NTM_FIELD_STR_LIST = 9203;
enum : int16_t {
    NTM_FIELD_STR_FALSE = 1,
    NTM_FIELD_STR_TRUE = 2,
    NTM_FIELD_STR_BLOB = 3,
};
constexpr uint8_t NTM_PASSWORD_BULLET = 0x95;

// 0 (text emptied) when the data is null or the cursor lacks the field.
int32_t NTM_CURS_FIELD_DATA_TO_STRING(NTM_CURS *c, uint32_t fieldId, const void *data, uint8_t *text);
// A field of a record of a list (sel 0 the record list); "-" when the
// record or field is missing or the field is not filled. Always 1.
int32_t NTM_CURS_DATA_TO_STRING(NTM_CURS *c, int32_t sel, uint32_t fieldId, uint32_t index, uint8_t *text);
// 0 when data is null or the field is missing; else 1 (types without a
// text form leave the data untouched).
int32_t NTM_CURS_STRING_TO_FIELD_DATA(NTM_CURS *c, uint32_t fieldId, const uint8_t *text, void *data);
