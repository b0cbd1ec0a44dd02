/*
 * tunerntc.cpp -- the Newtec 2197 receiver (type 6): keywords over the
 * receiver's pipe.
 *
 * Frame: 0x81 "{" key ["=" value] "}", 10 ticks before the next. Replies
 * are keywords "{" key "=" value "}" (each byte's low 7 bits); a blank in
 * a key or value starts a stretch skipped up to the next ">". The idle
 * asks one keyword a pass ("Bst", the status, only while tuning).
 */
#include <cstdio>
#include <cstring>
#include <strings.h>
#include <string>

#include "devices/tunerdrv.h"

namespace {
constexpr uint32_t kTuneSeconds = 30;
constexpr uint16_t kWait = 10;
constexpr uint32_t kTextMax = 63;

enum : uint32_t { kOutside = 0, kInKey = 1, kInValue = 2 };

struct Newtec {
    uint32_t tuneTimer = 0;
    uint32_t state = kOutside;
    uint16_t step = 0;
    TUNER_TEXT key{"", kTextMax}, value{"", kTextMax};
    uint8_t skipNextPoll = 0;
    uint8_t skipping = 0;
    uint8_t statusOk = 0;
};

Newtec *dataOf(TUNER *t) { return static_cast<Newtec *>(t->data); }

void write(TUNER *t, const char *key, const std::string *value)
{
    std::string f = "\x81{";
    f += key;
    if (value) f += "=" + *value;
    f += "}";
    _TUNER_DRV_WRITE_TEXT(t, f, kWait);
}
void write(TUNER *t, const char *key, const std::string &value) { write(t, key, &value); }

std::string padded(uint64_t v, int width)
{
    char b[32];
    snprintf(b, sizeof b, "%0*llu", width, static_cast<unsigned long long>(v));
    return b;
}

const char *const kModText[] = {nullptr, "Qpsk", "Epsk", "Sqam"};

// Symbol rate as five digits, a point and two (a rate of 100000 and more
// keeps all its digits before the point).
std::string symbolRate(uint32_t rate)
{
    const std::string s = padded(uint64_t(rate) * 100, 7);
    return s.substr(0, s.size() - 2) + "." + s.substr(s.size() - 2);
}

void tune(TUNER *t, const TUNER_PARAMS *p)
{
    Newtec *d = dataOf(t);
    d->statusOk = 0;
    write(t, "Srpd", "Psi");
    write(t, "LNos", padded(p->lnbFrequency / 1000, 5));
    write(t, "LNBp", padded(p->lnbPower, 2));
    write(t, "Tfrq", padded(p->frequency, 8));
    write(t, "IQP", p->inversion ? "Invr" : "Nrml");
    if (p->modulation >= 1 && p->modulation <= 3) write(t, "Dsmd", kModText[p->modulation]);
    if (const char *rate = _TUNER_FEC_TEXT(p->fec)) write(t, "Vitr", rate);
    write(t, "Sfrq", symbolRate(p->symbolRate));
    char srvc[8];
    snprintf(srvc, sizeof srvc, "%04X", unsigned(p->service & 0xFFFF));
    write(t, "Srvc", srvc);
    _TUNER_SET_TIMER(&d->tuneTimer, kTuneSeconds);
}

const char *const kPolls[] = {nullptr, "Dsmd", "Tfrq", "LNos", "LNBp", "IQP", "Vitr", "Sfrq", "Pst", "Uhst", "Bst"};
constexpr uint16_t kStatusStep = 10;

void idle(TUNER *t)
{
    Newtec *d = dataOf(t);
    if (t->tunePending) {
        const TUNER_PARAMS &c = t->current, &w = t->wanted;
        if (_TUNER_TIMER_RAN_OUT(d->tuneTimer)) {
            _TUNER_CALL_HOOK(t, TUNER_H_FAILED, 0);
        } else if (d->statusOk && c.lnbFrequency == w.lnbFrequency && c.lnbPower == w.lnbPower &&
                   c.inversion == w.inversion && c.modulation == w.modulation && c.fec == w.fec &&
                   c.symbolRate == w.symbolRate && c.service == w.service) {
            _TUNER_CALL_HOOK(t, TUNER_H_TUNED, 0);
        }
    }
    if (d->skipNextPoll) {
        d->skipNextPoll = 0;
        return;
    }
    d->step++;
    if (d->step >= kStatusStep + (t->tunePending ? 1 : 0)) {
        d->step = 0;
        return;
    }
    write(t, kPolls[d->step], "?");
}

bool is(const std::string &a, const char *b) { return strcasecmp(a.c_str(), b) == 0; }

void keyword(TUNER *t)
{
    Newtec *d = dataOf(t);
    const std::string &k = d->key.s, &v = d->value.s;
    TUNER_PARAMS &c = t->current;
    _TUNER_CALL_HOOK(t, TUNER_H_ONLINE, 0);
    if (is(k, "Ack")) {
        if (!is(v, "OK")) _TUNER_CALL_HOOK(t, TUNER_H_FAILED, 0);
    } else if (is(k, "Tfrq")) {
        c.frequency = _TUNER_DECIMAL(v);
    } else if (is(k, "LNos")) {
        c.lnbFrequency = uint32_t(uint64_t(_TUNER_DECIMAL(v)) * 1000);
    } else if (is(k, "LNBp")) {
        c.lnbPower = _TUNER_DECIMAL(v);
    } else if (is(k, "Dsmd")) {
        for (uint16_t i = 1; i <= 3; i++)
            if (is(v, kModText[i])) c.modulation = i;
    } else if (is(k, "IQP")) {
        if (is(v, "Nrml")) c.inversion = 0;
        else if (is(v, "Invr")) c.inversion = 1;
    } else if (is(k, "Vitr")) {
        c.fec = _TUNER_FEC_OF_TEXT(v, c.fec);
    } else if (is(k, "Sfrq")) {
        c.symbolRate = _TUNER_DECIMAL(v);
    } else if (is(k, "Pst")) {
        c.service = is(v, "Act") ? t->wanted.service : 0;
    } else if (is(k, "Bst")) {
        d->statusOk = is(v, "OK");
    }
}

void received(TUNER *t, uintptr_t argument)
{
    Newtec *d = dataOf(t);
    const TUNER_BYTES b = _TUNER_RECEIVED(argument);
    for (uint32_t i = 0; i < b.n; i++) {
        const char c = char(b.p[i] & 0x7F);
        if (d->state == kOutside) {
            if (c == '{') {
                d->key.s.clear();
                d->value.s.clear();
                d->skipping = 0;
                d->state = kInKey;
            }
            continue;
        }
        if (d->skipping) {
            if (c == '>') d->skipping = 0;
            continue;
        }
        if (c == ' ') {
            d->skipping = 1;
        } else if (d->state == kInKey && c == '=') {
            d->state = kInValue;
        } else if (c == '}') {
            // A keyword without a value ends here too, so that the next
            // one starts clean.
            keyword(t);
            d->state = kOutside;
            t->awaitingReply = 0;
        } else {
            (d->state == kInKey ? d->key : d->value).add(c);
        }
    }
}

void silence(Newtec *d)
{
    d->skipNextPoll = 1;
    d->state = kOutside;
    d->skipping = 0;
}

const TUNER_DRV_STEPS<Newtec> kSteps = {
    .opened = [](Newtec *d) { d->skipNextPoll = 1; },
    .idle = idle,
    .silence = silence,
    .received = received,
    .tune = tune,
};

uint32_t driver(TUNER *t, uint32_t message, uintptr_t argument) { return _TUNER_DRV_DRIVE(kSteps, t, message, argument); }

}  // namespace

extern const TUNER_MAKE gcTUNER_MAKE_NTC2197 = {
    .name = "Newtec 2197",
    .type = TUNER_TYPE_NTC2197,
    .driver = driver,
    .close = _TUNER_DISPOSE<Newtec>,
};
