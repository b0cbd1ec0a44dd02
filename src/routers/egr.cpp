/*
 * egr.cpp -- the camera-head console driver (egr.h) and the layer's
 * kind-4 device "Digital Console @ ..." with the axes Pan, Tilt, Focus
 * and Zoom.
 *
 * Receive states: waiting for 0x02, 0x04 or 0x05; the length; address,
 * head and command; the data; the checksum; the closing 0x03; a refusal's
 * code.
 */
#include "routers/egr.h"

#include <cstdio>
#include <cstring>
#include <iterator>
#include <new>
#include <string>

#include "comm/pipe.h"
#include "comm/serial.h"
#include "core/byteorder.h"
#include "core/msgqueue.h"
#include "core/strings.h"
#include "core/timers.h"
#include "routers/hifd.h"
#include "routers/rmc950.h"

// Drives a camera-head console over a serial pipe, with one command in flight at a time.
// EGR_HEAD_DRVR_SND only builds and queues frames; EGR_HEAD_DRVR_IDLE must be called regularly, as
// it writes the next frame, arms its deadline and feeds received bytes to the step state machine.
// A complete answer goes through reply, which updates the state kept in the driver and tells the
// owner's hook what changed. Command buffers circulate between the queue, the repeating list, the
// in-flight slot and the free list. The device code at the end is one such owner and turns
// joystick messages into control readings.
EGR_HANDLERS gEGR_HANDLERS;

