/*
 * tc100.cpp -- time-code readers: the line, the polls and the three
 * parsers (default, Geologic, Miranda) with their lock rules.
 *
 * The parsers take one byte at a time and keep their place in the
 * reader's state, so a reading may arrive in any number of reads.
 */
#include "devices/tc100.h"

#include <cstring>

#include "comm/pipe.h"
#include "comm/serial.h"
#include "core/async.h"
#include "core/byteorder.h"
#include "core/core.h"
#include "core/cpt.h"
#include "core/msgqueue.h"
#include "core/timers.h"

// Turns time code from a line, or from the computer's clock, into readings for a callback, or
// sends the clock's time out instead. TC100_NEW opens the pipe and registers an idle hook, which
// finds the reader by its cookie and runs TC100_IDLE. For the types with a parser, that call hands
// waiting bytes to _TC100_PARSE, or polls a quiet line where the type calls for it. A completed
// reading that differs from lastTC settles the lock and then goes out through report. TC100_KILL
// takes the pieces down again.
_TC100 *gTCHS;

namespace {
constexpr const char *kLocation = "TC100";
constexpr uint32_t kPollSeconds = 2;
constexpr uint32_t kBehindSeconds = 2;
constexpr uint32_t kUnlockTicks = 10;
constexpr uint32_t kReopenSeconds = 3;
constexpr uint32_t kReadMax = 1000;
constexpr uint32_t kBehindCount = 15;          // bytes waiting at one idle
constexpr uint32_t kBehindCountMiranda = 31;
constexpr uint32_t kMirandaKeep = 30;          // a longer read is cut to its end
constexpr uint32_t kComputerLagFrames = 1500;
constexpr uint16_t kMaxPacket = 4000;
constexpr uint8_t kStop1 = 1;                  // one stop bit (C_STOP_2 is two)
constexpr uint8_t kCR = 0x0D;

const uint8_t kPoll[] = "\x01" "L";
const uint8_t kSetUp[] = "\x0B" "U23580000\x0D" "G";
// The Miranda LR's set-up poll.
const uint8_t kMirandaPoll[] = "\x20" "\x13" "R*>0\x0D" "RF>0\x0D" "RT>1\x0D" "RU>0\x0D" "RS>1\x0D" "RM>1\x0D" "\x11";
// One length byte (0x20), 32 bytes of text and the literal's closing zero make 34, so a change to
// the text that leaves the length byte behind fails to build.
static_assert(sizeof kMirandaPoll == 34);

CLS_PIPE *sPipes;   // the readers' pipes

void log(const char *text, int32_t code)
{
    CP_CORE_MESSAGEC(text, code, "", kLocation, 0, CP_MSG_LEVEL_2);
}

bool isDigit(uint8_t b) { return b >= '0' && b <= '9'; }

// A range test: it relies on the numeric order of the type constants, so a type numbered between
// these two would be polled as well.
bool polled(uint16_t type) { return type >= TC100_T_POLL1 && type <= TC100_T_POLL_SETUP; }

// Callers set locked first, because it is passed on here. The callback gets a pointer into the
// reader and must leave the reader alive: the byte loop and TC100_IDLE go on using it afterwards.
void report(_TC100 *r, uint32_t tc)
{
    r->lastTC = tc;
    if (r->callback) r->callback(r, TC100_EV_READING, &r->lastTC, r->locked, r->refcon);
}

// The digit pairs of HH MM SS FF: position 0..7 within the pairs.
void digitInto(SMPTERec &t, int32_t pos, uint8_t b)
{
    // Steps through hours, minutes, seconds and frames as four adjacent bytes, so their order in
    // SMPTERec matters. An even position overwrites its field with the tens, which clears the
    // previous reading: '2' then '3' gives 20, then 23.
    uint8_t *field = &t.hours + pos / 2;
    const uint8_t v = uint8_t(b - '0');
    *field = (pos & 1) ? uint8_t(*field + v) : uint8_t(v * 10);
}

void writePoll(_TC100 *r, const uint8_t *text)
{
    // Renewed by each poll, so TC100_IDLE repeats the request only after two seconds without
    // another.
    r->pollBy = TIMEOUT_MARK(0, kPollSeconds);
    CLS_PIPE_WRITE_SYNC_PSTR(r->pipe, text);
}

/* ---- the default parser: 'L' or 'V', then HH:MM:SS:FF ---------------------------------- */

void defaultByte(_TC100 *r, uint8_t b)
{
    const int16_t s = r->state;
    if (s == 0) {
        if (b == 'L' || b == 'V') r->state = 1;
        return;
    }
    if (s == 3 || s == 6 || s == 9) {
        r->state = b == ':' ? int16_t(s + 1) : 0;
        return;
    }
    if (!isDigit(b)) {
        r->state = 0;
        return;
    }
    // States 1,2 4,5 7,8 10,11: the digit's place within the pairs.
    const int32_t pos = (s - 1) - (s - 1) / 3;
    // The place skips the colons: state 4 gives 3 - 1 = 2, the tens of the minutes, and state 11
    // gives 10 - 3 = 7, the units of the frames.
    digitInto(r->parsing, pos, b);
    if (s != 11) {
        r->state = int16_t(s + 1);
        return;
    }
    r->state = 0;
    const uint32_t tc = SMPTE_TO_WORD(&r->parsing);
    // A repeated time code changes neither the lock nor the poll deadline; for a polled type the
    // next request then comes from TC100_IDLE.
    if (tc == r->lastTC) return;
    // Each new reading of a polled type locks at once and asks for the next, so the replies set
    // the pace.
    if (polled(r->settings.type)) {
        r->locked = 1;
        writePoll(r, kPoll);
    } else {
        const SMPTERec last = SMPTE_FROM_WORD(r->lastTC);
        // A line that sends unasked must advance by exactly one frame. Going from frame 100 to 102
        // unlocks and starts the hold-off; the lock returns with the first consecutive reading
        // after it expires.
        if (SMPTE_TIME2FRAMES(&r->parsing) != SMPTE_TIME2FRAMES(&last) + 1) {
            r->locked = 0;
            r->unlockBy = TIMEOUT_MARK(kUnlockTicks, 0);
        } else if (TIMEOUT_IS_EXPIRED(r->unlockBy)) {
            r->locked = 1;
        }
    }
    report(r, tc);
}

/* ---- Geologic: HH:MM:SS:FF CR with range checks ---------------------------------------- */

// The highest digit each state takes; ':' and CR states are marked.
constexpr int16_t kColon = -1, kEnd = -2;
// Digits are stored as character codes, so the negative marks cannot be mistaken for them.
constexpr int16_t kGeologic[12] = {'2', '9', kColon, '5', '9', kColon, '5', '9', kColon, '2', '9', kEnd};
constexpr int16_t kGeologicSkip = 12;

void geologicByte(_TC100 *r, uint8_t b)
{
    const int16_t s = r->state;
    // Must come before the table lookup, since the skip state is one past the table's last index.
    // Dropping bytes up to the CR also limits the log to one message per bad line.
    if (s == kGeologicSkip) {
        if (b == kCR) r->state = 0;
        return;
    }
    const int16_t want = kGeologic[s];
    bool fits;
    // The tens digit is already in parsing.hours as 20 here, so "19" and "23" pass and "24" fails.
    if (want == kColon) fits = b == ':';
    else if (want == kEnd) fits = b == kCR;
    else fits = b >= '0' && b <= (s == 1 && r->parsing.hours == 20 ? '3' : want);   // hours to 23
    if (!fits) {
        r->state = kGeologicSkip;
        log("Parser Error", 0);
        return;
    }
    if (want >= 0) {
        // No start letter here, so states count from 0: state 3 gives 3 - 1 = 2, state 10 gives 10
        // - 3 = 7.
        const int32_t pos = s - s / 3;
        digitInto(r->parsing, pos, b);
    }
    if (want != kEnd) {
        r->state = int16_t(s + 1);
        return;
    }
    r->state = 0;
    const uint32_t tc = SMPTE_TO_WORD(&r->parsing);
    if (tc == r->lastTC) return;
    const SMPTERec last = SMPTE_FROM_WORD(r->lastTC);
    // A step back wraps to a large number: it unlocks like a jump.
    if (SMPTE_TIME2FRAMES(&r->parsing) - SMPTE_TIME2FRAMES(&last) > 2) r->unlockBy = TIMEOUT_MARK(kUnlockTicks, 0);
    // Zero means no hold-off is running. Steps of one or two frames leave a running hold-off
    // alone, while a larger one has just restarted it, so the lock returns only with a changed
    // reading after the deadline.
    if (r->unlockBy && TIMEOUT_IS_EXPIRED(r->unlockBy)) r->unlockBy = 0;
    r->locked = r->unlockBy ? 0 : 1;
    report(r, tc);
}

/* ---- Miranda LR: HHMMSSFF, space, '+', CR ----------------------------------------------- */

constexpr int16_t kMirandaSkip = -1;   // to the next CR, then state 0

void mirandaByte(_TC100 *r, uint8_t b)
{
    const int16_t s = r->state;
    if (s == kMirandaSkip) {
        if (b == kCR) r->state = 0;
        return;
    }
    if (s == 10) {
        if (b != kCR) return;
        r->state = 0;
        // There is no continuity test for this type: any complete reading locks. A repeated one is
        // not reported but still renews the poll deadline, so the set-up poll goes out only when
        // complete readings stop.
        r->locked = 1;
        const uint32_t tc = SMPTE_TO_WORD(&r->parsing);
        if (tc != r->lastTC) report(r, tc);
        r->pollBy = TIMEOUT_MARK(0, kPollSeconds);
        return;
    }
    bool fits;
    if (s < 8) fits = isDigit(b);
    else fits = b == (s == 8 ? ' ' : '+');
    if (!fits) {
        // A CR that breaks a reading already ends its line, so the next byte may start a new one;
        // after any other byte the rest of the line is dropped.
        r->state = b == kCR ? 0 : kMirandaSkip;
        return;
    }
    if (s < 8) digitInto(r->parsing, s, b);
    r->state = int16_t(s + 1);
}

/* ---- the two kinds without a parser ------------------------------------------------------- */

void computerClock(_TC100 *r)
{
    CPT t{};
    CPT_RTC_GET(&t);
    CPT_SUB_FRAMES(&t, kComputerLagFrames);
    const SMPTERec now = CPT_TC(&t);
    const uint32_t tc = SMPTE_TO_WORD(&now);
    if (tc == r->lastTC) return;
    r->locked = 1;
    r->parsing = now;
    report(r, tc);
}

void timeOutput(_TC100 *r)
{
    CPT t{};
    CPT_GET(&t);
    const SMPTERec now = CPT_TC(&t);
    const uint32_t tc = SMPTE_TO_WORD(&now);
    // Several idles within one frame write the time only once.
    if (tc == r->lastTC) return;
    r->lastTC = tc;
    uint8_t text[20];   // length-prefixed, room for the CR
    SMPTE_TIME2STRING(&now, text, 1);
    // The increment lengthens the text, and the new length is also the index of the added byte: a
    // text of 11 characters becomes 12 long with the CR at text[12].
    text[++text[0]] = kCR;
    CLS_PIPE_WRITE_SYNC_PSTR(r->pipe, text);
}

void idleHook(uint32_t cookie)
{
    if (auto *r = static_cast<_TC100 *>(CP_ASYNC_FIND_COOKIE(cookie))) TC100_IDLE(r);
}

// Closed, lost and failed lines reopen 3 s later through the pipe's own idle.
void pipeStatus(CLS_PIPE *pipe, uint16_t code, uint32_t)
{
    if (code != CLS_PIPE_S_LOST && code != CLS_PIPE_S_CLOSED && code != CLS_PIPE_S_OPEN_FAILED) return;
    pipe->flags |= CLS_PIPE_F_RECONNECT_PENDING;
    _CLS_LATER(&pipe->reconnectTime, kReopenSeconds);
}
}  // namespace

