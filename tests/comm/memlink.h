// A transport in memory for the packet tests: two pipes joined back to
// back; a write lands in the other end's input at once. Writes can be held
// (write-done answers 1) and input can be injected as raw bytes. The clock
// is injected too.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "comm/linkctl.h"
#include "comm/localchan.h"
#include "comm/packet.h"
#include "comm/pipe.h"
#include "core/async.h"
#include "core/smpte.h"
#include "support/support.h"

namespace memlink {
// Stands in for a network by giving each pipe an End: tWrite appends to the peer's input vector
// and raises its input status, and tRead takes bytes out of its own. Tests steer it through the
// End's fields, while the callbacks gather statuses and messages in the shared gStatus and
// gDelivered. The Link fixture installs this transport before it makes its two pipes and joins
// them, and puts the old one back after they are killed. Sending and reading then happen as the
// test pumps, in a fixed order and without threads.
struct End {
    std::vector<uint8_t> in;
    End *peer = nullptr;
    // 0 when a write is finished, 1 while it is pending, negative after a failure. tWrite refuses
    // new data only at 1, so after a failure the next write is taken.
    int16_t writeDone = 0;
    bool hold = false;          // leave writes pending
    bool woken = false;         // as if a transport thread had marked the pipe
    uint32_t writes = 0;
    uint32_t idles = 0;
    uint32_t secondsPerIdle = 0;        // the clock moves on at each idle
    // Lets a write reach the other side's pipe to raise its input status.
    CLS_PIPE *pipe = nullptr;
    std::function<void()> afterWrite;   // runs after each write (the far side's turn)
    std::vector<uint32_t> writeSizes;
};
inline CPT gNow;
inline std::vector<std::pair<CLS_PIPE *, uint16_t>> gStatus;

inline uint32_t clock(CPT *out, uint8_t, uint32_t, uintptr_t)
{
    *out = gNow;
    return 0;
}
inline void advance(uint32_t seconds) { CPT_ADD_SECONDS(&gNow, seconds); }
inline End *endOf(CLS_PIPE *p) { return static_cast<End *>(p->transport); }

inline int32_t tInit(CLS_PIPE *p, int32_t, uint32_t, const uint8_t *, const uint8_t *)
{
    // The End belongs to the pipe until tKill deletes it. The packet size set below leaves 8148
    // bytes for data after the 44 of the header.
    p->transport = new End{};
    endOf(p)->pipe = p;
    p->maxPacket = 8192;
    return 1;
}
// *size is the room on entry and the number of bytes copied on return. Too little input is no
// error: asked for 44 with 20 waiting, it gives 20 and still returns 1.
inline int32_t tRead(CLS_PIPE *p, void *buffer, uint32_t *size)
{
    End *e = endOf(p);
    const uint32_t n = std::min<uint32_t>(*size, uint32_t(e->in.size()));
    std::memcpy(buffer, e->in.data(), n);
    e->in.erase(e->in.begin(), e->in.begin() + n);
    *size = n;
    return 1;
}
// Takes the whole buffer or nothing; it refuses when the pipe is closed or a write is pending.
// Without a peer the bytes are dropped but the write is still counted as done.
inline int32_t tWrite(CLS_PIPE *p, const void *buffer, uint32_t *size)
{
    End *e = endOf(p);
    if (!CLS_PIPE_IS_OPEN(p) || e->writeDone == 1) return 0;
    const auto *b = static_cast<const uint8_t *>(buffer);
    if (e->peer) e->peer->in.insert(e->peer->in.end(), b, b + *size);
    e->writes++;
    e->writeSizes.push_back(*size);
    e->writeDone = e->hold ? 1 : 0;
    // Raised after the bytes are in the peer's vector, so whoever reacts to the status finds them
    // there.
    if (e->peer && e->peer->pipe) CLS_PIPE_STATUS(e->peer->pipe, CLS_PIPE_S_INPUT);
    if (e->afterWrite) {
        auto after = e->afterWrite;   // may be replaced while it runs
        after();
    }
    return 1;
}
inline int32_t tIdle(CLS_PIPE *p)
{
    endOf(p)->idles++;
    endOf(p)->woken = false;   // its events are taken here
    if (endOf(p)->secondsPerIdle) advance(endOf(p)->secondsPerIdle);
    return 0;
}
inline int32_t tCount(CLS_PIPE *p, uint32_t *count)
{
    *count = std::min<uint32_t>(uint32_t(endOf(p)->in.size()), 65535);
    return 1;
}
inline int16_t tWriteDone(CLS_PIPE *p) { return endOf(p)->writeDone; }
inline int32_t tOpen(CLS_PIPE *p, CLS_ADR *a)
{
    // A null address keeps the one the pipe already has; tOpenAsync and join open it that way. The
    // open flag is set before the opening is reported.
    if (a) p->address = *a;
    p->flags |= CLS_PIPE_F_OPEN;
    CLS_PIPE_MSG_OPENED(p);
    return 1;
}
inline int32_t tOpenAsync(CLS_PIPE *p) { return tOpen(p, nullptr); }
// Closing twice is harmless: the second call returns 1 and reports nothing. The report comes last
// because a status procedure may kill the pipe in it, after which p must not be touched.
inline int32_t tClose(CLS_PIPE *p)
{
    if (!CLS_PIPE_IS_OPEN(p)) return 1;
    p->flags &= ~CLS_PIPE_F_OPEN;
    endOf(p)->in.clear();
    CLS_PIPE_MSG_CLOSED(p);
    return 1;
}
inline void tKill(CLS_PIPE *p)
{
    tClose(p);
    End *e = endOf(p);
    // The other End must forget this one before it is deleted, or its next write would go into
    // freed memory.
    if (e && e->peer) e->peer->peer = nullptr;
    delete e;
    p->transport = nullptr;
}
inline int32_t tPending(const CLS_PIPE *p) { return static_cast<const End *>(p->transport)->woken ? 1 : 0; }
inline const CLS_PIPE_TRANSPORT kTransport = {
    .name = "memory",
    .init = tInit,
    .read = tRead,
    .write = tWrite,
    .count = tCount,
    .writeDone = tWriteDone,
    .open = tOpen,
    .openAsync = tOpenAsync,
    .close = tClose,
    .idle = tIdle,
    .kill = tKill,
    .earInit = nullptr,
    .earKill = nullptr,
    .earIdle = nullptr,
    .resolveOnReconnect = 0,
    .pending = tPending,
    .holdRelease = nullptr,
};

// Joins two pipes of the memory transport back to back and opens both.
inline void join(CLS_PIPE *a, CLS_PIPE *b)
{
    // Both ends know each other before either is opened. A pipe that is open already is left
    // alone, so a test can call this again to reopen the one that was closed.
    endOf(a)->peer = endOf(b);
    endOf(b)->peer = endOf(a);
    if (!CLS_PIPE_IS_OPEN(a)) tOpen(a, nullptr);
    if (!CLS_PIPE_IS_OPEN(b)) tOpen(b, nullptr);
}

inline void recordStatus(CLS_PIPE *p, uint16_t code, uint32_t) { gStatus.emplace_back(p, code); }

struct Message {
    uint32_t type;
    std::vector<uint8_t> data;
    // Tells a message that came as a null pointer from one with a block of no bytes, which look
    // the same in data.
    bool null;
};
inline std::vector<Message> gDelivered;
// Records a copy and disposes of the block, which a data procedure owns.
inline void collect(uintptr_t, uint32_t type, void *data, uint32_t size, CLS_PIPE *)
{
    const auto *b = static_cast<const uint8_t *>(data);
    gDelivered.push_back({type, b ? std::vector<uint8_t>(b, b + size) : std::vector<uint8_t>(), data == nullptr});
    MEM_DISPOSE_PTR(&data);
}

// Two pipes of one process joined back to back, a client side and a server side.
struct Link : ::testing::Test {
    void SetUp() override
    {
        TEST_RESET_CORE();
        SMPTE_SET_FORMAT(SMPTE_F_25);
        // A fixed start, so that times do not depend on the machine; the clock moves when advance
        // is called.
        gNow = CPT{10, 0, 0, 0, 150000};
        CP_ASYNC_CLOCK_SET_SOURCE(clock, 0);
        gStatus.clear();
        gDelivered.clear();
        ASSERT_TRUE(CLS_INIT());
        // Has to come before the pipes are made, so that they are set up by tInit and get an End.
        old = CLS_PIPE_SET_TRANSPORT(CLS_PIPE_KIND_TCPIP, &kTransport);
        client = CLS_PIPE_NEW(&list, CLS_PIPE_KIND_TCPIP, recordStatus, 1, 0, 0);
        server = CLS_PIPE_NEW(&list, CLS_PIPE_KIND_TCPIP, recordStatus, 2, 0, 0);
        ASSERT_TRUE(client && server);
        server->flags |= CLS_PIPE_F_SERVER;
        join(client, server);
        // Throws away the statuses that opening the pipes produced, so a test sees those it caused
        // itself.
        gStatus.clear();
    }
    // Goes by the list and not by client and server, as a test may have killed one of them. The
    // memory transport stays installed until the pipes are gone.
    void TearDown() override
    {
        while (list) CLS_PIPE_KILL(list, &list);
        CLS_LOCAL_CLOSE();
        CLS_PIPE_SET_TRANSPORT(CLS_PIPE_KIND_TCPIP, old);
        _CLS_KILL(0);
        CP_ASYNC_CLOCK_SET_SOURCE(nullptr, 0);
        CLS_PAD_SET_MAX_MESSAGE(0);
    }
    // Pumps both ends until neither moves (bounded).
    void pump(int turns = 200)
    {
        // A round in which neither side did anything ends the pump; the limit stops it if the two
        // keep answering each other.
        for (int i = 0; i < turns; i++) {
            const int32_t a = CLS_PROCESS_PIPE_PACKETS(client, collect, nullptr, 0);
            const int32_t b = CLS_PROCESS_PIPE_PACKETS(server, collect, nullptr, 0);
            if (!a && !b) return;
        }
    }
    uint32_t queued(CLS_PIPE *p) { return MEM_LLD_COUNT(CLS_PAD_OUT_QUEUE(p)); }
    bool sawStatus(CLS_PIPE *p, uint16_t code)
    {
        for (auto &s : gStatus)
            if (s.first == p && s.second == code) return true;
        return false;
    }
    CLS_PIPE *list = nullptr;
    CLS_PIPE *client = nullptr;
    CLS_PIPE *server = nullptr;
    const CLS_PIPE_TRANSPORT *old = nullptr;
};

// The same size and seed give the same bytes. The middle bits are taken since the low bits of such
// a generator repeat after a short period.
inline std::vector<uint8_t> pattern(uint32_t n, uint32_t seed = 1)
{
    std::vector<uint8_t> v(n);
    uint32_t x = seed * 2654435761u;
    for (auto &b : v) {
        x = x * 1103515245u + 12345u;
        b = uint8_t(x >> 16);
    }
    return v;
}

// The 44 wire bytes of a header, big-endian.
inline std::vector<uint8_t> wireHeader(uint32_t type, uint32_t flags, uint32_t total, uint32_t length,
                                       uint32_t count, uint32_t number, uint32_t magic = CLS_PAD_MAGIC)
{
    CLS_PAD_HEADER h{};
    // Cut to 16 bits: a length of 70000 gives 70044, which is stored as 4508. The data itself is
    // not added here; a caller appends as many bytes as the test needs, even fewer than the header
    // claims.
    h.wireLength = uint16_t(44 + length);
    h.magic = magic;
    h.type = type;
    h.flags = flags;
    h.total = total;
    h.length = length;
    h.partCount = count;
    h.partNumber = number;
    std::vector<uint8_t> w(44);
    CLS_PAD_HEADER_TO_WIRE(&h, w.data());
    return w;
}
}  // namespace memlink
