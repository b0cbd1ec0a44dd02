/*
 * srs422aemu.cpp -- the 9-pin VTR emulator (see srs422aemu.h): settings,
 * creation and end, the command handler, the cue and auto-edit tasks, the
 * slave VTR's capture and relay, and the idle step.
 */
#include "devices/srs422aemu.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "comm/pipe.h"
#include "core/async.h"
#include "core/byteorder.h"
#include "core/core.h"
#include "core/cpt.h"
#include "core/msgqueue.h"
#include "core/smpte.h"
#include "core/timers.h"
#include "devices/srs422a.h"
#include "devices/stdp.h"
#include "devices/timebase.h"

// Its pointer starts null, so SRS422A_EMU_EDIT_PREFS answers 0 until a dialog is filled in.
SRS422A_EMU_HANDLERS gSRS422A_EMU_HANDLERS;

namespace {

constexpr uint32_t kTagReply = 0x656D7579;   // 'emuy'
constexpr uint8_t kAck1 = 0x1, kAck2 = 0x01;
constexpr uint8_t kDeviceType[2] = {0x21, 0x46};
constexpr uint8_t kSenseReply = 0x7;
// The bullet between the command's two bytes in its log line (Windows Latin 1).
constexpr char kBullet = '\x95';
constexpr uint32_t kTapeHours = 10;
constexpr uint32_t kPrerollDefault = 0x00000500;   // 00:00:05:00
constexpr uint32_t kCueSettleTicks = 14;
constexpr uint32_t kTaskSeconds = 2, kEditTailSeconds = 3;
constexpr uint32_t kSenseEarlier = 3;              // frames a playing time sense lags
constexpr uint8_t kLastHour = 22;                  // mode 2 cues past it go to 00:00:00:00
// The 9-pin speed law: 10^(N/32 - 2) times play speed.
constexpr double kSpeedStep = 32.0, kSpeedBase = 2.0;
constexpr float kFastRate = 2.0f;

// Groups.
enum : uint8_t {
    kSystem = 0x0,
    kTransport = 0x2,
    kPreset = 0x4,
    kSense = 0x6,
};

CLS_PIPE *sPipes;

// The links stand first, so a list pointer and a record pointer are the same address. No data
// pointer is kept: a queued event goes out later, when a caller's local would be gone.
struct Queued {
    LLD links;
    uint32_t kind, what, event;
};

// Callbacks carry this cookie instead of a pointer. dispose unregisters it, so callers must take a
// null result as an emulator that has ended and return.
SRS422A_EMULATOR *fromCookie(uint32_t cookie) { return static_cast<SRS422A_EMULATOR *>(CP_ASYNC_FIND_COOKIE(cookie)); }

uint32_t frames(uint32_t tc)
{
    const SMPTERec t = SMPTE_FROM_WORD(tc);
    return SMPTE_TIME2FRAMES(&t);
}

uint32_t addFrames(uint32_t tc, int32_t n)
{
    SMPTERec t = SMPTE_FROM_WORD(tc);
    SMPTE_TIMEADD(&t, n);
    return SMPTE_TO_WORD(&t);
}

// Ten hours in frames of the current format, worked out at each call: 900000 at 25 frames a
// second. The offset leaves room on the time base's day for positions before 00:00:00:00.
int32_t tapeOffset() { return int32_t(std::lround(double(SMPTE_GETIT()[SMPTE_GET_FORMAT()].perHour) * kTapeHours)); }

void call(SRS422A_EMULATOR *e, int32_t kind, int32_t what, int32_t event, void *pointer)
{
    if (e->hook) e->hook(e, kind, what, event, pointer, e->refcon);
}
// Calls the hook at once, so the pointer may name a local of the caller and holds good only during
// the call.
void tellNow(SRS422A_EMULATOR *e, int32_t event, void *pointer = nullptr)
{
    call(e, SRS422A_EMU_K_EVENT, 0, event, pointer);
}
// Queues the event for deliver in the idle step, so the owner is not called in the middle of a
// command. Without memory the event is logged as an error and dropped.
void tellLater(SRS422A_EMULATOR *e, int32_t event)
{
    auto *q = static_cast<Queued *>(MEM_NEW_PTR(sizeof(Queued), MEM_F_ALLOC | MEM_F_CLEAR));
    if (!q) {
        CP_CORE_ERRORC("[VTR EMU] No memory for an event", -108, "SRS422A_EMU");
        return;
    }
    q->kind = SRS422A_EMU_K_EVENT;
    q->event = uint32_t(event);
    MEM_LLD_LINK_END(q, &e->queued);
}

void note(const char *text, int32_t code = 0, const char *info = "")
{
    CP_CORE_MESSAGEC(text, code, info, nullptr, 0, CP_MSG_LEVEL_MESSAGE);
}

// The tape's position for a time code: ten hours later on the time base's day.
void seek(SRS422A_EMULATOR *e, uint32_t tc)
{
    // e->tc is not written here; it follows through tapeMoved when the time base reports the
    // position.
    CPT p{};
    CPT_SET_TC(&p, SMPTE_FROM_WORD(addFrames(tc, tapeOffset())));
    TIMEBASE_SET_PROPERTY(e->tb, TIMEBASE_PROP_POSITION, &p);
}
void setTape(SRS422A_EMULATOR *e, uint32_t tc)
{
    e->tc = tc;
    seek(e, tc);
}

// _SRS422A_EMU_TB: each new position is the time code ten hours earlier.
void tapeMoved(TIMEBASE *, int32_t event, CPT *pos, int32_t, uintptr_t refcon)
{
    if (event != TIMEBASE_EV_POSITION || !pos) return;
    SRS422A_EMULATOR *e = fromCookie(uint32_t(refcon));
    if (!e) return;
    // The inverse of seek: 10:00:05:00 on the time base is 00:00:05:00 on the tape.
    SMPTERec t = CPT_TC(pos);
    SMPTE_TIMEADD(&t, -tapeOffset());
    e->tc = SMPTE_TO_WORD(&t);
}

void setRate(SRS422A_EMULATOR *e, float rate) { TIMEBASE_SET_PROPERTY(e->tb, TIMEBASE_PROP_RATE, &rate); }

// _SRS422A_EMU_RESET.
void reset(SRS422A_EMULATOR *e, bool running)
{
    // Both motion bytes start from nothing, so callers must add their own bits after this call.
    // The other status bytes, with the edit points and edit flags, survive.
    e->status[1] = e->status[2] = 0;
    setRate(e, 1.0f);
    if (running) {
        e->status[1] |= 0x81;
        TIMEBASE_CONTROL(e->tb, TIMEBASE_START);
    } else {
        e->status[1] |= 0xA0;
        TIMEBASE_CONTROL(e->tb, TIMEBASE_STOP);
    }
}

// Stopped at time code 00:00:00:00, as created.
void zeroTape(SRS422A_EMULATOR *e) { setTape(e, 0); }

// Replaces whatever task was running. The old deadline may stay, because phase 0 does not look at
// it and taskBegin sets a new one.
void startTask(SRS422A_EMULATOR *e, uint32_t task, uint32_t target)
{
    e->task = task;
    e->phase = 0;
    e->cueTarget = target;
    e->inDeadline = 0;
}

// Compares addresses and does not read through the given pointer, so it may be asked about a
// controller that has already been freed.
bool slaveListed(const SRS422A_DEVICE *slave)
{
    for (const SRS422A_DEVICE *c = gSRS422A_DEVSES; c; c = reinterpret_cast<const SRS422A_DEVICE *>(c->links.next))
        if (c == slave) return true;
    return false;
}

// A deadline of 0 means no capture is being timed. The pointer is cleared here whatever the
// release does with it.
void releaseSlave(SRS422A_EMULATOR *e)
{
    e->captureDeadline = 0;
    if (e->slave) SRS422A_RELEASE(&e->slave);
    e->slave = nullptr;
}

void bits(uint8_t &b, uint8_t set, uint8_t clear)
{
    // Clearing comes first, so a bit named in both masks ends up set.
    b = uint8_t((b & ~clear) | set);
}

std::string commandText(const STDP_CMD *rec, const uint8_t *data, uint32_t count)
{
    // Rebuilds the first command byte from the group and the data count: group 2 with four data
    // bytes shows as 0x24.
    return STDP_CMD_TEXT("CMD: ", uint8_t((rec->cmd1 << 4) | (count & 0x0F)), kBullet, rec->cmd2, data, count);
}

uint32_t bcdTime(const uint8_t *data, uint32_t count)
{
    // Missing bytes count as zero and those past the fourth are ignored. The order is frames
    // first, so the two bytes 10 05 give 00:00:05:10.
    uint8_t b[4] = {0, 0, 0, 0};
    memcpy(b, data, count < 4 ? count : 4);
    return _SRS422A_BCD2TC(b);
}

// A speed command's value: one byte b is b x 256, two the 16-bit value.
void speedCommand(SRS422A_EMULATOR *e, uint8_t cmd2, const uint8_t *data, uint32_t count)
{
    uint32_t value = 0;
    // Scaling one byte by 256 lets both forms share one formula, the second byte adding fractions
    // of a step. 0x40 alone and 0x40 0x00 both give 16384.
    if (count == 1) value = uint32_t(data[0]) << 8;
    else if (count >= 2) value = (uint32_t(data[0]) << 8) | data[1];
    e->status[1] = e->status[2] = 0;
    // Zero has to be caught here, since the speed law would turn it into 10^-2, a creep at 1% of
    // play speed. The rate goes back to 1 for the next start.
    if (value == 0) {
        TIMEBASE_CONTROL(e->tb, TIMEBASE_STOP);
        setRate(e, 1.0f);
        e->status[2] |= 0x02;
        if (e->mode == SRS422A_EMU_MODE_TELL || e->mode == SRS422A_EMU_MODE_CUES) tellLater(e, SRS422A_EMU_EV_STOP);
        return;
    }
    const uint8_t low = cmd2 & 0x0F;
    // The low digit of the command picks the motion bit: 0x11 and 0x21 set 0x10, 0x12 and 0x22 set
    // 0x08, 0x13 and 0x23 set 0x20.
    e->status[2] |= low == 1 ? 0x10 : low == 2 ? 0x08 : 0x20;
    // Traced for 0x40: 16384 / 256 = 64, 64 / 32 - 2 = 0, 10^0 = 1, play speed. 0x20 gives 0.1 and
    // 0x60 gives 10. The high digit 2 of the command makes it negative.
    double speed = std::pow(10.0, double(value) / 256.0 / kSpeedStep - kSpeedBase);
    if ((cmd2 & 0xF0) == 0x20) speed = -speed;
    setRate(e, float(speed));
    TIMEBASE_CONTROL(e->tb, TIMEBASE_START);
    if (e->mode == SRS422A_EMU_MODE_TELL) {
        // The owner gets a signed percentage, 100 for play speed and -100 for the same speed in
        // reverse. It is a local, hence the direct call instead of the queue.
        float percent = float(speed * 100.0);
        tellNow(e, SRS422A_EMU_EV_SHUTTLE, &percent);
    }
}

void transport(SRS422A_EMULATOR *e, const STDP_CMD *rec, const uint8_t *data, uint32_t count)
{
    const int16_t m = e->mode;
    const bool tell = m == SRS422A_EMU_MODE_TELL, tellOrCues = tell || m == SRS422A_EMU_MODE_CUES;
    switch (rec->cmd2) {
    case 0x00:
    case 0x05:
        reset(e, false);
        if (tellOrCues) tellLater(e, SRS422A_EMU_EV_STOP);
        break;
    case 0x01:
    case 0x34:
        reset(e, true);
        if (tellOrCues) tellLater(e, SRS422A_EMU_EV_PLAY);
        break;
    case 0x02:
        reset(e, true);
        // Added after the reset, which would have wiped them: status byte 1 ends as 0x83 and byte
        // 2 as 0x80.
        e->status[1] |= 0x03;
        e->status[2] |= 0x80;
        if (tell) tellLater(e, SRS422A_EMU_EV_RECORD);
        break;
    case 0x04:
        reset(e, false);
        e->status[1] |= 0x80;
        if (tell) tellLater(e, SRS422A_EMU_EV_STOP);
        break;
    case 0x0F:
        reset(e, false);
        if (tell) tellLater(e, SRS422A_EMU_EV_EJECT);
        break;
    case 0x10:
    case 0x20: {
        const bool ffwd = rec->cmd2 == 0x10;
        reset(e, true);
        setRate(e, ffwd ? kFastRate : -kFastRate);
        // Bit 0x01 stands for play: it makes time senses lag and holds back the cue reports of the
        // idle step. Winding therefore drops it, leaving 0x84 forward or 0x88 back.
        bits(e->status[1], ffwd ? 0x04 : 0x08, 0x01);
        if (tell) tellLater(e, ffwd ? SRS422A_EMU_EV_FFWD : SRS422A_EMU_EV_REWIND);
        break;
    }
    case 0x11: case 0x12: case 0x13: case 0x21: case 0x22: case 0x23:
        speedCommand(e, rec->cmd2, data, count);
        break;
    case 0x15:
        // Same effect as preset command 0x15: the out point and its bit in status byte 3.
        e->outPoint = bcdTime(data, count);
        e->status[3] |= 0x02;
        break;
    // The target lies one pre-roll before the in point: in point 00:00:10:00 with the default five
    // seconds cues to 00:00:05:00.
    case 0x30: startTask(e, SRS422A_EMU_TASK_CUE, addFrames(e->inPoint, -int32_t(frames(e->preroll)))); break;
    case 0x31: startTask(e, SRS422A_EMU_TASK_CUE, bcdTime(data, count)); break;
    case 0x40:
    case 0x41: break;
    case 0x42: {
        startTask(e, SRS422A_EMU_TASK_EDIT, addFrames(e->inPoint, -int32_t(frames(e->preroll))));
        // Out minus in, in frames: 00:00:10:00 to 00:00:12:00 at 25 frames a second is 300 - 250 =
        // 50. It is negative when the out point comes first.
        e->recordDuration = int32_t(frames(e->outPoint)) - int32_t(frames(e->inPoint));
        if (m == SRS422A_EMU_MODE_RECORD) {
            note("[VTR EMU] Rec Duration", e->recordDuration);
            // The hook gets the address of the field itself, so a value it writes there is the one
            // phase 5 of the edit task tests.
            call(e, SRS422A_EMU_K_INFO, SRS422A_EMU_W_DURATION, 0, &e->recordDuration);
        }
        break;
    }
    case 0x60: e->status[4] &= uint8_t(~0x40); break;
    case 0x61: e->status[4] |= 0x40; break;
    case 0x63: e->status[4] |= 0x80; break;
    case 0x64:
        // Drops 0x10, which command 0x65 and the edit task set, together with 0x80. Bit 0x02 of
        // byte 1 goes with them, while the tape's motion is left alone.
        e->status[4] &= uint8_t(~0x90);
        e->status[1] &= uint8_t(~0x02);
        if (m == SRS422A_EMU_MODE_RECORD) tellLater(e, SRS422A_EMU_EV_RECORD_OUT);
        break;
    case 0x65:
        e->status[4] |= 0x10;
        e->status[1] |= 0x03;
        if (m == SRS422A_EMU_MODE_EDIT_PLAY) tellLater(e, SRS422A_EMU_EV_PLAY);
        else if (m == SRS422A_EMU_MODE_RECORD) tellLater(e, SRS422A_EMU_EV_RECORD_IN);
        break;
    default: note("[VTR EMU] TRANSPORT_CONTRO Unhandled", 0, commandText(rec, data, count).c_str()); break;
    }
}

void preset(SRS422A_EMULATOR *e, const STDP_CMD *rec, const uint8_t *data, uint32_t count)
{
    // The order matters: the low two bits of a command index this table and also number the
    // point's bit in status byte 3.
    uint32_t *points[4] = {&e->inPoint, &e->outPoint, &e->audioIn, &e->audioOut};
    const uint8_t c = rec->cmd2;
    // 0x10 to 0x13 mark the tape's present time, 0x14 to 0x17 take the time from the data. 0x16
    // thus loads the audio in point from the data and sets bit 0x04.
    if (c >= 0x10 && c <= 0x17) {
        *points[c & 3] = c < 0x14 ? e->tc : bcdTime(data, count);
        e->status[3] |= uint8_t(1u << (c & 3));
        return;
    }
    // Trims by one frame, two commands to a point, even up and odd down. 0x1B gives (0x1B - 0x18)
    // >> 1 = 1, the out point, and moves it back a frame.
    if (c >= 0x18 && c <= 0x1F) {
        uint32_t *p = points[(c - 0x18) >> 1];
        *p = addFrames(*p, (c & 1) ? -1 : 1);
        return;
    }
    // Only the bit changes, cleared by 0x20 to 0x23 and set by 0x24 to 0x27. The point keeps its
    // time, so it can be switched back on without a new preset.
    if (c >= 0x20 && c <= 0x27) {
        const uint8_t bit = uint8_t(1u << (c & 3));
        if (c < 0x24) e->status[3] &= uint8_t(~bit);
        else e->status[3] |= bit;
        return;
    }
    switch (c) {
    // Accepted without effect; command still acknowledges them, so they stay out of the log of
    // unhandled presets.
    case 0x00:
    case 0x2D:
    case 0x36: break;
    case 0x04: setTape(e, bcdTime(data, count)); break;
    case 0x05: e->second = bcdTime(data, count); break;
    case 0x30:
        e->status[5] = count ? data[0] : 0;
        e->status[4] |= 0x80;
        break;
    case 0x31: e->preroll = bcdTime(data, count); break;
    case 0x40: e->status[3] &= uint8_t(~0x80); break;
    case 0x41: e->status[3] |= 0x80; break;
    default: note("[VTR EMU] PRESET_CONTROL Not Handled", c, commandText(rec, data, count).c_str()); break;
    }
}

// The reply code of a current time sense by its data byte.
uint8_t timeReplyCode(uint8_t d)
{
    // The code tells the asker which kind of time follows, so it must fit the bytes sense sends:
    // 0x22 gets 0x06 with eight bytes. A request without data falls to 0x04.
    switch (d) {
    case 0x02:
    case 0x22: return 0x06;
    case 0x04: return 0x00;
    case 0x10: return 0x05;
    case 0x20:
    case 0x30: return 0x07;
    default: return 0x04;
    }
}

// Answers a sense; false for one not handled.
bool sense(SRS422A_EMULATOR *e, const STDP_CMD *rec, const uint8_t *data, uint32_t count)
{
    // A sense without data reads as 0, which asks for the time code alone.
    const uint8_t d = count ? data[0] : 0;
    // Sixteen bytes cover every reply: at most eight for a time sense and, with a four-bit count,
    // at most fifteen for a status sense.
    uint8_t out[16];
    uint32_t n = 0;
    switch (rec->cmd2) {
    case 0x0C: {
        // The low digit asks for the time code, the high digit for the second word. 0x03 gives
        // four bytes, 0x10 gives e->second alone, and 0x22 gives both, time code first.
        if ((d & 0x0F) || !(d & 0xF0)) {
            uint32_t t = e->tc;
            // With no task running the owner knows the true time. t starts as the tape's own, so
            // an owner that does not answer changes nothing. In a task or in record mode the
            // tape's time stands.
            if (e->task == SRS422A_EMU_TASK_NONE && e->mode != SRS422A_EMU_MODE_RECORD) {
                call(e, SRS422A_EMU_K_QUESTION, SRS422A_EMU_W_TIME, 0, &t);
                seek(e, t);
                // Taken off after the seek, so the lag shows in the reply but does not pull the
                // tape back. While playing at 25 frames a second, 00:00:01:00 is sent as
                // 00:00:00:22.
                if (e->status[1] & 0x01) t = addFrames(t, -int32_t(kSenseEarlier));
            }
            _SRS422A_TC2BCD(t, out);
            n = 4;
        }
        if (d & 0xF0) {
            _SRS422A_TC2BCD(e->second, out + n);
            n += 4;
        }
        STDP_CMD_TYPE1(e->port, kTagReply, kSenseReply, timeReplyCode(d), out, n, nullptr, 0, 0);
        return true;
    }
    case 0x20: {
        // The high digit is the first status byte wanted and the low digit the count: 0x05 sends
        // bytes 0 to 4. Positions past the table are filled with 0, so the reply has the length
        // asked for.
        const uint32_t start = d >> 4, want = d & 0x0F;
        for (uint32_t i = 0; i < want; i++) out[n++] = start + i < SRS422A_EMU_STATUS_BYTES ? e->status[start + i] : 0;
        STDP_CMD_TYPE1(e->port, kTagReply, kSenseReply, 0x20, out, n, nullptr, 0, 0);
        return true;
    }
    case 0x31:
        _SRS422A_TC2BCD(e->preroll, out);
        STDP_CMD_TYPE1(e->port, kTagReply, kSenseReply, 0x31, out, 4, nullptr, 0, 0);
        return true;
    default: return false;
    }
}

void ack(SRS422A_EMULATOR *e) { STDP_CMD_TYPE1(e->port, kTagReply, kAck1, kAck2, nullptr, 0, nullptr, 0, 0); }

// _SRS422A_EMU_STDP_CMD: the device handler.
void command(STDP_PORT *, int32_t code, STDP_CMD *rec, const uint8_t *data, uint32_t length, uint32_t refcon)
{
    SRS422A_EMULATOR *e = fromCookie(refcon);
    if (!e || code != STDP_C_DEVICE || !rec) return;
    const uint32_t count = length;
    // 1.
    if (rec->cmd1 != kSense) note("[VTR EMU]", rec->cmd2, commandText(rec, data, count).c_str());
    // 2.
    switch (rec->cmd1) {
    case kSystem:
        // The device type is what a controller asks for while its line is offline, so this answer
        // has to carry the type bytes and not a bare acknowledgement.
        if (rec->cmd2 == 0x11) {
            note("[VTR EMU] SYSTEM_CONTROL", 0, "Device Type Request");
            STDP_CMD_TYPE1(e->port, kTagReply, kAck1, 0x11, kDeviceType, sizeof kDeviceType, nullptr, 0, 0);
        } else {
            ack(e);
        }
        break;
    case kTransport: transport(e, rec, data, count); ack(e); break;
    case kPreset: preset(e, rec, data, count); ack(e); break;
    case kSense:
        // A sense that is not known still gets an acknowledgement, so the other end is not left
        // waiting for a reply.
        if (!sense(e, rec, data, count)) {
            note("[VTR EMU] STATUS_SENSE Not Handled", rec->cmd2);
            ack(e);
        }
        break;
    default: ack(e); break;
    }
    // 3.
    STDP_PORT_IDLE(e->port);
    // 4.
    if (e->mode == SRS422A_EMU_MODE_SLAVE && !e->slave) {
        // Capture waits for a first command, which the emulator has by now answered itself. If no
        // controller is on the address, the next command tries again.
        e->slave = SRS422A_CAPTURE(&e->prefs.slave);
        if (e->slave) {
            e->captureDeadline = TIMEOUT_MARK(0, SRS422A_EMU_CAPTURE_SECONDS);
            note("[VTR EMU] Grabbed VTR for Emu Control");
        }
    }
}

// _SRS422A_EMU_PIPE_STATUS.
void pipeStatus(CLS_PIPE *, uint16_t code, uint32_t owner)
{
    SRS422A_EMULATOR *e = fromCookie(owner);
    if (!e) return;
    // Other codes leave the flag as it was. The idle step uses it to choose between running the
    // port and running the pipe that is still opening.
    if (code == CLS_PIPE_S_OPENED) e->pipeOpen = 1;
    else if (code == CLS_PIPE_S_OPEN_FAILED) e->pipeOpen = 0;
}

// _SRS422A_EMU_CALL_HOOK: the queued events in order.
void deliver(SRS422A_EMULATOR *e)
{
    while (e->queued) {
        auto *q = static_cast<Queued *>(e->queued);
        // The record is unlinked and freed before the hook runs, so the call works from the copy.
        // Events queued meanwhile join the end and go out in this same loop.
        MEM_LLD_UNLINK(q, &e->queued);
        const Queued copy = *q;
        MEM_DISPOSE_PTR(&q);
        call(e, int32_t(copy.kind), int32_t(copy.what), int32_t(copy.event), nullptr);
        CP_CORE_YIELD_NO_SLEEP();
    }
}

// Stops the time base after a running reset, as the tasks begin.
void taskBegin(SRS422A_EMULATOR *e)
{
    e->deadline = TIMEOUT_MARK(0, kTaskSeconds);
    e->phase = 2;
    reset(e, true);
    // The status bytes now claim motion while the position stands still. The tape jumps to its
    // target when the two seconds are over.
    TIMEBASE_CONTROL(e->tb, TIMEBASE_STOP);
    e->status[1] &= uint8_t(~0x20);
    e->status[2] &= uint8_t(~0x02);
}

// _SRS422A_EMU_IDLE_TASK_THING.
void runTask(SRS422A_EMULATOR *e)
{
    // Read once, before the phases run, so a deadline set in this step is first judged in the next
    // one and a step moves at most one phase.
    const bool due = e->deadline && TIMEOUT_IS_EXPIRED(e->deadline);
    if (e->task == SRS422A_EMU_TASK_CUE) {
        switch (e->phase) {
        case 0:
            taskBegin(e);
            // Bit 0x01 of status byte 4 stays set for the two seconds of phase 2, then goes when
            // the tape takes its target.
            e->status[4] |= 0x01;
            if (e->mode == SRS422A_EMU_MODE_TELL) tellNow(e, SRS422A_EMU_EV_CUE, &e->cueTarget);
            break;
        case 2:
            if (!due) break;
            e->deadline = TIMEOUT_MARK(kCueSettleTicks, 0);
            e->phase = 3;
            e->status[4] &= uint8_t(~0x01);
            setTape(e, e->cueTarget);
            break;
        case 3:
            if (!due) break;
            e->task = SRS422A_EMU_TASK_NONE;
            e->deadline = 0;
            reset(e, false);
            // Makes the idle step report the reached position in cue mode even if it was reported
            // before. A cue to 00:00:00:00 equals this value and so brings no report.
            e->lastReported = 0;
            e->status[1] &= uint8_t(~0x20);
            // Must follow the reset, which clears this byte. Bit 0x01 is the one a controller
            // reads as cue-up complete.
            e->status[2] |= 0x03;
            break;
        default: break;
        }
        return;
    }
    if (e->task != SRS422A_EMU_TASK_EDIT) return;
    const int16_t m = e->mode;
    switch (e->phase) {
    case 0:
        taskBegin(e);
        e->status[4] |= 0x04;
        break;
    case 2:
        if (!due) break;
        e->deadline = TIMEOUT_MARK(kCueSettleTicks, 0);
        e->phase = 3;
        setTape(e, e->cueTarget);
        break;
    case 3:
        if (!due) break;
        // The next phase waits for a tape position and not for a time, so no deadline runs while
        // the tape plays through its pre-roll.
        e->deadline = 0;
        reset(e, true);
        e->phase = 4;
        break;
    case 4:
        if (frames(e->tc) < frames(e->inPoint)) break;
        e->phase = 5;
        e->status[4] |= 0x10;
        e->status[1] |= 0x02;
        // One tick is enough to move the record-in event out of this step and into a later one,
        // after the status bits show the edit.
        e->inDeadline = TIMEOUT_MARK(1, 0);
        if (m == SRS422A_EMU_MODE_EDIT_PLAY) tellLater(e, SRS422A_EMU_EV_PLAY);
        break;
    case 5:
        if (e->inDeadline && TIMEOUT_IS_EXPIRED(e->inDeadline)) {
            e->inDeadline = 0;
            if (m == SRS422A_EMU_MODE_RECORD) tellNow(e, SRS422A_EMU_EV_RECORD_IN);
        }
        // The out frame itself is still played: with the out point at frame 300 the edit ends once
        // the tape reaches 301.
        if (frames(e->tc) < frames(e->outPoint) + 1) break;
        if (m == SRS422A_EMU_MODE_EDIT_PLAY) tellLater(e, SRS422A_EMU_EV_EDIT_END);
        // Record-out is told here just for a length of 0. With any other length the event comes
        // from command 0x64 instead.
        if (m == SRS422A_EMU_MODE_RECORD && e->recordDuration == 0) tellNow(e, SRS422A_EMU_EV_RECORD_OUT);
        e->recordDuration = 0;
        e->phase = 6;
        // The tape runs on for three seconds past the out point, with the edit bits already
        // cleared, before phase 6 stops it.
        e->deadline = TIMEOUT_MARK(0, kEditTailSeconds);
        e->status[4] &= uint8_t(~0x10);
        e->status[1] &= uint8_t(~0x02);
        break;
    case 6:
        if (!due) break;
        e->task = SRS422A_EMU_TASK_NONE;
        e->deadline = 0;
        reset(e, false);
        break;
    default: break;
    }
}

// Bytes waiting on `from` (at most the relay's share) onto `to` when its
// last write is done; true when some went.
bool relay(CLS_PIPE *from, CLS_PIPE *to)
{
    // Tested before anything is read, so while the last write is under way the bytes stay waiting
    // on their own pipe.
    if (!from || !to || !CLS_PIPE_IS_WRITE_DONE(to)) return false;
    uint32_t n = 0;
    if (!CLS_PIPE_COUNT(from, &n) || !n) return false;
    uint8_t b[SRS422A_EMU_RELAY_MAX];
    // What exceeds the buffer is left for the next call.
    if (n > sizeof b) n = sizeof b;
    if (!CLS_PIPE_READ(from, b, &n) || !n) return false;
    uint32_t size = n;
    CLS_PIPE_WRITE(to, b, &size);
    return true;
}

void dispose(SRS422A_EMULATOR *e)
{
    // Also clears up a half-made emulator from SRS422A_EMU_NEW, where the time base, port or pipe
    // may be null. Events still queued are dropped unsent.
    TIMEBASE_KILL(&e->tb);
    STDP_PORT_KILL(&e->port);
    if (e->pipe) CLS_PIPE_KILL(e->pipe, &sPipes);
    MEM_LLD_DISPOSE(&e->queued);
    // From here on a late callback finds nothing under the cookie; this must come before the
    // memory goes.
    CP_ASYNC_UNREGISTER_COOKIE(e->cookie);
    MEM_DISPOSE_PTR(&e);
}

}  // namespace

