/*
 * tuneralteia.cpp -- the Alteia receiver (type 5): text commands over the
 * receiver's pipe.
 *
 * Frame: "\000:" command ["=" value] "_$", two lower-case hex digits of
 * the 8-bit sum of every character before the "$", CR. Replies are lines
 * (CR or LF) of fields ending at "_" or ";", each KEY=VALUE. The service
 * goes out as a triple "NNNNN,NNNNN,SSSSS" whose first two numbers are
 * those the receiver last reported.
 */
#include <cstdio>
#include <cstring>
#include <strings.h>
#include <new>
#include <string>

#include "core/strings.h"
#include "devices/tunerdrv.h"

namespace {
constexpr uint32_t kTuneSeconds = 10;
constexpr size_t kTripleLength = 17;
constexpr size_t kPrefixLength = 12;

struct Alteia {
    uint32_t tuneTimer = 0;
    TUNER_TEXT line{"", TUNER_READ_MAX};
    std::string prefix;   // the service triple's first 12 characters
};

Alteia *dataOf(TUNER *t) { return static_cast<Alteia *>(t->data); }

void write(TUNER *t, const char *command, const std::string *value)
{
    std::string f = "\\000:";
    f += command;
    if (value) f += "=" + *value;
    f += "_";
    uint8_t sum = 0;
    for (char c : f) sum = uint8_t(sum + uint8_t(c));
    char hex[4];
    snprintf(hex, sizeof hex, "%02x", sum);
    f += "$";
    f += hex;
    f += "\r";
    _TUNER_DRV_WRITE_TEXT(t, f, 0);
}

void write(TUNER *t, const char *command, const std::string &value) { write(t, command, &value); }

std::string triple(const std::string &prefix, uint32_t service)
{
    const std::string digits = std::to_string(service);
    std::string s = prefix;
    while (s.size() + digits.size() < kTripleLength) s += '0';
    if (s.size() > 5) s[5] = ',';
    if (s.size() > 11) s[11] = ',';
    return s + digits;
}

void tune(TUNER *t, const TUNER_PARAMS *p)
{
    Alteia *d = dataOf(t);
    write(t, "TUN;FRQ", std::to_string(p->frequency / 125));
    write(t, "TUN;LNB", std::to_string(p->lnbFrequency / 125));
    write(t, "DTV;INS", p->inversion ? "IBA" : "BAS");
    if (const char *rate = _TUNER_FEC_TEXT(p->fec)) write(t, "DEM;FEC", rate);
    write(t, "DEM;SYM", std::to_string(uint64_t(p->symbolRate) * 10));
    write(t, "SER;SID", triple(d->prefix, p->service));
    _TUNER_SET_TIMER(&d->tuneTimer, kTuneSeconds);
}

void idle(TUNER *t)
{
    Alteia *d = dataOf(t);
    if (t->tunePending) {
        const TUNER_PARAMS &c = t->current, &w = t->wanted;
        if (_TUNER_TIMER_RAN_OUT(d->tuneTimer)) {
            _TUNER_CALL_HOOK(t, TUNER_H_FAILED, 0);
        } else if (c.frequency == w.frequency && c.lnbFrequency == w.lnbFrequency && c.fec == w.fec &&
                   c.inversion == w.inversion && c.symbolRate == w.symbolRate && c.service == w.service) {
            _TUNER_CALL_HOOK(t, TUNER_H_TUNED, 0);
        }
    }
    write(t, "TUN;SRQ", nullptr);
    write(t, "DEM;SRQ", nullptr);
    write(t, "DTV;SRQ", nullptr);
}

void field(TUNER *t, const std::string &f)
{
    const size_t eq = f.find('=');
    if (eq == std::string::npos) return;
    const std::string key = f.substr(0, eq), value = f.substr(eq + 1);
    TUNER_PARAMS &c = t->current;
    if (strcasecmp(key.c_str(), "INS") == 0) {
        c.inversion = !value.empty() && value[0] == 'I';
    } else if (strcasecmp(key.c_str(), "FEC") == 0) {
        c.fec = _TUNER_FEC_OF_TEXT(value, c.fec);
    } else if (strcasecmp(key.c_str(), "FRQ") == 0) {
        c.frequency = uint32_t(uint64_t(_TUNER_DECIMAL(value)) * 125);
    } else if (strcasecmp(key.c_str(), "LNB") == 0) {
        c.lnbFrequency = uint32_t(uint64_t(_TUNER_DECIMAL(value)) * 125);
    } else if (strcasecmp(key.c_str(), "SYM") == 0) {
        c.symbolRate = _TUNER_DECIMAL(value) / 10;
    } else if (strcasecmp(key.c_str(), "SID") == 0 && value.size() >= kPrefixLength + 5) {
        dataOf(t)->prefix = value.substr(0, kPrefixLength);
        c.service = _TUNER_DECIMAL(value.substr(kPrefixLength, 5));
    }
}

void line(TUNER *t, const std::string &l)
{
    size_t at = 0;
    while (at <= l.size()) {
        const size_t end = l.find_first_of("_;", at);
        field(t, l.substr(at, end == std::string::npos ? std::string::npos : end - at));
        if (end == std::string::npos) break;
        at = end + 1;
    }
    t->awaitingReply = 0;
}

void received(TUNER *t, uintptr_t argument)
{
    Alteia *d = dataOf(t);
    const TUNER_BYTES b = _TUNER_RECEIVED(argument);
    for (uint32_t i = 0; i < b.n; i++) {
        const uint8_t c = b.p[i];
        if (c == '\r' || c == '\n') {
            _TUNER_CALL_HOOK(t, TUNER_H_ONLINE, 0);
            if (!d->line.s.empty()) {
                const std::string l = d->line.s;
                d->line.s.clear();
                line(t, l);
            }
        } else if (c) {
            d->line.add(char(c));
        }
    }
}

uint32_t driver(TUNER *t, uint32_t message, uintptr_t argument)
{
    switch (message) {
    case TUNER_M_OPEN:
        t->data = new (std::nothrow) Alteia;
        break;
    case TUNER_M_IDLE:
        if (t->data) idle(t);
        break;
    case TUNER_M_TIMEOUT: t->tunePending = 0; break;
    case TUNER_M_RECEIVED:
        if (t->data) received(t, argument);
        break;
    case TUNER_M_TUNE:
        if (!t->data) return 0;
        tune(t, reinterpret_cast<const TUNER_PARAMS *>(argument));
        break;
    default: break;
    }
    return 1;
}

}  // namespace

extern const TUNER_MAKE gcTUNER_MAKE_ALTEIA = {
    .name = "Alteia",
    .type = TUNER_TYPE_ALTEIA,
    .driver = driver,
    .close = _TUNER_DISPOSE<Alteia>,
};
