/*
 * rtrfields.cpp -- the routers' dialogs' number fields (see rtrfields.h).
 */
#include "ui/routers/rtrfields.h"

#include "controls/textfield.h"
#include "core/strings.h"
#include "gui/elemvalue.h"

// Makes an integer field with its label and range and moves its value in and out as a signed
// 32-bit number.
void RTR_NUMBER_MAKE(CPWIND *w, const RTR_NUMBER_FIELD &f, int32_t value)
{
    uint8_t label[256];
    N_TN_INIT(nullptr, w, uint32_t(f.element), RTR_PSTR(f.label, label), N_TN_K_INT, N_TN_O_SINGLE, nullptr, nullptr, 0,
              f.minimum, f.maximum);
    RTR_NUMBER_SET(w, f.element, value);
}

int32_t RTR_NUMBER_OF(CPWIND *w, int16_t element)
{
    // Starts at 0, so an element that supplies nothing reads as 0.
    int32_t v = 0;
    CP_ELEMENT_GETVAL_BY_TYPE(w, uint32_t(element), CP_VT_S32, &v);
    return v;
}

void RTR_NUMBER_SET(CPWIND *w, int16_t element, int32_t value)
{
    CP_ELEMENT_SETVAL_BY_TYPE(w, uint32_t(element), CP_VT_S32, &value);
}

// Returns buf so that it can be written straight into a call's arguments; buf must live as long as
// the string is used.
const uint8_t *RTR_PSTR(const char *c, uint8_t *buf)
{
    STR_C2P(c, buf);
    return buf;
}
