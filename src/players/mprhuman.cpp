/*
 * mprhuman.cpp -- the human-operated VTR (kind 15): Play, Stop and Still
 * each become a question to an operator, who does it by hand and answers
 * done or failed. The question window belongs to the window storey
 * (gMPR_UI_HANDLERS.humanAsk); without it the kind takes no command and
 * the layer fails each with -1.
 *
 * A question lasts as long as its command: the player stays busy until
 * the answer. A window closed without an answer (its close box, or Abort
 * closing it) ends the command with -1, so the player is free again.
 */
#include "core/datetext.h"
#include "core/strings.h"
#include "core/tools.h"
#include "players/mpr.h"
#include "players/mprstat.h"

namespace {

constexpr uint16_t kKind = 15;
constexpr int16_t kAskSound = 4200;
constexpr uint32_t kTwoMinutes = 0x00020000;   // 00:02:00:00

uint32_t humanMain(MPR_DEVICE *d, int32_t selector, void *argument)
{
    switch (selector) {
    case MPR_SEL_OPEN:
    case MPR_SEL_CLOSE:
    case MPR_SEL_EDIT_SETUP:   // nothing of its own to edit
        return 1;
    case MPR_SEL_DEFAULT_SETUP: {
        auto *s = static_cast<MPR_DEVICE_SETUP *>(argument);
        for (uint32_t i : {MPR_GS_PLAY_LATENCY, MPR_GS_SEARCH_DURATION, MPR_GS_REC_START_LATENCY,
                           MPR_GS_REC_STOP_LATENCY})
            s->general.value[i] = kTwoMinutes;
        return 1;
    }
    case MPR_SEL_DESCRIBE: {
        auto *desc = static_cast<MPR_DESCRIPTION *>(argument);
        desc->features = MPR_FEAT_EJECT;
        desc->capabilities = MPR_CAP_PLAY | MPR_CAP_GOTO;
        desc->recordBits = MPR_REC_RECORDS;
        STR_C2P("VTR Operated by a Human being", desc->kindText);
        return 1;
    }
    case MPR_SEL_IMMEDIATE:
        if (gMPR_UI_HANDLERS.humanClose) gMPR_UI_HANDLERS.humanClose(d);
        return 1;
    default:
        return 0;
    }
}

// The question window, titled with the time it was asked; 1 when it opened.
uint32_t ask(MPR_ACTION *a, MPR_DEVICE *d, const char *request)
{
    if (!gMPR_UI_HANDLERS.humanAsk) return 0;
    uint8_t title[256], part[64], text[96];
    STR_C2P("Human Operated VTR Request [", title);
    STR_C2P("HH:MM:SS - ddd dd/mm", part);
    uint8_t when[64];
    CPT_TO_FORMAT_STRING(nullptr, part, when);
    STR_ADD(title, when);
    STR_C2P("]", part);
    STR_ADD(title, part);
    STR_C2P(request, text);
    if (!gMPR_UI_HANDLERS.humanAsk(d, a, title, text)) return 0;
    if (gCP_TOOLS_HANDLERS.playSound) gCP_TOOLS_HANDLERS.playSound(kAskSound);
    return 1;
}

uint32_t humanControl(MPR_DEVICE *d, MPR_ACTION *a)
{
    switch (a->command) {
    case MPR_CMD_PLAY:
        return ask(a, d, "Please put the VTR in PLAY mode...");
    case MPR_CMD_STOP:
        return ask(a, d, "Please put the VTR in STOP mode...");
    case MPR_CMD_STILL:
        return ask(a, d, "Please put the VTR in PAUSE mode...");
    default:
        return 0;
    }
}

}  // namespace

int32_t _MPR_DEV_HUMAN_ANSWER(MPR_ACTION *action, MPR_DEVICE *device, int32_t answer)
{
    if (!_MPR_DEV_EXISTS(device) || !_MPR_ACTION_EXISTS(action) || device->current != action || !action->running)
        return 0;
    int32_t result = MPR_ERR_FAILED;
    if (answer == MPR_HUMAN_DONE) {
        const uint16_t cmd = action->command;
        _MPR_DEV_MODIFY_STATUS(device, 0, MPR_TR_PLAYING, cmd == MPR_CMD_PLAY);
        _MPR_DEV_MODIFY_STATUS(device, 0, MPR_TR_STILL, cmd == MPR_CMD_STILL);
        result = MPR_OK;
    } else if (answer == MPR_HUMAN_FAILED) {
        result = MPR_ERR_VTR;
    }
    return _MPR_DEV_CONTROL_END(device, result, action->clipRef, nullptr, 0);
}

extern const MPR_KIND_DESC gMPR_KIND_HUMAN = {
    .kind = kKind,
    .name = "human-operated VTR",
    .driver = {humanMain, humanControl},
    .emulatorMain = nullptr,
};
