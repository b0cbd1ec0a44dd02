/*
 * mprvdcpemu.cpp -- the VDCP kind's emulator, "VDCP Emulator": a VDCP
 * disk-server emulator (devices/vdcpemu.h) on a serial line, through which
 * an automation system cues, plays and records on the emulator's attached
 * player as if it were a disk server.
 *
 * Its kind area holds the emulator's VDCP_PREFS in their stored form (as
 * the VDCP kind keeps its own; the option word at 1484 big-endian); its
 * first kind pointer the emulator. The emulator's actions become commands
 * of the attached player; the openings of play and record clips are
 * reported back when the player's command completes, with the player's
 * clip reference. Questions are answered from the player's status.
 */
#include <cstddef>
#include <cstring>

#include "core/fsobj.h"
#include "core/memory.h"
#include "core/msgqueue.h"
#include "core/objurl.h"
#include "core/smpte.h"
#include "core/strings.h"
#include "devices/vdcp.h"
#include "devices/vdcpemu.h"
#include "players/mpr.h"
#include "players/mprclip.h"
#include "players/mprkinds.h"
#include "players/mprstat.h"

namespace {

constexpr const char *kEmuKindText = "VDCP Emulator";
constexpr uint32_t kCapabilities =
    MPR_CAP_PLAY | MPR_CAP_GOTO | MPR_CAP_SHUTTLE | MPR_CAP_REWIND | MPR_CAP_FFWD | MPR_CAP_STEP;
constexpr uint32_t kFeatures = MPR_FEAT_EJECT;
// A transport bit above the layer's, left to the kinds.
constexpr uint32_t kTransportKind800 = 0x800;
// The general settings' defaults (time codes): play latency 16 frames,
// record start and stop latencies 6 frames, search 2 minutes.
constexpr uint32_t kPlayLatency = 16, kRecLatency = 6, kSearch = 0x00020000;

VDCP_EMULATOR *emulatorOf(const MPR_DEVICE *d) { return static_cast<VDCP_EMULATOR *>(d->kindPtr[0]); }

uint32_t be32(const uint8_t *b) { return uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3]; }

VDCP_PREFS prefsOf(const MPR_DEVICE_SETUP *s)
{
    VDCP_PREFS p;
    VDCP_PREFS_FROM_STORED(s->kindArea, &p);
    VDCP_EMU_SET_OPTIONS(&p, be32(s->kindArea + VDCP_EMU_OPTIONS_OFFSET));
    return p;
}
void storePrefs(MPR_DEVICE_SETUP *s, const VDCP_PREFS &p)
{
    VDCP_PREFS_TO_STORED(&p, s->kindArea);
    const uint32_t o = VDCP_EMU_OPTIONS(&p);
    uint8_t *b = s->kindArea + VDCP_EMU_OPTIONS_OFFSET;
    b[0] = uint8_t(o >> 24), b[1] = uint8_t(o >> 16), b[2] = uint8_t(o >> 8), b[3] = uint8_t(o);
}

MPR_DEVICE *attachedOf(const MPR_DEVICE *e)
{
    return e->setup.attachedPlayer ? _MPR_DEV_FIND(nullptr, e->setup.attachedPlayer, 0) : nullptr;
}

// The emulator's clip as the player's clip record.
MPR_CLIPSPEC clipOf(const VDCP_EMU_CLIP &c)
{
    MPR_CLIPSPEC s{};
    if (c.flags & VDCP_EMU_CF_URL) {
        s.flags = MPR_CLIP_F_NAME | MPR_CLIP_F_URL;
        static_assert(sizeof s.url >= sizeof c.url);
        memcpy(s.url, c.url, sizeof c.url);
        s.material[0] = c.uid;
    } else {
        MPR_FSPEC_TO_CLIPSPEC(&c.file, &s);
        s.flags |= MPR_CLIP_F_NAME;
    }
    memcpy(s.name, c.name, c.name[0] + 1u);
    if (c.flags & VDCP_EMU_CF_POINTS) s.flags |= MPR_CLIP_F_SELECTION;
    if (c.flags & VDCP_EMU_CF_IN) {
        s.timeFlags |= MPR_CLIP_T_IN;
        s.inPoint = c.in;
    }
    if (c.flags & VDCP_EMU_CF_OUT) {
        s.timeFlags |= MPR_CLIP_T_OUT;
        s.outPoint = c.out;
    }
    return s;
}

