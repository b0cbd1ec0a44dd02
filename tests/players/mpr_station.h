// mpr_station.h -- a station's client on a player server, for the player
// server's tests: what it heard, by type, and the wire images it sends.
#pragma once
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <vector>

#include "comm/client.h"
#include "comm/pipe.h"
#include "comm/tcp.h"
#include "core/byteorder.h"
#include "core/memory.h"
#include "core/strings.h"
#include "platform/ticks.h"
#include "players/mprsrv.h"

// Lets a test act as a network client of the player server: messages that arrive are copied into
// heard, and take() waits for one of a type and removes it. The pump also idles the player layer,
// so a server in the same process can answer while the test waits. The helpers build the byte
// images that send() passes on, with numbers in big-endian order.
struct SrvHeard {
    uint32_t type;
    std::vector<uint8_t> data;
};

// The player server at a loopback port.
inline CLS_ADR mprLoopback(uint16_t port)
{
    CLS_ADR a;
    CLS_ADR_INIT(&a);
    a.kind = CLS_ADR_KIND_TCPIP;
    STR_C2P("127.0.0.1", a.host);
    // Ports above 32767 turn negative but keep their 16 bits: 50000 is stored as -15536.
    a.port = int16_t(port);
    return a;
}

// A station's client on the player server.
struct SrvStation {
    CLS_CLIENT *client = nullptr;
    std::vector<SrvHeard> heard;

    static void onData(uintptr_t user, uint32_t type, void *data, uint32_t size, CLS_PIPE *)
    {
        auto *self = reinterpret_cast<SrvStation *>(user);
        const auto *b = static_cast<const uint8_t *>(data);
        // A message may come without data; it is kept as an empty vector, so its type still
        // counts.
        self->heard.push_back({type, b ? std::vector<uint8_t>(b, b + size) : std::vector<uint8_t>()});
        MEM_DISPOSE_PTR(&data);
    }
    bool open(uint16_t port)
    {
        CLS_ADR a = mprLoopback(port);
        // The client holds the address of this object, so the station must not be copied or moved
        // while it is open.
        client = CLS_CLIENT_INIT_AND_OPEN(&a, onData, nullptr, nullptr, reinterpret_cast<uintptr_t>(this));
        return client && pump([&] { return CLS_CLIENT_IS_ONLINE(client) != 0; });
    }
    void close()
    {
        if (client) CLS_CLIENT_KILL(client);
        client = nullptr;
    }
    ~SrvStation() { close(); }
    bool pump(const std::function<bool()> &done, double seconds = 10)
    {
        const double end = PLAT_SECONDS() + seconds;
        while (!done()) {
            if (PLAT_SECONDS() > end) return false;
            if (client) CLS_CLIENT_IDLE(client);
            _MPR_IDLE(0);
            _OT_IDLE(0);
            _CLS_WAIT(1);
        }
        return true;
    }
    size_t count(uint32_t type) const
    {
        size_t n = 0;
        for (const SrvHeard &h : heard) n += h.type == type;
        return n;
    }
    // The next message of that type (removed from what was heard).
    bool take(uint32_t type, std::vector<uint8_t> &out)
    {
        if (!pump([&] { return count(type) > 0; })) return false;
        // Takes the oldest match and leaves the rest in their order.
        for (size_t i = 0; i < heard.size(); i++)
            if (heard[i].type == type) {
                out = heard[i].data;
                heard.erase(heard.begin() + ptrdiff_t(i));
                return true;
            }
        return false;
    }
    void send(uint32_t type, const std::vector<uint8_t> &data)
    {
        // A failed ASSERT leaves only this function; the calling test goes on.
        ASSERT_TRUE(CLS_CLIENT_SEND(client, data.empty() ? nullptr : data.data(), type, uint32_t(data.size())));
    }
};

inline std::vector<uint8_t> mprEntry(uint32_t device, const char *user = "alice")
{
    std::vector<uint8_t> e(MPR_DEVICE_ENTRY_SIZE, 0);
    STR_C2P(user, e.data());
    CORE_PUT_BE32(&e[64], device);
    return e;
}

// A command of `n` data bytes in a message of `size` bytes (76 + n when 0).
inline std::vector<uint8_t> mprRequest(uint32_t device, uint16_t command, uint32_t n = 0, uint32_t size = 0)
{
    // An explicit size makes messages whose length disagrees with their size field, which still
    // says n. With n = 4 the default is 80 bytes; a size of 40 is below the 76-byte head, so all
    // 40 bytes stay zero.
    std::vector<uint8_t> r(size ? size : MPR_REQ_HEAD + n, 0);
    if (r.size() >= MPR_REQ_HEAD) {
        CORE_PUT_BE32(&r[MPR_REQ_SEQUENCE], 7);
        CORE_PUT_BE32(&r[MPR_REQ_DEVICE], device);
        CORE_PUT_BE16(&r[MPR_REQ_COMMAND], command);
        CORE_PUT_BE32(&r[MPR_REQ_HOOK], 0xDEADBEEF);
        CORE_PUT_BE32(&r[MPR_REQ_CONTEXT], 0x12345678);
        CORE_PUT_BE32(&r[MPR_REQ_SIZE], n);
    }
    return r;
}

