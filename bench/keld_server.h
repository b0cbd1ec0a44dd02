// bench/keld_server.h -- what the benchmarks against a real server share:
// keld --mask 0x31 started in a settings folder of its own on a free
// loopback port, a station connected to it with the Administrator proved,
// and records written through that station.
#pragma once
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "app/acmeng.h"
#include "app/acmlink.h"
#include "app/acmrec.h"
#include "app/appl.h"
#include "app/applsetup.h"
#include "comm/address.h"
#include "comm/client.h"
#include "comm/pipe.h"
#include "core/core.h"
#include "core/memory.h"
#include "core/strings.h"
#include "db/clsclient.h"
#include "db/clsserver.h"
#include "db/cursops.h"
#include "content/comids.h"
#include "db/cursor.h"

namespace keld_bench {

inline void stationData(uintptr_t, uint32_t type, void *data, uint32_t size, CLS_PIPE *pipe)
{
    if (!NTM_CLS_CLIENT_DATA(type, data, size, pipe)) MEM_DISPOSE_PTR(&data);
}
inline void stationStatus(CLS_PIPE *pipe, uint16_t code, uintptr_t) { NTM_CLS_CLIENT_STATUS(pipe, code); }


struct KeldServer {
    std::string dir;
    pid_t server = -1;
    CLS_CLIENT *client = nullptr;
    uint16_t pipes = 0;   // the server's TCP pipes, its set-up's default when 0
    uint16_t port = 0;    // the server's, once it answers
    std::string failure = "not started";

    // The folder (under TMPDIR, named after tag), the server and the station.
    bool start(const char *tag)
    {
        const char *tmp = getenv("TMPDIR");
        std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/keld-" + tag + "-XXXXXX";
        if (!mkdtemp(tmpl.data())) return false;
        dir = tmpl;
        port = startServer();
        if (!port) return false;
        NTM_CLS_INSTALL();
        if (!CLS_INIT() || !connect(port)) return false;
        failure.clear();
        return true;
    }
    ~KeldServer()
    {
        if (client) CLS_CLIENT_KILL(client);
        if (server > 0) {
            kill(server, SIGTERM);
            waitpid(server, nullptr, 0);
        }
        std::error_code ec;
        if (!dir.empty()) std::filesystem::remove_all(dir, ec);
    }

    // keld --mask 0x31 in a settings folder of its own, on a free port (or
    // the one given: a restart on the same folder); the port once it
    // answers, 0 otherwise.
    uint16_t startServer(uint16_t given = 0)
    {
        const std::string settings = dir + "/server";
        mkdir(settings.c_str(), 0755);
        const int probe = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        bind(probe, reinterpret_cast<sockaddr *>(&a), sizeof a);
        getsockname(probe, reinterpret_cast<sockaddr *>(&a), &len);
        close(probe);
        const uint16_t port = given ? given : ntohs(a.sin_port);
        KELD_APPL_SETUP_REC setup;
        KELD_APPL_SETUP_DEFAULTS(&setup);
        setup.server[KELD_SRV_TCP_PORT] = uint8_t(port >> 8);
        setup.server[KELD_SRV_TCP_PORT + 1] = uint8_t(port);
        if (pipes) {
            setup.server[KELD_SRV_TCP_PIPES] = uint8_t(pipes >> 8);
            setup.server[KELD_SRV_TCP_PIPES + 1] = uint8_t(pipes);
        }
        std::ofstream(settings + "/KELD Setup", std::ios::binary).write(reinterpret_cast<const char *>(&setup), sizeof setup);
        server = fork();
        if (server == 0) {
            const int fd = open((dir + "/server.err").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
            dup2(fd, 2);
            // KELD_BENCH_SERVER: another build's server, for a run of the two side by side.
            const char *program = getenv("KELD_BENCH_SERVER");
            if (!program || !*program) program = KELD_BINARY;
            execl(program, program, "--headless", "--settings", settings.c_str(), "--mask", "0x31", nullptr);
            _exit(127);
        }
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < end) {
            const int s = socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in to = a;
            to.sin_port = htons(port);
            const bool up = ::connect(s, reinterpret_cast<sockaddr *>(&to), sizeof to) == 0;
            close(s);
            if (up) return port;
            usleep(20000);
        }
        failure = "the server does not answer";
        return 0;
    }

