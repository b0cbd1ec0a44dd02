/*
 * srs422aprefs.cpp -- SRS422A_EDIT_PREFS (see srs422aprefs.h).
 */
#include "ui/devices/srs422aprefs.h"

#include "commui/hostsel.h"
#include "core/strings.h"

int32_t SRS422A_EDIT_PREFS(SRS422A_PREFS *prefs)
{
    if (!prefs) return 0;
    uint8_t prompt[64];
    STR_C2P("Select VTR Connection", prompt);
    return CLS_SELECT_HOST(&prefs->adr, prompt) == 1 ? 1 : 0;
}
