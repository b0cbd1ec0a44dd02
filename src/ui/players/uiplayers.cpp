/*
 * uiplayers.cpp -- the folder's one register function.
 */
#include "ui/players/uiplayers.h"

#include "app/appl.h"
#include "players/mpr.h"
#include "ui/players/mprask.h"
#include "ui/players/mprpick.h"

void KELD_UI_PLAYERS_REGISTER(void)
{
    gKELD_APPL_PLAYERS.mprDevicePicker = [](uint8_t *name) { return MPR_DEVICE_PICKER(nullptr, name, nullptr, 0); };
    gMPR_UI_HANDLERS.filePicker = MPR_FILE_PICKER;
    gMPR_UI_HANDLERS.chooseClip = MPR_CHOOSE_CLIP;
    gMPR_UI_HANDLERS.devicePicker = MPR_DEVICE_PICKER;
    gMPR_UI_HANDLERS.humanAsk = _MPR_DEV_HUMAN_ASK;
    gMPR_UI_HANDLERS.humanClose = [](MPR_DEVICE *d) { MPR_HUMAN_CLOSE(d->setup.deviceId); };
    gMPR_UI_HANDLERS.questionsClose = MPR_HUMAN_CLOSE_ALL;
    gMPR_UI_HANDLERS.panesDeviceRemoved = [](MPR_DEVICE *d) { MPR_HUMAN_CLOSE(d->setup.deviceId); };
}
