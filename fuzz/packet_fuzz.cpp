// libFuzzer target: a peer's bytes read as packets (headers, resynchronising,
// bundles, polls, configuration and control packets, reassembly under the
// size cap) on a pipe whose transport is this buffer.
#include <cstdint>
#include <cstdlib>

#include "comm/packet.h"
#include "comm/pipe.h"
#include "fuzz_pipe.h"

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
    // The first byte decides the side, so both sides' control handling runs.
    fuzz::readPackets(data, size, nullptr, size && (data[0] & 1));
    return 0;
}