    // The server killed with SIGKILL (no shut-down of any kind), then
    // started again on the same folder and port; the station's connection
    // is dropped. The port once it answers again, 0 otherwise.
    uint16_t killAndRestart(std::chrono::steady_clock::time_point *killedAt = nullptr)
    {
        if (client) CLS_CLIENT_KILL(client);
        client = nullptr;
        if (killedAt) *killedAt = std::chrono::steady_clock::now();
        if (server > 0) {
            kill(server, SIGKILL);
            waitpid(server, nullptr, 0);
        }
        server = -1;
        return startServer(port);
    }

    // A station on the server: its application registered, the
    // Administrator proved.
    bool connect(uint16_t port)
    {
        CLS_ADR adr;
        CLS_ADR_INIT(&adr);
        adr.kind = CLS_ADR_KIND_TCPIP;
        STR_C2P("127.0.0.1", adr.host);
        adr.port = int16_t(port);
        client = CLS_CLIENT_INIT(stationData, nullptr, stationStatus, 0);
        if (!client || !CLS_CLIENT_OPEN(client, &adr)) {
            failure = "no connection";
            return false;
        }
        KELDACM_APPL_INFO info{};
        info.mask = KELD_MOD_CLIENT_UI;
        KELDACM_APPL_INFO_SWIXEL(&info);
        uint8_t timedOut = 0;
        uint32_t type = 0;
        void *answer = CLS_CLIENT_SYNC_RETRIEVE(client, KELDACM_MSG_APPL_REGISTER, &info, sizeof info,
                                                KELDACM_MSG_APPL_ANSWER, KELDACM_MSG_APPL_ANSWER, &timedOut, &type);
        MEM_DISPOSE_PTR(&answer);
        std::ifstream f(dir + "/server/" + gcKELDACM_ADMIN_FILE);
        std::string password;
        std::getline(f, password);
        uint8_t n[256], p[256];
        STR_C2P("Administrator", n);
        STR_C2P(password.c_str(), p);
        if (KELDACM_CLIENT_PROVE(client, n, p) != KELDACM_USER_ADMIN) {
            failure = "the Administrator was refused";
            return false;
        }
        return true;
    }

    // n records of a table written in inserts of 10,000, fill(c, i, k)
    // filling selection record i as record k.
    bool insert(uint32_t table, uint32_t n, const std::function<void(NTM_CURS *, uint32_t, uint32_t)> &fill)
    {
        for (uint32_t from = 0; from < n; from += 10000) {
            const uint32_t count = std::min<uint32_t>(10000, n - from);
            NTM_CURS *c = NTM_CURS_NEW(KELD_COM_BASE_ID, table, NTM_CURS_F_RAW | NTM_CURS_F_NO_AUTO_QUERY, client,
                                       nullptr, 0);
            const char name[5] = {char(table >> 24), char(table >> 16), char(table >> 8), char(table), 0};
            failure = std::string("the records were not written: ") + name;
            if (!c || !NTM_CURS_SELECTION_CREATE(c, count, 0)) return false;
            for (uint32_t i = 0; i < count; i++) fill(c, i, from + i);
            const bool ok = NTM_CURS_SELECTION_INSERT(c, 1) != 0;
            NTM_CURS_DISPOSE(&c);
            if (!ok) return false;
        }
        return true;
    }
    static void set(NTM_CURS *c, uint32_t i, uint32_t field, const void *v, uint32_t size = 0)
    {
        NTM_CURS_FIELD_SET_EXTENDED(c, 1, field, i, v, size, NTM_CURS_SET_QUIET);
    }
};

} // namespace keld_bench
