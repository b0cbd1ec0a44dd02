// ftm_fixture.h -- what the file transfer manager's tests share: its
// settings file with a port of the test's choice, a loopback address and
// a length-prefixed text as a string.
#pragma once
#include <sys/stat.h>

#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "app/ftm.h"
#include "comm/client.h"
#include "comm/address.h"
#include "comm/pipe.h"
#include "comm/tcp.h"
#include "core/async.h"
#include "core/core.h"
#include "core/memory.h"
#include "db/job.h"
#include "platform/ticks.h"
#include "support/support.h"

// "FTM Settings" in a folder (made when missing): the defaults with the
// port (0: any free one) and the removal settings.
inline void FTM_TEST_WRITE_SETTINGS(const std::string &folder, uint16_t port, uint8_t autoRemove = 0,
                                    uint16_t hours = 24)
{
    mkdir(folder.c_str(), 0755);
    FTM_SETTINGS s;
    FTM_SETTINGS_DEFAULTS(&s);
    s.server.tcpPort = int16_t(port);
    s.autoRemove = autoRemove;
    s.hours = hours;
    FTM_SETTINGS_SWIXEL(&s);
    const auto *p = reinterpret_cast<const uint8_t *>(&s);
    TEST_WRITE_FILE(folder + "/FTM Settings", std::vector<uint8_t>(p, p + sizeof s));
}

inline CLS_ADR FTM_TEST_LOOPBACK(uint16_t port)
{
    CLS_ADR a;
    CLS_ADR_INIT(&a);
    a.kind = CLS_ADR_KIND_TCPIP;
    a.host[0] = 9;
    memcpy(a.host + 1, "127.0.0.1", 9);
    a.port = int16_t(port);
    return a;
}

inline std::string FTM_TEST_TEXT(const uint8_t *p) { return std::string(reinterpret_cast<const char *>(p + 1), p[0]); }

// Idles the module, the network, the asynchronous records and the base's
// jobs until done() answers true (true) or the seconds pass (false); with
// coreHooks also the core's foreground hooks (the files' completions,
// windows), a millisecond between rounds.
inline bool FTM_TEST_PUMP(const std::function<bool()> &done, double seconds, bool coreHooks = false)
{
    const double end = PLAT_SECONDS() + seconds;
    while (!done()) {
        if (PLAT_SECONDS() > end) return false;
        FTM_IDLE();
        _OT_IDLE(0);
        if (coreHooks) CP_CORE_HOOK_CALL(CP_HOOK_FOREGROUND);
        _CP_ASYNC_TASKS();
        if (gFTM && gFTM->base) _NTM_JOB_IDLE_ALL(gFTM->base);
        _CLS_WAIT(coreHooks ? 1 : 5);
    }
    return true;
}

// The messages a test client heard, in order: code and bytes.
typedef std::vector<std::pair<uint32_t, std::vector<uint8_t>>> FTM_TEST_HEARD;

// A client that keeps what it hears in *heard (not open yet).
inline CLS_CLIENT *FTM_TEST_CLIENT(FTM_TEST_HEARD *heard)
{
    return CLS_CLIENT_INIT(
        [](uintptr_t user, uint32_t type, void *data, uint32_t size, CLS_PIPE *) {
            const auto *b = static_cast<const uint8_t *>(data);
            reinterpret_cast<FTM_TEST_HEARD *>(user)->push_back({type, std::vector<uint8_t>(b, b + size)});
            MEM_DISPOSE_PTR(&data);
        },
        nullptr, nullptr, reinterpret_cast<uintptr_t>(heard));
}
