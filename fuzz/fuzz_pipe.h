// fuzz_pipe.h -- a pipe transport whose peer is a buffer of the fuzz input,
// and the settings folder and message draining the GUI targets share.
#pragma once
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "comm/packet.h"
#include "comm/pipe.h"
#include "core/message.h"

namespace fuzz {

// What the peer "sends": read by the pipe from sAt on.
inline std::vector<uint8_t> sIn;
inline size_t sAt;

inline int32_t fInit(CLS_PIPE *p, int32_t, uint32_t, const uint8_t *, const uint8_t *)
{
    p->maxPacket = 8192;
    return 1;
}
inline int32_t fRead(CLS_PIPE *, void *buffer, uint32_t *size)
{
    const size_t n = std::min<size_t>(*size, sIn.size() - sAt);
    if (n) std::memcpy(buffer, sIn.data() + sAt, n);
    sAt += n;
    *size = uint32_t(n);
    return 1;
}
inline int32_t fCount(CLS_PIPE *, uint32_t *count)
{
    *count = uint32_t(std::min<size_t>(sIn.size() - sAt, 65535));
    return 1;
}
inline int32_t fWrite(CLS_PIPE *, const void *, uint32_t *) { return 1; }   // written to nowhere
inline int16_t fWriteDone(CLS_PIPE *) { return 0; }
inline int32_t fOpen(CLS_PIPE *p, CLS_ADR *)
{
    p->flags |= CLS_PIPE_F_OPEN;
    return 1;
}
inline int32_t fClose(CLS_PIPE *p)
{
    p->flags &= ~CLS_PIPE_F_OPEN;
    return 1;
}
inline const CLS_PIPE_TRANSPORT kTransport = {
    .name = "fuzz", .init = fInit, .read = fRead, .write = fWrite, .count = fCount, .writeDone = fWriteDone,
    .open = fOpen, .openAsync = nullptr, .close = fClose, .idle = nullptr, .kill = nullptr,
    .earInit = nullptr, .earKill = nullptr, .earIdle = nullptr, .resolveOnReconnect = 0, .pending = nullptr,
};

// A complete message goes nowhere.
inline void dropMessage(uintptr_t, uint32_t, void *data, uint32_t, CLS_PIPE *) { MEM_DISPOSE_PTR(&data); }

// The input read as packets on a new open pipe (a server's side when
// asked) until it is used up, what is queued handed over, the pipe gone.
inline void readPackets(const uint8_t *data, size_t size, CLS_FILEPROC file, bool serverSide)
{
    sIn.assign(data, data + size);
    sAt = 0;
    CLS_PIPE *list = nullptr;
    CLS_PIPE *p = CLS_PIPE_NEW(&list, CLS_PIPE_KIND_TCPIP, nullptr, 0, 0, 0);
    if (!p) return;
    p->flags |= CLS_PIPE_F_OPEN;
    if (serverSide) p->flags |= CLS_PIPE_F_SERVER;
    for (int turn = 0; turn < 64 && sAt < sIn.size(); turn++) CLS_PROCESS_PIPE_PACKETS(p, dropMessage, file, 0);
    while (CLS_PAD_IN_QUEUE(p) && CLS_PAD_CHECK(&CLS_PAD_IN_QUEUE(p), p, dropMessage, 0)) {}
    CLS_PIPE_KILL(p, &list);
}

// A loopback port nobody listens on (0 when none is found).
inline uint16_t freePort(void)
{
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    uint16_t port = 0;
    if (s >= 0 && bind(s, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0 &&
        getsockname(s, reinterpret_cast<sockaddr *>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    if (s >= 0) close(s);
    return port;
}

// A new folder under /tmp for a target's files; empty when none is made.
inline std::string tempDir(const char *name)
{
    std::string t = std::string("/tmp/keld-") + name + "-XXXXXX";
    return mkdtemp(t.data()) ? t : std::string();
}

// Files what was queued; answers how many messages there were.
inline uint32_t drainMessages(void)
{
    uint32_t n = 0;
    while (CP_CORE_MESSAGE_PENDING()) {
        _CP_CORE_ERROR_IDLE();
        n++;
    }
    CP_CORE_ERROR_LIST_CLEAR();
    return n;
}

} // namespace fuzz
