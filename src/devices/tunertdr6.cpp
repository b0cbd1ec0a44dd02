/*
 * tunertdr6.cpp -- the TDR6 receiver (type 4): command lines ending in LF,
 * replies as lines and a ">" prompt.
 *
 * Phase 0 waits for the first prompt (a bare LF a pass), then sets the
 * input and automatic selection up; phase 1 polls code rate, data rate,
 * LNB and RF frequency and the three locks, and asks the programme while
 * transport and demodulator are locked. A tuning sends the programme once
 * the front end matches and every lock is set; the programme reported
 * back completes it.
 */
#include <cstdlib>
#include <string>

#include "devices/tunerdrv.h"

namespace {
constexpr uint32_t kTuneSeconds = 10;
constexpr uint32_t kSymbolRateSlack = 10;

struct Tdr6 {
    uint32_t phase = 0;
    uint16_t step = 0;   // phase 0: a prompt was seen; phase 1: the poll step
    uint8_t transport = 0, demod = 0, decoder = 0;
    uint32_t dataRate = 0;
    TUNER_TEXT line{"", TUNER_READ_MAX};
    uint32_t tuneTimer = 0;
    uint8_t programmeSent = 0;
};

Tdr6 *dataOf(TUNER *t) { return static_cast<Tdr6 *>(t->data); }

void send(TUNER *t, const std::string &s) { _TUNER_DRV_WRITE_TEXT(t, s + "\n", 0); }

const char *fecText(uint16_t fec)
{
    switch (fec) {
    case 1: return "1/2";
    case 2: return "2/3";
    case 3: return "3/4";
    case 5: return "7/8";
    default: return "5/6";
    }
}

void tune(TUNER *t, const TUNER_PARAMS *p)
{
    Tdr6 *d = dataOf(t);
    send(t, std::string("QDA CR ") + fecText(p->fec));
    send(t, "QDA DR " + std::to_string(TUNER_SYMRATE_2_BANDWIDTH(p->symbolRate, p->fec)));
    send(t, "QDA LO " + std::to_string(p->lnbFrequency / 1000));
    send(t, "QDA RF " + std::to_string(p->frequency / 1000));
    d->transport = d->demod = d->decoder = 0;
    d->programmeSent = 0;
    _TUNER_SET_TIMER(&d->tuneTimer, kTuneSeconds);
}

const char *const kPolls[] = {nullptr,          "QDA CR",           "QDA DR",           "QDA LO", "QDA RF",
                              "QDA LOCK DEMOD", "QDA LOCK DECODER", "DC LOCK TRANSPORT"};
constexpr uint16_t kProgrammeStep = 8;

void idle(TUNER *t)
{
    Tdr6 *d = dataOf(t);
    if (t->tunePending && _TUNER_TIMER_RAN_OUT(d->tuneTimer)) _TUNER_CALL_HOOK(t, TUNER_H_FAILED, 0);
    if (d->phase == 0) {
        if (!d->step) {
            send(t, "");
            return;
        }
        send(t, "DC INPUT RF_A");
        send(t, "DC AUTOSEL ON");
        d->phase = 1;
        d->step = 0;
        return;
    }
    d->step++;
    if (d->step < kProgrammeStep) {
        send(t, kPolls[d->step]);
    } else if (d->step == kProgrammeStep && d->transport && d->demod) {
        send(t, "DC PROG");
    } else {
        d->step = 0;
    }
}

uint32_t numberAt(const std::string &l, size_t at) { return at < l.size() ? _TUNER_DECIMAL(l.substr(at)) : 0; }

void line(TUNER *t, const std::string &l)
{
    Tdr6 *d = dataOf(t);
    TUNER_PARAMS &c = t->current;
    if (_TUNER_HAS_PREFIX(l, "DC LOCK TRANSPORT LOCKED")) d->transport = 1;
    else if (_TUNER_HAS_PREFIX(l, "QDA LOCK DEMOD LOCKED")) d->demod = 1;
    else if (_TUNER_HAS_PREFIX(l, "QDA LOCK DECODER LOCKED")) d->decoder = 1;
    else if (_TUNER_HAS_PREFIX(l, "DC LOCK TRANSPORT UNLOCKED")) d->transport = 0;
    else if (_TUNER_HAS_PREFIX(l, "QDA LOCK DEMOD UNLOCKED")) d->demod = 0;
    else if (_TUNER_HAS_PREFIX(l, "QDA LOCK DECODER UNLOCKED")) d->decoder = 0;
    else if (_TUNER_HAS_PREFIX(l, "DC PROG")) c.service = l.size() > 8 && l[8] == '?' ? 0 : numberAt(l, 8);
    else if (_TUNER_HAS_PREFIX(l, "QDA CR")) {
        if (l.size() > 7) {
            switch (l[7]) {
            case '1': c.fec = 1; break;
            case '2': c.fec = 2; break;
            case '3': c.fec = 3; break;
            case '5': c.fec = 4; break;
            case '7': c.fec = 5; break;
            default: break;
            }
        }
        c.symbolRate = TUNER_BANDWIDTH_2_SYMRATE(d->dataRate, c.fec);
    } else if (_TUNER_HAS_PREFIX(l, "QDA DR")) {
        d->dataRate = numberAt(l, 7);
        c.symbolRate = TUNER_BANDWIDTH_2_SYMRATE(d->dataRate, c.fec);
    } else if (_TUNER_HAS_PREFIX(l, "QDA LO")) {
        c.lnbFrequency = uint32_t(uint64_t(numberAt(l, 7)) * 1000);
    } else if (_TUNER_HAS_PREFIX(l, "QDA RF")) {
        c.frequency = uint32_t(uint64_t(numberAt(l, 7)) * 1000);
    }
    if (!t->tunePending) return;
    const TUNER_PARAMS &w = t->wanted;
    if (!d->programmeSent) {
        const uint32_t apart = c.symbolRate > w.symbolRate ? c.symbolRate - w.symbolRate : w.symbolRate - c.symbolRate;
        if (c.fec == w.fec && apart < kSymbolRateSlack && c.lnbFrequency == w.lnbFrequency &&
            c.frequency == w.frequency && d->transport && d->demod && d->decoder) {
            send(t, "DC PROG " + std::to_string(w.service));
            d->programmeSent = 1;
        }
    } else if (c.service == w.service) {
        _TUNER_CALL_HOOK(t, TUNER_H_TUNED, 0);
    }
}

void received(TUNER *t, uintptr_t argument)
{
    Tdr6 *d = dataOf(t);
    const TUNER_BYTES b = _TUNER_RECEIVED(argument);
    for (uint32_t i = 0; i < b.n; i++) {
        const char c = char(b.p[i]);
        if (c == '\r' || c == '\n') {
            if (!d->line.s.empty()) {
                const std::string l = d->line.s;
                d->line.s.clear();
                line(t, l);
            }
        } else if (c == '>') {
            t->awaitingReply = 0;
            _TUNER_CALL_HOOK(t, TUNER_H_ONLINE, 0);
            if (d->phase == 0) d->step = 1;
        } else if (c) {
            d->line.add(c);
        }
    }
}

void silence(Tdr6 *d)
{
    d->line.s.clear();
    d->programmeSent = 0;
    d->phase = 0;
    d->step = 0;
}

const TUNER_DRV_STEPS<Tdr6> kSteps = {
    .opened = nullptr,
    .idle = idle,
    .silence = silence,
    .received = received,
    .tune = tune,
};

uint32_t driver(TUNER *t, uint32_t message, uintptr_t argument) { return _TUNER_DRV_DRIVE(kSteps, t, message, argument); }

}  // namespace

extern const TUNER_MAKE gcTUNER_MAKE_TDR6 = {
    .name = "TDR6",
    .type = TUNER_TYPE_TDR6,
    .driver = driver,
    .close = _TUNER_DISPOSE<Tdr6>,
};
