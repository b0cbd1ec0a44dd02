/*
 * mstreamui.h -- the media stream player's settings dialog 4207
 * (players/mprstream.h): KELD_UI_PLAYERS_REGISTER hands it to
 * gMPR_MSTREAM_UI.
 *
 * Items: 3 the source pop-up (menu 4206: 1 sound input, 2 media capture),
 * 7 the static text "Settings:", 5 the sound input's settings (ACAP_CONFIG),
 * 6 the media capture's (MCAP_CONFIG). 1 OK stores the source and what the
 * two settings dialogs confirmed; 2 Cancel nothing.
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>

#include "gui/wind.h"
#include "players/mprstream.h"

constexpr int32_t MPR_MSTREAM_DLOG = 4207;
constexpr uint32_t MPR_MSTREAM_DLOG_KIND = 16;
constexpr int16_t MPR_MSTREAM_SOURCE_MENU = 4206;
enum : uint16_t {
    MPR_MSTREAM_E_OK = 1,
    MPR_MSTREAM_E_CANCEL = 2,
    MPR_MSTREAM_E_SOURCE = 3,
    MPR_MSTREAM_E_SOUND = 5,
    MPR_MSTREAM_E_MEDIA = 6,
    MPR_MSTREAM_E_SETTINGS = 7,
};
// The source pop-up's items.
enum : uint16_t {
    MPR_MSTREAM_ITEM_SOUND_INPUT = 1,
    MPR_MSTREAM_ITEM_MEDIA_CAPTURE = 2,
};

// The dialog on the kind area: 1 when confirmed.
int32_t _MPR_MSTREAM_EDIT_SETUP(MPR_MSTREAM_AREA *area);
uint32_t _MPR_MSTREAM_EDIT_HOOK(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e, uintptr_t b,
                                void *user);
