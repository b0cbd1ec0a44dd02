/*
 * linkctl.cpp -- polls, the configuration exchange, private control
 * messages, the reset and local delivery (see linkctl.h).
 *
 * Divisions: records and their byte order; polls and keep-alive; the
 * configuration; private messages; the reset; local delivery.
 *
 * Invariants:
 *  (1) a pipe in local delivery (CLS_PIPE_F_LOCAL) has a non-zero peer
 *      handle and a peer identity that is not this process's;
 *  (2) local delivery leaves compression and enciphering off both ways;
 *  (3) a poll never reaches the owner.
 */
#include "comm/linkctl.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "comm/localchan.h"
#include "core/appleevents.h"
#include "core/byteorder.h"
#include "core/core.h"
#include "core/message.h"
#include "core/smpte.h"

CPT gSRV_TIME;

namespace {
bool sRemoteQuit = false;
constexpr uint32_t NEGOTIATED = CLS_PIPE_F_FILE_COMP_MASK | CLS_PIPE_F_FILE_CRYPT | CLS_PIPE_F_MSG_COMP_MASK |
                                CLS_PIPE_F_MSG_CRYPT;
constexpr uint32_t LOOPBACK_NET = 0x7F000000, LOOPBACK_MASK = 0xFF000000;
constexpr uint32_t APP_CONFIG_FORMAT_VALID = 1;

uint32_t pollSeconds(const CLS_PIPE *pipe) { return pipe->pollInterval ? pipe->pollInterval : CLS_PIPE_POLL_DEFAULT; }

void putStamp(uint8_t *at, const CPT &t)
{
    CPT w = t;
    CPT_SWIXEL(&w);
    std::memcpy(at, &w, sizeof w);
}

CPT getStamp(const uint8_t *at)
{
    CPT t;
    std::memcpy(&t, at, sizeof t);
    CPT_SWIXEL(&t);
    return t;
}

// "a.b.c.d (address text)" of the pipe's peer, for refusals.
void peerText(const CLS_PIPE *pipe, char *out, size_t size)
{
    uint8_t ip[20], adr[256];
    CLS_IP2IPS(pipe->peerIP, ip);
    CLS_ADR_TO_STRING(&pipe->address, adr);
    std::snprintf(out, size, "%.*s (%.*s)", ip[0], reinterpret_cast<const char *>(ip + 1), adr[0],
                  reinterpret_cast<const char *>(adr + 1));
}

bool peerOnLocalAddress(const CLS_PIPE *pipe)
{
    const uint32_t ip = pipe->peerIP;
    if (pipe->kind != CLS_PIPE_KIND_TCPIP || !ip) return false;
    if ((ip & LOOPBACK_MASK) == LOOPBACK_NET) return true;
    if (!gCLS) return false;
    if (ip == gCLS->mainIP) return true;
    for (uint32_t i = 0; i < CLS_LOCAL_IP_MAX && gCLS->localIPs[i]; i++)
        if (gCLS->localIPs[i] == ip) return true;
    return false;
}

int32_t queuePacket(CLS_PIPE *pipe, CLS_PACKET *p, int32_t front, int32_t replace)
{
    if (!p) return 0;
    _CLS_PAD_INSERT_IN_QUE(&CLS_PAD_OUT_QUEUE(pipe), p, 0, front, replace, nullptr);
    return 1;
}
}  // namespace

void CLS_PAD_CONFIG_SWIXEL(CLS_PAD_CONFIG *c)
{
    if (!c) return;
    c->version = CORE_BE(c->version);
    c->fileCompression = CORE_BE(c->fileCompression);
    c->fileCipher = CORE_BE(c->fileCipher);
    c->msgCompression = CORE_BE(c->msgCompression);
    c->msgCipher = CORE_BE(c->msgCipher);
    c->zero = CORE_BE(c->zero);
    c->platform = CORE_BE(c->platform);
    c->hardware = CORE_BE(c->hardware);
    c->pollInterval = CORE_BE(c->pollInterval);
    c->maxPacket = CORE_BE(c->maxPacket);
    c->psnLow = CORE_BE(c->psnLow);
    c->psnHigh = CORE_BE(c->psnHigh);
    c->pipe = CORE_BE(c->pipe);
}

