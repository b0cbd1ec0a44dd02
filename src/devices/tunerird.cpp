/*
 * tunerird.cpp -- the IRD2600 receiver (type 7): command lines ending in
 * CR, replies as "key: value" lines.
 *
 * Every line sent and every key received is queued as a core message
 * (locations "IRD>>" and "IRD<<", level 2); received text goes in as the
 * message's text, never as a format. The idle asks the status report;
 * a tuning is reached when the report's last line (the video mode) comes
 * with hardware, operation, bit stream and video all good.
 */
#include <cstdio>
#include <string>

#include "core/msgqueue.h"
#include "core/strings.h"
#include "devices/tunerdrv.h"

namespace {
enum : uint32_t {
    kHardware = 1,
    kOperation = 2,
    kBitstream = 4,
    kVideo = 8,
    kAllBits = 15,
};

struct Ird {
    TUNER_TEXT key{"", TUNER_READ_MAX}, value{"", TUNER_READ_MAX};
    uint8_t inValue = 0;
    uint32_t bits = kAllBits;   // a set bit: not reported good yet
};

Ird *dataOf(TUNER *t) { return static_cast<Ird *>(t->data); }

void send(TUNER *t, const std::string &s)
{
    CP_CORE_MESSAGEC(s.c_str(), 0, "", "IRD>>", 0, CP_MSG_LEVEL_2);
    _TUNER_DRV_WRITE_TEXT(t, s + "\r", 0);
}

std::string format(const char *fmt, unsigned v)
{
    char b[64];
    snprintf(b, sizeof b, fmt, v);
    return b;
}

// The name's printable characters (no line end can reach the receiver).
std::string printable(const uint8_t *pstr)
{
    std::string s;
    for (uint32_t i = 1; i <= pstr[0] && i <= TUNER_NAME_MAX; i++)
        if (pstr[i] >= 0x20 && pstr[i] != 0x7F) s += char(pstr[i]);
    return s;
}

const char *const kFecText[] = {"AUTO", "R12", "R23", "R34", "R56", "R78"};

void tune(TUNER *t, const TUNER_PARAMS *p)
{
    dataOf(t)->bits = kAllBits;
    if (p->fields & TUNER_F_TUNING) {
        if (p->fields & TUNER_F_LNB_FREQUENCY) send(t, format("FEND LNOS %u", p->lnbFrequency / 1000));
        else send(t, "FEND LNOS UNVR");
        if (p->fields & TUNER_F_LNB_POWER) send(t, format("FEND LNBP %2X", p->lnbPower));
        if (p->fields & TUNER_F_FEC) send(t, std::string("FEND VTRB ") + kFecText[p->fec <= 5 ? p->fec : 0]);
        send(t, format("FEND TUNF %u", p->frequency / 1000));
        if (!(p->fields & TUNER_F_INVERSION)) send(t, "FEND SPCT AUTO");
        else send(t, p->inversion ? "FEND SPCT INVR" : "FEND SPCT NRML");
        send(t, "FEND TUNF LSCN");
    }
    if (p->fields & TUNER_F_NAME) send(t, "RSTP " + printable(p->name));
    else if (p->fields & TUNER_F_SERVICE) send(t, format("SRVC %X", p->service));
}

void setBit(Ird *d, uint32_t bit, bool good)
{
    if (good) d->bits &= ~bit;
    else d->bits |= bit;
}

void line(TUNER *t)
{
    Ird *d = dataOf(t);
    const std::string &k = d->key.s, &v = d->value.s;
    if (!k.empty()) CP_CORE_MESSAGEC(k.c_str(), 0, v.c_str(), "IRD<<", 0, CP_MSG_LEVEL_2);
    if (!v.empty()) {
        if (_TUNER_HAS_PREFIX(k, "SIGNALquality")) {
            d->bits = kAllBits;
        } else if (_TUNER_HAS_PREFIX(k, "HARDWAREstatus")) {
            setBit(d, kHardware, _TUNER_HAS_PREFIX(v, "ALLOK"));
        } else if (_TUNER_HAS_PREFIX(k, "OPERATIONstatus")) {
            setBit(d, kOperation, _TUNER_HAS_PREFIX(v, "DECODING"));
        } else if (_TUNER_HAS_PREFIX(k, "BITSTREAMstatus")) {
            setBit(d, kBitstream, _TUNER_HAS_PREFIX(v, "ALLOK"));
        } else if (_TUNER_HAS_PREFIX(k, "VIDEOoperationmode")) {
            setBit(d, kVideo, _TUNER_HAS_PREFIX(v, "PLAY"));
            if (t->tunePending && !d->bits) _TUNER_CALL_HOOK(t, TUNER_H_TUNED, 0);
        }
    }
    t->awaitingReply = 0;
}

void received(TUNER *t, uintptr_t argument)
{
    Ird *d = dataOf(t);
    const TUNER_BYTES b = _TUNER_RECEIVED(argument);
    for (uint32_t i = 0; i < b.n; i++) {
        const char c = char(b.p[i]);
        if (c == '\r' || c == '\n') {
            if (!d->key.s.empty() || !d->value.s.empty()) line(t);
            d->key.s.clear();
            d->value.s.clear();
            d->inValue = 0;
        } else if (c == ':') {
            d->inValue = 1;
        } else if (c != ' ') {
            (d->inValue ? d->value : d->key).add(c);
        }
    }
}

const TUNER_DRV_STEPS<Ird> kSteps = {
    .opened = nullptr,
    .idle = [](TUNER *t) { send(t, "FSTA MSTA"); },
    .silence = nullptr,
    .received = received,
    .tune = tune,
};

uint32_t driver(TUNER *t, uint32_t message, uintptr_t argument) { return _TUNER_DRV_DRIVE(kSteps, t, message, argument); }

}  // namespace

extern const TUNER_MAKE gcTUNER_MAKE_IRD2600 = {
    .name = "IRD2600",
    .type = TUNER_TYPE_IRD2600,
    .driver = driver,
    .close = _TUNER_DISPOSE<Ird>,
};