namespace {
const char *const kTag = "[EGR]";
constexpr uint8_t kStx = 0x02, kEtx = 0x03, kAck = 0x04, kNack = 0x05;
// The length byte counts what follows it: address, head, command, checksum and closing byte make 5
// before any data.
constexpr uint8_t kMinLength = 5;
constexpr uint8_t kF1Ready = '/', kF1Protect = 16, kF1Endstops = 1;
enum : uint8_t { S_WAIT, S_LENGTH, S_ADDRESS, S_HEAD, S_COMMAND, S_DATA, S_SUM, S_END, S_NACK };

// Button codes by status byte 2's bits 0-5.
const uint8_t kButtonBits[] = {1, 2, 3, 4, 5, 9, 10, 11, 12, 13, 17, 18, 19, 20, 33, 34, 35, 36};
// Paired by position with kButtonBits: status value 9 is the sixth entry there, so it is told as
// code 11. Both tables must be changed together.
const uint8_t kButtonCodes[] = {16, 17, 18, 19, 20, 11, 12, 13, 14, 15, 7, 8, 9, 10, 3, 4, 5, 6};
static_assert(std::size(kButtonBits) == std::size(kButtonCodes));

void log(const char *text, int32_t code = 0) { CP_CORE_MESSAGEC(text, code, "", kTag, 0, CP_MSG_LEVEL_2); }
void fail(const char *text, int32_t code) { CP_CORE_ERRORC(text, code, kTag); }

// A driver without a hook simply tells nothing. A hook must not kill the driver from inside a
// message, since the callers go on using r and its current command afterwards.
void tell(EGR_HEAD_DRVR *r, int32_t message, int32_t index, uintptr_t value)
{
    if (r->hook) r->hook(r, message, index, value, r->refcon);
}

// Reuses the buffer of a finished command before allocating, and clears it either way so that no
// deadline, length or repeating mark of its last use survives. Null means the allocation failed.
EGR_CMD *takeBuffer(EGR_HEAD_DRVR *r)
{
    EGR_CMD *c;
    if (!r->free.empty()) {
        c = r->free.front();
        r->free.pop_front();
    } else if (!(c = new (std::nothrow) EGR_CMD())) {
        return nullptr;
    }
    *c = EGR_CMD{};
    return c;
}

uint32_t waitOf(uint8_t command)
{
    if (command == EGR_CMD_F1_CHECK) return EGR_WAIT_F1;
    if (command == EGR_CMD_52 || command == EGR_CMD_GO_HOME) return EGR_WAIT_MOVE;
    return EGR_WAIT;
}

void sendNext(EGR_HEAD_DRVR *r);

// The command in flight ended: a repeating one goes back to its queue.
void endCommand(EGR_HEAD_DRVR *r, bool sendOn = true)
{
    EGR_CMD *c = r->current;
    if (!c) return;
    // The slot must be empty before sendNext runs, which does nothing while a command is in
    // flight. A repeating command rejoins at the back, so several of them take turns.
    r->current = nullptr;
    r->ended++;
    r->writing = 0;
    r->state = S_WAIT;
    (c->repeating ? r->repeating : r->free).push_back(c);
    if (sendOn) sendNext(r);
}

// Queued single commands go ahead of repeating ones, which get the line when the queue is empty.
void sendNext(EGR_HEAD_DRVR *r)
{
    if (r->current || !r->pipe) return;
    std::deque<EGR_CMD *> &q = !r->queue.empty() ? r->queue : r->repeating;
    if (q.empty()) return;
    EGR_CMD *c = q.front();
    q.pop_front();
    r->current = c;
    // A deadline of 0 means not armed yet; EGR_HEAD_DRVR_IDLE sets it once the frame has been
    // written, and reads no answer before that.
    c->deadline = 0;
    c->count = c->length = 0;
    CLS_PIPE_FLUSH(r->pipe);
    uint32_t n = c->frameSize;
    // A short write counts as a failure too. A single command is then dropped, not tried again,
    // while a repeating one gets another turn.
    if (!CLS_PIPE_WRITE(r->pipe, c->frame, &n) || n != c->frameSize) {
        // Ended at once; the next goes out on the next step, so a dead
        // line never spins here.
        endCommand(r, false);
        return;
    }
    r->writing = 1;
}

// One decimal digit per half byte: 0x15 gives 1 * 10 + 5, so version bytes 0x02 and 0x15 read
// "2.15".
std::string bcd(uint8_t b) { return std::to_string((b >> 4) * 10 + (b & 15)); }

void version(EGR_HEAD_DRVR *r, const EGR_CMD *c)
{
    std::string t;
    const uint8_t *d = c->data;
    if (c->count == 2) {
        t = "[EGR] VQ Head Version ";
    } else if (c->count >= 4 && d[2] == 0x03 && d[3] == 0x08) {
        t = "[EGR] Minishot 308 Version ";
        r->minishot = 1;
    } else {
        t = "[EGR] Version ";
    }
    t += bcd(d[0]) + "." + bcd(d[1]);
    // Selects the longer axis blocks in headStatus. With a non-zero first byte, a second byte of
    // 0x10 counts as 10 and sets it, while 0x09 does not.
    if (d[0] != 0 && (d[1] >> 4) * 10 + (d[1] & 15) >= 10) r->extended = 1;
    if (c->head == 0) {
        t += " - Console ";
    } else {
        t += " - Axis ";
        // Bit i of the head byte stands for entry i, so a head of 3 logs "[PAN][TILT]".
        const char *const axes[] = {"[PAN]", "[TILT]", "[ROLL]", "[RAIL]"};
        for (int i = 0; i < 4; i++)
            if (c->head & (1 << i)) t += axes[i];
    }
    log(t.c_str());
}

void f1Check(const EGR_CMD *c)
{
    if (c->data[0] != kF1Ready) log("[EGR] F1 Not setup", c->data[0]);
    if (c->data[1] != kF1Protect) log("[EGR] F1 Protect register not OK", c->data[1]);
    if (c->data[2] != kF1Endstops) log("[EGR] Endstops never changed", c->data[2]);
}

// Each part of the answer is guarded by the byte count, so a short answer updates what it holds
// and leaves the rest. Joysticks, switches and buttons are told on a change, waiting auxiliary
// bytes on each answer that reports them.
void consoleStatus(EGR_HEAD_DRVR *r, const EGR_CMD *c)
{
    const uint8_t *d = c->data;
    for (int i = 0; i < 4 && i < c->count; i++)
        if (d[i] != r->joystick[i]) {
            r->joystick[i] = d[i];
            tell(r, EGR_MSG_JOYSTICK, i + 1, d[i]);
        }
    if (c->count > 4 && d[4]) tell(r, EGR_MSG_AUX_WAITING, 0, d[4]);
    if (c->count > 5 && (d[5] != r->status1)) {
        r->status1 = d[5];
        // Two switches share this byte, three bits each: 0x1A gives low 2 and high 3. They are
        // compared separately below, so turning one does not report the other.
        const uint8_t low = d[5] & 7, high = (d[5] >> 3) & 7;
        if (low != r->mode) tell(r, EGR_MSG_SWITCH, 2, low);
        if (high != r->headSelect) tell(r, EGR_MSG_SWITCH, 1, high);
        r->mode = low;
        r->headSelect = high;
        r->redraw = 1;
    }
    if (c->count > 6 && (d[6] != r->status2)) {
        r->status2 = d[6];
        const uint8_t button = d[6] & 0x3F, bit6 = (d[6] >> 6) & 1;
        // A button is told when pressed, not when released. The release still matters: it stores 0
        // in r->button, which lets the same button be told again at its next press.
        if (button && button != r->button)
            for (size_t i = 0; i < std::size(kButtonBits); i++)
                if (kButtonBits[i] == button) tell(r, EGR_MSG_BUTTON, kButtonCodes[i], 1);
        if (bit6 && !r->button6) tell(r, EGR_MSG_BUTTON, EGR_BUTTON_BIT6, 1);
        r->button = button;
        r->button6 = bit6;
    }
}

// After the first byte comes one block for each axis whose bit is set in the head byte, with no
// gaps for absent axes. With 5-byte blocks and head 5, pan takes bytes 1 to 5 and roll bytes 6 to
// 10, so 11 bytes are needed.
void headStatus(EGR_HEAD_DRVR *r, const EGR_CMD *c)
{
    const uint8_t *d = c->data;
    if (c->count > 0 && d[0]) tell(r, EGR_MSG_AUX_WAITING, 0, d[0]);
    uint32_t at = 1;
    const uint32_t block = r->extended ? 7 : 5;
    for (int i = 0; i < 4; i++) {
        if (!(c->head & (1 << i))) continue;
        if (at + block > c->count) break;   // cut short
        EGR_AXIS &a = r->axis[i];
        a.flags = d[at];
        const uint32_t position = CORE_GET_BE32(d + at + 1);
        if (r->extended) a.extra = CORE_GET_BE16(d + at + 5);
        at += block;
        // Flags and the extra word are already stored here, but a change in them alone neither
        // redraws nor tells the hook.
        if (position == a.position) continue;
        a.position = position;
        r->redraw = 1;
        if (i == 0) tell(r, EGR_MSG_PAN, 0, position);
        if (i == 1) tell(r, EGR_MSG_TILT, 0, position);
    }
    if (r->lastHeadSelect != c->head) {
        r->lastHeadSelect = c->head;
        r->redraw = 1;
    }
}

void reply(EGR_HEAD_DRVR *r, const EGR_CMD *c)
{
    // Chooses by the command byte of the answer. An answer of any other command has no effect
    // beyond ending the command in flight.
    switch (c->command) {
    case EGR_CMD_VERSION: version(r, c); break;
    case EGR_CMD_F1_CHECK: f1Check(c); break;
    case EGR_CMD_AUX: {
        // One length byte and the data; as a frame's length byte is at most 255 and 5 of that is
        // not data, at most 250 bytes follow.
        uint8_t bytes[256];
        bytes[0] = c->count;
        memcpy(bytes + 1, c->data, c->count);
        // The hook gets a pointer to this local buffer, so it must use or copy the bytes before it
        // returns.
        tell(r, EGR_MSG_AUX_BYTES, 0, reinterpret_cast<uintptr_t>(bytes));
        break;
    }
    case EGR_CMD_STATUS:
        r->replies++;
        // Console and head answer the same command with different layouts, so the option given at
        // creation decides how the bytes are read.
        if (r->options & EGR_OPT_CONSOLE) consoleStatus(r, c);
        else headStatus(r, c);
        break;
    default: break;
    }
}

const char *nackText(uint8_t code)
{
    switch (code) {
    case 1: return "[EGR DRVR] Nack: Checksum";
    case 2: return "[EGR DRVR] Nack: Bad Cmd";
    case 3: return "[EGR DRVR] Nack: Bad Size";
    case 4: return "[EGR DRVR] Nack: Error";
    case 7: return "[EGR DRVR] Nack: EEPROM Failure";
    default: return nullptr;
    }
}

// One received byte; a command is in flight.
void step(EGR_HEAD_DRVR *r, uint8_t b)
{
    EGR_CMD *c = r->current;
    switch (r->state) {
    case S_WAIT:
        // An acknowledgement ends the command without data. Bytes other than the three start codes
        // are skipped, so noise ahead of an answer does no harm to the parsing.
        if (b == kAck) endCommand(r);
        else if (b == kNack) r->state = S_NACK;
        else if (b == kStx) r->state = S_LENGTH;
        break;
    case S_LENGTH:
        if (b < kMinLength) {
            fail("[EGR] Protocol error, Datasize less than minimal (5)", b);
            // The command stays in flight; a later answer or its deadline ends it.
            r->state = S_WAIT;
            break;
        }
        // A length byte of 12 announces 7 data bytes.
        c->length = uint8_t(b - kMinLength);
        c->count = 0;
        r->sum = 0;
        r->state = S_ADDRESS;
        break;
    case S_ADDRESS:
        c->address = b;
        r->sum = uint8_t(r->sum + b);
        r->state = S_HEAD;
        break;
    case S_HEAD:
        c->head = b;
        r->sum = uint8_t(r->sum + b);
        r->state = S_COMMAND;
        break;
    case S_COMMAND:
        c->command = b;
        r->sum = uint8_t(r->sum + b);
        // Without data the data state must be skipped, because it stores a byte before it compares
        // the count.
        r->state = c->length ? S_DATA : S_SUM;
        break;
    case S_DATA:
        c->data[c->count++] = b;
        r->sum = uint8_t(r->sum + b);
        if (c->count >= c->length) r->state = S_SUM;
        break;
    case S_SUM:
        r->gotSum = b;   // kept, not compared
        r->state = S_END;
        break;
    case S_END:
        // Without the closing byte the frame is dropped unread and the command keeps waiting until
        // another answer or its deadline.
        r->state = S_WAIT;
        if (b == kEtx) {
            reply(r, c);
            // Tested again because reply runs the hook, which may have moved the driver on.
            if (r->current == c) endCommand(r);
        }
        break;
    case S_NACK:
        r->state = S_WAIT;
        // A code without a text is not reported, but the command ends all the same.
        if (const char *t = nackText(b)) fail(t, b);
        endCommand(r);
        break;
    default: r->state = S_WAIT; break;
    }
}
}  // namespace