// The player's transport bits as the emulator's.
uint32_t transportOf(const MPR_DEVICE *player)
{
    static constexpr struct {
        uint32_t player, emulator;
    } kMap[] = {
        {MPR_TR_PLAYING, VDCP_EMU_T_PLAYING},    {MPR_TR_RECORDING, VDCP_EMU_T_RECORDING},
        {MPR_TR_SHUTTLE, VDCP_EMU_T_BIT5},       {MPR_TR_STILL, VDCP_EMU_T_STILL},
        {MPR_TR_REWIND, VDCP_EMU_T_REWIND},      {MPR_TR_FFWD, VDCP_EMU_T_FFWD},
        {MPR_TR_LOCATE_SEARCH, VDCP_EMU_T_FAST2}, {MPR_TR_IDLE, VDCP_EMU_T_IDLE},
        {kTransportKind800, VDCP_EMU_T_PAUSED},
    };
    uint32_t out = 0;
    for (const auto &m : kMap)
        if (player->status.transport & m.player) out |= m.emulator;
    return out;
}

// The player's open clip of that reference, else its first.
MPR_OPEN_CLIP *openClipOf(MPR_DEVICE *player, uint32_t clipRef)
{
    for (MPR_OPEN_CLIP *c = player->clips; c; c = c->next)
        if (c->ref == clipRef) return c;
    return player->clips;
}

// _MPR_DEV_VDCP_EMU_COMPLETION_HOOK: the openings go back to the emulator
// with the player's clip; a recording shows in the player's clip list as
// growing once started and as finished once closed.
void completion(uint32_t playerId, int32_t result, uint32_t command, uint32_t clipRef, void *data, uint32_t size,
                uint32_t emulatorId)
{
    MPR_DEVICE *e = _MPR_DEV_FIND_EMU(nullptr, emulatorId, 0);
    MPR_DEVICE *player = _MPR_DEV_FIND(nullptr, playerId, 0);
    VDCP_EMULATOR *em = e ? emulatorOf(e) : nullptr;
    const bool spec = data && size == sizeof(MPR_CLIPSPEC);
    switch (command) {
    case MPR_CMD_OPEN_PLAY:
        if (em) VDCP_EMU_ACTION_COMPLETED(em, VDCP_EMU_A_OPEN_PLAY, result, clipRef);
        break;
    case MPR_CMD_STEP:
        if (em) VDCP_EMU_ACTION_COMPLETED(em, VDCP_EMU_A_STEP, result, clipRef);
        break;
    case MPR_CMD_OPEN_RECORD:
        if (em) VDCP_EMU_ACTION_COMPLETED(em, VDCP_EMU_A_OPEN_RECORD, result, clipRef);
        if (result == MPR_OK && spec && player)
            if (MPR_OPEN_CLIP *c = openClipOf(player, clipRef)) memcpy(&c->spec, data, sizeof c->spec);
        break;
    case MPR_CMD_RECORD_ON:
        if (!player) break;
        if (MPR_OPEN_CLIP *c = openClipOf(player, clipRef)) {
            c->spec.flags |= MPR_CLIP_F_GROWING;
            MPR_CLIPLIST_CHANGED(playerId, &c->spec, nullptr, 1, 0);
        }
        break;
    case MPR_CMD_CLOSE_RECORD:
        if (result == MPR_OK && spec && player) {
            auto *s = static_cast<MPR_CLIPSPEC *>(data);
            s->flags &= ~MPR_CLIP_F_GROWING;
            MPR_CLIPLIST_CHANGED(playerId, s, nullptr, 1, 0);
        }
        break;
    default: break;
    }
    // The closed recording's block is the completion's (the layer's rule).
    if (MPR_COMPLETION_OWNS_DATA(command)) MEM_DISPOSE_PTR(&data);
}

