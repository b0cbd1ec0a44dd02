/*
 * moscls.cpp -- the newsroom driver's connections (moscls.h).
 */
#include "mos/moscls.h"

#include <algorithm>
#include <cstring>

#include "comm/dnr.h"
#include "comm/pipe.h"
#include "comm/server.h"
#include "comm/xmlcodec.h"
#include "comm/xmlparse.h"
#include "core/message.h"
#include "core/strings.h"
#include "mos/mosdrv.h"
#include "mos/moslog.h"
#include "mos/mosmsg.h"
#include "mos/mosobj.h"
#include "mos/moswindows.h"

namespace {

CLS_PIPE *sClientPipes;

template <class T> T *next(const T *node) { return reinterpret_cast<T *>(node->link.next); }

bool isServer(const MOS_CONNECTION *c) { return c->kind == MOS_CONN_SERVER_LOWER || c->kind == MOS_CONN_SERVER_UPPER; }

CLS_SERVER *serverOf(const MOS_DRIVER *d, const MOS_CONNECTION *c)
{
    return static_cast<CLS_SERVER *>(c->kind == MOS_CONN_SERVER_UPPER ? d->upperServer : d->lowerServer);
}

void logText(MOS_CONNECTION *c, const char *text) { _MOS_LOG_TEXT(c, text, uint32_t(strlen(text))); }

void detail(MOS_CONNECTION *c, const char *text)
{
    if (gMOS && gMOS->settings.detailLog) logText(c, text);
}

MOS_LINK *attach(MOS_CONNECTION *c, CLS_PIPE *pipe)
{
    auto *l = new MOS_LINK{};
    l->pipe = pipe;
    c->transport = l;
    return l;
}

MOS_CONNECTION *create(MOS_DRIVER *d, const uint8_t *ncsID, CLS_PIPE *pipe, uint32_t kind)
{
    MOS_CONNECTION *c = _MOS_CLS_CONNECTION_CREATE(d, ncsID, kind);
    if (!c) return nullptr;
    attach(c, pipe);
    if (ncsID && !isServer(c)) _MOS_LOG_NAME_SET(c);
    _MOS_LOG_STATUS(c, "Connection created");
    return c;
}

void dispose(MOS_CONNECTION *c)
{
    _MOS_LOG_STATUS(c, "Connection disposed");
    _MOS_LOG_CLOSE(c);
    delete _MOS_CLS_LINK(c);
    c->transport = nullptr;
}

// A message the parser refused (a text run over its token size, markup
// that is not well formed) is refused aloud: a roAck with status NACK for
// the running order it names, if its text names one.
void replyRoAck(MOS_CONNECTION *c, const uint8_t *roID, const uint8_t *status);
void refuseUnparsed(MOS_CONNECTION *c, const std::string &message)
{
    MOS_LINK *l = _MOS_CLS_LINK(c);
    if (l && l->pipe) CLS_PIPE_REPORT(l->pipe, "MOS message not parsed: refused with a NACK", -1, nullptr, "MOS");
    uint8_t roID[MOS_ID_MAX + 1] = {0};
    const size_t open = message.find("<roID>"), close = open == std::string::npos ? open : message.find("</roID>", open);
    if (close != std::string::npos) {
        const std::string id = message.substr(open + 6, std::min<size_t>(close - open - 6, MOS_ID_MAX));
        roID[0] = uint8_t(id.size());
        std::memcpy(roID + 1, id.data(), id.size());
    }
    replyRoAck(c, roID, reinterpret_cast<const uint8_t *>("\x04NACK"));
}

// Parses one whole message and dispatches it; a text the parser refuses
// is logged and refused.
void dispatch(MOS_CONNECTION *c, const std::string &message)
{
    XML_PARSER *parser = gMOS->parser;
    XML_PARSE_CLEAR(parser);
    if (!_XML_PARSE_DATA_ENCODED(parser, message.data(), uint32_t(message.size()), XML_ENC_CP1252)) {
        _MOS_LOG_MESSAGE(c, 0, 0, 0, message.data(), uint32_t(message.size()));
        logText(c, "\r\n\r\nERROR: Could not parse message");
        XML_PARSE_CLEAR(parser);
        refuseUnparsed(c, message);
        return;
    }
    _MOS_XML_PARSE(c, parser, message.data(), uint32_t(message.size()));
    XML_PARSE_CLEAR(parser);
}

void dropLeadingBlanks(std::string &s)
{
    size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\r' || s[i] == '\n')) i++;
    s.erase(0, i);
}

// A server connection that owes its NCS an answer (a message the block
// holds, or one whose answer the application postponed) holds its pipe:
// an NCS that stopped sending after its message still gets the answer.
void holdWhileOwed(MOS_CONNECTION *c)
{
    MOS_LINK *l = _MOS_CLS_LINK(c);
    if (!gMOS || !l || !l->pipe || !isServer(c)) return;
    CLS_SERVER_RAW_HOLD(serverOf(gMOS, c), l->pipe, c->pendingReplyId || l->holding ? 1 : 0);
}

void writeReply(MOS_CONNECTION *c, const char *text, uint32_t length, int32_t heartbeat)
{
    MOS_LINK *l = _MOS_CLS_LINK(c);
    if (!gMOS || !l) return;
    if (!(heartbeat && gMOS->settings.heartbeatsNotLogged)) _MOS_LOG_MESSAGE(c, 1, heartbeat, 0, text, length);
    if (!isServer(c)) return;
    std::string bytes;
    _MOS_WIRE_ENCODE(text, length, bytes);
    // Queued: an NCS that stops reading holds up no one; one that lets more
    // than the queue's limit wait is cut off.
    CLS_SERVER *server = serverOf(gMOS, c);
    if (!l->pipe || !CLS_SERVER_RAW_SEND(server, l->pipe, bytes.data(), uint32_t(bytes.size()))) {
        logText(c, "\r\n\r\nINTERNAL ERROR: Could not write pipe");
        if (l->pipe && CLS_PIPE_IS_OPEN(l->pipe)) {
            CLS_PIPE_REPORT(l->pipe, "MOS reply not queued: the NCS reads too little, connection closed", -1, nullptr,
                            "MOS");
            CLS_SERVER_PIPE_DROP(server, l->pipe);
        }
        return;
    }
    holdWhileOwed(c);   // the answer is queued: it holds the call's end by itself
}

void replyRoAck(MOS_CONNECTION *c, const uint8_t *roID, const uint8_t *status)
{
    std::string s(reinterpret_cast<const char *>(status + 1), status[0]), text;
    _MOS_XML_CREATE_RO_ACK(c, roID, s.c_str(), text);
    writeReply(c, text.data(), uint32_t(text.size()), 0);
}

void replyObject(MOS_CONNECTION *c, const MOS_OBJECT *o)
{
    std::string text;
    _MOS_XML_CREATE_MOS_OBJECT(c, o, text);
    writeReply(c, text.data(), uint32_t(text.size()), 0);
}

void replyAck(MOS_CONNECTION *c, const MOS_OBJECT *o)
{
    std::string text;
    _MOS_XML_CREATE_MOS_ACK(c, o, text);
    writeReply(c, text.data(), uint32_t(text.size()), 0);
}

void logLine(MOS_CONNECTION *c, const uint8_t *text) { _MOS_LOG_TEXT(c, reinterpret_cast<const char *>(text + 1), text[0]); }

void resolveBlocked(MOS_DRIVER *d)
{
    for (MOS_CONNECTION *c = d->connections; c;) {
        MOS_CONNECTION *following = next(c);
        MOS_LINK *l = _MOS_CLS_LINK(c);
        if (l && l->holding) {
            l->holding = false;
            std::string message;
            message.swap(l->held);
            dispatch(c, message);
            if (gMOS == d) holdWhileOwed(c);
        }
        c = following;
    }
}

// Whether an NCS list entry's hosts hold the address.
bool entryHas(const MOS_NCS_ENTRY *e, uint32_t peer)
{
    for (const CLS_ADR *a : {&e->lower, &e->upper}) {
        CLS_ADR copy = *a;
        if (!copy.resolved) CLS_DNR_RESOLVE_ADRES(&copy, 0);
        for (uint32_t ip : copy.ip)
            if (ip && ip == peer) return true;
    }
    return false;
}

// The NCS list entry may speak from the server connection's peer.
int32_t admitNcs(MOS_CONNECTION *c, const MOS_NCS_ENTRY *e)
{
    MOS_LINK *l = _MOS_CLS_LINK(c);
    if (!l || !l->pipe) return 1;   // a test file or a connection without a pipe
    return entryHas(e, l->pipe->peerIP) ? 1 : 0;
}

void named(MOS_CONNECTION *c)
{
    // A server connection whose NCS named itself from a listed host leaves the guard's hold.
    MOS_LINK *l = _MOS_CLS_LINK(c);
    if (gMOS && isServer(c) && l && l->pipe) CLS_SERVER_PIPE_ADMIT(serverOf(gMOS, c), l->pipe, 0);
    _MOS_LOG_NAME_SET(c);
    if (gMOS) MOS_WIND_CONN_UPDATE(gMOS);
}

void serverStatus(CLS_PIPE *pipe, uint16_t code, uint32_t kind)
{
    MOS_DRIVER *d = gMOS;
    if (!d) return;
    if (code == CLS_PIPE_S_OPENED) {
        MOS_CONNECTION *c = create(d, nullptr, pipe, kind);
        if (c) c->pipeState = MOS_PIPE_CONNECTED;
        bool listed = false;
        for (uint32_t i = 0; d->ncs && i < d->settings.ncsCount && !listed; i++) listed = entryHas(&d->ncs[i], pipe->peerIP);
        if (c && !listed) {   // a host no NCS of the list names: closed at the server's next idle
            logText(c, "\r\n\r\nConnection refused: its host is not in the NCS list");
            CLS_PIPE_REPORT(pipe, "MOS connection refused: its host is not in the NCS list", -1, nullptr, "MOS");
            CLS_SERVER_PIPE_DROP(serverOf(d, c), pipe);
        }
    } else if (code == CLS_PIPE_S_CLOSED) {
        if (MOS_CONNECTION *c = _MOS_CLS_CONNECTION_FIND(d, pipe)) _MOS_CLS_CONNECTION_DISPOSE(d, c);
    } else {
        return;
    }
    MOS_WIND_CONN_UPDATE(d);
}

void lowerStatus(CLS_PIPE *pipe, uint16_t code, uintptr_t) { serverStatus(pipe, code, MOS_CONN_SERVER_LOWER); }
void upperStatus(CLS_PIPE *pipe, uint16_t code, uintptr_t) { serverStatus(pipe, code, MOS_CONN_SERVER_UPPER); }

void serverData(uintptr_t, uint32_t, void *, uint32_t count, CLS_PIPE *pipe)
{
    MOS_CONNECTION *c = gMOS ? _MOS_CLS_CONNECTION_FIND(gMOS, pipe) : nullptr;
    if (!c) return;
    if (gMOS->settings.verboseLog) {
        const std::string line = "\r\n\r\nBytes available to read from pipe (server): " + std::to_string(count);
        logText(c, line.c_str());
    }
    if (count >= 2) _MOS_CLS_READ_PIPE(c, count);
}

void retry(MOS_CONNECTION *c)
{
    MOS_LINK *l = _MOS_CLS_LINK(c);
    l->reconnectSet = true;
    _CLS_LATER(&l->reconnectAt, MOS_RECONNECT_SECONDS);
    c->pipeState = MOS_PIPE_FAILED;
}

void clientStatus(CLS_PIPE *pipe, uint16_t code, uint32_t)
{
    MOS_DRIVER *d = gMOS;
    MOS_CONNECTION *c = d ? _MOS_CLS_CONNECTION_FIND(d, pipe) : nullptr;
    if (!c) return;
    const bool upper = c->kind == MOS_CONN_CLIENT_UPPER;
    switch (code) {
    case CLS_PIPE_S_OPENED:
        c->pipeState = MOS_PIPE_CONNECTED;
        if (upper) _MOS_CALL_HOOK(d, c, MOS_EV_UPPER_OPENED, 0, 0, 0);
        break;
    case CLS_PIPE_S_REOPENED:
        c->pipeState = MOS_PIPE_CONNECTED;
        if (upper) _MOS_CALL_HOOK(d, c, MOS_EV_UPPER_REOPENED, 0, 0, 0);
        break;
    case CLS_PIPE_S_LOST:
        c->pipeState = MOS_PIPE_SUSPENDED;
        if (upper) _MOS_CALL_HOOK(d, c, MOS_EV_UPPER_LOST, 0, 0, 0);
        break;
    case CLS_PIPE_S_CLOSED:
        if (upper) _MOS_CALL_HOOK(d, c, MOS_EV_UPPER_LOST, 0, 0, 0);
        _MOS_CLS_CONNECTION_DISPOSE(d, c);
        break;
    case CLS_PIPE_S_OPEN_FAILED: retry(c); break;
    default: return;
    }
    MOS_WIND_CONN_UPDATE(d);
}

// Builds a job's message; empty for an unknown kind.
std::string build(MOS_CONNECTION *c, MOS_JOB *job)
{
    std::string text;
    switch (job->kind) {
    case MOS_JOB_MOS_OBJ: _MOS_XML_CREATE_MOS_OBJECT(c, static_cast<MOS_OBJECT *>(job->data), text); break;
    case MOS_JOB_MOS_LIST_ALL: _MOS_XML_CREATE_MOS_LIST_ALL_BEGIN(c, text); break;
    case MOS_JOB_RO_REQ: _MOS_XML_CREATE_RO_REQUEST(c, static_cast<uint8_t *>(job->data), text); break;
    case MOS_JOB_RO_REQ_ALL: _MOS_XML_CREATE_RO_REQUEST_ALL(c, text); break;
    case MOS_JOB_RO_STAT:
    case MOS_JOB_RO_ITEM_STAT: _MOS_XML_CREATE_RO_STATUS(c, static_cast<MOS_ITEM_STATUS *>(job->data), text); break;
    case MOS_JOB_HEARTBEAT: _MOS_XML_CREATE_HEARTBEAT(c, text); break;
    case MOS_JOB_REQ_MACH_INFO: _MOS_XML_CREATE_REQUEST_MACHINE_INFO(c, text); break;
    case MOS_JOB_AIR_RESET: _MOS_XML_CREATE_OCTEXT_RO_AIR_RESET(c, text); break;
    case MOS_JOB_ON_AIR: _MOS_XML_CREATE_OCTEXT_RO_ON_AIR(c, static_cast<MOS_ON_AIR *>(job->data), text); break;
    case MOS_JOB_STORY_AIRED:
        _MOS_XML_CREATE_OCTEXT_STORY_AIRED(c, static_cast<MOS_STORY_AIRED *>(job->data), text);
        break;
    default: break;
    }
    return text;
}

// Writes the next piece of the output; true when all of it is written.
bool writeOn(MOS_CONNECTION *c)
{
    MOS_LINK *l = _MOS_CLS_LINK(c);
    if (l->outAt >= l->out.size()) return true;
    if (!CLS_PIPE_IS_WRITE_DONE(l->pipe)) return false;
    const uint32_t n = uint32_t(std::min<size_t>(l->out.size() - l->outAt, MOS_WRITE_MAX));
    const uint32_t written = CLS_PIPE_WRITE_EXTENDED(l->pipe, l->out.data() + l->outAt, n, 0, 0);
    if (!written) {
        logText(c, "\r\n\r\nINTERNAL ERROR: Could not write pipe");
        l->out.clear();   // the reply time-out sends it again
        l->outAt = 0;
        return true;
    }
    l->outAt += written;
    return false;
}

bool heartbeatQuiet(const MOS_CONNECTION *c)
{
    return c->jobs && c->jobs->kind == MOS_JOB_HEARTBEAT && gMOS->settings.heartbeatsNotLogged;
}

void jobStep(MOS_CONNECTION *c, uint32_t state, const char *status)
{
    c->jobState = state;
    _MOS_LOG_STATUS(c, status);
}

const char *const kStatus[] = {"Not connected", "Connecting...", "Connection failed", "Suspended", "Connected"};

}   // namespace

