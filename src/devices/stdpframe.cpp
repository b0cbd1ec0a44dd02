/*
 * stdpframe.cpp -- the framings of the serial protocol engine (see
 * stdpframe.h): Sony 9-pin, VDCP, AMP over TCP, VACP, the VSR slot server
 * and Probel types 6 and 7.
 *
 * Every parser starts a frame by clearing the reply fields (a field the
 * frame does not carry reads as 0) and stores data only through
 * _STDP_STORE, which holds a frame to the record and the receive buffer.
 */
#include "devices/stdpframe.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <cstring>

#include "core/msgqueue.h"

namespace {
constexpr uint8_t kStx = 0x02, kAck = 0x04, kNak = 0x05, kDle = 0x10, kEtx = 0x03;
constexpr uint8_t kDleAck = 0x06, kDleNak = 0x15;
constexpr uint8_t kVtrNakCmd1 = 0x1, kVtrNakCmd2 = 0x12;   // 9-pin NAK: 11 12 <error> <sum>
constexpr uint8_t kVtrCountMax = 15;
constexpr uint32_t kVtrSlowReplyMs = 15;
constexpr uint8_t kVsrAddress = 0x60, kVsrNoCmd2Group = 6;
constexpr uint8_t kProbelStart = 0xFF, kProbelHigh = 0x80, kProbelSumMask = 0x7F;
constexpr uint8_t kProbelDataCount = 3;
// The commands a type 6 device side takes, each with three data bytes.
constexpr uint8_t kProbel6Commands[] = {3, 4, 12};
constexpr uint32_t kProbelSyncMax = 100, kProbel7SyncMax = 255;
// AMP: the raw command's count nibbles of the long forms, the extended
// reply's group and nibbles.
constexpr uint8_t kAmpLongNibble[4] = {0, 0x2, 0xE, 0xC};
constexpr uint8_t kAmpAck0 = 0x10, kAmpAck1 = 0x01, kAmpNak0 = 0x11, kAmpNak1 = 0x12;
constexpr uint8_t kAmpExtGroup = 8, kAmpExtNibbleA = 0x2, kAmpExtNibbleB = 0xA;
constexpr uint8_t kAmpChannelMax = 9;
constexpr char kAmpStop[] = "STOP0000\n";
constexpr uint32_t kAmpFrameFixed = 9;   // verb, length digits and line feed

// The reply states every parser shares: 0 waits for a frame; the VDCP NAK
// takes its error byte in the data state (4); the others are each
// framing's own.
enum : int16_t {
    S_START = 0, S_1 = 1, S_2 = 2, S_3 = 3, S_4 = 4, S_5 = 5, S_6 = 6, S_AMP_NAK = 10,
};

void beginFrame(STDP_PORT *port, STDP_CMD *rec)
{
    rec->replyCmd1 = rec->replyCmd2 = rec->replyCount = rec->replyIndex = rec->replyChecksum = 0;
    rec->ampReplyLength = 0;
    port->rxSum = 0;
    port->rxSumBad = 0;
}

bool isController(const STDP_PORT *port) { return port->settings.role == STDP_ROLE_CONTROLLER; }
bool special(const STDP_CMD *c, uint8_t cmd2) { return c->cmd1 == STDP_CMD1_SPECIAL && c->cmd2 == cmd2; }

// The short answers of VDCP and VACP: the ACK 04, or the NAK 05 and its
// error byte (the command's first data byte, "undefined" without one).
// Their length; 0 for any other command.
uint32_t packAnswer(const STDP_CMD *c, uint8_t *out)
{
    if (special(c, STDP_CMD2_ACK)) {
        out[0] = kAck;
        return 1;
    }
    if (special(c, STDP_CMD2_NAK)) {
        out[0] = kNak;
        out[1] = c->dataCount ? c->data[0] : uint8_t(STDP_NAK_UNDEFINED);
        return 2;
    }
    return 0;
}

uint8_t sum(const uint8_t *b, uint32_t n)
{
    uint8_t s = 0;
    for (uint32_t i = 0; i < n; i++) s = uint8_t(s + b[i]);
    return s;
}

// A controller's reply: completion 8 with the reply's data, then released.
void replied(STDP_PORT *port, STDP_CMD *rec, const char *traceTitle)
{
    if (port->settings.trace && traceTitle && rec->replyCount) _STDP_TRACE_DUMP(traceTitle, rec->data, rec->replyCount);
    if (rec->completion) rec->completion(port, STDP_C_REPLY, rec, rec->data, rec->replyCount, rec->refcon);
    _STDP_CMD_PUTBACK(port, rec);
}

// A device side's command: the received bytes into cmd1 and cmd2, then the handler.
void received(STDP_PORT *port, STDP_CMD *rec, uint32_t length)
{
    rec->cmd1 = rec->replyCmd1;
    rec->cmd2 = rec->replyCmd2;
    if (port->device) port->device(port, STDP_C_DEVICE, rec, rec->data, length, port->refcon);
}

// The start of a 9-pin or VDCP unpacker: a frame that failed its checksum
// is never acted on, and a device side's command goes to the handler. true
// when the frame was dealt with so; false for a controller's reply.
bool checkedOrReceived(STDP_PORT *port, STDP_CMD *rec)
{
    if (port->rxSumBad) _STDP_BAD_CHECKSUM(port, rec);
    else if (!isController(port)) received(port, rec, rec->replyCount);
    else return false;
    return true;
}

// An AMP or VSR frame: a device side's command, a NAK (reply cmd1 5) for
// the common NAK rule, or the reply.
void commandNakOrReply(STDP_PORT *port, STDP_CMD *rec, int32_t resend, const char *traceTitle)
{
    if (!isController(port)) received(port, rec, rec->replyCount);
    else if (rec->replyCmd1 == kNak) _STDP_NAK(port, rec, resend);
    else replied(port, rec, traceTitle);
}

/* ---- type 3: Sony 9-pin ------------------------------------------------------------------ */

uint32_t vtrLength(const STDP_PORT *, const STDP_CMD *c)
{
    return c->dataCount <= kVtrCountMax ? 3u + c->dataCount : 0;
}

/* ---- type 5: VDCP ------------------------------------------------------------------------ */

uint32_t vdcpLength(const STDP_PORT *, const STDP_CMD *c)
{
    if (special(c, STDP_CMD2_ACK)) return 1;
    if (special(c, STDP_CMD2_NAK)) return 2;
    return c->dataCount + 2u <= UINT8_MAX ? 5u + c->dataCount : 0;
}

// States 0 and 1 of the framings that open a frame with STX and answer
// with a lone ACK byte or a NAK and its error byte (VDCP, VSR): false when
// the read ends here (an ACK was delivered).
bool stxStart(STDP_PORT *port, STDP_CMD *rec, uint8_t b)
{
    if (port->state == S_1) {
        rec->replyCount = uint8_t(b - 2);
        rec->replyIndex = 0;
        port->state = S_2;
        return true;
    }
    if (b == kAck) {
        beginFrame(port, rec);
        rec->replyCmd1 = kAck;
        _STDP_DELIVER(port, rec);
        return false;
    }
    if (b == kNak) {
        beginFrame(port, rec);
        rec->replyCmd1 = kNak;
        rec->replyCount = 1;
        port->state = S_4;
    } else if (b == kStx) {
        beginFrame(port, rec);
        port->state = S_1;
    }
    return true;
}

// State 4 of the same framings: a data byte, or a NAK's error byte, which
// delivers it at once (false: the read ends here).
bool stxData(STDP_PORT *port, STDP_CMD *rec, uint8_t b)
{
    if (!_STDP_STORE(port, rec, b)) return true;
    port->rxSum = uint8_t(port->rxSum + b);
    if (rec->replyCmd1 == kNak) {
        _STDP_DELIVER(port, rec);
        return false;
    }
    if (rec->replyIndex == rec->replyCount) port->state = S_5;
    return true;
}

/* ---- type 9: AMP ------------------------------------------------------------------------- */

// The raw 9-pin command of a CMDS frame: its length, and its bytes when out is given.
uint32_t ampRaw(const STDP_CMD *c, uint8_t *out)
{
    if (c->ampForm == 0) {
        if (c->dataCount > kVtrCountMax) return 0;
        if (out) {
            out[0] = uint8_t((c->cmd1 << 4) | c->dataCount);
            out[1] = c->cmd2;
            std::memcpy(out + 2, c->data, c->dataCount);
        }
        return 2u + c->dataCount;
    }
    if (c->ampForm > 3 || c->dataLength > STDP_DATA_MAX) return 0;
    if (out) {
        out[0] = uint8_t((c->cmd1 << 4) | kAmpLongNibble[c->ampForm]);
        out[1] = c->cmd2;
        out[2] = uint8_t(c->dataLength >> 8);
        out[3] = uint8_t(c->dataLength);
        std::memcpy(out + 4, c->data, c->dataLength);
    }
    return 4u + c->dataLength;
}

uint32_t ampLength(const STDP_PORT *port, const STDP_CMD *c)
{
    if (special(c, STDP_CMD2_AMP_CRAT)) {
        const uint8_t ch = port->settings.ampChannel;
        return ch == 0 ? kAmpFrameFixed + 1 : ch <= kAmpChannelMax ? kAmpFrameFixed + 7 : 0;
    }
    if (special(c, STDP_CMD2_AMP_STOP)) return kAmpFrameFixed;
    const uint32_t raw = ampRaw(c, nullptr);
    return raw ? kAmpFrameFixed + 2 * raw : 0;
}

uint8_t hexValue(uint8_t ch)
{
    if (ch >= '0' && ch <= '9') return uint8_t(ch - '0');
    if (ch >= 'A' && ch <= 'F') return uint8_t(ch - 'A' + 10);
    if (ch >= 'a' && ch <= 'f') return uint8_t(ch - 'a' + 10);
    return 0;
}

/* ---- type 8: VACP ------------------------------------------------------------------------ */

uint32_t vacpLength(const STDP_PORT *, const STDP_CMD *c)
{
    if (special(c, STDP_CMD2_ACK)) return 1;
    if (special(c, STDP_CMD2_NAK)) return c->dataCount ? 2 : 0;   // the error code is the data
    return c->dataCount + 2u <= UINT8_MAX ? 3u + c->dataCount : 0;
}

/* ---- type 1: VSR ------------------------------------------------------------------------- */

bool vsrHasCmd2(const STDP_CMD *c) { return (c->cmd1 >> 4) != kVsrNoCmd2Group; }

uint32_t vsrLength(const STDP_PORT *, const STDP_CMD *c)
{
    const uint32_t body = 4u + vsrHasCmd2(c) + c->dataCount;   // up to the end of the data
    return body - 2 <= UINT8_MAX ? body + 1 : 0;
}

/* ---- types 6 and 7: Probel --------------------------------------------------------------- */

uint32_t probel6Length(const STDP_PORT *, const STDP_CMD *c) { return 3u + c->dataCount; }

// The bytes of a type 7 message between DLE STX and DLE ETX, before doubling.
uint32_t probel7Raw(const STDP_CMD *c, uint8_t *raw)
{
    raw[0] = c->cmd1;
    std::memcpy(raw + 1, c->data, c->dataCount);
    raw[1 + c->dataCount] = uint8_t(c->dataCount + 1);
    raw[2 + c->dataCount] = uint8_t(-sum(raw, 2u + c->dataCount));
    return 3u + c->dataCount;
}

uint32_t probel7Length(const STDP_PORT *, const STDP_CMD *c)
{
    if (c->dataCount + 1u > UINT8_MAX) return 0;
    uint8_t raw[STDP_DATA_MAX + 3];
    const uint32_t n = probel7Raw(c, raw);
    uint32_t dles = 0;
    for (uint32_t i = 0; i < n; i++) dles += raw[i] == kDle;
    return 4 + n + dles;
}
}  // namespace

