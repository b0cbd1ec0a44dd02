/*
 * xmlitcp.cpp -- the raw TCP transport: request documents as plain text
 * on a connection, each answered on it (see xmlitr.h).
 *
 * A request is complete when the last byte other than tab, CR and LF is
 * '>' (or there is none). A text that ends in the middle of the document
 * anyway (the parser reports error 15) is kept and parsed again, whole,
 * when more arrives; nothing is answered meanwhile. So that an unclosed
 * document is not parsed again at every piece ending in '>', the text is
 * scanned as it arrives (xmlroot.h) and parsed only once its root element
 * ended, or the scan found what no document can hold.
 *
 * Slots: a connection is served once its peer is listed (loopback always)
 * and it has sent something within CLS_SERVER_DOOR_SECONDS; half the pipes
 * stay for such connections, and a newcomer closes the oldest silent one.
 */
#include <algorithm>
#include <cstring>

#include "comm/pipe.h"
#include "comm/xmlparse.h"
#include "comm/server.h"
#include "core/core.h"
#include "xmli/xmlitr.h"
#include "xmli/xmlroot.h"

namespace {
const uint8_t kHookName[] = "\x22" "KELD XML Interface raw TCP/IP Idle";

void closeRequest(KELD_XMLI_INTERFACE_REQUEST *r)
{
    r->requestId = 0;
    r->state = KELD_XMLI_S_CLOSED;
    CLS_PIPE_CLOSE(r->pipe);
}

void completion(uint32_t, const void *text, uint32_t length, uintptr_t refcon, uint32_t parserError, int32_t)
{
    auto *r = reinterpret_cast<KELD_XMLI_INTERFACE_REQUEST *>(refcon);
    r->requestId = 0;
    // The answer is given now: once it is written (or when there is none),
    // a peer that stopped sending after its request has its call ended.
    CLS_SERVER_RAW_HOLD(gKELD_XMLI_INTERFACE->rawServer, r->pipe, 0);
    if (parserError == XML_E_END_OF_DATA) {   // more is to come: keep the text
        r->state = KELD_XMLI_S_READING;
        return;
    }
    // Queued: a peer that stops reading holds up no one; one that lets
    // more than the queue's limit wait is cut off.
    if (text && length && !CLS_SERVER_RAW_SEND(gKELD_XMLI_INTERFACE->rawServer, r->pipe, text, length)) {
        _KELD_XMLI_INTERFACE_LOG("Failed to write data to pipe", KELD_XMLI_T_E_TCP_WRITE,
                                 "the peer reads too little: " + std::to_string(CLS_SERVER_RAW_QUEUED(
                                     gKELD_XMLI_INTERFACE->rawServer, r->pipe)) + " bytes unread");
        closeRequest(r);
        return;
    }
    r->text.clear();
    r->scanAt = 0;
    r->depth = 0;
    r->state = KELD_XMLI_S_READING;
}

void readPipe(KELD_XMLI_INTERFACE_REQUEST *r, uint32_t available, CLS_PIPE *pipe)
{
    if (r->state != KELD_XMLI_S_READING) {
        r->unread += available;
        return;
    }
    std::vector<uint8_t> &buffer = gKELD_XMLI_INTERFACE->readBuffer;
    if (buffer.size() < KELD_XMLI_READ_BUFFER) buffer.resize(KELD_XMLI_READ_BUFFER);
    uint32_t size = std::min(available, KELD_XMLI_READ_BUFFER);
    if (!CLS_PIPE_READ(pipe, buffer.data(), &size)) {
        _KELD_XMLI_INTERFACE_LOG("Failed to read data from pipe", KELD_XMLI_T_E_TCP_READ);
        closeRequest(r);
        return;
    }
    // A listed peer that speaks leaves the guard's hold (its request stays bounded).
    if (size) CLS_SERVER_PIPE_ADMIT(gKELD_XMLI_INTERFACE->rawServer, pipe, 0);
    if (r->text.size() + size > KELD_XMLI_REQUEST_MAX) {
        _KELD_XMLI_INTERFACE_LOG("Failed to append data to buffer", KELD_XMLI_T_E_TCP_APPEND,
                                 "request larger than " + std::to_string(KELD_XMLI_REQUEST_MAX) + " bytes");
        closeRequest(r);
        return;
    }
    r->text.append(reinterpret_cast<const char *>(buffer.data()), size);
    if (available > size) {   // the idle reads on
        r->unread = available - size;
        return;
    }
    r->unread = 0;
    if (!_KELD_XMLI_RAW_COMPLETE(r->text)) return;
    size_t end = 0;
    if (KELD_XML_ROOT_STEP(r->text, &r->scanAt, &r->depth, &end) == KELD_XML_ROOT_WAIT &&
        r->text.find('<') != std::string::npos)
        return;   // the root element is still open
    r->state = KELD_XMLI_S_PROCESSING;
    // Answered at a later idle: a peer that shuts its sending side after
    // the request still gets the answer.
    CLS_SERVER_RAW_HOLD(gKELD_XMLI_INTERFACE->rawServer, pipe, 1);
    if (!_KELD_XMLI_INTERFACE_REQUEST_PROCESS(r, completion, r->text.data(), uint32_t(r->text.size())))
        closeRequest(r);
}

void dataHook(uintptr_t, uint32_t, void *, uint32_t size, CLS_PIPE *pipe)
{
    KELD_XMLI_INTERFACE_REQUEST *r = _KELD_XMLI_INTERFACE_REQUEST_FIND(pipe);
    if (!r) {
        _KELD_XMLI_INTERFACE_LOG("Could not find data object", KELD_XMLI_T_E_TCP_FIND);
        return;
    }
    readPipe(r, size, pipe);
}

void statusHook(CLS_PIPE *pipe, uint16_t code, uintptr_t)
{
    if (code == CLS_PIPE_S_OPENED) {
        if (!_KELD_XMLI_PEER_ADMITTED(pipe->peerIP)) {
            _KELD_XMLI_INTERFACE_LOG("Connection refused", -1, "raw TCP/IP: a peer not listed in KELD XMLI Peers");
            CLS_SERVER_PIPE_DROP(gKELD_XMLI_INTERFACE->rawServer, pipe);   // closed at the server's next idle
            return;
        }
        _KELD_XMLI_INTERFACE_REQUEST_ADD(KELD_XMLI_T_TCP, pipe, nullptr);
    } else if (code == CLS_PIPE_S_CLOSED) {
        _KELD_XMLI_INTERFACE_REQUEST_DISPOSE(_KELD_XMLI_INTERFACE_REQUEST_FIND(pipe));
    }
}
}  // namespace