std::string _MOS_CLS_WIND_CELL(const MOS_DRIVER *d, const MOS_CONNECTION *c, uint32_t column)
{
    const bool server = isServer(c);
    switch (column) {
    case 0:
        if (!c->ncsID[0] && server) return "Waiting for info...";
        return std::string(reinterpret_cast<const char *>(c->ncsID + 1), c->ncsID[0]);
    case 1: return c->kind == MOS_CONN_CLIENT_LOWER || c->kind == MOS_CONN_SERVER_LOWER ? "Lower" : "Upper";
    case 2: return server ? "Server" : "Client";
    case 3: return c->pipeState <= MOS_PIPE_CONNECTED ? kStatus[c->pipeState] : "Unknown";
    case 4: {
        if (!d->settings.loggingOn) return "n/a";
        const MOS_LINK *l = _MOS_CLS_LINK(c);
        if (d->settings.logPerConnection && l) return l->logName;
        return std::string(reinterpret_cast<const char *>(d->settings.logFile.name + 1), d->settings.logFile.name[0]);
    }
    default: return "";
    }
}

MOS_LINK *_MOS_CLS_LINK(const MOS_CONNECTION *c) { return c ? static_cast<MOS_LINK *>(c->transport) : nullptr; }

const MOS_CLS_MODULE gcMOS_CLS_MODULE = {
    .init = _MOS_CLS_INIT,
    .kill = _MOS_CLS_KILL,
    .idle = _MOS_CLS_IDLE,
    .resolveBlocked = resolveBlocked,
    .replyRoAck = replyRoAck,
    .replyMosObject = replyObject,
    .replyMosAck = replyAck,
    .log = logLine,
    .replyText = writeReply,
    .logMessage = [](MOS_CONNECTION *c, const char *text, uint32_t length, int32_t heartbeat) {
        _MOS_LOG_MESSAGE(c, 0, heartbeat, 0, text, length);
    },
    .admitNcs = admitNcs,
    .named = named,
    .dispose = dispose,
};