/* ---- type 3: Sony 9-pin ------------------------------------------------------------------ */

uint32_t _STDP_VTR_PACKER(const STDP_PORT *port, const STDP_CMD *c, uint8_t *out, uint32_t cap)
{
    const uint32_t n = vtrLength(port, c);
    if (!n || n > cap) return 0;
    out[0] = uint8_t((c->cmd1 << 4) | c->dataCount);
    out[1] = c->cmd2;
    std::memcpy(out + 2, c->data, c->dataCount);
    out[n - 1] = sum(out, n - 1);
    return n;
}

void _STDP_VTR_PARSER(STDP_PORT *port, STDP_CMD *rec, uint8_t *bytes, uint32_t count)
{
    if (port->settings.trace && !isController(port)) _STDP_TRACE_DUMP("Data", bytes, count);
    for (uint32_t i = 0; i < count; i++) {
        const uint8_t b = bytes[i];
        switch (port->state) {
        case S_START:
            beginFrame(port, rec);
            rec->replyCmd1 = b >> 4;
            rec->replyCount = b & 0x0F;
            port->rxSum = b;
            port->state = S_1;
            break;
        case S_1:
            rec->replyCmd2 = b;
            port->rxSum = uint8_t(port->rxSum + b);
            port->state = rec->replyCount ? S_2 : S_3;
            break;
        case S_2:
            if (!_STDP_STORE(port, rec, b)) break;
            port->rxSum = uint8_t(port->rxSum + b);
            if (rec->replyIndex == rec->replyCount) port->state = S_3;
            break;
        case S_3:
            rec->replyChecksum = b;
            port->rxSumBad = b != port->rxSum;
            _STDP_DELIVER(port, rec);
            return;   // the rest of the read is discarded
        default: port->state = S_START; break;
        }
    }
}

