/*
 * mprmav.cpp -- player kind 7, "MAV-70": a player without a device behind
 * it. It takes commands on open clips and does nothing with them.
 */
#include "core/strings.h"
#include "players/mpr.h"
#include "players/mprkinds.h"

namespace {

constexpr uint16_t kKindMav = 7;
constexpr const char *kKindText = "MAV-70";
constexpr uint32_t kCapabilities = 0x63;
static_assert((MPR_CAP_PLAY | MPR_CAP_GOTO | MPR_CAP_OPEN_CLIPS | MPR_CAP_REWIND) == kCapabilities);

// _MPR_DEV_MAIN_MAV.
uint32_t mavMain(MPR_DEVICE *, int32_t selector, void *arg)
{
    switch (selector) {
    case MPR_SEL_OPEN:
    case MPR_SEL_CLOSE: return 1;
    case MPR_SEL_DESCRIBE: {
        auto *desc = static_cast<MPR_DESCRIPTION *>(arg);
        if (!desc) return 0;
        STR_C2P(kKindText, desc->kindText);
        desc->capabilities = kCapabilities;
        desc->recordBits = 0;
        desc->maxPlayClips = 0;
        desc->maxRecordClips = 0;
        return 1;
    }
    default: return 0;
    }
}

// _MPR_DEV_CONTROL_MAV.
uint32_t mavControl(MPR_DEVICE *d, MPR_ACTION *a)
{
    _MPR_DEV_CONTROL_END(d, a->clip ? MPR_OK : MPR_ERR_CLIP_NOT_OPEN, a->clipRef, nullptr, 0);
    return 1;
}

}  // namespace

extern const MPR_KIND_DESC gcMPR_KIND_MAV = {
    .kind = kKindMav, .name = "mav", .driver = {mavMain, mavControl}, .emulatorMain = nullptr,
};
