/*
 * omneonui.h -- the media-server link's three questions (players/omneon.h):
 * KELD_UI_PLAYERS_REGISTER hands them to gOMNEON_EDIT_PREFS_WIND.
 *
 * "Director Name/IP?:", "Player Name?:" and "Player Path?:", one after the
 * other, each on its field of the prefs (63 characters at most); a
 * question cancelled keeps its field.
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>

// 1.
int32_t _OMNEON_EDIT_PREFS_WIND(uint8_t *prefs);