/* ---- settings ------------------------------------------------------------------------------------ */

void EGR_SETTINGS_FROM_STORED(const uint8_t *b, EGR_SETTINGS *s)
{
    *s = EGR_SETTINGS{};
    CLS_ADR_FROM_STORED(b, &s->adr);
    const uint32_t at = CLS_ADR_SIZE;
    // Behind the pipe address lie 72 bytes: the console address at 0, the options in big-endian
    // order at 4, the name's length at 8 and up to 63 characters from 9. EGR_SETTINGS_TO_STORED
    // must keep the same offsets.
    s->address = b[at];
    s->options = CORE_GET_BE32(b + at + 4);
    // A stored length above 63 is cut, so a damaged record cannot make the copy run past the
    // name's 63 characters.
    const uint8_t n = b[at + 8] > 63 ? 63 : b[at + 8];
    s->name[0] = n;
    memcpy(s->name + 1, b + at + 9, n);
}

void EGR_SETTINGS_TO_STORED(const EGR_SETTINGS *s, uint8_t *b)
{
    CLS_ADR_TO_STORED(&s->adr, b);
    const uint32_t at = CLS_ADR_SIZE;
    b[at] = s->address;
    memset(b + at + 1, 0, 3);
    CORE_PUT_BE32(b + at + 4, s->options);
    // Clears the whole name field first, so a short name leaves no old bytes behind it.
    memset(b + at + 8, 0, 64);
    const uint8_t n = s->name[0] > 63 ? 63 : s->name[0];
    b[at + 8] = n;
    memcpy(b + at + 9, s->name + 1, n);
}

