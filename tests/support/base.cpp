/*
 * base.cpp -- the platform part of the test support: files, waits, and
 * the one reset every test program runs after each test.
 */
#include "support/support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/display.h"
#include "platform/dvbus.h"
#include "platform/headless.h"
#include "platform/ticks.h"
#include "platform/wallclock.h"

/* ---------------------------------------------------------------- the reset */

namespace {
// One reset action with the layer it belongs to. Steps with a higher level run earlier, so parts
// built on others are torn down before what they stand on.
struct Step {
    int32_t level;
    void (*fn)(void);
};
// An object's address with a copy of its bytes. Since the copy goes back with memcpy, this suits
// plain data such as handler tables and pointers, and the object must live as long as the program.
struct Kept {
    void *p;
    std::vector<uint8_t> bytes;
};
// Function-local so that parts registering at start-up find them made.
std::vector<Step> &steps(void)
{
    static std::vector<Step> s;
    return s;
}
std::vector<Kept> &kept(void)
{
    static std::vector<Kept> k;
    return k;
}

// The platform as a process finds it: the plain headless backend, an empty
// event queue, the real clocks, an empty DV-bus emulator.
void resetPlatform(void)
{
    PLAT_HL_UNINSTALL();
    PLAT_DISPLAY_USE(nullptr);
    PLAT_FLUSH_EVENTS();
    PLAT_TICKS_FIX(0, 0);
    PLAT_WALLCLOCK_FIX(0, 0, 0, 0);
    DVBUS_EMU_RESET();
    DVBUS_USE(nullptr);
    DVBUS_SET_REPORT(nullptr);
}
const TEST_RESET_STEP sPlatform(TEST_LAYER_PLATFORM, resetPlatform);
}  // namespace

TEST_RESET_STEP::TEST_RESET_STEP(int32_t level, void (*fn)(void))
{
    auto &s = steps();
    s.push_back({level, fn});
    // Sorts from the highest level down on every registration, so the order in which source files
    // start up does not matter between levels: 1, 3, 2 runs as 3, 2, 1. The sort is stable, so
    // steps of one level run in the order they registered.
    std::stable_sort(s.begin(), s.end(), [](const Step &a, const Step &b) { return a.level > b.level; });
}

// The copy is taken at the moment of the call, so a table must be filled before it is kept. An
// address kept twice is written back twice, and the later copy wins.
void TEST_KEEP_START(void *p, size_t size)
{
    const uint8_t *b = static_cast<const uint8_t *>(p);
    kept().push_back({p, std::vector<uint8_t>(b, b + size)});
}

void TEST_RESET_PROCESS(void)
{
    // The steps go first because they may still call through the tables, and some clear them;
    // TEST_RESET_CORE empties gCP_CORE_HANDLERS, for example. The copies then put the starting
    // contents back.
    for (const Step &s : steps()) s.fn();
    for (const Kept &k : kept()) memcpy(k.p, k.bytes.data(), k.bytes.size());
}

/* ---------------------------------------------------------------- files and waits */

namespace {
struct TempDir {
    std::string path;
    bool inTest;   // made while a test ran: removed when it ends
};
std::vector<TempDir> sTempDirs;
}  // namespace

// Returns an empty string when the folder cannot be made. mkdtemp writes the final name over the
// X's, hence the writable, zero-ended buffer.
std::string TEST_TEMP_DIR(const char *tag)
{
    const char *base = getenv("TMPDIR");
    std::string tmpl = std::string(base && *base ? base : "/tmp") + "/keld-" + tag + "-XXXXXX";
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back(0);
    if (!mkdtemp(buf.data())) return {};
    sTempDirs.push_back({buf.data(), ::testing::UnitTest::GetInstance()->current_test_info() != nullptr});
    return buf.data();
}

void TEST_TEMP_DIRS_REMOVE(bool all)
{
    std::vector<TempDir> kept;
    for (const TempDir &d : sTempDirs) {
        if (!all && !d.inTest) {
            kept.push_back(d);
            continue;
        }
        // With an error code remove_all reports failure without throwing; the folder leaves the
        // list either way.
        std::error_code ec;
        std::filesystem::remove_all(d.path, ec);
    }
    sTempDirs = std::move(kept);
}

// A file that cannot be opened and an empty one both give an empty result.
std::vector<uint8_t> TEST_READ_FILE(const std::string &path)
{
    // In blocks: a character at a time costs seconds on a large file in a
    // sanitized build.
    std::ifstream f(path, std::ios::binary);
    if (!f) return {};
    std::vector<uint8_t> out;
    size_t got = 0;
    do {
        // Grows by 1 MiB a round and trims at the end: a 1.5 MiB file takes two reads, the second
        // coming up short and ending the loop.
        out.resize(got + (1u << 20));
        f.read(reinterpret_cast<char *>(out.data() + got), std::streamsize(out.size() - got));
        got += size_t(f.gcount());
    } while (f);
    out.resize(got);
    return out;
}

void TEST_WRITE_FILE(const std::string &path, const std::vector<uint8_t> &bytes)
{
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
}