void CLS_PAD_SET_REMOTE_QUIT(int32_t allowed) { sRemoteQuit = allowed != 0; }

/* ---- polls --------------------------------------------------------------- */

int32_t _CLS_PAD_MAKE_SYNC_PACK(CLS_PACKET **outQueue, CLS_PIPE *pipe, uint32_t maxPacketSize, int32_t reply,
                                const CPT *stamp)
{
    (void)maxPacketSize;
    if (!outQueue || !pipe) return 0;
    CLS_PACKET *p = CLS_PAD_NEW(pipe, CLS_PAD_TYPE_POLL, reply ? CLS_PAD_F_POLL_REPLY : CLS_PAD_F_POLL_REQUEST,
                                CLS_PAD_POLL_DATA);
    if (!p) return 0;
    CPT now;
    _CLS_NOW(&now);
    uint8_t *d = CLS_PAD_DATA(p);
    if (pipe->flags & CLS_PIPE_F_SERVER) {
        if (reply) {
            if (stamp) putStamp(d, *stamp);
            putStamp(d + sizeof(CPT), now);
        }
    } else {
        putStamp(d, now);
    }
    _CLS_PAD_INSERT_IN_QUE(outQueue, p, 0, 1, 1, nullptr);
    return 1;
}

void _CLS_PAD_POLL_RECEIVED_SOMETHING(CLS_PIPE *pipe)
{
    pipe->pollOutstanding = 0;
    _CLS_LATER(&pipe->nextPoll, pollSeconds(pipe));
}

int32_t _CLS_PAD_KEEPALIVE(CLS_PIPE *pipe)
{
    const uint32_t need = CLS_PIPE_F_OPEN | CLS_PIPE_F_POLLING;
    if ((pipe->flags & need) != need || !_CLS_PASSED(&pipe->nextPoll)) return 0;
    if (!pipe->pollOutstanding) {
        _CLS_PAD_MAKE_SYNC_PACK(&CLS_PAD_OUT_QUEUE(pipe), pipe, pipe->maxPacket, 0, nullptr);
        pipe->pollOutstanding = 1;
        _CLS_LATER(&pipe->nextPoll, pollSeconds(pipe));
        return 1;
    }
    // Nothing at all came for a whole interval after the request.
    CLS_PIPE_CLOSE(pipe);
    if (pipe->flags & CLS_PIPE_F_RECONNECT) pipe->flags |= CLS_PIPE_F_RECONNECT_PENDING;
    else pipe->flags &= ~CLS_PIPE_F_RECONNECT_PENDING;
    pipe->pollOutstanding = 0;
    _CLS_LATER(&pipe->reconnectTime, CLS_RECONNECT_SECONDS);
    _CLS_LATER(&pipe->nextPoll, pollSeconds(pipe));
    return 1;
}

void _CLS_PAD_RECEIVE_POLL(CLS_PIPE *pipe, CLS_PACKET *packet)
{
    const bool request = packet->head.flags & CLS_PAD_F_POLL_REQUEST;
    CLS_PACKET **out = &CLS_PAD_OUT_QUEUE(pipe);
    if (packet->head.length >= CLS_PAD_POLL_DATA) {
        const CPT first = getStamp(CLS_PAD_DATA(packet));
        const CPT second = getStamp(CLS_PAD_DATA(packet) + sizeof(CPT));
        if (request) {
            _CLS_PAD_MAKE_SYNC_PACK(out, pipe, pipe->maxPacket, 1, &first);
        } else {
            pipe->flags |= CLS_PIPE_F_POLL_ANSWERED;
            if (packet->head.total) {
                if (pipe->flags & CLS_PIPE_F_SERVER) {
                    _CLS_PAD_MAKE_SYNC_PACK(out, pipe, pipe->maxPacket, 1, &first);
                } else {
                    CPT now;
                    _CLS_NOW(&now);
                    CPD travel{};
                    uint32_t frames = 0;
                    if (CPT_COMPARE(&now, &first, &travel) > 0) frames = CPD_TO_FRAMES(&travel);
                    CPT server = second;
                    CPT_ADD_FRAMES(&server, frames / 2);
                    gSRV_TIME = server;
                    CLS_PAD_FREE(&packet);
                    CLS_PIPE_STATUS(pipe, CLS_PIPE_S_SERVER_TIME);
                    return;
                }
            }
        }
    } else if (request) {
        _CLS_PAD_MAKE_SYNC_PACK(out, pipe, pipe->maxPacket, 1, nullptr);
    } else {
        pipe->flags |= CLS_PIPE_F_POLL_ANSWERED;
    }
    CLS_PAD_FREE(&packet);
}

