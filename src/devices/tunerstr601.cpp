/*
 * tunerstr601.cpp -- the STR601 receiver (type 2): six-byte commands and
 * framed byte replies.
 *
 * Sent: 0x72, a command letter, four value bytes ("a" and "s" a 32-bit
 * big-endian number; "i", "k", "m", "o", "u" a code byte and three zeros;
 * polls four zeros). Unsynchronised, the single byte 0x72 is sent until
 * the receiver answers DC1. A reply is
 *   "R" "AAAA" DC3 DATA DC1
 * with four data bytes after "b" or "t" and one after any other letter;
 * it answers the letter of the last command written.
 */
#include <cstring>
#include <new>

#include "devices/tunerdrv.h"

namespace {
constexpr uint32_t kParamMask = 0x11FD;
constexpr uint8_t kCommand = 0x72, kDC1 = 0x11, kDC3 = 0x13;

enum : uint16_t { kUnsynced = 0, kHeader = 1, kData = 2 };

struct Str601 {
    uint8_t letter = 0;
    uint8_t data[4] = {};
    uint16_t rx = kUnsynced;
    uint16_t counter = 0;
    uint16_t expected = 0;
    uint16_t step = 0;
};

Str601 *dataOf(TUNER *t) { return static_cast<Str601 *>(t->data); }

void command(TUNER *t, char letter, uint32_t value, bool number)
{
    uint8_t f[6] = {kCommand, uint8_t(letter), 0, 0, 0, 0};
    if (number) {
        f[2] = uint8_t(value >> 24);
        f[3] = uint8_t(value >> 16);
        f[4] = uint8_t(value >> 8);
        f[5] = uint8_t(value);
    } else {
        f[2] = uint8_t(value);
    }
    _TUNER_DRV_WRITE(t, f, sizeof f, 0);
}

// A value's code, or -1 outside the listed values (no command is sent).
int code(uint32_t v, std::initializer_list<uint32_t> values)
{
    int i = 0;
    for (uint32_t x : values) {
        if (x == v) return i;
        i++;
    }
    return -1;
}

void coded(TUNER *t, char letter, int c)
{
    if (c >= 0) command(t, letter, uint32_t(c), false);
}

uint32_t tune(TUNER *t, const TUNER_PARAMS *p)
{
    if (dataOf(t)->rx == kUnsynced) return 0;
    const uint32_t offset = p->frequency > p->lnbFrequency ? p->frequency - p->lnbFrequency : p->lnbFrequency - p->frequency;
    command(t, 'a', offset, true);
    command(t, 's', p->strRate, true);
    coded(t, 'i', p->filterWidth == 27000 ? 1 : p->filterWidth == 32000 ? 0 : -1);
    command(t, 'k', p->strFlag, false);
    coded(t, 'm', code(p->lineStandard, {525, 625, 0}));
    coded(t, 'o', code(p->filterValue, {25500, 21500, 17500, 13500}));
    coded(t, 'u', code(p->deemphasis, {50, 75, 17}));
    return 1;
}

void idle(TUNER *t)
{
    Str601 *d = dataOf(t);
    if (d->rx == kUnsynced) {
        _TUNER_DRV_WRITE(t, &kCommand, 1, 0);
        return;
    }
    static const char kPolls[] = {0, 'b', 'j', 'l', 'n', 'p', 'r', 't', 'v'};
    d->step++;
    if (d->step < sizeof kPolls) command(t, kPolls[d->step], 0, true);
    else d->step = 0;
}

template <size_t N> void pick(uint32_t *field, uint8_t byte, const uint32_t (&values)[N])
{
    if (byte < N) *field = values[byte];
}

void reply(TUNER *t)
{
    Str601 *d = dataOf(t);
    TUNER_PARAMS &c = t->current;
    const uint32_t value = uint32_t(d->data[0]) << 24 | uint32_t(d->data[1]) << 16 | uint32_t(d->data[2]) << 8 | d->data[3];
    const uint8_t b = d->data[0];
    switch (d->letter) {
    case 'b': c.frequency = value * 1000; break;
    case 'j': pick(&c.filterWidth, b, {32000, 27000}); break;
    case 'l': c.strFlag = b == 1 ? 1 : 0; break;
    case 'n': pick(&c.lineStandard, b, {525, 625, 0}); break;
    case 'p': pick(&c.filterValue, b, {25500, 21500, 17500, 13500}); break;
    case 't': c.strRate = value; break;
    case 'u':
        if (b == 'e') {
            _TUNER_CALL_HOOK(t, TUNER_H_FAILED, 0);
            d->rx = kUnsynced;
        } else {
            _TUNER_CALL_HOOK(t, TUNER_H_TUNED, 0);
        }
        break;
    case 'v': pick(&c.deemphasis, b, {50, 75, 17}); break;
    default: break;
    }
    t->awaitingReply = 0;
}

void header(Str601 *d, uint8_t c)
{
    static const uint8_t kHead[] = {'R', 'A', 'A', 'A', 'A', kDC3};
    if (c == kHead[d->counter]) {
        if (++d->counter < sizeof kHead) return;
        d->rx = kData;
        d->counter = 0;
        d->expected = d->letter == 'b' || d->letter == 't' ? 4 : 1;
        memset(d->data, 0, sizeof d->data);
        return;
    }
    d->counter = c == 'R' ? 1 : 0;
}

void byte(TUNER *t, uint8_t c)
{
    Str601 *d = dataOf(t);
    switch (d->rx) {
    case kUnsynced:
        // DC1 answers the synchronising byte: the next command may go, or
        // the 10 s deadline would unsynchronise the receiver again.
        if (c == kDC1) {
            d->rx = kHeader;
            d->counter = 0;
            _TUNER_CALL_HOOK(t, TUNER_H_ONLINE, 0);
        }
        t->awaitingReply = 0;
        return;
    case kHeader: header(d, c); return;
    default:
        if (d->counter < d->expected) {
            d->data[d->counter++] = c;
            return;
        }
        d->rx = kHeader;
        d->counter = 0;
        if (c == kDC1) reply(t);
        else header(d, c);
        return;
    }
}

uint32_t driver(TUNER *t, uint32_t message, uintptr_t argument)
{
    if (message == TUNER_M_OPEN) {
        t->data = new (std::nothrow) Str601;
        t->paramMask = kParamMask;
    }
    Str601 *d = dataOf(t);
    if (!d) return 0;
    switch (message) {
    case TUNER_M_IDLE: idle(t); break;
    case TUNER_M_TIMEOUT:
        _TUNER_ERROR(t, "Tuner timed out!");
        d->rx = kUnsynced;
        break;
    case TUNER_M_WRITTEN: {
        const auto *f = reinterpret_cast<const uint8_t *>(argument);
        if (f) d->letter = f[1];
        break;
    }
    case TUNER_M_RECEIVED: {
        const TUNER_BYTES b = _TUNER_RECEIVED(argument);
        for (uint32_t i = 0; i < b.n; i++) byte(t, b.p[i]);
        break;
    }
    case TUNER_M_TUNE: return tune(t, reinterpret_cast<const TUNER_PARAMS *>(argument));
    default: break;
    }
    return 1;
}

}  // namespace

extern const TUNER_MAKE gcTUNER_MAKE_STR601 = {
    .name = "STR601",
    .type = TUNER_TYPE_STR601,
    .driver = driver,
    .close = _TUNER_DISPOSE<Str601>,
};
