/*
 * mprfwdv.cpp -- the FireWire DV player kinds (see mprfwdv.h).
 */
#include "players/mprfwdv.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/files.h"
#include "core/memory.h"
#include "core/msgqueue.h"
#include "core/smpte.h"
#include "core/strings.h"
#include "core/types.h"
#include "media/fwdv.h"
#include "media/fwvtr.h"
#include "players/mprclip.h"
#include "players/mprkinds.h"
#include "players/mprstat.h"

// Zero until handlers are installed, so Edit Setup checks editSetup and reports 0 when there is
// none.
MPR_FWDV_UI_HANDLERS gMPR_FWDV_UI;

namespace {

constexpr uint16_t kMaxPlay = 20, kMaxRecord = 1;
// Time flags of a clip specification this kind reads.
constexpr uint32_t kTimeLoop = 0x20;
constexpr uint32_t kRecordedTimeFlags = MPR_CLIP_T_IN | MPR_CLIP_T_OUT;
// Transport bit of a played file at its selection's end.
constexpr uint32_t kTrSelectionEnd = 0x800;
constexpr uint32_t kRecordBitsDv = MPR_REC_RECORDS | MPR_REC_OPEN_CLIPS | MPR_REC_FILES | 0x20;   // 0x2D
constexpr uint32_t kStreamCapabilities = MPR_CAP_PLAY | MPR_CAP_GOTO | MPR_CAP_SHUTTLE | MPR_CAP_OPEN_CLIPS |
                                         MPR_CAP_REWIND | MPR_CAP_FFWD | MPR_CAP_STEP | MPR_CAP_FILES |
                                         MPR_CAP_SLIDER2;   // 0x7E7
constexpr uint32_t kDeckCapabilities =
    MPR_CAP_PLAY | MPR_CAP_GOTO | MPR_CAP_SHUTTLE | MPR_CAP_REWIND | MPR_CAP_FFWD | MPR_CAP_STEP;   // 0x1C7
// The largest value of the length byte that starts these strings.
constexpr uint32_t kKindTextMax = 255;

// General settings (time values).
constexpr uint32_t kFiveSeconds = 0x00000500, kOneSecond = 0x00000100, kThirtySeconds = 0x00001E00;
// A time word holds hours, minutes, seconds and frames in one byte each, frames lowest. Small
// values are therefore plain frame counts, while 0x100 is one second and 0x1E00 is thirty.
constexpr uint32_t kTwoFrames = 2, kTenFrames = 10;

FWDV_SETUP *setupOf(MPR_DEVICE_SETUP *s) { return reinterpret_cast<FWDV_SETUP *>(s->kindArea); }
static_assert(sizeof(FWDV_SETUP) <= MPR_KIND_AREA_SIZE);

// Null when the open failed or the device is closed.
FWDV_DEVICE *deviceOf(const MPR_DEVICE *d) { return static_cast<FWDV_DEVICE *>(d->kindPtr[0]); }

// The file's pointer is kept as raw bytes in the clip's kind area and copied out, so the area
// needs no pointer alignment. A null result means that the clip has no file open.
FWDV_DV_FILE *fileOf(const MPR_OPEN_CLIP *c)
{
    FWDV_DV_FILE *f = nullptr;
    memcpy(&f, c->kindArea1, sizeof f);
    return f;
}
void setFile(MPR_OPEN_CLIP *c, FWDV_DV_FILE *f) { memcpy(c->kindArea1, &f, sizeof f); }
// The file specification lives in the clip itself, so it lasts as long as the clip does. The
// assertion below makes sure that it fits.
CP_FSSPEC *specOf(MPR_OPEN_CLIP *c) { return reinterpret_cast<CP_FSSPEC *>(c->kindArea2); }
static_assert(sizeof(CP_FSSPEC) <= sizeof(MPR_OPEN_CLIP::kindArea2));

// One row of the state-bit map: the device's bit, kind 19's and kind 20's
// transport bits, kind 19's and kind 20's device-state bits.
struct StateRow {
    // A zero mask means that the kind doesn't show this state.
    uint32_t state;
    uint32_t transport19, transport20;
    uint32_t device19, device20;
};
// Within one column a bit may stand in one row only, because deviceHook sets or clears it for each
// row and a later row would undo an earlier one.
constexpr StateRow kStateMap[] = {
    {FWDV_ST_PLAYING, MPR_TR_PLAYING, MPR_TR_PLAYING, 0, 0},
    {FWDV_ST_STOPPED, 0, MPR_TR_IDLE, 0, 0},
    {FWDV_ST_NO_MEDIUM, 0, 0, 0, MPR_DS_NO_MEDIUM},
    {FWDV_ST_OFFLINE, 0, 0, MPR_DS_OFFLINE, MPR_DS_OFFLINE},
    {FWDV_ST_SHUTTLE, MPR_TR_SHUTTLE, MPR_TR_SHUTTLE, 0, 0},
    {FWDV_ST_STILL, MPR_TR_STILL, MPR_TR_STILL, 0, 0},
    {FWDV_ST_FAST_FORWARD, 0, MPR_TR_FFWD, 0, 0},
    {FWDV_ST_REWIND, 0, MPR_TR_REWIND, 0, 0},
    {FWDV_ST_SEARCHING, 0, MPR_TR_LOCATE_SEARCH, 0, 0},
    {FWDV_ST_RECORDING, MPR_TR_RECORDING, MPR_TR_RECORDING, 0, 0},
    {FWDV_ST_SELECTION_END, kTrSelectionEnd, 0, 0, 0},
};

// The device's status hook: time code and state bits onto the player.
int32_t deviceHook(FWDV_DEVICE *, uint32_t message, uint32_t subCode, void *data, uint32_t, void *refCon)
{
    auto *d = static_cast<MPR_DEVICE *>(refCon);
    // The player's existence is checked before d is read, since a message may come when the player
    // is already gone.
    if (!_MPR_DEV_EXISTS(d) || message != FWDV_MSG_STATUS || !data) return 0;
    uint32_t value = 0;
    memcpy(&value, data, sizeof value);
    if (subCode == FWDV_SUB_TIME_CODE) {
        d->status.position = value;
        d->statusChanged = 1;
    } else if (subCode == FWDV_SUB_STATUS) {
        const uint16_t kind = d->setup.kind;
        // Each mapped bit is switched on or off, so states missing from value are cleared too. For
        // example, a stop on kind 20 sets the idle bit and clears the playing bit in one pass.
        for (const StateRow &r : kStateMap) {
            const bool on = (value & r.state) != 0;
            const uint32_t tr = kind == MPR_KIND_FWDV_STREAM ? r.transport19 : r.transport20;
            const uint32_t ds = kind == MPR_KIND_FWDV_STREAM ? r.device19 : r.device20;
            if (tr) _MPR_DEV_MODIFY_STATUS(d, 0, tr, on);
            if (ds) _MPR_DEV_MODIFY_DEV_STATUS(d, ds, on);
        }
    }
    return 0;
}

void hexId(uint64_t id, uint8_t *out)
{
    // Sixteen digits and the closing zero; leading zeros are kept, so the text has a fixed length.
    char text[17];
    snprintf(text, sizeof text, "%016llX", static_cast<unsigned long long>(id));
    STR_C2P(text, out);
}

void addText(uint8_t *text, const uint8_t *more)
{
    // Whatever doesn't fit is cut off: with 250 characters present and 10 to add, 5 are copied and
    // the length byte ends at 255.
    const uint32_t room = kKindTextMax - text[0];
    const uint32_t n = more[0] < room ? more[0] : room;
    memcpy(text + 1 + text[0], more + 1, n);
    text[0] = uint8_t(text[0] + n);
}

int32_t openDevice(MPR_DEVICE *d)
{
    const bool deck = d->setup.kind == MPR_KIND_FWDV_DECK;
    FWDV_DEVICE *dev = FWDV_DEVICE_OPEN(0, 0, deck ? FWDV_DF_DECK : FWDV_DF_DV, deviceHook, d,
                                        deck ? nullptr : d->setup.name, setupOf(&d->setup));
    // Stored before the test, so after a failed open deviceOf gives null and the control functions
    // see that there is no device.
    d->kindPtr[0] = dev;
    if (!dev) {
        // The offline state is set here for the stream kind alone; a deck that fails to open just
        // reports 0.
        if (!deck) _MPR_DEV_MODIFY_DEV_STATUS(d, MPR_DS_OFFLINE, 1);
        return 0;
    }
    // An id chosen in the setup wins; with 0 there, the id of the device that was opened is shown.
    const uint64_t id = FWDV_SETUP_GET_ID(setupOf(&d->setup)) ? FWDV_SETUP_GET_ID(setupOf(&d->setup)) : dev->uniqueId;
    uint8_t hex[20], text[256];
    hexId(id, hex);
    // The text is replaced for a stream with a chosen id or a deck with a bus name. Otherwise the
    // open succeeds with the description unchanged.
    if (!deck && FWDV_SETUP_GET_ID(setupOf(&d->setup))) {
        STR_C2P("FireWire DV Stream connected to ", text);
        addText(text, hex);
    } else if (deck && dev->busName[0]) {
        uint8_t part[8];
        STR_C2P("FireWire AV/C for ", text);
        addText(text, dev->busName);
        STR_C2P(" - ", part);
        addText(text, part);
        addText(text, hex);
    } else {
        return 1;
    }
    // The extra byte is the length byte in front of the characters.
    memcpy(d->description.kindText, text, size_t(text[0]) + 1);
    d->descriptionChanged = 1;
    _MPR_MONITOR_REDRAW();
    return 1;
}

// Returns 0 when nothing is open. The order matters: the files are closed while the device still
// exists, and then the device itself.
int32_t closeDevice(MPR_DEVICE *d)
{
    FWDV_DEVICE *dev = deviceOf(d);
    if (!dev) return 0;
    // The clips' files belong to the device: they go with it.
    for (MPR_OPEN_CLIP *c = d->clips; c; c = c->next) {
        FWDV_DV_FILE *f = fileOf(c);
        if (f) FWDV_DEVICE_DV_FILE_CLOSE(&f, nullptr);
        // Clearing the pointer keeps a later Close Play or Close Record for this clip from closing
        // the file a second time.
        setFile(c, nullptr);
    }
    FWDV_DEVICE_CLOSE(&dev);
    d->kindPtr[0] = nullptr;
    return 1;
}

void describe(uint16_t kind, MPR_DESCRIPTION *desc)
{
    // The list is cleared first, so the deck kind has no formats and the stream's four are
    // followed by zeros.
    memset(desc->formats, 0, sizeof desc->formats);
    if (kind == MPR_KIND_FWDV_STREAM) {
        desc->features = 0;
        desc->capabilities = kStreamCapabilities;
        desc->recordBits = kRecordBitsDv;
        desc->maxPlayClips = kMaxPlay;
        desc->maxRecordClips = kMaxRecord;
        desc->formats[0] = CP_FOURCC("dvc!");
        desc->formats[1] = CP_FOURCC("MooV");
        desc->formats[2] = CP_FOURCC("ldv1");
        desc->formats[3] = CP_FOURCC("mavi");
        STR_C2P("FireWire DV Stream Player & Recorder", desc->kindText);
    } else {
        desc->features = MPR_FEAT_EJECT;
        desc->capabilities = kDeckCapabilities;
        desc->recordBits = MPR_REC_RECORDS;
        // Zero for both, as the deck works on its tape and opens no clips; deckControl has no open
        // or close commands.
        desc->maxPlayClips = desc->maxRecordClips = 0;
        STR_C2P("FireWire AV/C Protocol", desc->kindText);
    }
}

void defaults(uint16_t kind, MPR_DEVICE_SETUP *s)
{
    uint32_t *g = s->general.value;
    if (kind == MPR_KIND_FWDV_STREAM) {
        FWDV_INIT_PREFS(setupOf(s));
        g[MPR_GS_OPEN_PLAY_DURATION] = g[MPR_GS_OPEN_RECORD_DURATION] = kFiveSeconds;
        g[MPR_GS_TIMED_PLAY_LATENCY] = g[MPR_GS_PLAY_LATENCY] = kTwoFrames;
        g[MPR_GS_SEARCH_DURATION] = kTenFrames;
        g[MPR_GS_REC_START_LATENCY] = g[MPR_GS_REC_STOP_LATENCY] = kTwoFrames;
        g[MPR_GS_FILE_AVAILABLE_DELAY] = kOneSecond;
        g[MPR_GS_FILE_UPDATE_INTERVAL] = kThirtySeconds;
    } else {
        _MPR_VTR_GENERAL_DEFAULTS(s);
        FWDV_INIT_PREFS(setupOf(s));
    }
}

uint32_t fwdvMain(MPR_DEVICE *d, int32_t selector, void *argument)
{
    const uint16_t kind = d->setup.kind;
    switch (selector) {
    case MPR_SEL_OPEN: return openDevice(d);
    case MPR_SEL_CLOSE: return closeDevice(d);
    case MPR_SEL_IDLE: return 1;
    case MPR_SEL_DEFAULT_SETUP: {
        auto *s = static_cast<MPR_DEVICE_SETUP *>(argument);
        if (!s) return 0;
        // The setup's own kind decides, since it may differ from the device's; 0 there falls back
        // to the device's kind.
        defaults(s->kind ? s->kind : kind, s);
        return 1;
    }
    case MPR_SEL_EDIT_SETUP: {
        auto *s = static_cast<MPR_DEVICE_SETUP *>(argument);
        if (!s || !gMPR_FWDV_UI.editSetup) return 0;
        return gMPR_FWDV_UI.editSetup(setupOf(s), kind == MPR_KIND_FWDV_DECK ? 1 : 0) ? 1 : 0;
    }
    case MPR_SEL_RESET:
        // The result is ignored, so a reset also works when the device isn't open. Files of open
        // clips are closed and not opened again, so those clips need a new open command.
        closeDevice(d);
        return openDevice(d);
    case MPR_SEL_DESCRIBE:
        describe(kind, static_cast<MPR_DESCRIPTION *>(argument));
        return 1;
    case MPR_SEL_IMMEDIATE:
        // The stream has nothing to interrupt here and just agrees. On a deck a running search is
        // cancelled.
        if (kind == MPR_KIND_FWDV_STREAM) return 1;
        if (!deviceOf(d)) return 0;
        return FWDV_DEVICE_VTR_CONTROL(&deviceOf(d)->vtr, FWDV_VTR_CANCEL_SEARCH, 0, nullptr, nullptr, nullptr, 0,
                                       0) ? 1 : 0;
    default: return 0;
    }
}

/* ---- kind 19 ------------------------------------------------------------------------------ */

// The clip's DV file: the specification's path (which must exist for
// playing), else its name made one component in the home folder.
int32_t dvFileOf(const MPR_CLIPSPEC &spec, int32_t mustExist, CP_FSSPEC *file)
{
    *file = CP_FSSPEC{};
    // A path in the specification takes precedence, and the name is then not looked at.
    if (spec.path[0]) return MPR_CLIPSPEC_TO_FSPEC(&spec, file, mustExist);
    uint8_t name[256];
    STR_COPY_MAX(name, spec.name, 255);
    FT_FIX_FILENAME(name);
    if (!name[0]) return 0;
    // The first character is at index 1, after the length byte. A leading dot is replaced, so
    // ".take" becomes "_take" and ".." becomes "_.".
    if (name[1] == '.') name[1] = '_';
    const char *home = getenv("HOME");
    // FT_PATH_TO_SPEC reports success as 0, unlike the nonzero results of the other calls here.
    if (!home || !*home || FT_PATH_TO_SPEC(home, file, 1) != 0) return 0;
    STR_COPY(file->name, name);
    // A recording may name a file that doesn't exist yet, while for playing it has to be there.
    if (!mustExist) return 1;
    return FT_FILE_EXISTS(file) ? 1 : 0;
}

// Unpacks one byte per field: 0x01020304 becomes 1 hour, 2 minutes, 3 seconds and 4 frames.
CPT cptOf(uint32_t time)
{
    CPT t{};
    t.hours = uint8_t(time >> 24);
    t.minutes = uint8_t(time >> 16);
    t.seconds = uint8_t(time >> 8);
    t.frames = uint8_t(time);
    return t;
}

int32_t presetTc(FWDV_DV_FILE *f, uint32_t time)
{
    const CPT t = cptOf(time);
    uint8_t bytes[8];
    memcpy(bytes, &t, sizeof bytes);
    return FWDV_DEVICE_DV_FILE_PRESET_TC(f, bytes);
}

// Returns 0 for a command that was refused and leaves the action unended; the end helper finishes
// the action and gives 1. The first switch holds the commands that open, close or preset a file,
// the second those that drive one.
uint32_t streamControl(MPR_DEVICE *d, MPR_ACTION *a)
{
    MPR_OPEN_CLIP *c = a->clip;
    FWDV_DEVICE *dev = deviceOf(d);
    auto end = [&](int32_t result, void *data = nullptr, uint32_t size = 0) {
        _MPR_DEV_CONTROL_END(d, result, a->clipRef, data, size);
        return 1u;
    };
    // Stop without a clip counts as done, because there is nothing to stop. The other commands
    // need one and end with an error.
    if (!c) return end(a->command == MPR_CMD_STOP ? MPR_OK : MPR_ERR_CLIP_NOT_OPEN);
    FWDV_DV_FILE *f = fileOf(c);
    auto control = [&](uint32_t code, const uint32_t *time = nullptr, double speed = 0) {
        return FWDV_DEVICE_DV_CONTROL(dev, f, code, time, speed) != 0;
    };
    const bool named = (c->spec.flags & (MPR_CLIP_F_NAME | MPR_CLIP_F_MATERIAL)) != 0;
    switch (a->command) {
    case MPR_CMD_OPEN_PLAY: {
        // A clip that already has a file is refused, since storing a second pointer would lose the
        // first. It also needs a name or material flag.
        if (f || !named) return 0;
        const uint32_t *out = (c->spec.timeFlags & MPR_CLIP_T_OUT) ? &c->spec.outPoint : nullptr;
        if (!dev || !dvFileOf(c->spec, 1, specOf(c))) return end(MPR_ERR_CLIP_NOT_FOUND);
        f = FWDV_DEVICE_DV_FILE_OPEN(dev, specOf(c), FWDV_FILE_PLAY, nullptr, &c->spec.inPoint, out,
                                     c->spec.material[0], (c->spec.timeFlags & kTimeLoop) ? 1 : 0, 0);
        if (!f) return end(MPR_ERR_CLIP_NOT_FOUND);
        setFile(c, f);
        // The out point comes from the real length of the file, not from the request. Play, Still
        // and Select later copy it to the status as the end.
        c->outPoint = SMPTE_FRAMES2TIME(f->length);
        FWDV_DEVICE_DV_CONTROL(dev, f, FWDV_CMD_START_OUTPUT, nullptr, 0);
        end(MPR_OK);
        // Ending the action can lead to the player being removed, so its existence is checked
        // again before d and c are used.
        if (_MPR_DEV_EXISTS(d)) _MPR_DEV_MODIFIED_CLIP_STATUS(d, c);
        return 1;
    }
    case MPR_CMD_CLOSE_PLAY:
        if (f) FWDV_DEVICE_DV_FILE_CLOSE(&f, nullptr);
        else CP_CORE_MESSAGEC("Clip Already Closed", -1, nullptr, "MPR", CP_MSG_F_ALWAYS_LOG, CP_MSG_LEVEL_MESSAGE);
        setFile(c, nullptr);
        return end(MPR_OK);
    case MPR_CMD_OPEN_RECORD: {
        if (f || !named) return 0;
        if (!dev || !dvFileOf(c->spec, 0, specOf(c))) return end(MPR_ERR_CLIP_NOT_FOUND);
        const uint32_t interval = d->setup.general.value[MPR_GS_FILE_UPDATE_INTERVAL];
        const SMPTERec t = SMPTE_FROM_WORD(interval);
        // Frames are dropped: the default interval 0x1E00 gives 30 seconds.
        const uint16_t seconds = uint16_t(t.hours * 3600u + t.minutes * 60u + t.seconds);
        f = FWDV_DEVICE_DV_FILE_OPEN(dev, specOf(c), FWDV_FILE_RECORD, &c->spec.outPoint, nullptr, nullptr,
                                     c->spec.material[0], 0, seconds);
        if (!f) return end(MPR_ERR_CLIP_NOT_FOUND);
        setFile(c, f);
        // The starting time code is preset before the input starts, and only if the flag says that
        // the field holds one.
        if (c->spec.timeFlags & MPR_CLIP_T_DESCRIPTION) presetTc(f, c->spec.reserved348);
        FWDV_DEVICE_DV_CONTROL(dev, f, FWDV_CMD_START_INPUT, nullptr, 0);
        MPR_CLIPSPEC copy = c->spec;   // lent for the call
        return end(MPR_OK, &copy, uint32_t(sizeof copy));
    }
    case MPR_CMD_CLOSE_RECORD: {
        // Closing writes the recorded out point into the specification, so this must come before
        // the lines that copy it to the clip and into the completion's block. Without an open file
        // the old value stays.
        if (f) FWDV_DEVICE_DV_FILE_CLOSE(&f, &c->spec.outPoint);
        setFile(c, nullptr);
        c->spec.timeFlags = kRecordedTimeFlags;
        c->outPoint = c->spec.outPoint;
        // The completion owns this block (MPR_COMPLETION_OWNS_DATA).
        void *copy = MEM_COPY_MEM(&c->spec, sizeof c->spec, MEM_F_ALLOC);
        return end(MPR_OK, copy, copy ? uint32_t(sizeof c->spec) : 0);
    }
    case MPR_CMD_SET_LIMITS:
        // Only the position is used, as a time code preset for the file. Start and end limits are
        // ignored, and the command ends well even without a file.
        if (f && (a->position.flags & MPR_POS_F_POSITION)) presetTc(f, a->position.position);
        return end(MPR_OK);
    default: break;
    }
    switch (a->command) {
    case MPR_CMD_FFD:
        if (!control(FWDV_CMD_TO_END)) return 0;
        break;
    case MPR_CMD_REW:
        if (!control(FWDV_CMD_TO_START)) return 0;
        break;
    case MPR_CMD_PLAY:
        if (!control(FWDV_CMD_PLAY)) return 0;
        // The end is updated only after the device has accepted the command, so a refused Play
        // leaves the status alone.
        d->status.end = c->outPoint;
        d->statusChanged = 1;
        break;
    case MPR_CMD_STOP:
        if (!control(FWDV_CMD_STOP)) return 0;
        break;
    case MPR_CMD_STILL:
    case MPR_CMD_SELECT:
        if (!control(FWDV_CMD_STILL)) return 0;
        d->status.end = c->outPoint;
        d->statusChanged = 1;
        break;
    case MPR_CMD_SHUTTLE:
        if (!control(FWDV_CMD_SHUTTLE, nullptr, a->speed)) return 0;
        break;
    case MPR_CMD_STEP: {
        // Read before the jog, because the jog may change the transport bits. If the player was
        // playing, Play is sent again afterwards; the result of that second command is not
        // checked.
        const bool playing = (d->status.transport & MPR_TR_PLAYING) != 0;
        if (!control(FWDV_CMD_JOG, nullptr, double(float(int16_t(a->count))))) return 0;
        if (playing) control(FWDV_CMD_PLAY);
        break;
    }
    case MPR_CMD_GOTO: {
        if (!(a->position.flags & MPR_POS_F_POSITION)) return 0;
        // As with the step, the playing state is taken before the command that may change it, and
        // playing resumes only if the caller asked for it.
        const bool keep = (d->status.transport & MPR_TR_PLAYING) && (a->position.flags & MPR_POS_F_KEEP_PLAYING);
        if (!control(FWDV_CMD_GOTO, &a->position.position)) return 0;
        if (keep) control(FWDV_CMD_PLAY);
        break;
    }
    case MPR_CMD_RECORD_ON:
        if (!control(FWDV_CMD_RECORD)) return 0;
        break;
    case MPR_CMD_RECORD_OFF:
        if (!control(FWDV_CMD_STOP_RECORDING)) return 0;
        break;
    default: return 0;
    }
    return end(MPR_OK);
}

/* ---- kind 20 ------------------------------------------------------------------------------ */

// The search's report: ends the Goto it belongs to.
void searchDone(int32_t result, void *refCon)
{
    // The action arrives as a bare pointer and may be gone by now, so it is checked before its
    // device is read, and the device before its fields are.
    auto *a = static_cast<MPR_ACTION *>(refCon);
    if (!_MPR_ACTION_EXISTS(a) || !_MPR_DEV_EXISTS(a->device)) return;
    MPR_DEVICE *d = a->device;
    // A late report must not end another command: the action must still be the device's current
    // one and still be a Goto.
    if (d->current != a || a->command != MPR_CMD_GOTO) return;
    _MPR_DEV_CONTROL_END(d, result == 0 ? MPR_OK : MPR_ERR_VTR, a->clipRef, nullptr, 0);
}

uint32_t deckControl(MPR_DEVICE *d, MPR_ACTION *a)
{
    FWDV_DEVICE *dev = deviceOf(d);
    if (!dev) return 0;
    FWDV_VTR *v = &dev->vtr;
    // For operations that take no position and report no later end; true means that the deck
    // accepted the command.
    auto op = [&](int32_t operation, double speed = 0) {
        return FWDV_DEVICE_VTR_CONTROL(v, operation, 0, nullptr, nullptr, nullptr, 0, speed) != 0;
    };
    bool done = false;
    switch (a->command) {
    case MPR_CMD_FFD: done = op(FWDV_VTR_FAST_FORWARD); break;
    case MPR_CMD_REW: done = op(FWDV_VTR_REWIND); break;
    case MPR_CMD_PLAY: done = op(FWDV_VTR_PLAY, a->speed); break;
    // Both use the deck's one stop operation, so ending a recording also stops the tape.
    case MPR_CMD_STOP:
    case MPR_CMD_RECORD_OFF: done = op(FWDV_VTR_STOP); break;
    case MPR_CMD_STILL: done = op(FWDV_VTR_PAUSE); break;
    case MPR_CMD_SHUTTLE: done = op(FWDV_VTR_SHUTTLE, a->speed); break;
    case MPR_CMD_STEP: done = op(FWDV_VTR_STEP, double(float(int16_t(a->count)))); break;
    case MPR_CMD_RECORD_ON: done = op(FWDV_VTR_RECORD); break;
    case MPR_CMD_EJECT: done = op(FWDV_VTR_EJECT); break;
    case MPR_CMD_GOTO:
        // Returning 1 here doesn't end the action, which stays current until searchDone gets it
        // back as its reference. If the search can't start, 0 is returned and no report is
        // awaited.
        if (!(a->position.flags & MPR_POS_F_POSITION)) return 0;
        // Ends when the search reports (searchDone).
        return FWDV_DEVICE_VTR_CONTROL(v, FWDV_VTR_GOTO, 0, &a->position.position, searchDone, a, 0, 0) ? 1 : 0;
    default: return 0;
    }
    // A refused operation leaves the action unended and returns 0.
    if (!done) return 0;
    _MPR_DEV_CONTROL_END(d, MPR_OK, a->clipRef, nullptr, 0);
    return 1;
}

// The kind area's fields: the device's id (two words), mode, flags and buffers.
const CP_SETREC_FIELD kFields[] = {
    {"fwdvIdHigh", 0, CP_SETF_UINT, 4, 0, UINT32_MAX, nullptr, 0, 0},
    {"fwdvIdLow", 4, CP_SETF_UINT, 4, 0, UINT32_MAX, nullptr, 0, 0},
    {"fwdvPlayBuffer", 8, CP_SETF_UINT, 4, 0, FWDV_PLAY_BUFFER_MAX, nullptr, 0, 0},
    {"fwdvMode", 13, CP_SETF_UINT, 1, FWDV_MODE_DV, FWDV_MODE_SWITCHED, nullptr, 0, 0},
    {"fwdvFlags", 472, CP_SETF_UINT, 4, 0, UINT32_MAX, nullptr, 0, 0},
    {"fwdvCaptureBuffer", 4480, CP_SETF_UINT, 4, 0, FWDV_CAPTURE_BUFFER_MAX, nullptr, 0, 0},
};

}  // namespace