void TC100_SETTINGS_FROM_STORED(const uint8_t in[TC100_SETTINGS_SIZE], TC100_SETTINGS *out)
{
    // The stored form is the struct's own bytes with version and type big-endian, so moving or
    // resizing a field changes the format of saved settings.
    memcpy(out, in, sizeof *out);
    out->version = CORE_BE(out->version);
    out->type = CORE_BE(out->type);
}

void TC100_SETTINGS_TO_STORED(const TC100_SETTINGS *in, uint8_t out[TC100_SETTINGS_SIZE])
{
    TC100_SETTINGS s = *in;
    s.version = CORE_BE(s.version);
    s.type = CORE_BE(s.type);
    memcpy(out, &s, sizeof s);
}

void TC100_INIT_PREFS(uint8_t *settings)
{
    if (!settings) return;
    TC100_SETTINGS s{};
    CLS_ADR a;
    CLS_ADR_INIT(&a);
    CLS_ADR_TO_STORED(&a, s.adr);
    s.version = 1;
    s.type = TC100_T_POLL_SETUP;
    TC100_SETTINGS_TO_STORED(&s, settings);
}

// Takes settings in stored form and returns null with everything undone if memory or the pipe
// fails. The cookie comes before the pipe, which is given it, and the hook comes last, so idling
// starts on a reader whose pipe is in place.
_TC100 *TC100_NEW(const uint8_t *settings, TC100_CALLBACK callback, uintptr_t refcon)
{
    if (!settings) return nullptr;
    auto *r = static_cast<_TC100 *>(MEM_NEW_PTR(sizeof(_TC100), MEM_F_ALLOC | MEM_F_CLEAR));
    if (!r) return nullptr;
    TC100_SETTINGS_FROM_STORED(settings, &r->settings);
    log("Initializing TC lock", r->settings.type);
    r->callback = callback;
    r->refcon = refcon;
    const uint32_t cookie = r->cookie = CP_ASYNC_REGISTER_COOKIE(r);
    if (r->settings.type != TC100_T_COMPUTER) {
        CLS_ADR a;
        CLS_ADR_FROM_STORED(r->settings.adr, &a);
        if (a.kind == CLS_ADR_KIND_SERIAL) {
            if (C_CON *c = C_CON_FROM_INDEX(C_INDEX_FROM_NAME(a.serialPort))) {
                c->line.baud = C_BAUD_9600;
                c->line.dataBits = C_DATA_8;
                c->line.parity = C_PARITY_NONE;
                c->line.stopBits = kStop1;
                c->bufferSize = kMaxPacket;
            }
        }
        r->pipe = CLS_PIPE_NEW(&sPipes, a.kind, pipeStatus, cookie, 0, 0);
        if (!r->pipe) {
            CP_ASYNC_UNREGISTER_COOKIE(cookie);
            MEM_DISPOSE_PTR(&r);
            return nullptr;
        }
        // With the pipe's own reconnect flag off, pipeStatus is what schedules a reopening.
        r->pipe->flags &= ~CLS_PIPE_F_RECONNECT;
        CLS_PIPE_OPEN_ASYNC(r->pipe, &a);
        if (r->settings.type == TC100_T_POLL_SETUP) CLS_PIPE_WRITE_SYNC_PSTR(r->pipe, kSetUp);
    }
    r->hook = CP_CORE_HOOK_REGISTER_EXTENDED(idleHook, cookie, CP_HOOK_FOREGROUND | CP_HOOK_BACKGROUND,
                                             reinterpret_cast<const uint8_t *>("\x05" "TC100"), 1);
    r->links.prev = nullptr;
    MEM_LLD_LINK_BEFORE(r, &gTCHS);
    return r;
}

