/*
 * mtxprobel.cpp -- Probel matrices through the serial protocol engine.
 *
 * Type 7 speaks as the device side of protocol type 6: a crosspoint is
 * command 2 with the multiplier (destination / 128 in bits 4-6, source /
 * 128 in bits 0-2), destination % 128 and source % 128; the router tallies
 * with commands 3, 4 and 12 in the same layout. Levels without an output
 * offset take consecutive blocks of 128 destinations. After open every
 * destination is interrogated once (command 1), the first 4 s after the
 * port is made, each next one 30 ticks after the tally answering the one
 * before.
 *
 * Type 8 is the controller of protocol type 7: command 2 with Dev ID and
 * level, the multiplier (destination / 128 in bits 4-6, source / 128 in
 * bits 0-2), destination % 128 and source % 128; numbers past 1023 go in
 * the extended command 0x82 (Dev ID, level, destination and source in two
 * bytes each). The router's connected messages (4, extended 0x84) record
 * the crosspoint.
 */
#include <algorithm>
#include <iterator>

#include "devices/stdp.h"
#include "routers/mtxmakes.h"

namespace {

constexpr uint32_t kType7 = 7;
constexpr uint32_t kJobSetCross = 0x53455458;   // 'SETX'
constexpr uint32_t kFirstPollSeconds = 4;
constexpr uint32_t kPollTicks = 30;
constexpr uint16_t kBlock = 128;
constexpr uint32_t kMultiplierMax = 1023;     // beyond: the extended forms (type 8)
enum : uint8_t {
    kInterrogate = 1,
    kConnect = 2,
    kTally = 3,
    kConnected = 4,
    kTallyDump = 12,
    kConnectExtended = 0x82,
    kConnectedExtended = 0x84,
};

struct Probel {
    STDP_PORT *port;
    MTX_ROUTER *router;
    uint16_t scanDestination;
    uint16_t scanLevel;
    uint8_t scanEnabled;
    uint32_t pollDeadline;
};

uint8_t multiplier(uint32_t out, uint32_t in) { return uint8_t((((out >> 7) & 0x07) << 4) | ((in >> 7) & 0x07)); }

// The port's callbacks carry the router's id.
Probel *probelOf(uint32_t refcon)
{
    MTX_ROUTER *r = _MTX_ROUTER_OF_ID(refcon);
    return r && r->make == &gMTX_MAKE_PROBEL && r->priv ? static_cast<Probel *>(r->priv) : nullptr;
}

void completion(STDP_PORT *, int32_t, const STDP_CMD *cmd, const uint8_t *, uint32_t, uint32_t refcon)
{
    Probel *p = probelOf(refcon);
    if (cmd && cmd->job == kJobSetCross && p) p->router->busy &= ~MTX_BUSY_CROSS;
}

int32_t sendCross(Probel *p, const MTX_PREFS *prefs, uint32_t source, uint32_t destination, uint32_t level)
{
    const MTX_LEVEL &l = prefs->level[level - 1];
    const uint32_t out = uint16_t(int32_t(destination) - 1 + l.outOffset);
    const uint32_t in = uint16_t(int32_t(source) - 1 + l.inOffset);
    uint8_t data[6];
    uint32_t n;
    uint8_t command = kConnect;
    if (prefs->type == kType7) {
        // Past what the multiplier carries: dropped, not offered again.
        if (out > kMultiplierMax || in > kMultiplierMax) {
            MTX_REPORT("[MTX] Probel Crosspoint Out of Range", "");
            return 1;
        }
        data[0] = multiplier(out, in);
        data[1] = out & 0x7F;
        data[2] = in & 0x7F;
        n = 3;
    } else if (out > kMultiplierMax || in > kMultiplierMax) {
        command = kConnectExtended;
        const uint8_t ext[] = {uint8_t(prefs->devId), uint8_t(level - 1), uint8_t(out >> 8), uint8_t(out),
                               uint8_t(in >> 8), uint8_t(in)};
        std::copy(std::begin(ext), std::end(ext), data);
        n = 6;
    } else {
        data[0] = uint8_t(((prefs->devId & 0x0F) << 4) | ((level - 1) & 0x0F));
        data[1] = multiplier(out, in);
        data[2] = out & 0x7F;
        data[3] = in & 0x7F;
        n = 4;
    }
    p->router->busy |= MTX_BUSY_CROSS;
    return STDP_CMD_PROBEL(p->port, kJobSetCross, command, data, n, completion, p->router->id, 0);
}

// A crosspoint the router reported on the wire: the level is the highest
// whose output offset is not above the destination (none: all levels,
// numbers as they are); that level's offsets come off.
void recordWire(MTX_ROUTER *router, uint32_t d, uint32_t source, int32_t level)
{
    const MTX_PREFS &prefs = router->prefs;
    if (level < 0) {
        for (int32_t k = prefs.levels - 1; k >= 0; k--)
            if (prefs.level[k].outOffset <= int32_t(d)) {
                level = k;
                break;
            }
    }
    if (level < 0 || level >= prefs.levels) {
        if (d <= 0xFFFF && source <= 0xFFFF) _MTX_STATE_SET(router, uint16_t(source), uint16_t(d), 0, 1);
        return;
    }
    const MTX_LEVEL &l = prefs.level[level];
    const int64_t index = int64_t(d) - l.outOffset, s = int64_t(source) - l.inOffset;
    if (index < 0 || index > 0xFFFF || s < 0 || s > 0xFFFF) return;
    _MTX_STATE_SET(router, uint16_t(s), uint16_t(index), uint16_t(level + 1), 1);
}

// Type 7: a tally, connected message or tally dump (three data bytes).
void incoming7(Probel *p, uint8_t command, const uint8_t *data)
{
    MTX_ROUTER *router = p->router;
    if (command == kConnected) router->busy &= ~MTX_BUSY_CROSS;
    const uint32_t d = ((uint32_t(data[0]) << 3) & 0x780) + data[1];
    const uint32_t source = ((uint32_t(data[0]) & 0x07) << 7) + data[2] + 1;
    recordWire(router, d, source, -1);
    if (command != kTally || !p->scanEnabled) return;
    router->busy &= ~MTX_BUSY_STATUS;
    if (++p->scanDestination >= router->prefs.level[p->scanLevel].destinations) {
        p->scanDestination = 0;
        if (++p->scanLevel >= router->prefs.levels) {
            p->scanLevel = 0;
            p->scanEnabled = 0;
            return;
        }
    }
    p->pollDeadline = TIMEOUT_MARK(kPollTicks, 0);
}

// Type 8: a connected message of the router (command byte first).
void incoming8(Probel *p, const uint8_t *data, uint32_t length)
{
    if (length >= 5 && data[0] == kConnected) {
        const uint32_t out = ((uint32_t(data[2]) >> 4) & 0x07) * kBlock + data[3];
        const uint32_t in = (uint32_t(data[2]) & 0x07) * kBlock + data[4];
        recordWire(p->router, out, in + 1, data[1] & 0x0F);
    } else if (length >= 7 && data[0] == kConnectedExtended) {
        recordWire(p->router, uint32_t(data[3]) << 8 | data[4], (uint32_t(data[5]) << 8 | data[6]) + 1, data[2]);
    }
}

void device(STDP_PORT *, int32_t code, STDP_CMD *received, const uint8_t *data, uint32_t length, uint32_t refcon)
{
    Probel *p = probelOf(refcon);
    if (code != STDP_C_DEVICE || !p || !received) return;
    if (p->router->prefs.type == kType7) {
        if (length >= 3 && (received->cmd1 == kTally || received->cmd1 == kConnected || received->cmd1 == kTallyDump))
            incoming7(p, received->cmd1, data);
        return;
    }
    incoming8(p, data, length);
}

void status(STDP_PORT *port, int32_t code, int32_t, uint32_t refcon, STDP_CMD **)
{
    Probel *p = probelOf(refcon);
    if (!p || p->router->prefs.type != kType7 || !p->scanEnabled) return;
    if (p->pollDeadline && !TIMEOUT_IS_EXPIRED(p->pollDeadline)) return;
    uint8_t data[2] = {0, 0};
    if (code == STDP_S_IDLE_OFFLINE) {
        p->scanDestination = p->scanLevel = 0;
    } else if (code == STDP_S_IDLE_ONLINE) {
        const uint32_t d = p->scanDestination + uint32_t(p->router->prefs.level[p->scanLevel].outOffset);
        data[0] = uint8_t(((d >> 7) & 0x0F) << 4);
        data[1] = d & 0x7F;
    } else {
        return;
    }
    // Asked again after the first-poll time when no tally answers (the
    // tally sets the next one 30 ticks ahead).
    p->pollDeadline = TIMEOUT_MARK(0, kFirstPollSeconds);
    p->router->busy |= MTX_BUSY_STATUS;
    STDP_CMD_PROBEL(port, 0, kInterrogate, data, sizeof data, nullptr, 0, 0);
}

uint32_t open(MTX_ROUTER *router, Probel *p, const MTX_PREFS *prefs)
{
    STDP_PORT_KILL(&p->port);
    p->router = router;
    STDP_SETTINGS s{};
    if (prefs->type == kType7) {
        s.type = STDP_TYPE_PROBEL6;
        s.role = STDP_ROLE_DEVICE;
        p->pollDeadline = TIMEOUT_MARK(0, kFirstPollSeconds);
    } else {
        s.type = STDP_TYPE_PROBEL7;
        s.role = STDP_ROLE_CONTROLLER;
    }
    p->scanEnabled = 1;
    p->scanDestination = p->scanLevel = 0;
    p->port = STDP_PORT_NEW(&s, router->pipe, status, p->router->id, device);
    return p->port != nullptr;
}

uint32_t probelDriver(MTX_ROUTER *router, uint32_t selector, MTX_PREFS *prefs, uintptr_t a1, uintptr_t a2,
                      uintptr_t a3, uintptr_t, uintptr_t, void *priv)
{
    auto *p = static_cast<Probel *>(priv);
    switch (selector) {
    case MTX_SEL_DESCRIBE:
        MTX_DESCRIBE(router, &gMTX_MAKE_PROBEL);
        if (prefs->type == kType7)
            for (uint16_t k = 0; k < prefs->levels && k < MTX_LEVELS_MAX; k++)
                if (prefs->level[k].outOffset == 0) prefs->level[k].outOffset = int16_t(kBlock * k);
        return 1;
    case MTX_SEL_OPEN:
        return open(router, p, prefs);
    case MTX_SEL_CLOSE:
        STDP_PORT_KILL(&p->port);
        return 1;
    case MTX_SEL_IDLE:
        STDP_PORT_IDLE(p->port);
        return 0;
    case MTX_SEL_SET_CROSS:
        if (!a1 || !p->port) return 0;
        if (a3) return uint32_t(sendCross(p, prefs, uint32_t(a1), uint32_t(a2), uint32_t(a3)));
        for (uint32_t level = 1; level <= prefs->levels; level++) sendCross(p, prefs, uint32_t(a1), uint32_t(a2), level);
        return 1;
    default:
        return selector == MTX_SEL_REOPENED ? 1 : 0;
    }
}

}  // namespace

const MTX_MAKE gMTX_MAKE_PROBEL = {
    .name = "Probel",
    .types = {7, 8},
    .capabilities = 3,
    .flags = MTX_F_PIPE | MTX_F_QUEUE,
    .privateSize = sizeof(Probel),
    .line = {0, C_DATA_8, 0, 1, C_FLOW_NONE, 2000},
    .driver = probelDriver,
};