void _STDP_VTR_UNPACKER(STDP_PORT *port, STDP_CMD *rec)
{
    if (checkedOrReceived(port, rec)) return;
    if (rec->replyCmd1 == kVtrNakCmd1 && rec->replyCmd2 == kVtrNakCmd2) {
        _STDP_NAK(port, rec, 1);
        return;
    }
    if (port->settings.trace) {
        rec->replyTime = uint32_t(CP_STOPWATCH_MEASURE(&port->stopwatch, nullptr, CP_STOPWATCH_MS, 0));
        if (rec->replyTime > kVtrSlowReplyMs)
            CP_CORE_MESSAGEC("[STDP] VTR Data Reply", int32_t(rec->replyTime), nullptr, nullptr, 0,
                             CP_MSG_LEVEL_MESSAGE);
    }
    replied(port, rec, "[STDP] VTR Data Reply");
}

/* ---- type 5: VDCP ------------------------------------------------------------------------ */

uint32_t _STDP_VDCP_PACKER(const STDP_PORT *port, const STDP_CMD *c, uint8_t *out, uint32_t cap)
{
    const uint32_t n = vdcpLength(port, c);
    if (!n || n > cap) return 0;
    if (const uint32_t answer = packAnswer(c, out)) return answer;
    out[0] = kStx;
    out[1] = uint8_t(c->dataCount + 2);
    out[2] = uint8_t((c->cmd1 << 4) | (port->settings.unit & 0x0F));
    out[3] = c->cmd2;
    std::memcpy(out + 4, c->data, c->dataCount);
    out[n - 1] = uint8_t(-sum(out + 2, n - 3));
    return n;
}

