// emu_fixture.h -- the 9-pin VTR emulator's lines on pseudo-terminals: the
// test holds the far end of each line, writes 9-pin frames to the
// emulator and reads its answers, or joins two lines so a controller on
// one talks to the emulator on the other. Ticks are pinned and moved by
// hand; the clock follows them at 25 frames a second.
#pragma once
#include <gtest/gtest.h>

#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "comm/pipe.h"
#include "comm/serial.h"
#include "core/async.h"
#include "core/cpt.h"
#include "core/shell.h"
#include "core/smpte.h"
#include "support/pty.h"
#include "support/support.h"

namespace emu_test {

inline uint32_t gEmuTicks, gEmuTicksBase;
inline CPT gEmuClockBase;
// The clock: the pinned ticks as frames at 25 a second.
inline uint32_t emuClock(CPT *out, uint8_t, uint32_t, uintptr_t)
{
    *out = gEmuClockBase;
    CPT_ADD_FRAMES(out, uint32_t(uint64_t(gEmuTicks - gEmuTicksBase) * 25 / 60));
    return 0;
}

inline uint32_t emuTc(int h, int m, int s, int f) { return uint32_t(h) << 24 | uint32_t(m) << 16 | uint32_t(s) << 8 | uint32_t(f); }

// The bytes of "2F 11 40" hex text.
inline std::string emuBytes(const std::string &hex)
{
    std::string b;
    unsigned v;
    int used;
    for (const char *p = hex.c_str(); sscanf(p, "%x%n", &v, &used) == 1; p += used) b += char(v);
    return b;
}
// A 9-pin frame of "2F 11 40" hex text, its checksum added.
inline std::string emuFrame(const std::string &hex)
{
    const std::string b = emuBytes(hex);
    uint8_t sum = 0;
    for (char c : b) sum = uint8_t(sum + uint8_t(c));
    return b + char(sum);
}
inline std::string emuHex(const std::string &b)
{
    std::string s;
    char t[4];
    for (char c : b) {
        snprintf(t, sizeof t, s.empty() ? "%02X" : " %02X", unsigned(uint8_t(c)));
        s += t;
    }
    return s;
}

struct EmuLines : TEST_PTY_PORTS {
    std::function<void()> step;       // the idle that drives the emulator (and more)
    TEST_PTY_LINE *emu = nullptr;     // the emulator's line, ttyE0
    TEST_PTY_LINE *ctl = nullptr;     // a controller's line, ttyC0 (joined to ttyE0)
    TEST_PTY_LINE *slave = nullptr;   // a slave VTR's line, ttyS0
    bool joined = false;
    bool slaveAcks = true;            // the slave's far end acknowledges every frame
    std::string fromEmu;              // what the emulator wrote, not yet taken
    std::string fromSlave;            // what reached the slave's far end, not yet taken

    void up(const char *folder, bool withController = false, bool withSlave = false)
    {
        begin(TEST_TEMP_DIR(folder));
        gSHELL_OPTIONS.settingsDir = dir.c_str();
        gEmuTicks = gEmuTicksBase = 1000;
        PLAT_TICKS_FIX(1, gEmuTicks);
        gEmuClockBase = CPT{1, 0, 0, 0, 150000};
        CP_ASYNC_CLOCK_SET_SOURCE(emuClock, 0);
        emu = &port("ttyE0");
        if (withController) {
            ctl = &port("ttyC0");
            joined = true;
        }
        if (withSlave) slave = &port("ttyS0");
        ASSERT_NE(C_INIT(), 0);
    }
    void down()
    {
        end();
        gSHELL_OPTIONS = {};
        CP_ASYNC_CLOCK_SET_SOURCE(nullptr, 0);
        PLAT_TICKS_FIX(0, 0);
    }
    void advance(uint32_t ticks) { PLAT_TICKS_FIX(1, gEmuTicks += ticks); }
    // One pass: the idle, then the lines' far ends (joined: bytes across).
    void pass()
    {
        if (step) step();
        const std::string e = emu->readNow();
        if (joined) {
            if (!e.empty()) ctl->send(e);
            const std::string c = ctl->readNow();
            if (!c.empty()) emu->send(c);
        } else {
            fromEmu += e;
        }
        if (slave) answerSlave();
        pollfd p[2] = {{emu->master, POLLIN, 0}, {ctl ? ctl->master : -1, POLLIN, 0}};
        poll(p, ctl ? 2 : 1, 1);
    }
    // The slave's far end: every whole frame acknowledged (10 01), or kept.
    void answerSlave()
    {
        fromSlave += slave->readNow();
        if (!slaveAcks) return;
        for (size_t n; !fromSlave.empty() && fromSlave.size() >= (n = size_t(3 + (uint8_t(fromSlave[0]) & 0x0F)));) {
            fromSlave.erase(0, n);
            slave->send(emuFrame("10 01"));
        }
    }
    bool pump(const std::function<bool()> &done, double seconds = 10)
    {
        return TEST_PTY_PUMP(done, [this] { pass(); }, seconds);
    }
    void passes(int n)
    {
        for (int i = 0; i < n; i++) pass();
    }
    // One whole frame the emulator wrote, as hex; "(none)" when none came.
    std::string reply()
    {
        auto whole = [this] { return !fromEmu.empty() && fromEmu.size() >= size_t(3 + (uint8_t(fromEmu[0]) & 0x0F)); };
        if (!pump(whole, 5)) return "(none)";
        const size_t n = 3 + (uint8_t(fromEmu[0]) & 0x0F);
        std::string f = fromEmu.substr(0, n);
        fromEmu.erase(0, n);
        return emuHex(f.substr(0, n - 1));   // without the checksum
    }
    // A frame to the emulator, and its answer.
    std::string ask(const std::string &hexFrame)
    {
        emu->send(emuFrame(hexFrame));
        return reply();
    }
};

}  // namespace emu_test