/* ---- configuration ------------------------------------------------------- */

int32_t _CLS_PAD_MAKE_CONFIG_PACK(CLS_PACKET **outQueue, CLS_PIPE *pipe, const void *data, uint32_t size)
{
    if (!outQueue || !data) return 0;
    CLS_PACKET *p = CLS_PAD_NEW(pipe, CLS_PAD_TYPE_CONFIG, CLS_PAD_F_CONFIG, size);
    if (!p) return 0;
    std::memcpy(CLS_PAD_DATA(p), data, size);
    _CLS_PAD_INSERT_IN_QUE(outQueue, p, 0, 1, 0, nullptr);
    return 1;
}

int32_t CLS_PAD_QUEUE_CONFIG(CLS_PIPE *pipe, uint16_t fileCompression, uint16_t fileCipher, uint16_t msgCompression,
                             uint16_t msgCipher, uint32_t pollInterval, int32_t offerLocal)
{
    if (!pipe) return 0;
    CLS_PAD_CONFIG c{};
    c.version = CLS_PAD_CONFIG_VERSION;
    c.fileCompression = fileCompression;
    c.fileCipher = fileCipher;
    c.msgCompression = msgCompression;
    c.msgCipher = msgCipher;
    c.platform = CLS_PAD_PLATFORM_MAC;
    c.hardware = CLS_GET_HARDWARE_ADR(nullptr);
    c.pollInterval = pollInterval;
    c.maxPacket = pipe->maxPacket;
    if (offerLocal && CLS_LOCAL_OPEN()) {
        uint8_t id[CLS_LOCAL_IDENTITY_SIZE];
        CLS_LOCAL_IDENTITY(id);
        c.psnLow = CLS_LOCAL_IDENTITY_LOW(id);
        c.psnHigh = CLS_LOCAL_IDENTITY_HIGH(id);
        c.pipe = pipe->handle;
    }
    CLS_PAD_CONFIG_SWIXEL(&c);
    return _CLS_PAD_MAKE_CONFIG_PACK(&CLS_PAD_OUT_QUEUE(pipe), pipe, &c, sizeof c);
}