void _STDP_VDCP_PARSER(STDP_PORT *port, STDP_CMD *rec, uint8_t *bytes, uint32_t count)
{
    for (uint32_t i = 0; i < count; i++) {
        const uint8_t b = bytes[i];
        switch (port->state) {
        case S_START:
        case S_1:
            if (!stxStart(port, rec, b)) return;
            break;
        case S_2:
            rec->replyCmd1 = b;
            port->rxSum = b;
            port->state = S_3;
            break;
        case S_3:
            rec->replyCmd2 = b;
            port->rxSum = uint8_t(port->rxSum + b);
            port->state = rec->replyCount ? S_4 : S_5;
            break;
        case S_4:
            if (!stxData(port, rec, b)) return;
            break;
        case S_5:
            rec->replyChecksum = b;
            port->rxSumBad = uint8_t(port->rxSum + b) != 0;
            _STDP_DELIVER(port, rec);
            return;
        default: port->state = S_START; break;
        }
    }
}

void _STDP_VDCP_UNPACKER(STDP_PORT *port, STDP_CMD *rec)
{
    if (checkedOrReceived(port, rec)) return;
    if (rec->replyCmd1 == kNak) {
        _STDP_NAK(port, rec, 1);
        return;
    }
    rec->replyCmd1 = rec->replyCmd1 >> 4;   // an ACK reads as 0 with no data
    replied(port, rec, "[STDP] VDCP Data Reply");
}

/* ---- type 9: AMP over TCP ---------------------------------------------------------------- */

uint32_t _STDP_AMP_PACKER(const STDP_PORT *port, const STDP_CMD *c, uint8_t *out, uint32_t cap)
{
    const uint32_t n = ampLength(port, c);
    if (!n || n > cap) return 0;
    char *text = reinterpret_cast<char *>(out);
    if (special(c, STDP_CMD2_AMP_CRAT)) {
        const uint8_t ch = port->settings.ampChannel;
        char frame[32];
        if (ch == 0) snprintf(frame, sizeof frame, "CRAT00014\n");
        else snprintf(frame, sizeof frame, "CRAT0007204Vtr%c\n", char('0' + ch));
        std::memcpy(text, frame, n);
        return n;
    }
    if (special(c, STDP_CMD2_AMP_STOP)) {
        std::memcpy(text, kAmpStop, n);
        return n;
    }
    uint8_t raw[STDP_DATA_MAX + 4];
    const uint32_t r = ampRaw(c, raw);
    if (c->ampForm == 2) _STDP_TRACE_DUMP("[STDP] AMP Record Prepare", raw, r);
    char head[9];
    snprintf(head, sizeof head, "CMDS%04u", unsigned(2 * std::min<uint32_t>(r, sizeof raw)));
    std::memcpy(text, head, 8);
    static const char kHex[] = "0123456789ABCDEF";
    for (uint32_t i = 0; i < r; i++) {
        text[8 + 2 * i] = kHex[raw[i] >> 4];
        text[9 + 2 * i] = kHex[raw[i] & 15];
    }
    text[n - 1] = '\n';
    return n;
}

