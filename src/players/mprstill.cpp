/*
 * mprstill.cpp -- the still player (kind 4): a placeholder that describes
 * itself and holds no clips. Every command ends at once, with 0 when it
 * names an open clip (there never is one) and -333 otherwise; Open Clip
 * (Play) ends with -327 in the layer, which admits no open clip.
 */
#include "core/strings.h"
#include "players/mpr.h"

namespace {

constexpr uint16_t kKind = 4;

uint32_t stillMain(MPR_DEVICE *, int32_t selector, void *argument)
{
    switch (selector) {
    case MPR_SEL_OPEN:
    case MPR_SEL_CLOSE:
        return 1;
    case MPR_SEL_DESCRIBE: {
        auto *desc = static_cast<MPR_DESCRIPTION *>(argument);
        desc->capabilities = MPR_CAP_PLAY | MPR_CAP_GOTO | MPR_CAP_OPEN_CLIPS | MPR_CAP_REWIND;   // 0x63
        desc->recordBits = 0;
        desc->maxPlayClips = 0;
        desc->maxRecordClips = 0;
        STR_C2P("MAV-70", desc->kindText);
        return 1;
    }
    default:
        return 0;
    }
}

uint32_t stillControl(MPR_DEVICE *d, MPR_ACTION *a)
{
    _MPR_DEV_CONTROL_END(d, a->clip ? MPR_OK : MPR_ERR_CLIP_NOT_OPEN, a->clipRef, nullptr, 0);
    return 1;
}

}  // namespace

extern const MPR_KIND_DESC gMPR_KIND_STILL = {
    .kind = kKind,
    .name = "still",
    .driver = {stillMain, stillControl},
    .emulatorMain = nullptr,
};
