/*
 * bamwatchw.h -- the message windows of the batch manager's restore
 * watches (batch/bamwatch.h): a message box with the watch's text, opened
 * when the watch starts and closed when its file is back.
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>

struct CPWIND;

// Fills gKELDBAM_WATCH_UI (KELD_UI_BATCH_REGISTER calls it).
void KELD_UI_BAM_WATCH_REGISTER(void);
// The box of a watch, null for none (tests).
CPWIND *_KELD_UI_BAM_WATCH_WINDOW(uint32_t id);
