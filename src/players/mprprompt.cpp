/*
 * mprprompt.cpp -- player kind 26, "Prompter": a prompter (devices/prompt.h)
 * driven as a player. Every open clip is a loaded script, its clip
 * reference the script's file id; Play, Still and Select make the clip
 * the shown script, and the position and end are the prompter's as time
 * code. An open ends when the script is laid out, so commands queued
 * behind it wait for that.
 *
 * The kind area starts with the prompter's 44-byte settings; the player's
 * name is the prompter's. The first kind pointer is the prompter.
 */
#include <cstring>

#include "core/byteorder.h"
#include "core/dirs.h"
#include "core/objurl.h"
#include "core/strings.h"
#include "devices/prompt.h"
#include "players/mpr.h"
#include "players/mprkinds.h"
#include "players/mprspec.h"
#include "players/mprstat.h"

namespace {

constexpr uint16_t kKindPrompter = 26;
constexpr const char *kKindText = "Prompter";
constexpr uint32_t kCapabilities = MPR_CAP_PLAY | MPR_CAP_GOTO | MPR_CAP_SHUTTLE | MPR_CAP_OPEN_CLIPS | MPR_CAP_REWIND |
                                   MPR_CAP_FFWD | MPR_CAP_STEP | MPR_CAP_FILES | MPR_CAP_SLIDER2;
static_assert(kCapabilities == 0x7E7);
constexpr uint32_t kFeatures = 0x80;       // draws into a window of its own
constexpr uint16_t kMaxScripts = 10;
constexpr uint32_t kFormat = CP_FOURCC("PRMP");
constexpr uint32_t kPlayLatency = 2 << 8;   // 00:00:02:00
constexpr uint32_t kTransport = MPR_TR_IDLE | MPR_TR_PLAYING | MPR_TR_STILL;
constexpr const char *kFieldPrefix = "prompter";   // the names of the kind's settings fields

PROMPT *prompterOf(const MPR_DEVICE *d) { return static_cast<PROMPT *>(d->kindPtr[0]); }

// _MPR_DEV_PROMPT_HOOK: a script laid out ends the open that loaded it.
void prompterHook(PROMPT *, int32_t message, uint32_t fileId, uintptr_t refcon)
{
    auto *d = reinterpret_cast<MPR_DEVICE *>(refcon);
    if (message != PROMPT_HOOK_LOADED || !_MPR_DEV_EXISTS(d)) return;
    _MPR_DEV_CONTROL_END(d, MPR_OK, fileId, nullptr, 0);
}

void close(MPR_DEVICE *d)
{
    PROMPT *p = prompterOf(d);
    PROMPT_KILL(&p);
    d->kindPtr[0] = nullptr;
}

// A kind area never set up (type 0, as the settings command makes a new
// record) holds the defaults.
void defaultsIfNew(uint8_t *area)
{
    if (CORE_GET_BE16(area + PROMPT_SET_TYPE) != 0) return;
    PROMPT_PREFS prefs;
    PROMPT_INIT_PREF(&prefs);
    PROMPT_PREFS_TO_STORED(&prefs, area);
}

uint32_t open(MPR_DEVICE *d)
{
    defaultsIfNew(d->setup.kindArea);
    PROMPT_PREFS prefs;
    PROMPT_PREFS_FROM_STORED(d->setup.kindArea, &prefs);
    d->kindPtr[0] = PROMPT_NEW(d->setup.name, &prefs, prompterHook, reinterpret_cast<uintptr_t>(d));
    return d->kindPtr[0] ? 1 : 0;
}

void idle(MPR_DEVICE *d)
{
    PROMPT *p = prompterOf(d);
    if (!p) return;
    const uint32_t transport = d->status.transport, position = d->status.position, end = d->status.end;
    PROMPT_IDLE(p);
    uint32_t state = 0;
    PROMPT_GET_STATUS(p, &d->status.position, &d->status.end, &state);
    _MPR_DEV_MODIFY_STATUS(d, 0, MPR_TR_IDLE, (state & PROMPT_STATE_NO_FILE) != 0);
    _MPR_DEV_MODIFY_STATUS(d, 0, MPR_TR_STILL, (state & PROMPT_STATE_STOPPED) != 0);
    _MPR_DEV_MODIFY_STATUS(d, 0, MPR_TR_PLAYING, (state & PROMPT_STATE_SCROLLING) != 0);
    if (d->status.position != position || d->status.end != end || (transport & kTransport) != (state & kTransport))
        d->statusChanged = 1;
}

// _MPR_DEV_MAIN_PROMPTER.
uint32_t prompterMain(MPR_DEVICE *d, int32_t selector, void *arg)
{
    auto *s = static_cast<MPR_DEVICE_SETUP *>(arg);
    switch (selector) {
    case MPR_SEL_OPEN: return open(d);
    case MPR_SEL_CLOSE: close(d); return 1;
    case MPR_SEL_IDLE: idle(d); return 0;
    case MPR_SEL_DEFAULT_SETUP: {
        if (!s) return 0;
        s->general.value[MPR_GS_PLAY_LATENCY] = kPlayLatency;
        PROMPT_PREFS prefs;
        PROMPT_INIT_PREF(&prefs);
        PROMPT_PREFS_TO_STORED(&prefs, s->kindArea);
        return 1;
    }
    case MPR_SEL_EDIT_SETUP: {
        if (!s) return 0;
        PROMPT_PREFS prefs;
        PROMPT_PREFS_FROM_STORED(s->kindArea, &prefs);
        if (!PROMPT_EDIT_PREF(&prefs)) return 0;
        PROMPT_PREFS_TO_STORED(&prefs, s->kindArea);
        return 1;
    }
    case MPR_SEL_RESET:
        close(d);
        return open(d);
    case MPR_SEL_DESCRIBE: {
        auto *desc = static_cast<MPR_DESCRIPTION *>(arg);
        if (!desc) return 0;
        STR_C2P(kKindText, desc->kindText);
        desc->features = kFeatures;
        desc->capabilities = kCapabilities;
        desc->recordBits = 0;
        desc->maxPlayClips = kMaxScripts;
        desc->maxRecordClips = 0;
        memset(desc->formats, 0, sizeof desc->formats);
        desc->formats[0] = kFormat;
        return 1;
    }
    default: return 0;
    }
}

// Command 1: the script named by the clip, from its object address, its
// path or the data it carries. The open ends when it is laid out.
uint32_t openScript(PROMPT *p, const MPR_OPEN_CLIP *clip)
{
    const MPR_CLIPSPEC &spec = clip->spec;
    CP_FSSPEC file{};
    if (spec.flags & MPR_CLIP_F_URL) {
        char url[OBJURL_SIZE];
        memcpy(url, spec.url, sizeof url);
        url[sizeof url - 1] = 0;
        constexpr int32_t kNamedObject = 1;
        if (!CP_FS_OBJ_OBJURL_TO_FSPEC(url, &file, OBJURL_F_EXISTS, kNamedObject)) return 0;
        return uint32_t(PROMPT_FILE_LOAD(p, clip->ref, &file));
    }
    if (spec.flags & MPR_CLIP_F_PATH) {
        if (!FT_PATHNAME2FSSpec(spec.path, &file, 0)) return 0;
        return uint32_t(PROMPT_FILE_LOAD(p, clip->ref, &file));
    }
    if (spec.flags & MPR_CLIP_F_DATA) {
        uint32_t size = 0;
        const void *data = KELD_MATERIAL_DATA_GET(spec.material[1], &size);
        return data ? uint32_t(PROMPT_FILE_LOAD_FROM_BUF(p, clip->ref, data, size)) : 0;
    }
    return 0;
}

int32_t failedIfNot(int32_t ok) { return ok ? MPR_OK : MPR_ERR_SOUND; }

// _MPR_DEV_CONTROL_PROMPTER.
uint32_t prompterControl(MPR_DEVICE *d, MPR_ACTION *a)
{
    PROMPT *p = prompterOf(d);
    const uint16_t cmd = a->command;
    if (!a->clip && cmd != MPR_CMD_LIST_CLIPS && cmd != MPR_CMD_SET_PROPERTY) {
        _MPR_DEV_CONTROL_END(d, MPR_ERR_CLIP_NOT_OPEN, a->clipRef, nullptr, 0);
        return 1;
    }
    const uint32_t ref = a->clip ? a->clip->ref : 0;
    int32_t result = MPR_OK;
    switch (cmd) {
    case MPR_CMD_OPEN_PLAY:
        if (!(a->clip->spec.flags & (MPR_CLIP_F_URL | MPR_CLIP_F_PATH | MPR_CLIP_F_DATA))) {
            result = MPR_ERR_CLIP_NOT_FOUND;   // nothing names a script
            break;
        }
        return openScript(p, a->clip);
    case MPR_CMD_CLOSE_PLAY: result = failedIfNot(PROMPT_FILE_UNLOAD(p, ref)); break;
    case MPR_CMD_FFD: result = failedIfNot(PROMPT_CONTROL(p, PROMPT_ACT_TO_END, nullptr)); break;
    case MPR_CMD_REW: PROMPT_CONTROL(p, PROMPT_ACT_TO_START, nullptr); break;
    case MPR_CMD_PLAY:
        PROMPT_FILE_SELECT(p, ref);
        PROMPT_CONTROL(p, PROMPT_ACT_PLAY, nullptr);
        break;
    case MPR_CMD_STILL:
        PROMPT_FILE_SELECT(p, ref);
        PROMPT_CONTROL(p, PROMPT_ACT_PAUSE, nullptr);
        break;
    case MPR_CMD_SHUTTLE: PROMPT_CONTROL(p, PROMPT_ACT_SPEED, &a->speed); break;
    case MPR_CMD_STEP: {
        const int16_t pages = int16_t(a->count);
        result = failedIfNot(PROMPT_CONTROL(p, PROMPT_ACT_PAGE, &pages));
        break;
    }
    case MPR_CMD_GOTO: result = failedIfNot(PROMPT_CONTROL(p, PROMPT_ACT_GOTO, &a->position.position)); break;
    case MPR_CMD_SELECT: result = failedIfNot(PROMPT_FILE_SELECT(p, ref)); break;
    case MPR_CMD_SET_PROPERTY: {
        const auto *prop = static_cast<const MPR_PROPERTY *>(a->property);
        if (prop && prop->code == MPR_PROP_WIND)
            PROMPT_SET_OUTPUT(p, reinterpret_cast<void *>(uintptr_t(prop->data)), int16_t(prop->value));
        break;
    }
    default: break;
    }
    _MPR_DEV_CONTROL_END(d, result, a->clipRef, nullptr, 0);
    return 1;
}

// A prompter field set on a new record: the rest of the settings are the
// defaults. The hook sees every field of the players' records.
void fieldChanged(uint8_t *area, const CP_SETREC_FIELD *field)
{
    if (!field || strncmp(field->name, kFieldPrefix, strlen(kFieldPrefix)) != 0) return;
    uint8_t value[PROMPT_PREFS_SIZE];
    memcpy(value, area + field->offset, field->size);
    defaultsIfNew(area);
    memcpy(area + field->offset, value, field->size);
}

const CP_SETREC_FIELD kFields[] = {
    {"prompterType", PROMPT_SET_TYPE, CP_SETF_UINT, 2, PROMPT_TYPE_QZT, PROMPT_TYPE_QZT, nullptr, 0, 0},
    {"prompterWidth", PROMPT_SET_WIDTH, CP_SETF_UINT, 2, PROMPT_WIDTH_MIN, PROMPT_WIDTH_MAX, nullptr, 0, 0},
    {"prompterHeight", PROMPT_SET_HEIGHT, CP_SETF_UINT, 2, PROMPT_HEIGHT_MIN, PROMPT_HEIGHT_MAX, nullptr, 0, 0},
    {"prompterTextSize", PROMPT_SET_TEXT_SIZE, CP_SETF_UINT, 2, 0, PROMPT_SIZE_MAX, nullptr, 0, 0},
    {"prompterMargin", PROMPT_SET_MARGIN, CP_SETF_UINT, 2, 0, PROMPT_MARGIN_MAX, nullptr, 0, 0},
    {"prompterFont", PROMPT_SET_FONT, CP_SETF_PSTR, PROMPT_FONT_SIZE, 0, 0, nullptr, 0, 0},
    {"prompterHidden", PROMPT_SET_HIDDEN, CP_SETF_BOOL, 1, 0, 1, nullptr, 0, 0},
};
constexpr uint32_t kFieldCount = sizeof kFields / sizeof kFields[0];

}  // namespace

extern const MPR_KIND_DESC gcMPR_KIND_PROMPTER = {
    .kind = kKindPrompter, .name = "prompter", .driver = {prompterMain, prompterControl}, .emulatorMain = nullptr,
};
extern const MPR_KIND_FIELDS gcMPR_KIND_PROMPTER_FIELDS = {
    .fields = kFields,
    .count = kFieldCount,
    .changed = fieldChanged,
    .emulators = MPR_SETUP_FIELDS_PLAYERS,
};
