/*
 * mtrxwire.cpp -- the older router interface's wire formats: per router
 * type one descriptor with the frame of a status poll or crosspoint
 * command and the reader that says when a reply is complete and records
 * what it reports.
 *
 * Readers index only the bytes received: a byte a rule names is read once
 * the count has reached it, else the reply waits (or ends as unexpected
 * data). Crosspoints reported for an output with a pending command are not
 * recorded ("unless pending"), nor those beyond the router's sizes (the
 * table refuses them).
 *
 * Main thread only.
 */
#include <cctype>
#include <cstring>
#include <string>

#include "comm/serial.h"
#include "core/msgqueue.h"
#include "core/strings.h"
#include "routers/mtrx.h"

namespace {

constexpr uint8_t kCR = 0x0D, kLF = 0x0A, kTAB = 0x09;
constexpr uint8_t kSTX = 0x02, kETX = 0x03, kACK = 0x06;
constexpr int32_t kErrReply = -1;
// Reply deadlines in ticks, handed to the router through replyTicks in the descriptors below.
constexpr uint16_t kReplyTicks = 30, kLongReplyTicks = 600, kType12ReplyTicks = 180;

const char kHexUpper[] = "0123456789ABCDEF";
const char kHexLower[] = "0123456789abcdef";

// A length-prefixed frame of at most 255 bytes.
struct Frame {
    // tx[0] is both the frame's length and the write position. Frame only appends, so tx[0] must
    // be 0 before a builder starts.
    uint8_t *tx;
    void byte(int b)
    {
        // Index 255 is the last of the router's 256-byte tx, so further bytes are dropped without
        // notice instead of running over. Only the low 8 bits of b are kept.
        if (tx[0] < 255) tx[++tx[0]] = uint8_t(b);
    }
    void text(const std::string &s)
    {
        for (char c : s) byte(uint8_t(c));
    }
    void hex2(int v, const char *digits = kHexUpper)
    {
        // High digit first, and only the low 8 bits count: 0x1F gives "1F", 0x11F gives the same.
        byte(digits[(v >> 4) & 15]);
        byte(digits[v & 15]);
    }
    void hex4(int v, const char *digits)
    {
        hex2((v >> 8) & 0xFF, digits);
        hex2(v & 0xFF, digits);
    }
    uint8_t length() const { return tx[0]; }
    // Position i is also the index in tx, so the checksum loops can use the wire position as it
    // stands.
    uint8_t at(int i) const { return tx[i]; }   // from 1
};

std::string dec(int v) { return std::to_string(v); }
// Pads to at least three digits but never cuts: 7 gives "007", 1234 stays "1234".
std::string dec3(int v)
{
    std::string s = std::to_string(v);
    return s.size() < 3 ? std::string(3 - s.size(), '0') + s : s;
}

int hexDigit(uint8_t c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    // A character that is no hexadecimal digit counts as 0, so a garbled field still gives a
    // number and not an error.
    return 0;
}
// The hexadecimal value of len bytes from b.
int hexOf(const uint8_t *b, int len)
{
    int v = 0;
    for (int i = 0; i < len; i++) v = v * 16 + hexDigit(b[i]);
    return v;
}
// The decimal value of the leading digits of len bytes from b.
int decOf(const uint8_t *b, int len)
{
    // Stops at the first byte that is no digit: "12 " gives 12. With no leading digit the result
    // is 0, which a crosspoint holds as no source.
    int v = 0;
    for (int i = 0; i < len && isdigit(b[i]); i++) v = v * 10 + (b[i] - '0');
    return v;
}

// B(i), counting from 1.
uint8_t B(const MTRX_QUEUE_ENTRY *e, int i) { return e->bytes[i - 1]; }

void log(const MTRX_ROUTER *r, const char *text, int32_t code = kErrReply) { _MTRX_LOG(r, text, code, true); }
void note(const MTRX_ROUTER *r, const char *text) { _MTRX_LOG(r, text, 0, false); }

// A debug line with the bytes in hexadecimal after the router's name.
void debugBytes(const MTRX_ROUTER *r, const char *text, const uint8_t *b, uint32_t n)
{
    std::string info = STR_TEXT(r->settings.name) + ":";
    // Each byte adds three characters. The 240 limit ends the dump of a long reply early, so the
    // text stays a bounded size.
    for (uint32_t i = 0; i < n && info.size() < 240; i++) {
        info += ' ';
        info += kHexUpper[b[i] >> 4];
        info += kHexUpper[b[i] & 15];
    }
    CP_CORE_MESSAGEC(text, 0, info.c_str(), nullptr, 0, CP_MSG_LEVEL_3);
}

// Unexpected bytes: the rest of the input goes, the exchange ends.
int32_t unexpected(MTRX_ROUTER *r, const char *text)
{
    // Flushed so that the tail of a reply nobody understood is not taken for the start of the next
    // one. Returning complete ends the exchange now and does not leave it to the reply deadline.
    CLS_PIPE_FLUSH(r->pipe);
    log(r, text);
    return MTRX_RX_COMPLETE;
}
int32_t unexpectedData(MTRX_ROUTER *r) { return unexpected(r, "[MTX] Unexpected response data"); }

// A crosspoint a reply reports; numbers out of range are refused.
void reported(MTRX_ROUTER *r, int output, int source, int layer)
{
    // Must come before the casts: an output of 65537 would otherwise narrow to 1 and change the
    // wrong crosspoint. Source 0 passes, since it means none.
    if (output < 1 || source < 0 || output > 0xFFFF || source > 0xFFFF) return;
    _MTRX_SET_LOCAL_CROSS(r, uint16_t(output), uint16_t(source), uint16_t(layer), 1);
}

// The same unless a command for (unit, output) is pending.
void record(MTRX_ROUTER *r, uint16_t unit, int output, int source, int layer)
{
    // A status reply can still show the crosspoint as it was before the queued command, and
    // recording it would put the old source back in the table. Unit counts from 0 here, as in the
    // queue entries.
    if (output >= 1 && output <= 0xFFFF && _MTRX_IS_PENDING(r, unit, uint16_t(output))) return;
    reported(r, output, source, layer);
}

bool isCommand(const MTRX_QUEUE_ENTRY *e) { return e->kind == MTRX_ENTRY_COMMAND; }

/* ---- type 2, SLX --------------------------------------------------------------------------------- */

bool slxFrame(MTRX_ROUTER *r, MTRX_QUEUE_ENTRY *e, uint8_t *tx)
{
    Frame f{tx};
    // With addressing mode 2 the device number goes in front: device 3, unit 1, source 5, output 2
    // gives "/03B5O2" and CR.
    if (r->settings.addressing == 2) f.text("/0" + dec(r->settings.devNum));
    // The unit picks the letter, 0 being 'A'. A command for all layers uses 'I' in its place, so
    // one frame switches them together.
    if (!isCommand(e)) f.text("SA");
    else if (e->allLayers) f.text("I" + dec(e->source) + "O" + dec(e->output));
    else f.text(std::string(1, char(0x41 + e->unit)) + dec(e->source) + "O" + dec(e->output));
    f.byte(kCR);
    return true;
}

int32_t slxRead(MTRX_ROUTER *r, MTRX_QUEUE_ENTRY *e)
{
    const int n = e->count;
    // Nothing is judged until the last two bytes received are CR LF. The n < 3 test comes first
    // because B(e, n - 1) needs at least two bytes.
    if (n < 3 || B(e, n - 1) != kCR || B(e, n) != kLF) return MTRX_RX_WAIT;
    // The exact length counts the leading and closing CR LF around "OK"; the error reply below is
    // the same with a single '?'.
    if (n == 6 && B(e, 1) == kCR && B(e, 2) == kLF && toupper(B(e, 3)) == 'O' && toupper(B(e, 4)) == 'K') {
        note(r, "MTX] SLX OK");
        return MTRX_RX_COMPLETE;
    }
    if (n == 5 && B(e, 1) == kCR && B(e, 2) == kLF && B(e, 3) == '?') {
        log(r, "MTX] SLX Error");
        return MTRX_RX_COMPLETE;
    }
    if (!isCommand(e) && B(e, 3) == 'L') {
        // The line can end in CR LF before all its fields are in, so a short one waits. The
        // sources of output 1 are then read from bytes 15-16 for layer 1 and 18-19 for layer 2.
        if (n < 25) return MTRX_RX_WAIT;
        if (!_MTRX_IS_PENDING(r, 0, 1)) {
            _MTRX_SET_LOCAL_CROSS(r, 1, uint16_t(decOf(&e->bytes[14], 2)), 1, 1);
            _MTRX_SET_LOCAL_CROSS(r, 1, uint16_t(decOf(&e->bytes[17], 2)), 2, 1);
        }
        return MTRX_RX_COMPLETE;
    }
    // Other lines are only logged. The exchange stays open, as the answer proper may still follow.
    debugBytes(r, "MTX] SLX Reply", e->bytes, e->count);
    return MTRX_RX_WAIT;
}

/* ---- type 4, Sony DVS ---------------------------------------------------------------------------- */

bool dvsFrame(MTRX_ROUTER *r, MTRX_QUEUE_ENTRY *e, uint8_t *tx)
{
    const MTRX_SETTINGS &s = r->settings;
    // An out-of-range unit falls back to 0, which keeps the per-unit arrays within their four
    // entries.
    const uint16_t u = e->unit < MTRX_UNITS_MAX ? e->unit : 0;
    std::string payload;
    if (!isCommand(e)) {
        const int offset = s.offsetOut[u];
        const int first = e->firstOutput + offset;
        // When the unit's outputs all lie within 1..16, one short query covers them. Otherwise the
        // poll names chunkSize outputs one by one: first 9 with a chunk of 8 asks for 9 to 16.
        if (offset + s.numOut[u] < 17) {
            payload = {char(0x61), char(0xFF)};
        } else {
            payload += char(0x62);
            for (int i = 0; i < s.chunkSize; i++) payload += char(first + i);
        }
    } else {
        const int out = e->output + s.offsetOut[u], in = e->source + s.offsetIn[u];
        // The short form packs input and output into one byte, four bits each, so it reaches 16 at
        // most, and 16 itself goes out as 0. Input 3 to output 16 gives 20 30; input 17 needs the
        // long form, with a byte for each.
        if (in < 0 || in > 16 || out > 16) payload = {char(0x22), char(in), char(out)};
        else payload = {char(0x20), char(((in & 15) << 4) | (out & 15))};
    }
    Frame f{tx};
    f.byte(kSTX);
    // Counts the payload plus the three bytes 31, unit address and 01 that precede it, but not the
    // check byte.
    f.byte(int(payload.size()) + 3);
    f.byte(0x31);
    f.byte(e->unitAddress);
    f.byte(0x01);
    f.text(payload);
    // The check makes all bytes from the length on add up to 0 modulo 256; STX is left out.
    // Payload 20 30 for unit address 1 gives 02 05 31 01 01 20 30 78.
    uint8_t sum = 0;
    for (int i = 2; i <= f.length(); i++) sum = uint8_t(sum + f.at(i));
    f.byte(-sum & 0xFF);
    return true;
}

void dvsParse(MTRX_ROUTER *r, MTRX_QUEUE_ENTRY *e, int length)
{
    const MTRX_SETTINGS &s = r->settings;
    const uint16_t u = e->unit < MTRX_UNITS_MAX ? e->unit : 0;
    // Byte 6, which selects the reply's layout, is looked at only when the reply is long enough to
    // have one.
    if (length < 6) return;
    if (B(e, 3) != 0x31) return log(r, "[MTX] Invalid Router Unit Address 1 received");
    if (B(e, 4) != e->unitAddress) return log(r, "[MTX] Invalid Router Unit Address 2 received");
    if (B(e, 5) != 0x01) return log(r, "[MTX] Invalid Blocktype received");
    // Offsets are taken modulo 256, the width of the numbers in the reply, so negative ones work
    // too: offset -2 becomes 254, and 5 - 254 wraps to 7.
    const uint8_t inOff = uint8_t(s.offsetIn[u] & 0xFF), outOff = uint8_t(s.offsetOut[u] & 0xFF);
    // Keeps to the unit's own range of outputs and inputs, so numbers that wrapped or belong
    // elsewhere are mostly dropped here. Each unit fills its own table layer, unit 0 being layer
    // 1.
    const auto put = [&](int output, int source) {
        if (output >= 1 && output <= s.numOut[u] && source >= 1 && source <= s.numIn[u])
            record(r, u, output, source, u + 1);
    };
    const int last = length - 1;   // the last payload byte, before the check
    if (B(e, 6) == 0x71) {
        for (int o = 1; o <= 16 && o <= s.outputs; o++) {
            // Two outputs share a byte: the odd one in the low four bits, the even one in the high
            // four. Output 3 is the low half of byte 9, output 4 its high half. A value of 0
            // stands for 16, as in the command.
            const int at = 8 + (o - 1) / 2;
            if (at > last) break;
            int v = (o & 1) ? B(e, at) & 15 : B(e, at) >> 4;
            if (v == 0) v = 16;
            put(o, uint8_t(v - inOff));
        }
    } else if (B(e, 6) == 0x72 && B(e, 2) + 1 >= 7) {
        // Pairs of input and output, a byte each, from byte 7 up to the check byte. With input
        // offset 16 and output offset 0, the pair 12 05 records source 2 on output 5.
        for (int i = 7; i <= B(e, 2) + 1 && i + 1 <= last; i += 2)
            put(uint8_t(B(e, i + 1) - outOff), uint8_t(B(e, i) - inOff));
    }
}

int32_t dvsRead(MTRX_ROUTER *r, MTRX_QUEUE_ENTRY *e)
{
    const int n = e->count;
    if (n < 1) return MTRX_RX_WAIT;
    if (B(e, 1) == 0x04) return MTRX_RX_COMPLETE;
    if (B(e, 1) == 0x05) {
        log(r, "[MTX] Nack");
        return MTRX_RX_COMPLETE;
    }
    if (B(e, 1) != kSTX) return unexpectedData(r);
    if (n < 2) return MTRX_RX_WAIT;
    // The length byte leaves out STX, itself and the check byte, hence the 3.
    const int length = B(e, 2) + 3;
    // An entry holds 255 received bytes, so a longer reply could never be complete and waiting for
    // it would be pointless.
    if (length >= 256) return unexpected(r, "[MTX] Unexpected response size");
    if (n < length) return MTRX_RX_WAIT;
    dvsParse(r, e, length);
    return MTRX_RX_COMPLETE;
}

/* ---- type 5 -------------------------------------------------------------------------------------- */

bool t5Frame(MTRX_ROUTER *r, MTRX_QUEUE_ENTRY *e, uint8_t *tx)
{
    Frame f{tx};
    const int o = e->output, s = e->source, u = e->unit;
    if (!isCommand(e)) {
        f.byte(0x15);
        f.byte(0xB1);
        return true;
    }
    f.byte(0x11);
    // With one layer, output 1 is 0x80 and source 1 is 0x20. With more, unit 1 starts at 0xA0 and
    // 0x60, unit 2 at 0x90 and 0x40.
    if (r->settings.layers <= 1) {
        f.byte((o + 0x7F) & 0xFF);
        f.byte((s + 0x1F) & 0xFF);
    } else if (u > 0) {
        f.byte((o + 0xAF - 16 * u) & 0xFF);
        f.byte((s + 0x7F - 32 * u) & 0xFF);
    } else {
        // Unit 0 sends two pairs in one frame, with the same codes as units 1 and 2: output 1,
        // source 1 gives A0 60 90 40.
        f.byte((o + 0x9F) & 0xFF);
        f.byte((s + 0x5F) & 0xFF);
        f.byte((o + 0x8F) & 0xFF);
        f.byte((s + 0x3F) & 0xFF);
    }
    f.byte(0xB1);
    return true;
}

int32_t t5Read(MTRX_ROUTER *r, MTRX_QUEUE_ENTRY *e)
{
    if (e->count < 1) return MTRX_RX_WAIT;
    // The acknowledgement ends a poll as it ends a command: the make
    // answers nothing else to a poll.
    if (B(e, 1) == 0x0A) return MTRX_RX_COMPLETE;
    // Whatever else comes first also ends the exchange; only the log text differs.
    log(r, B(e, 1) == 0x0B ? "[MTX] Received NAK" : "[MTX] Unexpected response data");
    return MTRX_RX_COMPLETE;
}

/* ---- type 6, QZT router protocol ----------------------------------------------------------------- */

bool qztFrame(MTRX_ROUTER *, MTRX_QUEUE_ENTRY *e, uint8_t *tx)
{
    Frame f{tx};
    f.byte(kSTX);
    if (isCommand(e)) {
        f.byte(0x00);
        f.byte(e->output & 0xFF);
        f.byte(e->source & 0xFF);
    } else {
        f.byte(0x01);
        f.byte(e->firstOutput & 0xFF);
    }
    // A plain sum that includes STX, unlike the DVS check: output 3, source 5 gives 02 00 03 05
    // 0A.
    uint8_t sum = 0;
    for (int i = 1; i <= f.length(); i++) sum = uint8_t(sum + f.at(i));
    f.byte(sum);
    return true;
}

int32_t qztRead(MTRX_ROUTER *r, MTRX_QUEUE_ENTRY *e)
{
    const int n = e->count;
    if (n < 1) return MTRX_RX_WAIT;
    if (B(e, 1) != kSTX) return unexpectedData(r);
    if (n < 2) return MTRX_RX_WAIT;
    // Byte 2 tells the kind of reply, and each kind has its own length. A case waits until its
    // last byte is in, so that no tail is left over for the next exchange.
    switch (B(e, 2)) {
    case 0x04:
        return n > 2 ? MTRX_RX_COMPLETE : MTRX_RX_WAIT;
    case 0x05:
        if (n < 4) return MTRX_RX_WAIT;
        if (B(e, 3) != kACK) log(r, "[MTX] Nack", B(e, 3));
        return MTRX_RX_COMPLETE;
    case 0x01:
        // Five bytes are needed although only bytes 3 and 4, output and source, are used.
        if (n <= 4) return MTRX_RX_WAIT;
        record(r, e->unit, B(e, 3), B(e, 4), 0);
        return MTRX_RX_COMPLETE;
    default:
        return unexpectedData(r);
    }
}

/* ---- type 7 -------------------------------------------------------------------------------------- */

bool t7Frame(MTRX_ROUTER *r, MTRX_QUEUE_ENTRY *e, uint8_t *tx)
{
    Frame f{tx};
    f.byte(kCR);
    f.hex2(r->settings.devNum & 0xFF);
    if (!isCommand(e)) {
        // "03" is the count of characters after it: 'Q' and the two digits of the output.
        f.text("03Q");
        f.hex2(e->firstOutput & 0xFF);
        return true;
    }
    e->releaseWhenWritten = 1;
    // An all-layers command is one frame with level 0, sent by the entry for unit 0. The entries
    // for the other units send nothing, so the header already written is wiped.
    if (e->allLayers && e->unit != 0) {
        tx[0] = 0;
        return false;
    }
    const bool longForm = e->unit <= 2;
    // The count covers everything after it: 'D', '0', the level, two digits each for source and
    // output, and 'A' make 8; 'A' alone makes 1. Device 1, unit 0, source 5, output 2 gives CR and
    // "0108D010502A".
    f.hex2(longForm ? 8 : 1);
    if (longForm) {
        f.byte(0x44);
        f.byte(0x30);
        f.byte(kHexUpper[e->allLayers ? 0 : (e->unit + 1) & 15]);
        f.hex2(e->source & 0xFF);
        f.hex2(e->output & 0xFF);
    }
    f.byte(0x41);
    return true;
}

int32_t t7Read(MTRX_ROUTER *r, MTRX_QUEUE_ENTRY *e)
{
    const int n = e->count;
    if (n < 1) return MTRX_RX_WAIT;
    if (n >= 2 && B(e, 2) + 3 > 100) return unexpected(r, "[MTX] Unexpected response size");
    if (B(e, 1) != kCR) return unexpectedData(r);
    if (n < 5) return MTRX_RX_WAIT;
    // The count stands in bytes 4-5 and covers what follows, so a full reply has N + 5 bytes.
    const int N = hexOf(&e->bytes[3], 2);
    if (n < N + 5) return MTRX_RX_WAIT;
    if (N < 6) return MTRX_RX_COMPLETE;
    for (int i = 6; i <= N;) {
        // A crosspoint takes eight characters from its 'S'; at any other byte, or with fewer left,
        // the scan moves on by one to find the next. "S0010502" skips the character after 'S' and
        // gives level 1, source 5, output 2.
        if (B(e, i) != 'S' || i + 7 > n) {
            i++;
            continue;
        }
        const int level = hexOf(&e->bytes[i + 1], 2), source = hexOf(&e->bytes[i + 3], 2),
                  output = hexOf(&e->bytes[i + 5], 2);
        // Level 0 stands for all levels, as in the command, so the crosspoint goes to layers 1 to
        // 3; the table refuses those the router lacks.
        if (level == 0)
            for (int l = 1; l <= 3; l++) _MTRX_SET_LOCAL_CROSS(r, uint16_t(output), uint16_t(source), uint16_t(l), 1);
        else _MTRX_SET_LOCAL_CROSS(r, uint16_t(output), uint16_t(source), uint16_t(level), 1);
        i += 8;
    }
    return MTRX_RX_COMPLETE;
}

/* ---- type 8, GVG7 -------------------------------------------------------------------------------- */

bool gvgFrame(MTRX_ROUTER *r, MTRX_QUEUE_ENTRY *e, uint8_t *tx)
{
    Frame f{tx};
    e->releaseWhenWritten = 1;
    f.byte(0x01);
    f.byte(0x4E);
    f.byte(0x30);
    if (!isCommand(e)) {
        // The first poll sends a different request from all later ones. polledOnce belongs to the
        // router and not to the entry, so the switch happens once however many polls are listed.
        if (r->polledOnce) f.text("QJ");
        else f.text("BK\tD");
        r->polledOnce = 1;
    } else {
        f.text("TI\t");
        // Numbers go out from 0 as four digits: output 17, source 2, unit 0 gives 0010, 0001,
        // 0000. Source 0 wraps to ffff.
        f.hex4(e->output - 1, kHexLower);
        f.byte(kTAB);
        f.hex4(e->source - 1, kHexLower);
        f.byte(kTAB);
        f.hex4(e->unit, kHexLower);
    }
    // The leading 01 is not summed. The negated sum goes out as two hexadecimal characters, which
    // cannot be mistaken for the closing 04.
    uint8_t sum = 0;
    for (int i = 2; i <= f.length(); i++) sum = uint8_t(sum + f.at(i));
    f.hex2(-sum & 0xFF);
    f.byte(0x04);
    return true;
}

void dropFront(MTRX_ROUTER *r, uint32_t n)
{
    if (n >= r->accumulatorCount) {
        r->accumulatorCount = 0;
        return;
    }
    // The two ranges overlap, hence memmove and not memcpy.
    std::memmove(r->accumulator, r->accumulator + n, r->accumulatorCount - n);
    r->accumulatorCount = uint16_t(r->accumulatorCount - n);
}

void gvgFrameRead(MTRX_ROUTER *r, const uint8_t *b, uint32_t n)
{
    if (n < 2 || b[0] != 0x01 || b[1] != 0x4E) return;
    const uint8_t ack = kACK;
    // Acknowledged before the contents are looked at, so messages that are not "JQ" get their
    // answer too.
    CLS_PIPE_WRITE_SYNC(r->pipe, &ack, 1);
    // Bytes 4, 5 "JQ"; destination 7..10, level 12..13, source 19..22.
    if (n < 22 || b[3] != 'J' || b[4] != 'Q') return;
    // Destination and source count from 0 on the wire: "0010" is output 17.
    const int destination = hexOf(b + 6, 4) + 1, level = hexOf(b + 11, 2), source = hexOf(b + 18, 4) + 1;
    if (destination > 0xFFFF || _MTRX_IS_PENDING(r, uint16_t(level), uint16_t(destination))) return;
    // The mask undoes the wrap of the command: source ffff becomes 65536 after the + 1, and then
    // 0, none.
    _MTRX_SET_LOCAL_CROSS(r, uint16_t(destination), uint16_t(source & 0xFFFF), uint16_t(level), 1);
}

/* ---- type 9, Leitch ------------------------------------------------------------------------------ */

bool leitchFrame(MTRX_ROUTER *r, MTRX_QUEUE_ENTRY *e, uint8_t *tx)
{
    Frame f{tx};
    if (!isCommand(e)) {
        f.text("r");
    } else if (e->allLayers) {
        // The entry for unit 0 sends the crosspoint for every layer in one line, so the other
        // units' entries have no frame. Two layers, source 5, output 2 give "x0:5,2/1:5,2" and CR.
        if (e->unit != 0) return false;
        std::string t = "x";
        for (uint16_t k = 0; k < r->settings.layers; k++)
            t += (k ? "/" : "") + dec(k) + ":" + dec(e->source) + "," + dec(e->output);
        f.text(t);
    } else {
        f.text("x" + dec(e->unit) + ":" + dec(e->source) + "," + dec(e->output));
    }
    f.byte(kCR);
    return true;
}

// The words of one line, trimmed.
std::vector<std::string> wordsOf(const std::string &line)
{
    std::vector<std::string> words;
    std::string w;
    for (char c : line) {
        if (c == ' ' || c == '\r' || c == '\t') {
            // Runs of separators give no empty words, so a caller may read words[0] whenever the
            // list is not empty.
            if (!w.empty()) words.push_back(w), w.clear();
        } else {
            w += c;
        }
    }
    if (!w.empty()) words.push_back(w);
    return words;
}

void leitchParse(MTRX_ROUTER *r)
{
    const MTRX_SETTINGS &s = r->settings;
    // No level seen yet. A "level" line sets it for the lines that follow, and crosspoints before
    // the first such line are ignored.
    int level = -1;
    std::string line;
    const auto take = [&]() {
        const std::vector<std::string> words = wordsOf(line);
        // Cleared before the early returns, so that a skipped line does not run into the next.
        line.clear();
        if (words.empty()) return;
        std::string first = words[0];
        for (char &c : first) c = char(tolower(uint8_t(c)));
        if (first == "level") {
            if (words.size() > 1) level = decOf(reinterpret_cast<const uint8_t *>(words[1].c_str()), int(words[1].size()));
            return;
        }
        if (!isdigit(uint8_t(first[0]))) return;
        for (size_t i = 0; i < words.size() && i < 8; i++) {
            const std::string &w = words[i];
            size_t p = 0;
            while (p < w.size() && isdigit(uint8_t(w[p]))) p++;
            const int output = decOf(reinterpret_cast<const uint8_t *>(w.c_str()), int(p));
            // A word is output digits, one separator of any kind, then the source. "12,34" under
            // level 0 has p = 2 and records source 34 for output 12 on layer 1. Words without a
            // source, or with longer numbers than these limits, are passed over.
            if (p + 1 >= w.size() || p > 4 || w.size() - p - 1 > 5) continue;
            const int source = decOf(reinterpret_cast<const uint8_t *>(w.c_str() + p + 1), int(w.size() - p - 1));
            if (level < 0 || !output || !source || output > s.outputs || source > s.inputs) continue;
            if (_MTRX_IS_PENDING(r, uint16_t(level), uint16_t(output))) continue;
            _MTRX_SET_LOCAL_CROSS(r, uint16_t(output), uint16_t(source), uint16_t(level + 1), 1);
        }
    };
    for (uint32_t i = 0; i < r->accumulatorCount; i++) {
        const char c = char(r->accumulator[i]);
        if (c == '\n') take();
        else if (line.size() < 255) line += c;
    }
    // The last line has no line feed after it, so it is taken here.
    take();
}

int32_t leitchRead(MTRX_ROUTER *r, MTRX_QUEUE_ENTRY *e)
{
    const uint8_t *a = r->accumulator;
    const uint32_t n = r->accumulatorCount;
    bool done = false;
    // The reply ends with the prompt '>'. For a poll it must stand at the start of a line, after
    // CR LF, so that a '>' within the status text does not cut the listing short.
    for (uint32_t i = 0; i < n && !done; i++)
        done = a[i] == '>' && (isCommand(e) || (i >= 2 && a[i - 2] == kCR && a[i - 1] == kLF));
    if (!done) return MTRX_RX_WAIT;
    if (!isCommand(e)) leitchParse(r);
    // Drops anything after the prompt as well, so the next reply starts in an empty accumulator.
    r->accumulatorCount = 0;
    return MTRX_RX_COMPLETE;
}

/* ---- type 10, PESA ------------------------------------------------------------------------------- */

bool pesaFrame(MTRX_ROUTER *r, MTRX_QUEUE_ENTRY *e, uint8_t *tx)
{
    std::string t;
    if (!isCommand(e)) {
        t = "Y" + dec3(e->firstOutput);
    } else {
        t = "H" + dec3(e->output);
        // The source is repeated once per layer, so a command always sets all layers.
        for (uint16_t k = 0; k < r->settings.layers; k++) t += dec3(e->source);
    }
    uint8_t sum = 0;
    for (char c : t) sum = uint8_t(sum + uint8_t(c));
    Frame f{tx};
    f.text(t);
    // Each half of the sum is added to '0', so 10 to 15 become ':' to '?' and not letters. "Y001"
    // sums to EA and is sent as "Y001>:" with CR LF.
    f.byte('0' + (sum >> 4));
    f.byte('0' + (sum & 15));
    f.byte(kCR);
    f.byte(kLF);
    return true;
}

int32_t pesaRead(MTRX_ROUTER *r, MTRX_QUEUE_ENTRY *e)
{
    const int n = e->count;
    bool line = false;
    // Looks for CR LF anywhere in the bytes, as more may have arrived behind the first line.
    for (int i = 1; i < n && !line; i++) line = B(e, i) == kCR && B(e, i + 1) == kLF;
    if (n <= 2 || !line) return MTRX_RX_WAIT;
    switch (B(e, 1)) {
    case 'G':
        return MTRX_RX_COMPLETE;
    case 'E':
        log(r, "[MTX] Error");
        return MTRX_RX_COMPLETE;
    case 'L':
        log(r, "[MTX] Locked");
        return MTRX_RX_COMPLETE;
    case 'N':
        log(r, "[MTX] Not Allowed");
        return MTRX_RX_COMPLETE;
    default:
        break;
    }
    if (isCommand(e)) return unexpectedData(r);
    // Output in bytes 1-3, source in bytes 6-8. A shorter line ends the poll without recording
    // anything.
    if (n >= 8) _MTRX_SET_LOCAL_CROSS(r, uint16_t(decOf(&e->bytes[0], 3)), uint16_t(decOf(&e->bytes[5], 3)), 1, 1);
    return MTRX_RX_COMPLETE;
}

/* ---- type 11 ------------------------------------------------------------------------------------- */

bool t11Frame(MTRX_ROUTER *r, MTRX_QUEUE_ENTRY *e, uint8_t *tx)
{
    Frame f{tx};
    // Exactly two digits, the last two of the number: 2 gives "02", 113 gives "13".
    const auto two = [&](int v) {
        f.byte('0' + (v / 10) % 10);
        f.byte('0' + v % 10);
    };
    f.byte(kSTX);
    if (!isCommand(e)) {
        f.text("ST");
    } else {
        e->releaseWhenWritten = 1;
        // A router with one output has a command of its own that names only the source. Otherwise
        // output 2, source 13 gives "SEO02I13" between STX and ETX.
        if (r->settings.outputs == 1) {
            f.text("SEP");
        } else {
            f.text("SEO");
            two(e->output);
            f.text("I");
        }
        two(e->source);
    }
    f.byte(kETX);
    return true;
}

int32_t t11Read(MTRX_ROUTER *r, MTRX_QUEUE_ENTRY *e)
{
    const int n = e->count;
    if (n < 1) return MTRX_RX_WAIT;
    if (B(e, 1) != kSTX) return MTRX_RX_COMPLETE;
    // Complete once the newest byte is ETX, so the length tests below see the whole reply.
    if (B(e, n) != kETX) return MTRX_RX_WAIT;
    const auto digits = [&](int at) { return 10 * (B(e, at) - '0') + (B(e, at + 1) - '0'); };
    if (isCommand(e)) return MTRX_RX_COMPLETE;
    // The layout is recognised by its exact length; a reply of another length ends the poll
    // without changing the table.
    if (r->settings.outputs == 1 && n == 14) {
        reported(r, 1, digits(12), 1);
    } else if (r->settings.outputs > 1 && n == 42) {
        for (int k = 1; k <= 4; k++) reported(r, k, digits(23 + 6 * (k - 1)), 1);
    }
    return MTRX_RX_COMPLETE;
}

/* ---- type 12 ------------------------------------------------------------------------------------- */

bool t12Frame(MTRX_ROUTER *r, MTRX_QUEUE_ENTRY *e, uint8_t *tx)
{
    Frame f{tx};
    // The device number shares the first byte with the request code, so only its low four bits
    // fit.
    const int d = r->settings.devNum & 15;
    if (!isCommand(e)) {
        f.byte(0xC0 + d);
        f.byte(0x00);
        return true;
    }
    e->releaseWhenWritten = 1;
    // Device 2, output 1, source 5 gives A2 00 04, or 92 00 04 with the make option set.
    f.byte(((r->settings.packed & MTRX_PACKED_OPTION) ? 0x90 : 0xA0) + d);
    f.byte((e->output - 1) & 0xFF);
    f.byte((e->source - 1) & 0xFF);
    return true;
}

int32_t t12Read(MTRX_ROUTER *r, MTRX_QUEUE_ENTRY *e)
{
    const int n = e->count;
    if (n < 3) return MTRX_RX_WAIT;
    bool atLast = false;
    for (int i = 1; i + 2 <= n; i += 3) {
        // Both command codes are accepted, whatever the make option says; other triples are
        // skipped.
        const int high = B(e, i) >> 4;
        atLast = false;
        if (high != 9 && high != 0xA) continue;
        _MTRX_SET_LOCAL_CROSS(r, uint16_t(B(e, i + 1) + 1), uint16_t(B(e, i + 2) + 1), 1, 1);
        // A poll is answered by one triple per output, so it ends when the last triple looked at
        // is for the router's last output. A command needs no such sign.
        atLast = B(e, i + 1) + 1 == r->settings.outputs;
    }
    e->count = 0;
    return isCommand(e) || atLast ? MTRX_RX_COMPLETE : MTRX_RX_WAIT;
}

constexpr MTX_LINE kKeepLine = {};
constexpr MTX_LINE kDvsLine = {C_BAUD_38400, C_DATA_8, C_PARITY_EVEN, 1, C_FLOW_NONE, 512};
// The zeros leave the port's own speed and flow control in place; only the character format is
// forced.
constexpr MTX_LINE kType5Line = {0, C_DATA_8, C_PARITY_ODD, 1, 0, 2000};
constexpr MTX_LINE kLeitchLine = {0, C_DATA_8, C_PARITY_NONE, 1, C_FLOW_NONE, 2000};

// Type 8 has no reader: its input is taken by _MTRX_GVG7_TAKE, so read must be tested for null
// before it is called.
const MTRX_WIRE kWires[] = {
    {MTRX_TYPE_SLX, 0, kReplyTicks, kKeepLine, slxFrame, slxRead},
    {MTRX_TYPE_DVS, 0, kReplyTicks, kDvsLine, dvsFrame, dvsRead},
    {MTRX_TYPE_5, 0, kReplyTicks, kType5Line, t5Frame, t5Read},
    {MTRX_TYPE_QZT, 0, kReplyTicks, kKeepLine, qztFrame, qztRead},
    {MTRX_TYPE_7, 0, kReplyTicks, kKeepLine, t7Frame, t7Read},
    {MTRX_TYPE_GVG7, 1, kReplyTicks, kKeepLine, gvgFrame, nullptr},
    {MTRX_TYPE_LEITCH, 1, kLongReplyTicks, kLeitchLine, leitchFrame, leitchRead},
    {MTRX_TYPE_PESA, 0, kReplyTicks, kKeepLine, pesaFrame, pesaRead},
    {MTRX_TYPE_11, 0, kLongReplyTicks, kKeepLine, t11Frame, t11Read},
    {MTRX_TYPE_12, 0, kType12ReplyTicks, kKeepLine, t12Frame, t12Read},
};

}  // namespace