int32_t _MOS_CLS_INIT(MOS_DRIVER *d)
{
    if (!CLS_INIT()) {
        CP_CORE_ERRORC("Newsroom driver: no communication layer", -1, "_MOS_CLS_INIT");
        return 0;
    }
    MOS_WIND_CONN_OPEN(d);
    // Listeners stay on loopback unless an NCS lies on another host.
    bool remote = false;
    for (uint32_t i = 0; d->ncs && i < d->settings.ncsCount; i++)
        for (const CLS_ADR *a : {&d->ncs[i].lower, &d->ncs[i].upper}) {
            const std::string host(reinterpret_cast<const char *>(a->host + 1), a->host[0]);
            remote = remote || !(host.empty() || host == "127.0.0.1" || host == "localhost");
        }
    const uint8_t before = gCLS->listenAll;
    CLS_SET_LISTEN_ALL(remote ? 1 : 0);
    CLS_SERVER_SETTINGS lower = d->settings.lower, upper = d->settings.upper;
    d->lowerServer = CLS_SERVER_INIT_RAW(&lower, serverData, lowerStatus, 0);
    d->upperServer = d->lowerServer ? CLS_SERVER_INIT_RAW(&upper, serverData, upperStatus, 0) : nullptr;
    // Each port keeps room for the listed NCSs: a connection that has not
    // named a listed NCS in time is closed, the oldest first.
    CLS_SERVER_GUARD_DOOR(static_cast<CLS_SERVER *>(d->lowerServer));
    CLS_SERVER_GUARD_DOOR(static_cast<CLS_SERVER *>(d->upperServer));
    CLS_SET_LISTEN_ALL(before);
    if (!d->lowerServer || !d->upperServer) {
        CP_CORE_ERRORC("Newsroom driver: a listener did not start", -1, "_MOS_CLS_INIT");
        _MOS_CLS_KILL(d);
        return 0;
    }
    for (uint32_t i = 0; d->ncs && i < d->settings.ncsCount; i++) {
        const MOS_NCS_ENTRY &e = d->ncs[i];
        if (!_MOS_CLS_CLIENT_NEW(d, e.ncsID, &e.lower, MOS_CONN_CLIENT_LOWER) ||
            !_MOS_CLS_CLIENT_NEW(d, e.ncsID, &e.upper, MOS_CONN_CLIENT_UPPER)) {
            _MOS_CLS_KILL(d);
            return 0;
        }
    }
    _MOS_LOG_TIMER_ARM(d);
    return 1;
}

