/*
 * uvw.cpp -- the UVW-1400 driver (see uvw.h).
 */
#include "devices/uvw.h"

#include <cstring>
#include <new>

#include "core/msgqueue.h"
#include "core/numbers.h"

UVW_HANDLERS gUVW_HANDLERS;

namespace {

CLS_PIPE *sPipes = nullptr;

constexpr uint8_t kAck = 0x0A, kNak = 0x0B, kRefused = 0x02;
constexpr uint8_t kEjectDone = 0x03, kGotoDone = 0x01;
constexpr uint32_t kReadMax = 255;
constexpr float kShuttleMax = 100.0f;

// Poll steps 1 to 8: the byte and its reply length.
struct Poll {
    uint8_t byte;
    uint16_t reply;
};
constexpr uint8_t kStatusSense = 0xD7, kTimeSense = 0xA0, kLocalSense = 0xB0, kSense67 = 0x67, kThirdSense = 0xB2;
// The time code is asked for at every second step, so it is refreshed four times a cycle while
// each of the other queries gets one turn.
constexpr Poll kPolls[UVW_POLL_STEPS] = {
    {kStatusSense, 5}, {kTimeSense, 8}, {kLocalSense, 5}, {kTimeSense, 8},
    {kSense67, 5},     {kTimeSense, 8}, {kThirdSense, 5}, {kTimeSense, 8},
};

void pipeStatus(CLS_PIPE *, uint16_t, uint32_t) {}

bool bit(uint8_t b, int n) { return (b >> n) & 1; }

void setFlag(UVW_DEVICE *u, uint32_t flag, bool on)
{
    if (on) u->flags |= flag;
    else u->flags &= ~flag;
}

// _UVW_SEND.
void send(UVW_DEVICE *u, const uint8_t *bytes, uint8_t count, uint16_t reply)
{
    // Only prepares the command; UVW_IDLE writes its bytes one at a time. The count must not
    // exceed the 15 bytes that command holds; the longest one here is the go-to with 11.
    u->command[0] = count;
    memcpy(u->command + 1, bytes, count);
    u->nextByte = 0;
    u->reply[0] = 0;
    u->replyLength = reply;
    u->line = UVW_LINE_SENDING;
}

void sendOne(UVW_DEVICE *u, uint8_t b, uint16_t reply = 0) { send(u, &b, 1, reply); }

void nextPoll(UVW_DEVICE *u)
{
    // Steps run 1 to 8, then one pass sends nothing: the line stays idle and the next UVW_IDLE
    // looks at the pending request again. pollStep keeps its value until the next poll starts, so
    // readPoll can tell which reply it has.
    if (++u->pollStep > UVW_POLL_STEPS) {
        u->pollStep = 0;
        return;   // a quiet step
    }
    const Poll &p = kPolls[u->pollStep - 1];
    sendOne(u, p.byte, p.reply);
}

void complete(UVW_DEVICE *u, int32_t result)
{
    // The pointer is cleared before the call, so a completion runs at most once: after an abort or
    // a timeout, the later end of the same command finds nothing to call.
    UVW_COMPLETION done = u->current.completion;
    u->current.completion = nullptr;
    if (done) done(result, u->current.completionRefcon);
}

// _UVW_START_COMMAND.
void startCommand(UVW_DEVICE *u)
{
    const UVW_COMMAND &c = u->current;
    switch (c.action) {
    case 0: return nextPoll(u);
    // Only the sign of the speed counts here; 0 plays forward.
    case UVW_PLAY: return sendOne(u, c.speed >= 0 ? 0x3A : 0x4A);
    case UVW_STOP: return sendOne(u, 0x3F);
    case UVW_STILL: return sendOne(u, 0x4F);
    case UVW_SHUTTLE: {
        const bool forward = c.speed >= 0;
        // The magnitude is limited to 100 and the direction goes into the first byte. The second
        // is a digit in steps of 12: 50 gives '4', 100 gives '8', and anything below 12 gives '0'.
        const float s = forward ? (c.speed > kShuttleMax ? kShuttleMax : c.speed)
                                : (c.speed < -kShuttleMax ? kShuttleMax : -c.speed);
        const uint8_t b[2] = {uint8_t(forward ? 0xB5 : 0xB6), uint8_t('0' + int(s / 12))};
        return send(u, b, 2, 0);
    }
    case UVW_EJECT: return sendOne(u, 0x2A);
    case UVW_FFWD: return sendOne(u, 0xAB);
    case UVW_REWIND: return sendOne(u, 0xAC);
    case UVW_GOTO: {
        uint8_t b[11] = {0xDF, 0x93};
        const uint8_t parts[4] = {uint8_t(c.tc >> 24), uint8_t(c.tc >> 16), uint8_t(c.tc >> 8), uint8_t(c.tc)};
        // Each byte of the time code is a plain number sent as two ASCII digits: 25 becomes '2',
        // '5'. The four pairs fill b[2] to b[9], between the two leading bytes and the '@'.
        for (int i = 0; i < 4; i++) {
            b[2 + 2 * i] = uint8_t('0' + parts[i] / 10 % 10);
            b[3 + 2 * i] = uint8_t('0' + parts[i] % 10);
        }
        b[10] = '@';
        return send(u, b, sizeof b, 0);
    }
    default:
        // The machine has no such command: the request fails and the
        // poll cycle goes on.
        CP_CORE_ERRORC("[UVWVTR] Unknown Action!", c.action, nullptr);
        complete(u, 1);
        // With the action back at 0, commandDone takes the coming reply for that of a poll.
        // Besides UVW_STEP, the numbers 8 to 10 also end up here, since UVW_CONTROL accepts them.
        u->current.action = 0;
        return nextPoll(u);
    }
}

uint32_t digits(const uint8_t *r, int at)
{
    // Expects two ASCII digits: '2', '5' gives 25.
    return uint32_t((r[at] - '0') * 10 + (r[at + 1] - '0'));
}

// A completed poll's reply, by its step.
void readPoll(UVW_DEVICE *u)
{
    const uint8_t *r = u->reply;
    // r[0] is the length, so the reply's bytes start at r[1]; a short reply changes nothing.
    if (r[0] < u->replyLength) return;
    switch (u->pollStep) {
    case 1:
        setFlag(u, UVW_F_NO_TAPE, bit(r[1], 3));
        setFlag(u, UVW_F_SEARCH, bit(r[3], 1));
        // Bit 7 of the fifth byte means still and rules out playing, so the two flags are never
        // set together.
        setFlag(u, UVW_F_PLAYING, bit(r[4], 7) && !bit(r[5], 7));
        setFlag(u, UVW_F_FFWD, bit(r[4], 6));
        setFlag(u, UVW_F_REWIND, bit(r[4], 5));
        setFlag(u, UVW_F_STOPPED, bit(r[4], 4));
        setFlag(u, UVW_F_STILL, bit(r[5], 7));
        setFlag(u, UVW_F_SHUTTLE, bit(r[5], 4) || bit(r[5], 5));
        break;
    case 2: case 4: case 6: case 8:
        // Packs the four numbers one per byte, the form UVW_GOTO takes: "10203012" becomes
        // 0x0A141E0C.
        u->tc = digits(r, 1) << 24 | digits(r, 3) << 16 | digits(r, 5) << 8 | digits(r, 7);
        break;
    case 3: setFlag(u, UVW_F_LOCAL, bit(r[1], 3)); break;
    case 7: u->third = HEX_STRING2LONG(r); break;
    default: break;
    }
}

// _UVW_COMMAND_DONE.
void commandDone(UVW_DEVICE *u)
{
    // For most commands the acknowledgement alone is success. Eject and go-to must also return
    // their own done byte. After an abort acknowledged is 0, so a poll's reply is not read either.
    bool ok = u->acknowledged;
    if (ok) {
        const uint8_t got = u->reply[0] ? u->reply[1] : 0;
        if (u->current.action == UVW_EJECT) ok = got == kEjectDone;
        else if (u->current.action == UVW_GOTO) ok = got == kGotoDone;
        else if (u->current.action == 0) readPoll(u);
    }
    complete(u, ok ? 0 : 1);
}

void deadlineIn(UVW_DEVICE *u, uint32_t frames)
{
    CPT_GET(&u->deadline);
    CPT_ADD_FRAMES(&u->deadline, frames);
}

bool waitsForOneByte(int32_t action) { return action == UVW_EJECT || action == UVW_GOTO; }

// _UVW_PARSE.
void parse(UVW_DEVICE *u, const uint8_t *b, uint32_t n)
{
    // Each byte is judged by the line state at that moment, which may change within one read: 0A
    // 03 after an eject first moves to the reply, then ends it. Bytes that arrive in another state
    // are dropped.
    for (uint32_t i = 0; i < n; i++) {
        if (u->line == UVW_LINE_ACK) {
            if (b[i] == kAck) {
                // An acknowledgement in the middle of a command releases its next byte; after the
                // last one, eject and go-to still wait for their result byte.
                if (u->nextByte < u->command[0]) u->line = UVW_LINE_SENDING;
                else if (u->replyLength || waitsForOneByte(u->current.action)) u->line = UVW_LINE_REPLY;
                else u->line = UVW_LINE_DONE;
            } else if (b[i] == kNak || b[i] == kRefused) {
                // A refusal ends the command at once; its remaining bytes are not sent.
                u->acknowledged = 0;
                u->line = UVW_LINE_DONE;
            }
        } else if (u->line == UVW_LINE_REPLY) {
            if (u->reply[0] < 255) u->reply[++u->reply[0]] = b[i];
            // Eject and go-to have replyLength 0 but wait for one byte. In a longer reply each
            // byte that leaves it incomplete starts the deadline afresh.
            const uint16_t want = u->replyLength ? u->replyLength : 1;
            if (u->reply[0] >= want) u->line = UVW_LINE_DONE;
            else deadlineIn(u, UVW_DEADLINE_FRAMES);
        }
    }
}

void report(UVW_DEVICE *u)
{
    // Compares with the value last told and records the new one before calling the hook. The hook
    // gets the address of a local copy, valid only during the call.
    const auto tell = [u](uint32_t now, uint32_t &reported, int32_t value) {
        if (now == reported) return;
        reported = now;
        if (u->hook) u->hook(u, 0, value, &now, u->refcon);
    };
    tell(u->flags, u->reportedFlags, UVW_HOOK_FLAGS);
    tell(u->tc, u->reportedTc, UVW_HOOK_TC);
    tell(u->third, u->reportedThird, UVW_HOOK_THIRD);
}

}  // namespace