// Types 1 and 3 send nothing and have no row here, so they get null like an unknown type.
const MTRX_WIRE *MTRX_WIRE_OF_TYPE(uint16_t type)
{
    for (const MTRX_WIRE &w : kWires)
        if (w.type == type) return &w;
    return nullptr;
}

void _MTRX_GVG7_TAKE(MTRX_ROUTER *r)
{
    const uint8_t *a = r->accumulator;
    const uint32_t n = r->accumulatorCount;
    if (!n) return;
    switch (a[0]) {
    case kACK:
        dropFront(r, 1);
        return;
    case 0x15:
        // A refusal is four bytes long; until all are in, it stays in the accumulator for a later
        // call.
        if (n < 4) return;
        debugBytes(r, "[MTX] Nack", a, 4);
        dropFront(r, 4);
        return;
    case 0x01: {
        // Without the closing 04 the frame is incomplete and nothing is removed. Otherwise the
        // length includes both ends: 04 at index 5 gives 6.
        const void *end = std::memchr(a + 1, 0x04, n - 1);
        if (!end) return;
        const uint32_t length = uint32_t(static_cast<const uint8_t *>(end) - a) + 1;
        // Must come before dropFront, since a points into the accumulator and its bytes move.
        gvgFrameRead(r, a, length);
        dropFront(r, length);
        return;
    }
    default:
        // No frame starts with this byte and there is no telling where the next one begins, so
        // everything received is dropped.
        r->accumulatorCount = 0;
        return;
    }
}