/* ---- settings ----------------------------------------------------------------------------- */

void SRS422A_EMU_INIT_PREFS(SRS422A_EMU_PREFS *prefs)
{
    if (!prefs) return;
    memset(prefs, 0, sizeof *prefs);
    CLS_ADR_INIT(&prefs->adr);
    prefs->reserved = SRS422A_EMU_PREFS_RESERVED;
}

int32_t SRS422A_EMU_EDIT_PREFS(SRS422A_EMU_PREFS *prefs)
{
    if (!prefs || !gSRS422A_EMU_HANDLERS.editPrefs) return 0;
    return gSRS422A_EMU_HANDLERS.editPrefs(prefs);
}

void SRS422A_EMU_PREFS_TO_STORED(const SRS422A_EMU_PREFS *prefs, uint8_t out[SRS422A_EMU_PREFS_SIZE])
{
    CLS_ADR_TO_STORED(&prefs->adr, out);
    // The stored form is big-endian, so the 16-bit field is swapped where the host needs it.
    // memcpy is used because the byte buffer need not be aligned.
    const uint16_t r = CORE_BE(prefs->reserved);
    memcpy(out + offsetof(SRS422A_EMU_PREFS, reserved), &r, sizeof r);
    out[offsetof(SRS422A_EMU_PREFS, slaveConfigured)] = prefs->slaveConfigured;
    out[offsetof(SRS422A_EMU_PREFS, reserved2)] = prefs->reserved2;
    CLS_ADR_TO_STORED(&prefs->slave, out + offsetof(SRS422A_EMU_PREFS, slave));
}

