// wire.h -- an in-memory pipe for the tests of what talks through a pipe:
// a transport put in place of a kind's (CLS_PIPE_SET_TRANSPORT) keeps what
// is written, hands reads what the test puts in, and opens (at once or
// asynchronously, to the address's ip[0]) or refuses as the test says.
// Bytes are shown as hexadecimal pairs.
#pragma once
#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "comm/pipe.h"

struct TEST_WIRE {
    std::vector<std::string> writes;   // one entry a write
    std::string inbound;               // what the next reads take
    bool refuse = false;               // writes fail
    bool slow = false;                 // a write, once made, never finishes
    bool accept = true;                // an asynchronous open succeeds
    std::vector<uint32_t> opens;       // ip[0] of every asynchronous open
    // The writes since the last look, joined, and forgotten.
    std::string taken()
    {
        std::string s;
        for (const std::string &w : writes) s += w;
        writes.clear();
        return s;
    }
};

inline TEST_WIRE *TEST_WIRE_OF(CLS_PIPE *p) { return static_cast<TEST_WIRE *>(p->transport); }

inline const CLS_PIPE_TRANSPORT kTEST_WIRE_TRANSPORT = {
    .name = "wire",
    .init = [](CLS_PIPE *p, int32_t, uint32_t, const uint8_t *, const uint8_t *) -> int32_t {
        p->transport = new TEST_WIRE;
        return 1;
    },
    .read = [](CLS_PIPE *p, void *b, uint32_t *size) -> int32_t {
        TEST_WIRE *w = TEST_WIRE_OF(p);
        const uint32_t n = std::min<uint32_t>(*size, uint32_t(w->inbound.size()));
        std::memcpy(b, w->inbound.data(), n);
        w->inbound.erase(0, n);
        *size = n;
        return 1;
    },
    .write = [](CLS_PIPE *p, const void *b, uint32_t *size) -> int32_t {
        TEST_WIRE *w = TEST_WIRE_OF(p);
        if (w->refuse) return 0;
        w->writes.emplace_back(static_cast<const char *>(b), *size);
        return 1;
    },
    .count = [](CLS_PIPE *p, uint32_t *count) -> int32_t {
        *count = uint32_t(TEST_WIRE_OF(p)->inbound.size());
        return 1;
    },
    .writeDone = [](CLS_PIPE *p) -> int16_t {
        return TEST_WIRE_OF(p)->slow && !TEST_WIRE_OF(p)->writes.empty() ? 1 : 0;
    },
    .open = [](CLS_PIPE *p, CLS_ADR *) -> int32_t {
        p->flags |= CLS_PIPE_F_OPEN;
        return 1;
    },
    .openAsync = [](CLS_PIPE *p) -> int32_t {
        TEST_WIRE *w = TEST_WIRE_OF(p);
        w->opens.push_back(p->address.ip[0]);
        if (w->accept) {
            p->flags |= CLS_PIPE_F_OPEN;
            CLS_PIPE_MSG_OPENED(p);
        } else {
            CLS_PIPE_STATUS(p, CLS_PIPE_S_OPEN_FAILED);
        }
        return 1;
    },
    .close = nullptr,
    .idle = nullptr,
    .kill = [](CLS_PIPE *p) {
        delete TEST_WIRE_OF(p);
        p->transport = nullptr;
    },
    .earInit = nullptr,
    .earKill = nullptr,
    .earIdle = nullptr,
    .resolveOnReconnect = 0,
    .pending = nullptr,
    .holdRelease = nullptr,
};

inline std::string TEST_BYTES(std::initializer_list<int> b)
{
    std::string s;
    for (int v : b) s += char(v);
    return s;
}

inline std::string TEST_HEX_PAIRS(const std::string &s)
{
    static const char *d = "0123456789ABCDEF";
    std::string h;
    for (unsigned char c : s) {
        if (!h.empty()) h += ' ';
        h += d[c >> 4];
        h += d[c & 15];
    }
    return h;
}
