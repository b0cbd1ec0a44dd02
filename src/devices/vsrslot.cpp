/*
 * vsrslot.cpp -- the slot side of the slot-server driver (see vsr.h): the
 * control actions of one slot's owner and its board settings. Each action
 * completes at once or starts exactly one macro on the chassis (the record
 * clip's close a chain of two macros and a 'cnfo' read-back).
 */
#include <cmath>
#include <cstring>

#include "core/cpt.h"
#include "core/numbers.h"
#include "core/smpte.h"
#include "core/strings.h"
#include "devices/srs422a.h"
#include "devices/stdp.h"
#include "devices/vsr.h"

namespace {

// kStopMode and kPauseMode are both the second data byte of VSR_M_STOP, so one macro either ends
// playback or recording or holds the picture. kGotoStill and kGotoLoad close the fixed part of
// VSR_M_GOTO; after kGotoLoad a clip id must follow.
constexpr uint8_t kStopMode = 0x01, kPauseMode = 0x22, kGotoStill = 0x00, kGotoLoad = 0x01, kClipCodeNew = 8;
// First data byte of VSR_M_VTR. Forward and reverse need a class byte after them and goto a time
// code; the others stand alone.
constexpr uint8_t kVtrPlay = 0x01, kVtrStop = 0x00, kVtrForward = 0x11, kVtrFast = 0x10, kVtrReverse = 0x21,
                  kVtrRewind = 0x20, kVtrGoto = 0x31;
constexpr uint32_t kRecordNameMax = 54;
constexpr double kSpeedMax = 100.0;

// The macro data, built up.
struct Data {
    uint8_t b[VSR_MACRO_DATA_MAX];
    uint32_t n = 0;
    Data &u8(uint8_t v)
    {
        b[n++] = v;
        return *this;
    }
    Data &id(uint32_t v)
    {
        // High byte first, so id 0x00000123 goes out as 00 00 01 23.
        for (int i = 0; i < 4; i++) u8(uint8_t(v >> (24 - 8 * i)));
        return *this;
    }
    Data &tc(uint32_t t)
    {
        _SRS422A_TC2BCD(t, b + n);
        n += 4;
        return *this;
    }
    Data &fill(uint8_t v, uint32_t count)
    {
        while (count--) u8(v);
        return *this;
    }
};

// Completes an action that needs no macro. The completion runs before this returns, and the 1
// means only "accepted": a failure travels in result.
int32_t atOnce(VSR_COMPLETION_PROC done, uintptr_t refcon, int32_t result = VSR_OK)
{
    if (done) done(result, nullptr, refcon);
    return 1;
}

struct Call {
    VSR_SLOT *s;
    VSR_COMPLETION_PROC done;
    uintptr_t refcon;
    uint8_t slot() const { return uint8_t(s->prefs.slot); }
    // The owner's completion goes straight to the macro engine. A 0 from here means it will not be
    // called.
    int32_t macro(uint8_t code, const Data &d) const
    {
        return _VSR_BASE_MACRO_CMD(s->chassis, code, d.b, d.n, done, refcon, slot());
    }
};

// The speed class of a decoder's shuttle (percent of play speed).
uint8_t decoderClass(double v)
{
    // Bounds are exclusive and ascending, the first match wins: 25 gives 0x04, 10 gives 0x02 and
    // 80 or more falls through to 0x80.
    const struct {
        double below;
        uint8_t cls;
    } k[] = {{10, 0x01}, {20, 0x02}, {30, 0x04}, {40, 0x08}, {50, 0x10}, {60, 0x20}, {80, 0x40}};
    for (const auto &e : k)
        if (v < e.below) return e.cls;
    return 0x80;
}
uint8_t vtrClass(double v)
{
    const struct {
        double below;
        uint8_t cls;
    } k[] = {{10, 0x01}, {20, 0x02}, {30, 0x04}, {40, 0x08}, {80, 0x10}};
    for (const auto &e : k)
        if (v < e.below) return e.cls;
    return 0x20;
}

// Unlike a board, the VTR path does not look at the slot state. An unsupported selector is
// accepted and completed with -1, while a goto without a time is refused with 0 and no completion.
int32_t vtrControl(const Call &k, int32_t selector, const void *pointer, double speed)
{
    Data d;
    switch (selector) {
    case VSR_SC_PLAY: d.u8(kVtrPlay); break;
    case VSR_SC_STOP: d.u8(kVtrStop); break;
    case VSR_SC_SHUTTLE:
        // Exactly 100 or -100 selects the fast modes, which carry no class. Other speeds send
        // direction and class: -35 becomes 21 08. Zero is sent as forward with class 0.
        if (speed == 0.0) d.u8(kVtrForward).u8(0x00);
        else if (speed == kSpeedMax) d.u8(kVtrFast);
        else if (speed == -kSpeedMax) d.u8(kVtrRewind);
        else d.u8(speed > 0 ? kVtrForward : kVtrReverse).u8(vtrClass(std::fabs(speed)));
        break;
    case VSR_SC_GOTO:
        if (!pointer) return 0;
        d.u8(kVtrGoto).tc(*static_cast<const uint32_t *>(pointer));
        break;
    default: return atOnce(k.done, k.refcon, VSR_ERR_FAILED);
    }
    return k.macro(VSR_M_VTR, d);
}

uint32_t timeAt(const void *pointer) { return pointer ? *static_cast<const uint32_t *>(pointer) : 0; }

// _VSR_ENCODE_SETINFO_COMPLETION and the two after it: the record clip's close.
void recordClosed(VSR_SLOT *s, int32_t result)
{
    // Taken and cleared before the call, so it runs once and the owner may start another close
    // from inside it. The slot is not touched afterwards, since the owner may kill it there.
    const VSR_COMPLETION_PROC done = s->recordDone;
    const uintptr_t refcon = s->recordRefcon;
    s->recordDone = nullptr;
    if (done) done(result, &s->record, refcon);
}
void gotInfo(STDP_PORT *, int32_t code, const STDP_CMD *, const uint8_t *data, uint32_t length, uint32_t refcon)
{
    // The steps of the close carry the slot's cookie, not its pointer: the slot may be killed
    // while the chassis works, and the chain then ends silently.
    VSR_SLOT *s = _VSR_SLOT_FROM_COOKIE(refcon);
    if (!s) return;
    if (code != STDP_C_REPLY || !_VSR_READ_CLIPINFO(data, length, &s->record, kRecordNameMax))
        return recordClosed(s, VSR_ERR_FAILED);
    // Set before recordClosed, whose completion may kill the slot.
    s->chassis->diskRequest = 1;
    recordClosed(s, VSR_OK);
}
void infoLoaded(int32_t result, const void *, uintptr_t refcon)
{
    VSR_SLOT *s = _VSR_SLOT_FROM_COOKIE(uint32_t(refcon));
    if (!s) return;
    if (result != VSR_OK || !_VSR_QUEUE_CLIPINFO(s->chassis, s->record.id, gotInfo, s->cookie))
        recordClosed(s, VSR_ERR_FAILED);
}
void nameSet(int32_t result, const void *, uintptr_t refcon)
{
    VSR_SLOT *s = _VSR_SLOT_FROM_COOKIE(uint32_t(refcon));
    if (!s) return;
    Data d;
    d.id(s->record.id);
    // A refused macro never calls infoLoaded, so the close has to be reported from here.
    if (result != VSR_OK ||
        !_VSR_BASE_MACRO_CMD(s->chassis, VSR_M_INFO, d.b, d.n, infoLoaded, s->cookie, uint8_t(s->prefs.slot)))
        recordClosed(s, VSR_ERR_FAILED);
}

int32_t closeRecord(const Call &k)
{
    VSR_SLOT *s = k.s;
    // Stored before the macro starts, because the engine may abort it at once and run nameSet
    // inside the call.
    s->recordDone = k.done;
    s->recordRefcon = k.refcon;
    // The name is a length byte followed by text. An empty one is replaced by the id's digits, so
    // the clip is never sent nameless.
    if (!s->record.name[0]) HEX_LONG2STRING(s->record.id, s->record.name);
    Data d;
    d.id(s->record.id);
    const uint32_t n = s->record.name[0] < VSR_CLIPNAME_MAX ? s->record.name[0] : VSR_CLIPNAME_MAX;
    memcpy(d.b + d.n, s->record.name + 1, n);
    d.n += n;
    // Zero padding keeps the name field at 55 bytes: an 8-character name gets 47 zeros.
    d.fill(0, VSR_CLIPNAME_MAX - n);
    if (_VSR_BASE_MACRO_CMD(s->chassis, VSR_M_NAME, d.b, d.n, nameSet, s->cookie, k.slot())) return 1;
    // Returning 0 promises no completion, so the stored one is dropped.
    s->recordDone = nullptr;
    return 0;
}

int32_t boardControl(const Call &k, int32_t selector, uint32_t clipId, const void *pointer, double speed)
{
    VSR_SLOT *s = k.s;
    VSR_SLOT_STATUS &st = *s->status;
    VSR_CHASSIS *c = s->chassis;
    const uint8_t state = st.state;
    const uint32_t id = st.selected;
    Data d;
    switch (selector) {
    case VSR_SC_PLAY:
        if (!s->decoder || !id) return 0;
        // Still is tested first: it resumes with the slot number alone. A playing slot gets the
        // selected clip as its next one, and any other state starts it afresh.
        if (state & VSR_ST_STILL) return k.macro(VSR_M_PLAY_ON, d.u8(k.slot()));
        if (state & VSR_ST_PLAYING) return k.macro(VSR_M_NEXT, d.id(id).u8(k.slot()).fill(0, 4));
        return k.macro(VSR_M_PLAY, d.id(id).u8(k.slot()));
    case VSR_SC_STOP: return k.macro(VSR_M_STOP, d.u8(k.slot()).u8(kStopMode));
    case VSR_SC_STILL:
        if (!s->decoder) return 0;
        if (state & (VSR_ST_PLAYING | VSR_ST_SHUTTLE)) return k.macro(VSR_M_STOP, d.u8(k.slot()).u8(kPauseMode));
        return atOnce(k.done, k.refcon);
    case VSR_SC_SHUTTLE:
        if (speed < -kSpeedMax || speed > kSpeedMax || !s->decoder) return 0;
        if (speed == 0.0) return k.macro(VSR_M_STOP, d.u8(k.slot()).u8(kPauseMode));
        // Shuttle is sent only from still; in other states the request succeeds with nothing sent.
        // From still, -25 sends direction 1 and class 0x04.
        if (!(state & VSR_ST_STILL)) return atOnce(k.done, k.refcon);
        return k.macro(VSR_M_SHUTTLE, d.u8(k.slot()).u8(speed < 0 ? 1 : 0).u8(decoderClass(std::fabs(speed))));
    case VSR_SC_STEP: {
        if (!s->decoder) return 0;
        if (!(state & VSR_ST_STILL) || st.position == SMPTE_NO_TIME) return atOnce(k.done, k.refcon);
        // speed carries a signed frame count here, its fraction dropped. A backward step stops at
        // frame 0: at frame 5, -8 becomes -5.
        int32_t step = int32_t(speed);
        const int32_t at = SMPTE_WORD2FRAMES(st.position);
        if (step < 0 && -step > at) step = -at;
        if (!step) return atOnce(k.done, k.refcon);
        return k.macro(VSR_M_GOTO, d.u8(k.slot()).tc(SMPTE_WORD_ADD(st.position, step)).u8(kGotoStill));
    }
    case VSR_SC_GOTO:
        if (!s->decoder) return 0;
        if (!pointer) return atOnce(k.done, k.refcon);
        if (state & VSR_ST_STILL) return k.macro(VSR_M_GOTO, d.u8(k.slot()).tc(timeAt(pointer)).u8(kGotoStill));
        // An idle slot has to load the selected clip as well, hence the id after the time.
        if (state & VSR_ST_IDLE)
            return k.macro(VSR_M_GOTO, d.u8(k.slot()).tc(timeAt(pointer)).u8(kGotoLoad).id(id));
        return atOnce(k.done, k.refcon);
    case VSR_SC_SELECT:
        // Only remembered, not checked against the clip list; the later play, cue and goto actions
        // use it.
        st.selected = clipId;
        return atOnce(k.done, k.refcon);
    case VSR_SC_FIND: {
        // With no list to search the request is refused, which differs from "not found" (accepted,
        // result -1).
        if (c->clips.empty()) return 0;
        bool found = false;
        for (uint32_t e : c->clips) found = found || e == clipId;
        return atOnce(k.done, k.refcon, found ? VSR_OK : VSR_ERR_FAILED);
    }
    case VSR_SC_ABORT:
        // Covers the macros of the whole chassis, not just this slot's. Only the completions are
        // taken away; the entries stay in use. A record close waiting on a macro fails through its
        // own step.
        for (VSR_MACRO &m : c->macros) {
            if (!m.completion) continue;
            const VSR_COMPLETION_PROC done = m.completion;
            m.completion = nullptr;
            done(VSR_ERR_FAILED, nullptr, m.refcon);
        }
        return 1;
    case VSR_SC_PLAY_AT:
        if (state & VSR_ST_IDLE)
            return k.macro(VSR_M_PLAY_AT, d.id(id).u8(k.slot()).tc(timeAt(pointer)).fill(0xFF, 4));
        return k.macro(VSR_M_NEXT, d.id(id).u8(k.slot()).tc(timeAt(pointer)));
    case VSR_SC_CUE:
        if (!s->decoder) return 0;
        return k.macro(VSR_M_CUE, d.id(id).u8(k.slot()).tc(timeAt(pointer)).fill(0xFF, 4));
    case VSR_SC_OPEN_RECORD: {
        if (s->decoder || !pointer || (state & VSR_ST_RECORDING)) return 0;
        // The id, and a code if it was 0, are written back into the caller's record. The slot's
        // copy is what record on and close work from; nothing is sent yet.
        auto *info = static_cast<VSR_CLIPINFO *>(const_cast<void *>(pointer));
        info->id = _VSR_BASE_GET_FREECLIP_ID(c);
        if (!info->code) info->code = kClipCodeNew;
        s->record = *info;
        if (k.done) k.done(VSR_OK, &s->record, k.refcon);
        return 1;
    }
    case VSR_SC_CLOSE_RECORD: return closeRecord(k);
    case VSR_SC_RECORD_ON:
        if (s->decoder) return 0;
        CPT_GET(&st.recordStart);
        if (!k.macro(VSR_M_RECORD, d.id(s->record.id).u8(k.slot()).fill(0xFF, 4).u8(0).fill(0, 4))) return 0;
        // Listed at once so that the free-id search skips this id before the requested list
        // arrives.
        c->clips.push_back(s->record.id);
        c->listRequest = 1;
        return 1;
    case VSR_SC_RECORD_OFF:
        if (s->decoder) return 0;
        CPT_GET(&st.recordStop);
        return k.macro(VSR_M_STOP, d.u8(k.slot()).u8(kStopMode));
    default: return 0;
    }
}

}  // namespace