void SRS422A_EMU_PREFS_FROM_STORED(const uint8_t in[SRS422A_EMU_PREFS_SIZE], SRS422A_EMU_PREFS *prefs)
{
    CLS_ADR_FROM_STORED(in, &prefs->adr);
    uint16_t r;
    memcpy(&r, in + offsetof(SRS422A_EMU_PREFS, reserved), sizeof r);
    prefs->reserved = CORE_BE(r);
    prefs->slaveConfigured = in[offsetof(SRS422A_EMU_PREFS, slaveConfigured)];
    prefs->reserved2 = in[offsetof(SRS422A_EMU_PREFS, reserved2)];
    CLS_ADR_FROM_STORED(in + offsetof(SRS422A_EMU_PREFS, slave), &prefs->slave);
}

/* ---- creation and end ---------------------------------------------------------------------- */

SRS422A_EMULATOR *SRS422A_EMU_NEW(const SRS422A_EMU_PREFS *prefs, SRS422A_EMU_HOOK hook, uintptr_t refcon)
{
    if (!prefs) return nullptr;
    STDP_LINE_38400_8O(&prefs->adr);
    auto *e = static_cast<SRS422A_EMULATOR *>(MEM_NEW_PTR(sizeof(SRS422A_EMULATOR), MEM_F_ALLOC | MEM_F_CLEAR));
    if (!e) {
        CP_CORE_ERRORC("[VTR EMU] No memory for an emulator", -108, "SRS422A_EMU_NEW");
        return nullptr;
    }
    e->prefs = *prefs;
    // Comes before the line and the time base, because both are given the cookie for their
    // callbacks.
    e->cookie = CP_ASYNC_REGISTER_COOKIE(e);
    const int32_t line = STDP_DEVICE_LINE_NEW(&prefs->adr, STDP_TYPE_VTR, &sPipes, pipeStatus, e->cookie, command,
                                              "SRS422A_EMU_NEW", &e->pipe, &e->port);
    // Without a line no time base is made, so the one test below catches either failure.
    e->tb = line ? TIMEBASE_NEW(TIMEBASE_KIND_DAY, tapeMoved, e->cookie) : nullptr;
    if (!e->tb) {
        dispose(e);
        return nullptr;
    }
    // Set once nothing can fail any more; until then call finds no hook and the owner hears
    // nothing.
    e->hook = hook;
    e->refcon = refcon;
    zeroTape(e);
    e->mode = SRS422A_EMU_MODE_TELL;
    e->preroll = kPrerollDefault;
    reset(e, false);
    CLS_ADR a = prefs->adr;
    // Opening goes on after the return. pipeStatus sets pipeOpen when it succeeds, and until then
    // the idle step drives the pipe.
    CLS_PIPE_OPEN_ASYNC(e->pipe, &a);
    return e;
}

