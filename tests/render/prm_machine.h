// prm_machine.h -- a render machine: this test program run again
// (PrmMachine.DISABLED_Serve) serving the client/server layer on a free
// loopback port. It prints "GOT <word +0>" for every job (message 10) it
// receives and answers as the test writes on its stdin, one line each:
//   "<type>"         that message with the last job's record
//   "<type> wrong"   the same with the record's word +0 changed
//   "<type> empty"   that message without a payload
//   "16 <done> <total> <text>"   a progress with those values
// It ends when its stdin closes.
#pragma once
#include <gtest/gtest.h>

#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "comm/childpeer.h"
#include "comm/client.h"
#include "comm/server.h"
#include "comm/tcp.h"
#include "core/byteorder.h"
#include "core/memory.h"
#include "render/prmrec.h"

namespace prm_machine {

inline CLS_SERVER *gServer;
inline CLS_PIPE *gPipe;
inline std::vector<uint8_t> gLast;

inline void machineData(uintptr_t, uint32_t type, void *data, uint32_t size, CLS_PIPE *pipe)
{
    if (type == 10 && data && size == KELD_RFU_JOB_SIZE) {
        const auto *p = static_cast<const uint8_t *>(data);
        gLast.assign(p, p + size);
        gPipe = pipe;
        std::printf("GOT %u\n", CORE_GET_BE32(p));
        std::fflush(stdout);
    }
    if (data) MEM_DISPOSE_PTR(&data);
}

inline void answer(const std::string &line)
{
    std::istringstream in(line);
    uint32_t type = 0;
    std::string word;
    in >> type >> word;
    if (!gPipe || gLast.empty()) return;
    std::vector<uint8_t> r = gLast;
    if (word == "empty") {
        CLS_SERVER_SEND(gServer, gPipe, nullptr, type, 0);
        return;
    }
    if (word == "wrong") CORE_PUT_BE32(&r[0], CORE_GET_BE32(&r[0]) ^ 0x5A5A);
    if (type == 16) {
        const uint32_t done = uint32_t(std::strtoul(word.c_str(), nullptr, 10));
        uint32_t total = 0;
        std::string text;
        in >> total >> text;
        CORE_PUT_BE32(&r[516], done);
        CORE_PUT_BE32(&r[520], total);
        r[524] = uint8_t(text.size());
        memcpy(&r[525], text.data(), text.size());
    }
    CLS_SERVER_SEND(gServer, gPipe, r.data(), type, uint32_t(r.size()));
}

// The serving loop of a render machine's process: a server on a free
// loopback port ("PORT n" printed), its data to `data`, each line of stdin
// to `line` (may be null), until stdin closes; then the process ends.
inline void SERVE(CLS_DATAPROC data, void (*line)(const std::string &))
{
    TEST_RESET_CORE();
    ASSERT_TRUE(CLS_INIT());
    CLS_SERVER_SETTINGS s{};
    s.transports = CLS_SERVER_T_TCPIP;
    s.tcpPipes = 2;
    gServer = CLS_SERVER_INIT(&s, data, nullptr, nullptr, nullptr, 0);
    ASSERT_NE(gServer, nullptr);
    CLS_EARS_IDLE(&gServer->ears);
    std::printf("\nPORT %d\n", int(gServer->ears ? gServer->ears->port : 0));
    std::fflush(stdout);
    std::string pending;
    for (;;) {
        pollfd p{0, POLLIN, 0};
        if (poll(&p, 1, 0) > 0) {
            char tmp[256];
            const ssize_t n = read(0, tmp, sizeof tmp);
            if (n <= 0) break;   // the test is gone
            pending.append(tmp, size_t(n));
            for (size_t at; (at = pending.find('\n')) != std::string::npos; pending.erase(0, at + 1))
                if (line) line(pending.substr(0, at));
        }
        CLS_SERVER_IDLE(gServer);
        _OT_IDLE(0);
        _CLS_WAIT(2);
    }
    CLS_SERVER_KILL(gServer);
    _CLS_KILL(0);
    std::_Exit(0);
}

// The parent's side: the machine's process and its lines.
struct Machine {
    std::unique_ptr<TEST_CHILD_PEER> peer =
        std::make_unique<TEST_CHILD_PEER>("render_tests", "PrmMachine.DISABLED_Serve", "KELD_PRM_MACHINE",
                                          std::vector<std::string>{});
    std::string heard;
    uint16_t port() const { return peer ? peer->port : 0; }
    void say(const std::string &line)
    {
        const std::string l = line + "\n";
        ASSERT_TRUE(peer);
        EXPECT_EQ(write(peer->toChild, l.data(), l.size()), ssize_t(l.size()));
    }
    // Whether the machine printed "GOT <reference>" by now (read without waiting).
    bool got(uint32_t reference)
    {
        if (!peer) return false;
        pollfd p{peer->fromChild, POLLIN, 0};
        while (poll(&p, 1, 0) > 0) {
            char tmp[256];
            const ssize_t n = read(peer->fromChild, tmp, sizeof tmp);
            if (n <= 0) break;
            heard.append(tmp, size_t(n));
        }
        return heard.find("GOT " + std::to_string(reference) + "\n") != std::string::npos;
    }
    // The machine's process killed: its link is lost.
    void stop() { peer.reset(); }
};

}  // namespace prm_machine
