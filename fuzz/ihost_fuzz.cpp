// libFuzzer target: a client's bytes through the internet host's keyword
// matcher. The first byte picks the host's kind (HTTP, SMTP, POP3 or
// password change). Nothing crashes; argument pieces stay within their
// buffers; variables stay within 255 bytes; and where every terminator
// ends a line (all kinds but HTTP) a keyword starts at most once a line.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "comm/client.h"
#include "comm/ihost.h"
#include "comm/pipe.h"
#include "core/memory.h"
#include "fuzz_pipe.h"

namespace {

struct Call {
    uint32_t code;
    uint16_t mode;
};
std::vector<Call> sCalls;

int32_t keyProc(IHOST *, uint32_t code, uint16_t mode, CLS_PIPE *, const uint8_t *, uint16_t length, uintptr_t)
{
    if (mode == IHOST_MODE_PIECE && length > 32000) abort();
    sCalls.push_back({code, mode});
    return int32_t(code) & 1;   // some handled, some left to the default replies
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static IHOST *hosts[4];
    static CLS_PIPE *list;
    static CLS_PIPE *pipe;
    static const bool ready = [] {
        if (!CLS_INIT()) return false;
        // The hosts listen on loopback as they do in use; their
        // connections' bytes then come from the input, not a socket.
        for (uint32_t i = 0; i < 4; i++) {
            IHOST_SETTINGS s{};
            s.kind = IHOST_KIND_HTTP + i;
            s.connections = 1;
            s.port = fuzz::freePort();
            hosts[i] = IHOST_INIT(&s, keyProc, 0, nullptr, 0);
            if (!hosts[i]) return false;
        }
        CLS_PIPE_SET_TRANSPORT(CLS_PIPE_KIND_TCPIP, &fuzz::kTransport);
        std::atexit([] {
            for (IHOST *&h : hosts) IHOST_KILL(&h);
            if (pipe) CLS_PIPE_KILL(pipe, &list);
            _CLS_KILL(0);   // the network thread ends before the program
        });
        return true;
    }();
    if (!ready) abort();
    if (size < 1 || size > 65536) return 0;
    IHOST *h = hosts[data[0] % 4];
    // One pipe for every input: each input is a new connection on it.
    if (!pipe) pipe = CLS_PIPE_NEW(&list, CLS_PIPE_KIND_TCPIP, nullptr, 0, 0, 0);
    if (!pipe) abort();
    pipe->flags |= CLS_PIPE_F_OPEN;
    sCalls.clear();
    // An exact-size block, so that ASan sees any read past it.
    void *in = MEM_COPY_MEM(data + 1, uint32_t(size - 1), MEM_F_ALLOC);
    _IHOST_RECEIVE(h, pipe, in, in ? uint32_t(size - 1) : 0);
    MEM_DISPOSE_PTR(&in);

    uint8_t v[256];
    for (uint16_t i = 0; i < IHOST_VAR_COUNT; i++) IHOST_GET_VAR(h, pipe, i, v);
    if (h->settings.kind != IHOST_KIND_HTTP) {
        size_t lines = 1, starts = 0;
        for (size_t i = 1; i < size; i++) lines += data[i] == '\n';
        for (size_t i = 0; i < sCalls.size(); i++) {
            const bool continued = i && sCalls[i - 1].code == sCalls[i].code && sCalls[i - 1].mode != IHOST_MODE_COMPLETE;
            if (sCalls[i].mode == IHOST_MODE_SEEN || (sCalls[i].mode == IHOST_MODE_COMPLETE && !continued)) starts++;
        }
        if (starts > lines) abort();
    }
    // The replies go out (to nowhere) before the next input.
    pipe->flags |= CLS_PIPE_F_OPEN;
    for (int i = 0; i < 256 && (pipe->outQueue || pipe->curOut); i++) CLS_PIPE_IDLE(pipe);
    return 0;
}
