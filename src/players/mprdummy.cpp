/*
 * mprdummy.cpp -- the simulation player (kinds 14 and 30, and any player
 * with setup flag 4): a VTR or clip player in memory whose position moves
 * with the clock. The hardware manager's virtual players are of this kind.
 *
 * Motion: the position is start position + (clock - motion start) * factor
 * frames; a command that changes the motion restarts it from the current
 * position and the current time. Speeds map to factors as speed^2 / 625
 * with the speed's sign: 25 is normal speed, 100 sixteen times it. A
 * reached start or end limit stops the player there, idle.
 *
 * Kind area of the device: kindWords[0] the followed player id (command
 * 25), kindWords[1] its signed frame offset, kindPtr[0] the private record
 * (made at open, freed at close).
 */
#include <cmath>
#include <cstring>
#include <new>

#include "core/cpt.h"
#include "core/memory.h"
#include "core/msgqueue.h"
#include "core/smpte.h"
#include "core/strings.h"
#include "core/timers.h"
#include "players/mpr.h"
#include "players/mprstat.h"

namespace {

constexpr uint16_t kKindClips = 30;
constexpr double kSpeedScale = 625.0;     // speed^2 / 625: 25 plays at normal speed
constexpr float kFastSpeed = 100.0f;      // FFD and Rew
constexpr uint32_t kEjectSeconds = 10;
constexpr uint16_t kOpenPlayMax = 20;

// Kinds 14, 6 and 3 describe a VTR (or a CD player) with the simulation flag.
constexpr uint32_t kVtrCaps = MPR_CAP_PLAY | MPR_CAP_SHUTTLE | MPR_CAP_REWIND | MPR_CAP_FFWD | MPR_CAP_STEP |
                              MPR_CAP_SLIDER2;                                     // 0x5C5
constexpr uint32_t kClipCaps = MPR_CAP_PLAY | MPR_CAP_SHUTTLE | MPR_CAP_OPEN_CLIPS | MPR_CAP_SLIDER2;   // 0x425
static_assert(kVtrCaps == 0x5C5 && kClipCaps == 0x425);

// While factor is not 0, motionStart, startPosition and factor together define where the player
// is, so a change to one of them usually means setting the others again. With factor 0 the idle
// pass leaves the position alone.
struct Sim {
    CPT motionStart;
    uint32_t startPosition;
    double factor;
    uint32_t ejectDeadline;   // ticks, 0 = none
};

// Null until an open has made the record and again after close, which is why the idle pass and
// simControl test it before use.
Sim *sim(MPR_DEVICE *d) { return static_cast<Sim *>(d->kindPtr[0]); }

// The count is signed so that limits and targets can be compared and subtracted without wrapping
// below zero.
int32_t frames(uint32_t word) { return SMPTE_WORD2FRAMES(word); }
uint32_t added(uint32_t word, int32_t n) { return SMPTE_WORD_ADD(word, n); }

uint32_t timeOfDay(const CPT &now)
{
    const SMPTERec t = CPT_TC(&now);
    return SMPTE_TO_WORD(&t);
}

// Takes status.position as the new base, so a command that moves the position must store it before
// calling this. The factor is left alone: a moving player goes on at the same rate from the new
// base.
void restart(MPR_DEVICE *d, Sim *s, const CPT &now)
{
    s->startPosition = d->status.position;
    s->motionStart = now;
}

void tr(MPR_DEVICE *d, uint32_t bits, int32_t on) { _MPR_DEV_MODIFY_STATUS(d, 0, bits, on); }

// Playing, still or shuttling: exactly one of 2, 8, 0x10 (or none).
void transport(MPR_DEVICE *d, bool playing, bool still, bool shuttle)
{
    // The recording bit is not touched here, so Play and Still leave it as it was, and Stop has to
    // clear it by itself.
    tr(d, MPR_TR_PLAYING, playing);
    tr(d, MPR_TR_STILL, still);
    tr(d, MPR_TR_SHUTTLE, shuttle);
}

void noMedium(MPR_DEVICE *d, int32_t on) { _MPR_DEV_MODIFY_DEV_STATUS(d, MPR_DS_NO_MEDIUM, on); }

void log(const char *text, const uint8_t *info)
{
    uint8_t t[96];
    STR_C2P(text, t);
    CP_CORE_ERROR(t, 0, info);
}

// The text goes through a 32-byte buffer with a length byte in front, so it may have at most 31
// characters.
void addText(uint8_t *to, const char *text)
{
    uint8_t part[32];
    STR_C2P(text, part);
    STR_ADD(to, part);
}

// "Name"" Max: 00:00:10:00 @ Player
void recordInfo(const MPR_DEVICE *d, const MPR_CLIPSPEC &c, uint8_t *info)
{
    STR_C2P("\"", info);
    STR_ADD(info, c.name);
    addText(info, "\"");
    // The maximum is the clip's out point and is shown only when the time flags say that it is
    // set.
    if (c.timeFlags & MPR_CLIP_T_OUT) {
        uint8_t tc[16];
        const SMPTERec out = SMPTE_FROM_WORD(c.outPoint);
        SMPTE_TIME2STRING(&out, tc, 1);
        addText(info, "\" Max: ");
        STR_ADD(info, tc);
    }
    addText(info, " @ ");
    STR_ADD(info, d->setup.name);
}

// FFD, Rew and Shuttle.
void shuttle(MPR_DEVICE *d, Sim *s, float speed, const CPT &now)
{
    if (speed != 0) {
        // The time is stamped only on entry to shuttle. A change of speed while already shuttling
        // keeps the first stamp.
        if (!(d->status.transport & MPR_TR_SHUTTLE)) d->status.second = timeOfDay(now);
        // Squaring loses the direction, so the sign is put back: 50 gives 2500 / 625 = 4, and -25
        // gives -1.
        s->factor = double(speed) * double(speed) / kSpeedScale * (speed < 0 ? -1.0 : 1.0);
        transport(d, false, false, true);
    } else {
        s->factor = 0;
        transport(d, false, true, false);
    }
    // The new motion starts from the position last stored in the status, so a change of speed
    // causes no jump.
    restart(d, s, now);
}

uint32_t simMain(MPR_DEVICE *d, int32_t selector, void *argument)
{
    switch (selector) {
    case MPR_SEL_OPEN: {
        // One frame comes off the end so that the limit the idle pass stops at is the last frame
        // itself: at 25 frames a second 00:00:10:00 becomes 00:00:09:24.
        d->status.end = added(d->status.end, -1);
        // An existing record is kept. A new one is zeroed, so factor is 0 and nothing moves before
        // the first command. If memory runs out the pointer stays null and the open reports 0.
        if (!d->kindPtr[0]) d->kindPtr[0] = new (std::nothrow) Sim{};
        return d->kindPtr[0] ? 1 : 0;
    }
    case MPR_SEL_CLOSE:
        delete sim(d);
        d->kindPtr[0] = nullptr;
        return 1;
    case MPR_SEL_IDLE: {
        Sim *s = sim(d);
        if (!s) return 0;
        // Clearing the deadline first makes this run once per eject, since 0 means that none is
        // pending.
        if (s->ejectDeadline && TIMEOUT_IS_EXPIRED(s->ejectDeadline)) {
            s->ejectDeadline = 0;
            noMedium(d, 0);
        }
        // A follower takes its position from the other player plus the offset and skips the clock
        // calculation below. If that player's status can't be read, the position stays as it is.
        // Outside Play the normal motion applies.
        if (d->kindWords[0] && (d->status.transport & MPR_TR_PLAYING)) {
            MPR_STATUS followed;
            if (MPR_GET_STATUS(d->kindWords[0], &followed)) {
                const uint32_t at = added(followed.position, int32_t(d->kindWords[1]));
                if (at != d->status.position) {
                    d->status.position = at;
                    d->statusChanged = 1;
                }
            }
            return 1;
        }
        if (s->factor == 0) return 1;
        CPT last;
        CPT_GET_LAST(&last);
        CPD gone;
        // The comparison gives the direction and gone the distance, so a clock reading before
        // motionStart yields a negative time instead of a huge one.
        const int32_t sign = CPT_COMPARE(&last, &s->motionStart, &gone);
        // The offset is worked out from the start of the motion on each pass, so rounding errors
        // don't add up. At speed 10 the factor is 0.16: 3 frames give 0.48, cut to 0, and 7 frames
        // give 1.12, cut to 1.
        const int64_t offset = int64_t(std::trunc(double(sign) * double(CPD_TO_FRAMES(&gone)) * s->factor));
        const int64_t target = int64_t(frames(s->startPosition)) + offset;
        const int64_t lo = frames(d->status.start), hi = frames(d->status.end);
        uint32_t limit = 0;
        bool reached = false;
        // A limit counts only in the direction of travel. With limits 100 and 200 and a start at
        // 250, playing backwards runs on through 240 instead of snapping to the end. Landing
        // exactly on a limit is not yet past it.
        if (offset < 0 && target < lo) {
            limit = d->status.start;
            reached = true;
        } else if (offset > 0 && target > hi) {
            limit = d->status.end;
            reached = true;
        }
        // The position is set before restart so that the limit becomes the new base, and factor 0
        // keeps later passes from testing it again.
        if (reached) {
            d->status.position = limit;
            transport(d, false, false, false);
            s->factor = 0;
            restart(d, s, last);
            d->statusChanged = 1;
            return 1;
        }
        const uint32_t at = SMPTE_FRAMES2TIME(uint32_t(target));
        if (at != d->status.position) {
            d->status.position = at;
            d->statusChanged = 1;
        }
        return 1;
    }
    case MPR_SEL_RESET:
        return 1;
    case MPR_SEL_DESCRIBE: {
        auto *desc = static_cast<MPR_DESCRIPTION *>(argument);
        // The kind comes from the description passed in, not from the device, so the caller must
        // have filled it in. The argument must not be null.
        const uint16_t kind = desc->kind;
        if (kind == MPR_KIND_SIMULATION || kind == MPR_KIND_TAPE || kind == MPR_KIND_CD) {
            desc->features |= MPR_FEAT_EJECT;
            desc->capabilities = kVtrCaps;
            desc->recordBits = MPR_REC_RECORDS;
        } else {
            desc->capabilities = kClipCaps;
            desc->recordBits = MPR_REC_RECORDS | MPR_REC_OPEN_CLIPS;
            desc->maxPlayClips = kOpenPlayMax;
            desc->maxRecordClips = 1;
        }
        STR_C2P("Simulation Player/Recorder", desc->kindText);
        return 1;
    }
    default:
        return 0;
    }
}

// Returning 0 means the command was not taken and the action has not been ended. Each path that
// returns 1 has called _MPR_DEV_CONTROL_END first.
uint32_t simControl(MPR_DEVICE *d, MPR_ACTION *a)
{
    Sim *s = sim(d);
    if (!s || a->command > MPR_CMD_SET_LIMITS) return 0;
    CPT now;
    CPT_GET(&now);
    MPR_STATUS &st = d->status;
    MPR_OPEN_CLIP *c = a->clip;
    void *data = nullptr;
    uint32_t size = 0;
    uint8_t info[256];
    switch (a->command) {
    case MPR_CMD_OPEN_PLAY:
        if (!c) return 0;
        noMedium(d, 0);
        // The player is cued only for a selection that has an in point; otherwise it stays where
        // it was.
        if ((c->spec.flags & MPR_CLIP_F_SELECTION) && (c->spec.timeFlags & MPR_CLIP_T_IN)) {
            st.position = c->spec.inPoint;
            d->statusChanged = 1;
        }
        log("[MPR] Simulation VTR: Open for Play", c->spec.name);
        log("[MPR] Simulation VTR: Open for Play", d->setup.name);
        s->factor = 0;
        restart(d, s, now);
        break;
    case MPR_CMD_CLOSE_PLAY:
        break;
    case MPR_CMD_FFD:
        shuttle(d, s, kFastSpeed, now);
        break;
    case MPR_CMD_REW:
        shuttle(d, s, -kFastSpeed, now);
        break;
    case MPR_CMD_SHUTTLE:
        shuttle(d, s, a->speed, now);
        break;
    case MPR_CMD_PLAY:
        noMedium(d, 0);
        transport(d, true, false, false);
        st.second = timeOfDay(now);
        s->factor = 1.0;
        restart(d, s, now);
        break;
    case MPR_CMD_STOP:
        tr(d, MPR_TR_RECORDING, 0);
        noMedium(d, 0);
        transport(d, false, false, false);
        s->factor = 0;
        restart(d, s, now);
        break;
    case MPR_CMD_STILL:
        noMedium(d, 0);
        transport(d, false, true, false);
        s->factor = 0;
        restart(d, s, now);
        break;
    case MPR_CMD_STEP:
        // The count is read as a signed 16-bit number, so 0xFFFF steps back one frame. The factor
        // is kept, and the limits are not checked here.
        st.position = added(st.position, int16_t(a->count));
        d->statusChanged = 1;
        restart(d, s, now);
        break;
    case MPR_CMD_GOTO:
        if (a->position.flags & MPR_POS_F_POSITION) {
            // Playing goes on only if the player was playing and the caller asked for it, and then
            // at normal speed. In other cases the Goto ends in still.
            const bool keep = (st.transport & MPR_TR_PLAYING) && (a->position.flags & MPR_POS_F_KEEP_PLAYING);
            st.position = a->position.position;
            d->statusChanged = 1;
            s->factor = keep ? 1.0 : 0;
            transport(d, keep, !keep, false);
            restart(d, s, now);
        }
        break;
    case MPR_CMD_SELECT: {
        transport(d, false, true, false);
        s->factor = 0;
        restart(d, s, now);
        uint8_t name[64] = {0};
        // The name is copied before the action ends because the log line comes after it, when the
        // clip is no longer touched.
        if (c) STR_COPY(name, c->spec.name);
        const bool said = c != nullptr;
        _MPR_DEV_CONTROL_END(d, MPR_OK, a->clipRef, nullptr, 0);
        if (said) log("[MPR] Simulation VTR: Clip Select", name);
        return 1;
    }
    case MPR_CMD_OPEN_RECORD:
        noMedium(d, 0);
        if (c) {
            recordInfo(d, c->spec, info);
            log("[MPR] Simulation VTR: Open for Record", info);
        }
        s->factor = 0;
        // Recording counts from zero: Record On sets only motionStart and factor and keeps this
        // base. After a Record Off the base is the position reached, so a second Record On
        // continues from there.
        s->startPosition = 0;
        s->motionStart = now;
        break;
    case MPR_CMD_RECORD_ON:
        tr(d, MPR_TR_RECORDING, 1);
        tr(d, MPR_TR_STILL, 0);
        tr(d, MPR_TR_SHUTTLE, 0);
        st.second = timeOfDay(now);
        if (c) {
            // The in point is the time of day, not the player's position. The completion gets a
            // pointer to the clip's own specification here, not a copy.
            c->spec.inPoint = c->inPoint = timeOfDay(now);
            data = &c->spec;
            size = sizeof c->spec;
        }
        s->factor = 1.0;
        s->motionStart = now;
        log("[MPR] Simulation VTR: Start Record", d->setup.name);
        break;
    case MPR_CMD_RECORD_OFF:
        if (c) {
            c->spec.outPoint = c->outPoint = timeOfDay(now);
            data = &c->spec;
            size = sizeof c->spec;
        }
        tr(d, MPR_TR_RECORDING, 0);
        tr(d, MPR_TR_STILL, 0);
        tr(d, MPR_TR_SHUTTLE, 0);
        s->factor = 0;
        restart(d, s, now);
        log("[MPR] Simulation VTR: Stop Record", d->setup.name);
        break;
    case MPR_CMD_CLOSE_RECORD:
        noMedium(d, 1);
        if (c) {
            // This replaces the other time flags, leaving in and out as the valid ones. If the
            // copy can't be made, data stays null and size 0.
            c->spec.timeFlags = MPR_CLIP_T_IN | MPR_CLIP_T_OUT;
            // The completion owns the copy (MEM_DISPOSE_PTR); none is made for no one.
            if (a->completion && (data = MEM_COPY_MEM(&c->spec, sizeof c->spec, MEM_F_ALLOC))) size = sizeof c->spec;
        }
        s->factor = 0;
        s->motionStart = now;
        log("[MPR] Simulation VTR: Close Record", d->setup.name);
        break;
    case MPR_CMD_EJECT:
        s->ejectDeadline = TIMEOUT_MARK(0, kEjectSeconds);
        break;
    case MPR_CMD_FOLLOW:
        // The eight bytes are the player id and then the signed offset, copied bytewise so that
        // their alignment doesn't matter. An id of 0 ends the following.
        memcpy(&d->kindWords[0], a->follow, 4);
        memcpy(&d->kindWords[1], a->follow + 4, 4);
        break;
    case MPR_CMD_SET_LIMITS:
        if (a->position.flags & MPR_POS_F_END) st.end = a->position.end;
        if (a->position.flags & MPR_POS_F_START) st.start = a->position.start;
        if (a->position.flags & MPR_POS_F_POSITION) st.position = a->position.position;
        d->statusChanged = 1;
        // Each flag is applied by itself, and the restart comes last so that a player in motion
        // goes on from a position set here.
        restart(d, s, now);
        break;
    default:
        return 0;
    }
    _MPR_DEV_CONTROL_END(d, MPR_OK, a->clipRef, data, size);
    return 1;
}

}  // namespace

extern const MPR_KIND_DESC gMPR_KIND_DUMMY = {
    .kind = MPR_KIND_SIMULATION,
    .name = "simulation",
    .driver = {simMain, simControl},
    .emulatorMain = nullptr,
};

// Shares both driver functions with the kind above; they differ in what simMain reports for the
// kind number when asked to describe it.
extern const MPR_KIND_DESC gMPR_KIND_DUMMY_CLIPS = {
    .kind = kKindClips,
    .name = "simulation (clips)",
    .driver = {simMain, simControl},
    .emulatorMain = nullptr,
};
