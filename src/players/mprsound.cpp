/*
 * mprsound.cpp -- the sound player and recorder kind (see mprsound.h).
 *
 * An open clip's kind areas: kindArea1 the SM_PLAYER pointer, kindArea2
 * its file (for a record clip the file the recording becomes), kindArea3
 * the cookie the sound layer's status hooks name the clip by. The device's
 * kindWords[0] is the current clip's reference.
 */
#include "players/mprsound.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/async.h"
#include "core/files.h"
#include "core/msgqueue.h"
#include "core/setrec.h"
#include "core/strings.h"
#include "core/types.h"
#include "media/smplay.h"
#include "media/smrec.h"
#include "players/mprclip.h"
#include "players/mprkinds.h"
#include "players/mprstat.h"

// Turns the player layer's requests into calls on the sound layer: soundMain answers the device
// selectors, soundControl acts on one open clip. Opening a clip registers a cookie and passes it
// as the sound player's owner, and the status hooks find the clip again through it. Commands end
// at once, except closing a running recording, which ends later from recorderHook. Between
// commands, idle reads the players and updates the device status. A play clip's cookie is
// forgotten before its player is closed, so a late hook finds nothing; a recording being finished
// by command keeps its cookie until that hook has run.
MPR_SOUND_UI_HANDLERS gMPR_SOUND_UI;