int32_t TC100_KILL(_TC100 **reader)
{
    if (!reader || !*reader) return 0;
    _TC100 *r = *reader;
    // The hook goes first, so no idle call reaches the reader while its pipe and cookie are being
    // removed.
    CP_CORE_HOOK_UNREGISTER(r->hook);
    if (r->pipe) CLS_PIPE_KILL(r->pipe, &sPipes);
    CP_ASYNC_UNREGISTER_COOKIE(r->cookie);
    MEM_LLD_UNLINK(r, &gTCHS);
    MEM_DISPOSE_PTR(reader);
    return 1;
}

void _TC100_PARSE(_TC100 *r, const uint8_t *bytes, uint32_t count)
{
    if (!r || !bytes) return;
    void (*byte)(_TC100 *, uint8_t) = defaultByte;
    if (r->settings.type == TC100_T_GEOLOGIC) byte = geologicByte;
    if (r->settings.type == TC100_T_MIRANDA) {
        byte = mirandaByte;
        if (count > kMirandaKeep) {
            bytes += count - kMirandaKeep;
            count = kMirandaKeep;
            // The cut may fall inside a reading, so parsing resumes after the next CR. A reading
            // takes 11 bytes; even if 11 of the 30 are skipped, the 19 left hold a complete one.
            r->state = kMirandaSkip;
        }
    }
    for (uint32_t i = 0; i < count; i++) byte(r, bytes[i]);
}