void _STDP_AMP_PARSER(STDP_PORT *port, STDP_CMD *rec, uint8_t *bytes, uint32_t count)
{
    const uint32_t n = count / 2;   // a trailing odd digit is ignored
    for (uint32_t i = 0; i < n; i++) bytes[i] = uint8_t(hexValue(bytes[2 * i]) << 4 | hexValue(bytes[2 * i + 1]));
    if (port->settings.trace) _STDP_TRACE_DUMP("[STDP] AMP Reply", bytes, n);
    for (uint32_t i = 0; i < n; i++) {
        const uint8_t b = bytes[i];
        switch (port->state) {
        case S_START:
            beginFrame(port, rec);
            rec->replyChecksum = b;   // the whole first byte
            rec->replyCmd1 = b >> 4;
            rec->replyCount = b & 0x0F;
            port->state = S_1;
            break;
        case S_1:
            rec->replyCmd2 = b;
            if (rec->replyChecksum == kAmpAck0 && b == kAmpAck1) {
                if (!_STDP_DELIVER(port, rec)) return;
            } else if (rec->replyChecksum == kAmpNak0 && b == kAmpNak1) {
                rec->replyCmd1 = kNak;
                port->state = S_AMP_NAK;
            } else if (rec->replyCmd1 == kAmpExtGroup &&
                       (rec->replyCount == kAmpExtNibbleA || rec->replyCount == kAmpExtNibbleB)) {
                port->state = S_5;
            } else {
                port->state = rec->replyCount ? S_2 : S_START;
            }
            break;
        case S_2:
            if (!_STDP_STORE(port, rec, b)) break;
            if (rec->replyIndex == rec->replyCount && !_STDP_DELIVER(port, rec)) return;
            break;
        case S_5:
            rec->ampReplyLength = uint16_t(b << 8);
            port->state = S_6;
            break;
        case S_6:
            rec->ampReplyLength = uint16_t(rec->ampReplyLength | b);
            rec->replyCount = uint8_t(rec->ampReplyLength);
            port->state = S_2;
            // An empty extended reply is complete here: no data byte would end it.
            if (!rec->replyCount && !_STDP_DELIVER(port, rec)) return;
            break;
        case S_AMP_NAK:
            if (!_STDP_STORE(port, rec, b)) break;
            if (!_STDP_DELIVER(port, rec)) return;
            break;
        default: port->state = S_START; break;
        }
    }
}

void _STDP_AMP_UNPACKER(STDP_PORT *port, STDP_CMD *rec)
{
    commandNakOrReply(port, rec, 0, "[STDP] AMP Data Reply");   // a NAK is never resent
}

/* ---- type 8: VACP ------------------------------------------------------------------------ */

uint32_t _STDP_VACP_PACKER(const STDP_PORT *port, const STDP_CMD *c, uint8_t *out, uint32_t cap)
{
    const uint32_t n = vacpLength(port, c);
    if (!n || n > cap) return 0;
    if (const uint32_t answer = packAnswer(c, out)) return answer;
    out[0] = uint8_t(c->dataCount + 2);
    out[1] = c->cmd1;
    out[2] = c->cmd2;
    std::memcpy(out + 3, c->data, c->dataCount);
    return n;
}

void _STDP_VACP_PARSER(STDP_PORT *port, STDP_CMD *rec, uint8_t *bytes, uint32_t count)
{
    for (uint32_t i = 0; i < count; i++) {
        const uint8_t b = bytes[i];
        switch (port->state) {
        case S_START:
            beginFrame(port, rec);
            rec->replyCount = uint8_t(b - 2);
            port->state = S_1;
            break;
        case S_1:
            rec->replyCmd1 = b;
            port->state = S_2;
            break;
        case S_2:
            rec->replyCmd2 = b;
            if (rec->replyCount) port->state = S_3;
            else if (!_STDP_DELIVER(port, rec)) return;
            break;
        case S_3:
            if (!_STDP_STORE(port, rec, b)) break;
            if (rec->replyIndex == rec->replyCount && !_STDP_DELIVER(port, rec)) return;
            break;
        default: port->state = S_START; break;
        }
    }
}