void _MOS_CLS_KILL(MOS_DRIVER *d)
{
    if (!d) return;
    if (d->lowerServer) CLS_SERVER_KILL(static_cast<CLS_SERVER *>(d->lowerServer));
    if (d->upperServer) CLS_SERVER_KILL(static_cast<CLS_SERVER *>(d->upperServer));
    d->lowerServer = d->upperServer = nullptr;
    while (d->connections) _MOS_CLS_CONNECTION_DISPOSE(d, d->connections);
    while (sClientPipes) CLS_PIPE_KILL(sClientPipes, &sClientPipes);
    _MOS_LOG_SHARED_CLOSE();
    MOS_WIND_CONN_CLOSE(d);
}

int32_t _MOS_CLS_CLIENT_NEW(MOS_DRIVER *d, const uint8_t *ncsID, const CLS_ADR *address, uint32_t kind)
{
    CLS_PIPE *pipe = CLS_PIPE_NEW(&sClientPipes, CLS_PIPE_KIND_TCPIP, clientStatus, 0, 0, 0);
    if (!pipe) {
        CP_CORE_ERRORC("Newsroom driver: no pipe for an NCS", -1, "_MOS_CLS_CLIENT_NEW");
        return 0;
    }
    pipe->flags |= CLS_PIPE_F_RECONNECT;
    MOS_CONNECTION *c = create(d, ncsID, pipe, kind);
    if (!c) {
        CLS_PIPE_KILL(pipe, &sClientPipes);
        return 0;
    }
    MOS_LINK *l = _MOS_CLS_LINK(c);
    l->address = *address;
    if (CLS_PIPE_OPEN_ASYNC(pipe, &l->address)) c->pipeState = MOS_PIPE_CONNECTING;
    else retry(c);
    MOS_WIND_CONN_UPDATE(d);
    return 1;
}