void act(MPR_DEVICE *e, MPR_DEVICE *player, int32_t code, void *data, uintptr_t clip)
{
    const uint32_t id = player->setup.deviceId, emuId = e->setup.deviceId;
    const auto ref = clip ? uint32_t(clip) : uint32_t(-1);
    switch (code) {
    case VDCP_EMU_A_PLAY: MPR_CONTROL(id, MPR_CMD_PLAY, ref, nullptr, nullptr, nullptr, 0); break;
    case VDCP_EMU_A_STILL: MPR_CONTROL(id, MPR_CMD_STILL, ref, nullptr, nullptr, nullptr, 0); break;
    case VDCP_EMU_A_SHUTTLE: MPR_CONTROL(id, MPR_CMD_SHUTTLE, ref, data, nullptr, nullptr, 0); break;
    case VDCP_EMU_A_STEP: {
        int16_t n = 0;
        memcpy(&n, data, sizeof n);
        const uint16_t count = uint16_t(n);
        MPR_CONTROL(id, MPR_CMD_STEP, ref, &count, nullptr, completion, emuId);
        break;
    }
    case VDCP_EMU_A_OPEN_PLAY:
    case VDCP_EMU_A_OPEN_RECORD: {
        const MPR_CLIPSPEC s = clipOf(*static_cast<const VDCP_EMU_CLIP *>(data));
        const uint16_t cmd = code == VDCP_EMU_A_OPEN_RECORD ? MPR_CMD_OPEN_RECORD : MPR_CMD_OPEN_PLAY;
        if (!MPR_CONTROL(id, cmd, uint32_t(-1), &s, nullptr, completion, emuId))
            VDCP_EMU_ACTION_COMPLETED(emulatorOf(e), code, -1, 0);
        break;
    }
    case VDCP_EMU_A_CLOSE: MPR_CONTROL(id, MPR_CMD_CLOSE_PLAY, ref, nullptr, nullptr, nullptr, 0); break;
    case VDCP_EMU_A_RECORD_START: MPR_CONTROL(id, MPR_CMD_RECORD_ON, ref, nullptr, nullptr, completion, emuId); break;
    case VDCP_EMU_A_RECORD_STOP: MPR_CONTROL(id, MPR_CMD_RECORD_OFF, ref, nullptr, nullptr, nullptr, 0); break;
    case VDCP_EMU_A_RECORD_CLOSE:
        MPR_CONTROL(id, MPR_CMD_CLOSE_RECORD, ref, nullptr, nullptr, completion, emuId);
        break;
    // Remote control is taken only from a player without open clips, and
    // shows in its device state while held.
    case VDCP_EMU_A_MAY_REMOTE:
        if (data) *static_cast<uint8_t *>(data) = !player->status.playCount && !player->status.recordCount;
        break;
    case VDCP_EMU_A_REMOTE_ON: _MPR_DEV_MODIFY_DEV_STATUS(player, MPR_DS_REMOTE, 1); break;
    case VDCP_EMU_A_REMOTE_OFF: _MPR_DEV_MODIFY_DEV_STATUS(player, MPR_DS_REMOTE, 0); break;
    default: break;
    }
}

// _MPR_DEV_VDCP_EMU_HOOK.
void emuHook(VDCP_EMULATOR *, int32_t kind, int32_t query, int32_t code, void *data, uintptr_t refcon,
             uintptr_t clip)
{
    auto *e = reinterpret_cast<MPR_DEVICE *>(refcon);
    if (!_MPR_DEV_EXISTS(e)) return;
    MPR_DEVICE *player = attachedOf(e);
    if (kind == VDCP_EMU_K_ACTION) {
        if (player) act(e, player, code, data, clip);
        else if (code == VDCP_EMU_A_OPEN_PLAY || code == VDCP_EMU_A_OPEN_RECORD)
            VDCP_EMU_ACTION_COMPLETED(emulatorOf(e), code, -1, 0);
        return;
    }
    if (kind != VDCP_EMU_K_QUERY || !data || !player) return;
    const uint32_t v = query == VDCP_EMU_Q_POSITION ? player->status.position : transportOf(player);
    memcpy(data, &v, sizeof v);
}

/* ---- the attached player's clip list --------------------------------------------------- */

uint32_t clipCount(const void *block) { return block ? MEM_GET_SIZE_PTR(block) / uint32_t(sizeof(MPR_CLIPSPEC)) : 0; }
const MPR_CLIPSPEC *clipsOf(const void *block) { return static_cast<const MPR_CLIPSPEC *>(block); }

void note(const char *text, const uint8_t *name)
{
    char c[256];
    STR_P2C(name, c);
    CP_CORE_MESSAGEC(text, 0, c, nullptr, 0, CP_MSG_LEVEL_MESSAGE);
}

