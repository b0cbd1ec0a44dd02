// The device-server stand-in the device-server client's tests start: a
// child test program serving on a port chosen at run time, with devices
// and commands of its own (below). DEVMAN_STAND_IN_SERVE is the body of
// the child's DevmanStandIn.DISABLED_Serve; DevmanServer starts it.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "comm/childpeer.h"
#include "comm/client.h"
#include "comm/linkctl.h"
#include "comm/loopback.h"
#include "comm/pipe.h"
#include "comm/server.h"
#include "comm/tcp.h"
#include "core/async.h"
#include "core/byteorder.h"
#include "core/core.h"
#include "core/memory.h"
#include "core/smpte.h"
#include "core/strings.h"
#include "core/timers.h"
#include "platform/ticks.h"
#include "devices/devmancl.h"
#include "support/support.h"

namespace {

// Stand-in's devices and command codes.
constexpr uint32_t kDeck = 7, kRouter = 8;
constexpr uint32_t kShortRecord = 99;   // answers capture with 2000 bytes
enum : uint16_t {
    kCmdComplete = 1,   // reply 8 (0x1234), then 9 with result 77 and the data reversed
    kCmdSilent = 2,     // no reply
    kCmdChatty = 3,     // reply 8, then a status every 20 ms, 10 times, never a completion
    kCmdDrop = 5,       // reply 8; the next message 13 on the line drops it
    kCmdStatus = 6,     // reply 8, then status 10 whose first word is param 0
    kCmdLate = 8,       // reply 8; 0.3 s later 9, then status 10 with word 0xBEEF
    kCmdIdents = 201,   // reply 8: how many "Device Client" identifications came
    kCmdLastQuick = 202,   // reply 8: the first parameter of the last message 13
    kCmdLastWord = 203,    // reply 8: of the last command without a code of its own, word param 0
                           // (0 the code, 1-4 its parameters)
};
constexpr uint32_t kReplyResult = 0x1234, kDoneResult = 77;

/* ---- the stand-in, run in the child ---- */

struct Chatter {
    CLS_PIPE *pipe;
    uint32_t deviceId, captureId;
    int left;
    double next;
};
CLS_SERVER *sDevSrv;
uint32_t sDevCaptures, sDevIdents, sDevLastQuick;
uint32_t sDevLastCommand[5];   // code and parameters (kCmdLastWord)
std::vector<Chatter> sDevChatter;
struct Late {
    CLS_PIPE *pipe;
    std::vector<uint8_t> block;
    double at;
};
std::vector<Late> sDevLate;
CLS_PIPE *sDevDropNext;   // the line kCmdDrop armed

void devSend(CLS_PIPE *pipe, uint32_t type, const void *d, uint32_t size) { CLS_SERVER_SEND(sDevSrv, pipe, d, type, size); }

void devStatus(CLS_PIPE *pipe, uint32_t deviceId, uint32_t captureId, uint32_t word)
{
    DEVMAN_CL_STATUS_MSG s{};
    s.deviceId = deviceId;
    s.captureId = captureId;
    CORE_PUT_BE32(s.status, word);
    DEVMAN_CL_STATUS_MSG_SWIXEL(&s);
    devSend(pipe, DEVMAN_CL_M_STATUS, &s, sizeof s);
}

void devReply8(CLS_PIPE *pipe, uint32_t result)
{
    uint8_t r[4];
    CORE_PUT_BE32(r, result);
    devSend(pipe, DEVMAN_CL_M_COMMAND_REPLY, r, 4);
}

void devCommand(CLS_PIPE *pipe, uint8_t *block, uint32_t size)
{
    DEVMAN_CL_CMD c;
    std::memcpy(&c, block, sizeof c);
    DEVMAN_CL_CMD_SWIXEL(&c);
    switch (c.command) {
    case kCmdComplete: {
        devReply8(pipe, kReplyResult);
        CORE_PUT_BE32(block + offsetof(DEVMAN_CL_CMD, result), kDoneResult);
        std::reverse(block + DEVMAN_CL_CMD_SIZE, block + size);
        devSend(pipe, DEVMAN_CL_M_COMPLETE, block, size);
        break;
    }
    case kCmdSilent: break;
    case kCmdChatty:
        devReply8(pipe, kReplyResult);
        sDevChatter.push_back({pipe, c.deviceId, c.captureId, 10, PLAT_SECONDS() + 0.02});
        break;
    case kCmdDrop:
        // Dropped only on the next message: a close read with the reply would
        // take the command's pending flag before the caller saw it set.
        devReply8(pipe, kReplyResult);
        sDevDropNext = pipe;
        break;
    case kCmdStatus:
        devReply8(pipe, kReplyResult);
        devStatus(pipe, c.deviceId, c.captureId, c.param[0]);
        break;
    case kCmdLate:
        devReply8(pipe, kReplyResult);
        sDevLate.push_back({pipe, std::vector<uint8_t>(block, block + size), PLAT_SECONDS() + 0.3});
        break;
    case kCmdIdents: devReply8(pipe, sDevIdents); break;
    case kCmdLastQuick: devReply8(pipe, sDevLastQuick); break;
    case kCmdLastWord: devReply8(pipe, c.param[0] < 5 ? sDevLastCommand[c.param[0]] : 0); break;
    default:
        sDevLastCommand[0] = c.command;
        std::copy(c.param, c.param + 4, sDevLastCommand + 1);
        devReply8(pipe, 0);
        break;
    }
}

void devData(uintptr_t, uint32_t type, void *d, uint32_t size, CLS_PIPE *pipe)
{
    auto *p = static_cast<uint8_t *>(d);
    if (!p) size = 0;
    if (type == DEVMAN_CL_M_LIST) {
        std::vector<DEVMAN_CL_ENTRY> e(2);
        const char *names[] = {"Deck A", "Router"}, *infos[] = {"VTR 1", "Matrix"};
        for (uint32_t i = 0; i < 2; i++) {
            e[i].deviceId = i ? kRouter : kDeck;
            STR_C2P(names[i], e[i].name);
            STR_C2P(infos[i], e[i].info);
            DEVMAN_CL_ENTRY_SWIXEL(&e[i]);
        }
        devSend(pipe, DEVMAN_CL_M_LIST_REPLY, e.data(), uint32_t(e.size() * sizeof e[0]));
    } else if (type == DEVMAN_CL_M_CAPTURE && size == DEVMAN_CL_CAPTURE_MSG_SIZE) {
        DEVMAN_CL_CAPTURE_MSG m;
        std::memcpy(&m, p, sizeof m);
        DEVMAN_CL_CAPTURE_MSG_SWIXEL(&m);
        if (m.deviceId == kShortRecord) {
            std::vector<uint8_t> shortRec(2000);
            devSend(pipe, DEVMAN_CL_M_CAPTURE_REPLY, shortRec.data(), 2000);
        } else {
            DEVMAN_CL_DEVICE r{};
            r.deviceId = m.deviceId;
            r.captureId = 100 + ++sDevCaptures;
            r.accessMode = m.accessMode;
            CORE_PUT_BE32(r.status, 0xC0DE0000u + r.captureId);
            DEVMAN_CL_DEVICE_SWIXEL(&r);
            devSend(pipe, DEVMAN_CL_M_CAPTURE_REPLY, &r, sizeof r);
        }
    } else if (type == DEVMAN_CL_M_RELEASE && size == 4) {
        devSend(pipe, DEVMAN_CL_M_RELEASE_REPLY, nullptr, 0);
    } else if (type == DEVMAN_CL_M_COMMAND && size >= DEVMAN_CL_CMD_SIZE) {
        devCommand(pipe, p, size);
    } else if (type == DEVMAN_CL_M_COMMAND_QUICK && size >= DEVMAN_CL_CMD_SIZE) {
        sDevLastQuick = CORE_GET_BE32(p + offsetof(DEVMAN_CL_CMD, param));
        if (sDevDropNext == pipe) {
            sDevDropNext = nullptr;
            CLS_SERVER_PIPE_DROP(sDevSrv, pipe);
        }
    }
    MEM_DISPOSE_PTR(&d);
}

void devPipeStatus(CLS_PIPE *pipe, uint16_t code, uintptr_t)
{
    if (code != CLS_PIPE_S_PEER_IDENT || !pipe->identPayload) return;
    CLS_PAD_IDENT id;
    std::memcpy(&id, pipe->identPayload, sizeof id);
    if (std::string(reinterpret_cast<const char *>(id.user + 1), id.user[0]) == DEVMAN_CL_IDENT) sDevIdents++;
}

/* ---- the test's side ---- */

struct DevmanServer : TEST_CHILD_PEER {
    explicit DevmanServer(const char *program)
        : TEST_CHILD_PEER(program, "DevmanStandIn.DISABLED_Serve", "KELD_TEST_DEVMAN_SERVER", {})
    {
    }
    // Its address on the loopback.
    CLS_ADR address() const
    {
        CLS_ADR a;
        CLS_ADR_INIT(&a);
        a.kind = CLS_ADR_KIND_TCPIP;
        STR_C2P("127.0.0.1", a.host);
        a.port = int16_t(port);
        return a;
    }
};

void DEVMAN_STAND_IN_SERVE()
{
    if (!std::getenv("KELD_TEST_DEVMAN_SERVER")) GTEST_SKIP();
    TEST_RESET_CORE();
    ASSERT_TRUE(CLS_INIT());
    CLS_SERVER_SETTINGS s{};
    s.transports = CLS_SERVER_T_TCPIP;
    s.tcpPipes = 4;
    s.tcpPort = int16_t(TEST_LOOPBACK_FREE_PORT(SOCK_STREAM));
    s.pollInterval = 255;
    sDevSrv = CLS_SERVER_INIT(&s, devData, nullptr, devPipeStatus, nullptr, 0);
    ASSERT_NE(sDevSrv, nullptr);
    std::printf("\nPORT %d\n", int(uint16_t(s.tcpPort)));
    std::fflush(stdout);
    const double end = PLAT_SECONDS() + 120;
    while (PLAT_SECONDS() < end && TEST_CHILD_PEER_PARENT_THERE()) {
        CLS_SERVER_IDLE(sDevSrv);
        _OT_IDLE(0);
        CP_TIMERS_IDLE();
        for (Chatter &c : sDevChatter) {
            if (c.left <= 0 || PLAT_SECONDS() < c.next) continue;
            devStatus(c.pipe, c.deviceId, c.captureId, uint32_t(c.left--));
            c.next = PLAT_SECONDS() + 0.02;
        }
        for (Late &l : sDevLate) {
            if (l.block.empty() || PLAT_SECONDS() < l.at) continue;
            devSend(l.pipe, DEVMAN_CL_M_COMPLETE, l.block.data(), uint32_t(l.block.size()));
            DEVMAN_CL_CMD c;
            std::memcpy(&c, l.block.data(), sizeof c);
            DEVMAN_CL_CMD_SWIXEL(&c);
            devStatus(l.pipe, c.deviceId, c.captureId, 0xBEEF);
            l.block.clear();
        }
        _CLS_WAIT(1);
    }
    std::_Exit(0);
}

}  // namespace
