/*
 * sbinnames.h -- the operators of smart-bin filter rows and the names of
 * a row's operator ('FLTR'.'MODE') and date match ('FLTR'.'DATS'), from
 * string list 3350.
 */
#pragma once
#include <cstdint>

constexpr int16_t KELDCOM_SBIN_STR = 3350;

// One operator: its code, its name's entry in list 3350 and the property
// classes it applies to. gKELDCOM_SBIN_OPER ends with a row of zeros.
struct KELDCOM_SBIN_OPER_ROW {
    uint16_t code;
    uint16_t name;
    uint16_t classes;
};
extern const KELDCOM_SBIN_OPER_ROW gKELDCOM_SBIN_OPER[];

// text: length-prefixed, 256 bytes. An operator not in the table shows
// the unknown operator's name; a date match outside 0..6 nothing.
void KELDCOM_SBIN_OPER_NAME(uint32_t code, uint8_t *text);
void KELDCOM_SBIN_DTCALC_NAME(uint32_t code, uint8_t *text);