// Out minus in as a time code; 0 for none.
uint32_t durationOf(const MPR_CLIPSPEC &c)
{
    const int32_t frames = SMPTE_WORD2FRAMES(c.outPoint) - SMPTE_WORD2FRAMES(c.inPoint);
    return frames > 0 ? SMPTE_FRAMES2TIME(uint32_t(frames)) : 0;
}

bool hasName(const void *block, const uint8_t *name)
{
    for (uint32_t i = 0; i < clipCount(block); i++)
        if (STR_COMPARE(clipsOf(block)[i].name, name) == 0) return true;
    return false;
}

// A clip whose object address names an existing file joins the emulator's
// list, reported as added.
void addByFile(VDCP_EMULATOR *em, const MPR_CLIPSPEC &c)
{
    CP_FSSPEC file{};
    char url[sizeof c.url + 1] = {0};
    memcpy(url, c.url, sizeof c.url);
    if (!CP_FS_OBJ_OBJURL_TO_FSPEC(url, &file, OBJURL_F_EXISTS, CP_FS_OBJ_KIND_NAMED)) return;
    VDCP_EMU_ADD_FILE(em, &file, 1, c.name, durationOf(c), c.inPoint);
}

// Selector 11: the emulator's list follows the player's new full list; the
// previous copy (second kind pointer) names what went.
void fullList(MPR_DEVICE *d, VDCP_EMULATOR *em, const void *list)
{
    void *previous = d->kindPtr[1];
    for (uint32_t i = 0; i < clipCount(list); i++) {
        const MPR_CLIPSPEC &c = clipsOf(list)[i];
        note("[VDCP EMU] File Test Add", c.name);
        if (!c.name[0]) continue;
        if (hasName(previous, c.name)) VDCP_EMU_ADD_FILE(em, nullptr, 0, c.name, durationOf(c), c.inPoint);
        else addByFile(em, c);
    }
    for (uint32_t i = 0; i < clipCount(previous); i++) {
        const MPR_CLIPSPEC &c = clipsOf(previous)[i];
        note("[VDCP EMU] File Test Del", c.name);
        if (c.name[0] && !hasName(list, c.name)) VDCP_EMU_DEL_FILE(em, 0, 0, c.name);
    }
    MEM_DISPOSE_PTR(&previous);
    d->kindPtr[1] = list ? MEM_COPY_PTR(list, MEM_F_ALLOC) : nullptr;
}

void clipsChanged(MPR_DEVICE *d, int32_t selector)
{
    VDCP_EMULATOR *em = emulatorOf(d);
    const MPR_DEVICE *player = attachedOf(d);
    if (!em || !player) return;
    if (selector == MPR_SEL_EMU_CLIPS) return fullList(d, em, player->emuClips);
    if (selector == MPR_SEL_EMU_ADDED) {
        for (uint32_t i = 0; i < clipCount(player->emuAdded); i++) {
            const MPR_CLIPSPEC &c = clipsOf(player->emuAdded)[i];
            note("[VDCP EMU] File Add", c.name);
            if (c.name[0]) addByFile(em, c);
        }
        return;
    }
    for (uint32_t i = 0; i < clipCount(player->emuRemoved); i++) {
        const MPR_CLIPSPEC &c = clipsOf(player->emuRemoved)[i];
        note("[VDCP EMU] File Removed", c.name);
        if (c.name[0]) VDCP_EMU_DEL_FILE(em, 0, 0, c.name);
    }
}

}  // namespace

namespace {

uint32_t openPort(MPR_DEVICE *d)
{
    const VDCP_PREFS p = prefsOf(&d->setup);
    d->kindPtr[0] = VDCP_EMU_NEW(&p, emuHook, reinterpret_cast<uintptr_t>(d));
    SMPTERec last{};
    SMPTE_TIMEADD(&last, -1);
    d->status.end = SMPTE_TO_WORD(&last);
    return d->kindPtr[0] ? 1 : 0;
}

uint32_t closePort(MPR_DEVICE *d)
{
    VDCP_EMULATOR *em = emulatorOf(d);
    MEM_DISPOSE_PTR(&d->kindPtr[1]);
    if (!em) return 0;
    VDCP_EMU_KILL(&em);
    d->kindPtr[0] = nullptr;
    return 1;
}

}  // namespace

