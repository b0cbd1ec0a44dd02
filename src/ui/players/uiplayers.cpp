/*
 * uiplayers.cpp -- the folder's one register function.
 */
#include "ui/players/uiplayers.h"

#include "app/appl.h"
#include "players/mpr.h"
#include "ui/players/mprpick.h"
#include "ui/players/mprqt.h"
#include "ui/players/mprsoundui.h"
#include "ui/players/mprtext.h"

void KELD_UI_PLAYERS_REGISTER(void)
{
    gKELD_APPL_PLAYERS.mprDevicePicker = [](uint8_t *name) { return MPR_DEVICE_PICKER(nullptr, name, nullptr, 0); };
    gMPR_UI_HANDLERS.filePicker = MPR_FILE_PICKER;
    gMPR_UI_HANDLERS.chooseClip = MPR_CHOOSE_CLIP;
    gMPR_UI_HANDLERS.devicePicker = MPR_DEVICE_PICKER;
    MPR_KIND_REGISTER(&gcMPR_KIND_QT);
    MPR_KIND_REGISTER(&gcMPR_KIND_TEXT);
    gMPR_SOUND_UI.editSetup = MPR_SOUND_EDIT_SETUP;
}