/* ---- the driver ---------------------------------------------------------------------------------- */

EGR_HEAD_DRVR *EGR_HEAD_DRVR_NEW(const EGR_SETTINGS *s, CLS_PIPE *pipe, EGR_HOOK hook, uintptr_t refcon)
{
    if (!s) return nullptr;
    // A pipe passed in stays the caller's; one opened here belongs to the driver and is closed on
    // failure below or in EGR_HEAD_DRVR_KILL.
    const bool shared = pipe != nullptr;
    if (!pipe && !(pipe = HIFD_PANEL_PIPE_OPEN(&s->adr, (s->options & EGR_OPT_CONSOLE) ? C_BAUD_38400 : 0, kTag)))
        return nullptr;   // no pipe: no driver
    auto *r = new (std::nothrow) EGR_HEAD_DRVR();
    if (!r) {
        if (!shared) HIFD_PANEL_PIPE_CLOSE(&pipe);
        return nullptr;
    }
    r->pipe = pipe;
    r->sharedPipe = shared ? 1 : 0;
    r->options = s->options;
    r->address = s->address;
    r->hook = hook;
    r->refcon = refcon;
    memcpy(r->name, s->name, sizeof r->name);
    r->secondBy = TIMEOUT_MARK(0, 1);
    // The status request repeats for the driver's life, the version request goes out once.
    // Although added second, the version goes first, because sendNext prefers the single queue;
    // its answer can thus set the block size before the first status arrives.
    EGR_HEAD_DRVR_SND(r, nullptr, 0, EGR_CMD_STATUS, EGR_HEAD_ALL, 1);
    EGR_HEAD_DRVR_SND(r, nullptr, 0, EGR_CMD_VERSION, EGR_HEAD_ALL, 0);
    if (gEGR_HANDLERS.open) gEGR_HANDLERS.open(r);
    return r;
}

