/*
 * mprtcgen.cpp -- player kind 22, "TimeCode Generator & Reader": a player
 * without a medium whose position runs on a time base (devices/timebase.h)
 * as the ordinary commands drive it, shown on an under-monitor display
 * (devices/umd.h) when one is set up. Told to follow another player
 * (command 25), it shows that player's position plus an offset while it
 * plays itself.
 *
 * The kind area, stored (big-endian) as the settings command writes it:
 *   0 496 reserved, 496 u32 flags (bit 0: a display is set up),
 *   500 the display's 460-byte settings.
 * The player's first kind pointer holds the private record below; kind
 * words 0 and 1 the follow block (the player id, a frame offset).
 */
#include <cstddef>
#include <cstring>
#include <new>

#include "core/byteorder.h"
#include "core/smpte.h"
#include "core/strings.h"
#include "devices/timebase.h"
#include "devices/umd.h"
#include "players/mpr.h"
#include "players/mprkinds.h"
#include "players/mprstat.h"

namespace {

constexpr uint16_t kKindTcgen = 22;
constexpr const char *kKindText = "TimeCode Generator & Reader";
constexpr const char *kGreeting = "KELD!";
constexpr uint32_t kCapabilities = MPR_CAP_PLAY | MPR_CAP_SHUTTLE | MPR_CAP_REWIND | MPR_CAP_FFWD | MPR_CAP_STEP |
                                   MPR_CAP_SLIDER2;
static_assert(kCapabilities == 0x5C5);
constexpr uint32_t kAreaSize = 960, kFlagsAt = 496, kDisplayAt = 500;
static_assert(kDisplayAt + UMD_SETTINGS_SIZE == kAreaSize);
constexpr uint32_t kHasDisplay = 0x1;
constexpr float kShuttleScale = 50.0f;
constexpr uint32_t kMoving = MPR_TR_PLAYING | MPR_TR_STILL | MPR_TR_SHUTTLE;
enum : uint32_t {
    kFollowId = 0,       // kind words
    kFollowOffset = 1,
};

struct Generator {
    uint8_t area[kAreaSize];
    UMD_DISPLAY *display;
    uint8_t shown[256];   // the last text shown
    TIMEBASE *tb;
};

Generator *genOf(const MPR_DEVICE *d) { return static_cast<Generator *>(d->kindPtr[0]); }

UMD_SETTINGS displayOf(const uint8_t *area)
{
    UMD_SETTINGS s;
    UMD_SETTINGS_FROM_STORED(area + kDisplayAt, &s);
    return s;
}

void transport(MPR_DEVICE *d, uint32_t set)
{
    _MPR_DEV_MODIFY_STATUS(d, 0, kMoving & ~set, 0);
    if (set) _MPR_DEV_MODIFY_STATUS(d, 0, set, 1);
}

// _MPR_DEV_TCGEN_FORMATTC: "HH:MM:SS", eight characters for the display.
void formatTc(uint32_t tc, uint8_t *text)
{
    char c[16];
    snprintf(c, sizeof c, "%02u:%02u:%02u", unsigned(tc >> 24 & 0xFF), unsigned(tc >> 16 & 0xFF),
             unsigned(tc >> 8 & 0xFF));
    STR_C2P(c, text);
}

void showPosition(MPR_DEVICE *d, uint32_t tc)
{
    if (tc == d->status.position) return;
    d->status.position = tc;
    Generator *g = genOf(d);
    if (g && g->display) {
        UMD_SET_PROPERTY(g->display, UMD_P_TIMECODE, &tc);
        uint8_t text[16];
        formatTc(tc, text);
        if (STR_COMPARE(text, g->shown) != 0) {
            UMD_SET_PROPERTY(g->display, UMD_P_TEXT, text);
            memcpy(g->shown, text, size_t(text[0]) + 1);
        }
    }
    d->statusChanged = 1;
}

uint32_t wordOf(const CPT &t) { return uint32_t(t.hours) << 24 | uint32_t(t.minutes) << 16 | uint32_t(t.seconds) << 8 | t.frames; }

// _MPR_DEV_TCGEN_TBHOOK.
void tbHook(TIMEBASE *tb, int32_t event, CPT *at, int32_t, uintptr_t refcon)
{
    auto *d = reinterpret_cast<MPR_DEVICE *>(refcon);
    if (!_MPR_DEV_EXISTS(d)) return;
    if (event == TIMEBASE_EV_POSITION && at) {
        showPosition(d, wordOf(*at));
    } else if (event == TIMEBASE_EV_START || event == TIMEBASE_EV_END) {
        transport(d, 0);
        TIMEBASE_CONTROL(tb, TIMEBASE_STOP);
    }
}

void close(MPR_DEVICE *d)
{
    Generator *g = genOf(d);
    if (!g) return;
    TIMEBASE_KILL(&g->tb);
    UMD_KILL(&g->display);
    delete g;
    d->kindPtr[0] = nullptr;
}

uint32_t open(MPR_DEVICE *d)
{
    auto *g = new (std::nothrow) Generator{};
    if (!g) return 0;
    d->kindPtr[0] = g;
    memcpy(g->area, d->setup.kindArea, kAreaSize);
    if (CORE_GET_BE32(g->area + kFlagsAt) & kHasDisplay) {
        const UMD_SETTINGS s = displayOf(g->area);
        g->display = UMD_NEW(&s);
    }
    g->tb = TIMEBASE_NEW(TIMEBASE_KIND_DAY, tbHook, reinterpret_cast<uintptr_t>(d));
    if (!g->tb) {
        close(d);
        return 0;
    }
    d->status.end = SMPTE_WORD_ADD(0, -1);
    if (g->display) {
        STR_C2P(kGreeting, g->shown);
        UMD_SET_PROPERTY(g->display, UMD_P_TEXT, g->shown);
    }
    return 1;
}

// The followed player's position plus the offset, as this one's.
void follow(MPR_DEVICE *d)
{
    Generator *g = genOf(d);
    const uint32_t id = d->kindWords[kFollowId];
    if (!g || !id || !(d->status.transport & MPR_TR_PLAYING)) return;
    const MPR_DEVICE *other = _MPR_DEV_FIND(nullptr, id, 0);
    if (!other || other == d) return;
    const uint32_t w = SMPTE_WORD_ADD(other->status.position, int32_t(d->kindWords[kFollowOffset]));
    CPT at{uint8_t(w >> 24), uint8_t(w >> 16), uint8_t(w >> 8), uint8_t(w), g->tb->startLimit.day};
    tbHook(g->tb, TIMEBASE_EV_POSITION, &at, 0, reinterpret_cast<uintptr_t>(d));
}

// _MPR_DEV_MAIN_TCGEN.
uint32_t tcgenMain(MPR_DEVICE *d, int32_t selector, void *arg)
{
    switch (selector) {
    case MPR_SEL_OPEN: return open(d);
    case MPR_SEL_CLOSE: close(d); return 1;
    case MPR_SEL_IDLE:
        if (genOf(d)) TIMEBASE_IDLE(genOf(d)->tb);
        follow(d);
        return 0;
    case MPR_SEL_DEFAULT_SETUP: {
        auto *s = static_cast<MPR_DEVICE_SETUP *>(arg);
        if (!s) return 0;
        UMD_SETTINGS u;
        UMD_INIT_PREFS(&u);
        UMD_SETTINGS_TO_STORED(&u, s->kindArea + kDisplayAt);
        return 1;
    }
    case MPR_SEL_EDIT_SETUP: {
        auto *s = static_cast<MPR_DEVICE_SETUP *>(arg);
        if (!s) return 0;
        CORE_PUT_BE32(s->kindArea + kFlagsAt, kHasDisplay);
        UMD_SETTINGS u = displayOf(s->kindArea);
        UMD_EDIT_PREFS(&u);
        UMD_SETTINGS_TO_STORED(&u, s->kindArea + kDisplayAt);
        return 1;
    }
    case MPR_SEL_RESET:
        close(d);
        return open(d);
    case MPR_SEL_DESCRIBE: {
        auto *desc = static_cast<MPR_DESCRIPTION *>(arg);
        if (!desc) return 0;
        STR_C2P(kKindText, desc->kindText);
        desc->capabilities = kCapabilities;
        desc->recordBits = MPR_REC_RECORDS;
        return 1;
    }
    default: return 0;
    }
}

void startAt(TIMEBASE *tb, float rate)
{
    TIMEBASE_SET_PROPERTY(tb, TIMEBASE_PROP_RATE, &rate);
    TIMEBASE_CONTROL(tb, TIMEBASE_START);
}

// _MPR_DEV_CONTROL_TCGEN: every command ends at once with 0.
uint32_t tcgenControl(MPR_DEVICE *d, MPR_ACTION *a)
{
    Generator *g = genOf(d);
    TIMEBASE *tb = g ? g->tb : nullptr;
    switch (a->command) {
    case MPR_CMD_FFD:
    case MPR_CMD_REW:
        TIMEBASE_CONTROL(tb, a->command == MPR_CMD_FFD ? TIMEBASE_TO_END : TIMEBASE_TO_START);
        transport(d, 0);
        break;
    case MPR_CMD_PLAY:
        transport(d, MPR_TR_PLAYING);
        startAt(tb, a->speed >= 0 ? 1.0f : -1.0f);
        break;
    case MPR_CMD_STOP:
        transport(d, 0);
        TIMEBASE_CONTROL(tb, TIMEBASE_STOP);
        break;
    case MPR_CMD_STILL:
        transport(d, MPR_TR_STILL);
        TIMEBASE_CONTROL(tb, TIMEBASE_STOP);
        break;
    case MPR_CMD_SHUTTLE:
        if (a->speed != 0) {
            startAt(tb, a->speed / kShuttleScale);
            transport(d, MPR_TR_SHUTTLE);
        } else {
            transport(d, MPR_TR_STILL);
            TIMEBASE_CONTROL(tb, TIMEBASE_STOP);
        }
        break;
    case MPR_CMD_STEP:
        // The shown position alone moves; the time base stays where it is.
        d->status.position = SMPTE_WORD_ADD(d->status.position, int16_t(a->count));
        d->statusChanged = 1;
        transport(d, MPR_TR_STILL);
        break;
    case MPR_CMD_GOTO: {
        if (!(a->position.flags & MPR_POS_F_POSITION) || !tb) break;
        const bool keep = (d->status.transport & MPR_TR_PLAYING) && (a->position.flags & MPR_POS_F_KEEP_PLAYING);
        TIMEBASE_CONTROL(tb, TIMEBASE_STOP);
        const uint32_t w = a->position.position;
        const CPT at{uint8_t(w >> 24), uint8_t(w >> 16), uint8_t(w >> 8), uint8_t(w), 0};
        TIMEBASE_SET_PROPERTY(tb, TIMEBASE_PROP_POSITION, &at);
        transport(d, keep ? MPR_TR_PLAYING : MPR_TR_STILL);
        if (keep) TIMEBASE_CONTROL(tb, TIMEBASE_START);
        break;
    }
    case MPR_CMD_FOLLOW:
        memcpy(&d->kindWords[kFollowId], a->follow, sizeof(uint32_t));
        memcpy(&d->kindWords[kFollowOffset], a->follow + 4, sizeof(uint32_t));
        break;
    case MPR_CMD_SET_LIMITS:
        if (a->position.flags & MPR_POS_F_END) d->status.end = a->position.end;
        if (a->position.flags & MPR_POS_F_START) d->status.start = a->position.start;
        d->statusChanged = 1;
        break;
    default: break;
    }
    _MPR_DEV_CONTROL_END(d, MPR_OK, a->clipRef, nullptr, 0);
    return 1;
}

void fieldChanged(uint8_t *rec, const CP_SETREC_FIELD *field)
{
    CLS_ADR_STORED_FIELD_CHANGED(rec, kDisplayAt + 4, field);
}

const CP_SETREC_FIELD kFields[] = {
    {"tcgenDisplay", kFlagsAt, CP_SETF_UINT, 4, 0, kHasDisplay, nullptr, 0, 0},
    {"tcgenDisplayType", kDisplayAt, CP_SETF_UINT, 2, UMD_TYPE_NONE, UMD_TYPE_TIMECODE, nullptr, 0, 0},
    CLS_ADR_FIELDS("tcgenDisplay", kDisplayAt + 4),
    CLS_ADR_SERIAL_PORT_FIELD("tcgenDisplaySerialPort", kDisplayAt + 4),
};

}  // namespace

extern const MPR_KIND_DESC gcMPR_KIND_TCGEN = {
    .kind = kKindTcgen, .name = "tcgen", .driver = {tcgenMain, tcgenControl}, .emulatorMain = nullptr,
};
extern const MPR_KIND_FIELDS gcMPR_KIND_TCGEN_FIELDS = {
    .fields = kFields,
    .count = sizeof kFields / sizeof kFields[0],
    .changed = fieldChanged,
    .emulators = MPR_SETUP_FIELDS_PLAYERS,
};
