// libFuzzer target: a peer's bytes read as packets (headers, resynchronising,
// bundles, polls, configuration and control packets, reassembly under the
// size cap) on a pipe whose transport is this buffer.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "comm/packet.h"
#include "comm/pipe.h"

namespace {
std::vector<uint8_t> sIn;
size_t sAt;

int32_t fInit(CLS_PIPE *p, int32_t, uint32_t, const uint8_t *, const uint8_t *)
{
    p->maxPacket = 8192;
    return 1;
}
int32_t fRead(CLS_PIPE *, void *buffer, uint32_t *size)
{
    const size_t n = std::min<size_t>(*size, sIn.size() - sAt);
    std::memcpy(buffer, sIn.data() + sAt, n);
    sAt += n;
    *size = uint32_t(n);
    return 1;
}
int32_t fCount(CLS_PIPE *, uint32_t *count)
{
    *count = uint32_t(std::min<size_t>(sIn.size() - sAt, 65535));
    return 1;
}
int32_t fWrite(CLS_PIPE *, const void *, uint32_t *) { return 1; }
int16_t fWriteDone(CLS_PIPE *) { return 0; }
int32_t fOpen(CLS_PIPE *p, CLS_ADR *)
{
    p->flags |= CLS_PIPE_F_OPEN;
    return 1;
}
int32_t fClose(CLS_PIPE *p)
{
    p->flags &= ~CLS_PIPE_F_OPEN;
    return 1;
}
const CLS_PIPE_TRANSPORT kFuzzTransport = {
    .name = "fuzz", .init = fInit, .read = fRead, .write = fWrite, .count = fCount, .writeDone = fWriteDone,
    .open = fOpen, .openAsync = nullptr, .close = fClose, .idle = nullptr, .kill = nullptr,
    .earInit = nullptr, .earKill = nullptr, .earIdle = nullptr, .resolveOnReconnect = 0,
};

void drop(uintptr_t, uint32_t, void *data, uint32_t, CLS_PIPE *) { MEM_DISPOSE_PTR(&data); }
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static bool ready = [] {
        CLS_INIT();
        CLS_PIPE_SET_TRANSPORT(CLS_PIPE_KIND_TCPIP, &kFuzzTransport);
        CLS_PAD_SET_MAX_MESSAGE(1u << 20);
        std::atexit([] { _CLS_KILL(0); });   // the network thread ends before the program
        return true;
    }();
    (void)ready;
    sIn.assign(data, data + size);
    sAt = 0;
    CLS_PIPE *list = nullptr;
    CLS_PIPE *p = CLS_PIPE_NEW(&list, CLS_PIPE_KIND_TCPIP, nullptr, 0, 0, 0);
    if (!p) return 0;
    p->flags |= CLS_PIPE_F_OPEN;
    // The first byte decides the side, so both sides' control handling runs.
    if (size && (data[0] & 1)) p->flags |= CLS_PIPE_F_SERVER;
    for (int turn = 0; turn < 64 && sAt < sIn.size(); turn++) CLS_PROCESS_PIPE_PACKETS(p, drop, nullptr, 0);
    while (CLS_PAD_IN_QUEUE(p) && CLS_PAD_CHECK(&CLS_PAD_IN_QUEUE(p), p, drop, 0)) {}
    CLS_PIPE_KILL(p, &list);
    return 0;
}
