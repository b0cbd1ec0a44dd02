// bench/srs422aemu_bench.cpp: the 9-pin VTR emulator's reply latency on a
// pseudo-terminal against a bare echo. Ours: a status sense (61 20 05)
// written to the far end of the emulator's line is answered (75 20 and
// five status bytes) while the emulator idles. The peer: the same four
// bytes read from the near end of a pseudo-terminal of its own and eight
// bytes written back, with poll and plain read and write. Both report the
// 99th percentile of one request and its answer (p99_us).
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "comm/pipe.h"
#include "comm/serial.h"
#include "core/core.h"
#include "core/shell.h"
#include "core/strings.h"
#include "devices/srs422aemu.h"
#include "ratio.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr uint8_t kAsk[] = {0x61, 0x20, 0x05, 0x86};
constexpr size_t kAnswer = 8;   // 75 20, five bytes, the checksum
constexpr double kWaitSeconds = 5;

double percentile99(std::vector<double> v)
{
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, v.size() * 99 / 100)];
}

struct Pty {
    int master = -1, slave = -1;
    std::string path;
    bool make()
    {
        char name[128];
        if (openpty(&master, &slave, name, nullptr, nullptr) != 0) return false;
        path = name;
        fcntl(master, F_SETFL, O_NONBLOCK);
        fcntl(slave, F_SETFL, O_NONBLOCK);
        return true;
    }
};

// Reads into got until it holds `want` bytes, stepping `idle` between
// polls; false after the wait.
template <class F> bool gather(int fd, std::vector<uint8_t> &got, size_t want, F idle)
{
    const auto end = Clock::now() + std::chrono::duration<double>(kWaitSeconds);
    got.clear();
    while (got.size() < want) {
        if (Clock::now() > end) return false;
        idle();
        uint8_t b[64];
        const ssize_t n = read(fd, b, sizeof b);
        if (n > 0) got.insert(got.end(), b, b + n);
        else {
            pollfd p{fd, POLLIN, 0};
            poll(&p, 1, 0);
        }
    }
    return true;
}

// The emulator on a port of a fake port tree whose device is a pty.
struct EmuLine {
    Pty pty;
    std::string dir;
    SRS422A_EMULATOR *emu = nullptr;
    bool up()
    {
        char tmpl[] = "/tmp/keld-emu-bench-XXXXXX";
        if (!mkdtemp(tmpl) || !pty.make()) return false;
        dir = tmpl;
        std::filesystem::create_directories(dir + "/sys/ttyE0/device");
        std::filesystem::create_directories(dir + "/dev");
        std::filesystem::create_symlink(pty.path, dir + "/dev/ttyE0");
        _CP_CORE_CREATE();
        ap.running = 1;
        gSHELL_OPTIONS.settingsDir = dir.c_str();
        C_SET_PORT_FOLDERS((dir + "/sys").c_str(), (dir + "/dev").c_str());
        if (!CLS_INIT() || !C_INIT()) return false;
        SRS422A_EMU_PREFS p;
        SRS422A_EMU_INIT_PREFS(&p);
        p.adr.kind = CLS_ADR_KIND_SERIAL;
        STR_C2P("ttyE0", p.adr.serialPort);
        emu = SRS422A_EMU_NEW(&p, nullptr, 0);
        const auto end = Clock::now() + std::chrono::duration<double>(kWaitSeconds);
        while (emu && !emu->pipeOpen && Clock::now() < end) SRS422A_EMU_IDLE(emu);
        return emu && emu->pipeOpen;
    }
    ~EmuLine()
    {
        SRS422A_EMU_KILL(&emu);
        if (pty.master >= 0) close(pty.master);
        if (pty.slave >= 0) close(pty.slave);
        std::error_code ec;
        if (!dir.empty()) std::filesystem::remove_all(dir, ec);
    }
};

// Made once for every run of the benchmark: the serial layer starts once.
EmuLine &emuLine()
{
    static EmuLine line;
    static const bool up = line.up();
    (void)up;
    return line;
}

void BM_EmulatorReply(benchmark::State &st)
{
    EmuLine &line = emuLine();
    if (!line.emu || !line.emu->pipeOpen) return st.SkipWithError("no emulator on a pseudo-terminal");
    std::vector<double> lat;
    std::vector<uint8_t> got;
    for (auto _ : st) {
        const auto t0 = Clock::now();
        if (write(line.pty.master, kAsk, sizeof kAsk) != ssize_t(sizeof kAsk)) return st.SkipWithError("write");
        if (!gather(line.pty.master, got, kAnswer, [&] { SRS422A_EMU_IDLE(line.emu); }))
            return st.SkipWithError("no answer");
        lat.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
    }
    st.counters["p99_us"] = percentile99(lat);
    st.SetItemsProcessed(int64_t(st.iterations()));
}

void BM_PtyEcho(benchmark::State &st)
{
    Pty pty;
    if (!pty.make()) return st.SkipWithError("no pseudo-terminal");
    {
        termios t;
        if (tcgetattr(pty.slave, &t) == 0) {
            cfmakeraw(&t);
            tcsetattr(pty.slave, TCSANOW, &t);
        }
    }
    const uint8_t answer[kAnswer] = {0x75, 0x20, 0x00, 0xA0, 0x00, 0x00, 0x00, 0x35};
    std::vector<double> lat;
    std::vector<uint8_t> got;
    for (auto _ : st) {
        const auto t0 = Clock::now();
        if (write(pty.master, kAsk, sizeof kAsk) != ssize_t(sizeof kAsk)) return st.SkipWithError("write");
        if (!gather(pty.slave, got, sizeof kAsk, [] {})) return st.SkipWithError("no request");
        if (write(pty.slave, answer, sizeof answer) != ssize_t(sizeof answer)) return st.SkipWithError("write");
        if (!gather(pty.master, got, kAnswer, [] {})) return st.SkipWithError("no answer");
        lat.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
    }
    close(pty.master);
    close(pty.slave);
    st.counters["p99_us"] = percentile99(lat);
    st.SetItemsProcessed(int64_t(st.iterations()));
}

}  // namespace

BENCHMARK(BM_EmulatorReply)->UseRealTime();
BENCHMARK(BM_PtyEcho)->UseRealTime();
KELD_BENCH_RATIO("BM_EmulatorReply/real_time", "BM_PtyEcho/real_time",
                 "a status sense answered: the emulator / a bare pseudo-terminal echo");
KELD_BENCH_MAIN();
