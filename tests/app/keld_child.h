// keld_child.h -- keld as a child process for the application tests: start
// it with a settings folder, wait for it with a bound, find a free loopback
// port, and write the "KELD Setup" a server or a workstation needs.
#pragma once
#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "keld_paths.h"
#include "app/acmauth.h"
#include "app/acmeng.h"
#include "app/acmlink.h"
#include "app/acmrows.h"
#include "app/appl.h"
#include "app/applsetup.h"
#include "app/clm.h"
#include "app/clmsess.h"
#include "comm/pipe.h"
#include "comm/tcp.h"
#include "core/async.h"
#include "core/files.h"
#include "core/strings.h"
#include "db/job.h"
#include "db/record.h"
#include "core/shell.h"
#include "platform/ticks.h"
#include "comm/address.h"
#include "comm/loopback.h"
#include "support/support.h"

inline bool KELD_TEST_EXISTS(const std::string &p)
{
    struct stat st;
    return stat(p.c_str(), &st) == 0;
}

// A child running argv[0] (the program) with its stderr in errFile and,
// when given, extra environment entries.
inline pid_t KELD_TEST_SPAWN(const std::vector<std::string> &argv, const std::string &errFile,
                             const std::vector<std::string> &env = {})
{
    TEST_SPAWN_IO io;
    io.ownGroup = true;   // a failing test kills the whole of it
    io.errFile = errFile;
    io.env = env;
    return TEST_SPAWN(argv, io);
}

// Whether nothing holds a loopback port (a bind without address reuse:
// a connection using it as its own end counts too).
inline bool KELD_TEST_PORT_FREE(uint16_t port) { return TEST_LOOPBACK_PORT_UNBOUND(SOCK_STREAM, port); }

// A port free at the moment on loopback, with the two after it (a server
// puts its file transfer manager and XML gateway there); 0 when none is.
inline uint16_t KELD_TEST_FREE_PORT(void) { return TEST_LOOPBACK_FREE_PORTS(SOCK_STREAM, 3); }

// A test's keld keeps its XML gateway off the default ports (a system on
// this machine, or another test's keld, may hold them) unless told a port.
inline pid_t KELD_TEST_START(const std::string &settings, const std::string &errFile, std::vector<std::string> extra)
{
    std::vector<std::string> args = {KELD_BINARY, "--headless", "--settings", settings};
    if (std::find(extra.begin(), extra.end(), "--xml-port") == extra.end())
        args.insert(args.end(), {"--xml-port", std::to_string(KELD_TEST_FREE_PORT())});
    args.insert(args.end(), extra.begin(), extra.end());
    return KELD_TEST_SPAWN(args, errFile);
}

// Waits up to `seconds` for the child; its status, or -1 when it still runs
// or is no child of ours (already waited for).
inline int KELD_TEST_WAIT(pid_t pid, double seconds)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    int status = 0;
    while (std::chrono::steady_clock::now() < end) {
        const pid_t got = waitpid(pid, &status, WNOHANG);
        if (got == pid) return status;
        if (got == -1 && errno == ECHILD) return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return -1;
}

// Whether `pid` is a child not yet waited for (ended or not).
inline bool KELD_TEST_IS_CHILD(pid_t pid)
{
    siginfo_t info{};
    return pid > 0 && waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0;
}

