/*
 * uievents.h -- the event manager as the application sees it: the window
 * storey's side of src/events.
 *
 * KELD_UI_EVENTS_REGISTER fills the engine's table of its windows
 * (gKELDEVM_UI: a rundown opened from its record opens the playlist
 * window), the batch windows and the sequences' monitor windows
 * (gKELDEVM_BATCH_UI, gKELDEVM_SEQ_UI); main calls it after
 * KELDEVM_REGISTER.
 */
#pragma once

void KELD_UI_EVENTS_REGISTER(void);
