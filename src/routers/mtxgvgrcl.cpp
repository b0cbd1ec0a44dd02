/*
 * mtxgvgrcl.cpp -- the GVG RCL protocol (type 33): every message goes in a
 * frame SOH "R", two protocol characters, a four-digit hex sequence
 * number, "0000FFFF", the message, a two-digit hex check (minus the byte
 * sum from "R" on) and EOT. "RC" opens the session and "RD" ends it; once
 * a connection's first reply has taught the protocol characters, "QN" TAB
 * "IA" goes out once. A crosspoint is "TI" with Dev ID, destination and
 * source in hex; every reply ends a command.
 */
#include "core/msgqueue.h"
#include "routers/mtxtext.h"

namespace {

constexpr uint8_t kSoh = 0x01, kEot = 0x04;
constexpr size_t kSkipped = 12;   // sequence number and the address words

enum : uint8_t { kWaitSoh, kWaitR, kProtocol1, kProtocol2, kSkip, kText };

struct GvgRcl {
    uint8_t state;
    uint8_t skipped;
    uint8_t opened;   // "RC" written, "QN" not yet sent
    char protocol[2];
    uint16_t sequence;
    uint32_t busyDeadline;
    MTX_TEXT_LINE reply;
};

int32_t sendFrame(MTX_ROUTER *router, GvgRcl *g, const std::string &message)
{
    std::string f = "R";
    f += g->protocol[0] ? g->protocol[0] : '0';
    f += g->protocol[1] ? g->protocol[1] : '0';
    f += MTX_HEX(g->sequence++, 4) + "0000FFFF" + message;
    uint8_t sum = 0;
    for (char c : f) sum = uint8_t(sum + uint8_t(c));
    f = char(kSoh) + f + MTX_HEX(uint8_t(-sum), 2) + char(kEot);
    MTX_DEBUG("[MTX] RCL Txd", f.data(), uint32_t(f.size()));
    return MTX_SEND_TEXT(router, f);
}

uint32_t setCross(MTX_ROUTER *router, GvgRcl *g, const MTX_PREFS *prefs, uint32_t source, uint32_t destination,
                  uint32_t level)
{
    const MTX_LEVEL *l = level ? &prefs->level[level - 1] : nullptr;
    const std::string dev = MTX_HEX(prefs->devId, 2) + ":";
    const std::string t = "TI\t\t" + dev + MTX_HEX(uint32_t(int32_t(destination) + (l ? l->outOffset : 0)), 4) +
                          "\t" + dev + MTX_HEX(uint32_t(int32_t(source) + (l ? l->inOffset : 0)), 4);
    MTX_TEXT_BUSY(router, &g->busyDeadline);
    return uint32_t(sendFrame(router, g, t));
}

void parse(MTX_ROUTER *router, GvgRcl *g, char c)
{
    if (c == kSoh) {
        g->state = kWaitR;
        return;
    }
    switch (g->state) {
    case kWaitSoh:
        return;
    case kWaitR:
        g->state = c == 'R' ? kProtocol1 : kWaitSoh;
        return;
    case kProtocol1:
        g->protocol[0] = c;
        g->state = kProtocol2;
        return;
    case kProtocol2:
        g->protocol[1] = c;
        g->skipped = 0;
        g->state = kSkip;
        return;
    case kSkip:
        if (++g->skipped < kSkipped) return;
        MTX_TEXT_CLEAR(&g->reply);
        g->state = kText;
        return;
    default:
        if (c != kEot) {
            MTX_TEXT_ADD(&g->reply, c);
            return;
        }
        g->state = kWaitSoh;
        std::string text;
        if (MTX_TEXT_END(&g->reply, &text)) {
            text.resize(text.size() >= 2 ? text.size() - 2 : 0);
            CP_CORE_MESSAGEC("RCL Result", 0, text.c_str(), nullptr, 0, CP_MSG_LEVEL_3);
        }
        g->busyDeadline = 0;
        router->busy = 0;
        return;
    }
}

uint32_t gvgRclDriver(MTX_ROUTER *router, uint32_t selector, MTX_PREFS *prefs, uintptr_t a1, uintptr_t a2,
                      uintptr_t a3, uintptr_t a4, uintptr_t a5, void *priv)
{
    auto *g = static_cast<GvgRcl *>(priv);
    switch (selector) {
    case MTX_SEL_DESCRIBE:
        return MTX_DESCRIBE(router, &gMTX_MAKE_GVGRCL);
    case MTX_SEL_OPEN:
    case MTX_SEL_REOPENED:
        if (router->pipe) {
            g->protocol[0] = g->protocol[1] = 0;
            g->opened = uint8_t(sendFrame(router, g, "RC"));
        }
        return 1;
    case MTX_SEL_CLOSE:
        if (router->pipe) sendFrame(router, g, "RD");
        return 1;
    case MTX_SEL_SET_CROSS:
        return setCross(router, g, prefs, uint32_t(a1), uint32_t(a2), uint32_t(a3));
    case MTX_SEL_IDLE:
        MTX_TEXT_BUSY_IDLE(router, &g->busyDeadline);
        if (g->opened && g->protocol[0] && g->protocol[1] && g->state == kWaitSoh) {
            g->opened = 0;
            sendFrame(router, g, "QN\tIA");
        }
        return 0;
    case MTX_SEL_BYTES_IN: {
        const std::string in = MTX_TEXT_IN(a4, a5);
        MTX_DEBUG("[MTX] RCL Rxd", in.data(), uint32_t(in.size()));
        for (char c : in) parse(router, g, c);
        return 1;
    }
    default:
        return MTX_DEFAULT_ANSWER(selector);
    }
}

}  // namespace

const MTX_MAKE gMTX_MAKE_GVGRCL = {
    .name = "GVG RCL",
    .types = {33},
    .capabilities = 35,
    .flags = MTX_F_PIPE | MTX_F_READ | MTX_F_QUEUE,
    .privateSize = sizeof(GvgRcl),
    .line = {0, C_DATA_8, C_PARITY_NONE, 1, C_FLOW_NONE, 2000},
    .driver = gvgRclDriver,
};
