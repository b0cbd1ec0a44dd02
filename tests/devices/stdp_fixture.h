// stdp_fixture.h -- the serial protocol engine on an in-memory pipe: a
// transport in place of the dummy one keeps what the port writes and hands
// it what the test puts in; the tick count is pinned and moved by hand.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "comm/pipe.h"
#include "core/strings.h"
#include "devices/stdp.h"
#include "platform/ticks.h"
#include "support/support.h"
#include "support/wire.h"

namespace stdp_test {

using Wire = TEST_WIRE;
inline Wire *wireOf(CLS_PIPE *p) { return TEST_WIRE_OF(p); }
inline const CLS_PIPE_TRANSPORT &kWireTransport = kTEST_WIRE_TRANSPORT;
inline std::string bytes(std::initializer_list<int> b) { return TEST_BYTES(b); }
inline std::string hex(const std::string &s) { return TEST_HEX_PAIRS(s); }

// What the callbacks heard, in order: "s2" status 2, "c8:job:71 20" a
// completion with its data, "d11:cmd1,cmd2:data" a device frame.
struct Heard {
    std::vector<std::string> events;
    std::vector<const STDP_CMD *> records;   // each completion's record
    // The events joined; the offers (code 6) only when asked for.
    std::string all(bool offers = false) const
    {
        std::string s;
        for (const std::string &e : events)
            if (offers || e != "s6") s += (s.empty() ? "" : " | ") + e;
        return s;
    }
    size_t count(const std::string &e) const
    {
        size_t n = 0;
        for (const std::string &x : events) n += x == e;
        return n;
    }
};
inline Heard gHeard;

inline std::string tag(uint32_t job)
{
    std::string s;
    for (int sh = 24; sh >= 0; sh -= 8) s += char((job >> sh) & 0xFF);
    return s;
}

inline void onStatus(STDP_PORT *, int32_t code, int32_t, uint32_t, STDP_CMD **)
{
    gHeard.events.push_back("s" + std::to_string(code));
}
inline void onDone(STDP_PORT *, int32_t code, const STDP_CMD *c, const uint8_t *data, uint32_t length, uint32_t)
{
    gHeard.records.push_back(c);
    gHeard.events.push_back("c" + std::to_string(code) + ":" + tag(c->job) + ":" +
                            hex(std::string(reinterpret_cast<const char *>(data ? data : c->data), length)));
}
// The device handler: heard, and a hook for the test's answer.
inline void (*gAnswer)(STDP_PORT *port, STDP_CMD *rec) = nullptr;
inline void onDevice(STDP_PORT *port, int32_t code, STDP_CMD *rec, const uint8_t *data, uint32_t length, uint32_t)
{
    char head[32];
    snprintf(head, sizeof head, "d%d:%02X,%02X:", int(code), rec->cmd1, rec->cmd2);
    gHeard.events.push_back(head + hex(std::string(reinterpret_cast<const char *>(data), length)));
    if (gAnswer) gAnswer(port, rec);
}

constexpr uint32_t kJob = 0x74657374;   // 'test'

struct Stdp : ::testing::Test {
    void SetUp() override
    {
        TEST_RESET_CORE();
        gHeard = {};
        gAnswer = nullptr;
        ASSERT_TRUE(CLS_INIT());
        old = CLS_PIPE_SET_TRANSPORT(CLS_PIPE_KIND_DUMMY, &kWireTransport);
        pipe = CLS_PIPE_NEW(&pipes, CLS_PIPE_KIND_DUMMY, nullptr, 0, 0, 0);
        ASSERT_NE(pipe, nullptr);
        CLS_ADR a;
        CLS_ADR_INIT(&a);
        a.kind = CLS_ADR_KIND_SERIAL;   // names the pipe in the port's log lines
        STR_C2P("ttyT0", a.serialPort);
        ASSERT_TRUE(CLS_PIPE_OPEN(pipe, &a));
        PLAT_TICKS_FIX(1, now = 1000);
    }
    void TearDown() override
    {
        STDP_PORT_KILL(&port);
        while (pipes) CLS_PIPE_KILL(pipes, &pipes);
        CLS_PIPE_SET_TRANSPORT(CLS_PIPE_KIND_DUMMY, old);
        PLAT_TICKS_FIX(0, 0);
    }
    STDP_PORT *make(uint32_t type, uint8_t role, bool withStatus = true, uint8_t unit = 0, uint8_t channel = 0)
    {
        STDP_SETTINGS s{};
        s.type = type;
        s.role = role;
        s.unit = unit;
        s.ampChannel = channel;
        port = STDP_PORT_NEW(&s, pipe, withStatus ? onStatus : nullptr, 0, role ? nullptr : onDevice);
        EXPECT_NE(port, nullptr);
        return port;
    }
    void advance(uint32_t ticks) { PLAT_TICKS_FIX(1, now += ticks); }
    void step(int n = 1)
    {
        for (int i = 0; i < n; i++) STDP_PORT_IDLE(port);
    }
    Wire &wire() { return *wireOf(pipe); }
    // The writes since the last look, joined, and forgotten.
    std::string written() { return wire().taken(); }
    void put(const std::string &s) { wire().inbound += s; }
    // Queues one 9-pin (or VDCP) command.
    void queue(uint8_t cmd1, uint8_t cmd2, std::initializer_list<int> data = {}, uint32_t job = kJob)
    {
        const std::string d = bytes(data);
        ASSERT_TRUE(STDP_CMD_TYPE1(port, job, cmd1, cmd2, d.data(), uint32_t(d.size()), onDone, 0, 0));
    }
    const CLS_PIPE_TRANSPORT *old = nullptr;
    CLS_PIPE *pipes = nullptr;
    CLS_PIPE *pipe = nullptr;
    STDP_PORT *port = nullptr;
    uint32_t now = 0;
};

}  // namespace stdp_test
