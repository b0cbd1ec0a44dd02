/*
 * vdcpprefs.cpp -- _VDCP_EDIT_PREFS_HOOK (see vdcpprefs.h).
 */
#include "ui/devices/vdcpprefs.h"

#include "commui/hostsel.h"

int32_t _VDCP_EDIT_PREFS_HOOK(VDCP_PREFS *prefs)
{
    static const uint8_t kPrompt[] = "\x17" "Select VDCP Connection:";
    return prefs && CLS_SELECT_HOST(&prefs->adr, kPrompt) == 1 ? 1 : 0;
}
