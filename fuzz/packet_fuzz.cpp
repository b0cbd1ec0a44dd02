// libFuzzer target: a peer's bytes read as packets (headers, resynchronising,
// bundles, polls, configuration and control packets, reassembly under the
// size cap) on a pipe whose transport is this buffer.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "comm/packet.h"
#include "comm/pipe.h"
#include "fuzz_pipe.h"

namespace {
void drop(uintptr_t, uint32_t, void *data, uint32_t, CLS_PIPE *) { MEM_DISPOSE_PTR(&data); }
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static bool ready = [] {
        CLS_INIT();
        CLS_PIPE_SET_TRANSPORT(CLS_PIPE_KIND_TCPIP, &fuzz::kTransport);
        CLS_PAD_SET_MAX_MESSAGE(1u << 20);
        std::atexit([] { _CLS_KILL(0); });   // the network thread ends before the program
        return true;
    }();
    (void)ready;
    fuzz::sIn.assign(data, data + size);
    fuzz::sAt = 0;
    CLS_PIPE *list = nullptr;
    CLS_PIPE *p = CLS_PIPE_NEW(&list, CLS_PIPE_KIND_TCPIP, nullptr, 0, 0, 0);
    if (!p) return 0;
    p->flags |= CLS_PIPE_F_OPEN;
    // The first byte decides the side, so both sides' control handling runs.
    if (size && (data[0] & 1)) p->flags |= CLS_PIPE_F_SERVER;
    for (int turn = 0; turn < 64 && fuzz::sAt < fuzz::sIn.size(); turn++)
        CLS_PROCESS_PIPE_PACKETS(p, drop, nullptr, 0);
    while (CLS_PAD_IN_QUEUE(p) && CLS_PAD_CHECK(&CLS_PAD_IN_QUEUE(p), p, drop, 0)) {}
    CLS_PIPE_KILL(p, &list);
    return 0;
}