int32_t VSR_SLOT_CONTROL(VSR_SLOT *s, int32_t selector, uint32_t, uint32_t clipId, const void *pointer,
                         VSR_COMPLETION_PROC completion, uintptr_t refcon, double speed)
{
    // Refused until the chassis is ready, with no completion.
    if (!s || !s->chassis->ready) return 0;
    const Call k{s, completion, refcon};
    if (s->vtr) return vtrControl(k, selector, pointer, speed);
    return boardControl(k, selector, clipId, pointer, speed);
}

int32_t VSR_SET_PROPERTY(VSR_SLOT *s, int32_t property, int32_t value, VSR_COMPLETION_PROC completion,
                         uintptr_t refcon)
{
    // Board settings apply to encoders only, so decoder and VTR slots are refused.
    if (!s || !s->chassis->ready || s->decoder || s->vtr) return 0;
    uint8_t kind, byte;
    switch (property) {
    case VSR_P_BITRATE:
        if (value < 1 || value > 4) return 0;
        kind = 1;
        byte = uint8_t(value * 2);
        break;
    case VSR_P_INPUT: {
        static const uint8_t kInputs[] = {0x41, 0x42, 0x43, 0x45};
        if (value < 1 || value > 4) return 0;
        kind = 2;
        byte = kInputs[value - 1];
        break;
    }
    case VSR_P_5:
        if (value < 1 || value > 2) return 0;
        kind = 6;
        byte = value == 1 ? 0x10 : 0x12;
        break;
    case VSR_P_RESOLUTION:
        if (value < 1 || value > 2) return 0;
        kind = 8;
        byte = value == 1 ? 0x01 : 0x04;
        break;
    default: return 0;
    }
    // Slot, setting kind, value: bit rate 3 on slot 2 is sent as 02 01 06.
    const uint8_t d[3] = {uint8_t(s->prefs.slot), kind, byte};
    return _VSR_BASE_MACRO_CMD(s->chassis, VSR_M_BOARD, d, sizeof d, completion, refcon, uint8_t(s->prefs.slot));
}
