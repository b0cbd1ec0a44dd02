// libFuzzer target: a device's bytes read by the serial protocol engine.
// The first byte picks the framing, the role and trace; the rest arrives in reads
// whose lengths the input gives, between them a controller's command sent
// (and sent again once a deadline passes) and a device side answering each
// frame from inside its handler.
#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <iterator>

#include "comm/pipe.h"
#include "devices/stdp.h"
#include "fuzz_pipe.h"
#include "platform/ticks.h"

namespace {
constexpr uint32_t kJob = 0x66757A7A;   // 'fuzz'
constexpr uint32_t kTypes[] = {STDP_TYPE_VSR,     STDP_TYPE_VTR,  STDP_TYPE_VDCP, STDP_TYPE_PROBEL6,
                               STDP_TYPE_PROBEL7, STDP_TYPE_VACP, STDP_TYPE_AMP};
constexpr int kReadsMax = 64;
uint32_t sTicks;

void answer(STDP_PORT *port, int32_t, STDP_CMD *rec, const uint8_t *data, uint32_t length, uint32_t)
{
    if (length > STDP_DATA_MAX || (length && data != rec->data)) abort();
    STDP_CMD_TYPE1(port, kJob, 1, 0x01, nullptr, 0, nullptr, 0, 0);
    STDP_PORT_IDLE(port);
}

void done(STDP_PORT *, int32_t code, const STDP_CMD *, const uint8_t *, uint32_t length, uint32_t)
{
    if (code < STDP_C_REPLY || code > STDP_C_NAK || length > STDP_DATA_MAX) abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static bool ready = [] {
        CLS_INIT();
        CLS_PIPE_SET_TRANSPORT(CLS_PIPE_KIND_DUMMY, &fuzz::kTransport);
        std::atexit([] { _CLS_KILL(0); });
        return true;
    }();
    (void)ready;
    if (size < 1) return 0;
    STDP_SETTINGS s{};
    s.type = kTypes[(data[0] & 0x7F) % std::size(kTypes)];
    s.role = data[0] >> 7 ? STDP_ROLE_CONTROLLER : STDP_ROLE_DEVICE;
    s.trace = data[0] & 0x40;
    s.unit = data[0] & 0x0F;
    s.ampChannel = data[0] % 10;
    fuzz::sIn.clear();
    fuzz::sAt = 0;
    PLAT_TICKS_FIX(1, sTicks = 1000);
    CLS_PIPE *list = nullptr;
    CLS_PIPE *pipe = CLS_PIPE_NEW(&list, CLS_PIPE_KIND_DUMMY, nullptr, 0, 0, 0);
    CLS_ADR a;
    CLS_ADR_INIT(&a);
    STDP_PORT *port = pipe && CLS_PIPE_OPEN(pipe, &a) ? STDP_PORT_NEW(&s, pipe, nullptr, 0, answer) : nullptr;
    size_t at = 1;
    for (int r = 0; port && r < kReadsMax && at < size; r++) {
        if (s.role == STDP_ROLE_CONTROLLER && !port->current && !port->queue) {
            const uint8_t five = 5;
            STDP_CMD_TYPE1(port, kJob, 6, 0x20, &five, 1, done, 0, 0);
        }
        STDP_PORT_IDLE(port);   // sends (a controller flushes what waits first)
        STDP_PORT_IDLE(port);   // the write is done: a reply is awaited
        const size_t want = data[at++];
        const size_t n = std::min(want, size - at);
        fuzz::sIn.insert(fuzz::sIn.end(), data + at, data + at + n);
        at += n;
        STDP_PORT_IDLE(port);
        PLAT_TICKS_FIX(1, sTicks += STDP_PARTIAL_TICKS);
    }
    STDP_PORT_KILL(&port);
    CLS_PIPE_KILL(pipe, &list);
    PLAT_TICKS_FIX(0, 0);
    fuzz::drainMessages();
    return 0;
}