bool _KELD_XMLI_RAW_COMPLETE(const std::string &text)
{
    for (size_t i = text.size(); i-- > 0;) {
        const char c = text[i];
        if (c == '\t' || c == '\r' || c == '\n') continue;
        return c == '>';
    }
    return true;
}

void _KELD_XMLI_INTERFACE_RAW_TCP_IP_IDLE(uint32_t)
{
    KELD_XMLI_INTERFACE *in = gKELD_XMLI_INTERFACE;
    if (!in || !in->rawServer) return;
    CLS_SERVER_IDLE(in->rawServer);
    for (auto *r = _KELD_XMLI_INTERFACE_REQUEST_NEXT_BY_TYPE(nullptr, KELD_XMLI_T_TCP); r;) {
        auto *next = _KELD_XMLI_INTERFACE_REQUEST_NEXT_BY_TYPE(r, KELD_XMLI_T_TCP);
        if (r->state == KELD_XMLI_S_READING && r->unread) readPipe(r, r->unread, r->pipe);
        r = next;
    }
}

uint8_t _KELD_XMLI_LISTEN_BEGIN(void)
{
    const uint8_t before = gCLS ? gCLS->listenAll : 0;
    CLS_SET_LISTEN_ALL(_KELD_XMLI_PEERS().empty() ? 0 : 1);
    return before;
}

void _KELD_XMLI_LISTEN_END(uint8_t before) { CLS_SET_LISTEN_ALL(before); }

void _KELD_XMLI_INTERFACE_RAW_TCP_IP_START(void)
{
    KELD_XMLI_INTERFACE *in = gKELD_XMLI_INTERFACE;
    if (!in || in->rawServer) return;
    CLS_SERVER_SETTINGS s{};
    s.transports = CLS_SERVER_T_TCPIP;
    s.tcpPort = int16_t(in->rawPort);
    s.tcpPipes = in->rawMax;
    const uint8_t before = _KELD_XMLI_LISTEN_BEGIN();
    in->rawServer = CLS_SERVER_INIT_RAW(&s, dataHook, statusHook, 0);
    _KELD_XMLI_LISTEN_END(before);
    if (!in->rawServer) {
        _KELD_XMLI_INTERFACE_LOG("Failed to initialize raw TCP/IP", KELD_XMLI_T_E_TCP_INIT);
        return;
    }
    // Room for the listed peers that speak: a connection silent past its
    // time is closed, the oldest first when a newcomer needs its pipe.
    CLS_SERVER_GUARD_DOOR(in->rawServer);
    in->rawHook = CP_CORE_HOOK_REGISTER_EXTENDED(_KELD_XMLI_INTERFACE_RAW_TCP_IP_IDLE, 0,
                                                 CP_HOOK_FOREGROUND | CP_HOOK_BACKGROUND, kHookName, 0);
    if (!in->rawHook) {
        CLS_SERVER_KILL(in->rawServer);
        in->rawServer = nullptr;
        _KELD_XMLI_INTERFACE_LOG("Failed to initialize raw TCP/IP", KELD_XMLI_T_E_TCP_HOOK);
        return;
    }
    _KELD_XMLI_INTERFACE_LOG("Raw TCP/IP enabled", 0, _KELD_XMLI_PORT_INFO(in->rawPort, in->rawMax));
}

void _KELD_XMLI_INTERFACE_RAW_TCP_IP_STOP(void)
{
    KELD_XMLI_INTERFACE *in = gKELD_XMLI_INTERFACE;
    if (!in || !in->rawServer) return;
    CLS_SERVER_KILL(in->rawServer);
    in->rawServer = nullptr;
    // Requests of pipes the kill did not report closed go with them.
    while (auto *r = _KELD_XMLI_INTERFACE_REQUEST_NEXT_BY_TYPE(nullptr, KELD_XMLI_T_TCP))
        _KELD_XMLI_INTERFACE_REQUEST_DISPOSE(r);
    _KELD_XMLI_INTERFACE_LOG("Raw TCP/IP disabled", 0);
    if (in->rawHook) CP_CORE_HOOK_UNREGISTER(in->rawHook);
    in->rawHook = 0;
}
