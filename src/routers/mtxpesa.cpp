/*
 * mtxpesa.cpp -- the PESA router (type 9): every line is an optional Dev ID
 * character, the text, two check characters ('0' + each nibble of the
 * text's byte sum) and CR LF. "Z" at open; a crosspoint is "H", the
 * destination and one source a level, each in three decimal digits: the
 * request's new source on its level (every level for a request for all),
 * the recorded source on the others. Replies are shown, not read.
 */
#include "routers/mtxtext.h"

namespace {

struct Pesa {
    uint32_t busyDeadline;
};

int32_t sendLine(MTX_ROUTER *router, const std::string &text)
{
    uint8_t sum = 0;
    for (char c : text) sum = uint8_t(sum + uint8_t(c));
    std::string line;
    if (router->prefs.devId) line += char(router->prefs.devId + 0x2F);
    line += text;
    line += char('0' + (sum >> 4));
    line += char('0' + (sum & 0x0F));
    line += "\r\n";
    MTX_DEBUG("[MTX] Txd", line.data(), uint32_t(line.size()));
    return MTX_SEND_TEXT(router, line);
}

uint32_t setCross(MTX_ROUTER *router, Pesa *p, const MTX_PREFS *prefs, uint32_t source, uint32_t destination,
                  uint32_t level)
{
    std::string text;
    if (prefs->devId) text += char('0' + (prefs->devId & 0xFF));
    text += "H" + MTX_DEC(int32_t(destination) + MTX_LEVEL_OF(prefs, level).outOffset, 3);
    for (uint16_t k = 1; k <= prefs->levels; k++) {
        const MTX_XPT_STATE *e = _MTX_STATE_GET(router, uint16_t(destination - 1), uint16_t(k - 1));
        const uint32_t s = level == 0 || level == k ? source : e ? e->source : 0;
        text += MTX_DEC(int32_t(s) + prefs->level[k - 1].inOffset, 3);
    }
    MTX_TEXT_BUSY(router, &p->busyDeadline);
    return uint32_t(sendLine(router, text));
}

uint32_t pesaDriver(MTX_ROUTER *router, uint32_t selector, MTX_PREFS *prefs, uintptr_t a1, uintptr_t a2,
                    uintptr_t a3, uintptr_t a4, uintptr_t a5, void *priv)
{
    auto *p = static_cast<Pesa *>(priv);
    switch (selector) {
    case MTX_SEL_DESCRIBE:
        return MTX_DESCRIBE(router, &gMTX_MAKE_PESA);
    case MTX_SEL_OPEN:
        sendLine(router, "Z");
        return 1;
    case MTX_SEL_SET_CROSS:
        return setCross(router, p, prefs, uint32_t(a1), uint32_t(a2), uint32_t(a3));
    case MTX_SEL_IDLE:
        MTX_TEXT_BUSY_IDLE(router, &p->busyDeadline);
        return 0;
    case MTX_SEL_BYTES_IN:
        MTX_DEBUG("[MTX] RxD", reinterpret_cast<const void *>(a4), uint32_t(a5));
        return 1;
    default:
        return MTX_DEFAULT_ANSWER(selector);
    }
}

}  // namespace

const MTX_MAKE gMTX_MAKE_PESA = {
    .name = "PESA",
    .types = {9},
    .capabilities = 35,
    .flags = MTX_F_PIPE | MTX_F_READ | MTX_F_QUEUE,
    .privateSize = sizeof(Pesa),
    .line = {0, C_DATA_8, C_PARITY_NONE, 0, C_FLOW_NONE, 2000},
    .driver = pesaDriver,
};
