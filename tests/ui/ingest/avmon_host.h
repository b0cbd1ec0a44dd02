// avmon_host.h -- the AV monitor tests' host: a shown document window with
// eight plain elements, one for each pane a test makes.
#pragma once
#include <cstdint>

#include "gui/element.h"
#include "gui/view.h"
#include "gui/wind.h"

constexpr uint16_t AVMON_TEST_HOST_FIRST = 1, AVMON_TEST_HOSTS = 8;

// Null when it could not be made.
inline CPWIND *AVMON_TEST_HOST(void)
{
    CPWIND *host = CP_WIND_NEW_EXT(
        0, CP_VIEW_K_DOCUMENT,
        [](CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e, uintptr_t b, void *) {
            return CP_WIND_STD_EVENT(w, msg, a, index, e, b);
        },
        nullptr, 0, nullptr, 0);
    if (!host) return nullptr;
    CP_VIEW_SET_SIZE(host->view, 400, 560, 0);
    for (uint16_t i = 0; i < AVMON_TEST_HOSTS; i++) {
        const CP_RECT r{int16_t(20 + 130 * (i / 2)), int16_t(20 + 180 * (i % 2)), int16_t(140 + 130 * (i / 2)),
                        int16_t(180 + 180 * (i % 2))};
        if (!CP_ELEMENT_ADD(host, CP_ELEMENT_T_PLAIN, uint16_t(AVMON_TEST_HOST_FIRST + i), &r, 0, nullptr, nullptr))
            return nullptr;
    }
    CP_WIND_SHOW(host);
    return host;
}
