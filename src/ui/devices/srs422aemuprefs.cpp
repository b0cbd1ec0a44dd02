/*
 * srs422aemuprefs.cpp -- SRS422A_EMU_EDIT_PREFS_DIALOG (see srs422aemuprefs.h).
 */
#include "ui/devices/srs422aemuprefs.h"

#include "commui/hostsel.h"
#include "core/strings.h"

int32_t SRS422A_EMU_EDIT_PREFS_DIALOG(SRS422A_EMU_PREFS *prefs)
{
    if (!prefs) return 0;
    uint8_t prompt[64];
    STR_C2P("Select VTR Emu Connection", prompt);
    CLS_SELECT_HOST(&prefs->adr, prompt);
    STR_C2P("Select VTR Slave Connection", prompt);
    prefs->slaveConfigured = CLS_SELECT_HOST(&prefs->slave, prompt) == 1 ? 1 : 0;
    return 1;
}
