// ftm_fixture.h -- what the file transfer manager's tests share: its
// settings file with a port of the test's choice, a loopback address, a
// length-prefixed text as a string, and a station's logon over its pipe.
#pragma once
#include <sys/stat.h>

#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "app/acmauth.h"
#include "app/acmeng.h"
#include "app/ftm.h"
#include "core/byteorder.h"
#include "core/files.h"
#include "core/strings.h"
#include "comm/client.h"
#include "comm/address.h"
#include "comm/pipe.h"
#include "comm/tcp.h"
#include "core/async.h"
#include "core/core.h"
#include "core/memory.h"
#include "db/cursor.h"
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

// The manager has settled: no agent connecting, nothing being reset, and
// its first query of the transfers answered (a row added while that runs
// comes with its answer, not as an echo, and waits for the next trigger).
inline bool FTM_TEST_READY()
{
    return gFTM && _FTM_IS_STABLE(gFTM) && gFTM->transfersCurs && gFTM->transfersCurs->pendingCount == 0;
}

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

// The access manager of this process (its folder under `folder`) with one
// user who may log on, for the requests that need a logged-on station.
// The key's work limits are the least, so that a logon costs no time.
struct FTM_TEST_ACCESS {
    static constexpr uint32_t kUser = 9;
    static constexpr const char *kName = "editor", *kPassword = "right horse";
    explicit FTM_TEST_ACCESS(const std::string &folder)
    {
        mkdir(folder.c_str(), 0755);
        CP_FSSPEC modules{};
        if (FT_PATH_TO_SPEC(folder.c_str(), &modules, 1) == 0) KELDACM_INIT(&modules);
        if (!gKELDACM_ENG) return;
        KELDACM_KEY k{};
        k.userId = kUser;
        STR_C2P(kName, k.name);
        KELDACM_AUTH_RANDOM(k.salt, sizeof k.salt);
        k.opsLimit = 1;
        k.memLimitKiB = 8;
        if (KELDACM_AUTH_DERIVE(TEST_PSTR(kPassword), k.salt, k.opsLimit, k.memLimitKiB, nullptr, k.storedKey,
                                k.serverKey))
            gKELDACM_ENG->keys.push_back(k);
    }
    ~FTM_TEST_ACCESS() { KELDACM_KILL(); }
    FTM_TEST_ACCESS(const FTM_TEST_ACCESS &) = delete;
    FTM_TEST_ACCESS &operator=(const FTM_TEST_ACCESS &) = delete;
};

// Logs the client on over its own pipe as a station would: application,
// challenge, proof (of the password given), client. The client id the
// server answered (0 refused); what the client heard is cleared.
// pump(done) idles until done() or gives up (false).
inline uint32_t FTM_TEST_LOG_ON(CLS_CLIENT *c, FTM_TEST_HEARD *heard, const std::function<bool(std::function<bool()>)> &pump,
                                const char *password = FTM_TEST_ACCESS::kPassword)
{
    auto await = [&](uint32_t type) -> const std::vector<uint8_t> * {
        const std::vector<uint8_t> *got = nullptr;
        pump([&] {
            for (const auto &[t, bytes] : *heard)
                if (t == type) got = &bytes;
            return got != nullptr;
        });
        return got;
    };
    heard->clear();
    KELDACM_APPL_INFO appl{};
    STR_C2P("FTM test station", appl.name);
    KELDACM_APPL_INFO_SWIXEL(&appl);
    CLS_CLIENT_SEND(c, &appl, KELDACM_MSG_APPL_REGISTER, sizeof appl);
    KELDACM_AUTH_START start{};
    STR_C2P(FTM_TEST_ACCESS::kName, start.name);
    KELDACM_AUTH_RANDOM(start.clientNonce, sizeof start.clientNonce);
    CLS_CLIENT_SEND(c, &start, KELDACM_MSG_AUTH_START, sizeof start);
    const std::vector<uint8_t> *got = await(KELDACM_MSG_AUTH_CHALLENGE);
    if (!got || got->size() != sizeof(KELDACM_AUTH_CHALLENGE)) return 0;
    KELDACM_AUTH_CHALLENGE ch;
    memcpy(&ch, got->data(), sizeof ch);
    KELDACM_AUTH_CHALLENGE_SWIXEL(&ch);
    uint8_t clientKey[KELDACM_KEY_SIZE], storedKey[KELDACM_KEY_SIZE], digest[KELDACM_KEY_SIZE];
    if (!KELDACM_AUTH_DERIVE(TEST_PSTR(password), ch.salt, ch.opsLimit, ch.memLimitKiB, clientKey, storedKey, nullptr))
        return 0;
    KELDACM_AUTH_DIGEST(start.name, start.clientNonce, ch.serverNonce, ch.salt, digest);
    KELDACM_AUTH_PROOF proof;
    KELDACM_AUTH_CLIENT_PROOF(clientKey, storedKey, digest, proof.proof);
    CLS_CLIENT_SEND(c, &proof, KELDACM_MSG_AUTH_PROOF, sizeof proof);
    if (!await(KELDACM_MSG_AUTH_RESULT)) return 0;
    KELDACM_CLIENT_INFO info{};
    STR_C2P(FTM_TEST_ACCESS::kName, info.userName);
    info.userId = FTM_TEST_ACCESS::kUser;
    info.locationId = 1;
    KELDACM_CLIENT_INFO_SWIXEL(&info);
    CLS_CLIENT_SEND(c, &info, KELDACM_MSG_CLIENT_REGISTER, sizeof info);
    got = await(KELDACM_MSG_CLIENT_ANSWER);
    const uint32_t id = got && got->size() >= 4 ? CORE_GET_BE32(got->data()) : 0;
    heard->clear();
    return id;
}