int32_t EGR_HEAD_DRVR_SND(EGR_HEAD_DRVR *r, const uint8_t *data, uint8_t count, uint8_t command, uint8_t head,
                          int32_t repeating)
{
    if (!r || count > EGR_DATA_MAX - kMinLength) return 0;
    EGR_CMD *c = nullptr;
    // A waiting single command for the same head and command gets the new frame and keeps its
    // place in the queue. A command already in flight is not touched, and EGR_CMD_18 is exempt, so
    // each of its frames is sent.
    if (!repeating && command != EGR_CMD_18)
        for (EGR_CMD *q : r->queue)
            if (q->frame[3] == head && q->frame[4] == command) c = q;   // the newer frame replaces its frame
    const bool queued = c != nullptr;
    if (!c && !(c = takeBuffer(r))) {
        fail("[EGR DRVR] No memory for a command", -108);
        return 0;
    }
    uint8_t *f = c->frame;
    f[0] = kStx;
    f[1] = uint8_t(count + kMinLength);
    f[2] = r->address;
    f[3] = head;
    f[4] = command;
    // The checksum covers address, head, command and data, not the start or length byte, and wraps
    // at 256: 1 + 3 + 5 + 250 = 259 is sent as 3.
    uint8_t sum = uint8_t(r->address + head + command);
    for (uint32_t i = 0; i < count; i++) {
        f[5 + i] = data[i];
        sum = uint8_t(sum + data[i]);
    }
    f[5 + count] = sum;
    f[6 + count] = kEtx;
    // Seven bytes surround the data: 4 data bytes give a length byte of 9 and a frame of 11.
    c->frameSize = uint16_t(count + 7);
    c->repeating = repeating ? 1 : 0;
    // A reused buffer is already in the queue; adding it again would send and free it twice.
    if (!queued) (repeating ? r->repeating : r->queue).push_back(c);
    return 1;
}

