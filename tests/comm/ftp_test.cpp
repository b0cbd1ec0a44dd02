// FTP: our client against pyftpdlib and our server, our server driven by
// python3 ftplib and by curl, the parsers as tables, and the time-outs on
// an injected clock. Peers run on loopback ports chosen at run time.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "comm/ftp.h"
#include "comm/loopback.h"
#include "comm/pipe.h"
#include "comm/pypeer.h"
#include "core/async.h"
#include "core/cpt.h"
#include "core/core.h"
#include "core/message.h"
#include "core/shell.h"
#include "core/strings.h"
#include "platform/ticks.h"
#include "support/support.h"

namespace fs = std::filesystem;

namespace {

CPT sFtpNow;
bool sUseReal = true;

uint32_t ftpTestClock(CPT *out, uint8_t, uint32_t, uintptr_t)
{
    if (sUseReal) return CPT_RTC_GET(out);
    *out = sFtpNow;
    return 0;
}

void ftpAdvance(uint32_t seconds) { CPT_ADD_SECONDS(&sFtpNow, seconds); }

std::string pstr(const uint8_t *p) { return p ? std::string(reinterpret_cast<const char *>(p + 1), p[0]) : ""; }

std::string readFile(const fs::path &p)
{
    std::ifstream f(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

void writeFile(const fs::path &p, const std::string &s)
{
    std::ofstream f(p, std::ios::binary);
    f << s;
}

std::string ftpPattern(size_t n, unsigned seed)
{
    std::string s(n, '\0');
    for (size_t i = 0; i < n; i++) s[i] = char((i * 131 + seed * 7 + (i >> 8)) & 255);
    return s;
}

// A command (curl) whose stdout is read line by line until it exits;
// killed when the test ends.
struct Command {
    pid_t pid = -1;
    int status = -1;
    int out = -1;
    std::string buf;
    explicit Command(std::vector<std::string> args)
    {
        int b[2];
        if (pipe2(b, O_CLOEXEC) != 0) return;
        TEST_SPAWN_IO io;
        io.out = b[1];
        pid = TEST_SPAWN(args, io);
        close(b[1]);
        out = b[0];
    }
    ~Command()
    {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        if (out >= 0) close(out);
    }
    bool drain(int ms)
    {
        pollfd p{out, POLLIN, 0};
        if (poll(&p, 1, ms) <= 0) return false;
        char tmp[512];
        const ssize_t n = read(out, tmp, sizeof tmp);
        if (n <= 0) return false;
        buf.append(tmp, size_t(n));
        return true;
    }
    // Every line until the command exits (at most `seconds`), `idle` run meanwhile.
    std::vector<std::string> all(double seconds, const std::function<void()> &idle)
    {
        const double end = PLAT_SECONDS() + seconds;
        while (PLAT_SECONDS() < end) {
            idle();
            drain(2);
            if (waitpid(pid, &status, WNOHANG) == pid) {
                pid = -1;
                status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
                while (drain(50)) {}
                break;
            }
        }
        std::vector<std::string> lines;
        size_t nl;
        while ((nl = buf.find('\n')) != std::string::npos) {
            lines.push_back(buf.substr(0, nl));
            buf.erase(0, nl + 1);
        }
        return lines;
    }
};

// Every line of a python peer until it ends (at most `seconds` a line).
std::vector<std::string> linesOf(TEST_PY_PEER &py, double seconds, const std::function<void()> &idle)
{
    std::vector<std::string> lines;
    for (std::string l; !(l = py.line(seconds, idle)).empty();) lines.push_back(l);
    return lines;
}

/* ---------------------------------------------------------------- the server's owner */

// Serves one folder to user keld with password secret; every path is
// confined to the folder (no "..", no symbolic link out of it).
struct ServerOwner {
    fs::path root;
    CLS_EAR *ears = nullptr;
    CLS_EAR *ear = nullptr;
    std::set<FTP_CXN *> live;
    struct Session {
        std::string cwd = "/";
        std::fstream file;
        std::vector<std::string> entries;
    };
    std::map<FTP_CXN *, Session> sessions;
    bool stall = false;   // never answer for file data
    uint32_t announce = 0;  // the address a data listener announces, 0 ours
    uint8_t text[256];

    static uint32_t hook(FTP_CXN *c, uint32_t event, int32_t value, const uint8_t *data, uintptr_t refcon, uint32_t *)
    {
        return reinterpret_cast<ServerOwner *>(refcon)->on(c, event, value, data);
    }
    FTP_CXN *listen()
    {
        FTP_CXN *c = FTP_CXN_NEW(nullptr, ear, hook, reinterpret_cast<uintptr_t>(this));
        if (c) live.insert(c);
        return c;
    }
    // The folder a path names, or false when it leaves the root.
    bool resolve(const Session &s, const std::string &arg, fs::path *out)
    {
        const std::string virt = !arg.empty() && arg[0] == '/' ? arg : s.cwd + "/" + arg;
        std::vector<std::string> parts;
        size_t i = 0;
        while (i <= virt.size()) {
            size_t e = virt.find('/', i);
            if (e == std::string::npos) e = virt.size();
            const std::string p = virt.substr(i, e - i);
            i = e + 1;
            if (p.empty() || p == ".") continue;
            if (p == "..") {
                if (parts.empty()) return false;
                parts.pop_back();
            } else {
                parts.push_back(p);
            }
        }
        fs::path real = root;
        for (auto &p : parts) real /= p;
        const std::string canon = fs::weakly_canonical(real).string(), base = fs::canonical(root).string();
        if (canon.compare(0, base.size(), base) != 0) return false;
        *out = real;
        return true;
    }
    std::string virtOf(const fs::path &real)
    {
        std::string rel = fs::relative(real, root).string();
        return rel == "." ? "/" : "/" + rel;
    }
    void answer(FTP_CXN *c, int32_t code, const std::string &t)
    {
        STR_SET_TEXT(text, t, 255);
        FTP_CXN_REPLY(c, code, text);
    }
    uint32_t on(FTP_CXN *c, uint32_t event, int32_t value, const uint8_t *data)
    {
        Session &s = sessions[c];
        fs::path p;
        const std::string arg = pstr(data);
        switch (event) {
        case FTP_E_OPENED: listen(); return 1;   // the next caller's connection
        case FTP_E_END:
        case FTP_E_FAILED:
            live.erase(c);
            sessions.erase(c);
            return 0;
        case FTP_E_LOGIN: return pstr(c->user) == "keld" && pstr(c->password) == "secret" ? 1 : (answer(c, 0, ""), 0);
        case FTP_E_PWD: answer(c, 0, "\"" + s.cwd + "\" is the current directory"); return 0;
        case FTP_E_CWD:
            if (resolve(s, arg, &p) && fs::is_directory(p)) {
                s.cwd = virtOf(p);
                FTP_CXN_REPLY(c, 0, nullptr);
            } else {
                answer(c, 550, "No such directory");
            }
            return 0;
        case FTP_E_MKD:
            if (resolve(s, arg, &p) && fs::create_directory(p)) answer(c, 257, "\"" + virtOf(p) + "\" created");
            else answer(c, 550, "Cannot create");
            return 0;
        case FTP_E_RMD:
        case FTP_E_DELE:
            if (resolve(s, arg, &p) && fs::remove(p)) answer(c, 250, "Removed");
            else answer(c, 550, "Cannot remove");
            return 0;
        case FTP_E_LISTENER:
            FTP_CXN_REPLY(c, 1, announce ? &announce : nullptr);
            return 0;
        case FTP_E_LIST_START:
        case FTP_E_NLST_START:
            s.entries.clear();
            if (resolve(s, arg, &p) && fs::is_directory(p)) {
                std::vector<std::string> names;
                for (auto &e : fs::directory_iterator(p)) names.push_back(e.path().filename().string());
                std::sort(names.begin(), names.end());
                for (auto &n : names) {
                    if (event == FTP_E_NLST_START) s.entries.push_back(n);
                    else s.entries.push_back((fs::is_directory(p / n) ? "drwxr-xr-x 1 keld keld 0 Jan 01 00:00 "
                                                                       : "-rw-r--r-- 1 keld keld " +
                                                                             std::to_string(fs::file_size(p / n)) +
                                                                             " Jan 01 00:00 ") + n);
                }
            }
            return 0;
        case FTP_E_LIST_ENTRY:
        case FTP_E_NLST_ENTRY:
            if (size_t(value) < s.entries.size()) answer(c, 1, s.entries[size_t(value)]);
            else FTP_CXN_REPLY(c, 0, nullptr);
            return 0;
        case FTP_E_SEND_START:   // answered: was the file opened?
            if (resolve(s, arg, &p) && fs::is_regular_file(p)) s.file.open(p, std::ios::in | std::ios::binary);
            FTP_CXN_REPLY(c, s.file.is_open(), nullptr);
            return 0;
        case FTP_E_RECEIVE_START:
            if (resolve(s, arg, &p)) s.file.open(p, std::ios::out | std::ios::binary | std::ios::trunc);
            FTP_CXN_REPLY(c, s.file.is_open(), nullptr);
            return 0;
        case FTP_E_DATA_WANTED: {
            if (stall) return 0;
            std::string block(size_t(value), '\0');
            if (s.file.is_open()) s.file.read(block.data(), value);
            const int32_t n = s.file.is_open() ? int32_t(s.file.gcount()) : 0;
            FTP_CXN_REPLY(c, n, n ? block.data() : nullptr);
            return 0;
        }
        case FTP_E_DATA:
            if (s.file.is_open()) s.file.write(reinterpret_cast<const char *>(data), value);
            return 0;
        case FTP_E_FILE_DONE:
            if (s.file.is_open()) s.file.close();
            s.file.clear();
            return 0;
        default: return 1;
        }
    }
};

/* ---------------------------------------------------------------- the client's owner */

struct ClientOwner {
    std::vector<std::function<void(FTP_CXN *)>> steps;
    size_t next = 0;
    bool busy = false, ended = false, failed = false, greeted = false;
    std::vector<std::string> events;   // "event value text"
    std::string upload, download;
    size_t sent = 0;
    int32_t chunk = 0;                 // bytes per answer to event 26, 0 all
    std::vector<int32_t> asks;
    std::vector<std::string> listing;
    int32_t failure = 0;

    static uint32_t hook(FTP_CXN *c, uint32_t event, int32_t value, const uint8_t *data, uintptr_t refcon, uint32_t *)
    {
        return reinterpret_cast<ClientOwner *>(refcon)->on(c, event, value, data);
    }
    void send(FTP_CXN *c, const std::string &name, std::string bytes, int32_t perAnswer = 0)
    {
        upload = std::move(bytes);
        sent = 0;
        chunk = perAnswer;
        asks.clear();
        busy = true;
        uint8_t n[64];
        STR_SET_TEXT(n, name, 63);
        FTP_XFER_FILE(nullptr, c, n);
    }
    void fetch(FTP_CXN *c, const std::string &name)
    {
        download.clear();
        busy = true;
        uint8_t n[64];
        STR_SET_TEXT(n, name, 63);
        FTP_XFER_FILE(c, nullptr, n);
    }
    void command(FTP_CXN *c, const char *code, const std::string &arg)
    {
        uint8_t a[256];
        STR_SET_TEXT(a, arg, 255);
        char four[5] = "    ";
        memcpy(four, code, strlen(code));
        _FTP_CTRL_SEND_COMMAND(c, FTP_CODE(four), arg.empty() ? nullptr : a);
    }
    uint32_t on(FTP_CXN *c, uint32_t event, int32_t value, const uint8_t *data)
    {
        static const uint8_t kUser[] = "\004keld", kPass[] = "\006secret";
        switch (event) {
        case FTP_E_USER: greeted = true; FTP_CXN_REPLY(c, 1, kUser); return 0;
        case FTP_E_PASSWORD: FTP_CXN_REPLY(c, 1, kPass); return 0;
        case FTP_E_IDLE:
            if (!busy && next < steps.size()) steps[next++](c);
            return 0;
        case FTP_E_DATA_WANTED: {
            asks.push_back(value);
            const size_t left = upload.size() - sent;
            const size_t n = chunk ? std::min<size_t>(left, size_t(chunk)) : left;
            FTP_CXN_REPLY(c, int32_t(n), n ? upload.data() + sent : nullptr);
            sent += n;
            return 0;
        }
        case FTP_E_DATA: download.append(reinterpret_cast<const char *>(data), size_t(value)); return 0;
        case FTP_E_LIST_DONE:
        case FTP_E_NLST_DONE:
            listing = c->listing;
            busy = false;
            return 0;
        case FTP_E_FILE_DONE: busy = false; return 0;
        case FTP_E_XFER_FAILED: failure = value; return 0;
        case FTP_E_FAILED: failed = true; return 0;
        case FTP_E_END: ended = true; return 0;
        case FTP_E_LISTENER: return 1;
        case FTP_E_PWD_REPLY:
        case FTP_E_CWD_REPLY:
        case FTP_E_MKD_REPLY:
        case FTP_E_RMD_REPLY:
        case FTP_E_DELE_REPLY:
            events.push_back(std::to_string(event) + " " + std::to_string(value) + " " + pstr(data));
            return 0;
        default: return 1;
        }
    }
};

struct Ftp : ::testing::Test {
    std::string dir;
    ServerOwner server;
    std::deque<ClientOwner> owners;   // outlive the test body: their connections end in TearDown
    std::vector<std::pair<uint32_t, FTP_CXN *>> clients;
    ClientOwner &owner() { return owners.emplace_back(); }
    void SetUp() override
    {
        TEST_RESET_CORE();
        _CP_CORE_CREATE();
        dir = TEST_TEMP_DIR("comm-ftp");
        gSHELL_OPTIONS.settingsDir = dir.c_str();
        sUseReal = true;
        sFtpNow = CPT{10, 0, 0, 0, 150000};
        CP_ASYNC_CLOCK_SET_SOURCE(ftpTestClock, 0);
        ASSERT_TRUE(CLS_INIT());
        ASSERT_TRUE(CLS_TCPIP_AVAILABLE());
        server.root = fs::path(dir) / "root";
        fs::create_directories(server.root);
    }
    void TearDown() override
    {
        auto alive = [&] {
            size_t n = 0;
            for (auto &[h, c] : clients)
                if (FTP_CXN_FROM_HANDLE(h) == c) n++, c->end = 1;
            for (FTP_CXN *c : server.live) {
                n++;
                c->end = 1;
                if (c->pending) FTP_CXN_REPLY(c, 0, nullptr);   // a stalled owner gives up
            }
            return n;
        };
        pump([&] { return alive() == 0; }, 10);
        while (server.ears) CLS_EAR_KILL(server.ears, &server.ears);
        _CLS_KILL(0);
        CP_ASYNC_CLOCK_SET_SOURCE(nullptr, 0);
        gSHELL_OPTIONS = {};
    }
    void idle()
    {
        CP_CORE_HOOK_CALL(CP_HOOK_FOREGROUND);
        CLS_EARS_IDLE(&server.ears);
        _CLS_WAIT(1);
    }
    bool pump(const std::function<bool()> &done, double seconds = 20)
    {
        const double end = PLAT_SECONDS() + seconds;
        while (!done()) {
            if (PLAT_SECONDS() > end) return false;
            idle();
        }
        return true;
    }
    uint16_t serve()
    {
        static uint16_t sPort;
        sPort = 0;
        auto earHook = [](CLS_EAR *ear, void *, int16_t code) -> void * {
            if (code == CLS_EAR_C_BOUND) sPort = ear->port;
            return nullptr;
        };
        server.ear = CLS_EAR_NEW(&server.ears, earHook, CLS_PIPE_KIND_TCPIP, nullptr, nullptr, nullptr, 0, 4);
        EXPECT_TRUE(pump([] { return sPort != 0; }));
        EXPECT_NE(server.listen(), nullptr);
        return sPort;
    }
    FTP_CXN *connect(ClientOwner &owner, uint16_t port)
    {
        CLS_ADR a;
        CLS_ADR_INIT(&a);
        a.kind = CLS_ADR_KIND_TCPIP;
        STR_C2P("127.0.0.1", a.host);
        a.port = int16_t(port);
        FTP_CXN *c = FTP_CXN_NEW(&a, nullptr, ClientOwner::hook, reinterpret_cast<uintptr_t>(&owner));
        if (c) clients.push_back({c->handle, c});
        return c;
    }
};

} // namespace

TEST(FtpParse, CommandsRepliesAndAddresses)
{
    const struct { const char *line; const char *code; const char *arg; } commands[] = {
        {"cwd /tmp", "CWD ", "/tmp"}, {"  RETR   a b.txt", "RETR", "a b.txt"}, {"Pwd", "PWD ", ""},
        {"XFERX", nullptr, ""}, {"NOOP ", "NOOP", ""},
    };
    for (const auto &t : commands) {
        const FTP_COMMAND c = _FTP_CTRL_PARSE_COMMAND(t.line);
        char four[5] = "    ";
        if (t.code) memcpy(four, t.code, 4);
        EXPECT_EQ(c.code, t.code ? FTP_CODE(four) : 0u) << t.line;
        EXPECT_EQ(c.argument, t.arg) << t.line;
    }

    // A multi-line reply ends only with its own code and a blank.
    uint32_t multi = 0, code = 0;
    std::string text;
    EXPECT_FALSE(_FTP_CTRL_PARSE_REPLY("220-Welcome", &code, &text, &multi));
    EXPECT_FALSE(_FTP_CTRL_PARSE_REPLY("230 not the end", &code, &text, &multi));
    EXPECT_FALSE(_FTP_CTRL_PARSE_REPLY("  indented", &code, &text, &multi));
    EXPECT_TRUE(_FTP_CTRL_PARSE_REPLY("220 Ready", &code, &text, &multi));
    EXPECT_EQ(code, 220u);
    EXPECT_EQ(text, "Ready");
    EXPECT_TRUE(_FTP_CTRL_PARSE_REPLY("331", &code, &text, &multi));
    EXPECT_EQ(text, "");
    EXPECT_FALSE(_FTP_CTRL_PARSE_REPLY("33x oops", &code, &text, &multi));
    EXPECT_FALSE(_FTP_CTRL_PARSE_REPLY("200x", &code, &text, &multi));

    const struct { const char *text; int32_t ok; uint32_t ip; uint16_t port; } addresses[] = {
        {"10,0,0,5,19,137", 1, 0x0A000005, 5001},
        {"Entering Passive Mode (127,0,0,1,4,1).", 1, 0x7F000001, 1025},
        {"(1,2,3,4,5)", 0, 0, 0}, {"(1,2,3,4,5,6,7)", 0, 0, 0}, {"(1,2,3,256,0,1)", 0, 0, 0},
    };
    for (const auto &t : addresses) {
        uint32_t ip = 0;
        uint16_t port = 0;
        EXPECT_EQ(_FTP_PARSE_ADDRESS(t.text, &ip, &port), t.ok) << t.text;
        if (t.ok) {
            EXPECT_EQ(ip, t.ip);
            EXPECT_EQ(port, t.port);
        }
    }
}

TEST_F(Ftp, IdsRunModuloAHundredAndCommandsRefuseLineBreaks)
{
    ClientOwner &own = owner();
    gCXNID = 0;
    std::vector<FTP_CXN *> made;
    const uint16_t port = TEST_LOOPBACK_FREE_PORT(SOCK_STREAM);
    for (int i = 0; i < 100; i++) made.push_back(connect(own, port));
    EXPECT_EQ(made[0]->id, 1);
    EXPECT_EQ(made[98]->id, 99);
    EXPECT_EQ(made[99]->id, 0);
    static const uint8_t kBad[] = "\007a\r\nDELE";
    EXPECT_FALSE(_FTP_CTRL_SEND_COMMAND(made[0], FTP_CODE("CWD "), kBad));
    EXPECT_TRUE(made[0]->out.empty());
    // Nobody listens: every one fails and ends.
    std::vector<uint32_t> handles;
    for (FTP_CXN *c : made) handles.push_back(c->handle);
    ASSERT_TRUE(pump([&] {
        for (size_t i = 0; i < made.size(); i++)
            if (FTP_CXN_FROM_HANDLE(handles[i]) == made[i]) return false;
        return true;
    }));
    EXPECT_TRUE(own.failed);
}

TEST_F(Ftp, ClientAgainstPyftpdlib)
{
    fs::path root = fs::path(dir) / "py";
    fs::create_directories(root);
    TEST_PY_PEER py("ftp_peer.py", {"server", root.string()});
    const std::string portLine = py.line(20, [] {});
    ASSERT_FALSE(portLine.empty()) << "python3-pyftpdlib missing?";
    ClientOwner &o = owner();
    const std::string six = ftpPattern(6000, 1), small = ftpPattern(2500, 2);
    o.steps = {
        [&](FTP_CXN *c) { o.command(c, "PWD", ""); },
        [&](FTP_CXN *c) { o.command(c, "MKD", "box"); },
        [&](FTP_CXN *c) {
            static const uint8_t kBox[] = "\003box";
            FTP_CXN_SET_DIR(c, kBox);
        },
        [&](FTP_CXN *c) { o.command(c, "CWD", "nowhere"); },
        [&](FTP_CXN *c) { o.send(c, "six.bin", six); },
        [&](FTP_CXN *c) {
            EXPECT_EQ(o.asks, (std::vector<int32_t>{2520, 2520}));   // asked when the queue ran dry
            o.send(c, "k.bin", small, 1000);
        },
        [&](FTP_CXN *c) {
            EXPECT_EQ(o.asks.size(), 4u);   // 1000, 1000, 500, then the end
            o.busy = true;
            _FTP_XFER_START(c, nullptr, 0, nullptr, FTP_K_LIST);
        },
        [&](FTP_CXN *c) { o.fetch(c, "six.bin"); },
        [&](FTP_CXN *c) {
            EXPECT_TRUE(o.download == six) << o.download.size();
            uint8_t active = 1;
            FTP_CXN_SET_OPTION(c, FTP_O_ACTIVE, 0, &active);
            o.fetch(c, "k.bin");
        },
        [&](FTP_CXN *c) {
            EXPECT_TRUE(o.download == small) << o.download.size();
            o.send(c, "act.bin", small);
        },
        [&](FTP_CXN *c) { o.command(c, "DELE", "k.bin"); },
        [&](FTP_CXN *c) { FTP_CXN_CLOSE(c); },
    };
    FTP_CXN *c = connect(o, uint16_t(std::stoi(portLine)));
    ASSERT_NE(c, nullptr);
    FTP_CXN_SET_OPTION(c, FTP_O_LOG_LEVEL, 3, nullptr);
    const bool ended = pump([&] { return o.ended; }, 60);
    const std::string log = TEST_FILED_MESSAGES();
    ASSERT_TRUE(ended) << "step " << o.next << "\n" << log;
    EXPECT_FALSE(o.failed);
    EXPECT_EQ(o.failure, 0) << log;
    ASSERT_EQ(o.events.size(), 5u);
    EXPECT_EQ(o.events[0], "10 0 \"/\" is the current directory.");
    EXPECT_EQ(o.events[1].substr(0, 5), "15 0 ");
    EXPECT_EQ(o.events[2].substr(0, 5), "12 0 ");
    EXPECT_EQ(o.events[3].substr(0, 7), "12 550 ");
    EXPECT_EQ(o.events[4].substr(0, 7), "30 250 ");
    EXPECT_TRUE(readFile(root / "box" / "six.bin") == six) << "differs";
    EXPECT_TRUE(readFile(root / "box" / "act.bin") == small) << "differs";
    EXPECT_FALSE(fs::exists(root / "box" / "k.bin"));
    ASSERT_EQ(o.listing.size(), 2u);
    EXPECT_NE((o.listing[0] + o.listing[1]).find("k.bin"), std::string::npos);
    EXPECT_NE((o.listing[0] + o.listing[1]).find("six.bin"), std::string::npos);
    // The blocks as written, and the password never in the clear.
    std::vector<std::string> blocks;
    for (size_t at = 0; (at = log.find(" xfer write ", at)) != std::string::npos; at++) {
        const std::string rest = log.substr(at + 12, log.find_first_of(" \r\n", at + 12) - at - 12);
        if (!rest.empty() && isdigit(uint8_t(rest[0]))) blocks.push_back(rest);
    }
    EXPECT_EQ(std::vector<std::string>(blocks.begin(), blocks.begin() + 6),
              (std::vector<std::string>{"2520", "2520", "960", "1000", "1000", "500"}));
    EXPECT_NE(log.find("CLI"), std::string::npos);
    EXPECT_NE(log.find("PASS ****"), std::string::npos);
    EXPECT_EQ(log.find("secret"), std::string::npos);
}

TEST_F(Ftp, ServerDrivenByFtplib)
{
    const uint16_t port = serve();
    const std::string up = ftpPattern(70000, 3);
    writeFile(fs::path(dir) / "up.bin", up);
    TEST_PY_PEER py("ftp_peer.py", {"session", std::to_string(port), dir});
    const std::vector<std::string> lines = linesOf(py, 60, [this] { idle(); });
    const std::vector<std::string> want = {
        "login 230", "pwd /", "mkd /sub", "cwd 250", "stor 226", "retr 125 226 70000", "stor-active 226",
        "retr-active 150 226 70000", "nlst act.bin,up.bin", "list 2 act.bin", "dele 250", "escape 550", "quit 221",
    };
    EXPECT_EQ(lines, want);
    EXPECT_TRUE(readFile(server.root / "sub" / "up.bin") == up) << "differs";
    EXPECT_TRUE(readFile(fs::path(dir) / "pasv.bin") == up) << "differs";
    EXPECT_TRUE(readFile(fs::path(dir) / "active.bin") == up) << "differs";
}

TEST_F(Ftp, ServerRepliesAndRefusals)
{
    const uint16_t port = serve();
    server.announce = 0x0A010203;
    const uint16_t closed = TEST_LOOPBACK_FREE_PORT(SOCK_STREAM);
    const std::string here = "PORT 127,0,0,1," + std::to_string(closed >> 8) + "," + std::to_string(closed & 255);
    writeFile(server.root / "f.txt", "hello");
    TEST_PY_PEER py("ftp_peer.py", {"raw", std::to_string(port), "PWD", "xferx", "USER keld", "PASS secret", "cwd /", "FOO",
                     "STAT", "RETR f.txt", "PORT 10,1,2,3,19,137", "PORT 127,0,0,1,0,21", here, "RETR f.txt",
                     "PASV", "NOOP"});
    const std::vector<std::string> lines = linesOf(py, 30, [this] { idle(); });
    ASSERT_EQ(lines.size(), 15u);
    // A transfer whose data connection fails is no success: 426.
    const std::vector<std::string> want = {
        "220 Service Ready", "530 Not Logged In", "500 Syntax Error", "331 What's the Password", "230 You May Enter",
        "250 Working Directory Changed", "500 Unrecognized Command", "502 Command not Implemented",
        "425 Use PORT or PASV First", "501 Illegal PORT Command", "501 Illegal PORT Command", "200 Meet you there",
        "426 Transfer Aborted"};
    for (size_t i = 0; i < want.size(); i++) EXPECT_EQ(lines[i], want[i]) << i;
    EXPECT_EQ(lines[13].substr(0, 42), "227 Go ahead. I am listening on (10,1,2,3,");
    EXPECT_EQ(lines[14], "200 No Operation Executed");
}

// The owner opens nothing (a missing file, a path out of its root): 550,
// and no 226 for a transfer that never happened; the next one still works.
TEST_F(Ftp, NothingOpenedIsRefusedWith550)
{
    const uint16_t port = serve();
    writeFile(server.root / "f.txt", "hello");
    sockaddr_in sa;   // a data port that takes calls and reads nothing
    const int l = TEST_LOOPBACK_SOCKET(SOCK_STREAM, 8, &sa);
    ASSERT_GE(l, 0);
    const uint16_t dp = ntohs(sa.sin_port);
    const std::string here = "PORT 127,0,0,1," + std::to_string(dp >> 8) + "," + std::to_string(dp & 255);
    TEST_PY_PEER py("ftp_peer.py", {"raw", std::to_string(port), "USER keld", "PASS secret", here, "RETR missing.txt",
                                    here, "STOR ../../out.txt", "NOOP", here, "RETR f.txt", "READ"});
    const std::vector<std::string> lines = linesOf(py, 30, [this] { idle(); });
    close(l);
    const std::vector<std::string> want = {
        "220 Service Ready", "331 What's the Password", "230 You May Enter",
        "200 Meet you there", "550 File Unavailable",
        "200 Meet you there", "550 File Unavailable", "200 No Operation Executed",
        "200 Meet you there", "150 Data Connection Opened to Send", "226 Data Transfer Complete"};
    EXPECT_EQ(lines, want);
    EXPECT_FALSE(fs::exists(fs::path(dir) / "out.txt"));
}

TEST_F(Ftp, RefusedLoginEndsTheConnection)
{
    const uint16_t port = serve();
    TEST_PY_PEER py("ftp_peer.py", {"raw", std::to_string(port), "USER keld", "PASS wrong", "NOOP"});
    const std::vector<std::string> lines = linesOf(py, 30, [this] { idle(); });
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[2], "530 Go **** Yourself");
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_NE(lines[3].find("EOF"), std::string::npos);   // nothing answers after it
}

TEST_F(Ftp, ServerDrivenByCurl)
{
    const uint16_t port = serve();
    const std::string body = ftpPattern(100000, 4);
    writeFile(fs::path(dir) / "c.bin", body);
    const std::string url = "ftp://keld:secret@127.0.0.1:" + std::to_string(port) + "/";
    auto curl = [&](std::vector<std::string> args) {
        args.insert(args.begin(), {"curl", "-s", "-S", "--max-time", "30", "--disable-epsv", "--disable-eprt"});
        Command c(args);
        std::vector<std::string> lines = c.all(40, [this] { idle(); });
        EXPECT_EQ(c.status, 0) << args.back();
        return lines;
    };
    curl({"--ftp-pasv", "-T", dir + "/c.bin", url + "pasv.bin"});
    curl({"--ftp-port", "127.0.0.1", "-T", dir + "/c.bin", url + "port.bin"});
    EXPECT_TRUE(readFile(server.root / "pasv.bin") == body) << "differs";
    EXPECT_TRUE(readFile(server.root / "port.bin") == body) << "differs";
    curl({"--ftp-pasv", "-o", dir + "/got1.bin", url + "port.bin"});
    curl({"--ftp-port", "127.0.0.1", "-o", dir + "/got2.bin", url + "pasv.bin"});
    EXPECT_TRUE(readFile(fs::path(dir) / "got1.bin") == body) << "differs";
    EXPECT_TRUE(readFile(fs::path(dir) / "got2.bin") == body) << "differs";
    const std::vector<std::string> list = curl({url});
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].substr(0, 10), "-rw-r--r--");
    EXPECT_NE(list[1].find("port.bin"), std::string::npos);
    EXPECT_EQ(curl({"-l", "--ftp-port", "127.0.0.1", url}), (std::vector<std::string>{"pasv.bin", "port.bin"}));
}