void _STDP_VACP_UNPACKER(STDP_PORT *port, STDP_CMD *rec)
{
    if (isController(port)) replied(port, rec, nullptr);
    else received(port, rec, rec->replyCount);
}

/* ---- type 1: VSR slot server ------------------------------------------------------------- */

uint32_t _STDP_VSR_PACKER(const STDP_PORT *port, const STDP_CMD *c, uint8_t *out, uint32_t cap)
{
    const uint32_t n = vsrLength(port, c);
    if (!n || n > cap) return 0;
    uint32_t at = 0;
    out[at++] = kStx;
    out[at++] = 0;   // the byte count, below
    out[at++] = kVsrAddress;
    out[at++] = c->cmd1;
    if (vsrHasCmd2(c)) out[at++] = c->cmd2;
    std::memcpy(out + at, c->data, c->dataCount);
    at += c->dataCount;
    out[1] = uint8_t(at - 2);
    out[at] = uint8_t(-sum(out + 1, at - 1));
    return at + 1;
}

void _STDP_VSR_PARSER(STDP_PORT *port, STDP_CMD *rec, uint8_t *bytes, uint32_t count)
{
    for (uint32_t i = 0; i < count; i++) {
        const uint8_t b = bytes[i];
        switch (port->state) {
        case S_START:
        case S_1:
            if (!stxStart(port, rec, b)) return;
            break;
        case S_2:
            if (b == kVsrAddress) {
                port->state = S_3;
            } else {
                _STDP_ERROR_DUMP(port, "[STDP] VSR Parser out of Sync", bytes, count);
                port->state = S_START;
            }
            break;
        case S_3:
            rec->replyCmd1 = b;
            // Everything after cmd1 is data; a frame without any goes to its checksum.
            port->state = rec->replyCount ? S_4 : S_5;
            break;
        case S_4:
            if (!stxData(port, rec, b)) return;
            break;
        case S_5:
            rec->replyChecksum = b;
            _STDP_DELIVER(port, rec);
            return;
        default: port->state = S_START; break;
        }
    }
}

void _STDP_VSR_UNPACKER(STDP_PORT *port, STDP_CMD *rec)
{
    commandNakOrReply(port, rec, 1, nullptr);
}

/* ---- types 6 and 7: Probel --------------------------------------------------------------- */

uint32_t _STDP_PROBEL_PACKER(const STDP_PORT *port, const STDP_CMD *c, uint8_t *out, uint32_t cap)
{
    if (port->settings.type == STDP_TYPE_PROBEL6) {
        const uint32_t n = probel6Length(port, c);
        if (n > cap) return 0;
        out[0] = kProbelStart;
        out[1] = c->cmd1;
        std::memcpy(out + 2, c->data, c->dataCount);
        out[n - 1] = uint8_t(-sum(out + 1, n - 2)) & kProbelSumMask;
        return n;
    }
    const uint32_t n = probel7Length(port, c);
    if (!n || n > cap) return 0;
    uint8_t raw[STDP_DATA_MAX + 3];
    const uint32_t r = probel7Raw(c, raw);
    uint32_t at = 0;
    out[at++] = kDle;
    out[at++] = kStx;
    for (uint32_t i = 0; i < r; i++) {
        out[at++] = raw[i];
        if (raw[i] == kDle) out[at++] = kDle;
    }
    out[at++] = kDle;
    out[at++] = kEtx;
    return at;
}