int32_t EGR_HEAD_DRVR_GOTO_HOME(EGR_HEAD_DRVR *r, uint32_t speed, uint8_t head)
{
    // A speed of 0 asks for the default; larger values than the maximum are lowered to it.
    if (!speed) speed = EGR_HOME_SPEED_DEFAULT;
    if (speed > EGR_HOME_SPEED_MAX) speed = EGR_HOME_SPEED_MAX;
    uint8_t d[4];
    CORE_PUT_BE32(d, speed);
    return EGR_HEAD_DRVR_SND(r, d, 4, EGR_CMD_GO_HOME, head, 0);
}

void EGR_HEAD_DRVR_IDLE(EGR_HEAD_DRVR *r)
{
    if (!r || !r->pipe) return;
    CLS_PIPE_IDLE(r->pipe);
    // Turns the status answers counted since the last mark into a rate, and asks for a redraw so
    // that the rate is shown even when nothing else moved.
    if (TIMEOUT_IS_EXPIRED(r->secondBy)) {
        r->perSecond = r->replies;
        r->replies = 0;
        r->secondBy = TIMEOUT_MARK(0, 1);
        r->redraw = 1;
    }
    if (!r->current) sendNext(r);
    EGR_CMD *c = r->current;
    // The wait starts when the frame has left, so a slow write does not use up the time for the
    // answer.
    if (c && r->writing && CLS_PIPE_IS_WRITE_DONE(r->pipe)) {
        r->writing = 0;
        // Every command gets its deadline, console address 0 included.
        c->deadline = TIMEOUT_MARK(0, waitOf(c->frame[4]));
        // Keeps a mark that happens to be 0 from being taken for an unarmed deadline.
        if (!c->deadline) c->deadline = 1;
    }
    if (c && c->deadline) {
        uint32_t waiting = 0;
        CLS_PIPE_COUNT(r->pipe, &waiting);
        // Waiting bytes are read before the deadline is looked at, so an answer that came in late
        // but before this turn still counts.
        if (waiting) {
            uint8_t bytes[EGR_READ_MAX];
            uint32_t n = waiting < EGR_READ_MAX ? waiting : EGR_READ_MAX;
            // Bytes after the end of a command are dropped: the next
            // command's write flushes the line's input anyway.
            if (CLS_PIPE_READ(r->pipe, bytes, &n))
                for (uint32_t i = 0; i < n && r->current == c; i++) step(r, bytes[i]);
        } else if (TIMEOUT_IS_EXPIRED(c->deadline)) {
            fail("[EGR DRVR] Timeout", c->frame[4]);
            endCommand(r);
        }
    }
    if (r->redraw) {
        // Cleared before the handler runs, so a redraw requested from within it is kept for the
        // next turn. Several changes in one turn lead to one call.
        r->redraw = 0;
        if (gEGR_HANDLERS.changed) gEGR_HANDLERS.changed(r);
    }
}

void EGR_HEAD_DRVR_KILL(EGR_HEAD_DRVR **driver)
{
    if (!driver || !*driver) return;
    EGR_HEAD_DRVR *r = *driver;
    // The frame on its way goes out whole first.
    for (int i = 0; r->writing && r->pipe && CLS_PIPE_IS_OPEN(r->pipe) && i < 1000; i++) {
        CLS_PIPE_IDLE(r->pipe);
        if (CLS_PIPE_IS_WRITE_DONE(r->pipe)) r->writing = 0;
    }
    if (!r->sharedPipe) HIFD_PANEL_PIPE_CLOSE(&r->pipe);
    // Runs while the driver and its commands still exist, though a pipe of its own is closed by
    // now.
    if (gEGR_HANDLERS.close) gEGR_HANDLERS.close(r);
    for (std::deque<EGR_CMD *> *q : {&r->queue, &r->repeating, &r->free})
        for (EGR_CMD *c : *q) delete c;
    // The command in flight is in none of the three lists, so it is deleted separately; null is
    // fine here.
    delete r->current;
    delete r;
    *driver = nullptr;
}