void UVW_INIT_PREFS(CLS_ADR *settings)
{
    if (settings) CLS_ADR_INIT(settings);
}

int32_t UVW_EDIT_PREFS(CLS_ADR *settings)
{
    if (!settings || !gUVW_HANDLERS.editPrefs) return 0;
    return gUVW_HANDLERS.editPrefs(settings);
}

UVW_DEVICE *UVW_NEW(const CLS_ADR *settings, UVW_HOOK hook, uintptr_t refcon)
{
    if (!settings) return nullptr;
    auto *u = new (std::nothrow) UVW_DEVICE{};
    if (!u) {
        CP_CORE_ERRORC("[UVWVTR] No memory for the driver", -108, nullptr);
        return nullptr;
    }
    u->pipe = CLS_PIPE_NEW(&sPipes, settings->kind, pipeStatus, 0, 0, 0);
    if (!u->pipe) {
        CP_CORE_ERRORC("[UVWVTR] No pipe for the VTR", -1, nullptr);
        delete u;
        return nullptr;
    }
    u->hook = hook;
    u->refcon = refcon;
    u->pipe->flags |= CLS_PIPE_F_RECONNECT;
    CLS_ADR a = *settings;
    CLS_PIPE_OPEN_ASYNC(u->pipe, &a);
    // reportedFlags is still 0, so the first UVW_IDLE tells the owner these flags.
    u->flags = UVW_F_LOCAL | UVW_F_NO_ANSWER;
    return u;
}

