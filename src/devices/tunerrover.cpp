/*
 * tunerrover.cpp -- the Rover DSR receiver (type 1): hex-text packets and a
 * bouquet scan that fills the presets.
 *
 * Sent: a command text, two upper-case hex digits of the two's complement
 * of its 8-bit character sum, CR ("01O" goes out as "01O50"). Received:
 *   "0" "3" TYPE LEN(2 hex) DATA CHECK(2 hex)
 * DATA holds LEN characters (LEN + 3 for type "N", at least one); CHECK is
 * the two's complement of the sum of "0" through the last DATA character.
 * Packets: "T" the front end (code 0), "S" tuned (code 3), "J" a
 * bouquet's service count (scanning), "N" one service's number and name
 * (scanning: appended to the presets).
 *
 * Scan: TUNER_SCAN starts it over the bouquets; each bouquet is tuned
 * with the scan fields, then "01T" and "01J" ask its front end and service
 * count; a count other than 0 asks the names ("01N01S"), the last name
 * moves on. After the last bouquet the presets are written and the owner
 * hears code 2.
 */
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "core/memory.h"
#include "core/strings.h"
#include "devices/tunerdrv.h"

namespace {
constexpr uint32_t kParamMask = 3;
constexpr uint32_t kScanMask = 0x1605;
constexpr uint32_t kDataMax = 258;

enum : uint32_t { kScanFirst = 0, kScanning = 1, kScanNormal = 2 };
// Parameters of "01U": number and length (the length counts the number's
// two digits; the value's digits are length - 2).
enum : uint8_t { kParamStart = 0, kParamFrequency = 1, kParamSymbolRate = 2, kParamLnbPower = 3 };
constexpr uint8_t kShortLength = 2, kValueLength = 6;
enum : uint32_t { kWait0 = 0, kWait3 = 1, kType = 2, kLength = 3, kData = 4, kCheck = 5 };

struct Rover {
    uint32_t rx = kWait0;
    uint8_t type = 0;
    uint32_t length = 0;    // data characters expected
    uint8_t digits = 0;     // hex digits taken of the length or check
    uint8_t sum = 0;
    std::string data;
    uint32_t scan = kScanFirst;
    uint16_t services = 0;
    uint16_t bouquet = 0;
    uint16_t step = 0;
};

Rover *dataOf(TUNER *t) { return static_cast<Rover *>(t->data); }

std::string hex(uint32_t v, int digits)
{
    char b[16];
    snprintf(b, sizeof b, "%0*X", digits, v);
    std::string s = b;
    return s.substr(s.size() - size_t(digits));
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (uint8_t(c) > 0x40) return uint8_t(c) - 55;
    return -1;
}

uint32_t hexAt(const std::string &s, size_t at, size_t n)
{
    uint32_t v = 0;
    for (size_t i = at; i < at + n && i < s.size(); i++) v = v * 16 + uint32_t(hexValue(s[i]) & 0xFF);
    return v;
}

void writeText(TUNER *t, const std::string &text)
{
    uint8_t sum = 0;
    for (char c : text) sum = uint8_t(sum + uint8_t(c));
    _TUNER_DRV_WRITE_TEXT(t, text + hex(uint8_t(-sum), 2) + "\r", 0);
}

void setParam(TUNER *t, uint8_t parameter, uint8_t length, uint32_t value)
{
    std::string s = "01U" + hex(length, 2) + hex(parameter, 2);
    const int digits = length >= 8 ? 6 : length < 3 ? 0 : length - 2;
    if (digits) s += hex(value, digits);
    writeText(t, s);
}

void setService(TUNER *t, uint32_t service) { writeText(t, "01S0400" + hex(service & 0xFF, 2)); }

void tune(TUNER *t, const TUNER_PARAMS *p)
{
    setParam(t, kParamStart, kShortLength, 0);
    // The LNB power command has the short length: no value digits go with it.
    if (p->fields & TUNER_F_LNB_POWER) setParam(t, kParamLnbPower, kShortLength, p->lnbPower);
    if (p->fields & TUNER_F_TUNING) setParam(t, kParamFrequency, kValueLength, p->frequency / 1000);
    if (p->fields & TUNER_F_SYMBOL_RATE) setParam(t, kParamSymbolRate, kValueLength, p->symbolRate);
    if (p->fields & TUNER_F_SERVICE) setService(t, p->service);
}

void idle(TUNER *t)
{
    Rover *d = dataOf(t);
    if (d->scan == kScanFirst) {
        for (const char *c : {"01O", "01B", "01R", "01G"}) writeText(t, c);
        d->scan = kScanNormal;
    } else if (d->scan == kScanning) {
        if (d->bouquet < t->setup.bouquetCount && t->setup.bouquets) {
            TUNER_PARAMS &b = t->setup.bouquets[d->bouquet];
            const uint32_t own = b.fields;
            b.fields = t->scanMask;
            TUNER_TUNE(t, &b);
            b.fields = own;
            writeText(t, "01T");
            writeText(t, "01J");
        } else {
            _TUNER_CALL_HOOK(t, TUNER_H_SCANNED, 0);
            _TUNER_PRESETS_WRITE(t);
            d->scan = kScanNormal;
        }
    } else {
        d->step++;
        if (d->step == 1) writeText(t, "01T");
        else if (d->step == 2) writeText(t, "01J");
        else d->step = 0;
    }
}

void packet(TUNER *t)
{
    Rover *d = dataOf(t);
    const std::string &s = d->data;
    TUNER_PARAMS &c = t->current;
    switch (d->type) {
    case 'N': {
        if (s.size() < 3) break;
        const uint32_t service = hexAt(s, 1, 2);
        c.service = service;
        // A name longer than the field keeps its first 25 characters.
        STR_SET_TEXT(c.name, s.substr(3, TUNER_NAME_MAX), TUNER_NAME_MAX);
        _TUNER_PRESETS_ADD(t, &c);
        if (d->services && service == uint32_t(d->services - 1)) {
            d->bouquet++;
            t->awaitingReply = 0;
        }
        return;
    }
    case 'J':
        if (d->scan == kScanning && s.size() >= 16) {
            d->services = uint16_t(hexAt(s, 14, 2));
            if (d->services) writeText(t, "01N01S");
            else d->bouquet++;
        }
        break;
    case 'S': _TUNER_CALL_HOOK(t, TUNER_H_TUNED, 0); break;
    case 'T':
        if (s.size() >= 12) {
            c.frequency = hexAt(s, 2, 4) * 1000;
            c.symbolRate = hexAt(s, 6, 4);
            c.lnbPower = hexAt(s, 11, 1);
            _TUNER_CALL_HOOK(t, TUNER_H_ONLINE, 0);
        }
        break;
    default: break;
    }
    t->awaitingReply = 0;
}

void byte(TUNER *t, char ch)
{
    Rover *d = dataOf(t);
    switch (d->rx) {
    case kWait0:
        if (ch == '0') d->rx = kWait3;
        return;
    case kWait3:
        if (ch == '3') {
            d->rx = kType;
            d->sum = uint8_t('0' + '3');
        } else if (ch != '0') {
            d->rx = kWait0;
        }
        return;
    case kType:
        d->type = uint8_t(ch);
        d->sum = uint8_t(d->sum + uint8_t(ch));
        d->length = 0;
        d->digits = 0;
        d->rx = kLength;
        return;
    case kLength:
        d->sum = uint8_t(d->sum + uint8_t(ch));
        d->length = d->length * 16 + uint32_t(hexValue(ch) & 0xFF);
        if (++d->digits < 2) return;
        if (d->type == 'N') d->length += 3;
        if (d->length == 0) d->length = 1;
        if (d->length > kDataMax) d->length = kDataMax;
        d->data.clear();
        d->rx = kData;
        return;
    case kData:
        d->sum = uint8_t(d->sum + uint8_t(ch));
        d->data += ch;
        if (d->data.size() == d->length) {
            d->digits = 0;
            d->rx = kCheck;
        }
        return;
    case kCheck: {
        const uint8_t want = uint8_t(-d->sum);
        const int nibble = d->digits == 0 ? want >> 4 : want & 0xF;
        if (hexValue(ch) != nibble) {
            d->rx = kWait0;   // a wrong checksum: the packet is dropped
            return;
        }
        if (++d->digits < 2) return;
        d->rx = kWait0;
        packet(t);
        return;
    }
    default: d->rx = kWait0; return;
    }
}

uint32_t driver(TUNER *t, uint32_t message, uintptr_t argument)
{
    if (message == TUNER_M_OPEN) {
        t->data = new (std::nothrow) Rover;
        t->paramMask = kParamMask;
        t->scanMask = kScanMask;
    }
    Rover *d = dataOf(t);
    if (!d) return message == TUNER_M_TUNE || message == TUNER_M_SCAN ? 0 : 1;
    switch (message) {
    case TUNER_M_IDLE: idle(t); break;
    case TUNER_M_TIMEOUT: _TUNER_ERROR(t, "Tuner timed out!"); break;
    case TUNER_M_RECEIVED: {
        const TUNER_BYTES b = _TUNER_RECEIVED(argument);
        for (uint32_t i = 0; i < b.n; i++) byte(t, char(b.p[i]));
        break;
    }
    case TUNER_M_SCAN:
        if (!t->setup.bouquetCount || !t->setup.bouquets) return 0;
        // A scan fills the presets afresh.
        MEM_DISPOSE_PTR(&t->presets);
        t->presetCount = 0;
        d->scan = kScanning;
        d->bouquet = 0;
        break;
    case TUNER_M_TUNE: tune(t, reinterpret_cast<const TUNER_PARAMS *>(argument)); break;
    default: break;
    }
    return 1;
}

}  // namespace

extern const TUNER_MAKE gcTUNER_MAKE_ROVER_DSR = {
    .name = "Rover DSR",
    .type = TUNER_TYPE_ROVER_DSR,
    .driver = driver,
    .close = _TUNER_DISPOSE<Rover>,
};
