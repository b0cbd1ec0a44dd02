/*
 * mprcd.cpp -- the CD player kind (3), "CD-ROM Audio Player": one audio
 * CD reader (cdreader.h) as a player whose clips are the disc's tracks.
 *
 * Kind area: u16 drive number (big-endian when stored; 0 or 1 the first
 * drive holding an audio CD). The device's kindPtr[0] is the reader.
 *
 * The reader's messages become the player's status: a disc in or out
 * clears or sets "no medium"; playing, paused and stopped set the
 * transport bits; the positions go to the status's position and reference
 * time. Every command the kind takes ends with 0, or -329 when the reader
 * failed it.
 */
#include <algorithm>
#include <cstring>
#include <vector>

#include "core/byteorder.h"
#include "core/memory.h"
#include "core/setrec.h"
#include "core/strings.h"
#include "players/cdreader.h"
#include "players/mprkinds.h"
#include "players/mprstat.h"

namespace {

// Reported in the description below; begin refuses an Open Clip (Play) once this many play clips
// are open.
constexpr uint16_t kMaxPlay = 20;
// Listed clips carry the track flag because Open Clip (Play) refuses a specification without it.
constexpr uint32_t kTrackTimeFlags = MPR_CLIP_T_TRACK | MPR_CLIP_T_OUT | MPR_CLIP_T_IN;   // 19
constexpr uint32_t kListedFlags = MPR_CLIP_F_MATERIAL | MPR_CLIP_F_CLIP_NUMBER;           // 6

// Null before a successful open and again after close.
CD_AUDIO_PLAYER *reader(const MPR_DEVICE *d) { return static_cast<CD_AUDIO_PLAYER *>(d->kindPtr[0]); }

uint16_t driveOf(const MPR_DEVICE *d)
{
    uint16_t v;
    memcpy(&v, d->setup.kindArea, sizeof v);
    return v;
}

// n starts at 0, so when the reader delivers no count the disc counts as having no tracks and
// every open is refused.
uint8_t trackCount(CD_AUDIO_PLAYER *r)
{
    uint8_t n = 0;
    CD_AUDIO_GET_PROPERTY(r, CD_AUDIO_P_TRACKS, &n);
    return n;
}

// The reader's callback. refcon is the device pointer that cdMain passed at open, and each message
// only edits that device's status.
int32_t hook(CD_AUDIO_PLAYER *, int32_t message, const void *data, uintptr_t refcon)
{
    auto *d = reinterpret_cast<MPR_DEVICE *>(refcon);
    // Must come first: a message for a player that is already gone would otherwise write through a
    // stale pointer.
    if (!_MPR_DEV_EXISTS(d)) return 0;
    uint32_t word = 0;
    switch (message) {
    case CD_AUDIO_MSG_INSERTED: _MPR_DEV_MODIFY_DEV_STATUS(d, MPR_DS_NO_MEDIUM, 0); break;
    case CD_AUDIO_MSG_REMOVED: _MPR_DEV_MODIFY_DEV_STATUS(d, MPR_DS_NO_MEDIUM, 1); break;
    case CD_AUDIO_MSG_AUDIO_STATUS:
        memcpy(&word, data, sizeof word);
        // Playing and still exclude each other, so setting one bit goes with clearing the other.
        if (word == CD_AUDIO_PLAYING) {
            _MPR_DEV_MODIFY_STATUS(d, 0, MPR_TR_PLAYING, 1);
            _MPR_DEV_MODIFY_STATUS(d, 0, MPR_TR_STILL, 0);
        } else if (word == CD_AUDIO_PAUSED) {
            _MPR_DEV_MODIFY_STATUS(d, 0, MPR_TR_STILL, 1);
            _MPR_DEV_MODIFY_STATUS(d, 0, MPR_TR_PLAYING, 0);
        } else {
            // Played out or stopped: neither playing nor still any more.
            _MPR_DEV_MODIFY_STATUS(d, 0, MPR_TR_PLAYING | MPR_TR_STILL, 0);
        }
        break;
    // The position is copied as it comes and the status marked changed by hand, since no modify
    // function is involved here.
    case CD_AUDIO_MSG_TRACK_POS:
        memcpy(&d->status.position, data, sizeof d->status.position);
        d->statusChanged = 1;
        break;
    case CD_AUDIO_MSG_DISC_POS:
        memcpy(&d->status.reference, data, sizeof d->status.reference);
        d->statusChanged = 1;
        break;
    default: break;
    }
    return 0;
}

uint32_t cdMain(MPR_DEVICE *d, int32_t selector, void *argument)
{
    switch (selector) {
    case MPR_SEL_OPEN:
        // Drive 0 is raised to 1, so 0 and 1 open the same drive while 2 stays 2. The device
        // pointer goes along as refcon for the hook.
        d->kindPtr[0] = CD_AUDIO_INIT(hook, std::max<uint16_t>(driveOf(d), 1), 0, reinterpret_cast<uintptr_t>(d));
        return d->kindPtr[0] ? 1 : 0;
    case MPR_SEL_CLOSE:
        CD_AUDIO_KILL(reader(d));
        // Cleared so that reader() cannot hand out the reader that was just killed.
        d->kindPtr[0] = nullptr;
        return 1;
    case MPR_SEL_IDLE:
        CD_AUDIO_IDLE(reader(d));
        return 0;
    case MPR_SEL_DEFAULT_SETUP: {
        auto *s = static_cast<MPR_DEVICE_SETUP *>(argument);
        if (!s) return 0;
        const uint16_t first = 1;
        memcpy(s->kindArea, &first, sizeof first);
        return 1;
    }
    case MPR_SEL_DESCRIBE: {
        auto *desc = static_cast<MPR_DESCRIPTION *>(argument);
        desc->features = MPR_FEAT_CLIP_CHOOSER | MPR_FEAT_EJECT;   // 0x11
        desc->capabilities = MPR_CAP_PLAY | MPR_CAP_GOTO | MPR_CAP_OPEN_CLIPS | MPR_CAP_STEP | MPR_CAP_FILES;   // 0x323
        // Without record bits begin makes no clip for Open Clip (Record); the command reaches the
        // default case of cdControl and is refused there.
        desc->recordBits = 0;
        desc->maxPlayClips = kMaxPlay;
        desc->maxRecordClips = 0;
        STR_C2P("CD-ROM Audio Player", desc->kindText);
        return 1;
    }
    default:
        return 0;
    }
}

// Returns 1 when the command was taken and 0 when the kind does not know it, in which case begin's
// caller fails the action with -1. Commands taken here end before the function returns, so the
// action must already be the device's current one.
uint32_t cdControl(MPR_DEVICE *d, MPR_ACTION *a)
{
    CD_AUDIO_PLAYER *r = reader(d);
    // Ending runs the completion, which may remove the player or reuse the action. Each use is
    // therefore a return, with nothing touched afterwards.
    auto end = [&](bool ok) {
        _MPR_DEV_CONTROL_END(d, ok ? MPR_OK : MPR_ERR_CDA, a->clipRef, nullptr, 0);
        return 1u;
    };
    // An open clip's own specification goes before the one in the action; a->clip is null when the
    // reference matched no open clip.
    const MPR_CLIPSPEC *spec = a->clip ? &a->clip->spec : &a->spec;
    switch (a->command) {
    case MPR_CMD_OPEN_PLAY:
        // On a disc of 12 tracks, track 12 opens while 0 and 13 fail. A failure makes the control
        // end remove the clip that begin had just added.
        return end((spec->timeFlags & MPR_CLIP_T_TRACK) && spec->cdTrack >= 1 && spec->cdTrack <= trackCount(r));
    // The reader has nothing to do here. The close fails only when the reference matched no open
    // clip.
    case MPR_CMD_CLOSE_PLAY: return end(a->clip != nullptr);
    case MPR_CMD_FFD:
    case MPR_CMD_REW:
    // Taken and ended with -329, so the completion hears of a reader failure and not of an unknown
    // command.
    case MPR_CMD_SHUTTLE: return end(false);
    case MPR_CMD_PLAY:
        // First and last track of the range are the same, which limits the play to the clip's
        // track. The range has to be cued before the play below; without a clip the play starts
        // with no new range.
        if (a->clip && (spec->timeFlags & MPR_CLIP_T_TRACK) &&
            !CD_AUDIO_TRANSPORT(r, CD_AUDIO_T_CUE_RANGE, spec->cdTrack, spec->cdTrack, 0, 0))
            return end(false);
        return end(CD_AUDIO_TRANSPORT(r, CD_AUDIO_T_PLAY, 0, 0, 0, 0));
    case MPR_CMD_STOP: return end(CD_AUDIO_TRANSPORT(r, CD_AUDIO_T_STOP, 0, 0, 0, 0));
    case MPR_CMD_STILL: return end(CD_AUDIO_TRANSPORT(r, CD_AUDIO_T_PAUSE, 0, 0, 0, 0));
    case MPR_CMD_STEP: {
        // Stepping moves over the whole disc, so an action that names a clip is refused.
        if (a->clipRef != 0 || !CD_AUDIO_IDLE(r)) return end(false);
        const int32_t count = trackCount(r);
        uint8_t current = 0;
        CD_AUDIO_GET_PROPERTY(r, CD_AUDIO_P_TRACK, &current);
        // The cast makes backward steps work: a count of 0xFFFF is -1. On a 12-track disc track 11
        // plus 5 gives 12, and track 2 minus 4 gives 1. The inner max keeps the upper bound from
        // falling below 1, which std::clamp requires when no tracks are reported.
        const int32_t target = std::clamp(int32_t(current) + int16_t(a->count), 1, std::max(count, 1));
        // Play mode 0 keeps a running play where it is: the step stops it first.
        uint32_t status = CD_AUDIO_NO_PLAY;
        CD_AUDIO_GET_PROPERTY(r, CD_AUDIO_P_AUDIO_STATUS, &status);
        if ((status == CD_AUDIO_PLAYING || status == CD_AUDIO_PAUSED) &&
            !CD_AUDIO_TRANSPORT(r, CD_AUDIO_T_STOP, 0, 0, 0, 0))
            return end(false);
        // The reader gets another idle step between the stop and the new play; if it fails, no
        // play is started.
        if (!CD_AUDIO_IDLE(r)) return end(false);
        return end(CD_AUDIO_TRANSPORT(r, CD_AUDIO_T_PLAY, uint16_t(target), 0, 0, 0));
    }
    case MPR_CMD_LIST_CLIPS: {
        CD_AUDIO_TRACK *tracks = nullptr;
        // A failed idle step skips the listing, so tracks stays null. A count of 0 for either
        // reason ends the command with the error.
        const uint8_t n = CD_AUDIO_IDLE(r) ? CD_AUDIO_LIST_TRACKS(r, &tracks) : 0;
        if (!n) return end(false);
        std::vector<MPR_CLIPSPEC> clips(n);
        for (uint8_t i = 0; i < n; i++) {
            MPR_CLIPSPEC &c = clips[i];
            c = MPR_CLIPSPEC{};
            c.flags = kListedFlags;
            // The name is length-prefixed, so one byte of the field is taken by the length.
            STR_COPY_MAX(c.name, tracks[i].name, sizeof c.name - 1);
            c.material[1] = d->description.deviceId;
            c.timeFlags = kTrackTimeFlags;
            c.inPoint = 0;
            // The in point is 0, so the out point equals the track's length.
            c.outPoint = tracks[i].length;
            c.cdTrack = tracks[i].number;
        }
        MEM_DISPOSE_PTR(&tracks);
        _MPR_DEV_CONTROL_END(d, MPR_OK, a->clipRef, clips.data(), uint32_t(clips.size() * sizeof(MPR_CLIPSPEC)));
        return 1;
    }
    case MPR_CMD_EJECT: return end(CD_AUDIO_TRANSPORT(r, CD_AUDIO_T_EJECT, 0, 0, 0, 0));
    default: return 0;
    }
}

const CP_SETREC_FIELD kFields[] = {
    {"cdDrive", 0, CP_SETF_UINT, 2, 0, 255, nullptr, 0, 0},
};

}  // namespace

// The extern is needed: a const object at namespace scope is otherwise local to its source file in
// C++.
extern const MPR_KIND_DESC gcMPR_KIND_CD = {
    .kind = MPR_KIND_CD,
    .name = "CD-ROM Audio Player",
    .driver = {cdMain, cdControl},
    .emulatorMain = nullptr,
};

extern const MPR_KIND_FIELDS gcMPR_KIND_CD_FIELDS = {
    .fields = kFields,
    .count = sizeof kFields / sizeof kFields[0],
    .changed = nullptr,
    .emulators = MPR_SETUP_FIELDS_PLAYERS,
};