MOS_CONNECTION *_MOS_CLS_CONNECTION_FIND(MOS_DRIVER *d, const CLS_PIPE *pipe)
{
    for (MOS_CONNECTION *c = d ? d->connections : nullptr; c; c = next(c))
        if (MOS_LINK *l = _MOS_CLS_LINK(c); l && l->pipe == pipe) return c;
    return nullptr;
}

int32_t _MOS_CLS_READ_PIPE(MOS_CONNECTION *c, uint32_t count)
{
    MOS_LINK *l = _MOS_CLS_LINK(c);
    uint32_t n = std::min(count, MOS_READ_MAX) & ~1u;
    if (!l || !l->pipe || n == 0) return 0;
    static uint8_t sBuffer[MOS_READ_MAX];
    if (!CLS_PIPE_READ(l->pipe, sBuffer, &n) || n == 0) {
        detail(c, "\r\n\r\nINTERNAL ERROR: Failed to read from pipe");
        return 0;
    }
    if (gMOS->settings.verboseLog) {
        const std::string line = "\r\nBytes read from pipe: " + std::to_string(n) + "\r\n\r\nData:\r\n\r\n";
        logText(c, line.c_str());
        _MOS_LOG_TEXT(c, reinterpret_cast<const char *>(sBuffer), n);
    }
    return _MOS_CLS_RECEIVE(c, sBuffer, n);
}