void _CLS_PAD_RECEIVE_CONFIG(CLS_PIPE *pipe, CLS_PACKET *packet)
{
    CLS_PAD_CONFIG c{};
    std::memcpy(&c, CLS_PAD_DATA(packet), std::min<uint32_t>(packet->head.length, sizeof c));
    CLS_PAD_FREE(&packet);
    CLS_PAD_CONFIG_SWIXEL(&c);

    uint8_t id[CLS_LOCAL_IDENTITY_SIZE];
    CLS_LOCAL_IDENTITY_MAKE(c.psnHigh, c.psnLow, id);
    const bool local = c.version > 2 && c.pipe && !CLS_LOCAL_IS_SELF(id) && peerOnLocalAddress(pipe) &&
                       CLS_LOCAL_PEER_ANSWERS(id);
    if (local) {
        pipe->flags |= CLS_PIPE_F_LOCAL;
        pipe->peerPipe = c.pipe;
        std::memcpy(pipe->peerPSN, id, sizeof id);
    }
    if (!(pipe->flags & CLS_PIPE_F_SERVER)) {
        if (!local) {
            pipe->flags &= ~NEGOTIATED;
            pipe->flags |= (uint32_t(c.fileCompression & 3) << CLS_PIPE_F_FILE_COMP_SHIFT) |
                           (c.fileCipher & 1 ? uint32_t(CLS_PIPE_F_FILE_CRYPT) : 0u) |
                           (uint32_t(c.msgCompression & 3) << CLS_PIPE_F_MSG_COMP_SHIFT) |
                           (c.msgCipher & 1 ? uint32_t(CLS_PIPE_F_MSG_CRYPT) : 0u);
        }
        pipe->pollInterval = c.pollInterval;
        _CLS_LATER(&pipe->nextPoll, pollSeconds(pipe));
    }
    if (pipe->flags & CLS_PIPE_F_LOCAL) pipe->flags &= ~NEGOTIATED;
    if (c.version > 4) pipe->flags |= CLS_PIPE_F_BUNDLING;
    pipe->peerPlatform = c.platform;
    if (local) {
        pipe->maxPacket = CLS_PAD_LOCAL_MAX_PACKET;
    } else if (c.maxPacket >= CLS_PAD_PEER_MAX_PACKET_MIN && c.maxPacket <= CLS_PAD_PEER_MAX_PACKET_MAX) {
        pipe->maxPacket = c.maxPacket;
    } else if (c.maxPacket) {
        char info[48];
        std::snprintf(info, sizeof info, "maximum packet size %u", c.maxPacket);
        CP_CORE_ERRORC("PAD configuration: peer's packet size ignored", CLS_PAD_ERR_INPUT, info);
    }
    CLS_PIPE_STATUS(pipe, CLS_PIPE_S_PEER_CONFIG);
}

/* ---- private messages -------------------------------------------------- */

int32_t CLS_PAD_SND_PRIV_MSG(CLS_PIPE *pipe, const void *data, uint32_t size, uint32_t code)
{
    if (!pipe || (size && !data)) return 0;
    if (pipe->maxPacket <= CLS_PAD_HEADER_SIZE || size > pipe->maxPacket - CLS_PAD_HEADER_SIZE ||
        size > CLS_PAD_MAX_DATA)
        return 0;
    CLS_PACKET *p = CLS_PAD_NEW(pipe, code, CLS_PAD_F_PRIVATE, size);
    if (!p) return 0;
    if (size) std::memcpy(CLS_PAD_DATA(p), data, size);
    return queuePacket(pipe, p, 0, 0);
}

int32_t CLS_PAD_SND_IDENT_MSG(CLS_PIPE *pipe, const uint8_t *machine, const uint8_t *user, uint32_t word)
{
    CLS_PAD_IDENT id{};
    uint8_t name[256] = {0};
    if (machine) std::memcpy(name, machine, size_t(machine[0]) + 1);
    else CLS_GET_MACHINE_NAME(name);
    name[0] = std::min<uint8_t>(name[0], sizeof id.machine - 1);
    std::memcpy(id.machine, name, size_t(name[0]) + 1);
    if (user) {
        const uint8_t n = std::min<uint8_t>(user[0], sizeof id.user - 1);
        id.user[0] = n;
        std::memcpy(id.user + 1, user + 1, n);
    }
    id.word = CORE_BE(word);
    return CLS_PAD_SND_PRIV_MSG(pipe, &id, sizeof id, CLS_PRIV_IDENT);
}

int32_t CLS_PAD_SND_APP_CONFIG(CLS_PIPE *pipe)
{
    CLS_PAD_APP_CONFIG a{};
    a.flags = CORE_BE(APP_CONFIG_FORMAT_VALID);
    a.smpteFormat = CORE_BE(uint32_t(SMPTE_GET_FORMAT()));
    return CLS_PAD_SND_PRIV_MSG(pipe, &a, sizeof a, CLS_PRIV_APP_CONFIG);
}

