/*
 * mprsoundui.cpp -- the sound player kind's settings dialog (see mprsoundui.h).
 */
#include "ui/players/mprsoundui.h"

#include <cstddef>

#include "ui/media/smchan.h"

// The kind area is the sound channel settings, as they lie in memory.
static_assert(sizeof(SM_CHANNEL_SETTINGS) == sizeof(MPR_SOUND_AREA) &&
              offsetof(SM_CHANNEL_SETTINGS, capture) == offsetof(MPR_SOUND_AREA, record));

uint8_t MPR_SOUND_EDIT_SETUP(MPR_SOUND_AREA *area)
{
    if (!area) return 0;
    SM_CHANNEL_SETTINGS s{};
    s.deviceIndex = area->outputChannel;
    s.capture = area->record;
    if (!SM_CHANNEL_PREFS(&s)) return 0;
    area->outputChannel = s.deviceIndex;
    area->record = s.capture;
    return 1;
}