// SIGTERM, a bounded wait, then SIGKILL of its whole group; the status or -1.
// A child already waited for gets no signal: its number may be another
// process's by now.
inline int KELD_TEST_STOP(pid_t pid, double seconds = 20)
{
    if (!KELD_TEST_IS_CHILD(pid)) return -1;
    kill(pid, SIGTERM);
    const int status = KELD_TEST_WAIT(pid, seconds);
    if (status == -1) {
        kill(-pid, SIGKILL);
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    return status;
}

// Kills a child's whole process group and reaps the child when the test
// leaves, whichever way it leaves (a failed assertion, an exception): a child
// and whatever it started never outlive the test.
struct KeldGroupGuard {
    pid_t pid;
    ~KeldGroupGuard()
    {
        if (pid <= 0) return;
        kill(-pid, SIGKILL);
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
};

inline bool KELD_TEST_CONNECTS(uint16_t port)
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
    close(fd);
    return ok;
}

// The inodes of the TCP sockets listening at `port`, as the kernel's socket
// diagnostics answer: only its table of listening sockets is walked, where
// /proc/net/tcp walks every connection's bucket each time it is read (a
// test waiting for a server reads it every 20 ms). False when the kernel
// does not answer; `inodes` then holds nothing.
inline bool KELD_TEST_LISTENING_INODES(uint16_t port, std::vector<unsigned long> &inodes)
{
    constexpr uint32_t kListening = 1u << 10;   // TCP_LISTEN as a state bit
    const int fd = socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    if (fd < 0) return false;
    bool answered = true;
    for (const uint8_t family : {uint8_t(AF_INET), uint8_t(AF_INET6)}) {
        struct {
            nlmsghdr head;
            inet_diag_req_v2 req;
        } ask{};
        ask.head.nlmsg_len = sizeof ask;
        ask.head.nlmsg_type = SOCK_DIAG_BY_FAMILY;
        ask.head.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
        ask.req.sdiag_family = family;
        ask.req.sdiag_protocol = IPPROTO_TCP;
        ask.req.idiag_states = kListening;
        if (send(fd, &ask, sizeof ask, 0) != ssize_t(sizeof ask)) {
            answered = false;
            break;
        }
        for (bool done = false; !done;) {
            alignas(nlmsghdr) uint8_t buf[16384];
            const ssize_t got = recv(fd, buf, sizeof buf, 0);
            if (got <= 0) {
                answered = false;
                break;
            }
            size_t at = 0;
            while (at + sizeof(nlmsghdr) <= size_t(got)) {
                const auto *h = reinterpret_cast<const nlmsghdr *>(buf + at);
                if (h->nlmsg_len < sizeof(nlmsghdr) || at + h->nlmsg_len > size_t(got)) break;
                if (h->nlmsg_type == NLMSG_DONE) {
                    done = true;
                    break;
                }
                if (h->nlmsg_type == NLMSG_ERROR) {
                    answered = false;
                    done = true;
                    break;
                }
                if (h->nlmsg_len >= NLMSG_LENGTH(sizeof(inet_diag_msg))) {
                    const auto *m = reinterpret_cast<const inet_diag_msg *>(buf + at + NLMSG_HDRLEN);
                    if (ntohs(m->id.idiag_sport) == port) inodes.push_back(m->idiag_inode);
                }
                at += NLMSG_ALIGN(h->nlmsg_len);
            }
        }
        if (!answered) break;
    }
    close(fd);
    if (!answered) inodes.clear();
    return answered;
}

// Whether the process `pid` itself listens at the loopback port: the
// listening sockets of the kernel's tables at that port, one of them among
// the process's open files. (Something answering at the port may be another
// program's server that took it first.)
inline bool KELD_TEST_LISTENS(pid_t pid, uint16_t port)
{
    std::vector<unsigned long> inodes;
    if (!KELD_TEST_LISTENING_INODES(port, inodes))
        for (const char *table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
            FILE *f = fopen(table, "r");
            if (!f) continue;
            char line[512];
            while (fgets(line, sizeof line, f)) {
                unsigned local = 0, state = 0;
                unsigned long inode = 0;
                if (sscanf(line, " %*u: %*[0-9A-Fa-f]:%x %*[0-9A-Fa-f]:%*x %x %*x:%*x %*x:%*x %*x %*u %*u %lu", &local,
                           &state, &inode) == 3 &&
                    local == port && state == 0x0A /* listening */)
                    inodes.push_back(inode);
            }
            fclose(f);
        }
    if (inodes.empty()) return false;
    const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
    DIR *d = opendir(fds.c_str());
    if (!d) return false;
    bool ours = false;
    while (const dirent *e = readdir(d)) {
        char target[64] = {};
        if (readlink((fds + "/" + e->d_name).c_str(), target, sizeof target - 1) <= 0) continue;
        unsigned long inode = 0;
        if (sscanf(target, "socket:[%lu]", &inode) == 1 &&
            std::find(inodes.begin(), inodes.end(), inode) != inodes.end())
            ours = true;
    }
    closedir(d);
    return ours;
}

// Starts keld with the settings folder `folder` and waits until it listens
// at every port `ports()` names. A port chosen free can be taken by another
// test program's server before this one binds it (this one then ends, or
// listens nowhere): the server is stopped, `move()` writes other free ports
// into its settings (false: it may not move) and it starts again. The child,
// or -1 when it never came to listen.
inline pid_t KELD_TEST_START_LISTENING(const std::string &folder, const std::string &errFile,
                                       const std::vector<std::string> &extra,
                                       const std::function<std::vector<uint16_t>()> &ports,
                                       const std::function<bool()> &move)
{
    for (int attempt = 0; attempt < 4; attempt++) {
        if (attempt && !move()) return -1;
        const pid_t pid = KELD_TEST_START(folder, errFile, extra);
        int status = 0;
        bool ended = false;
        const bool up = TEST_WAIT_UNTIL([&] {
            ended = waitpid(pid, &status, WNOHANG) == pid;
            if (ended) return true;
            for (uint16_t port : ports())
                if (!KELD_TEST_LISTENS(pid, port)) return false;
            return true;
        }, 30);
        if (up && !ended) return pid;
        if (!ended) KELD_TEST_STOP(pid);
    }
    return -1;
}

// The server whose settings folder `folder` holds its "KELD Setup", started
// until it listens at `port`; with `mayMove` it may be moved to another free
// port, written into its setup, and `port` says where it listens.
inline pid_t KELD_TEST_START_SERVER(const std::string &folder, const std::string &errFile,
                                    const std::vector<std::string> &extra, uint16_t &port, bool mayMove = true)
{
    return KELD_TEST_START_LISTENING(folder, errFile, extra, [&] { return std::vector<uint16_t>{port}; }, [&] {
        if (!mayMove) return false;
        auto bytes = TEST_READ_FILE(folder + "/KELD Setup");
        if (bytes.size() < sizeof(KELD_APPL_SETUP_REC)) return false;
        port = KELD_TEST_FREE_PORT();
        auto *setup = reinterpret_cast<KELD_APPL_SETUP_REC *>(bytes.data());
        setup->server[KELD_SRV_TCP_PORT] = uint8_t(port >> 8);
        setup->server[KELD_SRV_TCP_PORT + 1] = uint8_t(port);
        TEST_WRITE_FILE(folder + "/KELD Setup", bytes);
        return true;
    });
}

// What keld's settings command (--list, --get, --set, --remove) did.
struct KELD_TEST_CLI {
    int status = -1;        // the exit status, -1 when it did not end
    std::string out, err;   // its standard output and error
};

// keld --settings folder with the arguments, waited for with a bound.
inline KELD_TEST_CLI KELD_TEST_SETTINGS(const std::string &folder, const std::vector<std::string> &args)
{
    KELD_TEST_CLI r;
    const std::string tmp = TEST_TEMP_DIR("cli");
    const std::string outFile = tmp + "/out", errFile = tmp + "/err";
    const int out = open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    std::vector<std::string> argv = {KELD_BINARY, "--settings", folder};
    argv.insert(argv.end(), args.begin(), args.end());
    TEST_SPAWN_IO io;
    io.out = out;
    io.errFile = errFile;
    const pid_t pid = TEST_SPAWN(argv, io);
    close(out);
    const int status = pid > 0 ? KELD_TEST_WAIT(pid, 60) : -1;
    if (pid > 0 && status == -1) KELD_TEST_STOP(pid, 1);
    if (status != -1 && WIFEXITED(status)) r.status = WEXITSTATUS(status);
    const auto o = TEST_READ_FILE(outFile), e = TEST_READ_FILE(errFile);
    r.out.assign(o.begin(), o.end());
    r.err.assign(e.begin(), e.end());
    return r;
}

// keld --settings folder --set each of the RECORD.FIELD=VALUE texts; whether
// it took them all.
inline bool KELD_TEST_SET(const std::string &folder, const std::vector<std::string> &values)
{
    std::vector<std::string> args;
    for (const std::string &v : values) args.insert(args.end(), {"--set", v});
    const KELD_TEST_CLI r = KELD_TEST_SETTINGS(folder, args);
    EXPECT_EQ(r.status, 0) << r.err;
    return r.status == 0;
}

// "KELD Setup" in a folder: this process's server listens at listenPort;
// the access-manager server is 127.0.0.1 at serverPort (0: none set).
inline void KELD_TEST_WRITE_SETUP(const std::string &folder, uint16_t listenPort, uint16_t serverPort = 0)
{
    mkdir(folder.c_str(), 0755);
    KELD_APPL_SETUP_REC setup;
    KELD_APPL_SETUP_DEFAULTS(&setup);
    setup.server[KELD_SRV_TCP_PORT] = uint8_t(listenPort >> 8);
    setup.server[KELD_SRV_TCP_PORT + 1] = uint8_t(listenPort);
    if (serverPort) {
        CLS_ADR adr;
        CLS_ADR_FROM_STORED(setup.serverAdr, &adr);
        adr.kind = CLS_ADR_KIND_TCPIP;
        adr.host[0] = 9;
        memcpy(adr.host + 1, "127.0.0.1", 9);
        adr.port = int16_t(serverPort);
        CLS_ADR_TO_STORED(&adr, setup.serverAdr);
    }
    const auto *p = reinterpret_cast<const uint8_t *>(&setup);
    TEST_WRITE_FILE(folder + "/KELD Setup", std::vector<uint8_t>(p, p + sizeof setup));
}

// The Administrator's first password, as the server with the settings
// folder `folder` wrote it.
// In an access base b being made for a server: the user "editor" (id 5)
// with password, member of the group "Editors" (id 7) whose rights words
// are rights; written through before it answers.
inline bool KELD_TEST_ADD_EDITOR(NTM_BASE *b, const char *password, const uint32_t (&rights)[KELDACM_RIGHTS_WORDS])
{
    const uint32_t userT = CP_FOURCC("USER"), grupT = CP_FOURCC("GRUP"), usgrT = CP_FOURCC("USGR");
    KELDACM_ROW editor = KELDACM_ROW_NEW(b, userT, 5);
    KELDACM_ROW_SET_PSTR(b, userT, &editor, CP_FOURCC("NAME"), "editor");
    KELDACM_ROW_SET_PSTR(b, userT, &editor, CP_FOURCC("PASS"), password);
    KELDACM_ROW group = KELDACM_ROW_NEW(b, grupT, 7);
    KELDACM_ROW_SET_PSTR(b, grupT, &group, CP_FOURCC("NAME"), "Editors");
    KELDACM_ROW_SET(b, grupT, &group, CP_FOURCC("PRFS"), rights, sizeof rights);
    KELDACM_ROW member = KELDACM_ROW_NEW(b, usgrT, 0);
    const uint32_t pair[2] = {5, 7};
    KELDACM_ROW_SET(b, usgrT, &member, CP_FOURCC("USER"), &pair[0], 4);
    KELDACM_ROW_SET(b, usgrT, &member, CP_FOURCC("GRUP"), &pair[1], 4);
    const bool ok = KELDACM_ROWS_INSERT_NEW(b, userT, {editor}, KELDACM_ROWS_SYNC) &&
                    KELDACM_ROWS_INSERT_NEW(b, grupT, {group}, KELDACM_ROWS_SYNC) &&
                    KELDACM_ROWS_INSERT_NEW(b, usgrT, {member}, KELDACM_ROWS_SYNC);
    for (int i = 0; i < 1000 && !NTM_JOB_CUE_EMPTY(b); i++) _NTM_JOB_IDLE_ALL(b);
    return ok;
}

inline std::string KELD_TEST_ADMIN_PASSWORD(const std::string &folder)
{
    const auto b = TEST_READ_FILE(folder + "/" + gcKELDACM_ADMIN_FILE);
    const std::string p(b.begin(), b.end());
    return p.substr(0, p.find('\n'));
}

// Opens in this process the access base of a server whose settings folder
// is `server` (its "KELD Modules" folder made first; the settings point into
// `server` until gSHELL_OPTIONS is reset), so that a test can add users and
// learn their client keys before the server starts and opens it itself. The
// base, null when it could not be opened; the caller closes it with
// KELDACM_KILL.
inline NTM_BASE *KELD_TEST_OPEN_ACCESS_BASE(const std::string &server)
{
    gSHELL_OPTIONS.settingsDir = server.c_str();
    STDSetAppParams();
    const std::string modulesPath = server + "/KELD Modules";
    mkdir(modulesPath.c_str(), 0700);
    CP_FSSPEC modules{};
    if (FT_PATH_TO_SPEC(modulesPath.c_str(), &modules, 1) != 0) return nullptr;
    KELDACM_INIT(&modules);
    return gKELDACM_ENG ? gKELDACM_ENG->base : nullptr;
}

// The client key (hex) of a user's password as his key record, in the
// access base open in this process, stretches it: what a station made by
// hand proves with. Empty when the user has no key.
inline std::string KELD_TEST_CLIENT_KEY(const char *name, const std::string &password)
{
    const KELDACM_KEY *k = _KELDACM_KEY_FIND(TEST_PSTR(name));
    if (!k) return "";
    uint8_t p[256], key[KELDACM_KEY_SIZE];
    STR_C2P(password.c_str(), p);
    if (!KELDACM_AUTH_DERIVE(p, k->salt, k->opsLimit, k->memLimitKiB, key, nullptr, nullptr)) return "";
    static const char digits[] = "0123456789abcdef";
    std::string s;
    for (const uint8_t b : key) s += {digits[b >> 4], digits[b & 15]};
    return s;
}

// Writes this workstation's "KELD Setup" into `folder` (the server 127.0.0.1
// at serverPort) and registers with that server as a station with a user
// interface.
inline void KELD_TEST_REGISTER_STATION(const std::string &folder, uint16_t serverPort)
{
    KELD_TEST_WRITE_SETUP(folder, 0, serverPort);
    KELD_APPL_SETUP_REC setup;
    const auto bytes = TEST_READ_FILE(folder + "/KELD Setup");
    memcpy(&setup, bytes.data(), sizeof setup);
    KELDACM_APPL_REGISTER(KELD_MOD_CLIENT_UI, setup.server, setup.serverAdr);
}

// Sets the station's clock (the communications layer's timers: reconnects,
// polls) `seconds` ahead of the wall clock; the test support puts it back
// after the test.
inline uint32_t gKELD_TEST_CLOCK_AHEAD;
inline void KELD_TEST_CLOCK_AHEAD(uint32_t seconds)
{
    gKELD_TEST_CLOCK_AHEAD = seconds;
    CP_ASYNC_CLOCK_SET_SOURCE(
        [](CPT *out, uint8_t, uint32_t, uintptr_t) {
            const uint32_t micros = CPT_RTC_GET(out);
            CPT_ADD_SECONDS(out, gKELD_TEST_CLOCK_AHEAD);
            return micros;
        },
        0);
}

// Runs a workstation with its windows up (the access link, the network,
// an event cycle, finished tasks) until done() or `seconds` have passed;
// whether done() came true.
inline bool KELD_TEST_PUMP_STATION(const std::function<bool()> &done, double seconds)
{
    const double end = PLAT_SECONDS() + seconds;
    while (!done()) {
        if (PLAT_SECONDS() > end) return false;
        KELDACM_APPL_IDLE();
        _OT_IDLE(0);
        _Mac_EventCycle(1);
        _CP_ASYNC_TASKS();
        _CLS_WAIT(5);
    }
    return true;
}

// Proves a user's password on a connection made by hand, as a station's
// logon does: the user id the server answers, 0 refused or no answer.
inline uint32_t KELD_TEST_PROVE(CLS_CLIENT *c, const char *name, const std::string &password)
{
    uint8_t n[256], p[256];
    STR_C2P(name, n);
    STR_C2P(password.c_str(), p);
    return KELDACM_CLIENT_PROVE(c, n, p);
}

// Logs this workstation on to the server at serverPort through its logon
// dialog, as a person does: "KELD Setup" written into `folder`, the
// registration, the dialog answered with `user` and `password` (the guest
// for an empty user), the logon notice. Whether a logon is current within
// `seconds`.
inline std::string gKELD_TEST_USER, gKELD_TEST_PASSWORD;
inline uint32_t gKELD_TEST_LOGONS;
inline bool KELD_TEST_LOG_ON_STATION(const std::string &folder, uint16_t serverPort, const std::string &user,
                                     const std::string &password, double seconds = 60)
{
    gKELD_TEST_USER = user;
    gKELD_TEST_PASSWORD = password;
    gKELD_TEST_LOGONS = 0;
    gKELD_APPL_CLM.logonDialog = [](KELDACM_CLIENT_INFO *info) -> int32_t {
        uint8_t n[256], p[256];
        const bool guest = gKELD_TEST_USER.empty();
        STR_C2P(guest ? "Guest" : gKELD_TEST_USER.c_str(), n);
        STR_C2P(guest ? "" : gKELD_TEST_PASSWORD.c_str(), p);
        return KELDACM_CLIENT_VERIFY(info, n, p, guest ? 1 : 0) != 0;
    };
    KELDCLM_LOGON_NOTIFICATION_ADD([](int32_t, uintptr_t) { gKELD_TEST_LOGONS++; }, 0);
    KELD_TEST_REGISTER_STATION(folder, serverPort);
    return KELD_TEST_PUMP_STATION([] { return gKELD_TEST_LOGONS > 0; }, seconds) && gFCL;
}
