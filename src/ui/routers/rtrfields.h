/*
 * rtrfields.h -- the routers' dialogs' number fields: an integer field
 * made on a user item with its label and range, and its value read and
 * set as a signed number.
 */
#pragma once
#include <cstdint>

struct CPWIND;

struct RTR_NUMBER_FIELD {
    int16_t element;
    const char *label;
    double minimum, maximum;
};

// A one-line integer field on the element, showing value.
void RTR_NUMBER_MAKE(CPWIND *w, const RTR_NUMBER_FIELD &field, int32_t value);
int32_t RTR_NUMBER_OF(CPWIND *w, int16_t element);
void RTR_NUMBER_SET(CPWIND *w, int16_t element, int32_t value);
// c as a length-prefixed string in buf (256 bytes at most); buf.
const uint8_t *RTR_PSTR(const char *c, uint8_t *buf);