int32_t _MOS_CLS_RECEIVE(MOS_CONNECTION *c, const uint8_t *bytes, uint32_t length)
{
    MOS_LINK *l = _MOS_CLS_LINK(c);
    MOS_DRIVER *d = gMOS;
    if (!l || !d) return 0;
    const size_t before = l->input.size();
    if (!_MOS_WIRE_DECODE(bytes, length & ~1u, &l->pendingUnit, l->input)) {
        logText(c, "\r\n\r\nINTERNAL ERROR: Could not convert unicode string");
        return 0;
    }
    if (d->settings.verboseLog) {
        logText(c, "\r\n\r\nData after conversion:\r\n\r\n");
        _MOS_LOG_TEXT(c, l->input.data() + before, uint32_t(l->input.size() - before));
    }
    if (l->input.size() > MOS_INPUT_MAX) {
        logText(c, "\r\n\r\nERROR: Message too long, connection reset");
        CP_CORE_ERRORC("Newsroom driver: a message over the input limit, connection reset", -1, "_MOS_CLS_RECEIVE");
        l->input.clear();
        l->scan = {};
        if (isServer(c) && l->pipe) CLS_PIPE_CLOSE(l->pipe);
        return 0;
    }
    if (isServer(c) && l->holding && l->input.size() > before) {
        detail(c, "\r\n\r\nReceiving the same message because of timeout error");
        l->holding = false;
        l->held.clear();
    }
    int32_t result = 0;
    for (;;) {
        const uint32_t end = _MOS_ROOT_SCAN_NEXT(&l->scan, l->input.data(), uint32_t(l->input.size()));
        if (!end) break;
        std::string message = l->input.substr(0, end);
        l->input.erase(0, end);
        dropLeadingBlanks(l->input);
        l->scan = {};
        result = 1;
        if (d->block && isServer(c)) {
            detail(c, "\r\n\r\nBuffering message because of message block");
            l->held.swap(message);
            l->holding = true;
            continue;
        }
        dispatch(c, message);
        if (gMOS != d || _MOS_CLS_LINK(c) != l) return result;   // the application stopped the driver meanwhile
    }
    holdWhileOwed(c);
    return result;
}

