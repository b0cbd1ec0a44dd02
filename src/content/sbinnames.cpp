/*
 * sbinnames.cpp -- smart-bin operators and date matches by name.
 */
#include "content/sbinnames.h"

#include "core/resources.h"

namespace {
constexpr int16_t kUnknownOperator = 9;
constexpr int16_t kFirstDateMatch = 23;   // date matches 0..6: entries 23..29
constexpr uint32_t kDateMatches = 7;
}  // namespace

// Codes 1 to 8 take the list entry of the same number; 9 and 10 take 33 and 34, entry 9 being the
// unknown operator's name. Loops over the table stop at code 0, so no operator may use it.
const KELDCOM_SBIN_OPER_ROW gKELDCOM_SBIN_OPER[] = {
    {1, 1, 0x3F}, {2, 2, 0x3F}, {3, 3, 0x01}, {4, 4, 0x01},   {5, 5, 0x01}, {6, 6, 0x06},
    {7, 7, 0x06}, {8, 8, 0x06}, {9, 33, 0x17}, {10, 34, 0x17}, {0, 0, 0},
};

void KELDCOM_SBIN_OPER_NAME(uint32_t code, uint8_t *text)
{
    int16_t index = kUnknownOperator;
    for (const KELDCOM_SBIN_OPER_ROW *r = gKELDCOM_SBIN_OPER; r->code; r++)
        if (r->code == code) index = int16_t(r->name);
    GET_IND_STRING(text, KELDCOM_SBIN_STR, index);
}

void KELDCOM_SBIN_DTCALC_NAME(uint32_t code, uint8_t *text)
{
    // Emptied first, so that a code of 7 or more leaves an empty string.
    text[0] = 0;
    if (code < kDateMatches) GET_IND_STRING(text, KELDCOM_SBIN_STR, int16_t(kFirstDateMatch + code));
}
