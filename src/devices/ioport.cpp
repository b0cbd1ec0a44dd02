/*
 * ioport.cpp -- GPI/GPO ports: opening by kind, outputs, polling with
 * debounce, the kind-9 Telnet com-port frames, the kind-10 string table
 * and the simulated board operations.
 */
#include "devices/ioport.h"

#include <cstdio>
#include <cstring>

#include "comm/pipe.h"
#include "comm/serial.h"
#include "core/async.h"
#include "core/byteorder.h"
#include "core/core.h"
#include "core/input.h"
#include "core/msgqueue.h"
#include "core/prefs.h"
#include "core/timers.h"

// Holds open ports in one linked list and polls them from a shared core idle hook, which the first
// IOPORT_NEW registers and the last disposal removes. On the way in, IOPORT_IDLE reads the board,
// pipe or serial lines, updates the port's state bits and passes changes through
// _IOPORT_IN_CHANGE, which debounces them and calls the owner's hook. On the way out,
// IOPORT_SET_OUTPUT records the bit and sendKind puts it in the form the port's kind wants. Both
// directions share p->state, which holds line levels before the invert setting is applied.
IOPORT *gIOPORTS;
IOPORT_HANDLERS gIOPORT_HANDLERS;

namespace {
constexpr const char *kLocation = "I/O Port";
const uint8_t kHookName[] = "\x08" "I/O Port";
constexpr int16_t kPrefsFolder = 10;
constexpr uint32_t kReopenSeconds = 3;
constexpr uint32_t kRefreshSeconds = 5;
constexpr int16_t kDebounceMax = 100;
constexpr uint8_t kCR = 0x0D, kLF = 0x0A;

// Telnet com-port option (RFC 2217) bytes.
constexpr uint8_t kIAC = 0xFF, kSB = 0xFA, kSE = 0xF0, kComPort = 0x2C;
constexpr uint8_t kSetModemMask = 0x33;                    // an output frame
constexpr uint8_t kInputType = 0x34, kInputTypeServer = 0x96, kOutputEcho = 0x97;
const uint8_t kGreeting[] = {kIAC, kSB, kComPort, 0x32, 0x00, kIAC, kSE, kIAC, kSB, kComPort, 0x32, 0x30, kIAC, kSE};

// Indexed by setup.kind, so IOPORT_NEW has to force the kind into 0 to 10 before looking here. The
// larger counts are capped by channels().
constexpr uint8_t kKindPorts[11] = {0, 1, 1, 6, 2, 6, 2, 1, 99, 2, 48};
// Forced output masks; -1: the settings'.
constexpr int64_t kKindMask[11] = {-1, -1, -1, -1, 3, -1, 1, 1, 1, 1, 0x3F};

// Kind 5's connector: the first pin of each run of eight channels.
constexpr int32_t kPinRuns[6] = {1, 10, 19, 35, 44, 53};

CLS_PIPE *sPipes;
uint32_t sIdleHook, sExitHook;

void say(const char *text, int32_t code)
{
    CP_CORE_MESSAGEC(text, code, "", kLocation, 0, CP_MSG_LEVEL_2);
}

// Copies a length-prefixed string, cutting it at max characters; a null source gives an empty
// string. The target needs max + 1 bytes, and bytes past the copied text keep their old contents.
void pcopy(uint8_t *to, const uint8_t *from, uint32_t max)
{
    const uint32_t n = from ? (from[0] > max ? max : from[0]) : 0;
    to[0] = uint8_t(n);
    if (n) memcpy(to + 1, from + 1, n);
}

int16_t kindOf(const IOPORT *p) { return p->setup.kind; }

uint32_t channels(const IOPORT *p)
{
    const uint32_t n = uint32_t(p->bytePorts) * 8;
    return n > IOPORT_CHANNELS ? IOPORT_CHANNELS : n;   // state is kept for six byte ports
}

// Channels count from 1, lowest bit first: channel 10 is byte 1, bit 1. Callers check the range
// first, since channel 0 would not map to a valid bit.
bool bit(const uint8_t *bytes, int32_t ch) { return (bytes[(ch - 1) / 8] >> ((ch - 1) % 8)) & 1; }

void setBit(uint8_t *bytes, int32_t ch, bool on)
{
    const uint8_t m = uint8_t(1u << ((ch - 1) % 8));
    if (on) bytes[(ch - 1) / 8] |= m;
    else bytes[(ch - 1) / 8] &= uint8_t(~m);
}

// What the hook hears for a channel: the pin for kind 5.
int32_t outward(const IOPORT *p, int32_t ch)
{
    return kindOf(p) == IOPORT_K_DIO_PINS ? _IOPORT_1751_PIN_MAP(ch, 0) : ch;
}

void tell(IOPORT *p, int32_t ch, int32_t value)
{
    if (p->hook) p->hook(p, IOPORT_MSG_CHANGE, ch, value, p->refcon);
}

/* ---- the simulated board operations ------------------------------------------------------ */

int32_t simOpen(uint32_t board, uint32_t *handle)
{
    *handle = board + 1;
    return 0;
}
int32_t simClose(uint32_t *handle)
{
    *handle = 0;
    return 0;
}
// Board lines are active low, so subtracting the modifier keys from 255 makes a held key look like
// an active line on port 0. Other ports read 255, which is no active line.
int32_t simRead(uint32_t, uint16_t port, uint16_t *value)
{
    *value = port == 0 ? uint16_t(255 - CP_CORE_GET_MODKEYS()) : 255;
    return 0;
}
int32_t simWrite(uint32_t, uint16_t port, uint16_t mask, uint16_t state)
{
    char t[96];
    snprintf(t, sizeof t, "Dummy ADVANTECH_MIO Set Byte: port = %u, byte = %X, mask = %X", port, state, mask);
    CP_CORE_ERRORC(t, 0, "");
    return 0;
}
int32_t simMode(uint32_t, uint16_t port, uint16_t mode)
{
    char t[96];
    snprintf(t, sizeof t, "Dummy ADVANTECH_MIO Set Portmode: port = %u, mode = %s", port, mode == 1 ? "Out" : "In");
    CP_CORE_ERRORC(t, 0, "");
    return 0;
}
int32_t simConfig(uint32_t, uint16_t, float) { return 0; }
int32_t simBinary(uint32_t, uint16_t, uint16_t) { return 0; }
int32_t simVolts(uint32_t, uint16_t channel, float volts)
{
    char t[96];
    snprintf(t, sizeof t, "Dummy ADVANTECH_MIO Voltage Out: channel = %u, voltage = %g", channel, double(volts));
    CP_CORE_ERRORC(t, 0, "");
    return 0;
}
int32_t simScale(uint32_t, uint16_t, float, uint16_t *result)
{
    if (result) *result = 0;
    return 0;
}

// Runs each time the library starts, that is, when a port is made while none exists, and replaces
// whatever gIOPORT_BOARD held. Substitute operations therefore have to be installed after that
// start. simOpen answers board + 1, so board 0 gets handle 1; a handle of 0 means "no board" to
// IOPORT_IDLE and IOPORT_DISPOSE.
void advantechInit()
{
    gIOPORT_BOARD = {simOpen, simClose, simRead, simWrite, simMode, simConfig, simBinary, simVolts, simScale};
}

/* ---- library hooks ------------------------------------------------------------------------- */

void libIdle(uint32_t)
{
    for (IOPORT *p = gIOPORTS, *next; p; p = next) {
        next = reinterpret_cast<IOPORT *>(p->links.next);
        IOPORT_IDLE(p);
    }
}

void libKill(uint32_t)
{
    // Ends because each disposal takes the head off the list. The last one reaches libStop, which
    // unregisters this very exit hook while it is running.
    while (gIOPORTS) {
        IOPORT *p = gIOPORTS;
        IOPORT_DISPOSE(&p);
    }
}

void libStart()
{
    // A non-zero sIdleHook doubles as the "library started" flag, so later ports leave the hooks
    // and the board operations alone.
    if (sIdleHook) return;
    sExitHook = CP_CORE_HOOK_REGISTER_EXTENDED(libKill, 0, CP_HOOK_LATE_EXIT, kHookName, 1);
    sIdleHook = CP_CORE_HOOK_REGISTER_EXTENDED(libIdle, 0, CP_HOOK_FOREGROUND | CP_HOOK_BACKGROUND, kHookName, 1);
    advantechInit();
}

void libStop()
{
    if (gIOPORTS || !sIdleHook) return;
    CP_CORE_HOOK_UNREGISTER(sIdleHook);
    CP_CORE_HOOK_UNREGISTER(sExitHook);
    sIdleHook = sExitHook = 0;
}

/* ---- the pipe ------------------------------------------------------------------------------- */

void pipeStatus(CLS_PIPE *pipe, uint16_t code, uint32_t cookie)
{
    // The pipe carries a cookie instead of a port pointer; the lookup result is tested before use
    // because the port may be gone by the time a status arrives.
    auto *p = static_cast<IOPORT *>(CP_ASYNC_FIND_COOKIE(cookie));
    if (code == CLS_PIPE_S_OPENED || code == CLS_PIPE_S_REOPENED) {
        if (p && kindOf(p) == IOPORT_K_TELNET) CLS_PIPE_WRITE_SYNC(pipe, kGreeting, sizeof kGreeting);
        say("(Re)Opened HW Connection", 0);
        return;
    }
    if (code != CLS_PIPE_S_LOST && code != CLS_PIPE_S_CLOSED && code != CLS_PIPE_S_OPEN_FAILED) return;
    // IOPORT_NEW clears the pipe's CLS_PIPE_F_RECONNECT flag, and reopening is scheduled here
    // instead: at once after a lost connection, after kReopenSeconds when it was closed or failed
    // to open.
    pipe->flags |= CLS_PIPE_F_RECONNECT_PENDING;
    _CLS_LATER(&pipe->reconnectTime, code == CLS_PIPE_S_LOST ? 0 : kReopenSeconds);
}

// buf must hold IOPORT_READ_MAX bytes. At most that many are taken in one pass, and the returned
// count is the one CLS_PIPE_READ leaves in n.
uint32_t readWaiting(IOPORT *p, uint8_t *buf)
{
    uint32_t n = 0;
    CLS_PIPE_COUNT(p->pipe, &n);
    if (!n) return 0;
    if (n > IOPORT_READ_MAX) n = IOPORT_READ_MAX;
    CLS_PIPE_READ(p->pipe, buf, &n);
    return n;
}

/* ---- input ----------------------------------------------------------------------------------- */

// A byte of active bits (1 active) for channels first..first+7.
void takeByte(IOPORT *p, int32_t bytePort, uint8_t active)
{
    // Bit b of byte port n is channel n * 8 + b + 1, so byte port 2, bit 3 is channel 20. The
    // state is stored before the change is announced, and it is stored undebounced:
    // IOPORT_GET_STATE can show a new level before the hook hears of it.
    for (int32_t b = 0; b < 8; b++) {
        const int32_t ch = bytePort * 8 + b + 1;
        const bool on = (active >> b) & 1;
        if (on == bit(p->state, ch)) continue;
        setBit(p->state, ch, on);
        _IOPORT_IN_CHANGE(p, ch, int32_t(on) ^ int32_t(bit(p->setup.invert, ch)));
    }
}

// Board ports read 0 for an active line.
void readBoard(IOPORT *p, uint16_t boardPort, int32_t bytePort)
{
    uint16_t v = 255;
    // A failed read leaves the channels as they were instead of reporting them all released.
    if (gIOPORT_BOARD.readPortByte(p->board, boardPort, &v) != 0) return;
    const uint8_t active = uint8_t(~v);
    if (active != p->state[bytePort]) takeByte(p, bytePort, active);
}

// Takes one byte at a time and keeps its place in the port, so a frame split over two reads still
// parses. FF FA 2C 34 05 walks states 0 to 4 and hands 05 to byte port 1, making channels 9 and 11
// active. The closing FF F0 then passes through states 1 and 0 without effect. A repeated FF stays
// in state 1, since it may itself begin a frame.
void telnetByte(IOPORT *p, uint8_t b)
{
    switch (p->telnetState) {
    case 0: p->telnetState = b == kIAC ? 1 : 0; return;
    case 1: p->telnetState = b == kSB ? 2 : (b == kIAC ? 1 : 0); return;
    case 2: p->telnetState = b == kComPort ? 3 : (b == kIAC ? 1 : 0); return;
    case 3:
        if (b == kInputType || b == kInputTypeServer || b == kOutputEcho) {
            p->telnetType = b;
            p->telnetState = 4;
        }
        return;
    default:
        p->telnetState = 0;
        // The echo of the outputs arrives with its bits complemented and refreshes byte port 0;
        // the input types fill byte port 1.
        if (p->telnetType == kOutputEcho) takeByte(p, 0, uint8_t(~b));
        else takeByte(p, 1, b);
    }
}

// Follows the states kept in the serial connection found by port name, not bytes from the pipe. A
// line state that is neither ON nor OFF leaves the channel unchanged, and a missing connection
// leaves both alone.
void linesIdle(IOPORT *p)
{
    C_CON *c = C_CON_FROM_INDEX(C_INDEX_FROM_NAME(p->setup.adr.serialPort));
    if (!c) return;
    for (int32_t ch = 1; ch <= 2; ch++) {
        const uint8_t line = c->lineStates[ch - 1];
        const bool on = bit(p->state, ch);
        if (line == C_LINE_STATE_ON && !on) {
            setBit(p->state, ch, true);
            _IOPORT_IN_CHANGE(p, ch, 1);
        } else if (line == C_LINE_STATE_OFF && on) {
            setBit(p->state, ch, false);
            _IOPORT_IN_CHANGE(p, ch, 0);
        }
    }
}

// Closes expired debounce windows. The hook is called just when the last level seen differs from
// the last one told, so a bounce that returns to its starting level stays silent. A debounceBy of
// 0 means no window is open.
void debounceSweep(IOPORT *p)
{
    for (uint32_t i = 0; i < IOPORT_CHANNELS; i++) {
        if (!p->debounceBy[i] || !TIMEOUT_IS_EXPIRED(p->debounceBy[i])) continue;
        p->debounceBy[i] = 0;
        if (p->pending[i] == p->reported[i]) continue;
        p->reported[i] = p->pending[i];
        tell(p, outward(p, int32_t(i + 1)), p->pending[i]);
    }
}

/* ---- output ---------------------------------------------------------------------------------- */

void sendText(IOPORT *p, const char *text) { CLS_PIPE_WRITE_SYNC(p->pipe, text, uint32_t(strlen(text))); }

// Expects p->state to hold the new bit already, because the parallel, board and Telnet kinds send
// the whole byte and so carry the seven neighbouring channels along.
void sendKind(IOPORT *p, int32_t ch, bool physical)
{
    const int32_t bytePort = (ch - 1) / 8;
    switch (kindOf(p)) {
    case IOPORT_K_PARALLEL: CLS_PIPE_WRITE_SYNC(p->pipe, &p->state[0], 1); return;
    case IOPORT_K_DIO48:
    case IOPORT_K_DIO16:
    case IOPORT_K_DIO_PINS:
        gIOPORT_BOARD.writePortByte(p->board, uint16_t(bytePort), 0xFF, p->state[bytePort]);
        return;
    case IOPORT_K_TEXT:
        // Channel 1 has no MEM line and channel n selects n - 1: switching channel 5 on sends
        // "MEM04" and then "SPON". Switching off sends "SPOF" alone, whatever the channel.
        if (physical && ch > 1) {
            char t[24];
            snprintf(t, sizeof t, "MEM%02d\r\n", ch - 1);
            sendText(p, t);
        }
        sendText(p, physical ? "SPON\r\n" : "SPOF\r\n");
        return;
    case IOPORT_K_BYTES4:
        if (ch == 1) {
            const uint8_t cmd[4] = {0x03, 0x00, 0xC1, uint8_t(physical ? 1 : 0)};
            CLS_PIPE_WRITE_SYNC(p->pipe, cmd, sizeof cmd);
        }
        return;
    case IOPORT_K_TELNET: {
        if (!CLS_PIPE_IS_OPEN(p->pipe)) {
            CP_CORE_MESSAGEC("HW Connection is closed, can't send GPI", -1, "", kLocation, 0, CP_MSG_LEVEL_ERROR);
            return;
        }
        const uint8_t frame[7] = {kIAC, kSB, kComPort, kSetModemMask, p->state[bytePort], kIAC, kSE};
        CLS_PIPE_WRITE_SYNC(p->pipe, frame, sizeof frame);
        return;
    }
    case IOPORT_K_STRINGS: {
        if (!p->table) return;
        // The table holds two entries per channel, on before off: channel 3 uses entry 4 for on
        // and entry 5 for off. Without a table nothing is sent.
        const uint8_t *entry = p->table + (uint32_t(ch - 1) * 2 + (physical ? 0 : 1)) * IOPORT_ENTRY_SIZE;
        uint8_t out[IOPORT_ENTRY_SIZE];
        const uint32_t n = _IOPORT_EXPAND(entry, out, sizeof out);
        if (n) CLS_PIPE_WRITE_SYNC(p->pipe, out, n);
        return;
    }
    default: return;
    }
}

int32_t hexDigit(uint8_t c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

/* ---- opening --------------------------------------------------------------------------------- */

bool openBoard(IOPORT *p)
{
    if (gIOPORT_BOARD.deviceOpen(uint32_t(p->setup.board), &p->board) != 0) return false;
    if (kindOf(p) == IOPORT_K_DIO16) {
        for (uint16_t ch = 0; ch < 12; ch++) {
            gIOPORT_BOARD.aoConfig(p->board, ch, 10.0f);
            uint16_t scaled = 0;
            gIOPORT_BOARD.aoScale(p->board, ch, 2.0f, &scaled);
        }
        return true;
    }
    // Each mask bit sets one port's direction: 0x05 makes ports 0 and 2 outputs and the other four
    // inputs. IOPORT_IDLE and IOPORT_SET_OUTPUT consult the same mask, so it has to be final
    // before the board is opened.
    for (uint16_t port = 0; port < 6; port++)
        gIOPORT_BOARD.setPortMode(p->board, port, (p->setup.outputMask >> port) & 1 ? 1 : 0);
    return true;
}

void readTable(IOPORT *p)
{
    p->table = static_cast<uint8_t *>(MEM_NEW_PTR(IOPORT_TABLE_SIZE, MEM_F_ALLOC | MEM_F_CLEAR));
    // A table that can't be read is dropped, and the port still opens; a null table is how
    // sendKind knows there is nothing to send.
    if (p->table && IOPORT_TABLE_READ(p->setup.name, p->table) != 1) MEM_DISPOSE_PTR(&p->table);
}

// Expects the pipe and board to be closed already. The cookie goes before the memory so that a
// lookup can't return a freed port, and the unlinking comes before libStop, which unregisters the
// hooks just when the list is empty.
void freePort(IOPORT *p)
{
    MEM_DISPOSE_PTR(&p->table);
    CP_ASYNC_UNREGISTER_COOKIE(p->cookie);
    MEM_LLD_UNLINK(p, &gIOPORTS);
    MEM_DISPOSE_PTR(&p);
    libStop();
}
}  // namespace

IOPORT_BOARD_OPS gIOPORT_BOARD;

/* ---- settings ------------------------------------------------------------------------------- */

namespace {
// The stored layout is packed: the board number at 756 takes 2 bytes, the mask at 758 takes 4, the
// debounce at 762 takes 2, and the invert bits follow at 764. Moving an offset makes settings
// already saved unreadable.
constexpr uint32_t kOffKind = 34, kOffAdr = 36, kOffNames = 492, kOffBoard = 756, kOffMask = 758,
                   kOffDebounce = 762, kOffInvert = 764;
}

void IOPORT_SETUP_FROM_STORED(const uint8_t in[IOPORT_SETUP_SIZE], IOPORT_SETUP *out)
{
    *out = {};
    pcopy(out->name, in, IOPORT_NAME_MAX);
    // Numbers are taken as stored, big-endian and without a range check; IOPORT_NEW later limits
    // the kind and the debounce time.
    out->kind = int16_t(CORE_GET_BE16(in + kOffKind));
    CLS_ADR_FROM_STORED(in + kOffAdr, &out->adr);
    for (uint32_t i = 0; i < IOPORT_OUT_NAMES; i++)
        pcopy(out->outNames[i], in + kOffNames + i * (IOPORT_OUT_NAME_MAX + 1), IOPORT_OUT_NAME_MAX);
    out->board = int16_t(CORE_GET_BE16(in + kOffBoard));
    out->outputMask = CORE_GET_BE32(in + kOffMask);
    out->debounce = int16_t(CORE_GET_BE16(in + kOffDebounce));
    memcpy(out->invert, in + kOffInvert, sizeof out->invert);
}

void IOPORT_SETUP_TO_STORED(const IOPORT_SETUP *in, uint8_t out[IOPORT_SETUP_SIZE])
{
    // Cleared first because pcopy leaves the tail of each name field untouched; otherwise stale
    // bytes would reach the stored record.
    memset(out, 0, IOPORT_SETUP_SIZE);
    pcopy(out, in->name, IOPORT_NAME_MAX);
    CORE_PUT_BE16(out + kOffKind, uint16_t(in->kind));
    CLS_ADR_TO_STORED(&in->adr, out + kOffAdr);
    for (uint32_t i = 0; i < IOPORT_OUT_NAMES; i++)
        pcopy(out + kOffNames + i * (IOPORT_OUT_NAME_MAX + 1), in->outNames[i], IOPORT_OUT_NAME_MAX);
    CORE_PUT_BE16(out + kOffBoard, uint16_t(in->board));
    CORE_PUT_BE32(out + kOffMask, in->outputMask);
    CORE_PUT_BE16(out + kOffDebounce, uint16_t(in->debounce));
    memcpy(out + kOffInvert, in->invert, sizeof in->invert);
}

void IOPORT_DEFAULT_PREFS(IOPORT_SETUP *setup)
{
    if (!setup) return;
    *setup = {};
    setup->kind = IOPORT_K_NONE;
    CLS_ADR_INIT(&setup->adr);
    for (uint32_t i = 0; i < IOPORT_OUT_NAMES; i++) {
        char t[16];
        const int n = snprintf(t, sizeof t, "Out %u", i + 1);
        setup->outNames[i][0] = uint8_t(n);
        memcpy(setup->outNames[i] + 1, t, size_t(n));
    }
}

/* ---- the port --------------------------------------------------------------------------------- */

int32_t _IOPORT_1751_PIN_MAP(int32_t number, int32_t direction)
{
    if (direction == 0) {
        if (number < 1 || number > int32_t(IOPORT_CHANNELS)) return 0;
        // Channel 20 is the fourth of the third run, so it gives pin 19 + 3 = 22; the search below
        // turns pin 22 back into 2 * 8 + 3 + 1 = 20. Pins between runs, such as 9 or 18, belong to
        // no channel and give 0, which callers reject as out of range.
        return kPinRuns[(number - 1) / 8] + (number - 1) % 8;
    }
    for (int32_t run = 0; run < 6; run++)
        if (number >= kPinRuns[run] && number < kPinRuns[run] + 8) return run * 8 + (number - kPinRuns[run]) + 1;
    CP_CORE_MESSAGEC("IOPORT 1751: Invalid Pin Number", number, "", kLocation, 0, CP_MSG_LEVEL_ERROR);
    return 0;
}

// Turns a length-prefixed entry into raw bytes without a prefix and returns their count, stopping
// when room is used up. The text A\x0D becomes the two bytes 41 0D.
uint32_t _IOPORT_EXPAND(const uint8_t *entry, uint8_t *out, uint32_t room)
{
    const uint32_t len = entry[0] > IOPORT_ENTRY_SIZE - 1 ? IOPORT_ENTRY_SIZE - 1 : entry[0];
    const uint8_t *s = entry + 1;
    uint32_t n = 0;
    for (uint32_t i = 0; i < len && n < room; i++) {
        if (s[i] != '\\') {
            out[n++] = s[i];
            continue;
        }
        // A lone backslash at the end is dropped; this break leaves the loop, while those inside
        // the switch just end one escape.
        if (++i >= len) break;
        switch (s[i]) {
        case '\\': out[n++] = '\\'; break;
        case 'n': out[n++] = kLF; break;
        case 'r': out[n++] = kCR; break;
        case 't': out[n++] = '\t'; break;
        case 'x': {
            const int32_t hi = i + 1 < len ? hexDigit(s[i + 1]) : -1;
            const int32_t lo = i + 2 < len ? hexDigit(s[i + 2]) : -1;
            // The index stays on the x, so the characters after it are copied as plain text: \xG1
            // yields G1.
            if (hi < 0 || lo < 0) break;   // not a byte: the escape is dropped
            out[n++] = uint8_t(hi * 16 + lo);
            i += 2;
            break;
        }
        default: break;   // an unknown escape drops both characters
        }
    }
    return n;
}

IOPORT *IOPORT_NEW(const uint8_t *name, const IOPORT_SETUP *setup, IOPORT_HOOK hook, uintptr_t refcon)
{
    if (!setup) return nullptr;
    auto *p = static_cast<IOPORT *>(MEM_NEW_PTR(sizeof(IOPORT), MEM_F_ALLOC | MEM_F_CLEAR));
    if (!p) return nullptr;
    libStart();
    p->setup = *setup;
    if (name) pcopy(p->setup.name, name, IOPORT_NAME_MAX);
    // An unknown kind becomes a port with no device instead of an error, which also keeps the
    // lookups in kKindPorts and kKindMask within bounds.
    if (p->setup.kind < IOPORT_K_NONE || p->setup.kind > IOPORT_K_STRINGS) p->setup.kind = IOPORT_K_NONE;
    if (p->setup.debounce < 0) p->setup.debounce = 0;
    if (p->setup.debounce > kDebounceMax) p->setup.debounce = kDebounceMax;
    p->hook = hook;
    p->refcon = refcon;
    p->cookie = CP_ASYNC_REGISTER_COOKIE(p);
    p->links.prev = nullptr;
    MEM_LLD_LINK_END(p, &gIOPORTS);
    const int16_t kind = kindOf(p);
    p->bytePorts = kKindPorts[kind];
    if (kKindMask[kind] >= 0) p->setup.outputMask = uint32_t(kKindMask[kind]);
    if (kind == IOPORT_K_STRINGS) readTable(p);
    // The range test relies on the board kinds having consecutive numbers; the remaining kinds
    // apart from IOPORT_K_NONE talk through a pipe.
    if (kind >= IOPORT_K_DIO48 && kind <= IOPORT_K_DIO_PINS) {
        if (!openBoard(p)) {
            freePort(p);
            return nullptr;
        }
    } else if (kind != IOPORT_K_NONE) {
        p->pipe = CLS_PIPE_NEW(&sPipes, p->setup.adr.kind, pipeStatus, p->cookie, 0, 0);
        if (!p->pipe) {
            freePort(p);
            return nullptr;
        }
        p->pipe->flags &= ~CLS_PIPE_F_RECONNECT;
        // The port is returned while its pipe is still opening, so success here doesn't mean the
        // device answers; the outcome arrives in pipeStatus.
        CLS_PIPE_OPEN_ASYNC(p->pipe, &p->setup.adr);
        if (kind == IOPORT_K_PARALLEL) p->refreshBy = TIMEOUT_MARK(0, kRefreshSeconds);
    }
    return p;
}

int32_t IOPORT_DISPOSE(IOPORT **port)
{
    if (!port || !*port) return 0;
    IOPORT *p = *port;
    *port = nullptr;
    if (p->pipe) CLS_PIPE_KILL(p->pipe, &sPipes);
    if (p->board) gIOPORT_BOARD.deviceClose(&p->board);
    freePort(p);
    return 1;
}

// Applies the invert bit, so an inverted output set to 1 is stored as 0 and read back as 1. For
// the pin kind, channel is a connector pin. An invalid channel gives 0, the same as one that is
// off.
int32_t IOPORT_GET_STATE(IOPORT *p, int32_t channel)
{
    if (!p) return 0;
    if (kindOf(p) == IOPORT_K_DIO_PINS) channel = _IOPORT_1751_PIN_MAP(channel, 1);
    if (channel < 1 || channel > int32_t(channels(p))) return 0;
    return int32_t(bit(p->state, channel)) ^ int32_t(bit(p->setup.invert, channel));
}

int32_t IOPORT_SET_OUTPUT(IOPORT *p, int32_t channel, int32_t value)
{
    if (!p) return 0;
    // The hook must hear the number the caller used, which for the pin kind is the pin and not the
    // channel it is translated to.
    const int32_t asked = channel;
    if (kindOf(p) == IOPORT_K_DIO_PINS) channel = _IOPORT_1751_PIN_MAP(channel, 1);
    if (channel < 1 || channel > int32_t(channels(p))) return 0;
    if (!((p->setup.outputMask >> ((channel - 1) / 8)) & 1)) {
        CP_CORE_MESSAGEC("Invalid port (Port is Input)", channel, "", kLocation, 0, CP_MSG_LEVEL_ERROR);
        return 0;
    }
    const bool physical = (value != 0) != bit(p->setup.invert, channel);
    const bool changed = physical != bit(p->state, channel);
    setBit(p->state, channel, physical);
    // Sent even when the level is unchanged, so repeating a call repeats the command to the
    // device; the hook hears real changes alone. The return value of 1 means the state was
    // recorded, not that the device received it.
    sendKind(p, channel, physical);
    if (changed) tell(p, asked, int32_t(physical));
    return 1;
}

void _IOPORT_IN_CHANGE(IOPORT *p, int32_t channel, int32_t value)
{
    if (!p || channel < 1 || channel > int32_t(IOPORT_CHANNELS)) return;
    const uint32_t i = uint32_t(channel - 1);
    const uint8_t v = value ? 1 : 0;
    // With no debounce time, changes go straight to the hook. Otherwise the first change is told
    // at once and opens a window, and later ones just update pending. On, off, on within one
    // window is told as a single on; on, off is told as on, then as off when the window has
    // expired.
    if (!p->setup.debounce) return tell(p, outward(p, channel), v);
    p->pending[i] = v;
    if (p->debounceBy[i]) {
        // A change arriving after the window ran out but before the sweep opens a new window, so
        // the fresh level has to settle too.
        if (TIMEOUT_IS_EXPIRED(p->debounceBy[i])) p->debounceBy[i] = TIMEOUT_MARK(uint32_t(p->setup.debounce), 0);
        return;
    }
    p->reported[i] = v;
    p->debounceBy[i] = TIMEOUT_MARK(uint32_t(p->setup.debounce), 0);
    tell(p, outward(p, channel), v);
}

void IOPORT_IDLE(IOPORT *p)
{
    if (!p) return;
    uint8_t buf[IOPORT_READ_MAX];
    switch (kindOf(p)) {
    case IOPORT_K_DIO48:
    case IOPORT_K_DIO_PINS:
        if (!p->board) break;
        for (int32_t port = 0; port < 6; port++)
            if (!((p->setup.outputMask >> port) & 1)) readBoard(p, uint16_t(port), port);
        break;
    case IOPORT_K_DIO16:
        if (!p->board) break;
        // Board ports 0 and 1 land in byte ports 2 and 3, so these inputs are heard as channels 17
        // to 32 and don't overwrite the output bits in state[0] and state[1].
        readBoard(p, 0, 2);
        readBoard(p, 1, 3);
        break;
    case IOPORT_K_LINES:
        CLS_PIPE_IDLE(p->pipe);
        linesIdle(p);
        break;
    case IOPORT_K_PARALLEL:
        CLS_PIPE_IDLE(p->pipe);
        if (TIMEOUT_IS_EXPIRED(p->refreshBy)) {
            // The deadline moves on even while the pipe is closed; the output byte is then next
            // repeated at a later refresh.
            p->refreshBy = TIMEOUT_MARK(0, kRefreshSeconds);
            if (CLS_PIPE_IS_OPEN(p->pipe)) CLS_PIPE_WRITE_SYNC(p->pipe, &p->state[0], 1);
        }
        break;
    case IOPORT_K_TEXT:
    case IOPORT_K_BYTES4:
    case IOPORT_K_STRINGS:
        CLS_PIPE_IDLE(p->pipe);
        // These kinds have no input channels; whatever the device replies is read and thrown away
        // so that it doesn't pile up in the pipe.
        readWaiting(p, buf);
        break;
    case IOPORT_K_TELNET: {
        CLS_PIPE_IDLE(p->pipe);
        const uint32_t n = readWaiting(p, buf);
        if (!n) break;
        say("HW Response", int32_t(n));
        for (uint32_t i = 0; i < n; i++) telnetByte(p, buf[i]);
        break;
    }
    default: break;
    }
    // Runs after the inputs are read, so a window is judged by the level seen in this same pass.
    if (p->setup.debounce) debounceSweep(p);
}

void *IOPORT_PANEL_ATTACH(IOPORT *port)
{
    return port && gIOPORT_HANDLERS.panelAttach ? gIOPORT_HANDLERS.panelAttach(port) : nullptr;
}

void IOPORT_PANEL_DETTACH(IOPORT *port)
{
    if (port && gIOPORT_HANDLERS.panelDettach) gIOPORT_HANDLERS.panelDettach(port);
}

int32_t IOPORT_TABLE_READ(const uint8_t *name, uint8_t table[IOPORT_TABLE_SIZE])
{
    // The table is cleared before anything can fail, so a return of 0 leaves the caller with empty
    // entries.
    memset(table, 0, IOPORT_TABLE_SIZE);
    if (!name || !name[0]) return 0;
    void *whole = nullptr;
    if (!FT_PREFS_READ(nullptr, IOPORT_TABLE_SIZE, name, nullptr, kPrefsFolder, &whole, nullptr) || !whole) {
        MEM_DISPOSE_PTR(&whole);
        return 0;
    }
    // A shorter file leaves its missing entries empty; a cut entry is dropped.
    const uint32_t size = MEM_GET_SIZE_PTR(whole);
    const uint32_t entries = (size > IOPORT_TABLE_SIZE ? IOPORT_TABLE_SIZE : size) / IOPORT_ENTRY_SIZE;
    memcpy(table, whole, size_t(entries) * IOPORT_ENTRY_SIZE);
    // A length byte larger than its entry is cut to fit, which keeps readers of the table from
    // running into the next entry.
    for (uint32_t i = 0; i < entries; i++) {
        uint8_t *e = table + i * IOPORT_ENTRY_SIZE;
        if (e[0] > IOPORT_ENTRY_SIZE - 1) e[0] = IOPORT_ENTRY_SIZE - 1;
    }
    if (size % IOPORT_ENTRY_SIZE) say("String table cut short", int32_t(size));
    MEM_DISPOSE_PTR(&whole);
    return 1;
}

int32_t IOPORT_TABLE_WRITE(const uint8_t *name, const uint8_t table[IOPORT_TABLE_SIZE])
{
    if (!name || !name[0]) {
        say("String table not written: the port has no name", -50);
        return 0;
    }
    return FT_PREFS_WRITE(table, IOPORT_TABLE_SIZE, name, nullptr, kPrefsFolder, nullptr) ? 1 : 0;
}

int32_t IOPORT_PREFS(IOPORT_SETUP *setup)
{
    // Without a registered handler the answer is 0, as it is for a null setup.
    return setup && gIOPORT_HANDLERS.prefs ? gIOPORT_HANDLERS.prefs(setup) : 0;
}