static void refuse(CLS_PIPE *pipe, uint32_t code)
{
    char info[320], text[64];
    peerText(pipe, info, sizeof info);
    std::snprintf(text, sizeof text, "PAD private request %u refused", code);
    CLS_PIPE_REPORT(pipe, text, CLS_PAD_ERR_INPUT, info, nullptr);
}

void _CLS_PAD_RECEIVE_PRIVATE(CLS_PIPE *pipe, CLS_PACKET *packet)
{
    const uint32_t code = packet->head.type, len = packet->head.length;
    uint8_t *data = CLS_PAD_DATA(packet);
    const bool clientSide = !(pipe->flags & CLS_PIPE_F_SERVER);
    switch (code) {
    case CLS_PRIV_RESTART:
    case CLS_PRIV_SHUTDOWN:
        refuse(pipe, code);   // never carried out for a peer
        break;
    case CLS_PRIV_QUIT:
    case CLS_PRIV_RELAUNCH:
        if (!clientSide || !sRemoteQuit) refuse(pipe, code);
        else if (code == CLS_PRIV_QUIT) CP_CORE_PROC_QUIT();
        else CP_CORE_PROC_RELAUNCH();
        break;
    case CLS_PRIV_IDENT:
        if (pipe->status && len >= CLS_PAD_IDENT_DATA) {
            pipe->identPayload = data;
            CLS_PIPE_STATUS(pipe, CLS_PIPE_S_PEER_IDENT);
            pipe->identPayload = nullptr;
        }
        break;
    case CLS_PRIV_APP_9:
        CP_APP_HOOK_CALL(CLS_APP_HOOK_PRIV_9, 0, pipe->handle, 0, 0, data);
        break;
    case CLS_PRIV_APP_10:
        CP_APP_HOOK_CALL(CLS_APP_HOOK_PRIV_10, 0, pipe->handle, 0, 0, data);
        break;
    case CLS_PRIV_APP_CONFIG:
        if (pipe->status && len >= CLS_PAD_APP_CONFIG_DATA)
            CP_APP_HOOK_CALL(CLS_APP_HOOK_APP_CONFIG, 0, pipe->handle, 0, 0, data);
        break;
    default:
        break;
    }
    CLS_PAD_FREE(&packet);
}

/* ---- reset --------------------------------------------------------------- */

void _CLS_PAD_RESET_CLEANUP(CLS_PIPE *pipe)
{
    pipe->flags &= ~(NEGOTIATED | CLS_PIPE_F_LOCAL | CLS_PIPE_F_BUNDLING);
    pipe->pollOutstanding = 0;
    pipe->maxPacket = pipe->initialMaxPacket;
    pipe->peerPlatform = 0;
    std::memset(pipe->peerPSN, 0, sizeof pipe->peerPSN);
    pipe->peerPipe = 0;
    CLS_PAD_PIPE_CLEANUP(pipe);
}

void _CLS_PAD_RECEIVE_RESET(CLS_PIPE *pipe, CLS_PACKET *packet)
{
    CLS_PAD_FREE(&packet);
    pipe->flags |= CLS_PIPE_F_RESET_PENDING;
    _CLS_PAD_RESET_CLEANUP(pipe);
}

/* ---- local delivery ---------------------------------------------------------- */

int32_t _CLS_PROCESS_PIPE_OUT_LOCAL(CLS_PIPE *pipe)
{
    CLS_PACKET *cur = CLS_PAD_CURRENT(pipe);
    if (!cur) return 1;
    if (!pipe->peerPipe) {
        CP_CORE_MESSAGEC("Pipe is NULL", CLS_AE_ERR_NO_PIPE, "", "_CLS_PROCESS_PIPE_OUT_LOCAL", 0, CP_MSG_LEVEL_ERROR);
        return 1;
    }
    if (!cur->head.wireLength) {
        CP_CORE_MESSAGEC("Size is NULL", CLS_AE_ERR_NO_PIPE, "", "_CLS_PROCESS_PIPE_OUT_LOCAL", 0, CP_MSG_LEVEL_ERROR);
        return 1;
    }
    cur->head.pipe = pipe->peerPipe;
    CLS_PAD_HEADER_TO_WIRE(&cur->head, CLS_PAD_WIRE(cur));
    const uint32_t id = (pipe->flags & CLS_PIPE_F_SERVER) ? CLS_AE_TO_CLIENT : CLS_AE_TO_SERVER;
    return CLS_LOCAL_SEND(pipe->peerPSN, CLS_AE_CLASS, id, CLS_PAD_WIRE(cur), cur->head.wireLength) !=
           CLS_LOCAL_AGAIN;
}