// Uses the same table as deviceHook but touches no player: the masks are built from zero, so they
// hold just the bits for the given states. A kind other than the stream is mapped as a deck.
void MPR_FWDV_MAP_STATE(uint16_t kind, uint32_t state, uint32_t *transport, uint32_t *deviceState)
{
    *transport = *deviceState = 0;
    for (const StateRow &r : kStateMap) {
        // States add up: for a deck, still together with no medium gives one transport bit and one
        // device-state bit.
        if (!(state & r.state)) continue;
        *transport |= kind == MPR_KIND_FWDV_STREAM ? r.transport19 : r.transport20;
        *deviceState |= kind == MPR_KIND_FWDV_STREAM ? r.device19 : r.device20;
    }
}

extern const MPR_KIND_DESC gcMPR_KIND_FWDV_STREAM = {
    .kind = MPR_KIND_FWDV_STREAM,
    .name = "fwdv",
    .driver = {fwdvMain, streamControl},
    .emulatorMain = nullptr,
};

// Shares fwdvMain with the stream kind, which tells the two apart by the setup's kind. Only the
// control function differs.
extern const MPR_KIND_DESC gcMPR_KIND_FWDV_DECK = {
    .kind = MPR_KIND_FWDV_DECK,
    .name = "fwdeck",
    .driver = {fwdvMain, deckControl},
    .emulatorMain = nullptr,
};

// Both kinds share the one area layout: registered once.
extern const MPR_KIND_FIELDS gcMPR_KIND_FWDV_FIELDS = {
    .fields = kFields,
    .count = sizeof kFields / sizeof kFields[0],
    .changed = nullptr,
    .emulators = MPR_SETUP_FIELDS_PLAYERS,
};