TEST_F(Ftp, ListingKeepsItsLastLineAndOneEventForAMultiLineGreeting)
{
    TEST_PY_PEER py("ftp_peer.py", {"fakelist"});
    const std::string portLine = py.line(20, [] {});
    ASSERT_FALSE(portLine.empty());
    ClientOwner &o = owner();
    int greetings = 0;
    o.steps = {
        [&](FTP_CXN *c) {
            greetings = o.greeted;
            o.busy = true;
            _FTP_XFER_START(c, nullptr, 0, nullptr, FTP_K_LIST);
        },
        [&](FTP_CXN *c) { FTP_CXN_CLOSE(c); },
    };
    ASSERT_NE(connect(o, uint16_t(std::stoi(portLine))), nullptr);
    ASSERT_TRUE(pump([&] { return o.ended; }, 30));
    EXPECT_EQ(greetings, 1);
    EXPECT_EQ(o.listing, (std::vector<std::string>{"one", "two", "last"}));
    EXPECT_EQ(o.failure, 0);
}

TEST_F(Ftp, ControlAndDataTimeOutsOnAnInjectedClock)
{
    sUseReal = false;
    // A peer that takes the call and never greets: the reply wait ends it.
    sockaddr_in sa;
    const int l = TEST_LOOPBACK_SOCKET(SOCK_STREAM, 4, &sa);
    ASSERT_GE(l, 0);
    ClientOwner &mute = owner();
    FTP_CXN *c = connect(mute, ntohs(sa.sin_port));
    ASSERT_TRUE(pump([&] { return c->peerIP != 0; }));
    ftpAdvance(4);
    pump([] { return false; }, 0.2);
    EXPECT_FALSE(mute.ended);
    ftpAdvance(2);
    ASSERT_TRUE(pump([&] { return mute.ended; }));
    EXPECT_FALSE(mute.greeted);
    close(l);

    // Our client fetching from our server whose owner never gives data.
    const uint16_t port = serve();
    server.stall = true;
    writeFile(server.root / "s.bin", "data");
    ClientOwner &o = owner();
    o.steps = {[&](FTP_CXN *x) { o.fetch(x, "s.bin"); }};
    FTP_CXN *d = connect(o, port);
    ASSERT_TRUE(pump([&] {
        return d->xfer && d->xfer->state == FTP_X_MOVING && d->lastCommand == FTP_CODE("RETR") && !d->waiting;
    }));
    ftpAdvance(9);
    pump([] { return false; }, 0.2);
    EXPECT_EQ(o.failure, 0);
    ftpAdvance(2);
    ASSERT_TRUE(pump([&] { return o.failure != 0; })) << TEST_FILED_MESSAGES();
    EXPECT_EQ(o.failure, FTP_FAIL_TIMEOUT);
    // Its QUIT goes unanswered by the stalled server: the reply wait ends it.
    pump([] { return false; }, 0.2);
    ftpAdvance(6);
    ASSERT_TRUE(pump([&] { return o.ended; }));
}