int32_t _MOS_CLS_TEST_FILE_INSERT(MOS_CONNECTION *c, const CP_FSSPEC *file)
{
    MOS_LINK *l = _MOS_CLS_LINK(c);
    if (!gMOS || !l || !file || !isServer(c)) return 0;
    XML_PARSER *parser = gMOS->parser;
    XML_PARSE_CLEAR(parser);
    if (!XML_PARSE_FILE(parser, file)) {
        XML_PARSE_CLEAR(parser);
        return 0;
    }
    l->input.clear();
    l->scan = {};
    const std::string name(reinterpret_cast<const char *>(file->name + 1), std::min<uint8_t>(file->name[0], 250));
    const std::string line = "\r\n\r\nXML test file inserted: " + name + "\r\n\r\n";
    logText(c, line.c_str());
    _MOS_XML_PARSE(c, parser);
    XML_PARSE_CLEAR(parser);
    return 1;
}

void _MOS_CLS_MESSAGE_SEND(MOS_CONNECTION *c, const std::string &text, int32_t heartbeat, int32_t continuation)
{
    MOS_LINK *l = _MOS_CLS_LINK(c);
    if (!l) return;
    if (!(heartbeat && gMOS->settings.heartbeatsNotLogged))
        _MOS_LOG_MESSAGE(c, 1, heartbeat, continuation, text.data(), uint32_t(text.size()));
    l->out.clear();
    l->outAt = 0;
    _MOS_WIRE_ENCODE(text.data(), uint32_t(text.size()), l->out);
    writeOn(c);
}

void _MOS_CLS_CONNECTION_JOB_EXECUTE(MOS_CONNECTION *c, MOS_JOB *job)
{
    MOS_LINK *l = _MOS_CLS_LINK(c);
    const std::string text = build(c, job);
    _CLS_LATER(&l->replyDeadline, gMOS->settings.replyTimeout);
    jobStep(c, MOS_JOB_SENDING, "Job executing");
    _MOS_CLS_MESSAGE_SEND(c, text, job->kind == MOS_JOB_HEARTBEAT, 0);
}