void UVW_KILL(UVW_DEVICE **driver)
{
    if (!driver || !*driver) return;
    UVW_DEVICE *u = *driver;
    *driver = nullptr;
    // Completions of a running or pending command are not called.
    CLS_PIPE_KILL(u->pipe, &sPipes);
    delete u;
}

int32_t UVW_CONTROL(UVW_DEVICE *u, int32_t action, const void *, const uint32_t *tc, UVW_COMPLETION completion,
                    uintptr_t refcon, double speed)
{
    if (!u || action <= 0 || action > UVW_ABORT) return 0;
    if (action == UVW_ABORT) {
        // _UVW_ABORT: the current command ends now; its bytes still
        // finish on the line, without a second call.
        u->acknowledged = 0;
        // A pending request is left alone and starts once the line is idle.
        complete(u, 1);
        return 1;
    }
    UVW_COMMAND &p = u->pending;
    // There is one slot: a request still waiting here is overwritten and its completion is never
    // called.
    p = {};
    p.action = action;
    p.completion = completion;
    p.completionRefcon = refcon;
    if (action == UVW_PLAY || action == UVW_SHUTTLE || action == UVW_STEP) p.speed = float(speed);
    if (action == UVW_GOTO) {
        p.speed = float(speed);
        p.tc = tc ? *tc : 0;
    }
    return 1;
}