// Makes a length byte followed by the characters, cut at 255: "abc" becomes 3, 'a', 'b', 'c'. The
// strings are never dropped, so the pointer stays good until the program ends.
const uint8_t *TEST_PSTR(const char *s)
{
    static std::deque<std::vector<uint8_t>> keep;
    const size_t n = strlen(s) > 255 ? 255 : strlen(s);
    std::vector<uint8_t> v(n + 1);
    v[0] = uint8_t(n);
    memcpy(v.data() + 1, s, n);
    keep.push_back(std::move(v));
    return keep.back().data();
}

bool TEST_WAIT_UNTIL(const std::function<bool()> &f, double seconds)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
        if (f()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // One last check after the deadline, so even a wait of zero seconds tests the condition once.
    return f();
}

int32_t TEST_THREAD_ID(void) { return int32_t(gettid()); }

bool TEST_WAIT_ASLEEP(int32_t tid, double seconds)
{
    // The state is the field after the name's closing parenthesis:
    // S (interruptible sleep) or D (uninterruptible) is asleep.
    const std::string stat = "/proc/self/task/" + std::to_string(tid) + "/stat";
    return TEST_WAIT_UNTIL(
        [&] {
            std::ifstream in(stat);
            const std::string line((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            // Searched from the end because the thread's name may itself hold a parenthesis. In "7
            // (a) b) S 1" the last one is found, and two places on is the S. A thread that is gone
            // gives no text and counts as not asleep.
            const size_t close = line.rfind(')');
            return close != std::string::npos && close + 2 < line.size() &&
                   (line[close + 2] == 'S' || line[close + 2] == 'D');
        },
        seconds);
}

// Returns the child's process id, or -1 when it could not be started; the caller waits for the
// child. argv must not be empty unless io.file names the program.
int TEST_SPAWN(const std::vector<std::string> &argv, const TEST_SPAWN_IO &io)
{
    std::vector<std::string> env = io.env;
    for (char **e = environ; *e; e++) {
        const std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('='));
        // The caller's entries replace inherited ones of the same name. The "=" keeps PATH from
        // matching PATHS.
        if (std::none_of(io.env.begin(), io.env.end(), [&](const std::string &x) { return x.rfind(name + "=", 0) == 0; }))
            env.push_back(entry);
    }
    // These arrays point into the strings of argv and env, so neither may change until the spawn
    // call returns.
    std::vector<char *> args, envp;
    for (const std::string &a : argv) args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    for (const std::string &e : env) envp.push_back(const_cast<char *>(e.c_str()));
    envp.push_back(nullptr);

    posix_spawn_file_actions_t acts;
    posix_spawnattr_t attr;
    posix_spawn_file_actions_init(&acts);
    posix_spawnattr_init(&attr);
    if (io.in >= 0) posix_spawn_file_actions_adddup2(&acts, io.in, 0);
    if (io.out >= 0) posix_spawn_file_actions_adddup2(&acts, io.out, 1);
    if (io.err >= 0) posix_spawn_file_actions_adddup2(&acts, io.err, 2);
    // Added after the io.err redirection, so the file wins when both are given.
    if (!io.errFile.empty())
        posix_spawn_file_actions_addopen(&acts, 2, io.errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (io.ownGroup) {
        posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
        // Group 0 makes the child lead a new group numbered by its own process id, so a signal to
        // the group also reaches children that stay in it.
        posix_spawnattr_setpgroup(&attr, 0);
    }
    pid_t pid = -1;
    const std::string &file = io.file.empty() ? argv[0] : io.file;
    const int rc = file.find('/') == std::string::npos
                       ? posix_spawnp(&pid, file.c_str(), &acts, &attr, args.data(), envp.data())
                       : posix_spawn(&pid, file.c_str(), &acts, &attr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&acts);
    posix_spawnattr_destroy(&attr);
    return rc == 0 ? int(pid) : -1;
}

// Runs the program to its end, then splits each output line at its first space: "size 12 34" gives
// "size" the value "12 34". Lines without a space are skipped, and a repeated key keeps its last
// value.
std::map<std::string, std::string> TEST_SPAWN_PAIRS(const std::vector<std::string> &argv)
{
    const std::string file = TEST_TEMP_DIR("spawnout") + "/out.txt";
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    TEST_SPAWN_IO io;
    io.out = fd;
    const int pid = TEST_SPAWN(argv, io);
    if (fd >= 0) close(fd);
    int status = 0;
    if (pid > 0) waitpid(pid, &status, 0);
    std::map<std::string, std::string> out;
    const std::vector<uint8_t> text = TEST_READ_FILE(file);
    const std::string all(text.begin(), text.end());
    for (size_t at = 0; at < all.size();) {
        const size_t end = all.find('\n', at);
        const std::string line = all.substr(at, end == std::string::npos ? std::string::npos : end - at);
        if (const size_t space = line.find(' '); space != std::string::npos)
            out[line.substr(0, space)] = line.substr(space + 1);
        if (end == std::string::npos) break;
        at = end + 1;
    }
    return out;
}

std::string TEST_HEX(const std::vector<uint8_t> &bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string s;
    for (uint8_t c : bytes) {
        // High half first: 0xAF gives "af".
        s += digits[c >> 4];
        s += digits[c & 15];
    }
    return s;
}
