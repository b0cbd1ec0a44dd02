/*
 * uiplayers.h -- the media players as the application sees them: the
 * window storey's side of src/players.
 *
 * KELD_UI_PLAYERS_REGISTER fills the application's device picker
 * (gKELD_APPL_PLAYERS.mprDevicePicker) and the player layer's pickers in
 * its handler table (gMPR_UI_HANDLERS) once; main calls it after
 * KELD_PLAYERS_REGISTER. The engine folder cannot: it needs no symbol of
 * a folder with windows.
 */
#pragma once

void KELD_UI_PLAYERS_REGISTER(void);
