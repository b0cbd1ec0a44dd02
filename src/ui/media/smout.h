/*
 * smout.h -- the sound outputs' window part: the menu of output devices
 * (media/smout.h has the outputs).
 */
#pragma once

struct CPMENU;

// Appends one item per output device, in the order of their indexes: the
// device's name, its value the index + 1.
void SM_FILL_OUTPUT_MENU(CPMENU *menu);