void SRS422A_EMU_KILL(SRS422A_EMULATOR **emulator)
{
    if (!emulator || !*emulator) return;
    SRS422A_EMULATOR *e = *emulator;
    *emulator = nullptr;
    // A captured controller goes back to its owner before the emulator that holds it is freed.
    releaseSlave(e);
    dispose(e);
}

void SRS422A_EMU_SET_MODE(SRS422A_EMULATOR *e, int16_t mode)
{
    if (!e) return;
    // Tests the old mode, so the tape goes to zero on entering record mode and not when the mode
    // is set again.
    if (mode == SRS422A_EMU_MODE_RECORD && e->mode != SRS422A_EMU_MODE_RECORD) zeroTape(e);
    // With a slave VTR configured, silence becomes slave mode, in which the next command captures
    // the controller.
    if (mode == SRS422A_EMU_MODE_SILENT && e->prefs.slaveConfigured) mode = SRS422A_EMU_MODE_SLAVE;
    e->mode = mode;
    releaseSlave(e);
}

/* ---- the idle step -------------------------------------------------------------------------- */

void SRS422A_EMU_IDLE(SRS422A_EMULATOR *e)
{
    if (!e) return;
    // A captured controller its owner ended is forgotten, not read.
    if (e->slave && !slaveListed(e->slave)) {
        e->slave = nullptr;
        e->captureDeadline = 0;
    }
    // 1.
    if (e->captureDeadline && TIMEOUT_IS_EXPIRED(e->captureDeadline)) {
        // The mode stays as it is, so in slave mode the next command on the line captures the VTR
        // again.
        releaseSlave(e);
        note("[VTR EMU] VTR Control Released");
    } else {
        // Starts at 0 in case the owner does not answer. The mode tests below let a steady answer
        // act once, so the tape is not sent to zero at each idle.
        uint16_t state = 0;
        call(e, SRS422A_EMU_K_QUESTION, SRS422A_EMU_W_STATE, 0, &state);
        if (state == SRS422A_EMU_STATE_RECORDS && e->mode != SRS422A_EMU_MODE_RECORD) {
            SRS422A_EMU_SET_MODE(e, SRS422A_EMU_MODE_RECORD);
        } else if (state == SRS422A_EMU_STATE_PLAYS && e->mode != SRS422A_EMU_MODE_TELL) {
            zeroTape(e);
            SRS422A_EMU_SET_MODE(e, SRS422A_EMU_MODE_TELL);
        }
    }
    // 2.
    if (e->slave && e->slave->silent) {
        // Bytes from the emulator's own line extend the capture; the slave's replies do not. A
        // controlling side that falls quiet thus loses the VTR after the time limit.
        if (relay(e->pipe, e->slave->pipe)) e->captureDeadline = TIMEOUT_MARK(0, SRS422A_EMU_CAPTURE_SECONDS);
        relay(e->slave->pipe, e->pipe);
        // While bytes are relayed the emulator's port, tape, events and tasks all rest, so the
        // slave alone answers.
        return;
    }
    // 3.
    if (e->pipeOpen) STDP_PORT_IDLE(e->port);
    else CLS_PIPE_IDLE(e->pipe);
    // Comes before the events and the task step, so these work with the tape position of this
    // idle.
    TIMEBASE_IDLE(e->tb);
    deliver(e);
    if (e->mode == SRS422A_EMU_MODE_CUES && e->tc != e->lastReported && !(e->status[1] & 0x01)) {
        // Keeps the raw time, not the adjusted one below, so a position in hour 23 is reported
        // once and not at each idle.
        e->lastReported = e->tc;
        // Hour 23 is taken as a place before the start of the tape: 23:59:55:00 is told as
        // 00:00:00:00, while 22:59:59:00 passes unchanged.
        uint32_t tc = SMPTE_FROM_WORD(e->tc).hours > kLastHour ? 0 : e->tc;
        tellNow(e, SRS422A_EMU_EV_CUE, &tc);
    }
    runTask(e);
}
