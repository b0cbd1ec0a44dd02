/*
 * fwbus.cpp -- the DV bus chosen by the settings.
 */
#include "media/fwbus.h"

#include <cstring>

#include "core/msgqueue.h"
#include "core/prefs.h"

const uint8_t gcFWDV_BUS_PREFS_KEY[] = "\x0B" "KELD DV Bus";

namespace {
bool sChosen = false;

void report(const char *text, int32_t code)
{
    CP_CORE_MESSAGEC(text, code, nullptr, "FWDV", 0, CP_MSG_LEVEL_ERROR);
}
}  // namespace

const DVBUS_BACKEND *FWDV_BUS_CHOOSE(void)
{
    if (sChosen) return gDVBUS;
    sChosen = true;
    DVBUS_SET_REPORT(report);
    char text[32] = {};
    // The application's settings folder, else the preferences folder itself.
    CP_FSSPEC folder;
    const CP_FSSPEC *where = FT_GET_SETTINGS_FOLDER(&folder) ? &folder : nullptr;
    if (FT_PREFS_READ(text, sizeof text - 1, gcFWDV_BUS_PREFS_KEY, nullptr, 0, nullptr, where) <= 0) text[0] = 0;
    // A text file may end in a line break.
    text[strcspn(text, "\r\n")] = 0;
    return DVBUS_USE_NAMED(text);
}

void FWDV_BUS_FORGET(void)
{
    sChosen = false;
}