namespace {
void probel6Parse(STDP_PORT *port, STDP_CMD *rec, uint8_t *bytes, uint32_t count)
{
    for (uint32_t i = 0; i < count; i++) {
        const uint8_t b = bytes[i];
        if (port->state != S_START && (b & kProbelHigh)) {
            port->state = S_START;
            continue;
        }
        switch (port->state) {
        case S_START:
            if (b == kProbelStart) {
                beginFrame(port, rec);
                port->state = S_1;
            }
            break;
        case S_1:
            rec->cmd2 = b;
            if (std::find(std::begin(kProbel6Commands), std::end(kProbel6Commands), b) != std::end(kProbel6Commands)) {
                rec->replyCount = kProbelDataCount;
                port->state = S_2;
            } else {
                port->state = S_START;
            }
            break;
        case S_2:
            if (rec->replyIndex > kProbelSyncMax) {
                _STDP_ERROR_DUMP(port, "[STDP] Probel Parser out of Sync", bytes, count);
                port->state = S_START;
                break;
            }
            if (!_STDP_STORE(port, rec, b)) break;
            if (rec->replyIndex == rec->replyCount) port->state = S_3;
            break;
        case S_3:
            rec->replyChecksum = b;
            if (!_STDP_DELIVER(port, rec)) return;
            break;
        default: port->state = S_START; break;
        }
    }
}

// After a delivery that ended the current command, the rest of the read
// goes to the receive record when the port has one (false: stop).
bool probel7Continue(STDP_PORT *port, STDP_CMD **rec)
{
    if (!port->receive) return false;
    *rec = port->receive;
    return true;
}

void probel7Parse(STDP_PORT *port, STDP_CMD *rec, uint8_t *bytes, uint32_t count)
{
    for (uint32_t i = 0; i < count; i++) {
        const uint8_t b = bytes[i];
        switch (port->state) {
        case S_START:
            if (b == kDle) {
                beginFrame(port, rec);
                port->lastMessageByte = 0;
                port->state = S_1;
            }
            break;
        case S_1:
            if (b == kDleAck) {
                rec->cmd2 = kDleAck;
                if (!_STDP_DELIVER(port, rec) && !probel7Continue(port, &rec)) return;
                break;
            }
            if (b == kDleNak) {
                rec->cmd2 = kDleNak;
                port->state = S_3;
            } else {
                port->state = b == kStx ? S_2 : S_START;
            }
            break;
        case S_2:
            if (rec->replyIndex >= kProbel7SyncMax) {
                _STDP_ERROR_DUMP(port, "[STDP] Probel Parser out of Sync", bytes, count);
                port->state = S_START;
                break;
            }
            if (b == kDle && port->lastMessageByte == kDle) {
                port->lastMessageByte = 0;   // the second of a doubled DLE
                break;
            }
            if (!_STDP_STORE(port, rec, b)) break;
            if (rec->replyIndex == 1) rec->cmd2 = b;
            if (b == kEtx && port->lastMessageByte == kDle) {
                if (!_STDP_DELIVER(port, rec) && !probel7Continue(port, &rec)) return;
                break;
            }
            port->lastMessageByte = b;
            break;
        case S_3:
            if (!_STDP_DELIVER(port, rec) && !probel7Continue(port, &rec)) return;
            break;
        default: port->state = S_START; break;
        }
    }
}
}  // namespace

void _STDP_PROBEL_PARSER(STDP_PORT *port, STDP_CMD *rec, uint8_t *bytes, uint32_t count)
{
    if (port->settings.trace) _STDP_TRACE_DUMP("[STDP] Probel Data", bytes, count);
    if (port->settings.type == STDP_TYPE_PROBEL6) probel6Parse(port, rec, bytes, count);
    else probel7Parse(port, rec, bytes, count);
}

void _STDP_PROBEL_UNPACKER(STDP_PORT *port, STDP_CMD *rec)
{
    if (port->settings.type == STDP_TYPE_PROBEL6) {
        rec->cmd1 = rec->cmd2;
        const uint8_t expected = uint8_t(-(rec->cmd1 + sum(rec->data, rec->replyIndex))) & kProbelSumMask;
        if (expected != rec->replyChecksum) {
            port->badChecksums++;
            _STDP_ERROR_DUMP(port, "[STDP] PRO-BEL Checksum Error", rec->data, rec->replyIndex);
            return;
        }
        if (port->device) port->device(port, STDP_C_DEVICE, rec, rec->data, rec->replyIndex, port->refcon);
        return;
    }
    // Type 7: the outcome is in cmd2 (ACK, NAK or the command of a message the router sent).
    if (!isController(port)) {
        if (port->device) port->device(port, STDP_C_DEVICE, rec, rec->data, 0, port->refcon);
        return;
    }
    // A message of the router's own is acknowledged and, with a device
    // handler, handed to it (its command byte first, then its data, count,
    // check and the closing DLE ETX).
    const bool message = rec->cmd2 != kDleAck && rec->cmd2 != kDleNak;
    if (message && port->pipe) {
        const uint8_t ack[] = {kDle, kDleAck};
        CLS_PIPE_WRITE_SYNC(port->pipe, ack, sizeof ack);
    }
    if (message && port->receive && port->device)
        port->device(port, STDP_C_DEVICE, rec, rec->data, rec->replyIndex, port->refcon);
    if (rec != port->current) return;
    if (rec->completion) rec->completion(port, STDP_C_REPLY, rec, rec->data, 0, rec->refcon);
    _STDP_CMD_PUTBACK(port, rec);
}

