/*
 * mprdeko.cpp -- player kind 21, "DekoCast Central": a character generator
 * behind the player layer through its link (players/deko.h). A clip is a
 * message file: opening it loads its templates, playing it recalls the
 * message. Commands end at once; the generator's replies are the link's.
 *
 * The kind area holds the link's 460-byte prefs at 0; the player's first
 * kind pointer is the link, kind word 0 the current clip's reference.
 */
#include <cstring>

#include "core/strings.h"
#include "players/deko.h"
#include "players/mpr.h"
#include "players/mprclip.h"
#include "players/mprkinds.h"

namespace {

constexpr uint16_t kKindDeko = 21;
constexpr const char *kKindText = "DekoCast Central";
constexpr uint32_t kCapabilities = 0x221;
static_assert((MPR_CAP_PLAY | MPR_CAP_OPEN_CLIPS | MPR_CAP_FILES) == kCapabilities);
constexpr uint32_t kPlayLatency = 2 << 8;   // 00:00:02:00
constexpr uint32_t kCurrentClip = 0;        // kind word

DEKO_LINK *linkOf(const MPR_DEVICE *d) { return static_cast<DEKO_LINK *>(d->kindPtr[0]); }

// _MPR_DEV_DEKO_HOOK: the player does not wait for the generator.
void linkHook(DEKO_LINK *, int32_t, uint32_t, uintptr_t) {}

void close(MPR_DEVICE *d)
{
    DEKO_LINK *l = linkOf(d);
    DEKO_KILL(&l);
    d->kindPtr[0] = nullptr;
}

// _MPR_DEV_MAIN_DEKO.
uint32_t dekoMain(MPR_DEVICE *d, int32_t selector, void *arg)
{
    auto *s = static_cast<MPR_DEVICE_SETUP *>(arg);
    switch (selector) {
    case MPR_SEL_OPEN: d->kindPtr[0] = DEKO_NEW(d->setup.kindArea, linkHook, reinterpret_cast<uintptr_t>(d)); return 1;
    case MPR_SEL_CLOSE: close(d); return 1;
    case MPR_SEL_IDLE: DEKO_IDLE(linkOf(d)); return 0;
    case MPR_SEL_DEFAULT_SETUP:
        if (!s) return 0;
        s->general.value[MPR_GS_PLAY_LATENCY] = kPlayLatency;
        DEKO_INIT_PREFS(s->kindArea);
        return 1;
    case MPR_SEL_EDIT_SETUP: return s ? uint32_t(DEKO_EDIT_PREFS(s->kindArea)) : 0;
    case MPR_SEL_DESCRIBE: {
        auto *desc = static_cast<MPR_DESCRIPTION *>(arg);
        if (!desc) return 0;
        STR_C2P(kKindText, desc->kindText);
        desc->capabilities = kCapabilities;
        desc->recordBits = 0;
        desc->maxPlayClips = DEKO_CLIPS;
        desc->maxRecordClips = 0;
        return 1;
    }
    default: return 0;
    }
}

// _MPR_DEV_CONTROL_DEKO.
uint32_t dekoControl(MPR_DEVICE *d, MPR_ACTION *a)
{
    DEKO_LINK *l = linkOf(d);
    int32_t result = MPR_OK;
    switch (a->command) {
    case MPR_CMD_OPEN_PLAY:
    case MPR_CMD_CLOSE_PLAY:
    case MPR_CMD_PLAY:
    case MPR_CMD_TIMED_PLAY:
    case MPR_CMD_STOP:
    case MPR_CMD_GOTO: break;
    default: return 0;
    }
    if (!a->clip) {
        result = MPR_ERR_CLIP_NOT_OPEN;
    } else if (a->command == MPR_CMD_OPEN_PLAY) {
        CP_FSSPEC file{};
        if (!MPR_CLIPSPEC_TO_FSPEC(&a->clip->spec, &file, 1)) result = MPR_ERR_CLIP_NOT_FOUND;
        else if (!DEKO_LOAD_FILE(l, a->clip->ref, &file, nullptr, 0)) result = MPR_ERR_SOUND;
    } else if (a->command == MPR_CMD_CLOSE_PLAY) {
        DEKO_UNLOAD_FILE(l, a->clip->ref);
    } else if (a->command == MPR_CMD_PLAY || a->command == MPR_CMD_TIMED_PLAY) {
        d->kindWords[kCurrentClip] = a->clip->ref;
        DEKO_PLAY_FILE(l, a->clip->ref);
    }
    _MPR_DEV_CONTROL_END(d, result, a->clipRef, nullptr, 0);
    return 1;
}

void fieldChanged(uint8_t *rec, const CP_SETREC_FIELD *field)
{
    CLS_ADR_STORED_FIELD_CHANGED(rec, DEKO_PREFS_ADDRESS, field);
}

const CP_SETREC_FIELD kFields[] = {
    CLS_ADR_FIELDS("deko", DEKO_PREFS_ADDRESS),
    CLS_ADR_SERIAL_PORT_FIELD("dekoSerialPort", DEKO_PREFS_ADDRESS),
    {"dekoLog", DEKO_PREFS_LOG, CP_SETF_BOOL, 1, 0, 1, nullptr, 0, 0},
};

}  // namespace

extern const MPR_KIND_DESC gcMPR_KIND_DEKO = {
    .kind = kKindDeko, .name = "deko", .driver = {dekoMain, dekoControl}, .emulatorMain = nullptr,
};
extern const MPR_KIND_FIELDS gcMPR_KIND_DEKO_FIELDS = {
    .fields = kFields,
    .count = sizeof kFields / sizeof kFields[0],
    .changed = fieldChanged,
    .emulators = MPR_SETUP_FIELDS_PLAYERS,
};
