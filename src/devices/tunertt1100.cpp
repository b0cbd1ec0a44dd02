/*
 * tunertt1100.cpp -- the TT1100 receiver (type 3), reached by SNMP instead
 * of a pipe.
 *
 * Six integer variables read and set (templates whose final "x" is the
 * index): LNB frequency / 100, frequency / 100, symbol rate, inner code
 * (1 1/2, 2 2/3, 3 3/4, 5 5/6, 7 7/8), inversion (2 inverted, 1 normal)
 * and service. A tuning is one SET of all six; a GET polls every 5 s
 * (at once while a tuning waits for its read-back); a read-back that
 * matches confirms the tuning, which is reported 2 s later; one that does
 * not fails it at once. The community word is the receiver's setting
 * ("<name> SNMP", default "private").
 */
#include <cstring>
#include <new>

#include "core/strings.h"
#include "devices/snmp.h"
#include "devices/tunerdrv.h"

namespace {
constexpr uint32_t kParamMask = 0x1207;
constexpr uint32_t kPollSeconds = 5;
constexpr uint32_t kConfirmSeconds = 2;

const char *const gTT1100_TUN_LNC_FREQ = ".1.3.6.1.4.1.1773.1.3.1.1.3.2";
const char *const gTT1100_TUN_FREQUENCY = ".1.3.6.1.4.1.1773.1.3.1.1.4.2";
const char *const gTT1100_TUN_SYMBOL_RATE = ".1.3.6.1.4.1.1773.1.3.1.1.5.2";
const char *const gTT1100_TUN_INNER_CODE = ".1.3.6.1.4.1.1773.1.3.1.1.6.2";
const char *const gTT1100_TUN_INVERT = ".1.3.6.1.4.1.1773.1.3.1.1.11.2";
const char *const gTT1100_DMX_SERVICE = ".1.3.6.1.4.1.1773.1.3.8.2.1.1.4.3.1";

// The poll's order.
enum : uint32_t { kFrequency, kLnb, kSymbolRate, kInnerCode, kInvert, kService, kCount };
const char *const kPollOids[kCount] = {gTT1100_TUN_FREQUENCY,  gTT1100_TUN_LNC_FREQ, gTT1100_TUN_SYMBOL_RATE,
                                       gTT1100_TUN_INNER_CODE, gTT1100_TUN_INVERT,   gTT1100_DMX_SERVICE};

struct Tt1100 {
    SNMP_MGR *mgr = nullptr;
    uint32_t timer = 0;
    uint8_t confirmed = 0;
};

Tt1100 *dataOf(TUNER *t) { return static_cast<Tt1100 *>(t->data); }

int32_t innerCode(uint16_t fec) { return fec == 4 ? 5 : fec == 5 ? 7 : fec; }

uint16_t fecOf(int32_t code)
{
    if (code > 6) code--;
    if (code > 4) code--;
    return uint16_t(code < 0 ? 0 : code);
}

// A list of the variables, with values for a SET.
SNMP_VARLIST *listOf(const char *const *oids, const int32_t *values)
{
    SNMP_VARLIST *l = SNMP_VARLIST_NEW();
    if (!l) return nullptr;
    for (uint32_t i = 0; i < kCount; i++) {
        SNMP_VAR *v = SNMP_VAR_NEW(oids[i], values ? SNMP_TYPE_INTEGER : SNMP_TYPE_NONE, values ? &values[i] : nullptr);
        if (!SNMP_VARLIST_ADD(l, &v, 1)) {
            SNMP_VARLIST_DISPOSE(&l);
            return nullptr;
        }
    }
    return l;
}

// A GET that cannot even go out fails as an unanswered one does.
void poll(TUNER *t)
{
    SNMP_VARLIST *l = listOf(kPollOids, nullptr);
    const int32_t sent = l ? SNMP_MGR_GET(dataOf(t)->mgr, l) : 0;
    SNMP_VARLIST_DISPOSE(&l);
    if (!sent) _TUNER_CALL_HOOK(t, TUNER_H_OFFLINE, 0);
}

uint32_t tune(TUNER *t, const TUNER_PARAMS *p)
{
    Tt1100 *d = dataOf(t);
    const char *const oids[kCount] = {gTT1100_TUN_LNC_FREQ,   gTT1100_TUN_FREQUENCY, gTT1100_TUN_SYMBOL_RATE,
                                      gTT1100_TUN_INNER_CODE, gTT1100_TUN_INVERT,    gTT1100_DMX_SERVICE};
    const int32_t values[kCount] = {int32_t(p->lnbFrequency / 100), int32_t(p->frequency / 100),
                                    int32_t(p->symbolRate),          innerCode(p->fec),
                                    p->inversion ? 2 : 1,            int32_t(p->service)};
    SNMP_VARLIST *l = listOf(oids, values);
    const int32_t r = l ? SNMP_MGR_SET(d->mgr, l) : 0;
    SNMP_VARLIST_DISPOSE(&l);
    if (r) d->confirmed = 0;
    return r ? 1 : 0;
}

void answered(SNMP_MGR *, int32_t op, int32_t result, SNMP_VARLIST *list, uintptr_t refcon)
{
    auto *t = reinterpret_cast<TUNER *>(refcon);
    Tt1100 *d = dataOf(t);
    if (op == SNMP_OP_SET) {
        if (result != SNMP_R_OK) _TUNER_CALL_HOOK(t, TUNER_H_FAILED, 0);
        return;
    }
    int32_t v[kCount] = {};
    bool read = result == SNMP_R_OK;
    for (uint32_t i = 0; read && i < kCount; i++) read = SNMP_VARLIST_GETVAL(list, i, SNMP_TYPE_INTEGER, &v[i]);
    if (!read) {
        _TUNER_CALL_HOOK(t, TUNER_H_OFFLINE, 0);
        return;
    }
    _TUNER_CALL_HOOK(t, TUNER_H_ONLINE, 0);
    TUNER_PARAMS &c = t->current;
    c.frequency = uint32_t(v[kFrequency]) * 100;
    c.lnbFrequency = uint32_t(v[kLnb]) * 100;
    c.symbolRate = uint32_t(v[kSymbolRate]);
    c.fec = fecOf(v[kInnerCode]);
    c.inversion = v[kInvert] == 2 ? 1 : 0;
    c.service = uint32_t(v[kService]);
    if (!t->tunePending) return;
    const TUNER_PARAMS &w = t->wanted;
    if (c.frequency == w.frequency && c.lnbFrequency == w.lnbFrequency && c.symbolRate == w.symbolRate &&
        c.fec == w.fec && c.inversion == (w.inversion ? 1 : 0) && c.service == w.service) {
        d->confirmed = 1;
        _TUNER_SET_TIMER(&d->timer, kConfirmSeconds);
    } else {
        _TUNER_CALL_HOOK(t, TUNER_H_FAILED, 0);
    }
}

void idle(TUNER *t)
{
    Tt1100 *d = dataOf(t);
    SNMP_MGR_IDLE(d->mgr);
    if (SNMP_MGR_BUSY(d->mgr)) return;
    if (!t->tunePending) {
        if (_TUNER_TIMER_RAN_OUT(d->timer)) {
            poll(t);
            _TUNER_SET_TIMER(&d->timer, kPollSeconds);
        }
    } else if (!d->confirmed) {
        poll(t);
    } else if (_TUNER_TIMER_RAN_OUT(d->timer)) {
        _TUNER_CALL_HOOK(t, TUNER_H_TUNED, 0);
    }
}

// A receiver whose manager could not be made stays closed: no tuning is
// taken and nothing is polled.
void open(TUNER *t)
{
    t->paramMask = kParamMask;
    auto *d = new (std::nothrow) Tt1100;
    if (!d) return;
    t->data = d;
    uint8_t community[256];
    TUNER_SNMP_COMMUNITY(t->setup.name, community);
    d->mgr = SNMP_MGR_NEW(&t->setup.address, community, answered, reinterpret_cast<uintptr_t>(t));
    explicit_bzero(community, sizeof community);   // the word stays in the session only
    if (!d->mgr) return;
    d->timer = 0;
    t->state = TUNER_S_READY;
}

uint32_t driver(TUNER *t, uint32_t message, uintptr_t argument)
{
    if (message == TUNER_M_OPEN) {
        open(t);
        return 1;
    }
    Tt1100 *d = dataOf(t);
    if (!d || !d->mgr) return 0;
    switch (message) {
    case TUNER_M_IDLE: idle(t); break;
    case TUNER_M_TUNE: return tune(t, reinterpret_cast<const TUNER_PARAMS *>(argument));
    default: break;
    }
    return 1;
}

void dispose(TUNER *t)
{
    Tt1100 *d = dataOf(t);
    if (!d) return;
    SNMP_MGR_DISPOSE(&d->mgr);
    delete d;
    t->data = nullptr;
}
}  // namespace

extern const TUNER_MAKE gcTUNER_MAKE_TT1100 = {
    .name = "TT1100",
    .type = TUNER_TYPE_TT1100,
    .driver = driver,
    .close = dispose,
};