void UVW_IDLE(UVW_DEVICE *u)
{
    if (!u) return;
    CLS_PIPE_IDLE(u->pipe);
    // While the pipe is closed, the line state and its deadline stand still; a command goes on
    // where it was when the pipe is open again.
    if (!CLS_PIPE_IS_OPEN(u->pipe)) return report(u);
    CPT now;
    switch (u->line) {
    case UVW_LINE_IDLE:
        // The request moves to current and its slot is emptied, so it runs once and the owner can
        // already place the next one. With nothing pending the action is 0, which polls.
        u->current = u->pending;
        u->pending.action = 0;
        u->pending.completion = nullptr;
        u->acknowledged = 1;
        startCommand(u);
        break;
    case UVW_LINE_SENDING:
        if (CLS_PIPE_IS_WRITE_DONE(u->pipe)) {
            uint32_t one = 1;
            CLS_PIPE_WRITE(u->pipe, &u->command[1 + u->nextByte], &one);
            u->nextByte++;
            // A command with a fixed reply goes from its last byte straight to the reply, without
            // an acknowledgement. Otherwise a poll's first data byte would be taken for one.
            u->line = u->nextByte < u->command[0] || !u->replyLength ? UVW_LINE_ACK : UVW_LINE_REPLY;
            deadlineIn(u, u->current.action == UVW_GOTO ? UVW_GOTO_DEADLINE_FRAMES : UVW_DEADLINE_FRAMES);
        }
        break;
    case UVW_LINE_ACK:
    case UVW_LINE_REPLY:
        if (CPT_AFTER(CPT_GET(&now), &u->deadline)) {
            // Nothing came in time: the command fails and the line is free.
            u->line = UVW_LINE_IDLE;
            u->flags |= UVW_F_NO_ANSWER;
            complete(u, 1);
        }
        break;
    case UVW_LINE_DONE:
        commandDone(u);
        u->line = UVW_LINE_IDLE;
        break;
    default: break;
    }
    // Reading comes after the line's step, so an answer to a byte just written can be taken in the
    // same pass. At most 255 bytes are read; the rest waits for the next pass.
    uint32_t count = 0;
    if (CLS_PIPE_COUNT(u->pipe, &count) && count) {
        uint8_t b[kReadMax];
        uint32_t n = count < kReadMax ? count : kReadMax;
        if (CLS_PIPE_READ(u->pipe, b, &n) && n) {
            u->flags &= ~UVW_F_NO_ANSWER;
            parse(u, b, n);
        }
    }
    report(u);
}
