// libFuzzer target: the engine side of the remote database protocol. The
// input is a station's messages, each a selector byte (the message type, or
// the pipe closing), a big-endian u16 length and the body, handed to the
// engine's dispatcher as the server hands them over; the jobs they start
// run after each message. The base is small and real; its tables are put
// back as they were before each input.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "comm/pipe.h"
#include "core/byteorder.h"
#include "core/memory.h"
#include "db/clsproto.h"
#include "db/clsserver.h"
#include "fuzz_base.h"
#include "fuzz_pipe.h"

namespace {

std::string sDir;
NTM_BASE *sBase;
CLS_PIPE *sPipes;

constexpr uint32_t kTypes[] = {NTM_MSG_OPEN,  NTM_MSG_CLOSE,     NTM_MSG_NEW_IDS,   NTM_MSG_TRANS,    NTM_MSG_INDEX,
                               NTM_MSG_LIST, NTM_MSG_CONT_READ, NTM_MSG_CONT_WRITE, NTM_MSG_OPEN_LATER};
constexpr uint32_t kSelectors = sizeof kTypes / sizeof kTypes[0] + 1;   // the last one closes the pipe

bool start(void)
{
    if (!_CP_CORE_CREATE() || !CLS_INIT()) return false;
    CLS_PIPE_SET_TRANSPORT(CLS_PIPE_KIND_TCPIP, &fuzz::kTransport);
    NTM_CLS_INSTALL();
    sDir = fuzz::tempDir("clsserver-fuzz");
    if (sDir.empty() || !fuzz::makeTemplate(sDir)) return false;
    std::atexit([] {
        if (sBase) NTM_BASE_KILL(&sBase);
        std::error_code ec;
        std::filesystem::remove_all(sDir, ec);
    });
    sBase = fuzz::workBase(sDir);
    return sBase != nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const bool started = start();
    if (!started) abort();
    fuzz::remount(sBase, sDir, [](const std::string &) {});
    fuzz::sIn.clear();
    fuzz::sAt = 0;
    CLS_PIPE *pipe = CLS_PIPE_NEW(&sPipes, CLS_PIPE_KIND_TCPIP, nullptr, 0, 0, 0);
    if (!pipe) return 0;
    pipe->flags |= CLS_PIPE_F_OPEN | CLS_PIPE_F_SERVER;
    size_t at = 0;
    while (at + 3 <= size) {
        const uint32_t selector = data[at] % kSelectors;
        const size_t n = std::min<size_t>(CORE_GET_BE16(data + at + 1), size - at - 3);
        const uint8_t *body = data + at + 3;
        at += 3 + n;
        if (selector == kSelectors - 1) {
            NTM_CLS_SERVER_STATUS(pipe, CLS_PIPE_S_CLOSED);
        } else {
            void *m = n ? MEM_COPY_MEM(body, uint32_t(n), MEM_F_ALLOC) : nullptr;
            if (!NTM_CLS_SERVER_DATA(nullptr, kTypes[selector], m, uint32_t(n), pipe)) MEM_DISPOSE_PTR(&m);
        }
        fuzz::runJobs(sBase);
    }
    // The station goes: its cursors and waiting jobs end with it.
    NTM_CLS_SERVER_STATUS(pipe, CLS_PIPE_S_CLOSED);
    fuzz::runJobs(sBase);
    CLS_PIPE_KILL(pipe, &sPipes);
    fuzz::drainMessages();
    return 0;
}