void TC100_IDLE(_TC100 *r)
{
    if (!r) return;
    const uint16_t type = r->settings.type;
    // Runs before the early returns because an output line also needs it to reopen.
    if (r->pipe) CLS_PIPE_IDLE(r->pipe);
    // This type has no pipe, so it must leave before the bytes are counted.
    if (type == TC100_T_COMPUTER) return computerClock(r);
    if (type == TC100_T_OUTPUT) return timeOutput(r);
    uint32_t count = 0;
    CLS_PIPE_COUNT(r->pipe, &count);
    // Kept before count is capped and passed to the read: with 1200 bytes waiting, 1000 are read
    // now, but the test and the log see 1200.
    const uint32_t waiting = count;
    bool behind = false;
    if (count) {
        if (count > kReadMax) count = kReadMax;
        if (type == TC100_T_MIRANDA) behind = waiting >= kBehindCountMiranda;
        else if (type != TC100_T_GEOLOGIC) behind = waiting >= kBehindCount;
        uint8_t buf[kReadMax];
        CLS_PIPE_READ(r->pipe, buf, &count);
        _TC100_PARSE(r, buf, count);
    } else if (TIMEOUT_IS_EXPIRED(r->pollBy)) {
        if (polled(type)) writePoll(r, kPoll);
        else if (type == TC100_T_MIRANDA) writePoll(r, kMirandaPoll);
    }
    // Comes after parsing, which may have just set the lock; done earlier, the unlock could be
    // overwritten by old readings.
    if (behind) {
        log("Buffer Full", int32_t(waiting));
        r->locked = 0;
        r->unlockBy = TIMEOUT_MARK(0, kBehindSeconds);
        // This event carries a null time code, so a callback must check the event before reading
        // through the pointer.
        if (r->callback) r->callback(r, TC100_EV_BEHIND, nullptr, 0, r->refcon);
    }
}
