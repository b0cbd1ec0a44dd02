// vtr_fixture.h -- a device controller against a python device on a
// pseudo-terminal (the 9-pin deck of vtr_peer.py unless told otherwise):
// the device's lines are gathered as the controller idles, the tick count
// is pinned and moved by hand, and the clock the pipes reopen by follows it.
#pragma once
#include <gtest/gtest.h>

#include <poll.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "comm/pipe.h"
#include "comm/pypeer.h"
#include "comm/serial.h"
#include "core/async.h"
#include "core/cpt.h"
#include "core/shell.h"
#include "core/smpte.h"
#include "devices/srs422a.h"
#include "devices/stdp.h"
#include "support/pty.h"
#include "support/support.h"

namespace vtr_test {

struct VtrDeck : TEST_PY_PEER {
    explicit VtrDeck(const char *script) : TEST_PY_PEER(script, {}) {}
};

inline uint32_t gTicks;
inline uint32_t gTicksBase;
inline CPT gClockBase;
// The clock of the pipes' reopening: the pinned ticks as seconds.
inline uint32_t vtrClock(CPT *out, uint8_t, uint32_t, uintptr_t)
{
    *out = gClockBase;
    CPT_ADD_SECONDS(out, (gTicks - gTicksBase) / 60);
    return 0;
}

inline uint32_t tcOf(int h, int m, int s, int f) { return uint32_t(h) << 24 | uint32_t(m) << 16 | uint32_t(s) << 8 | uint32_t(f); }

struct Heard {
    int32_t value;
    uint32_t word;
};

struct VtrLine : TEST_PTY_PORTS {
    std::unique_ptr<VtrDeck> deck;
    std::vector<std::string> lines;   // everything the deck said
    size_t seen = 0;                  // lines looked at by next()
    std::string part;
    std::string path;
    std::function<void()> step;       // the idle that drives the controller
    // The device's script, the lines of its polls (left out of commands())
    // and the one poll that settle() counts.
    const char *script = "../devices/vtr_peer.py";
    std::vector<std::string> polls = {"cmd 61 20", "cmd 61 0C", "cmd 00 11"};
    std::string timePoll = "cmd 61 0C";
    size_t checksumChars = 3;         // " XX" after each frame's line

    // The deck started, its line named ttyV0 (a TCP peer: path holds its
    // port); false when it did not come.
    bool up(const char *folder)
    {
        begin(TEST_TEMP_DIR(folder));
        gSHELL_OPTIONS.settingsDir = dir.c_str();
        gTicks = gTicksBase = 1000;
        PLAT_TICKS_FIX(1, gTicks);
        CPT_GET(&gClockBase);
        CP_ASYNC_CLOCK_SET_SOURCE(vtrClock, 0);
        deck = std::make_unique<VtrDeck>(script);
        path = deck->line(30);
        if (path.empty()) return false;
        if (path[0] != '/') return C_INIT() != 0;   // a TCP peer: its port
        portAt("ttyV0", path);
        return C_INIT() != 0;
    }
    void down()
    {
        deck.reset();
        end();
        gSHELL_OPTIONS = {};
        CP_ASYNC_CLOCK_SET_SOURCE(nullptr, 0);
        PLAT_TICKS_FIX(0, 0);
    }
    // One pass: the owner's idle, then what the deck said.
    void pass()
    {
        if (step) step();
        drain();
        pollfd p{deck->out, POLLIN, 0};
        poll(&p, 1, 1);
    }
    bool pump(const std::function<bool()> &done, double seconds = 10)
    {
        return TEST_PTY_PUMP(done, [this] { pass(); }, seconds);
    }
    // Two more time polls: the reply to the first has been taken.
    void settle()
    {
        const size_t n = timePolls() + 2;
        EXPECT_TRUE(pump([&] { return timePolls() >= n; }));
    }
    // A line to the deck, once it is in effect.
    void say(const std::string &s)
    {
        const size_t from = lines.size();
        deck->send((s + "\n").c_str());
        EXPECT_TRUE(pump([&] {
            for (size_t i = from; i < lines.size(); i++)
                if (lines[i] == "ok") return true;
            return false;
        })) << s;
    }
    // The next command frame the deck takes.
    std::string nextCommand()
    {
        std::vector<std::string> got;
        pump([&] {
            got = commands();
            return !got.empty();
        });
        if (got.empty()) return "(none)";
        std::string s = got[0];
        for (size_t i = 1; i < got.size(); i++) s += " | " + got[i];
        return s;
    }
    void advance(uint32_t ticks) { PLAT_TICKS_FIX(1, gTicks += ticks); }
    // The clock moved on once `port` has no command in flight: a jump past
    // the reply deadline while the device's answer is on its way would send
    // the command again, and its late second answer is taken for the next.
    void advanceBetween(const STDP_PORT *port, uint32_t ticks)
    {
        EXPECT_TRUE(pump([&] { return !port->current; }));
        advance(ticks);
    }
    // What the deck printed since the last look, without a wait.
    void drain()
    {
        for (;;) {
            pollfd p{deck->out, POLLIN, 0};
            if (poll(&p, 1, 0) <= 0) return;
            char b[4096];
            const ssize_t n = read(deck->out, b, sizeof b);
            if (n <= 0) return;
            part.append(b, size_t(n));
            for (size_t nl; (nl = part.find('\n')) != std::string::npos;) {
                lines.push_back(part.substr(0, nl));
                part.erase(0, nl + 1);
            }
        }
    }
    // The time polls the deck has taken.
    size_t timePolls() const
    {
        size_t n = 0;
        for (const std::string &l : lines) n += l.rfind(timePoll, 0) == 0;
        return n;
    }
    // The deck's frames other than the polls and device-type requests, from
    // where the last call left off.
    std::vector<std::string> commands()
    {
        std::vector<std::string> out;
        for (; seen < lines.size(); seen++) {
            const std::string &l = lines[seen];
            bool poll = l.rfind("cmd ", 0) != 0;
            for (const std::string &p : polls) poll = poll || l.rfind(p, 0) == 0;
            if (poll) continue;
            out.push_back(l.substr(4, l.size() - 4 - checksumChars));   // without the checksum
        }
        return out;
    }
};

}  // namespace vtr_test