void EGR_WINDOW_TITLE(const EGR_HEAD_DRVR *r, uint8_t *title)
{
    std::string t = "Egripment Head Status";
    if (r && r->name[0]) t = "Egripment \"" + STR_TEXT(r->name) + "\" Status";
    STR_C2P_MAX(t.c_str(), title, 255);
}

/* ---- the layer's device -------------------------------------------------------------------------- */

namespace {
const char *const kAxes[] = {"Pan", "Tilt", "Focus", "Zoom"};

void deviceHook(EGR_HEAD_DRVR *r, int32_t message, int32_t index, uintptr_t value, uintptr_t refcon)
{
    auto *d = reinterpret_cast<HIFD_DEVICE *>(refcon);
    switch (message) {
    case EGR_MSG_JOYSTICK:
        // Joysticks are numbered from 1 and controls from 0: joystick 3 sets controls[2], Focus.
        // One without a control is ignored.
        if (index >= 1 && size_t(index) <= d->controls.size()) {
            HIFD_CONTROL *c = d->controls[size_t(index) - 1].get();
            if (c->raw != int32_t(value)) HIFD_SET_READING(c, int32_t(value));
        }
        break;
    // Fetches the announced bytes. Repeated announcements do not pile up, as EGR_HEAD_DRVR_SND
    // replaces a request still waiting in the queue.
    case EGR_MSG_AUX_WAITING: EGR_HEAD_DRVR_SND(r, nullptr, 0, EGR_CMD_AUX, 0, 0); break;
    case EGR_MSG_AUX_BYTES:
        // The bytes are passed through to the first RMC950 driver, and dropped when there is none.
        if (RMC950_DRVR *p = HIFD_FIRST_RMC950()) {
            const auto *b = reinterpret_cast<const uint8_t *>(value);
            RMC950_DRVR_READ(p, b + 1, b[0]);
        }
        break;
    default: break;   // positions, switches and buttons change no control
    }
}
void deviceIdle(HIFD_DEVICE *d) { EGR_HEAD_DRVR_IDLE(static_cast<EGR_HEAD_DRVR *>(d->panel)); }
void deviceKill(HIFD_DEVICE *d)
{
    auto *r = static_cast<EGR_HEAD_DRVR *>(d->panel);
    EGR_HEAD_DRVR_KILL(&r);
    // The kill above cleared only the local copy of the pointer.
    d->panel = nullptr;
}
}  // namespace

int32_t HIFD_EGR_START(HIFD_DEVICE *d)
{
    EGR_SETTINGS s;
    EGR_SETTINGS_FROM_STORED(d->record + HIFD_PANEL_ADR, &s);
    HIFD_PANEL_NAME(d, "Digital Console @ ", "Egripment");
    EGR_HEAD_DRVR *r = EGR_HEAD_DRVR_NEW(&s, nullptr, deviceHook, reinterpret_cast<uintptr_t>(d));
    // On failure the panel pointer, its callbacks and the controls are left as they were.
    if (!r) return 0;
    d->panel = r;
    d->panelIdle = deviceIdle;
    d->panelKill = deviceKill;
    d->controls.clear();
    // The order of kAxes matters, because deviceHook finds a control by its position.
    for (uint16_t i = 0; i < std::size(kAxes); i++) {
        uint8_t name[32];
        STR_C2P_MAX(kAxes[i], name, 31);
        HIFD_ADD_CONTROL(d, HIFD_K_AXIS, 0, name, uint16_t(i + 1), 0, 255, 128);
    }
    return 1;
}
