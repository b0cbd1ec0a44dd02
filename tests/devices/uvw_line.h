// uvw_line.h -- a UVW-1400 simulated by the test on a pseudo-terminal: it
// acknowledges each command byte with 0A (or what it is told), answers the
// status and time-code polls with their replies, and finishes an eject
// with 03 and a go-to with 01; the test's clock runs in frames.
#pragma once
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <map>
#include <string>

#include "comm/pipe.h"
#include "comm/serial.h"
#include "core/async.h"
#include "core/cpt.h"
#include "core/smpte.h"
#include "support/pty.h"
#include "support/support.h"

namespace uvw_test {

inline uint32_t gFrames;
inline CPT gClockBase;
inline uint32_t frameClock(CPT *out, uint8_t, uint32_t, uintptr_t)
{
    *out = gClockBase;
    CPT_ADD_FRAMES(out, gFrames);
    return 0;
}

inline std::string hexOf(const std::string &s)
{
    std::string out;
    char b[4];
    for (unsigned char c : s) {
        snprintf(b, sizeof b, "%s%02X", out.empty() ? "" : " ", c);
        out += b;
    }
    return out;
}

struct UvwSim {
    TEST_PTY_LINE *line = nullptr;
    std::string heard;                  // every byte the driver sent
    bool silent = false;                // answers nothing
    std::string ack = "\x0A";           // the acknowledgement of a command byte
    std::string ejectDone = "\x03", gotoDone = "\x01";
    std::map<uint8_t, std::string> replies = {
        {0xD7, std::string("\x00\x00\x00\x10\x00", 5)},   // stopped
        {0xA0, "00000000"},
        {0xB0, std::string("\x00\x00\x00\x00\x00", 5)},   // remote
        {0x67, std::string("\x00\x00\x00\x00\x00", 5)},
        {0xB2, "0001F"},
    };
    int following = 0;   // bytes of a multi-byte command still to come
    bool inGoto = false;

    // What came since the last look, answered.
    void serve()
    {
        const std::string got = line->readNow();
        for (unsigned char c : got) {
            heard += char(c);
            if (silent) continue;
            if (following) {
                line->deliver(ack);
                if (--following == 0 && inGoto) {
                    inGoto = false;
                    line->deliver(gotoDone);
                }
                continue;
            }
            if (auto r = replies.find(c); r != replies.end()) {
                line->deliver(r->second);
                continue;
            }
            line->deliver(ack);
            if (c == 0xDF) following = 10, inGoto = true;
            else if (c == 0xB5 || c == 0xB6) following = 1;
            else if (c == 0x2A) line->deliver(ejectDone);
        }
    }
    // The driver's bytes since the last call, as hex, polls left out.
    std::string commands()
    {
        std::string out;
        for (unsigned char c : heard)
            if (!replies.count(c) || !out.empty()) out += char(c);
        heard.clear();
        return hexOf(out);
    }
};

// A core with the serial layer on a fake port tree and the frame clock.
struct UvwLine : TEST_PTY_PORTS {
    UvwSim sim;
    std::function<void()> step;

    void upLine(const char *folder)
    {
        TEST_RESET_CORE();
        _CLS_KILL(0);
        _C_KILL(0);
        begin(TEST_TEMP_DIR(folder));
        sim.line = &port("ttyU0");
        ASSERT_TRUE(C_INIT());
        SMPTE_SET_FORMAT(SMPTE_F_25);
        gFrames = 0;
        gClockBase = CPT{10, 0, 0, 0, 200};
        CP_ASYNC_CLOCK_SET_SOURCE(frameClock, 0);
    }
    void downLine()
    {
        _C_KILL(0);
        _CLS_KILL(0);
        CP_ASYNC_CLOCK_SET_SOURCE(nullptr, 0);
        end();
    }
    // Steps (the simulator answering between them) until done; false
    // after five seconds.
    bool pump(const std::function<bool()> &done)
    {
        return TEST_PTY_PUMP(done, [&] {
            step();
            sim.serve();
            pollfd p{sim.line->master, POLLIN, 0};
            poll(&p, 1, 1);
        }, 5);
    }
    // n steps with the simulator answering between them.
    void steps(int n)
    {
        for (int i = 0; i < n; i++) {
            step();
            pollfd p{sim.line->master, POLLIN, 0};
            poll(&p, 1, 1);
            sim.serve();
        }
    }
};

}  // namespace uvw_test