void _MOS_CLS_CONNECTION_JOB_IDLE(MOS_CONNECTION *c)
{
    MOS_DRIVER *d = gMOS;
    MOS_LINK *l = _MOS_CLS_LINK(c);
    if (!d || !l) return;
    MOS_JOB *job = c->jobs;
    if (!job) {
        if (d->settings.heartbeatsOn && (!l->heartbeatSet || _CLS_PASSED(&l->heartbeatDeadline)))
            if (_MOS_CLS_CONNECTION_JOB_ADD(c, MOS_JOB_HEARTBEAT, nullptr, 0)) _MOS_LOG_STATUS(c, "Job added");
        return;
    }
    switch (c->jobState) {
    case MOS_JOB_READY:
        _CLS_LATER(&l->heartbeatDeadline, d->settings.heartbeatInterval);
        l->heartbeatSet = true;
        _MOS_CLS_CONNECTION_JOB_EXECUTE(c, job);
        break;
    case MOS_JOB_SENDING: {
        if (!writeOn(c) || !CLS_PIPE_IS_WRITE_DONE(l->pipe)) break;
        l->out.clear();
        l->outAt = 0;
        if (job->kind != MOS_JOB_MOS_LIST_ALL) {
            jobStep(c, MOS_JOB_WAITING, "Job executing");
            break;
        }
        auto *list = static_cast<MOS_LIST_ALL *>(job->data);
        if (list->endSent) {
            _CLS_LATER(&l->replyDeadline, d->settings.replyTimeout);
            jobStep(c, MOS_JOB_WAITING, "Job executing");
            break;
        }
        MOS_LIST_ALL_NODE *node = list->nodes;
        if (!node) break;   // the application appends more
        std::string text;
        if (node->end) {
            _MOS_XML_CREATE_MOS_LIST_ALL_END(text);
            list->endSent = 1;
        } else {
            _MOS_XML_CREATE_MOS_OBJECT_DATA(node->object, text, d->settings.oldStyleReqAll);
            MOS_OBJECT_DISPOSE(&node->object);
        }
        MEM_LLD_UNLINK(node, &list->nodes);
        MEM_DISPOSE_PTR(&node);
        _MOS_CLS_MESSAGE_SEND(c, text, 0, 1);
        break;
    }
    case MOS_JOB_WAITING: {
        uint32_t count = 0;
        CLS_PIPE_COUNT(l->pipe, &count);
        if (count) {
            if (d->settings.verboseLog) {
                const std::string line = "\r\n\r\nBytes available to read from pipe (client): " + std::to_string(count);
                logText(c, line.c_str());
            }
            if (count > 1 && _MOS_CLS_READ_PIPE(c, count) && gMOS == d && c->jobs == job)
                jobStep(c, MOS_JOB_DONE, "Job executed");
            break;
        }
        if (!_CLS_PASSED(&l->replyDeadline)) break;
        logText(c, heartbeatQuiet(c) ? "\r\n\r\nERROR: Timeout while waiting for server response (heartbeat)"
                                     : "\r\n\r\nERROR: Timeout while waiting for server response");
        if (job->kind == MOS_JOB_MOS_LIST_ALL) {
            logText(c, "\r\n\r\nERROR: Cannot resend <mosListAll> message");
            jobStep(c, MOS_JOB_DONE, "Job executed");
        } else {
            _MOS_CLS_CONNECTION_JOB_EXECUTE(c, job);
        }
        break;
    }
    case MOS_JOB_DONE:
        _MOS_LOG_STATUS(c, "Job disposed");
        _MOS_CLS_CONNECTION_JOB_REMOVE(c, job);
        c->jobState = MOS_JOB_READY;
        break;
    default: c->jobState = MOS_JOB_READY; break;
    }
}

void _MOS_CLS_IDLE(MOS_DRIVER *d)
{
    if (d->lowerServer) CLS_SERVER_IDLE(static_cast<CLS_SERVER *>(d->lowerServer));
    if (d->upperServer) CLS_SERVER_IDLE(static_cast<CLS_SERVER *>(d->upperServer));
    for (MOS_CONNECTION *c = d->connections; c && gMOS == d;) {
        MOS_CONNECTION *following = next(c);
        MOS_LINK *l = _MOS_CLS_LINK(c);
        if (l && isServer(c)) holdWhileOwed(c);   // (an answer owed no more without one sent)
        if (l && !isServer(c)) {
            if (l->reconnectSet && _CLS_PASSED(&l->reconnectAt)) {
                l->reconnectSet = false;
                if (CLS_PIPE_OPEN_ASYNC(l->pipe, &l->address)) c->pipeState = MOS_PIPE_CONNECTING;
                else retry(c);
                MOS_WIND_CONN_UPDATE(d);
            }
            CLS_PIPE *pipe = l->pipe;
            CLS_PIPE_IDLE(pipe);   // may report the pipe closed, disposing c
            if (gMOS == d && _MOS_CLS_CONNECTION_FIND(d, pipe) == c && c->pipeState == MOS_PIPE_CONNECTED)
                _MOS_CLS_CONNECTION_JOB_IDLE(c);
        }
        c = following;
    }
    if (gMOS == d) _MOS_LOG_IDLE(d);
}