namespace {

// 1.0 in 16.16 fixed point, the pitch at which a sound runs at its normal speed.
constexpr uint32_t kFixedOne = 0x10000;
constexpr uint32_t kPlayMode = 2;
constexpr uint16_t kMaxPlay = 8, kMaxRecord = 1;
// Stands in the device status while no clip plays or is paused.
constexpr uint32_t kNoPosition = 0xFFFFFFFFu;
constexpr uint32_t kRecordedTimeFlags = MPR_CLIP_T_IN | MPR_CLIP_T_OUT;
// A record clip's specification names its file with this flag.
constexpr uint32_t kRecordNamed = MPR_CLIP_F_MATERIAL;

MPR_SOUND_AREA *area(MPR_DEVICE *d) { return reinterpret_cast<MPR_SOUND_AREA *>(d->setup.kindArea); }

SM_PLAYER *player(const MPR_OPEN_CLIP *c)
{
    // The area is plain bytes, so the pointer is copied in and out rather than read through a
    // cast. The result is null before the open succeeds and after forget.
    SM_PLAYER *p = nullptr;
    memcpy(&p, c->kindArea1, sizeof p);
    return p;
}
void setPlayer(MPR_OPEN_CLIP *c, SM_PLAYER *p) { memcpy(c->kindArea1, &p, sizeof p); }
CP_FSSPEC *fileOf(MPR_OPEN_CLIP *c) { return reinterpret_cast<CP_FSSPEC *>(c->kindArea2); }
static_assert(sizeof(CP_FSSPEC) <= sizeof(MPR_OPEN_CLIP::kindArea2));
uint32_t cookieOf(const MPR_OPEN_CLIP *c)
{
    // 0 means that no cookie is registered, which is why forget tests it before unregistering.
    uint32_t k = 0;
    memcpy(&k, c->kindArea3, sizeof k);
    return k;
}
void setCookie(MPR_OPEN_CLIP *c, uint32_t k) { memcpy(c->kindArea3, &k, sizeof k); }

void forget(MPR_OPEN_CLIP *c)
{
    // After this the status hooks can no longer reach the clip and player(c) answers null. A
    // caller that still has to close the player must fetch the pointer first, as soundMain does. A
    // second call does nothing more, since the cookie is already 0.
    if (uint32_t k = cookieOf(c)) CP_ASYNC_UNREGISTER_COOKIE(k);
    setCookie(c, 0);
    setPlayer(c, nullptr);
}

// The open clip a status hook's owner names (null when it is gone).
MPR_OPEN_CLIP *clipOfOwner(SM_PLAYER *p)
{
    // The owner word holds a cookie number, not an address. A hook that arrives after the clip was
    // forgotten therefore gets null here instead of following a pointer to freed memory.
    auto *c = static_cast<MPR_OPEN_CLIP *>(CP_ASYNC_FIND_COOKIE(uint32_t(reinterpret_cast<uintptr_t>(p->owner))));
    return c && _MPR_DEV_EXISTS(c->device) ? c : nullptr;
}

void *ownerOf(MPR_OPEN_CLIP *c)
{
    // Runs while the arguments of SM_OPEN or SM_REC_OPEN are built, so the cookie is in place
    // before a first hook can come. When the open then fails, the caller must call forget to take
    // it back.
    const uint32_t k = CP_ASYNC_REGISTER_COOKIE(c);
    setCookie(c, k);
    return reinterpret_cast<void *>(uintptr_t(k));
}

void playerHook(SM_PLAYER *p, uint32_t status)
{
    MPR_OPEN_CLIP *c = clipOfOwner(p);
    if (!c) return;
    // The clip that started or resumed last becomes the current one, and idle reports the position
    // of that clip alone.
    if (status == SM_STATUS_STARTED || status == SM_STATUS_RESUMED) c->device->kindWords[0] = c->ref;
}

std::string pathOf(const CP_FSSPEC &f)
{
    std::string path;
    // An empty string means the file has no path; recorderHook treats that as a failed recording.
    return FT_SPEC_TO_PATH(&f, path) == 0 ? path : std::string();
}

CP_FSSPEC partOf(const CP_FSSPEC &f)
{
    CP_FSSPEC part = f;
    uint8_t suffix[16];
    STR_C2P(MPR_SOUND_PART_SUFFIX, suffix);
    // A length-prefixed name holds 255 characters at most, so a long one is cut to leave room for
    // the suffix. With the 5 characters of ".part", a name of 253 is cut to 250 and the result is
    // exactly 255. The same input gives the same part name each time, which lets openRecord and
    // recorderHook work it out separately.
    if (part.name[0] + suffix[0] > 255) part.name[0] = uint8_t(255 - suffix[0]);
    STR_ADD(part.name, suffix);
    return part;
}

void recorderHook(SM_PLAYER *p, uint32_t status)
{
    MPR_OPEN_CLIP *c = clipOfOwner(p);
    if (!c) return;
    MPR_DEVICE *d = c->device;
    switch (status) {
    case SM_STATUS_RECORDING: _MPR_DEV_MODIFY_STATUS(d, 0, MPR_TR_RECORDING, 1); break;
    case SM_STATUS_RECORDING_PAUSED: _MPR_DEV_MODIFY_STATUS(d, 0, MPR_TR_RECORDING, 0); break;
    case SM_STATUS_CLOSED: {
        // The recording is over, so no further hook may find this clip. Its file area stays filled
        // and is still read below.
        forget(c);
        // The recording is whole: it takes the file's place.
        const std::string from = pathOf(partOf(*fileOf(c))), to = pathOf(*fileOf(c));
        int32_t result = MPR_OK;
        if (from.empty() || to.empty() || std::rename(from.c_str(), to.c_str()) != 0) {
            CP_CORE_ERRORC("[MPR] The recording could not take its file's place", MPR_ERR_SOUND, to.c_str());
            result = MPR_ERR_SOUND;
        }
        // The length is known only now. The specification gets it as its out point, and the time
        // flags are replaced so that both in and out count as valid.
        c->spec.outPoint = p->info.durationSmpte;
        c->spec.timeFlags = kRecordedTimeFlags;
        c->outPoint = c->spec.outPoint;
        // A recording can also close without a Close Record command waiting for it. Only when that
        // command is the device's current one, and for this clip, is there something to end.
        if (d->current && d->current->clip == c && d->current->command == MPR_CMD_CLOSE_RECORD) {
            _MPR_DEV_CONTROL_END_SPEC(d, result, c->ref, c->spec);
        }
        break;
    }
    default: break;
    }
}

// The record clip's file: its name made one component, in the home folder
// or the folder of the clip's path. 0 without a usable folder.
int32_t recordFile(const MPR_CLIPSPEC &spec, CP_FSSPEC *file)
{
    uint8_t name[256];
    STR_COPY_MAX(name, spec.name, 255);
    FT_FIX_FILENAME(name);
    // Index 0 is the length, so index 1 is the first character: ".take" becomes "_take".
    if (name[1] == '.') name[1] = '_';
    *file = CP_FSSPEC{};
    if (spec.path[0]) {
        // Works on a copy, because the name flag is needed only to resolve the path and the clip's
        // own specification must stay as it came.
        MPR_CLIPSPEC s = spec;
        s.flags |= MPR_CLIP_F_NAME;
        if (!MPR_CLIPSPEC_TO_FSPEC(&s, file, 0)) return 0;
    } else {
        const char *home = getenv("HOME");
        if (!home || !*home || FT_PATH_TO_SPEC(home, file, 1) != 0) return 0;
    }
    STR_COPY(file->name, name);
    return 1;
}

int32_t openRecord(MPR_DEVICE *d, MPR_OPEN_CLIP *c)
{
    // A specification that names no file opens without a recording. The clip then has no player,
    // and Close Record ends at once.
    if (!(c->spec.flags & kRecordNamed)) return MPR_OK;
    if (!recordFile(c->spec, fileOf(c))) return MPR_ERR_SOUND;
    const CP_FSSPEC part = partOf(*fileOf(c));
    // Clears away a part file left by an earlier recording that did not finish.
    FT_DELETE(&part);
    SM_PLAYER *p = SM_REC_OPEN(&part, 1, &area(d)->record, area(d)->outputChannel, recorderHook, ownerOf(c));
    if (!p) {
        forget(c);
        FT_DELETE(&part);
        return MPR_ERR_SOUND;
    }
    setPlayer(c, p);
    return MPR_OK;
}

void idle(MPR_DEVICE *d)
{
    // Walks all play clips first and sets the transport afterwards, because one playing clip
    // outweighs any number of paused ones. Record clips are left out, as recorderHook looks after
    // their status.
    bool playing = false, still = false;
    for (MPR_OPEN_CLIP *c = d->clips; c; c = c->next) {
        SM_PLAYER *p = player(c);
        if (!p || c->record) continue;
        uint32_t time = 0;
        SM_GET_PROPERTY(p, SM_PROP_SMPTE, &time);
        const bool plays = SM_GET_PLAY_STATUS(p) != 0;
        if (p->paused) still = true;
        else if (plays) playing = true;
        // Only the current clip moves the position, and only when the time differs, so an
        // unchanged position does not mark the status as changed.
        if (c->ref == d->kindWords[0] && plays && !p->paused && time != d->status.position) {
            d->status.end = p->info.durationSmpte;
            d->status.position = time;
            d->statusChanged = 1;
        }
    }
    if (playing) {
        _MPR_DEV_MODIFY_STATUS(d, 0, MPR_TR_PLAYING, 1);
        _MPR_DEV_MODIFY_STATUS(d, 0, MPR_TR_STILL, 0);
        return;
    }
    // With a paused clip the last position stays visible. It is cleared once nothing plays or is
    // paused, and the comparison keeps this from being reported again on each idle call.
    if (!still && d->status.position != kNoPosition) {
        d->status.position = kNoPosition;
        d->statusChanged = 1;
    }
    _MPR_DEV_MODIFY_STATUS(d, 0, MPR_TR_PLAYING, 0);
    _MPR_DEV_MODIFY_STATUS(d, 0, MPR_TR_STILL, still ? 1 : 0);
}

uint32_t soundMain(MPR_DEVICE *d, int32_t selector, void *argument)
{
    switch (selector) {
    case MPR_SEL_OPEN:
    case MPR_SEL_RESET:
        return 1;
    case MPR_SEL_CLOSE:
        // The sound layer lets go of every clip the layer is about to free.
        for (MPR_OPEN_CLIP *c = d->clips; c; c = c->next) {
            // The pointer is fetched before forget clears it. Forgetting first matters here,
            // because a recording finishes later, when its clip has been freed.
            SM_PLAYER *p = player(c);
            forget(c);
            if (p && c->record) SM_REC_FINISH_ASYNC(p);
            else if (p) SM_CLOSE(&p);
        }
        return 1;
    case MPR_SEL_IDLE:
        idle(d);
        return 0;
    case MPR_SEL_DEFAULT_SETUP: {
        auto *s = static_cast<MPR_DEVICE_SETUP *>(argument);
        if (!s) return 0;
        auto *a = reinterpret_cast<MPR_SOUND_AREA *>(s->kindArea);
        a->outputChannel = 1;
        ACAP_INIT_PREFS(&a->record);
        return 1;
    }
    case MPR_SEL_EDIT_SETUP: {
        auto *s = static_cast<MPR_DEVICE_SETUP *>(argument);
        if (!s || !gMPR_SOUND_UI.editSetup) return 0;
        return gMPR_SOUND_UI.editSetup(reinterpret_cast<MPR_SOUND_AREA *>(s->kindArea));
    }
    case MPR_SEL_DESCRIBE: {
        auto *desc = static_cast<MPR_DESCRIPTION *>(argument);
        desc->capabilities = MPR_CAP_PLAY | MPR_CAP_GOTO | MPR_CAP_SHUTTLE | MPR_CAP_OPEN_CLIPS | MPR_CAP_REWIND |
                             MPR_CAP_FILES | MPR_CAP_SLIDER2;   // 0x667
        desc->recordBits = MPR_REC_RECORDS | MPR_REC_PLAY_AND_RECORD | MPR_REC_OPEN_CLIPS;   // 7
        desc->maxPlayClips = kMaxPlay;
        desc->maxRecordClips = kMaxRecord;
        memset(desc->formats, 0, sizeof desc->formats);
        desc->formats[0] = CP_FOURCC("AIFF");
        desc->formats[1] = CP_FOURCC("MP3f");
        desc->formats[2] = CP_FOURCC("m4a ");
        desc->formats[3] = CP_FOURCC("AIFF");   // the record file format, after the play formats
        STR_C2P("Lineair and MP3 Player and Recorder", desc->kindText);
        return 1;
    }
    default:
        return 0;
    }
}

uint32_t soundControl(MPR_DEVICE *d, MPR_ACTION *a)
{
    MPR_OPEN_CLIP *c = a->clip;
    if (!c) {
        _MPR_DEV_CONTROL_END(d, MPR_ERR_CLIP_NOT_OPEN, a->clipRef, nullptr, 0);
        return 1;
    }
    // Ends the command and gives the 1 that tells the caller it was handled. Ending does not leave
    // soundControl by itself: Open Play goes on afterwards.
    auto end = [&](int32_t result) {
        _MPR_DEV_CONTROL_END(d, result, a->clipRef, nullptr, 0);
        return 1u;
    };
    if (a->command == MPR_CMD_OPEN_PLAY) {
        if (!MPR_CLIPSPEC_TO_FSPEC(&c->spec, fileOf(c), 1)) return end(MPR_ERR_CLIP_NOT_FOUND);
        SM_PLAYER *p = SM_OPEN(fileOf(c), kPlayMode, area(d)->outputChannel, 0, playerHook, ownerOf(c));
        if (!p) {
            forget(c);
            return end(MPR_ERR_SOUND);
        }
        setPlayer(c, p);
        end(MPR_OK);
        // Ending the command can run code that takes the device away, so the device is looked up
        // again before the clip's length is reported.
        if (_MPR_DEV_EXISTS(d)) {
            c->outPoint = p->info.durationSmpte;
            _MPR_DEV_MODIFIED_CLIP_STATUS(d, c);
        }
        return 1;
    }
    if (a->command == MPR_CMD_OPEN_RECORD) return end(openRecord(d, c));
    SM_PLAYER *p = player(c);
    switch (a->command) {
    case MPR_CMD_CLOSE_PLAY:
        forget(c);
        SM_CLOSE(&p);
        return end(MPR_OK);
    case MPR_CMD_CLOSE_RECORD:
        if (!p) return end(MPR_OK);
        // Later commands see no player while the recording finishes. The cookie stays registered,
        // because recorderHook needs it to find the clip and end this command.
        setPlayer(c, nullptr);
        SM_REC_FINISH_ASYNC(p);
        return 1;   // ends from the recording's status 104
    case MPR_CMD_SET_LIMITS: return end(MPR_OK);
    default: break;
    }
    if (!p) return end(MPR_ERR_CLIP_NOT_OPEN);
    switch (a->command) {
    case MPR_CMD_REW: SM_REW(p); break;
    case MPR_CMD_PLAY: SM_START(p); break;
    case MPR_CMD_STOP: SM_STOP(p); break;
    case MPR_CMD_STILL: SM_PAUSE(p); break;
    case MPR_CMD_SHUTTLE:
        if (a->speed == 0.0f) {
            SM_SET_PITCH(p, kFixedOne);
            // SM_PAUSE works as a toggle here: it is called on an unpaused player to hold it and,
            // below, on a paused one to let it go on.
            if (!p->paused) SM_PAUSE(p);
        } else if (a->speed > 0.0f) {
            if (p->paused) SM_PAUSE(p);
            // A speed of 25 is normal speed: 25 / 100 * 4 gives 1.0, or 0x10000. A speed of 100
            // gives four times that, 0x40000. A negative speed changes nothing and still ends with
            // MPR_OK.
            SM_SET_PITCH(p, uint32_t(double(a->speed) / 100 * 4.0 * kFixedOne));
        }
        break;
    case MPR_CMD_GOTO: {
        // Comes before the flag test, so a goto without a position still makes this clip the
        // current one.
        d->kindWords[0] = c->ref;
        if (!(a->position.flags & MPR_POS_F_POSITION)) break;
        // Playing goes on only when the device plays now and the caller asked for it. Otherwise
        // the player is stopped, moved and prerolled, ready for a later Play.
        const bool keep = (d->status.transport & MPR_TR_PLAYING) && (a->position.flags & MPR_POS_F_KEEP_PLAYING);
        if (!keep) SM_STOP(p);
        SM_SET_PROPERTY(p, SM_PROP_SMPTE, a->position.position);
        if (keep) SM_START(p);
        else SM_PREROLL(p);
        break;
    }
    case MPR_CMD_RECORD_ON: SM_REC_START(p); break;
    case MPR_CMD_RECORD_OFF: SM_REC_STOP(p); break;
    default: return 0;
    }
    return end(MPR_OK);
}

// The kind area's fields: the output channel and the recordings' capture.
constexpr uint32_t recordAt(size_t offset) { return uint32_t(offsetof(MPR_SOUND_AREA, record) + offset); }
// Offsets count from the start of MPR_SOUND_AREA, so recordAt adds the 4 bytes that lie before the
// capture set-up to each ACAP_SETUP offset.
const CP_SETREC_FIELD kFields[] = {
    {"soundOutputChannel", offsetof(MPR_SOUND_AREA, outputChannel), CP_SETF_UINT, 2, 0, UINT16_MAX, nullptr, 0, 0},
    {"soundRecordDevice", recordAt(offsetof(ACAP_SETUP, deviceName)), CP_SETF_PSTR, sizeof(ACAP_SETUP::deviceName), 0,
     0, nullptr, 0, 0},
    {"soundRecordSampleSize", recordAt(offsetof(ACAP_SETUP, sampleSize)), CP_SETF_UINT, 2, 8, 32, nullptr, 0, 0},
    {"soundRecordChannels", recordAt(offsetof(ACAP_SETUP, channels)), CP_SETF_UINT, 2, 1, 8, nullptr, 0, 0},
    {"soundRecordSampleRate", recordAt(offsetof(ACAP_SETUP, sampleRate)), CP_SETF_UINT, 4, 0, UINT32_MAX, nullptr, 0,
     0},
    {"soundRecordInputKind", recordAt(offsetof(ACAP_SETUP, inputKind)), CP_SETF_UINT, 4, 0, ACAP_INPUT_DEVICE,
     nullptr, 0, 0},
};

}  // namespace

void MPR_SOUND_AREA_SWAP(uint8_t *kindArea)
{
    auto *a = reinterpret_cast<MPR_SOUND_AREA *>(kindArea);
    // Channel 1 turns from 0x0001 into 0x0100 and back on the next call. The padding is left as it
    // is.
    a->outputChannel = __builtin_bswap16(a->outputChannel);
    ACAP_SETUP_SWAP(&a->record);
}

extern const MPR_KIND_DESC gcMPR_KIND_SOUND = {
    .kind = MPR_KIND_SOUND,
    .name = "sound",
    .driver = {soundMain, soundControl},
    .emulatorMain = nullptr,
};

extern const MPR_KIND_FIELDS gcMPR_KIND_SOUND_FIELDS = {
    .fields = kFields,
    .count = sizeof kFields / sizeof kFields[0],
    .changed = nullptr,
    .emulators = MPR_SETUP_FIELDS_PLAYERS,
};
