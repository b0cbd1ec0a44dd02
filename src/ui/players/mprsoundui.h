/*
 * mprsoundui.h -- the sound player kind's settings dialog: the sound
 * channel settings of its kind area in the sound panels' "Settings:"
 * dialog (ui/media/smchan.h). KELD_UI_PLAYERS_REGISTER fills the kind's
 * handler (gMPR_SOUND_UI) with it.
 */
#pragma once
#include <cstdint>

#include "players/mprsound.h"

// Whether the dialog was confirmed (the area then holds its settings).
uint8_t MPR_SOUND_EDIT_SETUP(MPR_SOUND_AREA *area);
