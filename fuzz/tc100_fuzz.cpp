// libFuzzer target: a time-code reader's bytes read by its type's parser.
// The first byte picks the type (1 to 7, or one read by the default
// parser); the rest arrives in reads whose lengths the input gives, the
// tick count moving between them. Every reading handed on must be a time
// code its parser could have read: the Geologic parser's within a day.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "devices/tc100.h"
#include "platform/ticks.h"

namespace {
constexpr uint16_t kTypes[] = {TC100_T_POLL1,    TC100_T_POLL2,  TC100_T_POLL_SETUP, TC100_T_GEOLOGIC,
                               TC100_T_COMPUTER, TC100_T_OUTPUT, TC100_T_MIRANDA,    16};

void heard(_TC100 *r, int32_t event, const uint32_t *tc, int32_t locked, uintptr_t)
{
    if (event != TC100_EV_READING || !tc || (locked != 0 && locked != 1)) abort();
    const SMPTERec t = SMPTE_FROM_WORD(*tc);
    if (t.hours > 99 || t.minutes > 99 || t.seconds > 99 || t.frames > 99) abort();
    if (r->settings.type == TC100_T_GEOLOGIC && (t.hours > 23 || t.minutes > 59 || t.seconds > 59 || t.frames > 29))
        abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1) return 0;
    _TC100 r{};
    r.settings.type = kTypes[data[0] % (sizeof kTypes / sizeof kTypes[0])];
    r.callback = heard;
    uint32_t ticks = 1000;
    PLAT_TICKS_FIX(1, ticks);
    size_t at = 1;
    while (at < size) {
        const size_t n = std::min<size_t>(size - at, size_t(data[at] % 64) + 1);
        at++;
        const size_t take = std::min(n, size - at);
        _TC100_PARSE(&r, data + at, uint32_t(take));
        at += take;
        PLAT_TICKS_FIX(1, ticks += 3);
    }
    return 0;
}