// _MPR_DEV_EMU_MAIN_VDCP.
uint32_t _MPR_DEV_EMU_MAIN_VDCP(MPR_DEVICE *d, int32_t selector, void *arg)
{
    switch (selector) {
    case MPR_SEL_OPEN: return arg ? openPort(d) : emulatorOf(d) != nullptr;
    case MPR_SEL_CLOSE: return closePort(d);
    case MPR_SEL_IDLE: VDCP_EMU_IDLE(emulatorOf(d)); return 1;
    case MPR_SEL_DEFAULT_SETUP: {
        auto *s = static_cast<MPR_DEVICE_SETUP *>(arg);
        if (!s) return 0;
        s->general.value[MPR_GS_PLAY_LATENCY] = kPlayLatency;
        s->general.value[MPR_GS_REC_START_LATENCY] = kRecLatency;
        s->general.value[MPR_GS_REC_STOP_LATENCY] = kRecLatency;
        s->general.value[MPR_GS_SEARCH_DURATION] = kSearch;
        VDCP_PREFS p;
        VDCP_INIT_PREFS(&p);
        storePrefs(s, p);
        return 1;
    }
    case MPR_SEL_EDIT_SETUP: {
        auto *s = static_cast<MPR_DEVICE_SETUP *>(arg);
        if (!s) return 0;
        VDCP_PREFS p = prefsOf(s);
        if (!VDCP_EMU_EDIT_PREFS(&p)) return 0;
        storePrefs(s, p);
        return 1;
    }
    case MPR_SEL_RESET:
        closePort(d);
        return openPort(d);
    case MPR_SEL_DESCRIBE: {
        auto *desc = static_cast<MPR_DESCRIPTION *>(arg);
        if (!desc) return 0;
        STR_C2P(kEmuKindText, desc->kindText);
        desc->features = kFeatures;
        desc->capabilities = kCapabilities;
        desc->recordBits = MPR_REC_RECORDS;
        desc->maxPlayClips = 0;
        desc->maxRecordClips = 0;
        return 1;
    }
    case MPR_SEL_EMU_CLIPS:
    case MPR_SEL_EMU_ADDED:
    case MPR_SEL_EMU_REMOVED: clipsChanged(d, selector); return 1;
    default: return 0;
    }
}

namespace {

void emuFieldChanged(uint8_t *rec, const CP_SETREC_FIELD *field) { CLS_ADR_STORED_FIELD_CHANGED(rec, 0, field); }

// The emulator's kind area in its stored form: its address, the play port,
// the option bits and the three folders' object addresses.
const CP_SETREC_FIELD kEmuFields[] = {
    CLS_ADR_FIELDS("vdcpEmu", 0),
    {"vdcpEmuSerialPort", offsetof(CLS_ADR, serialPort), CP_SETF_PSTR, sizeof(CLS_ADR::serialPort), 0,
     sizeof(CLS_ADR::serialPort) - 1, nullptr, 0, 0},
    {"vdcpEmuPlayPort", offsetof(VDCP_PREFS, playPort), CP_SETF_UINT, 1, 0, 255, nullptr, 0, 0},
    {"vdcpEmuOptions", VDCP_EMU_OPTIONS_OFFSET, CP_SETF_UINT, 4, 0, 0x1F, nullptr, 0, 0},
    {"vdcpEmuWatchFolder", VDCP_EMU_WATCH_OFFSET, CP_SETF_CSTR, OBJURL_SIZE, 0, OBJURL_MAX, nullptr, 0, 0},
    {"vdcpEmuBackupFolder", VDCP_EMU_BACKUP_OFFSET, CP_SETF_CSTR, OBJURL_SIZE, 0, OBJURL_MAX, nullptr, 0, 0},
    {"vdcpEmuRecordingFolder", VDCP_EMU_RECORDING_OFFSET, CP_SETF_CSTR, OBJURL_SIZE, 0, OBJURL_MAX, nullptr, 0, 0},
};

}  // namespace

extern const MPR_KIND_FIELDS gcMPR_KIND_VDCP_EMU_FIELDS = {
    .fields = kEmuFields,
    .count = sizeof kEmuFields / sizeof kEmuFields[0],
    .changed = emuFieldChanged,
    .emulators = MPR_SETUP_FIELDS_EMULATORS,
};