uint32_t _CLS_PAD_AE_PIPE_HANDLE(const CP_AEVENT *event, const char *location)
{
    uint8_t wire[CLS_PAD_HEADER_SIZE];
    uint32_t size = 0;
    int16_t err = 0;
    if (!CP_AE_GET_PARAM(event, CLS_LOCAL_PARAM, wire, sizeof wire, &size, nullptr, CLS_LOCAL_PARAM_TYPE, &err) ||
        size < CLS_PAD_HEADER_SIZE) {
        char where[64];
        std::snprintf(where, sizeof where, "%s - AEGetParamPtr", location);
        CP_CORE_MESSAGEC("AE Error", err ? err : CLS_AE_ERR_NO_PIPE, "", where, 0, CP_MSG_LEVEL_ERROR);
        return 0;
    }
    const uint32_t handle = CORE_GET_BE32(wire + 8);
    if (!handle) CP_CORE_MESSAGEC("Pipe is NULL", CLS_AE_ERR_NO_PIPE, "", location, 0, CP_MSG_LEVEL_ERROR);
    return handle;
}

int32_t _CLS_PAD_DISPATCH_AE(const CP_AEVENT *event, CLS_PIPE *pipe, CLS_DATAPROC data, CLS_FILEPROC file,
                             uintptr_t user)
{
    if (!pipe) return CLS_AE_ERR_NO_PIPE;
    uint32_t size = 0;
    int16_t err = 0;
    if (!CP_AE_GET_PARAM(event, CLS_LOCAL_PARAM, nullptr, 0, &size, nullptr, CLS_LOCAL_PARAM_TYPE, &err)) {
        CP_CORE_MESSAGEC("AE Error", err, "", "AESizeOfParam", 0, CP_MSG_LEVEL_ERROR);
        return err ? err : CLS_AE_ERR_NO_PIPE;
    }
    if (size < CLS_PAD_HEADER_SIZE) return CLS_AE_ERR_NO_PIPE;
    CLS_PACKET *p = CLS_PAD_NEW(pipe, 0, 0, size - CLS_PAD_HEADER_SIZE);
    if (!p) return CLS_AE_ERR_NO_PIPE;
    if (!CP_AE_GET_PARAM(event, CLS_LOCAL_PARAM, CLS_PAD_WIRE(p), size, nullptr, nullptr, CLS_LOCAL_PARAM_TYPE, &err)) {
        CP_CORE_MESSAGEC("AE Error", err, "", "AEGetParamPtr", 0, CP_MSG_LEVEL_ERROR);
        CLS_PAD_FREE(&p);
        return err;
    }
    CLS_PAD_HEADER h;
    CLS_PAD_HEADER_FROM_WIRE(CLS_PAD_WIRE(p), &h);
    // The event's packet is outside input like any other: it must be whole.
    if (h.magic != CLS_PAD_MAGIC || h.length != size - CLS_PAD_HEADER_SIZE || h.partCount < 1 || h.partNumber < 1 ||
        h.partNumber > h.partCount) {
        CLS_PAD_REPORT_MISSED_DATA(pipe, "_CLS_PAD_DISPATCH_AE", CLS_PAD_WIRE(p),
                      CLS_PAD_HEADER_SIZE);
        CLS_PAD_FREE(&p);
        return 0;
    }
    p->head = h;
    p->head.pipe = 0;
    p->written = 0;
    p->fill = size;
    _CLS_PROCESS_PIPE_IN_COMPLETE(pipe, p, data, file, user);
    return 0;
}