/* ---- the table --------------------------------------------------------------------------- */

const STDP_FRAMING gSTDP_VTR = {
    .type = STDP_TYPE_VTR, .name = "9-pin", .txCapacity = 100, .rxCapacity = 100,
    .length = vtrLength, .packer = _STDP_VTR_PACKER, .parser = _STDP_VTR_PARSER, .unpacker = _STDP_VTR_UNPACKER,
    .nakCmd1 = kVtrNakCmd1, .nakCmd2 = kVtrNakCmd2, .nakPrefix = "[STDP RS422S] VTR Nack: ",
};
const STDP_FRAMING gSTDP_VDCP = {
    .type = STDP_TYPE_VDCP, .name = "VDCP", .txCapacity = 120, .rxCapacity = 255,
    .length = vdcpLength, .packer = _STDP_VDCP_PACKER, .parser = _STDP_VDCP_PARSER, .unpacker = _STDP_VDCP_UNPACKER,
    .nakCmd1 = STDP_CMD1_SPECIAL, .nakCmd2 = STDP_CMD2_NAK, .nakPrefix = "[STDP VDCP] Nack: ",
};
const STDP_FRAMING gSTDP_AMP = {
    .type = STDP_TYPE_AMP, .name = "AMP", .txCapacity = 250, .rxCapacity = 250,
    .length = ampLength, .packer = _STDP_AMP_PACKER, .parser = _STDP_AMP_PARSER, .unpacker = _STDP_AMP_UNPACKER,
    .nakCmd1 = 0, .nakCmd2 = 0, .nakPrefix = "[STDP AMP] Nack: ",
};
const STDP_FRAMING gSTDP_VACP = {
    .type = STDP_TYPE_VACP, .name = "VACP", .txCapacity = 120, .rxCapacity = 120,
    .length = vacpLength, .packer = _STDP_VACP_PACKER, .parser = _STDP_VACP_PARSER, .unpacker = _STDP_VACP_UNPACKER,
    .nakCmd1 = 0, .nakCmd2 = 0, .nakPrefix = nullptr,
};
const STDP_FRAMING gSTDP_VSR = {
    .type = STDP_TYPE_VSR, .name = "VSR", .txCapacity = 120, .rxCapacity = 120,
    .length = vsrLength, .packer = _STDP_VSR_PACKER, .parser = _STDP_VSR_PARSER, .unpacker = _STDP_VSR_UNPACKER,
    .nakCmd1 = 0, .nakCmd2 = 0, .nakPrefix = "[STDP VSR] Nack: ",
};
const STDP_FRAMING gSTDP_PROBEL6 = {
    .type = STDP_TYPE_PROBEL6, .name = "Probel 6", .txCapacity = 20, .rxCapacity = 120,
    .length = probel6Length, .packer = _STDP_PROBEL_PACKER, .parser = _STDP_PROBEL_PARSER,
    .unpacker = _STDP_PROBEL_UNPACKER, .nakCmd1 = 0, .nakCmd2 = 0, .nakPrefix = nullptr,
};
const STDP_FRAMING gSTDP_PROBEL7 = {
    .type = STDP_TYPE_PROBEL7, .name = "Probel 7", .txCapacity = 20, .rxCapacity = 120,
    .length = probel7Length, .packer = _STDP_PROBEL_PACKER, .parser = _STDP_PROBEL_PARSER,
    .unpacker = _STDP_PROBEL_UNPACKER, .nakCmd1 = 0, .nakCmd2 = 0, .nakPrefix = nullptr,
};

const STDP_FRAMING *STDP_FRAMING_OF(uint32_t type)
{
    static const STDP_FRAMING *const kAll[] = {&gSTDP_VTR,  &gSTDP_VDCP, &gSTDP_AMP,     &gSTDP_VACP,
                                               &gSTDP_VSR, &gSTDP_PROBEL6, &gSTDP_PROBEL7};
    for (const STDP_FRAMING *f : kAll)
        if (f->type == type) return f;
    return nullptr;
}
