// ntm_engine.h -- the child's side of a remote-database test: an engine
// that serves the test's base over the remote database protocol on a free
// loopback port, prints "PORT n" and runs until the parent goes away.
#pragma once
#include <cstdio>
#include <cstdlib>

#include "comm/childpeer.h"
#include "comm/loopback.h"
#include "comm/server.h"
#include "comm/tcp.h"
#include "core/timers.h"
#include "db/base.h"
#include "db/clsserver.h"
#include "db/job.h"
#include "platform/ticks.h"

inline CLS_SERVER *gTEST_NTM_ENGINE;

// The engine refuses everything without an admission: a test's engine that
// serves its base to anybody installs this one.
inline int32_t TEST_NTM_ADMIT_ALL(CLS_PIPE *, uint32_t, uint32_t, uint16_t) { return 1; }

inline void TEST_NTM_ENGINE_DATA(uintptr_t, uint32_t type, void *data, uint32_t size, CLS_PIPE *pipe)
{
    if (!NTM_CLS_SERVER_DATA(gTEST_NTM_ENGINE, type, data, size, pipe)) MEM_DISPOSE_PTR(&data);
}
inline void TEST_NTM_ENGINE_STATUS(CLS_PIPE *pipe, uint16_t code, uintptr_t) { NTM_CLS_SERVER_STATUS(pipe, code); }

// Never returns when it served: the child ends with _Exit.
inline void TEST_NTM_ENGINE_SERVE(NTM_BASE *base)
{
    if (!CLS_INIT()) return;
    NTM_CLS_INSTALL();
    CLS_SERVER_SETTINGS s{};
    s.transports = CLS_SERVER_T_TCPIP;
    s.tcpPipes = 4;
    s.tcpPort = int16_t(TEST_LOOPBACK_FREE_PORT(SOCK_STREAM));
    // Messages run-length packed, as a site may set its server.
    if (std::getenv("KELD_TEST_NTM_ENGINE_RLE")) s.msgCompression = 1;
    gTEST_NTM_ENGINE = CLS_SERVER_INIT(&s, TEST_NTM_ENGINE_DATA, nullptr, TEST_NTM_ENGINE_STATUS, nullptr, 0);
    if (!gTEST_NTM_ENGINE) return;
    std::printf("\nPORT %d\n", int(uint16_t(s.tcpPort)));
    std::fflush(stdout);
    const double end = PLAT_SECONDS() + 120;
    while (PLAT_SECONDS() < end && TEST_CHILD_PEER_PARENT_THERE()) {
        CLS_SERVER_IDLE(gTEST_NTM_ENGINE);
        _OT_IDLE(0);
        _NTM_JOB_IDLE_ALL(base);
        CP_TIMERS_IDLE();
        _CLS_WAIT(1);
    }
    std::_Exit(0);
}
