/*
 * devices.h -- the device control protocols as the program's start-up
 * sees them.
 *
 * KELD_DEVICES_REGISTER fills every table of a lower folder that this
 * folder answers; main calls it after KELD_MEDIA_REGISTER. No other file
 * of this folder fills a lower table.
 */
#pragma once

void KELD_DEVICES_REGISTER(void);
